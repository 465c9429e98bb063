/* The basic widget family's picture, a row of the widget picture table. */
#ifndef TVMW_DEMO_BASIC_PICTURE_H
#define TVMW_DEMO_BASIC_PICTURE_H

#include <stdint.h>

#include "x_gl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* wgl-basic.png in ps_dir; 0 on success. (The key script's pictures,
 * wgl-basic-key-NN.png, are demo_basic_keys_write's: basic_keys.h.) */
int demo_basic_pictures_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
