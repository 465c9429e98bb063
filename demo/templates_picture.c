/* The reference host's picture of image templates. */
#include "templates_picture.h"

#include <stdio.h>
#include <string.h>

#include "gl_png.h"
#include "picture_label.h"
#include "templates_data.h"
#include "x_cl.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"

/* With a font the picture grows a line for its title. */
#define PIC_W   320
#define PIC_H   200
#define TITLE_W 400
/* The extra 32 rows lie below the 200 that the templates use; they are there just for the title. */
#define TITLE_H 232

/* The host's image tables: the same frame as raw rows and as zip rows. */
static const WGL_IMG_TPL_SRC_T g_t_frame_raw = {
    12, 12, 32, {0}, 0x0306, 0, 0, 0, sizeof(g_aui1_frame_raw), g_aui1_frame_raw};
static const WGL_IMG_TPL_SRC_T g_t_frame_zip = {
    12, 12, 32, {0}, 0x03A6, 0, 0, 0, sizeof(g_aui1_frame_zip), g_aui1_frame_zip};
/* A bar of 9 x 6 pixels for the system image: ends dark, middle light. */
static uint8_t g_aui1_bar[9 * 6 * 4];
/* The record points at an array that is empty until make_bar() has run, so that call must come
   before the record is used. */
static const WGL_IMG_TPL_SRC_T g_t_bar = {9, 6, 32, {0}, 0x0006, 0, 0, 0, sizeof(g_aui1_bar), g_aui1_bar};

/* Fills the bar's pixels, four bytes each in the order blue, green, red, alpha. Repeating it
   writes the same values. */
static void make_bar(void) {
    uint32_t x, y;
    for (y = 0; y < 6; ++y)
        for (x = 0; x < 9; ++x) {
            uint8_t *p = g_aui1_bar + (y * 9 + x) * 4;
            /* Columns 0 to 2 and 6 to 8 are the dark ends, 3 to 5 the light middle. Blue there
               rises with y to 190 in the last row and red with x from 90 to 110, so both fit a
               byte. */
            const int end = x < 3 || x >= 6;
            p[0] = (uint8_t)(end ? 40 : 90 + 20 * y); /* blue */
            p[1] = (uint8_t)(end ? 120 : 200);        /* green */
            p[2] = (uint8_t)(end ? 30 : 60 + 10 * x); /* red */
            p[3] = 255;
        }
}

/* Sets up the system colour and image, paints raw, zip and bar templates into a surface and writes
   it. The result stays -1 until the writer succeeds, so an early exit counts as a failure. */
int demo_templates_picture_write(const char *ps_dir, HANDLE_T h_font) {
    static const WGL_CANVAS_STATUS_T t_st = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
    const GL_COLOR_T t_bk = {255, {24}, {28}, {40}};
    HANDLE_T h_surf = NULL_HANDLE, h_gc = NULL_HANDLE, h_raw = NULL_HANDLE, h_zip = NULL_HANDLE;
    GL_SURFACE_DESC_T t_desc = {h_font != NULL_HANDLE ? TITLE_W : PIC_W, h_font != NULL_HANDLE ? TITLE_H : PIC_H,
                                GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    GL_COLOR_T t_clr;
    char path[512];
    uint32_t ui4_type = 0, w = 0, h = 0, v;
    HANDLE_T h_bar = NULL_HANDLE;
    int r = -1;

    (void)x_cl_zip_init(); /* 0 when already registered */
    if (wgl_image_init() != WGLR_OK) return -1;
    make_bar();
    /* The host's system colour 0 and system image 11. */
    (void)x_wgl_set_system_color(0, &t_bk);
    /* A refusal is accepted when slot 11 already holds an image, as it may when the picture is
       made a second time. */
    if (x_wgl_set_system_image(11, 1, &g_t_bar) != WGLR_OK && g_a_wgl_sys_tpl_img[11] == NULL_HANDLE) return -1;
    if (x_gl_surface_create(&t_desc, &h_surf) != GLR_OK) return -1;
    /* From here on the surface exists, so failures leave through the out label; the handles start
       as NULL_HANDLE, which lets it release just what was made. */
    if (x_gl_create_graphics(h_surf, NULL, NULL, &h_gc) != GLR_OK) goto out;
    /* The background is read back from system colour 0, so it has to be set before this. */
    if (wgl_get_system_color(0, &t_st, &t_clr) != WGLR_OK || x_gl_surface_fill(h_surf, &t_clr, GL_SYNC) != GLR_OK)
        goto out;
    if (x_wgl_img_tpl_create(0, &g_t_frame_raw, &h_raw) != WGLR_OK ||
        x_wgl_img_tpl_create(0, &g_t_frame_zip, &h_zip) != WGLR_OK)
        goto out;
    /* This handle belongs to the system image slot, not to the picture, and is therefore not
       destroyed at the end. */
    if (wgl_get_system_image(11, &t_st, &ui4_type, &w, &h, &h_bar) != WGLR_OK || h_bar == NULL_HANDLE) goto out;
    {
        /* The raw and the zip frame get boxes of the same size, 140 x 80, so that they can be
           compared side by side. */
        const GL_RECT_T a = {10, 10, 150, 90}, b = {170, 10, 310, 90}, c = {10, 100, 150, 130};
        const GL_RECT_T d = {170, 100, 250, 130}, e = {10, 140, 60, 190};
        if (wgl_img_tpl_paint(h_raw, &a, NULL, h_gc, &t_st, 1) != WGLR_OK ||
            wgl_img_tpl_paint(h_zip, &b, NULL, h_gc, &t_st, 1) != WGLR_OK ||
            wgl_img_tpl_paint(h_bar, &c, NULL, h_gc, &t_st, 1) != WGLR_OK ||
            wgl_img_tpl_paint(h_zip, &e, NULL, h_gc, &t_st, 1) != WGLR_OK)
            goto out;
        /* Variants 0-7 of the bar, short of two parts, side by side. */
        for (v = 0; v < 8; ++v) {
            /* Boxes 8 pixels wide at steps of 10: variant 7 covers x 240 to 248. */
            const GL_RECT_T s = {(int32_t)(170 + 10 * v), 140, (int32_t)(178 + 10 * v), 146};
            if (wgl_img_tpl_paint_ex(h_bar, &s, NULL, h_gc, &t_st, 1, v) != WGLR_OK) goto out;
        }
        if (wgl_img_tpl_paint(h_raw, &d, NULL, h_gc, &t_st, 1) != WGLR_OK) goto out;
    }
    /* The title under the templates. */
    demo_label(h_surf, TITLE_W, TITLE_H, h_font, 4, 198, "image templates: raw, zip, bars");
    snprintf(path, sizeof(path), "%s/wgl-templates.png", ps_dir);
    /* The one place where the result can become 0. */
    r = gl_png_write_surface(h_surf, NULL_HANDLE, path) == GL_PNG_OK ? 0 : -1;
out:
    if (h_raw != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(h_raw); /* ours: it goes */
    if (h_zip != NULL_HANDLE) (void)x_wgl_img_tpl_destroy(h_zip);
    /* The graphics context draws on the surface, so it is freed before it. */
    if (h_gc != NULL_HANDLE) (void)x_gl_obj_free(h_gc);
    (void)x_gl_obj_free(h_surf);
    return r;
}
