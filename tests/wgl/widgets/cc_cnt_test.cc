// test-program: cc  the caption core's pure parts: records, code points, update rectangles
// The caption content's commands and geometry over documents of stand-in
// fonts: each command's refusals, the text rectangle, the top row, smooth
// scrolling against a jump, keeping the last rows, the needed sizes, and
// the opaque and pen-row rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "support/htmgr_font_stub.h"
#include "support/loop_count.h"
#include "tests/wgl/widgets/cc_env.h"

namespace {

using tvmw::test::argb;
using tvmw::test::FontStub;

// Drives a caption content through its numbered commands and compares the results and its internal
// fields with hand-computed numbers. The fixture lays a content over a document whose rows have a
// height set by a stubbed font, so the pixel expectations follow from row count times row height.
// Tests write rows, place the window with command 7, then send further commands, and often set
// fields such as the top row, scroll offset or flags directly to reach a state without the steps
// leading to it. The last test sends random commands and checks only limits on the state. Content
// and document are shared state, so the order of commands within a test matters.
constexpr HANDLE_T kFont = 0x201;

// Several commands take a plain number in a pointer parameter; this makes one from the value, and
// the result must not be dereferenced.
void *pv(uintptr_t v) { return reinterpret_cast<void *>(v); }

// A document of rows (one paragraph each) of the given heights, and a
// content over it.
class CcCnt : public ::testing::Test {
protected:
    // The document comes first because the content is created over its address. Both ASSERTs stop
    // the set-up on failure, so c_ is set only after a successful create.
    void SetUp() override {
        WGL_HTMGR_DEF_ATTRS_T a;
        std::memset(&a, 0, sizeof a);
        a.i4_vp_width = 600;
        a.i2_tab_size = 4;
        a.b_word_wrap = 1;
        a.e_clr_mode = GL_COLORMODE_ARGB8888;
        a.h_font = kFont;
        a.t_clr_text = argb(0xFFFFFFFF);
        ASSERT_EQ(wgl_htmgr_init(&doc_, nullptr, &a), HTMGRR_OK);
        // Holds the addresses of win_, doc_ and cvs_, which is why these are members of the
        // fixture and not locals here.
        init_ = WGL_CC_CNT_INIT_T{WGL_CC_CNT_WIDGET_SHOWN, 0, 0, 0, 0, 0, &win_, 0, &doc_, nullptr, 1280, 720, &cvs_};
        ci_.t_cnt_rect = GL_RECT_T{0, 0, 320, 100};
        ci_.pt_cvsst = &cvs_;
        // The create call takes its parameters through the style field, as the address of init_
        // cast to an integer.
        ci_.ui4_style = reinterpret_cast<uintptr_t>(&init_);
        void *inst = nullptr;
        ASSERT_EQ(wgl_cc_cnt_def_inst_create(&inst, &ci_), 0);
        c_ = static_cast<WGL_CC_CNT_DEF_T *>(inst);
    }
    // Reverse order of SetUp: the content was given a pointer to the document, so it goes before
    // the document does.
    void TearDown() override {
        EXPECT_EQ(wgl_cc_cnt_def_inst_destroy(c_), 0);
        wgl_htmgr_destroy(&doc_);
    }
    // n rows: "x" then a new paragraph, each of the font's height.
    void rows(int n) {
        const UTF16_T x = 'x';
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(wgl_htmgr_write_text(&doc_, &x, 1), HTMGRR_OK);
            // The break goes between rows only; one after the last x would open another paragraph
            // and give n + 1 rows.
            if (i + 1 < n) {
                ASSERT_EQ(wgl_htmgr_insert_cr(&doc_), HTMGRR_OK);
            }
        }
    }
    // The null defaults let a test leave out a parameter, which is also how an optional output is
    // tried.
    int32_t cmd(uint32_t n, void *p1 = nullptr, void *p2 = nullptr) {
        return wgl_cc_cnt_def_cmd_proc(c_, WGL_CNT_CC_CMD(n), p1, p2);
    }
    // Places a w by h window at (10, 20) with insets in the order left, right, top, bottom. The
    // origin is not zero on purpose of the arithmetic: rectangles expected later start at 0, so an
    // origin leaking into them would show.
    void place(int32_t w, int32_t h, int32_t l = 0, int32_t r = 0, int32_t t = 0, int32_t b = 0) {
        WGL_CC_CNT_RECT_INFO_T in{{10, 20, 10 + w, 20 + h}, l, r, t, b};
        WGL_CC_CNT_SIZE_T o{};
        ASSERT_EQ(cmd(7, &in, &o), 0);
    }
    FontStub fonts_;
    WGL_HTMGR_T doc_{};
    GL_COLOR_T win_ = argb(0xFF000000);
    WGL_CANVAS_STATUS_T cvs_{GL_COLORMODE_ARGB8888, argb(0), NULL_HANDLE};
    WGL_CC_CNT_INIT_T init_{};
    WGL_CONTENT_CREATE_INFO_T ci_{};
    WGL_CC_CNT_DEF_T *c_ = nullptr;
};

