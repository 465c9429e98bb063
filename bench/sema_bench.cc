// x_sema_lock/x_sema_unlock against their POSIX peers in the same run: a
// mutex against pthread_mutex_lock/unlock of a recursive mutex (an x_sema
// mutex may be taken again by its owner and checks who unlocks it: the
// peer that does the same work), binary and counting semaphores
// against sem_wait/sem_post. Three shapes each: one thread alone
// (uncontended), four threads each on its own object (independent
// components must not slow each other down), four threads on one object
// (contended). Then a mutex held for a short piece of work by four threads,
// and a counting semaphore passing tokens between a producer and a
// consumer. Google Benchmark reports both real and CPU time per iteration;
// the multi-threaded cases time real time.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <semaphore.h>

#include <cstdint>
#include <string>

#include "bench/os_bench_init.h"
#include "x_sema.h"

namespace {

// One object per benchmark thread for the separate cases (index 0 also
// serves the uncontended and the shared ones), each on its own cache line
// with its counter.
constexpr int kMaxThreads = 4;

struct alignas(64) PerThread {
    HANDLE_T h_mutex = NULL_HANDLE;
    HANDLE_T h_binary = NULL_HANDLE;
    HANDLE_T h_counting = NULL_HANDLE;
    pthread_mutex_t pmutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    sem_t pbinary;
    sem_t pcounting;
    long l_shared = 0;
};
PerThread g_obj[kMaxThreads];

// Producer/consumer ring of kSlots places: one semaphore counts the free
// places, the other the filled ones.
constexpr int32_t kSlots = 64;
HANDLE_T g_free = NULL_HANDLE;
HANDLE_T g_filled = NULL_HANDLE;
sem_t g_pfree;
sem_t g_pfilled;

void setup_semas(const benchmark::State &) {
    tvmw::bench::os_start();
    if (g_free == NULL_HANDLE) {
        for (PerThread &o : g_obj) {
            x_sema_create(&o.h_mutex, SEMA_TYPE_MUTEX, 1);
            x_sema_create(&o.h_binary, SEMA_TYPE_BINARY, 1);
            x_sema_create(&o.h_counting, SEMA_TYPE_COUNTING, 1000);
            sem_init(&o.pbinary, 0, 1);
            sem_init(&o.pcounting, 0, 1000);
        }
        x_sema_create(&g_free, SEMA_TYPE_COUNTING, kSlots);
        x_sema_create(&g_filled, SEMA_TYPE_COUNTING, 0);
        sem_init(&g_pfree, 0, kSlots);
        sem_init(&g_pfilled, 0, 0);
    }
}

// Argument 0: every thread on g_obj[0]; 1: each thread on its own object.
PerThread &object_of(const benchmark::State &state) {
    return g_obj[state.range(0) != 0 ? state.thread_index() % kMaxThreads : 0];
}

// Lock and unlock of one of the thread's semaphores (member M), or of one
// of its POSIX semaphores.
template <HANDLE_T PerThread::*M>
void BM_SemaLock(benchmark::State &state) {
    PerThread &o = object_of(state);
    for (auto _ : state) {
        x_sema_lock(o.*M, X_SEMA_OPTION_WAIT);
        benchmark::DoNotOptimize(++o.l_shared);
        x_sema_unlock(o.*M);
    }
}

template <sem_t PerThread::*M>
void BM_PosixSemLock(benchmark::State &state) {
    PerThread &o = object_of(state);
    for (auto _ : state) {
        while (sem_wait(&(o.*M)) != 0) {}
        benchmark::DoNotOptimize(++o.l_shared);
        sem_post(&(o.*M));
    }
}

void BM_PthreadRecursiveMutex(benchmark::State &state) {
    PerThread &o = object_of(state);
    for (auto _ : state) {
        pthread_mutex_lock(&o.pmutex);
        benchmark::DoNotOptimize(++o.l_shared);
        pthread_mutex_unlock(&o.pmutex);
    }
}

// A mutex made and deleted: the handle, the record's block and its place on
// the process-wide list of records (which a forked child walks).
void BM_SemaCreateDelete(benchmark::State &state) {
    for (auto _ : state) {
        HANDLE_T h = NULL_HANDLE;
        if (x_sema_create(&h, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) {
            state.SkipWithError("x_sema_create failed");
            break;
        }
        x_sema_delete(h);
    }
}

// Each case three times: NAME/uncontended (one thread), NAME/separate (four
// threads, each on its own object), NAME/shared (four threads on one).
void shapes(void (*fn)(benchmark::State &), const char *ps_name) {
    const std::string name(ps_name);
    benchmark::RegisterBenchmark((name + "/uncontended").c_str(), fn)->Arg(0)->Threads(1)->Setup(setup_semas);
    benchmark::RegisterBenchmark((name + "/separate").c_str(), fn)
        ->Arg(1)
        ->Threads(4)
        ->Setup(setup_semas)
        ->UseRealTime();
    benchmark::RegisterBenchmark((name + "/shared").c_str(), fn)->Arg(0)->Threads(4)->Setup(setup_semas)->UseRealTime();
}

[[maybe_unused]] const bool kRegistered = [] {
    shapes(BM_SemaLock<&PerThread::h_mutex>, "BM_SemaMutex");
    shapes(BM_PthreadRecursiveMutex, "BM_PthreadRecursiveMutex");
    shapes(BM_SemaLock<&PerThread::h_binary>, "BM_SemaBinary");
    shapes(BM_PosixSemLock<&PerThread::pbinary>, "BM_PosixSemBinary");
    // A counting semaphore with plenty of tokens: takers never wait, so
    // this is the cost of the count itself.
    shapes(BM_SemaLock<&PerThread::h_counting>, "BM_SemaCounting");
    shapes(BM_PosixSemLock<&PerThread::pcounting>, "BM_PosixSemCounting");
    benchmark::RegisterBenchmark("BM_SemaCreateDelete/one", BM_SemaCreateDelete)->Threads(1)->Setup(setup_semas);
    benchmark::RegisterBenchmark("BM_SemaCreateDelete/four", BM_SemaCreateDelete)
        ->Threads(4)
        ->Setup(setup_semas)
        ->UseRealTime();
    return true;
}();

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
        x_sema_lock(g_obj[0].h_mutex, X_SEMA_OPTION_WAIT);
        work();
        x_sema_unlock(g_obj[0].h_mutex);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_PthreadRecursiveMutexWork(benchmark::State &state) {
    for (auto _ : state) {
        pthread_mutex_lock(&g_obj[0].pmutex);
        work();
        pthread_mutex_unlock(&g_obj[0].pmutex);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Work);
BENCHMARK(BM_SemaMutexWork)->Setup(setup_semas)->Threads(4)->UseRealTime();
BENCHMARK(BM_PthreadRecursiveMutexWork)->Setup(setup_semas)->Threads(4)->UseRealTime();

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
