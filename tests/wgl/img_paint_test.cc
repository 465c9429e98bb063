// Painting image templates: a column oracle over templates whose every
// column (and row) has its own colour, the Part's worked cases, the single
// painter, tiny templates, the colour-keyed path on a CLUT8 canvas, and the
// reference host's picture of templates against its golden.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo/templates_picture.h"
#include "gl_png.h"

#include "tests/wgl/res_env.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_img.h"

namespace {

using namespace tvmw::test;

// The painters' geometry as the design states it, one axis at a time: for
// each destination position, the source position painted last (-1: none).
struct Piece {
    // Destination positions d0 up to but not including d1 take source positions from src on,
    // starting again at src after each pat positions.
    int d0, d1, src, pat;
};

// Returns the pieces in paint order, so where two overlap the later one wins. near_low says which
// end goes first, whole whether the second end keeps its full tile on a short span; cs and ce
// bound the part to paint. They decide which ends are needed and cut the middle, but an end tile
// is never cut by them.
std::vector<Piece> model_axis(int lo, int hi, int size, bool near_low, bool whole, int cs, int ce) {
    // The tile is a third of the image rounded up: 30 gives 10, 31 gives 11, 1 gives 1. For sizes
    // not divisible by three, three tiles are longer than the image, which is why add() has to
    // clamp.
    const int c = (size + 2) / 3, s = hi - lo;
    std::vector<Piece> v;
    auto add = [&](int d0, int d1, int src, int pat) {
        pat = std::min(pat, size);
        // With size 1 the middle tile would start at source 1, past the only column; the clamp
        // brings it back to 0.
        src = std::max(0, std::min(src, size - pat));  // kept inside the image
        v.push_back({d0, d1, src, pat});
    };
    // An end counts only if the painted range reaches into its tile, and a middle exists only when
    // the span is longer than both end tiles together.
    const bool low_end = cs<lo + c, high_end = hi - c <= ce, middle = s> 2 * c;
    const int w = std::min(s, c);
    // The first end is cropped to a span shorter than a tile and keeps its outer edge: for size 30
    // and span 8, the low end shows columns 0-7 and the high end columns 22-29.
    if (near_low ? low_end : high_end) {
        if (near_low)
            add(lo, lo + w, 0, w);
        else
            add(hi - w, hi, size - w, w);
    }
    // The repeat starts at the clipped start, not at lo + c, so the phase is right only if cs lies
    // a whole number of tiles from lo. The callers round it down for this.
    if (middle && std::max(lo + c, cs) < std::min(hi - c, ce)) add(std::max(lo + c, cs), std::min(hi - c, ce), c, c);
    if (s > c && (near_low ? high_end : low_end)) {
        // A whole second end may cover part of the first. Size 30, span 15, low end first: 0-9 is
        // painted from columns 0-9, then 5-14 from columns 20-29, leaving columns 0-4 of the first
        // tile visible.
        if (whole || middle) {
            if (near_low)
                add(hi - c, hi, size - c, c);
            else
                add(lo, lo + c, 0, c);
        } else if (near_low) {
            // Here the first end stays whole and the second fills only what is left: span 15 puts
            // columns 20-24 on 10-14.
            add(lo + c, hi, 2 * c, s - c);
        } else {
            // The mirror case keeps the part of the low tile next to the middle: span 15 puts
            // columns 5-9 on 0-4, before the whole high tile on 5-14.
            add(lo, hi - c, c - (hi - c - lo), s - c);
        }
    }
    return v;
}

// Flattens the pieces into one source position per canvas position. Writing them in paint order
// reproduces the overlaps, and -1 stays where no piece reaches.
std::vector<int> model_map(int lo, int hi, int size, const std::vector<Piece> &pieces, int span) {
    std::vector<int> m(span, -1);
    for (const Piece &p : pieces)
        for (int d = p.d0; d < p.d1; ++d)
            if (d >= 0 && d < span) m[d] = p.src + (d - p.d0) % p.pat;
    (void)lo;
    (void)hi;
    (void)size;
    return m;
}

// Gives each test a fresh 128 x 128 ARGB canvas with its graphics, and checks that the test has
// freed every handle it made.
class ImgPaintTest : public ::testing::Test {
protected:
    // The count is taken before the canvas and graphics exist, so TearDown must free both before
    // comparing.
    void SetUp() override {
        live_ = handle_lib_live_count();
        surf_ = new_surface(kW, kH, GL_COLORMODE_ARGB8888);
        ASSERT_EQ(x_gl_create_graphics(surf_, nullptr, nullptr, &gc_), GLR_OK);
    }
    void TearDown() override {
        EXPECT_EQ(x_gl_obj_free(gc_), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(surf_), GLR_OK);
        EXPECT_EQ(handle_lib_live_count(), live_) << "handles left by the test";
    }
    // Zero is the "not painted" value the tests compare against, so this runs before each paint
    // that is read back.
    void clear() {
        const GL_COLOR_T zero{};
        ASSERT_EQ(x_gl_surface_fill(surf_, &zero, GL_SYNC), GLR_OK);
    }
    // pix must hold 4-byte pixels in rows of exactly kW, as read from surf_; the copy avoids an
    // unaligned 32-bit read.
    uint32_t at(const std::vector<uint8_t> &pix, int x, int y) const {
        uint32_t v;
        std::memcpy(&v, &pix[(static_cast<size_t>(y) * kW + x) * 4], 4);
        return v;
    }
    static constexpr uint32_t kW = 128, kH = 128;
    HANDLE_T surf_ = NULL_HANDLE, gc_ = NULL_HANDLE;
    uint32_t live_ = 0;
    const WGL_CANVAS_STATUS_T st_ = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
};

// A template type with an image size. In the oracle, type 1 spans the target's width at its own
// height, type 2 the height at its own width, and type 3 both.
struct Shape {
    uint32_t type;
    uint16_t w, h;
};

// Every destination pixel inside the target (and the clip) names the source
// pixel the geometry gives; nothing outside the target changes.
TEST_F(ImgPaintTest, ColumnOracle) {
    // Hundreds of paints read back pixel by pixel: natively only (the 32-bit
    // runs under qemu keep the worked cases below).
    if (sizeof(TVMW_TEST_RUNNER) > 1) GTEST_SKIP() << "under an emulator";
    // 31 and 16 do not divide by three, so their last tile starts before two full tiles; the 2 x 2
    // and 1 x 1 images exercise the clamping.
    const Shape shapes[] = {{1, 30, 3}, {1, 31, 2}, {2, 3, 30}, {3, 15, 15}, {3, 16, 10}, {1, 2, 2}, {3, 1, 1}};
    // For a 30-wide image (tile 10) these are less than one tile, between one and two, just over
    // two with a cut middle, and many tiles.
    const int spans[] = {8, 15, 25, 100};
    for (const Shape &sh : shapes) {
        Src s(sh.w, sh.h, 32, 0x06, cell_rows(sh.w, sh.h, true));
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_wgl_img_tpl_create(sh.type, &s.t, &h), WGLR_OK);
        for (int span : spans)
            for (uint32_t v = 0; v < 8; ++v)
                for (int clip = 0; clip < 2; ++clip) {
                    SCOPED_TRACE(::testing::Message() << "type " << sh.type << " " << sh.w << "x" << sh.h << " span "
                                                      << span << " variant " << v << " clip " << clip);
                    clear();
                    const int L = 3, T = 5;
                    // The axis a type does not stretch must get exactly the image's own size,
                    // since the expectation there is one to one.
                    const int tw = sh.type == 2 ? sh.w : span, th = sh.type == 1 ? sh.h : span;
                    const GL_RECT_T target = {L, T, L + tw, T + th};
                    // A clip that starts inside a tile and ends short of the end.
                    const GL_RECT_T cl = {L + tw / 3 + 1, T + th / 3 + 1, L + tw - 2, T + th - 1};
                    ASSERT_EQ(wgl_img_tpl_paint_ex(h, &target, clip ? &cl : nullptr, gc_, &st_, 1, v), WGLR_OK);
                    // Type 1 takes its first end from bit 1 of the variant, so 0, 1, 4 and 5 start
                    // at the left. The other types use variants 0-3 for low ends first, on both
                    // axes.
                    const bool hv = sh.type == 1 ? (v & 2u) == 0 : v < 4;
                    // Even variants keep the second end whole, odd ones crop it.
                    const bool whole = (v & 1u) == 0;
                    std::vector<int> mx, my;
                    if (sh.type == 2) {
                        mx.assign(kW, -1);
                        for (int x = 0; x < sh.w; ++x) mx[L + x] = x;
                    } else {
                        int cs = L, ce = L + tw;
                        const int c = (sh.w + 2) / 3;
                        // Rounds the clip start down to a tile edge to keep the middle's phase.
                        // For the 15-wide image (tile 5) at span 100 the clip starts at 37, so cs
                        // = 3 + 5 * 6 = 33.
                        if (clip) cs = L + c * ((cl.i4_left - L) / c), ce = cl.i4_right;
                        mx = model_map(L, L + tw, sh.w, model_axis(L, L + tw, sh.w, hv, whole, cs, ce), kW);
                    }
                    if (sh.type == 1) {
                        my.assign(kH, -1);
                        for (int y = 0; y < sh.h; ++y) my[T + y] = y;
                    } else {
                        int cs = T, ce = T + th;
                        const int r = (sh.h + 2) / 3;
                        if (clip) cs = T + r * ((cl.i4_top - T) / r), ce = cl.i4_bottom;
                        my = model_map(T, T + th, sh.h, model_axis(T, T + th, sh.h, v < 4, whole, cs, ce), kH);
                    }
                    const std::vector<uint8_t> pix = surface_bytes(surf_, 4);
                    // Stops after three wrong pixels, so one bad layout does not flood the log.
                    int bad = 0;
                    for (int y = 0; y < static_cast<int>(kH) && bad < 3; ++y)
                        for (int x = 0; x < static_cast<int>(kW) && bad < 3; ++x) {
                            const bool in = x >= L && x < L + tw && y >= T && y < T + th;
                            const bool in_clip =
                                !clip || (x >= cl.i4_left && x < cl.i4_right && y >= cl.i4_top && y < cl.i4_bottom);
                            const uint32_t got = at(pix, x, y);
                            if (!in) {
                                if (got != 0) ++bad, ADD_FAILURE() << "outside the target at " << x << "," << y;
                                continue;
                            }
                            // Target pixels outside the clip are not compared; only those outside
                            // the target must still be zero.
                            if (!in_clip) continue;
                            // The axes are independent: the pixel is the cell where the mapped
                            // column and row meet, or zero if either has no piece.
                            const uint32_t want =
                                mx[x] < 0 || my[y] < 0 ? 0 : cell_color(static_cast<uint32_t>(mx[x]), my[y], true);
                            if (got != want) {
                                ++bad;
                                ADD_FAILURE()
                                    << "at " << x << "," << y << " got " << std::hex << got << " want " << want;
                            }
                        }
                }
        EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
    }
}

