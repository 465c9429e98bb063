// Colour-mode table and packed pixel values.
#include "graphics/gl_color.h"

namespace tvmw::gl {

namespace {

// Row n describes colour mode n, so the rows of kModes must stay in mode order. A row may hold
// DSPF_UNKNOWN and still give a bit count, as modes 0 to 2 do.
struct ModeInfo {
    DFBSurfacePixelFormat e_fmt;
    uint8_t ui1_bits;
    bool b_palette;
};

// The three planar YUV modes past 15 get no software path: 0 bits.
constexpr ModeInfo kModes[kColorModes] = {
    {DSPF_UNKNOWN, 2, true},  {DSPF_UNKNOWN, 4, true}, {DSPF_UNKNOWN, 8, true},    {DSPF_UYVY, 16, false},
    {DSPF_YUY2, 16, false},   {DSPF_AYUV, 32, false},  {DSPF_LUT2, 2, true},       {DSPF_UNKNOWN, 4, true},
    {DSPF_LUT8, 8, true},     {DSPF_RGB16, 16, false}, {DSPF_ARGB1555, 16, false}, {DSPF_ARGB4444, 16, false},
    {DSPF_ARGB, 32, false},   {DSPF_I420, 0, false},   {DSPF_I420, 0, false},      {DSPF_UNKNOWN, 0, false},
    {DSPF_UNKNOWN, 0, false}, {DSPF_NV12, 0, false},   {DSPF_NV21, 0, false},
};

}  // namespace

uint32_t gl_dfb_compose_packed_color(const GL_COLOR_T *pt_color, GL_COLORMODE_T e_mode) {
    if (pt_color == nullptr) return 0;
    // Packed in 32 unsigned bits: a byte shifted by 24 must not reach an
    // int's sign bit.
    const uint32_t a = pt_color->a;
    const uint32_t c1 = pt_color->u1.r;
    const uint32_t c2 = pt_color->u2.g;
    const uint32_t c3 = pt_color->u3.b;
    switch (e_mode) {
    case GL_COLORMODE_YUV_CLUT2:
    // Palette modes carry the entry number in the third component; higher bits are cut off, so 5
    // becomes entry 1 here.
    case GL_COLORMODE_ARGB_CLUT2: return c3 & 0x3u;
    case GL_COLORMODE_YUV_CLUT4:
    case GL_COLORMODE_ARGB_CLUT4: return c3 & 0xFu;
    case GL_COLORMODE_YUV_CLUT8:
    case GL_COLORMODE_ARGB_CLUT8: return c3;
    // The 32 bits cover two neighbouring 16-bit pixels, hence c1 twice while c2 and c3 are shared.
    case GL_COLORMODE_UYVY: return c2 << 24 | c1 << 16 | c3 << 8 | c1;
    case GL_COLORMODE_YUY2: return c1 << 24 | c2 << 16 | c1 << 8 | c3;
    case GL_COLORMODE_AYUV8888:
    case GL_COLORMODE_ARGB8888: return a << 24 | c1 << 16 | c2 << 8 | c3;
    // Low bits are dropped, not rounded: 255, 128, 64 gives 0xF800 | 0x0400 | 0x08 = 0xFC08.
    case GL_COLORMODE_RGB565: return (c1 & 0xF8u) << 8 | (c2 & 0xFCu) << 3 | c3 >> 3;
    // One alpha bit is left, and a non-zero alpha sets it: alpha 1 with pure red gives 0xFC00.
    case GL_COLORMODE_ARGB1555: return (a != 0 ? 0x8000u : 0u) | (c1 & 0xF8u) << 7 | (c2 & 0xF8u) << 2 | c3 >> 3;
    case GL_COLORMODE_ARGB4444: return (a & 0xF0u) << 8 | (c1 & 0xF0u) << 4 | (c2 & 0xF0u) | c3 >> 4;
    default: return 0;
    }
}

DFBSurfacePixelFormat gl_dfb_cm_map_get(GL_COLORMODE_T e_mode) {
    return e_mode < kColorModes ? kModes[e_mode].e_fmt : DSPF_ARGB4444;
}

uint32_t gl_cm_bits(GL_COLORMODE_T e_mode) { return e_mode < kColorModes ? kModes[e_mode].ui1_bits : 0; }

// The range test comes first, so a mode past the table is answered false without reading kModes.
bool gl_cm_is_palette(GL_COLORMODE_T e_mode) { return e_mode < kColorModes && kModes[e_mode].b_palette; }

}  // namespace tvmw::gl

extern "C" {

// Answers 0 for every input; gl_dfb_compose_packed_color does the packing.
uint32_t gl_compose_packed_color(const GL_COLOR_T *, GL_COLORMODE_T) { return 0; }

}  // extern "C"
