// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// The teletext rendering engine: its set-up, the update-rectangle finders
// and the rectangle of a range of rows, on the normal page layout of
// 40 x 26 cells of 12 x 20 pixels, and every finder's rectangle inside the
// widget on random pages and layouts.
#include <gtest/gtest.h>

#include <random>

#include "support/loop_count.h"
#include "wgl/widgets/ttx_re_fixture.h"

namespace {

using tvmw::test::ttx_at;
using tvmw::test::ttx_ch;
using tvmw::test::TtxPage;
using tvmw::test::TtxRe;

using Rects = std::vector<GL_RECT_T>;

TEST_F(TtxRe, InitTakesTheLargestCellOfEachDirection) {
    // 10 x 20 and 12 x 18: work surfaces of 12 x 56 by 20 x 2.
    WGL_TTX_FONT_SET_T two[2] = {set, set};
    two[0].t_cell.ui4_cell_w = 10, two[0].t_cell.ui4_cell_h = 20;
    two[1].t_cell.ui4_cell_w = 12, two[1].t_cell.ui4_cell_h = 18;
    WGL_TTX_RE_T e{};
    ASSERT_EQ(wgl_ttx_re_init(&e, &cdb, &cvsst, 2, two), 0);
    for (HANDLE_T h : {e.h_work_s1, e.h_work_s2}) {
        GL_SURF_INFO_T info{};
        ASSERT_EQ(x_gl_surface_get_info(h, &info), GLR_OK);
        EXPECT_EQ(info.ui4_width, 12u * 56);
        EXPECT_EQ(info.ui4_height, 20u * 2);
        EXPECT_EQ(info.e_clrmode, GL_COLORMODE_ARGB8888);
    }
    EXPECT_NE(e.h_work_g1, NULL_HANDLE);
    EXPECT_NE(e.h_work_g2, NULL_HANDLE);
    EXPECT_EQ(e.ui1_flash_phase, 0);
    EXPECT_EQ(wgl_ttx_re_deinit(&e), 0);
    EXPECT_EQ(e.h_work_s1, NULL_HANDLE);
    EXPECT_EQ(e.pt_cdb, nullptr);
    // Unusable font-set lists.
    EXPECT_EQ(wgl_ttx_re_init(&e, &cdb, &cvsst, 0, two), -1);
    two[0].t_cell.ui4_cell_h = two[1].t_cell.ui4_cell_h = 0;
    EXPECT_EQ(wgl_ttx_re_init(&e, &cdb, &cvsst, 2, two), -1);
    EXPECT_EQ(e.h_work_s1, NULL_HANDLE);
    EXPECT_EQ(wgl_ttx_re_init(nullptr, &cdb, &cvsst, 2, two), -1);
    EXPECT_EQ(wgl_ttx_re_init(&e, &cdb, &cvsst, 1, nullptr), -1);
    // A cell too large for any surface: the engine is made without them.
    two[0].t_cell.ui4_cell_w = 0x10000000u, two[0].t_cell.ui4_cell_h = 20;
    ASSERT_EQ(wgl_ttx_re_init(&e, &cdb, &cvsst, 2, two), 0);
    EXPECT_EQ(e.h_work_s1, NULL_HANDLE);
    EXPECT_EQ(e.h_work_g2, NULL_HANDLE);
    EXPECT_EQ(wgl_ttx_re_deinit(&e), 0);
}

TEST_F(TtxRe, SettersAndSize) {
    wgl_ttx_re_update_size(&re, 300, 200);
    int32_t w = 0, h = 0;
    wgl_ttx_re_get_size(&re, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    wgl_ttx_re_update_scrn_coord(&re, 7, 9);
    EXPECT_EQ(re.i4_scrn_x, 7);
    EXPECT_EQ(re.i4_scrn_y, 9);
    re.ui1_flash_phase = 4;
    wgl_ttx_re_reset_flash(&re);
    EXPECT_EQ(re.ui1_flash_phase, 0);
}

TEST_F(TtxRe, BorderStrips) {
    struct {
        WGL_TTX_INSET_T in;
        Rects want;
    } const cases[] = {
        {{0, 0, 0, 0}, {}},
        {{10, 20, 5, 7}, {{0, 0, 10, 520}, {0, 0, 480, 5}, {460, 0, 480, 520}, {0, 513, 480, 520}}},
        {{0, 0, 3, 0}, {{0, 0, 480, 3}}},
        // Strips larger than the widget are cut to it.
        {{600, 0, 0, 0}, {{0, 0, 480, 520}}},
        {{-5, 0, 0, 0}, {}},
    };
    for (const auto &k : cases) {
        insets(k.in);
        EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_bdr_area(&re, &pum), 0);
        EXPECT_EQ(rects(), k.want) << k.in.i4_left << " " << k.in.i4_right << " " << k.in.i4_top;
    }
}

TEST_F(TtxRe, LayersAndCurrentPage) {
    disp.aui2_vp_margin_40[0] = disp.aui2_vp_margin_40[2] = 6;
    disp.aui2_vp_margin_40[1] = disp.aui2_vp_margin_40[3] = 4;
    layout(disp);
    insets({2, 2, 1, 1});
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_app_layer(&re, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{0, 0, 480, 520}}));
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_ttx_layer(&re, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{8, 5, 472, 515}}));
    // Without a page, and with one that is not boxed: the whole widget.
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_cur_page(&re, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{0, 0, 480, 520}}));
    // Insets that leave nothing: no finder adds anything.
    insets({300, 300, 0, 0});
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_app_layer(&re, &pum), 0);
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_ttx_layer(&re, &pum), 0);
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_cur_page(&re, &pum), 0);
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_ttx_row(&re, 5, &pum), 0);
    EXPECT_TRUE(rects().empty());
}

