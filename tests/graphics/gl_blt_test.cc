// Blits, fills and figures through the public API: the DirectFB state they
// set (through the state recorder), their pixels against a double-precision
// model written here or DirectFB's own output, the clip, palette indexes and
// the codes of bad arguments.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "graphics/sw/gl_sw_seams.h"
#include "tests/graphics/dfb_recorder.h"
#include "tests/graphics/gl_env.h"
#include "tests/graphics/gl_random_calls.h"
#include "x_gl_draw.h"

namespace {

// One start-up for the program (the handle library, the OS layer, DirectFB).
const auto *g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::GlEnv);

using tvmw::test::DfbRecorder;
using tvmw::test::rgba;

using tvmw::test::pixels32;

// Copies the visible bytes of an 8-bit surface, one per pixel, row after row with the pitch
// padding left out, so pixel (x, y) is at y * width + x. It takes width bytes from each row, which
// is right only for one-byte formats such as CLUT8.
std::vector<uint8_t> pixels8(HANDLE_T h) {
    GL_SURF_INFO_T t;
    // EXPECT and not ASSERT: a fatal assertion needs a function returning void, and this one
    // returns the vector.
    EXPECT_EQ(x_gl_surface_get_info(h, &t), GLR_OK);
    std::vector<uint8_t> v;
    tvmw::test::with_pixels(h, [&](uint8_t *p, uint32_t pitch) {
        // Rows lie pitch bytes apart, which may be more than the width, so each row is copied by
        // itself.
        for (uint32_t y = 0; y < t.ui4_height; ++y) v.insert(v.end(), p + y * pitch, p + y * pitch + t.ui4_width);
    });
    return v;
}

// Writes f(x, y) into every pixel of an ARGB8888 surface.
void paint32(HANDLE_T h, const std::function<uint32_t(uint32_t, uint32_t)> &f) {
    GL_SURF_INFO_T t;
    // A failure here leaves paint32 only; the calling test goes on with an unpainted surface.
    ASSERT_EQ(x_gl_surface_get_info(h, &t), GLR_OK);
    tvmw::test::with_pixels(h, [&](uint8_t *p, uint32_t pitch) {
        // f is called once per pixel, row by row, with surface coordinates. This writes the memory
        // directly, so a clipper on the surface does not limit it.
        for (uint32_t y = 0; y < t.ui4_height; ++y)
            for (uint32_t x = 0; x < t.ui4_width; ++x) {
                // memcpy moves the four bytes without asking for an aligned uint32_t pointer, and
                // leaves the pixel in the machine's own byte order, as ARGB8888 is read back.
                const uint32_t q = f(x, y);
                std::memcpy(p + y * pitch + x * 4, &q, 4);
            }
    });
}

// The parts are not masked: each must be 0 to 255, or it spills into the channel above. argb(255,
// 1, 2, 3) is 0xFF010203.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
// The shift is 24 - 8 * k, so k = 1 shifts by 16 and picks the red byte.
int ch(uint32_t v, int k) { return static_cast<int>((v >> (24 - 8 * k)) & 0xFF); }  // k: 0 a, 1 r, 2 g, 3 b

// Fixture that owns the handles its helpers make. Tests call surf() and clipper() freely, also
// inside loops, and return early on a failed ASSERT without freeing; TearDown releases what was
// collected.
class GlBlt : public tvmw::test::GlTest {
protected:
    // Frees in the order of creation and expects each free to succeed. A clipper passed as an
    // argument to surf() was made first, so it is freed before the surface that uses it. The base
    // class comes last, after the handles are gone.
    void TearDown() override {
        for (HANDLE_T h : made_) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
        made_.clear();
        GlTest::TearDown();
    }
    // The surface lives until the end of the test, even when a loop makes a new one on each pass.
    // The defaults give ARGB8888 without a clipper, the format pixels32 and paint32 work on.
    HANDLE_T surf(uint32_t w, uint32_t h, GL_COLORMODE_T m = GL_COLORMODE_ARGB8888, HANDLE_T c = NULL_HANDLE) {
        HANDLE_T s = surface(w, h, m, c);
        made_.push_back(s);
        return s;
    }
    // Makes a clipper with a single rectangle. Right and bottom are exclusive: {0, 0, 100, 100}
    // lets through x and y from 0 to 99.
    HANDLE_T clipper(GL_RECT_T r) {
        HANDLE_T c = NULL_HANDLE;
        EXPECT_EQ(x_gl_clipper_create(1, &r, &c), GLR_OK);
        made_.push_back(c);
        return c;
    }
    // Handles TearDown has to free, in order of creation. A test that frees one of them itself
    // would make the second free fail.
    std::vector<HANDLE_T> made_;
};

// The state a compose sets before its blit, rule by rule.
struct ComposeCase {
    const char *name;
    // The value handed to x_gl_surface_compose.
    uint8_t rule;
    // What DirectFB must be given last, after the reset to DSPD_NONE.
    DFBSurfacePorterDuffRule pd;
    bool blends;  // rules 4 and 7: colour set to the alpha first, flags 0xE3
};

// Only SRC and SRC_OVER are expected to blend. The last row passes a rule outside the named ones:
// the call still succeeds, and Porter-Duff stays at none.
const ComposeCase kCompose[] = {
    {"clear", GL_COMPOSE_CLEAR, DSPD_CLEAR, false},
    {"dst_in", GL_COMPOSE_DST_IN, DSPD_DST_IN, false},
    {"dst_out", GL_COMPOSE_DST_OUT, DSPD_DST_OUT, false},
    {"dst_over", GL_COMPOSE_DST_OVER, DSPD_DST_OVER, false},
    {"src", GL_COMPOSE_SRC, DSPD_SRC, true},
    {"src_in", GL_COMPOSE_SRC_IN, DSPD_SRC_IN, false},
    {"src_out", GL_COMPOSE_SRC_OUT, DSPD_SRC_OUT, false},
    {"src_over", GL_COMPOSE_SRC_OVER, DSPD_SRC_OVER, true},
    {"unknown", 9, DSPD_NONE, false},
};

// Compares the exact order of the state calls for each rule. The order matters because DirectFB's
// blit uses the state in force when it is called, so the "Blit" entry has to come last.
TEST_F(GlBlt, ComposeRuleTableSetsPorterDuffColourAndFlags) {
    HANDLE_T d = surf(64, 64), s = surf(64, 64);
    for (const ComposeCase &c : kCompose) {
        // Attached to the destination, since DirectFB keeps the blitting state on the surface
        // drawn to. A new recorder per rule starts with an empty log.
        DfbRecorder rec(DfbRecorder::dfb_of(d));
        ASSERT_EQ(x_gl_surface_compose(d, s, 0, 0, 0, 0, 16, 16, 128, c.rule, 0), GLR_OK) << c.name;
        // After the reset (Porter-Duff none, colour 255, flags 0).
        std::vector<std::string> want = {"SetPorterDuff " + std::to_string(DSPD_NONE), "SetColor 255,255,255,255",
                                         "SetBlittingFlags 0x0"};
        // A blending rule sets the colour twice, before and after its Porter-Duff rule. For SRC
        // the whole list is none, 255, 0x0, 128, SRC, 128, 0xE3, Blit.
        if (c.blends) want.push_back("SetColor 128,128,128,128");
        want.push_back("SetPorterDuff " + std::to_string(c.pd));
        want.push_back("SetColor 128,128,128,128");
        want.push_back(c.blends ? "SetBlittingFlags 0xE3" : "SetBlittingFlags 0x0");
        want.push_back("Blit");
        // Other calls in the log are filtered out; the four kinds named here must match in number,
        // order and arguments.
        EXPECT_EQ(rec.only({"SetPorterDuff", "SetColor", "SetBlittingFlags", "Blit"}), want) << c.name;
    }
}

// Destination over which the compose tests blend: opaque, a gradient.
uint32_t dst_px(uint32_t x, uint32_t y) { return argb(255, (x * 9) & 0xFF, (y * 7) & 0xFF, 90); }
// The alpha varies from pixel to pixel and wraps: at (15, 15) it is 240 + 45 = 285, masked to 29.
// Blue is not masked, so y must stay at 225 or below.
uint32_t src_px(uint32_t x, uint32_t y) { return argb((x * 16 + y * 3) & 0xFF, 200, (x * y) & 0xFF, 30 + y); }

