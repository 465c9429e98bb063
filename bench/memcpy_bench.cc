// x_memcpy against the C library's memcpy, side by side at sizes from a
// few bytes to beyond the caches. Compare the bytes_per_second columns.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "x_clib.h"

namespace {

template <void *(*Copy)(void *, const void *, size_t)>
void copy_bench(benchmark::State &state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<char> src(n, 'x'), dst(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Copy(dst.data(), src.data(), n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Through a pointer, so the compiler cannot inline or specialise the copy.
void *(*volatile g_libc_memcpy)(void *, const void *, size_t) = std::memcpy;
void *libc_memcpy(void *d, const void *s, size_t n) { return g_libc_memcpy(d, s, n); }

void BM_x_memcpy(benchmark::State &state) { copy_bench<x_memcpy>(state); }
void BM_memcpy(benchmark::State &state) { copy_bench<libc_memcpy>(state); }

}  // namespace

BENCHMARK(BM_x_memcpy)->RangeMultiplier(8)->Range(8, 8 << 20);
BENCHMARK(BM_memcpy)->RangeMultiplier(8)->Range(8, 8 << 20);

BENCHMARK_MAIN();
