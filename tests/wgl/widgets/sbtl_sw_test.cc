// test-labels: directfb threads
// test-program: sbtl  (the subtitle widget's family)
// The software bilinear ARGB4444 stretch against a per-pixel model, and the
// engine's software, unscaled and cache routes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/sbtl_env.h"
#include "tests/wgl/widgets/sbtl_models.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_env_sw = ::testing::AddGlobalTestEnvironment(new SbtlEnv);

uint16_t lerp_model(uint16_t a, uint16_t b, uint32_t w) {
    uint16_t out = 0;
    for (int sh = 0; sh < 16; sh += 4) {
        const int64_t ca = (a >> sh) & 0xF, cb = (b >> sh) & 0xF;
        int64_t d = (cb - ca) * static_cast<int64_t>(w);
        int64_t q = d >= 0 ? d / 65536 : -((-d + 65535) / 65536);  // floor
        out = static_cast<uint16_t>(out | (ca + q) << sh);
    }
    return out;
}

// Destination pixel (j, i) as the stretch defines it, computed on its own.
std::vector<uint16_t> bilinear_model(const std::vector<uint16_t> &src, uint32_t sw, uint32_t sh, uint32_t dw,
                                     uint32_t dh, uint32_t stx, uint32_t sty) {
    std::vector<uint16_t> d(static_cast<size_t>(dw) * dh);
    auto S = [&](uint64_t x, uint64_t y) { return src[y * sw + x]; };
    for (uint32_t i = 0; i < dh; ++i) {
        const uint64_t y = static_cast<uint64_t>(i) * sty;
        const bool interpolated = sh >= 2 && (y >> 16) + 1 < sh;
        // Interpolated rows run while the row below the pair exists, from
        // the top: a row after a bottom-filled one is bottom-filled too.
        bool all_before = interpolated;
        for (uint32_t k = 0; k < i && all_before; ++k) all_before = ((static_cast<uint64_t>(k) * sty) >> 16) + 1 < sh;
        for (uint32_t j = 0; j < dw; ++j) {
            uint16_t v;
            if (all_before) {
                const uint64_t r0 = y >> 16;
                const auto fy = static_cast<uint32_t>(y & 0xFFFF);
                auto V = [&](uint64_t k) { return lerp_model(S(k, r0), S(k, r0 + 1), fy); };
                if (sw == 1) {
                    v = V(0);
                } else {
                    uint32_t last = 0;  // the last pixel computed by its own position
                    for (uint32_t k = 1; k <= j; ++k) {
                        if (((static_cast<uint64_t>(k) * stx) >> 16) + 1 >= sw) break;
                        last = k;
                    }
                    const uint64_t x = static_cast<uint64_t>(last) * stx;
                    v = last == j ? lerp_model(V(x >> 16), V((x >> 16) + 1), static_cast<uint32_t>(x & 0xFFFF))
                                  : V((x >> 16) + 1);
                }
            } else {
                const uint64_t x = static_cast<uint64_t>(j) * stx, k = x >> 16;
                v = k + 1 < sw ? lerp_model(S(k, sh - 1), S(k + 1, sh - 1), static_cast<uint32_t>(x & 0xFFFF))
                               : S(std::min<uint64_t>(k, sw - 1), sh - 1);
            }
            d[static_cast<size_t>(i) * dw + j] = v;
        }
    }
    return d;
}

std::vector<uint16_t> stretch(const std::vector<uint16_t> &src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
                              uint32_t stx, uint32_t sty, int32_t *pr = nullptr) {
    std::vector<uint16_t> d(static_cast<size_t>(dw) * dh + 1, 0xABCD);  // one guard pixel after the rows
    int32_t r =
        wgl_sbtl_re_stretch_blt_sw_bilinear_argb4444(d.data(), dw * 2, dw, dh, src.data(), sw * 2, sw, sh, stx, sty);
    if (pr != nullptr) *pr = r;
    EXPECT_EQ(d.back(), 0xABCD) << "written past the destination";
    d.pop_back();
    return d;
}

TEST(SbtlBilinear, Cases) {
    EXPECT_EQ(stretch({0x1234}, 1, 1, 8, 8, 8192, 8192), std::vector<uint16_t>(64, 0x1234));
    EXPECT_EQ(stretch({0xF000, 0x0000}, 2, 1, 4, 1, 32768, 32768),
              (std::vector<uint16_t>{0xF000, 0x7000, 0x0000, 0x0000}));
    const std::vector<uint16_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(stretch(src, 4, 3, 4, 3, 65536, 65536), src);  // copies
    EXPECT_EQ(lerp_model(0xF, 0x0, 1), 0xE);                 // a falling channel lowers by at least 1
    EXPECT_EQ(stretch({0x000F, 0x0000}, 2, 1, 2, 1, 1, 1)[1], 0x000E);
    // Zero sizes: -1 and nothing written.
    const uint32_t sizes[][4] = {{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}};
    for (const auto &z : sizes) {
        uint16_t d[4] = {7, 7, 7, 7};
        const uint16_t s[4] = {1, 2, 3, 4};
        EXPECT_EQ(wgl_sbtl_re_stretch_blt_sw_bilinear_argb4444(d, 4, z[0], z[1], s, 4, z[2], z[3], 65536, 65536), -1);
        EXPECT_EQ(d[0], 7);
    }
}

