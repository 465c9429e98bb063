// Graphics contexts through the public API: translation, clip, colour and
// pen, the handles they hold, and the figures, blits and pattern paints they
// forward to the surface operations.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "tests/graphics/gl_env.h"
#include "x_cl.h"
#include "x_gl_draw.h"

namespace {

using tvmw::test::rgba;

// The two unnamed size arguments are ignored; width and height come from the surface itself, so a
// wrong size at a call can't change the result.
std::vector<uint32_t> pixels32(HANDLE_T h, uint32_t, uint32_t) { return tvmw::test::pixels32(h); }

// The bounding box {left, top, right, bottom} of the pixels that are not 0.
GL_RECT_T ink_box(const std::vector<uint32_t> &v, uint32_t w) {
    // Starts inside out so the first non-zero pixel sets all four edges. With no such pixel it
    // comes back unchanged, and no rectangle a test expects equals it.
    GL_RECT_T b = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == 0) continue;
        // The vector is packed w pixels to a row with no pitch padding, so w must be the surface's
        // real width and not 0. With w = 200, index 10100 is x = 100, y = 50.
        const int32_t x = static_cast<int32_t>(i % w), y = static_cast<int32_t>(i / w);
        // Right and bottom are one past the last pixel, like the rectangles passed to the fills: a
        // last pixel at (109, 59) gives 110 and 60.
        b = {std::min(b.i4_left, x), std::min(b.i4_top, y), std::max(b.i4_right, x + 1), std::max(b.i4_bottom, y + 1)};
    }
    return b;
}

// Handles made through surf() and ctx() are recorded and freed at tear-down, so a test may stop at
// a failed ASSERT without leaving them behind.
class GlGraphicsTest : public tvmw::test::GlTest {
protected:
    void SetUp() override {
        // The pattern cache's semaphore lives as long as the process: made
        // before the handles are counted.
        ASSERT_EQ(x_gl_nhv_cache_flush(), GLR_OK);
        GlTest::SetUp();
    }
    void TearDown() override {
        // Newest first, so a context goes before the surface it was made on. This must finish
        // before the base tear-down, which compares the live count with the one taken in SetUp.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) EXPECT_EQ(x_gl_obj_free(*it), GLR_OK);
        GlTest::TearDown();
    }
    HANDLE_T surf(uint32_t w, uint32_t h) {
        HANDLE_T s = surface(w, h, GL_COLORMODE_ARGB8888);
        made_.push_back(s);
        return s;
    }
    // A null trans or clip creates the context without one. The colour is set to opaque white so
    // that whatever is drawn is non-zero and shows up in ink_box().
    HANDLE_T ctx(HANDLE_T s, const GL_POINT_T *trans = nullptr, const GL_RECT_T *clip = nullptr) {
        HANDLE_T g = NULL_HANDLE;
        EXPECT_EQ(x_gl_create_graphics(s, trans, clip, &g), GLR_OK);
        made_.push_back(g);
        const GL_COLOR_T white = rgba(255, 255, 255, 255);
        EXPECT_EQ(x_gl_set_color(g, &white), GLR_OK);
        return g;
    }
    // In order of creation. A handle that a test frees itself must stay out of this list, or
    // TearDown would free it a second time.
    std::vector<HANDLE_T> made_;
};

