// test-labels: directfb threads
// test-program: lb  the list box family: viewport, widget, content
// The list box's highlight animation on the kit's manual time: a key move
// slides the highlight bar over the animation ticks and gives the target
// the highlight at the end; moves that cannot be animated complete at once;
// anything that changes the highlight, the states or the list while a move
// runs completes it first.
#include <gtest/gtest.h>

#include <directfb.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/basic_env.h"
#include "tests/wgl/widgets/lb_fixture.h"
#include "x_os.h"
#include "x_wgl_anim.h"
#include "x_wgl_lb.h"

namespace {

using namespace tvmw::test;
using namespace tvmw::test::lb;

// Library paths of the tests: a 4-frame move, a 4-frame fade, none under
// kMissing.
constexpr uint32_t kMove4 = 0x7101, kFade4 = 0x7102, kMissing = 0x71FF;
constexpr uint16_t kFrameMs = 50;

// The framework's list box maps: next, previous and the page jumps move
// along kMove4; set by command (action 9) is left undefined so that the
// tests place the highlight at once.
void install_paths_and_maps() {
    static bool done = false;
    if (done) return;
    done = true;
    static WGL_ANIM_TIMING_T move{WGL_ANIM_TYPE_MOVE, 4, kFrameMs, 0, 0, 0, nullptr};
    static WGL_ANIM_TIMING_T fade{WGL_ANIM_TYPE_ALPHA, 4, kFrameMs, 0, 0, 0, nullptr};
    const WGL_ANIM_PATH_T paths[] = {{kMove4, 1, &move}, {kFade4, 1, &fade}};
    ASSERT_EQ(x_wgl_anim_lib_add_path(paths, 2, nullptr), WGLR_OK);
    WGL_ANIM_MAP_T maps[4]{};
    const uint8_t actions[4] = {3, 4, 11, 12};
    for (int i = 0; i < 4; ++i) {
        maps[i].ui1_action = actions[i];
        maps[i].ui4_mode = WGL_ANIM_MODE_TICKED;
        maps[i].t_data.ui4_flags = WGL_ANIM_DATA_FLAG_PATHS;
        maps[i].t_data.ui2_count = 1;
        maps[i].t_data.ui2_path_count = 1;
        maps[i].t_data.aui4_path_id[0] = kMove4;
    }
    ASSERT_EQ(x_wgl_anim_add_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, maps, 4), WGLR_OK);
}

