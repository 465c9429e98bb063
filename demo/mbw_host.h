/* The grid browser's reference host, shared by the reference host's
 * pictures and the browser's golden tests: the same browser, items and
 * key scripts make the same pictures. */
#ifndef TVMW_DEMO_MBW_HOST_H
#define TVMW_DEMO_MBW_HOST_H

#include "x_handle.h"
#include "x_wgl_mbw.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keys of the host's map: right, and page forward. */
#define DEMO_MBW_KEY_RIGHT    ((uint32_t)0x3F001)
#define DEMO_MBW_KEY_PAGE_FWD ((uint32_t)0x7F001)

/* The scripts: row order (a right key, then three page keys) and column
 * order (one page key); a key's name is the picture after it (NULL: a
 * picture of its own number only). */
#define DEMO_MBW_ROWS_KEYS 4
#define DEMO_MBW_COLS_KEYS 1
extern const uint32_t g_aui4_demo_mbw_rows_keys[DEMO_MBW_ROWS_KEYS];
extern const char *const g_aps_demo_mbw_rows_names[DEMO_MBW_ROWS_KEYS];
extern const uint32_t g_aui4_demo_mbw_cols_keys[DEMO_MBW_COLS_KEYS];
extern const char *const g_aps_demo_mbw_cols_names[DEMO_MBW_COLS_KEYS];

/* On the app's thread: the browser over h_canvas in ui4_style (0 or
 * WGL_STL_MBW_ORDER_BY_COL), its 30 items loaded with item 0 highlighted,
 * shown, focused and painted. One browser at a time. ps_title_font NULL:
 * each item a tile of its colour (the golden tests' browser); else each
 * item its poster with its title under it in that font (the host's
 * pictures; the icon and text types must be registered). */
int32_t demo_mbw_host_setup(HANDLE_T h_canvas, uint32_t ui4_style, const char *ps_title_font, HANDLE_T *ph_browser);

/* Frees the posters' image templates (after the browsers that show them). */
void demo_mbw_host_release(void);

#ifdef __cplusplus
}
#endif

#endif
