// test-labels: directfb threads
// test-program: lb  the list box family: viewport, widget, content
// The list box's element text scroller on explicit ticks, measured with
// DejaVu Sans Mono (every character as wide as the next): the (first,
// count, offset) sequences of left-to-right and right-to-left texts, with
// and without enter, leave and endless, the delay, soft hyphens, ticks
// across the counter's wrap, refused descriptions, and the per-element set.
#include <gtest/gtest.h>

#include <directfb.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/basic_env.h"
#include "tests/wgl/widgets/lb_fixture.h"
#include "wgl/widgets/lb/wgl_lb_tsa.h"
#include "x_fe.h"
#include "x_os.h"
#include "x_wgl_font.h"

namespace {

using namespace tvmw::test;

constexpr const char *kLbMono = "lb_tsa_mono";

struct Shown {
    uint16_t first, count;
    int32_t offset;
    bool operator==(const Shown &o) const { return first == o.first && count == o.count && offset == o.offset; }
};
std::ostream &operator<<(std::ostream &os, const Shown &r) {
    return os << "(" << r.first << "," << r.count << "," << r.offset << ")";
}

class LbTsa : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool b_ok = x_fe_add_file_font(kLbMono, FONT_DEJAVU_MONO, 14, 18, 24) == 0;
        ASSERT_TRUE(b_ok);
        WGL_FONT_INFO_T fi{};
        fi.e_font_size = FE_FNT_SIZE_MEDIUM;
        fi.e_font_style = FE_STYLE_REGULAR;
        fi.e_cmap = FE_CMAP_ENC_UNICODE;
        std::strncpy(fi.s_font_name, kLbMono, sizeof fi.s_font_name - 1);
        ASSERT_EQ(wgl_font_create(&fi, &font_), WGLR_OK);
        int32_t h = 0;
        const UTF16_T a[] = {'A', 0};
        ASSERT_EQ(x_fe_get_string_size(font_, a, 1, &cw_, &h), 0);
        ASSERT_GT(cw_, 0);
    }
    void TearDown() override { EXPECT_EQ(wgl_font_free(font_), WGLR_OK); }
    // A description of text t in a box n characters wide.
    ANM_TSA_INIT_T desc(const std::u16string &t, int32_t n, uint32_t flags, uint32_t passes, uint8_t dir = 1) {
        text_ = t;
        ANM_TSA_INIT_T in{};
        in.ui4_flags = flags;
        in.h_font = font_;
        in.w2s_text = reinterpret_cast<const UTF16_T *>(text_.c_str());
        in.ui1_dir = dir;
        in.ui2_len = static_cast<uint16_t>(t.size());
        in.i4_box_width = n * cw_;
        in.ui4_interval = 2;
        in.ui4_passes = passes;
        in.w2s_buf = buf_;
        in.ui2_buf_len = 64;
        return in;
    }
    // The ranges each due step shows, every interval from now, until the
    // state finishes or max steps.
    std::vector<Shown> run(ANM_TSA_T &t, uint32_t now, uint32_t max = 40) {
        std::vector<Shown> out;
        for (uint32_t k = 0; k < max; ++k) {
            now += t.ui4_interval;
            ANM_TSA_TEXT_T o{};
            EXPECT_EQ(anm_tsa_get_text(&t, 0, now, 10, &o), WGLR_OK);
            if (o.ui1_waiting != 0 && o.ui1_finished != 0) break;
            EXPECT_EQ(o.ui1_stepped, 1) << k;
            out.push_back({o.ui2_first, o.ui2_count, o.i4_offset / cw_});
            if (o.ui1_finished != 0) break;
        }
        return out;
    }
    HANDLE_T font_ = NULL_HANDLE;
    int32_t cw_ = 0;
    std::u16string text_;
    UTF16_T buf_[64]{};
};

