/* The font engine in the reference host: one resource of DejaVu Sans, Loma
 * and WenQuanYi, its metrics and a Latin, Thai and CJK line measured beside
 * FreeType called directly, and the line's glyphs as a grey PNG picture. */
#include "font_demo.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "png_gray.h"
#include "x_dbg.h"
#include "x_fe.h"

/* At 72 dots per inch a point is one pixel, so DEMO_PX * 64 in FreeType's 1/64 units asks for 24
   pixels. The engine's font table uses the same value; the two measurements compare only while
   both do. */
#define DEMO_PX 24

/* The order is the fallback order: the first face holding a character supplies its glyph, and face
   0 alone gives the line height. Keep it in step with k_fonts in demo_fonts. */
static const char *const k_faces[3] = {TVMW_FONT_DEJAVU, TVMW_FONT_LOMA, TVMW_FONT_WQY};

/* "TV Guide ประเทศ 中文" */
static const UTF16_T k_line[] = {'T',    'V',    ' ',    'G',    'u',    'i', 'd',    'e',    ' ', 0x0E1B,
                                 0x0E23, 0x0E30, 0x0E40, 0x0E17, 0x0E28, ' ', 0x4E2D, 0x6587, 0};

/* The line's width as FreeType gives it: the first face holding each
 * character, its advance and the kerning with the character before. */
static int32_t freetype_width(int32_t *pi4_height) {
    FT_Library lib = NULL;
    FT_Face faces[3] = {NULL, NULL, NULL};
    int32_t w = 0;
    FT_UInt prev = 0;
    int prev_face = -1;
    int i;
    *pi4_height = 0;
    /* Nothing is open yet here, so a plain return is enough; later failures go through out. */
    if (FT_Init_FreeType(&lib) != 0) return -1;
    for (i = 0; i < 3; ++i) {
        if (FT_New_Face(lib, k_faces[i], 0, &faces[i]) != 0 ||
            FT_Set_Char_Size(faces[i], DEMO_PX * 64, DEMO_PX * 64, 72, 72) != 0) {
            w = -1;
            goto out;
        }
    }
    *pi4_height = (int32_t)(faces[0]->size->metrics.height >> 6);
    for (i = 0; k_line[i] != 0; ++i) {
        int f;
        FT_UInt g = 0;
        for (f = 0; f < 3 && g == 0; ++f) g = FT_Get_Char_Index(faces[f], k_line[i]);
        /* The loop steps f once more after a hit: a glyph found in face 1 leaves f at 2, and this
           brings it back to 1. With no hit f ends at 2 and g at 0, which the next line skips. */
        --f;
        if (g == 0 || FT_Load_Glyph(faces[f], g, FT_LOAD_DEFAULT) != 0) continue;
        /* Glyph indices mean something only within their own face, so a pair across two faces gets
           no kerning. The starting prev_face of -1 keeps the first character out as well. */
        if (f == prev_face && FT_HAS_KERNING(faces[f])) {
            FT_Vector k;
            if (FT_Get_Kerning(faces[f], prev, g, FT_KERNING_DEFAULT, &k) == 0) w += (int32_t)(k.x >> 6);
        }
        w += (int32_t)(faces[f]->glyph->advance.x >> 6);
        prev = g;
        prev_face = f;
    }
/* Success and failure both end here; the faces start as NULL, so only those opened are closed. */
out:
    for (i = 0; i < 3; ++i) {
        if (faces[i] != NULL) FT_Done_Face(faces[i]);
    }
    FT_Done_FreeType(lib);
    return w;
}

