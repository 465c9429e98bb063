// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// The teletext content database: record checks, access state, presentation
// states, storing pages and comparing rows.
#include <gtest/gtest.h>

#include "wgl/widgets/ttx_cdb_fixture.h"

namespace {

using tvmw::test::TtxCdb;
using tvmw::test::TtxPage;

// One access may be open at a time. An end without its begin answers -8, and while a read is open
// both a second read and a write are refused.
TEST_F(TtxCdb, AccessStateRefusesNestingAndMismatch) {
    EXPECT_EQ(wgl_ttx_cdb_end_read(&cdb), -8);
    EXPECT_EQ(wgl_ttx_cdb_end_write(&cdb), -8);
    ASSERT_EQ(wgl_ttx_cdb_begin_read(&cdb), 0);
    EXPECT_EQ(wgl_ttx_cdb_begin_read(&cdb), -8);
    EXPECT_EQ(wgl_ttx_cdb_begin_write(&cdb), -8);
    // The end of the wrong kind must leave the read open: the matching end on the next line still
    // finds it and answers 0.
    EXPECT_EQ(wgl_ttx_cdb_end_write(&cdb), -8);
    EXPECT_EQ(wgl_ttx_cdb_end_read(&cdb), 0);
    ASSERT_EQ(wgl_ttx_cdb_begin_write(&cdb), 0);
    EXPECT_EQ(wgl_ttx_cdb_end_read(&cdb), -8);
    EXPECT_EQ(wgl_ttx_cdb_end_write(&cdb), 0);
}

TEST_F(TtxCdb, RevealKeptForTheSamePageClearedByANewSubcode) {
    // a and b agree in page number and subcode, and c differs from them in the subcode alone. The
    // first argument of store() changes every time, so the reveal state cannot hang on that.
    TtxPage a(0x150, 1), b(0x150, 1), c(0x150, 2);
    store(1, a.done());
    wgl_ttx_cdb_set_revealed(&cdb, 1);
    store(2, b.done());
    EXPECT_TRUE(cdb.ui4_state & WGL_TTX_CDB_ST_REVEALED);
    store(3, c.done());
    EXPECT_FALSE(cdb.ui4_state & WGL_TTX_CDB_ST_REVEALED);
}

TEST_F(TtxCdb, PresentationSetsBoxModeClearingTheLayerEndsIt) {
    TtxPage p;
    p.info.ui4_presentation = 2;
    store(1, p.done());
    // The presentation number sits in bits 6 and 7 of the state: 2 << 6 is 0x80 here, and
    // presentation 3 gives 0xC0 in the next test.
    EXPECT_EQ(cdb.ui4_state & WGL_TTX_CDB_ST_BOX_MASK, 0x80u);
    EXPECT_TRUE(wgl_ttx_cdb_main_page_check_box_mode(&cdb));
    wgl_ttx_cdb_clear_ttx_layer(&cdb);
    EXPECT_FALSE(wgl_ttx_cdb_main_page_check_box_mode(&cdb));
    // 9 and the null pointer are start values that the getter must overwrite. After the clear it
    // still hands out a record, which is read two lines below, with reference 0 and no flags.
    uint32_t ref = 9;
    const WGL_TTX_PAGE_INFO_T *stored = nullptr;
    wgl_ttx_cdb_main_page_get_info(&cdb, &ref, &stored);
    EXPECT_EQ(ref, 0u);
    EXPECT_EQ(stored->ui4_flags, 0u);
    EXPECT_EQ(cdb.ui4_hdr_flags, WGL_TTX_HDR_NO_CONTENT);
}

// The hidden bit follows the page on show in both directions: a boxed page sets it, and the next
// normal page takes it away without any call to the visibility setter.
TEST_F(TtxCdb, BoxModeHidesTheAppLayerWhenTheCreateModeAsks) {
    ASSERT_EQ(make(1), 0);  // create mode bit 0: database mode bit 3
    TtxPage boxed, normal(0x101);
    boxed.info.ui4_presentation = 3;
    store(1, boxed.done());
    EXPECT_EQ(cdb.ui4_state & WGL_TTX_CDB_ST_BOX_MASK, 0xC0u);
    EXPECT_TRUE(cdb.ui4_state & WGL_TTX_CDB_ST_APP_HIDDEN);
    store(2, normal.done());
    EXPECT_FALSE(cdb.ui4_state & WGL_TTX_CDB_ST_APP_HIDDEN);
}

TEST_F(TtxCdb, HeaderRowColourAndCells) {
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_HDR_ROW;
    p.hdr.ui1_flags = WGL_TTX_ROW_FLAG_ROW_COLOR;
    p.hdr.ui1_row_color = 17;
    p.hdr.at_cells[5].ui4_char = 0x00410000;
    store(1, p.done());
    // The whole flag word is compared, so a header row that brings cells must also leave the
    // no-content bit clear.
    EXPECT_EQ(cdb.ui4_hdr_flags, WGL_TTX_HDR_ROW_COLOR);
    EXPECT_EQ(cdb.ui1_hdr_row_color, 17);
    EXPECT_EQ(cdb.at_hdr_cells[5].ui4_char, 0x00410000u);
    // Suppressed, and a row without cells: the header keeps the empty cells.
    TtxPage q;
    q.info.ui4_flags = WGL_TTX_PAGE_FLAG_HDR_ROW | WGL_TTX_PAGE_FLAG_HDR_SUPPRESSED;
    q.hdr.ui1_flags = WGL_TTX_ROW_FLAG_NO_CELLS;
    // Page 1 left 0x00410000 in cell 5. The header is cleared before the second store so that the
    // empty cells expected below cannot be mistaken for leftovers.
    wgl_ttx_cdb_hp_clear(&cdb);
    store(2, q.done());
    // The two bits have separate sources: the page flag gives the suppression, and the row's own
    // flag for missing cells gives no-content.
    EXPECT_EQ(cdb.ui4_hdr_flags, WGL_TTX_HDR_SUPPRESSED | WGL_TTX_HDR_NO_CONTENT);
    EXPECT_EQ(cdb.at_hdr_cells[5].ui4_char, 0x00200000u);
}

TEST_F(TtxCdb, RowTablesHoldExactlyTheGivenRows) {
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_SIDE_PANELS;
    p.side.ui1_left_on = 1;
    // The rows come out of order and include 0 and 25, the two ends of the 26-entry table. An
    // entry is found by its row number, not by the order in which the rows were given.
    for (uint8_t n : {3, 25, 0}) p.add_sp_row(n);
    for (uint8_t n : {1, 23, 24}) p.add_row(n);
    store(1, p.done());
    int main_rows = 0, sp_rows = 0;
    for (int i = 0; i < 26; ++i) {
        main_rows += cdb.apt_main_rows[i] != nullptr;
        sp_rows += cdb.apt_sp_rows[i] != nullptr;
    }
    EXPECT_EQ(main_rows, 3);
    EXPECT_EQ(sp_rows, 3);
    // The tables point into the page's own arrays and hold no copies, so the page has to outlive
    // its entries. Row 25 was the second side panel row added, hence sp_rows[1]; main row 24 was
    // the third, hence rows[2].
    EXPECT_EQ(cdb.apt_sp_rows[25], &p.sp_rows[1]);
    EXPECT_EQ(cdb.apt_main_rows[24], &p.rows[2]);
    wgl_ttx_mp_tr_clear(&cdb, 24);
    EXPECT_EQ(cdb.apt_main_rows[24], nullptr);
    // A page whose flags do not name its side panels enters none of them.
    TtxPage q;
    q.add_sp_row(4);
    store(2, q.done());
    // This also proves that rows 0, 3 and 25 of the page before are gone, since a store replaces
    // the whole table.
    for (int i = 0; i < 26; ++i) EXPECT_EQ(cdb.apt_sp_rows[i], nullptr);
}

// The comparisons report the first and last differing column, with 255 in both for no difference.
// The two rows start equal and then gain one difference after another, so the order of the steps
// matters.
TEST_F(TtxCdb, CompareRowsAndCells) {
    TtxPage p;
    WGL_TTX_ROW_T &a = p.add_row(1);
    a.at_cells[7].ui4_char = 0x00410000;
    WGL_TTX_ROW_T b = a;
    // Starting from 0 shows that the 255s below were really written by the call.
    uint8_t first = 0, last = 0;
    wgl_ttx_cdb_tool_compare_mp_ttx_row(&a, &b, &first, &last);
    EXPECT_EQ(first, 255);
    EXPECT_EQ(last, 255);
    b.at_cells[7].ui4_ext = 0xFFFFFFFF;    // the third word takes no part
    b.at_cells[9].ui4_attr = 0xFFF80000u;  // nor the attribute bits above 18
    wgl_ttx_cdb_tool_compare_mp_ttx_row(&a, &b, &first, &last);
    EXPECT_EQ(first, 255);
    // Bit 18 is the highest attribute bit that counts. The mask 0xFFF80000 above covers bits 19 to
    // 31 and was ignored.
    b.at_cells[30].ui4_attr |= 1u << 18;
    b.at_cells[4].ui4_char ^= 1;
    // The cell comparison gives the exact span: cell 4 differs in its character and cell 30 in its
    // attribute, so the answer is 4 to 30.
    wgl_ttx_cdb_tool_compare_ttx_cells(a.at_cells, b.at_cells, 40, &first, &last);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 30);
    // For the same difference the row comparison answers with the full width, 0 to 39, and not
    // with the span 4 to 30.
    wgl_ttx_cdb_tool_compare_mp_ttx_row(&a, &b, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 39);
    // Both without cells: nothing, whatever the cells hold.
    a.ui1_flags = b.ui1_flags = WGL_TTX_ROW_FLAG_NO_CELLS;
    // Cells 4 and 30 still differ here, but the flag on both rows takes the cells out of the
    // comparison.
    wgl_ttx_cdb_tool_compare_mp_ttx_row(&a, &b, &first, &last);
    EXPECT_EQ(first, 255);
    // A new row colour is a difference of the whole row.
    a.ui1_flags = b.ui1_flags = WGL_TTX_ROW_FLAG_ROW_COLOR | WGL_TTX_ROW_FLAG_NO_CELLS;
    // With the cells left out on both sides, the colour is the only thing that can produce the 0
    // to 39 expected below.
    b.ui1_row_color = 3;
    wgl_ttx_cdb_tool_compare_mp_ttx_row(&a, &b, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 39);
}

