// test-labels: directfb threads
// test-program: sbtl  (the subtitle widget's family)
// Scaling, the region list of a page and the invalid-rectangle list of the
// subtitle widget.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "support/fail_alloc.h"
#include "support/loop_count.h"
#include "tests/wgl/widgets/sbtl_env.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_env_list = ::testing::AddGlobalTestEnvironment(new SbtlEnv);

TEST(SbtlScale, Table) {
    struct Case {
        int32_t a, b, c, trunc, ceil;
    };
    // 100 x 1280 / 720 is 177.78, so truncation gives 177 and the ceiling 178; -100 gives -177
    // both ways, because cutting a negative quotient toward zero already rounds it up. In the last
    // two rows the quotient, four times the operand, does not fit in 32 bits, and the result must
    // stop at the limit instead of wrapping.
    const Case cases[] = {
        {100, 1280, 720, 177, 178},
        {3, 1280, 720, 5, 6},
        {-100, 1280, 720, -177, -177},
        {-3, 1280, 720, -5, -5},
        {7, 9, 9, 7, 7},
        {720, 1280, 720, 1280, 1280},
        {0, 5, 3, 0, 0},
        {INT32_MAX, 4, 1, INT32_MAX, INT32_MAX},
        {INT32_MIN, 4, 1, INT32_MIN, INT32_MIN},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(wgl_sbtl_tool_multiply_int32(k.a, k.b, k.c), k.trunc) << k.a << "x" << k.b << "/" << k.c;
        EXPECT_EQ(wgl_sbtl_tool_multiply_int32_ceil(k.a, k.b, k.c), k.ceil) << k.a << "x" << k.b << "/" << k.c;
    }
    EXPECT_EQ(wgl_sbtl_tool_multiply_uint32(100, 1280, 720), 177u);
    EXPECT_EQ(wgl_sbtl_tool_multiply_uint32(UINT32_MAX, 3, 2), UINT32_MAX);
    // Both factors are 0 here and the value must come back unchanged, so a zero divisor in this
    // case must not reach a division.
    EXPECT_EQ(wgl_sbtl_tool_multiply_uint32(5, 0, 0), 5u);
}

// A page's region as the host hands it over.
struct Rgn {
    WGL_SBTL_RGN_T t{};
    std::vector<uint8_t> px;
    std::vector<GL_COLOR_T> clut;
    // The descriptor points into this object's own vectors, so a Rgn has to outlive the append
    // that reads it, and a copied Rgn would still point at the buffers of its source. Pixels and
    // colours start as zeros; tests that care about them fill them in afterwards.
    Rgn(uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t depth = 2) {
        t.ui4_rgn_id = id;
        t.i4_x = x;
        t.i4_y = y;
        t.ui4_width = w;
        t.ui4_height = h;
        t.ui4_depth = depth;
        // Bytes in a row, with a partly used last byte counted whole: 5 pixels take (5 + 3) / 4 =
        // 2 bytes at depth 0, (5 + 1) / 2 = 3 at depth 1 and 5 at depth 2.
        const uint32_t pitch = depth == 0 ? (w + 3) / 4 : depth == 1 ? (w + 1) / 2 : w;
        px.assign(static_cast<size_t>(pitch) * h, 0);
        clut.assign(depth == 0 ? 4 : depth == 1 ? 16 : 256, GL_COLOR_T{});
        t.pui1_pixels = px.data();
        t.pt_clut = clut.data();
    }
};

// A region list that frees its nodes.
struct List {
    WGL_SBTL_RGNL_T l{};
    // Result of the init call, kept because a constructor cannot return it. It is declared after l
    // so that l is already zeroed when the init runs.
    int32_t r;
    List(uint32_t lw, uint32_t lh, uint32_t pw, uint32_t ph, bool shared = false, uint8_t first = 0)
        : r(wgl_sbtl_rgnl_init(&l, shared ? TRUE : FALSE, first, lw, lh, pw, ph)) {}
    ~List() { (void)wgl_sbtl_rgnl_deinit(&l); }
    // Returns the node just appended, relying on new nodes going to the tail, or null when the
    // append is refused. The node belongs to the list, so the pointer must not be used after a
    // clear or after the list is gone.
    const WGL_SBTL_RGN_NODE_T *add(const WGL_SBTL_RGN_T &g, uint32_t pts = 0) {
        if (wgl_sbtl_rgnl_append_region(&l, nullptr, pts, 0, &g) != 0) return nullptr;
        return l.pt_last;
    }
};