// Porter-Duff over an opaque destination in doubles: the source's alpha
// times the global alpha.
uint32_t model_over(uint32_t s, uint32_t d, int alpha) {
    // Both alphas are brought to 0..1 and multiplied. With source alpha 255 and global alpha 128,
    // a is 0.502, and a red of 200 over 90 gives 100.4 + 44.8, rounded to 145.
    const double a = ch(s, 0) / 255.0 * alpha / 255.0;
    uint32_t o = 0xFF000000u;
    // Starts at red: the alpha byte is already set, as anything over an opaque destination stays
    // opaque.
    for (int k = 1; k < 4; ++k)
        o |= static_cast<uint32_t>(std::lround(ch(s, k) * a + ch(d, k) * (1 - a))) << (24 - 8 * k);
    return o;
}

// Compares two pictures channel by channel, allowing a difference of up to tol. from_ch picks the
// first channel looked at: 0 includes the alpha, 1 leaves it out.
void expect_near(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want, int tol, int from_ch,
                 const char *what) {
    // The loop indexes both vectors by the size of got, so unequal sizes have to stop here.
    ASSERT_EQ(got.size(), want.size());
    // Counts bad pixels and ends the loop at five, so a wholly wrong picture does not flood the
    // output.
    int bad = 0;
    for (size_t i = 0; i < got.size() && bad < 5; ++i)
        for (int k = from_ch; k < 4; ++k)
            if (std::abs(ch(got[i], k) - ch(want[i], k)) > tol) {
                ADD_FAILURE() << what << ": pixel " << i << " channel " << k << " is " << ch(got[i], k) << ", model "
                              << ch(want[i], k);
                ++bad;
                // One report per pixel is enough; the remaining channels are skipped.
                break;
            }
}

// The tolerance of 2 leaves room for integer rounding in the blit, where the model computes in
// doubles. The alpha channel is left out of the comparison.
TEST_F(GlBlt, SrcOverAtEightAlphasMatchesTheModel) {
    const uint32_t W = 16, H = 16;
    HANDLE_T s = surf(W, H);
    paint32(s, src_px);
    // Takes both ends and their neighbours, where scaling by 255 or 256 tends to differ, and both
    // sides of the middle. At 0 the model returns the destination's colours unchanged.
    for (int alpha : {0, 1, 64, 127, 128, 200, 254, 255}) {
        // A new destination for each alpha, because the compose before has already changed the
        // last one.
        HANDLE_T d = surf(W, H);
        paint32(d, dst_px);
        ASSERT_EQ(x_gl_surface_compose(d, s, 0, 0, 0, 0, W, H, static_cast<uint8_t>(alpha), GL_COMPOSE_SRC_OVER, 2),
                  GLR_OK);
        // Built row by row, the same order in which pixels32 returns the pixels.
        std::vector<uint32_t> want;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) want.push_back(model_over(src_px(x, y), dst_px(x, y), alpha));
        expect_near(pixels32(d), want, 2, 1, ("alpha " + std::to_string(alpha)).c_str());
    }
}

// SRC replaces the destination: the result takes the alpha 128 while the colours stay at full
// value, not multiplied by it. The second half shows that a rule without blending ignores the
// alpha too.
TEST_F(GlBlt, ComposeSrcKeepsTheColourAndCopyRulesCopy) {
    const uint32_t W = 16, H = 16;
    HANDLE_T s = surf(W, H), d = surf(W, H), e = surf(W, H);
    // Opaque, so that the alpha in the result comes from the global alpha alone.
    paint32(s, [](uint32_t x, uint32_t y) { return argb(255, 40 + x, 100 + y, 7); });
    paint32(d, dst_px);
    ASSERT_EQ(x_gl_surface_compose(d, s, 0, 0, 0, 0, W, H, 128, GL_COMPOSE_SRC, 0), GLR_OK);
    std::vector<uint32_t> want;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) want.push_back(argb(128, 40 + x, 100 + y, 7));
    // Starts at channel 0, since here the alpha is part of what is tested.
    expect_near(pixels32(d), want, 2, 0, "SRC at alpha 128");
    // The rules that do not blend copy the source.
    paint32(e, dst_px);
    // DST_IN by its Porter-Duff meaning would keep destination colours; the expected result is an
    // exact copy of the source, so no tolerance is used.
    ASSERT_EQ(x_gl_surface_compose(e, s, 0, 0, 0, 0, W, H, 128, GL_COMPOSE_DST_IN, 0), GLR_OK);
    EXPECT_EQ(pixels32(e), pixels32(s));
}

// Source and destination are both opaque, so the mix depends on the given alpha alone. At x = 2, y
// = 3 the model gives red 125, green 10 + 50 = 60 and blue 15.
TEST_F(GlBlt, BlendMixesWithTheGivenAlpha) {
    const uint32_t W = 8, H = 8;
    HANDLE_T s = surf(W, H), d = surf(W, H);
    paint32(s, [](uint32_t x, uint32_t) { return argb(255, 250, 10 * x, 0); });
    paint32(d, [](uint32_t, uint32_t y) { return argb(255, 0, 100, 10 * y); });
    ASSERT_EQ(x_gl_surface_blend(d, s, 0, 0, 0, 0, W, H, 128, 0), GLR_OK);
    std::vector<uint32_t> want;
    // 128 / 255 is 0.502, slightly more than half, so the source weighs a little more than the
    // destination.
    const double a = 128 / 255.0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            want.push_back(argb(255, std::lround(250 * a), std::lround(10 * x * a + 100 * (1 - a)),
                                std::lround(10 * y * (1 - a))));
    expect_near(pixels32(d), want, 2, 1, "blend 128");
}

// The surfaces are compared exactly: at alpha 255 a pixel is either copied whole or left whole.
TEST_F(GlBlt, KeyedBlitKeepsTheDestinationUnderTheKey) {
    const uint32_t W = 20, H = 10;
    HANDLE_T s = surf(W, H), d = surf(W, H);
    const uint32_t key = argb(255, 1, 2, 3);
    // Every third diagonal holds the key. The other pixels have blue 200 against the key's 3, so
    // none of them can match it by chance.
    paint32(s, [&](uint32_t x, uint32_t y) { return (x + y) % 3 == 0 ? key : argb(255, x, y, 200); });
    paint32(d, dst_px);
    const GL_COLOR_T k = rgba(1, 2, 3, 255);
    // Attached to the source, not the destination as in the other state tests, because the colour
    // key is a property of the surface read from.
    DfbRecorder rec(DfbRecorder::dfb_of(s));
    ASSERT_EQ(x_gl_surface_transp_blt(d, s, 0, 0, 0, 0, W, H, 255, 0, &k, nullptr, 0), GLR_OK);
    // The key goes to the source, where DirectFB reads it.
    EXPECT_EQ(rec.only({"SetSrcColorKey"}), std::vector<std::string>{"SetSrcColorKey 1,2,3"});
    const std::vector<uint32_t> got = pixels32(d);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            EXPECT_EQ(got[y * W + x], (x + y) % 3 == 0 ? dst_px(x, y) : argb(255, x, y, 200)) << x << "," << y;
}

// Checks that scaling picks pixels and does not mix neighbours; a smoothing filter would give
// in-between colours and fail the exact comparison.
TEST_F(GlBlt, StretchByTwoAndByHalfSampleTheNearestPixel) {
    HANDLE_T s = surf(16, 16);
    // Red and green tell the column and row a pixel came from, at most 15 * 15 = 225. Blue is a
    // checkerboard, so being off by one pixel changes it by 255.
    paint32(s, [](uint32_t x, uint32_t y) { return argb(255, x * 15, y * 15, (x ^ y) & 1 ? 255 : 0); });
    struct {
        uint32_t dw;
        // step is the source distance per destination pixel: 16 / 32 = 0.5 and 16 / 8 = 2.
        double step;
    } const cases[] = {{32, 0.5}, {8, 2.0}};
    for (const auto &c : cases) {
        HANDLE_T d = surf(c.dw, c.dw);
        ASSERT_EQ(x_gl_surface_stretch_blt(d, s, 0, 0, c.dw, c.dw, 0, 0, 16, 16, 2), GLR_OK);
        const std::vector<uint32_t> got = pixels32(d);
        for (uint32_t y = 0; y < c.dw; ++y)
            for (uint32_t x = 0; x < c.dw; ++x) {
                // The cast truncates. Destination column 5 reads source column 2 when doubling and
                // column 10 when halving.
                const uint32_t sx = static_cast<uint32_t>(x * c.step), sy = static_cast<uint32_t>(y * c.step);
                EXPECT_EQ(got[y * c.dw + x], argb(255, sx * 15, sy * 15, (sx ^ sy) & 1 ? 255 : 0))
                    << "to " << c.dw << " at " << x << "," << y;
            }
    }
}

