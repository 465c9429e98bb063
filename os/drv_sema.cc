// Driver semaphores on a futex word, and the one-shot events that threads
// of the OS layer wait on. Every timed wait runs on the
// monotonic clock: the set takes its wall clock from the broadcast, and a
// clock step must neither stretch nor cut a time-out.
#include <pthread.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "os/os_internal.h"

namespace tvmw::os {
namespace {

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
    if (manual_time()) return static_cast<uint32_t>(manual_now_ms());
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

namespace {

// Holds an event's mutex for a wait. A thread cancelled inside the condition
// wait gets the mutex back before it unwinds: this lets it go, so the event
// can still be set and destroyed.
class EventHold {
public:
    explicit EventHold(DrvEvent *pt_ev) : pt_ev_(pt_ev) { pthread_mutex_lock(&pt_ev_->mutex); }
    ~EventHold() { pthread_mutex_unlock(&pt_ev_->mutex); }
    EventHold(const EventHold &) = delete;
    EventHold &operator=(const EventHold &) = delete;

private:
    DrvEvent *pt_ev_;
};

void kick_event(void *pv_ev) {
    auto *ev = static_cast<DrvEvent *>(pv_ev);
    pthread_mutex_lock(&ev->mutex);
    pthread_cond_broadcast(&ev->cond);
    pthread_mutex_unlock(&ev->mutex);
}

// A timed event wait on the manual clock.
int32_t event_wait_manual(DrvEvent *pt_ev, uint32_t ui4_ms) {
    ManualWait w(ui4_ms, kick_event, pt_ev);
    EventHold hold(pt_ev);
    while (!pt_ev->b_set) {
        if (w.expired()) return OSR_TIMEOUT;
        pthread_cond_wait(&pt_ev->cond, &pt_ev->mutex);
    }
    pt_ev->b_set = false;
    return OSR_OK;
}

}  // namespace

int32_t drv_event_wait(DrvEvent *pt_ev, uint32_t ui4_ms) {
    if (manual_time() && ui4_ms != kWaitForever && ui4_ms != 0) return event_wait_manual(pt_ev, ui4_ms);
    struct timespec deadline;
    if (ui4_ms != kWaitForever && ui4_ms != 0 && !deadline_after(ui4_ms, &deadline)) {
        return OSR_TOO_BIG;
    }
    EventHold hold(pt_ev);
    while (!pt_ev->b_set) {
        if (ui4_ms == 0) return OSR_TIMEOUT;
        int e = ui4_ms == kWaitForever ? pthread_cond_wait(&pt_ev->cond, &pt_ev->mutex)
                                       : pthread_cond_timedwait(&pt_ev->cond, &pt_ev->mutex, &deadline);
        if (e == ETIMEDOUT && !pt_ev->b_set) return OSR_TIMEOUT;
    }
    pt_ev->b_set = false;
    return OSR_OK;
}

}  // namespace tvmw::os

using namespace tvmw::os;

namespace tvmw::os {

namespace {

constexpr uint32_t kSemSleepers = kDrvSemSleepers;
constexpr uint32_t kSemValue = kDrvSemValue;

long sem_futex(DrvSem *sem, int op, uint32_t val, const struct timespec *pt_rel) {
    // The kernel's own layout of a relative time-out: two longs, which is
    // also what the 32-bit futex call reads whatever width time_t has here.
    struct {
        long tv_sec;
        long tv_nsec;
    } rel{0, 0};
    if (pt_rel != nullptr) {
        rel.tv_sec = static_cast<long>(pt_rel->tv_sec);
        rel.tv_nsec = pt_rel->tv_nsec;
    }
    return syscall(SYS_futex, reinterpret_cast<uint32_t *>(&sem->word), op | FUTEX_PRIVATE_FLAG, val,
                   pt_rel != nullptr ? static_cast<void *>(&rel) : nullptr, nullptr, 0);
}

bool sem_take(DrvSem *sem, bool b_slept) { return drv_sema_take(sem, b_slept); }

// Time left until the monotonic deadline; false when it has passed.
bool time_left(const struct timespec &deadline, struct timespec *pt_left) {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
    pt_left->tv_sec = deadline.tv_sec - now.tv_sec;
    pt_left->tv_nsec = deadline.tv_nsec - now.tv_nsec;
    if (pt_left->tv_nsec < 0) {
        pt_left->tv_sec -= 1;
        pt_left->tv_nsec += 1000000000L;
    }
    return pt_left->tv_sec >= 0 && (pt_left->tv_sec > 0 || pt_left->tv_nsec > 0);
}

// Blocks until a value is taken (OSR_OK) or the deadline passes
// (OSR_TIMEOUT); no deadline waits for ever. Under manual time the wait's
// record on the manual clock tells the time-out instead.
int32_t sem_wait(DrvSem *sem, const struct timespec *pt_deadline, const ManualWait *pt_manual = nullptr) {
    bool b_slept = false;
    for (;;) {
        if (sem_take(sem, b_slept)) return OSR_OK;
        uint32_t v = sem->word.load(std::memory_order_relaxed);
        if ((v & kSemValue) != 0) continue;
        if ((v & kSemSleepers) == 0 &&
            !sem->word.compare_exchange_weak(v, v | kSemSleepers, std::memory_order_relaxed)) {
            continue;
        }
        struct timespec left;
        bool b_timed_out =
            pt_manual != nullptr ? pt_manual->expired() : pt_deadline != nullptr && !time_left(*pt_deadline, &left);
        if (!b_timed_out) {
            const bool b_real = pt_deadline != nullptr && pt_manual == nullptr;
            long r = sem_futex(sem, FUTEX_WAIT, v | kSemSleepers, b_real ? &left : nullptr);
            b_slept = true;
            b_timed_out = pt_manual != nullptr ? pt_manual->expired() : r != 0 && errno == ETIMEDOUT;
        }
        if (b_timed_out) {
            // A value that came with the time-out is still taken. Otherwise
            // the flag stays set: a post's wake-up this thread may have
            // swallowed then goes to another sleeper with the next post.
            for (;;) {
                if (sem_take(sem, true)) return OSR_OK;
                v = sem->word.load(std::memory_order_relaxed);
                if ((v & kSemValue) != 0) continue;
                if ((v & kSemSleepers) != 0 ||
                    sem->word.compare_exchange_weak(v, v | kSemSleepers, std::memory_order_relaxed)) {
                    return OSR_TIMEOUT;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tvmw::os

extern "C" {

int32_t x_os_drv_sema_create(void **ppv_sema, uint32_t ui4_init) {
    if (ppv_sema == nullptr) return OSR_INV_ARG;
    DrvSem *sem = static_cast<DrvSem *>(std::malloc(sizeof(DrvSem)));
    if (sem == nullptr) return OSR_TOO_BIG;
    new (sem) DrvSem{{ui4_init != 0 ? 1u : 0u}};
    *ppv_sema = sem;
    return OSR_OK;
}

int32_t x_os_drv_sema_lock(void *pv_sema, uint32_t ui4_option) {
    DrvSem *sem = static_cast<DrvSem *>(pv_sema);
    if (sem == nullptr) return OSR_TOO_BIG;
    if (ui4_option == X_OS_DRV_SEMA_WAIT) return sem_wait(sem, nullptr);
    return sem_take(sem, false) ? OSR_OK : OSR_WOULD_BLOCK;
}

int32_t x_os_drv_sema_lock_timeout(void *pv_sema, uint32_t ui4_ms) {
    DrvSem *sem = static_cast<DrvSem *>(pv_sema);
    if (sem == nullptr) return OSR_TOO_BIG;
    if (ui4_ms == 0) return sem_take(sem, false) ? OSR_OK : OSR_TIMEOUT;
    if (manual_time()) {
        ManualWait w(
            ui4_ms, [](void *pv) { sem_futex(static_cast<DrvSem *>(pv), FUTEX_WAKE, INT32_MAX, nullptr); }, sem);
        return sem_wait(sem, nullptr, &w);
    }
    struct timespec deadline;
    if (!deadline_after(ui4_ms, &deadline)) {
        std::fputs("!!! x_os_drv_sema_lock_timeout clock_gettime fail\n", stdout);
        return OSR_TOO_BIG;
    }
    return sem_wait(sem, &deadline);
}

int32_t x_os_drv_sema_unlock(void *pv_sema) {
    DrvSem *sem = static_cast<DrvSem *>(pv_sema);
    if (sem == nullptr) return OSR_TOO_BIG;
    return drv_sema_give(sem);
}

int32_t x_os_drv_sema_delete(void *pv_sema) {
    DrvSem *sem = static_cast<DrvSem *>(pv_sema);
    if (sem == nullptr) return OSR_TOO_BIG;
    (void)x_os_drv_sema_unlock(sem);  // the one post before it goes; nobody can be left to take it
    std::free(sem);
    return OSR_OK;
}

}  // extern "C"

namespace tvmw::os {

void drv_sema_wake_one(DrvSem *sem) { sem_futex(sem, FUTEX_WAKE, 1, nullptr); }

uint32_t drv_spin_count() {
    static const uint32_t count = [] {
        if (get_nprocs() <= 1) return 0u;
        // How many rounds fit into the time a sleep and wake-up costs: the
        // pause instruction alone takes from one cycle to some hundreds,
        // depending on the processor. Best of three, as a thread may be
        // preempted while it measures.
        constexpr uint32_t kRounds = 256;
        constexpr int64_t kSpinNs = 8000;
        int64_t best = INT64_MAX;
        for (int trial = 0; trial < 3; ++trial) {
            struct timespec t0, t1;
            clock_gettime(CLOCK_MONOTONIC, &t0);
            for (uint32_t i = 0; i < kRounds; ++i) drv_cpu_relax();
            clock_gettime(CLOCK_MONOTONIC, &t1);
            int64_t ns = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
            if (ns < best) best = ns;
        }
        if (best < 1) best = 1;
        int64_t n = kSpinNs * kRounds / best;
        return static_cast<uint32_t>(n < 64 ? 64 : n > 100000 ? 100000 : n);
    }();
    return count;
}

int32_t drv_sema_spin(void *pv_sema) {
    DrvSem *sem = static_cast<DrvSem *>(pv_sema);
    for (uint32_t i = drv_spin_count(); i > 0; --i) {
        if ((sem->word.load(std::memory_order_relaxed) & kSemValue) != 0 && sem_take(sem, false)) return OSR_OK;
        drv_cpu_relax();
    }
    return OSR_WOULD_BLOCK;
}

static_assert(sizeof(DrvSem) == kDrvSemBytes && alignof(DrvSem) <= alignof(DrvSemPlace), "a driver semaphore fits");

void *drv_sema_init_in(DrvSemPlace *pt_place, uint32_t ui4_value) {
    if (ui4_value > kSemValue) return nullptr;
    return new (pt_place) DrvSem{{ui4_value}};
}

void drv_sema_fini_in(void *pv_sema) {
    (void)x_os_drv_sema_unlock(pv_sema);  // the one post before it goes, as a delete makes
    static_cast<DrvSem *>(pv_sema)->~DrvSem();
}

bool drv_sema_full(void *pv_sema) {
    return (static_cast<DrvSem *>(pv_sema)->word.load(std::memory_order_relaxed) & kSemValue) == kSemValue;
}

int32_t drv_sema_value(void *pv_sema) {
    return static_cast<int32_t>(static_cast<DrvSem *>(pv_sema)->word.load(std::memory_order_relaxed) & kSemValue);
}

}  // namespace tvmw::os
