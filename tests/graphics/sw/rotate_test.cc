// Rotated and mirrored blits between pixel buffers: the colour conversions
// over every 16-bit input against channel formulas written here, the eight
// orientations against an image turned step by step, clipping on both sides.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/sw/gl_rotate.h"
#include "tests/graphics/sw/raster_env.h"

using namespace tvmw::gl;
using tvmw::test::Canvas;

namespace {

using tvmw::test::kRgb565;
constexpr GL_COLORMODE_T kClut8 = 8, kArgb1555 = 10, kArgb4444 = 11, kArgb8888 = 12, kAyuv = 5;

// Channels of a pixel as 8-bit values, widened by repeating their top bits.
struct Px {
    uint32_t a, r, g, b;
};
// Repeats the field until at least 8 bits are filled, then drops the surplus low bits. For 5 bits
// two copies give 10 bits and the shift is 2, so 0x11 becomes 1000110001 and then 0x8C; for 4 bits
// the shift is 0 and 0xA becomes 0xAA.
uint32_t widen(uint32_t v, int bits) {
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += bits) out = out << bits | v;  // v repeated
    return (out >> (((8 + bits - 1) / bits) * bits - 8)) & 0xFF;
}
// The alpha argument matters only for RGB565, which has no alpha bits of its own. The single alpha
// bit of kArgb1555 becomes 0 or 255, and the default branch reads any other mode as four 8-bit
// channels.
Px unpack(GL_COLORMODE_T m, uint32_t v, uint32_t alpha) {
    switch (m) {
    case kRgb565: return {alpha, widen(v >> 11, 5), widen((v >> 5) % 64, 6), widen(v % 32, 5)};
    case kArgb1555: return {v >> 15 ? 255u : 0u, widen((v >> 10) % 32, 5), widen((v >> 5) % 32, 5), widen(v % 32, 5)};
    case kArgb4444: return {widen(v >> 12, 4), widen((v >> 8) % 16, 4), widen((v >> 4) % 16, 4), widen(v % 16, 4)};
    default: return {v >> 24, (v >> 16) % 256, (v >> 8) % 256, v % 256};
    }
}
// From 8-bit channels, the top bits of each.
uint32_t pack(GL_COLORMODE_T m, const Px &p) {
    // The divisions truncate, with no rounding, and the fields do not overlap, so adding them
    // equals OR-ing them. An alpha of 0x80 gives 0x80 / 128 = 1 in the one-bit field and 8 in the
    // four-bit one.
    switch (m) {
    case kRgb565: return (p.r / 8) * 2048 + (p.g / 4) * 32 + p.b / 8;
    case kArgb1555: return (p.a / 128) * 32768 + (p.r / 8) * 1024 + (p.g / 8) * 32 + p.b / 8;
    case kArgb4444: return (p.a / 16) * 4096 + (p.r / 16) * 256 + (p.g / 16) * 16 + p.b / 16;
    default: return p.a << 24 | p.r << 16 | p.g << 8 | p.b;
    }
}

TEST(RotateConvert, EverySixteenBitInput) {
    const GL_COLORMODE_T modes[] = {kRgb565, kArgb1555, kArgb4444, kArgb8888};
    for (GL_COLORMODE_T s : {kRgb565, kArgb1555, kArgb4444}) {
        for (GL_COLORMODE_T d : modes) {
            GL_PIXEL_CONV_FN f = nullptr;
            ASSERT_EQ(gl_sw_blt_rotate_pixels(s, d, &f), GLR_OK) << s << "->" << d;
            for (uint32_t v = 0; v < 65536; ++v) {
                // Alpha 0x80 is told apart from the 0 and 255 that a kArgb1555 source yields, so a
                // converter that takes its alpha from the wrong place shows up in a kArgb8888
                // result.
                const uint32_t want = s == d ? v : pack(d, unpack(s, v, 0x80));
                ASSERT_EQ(f(v, 0x80), want) << s << "->" << d << " " << std::hex << v;
            }
        }
    }
}