TEST_F(GlGraphicsTest, TranslationMovesTheFigures) {
    HANDLE_T s = surf(200, 100);
    const GL_POINT_T t = {100, 50};
    HANDLE_T g = ctx(s, &t);
    const GL_RECT_T r = {0, 0, 10, 10};
    ASSERT_EQ(x_gl_fill_rect(g, &r), GLR_OK);
    // {0, 0, 10, 10} moved by (100, 50). The check relies on a new surface starting with every
    // pixel 0.
    EXPECT_EQ(ink_box(pixels32(s, 200, 100), 200), (GL_RECT_T{100, 50, 110, 60}));
    int32_t x = 0, y = 0;
    ASSERT_EQ(x_gl_get_translation(g, &x, &y), GLR_OK);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    // Replaces the translation rather than adding to it: the line below starts at (3, 4), not at
    // (103, 54).
    ASSERT_EQ(x_gl_translate(g, 3, 4), GLR_OK);
    const GL_POINT_T a = {0, 0}, b = {5, 0};
    ASSERT_EQ(x_gl_draw_line(g, &a, &b), GLR_OK);
    const std::vector<uint32_t> v = pixels32(s, 200, 100);
    // Row 4, columns 3 and 8: both end points of the line are drawn, since 0 + 3 = 3 and 5 + 3 =
    // 8.
    EXPECT_NE(v[4 * 200 + 3], 0u);
    EXPECT_NE(v[4 * 200 + 8], 0u);
    EXPECT_EQ(x_gl_get_translation(g, nullptr, &y), GLR_INV_ARG);
}

TEST_F(GlGraphicsTest, ClipIsInSurfaceCoordinates) {
    HANDLE_T s = surf(200, 100);
    const GL_POINT_T t = {100, 50};
    HANDLE_T g = ctx(s, &t);
    const GL_RECT_T clip = {0, 0, 20, 20};
    // Set while the translation is (100, 50), yet it is read back below as given: neither this
    // translation nor the next one shifts the clip.
    ASSERT_EQ(x_gl_set_clip(g, &clip), GLR_OK);
    ASSERT_EQ(x_gl_translate(g, -50, -50), GLR_OK);
    const GL_RECT_T r = {0, 0, 100, 100};
    // Translated, the rectangle runs from (-50, -50) to (50, 50), so it covers the whole clip and
    // only the clip decides what is painted.
    ASSERT_EQ(x_gl_fill_rect(g, &r), GLR_OK);
    EXPECT_EQ(ink_box(pixels32(s, 200, 100), 200), (GL_RECT_T{0, 0, 20, 20}));
    GL_RECT_T got;
    ASSERT_EQ(x_gl_get_clip(g, &got), GLR_OK);
    EXPECT_EQ(got, clip);
    // Changed, then removed.
    const GL_RECT_T clip2 = {30, 30, 40, 40};
    ASSERT_EQ(x_gl_set_clip(g, &clip2), GLR_OK);
    ASSERT_EQ(x_gl_get_clip(g, &got), GLR_OK);
    EXPECT_EQ(got, clip2);
    ASSERT_EQ(x_gl_set_clip(g, nullptr), GLR_OK);
    ASSERT_EQ(x_gl_get_clip(g, &got), GLR_OK);
    // With no clip set, the whole surface is reported.
    EXPECT_EQ(got, (GL_RECT_T{0, 0, 200, 100}));
    // Removing a clip that is already gone succeeds.
    EXPECT_EQ(x_gl_set_clip(g, nullptr), GLR_OK);
}

