// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// The teletext header add-on, app panels and app masks.
#include <gtest/gtest.h>

#include <memory>

#include "wgl/widgets/ttx_cdb_fixture.h"

namespace {

using tvmw::test::same_color;
using tvmw::test::TtxCdb;
using tvmw::test::TtxPage;

// An add-on record together with the header row and CLUT it points to. info holds addresses of
// this object's own members, so a copied Addon would still point into its source. Each cell's
// character is 0x00300002 with the column OR-ed in at bit 16, so column 5 gives 0x00350002. Since
// 0x30 overlaps those bits, codes repeat (column 35 gives 0x00330002), but none equals the blank
// 0x00200000.
struct Addon {
    WGL_TTX_ADDON_INFO_T info{};
    WGL_TTX_ROW_T row{};
    const WGL_TTX_ROW_T *row_ptr = &row;
    uint16_t clut[32]{};
    Addon(uint8_t first, uint8_t last) {
        info.ui4_flags = WGL_TTX_ADDON_FLAG_HDR_ROW;
        info.ui2_page = 0x100;
        info.ui1_first_col = first;
        info.ui1_last_col = last;
        info.ppt_hdr_row = &row_ptr;
        info.pui2_clut = clut;
        for (uint8_t i = 0; i < 40; ++i)
            row.at_cells[i] = WGL_TTX_CELL_T{0x00300000u | (uint32_t(i) << 16) | 2u, 0x1F00u, 0};
    }
};

TEST_F(TtxCdb, ClockFieldChangesCharactersOnly) {
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_HDR_ROW;
    // The low bits 0x10 differ from the add-on's 2, and attribute 0x0700 from its 0x1F00, so the
    // checks below can tell which cell each part came from.
    for (WGL_TTX_CELL_T &c : p.hdr.at_cells) c = WGL_TTX_CELL_T{0x00200010u, 0x0700u, 0x10u};
    p.hdr.at_cells[35].ui4_attr |= 4;  // double height: its lower half is row 1's cell
    // This reference points into the page's vector, so it stays valid only because no further row
    // is added to p.
    WGL_TTX_ROW_T &row1 = p.add_row(1);
    for (WGL_TTX_CELL_T &c : row1.at_cells) c = WGL_TTX_CELL_T{0x00410004u, 0x0300u, 0};
    const WGL_TTX_ROW_T host_row1 = row1;
    store(1, p.done());
    Addon a(32, 39);
    ASSERT_EQ(wgl_ttx_check_addon_info(&a.info), 0);
    ASSERT_EQ(wgl_ttx_cdb_hp_set_addon_info(&cdb, 7, &a.info), 0);
    for (uint8_t col = 0; col < 40; ++col) {
        const WGL_TTX_CELL_T &h = cdb.at_hdr_cells[col];
        if (col < 32) {
            EXPECT_EQ(h.ui4_char, 0x00200010u) << int(col);
        } else {
            // Code and set kind from the add-on, designation and the rest kept.
            EXPECT_EQ(h.ui4_char, (0x00300000u | (uint32_t(col) << 16) | 2u) | 0x10u) << int(col);
        }
        // Bit 2 is masked out because column 35 carries the page's double-height attribute; every
        // other attribute bit must still be the page's.
        EXPECT_EQ(h.ui4_attr & ~4u, 0x0700u) << int(col);
        EXPECT_EQ(h.ui4_ext, 0x10u);
    }
    // The host's row 1 is untouched; the database shows the clock in column 35.
    EXPECT_EQ(std::memcmp(&row1, &host_row1, sizeof row1), 0);
    const WGL_TTX_CELL_T *lower = wgl_ttx_cdb_mp_row1_cell(&cdb, 35);
    ASSERT_NE(lower, nullptr);
    // The lower half takes code and set kind from the add-on, 0x00330002, and keeps the low bits
    // 0x4 of row 1's own cell, giving 0x00330006. The attribute is also row 1's.
    EXPECT_EQ(lower->ui4_char, (0x00300000u | (35u << 16) | 2u) | 0x4u);
    EXPECT_EQ(lower->ui4_attr, 0x0300u);
    // Comparing addresses shows that a column without an overlay yields the host's own cell, not a
    // copy. The page's rows must therefore outlive their use by the database.
    EXPECT_EQ(wgl_ttx_cdb_mp_row1_cell(&cdb, 36), &row1.at_cells[36]);
    // A new page drops the overlay.
    TtxPage q(0x101);
    q.add_row(1);
    store(2, q.done());
    EXPECT_EQ(wgl_ttx_cdb_mp_row1_cell(&cdb, 35), &q.rows[0].at_cells[35]);
    uint32_t ref = 0;
    wgl_ttx_cdb_hp_get_addon_handle(&cdb, &ref);
    // Storing page 2 replaces the content but leaves the add-on's handle in place.
    EXPECT_EQ(ref, 7u);
}

TEST_F(TtxCdb, AddonColumnRanges) {
    struct Case {
        uint8_t first, last;
        // Both ends are inclusive. With -1 and -1 no column from 0 up satisfies the test below. A
        // range is copied whole or not at all: 30..40 is not cut down to 30..39, and the reversed
        // 10..9 copies nothing.
        int copied_from, copied_to;  // -1: nothing
    } cases[] = {{0, 39, 0, 39}, {5, 9, 5, 9}, {40, 45, -1, -1}, {10, 9, -1, -1}, {30, 40, -1, -1}, {39, 39, 39, 39}};
    for (const Case &c : cases) {
        // Clearing first gives each case a blank header, so cells from the previous range cannot
        // pass for copied ones.
        wgl_ttx_cdb_hp_clear(&cdb);
        Addon a(c.first, c.last);
        ASSERT_EQ(wgl_ttx_cdb_hp_set_addon_info(&cdb, 1, &a.info), 0);
        for (int col = 0; col < 40; ++col) {
            const bool copied = col >= c.copied_from && col <= c.copied_to;
            EXPECT_EQ(cdb.at_hdr_cells[col].ui4_char, copied ? a.row.at_cells[col].ui4_char : 0x00200000u)
                << int(c.first) << ".." << int(c.last) << " column " << col;
        }
        // This holds for the refused ranges too: setting the add-on counts as header content even
        // when no cell was copied.
        EXPECT_FALSE(cdb.ui4_hdr_flags & WGL_TTX_HDR_NO_CONTENT);
    }
}

TEST_F(TtxCdb, AddonWithoutAPageSetsPresentationAndClut) {
    Addon a(0, 39);
    a.info.ui4_flags |= WGL_TTX_ADDON_FLAG_CLUT;
    a.info.ui4_presentation = 1;
    for (uint16_t &v : a.clut) v = 0x0123;
    a.row.ui1_flags = WGL_TTX_ROW_FLAG_ROW_COLOR;
    a.row.ui1_row_color = 9;
    ASSERT_EQ(wgl_ttx_cdb_hp_set_addon_info(&cdb, 1, &a.info), 0);
    // With no page stored, the add-on's presentation 1 appears in the box bits of the state as
    // 0x40.
    EXPECT_EQ(cdb.ui4_state & WGL_TTX_CDB_ST_BOX_MASK, 0x40u);
    EXPECT_TRUE(cdb.ui4_hdr_flags & WGL_TTX_HDR_ROW_COLOR);
    EXPECT_EQ(cdb.ui1_hdr_row_color, 9);
    GL_COLOR_T c{};
    wgl_ttx_cdb_index_color(&cdb, 1, 1, &c);  // the add-on's CLUT applies whole
    // Each 4-bit part of 0x0123 becomes the high half of a colour byte: 1, 2, 3 give 0x10, 0x20,
    // 0x30.
    EXPECT_TRUE(same_color(c, GL_COLOR_T{255, {0x10}, {0x20}, {0x30}}));
    // With a page the add-on changes neither colours nor presentation.
    TtxPage p;
    store(2, p.done());
    a.row.ui1_row_color = 3;
    ASSERT_EQ(wgl_ttx_cdb_hp_set_addon_info(&cdb, 3, &a.info), 0);
    wgl_ttx_cdb_index_color(&cdb, 1, 1, &c);
    // The page sets no CLUT flag, so entry 1,1 is back to 0xF0, 0, 0 even though the add-on passed
    // again still carries its CLUT and presentation 1.
    EXPECT_TRUE(same_color(c, GL_COLOR_T{255, {0xF0}, {0}, {0}}));
    EXPECT_EQ(cdb.ui4_state & WGL_TTX_CDB_ST_BOX_MASK, 0u);
}

TEST_F(TtxCdb, HeaderBoxTest) {
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_HDR_ROW;
    p.info.ui4_presentation = 2;
    store(1, p.done());
    EXPECT_FALSE(wgl_ttx_cdb_hp_check_boxed(&cdb));
    TtxPage q(0x101);
    q.info.ui4_flags = WGL_TTX_PAGE_FLAG_HDR_ROW;
    q.info.ui4_presentation = 2;
    // One cell with attribute bit 0 set is enough for the whole header to count as boxed; the
    // first page, with the same presentation, has none.
    q.hdr.at_cells[20].ui4_attr = 1;
    store(2, q.done());
    EXPECT_TRUE(wgl_ttx_cdb_hp_check_boxed(&cdb));
}

// Builds a white panel record. All cells are filled, also those past count, so a test can see
// whether the database touches cells outside the counted ones.
std::unique_ptr<WGL_TTX_APP_PNL_T> panel(uint32_t count, uint32_t placement = 0) {
    auto p = std::make_unique<WGL_TTX_APP_PNL_T>();
    std::memset(p.get(), 0, sizeof *p);
    p->ui4_cell_count = count;
    p->ui4_placement = placement;
    p->t_bg = GL_COLOR_T{255, {255}, {255}, {255}};
    for (WGL_TTX_APP_CELL_T &c : p->at_cells) {
        c.ui4_type = WGL_TTX_APP_CELL_TEXT;
        c.u.t_text.t_fg = c.u.t_text.t_bg = GL_COLOR_T{255, {255}, {255}, {255}};
    }
    return p;
}

TEST_F(TtxCdb, AppPanelRecordsAreCheckedAndAdjustedOnce) {
    init.ui4_flags = WGL_TTX_INIT_FLAG_BRIGHTNESS;
    init.ui1_brightness = 50;
    // SetUp has already built a database without brightness, so it must be rebuilt for the changed
    // init to take effect.
    ASSERT_EQ(make(0), 0);
    // A count other than 40 or 56 would adjust cells past the record.
    for (uint32_t n : {0u, 39u, 41u, 57u, 0xFFFFFFFFu})
        EXPECT_EQ(wgl_ttx_cdb_app_pnl_set(&cdb, 3, panel(n).get()), -1) << n;
    EXPECT_EQ(wgl_ttx_cdb_app_pnl_set(&cdb, 3, panel(40, 4).get()), -1);
    EXPECT_EQ(wgl_ttx_cdb_app_pnl_get_num(&cdb), 0);
    auto p = panel(40);
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_set(&cdb, 3, p.get()), 0);
    EXPECT_EQ(p->t_bg.u1.r, 255);  // the caller's record is not changed
    WGL_TTX_APL_NODE_T *node = nullptr;
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_get_by_vgrid(&cdb, 3, &node), 0);
    const GL_COLOR_T dark{255, {117}, {117}, {117}};
    EXPECT_TRUE(same_color(node->t_info.t_bg, dark));
    EXPECT_TRUE(same_color(node->t_info.at_cells[39].u.t_text.t_fg, dark));
    // Cell 40 is the first one past the count of 40 and keeps its 255, while cell 39 was adjusted
    // to 117.
    EXPECT_TRUE(same_color(node->t_info.at_cells[40].u.t_text.t_fg, GL_COLOR_T{255, {255}, {255}, {255}}));
    // A later brightness leaves the stored colours.
    cdb.ui1_brightness = 90;
    // Colours are adjusted when the record is set. Recomputing the CLUTs at brightness 90 must not
    // adjust them a second time.
    ASSERT_EQ(wgl_ttx_cdb_cache_update_cluts(&cdb), 0);
    EXPECT_TRUE(same_color(node->t_info.t_bg, dark));
    uint32_t n = 0;
    EXPECT_EQ(wgl_ttx_cdb_app_pnl_get_num_cell(node, &n), 0);
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(wgl_ttx_cdb_app_pnl_set_visb(&cdb, 3, 1), 1);
    // Repeating the same visibility returns 0, where the call that changed it returned 1.
    EXPECT_EQ(wgl_ttx_cdb_app_pnl_set_visb(&cdb, 3, 1), 0);
    EXPECT_EQ(wgl_ttx_cdb_app_pnl_set_visb(&cdb, 9, 0), 1);  // created hidden
    EXPECT_EQ(wgl_ttx_cdb_app_pnl_get_num(&cdb), 2);
}

