// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// The teletext app panel list, app mask map and update-rectangle manager.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "wgl/widgets/ttx_env.h"
#include "wgl/widgets/ttx/wgl_ttx_list.h"
#include "x_wgl.h"

namespace {

// Each test gets a fresh manager whose pool starts with 100 nodes, and TearDown checks that it can
// be released whatever the test left in it.
struct Pum : ::testing::Test {
    WGL_TTX_PUM_T pum{};
    void SetUp() override { ASSERT_EQ(wgl_ttx_pum_init(&pum, 100, 100), 0); }
    void TearDown() override { EXPECT_EQ(wgl_ttx_pum_deinit(&pum), 0); }
    int32_t add(int32_t l, int32_t t, int32_t r, int32_t b) {
        GL_RECT_T x{l, t, r, b};
        return wgl_ttx_pum_add_rect(&pum, &x);
    }
    // Takes rectangles out until the manager reports a nonzero result. They come out in list
    // order, which the tests below rely on when they compare by index, and the manager is empty
    // afterwards.
    std::vector<GL_RECT_T> drain() {
        std::vector<GL_RECT_T> out;
        GL_RECT_T r{};
        while (wgl_ttx_pum_remove_rect(&pum, &r) == 0) out.push_back(r);
        return out;
    }
};

bool same(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}

// Two conditions must hold for a merge. An edge of the stored rectangle must lie within the new
// one's span, both across and down, and the bounding box must be smaller than twice the sum of
// both areas. The first is one-sided: a stored 0..100 has no edge inside a new 10..20, but a
// stored 10..20 has both edges inside a new 0..100. So the order of adding matters.
TEST_F(Pum, CasesOfTheMergeRule) {
    struct Case {
        const char *name;
        GL_RECT_T a, b;
        std::vector<GL_RECT_T> after_add;
    } cases[] = {
        {"overlap: 225 < 2 x 200", {0, 0, 10, 10}, {5, 5, 15, 15}, {{0, 0, 15, 15}}},
        {"touching edges: 200 < 400", {0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 20, 10}}},
        {"apart: no edge inside", {0, 0, 10, 10}, {30, 0, 40, 10}, {{0, 0, 10, 10}, {30, 0, 40, 10}}},
        {"big then small: the edge rule keeps both",
         {0, 0, 100, 100},
         {10, 10, 20, 20},
         {{0, 0, 100, 100}, {10, 10, 20, 20}}},
        {"small then big: merged at once", {10, 10, 20, 20}, {0, 0, 100, 100}, {{0, 0, 100, 100}}},
        {"diagonal neighbours: 400 not < 400", {0, 0, 10, 10}, {10, 10, 20, 20}, {{0, 0, 10, 10}, {10, 10, 20, 20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one manager, so rectangles of the case before must go first.
        wgl_ttx_pum_clear(&pum);
        ASSERT_EQ(add(c.a.i4_left, c.a.i4_top, c.a.i4_right, c.a.i4_bottom), 0);
        ASSERT_EQ(add(c.b.i4_left, c.b.i4_top, c.b.i4_right, c.b.i4_bottom), 0);
        EXPECT_EQ(pum.ui2_num, c.after_add.size());
        std::vector<GL_RECT_T> got = drain();
        ASSERT_EQ(got.size(), c.after_add.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], c.after_add[i])) << i;
    }
}

TEST_F(Pum, BigAndSmallMergeOnlyAtCompaction) {
    ASSERT_EQ(add(0, 0, 100, 100), 0);
    ASSERT_EQ(add(10, 10, 20, 20), 0);
    uint16_t n = 0;
    // Compaction tests the later rectangle's edges against the earlier one, the reverse of adding.
    // The small rectangle's edges lie inside the big one, and the box of 10000 is below 2 x 10100,
    // so the pair now merges.
    ASSERT_EQ(wgl_ttx_pum_compact(&pum, &n), 0);
    EXPECT_EQ(n, 1);
    std::vector<GL_RECT_T> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(same(got[0], GL_RECT_T{0, 0, 100, 100}));
}

TEST_F(Pum, EmptyRectanglesAndEmptyManager) {
    // Equal left and right edges already count as empty, as does a bottom above the top. Both are
    // refused before a node is used.
    EXPECT_EQ(add(5, 0, 5, 10), -1);
    EXPECT_EQ(add(0, 5, 10, 4), -1);
    EXPECT_EQ(pum.ui2_num, 0);
    GL_RECT_T r{1, 2, 3, 4};
    // Taking from an empty manager returns -7 and also overwrites the caller's rectangle with
    // zeros, so old coordinates cannot be mistaken for a result.
    EXPECT_EQ(wgl_ttx_pum_remove_rect(&pum, &r), -7);
    EXPECT_TRUE(same(r, GL_RECT_T{0, 0, 0, 0}));
    uint16_t n = 9;
    EXPECT_EQ(wgl_ttx_pum_compact(&pum, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(wgl_ttx_pum_add_rect(nullptr, &r), -1);
    EXPECT_EQ(wgl_ttx_pum_add_rect(&pum, nullptr), -1);
}

// Rectangles across the whole 32-bit range: the areas overflow 32 bits (and a
// sum of two areas 64 bits), the merge decision must not.
TEST_F(Pum, HugeRectanglesMergeByTheirTrueAreas) {
    // Each side is 2^32 - 1 long, so one area just fits in 64 unsigned bits and the sum of two
    // does not.
    ASSERT_EQ(add(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 0);
    ASSERT_EQ(add(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 0);
    EXPECT_EQ(pum.ui2_num, 1);
    wgl_ttx_pum_clear(&pum);
    // 65536 x 65536 twice, side by side: 2^33 < 2 x 2^33 merges; with 32-bit
    // areas both products wrap to 0 and the pair stayed apart.
    ASSERT_EQ(add(0, 0, 65536, 65536), 0);
    ASSERT_EQ(add(65536, 0, 131072, 65536), 0);
    EXPECT_EQ(pum.ui2_num, 1);
    wgl_ttx_pum_clear(&pum);
    // Two thin strips far apart along one edge line: a bounding box of about
    // 2^31 x 2^31 against areas of 2^31 each must not merge.
    ASSERT_EQ(add(0, 0, 1, INT32_MAX), 0);
    // The strips touch at x = 1, so the edge test passes and the areas alone decide: about 2^62
    // against 2 x 2^32. In 32 bits the box (2^31 - 1) x (2^31 - 1) would wrap to 1 and the strips
    // would merge.
    ASSERT_EQ(add(1, 0, INT32_MAX, 1), 0);
    EXPECT_EQ(pum.ui2_num, 2);
}

// A model of the merge rule in plain 64-bit arithmetic (small coordinates).
struct R {
    int64_t l, t, r, b;
};
// The arguments are not interchangeable, since only the edges of a are tested against the span of
// b. When adding, a is the stored rectangle; when compacting, it is the later one. Touching edges
// count as inside, but the area comparison is strict.
bool model_merge(const R &a, const R &b) {
    bool h = (a.l >= b.l && a.l <= b.r) || (a.r >= b.l && a.r <= b.r);
    bool v = (a.t >= b.t && a.t <= b.b) || (a.b >= b.t && a.b <= b.b);
    if (!h || !v) return false;
    int64_t box = (std::max(a.r, b.r) - std::min(a.l, b.l)) * (std::max(a.b, b.b) - std::min(a.t, b.t));
    return box < 2 * ((a.r - a.l) * (a.b - a.t) + (b.r - b.l) * (b.b - b.t));
}
R grow(R a, const R &b) { return {std::min(a.l, b.l), std::min(a.t, b.t), std::max(a.r, b.r), std::max(a.b, b.b)}; }

TEST_F(Pum, AddAndCompactAgreeWithAModel) {
    std::mt19937 rng(47);
    std::uniform_int_distribution<int> pos(0, 700), len(1, 120), count(1, 40);
    for (int round = 0; round < 200; ++round) {
        wgl_ttx_pum_clear(&pum);
        std::vector<R> model;
        std::vector<R> added;
        int n = count(rng);
        for (int i = 0; i < n; ++i) {
            // Braces evaluate from left to right, so the two draws come in a fixed order. The
            // lengths are at least 1, so no rectangle is empty and add() has to accept them all.
            R x{pos(rng), pos(rng), 0, 0};
            x.r = x.l + len(rng);
            x.b = x.t + len(rng);
            added.push_back(x);
            ASSERT_EQ(add(int32_t(x.l), int32_t(x.t), int32_t(x.r), int32_t(x.b)), 0);
            bool merged = false;
            // The first stored rectangle that fits takes the new one and grows in place. The grown
            // rectangle is not compared with the others here; that is left to compaction.
            for (R &m : model)
                if (model_merge(m, x)) {
                    m = grow(m, x);
                    merged = true;
                    break;
                }
            if (!merged) model.push_back(x);
        }
        ASSERT_EQ(pum.ui2_num, model.size());
        // Compaction: restart from the first after every merge.
        for (bool again = model.size() > 1; again;) {
            again = false;
            for (size_t i = 0; i < model.size() && !again; ++i)
                for (size_t j = i + 1; j < model.size(); ++j)
                    if (model_merge(model[j], model[i])) {
                        model[i] = grow(model[i], model[j]);
                        model.erase(model.begin() + long(j));
                        again = true;
                        break;
                    }
        }
        uint16_t num = 0;
        ASSERT_EQ(wgl_ttx_pum_compact(&pum, &num), 0);
        ASSERT_EQ(num, model.size());
        std::vector<GL_RECT_T> got = drain();
        ASSERT_EQ(got.size(), model.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(same(
                got[i], GL_RECT_T{int32_t(model[i].l), int32_t(model[i].t), int32_t(model[i].r), int32_t(model[i].b)}))
                << "round " << round << " rect " << i;
        // Whatever was added is covered by what comes out.
        for (const R &a : added) {
            // This check does not depend on the model: merging may enlarge the area to redraw, but
            // must not lose a part of it.
            bool covered = false;
            for (const GL_RECT_T &g : got)
                covered |= g.i4_left <= a.l && g.i4_top <= a.t && g.i4_right >= a.r && g.i4_bottom >= a.b;
            EXPECT_TRUE(covered);
        }
    }
}

TEST_F(Pum, PoolExhaustionIsAResultCode) {
    // The first block holds 100 nodes: the 101st needs a new block.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(add(i * 100, 0, i * 100 + 10, 10), 0);
    {
        // Allocations fail while this object lives. Adding at 20000 needs a 101st node and returns
        // -5, leaving the 100 rectangles as they were. Once the scope ends, the same call
        // succeeds.
        tvmw::test::FailAllocs fail(0);
        EXPECT_EQ(add(20000, 0, 20010, 10), -5);
        EXPECT_EQ(add(0, 0, 10, 10), 0);  // merges: no node needed
    }
    EXPECT_EQ(pum.ui2_num, 100);
    EXPECT_EQ(add(20000, 0, 20010, 10), 0);
    EXPECT_EQ(pum.ui2_num, 101);
}

TEST(TtxAppPanelList, KeyOrderVisibilityAndLookups) {
    WGL_TTX_APL_T l{};
    ASSERT_EQ(wgl_ttx_apl_init(&l, 5, 3), 0);
    static WGL_TTX_APP_PNL_T p{};
    p.ui4_cell_count = 56;
    p.ui4_placement = 2;
    // Enough rows to need the later blocks of the pool.
    const uint8_t rows[] = {20, 3, 29, 0, 11, 7, 15, 25, 1};
    for (uint8_t r : rows) {
        // One record is reused for all rows, with the row number as its height. The check further
        // down that height equals row thus also shows that the list copies the record and keeps it
        // with its own key.
        p.ui4_height = r;
        ASSERT_EQ(wgl_ttx_apl_set_info(&l, r, &p), 0);
    }
    uint8_t n = 0;
    ASSERT_EQ(wgl_ttx_apl_get_num(&l, &n), 0);
    EXPECT_EQ(n, sizeof rows);
    uint8_t prev = 0;
    for (uint8_t i = 0; i < n; ++i) {
        WGL_TTX_APL_NODE_T *node = nullptr;
        ASSERT_EQ(wgl_ttx_apl_get_by_idx(&l, i, &node), 0);
        if (i > 0) {
            // Strictly greater means both sorted and free of duplicates, although the rows were
            // entered out of order.
            EXPECT_GT(node->ui1_vgrid_row, prev);
        }
        prev = node->ui1_vgrid_row;
        EXPECT_EQ(node->t_info.ui4_height, node->ui1_vgrid_row);
        EXPECT_EQ(node->ui1_visible, 0);  // a set record does not show it
    }
    WGL_TTX_APL_NODE_T *node = nullptr;
    EXPECT_EQ(wgl_ttx_apl_get_by_idx(&l, n, &node), -1);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(wgl_ttx_apl_get_by_vgrid(&l, 12, &node), -1);
    ASSERT_EQ(wgl_ttx_apl_get_by_vgrid(&l, 11, &node), 0);
    EXPECT_EQ(node->ui1_vgrid_row, 11);

    // The start value 9 is neither result, so the checks prove that the flag is written. Showing a
    // visible panel again succeeds as well, but reports no change.
    BOOL_T changed = 9;
    EXPECT_EQ(wgl_ttx_apl_set_visb(&l, 11, 1, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(wgl_ttx_apl_set_visb(&l, 11, 1, &changed), 0);
    EXPECT_EQ(changed, 0);
    // Replacing the record keeps the visibility.
    ASSERT_EQ(wgl_ttx_apl_set_info(&l, 11, &p), 0);
    ASSERT_EQ(wgl_ttx_apl_get_by_vgrid(&l, 11, &node), 0);
    EXPECT_EQ(node->ui1_visible, 1);

    // A panel shown before its record: an empty record, background only.
    EXPECT_EQ(wgl_ttx_apl_set_visb(&l, 12, 1, &changed), 0);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(wgl_ttx_apl_get_by_vgrid(&l, 12, &node), 0);
    EXPECT_EQ(node->ui1_visible, 1);
    EXPECT_EQ(node->t_info.ui1_flags, WGL_TTX_APP_PNL_FLAG_NO_CELL);
    EXPECT_EQ(node->t_info.ui4_placement, 0u);
    EXPECT_EQ(node->t_info.ui4_height, 0u);
    EXPECT_EQ(node->t_info.ui4_cell_count, 40u);
    ASSERT_EQ(wgl_ttx_apl_get_num(&l, &n), 0);
    EXPECT_EQ(n, sizeof rows + 1);
    EXPECT_EQ(wgl_ttx_apl_deinit(&l), 0);
    EXPECT_EQ(l.pt_first, nullptr);
}

TEST(TtxAppMaskMap, SetGetClearInRowOrder) {
    WGL_TTX_AMM_T m{};
    ASSERT_EQ(wgl_ttx_amm_init(&m, 5, 5), 0);
    static WGL_TTX_APP_MASK_T k{};
    // The order puts new nodes at the front, in the middle and before the last one. The row number
    // is stored in ui4_reserved to show that each mask stays with its row.
    for (uint8_t r : {25, 0, 13, 24, 1, 2, 3, 4, 5, 6, 12}) {
        k.ui4_reserved = r;
        ASSERT_EQ(wgl_ttx_amm_set(&m, r, &k), 0);
    }
    EXPECT_EQ(m.ui1_num, 11);
    // An int that starts at -1 lets row 0 pass the strict comparison too.
    int prev = -1;
    for (WGL_TTX_AMM_NODE_T *n = m.pt_first; n != nullptr; n = n->pt_next) {
        EXPECT_GT(n->ui1_row, prev);
        EXPECT_EQ(n->t_mask.ui4_reserved, n->ui1_row);
        prev = n->ui1_row;
    }
    EXPECT_EQ(prev, 25);
    ASSERT_NE(wgl_ttx_amm_get(&m, 13), nullptr);
    EXPECT_EQ(wgl_ttx_amm_get(&m, 13)->ui4_reserved, 13u);
    EXPECT_EQ(wgl_ttx_amm_get(&m, 14), nullptr);
    wgl_ttx_amm_clear(&m, 13);
    wgl_ttx_amm_clear(&m, 13);  // absent: nothing
    wgl_ttx_amm_clear(&m, 25);  // the last node
    wgl_ttx_amm_clear(&m, 0);   // the first node
    EXPECT_EQ(wgl_ttx_amm_get(&m, 13), nullptr);
    // Three of the 11 nodes are gone; clearing row 13 a second time must not lower the count
    // again. Removing the two ends must also move pt_first to row 1 and pt_last to row 24.
    EXPECT_EQ(m.ui1_num, 8);
    EXPECT_EQ(m.pt_first->ui1_row, 1);
    EXPECT_EQ(m.pt_last->ui1_row, 24);
    k.ui4_reserved = 77;
    // A cleared row can be set again and returns the new mask, not the 13 it held before.
    ASSERT_EQ(wgl_ttx_amm_set(&m, 13, &k), 0);
    EXPECT_EQ(wgl_ttx_amm_get(&m, 13)->ui4_reserved, 77u);
    EXPECT_EQ(wgl_ttx_amm_deinit(&m), 0);
}

}  // namespace