// A context's clip changed again and again, as the widget framework does for
// every widget it paints: each new rectangle holds the drawing, and the
// surface keeps the one duplicate of the context's clipper it holds (no
// handle made or left per change).
TEST_F(GlGraphicsTest, ClipChangedPerFigureKeepsOneClipperHandle) {
    HANDLE_T s = surf(64, 64);
    HANDLE_T g = ctx(s);
    const GL_RECT_T first = {0, 0, 8, 8};
    ASSERT_EQ(x_gl_set_clip(g, &first), GLR_OK);
    // Counted after the first clip, so the handles that one needs are already in the base figure
    // and only later changes could move it.
    const uint32_t live = handle_lib_live_count();
    const GL_RECT_T all = {0, 0, 64, 64};
    for (int32_t i = 0; i < 6; ++i) {
        // Each clip is 4 wide and 3 high, 10 further along both axes, so no two overlap and a
        // later fill can't hide an earlier one. The last is {50, 50, 54, 53}.
        const GL_RECT_T clip = {10 * i, 10 * i, 10 * i + 4, 10 * i + 3};
        ASSERT_EQ(x_gl_set_clip(g, &clip), GLR_OK);
        EXPECT_EQ(handle_lib_live_count(), live) << i;
        // The red value differs per step and still fits 8 bits: 40 up to 240.
        const GL_COLOR_T c = rgba(static_cast<uint8_t>(40 * (i + 1)), 0, 0, 255);
        ASSERT_EQ(x_gl_set_color(g, &c), GLR_OK);
        ASSERT_EQ(x_gl_fill_rect(g, &all), GLR_OK);
        GL_RECT_T got;
        ASSERT_EQ(x_gl_get_clip(g, &got), GLR_OK);
        EXPECT_EQ(got, clip) << i;
    }
    // Each fill inside its own clip only.
    const std::vector<uint32_t> v = pixels32(s, 64, 64);
    for (int32_t i = 0; i < 6; ++i) {
        // The mask drops alpha, leaving red in bits 16 to 23: step 0 gives 0x280000.
        EXPECT_EQ(v[static_cast<size_t>(10 * i) * 64 + 10 * i] & 0xFFFFFFu, static_cast<uint32_t>(40 * (i + 1)) << 16)
            << i;
        EXPECT_EQ(v[static_cast<size_t>(10 * i + 3) * 64 + 10 * i], 0u) << "below clip " << i;
        EXPECT_EQ(v[static_cast<size_t>(10 * i) * 64 + 10 * i + 4], 0u) << "right of clip " << i;
    }
    // The union of the six clips, from the first one's corner to the last one's right and bottom
    // edges.
    EXPECT_EQ(ink_box(v, 64), (GL_RECT_T{0, 0, 54, 53}));
}

TEST_F(GlGraphicsTest, ASecondContextWithoutClipRemovesTheSurfacesClipper) {
    HANDLE_T s = surf(720, 576);
    const GL_RECT_T clip = {10, 10, 20, 20};
    HANDLE_T g1 = ctx(s, nullptr, &clip);
    GL_RECT_T got;
    ASSERT_EQ(x_gl_get_clip(g1, &got), GLR_OK);
    EXPECT_EQ(got, clip);
    // Created without a clip on the surface that still has g1's clip in force; the fill through g2
    // has to reach every edge.
    HANDLE_T g2 = ctx(s);
    ASSERT_EQ(x_gl_get_clip(g2, &got), GLR_OK);
    EXPECT_EQ(got, (GL_RECT_T{0, 0, 720, 576}));
    const GL_RECT_T all = {0, 0, 720, 576};
    ASSERT_EQ(x_gl_fill_rect(g2, &all), GLR_OK);
    EXPECT_EQ(ink_box(pixels32(s, 720, 576), 720), all);
}

