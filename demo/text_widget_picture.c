/* The text widget's picture (text_widget_picture.h). */
#include "demo/text_widget_picture.h"

#include "demo/demo_color.h"
#include "demo/demo_tpl.h"

#include <stdio.h>
#include <string.h>

#include "gl_png.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"

static void *tx_word(uint32_t v) { return (void *)(uintptr_t)v; }

/* Colours of the sheet's own: the host's system colours may be unset. */
static const uint32_t k_tx_back = 0xFF181C24u, k_tx_bk = 0xFF2C3440u, k_tx_ink = 0xFFF0F0F0u;
static const uint32_t k_tx_dim = 0xFF98A0B0u, k_tx_hot = 0xFFF0C040u;

static int32_t tx_colour(void *pv, uint32_t target, uint32_t a, uint32_t b, uint32_t c) {
    WGL_COLOR_INFO_T ci;
    memset(&ci, 0, sizeof ci);
    ci.ui4_kind = WGL_COLOR_SET_STANDARD;
    ci.at_color[0] = argb32(a);
    ci.at_color[1] = argb32(b);
    ci.at_color[2] = argb32(c);
    return wgl_text_cnt_command_proc(pv, WGL_CMD_COMMON_SET_COLOR, tx_word(target), &ci);
}

uint32_t demo_text_utf16(const char *ps, UTF16_T *w2s, uint32_t n) {
    const unsigned char *p = (const unsigned char *)ps;
    uint32_t k = 0;
    while (*p != 0 && k + 1 < n) {
        uint32_t c = *p++;
        if (c >= 0xE0) {
            c = (c & 0x0Fu) << 12 | (uint32_t)(p[0] & 0x3F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xC0) {
            c = (c & 0x1Fu) << 6 | (p[0] & 0x3F);
            p += 1;
        }
        w2s[k++] = (UTF16_T)c;
    }
    w2s[k] = 0;
    return k;
}

/* One text content: style, alignment, the texts (segments when the style
 * says so; the anchor segment for them), painted and freed. */
static int32_t tx_box(HANDLE_T gc, const WGL_CANVAS_STATUS_T *pt_cvs, GL_RECT_T r, uint32_t ui4_style,
                      uint8_t ui1_align, const char *const *pps_text, uint32_t ui4_n, uint32_t ui4_anchor) {
    WGL_CONTENT_CREATE_INFO_T ci;
    WGL_FONT_INFO_T font;
    WGL_INSET_T in = {6, 6, 4, 4};
    UTF16_T w2s[512];
    void *pv = NULL;
    int32_t rc;
    uint32_t k;
    ci.t_cnt_rect = r;
    ci.pt_cvsst = pt_cvs;
    ci.ui4_style = ui4_style | WGL_STL_BK_COLOR;
    rc = wgl_text_cnt_inst_create(&pv, &ci);
    if (rc != WGLR_OK) return rc;
    demo_sheet_font(&font, 15);
    rc = wgl_text_cnt_command_proc(pv, WGL_CMD_COMMON_SET_FONT, &font, NULL);
    if (rc == WGLR_OK) rc = tx_colour(pv, WGL_CLR_BK, k_tx_bk, k_tx_bk, k_tx_bk);
    if (rc == WGLR_OK) rc = tx_colour(pv, 2, k_tx_ink, k_tx_dim, k_tx_hot);
    if (rc == WGLR_OK) rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SET_INSET, &in, NULL);
    if (rc == WGLR_OK) rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SET_ALIGN, tx_word(ui1_align), NULL);
    for (k = 0; k < ui4_n && rc == WGLR_OK; ++k) {
        const uint32_t n = demo_text_utf16(pps_text[k], w2s, 512);
        if ((ui4_style & WGL_STL_TEXT_SEGMENTS) != 0)
            rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_APPEND_SEG, w2s, tx_word(n));
        else
            rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SET_TEXT, w2s, tx_word(n));
    }
    if (rc == WGLR_OK && (ui4_style & WGL_STL_TEXT_SEGMENTS) != 0)
        rc = wgl_text_cnt_command_proc(pv, WGL_CNT_TEXT_SET_ANCHOR_SEG, tx_word(ui4_anchor), NULL);
    if (rc == WGLR_OK) rc = wgl_text_cnt_paint(pv, gc, 0, NULL, WGL_PAINT_STATE_ENABLED);
    (void)wgl_text_cnt_inst_destroy(pv); /* ours, made above */
    return rc;
}

