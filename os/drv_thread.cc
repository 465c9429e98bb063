// Thread driver over POSIX threads: creation behind a start gate, the
// scheduling policy and priority mapping, suspend and resume, and a registry
// of the threads made here.
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "os/os_internal.h"
#include "os/os_seams.h"
#include "x_ssma.h"

namespace tvmw::os {

void drv_poll_pause() {
    struct timespec ts = {0, 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

namespace {

constexpr uint8_t kDrvStateFailed = 0xFE;
constexpr uint32_t kBuckets = 32;

struct DrvThread {
    DrvThread *pt_next;
    pthread_t t_id;
    void *pv_specific;
    void *pv_start;    // driver semaphore: start gate
    void *pv_suspend;  // driver semaphore: suspend and resume
    x_os_drv_thread_main_fct pf_main;
    uint8_t ui1_applied_pri;
    uint8_t ui1_req_pri;
    uint8_t ui1_state;
    bool b_lasting;  // its entry left by an unwind gets a successor
    bool b_hand_on;  // the successor is due as it ends
    void (*pf_no_successor)(void *pv_specific);
    char s_name[THREAD_NAME_LEN + 1];
};

struct Registry {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    DrvThread *apt_bucket[kBuckets] = {};
    pthread_key_t key{};
    int32_t i4_rr_min = 0;
    int32_t i4_rr_max = 0;
};

Registry g_reg;
pthread_once_t g_reg_once = PTHREAD_ONCE_INIT;
bool g_reg_ok = false;

void registry_init_once() {
    g_reg.i4_rr_min = sched_get_priority_min(SCHED_RR);
    g_reg.i4_rr_max = sched_get_priority_max(SCHED_RR);
    g_reg_ok = pthread_key_create(&g_reg.key, nullptr) == 0;
}

bool registry() {
    pthread_once(&g_reg_once, registry_init_once);
    return g_reg_ok;
}

// pthread_t is an address on glibc: its low bits are always 0, so mix the
// higher ones into the bucket number.
uint32_t bucket_of(pthread_t id) {
    uintptr_t v = static_cast<uintptr_t>(id);
    return static_cast<uint32_t>((v ^ (v >> 8) ^ (v >> 16)) & (kBuckets - 1u));
}

// Caller holds the registry lock.
DrvThread *find_locked(pthread_t id) {
    for (DrvThread *t = g_reg.apt_bucket[bucket_of(id)]; t != nullptr; t = t->pt_next) {
        if (pthread_equal(t->t_id, id)) return t;
    }
    return nullptr;
}

void unlink_locked(DrvThread *pt) {
    for (DrvThread **pp = &g_reg.apt_bucket[bucket_of(pt->t_id)]; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == pt) {
            *pp = pt->pt_next;
            return;
        }
    }
}

struct RegistryGuard {
    RegistryGuard() { pthread_mutex_lock(&g_reg.lock); }
    ~RegistryGuard() { pthread_mutex_unlock(&g_reg.lock); }
    RegistryGuard(const RegistryGuard &) = delete;
    RegistryGuard &operator=(const RegistryGuard &) = delete;
};

int32_t create(X_OS_DRV_THREAD_ID_T *pt_id, const char *ps_name, uint8_t ui1_pri, void *pv_specific,
               x_os_drv_thread_main_fct pf_main, bool b_lasting);

// Starts the successor of an ending thread that has one. It is made from the
// ending thread itself, which may still hold what a callback held: the
// successor waits for that as any other thread would.
void hand_on(const DrvThread *t) {
    if (!t->b_lasting && !t->b_hand_on) return;
    X_OS_DRV_THREAD_ID_T id;
    if (create(&id, t->s_name, t->ui1_req_pri, t->pv_specific, t->pf_main, t->b_lasting) != OSR_OK) {
        // Nobody is left to answer: the work of the thread stops here.
        std::fprintf(stderr, "!!! thread %s: no successor could be started\n", t->s_name);
        if (t->pf_no_successor != nullptr) t->pf_no_successor(t->pv_specific);
    }
}

// Takes the calling thread's record out of the registry and frees it, once:
// false when x_os_drv_thread_exit (or an earlier call) already did.
bool forget_self(DrvThread *t) {
    {
        RegistryGuard guard;
        if (find_locked(pthread_self()) != t) return false;
        unlink_locked(t);
    }
    drv_thread_forget_specific();
    hand_on(t);
    x_os_drv_sema_delete(t->pv_start);
    x_os_drv_sema_delete(t->pv_suspend);
    std::free(t);
    return true;
}

// A thread's end however it comes: x_os_drv_thread_exit, its entry returning,
// or a pthread_exit from the entry's code (a client callback), whose unwind
// runs this guard. Without it such a thread kept its record, and the resource
// manager never heard of its end.
struct ThreadEnd {
    DrvThread *t;
    ~ThreadEnd() {
        if (forget_self(t)) ioctl_thread_end();
    }
};

void *thread_trampoline(void *pv_rec) {
    DrvThread *t = static_cast<DrvThread *>(pv_rec);
    const bool b_key = !seam::fails(seam::Fail::kThreadKey) && pthread_setspecific(g_reg.key, t->pv_specific) == 0;
    // Past the gate the creator has entered the record in the registry: a
    // thread that cannot start takes it out again before it frees it.
    x_os_drv_sema_lock(t->pv_start, X_OS_DRV_SEMA_WAIT);
    if (!b_key || t->ui1_state == kDrvStateFailed) {
        {
            RegistryGuard guard;
            unlink_locked(t);
        }
        if (b_key) drv_thread_forget_specific();
        x_os_drv_sema_delete(t->pv_start);
        x_os_drv_sema_delete(t->pv_suspend);
        std::free(t);
        return nullptr;
    }
    prctl(PR_SET_NAME, t->s_name, 0, 0, 0);
    ThreadEnd end{t};
    t->pf_main();
    t->b_lasting = false;  // its work is done: only an unwind hands it on
    return nullptr;
}

// Scheduling policies in the order they are tried: the normal one first,
// real-time round robin only when the normal one is refused.
struct Policy {
    int policy;
    bool rr;
};
constexpr Policy kPolicies[] = {{SCHED_OTHER, false}, {SCHED_RR, true}};

int policy_priority(const Policy &p, uint8_t ui1_pri) {
    return p.rr ? drv_rr_priority(ui1_pri, g_reg.i4_rr_min, g_reg.i4_rr_max) : 0;
}

}  // namespace

int32_t drv_rr_priority(uint8_t ui1_pri, int32_t i4_min, int32_t i4_max) {
    int32_t span = i4_max - i4_min + 1;
    int32_t prod = static_cast<int32_t>(ui1_pri) * span;
    int32_t e = prod / 256;
    if (prod % 256 > 127) ++e;
    if (i4_max > i4_min) {
        if (e > i4_max) return i4_min;
        if (e == 0) return i4_max;
        return i4_min + i4_max - e;
    }
    return i4_max < i4_min + e ? i4_max : i4_min + e;
}

uint8_t drv_rr_priority_back(int32_t i4_rt, int32_t i4_min, int32_t i4_max) {
    int32_t span = i4_max - i4_min + 1;
    int32_t v = i4_max > i4_min ? ((i4_max - i4_rt) - i4_min) * 256 / span : (i4_rt - i4_min) * 256 / span;
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return static_cast<uint8_t>(v);
}

bool drv_registry_init() { return registry(); }

// glibc clears a key's value only when it comes to that key among the
// thread's key destructors: a host key made earlier runs first, and must not
// find a record that went with the thread's entry.
void drv_thread_forget_specific() {
    if (registry()) (void)pthread_setspecific(g_reg.key, nullptr);
}

void drv_registry_after_fork() { g_reg.lock = PTHREAD_MUTEX_INITIALIZER; }

namespace {

int32_t create(X_OS_DRV_THREAD_ID_T *pt_id, const char *ps_name, uint8_t ui1_pri, void *pv_specific,
               x_os_drv_thread_main_fct pf_main, bool b_lasting) {
    if (pt_id == nullptr || pf_main == nullptr || !registry()) return OSR_TOO_BIG;
    if (seam::fails(seam::Fail::kThreadCreate)) return OSR_TOO_BIG;
    DrvThread *t = static_cast<DrvThread *>(std::calloc(1, sizeof(DrvThread)));
    if (t == nullptr) return OSR_NO_MEM;
    if (ps_name != nullptr) std::strncpy(t->s_name, ps_name, THREAD_NAME_LEN);
    t->pv_specific = pv_specific;
    t->pf_main = pf_main;
    t->ui1_req_pri = ui1_pri;
    t->b_lasting = b_lasting;
    // The start gate and the suspend semaphore are two: a resume that comes
    // before the new thread passed its gate must not be eaten by the gate.
    if (x_os_drv_sema_create(&t->pv_start, 0) != OSR_OK) {
        std::free(t);
        return OSR_TOO_BIG;
    }
    if (x_os_drv_sema_create(&t->pv_suspend, 0) != OSR_OK) {
        x_os_drv_sema_delete(t->pv_start);
        std::free(t);
        return OSR_TOO_BIG;
    }

    bool created = false;
    pthread_t id{};
    for (const Policy &p : kPolicies) {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) continue;
        struct sched_param param {};
        param.sched_priority = policy_priority(p, ui1_pri);
        bool ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) == 0 &&
                  pthread_attr_setschedpolicy(&attr, p.policy) == 0 && pthread_attr_setschedparam(&attr, &param) == 0;
        if (ok) {
            t->ui1_applied_pri = static_cast<uint8_t>(param.sched_priority);
            // The record is in the registry before the thread can run: the
            // new thread blocks on its start gate until the insertion.
            ok = pthread_create(&id, &attr, thread_trampoline, t) == 0;
        }
        pthread_attr_destroy(&attr);
        if (ok) {
            created = true;
            break;
        }
    }
    if (!created) {
        x_os_drv_sema_delete(t->pv_start);
        x_os_drv_sema_delete(t->pv_suspend);
        std::free(t);
        return OSR_TOO_BIG;
    }
    {
        RegistryGuard guard;
        t->t_id = id;
        uint32_t b = bucket_of(id);
        t->pt_next = g_reg.apt_bucket[b];
        g_reg.apt_bucket[b] = t;
    }
    *pt_id = static_cast<X_OS_DRV_THREAD_ID_T>(id);
    x_os_drv_sema_unlock(t->pv_start);
    return OSR_OK;
}

}  // namespace

