// Blits that rotate by 90, 180 or 270 degrees clockwise or mirror the source
// left to right, converting each pixel between colour modes, over two plain
// pixel buffers.
#ifndef TVMW_GRAPHICS_SW_GL_ROTATE_H
#define TVMW_GRAPHICS_SW_GL_ROTATE_H

#include <cstddef>
#include <cstdint>

#include "x_gl.h"

namespace tvmw::gl {

// One pixel from the source mode to the destination mode; alpha is used by
// sources without alpha.
using GL_PIXEL_CONV_FN = uint32_t (*)(uint32_t ui4_src, uint32_t ui4_alpha);

// The converter for the pair: GLR_OK, or GLR_FORMAT_NOT_SUPPORTED for a pair
// (or a source mode) without one.
int32_t gl_sw_blt_rotate_pixels(GL_COLORMODE_T e_src, GL_COLORMODE_T e_dst, GL_PIXEL_CONV_FN *ppf_conv);

// The area calculations (gl_calc_blt_area*) are exported: see x_gl.h.

// A pixel buffer and the rectangle of it that may be read or written.
struct GL_SW_BUF_T {
    GL_COLORMODE_T e_mode;
    void *pv_pixels;
    int32_t i4_pitch;
    GL_RECT_T t_clip;  // right and bottom exclusive, inside the buffer
};

// Copies the w x h source area at (sx, sy) to (dx, dy), mirrored first when
// asked, then turned clockwise by the rotation. GLR_INV_ARG for another
// rotation, GLR_FORMAT_NOT_SUPPORTED for a pair of modes without a converter;
// GLR_OK also when nothing remains after clipping. The buffers must not overlap.
int32_t gl_sw_rotate_buffers(const GL_SW_BUF_T *pt_dst, const GL_SW_BUF_T *pt_src, int32_t i4_sx, int32_t i4_sy,
                             int32_t i4_dx, int32_t i4_dy, int32_t i4_w, int32_t i4_h, uint8_t ui1_alpha,
                             uint8_t ui1_mirror, uint32_t ui4_rotation);

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_SW_GL_ROTATE_H
