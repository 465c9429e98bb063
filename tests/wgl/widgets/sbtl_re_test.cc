// test-labels: directfb threads
// test-program: sbtl  (the subtitle widget's family)
// The subtitle rendering engine on surfaces of the headless display:
// set-up and sizes, what a new page invalidates, the conversion tables and
// the scaled drawing, against per-pixel models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/sbtl_env.h"
#include "tests/wgl/widgets/sbtl_models.h"
#include "x_gl_draw.h"
#include "x_wgl_test.h"

namespace {

using namespace tvmw::test;
using namespace tvmw::test::sbtl;

::testing::Environment *const g_env_re = ::testing::AddGlobalTestEnvironment(new SbtlEnv);

TEST(SbtlEngine, InitTable) {
    struct Case {
        GL_COLORMODE_T mode;
        uint32_t opts;
        int32_t r;
    };
    const Case cases[] = {
        {GL_COLORMODE_ARGB_CLUT8, 1, 0},   {GL_COLORMODE_ARGB_CLUT8, 0, -20}, {GL_COLORMODE_ARGB_CLUT8, 3, -20},
        {GL_COLORMODE_ARGB_CLUT8, 5, -20}, {GL_COLORMODE_ARGB8888, 3, -20},   {GL_COLORMODE_ARGB8888, 1, 0},
        {GL_COLORMODE_ARGB8888, 0, 0},     {GL_COLORMODE_ARGB4444, 3, 0},     {GL_COLORMODE_ARGB4444, 7, 0},
        {GL_COLORMODE_ARGB8888, 8, -1},    {GL_COLORMODE_RGB565, 1, -20},
    };
    for (const Case &k : cases) {
        Engine e(k.mode, 720, 576, 1280, 720, k.opts);
        EXPECT_EQ(e.r, k.r) << "mode " << k.mode << " options " << k.opts;
        if (k.r == 0) {
            EXPECT_EQ(wgl_sbtl_re_is_reset(&e.re), 1);
            EXPECT_NE(e.re.h_work, NULL_HANDLE);
        }
    }
    // Every size becomes a divisor somewhere: none may be 0.
    for (int z = 0; z < 4; ++z) {
        WGL_SBTL_RE_T re{};
        const uint32_t v[4] = {z == 0 ? 0u : 720u, z == 1 ? 0u : 576u, z == 2 ? 0u : 1280u, z == 3 ? 0u : 720u};
        EXPECT_EQ(wgl_sbtl_re_init(&re, 1, GL_COLORMODE_ARGB8888, nullptr, v[0], v[1], v[2], v[3]), -1) << z;
    }
    Engine s(GL_COLORMODE_ARGB4444, 720, 576, 1280, 720, 3);
    ASSERT_EQ(s.r, 0);
    EXPECT_EQ(s.re.ui4_work_w, 640u);
    EXPECT_EQ(s.re.ui4_work_h, 48u);
    EXPECT_EQ(s.re.ui4_staging_pitch, 960u);
    EXPECT_EQ(s.re.ui4_src_blk_w, 360u);  // 640 x 720 / 1280
    EXPECT_EQ(s.re.ui4_src_blk_h, 38u);   // 48 x 576 / 720
    EXPECT_EQ(s.re.i4_step_x, 36864);     // 720 / 1280 in 16.16
    EXPECT_EQ(s.re.i4_step_y, 52428);
    Engine h(GL_COLORMODE_ARGB8888, 720, 576, 1280, 720);
    EXPECT_EQ(h.re.ui4_work_w, 512u);
    EXPECT_EQ(h.re.ui4_scaled_work_w, 910u);
    EXPECT_EQ(h.re.ui4_scaled_work_h, 180u);
}

TEST(SbtlEngine, SizesAndReset) {
    Engine e(GL_COLORMODE_ARGB8888, 720, 576, 1280, 720);
    ASSERT_EQ(e.r, 0);
    EXPECT_EQ(wgl_sbtl_re_set_physical_size(&e.re, 1280, 720), 0);  // the same size: nothing
    EXPECT_EQ(wgl_sbtl_re_set_physical_size(&e.re, 0, 720), -1);
    EXPECT_EQ(e.re.ui4_phys_w, 1280u);
    EXPECT_EQ(wgl_sbtl_re_set_physical_size(&e.re, 1920, 1080), 0);
    EXPECT_EQ(e.re.ui4_scaled_work_w, 1365u);
    // The logical size comes with a list marked pending.
    EXPECT_EQ(wgl_sbtl_re_update_cur_size(&e.re, &e.b), 0);
    e.b.ui1_flags |= WGL_SBTL_RGNL_FLAG_SIZE_PENDING;
    EXPECT_EQ(wgl_sbtl_re_update_cur_size(&e.re, &e.b), -1);  // the size it has
    e.b.ui4_logi_w = 1920;
    e.b.ui4_logi_h = 1080;
    EXPECT_EQ(wgl_sbtl_re_update_cur_size(&e.re, &e.b), 0);
    EXPECT_EQ(e.re.ui4_logi_w, 1920u);
    EXPECT_EQ(e.re.i4_step_x, 65536);
    // The foreground page and reset.
    std::mt19937 rng(1);
    Region g(rng, 1, 0, 0, 8, 2, 2);
    ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 5, 1, &g.t), 0);
    ASSERT_EQ(wgl_sbtl_re_set_fg_rgnlst(&e.re, &e.b, (uint64_t{1} << 32) | 5, 77), 0);
    EXPECT_EQ(wgl_sbtl_re_is_reset(&e.re), 0);
    EXPECT_EQ(wgl_sbtl_re_get_fg_page_inst(&e.re), 77u);
    EXPECT_EQ(wgl_sbtl_re_get_fg_pts(&e.re), (uint64_t{1} << 32) | 5);
    WGL_SBTL_RGNL_T *l = nullptr;
    uint64_t pts = 0;
    uintptr_t page = 0;
    EXPECT_EQ(wgl_sbtl_re_get_fg_rgnlst(&e.re, &l, &pts, nullptr), -1);
    EXPECT_EQ(wgl_sbtl_re_get_fg_rgnlst(&e.re, &l, &pts, &page), 0);
    EXPECT_EQ(l, &e.b);
    EXPECT_EQ(wgl_sbtl_re_reset(&e.re), 0);
    EXPECT_EQ(wgl_sbtl_re_is_reset(&e.re), 1);
    EXPECT_EQ(e.b.ui2_count, 0u);
    EXPECT_EQ(wgl_sbtl_re_get_fg_page_inst(&e.re), 0u);
}