TEST(RotateConvert, SampledThirtyTwoBitInputs) {
    for (GL_COLORMODE_T s : {kArgb8888, kAyuv}) {
        for (GL_COLORMODE_T d : {kRgb565, kArgb1555, kArgb4444, kArgb8888, kAyuv}) {
            GL_PIXEL_CONV_FN f = nullptr;
            ASSERT_EQ(gl_sw_blt_rotate_pixels(s, d, &f), GLR_OK);
            uint32_t v = 1;
            for (int i = 0; i < 100000; ++i) {
                // Unsigned wrap-around is intended. With an odd increment and a multiplier that is
                // 1 modulo 4 the sequence has the full 32-bit period, so the 100000 inputs are all
                // different, and restarting from 1 gives each pair of modes the same ones.
                v = v * 2654435761u + 12345u;
                // Between the two 32-bit modes the value must pass unchanged, with no colour-space
                // arithmetic even from kAyuv to kArgb8888. Towards 16 bits a kAyuv source is cut
                // down by the same channel positions as kArgb8888. The source's own top byte is
                // the alpha, so the 0 passed in must not appear.
                const uint32_t want = (d == kArgb8888 || d == kAyuv) ? v : pack(d, unpack(kArgb8888, v, 0));
                ASSERT_EQ(f(v, 0), want) << std::hex << v;
            }
        }
    }
}

// Whole rows of every RGB565 value through the rotating walk, forward and
// backward, full and odd widths: each pixel equals the converter applied to
// the same turn done without conversion.
TEST(RotateConvert, RowsOfEverySixteenBitInputInEachOrientation) {
    Canvas src(kRgb565, 256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) src.set(x, y, static_cast<uint32_t>(y * 256 + x));
    GL_PIXEL_CONV_FN f = nullptr;
    ASSERT_EQ(gl_sw_blt_rotate_pixels(kRgb565, kArgb8888, &f), GLR_OK);
    const GL_SW_BUF_T s{kRgb565, src.pixels(), src.pitch(), {0, 0, 256, 256}};
    // Only the width varies; the height stays 256. Width 256 covers every 16-bit value, since the
    // pixel at (x, y) holds y * 256 + x, and the smaller widths end the rows at other places.
    for (int w : {256, 253, 130, 1}) {
        for (uint8_t mir : {0, 1}) {
            for (uint32_t rot : {0u, 90u, 180u, 270u}) {
                Canvas out(kArgb8888, 256, 256), same(kRgb565, 256, 256);
                const GL_SW_BUF_T o{kArgb8888, out.pixels(), out.pitch(), {0, 0, 256, 256}};
                const GL_SW_BUF_T m{kRgb565, same.pixels(), same.pitch(), {0, 0, 256, 256}};
                ASSERT_EQ(gl_sw_rotate_buffers(&o, &s, 0, 0, 0, 0, w, 256, 0x80, mir, rot), 0);
                // The same call with equal modes on both sides yields the turned raw values, so
                // this test isolates the conversion. Where the pixels land is checked
                // independently by the Rotate cases below.
                ASSERT_EQ(gl_sw_rotate_buffers(&m, &s, 0, 0, 0, 0, w, 256, 0x80, mir, rot), 0);
                const bool turned = rot == 90 || rot == 270;
                // A quarter turn makes the w by 256 source 256 wide and w tall, so the limit moves
                // from x to y. With w = 130 and 90 degrees, rows 0 to 129 are converted pixels and
                // the rows below must still read 0.
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x)
                        ASSERT_EQ(out.get(x, y), (turned ? y < w : x < w) ? f(same.get(x, y), 0x80) : 0u)
                            << "width " << w << " rotation " << rot << " mirror " << int{mir} << " at " << x << ","
                            << y;
                ASSERT_TRUE(out.guard_intact());
            }
        }
    }
}

TEST(RotateConvert, PartsEdgeCases) {
    GL_PIXEL_CONV_FN f = nullptr;
    ASSERT_EQ(gl_sw_blt_rotate_pixels(kRgb565, kArgb8888, &f), GLR_OK);
    EXPECT_EQ(f(0xFFFF, 0x80), 0x80FFFFFFu);
    ASSERT_EQ(gl_sw_blt_rotate_pixels(kArgb4444, kArgb8888, &f), GLR_OK);
    // The alpha nibble F widens to FF and replaces the 0 passed in, and the blue nibble F becomes
    // FF.
    EXPECT_EQ(f(0xF00F, 0), 0xFF0000FFu);
    ASSERT_EQ(gl_sw_blt_rotate_pixels(kClut8, kClut8, &f), GLR_OK);
    EXPECT_EQ(f(0x5A, 0), 0x5Au);
}

TEST(RotateConvert, PairsWithoutAConverterAreRefused) {
    // The null output pointer means a refusal has to come before any store through it. Equal modes
    // are not enough to be accepted: {6, 6} is refused although kClut8 to itself has a converter.
    const GL_COLORMODE_T pairs[][2] = {
        {kClut8, kArgb8888}, {kRgb565, kClut8}, {6, 6}, {7, 7}, {4, 4}, {13, 12}, {18, 9}};
    for (const auto &p : pairs) EXPECT_EQ(gl_sw_blt_rotate_pixels(p[0], p[1], nullptr), GLR_FORMAT_NOT_SUPPORTED);
}

