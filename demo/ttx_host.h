/* The teletext widget's reference host, shared by the host's pictures and
 * the widget's golden tests: the same decoded pages, layouts and commands
 * make the same pictures. The host keeps its pages in a store of its own
 * and hands them to the widget by reference; the widget hands each back. */
#ifndef TVMW_DEMO_TTX_HOST_H
#define TVMW_DEMO_TTX_HOST_H

#include <stdint.h>

#include "x_gl.h"
#include "x_handle.h"
#include "x_wgl_ttx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The scenes, one picture each (the flash scene one per phase):
 * ttx-p100 a level-1 page (header, mosaics, double height, a national
 * subset), ttx-flash-0 .. -5 a page of every flash rate, ttx-boxed a
 * newsflash with a transparent window over a "video" plane, ttx-l25 side
 * panels with DRCS and CLUTs 2 and 3, ttx-zoom the upper half of the page
 * zoomed, ttx-app an app panel with an image and an app mask over the page,
 * ttx-p100-16x28 the page in cells of 16 x 28 (drawn at 12 x 20 and
 * stretched). */
#define DEMO_TTX_P100   0u
#define DEMO_TTX_FLASH  1u
#define DEMO_TTX_BOXED  2u
#define DEMO_TTX_L25    3u
#define DEMO_TTX_ZOOM   4u
#define DEMO_TTX_APP    5u
#define DEMO_TTX_SCALED 6u
#define DEMO_TTX_SCENES 7u
extern const char *const g_aps_demo_ttx_names[DEMO_TTX_SCENES];

/* The flash scene's phases, one tick (160 ms) apart. */
#define DEMO_TTX_FLASH_PHASES 6u

/* The font set of the host's teletext font (cells of 12 x 20: the 12 x 10
 * teletext strike, each glyph row two display lines) under ps_font, the
 * name the font was added by; the set lives on in a static record. */
const WGL_TTX_FONT_SET_T *demo_ttx_host_font_set(const char *ps_font);

/* The widget's creation record for a scene (the host's callbacks, the
 * scene's layout) and the widget's rectangle on a 1280 x 720 canvas. */
void demo_ttx_host_create_info(uint32_t ui4_scene, WGL_TTX_CREATE_INFO_T *pt_info, GL_RECT_T *pt_rect);

/* On any thread: the scene's commands posted to the widget (its page, the
 * layout, panels, areas and the flush that paints them). 0 on success. */
int32_t demo_ttx_host_scene(HANDLE_T h_widget, uint32_t ui4_scene);

/* Releases what the scenes made (the app panel's image). */
void demo_ttx_host_free(void);

/* Pages and add-ons handed over to widgets and not yet handed back. */
uint32_t demo_ttx_host_pages_out(void);

/* The scene's picture: the widget's rectangle of the ARGB8888 canvas
 * surface h_canvas_surf, for the boxed scene composed over a "video" plane
 * (a checkerboard), in a new surface the caller frees. 0 on success. */
int32_t demo_ttx_host_picture(uint32_t ui4_scene, HANDLE_T h_canvas_surf, HANDLE_T *ph_out);

/* A CLUT8 palette for a palette canvas of the widget: entry 0 transparent,
 * the widget's 32 entries from ui1_first (it writes them on every paint),
 * the rest grey. NULL_HANDLE if it cannot be made. */
HANDLE_T demo_ttx_host_palette(uint8_t ui1_first);

#ifdef __cplusplus
}
#endif

#endif
