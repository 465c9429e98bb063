/* The teletext widget's pictures (ttx_picture.h). Each scene's widget is
 * made by an app of the host, fed its page by reference and written after
 * "ttx_thread" and "wm_thread" have served it. The flash phases are taken
 * one tick apart: "ttx_thread" is held while the tick timer (160 ms, armed
 * again by each tick) queues the next tick, then let go for that tick
 * alone. */
#include "demo/ttx_picture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "demo/demo_app.h"
#include "demo/ttx_font.h"
#include "demo/ttx_host.h"
#include "gl_png.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_thread.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_ttx.h"

#define TTX_WAIT_MS 5000
#define TTX_FONT    "ttx_host"

static HANDLE_T g_h_ttx_canvas = NULL_HANDLE;
static HANDLE_T g_h_ttx_widget = NULL_HANDLE;
static uint32_t g_ui4_scene = 0;

/* The app's thread: the scene's widget made at the place its layout asks
 * for. */
static int32_t ttx_setup(void) {
    WGL_TTX_CREATE_INFO_T ci;
    GL_RECT_T rc;
    demo_ttx_host_create_info(g_ui4_scene, &ci, &rc);
    return x_wgl_create_widget(g_h_ttx_canvas, WGL_WIDGET_TYPE_TTX, WGL_CONTENT_TTX_DEF, WGL_BORDER_NULL, &rc, NULL,
                               255, (uintptr_t)&ci, NULL, &g_h_ttx_widget);
}

static int ttx_settled(void) {
    return wgl_ttx_core_sync(TTX_WAIT_MS) == 0 && wgl_wm_sync(TTX_WAIT_MS) == WGLR_OK ? 0 : -1;
}

static int ttx_shot(const char *ps_dir, const char *ps_name) {
    HANDLE_T h_src = NULL_HANDLE, h_out = NULL_HANDLE;
    char path[512];
    int rc;
    if (wgl_wm_sync(TTX_WAIT_MS) != WGLR_OK || wgl_canvas_shown_surface(g_h_ttx_canvas, &h_src) != WGLR_OK) return -1;
    (void)snprintf(path, sizeof path, "%s/%s.png", ps_dir, ps_name);
    if (demo_ttx_host_picture(g_ui4_scene, h_src, &h_out) != GLR_OK) return -1;
    rc = gl_png_write_surface(h_out, NULL_HANDLE, path) == GL_PNG_OK ? 0 : -1;
    (void)x_gl_obj_free(h_out); /* ours */
    return rc;
}

/* The canvas's pixels as 8-bit RGBA rows (malloc'd; NULL if unread). */
static uint8_t *ttx_pixels(void) {
    HANDLE_T h_src = NULL_HANDLE;
    uint32_t w = 0, h = 0;
    uint8_t *pui1 = NULL;
    if (wgl_wm_sync(TTX_WAIT_MS) != WGLR_OK || wgl_canvas_shown_surface(g_h_ttx_canvas, &h_src) != WGLR_OK ||
        gl_png_read_surface(h_src, NULL_HANDLE, &w, &h, &pui1) != GL_PNG_OK)
        return NULL;
    return pui1;
}

/* One tick: "ttx_thread" let go until it has served its queue, held again,
 * until the canvas changes (each phase differs from the one before). A
 * tick is served only while the thread is let go, and the next is armed
 * 160 ms after it: one change is one tick. */
static int ttx_one_tick(const uint8_t *pui1_before, size_t z_bytes) {
    uint32_t tries;
    for (tries = 0; tries < 100; ++tries) {
        uint8_t *now;
        int changed;
        (void)x_thread_delay(40);
        (void)wgl_ttx_core_pause(FALSE);
        if (wgl_ttx_core_sync(TTX_WAIT_MS) != 0) return -1;
        (void)wgl_ttx_core_pause(TRUE);
        now = ttx_pixels();
        if (now == NULL) return -1;
        changed = memcmp(now, pui1_before, z_bytes) != 0;
        free(now);
        if (changed) return 0;
    }
    return -1;
}

