// test-labels: directfb threads
// test-program: lb  the list box family: viewport, widget, content
// The list box widget through the framework: refused creates, keys and
// highlight moves with the notifications in their order, selection,
// elements, the commands' refusals, the content's protocol (view, element
// rectangles, the dirty list and its merges) and the scroll bar model.
#include <gtest/gtest.h>

#include <directfb.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/basic_env.h"
#include "tests/wgl/widgets/lb_fixture.h"
#include "wgl/widgets/lb/wgl_lb_sb.h"
#include "wgl/widgets/lb/wgl_lb_timer.h"
#include "x_timer.h"
#include "x_wgl_anim.h"
#include "x_wgl_lb.h"

namespace {

using namespace tvmw::test;
using namespace tvmw::test::lb;

class LbEnv : public BasicEnv {
public:
    void SetUp() override {
        BasicEnv::SetUp();
        ASSERT_EQ(x_wgl_listbox_init(3), WGLR_OK);
        // Highlight moves are animated on the manual clock's ticks.
        const WGL_ANIM_CFG_T anim{50, WGL_ANIM_TICK_MODE_EVERY};
        ASSERT_EQ(x_wgl_init_animation_resource(&anim), WGLR_OK);
        ASSERT_EQ(x_wgl_test_register_painter(kParent, 0xFF202020u, 0xFF404040u), WGLR_OK);
    }
};
::testing::Environment *const g_lb_env = ::testing::AddGlobalTestEnvironment(new LbEnv);

// ---- Creation -----------------------------------------------------------------

TEST_F(LbWidget, RefusedCreates) {
    struct Case {
        const char *name;
        uint32_t style;
        uint16_t max;
        uint8_t ncol;
        uint16_t height;
        uint16_t width0;
        uint16_t len0;
        uint8_t align0;
        uint32_t type0;
        uint32_t bdr;
        int32_t want;
    } cases[] = {
        {"accepted", 0, 0, 1, 20, 100, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_OK},
        {"style past its bits", WGL_STL_LB_LAST_STYLE, 0, 1, 20, 100, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"max past 0xFF00", 0, 0xFF01, 1, 20, 100, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"fixed without a count", WGL_STL_LB_FIXED_NUM, 0, 1, 20, 100, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"multi and follows", WGL_STL_LB_MULTI_SEL | WGL_STL_LB_SEL_FOLLOWS_HLT, 0, 1, 20, 100, 16, 0x12, 0,
         WGL_BORDER_NULL, WGLR_INV_ARG},
        {"multi alone", WGL_STL_LB_MULTI_SEL, 0, 1, 20, 100, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_OK},
        {"follows alone", WGL_STL_LB_SEL_FOLLOWS_HLT, 0, 1, 20, 100, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_OK},
        {"no columns", 0, 0, 0, 20, 100, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"height 0", 0, 0, 1, 0, 100, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"height past 0xFF00", 0, 0, 1, 0xFF01, 100, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"width 0x2000", 0, 0, 1, 20, 0x2000, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"width 0x1FFF", 0, 0, 1, 20, 0x1FFF, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_OK},
        {"flag 14 alone", 0, 0, 1, 20, 0x4010, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"flags 14 and 15", 0, 0, 1, 20, 0xC010, 16, 0x12, 0, WGL_BORDER_NULL, WGLR_OK},
        {"type 3", 0, 0, 1, 20, 100, 16, 0x12, 3, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"text of length 0", 0, 0, 1, 20, 100, 0, 0x12, 0, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"image of length 0", 0, 0, 1, 20, 100, 0, 0x12, 1, WGL_BORDER_NULL, WGLR_OK},
        {"alignment 0x13", 0, 0, 1, 20, 100, 16, 0x13, 0, WGL_BORDER_NULL, WGLR_INV_ARG},
        {"border 0", 0, 0, 1, 20, 100, 16, 0x12, 0, 0, WGLR_INV_ARG},
        {"border 9", 0, 0, 1, 20, 100, 16, 0x12, 0, 9, WGLR_INV_ARG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cols_[0] = {c.type0, c.align0, c.width0, c.len0};
        const int32_t r = create_lb(c.style, c.max, c.ncol, c.bdr, c.height);
        EXPECT_EQ(r, c.want);
        if (r == WGLR_OK) {
            on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
            lb_ = NULL_HANDLE;
        }
    }
}

// A fixed list exists at once: all enabled, texts empty, and with
// HLT_ALWAYS | SEL_FOLLOWS_HLT element 0 highlighted and selected.
TEST_F(LbWidget, FixedListAtCreation) {
    make_lb(WGL_STL_LB_FIXED_NUM | WGL_STL_LB_HLT_ALWAYS | WGL_STL_LB_SEL_FOLLOWS_HLT, 0, 6);
    EXPECT_EQ(num(), 6);
    EXPECT_EQ(hlt(), 0);
    EXPECT_EQ(sel(), (std::vector<uint16_t>{0}));
    const auto s = states();
    EXPECT_EQ(s[0], WGL_LB_ELEM_STATE_HLT | WGL_LB_ELEM_STATE_SEL);
    for (size_t i = 1; i < s.size(); ++i) EXPECT_EQ(s[i], 0) << i;
    UTF16_T buf[20] = {1, 1};
    EXPECT_EQ(cmd(WGL_CMD_LB_GET_CELL_TEXT, w(cell(3, 0)), buf), WGLR_OK);
    EXPECT_EQ(buf[0], 0);
    // The fixed count refuses every change of it.
    EXPECT_EQ(cmd(WGL_CMD_LB_APPEND_ELEM), WGLR_INV_CMD);
    EXPECT_EQ(cmd(WGL_CMD_LB_INSERT_ELEM, w(0)), WGLR_INV_CMD);
    EXPECT_EQ(cmd(WGL_CMD_LB_DEL_ELEM, w(0)), WGLR_INV_CMD);
    EXPECT_EQ(cmd(WGL_CMD_LB_DEL_ALL), WGLR_INV_CMD);
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(3)), WGLR_INV_CMD);
}

// A variable list made with 0 as its maximum takes up to 0xFF00.
TEST_F(LbWidget, VariableListMaximum) {
    make_lb(0, 0);
    EXPECT_EQ(get16(WGL_CMD_LB_GET_ELEM_MAX), WGL_LB_MAX_ELEM_NUM);
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(0xFF01)), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(3)), WGLR_OK);
    EXPECT_EQ(num(), 3);
}

// The content's part of an element is a typed record: a pointer and one
// {reserved, pointer} slot per column (28 bytes for 3 columns with 4-byte
// pointers).
TEST_F(LbWidget, ElementDataSize) {
    ASSERT_EQ(create_lb(0, 0, 3), WGLR_OK);
    uint32_t z = 0;
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_ELEM_DATA_SIZE, w(3), &z), WGLR_OK);
    EXPECT_EQ(z, sizeof(void *) == 4 ? 28u : 8u + 3u * 16u);
}

// Allocation failures at every step of a create: a result code, nothing
// left behind (the leak check of the fixture, LSan under the sanitizers).
TEST_F(LbWidget, CreateUnderFailingAllocations) {
    bool made = false;
    for (long n = 0; n < 40 && !made; ++n) {
        int32_t r = -99;
        WGL_TEST_SNAPSHOT_T snap;
        x_wgl_test_snapshot(&snap);
        {
            FailAllocs f(n);
            r = create_lb(WGL_STL_LB_FIXED_NUM, 8);
        }
        if (r == WGLR_OK) {
            made = true;
            on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
            lb_ = NULL_HANDLE;
        } else {
            EXPECT_EQ(r, WGLR_OUT_OF_MEMORY) << n;
            EXPECT_EQ(x_wgl_test_leaks(&snap), 0u) << "left by a creation refused at allocation " << n;
        }
    }
    EXPECT_TRUE(made);
}

// ---- Keys and notifications -------------------------------------------------

// The select key on a single-selection list with element 2 selected and
// the highlight on 5: pushed down and up, then the selection pair.
TEST_F(LbWidget, SelectKeyNotifyOrder) {
    make_lb(0, 8);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(2)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(5), w(1)), WGLR_OK);
    EXPECT_TRUE(nfys().empty());
    ASSERT_EQ(key(WGL_MSG_KEY_DOWN, kSelKey), WGLR_OK);
    EXPECT_EQ(states()[5], WGL_LB_ELEM_STATE_HLT | WGL_LB_ELEM_STATE_PUSHED);
    ASSERT_EQ(key(WGL_MSG_KEY_UP, kSelKey), WGLR_OK);
    EXPECT_EQ(nfys(), (std::vector<Nf>{{8, 1, 5}, {8, 0, 5}, {7, 0, 2}, {7, 1, 5}}));
    EXPECT_EQ(sel(), (std::vector<uint16_t>{5}));
    EXPECT_EQ(states()[5], WGL_LB_ELEM_STATE_HLT | WGL_LB_ELEM_STATE_SEL);
}

TEST_F(LbWidget, SelectOnKeyDown) {
    make_lb(WGL_STL_LB_SEL_ON_KEY_DOWN, 4);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    ASSERT_EQ(key(WGL_MSG_KEY_DOWN, kSelKey), WGLR_OK);
    EXPECT_EQ(nfys(), (std::vector<Nf>{{8, 1, 1}, {7, 1, 1}}));
    EXPECT_EQ(states()[1], WGL_LB_ELEM_STATE_HLT | WGL_LB_ELEM_STATE_SEL);  // never pushed
    ASSERT_EQ(key(WGL_MSG_KEY_UP, kSelKey), WGLR_OK);
    EXPECT_TRUE(nfys().empty());
}