// A step that outruns the source onto a wider destination: the rows past
// the last source row take its last column, not the pixels after the row.
TEST(SbtlBilinear, StepPastTheSourceTakesTheLastColumn) {
    const std::vector<uint16_t> src = {0x1111, 0x2222, 0x3333};
    EXPECT_EQ(stretch(src, 3, 1, 6, 2, 65536, 65536),
              (std::vector<uint16_t>{0x1111, 0x2222, 0x3333, 0x3333, 0x3333, 0x3333, 0x1111, 0x2222, 0x3333, 0x3333,
                                     0x3333, 0x3333}));
    // Positions past 32 bits (j x step) still land on the last column.
    std::vector<uint16_t> d = stretch({0x1111, 0x4444}, 2, 1, 70000, 1, 0x10000000u, 65536);
    EXPECT_EQ(d[0], 0x1111);
    EXPECT_EQ(d[16], 0x4444);
    EXPECT_EQ(d[69999], 0x4444);
}

TEST(SbtlBilinear, EqualsModel) {
    std::mt19937 rng(126);
    for (int round = 0; round < loop_count(400); ++round) {
        const uint32_t sw = 1 + rng() % 12, sh = 1 + rng() % 8, dw = 1 + rng() % 40, dh = 1 + rng() % 20;
        const uint32_t stx = 1 + rng() % (3 * 65536), sty = 1 + rng() % (3 * 65536);
        std::vector<uint16_t> src(static_cast<size_t>(sw) * sh);
        for (uint16_t &p : src) p = static_cast<uint16_t>(rng());
        int32_t r = 1;
        ASSERT_EQ(stretch(src, sw, sh, dw, dh, stx, sty, &r), bilinear_model(src, sw, sh, dw, dh, stx, sty))
            << sw << "x" << sh << " -> " << dw << "x" << dh << " steps " << stx << ", " << sty;
        EXPECT_EQ(r, 0);
        EXPECT_EQ(stretch(src, sw, sh, dw, dh, stx, sty)[0], src[0]);  // (0, 0) is the source's (0, 0)
    }
}

// The routes of the engine: one region painted whole with each set of
// options onto its own canvas.
std::vector<uint32_t> paint_with(GL_COLORMODE_T m, uint32_t opts, uint32_t lw, uint32_t pw, int32_t *pr,
                                 uint32_t seed = 7) {
    std::mt19937 rng(seed);
    sbtl::Canvas cv(pw, pw / 2, m, 0x5A5A5A5Au);
    sbtl::Engine e(m, lw, lw / 2, pw, pw / 2, opts);
    EXPECT_EQ(e.r, 0);
    sbtl::Region g(rng, 1, 4, 2, lw - 12, lw / 2 - 6, seed % 3);
    EXPECT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g.t), 0);
    e.show();
    const GL_RECT_T all{0, 0, static_cast<int32_t>(pw), static_cast<int32_t>(pw / 2)};
    *pr = wgl_sbtl_re_paint(&e.re, cv.h_gc, &all);
    return cv.pixels();
}

TEST(SbtlRoutes, UnscaledAndSoftwareNeedARGB4444) {
    int32_t r = 0;
    (void)paint_with(GL_COLORMODE_ARGB8888, 0, 64, 64, &r);
    EXPECT_EQ(r, -20);
}

// Without scaling the region is composed source over: transparent entries
// leave the canvas as it was.
TEST(SbtlRoutes, UnscaledComposesOver) {
    for (uint32_t seed = 0; seed < 3; ++seed) {
        std::mt19937 rng(seed);
        sbtl::Canvas cv(64, 32, GL_COLORMODE_ARGB4444, 0x5A5Au);
        sbtl::Engine e(GL_COLORMODE_ARGB4444, 64, 32, 64, 32, 0);
        ASSERT_EQ(e.r, 0);
        sbtl::Region g(rng, 1, 4, 2, 50, 20, seed);
        for (GL_COLOR_T &c : g.clut) c.a = c.a != 0 ? 0xFF : 0;
        ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g.t), 0);
        e.show();
        const GL_RECT_T all{0, 0, 64, 32};
        ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &all), 0);
        const std::vector<uint32_t> px = cv.pixels();
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                uint32_t want = 0x5A5A;
                if (x >= 4 && x < 54 && y >= 2 && y < 22) {
                    const GL_COLOR_T &c = g.clut[g.index(x - 4, y - 2)];
                    if (c.a != 0) want = sbtl::model(GL_COLORMODE_ARGB4444, c, 0);
                }
                ASSERT_EQ(px[y * 64 + x], want) << x << "," << y << " depth " << seed;
            }
    }
}