// Ten characters in a box of five, passes 1; offsets in characters.
TEST_F(LbTsa, Sequences) {
    struct Case {
        const char *name;
        uint8_t dir;
        uint32_t flags;
        Shown first;
        std::vector<Shown> steps;
    } cases[] = {
        {"ltr", 1, 0, {0, 5, 0}, {{1, 5, 0}, {2, 5, 0}, {3, 5, 0}, {4, 5, 0}, {5, 5, 0}, {5, 5, 0}}},
        {"ltr leave",
         1,
         ANM_TSA_LEAVE,
         {0, 5, 0},
         {{1, 5, 0},
          {2, 5, 0},
          {3, 5, 0},
          {4, 5, 0},
          {5, 5, 0},
          {6, 4, 0},
          {7, 3, 0},
          {8, 2, 0},
          {9, 1, 0},
          {9, 1, 0}}},
        {"ltr enter",
         1,
         ANM_TSA_ENTER,
         {0, 1, 4},
         {{0, 2, 3},
          {0, 3, 2},
          {0, 4, 1},
          {0, 5, 0},
          {1, 5, 0},
          {2, 5, 0},
          {3, 5, 0},
          {4, 5, 0},
          {5, 5, 0},
          {5, 5, 0}}},
        {"rtl", 2, 0, {5, 5, 0}, {{4, 5, 0}, {3, 5, 0}, {2, 5, 0}, {1, 5, 0}, {0, 5, 0}, {0, 5, 0}}},
        {"rtl leave",
         2,
         ANM_TSA_LEAVE,
         {5, 5, 0},
         {{4, 5, 0},
          {3, 5, 0},
          {2, 5, 0},
          {1, 5, 0},
          {0, 5, 0},
          {0, 4, 1},
          {0, 3, 2},
          {0, 2, 3},
          {0, 1, 4},
          {0, 0, 5},
          {0, 0, 5}}},
        {"rtl enter",
         2,
         ANM_TSA_ENTER,
         {9, 1, 0},
         {{8, 2, 0},
          {7, 3, 0},
          {6, 4, 0},
          {5, 5, 0},
          {4, 5, 0},
          {3, 5, 0},
          {2, 5, 0},
          {1, 5, 0},
          {0, 5, 0},
          {0, 5, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ANM_TSA_T t{};
        const ANM_TSA_INIT_T in = desc(u"ABCDEFGHIJ", 5, c.flags, 1, c.dir);
        uint8_t scroll = 0;
        uint32_t delay = 0;
        ASSERT_EQ(anm_tsa_init(&t, &in, 100, 10, &scroll, &delay), WGLR_OK);
        EXPECT_EQ(scroll, 1);
        EXPECT_EQ(delay, 20u);
        EXPECT_EQ((Shown{t.ui2_first, t.ui2_count, t.i4_offset / cw_}), c.first);
        EXPECT_EQ(run(t, 100), c.steps);
        EXPECT_EQ(t.ui1_finished, 1);
    }
}

// Endless runs pass after pass; two passes stop after the second.
TEST_F(LbTsa, PassesAndEndless) {
    ANM_TSA_T t{};
    uint8_t scroll = 0;
    uint32_t delay = 0;
    ANM_TSA_INIT_T in = desc(u"ABCDEFG", 5, 0, 2);
    ASSERT_EQ(anm_tsa_init(&t, &in, 0, 10, &scroll, &delay), WGLR_OK);
    EXPECT_EQ(run(t, 0), (std::vector<Shown>{{1, 5, 0}, {2, 5, 0}, {0, 5, 0}, {1, 5, 0}, {2, 5, 0}, {2, 5, 0}}));
    in = desc(u"ABCDEFG", 5, ANM_TSA_ENDLESS, 0);
    ASSERT_EQ(anm_tsa_init(&t, &in, 0, 10, &scroll, &delay), WGLR_OK);
    const auto r = run(t, 0, 9);
    EXPECT_EQ(r.size(), 9u);
    EXPECT_EQ(t.ui1_finished, 0);
    EXPECT_EQ(r[2], (Shown{0, 5, 0}));
    EXPECT_EQ(r[5], (Shown{0, 5, 0}));
    // Passes 0 without endless: finished at once, the first range kept.
    in = desc(u"ABCDEFG", 5, 0, 0);
    ASSERT_EQ(anm_tsa_init(&t, &in, 0, 10, &scroll, &delay), WGLR_OK);
    ANM_TSA_TEXT_T o{};
    ASSERT_EQ(anm_tsa_get_text(&t, 0, 50, 10, &o), WGLR_OK);
    EXPECT_EQ(o.ui1_finished, 1);
    EXPECT_EQ(o.ui1_waiting, 1);
    EXPECT_EQ((Shown{o.ui2_first, o.ui2_count, o.i4_offset}), (Shown{0, 5, 0}));
}

// A text that fits never scrolls; with enter and a delay the cell waits
// (ordinary text, nothing of the entering range), then its first step shows
// the first character at the right edge; a held state does not move.
TEST_F(LbTsa, FitsDelayAndHold) {
    ANM_TSA_T t{};
    uint8_t scroll = 1;
    uint32_t delay = 0;
    ANM_TSA_INIT_T in = desc(u"ABC", 5, 0, 1);
    ASSERT_EQ(anm_tsa_init(&t, &in, 0, 10, &scroll, &delay), WGLR_OK);
    EXPECT_EQ(scroll, 0);
    in = desc(u"ABCDEFGHIJ", 5, ANM_TSA_ENTER, 1);
    in.ui4_delay = 5;
    ASSERT_EQ(anm_tsa_init(&t, &in, 100, 10, &scroll, &delay), WGLR_OK);
    EXPECT_EQ(delay, 70u);  // (delay + interval) x 10 ms
    ANM_TSA_TEXT_T o{};
    ASSERT_EQ(anm_tsa_get_text(&t, 0, 106, 10, &o), WGLR_OK);
    EXPECT_EQ(o.ui1_waiting, 1);
    EXPECT_EQ(o.ui2_count, 0);
    ASSERT_EQ(anm_tsa_get_text(&t, 0, 107, 10, &o), WGLR_OK);
    EXPECT_EQ(o.ui1_stepped, 1);
    EXPECT_EQ((Shown{o.ui2_first, o.ui2_count, o.i4_offset / cw_}), (Shown{0, 1, 4}));
    ASSERT_EQ(anm_tsa_get_text(&t, 1, 200, 10, &o), WGLR_OK);
    EXPECT_EQ(o.ui1_waiting, 1);
    EXPECT_EQ(o.ui1_stepped, 0);
    EXPECT_EQ((Shown{o.ui2_first, o.ui2_count, o.i4_offset / cw_}), (Shown{0, 1, 4}));
    // Not yet due: nothing moves.
    ASSERT_EQ(anm_tsa_get_text(&t, 0, 108, 10, &o), WGLR_OK);
    EXPECT_EQ(o.ui1_stepped, 0);
}

// Soft hyphens are not shown: the state keeps the text without them and
// its length is what was copied; the change check compares that text.
TEST_F(LbTsa, SoftHyphensLeaveTheText) {
    ANM_TSA_T t{};
    uint8_t scroll = 0;
    uint32_t delay = 0;
    const ANM_TSA_INIT_T in = desc(u"ABC\u00ADDEF\u00ADGHIJ", 5, 0, 1);
    ASSERT_EQ(anm_tsa_init(&t, &in, 0, 10, &scroll, &delay), WGLR_OK);
    EXPECT_EQ(t.ui2_len, 10u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(t.w2s_buf)), u"ABCDEFGHIJ");
    EXPECT_EQ(run(t, 0).back(), (Shown{5, 5, 0}));
    std::u16string same = u"ABCDEFGHIJ";
    ANM_TSA_INIT_T in2 = in;
    in2.w2s_text = reinterpret_cast<const UTF16_T *>(same.c_str());
    in2.ui2_len = 10;
    EXPECT_EQ(anm_tsa_check_info_changed(&t, &in2), 0);
    same[3] = u'x';
    EXPECT_EQ(anm_tsa_check_info_changed(&t, &in2), 1);
    in2.b_text_kept = 1;
    EXPECT_EQ(anm_tsa_check_info_changed(&t, &in2), 0);
    // Only the interval changed: kept range, the new interval.
    ANM_TSA_INIT_T in3 = in;
    in3.ui4_interval = 7;
    EXPECT_EQ(anm_tsa_check_info_changed(&t, &in3), 1);
    ASSERT_EQ(anm_tsa_update_info(&t, &in3, 0, 10, &scroll, &delay), WGLR_OK);
    EXPECT_EQ(delay, 70u);
    EXPECT_EQ(t.ui2_first, 5u);
    // Another text starts over.
    const std::u16string other = u"0123456789AB";
    in3.w2s_text = reinterpret_cast<const UTF16_T *>(other.c_str());
    in3.ui2_len = 12;
    ASSERT_EQ(anm_tsa_update_info(&t, &in3, 0, 10, &scroll, &delay), WGLR_OK);
    EXPECT_EQ(scroll, 1);
    EXPECT_EQ((Shown{t.ui2_first, t.ui2_count, t.i4_offset}), (Shown{0, 5, 0}));
    EXPECT_EQ(t.ui1_finished, 0);
}

// Ticks across the counter's wrap still step every interval; an interval
// below one tick steps every tick.
TEST_F(LbTsa, TicksAcrossTheWrap) {
    ANM_TSA_T t{};
    uint8_t scroll = 0;
    uint32_t delay = 0;
    ANM_TSA_INIT_T in = desc(u"ABCDEFGHIJ", 5, 0, 1);
    in.ui4_interval = 4;
    ASSERT_EQ(anm_tsa_init(&t, &in, 0xFFFFFFF6u, 10, &scroll, &delay), WGLR_OK);
    EXPECT_EQ(run(t, 0xFFFFFFF6u).size(), 6u);
    in.ui4_interval = 0;
    ASSERT_EQ(anm_tsa_init(&t, &in, 5, 10, &scroll, &delay), WGLR_OK);
    EXPECT_EQ(t.ui4_interval, 1u);
    EXPECT_EQ(delay, 10u);
    ANM_TSA_TEXT_T o{};
    ASSERT_EQ(anm_tsa_get_text(&t, 0, 6, 10, &o), WGLR_OK);
    EXPECT_EQ(o.ui1_stepped, 1);
}

TEST_F(LbTsa, RefusedDescriptions) {
    struct Case {
        const char *name;
        void (*edit)(ANM_TSA_INIT_T &);
    } cases[] = {
        {"length 0", [](ANM_TSA_INIT_T &i) { i.ui2_len = 0; }},
        {"box 0", [](ANM_TSA_INIT_T &i) { i.i4_box_width = 0; }},
        {"no buffer", [](ANM_TSA_INIT_T &i) { i.w2s_buf = nullptr; }},
        {"buffer not above the length", [](ANM_TSA_INIT_T &i) { i.ui2_buf_len = i.ui2_len; }},
        {"endless with passes", [](ANM_TSA_INIT_T &i) { i.ui4_flags = ANM_TSA_ENDLESS; }},
        {"extra without its flag", [](ANM_TSA_INIT_T &i) { i.ui4_extra = 3; }},
        {"flag without extra", [](ANM_TSA_INIT_T &i) { i.ui4_flags = ANM_TSA_EXTRA; }},
        {"flags past 15", [](ANM_TSA_INIT_T &i) { i.ui4_flags = 16; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ANM_TSA_INIT_T in = desc(u"ABCDEFGHIJ", 5, 0, 1);
        c.edit(in);
        ANM_TSA_T t{};
        uint8_t scroll = 0;
        uint32_t delay = 0;
        EXPECT_EQ(anm_tsa_init(&t, &in, 0, 10, &scroll, &delay), WGLR_INV_ARG);
    }
}

// The set of the highlighted element: inactive without a text length; one
// state per column, for the element it serves.
TEST_F(LbTsa, PerElementSet) {
    LB_HETSM_T s{};
    lb_hetsm_init(&s, 0);
    ANM_TSA_T *t = nullptr;
    const int e1 = 1, e2 = 2;
    EXPECT_EQ(lb_hetsm_check_marker(&s, &e1), 0);
    EXPECT_EQ(lb_hetsm_query_tsa(&s, &e1, 0, &t), WGLR_NOT_ALLOWED);
    lb_hetsm_deinit(&s);
    lb_hetsm_init(&s, 20);
    EXPECT_EQ(lb_hetsm_reset(&s, &e1), WGLR_OK);
    EXPECT_EQ(lb_hetsm_check_marker(&s, &e1), 1);
    EXPECT_EQ(lb_hetsm_query_tsa(&s, &e2, 0, &t), WGLR_INV_ARG);
    ASSERT_EQ(lb_hetsm_query_tsa(&s, &e1, 0, &t), WGLR_OK);
    EXPECT_EQ(t, nullptr);
    const ANM_TSA_INIT_T in = desc(u"ABCDEFGHIJ", 5, 0, 1);
    uint8_t scroll = 0;
    uint32_t delay = 0;
    ASSERT_EQ(lb_hetsm_create_tsa(&s, 0, &in, 0, 10, &t, &scroll, &delay), WGLR_OK);
    EXPECT_NE(t->w2s_buf, buf_);  // the set's own buffer
    EXPECT_EQ(lb_hetsm_create_tsa(&s, 0, &in, 0, 10, &t, &scroll, &delay), WGLR_INV_ARG);
    ASSERT_EQ(lb_hetsm_create_tsa(&s, 2, &in, 0, 10, &t, &scroll, &delay), WGLR_OK);
    ANM_TSA_T *q = nullptr;
    ASSERT_EQ(lb_hetsm_query_tsa(&s, &e1, 2, &q), WGLR_OK);
    EXPECT_EQ(q, t);
    EXPECT_EQ(lb_hetsm_free_tsa(&s, 2), WGLR_OK);
    EXPECT_EQ(lb_hetsm_free_tsa(&s, 2), WGLR_INV_ARG);
    // A text longer than the set's maximum is refused.
    const ANM_TSA_INIT_T longer = desc(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5, 0, 1);
    EXPECT_EQ(lb_hetsm_create_tsa(&s, 3, &longer, 0, 10, &t, &scroll, &delay), WGLR_INV_ARG);
    EXPECT_EQ(lb_hetsm_reset(&s, &e2), WGLR_OK);
    ASSERT_EQ(lb_hetsm_query_tsa(&s, &e2, 0, &q), WGLR_OK);
    EXPECT_EQ(q, nullptr);
    lb_hetsm_deinit(&s);
    EXPECT_EQ(lb_hetsm_check_marker(&s, &e2), 0);
}

}  // namespace

namespace {

using namespace tvmw::test::lb;

// The scroller in the list box: the highlighted element's text enters from
// the right edge one character per step, on timers of either kind that the
// content asks for and the widget runs, on the manual clock.
class LbScroll : public LbWidget {
protected:
    // Yellow text, scrolling while the widget is unfocused too, entering,
    // a step every 100 ms on timers of the kind.
    void yellow_entering(uint8_t kind) {
        GL_COLOR_T ink[7];
        for (GL_COLOR_T &k : ink) k = x_wgl_test_color(0xFFFFFF00u);
        ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(2), ink), WGLR_OK);
        WGL_LB_HLT_ATTR_T ha{};
        ha.ui4_flags = WGL_LB_HLT_SCROLL;
        ha.t_scrl = {WGL_LB_SCRL_ENTER | WGL_LB_SCRL_UNFOCUSED, 1, 100, 0, kind};
        ASSERT_EQ(cmd(WGL_CNT_LB_SET_HLT_ATTR, &ha), WGLR_OK);
    }
    // The yellow text's box in element 1's row, now and after each of n
    // steps.
    std::vector<GL_RECT_T> step_boxes(HANDLE_T surf, int n) {
        auto box = [&] {
            BasicSurface row(200, 20);
            EXPECT_EQ(x_gl_surface_blt(row.surf, surf, 0, 0, 10, 10 + 27, 200, 20, 255, 1), GLR_OK);
            return row.box_of(0xFFFFFF00u);
        };
        std::vector<GL_RECT_T> out{box()};
        for (int i = 0; i < n; ++i) {
            x_wgl_test_ticks(step());
            out.push_back(box());
        }
        return out;
    }
    static uint32_t step() { return (100 + x_os_get_sys_tick_period() - 1) / x_os_get_sys_tick_period(); }
};

TEST_F(LbScroll, HighlightedTextEntersStepByStep) {
    for (uint8_t kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "timers on wm_thread" : "timers through the app");
        cols_[0] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 100, 40};
        make_lb(0, 4);
        const char16_t *long_name = u"A rather long name that cannot fit";
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(1, 0)), const_cast<UTF16_T *>(u(long_name))), WGLR_OK);
        yellow_entering(kind);
        WGL_LB_HLT_ATTR_T back{};
        ASSERT_EQ(cmd(WGL_CNT_LB_GET_HLT_ATTR, &back), WGLR_OK);
        EXPECT_EQ(back.t_scrl.ui4_interval_ms, 100u);
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
        const HANDLE_T surf = shown_surface();
        ASSERT_NE(surf, NULL_HANDLE);
        // The left end of the yellow text in element 1's row.
        auto text_left = [&] { return step_boxes(surf, 0)[0].i4_left; };
        std::vector<int32_t> lefts;
        for (const GL_RECT_T &b : step_boxes(surf, 4)) lefts.push_back(b.i4_left);
        for (size_t i = 1; i < lefts.size(); ++i) EXPECT_LT(lefts[i], lefts[i - 1]) << "step " << i;
        // The highlight leaves: the cell is drawn plainly and stays so.
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(2), w(1)), WGLR_OK);
        on_app([&] { ASSERT_EQ(x_wgl_repaint(lb_, nullptr, TRUE), WGLR_OK); });
        x_wgl_test_ticks(step());
        const int32_t plain = text_left();
        x_wgl_test_ticks(3 * step());
        EXPECT_EQ(text_left(), plain);
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
        lb_ = NULL_HANDLE;
        x_wgl_test_ticks(step());
    }
}

