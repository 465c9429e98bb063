// Node pool alloc+free with 16 and 256 nodes live, against glibc malloc+free
// with as many blocks live.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/os_bench_init.h"
#include "x_wgl_util.h"

namespace {

constexpr uint32_t kNodeSize = 48;

void BM_NodePool(benchmark::State &state) {
    tvmw::bench::os_start();
    const auto live = static_cast<size_t>(state.range(0));
    WGL_NPM_T pool;
    if (wgl_npm_init(&pool, kNodeSize, 32, 32) != 0) {
        state.SkipWithError("pool");
        return;
    }
    std::vector<void *> held(live);
    for (void *&p : held) (void)wgl_npm_alloc(&pool, &p);  // the pool has room: cannot fail here
    for (auto _ : state) {
        void *p = nullptr;
        (void)wgl_npm_alloc(&pool, &p);  // as above
        benchmark::DoNotOptimize(p);
        (void)wgl_npm_free(&pool, p);  // a node it just gave
    }
    (void)wgl_npm_deinit(&pool);  // always 0
}

void BM_Malloc(benchmark::State &state) {
    const auto live = static_cast<size_t>(state.range(0));
    std::vector<void *> held(live);
    for (void *&p : held) p = std::malloc(kNodeSize);
    for (auto _ : state) {
        void *p = std::malloc(kNodeSize);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    for (void *p : held) std::free(p);
}

BENCHMARK(BM_NodePool)->Arg(16)->Arg(256);
BENCHMARK(BM_Malloc)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
