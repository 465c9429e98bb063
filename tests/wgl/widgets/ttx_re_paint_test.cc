// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// The teletext rendering engine's paint and flash tick: rows against the
// teletext string service drawn by hand, scaled rows against the stretch
// of the unscaled ones, runs longer than one string call, cells kept to
// their segment, and which ticks of the six add what.
#include <gtest/gtest.h>

#include "graphics/gl_obj.h"
#include "wgl/widgets/ttx_re_fixture.h"

namespace {

using tvmw::test::Canvas;
using tvmw::test::ttx_at;
using tvmw::test::ttx_ch;
using tvmw::test::TtxPage;
using tvmw::test::TtxRe;

using Rects = std::vector<GL_RECT_T>;

constexpr GL_COLOR_T kMarker{0x12, {0x34}, {0x56}, {0x78}};
constexpr int32_t kX = 20, kY = 10;  // the widget on the canvas

const char kText[] = "Teletext 100  News Sport Weather  12:34 ";
static_assert(sizeof kText == 41, "40 columns");

class TtxPaint : public TtxRe, public ::testing::WithParamInterface<GL_COLORMODE_T> {
protected:
    void SetUp() override {
        TtxRe::SetUp();
        cvsst.e_clr_mode = mode();
        ASSERT_EQ(wgl_ttx_re_deinit(&re), 0);
        ASSERT_EQ(wgl_ttx_re_init(&re, &cdb, &cvsst, 1, &set), 0);
        wgl_ttx_re_update_size(&re, W, H);
        wgl_ttx_re_update_scrn_coord(&re, kX, kY);
    }
    GL_COLORMODE_T mode() const { return GetParam(); }
    // Row 2 of the page: the text, white on blue.
    void text_page(TtxPage &p) {
        WGL_TTX_ROW_T &r = p.add_row(2);
        for (uint8_t i = 0; i < 40; ++i) r.at_cells[i] = {ttx_ch(uint8_t(kText[i])), ttx_at(7, 4), 0};
        store(1, p.done());
    }
    GL_COLOR_T color(uint8_t idx, bool fg) {
        GL_COLOR_T c{};
        wgl_ttx_cdb_index_color(&cdb, idx, fg, &c);
        return c;
    }
    HANDLE_T ttx_font() {
        HANDLE_T h = NULL_HANDLE;
        WGL_FONT_INFO_T info{};
        info.e_font_size = FE_FNT_SIZE_SMALL;
        info.e_cmap = FE_CMAP_ENC_UNICODE;
        info.e_font_style = FE_STYLE_REGULAR;
        std::strncpy(info.s_font_name, tvmw::test::kTtxBdf, sizeof info.s_font_name - 1);
        EXPECT_EQ(wgl_frlm_get_handle_by_info(&frlm, &info, &h), WGLR_OK);
        return h;
    }
    // The pixels of the widget's row band of the canvas, rows y..y+h.
    static std::vector<uint32_t> band(const Canvas &c, int32_t x, int32_t y, int32_t w, int32_t h) {
        const std::vector<uint32_t> px = c.pixels();
        std::vector<uint32_t> v;
        for (int32_t j = y; j < y + h; ++j)
            for (int32_t i = x; i < x + w; ++i) v.push_back(px[size_t(j) * c.w + i]);
        return v;
    }
    // The pixel value of a colour in the canvas mode.
    uint32_t value_of(const GL_COLOR_T &clr) {
        Canvas one(1, 1, mode(), 0, 0);
        one.clear(clr);
        return one.pixels()[0];
    }
    // Pixels of the text's colour (index 7) in a band of the widget.
    int white_pixels(const Canvas &c, int32_t y, int32_t w, int32_t h) {
        const uint32_t white = value_of(color(7, true));
        int n = 0;
        for (uint32_t v : band(c, kX, y, w, h)) n += v == white;
        return n;
    }
    uint32_t marker_value(const Canvas &c) {
        Canvas one(1, 1, c.mode, 0, 0);
        one.clear(kMarker);
        return one.pixels()[0];
    }
    int32_t render(const Canvas &c, const GL_RECT_T &upd, BOOL_T *flashing = nullptr) {
        BOOL_T f = 0;
        const int32_t r = wgl_ttx_re_render(&re, c.h_gfx, &upd, &f);
        if (flashing != nullptr) *flashing = f;
        EXPECT_EQ(cdb.ui4_state & WGL_TTX_CDB_ST_ACCESS, 0u) << "the read state is released";
        return r;
    }
};

// An unscaled row (12 x 20 cells): the text as the teletext string service
// draws it; nothing outside the widget.
TEST_P(TtxPaint, UnscaledRowIsTheTeletextString) {
    TtxPage p;
    text_page(p);
    Canvas c(W + 2 * kX, H + 2 * kY, mode(), kX, kY);
    c.clear(kMarker);
    BOOL_T flashing = 1;
    EXPECT_EQ(render(c, {0, 0, W, H}, &flashing), 0);
    EXPECT_EQ(flashing, 0);
    Canvas ref(W, 20, mode(), 0, 0);
    std::vector<uint16_t> chars(kText, kText + 40);
    const GL_COLOR_T fg = color(7, true), bg = color(4, false);
    std::vector<GL_TTX_COLOR_T> cols(40, GL_TTX_COLOR_T{&fg, &bg});
    ASSERT_EQ(x_gl_surface_draw_ttx_string(ref.h_surf, 0, 0, chars.data(), 40, ttx_font(), cols.data(), 0), GLR_OK);
    EXPECT_EQ(band(c, kX, kY + 2 * 20, W, 20), ref.pixels());
    // Around the widget the canvas is as it was.
    const std::vector<uint32_t> px = c.pixels();
    const uint32_t m = marker_value(c);
    for (int32_t y = 0; y < c.h; ++y)
        for (int32_t x = 0; x < c.w; ++x)
            if (x < kX || x >= kX + W || y < kY || y >= kY + H) {
                ASSERT_EQ(px[size_t(y) * c.w + x], m) << x << "," << y;
            }
}

// Only what meets the update rectangle is drawn: column 5 of row 2.
TEST_P(TtxPaint, OnlyTheUpdatedCell) {
    TtxPage p;
    text_page(p);
    Canvas c(W + 2 * kX, H + 2 * kY, mode(), kX, kY);
    c.clear(kMarker);
    EXPECT_EQ(render(c, {5 * 12 + 3, 2 * 20 + 1, 5 * 12 + 4, 2 * 20 + 2}), 0);
    const uint32_t m = marker_value(c);
    const std::vector<uint32_t> rowpx = band(c, kX, kY + 2 * 20, W, 20);
    bool cell_drawn = false;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const bool in_cell = x >= 60 && x < 72;
            if (in_cell) cell_drawn |= rowpx[size_t(y) * W + x] != m;
        }
    EXPECT_TRUE(cell_drawn);
    // The row's other cells hold the row colour fill of the paint's first
    // steps, not text: no foreground pixel outside the cell.
    const uint32_t white = value_of(color(7, true));
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (x < 60 || x >= 72) {
                ASSERT_NE(rowpx[size_t(y) * W + x], white) << x << "," << y;
            }
}

