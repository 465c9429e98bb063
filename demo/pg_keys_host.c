/* The reference host's run of the progress bar's key script (pg_picture.h):
 * the presses go through the input manager to an app of the host's own, and
 * a picture of the bar is written after each. */
#include <stdio.h>

#include "demo/demo_app.h"
#include "demo/pg_picture.h"
#include "gl_png.h"
#include "x_wgl.h"
#include "x_wgl_pg.h"

#define PG_KEY_WAIT_MS 5000
static HANDLE_T g_h_pg_keys_canvas = NULL_HANDLE;

static int32_t pg_keys_setup(void) { return demo_pg_keys_setup(g_h_pg_keys_canvas, NULL); }

/* The area after the key has been dispatched and every queued repaint
 * painted. */
static int pg_key_frame(const char *ps_dir, uint32_t ui4_frame) {
    HANDLE_T s = NULL_HANDLE;
    char path[512];
    int rc;
    if (wgl_wm_sync(PG_KEY_WAIT_MS) != WGLR_OK || demo_pg_keys_snap(g_h_pg_keys_canvas, &s) != 0) return -1;
    (void)snprintf(path, sizeof path, "%s/wgl-progress-key-%02u.png", ps_dir, (unsigned)ui4_frame);
    rc = gl_png_write_surface(s, NULL_HANDLE, path) == GL_PNG_OK ? 0 : -1;
    (void)x_gl_obj_free(s); /* ours */
    return rc;
}

int demo_pg_keys_write(const char *ps_dir) {
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE;
    uint32_t i;
    int rc;
    if (x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK) return -1;
    if (x_gl_plane_open(h_screen, 1, &h_plane) != GLR_OK || x_wgl_get_canvas(h_plane, &g_h_pg_keys_canvas) != WGLR_OK)
        return -1;          /* the screen and plane stay open: the canvas lives on for the process */
    (void)x_wgl_pg_init(3); /* -1 once registered */
    rc = demo_app_start(pg_keys_setup) == WGLR_OK ? 0 : -1;
    if (rc == 0) rc = pg_key_frame(ps_dir, 0);
    /* The key held: presses each within the acceleration window of the one
     * before (a release would start the count again), let go at the end. */
    for (i = 0; i < g_ui4_demo_pg_key_count && rc == 0; ++i) {
        rc = demo_app_press(g_aui4_demo_pg_keys[i], PG_KEY_WAIT_MS);
        if (rc == 0) rc = pg_key_frame(ps_dir, i + 1);
    }
    if (rc == 0) rc = demo_app_release_wait(g_aui4_demo_pg_keys[0], PG_KEY_WAIT_MS);
    demo_app_stop();
    (void)wgl_wm_sync(PG_KEY_WAIT_MS); /* the bar's removal painted */
    return rc;
}
