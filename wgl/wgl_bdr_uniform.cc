// The uniform border: a background, a frame line with its margin band, and
// a title.
#include <new>

#include "wgl/wgl_bdr_clr.h"
#include "wgl/wgl_bdr_title.h"

#include "x_gl_draw.h"
#include "x_mem.h"

namespace {

using namespace tvmw::wgl::bdr;

// Draws a frame around the widget's interior, working outwards: interior, margin band, line, with
// the background beneath and a title on top. The command function handles line width, margins and
// title itself and leaves the rest to common_cmd, which reaches the colours and the text direction
// through kTraits. Paint reads the result, picking one colour per set by the widget's state. The
// title owns a font and a text buffer, so destroy has to release it before the instance.
struct Uniform {
    Base base;
    // Not the order of the insets, which run left, right, top, bottom.
    int32_t margin[4];  // left, top, right, bottom
    int32_t line_width;
    ColorSet line;
    ColorSet bk;
    ColorSet margin_clr;
    ColorSet title_fg;
    ColorSet title_bk;
    Title title;
    uint8_t direction;
};

constexpr WGL_INSET_T kDefaultInsets = {5, 5, 5, 5};

// Reading is narrower than writing: the margin and title colours can be set, but a get finds no
// set for them. The background answers to two roles.
ColorSet *uniform_role(void *inst, uint8_t role, bool get) {
    auto *u = static_cast<Uniform *>(inst);
    switch (role) {
    case WGL_CLR_BK:
    case WGL_CLR_BDR_BK: return &u->bk;
    case WGL_CLR_BDR_FG: return &u->line;
    case WGL_CLR_BDR_MARGIN: return get ? nullptr : &u->margin_clr;
    case WGL_CLR_BDR_TITLE_FG: return get ? nullptr : &u->title_fg;
    case WGL_CLR_BDR_TITLE_BK: return get ? nullptr : &u->title_bk;
    default: return nullptr;
    }
}

uint32_t uniform_role_base(uint8_t role) {
    return role == WGL_CLR_BDR_FG || role == WGL_CLR_BDR_TITLE_FG ? kSysFg : kSysBk;
}

uint8_t *uniform_direction(void *inst) { return &static_cast<Uniform *>(inst)->direction; }

constexpr Traits kTraits = {WGL_BORDER_UNIFORM, kDefaultInsets, uniform_role,
                            uniform_role_base,  nullptr,        uniform_direction};

// Fills rectangles in one colour, unless it is transparent or cannot be set.
void fill_all(HANDLE_T gc, const WGL_CANVAS_STATUS_T &cvs, const GL_COLOR_T &c, const GL_RECT_T *rects, int n) {
    // The colour is set once for all the rectangles, so a failure here skips the whole group.
    if (color_transparent(cvs, c) || x_gl_set_color(gc, &c) != GLR_OK) return;
    for (int i = 0; i < n; ++i) {
        // Empty rectangles are normal input: a side with no inset or margin produces one.
        if (!rect_empty(rects[i])) (void)x_gl_fill_rect(gc, &rects[i]);  // a band that fails leaves the rest
    }
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_bdr_uniform_inst_create(void **ppv_inst, void *pv_create) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    if (pv_create == nullptr) return WGLR_INV_ARG;
    const auto &info = *static_cast<const WGL_BDR_CREATE_INFO_T *>(pv_create);
    auto *u = static_cast<Uniform *>(x_mem_alloc(sizeof(Uniform)));
    if (u == nullptr) return WGLR_OUT_OF_MEMORY;
    // Line width and margins start at zero, so a new border shows no line or margin band until
    // commands set them.
    new (u) Uniform{};
    base_init(u->base, info, kDefaultInsets);
    set_default(u->line, kSysFg, u->base.cvs);
    set_default(u->bk, kSysBk, u->base.cvs);
    set_default(u->margin_clr, kSysBk, u->base.cvs);
    set_default(u->title_fg, kSysFg, u->base.cvs);
    set_default(u->title_bk, kSysBk, u->base.cvs);
    title_init(u->title);
    u->direction = WGL_TEXT_DIR_LEFT_TO_RIGHT;
    *ppv_inst = u;
    return WGLR_OK;
}

TVMW_API int32_t wgl_bdr_uniform_inst_destroy(void *pv_inst) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    // Must come before the free, as the title's handles are stored inside the instance.
    title_destroy(static_cast<Uniform *>(pv_inst)->title);
    x_mem_free(pv_inst);
    return WGLR_OK;
}

