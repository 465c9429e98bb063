// Pattern blits: a rectangle of the source tiled over an area of the
// destination, from the area's top-left corner. Only the tiles that meet the
// clip are made, and they go to DirectFB in batches of a bounded size built
// on the caller's stack: a small pattern over a big area costs no memory, and
// callers on several threads share nothing.
#include <algorithm>

#include "graphics/gl_dfb_ops.h"
#include "graphics/gl_report.h"
#include "graphics/gl_seams.h"

namespace tvmw::gl {

namespace {

constexpr const char *kSrcPat = "gl_dfb_pat";
// Tiles per BatchBlit call.
constexpr uint32_t kBatch = 256;

struct PatArgs {
    int32_t i4_dx, i4_dy;
    uint32_t ui4_dw, ui4_dh;
    int32_t i4_px, i4_py;
    uint32_t ui4_pw, ui4_ph;
};

// Tiles the area in batches: column by column, and within a column row by
// row. The area is cut to the clip first; the tiles keep their places on the
// grid that starts at (dx, dy).
int32_t tile(IDirectFBSurface *p_dst, IDirectFBSurface *p_src, const PatArgs &a, const GL_RECT_T &c) {
    const int64_t dx = a.i4_dx, dy = a.i4_dy, pw = a.ui4_pw, ph = a.ui4_ph;
    const int64_t x0 = std::max<int64_t>(dx, c.i4_left), x1 = std::min<int64_t>(dx + a.ui4_dw, c.i4_right);
    const int64_t y0 = std::max<int64_t>(dy, c.i4_top), y1 = std::min<int64_t>(dy + a.ui4_dh, c.i4_bottom);
    if (x0 >= x1 || y0 >= y1) return GLR_OK;
    DFBRectangle at_rects[kBatch];
    DFBPoint at_points[kBatch];
    uint32_t n = 0;
    int32_t r = GLR_OK;
    auto flush = [&] {
        if (n > 0 && r == GLR_OK) r = GL_DFB_CALL(kSrcPat, p_dst->BatchBlit(p_dst, p_src, at_rects, at_points, n));
        n = 0;
    };
    for (int64_t cx = (x0 - dx) / pw * pw; dx + cx < x1 && r == GLR_OK; cx += pw) {
        const int w = static_cast<int>(std::min<int64_t>(pw, a.ui4_dw - cx));
        for (int64_t cy = (y0 - dy) / ph * ph; dy + cy < y1; cy += ph) {
            const int h = static_cast<int>(std::min<int64_t>(ph, a.ui4_dh - cy));
            // Inside the clip, so inside DirectFB's int range.
            at_rects[n] = DFBRectangle{a.i4_px, a.i4_py, w, h};
            at_points[n] = DFBPoint{static_cast<int>(dx + cx), static_cast<int>(dy + cy)};
            if (++n == kBatch) flush();
        }
    }
    flush();
    return r;
}

// The draw-log entry of a pattern blit (both surfaces locked): the area, the
// pattern's rectangle, and the clip narrowed to the area.
void log_pattern(HANDLE_T h_dst, GlSurface *pt_dst, HANDLE_T h_src, GlSurface *pt_src, const PatArgs &a,
                 uint32_t ui4_flags, uint8_t ui1_alpha, uint8_t ui1_rule, const GL_COLOR_T *pt_key,
                 const GL_RECT_T &t_clip) {
    const seam::Draw e_kind = (ui4_flags & GL_BLEND_COMPOSE) != 0 ? seam::Draw::kPatCompose
                              : (ui4_flags & GL_BLEND_ALPHA) != 0 ? seam::Draw::kKeyedPatBlt
                                                                  : seam::Draw::kPatBlt;
    seam::draw_on(e_kind, h_dst, pt_dst, h_src, pt_src, gl_rect_of(a.i4_dx, a.i4_dy, a.ui4_dw, a.ui4_dh),
                  gl_rect_of(a.i4_px, a.i4_py, a.ui4_pw, a.ui4_ph), pt_key, &t_clip,
                  ui1_alpha | uint32_t{ui1_rule} << 8, 0, pt_key != nullptr ? seam::kDrawKeyed : 0);
}

int32_t pat_blit(HANDLE_T h_dst, HANDLE_T h_src, const PatArgs &a, uint32_t ui4_flags, uint8_t ui1_alpha,
                 uint8_t ui1_rule, const GL_COLOR_T *pt_key, uint32_t ui4_sync) {
    if (a.ui4_dw > INT32_MAX || a.ui4_dh > INT32_MAX || a.ui4_pw > INT32_MAX || a.ui4_ph > INT32_MAX)
        return GLR_INV_ARG;
    if (h_dst == NULL_HANDLE || h_src == NULL_HANDLE) return GLR_INV_HANDLE;
    const HANDLE_TYPE_T ae[2] = {HT_GL_SURFACE, HT_GL_SURFACE};
    const HANDLE_T ah[2] = {h_dst, h_src};
    GlObjHdr *apt[2] = {nullptr, nullptr};
    int32_t r = gl_dfb_mul_handles_lock_objs(ae, ah, 2, apt);
    if (r != GLR_OK) return r;
    auto *pt_dst = reinterpret_cast<GlSurface *>(apt[0]);
    auto *pt_src = reinterpret_cast<GlSurface *>(apt[1]);
    IDirectFBSurface *p_dst = pt_dst->p_dfb_surf;
    GL_RECT_T t_clip;
    // A pattern ending past INT32_MAX lies outside every surface (and
    // DirectFB's own end arithmetic would wrap): nothing is drawn.
    const bool b_inside = int64_t{a.i4_px} + a.ui4_pw <= INT32_MAX && int64_t{a.i4_py} + a.ui4_ph <= INT32_MAX;
    const bool b_clip = gl_dfb_eff_clip(pt_dst, &t_clip);
    // The clip narrowed to the area.
    t_clip.i4_right = static_cast<int32_t>(std::min<int64_t>(t_clip.i4_right, int64_t{a.i4_dx} + a.ui4_dw));
    t_clip.i4_bottom = static_cast<int32_t>(std::min<int64_t>(t_clip.i4_bottom, int64_t{a.i4_dy} + a.ui4_dh));
    t_clip.i4_left = std::max(t_clip.i4_left, a.i4_dx);
    t_clip.i4_top = std::max(t_clip.i4_top, a.i4_dy);
    if (seam::draws_on()) log_pattern(h_dst, pt_dst, h_src, pt_src, a, ui4_flags, ui1_alpha, ui1_rule, pt_key, t_clip);
    if (b_inside && b_clip && a.ui4_dw != 0 && a.ui4_dh != 0 && a.ui4_pw != 0 && a.ui4_ph != 0) {
        if (t_clip.i4_left < t_clip.i4_right && t_clip.i4_top < t_clip.i4_bottom) {
            r = gl_dfb_surf_set_blend_state(pt_dst, pt_src, t_clip, ui4_flags, ui1_rule, ui1_alpha, pt_key, 0);
            if (r == GLR_OK) {
                r = tile(p_dst, pt_src->p_dfb_surf, a, t_clip);
                const int32_t r_rel = GL_DFB_CALL(kSrcPat, p_dst->ReleaseSource(p_dst));
                if (r == GLR_OK) r = r_rel;
                if (r == GLR_OK) gl_dfb_surface_finish(pt_dst, ui4_sync, &t_clip);
            }
        }
    }
    gl_dfb_mul_handles_unlock_objs(apt, 2);
    return r;
}

}  // namespace

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

int32_t x_gl_surface_patblt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, uint32_t ui4_dw,
                            uint32_t ui4_dh, int32_t i4_px, int32_t i4_py, uint32_t ui4_pw, uint32_t ui4_ph, uint8_t,
                            uint32_t ui4_sync) {
    const PatArgs a = {i4_dx, i4_dy, ui4_dw, ui4_dh, i4_px, i4_py, ui4_pw, ui4_ph};
    return pat_blit(h_dst, h_src, a, 0, 0, 0, nullptr, ui4_sync);
}

