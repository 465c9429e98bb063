/* The grid browser's pictures (mbw_picture.h): the reference host's browser
 * (mbw_host.c) on the canvas of plane 1, its scripted keys pressed through
 * the input manager, one picture per key. */
#include "demo/mbw_picture.h"

#include <stdio.h>

#include "demo/demo_app.h"
#include "demo/mbw_host.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_frame.h"
#include "x_wgl_icon.h"
#include "x_wgl_text.h"
#include "x_wgl_mbw.h"

#define MBW_WAIT_MS 5000

static HANDLE_T g_h_mbw_canvas = NULL_HANDLE;
static HANDLE_T g_h_browser = NULL_HANDLE;
static uint32_t g_ui4_style = 0;

/* The browser dressed as a media browser: posters, and titles in the
 * host's default font. */
static int32_t mbw_setup(void) { return demo_mbw_host_setup(g_h_mbw_canvas, g_ui4_style, "fnt_Default", &g_h_browser); }

/* The canvas after every key and repaint, as a picture. */
static int mbw_shot(const char *ps_dir, const char *ps_name) {
    return demo_app_canvas_png(g_h_mbw_canvas, ps_dir, ps_name, MBW_WAIT_MS);
}

/* A key pressed and released through the input manager; the focused
 * browser takes it. */
static int mbw_key(uint32_t ui4_key) {
    if (demo_app_press(ui4_key, MBW_WAIT_MS) != 0) return -1;
    return demo_app_release_wait(ui4_key, MBW_WAIT_MS) == 0 ? 0 : -1;
}

/* One run: the keys in order, a picture after each; names[k] names the
 * picture after key k (NULL: mbw-key-NN). */
static int mbw_run(const char *ps_dir, uint32_t ui4_style, const uint32_t *pui4_keys, const char *const *names,
                   uint32_t ui4_n, uint32_t *pui4_shot) {
    char name[32];
    uint32_t k;
    int rc;
    g_ui4_style = ui4_style;
    if (demo_app_start(mbw_setup) != WGLR_OK) {
        demo_app_stop();
        return -1;
    }
    rc = 0;
    for (k = 0; k < ui4_n && rc == 0; ++k) {
        rc = mbw_key(pui4_keys[k]);
        (void)snprintf(name, sizeof name, "mbw-key-%02u", (unsigned)++*pui4_shot);
        if (rc == 0) rc = mbw_shot(ps_dir, name);
        if (rc == 0 && names[k] != NULL) rc = mbw_shot(ps_dir, names[k]);
    }
    if (x_wgl_mbw_destroy(g_h_browser) != WGLR_OK) rc = -1;
    demo_app_stop();
    (void)wgl_wm_sync(MBW_WAIT_MS);
    return rc;
}

int demo_mbw_pictures_write(const char *ps_dir) {
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE;
    uint32_t shot = 0;
    int rc;
    int32_t r = x_wgl_mbw_init();
    if (r != WGLR_OK && r != WGLR_INV_ARG) return -1; /* -1: registered already */
    (void)x_wgl_frame_init(3);                        /* -1 once registered */
    (void)x_wgl_icon_init(3);
    (void)x_wgl_text_init(3);
    if (x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK) return -1;
    if (x_gl_plane_open(h_screen, 1, &h_plane) != GLR_OK || x_wgl_get_canvas(h_plane, &g_h_mbw_canvas) != WGLR_OK)
        return -1; /* the screen and plane stay open: the canvas lives on for the process */
    rc = mbw_run(ps_dir, 0, g_aui4_demo_mbw_rows_keys, g_aps_demo_mbw_rows_names, DEMO_MBW_ROWS_KEYS, &shot);
    if (rc == 0) {
        rc = mbw_run(ps_dir, WGL_STL_MBW_ORDER_BY_COL, g_aui4_demo_mbw_cols_keys, g_aps_demo_mbw_cols_names,
                     DEMO_MBW_COLS_KEYS, &shot);
    }
    demo_mbw_host_release();
    return rc;
}
