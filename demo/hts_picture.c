/* The formatted-text view's pictures: a 600 x 400 view with a border on the
 * canvas of plane 1, holding a guide page in three sizes of DejaVu Sans
 * with colours, the three anchors, a tab table, an image with margins,
 * paragraph gaps, both backgrounds and scroll indicators. Scripted keys
 * page and scroll it; a second view shows the partly visible last row.
 * The host's rules: commands do not repaint, the keys do. */
#include "demo/hts_picture.h"

#include <stdio.h>
#include <string.h>

#include "demo/demo_tpl.h"
#include "demo/demo_app.h"
#include "demo/demo_color.h"
#include "gl_png.h"
#include "x_dbg.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_hts.h"
#include "x_wgl_img.h"

#define HTS_WAIT_MS 5000

static HANDLE_T g_h_hts_canvas = NULL_HANDLE;
static HANDLE_T g_h_view = NULL_HANDLE;
static uint32_t g_ui4_style = 0;
static HANDLE_T g_ah_tpl[5];

static const uint32_t k_keys[] = {0xBF003u, 0x3F003u, 0x3F003u, 0xBF003u, 0xBF002u, 0x3F002u};

static void *hts_word(uint32_t v) { return (void *)(uintptr_t)v; }

static WGL_FONT_INFO_T hts_font(uint32_t ui4_size) {
    WGL_FONT_INFO_T f;
    memset(&f, 0, sizeof f);
    f.e_font_size = ui4_size;
    f.e_font_style = FE_STYLE_REGULAR;
    f.e_cmap = FE_CMAP_ENC_UNICODE;
    (void)strcpy(f.s_font_name, "fnt_Default");
    return f;
}

static int32_t hts_text(const char *ps, uint32_t size, uint32_t argb, uint32_t bk, uint32_t anchor) {
    UTF16_T buf[128];
    WGL_HTS_TEXT_SEC_T t;
    size_t i, n = strlen(ps);
    if (n >= sizeof buf / sizeof buf[0]) n = sizeof buf / sizeof buf[0] - 1;
    for (i = 0; i < n; ++i) buf[i] = (UTF16_T)(unsigned char)ps[i];
    buf[n] = 0;
    t.ui2_buf_size = (uint16_t)(n + 1);
    t.w2s_text = buf;
    t.ui2_len = (uint16_t)n;
    t.ui4_v_anchor = anchor;
    t.t_font = hts_font(size);
    t.t_clr_text = argb32(argb);
    t.t_clr_bk = argb32(bk);
    return x_wgl_do_cmd(g_h_view, WGL_CMD_HTS_APPEND_TEXT, &t, NULL);
}

static int32_t hts_parag(uint32_t justif, uint16_t above) {
    WGL_HTS_PARAG_ATTR_T pa;
    memset(&pa, 0, sizeof pa);
    pa.ui4_justif = justif;
    pa.t_gap.ui2_above = above;
    return x_wgl_do_cmd(g_h_view, WGL_CMD_HTS_INSERT_PARAG, &pa, NULL);
}

