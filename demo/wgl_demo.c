/* The widget manager as a host app uses it (the app thread of demo_app.h).
 * The tiles paint
 * in one colour when focused and another otherwise; arrow keys move the
 * focus through their navigation tables, and the tile that gains the focus
 * slides in from the right (a focus-gained action map). Each key's latency is the time
 * from its injection to the end of its dispatch (focus moved, both tiles
 * repainted and copied to the plane's surface). */
#define _POSIX_C_SOURCE 200809L
#include "demo/wgl_demo.h"

#include "demo/demo_app.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "gl_png.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_iom.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_util.h"

#define GRID_COLS 4
#define GRID_ROWS 3
#define TILE_W    260
#define TILE_H    160
#define TILE_GAP  40
#define GRID_X    ((1280 - GRID_COLS * TILE_W - (GRID_COLS - 1) * TILE_GAP) / 2)
#define GRID_Y    ((720 - GRID_ROWS * TILE_H - (GRID_ROWS - 1) * TILE_GAP) / 2)

static HANDLE_T g_plane = NULL_HANDLE;
static HANDLE_T g_canvas = NULL_HANDLE;
static HANDLE_T g_shadow = NULL_HANDLE;
static HANDLE_T g_menu = NULL_HANDLE;
static HANDLE_T g_banner = NULL_HANDLE;
static HANDLE_T g_tiles[GRID_ROWS * GRID_COLS];
/* Each tile's focus-gained map: it slides in from 40 pixels to the right. */
#define SLIDE_FRAMES   5
#define SLIDE_FRAME_MS 40
#define SLIDE_FROM     40
static WGL_ANIM_ACTION_T g_slide_act[GRID_ROWS * GRID_COLS];
static WGL_ANIM_TIMING_T g_slide_tm[GRID_ROWS * GRID_COLS];

static GL_COLOR_T argb(uint32_t v) {
    GL_COLOR_T c;
    memset(&c, 0, sizeof c);
    c.a = (uint8_t)(v >> 24);
    c.u1.r = (uint8_t)(v >> 16);
    c.u2.g = (uint8_t)(v >> 8);
    c.u3.b = (uint8_t)v;
    return c;
}

/* One type for every widget of the scenario: the menu frame, the tiles and
 * the shadow canvas's banner, told apart by their handles. It takes a number
 * of the widget range that no library type uses: the button's own number
 * belongs to the button type, which the basic widgets' pictures register
 * before the scenario runs. */
#define DEMO_TILE_TYPE ((HANDLE_TYPE_T)979)
static int32_t tile_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    (void)pt_info;
    *ppv_inst = NULL;
    return 0;
}
static int32_t tile_destroy(void *pv_inst) {
    (void)pv_inst;
    return 0;
}
static int32_t tile_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv1, void *pv2) {
    GL_RECT_T r;
    uint32_t ui4_flag = 0, ui4_state, ui4_clr;
    GL_COLOR_T c;
    if (ui4_msg == WGL_CMD_COMMON_GET_PAINT_KIND && pv2 != NULL) {
        *(uint8_t *)pv2 = WGL_PAINT_KIND_OPAQUE_BK; /* every widget fills its area */
        return 0;
    }
    if (ui4_msg != WGL_MSG_PAINT) return 0;
    ui4_state = (uint32_t)(uintptr_t)pv2;
    if (h_widget == g_menu) {
        ui4_clr = 0xFF18202Cu;
    } else if (h_widget == g_banner) {
        ui4_clr = 0xFF1E5A6Eu;
    } else {
        ui4_clr = (ui4_state & WGL_STATE_FOCUSED) != 0 ? 0xFFF0B020u : 0xFF3A4A66u;
    }
    if (x_wgl_get_update_region(h_widget, &ui4_flag, &r) != WGLR_OK) return 0;
    c = argb(ui4_clr);
    (void)x_gl_set_color((HANDLE_T)(uintptr_t)pv1, &c); /* a refused colour paints the last one */
    (void)x_gl_fill_rect((HANDLE_T)(uintptr_t)pv1, &r); /* a lost fill shows the canvas colour */
    return 0;
}
static const WGL_WIDGET_INTF_T k_tile_intf = {tile_create, tile_destroy, tile_proc, WGL_INTF_FLAG_FOCUSABLE};

static int32_t make(HANDLE_T h_parent, int32_t x, int32_t y, int32_t w, int32_t h, HANDLE_T *ph) {
    GL_RECT_T r;
    int32_t i4_ret;
    r.i4_left = x;
    r.i4_top = y;
    r.i4_right = x + w;
    r.i4_bottom = y + h;
    i4_ret = x_wgl_create_widget(h_parent, DEMO_TILE_TYPE, 0, 0, &r, NULL, 255, 0, NULL, ph);
    if (i4_ret == WGLR_OK) i4_ret = x_wgl_set_visibility(*ph, 0);
    return i4_ret;
}

