// Rotated and mirrored blits between two pixel buffers: colour-mode
// converters, area clipping in the rotated frame, and the walk over the
// source in the order the rotation needs (90 and 270 degrees in 32 x 32
// tiles, so that both buffers are read and written a cache line at a time).
#include "graphics/sw/gl_rotate.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/sw/gl_raster.h"

namespace tvmw::gl {

namespace {

constexpr GL_COLORMODE_T kClut8 = 8, kRgb565 = 9, kArgb1555 = 10, kArgb4444 = 11, kArgb8888 = 12, kAyuv = 5;

// Channels widened by repeating their top bits.
constexpr uint32_t w5(uint32_t c) { return c << 3 | c >> 2; }
constexpr uint32_t w6(uint32_t c) { return c << 2 | c >> 4; }
constexpr uint32_t w4to5(uint32_t c) { return c << 1 | c >> 3; }

uint32_t copy(uint32_t v, uint32_t) { return v; }
uint32_t c565_1555(uint32_t v, uint32_t a) {
    return (a >> 7) << 15 | ((v >> 11) & 0x1F) << 10 | (((v >> 5) & 0x3F) >> 1) << 5 | (v & 0x1F);
}
uint32_t c565_4444(uint32_t v, uint32_t a) {
    return (a >> 4) << 12 | ((v >> 12) & 0xF) << 8 | ((v >> 7) & 0xF) << 4 | ((v >> 1) & 0xF);
}
uint32_t c565_8888(uint32_t v, uint32_t a) {
    return a << 24 | w5((v >> 11) & 0x1F) << 16 | w6((v >> 5) & 0x3F) << 8 | w5(v & 0x1F);
}
uint32_t c1555_565(uint32_t v, uint32_t) {
    const uint32_t g5 = (v >> 5) & 0x1F;
    return ((v >> 10) & 0x1F) << 11 | (g5 << 1 | g5 >> 4) << 5 | (v & 0x1F);
}
uint32_t c1555_4444(uint32_t v, uint32_t) {
    return (v & 0x8000 ? 0xFu : 0u) << 12 | ((v >> 11) & 0xF) << 8 | ((v >> 6) & 0xF) << 4 | ((v >> 1) & 0xF);
}
uint32_t c1555_8888(uint32_t v, uint32_t) {
    return (v & 0x8000 ? 0xFFu : 0u) << 24 | w5((v >> 10) & 0x1F) << 16 | w5((v >> 5) & 0x1F) << 8 | w5(v & 0x1F);
}
uint32_t c4444_565(uint32_t v, uint32_t) {
    const uint32_t g4 = (v >> 4) & 0xF;
    return w4to5((v >> 8) & 0xF) << 11 | (g4 << 2 | g4 >> 2) << 5 | w4to5(v & 0xF);
}
uint32_t c4444_1555(uint32_t v, uint32_t) {
    return ((v >> 15) & 1) << 15 | w4to5((v >> 8) & 0xF) << 10 | w4to5((v >> 4) & 0xF) << 5 | w4to5(v & 0xF);
}
uint32_t c4444_8888(uint32_t v, uint32_t) {
    return ((v >> 12) & 0xF) * 0x11u << 24 | ((v >> 8) & 0xF) * 0x11u << 16 | ((v >> 4) & 0xF) * 0x11u << 8 |
           (v & 0xF) * 0x11u;
}
uint32_t c8888_565(uint32_t v, uint32_t) {
    return ((v >> 19) & 0x1F) << 11 | ((v >> 10) & 0x3F) << 5 | ((v >> 3) & 0x1F);
}
uint32_t c8888_1555(uint32_t v, uint32_t) {
    return (v >> 31) << 15 | ((v >> 19) & 0x1F) << 10 | ((v >> 11) & 0x1F) << 5 | ((v >> 3) & 0x1F);
}
uint32_t c8888_4444(uint32_t v, uint32_t) {
    return (v >> 28) << 12 | ((v >> 20) & 0xF) << 8 | ((v >> 12) & 0xF) << 4 | ((v >> 4) & 0xF);
}

// What a walk over the clipped area needs.
struct Job {
    const uint8_t *s0;
    uint8_t *d0;
    ptrdiff_t step_x, step_y, dp;
    int64_t w, h;
    uint32_t alpha;
    bool tiled;
};

template <typename S>
inline uint32_t load(const uint8_t *p) {
    S v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename D>
inline void store(uint8_t *p, uint32_t v) {
    const D d = static_cast<D>(v);
    std::memcpy(p, &d, sizeof d);
}

// RGB565 to ARGB8888 along a row read forward or backward (step +2 or -2
// bytes). Each pixel is made as two 16-bit halves, green-blue and
// alpha-red, stored one after the other (little-endian): computed on 16-bit
// lanes, the compiler fits twice as many pixels in a vector register as the
// 32-bit word would allow. Same values as c565_8888.
void row_565_8888(uint8_t *d, const uint8_t *s, ptrdiff_t step, int64_t n, uint32_t alpha) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint32_t a8 = (alpha & 0xFF) << 8;
    auto one = [a8](const uint8_t *src, uint8_t *out) {
        uint16_t v;
        std::memcpy(&v, src, 2);
        // A channel widened by repeating its top bits is a multiply: c5 at
        // bits 11-15 times 264 is c5 x 8.25 at bits 16 and up (c5 << 3 |
        // c5 >> 2); g6 at bits 5-10 times 8320 is g6 x 4.0625. The high half
        // of a 16-bit product is one vector instruction.
        auto mulhi = [](uint16_t x, uint16_t k) { return static_cast<uint16_t>((uint32_t{x} * k) >> 16); };
        const uint32_t r = mulhi(static_cast<uint16_t>(v & 0xF800u), 264);
        const uint32_t g = mulhi(static_cast<uint16_t>(v & 0x07E0u), 8320);
        const uint32_t b = mulhi(static_cast<uint16_t>(v << 11), 264);
        const uint16_t lo = static_cast<uint16_t>(g << 8 | b), hi = static_cast<uint16_t>(a8 | r);
        std::memcpy(out, &lo, 2);
        std::memcpy(out + 2, &hi, 2);
    };
    if (step > 0) {
        for (int64_t i = 0; i < n; ++i) one(s + 2 * i, d + 4 * i);
        return;
    }
    // Backward: a block of the source reversed into a buffer the first level
    // of cache keeps (a 16-bit reversal the compiler vectorises), then
    // converted forward.
    constexpr int64_t kBlock = 128;
    uint8_t tmp[kBlock * 2];
    for (int64_t done = 0; done < n; done += kBlock) {
        const int64_t k = std::min(kBlock, n - done);
        const uint8_t *lo = s - 2 * (done + k - 1);
        // Pairs of pixels as words, their halves swapped; an odd one alone.
        const int64_t pairs = k / 2, odd = k % 2;
        for (int64_t i = 0; i < pairs; ++i) {
            uint32_t w;
            std::memcpy(&w, lo + odd * 2 + 4 * (pairs - 1 - i), 4);
            w = w >> 16 | w << 16;
            std::memcpy(tmp + 4 * i, &w, 4);
        }
        if (odd != 0) std::memcpy(tmp + 4 * pairs, lo, 2);
        uint8_t *out = d + 4 * done;
        for (int64_t i = 0; i < k; ++i) one(tmp + 2 * i, out + 4 * i);
    }
#else
    for (int64_t i = 0; i < n; ++i) store<uint32_t>(d + 4 * i, c565_8888(load<uint16_t>(s + step * i), alpha));
#endif
}

// A quarter turn of 32-bit pixels without conversion, 4 x 4 pixels at a
// time: along a destination column the source runs along one of its rows
// (step_y is +-4), so four 16-byte loads from four source rows, transposed,
// are four 16-byte destination rows. Answers the columns done (a multiple of
// 4); the caller finishes the rest pixel by pixel.
int64_t quarter_turn_4x4(const Job &j, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
#if defined(__SSE2__)
    if (j.step_y != 4 && j.step_y != -4) return 0;
    const int64_t cols = (x1 - x0) & ~int64_t{3};
    if (cols == 0) return 0;
    int64_t y = y0;
    for (; y + 4 <= y1; y += 4) {
        for (int64_t x = x0; x < x0 + cols; x += 4) {
            const uint8_t *s = j.s0 + y * j.step_y + x * j.step_x;
            // With step_y -4 the four pixels lie left of s, in reverse.
            const ptrdiff_t back = j.step_y < 0 ? 12 : 0;
            __m128i r[4];
            for (int i = 0; i < 4; ++i) {
                r[i] =
                    _mm_loadu_si128(static_cast<const __m128i *>(static_cast<const void *>(s + i * j.step_x - back)));
                if (back != 0) r[i] = _mm_shuffle_epi32(r[i], 0x1B);
            }
            const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpackhi_epi32(r[0], r[1]);
            const __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
            const __m128i out[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2), _mm_unpacklo_epi64(t1, t3),
                                    _mm_unpackhi_epi64(t1, t3)};
            uint8_t *d = j.d0 + y * j.dp + x * 4;
            for (int k = 0; k < 4; ++k)
                _mm_storeu_si128(static_cast<__m128i *>(static_cast<void *>(d + k * j.dp)), out[k]);
        }
    }
    // Rows past the last group of four, by the pixel.
    for (; y < y1; ++y) {
        const uint8_t *s = j.s0 + y * j.step_y + x0 * j.step_x;
        uint8_t *d = j.d0 + y * j.dp + x0 * 4;
        for (int64_t i = 0; i < cols; ++i, s += j.step_x) std::memcpy(d + i * 4, s, 4);
    }
    return cols;
#else
    (void)j;
    (void)x0;
    (void)x1;
    (void)y0;
    (void)y1;
    return 0;
#endif
}

// The walk with its converter inlined: one instance per pair of modes.
template <typename S, typename D, GL_PIXEL_CONV_FN F>
void walk(const Job &j) {
    auto run = [&](int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
        if (F == copy && sizeof(S) == 4 && sizeof(D) == 4 && j.tiled) x0 += quarter_turn_4x4(j, x0, x1, y0, y1);
        for (int64_t y = y0; y < y1; ++y) {
            const uint8_t *s = j.s0 + y * j.step_y + x0 * j.step_x;
            uint8_t *d = j.d0 + y * j.dp + x0 * static_cast<ptrdiff_t>(sizeof(D));
            if (F == copy && j.step_x == static_cast<ptrdiff_t>(sizeof(S)) && sizeof(S) == sizeof(D)) {
                std::memcpy(d, s, static_cast<size_t>(x1 - x0) * sizeof(D));
                continue;
            }
            const int64_t n = x1 - x0;
            if (F == c565_8888 && (j.step_x == 2 || j.step_x == -2)) {
                row_565_8888(d, s, j.step_x, n, j.alpha);
                continue;
            }
            // Forward and backward rows with a stride the compiler knows.
            if (j.step_x == static_cast<ptrdiff_t>(sizeof(S))) {
                for (int64_t i = 0; i < n; ++i) store<D>(d + i * sizeof(D), F(load<S>(s + i * sizeof(S)), j.alpha));
            } else if (j.step_x == -static_cast<ptrdiff_t>(sizeof(S))) {
                for (int64_t i = 0; i < n; ++i) store<D>(d + i * sizeof(D), F(load<S>(s - i * sizeof(S)), j.alpha));
            } else {
                for (int64_t i = 0; i < n; ++i, s += j.step_x) store<D>(d + i * sizeof(D), F(load<S>(s), j.alpha));
            }
        }
    };
    if (!j.tiled) {
        run(0, j.w, 0, j.h);
        return;
    }
    constexpr int64_t kTile = 32;
    for (int64_t ty = 0; ty < j.h; ty += kTile)
        for (int64_t tx = 0; tx < j.w; tx += kTile) run(tx, std::min(j.w, tx + kTile), ty, std::min(j.h, ty + kTile));
}

struct Conv {
    GL_COLORMODE_T src, dst;
    GL_PIXEL_CONV_FN fn;
    void (*walk)(const Job &);
};
constexpr Conv kConv[] = {
    {kClut8, kClut8, copy, walk<uint8_t, uint8_t, copy>},
    {kRgb565, kRgb565, copy, walk<uint16_t, uint16_t, copy>},
    {kRgb565, kArgb1555, c565_1555, walk<uint16_t, uint16_t, c565_1555>},
    {kRgb565, kArgb4444, c565_4444, walk<uint16_t, uint16_t, c565_4444>},
    {kRgb565, kArgb8888, c565_8888, walk<uint16_t, uint32_t, c565_8888>},
    {kArgb1555, kRgb565, c1555_565, walk<uint16_t, uint16_t, c1555_565>},
    {kArgb1555, kArgb1555, copy, walk<uint16_t, uint16_t, copy>},
    {kArgb1555, kArgb4444, c1555_4444, walk<uint16_t, uint16_t, c1555_4444>},
    {kArgb1555, kArgb8888, c1555_8888, walk<uint16_t, uint32_t, c1555_8888>},
    {kArgb4444, kRgb565, c4444_565, walk<uint16_t, uint16_t, c4444_565>},
    {kArgb4444, kArgb1555, c4444_1555, walk<uint16_t, uint16_t, c4444_1555>},
    {kArgb4444, kArgb4444, copy, walk<uint16_t, uint16_t, copy>},
    {kArgb4444, kArgb8888, c4444_8888, walk<uint16_t, uint32_t, c4444_8888>},
    {kArgb8888, kArgb8888, copy, walk<uint32_t, uint32_t, copy>},
    {kArgb8888, kAyuv, copy, walk<uint32_t, uint32_t, copy>},
    {kAyuv, kArgb8888, copy, walk<uint32_t, uint32_t, copy>},
    {kAyuv, kAyuv, copy, walk<uint32_t, uint32_t, copy>},
    {kArgb8888, kRgb565, c8888_565, walk<uint32_t, uint16_t, c8888_565>},
    {kAyuv, kRgb565, c8888_565, walk<uint32_t, uint16_t, c8888_565>},
    {kArgb8888, kArgb1555, c8888_1555, walk<uint32_t, uint16_t, c8888_1555>},
    {kAyuv, kArgb1555, c8888_1555, walk<uint32_t, uint16_t, c8888_1555>},
    {kArgb8888, kArgb4444, c8888_4444, walk<uint32_t, uint16_t, c8888_4444>},
    {kAyuv, kArgb4444, c8888_4444, walk<uint32_t, uint16_t, c8888_4444>},
};

// Destination (X, Y) relative to its area takes the source pixel (u, v)
// relative to the source area: u = u0 + ux X + uy Y, v likewise.
struct Map {
    int64_t u0, ux, uy, v0, vx, vy;
};

Map map_of(uint32_t rot, bool mirror, int64_t w, int64_t h) {
    Map m{};
    switch (rot) {
    case 0: m = {0, 1, 0, 0, 0, 1}; break;
    case 90: m = {0, 0, 1, h - 1, -1, 0}; break;
    case 180: m = {w - 1, -1, 0, h - 1, 0, -1}; break;
    default: m = {w - 1, 0, -1, 0, 1, 0}; break;
    }
    if (mirror) {
        m.u0 = w - 1 - m.u0;
        m.ux = -m.ux;
        m.uy = -m.uy;
    }
    return m;
}

// [lo, hi) of X (or Y) for which a0 + k X lies in [a, b).
void limit(int64_t a0, int64_t k, int64_t a, int64_t b, int64_t *lo, int64_t *hi) {
    if (k == 1) {
        *lo = std::max(*lo, a - a0);
        *hi = std::min(*hi, b - a0);
    } else if (k == -1) {
        *lo = std::max(*lo, a0 - b + 1);
        *hi = std::min(*hi, a0 - a + 1);
    }
}

// The clipped destination rectangle [x0, x1) x [y0, y1), relative to (dx, dy).
struct Area {
    int64_t x0, x1, y0, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Area clip_area(const GL_RECT_T &sc, int64_t sx, int64_t sy, const GL_RECT_T &dc, int64_t dx, int64_t dy, int64_t w,
               int64_t h, const Map &m, uint32_t rot) {
    const bool turned = rot == 90 || rot == 270;
    Area r{0, turned ? h : w, 0, turned ? w : h};
    r.x0 = std::max<int64_t>(r.x0, dc.i4_left - dx);
    r.x1 = std::min<int64_t>(r.x1, dc.i4_right - dx);
    r.y0 = std::max<int64_t>(r.y0, dc.i4_top - dy);
    r.y1 = std::min<int64_t>(r.y1, dc.i4_bottom - dy);
    const int64_t ua = std::max<int64_t>(0, sc.i4_left - sx), ub = std::min<int64_t>(w, sc.i4_right - sx);
    const int64_t va = std::max<int64_t>(0, sc.i4_top - sy), vb = std::min<int64_t>(h, sc.i4_bottom - sy);
    limit(m.u0, m.ux, ua, ub, &r.x0, &r.x1);
    limit(m.u0, m.uy, ua, ub, &r.y0, &r.y1);
    limit(m.v0, m.vx, va, vb, &r.x0, &r.x1);
    limit(m.v0, m.vy, va, vb, &r.y0, &r.y1);
    return r;
}

const Conv *find(GL_COLORMODE_T src, GL_COLORMODE_T dst) {
    for (const Conv &c : kConv)
        if (c.src == src && c.dst == dst) return &c;
    return nullptr;
}

uint32_t bytes_of(GL_COLORMODE_T mode) { return gl_bit_count(mode) / 8; }

}  // namespace

int32_t gl_sw_blt_rotate_pixels(GL_COLORMODE_T e_src, GL_COLORMODE_T e_dst, GL_PIXEL_CONV_FN *ppf_conv) {
    const Conv *c = find(e_src, e_dst);
    if (c == nullptr) return GLR_FORMAT_NOT_SUPPORTED;
    if (ppf_conv != nullptr) *ppf_conv = c->fn;
    return GLR_OK;
}

int32_t gl_sw_rotate_buffers(const GL_SW_BUF_T *pt_dst, const GL_SW_BUF_T *pt_src, int32_t i4_sx, int32_t i4_sy,
                             int32_t i4_dx, int32_t i4_dy, int32_t i4_w, int32_t i4_h, uint8_t ui1_alpha,
                             uint8_t ui1_mirror, uint32_t ui4_rotation) {
    if (ui4_rotation != 0 && ui4_rotation != 90 && ui4_rotation != 180 && ui4_rotation != 270) return GLR_INV_ARG;
    if (pt_dst == nullptr || pt_src == nullptr) return GLR_INV_ARG;
    const Conv *conv = find(pt_src->e_mode, pt_dst->e_mode);
    // A source mode without converters is refused as well: nothing copied
    // must not read as success.
    if (conv == nullptr) return GLR_FORMAT_NOT_SUPPORTED;
    if (i4_w <= 0 || i4_h <= 0) return GLR_OK;
    const Map m = map_of(ui4_rotation, ui1_mirror != 0, i4_w, i4_h);
    const Area a = clip_area(pt_src->t_clip, i4_sx, i4_sy, pt_dst->t_clip, i4_dx, i4_dy, i4_w, i4_h, m, ui4_rotation);
    if (a.empty()) return GLR_OK;
    const uint32_t sb = bytes_of(pt_src->e_mode), db = bytes_of(pt_dst->e_mode);
    // Steps are signed and as wide as a pointer.
    const ptrdiff_t sp = pt_src->i4_pitch, dp = pt_dst->i4_pitch;
    const ptrdiff_t step_x = static_cast<ptrdiff_t>(m.ux) * sb + static_cast<ptrdiff_t>(m.vx) * sp;
    const ptrdiff_t step_y = static_cast<ptrdiff_t>(m.uy) * sb + static_cast<ptrdiff_t>(m.vy) * sp;
    const int64_t u = m.u0 + m.ux * a.x0 + m.uy * a.y0, v = m.v0 + m.vx * a.x0 + m.vy * a.y0;
    const uint8_t *s0 = static_cast<const uint8_t *>(pt_src->pv_pixels) + static_cast<ptrdiff_t>(i4_sy + v) * sp +
                        static_cast<ptrdiff_t>(i4_sx + u) * sb;
    uint8_t *d0 = static_cast<uint8_t *>(pt_dst->pv_pixels) + static_cast<ptrdiff_t>(i4_dy + a.y0) * dp +
                  static_cast<ptrdiff_t>(i4_dx + a.x0) * db;
    conv->walk(Job{s0, d0, step_x, step_y, dp, a.x1 - a.x0, a.y1 - a.y0, ui1_alpha,
                   ui4_rotation == 90 || ui4_rotation == 270});
    return GLR_OK;
}

}  // namespace tvmw::gl