class LbAnim : public LbWidget {
protected:
    void SetUp() override {
        LbWidget::SetUp();
        install_paths_and_maps();
        (void)x_wgl_set_lb_default_anim(0);
        period_ = x_os_get_sys_tick_period();
        ASSERT_GT(period_, 0u);
    }
    void TearDown() override {
        (void)x_wgl_set_lb_default_anim(0);
        put_next_map(kMove4, 0, 0, WGL_ANIM_MODE_TICKED);  // back to the plain map
        LbWidget::TearDown();
    }
    // The framework's map of the next key: one path, or path 0 set to
    // kMove4 with n - 1 more of the given id; percentages and flags.
    void put_next_map(uint32_t path, uint32_t pct, uint32_t flags, uint32_t mode, uint16_t n = 1,
                      uint32_t more = kMissing) {
        WGL_ANIM_MAP_T m{};
        m.ui1_action = 4;
        m.ui4_mode = mode;
        m.t_data.ui4_flags = WGL_ANIM_DATA_FLAG_PATHS;
        m.t_data.ui2_count = 1;
        m.t_data.ui2_path_count = n;
        for (uint16_t i = 0; i < n && i < WGL_ANIM_MAX_PATHS; ++i) m.t_data.aui4_path_id[i] = i == 0 ? path : more;
        m.aui4_reserved[WGL_ANIM_LB_MAP_FLAGS] = flags;
        m.aui4_reserved[WGL_ANIM_LB_MAP_PCT(0)] = pct;
        ASSERT_EQ(x_wgl_anim_add_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, &m, 1), WGLR_OK);
        // A map added again takes only the new paths and words: the begin
        // parameter is set in the stored map itself.
        WGL_ANIM_MAP_T *stored = nullptr;
        ASSERT_EQ(x_wgl_anim_get_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, 4, &stored), WGLR_OK);
        ASSERT_NE(stored, nullptr);
        stored->ui4_mode = mode;
    }
    // The widget takes the framework's next map again.
    void reload_next_map() {
        const uint8_t a = 4;
        ASSERT_EQ(cmd(WGL_CMD_LB_RESET_ANIM_MAP, const_cast<uint8_t *>(&a)), WGLR_OK);
    }
    int32_t down(uint32_t code) { return key(WGL_MSG_KEY_DOWN, code); }
    // A shown list of n elements on an animating list box, the highlight
    // on element h (placed at once: action 9 has no map).
    void make_shown(uint32_t style, uint16_t n, uint16_t h) {
        make_lb(style, n);
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(h), w(1)), WGLR_OK);
        surf_ = shown_surface();
        ASSERT_NE(surf_, NULL_HANDLE);
        BasicSurface probe(4, 4);
        GL_COLOR_T c{};
        ASSERT_EQ(wgl_get_system_color(52, &probe.cvs, &c), WGLR_OK);  // highlighted, not focused
        bar_ = uint32_t{c.a} << 24 | uint32_t{c.u1.r} << 16 | uint32_t{c.u2.g} << 8 | c.u3.b;
        x_wgl_test_notifies_clear();
    }
    void interval() { x_wgl_test_ticks((kFrameMs + period_ - 1) / period_); }
    // The highlight colour's rows at the right end of the list area, in
    // the list box's own coordinates: {top, height}; {-1, 0} when none.
    std::pair<int32_t, int32_t> bar() const {
        int32_t top = -1, h = 0;
        for (int32_t y = 5; y < 115; ++y) {
            if (x_wgl_test_pixel(surf_, 10 + 193, 10 + y) != bar_) continue;
            if (top < 0) top = y;
            ++h;
        }
        return {top, h};
    }
    // The states' bits that an animation may leave: highlight and source.
    uint32_t count_state(uint8_t bit) {
        uint32_t k = 0;
        for (uint8_t s : states()) k += (s & bit) != 0 ? 1 : 0;
        return k;
    }
    bool in_flight() { return count_state(WGL_LB_ELEM_STATE_ANIM_SRC) != 0; }
    // The list's invariants: one highlight bit, on the element the index
    // names; no animation source once nothing runs.
    void expect_settled() {
        const auto s = states();
        const uint16_t h = hlt();
        uint32_t bits = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if ((s[i] & WGL_LB_ELEM_STATE_HLT) != 0) {
                ++bits;
                EXPECT_EQ(i, h) << "highlight bit off the index";
            }
            EXPECT_EQ(s[i] & WGL_LB_ELEM_STATE_ANIM_SRC, 0) << "source left on " << i;
        }
        EXPECT_EQ(bits, h == kNone ? 0u : 1u);
    }
    uint32_t period_ = 10;
    HANDLE_T surf_ = NULL_HANDLE;
    uint32_t bar_ = 0;
};

// Element i of the list box: top 5 + 22 i, 20 high.
constexpr int32_t top_of(int i) { return 5 + 22 * i; }