TEST(SbtlRgnl, InitRefusesZeroSizes) {
    WGL_SBTL_RGNL_T l{};
    const uint32_t sizes[][4] = {{0, 576, 1280, 720}, {720, 0, 1280, 720}, {720, 576, 0, 720}, {720, 576, 1280, 0}};
    for (const auto &s : sizes) EXPECT_EQ(wgl_sbtl_rgnl_init(&l, FALSE, 0, s[0], s[1], s[2], s[3]), -1);
    // The same structure that was refused four times is now accepted, so a refused init must leave
    // it fit for another try.
    EXPECT_EQ(wgl_sbtl_rgnl_init(&l, FALSE, 0, 720, 576, 1280, 720), 0);
    EXPECT_EQ(wgl_sbtl_rgnl_deinit(&l), 0);
}

TEST(SbtlRgnl, PlacementScaledOnto1280x720) {
    List L(720, 576, 1280, 720);
    ASSERT_EQ(L.r, 0);
    Rgn g(1, 100, 0, 3, 1);
    const WGL_SBTL_RGN_NODE_T *n = L.add(g.t);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->t_place, (GL_RECT_T{177, 0, 183, 2}));  // 177.7 truncated, ceiling(5.33) wide, ceiling(1.25) high
    // The region is of kind 0, which has no visible part of its own, so that rectangle stays all
    // zero.
    EXPECT_EQ(n->t_vis, (GL_RECT_T{0, 0, 0, 0}));
    EXPECT_EQ(n->ui4_pitch, 3u);
    // One pixel at least, whatever the scaling.
    List S(720, 576, 2, 2);
    Rgn tiny(2, 719, 575, 1, 1);
    n = S.add(tiny.t);
    ASSERT_NE(n, nullptr);
    // 719 x 2 / 720 truncates to 1, and a width of 1 x 2 / 720 is rounded up to 1, so the region
    // in the far corner still gets the last pixel of the 2 x 2 area.
    EXPECT_EQ(n->t_place, (GL_RECT_T{1, 1, 2, 2}));
}

TEST(SbtlRgnl, PitchByDepth) {
    List L(720, 576, 720, 576);
    // Each row is depth, width and the expected bytes in a row. Widths 5 and 8 at depth 0 both
    // need 2 bytes, which tells rounding up from a plain division.
    const uint32_t cases[][3] = {{0, 5, 2}, {0, 8, 2}, {1, 5, 3}, {1, 4, 2}, {2, 5, 5}};
    for (const auto &c : cases) {
        Rgn g(1, 0, 0, c[1], 1, c[0]);
        const WGL_SBTL_RGN_NODE_T *n = L.add(g.t);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->ui4_pitch, c[2]) << "depth " << c[0] << " width " << c[1];
    }
    // The five regions all carry id 1, so a repeated id adds a node and does not replace the
    // earlier one.
    EXPECT_EQ(L.l.ui2_count, 5u);
}

TEST(SbtlRgnl, VisibleLeftRoundsDownBeforeIt) {
    // The left edge moves to the nearest multiple of 4 strictly before it, and 0 stays 0. An edge
    // already on a multiple moves too: 4 becomes 0 and 8 becomes 4, while 5 also becomes 4.
    const int32_t expect[] = {0, 0, 0, 0, 0, 4, 4, 4, 4, 8};
    List L(720, 576, 720, 576);
    for (int32_t left = 0; left < 10; ++left) {
        Rgn g(1, 10, 10, 16, 4);
        g.t.ui1_kind = 1;
        g.t.i4_vis_left = left;
        g.t.i4_vis_right = 16;
        g.t.i4_vis_bottom = 4;
        const WGL_SBTL_RGN_NODE_T *n = L.add(g.t);
        ASSERT_NE(n, nullptr);
        // The rounded edge is written to the region copy held in the node as well as to the scaled
        // rectangle. Logical and physical sizes are equal here, so both show the same number.
        EXPECT_EQ(n->t_rgn.i4_vis_left, expect[left]) << left;
        EXPECT_EQ(n->t_vis, (GL_RECT_T{expect[left], 0, 16, 4})) << left;
    }
}

