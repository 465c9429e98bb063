/* The reference host's pictures of software drawing, written to the picture
 * folder: "testcard.png" (lines 1-20 px wide, an even-odd star, ellipses,
 * arcs, pies, rounded rectangles with each corner selector), "rotate.png" (a
 * labelled RGB565 picture turned into ARGB8888 in all 8 orientations) and
 * "effects.png" (a DejaVu Sans glyph rendered by FreeType, plain and with each
 * edge effect, glyph and effect planes in two colours). */
#ifndef TVMW_DEMO_SW_PICTURES_H
#define TVMW_DEMO_SW_PICTURES_H

#ifdef __cplusplus
extern "C" {
#endif

/* After gl_init. 0 when all three are written, else the number that failed. */
int demo_sw_pictures_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