TEST(SbtlEngine, InvalidRectangles) {
    std::mt19937 rng(2);
    struct Case {
        const char *what;
        int32_t nx, ny;
        uint32_t nw, nh;
        uint8_t kind;
        uint32_t id;
        std::vector<GL_RECT_T> expect;
    };
    const std::vector<Case> cases = {
        {"same id, size, place, kind 0", 10, 10, 20, 10, 0, 1, {}},
        {"same, kind 1: its visible part", 10, 10, 20, 10, 1, 1, {{14, 11, 20, 13}}},
        {"moved", 40, 10, 20, 10, 0, 1, {{10, 10, 30, 20}, {40, 10, 60, 20}}},
        {"moved down only", 10, 30, 20, 10, 0, 1, {{10, 10, 30, 20}, {10, 30, 30, 40}}},
        {"resized: the whole widget", 10, 10, 21, 10, 0, 1, {{0, 0, 200, 100}}},
        {"another id", 50, 50, 8, 8, 0, 2, {{10, 10, 30, 20}, {50, 50, 58, 58}}},
    };
    for (const Case &k : cases) {
        Engine e(GL_COLORMODE_ARGB8888, 200, 100, 200, 100);
        Region old(rng, 1, 10, 10, 20, 10, 2);
        ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.a, nullptr, 0, 0, &old.t), 0);
        ASSERT_EQ(wgl_sbtl_re_set_fg_rgnlst(&e.re, &e.a, 0, 1), 0);
        Region nw(rng, k.id, k.nx, k.ny, k.nw, k.nh, 2);
        nw.t.ui1_kind = k.kind;
        nw.t.i4_vis_left = 5;  // becomes 4
        nw.t.i4_vis_top = 1;
        nw.t.i4_vis_right = 10;
        nw.t.i4_vis_bottom = 3;
        ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &nw.t), 0);
        ASSERT_EQ(wgl_sbtl_re_find_invalid_rects(&e.re, &e.b, &e.irl), 0);
        EXPECT_EQ(e.invalid(), k.expect) << k.what;
    }
    // An empty page replaces one: its regions' area.
    Engine e(GL_COLORMODE_ARGB8888, 200, 100, 200, 100);
    Region old(rng, 1, 10, 10, 20, 10, 2);
    ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.a, nullptr, 0, 0, &old.t), 0);
    ASSERT_EQ(wgl_sbtl_re_set_fg_rgnlst(&e.re, &e.a, 0, 1), 0);
    e.show();
    EXPECT_EQ(e.invalid(), (std::vector<GL_RECT_T>{{10, 10, 30, 20}}));
}

