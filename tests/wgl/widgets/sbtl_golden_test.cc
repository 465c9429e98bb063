// test-labels: directfb threads
// test-program: sbtl  (the subtitle widget's family)
// The reference pages as pictures: a 720 x 576 page on a 1280 x 720 canvas
// with 2-, 4- and 8-bit regions and one of kind 1; the next page moving one
// region, repainted only where the engine says (and a copy outlining those
// rectangles); the page on a palette canvas with the shared palette; and on
// ARGB4444 through the software bilinear route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wgl/widgets/sbtl_env.h"
#include "tests/wgl/widgets/sbtl_models.h"
#include "x_gl_draw.h"
#include "x_wgl_test.h"
#include "support/sanitizers.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_env_golden = ::testing::AddGlobalTestEnvironment(new SbtlEnv);

// A region of the reference page: a pattern of bands and checks over its
// colour table, so that scaling and conversion show in the picture.
struct RefRegion {
    WGL_SBTL_RGN_T t{};
    std::vector<uint8_t> px;
    std::vector<GL_COLOR_T> clut;
    RefRegion(uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t depth, uint32_t hue) {
        const uint32_t n = depth == 0 ? 4 : depth == 1 ? 16 : 256;
        clut.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = i * 255 / (n - 1);
            clut[i] = GL_COLOR_T{static_cast<uint8_t>(i == 0 ? 0 : 0xFF),
                                 {static_cast<uint8_t>((hue & 1) ? v : 255 - v)},
                                 {static_cast<uint8_t>((hue & 2) ? v : 64)},
                                 {static_cast<uint8_t>((hue & 4) ? v : 255 - v / 2)}};
        }
        const uint32_t ppb = depth == 0 ? 4 : depth == 1 ? 2 : 1, bits = 8 / ppb;
        const uint32_t pitch = (w + ppb - 1) / ppb;
        px.assign(static_cast<size_t>(pitch) * h, 0);
        for (uint32_t yy = 0; yy < h; ++yy)
            for (uint32_t xx = 0; xx < w; ++xx) {
                uint32_t k = ((xx / 6) + (yy / 5) + ((xx / 3 + yy / 3) % 2) * (n / 2)) % n;
                if (yy < 2 || yy + 2 >= h) k = n - 1;  // an edge to see
                px[yy * pitch + xx / ppb] |= static_cast<uint8_t>(k << (8 - bits * (xx % ppb + 1)));
            }
        t.ui4_rgn_id = id;
        t.i4_x = x;
        t.i4_y = y;
        t.ui4_width = w;
        t.ui4_height = h;
        t.ui4_depth = depth;
        t.pui1_pixels = px.data();
        t.pt_clut = clut.data();
    }
};

struct RefPage {
    std::vector<RefRegion> r;
    explicit RefPage(int32_t move = 0) {
        r.reserve(4);
        r.emplace_back(1, 40, 380, 160, 40, 0, 1);
        r.emplace_back(2, 230 + move, 380 - move / 4, 200, 40, 1, 2);
        r.emplace_back(3, 460, 370, 220, 60, 2, 5);
        r.emplace_back(4, 60, 460, 300, 50, 2, 6);
        r[3].t.ui1_kind = 1;
        r[3].t.i4_vis_left = 21;
        r[3].t.i4_vis_top = 10;
        r[3].t.i4_vis_right = 260;
        r[3].t.i4_vis_bottom = 40;
    }
    void append(WGL_SBTL_RGNL_T *l) {
        for (RefRegion &g : r) ASSERT_EQ(wgl_sbtl_rgnl_append_region(l, nullptr, 0, 0, &g.t), 0);
    }
};

