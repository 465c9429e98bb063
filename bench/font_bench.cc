// The font engine against FreeType called directly on the same face at 24
// pixels: a cache hit against FreeType's load and render, a miss against the
// same load (one character, and the characters of a line), and the
// measurement of a warm string per character at two lengths (the time must
// grow with the length, not its square).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string>

#include "bench/os_bench_init.h"
#include "x_fe.h"

namespace {

constexpr uint8_t kPx = 24;

HANDLE_T font() {
    static HANDLE_T h = [] {
        tvmw::bench::os_start();
        fe_init(72, 72);
        x_fe_add_file_font("bench", FONT_DEJAVU, kPx, kPx, kPx);
        HANDLE_T f = NULL_HANDLE;
        x_fe_create_font("bench", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &f);
        return f;
    }();
    return h;
}

FT_Face ft_face() {
    static FT_Face face = [] {
        FT_Library lib = nullptr;
        FT_Face f = nullptr;
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, FONT_DEJAVU, 0, &f);
        FT_Set_Char_Size(f, kPx * 64, kPx * 64, 72, 72);
        return f;
    }();
    return face;
}

void BM_B1_fe_load_char_hit(benchmark::State &state) {
    HANDLE_T h = font();
    FE_GLYPH_T g{};
    x_fe_load_char(h, 'g', &g);
    for (auto _ : state) {
        g.ui4_load_flags = 0;
        benchmark::DoNotOptimize(x_fe_load_char(h, 'g', &g));
    }
    if (g.b_cached != 1) state.SkipWithError("not a hit");
}
BENCHMARK(BM_B1_fe_load_char_hit);

void BM_B1_ft_load_char_render(benchmark::State &state) {
    FT_Face f = ft_face();
    for (auto _ : state) benchmark::DoNotOptimize(FT_Load_Char(f, 'g', FT_LOAD_RENDER));
}
BENCHMARK(BM_B1_ft_load_char_render);

void BM_B2_fe_load_char_miss(benchmark::State &state) {
    HANDLE_T h = font();
    FE_GLYPH_T g{};
    for (auto _ : state) {
        x_fe_cache_flush();
        benchmark::DoNotOptimize(x_fe_load_char(h, 'g', &g));
    }
    if (g.b_cached != 0) state.SkipWithError("not a miss");
}
BENCHMARK(BM_B2_fe_load_char_miss);

void BM_B2_ft_load_char(benchmark::State &state) {
    FT_Face f = ft_face();
    for (auto _ : state) benchmark::DoNotOptimize(FT_Load_Char(f, 'g', FT_LOAD_RENDER));
}
BENCHMARK(BM_B2_ft_load_char);

// The distinct characters of a guide line, each a miss once a round: glyph
// data and metrics spread over the file, as new text on the screen reads them.
constexpr char kLine[] = "The Evening News: weather, sport & films at 21:30 (HD) - Quiz? Jukebox! VOD/PVR [12+]";

void BM_B2_fe_load_line_miss(benchmark::State &state) {
    HANDLE_T h = font();
    FE_GLYPH_T g{};
    for (auto _ : state) {
        x_fe_cache_flush();
        for (const char *p = kLine; *p != '\0'; ++p) benchmark::DoNotOptimize(x_fe_load_char(h, uint8_t(*p), &g));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sizeof kLine - 1));
}
BENCHMARK(BM_B2_fe_load_line_miss);

void BM_B2_ft_load_line(benchmark::State &state) {
    FT_Face f = ft_face();
    for (auto _ : state) {
        for (const char *p = kLine; *p != '\0'; ++p)
            benchmark::DoNotOptimize(FT_Load_Char(f, uint8_t(*p), FT_LOAD_RENDER));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sizeof kLine - 1));
}
BENCHMARK(BM_B2_ft_load_line);

// Guide-like UTF-8 text of the given size, mostly Latin with some accents.
std::string text(size_t bytes) {
    static const char *const words[] = {"News ",  "Weather ",      "Caf\xC3\xA9 ", "Film ", "Sport ",
                                        "Drama ", "S\xC3\xA9rie ", "Live ",        "Quiz ", "Music "};
    std::string s;
    for (uint32_t x = 7; s.size() < bytes; x = x * 1103515245u + 12345u) s += words[(x >> 16) % 10];
    s.resize(bytes);
    while (!s.empty() && (static_cast<uint8_t>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty() && static_cast<uint8_t>(s.back()) >= 0xC0) s.pop_back();
    return s;
}

void BM_B4_fe_string_size_utf8(benchmark::State &state) {
    HANDLE_T h = font();
    x_fe_set_encoding(h, FE_ENCODING_UTF8);
    const std::string s = text(static_cast<size_t>(state.range(0)));
    const uint32_t chars = x_fe_strlen(s.c_str(), FE_ENCODING_UTF8, 0);
    int32_t w = 0, hh = 0;
    x_fe_get_string_size(h, s.c_str(), -1, &w, &hh);  // warm
    for (auto _ : state) benchmark::DoNotOptimize(x_fe_get_string_size(h, s.c_str(), -1, &w, &hh));
    state.counters["per_char"] = benchmark::Counter(
        static_cast<double>(chars), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_B4_fe_string_size_utf8)->Arg(1024)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