// Focus loss while the select key is held ends the press: the selection
// toggles, the release is notified, and the key's later release does
// nothing.
TEST_F(LbWidget, FocusLossEndsThePress) {
    make_lb(WGL_STL_LB_MULTI_SEL, 3);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(2), w(1)), WGLR_OK);
    ASSERT_EQ(key(WGL_MSG_KEY_DOWN, kSelKey), WGLR_OK);
    on_app([&] { EXPECT_EQ(wgl_lb_default_proc(lb_, WGL_MSG_LOSE_FOCUS, nullptr, nullptr), WGLR_OK); });
    EXPECT_EQ(sel(), (std::vector<uint16_t>{2}));
    ASSERT_EQ(key(WGL_MSG_KEY_UP, kSelKey), WGLR_OK);
    EXPECT_EQ(sel(), (std::vector<uint16_t>{2}));
    const auto n = nfys();
    ASSERT_GE(n.size(), 3u);
    EXPECT_EQ(n[0], (Nf{8, 1, 2}));
    EXPECT_EQ(n[1], (Nf{8, 0, 2}));
    EXPECT_EQ(n[2], (Nf{7, 1, 2}));
}

// A select key pressed while there is no highlight does nothing and is not
// held: a highlight that comes before the release (an append under
// WGL_STL_LB_HLT_ALWAYS) must not make the release or a focus loss toggle
// the selection, and the next press acts as a press.
TEST_F(LbWidget, PressWithoutHighlightIsNotHeld) {
    struct Case {
        const char *name;
        uint32_t style;
        bool b_focus_loss;  // the press ends by a focus loss, else by the key's release
        std::vector<Nf> next_press;
    } const cases[] = {
        {"select on release, released", 0, false, {{8, 1, 0}, {8, 0, 0}, {7, 1, 0}}},
        {"select on release, focus lost", 0, true, {{8, 1, 0}, {8, 0, 0}, {7, 1, 0}}},
        {"select on key down, released", WGL_STL_LB_SEL_ON_KEY_DOWN, false, {{8, 1, 0}, {7, 1, 0}}},
        {"select on key down, focus lost", WGL_STL_LB_SEL_ON_KEY_DOWN, true, {{8, 1, 0}, {7, 1, 0}}},
    };
    const auto presses = [&]() {
        std::vector<Nf> out;
        for (const Nf &n : nfys())
            if (n.code == WGL_NFY_LB_PUSHED || n.code == WGL_NFY_LB_SEL) out.push_back(n);
        return out;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make_lb(c.style | WGL_STL_LB_HLT_ALWAYS, 0);
        EXPECT_EQ(key(WGL_MSG_KEY_DOWN, kSelKey), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CMD_LB_APPEND_ELEM), WGLR_OK);
        ASSERT_EQ(hlt(), 0);
        (void)nfys();  // the highlight gained
        if (c.b_focus_loss) {
            on_app([&] { EXPECT_EQ(wgl_lb_default_proc(lb_, WGL_MSG_LOSE_FOCUS, nullptr, nullptr), WGLR_OK); });
        } else {
            EXPECT_EQ(key(WGL_MSG_KEY_UP, kSelKey), WGLR_OK);
        }
        EXPECT_TRUE(presses().empty());
        EXPECT_TRUE(sel().empty());
        EXPECT_EQ(press(kSelKey), WGLR_OK);
        EXPECT_EQ(presses(), c.next_press);
        EXPECT_EQ(sel(), (std::vector<uint16_t>{0}));
        on_app([&] { ASSERT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
        lb_ = NULL_HANDLE;
    }
}

// Under WGL_STL_LB_SEL_ON_KEY_DOWN a press whose notification fails still
// ends: the next press is not taken for a repeat of a held key.
bool g_refuse_notify = false;
int32_t refusing_parent(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
    if (msg == WGL_MSG_NOTIFY && g_refuse_notify) return WGLR_INV_ARG;
    return x_wgl_default_msg_proc(h, msg, p1, p2);
}

TEST_F(LbWidget, FailedPressOnKeyDownEnds) {
    const HANDLE_T rparent = make_parent(refusing_parent);
    make_lb_under(rparent, WGL_STL_LB_SEL_ON_KEY_DOWN);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(3)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    g_refuse_notify = true;
    EXPECT_EQ(key(WGL_MSG_KEY_DOWN, kSelKey), WGLR_INV_ARG);
    g_refuse_notify = false;
    EXPECT_TRUE(sel().empty());
    EXPECT_EQ(key(WGL_MSG_KEY_DOWN, kSelKey), WGLR_OK);
    EXPECT_EQ(sel(), (std::vector<uint16_t>{1}));
    on_app([&] { ASSERT_EQ(x_wgl_destroy_widget(rparent), WGLR_OK); });
    lb_ = NULL_HANDLE;
}

TEST_F(LbWidget, NextAndPrevious) {
    struct Case {
        const char *name;
        uint32_t style;
        uint16_t n;
        std::vector<uint16_t> disabled;
        uint16_t from;  // kNone: no highlight
        uint32_t key;
        uint16_t want;
        std::vector<Nf> nfy;
    } cases[] = {
        {"next", 0, 5, {}, 1, kNextKey, 2, {{6, 0, 1}, {6, 1, 2}}},
        {"next wraps", 0, 5, {}, 4, kNextKey, 0, {{6, 0, 4}, {6, 1, 0}}},
        {"next at the end, no wrap", WGL_STL_LB_NO_WRAP, 5, {}, 4, kNextKey, 4, {{10, 0, 0}}},
        {"next skips disabled", 0, 5, {2, 3}, 1, kNextKey, 4, {{6, 0, 1}, {6, 1, 4}}},
        {"next with the rest disabled wraps", 0, 5, {0, 3, 4}, 2, kNextKey, 1, {{6, 0, 2}, {6, 1, 1}}},
        {"next without highlight", 0, 5, {0}, kNone, kNextKey, 1, {{6, 1, 1}}},
        {"previous without highlight", 0, 5, {4}, kNone, kPrevKey, 3, {{6, 1, 3}}},
        {"previous at 0 wraps", 0, 5, {}, 0, kPrevKey, 4, {{6, 0, 0}, {6, 1, 4}}},
        {"previous at 0, no wrap", WGL_STL_LB_NO_WRAP, 5, {}, 0, kPrevKey, 0, {{9, 0, 0}}},
        {"one element", 0, 1, {}, 0, kNextKey, 0, {}},
        {"follows", WGL_STL_LB_SEL_FOLLOWS_HLT, 5, {}, 1, kNextKey, 2, {{6, 0, 1}, {6, 1, 2}, {7, 0, 1}, {7, 1, 2}}},
        {"no notify", WGL_STL_LB_NO_NOTIFY, 5, {}, 1, kNextKey, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make_lb(c.style, c.n);
        for (uint16_t d : c.disabled) ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(d)), WGLR_OK);
        if (c.from != kNone) {
            ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(c.from), w(1)), WGLR_OK);
        }
        x_wgl_test_notifies_clear();
        EXPECT_EQ(key(WGL_MSG_KEY_DOWN, c.key), WGLR_OK);
        EXPECT_EQ(hlt(), c.want);
        EXPECT_EQ(nfys(), c.nfy);
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
        lb_ = NULL_HANDLE;
    }
}

// A key in no map entry reaches the parent as notify 1 and its release as
// notify 2; a key repeat does nothing.
TEST_F(LbWidget, OtherKeysGoToTheParent) {
    make_lb(0, 3);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(0), w(1)), WGLR_OK);
    (void)key(WGL_MSG_KEY_DOWN, 0x12345);
    (void)key(WGL_MSG_KEY_UP, 0x12345);
    on_app([&] { EXPECT_EQ(wgl_lb_default_proc(lb_, WGL_MSG_KEY_REPEAT, w(kNextKey), nullptr), WGLR_OK); });
    WGL_TEST_NOTIFY_T n[8];
    ASSERT_EQ(x_wgl_test_notifies_get(n, 8), 2u);
    EXPECT_EQ(n[0].t_nfy.ui4_nc_code, WGL_NFY_KEY);
    EXPECT_EQ(n[0].t_nfy.ui4_key_code, 0x12345u);
    EXPECT_EQ(n[1].t_nfy.ui4_nc_code, WGL_NFY_KEY_RELEASE);
    EXPECT_EQ(hlt(), 0);
}

// A key step far down a long list moves by one, like one at the top.
TEST_F(LbWidget, KeyStepInALongList) {
    make_lb(0, 10000);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(9990), w(1)), WGLR_OK);
    ASSERT_EQ(press(kNextKey), WGLR_OK);
    EXPECT_EQ(hlt(), 9991);
    ASSERT_EQ(press(kPrevKey), WGLR_OK);
    EXPECT_EQ(hlt(), 9990);
    uint16_t first = 0;
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_LAST_VISIBLE, &first), WGLR_OK);
    EXPECT_GE(first, 9990);
}

// Pages: inside the page the highlight moves to the last visible enabled
// element and the view stays; the next page down moves the view by a page.
TEST_F(LbWidget, PageDownAndUp) {
    make_lb(0, 20);
    WGL_LB_KEY_MAP_T km{kNextKey, kPrevKey, kSelKey, 0x3F010u, 0x3F011u};
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_KEY_MAP, &km), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    ASSERT_EQ(press(0x3F011u), WGLR_OK);
    EXPECT_EQ(hlt(), 4);
    EXPECT_EQ(get16(WGL_CNT_LB_GET_FIRST_VISIBLE), 0);
    ASSERT_EQ(press(0x3F011u), WGLR_OK);
    EXPECT_EQ(get16(WGL_CNT_LB_GET_FIRST_VISIBLE), 5);
    EXPECT_EQ(hlt(), 9);
    ASSERT_EQ(press(0x3F010u), WGLR_OK);
    EXPECT_EQ(hlt(), 5);
    ASSERT_EQ(press(0x3F010u), WGLR_OK);
    EXPECT_EQ(get16(WGL_CNT_LB_GET_FIRST_VISIBLE), 0);
    EXPECT_EQ(hlt(), 0);
    // At element 0 of a list longer than a page, page up wraps to the
    // last page.
    ASSERT_EQ(press(0x3F010u), WGLR_OK);
    EXPECT_EQ(get16(WGL_CNT_LB_GET_LAST_VISIBLE), 19);
    EXPECT_EQ(hlt(), 15);
}

