/* The reference host's teletext font: a 12 x 10 cell font made at start
 * from a packaged bitmap font (Terminus's 10 x 20 strike, each pair of its
 * rows folded into one) for the letters and symbols it has, with the block
 * mosaics (contiguous and separated) drawn in, as a set's teletext font
 * holds both. The widget draws each of its rows as two display lines, so a
 * page shows the letters at Terminus's own height. */
#ifndef TVMW_DEMO_TTX_FONT_H
#define TVMW_DEMO_TTX_FONT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The cell's size, which is also the font's pixel size to register it at. */
#define DEMO_TTX_FONT_W 12
#define DEMO_TTX_FONT_H 10

/* Registers the font under ps_name with the font engine (a memory font
 * kept for the life of the process), made from the bitmap font file
 * ps_source: FER_OK, or a negative code (-1 when the source has no 20-pixel
 * strike or the font cannot be made). */
int32_t demo_ttx_font_add(const char *ps_name, const char *ps_source);

#ifdef __cplusplus
}
#endif

#endif
