// test-program: cc  the caption core's pure parts: records, code points, update rectangles
// Update rectangles of a caption window: the growth of the list from its
// inline rectangle to a partition block and heap blocks, merging when
// memory or the 16-bit count runs out, the union of the list against the
// union of what went in, and the update mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/cc_env.h"

namespace {

using tvmw::test::FailAllocs;

GL_RECT_T rc(int32_t l, int32_t t, int32_t r, int32_t b) { return GL_RECT_T{l, t, r, b}; }

// A list that is always destroyed.
struct Pur {
    WGL_CC_PUR_T p{};
    Pur() { wgl_cc_pur_create(&p); }
    ~Pur() { wgl_cc_pur_destroy(&p); }
    std::vector<GL_RECT_T> rects() const { return std::vector<GL_RECT_T>(p.pt_rects, p.pt_rects + p.ui2_count); }
};

// Every partition block taken by lists of two rectangles, so that the next
// first growth must go to the heap.
struct PartitionTaken {
    std::vector<std::unique_ptr<Pur>> lists;
    PartitionTaken() {
        for (unsigned i = 0; i < WGL_CC_PUR_PART_BLOCKS; ++i) {
            lists.push_back(std::make_unique<Pur>());
            wgl_cc_pur_add_rect_by_coord(&lists.back()->p, 0, 0, 1, 1);
            wgl_cc_pur_add_rect_by_coord(&lists.back()->p, 1, 1, 2, 2);
        }
    }
};

TEST(CcPur, CreateResetDestroy) {
    Pur l;
    EXPECT_EQ(l.p.ui2_capacity, 1);
    EXPECT_EQ(l.p.ui2_count, 0);
    EXPECT_EQ(l.p.pt_rects, &l.p.t_inline);
    wgl_cc_pur_add_rect_by_coord(&l.p, 5, 5, 5, 9);  // right == left: empty
    wgl_cc_pur_add_rect_by_coord(&l.p, 5, 9, 9, 9);
    EXPECT_EQ(l.p.ui2_count, 0);
    const GL_RECT_T a = rc(1, 2, 3, 4);
    wgl_cc_pur_reset_by_single_rect(&l.p, &a);
    EXPECT_EQ(l.rects(), std::vector<GL_RECT_T>{a});
    wgl_cc_pur_reset(&l.p);
    EXPECT_EQ(l.p.ui2_count, 0);
    wgl_cc_pur_destroy(&l.p);
    EXPECT_EQ(l.p.ui2_capacity, 0);
    EXPECT_EQ(l.p.ui2_count, 0);
    EXPECT_EQ(l.p.pt_rects, nullptr);
    wgl_cc_pur_add_rect(&l.p, &a);  // a destroyed list starts again on its inline rectangle
    EXPECT_EQ(l.rects(), std::vector<GL_RECT_T>{a});
}

TEST(CcPur, GrowthSequence) {
    Pur l;
    std::vector<GL_RECT_T> in;
    for (int32_t i = 0; i < 151; ++i) {
        in.push_back(rc(i, 0, i + 1, 10));
        wgl_cc_pur_add_rect(&l.p, &in.back());
        const uint16_t cap = l.p.ui2_capacity;
        switch (i + 1) {
        case 1:
            EXPECT_EQ(cap, 1);
            EXPECT_EQ(l.p.pt_rects, &l.p.t_inline);
            break;
        case 2:
            EXPECT_EQ(cap, 2);
            EXPECT_NE(l.p.pt_rects, &l.p.t_inline);
            break;
        case 3: EXPECT_EQ(cap, 75); break;
        case 75: EXPECT_EQ(cap, 75); break;
        case 76: EXPECT_EQ(cap, 150); break;
        case 151: EXPECT_EQ(cap, 225); break;
        default: break;
        }
    }
    EXPECT_EQ(l.rects(), in);
}

// The second rectangle takes a block of the partition "pur"; with every
// block taken it comes from the heap, and with neither the list stays on
// its inline rectangle and merges.
TEST(CcPur, FirstGrowthSources) {
    {
        PartitionTaken all;
        Pur l;
        wgl_cc_pur_add_rect_by_coord(&l.p, 0, 0, 10, 10);
        wgl_cc_pur_add_rect_by_coord(&l.p, 20, 20, 30, 30);
        EXPECT_EQ(l.p.ui2_count, 2);
        EXPECT_EQ(l.p.ui2_capacity, 2);
        FailAllocs none(0);
        Pur m;
        wgl_cc_pur_add_rect_by_coord(&m.p, 0, 0, 10, 10);
        wgl_cc_pur_add_rect_by_coord(&m.p, 20, 5, 30, 30);
        EXPECT_EQ(m.p.pt_rects, &m.p.t_inline);
        EXPECT_EQ(m.p.ui2_capacity, 1);
        EXPECT_EQ(m.rects(), std::vector<GL_RECT_T>{rc(0, 0, 30, 30)});
    }
    // Blocks given back are taken again.
    Pur l;
    wgl_cc_pur_add_rect_by_coord(&l.p, 0, 0, 10, 10);
    {
        FailAllocs none(0);
        wgl_cc_pur_add_rect_by_coord(&l.p, 20, 20, 30, 30);
    }
    EXPECT_EQ(l.p.ui2_count, 2);
}

// Asked for more than one block at its first growth, a list gets whole
// blocks covering the request: a partition block holds only 75.
TEST(CcPur, FirstGrowthBeyondOneBlock) {
    const struct {
        uint32_t n;
        uint16_t cap;
    } cases[] = {{2, 2}, {75, 75}, {76, 150}, {150, 150}, {151, 225}, {65535, 65535}};
    for (const auto &k : cases) {
        Pur l;
        wgl_cc_pur_add_rect_by_coord(&l.p, 1, 1, 2, 2);
        wgl_cc_pur_expand(&l.p, k.n);
        ASSERT_EQ(l.p.ui2_capacity, k.cap) << k.n;
        EXPECT_EQ(l.rects(), std::vector<GL_RECT_T>{rc(1, 1, 2, 2)});
        // Every rectangle of the capacity can be written (ASan sees a write past the block).
        for (uint32_t i = 1; i < k.cap; ++i) wgl_cc_pur_add_rect_by_coord(&l.p, 0, 0, 1, 1);
        EXPECT_EQ(l.p.ui2_count, k.cap) << k.n;
        EXPECT_EQ(l.p.ui2_capacity, k.cap) << k.n;
    }
    Pur l;
    wgl_cc_pur_expand(&l.p, 0);
    wgl_cc_pur_expand(&l.p, 1);
    EXPECT_EQ(l.p.pt_rects, &l.p.t_inline);
}

TEST(CcPur, LaterGrowthFailureMerges) {
    Pur l;
    for (int32_t i = 0; i < 75; ++i) wgl_cc_pur_add_rect_by_coord(&l.p, i, 0, i + 1, 1);
    ASSERT_EQ(l.p.ui2_capacity, 75);
    const auto before = l.rects();
    {
        FailAllocs none(0);
        wgl_cc_pur_add_rect_by_coord(&l.p, 200, 50, 210, 60);
    }
    ASSERT_EQ(l.p.ui2_count, 75);
    EXPECT_EQ(l.p.ui2_capacity, 75);
    EXPECT_TRUE(std::equal(before.begin(), before.end() - 1, l.p.pt_rects));
    EXPECT_EQ(l.p.pt_rects[74], rc(74, 0, 210, 60));
    wgl_cc_pur_add_rect_by_coord(&l.p, 300, 0, 301, 1);  // memory back: the list grows again
    EXPECT_EQ(l.p.ui2_count, 76);
    EXPECT_EQ(l.p.ui2_capacity, 150);
}

// At 65535 rectangles the 16-bit count is full: the last one widens.
TEST(CcPur, CountLimitWidensLast) {
    Pur l;
    wgl_cc_pur_add_rect_by_coord(&l.p, 0, 0, 1, 1);
    wgl_cc_pur_add_rect_by_coord(&l.p, 1, 0, 2, 1);
    wgl_cc_pur_expand(&l.p, 65500);  // a later growth: the next 75 above would pass the 16-bit count
    EXPECT_EQ(l.p.ui2_capacity, 65535);
    for (int32_t i = 2; i < 65535; ++i) wgl_cc_pur_add_rect_by_coord(&l.p, i, 0, i + 1, 1);
    ASSERT_EQ(l.p.ui2_count, 65535);
    EXPECT_EQ(l.p.ui2_capacity, 65535);
    wgl_cc_pur_add_rect_by_coord(&l.p, 70000, 3, 70001, 4);
    EXPECT_EQ(l.p.ui2_count, 65535);
    EXPECT_EQ(l.p.pt_rects[65533], rc(65533, 0, 65534, 1));
    EXPECT_EQ(l.p.pt_rects[65534], rc(65534, 0, 70001, 4));
    EXPECT_EQ(l.p.pt_rects[0], rc(0, 0, 1, 1));
}

// Whatever fails, the list covers exactly what went in: each pixel of the
// inputs lies in some rectangle of the list, and the list's bounding box
// equals the inputs' bounding box.
TEST(CcPur, UnionMatchesInputs) {
    std::mt19937 rng(75);
    const int rounds = tvmw::test::loop_count(100);
    for (int round = 0; round < rounds; ++round) {
        Pur l;
        std::vector<GL_RECT_T> in;
        const int n = static_cast<int>(rng() % 120);
        const long fail_at = static_cast<long>(rng() % 4);  // -1 never, else after a few allocations
        {
            FailAllocs f(fail_at == 3 ? -1 : fail_at);
            for (int i = 0; i < n; ++i) {
                const int32_t x = static_cast<int32_t>(rng() % 60), y = static_cast<int32_t>(rng() % 60);
                const GL_RECT_T r = rc(x, y, x + static_cast<int32_t>(rng() % 6), y + static_cast<int32_t>(rng() % 6));
                wgl_cc_pur_add_rect(&l.p, &r);
                if (r.i4_right > r.i4_left && r.i4_bottom > r.i4_top) in.push_back(r);
            }
        }
        ASSERT_LE(l.p.ui2_count, in.size());
        ASSERT_LE(l.p.ui2_count, l.p.ui2_capacity);
        for (const GL_RECT_T &r : l.rects()) ASSERT_TRUE(r.i4_right > r.i4_left && r.i4_bottom > r.i4_top);
        auto covered = [](const std::vector<GL_RECT_T> &v, int32_t x, int32_t y) {
            return std::any_of(v.begin(), v.end(), [&](const GL_RECT_T &r) {
                return x >= r.i4_left && x < r.i4_right && y >= r.i4_top && y < r.i4_bottom;
            });
        };
        const auto out = l.rects();
        GL_RECT_T bin{0, 0, 0, 0}, bout{0, 0, 0, 0};
        for (const auto &r : in) {
            for (int32_t y = r.i4_top; y < r.i4_bottom; ++y)
                for (int32_t x = r.i4_left; x < r.i4_right; ++x) ASSERT_TRUE(covered(out, x, y)) << x << "," << y;
        }
        auto bound = [](GL_RECT_T &b, const GL_RECT_T &r, bool first) {
            b = first ? r
                      : rc(std::min(b.i4_left, r.i4_left), std::min(b.i4_top, r.i4_top),
                           std::max(b.i4_right, r.i4_right), std::max(b.i4_bottom, r.i4_bottom));
        };
        for (size_t i = 0; i < in.size(); ++i) bound(bin, in[i], i == 0);
        for (size_t i = 0; i < out.size(); ++i) bound(bout, out[i], i == 0);
        ASSERT_EQ(bin, bout) << "round " << round;
        // Without failures the list is the inputs themselves.
        if (fail_at == 3) {
            ASSERT_EQ(out, in);
        }
    }
}

TEST(CcUptMask, AddAndEffectiveRect) {
    WGL_CC_UPT_MASK_T m;
    wgl_cc_upt_mask_init(&m);
    const GL_RECT_T area = rc(0, 0, 100, 50);
    GL_RECT_T out{};
    wgl_cc_upt_mask_get_eff_rect(&m, &area, &out);
    EXPECT_TRUE(out.i4_right <= out.i4_left || out.i4_bottom <= out.i4_top) << out;
    const GL_RECT_T a = rc(10, 10, 20, 20), b = rc(30, 5, 40, 15), e = rc(3, 3, 3, 9);
    wgl_cc_upt_mask_add_rect(&m, &a);
    wgl_cc_upt_mask_add_rect(&m, &e);
    wgl_cc_upt_mask_add_rect(&m, &b);
    EXPECT_EQ(m.t_rect, rc(10, 5, 40, 20));
    const GL_RECT_T small = rc(15, 0, 35, 8);
    wgl_cc_upt_mask_get_eff_rect(&m, &small, &out);
    EXPECT_EQ(out, rc(15, 5, 35, 8));
    m.b_whole = 1;
    wgl_cc_upt_mask_add_rect(&m, &area);
    EXPECT_EQ(m.t_rect, rc(10, 5, 40, 20));
    wgl_cc_upt_mask_get_eff_rect(&m, &small, &out);
    EXPECT_EQ(out, small);
    wgl_cc_upt_mask_clear(&m);
    EXPECT_EQ(m.b_whole, 0);
    EXPECT_EQ(m.t_rect, rc(0, 0, 0, 0));
    wgl_cc_upt_mask_deinit(&m);
}

}  // namespace