TEST_F(TtxRe, BoxedPageCoversItsBoxedRows) {
    TtxPage p;
    p.info.ui4_presentation = 1;
    for (uint8_t n = 1; n <= 23; ++n) p.add_row(n);
    p.rows[2].at_cells[4].ui4_attr |= 1;  // row 3
    p.rows[6].at_cells[9].ui4_attr |= 1;  // row 7
    store(1, p.done());
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_cur_page(&re, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{0, 60, 480, 160}}));
    // Row 0 of a boxed page whose header is not boxed adds nothing; the
    // header add-on neither, unless box show type 2 is on.
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_ttx_row(&re, 0, &pum), 0);
    WGL_TTX_ADDON_INFO_T a{}, b{};
    a.ui1_first_col = b.ui1_first_col = 32, a.ui1_last_col = b.ui1_last_col = 39;
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, &a, &b, &pum), 0);
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_full_hdr_pnl(&re, &pum), 0);
    EXPECT_TRUE(rects().empty());
    ASSERT_EQ(wgl_ttx_cdb_set_box_show_type(&cdb, 2), 0);
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, &a, &b, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{384, 0, 480, 20}}));
    // No boxed row: nothing.
    for (auto &r : p.rows) r.at_cells[4].ui4_attr &= ~1u, r.at_cells[9].ui4_attr &= ~1u;
    store(1, p.done());
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_cur_page(&re, &pum), 0);
    EXPECT_TRUE(rects().empty());
}

TEST_F(TtxRe, OneRow) {
    TtxPage p;
    for (uint8_t n = 1; n <= 24; ++n) p.add_row(n);
    store(1, p.done());
    struct {
        uint8_t row;
        Rects want;
    } const cases[] = {
        {0, {{0, 0, 480, 20}}},
        {1, {{0, 20, 480, 40}}},
        {5, {{0, 100, 480, 120}}},
        {23, {{0, 460, 480, 480}}},
        {24, {{0, 480, 480, 500}}},
        {26, {}},
        {200, {}},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_ttx_row(&re, k.row, &pum), 0);
        EXPECT_EQ(rects(), k.want) << int(k.row);
        EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_app_mask(&re, k.row, &pum), 0);
        EXPECT_EQ(rects(), k.want) << int(k.row);
    }
}

TEST_F(TtxRe, AppPanel) {
    WGL_TTX_APP_PNL_T pnl{};
    pnl.ui4_cell_count = 40;
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_set(&cdb, 10, &pnl), 0);
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_app_pnl(&re, 10, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{0, 200, 480, 220}}));
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_app_pnl(&re, 11, &pum), 0);
    EXPECT_TRUE(rects().empty());
}

