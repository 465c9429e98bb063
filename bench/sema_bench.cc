// x_sema_lock/x_sema_unlock of a mutex and a binary semaphore against
// pthread_mutex_lock/unlock, uncontended and contended; a mutex held for a
// short piece of work by four threads; and a counting semaphore passing
// tokens between a producer and a consumer, against a POSIX sem_t.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <semaphore.h>

#include <cstdint>

#include "bench/os_bench_init.h"
#include "x_sema.h"

namespace {

HANDLE_T g_mutex = NULL_HANDLE;
HANDLE_T g_binary = NULL_HANDLE;
pthread_mutex_t g_pmutex = PTHREAD_MUTEX_INITIALIZER;
long g_shared = 0;

// Producer/consumer ring of kSlots places: one semaphore counts the free
// places, the other the filled ones.
constexpr int32_t kSlots = 64;
HANDLE_T g_free = NULL_HANDLE;
HANDLE_T g_filled = NULL_HANDLE;
sem_t g_pfree;
sem_t g_pfilled;

void setup_semas(const benchmark::State &) {
    tvmw::bench::os_start();
    if (g_mutex == NULL_HANDLE) {
        x_sema_create(&g_mutex, SEMA_TYPE_MUTEX, 1);
        x_sema_create(&g_binary, SEMA_TYPE_BINARY, 1);
        x_sema_create(&g_free, SEMA_TYPE_COUNTING, kSlots);
        x_sema_create(&g_filled, SEMA_TYPE_COUNTING, 0);
        sem_init(&g_pfree, 0, kSlots);
        sem_init(&g_pfilled, 0, 0);
    }
}

void BM_SemaMutex(benchmark::State &state) {
    for (auto _ : state) {
        x_sema_lock(g_mutex, X_SEMA_OPTION_WAIT);
        benchmark::DoNotOptimize(++g_shared);
        x_sema_unlock(g_mutex);
    }
}

void BM_SemaBinary(benchmark::State &state) {
    for (auto _ : state) {
        x_sema_lock(g_binary, X_SEMA_OPTION_WAIT);
        benchmark::DoNotOptimize(++g_shared);
        x_sema_unlock(g_binary);
    }
}

void BM_PthreadMutex(benchmark::State &state) {
    for (auto _ : state) {
        pthread_mutex_lock(&g_pmutex);
        benchmark::DoNotOptimize(++g_shared);
        pthread_mutex_unlock(&g_pmutex);
    }
}

BENCHMARK(BM_SemaMutex)->Setup(setup_semas)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_SemaBinary)->Setup(setup_semas)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_PthreadMutex)->Setup(setup_semas)->Threads(1)->Threads(4)->UseRealTime();

// About 200 ns of work on the development machine (see BM_Work): a chain of
// dependent multiplications the compiler cannot fold.
constexpr int kWorkSteps = 146;
uint32_t g_work_seed = 1;

inline void work() {
    uint32_t x = g_work_seed;
    for (int i = 0; i < kWorkSteps; ++i) {
        x = x * 1103515245u + 12345u;
        benchmark::DoNotOptimize(x);
    }
    g_work_seed = x;
}

void BM_Work(benchmark::State &state) {
    for (auto _ : state) work();
}

// Four threads, each holding the lock for the work and releasing it: the
// shape of a real critical section. Compare items_per_second.
void BM_SemaMutexWork(benchmark::State &state) {
    for (auto _ : state) {
        x_sema_lock(g_mutex, X_SEMA_OPTION_WAIT);
        work();
        x_sema_unlock(g_mutex);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_PthreadMutexWork(benchmark::State &state) {
    for (auto _ : state) {
        pthread_mutex_lock(&g_pmutex);
        work();
        pthread_mutex_unlock(&g_pmutex);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Work);
BENCHMARK(BM_SemaMutexWork)->Setup(setup_semas)->Threads(4)->UseRealTime();
BENCHMARK(BM_PthreadMutexWork)->Setup(setup_semas)->Threads(4)->UseRealTime();

// Thread 0 produces, thread 1 consumes; each takes a place of one kind and
// gives one of the other, so every token crosses between the two threads.
void BM_SemaCountingProducerConsumer(benchmark::State &state) {
    bool producer = state.thread_index() == 0;
    HANDLE_T take = producer ? g_free : g_filled;
    HANDLE_T give = producer ? g_filled : g_free;
    for (auto _ : state) {
        x_sema_lock(take, X_SEMA_OPTION_WAIT);
        x_sema_unlock(give);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_PosixSemProducerConsumer(benchmark::State &state) {
    bool producer = state.thread_index() == 0;
    sem_t *take = producer ? &g_pfree : &g_pfilled;
    sem_t *give = producer ? &g_pfilled : &g_pfree;
    for (auto _ : state) {
        while (sem_wait(take) != 0) {}
        sem_post(give);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_SemaCountingProducerConsumer)->Setup(setup_semas)->Threads(2)->UseRealTime();
BENCHMARK(BM_PosixSemProducerConsumer)->Setup(setup_semas)->Threads(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