// The operation is the argument 2, and it works on all 32 bits, the alpha included. At x = 1, y =
// 2: 0xFF00FF01 ^ 0x0F0F0F11 = 0xF00FF010.
TEST_F(GlBlt, RopXorTogglesBits) {
    HANDLE_T s = surf(4, 4), d = surf(4, 4);
    paint32(s, [](uint32_t x, uint32_t) { return 0xFF00FF00u | x; });
    paint32(d, [](uint32_t, uint32_t y) { return 0x0F0F0F0Fu + y; });
    ASSERT_EQ(x_gl_surface_rop_blt(d, s, 0, 0, 0, 0, 4, 4, 2, 0), GLR_OK);
    const std::vector<uint32_t> got = pixels32(d);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(got[y * 4 + x], (0xFF00FF00u | x) ^ (0x0F0F0F0Fu + y));
}

// With GL_BLT_FLIP_ONLY the call copies nothing: it flips the source surface and the destination
// keeps its pixels.
TEST_F(GlBlt, PlainBlitWithFlipBitFlipsTheSourceAreaOnly) {
    HANDLE_T s = surf(32, 32), d = surf(32, 32);
    paint32(s, [](uint32_t x, uint32_t y) { return argb(255, x, y, 1); });
    // Taken before the call, as the proof that nothing was copied needs the earlier pixels.
    const std::vector<uint32_t> before = pixels32(d);
    DfbRecorder rec(DfbRecorder::dfb_of(s));
    ASSERT_EQ(x_gl_surface_blt(d, s, 0, 0, 3, 4, 10, 5, 255, GL_BLT_FLIP_ONLY), GLR_OK);
    // The corners are the position plus the size: 3 + 10 = 13 and 4 + 5 = 9. That differs from the
    // flip after drawing in OnScreenSurfacesAreFlipped, whose corners are inclusive.
    EXPECT_EQ(rec.only({"Flip"}), std::vector<std::string>{"Flip 3,4,13,9"});
    EXPECT_EQ(pixels32(d), before);
}

// Failures come back as the call's own code: an angle of 45 is a bad argument, while a CLUT8
// source for an ARGB8888 destination is a format error.
TEST_F(GlBlt, RotatedBlitReturnsTheRotationsFailure) {
    HANDLE_T a = surf(8, 8), b = surf(8, 8, GL_COLORMODE_ARGB_CLUT8);
    EXPECT_EQ(x_gl_surface_rotate_blt(a, a, 0, 0, 0, 0, 4, 4, 255, 45, 0), GLR_INV_ARG);
    EXPECT_EQ(x_gl_surface_rotate_blt(a, b, 0, 0, 0, 0, 4, 4, 255, 90, 0), GLR_FORMAT_NOT_SUPPORTED);
    // Red holds the column and green the row, so a rotated pixel still tells where it came from.
    paint32(a, [](uint32_t x, uint32_t y) { return argb(255, x, y, 0); });
    HANDLE_T c = surf(8, 8);
    ASSERT_EQ(x_gl_surface_rotate_blt(c, a, 0, 0, 0, 0, 8, 8, 255, 90, 0), GLR_OK);
    // Pixel (x, 0) must come from source (0, 7 - x): the top left shows the source's bottom left,
    // with green 7.
    const std::vector<uint32_t> got = pixels32(c);
    // Clockwise: the source's left column becomes the top row.
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(got[x], argb(255, 0, 7 - x, 0));
}

// 100 / 30 gives three full columns and one of 10; 50 / 20 gives two full rows and one of 10. That
// makes 4 * 3 = 12 tiles, cut at the edge of the area and not drawn past it.
TEST_F(GlBlt, TilingMakesOnlyTheTilesOfTheArea) {
    HANDLE_T s = surf(64, 64), d = surf(200, 100);
    DfbRecorder rec(DfbRecorder::dfb_of(d));
    ASSERT_EQ(x_gl_surface_patblt(d, s, 10, 10, 100, 50, 5, 6, 30, 20, 0, 0), GLR_OK);
    // Fatal, because the lines below index up to tile 11.
    ASSERT_EQ(rec.tiles.size(), 12u);
    // Column by column; the last column 10 wide, the last row 10 high.
    EXPECT_EQ(rec.points[0].x, 10);
    EXPECT_EQ(rec.points[0].y, 10);
    // The second tile lies one pattern height lower, 10 + 20 = 30, which shows that a column is
    // finished before the next starts.
    EXPECT_EQ(rec.points[1].y, 30);
    EXPECT_EQ(rec.tiles[11].w, 10);
    EXPECT_EQ(rec.tiles[11].h, 10);
    // Each tile reads from the pattern's own origin (5, 6) in the source, not from the source's
    // corner.
    EXPECT_EQ(rec.tiles[0].x, 5);
    EXPECT_EQ(rec.tiles[0].y, 6);
    // A zero width or pattern size draws nothing.
    rec.log.clear();
    // The log was cleared just before, so a BatchBlit found below can only come from these two
    // calls. A pattern width of 0 must not end in a division by zero or an endless loop.
    EXPECT_EQ(x_gl_surface_patblt(d, s, 10, 10, 0, 50, 5, 6, 30, 20, 0, 0), GLR_OK);
    EXPECT_EQ(x_gl_surface_patblt(d, s, 10, 10, 100, 50, 5, 6, 0, 20, 0, 0), GLR_OK);
    EXPECT_TRUE(rec.only({"BatchBlit"}).empty());
}

// Checks the same tiling by its pixels. The sizes do not all divide evenly: 50 = 7 * 7 + 1 leaves
// a last column one pixel wide, while 30 = 6 * 5 comes out even.
TEST_F(GlBlt, TilingPixelsRepeatThePattern) {
    HANDLE_T s = surf(16, 16), d = surf(64, 40);
    paint32(s, [](uint32_t x, uint32_t y) { return argb(255, x, y, 9); });
    ASSERT_EQ(x_gl_surface_patblt(d, s, 3, 2, 50, 30, 2, 1, 7, 5, 0, 0), GLR_OK);
    const std::vector<uint32_t> got = pixels32(d);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool in = x >= 3 && x < 53 && y >= 2 && y < 32;
            // The pattern starts at (2, 1) in the source and repeats every 7 columns and 5 rows.
            // Pixel (11, 8) shows source (2 + 8 % 7, 1 + 6 % 5) = (3, 2). Pixels outside the area
            // keep the 0 of a new surface.
            const uint32_t want = in ? argb(255, 2 + (x - 3) % 7, 1 + (y - 2) % 5, 9) : 0;
            ASSERT_EQ(got[y * 64 + x], want) << x << "," << y;
        }
}

// One-pixel tiles over the whole area make 2,073,600 of them. With at most 256 in a batch that
// takes at least 8,100 batches, so memory for the tile list stays small.
TEST_F(GlBlt, TinyPatternOverAFullHdAreaGoesInBoundedBatches) {
    HANDLE_T s = surf(4, 4), d = surf(1920, 1080);
    GL_COLOR_T c = rgba(9, 8, 7, 255);
    ASSERT_EQ(x_gl_surface_fill(s, &c, 0), GLR_OK);
    DfbRecorder rec(DfbRecorder::dfb_of(d));
    // The test needs the count and the largest batch, not the two million single tiles.
    rec.keep_tiles = false;
    ASSERT_EQ(x_gl_surface_patblt(d, s, 0, 0, 1920, 1080, 0, 0, 1, 1, 0, 0), GLR_OK);
    EXPECT_EQ(rec.tile_count, 1920u * 1080u);
    EXPECT_LE(rec.max_batch, 256u);
    // First and last pixel together show that the batches reached both ends of the area.
    const std::vector<uint32_t> got = pixels32(d);
    EXPECT_EQ(got.front(), argb(255, 9, 8, 7));
    EXPECT_EQ(got.back(), argb(255, 9, 8, 7));
}

