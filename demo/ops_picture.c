/* The reference host's picture of the surface operations, "ops.png": a
 * labelled grid of fills, source-over at eight alphas, the eight compose
 * rules, a keyed blit, stretches by 2 and by 0.5, a tiled pattern, a zipped
 * pattern picture, and figures through a translated, clipped context. */
#include "ops_picture.h"

#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "demo_color.h"
#include "gl_png.h"
#include "picture_label.h"
#include "x_cl.h"
#include "x_fe.h"
#include "x_gl_draw.h"

#define OPS_W    1280
#define OPS_H    720
/* Five columns of 256 fill the 1280 width, and two rows 360 apart (CELL_H + 120) fill the 720
   height. A larger cell needs a larger surface. */
#define CELL_W   256
#define CELL_H   240
#define LABEL_H  28
#define PIC_SIDE 96

/* A 96 x 96 source: a disc fading out, key colour (1, 2, 3) outside it. */
static int32_t make_source(HANDLE_T h) {
    GL_LOCK_INFO_T t;
    uint32_t x, y;
    int32_t r = x_gl_surface_lock(h, NULL, 0, &t);
    /* Past this check nothing returns before the unlock at the end, whose result becomes the
       function's own. */
    if (r != GLR_OK) return r;
    for (y = 0; y < PIC_SIDE; ++y) {
        for (x = 0; x < PIC_SIDE; ++x) {
            /* The centre is pixel (48, 48), so dx and dy run from -48 to 47 and d2 is at most
               4608. */
            const int32_t dx = (int32_t)x - PIC_SIDE / 2, dy = (int32_t)y - PIC_SIDE / 2;
            const uint32_t d2 = (uint32_t)(dx * dx + dy * dy);
            uint32_t v = 0xFF010203u;
            /* Alpha falls with the squared distance: 255 at the centre, 255 - 2303 * 200 / 2304 =
               56 at the rim. Red ends at 250 and green at 230 when x or y is 95, so neither spills
               into the next byte. Blue is 0xC0 throughout, so no disc pixel can equal the key
               colour. */
            if (d2 < (PIC_SIDE / 2) * (PIC_SIDE / 2))
                v = (255u - d2 * 200u / ((PIC_SIDE / 2) * (PIC_SIDE / 2))) << 24 | (x * 2u + 60u) << 16 |
                    (y * 2u + 40u) << 8 | 0xC0u;
            /* Rows are stepped by the pitch the lock reports, which need not be 96 * 4 bytes. */
            memcpy((uint8_t *)t.at_subplane[0].pv_bits + y * t.at_subplane[0].ui4_pitch + x * 4, &v, 4);
        }
    }
    return x_gl_surface_unlock(h, NULL);
}

/* A zipped pattern record of a 64 x 48 ARGB8888 picture of stripes. */
static size_t make_record(uint8_t *pui1_rec, size_t z_cap) {
    static uint8_t pic[64 * 48 * 4];
    z_stream z;
    uint32_t i, n;
    for (i = 0; i < 64 * 48; ++i) {
        /* The parity of column block plus row block gives 8 x 8 squares: pixel (8, 0) sums to 1
           and takes 0xFFE0A020, pixel (8, 8) sums to 2 and takes 0xFF2060E0. */
        const uint32_t v = ((i % 64) / 8 + (i / 64) / 8) % 2 ? 0xFFE0A020u : 0xFF2060E0u;
        memcpy(&pic[i * 4], &v, 4);
    }
    memset(&z, 0, sizeof z);
    /* Negative window bits make a raw deflate stream, with no zlib header or checksum around it. */
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    z.next_in = pic;
    z.avail_in = sizeof pic;
    /* The first 8 bytes are left for the header, filled in once the length is known. z_cap must be
       at least 8, or the subtraction below wraps. */
    z.next_out = pui1_rec + 8;
    z.avail_out = (uInt)(z_cap - 8);
    /* The whole picture goes in with one call, so any result but Z_STREAM_END means the stream is
       incomplete, and 0 tells the caller there is no record. */
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        deflateEnd(&z);
        return 0;
    }
    n = (uint32_t)z.total_out;
    deflateEnd(&z);
    /* The header is two little-endian 32-bit numbers: the bytes of a row, 256 (stored as 00 01 00
       00), then the compressed length without these 8 bytes. */
    for (i = 0; i < 4; ++i) {
        pui1_rec[i] = (uint8_t)((64u * 4u) >> (8 * i));
        pui1_rec[4 + i] = (uint8_t)(n >> (8 * i));
    }
    return 8 + n;
}

/* Draws every cell on one off-screen surface and writes it out at the end; 0 on success, -1 on
   failure. The record buffers are static, so two calls must not overlap. */