// Identity scaling: every region drawn pixel for pixel through the tables,
// on every canvas mode and depth; outside the regions nothing changes.
TEST(SbtlEngine, ConversionEqualsModel) {
    std::mt19937 rng(46);
    const GL_COLORMODE_T modes[] = {GL_COLORMODE_ARGB8888, GL_COLORMODE_ARGB4444, GL_COLORMODE_ARGB_CLUT8};
    for (int round = 0; round < loop_count(12); ++round) {
        for (GL_COLORMODE_T m : modes) {
            for (uint32_t depth = 0; depth < 3; ++depth) {
                const uint32_t W = 64 + rng() % 40, H = 20 + rng() % 20;
                Canvas cv(W, H, m);
                const bool shared = m == GL_COLORMODE_ARGB_CLUT8;
                Engine e(m, W, H, W, H, 1, shared);
                ASSERT_EQ(e.r, 0);
                if (shared) {
                    ASSERT_EQ(wgl_sbtl_re_set_palette(&e.re, cv.h_pal), 0);
                }
                Region g(rng, 1, static_cast<int32_t>(rng() % 8), static_cast<int32_t>(rng() % 8), 1 + rng() % 50,
                         1 + rng() % 12, depth);
                ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g.t), 0);
                e.show();
                const GL_RECT_T all{0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)};
                ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &all), 0);
                const std::vector<uint32_t> px = cv.pixels();
                const WGL_SBTL_RGN_NODE_T *n = e.b.pt_first;
                for (uint32_t y = 0; y < H; ++y)
                    for (uint32_t x = 0; x < W; ++x) {
                        const int32_t bx = static_cast<int32_t>(x) - g.t.i4_x, by = static_cast<int32_t>(y) - g.t.i4_y;
                        uint32_t want = cv.fill_value(0x12345678u);
                        if (bx >= 0 && by >= 0 && bx < static_cast<int32_t>(g.t.ui4_width) &&
                            by < static_cast<int32_t>(g.t.ui4_height)) {
                            const uint32_t k = g.index(bx, by);
                            want = model(m, g.clut[k], n->aui1_idx_map[k]);
                        }
                        ASSERT_EQ(px[y * W + x], want)
                            << "mode " << m << " depth " << depth << " at " << x << "," << y << " round " << round;
                    }
            }
        }
    }
}