TEST_F(GlBlt, FillAndRectOutline) {
    HANDLE_T d = surf(64, 64);
    GL_COLOR_T c = rgba(10, 20, 30, 255);
    ASSERT_EQ(x_gl_surface_fill(d, &c, 2), GLR_OK);
    // ASSERT in the loop stops at the first wrong pixel, where EXPECT could print 4,096 of them.
    for (uint32_t v : pixels32(d)) ASSERT_EQ(v, argb(255, 10, 20, 30));
    // Width 4 around {10, 10, 50, 50}: x and y 8..51, the inside untouched.
    HANDLE_T e = surf(64, 64);
    const GL_RECT_T r = {10, 10, 50, 50};
    const GL_COLOR_T w = rgba(255, 255, 255, 255);
    ASSERT_EQ(x_gl_surface_draw_rect(e, &r, &w, 4, GL_DRAW_OUTLINE, 0), GLR_OK);
    const std::vector<uint32_t> got = pixels32(e);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // The line lies across the edge, two pixels on each side: 8 to 11 around the left edge
            // at 10, and 48 to 51 around the right edge at 50.
            const bool outer = x >= 8 && x <= 51 && y >= 8 && y <= 51;
            const bool inner = x >= 12 && x <= 47 && y >= 12 && y <= 47;
            // A new surface is all 0 and the ink is not, so non-zero means drawn.
            ASSERT_EQ(got[y * 64 + x] != 0, outer && !inner) << x << "," << y;
        }
}

// Widths above 20 must give exactly the pixels of width 20.
TEST_F(GlBlt, WideLineUsesAPenOfTwentyAtMost) {
    const GL_POINT_T a = {40, 50}, b = {120, 70};
    const GL_COLOR_T w = rgba(255, 255, 255, 255);
    // Index 0 holds the picture for width 20, the reference for the other two.
    std::vector<std::vector<uint32_t>> seen;
    for (uint16_t width : {20, 25, 200}) {
        HANDLE_T d = surf(160, 120);
        ASSERT_EQ(x_gl_surface_draw_line(d, &a, &b, &w, width, 0), GLR_OK);
        seen.push_back(pixels32(d));
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
    // A narrower pen draws less.
    HANDLE_T d = surf(160, 120);
    // Without this check the test would also pass if the width had no effect at all.
    ASSERT_EQ(x_gl_surface_draw_line(d, &a, &b, &w, 19, 0), GLR_OK);
    EXPECT_NE(pixels32(d), seen[0]);
}

// Arc and pie are expected to be drawn alike in both modes. The fill goes over the outline of the
// first round on the same surfaces, so the second comparison covers both drawings together.
TEST_F(GlBlt, ArcAndPieGiveTheSamePixels) {
    HANDLE_T a = surf(100, 100), p = surf(100, 100);
    const GL_RECT_T r = {10, 10, 90, 70};
    const GL_COLOR_T c = rgba(200, 100, 50, 255);
    for (uint32_t mode : {GL_DRAW_OUTLINE, GL_DRAW_FILL}) {
        ASSERT_EQ(x_gl_surface_draw_arc(a, &r, 30, 250, &c, 3, mode, 0), GLR_OK);
        ASSERT_EQ(x_gl_surface_draw_pie(p, &r, 30, 250, &c, 3, mode, 0), GLR_OK);
        EXPECT_EQ(pixels32(a), pixels32(p));
    }
}

// A width of 0 and a rectangle without area are not errors: the calls return GLR_OK and leave the
// pixels alone.
TEST_F(GlBlt, NothingDrawnCases) {
    HANDLE_T d = surf(40, 40);
    const std::vector<uint32_t> before = pixels32(d);
    const GL_POINT_T pts[3] = {{1, 1}, {30, 5}, {10, 30}};
    const GL_COLOR_T c = rgba(1, 2, 3, 255);
    const GL_RECT_T r = {5, 5, 30, 30};
    EXPECT_EQ(x_gl_surface_draw_polygon(d, 3, pts, &c, 0, GL_DRAW_OUTLINE, 0), GLR_OK);
    EXPECT_EQ(x_gl_surface_draw_rect(d, &r, &c, 0, GL_DRAW_OUTLINE, 0), GLR_OK);
    EXPECT_EQ(x_gl_surface_draw_line(d, &pts[0], &pts[1], &c, 0, 0), GLR_OK);
    EXPECT_EQ(x_gl_surface_draw_polyline(d, 3, pts, &c, 0, 0), GLR_OK);
    // Left equals right, so the rectangle has a height of 10 but no width. It is filled with width
    // 1, so the empty area is the reason nothing appears.
    const GL_RECT_T empty = {20, 20, 20, 30};
    EXPECT_EQ(x_gl_surface_draw_rect(d, &empty, &c, 1, GL_DRAW_FILL, 0), GLR_OK);
    EXPECT_EQ(pixels32(d), before);
}

// The finish step shows a surface that is on a plane (a Flip of the area
// changed, inclusive corners) and leaves an off-screen one alone.
TEST_F(GlBlt, OnScreenSurfacesAreFlipped) {
    // These three are opened here and not through the fixture's helpers, so the test frees them
    // itself at the end.
    HANDLE_T scr = NULL_HANDLE, plane = NULL_HANDLE, view = NULL_HANDLE;
    ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &scr), GLR_OK);
    ASSERT_EQ(x_gl_plane_open(scr, 1, &plane), GLR_OK);
    HANDLE_T d = surf(64, 64), off = surf(64, 64);
    GL_DISPLAY_OPT_T opt;
    // Clears every option, including the ones this test does not care about, so the viewport does
    // not depend on leftover stack bytes.
    std::memset(&opt, 0, sizeof opt);
    ASSERT_EQ(x_gl_view_create(0, 0, 0, &view), GLR_OK);
    ASSERT_EQ(x_gl_view_create_viewport(view, d, &opt, nullptr), GLR_OK);
    // From here on d is shown on the plane through the view; off belongs to no view. The drawing
    // below must come after this step to be flipped.
    ASSERT_EQ(x_gl_plane_flip(plane, view, 0), GLR_OK);
    const GL_COLOR_T c = rgba(1, 2, 3, 255);
    {
        // Both recorders live only inside the braces, so they are gone before the plane changes
        // again.
        DfbRecorder on(DfbRecorder::dfb_of(d)), not_on(DfbRecorder::dfb_of(off));
        ASSERT_EQ(x_gl_surface_fill(d, &c, GL_SYNC), GLR_OK);
        ASSERT_EQ(x_gl_surface_blt(d, off, 0, 0, 0, 0, 8, 8, 255, 0), GLR_OK);
        ASSERT_EQ(x_gl_surface_fill(off, &c, 0), GLR_OK);
        // One flip per drawing call, limited to what it changed: the 64 x 64 fill ends at 63, the
        // 8 x 8 blit at 7.
        EXPECT_EQ(on.only({"Flip"}), (std::vector<std::string>{"Flip 0,0,63,63", "Flip 0,0,7,7"}));
        EXPECT_TRUE(not_on.only({"Flip"}).empty());
    }
    // Takes the view off the plane before view, plane and screen are freed, in that order.
    ASSERT_EQ(x_gl_plane_flip(plane, NULL_HANDLE, 0), GLR_OK);
    for (HANDLE_T h : {view, plane, scr}) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
}

