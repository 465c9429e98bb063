/* The text widget's picture, a row of the widget picture table. The sheet
 * is painted content by content into a surface the caller owns, so that the
 * tests compare the very same sheet with their golden. */
#ifndef TVMW_DEMO_TEXT_WIDGET_PICTURE_H
#define TVMW_DEMO_TEXT_WIDGET_PICTURE_H

#include <stdint.h>

#include "x_gl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The sheet: the nine alignments, a one-line text cut with "...", a
 * wrapped paragraph with a line feed, a word broken at its soft hyphen,
 * segments with the anchor segment in its own colour, and an Arabic
 * paragraph. */
#define DEMO_TEXT_SHEET_W 600
#define DEMO_TEXT_SHEET_H 470

/* Paint the sheet into an ARGB8888 surface of at least its size, "fnt_Default"
 * holding the font; 0 on success. */
int32_t demo_text_sheet_paint(HANDLE_T h_surface);

/* A UTF-8 string of the sheets (up to three bytes a character) into
 * UTF-16: at most n - 1 units and a zero; answers the units. */
uint32_t demo_text_utf16(const char *ps, UTF16_T *w2s, uint32_t n);

/* wgl-textwidget.png in ps_dir; 0 on success. The tests keep the sheet as
 * the golden wgl-textwidget.png. */
int demo_text_pictures_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
