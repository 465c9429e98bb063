// A bounded run of drawing and blit calls chosen by a string of bytes, with
// coordinates and sizes near the ends of the 32-bit range: driven by the
// graphics fuzz target's input and by a test's seeded random bytes.
#ifndef TVMW_TESTS_GRAPHICS_GL_RANDOM_CALLS_H
#define TVMW_TESTS_GRAPHICS_GL_RANDOM_CALLS_H

#include <climits>
#include <cstddef>
#include <cstdint>

#include "x_gl.h"
#include "x_gl_draw.h"

namespace tvmw::test {

// The bytes, read one at a time; zeros once they are used up.
struct DrawCallReader {
    const uint8_t *p;
    size_t n;
    uint8_t u8() { return n > 0 ? (--n, *p++) : 0; }
};

namespace random_calls {

// A coordinate, by the top two bits of a byte: on or near the surfaces
// (-8 .. 55), within 64 of INT32_MAX, within 64 of INT32_MIN, or one of a
// few values between.
inline int32_t coord(DrawCallReader &r) {
    static const int32_t kAt[16] = {
        INT32_MIN / 2, -65536,           -1000, -100, -64, -16, -1, 0, 16, 64, 100, 1000, 4096, 65536,
        INT32_MAX / 2, INT32_MAX / 2 + 1};
    const uint8_t k = r.u8();
    const int32_t low = k & 63;
    switch (k >> 6) {
    case 0: return low - 8;
    case 1: return INT32_MAX - low;
    case 2: return INT32_MIN + low;
    default: return kAt[k & 15];
    }
}

// A size, by the top two bits of a byte: up to 127 (two of the four), near
// 2^31 (the largest a blit takes and the first it refuses) or near 2^32.
inline uint32_t extent(DrawCallReader &r) {
    const uint8_t k = r.u8();
    const uint32_t low = k & 63;
    switch (k >> 6) {
    case 0:
    case 1: return k;
    case 2: return 0x80000000u - 32 + low;
    default: return 0xFFFFFFFFu - low;
    }
}

inline GL_RECT_T rect(DrawCallReader &r) { return GL_RECT_T{coord(r), coord(r), coord(r), coord(r)}; }

}  // namespace random_calls

// At most eight drawing or blit calls chosen by the bytes, each between two
// of the four surfaces (a surface onto itself too); every answer is
// acceptable, only the walk over the pixels matters.
inline void gl_random_draw_calls(DrawCallReader &r, const HANDLE_T surfaces[4]) {
    using namespace random_calls;
    const int n = r.u8() % 9;
    for (int i = 0; i < n && r.n > 0; ++i) {
        const HANDLE_T d = surfaces[r.u8() & 3], s = surfaces[r.u8() & 3];
        const GL_COLOR_T c = {r.u8(), {r.u8()}, {r.u8()}, {r.u8()}};
        const uint32_t sync = (r.u8() & 1) != 0 ? GL_SYNC : 0;
        const uint8_t op = r.u8() % 19, byte = r.u8();
        const uint16_t width = uint16_t(r.u8() % 26);
        const uint32_t mode = (byte & 1) != 0 ? GL_DRAW_FILL : GL_DRAW_OUTLINE;
        switch (op) {
        case 0:
            (void)x_gl_surface_blt(d, s, coord(r), coord(r), coord(r), coord(r), extent(r), extent(r), 255, sync);
            break;
        case 1:
            (void)x_gl_surface_blend(d, s, coord(r), coord(r), coord(r), coord(r), extent(r), extent(r), byte, sync);
            break;
        case 2:
            (void)x_gl_surface_transp_blt(d, s, coord(r), coord(r), coord(r), coord(r), extent(r), extent(r), byte, 0,
                                          &c, nullptr, sync);
            break;
        case 3:
            (void)x_gl_surface_rop_blt(d, s, coord(r), coord(r), coord(r), coord(r), extent(r), extent(r), byte % 5,
                                       sync);
            break;
        case 4:
            (void)x_gl_surface_compose(d, s, coord(r), coord(r), coord(r), coord(r), extent(r), extent(r), byte,
                                       uint8_t(r.u8() % 9), sync);
            break;
        case 5:
            (void)x_gl_surface_stretch_blt(d, s, coord(r), coord(r), extent(r), extent(r), coord(r), coord(r),
                                           extent(r), extent(r), sync);
            break;
        case 6: {
            static const uint32_t kRot[5] = {0, 90, 180, 270, 45};
            const uint32_t rot = kRot[byte % 5] | ((byte & 0x80) != 0 ? GL_ROTATE_MIRROR : 0);
            (void)x_gl_surface_rotate_blt(d, s, coord(r), coord(r), coord(r), coord(r), extent(r), extent(r), 255, rot,
                                          sync);
            break;
        }
        case 7:
            (void)x_gl_surface_patblt(d, s, coord(r), coord(r), extent(r), extent(r), coord(r), coord(r), extent(r),
                                      extent(r), 0, sync);
            break;
        case 8:
            (void)x_gl_surface_pat_compose(d, s, coord(r), coord(r), extent(r), extent(r), coord(r), coord(r),
                                           extent(r), extent(r), byte, uint8_t(r.u8() % 9), sync);
            break;
        case 9:
            (void)x_gl_surface_transp_patblt(d, s, coord(r), coord(r), extent(r), extent(r), coord(r), coord(r),
                                             extent(r), extent(r), byte, uint8_t(byte & 2), &c, nullptr, sync);
            break;
        case 10:
            (void)x_gl_surface_rect_src_compose(d, coord(r), coord(r), extent(r), extent(r), byte, uint8_t(r.u8() % 9),
                                                0, &c, sync);
            break;
        case 11: {
            const GL_RECT_T b = rect(r);
            (void)x_gl_surface_draw_rect(d, &b, &c, width, mode, sync);
            break;
        }
        case 12: {
            const GL_POINT_T a = {coord(r), coord(r)}, b = {coord(r), coord(r)};
            (void)x_gl_surface_draw_line(d, &a, &b, &c, width, sync);
            break;
        }
        case 13: {
            const GL_RECT_T b = rect(r);
            GL_ROUND_RECT_RADII_T radii;
            for (auto &p : radii.ai4_rx_ry) p[0] = coord(r), p[1] = coord(r);
            radii.ui1_select = r.u8();
            (void)x_gl_surface_draw_round_rect(d, &b, &radii, &c, width, mode, sync);
            break;
        }
        case 14:
        case 15: {
            const GL_RECT_T b = rect(r);
            const int32_t a0 = coord(r), a1 = coord(r);
            if (op == 14) {
                (void)x_gl_surface_draw_arc(d, &b, a0, a1, &c, width, mode, sync);
            } else {
                (void)x_gl_surface_draw_pie(d, &b, a0, a1, &c, width, mode, sync);
            }
            break;
        }
        case 16:
        case 17: {
            GL_POINT_T pts[6];
            const uint32_t count = r.u8() % 7;
            for (uint32_t k = 0; k < count; ++k) pts[k] = GL_POINT_T{coord(r), coord(r)};
            if (op == 16) {
                (void)x_gl_surface_draw_polygon(d, count, pts, &c, width, mode, sync);
            } else {
                (void)x_gl_surface_draw_polyline(d, count, pts, &c, width, sync);
            }
            break;
        }
        default: {
            const GL_RECT_T b = rect(r);
            (void)x_gl_surface_draw_ellipse(d, &b, &c, width, mode, sync);
            break;
        }
        }
    }
}

}  // namespace tvmw::test

#endif  // TVMW_TESTS_GRAPHICS_GL_RANDOM_CALLS_H
