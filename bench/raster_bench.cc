// Software drawing against the memory traffic it cannot beat: polygon and
// ellipse fills beside memset of the bytes they cover, rotated blits beside
// memcpy of the same bytes, the blur's box sums beside the plain mean over
// every box. Compare bytes_per_second (fills, blits) or time (blur).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/os_bench_init.h"
#include "font/glyph_effect.h"
#include "graphics/sw/gl_raster.h"
#include "graphics/sw/gl_rotate.h"

using namespace tvmw::gl;

namespace {

constexpr GL_COLORMODE_T kArgb = 12, kRgb565 = 9;
constexpr int32_t kW = 1280, kH = 720;

struct Screen {
    std::vector<uint32_t> px = std::vector<uint32_t>(kW * kH);
    int32_t pitch = kW * 4;
    size_t covered() const {
        size_t n = 0;
        for (uint32_t v : px) n += v != 0;
        return n * 4;
    }
};

// Through a pointer, so that the compiler cannot fold the reference.
void *(*volatile g_memset)(void *, int, size_t) = std::memset;
void *(*volatile g_memcpy)(void *, const void *, size_t) = std::memcpy;

void BM_fill_polygon(benchmark::State &state) {
    tvmw::bench::os_start();
    Screen s;
    const GL_POINT_T star[] = {{640, 20}, {900, 700}, {200, 250}, {1080, 250}, {380, 700}};
    for (auto _ : state) {
        (void)gl_fill_polygon(kArgb, s.px.data(), s.pitch, 5, star, 0, kW - 1, 0, kH - 1, 0xFF00FF00u);  // always 0
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.covered()));
}

void BM_fill_ellipse(benchmark::State &state) {
    tvmw::bench::os_start();
    Screen s;
    const GL_RECT_T box{40, 20, 1240, 700};
    for (auto _ : state) {
        (void)gl_fill_ellipse(kArgb, s.px.data(), s.pitch, &box, 0, kW - 1, 0, kH - 1, 0xFF0000FFu);  // always 0
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.covered()));
}

