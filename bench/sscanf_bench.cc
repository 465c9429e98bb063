// x_sscanf against glibc's sscanf, side by side per case: the pairs
// "<case>/x_sscanf" and "<case>/sscanf" read the same text with the same
// format into the same variables. Compare their times.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "x_clib.h"

namespace {

using ScanFn = int (*)(const char *, const char *, ...);

// Through pointers, so that neither call is specialised by the compiler.
ScanFn volatile g_ours = x_sscanf;
ScanFn volatile g_libc = std::sscanf;

struct Case {
    const char *name;
    const char *text;
    const char *format;
};
constexpr Case kCases[] = {
    {"int", "123456", "%d"},
    {"hex", "0x1f2e3d", "%i"},
    {"two ints and a word", "42 -17 channel", "%d %d %s"},
    {"double", "12345.678e-2", "%lf"},
    {"set", "key=value", "%[a-z]=%s"},
};

void scan(benchmark::State &state, ScanFn volatile *fn) {
    const Case &c = kCases[state.range(0)];
    state.SetLabel(c.name);
    long long a = 0, b = 0;
    char s1[32], s2[32];
    for (auto _ : state) {
        int r;
        switch (state.range(0)) {
        case 3: r = (*fn)(c.text, c.format, reinterpret_cast<double *>(&a)); break;
        case 4: r = (*fn)(c.text, c.format, s1, s2); break;
        default: r = (*fn)(c.text, c.format, &a, &b, s1); break;
        }
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(a);
    }
}

void BM_x_sscanf(benchmark::State &state) { scan(state, &g_ours); }
void BM_sscanf(benchmark::State &state) { scan(state, &g_libc); }
BENCHMARK(BM_x_sscanf)->DenseRange(0, 4);
BENCHMARK(BM_sscanf)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