int32_t drv_thread_create_lasting(X_OS_DRV_THREAD_ID_T *pt_id, const char *ps_name, uint8_t ui1_pri,
                                  x_os_drv_thread_main_fct pf_main) {
    return create(pt_id, ps_name, ui1_pri, nullptr, pf_main, true);
}

void drv_thread_hand_on(void (*pf_none)(void *pv_specific)) {
    if (!registry()) return;
    RegistryGuard guard;
    if (DrvThread *t = find_locked(pthread_self())) {
        t->b_hand_on = true;
        t->pf_no_successor = pf_none;
    }
}

}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" {

int32_t x_os_drv_thread_create(X_OS_DRV_THREAD_ID_T *pt_id, const char *ps_name, uint32_t ui4_stack_size,
                               uint8_t ui1_pri, uint32_t ui4_ignored, void *pv_specific,
                               x_os_drv_thread_main_fct pf_main) {
    (void)ui4_stack_size;  // the default stack is kept: entries were sized for it
    (void)ui4_ignored;
    return create(pt_id, ps_name, ui1_pri, pv_specific, pf_main, false);
}

void x_os_drv_thread_exit(void) {
    ioctl_thread_end();
    if (registry()) {
        DrvThread *t;
        {
            RegistryGuard guard;
            t = find_locked(pthread_self());
        }
        if (t != nullptr) forget_self(t);
    }
    pthread_exit(nullptr);
}