TEST_F(CcCnt, CreatedState) {
    EXPECT_EQ(c_->ui4_options, WGL_CC_CNT_OPT_MARGIN);
    EXPECT_EQ(c_->aui2_last_top[0], 0xFFFF);
    EXPECT_EQ(c_->ai4_last_off[1], -1);
    EXPECT_EQ(c_->t_rc_inset.i4_right, 320);
    EXPECT_EQ(wgl_cccore_surfpool_surf_is_empty(c_->pt_slot), 1);
    uint32_t cap = 0;
    ASSERT_EQ(cmd(0, &cap), 0);
    EXPECT_EQ(cap, 1u);
    GL_COLOR_T clr{};
    // Outputs start from a value the command should not return, so a 0 found afterwards was really
    // written.
    uint8_t op = 9;
    ASSERT_EQ(cmd(2, &clr, &op), 0);
    EXPECT_EQ(clr, win_);
    EXPECT_EQ(op, 0);
}

// Each command: a required pointer that is null gives -1, a code of another
// owner -7, a number outside the table -1.
TEST_F(CcCnt, Refusals) {
    // Commands 18 and 27 to 30 stand in both lists, since their two pointers are checked
    // separately. The other pointer gets 64 zero bytes, so the refusal can only come from the null
    // one.
    const uint32_t needs_p1[] = {0, 3, 4, 6, 9, 17, 18, 19, 21, 23, 24, 27, 28, 29, 30, 31, 35, 36, 37, 39, 101};
    for (uint32_t n : needs_p1) {
        uint8_t any[64] = {};
        EXPECT_EQ(cmd(n, nullptr, any), WGLR_INV_ARG) << n;
    }
    const uint32_t needs_p2[] = {1, 2, 7, 11, 12, 18, 27, 28, 29, 30};
    for (uint32_t n : needs_p2) {
        uint8_t any[64] = {};
        EXPECT_EQ(cmd(n, any, nullptr), WGLR_INV_ARG) << n;
    }
    EXPECT_EQ(wgl_cc_cnt_def_cmd_proc(c_, 0x40380000u, nullptr, nullptr), WGLR_INV_CMD);  // owner 3584
    EXPECT_EQ(wgl_cc_cnt_def_cmd_proc(c_, 0x10001C00u, nullptr, nullptr), WGLR_INV_CMD);
    // The table holds 0 to 39, 100 and 101, so 40, 99 and 102 are the numbers right at its edges.
    for (uint32_t n : {40u, 99u, 102u, 1023u}) EXPECT_EQ(cmd(n), WGLR_INV_ARG) << n;
    EXPECT_EQ(cmd(25), 0);
    EXPECT_EQ(cmd(26), 0);  // its output is optional
}

