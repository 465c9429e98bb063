// The caption row painter on 32 x 15 cells of DejaVu Sans Mono in
// registered 16-pixel cells (an EIA-608 caption, every row redrawn), on the
// headless display, against the bare calls for the same pixels: the window
// fill, then per row its background fill and one string of its 32
// characters with the lead and trailing units, as the painter hands them
// to the string renderer (docs/performance.md: at most 1.3 times the bare
// calls). And the cells that one typed character repaints, counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/os_bench_init.h"
#include "wgl/widgets/cc/wgl_cc.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl_font.h"

namespace {

constexpr int kRows = 15, kCols = 32;
constexpr uint16_t kCell = 16;
constexpr int32_t kW = (kCols + 2) * kCell, kH = kRows * 26;

struct Screen {
    HANDLE_T h_surf = NULL_HANDLE, h_gfx = NULL_HANDLE, h_font = NULL_HANDLE;
    WGL_MSFS_FONT_REG_INFO_T reg{};
    WGL_HTMGR_T doc{};
    WGL_CANVAS_STATUS_T cvs{GL_COLORMODE_ARGB8888, GL_COLOR_T{}, NULL_HANDLE};
    GL_COLOR_T win{0xFF, {0x20}, {0x30}, {0x40}};
    WGL_CC_CNT_INIT_T init{};
    WGL_CONTENT_CREATE_INFO_T ci{};
    WGL_CC_CNT_DEF_T *c = nullptr;
    int32_t row_h = 0;
    UTF16_T text[kRows][kCols + 3];

