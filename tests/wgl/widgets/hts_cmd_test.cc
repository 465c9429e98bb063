// test-labels: directfb threads
// test-program: hts  the formatted-text view: its row viewport, commands, content and painting
// The formatted-text view's commands through x_wgl_do_cmd: one table over
// all 44 of its own codes (good arguments and their outs, then each refusal,
// which leaves the view as it was), the routing of content, border and
// common codes, and the edge cases of appends, scrolling, clearing and
// repainting.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <set>

#include "tests/wgl/widgets/hts_view.h"

namespace {

using namespace tvmw::test;

using HtsCmd = HtsView;

// What a refused command must leave as it was.
struct Snap {
    // These four are read with the 16-bit get commands. Together they catch a refused append,
    // clear or scroll that still altered the document's size, the scroll position or the scroll
    // step.
    uint16_t rows, parags, first, scrl;
    uint32_t justif, anchor;
    uint16_t indent;
    GL_COLOR_T text, bk;
    WGL_HTS_KEY_MAP_T keys;
    // Length of section 0's text, the one part of the content that is sampled. It catches a
    // refused SEC_SET_TEXT that emptied or replaced the text before checking its arguments.
    uint16_t len0;
    // Colours are compared channel by channel and the key map byte by byte, so snap() zeroes the
    // whole struct before filling it.
    bool operator==(const Snap &o) const {
        auto same = [](const GL_COLOR_T &a, const GL_COLOR_T &b) {
            return a.a == b.a && a.u1.r == b.u1.r && a.u2.g == b.u2.g && a.u3.b == b.u3.b;
        };
        return rows == o.rows && parags == o.parags && first == o.first && scrl == o.scrl && justif == o.justif &&
               anchor == o.anchor && indent == o.indent && same(text, o.text) && same(bk, o.bk) &&
               std::memcmp(&keys, &o.keys, sizeof keys) == 0 && len0 == o.len0;
    }
};

class HtsCmdTable : public HtsCmd {
protected:
    // Reads the state back through the view's own get commands, so a broken getter fails here as
    // well. It needs a text section at index 0. The table below respects that: CLEAR comes next to
    // last, and RESET after it has no refusals, so no snapshot is taken of a cleared document.
    Snap snap(HANDLE_T v) {
        Snap s;
        std::memset(&s, 0, sizeof s);
        s.rows = get16(v, WGL_CMD_HTS_GET_ROW_NUM);
        s.parags = get16(v, WGL_CMD_HTS_GET_PARAG_NUM);
        s.first = get16(v, WGL_CMD_HTS_GET_FIRST_ROW);
        s.scrl = get16(v, WGL_CMD_HTS_GET_SCRL_ROWS);
        s.indent = get16(v, WGL_CMD_HTS_GET_INDENT);
        EXPECT_EQ(cmd(v, WGL_CMD_HTS_GET_JUSTIF, &s.justif), WGLR_OK);
        EXPECT_EQ(cmd(v, WGL_CMD_HTS_GET_V_ANCHOR, &s.anchor), WGLR_OK);
        EXPECT_EQ(cmdw(v, WGL_CMD_HTS_GET_COLOR, WGL_CLR_HTS_TEXT, &s.text), WGLR_OK);
        EXPECT_EQ(cmdw(v, WGL_CMD_HTS_GET_COLOR, WGL_CLR_HTS_TEXT_BK, &s.bk), WGLR_OK);
        EXPECT_EQ(cmd(v, WGL_CMD_HTS_GET_KEY_MAP, &s.keys), WGLR_OK);
        UTF16_T b[64];
        // The length must be 0 on entry, since SEC_GET_TEXT refuses a record that comes in with a
        // length (get_len below). The size counts the terminator too, so 64 units hold up to 63
        // characters.
        WGL_HTS_TEXT_SEC_T t{64, b, 0, 0, {}, {}, {}};
        EXPECT_EQ(cmdw(v, WGL_CMD_HTS_SEC_GET_TEXT, 0, &t), WGLR_OK);
        s.len0 = t.ui2_len;
        return s;
    }
};

// One call: the two command arguments and the exact return value expected, so that a refusal for
// the wrong reason fails too.
struct Call {
    void *p1, *p2;
    int32_t ret;
};
// One command code with a call that must succeed and the calls that must be refused. The test runs
// the refusals first, on the state left by the rows before it.
struct Row {
    uint32_t code;
    const char *name;
    Call good;
    std::vector<Call> bad;
};

// Passes a plain number in a pointer argument, for commands that take a value, an index or packed
// halves instead of an address.
void *W(uint32_t v) { return x_wgl_test_word(v); }

// Runs the table from top to bottom on one view, so the order of the rows matters: setters come
// before the getters whose outs are checked at the end, and the image is appended before the
// SEC_*_IMAGE rows use its index.
TEST_F(HtsCmdTable, EveryCodeGoodAndRefused) {
    const HANDLE_T v = view(0, {20, 20, 320, 100});
    lines(v, 10);
    show();
    const HANDLE_T img = basic_solid_tpl(12, 10, 0xFF00FF00u);
    // A handle that was valid and is now destroyed. The library is asked what it returns for such
    // a handle, and the image rows expect that same code passed through instead of a fixed -1.
    HANDLE_T gone = basic_solid_tpl(4, 4, 0xFF0000FFu);
    ASSERT_EQ(x_wgl_img_tpl_destroy(gone), WGLR_OK);
    uint32_t w_, h_;
    const int32_t gone_ret = x_wgl_img_tpl_get_size(gone, &w_, &h_);
    ASSERT_LT(gone_ret, 0);

    std::u16string tb;
    WGL_HTS_TEXT_SEC_T good_text = text(&tb, "Hello", 1);
    // A length equal to the buffer size leaves no unit for the terminator, so the append is
    // refused although the text itself is fine.
    WGL_HTS_TEXT_SEC_T full = good_text;
    full.ui2_len = full.ui2_buf_size;
    WGL_HTS_TEXT_SEC_T bad_anchor = good_text;
    // Anchors up to 2 are accepted in the table and 3 is the first value refused. The same limit
    // is tried for the view, for a section and for an image.
    bad_anchor.ui4_v_anchor = 3;
    // Claims a length of 1 with no buffer behind it. A null record is a different case and is
    // accepted, as the Appends test shows.
    WGL_HTS_TEXT_SEC_T no_buf{0, nullptr, 1, 0, font_, {}, {}};
    uint16_t out_idx = 0;
    WGL_HTMGR_IMG_INFO_T ii{img, 2, 1, 2, 3, 4};
    WGL_HTMGR_IMG_INFO_T ii_gone{gone, 0, 0, 0, 0, 0};
    WGL_HTMGR_IMG_INFO_T ii_anchor{img, 3, 0, 0, 0, 0};
    // Distinct values for the gaps, one of them negative, so that a swapped or unsigned field
    // shows when pa_out is checked after the loop.
    WGL_HTS_PARAG_ATTR_T pa{WGL_HTMGR_JUSTIF_CENTER, 2, {4, 6, -1, 2}};
    WGL_HTS_PARAG_ATTR_T pa3{3, 0, {0, 0, 0, 0}};
    WGL_HTS_PARAG_ATTR_T pa_out{};
    uint32_t u32 = 77;
    uint16_t u16 = 77;
    // Starts at 7, 7, which is not the expected answer, so the check for 0 and 1 proves that both
    // halves were written.
    uint16_t two[2] = {7, 7};
    WGL_FONT_INFO_T fi{};
    GL_COLOR_T red = x_wgl_test_color(0xFFFF0000u), clr_out{};
    WGL_HTMGR_IMG_INFO_T ii_out{};
    std::u16string sb;
    WGL_HTS_TEXT_SEC_T set_text = text(&sb, "Hi");
    WGL_HTS_TEXT_SEC_T set_full = set_text;
    set_full.ui2_len = set_full.ui2_buf_size;
    UTF16_T gbuf[32]{};
    WGL_HTS_TEXT_SEC_T get_text{32, gbuf, 0, 0, {}, {}, {}};
    // Two units for "Hi", which SEC_SET_TEXT has stored by the time this is used: the two
    // characters fit but the terminator does not, so the call is refused.
    WGL_HTS_TEXT_SEC_T get_small{2, gbuf, 0, 0, {}, {}, {}};
    WGL_HTS_TEXT_SEC_T get_nosize{0, gbuf, 0, 0, {}, {}, {}};
    WGL_HTS_TEXT_SEC_T get_nobuf{32, nullptr, 0, 0, {}, {}, {}};
    // A length of 1 on entry is refused. A record that has been filled once must therefore have
    // its length set back to 0 before it is used again.
    WGL_HTS_TEXT_SEC_T get_len{32, gbuf, 1, 0, {}, {}, {}};
    WGL_HTS_KEY_MAP_T km{1, 2, 3, 4}, km_out{};
    const uint32_t T = WGL_CLR_HTS_TEXT, B = WGL_CLR_HTS_TEXT_BK;
    // Section 0 is "Line 0", 1 its mark; the image appended below is the
    // last but one (its index read from the append).
    uint16_t img_idx = 0;

    // Some rows pack two values in one word. GET_ROW_RANGE takes the first section in the high
    // half and the last in the low half, so 2 << 16 | 0 is a reversed range. The section colour
    // commands take the section in the high half and the colour target in the low one, so 999 <<
    // 16 | T is a good target on a section that does not exist. An unknown target gives -21, a
    // missing section -1.
    const std::vector<Row> table = {
        {WGL_CMD_HTS_APPEND_TEXT,
         "APPEND_TEXT",
         {&good_text, &out_idx, 0},
         {{&full, &out_idx, -1}, {&bad_anchor, &out_idx, -1}, {&no_buf, &out_idx, -1}}},
        {WGL_CMD_HTS_APPEND_IMAGE, "APPEND_IMAGE", {&ii, &img_idx, 0}, {{&ii_gone, &out_idx, gone_ret}}},
        {WGL_CMD_HTS_APPEND_TAB, "APPEND_TAB", {W(4), nullptr, 0}, {{W(0), nullptr, -1}, {W(0x8000), nullptr, -1}}},
        {WGL_CMD_HTS_INSERT_PARAG, "INSERT_PARAG", {&pa, nullptr, 0}, {{&pa3, nullptr, -1}}},
        {WGL_CMD_HTS_SET_PARAG_ATTR,
         "SET_PARAG_ATTR",
         {&pa, nullptr, 0},
         {{&pa3, nullptr, -1}, {nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_GET_PARAG_ATTR, "GET_PARAG_ATTR", {&pa_out, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_SET_JUSTIF, "SET_JUSTIF", {W(1), nullptr, 0}, {{W(3), nullptr, -1}, {W(0x100), nullptr, -1}}},
        {WGL_CMD_HTS_GET_JUSTIF, "GET_JUSTIF", {&u32, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_SET_INDENT, "SET_INDENT", {W(0), nullptr, 0}, {}},
        {WGL_CMD_HTS_GET_INDENT, "GET_INDENT", {&u16, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_SET_V_ANCHOR, "SET_V_ANCHOR", {W(2), nullptr, 0}, {{W(3), nullptr, -1}}},
        {WGL_CMD_HTS_GET_V_ANCHOR, "GET_V_ANCHOR", {&u32, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_SET_FONT, "SET_FONT", {&font_, nullptr, 0}, {}},
        {WGL_CMD_HTS_GET_FONT, "GET_FONT", {&fi, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_SET_COLOR, "SET_COLOR", {W(T), &red, 0}, {{W(0x88), &red, -21}, {W(T), nullptr, -1}}},
        {WGL_CMD_HTS_GET_COLOR, "GET_COLOR", {W(B), &clr_out, 0}, {{W(0x88), &clr_out, -21}, {W(B), nullptr, -1}}},
        {WGL_CMD_HTS_REPAINT_SEC, "REPAINT_SEC", {W(0), nullptr, 0}, {}},
        {WGL_CMD_HTS_SEC_SET_V_ANCHOR, "SEC_SET_V_ANCHOR", {W(0), W(2), 0}, {{W(0), W(3), -1}, {W(999), W(1), -1}}},
        {WGL_CMD_HTS_SEC_GET_V_ANCHOR, "SEC_GET_V_ANCHOR", {W(0), &u32, 0}, {{W(0), nullptr, -1}, {W(999), &u32, -1}}},
        {WGL_CMD_HTS_SEC_SET_IMAGE, "SEC_SET_IMAGE", {nullptr, &ii, 0}, {}},  // index filled in below
        {WGL_CMD_HTS_SEC_GET_IMAGE, "SEC_GET_IMAGE", {nullptr, &ii_out, 0}, {}},
        {WGL_CMD_HTS_SEC_SET_TEXT,
         "SEC_SET_TEXT",
         {W(0), &set_text, 0},
         {{W(0), &set_full, -1}, {W(0), nullptr, -1}, {W(999), &set_text, -1}}},
        {WGL_CMD_HTS_SEC_GET_TEXT,
         "SEC_GET_TEXT",
         {W(0), &get_text, 0},
         {{W(0), &get_small, -1},
          {W(0), &get_nosize, -1},
          {W(0), &get_nobuf, -1},
          {W(0), &get_len, -1},
          {W(999), &get_text, -1}}},
        {WGL_CMD_HTS_SEC_SET_FONT, "SEC_SET_FONT", {W(0), &font_, 0}, {{W(999), &font_, -1}}},
        {WGL_CMD_HTS_SEC_GET_FONT, "SEC_GET_FONT", {W(0), &fi, 0}, {{W(0), nullptr, -1}, {W(999), &fi, -1}}},
        {WGL_CMD_HTS_SEC_SET_COLOR,
         "SEC_SET_COLOR",
         {W(T), &red, 0},
         {{W(0x88), &red, -21}, {W(T), nullptr, -1}, {W(999u << 16 | T), &red, -1}}},
        {WGL_CMD_HTS_SEC_GET_COLOR,
         "SEC_GET_COLOR",
         {W(B), &clr_out, 0},
         {{W(0x88), &clr_out, -21}, {W(B), nullptr, -1}, {W(999u << 16 | B), &clr_out, -1}}},
        {WGL_CMD_HTS_GET_ROW_RANGE,
         "GET_ROW_RANGE",
         {W(0u << 16 | 2u), two, 0},
         {{W(2u << 16 | 0u), two, HTMGRR_INV_ARG}, {W(0), nullptr, -1}}},
        {WGL_CMD_HTS_GET_PAGE_NUM, "GET_PAGE_NUM", {&u16, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_GET_ROW_NUM, "GET_ROW_NUM", {&u16, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_GET_PARAG_NUM, "GET_PARAG_NUM", {&u16, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_SCRL_DOWN, "SCRL_DOWN", {W(0), nullptr, 0}, {{W(2), nullptr, -1}, {W(0xFF), nullptr, -1}}},
        {WGL_CMD_HTS_SCRL_UP, "SCRL_UP", {W(1), nullptr, 0}, {{W(2), nullptr, -1}}},
        {WGL_CMD_HTS_PAGE_DOWN, "PAGE_DOWN", {W(0x100), nullptr, 0}, {{W(3), nullptr, -1}}},
        {WGL_CMD_HTS_PAGE_UP, "PAGE_UP", {W(0), nullptr, 0}, {{W(2), nullptr, -1}}},
        {WGL_CMD_HTS_SET_FIRST_ROW, "SET_FIRST_ROW", {W(1), W(0), 0}, {{W(1), W(2), -1}, {W(9999), W(0), -1}}},
        {WGL_CMD_HTS_GET_FIRST_ROW, "GET_FIRST_ROW", {&u16, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_GET_LAST_ROW, "GET_LAST_ROW", {&u16, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_SET_SCRL_ROWS,
         "SET_SCRL_ROWS",
         {W(2), nullptr, 0},
         {{W(0), nullptr, -1}, {W(0x10000), nullptr, -1}}},
        {WGL_CMD_HTS_GET_SCRL_ROWS, "GET_SCRL_ROWS", {&u16, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_SET_KEY_MAP, "SET_KEY_MAP", {&km, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_GET_KEY_MAP, "GET_KEY_MAP", {&km_out, nullptr, 0}, {{nullptr, nullptr, -1}}},
        {WGL_CMD_HTS_CLEAR, "CLEAR", {W(0), nullptr, 0}, {{W(2), nullptr, -1}}},
        {WGL_CMD_HTS_RESET, "RESET", {nullptr, nullptr, 0}, {}},
    };
    // The set drops duplicates, so 44 entries mean 44 distinct codes. From 0x10002400 to
    // 0x1000242B there are exactly 0x2C = 44 values, so the size and the two ends together prove
    // that the table has no gap.
    std::set<uint32_t> seen;
    for (const Row &r : table) seen.insert(r.code);
    ASSERT_EQ(seen.size(), 44u);
    EXPECT_EQ(*seen.begin(), 0x10002400u);
    EXPECT_EQ(*seen.rbegin(), 0x1000242Bu);

    // Takes a copy of the row, because the table is const and the two image rows still have to be
    // completed.
    for (Row r : table) {
        SCOPED_TRACE(r.name);
        if (r.code == WGL_CMD_HTS_SEC_SET_IMAGE || r.code == WGL_CMD_HTS_SEC_GET_IMAGE) {
            // The index is known by now, since the APPEND_IMAGE row has run. It could not go into
            // the table, which was built while img_idx was still 0.
            r.good.p1 = W(img_idx);
            // Section 0 is text, so an image command on it is refused for its type. The second
            // call has the right section but no record.
            r.bad = {{W(0), r.good.p2, -1}, {W(img_idx), nullptr, -1}};
            if (r.code == WGL_CMD_HTS_SEC_SET_IMAGE) {
                r.bad.push_back({W(img_idx), &ii_anchor, -1});
                r.bad.push_back({W(img_idx), &ii_gone, gone_ret});
            }
        }
        // Refusals first, each leaving everything as it was (and an append's
        // out index at "none").
        for (const Call &c : r.bad) {
            // Taken anew before each refusal, so a change is reported against the call that made
            // it.
            const Snap before = snap(v);
            // A value that is neither a likely index nor WGL_HTS_NO_SEC, so the check below proves
            // that the refused append wrote the out index itself.
            out_idx = 0x1234;
            EXPECT_EQ(cmd(v, r.code, c.p1, c.p2), c.ret) << c.p1 << " " << c.p2;
            EXPECT_TRUE(snap(v) == before) << "a refusal changed the view";
            if (c.p2 == &out_idx) {
                EXPECT_EQ(out_idx, WGL_HTS_NO_SEC);
            }
        }
        // The effect of the good call stays in place for the rows that follow. SEC_SET_TEXT, for
        // instance, leaves "Hi" for SEC_GET_TEXT to read.
        EXPECT_EQ(cmd(v, r.code, r.good.p1, r.good.p2), r.good.ret);
    }
    // The outs of the good calls.
    EXPECT_NE(out_idx, WGL_HTS_NO_SEC);
    // pa_out was filled by GET_PARAG_ATTR right after SET_PARAG_ATTR had stored pa, so these
    // checks cover the way in and the way out.
    EXPECT_EQ(pa_out.ui4_justif, WGL_HTMGR_JUSTIF_CENTER);
    EXPECT_EQ(pa_out.ui2_indent, 2);
    EXPECT_EQ(pa_out.t_gap.ui2_above, 4);
    EXPECT_EQ(pa_out.t_gap.i4_row_above, -1);
    EXPECT_EQ(km_out.ui4_key_page_down, 4u);
    EXPECT_EQ(ii_out.h_img_tpl, img);
    EXPECT_EQ(ii_out.ui2_margin_bottom, 4);
    EXPECT_EQ(get_text.ui2_len, 2);
    EXPECT_EQ(gbuf[0], 'H');
    EXPECT_EQ(gbuf[1], 'i');
    EXPECT_EQ(two[0], 0);
    // Every line is a text section followed by its mark: sections 0 and 1 make up row 0, and
    // section 2 opens row 1.
    EXPECT_EQ(two[1], 1) << "sections 0..2 lie on rows 0 and 1";
    // After the reset: one empty paragraph, the first attributes back.
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_PARAG_NUM), 1);
    // The 2 comes from the SET_SCRL_ROWS row. The scroll step belongs to the view, so the reset of
    // the document does not touch it.
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_SCRL_ROWS), 2) << "not the document's";
    EXPECT_EQ(x_wgl_img_tpl_destroy(img), WGLR_OK);
}

// Codes outside the view's table, content and border codes, the common set.
TEST_F(HtsCmd, Routing) {
    const HANDLE_T v = view();
    // 0x1000242C is the first code after the table. 0x00002400 shares its low half with the first
    // code but not its high half, so matching on the low bits alone would wrongly accept it.
    for (uint32_t c : {0x1000242Cu, 0x100027FFu, 0x10002800u, 0x1000FC00u, 0x00002400u, 0x1007FC04u, 0x1007FC08u,
                       0x1007FC13u, 0x1007FC14u}) {
        EXPECT_EQ(cmd(v, c, nullptr, nullptr), WGLR_INV_CMD) << std::hex << c;
    }
    EXPECT_EQ(cmd(v, 0x40480468u), WGLR_INV_CMD) << "the content's answer";
    EXPECT_EQ(cmd(v, WGL_CMD_GL_GET_INSET, nullptr), WGLR_OK) << "no border: 0";
    // The app data word is pointer-sized.
    void *const data = reinterpret_cast<void *>(~uintptr_t{0} - 0x10);
    // The value has its high bits set, so storing it in 32 bits on a 64-bit build would lose half
    // of it and fail the comparison.
    EXPECT_EQ(cmd(v, WGL_CMD_COMMON_SET_APP_DATA, data), WGLR_OK);
    uintptr_t got = 0;
    EXPECT_EQ(cmd(v, WGL_CMD_COMMON_GET_APP_DATA, &got), WGLR_OK);
    EXPECT_EQ(got, reinterpret_cast<uintptr_t>(data));
    EXPECT_EQ(cmd(v, WGL_CMD_COMMON_GET_APP_DATA, nullptr), WGLR_INV_ARG);
    // Colours and images go to the content.
    WGL_COLOR_INFO_T ci{WGL_COLOR_SET_BASIC, {x_wgl_test_color(0xFF010203u), x_wgl_test_color(0xFF040506u)}};
    EXPECT_EQ(cmdw(v, WGL_CMD_COMMON_SET_COLOR, WGL_CLR_HTS_TEXT_AREA, &ci), WGLR_OK);
    WGL_COLOR_INFO_T back{};
    EXPECT_EQ(cmdw(v, WGL_CMD_COMMON_GET_COLOR, WGL_CLR_HTS_TEXT_AREA, &back), WGLR_OK);
    // The third colour of ci was left zero, so the blue 0x03 read back can only have been copied
    // from the first entry.
    EXPECT_EQ(back.at_color[2].u3.b, ci.at_color[0].u3.b) << "kind 0: focused as enabled";
    // The target is checked as well as the record: 2 names no colour of the content.
    EXPECT_EQ(cmdw(v, WGL_CMD_COMMON_SET_COLOR, 2, &ci), WGLR_INV_ARG);
    WGL_IMG_INFO_T im{};
    EXPECT_EQ(cmdw(v, WGL_CMD_COMMON_GET_IMAGE, WGL_IMG_HTS_TEXT_AREA, &im), WGLR_OK);
    EXPECT_EQ(im.e_type, 1u);
    EXPECT_EQ(cmdw(v, WGL_CMD_COMMON_SET_IMAGE, WGL_CLR_HTS_BK, nullptr), WGLR_OK);
    // Content insets lay the view out again.
    WGL_INSET_T in{10, 10, 5, 5};  // left, right, top, bottom
    EXPECT_EQ(cmd(v, WGL_CNT_HTS_SET_CNT_INSET, &in), WGLR_OK);
    EXPECT_EQ(codes(v), std::vector<uint32_t>{WGL_NFY_HTS_CHANGED});
    int32_t w = -1;
    // The width starts at -1, so a peek that did not run cannot pass. The left and right insets
    // take 10 each, and 280 is what remains.
    peek(v, [&](WGL_HTS_INST_T *t) { w = t->t_doc.i4_vp_width; });
    EXPECT_EQ(w, 280);
}

// An append with no record is an emptied text section; a refused one
// leaves its out index at "none"; a tab of 4 stops at 4 space widths.
TEST_F(HtsCmd, Appends) {
    const HANDLE_T v = view();
    uint16_t idx = 0x1234;
    ASSERT_EQ(cmd(v, WGL_CMD_HTS_APPEND_TEXT, nullptr, &idx), WGLR_OK);
    EXPECT_EQ(idx, 0);
    // Filled with nonzero units, so the zero found in b[0] proves that the terminator is written
    // even for an empty text.
    UTF16_T b[8] = {9, 9};
    WGL_HTS_TEXT_SEC_T rec{8, b, 0, 0, {}, {}, {}};
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_SEC_GET_TEXT, idx, &rec), WGLR_OK);
    EXPECT_EQ(rec.ui2_len, 0);
    EXPECT_EQ(b[0], 0);
    // Empties the document so that the tab becomes the first section of the first row. It then
    // starts at the row's left edge and has its full width.
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_CLEAR, 0), WGLR_OK);
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_APPEND_TAB, 4), WGLR_OK);
    peek(v, [&](WGL_HTS_INST_T *t) {
        // The list head is only a sentinel and the first real row is the one after it. An ASSERT
        // in this lambda leaves the lambda, not the test, which is enough to protect the pointer
        // uses below it.
        const WGL_HTMGR_ROW_T *row = t->t_doc.t_row_head.pt_next;
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->pt_first_sec->e_type, WGL_HTMGR_SEC_TYPE_TAB);
        const int32_t sw = wgl_htmgr_tool_get_std_space_w(&t->t_frlm, row->pt_first_sec->u.t_tab.h_eff_font);
        ASSERT_GT(sw, 0);
        EXPECT_EQ(row->pt_first_sec->u.t_tab.ui2_tab_width, 4 * sw);
        EXPECT_EQ(t->t_doc.i2_tab_size, 4);
    });
}

// Refusals that used to change the document first: a paragraph with a bad
// justification, a clear with a bad flag, no rows per scroll.
TEST_F(HtsCmd, ArgumentChecksComeFirst) {
    const HANDLE_T v = view();
    lines(v, 3);
    WGL_HTS_PARAG_ATTR_T pa3{3, 0, {0, 0, 0, 0}};
    EXPECT_EQ(cmd(v, WGL_CMD_HTS_INSERT_PARAG, &pa3), WGLR_INV_ARG);
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_PARAG_NUM), 3) << "no paragraph inserted";
    // 0x102 has 2 in its low byte, which is not a valid flag, while the 0x100 given to PAGE_DOWN
    // in the table has 0 there and is accepted.
    EXPECT_EQ(cmdw(v, WGL_CMD_HTS_CLEAR, 0x102), WGLR_INV_ARG);
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_ROW_NUM), 3) << "nothing cleared";
    EXPECT_EQ(cmdw(v, WGL_CMD_HTS_SET_SCRL_ROWS, 0), WGLR_INV_ARG);
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_SCRL_ROWS), 1);
    // 0x10003 & 0xFFFF is 3, which is stored. By the same rule the 0x10000 in the table counts as
    // 0 and is refused.
    EXPECT_EQ(cmdw(v, WGL_CMD_HTS_SET_SCRL_ROWS, 0x10003), WGLR_OK) << "the low 16 bits";
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_SCRL_ROWS), 3);
}

