// test-labels: directfb threads
// test-program: pg  the progress bar and ticker family
// The progress bar: the value model and the keys with their acceleration
// on the system tick, extremes of range, delta, step and count, the
// content's commands and levels, the change rectangle, and the level bar's
// pixels against the lengths of the bar's geometry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <cstddef>
#include <random>
#include <vector>

#include "demo/pg_picture.h"
#include "support/loop_count.h"
#include "tests/wgl/widgets/basic_env.h"
#include "x_fe.h"
#include "x_os.h"
#include "x_wgl_pg.h"
#include "x_wgl_tktp.h"

namespace {

using namespace tvmw::test;

constexpr HANDLE_TYPE_T kPgParent = static_cast<HANDLE_TYPE_T>(978);

// Manual time from start-up: the tickers' threads wait on the test's clock.
class PgEnv : public BasicEnv {
public:
    void SetUp() override {
        x_wgl_test_time_manual();
        BasicEnv::SetUp();
        ASSERT_EQ(x_wgl_pg_init(3), WGLR_OK);
        ASSERT_EQ(x_wgl_tktp_init(3), WGLR_OK);
    }
};
::testing::Environment *const g_pg_env = ::testing::AddGlobalTestEnvironment(new PgEnv);

// The records' layouts are the same on 4- and 8-byte-pointer builds.
static_assert(sizeof(WGL_PG_LEVELS_T) == 20 && offsetof(WGL_PG_LEVELS_T, ai4_threshold) == 4, "levels");
static_assert(sizeof(WGL_PG_TEXT_PLACE_T) == 20 && offsetof(WGL_PG_TEXT_PLACE_T, ui1_align) == 16, "place");
static_assert(sizeof(WGL_PG_CHANGE_T) == 24 && offsetof(WGL_PG_CHANGE_T, t_rect) == 8, "change");
static_assert(sizeof(WGL_PG_ACCEL_T) == 10, "accel");
static_assert(sizeof(WGL_PG_KEY_MAP_T) == 16, "key map");

void *w(int32_t v) { return x_wgl_test_word(static_cast<uint32_t>(v)); }

class PgWidget : public BasicWidgetTest {
protected:
    void SetUp() override {
        ASSERT_EQ(x_wgl_test_register_painter(kPgParent, 0xFF202020u, 0xFF404040u), WGLR_OK);
        BasicWidgetTest::SetUp();
        parent_ = make(canvas_, kPgParent, WGL_BORDER_NULL, {0, 0, 400, 300}, 0);
        pg_ = make(parent_, WGL_WIDGET_TYPE_PROGRESS_BAR, WGL_BORDER_NULL, {10, 10, 210, 40}, 0);
        x_wgl_test_notifies_clear();
    }
    int32_t cmd(uint32_t c, void *p1, void *p2 = nullptr) {
        int32_t r = -99;
        on_app([&] { r = x_wgl_do_cmd(pg_, c, p1, p2); });
        return r;
    }
    int32_t key(uint32_t msg, uint32_t code) {
        int32_t r = -99;
        on_app([&] { r = wgl_pg_default_proc(pg_, msg, x_wgl_test_word(code), nullptr); });
        return r;
    }
    int32_t pos() {
        int32_t p = -12345;
        EXPECT_EQ(cmd(WGL_CMD_PG_GET_POS, &p), WGLR_OK);
        return p;
    }
    std::vector<WGL_TEST_NOTIFY_T> notifies() {
        std::vector<WGL_TEST_NOTIFY_T> v(16);
        v.resize(x_wgl_test_notifies_get(v.data(), 16));
        return v;
    }
    // Moves the system tick on by n.
    static void ticks(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) x_os_drv_tick();
    }
    HANDLE_T parent_ = NULL_HANDLE, pg_ = NULL_HANDLE;
};

// Quick presses on the increase key: counts 0-2 move by 1, 3-5 by 3, 6 on
// by 6; a pause longer than the window starts again at 1.
TEST_F(PgWidget, AcceleratedPresses) {
    ticks(100);  // the first press comes after a longer pause
    const int32_t want[] = {1, 2, 3, 6, 9, 12, 18};
    for (int32_t p : want) {
        ASSERT_EQ(key(WGL_MSG_KEY_DOWN, BTN_CURSOR_RIGHT), WGLR_OK);
        EXPECT_EQ(pos(), p);
        ticks(40);  // within the window
    }
    ticks(1);  // 41 since the last: outside
    ASSERT_EQ(key(WGL_MSG_KEY_DOWN, BTN_CURSOR_RIGHT), WGLR_OK);
    EXPECT_EQ(pos(), 19);
    EXPECT_EQ(notifies().size(), 8u);
}

TEST_F(PgWidget, KeyCases) {
    struct Case {
        const char *name;
        bool enabled;
        int32_t from;
        uint32_t key;
        int32_t want_ret, want_pos;
        bool notified;
    } cases[] = {
        {"step down", true, 50, 0x3F003, 0, 40, true},
        {"step up", true, 40, 0x3F002, 0, 50, true},
        {"left", true, 50, BTN_CURSOR_LEFT, 0, 49, true},
        {"at the maximum", true, 100, BTN_CURSOR_RIGHT, 0, 100, false},
        {"disabled", false, 50, 0x3F003, 0, 50, false},
        {"not mapped", true, 50, 0x12345, WGLR_NOT_CONSUMED, 50, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        on_app([&] { ASSERT_EQ(x_wgl_enable(pg_, c.enabled ? TRUE : FALSE), WGLR_OK); });
        ASSERT_EQ(cmd(WGL_CMD_PG_SET_POS, w(c.from), w(0)), WGLR_OK);
        ticks(100);
        x_wgl_test_notifies_clear();
        const int32_t r = key(WGL_MSG_KEY_DOWN, c.key);
        if (c.want_ret != WGLR_NOT_CONSUMED) {
            EXPECT_EQ(r, c.want_ret);
        }
        EXPECT_EQ(pos(), c.want_pos);
        const auto n = notifies();
        // A key not in the map reaches the parent as notify 1.
        const bool pos_nfy = !n.empty() && n.back().t_nfy.ui4_nc_code == WGL_NFY_PG_POS_CHANGED;
        EXPECT_EQ(pos_nfy, c.notified);
        if (c.notified && pos_nfy) {
            EXPECT_EQ(n.back().t_nfy.ui4_key_kind, static_cast<uint32_t>(c.from));
            EXPECT_EQ(n.back().t_nfy.ui4_key_code, static_cast<uint32_t>(c.want_pos));
            EXPECT_EQ(n.back().h_sender, pg_);
        }
        EXPECT_EQ(key(WGL_MSG_KEY_UP, c.key), c.key == 0x12345 ? r : WGLR_OK);
    }
}

// Positions asked for beyond 32 bits come to the sub-range's end on the
// side they went out (current + delta and count x step would wrap).
TEST_F(PgWidget, ExtremesClampToTheRightEnd) {
    ASSERT_EQ(cmd(WGL_CMD_PG_SET_RANGE, w(INT32_MIN), w(INT32_MAX)), WGLR_OK);
    struct Case {
        int32_t from;
        uint32_t c;
        int32_t arg, step, want;
    } cases[] = {
        {INT32_MAX - 5, WGL_CMD_PG_MOVE, INT32_MAX, 0, INT32_MAX},
        {INT32_MIN + 5, WGL_CMD_PG_MOVE, INT32_MIN, 0, INT32_MIN},
        {0, WGL_CMD_PG_MOVE_STEPS, INT32_MAX, INT32_MAX, INT32_MAX},
        {0, WGL_CMD_PG_MOVE_STEPS, INT32_MIN, INT32_MAX, INT32_MIN},
        {0, WGL_CMD_PG_MOVE_STEPS, INT32_MIN, INT32_MIN, INT32_MAX},
        {5, WGL_CMD_PG_MOVE_STEPS, -1, INT32_MIN, INT32_MAX},
        {-5, WGL_CMD_PG_MOVE_STEPS, 3, -7, -26},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        ASSERT_EQ(cmd(WGL_CMD_PG_SET_POS, w(c.from), w(0)), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CMD_PG_SET_STEP, w(c.step)), WGLR_OK);
        EXPECT_EQ(cmd(c.c, w(c.arg), w(1)), WGLR_OK);
        EXPECT_EQ(pos(), c.want);
    }
}

// The repeat count saturates: a key held past 65535 presses keeps the top
// factor instead of wrapping back to 1.
TEST_F(PgWidget, RepeatCountSaturates) {
    ASSERT_EQ(cmd(WGL_CMD_PG_SET_RANGE, w(0), w(INT32_MAX)), WGLR_OK);
    WGL_PG_ACCEL_T a{40, 1, 1, 65535, 7};
    ASSERT_EQ(cmd(WGL_CMD_PG_SET_ACCEL, &a), WGLR_OK);
    // In batches: each run on the app thread has its own hang deadline, and
    // 65536 presses at once came near it under ThreadSanitizer on a loaded
    // machine (57 s). The manual clock stands still between the batches, so
    // every press is still within the window of the one before.
    for (uint32_t batch = 0; batch < 16; ++batch) {
        on_app([&] {
            for (uint32_t i = 0; i < 4096; ++i)
                (void)wgl_pg_default_proc(pg_, WGL_MSG_KEY_DOWN, x_wgl_test_word(BTN_CURSOR_RIGHT), nullptr);
        });
    }
    const int32_t before = pos();
    ASSERT_EQ(key(WGL_MSG_KEY_DOWN, BTN_CURSOR_RIGHT), WGLR_OK);
    EXPECT_EQ(pos() - before, 7);
    ASSERT_EQ(cmd(WGL_CMD_PG_SET_ACCEL, nullptr), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_PG_GET_ACCEL, &a), WGLR_OK);
    EXPECT_EQ(a.ui2_window, 40);
    EXPECT_EQ(a.ui2_factor_2, 6);
}