TVMW_API int32_t wgl_bdr_uniform_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    if (!owner_ok(ui4_cmd, WGL_BORDER_UNIFORM)) return WGLR_INV_CMD;
    auto *u = static_cast<Uniform *>(pv_inst);
    switch (ui4_cmd) {
    case WGL_CMD_BDR_UNFM_SET_LINE_WIDTH: {
        // Read as signed, so a value with the top bit set counts as negative and is refused.
        const auto w = static_cast<int32_t>(word(pv_param1));
        if (w < 0) return WGLR_INV_ARG;
        // For example 65537 is kept as 1, and 65536 as 0, which draws no line.
        u->line_width = static_cast<uint16_t>(w);  // the width has always kept its low 16 bits only
        return WGLR_OK;
    }
    case WGL_CMD_BDR_UNFM_GET_LINE_WIDTH:
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint16_t *>(pv_param1) = static_cast<uint16_t>(u->line_width);
        return WGLR_OK;
    case WGL_CMD_BDR_UNFM_SET_MARGIN: {
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        // Expects four consecutive values in the order left, top, right, bottom.
        const auto *m = static_cast<const int32_t *>(pv_param1);
        for (int i = 0; i < 4; ++i) u->margin[i] = m[i];
        return WGLR_OK;
    }
    case WGL_CMD_BDR_UNFM_GET_MARGIN: {
        if (pv_param1 == nullptr) return WGLR_INV_ARG;
        auto *m = static_cast<int32_t *>(pv_param1);
        for (int i = 0; i < 4; ++i) m[i] = u->margin[i];
        return WGLR_OK;
    }
    case WGL_CMD_BDR_UNFM_SET_TITLE_INFO:
        return title_set_info(u->title, static_cast<const WGL_BDR_TITLE_INFO_T *>(pv_param1));
    case WGL_CMD_BDR_UNFM_GET_TITLE_INFO:
        return title_get_info(u->title, static_cast<WGL_BDR_TITLE_INFO_T *>(pv_param1));
    case WGL_CMD_BDR_UNFM_SET_TITLE_TEXT:
        // A title whose font cannot be made answers WGLR_INTERNAL here, where the template-image
        // border answers WGLR_INV_ARG.
        return title_set_text(u->title, static_cast<const UTF16_T *>(pv_param1), static_cast<uint16_t>(word(pv_param2)),
                              WGLR_INTERNAL);
    case WGL_CMD_BDR_UNFM_GET_TITLE_TEXT:
        return title_get_text(u->title, static_cast<UTF16_T *>(pv_param1), static_cast<uint16_t>(word(pv_param2)));
    // Own commands missing from this switch also go on to common_cmd.
    default: return common_cmd(u->base, u, kTraits, ui4_cmd, pv_param1, pv_param2);
    }
}

TVMW_API int32_t wgl_bdr_uniform_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects,
                                       uint16_t ui2_state) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    auto *u = static_cast<Uniform *>(pv_inst);
    const Base &b = u->base;
    if ((ui2_state & kStVisible) == 0 || rect_empty(b.rect)) return WGLR_OK;
    const int sel = state_index(ui2_state);
    // A background that cannot be drawn leaves the frame to be drawn.
    if (b.fill != 0) (void)fill_bk(h_gc, u->bk.c[sel], b.rect, b.cvs);
    const GL_RECT_T in = inner_rect(b.rect, b.insets);
    // With no interior there is nothing to frame, so at most the background is drawn, and no
    // title.
    if (rect_empty(in)) return WGLR_OK;
    const GL_RECT_T pr = paint_rect(b.rect, ui4_rects, pt_rects);
    // An area wholly within the interior touches no line or band, so the title is skipped as well.
    if (rect_inside(in, pr)) return WGLR_OK;
    // With the fill off the interior must stay untouched, so the background colour goes only into
    // the inset bands.
    if (b.fill == 0) {
        GL_RECT_T bands[4];
        inset_bands(b.rect, b.insets, bands);
        fill_all(h_gc, b.cvs, u->bk.c[sel], bands, 4);
    }
    const int32_t L = in.i4_left, T = in.i4_top, R = in.i4_right, B = in.i4_bottom;
    const int32_t gl = u->margin[0], gt = u->margin[1], gr = u->margin[2], gb = u->margin[3];
    const int32_t W = u->line_width;
    if (W > 0) {
        // The line lies outside the margin. For an interior of 10, 10, 90, 50, margins of 2 and a
        // width of 3, the left strip is 5, 5, 8, 55 and the top one 5, 5, 95, 8. Margin and width
        // add up to 5 on each side, which is just what the default insets reserve.
        const GL_RECT_T frame[4] = {
            {L - gl - W, T - gt - W, L - gl, B + gb + W},
            {L - gl - W, T - gt - W, R + gr + W, T - gt},
            {R + gr, T - gt - W, R + gr + W, B + gb + W},
            {L - gl - W, B + gb, R + gr + W, B + gb + W},
        };
        fill_all(h_gc, b.cvs, u->line.c[sel], frame, 4);
    }
    if (gl != 0 || gt != 0 || gr != 0 || gb != 0) {
        // Fills the gap between the line and the interior: in the same example the left band is 8,
        // 8, 10, 52 and the top one 8, 8, 92, 10. One non-zero side is enough to get here; sides
        // at zero give empty rectangles that fill_all skips.
        const GL_RECT_T band[4] = {
            {L - gl, T - gt, L, B + gb},
            {L - gl, T - gt, R + gr, T},
            {R, T - gt, R + gr, B + gb},
            {L - gl, B, R + gr, B + gb},
        };
        fill_all(h_gc, b.cvs, u->margin_clr.c[sel], band, 4);
    }
    // Drawn last so that it lies over the line. The null handle selects the title's own font, as
    // this border has no focus font.
    return title_paint(u->title, h_gc, b.cvs, pr, u->title_fg.c[sel], u->title_bk.c[sel], u->direction, NULL_HANDLE);
}

TVMW_API int32_t x_wgl_bdr_uniform_init(void) {
    // Static storage keeps the table alive after the return, for the registry's pointer to it.
    static constexpr WGL_BORDER_INTF_T intf = BorderIntf()
                                                  .inst_create(wgl_bdr_uniform_inst_create)
                                                  .inst_destroy(wgl_bdr_uniform_inst_destroy)
                                                  .cmd_proc(wgl_bdr_uniform_cmd_proc)
                                                  .paint(wgl_bdr_uniform_paint);
    return wgl_register_border_intf(WGL_BORDER_UNIFORM, &intf);
}

}  // extern "C"