TEST(SbtlRgnl, VisibleRectangleScaledAndClipped) {
    List L(720, 576, 1440, 1152);
    Rgn g(1, 10, 10, 16, 4);
    g.t.ui1_kind = 1;
    g.t.i4_vis_left = 5;  // becomes 4
    g.t.i4_vis_top = 1;
    g.t.i4_vis_right = 9;
    g.t.i4_vis_bottom = 3;
    const WGL_SBTL_RGN_NODE_T *n = L.add(g.t);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->t_place, (GL_RECT_T{20, 20, 52, 28}));
    // Everything doubles: left 4 to 8, top 1 to 2, right 9 to 18, bottom 3 to 6. The rectangle is
    // relative to the region's own corner, so the placement at 20, 20 is not added in.
    EXPECT_EQ(n->t_vis, (GL_RECT_T{8, 2, 18, 6}));
}

TEST(SbtlRgnl, SharedColours) {
    List L(720, 576, 720, 576, true, 100);
    Rgn g(1, 0, 0, 4, 1, 2);
    // The red byte differs in each entry, which makes 256 distinct opaque colours, far more than
    // the 64 shared entries can hold.
    for (uint32_t i = 0; i < 256; ++i) g.clut[i] = GL_COLOR_T{0xFF, {static_cast<uint8_t>(i)}, {1}, {2}};
    g.clut[5] = GL_COLOR_T{0, {9}, {9}, {9}};  // transparent: the all-zero colour, whatever its bytes
    g.clut[6] = GL_COLOR_T{0, {7}, {7}, {7}};
    const WGL_SBTL_RGN_NODE_T *n = L.add(g.t);
    ASSERT_NE(n, nullptr);
    const GL_COLOR_T *share = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(wgl_sbtl_rgnl_get_share_colors(&L.l, &share, &count), 0);
    EXPECT_EQ(count, 64u);
    // Map values are palette indexes, not positions in the shared table: the first index given to
    // the list, 100, is added to each position, so the 64 entries span 100 to 163.
    EXPECT_EQ(n->aui1_idx_map[0], 100);
    EXPECT_EQ(n->aui1_idx_map[5], 105);
    EXPECT_EQ(n->aui1_idx_map[6], 105);  // the same all-zero shared colour
    EXPECT_EQ(share[5].a, 0);
    EXPECT_EQ(share[5].u1.r, 0);
    // Colour 6 took no entry of its own, so from colour 7 up to 64 the index is 99 + i, and colour
    // 64 lands on position 63, that is 100 + 63 = 163.
    EXPECT_EQ(n->aui1_idx_map[64], 163);  // the 64th distinct colour is the last one kept
    EXPECT_EQ(n->aui1_idx_map[65], 163);  // the 65th and later stand on index 63
    EXPECT_EQ(n->aui1_idx_map[255], 163);
    // A second region finds the colours already there.
    Rgn h(2, 0, 0, 4, 1, 0);
    h.clut = {g.clut[1], g.clut[0], g.clut[5], g.clut[200]};
    // The assignment above may have given the vector a new buffer, so the descriptor must be
    // pointed at it again before the append.
    h.t.pt_clut = h.clut.data();
    n = L.add(h.t);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->aui1_idx_map[0], 101);
    EXPECT_EQ(n->aui1_idx_map[1], 100);
    EXPECT_EQ(n->aui1_idx_map[2], 105);
    EXPECT_EQ(n->aui1_idx_map[3], 163);
    List P(720, 576, 720, 576);
    // A list set up without shared colours has no table to hand out and answers with its own error
    // code.
    EXPECT_EQ(wgl_sbtl_rgnl_get_share_colors(&P.l, &share, &count), -8);
    ASSERT_EQ(wgl_sbtl_rgnl_clear(&L.l), 0);
    ASSERT_EQ(wgl_sbtl_rgnl_get_share_colors(&L.l, &share, &count), 0);
    // Clearing the nodes also empties the shared table, so the next page starts collecting colours
    // from position 0.
    EXPECT_EQ(count, 0u);
}