// The scroll commands: at the end with flag 0, BOTTOM and no repaint;
// with flag 1 after a move, a repaint and then CHANGED; the first row made
// first again, nothing; CLEAR 1, one empty paragraph and a repaint.
TEST_F(HtsCmd, ScrollingAndClearing) {
    const HANDLE_T v = view(0, {20, 20, 320, 100});
    lines(v, 20);
    show();
    x_wgl_test_paints_start();
    x_wgl_test_notifies_clear();
    // The flag asks for a repaint, but since the first row does not change there is neither a
    // paint nor a notification.
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_SET_FIRST_ROW, 0, W(1)), WGLR_OK);
    EXPECT_TRUE(codes(v).empty()) << "already first";
    EXPECT_EQ(paints(), 0u);
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_SCRL_DOWN, 1), WGLR_OK);
    std::vector<WGL_TEST_NOTIFY_T> n = notifies();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].t_nfy.ui4_nc_code, WGL_NFY_HTS_CHANGED);
    EXPECT_NE(n[0].ui4_sender_state, WGL_TEST_NO_STATE) << "repainted first";
    EXPECT_GE(paints(), 1u);
    // Goes to the last of the 20 rows, so that no move down is left. The recorders are cleared
    // after it, because this move has its own notification.
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_SET_FIRST_ROW, 19, W(0)), WGLR_OK);
    x_wgl_test_paints_start();
    x_wgl_test_notifies_clear();
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_SCRL_DOWN, 0), WGLR_OK);
    EXPECT_EQ(codes(v), std::vector<uint32_t>{WGL_NFY_HTS_BOTTOM});
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_PAGE_DOWN, 1), WGLR_OK);
    // The notifications are not cleared between the two commands, so the list holds one BOTTOM
    // from each. PAGE_DOWN had flag 1 and still painted nothing.
    EXPECT_EQ(codes(v), (std::vector<uint32_t>{WGL_NFY_HTS_BOTTOM, WGL_NFY_HTS_BOTTOM}));
    EXPECT_EQ(paints(), 0u) << "nothing moved, nothing repainted";
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_PAGE_UP, 0), WGLR_OK);
    EXPECT_EQ(codes(v).back(), WGL_NFY_HTS_CHANGED);
    EXPECT_EQ(paints(), 0u) << "flag 0";

    // The paint count was still 0 just above, so a count of at least 1 below can come only from
    // this clear.
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_CLEAR, 1), WGLR_OK);
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_PARAG_NUM), 1);
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_ROW_NUM), 1);
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_FIRST_ROW), 0);
    EXPECT_GE(paints(), 1u) << "repainted";
}