/* In the app's thread: the tree, its navigation tables and the first focus. */
static int32_t setup(void) {
    int row, col;
    int32_t i4_ret = make(g_canvas, 40, 40, 1200, 640, &g_menu);
    for (row = 0; row < GRID_ROWS && i4_ret == WGLR_OK; ++row) {
        for (col = 0; col < GRID_COLS && i4_ret == WGLR_OK; ++col) {
            i4_ret = make(g_menu, GRID_X - 40 + col * (TILE_W + TILE_GAP), GRID_Y - 40 + row * (TILE_H + TILE_GAP),
                          TILE_W, TILE_H, &g_tiles[row * GRID_COLS + col]);
        }
    }
    for (row = 0; row < GRID_ROWS && i4_ret == WGLR_OK; ++row) {
        for (col = 0; col < GRID_COLS && i4_ret == WGLR_OK; ++col) {
            WGL_KEY_LINK_T at[4];
            uint16_t n = 0;
            if (col > 0) at[n].ui4_key = BTN_CURSOR_LEFT, at[n++].h_widget = g_tiles[row * GRID_COLS + col - 1];
            if (col < GRID_COLS - 1)
                at[n].ui4_key = BTN_CURSOR_RIGHT, at[n++].h_widget = g_tiles[row * GRID_COLS + col + 1];
            if (row > 0) at[n].ui4_key = BTN_CURSOR_UP, at[n++].h_widget = g_tiles[(row - 1) * GRID_COLS + col];
            if (row < GRID_ROWS - 1)
                at[n].ui4_key = BTN_CURSOR_DOWN, at[n++].h_widget = g_tiles[(row + 1) * GRID_COLS + col];
            i4_ret = x_wgl_set_navigation(g_tiles[row * GRID_COLS + col], n, at);
        }
    }
    if (i4_ret == WGLR_OK) i4_ret = make(g_shadow, 340, 300, 600, 120, &g_banner);
    if (i4_ret == WGLR_OK) i4_ret = x_wgl_set_focus(g_tiles[0], 0);
    /* The maps once the first tile has the focus: it stays in place. */
    for (row = 0; row < GRID_ROWS && i4_ret == WGLR_OK; ++row) {
        for (col = 0; col < GRID_COLS && i4_ret == WGLR_OK; ++col) {
            const int k = row * GRID_COLS + col;
            i4_ret = demo_app_slide_in(g_tiles[k], GRID_X - 40 + col * (TILE_W + TILE_GAP),
                                       GRID_Y - 40 + row * (TILE_H + TILE_GAP), SLIDE_FROM, SLIDE_FRAMES,
                                       SLIDE_FRAME_MS, &g_slide_act[k], &g_slide_tm[k]);
        }
    }
    if (i4_ret == WGLR_OK) i4_ret = x_wgl_repaint(g_canvas, NULL, TRUE);
    return i4_ret;
}

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static int write_png(const char *ps_dir, const char *ps_name) {
    char path[512];
    (void)wgl_wm_sync(5000); /* queued repaints first */
    if (snprintf(path, sizeof path, "%s/%s", ps_dir, ps_name) >= (int)sizeof path) return -1;
    return gl_png_write_layer(0, path) == GL_PNG_OK ? 0 : -1;
}

/* Prints the tree under the menu: handle, state bits, canvas rectangle. */
static void print_tree(void) {
    HANDLE_T ah[GRID_ROWS * GRID_COLS];
    uint32_t n = GRID_ROWS * GRID_COLS, i, st = 0;
    GL_RECT_T r;
    (void)x_wgl_get_state(g_menu, &st);
    (void)x_wgl_get_coords(g_menu, 2, &r);
    x_dbg_stmt("wgl tree: menu %u state 0x%x (%d,%d)-(%d,%d)\n", (unsigned)g_menu, (unsigned)st, (int)r.i4_left,
               (int)r.i4_top, (int)r.i4_right, (int)r.i4_bottom);
    if (x_wgl_get_children_order(g_menu, ah, &n) != WGLR_OK) return;
    for (i = 0; i < n; ++i) {
        (void)x_wgl_get_state(ah[i], &st);
        (void)x_wgl_get_coords(ah[i], 2, &r);
        x_dbg_stmt("wgl tree:   tile %u state 0x%x (%d,%d)-(%d,%d)\n", (unsigned)ah[i], (unsigned)st, (int)r.i4_left,
                   (int)r.i4_top, (int)r.i4_right, (int)r.i4_bottom);
    }
}

