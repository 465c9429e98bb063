/* The basic widgets under a key script: a frame holding an icon, a plain
 * button, a toggle button and an edit box; the arrow keys move the focus,
 * the select key flips the toggle, digits go into the edit box, its delete
 * key takes one back and the exit key leaves its edit mode. The reference
 * host writes a picture per key; the tests replay the same script against
 * their goldens. */
#ifndef TVMW_DEMO_BASIC_KEYS_H
#define TVMW_DEMO_BASIC_KEYS_H

#include <stdint.h>

#include "u_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The frame's place on the canvas; the pictures are this area. */
#define DEMO_BASIC_KEYS_X 40
#define DEMO_BASIC_KEYS_Y 40
#define DEMO_BASIC_KEYS_W 440
#define DEMO_BASIC_KEYS_H 64

/* The script's keys, in order (BTN_*). */
extern const uint32_t g_aui4_demo_basic_keys[];
extern const uint32_t g_ui4_demo_basic_key_count;

/* In the app's thread: the frame and its widgets on h_canvas (the basic
 * types registered, "fnt_Default" holding DejaVu Sans), shown, the focus on
 * the plain button, painted at once. 0 on success; on a failure what was
 * made stays for the app's removal and demo_basic_keys_close. */
int32_t demo_basic_keys_setup(HANDLE_T h_canvas);

/* A new ARGB8888 surface of the area as the canvas shows it now (the
 * caller frees it with x_gl_obj_free); 0 on success. */
int32_t demo_basic_keys_snap(HANDLE_T h_canvas, HANDLE_T *ph_surface);

/* After the widgets are gone (and their removal painted): frees the icon's
 * image. */
void demo_basic_keys_close(void);

/* The reference host: on plane 1's canvas, runs the script in an app of its
 * own and writes <ps_dir>/wgl-basic-key-00.png (before the first key), then
 * wgl-basic-key-NN.png after key NN; 0 on success. */
int demo_basic_keys_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
