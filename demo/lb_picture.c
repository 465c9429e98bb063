/* The list box's pictures (lb_picture.h): the reference host's lists
 * (lb_host.c) on the canvas of plane 1, the script's keys pressed through
 * the input manager, a picture of the list box after each. */
#include "demo/lb_picture.h"

#include <stdio.h>

#include "demo/demo_app.h"
#include "demo/lb_host.h"
#include "gl_png.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_lb.h"

#define LB_WAIT_MS 5000

static HANDLE_T g_h_lb_canvas = NULL_HANDLE;
static HANDLE_T g_h_lb = NULL_HANDLE;

static int32_t lb_setup(void) { return demo_lb_host_setup(g_h_lb_canvas, &g_h_lb); }
static int32_t lb_setup_empty(void) { return demo_lb_host_setup_empty(g_h_lb_canvas, &g_h_lb); }

/* The list box's rectangle of the canvas, once everything is painted. */
static int lb_shot(const char *ps_dir, const char *ps_name) {
    GL_SURFACE_DESC_T d = {DEMO_LB_WIDTH, DEMO_LB_HEIGHT, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T h_src = NULL_HANDLE, h_part = NULL_HANDLE;
    char path[512];
    int rc = -1;
    if (wgl_wm_sync(LB_WAIT_MS) != WGLR_OK || wgl_canvas_shown_surface(g_h_lb_canvas, &h_src) != WGLR_OK) return -1;
    if (x_gl_surface_create(&d, &h_part) != GLR_OK) return -1;
    (void)snprintf(path, sizeof path, "%s/%s.png", ps_dir, ps_name);
    if (x_gl_surface_blt(h_part, h_src, 0, 0, DEMO_LB_LEFT, DEMO_LB_TOP, DEMO_LB_WIDTH, DEMO_LB_HEIGHT, 255, 1) ==
            GLR_OK &&
        gl_png_write_surface(h_part, NULL_HANDLE, path) == GL_PNG_OK)
        rc = 0;
    (void)x_gl_obj_free(h_part); /* ours */
    return rc;
}

static int lb_key(uint32_t ui4_key) {
    if (demo_app_press(ui4_key, LB_WAIT_MS) != 0) return -1;
    return demo_app_release_wait(ui4_key, LB_WAIT_MS) == 0 ? 0 : -1;
}

/* One list: set up, pictured, the keys with a picture after each (none
 * for the empty list), destroyed. */
static int lb_run(const char *ps_dir, DEMO_APP_SETUP_FCT_T pf_setup, const char *ps_first, uint32_t ui4_keys) {
    char name[32];
    uint32_t k;
    int rc;
    if (demo_app_start(pf_setup) != WGLR_OK) {
        demo_app_stop();
        return -1;
    }
    rc = lb_shot(ps_dir, ps_first);
    for (k = 0; k < ui4_keys && rc == 0; ++k) {
        rc = lb_key(g_aui4_demo_lb_keys[k]);
        (void)snprintf(name, sizeof name, "lb-host-%02u", (unsigned)(k + 1));
        if (rc == 0) rc = lb_shot(ps_dir, name);
    }
    if (x_wgl_destroy_widget(g_h_lb) != WGLR_OK) rc = -1;
    demo_app_stop();
    (void)wgl_wm_sync(LB_WAIT_MS);
    demo_lb_host_release();
    return rc;
}

int demo_lb_pictures_write(const char *ps_dir) {
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE;
    int32_t r = x_wgl_listbox_init(3);
    if (r != WGLR_OK && r != WGLR_INV_ARG) return -1; /* -1: registered already */
    (void)x_wgl_bdr_uniform_init();                   /* -1 once registered */
    if (x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK) return -1;
    if (x_gl_plane_open(h_screen, 1, &h_plane) != GLR_OK || x_wgl_get_canvas(h_plane, &g_h_lb_canvas) != WGLR_OK)
        return -1; /* the screen and plane stay open: the canvas lives on for the process */
    if (lb_run(ps_dir, lb_setup, "lb-host-00", DEMO_LB_KEYS) != 0) return -1;
    return lb_run(ps_dir, lb_setup_empty, "lb-host-empty", 0);
}