TEST(TtxDrcs, SameInformation) {
    // Static arrays start zeroed, so the two sides are equal in content although their pointers
    // differ: the check compares bytes, not addresses.
    static uint8_t pa[384 * 28], pb[384 * 28], da[96], db[96];
    WGL_TTX_DRCS_INFO_T a{}, b{};
    a.pui1_patterns = pa;
    b.pui1_patterns = pb;
    a.pui1_ptn_desc = da;
    b.pui1_ptn_desc = db;
    EXPECT_TRUE(wgl_ttx_cdb_tool_check_same_drcs_info(&a, &b));
    pb[384 * 28 - 1] = 1;  // the last byte of the last pattern counts
    EXPECT_FALSE(wgl_ttx_cdb_tool_check_same_drcs_info(&a, &b));
    // Each change is undone before the next one, so that every refusal has a single cause.
    pb[384 * 28 - 1] = 0;
    b.ui2_mode = 1;
    EXPECT_FALSE(wgl_ttx_cdb_tool_check_same_drcs_info(&a, &b));
    b.ui2_mode = 0;
    // A pattern pointer on one side only counts as a difference.
    b.pui1_patterns = nullptr;
    EXPECT_FALSE(wgl_ttx_cdb_tool_check_same_drcs_info(&a, &b));
}