TEST_F(CcCnt, RectAndInsets) {
    struct Case {
        const char *name;
        GL_RECT_T rc;
        int32_t ins[4];
        int32_t result, w, h;
    };
    // With insets the size is the rectangle less both sides: 100 - 5 - 6 = 89 wide, 50 - 7 - 8 =
    // 35 high. Insets of 6 + 6 in a width of 10 would give -2 and are held at 0. Equal edges are
    // accepted as an empty size; only reversed ones are refused.
    const Case cases[] = {
        {"plain", {10, 20, 330, 120}, {0, 0, 0, 0}, 0, 320, 100},
        {"zero width", {10, 20, 10, 120}, {0, 0, 0, 0}, 0, 0, 100},
        {"insets", {0, 0, 100, 50}, {5, 6, 7, 8}, 0, 89, 35},
        {"insets larger", {0, 0, 10, 10}, {6, 6, 0, 0}, 0, 0, 0},
        {"right < left", {10, 0, 9, 10}, {0, 0, 0, 0}, WGLR_INV_ARG, 0, 0},
        {"bottom < top", {0, 10, 10, 9}, {0, 0, 0, 0}, WGLR_INV_ARG, 0, 0},
    };
    for (const Case &k : cases) {
        WGL_CC_CNT_RECT_INFO_T in{k.rc, k.ins[0], k.ins[1], k.ins[2], k.ins[3]};
        // Filled with 77 because a refused rectangle must still set the size to 0, not leave it as
        // it was.
        WGL_CC_CNT_SIZE_T o{77, 77};
        EXPECT_EQ(cmd(7, &in, &o), k.result) << k.name;
        EXPECT_EQ(o.i4_width, k.w) << k.name;
        EXPECT_EQ(o.i4_height, k.h) << k.name;
    }
    place(100, 50, 5, 6, 7, 8);
    // These insets add to those of command 7: left 5 + 1 = 6, top 7 + 3 = 10, leaving 86 by 28.
    // The window's origin (10, 20) does not enter the text rectangle.
    WGL_CC_CNT_INSET_T ci{1, 2, 3, 4};
    ASSERT_EQ(cmd(100, &ci), 0);
    EXPECT_EQ(c_->t_rc_text.i4_left, 6);
    EXPECT_EQ(c_->t_rc_text.i4_top, 10);
    EXPECT_EQ(c_->i4_text_w, 100 - 5 - 6 - 1 - 2);
    EXPECT_EQ(c_->i4_text_h, 50 - 7 - 8 - 3 - 4);
    // One negative side refuses the whole set, and the earlier insets stay in force.
    WGL_CC_CNT_INSET_T bad{1, -1, 3, 4};
    EXPECT_EQ(cmd(100, &bad), WGLR_INV_ARG);
    WGL_CC_CNT_INSET_T got{};
    ASSERT_EQ(cmd(101, &got), 0);
    EXPECT_EQ(got.i4_right, 2);  // unchanged
    // Null is a valid parameter here: it takes the content's own insets back to zero, while those
    // given with command 7 remain.
    ASSERT_EQ(cmd(100, nullptr), 0);
    ASSERT_EQ(cmd(101, &got), 0);
    EXPECT_EQ(got.i4_left + got.i4_right + got.i4_top + got.i4_bottom, 0);
    EXPECT_EQ(c_->i4_text_w, 100 - 5 - 6);
}

TEST_F(CcCnt, TopRow) {
    rows(5);
    place(320, 60);
    ASSERT_EQ(cmd(8, pv(40)), 0);  // any value is stored
    EXPECT_EQ(c_->ui2_top_row, 40);
    c_->i4_scrl_off = 7;
    uint16_t top = 0;
    // Reading the top row also corrects it: with five rows, 40 becomes the last index, 4, and the
    // scroll offset of 7, which belonged to the old position, is dropped.
    ASSERT_EQ(cmd(9, &top), 0);
    EXPECT_EQ(top, 4);
    EXPECT_EQ(c_->i4_scrl_off, 0);
    // A row before the top row removed.
    ASSERT_EQ(cmd(22, pv(1)), 0);
    EXPECT_EQ(c_->ui2_top_row, 3);
    // A top row beyond the document again, now with command 22 doing the correcting: it ends on
    // the last row, 4, not on 9 - 1.
    ASSERT_EQ(cmd(8, pv(9)), 0);
    ASSERT_EQ(cmd(22, pv(9)), 0);
    EXPECT_EQ(c_->ui2_top_row, 4);
}

