// String drawing with cached glyphs. The direct renderer beside a plain
// per-pixel copy of the same glyph boxes (the glyphs loaded beforehand); the
// segmented renderer beside the direct render into a blank surface plus one
// DirectFB compose of the run onto the target, measured alone. A menu line of
// 30 characters of DejaVu Sans at 24 pixels on 1280 x 720 ARGB8888.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/os_bench_init.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"

namespace {

constexpr uint32_t kW = 1280, kH = 720;
const UTF16_T kLine[] = {'M', 'e', 'n', 'u', ' ', 'i', 't', 'e', 'm', ' ', 'n', 'u', 'm', 'b', 'e',
                         'r', ' ', '1', '2', ':', ' ', 'S', 'e', 't', 't', 'i', 'n', 'g', 's', '.'};
constexpr uint16_t kLen = sizeof kLine / sizeof kLine[0];

struct Box {
    int32_t x, y, w, h, pitch;
    std::vector<uint8_t> bits;
};

struct Env {
    HANDLE_T dst = NULL_HANDLE, run = NULL_HANDLE, font = NULL_HANDLE;
    std::vector<Box> boxes;
    int32_t run_w = 0, run_h = 0;
};

HANDLE_T make(uint32_t w, uint32_t h) {
    const GL_SURFACE_DESC_T d = {w, h, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T s = NULL_HANDLE;
    if (x_gl_surface_create(&d, &s) != GLR_OK) std::abort();
    return s;
}

Env &env() {
    static Env *e = [] {
        tvmw::bench::os_start();
        if (std::getenv("DFBARGS") == nullptr) setenv("DFBARGS", TVMW_BENCH_DFBARGS, 1);
        if (x_gl_init(GL_COLORMODE_ARGB8888) != GLR_OK || fe_init(72, 72) != FER_OK) std::abort();
        auto *n = new Env;
        if (x_fe_add_file_font("bench", FONT_DEJAVU, 24, 24, 24) != FER_OK ||
            x_fe_create_font("bench", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &n->font) != FER_OK)
            std::abort();
        n->dst = make(kW, kH);
        n->run = make(kW, 64);
        // The glyph boxes as the direct renderer places them.
        int16_t h = 0, d = 0;
        (void)x_fe_get_height(n->font, &h);  // the font was just opened
        (void)x_fe_get_descender(n->font, &d);
        int32_t pen = 10;
        for (UTF16_T c : kLine) {
            FE_GLYPH_T g{};
            int32_t ax = 0, ay = 0;
            if (x_fe_get_glyph_advance(n->font, c, &ax, &ay) != FER_OK || x_fe_load_char(n->font, c, &g) != FER_OK)
                std::abort();
            if (g.i4_width > 0 && g.i4_rows > 0) {
                Box b{pen + g.i4_left, 100 + h + d - 1 - g.i4_top, g.i4_width, g.i4_rows, g.i4_pitch, {}};
                b.bits.assign(g.pui1_buffer, g.pui1_buffer + size_t(g.i4_rows) * g.i4_pitch);
                n->boxes.push_back(std::move(b));
            }
            pen += ax;
        }
        n->run_w = pen - 10 + 4;
        n->run_h = h + (h + d) / 4;
        return n;
    }();
    return *e;
}

const GL_COLOR_T kWhite = {255, {255}, {255}, {255}};

void BM_direct_ours(benchmark::State &st) {
    Env &e = env();
    for (auto _ : st) {
        if (x_gl_surface_draw_ustring(e.dst, 10, 100, kLine, kLen, e.font, &kWhite, nullptr, nullptr) != GLR_OK)
            std::abort();
    }
}
BENCHMARK(BM_direct_ours);

// The renderer's rule for ARGB8888 as the direct renderer calls it (alpha
// from the coverage, the colour as given, the destination not read): each
// covered pixel becomes coverage << 24 | the colour, a blank one stays. So
// this loop writes the same pixels, minus the look-ups and clipping.
void BM_direct_copy_loop(benchmark::State &st) {
    Env &e = env();
    GL_LOCK_INFO_T t;
    for (auto _ : st) {
        if (x_gl_surface_lock(e.dst, nullptr, 0, &t) != GLR_OK) std::abort();
        uint8_t *px = static_cast<uint8_t *>(t.at_subplane[0].pv_bits);
        const uint32_t pitch = t.at_subplane[0].ui4_pitch;
        for (const Box &b : e.boxes)
            for (int32_t y = 0; y < b.h; ++y) {
                uint8_t *row = px + size_t(b.y + y) * pitch + size_t(b.x) * 4;
                const uint8_t *s = b.bits.data() + size_t(y) * b.pitch;
                for (int32_t x = 0; x < b.w; ++x) {
                    if (s[x] == 0) continue;
                    const uint32_t v =
                        uint32_t(s[x]) << 24 | uint32_t(kWhite.u1.r) << 16 | uint32_t(kWhite.u2.g) << 8 | kWhite.u3.b;
                    std::memcpy(row + size_t(x) * 4, &v, 4);
                }
            }
        (void)x_gl_surface_unlock(e.dst, nullptr);  // locked just above
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_direct_copy_loop);

void BM_segmented_ours(benchmark::State &st) {
    Env &e = env();
    for (auto _ : st) {
        if (x_gl_surface_draw_ustring_ex(e.dst, 10, 200, 200, kLine, kLen, nullptr, 0, e.font, &kWhite, nullptr,
                                         nullptr, 0, 0, 0, 0, 0, GL_STR_BLEND_COMPOSE) != GLR_OK)
            std::abort();
    }
}
BENCHMARK(BM_segmented_ours);

void BM_segmented_direct_plus_compose(benchmark::State &st) {
    Env &e = env();
    const GL_COLOR_T clear = {0, {0}, {0}, {0}};
    const GL_RECT_T all = {0, 0, int32_t(kW), 64};
    for (auto _ : st) {
        // The scratch's clearing of the run's columns, the glyphs, one compose.
        if (x_gl_surface_draw_rect(e.run, &all, &clear, 1, GL_DRAW_FILL, 0) != GLR_OK ||
            x_gl_surface_draw_ustring(e.run, 0, 1, kLine, kLen, e.font, &kWhite, nullptr, nullptr) != GLR_OK ||
            x_gl_surface_compose(e.dst, e.run, 10, 200, 0, 0, uint32_t(e.run_w), uint32_t(e.run_h), 255,
                                 GL_COMPOSE_SRC_OVER, 0) != GLR_OK)
            std::abort();
    }
}
BENCHMARK(BM_segmented_direct_plus_compose);

}  // namespace

BENCHMARK_MAIN();