// 360 x 288 onto 720 x 576 (720 onto 1440 across): every source pixel
// becomes a 2 x 2 block, across the work-surface tiles (512 x 144 source
// pixels each), so the tiles partition the region exactly.
TEST(SbtlEngine, DoubledPixelExactAcrossTiles) {
    std::mt19937 rng(3);
    for (GL_COLORMODE_T m : {GL_COLORMODE_ARGB8888, GL_COLORMODE_ARGB_CLUT8}) {
        Canvas cv(1440, 400, m);
        const bool shared = m == GL_COLORMODE_ARGB_CLUT8;
        Engine e(m, 720, 200, 1440, 400, 1, shared);
        ASSERT_EQ(e.r, 0);
        if (shared) {
            ASSERT_EQ(wgl_sbtl_re_set_palette(&e.re, cv.h_pal), 0);
        }
        Region g(rng, 1, 4, 3, 700, 190, 2);
        ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g.t), 0);
        e.show();
        const GL_RECT_T all{0, 0, 1440, 400};
        ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &all), 0);
        const std::vector<uint32_t> px = cv.pixels();
        const WGL_SBTL_RGN_NODE_T *n = e.b.pt_first;
        EXPECT_EQ(n->t_place, (GL_RECT_T{8, 6, 1408, 386}));
        uint32_t bad = 0;
        for (int32_t y = 6; y < 386; ++y)
            for (int32_t x = 8; x < 1408; ++x) {
                const uint32_t k = g.index(static_cast<uint32_t>(x - 8) / 2, static_cast<uint32_t>(y - 6) / 2);
                if (px[static_cast<size_t>(y) * 1440 + x] != model(m, g.clut[k], n->aui1_idx_map[k])) ++bad;
            }
        EXPECT_EQ(bad, 0u) << "mode " << m;
    }
}

// The draw log of a region's paint, 720 x 576 onto 1280 x 720: one stretch
// blit per work-surface tile, their destinations partitioning D and their
// sources S, row of tiles by row of tiles; every tile but the last of a row
// or column a x b source pixels onto c x e canvas pixels.
TEST(SbtlEngine, TilesPartitionSourceAndDestination) {
    std::mt19937 rng(5);
    Canvas cv(1280, 720, GL_COLORMODE_ARGB8888);
    Engine e(GL_COLORMODE_ARGB8888, 720, 576, 1280, 720);
    ASSERT_EQ(e.r, 0);
    Region g(rng, 1, 10, 20, 700, 400, 2);  // two tiles across, three down
    ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g.t), 0);
    e.show();
    const GL_RECT_T D = e.b.pt_first->t_place;
    ASSERT_EQ(D, (GL_RECT_T{17, 25, 1262, 525}));
    const int32_t a = static_cast<int32_t>(e.re.ui4_work_w), b = static_cast<int32_t>(e.re.ui4_work_h);
    const int32_t c = static_cast<int32_t>(e.re.ui4_scaled_work_w), f = static_cast<int32_t>(e.re.ui4_scaled_work_h);
    ASSERT_EQ(x_wgl_test_draws_start(), 0);
    const GL_RECT_T all{0, 0, 1280, 720};
    ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &all), 0);
    x_wgl_test_draws_stop();
    std::vector<WGL_TEST_DRAW_T> log(WGL_TEST_DRAW_MAX);
    log.resize(std::min<uint32_t>(x_wgl_test_draws_get(log.data(), WGL_TEST_DRAW_MAX), WGL_TEST_DRAW_MAX));
    const uint32_t canvas = x_wgl_test_draws_surface(cv.h_surf), work = x_wgl_test_draws_surface(e.re.h_work);
    std::vector<WGL_TEST_DRAW_T> tiles;
    for (const WGL_TEST_DRAW_T &d : log)
        if (d.ui2_kind == WGL_TEST_DRAW_STRETCH_BLT && d.ui4_target_id == canvas) tiles.push_back(d);
    // S = {0, 0, 700, 400}: 512 + 188 across, 144 + 144 + 112 down.
    ASSERT_EQ(tiles.size(), 6u);
    int32_t sx = 0, sy = 0, dx = D.i4_left, dy = D.i4_top;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const WGL_TEST_DRAW_T &t = tiles[i];
        const bool last_col = i % 2 == 1, last_row = i / 2 == 2;
        const int32_t sw = last_col ? 700 - sx : a, sh = last_row ? 400 - sy : b;
        const int32_t dw = last_col ? D.i4_right - dx : c, dh = last_row ? D.i4_bottom - dy : f;
        EXPECT_EQ(t.ui4_source_id, work) << i;
        EXPECT_EQ(t.t_src, (GL_RECT_T{0, 0, sw, sh})) << "tile " << i << " takes source (" << sx << ", " << sy << ")";
        EXPECT_EQ(t.t_rect, (GL_RECT_T{dx, dy, dx + dw, dy + dh})) << "tile " << i;
        if (last_col) {
            sx = 0;
            dx = D.i4_left;
            sy += sh;
            dy += dh;
        } else {
            sx += sw;
            dx += dw;
        }
    }
    EXPECT_EQ(sy, 400);          // the sources end at S's bottom
    EXPECT_EQ(dy, D.i4_bottom);  // the destinations at D's
}

