/* Pictures of the display as PNG files, for the reference host and the
 * tests (not part of libtvmw): a display layer's composed surface, or one
 * graphics surface. Palette surfaces are written through their palette's
 * entries; YUV surfaces are not written. */
#ifndef TVMW_TOOLS_GL_PNG_H
#define TVMW_TOOLS_GL_PNG_H

#include <stdint.h>

#include "x_gl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define GL_PNG_OK          0
#define GL_PNG_FAIL        (-1) /* the surface cannot be read or the file written */
#define GL_PNG_UNSUPPORTED (-2) /* a pixel format without a picture (YUV) */

/* The composed picture of DirectFB's display layer with that id. */
int gl_png_write_layer(uint32_t ui4_layer_id, const char *ps_path);
/* One graphics surface; h_palette gives the entries of a palette surface. */
int gl_png_write_surface(HANDLE_T h_surface, HANDLE_T h_palette, const char *ps_path);
/* One graphics surface as 8-bit RGBA rows, decoded as gl_png_write_surface
 * writes it (h_palette for a palette surface): *ppui1_rgba is from malloc
 * and the caller frees it. */
int gl_png_read_surface(HANDLE_T h_surface, HANDLE_T h_palette, uint32_t *pui4_width, uint32_t *pui4_height,
                        uint8_t **ppui1_rgba);
/* One pixel of a graphics surface, decoded as gl_png_read_surface does it
 * (only its row is read): R, G, B, A bytes. GL_PNG_FAIL outside the surface. */
int gl_png_read_surface_pixel(HANDLE_T h_surface, HANDLE_T h_palette, uint32_t ui4_x, uint32_t ui4_y,
                              uint8_t aui1_rgba[4]);
/* Reads a PNG as 8-bit RGBA rows (R, G, B, A bytes): *ppui1_rgba is from
 * malloc and the caller frees it. */
int gl_png_read_rgba(const char *ps_path, uint32_t *pui4_width, uint32_t *pui4_height, uint8_t **ppui1_rgba);

#ifdef __cplusplus
}
#endif

#endif
