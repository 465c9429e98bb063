// Driver semaphores over POSIX unnamed semaphores, and the one-shot events
// that threads of the OS layer wait on. Every timed wait runs on the
// monotonic clock: the set takes its wall clock from the broadcast, and a
// clock step must neither stretch nor cut a time-out.
#include <pthread.h>
#include <linux/futex.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "os/os_internal.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVMW_TSAN_BUILD 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TVMW_TSAN_BUILD 1
#endif
#ifdef TVMW_TSAN_BUILD
#include <sanitizer/tsan_interface.h>
#endif

namespace tvmw::os {
namespace {

// ThreadSanitizer sees sem_post (a release of the semaphore's address) but
// not sem_clockwait: a timed wait that got the semaphore tells it so.
inline void sem_got(sem_t *sem) {
#ifdef TVMW_TSAN_BUILD
    __tsan_acquire(sem);
#else
    (void)sem;
#endif
}

// Absolute monotonic deadline ui4_ms from now.
bool deadline_after(uint32_t ui4_ms, struct timespec *pt_ts) {
    if (clock_gettime(CLOCK_MONOTONIC, pt_ts) != 0) return false;
    pt_ts->tv_sec += static_cast<time_t>(ui4_ms / 1000u);
    pt_ts->tv_nsec += static_cast<long>(ui4_ms % 1000u) * 1000000L;
    if (pt_ts->tv_nsec > 999999999L) {
        pt_ts->tv_sec += 1;
        pt_ts->tv_nsec -= 1000000000L;
    }
    return true;
}

}  // namespace

uint32_t mono_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// ---------------------------------------------------------------------------

struct DrvEvent {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool b_set;
};

DrvEvent *drv_event_create() {
    DrvEvent *ev = static_cast<DrvEvent *>(std::malloc(sizeof(DrvEvent)));
    if (ev == nullptr) return nullptr;
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) {
        std::free(ev);
        return nullptr;
    }
    bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&ev->cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    if (!ok) {
        std::free(ev);
        return nullptr;
    }
    if (pthread_mutex_init(&ev->mutex, nullptr) != 0) {
        pthread_cond_destroy(&ev->cond);
        std::free(ev);
        return nullptr;
    }
    ev->b_set = false;
    return ev;
}

void drv_event_destroy(DrvEvent *pt_ev) {
    if (pt_ev == nullptr) return;
    pthread_cond_destroy(&pt_ev->cond);
    pthread_mutex_destroy(&pt_ev->mutex);
    std::free(pt_ev);
}

void drv_event_set(DrvEvent *pt_ev) {
    pthread_mutex_lock(&pt_ev->mutex);
    pt_ev->b_set = true;
    // Signalled under the mutex: the waiter may destroy the event as soon as
    // it has seen the flag, which it cannot before this unlock.
    pthread_cond_signal(&pt_ev->cond);
    pthread_mutex_unlock(&pt_ev->mutex);
}

void drv_event_clear(DrvEvent *pt_ev) {
    pthread_mutex_lock(&pt_ev->mutex);
    pt_ev->b_set = false;
    pthread_mutex_unlock(&pt_ev->mutex);
}

int32_t drv_event_wait(DrvEvent *pt_ev, uint32_t ui4_ms) {
    struct timespec deadline;
    if (ui4_ms != kWaitForever && ui4_ms != 0 && !deadline_after(ui4_ms, &deadline)) {
        return OSR_TOO_BIG;
    }
    int32_t r = OSR_OK;
    pthread_mutex_lock(&pt_ev->mutex);
    while (!pt_ev->b_set) {
        if (ui4_ms == 0) {
            r = OSR_TIMEOUT;
            break;
        }
        int e = ui4_ms == kWaitForever ? pthread_cond_wait(&pt_ev->cond, &pt_ev->mutex)
                                       : pthread_cond_timedwait(&pt_ev->cond, &pt_ev->mutex, &deadline);
        if (e == ETIMEDOUT && !pt_ev->b_set) {
            r = OSR_TIMEOUT;
            break;
        }
    }
    if (r == OSR_OK) pt_ev->b_set = false;
    pthread_mutex_unlock(&pt_ev->mutex);
    return r;
}

}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" {

int32_t x_os_drv_sema_create(void **ppv_sema, uint32_t ui4_init) {
    if (ppv_sema == nullptr) return OSR_INV_ARG;
    sem_t *sem = static_cast<sem_t *>(std::malloc(sizeof(sem_t)));
    if (sem == nullptr) return OSR_TOO_BIG;
    if (sem_init(sem, 0, ui4_init != 0 ? 1u : 0u) != 0) {
        std::free(sem);
        return OSR_TOO_BIG;
    }
    *ppv_sema = sem;
    return OSR_OK;
}

