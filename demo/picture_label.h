/* Titles and labels of the reference host's pictures. */
#ifndef TVMW_DEMO_PICTURE_LABEL_H
#define TVMW_DEMO_PICTURE_LABEL_H

#include "x_gl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes a line of text in white on a surface of i4_w x i4_h pixels, its top
 * left corner at (x0, y0), through the font engine (no font: nothing). */
void demo_label(HANDLE_T h_surf, int32_t i4_w, int32_t i4_h, HANDLE_T h_font, int32_t x0, int32_t y0,
                const char *ps_text);

#ifdef __cplusplus
}
#endif

#endif