// ---- Elements and selection ------------------------------------------------------

TEST_F(LbWidget, DeleteTheHighlightUnderHltAlways) {
    make_lb(WGL_STL_LB_HLT_ALWAYS, 5);
    ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(0)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(3), w(1)), WGLR_OK);
    x_wgl_test_notifies_clear();
    ASSERT_EQ(cmd(WGL_CMD_LB_DEL_ELEM, w(3)), WGLR_OK);
    EXPECT_EQ(hlt(), 1);
    EXPECT_EQ(nfys(), (std::vector<Nf>{{6, 1, 1}}));
}

TEST_F(LbWidget, InsertBeforeTheHighlightKeepsIt) {
    make_lb(0, 5);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_TAG, w(2), w(77)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(2), w(1)), WGLR_OK);
    x_wgl_test_notifies_clear();
    ASSERT_EQ(cmd(WGL_CMD_LB_INSERT_ELEM, w(1)), WGLR_OK);
    EXPECT_EQ(hlt(), 3);
    uintptr_t tag = 0;
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_ELEM_TAG, w(3), &tag), WGLR_OK);
    EXPECT_EQ(tag, 77u);
    EXPECT_TRUE(nfys().empty());
}

// Without a highlight an insertion makes none (no 0xFF02 from a shifted
// "none").
TEST_F(LbWidget, InsertWithoutHighlight) {
    make_lb(0, 3);
    ASSERT_EQ(cmd(WGL_CMD_LB_INSERT_ELEM, w(0)), WGLR_OK);
    EXPECT_EQ(hlt(), kNone);
}

TEST_F(LbWidget, SetElemNumDeletesFromTheEnd) {
    make_lb(0, 5);
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_TAG, w(i), w(100 + i)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(3)), WGLR_OK);
    ASSERT_EQ(num(), 3);
    for (uint32_t i = 0; i < 3; ++i) {
        uintptr_t tag = 0;
        ASSERT_EQ(cmd(WGL_CMD_LB_GET_ELEM_TAG, w(i), &tag), WGLR_OK);
        EXPECT_EQ(tag, 100u + i);
    }
    // To 0 and on an empty list: nothing notified.
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(0)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(0)), WGLR_OK);
    EXPECT_TRUE(nfys().empty());
}

TEST_F(LbWidget, GetSel) {
    make_lb(WGL_STL_LB_MULTI_SEL, 6);
    uint16_t out[4] = {1, 2, 3, 4};
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_SEL, w(4), out), WGLR_OK);
    for (uint16_t v : out) EXPECT_EQ(v, kNone);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(4)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(1)), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CMD_LB_GET_SEL, w(1), out), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_SEL, w(2), out), WGLR_OK);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 4);
    ASSERT_EQ(cmd(WGL_CMD_LB_UNSEL_ALL), WGLR_OK);
    EXPECT_EQ(nfys(), (std::vector<Nf>{{7, 0, 1}, {7, 0, 4}}));
    EXPECT_TRUE(sel().empty());
}

// A refused state set changes nothing: the selection and the highlight
// stay as they were.
TEST_F(LbWidget, RefusedSetStatesKeepsTheStates) {
    make_lb(WGL_STL_LB_HLT_ALWAYS, 4);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(2), w(1)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(3)), WGLR_OK);
    const auto before = states();
    const uint8_t two_hlt[4] = {WGL_LB_ELEM_STATE_HLT, WGL_LB_ELEM_STATE_HLT, 0, 0};
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_STATES, const_cast<uint8_t *>(two_hlt), w(4)), WGLR_INV_ARG);
    EXPECT_EQ(states(), before);
    EXPECT_EQ(hlt(), 2);
    EXPECT_EQ(sel(), (std::vector<uint16_t>{3}));
    const uint8_t ok[4] = {WGL_LB_ELEM_STATE_SEL, 0, 0, WGL_LB_ELEM_STATE_HLT};
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_STATES, const_cast<uint8_t *>(ok), w(4)), WGLR_OK);
    EXPECT_EQ(hlt(), 3);
    EXPECT_EQ(sel(), (std::vector<uint16_t>{0}));
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_STATES, const_cast<uint8_t *>(ok), w(3)), WGLR_INV_ARG);
}

// Deleting the pushed element ends the press: the release selects nothing.
TEST_F(LbWidget, DeletingThePushedElementEndsThePress) {
    make_lb(0, 4);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    ASSERT_EQ(key(WGL_MSG_KEY_DOWN, kSelKey), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_DEL_ELEM, w(1)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(2), w(1)), WGLR_OK);
    ASSERT_EQ(key(WGL_MSG_KEY_UP, kSelKey), WGLR_OK);
    EXPECT_TRUE(sel().empty());
}

// Under SEL_FOLLOWS_HLT only the highlighted element may be selected: the
// highlight leaving an element (unhighlight, disable) takes the selection
// along, and both are notified.
TEST_F(LbWidget, SelectionLeavesWithTheHighlight) {
    make_lb(WGL_STL_LB_SEL_FOLLOWS_HLT, 5);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(2), w(1)), WGLR_OK);
    EXPECT_EQ(sel(), (std::vector<uint16_t>{2}));
    ASSERT_EQ(cmd(WGL_CMD_LB_UNHLT, w(2), w(0)), WGLR_OK);
    EXPECT_EQ(hlt(), kNone);
    EXPECT_TRUE(sel().empty());
    EXPECT_EQ(nfys(), (std::vector<Nf>{{6, 0, 2}, {7, 0, 2}}));
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(3), w(1)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(3)), WGLR_OK);
    EXPECT_TRUE(sel().empty());
    EXPECT_EQ(nfys(), (std::vector<Nf>{{6, 0, 3}, {7, 0, 3}}));
}

TEST_F(LbWidget, CommandRefusals) {
    make_lb(WGL_STL_LB_HLT_ALWAYS, 4);
    struct Case {
        const char *name;
        uint32_t cmd;
        void *p1, *p2;
        int32_t want;
    } cases[] = {
        {"unhighlight under HLT_ALWAYS", WGL_CMD_LB_UNHLT, w(0), nullptr, WGLR_INV_CMD},
        {"unhighlight of another element", WGL_CMD_LB_UNHLT, w(2), nullptr, WGLR_OK},
        {"index past the end", WGL_CMD_LB_SET_HLT, w(4), nullptr, WGLR_INV_ARG},
        {"tag past the end", WGL_CMD_LB_GET_ELEM_TAG, w(9), nullptr, WGLR_INV_ARG},
        {"range backwards", WGL_CMD_LB_UPDATE_RANGE, w(2), w(1), WGLR_INV_ARG},
        {"a list box code not in the table", 0x1000183Bu, nullptr, nullptr, WGLR_INV_ARG},
        {"a common code not in the table", 0x1007FC14u, nullptr, nullptr, WGLR_INV_ARG},
        {"another owner", 0x10001400u, nullptr, nullptr, WGLR_INV_CMD},
        {"border command without border", WGL_CMD_BDR_GET_INSET, nullptr, nullptr, WGLR_INV_CMD},
        {"options without bit 0", WGL_CMD_LB_SET_OPTIONS, w(1), w(2), WGLR_INV_ARG},
        {"mark mode 4", WGL_CNT_LB_SET_MARK_MODE, w(4), nullptr, WGLR_INV_ARG},
        {"text direction 3", WGL_CNT_LB_SET_TEXT_DIR, w(3), nullptr, WGLR_INV_ARG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cmd(c.cmd, c.p1, c.p2), c.want);
    }
    const WGL_LB_ELEM_CB_T cb{2, 0, [](HANDLE_T, uintptr_t, uint32_t, const WGL_LB_HLT_CHG_INFO_T *) {}};
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_ELEM_CB, const_cast<WGL_LB_ELEM_CB_T *>(&cb)), WGLR_INV_CMD);
    EXPECT_EQ(hlt(), 0);
}

// Cell texts: the logical string comes back whole up to the capacity; the
// line feeds go under NO_NEWLINE; an Arabic text longer than the column is
// cut before it is reordered.
TEST_F(LbWidget, CellTexts) {
    cols_[0].ui2_max_text_len = 8;
    ASSERT_EQ(create_lb(WGL_STL_LB_NO_NEWLINE, 0, 3), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(2)), WGLR_OK);
    UTF16_T buf[64] = {};
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(1, 0)), const_cast<UTF16_T *>(u(u"ab\ncd"))), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_CELL_TEXT, w(cell(1, 0)), buf), WGLR_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(buf)), u"abcd");
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(1, 0)), const_cast<UTF16_T *>(u(u"0123456789abc"))), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_CELL_TEXT, w(cell(1, 0)), buf), WGLR_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(buf)), u"01234567");
    std::u16string arab(300, u'\u0628');
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(0, 0)), const_cast<UTF16_T *>(u(arab.c_str()))), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_CELL_TEXT, w(cell(0, 0)), buf), WGLR_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(buf)).size(), 8u);
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(0, 1)), nullptr), WGLR_INV_CMD);
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(0, 3)), nullptr), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_CELL_IMG, w(cell(0, 1)), w(0x7777)), WGLR_INV_ARG);
    WGL_LB_IMG_SET_T set{};
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_CELL_IMG_SET, w(cell(0, 2)), &set), WGLR_OK);
    for (HANDLE_T h : set.ah_img) EXPECT_EQ(h, NULL_HANDLE);
}

