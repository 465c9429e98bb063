/* The reference host's picture of widget text: labels drawn the way widget
 * contents draw them (a text surface composed onto the widget), on
 * nine-part backgrounds and system colours, with an Arabic line in visual
 * order. */
#include "gallery_picture.h"

#include <stdio.h>
#include <string.h>

#include "demo_color.h"
#include "gl_png.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_bidi.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"

#define PIC_W  640
#define PIC_H  360
#define TEXT_H 40

/* A 12 x 12 nine-part frame: a 4-pixel rim of one colour around another.
 * Templates are shared by source record, so each frame has its own. */
static int32_t frame(uint32_t ui4_idx, uint32_t ui4_rim, uint32_t ui4_fill, HANDLE_T *ph_tpl) {
    static uint8_t aui1[2][12 * 12 * 4];
    static WGL_IMG_TPL_SRC_T at_src[2];
    WGL_IMG_TPL_SRC_T *pt_src = &at_src[ui4_idx & 1];
    uint8_t *p = aui1[ui4_idx & 1];
    uint32_t x, y;
    for (y = 0; y < 12; ++y) {
        for (x = 0; x < 12; ++x) {
            const uint32_t v = (x < 4 || y < 4 || x >= 8 || y >= 8) ? ui4_rim : ui4_fill;
            p[(y * 12 + x) * 4 + 0] = (uint8_t)v; /* blue first: ARGB8888 in memory */
            p[(y * 12 + x) * 4 + 1] = (uint8_t)(v >> 8);
            p[(y * 12 + x) * 4 + 2] = (uint8_t)(v >> 16);
            p[(y * 12 + x) * 4 + 3] = (uint8_t)(v >> 24);
        }
    }
    memset(pt_src, 0, sizeof *pt_src);
    pt_src->ui2_width = 12;
    pt_src->ui2_height = 12;
    pt_src->ui1_bits_per_pixel = 32;
    pt_src->ui4_flags = 0x0306; /* nine parts, raw ARGB8888 rows */
    pt_src->ui4_data_len = sizeof aui1[0];
    pt_src->pui1_data = p;
    return x_wgl_img_tpl_create(0, pt_src, ph_tpl);
}

/* One label widget: its background, then its text through the text surface. */
static int32_t label(HANDLE_T h_surf, HANDLE_T h_text, HANDLE_T h_tpl, const GL_COLOR_T *pt_bk, const GL_RECT_T *pt_r,
                     const UTF16_T *w2s, uint16_t ui2_len, HANDLE_T h_font, const GL_COLOR_T *pt_fg) {
    static const WGL_CANVAS_STATUS_T t_st = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
    const GL_POINT_T at = {pt_r->i4_left, pt_r->i4_top};
    const GL_RECT_T all = {0, 0, pt_r->i4_right - pt_r->i4_left, pt_r->i4_bottom - pt_r->i4_top};
    HANDLE_T h_gc = NULL_HANDLE;
    int32_t i4_w = 0, i4_h = 0, r;
    if (x_gl_create_graphics(h_surf, &at, NULL, &h_gc) != GLR_OK) return -1;
    r = h_tpl != NULL_HANDLE ? wgl_img_tpl_paint(h_tpl, &all, NULL, h_gc, &t_st, 1)
                             : wgl_fill_widget_bk(h_gc, pt_bk, &all, &t_st);
    if (r == WGLR_OK) r = x_fe_get_string_size(h_font, w2s, ui2_len, &i4_w, &i4_h) == FER_OK ? WGLR_OK : -1;
    if (r == WGLR_OK) {
        /* Centred in the widget; the text surface is as wide as the canvas. */
        const int32_t x = (all.i4_right - i4_w) / 2, y = (all.i4_bottom - TEXT_H) / 2;
        r = wgl_draw_string(h_gc, &t_st, h_text, w2s, ui2_len, 0, (TEXT_H - i4_h) / 2, h_font, pt_fg, NULL, x, y, i4_w,
                            TEXT_H, NULL);
    }
    (void)x_gl_obj_free(h_gc); /* ours */
    return r;
}

static uint16_t ascii(const char *ps, UTF16_T *w2s) {
    uint16_t n = 0;
    while (ps[n] != '\0') {
        w2s[n] = (UTF16_T)(uint8_t)ps[n];
        ++n;
    }
    return n;
}