// An image of source positions turned the plain way: mirror left to right,
// then quarter turns clockwise.
struct Grid {
    // Row by row, so at holds w * h entries and place (x, y) is at[y * w + x].
    int w, h;
    std::vector<GL_POINT_T> at;  // the source pixel each place shows
};
// Width and height swap, and place (x, y) takes the old pixel at column y, row h - 1 - x. For a 2
// by 1 image A B, the result is 1 by 2 with A above B.
Grid turn(const Grid &g) {  // 90 degrees clockwise
    Grid o{g.h, g.w, std::vector<GL_POINT_T>(g.at.size())};
    for (int y = 0; y < o.h; ++y)
        for (int x = 0; x < o.w; ++x) o.at[y * o.w + x] = g.at[(g.h - 1 - x) * g.w + y];
    return o;
}
Grid mirror(const Grid &g) {
    Grid o = g;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) o.at[y * g.w + x] = g.at[y * g.w + g.w - 1 - x];
    return o;
}

// Distinct for each position of the 40 by 30 source, so a misplaced pixel cannot match by chance.
// The y part stays below 256 (at most 146); the x part reaches 39 * 7 + 1 = 274 and carries into
// the next byte, which keeps the values unique.
uint32_t source_value(int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(x * 7 + 1) << 8 | static_cast<uint32_t>(y * 5 + 1);
}

// Right and bottom edges of the clips are exclusive. The size w by h is that of the source before
// turning, while dx, dy is the top left corner of the image after turning.
struct RotCase {
    const char *name;
    GL_RECT_T src_clip, dst_clip;
    int sx, sy, w, h, dx, dy;
};
const RotCase kRot[] = {
    {"whole", {0, 0, 40, 30}, {0, 0, 48, 48}, 3, 2, 23, 17, 4, 5},
    {"dst_clipped", {0, 0, 40, 30}, {6, 9, 20, 25}, 3, 2, 23, 17, 4, 5},
    {"src_clipped", {10, 5, 21, 14}, {0, 0, 48, 48}, 3, 2, 23, 17, 4, 5},
    {"both_clipped", {7, 4, 30, 12}, {5, 10, 30, 40}, 3, 2, 33, 25, 1, 2},
    {"outside", {0, 0, 40, 30}, {0, 0, 48, 48}, 3, 2, 23, 17, 60, 60},
    {"two_by_one", {0, 0, 40, 30}, {0, 0, 48, 48}, 0, 0, 2, 1, 0, 0},
    {"tall_tiles", {0, 0, 40, 30}, {0, 0, 48, 48}, 0, 0, 40, 30, 1, 1},
};

class Rotate : public ::testing::TestWithParam<RotCase> {};