// Right to left the scroller gets the text after the cell's last line
// feed, in the direction of the text: entering, its last character shows
// at the box's left edge and the text grows to the right step by step (the
// part before the line feed fits and would never scroll).
TEST_F(LbScroll, RightToLeftTextEntersFromTheLeft) {
    cols_[0] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 100, 48};
    make_lb(0, 4);
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_TEXT_DIR, w(2)), WGLR_OK);
    const char16_t *text = u"Short\nA rather long name that cannot fit";
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(1, 0)), const_cast<UTF16_T *>(u(text))), WGLR_OK);
    yellow_entering(0);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    // The cell's item box starts at x 5 + 2 + 2 = 9 (a glyph's bearing or a
    // space may start the text later).
    const std::vector<GL_RECT_T> boxes = step_boxes(surf, 4);
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_GE(boxes[i].i4_left, 9) << "step " << i;
        EXPECT_LT(boxes[i].i4_left, 30) << "step " << i << ": anchored at the left, not entering from the right";
        if (i > 0) {
            EXPECT_GT(boxes[i].i4_right, boxes[i - 1].i4_right) << "step " << i;
        }
    }
}

// Highlight attributes are checked whole: a refused record changes nothing.
TEST_F(LbScroll, RefusedHighlightAttributes) {
    make_lb(0, 2);
    WGL_LB_HLT_ATTR_T ok{};
    ok.ui4_flags = WGL_LB_HLT_SCROLL;
    ok.t_scrl = {WGL_LB_SCRL_ENDLESS, 0, 10, 0, 1};
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_HLT_ATTR, &ok), WGLR_OK);
    struct Case {
        const char *name;
        void (*edit)(WGL_LB_HLT_ATTR_T &);
    } cases[] = {
        {"flags past 31", [](WGL_LB_HLT_ATTR_T &a) { a.ui4_flags = 32; }},
        {"endless with passes", [](WGL_LB_HLT_ATTR_T &a) { a.t_scrl.ui4_passes = 2; }},
        {"interval below 10 ms", [](WGL_LB_HLT_ATTR_T &a) { a.t_scrl.ui4_interval_ms = 9; }},
        {"timer kind 2", [](WGL_LB_HLT_ATTR_T &a) { a.t_scrl.ui1_timer_kind = 2; }},
        {"scroll flags past 63", [](WGL_LB_HLT_ATTR_T &a) { a.t_scrl.ui4_flags = 64; }},
        {"an image that is none",
         [](WGL_LB_HLT_ATTR_T &a) {
             a.ui4_flags |= WGL_LB_HLT_IMG;
             a.ah_img[3] = static_cast<HANDLE_T>(0x7FFF0001u);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WGL_LB_HLT_ATTR_T a = ok;
        c.edit(a);
        EXPECT_EQ(cmd(WGL_CNT_LB_SET_HLT_ATTR, &a), WGLR_INV_ARG);
        WGL_LB_HLT_ATTR_T back{};
        ASSERT_EQ(cmd(WGL_CNT_LB_GET_HLT_ATTR, &back), WGLR_OK);
        EXPECT_EQ(std::memcmp(&back, &ok, sizeof ok), 0);
    }
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_HLT_ATTR, nullptr), WGLR_INV_ARG);
    WGL_LB_ANIM_ATTR_T aa{};
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_ANIM_ATTR, &aa), WGLR_OK);
    EXPECT_EQ(aa.ui4_flags, 2u);
    EXPECT_EQ(aa.aui1_param[1], 100);
}

