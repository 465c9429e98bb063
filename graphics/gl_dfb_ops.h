// Operations on surface pixels: the DirectFB state every blit and fill sets
// up, the finish step, and the operations the pattern cache and the graphics
// contexts call. The public x_gl_surface_* names forward to these.
#ifndef TVMW_GRAPHICS_GL_DFB_OPS_H
#define TVMW_GRAPHICS_GL_DFB_OPS_H

#include <cstdint>

#include "graphics/gl_dfb.h"
#include "x_gl_draw.h"

namespace tvmw::gl {

// Bits of the blend-state setup.
enum : uint32_t {
    GL_BLEND_COMPOSE = 0x1,     // Porter-Duff rule of the compose rule
    GL_BLEND_ALPHA = 0x2,       // colour (alpha, alpha, alpha, alpha)
    GL_BLEND_KEY = 0x4,         // the source's colour key
    GL_BLEND_ROP = 0x8,         // blend functions of the raster operation
    GL_BLEND_COLORALPHA = 0x10  // source times the colour's alpha over the destination
};

// The surface's effective clip (its clip narrowed by its clipper), inside the
// surface; false when it is empty. The surface's lock is held or taken here.
bool gl_dfb_eff_clip(GlSurface *pt_surf, GL_RECT_T *pt_clip);
// The rectangle at (x, y) of w by h, its far edges saturated at the int range.
GL_RECT_T gl_rect_of(int32_t i4_x, int32_t i4_y, uint32_t ui4_w, uint32_t ui4_h);
// The rectangle as a DirectFB clip region (right and bottom made inclusive).
int32_t gl_dfb_set_clip(IDirectFBSurface *p_surf, const GL_RECT_T &t_clip);

// Sets the clip and the blit state of a destination for a blit from the
// source (which carries the colour key; DirectFB reads it there). Both locks
// held; the clip must not be empty.
int32_t gl_dfb_surf_set_blend_state(GlSurface *pt_dst, GlSurface *pt_src, const GL_RECT_T &t_clip, uint32_t ui4_flags,
                                    uint8_t ui1_rule, uint8_t ui1_alpha, const GL_COLOR_T *pt_key, uint8_t ui1_rop);
// Shows the changed area of an on-screen destination (a window's surface is
// composed onto its layer in that area only) and waits for the accelerator
// when asked; failures are reported. The area (right and bottom exclusive)
// must hold every pixel changed since the last finish and lie inside the
// surface; null shows the whole surface.
void gl_dfb_surface_finish(GlSurface *pt_surf, uint32_t ui4_sync, const GL_RECT_T *pt_area);

int32_t gl_dfb_surface_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx, int32_t i4_sy,
                           uint32_t ui4_w, uint32_t ui4_h, uint32_t ui4_sync);
int32_t gl_dfb_surface_transp_blt(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx,
                                  int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha,
                                  const GL_COLOR_T *pt_key, uint32_t ui4_sync);
int32_t gl_dfb_surface_compose(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx,
                               int32_t i4_sy, uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint8_t ui1_rule,
                               uint32_t ui4_sync);
int32_t gl_dfb_surface_fill(HANDLE_T h_surf, const GL_COLOR_T *pt_color, uint32_t ui4_sync);

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_GL_DFB_OPS_H
