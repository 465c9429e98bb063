// Writing and layout of the formatted-text document: the edge cases as
// tables, rows against an independent greedy line breaker, and seeded random
// edits against a model of the text, the pen, each unit's attributes and
// each mark's layout, each followed by the document checker and a full
// relayout that must change nothing.
// test-labels:
// test-program: htmgr
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/htmgr_check.h"
#include "support/htmgr_font_stub.h"
#include "support/loop_count.h"
#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/htmgr/htmgr_layout.h"
#include "wgl/htmgr_env.h"

namespace htmgr_edit {
namespace {

using namespace tvmw::test;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new HtmgrEnv);

constexpr HANDLE_T kFont = 0x201;

// Only reinterprets the string's own storage; nothing is copied. The string must outlive the use
// of the pointer: in a call such as w(u"hello") the temporary lives until the end of that
// statement, so the pointer must not be kept longer.
const UTF16_T *w(const std::u16string &s) { return reinterpret_cast<const UTF16_T *>(s.data()); }

// Owns one document: the constructor initialises it and the destructor destroys it, so a test may
// return early on a failed ASSERT. Do not copy a Doc, as both copies would destroy the same
// records. The defaults give a left-justified document 200 pixels wide with word wrap and a tab
// size of 4.
struct Doc {
    WGL_HTMGR_T d;
    explicit Doc(int32_t vp = 200, uint32_t justif = 0, uint16_t indent = 0, bool wrap = true, int16_t tab = 4) {
        WGL_HTMGR_DEF_ATTRS_T a;
        std::memset(&a, 0, sizeof a);
        a.i4_vp_width = vp;
        a.i2_tab_size = tab;
        a.ui4_justif = justif;
        a.ui2_indent_spaces = indent;
        a.b_word_wrap = wrap ? 1 : 0;
        a.e_clr_mode = 10;
        a.h_font = kFont;
        EXPECT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
    }
    ~Doc() { wgl_htmgr_destroy(&d); }
    // Leaves out unit 0 of the buffer, which belongs to the head section. Text index i is
    // therefore buffer position i + 1 throughout these tests, and the string ends with the last
    // paragraph's mark: "\n" for a new document.
    std::u16string text() const {
        return std::u16string(reinterpret_cast<const char16_t *>(d.t_tbm.pw2s_buf) + 1, d.t_tbm.ui2_len - 1u);
    }
    // Section ranges are buffer positions, so the head's unit is subtracted. After writing "abc"
    // the pen is at offset 0 of the mark at position 4, which gives 4 + 0 - 1 = 3.
    uint32_t pen() const { return static_cast<uint32_t>(d.pt_pen_sec->t_range.ui2_start) + d.ui2_pen_off - 1; }
    int write(const std::u16string &s) { return wgl_htmgr_write_text(&d, w(s), static_cast<uint16_t>(s.size())); }
    // Puts the pen before text index i (0: the first character).
    void place_pen(uint32_t i) {
        // Sets the pen's fields directly instead of calling the pen movement under test. Four
        // fields have to agree: section and offset come from the position, row and paragraph from
        // the row holding it. The pen's attributes stay as they are.
        WGL_HTMGR_SEC_T *s = nullptr;
        uint16_t off = 0;
        ASSERT_EQ(_htmgr_find_sec_by_pos(d.t_sec_head.pt_next, i + 1, FALSE, &s, &off), HTMGRR_OK);
        d.pt_pen_sec = s;
        d.ui2_pen_off = off;
        for (WGL_HTMGR_ROW_T *r = d.t_row_head.pt_next; r != nullptr; r = r->pt_next) {
            // Rows lie in text order, so the first row whose last position reaches i + 1 contains
            // it; no test of the row's start is needed.
            if (static_cast<uint32_t>(r->pt_last_sec->t_range.ui2_start) + r->ui2_end_off >= i + 1) {
                d.pt_pen_row = r;
                d.pt_pen_parag = r->pt_parag;
                return;
            }
        }
        FAIL() << "no row";
    }
    int sections() const {
        int n = 0;
        for (const WGL_HTMGR_SEC_T *s = d.t_sec_head.pt_next; s != nullptr; s = s->pt_next) ++n;
        return n;
    }
    // Rows as (first position, last position, x, height, first width).
    using RowT = std::tuple<uint32_t, uint32_t, int32_t, uint16_t, uint16_t>;
    std::vector<RowT> rows() const {
        std::vector<RowT> v;
        // These are buffer positions, and the last row of a paragraph includes its mark. "abc" in
        // a wide left-justified document is one row from 1 to 4 at x 0, 20 high and 30 wide.
        for (const WGL_HTMGR_ROW_T *r = d.t_row_head.pt_next; r != nullptr; r = r->pt_next) {
            v.emplace_back(r->pt_first_sec->t_range.ui2_start + r->ui2_start_off,
                           r->pt_last_sec->t_range.ui2_start + r->ui2_end_off, r->i4_x, r->ui2_height,
                           r->ui2_first_width);
        }
        return v;
    }
};

class HtmgrEdit : public ::testing::Test {
protected:
    FontStub fonts;
};

TEST_F(HtmgrEdit, WritingIntoAnEmptyDocument) {
    Doc doc;
    ASSERT_EQ(doc.write(u"abc"), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    EXPECT_EQ(doc.text(), u"abc\n");
    EXPECT_EQ(doc.sections(), 2);
    EXPECT_EQ(doc.d.ui2_row_num, 1);
    EXPECT_EQ(doc.pen(), 3u);
    EXPECT_EQ(doc.d.pt_pen_sec->e_type, WGL_HTMGR_SEC_TYPE_PARAG_MARK);
    // Equal attributes: the next write extends the same section.
    ASSERT_EQ(doc.write(u"de"), HTMGRR_OK);
    EXPECT_EQ(doc.text(), u"abcde\n");
    EXPECT_EQ(doc.sections(), 2);
}

// Text overwrites up to the paragraph's mark and pushes the mark back.
struct OverwriteCase {
    const char *name;
    uint32_t pen;
    std::u16string in;
    std::u16string out;
    uint32_t pen_after;
};
class HtmgrOverwrite : public HtmgrEdit, public ::testing::WithParamInterface<OverwriteCase> {};
// Each case starts from "abcdef\ngh\n" with the pen before the given index. In past_the_mark, X
// replaces f at index 5, then Y and Z meet the mark and push it on, so the pen ends at 8. A tab
// replaces one unit like text; a paragraph break inserts and replaces nothing.
TEST_P(HtmgrOverwrite, SixLetters) {
    const OverwriteCase &c = GetParam();
    Doc doc;
    ASSERT_EQ(doc.write(u"abcdef"), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    ASSERT_EQ(doc.write(u"gh"), HTMGRR_OK);
    doc.place_pen(c.pen);
    if (c.in == u"\t") {
        ASSERT_EQ(wgl_htmgr_write_tab(&doc.d), HTMGRR_OK);
    } else if (c.in == u"\n") {
        ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    } else {
        ASSERT_EQ(doc.write(c.in), HTMGRR_OK);
    }
    EXPECT_EQ(htmgr_check(&doc.d), "");
    EXPECT_TRUE(doc.text() == c.out);
    EXPECT_EQ(doc.pen(), c.pen_after);
}
INSTANTIATE_TEST_SUITE_P(Cases, HtmgrOverwrite,
                         ::testing::Values(OverwriteCase{"inside", 2, u"XY", u"abXYef\ngh\n", 4},
                                           OverwriteCase{"past_the_mark", 5, u"XYZ", u"abcdeXYZ\ngh\n", 8},
                                           OverwriteCase{"at_the_mark", 6, u"XY", u"abcdefXY\ngh\n", 8},
                                           OverwriteCase{"from_the_start", 0, u"ABCDEFGH", u"ABCDEFGH\ngh\n", 8},
                                           OverwriteCase{"tab_replaces", 2, u"\t", u"ab\tdef\ngh\n", 3},
                                           OverwriteCase{"tab_at_the_mark", 6, u"\t", u"abcdef\t\ngh\n", 7},
                                           OverwriteCase{"tab_at_the_start", 0, u"\t", u"\tbcdef\ngh\n", 1},
                                           OverwriteCase{"tab_on_the_last", 5, u"\t", u"abcde\t\ngh\n", 6},
                                           OverwriteCase{"cr_splits", 2, u"\n", u"ab\ncdef\ngh\n", 3},
                                           OverwriteCase{"cr_at_the_start", 0, u"\n", u"\nabcdef\ngh\n", 1},
                                           OverwriteCase{"second_paragraph", 8, u"XYZ", u"abcdef\ngXYZ\n", 11}),
                         [](const auto &i) { return std::string(i.param.name); });

// No text with a count, or no place for an answer: refused, nothing read.
TEST_F(HtmgrEdit, MissingArguments) {
    Doc doc;
    ASSERT_EQ(doc.write(u"abc"), HTMGRR_OK);
    EXPECT_EQ(wgl_htmgr_write_text(&doc.d, nullptr, 3), HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_htmgr_quick_append_text(&doc.d, doc.d.pt_pen_sec->pt_prev, nullptr, 3), HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_htmgr_get_row_info(&doc.d, 0, nullptr), HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_htmgr_get_row_length(&doc.d, 0, nullptr), HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_htmgr_get_pen_parag_location(&doc.d, nullptr), HTMGRR_INV_ARG);
    EXPECT_TRUE(doc.text() == u"abc\n");
    EXPECT_EQ(htmgr_check(&doc.d), "");
}

TEST_F(HtmgrEdit, OtherAttributesSplitTheSection) {
    Doc doc;
    ASSERT_EQ(doc.write(u"abcdef"), HTMGRR_OK);
    doc.place_pen(2);
    doc.d.t_pen_attr.t_clr_text.u1.r = 200;
    ASSERT_EQ(doc.write(u"X"), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    EXPECT_TRUE(doc.text() == u"abXdef\n");
    // Writing X with other attributes cuts the section in two: "ab", "X", "def" and the mark make
    // four.
    EXPECT_EQ(doc.sections(), 4);
    // Back to the first attributes at the start of the rest: the rest takes it.
    doc.d.t_pen_attr.t_clr_text.u1.r = 0;
    ASSERT_EQ(doc.write(u"Y"), HTMGRR_OK);
    EXPECT_TRUE(doc.text() == u"abXYef\n");
    EXPECT_EQ(htmgr_check(&doc.d), "");
}

TEST_F(HtmgrEdit, CrAtAParagraphStartKeepsThePensAttributes) {
    Doc doc;
    ASSERT_EQ(doc.write(u"abc"), HTMGRR_OK);
    doc.place_pen(0);
    // Sets the field for paragraphs made from now on, without wgl_htmgr_set_justif_type, which
    // would restyle the pen's own paragraph too. The last check depends on that paragraph still
    // having 0.
    doc.d.ui4_justif = 2;
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    // The empty first paragraph got the current justification; the pen's
    // paragraph kept its own.
    EXPECT_EQ(doc.d.t_parag_head.pt_next->ui4_justif, 2u);
    EXPECT_EQ(doc.d.pt_pen_parag->ui4_justif, 0u);
}

// --- layout ---

// Widths: a per-letter advance table so that breaks fall unevenly.
int32_t advance(UTF16_T u) { return u == u' ' ? 6 : 5 + static_cast<int32_t>(u % 7); }

// The independent breaker: one paragraph of one text section.
std::vector<Doc::RowT> greedy(const std::u16string &t, int32_t vp, uint32_t justif, uint16_t indent, bool wrap) {
    // Builds the rows in the form Doc::rows returns, straight from the text; the advance table is
    // all it shares with the document. The text passed in holds no mark, which is accounted for on
    // the last row.
    std::vector<Doc::RowT> rows;
    size_t pos = 0;
    auto is_break = [](char16_t c) { return c == u' ' || c == u'-' || c == 0xEA04 || c == 0xEA07 || c == 0xEA06; };
    bool first = true;
    do {
        // The indent applies to the paragraph's first row only. It narrows the room except for
        // right justification (1), where the row is placed from the right edge and the indent has
        // no effect.
        int64_t ind = first ? indent : 0;
        int64_t used = justif != 1 ? ind : 0;
        // A room below zero is held at 0, which the forced single unit below then deals with.
        // Without wrapping the room is so large that the texts used here stay on one row.
        int64_t room = wrap ? std::max<int64_t>(0, vp - used) : 0x0FFFFFFF;
        int64_t wsum = 0;
        size_t k = 0;
        size_t kb = 0;
        int64_t wb = 0;
        // Takes units while they fit and remembers the last break unit, which must itself fit.
        // With room 30 and "ab cd" the widths add up to 11, 16, 22, 28 and then 35: four units
        // fit, but the row ends after the space, with three units and 22 pixels.
        while (pos + k < t.size() && wsum + advance(t[pos + k]) <= room) {
            wsum += advance(t[pos + k]);
            ++k;
            if (is_break(t[pos + k - 1])) {
                kb = k;
                wb = wsum;
            }
        }
        bool all = pos + k == t.size();
        if (!all) {
            // The row goes back to its last break if it has one; otherwise a long word is cut
            // where it stopped fitting. If not even one unit fits, one is taken anyway, or the
            // loop would not advance; its width counts as 0 when the row is placed.
            if (kb > 0) {
                k = kb;
                wsum = wb;
            } else if (k == 0) {
                k = 1;
                wsum = 0;
            }
        }
        // These are buffer positions, one more than the text index. The last row also holds the
        // mark, so it ends at size + 1.
        uint32_t first_pos = static_cast<uint32_t>(pos) + 1;
        uint32_t last_pos = all ? static_cast<uint32_t>(t.size()) + 1 : static_cast<uint32_t>(pos + k);
        // Centred rows share the space left after the indent. The shift rounds down where a
        // division would round toward zero, which matters when an unwrapped row is wider than the
        // viewport: -3 >> 1 is -2, but -3 / 2 is -1. Values other than 0 to 3 give x 0.
        int64_t x = justif == 0 || justif == 3 ? ind
                    : justif == 1              ? vp - wsum
                    : justif == 2              ? ind + ((vp - ind - wsum) >> 1)
                                               : 0;
        uint16_t fw = static_cast<uint16_t>(wsum);
        // Only a forced unit leaves k at 1 with a width of 0, since the smallest advance is 5. The
        // row's first width is then that unit's true width, although x was computed with 0.
        if (!all && k == 1 && wsum == 0) fw = static_cast<uint16_t>(advance(t[pos]));
        rows.emplace_back(first_pos, last_pos, static_cast<int32_t>(x), 20, fw);
        pos += k;
        first = false;
        if (all) break;
    } while (true);
    return rows;
}

class HtmgrLayoutRandom : public HtmgrEdit, public ::testing::WithParamInterface<unsigned> {};
TEST_P(HtmgrLayoutRandom, AgainstGreedyBreaker) {
    fonts[kFont].advance = advance;
    std::mt19937 rng(GetParam());
    const int rounds = loop_count(60);
    for (int k = 0; k < rounds; ++k) {
        int32_t vp = 20 + static_cast<int32_t>(rng() % 200);
        // Includes 4, a value with no placement of its own, for which both sides must give x 0.
        uint32_t justif = rng() % 5;
        uint16_t indent = static_cast<uint16_t>(rng() % 3);
        bool wrap = rng() % 4 != 0;
        std::u16string t;
        size_t n = 1 + rng() % 120;
        for (size_t i = 0; i < n; ++i) {
            unsigned r = rng() % 10;
            // Of ten draws, two give a space, one a hyphen and seven a letter, so most rows have a
            // break to go back to, while some words are longer than a narrow viewport.
            t += r < 2 ? u' ' : r == 2 ? u'-' : static_cast<char16_t>(u'a' + rng() % 26);
        }
        Doc doc(vp, justif, indent, wrap);
        ASSERT_EQ(doc.write(t), HTMGRR_OK);
        ASSERT_EQ(htmgr_check(&doc.d), "");
        // The indent comes from the font's space width, 10 in the stub, and not from the advance
        // table, where a space is 6 wide.
        auto want = greedy(t, vp, justif, static_cast<uint16_t>(indent * 10), wrap);
        auto got = doc.rows();
        ASSERT_EQ(got, want) << "round " << k << " vp " << vp << " justif " << justif << " text "
                             << std::string(t.begin(), t.end());
        // The full relayout gives the same rows.
        ASSERT_EQ(wgl_htmgr_rebuild(&doc.d), HTMGRR_OK);
        ASSERT_EQ(doc.rows(), got);
    }
}
INSTANTIATE_TEST_SUITE_P(Seeds, HtmgrLayoutRandom, ::testing::Values(1u, 2u, 3u, 4u));

// Tab widths from the stop distance; a tab size of 0 makes a tab of no
// width instead of a division by zero.
struct TabCase {
    const char *name;
    int16_t tab_size;
    std::u16string before;
    uint16_t width;
};
class HtmgrTab : public HtmgrEdit, public ::testing::WithParamInterface<TabCase> {};
TEST_P(HtmgrTab, Width) {
    const TabCase &c = GetParam();
    // The 400-pixel viewport keeps the tabs on the first row. Stops lie every tab_size spaces of
    // 10 pixels, here every 40: after three letters, at 30, the tab is 10 wide; after four it
    // already stands on a stop and goes the full 40 to the next.
    Doc doc(400, 0, 0, true, c.tab_size);
    if (!c.before.empty()) {
        ASSERT_EQ(doc.write(c.before), HTMGRR_OK);
    }
    ASSERT_EQ(wgl_htmgr_write_tab(&doc.d), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    // After the call the pen is on the mark behind the tab, so the section before the pen's is the
    // tab.
    const WGL_HTMGR_SEC_T *tab = doc.d.pt_pen_sec->pt_prev;
    ASSERT_EQ(tab->e_type, WGL_HTMGR_SEC_TYPE_TAB);
    EXPECT_EQ(tab->u.t_tab.ui2_tab_width, c.width);
}
INSTANTIATE_TEST_SUITE_P(Cases, HtmgrTab,
                         ::testing::Values(TabCase{"at_zero", 4, u"", 40}, TabCase{"at_30", 4, u"abc", 10},
                                           TabCase{"at_40", 4, u"abcd", 40}, TabCase{"size_zero", 0, u"ab", 0}),
                         [](const auto &i) { return std::string(i.param.name); });

// --- pen movement ---

struct MoveCase {
    const char *name;
    uint32_t pen;   // before this text index; the text is "abcdef\ngh\n"
    int32_t delta;  // move_pen, or a column when col >= 0
    int32_t col;
    uint32_t type;
    std::u16string out;
    uint32_t pen_after;
};
class HtmgrMove : public HtmgrEdit, public ::testing::WithParamInterface<MoveCase> {};
// Moves start in "abcdef\ngh\n", whose marks are at 6 and 9. pad_spaces goes from 4 to 14 and
// fills the eight places from the mark on; without a fill the pen stops at 6. Back 5 from 9 stops
// at 7 within the paragraph and reaches 4 when free.
TEST_P(HtmgrMove, Pen) {
    const MoveCase &c = GetParam();
    Doc doc;
    ASSERT_EQ(doc.write(u"abcdef"), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    ASSERT_EQ(doc.write(u"gh"), HTMGRR_OK);
    doc.place_pen(c.pen);
    // A column of 0 or more selects the column call, which counts from the start of the pen's
    // paragraph: column 10 from index 7 is 17, and "gh" needs eight fill units to get there.
    if (c.col >= 0) {
        ASSERT_EQ(wgl_htmgr_move_pen_to_col(&doc.d, static_cast<uint16_t>(c.col), c.type), HTMGRR_OK);
    } else {
        ASSERT_EQ(wgl_htmgr_move_pen(&doc.d, c.delta, c.type), HTMGRR_OK);
    }
    EXPECT_EQ(htmgr_check(&doc.d), "");
    EXPECT_TRUE(doc.text() == c.out);
    EXPECT_EQ(doc.pen(), c.pen_after);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmgrMove,
    ::testing::Values(MoveCase{"pad_spaces", 4, 10, -1, WGL_HTMGR_PAD_SPACE, u"abcdef        \ngh\n", 14},
                      MoveCase{"stop_at_mark", 4, 10, -1, 0, u"abcdef\ngh\n", 6},
                      MoveCase{"back_in_parag", 9, -5, -1, WGL_HTMGR_MOVE_IN_PARAG, u"abcdef\ngh\n", 7},
                      MoveCase{"back_free", 9, -5, -1, WGL_HTMGR_MOVE_FREE, u"abcdef\ngh\n", 4},
                      MoveCase{"back_past_start", 3, -50, -1, WGL_HTMGR_MOVE_FREE, u"abcdef\ngh\n", 0},
                      MoveCase{"free_past_end", 2, 500, -1, WGL_HTMGR_MOVE_FREE, u"abcdef\ngh\n", 9},
                      MoveCase{"col_transp", 7, 0, 10, WGL_HTMGR_PAD_TRANSP,
                               u"abcdef\ngh\uEA07\uEA07\uEA07\uEA07\uEA07\uEA07\uEA07\uEA07\n", 17},
                      MoveCase{"col_inside", 7, 0, 1, 0, u"abcdef\ngh\n", 8},
                      MoveCase{"col_beyond_no_fill", 7, 0, 9, 0, u"abcdef\ngh\n", 9}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(HtmgrEdit, ParagraphLocations) {
    Doc doc;
    ASSERT_EQ(doc.write(u"abc"), HTMGRR_OK);
    WGL_HTMGR_PARAG_LOCATION_T loc{};
    ASSERT_EQ(wgl_htmgr_get_pen_parag_location(&doc.d, &loc), HTMGRR_OK);
    EXPECT_EQ(loc.ui2_parag, 0);
    EXPECT_EQ(loc.ui2_col, 3);
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    // Paragraph 4 of three: two paragraphs are added, the flag tells.
    BOOL_T added = FALSE;
    // Paragraphs and columns count from 0, so paragraph 4 needs five of them. Column 2 lies beyond
    // the mark of an empty paragraph, and the two units it lacks are padded with spaces.
    loc = {4, 2};
    ASSERT_EQ(wgl_htmgr_set_pen_parag_location(&doc.d, &loc, WGL_HTMGR_PAD_SPACE, &added), HTMGRR_OK);
    EXPECT_EQ(added, TRUE);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    EXPECT_TRUE(doc.text() == u"abc\n\n\n\n  \n");
    ASSERT_EQ(wgl_htmgr_get_pen_parag_location(&doc.d, &loc), HTMGRR_OK);
    EXPECT_EQ(loc.ui2_parag, 4);
    EXPECT_EQ(loc.ui2_col, 2);
    // Two empty paragraphs before paragraph 1, the pen stays on its text.
    ASSERT_EQ(wgl_htmgr_insert_empty_parags(&doc.d, 1, 2), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    ASSERT_EQ(wgl_htmgr_get_pen_parag_location(&doc.d, &loc), HTMGRR_OK);
    // The pen stays on the same text while its paragraph number changes: two paragraphs inserted
    // before it turn 4 into 6.
    EXPECT_EQ(loc.ui2_parag, 6);
    EXPECT_EQ(loc.ui2_col, 2);
    UTF16_T left = 0;
    EXPECT_EQ(wgl_htmgr_curr_pen_location_get_left_char_in_parag(&doc.d, &left), HTMGRR_OK);
    EXPECT_EQ(left, u' ');
    loc = {0, 0};
    ASSERT_EQ(wgl_htmgr_set_pen_parag_location(&doc.d, &loc, 0, &added), HTMGRR_OK);
    EXPECT_EQ(added, FALSE);
    EXPECT_EQ(wgl_htmgr_curr_pen_location_get_left_char_in_parag(&doc.d, &left), HTMGRR_INV_ARG);
    uint16_t row = 0;
    EXPECT_EQ(wgl_htmgr_get_current_row_num(&doc.d, &row), doc.d.t_row_head.pt_next);
    EXPECT_EQ(row, 1);
    // Offsets count from the pen, which is at the start of "abc": 0 to 2 are the letters and 3 the
    // mark, still part of the row; 4 is in the next one.
    EXPECT_EQ(wgl_htmgr_is_cursor_offset_in_cursor_row(&doc.d, 3), TRUE);
    EXPECT_EQ(wgl_htmgr_is_cursor_offset_in_cursor_row(&doc.d, 4), FALSE);
    EXPECT_EQ(wgl_htmgr_is_cursor_offset_in_cursor_row(&doc.d, -1), FALSE);
    ASSERT_EQ(wgl_htmgr_move_pen_to_next_parag_start(&doc.d, &added), HTMGRR_OK);
    EXPECT_EQ(added, FALSE);
    EXPECT_EQ(doc.pen(), 4u);
    EXPECT_EQ(wgl_htmgr_set_pen_v_anchor(&doc.d, 3), HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_htmgr_set_cur_sec_v_anchor(&doc.d, 2), HTMGRR_OK);
    uint32_t anchor = 0;
    EXPECT_EQ(wgl_htmgr_get_pen_v_anchor(&doc.d, &anchor), HTMGRR_OK);
    EXPECT_EQ(anchor, 2u);
}

// A fill or added paragraphs that would not fit are refused before anything
// changes: the caption keeps its text instead of being emptied.
TEST_F(HtmgrEdit, FillBeyondTheBufferChangesNothing) {
    Doc doc;
    std::u16string big(60000, u'x');
    ASSERT_EQ(doc.write(big), HTMGRR_OK);
    std::u16string before = doc.text();
    uint32_t pen = doc.pen();
    // The text holds 60,000 letters and the limit is 61,440 units, so each of these fills would
    // pass it. The need has to be worked out before the first unit is written, as a fill stopped
    // halfway would leave a changed text.
    EXPECT_EQ(wgl_htmgr_move_pen(&doc.d, 65535, WGL_HTMGR_PAD_SPACE), HTMGRR_NO_ROOM);
    EXPECT_EQ(wgl_htmgr_move_pen_to_col(&doc.d, 65535, WGL_HTMGR_PAD_TRANSP), HTMGRR_NO_ROOM);
    WGL_HTMGR_PARAG_LOCATION_T loc{65535, 0};
    BOOL_T added = FALSE;
    EXPECT_EQ(wgl_htmgr_set_pen_parag_location(&doc.d, &loc, 0, &added), HTMGRR_NO_ROOM);
    // The flag says that paragraphs were needed and is set even though the call was refused, so
    // the result has to be looked at to know whether they were added.
    EXPECT_EQ(added, TRUE);
    EXPECT_TRUE(doc.text() == before);
    EXPECT_EQ(doc.pen(), pen);
    EXPECT_EQ(htmgr_check(&doc.d), "");
}

// --- restyling ---

TEST_F(HtmgrEdit, UnchangedWidthAndTabSizeMeasureNothing) {
    Doc doc(100);
    ASSERT_EQ(doc.write(u"some words to lay out on rows"), HTMGRR_OK);
    long before = fonts.measures;
    EXPECT_EQ(wgl_htmgr_set_viewport_width(&doc.d, 100), HTMGRR_OK);
    WGL_HTMGR_ATTR_T a{};
    // The mask names the tab size alone. The other fields are zero here and must be ignored; taken
    // over, they would set a viewport width of 0 and switch word wrap off.
    a.ui2_mask = WGL_HTMGR_ATTR_TAB_SIZE;
    a.i2_tab_size = 8;
    EXPECT_EQ(wgl_htmgr_set_attr(&doc.d, &a), HTMGRR_OK);
    EXPECT_EQ(fonts.measures, before);
    EXPECT_EQ(doc.d.i2_tab_size, 8);
    // A new width lays everything out.
    EXPECT_EQ(wgl_htmgr_set_viewport_width(&doc.d, 60), HTMGRR_OK);
    EXPECT_GT(fonts.measures, before);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    WGL_HTMGR_ATTR_T got{};
    EXPECT_EQ(wgl_htmgr_get_attr(&doc.d, 0x1F, &got), HTMGRR_OK);
    EXPECT_EQ(got.i4_vp_width, 60);
    EXPECT_EQ(got.i2_tab_size, 8);
    EXPECT_EQ(got.b_word_wrap, 1);
}

TEST_F(HtmgrEdit, ParagraphAttributes) {
    Doc doc(200);
    ASSERT_EQ(doc.write(u"abc"), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_set_justif_type(&doc.d, WGL_HTMGR_JUSTIF_RIGHT), HTMGRR_OK);
    // The first paragraph's layout lives in the head section.
    EXPECT_EQ(doc.d.t_sec_head.u.t_mark.ui4_justif, WGL_HTMGR_JUSTIF_RIGHT);
    EXPECT_EQ(doc.d.t_row_head.pt_next->i4_x, 200 - 30);
    ASSERT_EQ(wgl_htmgr_set_justif_type(&doc.d, WGL_HTMGR_JUSTIF_LEFT), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_set_indent_size(&doc.d, 2), HTMGRR_OK);
    EXPECT_EQ(doc.d.pt_pen_parag->ui2_indent, 20);
    EXPECT_EQ(doc.d.ui2_indent_spaces, 2);
    EXPECT_EQ(doc.d.t_row_head.pt_next->i4_x, 20);
    auto rows = doc.rows();
    WGL_HTMGR_PARAG_GAP_T gap{1, 2, 3, 4};
    ASSERT_EQ(wgl_htmgr_set_parag_gap(&doc.d, &gap), HTMGRR_OK);
    EXPECT_EQ(doc.rows(), rows);
    WGL_HTMGR_PARAG_GAP_T got{};
    ASSERT_EQ(wgl_htmgr_cur_parag_get_gap(&doc.d, &got), HTMGRR_OK);
    EXPECT_EQ(got.i4_row_below, 4);
    // The override puts every row centred; cleared, each paragraph's own.
    ASSERT_EQ(wgl_htmgr_override_justif_type(&doc.d, TRUE, WGL_HTMGR_JUSTIF_CENTER), HTMGRR_OK);
    EXPECT_EQ(doc.d.t_row_head.pt_next->i4_x, 20 + (200 - 20 - 30) / 2);
    ASSERT_EQ(wgl_htmgr_override_justif_type(&doc.d, FALSE, 0), HTMGRR_OK);
    // The override leaves the paragraph's own values alone, so clearing it brings back the
    // left-justified x of 20. Had it overwritten them, the row would stay at 20 + 75 = 95.
    EXPECT_EQ(doc.d.t_row_head.pt_next->i4_x, 20);
    EXPECT_EQ(htmgr_check(&doc.d), "");
}

TEST_F(HtmgrEdit, SectionFontsAndAttributes) {
    constexpr HANDLE_T kBig = 0x202;
    fonts[kBig].i2_height = 40;
    Doc doc(200);
    ASSERT_EQ(doc.write(u"abc"), HTMGRR_OK);
    WGL_HTMGR_PEN_FONT_T pf{kFont, 7};
    ASSERT_EQ(wgl_htmgr_set_pen_font(&doc.d, &pf), HTMGRR_OK);
    EXPECT_EQ(doc.d.t_pen_attr.ui1_font_attr, 7);
    ASSERT_EQ(wgl_htmgr_sec_set_font(&doc.d, 0, kBig), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    EXPECT_EQ(doc.d.t_row_head.pt_next->ui2_height, 40);
    // The mark after the text takes its font.
    EXPECT_EQ(doc.d.t_sec_head.pt_next->pt_next->u.t_mark.h_font, kBig);
    EXPECT_EQ(wgl_htmgr_sec_set_font(&doc.d, 9, kBig), HTMGRR_INV_ARG);
    // New attributes equal to the pen's: the next write joins the section.
    WGL_HTMGR_TEXT_ATTR_T a = doc.d.t_sec_head.pt_next->u.t_text.t_attr;
    a.h_font = kFont;
    a.t_clr_text.u1.r = 9;
    ASSERT_EQ(wgl_htmgr_text_sec_update_attr(&doc.d, doc.d.t_sec_head.pt_next, &a), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    // The row's height has to shrink again when the big font goes; a layout that could only raise
    // the height would leave it at 40.
    EXPECT_EQ(doc.d.t_row_head.pt_next->ui2_height, 20);
    EXPECT_EQ(doc.d.t_sec_head.pt_next->u.t_text.t_attr.t_clr_text.u1.r, 9);
}

TEST_F(HtmgrEdit, ResetRestoresTheDefaults) {
    Doc doc(200, 0, 0, true, 4);
    ASSERT_EQ(doc.write(u"abc"), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_set_viewport_width(&doc.d, 90), HTMGRR_OK);
    WGL_HTMGR_PEN_COLOR_T c{};
    c.t_clr_text.u1.r = 77;
    wgl_htmgr_set_pen_color(&doc.d, &c);
    WGL_HTMGR_PARAG_GAP_T gap{1, 2, 3, 4};
    ASSERT_EQ(wgl_htmgr_set_parag_gap(&doc.d, &gap), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_reset(&doc.d), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    EXPECT_TRUE(doc.text() == u"\n");
    EXPECT_EQ(doc.d.i4_vp_width, 200);
    EXPECT_EQ(doc.d.t_pen_attr.t_clr_text.u1.r, 0);
    EXPECT_EQ(doc.d.t_gap.i4_row_below, 0);
}

// --- deleting ---

struct DelCase {
    const char *name;
    uint32_t pen;
    int op;  // 0 backspace, 1 keep in paragraph, 2 skip empty, 3 clear to end, 4 clear paragraph 1,
             // 5 delete paragraph 1, 6 clear row 1, 7 delete row 1, 8 delete paragraphs before row 2
    std::u16string in;
    std::u16string out;
    uint32_t pen_after;
};
class HtmgrDelete : public HtmgrEdit, public ::testing::WithParamInterface<DelCase> {};
TEST_P(HtmgrDelete, Text) {
    const DelCase &c = GetParam();
    Doc doc;
    // Builds the input through the edit calls: each paragraph's text is written, with a break
    // inserted between paragraphs. The document already has its last mark, so no break follows the
    // last one. Every input must end in a newline; otherwise find returns npos, nl + 1 wraps to 0
    // and the loop does not end.
    size_t at = 0;
    while (at < c.in.size()) {
        size_t nl = c.in.find(u'\n', at);
        if (nl > at) {
            ASSERT_EQ(doc.write(c.in.substr(at, nl - at)), HTMGRR_OK);
        }
        if (nl + 1 < c.in.size()) {
            ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
        }
        at = nl + 1;
    }
    ASSERT_TRUE(doc.text() == c.in);
    // In joins_paragraphs the pen at 4 stands before d, and the backspace removes the mark at 3.
    // keep_in_parag does not cross that mark, yet still returns success. skip_empty leaves the two
    // empty paragraphs standing and deletes c at index 2.
    doc.place_pen(c.pen);
    int32_t r = -1;
    uint16_t idx = 0;
    switch (c.op) {
    case 0: r = wgl_htmgr_backspace(&doc.d); break;
    case 1: r = wgl_htmgr_backspace_keep_in_parag(&doc.d); break;
    case 2: r = wgl_htmgr_backspace_skip_empty_parag(&doc.d); break;
    case 3: r = wgl_htmgr_clear_to_eop(&doc.d); break;
    case 4: r = wgl_htmgr_clear_paragraph(&doc.d, 1); break;
    case 5: r = wgl_htmgr_del_paragraph(&doc.d, 1); break;
    case 6: r = wgl_htmgr_clear_row(&doc.d, 1); break;
    case 7: r = wgl_htmgr_del_row(&doc.d, 1); break;
    case 8: r = wgl_htmgr_del_paragraphs_before_row_index(&doc.d, 2, &idx); break;
    }
    ASSERT_EQ(r, HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    EXPECT_TRUE(doc.text() == c.out) << std::string(doc.text().begin(), doc.text().end());
    // Deleting text before the pen pulls it back by the same amount: del_parag removes four units,
    // from 9 to 5, and before_row removes eight, from 9 to 1. In clear_row the pen is inside the
    // removed text and goes from 6 to 3, the mark of the paragraph before.
    EXPECT_EQ(doc.pen(), c.pen_after);
}
INSTANTIATE_TEST_SUITE_P(Cases, HtmgrDelete,
                         ::testing::Values(DelCase{"joins_paragraphs", 4, 0, u"abc\ndef\n", u"abcdef\n", 3},
                                           DelCase{"at_the_start", 0, 0, u"abc\ndef\n", u"abc\ndef\n", 0},
                                           DelCase{"inside", 2, 0, u"abc\ndef\n", u"ac\ndef\n", 1},
                                           DelCase{"keep_in_parag", 4, 1, u"abc\ndef\n", u"abc\ndef\n", 4},
                                           DelCase{"skip_empty", 5, 2, u"abc\n\n\n", u"ab\n\n\n", 2},
                                           DelCase{"clear_to_end", 5, 3, u"abc\ndefg\n", u"abc\nd\n", 5},
                                           DelCase{"clear_parag", 1, 4, u"abc\ndef\ngh\n", u"abc\n\ngh\n", 1},
                                           DelCase{"del_parag", 9, 5, u"abc\ndef\ngh\n", u"abc\ngh\n", 5},
                                           DelCase{"clear_row_of_mark", 0, 6, u"abc\n\ngh\n", u"abc\n\ngh\n", 0},
                                           DelCase{"del_row_of_mark", 0, 7, u"abc\n\ngh\n", u"abc\ngh\n", 0},
                                           DelCase{"clear_row", 6, 6, u"abc\ndef\ngh\n", u"abc\n\ngh\n", 3},
                                           DelCase{"before_row", 9, 8, u"abc\ndef\ngh\n", u"gh\n", 1}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(HtmgrEdit, DeletingAParagraphPassesItsAttributesOn) {
    Doc doc;
    ASSERT_EQ(doc.write(u"a"), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    ASSERT_EQ(doc.write(u"b"), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_set_justif_type(&doc.d, WGL_HTMGR_JUSTIF_CENTER), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_set_justif_type(&doc.d, WGL_HTMGR_JUSTIF_RIGHT), HTMGRR_OK);
    ASSERT_EQ(doc.write(u"c"), HTMGRR_OK);
    // A paragraph's layout is kept in the mark before it. Deleting "b" removes b's own mark, which
    // held the right justification for c, while the mark before b stays with its centre; c
    // therefore becomes centred.
    ASSERT_EQ(wgl_htmgr_del_paragraph(&doc.d, 1), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    EXPECT_EQ(doc.d.t_parag_head.pt_next->pt_next->ui4_justif, WGL_HTMGR_JUSTIF_CENTER);
    EXPECT_EQ(wgl_htmgr_clear_row(&doc.d, 5), HTMGRR_INV_ARG);
    uint16_t n = 9;
    // Row 0 has nothing before it: the call succeeds, deletes nothing and overwrites the starting
    // 9 with 0.
    EXPECT_EQ(wgl_htmgr_del_paragraphs_before_row_index(&doc.d, 0, &n), HTMGRR_OK);
    EXPECT_EQ(n, 0);
}

// --- queries ---

TEST_F(HtmgrEdit, Queries) {
    Doc doc(60);
    EXPECT_EQ(wgl_htmgr_get_paragraph_num(&doc.d), 1);
    uint16_t n = 0;
    EXPECT_EQ(wgl_htmgr_get_last_row(&doc.d, &n), doc.d.t_row_head.pt_next);
    EXPECT_EQ(n, 1);
    uint16_t len = 9;
    EXPECT_EQ(wgl_htmgr_get_row_length(&doc.d, 0, &len), HTMGRR_OK);
    // The mark is not counted in a row's length, so the row of an empty paragraph has length 0.
    EXPECT_EQ(len, 0);
    WGL_HTMGR_ROW_T *row = doc.d.t_row_head.pt_next;
    EXPECT_EQ(wgl_htmgr_get_row_info(&doc.d, 1, &row), HTMGRR_INV_ARG);
    // On refusal the output is cleared, not left at the row it held before.
    EXPECT_EQ(row, nullptr);
    ASSERT_EQ(doc.write(u"abc"), HTMGRR_OK);
    EXPECT_EQ(wgl_htmgr_get_row_length(&doc.d, 0, &len), HTMGRR_OK);
    EXPECT_EQ(len, 3);
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    ASSERT_EQ(doc.write(u"  "), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_write_tab(&doc.d), HTMGRR_OK);
    BOOL_T empty = FALSE;
    // Paragraph 1 holds two spaces and a tab. With 1 as the third argument such blanks still count
    // as empty, with 0 they count as content.
    EXPECT_EQ(wgl_htmgr_check_parag_empty(&doc.d, 1, 1, &empty), HTMGRR_OK);
    EXPECT_EQ(empty, TRUE);
    EXPECT_EQ(wgl_htmgr_check_parag_empty(&doc.d, 1, 0, &empty), HTMGRR_OK);
    EXPECT_EQ(empty, FALSE);
    EXPECT_EQ(wgl_htmgr_check_parag_empty(&doc.d, 5, 0, &empty), HTMGRR_INV_ARG);
    // A section of 12 letters over rows 2 and 3 (60 pixels hold 6).
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    ASSERT_EQ(doc.write(u"abcdefghijkl"), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    uint16_t id = 0;
    ASSERT_EQ(wgl_htmgr_get_sec_id(&doc.d, doc.d.pt_pen_sec->pt_prev, &id), HTMGRR_OK);
    uint16_t r1 = 0, r2 = 0;
    ASSERT_EQ(wgl_htmgr_get_line_range_by_sec_range(&doc.d, id, id, &r1, &r2), HTMGRR_OK);
    // Rows count from 0 here: "abc" is row 0, the blanks are row 1, and the twelve letters fill
    // rows 2 and 3. The number from wgl_htmgr_get_last_row above counts from 1 instead.
    EXPECT_EQ(r1, 2);
    EXPECT_EQ(r2, 3);
    EXPECT_EQ(wgl_htmgr_get_line_range_by_sec_range(&doc.d, id, 0, &r1, &r2), HTMGRR_INV_ARG);
    UTF16_T buf[16];
    // Twelve letters and the closing zero need 13 units. A buffer of 12 is refused, but the length
    // is still reported, so a caller can learn the size and ask again.
    EXPECT_EQ(wgl_htmgr_sec_get_text(&doc.d, id, buf, 12, &len), HTMGRR_NO_ROOM);
    EXPECT_EQ(len, 12);
    EXPECT_EQ(wgl_htmgr_sec_get_text(&doc.d, id, buf, 13, &len), HTMGRR_OK);
    EXPECT_EQ(buf[11], u'l');
    EXPECT_EQ(buf[12], 0);
    GL_COLOR_T c{1, {2}, {3}, {4}};
    EXPECT_EQ(wgl_htmgr_sec_set_color_text(&doc.d, 1, &c), HTMGRR_INV_ARG);  // a mark
    EXPECT_EQ(wgl_htmgr_sec_set_color_text(&doc.d, 0, &c), HTMGRR_OK);
    GL_COLOR_T got{};
    EXPECT_EQ(wgl_htmgr_sec_get_color_text(&doc.d, 0, &got), HTMGRR_OK);
    EXPECT_EQ(got.u3.b, 4);
    WGL_HTMGR_SEC_T *sec = nullptr;
    uint16_t off = 0;
    // Offsets are relative to the pen. Minus the pen's index leads to text index 0, and one more
    // lies before the text and is refused; -1 is l and -2 is k.
    EXPECT_EQ(wgl_htmgr_find_info_from_cursor(&doc.d, -static_cast<int32_t>(doc.pen()) - 1, &row, &sec, &off),
              HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_htmgr_find_info_from_cursor(&doc.d, -2, &row, &sec, &off), HTMGRR_OK);
    EXPECT_EQ(*wgl_htmgr_get_text(&doc.d, sec, off), u'k');
    // Summed in 32 bits: 65534 is not -2.
    EXPECT_EQ(wgl_htmgr_find_info_from_cursor(&doc.d, 65534, &row, &sec, &off), HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_htmgr_is_cursor_offset_in_cursor_row(&doc.d, 65534), FALSE);
    WGL_HTMGR_TEXT_ATTR_T a{};
    EXPECT_EQ(wgl_htmgr_get_parag_first_text_sec_attr(&doc.d, 2, &a), HTMGRR_OK);
    EXPECT_EQ(wgl_htmgr_is_text_sec_attr_same_with_pen_attr(&doc.d, doc.d.pt_pen_sec->pt_prev), TRUE);
}

// --- images and appends ---

WGL_HTMGR_IMG_INFO_T image(HANDLE_T h, uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
    WGL_HTMGR_IMG_INFO_T i{};
    i.h_img_tpl = h;
    i.ui2_margin_left = l;
    i.ui2_margin_top = t;
    i.ui2_margin_right = r;
    i.ui2_margin_bottom = b;
    return i;
}

TEST_F(HtmgrEdit, Images) {
    // With its margins the first image measures 1 + 30 + 3 = 34 by 2 + 50 + 4 = 56. The second is
    // so near the 16-bit limit that the margins of 100 used below pass it.
    fonts.images[0x900] = {30, 50};
    fonts.images[0x901] = {65530, 65530};
    constexpr HANDLE_T kBig = 0x202;
    fonts[kBig].i2_height = 80;
    Doc doc(100);
    ASSERT_EQ(doc.write(u"ab"), HTMGRR_OK);
    WGL_HTMGR_IMG_INFO_T i = image(0x900, 1, 2, 3, 4);
    uint16_t idx = 9;
    ASSERT_EQ(wgl_htmgr_append_image(&doc.d, &i, &idx), HTMGRR_OK);
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    const WGL_HTMGR_SEC_T *img = doc.d.t_sec_head.pt_next->pt_next;
    EXPECT_EQ(img->u.t_img.ui2_width, 34);
    EXPECT_EQ(img->u.t_img.ui2_height, 56);
    const WGL_HTMGR_ROW_T *row = doc.d.t_row_head.pt_next;
    EXPECT_EQ(row->ui2_height, 4 + 56);
    EXPECT_EQ(row->b_img_tallest, 1u);
    // b_img_tallest tells what pv_tallest points to: with 1 it is the image's section, with 0 an
    // item that ptr_font reads a font from. The flag has to be read before the pointer is used.
    EXPECT_EQ(row->pv_tallest, img);
    // A later text of a larger font than the earlier text but smaller than
    // the image: the image stays the tallest item.
    WGL_HTMGR_PEN_FONT_T pf{0x203, 0};
    fonts[0x203].i2_height = 40;
    ASSERT_EQ(wgl_htmgr_set_pen_font(&doc.d, &pf), HTMGRR_OK);
    ASSERT_EQ(doc.write(u"c"), HTMGRR_OK);
    row = doc.d.t_row_head.pt_next;
    EXPECT_EQ(row->ui2_height, 4 + 56);
    EXPECT_EQ(row->b_img_tallest, 1u);
    // A taller text then is the tallest.
    pf.h_font = kBig;
    ASSERT_EQ(wgl_htmgr_set_pen_font(&doc.d, &pf), HTMGRR_OK);
    ASSERT_EQ(doc.write(u"d"), HTMGRR_OK);
    row = doc.d.t_row_head.pt_next;
    EXPECT_EQ(row->ui2_height, 80);
    EXPECT_EQ(row->b_img_tallest, 0u);
    EXPECT_EQ(tvmw::wgl::htmgr::ptr_font(row->pv_tallest), kBig);
    // Size and margins past 16 bits are saturated, and the image stands
    // alone on its row.
    i = image(0x901, 100, 100, 100, 100);
    ASSERT_EQ(wgl_htmgr_append_image(&doc.d, &i, &idx), HTMGRR_OK);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    WGL_HTMGR_IMG_INFO_T got{};
    ASSERT_EQ(wgl_htmgr_sec_get_img_info(&doc.d, idx, &got), HTMGRR_OK);
    EXPECT_EQ(got.h_img_tpl, 0x901u);
    const WGL_HTMGR_SEC_T *big = doc.d.pt_pen_sec->pt_prev;
    // The width adds up to 65,530 + 200, which would wrap to 194 in 16 bits and turn a huge image
    // into a small one.
    EXPECT_EQ(big->u.t_img.ui2_width, 65535);
    EXPECT_EQ(big->u.t_img.ui2_height, 65535);
    EXPECT_EQ(doc.d.ui2_row_num, 3);
    // An image has no font: refused, the document kept.
    std::u16string before = doc.text();
    EXPECT_EQ(wgl_htmgr_sec_set_font(&doc.d, idx, kBig), HTMGRR_INV_ARG);
    EXPECT_TRUE(doc.text() == before);
    // Appends need the pen at the end.
    doc.place_pen(0);
    EXPECT_EQ(wgl_htmgr_append_image(&doc.d, &i, &idx), HTMGRR_INV_ARG);
    EXPECT_TRUE(doc.text() == before);
    // A template that cannot be read changes nothing.
    doc.place_pen(static_cast<uint32_t>(before.size() - 1));
    i = image(0x777, 0, 0, 0, 0);
    // The stub has no image 0x777. The template has to be read before a section is made, so that
    // its failure comes back with the text as it was.
    EXPECT_EQ(wgl_htmgr_append_image(&doc.d, &i, &idx), -1);
    EXPECT_TRUE(doc.text() == before);
    EXPECT_EQ(htmgr_check(&doc.d), "");
}

TEST_F(HtmgrEdit, AppendsAndSectionText) {
    Doc doc(100);
    uint16_t idx = 9;
    // Null text with a count of 0 makes a section without text. It still takes one unit of the
    // buffer, so that the section has a range and can be filled later by its index, as the next
    // call does.
    ASSERT_EQ(wgl_htmgr_append_text_sec(&doc.d, nullptr, 0, nullptr, &idx), HTMGRR_OK);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(doc.d.t_sec_head.pt_next->e_type, WGL_HTMGR_SEC_TYPE_EMPTY_TEXT);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    ASSERT_EQ(wgl_htmgr_sec_set_text(&doc.d, 0, w(u"hello"), 5), HTMGRR_OK);
    EXPECT_TRUE(doc.text() == u"hello\n");
    EXPECT_EQ(doc.d.t_sec_head.pt_next->e_type, WGL_HTMGR_SEC_TYPE_TEXT);
    ASSERT_EQ(wgl_htmgr_sec_set_text(&doc.d, 0, w(u"hi"), 2), HTMGRR_OK);
    EXPECT_TRUE(doc.text() == u"hi\n");
    // The pen stood behind "hello"; replacing the section with a shorter text pulls it back from 5
    // to 2.
    EXPECT_EQ(doc.pen(), 2u);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    WGL_HTMGR_TEXT_ATTR_T a = doc.d.t_pen_attr;
    a.t_clr_text.u1.r = 5;
    ASSERT_EQ(wgl_htmgr_append_text_sec(&doc.d, w(u"xy"), 2, &a, &idx), HTMGRR_OK);
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(doc.d.t_pen_attr.t_clr_text.u1.r, 0);
    // The quick append on the pen's attributes; on another section's the
    // ordinary write.
    WGL_HTMGR_SEC_T *xy = doc.d.pt_pen_sec->pt_prev;
    ASSERT_EQ(wgl_htmgr_quick_append_text(&doc.d, xy, w(u"zz"), 2), HTMGRR_OK);
    EXPECT_TRUE(doc.text() == u"hixyzz\n");
    EXPECT_EQ(htmgr_check(&doc.d), "");
    // The sections are "hi", "xy", "zz" and the mark. The pen's colour differs from that of xy, so
    // zz becomes a section of its own with the pen's attributes, and xy keeps its 5.
    EXPECT_EQ(doc.sections(), 4);
    EXPECT_EQ(xy->u.t_text.t_attr.t_clr_text.u1.r, 5);
    EXPECT_EQ(wgl_htmgr_quick_append_text(&doc.d, doc.d.t_sec_head.pt_next, w(u"q"), 1), HTMGRR_INV_ARG);
    ASSERT_EQ(wgl_htmgr_sec_set_text(&doc.d, 1, nullptr, 0), HTMGRR_OK);
    // An emptied text section keeps a single unit, U+0001, in place of its text, so the section
    // stays in the list and the indexes after it do not shift.
    EXPECT_TRUE(doc.text() == u"hi\x01zz\n");
    EXPECT_EQ(htmgr_check(&doc.d), "");
    EXPECT_EQ(wgl_htmgr_sec_set_text(&doc.d, 3, w(u"q"), 1), HTMGRR_INV_ARG);
}

// The quick append of a caption's text: laying out the new last row only.
TEST_F(HtmgrEdit, QuickAppendMeasuresTheLastRows) {
    fonts[kFont].advance = advance;
    Doc doc(300);
    // With 5 pixels for w and 6 for a space a line measures 29 * 5 + 6 = 151. Two lines need 302
    // of the 300 available: the second space no longer fits, the row goes back to the first one,
    // and each line takes exactly one row.
    std::u16string line(29, u'w');
    line += u' ';
    const int rows = loop_count(2000);
    for (int i = 0; i < rows; ++i) ASSERT_EQ(doc.write(line), HTMGRR_OK);
    WGL_HTMGR_SEC_T *s = doc.d.pt_pen_sec->pt_prev;
    long before = fonts.measures;
    ASSERT_EQ(wgl_htmgr_quick_append_text(&doc.d, s, w(line), static_cast<uint16_t>(line.size())), HTMGRR_OK);
    // The bound does not depend on the number of rows in front, so a layout that started again
    // from the top would exceed it at once.
    EXPECT_LE(fonts.measures - before, 3);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    // An edit in row k measures only rows from k - 1 on.
    doc.place_pen(static_cast<uint32_t>(line.size()) * 10 + 3);
    before = fonts.measures;
    ASSERT_EQ(doc.write(u"x"), HTMGRR_OK);
    long per_row = fonts.measures - before;
    // The pen is in row 10, counted from 0, and the layout restarts at row 9, so nine rows are not
    // measured. The bound of the row count minus 8 leaves room for one measurement more.
    EXPECT_LE(per_row, static_cast<long>(doc.d.ui2_row_num) - 8);
}

// A word too long for the rest of its row after a space goes to the next
// row, broken at that row's edge; shortening it (its last unit deleted, or a
// paragraph break before that unit) may let it fit after the space again:
// the row it left is laid out again, as a full relayout does.
struct ShortenCase {
    const char *name;
    bool b_cr;
};
// Without this gtest prints the bytes of the case, which include a pointer that can change between
// runs.
void PrintTo(const ShortenCase &c, std::ostream *os) { *os << c.name; }
class HtmgrShorten : public HtmgrEdit, public ::testing::WithParamInterface<ShortenCase> {};
TEST_P(HtmgrShorten, WordBrokenAtTheEdgeFitsTheRowBefore) {
    // A space is 6 wide, W 21 and any other letter 8, in a viewport of 60. "a bcdef" measures 54
    // and would fit; with W it is 75, so the row goes back to the space. The word alone is 61, one
    // pixel too many, and W falls to a third row.
    fonts[kFont].advance = [](UTF16_T u) { return u == u' ' ? 6 : u == u'W' ? 21 : 8; };
    Doc doc(60);
    ASSERT_EQ(doc.write(u"a bcdefW"), HTMGRR_OK);
    using R = Doc::RowT;
    ASSERT_EQ(doc.rows(), (std::vector<R>{R{1, 2, 0, 20, 14}, R{3, 7, 0, 20, 40}, R{8, 9, 0, 20, 21}}));
    if (GetParam().b_cr) {
        doc.place_pen(7);
        ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    } else {
        ASSERT_EQ(wgl_htmgr_backspace(&doc.d), HTMGRR_OK);
    }
    EXPECT_EQ(htmgr_check(&doc.d), "");
    const auto rows = doc.rows();
    // Position 8 is the mark that now follows "a bcdef", both after the backspace and after the
    // break before W. The edit happens in a later row, yet row 0 has to take the word back.
    EXPECT_EQ(std::get<1>(rows[0]), 8u) << "the word fits after the space";
    ASSERT_EQ(wgl_htmgr_rebuild(&doc.d), HTMGRR_OK);
    EXPECT_EQ(doc.rows(), rows);
}
INSTANTIATE_TEST_SUITE_P(Cases, HtmgrShorten,
                         ::testing::Values(ShortenCase{"Backspace", false}, ShortenCase{"ParagraphBreak", true}),
                         [](const ::testing::TestParamInfo<ShortenCase> &i) { return std::string(i.param.name); });

// --- allocation faults ---

// Each edit with its n-th record allocation refused, for every n it makes:
// the result is 0 (the document recovered, or the edit needed nothing more)
// or -1104 before any change, and the document holds together.
TEST_F(HtmgrEdit, RecordFaultsInEveryEditKind) {
    namespace seam = tvmw::wgl::htmgr::seam;
    fonts.images[0x900] = {30, 20};
    using Edit = std::function<int32_t(Doc &)>;
    const std::vector<std::pair<const char *, Edit>> edits = {
        {"write", [](Doc &d) { return d.write(u"new words here"); }},
        {"write_other",
         [](Doc &d) {
             d.d.t_pen_attr.t_clr_text.u1.r = 3;
             return d.write(u"xy");
         }},
        {"tab", [](Doc &d) { return wgl_htmgr_write_tab(&d.d); }},
        {"cr", [](Doc &d) { return wgl_htmgr_insert_cr(&d.d); }},
        {"backspace", [](Doc &d) { return wgl_htmgr_backspace(&d.d); }},
        {"del_parag", [](Doc &d) { return wgl_htmgr_del_paragraph(&d.d, 0); }},
        {"width", [](Doc &d) { return wgl_htmgr_set_viewport_width(&d.d, 45); }},
        {"move_fill", [](Doc &d) { return wgl_htmgr_move_pen(&d.d, 30, WGL_HTMGR_PAD_SPACE); }},
        {"image",
         [](Doc &d) {
             d.place_pen(static_cast<uint32_t>(d.text().size() - 1));
             WGL_HTMGR_IMG_INFO_T i = image(0x900, 0, 0, 0, 0);
             return wgl_htmgr_append_image(&d.d, &i, nullptr);
         }},
    };
    for (const auto &[name, edit] : edits) {
        // n moves the fault one allocation further each time, on a fresh document. The loop leaves
        // as soon as the edit finishes without reaching the fault, so 40 is only a ceiling.
        for (long n = 0; n < 40; ++n) {
            SCOPED_TRACE(std::string(name) + " fault " + std::to_string(n));
            Doc doc(90);
            ASSERT_EQ(doc.write(u"some text on a row"), HTMGRR_OK);
            ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
            ASSERT_EQ(doc.write(u"and more text"), HTMGRR_OK);
            doc.place_pen(5);
            std::u16string before = doc.text();
            long allocs = seam::rec_allocs();
            seam::fail_rec_alloc(n);
            int32_t r = edit(doc);
            // The fault numbered n from 0 is reached when more than n attempts were made: for n =
            // 0, at least one. Refused attempts are counted as well.
            bool hit = seam::rec_allocs() - allocs > n;
            seam::fail_rec_alloc(-1);
            ASSERT_EQ(htmgr_check(&doc.d), "");
            ASSERT_TRUE(r == HTMGRR_OK || r == HTMGRR_OUT_OF_MEM) << r;
            // Only this result promises an unchanged text. After a success the edit is done or the
            // recovery has emptied the document, so there just the structure is checked.
            if (r == HTMGRR_OUT_OF_MEM) {
                EXPECT_TRUE(doc.text() == before);
            }
            if (!hit) break;
        }
    }
}

// Text that does not fit leaves the section as it was.
TEST_F(HtmgrEdit, SectionTextThatDoesNotFit) {
    Doc doc;
    ASSERT_EQ(doc.write(std::u16string(30000, u'a')), HTMGRR_OK);
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
    ASSERT_EQ(doc.write(std::u16string(30000, u'b')), HTMGRR_OK);
    std::u16string before = doc.text();
    std::u16string big(40000, u'c');
    // Replacing 30,000 units with 40,000 in a text that also holds a break and 30,000 more would
    // make over 70,000, past the limit of 61,440.
    EXPECT_EQ(wgl_htmgr_sec_set_text(&doc.d, 0, w(big), 40000), HTMGRR_NO_ROOM);
    EXPECT_TRUE(doc.text() == before);
    EXPECT_EQ(htmgr_check(&doc.d), "");
    // Shorter text that cannot be written (its copy out of the buffer finds
    // no memory): the old tail stays, and the rows with it.
    const UTF16_T *own = wgl_htmgr_get_text(&doc.d, doc.d.t_sec_head.pt_next->pt_next->pt_next, 0);
    int32_t r;
    {
        // own points into the same buffer that the call changes, so the text is copied first, and
        // that copy is the allocation refused here. The refusal ends with the block, before the
        // results are checked.
        FailAllocs fail(0);
        r = wgl_htmgr_sec_set_text(&doc.d, 0, own, 3);
    }
    EXPECT_EQ(r, HTMGRR_NO_ROOM);
    EXPECT_TRUE(doc.text() == before);
    EXPECT_EQ(htmgr_check(&doc.d), "");
}

// --- refused edits: nothing written, nothing lost ---

using Edit = std::function<int32_t(Doc &)>;
using Edits = std::vector<std::pair<const char *, Edit>>;

// What the refused edit must leave: the text, the pen, the rows.
struct Kept {
    std::u16string text;
    uint32_t pen;
    std::vector<Doc::RowT> rows;
    explicit Kept(const Doc &d) : text(d.text()), pen(d.pen()), rows(d.rows()) {}
    void expect_in(const Doc &d) const {
        EXPECT_TRUE(d.text() == text);
        EXPECT_EQ(d.pen(), pen);
        EXPECT_TRUE(d.rows() == rows);
        EXPECT_EQ(htmgr_check(&d.d), "");
    }
};

// A refused edit: what the case sets up first (the pen, its attributes),
// then the edit itself.
struct RefusedCase {
    const char *name;
    // May be null when a case needs no setting up; the loops test it before the call.
    std::function<void(Doc &)> prepare;
    Edit edit;
};

// A buffer at its limit of 61,440 units, its capacity grown past it (63,488):
// every edit that would add a unit is refused with -1102 and changes
// nothing (a need that fits the capacity still may not pass the limit, and
// a write that does not fit does not empty the document); an overwrite
// inside the text still goes in.
TEST_F(HtmgrEdit, AFullBufferRefusesEveryEditThatAddsAUnit) {
    fonts.images[0x900] = {30, 20};
    // At a length of 61,440 the buffer holds the head's unit, 61,438 letters and the mark. The
    // letters have text indexes 0 to 61,437 and the mark 61,438, so the last letter is at the
    // limit minus 3.
    constexpr uint32_t kLast = WGL_TBM_MAX_LEN - 3;  // text index of the last letter
    auto at_last = [](Doc &d) { d.place_pen(kLast); };
    auto other_colour = [](Doc &d) { d.d.t_pen_attr.t_clr_text.u1.r = 3; };
    // Over the last letter, the first unit of "yz" would replace it and the second would have to
    // be added. The whole write must be refused; y must not go in alone.
    const std::vector<RefusedCase> cases = {
        {"text_at_the_mark", nullptr, [](Doc &d) { return d.write(u"y"); }},
        {"text_over_the_last_letter", at_last, [](Doc &d) { return d.write(u"yz"); }},
        {"other_attributes_over_the_last_letter",
         [&](Doc &d) {
             at_last(d);
             other_colour(d);
         },
         [](Doc &d) { return d.write(u"yz"); }},
        {"other_attributes_at_the_mark", other_colour, [](Doc &d) { return d.write(u"y"); }},
        {"tab_at_the_mark", nullptr, [](Doc &d) { return wgl_htmgr_write_tab(&d.d); }},
        {"paragraph_break", nullptr, [](Doc &d) { return wgl_htmgr_insert_cr(&d.d); }},
        {"paragraph_break_at_the_start", [](Doc &d) { d.place_pen(0); },
         [](Doc &d) { return wgl_htmgr_insert_cr(&d.d); }},
        {"image", nullptr,
         [](Doc &d) {
             WGL_HTMGR_IMG_INFO_T i = image(0x900, 0, 0, 0, 0);
             return wgl_htmgr_append_image(&d.d, &i, nullptr);
         }},
        {"quick_append", nullptr,
         [](Doc &d) { return wgl_htmgr_quick_append_text(&d.d, d.d.pt_pen_sec->pt_prev, w(u"y"), 1); }},
        {"text_section", nullptr, [](Doc &d) { return wgl_htmgr_append_text_sec(&d.d, w(u"y"), 1, nullptr, nullptr); }},
        {"emptied_text_section", nullptr,
         [](Doc &d) { return wgl_htmgr_append_text_sec(&d.d, nullptr, 0, nullptr, nullptr); }},
        {"fill_past_the_mark", nullptr, [](Doc &d) { return wgl_htmgr_move_pen(&d.d, 1, WGL_HTMGR_PAD_SPACE); }},
        {"next_paragraph", nullptr, [](Doc &d) { return wgl_htmgr_move_pen_to_next_parag_start(&d.d, nullptr); }},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(200, 0, 0, /*wrap=*/false);  // one row: the layout stays cheap
        ASSERT_EQ(doc.write(std::u16string(WGL_TBM_MAX_LEN - 2, u'x')), HTMGRR_OK);
        ASSERT_EQ(doc.d.t_tbm.ui2_len, WGL_TBM_MAX_LEN);
        // Shows that the size of the allocation is not what refuses these edits: the capacity is
        // larger than the limit, and a check against the capacity alone would let them through.
        ASSERT_GT(doc.d.t_tbm.ui2_capacity, WGL_TBM_MAX_LEN);
        const WGL_HTMGR_TEXT_ATTR_T pen_attr = doc.d.t_pen_attr;
        if (c.prepare) c.prepare(doc);
        const Kept kept(doc);
        EXPECT_EQ(c.edit(doc), HTMGRR_NO_ROOM);
        EXPECT_EQ(doc.d.t_tbm.ui2_len, WGL_TBM_MAX_LEN);
        kept.expect_in(doc);
        // Overwriting stays possible.
        doc.d.t_pen_attr = pen_attr;
        doc.place_pen(0);
        // Two letters over two letters add no unit, so the length stays at the limit. The pen's
        // attributes were put back first because some cases change them.
        ASSERT_EQ(doc.write(u"ab"), HTMGRR_OK);
        EXPECT_EQ(doc.d.t_tbm.ui2_len, WGL_TBM_MAX_LEN);
        EXPECT_TRUE(doc.text().substr(0, 3) == u"abx");
    }
}

// A write whose text, or a text section that the layout after it measures
// again, has a font the engine refuses (none, or one that was deleted): the
// write is refused with -1101 before anything changes, instead of the
// layout failing after the change and the recovery emptying the document.
TEST_F(HtmgrEdit, AWriteTheFontCannotMeasureIsRefused) {
    constexpr HANDLE_T kOther = 0x203;
    constexpr HANDLE_T kGone = 0x2DD;
    fonts[kGone].i4_fail = -1;  // every call for it fails
    fonts.images[0x900] = {30, 20};
    const std::vector<RefusedCase> writes = {
        {"text", nullptr, [](Doc &d) { return d.write(u"abc def"); }},
        {"text_over_a_letter", [](Doc &d) { d.place_pen(1); }, [](Doc &d) { return d.write(u"xy"); }},
        {"text_section", nullptr,
         [](Doc &d) { return wgl_htmgr_append_text_sec(&d.d, w(u"xy"), 2, nullptr, nullptr); }},
        {"fill_past_the_mark", nullptr, [](Doc &d) { return wgl_htmgr_move_pen(&d.d, 3, WGL_HTMGR_PAD_SPACE); }},
        {"fill_to_a_column", nullptr, [](Doc &d) { return wgl_htmgr_move_pen_to_col(&d.d, 40, WGL_HTMGR_PAD_TRANSP); }},
    };
    // Setting a pen font does not measure it, so even a font that fails is accepted here; the
    // failure shows in the next edit that has to measure text.
    auto pen_font = [](Doc &d, HANDLE_T h) {
        WGL_HTMGR_PEN_FONT_T f{h, 0};
        ASSERT_EQ(wgl_htmgr_set_pen_font(&d.d, &f), HTMGRR_OK);
    };
    // The pen's font is refused.
    for (const RefusedCase &c : writes) {
        SCOPED_TRACE(std::string("pen font: ") + c.name);
        Doc doc;
        ASSERT_EQ(doc.write(u"some text"), HTMGRR_OK);
        if (c.prepare) c.prepare(doc);
        const Kept kept(doc);
        pen_font(doc, kGone);
        EXPECT_EQ(c.edit(doc), HTMGRR_INV_ARG);
        pen_font(doc, kFont);
        kept.expect_in(doc);
    }
    // A section the layout measures again has a font that stopped working.
    std::vector<RefusedCase> all = writes;
    // These edits join for the second round only, where the pen's font works and that of another
    // section does not. They are refused because the layout after them measures that section
    // again.
    all.push_back({"tab", nullptr, [](Doc &d) { return wgl_htmgr_write_tab(&d.d); }});
    all.push_back({"paragraph_break", nullptr, [](Doc &d) { return wgl_htmgr_insert_cr(&d.d); }});
    all.push_back({"image", nullptr, [](Doc &d) {
                       WGL_HTMGR_IMG_INFO_T i = image(0x900, 0, 0, 0, 0);
                       return wgl_htmgr_append_image(&d.d, &i, nullptr);
                   }});
    all.push_back({"quick_append", nullptr,
                   [](Doc &d) { return wgl_htmgr_quick_append_text(&d.d, d.d.pt_pen_sec->pt_prev, w(u"z"), 1); }});
    all.push_back({"section_text", nullptr, [](Doc &d) { return wgl_htmgr_sec_set_text(&d.d, 1, w(u"new"), 3); }});
    all.push_back(
        {"next_paragraph", nullptr, [](Doc &d) { return wgl_htmgr_move_pen_to_next_parag_start(&d.d, nullptr); }});
    all.push_back({"empty_paragraphs", nullptr, [](Doc &d) { return wgl_htmgr_insert_empty_parags(&d.d, 0, 2); }});
    for (const RefusedCase &c : all) {
        SCOPED_TRACE(std::string("earlier section: ") + c.name);
        Doc doc;
        // "some " and "text" stand on the same row in different fonts, with the mark as the third
        // section. An edit near the pen lays out that row again and so has to measure both.
        pen_font(doc, kOther);
        ASSERT_EQ(doc.write(u"some "), HTMGRR_OK);
        pen_font(doc, kFont);
        ASSERT_EQ(doc.write(u"text"), HTMGRR_OK);
        ASSERT_EQ(doc.sections(), 3);
        if (c.prepare) c.prepare(doc);
        const Kept kept(doc);
        // The font fails only after its text has been laid out, like one deleted while in use;
        // failing earlier, it would stop the setup. It works again before the document is
        // compared.
        fonts[kOther].i4_fail = -1;
        EXPECT_EQ(c.edit(doc), HTMGRR_INV_ARG);
        fonts[kOther].i4_fail = 0;
        kept.expect_in(doc);
    }
}

// A destroyed document, and one whose init failed, refuse every call that
// uses the pen, the rows or the text (they followed cleared links before);
// calls that only walk the lists find nothing.
TEST_F(HtmgrEdit, ADestroyedDocumentRefusesEveryCall) {
    WGL_HTMGR_T d;
    std::u16string t = u"abc";
    // The lambdas below capture this pointer, so t has to stay alive and unchanged until the last
    // call.
    const UTF16_T *s = w(t);
    using Call = std::function<int64_t(WGL_HTMGR_T *)>;
    // The wide return type lets status codes, flags, counts and pointers share one table. A
    // pointer is cast to an integer, and the expected null comes out as 0.
    const std::vector<std::tuple<const char *, Call, int64_t>> calls = {
        {"write_text", [s](WGL_HTMGR_T *x) { return wgl_htmgr_write_text(x, s, 3); }, HTMGRR_INV_ARG},
        {"write_tab", [](WGL_HTMGR_T *x) { return wgl_htmgr_write_tab(x); }, HTMGRR_INV_ARG},
        {"insert_cr", [](WGL_HTMGR_T *x) { return wgl_htmgr_insert_cr(x); }, HTMGRR_INV_ARG},
        {"append_image",
         [](WGL_HTMGR_T *x) {
             WGL_HTMGR_IMG_INFO_T i = image(0, 0, 0, 0, 0);
             return wgl_htmgr_append_image(x, &i, nullptr);
         },
         HTMGRR_INV_ARG},
        {"sec_set_img_info",
         [](WGL_HTMGR_T *x) {
             WGL_HTMGR_IMG_INFO_T i = image(0, 0, 0, 0, 0);
             return wgl_htmgr_sec_set_img_info(x, 0, &i);
         },
         HTMGRR_INV_ARG},
        {"quick_append", [s](WGL_HTMGR_T *x) { return wgl_htmgr_quick_append_text(x, &x->t_sec_head, s, 3); },
         HTMGRR_INV_ARG},
        {"append_text_sec", [s](WGL_HTMGR_T *x) { return wgl_htmgr_append_text_sec(x, s, 3, nullptr, nullptr); },
         HTMGRR_INV_ARG},
        {"sec_set_text", [s](WGL_HTMGR_T *x) { return wgl_htmgr_sec_set_text(x, 0, s, 3); }, HTMGRR_INV_ARG},
        {"rebuild", [](WGL_HTMGR_T *x) { return wgl_htmgr_rebuild(x); }, HTMGRR_INV_ARG},
        {"backspace", [](WGL_HTMGR_T *x) { return wgl_htmgr_backspace(x); }, HTMGRR_INV_ARG},
        {"backspace_keep", [](WGL_HTMGR_T *x) { return wgl_htmgr_backspace_keep_in_parag(x); }, HTMGRR_INV_ARG},
        {"backspace_skip", [](WGL_HTMGR_T *x) { return wgl_htmgr_backspace_skip_empty_parag(x); }, HTMGRR_INV_ARG},
        {"clear_row", [](WGL_HTMGR_T *x) { return wgl_htmgr_clear_row(x, 0); }, HTMGRR_INV_ARG},
        {"del_row", [](WGL_HTMGR_T *x) { return wgl_htmgr_del_row(x, 0); }, HTMGRR_INV_ARG},
        {"clear_current_parag", [](WGL_HTMGR_T *x) { return wgl_htmgr_clear_current_paragraph(x); }, HTMGRR_INV_ARG},
        {"clear_parag", [](WGL_HTMGR_T *x) { return wgl_htmgr_clear_paragraph(x, 0); }, HTMGRR_INV_ARG},
        {"clear_to_eop", [](WGL_HTMGR_T *x) { return wgl_htmgr_clear_to_eop(x); }, HTMGRR_INV_ARG},
        {"del_parag", [](WGL_HTMGR_T *x) { return wgl_htmgr_del_paragraph(x, 0); }, HTMGRR_INV_ARG},
        {"del_parags_before_row",
         [](WGL_HTMGR_T *x) {
             uint16_t n = 0;
             return wgl_htmgr_del_paragraphs_before_row_index(x, 0, &n);
         },
         HTMGRR_INV_ARG},
        {"move_pen", [](WGL_HTMGR_T *x) { return wgl_htmgr_move_pen(x, 1, WGL_HTMGR_MOVE_FREE); }, HTMGRR_INV_ARG},
        {"move_pen_to_col", [](WGL_HTMGR_T *x) { return wgl_htmgr_move_pen_to_col(x, 1, 0); }, HTMGRR_INV_ARG},
        {"set_pen_parag_location",
         [](WGL_HTMGR_T *x) {
             WGL_HTMGR_PARAG_LOCATION_T l{0, 0};
             return wgl_htmgr_set_pen_parag_location(x, &l, 0, nullptr);
         },
         HTMGRR_INV_ARG},
        {"set_pen_parag_location_from_row",
         [](WGL_HTMGR_T *x) {
             WGL_HTMGR_PARAG_LOCATION_T l{0, 0};
             return wgl_htmgr_set_pen_parag_location_from_row(x, &l, 0, 0, nullptr);
         },
         HTMGRR_INV_ARG},
        {"get_pen_parag_location",
         [](WGL_HTMGR_T *x) {
             WGL_HTMGR_PARAG_LOCATION_T l{};
             return wgl_htmgr_get_pen_parag_location(x, &l);
         },
         HTMGRR_INV_ARG},
        {"next_parag_start", [](WGL_HTMGR_T *x) { return wgl_htmgr_move_pen_to_next_parag_start(x, nullptr); },
         HTMGRR_INV_ARG},
        {"insert_empty_parags", [](WGL_HTMGR_T *x) { return wgl_htmgr_insert_empty_parags(x, 0, 1); }, HTMGRR_INV_ARG},
        {"left_char",
         [](WGL_HTMGR_T *x) {
             UTF16_T c = 0;
             return wgl_htmgr_curr_pen_location_get_left_char_in_parag(x, &c);
         },
         HTMGRR_INV_ARG},
        {"offset_in_row", [](WGL_HTMGR_T *x) { return wgl_htmgr_is_cursor_offset_in_cursor_row(x, 0); }, FALSE},
        {"current_row",
         [](WGL_HTMGR_T *x) { return reinterpret_cast<intptr_t>(wgl_htmgr_get_current_row_num(x, nullptr)); }, 0},
        {"find_info_from_cursor",
         [](WGL_HTMGR_T *x) {
             WGL_HTMGR_ROW_T *r = nullptr;
             WGL_HTMGR_SEC_T *sec = nullptr;
             uint16_t off = 0;
             return wgl_htmgr_find_info_from_cursor(x, 0, &r, &sec, &off);
         },
         HTMGRR_INV_ARG},
        {"current_parag_empty",
         [](WGL_HTMGR_T *x) {
             BOOL_T b = FALSE;
             return wgl_htmgr_check_current_parag_empty(x, 0, &b);
         },
         HTMGRR_INV_ARG},
        {"parag_empty",
         [](WGL_HTMGR_T *x) {
             BOOL_T b = FALSE;
             return wgl_htmgr_check_parag_empty(x, 0, 0, &b);
         },
         HTMGRR_INV_ARG},
        {"get_text",
         [](WGL_HTMGR_T *x) { return reinterpret_cast<intptr_t>(wgl_htmgr_get_text(x, &x->t_sec_head, 0)); }, 0},
        {"set_justif", [](WGL_HTMGR_T *x) { return wgl_htmgr_set_justif_type(x, 1); }, HTMGRR_INV_ARG},
        {"override_justif", [](WGL_HTMGR_T *x) { return wgl_htmgr_override_justif_type(x, TRUE, 1); }, HTMGRR_INV_ARG},
        {"set_indent", [](WGL_HTMGR_T *x) { return wgl_htmgr_set_indent_size(x, 2); }, HTMGRR_INV_ARG},
        {"set_parag_gap",
         [](WGL_HTMGR_T *x) {
             WGL_HTMGR_PARAG_GAP_T g{};
             return wgl_htmgr_set_parag_gap(x, &g);
         },
         HTMGRR_INV_ARG},
        {"cur_parag_get_gap",
         [](WGL_HTMGR_T *x) {
             WGL_HTMGR_PARAG_GAP_T g{};
             return wgl_htmgr_cur_parag_get_gap(x, &g);
         },
         HTMGRR_INV_ARG},
        {"set_viewport_width", [](WGL_HTMGR_T *x) { return wgl_htmgr_set_viewport_width(x, 77); }, HTMGRR_INV_ARG},
        {"override_font",
         [](WGL_HTMGR_T *x) {
             WGL_HTMGR_OVERRIDE_FONT_T o{};
             o.ui4_mask = 4;
             return wgl_htmgr_override_font(x, &o);
         },
         HTMGRR_INV_ARG},
        {"paragraph_num", [](WGL_HTMGR_T *x) { return wgl_htmgr_get_paragraph_num(x); }, 0},
        {"last_row", [](WGL_HTMGR_T *x) { return reinterpret_cast<intptr_t>(wgl_htmgr_get_last_row(x, nullptr)); }, 0},
        {"row_info",
         [](WGL_HTMGR_T *x) {
             WGL_HTMGR_ROW_T *r = nullptr;
             return wgl_htmgr_get_row_info(x, 0, &r);
         },
         HTMGRR_INV_ARG},
    };
    // The first round uses a document with text that was then destroyed, the second one whose init
    // failed at its first allocation. FailAllocs ends with its branch, so the calls run with
    // allocations working and are refused for the document's state, not for lack of memory.
    for (bool destroyed : {true, false}) {
        if (destroyed) {
            WGL_HTMGR_DEF_ATTRS_T a{};
            a.h_font = kFont;
            a.i4_vp_width = 100;
            a.b_word_wrap = 1;
            ASSERT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_OK);
            ASSERT_EQ(wgl_htmgr_write_text(&d, s, 3), HTMGRR_OK);
            wgl_htmgr_destroy(&d);
        } else {
            WGL_HTMGR_DEF_ATTRS_T a{};
            a.h_font = kFont;
            a.i4_vp_width = 100;
            FailAllocs fail(0);  // the text buffer
            ASSERT_EQ(wgl_htmgr_init(&d, nullptr, &a), HTMGRR_NO_ROOM);
        }
        for (const auto &[name, call, answer] : calls) {
            SCOPED_TRACE(std::string(destroyed ? "destroyed: " : "failed init: ") + name);
            EXPECT_EQ(call(&d), answer);
            // No call may bring a buffer back: a refused call must not run the recovery, which
            // would make a fresh document.
            EXPECT_EQ(d.t_tbm.pw2s_buf, nullptr);
        }
        wgl_htmgr_destroy(&d);
    }
    // Nor does a missing document or section, or a unit past the text, give
    // an address.
    Doc doc;
    ASSERT_EQ(doc.write(u"abc"), HTMGRR_OK);
    EXPECT_EQ(wgl_htmgr_get_text(&doc.d, nullptr, 0), nullptr);
    EXPECT_EQ(wgl_htmgr_get_text(nullptr, doc.d.t_sec_head.pt_next, 0), nullptr);
    // The pen's section is the mark, one unit long, so offset 1 lies behind the last unit of the
    // text.
    EXPECT_EQ(wgl_htmgr_get_text(&doc.d, doc.d.pt_pen_sec, 1), nullptr);
    ASSERT_NE(wgl_htmgr_get_text(&doc.d, doc.d.t_sec_head.pt_next, 2), nullptr);
    EXPECT_EQ(*wgl_htmgr_get_text(&doc.d, doc.d.t_sec_head.pt_next, 2), u'c');
    EXPECT_EQ(wgl_htmgr_get_paragraph_num(nullptr), 0);
    EXPECT_EQ(wgl_htmgr_get_last_row(nullptr, nullptr), nullptr);
}

// --- random edits against a model ---

// The text, the pen and one attribute per unit: a text unit's colour (0, 1)
// plus 4 for the second font, a tab's 16 plus 4 for the second font, a
// mark's 32.
struct Model {
    // Starts like a new document, with one mark and the pen before it. The text has to end with a
    // newline, as mark() and the paragraph searches rely on finding one. attr holds one entry per
    // unit and must change together with the text.
    std::u16string text = u"\n";
    std::vector<int> attr = {32};
    uint32_t pen = 0;
    // Per mark, the head's first, the justification and indent of the
    // paragraph after it; and those given to paragraphs made from now on.
    using Layout = std::pair<uint32_t, uint16_t>;
    // marks[k] is the layout of paragraph k, since the head acts as the mark before paragraph 0.
    // The last mark has an entry too, with no paragraph behind it, so there is one entry more than
    // there are paragraphs.
    std::vector<Layout> marks;
    Layout cur;
    // The pen paragraph's mark before it (0: the head).
    size_t mark_before_pen() const { return static_cast<size_t>(std::count(text.begin(), text.begin() + pen, u'\n')); }
    // A mark at text index i goes: the paragraph after it joins the one
    // before and keeps that one's layout; a mark right after the head passes
    // its layout into the head.
    void drop_mark(size_t i) {
        // k is the dropped mark's place in marks, with the head at 0, and normally that entry
        // goes. For i = 0 entry 0 goes instead, which moves the mark's layout into the head's
        // place: {H, A, B} becomes {A, B}. The count reads the text, so this has to run before the
        // mark is erased from it.
        const size_t k = static_cast<size_t>(std::count(text.begin(), text.begin() + i, u'\n')) + 1;
        marks.erase(marks.begin() + static_cast<ptrdiff_t>(i == 0 ? 0 : k));
    }
    size_t mark() const { return text.find(u'\n', pen); }
    void write(const std::u16string &s, int a) {
        // Overwrites as far as the paragraph's mark and inserts the rest. In "abcdef\n" with the
        // pen at 5, "XYZ" has one unit to overwrite: X replaces f, YZ goes in at 6 and the pen
        // ends at 8.
        size_t over = std::min(s.size(), mark() - pen);
        text.replace(pen, over, s.substr(0, over));
        text.insert(pen + over, s.substr(over));
        for (size_t i = 0; i < over; ++i) attr[pen + i] = a;
        attr.insert(attr.begin() + static_cast<ptrdiff_t>(pen + over), s.size() - over, a);
        pen += static_cast<uint32_t>(s.size());
    }
    void cr() {
        // At a paragraph's start the empty paragraph before the pen gets the
        // current layout and the pen's keeps its own; inside one, the pen's
        // new paragraph gets the current layout.
        const size_t k = mark_before_pen();
        if (pen == first()) {
            // Entry k is copied behind itself before it is overwritten; that way the pen's
            // paragraph keeps its layout under its new number k + 1.
            marks.insert(marks.begin() + static_cast<ptrdiff_t>(k + 1), marks[k]);
            marks[k] = cur;
        } else {
            marks.insert(marks.begin() + static_cast<ptrdiff_t>(k + 1), cur);
        }
        text.insert(pen, u"\n");
        attr.insert(attr.begin() + pen, 32);
        ++pen;
    }
    // For the first paragraph rfind finds nothing and returns npos, and npos + 1 is 0. Pen 0 is
    // treated apart, as pen - 1 would wrap to a huge index.
    size_t first() const { return pen == 0 ? 0 : text.rfind(u'\n', pen - 1) + 1; }
    void backspace() {
        if (pen == 0) return;
        if (text[pen - 1] == u'\n') drop_mark(pen - 1);
        text.erase(pen - 1, 1);
        attr.erase(attr.begin() + (pen - 1));
        --pen;
    }
    // Removes the units f to l, both included, from the text and the attributes. A pen behind them
    // moves back by their number, one among them goes to `inside`, and one before f stays. The
    // marks' layouts are not touched, so a caller whose range holds a mark has to remove its entry
    // itself.
    void cut(size_t f, size_t l, size_t inside) {
        text.erase(f, l - f + 1);
        attr.erase(attr.begin() + static_cast<ptrdiff_t>(f), attr.begin() + static_cast<ptrdiff_t>(l + 1));
        if (pen > l) {
            pen -= static_cast<uint32_t>(l - f + 1);
        } else if (pen >= f) {
            pen = static_cast<uint32_t>(inside);
        }
    }
};

// The attribute of a unit of section s as the model counts it.
int unit_attr(const WGL_HTMGR_SEC_T *s, HANDLE_T second_font) {
    switch (s->e_type) {
    case WGL_HTMGR_SEC_TYPE_TEXT:
        return s->u.t_text.t_attr.t_clr_text.u1.r + (s->u.t_text.t_attr.h_font == second_font ? 4 : 0);
    case WGL_HTMGR_SEC_TYPE_TAB: return 16 + (s->u.t_tab.h_font == second_font ? 4 : 0);
    case WGL_HTMGR_SEC_TYPE_PARAG_MARK: return 32;
    // No attribute in the model is negative, so a section of another kind, such as an image, shows
    // up as a mismatch.
    default: return -1;
    }
}

// Every unit's attribute agrees with the model's: a section never holds
// units of two attributes, and each unit keeps the attribute it was written
// or restyled with. (Equal neighbours need not merge: a restyle merges the
// section only into the one before it.)
std::string attrs_agree(const WGL_HTMGR_T &d, const Model &m, HANDLE_T second_font) {
    for (const WGL_HTMGR_SEC_T *s = d.t_sec_head.pt_next; s != nullptr; s = s->pt_next) {
        const int a = unit_attr(s, second_font);
        // p is a buffer position and p - 1 the model's index. Position 0 belongs to the head and
        // would wrap the index, hence the test for it first.
        for (uint32_t p = s->t_range.ui2_start; p <= s->t_range.ui2_end; ++p) {
            if (p == 0 || p - 1 >= m.attr.size()) return "section past the model's text";
            if (m.attr[p - 1] != a) {
                return "unit " + std::to_string(p - 1) + ": attribute " + std::to_string(a) + ", model " +
                       std::to_string(m.attr[p - 1]);
            }
        }
    }
    return "";
}

// The marks' layouts agree with the model's, the head first.
std::string marks_agree(const WGL_HTMGR_T &d, const Model &m) {
    // The head is not among the sections the loop walks, so its layout is put in first by hand, in
    // the order Model::marks uses.
    std::vector<Model::Layout> got = {{d.t_sec_head.u.t_mark.ui4_justif, d.t_sec_head.u.t_mark.ui2_indent}};
    for (const WGL_HTMGR_SEC_T *s = d.t_sec_head.pt_next; s != nullptr; s = s->pt_next) {
        if (s->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK)
            got.emplace_back(s->u.t_mark.ui4_justif, s->u.t_mark.ui2_indent);
    }
    if (got.size() != m.marks.size())
        return "marks: " + std::to_string(got.size()) + ", model " + std::to_string(m.marks.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != m.marks[i]) {
            return "mark " + std::to_string(i) + ": justification " + std::to_string(got[i].first) + " indent " +
                   std::to_string(got[i].second) + ", model " + std::to_string(m.marks[i].first) + " " +
                   std::to_string(m.marks[i].second);
        }
    }
    return "";
}

// The model of an emptied document takes the document's fresh layouts.
void model_reset(Model *m, const WGL_HTMGR_T &d) {
    *m = Model{};
    m->marks = {{d.t_sec_head.u.t_mark.ui4_justif, d.t_sec_head.u.t_mark.ui2_indent}};
    // An emptied document has a single listed section, its mark; together with the head that makes
    // two layouts for one paragraph. The values are read from the document, so resetting the model
    // checks nothing by itself.
    const WGL_HTMGR_SEC_T *f = d.t_sec_head.pt_next;
    if (f != nullptr) m->marks.emplace_back(f->u.t_mark.ui4_justif, f->u.t_mark.ui2_indent);
    m->cur = {d.ui4_justif, d.ui2_indent};
}

class HtmgrEditRandom : public HtmgrEdit, public ::testing::WithParamInterface<unsigned> {};
TEST_P(HtmgrEditRandom, AgainstModel) {
    fonts[kFont].advance = advance;
    // The second font is 3 pixels wider per unit, and higher as well, so giving a section the
    // other font can move row breaks and change row heights.
    fonts[kFont + 1].advance = [](UTF16_T u) { return advance(u) + 3; };
    fonts[kFont + 1].i2_height = 30;
    std::mt19937 rng(GetParam());
    // Seeds 1 to 6 vary the viewport (110, 160 or 60 pixels), the justification and the indent;
    // the even seeds also set the flag below.
    Doc doc(60 + static_cast<int32_t>(GetParam() % 3) * 50, GetParam() % 3, static_cast<uint16_t>(GetParam() % 2));
    if (GetParam() % 2 == 0) doc.d.ui4_flags |= WGL_HTMGR_FLAG_KEEP_SECS;
    Model m;
    model_reset(&m, doc.d);
    // Six seeds, 24,000 steps (10^5 also agree, in 20 s: too long for the suite).
    const int steps = loop_count(4000);
    for (int k = 0; k < steps; ++k) {
        // Of the 18 values, 0 to 2 move the pen, 3 to 6 write text, 7 writes a tab, 8 and 9 break
        // the paragraph, 10 to 12 restyle and 13 to 15 delete. 16 and 17 are column and other pen
        // moves, tested first because op >= 13 would take them for deletions.
        unsigned op = rng() % 18;
        int last_kind = -1;
        // Fills pad with the pen's attributes: spaces, U+EA07 or U+EA06.
        const auto fill_of = [](uint32_t type) {
            return type == WGL_HTMGR_PAD_SPACE    ? u' '
                   : type == WGL_HTMGR_PAD_TRANSP ? static_cast<char16_t>(0xEA07)
                                                  : static_cast<char16_t>(0xEA06);
        };
        const int pen_attr = doc.d.t_pen_attr.t_clr_text.u1.r + (doc.d.t_pen_attr.h_font == kFont + 1 ? 4 : 0);
        if (op == 16) {
            // To a column of the pen's paragraph, padded past its mark (or not).
            static const uint32_t kFills[] = {WGL_HTMGR_MOVE_FREE, WGL_HTMGR_PAD_SPACE, WGL_HTMGR_PAD_TRANSP,
                                              WGL_HTMGR_PAD_NULL_SP};
            const uint32_t fill = kFills[rng() % 4];
            last_kind = static_cast<int>(fill);
            const uint16_t col = static_cast<uint16_t>(rng() % 24);
            ASSERT_EQ(wgl_htmgr_move_pen_to_col(&doc.d, col, fill), HTMGRR_OK);
            // len leaves out the mark, so column len is the mark itself and needs no fill. In a
            // paragraph "gh", column 5 puts the pen on the mark and writes three fill units there,
            // which push the mark back.
            const size_t f = m.first(), len = m.mark() - f;
            if (col <= len) {
                m.pen = static_cast<uint32_t>(f + col);
            } else {
                m.pen = static_cast<uint32_t>(m.mark());
                if (fill != WGL_HTMGR_MOVE_FREE) m.write(std::u16string(col - len, fill_of(fill)), pen_attr);
            }
        } else if (op == 17) {
            // Pen moves of the other types: kept in the paragraph, or padded
            // past its mark going forwards.
            static const uint32_t kTypes[] = {WGL_HTMGR_MOVE_IN_PARAG, WGL_HTMGR_PAD_SPACE, WGL_HTMGR_PAD_TRANSP,
                                              WGL_HTMGR_PAD_NULL_SP};
            const uint32_t type = kTypes[rng() % 4];
            last_kind = static_cast<int>(type);
            const int32_t delta = static_cast<int32_t>(rng() % 41) - 20;
            ASSERT_EQ(wgl_htmgr_move_pen(&doc.d, delta, type), HTMGRR_OK);
            const int64_t t = static_cast<int64_t>(m.pen) + delta;
            // Backwards nothing is filled: the in-paragraph type stops at the paragraph's start,
            // while the others go as far as index 0. Forwards the pen stops at the mark for all
            // four types, and the padding ones write the remaining distance there. A delta of 0
            // does nothing.
            if (delta < 0) {
                int64_t to = std::max<int64_t>(t, 0);
                if (type == WGL_HTMGR_MOVE_IN_PARAG) to = std::max<int64_t>(to, static_cast<int64_t>(m.first()));
                m.pen = static_cast<uint32_t>(to);
            } else if (delta > 0) {
                const int64_t mark = static_cast<int64_t>(m.mark());
                m.pen = static_cast<uint32_t>(std::min(t, mark));
                if (t > mark && type != WGL_HTMGR_MOVE_IN_PARAG) {
                    m.write(std::u16string(static_cast<size_t>(t - mark), fill_of(type)), pen_attr);
                }
            }
        } else if (op < 2 && m.text.size() > 1) {
            // Reached only when the text holds more than one mark; otherwise the values 0 and 1
            // fall through to the free move below. The pen can stand before any unit, the last
            // mark included.
            m.pen = static_cast<uint32_t>(rng() % m.text.size());
            doc.place_pen(m.pen);
        } else if (op < 3) {
            int32_t delta = static_cast<int32_t>(rng() % 41) - 20;
            ASSERT_EQ(wgl_htmgr_move_pen(&doc.d, delta, WGL_HTMGR_MOVE_FREE), HTMGRR_OK);
            int64_t t = static_cast<int64_t>(m.pen) + delta;
            // A free move crosses paragraphs and is held between 0 and the last mark, at size - 1.
            if (delta != 0) m.pen = static_cast<uint32_t>(std::clamp<int64_t>(t, 0, m.text.size() - 1));
        } else if (op < 7) {
            std::u16string s;
            size_t n = 1 + rng() % 12;
            for (size_t i = 0; i < n; ++i) s += rng() % 5 == 0 ? u' ' : static_cast<char16_t>(u'a' + rng() % 26);
            doc.d.t_pen_attr.t_clr_text.u1.r = static_cast<uint8_t>(rng() % 2);
            const int a = doc.d.t_pen_attr.t_clr_text.u1.r + (doc.d.t_pen_attr.h_font == kFont + 1 ? 4 : 0);
            ASSERT_EQ(doc.write(s), HTMGRR_OK);
            m.write(s, a);
        } else if (op < 8) {
            const int a = 16 + (doc.d.t_pen_attr.h_font == kFont + 1 ? 4 : 0);
            ASSERT_EQ(wgl_htmgr_write_tab(&doc.d), HTMGRR_OK);
            m.write(u"\t", a);
        } else if (op < 10) {
            ASSERT_EQ(wgl_htmgr_insert_cr(&doc.d), HTMGRR_OK);
            m.cr();
        } else if (op >= 13) {
            unsigned kind = rng() % 4;
            last_kind = static_cast<int>(kind);
            if (kind == 0) {
                ASSERT_EQ(wgl_htmgr_backspace(&doc.d), HTMGRR_OK);
                m.backspace();
            } else if (kind == 1) {
                ASSERT_EQ(wgl_htmgr_clear_to_eop(&doc.d), HTMGRR_OK);
                // With the pen on the mark there is nothing to clear, and mark() - 1 would lie
                // before the pen and give cut an inverted range.
                if (m.mark() > m.pen) m.cut(m.pen, m.mark() - 1, m.pen);
            } else if (kind == 2) {
                ASSERT_EQ(wgl_htmgr_clear_current_paragraph(&doc.d), HTMGRR_OK);
                size_t f = m.first();
                if (m.mark() > f) m.cut(f, m.mark() - 1, f);
                m.pen = static_cast<uint32_t>(std::min<size_t>(m.pen, f));
            } else {
                size_t pars = static_cast<size_t>(std::count(m.text.begin(), m.text.end(), u'\n'));
                uint16_t i = static_cast<uint16_t>(rng() % pars);
                ASSERT_EQ(wgl_htmgr_del_paragraph(&doc.d, i), HTMGRR_OK);
                if (pars == 1) {
                    model_reset(&m, doc.d);
                } else {
                    size_t f = 0;
                    for (uint16_t j = 0; j < i; ++j) f = m.text.find(u'\n', f) + 1;
                    size_t l = m.text.find(u'\n', f);
                    // The paragraph after D takes D's layout from the mark
                    // before D; D first: the head takes D's mark's.
                    m.marks.erase(m.marks.begin() + (i == 0 ? 0 : i + 1));
                    // A pen in the deleted paragraph goes to f - 1, the mark of the paragraph
                    // before, or to 0 when the first one is deleted. The layout entry was removed
                    // separately, as cut leaves marks alone.
                    m.cut(f, l, f > 0 ? f - 1 : 0);
                }
            }
        } else if (op < 11) {
            const uint32_t j = rng() % 4;
            ASSERT_EQ(wgl_htmgr_set_justif_type(&doc.d, j), HTMGRR_OK);
            // Changes the pen's paragraph and also the value that later paragraphs get, as the
            // call does in the document.
            m.marks[m.mark_before_pen()].first = m.cur.first = j;
        } else if (op < 12) {
            const uint16_t spaces = static_cast<uint16_t>(rng() % 3);
            ASSERT_EQ(wgl_htmgr_set_indent_size(&doc.d, spaces), HTMGRR_OK);
            m.marks[m.mark_before_pen()].second = m.cur.second = static_cast<uint16_t>(spaces * 10);  // space width 10
        } else if (op < 13) {
            // The section's units take the font (a mark's is not counted).
            const uint16_t i = static_cast<uint16_t>(rng() % 8);
            const HANDLE_T f = rng() % 2 ? kFont : kFont + 1;
            const WGL_HTMGR_SEC_T *sec = doc.d.t_sec_head.pt_next;
            for (uint16_t j = 0; sec != nullptr && j < i; ++j) sec = sec->pt_next;
            // Range and type are read before the call, because the restyle may merge the section
            // into the one before it, and sec must not be followed afterwards. When index i has no
            // section the call is expected to refuse, and these values go unused.
            const uint32_t b = sec != nullptr ? sec->t_range.ui2_start : 0,
                           e = sec != nullptr ? sec->t_range.ui2_end : 0;
            const uint32_t type = sec != nullptr ? sec->e_type : WGL_HTMGR_SEC_TYPE_IMAGE;
            int32_t r = wgl_htmgr_sec_set_font(&doc.d, i, f);
            ASSERT_TRUE(r == HTMGRR_OK || r == HTMGRR_INV_ARG);
            if (r == HTMGRR_OK && type != WGL_HTMGR_SEC_TYPE_PARAG_MARK) {
                // Clears the font bit and sets it anew, keeping the colour or the tab's 16: given
                // the first font, 5 becomes 1; given the second, 16 becomes 20.
                for (uint32_t p = b; p <= e; ++p) m.attr[p - 1] = (m.attr[p - 1] & ~4) + (f == kFont + 1 ? 4 : 0);
            }
        }
        // The structure is checked first, since the comparisons after it walk the same links.
        ASSERT_EQ(htmgr_check(&doc.d), "") << "step " << k;
        ASSERT_TRUE(doc.text() == m.text) << "step " << k;
        ASSERT_EQ(doc.pen(), m.pen) << "step " << k;
        ASSERT_EQ(attrs_agree(doc.d, m, kFont + 1), "") << "step " << k << " op " << op;
        ASSERT_EQ(marks_agree(doc.d, m), "")
            << "step " << k << " op " << op << " kind " << last_kind << " pen " << m.pen;
        // The rows left by the edit must equal those of a full layout, which catches an edit that
        // began its layout too late or stopped it too early.
        auto rows = doc.rows();
        ASSERT_EQ(wgl_htmgr_rebuild(&doc.d), HTMGRR_OK);
        ASSERT_EQ(doc.rows(), rows) << "step " << k << " op " << op << " kind " << last_kind;
        // Keeps the full check and rebuild of each step short and the text well under the buffer's
        // limit. The emptied document then gives the model its new layouts.
        if (m.text.size() > 3000) {
            ASSERT_EQ(wgl_htmgr_del_all(&doc.d), HTMGRR_OK);
            model_reset(&m, doc.d);
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Seeds, HtmgrEditRandom, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
}  // namespace htmgr_edit