// The framework asks how a bar covers its rectangle before each paint: an
// opaque background colour covers it (3) and the bar is painted straight
// onto the canvas; a translucent one, none, or images may show what lies
// below (0) and the bar is painted on a layer and composed.
TEST_F(PgWidget, BackgroundCover) {
    HANDLE_T bar = NULL_HANDLE;
    on_app([&] {
        GL_RECT_T r{10, 90, 210, 120};
        EXPECT_EQ(x_wgl_create_widget(parent_, WGL_WIDGET_TYPE_PROGRESS_BAR,
                                      WGL_DEFAULT_CONTENT_TYPE(WGL_WIDGET_TYPE_PROGRESS_BAR), WGL_BORDER_NULL, &r,
                                      nullptr, 255, WGL_STL_BK_COLOR, nullptr, &bar),
                  WGLR_OK);
    });
    auto on_bar = [&](uint32_t c, void *p1, void *p2) {
        int32_t r = -99;
        on_app([&] { r = x_wgl_do_cmd(bar, c, p1, p2); });
        return r;
    };
    auto cover = [&](uint16_t state) {
        uint8_t b = 0xEE;
        EXPECT_EQ(on_bar(WGL_CMD_COMMON_GET_BK_COVER, x_wgl_test_word(state), &b), WGLR_OK);
        return b;
    };
    auto colour = [&](uint32_t enabled, uint32_t focused) {
        WGL_COLOR_INFO_T ci{};
        ci.ui4_kind = 1;
        ci.at_color[0] = ci.at_color[1] = x_wgl_test_color(enabled);
        ci.at_color[2] = x_wgl_test_color(focused);
        ASSERT_EQ(on_bar(WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_CLR_BK), &ci), WGLR_OK);
    };
    colour(0xFF102030u, 0x80102030u);
    EXPECT_EQ(cover(WGL_PAINT_STATE_ENABLED), WGL_PAINT_KIND_OPAQUE_BK);
    EXPECT_EQ(cover(WGL_PAINT_STATE_ENABLED | WGL_PAINT_STATE_FOCUSED), WGL_PAINT_KIND_PARTLY_TRANSP);
    colour(0x00000000u, 0x00000000u);
    EXPECT_EQ(cover(WGL_PAINT_STATE_ENABLED), WGL_PAINT_KIND_PARTLY_TRANSP);
    EXPECT_EQ(on_bar(WGL_CMD_COMMON_GET_BK_COVER, x_wgl_test_word(1), nullptr), WGLR_INV_ARG);
    // Without a background, or in image mode: never covering.
    HANDLE_T none = NULL_HANDLE, img = NULL_HANDLE;
    on_app([&] {
        EXPECT_EQ(x_wgl_destroy_widget(bar), WGLR_OK);
        GL_RECT_T r{10, 50, 210, 80};
        EXPECT_EQ(x_wgl_create_widget(parent_, WGL_WIDGET_TYPE_PROGRESS_BAR,
                                      WGL_DEFAULT_CONTENT_TYPE(WGL_WIDGET_TYPE_PROGRESS_BAR), WGL_BORDER_NULL, &r,
                                      nullptr, 255, WGL_STL_BK_NONE | WGL_STL_BK_COLOR, nullptr, &none),
                  WGLR_OK);
        EXPECT_EQ(x_wgl_create_widget(parent_, WGL_WIDGET_TYPE_PROGRESS_BAR,
                                      WGL_DEFAULT_CONTENT_TYPE(WGL_WIDGET_TYPE_PROGRESS_BAR), WGL_BORDER_NULL, &r,
                                      nullptr, 255, 0, nullptr, &img),
                  WGLR_OK);
        for (HANDLE_T h : {none, img}) {
            uint8_t b = 0xEE;
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_COMMON_GET_BK_COVER, x_wgl_test_word(1), &b), WGLR_OK);
            EXPECT_EQ(b, WGL_PAINT_KIND_PARTLY_TRANSP);
            EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
        }
    });
}

TEST_F(PgWidget, RangeAndSubRange) {
    EXPECT_EQ(cmd(WGL_CMD_PG_SET_RANGE, w(50), w(50)), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CMD_PG_SET_POS, w(150), w(1)), WGLR_OK);
    EXPECT_EQ(pos(), 100);
    ASSERT_EQ(cmd(WGL_CMD_PG_SET_POS, w(10), w(0)), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CMD_PG_SET_SUB_RANGE, w(20), w(80)), WGLR_OK);
    EXPECT_EQ(pos(), 20);
    EXPECT_EQ(cmd(WGL_CMD_PG_SET_SUB_RANGE, w(20), w(120)), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CMD_PG_SET_RANGE, w(-50), w(50)), WGLR_OK);
    int32_t lo = 0, hi = 0;
    ASSERT_EQ(cmd(WGL_CMD_PG_GET_SUB_RANGE, &lo, &hi), WGLR_OK);
    EXPECT_EQ(lo, -50);
    EXPECT_EQ(hi, 50);
    EXPECT_EQ(pos(), 20);
    EXPECT_EQ(cmd(0x1000100E, nullptr), WGLR_INV_CMD);
    EXPECT_EQ(key(WGL_MSG_KEY_REPEAT, BTN_CURSOR_RIGHT), WGLR_UNHANDLED_MSG);
}

// ---- The content on its own -------------------------------------------------

class PgContent : public ::testing::Test {
protected:
    void SetUp() override {
        WGL_CONTENT_CREATE_INFO_T ci{{0, 0, 200, 20}, &surf_.cvs, WGL_STL_BK_COLOR};
        ASSERT_EQ(wgl_pg_cnt_inst_create(&c_, &ci), WGLR_OK);
    }
    void TearDown() override { EXPECT_EQ(wgl_pg_cnt_inst_destroy(c_), WGLR_OK); }
    void make(uint32_t style, GL_RECT_T r) {
        ASSERT_EQ(wgl_pg_cnt_inst_destroy(c_), WGLR_OK);
        WGL_CONTENT_CREATE_INFO_T ci{r, &surf_.cvs, style | WGL_STL_BK_COLOR};
        ASSERT_EQ(wgl_pg_cnt_inst_create(&c_, &ci), WGLR_OK);
    }
    int32_t cmd(uint32_t c, void *p1, void *p2 = nullptr) { return wgl_pg_cnt_command_proc(c_, c, p1, p2); }
    WGL_PG_LEVELS_T levels() {
        WGL_PG_LEVELS_T l{};
        EXPECT_EQ(cmd(WGL_CNT_PG_GET_LEVELS, &l), WGLR_OK);
        return l;
    }
    void colour(uint8_t target, uint32_t argb) {
        WGL_COLOR_INFO_T ci{};
        ci.ui4_kind = 1;
        for (int i = 0; i < 3; ++i) ci.at_color[i] = x_wgl_test_color(argb);
        ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(target), &ci), WGLR_OK);
    }
    GL_RECT_T change(int32_t a, int32_t b) {
        WGL_PG_CHANGE_T c{a, b, {0, 0, 0, 0}};
        EXPECT_EQ(cmd(WGL_CNT_PG_GET_CHANGE_RECT, &c), WGLR_OK);
        return c.t_rect;
    }
    BasicSurface surf_{220, 120};
    void *c_ = nullptr;
};

// A range of min >= max would divide by zero in every length: refused with
// nothing changed.
TEST_F(PgContent, EmptyRangeRefused) {
    EXPECT_EQ(cmd(WGL_CNT_PG_SET_RANGE, w(5), w(5)), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CNT_PG_SET_RANGE, w(6), w(5)), WGLR_INV_ARG);
    // The range is still 0..100: 40 -> 60 of a 200-wide bar.
    EXPECT_TRUE(rect_eq(change(40, 60), {80, 0, 120, 20})) << change(40, 60);
}

TEST_F(PgContent, Levels) {
    WGL_PG_LEVELS_T l{3, {30, 20, 0, 0}};
    EXPECT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &l), WGLR_INV_ARG);
    l = {3, {30, 30, 0, 0}};
    EXPECT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &l), WGLR_OK);
    l = {6, {0, 0, 0, 0}};
    EXPECT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &l), WGLR_TOO_LONG);
    struct Case {
        int32_t lo, hi;
        uint8_t n;
        int32_t t0;
    } cases[] = {{40, 100, 2, 70}, {0, 50, 2, 30}, {30, 70, 1, 0}};
    for (const Case &c : cases) {
        l = {3, {30, 70, 0, 0}};
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_RANGE, w(0), w(100)), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &l), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_RANGE, w(c.lo), w(c.hi)), WGLR_OK);
        const WGL_PG_LEVELS_T got = levels();
        EXPECT_EQ(got.ui1_level_num, c.n) << c.lo << ".." << c.hi;
        if (c.n == 2) {
            EXPECT_EQ(got.ai4_threshold[0], c.t0);
        }
    }
}

TEST_F(PgContent, TextPlace) {
    WGL_PG_TEXT_PLACE_T p{{50, 40, 10, 20}, 0x22};
    EXPECT_EQ(cmd(WGL_CNT_PG_SET_TEXT_PLACE, w(3), &p), WGLR_INV_ARG);
    p.ui1_align = 0x30;
    EXPECT_EQ(cmd(WGL_CNT_PG_SET_TEXT_PLACE, w(2), &p), WGLR_INV_ARG);
    WGL_PG_TEXT_PLACE_T got{{1, 1, 1, 1}, 9};
    EXPECT_EQ(cmd(WGL_CNT_PG_GET_TEXT_PLACE, w(2), &got), WGLR_OK);
    EXPECT_TRUE(rect_eq(got.t_rect, {0, 0, 0, 0}));
    p.ui1_align = 0x22;
    EXPECT_EQ(cmd(WGL_CNT_PG_SET_TEXT_PLACE, w(2), &p), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CNT_PG_GET_TEXT_PLACE, w(2), &got), WGLR_OK);
    EXPECT_TRUE(rect_eq(got.t_rect, {10, 20, 50, 40}));
    EXPECT_EQ(got.ui1_align, 0x22);
}

