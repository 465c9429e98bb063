/* The teletext widget's pictures: the reference host's scenes (ttx_host.h)
 * on the 1280 x 720 canvas of plane 1. */
#ifndef TVMW_DEMO_TTX_PICTURE_H
#define TVMW_DEMO_TTX_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* ttx-p100.png, ttx-flash-0.png .. ttx-flash-5.png, ttx-boxed.png,
 * ttx-l25.png, ttx-zoom.png, ttx-app.png and ttx-p100-16x28.png in ps_dir,
 * the pages drawn in a teletext font made from the bitmap font file
 * ps_font (Terminus: its 10 x 20 strike, ttx_font.h). Needs the widget manager started and no app active; 0 on
 * success. */
int demo_ttx_write(const char *ps_dir, const char *ps_font);

#ifdef __cplusplus
}
#endif

#endif