// The next key: the bar leaves element 1 at once (the highlight index
// still names it, no element has the highlight bit), steps through the
// frames of the path and ends on element 2, which then has the highlight.
// The notifications go at the key.
TEST_F(LbAnim, KeyMoveSlidesThenHighlights) {
    make_shown(WGL_STL_LB_ANIM, 8, 1);
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    EXPECT_EQ(nfys(), (std::vector<Nf>{{WGL_NFY_LB_HLT, 0, 1}, {WGL_NFY_LB_HLT, 1, 2}}));
    EXPECT_EQ(hlt(), 1);
    EXPECT_EQ(count_state(WGL_LB_ELEM_STATE_HLT), 0u);
    EXPECT_EQ(states()[1] & WGL_LB_ELEM_STATE_ANIM_SRC, WGL_LB_ELEM_STATE_ANIM_SRC);
    EXPECT_EQ(bar(), std::make_pair(top_of(1), 20));
    // Frames 2..4 of the 4-frame path from 27 to 49: 27 + 22 (f - 1) / 3.
    std::vector<int32_t> tops;
    for (int i = 0; i < 3; ++i) {
        interval();
        tops.push_back(bar().first);
        EXPECT_EQ(bar().second, 20);
        EXPECT_EQ(hlt(), 1) << "still moving";
    }
    EXPECT_EQ(tops, (std::vector<int32_t>{34, 41, 49}));
    interval();
    EXPECT_EQ(hlt(), 2);
    expect_settled();
    EXPECT_EQ(bar(), std::make_pair(top_of(2), 20));
    EXPECT_TRUE(nfys().empty()) << "nothing more at the end";
    for (int i = 0; i < 3; ++i) interval();  // the record has run out: nothing changes
    EXPECT_EQ(bar(), std::make_pair(top_of(2), 20));
}

// Without an image of its own the sliding bar shows the element
// background image of a focused highlight; the target then shows the one
// of its own state (the widget is not focused).
TEST_F(LbAnim, BarShowsTheElementImage) {
    constexpr uint32_t kBar = 0xFF20A0E0u, kRest = 0xFF2060A0u;
    const HANDLE_T bar_img = basic_solid_tpl(200, 20, kBar), rest_img = basic_solid_tpl(200, 20, kRest);
    HANDLE_T set[WGL_LB_ELEM_BK_IMG_NUM] = {};
    set[2] = bar_img;
    set[3] = rest_img;
    make_lb(WGL_STL_LB_ANIM, 8);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_IMAGE, set), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    surf_ = shown_surface();
    ASSERT_NE(surf_, NULL_HANDLE);
    bar_ = kRest;
    EXPECT_EQ(bar(), std::make_pair(top_of(1), 20));
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    bar_ = kBar;
    std::vector<int32_t> tops{bar().first};
    for (int i = 0; i < 3; ++i) {
        interval();
        tops.push_back(bar().first);
    }
    EXPECT_EQ(tops, (std::vector<int32_t>{27, 34, 41, 49}));
    interval();
    EXPECT_EQ(hlt(), 2);
    EXPECT_EQ(bar(), std::make_pair(-1, 0));
    bar_ = kRest;
    EXPECT_EQ(bar(), std::make_pair(top_of(2), 20));
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
    lb_ = NULL_HANDLE;
    ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    EXPECT_EQ(x_wgl_img_tpl_destroy(bar_img), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(rest_img), WGLR_OK);
}

// A map's path runs between its start and end percentages: 25 % to 75 %
// of the way from element 1 (27) to element 2 (49) is 32 to 43.
TEST_F(LbAnim, PercentagesOfAPath) {
    put_next_map(kMove4, WGL_ANIM_LB_PCT(25, 75), 0, WGL_ANIM_MODE_TICKED);
    make_shown(WGL_STL_LB_ANIM, 8, 1);
    reload_next_map();
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    EXPECT_EQ(bar().first, 32);  // frame 1 at the start percentage
    std::vector<int32_t> tops;
    for (int i = 0; i < 3; ++i) {
        interval();
        tops.push_back(bar().first);
    }
    EXPECT_EQ(tops, (std::vector<int32_t>{35, 39, 43}));
    interval();
    EXPECT_EQ(hlt(), 2);
    EXPECT_EQ(bar().first, top_of(2));
}

