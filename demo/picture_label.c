/* Titles and labels of the reference host's pictures. */
#include "picture_label.h"

#include <string.h>

#include "x_fe.h"

/* Draws glyph by glyph straight into the locked pixels, four bytes each, moving a pen by each
   glyph's advance. Every return after the lock passes the unlock, so errors with single glyphs
   only skip them. */
void demo_label(HANDLE_T h_surf, int32_t i4_w, int32_t i4_h, HANDLE_T h_font, int32_t x0, int32_t y0,
                const char *ps_text) {
    GL_LOCK_INFO_T t;
    int16_t asc = 0;
    int32_t pen = x0 + 6;
    size_t i;
    if (h_font == NULL_HANDLE || x_fe_get_ascender(h_font, &asc) != FER_OK) return;
    if (x_gl_surface_lock(h_surf, NULL, 0, &t) != GLR_OK) return;
    for (i = 0; ps_text[i] != '\0'; ++i) {
        FE_GLYPH_T g;
        int32_t ax = 0, ay = 0, r, c;
        memset(&g, 0, sizeof g);
        /* A glyph that fails to load or has another pixel mode is not drawn, but the pen still
           advances below. */
        if (x_fe_load_char(h_font, (UTF16_T)(unsigned char)ps_text[i], &g) == FER_OK && g.i4_pixel_mode == 2) {
            for (r = 0; r < g.i4_rows; ++r) {
                for (c = 0; c < g.i4_width; ++c) {
                    const int32_t x = pen + g.i4_left + c, y = y0 + 4 + asc - g.i4_top + r;
                    const uint32_t v = g.pui1_buffer[r * g.i4_pitch + c];
                    /* Clips pixel by pixel, so text may run over any edge. */
                    if (x >= 0 && y >= 0 && x < i4_w && y < i4_h && v > 0) {
                        uint8_t *p = (uint8_t *)t.at_subplane[0].pv_bits + (size_t)y * t.at_subplane[0].ui4_pitch +
                                     (size_t)x * 4;
                        int k;
                        /* Blends towards white by coverage: v = 128 over 100 gives (32640 + 12700)
                           / 255 = 177. */
                        for (k = 0; k < 3; ++k) p[k] = (uint8_t)((255u * v + p[k] * (255u - v)) / 255u);
                        p[3] = 0xFF;
                    }
                }
            }
        }
        if (x_fe_get_glyph_advance(h_font, (UTF16_T)(unsigned char)ps_text[i], &ax, &ay) == FER_OK) pen += ax;
    }
    (void)x_gl_surface_unlock(h_surf, NULL); /* locked above */
}