// The worked cases: a type-1 template 30 wide (c = 10).
TEST_F(ImgPaintTest, WorkedCases) {
    Src s(30, 1, 32, 0x06, cell_rows(30, 1, false));
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(1, &s.t, &h), WGLR_OK);
    struct Case {
        int span;
        uint32_t variant;
        std::vector<int> cols;  // source column of each destination column
    } cases[] = {
        {25, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
        {15, 0, {0, 1, 2, 3, 4, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
        {15, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23, 24}},
        {8, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {8, 2, {22, 23, 24, 25, 26, 27, 28, 29}},
    };
    // The template is one row high, so row 0 of the canvas holds the whole result.
    for (const Case &c : cases) {
        clear();
        const GL_RECT_T target = {0, 0, c.span, 1};
        ASSERT_EQ(wgl_img_tpl_paint_ex(h, &target, nullptr, gc_, &st_, 1, c.variant), WGLR_OK);
        const std::vector<uint8_t> pix = surface_bytes(surf_, 4);
        for (int x = 0; x < c.span; ++x)
            EXPECT_EQ(at(pix, x, 0), cell_color(c.cols[x], 0, false)) << c.span << "/" << c.variant << " x " << x;
    }
    // 100 wide: eight whole middle tiles over 10-89.
    clear();
    // On a span of more than two tiles the ends cannot overlap and stay whole, so without a clip
    // all variants give one layout and the painter without a variant argument can be checked too.
    const GL_RECT_T wide = {0, 0, 100, 1};
    ASSERT_EQ(wgl_img_tpl_paint(h, &wide, nullptr, gc_, &st_, 0), WGLR_OK);
    const std::vector<uint8_t> pix = surface_bytes(surf_, 4);
    for (int x = 10; x < 90; ++x) EXPECT_EQ(at(pix, x, 0), cell_color(10 + (x - 10) % 10, 0, false)) << x;
    // The last tile is source columns 20-29, so destination 90 shows column 20.
    for (int x = 90; x < 100; ++x) EXPECT_EQ(at(pix, x, 0), cell_color(x - 70, 0, false)) << x;
    // Left equals right, so the clip holds no pixel: the paint must succeed and leave every byte
    // zero.
    const GL_RECT_T empty_clip = {5, 0, 5, 1};
    clear();
    EXPECT_EQ(wgl_img_tpl_paint(h, &wide, &empty_clip, gc_, &st_, 1), WGLR_OK);
    EXPECT_EQ(surface_bytes(surf_, 4), std::vector<uint8_t>(kW * kH * 4, 0));
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

// A type-4 template is painted once from the target's top left, neither scaled nor repeated, and
// cropped where the target is smaller.
TEST_F(ImgPaintTest, SingleImageOnce) {
    Src s(50, 40, 32, 0x06, cell_rows(50, 40, true));
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(4, &s.t, &h), WGLR_OK);
    clear();
    // The target is 30 x 60 for a 50 x 40 image: the width is cropped to columns 0-29, and the
    // rows end at y = 42 although the target goes on to 62.
    const GL_RECT_T target = {2, 3, 32, 63};
    ASSERT_EQ(wgl_img_tpl_paint(h, &target, nullptr, gc_, &st_, 1), WGLR_OK);
    const std::vector<uint8_t> pix = surface_bytes(surf_, 4);
    // The scan runs past the target's right and bottom edges, so a paint spilling over there is
    // caught as well.
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool in = x >= 2 && x < 32 && y >= 3 && y < 43;
            ASSERT_EQ(at(pix, x, y), in ? cell_color(x - 2, y - 3, true) : 0u) << x << "," << y;
        }
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

TEST_F(ImgPaintTest, Refusals) {
    Src s(6, 6, 32, 0x06, cell_rows(6, 6, true));
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(3, &s.t, &h), WGLR_OK);
    const GL_RECT_T target = {0, 0, 10, 10};
    EXPECT_EQ(wgl_img_tpl_paint(NULL_HANDLE, &target, nullptr, gc_, &st_, 1), WGLR_INV_ARG);
    EXPECT_EQ(wgl_img_tpl_paint(h, nullptr, nullptr, gc_, &st_, 1), WGLR_INV_ARG);
    EXPECT_EQ(wgl_img_tpl_paint(h, &target, nullptr, NULL_HANDLE, &st_, 1), WGLR_INV_ARG);
    // A live handle of another type gets a different code from a null one.
    EXPECT_EQ(wgl_img_tpl_paint(surf_, &target, nullptr, gc_, &st_, 1), WGLR_INV_HANDLE);
    Src ptn(6, 6, 32, 0xC6, {4, 0, 0, 0, 1, 0, 0, 0, 0});
    HANDLE_T hp = NULL_HANDLE;
    ASSERT_EQ(wgl_img_tpl_create(4, 0, &ptn.t, &hp), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(hp), WGLR_OK);
}

// On a CLUT8 canvas every piece is a colour-keyed blit, compose flag or not:
// the key index keeps the destination.
TEST_F(ImgPaintTest, KeyedOnClut8) {
    const uint16_t W = 30, H = 2;
    std::vector<uint8_t> idx(static_cast<size_t>(W) * H);
    // Column x gets index x + 1, so 1-30 are in use and 0 is left free for the key.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint8_t>(1 + i % W);
    idx[3] = 0;  // the key
    Src s(W, H, 8, 0x04, idx);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(1, &s.t, &h), WGLR_OK);
    HANDLE_T dst = new_surface(64, 4, GL_COLORMODE_ARGB_CLUT8), gc = NULL_HANDLE;
    ASSERT_EQ(x_gl_create_graphics(dst, nullptr, nullptr, &gc), GLR_OK);
    GL_COLOR_T fill{};
    // The background index lies outside 1-30, so a kept pixel cannot be mistaken for a painted
    // one.
    fill.u3.index = 200;
    ASSERT_EQ(x_gl_surface_fill(dst, &fill, GL_SYNC), GLR_OK);
    const WGL_CANVAS_STATUS_T st = {GL_COLORMODE_ARGB_CLUT8, {0, {0}, {0}, {0}}, NULL_HANDLE};
    const GL_RECT_T target = {0, 0, 45, 2};
    ASSERT_EQ(wgl_img_tpl_paint_ex(h, &target, nullptr, gc, &st, 1, 0), WGLR_OK);
    // Only the first 64 bytes, the top row, are compared below; that is the row where column 3
    // holds the key.
    const std::vector<uint8_t> pix = surface_bytes(dst, 1);
    // The arguments match variant 0: low end first, second end whole. With tile 10 the middle
    // covers 10-34 and the last tile 35-44.
    const std::vector<Piece> pieces = model_axis(0, 45, W, true, true, 0, 45);
    const std::vector<int> m = model_map(0, 45, W, pieces, 64);
    for (int x = 0; x < 64; ++x) {
        // The background stays both beyond the target and under the key. Elsewhere the index is
        // the column plus one: x = 34 maps to column 14, index 15.
        const int want = m[x] < 0 ? 200 : (m[x] == 3 ? 200 : 1 + m[x]);
        EXPECT_EQ(pix[static_cast<size_t>(x)], want) << x;
    }
    EXPECT_EQ(x_gl_obj_free(gc), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(dst), GLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

}  // namespace

// ---- The reference host's picture of templates against its golden ----------

namespace {

// Renders the picture into a temporary directory of its own and compares decoded pixels, not file
// bytes, so a different PNG encoding of the same image still passes.
TEST(ImgPictureTest, TemplatesPictureMatchesItsGolden) {
    // Must be a writable array: mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/tvmw-tpl-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(demo_templates_picture_write(dir, NULL_HANDLE), 0);  // untitled: the golden's size
    const std::string path = std::string(dir) + "/wgl-templates.png";
    const std::string golden = std::string(TVMW_GOLDEN_DIR) + "/wgl-templates.png";
    uint32_t w = 0, h = 0, gw = 0, gh = 0;
    uint8_t *got = nullptr, *want = nullptr;
    ASSERT_EQ(gl_png_read_rgba(path.c_str(), &w, &h, &got), GL_PNG_OK);
    ASSERT_EQ(gl_png_read_rgba(golden.c_str(), &gw, &gh, &want), GL_PNG_OK);
    EXPECT_EQ(w, gw);
    EXPECT_EQ(h, gh);
    // The sizes are compared first, so memcmp runs only when both buffers have the same length.
    const bool same = w == gw && h == gh && std::memcmp(got, want, static_cast<size_t>(w) * h * 4) == 0;
    // This has to come before the cleanup below, which would delete the picture needed to look
    // into a mismatch.
    if (!same) std::rename(path.c_str(), "wgl-templates.actual.png");
    EXPECT_TRUE(same) << "wgl-templates.png differs from its golden: see wgl-templates.actual.png";
    std::free(got);
    std::free(want);
    // The result is ignored, as the file is already gone if it was renamed. It must precede rmdir,
    // which removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