// 3000 ms over steps of 10 ms: V = 300 gives 30 steps and 90 ms of extra
// delay per step; a period of 0 with 6000 ms caps the delay at 132.
TEST_F(CcCnt, SmoothScrollNumbers) {
    rows(6);  // 20 pixels each
    place(320, 50);
    struct Case {
        int32_t time;
        uint32_t period;
        uint8_t force;
        uint8_t started, at_end;
        uint32_t delay;
        int32_t step;
    };
    // The step is the distance divided by time / period, plus 1, so it is not 0 when there are
    // more steps than pixels: 10 / 30 + 1 = 1. For 50 ms, 50 / 10 = 5 steps and 10 / 5 + 1 = 3. In
    // 5 ms not even one period fits, so the whole 10 pixels go at once.
    const Case cases[] = {
        {3000, 10, 0, 1, 0, 90, 10 / 30 + 1},  // rows 0..2 = 60 seen 50: 10 to go
        {6000, 0, 0, 1, 0, 132, 1},
        {50, 10, 0, 1, 0, 0, 10 / 5 + 1},
        {5, 10, 0, 1, 0, 0, 10},
    };
    for (const Case &k : cases) {
        // Each case starts from rest at the first row; without this the scroll started by the case
        // before would still be marked as running.
        c_->ui2_flags = 0;
        c_->ui2_top_row = 0;
        c_->i4_scrl_off = 0;
        WGL_CC_CNT_SCRL_T in{k.force, k.time, k.period};
        WGL_CC_CNT_SCRL_OUT_T o{9, 9, 9};
        ASSERT_EQ(cmd(18, &in, &o), 0);
        EXPECT_EQ(o.b_started, k.started) << k.time << "/" << k.period;
        EXPECT_EQ(o.b_at_end, k.at_end) << k.time << "/" << k.period;
        EXPECT_EQ(o.ui4_delay, k.delay) << k.time << "/" << k.period;
        EXPECT_EQ(c_->i4_step, k.step) << k.time << "/" << k.period;
        EXPECT_EQ(c_->i4_remain, 10);
    }
    // On the last row nothing starts.
    c_->ui2_flags = 0;
    // Row 5 has nothing below it, so even a forced start is turned down and reported as the end.
    c_->ui2_top_row = 5;
    WGL_CC_CNT_SCRL_T in{1, 3000, 10};
    WGL_CC_CNT_SCRL_OUT_T o{9, 9, 9};
    ASSERT_EQ(cmd(18, &in, &o), 0);
    EXPECT_EQ(o.b_started, 0);
    EXPECT_EQ(o.b_at_end, 1);
    // Step after the distance ran out: finished, offset kept.
    c_->ui2_flags = WGL_CC_CNT_FLAG_SCROLLING;
    c_->i4_remain = 0;
    c_->i4_scrl_off = 4;
    uint8_t fin = 0;
    ASSERT_EQ(cmd(19, &fin), 0);
    EXPECT_EQ(fin, 1);
    EXPECT_EQ(c_->i4_scrl_off, 4);
}

