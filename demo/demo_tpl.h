/* Solid image templates and the sheets' font for the reference host's
 * pictures (and the tests that paint the same pictures). */
#ifndef TVMW_DEMO_DEMO_TPL_H
#define TVMW_DEMO_DEMO_TPL_H

#include <stdint.h>

#include "x_gl.h"
#include "x_wgl_font.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A solid w x h template of one colour, 0xAARRGGBB (NULL_HANDLE when it
 * cannot be made); the caller destroys it with x_wgl_img_tpl_destroy. */
HANDLE_T demo_solid_tpl(uint32_t w, uint32_t h, uint32_t argb);

/* "fnt_Default" at ui1_size pixels, regular, Unicode: the host and the
 * tests size the named sizes differently, a sheet's own size is the same
 * in both. */
void demo_sheet_font(WGL_FONT_INFO_T *pt, uint8_t ui1_size);

#ifdef __cplusplus
}
#endif

#endif
