// The software rasteriser's building blocks against reference drawings
// written in the test: row fills, clipping, pens, lines, outlines, fills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/sw/gl_raster.h"
#include "tests/graphics/sw/raster_env.h"

using namespace tvmw::gl;
using tvmw::test::Canvas;

namespace {

using tvmw::test::kArgb;
using tvmw::test::kLut8;
using tvmw::test::kRgb565;
// The mode table test gives the first two 2 and 4 bits a pixel, less than a byte, and the third
// 16, so the fill cases below expect the first two to be refused and the third to be drawn.
constexpr GL_COLORMODE_T kLut2 = 6, kLut4 = 7, kYuy2 = 4;

TEST(GlBitCount, ModesTable) {
    // The position is the mode number: index 6 holds 2 bits and index 12 holds 32. Modes 13 to 19
    // answer 0 bits, which the refusal tests below rely on.
    const uint32_t want[] = {2, 4, 8, 16, 16, 32, 2, 4, 8, 16, 16, 16, 32, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t m = 0; m < 20; ++m) EXPECT_EQ(gl_bit_count(m), want[m]) << m;
}

// One rectangle fill on a 40 by 30 canvas. When rc is not 0 the canvas must stay as it was
// created.
struct FillCase {
    const char *name;
    GL_COLORMODE_T mode;
    int32_t x, y, w, h;
    int32_t rc;
};
// A zero or negative height is no error: the call answers 0 and writes nothing, which the
// reference loop matches by running no rows.
const FillCase kFills[] = {
    {"argb", kArgb, 3, 2, 10, 4, 0},
    {"rgb565_odd", kRgb565, 1, 1, 7, 3, 0},
    {"lut8", kLut8, 0, 0, 40, 30, 0},
    {"zero_height", kArgb, 0, 0, 5, 0, 0},
    {"negative_h", kArgb, 0, 0, 5, -3, 0},
    {"lut2_refused", kLut2, 0, 0, 40, 30, GLR_FORMAT_NOT_SUPPORTED},
    {"lut4_refused", kLut4, 0, 0, 4, 4, GLR_FORMAT_NOT_SUPPORTED},
    {"yuy2", kYuy2, 2, 2, 5, 5, 0},
};

class FillRect : public ::testing::TestWithParam<FillCase> {};

// Compares whole buffers, so a pixel missed, a pixel too many or a touched guard byte all show.
// The colour is wider than some modes: Canvas::set keeps the low bytes, so 16-bit modes expect
// 0x5678 and the 8-bit mode 0x78.
TEST_P(FillRect, WritesExactlyTheRectangle) {
    const FillCase &f = GetParam();
    Canvas cv(f.mode, 40, 30);
    EXPECT_EQ(gl_dfb_locked_fill_rect(f.mode, cv.pixels(), cv.pitch(), f.x, f.y, f.w, f.h, 0x12345678u), f.rc);
    Canvas ref(f.mode, 40, 30);
    // A refused mode leaves the reference blank, so the comparison below also proves that nothing
    // was written before the error was returned.
    if (f.rc == 0) {
        for (int32_t y = f.y; y < f.y + f.h; ++y)
            for (int32_t x = f.x; x < f.x + f.w; ++x) ref.set(x, y, 0x12345678u);
    }
    EXPECT_TRUE(cv.same(ref)) << cv.diff(ref);
    EXPECT_TRUE(cv.guard_intact());
}
INSTANTIATE_TEST_SUITE_P(Cases, FillRect, ::testing::ValuesIn(kFills),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(FillRect, UnalignedRowsOf16And32Bits) {
    // A pitch that is not a multiple of 4 puts every other row off alignment.
    for (GL_COLORMODE_T m : {kArgb, kRgb565}) {
        // Rows start at offsets 1, 44, 87, 130 and so on, which takes every remainder modulo 4.
        // The last 32-bit row ends at 1 + 6 x 43 + 40 = 299, inside the 304 bytes.
        std::vector<uint8_t> buf(3 + 7 * 43);
        uint8_t *px = buf.data() + 1;
        ASSERT_EQ(gl_dfb_locked_fill_rect(m, px, 43, 0, 0, 10, 7, 0xA1B2C3D4u), 0);
        const uint32_t bpp = gl_bit_count(m) / 8;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 10; ++x) {
                uint32_t v = 0;
                // Copied bytewise because the pixel may sit at an address unfit for a direct
                // 32-bit or 16-bit load. On a little-endian machine the bytes land in the low end
                // of v.
                std::memcpy(&v, px + y * 43 + x * bpp, bpp);
                EXPECT_EQ(v, bpp == 4 ? 0xA1B2C3D4u : 0xC3D4u);
            }
        }
        // The byte just before the first pixel must survive, so a fill may not round its start
        // down to an aligned address.
        EXPECT_EQ(buf[0], 0);
    }
}

