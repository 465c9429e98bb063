// test-labels: directfb threads
// test-program: lb  the list box family: viewport, widget, content
// The list box's element viewport: the placement cases worked by hand, the
// refused sizes, a long list whose indexes pass the empty sentinel, and a
// pixel model that checks every range the operations leave against the
// geometry it claims.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>

#include "support/loop_count.h"
#include "wgl/widgets/lb/wgl_lb_vp.h"

namespace {

using tvmw::test::loop_count;

struct Range {
    uint16_t first;
    uint16_t last;
    int32_t offset;
    bool operator==(const Range &o) const { return first == o.first && last == o.last && offset == o.offset; }
};

std::ostream &operator<<(std::ostream &os, const Range &r) {
    return os << "{" << r.first << ".." << r.last << " @" << r.offset << "}";
}

Range range(const WGL_VP_T &vp) {
    Range r{};
    EXPECT_EQ(wgl_vp_get_range(&vp, &r.first, &r.last, &r.offset), WGL_VPR_OK);
    return r;
}

WGL_VP_T make(uint16_t v, uint16_t s, uint16_t d, uint16_t c) {
    WGL_VP_T vp{};
    EXPECT_EQ(wgl_vp_init(v, s, d, c, &vp), WGL_VPR_OK);
    return vp;
}

bool same_bytes(const WGL_VP_T &a, const WGL_VP_T &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Derived values and the initial range of a fresh viewport.
TEST(LbViewport, InitDerivesPagesAndFillsFromTop) {
    struct Case {
        const char *name;
        uint16_t v, s, d, c;
        uint16_t b, p, n, l;
        Range r;
    } const cases[] = {
        {"exact fit", 100, 20, 5, 10, 4, 100, 4, 2, {0, 3, 0}},
        {"half an element over is no page slot", 110, 20, 5, 10, 4, 100, 4, 2, {0, 4, 0}},
        {"more than half is a page slot", 112, 20, 5, 12, 4, 100, 5, 2, {0, 4, 0}},
        {"taller than the viewport", 10, 20, 5, 3, 0, 0, 1, 1, {0, 0, 0}},
        {"empty", 100, 20, 5, 0, 4, 100, 4, 0, {WGL_VP_NO_ELEM, WGL_VP_NO_ELEM, 0}},
        {"fewer than fit", 100, 20, 5, 2, 4, 100, 4, 2, {0, 1, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const WGL_VP_T vp = make(k.v, k.s, k.d, k.c);
        EXPECT_EQ(vp.ui2_elem_num_base, k.b);
        EXPECT_EQ(vp.ui2_page_px, k.p);
        EXPECT_EQ(vp.ui2_page_size, k.n);
        EXPECT_EQ(vp.ui2_last_page_num, k.l);
        EXPECT_EQ(range(vp), k.r);
    }
}

TEST(LbViewport, MoveCasesWorkedByHand) {
    WGL_VP_T vp = make(110, 20, 5, 10);
    uint8_t changed = 9;
    WGL_VP_RANGE_T out{};
    ASSERT_EQ(wgl_vp_check_visibility_minimal_move(&vp, 9, 0, 1, &changed, &out), WGL_VPR_OK);
    EXPECT_EQ(range(vp), (Range{5, 9, -10}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(out.ui2_first, 5);
    EXPECT_EQ(out.i4_offset, -10);

    vp = make(100, 20, 5, 10);
    ASSERT_EQ(wgl_vp_check_visibility_minimal_move(&vp, 9, 0, 1, &changed, nullptr), WGL_VPR_OK);
    EXPECT_EQ(range(vp), (Range{6, 9, 5}));

    // The last page starts on a page boundary.
    vp = make(112, 20, 5, 12);
    ASSERT_EQ(wgl_vp_show_last_page(&vp, &changed), WGL_VPR_OK);
    EXPECT_EQ(range(vp), (Range{10, 11, 0}));
    EXPECT_EQ(changed, 1);

    // A query leaves the range; only "everything fits" normalises.
    vp = make(100, 20, 5, 10);
    ASSERT_EQ(wgl_vp_check_visibility_minimal_move(&vp, 9, 0, 0, &changed, &out), WGL_VPR_OK);
    EXPECT_EQ(range(vp), (Range{0, 3, 0}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(out.ui2_first, 6);

    // Adding to an empty viewport shows the element even when it is taller.
    vp = make(10, 20, 5, 0);
    ASSERT_EQ(wgl_vp_add_elem(&vp), WGL_VPR_OK);
    EXPECT_EQ(range(vp), (Range{0, 0, 0}));

    // Fitting four elements centres them.
    vp = make(100, 20, 5, 10);
    ASSERT_EQ(wgl_vp_change_element_size(&vp, 1, 0, 4), WGL_VPR_OK);
    EXPECT_EQ(vp.ui2_elem_size, 20);
    EXPECT_EQ(vp.i4_offset, 10);
}

// When every element fits, the minimal move and the last page put the list
// at the top with no gap above it; "changed" says whether first, last or
// the offset moved, as for any other placement (a gap left by fitting the
// element size to a count closes, and the caller must repaint for it).
TEST(LbViewport, EverythingFitsReportsAnyMove) {
    struct Case {
        const char *name;
        bool b_gap;  // three elements fitted to five slots: a gap above the first
        uint16_t first;
        int op;  // 0 minimal move applied, 1 minimal move queried, 2 last page
        uint8_t changed;
    } const cases[] = {
        {"move, a gap above", true, 0, 0, 1},      {"query, a gap above", true, 0, 1, 1},
        {"last page, a gap above", true, 0, 2, 1}, {"move, in place", false, 0, 0, 0},
        {"query, in place", false, 0, 1, 0},       {"last page, in place", false, 0, 2, 0},
        {"move, scrolled", false, 1, 0, 1},        {"last page, scrolled", false, 1, 2, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WGL_VP_T vp = make(110, 20, 2, 3);
        if (k.b_gap) {
            ASSERT_EQ(wgl_vp_change_element_size(&vp, 1, 0, 5), WGL_VPR_OK);
            ASSERT_EQ(range(vp), (Range{0, 2, 5}));
        }
        vp.ui2_first = k.first;  // as a list left scrolled by a longer count
        uint8_t changed = 9;
        WGL_VP_RANGE_T out{};
        if (k.op == 2) {
            ASSERT_EQ(wgl_vp_show_last_page(&vp, &changed), WGL_VPR_OK);
        } else {
            ASSERT_EQ(wgl_vp_check_visibility_minimal_move(&vp, 2, 0, k.op == 0 ? 1 : 0, &changed, &out), WGL_VPR_OK);
        }
        EXPECT_EQ(changed, k.changed);
        EXPECT_EQ(range(vp), (Range{0, 2, 0}));
    }
}

// Every refusal leaves the record byte for byte as it was.
TEST(LbViewport, RefusalsChangeNothing) {
    WGL_VP_T canary;
    memset(&canary, 0x5A, sizeof canary);
    WGL_VP_T vp = canary;
    EXPECT_EQ(wgl_vp_init(100, 0, 0, 5, &vp), WGL_VPR_INV_INDEX) << "element size and distance 0";
    EXPECT_TRUE(same_bytes(vp, canary));

    const WGL_VP_T base = make(100, 20, 5, 10);
    struct Case {
        const char *name;
        int32_t (*op)(WGL_VP_T *);
        int32_t want;
    } const cases[] = {
        {"fit zero elements", [](WGL_VP_T *p) { return wgl_vp_change_element_size(p, 1, 0, 0); }, WGL_VPR_INV_INDEX},
        {"distance beyond the share",
         [](WGL_VP_T *p) {
             p->ui2_elem_dist = 30;
             return wgl_vp_change_element_size(p, 1, 0, 4);
         },
         WGL_VPR_INV_INDEX},
        {"size 0 without distance",
         [](WGL_VP_T *p) {
             p->ui2_elem_dist = 0;
             return wgl_vp_change_element_size(p, 0, 0, 0);
         },
         WGL_VPR_INV_INDEX},
        {"index = count, minimal",
         [](WGL_VP_T *p) { return wgl_vp_check_visibility_minimal_move(p, 10, 0, 1, nullptr, nullptr); },
         WGL_VPR_INV_INDEX},
        {"index = count, centre", [](WGL_VP_T *p) { return wgl_vp_ensure_visible_prefer_center(p, 10); },
         WGL_VPR_INV_INDEX},
        {"index = count, no scroll",
         [](WGL_VP_T *p) { return wgl_vp_check_visibility_no_scroll(p, 10, 1, nullptr, nullptr); }, WGL_VPR_INV_INDEX},
        {"index = count, slot", [](WGL_VP_T *p) { return wgl_vp_move_visible(p, 10, 0); }, WGL_VPR_INV_INDEX},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        vp = base;
        // Some cases set a distance first; the rest must stay.
        EXPECT_EQ(k.op(&vp), k.want);
        EXPECT_EQ(vp.ui2_elem_size, base.ui2_elem_size);
        EXPECT_EQ(vp.i4_offset, base.i4_offset);
        EXPECT_EQ(range(vp), range(base));
    }

    // A zeroed record (pitch 0) is refused by every operation.
    WGL_VP_T zero{};
    EXPECT_EQ(wgl_vp_add_elem(&zero), WGL_VPR_INV_INDEX);
    EXPECT_EQ(wgl_vp_set_vp_size(&zero, 100), WGL_VPR_INV_INDEX);
    EXPECT_TRUE(same_bytes(zero, WGL_VP_T{}));

    vp = make(100, 20, 5, 0);
    const WGL_VP_T empty = vp;
    EXPECT_EQ(wgl_vp_del_elem(&vp), WGL_VPR_EMPTY);
    EXPECT_TRUE(same_bytes(vp, empty));
}

// 0xFA01 stands for "no element" but is also the index of element 64001:
// a long list scrolled there is no empty list.
TEST(LbViewport, SentinelIndexIsAnOrdinaryElement) {
    WGL_VP_T vp = make(100, 20, 5, 0xFA05);
    ASSERT_EQ(wgl_vp_check_visibility_minimal_move(&vp, 0xFA04, 0, 1, nullptr, nullptr), WGL_VPR_OK);
    ASSERT_EQ(range(vp), (Range{0xFA01, 0xFA04, 5}));
    ASSERT_EQ(wgl_vp_add_elem(&vp), WGL_VPR_OK);
    EXPECT_EQ(vp.ui2_elem_num, 0xFA06);
    EXPECT_EQ(range(vp).first, 0xFA01);
    uint16_t f = 0, l = 0;
    ASSERT_EQ(wgl_vp_get_visible_range(&vp, &f, &l), WGL_VPR_OK);
    EXPECT_EQ(f, 0xFA01);
    EXPECT_EQ(l, 0xFA04);
    ASSERT_EQ(wgl_vp_set_vp_size(&vp, 60), WGL_VPR_OK);
    EXPECT_EQ(range(vp).first, 0xFA01);
    EXPECT_EQ(range(vp).last, 0xFA03);
}

// Deleting down to a list that fits shows all of it from the top, not the
// tail of the slot view it had.
TEST(LbViewport, DeletingToAFittingListShowsItAll) {
    WGL_VP_T vp = make(100, 20, 5, 10);
    ASSERT_EQ(wgl_vp_move_visible(&vp, 8, 0), WGL_VPR_OK);
    ASSERT_EQ(range(vp), (Range{8, 9, 0}));
    for (int i = 0; i < 6; ++i) ASSERT_EQ(wgl_vp_del_elem(&vp), WGL_VPR_OK);
    EXPECT_EQ(range(vp), (Range{0, 3, 0}));
}

// With room for barely one element, centring at the list's end keeps the
// element asked for whole instead of pushing it below the viewport.
TEST(LbViewport, CentreKeepsTheElementWhole) {
    WGL_VP_T vp = make(30, 20, 5, 3);
    ASSERT_EQ(wgl_vp_ensure_visible_prefer_center(&vp, 2), WGL_VPR_OK);
    const Range r = range(vp);
    const int32_t top = r.offset + (2 - r.first) * 25;
    EXPECT_GE(top, 0) << r;
    EXPECT_LE(top + 20, 30) << r;
}

// The pixel model: after each random operation the range must be what the
// geometry says (every element in it touches the viewport, none next to it
// does), the derived values must match a brute-force count, and an element
// the operation had to show is whole in view.
TEST(LbViewport, RandomOperationsKeepTheGeometry) {
    std::mt19937 rng(1234);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int rounds = loop_count(300);
    for (int round = 0; round < rounds; ++round) {
        const uint16_t s = static_cast<uint16_t>(pick(1, 40));
        const uint16_t d = static_cast<uint16_t>(pick(0, 10));
        WGL_VP_T vp = make(static_cast<uint16_t>(pick(0, 200)), s, d, static_cast<uint16_t>(pick(0, 30)));
        for (int step = 0; step < 200; ++step) {
            const int op = pick(0, 8);
            const uint16_t c = vp.ui2_elem_num;
            const uint16_t index = c == 0 ? 0 : static_cast<uint16_t>(pick(0, c - 1));
            bool shown = false;
            SCOPED_TRACE(testing::Message()
                         << "round " << round << " step " << step << " op " << op << " index " << index << " V "
                         << vp.ui2_vp_size << " S " << s << " D " << d << " C " << c << " before " << range(vp));
            switch (op) {
            case 0: ASSERT_EQ(wgl_vp_add_elem(&vp), WGL_VPR_OK); break;
            case 1: ASSERT_EQ(wgl_vp_del_elem(&vp), c == 0 ? WGL_VPR_EMPTY : WGL_VPR_OK); break;
            case 2: ASSERT_EQ(wgl_vp_set_vp_size(&vp, static_cast<uint16_t>(pick(0, 200))), WGL_VPR_OK); break;
            case 3:
            case 4: {
                if (c == 0) break;
                const uint16_t margin = static_cast<uint16_t>(pick(0, 3));
                const bool minimal = op == 3;
                WGL_VP_T query = vp;
                uint8_t qchanged = 0;
                WGL_VP_RANGE_T qout{};
                const auto run = [&](WGL_VP_T *p, uint8_t apply, uint8_t *ch, WGL_VP_RANGE_T *out) {
                    return minimal ? wgl_vp_check_visibility_minimal_move(p, index, margin, apply, ch, out)
                                   : wgl_vp_check_visibility_no_scroll(p, index, apply, ch, out);
                };
                ASSERT_EQ(run(&query, 0, &qchanged, &qout), WGL_VPR_OK);
                const Range before = range(vp);
                uint8_t changed = 0;
                ASSERT_EQ(run(&vp, 1, &changed, nullptr), WGL_VPR_OK);
                EXPECT_EQ(qchanged, changed);
                EXPECT_EQ(changed != 0,
                          !(range(vp) == before) || (minimal && vp.ui2_elem_num_base >= c && before.first != 0));
                if (!minimal || vp.ui2_elem_num_base < c) {
                    EXPECT_EQ(range(query), before) << "a query moved the range";
                }
                shown = minimal && vp.ui2_elem_num_base > 0;
                break;
            }
            case 5:
                if (c == 0) break;
                ASSERT_EQ(wgl_vp_ensure_visible_prefer_center(&vp, index), WGL_VPR_OK);
                shown = vp.ui2_elem_num_base > 0;
                break;
            case 6:
                if (c == 0) break;
                ASSERT_EQ(wgl_vp_move_visible(&vp, index, static_cast<uint16_t>(pick(0, 5))), WGL_VPR_OK);
                break;
            case 7: ASSERT_EQ(wgl_vp_show_last_page(&vp, nullptr), WGL_VPR_OK); break;
            case 8: {
                uint16_t f = 0, l = 0;
                ASSERT_EQ(wgl_vp_get_visible_range(&vp, &f, &l), WGL_VPR_OK);
                if (c == 0) {
                    EXPECT_EQ(f, WGL_VP_NO_ELEM);
                    break;
                }
                EXPECT_LE(vp.ui2_first, f);
                EXPECT_LE(f, l);
                EXPECT_LE(l, vp.ui2_last);
                break;
            }
            }
            // Derived values by counting pixels.
            const int v = vp.ui2_vp_size, pitch = s + d, n = vp.ui2_elem_num;
            int b = 0;
            while ((b + 1) * pitch <= v) ++b;
            ASSERT_EQ(vp.ui2_elem_num_base, b);
            ASSERT_EQ(vp.ui2_page_px, b * pitch);
            const int np = b == 0 ? 1 : v > b * pitch + s / 2 ? b + 1 : b;
            ASSERT_EQ(vp.ui2_page_size, np);
            ASSERT_EQ(vp.ui2_last_page_num, n == 0 ? 0 : b == 0 ? 1 : (n % np == 0 ? np : n % np));
            const Range r = range(vp);
            if (n == 0) {
                ASSERT_EQ(r, (Range{WGL_VP_NO_ELEM, WGL_VP_NO_ELEM, 0}));
                continue;
            }
            ASSERT_LE(r.first, r.last);
            ASSERT_LT(r.last, n);
            const auto top = [&](int i) { return r.offset + (i - r.first) * pitch; };
            if (b > 0) {
                for (int i = r.first; i <= r.last; ++i) {
                    ASSERT_LT(top(i), v) << "element " << i << " below the viewport in " << r;
                    ASSERT_GT(top(i) + s, 0) << "element " << i << " above the viewport in " << r;
                }
                if (r.last + 1 < n) {
                    ASSERT_GE(top(r.last + 1), v) << "element after " << r << " is in view";
                }
                if (r.first > 0) {
                    ASSERT_LE(top(r.first - 1) + s, 0) << "element before " << r << " is in view";
                }
            }
            if (shown) {
                ASSERT_GE(index, r.first);
                ASSERT_LE(index, r.last);
                ASSERT_GE(top(index), 0) << r;
                ASSERT_LE(top(index) + s, v) << r;
            }
        }
    }
}

}  // namespace
