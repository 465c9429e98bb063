// test-labels: directfb threads
// test-program: mbw  the grid browser family: navigation, widget, goldens
// The grid browser at run time: loads and their refusals, keys through the
// frame's procedure with both handler levels, events, item states, the
// highlight container over its item, container moves, repaint areas, and
// the lock kept across threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/wgl/widgets/mbw_env.h"
#include "wgl/wgl_lock.h"

namespace {

using namespace tvmw::test;
using namespace tvmw::test::mbw;

class MbwRun : public Mbw {
protected:
    // A browser loaded with n items, item h highlighted (none for
    // WGL_MBW_NO_INDEX); the host's log cleared.
    HANDLE_T loaded(uint32_t n, uint32_t h) {
        host_.items(n);
        if (h != WGL_MBW_NO_INDEX) host_.state[h] = kStHlt;
        HANDLE_T b = made(init_);
        EXPECT_EQ(app([&] { return x_wgl_mbw_reload(b, n); }), WGLR_OK);
        host_.clear();
        return b;
    }
    // The highlight container's rectangle for container k.
    GL_RECT_T hlt_at(HANDLE_T b, uint32_t k) {
        GL_RECT_T r = ctnr_rect(b, k);
        const WGL_MBW_HLT_ITEM_INFO_T &m = init_.t_hlt_info;
        return {r.i4_left - m.ui2_margin_left, r.i4_top - m.ui2_margin_top, r.i4_right + m.ui2_margin_right,
                r.i4_bottom + m.ui2_margin_bottom};
    }
    void page_key(HANDLE_T b) {
        WGL_MBW_KEY_MAP_T m = kDefaultMap;
        m.aui4_key[WGL_MBW_KEY_PAGE_FWD - 1] = kKeyPageFwd;
        ASSERT_EQ(x_wgl_mbw_set_key_map(b, &m), WGLR_OK);
    }
};

TEST_F(MbwRun, LoadShowsThePageOfTheHighlight) {
    host_.items(30);
    host_.state[17] = kStHlt;
    HANDLE_T b = made(init_);
    host_.clear();
    ASSERT_EQ(app([&] { return x_wgl_mbw_reload(b, 30); }), WGLR_OK);
    EXPECT_EQ(range(b), std::make_pair(12u, 23u));
    EXPECT_EQ(hlt(b), 17u);
    // 2 x ceil(N / P) + 2 calls of 7 and 8 in all.
    EXPECT_EQ(host_.calls(7).size() + host_.calls(8).size(), 2u * 3u + 2u);
    const auto c3 = host_.calls(3);
    ASSERT_FALSE(c3.empty());
    EXPECT_TRUE((c3.back() == MbwCall{3, WGL_MBW_UPD_ITEMS, 12, 23, 0, 0}));
    const auto c4 = host_.calls(4);
    ASSERT_EQ(c4.size(), 1u);
    EXPECT_TRUE((c4[0] == MbwCall{4, WGL_MBW_UPD_ITEMS, 17, 0, 0, 0}));
    EXPECT_TRUE(rect_eq(coords(host_.h_hlt), hlt_at(b, 5))) << coords(host_.h_hlt);
    EXPECT_TRUE(shown(host_.h_hlt));
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(shown(host_.ctnrs[k]), k != 5) << k;
    destroy(b);
}

// A refused load keeps the last good one whole: count, range, highlight.
TEST_F(MbwRun, RefusedLoadKeepsTheLastGood) {
    HANDLE_T b = loaded(30, 17);
    host_.items(40);
    host_.state[17] = kStHlt;
    host_.state[33] = kStHlt;
    EXPECT_EQ(app([&] { return x_wgl_mbw_reload(b, 40); }), WGLR_MBW_INV_STATE);
    host_.state[33] = kStSkip | kStHlt;
    host_.state[17] = 0;
    EXPECT_EQ(app([&] { return x_wgl_mbw_reload(b, 40); }), WGLR_MBW_INV_STATE);
    host_.state[33] = 0;
    host_.data[35].ui1_ver = 2;
    EXPECT_EQ(app([&] { return x_wgl_mbw_reload(b, 40); }), WGLR_MBW_INV_ITEM_DATA);
    uint32_t n = 0;
    EXPECT_EQ(x_wgl_mbw_get_total_num(b, &n), WGLR_OK);
    EXPECT_EQ(n, 30u);
    EXPECT_EQ(range(b), std::make_pair(12u, 23u));
    EXPECT_EQ(hlt(b), 17u);
    // Nothing asked past the count the browser keeps.
    host_.clear();
    uint32_t s = 0;
    EXPECT_EQ(x_wgl_mbw_get_item_state(b, 31, &s), WGLR_INV_ARG);
    EXPECT_TRUE(host_.calls(8).empty());
    destroy(b);
}

TEST_F(MbwRun, LoadOfNothing) {
    HANDLE_T b = loaded(30, 17);
    ASSERT_EQ(app([&] { return x_wgl_mbw_reload(b, 0); }), WGLR_OK);
    uint32_t f = 0, l = 0;
    EXPECT_EQ(x_wgl_mbw_get_visible_range_in_vp(b, &f, &l), WGLR_MBW_EMPTY);
    EXPECT_EQ(f, WGL_MBW_NO_INDEX);
    EXPECT_EQ(l, WGL_MBW_NO_INDEX);
    EXPECT_EQ(hlt(b), WGL_MBW_NO_INDEX);
    EXPECT_FALSE(shown(host_.h_hlt));
    for (HANDLE_T c : host_.ctnrs) EXPECT_FALSE(shown(c));
    EXPECT_EQ(x_wgl_mbw_reload(b, 0x3FFFFFF1), WGLR_INV_ARG);
    destroy(b);
}

TEST_F(MbwRun, PageForwardToTheLastPage) {
    HANDLE_T b = NULL_HANDLE;
    host_.items(30);
    host_.state[2] = kStHlt;
    host_.custom(2, WGL_MBW_NVGT_PAGE_FWD, 24);
    b = made(init_);
    ASSERT_EQ(app([&] { return x_wgl_mbw_reload(b, 30); }), WGLR_OK);
    page_key(b);
    EXPECT_EQ(key(b, kKeyPageFwd), WGLR_OK);
    EXPECT_EQ(range(b), std::make_pair(24u, 29u));
    EXPECT_EQ(hlt(b), 24u);
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(shown(host_.ctnrs[k]), k >= 1 && k <= 5) << k;
    EXPECT_TRUE(rect_eq(coords(host_.h_hlt), hlt_at(b, 0)));
    destroy(b);
}

TEST_F(MbwRun, ScrollMarginKeepsALineBelow) {
    init_.ui4_scroll_margin = 1;
    HANDLE_T b = loaded(40, 9);
    EXPECT_EQ(range(b), std::make_pair(0u, 11u));
    EXPECT_EQ(key(b, kKeyDown), WGLR_OK);
    EXPECT_EQ(hlt(b), 13u);
    EXPECT_EQ(range(b), std::make_pair(8u, 19u));
    // Data and states of the new range before its containers are told.
    const auto all = host_.calls();
    size_t i7 = all.size(), i3 = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].cb == 7 && all[i].first == 8 && i7 == all.size()) i7 = i;
        if (all[i].cb == 3 && all[i].reason == WGL_MBW_UPD_ITEMS && all[i].first == 8) i3 = i;
    }
    EXPECT_LT(i7, i3);
    destroy(b);
}

