// x_sema_lock/x_sema_unlock of a mutex and a binary semaphore against
// pthread_mutex_lock/unlock, uncontended and contended.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include "bench/os_bench_init.h"
#include "x_sema.h"

namespace {

HANDLE_T g_mutex = NULL_HANDLE;
HANDLE_T g_binary = NULL_HANDLE;
pthread_mutex_t g_pmutex = PTHREAD_MUTEX_INITIALIZER;
long g_shared = 0;

void setup_semas(const benchmark::State &) {
    tvmw::bench::os_start();
    if (g_mutex == NULL_HANDLE) {
        x_sema_create(&g_mutex, SEMA_TYPE_MUTEX, 1);
        x_sema_create(&g_binary, SEMA_TYPE_BINARY, 1);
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

}  // namespace

BENCHMARK_MAIN();