// Moves that cannot be animated complete at the key: the highlight is on
// the target at once and nothing is left marked.
TEST_F(LbAnim, MovesThatCompleteAtOnce) {
    struct Case {
        const char *name;
        uint32_t style;
        uint32_t path;
        uint32_t mode;
        uint16_t paths;
        int from;  // -1: no highlight
        bool animates;
    } cases[] = {
        {"animated", WGL_STL_LB_ANIM, kMove4, WGL_ANIM_MODE_TICKED, 1, 1, true},
        {"fade only", WGL_STL_LB_ANIM, kFade4, WGL_ANIM_MODE_TICKED, 1, 1, true},
        {"missing path", WGL_STL_LB_ANIM, kMissing, WGL_ANIM_MODE_TICKED, 1, 1, false},
        {"begin refused (mode 0)", WGL_STL_LB_ANIM, kMove4, 0, 1, 1, false},
        {"move onto itself (no highlight)", WGL_STL_LB_ANIM, kMove4, WGL_ANIM_MODE_TICKED, 1, -1, false},
        {"fade in place (no highlight)", WGL_STL_LB_ANIM, kFade4, WGL_ANIM_MODE_TICKED, 1, -1, true},
        {"not asked for", 0, kMove4, WGL_ANIM_MODE_TICKED, 1, 1, false},
        {"switched off", WGL_STL_LB_ANIM | WGL_STL_LB_NO_ANIM, kMove4, WGL_ANIM_MODE_TICKED, 1, 1, false},
        {"12 paths, 3 missing past the 9th", WGL_STL_LB_ANIM, kMove4, WGL_ANIM_MODE_TICKED, 12, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Paths 2..9 of the 12 exist; 10..12 would be missing.
        put_next_map(c.path, 0, 0, c.mode, c.paths, kFade4);
        if (c.paths > WGL_ANIM_MAX_PATHS) {
            // The framework's map keeps ten ids; the record's count says 12.
            WGL_ANIM_MAP_T *m = nullptr;
            ASSERT_EQ(x_wgl_anim_get_default_actmap(WGL_WIDGET_TYPE_LIST_BOX, 4, &m), WGLR_OK);
            ASSERT_NE(m, nullptr);
            m->t_data.aui4_path_id[9] = kMissing;
            m->t_data.ui2_path_count = 12;
        }
        make_shown(c.style, 8, 0);
        reload_next_map();
        if (c.from < 0) {
            ASSERT_EQ(cmd(WGL_CMD_LB_UNHLT, w(0), w(1)), WGLR_OK);
        }
        const uint16_t target = c.from < 0 ? 0 : 1;
        ASSERT_EQ(down(kNextKey), WGLR_OK);
        EXPECT_EQ(in_flight(), c.animates);
        if (!c.animates) {
            EXPECT_EQ(hlt(), target);
            expect_settled();
        }
        for (int i = 0; i < 5; ++i) interval();
        EXPECT_EQ(hlt(), target);
        expect_settled();
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
        lb_ = NULL_HANDLE;
        x_wgl_test_ticks(1);
    }
}

// The system-wide setting animates lists without the style; a page jump
// of a page-scrolling list is animated only when the map says so.
TEST_F(LbAnim, SystemSettingAndPageJumps) {
    make_shown(0, 12, 1);
    ASSERT_EQ(x_wgl_set_lb_default_anim(1), WGLR_OK);
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    EXPECT_TRUE(in_flight());
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
    lb_ = NULL_HANDLE;
    for (uint32_t flags : {0u, WGL_ANIM_LB_MAP_PAGE_JUMP}) {
        SCOPED_TRACE(flags);
        put_next_map(kMove4, 0, flags, WGL_ANIM_MODE_TICKED);
        make_shown(WGL_STL_LB_SCROLL_BY_PAGE, 12, 4);  // the last of the first page
        reload_next_map();
        ASSERT_EQ(down(kNextKey), WGLR_OK);
        EXPECT_EQ(in_flight(), flags != 0);
        for (int i = 0; i < 5; ++i) interval();
        EXPECT_EQ(hlt(), 5);
        expect_settled();
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
        lb_ = NULL_HANDLE;
    }
}

// A second key while a move runs completes the first one before it moves
// on: the highlight passes element 2 and ends on 3, notified in order.
TEST_F(LbAnim, KeyInTheMiddleOfAMove) {
    make_shown(WGL_STL_LB_ANIM, 8, 1);
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    interval();
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    EXPECT_EQ(hlt(), 2);
    EXPECT_EQ(states()[2] & WGL_LB_ELEM_STATE_ANIM_SRC, WGL_LB_ELEM_STATE_ANIM_SRC);
    EXPECT_EQ(count_state(WGL_LB_ELEM_STATE_ANIM_SRC), 1u);
    EXPECT_EQ(nfys(),
              (std::vector<Nf>{
                  {WGL_NFY_LB_HLT, 0, 1}, {WGL_NFY_LB_HLT, 1, 2}, {WGL_NFY_LB_HLT, 0, 2}, {WGL_NFY_LB_HLT, 1, 3}}));
    EXPECT_EQ(bar(), std::make_pair(top_of(2), 20)) << "the first move's bar is gone";
    for (int i = 0; i < 4; ++i) interval();
    EXPECT_EQ(hlt(), 3);
    expect_settled();
    EXPECT_EQ(bar(), std::make_pair(top_of(3), 20));
}

// Every command that changes the highlight, the states or the list while
// a move runs completes the move first: the list never holds a highlight
// index without its element, and the end of the old move changes nothing.
TEST_F(LbAnim, CommandsInTheMiddleOfAMove) {
    const uint8_t st[8] = {0, WGL_LB_ELEM_STATE_HLT, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char *name;
        uint32_t c;
        void *p1, *p2;
        uint16_t want_hlt;
    } cases[] = {
        {"set states", WGL_CMD_LB_SET_STATES, const_cast<uint8_t *>(st), w(8), 1},
        {"unhighlight the target", WGL_CMD_LB_UNHLT, w(2), w(1), kNone},
        {"disable the target", WGL_CMD_LB_DISABLE, w(2), nullptr, kNone},
        {"insert before", WGL_CMD_LB_INSERT_ELEM, w(0), nullptr, 3},
        {"delete before", WGL_CMD_LB_DEL_ELEM, w(0), nullptr, 1},
        {"delete the target", WGL_CMD_LB_DEL_ELEM, w(2), nullptr, kNone},
        {"delete all", WGL_CMD_LB_DEL_ALL, nullptr, nullptr, kNone},
        {"fewer elements", WGL_CMD_LB_SET_ELEM_NUM, w(2), nullptr, kNone},
        {"highlight another", WGL_CMD_LB_SET_HLT, w(5), w(1), 5},
        {"highlight the target", WGL_CMD_LB_SET_HLT, w(2), w(1), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make_shown(WGL_STL_LB_ANIM, 8, 1);
        ASSERT_EQ(down(kNextKey), WGLR_OK);
        ASSERT_TRUE(in_flight());
        interval();
        ASSERT_EQ(cmd(c.c, c.p1, c.p2), WGLR_OK);
        EXPECT_EQ(hlt(), c.want_hlt);
        expect_settled();
        for (int i = 0; i < 5; ++i) interval();
        EXPECT_EQ(hlt(), c.want_hlt) << "the old move's end changed it";
        expect_settled();
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
        lb_ = NULL_HANDLE;
    }
}

// Under SEL_FOLLOWS_HLT an animated move selects its target at the key,
// not the element the highlight leaves.
TEST_F(LbAnim, SelectionFollowsToTheTarget) {
    make_shown(WGL_STL_LB_ANIM | WGL_STL_LB_SEL_FOLLOWS_HLT, 8, 1);
    EXPECT_EQ(sel(), (std::vector<uint16_t>{1}));
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    EXPECT_TRUE(in_flight());
    EXPECT_EQ(sel(), (std::vector<uint16_t>{2}));
    EXPECT_EQ(nfys(),
              (std::vector<Nf>{
                  {WGL_NFY_LB_HLT, 0, 1}, {WGL_NFY_LB_HLT, 1, 2}, {WGL_NFY_LB_SEL, 0, 1}, {WGL_NFY_LB_SEL, 1, 2}}));
    for (int i = 0; i < 4; ++i) interval();
    EXPECT_EQ(hlt(), 2);
    EXPECT_EQ(sel(), (std::vector<uint16_t>{2}));
    expect_settled();
}

// The animation commands: maps reloaded one by one (none for an action
// the framework does not define), switched off and on again.
TEST_F(LbAnim, AnimationCommands) {
    make_shown(WGL_STL_LB_ANIM, 8, 1);
    const uint8_t bad = 13, undefined = 5, next = 4;
    EXPECT_EQ(cmd(WGL_CMD_LB_RESET_ANIM_MAP, const_cast<uint8_t *>(&bad)), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CMD_LB_RESET_ANIM_MAP, const_cast<uint8_t *>(&undefined)), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CMD_LB_RESET_ANIM_MAP, const_cast<uint8_t *>(&next)), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CMD_LB_RESET_ANIM_MAP, nullptr), WGLR_INV_ARG);
    const uint16_t sets = 2;
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_ANIM_IMG_MAX, const_cast<uint16_t *>(&sets)), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_ANIM_IMG_MAX, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CMD_LB_SET_ANIM_IMG, nullptr, nullptr), WGLR_INV_ARG);
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    EXPECT_TRUE(in_flight());
    // Freeing the animation completes the move and takes the style bit.
    ASSERT_EQ(cmd(WGL_CMD_LB_FREE_ANIM), WGLR_OK);
    EXPECT_EQ(hlt(), 2);
    expect_settled();
    uint32_t style = 0;
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_STYLE, &style), WGLR_OK);
    EXPECT_EQ(style & WGL_STL_LB_ANIM, 0u);
    EXPECT_EQ(cmd(WGL_CMD_LB_RESET_ANIM_MAP, const_cast<uint8_t *>(&next)), WGLR_OK);  // nothing while off
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    EXPECT_EQ(hlt(), 3);
    EXPECT_FALSE(in_flight());
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ANIM, w(WGL_STL_LB_ANIM)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_GET_STYLE, &style), WGLR_OK);
    EXPECT_NE(style & WGL_STL_LB_ANIM, 0u);
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    EXPECT_TRUE(in_flight());
    // The option switches it off for the next move.
    for (int i = 0; i < 4; ++i) interval();
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_OPTIONS, w(1), w(WGL_LB_OPT_NO_ANIM)), WGLR_OK);
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    EXPECT_EQ(hlt(), 5);
    EXPECT_FALSE(in_flight());
}