TEST_F(MbwRun, SelectKey) {
    WGL_MBW_HDLR_REG_T e{1, 0x1E, 0, {nullptr}};
    e.u_fct.pf_evn = app_evn;
    init_.t_evn_hdlr = e;
    host_.items(30);
    host_.state[17] = kStHlt | kStUnsel;
    HANDLE_T b = made(init_);
    ASSERT_EQ(app([&] { return x_wgl_mbw_reload(b, 30); }), WGLR_OK);
    EXPECT_EQ(key(b, kKeySelect), WGLR_OK);
    EXPECT_TRUE(g_events.empty()) << "an unselectable item raises nothing";
    host_.state[17] = kStHlt | kStSel;
    ASSERT_EQ(app([&] { return x_wgl_mbw_reload(b, 30); }), WGLR_OK);
    EXPECT_EQ(key(b, kKeySelect), WGLR_OK);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].first, WGL_MBW_EVN_UNSELECTED);
    EXPECT_EQ(g_events[0].second.ui4_item, 17u);
    EXPECT_EQ(g_events[0].second.ui4_state, kStHlt | kStSel);
    // Without the application's handler the default one clears the bit.
    const WGL_MBW_HDLR_REG_T off{1, 0, 0, {nullptr}};
    ASSERT_EQ(x_wgl_mbw_reg_event_hdlr(b, &off), WGLR_OK);
    EXPECT_EQ(key(b, kKeySelect), WGLR_OK);
    EXPECT_EQ(host_.state[17], kStHlt);
    uint32_t s = 0;
    EXPECT_EQ(x_wgl_mbw_get_item_state(b, 17, &s), WGLR_OK);
    EXPECT_EQ(s, kStHlt);
    EXPECT_EQ(key(b, kKeySelect), WGLR_OK);
    EXPECT_EQ(host_.state[17], kStHlt | kStSel);
    destroy(b);
}