// The page the new-page cases start from: rows 1..24 with text.
void fill_page(TtxPage &p) {
    for (uint8_t n = 1; n <= 24; ++n) {
        WGL_TTX_ROW_T &r = p.add_row(n);
        for (uint8_t i = 0; i < 40; ++i) r.at_cells[i] = {ttx_ch('A' + i % 26), ttx_at(7, 0), 0};
    }
    p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_HDR_ROW;
}

TEST_F(TtxRe, NewPageDifferences) {
    TtxPage shown;
    fill_page(shown);
    store(1, shown.done());
    // The bottom rows' band (row 24 in its slot; two slots at most).
    const GL_RECT_T bottom{0, 480, 480, 520};

    {  // One character of main row 5: that row's band, then the bottom rows.
        TtxPage n;
        fill_page(n);
        n.rows[4].at_cells[7].ui4_char = ttx_ch('z');
        EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum), 0);
        EXPECT_EQ(rects(), (Rects{{0, 100, 480, 120}, bottom}));
    }
    {  // Nothing changed: only the bottom rows.
        TtxPage n;
        fill_page(n);
        EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum), 0);
        EXPECT_EQ(rects(), (Rects{bottom}));
    }
    {  // Rows 3 and 10: one band over rows 3..10; a changed subcode alone
       // is not a new page.
        TtxPage n(0x100, 7);
        fill_page(n);
        n.rows[2].at_cells[0].ui4_attr = ttx_at(1, 0);
        n.rows[9].at_cells[39].ui4_attr = ttx_at(1, 0);
        EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum), 0);
        EXPECT_EQ(rects(), (Rects{{0, 60, 480, 220}, bottom}));
    }
    {  // Header columns 32..34: those cells of the header.
        TtxPage n;
        fill_page(n);
        for (uint8_t i = 32; i <= 34; ++i) n.hdr.at_cells[i].ui4_char = ttx_ch('9');
        EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum), 0);
        EXPECT_EQ(rects(), (Rects{{384, 0, 420, 20}, bottom}));
    }
    {  // A row present in only one page: the whole row.
        TtxPage n;
        fill_page(n);
        n.rows.erase(n.rows.begin() + 11);  // row 12
        EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum), 0);
        EXPECT_EQ(rects(), (Rects{{0, 240, 480, 260}, bottom}));
    }
    // Whole-page changes: the inner rectangle.
    const GL_RECT_T inner{0, 0, 480, 520};
    auto whole = [&](const char *what, auto change) {
        TtxPage n;
        fill_page(n);
        change(n);
        EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum), 0) << what;
        EXPECT_EQ(rects(), (Rects{inner})) << what;
    };
    whole("page number", [](TtxPage &n) { n.info.ui2_page = 0x101; });
    whole("presentation", [](TtxPage &n) { n.info.ui4_presentation = 2; });
    whole("screen colour flag", [](TtxPage &n) { n.info.ui4_flags |= WGL_TTX_PAGE_FLAG_SCREEN_COLOR; });
    whole("main rows suppressed", [](TtxPage &n) { n.info.ui4_flags |= WGL_TTX_PAGE_FLAG_MAIN_SUPPRESSED; });
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, nullptr, &pum), -1);
    // No page shown: the inner rectangle.
    wgl_ttx_cdb_clear_ttx_layer(&cdb);
    TtxPage n;
    fill_page(n);
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum), 0);
    EXPECT_EQ(rects(), (Rects{inner}));
}

TEST_F(TtxRe, NewPageColoursCompared) {
    TtxPage shown;
    fill_page(shown);
    shown.info.ui4_flags |= WGL_TTX_PAGE_FLAG_CLUT | WGL_TTX_PAGE_FLAG_BLACK_SUBST;
    shown.info.ui1_black_subst = 1;
    store(1, shown.done());
    TtxPage n;
    fill_page(n);
    n.info.ui4_flags |= WGL_TTX_PAGE_FLAG_CLUT | WGL_TTX_PAGE_FLAG_BLACK_SUBST;
    n.info.ui1_black_subst = 1;
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum), 0);
    EXPECT_EQ(rects().size(), 1u) << "the bottom rows only";
    n.clut[20] = 0x123;
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum), 0);
    EXPECT_EQ(rects(), (Rects{{0, 0, 480, 520}}));
}

