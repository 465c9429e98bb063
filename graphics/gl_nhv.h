// Compressed pattern pictures: painting a pattern record onto a surface with
// a transparent key colour or composed over it, and the cache of decompressed
// pictures.
//
// A pattern record is the caller's memory: a 32-bit little-endian row length
// in bytes, a 32-bit little-endian compressed length, then that many bytes of
// a "cl_Zip" stream whose output is the picture's rows, top row first. The
// colour mode (8, 10, 11 or 12) comes with each call. The picture is drawn
// with its top-left corner at the target's top-left; the target's right and
// bottom, the surface's clip and the picture's own size all bound it.
//
// The cache knows a picture by the record's address only: a caller that
// reuses a record's memory for another picture flushes the cache first.
#ifndef TVMW_GRAPHICS_GL_NHV_H
#define TVMW_GRAPHICS_GL_NHV_H

#include <cstdint>

#include "graphics/gl_dfb.h"

namespace tvmw::gl {

// Key colour: pixels equal to it in red, green and blue (the index u3 on the
// palette mode) leave the surface as it is, as DirectFB's colour key does.
int32_t gl_surface_sw_nhv_ptn_paint(HANDLE_T h_surf, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_key,
                                    const uint8_t *pui1_ptn, const GL_RECT_T *pt_target);
// Composed over the surface (source over, alpha 255); the colour is not read.
int32_t gl_surface_sw_nhv_ptn_paint_compose(HANDLE_T h_surf, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_unused,
                                            const uint8_t *pui1_ptn, const GL_RECT_T *pt_target);

// The painters behind them when the picture is not cached: decompressing
// straight into the surface (pt_key null: every pixel is stored), and through
// a band of 20 rows composed onto the surface. On a surface of another colour
// mode the first goes through the band too, copied with the key.
int32_t gl_surface_sw_nhv_ptn_paint_blt(HANDLE_T h_surf, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_key,
                                        const uint8_t *pui1_ptn, const GL_RECT_T *pt_target);
int32_t gl_surface_sw_nhv_ptn_paint_com(HANDLE_T h_surf, GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_unused,
                                        const uint8_t *pui1_ptn, const GL_RECT_T *pt_target);

// A duplicate of the cached picture's surface handle (the caller frees it),
// or 0 when the picture is not and cannot be cached.
HANDLE_T gl_nhv_cache_find(GL_COLORMODE_T e_mode, const uint8_t *pui1_ptn);
int32_t gl_nhv_cache_flush();

// Gives a palette source the palette of a palette destination (DirectFB
// remaps indexes in a blit between different palettes).
void gl_nhv_share_palette(HANDLE_T h_dst, HANDLE_T h_src);

// Bytes per pixel of the modes a pattern can have; 0 for the others.
uint32_t gl_nhv_pixel_bytes(GL_COLORMODE_T e_mode);
uint32_t gl_nhv_read_le32(const uint8_t *p);

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_GL_NHV_H
