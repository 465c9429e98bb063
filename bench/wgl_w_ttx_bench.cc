// Teletext row parsing of a full level-2.5 page (national G0 sets, G2,
// diacritics, mosaics, flashing cells, a CLUT 2/3 page) in all six flash
// phases, against the same character conversions and colour look-ups in a
// plain loop over the cells: the ratio is what the parse adds (flash
// patterns, conceal, box and background rules, item records); parsed once
// without a font set (fills) and once with one (glyph items).
//
// The rendering engine's paint of a full page (24 rows of 32 glyphs and 8
// DRCS cells, 12 x 20 cells, on the headless display) against the bare
// calls for the same pixels: per row one fill, one teletext string and one
// DRCS string; the same page scaled to 16 x 28 cells (each row drawn at
// 12 x 20 on the work surface and stretched) against the bare calls plus
// one stretch per row, with the waited work-surface fills counted per row;
// a flash tick on a page without flashing cells against the paint.
//
// bench-cpus: 1
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/os_bench_init.h"
#include "wgl/widgets/ttx/wgl_ttx_re.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_wgl_test.h"
#include "x_wgl_font.h"

namespace {

struct Page {
    WGL_TTX_ROW_T rows[25];
    WGL_TTX_MAIN_ROWS_T main{};
    uint16_t clut[32];
    WGL_TTX_PAGE_INFO_T info{};
    WGL_TTX_CDB_T cdb{};
    WGL_CANVAS_STATUS_T cvsst{};

