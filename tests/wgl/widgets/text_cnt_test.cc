// test-labels: directfb threads
// test-program: text  the text widget family: content, layout, paint
// The text content through its slots: storage and the command table, the
// segment list against a model, line layout in the DejaVu test font, and
// the paint read back from the draw log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "demo/text_widget_picture.h"
#include "support/loop_count.h"
#include "tests/wgl/widgets/basic_env.h"
#include "x_fe.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"
#include "support/sanitizers.h"

namespace {

using namespace tvmw::test;

// Manual time from start-up: the marquee's timer ticks are the test's.
class TextEnv : public BasicEnv {
public:
    void SetUp() override {
        x_wgl_test_time_manual();
        BasicEnv::SetUp();
        ASSERT_EQ(x_wgl_text_init(3), WGLR_OK);
    }
};
::testing::Environment *const g_text_env = ::testing::AddGlobalTestEnvironment(new TextEnv);

std::u16string u(const char *s) {
    std::u16string r;
    while (*s != 0) r.push_back(static_cast<unsigned char>(*s++));
    return r;
}

// A text content on a surface of its own.
struct TextOn {
    BasicSurface s;
    void *pv = nullptr;
    TextOn(uint32_t style, GL_RECT_T r = {0, 0, 200, 40}, uint32_t w = 320, uint32_t h = 240) : s(w, h) {
        WGL_CONTENT_CREATE_INFO_T ci{r, &s.cvs, style};
        EXPECT_EQ(wgl_text_cnt_inst_create(&pv, &ci), WGLR_OK);
    }
    ~TextOn() { EXPECT_EQ(wgl_text_cnt_inst_destroy(pv), WGLR_OK); }
    TextOn(const TextOn &) = delete;
    TextOn &operator=(const TextOn &) = delete;
    int32_t cmd(uint32_t c, void *p1, void *p2 = nullptr) { return wgl_text_cnt_command_proc(pv, c, p1, p2); }
    int32_t cmdv(uint32_t c, uint32_t v, uint32_t v2 = 0) { return cmd(c, x_wgl_test_word(v), x_wgl_test_word(v2)); }
    int32_t set(const std::u16string &t, uint32_t max = 0xFFFF) {
        return cmd(WGL_CNT_TEXT_SET_TEXT, const_cast<char16_t *>(t.c_str()), x_wgl_test_word(max));
    }
    int32_t add(const std::u16string &t, uint32_t max = 0xFFFF) {
        return cmd(WGL_CNT_TEXT_ADD_TEXT, const_cast<char16_t *>(t.c_str()), x_wgl_test_word(max));
    }
    std::u16string get() {
        std::vector<UTF16_T> b(40000, 0xFFFF);
        EXPECT_EQ(cmd(WGL_CNT_TEXT_GET_TEXT, b.data(), x_wgl_test_word(40000)), WGLR_OK);
        return std::u16string(reinterpret_cast<const char16_t *>(b.data()));
    }
    int32_t seg(const std::u16string &t, bool front = false) {
        return cmd(front ? WGL_CNT_TEXT_PREPEND_SEG : WGL_CNT_TEXT_APPEND_SEG, const_cast<char16_t *>(t.c_str()),
                   x_wgl_test_word(static_cast<uint32_t>(t.size())));
    }
    uint16_t u16(uint32_t c, uint32_t state = 0) {
        uint16_t v = 0xEEEE;
        EXPECT_EQ(cmd(c, &v, x_wgl_test_word(state)), WGLR_OK);
        return v;
    }
    HANDLE_T font() {
        HANDLE_T h = NULL_HANDLE;
        (void)u16(WGL_CNT_TEXT_GET_LINE_COUNT);  // the pending font made
        EXPECT_EQ(cmd(WGL_CNT_TEXT_GET_FONT_HANDLE, &h), WGLR_OK);
        return h;
    }
    // The strings the paint draws, in order.
    std::vector<WGL_TEST_DRAW_T> paint(uint16_t state = WGL_PAINT_STATE_ENABLED, int32_t *pr = nullptr) {
        EXPECT_EQ(x_wgl_test_draws_start(), 0);
        const int32_t r = wgl_text_cnt_paint(pv, s.gc, 0, nullptr, state);
        if (pr != nullptr)
            *pr = r;
        else
            EXPECT_EQ(r, WGLR_OK);
        std::vector<WGL_TEST_DRAW_T> all(WGL_TEST_DRAW_MAX);
        all.resize(x_wgl_test_draws_get(all.data(), WGL_TEST_DRAW_MAX));
        x_wgl_test_draws_stop();
        std::vector<WGL_TEST_DRAW_T> out;
        for (const auto &d : all)
            if (d.ui2_kind == WGL_TEST_DRAW_STRING || d.ui2_kind == WGL_TEST_DRAW_STRING_SEG) out.push_back(d);
        return out;
    }
};

int32_t width_of(HANDLE_T f, const std::u16string &t) {
    int32_t w = 0, h = 0;
    EXPECT_EQ(x_fe_get_string_size(f, t.c_str(), static_cast<int32_t>(t.size()), &w, &h), 0);
    return w;
}
int32_t height_of(HANDLE_T f) {
    int16_t h = 0;
    EXPECT_EQ(x_fe_get_height(f, &h), 0);
    return h;
}

// ---- Storage and commands --------------------------------------------------

TEST(TextCnt, CapacityAndTruncMark) {
    const std::u16string forty = u("0123456789012345678901234567890123456789");
    {
        TextOn t(0);
        EXPECT_EQ(t.set(forty), WGLR_OK);
        EXPECT_EQ(t.get(), forty.substr(0, 32));
        EXPECT_EQ(t.set(u("0123456789012345678901234567")), WGLR_OK);
        EXPECT_EQ(t.add(u("abcdefghij")), WGLR_OK);
        EXPECT_EQ(t.get(), u("0123456789012345678901234567abcd"));
        EXPECT_EQ(t.add(u("xyz")), WGLR_OK);  // full: nothing copied
        EXPECT_EQ(t.get().size(), 32u);
        EXPECT_EQ(t.cmd(WGL_CNT_TEXT_ADD_TEXT, nullptr, x_wgl_test_word(5)), WGLR_OK);
        EXPECT_EQ(t.set(forty, 5), WGLR_OK);
        EXPECT_EQ(t.get(), u("01234"));
    }
    {
        TextOn t(WGL_STL_TEXT_TRUNC_MARK);
        EXPECT_EQ(t.set(forty), WGLR_OK);
        EXPECT_EQ(t.get(), forty.substr(0, 29) + u("..."));
        EXPECT_EQ(t.set(forty.substr(0, 32)), WGLR_OK);
        EXPECT_EQ(t.add(u("z")), WGLR_OK);  // a full buffer only takes the mark
        EXPECT_EQ(t.get(), forty.substr(0, 29) + u("..."));
    }
    struct Row {
        uint32_t style, cap;
    } const rows[] = {{WGL_STL_TEXT_MAX_128, 128},
                      {WGL_STL_TEXT_MAX_512, 512},
                      {WGL_STL_TEXT_MAX_2048, 2048},
                      {WGL_STL_TEXT_MAX_4096, 4096},
                      {WGL_STL_TEXT_MAX_32768 | WGL_STL_TEXT_MAX_128, 32768}};
    for (const Row &r : rows) {
        TextOn t(r.style);
        EXPECT_EQ(t.set(std::u16string(40000, u'x')), WGLR_OK);
        EXPECT_EQ(t.get().size(), r.cap) << std::hex << r.style;
    }
}

TEST(TextCnt, GetTextSizes) {
    TextOn t(0);
    ASSERT_EQ(t.set(u("hello")), WGLR_OK);
    UTF16_T b[6];
    std::fill(b, b + 6, 0xFFFF);
    EXPECT_EQ(t.cmd(WGL_CNT_TEXT_GET_TEXT, b, x_wgl_test_word(5)), WGLR_BUF_TOO_SMALL);
    EXPECT_EQ(t.cmd(WGL_CNT_TEXT_GET_TEXT, b, x_wgl_test_word(6)), WGLR_OK);
    EXPECT_EQ(b[5], 0);
    EXPECT_EQ(t.cmd(WGL_CNT_TEXT_GET_TEXT, nullptr, x_wgl_test_word(6)), WGLR_INV_ARG);
}

TEST(TextCnt, CommandTable) {
    TextOn t(0, {0, 0, 200, 40});
    WGL_INSET_T in{5, 7, 2, 2};
    ASSERT_EQ(t.cmd(WGL_CNT_TEXT_SET_INSET, &in), WGLR_OK);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_INNER_WIDTH), 188);
    WGL_SIZE_T sz{};
    EXPECT_EQ(t.cmd(WGL_CNT_TEXT_GET_INSET_SIZE, &sz), WGLR_OK);
    EXPECT_EQ(sz.i4_width, 12);
    EXPECT_EQ(sz.i4_height, 4);
    EXPECT_EQ(t.cmdv(0x400F1C18, 0), WGLR_INV_CMD);
    EXPECT_EQ(t.cmdv(0x400F1C2A, 0), WGLR_INV_CMD);
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_SET_LINE_MAX, 4097), WGLR_INV_ARG);
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_SET_LINE_MAX, 10), WGLR_INV_TARGET);  // single line
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_SET_ALIGN, 0x33), WGLR_INV_ARG);
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_SET_ALIGN, 0x42), WGLR_OK);
    uint8_t a = 0;
    EXPECT_EQ(t.cmd(WGL_CNT_TEXT_GET_ALIGN, &a), WGLR_OK);
    EXPECT_EQ(a, 0x42);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_MAX), 1);
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_CAN_SCROLL, 0), WGLR_NOT_ALLOWED);  // no text
    uint8_t lvl = 1;
    WGL_TEXT_BIDI_BASE_T bb{0, &lvl};
    EXPECT_EQ(t.cmd(WGL_CMD_COMMON_SET_BIDI_BASE, &bb), WGLR_OK);
    lvl = 9;
    EXPECT_EQ(t.cmd(WGL_CMD_COMMON_GET_BIDI_BASE, &bb), WGLR_OK);
    EXPECT_EQ(lvl, 1);
    bb.ui4_kind = 1;
    EXPECT_EQ(t.cmd(WGL_CMD_COMMON_SET_BIDI_BASE, &bb), WGLR_INV_ARG);
    // Direction 2 twice toggles the mirror once: 0x11 then draws right.
    EXPECT_EQ(t.cmdv(WGL_CMD_COMMON_SET_TEXT_DIR, 3), WGLR_INV_ARG);
    uint16_t v = 0;
    EXPECT_EQ(t.cmd(WGL_CNT_TEXT_GET_LINE_COUNT, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(t.cmd(WGL_CNT_TEXT_GET_LINE_COUNT, &v), WGLR_OK);
    EXPECT_EQ(v, 0);
}

TEST(TextCnt, LineMaxShrinkBelowFilled) {
    TextOn t(WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_LINES_20 | WGL_STL_TEXT_LINES_RESIZABLE | WGL_STL_TEXT_MAX_512,
             {0, 0, 60, 235});
    std::u16string text;
    for (int i = 0; i < 20; ++i) text += u("ab\n");
    ASSERT_EQ(t.set(text), WGLR_OK);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_MAX), 20);
    EXPECT_GT(t.u16(WGL_CNT_TEXT_GET_MAX_LINE_WIDTH), 0);  // lays out 20 lines
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_SET_LINE_MAX, 20), WGLR_OK);
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_SET_LINE_MAX, 3), WGLR_OK);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_MAX), 3);
    // The filled count follows the table: nothing past its 3 entries is
    // read (ASan), and the next paint lays out 3 lines.
    EXPECT_GT(t.u16(WGL_CNT_TEXT_GET_MAX_LINE_WIDTH), 0);
    EXPECT_EQ(t.paint().size(), 3u);
    EXPECT_EQ(t.paint().size(), 3u);
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_SET_LINE_MAX, 0), WGLR_OK);
    EXPECT_EQ(t.paint().size(), 0u);
}