TEST_F(TtxRe, HeaderAddOnColumns) {
    TtxPage p;
    fill_page(p);
    store(1, p.done());
    WGL_TTX_ADDON_INFO_T a{}, b{};
    a.ui1_first_col = 32, a.ui1_last_col = 39;
    b.ui1_first_col = 33, b.ui1_last_col = 37;
    // Columns 32..39 reach the header's right edge: no extra pixel.
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, &a, &b, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{384, 0, 480, 20}}));
    // A narrower range: one pixel more on the right.
    a.ui1_first_col = b.ui1_first_col = 8, a.ui1_last_col = b.ui1_last_col = 15;
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, &a, &b, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{96, 0, 193, 20}}));
    // Nothing for a range past column 39 or an empty one; -1 without both.
    a.ui1_last_col = 40;
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, &a, &b, &pum), 0);
    a.ui1_first_col = b.ui1_first_col = 20, a.ui1_last_col = b.ui1_last_col = 10;
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, &a, &b, &pum), 0);
    EXPECT_TRUE(rects().empty());
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, nullptr, &b, &pum), -1);
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, &a, nullptr, &pum), -1);
    // The whole header, one row lower when its column 32 is double height.
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_full_hdr_pnl(&re, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{0, 0, 480, 20}}));
    p.hdr.at_cells[32].ui4_attr |= 4;
    store(1, p.done());
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_full_hdr_pnl(&re, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{0, 0, 480, 40}}));
}

TEST_F(TtxRe, HeaderAcrossSidePanelsGetsThePixel) {
    // Side panels shown and the header over all 56 columns: the clock's
    // eight cells and one pixel more, inside the wider header.
    disp.ui4_placement_flags = 1;
    disp.ui4_hdr_placement = 3;
    layout(disp);
    TtxPage p;
    fill_page(p);
    tvmw::test::ttx_side_panels(p, 8);
    store(1, p.done());
    ASSERT_EQ(cw(), 480 / 56);
    WGL_TTX_ADDON_INFO_T a{};
    a.ui1_first_col = 32, a.ui1_last_col = 39;
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, &a, &a, &pum), 0);
    EXPECT_EQ(rects(), (Rects{{32 * 8, 0, 40 * 8 + 1, 20}}));
    // A new page giving side panels adds the page area after the rows.
    TtxPage n;
    fill_page(n);
    n.info.ui4_flags |= WGL_TTX_PAGE_FLAG_SIDE_PANELS;
    n.side = p.side;
    EXPECT_EQ(wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum), 0);
    const Rects got = rects();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (GL_RECT_T{0, 0, 480, 520}));
}

TEST_F(TtxRe, RowsToRectangle) {
    TtxPage p;
    fill_page(p);
    store(1, p.done());
    struct {
        uint8_t a, b;
        int32_t r;
        GL_RECT_T want;
    } const cases[] = {
        {1, 23, 0, {0, 20, 480, 480}}, {0, 5, 0, {0, 0, 480, 120}},  {3, 3, 0, {0, 60, 480, 80}},
        {3, 24, 0, {0, 60, 480, 500}}, {0, 24, 0, {0, 0, 480, 500}}, {1, 25, -1, {0, 0, 0, 0}},
        {24, 24, -1, {0, 0, 0, 0}},    {0, 0, -1, {0, 0, 0, 0}},
    };
    for (const auto &k : cases) {
        GL_RECT_T r{1, 2, 3, 4};
        EXPECT_EQ(wgl_ttx_re_get_rect_by_row_inf(&re, k.a, k.b, &r), k.r) << int(k.a) << ".." << int(k.b);
        EXPECT_EQ(r, k.want) << int(k.a) << ".." << int(k.b);
    }
    // The viewport margins: the page's width with a colour method, the
    // inner area's without.
    disp.aui2_vp_margin_40[0] = 12;
    layout(disp);
    GL_RECT_T r{};
    ASSERT_EQ(wgl_ttx_re_get_rect_by_row_inf(&re, 2, 2, &r), 0);
    EXPECT_EQ(r.i4_left, 0);
    wgl_ttx_cdb_set_vp_margin_color_method(&cdb, 1);
    ASSERT_EQ(wgl_ttx_re_get_rect_by_row_inf(&re, 2, 2, &r), 0);
    EXPECT_EQ(r.i4_left, 12);
}