// Start, steps and end land where a jump to the target lands, for several
// window heights, offsets and forced starts.
TEST_F(CcCnt, StepsLandWhereJumpLands) {
    // Set before the rows are written, so that they are laid out 17 high. The windows below then
    // cover less than one row (10), exactly one (17) and several with a part of a row left over
    // (30, 50, 90).
    fonts_[kFont].i2_height = 17;
    rows(8);
    for (int32_t h : {10, 17, 30, 50, 90}) {
        for (uint16_t top = 0; top < 8; ++top) {
            for (int32_t off : {0, 5}) {
                for (uint8_t force : {0, 1}) {
                    place(320, h);
                    // Puts back the same position and starts the same scroll, so the stepped run
                    // and the jump begin from identical states.
                    auto start = [&] {
                        c_->ui2_flags = 0;
                        c_->ui2_top_row = top;
                        c_->i4_scrl_off = off;
                        WGL_CC_CNT_SCRL_T in{force, 300, 10};
                        WGL_CC_CNT_SCRL_OUT_T o{};
                        EXPECT_EQ(cmd(18, &in, &o), 0);
                        return o.b_started;
                    };
                    // Positions with nothing left to scroll, such as the last row, have no landing
                    // place to compare.
                    if (start() == 0) continue;
                    uint8_t fin = 0;
                    // 300 ms at 10 ms makes about 30 steps; the limit of 100 only keeps a scroll
                    // that does not finish from hanging the test.
                    for (int i = 0; i < 100 && fin == 0; ++i) ASSERT_EQ(cmd(19, &fin), 0);
                    ASSERT_EQ(fin, 1);
                    ASSERT_EQ(cmd(20), 0);
                    const uint16_t t1 = c_->ui2_top_row;
                    const int32_t o1 = c_->i4_scrl_off;
                    EXPECT_EQ(c_->ui2_flags & (WGL_CC_CNT_FLAG_SCROLLING | WGL_CC_CNT_FLAG_TARGET), 0);
                    start();
                    // Only the running mark is cleared. What the start recorded about its target
                    // stays, and command 21 needs it to jump there.
                    c_->ui2_flags = static_cast<uint16_t>(c_->ui2_flags & ~WGL_CC_CNT_FLAG_SCROLLING);
                    uint8_t moved = 0;
                    ASSERT_EQ(cmd(21, &moved), 0);
                    EXPECT_EQ(moved, 1);
                    EXPECT_EQ(c_->ui2_top_row, t1)
                        << "h " << h << " top " << top << " off " << off << " force " << unsigned{force};
                    EXPECT_EQ(c_->i4_scrl_off, o1) << "h " << h << " top " << top << " off " << off;
                }
            }
        }
    }
}