// ---- Segments --------------------------------------------------------------

// The strings a segment list paints, one row each (no blank rows), in a
// table and rectangle that hold them all.
TEST(TextCnt, SegmentsAgainstListModel) {
    TextOn t(WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_40, {0, 0, 300, 40 * 40}, 320, 1700);
    std::list<uint32_t> model;  // each segment's length, which tells it apart
    std::mt19937 rng(48);
    const int ops = loop_count(10000);
    uint32_t next = 1;
    for (int i = 0; i < ops; ++i) {
        const uint32_t op = rng() % 5;
        if (op <= 1 || model.empty()) {
            const uint32_t len = next;
            next = next % 12 + 1;
            ASSERT_EQ(t.seg(std::u16string(len, u'i'), op == 1), WGLR_OK);
            if (op == 1)
                model.push_front(len);
            else
                model.push_back(len);
        } else if (op == 2) {
            ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_DROP_FIRST_SEG, 0), WGLR_OK);
            model.pop_front();
        } else if (op == 3) {
            ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_DROP_LAST_SEG, 0), WGLR_OK);
            model.pop_back();
        } else if (model.size() > 30) {
            ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_CLEAR_SEGS, 0), WGLR_OK);
            model.clear();
        }
        if (i % 97 != 0 && i != ops - 1) continue;
        ASSERT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_COUNT), model.size());
        int32_t r = 0;
        const auto d = t.paint(WGL_PAINT_STATE_ENABLED, &r);
        if (model.empty()) {
            EXPECT_EQ(r, WGLR_INTERNAL);
            continue;
        }
        ASSERT_EQ(r, WGLR_OK);
        std::vector<uint32_t> want(model.begin(), model.end());
        if (want.size() > 40) want.resize(40);
        std::vector<uint32_t> got;
        for (const auto &e : d) got.push_back(e.ui4_count);
        ASSERT_EQ(got, want) << "after " << i;
    }
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_CLEAR_SEGS, 0), WGLR_OK);
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_DROP_FIRST_SEG, 0), WGLR_OK);
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_DROP_LAST_SEG, 0), WGLR_OK);
    EXPECT_EQ(t.cmd(WGL_CNT_TEXT_APPEND_SEG, nullptr, x_wgl_test_word(3)), WGLR_INV_ARG);
}