// The special highlight: the highlighted element enlarged by the
// highlight's insets, over the list's insets (flag 0x04) and over the
// element below it; the highlight's images replace its background.
class LbLook : public LbWidget {};

TEST_F(LbLook, SpecialHighlightOverTheInsets) {
    WGL_LB_HLT_ATTR_T ha = make_special();
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    BasicSurface probe(4, 4);
    GL_COLOR_T c49{}, c52{};
    ASSERT_EQ(wgl_get_system_color(49, &probe.cvs, &c49), WGLR_OK);
    ASSERT_EQ(wgl_get_system_color(52, &probe.cvs, &c52), WGLR_OK);
    auto argb = [](const GL_COLOR_T &c) {
        return uint32_t{c.a} << 24 | uint32_t{c.u1.r} << 16 | uint32_t{c.u2.g} << 8 | c.u3.b;
    };
    // Element 1 is {5, 27, 195, 47} in the list box (at 10, 10): its frame
    // {2, 24, 198, 50} reaches the list's insets and element 2's top rows.
    auto px = [&](int32_t x, int32_t y) { return x_wgl_test_pixel(surf, 10 + x, 10 + y); };
    EXPECT_EQ(px(3, 25), argb(c52)) << "over the list inset";
    EXPECT_EQ(px(100, 49), argb(c52)) << "over the next element";
    EXPECT_EQ(px(100, 51), argb(c49)) << "the next element below the frame";
    // With images the highlighted one takes the unfocused image, placed at
    // the frame's top left.
    const HANDLE_T img = basic_solid_tpl(8, 8, 0xFF3050A0u);
    ha.ui4_flags |= WGL_LB_HLT_IMG;
    ha.ah_img[1] = img;
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_HLT_ATTR, &ha), WGLR_OK);
    on_app([&] { ASSERT_EQ(x_wgl_repaint(lb_, nullptr, TRUE), WGLR_OK); });
    ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    EXPECT_EQ(px(3, 25), 0xFF3050A0u) << "the image at the frame's corner";
    EXPECT_EQ(px(100, 49), argb(c49)) << "a single image keeps its size";
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
    lb_ = NULL_HANDLE;
    EXPECT_EQ(x_wgl_img_tpl_destroy(img), WGLR_OK);
}