// Scaled rows (16 x 28 cells): drawn at 12 x 20 and stretched, the same as
// stretching the unscaled row.
TEST_P(TtxPaint, ScaledRowIsTheStretchOfTheUnscaledOne) {
    TtxPage p;
    text_page(p);
    Canvas unscaled(W, H, mode(), 0, 0);
    wgl_ttx_re_update_scrn_coord(&re, 0, 0);
    EXPECT_EQ(render(unscaled, {0, 0, W, H}), 0);

    resize(640, 728);
    wgl_ttx_re_update_scrn_coord(&re, kX, kY);
    ASSERT_EQ(cw(), 16);
    ASSERT_EQ(ch(), 28);
    disp.ui1_permit_scale_40 = 1;
    layout(disp);
    Canvas scaled(W + 2 * kX, H + 2 * kY, mode(), kX, kY);
    scaled.clear(kMarker);
    EXPECT_EQ(render(scaled, {0, 0, W, H}), 0);
    Canvas ref(640, 28, mode(), 0, 0);
    ASSERT_EQ(x_gl_stretch_blt(ref.h_gfx, unscaled.h_surf, 0, 0, 640, 28, 0, 2 * 20, 480, 20), GLR_OK);
    EXPECT_EQ(band(scaled, kX, kY + 2 * 28, 640, 28), ref.pixels());

    // Without scaling permitted, or without the hardware scaler, the row is
    // drawn directly: the 12-pixel glyph cells from the row's left.
    disp.ui1_permit_scale_40 = 0;
    layout(disp);
    scaled.clear(kMarker);
    EXPECT_EQ(render(scaled, {0, 0, W, H}), 0);
    EXPECT_NE(band(scaled, kX, kY + 2 * 28, 640, 28), ref.pixels());
}