// An application handler for event 2 only: event 1 goes to the default
// handler, which moves the highlight.
TEST_F(MbwRun, EventMaskSplitsTheEvents) {
    WGL_MBW_HDLR_REG_T e{1, 0x4, 0, {nullptr}};
    e.u_fct.pf_evn = app_evn;
    init_.t_evn_hdlr = e;
    host_.items(30);
    host_.state[5] = kStHlt;
    host_.custom(5, WGL_MBW_NVGT_PAGE_FWD, 20);
    HANDLE_T b = made(init_);
    ASSERT_EQ(app([&] { return x_wgl_mbw_reload(b, 30); }), WGLR_OK);
    page_key(b);
    EXPECT_EQ(key(b, kKeyRight), WGLR_OK);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(hlt(b), 6u);
    host_.custom(6, WGL_MBW_NVGT_PAGE_FWD, 20);
    ASSERT_EQ(app([&] { return x_wgl_mbw_reload_item_data(b, 6); }), WGLR_OK);
    EXPECT_EQ(key(b, kKeyPageFwd), WGLR_OK);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].first, WGL_MBW_EVN_PAGE_CHANGED);
    EXPECT_EQ(g_events[0].second.t_nvgt.ui4_target, 20u);
    EXPECT_EQ(g_events[0].second.t_nvgt.ui4_cur, 6u);
    EXPECT_EQ(hlt(b), 6u) << "the application's handler moved nothing";
    destroy(b);
}

TEST_F(MbwRun, ApplicationKeyHandler) {
    HANDLE_T b = loaded(30, 17);
    WGL_MBW_HDLR_REG_T k{1, 1u << WGL_MBW_KEY_RIGHT, 0, {app_key}};
    ASSERT_EQ(x_wgl_mbw_reg_key_hdlr(b, &k), WGLR_OK);
    EXPECT_EQ(key(b, kKeyRight), WGLR_OK);
    EXPECT_EQ(g_key_calls, 1);
    EXPECT_EQ(g_key_type, WGL_MBW_KEY_RIGHT);
    EXPECT_EQ(hlt(b), 17u);
    destroy(b);
}

// Without a highlight or in a transition a mapped key stops at the
// browser; any other key (Back, Exit) goes on to the parent.
TEST_F(MbwRun, KeysWithoutHighlight) {
    HANDLE_T b = loaded(30, WGL_MBW_NO_INDEX);
    WGL_TEST_NOTIFY_T n[4];
    EXPECT_EQ(key(b, kKeyRight), WGLR_OK);
    EXPECT_EQ(x_wgl_test_notifies_get(n, 4), 0u);
    (void)key(b, kKeyOther);  // the frame's answer for a key it passes on
    ASSERT_EQ(x_wgl_test_notifies_get(n, 4), 1u);
    EXPECT_EQ(n[0].h_sender, b);
    EXPECT_EQ(n[0].t_nfy.ui4_key_code, kKeyOther);
    ASSERT_EQ(x_wgl_mbw_begin_transition(b), WGLR_OK);
    EXPECT_EQ(key(b, kKeyRight), WGLR_MBW_IN_TRANSITION);
    (void)key(b, kKeyOther);
    EXPECT_EQ(x_wgl_test_notifies_get(n, 4), 2u);
    ASSERT_EQ(x_wgl_mbw_end_transition(b), WGLR_OK);
    destroy(b);
}