    // Without a font set every character becomes a fill of its background;
    // with one (and its font handle list) a glyph item.
    explicit Page(const WGL_TTX_FONT_SET_T *set = nullptr, WGL_FRLM_T *frlm = nullptr) {
        tvmw::bench::os_start();
        for (int r = 0; r < 25; ++r) {
            WGL_TTX_ROW_T &row = rows[r];
            std::memset(&row, 0, sizeof row);
            row.ui1_row = static_cast<uint8_t>(r + 1);
            for (uint32_t c = 0; c < 40; ++c) {
                const uint32_t k = (uint32_t(r) * 40 + c) % 7;
                uint32_t ch = (0x21 + (c * 7 + uint32_t(r)) % 94) << 16 | (k % 4 == 2 ? 2u : k % 4 == 1 ? 1u : 0u);
                ch |= (uint32_t(r) % 16) << 4;                      // designation
                if (k == 3) ch |= 1u << 11 | ((c % 15) + 1) << 12;  // diacritic
                if (k == 5) ch |= 1u << 27 | (c % 6) << 29;         // flashing
                row.at_cells[c] = {ch, (c % 32) << 8 | ((c + 3) % 32) << 13, 0};
            }
        }
        main.ui1_count = 25;
        main.pt_rows = rows;
        for (int i = 0; i < 32; ++i) clut[i] = static_cast<uint16_t>(i * 0x111 & 0xFFF);
        info.ui4_flags = WGL_TTX_PAGE_FLAG_MAIN_ROWS | WGL_TTX_PAGE_FLAG_CLUT;
        info.ui2_page = 0x100;
        info.pui2_clut = clut;
        info.pt_main_rows = &main;
        cvsst.e_clr_mode = GL_COLORMODE_ARGB8888;
        WGL_TTX_INIT_T init{};
        init.ui2_font_set_count = set != nullptr ? 1 : 0;
        init.pt_font_sets = set;
        WGL_TTX_DISP_INFO_T disp{};
        disp.u_layout.t_normal.ui1_vgrid_rows = 26;
        disp.u_layout.t_normal.ui1_first_main_row = 1;
        (void)wgl_ttx_cdb_init(&cdb, &init, 0, &disp, nullptr, nullptr, 0, &cvsst, frlm);
        wgl_ttx_cdb_set_widget_size(&cdb, 720, 576);
        wgl_ttx_cdb_main_page_set_info(&cdb, 1, &info);
    }
};

Page &page() {
    static Page p;
    return p;
}

void parse_page(benchmark::State &state, Page &p) {
    WGL_TTX_DISP_ITEM_T items[56];
    GL_COLOR_T dft{};
    BOOL_T flash = 0;
    for (auto _ : state) {
        for (uint8_t phase = 0; phase < 6; ++phase)
            for (uint8_t row = 1; row <= 23; ++row)
                benchmark::DoNotOptimize(wgl_ttx_cdb_mp_extr_parse_row(&p.cdb, phase, &dft, items, &flash, row, 0, 39));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 6 * 23 * 40);
}

void BM_ParsePage(benchmark::State &state) { parse_page(state, page()); }

// The reference: per cell and phase, the converter and the foreground and
// background colour look-ups the parse also makes.
void BM_ConvertAndLookUp(benchmark::State &state) {
    Page &p = page();
    uint16_t code = 0;
    GL_COLOR_T fg{}, bg{};
    for (auto _ : state) {
        for (uint8_t phase = 0; phase < 6; ++phase)
            for (int row = 1; row <= 23; ++row)
                for (const WGL_TTX_CELL_T &cell : p.rows[row - 1].at_cells) {
                    (void)wgl_ttx_csc_get_utf16(&p.cdb.t_csc, &cell, &code);
                    wgl_ttx_cdb_index_color(&p.cdb, (cell.ui4_attr >> 8) & 31, 1, &fg);
                    wgl_ttx_cdb_index_color(&p.cdb, (cell.ui4_attr >> 13) & 31, 0, &bg);
                    benchmark::DoNotOptimize(code);
                    benchmark::DoNotOptimize(fg);
                    benchmark::DoNotOptimize(bg);
                }
    }
    state.SetItemsProcessed(state.iterations() * 6 * 23 * 40);
}

// A 12 x 10 bitmap font written here: every printable character a pattern
// of its code.
std::string write_font() {
    char dir[] = "/tmp/ttx_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("ttx bench font folder");
        std::abort();
    }
    tvmw::bench::remove_at_exit(dir);
    const std::string path = std::string(dir) + "/ttx.bdf";
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::perror("ttx bench font");
        std::abort();
    }
    std::fprintf(f,
                 "STARTFONT 2.1\nFONT -bench-teletext-medium-r-normal--10-100-75-75-c-120-iso10646-1\n"
                 "SIZE 10 75 75\nFONTBOUNDINGBOX 12 10 0 -2\nSTARTPROPERTIES 6\nPIXEL_SIZE 10\nFONT_ASCENT 8\n"
                 "FONT_DESCENT 2\nDEFAULT_CHAR 32\nCHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\n"
                 "ENDPROPERTIES\nCHARS 95\n");
    for (unsigned c = 0x20; c < 0x7F; ++c) {
        std::fprintf(f, "STARTCHAR U%04X\nENCODING %u\nSWIDTH 1200 0\nDWIDTH 12 0\nBBX 12 10 0 -2\nBITMAP\n", c, c);
        for (unsigned r = 0; r < 10; ++r) std::fprintf(f, "%04X\n", c == 0x20 ? 0u : ((c * 37 + r * 11) & 0xFFFu) << 4);
        std::fprintf(f, "ENDCHAR\n");
    }
    std::fprintf(f, "ENDFONT\n");
    std::fclose(f);
    return path;
}

constexpr int32_t kW = 480, kH = 520;  // 40 x 26 cells of 12 x 20
constexpr int kRows = 24;
constexpr int kGlyphCols = 32;  // then 8 DRCS cells a row

uint32_t glyph_char(int r, int c) { return 0x21u + uint32_t(r * 40 + c) % 94u; }

struct Screen {
    WGL_TTX_ROW_T rows[kRows];
    WGL_TTX_MAIN_ROWS_T main{};
    WGL_TTX_PAGE_INFO_T info{};
    WGL_TTX_FONT_ENTRY_T font{};
    WGL_TTX_FONT_SET_T set{};
    WGL_CANVAS_STATUS_T cvsst{};
    WGL_FRLM_T frlm{};
    WGL_TTX_CDB_T cdb{};
    WGL_TTX_RE_T re{};
    WGL_TTX_PUM_T pum{};
    HANDLE_T h_surf = NULL_HANDLE, h_gfx = NULL_HANDLE, h_font = NULL_HANDLE;
    HANDLE_T h_row_surf = NULL_HANDLE, h_row_gfx = NULL_HANDLE;  // one unscaled row, for the bare stretch
    GL_COLOR_T fg{}, bg{}, row{};
    uint16_t chars[kRows][40];
    GL_TTX_COLOR_T cols[40];
    WGL_TTX_DRCS_INFO_T drcs{};
    uint8_t patterns[WGL_TTX_DRCS_PTN_NUM * WGL_TTX_DRCS_PTN_SIZE];
    GL_DRCS_CHAR_T drcs_chars[kRows][40 - kGlyphCols];  // the reference's DRCS cells

