/* The reference host's teletext font (ttx_font.h), written as a BDF font
 * in memory: every code of the teletext character sets' blocks that the
 * source strike has, its glyph placed in a 12 x 20 cell on the strike's
 * baseline and folded to 10 rows (a row is set where either of its two
 * lines is), and the 2 x 3 block mosaics at 0xEE00-0xEE7F (the converter's
 * private-use codes: 0x20 bit clear for the separated ones). */
#include "demo/ttx_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "x_fe.h"

#define CELL_W  DEMO_TTX_FONT_W
#define CELL_H  DEMO_TTX_FONT_H
#define ASCENT  8
#define LINES   20 /* the source strike's height */
#define MOSAICS 0xEE00u

typedef struct {
    char *ps;
    size_t z_len, z_cap;
} BUF_T;

static int put(BUF_T *b, const char *ps_fmt, ...) {
    va_list ap;
    int n;
    if (b->z_cap - b->z_len < 256) {
        char *p = (char *)realloc(b->ps, b->z_cap * 2);
        if (p == NULL) return -1;
        b->ps = p;
        b->z_cap *= 2;
    }
    va_start(ap, ps_fmt);
    n = vsnprintf(b->ps + b->z_len, b->z_cap - b->z_len, ps_fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= b->z_cap - b->z_len) return -1;
    b->z_len += (size_t)n;
    return 0;
}

/* A mosaic's rows: the six blocks of bits 0-4 and 6 in two columns and
 * rows of 3, 4 and 3, with a gap of a row and two columns when
 * separated. */
static void mosaic(uint32_t ui4_code, uint16_t *pui2_rows) {
    static const uint8_t k_bit[6] = {0, 1, 2, 3, 4, 6}, k_top[3] = {0, 3, 7}, k_h[3] = {3, 4, 3};
    const uint32_t col = ui4_code - MOSAICS, bits = col | 0x20;
    const int b_sep = (col & 0x20) == 0;
    uint32_t k, r, c;
    for (k = 0; k < 6; ++k) {
        const uint32_t x = k & 1, y = k >> 1;
        if ((bits >> k_bit[k] & 1) == 0) continue;
        for (r = k_top[y]; r < k_top[y] + k_h[y] - (b_sep ? 1u : 0u); ++r)
            for (c = x * CELL_W / 2; c < (x + 1) * CELL_W / 2 - (b_sep ? 2u : 0u); ++c)
                pui2_rows[r] |= (uint16_t)(0x8000u >> c);
    }
}

/* A glyph of the strike, its ink on the cell's rows (bit 15 the left
 * column), two of its lines to a row; 0 when the strike has it. */