TEST_F(TtxCdb, AppPanelGeometry) {
    TtxPage p;
    p.info.ui4_flags = WGL_TTX_PAGE_FLAG_SIDE_PANELS;
    p.side.ui1_left_on = 1;  // alone with count 0: 16 columns on the left
    store(1, p.done());
    ASSERT_TRUE(wgl_ttx_cdb_sp_check_visible(&cdb));
    struct Case {
        uint32_t count, placement;
        // First and last grid column, both inclusive: 16..55 is 40 columns. Placement 0 starts
        // after the 16-column left panel, so 56 cells reach column 71, while placement 3 starts at
        // 0.
        int32_t c0, c1;
        bool stretched;
    } cases[] = {{40, 0, 16, 55, false},
                 {40, 1, 0, 39, false},
                 {40, 2, 16, 55, false},
                 {56, 3, 0, 55, true},
                 {56, 0, 16, 71, false}};
    int32_t cw = 0, ch = 0;
    wgl_ttx_cdb_get_physical_grid_size(&cdb, &cw, &ch);
    uint8_t vrow = 2;
    for (const Case &c : cases) {
        auto pnl = panel(c.count, c.placement);
        // Height 1 makes the panel cover two rows, hence bottom is vrow + 1 and the cell height 2
        // * ch.
        pnl->ui4_height = 1;
        ASSERT_EQ(wgl_ttx_cdb_app_pnl_set(&cdb, vrow, pnl.get()), 0);
        WGL_TTX_APL_NODE_T *node = nullptr;
        ASSERT_EQ(wgl_ttx_cdb_app_pnl_get_by_vgrid(&cdb, vrow, &node), 0);
        int32_t c0, c1, top, bottom, w, h;
        ASSERT_EQ(wgl_ttx_cdb_app_pnl_get_grid_rect(&cdb, node, &c0, &c1, &top, &bottom), 0);
        EXPECT_EQ(c0, c.c0) << c.count << "/" << c.placement;
        EXPECT_EQ(c1, c.c1) << c.count << "/" << c.placement;
        EXPECT_EQ(top, vrow);
        EXPECT_EQ(bottom, vrow + 1);
        ASSERT_EQ(wgl_ttx_cdb_app_pnl_get_physical_cell_size(&cdb, node, &w, &h), 0);
        // The stretched panel divides the full area width by its 56 cells; the others keep the
        // page grid's cell width.
        EXPECT_EQ(w, c.stretched ? cdb.i4_area_w / 56 : cw);
        EXPECT_EQ(h, 2 * ch);
        // Each case gets its own row, so the panel in row 2 is still stored for the damage check
        // after the loop.
        ++vrow;
    }
    // A record whose count was damaged afterwards: -1, no division.
    WGL_TTX_APL_NODE_T *node = nullptr;
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_get_by_vgrid(&cdb, 2, &node), 0);
    node->t_info.ui4_cell_count = 0;
    int32_t a, b, c2, d;
    EXPECT_EQ(wgl_ttx_cdb_app_pnl_get_grid_rect(&cdb, node, &a, &b, &c2, &d), -1);
    EXPECT_EQ(wgl_ttx_cdb_app_pnl_get_physical_cell_size(&cdb, node, &a, &b), -1);
}

