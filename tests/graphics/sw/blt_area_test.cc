// Stretched blit areas: cut to both clips through the 20.12 scale, far edges
// rounded; zero sizes and sizes past 2^20 pixels (where 32-bit products
// wrap) answer exactly; at scale 1 the same areas as the plain blit's.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "x_gl.h"

namespace {

constexpr GL_RECT_T kAll{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// A position and a size.
struct Area {
    int32_t x, y;
    uint32_t w, h;
};

struct ExCase {
    const char *name;
    GL_RECT_T src_clip;
    Area s;
    GL_RECT_T dst_clip;
    Area d;
    int32_t result;
    GL_RECT_T src, dst;  // what comes out (the clips again when 0)
};

constexpr GL_RECT_T kBox{0, 0, 100, 100};

// One row per case, kept on its lines.
// clang-format off
const ExCase kExCases[] = {
    {"same_size_inside", kBox, {10, 10, 20, 20}, kBox, {50, 50, 20, 20}, 1, {10, 10, 30, 30}, {50, 50, 70, 70}},
    {"source_clip_carried_over", {15, 0, 100, 26}, {10, 10, 20, 20}, kBox, {50, 50, 20, 20}, 1, {15, 10, 30, 26},
        {55, 50, 70, 66}},
    // Twice as large: the destination's left 5 columns are 2.5 source pixels.
    {"double_cut_on_the_left", kAll, {0, 0, 10, 10}, {105, 0, 1000, 1000}, {100, 100, 20, 20}, 1, {2, 0, 10, 10},
        {105, 100, 120, 120}},
    // 2/5: scale 1638; the far edge 3 x 1638 = 4914 rounds to 1 pixel.
    {"shrink_far_edge_rounded", {0, 0, 3, 5}, {0, 0, 5, 5}, kAll, {0, 0, 2, 2}, 1, {0, 0, 3, 5}, {0, 0, 1, 2}},
    // Three times as large, cut at 16: 16 / 3 source pixels, truncated.
    {"triple_cut_on_the_right", kAll, {0, 0, 10, 1}, {0, 0, 16, 3}, {0, 0, 30, 3}, 1, {0, 0, 5, 1}, {0, 0, 16, 3}},
    {"source_outside_its_clip", {50, 50, 60, 60}, {0, 0, 10, 10}, kAll, {0, 0, 10, 10}, 0, {50, 50, 60, 60}, kAll},
    {"destination_outside_its_clip", kAll, {0, 0, 10, 10}, {0, 0, 10, 10}, {20, 20, 10, 10}, 0, kAll, {0, 0, 10, 10}},
    {"destination_clip_before_the_area", kAll, {0, 0, 10, 10}, {0, 0, 10, 10}, {-30, 0, 20, 10}, 0, kAll,
        {0, 0, 10, 10}},
    {"zero_source_width", kAll, {0, 0, 0, 10}, kAll, {0, 0, 10, 10}, 0, kAll, kAll},
    {"zero_source_height", kAll, {0, 0, 10, 0}, kAll, {0, 0, 10, 10}, 0, kAll, kAll},
    {"zero_destination_width", kAll, {0, 0, 10, 10}, kAll, {0, 0, 0, 10}, 0, kAll, kAll},
    {"zero_destination_height", kAll, {0, 0, 10, 10}, kAll, {0, 0, 10, 0}, 0, kAll, kAll},
    // 5000 source pixels onto one: the scale is 0 and nothing is copied.
    {"shrink_past_the_scale", kAll, {0, 0, 5000, 10}, kAll, {0, 0, 1, 10}, 0, kAll, kAll},
    // 2 pixels onto 2^31: a scale of 2^42.
    {"stretch_to_two_to_the_31", kAll, {0, 0, 2, 1}, {INT32_MIN, 0, INT32_MAX, 10}, {INT32_MIN, 0, 0x80000000u, 1},
        1, {0, 0, 2, 1}, {INT32_MIN, 0, 0, 1}},
    // Source edges 2^31 from the position: edge x scale needs 43 bits.
    {"far_source_edges", kAll, {1 << 30, 0, 0x80000000u, 1}, {0, 0, 100, 1}, {0, 0, 0x80000000u, 1}, 1,
        {1 << 30, 0, (1 << 30) + 100, 1}, {0, 0, 100, 1}},
    // A 3-million-pixel source onto a 2-million-pixel one: 2^20 x 4096 wraps
    // 32 bits. Scale 2730; the clip's 1000 columns are 1500 source pixels.
    {"million_pixel_shrink", kAll, {0, 0, 3000000, 1}, {0, 0, 1000, 1}, {0, 0, 2000000, 1}, 1, {0, 0, 1500, 1},
        {0, 0, 1000, 1}},
};
// clang-format on

class BltAreaEx : public ::testing::TestWithParam<ExCase> {};

TEST_P(BltAreaEx, CutsBothAreas) {
    const ExCase &c = GetParam();
    GL_RECT_T s = c.src_clip, d = c.dst_clip;
    EXPECT_EQ(gl_calc_blt_area_ex(&s, c.s.x, c.s.y, c.s.w, c.s.h, &d, c.d.x, c.d.y, c.d.w, c.d.h), c.result);
    EXPECT_EQ(s.i4_left, c.src.i4_left);
    EXPECT_EQ(s.i4_top, c.src.i4_top);
    EXPECT_EQ(s.i4_right, c.src.i4_right);
    EXPECT_EQ(s.i4_bottom, c.src.i4_bottom);
    EXPECT_EQ(d.i4_left, c.dst.i4_left);
    EXPECT_EQ(d.i4_top, c.dst.i4_top);
    EXPECT_EQ(d.i4_right, c.dst.i4_right);
    EXPECT_EQ(d.i4_bottom, c.dst.i4_bottom);
}
INSTANTIATE_TEST_SUITE_P(Cases, BltAreaEx, ::testing::ValuesIn(kExCases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(BltAreaExRules, MissingRectanglesAnswerNothing) {
    GL_RECT_T r = kAll;
    EXPECT_EQ(gl_calc_blt_area_ex(nullptr, 0, 0, 4, 4, &r, 0, 0, 4, 4), 0);
    EXPECT_EQ(gl_calc_blt_area_ex(&r, 0, 0, 4, 4, nullptr, 0, 0, 4, 4), 0);
    EXPECT_EQ(r.i4_left, INT32_MIN);
}

// At scale 1 a stretched blit is a plain one.
TEST(BltAreaExRules, UnscaledMatchesThePlainBlit) {
    uint32_t seed = 7;
    auto next = [&](int32_t lo, int32_t hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    for (int i = 0; i < 5000; ++i) {
        const int32_t l = next(-20, 60), t = next(-20, 60), dl = next(-20, 60), dt = next(-20, 60);
        const GL_RECT_T sc{l, t, l + next(0, 60), t + next(0, 60)}, dc{dl, dt, dl + next(0, 60), dt + next(0, 60)};
        const int32_t sx = next(-30, 70), sy = next(-30, 70), dx = next(-30, 70), dy = next(-30, 70);
        const int32_t w = next(1, 50), h = next(1, 50);
        GL_POINT_T ps{}, pd{};
        GL_SIZE_T z{};
        const int32_t plain = gl_calc_blt_area(&sc, sx, sy, &dc, dx, dy, w, h, &ps, &pd, &z);
        GL_RECT_T s = sc, d = dc;
        const int32_t ex = gl_calc_blt_area_ex(&s, sx, sy, static_cast<uint32_t>(w), static_cast<uint32_t>(h), &d, dx,
                                               dy, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        ASSERT_EQ(ex, plain) << i;
        if (plain == 0) continue;
        ASSERT_EQ(s.i4_left, ps.i4_x) << i;
        ASSERT_EQ(s.i4_top, ps.i4_y) << i;
        ASSERT_EQ(s.i4_right - s.i4_left, static_cast<int32_t>(z.ui4_width)) << i;
        ASSERT_EQ(s.i4_bottom - s.i4_top, static_cast<int32_t>(z.ui4_height)) << i;
        ASSERT_EQ(d.i4_left, pd.i4_x) << i;
        ASSERT_EQ(d.i4_top, pd.i4_y) << i;
        ASSERT_EQ(d.i4_right - d.i4_left, static_cast<int32_t>(z.ui4_width)) << i;
        ASSERT_EQ(d.i4_bottom - d.i4_top, static_cast<int32_t>(z.ui4_height)) << i;
    }
}

TEST(BltAreaExRules, IdentityMatrixLeavesTheValues) {
    int32_t x = -7, y = 12;
    gl_identity_matrix(&x, &y);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, 12);
}

}  // namespace
