// A teletext content database on a direct-colour canvas, and pages to store
// in it, for the teletext data tests.
#ifndef TVMW_TESTS_WGL_WIDGETS_TTX_CDB_FIXTURE_H
#define TVMW_TESTS_WGL_WIDGETS_TTX_CDB_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wgl/widgets/ttx/wgl_ttx_cdb.h"
#include "wgl/widgets/ttx_env.h"

namespace tvmw::test {

// The normal page layout: 26 virtual rows, header in row 0, rows 1..23, two
// bottom slots from row 24 that show row 24 then row 25.
inline WGL_TTX_DISP_INFO_T ttx_normal_disp() {
    WGL_TTX_DISP_INFO_T d{};
    d.ui4_flags = WGL_TTX_DISP_FLAG_PLACEMENT | WGL_TTX_DISP_FLAG_ROW_LAYOUT;  // the whole record
    d.ui4_row_layout_mode = 0;
    WGL_TTX_ROW_LAYOUT_0_T &l = d.u_layout.t_normal;
    l.ui1_vgrid_rows = 26;
    l.ui1_hdr_row = 0;
    l.ui1_first_main_row = 1;
    l.ui1_slot_base_row = 24;
    l.ui1_min_slots = 0;
    l.ui1_max_slots = 2;
    const uint32_t pairs[4][2] = {{0, 0}, {3, 0}, {2, 0}, {2, 3}};
    std::memcpy(l.aui4_slots, pairs, sizeof pairs);
    d.ui4_cols_40 = 40;
    d.ui4_rows_40 = 25;
    d.ui4_page_w_40 = 480;
    d.ui4_page_h_40 = 250;
    d.ui4_cols_56 = 56;
    d.ui4_rows_56 = 25;
    d.ui4_page_w_56 = 672;
    d.ui4_page_h_56 = 250;
    return d;
}

// A page and the rows it points to, owned together.
struct TtxPage {
    WGL_TTX_PAGE_INFO_T info{};
    std::vector<WGL_TTX_ROW_T> rows;
    std::vector<WGL_TTX_SP_ROW_T> sp_rows;
    WGL_TTX_ROW_T hdr{};
    const WGL_TTX_ROW_T *hdr_ptr = &hdr;
    WGL_TTX_MAIN_ROWS_T main{};
    WGL_TTX_SIDE_PNL_T side{};
    uint16_t clut[32]{};

    explicit TtxPage(uint16_t page = 0x100, uint16_t sub = 0) {
        info.ui2_page = page;
        info.ui2_subcode = sub;
        for (WGL_TTX_CELL_T &c : hdr.at_cells) c = ttx_wgl_default_cell;
        info.ppt_hdr_row = &hdr_ptr;
        info.pt_main_rows = &main;
        info.pt_side_pnl = &side;
        info.pui2_clut = clut;
    }
    TtxPage(const TtxPage &) = delete;
    WGL_TTX_ROW_T &add_row(uint8_t n) {
        rows.emplace_back();
        WGL_TTX_ROW_T &r = rows.back();
        r.ui1_row = n;
        for (WGL_TTX_CELL_T &c : r.at_cells) c = ttx_wgl_default_cell;
        return r;
    }
    WGL_TTX_SP_ROW_T &add_sp_row(uint8_t n) {
        sp_rows.emplace_back();
        WGL_TTX_SP_ROW_T &r = sp_rows.back();
        r.ui1_row = n;
        for (WGL_TTX_CELL_T &c : r.at_cells) c = ttx_wgl_default_cell;
        return r;
    }
    // Points the records at the rows (after the last add).
    const WGL_TTX_PAGE_INFO_T *done() {
        main.ui1_count = static_cast<uint8_t>(rows.size());
        main.pt_rows = rows.empty() ? nullptr : rows.data();
        side.ui1_count = static_cast<uint8_t>(sp_rows.size());
        side.pt_rows = sp_rows.empty() ? nullptr : sp_rows.data();
        if (!rows.empty()) info.ui4_flags |= WGL_TTX_PAGE_FLAG_MAIN_ROWS;
        return &info;
    }
};

class TtxCdb : public ::testing::Test {
protected:
    WGL_TTX_CDB_T cdb{};
    WGL_CANVAS_STATUS_T cvsst{};
    WGL_TTX_INIT_T init{};
    WGL_TTX_DISP_INFO_T disp = ttx_normal_disp();
    GL_COLOR_T screen{255, {1}, {2}, {3}};
    GL_COLOR_T row{255, {4}, {5}, {6}};