// With an element-change callback (flag bit 1) a next key whose target is
// in view goes to the callback with both rectangles; the parent hears lost
// and gained, and the highlight stays until the application moves it.
WGL_LB_HLT_CHG_INFO_T g_chg{};
HANDLE_T g_chg_widget = NULL_HANDLE;
uintptr_t g_chg_tag = 0;
int g_chg_calls = 0;

TEST_F(LbWidget, ElementChangeHandOver) {
    make_lb(0, 20);
    const WGL_LB_ELEM_CB_T cb{WGL_LB_ELEM_CB_KEY_MOVE, 0x5A5A,
                              [](HANDLE_T h, uintptr_t tag, uint32_t reason, const WGL_LB_HLT_CHG_INFO_T *info) {
                                  g_chg_widget = h;
                                  g_chg_tag = tag;
                                  g_chg = *info;
                                  g_chg_calls += reason == 1 ? 1 : 100;
                              }};
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_CB, const_cast<WGL_LB_ELEM_CB_T *>(&cb)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    g_chg_calls = 0;
    ASSERT_EQ(key(WGL_MSG_KEY_DOWN, kNextKey), WGLR_OK);
    EXPECT_EQ(g_chg_calls, 1);
    EXPECT_EQ(g_chg_widget, lb_);
    EXPECT_EQ(g_chg_tag, 0x5A5Au);
    EXPECT_EQ(g_chg.ui2_new, 2);
    EXPECT_EQ(g_chg.ui2_old, 1);
    EXPECT_EQ(g_chg.ui1_adjacent, 1);
    EXPECT_TRUE(rect_eq(g_chg.t_old_rect, {5, 27, 195, 47})) << g_chg.t_old_rect;
    EXPECT_TRUE(rect_eq(g_chg.t_new_rect, {5, 49, 195, 69})) << g_chg.t_new_rect;
    EXPECT_EQ(hlt(), 1);
    EXPECT_EQ(nfys(), (std::vector<Nf>{{6, 0, 1}, {6, 1, 2}}));
    // A target out of view moves the highlight itself.
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(4), w(1)), WGLR_OK);
    ASSERT_EQ(key(WGL_MSG_KEY_DOWN, kNextKey), WGLR_OK);
    EXPECT_EQ(g_chg_calls, 1);
    EXPECT_EQ(hlt(), 5);
}

// The parent destroys the list box inside a notification: the operation
// ends with a result and touches nothing more (ASan watches).
HANDLE_T g_victim = NULL_HANDLE;
int32_t destroying_parent(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
    if (msg == WGL_MSG_NOTIFY && g_victim != NULL_HANDLE) {
        const HANDLE_T v = g_victim;
        g_victim = NULL_HANDLE;
        (void)x_wgl_destroy_widget(v);
        return WGLR_OK;
    }
    return x_wgl_default_msg_proc(h, msg, p1, p2);
}

TEST_F(LbWidget, DestroyInsideANotification) {
    struct Case {
        const char *name;
        uint32_t style;
        int which;  // 0 next key, 1 select key, 2 delete, 3 unselect all
    } cases[] = {
        {"next key", 0, 0},
        {"select key", 0, 1},
        {"select key on key down", WGL_STL_LB_SEL_ON_KEY_DOWN | WGL_STL_LB_NOTIFY_BEFORE_REPAINT, 1},
        {"delete", WGL_STL_LB_HLT_ALWAYS, 2},
        {"unselect all", WGL_STL_LB_MULTI_SEL, 3},
    };
    const HANDLE_T dparent = make_parent(destroying_parent);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make_lb_under(dparent, c.style);
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(6)), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(2), w(1)), WGLR_OK);
        if (c.which == 3) {
            for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(i)), WGLR_OK);
        }
        g_victim = lb_;
        int32_t r = 0;
        switch (c.which) {
        case 0: r = key(WGL_MSG_KEY_DOWN, kNextKey); break;
        case 1: r = press(kSelKey); break;
        case 2: r = cmd(WGL_CMD_LB_DEL_ELEM, w(2)); break;
        default: r = cmd(WGL_CMD_LB_UNSEL_ALL); break;
        }
        EXPECT_LT(r, 0);
        EXPECT_EQ(g_victim, NULL_HANDLE);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_FALSE(wgl_is_valid_widget(lb_));
        lb_ = NULL_HANDLE;
    }
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(dparent), WGLR_OK); });
}

// ---- Random commands and keys against a model ----------------------------------

// Checks the invariants of the states read back, and the order of the
// elements against the model's tags. Empty when they hold.
std::string check(HANDLE_T lb, uint32_t style, const std::vector<uintptr_t> &tags) {
    uint16_t n = 0, h = 0, sn = 0;
    if (x_wgl_do_cmd(lb, WGL_CMD_LB_GET_ELEM_NUM, &n, nullptr) != WGLR_OK) return "count";
    if (n != tags.size()) return "count differs";
    (void)x_wgl_do_cmd(lb, WGL_CMD_LB_GET_HLT, &h, nullptr);
    (void)x_wgl_do_cmd(lb, WGL_CMD_LB_GET_SEL_NUM, &sn, nullptr);
    std::vector<uint8_t> st(n);
    if (x_wgl_do_cmd(lb, WGL_CMD_LB_GET_STATES, st.data(), x_wgl_test_word(n)) != WGLR_OK) return "states";
    uint32_t hl = 0, sel = 0, enabled = 0;
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t v = st[i];
        const bool is_h = (v & WGL_LB_ELEM_STATE_HLT) != 0, is_s = (v & WGL_LB_ELEM_STATE_SEL) != 0;
        if (is_h && (i != h || (v & WGL_LB_ELEM_STATE_DISABLED) != 0)) return "highlight on a wrong element";
        if ((v & WGL_LB_ELEM_STATE_PUSHED) != 0 && !is_h) return "pushed without highlight";
        if (is_s && (style & WGL_STL_LB_SEL_FOLLOWS_HLT) != 0 && !is_h) return "selected off the highlight";
        hl += is_h;
        sel += is_s;
        enabled += (v & WGL_LB_ELEM_STATE_DISABLED) == 0;
    }
    if (hl != (h == kNone ? 0u : 1u)) return "highlight count";
    if (sel != sn) return "selected count";
    if ((style & WGL_STL_LB_MULTI_SEL) == 0 && sel > 1) return "two selected";
    if ((style & WGL_STL_LB_HLT_ALWAYS) != 0 && enabled > 0 && h == kNone) return "no highlight";
    const bool sel_needed =
        (style & WGL_STL_LB_SEL_ALWAYS) != 0 && n > 0 && !((style & WGL_STL_LB_SEL_FOLLOWS_HLT) != 0 && h == kNone);
    if (sel_needed && sel == 0) return "nothing selected";
    for (uint16_t i = 0; i < n; i = static_cast<uint16_t>(i + 1 + n / 16)) {
        uintptr_t t = 0;
        (void)x_wgl_do_cmd(lb, WGL_CMD_LB_GET_ELEM_TAG, x_wgl_test_word(i), &t);
        if (t != tags[i]) return "order differs at " + std::to_string(i);
    }
    return {};
}

TEST_F(LbWidget, RandomAgainstTheModel) {
    const uint32_t styles[] = {
        0,
        WGL_STL_LB_HLT_ALWAYS,
        WGL_STL_LB_SEL_ALWAYS | WGL_STL_LB_NO_WRAP,
        WGL_STL_LB_MULTI_SEL,
        WGL_STL_LB_HLT_ALWAYS | WGL_STL_LB_SEL_FOLLOWS_HLT,
        WGL_STL_LB_HLT_ALWAYS | WGL_STL_LB_SEL_ALWAYS | WGL_STL_LB_MULTI_SEL | WGL_STL_LB_SEL_ON_KEY_DOWN,
        WGL_STL_LB_SEL_FOLLOWS_HLT | WGL_STL_LB_NOTIFY_BEFORE_REPAINT | WGL_STL_LB_SCROLL_BY_PAGE,
        WGL_STL_LB_NO_NOTIFY | WGL_STL_LB_HLT_ALWAYS,
    };
    const int steps = loop_count(1500);
    std::mt19937 rng(71);
    for (uint32_t style : styles) {
        SCOPED_TRACE(style);
        ASSERT_EQ(create_lb(style, 40), WGLR_OK);
        WGL_LB_KEY_MAP_T km{kNextKey, kPrevKey, kSelKey, 0x3F010u, 0x3F011u};
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_KEY_MAP, &km), WGLR_OK);
        std::vector<uintptr_t> tags;
        uintptr_t next_tag = 1;
        on_app([&] {
            const HANDLE_T lb = lb_;
            for (int i = 0; i < steps; ++i) {
                const uint16_t n = static_cast<uint16_t>(tags.size());
                const uint16_t at = n == 0 ? 0 : static_cast<uint16_t>(rng() % n);
                int32_t r = WGLR_OK;
                const uint32_t op = rng() % 16;
                switch (op) {
                case 0:
                case 1:
                    r = x_wgl_do_cmd(lb, WGL_CMD_LB_APPEND_ELEM, nullptr, nullptr);
                    if (r == WGLR_OK) {
                        tags.push_back(next_tag);
                        (void)x_wgl_do_cmd(lb, WGL_CMD_LB_SET_ELEM_TAG, w(n), reinterpret_cast<void *>(next_tag++));
                    }
                    break;
                case 2:
                    r = x_wgl_do_cmd(lb, WGL_CMD_LB_INSERT_ELEM, w(at), nullptr);
                    if (r == WGLR_OK) {
                        tags.insert(tags.begin() + at, next_tag);
                        (void)x_wgl_do_cmd(lb, WGL_CMD_LB_SET_ELEM_TAG, w(at), reinterpret_cast<void *>(next_tag++));
                    }
                    break;
                case 3:
                    r = x_wgl_do_cmd(lb, WGL_CMD_LB_DEL_ELEM, w(at), nullptr);
                    if (r == WGLR_OK) tags.erase(tags.begin() + at);
                    break;
                case 4: r = x_wgl_do_cmd(lb, WGL_CMD_LB_SEL_NFY, w(at), nullptr); break;
                case 5: r = x_wgl_do_cmd(lb, WGL_CMD_LB_UNSEL_NFY, w(at), nullptr); break;
                case 6: r = x_wgl_do_cmd(lb, WGL_CMD_LB_SET_HLT, w(at), w(0)); break;
                case 7: r = x_wgl_do_cmd(lb, rng() % 2 ? WGL_CMD_LB_DISABLE : WGL_CMD_LB_ENABLE, w(at), nullptr); break;
                case 8: r = x_wgl_do_cmd(lb, WGL_CMD_LB_UNHLT, w(at), w(0)); break;
                case 9: r = x_wgl_do_cmd(lb, WGL_CMD_LB_UNSEL_ALL, nullptr, nullptr); break;
                case 10:
                    if (rng() % 8 == 0) {
                        r = x_wgl_do_cmd(lb, WGL_CMD_LB_SET_ELEM_NUM, w(0), nullptr);
                        if (r == WGLR_OK) tags.clear();
                    }
                    break;
                default: {
                    const uint32_t keys[] = {kNextKey, kPrevKey, kSelKey, 0x3F010u, 0x3F011u};
                    const uint32_t k = keys[rng() % 5];
                    const uint32_t msg = rng() % 3 == 0 ? WGL_MSG_KEY_UP : WGL_MSG_KEY_DOWN;
                    r = wgl_lb_default_proc(lb, msg, w(k), nullptr);
                    break;
                }
                }
                // Refusals are codes; nothing else is negative.
                if (r < 0 && r != WGLR_INV_ARG && r != WGLR_INV_CMD) {
                    ADD_FAILURE() << "step " << i << " op " << op << " answered " << r;
                    return;
                }
                const std::string e = check(lb, style, tags);
                if (!e.empty()) {
                    ADD_FAILURE() << "step " << i << " op " << op << ": " << e;
                    return;
                }
            }
        });
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
        lb_ = NULL_HANDLE;
        x_wgl_test_notifies_clear();
    }
}