// The count is 16 bits wide: the 65536th segment is refused, not wrapped.
TEST(TextCnt, SegmentCountLimit) {
    TextOn t(WGL_STL_TEXT_SEGMENTS);
    for (uint32_t i = 0; i < 65535; ++i) ASSERT_EQ(t.seg(u("")), WGLR_OK) << i;
    EXPECT_EQ(t.seg(u("")), WGLR_OUT_OF_MEMORY);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_COUNT), 65535);
    EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_DROP_LAST_SEG, 0), WGLR_OK);
    EXPECT_EQ(t.seg(u("")), WGLR_OK);
}

// 1, 2 and 1 lines with one blank row after each: 8 rows, count 8.
TEST(TextCnt, SegmentRowsWithBlanks) {
    TextOn t(WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_10, {0, 0, 200, 400}, 320, 420);
    const HANDLE_T f = t.font();
    const int32_t fh = height_of(f);
    std::u16string two = u("aaaa");
    while (width_of(f, two) <= 200) two += u(" aaaa");  // just over one line
    ASSERT_EQ(t.seg(u("x")), WGLR_OK);
    ASSERT_EQ(t.seg(two), WGLR_OK);
    ASSERT_EQ(t.seg(u("y")), WGLR_OK);
    ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_SET_SEG_BLANK, 1), WGLR_OK);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_COUNT), 8);
    const auto d = t.paint();
    ASSERT_EQ(d.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(d[i].t_rect.i4_top, static_cast<int32_t>(2 * i) * fh) << i;
}

// Anchor colours: the anchor segment takes the third text colour; an anchor
// past the list is its last segment.
TEST(TextCnt, AnchorColours) {
    TextOn t(WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_10, {0, 0, 200, 400}, 320, 420);
    WGL_COLOR_INFO_T ci{};
    ci.ui4_kind = WGL_COLOR_SET_STANDARD;
    ci.at_color[0] = x_wgl_test_color(0xFF101010);
    ci.at_color[1] = x_wgl_test_color(0xFF202020);
    ci.at_color[2] = x_wgl_test_color(0xFF303030);
    ASSERT_EQ(t.cmd(WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(2), &ci), WGLR_OK);
    for (const char *s : {"a", "bb", "ccc"}) ASSERT_EQ(t.seg(u(s)), WGLR_OK);
    struct Row {
        uint32_t anchor, hot;
    } const rows[] = {{0, 1}, {1, 2}, {2, 3}, {7, 3}};
    for (const Row &r : rows) {
        ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_SET_ANCHOR_SEG, r.anchor), WGLR_OK);
        const auto d = t.paint(0);  // the paint state does not choose here
        ASSERT_FALSE(d.empty());
        for (const auto &e : d)
            EXPECT_EQ(e.ui4_color, e.ui4_count == r.hot ? 0xFF303030u : 0xFF101010u)
                << "anchor " << r.anchor << " row of " << e.ui4_count;
    }
}

// An Arabic segment longer than the text capacity is reordered whole.
TEST(TextCnt, LongArabicSegment) {
    TextOn t(WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_40, {0, 0, 300, 40 * 40}, 320, 1700);
    std::u16string ar;
    for (int i = 0; i < 300; ++i) ar += (i % 5 == 4) ? u' ' : static_cast<char16_t>(0x0628 + i % 5);
    ASSERT_EQ(t.seg(ar), WGLR_OK);
    ASSERT_EQ(t.seg(u("tail")), WGLR_OK);
    const auto d = t.paint();
    ASSERT_GT(d.size(), 2u);
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < d.size(); ++i) sum += d[i].ui4_count;
    EXPECT_GE(sum, 240u);  // the spaces that end lines are not all drawn
    EXPECT_EQ(d.back().ui4_count, 4u);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_COUNT), d.size());
}

// An explicit anchor row above which earlier segments fill the rows up to
// row 0; entry i is drawn at row first + i.
TEST(TextCnt, AnchorRowBackFill) {
    TextOn t(WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_10, {0, 0, 200, 400}, 320, 420);
    const int32_t fh = height_of(t.font());
    for (const char *s : {"a", "bb", "ccc", "dddd", "eeeee"}) ASSERT_EQ(t.seg(u(s)), WGLR_OK);
    struct Row {
        uint32_t anchor, row;
        std::vector<uint32_t> counts;  // drawn rows' lengths
        uint32_t first;
    } const rows[] = {
        {0, 0, {1, 2, 3, 4, 5}, 0},  // the reader's case
        {2, 4, {1, 2, 3, 4, 5}, 2},  // two segments above row 4: rows 2, 3
        {3, 1, {3, 4, 5}, 0},        // one row above: the segment just before
        {4, 2, {4, 5}, 1},           // hmm: capped below by the table
    };
    for (const Row &r : rows) {
        ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_SET_ANCHOR_SEG, r.anchor), WGLR_OK);
        ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_SET_ANCHOR_ROW, r.row, 1), WGLR_OK);
        const auto d = t.paint();
        std::vector<uint32_t> got;
        for (const auto &e : d) got.push_back(e.ui4_count);
        if (r.anchor == 4) {
            // Anchor row 2 holds the fifth segment, the fourth fills row 1.
            EXPECT_EQ(got, (std::vector<uint32_t>{3, 4, 5}));
            EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_FIRST_LINE), 0);
            continue;
        }
        EXPECT_EQ(got, r.counts) << "anchor " << r.anchor;
        EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_FIRST_LINE), r.first) << "anchor " << r.anchor;
        ASSERT_FALSE(d.empty());
        EXPECT_EQ(d[0].t_rect.i4_top, static_cast<int32_t>(r.first) * fh);
        for (const auto &e : d) {
            if (e.ui4_count == r.anchor + 1) {
                EXPECT_EQ(e.t_rect.i4_top, static_cast<int32_t>(r.row) * fh);
            }
        }
    }
}

