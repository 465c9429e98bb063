/* The caption scenes of the reference host, shared with the tests that keep
 * their goldens: the font the windows draw in, a caption window's create
 * record, the EIA-608 captions the kit's decoder (cc_608.h) turns into
 * commands, and two CEA-708 windows with a user override. */
#ifndef TVMW_DEMO_CC_HOST_H
#define TVMW_DEMO_CC_HOST_H

#include <stdint.h>

#include "demo/cc_608.h"
#include "x_wgl_cc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DejaVu Sans Mono under this name (sizes 14, 18, 24), registered as font
 * style 1 of x_wgl_cc_init's family table: 10-, 12- and 16-pixel cells. */
#define DEMO_CC_FONT     "cc_host_mono"
#define DEMO_CC_STYLE_ID ((uint32_t)1)
int32_t demo_cc_font(const char *ps_mono_file); /* once; 0 when it is there */
extern const WGL_CC_FONT_FAMILY_T g_at_demo_cc_families[2];

/* A hidden window of standard ui2_std on the font: 4 rows of 32 columns at
 * (100, 100), white on black, an opaque black fill and a white border. */
void demo_cc_create_info(WGL_CC_CREATE_INFO_T *pt_ci, uint16_t ui2_std);
/* The kit decoder's window: bottom centre at (640, 600), 32 columns, a
 * transparent fill. */
void demo_cc608_template(WGL_CC_INFO_T *pt_tpl);

/* One step of a caption: a control pair (sent twice, as the standard asks),
 * or, with ui1_b1 0, text sent two characters a pair. */
typedef struct _DEMO_CC608_STEP_T {
    uint8_t ui1_b1;
    uint8_t ui1_b2;
    const char *ps_text;
} DEMO_CC608_STEP_T;
typedef struct _DEMO_CC608_CAPTION_T {
    const DEMO_CC608_STEP_T *pt_steps;
    uint32_t ui4_steps;
} DEMO_CC608_CAPTION_T;

/* A three-row roll-up, a caption a line: preamble codes (white, cyan,
 * indented), mid-row red and white, flash on, a background code; the fourth
 * line pushes the first out of view. */
#define DEMO_CC_ROLLUP_CAPTIONS 4
extern const DEMO_CC608_CAPTION_T g_at_demo_cc_rollup[DEMO_CC_ROLLUP_CAPTIONS];
/* A pop-on caption on two rows, shown by its end of caption. */
extern const DEMO_CC608_CAPTION_T g_t_demo_cc_popon;

/* The caption's steps through the decoder: 0 when every command was taken. */
int32_t demo_cc608_caption(DEMO_CC608_T *pt_cc, const DEMO_CC608_CAPTION_T *pt_cap);

/* Two CEA-708 windows as a host's decoder defines and fills them: anchor 0
 * (top left) with a raised border, and anchor 8 (bottom right) with a
 * shadow to the right, a translucent fill and right-justified text; then
 * the viewer's override (yellow text, a blue uniform border) on the first.
 * Both shown. 0 when every command was taken. */
int32_t demo_cc708_scene(HANDLE_T h_top_left, HANDLE_T h_bottom_right);

#ifdef __cplusplus
}
#endif

#endif