// Element data in and out: texts into the caller's buffers, the image
// handle into the array entry itself, the image set copied; a missing
// destination is refused; the cell and range updates repaint without fault.
TEST_F(LbWidget, ElementDataRoundTrip) {
    ASSERT_EQ(create_lb(0, 0, 3), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(3)), WGLR_OK);
    const HANDLE_T img = basic_solid_tpl(8, 8, 0xFF3050A0u);
    WGL_LB_IMG_SET_T set{};
    set.ah_img[2] = img;
    const void *in[3] = {u"Name", reinterpret_cast<void *>(static_cast<uintptr_t>(img)), &set};
    const void *const *pin = in;
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_DATA, w(1), const_cast<void *>(static_cast<const void *>(&pin))), WGLR_OK);
    UTF16_T text[20] = {};
    WGL_LB_IMG_SET_T set_out{};
    void *out[3] = {text, nullptr, &set_out};
    void **pout = out;
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_ELEM_DATA, w(1), &pout), WGLR_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(text)), u"Name");
    EXPECT_EQ(static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(out[1])), img);
    EXPECT_EQ(set_out.ah_img[2], img);
    out[0] = nullptr;
    EXPECT_EQ(cmd(WGL_CMD_LB_GET_ELEM_DATA, w(1), &pout), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CMD_LB_CLEAR_RANGE, w(0), w(2)), WGLR_OK);
    HANDLE_T h = 1;
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_CELL_IMG, w(cell(1, 1)), &h), WGLR_OK);
    EXPECT_EQ(h, NULL_HANDLE);
    on_app([&] {
        ASSERT_EQ(x_wgl_show(parent_, 1), WGLR_OK);
        ASSERT_EQ(x_wgl_show(lb_, 1), WGLR_OK);
    });
    EXPECT_EQ(cmd(WGL_CMD_LB_UPDATE_CELL, w(cell(1, 0))), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CMD_LB_UPDATE_CELL, w(cell(1, 3))), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CMD_LB_UPDATE_RANGE, w(0), w(2)), WGLR_OK);
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
    lb_ = NULL_HANDLE;
    ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    EXPECT_EQ(x_wgl_img_tpl_destroy(img), WGLR_OK);
}

// ---- The content's protocol ------------------------------------------------------

TEST_F(LbWidget, ViewAndElementRects) {
    make_lb(0, 0);
    uint32_t v = 0;
    uint16_t pg = 0;
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_VIEW, &v, &pg), WGLR_OK);
    EXPECT_EQ(v, 0xFF01FF01u);
    EXPECT_EQ(pg, 5);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(12)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_VIEW, &v, &pg), WGLR_OK);
    EXPECT_EQ(v, 4u);
    GL_RECT_T r{};
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_ELEM_RECT, w(2), &r), WGLR_OK);
    EXPECT_TRUE(rect_eq(r, {5, 5 + 44, 195, 5 + 44 + 20})) << r;
    // Beyond the count: an empty rectangle and a refusal.
    r = {1, 2, 3, 4};
    EXPECT_EQ(cmd(WGL_CNT_LB_GET_ELEM_RECT, w(12), &r), WGLR_INV_ARG);
    EXPECT_TRUE(rect_eq(r, {0, 0, 0, 0}));
    WGL_LB_INDEX_MARGIN_T im{11, 0};
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_TARGET_RECT, &im, &r), WGLR_OK);
    EXPECT_GE(r.i4_top, 5) << r;  // the last element wholly in the list area
    EXPECT_LE(r.i4_bottom, 5 + 110) << r;
    EXPECT_EQ(r.i4_bottom - r.i4_top, 20) << r;
    im.ui2_index = 12;
    EXPECT_EQ(cmd(WGL_CNT_LB_GET_TARGET_RECT, &im, &r), WGLR_INV_ARG);
    // A callback that is not there is not called.
    const uint8_t code = 1;
    uint32_t ab[2] = {0, 0};
    EXPECT_EQ(cmd(WGL_CNT_LB_CALL_CB, const_cast<uint8_t *>(&code), ab), WGLR_OK);
}

// A highlight at a view position: only the index is checked; a position
// past the list leaves the view as the highlight move makes it.
TEST_F(LbWidget, SetHltAtAPositionPastTheList) {
    make_lb(0, 8);
    uint32_t v = 0;
    uint16_t pg = 0;
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT_AT, w(6), w(1)), WGLR_OK);
    EXPECT_EQ(hlt(), 6);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_VIEW, &v, &pg), WGLR_OK);
    EXPECT_EQ(v >> 16, 5u);  // element 6 at position 1
    EXPECT_EQ(nfys(), (std::vector<Nf>{{WGL_NFY_LB_HLT, 1, 6}}));
    for (const uint32_t pos : {8u, 9u, 0xFFFFu}) {
        SCOPED_TRACE(pos);
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT_AT, w(2), w(pos)), WGLR_OK);
        EXPECT_EQ(hlt(), 2);
        EXPECT_EQ(nfys(), (std::vector<Nf>{{WGL_NFY_LB_HLT, 0, 6}, {WGL_NFY_LB_HLT, 1, 2}}));
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT_AT, w(6), w(1)), WGLR_OK);
        (void)nfys();
    }
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_HLT_AT, w(8), w(0)), WGLR_INV_ARG);  // the index still is
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_VIEW, w(2), w(8)), WGLR_INV_ARG);    // and the plain view's position
    EXPECT_EQ(hlt(), 6);
}

// Three elements fitted to five slots stand below a gap; a highlight step
// puts them at the top: the whole list moves, so all of it is repainted,
// not the two highlight rows alone.
TEST_F(LbWidget, ClosingTheFittedGapRepaintsTheList) {
    make_lb(0, 3);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(0), w(1)), WGLR_OK);
    WGL_LB_ELEM_SIZE_T s{1, 0, 5};
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_SIZE, &s), WGLR_OK);
    GL_RECT_T before{}, after{};
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_ELEM_RECT, w(2), &before), WGLR_OK);
    WGL_LB_DIRTY_LIST_T d{};
    ASSERT_EQ(cmd(WGL_CNT_LB_TAKE_DIRTY, &d), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_HLT_NEXT, w(0)), WGLR_OK);  // no repaint: the marks stay
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_ELEM_RECT, w(2), &after), WGLR_OK);
    ASSERT_LT(after.i4_top, before.i4_top);  // the list moved up
    ASSERT_EQ(cmd(WGL_CNT_LB_TAKE_DIRTY, &d), WGLR_OK);
    ASSERT_GT(d.ui2_num, 0u);
    GL_RECT_T u = d.at_rect[0];
    for (uint16_t i = 1; i < d.ui2_num; ++i) {
        u.i4_left = std::min(u.i4_left, d.at_rect[i].i4_left);
        u.i4_top = std::min(u.i4_top, d.at_rect[i].i4_top);
        u.i4_right = std::max(u.i4_right, d.at_rect[i].i4_right);
        u.i4_bottom = std::max(u.i4_bottom, d.at_rect[i].i4_bottom);
    }
    // Every row the three elements stood on or stand on now.
    EXPECT_LE(u.i4_top, after.i4_top - 2 * 22) << u;
    EXPECT_GE(u.i4_bottom, before.i4_bottom) << u;
    EXPECT_LE(u.i4_left, before.i4_left) << u;
    EXPECT_GE(u.i4_right, before.i4_right) << u;
}