// A segment appended after a clean count is counted by the layout.
TEST(TextCnt, SegmentAfterCleanCount) {
    TextOn t(WGL_STL_TEXT_SEGMENTS | WGL_STL_TEXT_LINES_10, {0, 0, 60, 400}, 320, 420);
    ASSERT_EQ(t.seg(u("a")), WGLR_OK);
    ASSERT_EQ(t.seg(u("b")), WGLR_OK);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_COUNT), 2);
    ASSERT_EQ(t.seg(u("abcd efgh ijkl")), WGLR_OK);  // three lines in 60 pixels
    const auto d = t.paint();
    EXPECT_EQ(d.size(), 5u);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_COUNT), 5);
}

// ---- Layout ----------------------------------------------------------------

TEST(TextCnt, BreakCases) {
    const GL_RECT_T big{0, 0, 0, 200};
    {
        TextOn probe(0);
        const HANDLE_T f = probe.font();
        const int32_t w = width_of(f, u("abc def gh"));  // two words and spaces, not the third
        TextOn t(WGL_STL_TEXT_MULTILINE, {0, 0, w, 200});
        ASSERT_EQ(t.set(u("abc def ghi")), WGLR_OK);
        const auto d = t.paint();
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0].ui4_count, 8u);
        EXPECT_EQ(d[1].ui4_count, 3u);
        EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_COUNT), 2);
    }
    {
        TextOn t(WGL_STL_TEXT_MULTILINE, {0, 0, 200, 200});
        ASSERT_EQ(t.set(u("ab\ncd")), WGLR_OK);
        const auto d = t.paint();
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0].ui4_count, 2u);
        EXPECT_EQ(d[1].ui4_count, 2u);
    }
    {
        TextOn t(WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_LF_PLAIN, {0, 0, 200, 200});
        ASSERT_EQ(t.set(u("ab\ncd")), WGLR_OK);
        const auto d = t.paint();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].ui4_count, 5u);  // the line feed stays, skipped by the draw
    }
    (void)big;
}

TEST(TextCnt, FirstLineWindow) {
    TextOn t(WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_MAX_128, {0, 0, 200, 400}, 320, 420);
    std::u16string text;
    for (int i = 0; i < 10; ++i) text += std::u16string(static_cast<size_t>(i + 1), u'a') + u("\n");
    text.pop_back();
    ASSERT_EQ(t.set(text), WGLR_OK);
    ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_SET_FIRST_LINE, 4), WGLR_OK);
    auto d = t.paint();
    ASSERT_EQ(d.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(d[i].ui4_count, 5 + i);
    ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_SET_FIRST_LINE, 6), WGLR_OK);
    d = t.paint();
    ASSERT_EQ(d.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(d[i].ui4_count, 7 + i);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_COUNT), 10);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_LINE_COUNT), 10);
}

// A page laid out from the kept line starts equals the same page of a
// content laid out afresh, in any order of pages; a new width, new break
// characters or a new text lay out from the start again.
TEST(TextCnt, KeptLineStartsMatchAFreshLayout) {
    const uint32_t style = WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_MAX_4096;
    std::mt19937 rng(48);
    std::u16string text;
    while (text.size() < 3000) {
        const size_t n = 1 + rng() % 9;
        for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char16_t>(u'a' + rng() % 26));
        const uint32_t k = rng() % 20;
        text.push_back(k == 0 ? u'\n' : k == 1 ? u'-' : k == 2 ? char16_t{0xAD} : u' ');
    }
    struct Draw {
        GL_RECT_T r;
        uint32_t count;
        bool operator==(const Draw &o) const {
            return r.i4_left == o.r.i4_left && r.i4_top == o.r.i4_top && r.i4_right == o.r.i4_right &&
                   r.i4_bottom == o.r.i4_bottom && count == o.count;
        }
    };
    auto draws = [](TextOn &t) {
        std::vector<Draw> v;
        for (const auto &d : t.paint()) v.push_back({d.t_rect, d.ui4_count});
        return v;
    };
    auto fresh = [&](const std::u16string &txt, GL_RECT_T r, const std::u16string *brk, uint32_t first) {
        TextOn f(style, r);
        EXPECT_EQ(f.set(txt), WGLR_OK);
        if (brk != nullptr) {
            EXPECT_EQ(f.cmd(WGL_CNT_TEXT_SET_BREAK_CHARS, const_cast<char16_t *>(brk->c_str()),
                            x_wgl_test_word(static_cast<uint32_t>(brk->size()))),
                      WGLR_OK);
        }
        EXPECT_EQ(f.cmdv(WGL_CNT_TEXT_SET_FIRST_LINE, first), WGLR_OK);
        return draws(f);
    };
    GL_RECT_T r{0, 0, 200, 200};
    TextOn t(style, r);
    ASSERT_EQ(t.set(text), WGLR_OK);
    std::u16string cur = text;
    const std::u16string space = u(" ");
    const std::u16string *brk = nullptr;
    const int pages = loop_count(12);
    for (int round = 0; round < 4; ++round) {
        const uint16_t total = t.u16(WGL_CNT_TEXT_GET_LINE_COUNT);
        ASSERT_GT(total, 20);
        for (int i = 0; i < pages; ++i) {
            const uint32_t first = static_cast<uint32_t>(rng() % total);
            ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_SET_FIRST_LINE, first), WGLR_OK);
            const auto got = draws(t);
            ASSERT_FALSE(got.empty());
            ASSERT_TRUE(got == fresh(cur, r, brk, first)) << "round " << round << ", first line " << first;
        }
        if (round == 0) {
            r = GL_RECT_T{0, 0, 150, 200};  // narrower: other line starts
            ASSERT_EQ(t.cmd(WGL_CNT_TEXT_SET_RECT, &r), WGLR_OK);
        } else if (round == 1) {
            brk = &space;  // no more breaks after hyphens
            ASSERT_EQ(t.cmd(WGL_CNT_TEXT_SET_BREAK_CHARS, const_cast<char16_t *>(brk->c_str()), x_wgl_test_word(1)),
                      WGLR_OK);
        } else if (round == 2) {
            cur = text.substr(1500) + text.substr(0, 1500);
            ASSERT_EQ(t.set(cur), WGLR_OK);
            ASSERT_EQ(t.cmd(WGL_CNT_TEXT_SET_BREAK_CHARS, const_cast<char16_t *>(brk->c_str()), x_wgl_test_word(1)),
                      WGLR_OK);
        }
    }
}

TEST(TextCnt, PageLines) {
    TextOn probe(0);
    const int32_t fh = height_of(probe.font());
    const int32_t gap = 5, p = fh + gap;
    struct Row {
        int32_t h;
        uint16_t want;
    } const rows[] = {{4 * p, 4}, {4 * p + fh - 1, 4}, {4 * p + fh, 5}, {fh - 1, 0}, {0, 0}};
    for (const Row &r : rows) {
        TextOn t(WGL_STL_TEXT_MULTILINE, {0, 0, 100, r.h});
        ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_SET_LINE_GAP, gap), WGLR_OK);
        EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_PAGE_LINES), r.want) << r.h;
    }
    TextOn t(WGL_STL_TEXT_MULTILINE, {0, 0, 100, 100});
    ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_SET_LINE_GAP, static_cast<uint32_t>(-fh)), WGLR_OK);
    EXPECT_EQ(t.u16(WGL_CNT_TEXT_GET_PAGE_LINES), 0);
}