TEST_F(CcCnt, KeepLastRows) {
    rows(6);
    place(320, 50);
    uint16_t b = 0;
    ASSERT_EQ(cmd(26, &b), 0);
    EXPECT_EQ(b, 3);  // rows 5, 4, 3 reach 50
    uint16_t top = 9;
    uint8_t changed = 9;
    // Rows 3 to 5 are 60 high in a window of 50, so the top row becomes 3 with its first 10 pixels
    // scrolled off, and the last row ends at the window's bottom. A repeat finds this position
    // already taken and reports no change.
    ASSERT_EQ(cmd(27, &top, &changed), 0);
    EXPECT_EQ(top, 3);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(c_->i4_scrl_off, 10);
    ASSERT_EQ(cmd(27, &top, &changed), 0);
    EXPECT_EQ(changed, 0);
    // A top row past the document goes to the last row with no offset, not to row 3 as from the
    // start.
    c_->ui2_top_row = 30;
    ASSERT_EQ(cmd(27, &top, &changed), 0);
    EXPECT_EQ(top, 5);
    EXPECT_EQ(c_->i4_scrl_off, 0);
    c_->ui2_flags = WGL_CC_CNT_FLAG_SCROLLING;  // a scroll runs: unchanged
    c_->ui2_top_row = 0;
    ASSERT_EQ(cmd(27, &top, &changed), 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(changed, 0);
}

TEST_F(CcCnt, NeededSizes) {
    rows(3);
    place(320, 100);
    // The stand-in fonts are unknown to the font engine: advance 33 and
    // height 40 are the fallbacks; the space width comes from the list.
    WGL_CC_CNT_NEED_T in{2, 4, kFont};
    WGL_CC_CNT_NEED_OUT_T o{};
    ASSERT_EQ(cmd(28, &in, &o), 0);
    EXPECT_EQ(o.i4_text_w, 320);
    EXPECT_EQ(o.i4_text_h, 100);
    EXPECT_EQ(o.i4_need_h, 40);  // the last two rows of 20
    // The three rows present count with their real height, 3 * 20 = 60, and the two missing ones
    // with the fallback, 2 * 40 = 80.
    in.ui2_rows = 5;             // two rows missing: 40 each
    ASSERT_EQ(cmd(28, &in, &o), 0);
    EXPECT_EQ(o.i4_need_h, 60 + 80);
    // Zero columns make both needs 0, even though rows are still asked for.
    in.ui2_cols = 0;
    ASSERT_EQ(cmd(28, &in, &o), 0);
    EXPECT_EQ(o.i4_need_w, 0);
    EXPECT_EQ(o.i4_need_h, 0);
    in.ui2_cols = 4;
    WGL_CC_CNT_NEED_ONE_T one{};
    // Commands 29 and 30 give width and height singly: 4 columns of 33 are 132 plus the margin on
    // both sides, and the height is the same 140 that command 28 found.
    ASSERT_EQ(cmd(29, &in, &one), 0);
    EXPECT_EQ(one.i4_text, 320);
    EXPECT_GE(one.i4_need, 4 * 33);
    int32_t margin = -1;
    ASSERT_EQ(cmd(39, &margin), 0);
    EXPECT_EQ(one.i4_need, 4 * 33 + 2 * margin);
    ASSERT_EQ(cmd(30, &in, &one), 0);
    EXPECT_EQ(one.i4_text, 100);
    EXPECT_EQ(one.i4_need, 140);
}

TEST_F(CcCnt, OpaqueAndPenRects) {
    rows(4);
    place(320, 70, 0, 0, 0, 0);
    GL_RECT_T r{};
    ASSERT_EQ(cmd(36, &r), 0);  // an opaque black window: everything
    EXPECT_EQ(r, (GL_RECT_T{0, 0, 320, 70}));
    ASSERT_EQ(cmd(5, pv(WGL_CC_OPACITY_TRANSPARENT)), 0);
    ASSERT_EQ(cmd(36, &r), 0);
    EXPECT_EQ(r, (GL_RECT_T{0, 0, 320, 70}));  // rows 0..3 of 20, cut at 70
    c_->i4_scrl_off = 0;
    // From row 3 only one row of 20 is left to show, so the rectangle shrinks with the text and no
    // longer fills the window.
    c_->ui2_top_row = 3;
    ASSERT_EQ(cmd(36, &r), 0);
    EXPECT_EQ(r, (GL_RECT_T{0, 0, 320, 20}));
    // The override's opacity wins.
    WGL_CC_CNT_ATTR_OVRD_T ov{};
    ov.ui2_flag = 0x2;
    ov.ui1_win_opacity = WGL_CC_OPACITY_SOLID;
    // Command 5 left the window itself transparent, yet the solid override brings back the full
    // 70, although only one row is visible.
    ASSERT_EQ(cmd(23, &ov), 0);
    ASSERT_EQ(cmd(36, &r), 0);
    EXPECT_EQ(r, (GL_RECT_T{0, 0, 320, 70}));
    WGL_CC_CNT_ATTR_OVRD_T back{};
    ASSERT_EQ(cmd(24, &back), 0);
    EXPECT_EQ(back.ui1_win_opacity, WGL_CC_OPACITY_SOLID);
    // The pen stands in the last row (3): from its top down.
    c_->ui2_top_row = 0;
    // Three rows of 20 lie above the pen's row, so it starts at 60. With row 3 on top it starts at
    // 0 and reaches down to the window's bottom at 70, not just to the end of its row.
    ASSERT_EQ(cmd(37, &r), 0);
    EXPECT_EQ(r, (GL_RECT_T{0, 60, 320, 70}));
    c_->ui2_top_row = 3;
    ASSERT_EQ(cmd(37, &r), 0);
    EXPECT_EQ(r, (GL_RECT_T{0, 0, 320, 70}));
}

TEST_F(CcCnt, FlagsAndMark) {
    uint8_t o2[2] = {9, 9};
    ASSERT_EQ(cmd(12, pv(1), o2), 0);
    EXPECT_EQ(c_->ui2_flags & WGL_CC_CNT_FLAG_FLASH, WGL_CC_CNT_FLAG_FLASH);
    EXPECT_EQ(o2[0] + o2[1], 0);
    ASSERT_EQ(cmd(13, pv(1)), 0);
    EXPECT_NE(c_->ui2_flags & WGL_CC_CNT_FLAG_FLASH_OFF, 0);
    ASSERT_EQ(cmd(13, pv(2)), 0);
    EXPECT_EQ(c_->ui2_flags & WGL_CC_CNT_FLAG_FLASH_OFF, 0);
    // Set by hand to show that command 14, besides setting its option, also drops a pending
    // target.
    c_->ui2_flags |= WGL_CC_CNT_FLAG_TARGET;
    ASSERT_EQ(cmd(14, pv(1)), 0);
    EXPECT_EQ(c_->ui2_flags & WGL_CC_CNT_FLAG_TARGET, 0);
    EXPECT_NE(c_->ui4_options & WGL_CC_CNT_OPT_2, 0u);
    ASSERT_EQ(cmd(16, pv(1)), 0);
    uint8_t v = 0;
    ASSERT_EQ(cmd(17, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(cmd(15, pv(1)), 0);
    EXPECT_NE(c_->ui4_options & WGL_CC_CNT_OPT_ROW_ROOM, 0u);
    rows(1);
    ASSERT_EQ(cmd(32, pv(1), &v), 0);
    EXPECT_EQ(c_->i4_mark, -1);
    EXPECT_EQ(v, 1);
    // Leaves out the output that the call before passed, so that one is optional.
    ASSERT_EQ(cmd(32, pv(5)), 0);
    ASSERT_EQ(cmd(34), 0);  // the mark lies before the text
    EXPECT_EQ(c_->i4_mark, 0);
    // Command 34 has just made the mark 0, so it is set anew; otherwise the 0 after command 33
    // would prove nothing.
    ASSERT_EQ(cmd(32, pv(1)), 0);
    ASSERT_EQ(cmd(33), 0);
    EXPECT_EQ(c_->i4_mark, 0);
    ASSERT_EQ(cmd(38, pv(640), pv(360)), 0);
    EXPECT_EQ(c_->ui2_max_w, 640);
    EXPECT_EQ(c_->ui2_max_h, 360);
}

// A content holds a pool slot: with all 44 taken the next one fails.
TEST_F(CcCnt, SlotsRunOut) {
    std::vector<void *> made;
    int32_t r = 0;
    // 50 tries are more than the pool has slots, so the loop has to end on a refusal; the contents
    // share the fixture's document.
    for (int i = 0; i < 50 && r == 0; ++i) {
        void *inst = nullptr;
        r = wgl_cc_cnt_def_inst_create(&inst, &ci_);
        if (r == 0) made.push_back(inst);
    }
    EXPECT_EQ(r, WGLR_CREATE_FAILED);
    EXPECT_EQ(made.size(), WGL_CCCORE_POOL_SIZE - 1);  // the fixture's has one
    // The pool is set up once for the whole program, so slots kept here would make SetUp fail in
    // the tests that follow.
    for (void *p : made) EXPECT_EQ(wgl_cc_cnt_def_inst_destroy(p), 0);
}

}  // namespace

namespace {

// Random commands with well-formed parameters over random documents: no
// sanitizer report, and the state stays sound (the offset and the text
// size never negative, the top row within the rows after every command
// that clamps it).
TEST_F(CcCnt, RandomCommands) {
    // The fixed seed repeats the same sequence of commands in every run, so a failure can be
    // reproduced.
    std::mt19937 rng(3585);
    const UTF16_T units[] = {'a', ' ', 0xEA07, 0xEA04, 0xEA06, 0xEA0E, 0xEA36, 0xED00, 0xF007, 0x0A};
    for (int round = 0; round < tvmw::test::loop_count(40); ++round) {
        fonts_[kFont].i2_height = static_cast<int16_t>(1 + rng() % 40);
        // May be 0, so commands also run on a document without text.
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            UTF16_T text[8];
            const uint16_t len = static_cast<uint16_t>(1 + rng() % 8);
            for (uint16_t k = 0; k < len; ++k) text[k] = units[rng() % (sizeof units / sizeof units[0])];
            (void)wgl_htmgr_write_text(&doc_, text, len);  // the document refuses what it must
            if (rng() % 3 == 0) (void)wgl_htmgr_insert_cr(&doc_);
        }
        for (int step = 0; step < 60; ++step) {
            // The buffers are read as parameter structures, hence the alignment. The first holds
            // random bytes unless a case below replaces them; the second starts at zero and mostly
            // takes output.
            alignas(8) uint8_t a[64], b[64];
            for (auto &x : a) x = static_cast<uint8_t>(rng());
            std::memset(b, 0, sizeof b);
            // 42 draws for 42 commands: 0 to 39 stand for themselves, 40 and 41 become 100 and
            // 101.
            uint32_t cmd_no = rng() % 42;
            if (cmd_no >= 40) cmd_no = 100 + (cmd_no - 40);
            void *p1 = a;
            if (cmd_no == 7) {  // a sane rectangle now and then
                // Sides may be 0 and insets reach 19, so sizes smaller than their insets occur and
                // the clamp to 0 is exercised.
                WGL_CC_CNT_RECT_INFO_T in{{0, 0, static_cast<int32_t>(rng() % 400), static_cast<int32_t>(rng() % 200)},
                                          static_cast<int32_t>(rng() % 20),
                                          static_cast<int32_t>(rng() % 20),
                                          static_cast<int32_t>(rng() % 20),
                                          static_cast<int32_t>(rng() % 20)};
                std::memcpy(a, &in, sizeof in);
            } else if (cmd_no == 18) {
                // The period can be 0 and the time can be shorter than one period, the two special
                // cases of the step calculation.
                WGL_CC_CNT_SCRL_T in{static_cast<uint8_t>(rng() & 1), static_cast<int32_t>(rng() % 7000),
                                     static_cast<uint32_t>(rng() % 40)};
                std::memcpy(a, &in, sizeof in);
            } else if (cmd_no == 1 || cmd_no == 5 || cmd_no == 8 || cmd_no == 12 || cmd_no == 13 || cmd_no == 14 ||
                       cmd_no == 15 || cmd_no == 16 || cmd_no == 22 || cmd_no == 32 || cmd_no == 38) {
                // Up to 69999, so some values do not fit in 16 bits.
                p1 = pv(rng() % 70000);  // a value, not a pointer
            } else if (cmd_no == 100 && rng() % 2 == 0) {
                // In the other half of the draws the raw random bytes go in, where sides may be
                // negative or huge.
                WGL_CC_CNT_INSET_T in{static_cast<int32_t>(rng() % 30), static_cast<int32_t>(rng() % 30),
                                      static_cast<int32_t>(rng() % 30), static_cast<int32_t>(rng() % 30)};
                std::memcpy(a, &in, sizeof in);
            }
            void *p2 = cmd_no == 38 ? pv(rng() % 2000) : static_cast<void *>(b);
            (void)cmd(cmd_no, p1, p2);
            ASSERT_GE(c_->i4_scrl_off, 0) << "command " << cmd_no;
            ASSERT_GE(c_->i4_text_w, 0);
            ASSERT_GE(c_->i4_text_h, 0);
            uint16_t count = 0;
            (void)wgl_htmgr_get_last_row(&doc_, &count);
            // The check is limited to these commands because command 8 stores any value, so after
            // others the top row may rightly lie past the end.
            if (cmd_no == 9 || cmd_no == 10 || cmd_no == 27) {
                ASSERT_LT(c_->ui2_top_row, count) << "command " << cmd_no;
            }
        }
        // The document is renewed at the same address while the content lives on, so its top row,
        // offset and flags from this round meet a new text in the next. It must be initialised
        // again here also because TearDown destroys it once more.
        wgl_htmgr_destroy(&doc_);
        WGL_HTMGR_DEF_ATTRS_T a2;
        std::memset(&a2, 0, sizeof a2);
        a2.i4_vp_width = 600;
        a2.i2_tab_size = 4;
        a2.b_word_wrap = static_cast<uint8_t>(rng() & 1);
        a2.e_clr_mode = GL_COLORMODE_ARGB8888;
        a2.h_font = kFont;
        ASSERT_EQ(wgl_htmgr_init(&doc_, nullptr, &a2), HTMGRR_OK);
    }
}

}  // namespace