// The dirty list keeps at most ten rectangles, merged as they come.
TEST_F(LbWidget, DirtyMerges) {
    make_lb(0, 0);
    auto add = [&](std::vector<GL_RECT_T> rs) {
        WGL_LB_ADD_DIRTY_T a{static_cast<uint32_t>(rs.size()), rs.data()};
        ASSERT_EQ(cmd(WGL_CNT_LB_ADD_DIRTY, &a), WGLR_OK);
    };
    auto take = [&]() {
        WGL_LB_DIRTY_LIST_T d{};
        EXPECT_EQ(cmd(WGL_CNT_LB_TAKE_DIRTY, &d), WGLR_OK);
        return std::vector<GL_RECT_T>(d.at_rect, d.at_rect + d.ui2_num);
    };
    add({{0, 0, 10, 10}, {10, 0, 20, 10}});
    auto d = take();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(rect_eq(d[0], {0, 0, 20, 10}));
    add({{0, 0, 10, 10}, {10, 5, 20, 15}});
    EXPECT_EQ(take().size(), 2u);
    std::vector<GL_RECT_T> ten;
    for (int32_t i = 0; i < 10; ++i) ten.push_back({i * 20, 0, i * 20 + 10, 10});
    add(ten);
    add({{0, 100, 10, 110}});
    d = take();
    ASSERT_EQ(d.size(), 10u);
    EXPECT_TRUE(rect_eq(d[0], {0, 0, 10, 110})) << d[0];
    // Twenty given, thirteen read.
    std::vector<GL_RECT_T> twenty;
    for (int32_t i = 0; i < 20; ++i) twenty.push_back({0, i * 10, 10, i * 10 + 10});
    add(twenty);
    d = take();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(rect_eq(d[0], {0, 0, 10, 130})) << d[0];
    EXPECT_TRUE(take().empty());
}

// A highlight step marks the two elements; the step's repaint takes them.
TEST_F(LbWidget, StepRepaintsTheTwoElements) {
    make_lb(0, 8);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_HLT_NEXT, w(0)), WGLR_OK);  // no repaint: the marks stay
    WGL_LB_DIRTY_LIST_T d{};
    ASSERT_EQ(cmd(WGL_CNT_LB_TAKE_DIRTY, &d), WGLR_OK);
    // Elements 1 and 2 at 27 and 49 (5 + 22 i), 20 high, touching? No: a
    // 2-pixel gap keeps them apart.
    ASSERT_EQ(d.ui2_num, 2u);
    EXPECT_TRUE(rect_eq(d.at_rect[0], {5, 27, 195, 47})) << d.at_rect[0];
    EXPECT_TRUE(rect_eq(d.at_rect[1], {5, 49, 195, 69})) << d.at_rect[1];
    ASSERT_EQ(press(kNextKey), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_TAKE_DIRTY, &d), WGLR_OK);
    EXPECT_EQ(d.ui2_num, 0u);
}

TEST_F(LbWidget, ElementSizeChanges) {
    make_lb(0, 10);
    WGL_LB_ELEM_SIZE_T s{0, 30, 0};
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_SIZE, &s), WGLR_OK);
    EXPECT_EQ(get16(WGL_CNT_LB_GET_ELEM_HEIGHT), 30);
    EXPECT_EQ(get16(WGL_CNT_LB_GET_VISIBLE_NUM), 3);
    // Refusals change nothing: height 0, mode 1 with count 0, mode 2.
    WGL_LB_ELEM_SIZE_T bad[] = {{0, 0, 0}, {1, 0, 0}, {2, 10, 1}};
    for (auto &b : bad) EXPECT_EQ(cmd(WGL_CNT_LB_SET_ELEM_SIZE, &b), WGLR_INV_ARG);
    EXPECT_EQ(get16(WGL_CNT_LB_GET_ELEM_HEIGHT), 30);
    s = {1, 0, 5};
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_SIZE, &s), WGLR_OK);
    EXPECT_EQ(get16(WGL_CNT_LB_GET_ELEM_HEIGHT), 20);  // 110 / 5 less the distance
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_DIST, w(0)), WGLR_OK);
    EXPECT_EQ(get16(WGL_CNT_LB_GET_ELEM_DIST), 0);
}

// ---- Paint --------------------------------------------------------------------

// A shown list: element backgrounds by state (system colours 49 normal, 51
// highlighted and focused... the widget is not focused here: 52), texts
// shortened with "..." when they do not fit, and the canvas area compared
// with its golden.
TEST_F(LbWidget, PaintedList) {
    cols_[0] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 120, 40};
    cols_[1] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_RIGHT_CENTER, 60, 8};
    ASSERT_EQ(create_lb(WGL_STL_LB_MULTI_SEL, 0, 2), WGLR_OK);
    const char16_t *names[] = {u"Alpha", u"Beta", u"A rather long name that cannot fit", u"Delta", u"Echo", u"Fox"};
    for (uint32_t i = 0; i < 6; ++i) {
        const void *arr[2] = {names[i], u"12"};
        const void *const *pa = arr;
        ASSERT_EQ(cmd(WGL_CMD_LB_APPEND_ELEM), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_DATA, w(i), const_cast<void *>(static_cast<const void *>(&pa))), WGLR_OK);
    }
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(2), w(1)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(0)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(3)), WGLR_OK);
    // Readable colours for the picture: text light on dark rows; the
    // second column's own background.
    GL_COLOR_T ink[7];
    for (GL_COLOR_T &k : ink) k = x_wgl_test_color(0xFFF0F0F0u);
    ink[1] = x_wgl_test_color(0xFF808080u);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(2), ink), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(1 << 16 | 2), ink), WGLR_OK);
    GL_COLOR_T cbk[7];
    for (GL_COLOR_T &k : cbk) k = x_wgl_test_color(0xFF204060u);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(1 << 16 | 1), cbk), WGLR_OK);
    GL_COLOR_T back[7];
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_COLOR, w(1 << 16 | 1), back), WGLR_OK);
    EXPECT_EQ(std::memcmp(back, cbk, sizeof back), 0);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(2 << 16 | 1), cbk), WGLR_INV_ARG);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    BasicSurface part(200, 120);
    GL_COLOR_T c49{}, c50{}, c52{}, c54{};
    ASSERT_EQ(wgl_get_system_color(49, &part.cvs, &c49), WGLR_OK);
    ASSERT_EQ(wgl_get_system_color(50, &part.cvs, &c50), WGLR_OK);
    ASSERT_EQ(wgl_get_system_color(52, &part.cvs, &c52), WGLR_OK);
    ASSERT_EQ(wgl_get_system_color(54, &part.cvs, &c54), WGLR_OK);
    auto argb = [](const GL_COLOR_T &c) {
        return uint32_t{c.a} << 24 | uint32_t{c.u1.r} << 16 | uint32_t{c.u2.g} << 8 | c.u3.b;
    };
    // Element i's background at the right end of the list area (x 10 + 194,
    // y 10 + 5 + 22 i + 1), where no text reaches.
    auto bk = [&](int i) { return x_wgl_test_pixel(surf, 10 + 193, 10 + 5 + 22 * i + 1); };
    EXPECT_EQ(bk(1), argb(c49));
    EXPECT_EQ(bk(0), argb(c54));  // selected
    EXPECT_EQ(bk(2), argb(c52));  // highlighted, the widget not focused
    EXPECT_EQ(bk(3), argb(c50));  // disabled
    ASSERT_EQ(x_gl_surface_blt(part.surf, surf, 0, 0, 10, 10, 200, 120, 255, 1), GLR_OK);
    if (directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7) {
        const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/lb-list.png";
        EXPECT_EQ(x_wgl_test_golden(part.surf, gold.c_str(), "lb-list"), 0);
    }
}

// The scroll bar: refused records, then the thumb painted where the model
// puts it, at the top and after a page.
TEST_F(LbWidget, ScrollBarPainted) {
    make_lb(0, 20);
    WGL_LB_SB_ATTR_T a{};
    a.t_rect = {185, 5, 195, 115};
    a.ui4_thumb_size = 10;
    for (auto &k : a.at_track_clr) k = x_wgl_test_color(0xFFC00000u);
    for (auto &k : a.at_thumb_clr) k = x_wgl_test_color(0xFF00C000u);
    struct Bad {
        const char *name;
        void (*spoil)(WGL_LB_SB_ATTR_T *);
    } bad[] = {
        {"style 8", [](WGL_LB_SB_ATTR_T *b) { b->ui4_style = 8; }},
        {"empty rectangle", [](WGL_LB_SB_ATTR_T *b) { b->t_rect.i4_right = b->t_rect.i4_left; }},
        {"negative inset", [](WGL_LB_SB_ATTR_T *b) { b->t_thumb_inset.i4_top = -1; }},
        {"thumb 0", [](WGL_LB_SB_ATTR_T *b) { b->ui4_thumb_size = 0; }},
        {"no thumb area", [](WGL_LB_SB_ATTR_T *b) { b->t_thumb_inset.i4_left = 10; }},
        {"invalid image", [](WGL_LB_SB_ATTR_T *b) { b->ah_thumb_img[1] = 0x7777; }},
        {"thumb as long as the track", [](WGL_LB_SB_ATTR_T *b) { b->ui4_thumb_size = 110; }},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        WGL_LB_SB_ATTR_T x = a;
        b.spoil(&x);
        EXPECT_EQ(cmd(WGL_CNT_LB_SET_SB, &x), WGLR_INV_ARG);
    }
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_SB, &a), WGLR_OK);
    WGL_LB_SB_ATTR_T back{};
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_SB, &back), WGLR_OK);
    EXPECT_EQ(std::memcmp(&back, &a, sizeof a), 0);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    // t = 20 x 22 - 2 = 438, v = 110: a thumb of 27 on the 110 track.
    auto px = [&](int32_t y) { return x_wgl_test_pixel(surf, 10 + 190, 10 + 5 + y); };
    EXPECT_EQ(px(0), 0xFF00C000u);
    EXPECT_EQ(px(26), 0xFF00C000u);
    EXPECT_EQ(px(27), 0xFFC00000u);
    // The thumb at the top and a page down as pictures: lb-scroll-00, -01.
    auto golden = [&](const char *name) {
        if (!(directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7)) return;
        BasicSurface part(200, 120);
        ASSERT_EQ(x_gl_surface_blt(part.surf, surf, 0, 0, 10, 10, 200, 120, 255, 1), GLR_OK);
        const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png";
        EXPECT_EQ(x_wgl_test_golden(part.surf, gold.c_str(), name), 0);
    };
    golden("lb-scroll-00");
    // A page: first 5, p = 110, position 83 x 110 / 328 = 27.
    WGL_LB_KEY_MAP_T km{kNextKey, kPrevKey, kSelKey, 0x3F010u, 0x3F011u};
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_KEY_MAP, &km), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(4), w(1)), WGLR_OK);
    ASSERT_EQ(key(WGL_MSG_KEY_DOWN, 0x3F011u), WGLR_OK);
    ASSERT_EQ(get16(WGL_CNT_LB_GET_FIRST_VISIBLE), 5);
    ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    EXPECT_EQ(px(26), 0xFFC00000u);
    EXPECT_EQ(px(27), 0xFF00C000u);
    EXPECT_EQ(px(53), 0xFF00C000u);
    EXPECT_EQ(px(54), 0xFFC00000u);
    golden("lb-scroll-01");
}