TEST_F(TtxCdb, BoxShowTypes) {
    EXPECT_EQ(wgl_ttx_cdb_set_box_show_type(&cdb, 17), -1);
    // The calls add up: each value turns on one more type and leaves the earlier ones on, so all
    // four are on in the next line.
    for (uint32_t v : {2u, 4u, 8u, 16u}) EXPECT_EQ(wgl_ttx_cdb_set_box_show_type(&cdb, v), 0);
    for (uint32_t t = 0; t < 4; ++t) EXPECT_TRUE(wgl_ttx_cdb_check_box_show_type_on(&cdb, t)) << t;
    EXPECT_FALSE(wgl_ttx_cdb_check_box_show_type_on(&cdb, 4));
    // Of the four types only type 1 stays on afterwards. The 8 given in the same value does not
    // bring a type back.
    EXPECT_EQ(wgl_ttx_cdb_set_box_show_type(&cdb, 1 | 8), 0);  // bit 0 clears 2, 0 and 3 only
    EXPECT_FALSE(wgl_ttx_cdb_check_box_show_type_on(&cdb, 0));
    EXPECT_TRUE(wgl_ttx_cdb_check_box_show_type_on(&cdb, 1));
    EXPECT_FALSE(wgl_ttx_cdb_check_box_show_type_on(&cdb, 2));
    EXPECT_FALSE(wgl_ttx_cdb_check_box_show_type_on(&cdb, 3));
    EXPECT_EQ(wgl_ttx_cdb_set_box_show_type(&cdb, 16), 0);
    EXPECT_TRUE(wgl_ttx_cdb_check_box_show_type_on(&cdb, 3));
}