int demo_wgl_text_picture_write(const char *ps_dir) {
    /* "Arabic text: " in Arabic, logical order, with a number. */
    static const UTF16_T k_arabic[] = {0x0646, 0x0635, 0x0020, 0x0639, 0x0631, 0x0628, 0x064A, 0x0020, 0x0031,
                                       0x0032, 0x0033, 0x0020, 0x0062, 0x0069, 0x0064, 0x0069, 0};
    const GL_COLOR_T t_back = argb32(0xFF182030u);
    GL_SURFACE_DESC_T t_desc;
    HANDLE_T h_surf = NULL_HANDLE, h_text = NULL_HANDLE, h_blue = NULL_HANDLE, h_amber = NULL_HANDLE;
    HANDLE_T h_font = NULL_HANDLE, h_big = NULL_HANDLE;
    UTF16_T w2s[64];
    GL_COLOR_T t_sys[3];
    char path[512];
    uint16_t n;
    uint32_t i;
    int rc = -1;

    (void)wgl_image_init(); /* -1 when running already */
    /* The host's system colours 20-22: what widgets fall back on. */
    t_sys[0] = argb32(0xFF2E6B4Fu);
    t_sys[1] = argb32(0xFF7A3B5Cu);
    t_sys[2] = argb32(0xFFF0F0F0u);
    for (i = 0; i < 3; ++i) (void)x_wgl_set_system_color(20 + i, &t_sys[i]); /* valid indices: 0 */
    memset(&t_desc, 0, sizeof t_desc);
    t_desc.ui4_width = PIC_W;
    t_desc.ui4_height = PIC_H;
    t_desc.e_clrmode = GL_COLORMODE_ARGB8888;
    if (x_gl_surface_create(&t_desc, &h_surf) != GLR_OK) return -1;
    if (x_gl_surface_fill(h_surf, &t_back, GL_SYNC) != GLR_OK ||
        wgl_update_text_surface(PIC_W, TEXT_H, TEXT_H, GL_COLORMODE_ARGB8888, &h_text) != WGLR_OK ||
        frame(0, 0xFF4A78C0u, 0xFF1C2C48u, &h_blue) != WGLR_OK ||
        frame(1, 0xFFE0A020u, 0xFF3A2C10u, &h_amber) != WGLR_OK ||
        x_fe_create_font("fnt_Default", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h_font) != FER_OK ||
        x_fe_create_font("fnt_Default", FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h_big) != FER_OK)
        goto out;
    {
        const GL_COLOR_T white = argb32(0xFFFFFFFFu), ink = argb32(0xFF101010u);
        const GL_RECT_T r0 = {20, 20, 620, 90}, r1 = {20, 110, 310, 170}, r2 = {330, 110, 620, 170};
        const GL_RECT_T r3 = {20, 190, 310, 250}, r4 = {330, 190, 620, 250}, r5 = {20, 270, 620, 340};
        static const WGL_CANVAS_STATUS_T t_st = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
        GL_COLOR_T c[3];
        UTF16_T w2s_vis[sizeof k_arabic / sizeof k_arabic[0]];
        uint16_t ui2_vis = 0;
        for (i = 0; i < 3; ++i) {
            if (wgl_get_system_color(20 + i, &t_st, &c[i]) != WGLR_OK) goto out;
        }
        n = ascii("DejaVu Sans, nine-part frame", w2s);
        if (label(h_surf, h_text, h_blue, NULL, &r0, w2s, n, h_big, &white) != WGLR_OK) goto out;
        n = ascii("System colour 20", w2s);
        if (label(h_surf, h_text, NULL_HANDLE, &c[0], &r1, w2s, n, h_font, &c[2]) != WGLR_OK) goto out;
        n = ascii("System colour 21", w2s);
        if (label(h_surf, h_text, NULL_HANDLE, &c[1], &r2, w2s, n, h_font, &c[2]) != WGLR_OK) goto out;
        n = ascii("Amber frame", w2s);
        if (label(h_surf, h_text, h_amber, NULL, &r3, w2s, n, h_font, &white) != WGLR_OK) goto out;
        n = ascii("Ink on grey", w2s);
        {
            const GL_COLOR_T grey = argb32(0xFFD0D4DCu);
            if (label(h_surf, h_text, NULL_HANDLE, &grey, &r4, w2s, n, h_font, &ink) != WGLR_OK) goto out;
        }
        /* The Arabic line: shaped and in visual order before drawing. */
        if (reorder_arabic(k_arabic, 0, NULL, w2s_vis, &ui2_vis) != 0) goto out;
        if (label(h_surf, h_text, h_blue, NULL, &r5, w2s_vis, ui2_vis, h_big, &white) != WGLR_OK) goto out;
    }
    (void)snprintf(path, sizeof path, "%s/wgl-text.png", ps_dir);
    rc = gl_png_write_surface(h_surf, NULL_HANDLE, path) == GL_PNG_OK ? 0 : -1;
out:
    if (h_font != NULL_HANDLE) (void)x_fe_delete_font(h_font); /* our handles */
    if (h_big != NULL_HANDLE) (void)x_fe_delete_font(h_big);
    if (h_blue != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(h_blue); /* ours */
    if (h_amber != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(h_amber);
    if (h_text != NULL_HANDLE) (void)x_gl_obj_free(h_text);
    (void)x_gl_obj_free(h_surf);
    return rc;
}
