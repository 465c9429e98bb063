// Drop-shadow borders: a translucent strip below the content and to its left
// (type 6) or right (type 7).
#include <new>

#include "wgl/wgl_bdr_clr.h"

#include "x_gl_draw.h"
#include "x_mem.h"

namespace {

using namespace tvmw::wgl::bdr;

// Serves two borders, shadow on the left and shadow on the right, with one set of functions that
// take a Kind to tell the sides apart. Create builds a Shadow with its default colours, the
// command function changes it or hands general commands to common_cmd, and paint only reads it.
// The strip colours are derived data: they are computed from the saved alphas and the overall
// alpha, so a change to either must end in rescale. The exported functions bind these helpers to
// kLeft or kRight, and the two init functions register them.
struct Shadow {
    Base base;
    uint16_t width;
    uint8_t alpha;
    uint8_t given[6];  // the shadow set's alphas as last set
    ColorSet shadow;   // stored with the scaled alphas
    ColorSet bk;
};

// Holds what differs between the two sides. own_base is the code of the first own command, so
// subtracting it from a command code gives the small numbers that shadow_cmd switches on.
struct Kind {
    uint32_t type;
    uint32_t own_base;
    WGL_INSET_T default_insets;
    bool right;
};

// Columns: type, own_base, default_insets, right.
constexpr Kind kLeft = {WGL_BORDER_DROP_SHADOW_LEFT, WGL_CMD_BDR_DPS_LEFT_GET_MIN_INSET, {6, 0, 0, 6}, false};
// Insets are listed left, right, top, bottom: here 6 on the right and 6 at the bottom, the two
// edges where the strips go.
constexpr Kind kRight = {WGL_BORDER_DROP_SHADOW_RIGHT, WGL_CMD_BDR_DPS_RIGHT_GET_MIN_INSET, {0, 6, 0, 6}, true};

// The shadow alphas from the given ones; always from the saved values, so
// repeated alpha changes never compound.
void rescale(Shadow &s) {
    // In palette mode the stored entries are left exactly as they were set.
    if (tvmw::wgl::palette_mode(s.base.cvs.e_clr_mode)) return;
    // The product is taken in 32 bits and rounded down: a given alpha of 200 with an overall alpha
    // of 128 is 25600 / 255, stored as 100. An overall alpha of 255 returns the given value
    // unchanged.
    for (int i = 0; i < 6; ++i)
        s.shadow.c[i].a = static_cast<uint8_t>(static_cast<uint32_t>(s.given[i]) * s.alpha / 255);
}

// Takes the alphas now in the shadow set as the new given ones, then scales them. It may run only
// while the set holds unscaled alphas: a second run straight after the first would save 100 for a
// given 200 and scale it down to 50.
void shadow_stored(void *inst, uint8_t role) {
    auto &s = *static_cast<Shadow *>(inst);
    if (role != WGL_CLR_BDR_FG) return;
    for (int i = 0; i < 6; ++i) s.given[i] = s.shadow.c[i].a;
    rescale(s);
}

// Returns a pointer into the instance, so the caller works on the stored set itself. The
// background answers to two roles, and null means this border has no such colour.
ColorSet *shadow_role(void *inst, uint8_t role, bool) {
    auto *s = static_cast<Shadow *>(inst);
    if (role == WGL_CLR_BK || role == WGL_CLR_BDR_BK) return &s->bk;
    if (role == WGL_CLR_BDR_FG) return &s->shadow;
    return nullptr;
}

uint32_t shadow_role_base(uint8_t role) { return role == WGL_CLR_BDR_FG ? kSysFg : kSysBk; }

// The last slot, where the borders with a title give their text direction, stays empty because
// there is no text here.
constexpr Traits traits_of(const Kind &k) {
    return Traits{k.type, k.default_insets, shadow_role, shadow_role_base, shadow_stored, nullptr};
}
constexpr Traits kLeftTraits = traits_of(kLeft);
constexpr Traits kRightTraits = traits_of(kRight);

int32_t shadow_create(const Kind &k, void **ppv_inst, void *pv_create) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    // The output is already null at this point, so each failure from here on leaves the caller
    // without a stale instance.
    if (pv_create == nullptr) return WGLR_INV_ARG;
    auto *s = static_cast<Shadow *>(x_mem_alloc(sizeof(Shadow)));
    if (s == nullptr) return WGLR_OUT_OF_MEMORY;
    // The allocation is raw memory; this starts the object's life with all members zeroed.
    new (s) Shadow{};
    base_init(s->base, *static_cast<const WGL_BDR_CREATE_INFO_T *>(pv_create), k.default_insets);
    // Matches the 6 in the default insets, so a new border's strips just fill the space reserved
    // for them.
    s->width = 6;
    s->alpha = 128;
    set_default(s->shadow, kSysFg, s->base.cvs);
    // Must follow both the alpha and the default colours: rescale reads the alpha, and with the
    // zero left by initialisation the strips would end up fully transparent outside palette mode.
    shadow_stored(s, WGL_CLR_BDR_FG);
    set_default(s->bk, kSysBk, s->base.cvs);
    *ppv_inst = s;
    return WGLR_OK;
}