int32_t x_os_drv_thread_self(X_OS_DRV_THREAD_ID_T *pt_id, void **ppv_specific) {
    if (pt_id != nullptr) *pt_id = static_cast<X_OS_DRV_THREAD_ID_T>(pthread_self());
    if (ppv_specific != nullptr) *ppv_specific = registry() ? pthread_getspecific(g_reg.key) : nullptr;
    return OSR_OK;
}

X_OS_DRV_THREAD_ID_T x_os_drv_thread_self_id(void) { return static_cast<X_OS_DRV_THREAD_ID_T>(pthread_self()); }

int32_t x_os_drv_thread_suspend(void) {
    if (!registry()) return OSR_OK;
    void *start;
    {
        RegistryGuard guard;
        DrvThread *t = find_locked(pthread_self());
        if (t == nullptr) return OSR_OK;
        start = t->pv_suspend;
    }
    // Only the thread itself frees its record, so the semaphore outlives
    // this wait.
    return x_os_drv_sema_lock(start, X_OS_DRV_SEMA_WAIT);
}

int32_t x_os_drv_thread_resume(X_OS_DRV_THREAD_ID_T t_id) {
    if (!registry()) return OSR_INV_ARG;
    RegistryGuard guard;
    DrvThread *t = find_locked(static_cast<pthread_t>(t_id));
    if (t == nullptr) return OSR_INV_ARG;
    // Resumes do not accumulate: at most one is kept for the next suspend.
    if (drv_sema_value(t->pv_suspend) <= 0) return x_os_drv_sema_unlock(t->pv_suspend);
    return OSR_OK;
}

