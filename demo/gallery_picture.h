/* The reference host's border gallery: an app with one widget per border
 * type and one with the animation content on a 1280 x 720 canvas, the focus
 * moved by arrow keys injected through the input manager. */
#ifndef TVMW_DEMO_GALLERY_PICTURE_H
#define TVMW_DEMO_GALLERY_PICTURE_H

#include <stdint.h>

#include "u_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DEMO_GALLERY_W       1280
#define DEMO_GALLERY_H       720
#define DEMO_GALLERY_WIDGETS 10 /* five columns, two rows */

/* The arrow keys of the script, in order (BTN_CURSOR_*). */
extern const uint32_t g_aui4_demo_gallery_keys[];
extern const uint32_t g_ui4_demo_gallery_key_count;

/* Called with frame 0 once the gallery is shown, then with frame n after
 * key n, when the focus animation has ended and the canvas is painted;
 * ui4_focus is the focused widget (row by row from 0). Answers 0 to go on. */
typedef int (*DEMO_GALLERY_FRAME_FCT_T)(void *pv_tag, uint32_t ui4_frame, uint32_t ui4_focus);

/* Runs the gallery app on a canvas of at least 1280 x 720 (the widget
 * manager started, the font "fnt_Default" registered, no other app active)
 * through its key script, then removes it; 0 when every frame was shown. */
int demo_gallery_run(HANDLE_T h_canvas, DEMO_GALLERY_FRAME_FCT_T pf_frame, void *pv_tag);

/* On plane 1's canvas: writes <ps_dir>/wgl-gallery.png, then one
 * wgl-gallery-NN.png per key of the script; 0 on success. */
int demo_gallery_write(const char *ps_dir);

/* Writes <ps_dir>/wgl-text.png: labels on nine-part backgrounds and system
 * colours in DejaVu Sans ("fnt_Default"), an Arabic line in visual order;
 * 0 on success. */
int demo_wgl_text_picture_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