// A list box destroyed while its move runs: the ticks that follow find it
// gone and nothing is left.
TEST_F(LbAnim, DestroyedWhileMoving) {
    make_shown(WGL_STL_LB_ANIM, 8, 1);
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    interval();
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
    lb_ = NULL_HANDLE;
    for (int i = 0; i < 5; ++i) interval();
}

// The page keys move inside the visible page along their own maps, and an
// allocation failure at the key completes the move at once.
TEST_F(LbAnim, PageMoveAndFailedAllocation) {
    make_shown(WGL_STL_LB_ANIM, 12, 1);
    ASSERT_EQ(cmd(WGL_CMD_LB_PAGE_DOWN, w(1)), WGLR_OK);
    EXPECT_TRUE(in_flight());
    EXPECT_EQ(hlt(), 1);
    for (int i = 0; i < 4; ++i) interval();
    EXPECT_EQ(hlt(), 4);
    expect_settled();
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    on_app([&] {
        FailAllocs f(0);
        // What the key answers under failing allocations is its own.
        (void)wgl_lb_default_proc(lb_, WGL_MSG_KEY_DOWN, w(kNextKey), nullptr);
    });
    (void)key(WGL_MSG_KEY_UP, kNextKey);
    EXPECT_EQ(hlt(), 2);
    EXPECT_FALSE(in_flight());
    expect_settled();
}