int32_t x_gl_surface_pat_compose(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, uint32_t ui4_dw,
                                 uint32_t ui4_dh, int32_t i4_px, int32_t i4_py, uint32_t ui4_pw, uint32_t ui4_ph,
                                 uint8_t ui1_alpha, uint8_t ui1_rule, uint32_t ui4_sync) {
    const PatArgs a = {i4_dx, i4_dy, ui4_dw, ui4_dh, i4_px, i4_py, ui4_pw, ui4_ph};
    return pat_blit(h_dst, h_src, a, GL_BLEND_COMPOSE | GL_BLEND_ALPHA, ui1_alpha, ui1_rule, nullptr, ui4_sync);
}

int32_t x_gl_surface_transp_patblt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, uint32_t ui4_dw,
                                   uint32_t ui4_dh, int32_t i4_px, int32_t i4_py, uint32_t ui4_pw, uint32_t ui4_ph,
                                   uint8_t ui1_alpha, uint8_t ui1_key_on, const GL_COLOR_T *pt_key, void *,
                                   uint32_t ui4_sync) {
    const PatArgs a = {i4_dx, i4_dy, ui4_dw, ui4_dh, i4_px, i4_py, ui4_pw, ui4_ph};
    const bool b_key = ui1_key_on != 0 && pt_key != nullptr;
    return pat_blit(h_dst, h_src, a, b_key ? GL_BLEND_ALPHA | GL_BLEND_KEY : GL_BLEND_ALPHA, ui1_alpha, 0,
                    b_key ? pt_key : nullptr, ui4_sync);
}

}  // extern "C"