// Column widths by element: with bits 15 and 14 the image's own width and
// the column's insets (30 + 2 + 2), with bit 15 alone the number or 0 for
// an empty cell; the column commands refuse what the width rules refuse.
TEST_F(LbLook, ColumnWidthByElement) {
    cols_[0] = {WGL_LB_COL_TYPE_IMG, WGL_ALIGN_CENTER_CENTER, static_cast<uint16_t>(100 | 0xC000), 0};
    cols_[1] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 60, 8};
    ASSERT_EQ(create_lb(0, 0, 2), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(2)), WGLR_OK);
    const HANDLE_T img = basic_solid_tpl(30, 10, 0xFF3050A0u);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_IMG, w(cell(0, 0)), w(static_cast<uint32_t>(img))), WGLR_OK);
    GL_COLOR_T bk[7];
    for (GL_COLOR_T &k : bk) k = x_wgl_test_color(0xFFFFFF00u);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(1), bk), WGLR_OK);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    // The width of column 0's background in element i's row.
    auto width_in = [&](int i) {
        x_wgl_test_ticks(1);
        BasicSurface row(200, 20);
        EXPECT_EQ(x_gl_surface_blt(row.surf, surf, 0, 0, 10, 10 + 5 + 22 * i, 200, 20, 255, 1), GLR_OK);
        const GL_RECT_T r = row.box_of(0xFFFFFF00u);
        return r.i4_right - r.i4_left;
    };
    EXPECT_EQ(width_in(0), 34);
    EXPECT_EQ(width_in(1), 4);  // no image: the insets alone
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_WIDTH, w(0), w(100 | 0x8000)), WGLR_OK);
    on_app([&] { ASSERT_EQ(x_wgl_repaint(lb_, nullptr, TRUE), WGLR_OK); });
    EXPECT_EQ(width_in(0), 100);
    EXPECT_EQ(width_in(1), 0);
    uint16_t v = 0;
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_WIDTH, w(0), &v), WGLR_OK);
    EXPECT_EQ(v, 100 | 0x8000);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_WIDTH, w(0), w(0x4010)), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_WIDTH, w(0), w(0x2000)), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_WIDTH, w(2), w(10)), WGLR_INV_ARG);
    const WGL_INSET_T bad{-1, 0, 0, 0}, in{1, 2, 3, 4};
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_INSET, w(1), const_cast<WGL_INSET_T *>(&bad)), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_INSET, w(1), const_cast<WGL_INSET_T *>(&in)), WGLR_OK);
    WGL_INSET_T back{};
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_INSET, w(1), &back), WGLR_OK);
    EXPECT_EQ(back.i4_bottom, 4);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_ALIGN, w(1), w(0x13)), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_ALIGN, w(1), w(WGL_ALIGN_RIGHT_CENTER)), WGLR_OK);
    uint8_t a = 0;
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_ALIGN, w(1), &a), WGLR_OK);
    EXPECT_EQ(a, WGL_ALIGN_RIGHT_CENTER);
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
    lb_ = NULL_HANDLE;
    EXPECT_EQ(x_wgl_img_tpl_destroy(img), WGLR_OK);
}