TEST_F(MbwRun, ItemStates) {
    HANDLE_T b = loaded(30, 17);
    host_.state[20] = kStSkip;
    ASSERT_EQ(app([&] { return x_wgl_mbw_reload(b, 30); }), WGLR_OK);
    EXPECT_EQ(x_wgl_mbw_enable_item_state(b, 17, kStHlt), WGLR_OK) << "all set already";
    EXPECT_EQ(x_wgl_mbw_disable_item_state(b, 18, kStSel), WGLR_INV_ARG) << "none set";
    EXPECT_EQ(x_wgl_mbw_enable_item_state(b, 17, kStSkip), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_mbw_enable_item_state(b, 20, kStHlt), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_mbw_enable_item_state(b, 19, kStHlt | kStSkip), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_mbw_enable_item_state(b, 30, kStSel), WGLR_INV_ARG);
    host_.clear();
    EXPECT_EQ(x_wgl_mbw_enable_item_state(b, 18, kStSel), WGLR_OK);
    const auto c = host_.calls();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE((c[0] == MbwCall{5, 0, 18, kStSel, 0, 0}));
    EXPECT_TRUE((c[1] == MbwCall{3, WGL_MBW_UPD_STATE, 18, 18, 6, 0}));
    // Highlighting an item on another page scrolls to it.
    EXPECT_EQ(app([&] { return x_wgl_mbw_enable_item_state(b, 2, kStHlt); }), WGLR_OK);
    EXPECT_EQ(hlt(b), 2u);
    EXPECT_EQ(range(b), std::make_pair(0u, 11u));
    EXPECT_EQ(host_.state[17], 0u);
    destroy(b);
}

// Clearing the highlight of an item out of view clears the browser's too.
TEST_F(MbwRun, HighlightClearedOutOfView) {
    HANDLE_T b = loaded(40, 5);
    const WGL_MBW_NVGT_INFO_T n{1, 0, 1, 1, WGL_MBW_NVGT_PAGE_FWD, 12, 5};
    ASSERT_EQ(app([&] { return x_wgl_mbw_update_vp(b, &n); }), WGLR_OK);
    EXPECT_EQ(range(b), std::make_pair(12u, 23u));
    EXPECT_EQ(app([&] { return x_wgl_mbw_disable_item_state(b, 5, kStHlt); }), WGLR_OK);
    uint32_t h = 0;
    EXPECT_EQ(x_wgl_mbw_get_hlt_item(b, &h), WGLR_MBW_NO_HLT);
    EXPECT_FALSE(shown(host_.h_hlt));
    destroy(b);
}

TEST_F(MbwRun, MovingTheHighlightedContainer) {
    HANDLE_T b = loaded(30, 17);
    const GL_RECT_T c = ctnr_rect(b, 5), hr = coords(host_.h_hlt);
    ASSERT_EQ(app([&] { return x_wgl_mbw_move_item_ctnr(b, 5, 7, -3); }), WGLR_OK);
    EXPECT_TRUE(rect_eq(ctnr_rect(b, 5), GL_RECT_T{c.i4_left + 7, c.i4_top - 3, c.i4_right + 7, c.i4_bottom - 3}));
    EXPECT_TRUE(
        rect_eq(coords(host_.h_hlt), GL_RECT_T{hr.i4_left + 7, hr.i4_top - 3, hr.i4_right + 7, hr.i4_bottom - 3}));
    EXPECT_EQ(x_wgl_mbw_move_item_ctnr(b, 12, 1, 1), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_mbw_move_item_ctnr(b, 3, INT32_MAX, 0), WGLR_INV_ARG);
    destroy(b);
}