// The golden: element 1 to 2 a third of the way, the bar over the gap
// between the two rows.
TEST_F(LbAnim, GoldenMidMove) {
    cols_[0] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 150, 16};
    make_shown(WGL_STL_LB_ANIM, 5, 1);
    const char16_t *names[] = {u"Alpha", u"Beta", u"Gamma", u"Delta", u"Echo"};
    for (uint16_t i = 0; i < 5; ++i) {
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(i, 0)), const_cast<UTF16_T *>(u(names[i]))), WGLR_OK);
    }
    // Readable colours: dark rows, light text, an amber highlight.
    GL_COLOR_T bk[7], ink[7];
    for (GL_COLOR_T &k : bk) k = x_wgl_test_color(0xFF203040u);
    bk[2] = bk[3] = x_wgl_test_color(0xFFE0A020u);
    for (GL_COLOR_T &k : ink) k = x_wgl_test_color(0xFFF0F0F0u);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_COLOR, w(1), bk), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(2), ink), WGLR_OK);
    bar_ = 0xFFE0A020u;
    on_app([&] { ASSERT_EQ(x_wgl_repaint(lb_, nullptr, TRUE), WGLR_OK); });
    ASSERT_EQ(down(kNextKey), WGLR_OK);
    interval();
    EXPECT_EQ(bar().first, 34);
    BasicSurface part(200, 120);
    ASSERT_EQ(x_gl_surface_blt(part.surf, surf_, 0, 0, 10, 10, 200, 120, 255, 1), GLR_OK);
    if (directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7) {
        const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/lb-anim.png";
        EXPECT_EQ(x_wgl_test_golden(part.surf, gold.c_str(), "lb-anim"), 0);
    }
    for (int i = 0; i < 3; ++i) interval();
    EXPECT_EQ(hlt(), 2);
}