// A work surface that could not be made: scaled rows are drawn directly
// instead of being left out.
TEST_P(TtxPaint, NoWorkSurfaceDrawsRowsDirectly) {
    TtxPage p;
    text_page(p);
    resize(640, 728);
    disp.ui1_permit_scale_40 = 1;
    layout(disp);
    for (HANDLE_T *h : {&re.h_work_g1, &re.h_work_s1, &re.h_work_g2, &re.h_work_s2}) {
        EXPECT_EQ(x_gl_obj_free(*h), GLR_OK);
        *h = NULL_HANDLE;
    }
    Canvas c(W + 2 * kX, H + 2 * kY, mode(), kX, kY);
    c.clear(kMarker);
    EXPECT_EQ(render(c, {0, 0, W, H}), 0);
    EXPECT_GT(white_pixels(c, kY + 2 * 28, 640, 28), 100) << "the text is drawn";
}

// A double-width glyph in column 39 stays in its segment: the pixels right
// of the page are not touched.
TEST_P(TtxPaint, DoubleWidthGlyphInTheLastColumnStaysInItsSegment) {
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(3);
    r.at_cells[39] = {ttx_ch('W'), ttx_at(7, 1, 2), 0};
    store(1, p.done());
    // The page ends 40 pixels before the widget's right edge (11-pixel
    // cells), where the margin keeps the canvas as it is (the colour method
    // colours the page only).
    disp.aui2_vp_margin_40[2] = 40;
    layout(disp);
    wgl_ttx_cdb_set_vp_margin_color_method(&cdb, 1);
    ASSERT_EQ(cw(), 11);
    Canvas c(W + 2 * kX, H + 2 * kY, mode(), kX, kY);
    c.clear(kMarker);
    EXPECT_EQ(render(c, {0, 0, W, H}), 0);
    const int32_t page_right = 440;
    const uint32_t m = marker_value(c);
    const std::vector<uint32_t> rowpx = band(c, kX, kY + 3 * ch(), W, ch());
    bool drawn = false;
    for (int32_t y = 0; y < ch(); ++y) {
        for (int32_t x = page_right; x < W; ++x) ASSERT_EQ(rowpx[size_t(y) * W + x], m) << x << "," << y;
        drawn |= rowpx[size_t(y) * W + page_right - 1] != m;
    }
    EXPECT_TRUE(drawn) << "the glyph's own cell is drawn";
}

// An app panel of 56 text cells: one run of 56 characters, all drawn (the
// string service takes 40 a call).
TEST_P(TtxPaint, RunOf56CharactersDrawsAll) {
    resize(672, 520);
    TtxPage p;
    text_page(p);
    tvmw::test::ttx_side_panels(p, 8);
    store(1, p.done());
    ASSERT_EQ(cw(), 12);
    WGL_TTX_APP_PNL_T pnl{};
    pnl.ui4_cell_count = 56;
    pnl.ui4_placement = 3;
    const GL_COLOR_T fg{255, {255}, {255}, {0}}, bg{255, {0}, {0}, {128}};
    for (uint8_t i = 0; i < 56; ++i) {
        pnl.at_cells[i].ui4_type = WGL_TTX_APP_CELL_TEXT;
        pnl.at_cells[i].u.t_text.ui2_code = uint16_t('A' + i % 26);
        pnl.at_cells[i].u.t_text.t_fg = fg;
        pnl.at_cells[i].u.t_text.t_bg = bg;
    }
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_set(&cdb, 20, &pnl), 0);
    ASSERT_GE(wgl_ttx_cdb_app_pnl_set_visb(&cdb, 20, 1), 0);
    Canvas c(W + 2 * kX, H + 2 * kY, mode(), kX, kY);
    c.clear(kMarker);
    EXPECT_EQ(render(c, {0, 0, W, H}), 0);
    Canvas ref(672, 20, mode(), 0, 0);
    std::vector<uint16_t> chars(56);
    for (uint8_t i = 0; i < 56; ++i) chars[i] = uint16_t('A' + i % 26);
    std::vector<GL_TTX_COLOR_T> cols(56, GL_TTX_COLOR_T{&fg, &bg});
    ASSERT_EQ(x_gl_surface_draw_ttx_string(ref.h_surf, 0, 0, chars.data(), 40, ttx_font(), cols.data(), 0), GLR_OK);
    ASSERT_EQ(x_gl_surface_draw_ttx_string(ref.h_surf, 480, 0, chars.data() + 40, 16, ttx_font(), cols.data(), 0),
              GLR_OK);
    EXPECT_EQ(band(c, kX, kY + 20 * 20, 672, 20), ref.pixels());
}