// The scaled tile (512 x 144 source pixels) is truncated on the canvas
// while the placement is rounded out: a region whose source ends on a tile
// boundary still fills its whole placement, the last tile stretched over
// what is left, and nothing outside it.
TEST(SbtlEngine, SourceEndingOnATileFillsThePlacement) {
    struct Case {
        const char *name;
        uint32_t lw, lh, pw, ph;
        int32_t x, y;
        uint32_t w, h;
    } const cases[] = {
        {"one tile across, HD on 720p", 1920, 1080, 1280, 720, 4, 433, 512, 21},
        {"two tiles across", 1920, 1080, 1280, 720, 4, 100, 1024, 8},
        {"one tile down", 720, 576, 1280, 710, 0, 1, 40, 144},
        {"two tiles down", 720, 576, 1280, 710, 2, 3, 40, 288},
    };
    std::mt19937 rng(13);
    constexpr uint32_t kUntouched = 0x01020304u;  // no opaque colour converts to it
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Engine e(GL_COLORMODE_ARGB8888, k.lw, k.lh, k.pw, k.ph);
        ASSERT_EQ(e.r, 0);
        Region g(rng, 1, k.x, k.y, k.w, k.h, 2);
        for (GL_COLOR_T &c : g.clut) c.a = 0xFF;
        ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g.t), 0);
        e.show();
        const GL_RECT_T P = e.b.pt_first->t_place;
        if (k.lw == 1920 && k.y == 433) {
            EXPECT_EQ(P, (GL_RECT_T{2, 288, 344, 302}));
        }
        const auto cw = static_cast<uint32_t>(P.i4_right + 2), ch = static_cast<uint32_t>(P.i4_bottom + 2);
        Canvas cv(cw, ch, GL_COLORMODE_ARGB8888, kUntouched);
        const GL_RECT_T all{0, 0, static_cast<int32_t>(k.pw), static_cast<int32_t>(k.ph)};
        ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &all), 0);
        const std::vector<uint32_t> px = cv.pixels();
        uint32_t missed = 0, spilled = 0;
        int32_t first_missed = -1;
        for (uint32_t y = 0; y < ch; ++y)
            for (uint32_t x = 0; x < cw; ++x) {
                const bool in = static_cast<int32_t>(x) >= P.i4_left && static_cast<int32_t>(x) < P.i4_right &&
                                static_cast<int32_t>(y) >= P.i4_top && static_cast<int32_t>(y) < P.i4_bottom;
                const bool drawn = px[static_cast<size_t>(y) * cw + x] != kUntouched;
                if (in && !drawn && missed++ == 0) first_missed = static_cast<int32_t>(y * 10000 + x);
                if (!in && drawn) ++spilled;
            }
        EXPECT_EQ(missed, 0u) << "in " << P << ", first at y*10000+x = " << first_missed;
        EXPECT_EQ(spilled, 0u) << "outside " << P;
    }
}

