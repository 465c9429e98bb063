// Manual time: the clock of hosts' tests that drive time themselves.
//
// Off on the set and in every host that does not ask for it: each timed wait
// then reads one flag and goes on as before. Switched on before start-up
// (TVMW_MANUAL_TIME=1, which the widget test kit sets), every timed wait of
// the OS layer -- thread delays, timed driver semaphore and event waits, and
// with them the semaphore, queue and event-group time-outs -- runs on a clock
// that moves only when the tick is driven by hand: each x_os_drv_tick moves
// it on by one tick period. A wait whose deadline the clock reaches is woken,
// and the tick returns only once every wait it woke has left, so the test
// may look at the result straight after the tick.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "os/os_internal.h"

namespace tvmw::os {

std::atomic<bool> g_manual_time{false};

namespace {

// One lock and one list: the waits of a test are few.
pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_left;  // monotonic; signalled when a woken wait leaves
bool g_left_ready = false;
uint64_t g_now_ms = 0;
ManualWait *g_first = nullptr;

void ensure_cond() {
    if (g_left_ready) return;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&g_left, &attr);
    pthread_condattr_destroy(&attr);
    g_left_ready = true;
}

bool any_woken() {
    for (ManualWait *w = g_first; w != nullptr; w = w->pt_next) {
        if (w->b_expired.load(std::memory_order_relaxed)) return true;
    }
    return false;
}

}  // namespace

void manual_time_start() {
    const char *ps = std::getenv("TVMW_MANUAL_TIME");
    if (ps != nullptr && std::strcmp(ps, "1") == 0) g_manual_time.store(true);
}

uint64_t manual_now_ms() {
    pthread_mutex_lock(&g_mu);
    const uint64_t now = g_now_ms;
    pthread_mutex_unlock(&g_mu);
    return now;
}

ManualWait::ManualWait(uint32_t ui4_ms, void (*pf)(void *), void *pv) : pf_wake(pf), pv_arg(pv) {
    pthread_mutex_lock(&g_mu);
    ui8_deadline = g_now_ms + ui4_ms;
    pt_next = g_first;
    g_first = this;
    pthread_mutex_unlock(&g_mu);
}

ManualWait::~ManualWait() {
    pthread_mutex_lock(&g_mu);
    for (ManualWait **pp = &g_first; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == this) {
            *pp = pt_next;
            break;
        }
    }
    if (b_expired.load(std::memory_order_relaxed)) {
        ensure_cond();
        pthread_cond_broadcast(&g_left);
    }
    pthread_mutex_unlock(&g_mu);
}

void manual_advance(uint32_t ui4_ms) {
    pthread_mutex_lock(&g_mu);
    ensure_cond();
    g_now_ms += ui4_ms;
    for (ManualWait *w = g_first; w != nullptr; w = w->pt_next) {
        if (w->ui8_deadline <= g_now_ms) w->b_expired.store(true, std::memory_order_release);
    }
    // Each woken wait is kicked until it has left: a kick that came just
    // before the waiter went to sleep is repeated. Bounded, so that a wait
    // stuck elsewhere (a lock) cannot hold the test for ever.
    struct timespec limit;
    clock_gettime(CLOCK_MONOTONIC, &limit);
    limit.tv_sec += 10;
    while (any_woken()) {
        for (ManualWait *w = g_first; w != nullptr; w = w->pt_next) {
            if (w->b_expired.load(std::memory_order_relaxed)) w->pf_wake(w->pv_arg);
        }
        struct timespec step;
        clock_gettime(CLOCK_MONOTONIC, &step);
        if (step.tv_sec > limit.tv_sec || (step.tv_sec == limit.tv_sec && step.tv_nsec >= limit.tv_nsec)) break;
        step.tv_nsec += 1000000L;
        if (step.tv_nsec > 999999999L) {
            step.tv_sec += 1;
            step.tv_nsec -= 1000000000L;
        }
        (void)pthread_cond_timedwait(&g_left, &g_mu, &step);  // a time-out only kicks again
    }
    pthread_mutex_unlock(&g_mu);
}

#ifdef TVMW_TEST_SEAMS
void drv_time_set_manual(bool b_manual) { g_manual_time.store(b_manual); }

uint32_t manual_waits() {
    pthread_mutex_lock(&g_mu);
    uint32_t n = 0;
    for (ManualWait *w = g_first; w != nullptr; w = w->pt_next) ++n;
    pthread_mutex_unlock(&g_mu);
    return n;
}

uint32_t manual_waits_on(const void *pv_arg) {
    pthread_mutex_lock(&g_mu);
    uint32_t n = 0;
    for (ManualWait *w = g_first; w != nullptr; w = w->pt_next) n += w->pv_arg == pv_arg ? 1 : 0;
    pthread_mutex_unlock(&g_mu);
    return n;
}
#endif

}  // namespace tvmw::os
