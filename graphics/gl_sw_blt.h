// Rotated and mirrored blits between two surfaces of the graphics library.
#ifndef TVMW_GRAPHICS_GL_SW_BLT_H
#define TVMW_GRAPHICS_GL_SW_BLT_H

#include <cstdint>

#include "graphics/gl_dfb.h"

namespace tvmw::gl {

// The w x h area at (sx, sy) of the source to (dx, dy) of the destination,
// mirrored left to right first when asked, then turned clockwise by 0, 90,
// 180 or 270 degrees, each pixel converted to the destination's colour mode;
// both surfaces' clips apply. GLR_OK also when nothing remains; GLR_INV_ARG
// for another rotation; GLR_FORMAT_NOT_SUPPORTED for a pair of colour modes
// without a converter; GLR_NO_MEMORY when a surface blitted onto itself
// cannot get its copy; a DirectFB lock failure translated.
int32_t gl_sw_blt_surface_with_rotation(GlSurface *pt_dst, GlSurface *pt_src, int32_t i4_sx, int32_t i4_sy,
                                        int32_t i4_dx, int32_t i4_dy, int32_t i4_w, int32_t i4_h, uint8_t ui1_alpha,
                                        uint8_t ui1_mirror, uint32_t ui4_rotation, uint32_t ui4_unused);

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_GL_SW_BLT_H