std::string golden(const char *name) { return std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png"; }

const GL_RECT_T kAll{0, 0, 1280, 720};

// The pictures say nothing about threads; under ThreadSanitizer their
// software drawing costs seconds each.
#if defined(TVMW_TEST_TSAN)
#define SBTL_PICTURES_ONLY_WITHOUT_TSAN() GTEST_SKIP() << "pictures: not a thread test"
#else
#define SBTL_PICTURES_ONLY_WITHOUT_TSAN() (void)0
#endif

TEST(SbtlGolden, PageAndSwap) {
    SBTL_PICTURES_ONLY_WITHOUT_TSAN();
    sbtl::Canvas cv(1280, 720, GL_COLORMODE_ARGB8888, 0xFF202830u);
    sbtl::Engine e(GL_COLORMODE_ARGB8888, 720, 576, 1280, 720);
    ASSERT_EQ(e.r, 0);
    RefPage p1;
    p1.append(&e.b);
    e.show(1);
    ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &kAll), 0);
    EXPECT_EQ(x_wgl_test_golden(cv.h_surf, golden("sbtl-page-1").c_str(), "sbtl-page-1"), 0);
    // The next page moves region 2: its old and new place are repainted (one
    // rectangle, they overlap), the kind-1 region's visible part too.
    RefPage p2(80);
    p2.append(&e.a);
    ASSERT_EQ(wgl_sbtl_re_find_invalid_rects(&e.re, &e.a, &e.irl), 0);
    ASSERT_EQ(wgl_sbtl_re_set_fg_rgnlst(&e.re, &e.a, 0, 2), 0);
    ASSERT_EQ(wgl_sbtl_irl_start_get_rect(&e.irl), 0);
    std::vector<GL_RECT_T> rects;
    GL_RECT_T rc;
    while (wgl_sbtl_irl_get_next_rect(&e.irl, &rc) == 1) rects.push_back(rc);
    EXPECT_EQ(rects.size(), 2u);  // the old and new place of region 2 overlap: one
    const GL_COLOR_T bg = x_wgl_test_color(0xFF202830u);
    for (const GL_RECT_T &u : rects) {
        ASSERT_EQ(x_gl_set_color(cv.h_gc, &bg), GLR_OK);
        ASSERT_EQ(x_gl_fill_rect(cv.h_gc, &u), GLR_OK);  // what the framework does before the paint
        ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &u), 0);
    }
    EXPECT_EQ(x_wgl_test_golden(cv.h_surf, golden("sbtl-page-2").c_str(), "sbtl-page-2"), 0);
    const GL_COLOR_T red = x_wgl_test_color(0xFFFF0000u);
    ASSERT_EQ(x_gl_set_color(cv.h_gc, &red), GLR_OK);
    for (const GL_RECT_T &u : rects) ASSERT_EQ(x_gl_draw_rect(cv.h_gc, &u), GLR_OK);
    EXPECT_EQ(x_wgl_test_golden(cv.h_surf, golden("sbtl-page-2-rects").c_str(), "sbtl-page-2-rects"), 0);
}

// The palette canvas: the page's colours go into the 64 shared entries
// from index 16, its pixels are their indexes.
TEST(SbtlGolden, PaletteCanvas) {
    SBTL_PICTURES_ONLY_WITHOUT_TSAN();
    sbtl::Canvas cv(1280, 720, GL_COLORMODE_ARGB_CLUT8, 0);
    std::vector<GL_COLOR_T> base(256, GL_COLOR_T{0xFF, {0x20}, {0x28}, {0x30}});
    ASSERT_EQ(x_gl_palette_set_entries(cv.h_pal, 0, 256, base.data()), GLR_OK);
    sbtl::Engine e(GL_COLORMODE_ARGB_CLUT8, 720, 576, 1280, 720, 1, true);
    ASSERT_EQ(e.r, 0);
    ASSERT_EQ(wgl_sbtl_re_set_palette(&e.re, cv.h_pal), 0);
    RefPage p1;
    p1.append(&e.b);
    const GL_COLOR_T *share = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(wgl_sbtl_rgnl_get_share_colors(&e.b, &share, &count), 0);
    EXPECT_EQ(count, 64u);  // more than 64 distinct: the rest stand on the last
    ASSERT_EQ(x_gl_palette_set_entries(cv.h_pal, 16, count, share), GLR_OK);
    e.show(1);
    ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &kAll), 0);
    EXPECT_EQ(x_wgl_test_golden_pal(cv.h_surf, cv.h_pal, golden("sbtl-clut8").c_str(), "sbtl-clut8"), 0);
}

TEST(SbtlGolden, SoftwareBilinear4444) {
    SBTL_PICTURES_ONLY_WITHOUT_TSAN();
    sbtl::Canvas cv(1280, 720, GL_COLORMODE_ARGB4444, 0xF234u);
    sbtl::Engine e(GL_COLORMODE_ARGB4444, 720, 576, 1280, 720, 3);
    ASSERT_EQ(e.r, 0);
    RefPage p1;
    p1.append(&e.b);
    e.show(1);
    ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &kAll), 0);
    EXPECT_EQ(x_wgl_test_golden(cv.h_surf, golden("sbtl-4444-sw").c_str(), "sbtl-4444-sw"), 0);
}

}  // namespace