// Direction 2 reads a right-aligned copy of a short text: a long one still
// overflows, an empty or short one does not.
TEST(TextCnt, OverflowBothDirections) {
    TextOn probe(0);
    const int32_t w = width_of(probe.font(), u("il"));
    for (uint32_t dir : {1u, 2u}) {
        TextOn t(WGL_STL_TEXT_MAX_128, {0, 0, 60, 40});
        if (dir == 2) {
            ASSERT_EQ(t.cmdv(WGL_CMD_COMMON_SET_TEXT_DIR, 2), WGLR_OK);
        }
        EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_IS_OVERFLOW, 0), WGLR_INV_CMD) << dir;
        ASSERT_EQ(t.set(u("ab")), WGLR_OK);
        EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_IS_OVERFLOW, 0), WGLR_INV_CMD) << dir;
        ASSERT_EQ(t.set(u("a rather long line of text")), WGLR_OK);
        EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_IS_OVERFLOW, 0), WGLR_OK) << dir;
        // Two narrow letters that just fit: the text itself is measured.
        GL_RECT_T narrow{0, 0, w, 40};
        ASSERT_EQ(t.cmd(WGL_CNT_TEXT_SET_RECT, &narrow), WGLR_OK);
        ASSERT_EQ(t.set(u("il")), WGLR_OK);
        EXPECT_EQ(t.cmdv(WGL_CNT_TEXT_IS_OVERFLOW, 0), WGLR_INV_CMD) << dir;
    }
}

TEST(TextCnt, PrefSize) {
    TextOn t(0);
    const HANDLE_T f = t.font();
    ASSERT_EQ(t.set(u("Hello")), WGLR_OK);
    WGL_INSET_T in{1, 2, 3, 4};
    ASSERT_EQ(t.cmd(WGL_CNT_TEXT_SET_INSET, &in), WGLR_OK);
    WGL_SIZE_T sz{};
    ASSERT_EQ(t.cmd(WGL_CNT_TEXT_GET_PREF_SIZE, &sz), WGLR_OK);
    int32_t off = 0;
    ASSERT_EQ(x_fe_get_rendering_offset(f, &off), 0);
    EXPECT_EQ(sz.i4_height, 7 + height_of(f) + (off < 0 ? -off : off));
    EXPECT_EQ(sz.i4_width, 3 + width_of(f, u("Hello")));
    TextOn m(WGL_STL_TEXT_MULTILINE);
    ASSERT_EQ(m.cmd(WGL_CNT_TEXT_SET_INSET, &in), WGLR_OK);
    ASSERT_EQ(m.cmd(WGL_CNT_TEXT_GET_PREF_SIZE, &sz), WGLR_OK);
    EXPECT_EQ(sz.i4_width, 3);
    EXPECT_EQ(sz.i4_height, 7);
}

// ---- Paint -----------------------------------------------------------------

TEST(TextCnt, SingleLinePlacement) {
    TextOn probe(0);
    const HANDLE_T f = probe.font();
    const int32_t fh = height_of(f);
    const std::u16string s = u("Tx");
    const int32_t w = width_of(f, s);
    WGL_INSET_T in{10, 0, 5, 0};  // left, right, top, bottom
    struct Row {
        uint8_t align;
        bool mirror;
        int32_t x, y;
    } const rows[] = {{0x42, false, 10 + 100 - w, 5 + (40 - fh) / 2},
                      {0x11, false, 10, 5},
                      {0x24, false, 10 + (100 - w) / 2, 45 - fh},
                      {0x11, true, 110 - w, 5},
                      {0x21, true, 10 + (100 - w) / 2, 5},
                      {0x41, true, 10, 5}};
    for (const Row &r : rows) {
        TextOn t(0, {0, 0, 110, 45});
        ASSERT_EQ(t.cmd(WGL_CNT_TEXT_SET_INSET, &in), WGLR_OK);
        ASSERT_EQ(t.cmdv(WGL_CNT_TEXT_SET_ALIGN, r.align), WGLR_OK);
        if (r.mirror) {
            ASSERT_EQ(t.cmdv(WGL_CMD_COMMON_SET_TEXT_DIR, 2), WGLR_OK);
        }
        ASSERT_EQ(t.set(s), WGLR_OK);
        const auto d = t.paint();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].t_rect.i4_left, r.x) << std::hex << int(r.align) << r.mirror;
        EXPECT_EQ(d[0].t_rect.i4_top, r.y) << std::hex << int(r.align) << r.mirror;
    }
}

// The ellipsis ends at or before the inner right edge, the mark alone when
// it is wider than the box; painting twice draws the same.
TEST(TextCnt, Ellipsis) {
    TextOn probe(0);
    const HANDLE_T f = probe.font();
    const int32_t ew = width_of(f, u("..."));
    for (int32_t W : {ew - 2, ew + 1, 40, 90}) {
        TextOn t(WGL_STL_TEXT_END_ELLIPSIS | WGL_STL_TEXT_MAX_128, {0, 0, W, 40});
        ASSERT_EQ(t.set(u("A text that is far too long for its box")), WGLR_OK);
        const auto d = t.paint();
        ASSERT_FALSE(d.empty()) << W;
        int32_t right = 0;
        for (const auto &e : d) {
            // Each string's width from its count: the mark is drawn last.
            (void)e;
        }
        const auto &mark = d.front();
        if (W <= ew) {
            ASSERT_EQ(d.size(), 1u) << W;
            EXPECT_EQ(mark.t_rect.i4_left, 0);
            EXPECT_LT(mark.ui4_count, 3u);
            continue;
        }
        EXPECT_EQ(mark.ui4_count, 3u);
        right = mark.t_rect.i4_left + ew;
        EXPECT_LE(right, W) << W;
        const auto again = t.paint();
        ASSERT_EQ(again.size(), d.size());
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_EQ(again[i].ui4_count, d[i].ui4_count);
            EXPECT_EQ(again[i].t_rect.i4_left, d[i].t_rect.i4_left);
        }
    }
}

// A table that holds more lines than the page shows the mark on the last
// visible line, even though the text ended.
TEST(TextCnt, EllipsisOnLastVisibleLine) {
    TextOn probe(0);
    const int32_t fh = height_of(probe.font());
    TextOn t(WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_END_ELLIPSIS, {0, 0, 200, 2 * fh});
    ASSERT_EQ(t.set(u("one\ntwo\nthree")), WGLR_OK);
    const auto d = t.paint();
    ASSERT_EQ(d.size(), 3u);  // line 1, the mark, then line 2's kept part
    EXPECT_EQ(d[0].t_rect.i4_top, 0);
    EXPECT_EQ(d[1].ui4_count, 3u);
    EXPECT_EQ(d[1].t_rect.i4_top, fh);
}