TEST_F(TtxCdb, VisibilitySetters) {
    // The return value tells whether anything changed: 1 when hiding a shown layer, 0 when it is
    // hidden already, and 1 again when it is shown.
    EXPECT_EQ(wgl_ttx_cdb_app_layer_set_visible(&cdb, 0), 1);
    EXPECT_EQ(wgl_ttx_cdb_app_layer_set_visible(&cdb, 0), 0);
    EXPECT_EQ(wgl_ttx_cdb_app_layer_set_visible(&cdb, 1), 1);
    wgl_ttx_cdb_hp_set_visibility(&cdb, 0);
    // The state bits record hiding, so a visibility of 0 sets them.
    EXPECT_TRUE(cdb.ui4_state & WGL_TTX_CDB_ST_HP_HIDDEN);
    wgl_ttx_cdb_mp_sp_set_visibility(&cdb, 0);
    EXPECT_TRUE(cdb.ui4_state & WGL_TTX_CDB_ST_MP_HIDDEN);
    wgl_ttx_cdb_set_mptr_attr(&cdb, 0x1F, 1);  // without bit 5: nothing
    EXPECT_FALSE(cdb.ui4_state & WGL_TTX_CDB_ST_BOTTOM_ATTR);
    wgl_ttx_cdb_set_mptr_attr(&cdb, 0x20, 1);
    EXPECT_TRUE(cdb.ui4_state & WGL_TTX_CDB_ST_BOTTOM_ATTR);
    // With bit 5 in the mask, value 1 turns the attribute on and value 2 turns it off.
    wgl_ttx_cdb_set_mptr_attr(&cdb, 0x20, 2);
    EXPECT_FALSE(cdb.ui4_state & WGL_TTX_CDB_ST_BOTTOM_ATTR);
}

