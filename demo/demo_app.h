/* An app of the reference host on the widget manager: its own OS thread,
 * registered with x_wgl_register, whose notify function only posts each
 * event to the thread's queue; the thread hands every event back with
 * x_wgl_dispatch_event. One app runs at a time. */
#ifndef TVMW_DEMO_DEMO_APP_H
#define TVMW_DEMO_DEMO_APP_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl_anim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the host prints its scenarios' figures (the widget tree with its
 * handles, key and caption timings): with TVMW_DEMO_VERBOSE=1 and in the
 * pictures run of the documentation (TVMW_DEMO_PICTURES=all); a plain start
 * prints only what the README lists. */
static inline int demo_verbose(void) {
    const char *ps_verbose = getenv("TVMW_DEMO_VERBOSE");
    const char *ps_pics = getenv("TVMW_DEMO_PICTURES");
    return (ps_verbose != NULL && strcmp(ps_verbose, "1") == 0) || (ps_pics != NULL && strcmp(ps_pics, "all") == 0);
}

/* Builds the app's widgets in its thread; 0 (WGLR_OK) on success. */
typedef int32_t (*DEMO_APP_SETUP_FCT_T)(void);

/* Starts the thread, registers the app and runs pf_setup there; on success
 * the app is made the active one. Answers pf_setup's result, or -1 when the
 * thread, its queue or the registration cannot be made. */
int32_t demo_app_start(DEMO_APP_SETUP_FCT_T pf_setup);
/* Presses a key through the input manager and waits until the app has
 * dispatched it: 0, or -1 after ui4_ms. */
int32_t demo_app_press(uint32_t ui4_key, uint32_t ui4_ms);
/* Releases the key (it reaches the focused widget). */
void demo_app_release(uint32_t ui4_key);
/* Releases the key and waits until the app has dispatched the release: 0,
 * or -1 after ui4_ms. One run of the app uses this or demo_app_release,
 * not both: a release not waited for would end the next wait early. */
int32_t demo_app_release_wait(uint32_t ui4_key, uint32_t ui4_ms);
/* The app's widgets go, the app unregisters and its thread ends. */
void demo_app_stop(void);

/* Waits until the widget manager has painted what was asked (ui4_ms at the
 * most) and writes the canvas's shown surface as <ps_dir>/<ps_name>.png: 0,
 * or -1. */
int demo_app_canvas_png(HANDLE_T h_canvas, const char *ps_dir, const char *ps_name, uint32_t ui4_ms);

/* The palette canvas of plane 0 (ARGB_CLUT8), one for every picture that
 * needs a palette canvas: the first call makes it, every call gives it
 * h_palette (the canvas keeps a duplicate) and the canvas colour t_clr.
 * Asking the plane for a canvas a second time would make its shadow
 * canvas instead, which the plane shows only while its primary has no
 * visible widget and after the block time: widgets on it paint nothing
 * until then. 0 (WGLR_OK), or the failing call's result. */
int32_t demo_app_palette_canvas(HANDLE_T h_screen, HANDLE_T h_palette, GL_COLOR_T t_clr, HANDLE_T *ph_canvas);

/* Gives a widget at (x, y) in its parent a focus-gained action map: it
 * slides in from ui2_from pixels to the right, in ui2_frames ticks of
 * ui2_frame_ms. The action and timing records are the caller's and must
 * live as long as the widget. Answers x_wgl_set_animation_map's result. */
int32_t demo_app_slide_in(HANDLE_T h_widget, int32_t i4_x, int32_t i4_y, uint16_t ui2_from, uint16_t ui2_frames,
                          uint16_t ui2_frame_ms, WGL_ANIM_ACTION_T *pt_act, WGL_ANIM_TIMING_T *pt_tm);

#ifdef __cplusplus
}
#endif

#endif
