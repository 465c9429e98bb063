// The template-image border: a background of a colour or an image template
// per state, over the whole widget or only its inset band, an icon and a
// title placed by alignments, and a focus font for the title.
#include <algorithm>
#include <new>

#include "wgl/wgl_bdr_clr.h"
#include "wgl/wgl_bdr_title.h"

#include "x_mem.h"
#include "x_wgl_img.h"

namespace {

using namespace tvmw::wgl::bdr;

// Paints a border in three layers, background, then icon, then title, with one state index
// choosing the colour or image for each. Everything lives in a Timg: its command entry tries
// own_cmd first and passes on to common_cmd only what that does not know. Image templates are kept
// as plain handles and never released here, while the title's font and the separate focus font are
// owned and are freed on replacement and on destroy. The init function registers the four entry
// points as one border type.
constexpr uint16_t kNoBk = 0x1;     // no background
// Decides the painting only while kNoBk is clear, since paint_bk tests that bit first. Both may be
// set together, and both are reported back.
constexpr uint16_t kBkColor = 0x2;  // the background is a colour, else an image

// Six template handles per state, expanded like colour sets.
struct ImgSet {
    // Must stay 0, 1 or 2, because img_get uses it as an index into its table of counts.
    uint32_t kind;
    HANDLE_T h[6];
};

// The colour and the image background are stored side by side, so switching the mode loses neither
// of them.
struct Timg {
    Base base;  // the fill flag is flags bit 2: the whole widget, not the band
    uint16_t mode;
    ColorSet bk;
    ImgSet bk_img;
    ColorSet title_fg;
    ColorSet title_bk;
    Title title;
    // The title's description as it was when the focus font was set, with the font part replaced;
    // later title changes do not update it.
    WGL_BDR_TITLE_INFO_T focus_info;
    HANDLE_T focus_font;
    uint8_t direction;
    WGL_BDR_ICON_INFO_T icon;
    ImgSet icon_img;
};

constexpr WGL_INSET_T kNoInsets = {0, 0, 0, 0};

// Expands a short list of handles to six without repeating the expansion rules. Each colour entry
// carries its own position as its index, set_from_info spreads them, and the result tells which
// handle belongs in which slot: if slot 3 comes out holding index 1, h[3] takes ah_img[1].
int32_t img_set(ImgSet &set, const WGL_IMG_INFO_T *info) {
    // No description clears the set, and the paint functions skip an image whose handle is null.
    if (info == nullptr) {
        set = ImgSet{};
        return WGLR_OK;
    }
    // The same expansion as a colour description's.
    WGL_COLOR_INFO_T idx{};
    idx.ui4_kind = info->e_type;
    for (uint8_t i = 0; i < 6; ++i) idx.at_color[i].u3.index = i;
    ColorSet map{};
    // Leaves before anything is written to the set, so a refused description keeps the old images.
    if (set_from_info(map, idx) != WGLR_OK) return WGLR_INV_ARG;
    set.kind = info->e_type;
    for (int i = 0; i < 6; ++i) set.h[i] = info->ah_img[map.c[i].u3.index];
    return WGLR_OK;
}

int32_t img_get(const ImgSet &set, WGL_IMG_INFO_T *out) {
    if (out == nullptr) return WGLR_INV_ARG;
    // Indexed by kind: kind 1 hands back three handles. The caller's remaining slots are not
    // written.
    static constexpr int kUsed[3] = {2, 3, 6};
    out->e_type = set.kind;
    for (int i = 0; i < kUsed[set.kind]; ++i) out->ah_img[i] = set.h[i];
    return WGLR_OK;
}

// The flag that tells reading from writing is ignored, so all three sets can be both set and read
// back.
ColorSet *timg_role(void *inst, uint8_t role, bool) {
    auto *t = static_cast<Timg *>(inst);
    switch (role) {
    case WGL_CLR_BDR_BK: return &t->bk;
    case WGL_CLR_BDR_TIMG_TITLE_FG: return &t->title_fg;
    case WGL_CLR_BDR_TIMG_TITLE_BK: return &t->title_bk;
    default: return nullptr;
    }
}

uint32_t timg_role_base(uint8_t role) { return role == WGL_CLR_BDR_TIMG_TITLE_FG ? kSysFg : kSysBk; }

uint8_t *timg_direction(void *inst) { return &static_cast<Timg *>(inst)->direction; }

// The empty slot is the hook that runs after a colour is stored; nothing here is computed from the
// colours, so none is needed.
constexpr Traits kTraits = {WGL_BORDER_TIMG, kNoInsets, timg_role, timg_role_base, nullptr, timg_direction};

// Takes only the font from the caller's record; the other fields come from the title's present
// description. The new font is made before the old one is released, so on failure the previous
// focus font stays in use.
int32_t set_focus_font(Timg &t, const WGL_BDR_TITLE_INFO_T *rec) {
    if (rec == nullptr) return WGLR_INV_ARG;
    WGL_BDR_TITLE_INFO_T copy = t.title.info;
    copy.t_font = rec->t_font;
    HANDLE_T h = NULL_HANDLE;
    // May write the default font name into the copy, which is why the copy is stored only after
    // this call.
    if (title_font_create(copy.t_font, &h) != WGLR_OK) return WGLR_INV_ARG;
    if (t.focus_font != NULL_HANDLE) (void)wgl_font_free(t.focus_font);  // the replaced one was ours
    t.focus_info = copy;
    t.focus_font = h;
    return WGLR_OK;
}

// The handled flag starts true and only the default case clears it, so an own command that fails
// returns its own error and is not offered to common_cmd as well.
int32_t own_cmd(Timg &t, uint32_t code, void *p1, void *p2, bool *handled) {
    *handled = true;
    switch (code) {
    case WGL_CMD_BDR_TIMG_SET_BK_IMG_MODE: {
        const uint32_t m = word(p1);
        // Only two flags exist, so 3, both together, is the highest valid value.
        if (m > 3) return WGLR_INV_ARG;
        t.mode = static_cast<uint16_t>(((m & WGL_BDR_TIMG_BK_MODE_COLOR) != 0 ? kBkColor : 0) |
                                       ((m & WGL_BDR_TIMG_BK_MODE_NONE) != 0 ? kNoBk : 0));
        return WGLR_OK;
    }
    case WGL_CMD_BDR_TIMG_GET_BK_IMG_MODE:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint32_t *>(p1) = ((t.mode & kBkColor) != 0 ? WGL_BDR_TIMG_BK_MODE_COLOR : 0) |
                                       ((t.mode & kNoBk) != 0 ? WGL_BDR_TIMG_BK_MODE_NONE : 0);
        return WGLR_OK;
    case WGL_CMD_BDR_TIMG_SET_BK_IMG: return img_set(t.bk_img, static_cast<const WGL_IMG_INFO_T *>(p1));
    case WGL_CMD_BDR_TIMG_GET_BK_IMG: return img_get(t.bk_img, static_cast<WGL_IMG_INFO_T *>(p1));
    case WGL_CMD_BDR_TIMG_SET_TITLE_INFO: return title_set_info(t.title, static_cast<const WGL_BDR_TITLE_INFO_T *>(p1));
    case WGL_CMD_BDR_TIMG_GET_TITLE_INFO: return title_get_info(t.title, static_cast<WGL_BDR_TITLE_INFO_T *>(p1));
    case WGL_CMD_BDR_TIMG_SET_TITLE_TEXT:
        // The last argument is the answer when no font can be made for the text. The length is cut
        // to 16 bits.
        return title_set_text(t.title, static_cast<const UTF16_T *>(p1), static_cast<uint16_t>(word(p2)), WGLR_INV_ARG);
    case WGL_CMD_BDR_TIMG_GET_TITLE_TEXT:
        return title_get_text(t.title, static_cast<UTF16_T *>(p1), static_cast<uint16_t>(word(p2)));
    case WGL_CMD_BDR_TIMG_SET_ICON_INFO: {
        const auto *in = static_cast<const WGL_BDR_ICON_INFO_T *>(p1);
        // Equal edges pass; only a rectangle whose edges are the wrong way round is refused. The
        // old icon placement stays on refusal.
        if (in == nullptr || !valid_alignment(in->ui1_align) || in->t_rc_icon.i4_left > in->t_rc_icon.i4_right ||
            in->t_rc_icon.i4_top > in->t_rc_icon.i4_bottom)
            return WGLR_INV_ARG;
        t.icon = *in;
        return WGLR_OK;
    }
    case WGL_CMD_BDR_TIMG_GET_ICON_INFO:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_BDR_ICON_INFO_T *>(p1) = t.icon;
        return WGLR_OK;
    case WGL_CMD_BDR_TIMG_SET_ICON: return img_set(t.icon_img, static_cast<const WGL_IMG_INFO_T *>(p1));
    case WGL_CMD_BDR_TIMG_GET_ICON: return img_get(t.icon_img, static_cast<WGL_IMG_INFO_T *>(p1));
    case WGL_CMD_BDR_TIMG_SET_FOCUS_FONT: return set_focus_font(t, static_cast<const WGL_BDR_TITLE_INFO_T *>(p1));
    default: *handled = false; return WGLR_INV_CMD;
    }
}

void paint_bk(const Timg &t, HANDLE_T gc, const GL_RECT_T &pr, int sel) {
    const Base &b = t.base;
    if ((t.mode & kNoBk) != 0) return;
    const GL_RECT_T in = inner_rect(b.rect, b.insets);
    // Bands are painted only if there is an interior to leave free and the area to paint reaches
    // outside it.
    const bool bands = !rect_empty(in) && !rect_inside(in, pr);
    // Right and bottom serve as width and height, so the band sums below hold only for a widget
    // rectangle that starts at 0, 0.
    const int32_t w = b.rect.i4_right, h = b.rect.i4_bottom;
    const int32_t il = b.insets.i4_left, ir = b.insets.i4_right, it = b.insets.i4_top, ib = b.insets.i4_bottom;
    if ((t.mode & kBkColor) != 0) {
        const GL_COLOR_T &c = t.bk.c[sel];
        if (color_transparent(b.cvs, c)) return;
        if (b.fill != 0) {
            (void)fill_bk(gc, c, b.rect, b.cvs);  // a failed fill leaves the icon and title to draw
        } else if (bands) {
            GL_RECT_T r[4];
            inset_bands(b.rect, b.insets, r);
            for (const GL_RECT_T &band : r) (void)fill_bk(gc, c, band, b.cvs);  // as above
        }
        return;
    }
    const HANDLE_T img = t.bk_img.h[sel];
    if (img == NULL_HANDLE) return;
    if (b.fill != 0) {
        paint_tpl_cut(img, b.rect, pr, gc, b.cvs);
    } else if (bands) {
        // The side bands take the full height and the other two fit between them. With 100 by 60
        // and insets of 10 they are 0, 0, 10, 60, then 10, 0, 90, 10, then 90, 0, 100, 60 and 10,
        // 50, 90, 60, so no pixel is drawn twice.
        const GL_RECT_T r[4] = {{0, 0, il, h}, {il, 0, w - ir, it}, {w - ir, 0, w, h}, {il, h - ib, w - ir, h}};
        for (const GL_RECT_T &band : r) {
            const GL_RECT_T clip = rect_clip(band, pr);
            // The image is laid out over the whole widget each time and only cut to the band, so
            // the four pieces join into one picture.
            if (!rect_empty(clip)) paint_tpl_cut(img, b.rect, clip, gc, b.cvs);
        }
    }
}

void paint_icon(const Timg &t, HANDLE_T gc, const GL_RECT_T &pr, int sel) {
    const HANDLE_T img = t.icon_img.h[sel];
    uint32_t iw = 0, ih = 0;
    // A template whose size cannot be read is skipped, as there is nothing to place.
    if (img == NULL_HANDLE || x_wgl_img_tpl_get_size(img, &iw, &ih) != WGLR_OK) return;
    const GL_RECT_T &a = t.icon.t_rc_icon;
    const int32_t x = place_x(t.icon.ui1_align, t.direction, a.i4_left, a.i4_right, static_cast<int32_t>(iw));
    const int32_t y = place_y(t.icon.ui1_align, a.i4_top, a.i4_bottom, static_cast<int32_t>(ih));
    // The icon keeps its own size and is not stretched to its rectangle: 32 by 32 placed at 10, 4
    // covers 10, 4, 42, 36.
    const GL_RECT_T r = {x, y, x + static_cast<int32_t>(iw), y + static_cast<int32_t>(ih)};
    if (rect_empty(rect_clip(r, pr))) return;
    paint_tpl_cut(img, r, pr, gc, t.base.cvs);
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_bdr_timg_inst_create(void **ppv_inst, void *pv_create) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    if (pv_create == nullptr) return WGLR_INV_ARG;
    auto *t = static_cast<Timg *>(x_mem_alloc(sizeof(Timg)));
    if (t == nullptr) return WGLR_OUT_OF_MEMORY;
    new (t) Timg{};
    base_init(t->base, *static_cast<const WGL_BDR_CREATE_INFO_T *>(pv_create), kNoInsets);
    set_default(t->bk, kSysBk, t->base.cvs);
    set_default(t->title_fg, kSysFg, t->base.cvs);
    set_default(t->title_bk, kSysBk, t->base.cvs);
    // Only prepares the description; the font itself is made by the first title command that needs
    // one.
    title_init(t->title);
    t->focus_font = NULL_HANDLE;
    t->direction = WGL_TEXT_DIR_LEFT_TO_RIGHT;
    t->icon.ui1_align = WGL_AS_LEFT_TOP;
    *ppv_inst = t;
    return WGLR_OK;
}

TVMW_API int32_t wgl_bdr_timg_inst_destroy(void *pv_inst) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    auto *t = static_cast<Timg *>(pv_inst);
    // The title and the focus font go before the memory, since their handles are stored in it. The
    // title does not know of the focus font, so that one needs its own release.
    title_destroy(t->title);
    if (t->focus_font != NULL_HANDLE) (void)wgl_font_free(t->focus_font);  // our own reference
    x_mem_free(t);
    return WGLR_OK;
}