int32_t shadow_destroy(void *pv_inst) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    // No destructor runs, which is enough while the members own nothing; a member that holds a
    // handle would have to be released first.
    x_mem_free(pv_inst);
    return WGLR_OK;
}

int32_t shadow_cmd(const Kind &k, const Traits &t, void *pv_inst, uint32_t code, void *p1, void *p2) {
    if (pv_inst == nullptr) return WGLR_INV_ARG;
    if (!owner_ok(code, k.type)) return WGLR_INV_CMD;
    auto *s = static_cast<Shadow *>(pv_inst);
    // Unsigned, so a code below own_base wraps to a huge number and ends in the default case.
    const uint32_t n = code - k.own_base;
    // Own commands are settled entirely in this switch; an unknown one is refused and does not
    // reach common_cmd.
    if (WGL_CMD_BDR_OWNER(code) == k.type) {
        switch (n) {
        // The answer follows the current width, not the insets in use: a width of 10 on the right
        // border gives 10 for right and bottom and 0 elsewhere.
        case 0: {
            if (p1 == nullptr) return WGLR_INV_ARG;
            const int32_t w = s->width;
            *static_cast<WGL_INSET_T *>(p1) = k.right ? WGL_INSET_T{0, w, 0, w} : WGL_INSET_T{w, 0, 0, w};
            return WGLR_OK;
        }
        // Keeps the low 16 bits, so 65541 becomes 5.
        case 1: s->width = static_cast<uint16_t>(word(p1)); return WGLR_OK;
        case 2:
            if (p1 == nullptr) return WGLR_INV_ARG;
            *static_cast<uint16_t *>(p1) = s->width;
            return WGLR_OK;
        case 3:
            s->alpha = static_cast<uint8_t>(word(p1));
            // The strip colours hold scaled alphas, so they have to be computed again for the new
            // value to show.
            rescale(*s);
            return WGLR_OK;
        case 4:
            if (p1 == nullptr) return WGLR_INV_ARG;
            *static_cast<uint8_t *>(p1) = s->alpha;
            return WGLR_OK;
        default: return WGLR_INV_CMD;
        }
    }
    return common_cmd(s->base, s, t, code, p1, p2);
}