// The software route at steps of exactly 65536 copies the converted pixels.
TEST(SbtlRoutes, SoftwareIdentityCopies) {
    for (uint32_t depth = 0; depth < 3; ++depth) {
        std::mt19937 rng(depth);
        sbtl::Canvas cv(600, 60, GL_COLORMODE_ARGB4444, 0x5A5Au);
        sbtl::Engine e(GL_COLORMODE_ARGB4444, 600, 60, 600, 60, 3);
        ASSERT_EQ(e.r, 0);
        sbtl::Region g(rng, 1, 8, 3, 560, 50, depth);  // more than one block across and down
        ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g.t), 0);
        e.show();
        const GL_RECT_T all{0, 0, 600, 60};
        ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &all), 0);
        const std::vector<uint32_t> px = cv.pixels();
        uint32_t bad = 0;
        for (uint32_t y = 3; y < 53; ++y)
            for (uint32_t x = 8; x < 568; ++x)
                bad += px[y * 600 + x] != sbtl::model(GL_COLORMODE_ARGB4444, g.clut[g.index(x - 8, y - 3)], 0);
        EXPECT_EQ(bad, 0u) << "depth " << depth;
    }
}

// With the cache functions keeping nothing, option bit 2 gives the pixels
// of direct drawing on every route.
TEST(SbtlRoutes, CacheBitDrawsDirectly) {
    const struct {
        GL_COLORMODE_T m;
        uint32_t opts;
        uint32_t lw, pw;
    } cases[] = {{GL_COLORMODE_ARGB8888, 1, 120, 200},
                 {GL_COLORMODE_ARGB4444, 3, 120, 200},
                 {GL_COLORMODE_ARGB4444, 0, 120, 120}};
    for (const auto &k : cases) {
        for (uint32_t seed = 0; seed < 3; ++seed) {
            int32_t r1 = 1, r2 = 1;
            const std::vector<uint32_t> direct = paint_with(k.m, k.opts, k.lw, k.pw, &r1, seed);
            const std::vector<uint32_t> cached = paint_with(k.m, k.opts | 4, k.lw, k.pw, &r2, seed);
            EXPECT_EQ(r1, 0);
            EXPECT_EQ(r2, 0);
            EXPECT_EQ(direct, cached) << "options " << k.opts << " seed " << seed;
        }
    }
}

// Unscaled drawing of a list that scales (placements twice the bitmap):
// only the bitmap's own pixels are read and drawn, the rest of the
// placement keeps the canvas.
TEST(SbtlRoutes, UnscaledReadsOnlyTheBitmap) {
    std::vector<uint8_t> buf(4 * 2 + 64, 0x11);  // 4 x 2 of index 1, then another's bytes of index 1 too
    for (size_t i = 8; i < buf.size(); ++i) buf[i] = 0x22;
    std::vector<GL_COLOR_T> clut(16, GL_COLOR_T{0xFF, {0xFF}, {0}, {0}});
    clut[2] = GL_COLOR_T{0xFF, {0}, {0xFF}, {0}};
    sbtl::Canvas cv(32, 8, GL_COLORMODE_ARGB4444, 0x5A5Au);
    sbtl::Engine e(GL_COLORMODE_ARGB4444, 16, 4, 32, 8, 0);
    ASSERT_EQ(e.r, 0);
    WGL_SBTL_RGN_T g{};
    g.ui4_rgn_id = 1;
    g.ui4_width = 8;
    g.ui4_height = 2;
    g.ui4_depth = 1;
    g.pui1_pixels = buf.data();
    g.pt_clut = clut.data();
    ASSERT_EQ(wgl_sbtl_rgnl_append_region(&e.b, nullptr, 0, 0, &g), 0);
    EXPECT_EQ(e.b.pt_first->t_place, (GL_RECT_T{0, 0, 16, 4}));
    e.show();
    const GL_RECT_T all{0, 0, 32, 8};
    ASSERT_EQ(wgl_sbtl_re_paint(&e.re, cv.h_gc, &all), 0);
    const std::vector<uint32_t> px = cv.pixels();
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(px[y * 32 + x], x < 8 && y < 2 ? 0xFF00u : 0x5A5Au) << x << "," << y;
}

}  // namespace
