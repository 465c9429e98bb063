/* The progress bar and ticker family's pictures, a row of the widget
 * picture table. The sheets are painted content by content into a surface
 * the caller owns, so that the tests compare the very same sheets with
 * their goldens. */
#ifndef TVMW_DEMO_PG_PICTURE_H
#define TVMW_DEMO_PG_PICTURE_H

#include <stdint.h>

#include "x_gl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bars' sheet: the four fill styles (level bar, blocks, point, cursor)
 * each horizontal, bottom-up and top-down, with three levels and the value,
 * minimum and maximum texts, then a row in image mode. */
#define DEMO_PG_SHEET_W 404
#define DEMO_PG_SHEET_H 662

/* The ticker's sheet: ten frames of a repeating ticker eight steps apart,
 * then five of a one-pass ticker two steps apart up to its end, one frame
 * a row. */
#define DEMO_TICKER_FRAME_W 240
#define DEMO_TICKER_FRAME_H 50
#define DEMO_TICKER_FRAMES  15

/* Paint the sheets into an ARGB8888 surface of at least their size, the
 * progress bar and ticker types registered and "fnt_Default" holding the
 * font; 0 on success. */
int32_t demo_pg_sheet_paint(HANDLE_T h_surface);
int32_t demo_ticker_sheet_paint(HANDLE_T h_surface);

/* The key script: a bar (0..100, three levels, its value shown) focused on
 * the canvas, the increase key held for seven presses (no release between
 * them): 1, 2, 3, 6, 9, 12, 18 as they accelerate. The pictures are the
 * bar's area. */
#define DEMO_PG_KEYS_X 40
#define DEMO_PG_KEYS_Y 120
#define DEMO_PG_KEYS_W 320
#define DEMO_PG_KEYS_H 40
extern const uint32_t g_aui4_demo_pg_keys[];
extern const uint32_t g_ui4_demo_pg_key_count;
/* In the app's thread: the bar on h_canvas, shown, focused, painted; its
 * handle in *ph_bar. 0 on success. */
int32_t demo_pg_keys_setup(HANDLE_T h_canvas, HANDLE_T *ph_bar);
/* A new ARGB8888 surface of the area as the canvas shows it now (the caller
 * frees it); 0 on success. */
int32_t demo_pg_keys_snap(HANDLE_T h_canvas, HANDLE_T *ph_surface);
/* The reference host: runs the script in an app of its own and writes
 * wgl-progress-key-00.png (before the first key) to -07.png; 0 on success. */
int demo_pg_keys_write(const char *ps_dir);

/* wgl-progress.png, wgl-ticker.png and wgl-ticker-00..14.png (its frames)
 * in ps_dir; 0 on success. The tests keep the sheets as the goldens
 * wgl-progress.png and wgl-ticker-frames.png. */
int demo_pg_pictures_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