// memset of the bytes the fills above cover (row by row, as they write).
void BM_memset_covered(benchmark::State &state) {
    Screen s;
    const GL_RECT_T box{40, 20, 1240, 700};
    tvmw::bench::os_start();
    (void)gl_fill_ellipse(kArgb, s.px.data(), s.pitch, &box, 0, kW - 1, 0, kH - 1, 1);  // always 0
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (int32_t y = 0; y < kH; ++y) {
        int32_t x0 = -1, x1 = -1;
        for (int32_t x = 0; x < kW; ++x)
            if (s.px[y * kW + x] != 0) {
                if (x0 < 0) x0 = x;
                x1 = x;
            }
        spans.emplace_back(x0, x1);
    }
    const size_t bytes = s.covered();
    for (auto _ : state) {
        for (int32_t y = 0; y < kH; ++y)
            if (spans[y].first >= 0)
                g_memset(&s.px[y * kW + spans[y].first], 0x5A, (spans[y].second - spans[y].first + 1) * 4u);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void rotate(benchmark::State &state, GL_COLORMODE_T src_mode, uint32_t rot) {
    const uint32_t sb = src_mode == kArgb ? 4 : 2;
    std::vector<uint8_t> src(static_cast<size_t>(kW) * kH * sb, 0x3C), dst(static_cast<size_t>(kW) * kH * 4);
    const bool turned = rot == 90 || rot == 270;
    const GL_SW_BUF_T s{src_mode, src.data(), static_cast<int32_t>(kW * sb), {0, 0, kW, kH}};
    const GL_SW_BUF_T d{kArgb, dst.data(), (turned ? kH : kW) * 4, {0, 0, turned ? kH : kW, turned ? kW : kH}};
    for (auto _ : state) {
        (void)gl_sw_rotate_buffers(&d, &s, 0, 0, 0, 0, kW, kH, 0xFF, 0, rot);  // always 0
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
void BM_rotate_90_argb(benchmark::State &state) { rotate(state, kArgb, 90); }
void BM_rotate_270_argb(benchmark::State &state) { rotate(state, kArgb, 270); }
void BM_rotate_180_argb(benchmark::State &state) { rotate(state, kArgb, 180); }
void BM_rotate_0_rgb565_to_argb(benchmark::State &state) { rotate(state, kRgb565, 0); }

void BM_memcpy_screen(benchmark::State &state) {
    std::vector<uint8_t> src(static_cast<size_t>(kW) * kH * 4, 0x3C), dst(src.size());
    for (auto _ : state) {
        g_memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// A 48-pixel glyph blurred with radius 3.
void *mem_alloc(FT_Memory, long n) { return std::malloc(static_cast<size_t>(n)); }
void mem_free(FT_Memory, void *p) { std::free(p); }
void *mem_realloc(FT_Memory, long, long n, void *p) { return std::realloc(p, static_cast<size_t>(n)); }
FT_MemoryRec_ g_mem{nullptr, mem_alloc, mem_free, mem_realloc};

FE_BITMAP_T glyph() {
    FE_BITMAP_T b{};
    b.rows = b.width = 48;
    b.pitch = 48;
    b.pixel_mode = FT_PIXEL_MODE_GRAY;
    b.num_grays = 256;
    b.num_planes = 1;
    b.buffer = static_cast<unsigned char *>(std::malloc(48 * 48));
    for (int i = 0; i < 48 * 48; ++i) b.buffer[i] = static_cast<unsigned char>((i * 37) % 7 < 3 ? 255 : 0);
    return b;
}

void BM_blur_box_sums(benchmark::State &state) {
    const FE_BITMAP_T g = glyph();
    for (auto _ : state) {
        FE_BITMAP_T b{};
        (void)fe_bitmap_copy(&g_mem, &g, &b);    // 0: memory is plentiful here
        (void)fe_bitmap_blurred(&g_mem, &b, 3);  // 0 for a grey glyph
        (void)fe_bitmap_done(&g_mem, &b);        // 0
    }
    std::free(g.buffer);
}

// The mean over every 2r x 2r box summed pixel by pixel.
void BM_blur_plain_mean(benchmark::State &state) {
    const FE_BITMAP_T g = glyph();
    const int r = 3, W = 48 + 2 * r, H = 48 + 2 * r;
    std::vector<uint8_t> work(static_cast<size_t>(W * H)), out(2 * work.size());
    for (auto _ : state) {
        std::fill(work.begin(), work.end(), 0);
        for (int y = 0; y < 48; ++y) std::memcpy(&work[(y + r) * W + r], g.buffer + y * 48, 48);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                unsigned sum = 0, n = 0;
                for (int y = Y - r; y < Y + r; ++y)
                    for (int x = X - r; x < X + r; ++x)
                        if (x >= 0 && y >= 0 && x < W && y < H) {
                            sum += work[y * W + x];
                            ++n;
                        }
                out[Y * W + X] = static_cast<uint8_t>(std::min(255u, sum / (n ? n : 1) + work[Y * W + X]));
            }
        benchmark::DoNotOptimize(out.data());
    }
    std::free(g.buffer);
}

}  // namespace

BENCHMARK(BM_fill_polygon);
BENCHMARK(BM_fill_ellipse);
BENCHMARK(BM_memset_covered);
BENCHMARK(BM_rotate_90_argb);
BENCHMARK(BM_rotate_270_argb);
BENCHMARK(BM_rotate_180_argb);
BENCHMARK(BM_rotate_0_rgb565_to_argb);
BENCHMARK(BM_memcpy_screen);
BENCHMARK(BM_blur_box_sums);
BENCHMARK(BM_blur_plain_mean);

BENCHMARK_MAIN();
