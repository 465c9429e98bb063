// Shared by the software rasteriser's tests: a canvas with poisoned guard
// bytes around and beside every row, an allocator that can be told to fail,
// and reference drawings written from the figures' plain definitions.
#ifndef TVMW_TESTS_GRAPHICS_SW_RASTER_ENV_H
#define TVMW_TESTS_GRAPHICS_SW_RASTER_ENV_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/sw/gl_raster.h"
#include "os/os_env.h"
#include "support/fail_alloc.h"
#include "x_mem.h"

namespace tvmw::test {

// Colour modes (GL_COLORMODE_T) the tests draw in.
inline constexpr GL_COLORMODE_T kArgb = 12, kRgb565 = 9, kLut8 = 8;

class RasterEnv : public OsEnv {
public:
    void SetUp() override {
        ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
        OsEnv::SetUp();
    }
};
inline ::testing::Environment *const g_raster_env = ::testing::AddGlobalTestEnvironment(new RasterEnv);

// w x h pixels of 1, 2 or 4 bytes; 64 poisoned bytes before and after and 7
// at the end of every row.
class Canvas {
public:
    static constexpr uint8_t kPoison = 0xA5;
    Canvas(GL_COLORMODE_T mode, int32_t w, int32_t h)
        : w_(w),
          h_(h),
          bpp_(std::max<uint32_t>(1, tvmw::gl::gl_bit_count(mode) / 8)),
          pitch_(static_cast<int32_t>(w * bpp_ + 7)),
          buf_(128 + static_cast<size_t>(pitch_) * h, kPoison) {
        for (int32_t y = 0; y < h; ++y) std::memset(row(y), 0, static_cast<size_t>(w) * bpp_);
    }
    void *pixels() { return buf_.data() + 64; }
    int32_t pitch() const { return pitch_; }
    int32_t width() const { return w_; }
    int32_t height() const { return h_; }
    void set(int32_t x, int32_t y, uint32_t v) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        std::memcpy(row(y) + x * bpp_, &v, bpp_);  // little-endian: the low bytes
    }
    uint32_t get(int32_t x, int32_t y) const {
        uint32_t v = 0;
        std::memcpy(&v, buf_.data() + 64 + static_cast<size_t>(y) * pitch_ + x * bpp_, bpp_);
        return v;
    }
    bool same(const Canvas &o) const { return buf_ == o.buf_; }
    bool guard_intact() const {
        for (size_t i = 0; i < 64; ++i)
            if (buf_[i] != kPoison || buf_[buf_.size() - 1 - i] != kPoison) return false;
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t i = 0; i < 7; ++i)
                if (buf_[64 + static_cast<size_t>(y) * pitch_ + w_ * bpp_ + i] != kPoison) return false;
        return true;
    }
    size_t count_set() const {
        size_t n = 0;
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) n += get(x, y) != 0;
        return n;
    }
    // Rows as text: '#' both, '+' only here, '-' only in o.
    std::string diff(const Canvas &o) const {
        std::ostringstream s;
        for (int32_t y = 0; y < h_; ++y) {
            for (int32_t x = 0; x < w_; ++x) {
                const bool a = get(x, y) != 0, b = o.get(x, y) != 0;
                s << (a && b ? '#' : a ? '+' : b ? '-' : '.');
            }
            s << '\n';
        }
        return s.str();
    }

private:
    uint8_t *row(int32_t y) { return buf_.data() + 64 + static_cast<size_t>(y) * pitch_; }
    int32_t w_, h_;
    uint32_t bpp_;
    int32_t pitch_;
    std::vector<uint8_t> buf_;
};