int32_t demo_text_sheet_paint(HANDLE_T h_surface) {
    static const uint8_t k_align[9] = {WGL_AS_LEFT_TOP,    WGL_AS_CENTER_TOP,    WGL_AS_RIGHT_TOP,
                                       WGL_AS_LEFT_CENTER, WGL_AS_CENTER_CENTER, WGL_AS_RIGHT_CENTER,
                                       WGL_AS_LEFT_BOTTOM, WGL_AS_CENTER_BOTTOM, WGL_AS_RIGHT_BOTTOM};
    static const char *const k_align_name[9] = {"left top",    "centre top",    "right top",
                                                "left centre", "centre centre", "right centre",
                                                "left bottom", "centre bottom", "right bottom"};
    static const char *const k_long[1] = {
        "A one-line label far too long for its box ends with the mark where the box ends"};
    static const char *const k_wrap[1] = {
        "Lines break after the last space or hyphen that fits the box, and a line feed\nstarts a new "
        "one: tomorrow-morning's weather follows the news."};
    static const char *const k_shy[1] = {
        "Fernseh\xC2\xAD"
        "programm\xC2\xAD"
        "zeitschrift und "
        "Nachrichten\xC2\xAD"
        "sendung"};
    static const char *const k_segs[4] = {"Segments: one line each", "the anchor segment, in its colour",
                                          "and the segments after it", "each laid out on its own"};
    static const char *const k_arab[1] = {
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83\xD9\x85 \xD9\x81\xD9\x8A "
        "\xD8\xA7\xD9\x84\xD8\xA3\xD8\xAE\xD8\xA8\xD8\xA7\xD8\xB1 \xD8\xA7\xD9\x84\xD9\x8A\xD9\x88\xD9\x85 "
        "\xD8\xA7\xD9\x84\xD8\xB7\xD9\x82\xD8\xB3 \xD9\x85\xD8\xB4\xD9\x85\xD8\xB3 \xD9\x81\xD9\x8A "
        "\xD8\xA7\xD9\x84\xD8\xB4\xD9\x85\xD8\xA7\xD9\x84 TV 2026"};
    const GL_COLOR_T back = argb32(k_tx_back);
    WGL_CANVAS_STATUS_T cvs;
    HANDLE_T gc = NULL_HANDLE;
    int32_t rc = WGLR_OK;
    int32_t i;
    memset(&cvs, 0, sizeof cvs);
    cvs.e_clr_mode = GL_COLORMODE_ARGB8888;
    if (x_gl_create_graphics(h_surface, NULL, NULL, &gc) != GLR_OK) return WGLR_INTERNAL;
    if (x_gl_surface_fill(h_surface, &back, GL_SYNC) != GLR_OK) rc = WGLR_DRAW_FAILED;
    /* The nine alignments, 190 x 56 each. */
    for (i = 0; i < 9 && rc == WGLR_OK; ++i) {
        const int32_t x = 10 + (i % 3) * 195, y = 10 + (i / 3) * 61;
        const GL_RECT_T r = {x, y, x + 190, y + 56};
        rc = tx_box(gc, &cvs, r, WGL_STL_TEXT_MAX_128, k_align[i], &k_align_name[i], 1, 0);
    }
    if (rc == WGLR_OK) {
        const GL_RECT_T r = {10, 198, 590, 226};
        rc = tx_box(gc, &cvs, r, WGL_STL_TEXT_MAX_128 | WGL_STL_TEXT_END_ELLIPSIS, WGL_AS_LEFT_CENTER, k_long, 1, 0);
    }
    if (rc == WGLR_OK) {
        const GL_RECT_T r = {10, 236, 345, 336};
        rc = tx_box(gc, &cvs, r, WGL_STL_TEXT_MAX_512 | WGL_STL_TEXT_MULTILINE, WGL_AS_LEFT_TOP, k_wrap, 1, 0);
    }
    if (rc == WGLR_OK) {
        const GL_RECT_T r = {355, 236, 505, 336};
        rc = tx_box(gc, &cvs, r, WGL_STL_TEXT_MAX_128 | WGL_STL_TEXT_MULTILINE, WGL_AS_LEFT_TOP, k_shy, 1, 0);
    }
    if (rc == WGLR_OK) {
        const GL_RECT_T r = {10, 346, 290, 460};
        rc = tx_box(gc, &cvs, r, WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_10, WGL_AS_LEFT_TOP, k_segs, 4, 1);
    }
    if (rc == WGLR_OK) {
        const GL_RECT_T r = {300, 346, 590, 460};
        rc = tx_box(gc, &cvs, r, WGL_STL_TEXT_MAX_128 | WGL_STL_TEXT_MULTILINE, WGL_AS_RIGHT_TOP, k_arab, 1, 0);
    }
    (void)x_gl_obj_free(gc); /* ours */
    return rc;
}

int demo_text_pictures_write(const char *ps_dir) {
    GL_SURFACE_DESC_T d = {DEMO_TEXT_SHEET_W, DEMO_TEXT_SHEET_H, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T s = NULL_HANDLE;
    char path[512];
    int rc = 0;
    if (x_gl_surface_create(&d, &s) != GLR_OK) return -1;
    (void)snprintf(path, sizeof path, "%s/wgl-textwidget.png", ps_dir);
    if (demo_text_sheet_paint(s) != WGLR_OK || gl_png_write_surface(s, NULL_HANDLE, path) != GL_PNG_OK) rc = -1;
    (void)x_gl_obj_free(s);
    return rc;
}