TEST(SbtlRgnl, FilterByTimeStampAndClear) {
    List L(720, 576, 720, 576);
    Rgn g(1, 0, 0, 4, 1);
    // The nodes to drop, 8 and 9, sit between nodes that stay, so the filter has to relink across
    // gaps while the first and last nodes survive.
    for (uint32_t pts : {7u, 8u, 7u, 9u, 7u}) ASSERT_NE(L.add(g.t, pts), nullptr);
    ASSERT_EQ(wgl_sbtl_rgnl_filter_by_pts(&L.l, nullptr, 7, 0), 0);
    EXPECT_EQ(L.l.ui2_count, 3u);
    uint32_t n = 0;
    for (const WGL_SBTL_RGN_NODE_T *p = L.l.pt_first; p != nullptr; p = p->pt_next, ++n) EXPECT_EQ(p->ui8_pts, 7u);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(L.l.pt_last->pt_next, nullptr);
    ASSERT_EQ(wgl_sbtl_rgnl_clear(&L.l), 0);
    EXPECT_EQ(L.l.pt_first, nullptr);
    EXPECT_EQ(L.l.ui2_count, 0u);
    EXPECT_EQ(L.l.ui4_logi_w, 720u);  // sizes stay
    // A non-null marker that is never dereferenced: it shows that the call itself writes null for
    // an empty list.
    WGL_SBTL_RGN_NODE_T *first = reinterpret_cast<WGL_SBTL_RGN_NODE_T *>(1);
    EXPECT_EQ(wgl_sbtl_rgnl_get_list(&L.l, &first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(wgl_sbtl_rgnl_get_list(&L.l, nullptr), -1);
}

// More nodes than the partition holds come from the heap; without memory
// the append is refused and the list stays whole.
TEST(SbtlRgnl, PartitionThenHeapThenRefused) {
    List L(720, 576, 720, 576);
    Rgn g(1, 0, 0, 4, 1);
    for (int i = 0; i < 40; ++i) ASSERT_NE(L.add(g.t), nullptr) << i;
    {
        FailAllocs fail(0);
        // The partition may still hold blocks another test left free; the
        // heap alone then refuses.
        int32_t r = 0;
        // Stops at the first refusal; the limit of 40 only makes the loop end if no refusal comes.
        for (int i = 0; i < 40 && r == 0; ++i) {
            g_allocs_left = 0;  // the heap refuses the next one
            r = wgl_sbtl_rgnl_append_region(&L.l, nullptr, 0, 0, &g.t);
        }
        EXPECT_EQ(r, -5);
    }
    uint32_t n = 0;
    for (const WGL_SBTL_RGN_NODE_T *p = L.l.pt_first; p != nullptr; p = p->pt_next) ++n;
    // A refused append must neither be counted nor leave a node linked, so walking the list and
    // reading its counter have to agree.
    EXPECT_EQ(n, L.l.ui2_count);
}

// A new physical size re-places every region; a size of 0 is refused and
// leaves the placements as they were (it would divide every later scaling).
TEST(SbtlRgnl, PhysicalSizeUpdate) {
    List L(720, 576, 720, 576);
    Rgn g(1, 100, 50, 3, 2);
    ASSERT_NE(L.add(g.t), nullptr);
    EXPECT_EQ(wgl_sbtl_rgnl_update_physical_size(&L.l, 720, 576), 0);
    EXPECT_EQ(L.l.pt_first->t_place, (GL_RECT_T{100, 50, 103, 52}));
    EXPECT_EQ(wgl_sbtl_rgnl_update_physical_size(&L.l, 1280, 720), 0);
    // 50 x 720 / 576 is 62.5, truncated to 62, and the height 2 x 1.25 = 2.5 is rounded up to 3,
    // giving a bottom of 65. The placement is worked out again from the logical region, not from
    // the earlier placement.
    EXPECT_EQ(L.l.pt_first->t_place, (GL_RECT_T{177, 62, 183, 65}));
    EXPECT_EQ(wgl_sbtl_rgnl_update_physical_size(&L.l, 0, 720), -1);
    EXPECT_EQ(wgl_sbtl_rgnl_update_physical_size(&L.l, 1280, 0), -1);
    EXPECT_EQ(L.l.ui4_phys_w, 1280u);
    EXPECT_EQ(L.l.ui4_phys_h, 720u);
    EXPECT_EQ(L.l.pt_first->t_place, (GL_RECT_T{177, 62, 183, 65}));
}

// Placements at the end of the int32 range keep right above left instead of
// wrapping round to a huge rectangle on the other side.
TEST(SbtlRgnl, PlacementSumsDoNotWrap) {
    struct Case {
        uint32_t lw, pw;
        int32_t x;
        uint32_t w;
    };
    // The rows overflow at different steps: the first two in left plus width, the third already
    // when x is doubled, the fourth when the width is doubled. In the last the width alone exceeds
    // int32, though INT32_MIN plus it is exactly INT32_MAX.
    const Case cases[] = {{720, 720, INT32_MAX - 10, 100},
                          {720, 720, INT32_MAX, 1},
                          {720, 1440, INT32_MAX / 2 + 10, 100},
                          {720, 1440, 0, 0x7FFFFFFFu},
                          {720, 720, INT32_MIN, 0xFFFFFFFFu}};
    for (const Case &k : cases) {
        List L(k.lw, 576, k.pw, 576);
        // Built as 1 x 1 and widened afterwards in the descriptor only, since the constructor
        // would otherwise allocate a pixel row of up to 4 GB.
        Rgn g(1, 0, 0, 1, 1);
        g.t.i4_x = k.x;
        g.t.ui4_width = k.w;  // the pixels are not read here
        const WGL_SBTL_RGN_NODE_T *n = L.add(g.t);
        ASSERT_NE(n, nullptr);
        // For x = INT32_MAX no right edge can lie beyond it, so the left edge has to give way for
        // the rectangle to keep a width.
        EXPECT_LT(n->t_place.i4_left, n->t_place.i4_right) << k.x << " + " << k.w;
        // A left edge that wrapped round would turn negative although x was not.
        EXPECT_GE(n->t_place.i4_left, std::min(k.x, 0)) << k.x << " + " << k.w;
    }
}

// The invalid-rectangle list.
struct Irl {
    WGL_SBTL_IRL_T l{};
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    explicit Irl(GL_RECT_T b = GL_RECT_T{0, 0, 1280, 720}) { EXPECT_EQ(wgl_sbtl_irl_init(&l, &b), 0); }
    ~Irl() { (void)wgl_sbtl_irl_deinit(&l); }
    // Reads the list from the start without consuming it, so a test can call this again after
    // further adds.
    std::vector<GL_RECT_T> get() {
        std::vector<GL_RECT_T> v;
        EXPECT_EQ(wgl_sbtl_irl_start_get_rect(&l), 0);
        GL_RECT_T r;
        while (wgl_sbtl_irl_get_next_rect(&l, &r) == 1) v.push_back(r);
        // The call that finds no more rectangles must also zero its output. This holds for an
        // empty list too, where r was never set before.
        EXPECT_EQ(r, (GL_RECT_T{0, 0, 0, 0}));
        return v;
    }
    int32_t add(GL_RECT_T r) { return wgl_sbtl_irl_add_rect(&l, &r); }
};

TEST(SbtlIrl, TouchingStayApartOverlappingMerge) {
    Irl L;
    EXPECT_EQ(L.add({0, 0, 10, 10}), 0);
    // Right and bottom edges are exclusive: one rectangle ends at x = 10 and the other begins
    // there, so they share no pixel.
    EXPECT_EQ(L.add({10, 0, 20, 10}), 0);
    EXPECT_EQ(L.get(), (std::vector<GL_RECT_T>{{0, 0, 10, 10}, {10, 0, 20, 10}}));
    // This one overlaps both earlier rectangles, so all three collapse into their common bounds, 0
    // to 20 across and 0 to 15 down.
    EXPECT_EQ(L.add({5, 5, 15, 15}), 0);
    EXPECT_EQ(L.get(), (std::vector<GL_RECT_T>{{0, 0, 20, 15}}));
    EXPECT_EQ(L.add({2, 2, 3, 3}), 0);  // inside: nothing changes
    EXPECT_EQ(L.get(), (std::vector<GL_RECT_T>{{0, 0, 20, 15}}));
}

TEST(SbtlIrl, EmptyAndOutOfBoundRefused) {
    Irl L(GL_RECT_T{0, 0, 100, 100});
    // Zero width, zero height, right before left, and two that only touch the bound from outside,
    // at its right edge and at its top left corner.
    const GL_RECT_T bad[] = {{5, 5, 5, 10}, {5, 5, 10, 5}, {10, 10, 5, 20}, {100, 0, 200, 10}, {-20, -20, 0, 0}};
    for (const GL_RECT_T &r : bad) EXPECT_EQ(L.add(r), -1) << r;
    EXPECT_TRUE(L.get().empty());
    EXPECT_EQ(L.add({-20, 90, 10, 200}), 0);
    EXPECT_EQ(L.get(), (std::vector<GL_RECT_T>{{0, 90, 10, 100}}));
}

TEST(SbtlIrl, NewBoundClipsAndDrops) {
    Irl L;
    EXPECT_EQ(L.add({0, 0, 10, 10}), 0);
    EXPECT_EQ(L.add({600, 400, 700, 500}), 0);
    EXPECT_EQ(L.add({100, 100, 300, 300}), 0);
    GL_RECT_T nb{0, 0, 200, 200};
    EXPECT_EQ(wgl_sbtl_irl_update_bound(&L.l, &nb), 0);
    EXPECT_EQ(L.get(), (std::vector<GL_RECT_T>{{0, 0, 10, 10}, {100, 100, 200, 200}}));
    GL_RECT_T eb{5, 5, 5, 5};
    // An empty bound is refused and the former one stays in force, as the next add shows.
    EXPECT_EQ(wgl_sbtl_irl_update_bound(&L.l, &eb), -1);
    // After clipping it is 150 to 200 both ways, which lies inside the rectangle already there, so
    // the list does not change.
    EXPECT_EQ(L.add({150, 150, 500, 500}), 0);  // clipped to the new bound
    EXPECT_EQ(L.get(), (std::vector<GL_RECT_T>{{0, 0, 10, 10}, {100, 100, 200, 200}}));
}

// Without memory the last rectangle widens to take the new one; with no
// rectangle at all the add is refused.
TEST(SbtlIrl, WithoutMemory) {
    Irl L;
    Irl E;
    FailAllocs fail(0);
    int32_t r = 0;
    int i = 0;
    for (; i < 40 && r == 0; ++i) {
        g_allocs_left = 0;                        // the heap refuses the next one
        // Neighbours are 10 pixels apart, so none merge by overlapping; fewer than 40 rectangles
        // at the end can only come from widening.
        r = L.add({i * 20, 0, i * 20 + 10, 10});  // the partition's blocks first
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(i, 40);
    // Every block is taken now: a list with no rectangle has none to widen.
    g_allocs_left = 0;
    EXPECT_EQ(E.add({0, 20, 10, 30}), -5);
    EXPECT_TRUE(E.get().empty());
    std::vector<GL_RECT_T> got = L.get();
    EXPECT_LT(got.size(), 40u);
    int32_t right = 0;
    for (const GL_RECT_T &g : got) right = std::max(right, g.i4_right);
    // The right edge of the last add, 790, must still be reached, so widening has not lost the
    // later rectangles.
    EXPECT_EQ(right, 39 * 20 + 10);
}

// The naive model: add everything clipped, then merge any two overlapping
// until none do. The list must end with the same union cover: the same set
// of pixels, and no two rectangles overlapping.
std::vector<uint8_t> cover(const std::vector<GL_RECT_T> &v, int w, int h) {
    std::vector<uint8_t> m(static_cast<size_t>(w) * h, 0);
    for (const GL_RECT_T &r : v)
        for (int y = r.i4_top; y < r.i4_bottom; ++y)
            for (int x = r.i4_left; x < r.i4_right; ++x) m[static_cast<size_t>(y) * w + x] = 1;
    return m;
}

bool overlaps(const GL_RECT_T &a, const GL_RECT_T &b) {
    // The strict comparison keeps touching rectangles apart, in line with the list: edges at 10
    // and 10 give 10 < 10, which is false.
    return std::max(a.i4_left, b.i4_left) < std::min(a.i4_right, b.i4_right) &&
           std::max(a.i4_top, b.i4_top) < std::min(a.i4_bottom, b.i4_bottom);
}

std::vector<GL_RECT_T> naive_merge(std::vector<GL_RECT_T> v) {
    // A grown rectangle may now overlap one it missed before, and the erase shifts the indexes, so
    // the search starts over after each merge. Each merge removes one rectangle, so the loop ends.
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < v.size() && !again; ++i)
            for (size_t j = 0; j < v.size(); ++j) {
                if (i == j || !overlaps(v[i], v[j])) continue;
                v[i] = GL_RECT_T{std::min(v[i].i4_left, v[j].i4_left), std::min(v[i].i4_top, v[j].i4_top),
                                 std::max(v[i].i4_right, v[j].i4_right), std::max(v[i].i4_bottom, v[j].i4_bottom)};
                v.erase(v.begin() + static_cast<long>(j));
                again = true;
                break;
            }
    }
    return v;
}

TEST(SbtlIrl, MergeEqualsNaiveModel) {
    // The fixed seed gives the same rectangles in each run, so a round number in a failure can be
    // reproduced.
    std::mt19937 rng(46);
    const int W = 64, H = 48;
    for (int round = 0; round < loop_count(300); ++round) {
        Irl L(GL_RECT_T{0, 0, W, H});
        std::vector<GL_RECT_T> added;
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            // x0 runs from -5 to 68 and y0 from -5 to 52, so some rectangles cross the edge of the
            // 64 x 48 bound and some miss it entirely and are refused.
            int x0 = static_cast<int>(rng() % (W + 10)) - 5, y0 = static_cast<int>(rng() % (H + 10)) - 5;
            GL_RECT_T r{x0, y0, x0 + 1 + static_cast<int>(rng() % 20), y0 + 1 + static_cast<int>(rng() % 16)};
            // The model takes only what the list accepted, clipped by hand to the bound, because
            // the list stores clipped rectangles.
            if (L.add(r) == 0)
                added.push_back(GL_RECT_T{std::max(r.i4_left, 0), std::max(r.i4_top, 0), std::min(r.i4_right, W),
                                          std::min(r.i4_bottom, H)});
        }
        std::vector<GL_RECT_T> got = L.get();
        std::vector<GL_RECT_T> model = naive_merge(added);
        for (size_t i = 0; i < got.size(); ++i)
            for (size_t j = i + 1; j < got.size(); ++j) EXPECT_FALSE(overlaps(got[i], got[j])) << round;
        // Merging grows rectangles to their bounds in any order and ends at
        // the same fixpoint: the same rectangles, whatever their order.
        auto key = [](const GL_RECT_T &a, const GL_RECT_T &b) {
            return std::tie(a.i4_left, a.i4_top, a.i4_right, a.i4_bottom) <
                   std::tie(b.i4_left, b.i4_top, b.i4_right, b.i4_bottom);
        };
        std::sort(got.begin(), got.end(), key);
        std::sort(model.begin(), model.end(), key);
        EXPECT_EQ(got, model) << "round " << round;
        // Everything added is covered.
        std::vector<uint8_t> a = cover(added, W, H), g = cover(got, W, H);
        // Checked one way only: merged bounds may cover pixels that no added rectangle had, such
        // as the free corners around two that overlap diagonally.
        for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(a[i] == 0 || g[i] == 1) << round;
    }
}