/* The flash page's six phases: the first as the registering paint left
 * it, then one per tick. */
static int ttx_flash_shots(const char *ps_dir) {
    char name[32];
    uint32_t k;
    int rc = 0;
    if (wgl_ttx_core_sync(TTX_WAIT_MS) != 0) return -1;
    (void)wgl_ttx_core_pause(TRUE);
    for (k = 0; k < DEMO_TTX_FLASH_PHASES && rc == 0; ++k) {
        if (k != 0) {
            uint8_t *before = ttx_pixels();
            rc = before != NULL ? ttx_one_tick(before, (size_t)1280 * 720 * 4) : -1;
            free(before);
        }
        (void)snprintf(name, sizeof name, "%s-%u", g_aps_demo_ttx_names[DEMO_TTX_FLASH], (unsigned)k);
        if (rc == 0) rc = ttx_shot(ps_dir, name);
    }
    (void)wgl_ttx_core_pause(FALSE);
    return rc;
}

static int ttx_run(const char *ps_dir, uint32_t ui4_scene) {
    int rc;
    g_ui4_scene = ui4_scene;
    if (demo_app_start(ttx_setup) != WGLR_OK) {
        demo_app_stop();
        return -1;
    }
    rc = demo_ttx_host_scene(g_h_ttx_widget, ui4_scene) == 0 ? 0 : -1;
    if (rc == 0 && ui4_scene == DEMO_TTX_FLASH) {
        rc = ttx_flash_shots(ps_dir);
    } else if (rc == 0) {
        rc = ttx_settled();
        if (rc == 0) rc = ttx_shot(ps_dir, g_aps_demo_ttx_names[ui4_scene]);
    }
    demo_app_stop(); /* the widget goes with the app and hands its page back */
    if (ttx_settled() != 0) rc = -1;
    return rc;
}

int demo_ttx_write(const char *ps_dir, const char *ps_font) {
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE;
    WGL_TTX_INIT_T init;
    WGL_CANVAS_CLR_CFG_T clr;
    uint32_t k;
    int rc = 0;
    if (demo_ttx_font_add(TTX_FONT, ps_font) != FER_OK) return -1;
    memset(&init, 0, sizeof init);
    init.ui2_font_set_count = 1;
    init.pt_font_sets = demo_ttx_host_font_set(TTX_FONT);
    if (x_wgl_ttx_init(&init) != 0) return -1;
    if (x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK) return -1;
    if (x_gl_plane_open(h_screen, 1, &h_plane) != GLR_OK || x_wgl_get_canvas(h_plane, &g_h_ttx_canvas) != WGLR_OK)
        return -1; /* the screen and plane stay open: the canvas lives on for the process */
    /* The on-screen-display plane over the video: clear where the widget
     * draws nothing, as the golden tests' canvas is; the host's colour
     * comes back afterwards. */
    memset(&clr, 0, sizeof clr);
    clr.ui4_mask = WGL_CANVAS_CLR_CFG_COLOR;
    if (x_wgl_set_canvas_color(g_h_ttx_canvas, &clr) != WGLR_OK) return -1;
    for (k = 0; k < DEMO_TTX_SCENES && rc == 0; ++k) rc = ttx_run(ps_dir, k);
    clr.t_clr.a = 0xFF;
    clr.t_clr.u1.r = 0x0C;
    clr.t_clr.u2.g = 0x10;
    clr.t_clr.u3.b = 0x18;
    if (x_wgl_set_canvas_color(g_h_ttx_canvas, &clr) != WGLR_OK) rc = -1;
    if (rc == 0 && demo_ttx_host_pages_out() != 0) rc = -1; /* a page not handed back */
    demo_ttx_host_free();
    return rc;
}