TEST_F(GlGraphicsTest, FiguresForwardWithColourAndPen) {
    HANDLE_T s = surf(100, 100), ref = surf(100, 100);
    HANDLE_T g = ctx(s);
    GL_COLOR_T c = rgba(10, 20, 30, 255), back;
    ASSERT_EQ(x_gl_set_color(g, &c), GLR_OK);
    ASSERT_EQ(x_gl_get_color(g, &back), GLR_OK);
    EXPECT_EQ(std::memcmp(&c, &back, sizeof c), 0);
    // The same 3 is written as a literal in each surface call below; change them together.
    ASSERT_EQ(x_gl_set_pen_width(g, 3), GLR_OK);
    const GL_RECT_T r = {10, 10, 60, 50};
    const GL_POINT_T pts[3] = {{5, 5}, {90, 20}, {40, 90}};
    // Each context call against the surface call it stands for.
    struct Case {
        // Printed on failure to tell which case broke. The two calls are plain function pointers,
        // so the lambdas can't capture and get all they need as arguments.
        const char *name;
        int32_t (*ctx_call)(HANDLE_T g, const GL_RECT_T &r, const GL_POINT_T *p);
        int32_t (*surf_call)(HANDLE_T s, const GL_RECT_T &r, const GL_POINT_T *p, const GL_COLOR_T &c);
    };
    const Case cases[] = {
        {"draw_rect", [](HANDLE_T g_, const GL_RECT_T &r_, const GL_POINT_T *) { return x_gl_draw_rect(g_, &r_); },
         [](HANDLE_T s_, const GL_RECT_T &r_, const GL_POINT_T *, const GL_COLOR_T &c_) {
             return x_gl_surface_draw_rect(s_, &r_, &c_, 3, GL_DRAW_OUTLINE, 0);
         }},
        {"fill_round_rect without corner",
         [](HANDLE_T g_, const GL_RECT_T &r_, const GL_POINT_T *) { return x_gl_fill_round_rect(g_, &r_, nullptr); },
         [](HANDLE_T s_, const GL_RECT_T &r_, const GL_POINT_T *, const GL_COLOR_T &c_) {
             return x_gl_surface_draw_rect(s_, &r_, &c_, 3, GL_DRAW_FILL, 0);
         }},
        {"draw_round_rect",
         [](HANDLE_T g_, const GL_RECT_T &r_, const GL_POINT_T *) {
             const GL_POINT_T k = {6, 4};
             return x_gl_draw_round_rect(g_, &r_, &k);
         },
         [](HANDLE_T s_, const GL_RECT_T &r_, const GL_POINT_T *, const GL_COLOR_T &c_) {
             // The context takes one corner size, the surface call one per corner, so {6, 4} is
             // repeated four times.
             const GL_ROUND_RECT_RADII_T k = {{{6, 4}, {6, 4}, {6, 4}, {6, 4}}, 0};
             return x_gl_surface_draw_round_rect(s_, &r_, &k, &c_, 3, GL_DRAW_OUTLINE, 0);
         }},
        {"fill_polygon",
         [](HANDLE_T g_, const GL_RECT_T &, const GL_POINT_T *p) { return x_gl_fill_polygon(g_, 3, p); },
         [](HANDLE_T s_, const GL_RECT_T &, const GL_POINT_T *p, const GL_COLOR_T &c_) {
             return x_gl_surface_draw_polygon(s_, 3, p, &c_, 3, GL_DRAW_FILL, 0);
         }},
        {"draw_pie",
         [](HANDLE_T g_, const GL_RECT_T &r_, const GL_POINT_T *) { return x_gl_draw_pie(g_, &r_, 10, 200); },
         [](HANDLE_T s_, const GL_RECT_T &r_, const GL_POINT_T *, const GL_COLOR_T &c_) {
             return x_gl_surface_draw_pie(s_, &r_, 10, 200, &c_, 3, GL_DRAW_OUTLINE, 0);
         }},
        {"fill_ellipse",
         [](HANDLE_T g_, const GL_RECT_T &r_, const GL_POINT_T *) { return x_gl_fill_ellipse(g_, &r_); },
         [](HANDLE_T s_, const GL_RECT_T &r_, const GL_POINT_T *, const GL_COLOR_T &c_) {
             return x_gl_surface_draw_ellipse(s_, &r_, &c_, 3, GL_DRAW_FILL, 0);
         }},
    };
    const GL_COLOR_T zero = rgba(0, 0, 0, 0);
    for (const Case &k : cases) {
        // Both surfaces are wiped before each case, so a figure left from the previous one can't
        // mask or cause a difference.
        ASSERT_EQ(x_gl_surface_fill(s, &zero, 0), GLR_OK);
        ASSERT_EQ(x_gl_surface_fill(ref, &zero, 0), GLR_OK);
        ASSERT_EQ(k.ctx_call(g, r, pts), GLR_OK) << k.name;
        ASSERT_EQ(k.surf_call(ref, r, pts, c), GLR_OK) << k.name;
        EXPECT_EQ(pixels32(s, 100, 100), pixels32(ref, 100, 100)) << k.name;
    }
    const GL_POINT_T two[2] = {{0, 0}, {5, 5}};
    // A polygon needs at least three points.
    EXPECT_EQ(x_gl_draw_polygon(g, 2, two), GLR_INV_ARG);
    EXPECT_EQ(x_gl_fill_polygon(g, 3, nullptr), GLR_INV_ARG);
    // On the set a count whose copy would pass 4 GiB is refused before any
    // allocation (on 64 bits the copy is simply large).
    if (sizeof(size_t) == 4) {
        // pts holds only three points, so the refusal has to come before any of them is read.
        EXPECT_EQ(x_gl_fill_polygon(g, 0x20000000u, pts), GLR_NO_MEMORY);
    }
    EXPECT_EQ(x_gl_fill_rect(g, nullptr), GLR_INV_ARG);
    EXPECT_EQ(x_gl_draw_line(g, nullptr, two), GLR_INV_ARG);
    EXPECT_EQ(x_gl_set_color(g, nullptr), GLR_INV_ARG);
    // A translation past the int range is refused, not wrapped.
    ASSERT_EQ(x_gl_translate(g, INT32_MAX, 0), GLR_OK);
    // The translation itself was accepted; the error appears when a figure uses it, here at 10 +
    // INT32_MAX.
    EXPECT_EQ(x_gl_fill_rect(g, &r), GLR_INV_ARG);
    EXPECT_EQ(x_gl_fill_polygon(g, 3, pts), GLR_INV_ARG);
}