// The s values are cut to low..high, both inclusive, and the t values follow along the line. The
// fields with an e are the expected results; for a line wholly outside they repeat the input.
struct Clip1dCase {
    const char *name;
    int32_t s0, t0, s1, t1, low, high;
    int32_t rc, es0, et0, es1, et1;
};
// In cross_both t is s + 10 along the line, so cutting s to 0 and 20 gives t = 10 and 30. Ends
// given in falling order stay in that order, as enter_high shows.
const Clip1dCase kClip1d[] = {
    {"inside", 2, 3, 8, 9, 0, 10, 1, 2, 3, 8, 9},
    {"both_below", -5, 0, -1, 9, 0, 10, 0, -5, 0, -1, 9},
    {"both_above", 11, 0, 20, 9, 0, 10, 0, 11, 0, 20, 9},
    {"enter_low", -10, 0, 10, 20, 0, 10, 1, 0, 10, 10, 20},
    {"cross_both", -10, 0, 30, 40, 0, 20, 1, 0, 10, 20, 30},
    {"enter_high", 30, 0, 10, 20, 0, 20, 1, 20, 10, 10, 20},
    {"leave_high", 0, 0, 40, 40, 0, 20, 1, 0, 0, 20, 20},
    {"leave_low", 10, 0, -10, 20, 0, 20, 1, 10, 0, 0, 10},
    // Ends far apart: the products pass 32 bits.
    {"far_ends", -1000000, -1000000, 1000000, 1000000, 0, 100, 1, 0, 0, 100, 100},
    {"extremes", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 100, 1, 0, 0, 100, 100},
};

class Clip1d : public ::testing::TestWithParam<Clip1dCase> {};

TEST_P(Clip1d, MovesEndsOntoBounds) {
    const Clip1dCase &c = GetParam();
    int32_t s0 = c.s0, t0 = c.t0, s1 = c.s1, t1 = c.t1;
    EXPECT_EQ(gl_clip_1d(&s0, &t0, &s1, &t1, c.low, c.high), c.rc);
    EXPECT_EQ(s0, c.es0);
    EXPECT_EQ(s1, c.es1);
    // The cut coordinate must land exactly on its bound, while the one worked out from it may
    // differ by one, so the test does not fix how it is rounded.
    EXPECT_NEAR(t0, c.et0, 1);
    EXPECT_NEAR(t1, c.et1, 1);
}
INSTANTIATE_TEST_SUITE_P(Cases, Clip1d, ::testing::ValuesIn(kClip1d),
                         [](const auto &i) { return std::string(i.param.name); });

// The bounds are left, right, top, bottom, all inclusive. With no extent in x, a division by the x
// distance would be a division by zero; only y is cut, from -50 to 0 and from 50 to 9.
TEST(Clip2d, VerticalLineKeepsItsColumn) {
    int32_t x0 = 5, y0 = -50, x1 = 5, y1 = 50;
    ASSERT_EQ(gl_clip_2d(&x0, &y0, &x1, &y1, 0, 9, 0, 9), 1);
    EXPECT_EQ(x0, 5);
    EXPECT_EQ(x1, 5);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 9);
}

TEST(Clip2d, ClippedOnXKeepsYAtTheBound) {
    int32_t x0 = -20, y0 = 3, x1 = 30, y1 = 3;
    ASSERT_EQ(gl_clip_2d(&x0, &y0, &x1, &y1, 0, 9, 0, 9), 1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 9);
    EXPECT_EQ(y0, 3);
    EXPECT_EQ(y1, 3);
}