int32_t x_os_drv_sema_lock(void *pv_sema, uint32_t ui4_option) {
    sem_t *sem = static_cast<sem_t *>(pv_sema);
    if (sem == nullptr) return OSR_TOO_BIG;
    if (ui4_option == X_OS_DRV_SEMA_WAIT) {
        while (sem_wait(sem) != 0) {
            if (errno != EINTR) return OSR_TOO_BIG;
        }
        return OSR_OK;
    }
    if (sem_trywait(sem) == 0) return OSR_OK;
    return errno == EAGAIN ? OSR_WOULD_BLOCK : OSR_TOO_BIG;
}

int32_t x_os_drv_sema_lock_timeout(void *pv_sema, uint32_t ui4_ms) {
    sem_t *sem = static_cast<sem_t *>(pv_sema);
    if (sem == nullptr) return OSR_TOO_BIG;
    if (ui4_ms == 0) {
        if (sem_trywait(sem) == 0) return OSR_OK;
        return errno == EAGAIN ? OSR_TIMEOUT : OSR_TOO_BIG;
    }
    struct timespec deadline;
    if (!deadline_after(ui4_ms, &deadline)) {
        std::fputs("!!! x_os_drv_sema_lock_timeout clock_gettime fail\n", stdout);
        return OSR_TOO_BIG;
    }
    while (sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) != 0) {
        switch (errno) {
        case EINTR: continue;
        case EINVAL: return OSR_INV_ARG;
        case ETIMEDOUT: return OSR_TIMEOUT;
        default: return OSR_TOO_BIG;
        }
    }
    sem_got(sem);
    return OSR_OK;
}

int32_t x_os_drv_sema_unlock(void *pv_sema) {
    sem_t *sem = static_cast<sem_t *>(pv_sema);
    if (sem == nullptr || sem_post(sem) != 0) return OSR_TOO_BIG;
    return OSR_OK;
}

int32_t x_os_drv_sema_delete(void *pv_sema) {
    sem_t *sem = static_cast<sem_t *>(pv_sema);
    if (sem == nullptr) return OSR_TOO_BIG;
    sem_post(sem);
    int r = sem_destroy(sem);
    std::free(sem);
    return r == 0 ? OSR_OK : OSR_TOO_BIG;
}

}  // extern "C"

namespace tvmw::os {

int32_t drv_sema_spin(void *pv_sema) {
    // Spinning only pays where the holder runs at the same time.
    static const uint32_t spins = get_nprocs() > 1 ? 200u : 0u;
    sem_t *sem = static_cast<sem_t *>(pv_sema);
    for (uint32_t i = 0; i < spins; ++i) {
        int v = 0;
        sem_getvalue(sem, &v);
        if (v > 0 && sem_trywait(sem) == 0) return OSR_OK;
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
        __asm__ __volatile__("yield");
#endif
    }
    return OSR_WOULD_BLOCK;
}

int32_t drv_sema_value(void *pv_sema) {
    int v = 0;
    sem_getvalue(static_cast<sem_t *>(pv_sema), &v);
    return v;
}

}  // namespace tvmw::os

namespace tvmw::os {

// A three-state futex lock (0 free, 1 held, 2 held with sleepers): one
// atomic instruction each way when nobody else wants it, a short spin, then
// sleeping in the kernel. Partitions take it twice per alloc and free.
struct DrvLock {
    std::atomic<int> state;
};

namespace {

void futex(std::atomic<int> *pt_word, int op, int val) {
    syscall(SYS_futex, reinterpret_cast<int *>(pt_word), op | FUTEX_PRIVATE_FLAG, val, nullptr, nullptr, 0);
}

}  // namespace

DrvLock *drv_lock_create() {
    DrvLock *l = static_cast<DrvLock *>(std::malloc(sizeof(DrvLock)));
    if (l == nullptr) return nullptr;
    new (l) DrvLock{{0}};
    return l;
}

void drv_lock_destroy(DrvLock *pt_lock) { std::free(pt_lock); }

void drv_lock(DrvLock *pt_lock) {
    int expected = 0;
    if (pt_lock->state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    for (int i = 0; i < 100; ++i) {
        expected = 0;
        if (pt_lock->state.load(std::memory_order_relaxed) == 0 &&
            pt_lock->state.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            return;
        }
    }
    while (pt_lock->state.exchange(2, std::memory_order_acquire) != 0) {
        futex(&pt_lock->state, FUTEX_WAIT, 2);
    }
}

void drv_unlock(DrvLock *pt_lock) {
    if (pt_lock->state.fetch_sub(1, std::memory_order_release) != 1) {
        pt_lock->state.store(0, std::memory_order_release);
        futex(&pt_lock->state, FUTEX_WAKE, 1);
    }
}

}  // namespace tvmw::os