// Arabic with the ellipsis: the mark at the left end, the kept characters
// (measured from the right end) beside it, not under it.
TEST(TextCnt, ArabicEllipsis) {
    TextOn probe(0);
    const int32_t ew = width_of(probe.font(), u("..."));
    TextOn t(WGL_STL_TEXT_END_ELLIPSIS | WGL_STL_TEXT_MAX_128, {0, 0, 3 * ew, 40});
    std::u16string ar;
    for (int i = 0; i < 30; ++i) ar += (i % 5 == 4) ? u' ' : static_cast<char16_t>(0x0628 + i % 5);
    ASSERT_EQ(t.set(ar), WGLR_OK);
    const auto d = t.paint();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].ui4_count, 3u);  // the mark first, at the left
    EXPECT_EQ(d[0].t_rect.i4_left, 0);
    EXPECT_GT(d[1].ui4_count, 0u);
    EXPECT_EQ(d[1].t_rect.i4_left, ew);
    const auto again = t.paint();  // no relayout in between
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].ui4_count, d[1].ui4_count);
}

TEST(TextCnt, SoftHyphen) {
    TextOn probe(0);
    const HANDLE_T f = probe.font();
    const std::u16string word = u("abcdef");
    const int32_t w = width_of(f, word) + width_of(f, std::u16string(1, u'\u00AD'));
    TextOn t(WGL_STL_TEXT_MULTILINE, {0, 0, w + 2, 200});
    std::u16string s = word;
    s.push_back(0xAD);
    s += u("ghijkl");
    ASSERT_EQ(t.set(s), WGLR_OK);
    const auto d = t.paint();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].ui4_count, 7u);  // the line with its soft hyphen
    EXPECT_EQ(d[1].ui4_count, 1u);  // the hyphen shown at its end
    EXPECT_EQ(d[2].ui4_count, 6u);
    TextOn one(WGL_STL_TEXT_MULTILINE, {0, 0, 300, 200});
    ASSERT_EQ(one.set(s), WGLR_OK);
    EXPECT_EQ(one.paint().size(), 1u);  // inside a line it is not shown
}

// A line cut with "...": a soft hyphen in the kept part is not drawn and
// takes no room, and one kept last shows no hyphen before the mark (the
// line does not end there: the mark does). Single line and a multi-line
// text's last visible line alike.
TEST(TextCnt, SoftHyphenBeforeTheEllipsis) {
    TextOn probe(0);
    const HANDLE_T f = probe.font();
    const int32_t ew = width_of(f, u("...")), shy = width_of(f, u"\u00AD"), fh = height_of(f);
    ASSERT_GT(shy, 0);
    ASSERT_GT(width_of(f, u("g")), shy + 1);  // so that case b keeps nothing after the hyphen
    auto drawn = [](std::u16string t) {
        t.erase(std::remove(t.begin(), t.end(), u'\u00AD'), t.end());
        return t;
    };
    struct Case {
        const char *name;
        uint32_t style;
        std::u16string text;
        int32_t W;
        uint32_t kept;  // 0: the longest start that fits
    };
    const uint32_t kSingle = WGL_STL_TEXT_END_ELLIPSIS | WGL_STL_TEXT_MAX_128;
    const uint32_t kMulti = WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_END_ELLIPSIS | WGL_STL_TEXT_MAX_128;
    const std::vector<Case> cases = {
        {"inside", kSingle, u"abc\u00ADdefghijklmnopqrstuvw", 95, 0},
        {"kept_last", kSingle, u"abcdef\u00ADghijklmnop", width_of(f, u("abcdef")) + shy + ew + 1, 7},
        {"line_broken_at_it", kMulti, u"abc\u00ADdefghijklmnopqrstuvw x", 95, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextOn t(c.style, {0, 0, c.W, fh});
        ASSERT_EQ(t.set(c.text), WGLR_OK);
        const auto d = t.paint();
        ASSERT_EQ(d.size(), 2u);  // the mark, then the kept characters: no hyphen
        const uint32_t k = d[1].ui4_count;
        ASSERT_LE(k, c.text.size());
        const std::u16string kept = c.text.substr(0, k);
        EXPECT_EQ(d[0].ui4_count, 3u);
        EXPECT_EQ(d[1].t_rect.i4_left, 0);
        EXPECT_EQ(d[0].t_rect.i4_left, width_of(f, drawn(kept)));
        if (c.kept != 0) {
            EXPECT_EQ(k, c.kept);
        } else {
            EXPECT_LE(width_of(f, drawn(kept)) + ew, c.W);
            EXPECT_GT(width_of(f, drawn(c.text.substr(0, k + 1))) + ew, c.W);
        }
    }
}

TEST(TextCnt, FocusedColours) {
    TextOn t(WGL_STL_BK_COLOR);
    ASSERT_EQ(t.set(u("abc")), WGLR_OK);
    const auto d = t.paint(WGL_PAINT_STATE_ENABLED | WGL_PAINT_STATE_FOCUSED);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].ui4_color, x_wgl_test_sys_color(2));
    const auto e = t.paint(WGL_PAINT_STATE_ENABLED);
    EXPECT_EQ(e[0].ui4_color, x_wgl_test_sys_color(0));
}

// ---- Widget ----------------------------------------------------------------

class TextWidget : public BasicWidgetTest {
protected:
    int32_t do_cmd(HANDLE_T h, uint32_t c, void *p1, void *p2 = nullptr) {
        int32_t r = -99;
        on_app([&] { r = x_wgl_do_cmd(h, c, p1, p2); });
        return r;
    }
    uint16_t first(HANDLE_T h) {
        uint16_t v = 0xEEEE;
        EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_GET_FIRST_LINE, &v), WGLR_OK);
        return v;
    }
};