TEST_F(GlGraphicsTest, BlitsGoToTheTranslatedPlace) {
    HANDLE_T s = surf(64, 64), src = surf(8, 8);
    const GL_COLOR_T c = rgba(1, 2, 3, 255);
    ASSERT_EQ(x_gl_surface_fill(src, &c, 0), GLR_OK);
    const GL_POINT_T t = {20, 30};
    HANDLE_T g = ctx(s, &t);
    ASSERT_EQ(x_gl_bitblt(g, src, 1, 2, 0, 0, 8, 8, 255), GLR_OK);
    // 1 + 20 = 21 and 2 + 30 = 32, with the 8 x 8 size kept.
    EXPECT_EQ(ink_box(pixels32(s, 64, 64), 64), (GL_RECT_T{21, 32, 29, 40}));
    // -20 and -30 cancel the translation, so the pattern fills a strip 64 wide and 4 high at the
    // top left corner.
    ASSERT_EQ(x_gl_patblt(g, src, -20, -30, 64, 4, 0, 0, 8, 8, 0), GLR_OK);
    ASSERT_EQ(x_gl_stretch_blt(g, src, 0, 0, 16, 16, 0, 0, 8, 8), GLR_OK);
    // The strip gives the left, top and right edges; the stretched copy at {20, 30, 36, 46} gives
    // the bottom.
    EXPECT_EQ(ink_box(pixels32(s, 64, 64), 64), (GL_RECT_T{0, 0, 64, 46}));
}

TEST_F(GlGraphicsTest, PatternTargetIsTranslatedInPlace) {
    (void)x_cl_zip_init();  // 0 when it is registered already
    HANDLE_T s = surf(32, 32);
    const GL_POINT_T t = {10, 10};
    HANDLE_T g = ctx(s, &t);
    // A 5 x 5 ARGB8888 picture stored uncompressed in a raw deflate stream.
    std::vector<uint8_t> rec = {20, 0, 0, 0, 0, 0, 0, 0};
    // 5 x 5 pixels of 4 bytes, all non-zero so that every one counts as ink.
    std::vector<uint8_t> raw(100, 0xFF);
    const uint16_t len = 100;
    // A stored deflate block: the final-block flag, then the length and its complement, low byte
    // first, here 100, 0, 0x9B, 0xFF. The fixed high bytes hold only for lengths below 256.
    rec.insert(rec.end(), {1, static_cast<uint8_t>(len), 0, static_cast<uint8_t>(~len & 0xFF), 0xFF});
    rec.insert(rec.end(), raw.begin(), raw.end());
    // Bytes following the 8-byte header: 5 + 100 = 105. It has to be set after the inserts, and
    // one byte is enough only up to 255.
    rec[4] = static_cast<uint8_t>(rec.size() - 8);
    GL_RECT_T target = {0, 0, 5, 5};
    const GL_COLOR_T key = rgba(0, 0, 0, 0);
    ASSERT_EQ(x_gl_sw_nhv_pattern_paint(g, GL_COLORMODE_ARGB8888, &key, rec.data(), &target), GLR_OK);
    // The paint writes the translated rectangle back into the caller's variable, which is why
    // target is not const.
    EXPECT_EQ(target, (GL_RECT_T{10, 10, 15, 15}));
    EXPECT_EQ(ink_box(pixels32(s, 32, 32), 32), (GL_RECT_T{10, 10, 15, 15}));
    // Empties the pattern cache so that nothing kept from this paint can count as a leftover in
    // TearDown.
    EXPECT_EQ(x_gl_nhv_cache_flush(), GLR_OK);
}