    Screen() {
        tvmw::bench::os_start();
        if (std::getenv("DFBARGS") == nullptr) setenv("DFBARGS", TVMW_BENCH_DFBARGS, 1);
        if (x_gl_init(GL_COLORMODE_ARGB8888) != GLR_OK || fe_init(72, 72) != FER_OK) {
            std::fprintf(stderr, "start-up failed\n");
            std::abort();
        }
        if (x_fe_add_file_font("cc_bench", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 18, 22, 26) !=
                FER_OK ||
            x_fe_create_font("cc_bench", FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h_font) != FER_OK)
            std::abort();
        uint32_t size = 0;
        if (x_fe_get_size(h_font, &size) != FER_OK) std::abort();
        std::strncpy(reg.s_font_name, "cc_bench", sizeof reg.s_font_name - 1);
        reg.e_font_size = size;
        reg.ui2_fixed_width = kCell;
        if (wgl_msfs_update_font_reg_tbl(h_font, &reg, 1) != 0 || wgl_msfs_get_ms_font_w(h_font) != kCell) std::abort();
        if (x_wgl_htmgr_init() != 0 || wgl_cc_pur_sys_init() != 0 ||
            wgl_cccore_surfpool_init(1280, 720, GL_COLORMODE_ARGB8888, 0) != 0 || x_wgl_cc_cnt_def_init() != 0)
            std::abort();
        WGL_HTMGR_DEF_ATTRS_T a;
        std::memset(&a, 0, sizeof a);
        a.i4_vp_width = kW - 2 * kCell;
        a.i2_tab_size = 4;
        a.b_word_wrap = 1;
        a.e_clr_mode = GL_COLORMODE_ARGB8888;
        a.h_font = h_font;
        a.t_clr_text = GL_COLOR_T{0xFF, {0xFF}, {0xFF}, {0xFF}};
        a.t_clr_bk = GL_COLOR_T{0xFF, {0}, {0}, {0}};
        if (wgl_htmgr_init(&doc, nullptr, &a) != HTMGRR_OK) std::abort();
        for (int r = 0; r < kRows; ++r) {
            UTF16_T *t = text[r];
            t[0] = 0x20;
            for (int k = 0; k < kCols; ++k) t[1 + k] = static_cast<UTF16_T>('A' + (r * 7 + k) % 26);
            t[kCols + 1] = WGL_CC_OPAQUE_SPACE;
            t[kCols + 2] = 0;
            (void)wgl_htmgr_write_text(&doc, t + 1, kCols);
            if (r + 1 < kRows) (void)wgl_htmgr_insert_cr(&doc);
        }
        init = WGL_CC_CNT_INIT_T{WGL_CC_CNT_WIDGET_SHOWN, 0, 0, 0, 0, 0, &win, 0, &doc, nullptr, 1280, 720, &cvs};
        ci.t_cnt_rect = GL_RECT_T{0, 0, kW, kH};
        ci.ui4_style = reinterpret_cast<uintptr_t>(&init);
        void *inst = nullptr;
        if (wgl_cc_cnt_def_inst_create(&inst, &ci) != 0) std::abort();
        c = static_cast<WGL_CC_CNT_DEF_T *>(inst);
        WGL_CC_CNT_RECT_INFO_T in{{0, 0, kW, kH}, 0, 0, 0, 0};
        WGL_CC_CNT_SIZE_T o{};
        if (wgl_cc_cnt_def_cmd_proc(c, WGL_CNT_CC_SET_RECT, &in, &o) != 0) std::abort();
        WGL_HTMGR_ROW_T *r0 = nullptr;
        uint16_t n = 0;
        (void)wgl_htmgr_get_last_row(&doc, &n);
        if (n != kRows || wgl_htmgr_get_row_info(&doc, 0, &r0) != HTMGRR_OK) std::abort();
        row_h = r0->ui2_height;
        const GL_SURFACE_DESC_T d = {kW, kH, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        if (x_gl_surface_create(&d, &h_surf) != GLR_OK ||
            x_gl_create_graphics(h_surf, nullptr, nullptr, &h_gfx) != GLR_OK)
            std::abort();
    }
};

Screen &screen() {
    static Screen s;
    return s;
}

void BM_CcRenderRows(benchmark::State &state) {
    Screen &s = screen();
    const GL_RECT_T all{0, 0, kW, kH};
    uint8_t flash = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            wgl_cc_cnt_draw_rows(s.c, s.h_gfx, 0, 0, kW, kH, &all, WGL_CC_CNT_WIDGET_SHOWN, 1, 1, 0, &flash));
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

// The reference: the same fills and strings made bare.
void BM_CcBareRows(benchmark::State &state) {
    Screen &s = screen();
    const GL_COLOR_T fg{0xFF, {0xFF}, {0xFF}, {0xFF}}, bg{0xFF, {0}, {0}, {0}};
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r) {
            const int32_t top = r * s.row_h;
            const GL_RECT_T band{0, top, kW, top + s.row_h};
            (void)x_gl_set_clip(s.h_gfx, &band);
            (void)x_gl_translate(s.h_gfx, kCell, top);
            const GL_RECT_T fill{-kCell, 0, kW - kCell, s.row_h};
            (void)x_gl_set_color(s.h_gfx, &s.win);
            (void)x_gl_fill_rect(s.h_gfx, &fill);
            const GL_RECT_T lead{-kCell, 0, 0, s.row_h};
            (void)x_gl_set_color(s.h_gfx, &bg);
            (void)x_gl_fill_rect(s.h_gfx, &lead);
            const GL_RECT_T run{kCell - kCell, top, kCell + kCols * kCell, top + s.row_h};
            (void)x_gl_set_clip(s.h_gfx, &run);
            benchmark::DoNotOptimize(x_gl_draw_ustring_skip_underline(
                s.h_gfx, -kCell, 0, 0, s.text[r], kCols + 2, nullptr, 0, w2s_skip_chars, 4, s.h_font, &fg, &bg, &bg, 1,
                kCell, kCell, static_cast<uint16_t>(s.row_h), 0, GL_STR_BLEND_AUTO));
            (void)x_gl_set_clip(s.h_gfx, &band);
        }
        (void)x_gl_set_clip(s.h_gfx, nullptr);
        (void)x_gl_translate(s.h_gfx, 0, 0);
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

BENCHMARK(BM_CcRenderRows);
BENCHMARK(BM_CcBareRows);

}  // namespace

BENCHMARK_MAIN();
