// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// Teletext row parsing: flash patterns and display items.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "wgl/widgets/ttx/wgl_ttx_cdb_internal.h"
#include "support/loop_count.h"
#include "wgl/widgets/ttx_cdb_fixture.h"

namespace {

using tvmw::test::same_color;
using tvmw::test::TtxCdb;
using tvmw::test::TtxPage;

// Character and attribute words.
uint32_t ch(uint32_t code, uint32_t mode = 0, uint32_t rate = 0) { return code << 16 | mode << 27 | rate << 29; }
// The foreground starts at bit 8 and the background at bit 13, so fg has five bits before it would
// run into bg. at(1, 4) gives 0x100 | 0x8000 = 0x8100. extra is ORed in unshifted, so it takes
// bits already in place.
uint32_t at(uint32_t fg, uint32_t bg, uint32_t extra = 0) { return fg << 8 | bg << 13 | extra; }
// Attribute bits for the extra argument of at(). kConceal at bit 18 lies just above the five
// background bits 13..17.
constexpr uint32_t kBoxed = 1, kDoubleW = 2, kConceal = 1u << 18;

// The colours expected for entries 1 and 4, as in at(1, 4). kTransp is value-initialized, so its
// first member is 0 as well, where the two others have 255.
const GL_COLOR_T kRedF0{255, {0xF0}, {0}, {0}}, kBlue{255, {0}, {0}, {0xF0}}, kTransp{};

// Fixture for the parsing tests: a test builds a page, stores it and parses rows through the two
// helpers below. The output members are reused, so a check holds for the latest parse alone.
class TtxParse : public tvmw::test::TtxFontCdb {
protected:
    // Room for the widest range, positions 0..55. Results are packed from the start of the range:
    // items[i] is position first + i, not position i.
    WGL_TTX_DISP_ITEM_T items[56]{};
    GL_COLOR_T dft{};
    BOOL_T flash = 0;

