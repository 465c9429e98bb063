/* Colours of the reference host's pictures. */
#ifndef TVMW_DEMO_DEMO_COLOR_H
#define TVMW_DEMO_DEMO_COLOR_H

#include "x_gl.h"

static inline GL_COLOR_T rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    GL_COLOR_T c;
    c.a = a;
    c.u1.r = r;
    c.u2.g = g;
    c.u3.b = b;
    return c;
}

/* From 0xAARRGGBB. */
static inline GL_COLOR_T argb32(uint32_t v) {
    /* Each cast keeps the low eight bits of its shift: 0x80FF4020 gives alpha 0x80, red 0xFF,
       green 0x40, blue 0x20. */
    return rgba((uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v, (uint8_t)(v >> 24));
}

#endif
