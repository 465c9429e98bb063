// Rotated and mirrored blits between surfaces: both DirectFB surfaces locked,
// the software walk over their pixels. A surface blitted onto itself is
// rotated from a copy of its source area (a second lock of the same surface
// would fail, and the areas may overlap).
#include <algorithm>
#include <cstring>

#include "graphics/gl_dfb.h"
#include "graphics/gl_report.h"
#include "graphics/gl_sw_blt.h"
#include "graphics/sw/gl_raster.h"
#include "graphics/sw/gl_rotate.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

constexpr const char *kSrcFile = "gl_dfb_sw_blt";

// The surface's clip, kept inside the surface.
GL_RECT_T bounded_clip(const GlSurface &s) {
    const int32_t w = static_cast<int32_t>(std::min<uint32_t>(s.t_desc.ui4_width, INT32_MAX));
    const int32_t h = static_cast<int32_t>(std::min<uint32_t>(s.t_desc.ui4_height, INT32_MAX));
    return GL_RECT_T{std::max(s.t_clip.i4_left, 0), std::max(s.t_clip.i4_top, 0), std::min(s.t_clip.i4_right, w),
                     std::min(s.t_clip.i4_bottom, h)};
}

}  // namespace

int32_t gl_sw_blt_surface_with_rotation(GlSurface *pt_dst, GlSurface *pt_src, int32_t i4_sx, int32_t i4_sy,
                                        int32_t i4_dx, int32_t i4_dy, int32_t i4_w, int32_t i4_h, uint8_t ui1_alpha,
                                        uint8_t ui1_mirror, uint32_t ui4_rotation, uint32_t /*ui4_unused*/) {
    if (ui4_rotation != 0 && ui4_rotation != 90 && ui4_rotation != 180 && ui4_rotation != 270) return GLR_INV_ARG;
    if (pt_dst == nullptr || pt_src == nullptr || pt_dst->p_dfb_surf == nullptr || pt_src->p_dfb_surf == nullptr)
        return GLR_INV_ARG;
    const GL_COLORMODE_T sm = pt_src->t_desc.e_clrmode, dm = pt_dst->t_desc.e_clrmode;
    if (gl_sw_blt_rotate_pixels(sm, dm, nullptr) != GLR_OK) return GLR_FORMAT_NOT_SUPPORTED;
    if (i4_w <= 0 || i4_h <= 0) return GLR_OK;
    IDirectFBSurface *ds = pt_dst->p_dfb_surf, *ss = pt_src->p_dfb_surf;
    void *dp = nullptr;
    int dpitch = 0;
    int32_t rc =
        GL_DFB_CALL(kSrcFile, ds->Lock(ds, static_cast<DFBSurfaceLockFlags>(DSLF_READ | DSLF_WRITE), &dp, &dpitch));
    if (rc != GLR_OK) return rc;
    const GL_SW_BUF_T dst{dm, dp, dpitch, bounded_clip(*pt_dst)};
    GL_RECT_T sclip = bounded_clip(*pt_src);
    if (ds == ss) {
        // The source area inside the clip, copied out first.
        const int64_t b = gl_bit_count(sm) / 8;
        const int64_t x0 = std::max<int64_t>(i4_sx, sclip.i4_left),
                      x1 = std::min<int64_t>(int64_t{i4_sx} + i4_w, sclip.i4_right);
        const int64_t y0 = std::max<int64_t>(i4_sy, sclip.i4_top),
                      y1 = std::min<int64_t>(int64_t{i4_sy} + i4_h, sclip.i4_bottom);
        if (x0 < x1 && y0 < y1) {
            const int64_t tp = (x1 - x0) * b;
            auto *tmp = static_cast<uint8_t *>(x_mem_alloc(static_cast<size_t>(tp * (y1 - y0))));
            if (tmp == nullptr) {
                rc = GLR_NO_MEMORY;
            } else {
                for (int64_t y = y0; y < y1; ++y)
                    std::memcpy(tmp + (y - y0) * tp, static_cast<uint8_t *>(dp) + y * dpitch + x0 * b,
                                static_cast<size_t>(tp));
                const GL_SW_BUF_T src{sm, tmp, static_cast<int32_t>(tp),
                                      GL_RECT_T{0, 0, static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)}};
                rc =
                    gl_sw_rotate_buffers(&dst, &src, static_cast<int32_t>(i4_sx - x0), static_cast<int32_t>(i4_sy - y0),
                                         i4_dx, i4_dy, i4_w, i4_h, ui1_alpha, ui1_mirror, ui4_rotation);
                x_mem_free(tmp);
            }
        }
        (void)GL_DFB_CALL(kSrcFile, ds->Unlock(ds));  // reported when it fails; the pixels are written
        return rc;
    }
    void *sp = nullptr;
    int spitch = 0;
    rc = GL_DFB_CALL(kSrcFile, ss->Lock(ss, DSLF_READ, &sp, &spitch));
    if (rc != GLR_OK) {
        (void)GL_DFB_CALL(kSrcFile, ds->Unlock(ds));  // reported when it fails
        return rc;
    }
    const GL_SW_BUF_T src{sm, sp, spitch, sclip};
    rc = gl_sw_rotate_buffers(&dst, &src, i4_sx, i4_sy, i4_dx, i4_dy, i4_w, i4_h, ui1_alpha, ui1_mirror, ui4_rotation);
    (void)GL_DFB_CALL(kSrcFile, ss->Unlock(ss));  // reported when it fails
    (void)GL_DFB_CALL(kSrcFile, ds->Unlock(ds));  // reported when it fails
    return rc;
}

}  // namespace tvmw::gl