TVMW_API int32_t wgl_bdr_timg_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    if (!owner_ok(ui4_cmd, WGL_BORDER_TIMG)) return WGLR_INV_CMD;
    auto *t = static_cast<Timg *>(pv_inst);
    bool handled = false;
    const int32_t r = own_cmd(*t, ui4_cmd, pv_param1, pv_param2, &handled);
    return handled ? r : common_cmd(t->base, t, kTraits, ui4_cmd, pv_param1, pv_param2);
}

TVMW_API int32_t wgl_bdr_timg_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects,
                                    uint16_t ui2_state) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    auto *t = static_cast<Timg *>(pv_inst);
    if ((ui2_state & kStVisible) == 0 || rect_empty(t->base.rect)) return WGLR_OK;
    const GL_RECT_T pr = paint_rect(t->base.rect, ui4_rects, pt_rects);
    const int sel = state_index(ui2_state);
    paint_bk(*t, h_gc, pr, sel);
    paint_icon(*t, h_gc, pr, sel);
    // Without focus, or before a focus font has been set, a null handle goes to title_paint, which
    // then measures and draws with the title's own font.
    const bool focus = (ui2_state & kStFocused) != 0 && t->focus_font != NULL_HANDLE;
    return title_paint(t->title, h_gc, t->base.cvs, pr, t->title_fg.c[sel], t->title_bk.c[sel], t->direction,
                       focus ? t->focus_font : NULL_HANDLE);
}

TVMW_API int32_t x_wgl_bdr_timg_init(void) {
    static constexpr WGL_BORDER_INTF_T intf = BorderIntf()
                                                  .inst_create(wgl_bdr_timg_inst_create)
                                                  .inst_destroy(wgl_bdr_timg_inst_destroy)
                                                  .cmd_proc(wgl_bdr_timg_cmd_proc)
                                                  .paint(wgl_bdr_timg_paint);
    return wgl_register_border_intf(WGL_BORDER_TIMG, &intf);
}

}  // extern "C"