// A partial paint keeps the dirty list; a paint of the whole widget empties
// it.
TEST_F(LbWidget, FullPaintsEmptyTheDirtyList) {
    make_lb(0, 8);
    on_app([&] {
        ASSERT_EQ(x_wgl_show(parent_, 1), WGLR_OK);
        ASSERT_EQ(x_wgl_show(lb_, 1), WGLR_OK);
    });
    ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    std::vector<GL_RECT_T> rs{{20, 20, 40, 40}};
    WGL_LB_ADD_DIRTY_T a{1, rs.data()};
    WGL_LB_DIRTY_LIST_T d{};
    for (int round = 0; round < 2; ++round) {
        const bool b_full = round == 1;
        ASSERT_EQ(cmd(WGL_CNT_LB_ADD_DIRTY, &a), WGLR_OK);
        GL_RECT_T part{0, 0, 50, 50};
        on_app([&] { ASSERT_EQ(x_wgl_repaint(lb_, b_full ? nullptr : &part, TRUE), WGLR_OK); });
        ASSERT_EQ(cmd(WGL_CNT_LB_TAKE_DIRTY, &d), WGLR_OK);
        EXPECT_EQ(d.ui2_num, b_full ? 0u : 1u) << round;
    }
}

// The content text line: a message in an empty list. The stored text is cut
// to the capacity (4 x the maximum) less one unit; the shown part ends at
// the first line feed.
TEST_F(LbWidget, ContentTextLine) {
    make_lb(0, 0);
    std::u16string longer(1000, u'x');
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_TEXT, const_cast<char16_t *>(longer.c_str()), w(16384)), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_TEXT, nullptr, w(4)), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_TEXT, const_cast<char16_t *>(longer.c_str()), w(10)), WGLR_OK);
    std::vector<UTF16_T> buf(64, 0xFFFF);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_TEXT, buf.data(), w(64)), WGLR_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(buf.data())), std::u16string(39, u'x'));
    const char16_t *msg = u"No channels\nfound";
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_TEXT, const_cast<char16_t *>(msg), w(20)), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CNT_LB_GET_TEXT, buf.data(), w(17)), WGLR_BUF_TOO_SMALL);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_TEXT, buf.data(), w(18)), WGLR_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(buf.data())), msg);
    WGL_LB_TEXT_RECT_T tr{{0, 0, 0, 10}, WGL_ALIGN_CENTER_CENTER};
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_TEXT_RECT, &tr), WGLR_INV_ARG);
    tr = {{0, 40, 200, 80}, 0x13};
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_TEXT_RECT, &tr), WGLR_INV_ARG);
    tr.ui1_align = WGL_ALIGN_CENTER_CENTER;
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_TEXT_RECT, &tr), WGLR_OK);
    WGL_COLOR_INFO_T ci{};
    ci.ui4_kind = WGL_COLOR_SET_STANDARD;
    ci.at_color[0] = ci.at_color[2] = x_wgl_test_color(0xFFF0F0F0u);
    ci.at_color[1] = x_wgl_test_color(0xFF808080u);
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_COLOR, w(0x82), &ci), WGLR_OK);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    BasicSurface part(200, 120);
    ASSERT_EQ(x_gl_surface_blt(part.surf, surf, 0, 0, 10, 10, 200, 120, 255, 1), GLR_OK);
    if (directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7) {
        const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/lb-empty.png";
        EXPECT_EQ(x_wgl_test_golden(part.surf, gold.c_str(), "lb-empty"), 0);
    }
}

// Markers: the highlight's show whether it can move up and down, the
// view's whether elements lie above and below; under NO_WRAP they follow
// the ends, without it both are on. Read at each marker's point.
TEST_F(LbWidget, MarkersFollowTheEnds) {
    constexpr uint32_t kOn = 0xFF10E010u, kOff = 0xFFE01010u;
    const HANDLE_T on = basic_solid_tpl(6, 4, kOn), off = basic_solid_tpl(6, 4, kOff);
    struct Case {
        const char *name;
        uint32_t style;
        uint16_t hlt;
        bool h1, h2;  // the highlight markers on
        bool s1, s2;  // the scroll markers on (the view follows the highlight)
    } cases[] = {
        {"no wrap, first", WGL_STL_LB_NO_WRAP, 0, false, true, false, true},
        {"no wrap, middle", WGL_STL_LB_NO_WRAP, 9, true, true, true, true},
        {"no wrap, last", WGL_STL_LB_NO_WRAP, 19, true, false, true, false},
        {"wrap, first", 0, 0, true, true, true, true},
        {"wrap, last", 0, 19, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make_lb(c.style, 20);
        const WGL_LB_MARKS_T hm{185, 0, 185, 116, {on, off, on, off}};
        const WGL_LB_MARKS_T sm{10, 0, 10, 116, {on, off, on, off}};
        ASSERT_EQ(cmd(WGL_CNT_LB_SET_HLT_MARKS, const_cast<WGL_LB_MARKS_T *>(&hm), w(0)), WGLR_OK);
        // The content's 5 makes the widget repaint: the repaint's answer.
        ASSERT_EQ(cmd(WGL_CNT_LB_SET_SCROLL_MARKS, const_cast<WGL_LB_MARKS_T *>(&sm), w(1)), WGLR_OK);
        WGL_LB_MARKS_T back{};
        ASSERT_EQ(cmd(WGL_CNT_LB_GET_HLT_MARKS, &back), WGLR_OK);
        EXPECT_EQ(std::memcmp(&back, &hm, sizeof hm), 0);
        WGL_LB_MARKS_T bad = hm;
        bad.ah_img[3] = 0x7777;
        EXPECT_EQ(cmd(WGL_CNT_LB_SET_HLT_MARKS, &bad, w(0)), WGLR_INV_ARG);
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(c.hlt), w(1)), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CMD_LB_SHOW_HLT), WGLR_OK);
        on_app([&] {
            ASSERT_EQ(x_wgl_show(parent_, 1), WGLR_OK);
            ASSERT_EQ(x_wgl_show(lb_, 1), WGLR_OK);
            ASSERT_EQ(x_wgl_repaint(lb_, nullptr, TRUE), WGLR_OK);
        });
        ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
        HANDLE_T surf = NULL_HANDLE;
        ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, nullptr), 0);
        auto at = [&](int32_t x, int32_t y) { return x_wgl_test_pixel(surf, 10 + x + 1, 10 + y + 1); };
        EXPECT_EQ(at(185, 0), c.h1 ? kOn : kOff);
        EXPECT_EQ(at(185, 116), c.h2 ? kOn : kOff);
        EXPECT_EQ(at(10, 0), c.s1 ? kOn : kOff);
        EXPECT_EQ(at(10, 116), c.s2 ? kOn : kOff);
        // The ends under NO_WRAP as pictures: lb-markers-00 (first) to -02.
        if ((c.style & WGL_STL_LB_NO_WRAP) != 0 && directfb_major_version == 1 && directfb_minor_version == 7 &&
            directfb_micro_version == 7) {
            BasicSurface part(200, 120);
            ASSERT_EQ(x_gl_surface_blt(part.surf, surf, 0, 0, 10, 10, 200, 120, 255, 1), GLR_OK);
            const std::string name = "lb-markers-0" + std::to_string(&c - cases);
            const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png";
            EXPECT_EQ(x_wgl_test_golden(part.surf, gold.c_str(), name.c_str()), 0);
        }
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
        lb_ = NULL_HANDLE;
    }
    ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    EXPECT_EQ(x_wgl_img_tpl_destroy(on), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(off), WGLR_OK);
}

// ---- Timer plumbing ----------------------------------------------------------------