// A font entry whose glyphs span no columns, and app images of no width:
// the walk still moves on by a cell, and the rows are drawn.
TEST_P(TtxPaint, ZeroSpansMoveOnByOneCell) {
    font.ui1_cols = 0;
    TtxPage p;
    text_page(p);
    WGL_TTX_APP_PNL_T pnl{};
    pnl.ui4_cell_count = 40;
    for (uint8_t i = 0; i < 40; ++i) {
        pnl.at_cells[i].ui4_type = WGL_TTX_APP_CELL_IMG;
        pnl.at_cells[i].u.t_img.t_bg = GL_COLOR_T{255, {9}, {9}, {9}};
    }
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_set(&cdb, 20, &pnl), 0);
    ASSERT_GE(wgl_ttx_cdb_app_pnl_set_visb(&cdb, 20, 1), 0);
    Canvas c(W + 2 * kX, H + 2 * kY, mode(), kX, kY);
    c.clear(kMarker);
    EXPECT_EQ(render(c, {0, 0, W, H}), 0);
    EXPECT_GT(white_pixels(c, kY + 2 * 20, W, 20), 100) << "the text is drawn";
}

INSTANTIATE_TEST_SUITE_P(Modes, TtxPaint, ::testing::Values(GL_COLORMODE_ARGB8888, GL_COLORMODE_ARGB4444),
                         [](const ::testing::TestParamInfo<GL_COLORMODE_T> &i) {
                             return i.param == GL_COLORMODE_ARGB8888 ? std::string("ARGB8888")
                                                                     : std::string("ARGB4444");
                         });

// ---- The flash tick ----------------------------------------------------------

// The ticks of one cycle from phase 0: what each adds.
std::vector<Rects> cycle(WGL_TTX_RE_T &re, WGL_TTX_PUM_T &pum, std::vector<BOOL_T> *still = nullptr) {
    std::vector<Rects> out;
    for (int i = 0; i < 6; ++i) {
        BOOL_T s = 7;
        EXPECT_EQ(wgl_ttx_re_exec_flash_tick(&re, &s, &pum), 0);
        if (still != nullptr) still->push_back(s);
        Rects v;
        for (const WGL_TTX_PUR_NODE_T *n = pum.pt_first; n != nullptr; n = n->pt_next)
            v.push_back(GL_RECT_T{n->i4_left, n->i4_top, n->i4_right, n->i4_bottom});
        wgl_ttx_pum_clear(&pum);
        out.push_back(v);
    }
    return out;
}