TEST(Clip2d, EveryRemainingEndIsInside) {
    uint32_t seed = 7;
    // Yields values from -span to span, for example 401 values for a span of 200. The seed is
    // fixed, so a failure repeats, and the shift drops the generator's low bits, which cycle
    // quickly.
    auto rnd = [&](int32_t span) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(2 * span + 1)) - span;
    };
    for (int i = 0; i < 20000; ++i) {
        // Short spans often leave ends inside the box; long ones make products near 10^12, past 32
        // bits.
        const int32_t span = i % 2 ? 1000000 : 200;
        int32_t x0 = rnd(span), y0 = rnd(span), x1 = rnd(span), y1 = rnd(span);
        if (gl_clip_2d(&x0, &y0, &x1, &y1, -20, 50, 10, 60) == 0) continue;
        // Both coordinates are checked at each end because a cut along one axis also moves the
        // other coordinate, which could then fall outside its own bounds.
        ASSERT_TRUE(x0 >= -20 && x0 <= 50 && x1 >= -20 && x1 <= 50 && y0 >= 10 && y0 <= 60 && y1 >= 10 && y1 <= 60);
    }
}

// The box is half open: left and top are the smallest coordinates, right and bottom one past the
// largest, so x from -4 to 7 gives a right edge of 8.
TEST(BoundBox, MinAndMaxPlusOne) {
    const GL_POINT_T pts[] = {{3, 9}, {-4, 2}, {7, -1}};
    GL_RECT_T b;
    gl_calc_bound_box(3, pts, &b);
    EXPECT_EQ(b.i4_left, -4);
    EXPECT_EQ(b.i4_top, -1);
    EXPECT_EQ(b.i4_right, 8);
    EXPECT_EQ(b.i4_bottom, 10);
}

// No mask stands for a pen one pixel wide, which ref_polyline draws as single points. The other
// calls refuse a null mask with -1.
TEST(Pen, WidthsBelowTwoGiveNone) {
    EXPECT_EQ(gl_allocate_mask(0), nullptr);
    EXPECT_EQ(gl_allocate_mask(1), nullptr);
    EXPECT_EQ(gl_free_mask(nullptr), -1);
    EXPECT_EQ(gl_set_circle_mask(nullptr), -1);
}

// The even width 4 gives an odd size of 5, so the pen has a centre pixel to place on the line.
TEST(Pen, WidthFourIsAFiveByFiveDisc) {
    GL_MASK_T *m = gl_allocate_mask(4);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->i4_size, 5);
    ASSERT_EQ(gl_set_circle_mask(m), 0);
    const char *want[] = {"01110", "11111", "11111", "11111", "01110"};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(m->ppui1_rows[r][c], want[r][c] - '0') << r << "," << c;
    EXPECT_EQ(gl_free_mask(m), 0);
}

TEST(Pen, DiscsAreSymmetricAndCloseToRound) {
    for (uint16_t w = 2; w <= 41; ++w) {
        GL_MASK_T *m = gl_allocate_mask(w);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(gl_set_circle_mask(m), 0);
        const int n = m->i4_size, c = (n - 1) / 2;
        for (int r = 0; r < n; ++r) {
            for (int k = 0; k < n; ++k) {
                // Equality across the diagonal and between top and bottom rows together imply
                // left-right symmetry too.
                ASSERT_EQ(m->ppui1_rows[r][k], m->ppui1_rows[k][r]) << w;
                ASSERT_EQ(m->ppui1_rows[r][k], m->ppui1_rows[n - 1 - r][k]) << w;
                const double d = std::hypot(r - c, k - c);
                // Pixels within one of the radius c may go either way. In a 9 by 9 mask c is 4:
                // distances under 3 must be set, and a corner, at about 5.7, must be empty.
                if (d < c - 1) {
                    ASSERT_EQ(m->ppui1_rows[r][k], 1) << w;
                }
                if (d > c + 1) {
                    ASSERT_EQ(m->ppui1_rows[r][k], 0) << w;
                }
            }
        }
        EXPECT_EQ(gl_free_mask(m), 0);
    }
}