int32_t x_os_drv_thread_set_pri(X_OS_DRV_THREAD_ID_T t_id, uint8_t ui1_pri) {
    if (!registry()) return OSR_TOO_BIG;
    pthread_t id = static_cast<pthread_t>(t_id);
    for (const Policy &p : kPolicies) {
        struct sched_param param {};
        param.sched_priority = policy_priority(p, ui1_pri);
        if (pthread_setschedparam(id, p.policy, &param) != 0) continue;
        RegistryGuard guard;
        DrvThread *t = find_locked(id);
        if (t == nullptr) return OSR_INV_ARG;
        t->ui1_applied_pri = static_cast<uint8_t>(param.sched_priority);
        t->ui1_req_pri = ui1_pri;
        return OSR_OK;
    }
    return OSR_TOO_BIG;
}

int32_t x_os_drv_thread_get_pri(X_OS_DRV_THREAD_ID_T t_id, uint8_t *pui1_pri) {
    if (pui1_pri == nullptr || !registry()) return OSR_TOO_BIG;
    pthread_t id = static_cast<pthread_t>(t_id);
    int policy = 0;
    struct sched_param param {};
    if (pthread_getschedparam(id, &policy, &param) != 0) return OSR_TOO_BIG;
    int32_t rt = param.sched_priority;
    if (rt < g_reg.i4_rr_min) {
        RegistryGuard guard;
        DrvThread *t = find_locked(id);
        *pui1_pri = t != nullptr ? t->ui1_req_pri : 255;
        return OSR_OK;
    }
    *pui1_pri = drv_rr_priority_back(rt, g_reg.i4_rr_min, g_reg.i4_rr_max);
    return OSR_OK;
}

int32_t x_os_drv_thread_delay(uint32_t ui4_ms) {
    if (ui4_ms == 0) {
        sched_yield();
        return OSR_OK;
    }
    if (tvmw::os::manual_time()) {
        // Sleeps on an event nobody sets until the manual clock reaches the
        // end; destroyed however the wait ends, a cancel inside it included.
        std::unique_ptr<tvmw::os::DrvEvent, void (*)(tvmw::os::DrvEvent *)> ev(tvmw::os::drv_event_create(),
                                                                               tvmw::os::drv_event_destroy);
        if (ev == nullptr) return OSR_TOO_BIG;
        (void)tvmw::os::drv_event_wait(ev.get(), ui4_ms);  // answers the time-out it waits for
        return OSR_OK;
    }
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ui4_ms / 1000u);
    ts.tv_nsec = static_cast<long>(ui4_ms % 1000u) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
        if (errno != EINTR) return OSR_TOO_BIG;
    }
    return OSR_OK;
}

int32_t x_os_drv_thread_stack_stats(X_OS_DRV_THREAD_ID_T t_id, uint32_t *pui4_a, uint32_t *pui4_b) {
    (void)t_id;
    (void)pui4_a;
    (void)pui4_b;
    return OSR_INV_ARG;
}

}  // extern "C"