// An update that starts at a bitmap column off a multiple of 4 draws from
// the multiple of 4 to its left: the columns between are drawn too, the one
// before them is not.
TEST(SbtlEngine, UnalignedUpdateDrawsFromTheColumnOfFour) {
    std::mt19937 rng(4);
    Canvas cv(64, 8, GL_COLORMODE_ARGB8888, 0x01020304u);
    Engine e(GL_COLORMODE_ARGB8888, 64, 8, 64, 8);
    Region g(rng, 1, 0, 0, 64, 8, 2);
    for (GL_COLOR_T &c : g.clut) c.a = 0xFF;
    ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g.t), 0);
    e.show();
    const GL_RECT_T upd{6, 0, 20, 8};
    ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &upd), 0);
    const std::vector<uint32_t> px = cv.pixels();
    for (int32_t y = 0; y < 8; ++y) {
        EXPECT_EQ(px[y * 64 + 3], 0x01020304u);
        for (int32_t x = 4; x < 20; ++x)
            EXPECT_EQ(px[y * 64 + x], model(GL_COLORMODE_ARGB8888, g.clut[g.index(x, y)], 0)) << x;
        EXPECT_EQ(px[y * 64 + 20], 0x01020304u);
    }
}

// On a palette canvas the work surface shares the canvas palette, so the
// region's palette indexes reach the canvas as they are: between two
// palettes DirectFB would remap every index by its colour.
TEST(SbtlEngine, PaletteCanvasKeepsIndexes) {
    std::mt19937 rng(5);
    Canvas cv(64, 8, GL_COLORMODE_ARGB_CLUT8, 0);
    Engine e(GL_COLORMODE_ARGB_CLUT8, 32, 4, 64, 8, 1, true);
    ASSERT_EQ(e.r, 0);
    ASSERT_EQ(wgl_sbtl_re_set_palette(&e.re, cv.h_pal), 0);
    Region g(rng, 1, 0, 0, 32, 4, 1);
    for (GL_COLOR_T &c : g.clut) c.a = 0xFF;
    ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g.t), 0);
    e.show();
    const GL_RECT_T all{0, 0, 64, 8};
    ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &all), 0);
    const std::vector<uint32_t> px = cv.pixels();
    const WGL_SBTL_RGN_NODE_T *n = e.b.pt_first;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            EXPECT_EQ(px[y * 64 + x], n->aui1_idx_map[g.index(x / 2, y / 2)]) << x << "," << y;
}

// A list placed for another physical size than the engine's (the page
// being filled while the widget was resized) can map a sliver at the
// region's right edge past the bitmap: the source pixel is moved back
// inside it, never read past the row.
TEST(SbtlEngine, SliverAtTheEdgeStaysInsideTheBitmap) {
    Canvas cv(64, 8, GL_COLORMODE_ARGB8888, 0);
    Engine e(GL_COLORMODE_ARGB8888, 720, 576, 1280, 720);
    ASSERT_EQ(e.r, 0);
    ASSERT_EQ(wgl_sbtl_rgnl_update_physical_size(&e.b, 2560, 1440), 0);
    std::vector<uint8_t> buf = {0x55, 0xFF};  // the region's one byte (index 1 four times), then another's
    std::vector<GL_COLOR_T> clut = {
        {0xFF, {1}, {1}, {1}}, {0xFF, {0x11}, {0x22}, {0x33}}, {0xFF, {2}, {2}, {2}}, {0xFF, {0xEE}, {0xEE}, {0xEE}}};
    WGL_SBTL_RGN_T g{};
    g.ui4_rgn_id = 1;
    g.ui4_width = 4;
    g.ui4_height = 1;
    g.ui4_depth = 0;
    g.pui1_pixels = buf.data();
    g.pt_clut = clut.data();
    ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g), 0);
    EXPECT_EQ(e.b.pt_first->t_place, (GL_RECT_T{0, 0, 15, 3}));
    e.show();
    const GL_RECT_T upd{14, 0, 15, 1};
    ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &upd), 0);
    EXPECT_EQ(cv.pixels()[14], 0xFF112233u);
}

}  // namespace
