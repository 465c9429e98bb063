// Small-block allocator alloc+free against glibc malloc+free, one block and
// a batch of 32 blocks at a time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "x_ssma.h"

namespace {

void setup_area(const benchmark::State &) {
    static std::vector<unsigned char> area(1 << 20);
    ssma_init(area.data(), static_cast<uint32_t>(area.size()));
}

void BM_SsmaAllocFree(benchmark::State &state) {
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        void *p = ssma_alloc(size);
        benchmark::DoNotOptimize(p);
        ssma_free(p);
    }
}

void BM_MallocFree(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

template <void *(*Alloc)(size_t), void (*Free)(void *)>
void batch(benchmark::State &state) {
    void *blocks[32];
    for (auto _ : state) {
        for (int i = 0; i < 32; ++i) blocks[i] = Alloc(static_cast<size_t>(16 + i * 24));
        benchmark::DoNotOptimize(blocks);
        for (int i = 31; i >= 0; --i) Free(blocks[i]);
    }
}

void *ssma_alloc_sz(size_t size) { return ssma_alloc(static_cast<uint32_t>(size)); }

}  // namespace

// Four threads share the one allocator (and its one lock) against four
// threads on malloc's per-thread caches.
BENCHMARK(BM_SsmaAllocFree)->Setup(setup_area)->Arg(16)->Arg(200)->Arg(999)->Threads(1)->Threads(4);
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(200)->Arg(999)->Threads(1)->Threads(4);
BENCHMARK(batch<ssma_alloc_sz, ssma_free>)->Name("BM_SsmaBatch32")->Setup(setup_area);
BENCHMARK(batch<std::malloc, std::free>)->Name("BM_MallocBatch32");
BENCHMARK_MAIN();