    void SetUp() override {
        cvsst.e_clr_mode = GL_COLORMODE_ARGB8888;
        ASSERT_EQ(make(0), 0);
    }
    void TearDown() override { EXPECT_EQ(wgl_ttx_cdb_deinit(&cdb), 0); }
    int32_t make(uint32_t disp_mode) {
        (void)wgl_ttx_cdb_deinit(&cdb);  // a zeroed or earlier database
        int32_t ret = wgl_ttx_cdb_init(&cdb, &init, disp_mode, &disp, &screen, &row, 0, &cvsst, nullptr);
        if (ret == 0) {
            wgl_ttx_cdb_set_widget_size(&cdb, 720, 576);
        }
        return ret;
    }
    void store(uint32_t ref, const WGL_TTX_PAGE_INFO_T *p) {
        ASSERT_EQ(wgl_ttx_check_page_info(p), 0);
        ASSERT_EQ(wgl_ttx_cdb_begin_write(&cdb), 0);
        wgl_ttx_cdb_main_page_set_info(&cdb, ref, p);
        ASSERT_EQ(wgl_ttx_cdb_end_write(&cdb), 0);
    }
};

// The database with a font set of one font (the test font, 12 x 10 cells
// of the 480 x 250 page) and a font handle list, for glyph items.
class TtxFontCdb : public TtxCdb {
protected:
    WGL_FRLM_T frlm{};
    WGL_TTX_FONT_ENTRY_T font{};
    WGL_TTX_FONT_SET_T set{};

    void SetUp() override {
        font.ps_font_name = kTtxFont;
        font.e_font_size = FE_FNT_SIZE_MEDIUM;
        font.ui1_cols = font.ui1_rows = 1;
        set = WGL_TTX_FONT_SET_T{480, 250, 40, 25, {12, 10, 1, &font, 0, nullptr}};
        init.ui2_font_set_count = 1;
        init.pt_font_sets = &set;
        TtxCdb::SetUp();
        wgl_frlm_init(&frlm);
        cdb.pt_frlm = &frlm;
    }
    void TearDown() override {
        TtxCdb::TearDown();
        wgl_frlm_destroy(&frlm);
    }
};

// A font entry's parts of a double-height character (attribute bits 3-7):
// part 0 the upper half, part 1 the lower half (the fourth byte: the glyph
// string draws its dot rows 5-9 from the cell's own top, so no row offset;
// an offset of one row would draw it over the upper half's row). The host
// model puts the lower halves into the row below.
inline const WGL_TTX_PART_TBL_T *ttx_tall_parts() {
    static const WGL_TTX_PART_T kTall[2] = {{0, 0, 0, 0}, {0, 0, 0, 1}};
    static const WGL_TTX_PART_TBL_T kParts{2, {}, {nullptr, nullptr, kTall, nullptr}};
    return &kParts;
}

inline bool same_color(const GL_COLOR_T &a, const GL_COLOR_T &b) {
    return a.a == b.a && a.u1.r == b.u1.r && a.u2.g == b.u2.g && a.u3.b == b.u3.b;
}

}  // namespace tvmw::test

#endif  // TVMW_TESTS_WGL_WIDGETS_TTX_CDB_FIXTURE_H
