// test-labels: directfb threads
// test-program: lb  the list box family: viewport, widget, content
// The list box's highlight and selection rules: the cases worked by hand,
// random commands over the style combinations with the invariants checked
// after each and every refusal changing nothing, and the work a highlight
// step costs at the end of a long list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "support/loop_count.h"
#include "wgl/widgets/lb/wgl_lb_sel.h"

namespace {

using tvmw::test::loop_count;
constexpr uint16_t k_none = WGL_LB_NO_INDEX;

struct Lb {
    WGL_LB_SEL_T s{};
    std::vector<std::unique_ptr<WGL_LB_ELEM_T>> pool;
    explicit Lb(uint32_t style, int n = 0) {
        wgl_lb_list_init(&s.t_list);
        s.ui4_style = style;
        s.ui2_hlt = k_none;
        s.ui2_sel_one = k_none;
        for (int i = 0; i < n; ++i) insert(static_cast<uint16_t>(i));
    }
    int32_t insert(uint16_t at, WGL_LB_SEL_CHANGE_T *chg = nullptr) {
        pool.push_back(std::make_unique<WGL_LB_ELEM_T>());
        WGL_LB_SEL_CHANGE_T c;
        wgl_lb_sel_change_clear(&c);
        return wgl_lb_sel_insert(&s, at, pool.back().get(), chg != nullptr ? chg : &c);
    }
    uint8_t state(uint16_t i) { return wgl_lb_list_at(&s.t_list, i)->ui1_state; }
    std::vector<uint8_t> states() {
        std::vector<uint8_t> v;
        for (auto *e = s.t_list.pt_first; e != nullptr; e = e->pt_next) v.push_back(e->ui1_state);
        return v;
    }
};

WGL_LB_SEL_CHANGE_T none() {
    WGL_LB_SEL_CHANGE_T c;
    wgl_lb_sel_change_clear(&c);
    return c;
}

// The select key on a single-selection list with element 2 selected and
// the highlight on element 5: 2 goes, 5 comes.
TEST(LbSel, SelectKeyMovesTheSingleSelection) {
    Lb lb(0, 8);
    WGL_LB_SEL_CHANGE_T c = none();
    ASSERT_EQ(wgl_lb_sel_select(&lb.s, 2, &c), WGLR_OK);
    ASSERT_EQ(wgl_lb_sel_set_hlt(&lb.s, 5, &c), WGLR_OK);
    c = none();
    ASSERT_EQ(wgl_lb_sel_toggle_hlt(&lb.s, &c), WGLR_OK);
    EXPECT_EQ(c.ui2_unsel, 2);
    EXPECT_EQ(c.ui2_sel, 5);
    EXPECT_EQ(lb.s.ui2_sel_num, 1);
    EXPECT_EQ(wgl_lb_sel_check(&lb.s), WGLR_OK);
}

// An insertion into a list without a highlight leaves it without one: "no
// index" is no index to shift.
TEST(LbSel, InsertWithoutHighlightKeepsNone) {
    Lb lb(0, 3);
    ASSERT_EQ(lb.insert(0), WGLR_OK);
    EXPECT_EQ(lb.s.ui2_hlt, k_none);
    EXPECT_EQ(wgl_lb_sel_check(&lb.s), WGLR_OK);
}

TEST(LbSel, InsertAndDeleteAroundTheHighlight) {
    Lb lb(WGL_STL_LB_HLT_ALWAYS, 4);
    ASSERT_EQ(lb.s.ui2_hlt, 0) << "the first element added is highlighted";
    ASSERT_EQ(wgl_lb_sel_set_hlt(&lb.s, 2, nullptr), WGLR_OK);
    WGL_LB_ELEM_T *h = wgl_lb_list_at(&lb.s.t_list, 2);
    WGL_LB_SEL_CHANGE_T c = none();
    ASSERT_EQ(lb.insert(1, &c), WGLR_OK);
    EXPECT_EQ(lb.s.ui2_hlt, 3);
    EXPECT_EQ(wgl_lb_list_at(&lb.s.t_list, 3), h);
    EXPECT_EQ(c.ui2_hlt_gained, k_none) << "nothing to notify";
    // Deleting it highlights the first enabled element, gained only.
    wgl_lb_list_at(&lb.s.t_list, 0)->ui1_state |= WGL_LB_ELEM_STATE_DISABLED;
    c = none();
    ASSERT_EQ(wgl_lb_sel_delete(&lb.s, 3, &c), h);
    EXPECT_EQ(lb.s.ui2_hlt, 1);
    EXPECT_EQ(c.ui2_hlt_gained, 1);
    EXPECT_EQ(c.ui2_hlt_lost, k_none);
    EXPECT_EQ(wgl_lb_sel_check(&lb.s), WGLR_OK);
}

TEST(LbSel, RefusalsKeepTheSelection) {
    struct Case {
        const char *name;
        uint32_t style;
        int32_t (*op)(WGL_LB_SEL_T *);
        int32_t want;
    } const cases[] = {
        {"unselect the last under SEL_ALWAYS", WGL_STL_LB_SEL_ALWAYS,
         [](WGL_LB_SEL_T *s) { return wgl_lb_sel_unselect(s, 0, nullptr); }, WGLR_INV_CMD},
        {"select past the end", WGL_STL_LB_MULTI_SEL, [](WGL_LB_SEL_T *s) { return wgl_lb_sel_select(s, 6, nullptr); },
         WGLR_INV_ARG},
        {"unselect past the end", 0, [](WGL_LB_SEL_T *s) { return wgl_lb_sel_unselect(s, 6, nullptr); }, WGLR_INV_ARG},
        {"highlight a disabled element", 0, [](WGL_LB_SEL_T *s) { return wgl_lb_sel_set_hlt(s, 4, nullptr); },
         WGLR_INV_ARG},
        {"insert into a fixed list", WGL_STL_LB_FIXED_NUM | WGL_STL_LB_SEL_ALWAYS,
         [](WGL_LB_SEL_T *s) {
             WGL_LB_ELEM_T e{};
             return wgl_lb_sel_insert(s, 0, &e, nullptr);
         },
         WGLR_INV_CMD},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Lb lb(k.style & ~WGL_STL_LB_FIXED_NUM, 6);
        lb.s.ui4_style = k.style;
        (void)wgl_lb_sel_select(&lb.s, 0, nullptr);
        wgl_lb_list_at(&lb.s.t_list, 4)->ui1_state |= WGL_LB_ELEM_STATE_DISABLED;
        const auto before = lb.states();
        const uint16_t sel = lb.s.ui2_sel_num, hlt = lb.s.ui2_hlt;
        EXPECT_EQ(k.op(&lb.s), k.want);
        EXPECT_EQ(lb.states(), before);
        EXPECT_EQ(lb.s.ui2_sel_num, sel);
        EXPECT_EQ(lb.s.ui2_hlt, hlt);
    }
}

// Random commands over the style combinations: the invariants hold after
// each, a refusal changes nothing, the highlighted element survives every
// insertion and every deletion of another one.
TEST(LbSel, RandomCommandsKeepTheInvariants) {
    const uint32_t styles[] = {0,
                               WGL_STL_LB_MULTI_SEL,
                               WGL_STL_LB_SEL_ALWAYS,
                               WGL_STL_LB_HLT_ALWAYS,
                               WGL_STL_LB_HLT_ALWAYS | WGL_STL_LB_SEL_FOLLOWS_HLT,
                               WGL_STL_LB_SEL_FOLLOWS_HLT,
                               WGL_STL_LB_MULTI_SEL | WGL_STL_LB_SEL_ALWAYS,
                               WGL_STL_LB_HLT_ALWAYS | WGL_STL_LB_SEL_ALWAYS | WGL_STL_LB_SEL_FOLLOWS_HLT};
    std::mt19937 rng(99);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int steps = loop_count(4000);
    for (uint32_t style : styles) {
        Lb lb(style);
        for (int step = 0; step < steps; ++step) {
            const int n = lb.s.t_list.ui2_num;
            const uint16_t i = static_cast<uint16_t>(pick(0, n));  // n: one past the end
            const int op = pick(0, 8);
            SCOPED_TRACE(testing::Message() << "style " << std::hex << style << std::dec << " step " << step << " op "
                                            << op << " index " << i << " of " << n);
            const auto before = lb.states();
            const uint16_t sel = lb.s.ui2_sel_num;
            WGL_LB_ELEM_T *h = lb.s.ui2_hlt == k_none ? nullptr : wgl_lb_list_at(&lb.s.t_list, lb.s.ui2_hlt);
            int32_t rc = WGLR_OK;
            WGL_LB_ELEM_T *gone = nullptr;
            WGL_LB_SEL_CHANGE_T c = none();
            switch (op) {
            case 0:
            case 1: rc = n < 60 ? lb.insert(i, &c) : WGLR_OK; break;
            case 2:
                gone = wgl_lb_sel_delete(&lb.s, i, &c);
                if (gone == nullptr) rc = WGLR_INV_ARG;
                break;
            case 3: rc = wgl_lb_sel_select(&lb.s, i, &c); break;
            case 4: rc = wgl_lb_sel_unselect(&lb.s, i, &c); break;
            case 5: rc = wgl_lb_sel_toggle_hlt(&lb.s, &c); break;
            case 6: rc = wgl_lb_sel_set_hlt(&lb.s, i, &c); break;
            case 8: {
                // A next or previous key: the target is enabled and the
                // highlight goes there.
                uint16_t t = 0;
                if (wgl_lb_sel_step_target(&lb.s, pick(0, 1) != 0 ? 1 : -1, &t) == WGL_LB_STEP_MOVE) {
                    ASSERT_LT(t, n);
                    ASSERT_EQ(wgl_lb_sel_set_hlt(&lb.s, t, &c), WGLR_OK);
                    ASSERT_EQ(lb.s.ui2_hlt, t);
                }
                break;
            }
            case 7:
                // Disable an element that is not the highlight.
                if (i < n && i != lb.s.ui2_hlt)
                    wgl_lb_list_at(&lb.s.t_list, i)->ui1_state ^= WGL_LB_ELEM_STATE_DISABLED;
                break;
            }
            ASSERT_EQ(wgl_lb_sel_check(&lb.s), WGLR_OK);
            if (rc < 0) {
                ASSERT_EQ(lb.states(), before) << "refused with " << rc;
                ASSERT_EQ(lb.s.ui2_sel_num, sel);
            }
            if (h != nullptr && (op <= 1 || (op == 2 && rc == WGLR_OK && gone != h))) {
                ASSERT_NE(lb.s.ui2_hlt, k_none);
                ASSERT_EQ(wgl_lb_list_at(&lb.s.t_list, lb.s.ui2_hlt), h);
            }
            if ((style & WGL_STL_LB_SEL_ALWAYS) != 0 && (style & WGL_STL_LB_SEL_FOLLOWS_HLT) == 0 &&
                lb.s.t_list.ui2_num > 0) {
                ASSERT_GT(lb.s.ui2_sel_num, 0);
            }
            if ((style & WGL_STL_LB_HLT_ALWAYS) != 0 && op <= 1 && rc == WGLR_OK) {
                ASSERT_NE(lb.s.ui2_hlt, k_none);
            }
        }
    }
}

// A highlight step with the selection following it costs the same few
// links at element 9,990 as at 10.
TEST(LbSel, AHighlightStepCostsTheSameAtTheEnd) {
    Lb lb(WGL_STL_LB_HLT_ALWAYS | WGL_STL_LB_SEL_FOLLOWS_HLT, 10000);
    uint32_t costs[2] = {};
    int k = 0;
    for (uint16_t at : {10, 9990}) {
        ASSERT_EQ(wgl_lb_sel_set_hlt(&lb.s, at, nullptr), WGLR_OK);
        const uint32_t before = lb.s.t_list.ui4_steps;
        ASSERT_EQ(wgl_lb_sel_set_hlt(&lb.s, static_cast<uint16_t>(at + 1), nullptr), WGLR_OK);
        costs[k++] = lb.s.t_list.ui4_steps - before;
        ASSERT_EQ(lb.s.ui2_sel_one, at + 1);
    }
    EXPECT_EQ(costs[0], costs[1]);
    EXPECT_LE(costs[0], 4u);
}

}  // namespace