    // Parses part of a main page row for one flash phase into items, dft and flash. It returns 0,
    // or -1 for a refused row or range. With the default range the item index equals the column.
    int32_t row(uint8_t n, uint8_t phase, uint8_t first = 0, uint8_t last = 39) {
        return wgl_ttx_cdb_mp_extr_parse_row(&cdb, phase, &dft, items, &flash, n, first, last);
    }
    // Gives the flash pattern of one position. It parses the full range from 0, so pos indexes the
    // result directly and positions past the 40 cells can be asked for too. A steady position
    // gives 0.
    uint8_t pattern(uint8_t n, uint8_t pos) {
        uint8_t ptn[WGL_TTX_FLASH_PTN_SIZE];
        BOOL_T any = 0;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(wgl_ttx_cdb_mp_extr_parse_row_flash_ptn(&cdb, n, 0, 55, ptn, &any), 0);
        return ptn[pos];
    }
};

TEST_F(TtxParse, FixedFlashRates) {
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(1);
    // Column number equals rate here. The rate starts at bit 29, so its three bits fill the word
    // to the top and 7 is the largest that fits.
    for (uint32_t rate = 0; rate < 8; ++rate) r.at_cells[rate] = {ch('A', 1, rate), at(7, 0), 0};
    r.at_cells[10] = {ch('A', 0, 0), at(7, 0), 0};  // steady
    store(1, p.done());
    // Rate 0 has one half of the six phases set, 0x07. Rates 1 to 3 leave out one phase in three:
    // 0x1B has bits 2 and 5 clear, 0x2D bits 1 and 4, 0x36 bits 0 and 3. Rates 4 and 5 start a run
    // with the pattern of rate 1, and 6 and 7 do not flash.
    const uint8_t want[8] = {0x07, 0x1B, 0x2D, 0x36, 0x1B, 0x1B, 0, 0};
    for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ(pattern(1, i), want[i]) << int(i);
    EXPECT_EQ(pattern(1, 10), 0);
    // Mode 1 at rate 0: hidden in phases 3, 4, 5.
    for (uint8_t phase = 0; phase < 6; ++phase) {
        ASSERT_EQ(row(1, phase, 0, 0), 0);
        EXPECT_EQ(items[0].i4_kind, phase >= 3 ? WGL_TTX_DI_FILL : WGL_TTX_DI_GLYPH) << int(phase);
    }
    // The last parse was for phase 5, in which the cell is hidden. The flag is set all the same:
    // it reports that something in the range flashes, not that it is visible now.
    EXPECT_TRUE(flash);
}

// Along a run of cells with rate 4 the pattern steps 0x1B, 0x2D, 0x36, and with rate 5 it steps
// the other way and repeats after three cells. The runs start at columns 5 and 20, neither a
// multiple of 3, so the step counts from the start of the run and not from column 0.
TEST_F(TtxParse, IncrementingAndDecrementingRates) {
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(2);
    for (int i = 0; i < 3; ++i) r.at_cells[5 + i] = {ch('A', 1, 4), at(7, 0), 0};
    for (int i = 0; i < 4; ++i) r.at_cells[20 + i] = {ch('A', 2, 5), at(7, 0), 0};
    store(1, p.done());
    EXPECT_EQ(pattern(2, 5), 0x1B);
    EXPECT_EQ(pattern(2, 6), 0x2D);
    EXPECT_EQ(pattern(2, 7), 0x36);
    EXPECT_EQ(pattern(2, 20), 0x1B);
    EXPECT_EQ(pattern(2, 21), 0x36);
    EXPECT_EQ(pattern(2, 22), 0x2D);
    EXPECT_EQ(pattern(2, 23), 0x1B);
}

// A double-width cell hands its flash pattern to the position on its right. This holds for the
// last cell too: column 39 with rate 2 gives 0x2D at position 40, which has no cell of its own,
// and the effect ends there, with 0 at 41.
TEST_F(TtxParse, DoubleWidthCoversTheNextPosition) {
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(3);
    r.at_cells[39] = {ch('A', 1, 2), at(7, 0, kDoubleW), 0};
    r.at_cells[8] = {ch('A', 1, 1), at(7, 0, kDoubleW), 0};
    store(1, p.done());
    EXPECT_EQ(pattern(3, 9), 0x1B);
    EXPECT_EQ(pattern(3, 40), 0x2D);
    EXPECT_EQ(pattern(3, 41), 0);
}

// Flash x conceal x box x inverse for a red-on-blue cell flashing at rate 0.
TEST_F(TtxParse, FlashConcealBoxInverseTruthTable) {
    // The four low bits of m are the four conditions, so 0..15 covers each combination once. For
    // example m = 9 is a flash-hidden, inverse cell.
    for (int m = 0; m < 16; ++m) {
        const bool flash_phase = m & 1, conceal = m & 2, box = m & 4, inverse = m & 8;
        TtxPage p(0x100, uint16_t(m));
        // box turns on the page's box mode. The cell itself never gets kBoxed, so in this mode it
        // counts as unboxed.
        p.info.ui4_presentation = box ? 1 : 0;
        WGL_TTX_ROW_T &r = p.add_row(4);
        r.at_cells[0] = {ch('A', 1, 0), at(1, 4, conceal ? kConceal : 0), inverse ? 8u : 0u};
        store(uint32_t(m + 1), p.done());
        // Rate 0 shows the cell in phases 0..2 and hides it in 3..5, so phase 0 stands for visible
        // and phase 4 for hidden.
        ASSERT_EQ(row(4, flash_phase ? 4 : 0, 0, 0), 0);
        // Inverse swaps the colours before hiding is applied, so a hidden inverse cell is filled
        // with its original foreground: m = 9 expects a red fill, m = 1 a blue one.
        const GL_COLOR_T fg = inverse ? kBlue : kRedF0, bg = inverse ? kRedF0 : kBlue;
        const WGL_TTX_DISP_ITEM_T &it = items[0];
        SCOPED_TRACE(m);
        // Box mode is tested first because it outranks the rest: an unboxed cell is transparent
        // whether or not it is concealed, flashing or inverse.
        if (box) {
            ASSERT_EQ(it.i4_kind, WGL_TTX_DI_FILL);
            EXPECT_TRUE(same_color(it.u.t_fill.t_color, kTransp));
        } else if (conceal || flash_phase) {
            ASSERT_EQ(it.i4_kind, WGL_TTX_DI_FILL);
            EXPECT_TRUE(same_color(it.u.t_fill.t_color, bg));
        } else {
            ASSERT_EQ(it.i4_kind, WGL_TTX_DI_GLYPH);
            EXPECT_TRUE(same_color(it.u.t_glyph.t_fg, fg));
            EXPECT_TRUE(same_color(it.u.t_glyph.t_bg, bg));
            EXPECT_EQ(it.u.t_glyph.ui2_code, 'A');
            EXPECT_NE(it.u.t_glyph.h_font, NULL_HANDLE);
        }
    }
}

TEST_F(TtxParse, RevealAndBoxShowTypes) {
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(5);
    r.at_cells[0] = {ch('B'), at(7, 0, kConceal), 0};
    store(1, p.done());
    ASSERT_EQ(row(5, 0, 0, 0), 0);
    EXPECT_EQ(items[0].i4_kind, WGL_TTX_DI_FILL);
    // The page is not stored again. The reveal state belongs to cdb and is read at parse time, so
    // the same cell changes from fill to glyph at the next parse.
    wgl_ttx_cdb_set_revealed(&cdb, 1);
    ASSERT_EQ(row(5, 0, 0, 0), 0);
    EXPECT_EQ(items[0].i4_kind, WGL_TTX_DI_GLYPH);
    // Box mode: unboxed cells transparent unless type 0 is on; boxed shown.
    TtxPage q(0x101);
    // Presentation 2 is box mode as well, like the 1 used in the truth table.
    q.info.ui4_presentation = 2;
    WGL_TTX_ROW_T &s = q.add_row(5);
    s.at_cells[0] = {ch('C'), at(7, 0), 0};
    s.at_cells[1] = {ch('D'), at(7, 0, kBoxed), 0};
    store(2, q.done());
    EXPECT_TRUE(wgl_ttx_cdb_mp_extr_check_boxed(&cdb, 5));
    // Row 5 exists in both pages. The results below fit the second one, so the parser reads the
    // page stored last.
    ASSERT_EQ(row(5, 0, 0, 2), 0);
    EXPECT_EQ(items[0].i4_kind, WGL_TTX_DI_FILL);
    EXPECT_EQ(items[1].i4_kind, WGL_TTX_DI_GLYPH);
    EXPECT_EQ(items[2].i4_kind, WGL_TTX_DI_FILL);  // a space: transparent too
    // Value 4 makes unboxed cells visible: cell 0, a fill just before, becomes a glyph.
    ASSERT_EQ(wgl_ttx_cdb_set_box_show_type(&cdb, 4), 0);
    ASSERT_EQ(row(5, 0, 0, 0), 0);
    EXPECT_EQ(items[0].i4_kind, WGL_TTX_DI_GLYPH);
}

TEST_F(TtxParse, BlackBackgroundSubstitution) {
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_BLACK_SUBST;
    p.info.ui1_black_subst = 1;
    WGL_TTX_ROW_T &r = p.add_row(6);
    // The row colour becomes the default colour returned in dft, entry 4 being blue. It is also
    // the colour that replaces a substituted black background.
    r.ui1_flags = WGL_TTX_ROW_FLAG_ROW_COLOR;
    r.ui1_row_color = 4;
    // Both cells have background 0, and the page allows substitution. The extension bit 12 decides
    // for each cell: without it the background stays opaque black, with it the row colour shows.
    r.at_cells[0] = {ch('A'), at(7, 0), 0};
    r.at_cells[1] = {ch('A'), at(7, 0), 1u << 12};
    store(1, p.done());
    ASSERT_EQ(row(6, 0, 0, 1), 0);
    EXPECT_TRUE(same_color(dft, kBlue));
    EXPECT_TRUE(same_color(items[0].u.t_glyph.t_bg, GL_COLOR_T{255, {0}, {0}, {0}}));
    EXPECT_TRUE(same_color(items[1].u.t_glyph.t_bg, kBlue));
}

TEST_F(TtxParse, RangesAndRows) {
    TtxPage p;
    p.add_row(7);
    store(1, p.done());
    // A range is refused if first is above last, or if it reaches past position 55. Rows 0 and 24
    // are refused too.
    EXPECT_EQ(row(7, 0, 10, 9), -1);
    EXPECT_EQ(row(7, 0, 0, 56), -1);
    EXPECT_EQ(row(0, 0), -1);
    EXPECT_EQ(row(24, 0), -1);
    // The widest valid range. It goes past the 40 teletext cells, and the positions without
    // content give items of kind NONE, not an error.
    EXPECT_EQ(row(7, 0, 0, 55), 0);
    EXPECT_EQ(items[45].i4_kind, WGL_TTX_DI_NONE);  // no cells there, no app cells
    // A pattern of 0..39 does not serve a parse of 10..20.
    uint8_t ptn[WGL_TTX_FLASH_PTN_SIZE];
    BOOL_T any = 0;
    // A flash pattern belongs to the range it was made for. The caller has to parse with that same
    // range, or gets -1.
    ASSERT_EQ(wgl_ttx_cdb_mp_extr_parse_row_flash_ptn(&cdb, 7, 0, 39, ptn, &any), 0);
    EXPECT_EQ(ttx_cdb_parse_with_pattern(&cdb, 7, ptn, 0, items, 10, 20), -1);
    EXPECT_EQ(ttx_cdb_parse_with_pattern(&cdb, 7, ptn, 0, items, 0, 39), 0);
    EXPECT_EQ(wgl_ttx_cdb_hp_parse_row(&cdb, 0, &dft, items, &flash, 0, 40), -1);
    EXPECT_EQ(wgl_ttx_cdb_sp_parse_row(&cdb, 0, &dft, items, &flash, 26, 0, 15, 1), -1);
}

TEST_F(TtxParse, DrcsPatternNumbersAndNullPatterns) {
    // 384 patterns of 28 bytes, numbers 0..383. Static like drcs, since the page refers to them by
    // address.
    static uint8_t ptns[384 * 28];
    static WGL_TTX_DRCS_INFO_T drcs{};
    drcs.pui1_patterns = ptns;
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_DRCS;
    p.info.pt_drcs = &drcs;
    WGL_TTX_ROW_T &r = p.add_row(8);
    // The value 3 in the two low bits marks a DRCS cell. The number takes the nine bits 2..10, up
    // to 511, and bit 11 above it is the mode.
    auto drcs_cell = [](uint32_t n) { return WGL_TTX_CELL_T{3u | n << 2 | 1u << 11, at(1, 4, 0x10 | 4), 0}; };
    r.at_cells[0] = drcs_cell(100);
    r.at_cells[1] = drcs_cell(383);
    // 384 fits the nine-bit field but is one past the last pattern. Such numbers must not be
    // turned into an address; the cell falls back to a fill in its background colour.
    r.at_cells[2] = drcs_cell(384);
    r.at_cells[3] = drcs_cell(511);
    store(1, p.done());
    ASSERT_EQ(row(8, 0, 0, 3), 0);
    ASSERT_EQ(items[0].i4_kind, WGL_TTX_DI_DRCS);
    // The item points into the caller's pattern table, here at byte 100 * 28 = 2800. It holds no
    // copy of the pattern.
    EXPECT_EQ(items[0].u.t_drcs.pui1_ptn, ptns + 100 * 28);
    EXPECT_EQ(items[0].u.t_drcs.ui2_ptn, 100);
    EXPECT_EQ(items[0].u.t_drcs.ui4_flags, 1u | 4u | 8u);  // mode, double height, attribute bit 4
    EXPECT_TRUE(same_color(items[0].u.t_drcs.t_fg, kRedF0));
    EXPECT_EQ(items[1].u.t_drcs.pui1_ptn, ptns + 383 * 28);
    for (int i : {2, 3}) {
        EXPECT_EQ(items[i].i4_kind, WGL_TTX_DI_FILL) << i;
        EXPECT_TRUE(same_color(items[i].u.t_fill.t_color, kBlue)) << i;
    }
    // No patterns at all: the background.
    drcs.pui1_patterns = nullptr;
    // Parsed without storing the page again: the page refers to drcs by address, so the parser
    // meets the pointer just set to null.
    ASSERT_EQ(row(8, 0, 0, 0), 0);
    EXPECT_EQ(items[0].i4_kind, WGL_TTX_DI_FILL);
    drcs.pui1_patterns = ptns;
}

// The side argument selects how a position maps to one of the 16 panel cells, with L = 10 left
// columns: 1 uses pos - L, 3 uses pos + L and 2 uses pos - (L + 40). A result outside 0..15 gives
// an item of kind NONE while the call still returns 0.
TEST_F(TtxParse, SidePanelPositionsOutsideTheRow) {
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_SIDE_PANELS;
    p.side.ui1_left_on = p.side.ui1_right_on = 1;
    p.side.ui1_left_cols = 10;
    WGL_TTX_SP_ROW_T &r = p.add_sp_row(3);
    // The code tells the cell index: 'a' is cell 0 and 'p' is cell 15, so a wrong mapping shows up
    // as a wrong letter.
    for (uint32_t i = 0; i < 16; ++i) r.at_cells[i] = {ch('a' + i), at(7, 0), 0};
    store(1, p.done());
    struct Case {
        uint8_t side, pos;
        int32_t kind;
        uint16_t code;
    } cases[] = {
        {1, 0, WGL_TTX_DI_NONE, 0},      // p - L = -10
        {1, 10, WGL_TTX_DI_GLYPH, 'a'},  // cell 0
        {1, 25, WGL_TTX_DI_GLYPH, 'p'},  // cell 15
        {1, 26, WGL_TTX_DI_NONE, 0},     // cell 16
        {3, 5, WGL_TTX_DI_GLYPH, 'p'},   // p + L = 15
        {3, 6, WGL_TTX_DI_NONE, 0},      // 16
        {2, 50, WGL_TTX_DI_GLYPH, 'a'},  // p - (L + 40) = 0
        {2, 49, WGL_TTX_DI_NONE, 0},     // -1
    };
    for (const Case &c : cases) {
        ASSERT_EQ(wgl_ttx_cdb_sp_parse_row(&cdb, 0, &dft, items, &flash, 3, c.pos, c.pos, c.side), 0);
        EXPECT_EQ(items[0].i4_kind, c.kind) << int(c.side) << "/" << int(c.pos);
        if (c.kind == WGL_TTX_DI_GLYPH) {
            EXPECT_EQ(items[0].u.t_glyph.ui2_code, c.code) << int(c.side) << "/" << int(c.pos);
        }
    }
}

// Checks which flash pattern wins where an app cell lies over a flashing teletext cell. Type 0, an
// unknown type and a plain override keep the pattern beneath; text and image cells replace it,
// with 0 if they have no flash of their own.
TEST_F(TtxParse, FlashUnderAppCells) {
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(9);
    for (WGL_TTX_CELL_T &c : r.at_cells) c = {ch('A', 1, 1), at(7, 0), 0};  // 0x1B
    store(1, p.done());
    auto m = std::make_unique<WGL_TTX_APP_MASK_T>();
    std::memset(m.get(), 0, sizeof *m);
    m->at_cells[0].ui4_type = 0;
    m->at_cells[1].ui4_type = 7;  // unknown: as type 0
    m->at_cells[2].ui4_type = WGL_TTX_APP_CELL_OVRD;
    m->at_cells[3].ui4_type = WGL_TTX_APP_CELL_TEXT;
    m->at_cells[4].ui4_type = WGL_TTX_APP_CELL_IMG;
    m->at_cells[5].ui4_type = WGL_TTX_APP_CELL_TEXT;
    // An app cell's t_flash counts only with its enabling bit, and the place of that bit differs
    // by type: 8 in the text style, 2 in the image flags, 0x10 in the override flags.
    m->at_cells[5].u.t_text.ui2_style = 8;
    // The two lengths must add up to the six phases. 3 + 3 gives the pattern 0x07 and the 4 + 2
    // below gives 0x30, while 2 + 3 in cell 7 covers five phases and yields 0.
    m->at_cells[5].u.t_text.t_flash = {1, 3, 3};
    m->at_cells[6].ui4_type = WGL_TTX_APP_CELL_IMG;
    m->at_cells[6].u.t_img.ui1_flags = 2;
    m->at_cells[6].u.t_img.t_flash = {0, 4, 2};
    m->at_cells[7].ui4_type = WGL_TTX_APP_CELL_OVRD;
    m->at_cells[7].u.t_ovrd.ui4_flags = 0x10;
    m->at_cells[7].u.t_ovrd.t_flash = {1, 2, 3};  // not six phases: none
    ASSERT_EQ(wgl_ttx_cdb_app_mask_set(&cdb, 9, m.get()), 0);
    const uint8_t want[8] = {0x1B, 0x1B, 0x1B, 0, 0, 0x07, 0x30, 0};
    for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ(pattern(9, i), want[i]) << int(i);
    // A hidden app layer leaves the cells' own patterns.
    ASSERT_EQ(wgl_ttx_cdb_app_layer_set_visible(&cdb, 0), 1);
    EXPECT_EQ(pattern(9, 5), 0x1B);
}

TEST_F(TtxParse, AppItemsOverAndBesideTheCells) {
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(10);
    for (WGL_TTX_CELL_T &c : r.at_cells) c = {ch('A'), at(7, 0), 0};
    store(1, p.done());
    auto m = std::make_unique<WGL_TTX_APP_MASK_T>();
    std::memset(m.get(), 0, sizeof *m);
    const GL_COLOR_T green{255, {0}, {200}, {0}}, grey{255, {50}, {50}, {50}};
    m->at_cells[0].ui4_type = WGL_TTX_APP_CELL_TEXT;
    m->at_cells[0].u.t_text = WGL_TTX_APP_TEXT_T{0, 0, 'Z', 0, 0, 0, {}, green, grey, 0};
    m->at_cells[1].ui4_type = WGL_TTX_APP_CELL_IMG;
    m->at_cells[1].u.t_img.h_img_tpl = 77;
    m->at_cells[1].u.t_img.t_bg = grey;
    m->at_cells[2].ui4_type = WGL_TTX_APP_CELL_OVRD;
    // An override takes from the app cell just what its flags select, here the code and the
    // foreground. The background still comes from the teletext cell below.
    m->at_cells[2].u.t_ovrd.ui4_flags = 1 | 0x20;
    m->at_cells[2].u.t_ovrd.ui2_code = 'Q';
    m->at_cells[2].u.t_ovrd.t_fg = green;
    m->at_cells[45] = m->at_cells[2];                  // beyond the teletext cells: app text
    m->at_cells[46].ui4_type = WGL_TTX_APP_CELL_OVRD;  // neither code nor background: nothing
    ASSERT_EQ(wgl_ttx_cdb_app_mask_set(&cdb, 10, m.get()), 0);
    // The full range, because positions 45 and 46 lie beyond the 40 cells. There an override has
    // nothing to change, so it shows as text of its own or not at all.
    ASSERT_EQ(row(10, 0, 0, 55), 0);
    ASSERT_EQ(items[0].i4_kind, WGL_TTX_DI_GLYPH);
    EXPECT_EQ(items[0].u.t_glyph.ui2_code, 'Z');
    EXPECT_TRUE(same_color(items[0].u.t_glyph.t_fg, green));
    EXPECT_TRUE(same_color(items[0].u.t_glyph.t_bg, grey));
    ASSERT_EQ(items[1].i4_kind, WGL_TTX_DI_APP_IMG);
    EXPECT_EQ(items[1].u.t_app_img.h_img_tpl, 77u);
    ASSERT_EQ(items[2].i4_kind, WGL_TTX_DI_GLYPH);
    EXPECT_EQ(items[2].u.t_glyph.ui2_code, 'Q');
    EXPECT_TRUE(same_color(items[2].u.t_glyph.t_fg, green));
    EXPECT_TRUE(same_color(items[2].u.t_glyph.t_bg, GL_COLOR_T{255, {0}, {0}, {0}}));  // the cell's
    // Cell 3 of the mask was left at type 0 by the memset, so the teletext letter shows through.
    EXPECT_EQ(items[3].u.t_glyph.ui2_code, 'A');
    ASSERT_EQ(items[45].i4_kind, WGL_TTX_DI_GLYPH);
    EXPECT_EQ(items[45].u.t_glyph.ui2_code, 'Q');
    EXPECT_EQ(items[46].i4_kind, WGL_TTX_DI_NONE);
}

TEST_F(TtxParse, GlyphItemFromTheConverter) {
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(11);
    // The designation starts at bit 4 of the character word. Code 0x5B is a bracket in ASCII, but
    // with designation 1 the converter gives U+00C4.
    r.at_cells[0] = {ch(0x5B) | 0x01u << 4, at(3, 0, 2 | 4), 0x10};  // German, double size, underline
    // The underline bit 0x10 is set here as in cell 0, but a mosaic ignores it.
    r.at_cells[1] = {ch(0x21) | 2u | 4u, at(3, 0), 0x10};            // contiguous mosaic: no underline
    store(1, p.done());
    ASSERT_EQ(row(11, 0, 0, 1), 0);
    ASSERT_EQ(items[0].i4_kind, WGL_TTX_DI_GLYPH);
    EXPECT_EQ(items[0].u.t_glyph.ui2_code, 0x00C4);
    EXPECT_EQ(items[0].u.t_glyph.ui4_style & 3, 3u);
    EXPECT_EQ(items[0].u.t_glyph.ui1_underline, 1);
    EXPECT_EQ(items[1].u.t_glyph.ui2_code, 0xEE01);
    EXPECT_EQ(items[1].u.t_glyph.ui1_underline, 0);
}

// Code 0x20 is a fill only where the converter gives a space: the Arabic
// G2 set's 0x20 (each of its designations, both G2 variants) and the Latin
// G2 set's no-break space are glyphs; the G0 space and the blank mosaics
// stay fills.
TEST_F(TtxParse, CodeTwentyIsAFillOnlyWhereItIsASpace) {
    // The two low bits of the word choose the set: 0 for G0, 1 for G2, 2 for mosaics. The variant
    // is in bits 2 and 3 and the designation starts at bit 4, so g2 | v2 | 0x47u << 4 is 0x479.
    const uint32_t g2 = 1, v2 = 2u << 2, mosaic = 2, sep_variant = 1u << 2;
    const struct {
        uint32_t word;  // character word without the code
        uint16_t want;  // the glyph, 0: a fill
    } cases[] = {
        {g2 | 0x40u << 4, 0xE660}, {g2 | 0x44u << 4, 0xE660},
        {g2 | 0x47u << 4, 0xE660}, {g2 | 0x55u << 4, 0xE660},
        {g2 | 0x57u << 4, 0xE660}, {g2 | v2 | 0x47u << 4, 0xE660},
        {g2 | 0x00u << 4, 0x00A0}, {g2 | 3u << 2 | 0x47u << 4, 0},  // G2 variant 3: no set
        {0x00u << 4, 0},           {0x47u << 4, 0},                 // G0 English, Arabic
        {mosaic | sep_variant, 0}, {mosaic | sep_variant | 1u << 26, 0},
        {mosaic, 0xEEA0},  // smooth mosaic
    };
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(13);
    uint8_t n = 0;
    // One column per case, in table order. ch(0x20) sets bit 21, which none of the table's words
    // use, so the OR leaves the fields intact. n ends as the number of cases, and n - 1 is the
    // last column to parse.
    for (const auto &k : cases) r.at_cells[n++] = {k.word | ch(0x20), at(7, 4), 0};
    store(1, p.done());
    ASSERT_EQ(row(13, 0, 0, uint8_t(n - 1)), 0);
    for (uint8_t i = 0; i < n; ++i) {
        if (cases[i].want == 0) {
            EXPECT_EQ(items[i].i4_kind, WGL_TTX_DI_FILL) << int(i);
            continue;
        }
        ASSERT_EQ(items[i].i4_kind, WGL_TTX_DI_GLYPH) << int(i);
        EXPECT_EQ(items[i].u.t_glyph.ui2_code, cases[i].want) << int(i);
    }
}

// The first font of the font set that has a remap function replaces the
// code when the function says so; later fonts' functions are not asked.
TEST_F(TtxParse, RemapByTheFirstFontThatHasOne) {
    WGL_TTX_FONT_ENTRY_T fonts[3] = {font, font, font};
    // Returning 1 means *out replaces the code, 0 means the code stays as it is.
    fonts[1].pf_remap = [](uint16_t code, uint16_t *out) -> int32_t {
        if (code != 'A') return 0;
        *out = 'Z';
        return 1;
    };
    // Answers '?' to any code, so that a call to it would be seen: 'B', which the function before
    // it declines, must still come out as 'B'.
    fonts[2].pf_remap = [](uint16_t, uint16_t *out) -> int32_t {
        *out = '?';
        return 1;
    };
    set.t_cell.ui2_font_count = 3;
    set.t_cell.pt_fonts = fonts;
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(12);
    r.at_cells[0] = {ch('A'), at(7, 0), 0};
    r.at_cells[1] = {ch('B'), at(7, 0), 0};
    store(1, p.done());
    ASSERT_EQ(row(12, 0, 0, 1), 0);
    EXPECT_EQ(items[0].u.t_glyph.ui2_code, 'Z');
    EXPECT_EQ(items[1].u.t_glyph.ui2_code, 'B');
    // set belongs to the fixture and outlives the local array fonts, so the pointer has to go back
    // to the fixture's own font before the test returns.
    set.t_cell.ui2_font_count = 1;
    set.t_cell.pt_fonts = &font;
}

TEST_F(TtxParse, AppPanelRow) {
    auto pnl = std::make_unique<WGL_TTX_APP_PNL_T>();
    std::memset(pnl.get(), 0, sizeof *pnl);
    // The panel has 40 cells, fewer than the 56 positions parsed below. Position 50 therefore
    // gives kind NONE, as do cells of type 0, which have no teletext beneath them here.
    pnl->ui4_cell_count = 40;
    pnl->ui1_flags = WGL_TTX_APP_PNL_FLAG_BG_DFT;
    pnl->t_bg = GL_COLOR_T{255, {9}, {9}, {9}};
    pnl->at_cells[3].ui4_type = WGL_TTX_APP_CELL_TEXT;
    pnl->at_cells[3].u.t_text.ui2_code = 'K';
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_set(&cdb, 4, pnl.get()), 0);
    WGL_TTX_APL_NODE_T *node = nullptr;
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_get_by_vgrid(&cdb, 4, &node), 0);
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_parse_row(&cdb, 0, &dft, items, &flash, node, 0, 55), 0);
    // With the BG_DFT flag the panel's background is returned as the default colour of the row.
    EXPECT_TRUE(same_color(dft, pnl->t_bg));
    EXPECT_EQ(items[0].i4_kind, WGL_TTX_DI_NONE);
    EXPECT_EQ(items[3].u.t_glyph.ui2_code, 'K');
    EXPECT_EQ(items[50].i4_kind, WGL_TTX_DI_NONE);
    // Background only.
    node->t_info.ui1_flags |= WGL_TTX_APP_PNL_FLAG_NO_CELL;
    // node refers to the stored panel, so the flag set through it takes effect without another
    // wgl_ttx_cdb_app_pnl_set. The text cell 3 is now skipped.
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_parse_row(&cdb, 0, &dft, items, &flash, node, 0, 39), 0);
    EXPECT_EQ(items[3].i4_kind, WGL_TTX_DI_NONE);
}