TEST_P(Rotate, EightOrientationsMatchTheTurnedImage) {
    const RotCase &c = GetParam();
    Canvas src(kArgb8888, 40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) src.set(x, y, source_value(x, y));
    for (uint8_t mir : {0, 1}) {
        for (uint32_t rot : {0u, 90u, 180u, 270u}) {
            Canvas dst(kArgb8888, 48, 48), ref(kArgb8888, 48, 48);
            const GL_SW_BUF_T d{kArgb8888, dst.pixels(), dst.pitch(), c.dst_clip};
            const GL_SW_BUF_T s{kArgb8888, src.pixels(), src.pitch(), c.src_clip};
            // A return of 0 is required even for the "outside" case, where nothing may be drawn.
            ASSERT_EQ(gl_sw_rotate_buffers(&d, &s, c.sx, c.sy, c.dx, c.dy, c.w, c.h, 0xFF, mir, rot), 0);
            Grid g{c.w, c.h, {}};
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) g.at.push_back(GL_POINT_T{c.sx + x, c.sy + y});
            // The mirror has to come before the turns: for 90 and 270 degrees the other order
            // gives a different image.
            if (mir) g = mirror(g);
            for (uint32_t k = 0; k < rot / 90; ++k) g = turn(g);
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x) {
                    const GL_POINT_T p = g.at[y * g.w + x];
                    const int X = c.dx + x, Y = c.dy + y;
                    const GL_RECT_T &sc = c.src_clip, &dc = c.dst_clip;
                    // The destination clip is tested at the turned place and the source clip at
                    // the original pixel, so a source cut falls on whichever edge the turn moved
                    // it to.
                    if (X < dc.i4_left || X >= dc.i4_right || Y < dc.i4_top || Y >= dc.i4_bottom) continue;
                    if (p.i4_x < sc.i4_left || p.i4_x >= sc.i4_right || p.i4_y < sc.i4_top || p.i4_y >= sc.i4_bottom)
                        continue;
                    ref.set(X, Y, source_value(p.i4_x, p.i4_y));
                }
            // The whole canvas is compared, so a pixel written outside the clips fails as well as
            // a missing one.
            ASSERT_TRUE(dst.same(ref)) << c.name << " rotation " << rot << " mirror " << int{mir} << "\n"
                                       << dst.diff(ref);
            ASSERT_TRUE(dst.guard_intact());
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, Rotate, ::testing::ValuesIn(kRot),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(RotateRules, TwoByOneTurnedPutsTheLeftPixelOnTop) {
    Canvas src(kRgb565, 2, 1), dst(kRgb565, 1, 2);
    src.set(0, 0, 0x1111);
    src.set(1, 0, 0x2222);
    const GL_SW_BUF_T d{kRgb565, dst.pixels(), dst.pitch(), {0, 0, 1, 2}};
    const GL_SW_BUF_T s{kRgb565, src.pixels(), src.pitch(), {0, 0, 2, 1}};
    // The size passed is the source's 2 by 1, although the destination is 1 by 2.
    ASSERT_EQ(gl_sw_rotate_buffers(&d, &s, 0, 0, 0, 0, 2, 1, 0xFF, 0, 90), 0);
    EXPECT_EQ(dst.get(0, 0), 0x1111u);
    EXPECT_EQ(dst.get(0, 1), 0x2222u);
}

TEST(RotateRules, BadRotationAndModes) {
    Canvas a(kArgb8888, 4, 4), b(kArgb8888, 4, 4);
    const GL_SW_BUF_T d{kArgb8888, a.pixels(), a.pitch(), {0, 0, 4, 4}};
    GL_SW_BUF_T s{kArgb8888, b.pixels(), b.pitch(), {0, 0, 4, 4}};
    EXPECT_EQ(gl_sw_rotate_buffers(&d, &s, 0, 0, 0, 0, 4, 4, 0xFF, 0, 45), GLR_INV_ARG);
    s.e_mode = 6;  // a 2-bit palette source
    EXPECT_EQ(gl_sw_rotate_buffers(&d, &s, 0, 0, 0, 0, 4, 4, 0xFF, 0, 90), GLR_FORMAT_NOT_SUPPORTED);
    // Both refused calls must leave the destination as a fresh canvas.
    EXPECT_TRUE(a.same(Canvas(kArgb8888, 4, 4)));
    s.e_mode = kArgb8888;
    // The valid mode is restored first, so the zero width alone decides the result: an empty blit
    // succeeds.
    EXPECT_EQ(gl_sw_rotate_buffers(&d, &s, 0, 0, 0, 0, 0, 4, 0xFF, 0, 90), GLR_OK);
}

// These functions return 1 when an area is left to draw and 0 when none is. In the last call the
// source's right edge would pass INT32_MAX, and the destination ends at INT32_MIN + INT32_MAX =
// -1, left of its clip.
TEST(RotateArea, CutsCarriedToTheOtherSide) {
    const GL_RECT_T sc{0, 0, 100, 100}, dc{10, 20, 50, 60};
    GL_POINT_T s, d;
    GL_SIZE_T z;
    // The destination spans 0 to 80 both ways and loses 10 columns on the left and 20 rows on top,
    // so the source start moves from (5, 5) to (15, 25). What remains is 50 - 10 by 60 - 20, or 40
    // by 40, which fits the source clip.
    ASSERT_EQ(gl_calc_blt_area(&sc, 5, 5, &dc, 0, 0, 80, 80, &s, &d, &z), 1);
    EXPECT_EQ(s.i4_x, 15);
    EXPECT_EQ(s.i4_y, 25);
    EXPECT_EQ(d.i4_x, 10);
    EXPECT_EQ(d.i4_y, 20);
    EXPECT_EQ(z.ui4_width, 40u);
    EXPECT_EQ(z.ui4_height, 40u);
    EXPECT_EQ(gl_calc_blt_area(&sc, 5, 5, &dc, 100, 0, 80, 80, &s, &d, &z), 0);
    // Turned: the destination is h wide and w tall.
    const GL_RECT_T all{0, 0, 1000, 1000};
    ASSERT_EQ(gl_calc_blt_area_with_rotation(&all, 0, 0, &all, 0, 0, 30, 10, 90, &s, &d, &z), 1);
    EXPECT_EQ(z.ui4_width, 10u);
    EXPECT_EQ(z.ui4_height, 30u);
    // Far coordinates do not wrap.
    EXPECT_EQ(gl_calc_blt_area(&all, INT32_MAX - 5, 0, &all, INT32_MIN, 0, INT32_MAX, 10, &s, &d, &z), 0);
}

}  // namespace
