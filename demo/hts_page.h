/* The formatted-text view's guide page, shared by the reference host and
 * the view's golden tests: the same commands make the same page. */
#ifndef TVMW_DEMO_HTS_PAGE_H
#define TVMW_DEMO_HTS_PAGE_H

#include "x_gl.h"
#include "x_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Colours of the page (0xAARRGGBB); on a palette canvas each names its
 * entry of demo_hts_page_palette. */
#define DEMO_HTS_PAGE_COLORS 20
extern const uint32_t g_aui4_demo_hts_page_colors[DEMO_HTS_PAGE_COLORS];

/* Images of the page: scroll up, at the top, scroll down (and at the end,
 * the same as at the top) and the picture with margins. */
typedef struct {
    HANDLE_T h_up;
    HANDLE_T h_top;
    HANDLE_T h_down;
    HANDLE_T h_pic;
} DEMO_HTS_PAGE_IMGS_T;

/* Makes the page's images (ARGB8888 templates); 0 on success. */
int demo_hts_page_imgs(DEMO_HTS_PAGE_IMGS_T *pt_imgs);
void demo_hts_page_imgs_free(DEMO_HTS_PAGE_IMGS_T *pt_imgs);

/* The palette of a CLUT8 page: entry 0 transparent, entries 1.. the page's
 * colours, the rest a grey ramp for the glyphs' edges; NULL_HANDLE if it
 * cannot be made. */
HANDLE_T demo_hts_page_palette(void);

/* How the page names its colours: as they are, with the border's colours
 * the system's; as they are, with the border's own; by palette entry, with
 * the border's own (the system colours name no entry of the page's
 * palette). */
#define DEMO_HTS_PAGE_DIRECT     0
#define DEMO_HTS_PAGE_OWN_BORDER 1
#define DEMO_HTS_PAGE_PALETTE    2

/* The colour k of g_aui4_demo_hts_page_colors as the page names it. */
GL_COLOR_T demo_hts_page_color(uint32_t ui4_k, int i_kind);

/* Sets the view's colours, insets and scroll images and writes the page in
 * the font ps_font (the host's "fnt_Default": DejaVu Sans first, at 24, 32
 * and 48 pixels), on the app's thread. */
int32_t demo_hts_page_fill(HANDLE_T h_view, const DEMO_HTS_PAGE_IMGS_T *pt_imgs, int i_kind, const char *ps_font);

#ifdef __cplusplus
}
#endif

#endif
