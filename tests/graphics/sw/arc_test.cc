// Curved figures and their tables: the trigonometry tables against a
// generator, the integer square root, polar points against the ideal
// ellipse, outlines against reference drawings, fills against the ideal
// shapes, and angles and boxes far past the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <vector>

#include "graphics/sw/gl_raster.h"
#include "tests/graphics/sw/raster_env.h"

using namespace tvmw::gl;
using tvmw::test::Canvas;

namespace {

using tvmw::test::kArgb;
using tvmw::test::kLut8;
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// 4096 x v truncated toward zero, whole values taken exactly.
int32_t fixed(long double v) {
    // The tables hold 12 fractional bits. The cosine of 45 degrees gives 2896.3 and so 2896; its
    // negative gives -2896, since truncation goes toward zero and not down.
    v *= 4096;
    const long double r = std::nearbyint(v);
    // A value like 0.5 can come out of the library a hair below, which would truncate 2048 to
    // 2047. Anything this close to a whole number is taken as that number.
    if (std::fabs(v - r) < 1e-7L) return static_cast<int32_t>(r);
    return static_cast<int32_t>(std::trunc(v));
}

struct TableCase {
    const char *name;
    const int32_t *table;
    int n;
    long double (*f)(long double);
    // Degree and value of entries that override the generator. The cosine of 300 degrees is 0.5
    // and would give 2048, but the table holds 2047; the poles of the squared tangent and
    // cotangent hold INT32_MIN.
    std::vector<std::pair<int, int32_t>> kept;
};
long double rad(int d) { return d * kPi / 180; }
const TableCase kTables[] = {
    {"cos", g_fx_cos_tbl, 361, [](long double a) { return std::cos(a); }, {{300, 2047}}},
    {"sin", g_fx_sin_tbl, 361, [](long double a) { return std::sin(a); }, {{150, 2048}, {210, -2047}}},
    {"tan2",
     g_fx_tan2_tbl,
     360,
     [](long double a) { return std::tan(a) * std::tan(a); },
     {{90, INT32_MIN}, {270, INT32_MIN}}},
    {"cot2",
     g_fx_cot2_tbl,
     360,
     [](long double a) {
         const long double c = std::cos(a), s = std::sin(a);
         // At 90 and 270 degrees the cosine is only rounding noise, so the result is pinned to
         // zero. Elsewhere it is the plain square: 45 degrees gives 1, stored as 4096.
         return std::fabs(c) < 1e-15L ? 0.0L : (c / s) * (c / s);
     },
     {{0, INT32_MIN}, {180, INT32_MIN}}},
};

class Tables : public ::testing::TestWithParam<TableCase> {};

TEST_P(Tables, MatchTheGeneratorAndTheKeptEntries) {
    const TableCase &t = GetParam();
    // The length belongs to the table: sine and cosine have 361 entries and can be indexed with
    // 360 itself, the squared tables end at 359.
    for (int d = 0; d < t.n; ++d) {
        int32_t want = fixed(t.f(rad(d)));
        for (const auto &k : t.kept)
            if (k.first == d) want = k.second;
        EXPECT_EQ(t.table[d], want) << t.name << " " << d;
    }
}
INSTANTIATE_TEST_SUITE_P(All, Tables, ::testing::ValuesIn(kTables),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(Isqrt64, FloorOfTheRoot) {
    // Small squares with their neighbours, then the top of the range. 0xFFFFFFFE00000001 is the
    // square of 0xFFFFFFFF, the largest square that fits in 64 bits; one less must already give
    // the root 0xFFFFFFFE.
    const uint64_t vals[] = {0,
                             1,
                             2,
                             3,
                             4,
                             15,
                             16,
                             17,
                             99,
                             1u << 31,
                             0xFFFFFFFFull,
                             1ull << 62,
                             (1ull << 62) - 1,
                             UINT64_MAX,
                             0xFFFFFFFE00000001ull,
                             0xFFFFFFFE00000000ull};
    for (uint64_t v : vals) {
        const uint64_t r = gl_isqrt64(v);
        // r*r <= v < (r+1)^2 without leaving 64 bits.
        ASSERT_LE(r, 0xFFFFFFFFull) << v;
        EXPECT_LE(r * r, v) << v;
        // For 17 the root is 4, since 16 <= 17 < 25. When the root is 0xFFFFFFFF the square of the
        // next number would wrap to 0, so the first half of the condition answers before it is
        // computed.
        EXPECT_TRUE(r + 1 > 0xFFFFFFFFull || (r + 1) * (r + 1) > v) << v;
    }
}

TEST(PolarPoint, BoxOfElevenHasItsCentreAtFive) {
    // Right and bottom are exclusive: the pixels run from 0 to 10 and the middle one is 5. Angle 0
    // points right and 90 points up, toward smaller y.
    const GL_RECT_T box{0, 0, 11, 11};
    GL_POINT_T p;
    gl_sw_ellipse_polar_point(&box, 0, &p);
    EXPECT_EQ(p.i4_x, 10);
    EXPECT_EQ(p.i4_y, 5);
    gl_sw_ellipse_polar_point(&box, 90, &p);
    EXPECT_EQ(p.i4_x, 5);
    EXPECT_EQ(p.i4_y, 0);
}

// The points on the axes are the box's outermost pixels, for odd extents
// too (taking the half pixel of w / 2 on its own put 180 degrees one column
// left of the box and 270 one row below it).
TEST(PolarPoint, AxisPointsAreTheBoxesOutermostPixels) {
    const GL_RECT_T boxes[] = {{0, 0, 11, 11}, {0, 0, 12, 11},          {0, 0, 11, 12}, {3, 4, 10, 9},
                               {-5, -7, 8, 6}, {1000, -500, 1800, 100}, {7, 7, 9, 9},   {-40, 10, 41, 212}};
    for (const GL_RECT_T &b : boxes) {
        // The middle pixel, rounded toward the left and top when the extent is even. A box 12 wide
        // has the pixels 0 to 11 and its middle between 5 and 6, and 5 is expected.
        const int32_t mx = b.i4_left + (b.i4_right - b.i4_left - 1) / 2,
                      my = b.i4_top + (b.i4_bottom - b.i4_top - 1) / 2;
        const struct {
            int32_t angle, x, y;
        } want[] = {{0, b.i4_right - 1, my}, {90, mx, b.i4_top}, {180, b.i4_left, my}, {270, mx, b.i4_bottom - 1}};
        for (const auto &w : want) {
            GL_POINT_T p;
            gl_sw_ellipse_polar_point(&b, w.angle, &p);
            EXPECT_EQ(p.i4_x, w.x) << b.i4_left << "," << b.i4_top << "," << b.i4_right << " at " << w.angle;
            EXPECT_EQ(p.i4_y, w.y) << b.i4_left << "," << b.i4_top << "," << b.i4_bottom << " at " << w.angle;
        }
    }
}

TEST(PolarPoint, LiesOnTheIdealEllipse) {
    const GL_RECT_T boxes[] = {{0, 0, 101, 61}, {-40, 10, 41, 211}, {5, 5, 8, 40}, {1000, -500, 1800, 100}};
    for (const GL_RECT_T &b : boxes) {
        // Half the distance between the outermost pixels, not half the box. The 101x61 box gives
        // 50 and 30, with the centre at 50,30.
        const double a = (b.i4_right - b.i4_left - 1) / 2.0, c = (b.i4_bottom - b.i4_top - 1) / 2.0;
        const double cx = b.i4_left + a, cy = b.i4_top + c;
        for (int d = 0; d < 360; ++d) {
            GL_POINT_T p;
            gl_sw_ellipse_polar_point(&b, d, &p);
            // The ray from the centre at d meets the ellipse at radius r.
            const double t = d * M_PI / 180, ct = std::cos(t), st = std::sin(t);
            // The angle is that of the ray, not the ellipse's parameter. For half axes 50 and 30
            // at 45 degrees the radius is 1500 / sqrt(1700), about 36.4, which puts the point near
            // 75.7,4.3.
            const double r = a * c / std::sqrt(c * c * ct * ct + a * a * st * st);
            // The points are whole pixels computed in fixed point, so the tolerance is a little
            // over one pixel.
            EXPECT_NEAR(p.i4_x, cx + r * ct, 1.6) << d;
            EXPECT_NEAR(p.i4_y, cy - r * st, 1.6) << d;
        }
    }
}

// The arc of the box through its polar points, every degree.
std::vector<GL_POINT_T> arc_points(const GL_RECT_T &b, int32_t start, int32_t span) {
    std::vector<GL_POINT_T> v;
    // Both ends are included: a span of 90 gives 91 points, and a span of 0 still gives one. A
    // full circle repeats its first point at the end, which closes the outline.
    for (int32_t d = start; d <= start + span; ++d) {
        GL_POINT_T p;
        // The remainder wraps a range such as 350 to 370 past zero. It needs a start that is not
        // negative, since the remainder of a negative number stays negative; the normalised starts
        // of the cases provide that.
        gl_sw_ellipse_polar_point(&b, d % 360, &p);
        v.push_back(p);
    }
    return v;
}

// The angles as passed to the call, next to the range the reference draws. The reference must not
// reuse the code's own normalisation, so the expected start and span are written out by hand.
struct ArcCase {
    const char *name;
    int32_t start, end;
    int32_t norm_start, span;  // what is drawn
};
// The start is reduced to 0..359 and the span is limited to 360: 725 to 800 becomes 5 with span
// 75. INT32_MIN reduces to 232 and INT32_MAX to 127. When the end lies below the start the arc
// runs on past zero to it, so INT32_MAX to INT32_MIN spans 232 - 127 = 105.
const ArcCase kArcs[] = {
    {"quarter", 0, 90, 0, 90},
    {"through_zero", 350, 10, 350, 20},
    {"negative_start", -90, 0, 270, 90},
    {"full", 0, 360, 0, 360},
    {"empty", 45, 45, 45, 0},
    {"large_angles", 725, 800, 5, 75},
    {"int_min_to_max", INT32_MIN, INT32_MAX, 232, 360},
    {"int_max_to_min", INT32_MAX, INT32_MIN, 127, 105},
};

class Arc : public ::testing::TestWithParam<ArcCase> {};

TEST_P(Arc, OutlineMatchesTheReference) {
    const ArcCase &a = GetParam();
    const GL_RECT_T box{6, 4, 57, 41};
    for (uint8_t pie : {0, 1}) {
        for (uint16_t w : {1, 3}) {
            Canvas cv(kArgb, 64, 48), ref(kArgb, 64, 48);
            ASSERT_EQ(gl_draw_arc(kArgb, cv.pixels(), cv.pitch(), &box, a.start, a.end, 2, 60, 3, 44, w, 7, pie), 0);
            std::vector<GL_POINT_T> pts = arc_points(box, a.norm_start, a.span);
            if (pie) {
                // The centre pixel of the box: it is 51 by 37 pixels, so its middle lies 25
                // columns and 18 rows from the first pixel. It goes in at both ends, so that the
                // open line draws both straight sides of the pie.
                const GL_POINT_T c{6 + 25, 4 + 18};
                pts.insert(pts.begin(), c);
                pts.push_back(c);
            }
            tvmw::test::ref_polyline(ref, pts.data(), static_cast<uint32_t>(pts.size()), false, 2, 60, 3, 44, w, 7);
            EXPECT_TRUE(cv.same(ref)) << a.name << " pie " << int{pie} << " w " << w << "\n" << cv.diff(ref);
        }
    }
}

TEST_P(Arc, FillMatchesTheReference) {
    const ArcCase &a = GetParam();
    const GL_RECT_T box{6, 4, 57, 41};
    for (uint8_t pie : {0, 1}) {
        Canvas cv(kLut8, 64, 48), ref(kLut8, 64, 48);
        ASSERT_EQ(gl_fill_arc(kLut8, cv.pixels(), cv.pitch(), &box, a.start, a.end, 0, 63, 0, 47, 7, pie), 0);
        std::vector<GL_POINT_T> pts = arc_points(box, a.norm_start, a.span);
        // Once is enough here, unlike in the outline: the vertices bound an area, and the last one
        // joins the first.
        if (pie) pts.push_back(GL_POINT_T{6 + 25, 4 + 18});
        tvmw::test::ref_fill(ref, pts.data(), static_cast<uint32_t>(pts.size()), 0, 63, 0, 47, 7);
        EXPECT_TRUE(cv.same(ref)) << a.name << " pie " << int{pie} << "\n" << cv.diff(ref);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, Arc, ::testing::ValuesIn(kArcs),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(ArcRules, FilledPieHasTheCentreAsVertex) {
    const GL_RECT_T box{0, 0, 41, 41};
    Canvas cv(kLut8, 48, 48);
    ASSERT_EQ(gl_fill_arc(kLut8, cv.pixels(), cv.pitch(), &box, 0, 90, 0, 47, 0, 47, 3, 1), 0);
    // The centre is at 20,20 and the quarter from 0 to 90 degrees lies right of it and above, so
    // 25,15 is inside and 15,25 is its mirror image through the centre.
    EXPECT_EQ(cv.get(25, 15), 3u);  // inside the quarter
    EXPECT_EQ(cv.get(15, 25), 0u);  // the opposite quarter
}

TEST(ArcRules, RefusedPointTableAnswersNoMemory) {
    const GL_RECT_T box{0, 0, 41, 41};
    Canvas cv(kLut8, 48, 48);
    // Set up after the canvas, so that the canvas already has its memory and the failure meets the
    // fill.
    tvmw::test::FailAllocs fail(0);
    EXPECT_EQ(gl_fill_arc(kLut8, cv.pixels(), cv.pitch(), &box, 0, 90, 0, 47, 0, 47, 3, 1), GLR_NO_MEMORY);
}

// The ellipse outline: forty segments between its 9-degree points and their
// mirror images.
void ref_ellipse(Canvas &ref, const GL_RECT_T &b, int32_t l, int32_t r, int32_t t, int32_t bt, uint16_t w) {
    const int64_t ew = int64_t{b.i4_right} - b.i4_left - 1, eh = int64_t{b.i4_bottom} - b.i4_top - 1;
    // The centre in 12-bit fixed point, which keeps the half pixel of an even extent. For the rows
    // 10 to 37 this is 40960 + 27 * 2048 = 96256, or 23.5.
    const int64_t cx = int64_t{b.i4_left} * 4096 + ew * 2048, cy = int64_t{b.i4_top} * 4096 + eh * 2048;
    // Twice the centre is the sum of the first and last pixel, so mirroring is a subtraction from
    // it. With rows 10 to 37 the sum is 47, and row 10 goes to 37. Mirroring around a centre
    // already rounded to 23 would land one row off.
    const int64_t mx = (2 * cx) >> 12, my = (2 * cy) >> 12;
    std::vector<GL_POINT_T> q;
    // Eleven points, ten segments, per quarter. Here the angle is the ellipse's parameter, with
    // cosine and sine scaled by their own half axis, unlike the ray angle of the polar points. At
    // 0 degrees the result is the box's last column.
    for (int d = 0; d <= 90; d += 9)
        q.push_back(GL_POINT_T{static_cast<int32_t>((cx + g_fx_cos_tbl[d] * ew / 2) >> 12),
                               static_cast<int32_t>((cy - g_fx_sin_tbl[d] * eh / 2) >> 12)});
    // The quarter is computed once and the other three are its mirror images, so the reference is
    // exactly symmetric whatever the rounding of the points was.
    for (int fx = 0; fx < 2; ++fx)
        for (int fy = 0; fy < 2; ++fy) {
            std::vector<GL_POINT_T> m;
            for (const GL_POINT_T &p : q)
                m.push_back(GL_POINT_T{static_cast<int32_t>(fx ? mx - p.i4_x : p.i4_x),
                                       static_cast<int32_t>(fy ? my - p.i4_y : p.i4_y)});
            tvmw::test::ref_polyline(ref, m.data(), static_cast<uint32_t>(m.size()), false, l, r, t, bt, w, 5);
        }
}

// Besides ordinary boxes there is one larger than the canvas on all sides, one a single column
// wide, one a single row high, and one that fills the canvas. In the thin ones an extent of 0
// between the outermost pixels must not upset the drawing.
const GL_RECT_T kEllipses[] = {{2, 2, 62, 46},  {10, 5, 21, 16}, {-30, -20, 70, 60}, {30, 3, 31, 44},
                               {5, 20, 60, 21}, {0, 0, 64, 48},  {20, 10, 45, 38}};

TEST(Ellipse, OutlineMatchesTheReference) {
    for (const GL_RECT_T &b : kEllipses) {
        for (uint16_t w : {1, 2, 5, 12}) {
            Canvas cv(kArgb, 64, 48), ref(kArgb, 64, 48);
            // The last argument is the colour; ref_ellipse has the same 5 built in, so the two
            // have to be changed together.
            ASSERT_EQ(gl_draw_ellipse(kArgb, cv.pixels(), cv.pitch(), &b, 1, 62, 2, 45, w, 5), 0);
            ref_ellipse(ref, b, 1, 62, 2, 45, w);
            EXPECT_TRUE(cv.same(ref)) << b.i4_left << "," << b.i4_top << " w " << w << "\n" << cv.diff(ref);
            EXPECT_TRUE(cv.guard_intact());
        }
    }
}

TEST(Ellipse, FillCoversTheIdealEllipse) {
    const GL_RECT_T boxes[] = {{2, 2, 62, 46}, {8, 4, 50, 44}, {20, 10, 45, 38}, {4, 10, 60, 30}, {25, 1, 40, 47}};
    for (const GL_RECT_T &b : boxes) {
        Canvas cv(kLut8, 64, 48);
        ASSERT_EQ(gl_fill_ellipse(kLut8, cv.pixels(), cv.pitch(), &b, 0, 63, 0, 47, 1), 0);
        const double a = (b.i4_right - b.i4_left - 1) / 2.0, c = (b.i4_bottom - b.i4_top - 1) / 2.0;
        const double cx = b.i4_left + a, cy = b.i4_top + c;
        size_t both = 0, either = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // The half axes are widened by a quarter pixel, so that pixels whose centres sit
                // right on the edge, such as the outermost ones on the axes, count as inside.
                const double u = (x - cx) / (a + 0.25), v = (y - cy) / (c + 0.25);
                const bool in = u * u + v * v <= 1.0, got = cv.get(x, y) != 0;
                both += in && got;
                either += in || got;
            }
        // Shared pixels divided by all pixels set in either shape. Missing and surplus pixels both
        // lower it: 960 shared out of 1000 pass, 940 fail.
        EXPECT_GE(static_cast<double>(both) / static_cast<double>(either), 0.95) << b.i4_left << "," << b.i4_top;
        EXPECT_TRUE(cv.guard_intact());
    }
}

TEST(Ellipse, FillReachesTheTopAndBottomRows) {
    const GL_RECT_T b{10, 5, 31, 26};
    Canvas cv(kLut8, 48, 32);
    ASSERT_EQ(gl_fill_ellipse(kLut8, cv.pixels(), cv.pitch(), &b, 0, 47, 0, 31, 1), 0);
    // The box covers rows 5 to 25 and column 20 is its middle, where the ellipse touches both. The
    // rows just outside must stay empty.
    EXPECT_EQ(cv.get(20, 5), 1u);
    EXPECT_EQ(cv.get(20, 25), 1u);
    EXPECT_EQ(cv.get(20, 4), 0u);
    EXPECT_EQ(cv.get(20, 26), 0u);
}

TEST(Ellipse, EmptyBoxDrawsNothing) {
    // Zero and negative widths and heights. They count as nothing to draw and answer 0, not an
    // error; the four calls share one canvas, so a stray pixel from any of them is seen.
    const GL_RECT_T boxes[] = {{10, 10, 10, 20}, {10, 10, 5, 20}, {10, 10, 20, 10}, {10, 10, 20, -5}};
    for (const GL_RECT_T &b : boxes) {
        Canvas cv(kLut8, 32, 32);
        EXPECT_EQ(gl_draw_ellipse(kLut8, cv.pixels(), cv.pitch(), &b, 0, 31, 0, 31, 3, 1), 0);
        EXPECT_EQ(gl_fill_ellipse(kLut8, cv.pixels(), cv.pitch(), &b, 0, 31, 0, 31, 1), 0);
        EXPECT_EQ(gl_draw_arc(kLut8, cv.pixels(), cv.pitch(), &b, 0, 300, 0, 31, 0, 31, 3, 1, 1), 0);
        EXPECT_EQ(gl_fill_arc(kLut8, cv.pixels(), cv.pitch(), &b, 0, 300, 0, 31, 0, 31, 1, 1), 0);
        EXPECT_EQ(cv.count_set(), 0u);
    }
}

// Boxes and angles far past the screen: nothing outside the clip changes and
// every call returns quickly.
TEST(Curves, FarCoordinatesAndAnglesStayInsideTheClip) {
    // The box from INT32_MIN to INT32_MAX has a width that does not fit in 32 bits, so extents
    // have to be computed in a wider type. The long flat and tall boxes cross the clip with nearly
    // straight sides.
    const GL_RECT_T boxes[] = {
        {-1000000, -1000000, 1000000, 1000000},       {-1000000, 10, 1000000, 30},        {20, -1000000, 40, 1000000},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {999990, 999990, 1000000, 1000000}, {-3, -3, 70, 50}};
    const int32_t angles[][2] = {{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {0, 360}, {-1000000, 1000000}};
    const auto t0 = std::chrono::steady_clock::now();
    for (const GL_RECT_T &b : boxes) {
        // One canvas collects all the figures of a box. They use nonzero colours, so a single scan
        // at the end finds a pixel left outside the clip by any of them.
        Canvas cv(kArgb, 64, 48);
        void *px = cv.pixels();
        const int32_t p = cv.pitch();
        ASSERT_EQ(gl_draw_ellipse(kArgb, px, p, &b, 5, 58, 4, 43, 7, 1), 0);
        ASSERT_EQ(gl_fill_ellipse(kArgb, px, p, &b, 5, 58, 4, 43, 2), 0);
        for (const auto &a : angles) {
            ASSERT_EQ(gl_draw_arc(kArgb, px, p, &b, a[0], a[1], 5, 58, 4, 43, 3, 3, 1), 0);
            ASSERT_EQ(gl_fill_arc(kArgb, px, p, &b, a[0], a[1], 5, 58, 4, 43, 4, 1), 0);
        }
        // Radii that are huge, negative and zero, in one set. The selector 0x1B hands them out in
        // reverse: corner 0 takes pair 3 and corner 3 takes pair 0.
        GL_CORNER_RADII_T radii{{{1000000, 1000000}, {INT32_MAX, INT32_MIN}, {5, 5}, {0, 0}}, 0x1B};
        GL_RECT_T corners[4];
        gl_set_corner_arc(&b, &radii, 3, corners);
        ASSERT_EQ(gl_draw_round_rect(kArgb, px, p, corners, 5, 58, 4, 43, 3, 5), 0);
        gl_fill_round_rect(kArgb, px, p, corners, 5, 58, 4, 43, 6);
        // The clip's bounds are inclusive, so 5, 58, 4 and 43 may themselves be drawn on. The
        // inside is not checked, since these figures have no reference here.
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x)
                ASSERT_TRUE(!(x < 5 || x > 58 || y < 4 || y > 43) || cv.get(x, y) == 0u) << x << "," << y;
        ASSERT_TRUE(cv.guard_intact());
    }
    // Generous: a span loop of millions of degrees would take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

TEST(CornerArc, CheckAnswersWhetherTheRadiiFit) {
    const GL_RECT_T r{0, 0, 20, 10};
    // The rectangle is 10 high. Two radii of 6 on one side need 12 and do not fit; two of 5 need
    // exactly 10, and touching is still a fit.
    GL_CORNER_RADII_T six{{{6, 6}, {6, 6}, {6, 6}, {6, 6}}, 0};
    EXPECT_EQ(gl_check_corner_arc(&r, &six), 0);
    GL_CORNER_RADII_T five{{{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 0};
    EXPECT_EQ(gl_check_corner_arc(&r, &five), 1);
    // The selector picks a pair per corner: bottom-right gets the large one.
    GL_CORNER_RADII_T sel{{{2, 2}, {7, 7}, {0, 0}, {0, 0}}, 0x01};
    EXPECT_EQ(gl_check_corner_arc(&r, &sel), 1);
    sel.ai4_rx_ry[0][1] = 3;  // top-right ry 3 + bottom-right ry 7 = 10
    EXPECT_EQ(gl_check_corner_arc(&r, &sel), 1);
    sel.ai4_rx_ry[1][1] = 8;  // 3 + 8 > 10
    EXPECT_EQ(gl_check_corner_arc(&r, &sel), 0);
    // Pair 1 with its 8 is still too large, but no corner selects it any more. The vertical sum is
    // now 3 + 3, so only chosen pairs count.
    sel.ui1_select = 0x00;  // every corner {2, 3}
    EXPECT_EQ(gl_check_corner_arc(&r, &sel), 1);
}

TEST(CornerArc, BoxesPerCornerAndSelector) {
    const GL_RECT_T r{10, 20, 110, 80};
    // Two selector bits per corner, lowest first, in the order bottom-right, bottom-left,
    // top-left, top-right. Here each corner takes the pair of its own number.
    GL_CORNER_RADII_T radii{{{1, 2}, {3, 4}, {5, 6}, {7, 8}}, static_cast<uint8_t>(0 | 1 << 2 | 2 << 4 | 3 << 6)};
    GL_RECT_T b[4];
    gl_set_corner_arc(&r, &radii, 3, b);  // g = 2
    // The rectangle is first drawn in by the pen's width less one, 2 on each side, giving 12,22 to
    // 108,78. Each box then sits in its corner, twice the radii in size: radii 1 and 2 give the
    // 2x4 box 106,74 to 108,78.
    const GL_RECT_T want[4] = {{110 - 2 - 2, 80 - 2 - 4, 108, 78},
                               {12, 80 - 2 - 8, 12 + 6, 78},
                               {12, 22, 12 + 10, 22 + 12},
                               {108 - 14, 22, 108, 22 + 16}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(b[k].i4_left, want[k].i4_left) << k;
        EXPECT_EQ(b[k].i4_top, want[k].i4_top) << k;
        EXPECT_EQ(b[k].i4_right, want[k].i4_right) << k;
        EXPECT_EQ(b[k].i4_bottom, want[k].i4_bottom) << k;
    }
    // Without radii the boxes are left as they were. Callers that pass null must therefore have
    // filled them before.
    GL_RECT_T keep[4] = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}};
    gl_set_corner_arc(&r, nullptr, 3, keep);
    EXPECT_EQ(keep[2].i4_right, 3);
}

TEST(RoundRect, ZeroRadiiGiveTheRectangle) {
    const GL_RECT_T r{5, 4, 40, 30};
    GL_CORNER_RADII_T radii{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0};
    GL_RECT_T b[4];
    // With a pen of 1 there is no inset and with zero radii all four boxes are empty, each marking
    // only a corner of the rectangle. Drawing has to find the straight edges from those positions
    // alone.
    gl_set_corner_arc(&r, &radii, 1, b);
    Canvas cv(kLut8, 48, 36), ref(kLut8, 48, 36), filled(kLut8, 48, 36), ref_filled(kLut8, 48, 36);
    ASSERT_EQ(gl_draw_round_rect(kLut8, cv.pixels(), cv.pitch(), b, 0, 47, 0, 35, 1, 9), 0);
    gl_fill_round_rect(kLut8, filled.pixels(), filled.pitch(), b, 0, 47, 0, 35, 9);
    for (int y = 4; y < 30; ++y)
        for (int x = 5; x < 40; ++x) {
            // The frame is the outermost pixel line, 5 and 39 across, 4 and 29 down, one short of
            // the exclusive right and bottom.
            if (x == 5 || x == 39 || y == 4 || y == 29) ref.set(x, y, 9);
            ref_filled.set(x, y, 9);
        }
    EXPECT_TRUE(cv.same(ref)) << cv.diff(ref);
    EXPECT_TRUE(filled.same(ref_filled)) << filled.diff(ref_filled);
}

// The outline as its parts: each corner's outward quarter through its polar
// points with the pen, and after each corner the straight edge from the
// middle of its box to the middle of the next (one pixel, or a bar 2w - 1
// thick), over a table of radii, selectors, pens and clips.
TEST(RoundRect, OutlineMatchesItsCornersAndEdges) {
    struct Case {
        GL_RECT_T rect;
        GL_CORNER_RADII_T radii;
        uint16_t width;
        // The clip, inclusive on all sides and in the same order as the drawing calls take it:
        // left, right, top, bottom.
        int32_t l, r, t, b;
    };
    // The selectors cover the reversed order (0x1B), each corner's own pair (0xE4) and one pair
    // for all. 0xAA picks the zero pair, so that case is a plain rectangle, cut by a tight clip.
    // The last rectangle reaches past the canvas on every side.
    const Case cases[] = {
        {{3, 2, 60, 45}, {{{8, 6}, {0, 0}, {14, 10}, {4, 12}}, 0x1B}, 1, 0, 63, 0, 47},
        {{3, 2, 60, 45}, {{{8, 6}, {0, 0}, {14, 10}, {4, 12}}, 0xE4}, 3, 0, 63, 0, 47},
        {{5, 4, 58, 40}, {{{10, 10}, {3, 7}, {0, 0}, {6, 2}}, 0x55}, 2, 0, 63, 0, 47},
        {{5, 4, 58, 40}, {{{10, 10}, {3, 7}, {0, 0}, {6, 2}}, 0xAA}, 1, 10, 50, 6, 30},
        {{-10, -6, 70, 52}, {{{20, 15}, {5, 5}, {9, 9}, {0, 0}}, 0x00}, 4, 2, 61, 1, 46},
    };
    // The first degree of each corner's outward quarter, in the order of the boxes. Bottom-right
    // runs from 270 to 360, where arc_points wraps the final 360 to 0.
    static constexpr int32_t kStart[4] = {270, 180, 90, 0};
    for (const Case &c : cases) {
        GL_RECT_T b[4];
        gl_set_corner_arc(&c.rect, &c.radii, c.width, b);
        Canvas cv(kLut8, 64, 48), ref(kLut8, 64, 48);
        ASSERT_EQ(gl_draw_round_rect(kLut8, cv.pixels(), cv.pitch(), b, c.l, c.r, c.t, c.b, c.width, 9), 0);
        auto mid_x = [](const GL_RECT_T &q) { return q.i4_left + ((q.i4_right - q.i4_left) >> 1); };
        auto mid_y = [](const GL_RECT_T &q) { return q.i4_top + ((q.i4_bottom - q.i4_top) >> 1); };
        // An edge stays within the span of its two boxes: the middle of an
        // empty box (radius 0) lies one past the rectangle's last pixel.
        auto bar = [&](bool horizontal, int32_t line, int32_t from, int32_t to, int32_t lo, int32_t hi) {
            const int32_t half = c.width - 1;
            // Takes its ends in either order and keeps them within the limits. With zero radii and
            // a right side of 58 the middle of the empty box is 58, and the limit stops the edge
            // at 57.
            for (int32_t a = std::max(std::min(from, to), lo); a <= std::min(std::max(from, to), hi); ++a)
                for (int32_t k = line - half; k <= line + half; ++k) {
                    const int32_t x = horizontal ? a : k, y = horizontal ? k : a;
                    if (x >= c.l && x <= c.r && y >= c.t && y <= c.b) ref.set(x, y, 9);
                }
        };
        for (int k = 0; k < 4; ++k) {
            // An empty box has no arc; its corner is formed by the two edges that meet there.
            if (b[k].i4_right > b[k].i4_left && b[k].i4_bottom > b[k].i4_top) {
                const std::vector<GL_POINT_T> pts = arc_points(b[k], kStart[k], 90);
                tvmw::test::ref_polyline(ref, pts.data(), static_cast<uint32_t>(pts.size()), false, c.l, c.r, c.t, c.b,
                                         c.width, 9);
            }
        }
        // The four edges follow the corner order round the figure: bottom, left, top, right. Each
        // lies on the outer side of its boxes, so the exclusive bottom and right are reduced by
        // one while left and top are used as they are.
        bar(true, b[0].i4_bottom - 1, mid_x(b[0]), mid_x(b[1]), b[1].i4_left, b[0].i4_right - 1);
        bar(false, b[1].i4_left, mid_y(b[1]), mid_y(b[2]), b[2].i4_top, b[1].i4_bottom - 1);
        bar(true, b[2].i4_top, mid_x(b[2]), mid_x(b[3]), b[2].i4_left, b[3].i4_right - 1);
        bar(false, b[3].i4_right - 1, mid_y(b[3]), mid_y(b[0]), b[3].i4_top, b[0].i4_bottom - 1);
        EXPECT_TRUE(cv.same(ref)) << "selector " << int{c.radii.ui1_select} << " width " << c.width << "\n"
                                  << cv.diff(ref);
        EXPECT_TRUE(cv.guard_intact());
    }
}

TEST(RoundRect, FilledStaysInsideAndCoversTheMiddle) {
    const GL_RECT_T r{3, 2, 60, 45};
    for (uint8_t sel : {0x00, 0x55, 0xAA, 0xFF, 0x1B, 0xE4}) {
        GL_CORNER_RADII_T radii{{{8, 6}, {0, 0}, {14, 10}, {4, 12}}, sel};
        GL_RECT_T b[4];
        gl_set_corner_arc(&r, &radii, 1, b);
        Canvas cv(kLut8, 64, 48);
        gl_fill_round_rect(kLut8, cv.pixels(), cv.pitch(), b, 0, 63, 0, 47, 9);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                ASSERT_TRUE(!(x < 3 || x >= 60 || y < 2 || y >= 45) || cv.get(x, y) == 0u) << x << "," << y;
            }
        // This block lies beyond the largest radii, whichever corner they go to. Across, 3 + 14 =
        // 17 and 60 - 14 = 46; down, 2 + 12 = 14 and 45 - 12 = 33. So it must be solid for every
        // selector.
        for (int y = 16; y < 32; ++y)
            for (int x = 18; x < 46; ++x) ASSERT_EQ(cv.get(x, y), 9u) << int{sel} << " " << x << "," << y;
        // Every row and column through the middle is one run.
        for (int y = 2; y < 45; ++y) {
            int runs = 0;
            // Counts the places where a set pixel follows an empty one or begins the row. More
            // than one means a gap between the corner parts and the middle.
            for (int x = 0; x < 64; ++x) runs += cv.get(x, y) != 0 && (x == 0 || cv.get(x - 1, y) == 0);
            // Comparing with a blank canvas turns the difference text into a picture of what was
            // drawn.
            EXPECT_LE(runs, 1) << int{sel} << " row " << y << "\n" << cv.diff(Canvas(kLut8, 64, 48));
        }
    }
}

TEST(RoundRect, OutlineHasItsCornerArcsAndEdges) {
    const GL_RECT_T r{3, 2, 60, 45};
    // Selector 0 gives all four corners the pair 8,8; the zero pairs go unused. The corner pixels
    // 3,2 and 59,44 must then stay empty while the middles of the sides are set.
    GL_CORNER_RADII_T radii{{{8, 8}, {0, 0}, {0, 0}, {0, 0}}, 0};
    GL_RECT_T b[4];
    gl_set_corner_arc(&r, &radii, 1, b);
    Canvas cv(kLut8, 64, 48);
    ASSERT_EQ(gl_draw_round_rect(kLut8, cv.pixels(), cv.pitch(), b, 0, 63, 0, 47, 1, 9), 0);
    EXPECT_EQ(cv.get(31, 2), 9u);   // top edge
    EXPECT_EQ(cv.get(31, 44), 9u);  // bottom edge
    EXPECT_EQ(cv.get(3, 23), 9u);   // left edge
    EXPECT_EQ(cv.get(59, 23), 9u);  // right edge
    EXPECT_EQ(cv.get(3, 2), 0u);    // rounded corner
    EXPECT_EQ(cv.get(59, 44), 0u);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_TRUE(!(x < 3 || x >= 60 || y < 2 || y >= 45) || cv.get(x, y) == 0u) << x << "," << y;
}

TEST(Curves, SubBytePaletteModesAreRefused) {
    const GL_RECT_T b{1, 1, 30, 20};
    Canvas cv(kLut8, 32, 24);
    // The mode passed in decides, not the canvas, which is an 8-bit one throughout. The refusal
    // has to come before any pixel is written, and the count at the end checks that.
    for (GL_COLORMODE_T m : {0u, 1u, 6u, 7u}) {
        EXPECT_EQ(gl_fill_ellipse(m, cv.pixels(), cv.pitch(), &b, 0, 31, 0, 23, 1), GLR_FORMAT_NOT_SUPPORTED);
        EXPECT_EQ(gl_draw_ellipse(m, cv.pixels(), cv.pitch(), &b, 0, 31, 0, 23, 1, 1), GLR_FORMAT_NOT_SUPPORTED);
        EXPECT_EQ(gl_fill_arc(m, cv.pixels(), cv.pitch(), &b, 0, 90, 0, 31, 0, 23, 1, 1), GLR_FORMAT_NOT_SUPPORTED);
    }
    EXPECT_EQ(cv.count_set(), 0u);
}

}  // namespace
