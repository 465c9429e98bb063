/* The reference host's picture: colour bars on the default plane and a box on
 * the layer plane above them at half opacity, written as "screen.png". */
#ifndef TVMW_DEMO_SCREEN_PICTURE_H
#define TVMW_DEMO_SCREEN_PICTURE_H

#include "x_gl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DEMO_BAR_COUNT   8
#define DEMO_BOX_X       480
#define DEMO_BOX_Y       270
#define DEMO_BOX_W       320
#define DEMO_BOX_H       180
#define DEMO_PLANE_ALPHA 128

/* The bars from left to right and the box, as {a, r, g, b}. */
extern const GL_COLOR_T g_demo_bar_colors[DEMO_BAR_COUNT];
extern const GL_COLOR_T g_demo_box_color;

typedef struct _DEMO_PICTURE_T {
    HANDLE_T h_screen;
    HANDLE_T ah_plane[2];
    HANDLE_T h_canvas;
    HANDLE_T h_box;
    HANDLE_T h_bars_view;
    HANDLE_T h_box_view;
} DEMO_PICTURE_T;

/* Draws the picture and shows it; GLR_OK or the first failing call's code. */
int32_t demo_picture_show(DEMO_PICTURE_T *pt_pic);
/* Writes the composed screen to <ps_dir>/screen.png; 0 on success. */
int demo_picture_write(const char *ps_dir);
/* Takes the picture down and frees its handles (what was made). */
void demo_picture_close(DEMO_PICTURE_T *pt_pic);

#ifdef __cplusplus
}
#endif

#endif