TEST_F(TtxRe, ZoomedRowsToRectangleFromTheirFirstRow) {
    // The lower half zoomed: rows 12..23 double height from virtual row 1.
    WGL_TTX_DISP_INFO_T z = disp;
    z.ui4_row_layout_mode = 2;
    WGL_TTX_ROW_LAYOUT_Z_T &l = z.u_layout.t_zoom;
    l = WGL_TTX_ROW_LAYOUT_Z_T{};
    l.ui1_vgrid_rows = 26;
    l.ui1_hdr_row = 0;
    l.ui1_first_main_row = 1;
    l.ui1_last_mp_row = 24;
    l.ui1_first_ttx_row = 12;
    l.ui1_last_ttx_row = 23;
    l.ui1_slot_base_row = 25;
    layout(z);
    TtxPage p;
    fill_page(p);
    store(1, p.done());
    ASSERT_EQ(wgl_ttx_cdb_mp_extr_get_ttx_row_start(&cdb), 12);
    GL_RECT_T r{};
    // Row 12 is the first shown: at the main rows' top, two cell rows high.
    ASSERT_EQ(wgl_ttx_re_get_rect_by_row_inf(&re, 12, 12, &r), 0);
    EXPECT_EQ(r, (GL_RECT_T{0, 20, 480, 60}));
    ASSERT_EQ(wgl_ttx_re_get_rect_by_row_inf(&re, 13, 14, &r), 0);
    EXPECT_EQ(r, (GL_RECT_T{0, 60, 480, 140}));
    EXPECT_EQ(wgl_ttx_re_get_rect_by_row_inf(&re, 2, 5, &r), -1) << "rows above the zoomed ones";
}