// REPAINT_SEC repaints the section's rectangle at once: the whole view
// while a scroll is unpainted, then only the section's row.
TEST_F(HtsCmd, RepaintSection) {
    const HANDLE_T v = view(0, {20, 20, 320, 100});
    lines(v, 6);
    // The run brought up to date first: a paint whose own re-check finds
    // it moved leaves the content dirty.
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_FIRST_ROW), 0);
    show();
    uint8_t dirty = 9;
    // The content answers with the whole widget as a section's rectangle while it is dirty.
    // Without this check a leftover dirty flag would show up further down as a puzzling oversized
    // repaint.
    peek(v, [&](WGL_HTS_INST_T *t) { dirty = static_cast<WGL_HTS_CNT_T *>(t->pv_cnt)->b_dirty; });
    EXPECT_EQ(dirty, 0) << "shown whole";
    x_wgl_test_paints_start();
    ASSERT_EQ(x_wgl_test_draws_start(), 0);
    // Section 2 is the text of the second line, since each line takes two sections. Both recorders
    // were started just before, so they hold this repaint and not the one from show().
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_REPAINT_SEC, 2), WGLR_OK);
    std::vector<WGL_TEST_DRAW_T> d(WGL_TEST_DRAW_MAX);
    // The count returned may be larger than the buffer, so it is limited before the vector is cut
    // to the entries that were really filled.
    d.resize(std::min<uint32_t>(x_wgl_test_draws_get(d.data(), WGL_TEST_DRAW_MAX), WGL_TEST_DRAW_MAX));
    x_wgl_test_draws_stop();
    WGL_TEST_PAINT_T p[4];
    ASSERT_EQ(x_wgl_test_paints_get(p, 4), 1u);
    EXPECT_TRUE(p[0].b_direct);
    const GL_RECT_T &a = p[0].t_region;
    EXPECT_EQ(a.i4_left, 20);
    EXPECT_GT(a.i4_top, 20) << "row 1 lies below the view's top";
    EXPECT_LT(a.i4_bottom, 100) << "one row, not the view: " << a;
    // Only that row's drawing: its one string, and nothing outside it.
    uint32_t strings = 0;
    // True while the entries belong to this view: a WIDGET entry naming it turns the flag on, and
    // the next widget entry of another source or a DONE entry turns it off. Drawing by the widgets
    // around it is skipped that way.
    bool b_view = false;
    for (const WGL_TEST_DRAW_T &e : d) {
        if (e.ui2_kind == WGL_TEST_DRAW_WIDGET || e.ui2_kind == WGL_TEST_DRAW_WIDGET_DONE) {
            b_view = e.ui2_kind == WGL_TEST_DRAW_WIDGET && e.h_source == v;
            continue;
        }
        if (!b_view || e.ui2_kind < WGL_TEST_DRAW_FILL) continue;
        const GL_RECT_T &c = e.t_clip;
        if (c.i4_right <= c.i4_left || c.i4_bottom <= c.i4_top) continue;  // drew nothing
        // Compares the clip and not the shape drawn, because a drawing call may reach beyond the
        // row as long as its clip keeps the pixels inside the repainted area.
        EXPECT_TRUE(c.i4_left >= a.i4_left && c.i4_top >= a.i4_top && c.i4_right <= a.i4_right &&
                    c.i4_bottom <= a.i4_bottom)
            << "kind " << e.ui2_kind << " clip " << c << " area " << a;
        if (e.ui2_kind == WGL_TEST_DRAW_STRING || e.ui2_kind == WGL_TEST_DRAW_STRING_SEG) {
            ++strings;
            EXPECT_EQ(e.ui4_count, 6u) << "\"Line 1\"";
        }
    }
    EXPECT_EQ(strings, 1u);
    x_wgl_test_paints_start();
    // Unlike the SEC_ commands, which refuse section 999 with -1, this one accepts an index beyond
    // the document and simply has nothing to paint.
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_REPAINT_SEC, 900), WGLR_OK);
    EXPECT_EQ(paints(), 0u) << "a section that is not shown";
}

}  // namespace
