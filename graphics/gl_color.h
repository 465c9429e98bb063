// Colour modes: DirectFB pixel formats, bit counts and packed pixel values.
#ifndef TVMW_GRAPHICS_GL_COLOR_H
#define TVMW_GRAPHICS_GL_COLOR_H

#include <directfb.h>

#include <cstdint>

#include "x_gl.h"

namespace tvmw::gl {

// Number of the colour modes 0..18.
inline constexpr uint32_t kColorModes = 19;

// The value software drawing writes into pixel memory for c in the mode.
uint32_t gl_dfb_compose_packed_color(const GL_COLOR_T *pt_color, GL_COLORMODE_T e_mode);
// DirectFB pixel format requested for the mode (modes past the table: ARGB4444).
DFBSurfacePixelFormat gl_dfb_cm_map_get(GL_COLORMODE_T e_mode);
// Bits per pixel of the software paths; 0 when the mode has no single-plane size.
uint32_t gl_cm_bits(GL_COLORMODE_T e_mode);
// Modes whose colours name palette entries: 0, 1, 2, 6, 7, 8.
bool gl_cm_is_palette(GL_COLORMODE_T e_mode);

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_GL_COLOR_H