int32_t shadow_paint(const Kind &k, void *pv_inst, HANDLE_T gc, uint32_t n, const GL_RECT_T *rects, uint16_t state) {
    if (pv_inst == nullptr) return WGLR_OK;
    const auto *s = static_cast<const Shadow *>(pv_inst);
    const Base &b = s->base;
    if ((state & kStVisible) == 0) return WGLR_OK;
    const GL_RECT_T in = inner_rect(b.rect, b.insets);
    if (rect_empty(in)) return WGLR_OK;
    const GL_RECT_T pr = paint_rect(b.rect, n, rects);
    const int sel = state_index(state);
    // A background that cannot be drawn leaves the shadow to be drawn.
    if (b.fill != 0) (void)fill_bk(gc, s->bk.c[sel], in, b.cvs);
    // When the area to paint lies within the content, neither strip is touched and the work ends
    // with the background.
    if (rect_inside(in, pr)) return WGLR_OK;
    const int32_t W = s->width;
    if (W == 0) return WGLR_OK;
    const GL_COLOR_T &c = s->shadow.c[sel];
    if (color_transparent(b.cvs, c) || x_gl_set_color(gc, &c) != GLR_OK) return WGLR_OK;
    const int32_t L = in.i4_left, T = in.i4_top, R = in.i4_right, B = in.i4_bottom;
    // For a 100 by 60 widget with the right border's defaults the content is 0, 0, 94, 54; the
    // side strip is 94, 6, 100, 60 and the bottom strip 6, 54, 94, 60. They meet at x = 94 without
    // overlapping, so the translucent corner is not painted twice.
    const GL_RECT_T side = k.right ? GL_RECT_T{R, T + W, R + W, B + W} : GL_RECT_T{L - W, T + W, L, B + W};
    const GL_RECT_T bottom = k.right ? GL_RECT_T{L + W, B, R, B + W} : GL_RECT_T{L, B, R - W, B + W};
    (void)x_gl_fill_rect(gc, &side);  // painting never fails: a strip that cannot be drawn is left out
    // Content no wider than the shadow leaves nothing for this strip: 4 wide with a shadow of 6
    // puts its left edge past its right one.
    if (!rect_empty(bottom)) (void)x_gl_fill_rect(gc, &bottom);  // as above
    return WGLR_OK;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_bdr_drop_shadow_left_inst_create(void **ppv_inst, void *pv_create) {
    return shadow_create(kLeft, ppv_inst, pv_create);
}
TVMW_API int32_t wgl_bdr_drop_shadow_left_inst_destroy(void *pv_inst) { return shadow_destroy(pv_inst); }
TVMW_API int32_t wgl_bdr_drop_shadow_left_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    return shadow_cmd(kLeft, kLeftTraits, pv_inst, ui4_cmd, pv_param1, pv_param2);
}
TVMW_API int32_t wgl_bdr_drop_shadow_left_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects,
                                                const GL_RECT_T *pt_rects, uint16_t ui2_state) {
    return shadow_paint(kLeft, pv_inst, h_gc, ui4_rects, pt_rects, ui2_state);
}

TVMW_API int32_t wgl_bdr_drop_shadow_right_inst_create(void **ppv_inst, void *pv_create) {
    return shadow_create(kRight, ppv_inst, pv_create);
}
TVMW_API int32_t wgl_bdr_drop_shadow_right_inst_destroy(void *pv_inst) { return shadow_destroy(pv_inst); }
TVMW_API int32_t wgl_bdr_drop_shadow_right_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    return shadow_cmd(kRight, kRightTraits, pv_inst, ui4_cmd, pv_param1, pv_param2);
}
TVMW_API int32_t wgl_bdr_drop_shadow_right_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects,
                                                 const GL_RECT_T *pt_rects, uint16_t ui2_state) {
    return shadow_paint(kRight, pv_inst, h_gc, ui4_rects, pt_rects, ui2_state);
}

TVMW_API int32_t x_wgl_bdr_drop_shadow_left_init(void) {
    // Static, so the table outlives this call and the pointer given to the registry stays valid.
    static constexpr WGL_BORDER_INTF_T intf = BorderIntf()
                                                  .inst_create(wgl_bdr_drop_shadow_left_inst_create)
                                                  .inst_destroy(wgl_bdr_drop_shadow_left_inst_destroy)
                                                  .cmd_proc(wgl_bdr_drop_shadow_left_cmd_proc)
                                                  .paint(wgl_bdr_drop_shadow_left_paint);
    return wgl_register_border_intf(WGL_BORDER_DROP_SHADOW_LEFT, &intf);
}

TVMW_API int32_t x_wgl_bdr_drop_shadow_right_init(void) {
    static constexpr WGL_BORDER_INTF_T intf = BorderIntf()
                                                  .inst_create(wgl_bdr_drop_shadow_right_inst_create)
                                                  .inst_destroy(wgl_bdr_drop_shadow_right_inst_destroy)
                                                  .cmd_proc(wgl_bdr_drop_shadow_right_cmd_proc)
                                                  .paint(wgl_bdr_drop_shadow_right_paint);
    return wgl_register_border_intf(WGL_BORDER_DROP_SHADOW_RIGHT, &intf);
}

}  // extern "C"