// Arguments refused with a clear code.
TEST_F(GlBlt, BadArguments) {
    HANDLE_T d = surf(16, 16);
    const GL_COLOR_T c = rgba(1, 2, 3, 4);
    // A null destination gives GLR_INV_ARG, but a null source in the blit further down gives
    // GLR_INV_HANDLE, the code also used for a value that is no handle.
    EXPECT_EQ(x_gl_surface_fill(NULL_HANDLE, &c, 0), GLR_INV_ARG);
    EXPECT_EQ(x_gl_surface_fill(d, nullptr, 0), GLR_INV_ARG);
    EXPECT_EQ(x_gl_surface_fill(0x12345, &c, 0), GLR_INV_HANDLE);
    EXPECT_EQ(x_gl_surface_blt(d, NULL_HANDLE, 0, 0, 0, 0, 4, 4, 255, 0), GLR_INV_HANDLE);
    // 0x80000000 is 2^31, one more than a signed 32-bit size can hold, so it is refused and not
    // taken as a negative width.
    EXPECT_EQ(x_gl_surface_blt(d, d, 0, 0, 0, 0, 0x80000000u, 4, 255, 0), GLR_INV_ARG);
    EXPECT_EQ(x_gl_surface_patblt(d, d, 0, 0, 4, 0x80000000u, 0, 0, 1, 1, 0, 0), GLR_INV_ARG);
    EXPECT_EQ(x_gl_surface_rect_src_compose(d, 0, 0, 0x80000000u, 4, 255, 7, 0, &c, 0), GLR_INV_ARG);
    // A keyed blit without a key has nothing to compare with.
    EXPECT_EQ(x_gl_surface_transp_blt(d, d, 0, 0, 0, 0, 4, 4, 255, 0, nullptr, nullptr, 0), GLR_INV_ARG);
    // The destination would end at INT32_MAX + 6. The stretch refuses this, unlike the plain blit,
    // which accepts far positions and clips them.
    EXPECT_EQ(x_gl_surface_stretch_blt(d, d, INT32_MAX - 2, 0, 8, 8, 0, 0, 4, 4, 0), GLR_INV_ARG);
    // Far coordinates are clipped in 64 bits: nothing drawn, no overflow.
    EXPECT_EQ(x_gl_surface_blt(d, d, INT32_MAX - 2, INT32_MIN, 0, 0, 100, 100, 255, 0), GLR_OK);
    // The area is 2^31 - 1 one-pixel tiles wide and lies wholly to the right of the surface, so
    // the call has to clip before it steps through tiles.
    EXPECT_EQ(x_gl_surface_patblt(d, d, INT32_MAX - 2, 0, INT32_MAX, 8, 0, 0, 1, 1, 0, 0), GLR_OK);
    EXPECT_EQ(x_gl_surface_rect_src_compose(d, INT32_MAX - 2, 0, INT32_MAX, 4, 255, 7, 0, &c, 0), GLR_OK);
}

// Every operation with a clipper {0, 0, 100, 100} on a 160 x 140 surface
// leaves each pixel outside it as it was; with an inverted clipper, none
// changes at all.
struct ClipOp {
    const char *name;
    // Draws once on d, reading from s where the operation has a source, and returns the library's
    // code.
    std::function<int32_t(HANDLE_T d, HANDLE_T s)> run;
};

// Far from the background grey of 7 used by the clip test, so even a half-transparent use of it is
// seen.
const GL_COLOR_T kInk = rgba(250, 240, 230, 255);

// One row per drawing call. An entry must change at least one pixel inside {0, 0, 100, 100}, and
// should reach past x or y 100, or the clip is not put to the test.
const ClipOp kClipOps[] = {
    {"fill", [](HANDLE_T d, HANDLE_T) { return x_gl_surface_fill(d, &kInk, 0); }},
    {"blt", [](HANDLE_T d, HANDLE_T s) { return x_gl_surface_blt(d, s, 50, 50, 0, 0, 100, 80, 255, 0); }},
    {"blend", [](HANDLE_T d, HANDLE_T s) { return x_gl_surface_blend(d, s, -20, 40, 0, 0, 150, 80, 128, 0); }},
    {"keyed",
     [](HANDLE_T d, HANDLE_T s) {
         // No source pixel equals this key: red 0 and green 0 occur only at (0, 0), where blue is
         // 0 and not 1. The keyed path therefore runs without leaving holes.
         const GL_COLOR_T k = rgba(0, 0, 1, 255);
         return x_gl_surface_transp_blt(d, s, 60, -10, 0, 0, 100, 150, 255, 0, &k, nullptr, 0);
     }},
    {"stretch", [](HANDLE_T d, HANDLE_T s) { return x_gl_surface_stretch_blt(d, s, 0, 0, 160, 140, 0, 0, 40, 40, 0); }},
    {"rop", [](HANDLE_T d, HANDLE_T s) { return x_gl_surface_rop_blt(d, s, 30, 30, 0, 0, 120, 110, 2, 0); }},
    {"compose", [](HANDLE_T d, HANDLE_T s) { return x_gl_surface_compose(d, s, 40, 40, 0, 0, 120, 100, 200, 7, 0); }},
    {"rotate", [](HANDLE_T d, HANDLE_T s) { return x_gl_surface_rotate_blt(d, s, 40, 40, 0, 0, 100, 90, 255, 90, 0); }},
    {"patblt", [](HANDLE_T d, HANDLE_T s) { return x_gl_surface_patblt(d, s, 5, 5, 150, 130, 0, 0, 13, 11, 0, 0); }},
    {"pat_compose",
     [](HANDLE_T d, HANDLE_T s) { return x_gl_surface_pat_compose(d, s, 5, 5, 150, 130, 0, 0, 13, 11, 255, 7, 0); }},
    {"transp_patblt",
     [](HANDLE_T d, HANDLE_T s) {
         // As in the keyed blit, this key matches no pixel of the source picture, so every tile is
         // drawn whole.
         const GL_COLOR_T k = rgba(0, 0, 1, 255);
         return x_gl_surface_transp_patblt(d, s, 5, 5, 150, 130, 0, 0, 13, 11, 255, 1, &k, nullptr, 0);
     }},
    {"rect_src_compose",
     [](HANDLE_T d, HANDLE_T) { return x_gl_surface_rect_src_compose(d, 20, 20, 140, 100, 128, 7, 0, &kInk, 0); }},
    {"rect_fill",
     [](HANDLE_T d, HANDLE_T) {
         const GL_RECT_T r = {50, 50, 150, 130};
         return x_gl_surface_draw_rect(d, &r, &kInk, 1, GL_DRAW_FILL, 0);
     }},
    {"rect_wide",
     [](HANDLE_T d, HANDLE_T) {
         // The bottom edge at 99 is 6 wide, so the line itself straddles the clip's end at 100 and
         // has to be cut lengthwise.
         const GL_RECT_T r = {50, 50, 150, 99};
         return x_gl_surface_draw_rect(d, &r, &kInk, 6, GL_DRAW_OUTLINE, 0);
     }},
    {"line",
     [](HANDLE_T d, HANDLE_T) {
         const GL_POINT_T a = {0, 0}, b = {159, 139};
         return x_gl_surface_draw_line(d, &a, &b, &kInk, 1, 0);
     }},
    {"wide_line",
     [](HANDLE_T d, HANDLE_T) {
         // Centred on y = 98 with width 9, the line crosses the clip's lower end along its whole
         // length, and the right end lies past x = 100.
         const GL_POINT_T a = {10, 98}, b = {159, 98};
         return x_gl_surface_draw_line(d, &a, &b, &kInk, 9, 0);
     }},
    {"round_rect",
     [](HANDLE_T d, HANDLE_T) {
         const GL_RECT_T r = {30, 30, 150, 130};
         // Four corners with equal radii of 10 in both directions.
         const GL_ROUND_RECT_RADII_T k = {{{10, 10}, {10, 10}, {10, 10}, {10, 10}}, 0};
         return x_gl_surface_draw_round_rect(d, &r, &k, &kInk, 5, GL_DRAW_OUTLINE, 0);
     }},
    {"ellipse_fill",
     [](HANDLE_T d, HANDLE_T) {
         const GL_RECT_T r = {40, 40, 160, 140};
         return x_gl_surface_draw_ellipse(d, &r, &kInk, 1, GL_DRAW_FILL, 0);
     }},
    {"pie",
     [](HANDLE_T d, HANDLE_T) {
         const GL_RECT_T r = {40, 40, 160, 140};
         return x_gl_surface_draw_pie(d, &r, 0, 300, &kInk, 4, GL_DRAW_OUTLINE, 0);
     }},
    {"polygon_fill",
     [](HANDLE_T d, HANDLE_T) {
         const GL_POINT_T p[4] = {{10, 10}, {159, 30}, {120, 139}, {60, 120}};
         return x_gl_surface_draw_polygon(d, 4, p, &kInk, 1, GL_DRAW_FILL, 0);
     }},
    {"polyline",
     [](HANDLE_T d, HANDLE_T) {
         const GL_POINT_T p[3] = {{10, 10}, {159, 30}, {120, 139}};
         return x_gl_surface_draw_polyline(d, 3, p, &kInk, 7, 0);
     }},
};