TEST_F(PgContent, ChangeRect) {
    EXPECT_TRUE(rect_eq(change(40, 40), {0, 0, 0, 0}));
    WGL_PG_CHANGE_T out{101, 0, {}};
    EXPECT_EQ(cmd(WGL_CNT_PG_GET_CHANGE_RECT, &out), WGLR_INV_ARG);
    make(0, {0, 0, 100, 20});
    EXPECT_TRUE(rect_eq(change(40, 60), {40, 0, 60, 20}));
    EXPECT_TRUE(rect_eq(change(60, 40), {40, 0, 60, 20}));
    make(WGL_STL_PG_CURSOR, {0, 0, 100, 20});
    EXPECT_TRUE(rect_eq(change(40, 60), {0, 0, 100, 20}));
    make(WGL_STL_PG_BOTTOM_UP, {0, 0, 20, 100});
    EXPECT_TRUE(rect_eq(change(40, 60), {0, 40, 20, 60}));
}

// Level ends rounded to the unit move by up to half a unit past len():
// with u = 8, 36 draws to 40 and 36 -> 33 must repaint 33..40.
TEST_F(PgContent, ChangeRectCoversUnitRounding) {
    make(0, {0, 0, 100, 20});
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVEL_UNIT, w(8)), WGLR_OK);
    const GL_RECT_T r = change(36, 33);
    EXPECT_LE(r.i4_left, 32);
    EXPECT_GE(r.i4_right, 40);
    EXPECT_GE(r.i4_left, 0);
    EXPECT_LE(r.i4_right, 100);
}

// The point style with an automatic block size covers the painted block.
TEST_F(PgContent, ChangeRectPointAutomaticSize) {
    make(WGL_STL_PG_POINT, {0, 0, 100, 20});
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_BLOCK_SIZE, w(0), w(10)), WGLR_OK);  // width automatic: W
    EXPECT_TRUE(rect_eq(change(0, 50), {0, 0, 100, 20})) << change(0, 50);
}

// ---- The level bar's pixels ----------------------------------------------------

constexpr uint32_t kBg = 0xFF000010u, kBody = 0xFF000020u, kLv[3] = {0xFF0000A1u, 0xFF0000A2u, 0xFF0000A3u};

class PgPaint : public PgContent {
protected:
    void paint_case(uint32_t style, GL_RECT_T r) {
        make(style, r);
        colour(WGL_CLR_BK, kBg);
        colour(WGL_CLR_PG_BODY, kBody);
        for (int i = 0; i < 3; ++i) colour(static_cast<uint8_t>(WGL_CLR_PG_LEVEL_1 + i), kLv[i]);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_DISPLAY, w(WGL_PG_DISP_HIDE_VALUE)), WGLR_OK);
    }
    void paint(int32_t p) {
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_POS, w(p)), WGLR_OK);
        surf_.clear();
        ASSERT_EQ(wgl_pg_cnt_paint(c_, surf_.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK);
    }
};

TEST_F(PgPaint, LevelBarCases) {
    struct Case {
        const char *name;
        uint32_t style;
        GL_RECT_T r;
        uint16_t min_len;
        uint8_t unit;
        WGL_PG_LEVELS_T lv;
        int32_t pos;
        GL_RECT_T want[3];  // per level; empty: none of its colour
    } cases[] = {
        {"half", 0, {0, 0, 200, 20}, 0, 0, {1, {}}, 50, {{0, 0, 100, 20}, {}, {}}},
        {"min len", 0, {0, 0, 200, 20}, 20, 0, {1, {}}, 50, {{0, 0, 110, 20}, {}, {}}},
        {"min len at 0", 0, {0, 0, 200, 20}, 20, 0, {1, {}}, 0, {{0, 0, 20, 20}, {}, {}}},
        {"levels", 0, {0, 0, 100, 20}, 0, 0, {3, {30, 70}}, 80, {{0, 0, 30, 20}, {30, 0, 70, 20}, {70, 0, 80, 20}}},
        {"level 1 only", 0, {0, 0, 100, 20}, 0, 0, {3, {30, 70}}, 30, {{0, 0, 30, 20}, {}, {}}},
        {"unit 8", 0, {0, 0, 100, 20}, 0, 8, {1, {}}, 33, {{0, 0, 32, 20}, {}, {}}},
        {"unit 8 rounded past the far edge", 0, {0, 0, 13, 20}, 0, 8, {1, {}}, 99, {{0, 0, 13, 20}, {}, {}}},
        // Level 2's raw end (44) lies behind level 1's rounded end (48):
        // it stays there instead of rounding on to 56.
        {"unit 8 behind the start", 0, {0, 0, 100, 20}, 0, 8, {3, {44, 44}}, 60, {{0, 0, 48, 20}, {}, {48, 0, 64, 20}}},
        {"unit 8 at the end", 0, {0, 0, 100, 20}, 0, 8, {1, {}}, 100, {{0, 0, 100, 20}, {}, {}}},
        {"bottom-up", WGL_STL_PG_BOTTOM_UP, {0, 0, 20, 100}, 0, 0, {1, {}}, 25, {{0, 75, 20, 100}, {}, {}}},
        {"top-down", WGL_STL_PG_TOP_DOWN, {0, 0, 20, 100}, 0, 0, {1, {}}, 25, {{0, 0, 20, 25}, {}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        paint_case(c.style, c.r);
        WGL_PG_LEVELS_T lv = c.lv;
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &lv), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_MIN_LEN, w(c.min_len)), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVEL_UNIT, w(c.unit)), WGLR_OK);
        paint(c.pos);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(rect_eq(surf_.box_of(kLv[i]), c.want[i])) << i << surf_.box_of(kLv[i]);
    }
}

// A level end rounded to the unit (halves up) may land past the position
// and past the fill area's far edge: the drawn level stops at the fill
// area, and the change rectangle holds every pixel the move changes.
// Content {37, 28, 192, 168}, range -129..-35, level 2 at -43, unit 12:
// -36 rounds level 2's end to 193, two pixels past the fill edge at 191.
TEST_F(PgPaint, UnitRoundingStaysInTheFillArea) {
    struct Case {
        const char *name;
        uint32_t style;
        GL_RECT_T r;
        WGL_INSET_T bar, fill;
    } const cases[] = {
        {"horizontal", 0, {37, 28, 192, 168}, {0, 0, 1, 1}, {0, 1, 0, 1}},
        {"top-down", WGL_STL_PG_TOP_DOWN, {28, 37, 168, 192}, {1, 1, 0, 0}, {0, 1, 0, 1}},
        {"bottom-up", WGL_STL_PG_BOTTOM_UP, {28, 10, 168, 165}, {1, 1, 0, 0}, {0, 1, 1, 0}},
    };
    BasicSurface big(220, 200);
    const auto shot = [&](int32_t p) {
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_POS, w(p)), WGLR_OK);
        big.clear();
        EXPECT_EQ(wgl_pg_cnt_paint(c_, big.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK);
        uint32_t sw = 0;
        std::vector<uint32_t> px = big.pixels(&sw);
        EXPECT_EQ(sw, 220u);
        return px;
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        paint_case(k.style, k.r);
        WGL_INSET_T bar = k.bar, fill = k.fill;
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_BAR_INSET, &bar), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_FILL_INSET, &fill), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_RANGE, w(-129), w(-35)), WGLR_OK);
        WGL_PG_LEVELS_T lv{2, {-43, 0, 0, 0}};
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &lv), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVEL_UNIT, w(12)), WGLR_OK);
        const GL_RECT_T a2{k.r.i4_left + bar.i4_left + fill.i4_left, k.r.i4_top + bar.i4_top + fill.i4_top,
                           k.r.i4_right - bar.i4_right - fill.i4_right, k.r.i4_bottom - bar.i4_bottom - fill.i4_bottom};
        const std::vector<uint32_t> before = shot(-129);
        for (const int32_t to : {-36, -44}) {  // level 2 rounded past the edge; level 1 rounded up
            SCOPED_TRACE(to);
            const std::vector<uint32_t> after = shot(to);
            const GL_RECT_T ch = change(-129, to);
            uint32_t stale = 0, spilled = 0;
            for (size_t i = 0; i < after.size(); ++i) {
                const int32_t x = static_cast<int32_t>(i % 220), y = static_cast<int32_t>(i / 220);
                const bool in_a2 = x >= a2.i4_left && x < a2.i4_right && y >= a2.i4_top && y < a2.i4_bottom;
                if (after[i] != before[i] && !in_a2) ++spilled;
                const bool in_ch = x >= ch.i4_left && x < ch.i4_right && y >= ch.i4_top && y < ch.i4_bottom;
                if (after[i] != before[i] && !in_ch) ++stale;
            }
            EXPECT_EQ(spilled, 0u) << "changed pixels outside the fill area " << a2;
            EXPECT_EQ(stale, 0u) << "changed pixels outside the change rectangle " << ch;
        }
    }
}

// The display byte 0x10 paints background and body but no fill.
TEST_F(PgPaint, HideFill) {
    paint_case(0, {0, 0, 100, 20});
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_DISPLAY, w(WGL_PG_DISP_HIDE_FILL | WGL_PG_DISP_HIDE_VALUE)), WGLR_OK);
    paint(50);
    EXPECT_TRUE(rect_eq(surf_.box_of(kLv[0]), {0, 0, 0, 0}));
    EXPECT_TRUE(rect_eq(surf_.box_of(kBody), {0, 0, 100, 20}));
}

// Lengths of a range of INT32 extremes stay in order and inside the bar.
TEST_F(PgPaint, ExtremeRange) {
    paint_case(0, {0, 0, 200, 20});
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_RANGE, w(INT32_MIN), w(INT32_MAX)), WGLR_OK);
    paint(INT32_MAX);
    EXPECT_TRUE(rect_eq(surf_.box_of(kLv[0]), {0, 0, 200, 20}));
    paint(0);
    EXPECT_TRUE(rect_eq(surf_.box_of(kLv[0]), {0, 0, 100, 20})) << surf_.box_of(kLv[0]);
    paint(INT32_MIN);
    EXPECT_TRUE(rect_eq(surf_.box_of(kLv[0]), {0, 0, 0, 0}));
}