TEST_F(GlGraphicsTest, HandlesComeBackAfterCreateChangeFreeLoops) {
    HANDLE_T a = surf(16, 16), b = surf(16, 16);
    const uint32_t start = handle_lib_live_count();
    const GL_RECT_T clip = {0, 0, 8, 8};
    for (int i = 0; i < 50; ++i) {
        HANDLE_T g = NULL_HANDLE;
        // Odd rounds start with a clip and even ones without, so both ways of creating a context
        // go through the surface changes.
        ASSERT_EQ(x_gl_create_graphics(a, nullptr, i % 2 ? &clip : nullptr, &g), GLR_OK);
        ASSERT_EQ(x_gl_change_surface(g, b), GLR_OK);
        ASSERT_EQ(x_gl_change_surface(g, a), GLR_OK);
        ASSERT_EQ(x_gl_set_clip(g, &clip), GLR_OK);
        // Freed here and never put in made_, because the count is compared inside the test.
        ASSERT_EQ(x_gl_obj_free(g), GLR_OK);
    }
    // The surface keeps its own handle of the clipper it was given last.
    ASSERT_EQ(x_gl_surface_set_clipper(a, NULL_HANDLE), GLR_OK);
    EXPECT_EQ(handle_lib_live_count(), start);
    // The caller's own handles live on after the contexts.
    GL_SURF_INFO_T info;
    EXPECT_EQ(x_gl_surface_get_info(a, &info), GLR_OK);
    EXPECT_EQ(x_gl_surface_get_info(b, &info), GLR_OK);
    // The context draws on the surface it was changed to.
    HANDLE_T g = ctx(a);
    ASSERT_EQ(x_gl_change_surface(g, b), GLR_OK);
    const GL_RECT_T r = {0, 0, 2, 2};
    ASSERT_EQ(x_gl_fill_rect(g, &r), GLR_OK);
    EXPECT_EQ(ink_box(pixels32(b, 16, 16), 16), r);
    // A null handle on either side is reported as a bad argument here, whereas x_gl_get_clip()
    // below answers GLR_INV_HANDLE for a null context.
    EXPECT_EQ(x_gl_change_surface(g, NULL_HANDLE), GLR_INV_ARG);
    EXPECT_EQ(x_gl_change_surface(NULL_HANDLE, b), GLR_INV_ARG);
}

TEST_F(GlGraphicsTest, BadHandles) {
    HANDLE_T s = surf(8, 8);
    HANDLE_T g = NULL_HANDLE;
    // An unknown surface handle gives GLR_HANDLE_FAIL and leaves g null; an unknown context
    // handle, as in the last check, gives GLR_INV_HANDLE.
    EXPECT_EQ(x_gl_create_graphics(0x7777, nullptr, nullptr, &g), GLR_HANDLE_FAIL);
    EXPECT_EQ(g, NULL_HANDLE);
    EXPECT_EQ(x_gl_create_graphics(s, nullptr, nullptr, nullptr), GLR_INV_ARG);
    // A live handle of the wrong type: s is a surface, not a context.
    EXPECT_EQ(x_gl_translate(s, 1, 1), GLR_INV_HANDLE);
    GL_RECT_T r;
    EXPECT_EQ(x_gl_get_clip(NULL_HANDLE, &r), GLR_INV_HANDLE);
    EXPECT_EQ(x_gl_set_pen_width(0x7777, 2), GLR_INV_HANDLE);
}

}  // namespace