// Each description the widget must refuse before the database sees it.
TEST(TtxPageCheck, RefusedDescriptions) {
    struct Case {
        const char *name;
        void (*spoil)(TtxPage &);
    } cases[] = {
        {"flags from 0x8000", [](TtxPage &p) { p.info.ui4_flags |= 0x8000; }},
        {"presentation 4", [](TtxPage &p) { p.info.ui4_presentation = 4; }},
        {"magazine 0", [](TtxPage &p) { p.info.ui2_page = 0x0FF; }},
        {"magazine 9", [](TtxPage &p) { p.info.ui2_page = 0x900; }},
        {"subcode bits 12-15 above 3", [](TtxPage &p) { p.info.ui2_subcode = 0x4000; }},
        {"subcode bits 4-7 above 7", [](TtxPage &p) { p.info.ui2_subcode = 0x0080; }},
        {"substitution byte 2",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_BLACK_SUBST;
             p.info.ui1_black_subst = 2;
         }},
        {"screen colour 32",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_SCREEN_COLOR;
             // Colours index 32 entries, 0 to 31, so 32 is the first value out of range.
             p.info.ui1_screen_color = 32;
         }},
        {"row colour 32",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_ROW_COLOR;
             p.info.ui1_row_color = 32;
         }},
        {"CLUT without colours",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_CLUT;
             p.info.pui2_clut = nullptr;
         }},
        {"CLUT 3 entry beyond 12 bits",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_CLUT;
             // Entry 31 is the last of CLUT 3, so the check has to run through the whole table.
             // 0x1000 is the smallest value that needs a 13th bit.
             p.clut[31] = 0x1000;
         }},
        {"DRCS without information", [](TtxPage &p) { p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_DRCS; }},
        {"header row missing",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_HDR_ROW;
             p.hdr_ptr = nullptr;
         }},
        {"header row number 1",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_HDR_ROW;
             // The header is row 0, and a header row with another number is refused.
             p.hdr.ui1_row = 1;
         }},
        {"header row flags 16",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_HDR_ROW;
             p.hdr.ui1_flags = 16;
         }},
        {"header row flag bits 0 and 1",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_HDR_ROW;
             p.hdr.ui1_flags = 3;
         }},
        {"header row colour 32",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_HDR_ROW;
             p.hdr.ui1_flags = WGL_TTX_ROW_FLAG_ROW_COLOR;
             p.hdr.ui1_row_color = 32;
         }},
        {"main row 26", [](TtxPage &p) { p.add_row(26); }},
        {"main row colour 40",
         [](TtxPage &p) {
             WGL_TTX_ROW_T &r = p.add_row(5);
             r.ui1_flags = WGL_TTX_ROW_FLAG_ROW_COLOR;
             r.ui1_row_color = 40;
         }},
        {"26 main rows",
         [](TtxPage &p) {
             // No row number here goes beyond 25, unlike the case of main row 26 above.
             for (uint8_t i = 0; i < 26; ++i) p.add_row(i);
         }},
        {"side panel columns 17",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_SIDE_PANELS;
             p.side.ui1_left_cols = 17;
         }},
        {"side panel row 26",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_SIDE_PANELS;
             p.add_sp_row(26);
         }},
        {"side panel record missing",
         [](TtxPage &p) {
             p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_SIDE_PANELS;
             p.info.pt_side_pnl = nullptr;
         }},
    };
    for (const Case &c : cases) {
        // Every case spoils a fresh page, so no fault carries over into the next, and the name in
        // the message tells which description got through.
        TtxPage p;
        c.spoil(p);
        EXPECT_EQ(wgl_ttx_check_page_info(p.done()), -1) << c.name;
    }
    TtxPage good;
    // The counterpart to the cases: every flag below 0x8000 is set except DRCS, for which the page
    // has no information, and the rows use the highest number, 25. A check that refused everything
    // would fail here.
    good.info.ui4_flags = 0x7FFF & ~(WGL_TTX_PAGE_FLAG_DRCS);
    good.add_row(25);
    good.add_sp_row(25);
    EXPECT_EQ(wgl_ttx_check_page_info(good.done()), 0);
    // A main rows record with a count but no rows.
    TtxPage none;
    none.info.ui4_flags = WGL_TTX_PAGE_FLAG_MAIN_ROWS;
    none.main.ui1_count = 1;
    EXPECT_EQ(wgl_ttx_check_page_info(&none.info), -1);
    EXPECT_EQ(wgl_ttx_check_page_info(nullptr), -1);
}

TEST(TtxAddonCheck, TheHeaderRowGetsThePageRowCheck) {
    WGL_TTX_ROW_T row{};
    const WGL_TTX_ROW_T *prow = &row;
    WGL_TTX_ADDON_INFO_T a{};
    a.ui4_flags = WGL_TTX_ADDON_FLAG_HDR_ROW;
    a.ppt_hdr_row = &prow;
    EXPECT_EQ(wgl_ttx_check_addon_info(&a), 0);
    row.ui1_flags = WGL_TTX_ROW_FLAG_ROW_COLOR;
    row.ui1_row_color = 200;  // would index a 32-entry cache
    EXPECT_EQ(wgl_ttx_check_addon_info(&a), -1);
    // 31 is a valid colour again, so the row number 3 is now the only fault. Setting it back to 0
    // below leaves the CLUT flag, for which the zeroed record has no colours.
    row.ui1_row_color = 31;
    row.ui1_row = 3;
    EXPECT_EQ(wgl_ttx_check_addon_info(&a), -1);
    row.ui1_row = 0;
    a.ui4_flags |= WGL_TTX_ADDON_FLAG_CLUT;
    EXPECT_EQ(wgl_ttx_check_addon_info(&a), -1);
    EXPECT_EQ(wgl_ttx_check_addon_info(nullptr), -1);
}

}  // namespace
