/* What the examples share, in the manner of LVGL's lv_examples.h: the
 * library started headless as a host starts it, a 1280 x 720 canvas on the
 * display's upper plane, an app thread of the widget manager (widgets are
 * made and keys are taken there), and the canvas written as a PNG picture.
 * Only installed headers and libraries are used. */
#ifndef TVMW_EXAMPLE_H
#define TVMW_EXAMPLE_H

#include <stddef.h>

#include "x_handle.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"

/* The font ex_start registers under EX_FONT (Debian's fonts-dejavu-core). */
#define EX_FONT      "ex_sans"
#define EX_FONT_FILE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

/* Checks the picture folder (the program's first argument, "." without
 * one), starts the OS layer, the debug output, the input manager and the
 * widget manager, opens the canvas and registers EX_FONT; 0, or -1
 * (printed). Without DFBARGS the display is the headless one of the
 * examples' build folder. */
int ex_start(int argc, char **argv);
HANDLE_T ex_canvas(void);

/* Runs pf_build on the app thread (registered with the widget manager, and
 * the active app from then on) and answers what it answered. */
int ex_run(int32_t (*pf_build)(void));

/* A key pressed and released through the input manager; returns once the
 * app has handed both to the widget manager. 0, or -1. */
int ex_key(uint32_t ui4_code);

/* Once the widget manager has painted what was asked, the canvas as
 * <dir>/<name>.png in the picture folder. */
int ex_png(const char *ps_name);

/* A font record for widgets: EX_FONT at ui1_size pixels. */
void ex_font(WGL_FONT_INFO_T *pt_font, uint8_t ui1_size);
/* A colour record with one colour for every state (0xAARRGGBB). */
void ex_colors(WGL_COLOR_INFO_T *pt_info, uint32_t ui4_argb);
GL_COLOR_T ex_argb(uint32_t ui4_argb);

/* The app's widgets go, the app leaves. */
void ex_stop(void);

/* A failed call ends the example with its name and answer. */
#define EX_CHECK(call)                               \
    do {                                             \
        const long ex_r_ = (long)(call);             \
        if (ex_r_ < 0) return ex_fail(#call, ex_r_); \
    } while (0)
int ex_fail(const char *ps_call, long l_result);

#endif