TEST_F(GlBlt, NoOperationDrawsOutsideTheClipper) {
    HANDLE_T s = surf(160, 160);
    // Blue is 0 or 1 while the background's is 7, so a copied pixel never looks like an untouched
    // one.
    paint32(s, [](uint32_t x, uint32_t y) { return argb(255, x, y, (x + y) % 2); });
    const uint32_t bg = argb(255, 7, 7, 7);
    // The third pass narrows the clipper after it was attached: the surface's
    // clip rectangle still covers it all, the clipper holds.
    const GL_RECT_T clips[3] = {{0, 0, 100, 100}, {50, 50, 10, 10}, {0, 0, 100, 100}};
    for (int pass = 0; pass < 3; ++pass) {
        const GL_RECT_T clip = clips[pass];
        // The second rectangle has right 10 left of its left 50; such a clipper lets nothing
        // through.
        const bool inverted = clip.i4_right < clip.i4_left;
        for (const ClipOp &op : kClipOps) {
            // A new surface for each operation, so pixels from the operation before cannot hide a
            // miss.
            HANDLE_T d = surf(160, 140);
            paint32(d, [&](uint32_t, uint32_t) { return bg; });
            // The third pass starts with a clipper covering the whole surface and narrows it
            // below, after set_clipper.
            const HANDLE_T c = clipper(pass == 2 ? GL_RECT_T{0, 0, 160, 140} : clip);
            ASSERT_EQ(x_gl_surface_set_clipper(d, c), GLR_OK);
            if (pass == 2) {
                // Changes the clipper and not the surface: an operation that trusted the clip
                // rectangle stored at set_clipper time would draw out to 160 x 140.
                ASSERT_EQ(x_gl_clipper_set_clip_list(c, 1, &clip), GLR_OK);
            }
            ASSERT_EQ(op.run(d, s), GLR_OK) << op.name;
            const std::vector<uint32_t> got = pixels32(d);
            int changed_in = 0;
            for (uint32_t y = 0; y < 140; ++y)
                for (uint32_t x = 0; x < 160; ++x) {
                    // Under the inverted clipper no pixel counts as inside, so the whole surface
                    // must keep the background.
                    const bool in = !inverted && x < 100 && y < 100;
                    if (!in) {
                        ASSERT_EQ(got[y * 160 + x], bg) << op.name << " at " << x << "," << y;
                    }
                    changed_in += in && got[y * 160 + x] != bg;
                }
            if (!inverted) {
                // An operation that draws nothing would pass the outside check, so some change
                // inside is demanded as well.
                EXPECT_GT(changed_in, 0) << op.name << " drew nothing";
            }
        }
    }
}

// Palette surfaces keep indexes: DirectFB would match colours to entries.
TEST_F(GlBlt, PaletteIndexesStayIndexes) {
    std::vector<GL_COLOR_T> entries(256);
    // Entries 36 and 37 are both red 18, and 4 and 5 both red 2. Matching by colour cannot tell
    // such a pair apart, so a wrong method shows up as the neighbouring index.
    for (int i = 0; i < 256; ++i) entries[i] = rgba(static_cast<uint8_t>(i / 2), 0, 0, 255);  // pairs alike
    HANDLE_T pal = NULL_HANDLE, pal2 = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, entries.data(), &pal), GLR_OK);
    // Same entries but a palette object of its own, so source and destination do not share one.
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, entries.data(), &pal2), GLR_OK);
    HANDLE_T d = surf(32, 16, GL_COLORMODE_ARGB_CLUT8), s = surf(32, 16, GL_COLORMODE_ARGB_CLUT8);
    ASSERT_EQ(x_gl_surface_set_palette(d, pal), GLR_OK);
    ASSERT_EQ(x_gl_surface_set_palette(s, pal2), GLR_OK);
    GL_COLOR_T c = rgba(18, 0, 0, 255);
    // The index decides, not the colour: rgba(18, 0, 0) fits entry 36 as well as 37.
    c.u3.index = 37;
    ASSERT_EQ(x_gl_surface_fill(d, &c, 0), GLR_OK);
    for (uint8_t v : pixels8(d)) ASSERT_EQ(v, 37);
    // Source: 37 and the key 5 in stripes.
    c.u3.index = 5;
    ASSERT_EQ(x_gl_surface_fill(s, &c, 0), GLR_OK);
    const GL_RECT_T half = {0, 0, 16, 16};
    // The left half of the source gets 36, the twin in colour of the destination's 37; the right
    // half keeps the key 5.
    c.u3.index = 36;
    ASSERT_EQ(x_gl_surface_draw_rect(s, &half, &c, 1, GL_DRAW_FILL, 0), GLR_OK);
    for (uint8_t v : pixels8(s)) ASSERT_TRUE(v == 36 || v == 5);
    GL_COLOR_T k = rgba(2, 0, 0, 255);
    // The key is the index 5. Its colour, red 2, belongs to entry 4 too.
    k.u3.index = 5;
    ASSERT_EQ(x_gl_surface_transp_blt(d, s, 0, 0, 0, 0, 32, 16, 255, 0, &k, nullptr, 0), GLR_OK);
    const std::vector<uint8_t> got = pixels8(d);
    // The left half is copied as 36. The right half is all key, so the destination keeps its 37.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(got[y * 32 + x], x < 16 ? 36 : 37) << x << "," << y;
}

// Indexes also cross between different palettes, and from a surface with
// none given (DirectFB's own default palette, as a canvas's back surface
// has): DirectFB itself would send each source index to the destination
// entry nearest its colour, so a fill through a widget's context would show
// another entry on the canvas. The source keeps its own palette.
struct CrossPalette {
    const char *name;
    bool b_source_palette;  // false: none given
    // True runs the keyed blit with index 7 as the key, false the plain blit.
    bool b_keyed;
};

// The four combinations of the two flags.
const CrossPalette kCrossPalettes[] = {
    {"plain, source without palette", false, false},
    {"keyed, source without palette", false, true},
    {"plain, source with another palette", true, false},
    {"keyed, source with another palette", true, true},
};

TEST_F(GlBlt, PaletteIndexesCrossDifferentPalettes) {
    // The destination palette is black except for entries 1 to 3, so most source colours have no
    // equal there and a match by colour would change the index.
    std::vector<GL_COLOR_T> dst_entries(256, rgba(0, 0, 0, 255)), src_entries(256);
    dst_entries[1] = rgba(0, 0, 255, 255);
    dst_entries[2] = rgba(255, 255, 0x88, 255);
    dst_entries[3] = rgba(255, 255, 0x44, 255);
    for (int i = 0; i < 256; ++i)
        src_entries[i] = rgba(static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), 255);
    // Eight stripes of four pixels fill the width of 32. They include the lowest and highest index
    // and the key 7.
    constexpr uint8_t kStripes[8] = {1, 2, 3, 0x44, 0x88, 0xFF, 7, 0};
    // kBack is not among the stripes, so a destination pixel left alone cannot be taken for a
    // copied one.
    constexpr uint8_t kKey = 7, kBack = 9;
    for (const CrossPalette &k : kCrossPalettes) {
        HANDLE_T pal_d = NULL_HANDLE, pal_s = NULL_HANDLE;
        ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, dst_entries.data(), &pal_d), GLR_OK);
        HANDLE_T d = surf(32, 8, GL_COLORMODE_ARGB_CLUT8), s = surf(32, 8, GL_COLORMODE_ARGB_CLUT8);
        ASSERT_EQ(x_gl_surface_set_palette(d, pal_d), GLR_OK);  // the surface keeps it
        if (k.b_source_palette) {
            ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, src_entries.data(), &pal_s), GLR_OK);
            ASSERT_EQ(x_gl_surface_set_palette(s, pal_s), GLR_OK);
        }
        GL_COLOR_T c = rgba(0, 0, 0, 255);
        // Only the index changes between the fills; the colour stays black and must not influence
        // which entry is written.
        c.u3.index = kBack;
        ASSERT_EQ(x_gl_surface_fill(d, &c, 0), GLR_OK);
        for (int i = 0; i < 8; ++i) {
            // Stripe i covers columns 4i to 4i + 3, over the full height of 8.
            const GL_RECT_T r = {i * 4, 0, i * 4 + 4, 8};
            c.u3.index = kStripes[i];
            ASSERT_EQ(x_gl_surface_draw_rect(s, &r, &c, 1, GL_DRAW_FILL, 0), GLR_OK) << k.name;
        }
        // Read back before the blit, so the result is compared with what the source really holds.
        const std::vector<uint8_t> src = pixels8(s);
        GL_COLOR_T key = rgba(0, 0, 0, 255);
        key.u3.index = kKey;
        ASSERT_EQ(k.b_keyed ? x_gl_surface_transp_blt(d, s, 0, 0, 0, 0, 32, 8, 255, 0, &key, nullptr, 0)
                            : x_gl_surface_blt(d, s, 0, 0, 0, 0, 32, 8, 255, 0),
                  GLR_OK)
            << k.name;
        const std::vector<uint8_t> got = pixels8(d);
        for (uint32_t i = 0; i < got.size(); ++i) {
            // In the keyed runs the stripe of 7 leaves the background 9; elsewhere the source
            // index must arrive unchanged.
            const uint8_t want = k.b_keyed && src[i] == kKey ? kBack : src[i];
            ASSERT_EQ(got[i], want) << k.name << " at " << i % 32 << "," << i / 32;
        }
        // The source keeps its own palette (DirectFB's default one when none
        // was given), and DirectFB's own blit between the two still moves
        // indexes: the copy above is the library's doing.
        IDirectFBSurface *ps = DfbRecorder::dfb_of(s), *pd = DfbRecorder::dfb_of(d);
        IDirectFBPalette *pp = nullptr;
        ASSERT_EQ(ps->GetPalette(ps, &pp), DFB_OK);
        DFBColor e1{};
        ASSERT_EQ(pp->GetEntries(pp, &e1, 1, 1), DFB_OK);
        // GetPalette hands out a reference of its own, which has to be given back.
        pp->Release(pp);
        // The destination's entry 1 has blue 255. Another value here means the blit did not put
        // the destination's palette on the source.
        EXPECT_NE(e1.b, 255) << k.name << ": the source has the destination's entry 1";
        // Flags and clip are set afresh, so nothing left over from the library's blit shapes this
        // one; a null clip means the whole surface.
        ASSERT_EQ(pd->SetBlittingFlags(pd, DSBLIT_NOFX), DFB_OK);
        ASSERT_EQ(pd->SetClip(pd, nullptr), DFB_OK);
        ASSERT_EQ(pd->Blit(pd, ps, nullptr, 0, 0), DFB_OK);
        // Drops the reference to the source that the destination holds since the blit, so the
        // source can go away at TearDown.
        ASSERT_EQ(pd->ReleaseSource(pd), DFB_OK);
        // If DirectFB kept the indexes by itself, the comparison above would prove nothing about
        // the library.
        EXPECT_NE(pixels8(d), src) << k.name << ": DirectFB's own blit kept the indexes";
    }
}