    // The engine on a widget of w x h (480 x 520: 12 x 20 cells, unscaled).
    Screen(int32_t w, int32_t h) {
        static const bool b_started = [] {
            tvmw::bench::os_start();
            if (std::getenv("DFBARGS") == nullptr) setenv("DFBARGS", TVMW_BENCH_DFBARGS, 1);
            const int32_t r_gl = x_gl_init(GL_COLORMODE_ARGB8888), r_fe = fe_init(72, 72);
            if (r_gl != GLR_OK || r_fe != FER_OK) {
                std::fprintf(stderr, "start-up failed: graphics %d, fonts %d\n", int(r_gl), int(r_fe));
                std::abort();
            }
            const std::string path = write_font();
            return x_fe_add_file_font("ttx_bench", path.c_str(), 10, 10, 10) == FER_OK && wgl_font_init(0) == 0;
        }();
        if (!b_started) std::abort();
        font.ps_font_name = "ttx_bench";
        font.e_font_size = FE_FNT_SIZE_SMALL;
        font.ui1_cols = font.ui1_rows = 1;
        set = WGL_TTX_FONT_SET_T{kW, kH, 40, 26, {12, 20, 1, &font, 0, nullptr}};
        WGL_TTX_INIT_T init{};
        init.ui2_font_set_count = 1;
        init.pt_font_sets = &set;
        cvsst.e_clr_mode = GL_COLORMODE_ARGB8888;
        WGL_TTX_DISP_INFO_T disp{};
        disp.ui4_flags = WGL_TTX_DISP_FLAG_PLACEMENT | WGL_TTX_DISP_FLAG_ROW_LAYOUT;
        WGL_TTX_ROW_LAYOUT_0_T &l = disp.u_layout.t_normal;
        l.ui1_vgrid_rows = 26;
        l.ui1_first_main_row = 1;
        l.ui1_slot_base_row = 24;
        l.ui1_max_slots = 2;
        const uint32_t pairs[4][2] = {{0, 0}, {3, 0}, {2, 0}, {2, 3}};
        std::memcpy(l.aui4_slots, pairs, sizeof pairs);
        disp.ui4_cols_40 = 40;
        disp.ui4_rows_40 = 26;
        disp.ui4_page_w_40 = uint32_t(w);
        disp.ui4_page_h_40 = uint32_t(h);
        disp.ui1_permit_scale_40 = 1;  // other cell sizes are the 12 x 20 rows stretched
        wgl_frlm_init(&frlm);
        if (wgl_ttx_cdb_init(&cdb, &init, 0, &disp, nullptr, nullptr, 0, &cvsst, &frlm) != 0) std::abort();
        wgl_ttx_cdb_set_widget_size(&cdb, w, h);
        for (int r = 0; r < kRows; ++r) {
            std::memset(&rows[r], 0, sizeof rows[r]);
            rows[r].ui1_row = static_cast<uint8_t>(r + 1);
            for (int c = 0; c < kGlyphCols; ++c) {
                rows[r].at_cells[c] = {glyph_char(r, c) << 16, 7u << 8 | 4u << 13, 0};
                chars[r][c] = static_cast<uint16_t>(glyph_char(r, c));
            }
            for (int c = kGlyphCols; c < 40; ++c) {  // DRCS mode 0, pattern n
                const uint32_t n = uint32_t(r * 40 + c) % WGL_TTX_DRCS_PTN_NUM;
                rows[r].at_cells[c] = {3u | n << 2 | 1u << 11, 7u << 8 | 4u << 13, 0};
            }
        }
        main.ui1_count = kRows;
        main.pt_rows = rows;
        for (size_t i = 0; i < sizeof patterns; ++i) patterns[i] = uint8_t(i * 37 % 64);
        drcs.pui1_patterns = patterns;
        info.ui4_flags = WGL_TTX_PAGE_FLAG_MAIN_ROWS | WGL_TTX_PAGE_FLAG_ROW24_SHOWN |  // row 24 in its slot
                         WGL_TTX_PAGE_FLAG_DRCS;
        info.pt_drcs = &drcs;
        info.ui2_page = 0x100;
        info.pt_main_rows = &main;
        wgl_ttx_cdb_main_page_set_info(&cdb, 1, &info);
        if (wgl_ttx_re_init(&re, &cdb, &cvsst, 1, &set) != 0 || wgl_ttx_pum_init(&pum, 8, 8) != 0) std::abort();
        wgl_ttx_re_update_size(&re, w, h);
        const GL_SURFACE_DESC_T d = {uint32_t(w), uint32_t(h), GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        const GL_SURFACE_DESC_T rd = {kW, kH / 26, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        if (x_gl_surface_create(&d, &h_surf) != GLR_OK ||
            x_gl_create_graphics(h_surf, nullptr, nullptr, &h_gfx) != GLR_OK ||
            x_gl_surface_create(&rd, &h_row_surf) != GLR_OK ||
            x_gl_create_graphics(h_row_surf, nullptr, nullptr, &h_row_gfx) != GLR_OK)
            std::abort();
        WGL_FONT_INFO_T fi{};
        fi.e_font_size = FE_FNT_SIZE_SMALL;
        fi.e_font_style = FE_STYLE_REGULAR;
        fi.e_cmap = FE_CMAP_ENC_UNICODE;
        std::strncpy(fi.s_font_name, "ttx_bench", sizeof fi.s_font_name - 1);
        if (wgl_frlm_get_handle_by_info(&frlm, &fi, &h_font) != WGLR_OK) std::abort();
        wgl_ttx_cdb_index_color(&cdb, 7, 1, &fg);
        wgl_ttx_cdb_index_color(&cdb, 4, 0, &bg);
        row = *wgl_ttx_cdb_get_eff_full_row_color(&cdb);
        for (GL_TTX_COLOR_T &c : cols) c = GL_TTX_COLOR_T{&fg, &bg};
        for (int r = 0; r < kRows; ++r)
            for (int c = kGlyphCols; c < 40; ++c) {
                GL_DRCS_CHAR_T &dc = drcs_chars[r][c - kGlyphCols];
                dc.t_fg = fg;
                dc.t_bg = bg;
                std::memcpy(dc.aui1_rows,
                            patterns + ((rows[r].at_cells[c].ui4_char >> 2) & 0x1FF) * WGL_TTX_DRCS_PTN_SIZE,
                            sizeof dc.aui1_rows);
            }
    }
    // The bare calls of row r at (0, y) on g: its glyphs and its DRCS cells.
    void bare_row(HANDLE_T g, int r, int32_t y) const {
        static const uint32_t kMode0 = 0;
        benchmark::DoNotOptimize(x_gl_draw_ttx_string(g, 0, y, chars[r], kGlyphCols, h_font, cols, 0));
        benchmark::DoNotOptimize(
            x_gl_draw_drcs_string(g, kGlyphCols * 12, y, drcs_chars[r], 40 - kGlyphCols, 12, 10, &kMode0));
    }
};

Screen &screen() {
    static Screen s(kW, kH);
    return s;
}

constexpr int32_t kScaledW = 640, kScaledH = 728;  // 40 x 26 cells of 16 x 28

Screen &scaled_screen() {
    static Screen s(kScaledW, kScaledH);
    return s;
}

// Draw calls of one paint of the page, per row drawn (the header row and
// the 24 below), by kind (WGL_TEST_DRAW_*); -1 without the draw log.
double draws_per_row(Screen &s, const GL_RECT_T &all, uint16_t ui2_kind) {
    if (x_wgl_test_draws_start() != 0) return -1;
    BOOL_T flashing = 0;
    (void)wgl_ttx_re_render(&s.re, s.h_gfx, &all, &flashing);
    std::vector<WGL_TEST_DRAW_T> log(WGL_TEST_DRAW_MAX);
    const uint32_t n = x_wgl_test_draws_get(log.data(), WGL_TEST_DRAW_MAX);
    x_wgl_test_draws_stop();
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) k += log[i].ui2_kind == ui2_kind ? 1 : 0;
    return double(k) / (kRows + 1);
}

// Paints of the whole page on s (w x h), with one kind of draw counted.
void render_page(benchmark::State &state, Screen &s, int32_t w, int32_t h, uint16_t ui2_kind, const char *ps_counter) {
    const GL_RECT_T all{0, 0, w, h};
    const double per_row = draws_per_row(s, all, ui2_kind);
    BOOL_T flashing = 0;
    for (auto _ : state) benchmark::DoNotOptimize(wgl_ttx_re_render(&s.re, s.h_gfx, &all, &flashing));
    state.SetItemsProcessed(state.iterations() * kRows * 40);
    state.counters[ps_counter] = per_row;
}

void BM_TtxRenderPage(benchmark::State &state) {
    render_page(state, screen(), kW, kH, WGL_TEST_DRAW_STRING_DRCS, "drcs_strings_per_row");
}

// The reference: the same pixels from the bare calls, one row fill, one
// teletext string and one DRCS string a row, after the page's background.
void BM_TtxBareStrings(benchmark::State &state) {
    Screen &s = screen();
    const GL_RECT_T all{0, 0, kW, kH};
    for (auto _ : state) {
        (void)x_gl_set_color(s.h_gfx, wgl_ttx_cdb_get_eff_full_screen_color(&s.cdb));
        (void)x_gl_fill_rect(s.h_gfx, &all);
        for (int r = 0; r < kRows; ++r) {
            const GL_RECT_T band{0, 20 + 20 * r, kW, 40 + 20 * r};
            (void)x_gl_set_color(s.h_gfx, &s.row);
            (void)x_gl_fill_rect(s.h_gfx, &band);
            s.bare_row(s.h_gfx, r, band.i4_top);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows * 40);
}

// The page at 16 x 28 cells: each row drawn at 12 x 20 on the work surface
// and stretched. The fills the rows wait for (x_gl_surface_fill with its
// wait, on the work surface) are counted once from the draw log, per row
// drawn.
void BM_TtxRenderScaled(benchmark::State &state) {
    render_page(state, scaled_screen(), kScaledW, kScaledH, WGL_TEST_DRAW_FILL, "fill_waits_per_row");
}

// The reference: the bare calls of the unscaled page, each row drawn on a
// row surface and stretched onto its 16 x 28 cells.
void BM_TtxBareScaled(benchmark::State &state) {
    Screen &s = scaled_screen();
    const GL_RECT_T all{0, 0, kScaledW, kScaledH};
    const GL_RECT_T row{0, 0, kW, 20};
    for (auto _ : state) {
        (void)x_gl_set_color(s.h_gfx, wgl_ttx_cdb_get_eff_full_screen_color(&s.cdb));
        (void)x_gl_fill_rect(s.h_gfx, &all);
        for (int r = 0; r < kRows; ++r) {
            (void)x_gl_set_color(s.h_row_gfx, &s.row);
            (void)x_gl_fill_rect(s.h_row_gfx, &row);
            s.bare_row(s.h_row_gfx, r, 0);
            benchmark::DoNotOptimize(
                x_gl_stretch_blt(s.h_gfx, s.h_row_surf, 0, 28 + 28 * r, kScaledW, 28, 0, 0, kW, 20));
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows * 40);
}

// The level-2.5 page with the screen's font set: glyph items, as a set with
// fonts parses them. Judged against the same reference.
void BM_ParsePageGlyphs(benchmark::State &state) {
    Screen &s = screen();
    static Page p(&s.set, &s.frlm);
    parse_page(state, p);
}

// A flash tick on the page, which has no flashing cells.
void BM_TtxTickWithoutChanges(benchmark::State &state) {
    Screen &s = screen();
    BOOL_T still = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(wgl_ttx_re_exec_flash_tick(&s.re, &still, &s.pum));
        wgl_ttx_pum_clear(&s.pum);
    }
    state.SetItemsProcessed(state.iterations() * kRows * 40);
}

}  // namespace

BENCHMARK(BM_ParsePage);
BENCHMARK(BM_ConvertAndLookUp);
BENCHMARK(BM_ParsePageGlyphs);
BENCHMARK(BM_TtxRenderPage);
BENCHMARK(BM_TtxBareStrings);
BENCHMARK(BM_TtxRenderScaled);
BENCHMARK(BM_TtxBareScaled);
BENCHMARK(BM_TtxTickWithoutChanges);

BENCHMARK_MAIN();
