/* The caption widget's pictures (cc_picture.h). The host's decoder thread
 * (here the host's main thread) posts caption commands; "cccore_thread" runs
 * them and repaints; the canvas is copied once a caption has reached the
 * plane and written at the end, so that the copies are taken in the shown
 * phase of the flashing text (its first change comes 600 ms after it
 * appears). */
#include "demo/cc_picture.h"

#include <stdio.h>
#include <string.h>

#include "demo/cc_608.h"
#include "demo/cc_host.h"
#include "demo/demo_app.h"
#include "gl_png.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_cc.h"
#include "x_wgl_test.h"

#define CC_WAIT_MS     5000
#define CC_PARENT_TYPE ((HANDLE_TYPE_T)978)
#define CC_W           1280
#define CC_H           720
#define CC_SHOTS       (DEMO_CC_ROLLUP_CAPTIONS + 2)
#define CC_TRACE_MAX   WGL_TEST_TRACE_RING

static HANDLE_T g_h_canvas = NULL_HANDLE;
static HANDLE_T g_h_parent = NULL_HANDLE;
static HANDLE_T g_ah_win[4]; /* two for EIA-608, two for CEA-708 */
static WGL_TEST_TRACE_T g_at_trace[CC_TRACE_MAX];

/* The captions' parent: the whole canvas, drawing nothing (the
 * notifications of the caption queue come to it and are not needed). */
static int32_t parent_create(void **ppv, const WGL_CREATE_INFO_T *pt) {
    static int i_one;
    (void)pt;
    *ppv = &i_one;
    return WGLR_OK;
}
static int32_t parent_destroy(void *pv) {
    (void)pv;
    return WGLR_OK;
}
static int32_t parent_proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2) {
    (void)h;
    (void)ui4_msg;
    (void)pv1;
    (void)pv2;
    return 0;
}
static const WGL_WIDGET_INTF_T k_parent_intf = {parent_create, parent_destroy, parent_proc, 0};

/* The app's thread: the parent, shown, and four hidden caption windows. */
static int32_t cc_setup(void) {
    const GL_RECT_T whole = {0, 0, CC_W, CC_H}, small = {0, 0, 64, 32};
    WGL_CC_CREATE_INFO_T ci;
    int32_t r;
    int i;
    r = x_wgl_create_widget(g_h_canvas, CC_PARENT_TYPE, 0, 0, &whole, NULL, 255, 0, NULL, &g_h_parent);
    if (r == WGLR_OK) r = x_wgl_show(g_h_parent, 0);
    for (i = 0; i < 4 && r == WGLR_OK; ++i) {
        demo_cc_create_info(&ci, i < 2 ? WGL_CC_STD_EIA608 : WGL_CC_STD_CEA708);
        r = x_wgl_create_widget(g_h_parent, WGL_WIDGET_TYPE_CC, WGL_CONTENT_TYPE_CC_DEF, 0, &small, NULL, 255,
                                (uintptr_t)&ci, NULL, &g_ah_win[i]);
    }
    return r;
}

static int cc_settle(void) { return wgl_cccore_sync(CC_WAIT_MS) == 0 && wgl_wm_sync(CC_WAIT_MS) == WGLR_OK ? 0 : -1; }

/* The time from the mark to the last copy onto the plane after it, in ms;
 * negative when there was none. */
static double cc_latency_ms(uint32_t ui4_tag) {
    const uint32_t n = x_wgl_test_trace_get(g_at_trace, CC_TRACE_MAX);
    uint64_t t0 = 0, t1 = 0;
    uint32_t i;
    int b_marked = 0;
    for (i = 0; i < n; ++i) {
        if (g_at_trace[i].ui4_point == WGL_TRACE_INJECTED && g_at_trace[i].ui4_arg == ui4_tag) {
            b_marked = 1;
            t0 = g_at_trace[i].ui8_ns;
        } else if (b_marked && g_at_trace[i].ui4_point == WGL_TRACE_COPY_DONE) {
            t1 = g_at_trace[i].ui8_ns;
        }
    }
    return b_marked && t1 >= t0 && t1 != 0 ? (double)(t1 - t0) / 1e6 : -1.0;
}

/* A caption through the decoder: every step but the last, the mark, the
 * last (the pair that completes the caption), then until it is on the
 * plane. */
static int cc_caption(DEMO_CC608_T *pt_cc, const DEMO_CC608_CAPTION_T *pt_cap, uint32_t ui4_tag, const char *ps_name) {
    DEMO_CC608_CAPTION_T head = *pt_cap, last = *pt_cap;
    double ms;
    head.ui4_steps = pt_cap->ui4_steps - 1;
    last.pt_steps = pt_cap->pt_steps + head.ui4_steps;
    last.ui4_steps = 1;
    (void)demo_cc608_caption(pt_cc, &head);
    x_wgl_test_trace_start();
    x_wgl_test_trace_mark(WGL_TRACE_INJECTED, ui4_tag);
    if (demo_cc608_caption(pt_cc, &last) != 0 || cc_settle() != 0) return -1;
    ms = cc_latency_ms(ui4_tag);
    x_wgl_test_trace_stop();
    if (demo_verbose()) x_dbg_stmt("caption %-16s: on the plane %.2f ms after its last pair\n", ps_name, ms);
    return 0;
}