// The damage oracle: between the paints of a and b every pixel that
// differs lies in the change rectangle (the value text is hidden). A
// block that starts past its level's end is drawn from that end, below the
// lower length: the band of the blocks style reaches a block and a gap
// further down.
TEST_F(PgPaint, ChangeRectCoversEveryChangedPixel) {
    std::mt19937 rng(49);
    const uint32_t styles[3] = {0, WGL_STL_PG_BOTTOM_UP, WGL_STL_PG_TOP_DOWN};
    const int n = static_cast<int>(model_count(10000));
    const HANDLE_T lv_img = basic_solid_tpl(8, 12, kLv[0]);
    for (int i = 0; i < n; ++i) {
        const uint32_t fills[3] = {0, WGL_STL_PG_BLOCKS, WGL_STL_PG_POINT};
        const uint32_t st = styles[rng() % 3] | fills[rng() % 3];
        // One case in four in image mode, level 1 an 8-wide image.
        const bool b_img = rng() % 4 == 0;
        const int32_t len = 10 + static_cast<int32_t>(rng() % 100);
        const GL_RECT_T r = (st & (WGL_STL_PG_BOTTOM_UP | WGL_STL_PG_TOP_DOWN)) == 0 ? GL_RECT_T{0, 0, len, 12}
                                                                                     : GL_RECT_T{0, 0, 12, len};
        paint_case(st, r);
        if (b_img) {
            ASSERT_EQ(wgl_pg_cnt_inst_destroy(c_), WGLR_OK);
            WGL_CONTENT_CREATE_INFO_T ci{r, &surf_.cvs, st};
            ASSERT_EQ(wgl_pg_cnt_inst_create(&c_, &ci), WGLR_OK);
            ASSERT_EQ(cmd(WGL_CNT_PG_SET_DISPLAY, w(WGL_PG_DISP_HIDE_VALUE)), WGLR_OK);
        }
        const int32_t lo = static_cast<int32_t>(rng() % 200) - 100, hi = lo + 1 + static_cast<int32_t>(rng() % 300);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_RANGE, w(lo), w(hi)), WGLR_OK);
        const int32_t t1 = lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1));
        const int32_t t2 = t1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - t1 + 1));
        WGL_PG_LEVELS_T lv{static_cast<uint8_t>(1 + rng() % 3), {t1, t2, 0, 0}};
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &lv), WGLR_OK);
        if (b_img) {
            WGL_IMG_INFO_T img{};
            img.e_type = WGL_COLOR_SET_STANDARD;
            img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = lv_img;
            ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, w(WGL_IMG_PG_LEVEL_1), &img), WGLR_OK);
        }
        const int32_t dbg_u = static_cast<int32_t>(rng() % 9), dbg_m = static_cast<int32_t>(rng() % 20);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVEL_UNIT, w(dbg_u)), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_MIN_LEN, w(dbg_m)), WGLR_OK);
        ASSERT_EQ(
            cmd(WGL_CNT_PG_SET_BLOCK_SIZE, w(static_cast<int32_t>(rng() % 13)), w(static_cast<int32_t>(rng() % 13))),
            WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_BLOCK_GAP, w(static_cast<int32_t>(rng() % 5))), WGLR_OK);
        const int32_t a = lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1));
        const int32_t b = lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1));
        paint(a);
        uint32_t sw = 0;
        const std::vector<uint32_t> before = surf_.pixels(&sw);
        paint(b);
        const std::vector<uint32_t> after = surf_.pixels(&sw);
        const GL_RECT_T ch = change(a, b);
        ASSERT_EQ(before.size(), after.size());
        for (size_t k = 0; k < after.size(); ++k) {
            if (after[k] == before[k]) continue;
            const int32_t x = static_cast<int32_t>(k % sw), y = static_cast<int32_t>(k / sw);
            ASSERT_TRUE(x >= ch.i4_left && x < ch.i4_right && y >= ch.i4_top && y < ch.i4_bottom)
                << "case " << i << " style " << st << (b_img ? " images" : "") << " " << a << " -> " << b << " pixel "
                << x << "," << y << " outside " << ch << " range " << lo << ".." << hi << " lv "
                << int(lv.ui1_level_num) << ":" << t1 << "," << t2 << " len " << len << " unit " << dbg_u << " m "
                << dbg_m;
        }
    }
    EXPECT_EQ(wgl_pg_cnt_inst_destroy(c_), WGLR_OK);  // painted with the image: it goes first
    c_ = nullptr;
    EXPECT_EQ(x_wgl_img_tpl_destroy(lv_img), WGLR_OK);
    WGL_CONTENT_CREATE_INFO_T ci{{0, 0, 200, 20}, &surf_.cvs, WGL_STL_BK_COLOR};
    ASSERT_EQ(wgl_pg_cnt_inst_create(&c_, &ci), WGLR_OK);  // for the fixture's tear-down
}

constexpr uint32_t kCur = 0xFF00C000u;

// The blocks, point and cursor styles: every block of each level's colour,
// read back as the runs of that colour along the row of the bar's middle.
std::vector<std::pair<int32_t, int32_t>> runs(const BasicSurface &sf, uint32_t argb, int32_t y, int32_t w) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t x = 0; x < w; ++x) {
        if (sf.px(x, y) != argb) continue;
        if (!out.empty() && out.back().second == x)
            out.back().second = x + 1;
        else
            out.emplace_back(x, x + 1);
    }
    return out;
}
using Runs = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(PgPaint, BlockCases) {
    struct Case {
        const char *name;
        int32_t bw, bh, pos;
        WGL_PG_LEVELS_T lv;
        Runs l1, l2;
    } cases[] = {
        {"row", 10, 10, 50, {1, {}}, {{0, 10}, {13, 23}, {26, 36}, {39, 49}}, {}},
        {"cut at the end", 10, 10, 45, {1, {}}, {{0, 10}, {13, 23}, {26, 36}, {39, 45}}, {}},
        {"level change", 10, 10, 60, {2, {23}}, {{0, 10}, {13, 23}}, {{23, 36}, {39, 49}, {52, 60}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        paint_case(WGL_STL_PG_BLOCKS, {0, 0, 100, 20});
        WGL_PG_LEVELS_T lv = c.lv;
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &lv), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_BLOCK_SIZE, w(c.bw), w(c.bh)), WGLR_OK);
        paint(c.pos);
        EXPECT_EQ(runs(surf_, kLv[0], 10, 100), c.l1);
        EXPECT_EQ(runs(surf_, kLv[1], 10, 100), c.l2);
        EXPECT_TRUE(rect_eq(surf_.box_of(kLv[0]), {0, 5, c.l1.back().second, 15}));
    }
}

// A block length of 0 (automatic size with the minimum length filling the
// bar) and a gap of 0 would never advance: nothing is drawn.
TEST_F(PgPaint, ZeroBlockLengthDrawsNothing) {
    paint_case(WGL_STL_PG_BLOCKS, {0, 0, 100, 20});
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_MIN_LEN, w(100)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_BLOCK_GAP, w(0)), WGLR_OK);
    paint(50);
    EXPECT_TRUE(rect_eq(surf_.box_of(kLv[0]), {0, 0, 0, 0}));
}

TEST_F(PgPaint, Point) {
    paint_case(WGL_STL_PG_POINT, {0, 0, 110, 20});
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_BLOCK_SIZE, w(10), w(10)), WGLR_OK);
    paint(100);
    EXPECT_TRUE(rect_eq(surf_.box_of(kLv[0]), {100, 5, 110, 15})) << surf_.box_of(kLv[0]);
    paint_case(WGL_STL_PG_POINT | WGL_STL_PG_BOTTOM_UP, {0, 0, 20, 110});
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_BLOCK_SIZE, w(10), w(10)), WGLR_OK);
    paint(0);
    EXPECT_TRUE(rect_eq(surf_.box_of(kLv[0]), {5, 100, 15, 110})) << surf_.box_of(kLv[0]);
}

TEST_F(PgPaint, CursorCases) {
    struct Case {
        const char *name;
        uint32_t style;
        int32_t cw, ch, pos;
        GL_RECT_T cursor, track;
    } cases[] = {
        {"slider", 0, 10, 10, 50, {45, 5, 55, 15}, {0, 0, 45, 20}},
        // The automatic size is the whole area: no travel.
        {"automatic size", 0, 0, 0, 50, {0, 0, 100, 20}, {0, 0, 0, 0}},
        // Longer than its area: no travel (an unsigned difference would
        // throw it far off).
        {"too long", 0, 120, 10, 50, {0, 5, 120, 15}, {0, 0, 0, 0}},
        // Taller than the bar: fitted across for the paint.
        {"too tall", 0, 10, 40, 50, {45, 0, 55, 20}, {0, 0, 45, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        paint_case(WGL_STL_PG_CURSOR | c.style, {0, 0, 100, 20});
        colour(WGL_CLR_PG_CURSOR, kCur);
        int32_t sz[2] = {c.cw, c.ch};
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_CURSOR_SIZE, sz), WGLR_OK);
        paint(c.pos);
        EXPECT_TRUE(rect_eq(surf_.box_of(kCur), c.cursor)) << surf_.box_of(kCur);
        EXPECT_TRUE(rect_eq(surf_.box_of(kLv[0]), c.track)) << surf_.box_of(kLv[0]);
        int32_t got[2] = {0, 0};
        ASSERT_EQ(cmd(WGL_CNT_PG_GET_CURSOR_SIZE, got), WGLR_OK);
        EXPECT_EQ(got[0], c.cw);
        EXPECT_EQ(got[1], c.ch);  // the record keeps what was set
    }
}

// ---- The fill's geometry against the draw log ----------------------------------

// A bar as the tests set it up: content size, insets, lengths, blocks,
// levels, range and position.
struct Bar {
    uint32_t dir = 0, fill = 0;  // WGL_STL_PG_* bits
    int32_t cw = 0, ch = 0;
    WGL_INSET_T bar{}, fillin{};
    int32_t min_len = 0, unit = 0, bw = 0, bh = 0, gap = 0;
    WGL_PG_LEVELS_T lv{1, {}};
    int32_t lo = 0, hi = 100, pos = 0;
    int32_t cur_w = 0, cur_h = 0;
};