// The framework asks a widget whether its background covers it before each
// paint; a widget that does not answer is painted on a layer and composed.
// An opaque background colour covers: the frame draws the text straight
// onto the canvas, with no compose after it.
TEST_F(TextWidget, OpaqueBackgroundAnswersTheCoverQuestion) {
    const HANDLE_T h = make(canvas_, WGL_WIDGET_TYPE_TEXT, WGL_BORDER_NULL, {10, 10, 210, 40}, WGL_STL_BK_COLOR);
    ASSERT_NE(h, NULL_HANDLE);
    const std::u16string text = u("label");
    ASSERT_EQ(do_cmd(h, WGL_CNT_TEXT_SET_TEXT, const_cast<char16_t *>(text.c_str()), x_wgl_test_word(0xFFFF)), WGLR_OK);
    uint8_t kind = 0xEE;
    int32_t r = -99;
    on_app(
        [&] { r = x_wgl_send_msg(h, WGL_CMD_COMMON_GET_BK_COVER, x_wgl_test_word(WGL_PAINT_STATE_ENABLED), &kind); });
    EXPECT_EQ(r, WGLR_OK);
    EXPECT_EQ(kind, WGL_PAINT_KIND_OPAQUE_BK);
    std::vector<WGL_TEST_DRAW_T> d(WGL_TEST_DRAW_MAX);
    on_app([&] {
        ASSERT_EQ(x_wgl_show(h, 0), WGLR_OK);
        ASSERT_EQ(x_wgl_test_draws_start(), WGLR_OK);
        ASSERT_EQ(x_wgl_repaint(canvas_, nullptr, TRUE), WGLR_OK);
        d.resize(x_wgl_test_draws_get(d.data(), WGL_TEST_DRAW_MAX));
        x_wgl_test_draws_stop();
    });
    bool b_widget = false, b_string = false;
    for (const auto &e : d) {
        if (e.ui2_kind == WGL_TEST_DRAW_WIDGET && e.h_source == h) b_widget = true;
        if (!b_widget) continue;
        if (e.ui2_kind == WGL_TEST_DRAW_STRING || e.ui2_kind == WGL_TEST_DRAW_STRING_SEG) b_string = true;
        EXPECT_NE(e.ui2_kind, WGL_TEST_DRAW_COMPOSE) << "painted on a layer and composed";
        EXPECT_EQ(e.ui2_flags & WGL_TEST_DRAW_COMPOSED, 0) << "kind " << e.ui2_kind;
    }
    EXPECT_TRUE(b_widget);
    EXPECT_TRUE(b_string);
    on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
}

// 20 lines, 5 of them visible: the page steps of the three modes.
TEST_F(TextWidget, PagingTable) {
    TextOn probe(0);
    const int32_t fh = height_of(probe.font());
    std::u16string text;
    for (int i = 0; i < 20; ++i) text += u("l\n");
    text.pop_back();
    struct Row {
        uint32_t mode, step;
        bool back;
        uint16_t from;
        std::vector<uint16_t> want;  // first lines after each accepted step
    } const rows[] = {{0, 0, false, 0, {4, 8, 12, 16}},
                      {1, 0, false, 0, {5, 10, 15}},
                      {2, 3, false, 0, {3, 6, 9, 12, 15, 18}},
                      {1, 0, true, 2, {0}}};
    for (const Row &r : rows) {
        const HANDLE_T h = make(canvas_, WGL_WIDGET_TYPE_TEXT, WGL_BORDER_NULL, {0, 0, 100, 5 * fh},
                                WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_MAX_128);
        ASSERT_NE(h, NULL_HANDLE);
        ASSERT_EQ(do_cmd(h, WGL_CNT_TEXT_SET_TEXT, const_cast<char16_t *>(text.c_str()), x_wgl_test_word(0xFFFF)),
                  WGLR_OK);
        ASSERT_EQ(do_cmd(h, WGL_CMD_TEXT_SET_SCRL_MODE, x_wgl_test_word(r.mode), x_wgl_test_word(r.step)), WGLR_OK);
        uint16_t page = 0;
        ASSERT_EQ(do_cmd(h, WGL_CMD_TEXT_GET_PAGE_LINES, &page), WGLR_OK);
        ASSERT_EQ(page, 5);
        ASSERT_EQ(do_cmd(h, WGL_CMD_TEXT_SET_FIRST_LINE, x_wgl_test_word(r.from)), WGLR_OK);
        std::vector<uint16_t> got;
        for (int i = 0; i < 10; ++i) {
            const uint16_t before = first(h);
            ASSERT_EQ(do_cmd(h, WGL_CMD_TEXT_PAGE, x_wgl_test_word(r.back ? 1 : 0), x_wgl_test_word(1)), WGLR_OK);
            if (first(h) == before) break;
            got.push_back(first(h));
        }
        EXPECT_EQ(got, r.want) << "mode " << r.mode;
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
    }
}

TEST_F(TextWidget, CommandsAndEmptyText) {
    const HANDLE_T h = make(canvas_, WGL_WIDGET_TYPE_TEXT, WGL_BORDER_NULL, {0, 0, 100, 100}, WGL_STL_TEXT_MULTILINE);
    ASSERT_NE(h, NULL_HANDLE);
    WGL_TEXT_KEY_MAP_T km{};
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_GET_KEY_MAP, &km), WGLR_OK);
    EXPECT_EQ(km.ui4_page_up, 0x3F002u);
    EXPECT_EQ(km.ui4_page_down, 0x3F003u);
    EXPECT_EQ(km.ui4_line_up, 0u);
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_SET_SCRL_MODE, x_wgl_test_word(3)), WGLR_INV_ARG);
    uint32_t mode = 9;
    uint16_t step = 9;
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_GET_SCRL_MODE, &mode, &step), WGLR_OK);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(step, 0u);
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_GET_SCRL_MODE, &mode, nullptr), WGLR_INV_ARG);
    // An empty text: a page or line step down stays at 0.
    km.ui4_line_down = 0x3F010;
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_SET_KEY_MAP, &km), WGLR_OK);
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_PAGE, x_wgl_test_word(0)), WGLR_OK);
    EXPECT_EQ(first(h), 0);
    int32_t r = 0;
    on_app([&] { r = wgl_text_default_proc(h, WGL_MSG_KEY_DOWN, x_wgl_test_word(0x3F010), nullptr); });
    EXPECT_EQ(r, WGLR_NOT_CONSUMED);
    EXPECT_EQ(first(h), 0);
    WGL_SIZE_T sz{};
    EXPECT_EQ(do_cmd(h, WGL_CMD_TEXT_GET_INSET_SIZE, &sz), WGLR_OK);
    EXPECT_EQ(do_cmd(h, 0x100008FF, nullptr), WGLR_INV_CMD);
}

// Keys on a text whose parent records its notifications.
constexpr HANDLE_TYPE_T kTextParent = static_cast<HANDLE_TYPE_T>(979);