TEST(Line, RefusesModesOtherThan8_16_32Bits) {
    Canvas cv(kArgb, 10, 10);
    const GL_RECT_T clip{0, 0, 10, 10};
    // By the mode table these have 2, 4, 2, 4, 0 and 0 bits a pixel.
    for (GL_COLORMODE_T m : {0u, 1u, 6u, 7u, 13u, 18u})
        EXPECT_EQ(gl_draw_line(m, cv.pixels(), cv.pitch(), 0, 0, 9, 9, &clip, 1, nullptr, 1), GLR_FORMAT_NOT_SUPPORTED);
}

struct LineCase {
    int32_t x0, y0, x1, y1;
};
// The first two are one segment in both directions; ref_line_points orders the ends first, so both
// must give the same pixels. The others include vertical, horizontal, single-point and
// far-overshooting lines.
const LineCase kLines[] = {{2, 3, 60, 41},  {60, 41, 2, 3},  {5, 5, 5, 44},  {0, 20, 63, 20},
                           {10, 40, 50, 2}, {30, 30, 31, 2}, {3, 3, 3, 3},   {-30, -5, 90, 60},
                           {63, 0, 0, 47},  {20, 47, 21, 0}, {0, 0, 63, 47}, {40, -100, 45, 200}};

// Lines of every pen width against the reference drawing, inside a clip
// smaller than the canvas.
TEST(Line, WidthsOneToTwentyFiveMatchTheReference) {
    // Inclusive bounds, 3 to 5 pixels inside the canvas. Wide pens reach past them, so a pen pixel
    // that is not clipped lands on the canvas or its guard bytes and is noticed.
    const int32_t L = 4, R = 58, T = 3, B = 43;
    for (uint16_t w = 1; w <= 25; ++w) {
        for (const LineCase &lc : kLines) {
            Canvas cv(kArgb, 64, 48), ref(kArgb, 64, 48);
            const GL_POINT_T pts[] = {{lc.x0, lc.y0}, {lc.x1, lc.y1}};
            ASSERT_EQ(gl_draw_polygon(kArgb, cv.pixels(), cv.pitch(), 2, pts, L, R, T, B, w, 0xFF00FF00u, 0), 0);
            tvmw::test::ref_polyline(ref, pts, 2, false, L, R, T, B, w, 0xFF00FF00u);
            ASSERT_TRUE(cv.same(ref)) << "width " << w << " line " << lc.x0 << "," << lc.y0 << "->" << lc.x1 << ","
                                      << lc.y1 << "\n"
                                      << cv.diff(ref);
            ASSERT_TRUE(cv.guard_intact());
        }
    }
}

TEST(Polygon, ClosedOutlineAndPolyline) {
    // With the closing flag set, the three points gain a segment from (20, 40) back to (5, 5);
    // without it only two segments are drawn.
    const GL_POINT_T tri[] = {{5, 5}, {50, 12}, {20, 40}};
    const GL_POINT_T closed[] = {{5, 5}, {50, 12}, {20, 40}, {5, 5}};
    for (uint16_t w : {1, 3, 6}) {
        for (uint8_t cl : {0, 1}) {
            Canvas cv(kRgb565, 64, 48), ref(kRgb565, 64, 48);
            ASSERT_EQ(gl_draw_polygon(kRgb565, cv.pixels(), cv.pitch(), 3, tri, 0, 63, 0, 47, w, 0xBEEF, cl), 0);
            tvmw::test::ref_polyline(ref, tri, 3, cl != 0, 0, 63, 0, 47, w, 0xBEEF);
            EXPECT_TRUE(cv.same(ref)) << cv.diff(ref);
        }
        // A last point equal to the first adds no segment of its own.
        Canvas a(kRgb565, 64, 48), b(kRgb565, 64, 48);
        ASSERT_EQ(gl_draw_polygon(kRgb565, a.pixels(), a.pitch(), 4, closed, 0, 63, 0, 47, w, 0xBEEF, 1), 0);
        ASSERT_EQ(gl_draw_polygon(kRgb565, b.pixels(), b.pitch(), 4, closed, 0, 63, 0, 47, w, 0xBEEF, 0), 0);
        EXPECT_TRUE(a.same(b));
    }
}