TEST_F(TtxCdb, AppMasks) {
    init.ui4_flags = WGL_TTX_INIT_FLAG_BRIGHTNESS;
    init.ui1_brightness = 50;
    ASSERT_EQ(make(0), 0);
    auto m = std::make_unique<WGL_TTX_APP_MASK_T>();
    std::memset(m.get(), 0, sizeof *m);
    // Cell 55 is the last one, and an image cell keeps its background in another union member than
    // a text cell. A mask has no count set here, yet this cell must be adjusted.
    m->at_cells[55].ui4_type = WGL_TTX_APP_CELL_IMG;
    m->at_cells[55].u.t_img.t_bg = GL_COLOR_T{255, {255}, {255}, {255}};
    // The fixture's layout has 26 virtual rows, 0 to 25: row 26 is refused and row 25 accepted.
    EXPECT_EQ(wgl_ttx_cdb_app_mask_set(&cdb, 26, m.get()), -1);
    ASSERT_EQ(wgl_ttx_cdb_app_mask_set(&cdb, 25, m.get()), 0);
    const WGL_TTX_APP_MASK_T *got = wgl_ttx_amm_get(&cdb.t_amm, 25);
    ASSERT_NE(got, nullptr);
    // The same step as for panels: 255 becomes 117 at brightness 50.
    EXPECT_EQ(got->at_cells[55].u.t_img.t_bg.u1.r, 117);
    wgl_ttx_cdb_app_mask_clear(&cdb, 25);
    EXPECT_EQ(wgl_ttx_amm_get(&cdb.t_amm, 25), nullptr);
}

}  // namespace