struct Fill {
    uint32_t argb;
    GL_RECT_T r;
};
bool operator==(const Fill &a, const Fill &b) { return a.argb == b.argb && rect_eq(a.r, b.r); }
std::ostream &operator<<(std::ostream &os, const Fill &f) { return os << std::hex << f.argb << std::dec << " " << f.r; }

// What a paint must fill, worked out from the bar's rules in distances from
// the origin along the axis, then turned into rectangles: the level bar
// (units rounding half up, a raw end behind the start kept there, the far
// edge at the maximum), blocks (cut at level ends, overhang carried),
// point, and cursor with its track (sizes as drawn, fitted across).
std::vector<Fill> model_fills(const Bar &b) {
    std::vector<Fill> out;
    const bool vert = b.dir != 0, up = b.dir == WGL_STL_PG_BOTTOM_UP;
    const int64_t L1 = b.bar.i4_left, T1 = b.bar.i4_top, R1 = b.cw - b.bar.i4_right, B1 = b.ch - b.bar.i4_bottom;
    const int64_t L2 = L1 + b.fillin.i4_left, T2 = T1 + b.fillin.i4_top, R2 = R1 - b.fillin.i4_right,
                  B2 = B1 - b.fillin.i4_bottom;
    const int64_t W = R2 - L2, H = B2 - T2, D = vert ? H : W, X = vert ? W : H;
    const int64_t m = std::min<int64_t>(b.min_len, D), V = D - m, span = int64_t{b.hi} - b.lo;
    auto len = [&](int64_t v) { return m + (v - b.lo) * V / span; };
    auto bound = [&](int k) { return k < b.lv.ui1_level_num ? int64_t{b.lv.ai4_threshold[k - 1]} : int64_t{b.hi}; };
    // d0..d1 along the axis from the origin, x0..x1 across from A2's edge.
    auto rect = [&](int64_t d0, int64_t d1, int64_t x0, int64_t x1) {
        auto i = [](int64_t v) { return static_cast<int32_t>(v); };
        if (!vert) return GL_RECT_T{i(L2 + d0), i(T2 + x0), i(L2 + d1), i(T2 + x1)};
        if (up) return GL_RECT_T{i(L2 + x0), i(B2 - d1), i(L2 + x1), i(B2 - d0)};
        return GL_RECT_T{i(L2 + x0), i(T2 + d0), i(L2 + x1), i(T2 + d1)};
    };
    auto add = [&](int k, GL_RECT_T r) {
        if (r.i4_right > r.i4_left && r.i4_bottom > r.i4_top) out.push_back({kLv[k - 1], r});
    };
    const int n = b.lv.ui1_level_num;
    if (b.fill == 0) {
        int64_t start = 0;
        for (int k = 1; k <= n; ++k) {
            const bool holds = b.pos <= bound(k);
            int64_t end = len(holds ? b.pos : bound(k));
            if (b.unit != 0) {
                if (holds && b.pos == b.hi)
                    end = D;
                else if (end < start)
                    end = start;
                else
                    end = start + b.unit * ((end - start) / b.unit + ((end - start) % b.unit * 2 >= b.unit ? 1 : 0));
            }
            add(k, rect(std::clamp<int64_t>(start, 0, D), std::clamp<int64_t>(end, 0, D), 0, X));
            if (holds) break;
            start = end;
        }
    } else if (b.fill == WGL_STL_PG_BLOCKS) {
        const int64_t bw = b.bw != 0 ? b.bw : (vert ? W : V), bh = b.bh != 0 ? b.bh : (vert ? V : H);
        const int64_t blen = vert ? bh : bw, bx = std::min(vert ? bw : bh, X), x0 = bx < X ? (X - bx) / 2 : 0;
        const int64_t e = len(b.pos);
        int64_t start = 0, next = blen;
        int k = 1, changes = 0;
        while (blen >= 1 && start < e && changes < 5 && k <= n) {
            const int64_t lend = len(std::min<int64_t>(b.pos, bound(k)));
            if (start + next > lend) {
                add(k, rect(start, std::max(start, lend), x0, x0 + bx));
                next = start + next - lend;
                start = lend;
                ++k;
                ++changes;
            } else {
                add(k, rect(start, start + next, x0, x0 + bx));
                start += next + b.gap;
                next = blen;
            }
        }
    } else if (b.fill == WGL_STL_PG_POINT) {
        const int64_t bw = std::min<int64_t>(b.bw != 0 ? b.bw : W, W), bh = std::min<int64_t>(b.bh != 0 ? b.bh : H, H);
        const int64_t bl = vert ? bh : bw, bx = vert ? bw : bh;
        int k = 1;
        while (k < n && b.pos > bound(k)) ++k;
        const int64_t d = (b.pos - b.lo) * (D - bl) / span;
        add(k, rect(d, d + bl, (X - bx) >> 1, ((X - bx) >> 1) + bx));
    } else {
        // The cursor area is the content less the fill inset only.
        const int64_t L3 = b.fillin.i4_left, T3 = b.fillin.i4_top, R3 = b.cw - b.fillin.i4_right,
                      B3 = b.ch - b.fillin.i4_bottom;
        const int64_t aw = R3 - L3, ah = B3 - T3;
        int64_t cw = b.cur_w != 0 ? b.cur_w : W, chh = b.cur_h != 0 ? b.cur_h : H;
        if (vert)
            cw = std::min(cw, aw);
        else
            chh = std::min(chh, ah);
        const int64_t travel = std::max<int64_t>((vert ? ah - chh : aw - cw), 0);
        const int64_t rel = up ? int64_t{b.hi} - b.pos : int64_t{b.pos} - b.lo;
        const auto off = static_cast<int64_t>(static_cast<double>(rel) * (static_cast<double>(travel) / span));
        auto i = [](int64_t v) { return static_cast<int32_t>(v); };
        GL_RECT_T track{i(L3), i(T3), i(R3), i(B3)}, cur{};
        if (!vert) {
            track.i4_right = i(L3 + off);
            cur = {i(L3 + off), i(T3 + (ah - chh) / 2), i(L3 + off + cw), i(T3 + (ah - chh) / 2 + chh)};
        } else {
            (up ? track.i4_top : track.i4_bottom) = i(T3 + off);
            cur = {i(L3 + (aw - cw) / 2), i(T3 + off), i(L3 + (aw - cw) / 2 + cw), i(T3 + off + chh)};
        }
        add(1, track);
        if (cur.i4_right > cur.i4_left && cur.i4_bottom > cur.i4_top) out.push_back({kCur, cur});
    }
    return out;
}

class PgGeometry : public PgPaint {
protected:
    // The fills of one paint in the level and cursor colours, in order.
    std::vector<Fill> painted(const Bar &b) {
        paint_case(b.dir | b.fill, {0, 0, b.cw, b.ch});
        colour(WGL_CLR_PG_CURSOR, kCur);
        colour(WGL_CLR_PG_FRAME, 0xFF000030u);
        WGL_INSET_T bar = b.bar, fi = b.fillin;
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_BAR_INSET, &bar), WGLR_OK);
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_FILL_INSET, &fi), WGLR_OK);
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_RANGE, w(b.lo), w(b.hi)), WGLR_OK);
        WGL_PG_LEVELS_T lv = b.lv;
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &lv), WGLR_OK);
        // A new range or level count clears the colours of the levels it drops.
        for (int i = 0; i < 3; ++i) colour(static_cast<uint8_t>(WGL_CLR_PG_LEVEL_1 + i), kLv[i]);
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_MIN_LEN, w(b.min_len)), WGLR_OK);
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_LEVEL_UNIT, w(b.unit)), WGLR_OK);
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_BLOCK_SIZE, w(b.bw), w(b.bh)), WGLR_OK);
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_BLOCK_GAP, w(b.gap)), WGLR_OK);
        int32_t sz[2] = {b.cur_w, b.cur_h};
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_CURSOR_SIZE, sz), WGLR_OK);
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_POS, w(b.pos)), WGLR_OK);
        const std::vector<WGL_TEST_DRAW_T> d = basic_draws(surf_.surf, [&] {
            EXPECT_EQ(wgl_pg_cnt_paint(c_, surf_.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK);
        });
        std::vector<Fill> out;
        for (const WGL_TEST_DRAW_T &e : d) {
            const bool ours =
                e.ui4_color == kCur || e.ui4_color == kLv[0] || e.ui4_color == kLv[1] || e.ui4_color == kLv[2];
            if (e.ui2_kind == WGL_TEST_DRAW_RECT && ours) out.push_back({e.ui4_color, e.t_rect});
        }
        return out;
    }
};

