// Composition of widgets through the effect surfaces, and the compressed
// surfaces' copy.
#include "wgl/wgl_paint_compose.h"

#include <algorithm>

#include "x_gl_draw.h"
#include "x_wgl_anim.h"

namespace tvmw::wgl {

namespace {

// Puts the widget image held in an effect surface onto a target surface, and keeps a pair of
// compressed surfaces in step with the front one. An animation's status decides the path: without
// scaling the region is copied at its own place, with scaling it is stretched first and then
// blended. The canvas's colour mode picks the blend call. Graphics calls have their results
// dropped, so painting carries on after a failed one.
constexpr uint16_t kComposedKinds = WGL_ANIM_TYPE_ALPHA | WGL_ANIM_TYPE_SIZE | WGL_ANIM_TYPE_MARKER;

// The 64-bit difference avoids signed overflow: left -2147483648 and right 2147483647 give
// 4294967295. An inverted rectangle would wrap to a huge size, so right must not be below left.
uint32_t width_of(const GL_RECT_T &r) { return static_cast<uint32_t>(static_cast<int64_t>(r.i4_right) - r.i4_left); }
uint32_t height_of(const GL_RECT_T &r) { return static_cast<uint32_t>(static_cast<int64_t>(r.i4_bottom) - r.i4_top); }

void compose_from(const Canvas *c, HANDLE_T h_target, HANDLE_T s, const GL_RECT_T &from, int32_t x, int32_t y,
                  uint8_t ui1_alpha) {
    GL_COLORMODE_T e = c->e_clr_mode;
    uint32_t w = width_of(from), h = height_of(from);
    // Modes 10 to 12 blend source-over, 0 to 2 and 6 to 9 use the canvas's t_clr as the
    // transparent colour, and the rest are copied plainly.
    if (e >= 10 && e <= 12) {
        (void)x_gl_surface_compose(h_target, s, x, y, from.i4_left, from.i4_top, w, h, ui1_alpha, GL_COMPOSE_SRC_OVER,
                                   0);  // a lost compose shows the clear colour
    } else if (e <= 2 || (e >= 6 && e <= 9)) {
        (void)x_gl_surface_transp_blt(h_target, s, x, y, from.i4_left, from.i4_top, w, h, ui1_alpha, 0, &c->t_clr,
                                      nullptr, 0);  // as above
    } else {
        (void)x_gl_surface_blt(h_target, s, x, y, from.i4_left, from.i4_top, w, h, ui1_alpha, 0);  // as above
    }
}

}  // namespace

WGL_ANIM_STATUS_T paint_anim_status(const Widget *w) {
    WGL_ANIM_STATUS_T st{};
    st.t_cur.ai4_size[0] = st.t_cur.ai4_size[1] = -2;
    if (w->pt_anim != nullptr && wgl_anim_cmd_proc(w->pt_anim, WGL_CMD_ANIM_GET_STATUS, nullptr, &st) != WGLR_OK) {
        // Drops whatever the failed query left in st, so callers see the same answer as for a
        // widget with no animation.
        st = WGL_ANIM_STATUS_T{};
        st.t_cur.ai4_size[0] = st.t_cur.ai4_size[1] = -2;
    }
    return st;
}

bool paint_composes_subtree(const Canvas *c, const Widget *w) {
    if (c->h_surf_effect == NULL_HANDLE || w->b_anim_flag == 0 || w->pt_anim == nullptr) return false;
    return (paint_anim_status(w).ui2_active & kComposedKinds) != 0;
}

// Wider than the SIZE test in paint_composes_subtree: a size value other than -2 counts even when
// no size step is active.
bool paint_scales(const WGL_ANIM_STATUS_T &st) {
    return (st.ui2_active & WGL_ANIM_TYPE_SIZE) != 0 || st.t_cur.ai4_size[0] != -2 || st.t_cur.ai4_size[1] != -2;
}

void paint_compose(const Canvas *c, HANDLE_T h_target, const GL_RECT_T &r, uint8_t ui1_alpha,
                   const WGL_ANIM_STATUS_T &st, bool b_opaque) {
    if (!paint_scales(st)) {
        compose_from(c, h_target, c->h_surf_effect, r, r.i4_left, r.i4_top, ui1_alpha);
        return;
    }
    // The animated size (a value left at -2 keeps the region's), centred in
    // r when the size word's low bit asks for it.
    uint32_t sw = st.t_cur.ai4_size[0] > 0 ? static_cast<uint32_t>(st.t_cur.ai4_size[0]) : width_of(r);
    // Any value of 0 or less takes the region's size, not only -2.
    uint32_t sh = st.t_cur.ai4_size[1] > 0 ? static_cast<uint32_t>(st.t_cur.ai4_size[1]) : height_of(r);
    if (sw == 0 || sh == 0) return;
    int64_t dx = r.i4_left, dy = r.i4_top;
    if ((st.ui4_size_word & 1u) != 0) {
        // Signed 64-bit arithmetic lets the offset go negative: in a region 100 wide at 10, a
        // width of 50 lands at 35 and a width of 200 at -40.
        dx += (static_cast<int64_t>(width_of(r)) - sw) / 2;
        dy += (static_cast<int64_t>(height_of(r)) - sh) / 2;
    }
    auto x = static_cast<int32_t>(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX));
    auto y = static_cast<int32_t>(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX));
    // Without a second effect surface the stretch goes straight to the target, and ui1_alpha is
    // not applied.
    HANDLE_T h_dst = b_opaque || c->h_surf_effect2 == NULL_HANDLE ? h_target : c->h_surf_effect2;
    (void)x_gl_surface_stretch_blt(h_dst, c->h_surf_effect, x, y, sw, sh, r.i4_left, r.i4_top, width_of(r),
                                   height_of(r), 2);  // a lost stretch shows the clear colour
    if (h_dst == h_target) return;
    GL_RECT_T from{x, y, static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(x) + sw, INT32_MAX)),
                   static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(y) + sh, INT32_MAX))};
    compose_from(c, h_target, c->h_surf_effect2, from, x, y, ui1_alpha);
}

void paint_compressed_copy(Canvas *c) {
    // At 0, h_surf_cmp is filled before h_view is shown, then h_surf_cmp2 gets the same picture;
    // the next call starts with the other pair.
    bool b_first = c->ui1_cmp_cur == 0;
    HANDLE_T h_cur = b_first ? c->h_surf_cmp : c->h_surf_cmp2;
    HANDLE_T h_other = b_first ? c->h_surf_cmp2 : c->h_surf_cmp;
    (void)x_gl_surface_compressed_blt(h_cur, &c->h_surf_front, TRUE);           // inert here; the set's driver packs
    (void)x_gl_plane_flip(c->h_plane, b_first ? c->h_view : c->h_view2, TRUE);  // a refused flip keeps the last
    (void)x_gl_surface_compressed_blt(h_other, &c->h_surf_front, TRUE);         // as above
    c->ui1_cmp_cur = b_first ? 1 : 0;
}

}  // namespace tvmw::wgl
