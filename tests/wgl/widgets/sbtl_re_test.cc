// test-labels: directfb threads
// test-program: sbtl  (the subtitle widget's family)
// The subtitle rendering engine on surfaces of the headless display:
// set-up and sizes, what a new page invalidates, the conversion tables and
// the scaled drawing, against per-pixel models.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/gl_obj.h"
#include "support/loop_count.h"
#include "tests/wgl/widgets/sbtl_env.h"
#include "x_gl_draw.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_env_re = ::testing::AddGlobalTestEnvironment(new SbtlEnv);

uint32_t bpp_of(GL_COLORMODE_T m) { return m == GL_COLORMODE_ARGB8888 ? 4 : m == GL_COLORMODE_ARGB4444 ? 2 : 1; }

// A surface with a graphics context over it, filled with one value.
struct Canvas {
    HANDLE_T h_surf = NULL_HANDLE, h_gc = NULL_HANDLE, h_pal = NULL_HANDLE;
    uint32_t w, h;
    GL_COLORMODE_T mode;
    Canvas(uint32_t w_, uint32_t h_, GL_COLORMODE_T m, uint32_t fill = 0x12345678u) : w(w_), h(h_), mode(m) {
        if (m == GL_COLORMODE_ARGB_CLUT8) {
            std::vector<GL_COLOR_T> e(256);
            for (uint32_t i = 0; i < 256; ++i)
                e[i] = GL_COLOR_T{
                    0xFF, {static_cast<uint8_t>(i)}, {static_cast<uint8_t>(255 - i)}, {static_cast<uint8_t>(i * 7)}};
            EXPECT_EQ(x_gl_palette_create(m, 256, e.data(), &h_pal), GLR_OK);
        }
        GL_SURFACE_DESC_T d{w, h, m, NULL_HANDLE, NULL_HANDLE};
        EXPECT_EQ(x_gl_surface_create(&d, &h_surf), GLR_OK);
        if (h_pal != NULL_HANDLE) {  // the surface keeps a handle of its own
            EXPECT_EQ(x_gl_surface_set_palette(h_surf, tvmw::gl::gl_palette_duplicate_handle(h_pal)), GLR_OK);
        }
        EXPECT_EQ(x_gl_create_graphics(h_surf, nullptr, nullptr, &h_gc), GLR_OK);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) set(x, y, fill);
    }
    ~Canvas() {
        (void)x_gl_obj_free(h_gc);
        (void)x_gl_obj_free(h_surf);
        if (h_pal != NULL_HANDLE) (void)x_gl_obj_free(h_pal);
    }
    template <typename F>
    void with_bits(F f) {
        GL_LOCK_INFO_T li{};
        ASSERT_EQ(x_gl_surface_lock(h_surf, nullptr, 0, &li), GLR_OK);
        f(static_cast<uint8_t *>(li.at_subplane[0].pv_bits), li.at_subplane[0].ui4_pitch);
        ASSERT_EQ(x_gl_surface_unlock(h_surf, nullptr), GLR_OK);
    }
    void set(uint32_t x, uint32_t y, uint32_t v) {
        with_bits([&](uint8_t *p, uint32_t pitch) {
            for (uint32_t i = 0; i < bpp_of(mode); ++i)
                p[y * pitch + x * bpp_of(mode) + i] = static_cast<uint8_t>(v >> (8 * i));
        });
    }
    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> v(static_cast<size_t>(w) * h);
        with_bits([&](uint8_t *p, uint32_t pitch) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    uint32_t a = 0;
                    for (uint32_t i = 0; i < bpp_of(mode); ++i)
                        a |= static_cast<uint32_t>(p[y * pitch + x * bpp_of(mode) + i]) << (8 * i);
                    v[y * w + x] = a;
                }
        });
        return v;
    }
    uint32_t fill_value(uint32_t fill) const {
        return bpp_of(mode) == 4 ? fill : fill & ((1u << (8 * bpp_of(mode))) - 1);
    }
};