static int glyph(FT_Face face, uint32_t ui4_code, uint16_t *pui2_rows) {
    const FT_Bitmap *b;
    int32_t x0, y0;
    uint32_t r, c;
    if (FT_Get_Char_Index(face, ui4_code) == 0 ||
        FT_Load_Char(face, ui4_code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
        return -1;
    b = &face->glyph->bitmap;
    x0 = (CELL_W - (int32_t)(face->glyph->advance.x >> 6)) / 2 + face->glyph->bitmap_left;
    y0 = ASCENT * 2 - face->glyph->bitmap_top;
    for (r = 0; r < b->rows; ++r) {
        for (c = 0; c < b->width; ++c) {
            const int32_t x = x0 + (int32_t)c, y = y0 + (int32_t)r;
            const int on = b->pixel_mode == FT_PIXEL_MODE_MONO
                               ? b->buffer[r * (uint32_t)b->pitch + c / 8] >> (7 - c % 8) & 1
                               : b->buffer[r * (uint32_t)b->pitch + c] >= 128;
            if (on && x >= 0 && x < CELL_W && y >= 0 && y < LINES) pui2_rows[y / 2] |= (uint16_t)(0x8000u >> x);
        }
    }
    return 0;
}

static int strike(FT_Face face) {
    int i;
    for (i = 0; i < face->num_fixed_sizes; ++i)
        if (face->available_sizes[i].height == LINES) return FT_Select_Size(face, i) == 0 ? 0 : -1;
    return -1;
}

int32_t demo_ttx_font_add(const char *ps_name, const char *ps_source) {
    /* The blocks of the teletext character sets (Latin, Greek, Cyrillic,
     * Hebrew and Arabic letters, marks, symbols, mosaics). */
    static const uint32_t k_blocks[][2] = {
        {0x20, 0x7E},     {0xA0, 0x2FF},    {0x370, 0x3FF},   {0x400, 0x45F},           {0x5D0, 0x5EA},
        {0x1E00, 0x1EFF}, {0x2010, 0x2030}, {0x20A0, 0x20AF}, {0x2122, 0x2126},         {0x215B, 0x215E},
        {0x2190, 0x2193}, {0x2500, 0x25FF}, {0x266A, 0x266A}, {MOSAICS, MOSAICS + 0x7F}};
    static BUF_T s_font; /* the engine reads the font for the life of the process */
    FT_Library lib = NULL;
    FT_Face face = NULL;
    BUF_T glyphs = {NULL, 0, 4096};
    uint32_t k, code, count = 0;
    int rc = -1;
    if (s_font.ps != NULL)
        return x_fe_add_mem_font(ps_name, (const uint8_t *)s_font.ps, (uint32_t)s_font.z_len, CELL_H, CELL_H, CELL_H);
    glyphs.ps = (char *)malloc(glyphs.z_cap);
    if (glyphs.ps == NULL || FT_Init_FreeType(&lib) != 0) {
        free(glyphs.ps);
        return -1;
    }
    if (FT_New_Face(lib, ps_source, 0, &face) == 0 && strike(face) == 0) {
        rc = 0;
        for (k = 0; k < sizeof k_blocks / sizeof k_blocks[0] && rc == 0; ++k) {
            for (code = k_blocks[k][0]; code <= k_blocks[k][1] && rc == 0; ++code) {
                uint16_t rows[CELL_H];
                uint32_t r;
                memset(rows, 0, sizeof rows);
                if (code >= MOSAICS)
                    mosaic(code, rows);
                else if (glyph(face, code, rows) != 0)
                    continue;
                rc = put(&glyphs, "STARTCHAR U%04X\nENCODING %u\nSWIDTH 600 0\nDWIDTH %d 0\nBBX %d %d 0 %d\nBITMAP\n",
                         (unsigned)code, (unsigned)code, CELL_W, CELL_W, CELL_H, ASCENT - CELL_H);
                for (r = 0; r < CELL_H && rc == 0; ++r) rc = put(&glyphs, "%04X\n", (unsigned)rows[r]);
                if (rc == 0) rc = put(&glyphs, "ENDCHAR\n");
                ++count;
            }
        }
    }
    if (face != NULL) (void)FT_Done_Face(face);
    (void)FT_Done_FreeType(lib);
    s_font.z_cap = glyphs.z_len + 1024;
    s_font.ps = rc == 0 ? (char *)malloc(s_font.z_cap) : NULL;
    if (s_font.ps != NULL) {
        rc = put(&s_font,
                 "STARTFONT 2.1\nFONT -demo-teletext-medium-r-normal--%d-200-75-75-c-120-iso10646-1\nSIZE %d 75 75\n"
                 "FONTBOUNDINGBOX %d %d 0 %d\nSTARTPROPERTIES 4\nFONT_ASCENT %d\nFONT_DESCENT %d\n"
                 "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS %u\n",
                 CELL_H, CELL_H, CELL_W, CELL_H, ASCENT - CELL_H, ASCENT, CELL_H - ASCENT, (unsigned)count);
        if (rc == 0 && s_font.z_cap - s_font.z_len > glyphs.z_len + 16) {
            memcpy(s_font.ps + s_font.z_len, glyphs.ps, glyphs.z_len);
            s_font.z_len += glyphs.z_len;
            rc = put(&s_font, "ENDFONT\n");
        } else {
            rc = -1;
        }
    }
    free(glyphs.ps);
    if (rc != 0) {
        free(s_font.ps);
        s_font.ps = NULL;
        return -1;
    }
    return x_fe_add_mem_font(ps_name, (const uint8_t *)s_font.ps, (uint32_t)s_font.z_len, CELL_H, CELL_H, CELL_H);
}