// The Part's cases of each style, then random bars over every style and
// direction, insets, minimum lengths, units 0-8, block sizes and gaps 0
// included: the draw log equals the model.
TEST_F(PgGeometry, DrawLogEqualsTheModel) {
    std::vector<Bar> bars;
    auto bar = [](uint32_t dir, uint32_t fill, int32_t cw, int32_t ch) {
        Bar b;
        b.dir = dir;
        b.fill = fill;
        b.cw = cw;
        b.ch = ch;
        return b;
    };
    {
        Bar b = bar(0, 0, 200, 20);  // half, then with a minimum length of 20
        b.pos = 50;
        bars.push_back(b);
        b.min_len = 20;
        bars.push_back(b);
        b = bar(0, 0, 100, 20);  // three levels at 80, unit 8 at 33 and at the end
        b.lv = {3, {30, 70}};
        b.pos = 80;
        bars.push_back(b);
        b = bar(0, 0, 100, 20);
        b.unit = 8;
        b.pos = 33;
        bars.push_back(b);
        b.pos = 100;
        bars.push_back(b);
        b = bar(WGL_STL_PG_BOTTOM_UP, 0, 20, 100);
        b.pos = 25;
        bars.push_back(b);
        b = bar(0, WGL_STL_PG_POINT, 110, 20);  // point at the end
        b.bw = b.bh = 10;
        b.pos = 100;
        bars.push_back(b);
        b = bar(0, WGL_STL_PG_BLOCKS, 100, 20);  // blocks, cut, level change
        b.bw = b.bh = 10;
        b.gap = 3;
        b.pos = 50;
        bars.push_back(b);
        b.pos = 45;
        bars.push_back(b);
        b.lv = {2, {23}};
        b.pos = 60;
        bars.push_back(b);
        b = bar(0, WGL_STL_PG_CURSOR, 100, 20);  // slider
        b.cur_w = b.cur_h = 10;
        b.pos = 50;
        bars.push_back(b);
    }
    std::mt19937 rng(4122);
    auto r = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    const int n = static_cast<int>(model_count(10000));
    const uint32_t dirs[3] = {0, WGL_STL_PG_BOTTOM_UP, WGL_STL_PG_TOP_DOWN};
    const uint32_t fills[4] = {0, WGL_STL_PG_BLOCKS, WGL_STL_PG_POINT, WGL_STL_PG_CURSOR};
    for (int i = 0; i < n; ++i) {
        Bar b;
        b.dir = dirs[r(3)];
        b.fill = fills[r(4)];
        const int32_t along = 20 + r(180), across = 16 + r(24);
        b.cw = b.dir == 0 ? along : across;
        b.ch = b.dir == 0 ? across : along;
        // Insets that leave the areas at least a pixel, two ways in four none.
        if (r(2) == 0) b.bar = {r(4), r(4), r(3), r(3)};
        if (r(2) == 0) b.fillin = {r(3), r(3), r(3), r(3)};
        b.min_len = r(4) == 0 ? r(60) : 0;
        b.unit = r(2) == 0 ? r(9) : 0;
        b.bw = r(3) == 0 ? 0 : r(30);
        b.bh = r(3) == 0 ? 0 : r(30);
        b.gap = r(5);
        b.lo = r(200) - 100;
        b.hi = b.lo + 1 + r(400);
        const int32_t t1 = b.lo + r(b.hi - b.lo + 1), t2 = t1 + r(b.hi - t1 + 1);
        b.lv = {static_cast<uint8_t>(1 + r(3)), {t1, t2, 0, 0}};
        b.pos = b.lo + r(b.hi - b.lo + 1);
        b.cur_w = r(3) == 0 ? 0 : r(60);
        b.cur_h = r(3) == 0 ? 0 : r(60);
        bars.push_back(b);
    }
    for (size_t i = 0; i < bars.size(); ++i) {
        const Bar &b = bars[i];
        ASSERT_EQ(painted(b), model_fills(b))
            << "bar " << i << " dir " << b.dir << " fill " << b.fill << " " << b.cw << "x" << b.ch << " range " << b.lo
            << ".." << b.hi << " pos " << b.pos << " levels " << int{b.lv.ui1_level_num} << ":" << b.lv.ai4_threshold[0]
            << "," << b.lv.ai4_threshold[1] << " min " << b.min_len << " unit " << b.unit << " block " << b.bw << "x"
            << b.bh << " gap " << b.gap << " cursor " << b.cur_w << "x" << b.cur_h << " insets " << b.bar.i4_left << ","
            << b.bar.i4_right << "," << b.bar.i4_top << "," << b.bar.i4_bottom << " / " << b.fillin.i4_left << ","
            << b.fillin.i4_right << "," << b.fillin.i4_top << "," << b.fillin.i4_bottom;
    }
}

// The reference host's sheets, painted by the host's own source: every
// style in three directions with levels and texts, a row in image mode, and
// the ticker's frames.
TEST(PgSheets, HostSheetsEqualTheGoldens) {
    BasicSurface bars(DEMO_PG_SHEET_W, DEMO_PG_SHEET_H);
    ASSERT_EQ(demo_pg_sheet_paint(bars.surf), WGLR_OK);
    EXPECT_EQ(
        x_wgl_test_golden(bars.surf, (std::string(TVMW_GOLDEN_DIR) + "/wgl-progress.png").c_str(), "wgl-progress"), 0);
    BasicSurface ticker(DEMO_TICKER_FRAME_W, DEMO_TICKER_FRAME_H * DEMO_TICKER_FRAMES);
    ASSERT_EQ(demo_ticker_sheet_paint(ticker.surf), WGLR_OK);
    EXPECT_EQ(x_wgl_test_golden(ticker.surf, (std::string(TVMW_GOLDEN_DIR) + "/wgl-ticker-frames.png").c_str(),
                                "wgl-ticker-frames"),
              0);
}

// The reference host's key script over a focused bar (demo/pg_picture.c):
// each press injected through the input manager on the test's still clock,
// so that every press falls in the acceleration window of the one before,
// waited for until the app has dispatched its release; the bar's area
// against the host's pictures wgl-progress-key-NN.png.
class PgKeys : public BasicWidgetTest {
protected:
    // The key pressed (0) or released (1); back once the app has
    // dispatched it and what that set off has been painted.
    void key(uint32_t ui4_key, uint8_t how) {
        const uint32_t msg = how == 0 ? WGL_MSG_KEY_DOWN : WGL_MSG_KEY_UP;
        x_wgl_test_app_events_clear(0);
        ASSERT_EQ(x_wgl_test_key(ui4_key, how), 0);
        bool b_seen = false;
        for (uint32_t n = 1; !b_seen && n <= 64; ++n) {
            ASSERT_EQ(x_wgl_test_app_wait(0, n, 10000), 0) << "event " << n;
            std::vector<WGL_TEST_EVENT_T> ev(n);
            ev.resize(std::min<uint32_t>(x_wgl_test_app_events(0, ev.data(), n), n));
            for (const WGL_TEST_EVENT_T &e : ev) b_seen = b_seen || (e.ui4_msg == msg && e.z_param1 == ui4_key);
        }
        ASSERT_TRUE(b_seen);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    int32_t frame(uint32_t ui4_frame) {
        return script_frame([&](HANDLE_T *ph) { return demo_pg_keys_snap(canvas_, ph); }, "wgl-progress-key",
                            ui4_frame);
    }
};

TEST_F(PgKeys, ScriptFramesEqualTheHostsGoldens) {
    ASSERT_EQ(x_wgl_set_active_app(x_wgl_test_app_thread(0)), WGLR_OK);
    HANDLE_T bar = NULL_HANDLE;
    int32_t r = -99;
    on_app([&] { r = demo_pg_keys_setup(canvas_, &bar); });
    ASSERT_EQ(r, WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(frame(0), 0) << "before the first key";
    // The first press comes after a pause longer than the window (40 ticks)
    // as it does on the host's running clock; the test's clock then stands.
    x_wgl_test_ticks(41);
    const int32_t want[] = {1, 2, 3, 6, 9, 12, 18};
    ASSERT_EQ(g_ui4_demo_pg_key_count, sizeof want / sizeof want[0]);
    for (uint32_t i = 0; i < g_ui4_demo_pg_key_count; ++i) {
        ASSERT_NO_FATAL_FAILURE(key(g_aui4_demo_pg_keys[i], 0));
        int32_t p = -1;
        on_app([&] { EXPECT_EQ(x_wgl_do_cmd(bar, WGL_CMD_PG_GET_POS, &p, nullptr), WGLR_OK); });
        EXPECT_EQ(p, want[i]) << "after key " << i + 1;
        EXPECT_EQ(frame(i + 1), 0) << "after key " << i + 1;
    }
    ASSERT_NO_FATAL_FAILURE(key(g_aui4_demo_pg_keys[0], 1));  // let go: the next press starts at 1 again
    on_app([&] { EXPECT_EQ(x_wgl_destroy_app_widget(), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
}

// Image mode (a style without the colour bit): the point and the cursor
// take the level's image at its own size and draw nothing without it;
// blocks take each level's image size; the cursor paints level 1's image
// over the track and the cursor image over the cursor.
class PgImages : public PgPaint {
protected:
    void TearDown() override {
        PgPaint::TearDown();
        for (HANDLE_T h : tpls_) EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
    }
    void make_img(uint32_t style, GL_RECT_T r) {
        ASSERT_EQ(wgl_pg_cnt_inst_destroy(c_), WGLR_OK);
        WGL_CONTENT_CREATE_INFO_T ci{r, &surf_.cvs, style};
        ASSERT_EQ(wgl_pg_cnt_inst_create(&c_, &ci), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_DISPLAY, w(WGL_PG_DISP_HIDE_VALUE)), WGLR_OK);
    }
    HANDLE_T image(uint8_t target, uint32_t iw, uint32_t ih, uint32_t argb) {
        const HANDLE_T h = basic_solid_tpl(iw, ih, argb);
        tpls_.push_back(h);
        WGL_IMG_INFO_T info{};
        info.e_type = WGL_COLOR_SET_STANDARD;
        info.ah_img[0] = info.ah_img[1] = info.ah_img[2] = h;
        EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, x_wgl_test_word(target), &info), WGLR_OK);
        return h;
    }
    // The template paints of one paint: image and target.
    std::vector<std::pair<HANDLE_T, GL_RECT_T>> painted(int32_t pos) {
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_POS, w(pos)), WGLR_OK);
        std::vector<std::pair<HANDLE_T, GL_RECT_T>> out;
        for (const WGL_TEST_DRAW_T &e : basic_kinds(
                 basic_draws(
                     surf_.surf,
                     [&] { EXPECT_EQ(wgl_pg_cnt_paint(c_, surf_.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK); }),
                 {WGL_TEST_DRAW_TEMPLATE}))
            out.emplace_back(e.h_source, e.t_rect);
        return out;
    }
    std::vector<HANDLE_T> tpls_;
};

MATCHER_P2(Paints, h, r, "") { return arg.first == h && rect_eq(arg.second, r); }

TEST_F(PgImages, PointAtTheImagesSize) {
    make_img(WGL_STL_PG_POINT, {0, 0, 100, 20});
    WGL_PG_LEVELS_T lv{2, {50}};
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &lv), WGLR_OK);
    const HANDLE_T l1 = image(WGL_IMG_PG_LEVEL_1, 12, 6, 0xFF0000A1u);
    // 50 x (100 - 12) / 100 = 44 along, (20 - 6) >> 1 = 7 across.
    auto p = painted(50);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_THAT(p[0], Paints(l1, GL_RECT_T{44, 7, 56, 13}));
    // Level 2 has no image: nothing.
    EXPECT_TRUE(painted(80).empty());
    // Set block sizes win over the image's.
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_BLOCK_SIZE, w(20), w(10)), WGLR_OK);
    p = painted(50);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_THAT(p[0], Paints(l1, GL_RECT_T{40, 5, 60, 15}));
}