TEST(SbtlInert, BitmapAndCache) {
    uint32_t bytes = 0, pitch = 0;
    EXPECT_EQ(wgl_sbtl_bmp_calc_byte_count(GL_COLORMODE_ARGB8888, 10, 3, &bytes, &pitch), -20);
    EXPECT_EQ(wgl_sbtl_bmp_calc_byte_count(GL_COLORMODE_ARGB4444, 10, 3, &bytes, &pitch), 0);
    // 10 pixels of 2 bytes make a row of 20 bytes, and 3 rows make 60, so rows are not padded
    // here.
    EXPECT_EQ(pitch, 20u);
    EXPECT_EQ(bytes, 60u);
    uint32_t bmp[5] = {};
    EXPECT_EQ(wgl_sbtl_bmp_init(bmp, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(bmp[0], 1u);
    EXPECT_EQ(bmp[4], 5u);
    WGL_SBTL_CACHE_ENTRY_T *e = reinterpret_cast<WGL_SBTL_CACHE_ENTRY_T *>(1);
    // Finding nothing in the cache counts as success with a null entry, so a caller has to look at
    // the entry and not only at the return code. The allocation below behaves the same way.
    EXPECT_EQ(wgl_sbtl_cache_get(nullptr, 1, 0, &e), 0);
    EXPECT_EQ(e, nullptr);
    e = reinterpret_cast<WGL_SBTL_CACHE_ENTRY_T *>(1);
    EXPECT_EQ(wgl_sbtl_cache_alloc(nullptr, 1, GL_COLORMODE_ARGB4444, 4, 4, &e), 0);
    EXPECT_EQ(e, nullptr);
}

}  // namespace