int demo_wgl_run(const char *ps_dir) {
    static const WGL_THREAD_CFG_T t_thread = {0, 0, 0};
    static const uint32_t k_script[] = {BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT, BTN_CURSOR_DOWN,  BTN_CURSOR_LEFT,
                                        BTN_CURSOR_DOWN,  BTN_CURSOR_RIGHT, BTN_CURSOR_RIGHT, BTN_CURSOR_UP,
                                        BTN_CURSOR_LEFT,  BTN_CURSOR_UP};
    static const char *const k_names[] = {"LEFT", "RIGHT", "UP", "DOWN"};
    static const WGL_ANIM_CFG_T t_anim = {SLIDE_FRAME_MS, WGL_ANIM_TICK_MODE_EVERY};
    const GL_COLOR_T t_canvas = argb(0xFF0C1018u);
    WGL_CONFIG_T t_cfg;
    HANDLE_T h_screen = NULL_HANDLE;
    char name[64];
    size_t i;
    int rc = 0;
    int32_t i4_setup;
    double t_hide;
    memset(&t_cfg, 0, sizeof t_cfg);
    t_cfg.ui4_width = 1280;
    t_cfg.ui4_height = 720;
    t_cfg.e_clr_mode = GL_COLORMODE_ARGB8888;
    t_cfg.b_fixed_size = 1;
    t_cfg.pt_canvas_color = &t_canvas;
    t_cfg.pt_thread_cfg = &t_thread;
    if (wgl_init(t_cfg) != WGLR_OK || x_wgl_init_animation_resource(&t_anim) != WGLR_OK ||
        wgl_register_comp_intf(DEMO_TILE_TYPE, &k_tile_intf) != WGLR_OK ||
        x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK ||
        x_gl_plane_open(h_screen, 1, &g_plane) != GLR_OK || x_wgl_get_canvas(g_plane, &g_canvas) != WGLR_OK ||
        x_wgl_get_canvas_ex(g_plane, NULL, &g_shadow) != WGLR_OK) {
        x_dbg_stmt("{DEMO} widget manager start-up failed\n");
        return -1;
    }
    i4_setup = demo_app_start(setup);
    if (i4_setup != WGLR_OK) {
        x_dbg_stmt("{DEMO} widget app set-up failed (%d)\n", (int)i4_setup);
        demo_app_stop();
        return -1;
    }
    if (demo_verbose()) print_tree();
    if (write_png(ps_dir, "wgl-canvas.png") != 0) rc = -1;
    for (i = 0; i < sizeof k_script / sizeof k_script[0]; ++i) {
        double t0 = now_ms(), t1;
        if (demo_app_press(k_script[i], 2000) != 0) {
            x_dbg_stmt("{DEMO} key %u not dispatched\n", (unsigned)k_script[i]);
            rc = -1;
            break;
        }
        t1 = now_ms();
        demo_app_release(k_script[i]); /* the release reaches the focus tile */
        if (demo_verbose())
            x_dbg_stmt("wgl key %-5s: shown after %.2f ms\n", k_names[k_script[i] - BTN_CURSOR_LEFT], t1 - t0);
        if (i == 0) {
            /* Half-way through the first slide. */
            struct timespec ts = {0, (SLIDE_FRAMES / 2) * SLIDE_FRAME_MS * 1000000L + 10000000L};
            nanosleep(&ts, NULL);
            if (write_png(ps_dir, "wgl-slide.png") != 0) rc = -1;
        }
        {
            /* The picture once the new tile has slid in. */
            struct timespec ts = {0, (SLIDE_FRAMES + 2) * SLIDE_FRAME_MS * 1000000L};
            nanosleep(&ts, NULL);
        }
        (void)snprintf(name, sizeof name, "wgl-focus-%02u.png", (unsigned)(i + 1));
        if (write_png(ps_dir, name) != 0) rc = -1;
    }
    /* Every tile hidden: the primary canvas has nothing left to show, and the
     * shadow canvas appears once the block time (750 ms) has passed. */
    t_hide = now_ms();
    (void)x_wgl_show(g_menu, 3);
    {
        struct timespec ts = {0, 900 * 1000000L};
        nanosleep(&ts, NULL);
    }
    if (write_png(ps_dir, "wgl-shadow.png") != 0) rc = -1;
    if (demo_verbose()) x_dbg_stmt("wgl shadow canvas: written %.0f ms after hiding the menu\n", now_ms() - t_hide);
    demo_app_stop();
    return rc;
}