// A level bar in image mode hands the painter option word 5 for a
// bottom-up bar and 1 otherwise, over each level's rectangle.
TEST_F(PgImages, LevelBarOptionWord) {
    for (const uint32_t dir : {0u, WGL_STL_PG_TOP_DOWN, WGL_STL_PG_BOTTOM_UP}) {
        SCOPED_TRACE(dir);
        make_img(dir, dir == 0 ? GL_RECT_T{0, 0, 100, 20} : GL_RECT_T{0, 0, 20, 100});
        const HANDLE_T l1 = image(WGL_IMG_PG_LEVEL_1, 20, 20, 0xFF0000A1u);
        EXPECT_EQ(cmd(WGL_CNT_PG_SET_POS, w(25)), WGLR_OK);
        const std::vector<WGL_TEST_DRAW_T> d = basic_kinds(
            basic_draws(
                surf_.surf,
                [&] { EXPECT_EQ(wgl_pg_cnt_paint(c_, surf_.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK); }),
            {WGL_TEST_DRAW_TEMPLATE});
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].h_source, l1);
        EXPECT_EQ(d[0].ui4_arg >> 8, dir == WGL_STL_PG_BOTTOM_UP ? 5u : 1u);
        const GL_RECT_T want = dir == 0                     ? GL_RECT_T{0, 0, 25, 20}
                               : dir == WGL_STL_PG_TOP_DOWN ? GL_RECT_T{0, 0, 20, 25}
                                                            : GL_RECT_T{0, 75, 20, 100};
        EXPECT_TRUE(rect_eq(d[0].t_rect, want)) << d[0].t_rect;
    }
}

// The change rectangle covers the blocks of both values at their own
// levels' image sizes: 10 wide at 40 (36..46) and 30 wide at 60 (42..72).
TEST_F(PgImages, PointChangeRectCoversBothImageSizes) {
    make_img(WGL_STL_PG_POINT, {0, 0, 100, 20});
    WGL_PG_LEVELS_T lv{2, {50}};
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &lv), WGLR_OK);
    image(WGL_IMG_PG_LEVEL_1, 10, 8, 0xFF0000A1u);
    image(WGL_IMG_PG_LEVEL_2, 30, 12, 0xFF0000A2u);
    EXPECT_TRUE(rect_eq(change(40, 60), {36, 0, 72, 20})) << change(40, 60);
    EXPECT_TRUE(rect_eq(change(60, 40), {36, 0, 72, 20}));
}

TEST_F(PgImages, BlocksTakeEachLevelsImageSize) {
    make_img(WGL_STL_PG_BLOCKS, {0, 0, 100, 20});
    WGL_PG_LEVELS_T lv{2, {50}};
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &lv), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_BLOCK_GAP, w(2)), WGLR_OK);
    const HANDLE_T l1 = image(WGL_IMG_PG_LEVEL_1, 10, 8, 0xFF0000A1u);
    const HANDLE_T l2 = image(WGL_IMG_PG_LEVEL_2, 6, 12, 0xFF0000A2u);
    // Level 1 in blocks of 10 (8 high, centred at 6), cut at 50; its
    // overhang of 8 opens level 2, then blocks of 6 (12 high at 4) up to 80.
    const std::vector<std::pair<HANDLE_T, GL_RECT_T>> want = {
        {l1, {0, 6, 10, 14}},  {l1, {12, 6, 22, 14}}, {l1, {24, 6, 34, 14}},
        {l1, {36, 6, 46, 14}}, {l1, {48, 6, 50, 14}}, {l2, {50, 4, 58, 16}},
        {l2, {60, 4, 66, 16}}, {l2, {68, 4, 74, 16}}, {l2, {76, 4, 80, 16}}};
    const auto got = painted(80);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_THAT(got[i], Paints(want[i].first, want[i].second)) << i;
}

TEST_F(PgImages, CursorTrackAndCursorImages) {
    make_img(WGL_STL_PG_CURSOR, {0, 0, 100, 20});
    const HANDLE_T l1 = image(WGL_IMG_PG_LEVEL_1, 10, 10, 0xFF0000A1u);
    const HANDLE_T cur = image(WGL_IMG_PG_CURSOR, 6, 14, 0xFF00C000u);
    // The automatic cursor size is level 1's image: travel 90, 45 at 50.
    auto p = painted(50);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_THAT(p[0], Paints(l1, GL_RECT_T{0, 0, 45, 20}));
    EXPECT_THAT(p[1], Paints(cur, GL_RECT_T{45, 5, 55, 15}));
    // The level holding the position has no image: nothing at all.
    WGL_PG_LEVELS_T lv{2, {50}};
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &lv), WGLR_OK);
    EXPECT_TRUE(painted(80).empty());
}

}  // namespace

namespace {

using namespace tvmw::test;

// The texts: where each is drawn and how many characters, against the text
// glibc's snprintf formats, measured with the same font.
class PgText : public PgPaint {
protected:
    void SetUp() override {
        PgPaint::SetUp();
        WGL_FONT_INFO_T fi{};
        ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
        ASSERT_EQ(wgl_font_create(&fi, &font_), WGLR_OK);
        ASSERT_EQ(x_fe_get_height(font_, &h_), 0);
        ASSERT_EQ(x_wgl_test_draws_start(), WGLR_OK);
    }
    void TearDown() override {
        x_wgl_test_draws_stop();
        EXPECT_EQ(wgl_font_free(font_), WGLR_OK);
        PgPaint::TearDown();
    }
    int32_t width(const std::string &s) {
        std::vector<UTF16_T> u(s.begin(), s.end());
        u.push_back(0);
        int32_t wd = 0, ht = 0;
        EXPECT_EQ(x_fe_get_string_size(font_, u.data(), -1, &wd, &ht), 0);
        return wd;
    }
    // The strings drawn by the last paint, in order.
    std::vector<WGL_TEST_DRAW_T> strings() {
        std::vector<WGL_TEST_DRAW_T> d(WGL_TEST_DRAW_MAX), out;
        d.resize(x_wgl_test_draws_get(d.data(), WGL_TEST_DRAW_MAX));
        for (const auto &e : d) {
            if (e.ui2_kind == WGL_TEST_DRAW_STRING || e.ui2_kind == WGL_TEST_DRAW_STRING_SEG) out.push_back(e);
        }
        return out;
    }
    void paint_texts(int32_t p) {
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_POS, w(p)), WGLR_OK);
        x_wgl_test_draws_clear();
        ASSERT_EQ(wgl_pg_cnt_paint(c_, surf_.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK);
    }
    HANDLE_T font_ = NULL_HANDLE;
    int16_t h_ = 0;
};

TEST_F(PgText, PercentAndPlainEqualSnprintf) {
    std::mt19937 rng(4124);
    const int n = static_cast<int>(loop_count(200));
    for (int i = 0; i < n; ++i) {
        int32_t lo = static_cast<int32_t>(rng()), hi = static_cast<int32_t>(rng());
        if (i % 4 == 0) lo = INT32_MIN;
        if (i % 3 == 0) hi = INT32_MAX;
        if (lo > hi) std::swap(lo, hi);
        if (lo == hi) continue;
        const bool pct = (i & 1) != 0;
        paint_case(0, {0, 0, 200, 40});
        colour(2, 0xFFFFFFFFu);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_RANGE, w(lo), w(hi)), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_DISPLAY, w(pct ? WGL_PG_DISP_PERCENT : 0)), WGLR_OK);
        const int64_t span = static_cast<int64_t>(hi) - lo;
        const int32_t p = i % 5 == 0 ? hi : static_cast<int32_t>(lo + static_cast<int64_t>(rng() % span));
        char buf[32];
        if (pct)
            snprintf(buf, sizeof buf, "%d%%", static_cast<int>((static_cast<int64_t>(p) - lo) * 100 / span));
        else
            snprintf(buf, sizeof buf, "%d", p);
        paint_texts(p);
        const auto s = strings();
        ASSERT_EQ(s.size(), 1u) << buf;
        EXPECT_EQ(s[0].ui4_count, strlen(buf)) << buf;
        EXPECT_EQ(s[0].t_rect.i4_left, (200 - width(buf)) >> 1) << buf;
        EXPECT_EQ(s[0].t_rect.i4_top, (40 - h_) >> 1) << buf;
    }
}

// A text's background is the transparent colour, which means none: the bar
// under the value text keeps its fill between the glyphs (a box of the
// transparent colour cut a hole through the bar).
TEST_F(PgText, NoHoleUnderTheTexts) {
    paint_case(0, {0, 0, 200, 20});
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_DISPLAY, w(WGL_PG_DISP_SHOW_MIN | WGL_PG_DISP_SHOW_MAX)), WGLR_OK);
    WGL_INSET_T in{40, 40, 0, 0};
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_BAR_INSET, &in), WGLR_OK);
    colour(2, 0xFFF0F0F0u);
    paint(50);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 200; ++x) ASSERT_EQ(surf_.px(x, y) >> 24, 0xFFu) << x << "," << y;
}