// A row without app cells is parsed by a pass of its own, which makes the
// flash pattern as it goes; an app mask of type-0 cells (which show the
// teletext cells) sends the same row through the general dispatcher. Random
// rows (every flash mode and rate, runs, double width, conceal, box,
// inverse, substitution, DRCS) under random states give the same items,
// patterns and flash flags both ways, in every phase and range.
TEST_F(TtxParse, RowsWithoutAppCellsAsWithTypeZeroAppCells) {
    // A fixed seed makes the same rows on each run, so the round number in a failure message is
    // enough to find the case again.
    std::mt19937 rng(47);
    static uint8_t patterns[WGL_TTX_DRCS_PTN_NUM * WGL_TTX_DRCS_PTN_SIZE];
    WGL_TTX_DRCS_INFO_T drcs{};
    drcs.pui1_patterns = patterns;
    auto mask = std::make_unique<WGL_TTX_APP_MASK_T>();
    std::memset(mask.get(), 0, sizeof *mask);
    const int rounds = tvmw::test::model_count(40);
    for (int round = 0; round < rounds; ++round) {
        TtxPage p(0x100, uint16_t(round % 0x80));
        p.info.ui4_presentation = rng() % 3;
        p.info.ui4_flags = WGL_TTX_PAGE_FLAG_BLACK_SUBST | WGL_TTX_PAGE_FLAG_DRCS;
        p.info.ui1_black_subst = rng() & 1;
        p.info.pt_drcs = &drcs;
        WGL_TTX_ROW_T &r = p.add_row(uint8_t(1 + rng() % 23));
        for (WGL_TTX_CELL_T &c : r.at_cells) {
            c.ui4_char = rng();
            // Clears the two mode bits in about a third of the cells, for more steady cells among
            // the flashing ones.
            if (rng() % 3 == 0) c.ui4_char &= ~(3u << 27);
            // Half of the cells take over bits 27..31, mode and rate, from their left neighbour.
            // Independent random cells would seldom form the runs that rates 4 and 5 step along.
            // The first cell is left out because it has no neighbour in the array.
            if (&c != r.at_cells && rng() % 2)
                c.ui4_char = (c.ui4_char & 0x07FFFFFFu) | ((&c)[-1].ui4_char & 0xF8000000u);
            // Keeps bits 0..18, up to and including conceal. The next line then clears double
            // width in half of the cells.
            c.ui4_attr = rng() & 0x7FFFF;
            if (rng() % 2) c.ui4_attr &= ~2u;
            // Keeps bits 3, 4, 8 and 12 of the extension word, among them inverse (8), underline
            // (0x10) and black substitution (1 << 12).
            c.ui4_ext = rng() & 0x1118;
        }
        store(uint32_t(round + 1), p.done());
        wgl_ttx_cdb_set_revealed(&cdb, rng() & 1);
        ASSERT_EQ(wgl_ttx_cdb_set_box_show_type(&cdb, rng() % 16), 0);
        const uint8_t n = r.ui1_row;
        for (int q = 0; q < 8; ++q) {
            uint8_t first = uint8_t(rng() % 40), last = uint8_t(rng() % 40);
            // A range with first above last would be refused with -1, so the two are put in order.
            if (first > last) std::swap(first, last);
            // Goes one past the six phases 0..5, so both passes must also agree on phase 6.
            for (uint8_t phase = 0; phase <= 6; ++phase) {
                WGL_TTX_DISP_ITEM_T plain[40], general[40];
                // The two arrays start with different bytes. The memcmp below then also fails on a
                // byte that neither pass wrote, so both must fill whole items, padding included.
                // The flags, starting at 2 and 3, work the same way.
                std::memset(plain, 0xAB, sizeof plain);
                std::memset(general, 0xCD, sizeof general);
                BOOL_T f1 = 2, f2 = 3;
                GL_COLOR_T d1{}, d2{};
                ASSERT_EQ(wgl_ttx_cdb_mp_extr_parse_row(&cdb, phase, &d1, plain, &f1, n, first, last), 0);
                // The mask alone sends the row through the general path. It has to be cleared
                // after the second parse, or the next plain parse would take that path too and the
                // test would compare it with itself.
                ASSERT_EQ(wgl_ttx_cdb_app_mask_set(&cdb, n, mask.get()), 0);
                ASSERT_EQ(wgl_ttx_cdb_mp_extr_parse_row(&cdb, phase, &d2, general, &f2, n, first, last), 0);
                wgl_ttx_cdb_app_mask_clear(&cdb, n);
                SCOPED_TRACE(testing::Message() << "round " << round << " phase " << int(phase) << " columns "
                                                << int(first) << ".." << int(last));
                EXPECT_EQ(f1, f2);
                EXPECT_TRUE(same_color(d1, d2));
                for (int i = 0; i <= last - first; ++i)
                    EXPECT_EQ(0, std::memcmp(&plain[i], &general[i], sizeof plain[i])) << "column " << first + i;
            }
            uint8_t p1[WGL_TTX_FLASH_PTN_SIZE], p2[WGL_TTX_FLASH_PTN_SIZE];
            BOOL_T f1 = 2, f2 = 3;
            ASSERT_EQ(wgl_ttx_cdb_mp_extr_parse_row_flash_ptn(&cdb, n, first, last, p1, &f1), 0);
            ASSERT_EQ(wgl_ttx_cdb_app_mask_set(&cdb, n, mask.get()), 0);
            ASSERT_EQ(wgl_ttx_cdb_mp_extr_parse_row_flash_ptn(&cdb, n, first, last, p2, &f2), 0);
            wgl_ttx_cdb_app_mask_clear(&cdb, n);
            // Compares the whole buffers, not just first..last, so both passes must also leave the
            // same bytes outside the range.
            EXPECT_EQ(0, std::memcmp(p1, p2, sizeof p1)) << "round " << round;
            EXPECT_EQ(f1, f2);
        }
    }
}

}  // namespace
