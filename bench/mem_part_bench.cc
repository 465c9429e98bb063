// Fixed-block and dynamic partition alloc+free against glibc malloc+free.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/os_bench_init.h"
#include "os/os_internal.h"
#include "x_mem.h"

namespace {

constexpr size_t kAreaSize = 1 << 20;
constexpr int kOwnParts = 4;
HANDLE_T g_fixed = NULL_HANDLE;
HANDLE_T g_dynamic = NULL_HANDLE;
HANDLE_T g_own[kOwnParts] = {};  // one dynamic partition per thread

void setup_parts(const benchmark::State &) {
    tvmw::bench::os_start();
    if (g_fixed == NULL_HANDLE) {
        static std::vector<char> fixed_area(kAreaSize), dyn_area(kAreaSize);
        x_mem_part_create(&g_fixed, "bench_fixed", fixed_area.data(), kAreaSize, 64);
        x_mem_part_create(&g_dynamic, "bench_dyn", dyn_area.data(), kAreaSize, 0);
        static std::vector<char> own_area(kOwnParts * kAreaSize);
        for (int i = 0; i < kOwnParts; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "bench_own%d", i);
            x_mem_part_create(&g_own[i], name, own_area.data() + i * kAreaSize, kAreaSize, 0);
        }
    }
}

void BM_FixedPartition(benchmark::State &state) {
    for (auto _ : state) {
        void *p = x_mem_part_alloc(g_fixed, 48);
        benchmark::DoNotOptimize(p);
        x_mem_free(p);
    }
}

void BM_DynamicPartition(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = x_mem_part_alloc(g_dynamic, size);
        benchmark::DoNotOptimize(p);
        x_mem_free(p);
    }
}

// Each thread on a partition of its own: the partitions' locks are
// independent (and each stays with its one thread).
void BM_DynamicPartitionPerThread(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    HANDLE_T h = g_own[state.thread_index() % kOwnParts];
    for (auto _ : state) {
        void *p = x_mem_part_alloc(h, size);
        benchmark::DoNotOptimize(p);
        x_mem_free(p);
    }
}

void BM_Malloc(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// Several blocks live at once, freed in another order than taken.
void BM_DynamicPartitionBatch(benchmark::State &state) {
    void *held[16];
    for (auto _ : state) {
        for (size_t i = 0; i < 16; ++i) held[i] = x_mem_part_alloc(g_dynamic, 24 + i * 40);
        for (size_t i = 0; i < 16; i += 2) x_mem_free(held[i]);
        for (size_t i = 1; i < 16; i += 2) x_mem_free(held[i]);
    }
}

void BM_MallocBatch(benchmark::State &state) {
    void *held[16];
    for (auto _ : state) {
        for (size_t i = 0; i < 16; ++i) held[i] = std::malloc(24 + i * 40);
        for (size_t i = 0; i < 16; i += 2) std::free(held[i]);
        for (size_t i = 1; i < 16; i += 2) std::free(held[i]);
    }
}

// An exhausted fixed-block partition (a normal state: its users fall back to
// the heap) against the least a locked allocation pays: the partition's
// driver lock around a pop from an empty list.
HANDLE_T g_exhausted = NULL_HANDLE;

void setup_exhausted(const benchmark::State &) {
    tvmw::bench::os_start();
    if (g_exhausted == NULL_HANDLE) {
        static std::vector<char> area(4096);
        x_mem_part_create(&g_exhausted, "bench_dry", area.data(), area.size(), 64);
        while (x_mem_part_alloc(g_exhausted, 48) != nullptr) {}
    }
}

void BM_FixedPartitionExhausted(benchmark::State &state) {
    for (auto _ : state) {
        void *p = x_mem_part_alloc(g_exhausted, 48);
        benchmark::DoNotOptimize(p);
    }
}

void BM_LockedEmptyList(benchmark::State &state) {
    tvmw::os::DrvLock *lock = tvmw::os::drv_lock_create();
    char *head = nullptr;
    for (auto _ : state) {
        tvmw::os::drv_lock(lock);
        char *p = head;
        if (p != nullptr) std::memcpy(&head, p, sizeof head);
        tvmw::os::drv_unlock(lock);
        benchmark::DoNotOptimize(p);
    }
    tvmw::os::drv_lock_destroy(lock);
}

// Several threads on one partition: each serves itself from the blocks it
// keeps.
BENCHMARK(BM_FixedPartition)->Setup(setup_parts)->Threads(1)->Threads(4);
BENCHMARK(BM_Malloc)->Setup(setup_parts)->Arg(48)->Arg(400)->Threads(1)->Threads(4);
// Several threads on one dynamic partition take turns at its one lock, as
// the partition's exact first-fit and merge-on-free order demand; several
// threads on partitions of their own do not meet.
BENCHMARK(BM_DynamicPartition)->Setup(setup_parts)->Arg(48)->Arg(400)->Threads(1)->Threads(4);
BENCHMARK(BM_DynamicPartitionPerThread)->Setup(setup_parts)->Arg(48)->Arg(400)->Threads(4);
BENCHMARK(BM_DynamicPartitionBatch)->Setup(setup_parts);
BENCHMARK(BM_MallocBatch)->Setup(setup_parts);
BENCHMARK(BM_FixedPartitionExhausted)->Setup(setup_exhausted)->Threads(1)->Threads(4);
BENCHMARK(BM_LockedEmptyList)->Setup(setup_exhausted)->Threads(1);

}  // namespace

BENCHMARK_MAIN();
