// Double-byte conversion through the built-in tables against glibc iconv, on
// 4 KB of mixed ASCII and double-byte text per character set, and UTF-8
// conversion against iconv.
//
// The headline is the byte-stream form, x_multi_byte_to_unicode_ex, which
// takes the same bytes iconv takes. The unit form (BM_..._presplit) is given
// the text already split into one 16-bit unit per character, work that iconv
// does itself: it is listed for its own callers, not as the comparison.
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "x_uc_str.h"

namespace {

struct Charset {
    const char *converter;
    const UTF16_T (*rows)[128];
    uint8_t first_trail;
    uint32_t num_rows;
};

const Charset kCharsets[] = {
    {"CP936", ac_gb_2312, 0x40, 191},
    {"CP950", ac_big5, 0x40, 191},
    {"CP932", ac_shift_jis, 0x40, 189},
    {"CP949", ac_kr, 0x41, 190},
};

// The same text twice: as bytes, and as one 16-bit unit per character (the
// character's bytes in text order) for the unit form.
struct Text {
    std::vector<uint8_t> bytes;
    std::vector<UTF16_T> units;
};

UTF16_T unit_of(uint8_t lead, uint8_t trail) {
    const uint8_t b[2] = {lead, trail};
    UTF16_T u;
    std::memcpy(&u, b, 2);
    return u;
}

// About one character in three is ASCII, as in programme guides and labels.
Text mixed_text(const Charset &c, size_t size) {
    std::vector<std::pair<uint8_t, uint8_t>> dbcs;
    for (uint32_t row = 0; row < c.num_rows; ++row) {
        for (uint32_t col = 0; col < 128; ++col) {
            if (c.rows[row][col] != 0) dbcs.emplace_back(0x80 + col, c.first_trail + row);
        }
    }
    std::mt19937 rng(42);
    Text t;
    while (t.bytes.size() < size) {
        if (rng() % 3 == 0) {
            const uint8_t a = static_cast<uint8_t>(0x20 + rng() % 0x5F);
            t.bytes.push_back(a);
            t.units.push_back(unit_of(a, 0));
        } else {
            const auto &d = dbcs[rng() % dbcs.size()];
            t.bytes.push_back(d.first);
            t.bytes.push_back(d.second);
            t.units.push_back(unit_of(d.first, d.second));
        }
    }
    return t;
}

constexpr size_t kTextBytes = 4096;

void BM_multi_byte_to_unicode(benchmark::State &state) {
    const uint32_t type = static_cast<uint32_t>(state.range(0));
    const Text text = mixed_text(kCharsets[type], kTextBytes);
    std::vector<UTF16_T> out(text.units.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            x_multi_byte_to_unicode(text.units.data(), static_cast<uint32_t>(text.units.size()), type, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.bytes.size()));
    state.SetLabel(kCharsets[type].converter);
}

void BM_multi_byte_to_unicode_ex(benchmark::State &state) {
    const uint32_t type = static_cast<uint32_t>(state.range(0));
    const Text text = mixed_text(kCharsets[type], kTextBytes);
    std::vector<UTF16_T> out(text.bytes.size());
    for (auto _ : state) {
        uint32_t used = 0, count = static_cast<uint32_t>(out.size());
        benchmark::DoNotOptimize(x_multi_byte_to_unicode_ex(reinterpret_cast<const char *>(text.bytes.data()),
                                                            static_cast<uint32_t>(text.bytes.size()), &used, type,
                                                            out.data(), &count));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.bytes.size()));
    state.SetLabel(kCharsets[type].converter);
}

void run_iconv(benchmark::State &state, iconv_t cd, const void *in, size_t in_len, std::vector<char> *out) {
    for (auto _ : state) {
        char *ip = const_cast<char *>(static_cast<const char *>(in));
        char *op = out->data();
        size_t il = in_len, ol = out->size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(iconv(cd, &ip, &il, &op, &ol));
        benchmark::ClobberMemory();
    }
}

void BM_iconv_to_ucs2(benchmark::State &state) {
    const Charset &c = kCharsets[state.range(0)];
    const Text text = mixed_text(c, kTextBytes);
    iconv_t cd = iconv_open("UCS-2LE", c.converter);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(text.bytes.size() * 2 + 16);
    run_iconv(state, cd, text.bytes.data(), text.bytes.size(), &out);
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.bytes.size()));
    state.SetLabel(c.converter);
}

// Latin, Greek, CJK and an emoji: one to four UTF-8 bytes per character.
std::vector<UTF16_T> utf16_text() {
    const char16_t sample[] = u"Programme 7: caf\u00E9 \u03B1\u03B2 \u65B0\u95FB\u3042 \U0001F600 ";
    std::vector<UTF16_T> s;
    while (s.size() < 2048) {
        for (const char16_t *p = sample; *p != 0; ++p) s.push_back(static_cast<UTF16_T>(*p));
    }
    s.push_back(0);
    return s;
}

void BM_w2s_to_ps(benchmark::State &state) {
    const std::vector<UTF16_T> src = utf16_text();
    std::vector<char> out(src.size() * 3 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(x_uc_w2s_to_ps(src.data(), out.data(), static_cast<uint32_t>(out.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (src.size() - 1) * 2));
}

void BM_iconv_utf16_to_utf8(benchmark::State &state) {
    const std::vector<UTF16_T> src = utf16_text();
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(src.size() * 3 + 1);
    run_iconv(state, cd, src.data(), (src.size() - 1) * 2, &out);
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (src.size() - 1) * 2));
}

}  // namespace

BENCHMARK(BM_multi_byte_to_unicode_ex)->DenseRange(0, 3);
BENCHMARK(BM_multi_byte_to_unicode)->Name("BM_multi_byte_to_unicode_presplit")->DenseRange(0, 3);
BENCHMARK(BM_iconv_to_ucs2)->DenseRange(0, 3);
BENCHMARK(BM_w2s_to_ps);
BENCHMARK(BM_iconv_utf16_to_utf8);

BENCHMARK_MAIN();