/* Draws the line's grey glyphs into a picture and writes it. */
static void write_glyphs(HANDLE_T h, int32_t i4_width) {
    const char *ps_dir = demo_picture_dir();
    char path[512];
    int16_t asc = 0, height = 0;
    uint32_t w, hgt;
    uint8_t *pix;
    /* Two pixels of margin on the left, half of the 4 added to the width. */
    int32_t pen = 2;
    int i;
    if (ps_dir == NULL || x_fe_get_ascender(h, &asc) != FER_OK || x_fe_get_height(h, &height) != FER_OK) return;
    w = (uint32_t)i4_width + 4;
    hgt = (uint32_t)height + 4;
    pix = calloc((size_t)w * hgt, 1);
    if (pix == NULL) return;
    for (i = 0; k_line[i] != 0; ++i) {
        FE_GLYPH_T g;
        int32_t ax = 0, ay = 0, kx = 0, ky = 0, r, c;
        memset(&g, 0, sizeof g);
        /* Kerning shifts the glyph about to be drawn, so it comes before the drawing and the
           advance after it. */
        if (i > 0 && x_fe_get_kerning(h, k_line[i - 1], k_line[i], &kx, &ky) == FER_OK) pen += kx;
        if (x_fe_load_char(h, k_line[i], &g) == FER_OK && g.i4_pixel_mode == 2) {
            for (r = 0; r < g.i4_rows; ++r) {
                for (c = 0; c < g.i4_width; ++c) {
                    /* The baseline is row 2 + asc and i4_top counts upwards from it: with asc 20
                       and i4_top 18, the glyph's first row lands on row 4. */
                    const int32_t x = pen + g.i4_left + c, y = 2 + asc - g.i4_top + r;
                    if (x >= 0 && y >= 0 && (uint32_t)x < w && (uint32_t)y < hgt) {
                        /* Glyph boxes may overlap; OR keeps a neighbour's ink where this glyph's
                           box is blank, which plain assignment would wipe out. */
                        pix[(size_t)y * w + (size_t)x] |= g.pui1_buffer[r * g.i4_pitch + c];
                    }
                }
            }
        }
        if (x_fe_get_glyph_advance(h, k_line[i], &ax, &ay) == FER_OK) pen += ax;
    }
    snprintf(path, sizeof path, "%s/glyphs.png", ps_dir);
    if (png_gray_write(path, pix, w, hgt) == 0) x_dbg_stmt("{FONT} glyphs of the line in %s\n", path);
    free(pix);
}

void demo_fonts(void) {
    static const FE_MULTI_FILE_FONT_T k_fonts[3] = {
        {TVMW_FONT_DEJAVU, DEMO_PX, 32, 48}, {TVMW_FONT_LOMA, DEMO_PX, 32, 48}, {TVMW_FONT_WQY, DEMO_PX, 32, 48}};
    HANDLE_T h = NULL_HANDLE;
    int16_t height = 0, asc = 0, desc = 0;
    int32_t w = 0, hh = 0, ft_w = 0, ft_h = 0;
    int32_t r = fe_init(72, 72);
    /* Each step needs the one before it, so the first failure skips the rest and its code is the
       one reported. */
    if (r == FER_OK) r = x_fe_add_multiple_file_font("fnt_Default", k_fonts, 3);
    if (r == FER_OK) r = x_fe_create_font("fnt_Default", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h);
    if (r != FER_OK) {
        x_dbg_stmt("{FONT} font engine start-up failed: %d\n", (int)r);
        return;
    }
    (void)x_fe_get_height(h, &height);  /* the face is scalable: these cannot fail */
    (void)x_fe_get_ascender(h, &asc);   /* (same) */
    (void)x_fe_get_descender(h, &desc); /* (same) */
    (void)x_fe_get_string_size(h, k_line, -1, &w, &hh);
    ft_w = freetype_width(&ft_h);
    x_dbg_stmt("{FONT} fnt_Default %d px: height %d, ascender %d, descender %d\n", DEMO_PX, height, asc, desc);
    x_dbg_stmt("{FONT} Latin/Thai/CJK line: %d x %d (FreeType directly: %d x %d)\n", (int)w, (int)hh, (int)ft_w,
               (int)ft_h);
    write_glyphs(h, w);
}