int demo_ops_picture_write(const char *ps_dir, HANDLE_T h_font) {
    static const char *const k_labels[10] = {
        "fills",        "over, 8 alphas", "rules 0-7",      "keyed blit",       "stretch x2",
        "stretch x0.5", "tiled pattern",  "zipped pattern", "context, clipped", "rect compose"};
    static uint8_t rec[16384];
    const GL_SURFACE_DESC_T d_ops = {OPS_W, OPS_H, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    const GL_SURFACE_DESC_T d_src = {PIC_SIDE, PIC_SIDE, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T h = NULL_HANDLE, src = NULL_HANDLE, g = NULL_HANDLE;
    /* key must stay the colour make_source puts outside the disc, 0xFF010203. */
    const GL_COLOR_T bg = rgba(40, 40, 48, 255), key = rgba(1, 2, 3, 255);
    char path[512];
    int32_t r;
    int i;
    (void)x_cl_zip_init(); /* 0 when it is registered already */
    r = x_gl_surface_create(&d_ops, &h);
    if (r == GLR_OK) r = x_gl_surface_create(&d_src, &src);
    if (r == GLR_OK) r = make_source(src);
    if (r == GLR_OK) r = x_gl_surface_fill(h, &bg, 0);
    /* An error still in r after a cell ends the loop; the frees at the end run all the same. */
    for (i = 0; r == GLR_OK && i < 10; ++i) {
        const int32_t x = (i % 5) * CELL_W + 16, y = (i / 5) * (CELL_H + 120) + LABEL_H + 16;
        /* For i = 7 (column 2, row 1) x is 528 and y is 404, so the frame is 520, 368 to 760, 636.
           The label band lies between the frame's top and y. */
        const GL_RECT_T cell = {x - 8, y - LABEL_H - 8, x + CELL_W - 24, y + CELL_H - 8};
        const GL_COLOR_T frame = rgba(90, 90, 110, 255);
        int k;
        r = x_gl_surface_draw_rect(h, &cell, &frame, 1, GL_DRAW_OUTLINE, 0);
        switch (i) {
        case 0:
            for (k = 0; r == GLR_OK && k < 4; ++k) {
                const GL_RECT_T box = {x + k * 56, y, x + k * 56 + 48, y + 180};
                /* Box 0 takes the frame's grey; boxes 1 to 3 are red, green and blue. */
                const GL_COLOR_T c = rgba(k == 1 ? 255 : 40, k == 2 ? 255 : 40, k == 3 ? 255 : 40, 255);
                r = x_gl_surface_draw_rect(h, &box, k == 0 ? &frame : &c, 1, GL_DRAW_FILL, 0);
            }
            break;
        case 1:
            /* The alphas are 0, 36, 72, 109, 145, 182, 218 and 255. The 56 x 56 part from (20, 20)
               lies wholly inside the disc, so no key colour shows. */
            for (k = 0; r == GLR_OK && k < 8; ++k)
                r = x_gl_surface_compose(h, src, x + (k % 4) * 58, y + (k / 4) * 96, 20, 20, 56, 56,
                                         (uint8_t)(k * 255 / 7), GL_COMPOSE_SRC_OVER, 0);
            break;
        case 2:
            /* k is itself the compose rule. The source starts 8 pixels in and ends at the blue
               square's right and bottom edges, leaving a strip of plain blue at the left and top
               to compare with. */
            for (k = 0; r == GLR_OK && k < 8; ++k) {
                const GL_RECT_T under = {x + (k % 4) * 58, y + (k / 4) * 96, x + (k % 4) * 58 + 56,
                                         y + (k / 4) * 96 + 56};
                const GL_COLOR_T blue = rgba(30, 60, 200, 255);
                r = x_gl_surface_draw_rect(h, &under, &blue, 1, GL_DRAW_FILL, 0);
                if (r == GLR_OK)
                    r = x_gl_surface_compose(h, src, under.i4_left + 8, under.i4_top + 8, 24, 24, 48, 48, 200,
                                             (uint8_t)k, 0);
            }
            break;
        case 3:
            r = x_gl_surface_transp_blt(h, src, x + 60, y + 40, 0, 0, PIC_SIDE, PIC_SIDE, 255, 0, &key, NULL, 0);
            break;
        case 4: r = x_gl_surface_stretch_blt(h, src, x + 20, y, 192, 192, 0, 0, PIC_SIDE, PIC_SIDE, 0); break;
        case 5: r = x_gl_surface_stretch_blt(h, src, x + 90, y + 70, 48, 48, 0, 0, PIC_SIDE, PIC_SIDE, 0); break;
        case 6: r = x_gl_surface_patblt(h, src, x, y, 230, 190, 30, 30, 36, 36, 0, 0); break;
        case 7: {
            const size_t n = make_record(rec, sizeof rec);
            /* Relative to the cell, as the context's origin is at (x, y). The second rectangle
               overlaps the first from (100, 100) to (200, 160). */
            GL_RECT_T t = {20, 20, 200, 160};
            const GL_POINT_T at = {x, y};
            r = n == 0 ? GLR_COMPRESS_ERROR : x_gl_create_graphics(h, &at, NULL, &g);
            if (r == GLR_OK) r = x_gl_sw_nhv_pattern_paint(g, GL_COLORMODE_ARGB8888, &key, rec, &t);
            t.i4_left = 100;
            t.i4_top = 100;
            t.i4_right = 220;
            t.i4_bottom = 200;
            if (r == GLR_OK) r = x_gl_sw_nhv_pattern_paint_compose(g, GL_COLORMODE_ARGB8888, NULL, rec, &t);
            break;
        }
        case 8: {
            /* Translated to the cell; clipped to its inner part (surface
             * coordinates), so every figure is cut at the clip's edges. */
            const GL_POINT_T at = {x, y};
            const GL_RECT_T clip = {x + 10, y + 10, x + 220, y + 180};
            /* The ellipse starts at -20 and the clip at 10, both from the cell's origin, so its
               left 30 pixels are cut. */
            const GL_RECT_T e = {-20, 20, 120, 120}, pie = {100, -30, 260, 130}, rr = {30, 120, 200, 200};
            const GL_POINT_T poly[4] = {{120, 110}, {230, 150}, {170, 210}, {90, 190}};
            const GL_POINT_T corner = {12, 12}, a = {0, 0}, b = {240, 200};
            const GL_COLOR_T c1 = rgba(240, 200, 40, 255), c2 = rgba(40, 220, 120, 255), c3 = rgba(230, 80, 80, 255);
            if (g != NULL_HANDLE) (void)x_gl_obj_free(g); /* the pattern's context */
            g = NULL_HANDLE;
            r = x_gl_create_graphics(h, &at, &clip, &g);
            if (r == GLR_OK) r = x_gl_set_color(g, &c1);
            if (r == GLR_OK) r = x_gl_fill_ellipse(g, &e);
            if (r == GLR_OK) r = x_gl_set_color(g, &c2);
            if (r == GLR_OK) r = x_gl_fill_pie(g, &pie, 200, 340);
            /* The width stays set in the context for the polygon and the line too. */
            if (r == GLR_OK) r = x_gl_set_pen_width(g, 5);
            if (r == GLR_OK) r = x_gl_draw_round_rect(g, &rr, &corner);
            if (r == GLR_OK) r = x_gl_set_color(g, &c3);
            if (r == GLR_OK) r = x_gl_draw_polygon(g, 4, poly);
            if (r == GLR_OK) r = x_gl_draw_line(g, &a, &b);
            /* Freed whether or not a figure failed; clearing g keeps the free after the loop from
               repeating it. */
            if (g != NULL_HANDLE) (void)x_gl_obj_free(g); /* its own handle */
            g = NULL_HANDLE;
            /* The surface is whole again for the next cell. */
            if (r == GLR_OK) r = x_gl_surface_set_clipper(h, NULL_HANDLE);
            break;
        }
        default:
            for (k = 0; r == GLR_OK && k < 4; ++k) {
                /* Source over adds the colour as it is: given premultiplied. */
                const uint8_t a = (uint8_t)(64 * k + 63), v = (uint8_t)(250 * a / 255);
                /* The alphas 63, 127, 191 and 255 give v = 61, 124, 187 and 250, so v never
                   exceeds a. */
                const GL_COLOR_T c = rgba(v, v, v, a);
                r = x_gl_surface_rect_src_compose(h, x + k * 56, y + 40, 48, 100, 255, GL_COMPOSE_SRC_OVER, 0, &c, 0);
            }
            break;
        }
        if (r == GLR_OK) demo_label(h, OPS_W, OPS_H, h_font, cell.i4_left, cell.i4_top, k_labels[i]);
    }
    /* The picture's title, in the gap between the two rows. */
    if (r == GLR_OK)
        demo_label(h, OPS_W, OPS_H, h_font, 2, CELL_H + 40 + 8,
                   "ops.png: surface operations of the graphics library (one per tile)");
    if (g != NULL_HANDLE) (void)x_gl_obj_free(g); /* a context left by a failure */
    (void)x_gl_nhv_cache_flush();                 /* always GLR_OK */
    snprintf(path, sizeof path, "%s/ops.png", ps_dir);
    /* No file is written once r holds an error, and a failed write turns into the -1 below. */
    if (r == GLR_OK && gl_png_write_surface(h, NULL_HANDLE, path) != GL_PNG_OK) r = GLR_IO_ERROR;
    if (src != NULL_HANDLE) (void)x_gl_obj_free(src); /* the picture's own handles */
    if (h != NULL_HANDLE) (void)x_gl_obj_free(h);
    return r == GLR_OK ? 0 : -1;
}