// A straight line from a to b: each step along the longer axis moves the
// other by the nearest whole pixel, halves rounding away from the start.
inline void ref_line_points(int64_t x0, int64_t y0, int64_t x1, int64_t y1, std::vector<GL_POINT_T> *out) {
    const bool steep = std::llabs(x1 - x0) < std::llabs(y1 - y0);
    if (steep ? y0 > y1 : x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int64_t major = steep ? y1 - y0 : x1 - x0, minor = steep ? x1 - x0 : y1 - y0;
    for (int64_t k = 0; k <= major; ++k) {
        const int64_t off = major == 0 ? 0 : (2 * std::llabs(minor) * k + major) / (2 * major);
        const int64_t m = minor < 0 ? -off : off;
        out->push_back(steep ? GL_POINT_T{static_cast<int32_t>(x0 + m), static_cast<int32_t>(y0 + k)}
                             : GL_POINT_T{static_cast<int32_t>(x0 + k), static_cast<int32_t>(y0 + m)});
    }
}

// Segments clipped as the rasteriser clips them, drawn as plain lines, each
// point covered by the disc pen of the width (none below 2) inside the clip.
inline void ref_polyline(Canvas &cv, const GL_POINT_T *pts, uint32_t n, bool closed, int32_t l, int32_t r, int32_t t,
                         int32_t b, uint16_t width, uint32_t v) {
    tvmw::gl::GL_MASK_T *m = tvmw::gl::gl_allocate_mask(width);
    if (m != nullptr) {
        EXPECT_EQ(tvmw::gl::gl_set_circle_mask(m), 0);
    }
    auto seg = [&](GL_POINT_T a, GL_POINT_T c) {
        if (tvmw::gl::gl_clip_2d(&a.i4_x, &a.i4_y, &c.i4_x, &c.i4_y, l, r, t, b) == 0) return;
        std::vector<GL_POINT_T> p;
        ref_line_points(a.i4_x, a.i4_y, c.i4_x, c.i4_y, &p);
        for (const GL_POINT_T &q : p) {
            if (m == nullptr) {
                cv.set(q.i4_x, q.i4_y, v);
                continue;
            }
            const int32_t h = m->i4_size / 2;
            for (int32_t j = 0; j < m->i4_size; ++j)
                for (int32_t i = 0; i < m->i4_size; ++i) {
                    const int32_t x = q.i4_x + i - h, y = q.i4_y + j - h;
                    if (m->ppui1_rows[j][i] && x >= l && x <= r && y >= t && y <= b) cv.set(x, y, v);
                }
        }
    };
    for (uint32_t i = 1; i < n; ++i) seg(pts[i - 1], pts[i]);
    if (closed && n > 1 && (pts[0].i4_x != pts[n - 1].i4_x || pts[0].i4_y != pts[n - 1].i4_y)) seg(pts[n - 1], pts[0]);
    if (m != nullptr) {
        EXPECT_EQ(tvmw::gl::gl_free_mask(m), 0);
    }
}

// Even-odd fill by rows: a row meets each non-horizontal edge whose rows
// [upper, lower) hold it (and, on the clip's last row, (upper, lower]), at the
// edge's x truncated to 1/64 pixel and then floored; pairs of meetings bound
// the spans.
inline void ref_fill(Canvas &cv, const GL_POINT_T *pts, uint32_t n, int32_t l, int32_t r, int32_t t, int32_t b,
                     uint32_t v) {
    for (int64_t y = t; y <= b; ++y) {
        std::vector<int64_t> xs;
        for (uint32_t i = 0; i < n; ++i) {
            GL_POINT_T a = pts[(i + n - 1) % n], c = pts[i];
            if (a.i4_y == c.i4_y) continue;
            if (a.i4_y > c.i4_y) std::swap(a, c);
            if (!((a.i4_y <= y && y < c.i4_y) || (y == b && a.i4_y < y && y <= c.i4_y))) continue;
            const int64_t q = (y - a.i4_y) * (int64_t{c.i4_x} - a.i4_x) * 64 / (int64_t{c.i4_y} - a.i4_y);
            const int64_t fl = q >= 0 ? q / 64 : -((-q + 63) / 64);
            xs.push_back(a.i4_x + fl);
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2)
            for (int64_t x = std::max<int64_t>(xs[k], l); x <= std::min<int64_t>(xs[k + 1], r); ++x)
                cv.set(static_cast<int32_t>(x), static_cast<int32_t>(y), v);
    }
}

}  // namespace tvmw::test

#endif  // TVMW_TESTS_GRAPHICS_SW_RASTER_ENV_H
