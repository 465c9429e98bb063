/* The reference host's picture of text on surfaces. */
#ifndef TVMW_DEMO_TEXT_PICTURE_H
#define TVMW_DEMO_TEXT_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Draws DejaVu Sans (ps_font) at 18, 24 and 36 pixels on ARGB8888, ARGB4444
 * and palette canvases, with every effect, underline, fixed cells, tab and
 * skip characters and a subset; a teletext row from the 12 x 10 bitmap font
 * ps_ttx_font (NULL or missing: left out) with DRCS characters; an ISDB
 * caption line. Writes <ps_dir>/text.png; 0 on success. */
int demo_text_picture_write(const char *ps_dir, const char *ps_font, const char *ps_ttx_font);

#ifdef __cplusplus
}
#endif

#endif
