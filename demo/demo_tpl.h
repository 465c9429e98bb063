/* Image templates of one colour for the reference host's pictures. */
#ifndef TVMW_DEMO_DEMO_TPL_H
#define TVMW_DEMO_DEMO_TPL_H

#include "x_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A w x h template filled with argb (0xAARRGGBB); NULL_HANDLE on failure. */
HANDLE_T demo_solid_tpl(uint32_t w, uint32_t h, uint32_t argb);

#ifdef __cplusplus
}
#endif

#endif