TEST_F(TtxRe, FlashAppCellChangesAtTwoToThreeAndFiveToZero) {
    // Flash description mode 0, three phases off: pattern 0b111000.
    WGL_TTX_APP_PNL_T pnl{};
    pnl.ui4_cell_count = 40;
    WGL_TTX_APP_TEXT_T &t = pnl.at_cells[5].u.t_text;
    pnl.at_cells[5].ui4_type = WGL_TTX_APP_CELL_TEXT;
    t.ui2_code = 'F';
    t.ui2_style = 8;
    t.t_flash = WGL_TTX_APP_FLASH_T{0, 3, 3};
    ASSERT_EQ(wgl_ttx_cdb_app_pnl_set(&cdb, 12, &pnl), 0);
    ASSERT_GE(wgl_ttx_cdb_app_pnl_set_visb(&cdb, 12, 1), 0);
    std::vector<BOOL_T> still;
    const std::vector<Rects> got = cycle(re, pum, &still);
    const Rects cell{{5 * 12, 12 * 20, 6 * 12 + 1, 13 * 20}};
    const std::vector<Rects> want = {{}, {}, cell, {}, {}, cell};  // ticks 0->1 .. 5->0
    EXPECT_EQ(got, want);
    for (BOOL_T s : still) EXPECT_EQ(s, 1);
    EXPECT_EQ(re.ui1_flash_phase, 0) << "six ticks: the phase wrapped";
    // Hidden, the panel adds nothing and nothing flashes.
    ASSERT_GE(wgl_ttx_cdb_app_pnl_set_visb(&cdb, 12, 0), 0);
    still.clear();
    for (const Rects &r : cycle(re, pum, &still)) EXPECT_TRUE(r.empty());
    for (BOOL_T s : still) EXPECT_EQ(s, 0);
}

TEST_F(TtxRe, FlashRowsThreeAndTenMakeOneBand) {
    TtxPage p;
    for (uint8_t n : {3, 10}) p.add_row(n).at_cells[n].ui4_char = ttx_ch('X', 1, 0);  // 0b000111
    p.add_row(7);
    store(1, p.done());
    const Rects band{{0, 3 * 20, 480, 11 * 20}};
    const std::vector<Rects> want = {{}, {}, band, {}, {}, band};
    std::vector<BOOL_T> still;
    EXPECT_EQ(cycle(re, pum, &still), want);
    for (BOOL_T s : still) EXPECT_EQ(s, 1);
}

TEST_F(TtxRe, FlashHeaderCells) {
    TtxPage p;
    p.info.ui4_flags |= WGL_TTX_PAGE_FLAG_HDR_ROW;
    p.hdr.at_cells[10].ui4_char = ttx_ch('X', 1, 1);  // 0b011011
    p.hdr.at_cells[12].ui4_char = ttx_ch('X', 1, 1);
    store(1, p.done());
    // 0b011011 changes on 0->1, 2->3, 3->4 and 5->0: cells 10..12 and one pixel.
    const Rects hdr{{120, 0, 12 * 13 + 1, 20}};
    const std::vector<Rects> want = {hdr, {}, hdr, hdr, {}, hdr};
    EXPECT_EQ(cycle(re, pum), want);
}

TEST_F(TtxRe, NoFlashingCellsAddNothing) {
    TtxPage p;
    for (uint8_t n = 1; n <= 23; ++n) p.add_row(n).at_cells[0].ui4_char = ttx_ch('A');
    store(1, p.done());
    std::vector<BOOL_T> still;
    for (const Rects &r : cycle(re, pum, &still)) EXPECT_TRUE(r.empty());
    for (BOOL_T s : still) EXPECT_EQ(s, 0);
    re.ui1_flash_phase = 5;
    BOOL_T s = 1;
    EXPECT_EQ(wgl_ttx_re_exec_flash_tick(&re, &s, &pum), 0);
    EXPECT_EQ(re.ui1_flash_phase, 0);
    // A widget with no room still advances.
    resize(0, 0);
    EXPECT_EQ(wgl_ttx_re_exec_flash_tick(&re, &s, &pum), 0);
    EXPECT_EQ(re.ui1_flash_phase, 1);
}

TEST_F(TtxRe, FlashSidePanelRows) {
    // Both panels, L = 4: the right panel in columns 44..55, the left in 0..3.
    disp.ui4_placement_flags = 0;
    layout(disp);
    resize(672, 520);
    TtxPage p;
    p.add_row(1);
    for (uint8_t n : {5, 9})
        for (WGL_TTX_CELL_T &c : p.add_sp_row(n).at_cells) c.ui4_char = ttx_ch('S', 1, 0);
    tvmw::test::ttx_side_panels(p, 4);
    store(1, p.done());
    ASSERT_EQ(cw(), 12);
    const std::vector<Rects> got = cycle(re, pum);
    // Side-panel row k lies at the main rows' top less one row, plus k.
    const GL_RECT_T left{0, 5 * 20, 4 * 12, 10 * 20}, right{44 * 12, 5 * 20, 56 * 12, 10 * 20};
    EXPECT_TRUE(got[0].empty());
    EXPECT_EQ(got[2], (Rects{left, right}));
    EXPECT_EQ(got[5], (Rects{left, right}));
}