// Background images through the common image command: the list area's
// (target 0x81, none at creation) painted over the area, the content
// background's (target 1) back to the system images with none; other
// targets refused.
TEST_F(LbLook, BackgroundImages) {
    make_lb(0, 0);
    WGL_IMG_INFO_T ii{};
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_IMAGE, w(0x81), &ii), WGLR_OK);
    EXPECT_EQ(ii.ah_img[0], NULL_HANDLE);
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_IMAGE, w(1), &ii), WGLR_OK);
    EXPECT_NE(ii.ah_img[0], NULL_HANDLE) << "the system image";
    const HANDLE_T img = basic_solid_tpl(4, 4, 0xFF3050A0u);
    WGL_IMG_INFO_T set{};
    set.e_type = WGL_COLOR_SET_BASIC;
    set.ah_img[0] = set.ah_img[1] = img;
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, w(0x81), &set), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_IMAGE, w(0x81), &ii), WGLR_OK);
    EXPECT_EQ(ii.ah_img[2], img) << "a basic set repeats the enabled image";
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, w(2), &set), WGLR_INV_ARG);
    EXPECT_EQ(cmd(WGL_CMD_COMMON_GET_IMAGE, w(2), &ii), WGLR_INV_ARG);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    EXPECT_EQ(x_wgl_test_pixel(surf, 10 + 6, 10 + 6), 0xFF3050A0u) << "the list area's image";
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, w(0x81), nullptr), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_IMAGE, w(0x81), &ii), WGLR_OK);
    EXPECT_EQ(ii.ah_img[0], NULL_HANDLE);
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, w(1), nullptr), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_IMAGE, w(1), &ii), WGLR_OK);
    EXPECT_NE(ii.ah_img[0], NULL_HANDLE);
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
    lb_ = NULL_HANDLE;
    EXPECT_EQ(x_wgl_img_tpl_destroy(img), WGLR_OK);
}

