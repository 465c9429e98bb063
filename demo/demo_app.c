/* The reference host's app thread (see demo_app.h). */
#include "demo/demo_app.h"

#include <stdio.h>
#include <string.h>

#include "gl_png.h"

#include "x_iom.h"
#include "x_msg_q.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_wgl.h"

typedef struct {
    uint32_t ui4_msg;
    uintptr_t z_p1;
    uintptr_t z_p2;
} DEMO_APP_EVT_T;

static HANDLE_T g_h_q = NULL_HANDLE;
static HANDLE_T g_h_done = NULL_HANDLE;  /* given after set-up and once per dispatched key down */
static HANDLE_T g_h_up = NULL_HANDLE;    /* given once per dispatched key up */
static HANDLE_T g_h_ended = NULL_HANDLE; /* given when the app has left */
static HANDLE_T g_h_thread = NULL_HANDLE;
static HANDLE_T g_h_app = NULL_HANDLE;
static DEMO_APP_SETUP_FCT_T g_pf_setup = NULL;
static int32_t g_i4_setup = -1;

/* Posted by demo_app_stop: the thread leaves. */
#define DEMO_APP_QUIT ((uint32_t)0)

static int32_t app_nfy(uint32_t ui4_msg, void *pv1, void *pv2) {
    DEMO_APP_EVT_T e;
    e.ui4_msg = ui4_msg;
    e.z_p1 = (uintptr_t)pv1;
    e.z_p2 = (uintptr_t)pv2;
    return x_msg_q_send(g_h_q, &e, sizeof e, 128) == OSR_OK ? 0 : -1;
}

static void app_main(void *pv_arg) {
    (void)pv_arg;
    g_i4_setup = x_wgl_register(app_nfy, &g_h_app);
    if (g_i4_setup == WGLR_OK) g_i4_setup = g_pf_setup();
    (void)x_sema_unlock(g_h_done); /* the starter reads g_i4_setup */
    for (;;) {
        DEMO_APP_EVT_T e;
        size_t z = sizeof e;
        uint16_t ui2_idx = 0;
        if (x_msg_q_receive(&ui2_idx, &e, &z, &g_h_q, 1, X_MSGQ_OPTION_WAIT) != OSR_OK) continue;
        if (e.ui4_msg == DEMO_APP_QUIT) break;
        (void)x_wgl_dispatch_event(e.ui4_msg, (void *)e.z_p1, (void *)e.z_p2); /* keys nobody takes go nowhere */
        if (e.ui4_msg == WGL_MSG_KEY_DOWN) (void)x_sema_unlock(g_h_done);
        if (e.ui4_msg == WGL_MSG_KEY_UP) (void)x_sema_unlock(g_h_up);
    }
    (void)x_wgl_destroy_app_widget(); /* the app's widgets go with it */
    if (g_h_app != NULL_HANDLE) (void)x_wgl_unregister(g_h_app);
    g_h_app = NULL_HANDLE;
    (void)x_sema_unlock(g_h_ended);
}

static void release_objects(void) {
    if (g_h_q != NULL_HANDLE) (void)x_msg_q_delete(g_h_q); /* ours */
    if (g_h_done != NULL_HANDLE) (void)x_sema_delete(g_h_done);
    if (g_h_up != NULL_HANDLE) (void)x_sema_delete(g_h_up);
    if (g_h_ended != NULL_HANDLE) (void)x_sema_delete(g_h_ended);
    g_h_q = g_h_done = g_h_up = g_h_ended = g_h_thread = NULL_HANDLE;
}

/* The app thread. The previous app's thread has said it left
 * (demo_app_stop) but may still be ending, its name still taken: on a loaded
 * machine the name comes free a moment later, so a taken name is tried again
 * for a bounded time. */
static int32_t create_thread(void) {
    uint32_t ui4_waited = 0;
    for (;;) {
        const int32_t rc = x_thread_create(&g_h_thread, "demoapp", 65536, 128, app_main, 0, NULL);
        if (rc != OSR_EXIST || ui4_waited >= 5000) return rc;
        x_thread_delay(5);
        ui4_waited += 5;
    }
}

int32_t demo_app_start(DEMO_APP_SETUP_FCT_T pf_setup) {
    if (pf_setup == NULL || g_h_thread != NULL_HANDLE) return -1;
    g_pf_setup = pf_setup;
    g_i4_setup = -1;
    if (x_msg_q_create(&g_h_q, "demoapp_q", sizeof(DEMO_APP_EVT_T), 64) != OSR_OK ||
        x_sema_create(&g_h_done, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) != OSR_OK ||
        x_sema_create(&g_h_up, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) != OSR_OK ||
        x_sema_create(&g_h_ended, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) != OSR_OK || create_thread() != OSR_OK) {
        release_objects();
        return -1;
    }
    /* A bound for an app that never comes up; an emulated set on a loaded
     * machine takes seconds to make its widgets. */
    if (x_sema_lock_timeout(g_h_done, 20000) != OSR_OK) return -1;     /* left running: stop ends it */
    if (g_i4_setup == WGLR_OK) (void)x_wgl_set_active_app(g_h_thread); /* a registered thread is accepted */
    return g_i4_setup;
}