TEST_F(TtxRe, RenderReportsFlashing) {
    TtxPage p;
    p.add_row(4).at_cells[3].ui4_char = ttx_ch('X', 1, 0);
    store(1, p.done());
    Canvas c(W, H, GL_COLORMODE_ARGB8888, 0, 0);
    BOOL_T f = 0;
    const GL_RECT_T all{0, 0, W, H};
    EXPECT_EQ(wgl_ttx_re_render(&re, c.h_gfx, &all, &f), 0);
    EXPECT_EQ(f, 1);
    const GL_RECT_T elsewhere{0, 200, W, 260};
    EXPECT_EQ(wgl_ttx_re_render(&re, c.h_gfx, &elsewhere, &f), 0);
    EXPECT_EQ(f, 0) << "only rows drawn count";
}

}  // namespace

namespace {

// On a palette canvas (CLUT8) the scaled rows keep their indexes, as the
// stretch of the unscaled row does: the work surface shares the canvas
// palette.
TEST_F(TtxRe, PaletteCanvasScaledRowsKeepTheirIndexes) {
    std::vector<GL_COLOR_T> entries(256);
    for (int i = 0; i < 256; ++i) entries[i] = GL_COLOR_T{255, {uint8_t(i)}, {uint8_t(255 - i)}, {uint8_t(i * 7)}};
    HANDLE_T pal = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, entries.data(), &pal), GLR_OK);
    auto dup = [&] { return tvmw::gl::gl_palette_duplicate_handle(pal); };
    cvsst.e_clr_mode = GL_COLORMODE_ARGB_CLUT8;
    cvsst.h_palette = pal;
    ASSERT_EQ(wgl_ttx_re_deinit(&re), 0);
    ASSERT_EQ(wgl_ttx_re_init(&re, &cdb, &cvsst, 1, &set), 0);
    wgl_ttx_re_update_size(&re, W, H);
    TtxPage p;
    WGL_TTX_ROW_T &r = p.add_row(2);
    for (uint8_t i = 0; i < 40; ++i) r.at_cells[i] = {ttx_ch(uint8_t(kText[i])), ttx_at(7, 4), 0};
    store(1, p.done());
    Canvas unscaled(W, H, GL_COLORMODE_ARGB_CLUT8, 0, 0, dup());
    const GL_RECT_T all{0, 0, W, H};
    BOOL_T f = 0;
    EXPECT_EQ(wgl_ttx_re_render(&re, unscaled.h_gfx, &all, &f), 0);
    resize(640, 728);
    disp.ui1_permit_scale_40 = 1;
    layout(disp);
    Canvas scaled(640, 728, GL_COLORMODE_ARGB_CLUT8, 0, 0, dup());
    const GL_RECT_T all2{0, 0, 640, 728};
    EXPECT_EQ(wgl_ttx_re_render(&re, scaled.h_gfx, &all2, &f), 0);
    Canvas ref(640, 28, GL_COLORMODE_ARGB_CLUT8, 0, 0, dup());
    ASSERT_EQ(x_gl_stretch_blt(ref.h_gfx, unscaled.h_surf, 0, 0, 640, 28, 0, 2 * 20, 480, 20), GLR_OK);
    const std::vector<uint32_t> px = scaled.pixels(), want = ref.pixels();
    for (int32_t y = 0; y < 28; ++y)
        for (int32_t x = 0; x < 640; ++x)
            ASSERT_EQ(px[size_t(2 * 28 + y) * 640 + x], want[size_t(y) * 640 + x]) << x << "," << y;
    ASSERT_EQ(wgl_ttx_re_deinit(&re), 0);
    EXPECT_EQ(x_gl_obj_free(pal), GLR_OK);
}

}  // namespace