// A highlight move within the page repaints the old and new highlight
// areas only.
TEST_F(MbwRun, HighlightMoveRepaintsBothAreas) {
    HANDLE_T b = loaded(30, 17);
    on_app([&] { ASSERT_EQ(x_wgl_mbw_repaint_vp(b), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    const GL_RECT_T a = hlt_at(b, 5), z = hlt_at(b, 6);
    x_wgl_test_paints_start();
    EXPECT_EQ(key(b, kKeyRight), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    WGL_TEST_PAINT_T p[16];
    const uint32_t n = x_wgl_test_paints_get(p, 16);
    x_wgl_test_paints_stop();
    ASSERT_GT(n, 0u);
    GL_RECT_T u = p[0].t_region;
    for (uint32_t i = 1; i < n && i < 16; ++i) {
        u = {std::min(u.i4_left, p[i].t_region.i4_left), std::min(u.i4_top, p[i].t_region.i4_top),
             std::max(u.i4_right, p[i].t_region.i4_right), std::max(u.i4_bottom, p[i].t_region.i4_bottom)};
    }
    // Browser-frame coordinates to the canvas: the browser sits at (10, 20)
    // in a parent at the origin.
    const GL_RECT_T want = {std::min(a.i4_left, z.i4_left) + 10, std::min(a.i4_top, z.i4_top) + 20,
                            std::max(a.i4_right, z.i4_right) + 10, std::max(a.i4_bottom, z.i4_bottom) + 20};
    EXPECT_TRUE(rect_eq(u, want)) << u << " " << want;
    destroy(b);
}

// A paint in a new focus state tells the host about the whole range.
TEST_F(MbwRun, PaintWithNewFocusState) {
    HANDLE_T b = loaded(30, 17);
    on_app([&] { ASSERT_EQ(x_wgl_set_focus(b, 1), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    const auto c3 = host_.calls(3);
    ASSERT_FALSE(c3.empty());
    EXPECT_TRUE((c3[0] == MbwCall{3, WGL_MBW_UPD_STATE, 12, 23, 0, 0}));
    EXPECT_NE(c3[0].state & WGL_PAINT_STATE_FOCUSED, 0);
    const auto c4 = host_.calls(4);
    ASSERT_FALSE(c4.empty());
    EXPECT_EQ(c4[0].reason, WGL_MBW_UPD_STATE);
    destroy(b);
}

// The new focus state reaches the host (callback 3 for the range) before
// anything of the browser's paint is drawn: the host recolours its children
// in callback 3, and the paint that follows shows them so.
TEST_F(MbwRun, NewFocusStateReachesTheHostBeforeTheFramePaints) {
    init_.t_frame_style = {1, WGL_STL_BK_COLOR, WGL_STL_BK_COLOR, WGL_STL_BK_NONE, WGL_STL_BK_COLOR};
    host_.b_children = true;
    host_.i4_item_w = init_.i4_item_width;
    host_.i4_item_h = init_.i4_item_height;
    host_.t_hlt = init_.t_hlt_info;
    HANDLE_T b = loaded(30, 17);
    constexpr uint32_t kArea = 0xFF203858u, kBrowser = 0xFF583820u;
    WGL_COLOR_INFO_T c{}, cb{};
    c.ui4_kind = cb.ui4_kind = WGL_COLOR_SET_STANDARD;
    c.at_color[0] = c.at_color[1] = c.at_color[2] = x_wgl_test_color(kArea);
    cb.at_color[0] = cb.at_color[1] = cb.at_color[2] = x_wgl_test_color(kBrowser);
    on_app([&] {
        ASSERT_EQ(x_wgl_mbw_set_color(b, WGL_MBW_TARGET_ITEM_AREA, &c), WGLR_OK);
        ASSERT_EQ(x_wgl_do_cmd(b, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_CLR_BK), &cb), WGLR_OK);
        ASSERT_EQ(x_wgl_show(b, 0), WGLR_OK);
        ASSERT_EQ(x_wgl_mbw_repaint_vp(b), WGLR_OK);
    });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    if (x_wgl_test_draws_start() != 0) GTEST_SKIP() << "no draw log in this build";
    host_.clear();
    host_.b_count_draws = true;
    on_app([&] { ASSERT_EQ(x_wgl_set_focus(b, 1), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    host_.b_count_draws = false;
    std::vector<WGL_TEST_DRAW_T> v(WGL_TEST_DRAW_MAX);
    v.resize(x_wgl_test_draws_get(v.data(), WGL_TEST_DRAW_MAX));
    x_wgl_test_draws_stop();
    const auto c3 = host_.calls(3);
    ASSERT_FALSE(c3.empty());
    EXPECT_TRUE((c3[0] == MbwCall{3, WGL_MBW_UPD_STATE, 12, 23, 0, 0}));
    ASSERT_FALSE(host_.draws_at_cb3.empty());
    const uint32_t n3 = host_.draws_at_cb3[0];
    // The browser's own colours and its items' (the ramp, the focus colour)
    // are drawn only after callback 3; the parent's may come first.
    const auto browsers = [&](uint32_t argb) {
        if (argb == kBrowser || argb == kArea || argb == host_.ui4_focus_argb) return true;
        for (uint32_t i = 0; i < 30; ++i)
            if (argb == MbwFakeHost::ramp(i)) return true;
        return false;
    };
    size_t after = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (!browsers(v[i].ui4_color)) continue;
        EXPECT_GE(i, n3) << "drawing " << i << " (colour " << std::hex << v[i].ui4_color << ") before callback 3";
        ++after;
    }
    EXPECT_GT(after, 0u) << "the browser was painted";
    EXPECT_TRUE(std::any_of(v.begin() + std::min<size_t>(n3, v.size()), v.end(), [&](const WGL_TEST_DRAW_T &d) {
        return d.ui4_color == kBrowser;
    })) << "the browser frame's own background, after callback 3";
    destroy(b);
}

TEST_F(MbwRun, DefaultEventHandlerRefusesVersion2) {
    HANDLE_T b = loaded(30, 17);
    WGL_MBW_EVN_DATA_T d{};
    d.ui1_ver = 1;
    d.t_nvgt.ui1_ver = 2;
    EXPECT_EQ(app([&] { return x_wgl_mbw_default_evn_hdlr(b, WGL_MBW_EVN_HLT_MOVED, &d); }), WGLR_INV_ARG);
    // The lock is free: another thread takes it.
    uint32_t n = 0;
    EXPECT_EQ(x_wgl_mbw_get_total_num(b, &n), WGLR_OK);
    destroy(b);
}

// The kept lock nests on its thread, refuses another thread's unlock, and
// goes with the browser.
TEST_F(MbwRun, KeptLock) {
    HANDLE_T b = loaded(30, 17);
    const HANDLE_T f = make(parent_, WGL_WIDGET_TYPE_FRAME, WGL_BORDER_NULL, {600, 0, 650, 50}, WGL_STL_BK_COLOR);
    ASSERT_EQ(x_wgl_mbw_dm_lock(b), WGLR_OK);
    ASSERT_EQ(x_wgl_mbw_dm_lock(b), WGLR_OK);
    // An app thread's key waits for the lock; its unlock answers -1 once it
    // gets there.
    std::atomic<int32_t> key_ret{-99}, unlock_ret{-99};
    std::thread t([&] {
        key_ret = key(b, kKeyRight);
        unlock_ret = app([&] { return x_wgl_mbw_dm_unlock(b); });
    });
    uint32_t n = 0;
    EXPECT_EQ(x_wgl_mbw_get_total_num(b, &n), WGLR_OK) << "the holder goes on calling";
    EXPECT_EQ(x_wgl_mbw_dm_unlock(b), WGLR_OK);
    EXPECT_EQ(x_wgl_mbw_dm_unlock(b), WGLR_OK);
    t.join();
    EXPECT_EQ(key_ret.load(), WGLR_OK);
    EXPECT_EQ(unlock_ret.load(), WGLR_INV_ARG);
    EXPECT_EQ(hlt(b), 18u);
    EXPECT_EQ(x_wgl_mbw_dm_unlock(b), WGLR_INV_ARG) << "nothing left to unlock";
    // Destroyed while held: every level goes.
    ASSERT_EQ(x_wgl_mbw_dm_lock(b), WGLR_OK);
    ASSERT_EQ(x_wgl_mbw_dm_lock(b), WGLR_OK);
    EXPECT_EQ(x_wgl_mbw_destroy(b), WGLR_OK);
    EXPECT_FALSE(tvmw::wgl::holds(tvmw::wgl::Rank::kInstance)) << "a level of the kept lock stayed";
    // A frame's command takes the instance lock on the app thread.
    WGL_COLOR_INFO_T c{};
    EXPECT_EQ(app([&] { return x_wgl_do_cmd(f, WGL_CMD_COMMON_GET_COLOR, x_wgl_test_word(WGL_CLR_BK), &c); }), WGLR_OK);
}

}  // namespace