TEST_F(PgText, Placements) {
    paint_case(0, {0, 0, 200, 60});
    colour(2, 0xFFFFFFFFu);
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_DISPLAY, w(WGL_PG_DISP_PERCENT)), WGLR_OK);
    const int32_t tw = width("50%");
    struct Case {
        uint8_t align;
        int32_t x, y;
    } cases[] = {{0x22, 10 + ((100 - tw) >> 1), 10 + ((30 - h_) >> 1)}, {0x11, 10, 10}, {0x44, 110 - tw, 40 - h_}};
    for (const Case &c : cases) {
        WGL_PG_TEXT_PLACE_T pl{{10, 10, 110, 40}, c.align};
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_TEXT_PLACE, w(2), &pl), WGLR_OK);
        paint_texts(50);
        const auto s = strings();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].t_rect.i4_left, c.x) << std::hex << int(c.align);
        EXPECT_EQ(s[0].t_rect.i4_top, c.y) << std::hex << int(c.align);
    }
}

// Without placements the minimum and maximum texts are centred in the bands
// the bar inset leaves at the origin and the far side.
TEST_F(PgText, DefaultBands) {
    paint_case(0, {0, 0, 200, 40});
    colour(2, 0xFFFFFFFFu);
    WGL_INSET_T in{40, 40, 0, 0};  // left, right, top, bottom
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_BAR_INSET, &in), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_DISPLAY, w(WGL_PG_DISP_HIDE_VALUE | WGL_PG_DISP_SHOW_MIN | WGL_PG_DISP_SHOW_MAX)),
              WGLR_OK);
    paint_texts(50);
    const auto s = strings();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].t_rect.i4_left, (40 - width("0")) >> 1);
    EXPECT_EQ(s[1].t_rect.i4_left, 160 + ((40 - width("100")) >> 1));
    // A transparent text colour draws nothing and answers 0.
    WGL_COLOR_INFO_T ci{};
    ci.ui4_kind = 1;
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_COLOR, w(2), &ci), WGLR_OK);
    paint_texts(60);
    EXPECT_TRUE(strings().empty());
}

}  // namespace

namespace {

using namespace tvmw::test;

TEST_F(PgContent, Fonts) {
    WGL_FONT_INFO_T sys{}, got{};
    ASSERT_EQ(x_wgl_get_system_font(&sys), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_FONT, &got), WGLR_OK);  // the system font when none is set
    EXPECT_EQ(memcmp(&got, &sys, sizeof got), 0);
    WGL_FONT_INFO_EX_T fx{};
    fx.e_type = 1;
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_FONT_EX, &fx), WGLR_INV_ARG);
    fx = WGL_FONT_INFO_EX_T{0, sys, sys};
    fx.t_focused.e_font_size = 3;
    fx.t_focused.ui1_custom_size = 30;
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_FONT_EX, &fx), WGLR_OK);
    WGL_FONT_INFO_EX_T back{};
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_FONT_EX, &back), WGLR_OK);
    EXPECT_EQ(back.t_focused.ui1_custom_size, 30);
    EXPECT_EQ(memcmp(&back.t_unfocused, &sys, sizeof sys), 0);
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_FONT, nullptr), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_TEXT_DIR, w(1)), WGLR_INV_CMD);
}

}  // namespace

namespace {

using namespace tvmw::test;

// A position change queues the repaint of the change rectangle alone, for
// "wm_thread" to paint later.
TEST_F(PgWidget, QueuedRepaintOfTheChange) {
    on_app([&] {
        ASSERT_EQ(x_wgl_show(parent_, 1), WGLR_OK);
        ASSERT_EQ(x_wgl_show(pg_, 1), WGLR_OK);
        ASSERT_EQ(x_wgl_do_cmd(pg_, WGL_CNT_PG_SET_DISPLAY, w(WGL_PG_DISP_HIDE_VALUE), nullptr), WGLR_OK);
    });
    ASSERT_EQ(cmd(WGL_CMD_PG_SET_POS, w(40), w(0)), WGLR_OK);
    ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    ASSERT_EQ(x_wgl_test_draws_start(), WGLR_OK);
    ASSERT_EQ(x_wgl_test_wm_pause(), 0);
    ASSERT_EQ(cmd(WGL_CMD_PG_SET_POS, w(60), w(1)), WGLR_OK);
    std::vector<WGL_TEST_DRAW_T> d(WGL_TEST_DRAW_MAX);
    d.resize(x_wgl_test_draws_get(d.data(), WGL_TEST_DRAW_MAX));
    EXPECT_TRUE(d.empty()) << "painted before wm_thread ran";
    ASSERT_EQ(x_wgl_test_wm_resume(), 0);
    ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    d.resize(WGL_TEST_DRAW_MAX);
    d.resize(x_wgl_test_draws_get(d.data(), WGL_TEST_DRAW_MAX));
    x_wgl_test_draws_stop();
    bool b_seen = false;
    for (const auto &e : d) {
        if (e.ui2_kind != WGL_TEST_DRAW_WIDGET || e.h_source != pg_) continue;
        b_seen = true;
        // 40..60 of a 200-wide bar at (10, 10) on the canvas.
        EXPECT_TRUE(rect_eq(e.t_clip, {90, 10, 130, 40})) << e.t_clip;
    }
    EXPECT_TRUE(b_seen);
}

}  // namespace

namespace {

using namespace tvmw::test;

// The value rectangle covers the value text last drawn too: painted focused
// in a larger font, it is wider than both ends' texts in the normal one.
TEST_F(PgText, ValueRectCoversTheLastValueText) {
    paint_case(0, {0, 0, 200, 60});
    colour(2, 0xFFFFFFFFu);
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_DISPLAY, w(WGL_PG_DISP_PERCENT)), WGLR_OK);
    WGL_FONT_INFO_T sys{};
    ASSERT_EQ(x_wgl_get_system_font(&sys), WGLR_OK);
    WGL_FONT_INFO_EX_T fx{0, sys, sys};
    fx.t_focused.e_font_size = 3;
    fx.t_focused.ui1_custom_size = 40;
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_FONT_EX, &fx), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_STATE, w(WGL_INST_STATE_ENABLED | WGL_INST_STATE_FOCUSED)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_POS, w(100)), WGLR_OK);
    x_wgl_test_draws_clear();
    ASSERT_EQ(wgl_pg_cnt_paint(c_, surf_.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED | WGL_PAINT_STATE_FOCUSED), WGLR_OK);
    const auto s = strings();
    ASSERT_EQ(s.size(), 1u);
    const int32_t drawn_left = s[0].t_rect.i4_left;
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_STATE, w(WGL_INST_STATE_ENABLED)), WGLR_OK);
    GL_RECT_T r{};
    uint8_t shown = 9;
    ASSERT_EQ(cmd(WGL_CNT_PG_GET_VALUE_RECT, &r, &shown), WGLR_OK);
    EXPECT_EQ(shown, 1);
    EXPECT_LE(r.i4_left, drawn_left) << r;
    EXPECT_GE(r.i4_right, 199 - drawn_left) << r;  // centred: the width is 200 - 2 x left, or one less
}

}  // namespace

namespace {

using namespace tvmw::test;

// Image mode: level images over the level rectangles, the cached level-1
// image size in the change rectangle, and the pending flag the level-5 and
// cursor images share.
class PgImage : public PgContent {
protected:
    void TearDown() override {
        PgContent::TearDown();  // the content first: it paints with none of them
        for (HANDLE_T t : tpls_) EXPECT_EQ(x_wgl_img_tpl_destroy(t), WGLR_OK);
    }
    void set_image(uint8_t target, HANDLE_T t) {
        WGL_IMG_INFO_T img{};
        img.e_type = 1;
        img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = t;
        ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, w(target), &img), WGLR_OK);
    }
    HANDLE_T tpl(uint32_t wd, uint32_t ht, uint32_t argb) {
        tpls_.push_back(basic_solid_tpl(wd, ht, argb));
        return tpls_.back();
    }
    std::vector<HANDLE_T> tpls_;
};

TEST_F(PgImage, LevelImagesAndChangeRect) {
    ASSERT_EQ(wgl_pg_cnt_inst_destroy(c_), WGLR_OK);
    WGL_CONTENT_CREATE_INFO_T ci{{0, 0, 100, 20}, &surf_.cvs, WGL_STL_BK_NONE};  // image mode
    ASSERT_EQ(wgl_pg_cnt_inst_create(&c_, &ci), WGLR_OK);
    set_image(WGL_IMG_PG_LEVEL_1, tpl(100, 20, 0xFF00A000u));  // a single image, cut to the level
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_DISPLAY, w(WGL_PG_DISP_HIDE_VALUE)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_PG_SET_POS, w(50)), WGLR_OK);
    surf_.clear();
    ASSERT_EQ(wgl_pg_cnt_paint(c_, surf_.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK);
    EXPECT_TRUE(rect_eq(surf_.box_of(0xFF00A000u), {0, 0, 50, 20})) << surf_.box_of(0xFF00A000u);
    // An 8-wide level-1 image: the change from 40 to 60 starts 8 earlier.
    set_image(WGL_IMG_PG_LEVEL_1, tpl(8, 20, 0xFF00A000u));
    EXPECT_TRUE(rect_eq(change(40, 60), {32, 0, 60, 20})) << change(40, 60);
}

TEST_F(PgImage, LevelFiveAndCursorShareTheirFlag) {
    ASSERT_EQ(wgl_pg_cnt_inst_destroy(c_), WGLR_OK);
    WGL_CONTENT_CREATE_INFO_T ci{{0, 0, 100, 20}, &surf_.cvs, WGL_STL_BK_SYS_IMG};
    ASSERT_EQ(wgl_pg_cnt_inst_create(&c_, &ci), WGLR_OK);
    WGL_IMG_INFO_T got{};
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_IMAGE, w(WGL_IMG_PG_LEVEL_4), &got), WGLR_OK);
    EXPECT_NE(got.ah_img[0], NULL_HANDLE) << "pending: the system image";
    set_image(WGL_IMG_PG_CURSOR, tpl(4, 4, 0xFF0000FFu));
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_IMAGE, w(WGL_IMG_PG_LEVEL_5), &got), WGLR_OK);
    EXPECT_EQ(got.e_type, 1u);
    EXPECT_EQ(got.ah_img[0], NULL_HANDLE) << "no longer pending: nothing fetched";
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, w(WGL_CLR_PG_FRAME), nullptr), WGLR_INV_TARGET);
}

}  // namespace