// The list's invariants with a move possibly in flight: without one, one
// highlight bit on the element the index names; with one, a single source
// and no highlight bit; the selection count matches its bits.
std::string flight_check(HANDLE_T lb, size_t n_expected) {
    uint16_t n = 0, h = 0, sn = 0;
    if (x_wgl_do_cmd(lb, WGL_CMD_LB_GET_ELEM_NUM, &n, nullptr) != WGLR_OK || n != n_expected) return "count";
    (void)x_wgl_do_cmd(lb, WGL_CMD_LB_GET_HLT, &h, nullptr);
    (void)x_wgl_do_cmd(lb, WGL_CMD_LB_GET_SEL_NUM, &sn, nullptr);
    std::vector<uint8_t> st(n);
    if (x_wgl_do_cmd(lb, WGL_CMD_LB_GET_STATES, st.data(), w(n)) != WGLR_OK) return "states";
    uint32_t hb = 0, src = 0, sel = 0;
    for (size_t i = 0; i < st.size(); ++i) {
        hb += (st[i] & WGL_LB_ELEM_STATE_HLT) != 0 ? 1 : 0;
        src += (st[i] & WGL_LB_ELEM_STATE_ANIM_SRC) != 0 ? 1 : 0;
        sel += (st[i] & WGL_LB_ELEM_STATE_SEL) != 0 ? 1 : 0;
        if ((st[i] & (WGL_LB_ELEM_STATE_HLT | WGL_LB_ELEM_STATE_DISABLED)) ==
            (WGL_LB_ELEM_STATE_HLT | WGL_LB_ELEM_STATE_DISABLED))
            return "a disabled highlight";
    }
    if (sel != sn) return "selection count";
    if (src == 0) {
        if (hb != (h == kNone ? 0u : 1u)) return "highlight bits";
        if (h != kNone && (h >= n || (st[h] & WGL_LB_ELEM_STATE_HLT) == 0)) return "highlight index";
    } else if (src != 1 || hb != 0) {
        return "a move in flight";
    }
    return {};
}

