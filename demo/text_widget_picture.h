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

/* Paging: a long multi-line text in a DEMO_TEXTPAGE_W x DEMO_TEXTPAGE_H
 * sheet after ui4_page page downs (a page less one line each), *pb_more
 * set when a further page down moves; 0 on success. */
#define DEMO_TEXTPAGE_W 600
#define DEMO_TEXTPAGE_H 130
int32_t demo_textpage_paint(HANDLE_T h_surface, uint32_t ui4_page, int *pb_more);

/* The marquee: one line moving left above one moving right, started empty
 * and repeating, frame k after k x DEMO_MARQUEE_STEPS steps (the timer's
 * ticks given by hand). */
#define DEMO_MARQUEE_W      440
#define DEMO_MARQUEE_H      110
#define DEMO_MARQUEE_FRAMES 10
#define DEMO_MARQUEE_STEPS  4
int32_t demo_marquee_paint(HANDLE_T h_surface, uint32_t ui4_frame);

/* wgl-textwidget.png, wgl-textpage-NN.png (page down to the last page) and
 * wgl-marquee-NN.png in ps_dir; 0 on success. The tests keep them as the
 * goldens of the same names. */
int demo_text_pictures_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
