// Software drawing against the memory traffic it cannot beat: polygon and
// ellipse fills beside memset of the runs of bytes they cover, the blur's box
// sums beside the plain mean over every box. Compare time. (Rotated blits:
// rotate_bench.)
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/os_bench_init.h"
#include "font/glyph_effect.h"
#include "graphics/sw/gl_raster.h"

using namespace tvmw::gl;

namespace {

constexpr GL_COLORMODE_T kArgb = 12;
constexpr int32_t kW = 1280, kH = 720;
// A five-pointed star (even-odd: its centre stays empty) and an ellipse box.
constexpr GL_POINT_T kStar[] = {{640, 20}, {900, 700}, {200, 250}, {1080, 250}, {380, 700}};
constexpr GL_RECT_T kBox{40, 20, 1240, 700};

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

void BM_fill_polygon(benchmark::State &state) {
    tvmw::bench::os_start();
    Screen s;
    for (auto _ : state) {
        (void)gl_fill_polygon(kArgb, s.px.data(), s.pitch, 5, kStar, 0, kW - 1, 0, kH - 1, 0xFF00FF00u);  // always 0
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.covered()));
}

void BM_fill_ellipse(benchmark::State &state) {
    tvmw::bench::os_start();
    Screen s;
    for (auto _ : state) {
        (void)gl_fill_ellipse(kArgb, s.px.data(), s.pitch, &kBox, 0, kW - 1, 0, kH - 1, 0xFF0000FFu);  // always 0
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.covered()));
}

// memset of the runs of bytes a fill covers, row by row as the fill writes.
template <typename Fill>
void memset_runs(benchmark::State &state, Fill fill) {
    Screen s;
    tvmw::bench::os_start();
    fill(s);
    struct Run {
        size_t at, bytes;
    };
    std::vector<Run> runs;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            if (s.px[y * kW + x] != 0 && (x == 0 || s.px[y * kW + x - 1] == 0)) {
                int32_t e = x;
                while (e < kW && s.px[y * kW + e] != 0) ++e;
                runs.push_back(Run{static_cast<size_t>(y) * kW + x, static_cast<size_t>(e - x) * 4});
            }
    const size_t bytes = s.covered();
    for (auto _ : state) {
        for (const Run &r : runs) g_memset(&s.px[r.at], 0x5A, r.bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
void BM_memset_polygon_runs(benchmark::State &state) {
    memset_runs(state, [](Screen &s) {
        (void)gl_fill_polygon(kArgb, s.px.data(), s.pitch, 5, kStar, 0, kW - 1, 0, kH - 1, 1);  // always 0
    });
}
void BM_memset_ellipse_runs(benchmark::State &state) {
    memset_runs(state, [](Screen &s) {
        (void)gl_fill_ellipse(kArgb, s.px.data(), s.pitch, &kBox, 0, kW - 1, 0, kH - 1, 1);  // always 0
    });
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

BENCHMARK(BM_fill_polygon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memset_polygon_runs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fill_ellipse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memset_ellipse_runs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_blur_box_sums);
BENCHMARK(BM_blur_plain_mean);

BENCHMARK_MAIN();