struct PolyCase {
    const char *name;
    std::vector<GL_POINT_T> pts;
    int32_t l, r, t, b;
};
// The last two have no edge that spans a row, so nothing is filled. The far_outside triangle
// covers the whole clip. In concave, row 20 crosses at 2, 22, 38 and 60, giving two spans, the
// first cut to start at 3.
const PolyCase kPolys[] = {
    {"triangle", {{5, 5}, {50, 12}, {20, 40}}, 0, 63, 0, 47},
    {"triangle_clipped", {{5, 5}, {50, 12}, {20, 40}}, 10, 40, 8, 30},
    {"lowest_vertex_on_clip_bottom", {{10, 5}, {40, 5}, {25, 30}}, 0, 63, 0, 30},
    {"star", {{32, 2}, {44, 44}, {6, 16}, {58, 16}, {20, 44}}, 0, 63, 0, 47},
    {"concave", {{2, 2}, {60, 2}, {60, 45}, {30, 10}, {2, 45}}, 3, 61, 1, 46},
    {"far_outside", {{-1000000, -1000000}, {1000000, -999000}, {0, 1000000}}, 0, 63, 0, 47},
    {"single_point", {{9, 9}}, 0, 63, 0, 47},
    {"horizontal", {{2, 9}, {30, 9}}, 0, 63, 0, 47},
};

class FillPolygon : public ::testing::TestWithParam<PolyCase> {};