TEST(LbTimers, QueueAndWaitingList) {
    ANM_TRQ_T q;
    anm_trq_init(&q);
    EXPECT_EQ(anm_trq_check_empty(&q), 1);
    WGL_LB_TREQ_T r{1, 0, 200, 7, 0}, out{};
    uint16_t id = 0xFFFF;
    EXPECT_EQ(anm_trq_get(&q, &out, &id), WGLR_NOT_ALLOWED);
    for (uint32_t i = 0; i < WGL_LB_TIMER_MAX; ++i) {
        r.ui4_col = i;
        ASSERT_EQ(anm_trq_put(&q, &r, &id), WGLR_OK);
        EXPECT_EQ(id, i);
    }
    EXPECT_EQ(anm_trq_put(&q, &r, &id), WGLR_INV_ARG);  // capped
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_EQ(anm_trq_get(&q, &out, &id), WGLR_OK);
        EXPECT_EQ(id, i);
        EXPECT_EQ(out.ui4_col, i);
    }
    ASSERT_EQ(anm_trq_put(&q, &r, &id), WGLR_OK);  // the ring goes round
    EXPECT_EQ(id, WGL_LB_TIMER_MAX);
    ANM_TWL_T l;
    anm_twl_init(&l);
    for (uint16_t i = 0; i < 3; ++i) {
        r.ui4_col = i;
        ASSERT_EQ(anm_twl_append(&l, static_cast<uint16_t>(10 + i), &r), WGLR_OK);
    }
    ASSERT_EQ(anm_twl_get(&l, 11, &out), WGLR_OK);
    EXPECT_EQ(out.ui4_col, 1u);
    EXPECT_EQ(anm_twl_get(&l, 11, &out), WGLR_INV_ARG);
    EXPECT_EQ(l.ui2_count, 2);
}

// The overdue rule holds across the tick counter's wrap: a request made
// just before it and asked about just after it is young.
TEST(LbTimers, OverdueAcrossTheWrap) {
    const uint32_t period = x_os_get_sys_tick_period();
    ASSERT_GT(period, 0u);
    WGL_LB_TREQ_T r{1, 0, 1000, 0xFFFFFFF0u, 0};
    EXPECT_EQ(lb_tool_twl_gc_fct(0, &r, 0x10u), 0);
    const uint32_t late = (6000 + period - 1) / period + 1;
    EXPECT_EQ(lb_tool_twl_gc_fct(0, &r, 0xFFFFFFF0u + late), 1);
    ANM_TWL_T l;
    anm_twl_init(&l);
    ASSERT_EQ(anm_twl_append(&l, 1, &r), WGLR_OK);
    WGL_LB_TREQ_T young = r;
    young.ui4_tick = 0xFFFFFFF0u + late;
    ASSERT_EQ(anm_twl_append(&l, 2, &young), WGLR_OK);
    anm_twl_del_by_parse(&l, lb_tool_twl_gc_fct, 0xFFFFFFF0u + late);
    ASSERT_EQ(l.ui2_count, 1);
    EXPECT_EQ(l.aui2_id[0], 2);
}

TEST_F(LbWidget, TimerPoolAndTimerMessages) {
    make_lb(0, 3);
    on_app([&] {
        ANM_TRP_T pool;
        anm_trp_init(lb_, &pool);
        HANDLE_T a = NULL_HANDLE, b = NULL_HANDLE, c = NULL_HANDLE;
        ASSERT_EQ(anm_trp_alloc(&pool, WGL_TIMER_MGR_MODE, &a), WGLR_OK);
        ASSERT_EQ(anm_trp_alloc(&pool, WGL_TIMER_MGR_MODE, &b), WGLR_OK);
        EXPECT_NE(a, b);
        ASSERT_EQ(anm_trp_free(&pool, a), WGLR_OK);
        EXPECT_EQ(anm_trp_free(&pool, a), WGLR_NOT_ALLOWED);
        EXPECT_EQ(anm_trp_free(&pool, 0x7777), WGLR_INV_ARG);
        ASSERT_EQ(anm_trp_alloc(&pool, WGL_TIMER_MGR_MODE, &c), WGLR_OK);
        EXPECT_EQ(c, a);  // reused
        ASSERT_EQ(anm_trp_alloc(&pool, WGL_TIMER_APP_MODE, &c), WGLR_OK);
        EXPECT_NE(c, a);
        EXPECT_EQ(pool.ui2_num, 3);
        anm_trp_deinit(&pool);
        // Tags: below the scroller's and the animation's answer 0, an
        // unknown kind -13, a scroller id nobody waits for the content's -1.
        EXPECT_EQ(wgl_lb_default_proc(lb_, WGL_MSG_TIMER, nullptr, w(0x1234)), WGLR_OK);
        EXPECT_EQ(wgl_lb_default_proc(lb_, WGL_MSG_TIMER, nullptr, w(0x40000001)), WGLR_OK);
        EXPECT_EQ(wgl_lb_default_proc(lb_, WGL_MSG_TIMER, nullptr, w(0x60000001)), WGLR_INTERNAL);
        EXPECT_EQ(wgl_lb_default_proc(lb_, WGL_MSG_TIMER, nullptr, w(0x20000005)), WGLR_INV_ARG);
    });
    WGL_LB_TIMER_REQ_T req{9, 9, 9};
    EXPECT_EQ(cmd(WGL_CNT_LB_GET_TIMER_REQ, &req), 8);
    EXPECT_EQ(req.ui4_mode, 0u);
    EXPECT_EQ(req.ui2_id, 0u);
}

// ---- Scroll bar model -------------------------------------------------------------

struct Thumb {
    uint8_t hidden;
    uint32_t pos, size;
};

Thumb thumb(WGL_LB_SB_T *sb) {
    Thumb t{};
    EXPECT_EQ(wgl_lb_sb_get_thumb(sb, &t.hidden, &t.pos, &t.size), WGLR_OK);
    return t;
}

TEST(LbScrollBar, Thumb) {
    uint32_t pos = 0, size = 0;
    // t 495, v 100 on a 100-pixel track with a minimum of 10: 20 long.
    EXPECT_EQ(wgl_lb_sb_calc_thumb(100, 10, 0, 100, 495, 0, &pos, &size), 0);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(wgl_lb_sb_calc_thumb(100, 10, 0, 100, 495, 395, &pos, &size), 0);
    EXPECT_EQ(pos, 80u);
    EXPECT_EQ(wgl_lb_sb_calc_thumb(100, 10, 0, 100, 100, 0, &pos, &size), 1);
    EXPECT_EQ(wgl_lb_sb_calc_thumb(100, 10, 0, 200, 100, 0, &pos, &size), 1);
    EXPECT_EQ(wgl_lb_sb_calc_thumb(100, 100, 1, 100, 495, 0, &pos, &size), 1);  // fills the track
    EXPECT_EQ(wgl_lb_sb_calc_thumb(100, 30, 1, 100, 495, 200, &pos, &size), 0);
    EXPECT_EQ(size, 30u);
}

TEST(LbScrollBar, Viewport) {
    WGL_LB_SB_T sb;
    wgl_lb_sb_init(&sb);
    EXPECT_EQ(thumb(&sb).hidden, 1);
    WGL_LB_SB_ATTRS_T a{0, 100, 10, 20, 2};
    ASSERT_EQ(wgl_lb_sb_set_attrs(&sb, &a), WGLR_OK);
    WGL_LB_SB_ATTRS_T bad[] = {
        {4, 100, 10, 20, 2}, {0, 0, 10, 20, 2}, {0, 100, 0, 20, 2}, {0, 100, 100, 20, 2}, {0, 100, 10, 0, 2}};
    for (auto &b : bad) EXPECT_EQ(wgl_lb_sb_set_attrs(&sb, &b), WGLR_INV_ARG);
    // 100 elements of 22: t = 2198; 110 visible.
    ASSERT_EQ(wgl_lb_sb_update_vp(&sb, 110, 100, 0, 0), WGLR_OK);
    Thumb t = thumb(&sb);
    EXPECT_EQ(t.hidden, 0);
    EXPECT_EQ(t.pos, 0u);
    EXPECT_EQ(t.size, 10u);
    // At the end the viewport leaves a positive offset; the thumb is at
    // the end of the track, not gone.
    ASSERT_EQ(wgl_lb_sb_update_vp(&sb, 110, 100, 95, 2), WGLR_OK);
    t = thumb(&sb);
    EXPECT_EQ(t.hidden, 0);
    EXPECT_EQ(t.pos, 90u);
    EXPECT_EQ(wgl_lb_sb_update_vp(&sb, 0, 100, 0, 0), WGLR_INV_ARG);
    EXPECT_EQ(wgl_lb_sb_update_vp(&sb, 110, 100, 100, 0), WGLR_INV_ARG);
    EXPECT_EQ(wgl_lb_sb_set_status(&sb, 1, 2, 3), WGLR_INV_CMD);
    // Large counts and pitches stay in 64 bits.
    WGL_LB_SB_ATTRS_T big{0, 1000, 10, 0xFF00, 0xFF00};
    ASSERT_EQ(wgl_lb_sb_set_attrs(&sb, &big), WGLR_OK);
    ASSERT_EQ(wgl_lb_sb_update_vp(&sb, 0xFFFF, 0xFF00, 0x8000, 0), WGLR_OK);
    t = thumb(&sb);
    EXPECT_EQ(t.hidden, 0);
    EXPECT_GT(t.pos, 400u);
    EXPECT_LT(t.pos, 600u);
}

TEST(LbScrollBar, ApplicationStatus) {
    WGL_LB_SB_T sb;
    wgl_lb_sb_init(&sb);
    WGL_LB_SB_ATTRS_T a{WGL_LB_SB_MODE_APP, 100, 10, 20, 2};
    ASSERT_EQ(wgl_lb_sb_set_attrs(&sb, &a), WGLR_OK);
    EXPECT_EQ(wgl_lb_sb_update_vp(&sb, 110, 100, 0, 0), WGLR_INV_CMD);
    ASSERT_EQ(wgl_lb_sb_set_status(&sb, 100, 495, 395), WGLR_OK);
    Thumb t = thumb(&sb);
    EXPECT_EQ(t.size, 20u);
    EXPECT_EQ(t.pos, 80u);
}

}  // namespace