/* The app's thread: the view made, filled, shown and focused. */
static int32_t hts_setup(void) {
    static const char *const cells[3][3] = {{"Ch", "Time", "Title"}, {"1", "20:00", "News"}, {"2", "20:15", "Weather"}};
    const GL_RECT_T rc = {340, 160, 940, 560};
    WGL_HTS_INIT_T init;
    WGL_COLOR_INFO_T bk, ta;
    WGL_INSET_T in = {12, 12, 8, 8};
    WGL_HTS_SCRL_IMG_T si;
    WGL_HTMGR_IMG_INFO_T ii;
    int32_t r;
    int row, col, i;
    char line[96];
    memset(&init, 0, sizeof init);
    init.ui4_style = g_ui4_style;
    init.t_font = hts_font(FE_FNT_SIZE_MEDIUM);
    r = x_wgl_create_widget(g_h_hts_canvas, WGL_WIDGET_TYPE_HTS, WGL_CONTENT_HTS_DEF, WGL_BORDER_UNIFORM, &rc, NULL,
                            255, (uintptr_t)&init, NULL, &g_h_view);
    if (r != WGLR_OK) return r;
    bk.ui4_kind = ta.ui4_kind = WGL_COLOR_SET_STANDARD;
    bk.at_color[0] = argb32(0xFF303848u);
    bk.at_color[1] = argb32(0xFF303030u);
    bk.at_color[2] = argb32(0xFF384058u);
    ta.at_color[0] = argb32(0xFF182028u);
    ta.at_color[1] = argb32(0xFF181818u);
    ta.at_color[2] = argb32(0xFF202838u);
    (void)x_wgl_do_cmd(g_h_view, WGL_CMD_COMMON_SET_COLOR, hts_word(WGL_CLR_HTS_BK), &bk); /* checked by the picture */
    (void)x_wgl_do_cmd(g_h_view, WGL_CMD_COMMON_SET_COLOR, hts_word(WGL_CLR_HTS_TEXT_AREA), &ta);
    (void)x_wgl_do_cmd(g_h_view, WGL_CNT_HTS_SET_CNT_INSET, &in, NULL);
    si.t_pos_up.i4_x = 576;
    si.t_pos_up.i4_y = 2;
    si.t_pos_down.i4_x = 576;
    si.t_pos_down.i4_y = 388;
    si.h_img_up_more = g_ah_tpl[0];
    si.h_img_up_top = g_ah_tpl[1];
    si.h_img_down_more = g_ah_tpl[2];
    si.h_img_down_end = g_ah_tpl[1];
    (void)x_wgl_do_cmd(g_h_view, WGL_CNT_HTS_SET_SCRL_IMG, &si, NULL);
    r = hts_text("Guide: large title", FE_FNT_SIZE_LARGE, 0xFFFFFFFFu, 0xFF800000u, 2);
    if (r == WGLR_OK) r = hts_parag(WGL_HTMGR_JUSTIF_LEFT, 10);
    if (r == WGLR_OK) r = hts_text("Small ", FE_FNT_SIZE_SMALL, 0xFFFFE080u, 0xFF182028u, 0);
    if (r == WGLR_OK) r = hts_text("medium ", FE_FNT_SIZE_MEDIUM, 0xFF80FF80u, 0xFF182028u, 1);
    if (r == WGLR_OK) r = hts_text("LARGE", FE_FNT_SIZE_LARGE, 0xFF80C0FFu, 0xFF182028u, 2);
    if (r == WGLR_OK) r = hts_text(" top / middle / bottom", FE_FNT_SIZE_SMALL, 0xFFFFFFFFu, 0xFF182028u, 0);
    if (r == WGLR_OK) r = hts_parag(WGL_HTMGR_JUSTIF_CENTER, 6);
    if (r == WGLR_OK) r = hts_text("Centred paragraph with a gap above", 1, 0xFFFFFFFFu, 0xFF204020u, 2);
    if (r == WGLR_OK) r = hts_parag(WGL_HTMGR_JUSTIF_LEFT, 8);
    for (row = 0; row < 3 && r == WGLR_OK; ++row) {
        for (col = 0; col < 3 && r == WGLR_OK; ++col) {
            r = hts_text(cells[row][col], FE_FNT_SIZE_MEDIUM, row == 0 ? 0xFFFFD040u : 0xFFE0E0E0u, 0xFF182028u, 2);
            if (r == WGLR_OK && col < 2) r = x_wgl_do_cmd(g_h_view, WGL_CMD_HTS_APPEND_TAB, hts_word(12), NULL);
        }
        if (r == WGLR_OK) r = hts_parag(WGL_HTMGR_JUSTIF_LEFT, 0);
    }
    ii.h_img_tpl = g_ah_tpl[3];
    ii.ui4_v_anchor = 1;
    ii.ui2_margin_left = 6;
    ii.ui2_margin_top = 4;
    ii.ui2_margin_right = 10;
    ii.ui2_margin_bottom = 4;
    if (r == WGLR_OK) r = x_wgl_do_cmd(g_h_view, WGL_CMD_HTS_APPEND_IMAGE, &ii, NULL);
    if (r == WGLR_OK) r = hts_text("an image with margins, anchored in the middle", 1, 0xFFFFFFFFu, 0xFF182028u, 1);
    if (r == WGLR_OK) r = hts_parag(WGL_HTMGR_JUSTIF_RIGHT, 12);
    if (r == WGLR_OK) r = hts_text("Right-justified", 1, 0xFFFF8080u, 0xFF182028u, 2);
    for (i = 0; i < 14 && r == WGLR_OK; ++i) {
        r = hts_parag(WGL_HTMGR_JUSTIF_LEFT, 4);
        (void)snprintf(line, sizeof line, "Row %d of the long part of the page, wrapped when it gets too wide for it",
                       i);
        if (r == WGLR_OK) r = hts_text(line, (uint32_t)(i % 3), 0xFFE0E0E0u, 0xFF182028u, 2);
    }
    if (r == WGLR_OK) r = x_wgl_show(g_h_view, 0);
    if (r == WGLR_OK) r = x_wgl_set_focus(g_h_view, 0);
    if (r == WGLR_OK) r = x_wgl_repaint(g_h_view, NULL, TRUE);
    return r;
}