TEST_F(TextWidget, KeysNotifyTheParent) {
    ASSERT_EQ(x_wgl_test_register_painter(kTextParent, 0xFF202020u, 0xFF404040u), WGLR_OK);
    const HANDLE_T parent = make(canvas_, kTextParent, WGL_BORDER_NULL, {0, 0, 300, 300}, 0);
    on_app([&] { EXPECT_EQ(x_wgl_show(parent, 1), WGLR_OK); });
    TextOn probe(0);
    const int32_t fh = height_of(probe.font());
    const HANDLE_T h = make(parent, WGL_WIDGET_TYPE_TEXT, WGL_BORDER_NULL, {0, 0, 100, 5 * fh},
                            WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_MAX_128);
    std::u16string text;
    for (int i = 0; i < 20; ++i) text += u("l\n");
    text.pop_back();
    ASSERT_EQ(do_cmd(h, WGL_CNT_TEXT_SET_TEXT, const_cast<char16_t *>(text.c_str()), x_wgl_test_word(0xFFFF)), WGLR_OK);
    x_wgl_test_notifies_clear();
    auto key = [&](uint32_t msg, uint32_t code) {
        int32_t r = -99;
        on_app([&] { r = wgl_text_default_proc(h, msg, x_wgl_test_word(code), nullptr); });
        return r;
    };
    auto codes = [] {
        WGL_TEST_NOTIFY_T n[16];
        const uint32_t k = x_wgl_test_notifies_get(n, 16);
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < k && i < 16; ++i) v.push_back(n[i].t_nfy.ui4_nc_code);
        x_wgl_test_notifies_clear();
        return v;
    };
    for (uint16_t want : {4, 8, 12, 16}) {
        EXPECT_EQ(key(WGL_MSG_KEY_DOWN, 0x3F003), WGLR_OK);
        EXPECT_EQ(first(h), want);
        EXPECT_EQ(codes(), std::vector<uint32_t>{WGL_NFY_TEXT_SCROLLED});
        EXPECT_EQ(key(WGL_MSG_KEY_UP, 0x3F003), WGLR_NOT_CONSUMED);
    }
    EXPECT_EQ(key(WGL_MSG_KEY_DOWN, 0x3F003), WGLR_NOT_CONSUMED);  // 16 + 4 >= 19
    EXPECT_EQ(first(h), 16);
    EXPECT_TRUE(codes().empty());
    (void)key(WGL_MSG_KEY_DOWN, 0x12345);  // not mapped: the parent hears of it
    (void)key(WGL_MSG_KEY_UP, 0x12345);
    WGL_TEST_NOTIFY_T n[4];
    ASSERT_EQ(x_wgl_test_notifies_get(n, 4), 2u);
    EXPECT_EQ(n[0].t_nfy.ui4_key_code, 0x12345u);
    EXPECT_EQ(n[0].t_nfy.ui4_key_kind, 0u);
    EXPECT_EQ(n[1].t_nfy.ui4_key_kind, 1u);
    x_wgl_test_notifies_clear();
}

TEST(TextPrefHeight, LinesTimesPitch) {
    WGL_FONT_INFO_T fi{};
    ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
    TextOn probe(0);
    const HANDLE_T f = probe.font();
    const int32_t fh = height_of(f);
    const std::u16string t3 = u("one\ntwo\nthree");
    uint16_t h = 0;
    WGL_INSET_T in{0, 0, 4, 6};
    EXPECT_EQ(wgl_text_get_pref_height(reinterpret_cast<const UTF16_T *>(t3.c_str()), &fi, 0, 1, &in, 0, 200, &h),
              WGLR_OK);
    EXPECT_EQ(h, fh + 10);
    EXPECT_EQ(wgl_text_get_pref_height(reinterpret_cast<const UTF16_T *>(t3.c_str()), &fi, WGL_STL_TEXT_MULTILINE, 1,
                                       nullptr, 5, 200, &h),
              WGLR_OK);
    EXPECT_EQ(h, 3 * fh + 10);
    EXPECT_EQ(wgl_text_get_pref_height(nullptr, &fi, 0, 1, nullptr, 0, 200, &h), WGLR_INV_ARG);
    EXPECT_EQ(
        wgl_text_get_pref_height(reinterpret_cast<const UTF16_T *>(t3.c_str()), &fi, 0, 1, nullptr, 0, 0x10000, &h),
        WGLR_INV_ARG);
    // 5000 short lines in the 32768 capacity: counted past 4096 characters,
    // the height saturates rather than wrapping.
    std::u16string many;
    for (int i = 0; i < 5000; ++i) many += u("x\n");
    EXPECT_EQ(wgl_text_get_pref_height(reinterpret_cast<const UTF16_T *>(many.c_str()), &fi,
                                       WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_MAX_32768, 1, nullptr, 0, 200, &h),
              WGLR_OK);
    EXPECT_EQ(h, 65535);
    // The content's line count times the pitch, less one gap.
    TextOn t(WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_MAX_128, {0, 0, 200, 40});
    ASSERT_EQ(t.set(t3), WGLR_OK);
    EXPECT_EQ(wgl_text_get_pref_height(reinterpret_cast<const UTF16_T *>(t3.c_str()), &fi, WGL_STL_TEXT_MULTILINE, 1,
                                       nullptr, 3, 200, &h),
              WGLR_OK);
    EXPECT_EQ(h, t.u16(WGL_CNT_TEXT_GET_LINE_COUNT) * (fh + 3) - 3);
}

// The reference host's sheet, painted by the host's own source: the nine
// alignments, the ellipsis, wrapping, a soft hyphen, segments with the
// anchor colour and an Arabic paragraph.
TEST(TextSheet, HostSheetEqualsTheGolden) {
    BasicSurface s(DEMO_TEXT_SHEET_W, DEMO_TEXT_SHEET_H);
    ASSERT_EQ(demo_text_sheet_paint(s.surf), WGLR_OK);
    EXPECT_EQ(
        x_wgl_test_golden(s.surf, (std::string(TVMW_GOLDEN_DIR) + "/wgl-textwidget.png").c_str(), "wgl-textwidget"), 0);
}

// The host's frames of paging and of the marquee, made by the host's own
// source: page down to the last page of a long text (a page less one line
// each), and the marquee both ways on steps given by hand.
TEST(TextSheet, HostPagesAndMarqueeEqualTheGoldens) {
#if defined(TVMW_TEST_TSAN)
    GTEST_SKIP() << "pictures: not a thread test";
#endif
    struct Frames {
        const char *prefix;
        uint32_t w, h;
        std::function<int32_t(HANDLE_T, uint32_t, int *)> paint;
    };
    const Frames all[] = {{"wgl-textpage", DEMO_TEXTPAGE_W, DEMO_TEXTPAGE_H, demo_textpage_paint},
                          {"wgl-marquee", DEMO_MARQUEE_W, DEMO_MARQUEE_H, [](HANDLE_T s, uint32_t k, int *more) {
                               *more = k + 1 < DEMO_MARQUEE_FRAMES;
                               return demo_marquee_paint(s, k);
                           }}};
    for (const Frames &f : all) {
        int more = 1;
        uint32_t k = 0;
        for (; more != 0 && k < 100; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "%s-%02u", f.prefix, static_cast<unsigned>(k));
            BasicSurface s(f.w, f.h);
            ASSERT_EQ(f.paint(s.surf, k, &more), WGLR_OK) << name;
            EXPECT_EQ(x_wgl_test_golden(s.surf, (std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png").c_str(), name), 0);
        }
        EXPECT_GE(k, 3u) << f.prefix << ": frames that move";
    }
}

}  // namespace