// Areas near the ends of the 32-bit range. A source area ending past
// INT32_MAX lies outside every surface: nothing is drawn, and no byte from
// outside the surface is read (a surface blitted onto itself would copy it).
struct FarBlit {
    const char *name;
    // Gets a single surface and uses it as source and destination.
    std::function<int32_t(HANDLE_T)> run;
};

// The start is in range and the end is not: INT32_MAX - 2 plus 16 would wrap to INT32_MIN + 13 in
// 32 bits and look like an end before the surface.
const FarBlit kFarBlits[] = {
    {"plain, row", [](HANDLE_T s) { return x_gl_surface_blt(s, s, 0, 0, 0, INT32_MAX - 2, 16, 16, 255, 0); }},
    {"plain, column", [](HANDLE_T s) { return x_gl_surface_blt(s, s, 0, 0, INT32_MAX - 5, 0, 16, 16, 255, 0); }},
    {"plain, both", [](HANDLE_T s) { return x_gl_surface_blt(s, s, 3, 2, INT32_MAX, INT32_MAX, 16, 16, 255, 0); }},
    {"blend", [](HANDLE_T s) { return x_gl_surface_blend(s, s, 0, 0, 0, INT32_MAX - 1, 16, 16, 200, 0); }},
    {"keyed",
     [](HANDLE_T s) {
         const GL_COLOR_T k = rgba(1, 2, 3, 255);
         return x_gl_surface_transp_blt(s, s, 0, 0, 0, INT32_MAX - 3, 16, 16, 255, 0, &k, nullptr, 0);
     }},
    {"rop", [](HANDLE_T s) { return x_gl_surface_rop_blt(s, s, 0, 0, 0, INT32_MAX - 2, 16, 16, 2, 0); }},
    {"compose", [](HANDLE_T s) { return x_gl_surface_compose(s, s, 0, 0, INT32_MAX - 7, 0, 16, 16, 255, 4, 0); }},
    {"tiles, row", [](HANDLE_T s) { return x_gl_surface_patblt(s, s, 0, 0, 16, 16, 0, INT32_MAX - 2, 8, 8, 0, 0); }},
    {"tiles, column",
     [](HANDLE_T s) { return x_gl_surface_patblt(s, s, 0, 0, 16, 16, INT32_MAX - 4, 0, 16, 16, 0, 0); }},
    {"tiles composed",
     [](HANDLE_T s) { return x_gl_surface_pat_compose(s, s, 0, 0, 16, 16, 0, INT32_MAX, 4, 4, 255, 4, 0); }},
    {"tiles keyed",
     [](HANDLE_T s) {
         const GL_COLOR_T k = rgba(1, 2, 3, 255);
         return x_gl_surface_transp_patblt(s, s, 0, 0, 16, 16, 0, INT32_MAX - 1, 8, 8, 255, 1, &k, nullptr, 0);
     }},
};

// Being outside is no error: the calls return GLR_OK and the picture stays as it was.
TEST_F(GlBlt, SourceAreaEndingPastTheRangeDrawsNothing) {
    for (const FarBlit &b : kFarBlits) {
        HANDLE_T s = surf(16, 16);
        // Each pixel has its own colour, so a copy from a wrong place inside the surface shows up
        // too.
        paint32(s, [](uint32_t x, uint32_t y) { return argb(255, x * 16, y * 16, 0x5A); });
        const std::vector<uint32_t> before = pixels32(s);
        EXPECT_EQ(b.run(s), GLR_OK) << b.name;
        EXPECT_EQ(pixels32(s), before) << b.name;
    }
}

// Segments whose ends lie far outside the clip are cut exactly: the clipped
// line is the one the whole segment would draw on the surface.
TEST_F(GlBlt, FarSegmentsClipToTheirOwnLine) {
    // The diagonal spans 2^32 - 1 in each direction, more than 32 bits signed can hold, so the
    // differences alone call for wider arithmetic. The predicate describes the endless line; the
    // clip is applied in the loop below.
    struct Case {
        const char *name;
        GL_POINT_T a, b;
        std::function<bool(uint32_t, uint32_t)> on;  // the pixels drawn
    } const cases[] = {
        // Passes about 2^30 columns left of the surface.
        {"steep, far left", {8, INT32_MAX}, {INT32_MIN, INT32_MIN + 1}, [](uint32_t, uint32_t) { return false; }},
        {"steep, far right", {8, INT32_MIN}, {INT32_MAX, INT32_MAX - 1}, [](uint32_t, uint32_t) { return false; }},
        {"diagonal", {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, [](uint32_t x, uint32_t y) { return x == y; }},
        {"vertical", {9, INT32_MAX}, {9, INT32_MIN}, [](uint32_t x, uint32_t) { return x == 9; }},
        {"horizontal", {INT32_MAX, 9}, {INT32_MIN, 9}, [](uint32_t, uint32_t y) { return y == 9; }},
    };
    // ink is the pixel value of the line colour c.
    const uint32_t bg = argb(255, 7, 7, 7), ink = argb(255, 200, 10, 20);
    const GL_COLOR_T c = rgba(200, 10, 20, 255);
    for (const Case &k : cases) {
        // A clipped surface larger than the clip: the line stops at the clip.
        // A clip away from the origin makes the cut's products pass 63 bits.
        HANDLE_T s = surf(24, 24, GL_COLORMODE_ARGB8888, clipper(GL_RECT_T{8, 4, 16, 16}));
        paint32(s, [&](uint32_t, uint32_t) { return bg; });
        // A polyline of two points is a single segment.
        const GL_POINT_T pts[2] = {k.a, k.b};
        ASSERT_EQ(x_gl_surface_draw_polyline(s, 2, pts, &c, 1, 0), GLR_OK) << k.name;
        const std::vector<uint32_t> got = pixels32(s);
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 24; ++x) {
                // The clip keeps columns 8 to 15 and rows 4 to 15. Of the diagonal, pixels (8, 8)
                // to (15, 15) remain; of the vertical, x = 9 in rows 4 to 15.
                const bool want = x >= 8 && x < 16 && y >= 4 && y < 16 && k.on(x, y);
                ASSERT_EQ(got[y * 24 + x], want ? ink : bg) << k.name << " at " << x << "," << y;
            }
    }
}

