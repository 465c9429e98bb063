/* The reference host's picture of the surface operations. */
#ifndef TVMW_DEMO_OPS_PICTURE_H
#define TVMW_DEMO_OPS_PICTURE_H

#include "x_gl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Draws the grid of operations and writes <ps_dir>/ops.png, its cells
 * labelled with the font (none: unlabelled); 0 on success. */
int demo_ops_picture_write(const char *ps_dir, HANDLE_T h_font);

#ifdef __cplusplus
}
#endif

#endif