TEST_P(FillPolygon, MatchesTheEvenOddReference) {
    const PolyCase &p = GetParam();
    // The colour 0x5A fits in one byte, so the same value serves all three pixel sizes.
    for (GL_COLORMODE_T m : {kArgb, kRgb565, kLut8}) {
        Canvas cv(m, 64, 48), ref(m, 64, 48);
        ASSERT_EQ(gl_fill_polygon(m, cv.pixels(), cv.pitch(), static_cast<uint32_t>(p.pts.size()), p.pts.data(), p.l,
                                  p.r, p.t, p.b, 0x5Au),
                  0);
        tvmw::test::ref_fill(ref, p.pts.data(), static_cast<uint32_t>(p.pts.size()), p.l, p.r, p.t, p.b, 0x5Au);
        EXPECT_TRUE(cv.same(ref)) << cv.diff(ref);
        EXPECT_TRUE(cv.guard_intact());
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, FillPolygon, ::testing::ValuesIn(kPolys),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(FillPolygonRules, StarCentreStaysEmpty) {
    const GL_POINT_T star[] = {{32, 2}, {44, 44}, {6, 16}, {58, 16}, {20, 44}};
    Canvas cv(kLut8, 64, 48);
    ASSERT_EQ(gl_fill_polygon(kLut8, cv.pixels(), cv.pitch(), 5, star, 0, 63, 0, 47, 9), 0);
    // Row 24 crosses the star's edges at 16, 25, 38 and 47, so the spans are 16..25 and 38..47 and
    // column 32 lies between them. Row 8 has the single span 30..33, which holds it.
    EXPECT_EQ(cv.get(32, 24), 0u);
    EXPECT_EQ(cv.get(32, 8), 9u);
}

// Both slanted edges end at row 30, and edges normally leave out their lower row. On the clip's
// last row they count it, so both meet at x = 25 and one pixel is filled.
TEST(FillPolygonRules, LowestVertexOnClipBottomFillsThatRow) {
    const GL_POINT_T tri[] = {{10, 5}, {40, 5}, {25, 30}};
    Canvas cv(kLut8, 64, 48);
    ASSERT_EQ(gl_fill_polygon(kLut8, cv.pixels(), cv.pitch(), 3, tri, 0, 63, 0, 30, 9), 0);
    EXPECT_EQ(cv.get(25, 30), 9u);
}

#if defined(__SIZEOF_INT128__)
// Edges from one end of the 32-bit range to the other: (y - ya) (xb - xa) 64
// needs about 70 bits, past a 64-bit product. The crossings still follow the
// formula, checked here in 128 bits.
TEST(FillPolygonRules, EdgesAcrossTheWholeRangeCrossExactly) {
    const GL_POINT_T pts[] = {
        {INT32_MIN + 5, -2000000000}, {INT32_MAX - 3, 2000000000}, {-1000000000, 2100000000}, {30, -7}};
    Canvas cv(kLut8, 64, 48), ref(kLut8, 64, 48);
    ASSERT_EQ(gl_fill_polygon(kLut8, cv.pixels(), cv.pitch(), 4, pts, 0, 63, 0, 47, 3), 0);
    for (int64_t y = 0; y <= 47; ++y) {
        std::vector<int64_t> xs;
        for (uint32_t i = 0; i < 4; ++i) {
            GL_POINT_T a = pts[(i + 3) % 4], c = pts[i];
            if (a.i4_y == c.i4_y) continue;
            if (a.i4_y > c.i4_y) std::swap(a, c);
            if (!((a.i4_y <= y && y < c.i4_y) || (y == 47 && a.i4_y < y && y <= c.i4_y))) continue;
            // Widened before multiplying, since the coordinate difference alone can need 33 bits.
            // The division truncates towards zero, as in ref_fill.
            const __int128 q =
                static_cast<__int128>(y - a.i4_y) * (int64_t{c.i4_x} - a.i4_x) * 64 / (int64_t{c.i4_y} - a.i4_y);
            // The shift floors from 1/64 pixel to whole pixels, also for negative values: -402
            // becomes -7, not -6.
            xs.push_back(a.i4_x + static_cast<int64_t>(q >> 6));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2)
            for (int64_t x = std::max<int64_t>(xs[k], 0); x <= std::min<int64_t>(xs[k + 1], 63); ++x)
                ref.set(static_cast<int32_t>(x), static_cast<int32_t>(y), 3);
    }
    // Without this, a fill and a reference that both drew nothing would pass the comparison.
    EXPECT_GT(ref.count_set(), 0u);
    EXPECT_TRUE(cv.same(ref)) << cv.diff(ref);
}
#endif

TEST(FillPolygonRules, SubBytePaletteModesWriteNothing) {
    const GL_POINT_T tri[] = {{1, 1}, {30, 2}, {10, 20}};
    for (GL_COLORMODE_T m : {0u, 1u, 6u, 7u}) {
        Canvas cv(kLut8, 32, 24);  // a byte per pixel: larger than the mode needs
        EXPECT_EQ(gl_fill_polygon(m, cv.pixels(), cv.pitch(), 3, tri, 0, 31, 0, 23, 3), GLR_FORMAT_NOT_SUPPORTED);
        // A new canvas has zero pixels and poisoned guards, so equality means no byte changed.
        EXPECT_TRUE(cv.same(Canvas(kLut8, 32, 24)));
    }
}

// The fill needs memory for its crossings and reports the failure to its caller, unlike the pen
// below, whose loss is tolerated.
TEST(FillPolygonRules, RefusedCrossingTableAnswersNoMemory) {
    const GL_POINT_T tri[] = {{1, 1}, {30, 2}, {10, 20}};
    Canvas cv(kLut8, 32, 24);
    tvmw::test::FailAllocs fail(0);
    EXPECT_EQ(gl_fill_polygon(kLut8, cv.pixels(), cv.pitch(), 3, tri, 0, 31, 0, 23, 3), GLR_NO_MEMORY);
}

TEST(Line, RefusedPenDrawsOnePixelWide) {
    const GL_POINT_T pts[] = {{2, 2}, {30, 20}};
    Canvas cv(kLut8, 32, 24), ref(kLut8, 32, 24);
    {
        // The block ends the forced failure before the reference is drawn.
        tvmw::test::FailAllocs fail(0);
        ASSERT_EQ(gl_draw_polygon(kLut8, cv.pixels(), cv.pitch(), 2, pts, 0, 31, 0, 23, 9, 4, 0), 0);
    }
    // Drawn with width 1 although 9 was asked for: a pen that cannot be allocated falls back to
    // single points, and the call still answers 0.
    tvmw::test::ref_polyline(ref, pts, 2, false, 0, 31, 0, 23, 1, 4);
    EXPECT_TRUE(cv.same(ref)) << cv.diff(ref);
}

}  // namespace
