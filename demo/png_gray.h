/* A small writer of 8-bit grey PNG pictures for the reference host, until
 * the graphics library's picture writer is there. */
#ifndef DEMO_PNG_GRAY_H
#define DEMO_PNG_GRAY_H

#include <stdint.h>

/* 0 written, -1 failed. */
int png_gray_write(const char *ps_path, const uint8_t *pui1_pixels, uint32_t ui4_width, uint32_t ui4_height);

#endif
