// test-labels: directfb threads
// test-program: pg  the progress bar and ticker family
// The progress bar: the value model and the keys with their acceleration
// on the system tick, extremes of range, delta, step and count, the
// content's commands and levels, the change rectangle, and the level bar's
// pixels against the lengths of the bar's geometry.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <cstddef>
#include <random>
#include <vector>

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
    on_app([&] {
        for (uint32_t i = 0; i < 65536; ++i)
            (void)wgl_pg_default_proc(pg_, WGL_MSG_KEY_DOWN, x_wgl_test_word(BTN_CURSOR_RIGHT), nullptr);
    });
    const int32_t before = pos();
    ASSERT_EQ(key(WGL_MSG_KEY_DOWN, BTN_CURSOR_RIGHT), WGLR_OK);
    EXPECT_EQ(pos() - before, 7);
    ASSERT_EQ(cmd(WGL_CMD_PG_SET_ACCEL, nullptr), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_PG_GET_ACCEL, &a), WGLR_OK);
    EXPECT_EQ(a.ui2_window, 40);
    EXPECT_EQ(a.ui2_factor_2, 6);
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
    const int n = static_cast<int>(loop_count(300));
    for (int i = 0; i < n; ++i) {
        const uint32_t fills[3] = {0, WGL_STL_PG_BLOCKS, WGL_STL_PG_POINT};
        const uint32_t st = styles[rng() % 3] | fills[rng() % 3];
        const int32_t len = 10 + static_cast<int32_t>(rng() % 100);
        const GL_RECT_T r = (st & (WGL_STL_PG_BOTTOM_UP | WGL_STL_PG_TOP_DOWN)) == 0 ? GL_RECT_T{0, 0, len, 12}
                                                                                     : GL_RECT_T{0, 0, 12, len};
        paint_case(st, r);
        const int32_t lo = static_cast<int32_t>(rng() % 200) - 100, hi = lo + 1 + static_cast<int32_t>(rng() % 300);
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_RANGE, w(lo), w(hi)), WGLR_OK);
        const int32_t t1 = lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1));
        const int32_t t2 = t1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - t1 + 1));
        WGL_PG_LEVELS_T lv{static_cast<uint8_t>(1 + rng() % 3), {t1, t2, 0, 0}};
        ASSERT_EQ(cmd(WGL_CNT_PG_SET_LEVELS, &lv), WGLR_OK);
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
        // The bar and a margin around it, where a fill past its area shows.
        const int32_t ww = r.i4_right + 10, hh = r.i4_bottom + 10;
        std::vector<uint32_t> before;
        for (int32_t y = 0; y < hh; ++y)
            for (int32_t x = 0; x < ww; ++x) before.push_back(surf_.px(x, y));
        paint(b);
        const GL_RECT_T ch = change(a, b);
        for (int32_t y = 0; y < hh; ++y)
            for (int32_t x = 0; x < ww; ++x) {
                if (surf_.px(x, y) == before[static_cast<size_t>(y * ww + x)]) continue;
                ASSERT_TRUE(x >= ch.i4_left && x < ch.i4_right && y >= ch.i4_top && y < ch.i4_bottom)
                    << "case " << i << " style " << st << " " << a << " -> " << b << " pixel " << x << "," << y
                    << " outside " << ch << " range " << lo << ".." << hi << " lv " << int(lv.ui1_level_num) << ":"
                    << t1 << "," << t2 << " len " << len << " unit " << dbg_u << " m " << dbg_m;
            }
    }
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