// A filled ellipse walks the rows of the clip and their mirror images only,
// however tall its box: a tiny surface costs a few rows.
TEST_F(GlBlt, FilledEllipseWalksOnlyTheClipsRows) {
    // Boxes up to 2^32 rows tall; walking each of their rows would take far too long for a test
    // and for a drawing call.
    const GL_RECT_T boxes[] = {
        {0, 0, 16, 1 << 21},                     // the clip's mirror rows far below
        {0, 0, 16, INT32_MAX},                   // 2^31 rows
        {0, INT32_MIN, 16, INT32_MAX},           // 2^32 rows around the surface
        {INT32_MIN, -(1 << 20), INT32_MAX, 12},  // the surface at the bottom
    };
    const GL_COLOR_T c = rgba(9, 99, 199, 255);
    for (const GL_RECT_T &b : boxes) {
        HANDLE_T s = surf(16, 16);
        // The counter runs on from call to call, so it is reset before each drawing.
        tvmw::gl::seam::reset_fill_rows();
        ASSERT_EQ(x_gl_surface_draw_ellipse(s, &b, &c, 1, GL_DRAW_FILL, 0), GLR_OK) << b;
        // The bound is 74 rows: twice the surface's 16 rows and their 16 mirror images, plus ten.
        // It depends on the surface and not on the box.
        EXPECT_LE(tvmw::gl::seam::fill_rows(), 4u * 16 + 10) << b;
    }
    // An ellipse inside the surface is filled as before: its middle row spans
    // the box.
    HANDLE_T s = surf(16, 16);
    // The middle row is (2 + 14) / 2 = 8. There the ellipse reaches columns 2 to 13, as the right
    // edge 14 is exclusive, while the corner at (0, 0) stays empty.
    const GL_RECT_T inside = {2, 2, 14, 14};
    ASSERT_EQ(x_gl_surface_draw_ellipse(s, &inside, &c, 1, GL_DRAW_FILL, 0), GLR_OK);
    const std::vector<uint32_t> got = pixels32(s);
    EXPECT_EQ(got[8 * 16 + 2], argb(255, 9, 99, 199));
    EXPECT_EQ(got[8 * 16 + 13], argb(255, 9, 99, 199));
    EXPECT_EQ(got[0], 0u);
}

// Random runs of drawing and blit calls with coordinates and sizes near the
// ends of the 32-bit range (the graphics fuzz target's calls, here from
// seeded bytes): under the sanitizers nothing is read or written outside a
// surface, and nothing outside a surface's clipper changes.
TEST_F(GlBlt, RandomCallsNearTheLimitsKeepToTheClip) {
    // Formats of 4, 1, 2 and 2 bytes per pixel; the random calls get all four surfaces.
    const GL_COLORMODE_T modes[4] = {GL_COLORMODE_ARGB8888, GL_COLORMODE_ARGB_CLUT8, GL_COLORMODE_RGB565,
                                     GL_COLORMODE_ARGB4444};
    // Leaves a border of 4 columns and 3 rows on every side of the 64 x 48 surface, which the
    // calls must not touch.
    const GL_RECT_T clip = {4, 3, 60, 45};
    HANDLE_T s[4];
    std::vector<std::vector<uint8_t>> before(4);
    for (int i = 0; i < 4; ++i) {
        s[i] = surf(64, 48, modes[i], clipper(clip));
        const uint32_t b = modes[i] == GL_COLORMODE_ARGB8888 ? 4 : modes[i] == GL_COLORMODE_ARGB_CLUT8 ? 1 : 2;
        tvmw::test::with_pixels(s[i], [&](uint8_t *p, uint32_t pitch) {
            for (uint32_t y = 0; y < 48; ++y) {
                // Here x counts bytes and not pixels. The pattern changes from byte to byte and,
                // through i, from surface to surface, so a stray copy into the border is likely to
                // show.
                for (uint32_t x = 0; x < 64 * b; ++x) p[y * pitch + x] = static_cast<uint8_t>(x * 7 + y * 3 + i);
                before[i].insert(before[i].end(), p + y * pitch, p + y * pitch + 64 * b);
            }
        });
    }
    // mt19937 gives the same sequence on each platform for the same seed, so a failing run can be
    // repeated.
    constexpr uint32_t kSeed = 20261215;
    std::mt19937 rng(kSeed);
    std::vector<uint8_t> bytes(160);
    // Fewer under an emulator, where a round costs twenty times as much.
    const int rounds = sizeof(TVMW_TEST_RUNNER) > 1 ? 200 : 1000;
    for (int round = 0; round < rounds; ++round) {
        // Keeps the low 8 bits of each draw. A standard distribution could give other bytes with
        // another library.
        for (uint8_t &v : bytes) v = static_cast<uint8_t>(rng());
        tvmw::test::DrawCallReader r{bytes.data(), bytes.size()};
        // The surfaces are not repainted between rounds, so each round draws over the results of
        // the last, and the border is checked once at the end.
        tvmw::test::gl_random_draw_calls(r, s);
    }
    for (int i = 0; i < 4; ++i) {
        // Bytes per pixel found from the saved size: 12,288 / 3,072 = 4 for ARGB8888.
        const uint32_t b = static_cast<uint32_t>(before[i].size() / (64 * 48));
        std::vector<uint8_t> now;
        tvmw::test::with_pixels(s[i], [&](uint8_t *p, uint32_t pitch) {
            for (uint32_t y = 0; y < 48; ++y) now.insert(now.end(), p + y * pitch, p + y * pitch + 64 * b);
        });
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                // Inside the clip anything may have been drawn; only the border is compared.
                if (x >= 4 && x < 60 && y >= 3 && y < 45) continue;
                // Byte offset of the pixel in the packed copy: at x = 2, y = 1 with 2 bytes per
                // pixel it is (64 + 2) * 2 = 132.
                const size_t at = (static_cast<size_t>(y) * 64 + x) * b;
                ASSERT_TRUE(std::equal(now.begin() + at, now.begin() + at + b, before[i].begin() + at))
                    << "mode " << modes[i] << " at " << x << "," << y << " (seed " << kSeed << ")";
            }
    }
}

// A surface blitted or stretched onto itself keeps to its own clipper: the
// source's clip is removed before the destination's is set, not after (on
// one surface that removed the destination's clip as well).
TEST_F(GlBlt, OntoItselfKeepsToTheClipper) {
    // In each case the drawn area reaches past the clip {4, 3, 60, 45}, so a lost clip changes
    // border pixels.
    struct Case {
        const char *name;
        std::function<int32_t(HANDLE_T)> run;
    } const cases[] = {
        {"stretch, grown", [](HANDLE_T s) { return x_gl_surface_stretch_blt(s, s, 47, 19, 120, 36, 0, 0, 64, 48, 0); }},
        {"stretch, source past the surface",
         [](HANDLE_T s) { return x_gl_surface_stretch_blt(s, s, 33, -4, 88, 28, 9, -4, 114, 72, 0); }},
        {"plain, past the clip", [](HANDLE_T s) { return x_gl_surface_blt(s, s, 30, 20, 0, 0, 64, 48, 255, 0); }},
    };
    for (const Case &k : cases) {
        HANDLE_T s = surf(64, 48, GL_COLORMODE_ARGB8888, clipper(GL_RECT_T{4, 3, 60, 45}));
        paint32(s, [](uint32_t x, uint32_t y) { return argb(255, x * 4, y * 5, 1); });
        // The surface is its own source and changes during the call, so the comparison needs a
        // copy made beforehand.
        const std::vector<uint32_t> before = pixels32(s);
        ASSERT_EQ(k.run(s), GLR_OK) << k.name;
        const std::vector<uint32_t> got = pixels32(s);
        int changed_in = 0;
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const bool in = x >= 4 && x < 60 && y >= 3 && y < 45;
                if (!in) {
                    ASSERT_EQ(got[y * 64 + x], before[y * 64 + x]) << k.name << " at " << x << "," << y;
                }
                changed_in += in && got[y * 64 + x] != before[y * 64 + x];
            }
        // Makes sure the call drew at all; otherwise an untouched border would mean nothing.
        EXPECT_GT(changed_in, 0) << k.name;
    }
}

}  // namespace