// Exported with C linkage (x_gl.h).
int32_t gl_calc_blt_area_with_rotation(const GL_RECT_T *pt_src_clip, int32_t i4_sx, int32_t i4_sy,
                                       const GL_RECT_T *pt_dst_clip, int32_t i4_dx, int32_t i4_dy, int32_t i4_w,
                                       int32_t i4_h, uint32_t ui4_rotation, GL_POINT_T *pt_src, GL_POINT_T *pt_dst,
                                       GL_SIZE_T *pt_size) {
    if (pt_src_clip == nullptr || pt_dst_clip == nullptr || i4_w <= 0 || i4_h <= 0) return 0;
    if (ui4_rotation != 0 && ui4_rotation != 90 && ui4_rotation != 180 && ui4_rotation != 270) return 0;
    const tvmw::gl::Map m = tvmw::gl::map_of(ui4_rotation, false, i4_w, i4_h);
    const tvmw::gl::Area a =
        tvmw::gl::clip_area(*pt_src_clip, i4_sx, i4_sy, *pt_dst_clip, i4_dx, i4_dy, i4_w, i4_h, m, ui4_rotation);
    if (a.empty()) return 0;
    // The source pixels of the two far corners bound the source area.
    const int64_t u1 = m.u0 + m.ux * a.x0 + m.uy * a.y0, v1 = m.v0 + m.vx * a.x0 + m.vy * a.y0;
    const int64_t u2 = m.u0 + m.ux * (a.x1 - 1) + m.uy * (a.y1 - 1), v2 = m.v0 + m.vx * (a.x1 - 1) + m.vy * (a.y1 - 1);
    if (pt_src != nullptr)
        *pt_src =
            GL_POINT_T{static_cast<int32_t>(i4_sx + std::min(u1, u2)), static_cast<int32_t>(i4_sy + std::min(v1, v2))};
    if (pt_dst != nullptr) *pt_dst = GL_POINT_T{static_cast<int32_t>(i4_dx + a.x0), static_cast<int32_t>(i4_dy + a.y0)};
    if (pt_size != nullptr)
        *pt_size = GL_SIZE_T{static_cast<uint32_t>(a.x1 - a.x0), static_cast<uint32_t>(a.y1 - a.y0)};
    return 1;
}

int32_t gl_calc_blt_area(const GL_RECT_T *pt_src_clip, int32_t i4_sx, int32_t i4_sy, const GL_RECT_T *pt_dst_clip,
                         int32_t i4_dx, int32_t i4_dy, int32_t i4_w, int32_t i4_h, GL_POINT_T *pt_src,
                         GL_POINT_T *pt_dst, GL_SIZE_T *pt_size) {
    return gl_calc_blt_area_with_rotation(pt_src_clip, i4_sx, i4_sy, pt_dst_clip, i4_dx, i4_dy, i4_w, i4_h, 0, pt_src,
                                          pt_dst, pt_size);
}