static int hts_shot(const char *ps_dir, const char *ps_name) {
    char path[512];
    if (wgl_wm_sync(HTS_WAIT_MS) != WGLR_OK) return -1;
    (void)snprintf(path, sizeof path, "%s/%s.png", ps_dir, ps_name);
    return gl_png_write_layer(0, path) == GL_PNG_OK ? 0 : -1;
}

static int hts_run(const char *ps_dir, uint32_t ui4_style, int b_keys) {
    int rc = 0;
    size_t i;
    char name[32];
    g_ui4_style = ui4_style;
    if (demo_app_start(hts_setup) != WGLR_OK) {
        demo_app_stop();
        return -1;
    }
    rc = hts_shot(ps_dir, b_keys ? "hts-page1" : "hts-partial-row");
    for (i = 0; b_keys && rc == 0 && i < sizeof k_keys / sizeof k_keys[0]; ++i) {
        rc = demo_app_press(k_keys[i], HTS_WAIT_MS);
        demo_app_release(k_keys[i]);
        if (i == 0) {
            (void)snprintf(name, sizeof name, "hts-page2");
        } else {
            (void)snprintf(name, sizeof name, "hts-key-%02u", (unsigned)i);
        }
        if (rc == 0) rc = hts_shot(ps_dir, name);
    }
    demo_app_stop();
    (void)wgl_wm_sync(HTS_WAIT_MS); /* the view's removal painted before the templates go */
    return rc;
}

int demo_hts_write(const char *ps_dir) {
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE;
    size_t i;
    int rc;
    int32_t r = x_wgl_hts_init(3);
    if (r != WGLR_OK && r != WGLR_INV_ARG) return -1; /* -1: registered already */
    if (x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK) return -1;
    if (x_gl_plane_open(h_screen, 1, &h_plane) != GLR_OK || x_wgl_get_canvas(h_plane, &g_h_hts_canvas) != WGLR_OK)
        return -1;
    g_ah_tpl[0] = demo_solid_tpl(16, 8, 0xFFE0E040u);
    g_ah_tpl[1] = demo_solid_tpl(16, 8, 0xFF606060u);
    g_ah_tpl[2] = demo_solid_tpl(16, 8, 0xFF40E0E0u);
    g_ah_tpl[3] = demo_solid_tpl(40, 26, 0xFFE06030u);
    g_ah_tpl[4] = NULL_HANDLE;
    rc = hts_run(ps_dir, WGL_STL_BK_COLOR | WGL_STL_HTS_OVERLAP_PAGE, 1);
    if (rc == 0) rc = hts_run(ps_dir, WGL_STL_BK_COLOR | WGL_STL_HTS_PARTIAL_ROW, 0);
    for (i = 0; i < 4; ++i) {
        if (g_ah_tpl[i] != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(g_ah_tpl[i]); /* ours */
    }
    return rc; /* the screen and plane stay open: the canvas lives on for the process */
}
