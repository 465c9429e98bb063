// Widget text paths against their references: fitting a 200-character line
// against the font engine's measure of the same line, and the visual, shaped
// form of 1 KiB of mixed Arabic and Latin text against ICU's reordering
// plus ICU's shaping.
#include <benchmark/benchmark.h>
#include <unicode/ubidi.h>
#include <unicode/ushape.h>

#include <string>
#include <vector>

#include "bench/os_bench_init.h"
#include "x_fe.h"
#include "x_wgl_bidi.h"
#include "x_wgl_font.h"

namespace {

// The handle is a function-local static, so the engine start, font registration and font creation
// run once, on the first call, and stay out of the timed loops. Both C1 benchmarks then measure
// with the same handle, which is kept until the process ends.
HANDLE_T font() {
    static HANDLE_T h = [] {
        tvmw::bench::os_start();
        fe_init(72, 72);
        x_fe_add_file_font("bench", FONT_DEJAVU, 20, 20, 20);
        wgl_font_init(0);
        WGL_FONT_INFO_T i{};
        i.e_font_size = FE_FNT_SIZE_SMALL;
        i.e_font_style = FE_STYLE_REGULAR;
        i.e_cmap = FE_CMAP_ENC_UNICODE;
        HANDLE_T f = NULL_HANDLE;
        wgl_font_create(&i, &f);
        // Both C1 loops pass UTF-16 units, so the font has to be told the encoding before its
        // first use.
        x_fe_set_encoding(f, FE_ENCODING_UTF16);
        return f;
    }();
    return h;
}

// The ten words add up to 50 units, so four rounds give exactly 200 and the resize only matters if
// the words change.
const std::u16string &line200() {
    static const std::u16string s = [] {
        std::u16string t;
        const std::u16string words[] = {u"The ",  u"quick ", u"brown ", u"fox ",  u"jumps ",
                                        u"over ", u"the ",   u"lazy ",  u"dog, ", u"1234 "};
        for (size_t i = 0; t.size() < 200; ++i) t += words[i % 10];
        t.resize(200);
        return t;
    }();
    return s;
}

void BM_C1_fit_line_200(benchmark::State &state) {
    HANDLE_T h = font();
    const auto *s = reinterpret_cast<const UTF16_T *>(line200().c_str());
    for (auto _ : state) {
        const UTF16_T *next = nullptr;
        uint32_t n = 0;
        int32_t w = 0;
        // A box of 1 << 20 leaves over 5000 per character, so the width never ends the fit early
        // and all 200 characters are measured, as in the reference.
        wgl_get_max_char_in_box(h, s, 200, FALSE, 1 << 20, reinterpret_cast<const UTF16_T *>(u" "), &next, &n, &w);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_C1_fit_line_200);

void BM_C1_fe_string_size_200(benchmark::State &state) {
    HANDLE_T h = font();
    const auto *s = line200().c_str();
    for (auto _ : state) {
        int32_t w = 0, ht = 0;
        x_fe_get_string_size(h, s, 200, &w, &ht);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_C1_fe_string_size_200);

// 512 UTF-16 units: Arabic words, Latin words, digits of both kinds,
// brackets and punctuation, in two paragraphs.
const std::u16string &mixed1k() {
    static const std::u16string s = [] {
        const std::u16string parts[] = {u"\u0645\u0631\u062D\u0628\u0627 ",
                                        u"hello ",
                                        u"\u0628\u0627\u0644\u0639\u0627\u0644\u0645 ",
                                        u"(2026) ",
                                        u"\u0661\u0662\u0663 ",
                                        u"world, ",
                                        u"\u0644\u0627 \u0634\u064A\u0621 ",
                                        u"TV-set: ",
                                        u"\u0642\u0646\u0627\u0629 ",
                                        u"42% "};
        std::u16string t;
        // One round of the parts is 62 units: eight rounds make 496, three more parts reach 516,
        // and the resize cuts the last four.
        for (size_t i = 0; t.size() < 512; ++i) t += parts[i % 10];
        t.resize(512);
        // Overwrites a unit instead of inserting one, which keeps the length at 512. Index 256 is
        // the first "l" of a "hello", so the second paragraph opens with Latin "lo" while the
        // first opens with Arabic.
        t[256] = u'\n';
        return t;
    }();
    return s;
}

void BM_C2_reorder_arabic_1k(benchmark::State &state) {
    tvmw::bench::os_start();
    const std::u16string &s = mixed1k();
    std::vector<UTF16_T> out(s.size());
    for (auto _ : state) {
        uint16_t len = 0;
        uint8_t dir[2] = {1, 0};
        reorder_arabic(reinterpret_cast<const UTF16_T *>(s.c_str()), 0, dir, out.data(), &len);
        benchmark::DoNotOptimize(len);
    }
}
BENCHMARK(BM_C2_reorder_arabic_1k);

void BM_C2_icu_bidi_shape_1k(benchmark::State &state) {
    const std::u16string &s = mixed1k();
    std::vector<UChar> vis(s.size() + 8), shaped(s.size() + 8);
    for (auto _ : state) {
        // Reset on each pass, because ICU calls return at once when handed a code that already
        // holds a failure.
        UErrorCode e = U_ZERO_ERROR;
        UBiDi *b = ubidi_openSized(static_cast<int32_t>(s.size()), 0, &e);
        // The default level follows each paragraph's first strong character: right-to-left for the
        // first, left-to-right for the second.
        ubidi_setPara(b, s.data(), static_cast<int32_t>(s.size()), UBIDI_DEFAULT_LTR, nullptr, &e);
        int32_t n = ubidi_writeReordered(b, vis.data(), static_cast<int32_t>(vis.size()), UBIDI_DO_MIRRORING, &e);
        ubidi_close(b);
        // Shaping reads the reordered text, hence the visual flag. Lam followed by alef joins into
        // one unit, so n can shrink here.
        n = u_shapeArabic(vis.data(), n, shaped.data(), static_cast<int32_t>(shaped.size()),
                          U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_VISUAL_LTR, &e);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_C2_icu_bidi_shape_1k);

}  // namespace

BENCHMARK_MAIN();