// Random pages, layouts, sizes, insets and margins: every rectangle any
// finder adds lies inside the widget and is not empty.
TEST_F(TtxRe, FuzzedFindersStayInsideTheWidget) {
    std::mt19937 rng(55);
    auto byte = [&] { return static_cast<uint8_t>(rng()); };
    const int rounds = tvmw::test::loop_count(300);
    for (int round = 0; round < rounds; ++round) {
        WGL_TTX_DISP_INFO_T d = tvmw::test::ttx_normal_disp();
        if (byte() & 1) {
            d.ui4_row_layout_mode = byte() % 5;
            for (uint8_t &b : d.u_layout.aui1_bytes) b = byte() % 30;
        }
        d.ui4_placement = byte() % 4;
        d.ui4_placement_flags = byte() & 3;
        d.ui4_hdr_placement = byte() % 4;
        for (uint16_t &m : d.aui2_vp_margin_40) m = byte() % 64;
        for (uint16_t &m : d.aui2_vp_margin_56) m = byte() % 64;
        layout(d);
        resize(1 + rng() % 900, 1 + rng() % 700);
        insets({int32_t(byte() % 80) - 10, int32_t(byte() % 80) - 10, int32_t(byte() % 80) - 10,
                int32_t(byte() % 80) - 10});
        TtxPage p(static_cast<uint16_t>(0x100 + byte() % 3));
        p.info.ui4_presentation = byte() % 4;
        p.info.ui4_flags =
            (uint32_t(byte()) << 8 | byte()) & 0x1FFE & ~WGL_TTX_PAGE_FLAG_CLUT & ~WGL_TTX_PAGE_FLAG_DRCS;
        const int nrows = byte() % 26;
        for (int i = 0; i < nrows; ++i) {
            WGL_TTX_ROW_T &r = p.add_row(static_cast<uint8_t>(byte() % 26));
            r.ui1_flags = byte() & 0x0C;
            r.ui1_row_color = byte() % 32;
            for (WGL_TTX_CELL_T &c : r.at_cells) c = {uint32_t(rng()), uint32_t(rng()) & 0x7FFFF, uint32_t(rng())};
        }
        for (WGL_TTX_CELL_T &c : p.hdr.at_cells) c = {uint32_t(rng()), uint32_t(rng()) & 0x7FFFF, uint32_t(rng())};
        p.side.ui1_left_on = byte() & 1, p.side.ui1_right_on = byte() & 1, p.side.ui1_left_cols = byte() % 17;
        const WGL_TTX_PAGE_INFO_T *info = p.done();
        if (byte() & 1) p.info.ui4_flags &= ~WGL_TTX_PAGE_FLAG_MAIN_ROWS;
        if (wgl_ttx_check_page_info(info) == 0) store(1, info);
        WGL_TTX_APP_PNL_T pnl{};
        pnl.ui4_cell_count = (byte() & 1) ? 40 : 56;
        pnl.ui4_placement = byte() % 4;
        pnl.ui4_height = byte() & 1;
        const uint8_t prow = byte() % 30;
        (void)wgl_ttx_cdb_app_pnl_set(&cdb, prow, &pnl);
        TtxPage n(static_cast<uint16_t>(0x100 + byte() % 2));
        for (int i = 0; i < nrows; ++i) {
            n.add_row(static_cast<uint8_t>(byte() % 26)).at_cells[byte() % 40].ui4_char = rng();
        }
        n.info.ui4_flags = p.info.ui4_flags;
        n.side = p.side;
        WGL_TTX_ADDON_INFO_T a{}, b{};
        a.ui1_first_col = byte() % 45, a.ui1_last_col = byte() % 45;
        b.ui1_first_col = byte() % 45, b.ui1_last_col = byte() % 45;

        (void)wgl_ttx_re_tool_find_pur_by_bdr_area(&re, &pum);
        (void)wgl_ttx_re_tool_find_pur_by_app_layer(&re, &pum);
        (void)wgl_ttx_re_tool_find_pur_by_ttx_layer(&re, &pum);
        (void)wgl_ttx_re_tool_find_pur_by_app_pnl(&re, prow, &pum);
        for (uint8_t r = 0; r < 27; ++r) (void)wgl_ttx_re_tool_find_pur_by_ttx_row(&re, r, &pum);
        (void)wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, &a, &b, &pum);
        (void)wgl_ttx_re_tool_find_pur_by_full_hdr_pnl(&re, &pum);
        (void)wgl_ttx_re_tool_find_pur_by_cur_page(&re, &pum);
        (void)wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, n.done(), &pum);
        BOOL_T still = 0;
        for (int t = 0; t < 6; ++t) EXPECT_EQ(wgl_ttx_re_exec_flash_tick(&re, &still, &pum), 0);
        for (const GL_RECT_T &r : rects()) {
            ASSERT_LT(r.i4_left, r.i4_right) << "round " << round << " " << r;
            ASSERT_LT(r.i4_top, r.i4_bottom) << "round " << round << " " << r;
            ASSERT_GE(r.i4_left, 0) << "round " << round << " " << r;
            ASSERT_GE(r.i4_top, 0) << "round " << round << " " << r;
            ASSERT_LE(r.i4_right, W) << "round " << round << " " << r;
            ASSERT_LE(r.i4_bottom, H) << "round " << round << " " << r;
        }
        for (uint8_t a0 = 0; a0 < 26; a0 += 5)
            for (uint8_t b0 = a0; b0 < 26; b0 += 3) {
                GL_RECT_T r{};
                if (wgl_ttx_re_get_rect_by_row_inf(&re, a0, b0, &r) != 0) continue;
                ASSERT_TRUE(r.i4_left >= 0 && r.i4_top >= 0 && r.i4_right <= W && r.i4_bottom <= H) << r;
            }
        // The database's read state is released after every call.
        ASSERT_EQ(cdb.ui4_state & WGL_TTX_CDB_ST_ACCESS, 0u) << "round " << round;
        wgl_ttx_cdb_clear_ttx_layer(&cdb);
    }
}

}  // namespace