/* A copy of the canvas as it shows now. */
static int cc_shot(HANDLE_T *ph_copy) {
    GL_SURFACE_DESC_T d = {CC_W, CC_H, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T h_src = NULL_HANDLE;
    if (wgl_canvas_shown_surface(g_h_canvas, &h_src) != WGLR_OK || x_gl_surface_create(&d, ph_copy) != GLR_OK)
        return -1;
    return x_gl_surface_blt(*ph_copy, h_src, 0, 0, 0, 0, CC_W, CC_H, 255, GL_SYNC) == GLR_OK ? 0 : -1;
}

static int cc_scenes(HANDLE_T *ph_shots, const char **pps_names) {
    static const char *const k_rollup[DEMO_CC_ROLLUP_CAPTIONS] = {"cc-608-rollup-01", "cc-608-rollup-02",
                                                                  "cc-608-rollup-03", "cc-608-rollup-04"};
    DEMO_CC608_T cc;
    WGL_CC_INFO_T tpl;
    uint32_t i, shot = 0;
    int32_t err = 0;
    demo_cc608_template(&tpl);
    demo_cc608_init(&cc, g_ah_win[0], g_ah_win[1], &tpl);
    if (cc_settle() != 0) return -1;
    for (i = 0; i < DEMO_CC_ROLLUP_CAPTIONS; ++i) {
        if (cc_caption(&cc, &g_at_demo_cc_rollup[i], 0xCC00u + i, k_rollup[i]) != 0) return -1;
        pps_names[shot] = k_rollup[i];
        if (cc_shot(&ph_shots[shot++]) != 0) return -1;
    }
    if (cc_caption(&cc, &g_t_demo_cc_popon, 0xCC10u, "cc-608-popon") != 0) return -1;
    pps_names[shot] = "cc-608-popon";
    if (cc_shot(&ph_shots[shot++]) != 0) return -1;
    /* The EIA-608 windows go out of view; the CEA-708 ones come. */
    for (i = 0; i < 2; ++i) (void)x_wgl_do_cmd(g_ah_win[i], WGL_CMD_CC_SHOW, (void *)0, (void *)1);
    if (cc_settle() != 0) return -1;
    x_wgl_test_trace_start();
    x_wgl_test_trace_mark(WGL_TRACE_INJECTED, 0xCC20u);
    err = demo_cc708_scene(g_ah_win[2], g_ah_win[3]);
    if (err != 0 || cc_settle() != 0) return -1;
    if (demo_verbose())
        x_dbg_stmt("caption %-16s: on the plane %.2f ms after its first command\n", "cc-708", cc_latency_ms(0xCC20u));
    x_wgl_test_trace_stop();
    pps_names[shot] = "cc-708";
    return cc_shot(&ph_shots[shot]);
}

/* The captions' canvas, that of plane 1, transparent (*pt_was: its colour
 * until now), or back to the colour it had. */
static int cc_canvas_color(const GL_COLOR_T *pt_clr, GL_COLOR_T *pt_was) {
    WGL_CANVAS_INFO_T info;
    WGL_CANVAS_CLR_CFG_T cfg;
    memset(&info, 0, sizeof info);
    memset(&cfg, 0, sizeof cfg);
    if (pt_was != NULL) {
        if (x_wgl_get_canvas_info(g_h_canvas, NULL_HANDLE, &info) != WGLR_OK) return -1;
        *pt_was = info.t_clr_transp;
    }
    cfg.ui4_mask = WGL_CANVAS_CLR_CFG_COLOR;
    cfg.t_clr = *pt_clr;
    return x_wgl_set_canvas_color(g_h_canvas, &cfg) == WGLR_OK ? 0 : -1;
}

int demo_cc_write(const char *ps_dir, const char *ps_mono_font) {
    static const GL_COLOR_T k_transparent = {0, {0}, {0}, {0}};
    GL_COLOR_T was;
    WGL_CC_INIT_T init;
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE;
    HANDLE_T shots[CC_SHOTS];
    const char *names[CC_SHOTS];
    char path[512];
    int i, rc;
    memset(&init, 0, sizeof init);
    init.ui4_flags = WGL_CC_INIT_FLAG_REQUIRED | WGL_CC_INIT_FLAG_POOL;
    init.pt_families = g_at_demo_cc_families;
    init.ui4_max_width = CC_W;
    init.ui4_max_height = CC_H;
    init.e_clr_mode = GL_COLORMODE_ARGB8888;
    memset(shots, 0, sizeof shots);
    memset(names, 0, sizeof names);
    if (demo_cc_font(ps_mono_font) != 0 || x_wgl_cc_init(WGL_CC_INIT_WIDGET | WGL_CC_INIT_CONTENT, &init) != 0 ||
        wgl_register_comp_intf(CC_PARENT_TYPE, &k_parent_intf) != WGLR_OK ||
        x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK ||
        x_gl_plane_open(h_screen, 1, &h_plane) != GLR_OK || x_wgl_get_canvas(h_plane, &g_h_canvas) != WGLR_OK ||
        cc_canvas_color(&k_transparent, &was) != 0)
        return -1; /* the screen and plane stay open: the canvas lives on for the process */
    rc = demo_app_start(cc_setup) == WGLR_OK ? cc_scenes(shots, names) : -1;
    demo_app_stop(); /* the windows go with the app */
    (void)wgl_cccore_sync(CC_WAIT_MS);
    (void)wgl_wm_sync(CC_WAIT_MS);
    if (cc_canvas_color(&was, NULL) != 0) rc = -1;
    for (i = 0; i < CC_SHOTS; ++i) {
        if (shots[i] == NULL_HANDLE) continue;
        (void)snprintf(path, sizeof path, "%s/%s.png", ps_dir, names[i]);
        if (rc == 0 && gl_png_write_surface(shots[i], NULL_HANDLE, path) != GL_PNG_OK) rc = -1;
        (void)x_gl_obj_free(shots[i]); /* ours */
    }
    return rc;
}
