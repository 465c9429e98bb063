/* The subtitle widget's pictures: the host's page store, the widget on a
 * 1280 x 720 canvas fed pages of a 720 x 576 display, and the canvas
 * written after each page. */
#ifndef TVMW_DEMO_SBTL_PICTURE_H
#define TVMW_DEMO_SBTL_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* sbtl-page-1.png (lines of a film's subtitles, drawn in DejaVu Sans with
 * an outline into regions of 2-, 4- and 8-bit pixels, one of kind 1),
 * sbtl-page-2.png (the next page, one region moved) with
 * sbtl-page-2-rects.png (a copy outlining the rectangles the widget
 * repainted), sbtl-clut8.png (the page on a palette canvas with the shared
 * palette) and sbtl-4444-sw.png (the regions in ARGB4444 through the
 * exported bilinear stretch) in ps_dir. Needs the widget manager started
 * and no app active; 0 on success. */
int demo_sbtl_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