// The paint walks from where the last element came or went: after an
// insertion and a deletion before the view, and one inside it, the rows
// still show the elements the view names (a disabled one as the marker).
TEST_F(LbLook, PaintAfterElementsComeAndGo) {
    make_lb(0, 30);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_VIEW, w(10), w(0)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(12)), WGLR_OK);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    BasicSurface probe(4, 4);
    GL_COLOR_T c50{};
    ASSERT_EQ(wgl_get_system_color(50, &probe.cvs, &c50), WGLR_OK);
    const uint32_t dis = uint32_t{c50.a} << 24 | uint32_t{c50.u1.r} << 16 | uint32_t{c50.u2.g} << 8 | c50.u3.b;
    // The row (0..4) showing the disabled element; -1 when none does.
    auto disabled_row = [&] {
        on_app([&] { ASSERT_EQ(x_wgl_repaint(lb_, nullptr, TRUE), WGLR_OK); });
        EXPECT_EQ(x_wgl_test_wm_sync(10000), 0);
        for (int r = 0; r < 5; ++r) {
            if (x_wgl_test_pixel(surf, 10 + 193, 10 + 5 + 22 * r + 1) == dis) return r;
        }
        return -1;
    };
    uint16_t first = 0;
    auto view_first = [&] {
        EXPECT_EQ(cmd(WGL_CNT_LB_GET_FIRST_VISIBLE, &first), WGLR_OK);
        return static_cast<int>(first);
    };
    int disabled = 12;
    EXPECT_EQ(disabled_row(), disabled - view_first());
    ASSERT_EQ(cmd(WGL_CMD_LB_INSERT_ELEM, w(3)), WGLR_OK);  // before the view
    ++disabled;
    EXPECT_EQ(disabled_row(), disabled - view_first());
    ASSERT_EQ(cmd(WGL_CMD_LB_DEL_ELEM, w(view_first() + 1)), WGLR_OK);  // inside the view, above it
    --disabled;
    EXPECT_EQ(disabled_row(), disabled - view_first());
    ASSERT_EQ(cmd(WGL_CMD_LB_APPEND_ELEM), WGLR_OK);  // at the end
    EXPECT_EQ(disabled_row(), disabled - view_first());
    ASSERT_EQ(cmd(WGL_CMD_LB_DEL_ELEM, w(0)), WGLR_OK);  // the first
    --disabled;
    EXPECT_EQ(disabled_row(), disabled - view_first());
}

// Goldens of the cell texts' shortening and of a disabled list box: a text
// exactly as wide as its box whole, one wider shortened with "...", a box
// narrower than "..." showing one character; then the widget disabled.
TEST_F(LbLook, GoldenEllipsisAndDisabled) {
    WGL_FONT_INFO_T fi{};
    ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
    HANDLE_T hf = NULL_HANDLE;
    ASSERT_EQ(wgl_font_create(&fi, &hf), WGLR_OK);
    auto width = [&](const char16_t *t) {
        int32_t wd = 0, h = 0;
        EXPECT_EQ(x_fe_get_string_size(hf, t, static_cast<int32_t>(std::char_traits<char16_t>::length(t)), &wd, &h), 0);
        return wd;
    };
    // Column 0's box (the cell less insets 2 and 2) is "Channel" wide;
    // column 1's one pixel narrower than "...".
    const int32_t w0 = width(u"Channel") + 4, w1 = width(u"...") - 1 + 4;
    EXPECT_EQ(wgl_font_free(hf), WGLR_OK);
    cols_[0] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, static_cast<uint16_t>(w0), 16};
    cols_[1] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, static_cast<uint16_t>(w1), 16};
    ASSERT_EQ(create_lb(0, 0, 2), WGLR_OK);
    const char16_t *texts[3][2] = {{u"Channel", u"xyz"}, {u"Channels", u"Wide"}, {u"Chan", u"W"}};
    for (uint16_t i = 0; i < 3; ++i) {
        ASSERT_EQ(cmd(WGL_CMD_LB_APPEND_ELEM), WGLR_OK);
        for (uint8_t k = 0; k < 2; ++k) {
            ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(i, k)), const_cast<UTF16_T *>(u(texts[i][k]))), WGLR_OK);
        }
    }
    GL_COLOR_T bk[7], ink[7];
    for (GL_COLOR_T &k : bk) k = x_wgl_test_color(0xFF203040u);
    bk[1] = bk[6] = x_wgl_test_color(0xFF404040u);
    for (GL_COLOR_T &k : ink) k = x_wgl_test_color(0xFFF0F0F0u);
    ink[1] = ink[6] = x_wgl_test_color(0xFF909090u);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_COLOR, w(1), bk), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(2), ink), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(1 << 16 | 2), ink), WGLR_OK);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    const bool b_dfb = directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7;
    auto golden = [&](const char *name) {
        BasicSurface part(200, 120);
        ASSERT_EQ(x_gl_surface_blt(part.surf, surf, 0, 0, 10, 10, 200, 120, 255, 1), GLR_OK);
        if (!b_dfb) return;
        const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png";
        EXPECT_EQ(x_wgl_test_golden(part.surf, gold.c_str(), name), 0);
    };
    golden("lb-ellipsis");
    on_app([&] {
        ASSERT_EQ(x_wgl_enable(lb_, FALSE), WGLR_OK);
        ASSERT_EQ(x_wgl_repaint(lb_, nullptr, TRUE), WGLR_OK);
    });
    ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    golden("lb-disabled");
}

