/* The reference host's border gallery: one widget per border type and one
 * with the animation content on a 1280 x 720 canvas, the focus moved by
 * arrow keys. */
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

/* Makes the widgets' borders and contents, their templates and fonts (the
 * font "fnt_Default" must be registered); 0 on success. */
int demo_gallery_open(void);
/* Paints every widget onto a DEMO_GALLERY_W x DEMO_GALLERY_H ARGB8888
 * surface, widget ui4_focus focused; 0 on success. */
int demo_gallery_paint(HANDLE_T h_surf, uint32_t ui4_focus);
/* The widget that has the focus after an arrow key (a key off the grid
 * keeps it where it is). */
uint32_t demo_gallery_move(uint32_t ui4_focus, uint32_t ui4_key);
void demo_gallery_close(void);

/* Writes <ps_dir>/wgl-gallery.png, then one wgl-gallery-NN.png per key of
 * the script; 0 on success. */
int demo_gallery_write(const char *ps_dir);

/* Writes <ps_dir>/wgl-text.png: labels on nine-part backgrounds and system
 * colours in DejaVu Sans ("fnt_Default"), an Arabic line in visual order;
 * 0 on success. */
int demo_wgl_text_picture_write(const char *ps_dir);

/* Both of the above; 0 when both were written. */
int demo_wgl_pictures_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
