// Teletext row parsing of a full level-2.5 page (national G0 sets, G2,
// diacritics, mosaics, flashing cells, a CLUT 2/3 page) in all six flash
// phases, against the same character conversions and colour look-ups in a
// plain loop over the cells: the ratio is what the parse adds (flash
// patterns, conceal, box and background rules, item records).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/os_bench_init.h"
#include "wgl/widgets/teletext/wgl_ttx_cdb.h"

namespace {

struct Page {
    WGL_TTX_ROW_T rows[25];
    WGL_TTX_MAIN_ROWS_T main{};
    uint16_t clut[32];
    WGL_TTX_PAGE_INFO_T info{};
    WGL_TTX_CDB_T cdb{};
    WGL_CANVAS_STATUS_T cvsst{};

    Page() {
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
        WGL_TTX_DISP_INFO_T disp{};
        disp.u_layout.t_normal.ui1_vgrid_rows = 26;
        disp.u_layout.t_normal.ui1_first_main_row = 1;
        (void)wgl_ttx_cdb_init(&cdb, &init, 0, &disp, nullptr, nullptr, 0, &cvsst, nullptr);
        wgl_ttx_cdb_set_widget_size(&cdb, 720, 576);
        wgl_ttx_cdb_main_page_set_info(&cdb, 1, &info);
    }
};

Page &page() {
    static Page p;
    return p;
}

void BM_ParsePage(benchmark::State &state) {
    Page &p = page();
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

}  // namespace

BENCHMARK(BM_ParsePage);
BENCHMARK(BM_ConvertAndLookUp);

BENCHMARK_MAIN();