// The painted rows follow the viewport over random element heights,
// distances, list heights, counts and moves: every row of the list area
// shows the element whose rectangle covers it (its state's colour:
// highlighted, disabled or plain) or the list area's own colour.
TEST_F(LbLook, PixelsFollowTheViewport) {
    std::mt19937 rng(141);
    BasicSurface probe(4, 4);
    auto sys = [&](uint8_t i) {
        GL_COLOR_T c{};
        EXPECT_EQ(wgl_get_system_color(i, &probe.cvs, &c), WGLR_OK);
        return uint32_t{c.a} << 24 | uint32_t{c.u1.r} << 16 | uint32_t{c.u2.g} << 8 | c.u3.b;
    };
    const uint32_t plain = sys(49), disabled = sys(50), hlt_clr = sys(52), list_bk = sys(46);
    for (int round = 0; round < loop_count(10); ++round) {
        const uint16_t S = static_cast<uint16_t>(1 + rng() % 40), D = static_cast<uint16_t>(rng() % 9),
                       C = static_cast<uint16_t>(rng() % 50);
        const int32_t H = 40 + static_cast<int32_t>(rng() % 160);
        SCOPED_TRACE("S " + std::to_string(S) + " D " + std::to_string(D) + " H " + std::to_string(H) + " C " +
                     std::to_string(C));
        rect_ = {10, 10, 210, 10 + H};
        ASSERT_EQ(create_lb(0, 0, 1, WGL_BORDER_NULL, S, D), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(C)), WGLR_OK);
        for (uint16_t i = 1; i < C; i += 3) ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(i)), WGLR_OK);
        if (C > 0) (void)cmd(WGL_CMD_LB_SET_HLT, w(rng() % C), w(1));  // a disabled one is refused
        const HANDLE_T surf = shown_surface();
        ASSERT_NE(surf, NULL_HANDLE);
        WGL_LB_KEY_MAP_T km{kNextKey, kPrevKey, kSelKey, 0x3F010u, 0x3F011u};
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_KEY_MAP, &km), WGLR_OK);
        for (int op = 0; op < 6; ++op) {
            const uint32_t k = rng() % 4;
            if (k == 0 && C > 0) {
                (void)cmd(WGL_CMD_LB_SET_VIEW, w(rng() % C), w(rng() % C));  // out of range: refused
            } else {
                const uint32_t keys[] = {kNextKey, kPrevKey, 0x3F010u, 0x3F011u};
                (void)key(WGL_MSG_KEY_DOWN, keys[rng() % 4]);
            }
            on_app([&] { ASSERT_EQ(x_wgl_repaint(lb_, nullptr, TRUE), WGLR_OK); });
            ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
            // The model: the list area {5, 5, 195, H - 5} in its own colour,
            // the view's elements over it at their rectangles.
            const int32_t top = 5, bottom = H - 5;
            std::vector<uint32_t> want(static_cast<size_t>(std::max(bottom - top, 0)), list_bk);
            // Every element whose rectangle in the view meets the area shows.
            const auto st = states();
            const uint16_t h = hlt();
            for (uint32_t i = 0; i < C; ++i) {
                GL_RECT_T r{};
                ASSERT_EQ(cmd(WGL_CNT_LB_GET_ELEM_RECT, w(i), &r), WGLR_OK);
                const uint32_t c = i == h ? hlt_clr : (st[i] & WGL_LB_ELEM_STATE_DISABLED) != 0 ? disabled : plain;
                for (int32_t y = std::max(r.i4_top, top); y < std::min(r.i4_bottom, bottom); ++y)
                    want[static_cast<size_t>(y - top)] = c;
            }
            for (int32_t y = top; y < bottom; ++y) {
                const uint32_t got = x_wgl_test_pixel(surf, 10 + 193, 10 + y);
                if (got != want[static_cast<size_t>(y - top)]) {
                    ADD_FAILURE() << "op " << op << " row " << y << ": " << std::hex << got << " for "
                                  << want[static_cast<size_t>(y - top)];
                    break;
                }
            }
        }
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(lb_), WGLR_OK); });
        lb_ = NULL_HANDLE;
    }
}

// A text one character too wide: left to right the start of the text and
// then "...", right to left "..." and then the end of the text.
TEST_F(LbLook, EllipsisByDirection) {
    cols_[0] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 80, 40};
    make_lb(0, 1);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(0, 0)), const_cast<UTF16_T *>(u(u"A long channel name"))), WGLR_OK);
    ASSERT_NE(shown_surface(), NULL_HANDLE);
    for (uint32_t dir : {1u, 2u}) {
        SCOPED_TRACE(dir);
        ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_TEXT_DIR, w(dir)), WGLR_OK);
        const auto d = repaint_strings();
        ASSERT_EQ(d.size(), 2u);
        const WGL_TEST_DRAW_T &dots = dir == 1 ? d[1] : d[0], &text = dir == 1 ? d[0] : d[1];
        EXPECT_EQ(dots.ui4_count, 3u);
        EXPECT_GT(text.ui4_count, 0u);
        EXPECT_LT(text.ui4_count, 19u);
        if (dir == 1) {
            EXPECT_LT(text.t_rect.i4_left, dots.t_rect.i4_left);
        } else {
            EXPECT_LT(dots.t_rect.i4_left, text.t_rect.i4_left);
        }
    }
}

// Soft hyphens: one inside a text that fits is not drawn; one that ends
// the text is drawn as a hyphen right after the rest.
TEST_F(LbLook, SoftHyphens) {
    cols_[0] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 150, 40};
    make_lb(0, 1);
    ASSERT_NE(shown_surface(), NULL_HANDLE);
    struct Case {
        const char16_t *text;
        std::vector<uint32_t> counts;  // the strings drawn, by their character counts
    } cases[] = {
        {u"ab\u00ADcd", {5}},
        {u"abcd\u00AD", {4, 1}},
    };
    for (const Case &k : cases) {
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(0, 0)), const_cast<UTF16_T *>(u(k.text))), WGLR_OK);
        std::vector<uint32_t> counts;
        for (const WGL_TEST_DRAW_T &d : repaint_strings()) counts.push_back(d.ui4_count);
        EXPECT_EQ(counts, k.counts);
    }
}

}  // namespace