// A region from a model: random pixels of a depth, a colour table of opaque
// and transparent entries, an exact-size buffer.
struct Region {
    WGL_SBTL_RGN_T t{};
    std::vector<uint8_t> px;
    std::vector<GL_COLOR_T> clut;
    Region(std::mt19937 &rng, uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t depth) {
        t.ui4_rgn_id = id;
        t.i4_x = x;
        t.i4_y = y;
        t.ui4_width = w;
        t.ui4_height = h;
        t.ui4_depth = depth;
        const uint32_t pitch = depth == 0 ? (w + 3) / 4 : depth == 1 ? (w + 1) / 2 : w;
        px.resize(static_cast<size_t>(pitch) * h);
        for (uint8_t &b : px) b = static_cast<uint8_t>(rng());
        clut.resize(depth == 0 ? 4 : depth == 1 ? 16 : 256);
        for (GL_COLOR_T &c : clut) {
            const uint32_t v = rng();
            c = GL_COLOR_T{static_cast<uint8_t>(v % 3 == 0 ? 0 : 0xFF),
                           {static_cast<uint8_t>(v >> 8)},
                           {static_cast<uint8_t>(v >> 16)},
                           {static_cast<uint8_t>(v >> 24)}};
        }
        t.pui1_pixels = px.data();
        t.pt_clut = clut.data();
    }
    uint32_t index(uint32_t x, uint32_t y) const {
        const uint32_t pitch = t.ui4_depth == 0   ? (t.ui4_width + 3) / 4
                               : t.ui4_depth == 1 ? (t.ui4_width + 1) / 2
                                                  : t.ui4_width;
        const uint8_t b = px[static_cast<size_t>(y) * pitch + (t.ui4_depth == 0   ? x / 4
                                                               : t.ui4_depth == 1 ? x / 2
                                                                                  : x)];
        if (t.ui4_depth == 0) return (b >> (6 - 2 * (x % 4))) & 3;
        if (t.ui4_depth == 1) return (b >> (4 - 4 * (x % 2))) & 15;
        return b;
    }
};

// The model of one converted pixel.
uint32_t model(GL_COLORMODE_T m, const GL_COLOR_T &c, uint8_t ui1_idx) {
    if (m == GL_COLORMODE_ARGB_CLUT8) return ui1_idx;
    if (c.a == 0) return 0;
    if (m == GL_COLORMODE_ARGB4444) return (c.a >> 4) << 12 | (c.u1.r >> 4) << 8 | (c.u2.g >> 4) << 4 | (c.u3.b >> 4);
    return static_cast<uint32_t>(c.a) << 24 | c.u1.r << 16 | c.u2.g << 8 | c.u3.b;
}

// An engine over two region lists and an invalid-rectangle list.
struct Engine {
    WGL_SBTL_RGNL_T a{}, b{};
    WGL_SBTL_IRL_T irl{};
    WGL_SBTL_RE_T re{};
    int32_t r;
    Engine(GL_COLORMODE_T m, uint32_t lw, uint32_t lh, uint32_t pw, uint32_t ph, uint32_t opts = 1,
           bool shared = false) {
        EXPECT_EQ(wgl_sbtl_rgnl_init(&a, shared, 16, lw, lh, pw, ph), 0);
        EXPECT_EQ(wgl_sbtl_rgnl_init(&b, shared, 16, lw, lh, pw, ph), 0);
        GL_RECT_T bound{0, 0, static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
        EXPECT_EQ(wgl_sbtl_irl_init(&irl, &bound), 0);
        r = wgl_sbtl_re_init(&re, opts, m, &a, lw, lh, pw, ph);
    }
    ~Engine() {
        (void)wgl_sbtl_re_deinit(&re);
        (void)wgl_sbtl_irl_deinit(&irl);
        (void)wgl_sbtl_rgnl_deinit(&a);
        (void)wgl_sbtl_rgnl_deinit(&b);
    }
    // Shows list b's page: b becomes the foreground.
    void show(uintptr_t page = 1) {
        ASSERT_EQ(wgl_sbtl_re_find_invalid_rects(&re, &b, &irl), 0);
        ASSERT_EQ(wgl_sbtl_re_set_fg_rgnlst(&re, &b, 0, page), 0);
    }
    std::vector<GL_RECT_T> invalid() {
        std::vector<GL_RECT_T> v;
        EXPECT_EQ(wgl_sbtl_irl_start_get_rect(&irl), 0);
        GL_RECT_T g;
        while (wgl_sbtl_irl_get_next_rect(&irl, &g) == 1) v.push_back(g);
        return v;
    }
};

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
