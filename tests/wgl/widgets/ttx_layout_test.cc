// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// The teletext display layout: grid, font set, virtual grid, bottom slots,
// header and widget rectangle.
#include <gtest/gtest.h>

#include <random>

#include "wgl/widgets/ttx_cdb_fixture.h"

namespace {

using tvmw::test::TtxCdb;
using tvmw::test::TtxPage;

// The cell size is what insets and margins leave of the widget, divided by the grid. The inset of
// 10 and the margin of 20 come off on both sides, so 720 - 20 - 40 = 660 pixels are shared by 40
// columns. The division truncates: 660 / 40 gives 16 and leaves 20 pixels over, and 576 / 26 gives
// 22.
TEST_F(TtxCdb, CellSizeFromInsetsAndMargins) {
    const WGL_TTX_INSET_T in{10, 10, 0, 0};
    disp.aui2_vp_margin_40[0] = disp.aui2_vp_margin_40[2] = 20;
    ASSERT_EQ(make(0), 0);
    wgl_ttx_cdb_set_bdr_inset(&cdb, &in);
    int32_t w = 0, h = 0;
    wgl_ttx_cdb_get_physical_grid_size(&cdb, &w, &h);
    EXPECT_EQ(w, 16);  // (720 - 60) / 40
    EXPECT_EQ(h, 576 / 26);
    EXPECT_EQ(cdb.i4_area_w, 660);
    // Margins that leave no width: a 1 x 1 grid over the whole widget.
    disp.aui2_vp_margin_40[2] = 680;
    // The margins now take 20 + 680 and the insets 20, which is the whole 720. The new cell size
    // is in place after this call, with no second make().
    wgl_ttx_cdb_set_disp_info(&cdb, &disp);
    wgl_ttx_cdb_get_physical_grid_size(&cdb, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(cdb.ui1_grid_cols, 1);
    EXPECT_EQ(cdb.ui1_grid_rows, 1);
    EXPECT_EQ(cdb.i4_area_w, 720);
    // No rows in the layout: the same.
    disp.aui2_vp_margin_40[2] = 0;
    disp.u_layout.t_normal.ui1_vgrid_rows = 0;
    // The row count divides the height, so a zero has to end in the 1 x 1 grid before that
    // division.
    wgl_ttx_cdb_set_disp_info(&cdb, &disp);
    EXPECT_EQ(cdb.ui1_grid_rows, 1);
    // A widget narrower than the page's columns still has 1-pixel cells.
    disp.u_layout.t_normal.ui1_vgrid_rows = 26;
    wgl_ttx_cdb_set_disp_info(&cdb, &disp);
    wgl_ttx_cdb_set_bdr_inset(&cdb, &in);
    wgl_ttx_cdb_set_widget_size(&cdb, 30, 20);
    wgl_ttx_cdb_get_physical_grid_size(&cdb, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
}

// With side panels on, the grid grows from 40 to 56 columns, and the test checks how many of the
// 16 extra ones fall to the left. A left panel alone gets all 16 when the page gives a count of 0,
// but none when it gives 5. With both panels on, the page's count is used as it stands, and a
// right panel alone leaves 0 on the left.
TEST_F(TtxCdb, LeftPanelColumns) {
    struct Case {
        uint8_t left, right, cols, want;
    } cases[] = {{1, 0, 0, 16}, {1, 0, 5, 0}, {1, 1, 5, 5}, {1, 1, 0, 0}, {0, 1, 9, 0}};
    uint16_t sub = 0;
    for (const Case &c : cases) {
        // The page takes the old value of sub and store() the incremented one, so the first case
        // is subpage 0 stored with 1, the second subpage 1 stored with 2. No two cases therefore
        // use the same page.
        TtxPage p(0x100, sub++);
        p.info.ui4_flags = WGL_TTX_PAGE_FLAG_SIDE_PANELS;
        p.side.ui1_left_on = c.left;
        p.side.ui1_right_on = c.right;
        p.side.ui1_left_cols = c.cols;
        store(sub, p.done());
        EXPECT_TRUE(wgl_ttx_cdb_sp_check_visible(&cdb));
        EXPECT_EQ(wgl_ttx_cdb_sp_get_left_cell_num(&cdb), c.want) << int(c.left) << int(c.right) << int(c.cols);
        EXPECT_EQ(cdb.ui1_grid_cols, 56);
    }
    // The display information may forbid side panels.
    disp.ui4_flags |= WGL_TTX_DISP_FLAG_NO_SIDE_PNL;
    // The stored page still asks for panels, but the display flag wins and the 16 extra columns go
    // away.
    wgl_ttx_cdb_set_disp_info(&cdb, &disp);
    EXPECT_FALSE(wgl_ttx_cdb_sp_check_visible(&cdb));
    EXPECT_EQ(cdb.ui1_grid_cols, 40);
}

// The slot of rows 24 and 25 for every slot-content pair.
TEST_F(TtxCdb, SlotTableOverAllPairs) {
    // Entry 3 of the slot table serves a page that has both bottom rows, so both are added here.
    // Within a pair, the value 2 names row 24 and 3 names row 25.
    TtxPage p;
    p.add_row(24);
    p.add_row(25);
    store(1, p.done());
    for (uint32_t first = 0; first < 4; ++first)
        for (uint32_t second = 0; second < 4; ++second) {
            // The pair is written straight into the database's own display information, so the
            // lookups below must read the table when they are called and not a result kept from
            // store().
            cdb.t_disp.u_layout.t_normal.aui4_slots[3][0] = first;
            cdb.t_disp.u_layout.t_normal.aui4_slots[3][1] = second;
            int32_t want24, want25;
            // A first value of 0 or 1 names no row, so the second value decides. If it is 2, row
            // 24 goes to slot 1 and row 25 takes slot 0; otherwise the order is row 24, then row
            // 25.
            if (first <= 1) {
                want24 = second == 2 ? 1 : 0;
                want25 = 1 - want24;
            } else if (first == 2) {
                // A pair that names the same row twice, (2, 2) or (3, 3), is refused as a whole:
                // both rows get -13, including the one that was named.
                want24 = second == 2 ? -13 : 0;
                want25 = second == 2 ? -13 : 1;
            } else {
                want24 = second == 3 ? -13 : 1;
                want25 = second == 3 ? -13 : 0;
            }
            EXPECT_EQ(wgl_ttx_cdb_mp_tr_get_slot_of_row(&cdb, 24), want24) << first << "," << second;
            EXPECT_EQ(wgl_ttx_cdb_mp_tr_get_slot_of_row(&cdb, 25), want25) << first << "," << second;
        }
    // Pair (3, 2): row 25 in slot 0, row 24 in slot 1.
    cdb.t_disp.u_layout.t_normal.aui4_slots[3][0] = 3;
    cdb.t_disp.u_layout.t_normal.aui4_slots[3][1] = 2;
    int32_t c0, c1, top, bottom;
    // The slots start at grid row 24, so slot 0 is row 24 and slot 1 is row 25. The swapped pair
    // thus puts teletext row 25 above row 24.
    ASSERT_EQ(wgl_ttx_cdb_mp_tr_get_ttx_row_grid_rect(&cdb, 25, &c0, &c1, &top, &bottom), 0);
    EXPECT_EQ(top, 24);
    ASSERT_EQ(wgl_ttx_cdb_mp_tr_get_ttx_row_grid_rect(&cdb, 24, &c0, &c1, &top, &bottom), 0);
    EXPECT_EQ(top, 25);
    EXPECT_EQ(c0, 0);
    EXPECT_EQ(c1, 39);
    EXPECT_EQ(wgl_ttx_cdb_mp_tr_get_slot_of_row(&cdb, 23), -13);
}

TEST_F(TtxCdb, SlotsInUseAndWhatTheyShow) {
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_ROW24_SHOWN;
    p.add_row(24);
    p.add_row(25);
    store(1, p.done());
    EXPECT_EQ(wgl_ttx_cdb_mp_tr_get_eff_num_slot(&cdb), 2);  // pair (2, 3)
    EXPECT_TRUE(wgl_ttx_cdb_mp_tr_check_visible(&cdb));
    EXPECT_TRUE(wgl_ttx_cdb_mp_tr_check_row_25_effective(&cdb));
    const WGL_TTX_ROW_T *r = nullptr;
    uint8_t mask = 0;
    // The row pointer leads into the page's own rows array, in the order of the add_row() calls,
    // and is no copy. The page must therefore outlive any use of the pointer.
    ASSERT_EQ(wgl_ttx_cdb_mp_tr_get_slot_content(&cdb, 0, &r, &mask), 0);
    EXPECT_EQ(r, &p.rows[0]);
    EXPECT_EQ(mask, 24);
    ASSERT_EQ(wgl_ttx_cdb_mp_tr_get_slot_content(&cdb, 1, &r, &mask), 0);
    EXPECT_EQ(r, &p.rows[1]);
    EXPECT_EQ(mask, 25);
    // The bottom-row attribute hides both.
    wgl_ttx_cdb_set_mptr_attr(&cdb, 0x20, 1);
    ASSERT_EQ(wgl_ttx_cdb_mp_tr_get_slot_content(&cdb, 0, &r, &mask), 0);
    EXPECT_EQ(r, nullptr);
    wgl_ttx_cdb_set_mptr_attr(&cdb, 0x20, 0);
    // Only row 25: pair (3, 0); slot 1 empty takes the mask of row 25 ...
    TtxPage q(0x101);
    q.add_row(25);
    store(2, q.done());
    EXPECT_EQ(wgl_ttx_cdb_mp_tr_get_eff_num_slot(&cdb), 1);
    // An empty slot still reports a mask row. Slot 0 has taken row 25, so slot 1 gets the other
    // one, 24, even though the page has no such row.
    ASSERT_EQ(wgl_ttx_cdb_mp_tr_get_slot_content(&cdb, 1, &r, &mask), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(mask, 24);  // slot 0 shows row 25
    // Row 24 without flag 0x1000 is not shown.
    TtxPage s(0x102);
    s.add_row(24);
    store(3, s.done());
    ASSERT_EQ(wgl_ttx_cdb_mp_tr_get_slot_content(&cdb, 0, &r, &mask), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(mask, 24);
    // Minimum equal to maximum: the maximum, whatever is needed.
    disp.u_layout.t_normal.ui1_min_slots = disp.u_layout.t_normal.ui1_max_slots = 2;
    wgl_ttx_cdb_set_disp_info(&cdb, &disp);
    EXPECT_EQ(wgl_ttx_cdb_mp_tr_get_eff_num_slot(&cdb), 2);
}

// Main rows are teletext rows 1 to 23, one grid row high, starting at grid row 1. Row 23 therefore
// lands on 1 + 22 = 23. Rows 0 and 24 belong to the header and the slots, and the main-row lookup
// refuses them with -1. Column and row bounds are inclusive, so 40 columns end at 39.
TEST_F(TtxCdb, MainRowsAndHeaderOfTheNormalLayout) {
    TtxPage p;
    store(1, p.done());
    int32_t c0, c1, top, bottom;
    EXPECT_EQ(wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect(&cdb, 0, &c0, &c1, &top, &bottom), -1);
    EXPECT_EQ(wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect(&cdb, 24, &c0, &c1, &top, &bottom), -1);
    ASSERT_EQ(wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect(&cdb, 23, &c0, &c1, &top, &bottom), 0);
    EXPECT_EQ(top, 23);
    EXPECT_EQ(bottom, 23);
    EXPECT_EQ(c1, 39);
    EXPECT_EQ(wgl_ttx_cdb_mp_get_vgrid_top(&cdb), 1);
    EXPECT_EQ(wgl_ttx_cdb_mp_tr_get_vgrid_top(&cdb), 24);
    EXPECT_EQ(wgl_ttx_cdb_get_vgrid_mp_end(&cdb), 23);
    EXPECT_EQ(wgl_ttx_cdb_mp_get_vgrid_num(&cdb), 23);
    wgl_ttx_cdb_hp_get_grid_rect(&cdb, &c0, &c1, &top, &bottom);
    EXPECT_EQ(c0, 0);
    EXPECT_EQ(c1, 39);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, 0);
    EXPECT_FALSE(wgl_ttx_cdb_hp_check_suppressed(&cdb));
    wgl_ttx_cdb_hp_set_visibility(&cdb, 0);
    EXPECT_TRUE(wgl_ttx_cdb_hp_check_suppressed(&cdb));
}

TEST_F(TtxCdb, ZoomedLayoutDoublesMainRows) {
    disp.ui4_row_layout_mode = 1;
    // z refers to the layout inside disp, which shares its bytes with the normal layout. It is
    // cleared first so that no normal-layout values remain in fields not set below, and it is
    // filled before make() passes disp on.
    WGL_TTX_ROW_LAYOUT_Z_T &z = disp.u_layout.t_zoom;
    z = WGL_TTX_ROW_LAYOUT_Z_T{};
    z.ui4_flags = WGL_TTX_ZOOM_HDR_DOUBLE_H | WGL_TTX_ZOOM_SLOTS_SHOWN | WGL_TTX_ZOOM_SLOTS_DOUBLE_H;
    z.ui1_vgrid_rows = 30;
    z.ui1_hdr_row = 0;
    z.ui1_first_main_row = 2;
    z.ui1_last_mp_row = 25;
    z.ui1_first_ttx_row = 1;
    z.ui1_last_ttx_row = 12;
    z.ui1_slot_base_row = 26;
    z.ui1_min_slots = 0;
    z.ui1_max_slots = 2;
    z.aui4_slots[2][0] = 2;  // only row 24: one slot
    ASSERT_EQ(make(0), 0);
    TtxPage p;
    p.add_row(24);
    store(1, p.done());
    EXPECT_TRUE(wgl_ttx_cdb_mp_extr_check_double_h(&cdb));
    EXPECT_TRUE(wgl_ttx_cdb_mp_tr_check_double_h(&cdb));
    // One slot in use at double height takes two grid rows. The page lacks
    // WGL_TTX_PAGE_FLAG_ROW24_SHOWN, yet row 24 still gets its slot: the flag governs what a slot
    // shows, not whether it is reserved.
    EXPECT_EQ(cdb.ui1_slot_rows, 2);
    EXPECT_EQ(wgl_ttx_cdb_mp_tr_get_vgrid_top(&cdb), 26);
    EXPECT_EQ(wgl_ttx_cdb_get_vgrid_mp_end(&cdb), 27);  // 2 slot rows from row 26
    int32_t c0, c1, top, bottom;
    // Teletext row r starts at 2 + (r - 1) * 2, so row 12 covers grid rows 24 and 25, right above
    // the slots at 26. It is the last teletext row of this layout, hence the -1 for row 13.
    ASSERT_EQ(wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect(&cdb, 12, &c0, &c1, &top, &bottom), 0);
    EXPECT_EQ(top, 2 + 11 * 2);
    EXPECT_EQ(bottom, top + 1);
    EXPECT_EQ(wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect(&cdb, 13, &c0, &c1, &top, &bottom), -1);
    ASSERT_EQ(wgl_ttx_cdb_mp_tr_get_ttx_row_grid_rect(&cdb, 24, &c0, &c1, &top, &bottom), 0);
    EXPECT_EQ(top, 26);
    EXPECT_EQ(bottom, 27);
    wgl_ttx_cdb_hp_get_grid_rect(&cdb, &c0, &c1, &top, &bottom);
    EXPECT_EQ(bottom, 1);
    int32_t w, h, hw, hh;
    wgl_ttx_cdb_get_physical_grid_size(&cdb, &w, &h);
    wgl_ttx_cdb_hp_get_physical_cell_size(&cdb, &hw, &hh);
    EXPECT_EQ(hw, w);
    EXPECT_EQ(hh, 2 * h);
    // The header suppressed by the layout; slots hidden without bit 2.
    z.ui4_flags = WGL_TTX_ZOOM_HDR_SUPPRESSED;
    // The assignment above replaces all the flags, so the slots disappear because their shown bit
    // is gone, not because the header is suppressed.
    wgl_ttx_cdb_set_disp_info(&cdb, &disp);
    EXPECT_TRUE(wgl_ttx_cdb_hp_check_suppressed(&cdb));
    EXPECT_FALSE(wgl_ttx_cdb_mp_tr_check_visible(&cdb));
}

// A first main row byte of 240 puts the slots at row 263: beyond the grid,
// not (in 8 bits) at row 7.
TEST_F(TtxCdb, FirstMainRowNearTheByteLimit) {
    // The slots follow the 23 main rows, so they start at 240 + 23 = 263. Kept in a byte this
    // would be 263 - 256 = 7, a valid but wrong grid row.
    disp.u_layout.t_normal.ui1_first_main_row = 240;
    ASSERT_EQ(make(0), 0);
    TtxPage p;
    p.add_row(24);
    store(1, p.done());
    EXPECT_EQ(wgl_ttx_cdb_mp_tr_get_vgrid_top(&cdb), 263);
    int32_t c0, c1, top = -1, bottom = -1;
    EXPECT_EQ(wgl_ttx_cdb_mp_tr_get_ttx_row_grid_rect(&cdb, 24, &c0, &c1, &top, &bottom), -13);
    // Row 1 is a proper main row, so the result is not -1 but -13: the row exists and its place,
    // grid row 240, lies outside the 26-row grid.
    EXPECT_EQ(wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect(&cdb, 1, &c0, &c1, &top, &bottom), -13);
    EXPECT_EQ(wgl_ttx_cdb_get_vgrid_mp_end(&cdb), 25);  // capped at the last grid row
}

TEST_F(TtxCdb, FontSetByCellArea) {
    // The area compared is page width / columns times page height / rows, not the cell size stored
    // in the set. That is why the last entry counts as 120 although its cell is 13 x 13. The
    // largest area not above the target is chosen.
    static const WGL_TTX_FONT_SET_T sets[] = {
        {400, 200, 40, 25, {10, 8, 0, nullptr, 0, nullptr}},   // 10 x 8 = 80
        {480, 250, 40, 25, {12, 10, 0, nullptr, 0, nullptr}},  // 12 x 10 = 120
        {640, 500, 40, 25, {16, 20, 0, nullptr, 0, nullptr}},  // 320
        {480, 250, 0, 25, {99, 99, 0, nullptr, 0, nullptr}},   // host zero: never chosen
        {480, 250, 40, 0, {98, 98, 0, nullptr, 0, nullptr}},
        {480, 250, 40, 25, {13, 13, 0, nullptr, 0, nullptr}},  // 120 again: the first one wins
    };
    // The count must match the table above, because the bare pointer carries no length.
    init.ui2_font_set_count = 6;
    init.pt_font_sets = sets;
    ASSERT_EQ(make(0), 0);
    uint32_t w = 0, h = 0;
    wgl_ttx_cdb_get_logical_cell_size(&cdb, &w, &h);
    EXPECT_EQ(w, 12u);  // target (480 / 40) x (250 / 25) = 120
    EXPECT_EQ(h, 10u);
    // Zeros from the host in the block: the first entry.
    for (int k = 0; k < 4; ++k) {
        // The conditional picks one of the four fields as an assignable object, so each round
        // zeroes a single value in a fresh copy. Two of them are divisors; the other two make the
        // target area 0, which no set fits under.
        WGL_TTX_DISP_INFO_T d = tvmw::test::ttx_normal_disp();
        (k == 0 ? d.ui4_cols_40 : k == 1 ? d.ui4_rows_40 : k == 2 ? d.ui4_page_w_40 : d.ui4_page_h_40) = 0;
        wgl_ttx_cdb_set_disp_info(&cdb, &d);
        wgl_ttx_cdb_get_logical_cell_size(&cdb, &w, &h);
        EXPECT_EQ(w, 10u) << k;
    }
    // Nothing small enough: the first entry.
    WGL_TTX_DISP_INFO_T d = tvmw::test::ttx_normal_disp();
    // The target shrinks to (40 / 40) x (250 / 25) = 10, below the smallest area of 80.
    d.ui4_page_w_40 = 40;
    wgl_ttx_cdb_set_disp_info(&cdb, &d);
    wgl_ttx_cdb_get_logical_cell_size(&cdb, &w, &h);
    EXPECT_EQ(w, 10u);
}

TEST(TtxWidgetRect, Placements) {
    WGL_TTX_DISP_INFO_T d = tvmw::test::ttx_normal_disp();
    GL_RECT_T r{};
    struct Case {
        uint32_t placement;
        int32_t left, right;
    } cases[] = {{0, 0, 1280}, {1, 0, 640}, {2, 640, 1280}, {3, 100, 900}, {4, 0, 0}};
    // Placement 3 takes its left edge from ui4_hdr_placement and its right edge from
    // ui4_right_edge; the other cases ignore both. An unknown placement such as 4 yields zero
    // width but keeps the height.
    d.ui4_hdr_placement = 100;
    d.ui4_right_edge = 900;
    for (const Case &c : cases) {
        d.ui4_placement = c.placement;
        wgl_ttx_cdb_tool_get_widget_rect(&d, 1280, 720, &r);
        EXPECT_EQ(r.i4_left, c.left) << c.placement;
        EXPECT_EQ(r.i4_right, c.right) << c.placement;
        EXPECT_EQ(r.i4_bottom, 720);
    }
    d.ui4_placement = 1;
    d.ui2_margin_left = 11;
    d.ui2_margin_right = 20;
    wgl_ttx_cdb_tool_get_widget_rect(&d, 1280, 720, &r);
    // The left half ends midway between the margins, not at half the screen: the right limit is
    // 1280 - 20 = 1260, and (11 + 1260) / 2 truncates to 635.
    EXPECT_EQ(r.i4_right, (11 + 1260) / 2);
    d.ui4_row_layout_mode = 4;
    // Row layout mode 4 gives the widget no height.
    wgl_ttx_cdb_tool_get_widget_rect(&d, 1280, 720, &r);
    EXPECT_EQ(r.i4_top, 0);
    EXPECT_EQ(r.i4_bottom, 0);
    d.ui2_margin_left = 1270;  // no width left
    // The left margin of 1270 lies beyond the right limit of 1260, so the right edge becomes 0
    // instead of leaving a rectangle with its sides swapped.
    wgl_ttx_cdb_tool_get_widget_rect(&d, 1280, 720, &r);
    EXPECT_EQ(r.i4_right, 0);
}

// Random layouts: every grid rectangle the database hands out lies in the grid.
TEST_F(TtxCdb, EveryRectangleInsideTheGrid) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(132);
    auto byte = [&rng] { return uint8_t(rng() % 64); };
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_ROW24_SHOWN;
    p.add_row(24);
    p.add_row(25);
    store(1, p.done());
    for (int round = 0; round < 2000; ++round) {
        WGL_TTX_DISP_INFO_T d = tvmw::test::ttx_normal_disp();
        d.ui4_row_layout_mode = rng() % 5;
        // The random bytes go in first, over the whole layout. Slot values and zoom flags are
        // written after them; left as random bytes, the 32-bit slot values would hardly ever name
        // a row. Drawing from 0 to 4 also includes one value past the four used in the slot table
        // test.
        for (uint8_t &b : d.u_layout.aui1_bytes) b = byte();
        for (auto &pair : (d.ui4_row_layout_mode == 0 ? d.u_layout.t_normal.aui4_slots : d.u_layout.t_zoom.aui4_slots))
            for (uint32_t &v : pair) v = rng() % 5;
        if (d.ui4_row_layout_mode != 0) d.u_layout.t_zoom.ui4_flags = rng() % 16;
        wgl_ttx_cdb_set_disp_info(&cdb, &d);
        // The grid size depends on the layout, so it is read again in each round after the layout
        // is set.
        const int32_t cols = cdb.ui1_grid_cols, rows = cdb.ui1_grid_rows;
        auto inside = [&](int32_t c0, int32_t c1, int32_t t, int32_t b) {
            return 0 <= c0 && c0 <= c1 && c1 < cols && 0 <= t && t <= b && b < rows;
        };
        int32_t c0, c1, t, b;
        for (uint8_t r = 0; r < 26; ++r) {
            // Refusing a row is a valid answer for a random layout, so only rectangles returned
            // with 0 are checked.
            if (wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect(&cdb, r, &c0, &c1, &t, &b) == 0) {
                EXPECT_TRUE(inside(c0, c1, t, b)) << "round " << round << " row " << int(r);
            }
        }
        for (uint8_t r : {24, 25}) {
            if (wgl_ttx_cdb_mp_tr_get_ttx_row_grid_rect(&cdb, r, &c0, &c1, &t, &b) == 0) {
                EXPECT_TRUE(inside(c0, c1, t, b)) << "round " << round << " slot row " << int(r);
            }
        }
    }
}

}  // namespace