int32_t demo_app_press(uint32_t ui4_key, uint32_t ui4_ms) {
    if (g_h_thread == NULL_HANDLE) return -1;
    (void)x_iom_send_evt_single(ui4_key, TRUE); /* a lost key shows as the time-out below */
    return x_sema_lock_timeout(g_h_done, ui4_ms) == OSR_OK ? 0 : -1;
}

void demo_app_release(uint32_t ui4_key) {
    (void)x_iom_send_evt_single(ui4_key, FALSE); /* a lost release changes nothing on the screen */
}

int32_t demo_app_release_wait(uint32_t ui4_key, uint32_t ui4_ms) {
    if (g_h_thread == NULL_HANDLE) return -1;
    (void)x_iom_send_evt_single(ui4_key, FALSE); /* a lost release shows as the time-out below */
    return x_sema_lock_timeout(g_h_up, ui4_ms) == OSR_OK ? 0 : -1;
}

void demo_app_stop(void) {
    if (g_h_thread == NULL_HANDLE) return;
    DEMO_APP_EVT_T e = {DEMO_APP_QUIT, 0, 0};
    /* Without the message, or when the app does not leave in time, its
     * objects stay: the thread may still use them. */
    if (x_msg_q_send(g_h_q, &e, sizeof e, 0) != OSR_OK || x_sema_lock_timeout(g_h_ended, 5000) != OSR_OK) return;
    release_objects();
}

int32_t demo_app_slide_in(HANDLE_T h_widget, int32_t i4_x, int32_t i4_y, uint16_t ui2_from, uint16_t ui2_frames,
                          uint16_t ui2_frame_ms, WGL_ANIM_ACTION_T *pt_act, WGL_ANIM_TIMING_T *pt_tm) {
    const uintptr_t x = (uintptr_t)(uint16_t)i4_x, y = (uintptr_t)(uint16_t)i4_y;
    WGL_ANIM_MAP_T t_map;
    memset(pt_act, 0, sizeof *pt_act);
    memset(pt_tm, 0, sizeof *pt_tm);
    pt_act->i2_type = (int16_t)WGL_ANIM_TYPE_MOVE;
    pt_act->az_value[0] = (x + ui2_from) | (y << 16);
    pt_act->az_value[1] = x | (y << 16);
    pt_tm->ui2_type = WGL_ANIM_TYPE_MOVE;
    pt_tm->ui2_frames = ui2_frames;
    pt_tm->ui2_frame_ms = ui2_frame_ms;
    memset(&t_map, 0, sizeof t_map);
    t_map.ui1_action = 1; /* focus gained */
    t_map.ui4_mode = WGL_ANIM_MODE_TICKED;
    t_map.t_data.ui4_flags = WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_TIMING;
    t_map.t_data.ui2_count = 1;
    t_map.t_data.pt_actions = pt_act;
    t_map.t_data.pt_timings = pt_tm;
    return x_wgl_set_animation_map(h_widget, 1, &t_map);
}

int demo_app_canvas_png(HANDLE_T h_canvas, const char *ps_dir, const char *ps_name, uint32_t ui4_ms) {
    HANDLE_T h_src = NULL_HANDLE;
    char path[512];
    if (wgl_wm_sync(ui4_ms) != WGLR_OK || wgl_canvas_shown_surface(h_canvas, &h_src) != WGLR_OK) return -1;
    (void)snprintf(path, sizeof path, "%s/%s.png", ps_dir, ps_name);
    return gl_png_write_surface(h_src, NULL_HANDLE, path) == GL_PNG_OK ? 0 : -1;
}

int32_t demo_app_palette_canvas(HANDLE_T h_screen, HANDLE_T h_palette, GL_COLOR_T t_clr, HANDLE_T *ph_canvas) {
    static HANDLE_T h_canvas = NULL_HANDLE; /* canvases live for the process */
    WGL_CANVAS_CLR_CFG_T ccfg;
    int32_t r;
    if (ph_canvas == NULL) return WGLR_INV_ARG;
    if (h_canvas == NULL_HANDLE) {
        HANDLE_T h_plane = NULL_HANDLE;
        WGL_CANVAS_CFG_T cfg;
        memset(&cfg, 0, sizeof cfg);
        cfg.ui4_mask = WGL_CANVAS_CFG_COLORMODE | WGL_CANVAS_CFG_PALETTE | WGL_CANVAS_CFG_COLOR;
        cfg.e_clr_mode = GL_COLORMODE_ARGB_CLUT8;
        cfg.h_palette = h_palette;
        cfg.t_clr = t_clr;
        r = x_gl_plane_open(h_screen, 0, &h_plane);
        if (r != GLR_OK) return r;
        r = x_wgl_get_canvas_ex(h_plane, &cfg, &h_canvas); /* the plane stays open with its canvas */
        if (r != WGLR_OK) return r;
    }
    memset(&ccfg, 0, sizeof ccfg);
    ccfg.ui4_mask = WGL_CANVAS_CLR_CFG_PALETTE | WGL_CANVAS_CLR_CFG_COLOR;
    ccfg.t_clr = t_clr;
    ccfg.h_palette = h_palette;
    r = x_wgl_set_canvas_color(h_canvas, &ccfg);
    if (r == WGLR_OK) *ph_canvas = h_canvas;
    return r;
}