namespace {

// Next and previous over lists with disabled elements ('x'), with and
// without wrapping; '^' marks the highlight, '-' an element.
TEST(LbSel, StepTargets) {
    struct Case {
        const char *list;
        uint32_t style;
        int dir;
        uint8_t want;
        uint16_t target;
    } const cases[] = {
        {"-^--", 0, 1, WGL_LB_STEP_MOVE, 2},
        {"-^x-", 0, 1, WGL_LB_STEP_MOVE, 3},
        {"x-^x", 0, 1, WGL_LB_STEP_MOVE, 1},  // every later one disabled: wrap
        {"x-^x", WGL_STL_LB_NO_WRAP, 1, WGL_LB_STEP_REACH, 0},
        {"---^", 0, 1, WGL_LB_STEP_MOVE, 0},
        {"---^", WGL_STL_LB_NO_WRAP, 1, WGL_LB_STEP_REACH, 0},
        {"^", 0, 1, WGL_LB_STEP_NONE, 0},
        {"^xx", 0, 1, WGL_LB_STEP_NONE, 0},   // the wrap lands on the highlight
        {"x--", 0, 1, WGL_LB_STEP_MOVE, 1},   // no highlight: the first enabled
        {"--x", 0, -1, WGL_LB_STEP_MOVE, 1},  // no highlight: the last enabled
        {"^--", 0, -1, WGL_LB_STEP_MOVE, 2},
        {"^--", WGL_STL_LB_NO_WRAP, -1, WGL_LB_STEP_REACH, 0},
        {"-x^", 0, -1, WGL_LB_STEP_MOVE, 0},
        {"", 0, 1, WGL_LB_STEP_NONE, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.list << " dir " << k.dir << " style " << std::hex << k.style);
        const int n = static_cast<int>(strlen(k.list));
        Lb lb(0, n);
        lb.s.ui4_style = k.style;
        for (int i = 0; i < n; ++i) {
            WGL_LB_ELEM_T *e = wgl_lb_list_at(&lb.s.t_list, static_cast<uint16_t>(i));
            if (k.list[i] == 'x') e->ui1_state |= WGL_LB_ELEM_STATE_DISABLED;
            if (k.list[i] == '^') {
                ASSERT_EQ(wgl_lb_sel_set_hlt(&lb.s, static_cast<uint16_t>(i), nullptr), WGLR_OK);
            }
        }
        uint16_t t = 0xBEEF;
        EXPECT_EQ(wgl_lb_sel_step_target(&lb.s, k.dir, &t), k.want);
        if (k.want == WGL_LB_STEP_MOVE) {
            EXPECT_EQ(t, k.target);
        }
    }
}

// A next key (target, then highlight) costs the same links at element
// 9,990 as at 10, over a run of disabled elements as well.
TEST(LbSel, ANextStepCostsTheSameAtTheEnd) {
    Lb lb(WGL_STL_LB_HLT_ALWAYS | WGL_STL_LB_SEL_FOLLOWS_HLT, 10000);
    uint32_t costs[2] = {};
    int k = 0;
    for (uint16_t at : {10, 9990}) {
        for (int d = 1; d <= 3; ++d) {
            wgl_lb_list_at(&lb.s.t_list, static_cast<uint16_t>(at + d))->ui1_state |= WGL_LB_ELEM_STATE_DISABLED;
        }
        ASSERT_EQ(wgl_lb_sel_set_hlt(&lb.s, at, nullptr), WGLR_OK);
        const uint32_t before = lb.s.t_list.ui4_steps;
        uint16_t t = 0;
        ASSERT_EQ(wgl_lb_sel_step_target(&lb.s, 1, &t), WGL_LB_STEP_MOVE);
        ASSERT_EQ(t, at + 4);
        ASSERT_EQ(wgl_lb_sel_set_hlt(&lb.s, t, nullptr), WGLR_OK);
        costs[k++] = lb.s.t_list.ui4_steps - before;
    }
    EXPECT_EQ(costs[0], costs[1]);
    EXPECT_LE(costs[0], 20u);
}

}  // namespace
