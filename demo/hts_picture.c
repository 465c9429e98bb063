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
#include "demo/hts_page.h"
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
static int g_i_kind = DEMO_HTS_PAGE_DIRECT;
static DEMO_HTS_PAGE_IMGS_T g_imgs;

static const uint32_t k_keys[] = {0xBF003u, 0x3F003u, 0x3F003u, 0xBF003u, 0xBF002u, 0x3F002u};

static void *hts_word(uint32_t v) { return (void *)(uintptr_t)v; }

/* The app's thread: the view made, filled, shown and focused. */
static int32_t hts_setup(void) {
    const GL_RECT_T rc = {340, 160, 940, 560};
    WGL_HTS_INIT_T init;
    int32_t r;
    memset(&init, 0, sizeof init);
    init.ui4_style = g_ui4_style;
    init.t_font.e_font_size = FE_FNT_SIZE_MEDIUM;
    init.t_font.e_font_style = FE_STYLE_REGULAR;
    init.t_font.e_cmap = FE_CMAP_ENC_UNICODE;
    (void)strcpy(init.t_font.s_font_name, "fnt_Default");
    r = x_wgl_create_widget(g_h_hts_canvas, WGL_WIDGET_TYPE_HTS, WGL_CONTENT_HTS_DEF, WGL_BORDER_UNIFORM, &rc, NULL,
                            255, (uintptr_t)&init, NULL, &g_h_view);
    if (r != WGLR_OK) return r;
    r = demo_hts_page_fill(g_h_view, &g_imgs, g_i_kind, "fnt_Default");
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

/* The palette page's picture: the canvas's own surface with its palette. */
static HANDLE_T g_h_pal = NULL_HANDLE;
static int hts_palette_shot(const char *ps_dir) {
    HANDLE_T h_src = NULL_HANDLE;
    char path[512];
    if (wgl_wm_sync(HTS_WAIT_MS) != WGLR_OK || wgl_canvas_shown_surface(g_h_hts_canvas, &h_src) != WGLR_OK) return -1;
    (void)snprintf(path, sizeof path, "%s/hts-clut8.png", ps_dir);
    return gl_png_write_surface(h_src, g_h_pal, path) == GL_PNG_OK ? 0 : -1;
}

/* The section repaint after the partial-row picture: the "LARGE" section
 * turned red and repainted alone with WGL_CMD_HTS_REPAINT_SEC; the picture
 * outlines the rectangle the content gave for it. */
#define HTS_SEC 4
static int hts_sec_shot(const char *ps_dir) {
    GL_COLOR_T red = argb32(0xFFFF3030u), ink = argb32(0xFFFF00FFu);
    GL_RECT_T rc, wr, box;
    GL_SURFACE_DESC_T d;
    HANDLE_T h_src = NULL_HANDLE, h = NULL_HANDLE, gc = NULL_HANDLE;
    char path[512];
    int rc_out = -1;
    memset(&rc, 0, sizeof rc);
    if (x_wgl_do_cmd(g_h_view, WGL_CMD_HTS_SEC_SET_COLOR, hts_word(HTS_SEC << 16 | WGL_CLR_HTS_TEXT), &red) !=
            WGLR_OK ||
        x_wgl_do_cmd(g_h_view, WGL_CNT_HTS_GET_SEC_RECT, hts_word(HTS_SEC), &rc) != WGLR_OK ||
        x_wgl_do_cmd(g_h_view, WGL_CMD_HTS_REPAINT_SEC, hts_word(HTS_SEC), NULL) != WGLR_OK ||
        x_wgl_get_coords(g_h_view, 2, &wr) != WGLR_OK || wgl_wm_sync(HTS_WAIT_MS) != WGLR_OK ||
        wgl_canvas_shown_surface(g_h_hts_canvas, &h_src) != WGLR_OK)
        return -1;
    memset(&d, 0, sizeof d);
    d.ui4_width = 1280;
    d.ui4_height = 720;
    d.e_clrmode = GL_COLORMODE_ARGB8888;
    if (x_gl_surface_create(&d, &h) != GLR_OK) return -1;
    box.i4_left = wr.i4_left + rc.i4_left - 1;
    box.i4_top = wr.i4_top + rc.i4_top - 1;
    box.i4_right = wr.i4_left + rc.i4_right + 1;
    box.i4_bottom = wr.i4_top + rc.i4_bottom + 1;
    if (x_gl_surface_blt(h, h_src, 0, 0, 0, 0, 1280, 720, 255, GL_SYNC) == GLR_OK &&
        x_gl_create_graphics(h, NULL, NULL, &gc) == GLR_OK && x_gl_set_color(gc, &ink) == GLR_OK &&
        x_gl_draw_rect(gc, &box) == GLR_OK) {
        (void)snprintf(path, sizeof path, "%s/hts-sec-repaint.png", ps_dir);
        rc_out = gl_png_write_surface(h, NULL_HANDLE, path) == GL_PNG_OK ? 0 : -1;
    }
    if (gc != NULL_HANDLE) (void)x_gl_obj_free(gc); /* ours */
    (void)x_gl_obj_free(h);
    return rc_out;
}

/* One run of the page: b_keys 1 the page and one picture per key, 0 the
 * partly shown last row and the section repaint, 2 the palette page. */
static int hts_run(const char *ps_dir, uint32_t ui4_style, int b_keys) {
    int rc = 0;
    size_t i;
    char name[32];
    g_ui4_style = ui4_style;
    if (demo_app_start(hts_setup) != WGLR_OK) {
        demo_app_stop();
        return -1;
    }
    if (b_keys == 2) {
        rc = hts_palette_shot(ps_dir);
    } else {
        rc = hts_shot(ps_dir, b_keys ? "hts-page1" : "hts-partial-row");
    }
    if (b_keys == 0 && rc == 0) rc = hts_sec_shot(ps_dir);
    for (i = 0; b_keys == 1 && rc == 0 && i < sizeof k_keys / sizeof k_keys[0]; ++i) {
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

/* The palette page on the palette canvas of plane 0, which takes the
 * page's palette and its canvas colour. */
static int hts_palette_run(const char *ps_dir, HANDLE_T h_screen) {
    int rc;
    g_h_pal = demo_hts_page_palette();
    if (g_h_pal == NULL_HANDLE ||
        demo_app_palette_canvas(h_screen, g_h_pal, demo_hts_page_color(DEMO_HTS_PAGE_COLORS - 1, DEMO_HTS_PAGE_PALETTE),
                                &g_h_hts_canvas) != WGLR_OK)
        return -1;
    g_i_kind = DEMO_HTS_PAGE_PALETTE;
    rc = hts_run(ps_dir, WGL_STL_BK_COLOR | WGL_STL_HTS_OVERLAP_PAGE, 2);
    g_i_kind = DEMO_HTS_PAGE_DIRECT;
    return rc; /* the canvas keeps a duplicate of the palette */
}

int demo_hts_write(const char *ps_dir) {
    HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE;
    int rc;
    int32_t r = x_wgl_hts_init(3);
    if (r != WGLR_OK && r != WGLR_INV_ARG) return -1; /* -1: registered already */
    if (x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK) return -1;
    if (x_gl_plane_open(h_screen, 1, &h_plane) != GLR_OK || x_wgl_get_canvas(h_plane, &g_h_hts_canvas) != WGLR_OK)
        return -1;
    if (demo_hts_page_imgs(&g_imgs) != 0) return -1;
    rc = hts_run(ps_dir, WGL_STL_BK_COLOR | WGL_STL_HTS_OVERLAP_PAGE, 1);
    if (rc == 0) rc = hts_run(ps_dir, WGL_STL_BK_COLOR | WGL_STL_HTS_PARTIAL_ROW, 0);
    if (rc == 0) rc = hts_palette_run(ps_dir, h_screen);
    demo_hts_page_imgs_free(&g_imgs);
    return rc; /* the screen and planes stay open: the canvases live on for the process */
}