// Random keys and commands on shown, animating lists whose highlighted
// texts scroll on "wm_thread" timers, the manual clock advancing between
// batches: the invariants hold after every step and the moves end.
TEST_F(LbAnim, RandomWithMovesAndScrolling) {
    const uint32_t styles[] = {
        WGL_STL_LB_ANIM | WGL_STL_LB_HLT_ALWAYS,
        WGL_STL_LB_ANIM | WGL_STL_LB_HLT_ALWAYS | WGL_STL_LB_SEL_FOLLOWS_HLT,
        WGL_STL_LB_ANIM | WGL_STL_LB_MULTI_SEL | WGL_STL_LB_NO_WRAP,
        WGL_STL_LB_ANIM | WGL_STL_LB_SCROLL_BY_PAGE | WGL_STL_LB_NOTIFY_BEFORE_REPAINT,
    };
    const int batches = loop_count(20), per_batch = 50;
    std::mt19937 rng(50);
    const char16_t *long_name = u"A name far too long for its column";
    for (uint32_t style : styles) {
        SCOPED_TRACE(style);
        make_shown(style, 12, 0);
        WGL_LB_KEY_MAP_T km{kNextKey, kPrevKey, kSelKey, 0x3F010u, 0x3F011u};
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_KEY_MAP, &km), WGLR_OK);
        WGL_LB_HLT_ATTR_T ha{};
        ha.ui4_flags = WGL_LB_HLT_SCROLL | WGL_LB_HLT_SPECIAL | WGL_LB_HLT_UNFOCUSED;
        ha.ui2_inset_top = ha.ui2_inset_bottom = 1;
        ha.t_scrl = {WGL_LB_SCRL_UNFOCUSED | WGL_LB_SCRL_ENDLESS | WGL_LB_SCRL_LEAVE, 0, 50, 0, 0};
        ASSERT_EQ(cmd(WGL_CNT_LB_SET_HLT_ATTR, &ha), WGLR_OK);
        size_t n = 12;
        for (uint16_t i = 0; i < n; ++i) {
            ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(i, 0)), const_cast<UTF16_T *>(u(long_name))), WGLR_OK);
        }
        std::string fault;
        for (int b = 0; b < batches && fault.empty(); ++b) {
            on_app([&] {
                const HANDLE_T lb = lb_;
                for (int i = 0; i < per_batch && fault.empty(); ++i) {
                    const uint16_t at = n == 0 ? 0 : static_cast<uint16_t>(rng() % n);
                    int32_t r = WGLR_OK;
                    const uint32_t op = rng() % 14;
                    switch (op) {
                    case 0:
                        if (n < 40 && (r = x_wgl_do_cmd(lb, WGL_CMD_LB_APPEND_ELEM, nullptr, nullptr)) == WGLR_OK) ++n;
                        break;
                    case 1:
                        if (n > 0 && (r = x_wgl_do_cmd(lb, WGL_CMD_LB_INSERT_ELEM, w(at), nullptr)) == WGLR_OK) ++n;
                        break;
                    case 2:
                        if (n > 0 && (r = x_wgl_do_cmd(lb, WGL_CMD_LB_DEL_ELEM, w(at), nullptr)) == WGLR_OK) --n;
                        break;
                    case 3: r = x_wgl_do_cmd(lb, WGL_CMD_LB_SET_HLT, w(at), w(0)); break;
                    case 4:
                        r = x_wgl_do_cmd(lb, rng() % 2 ? WGL_CMD_LB_DISABLE : WGL_CMD_LB_ENABLE, w(at), nullptr);
                        break;
                    case 5: r = x_wgl_do_cmd(lb, WGL_CMD_LB_SEL_NFY, w(at), nullptr); break;
                    case 6:
                        r = x_wgl_do_cmd(lb, rng() % 2 ? WGL_CMD_LB_PAGE_DOWN : WGL_CMD_LB_PAGE_UP, w(1), nullptr);
                        break;
                    default: {
                        const uint32_t keys[] = {kNextKey, kNextKey, kPrevKey, kSelKey, 0x3F010u, 0x3F011u};
                        const uint32_t k = keys[rng() % 6];
                        r = wgl_lb_default_proc(lb, rng() % 3 == 0 ? WGL_MSG_KEY_UP : WGL_MSG_KEY_DOWN, w(k), nullptr);
                        break;
                    }
                    }
                    if (r < 0 && r != WGLR_INV_ARG && r != WGLR_INV_CMD) {
                        fault = "op " + std::to_string(op) + " answered " + std::to_string(r);
                        break;
                    }
                    const std::string e = flight_check(lb, n);
                    if (!e.empty()) fault = "op " + std::to_string(op) + ": " + e;
                }
            });
            x_wgl_test_ticks(1 + rng() % 8);
        }
        EXPECT_EQ(fault, "");
        for (int i = 0; i < 5; ++i) interval();
        on_app([&] { EXPECT_EQ(flight_check(lb_, n), ""); });
        EXPECT_FALSE(in_flight()) << "a move never ended";
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
        lb_ = NULL_HANDLE;
        x_wgl_test_ticks(1);
    }
}

}  // namespace
