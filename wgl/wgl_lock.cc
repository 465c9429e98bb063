// Framework locks (OS-layer semaphores) and the lock-order checker.
#include "wgl/wgl_lock.h"

#include "wgl/wgl_mgr.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "x_sema.h"
#include "x_wgl.h"

namespace tvmw::wgl {

namespace {

// Wraps OS semaphores as ranked locks and counts, per thread, what is held. lock() takes the
// semaphore and then counts it; unlock() uncounts, releases, and runs the deferred removals once
// the thread holds no ranked lock. The counts feed the order check in note_taken and the callout
// check in CalloutGuard, which report a fault but let the caller go on. A rank's semaphore must
// have been created first, or lock() fails. g_element_lock and g_arab_lock have no rank and are
// not counted.
constexpr int kRanks = 5;  // index = rank; 0 unused
std::atomic<HANDLE_T> g_locks[kRanks];
std::atomic<HANDLE_T> g_element_lock{NULL_HANDLE};
std::atomic<HANDLE_T> g_arab_lock{NULL_HANDLE};
std::once_flag g_arab_once;

std::atomic<bool> g_check_on{false};
std::atomic<uint32_t> g_faults{0};
std::atomic<WGL_LOCK_CHECK_FCT_T> g_report{nullptr};

// What this thread holds: a count per rank (recursive locks nest).
struct Held {
    uint16_t count[kRanks];
};
// Each thread touches only its own counts, so they need no atomics.
thread_local Held t_held{};
// Open InstanceAllowance scopes of this thread.
thread_local uint32_t t_allowances = 0;
// Callouts of this thread running with the hierarchy lock allowed.
thread_local uint32_t t_hierarchy_callouts = 0;

// Whether rank r counts against what this thread does now.
bool counts(int r) { return t_held.count[r] != 0 && !(t_allowances != 0 && r == static_cast<int>(Rank::kInstance)); }

// Highest rank that counts, or 0 for none. Holding ranks 2 and 3 gives 3, but 2 inside an
// InstanceAllowance.
int top_rank() {
    for (int r = kRanks - 1; r > 0; --r) {
        if (counts(r)) return r;
    }
    return 0;
}

bool any_held(bool b_hierarchy_ok) {
    for (int r = 1; r < kRanks; ++r) {
        if (b_hierarchy_ok && r == static_cast<int>(Rank::kHierarchy)) continue;
        if (counts(r)) return true;
    }
    return false;
}

// A filled slot is kept and answers 0, so creating twice is harmless. The load and the store are
// separate steps, so calls for one slot must not overlap; g_arab_lock gets that from call_once.
int32_t make(std::atomic<HANDLE_T> &slot, SEMA_TYPE_T e_type) {
    if (slot.load(std::memory_order_acquire) != NULL_HANDLE) return 0;
    HANDLE_T h = NULL_HANDLE;
    if (x_sema_create(&h, e_type, X_SEMA_STATE_UNLOCK) != OSR_OK) return -1;
    slot.store(h, std::memory_order_release);
    return 0;
}

// The exchange empties the slot first, so a second drop finds no handle and deletes nothing.
void drop(std::atomic<HANDLE_T> &slot) {
    HANDLE_T h = slot.exchange(NULL_HANDLE);
    if (h != NULL_HANDLE) (void)x_sema_delete(h);  // nothing waits on a lock being dropped
}

}  // namespace

void report_fault(const char *ps_what) {
    g_faults.fetch_add(1, std::memory_order_relaxed);
    WGL_LOCK_CHECK_FCT_T pf = g_report.load(std::memory_order_acquire);
    if (pf != nullptr) {
        pf(ps_what);
    } else {
        std::fprintf(stderr, "wgl lock check: %s\n", ps_what);
    }
}

// What a thread holds is counted always (a thread-local add); the order is
// checked only while the checker is on.
void note_taken(Rank r) {
    int i = static_cast<int>(r);
    // Checked before the count rises. With only rank 4 held, taking 2 gives 4 > 2 and a fault;
    // with 2 and 4 held, taking 2 again is a nested take and passes.
    if (t_held.count[i] == 0 && g_check_on.load(std::memory_order_relaxed) && top_rank() > i) {
        report_fault("lock taken out of order");
    }
    ++t_held.count[i];
}

void note_released(Rank r) {
    int i = static_cast<int>(r);
    // Stopping at 0 keeps an unmatched release from wrapping the count to 65535, which would read
    // as held.
    if (t_held.count[i] != 0) --t_held.count[i];
}

bool holds(Rank r) { return t_held.count[static_cast<int>(r)] != 0; }

// The counter rises even with the checker off, so the destructor's decrement matches if the
// checker is switched in between. Example: inside a callout that allowed the hierarchy lock, a
// plain inner guard sees b_inside and accepts rank 2, while a held rank 4 is still reported.
CalloutGuard::CalloutGuard(const char *ps_what, bool b_hierarchy_ok) : b_opened_(b_hierarchy_ok) {
    const bool b_inside = t_hierarchy_callouts != 0;
    if (b_opened_) ++t_hierarchy_callouts;
    if (!g_check_on.load(std::memory_order_relaxed)) return;
    if (any_held(b_hierarchy_ok || b_inside)) report_fault(ps_what);
}

CalloutGuard::~CalloutGuard() {
    if (b_opened_) --t_hierarchy_callouts;
}

// A count, not a flag: when an inner scope ends, 2 falls to 1 and the outer allowance still
// applies.
InstanceAllowance::InstanceAllowance(const char *) { ++t_allowances; }
InstanceAllowance::~InstanceAllowance() { --t_allowances; }

int32_t locks_create() {
    if (make(g_locks[static_cast<int>(Rank::kHierarchy)], SEMA_TYPE_MUTEX) != 0) return -1;
    if (make(g_locks[static_cast<int>(Rank::kWidget)], SEMA_TYPE_MUTEX) != 0) {
        // Drops the locks made so far; slots still empty are skipped.
        locks_destroy();
        return -1;
    }
    if (make(g_locks[static_cast<int>(Rank::kInstance)], SEMA_TYPE_MUTEX) != 0) {
        locks_destroy();
        return -1;
    }
    return 0;
}

void locks_destroy() {
    drop(g_locks[static_cast<int>(Rank::kHierarchy)]);
    drop(g_locks[static_cast<int>(Rank::kWidget)]);
    drop(g_locks[static_cast<int>(Rank::kInstance)]);
}

// Binary semaphores, unlike the three mutexes above, so a thread must not nest them.
int32_t anim_locks_create() {
    if (make(g_locks[static_cast<int>(Rank::kAnimList)], SEMA_TYPE_BINARY) != 0) return -1;
    if (make(g_element_lock, SEMA_TYPE_BINARY) != 0) return -1;
    return 0;
}

int32_t lock(Rank r) {
    HANDLE_T h = g_locks[static_cast<int>(r)].load(std::memory_order_acquire);
    if (h == NULL_HANDLE || x_sema_lock(h, X_SEMA_OPTION_WAIT) != OSR_OK) return WGLR_OS_FAILED;
    // Counted only once the semaphore is obtained, so a failed lock leaves nothing to undo.
    note_taken(r);
    return 0;
}

int32_t unlock(Rank r) {
    HANDLE_T h = g_locks[static_cast<int>(r)].load(std::memory_order_acquire);
    if (h == NULL_HANDLE) return WGLR_OS_FAILED;
    // Uncounted before the semaphore call, so the count falls even when that call fails.
    note_released(r);
    if (x_sema_unlock(h) != OSR_OK) return WGLR_OS_FAILED;
    // The last framework lock of this thread gone: what it removed under
    // its locks is freed now.
    if (removals_deferred() && !holds_framework_lock()) run_deferred_removals();
    return 0;
}

// Reads the raw counts, not counts(): an instance lock hidden by an allowance is still held and
// must hold back the deferred removals.
bool holds_framework_lock() {
    for (int r = 1; r < kRanks; ++r) {
        if (t_held.count[r] != 0) return true;
    }
    return false;
}

}  // namespace tvmw::wgl

using tvmw::wgl::Rank;

extern "C" {

TVMW_API int32_t wgl_widget_lock(void) { return tvmw::wgl::lock(Rank::kWidget); }
TVMW_API int32_t wgl_widget_unlock(void) { return tvmw::wgl::unlock(Rank::kWidget); }
TVMW_API int32_t _hrc_lock(void) { return tvmw::wgl::lock(Rank::kHierarchy); }
TVMW_API int32_t _hrc_unlock(void) { return tvmw::wgl::unlock(Rank::kHierarchy); }
TVMW_API int32_t _app_list_lock(void) { return tvmw::wgl::lock(Rank::kAnimList); }
TVMW_API int32_t _app_list_unlock(void) { return tvmw::wgl::unlock(Rank::kAnimList); }

// Bypasses lock(), so holding this neither shows in the checker nor delays deferred removals.
TVMW_API int32_t _app_element_lock(void) {
    HANDLE_T h = tvmw::wgl::g_element_lock.load(std::memory_order_acquire);
    return (h != NULL_HANDLE && x_sema_lock(h, X_SEMA_OPTION_WAIT) == OSR_OK) ? 0 : WGLR_OS_FAILED;
}

TVMW_API int32_t _app_element_unlock(void) {
    HANDLE_T h = tvmw::wgl::g_element_lock.load(std::memory_order_acquire);
    return (h != NULL_HANDLE && x_sema_unlock(h) == OSR_OK) ? 0 : WGLR_OS_FAILED;
}

// Created on first use; call_once makes concurrent first callers wait for the one creation.
TVMW_API int32_t wgl_arab_buffer_lock(void) {
    std::call_once(tvmw::wgl::g_arab_once, [] { (void)tvmw::wgl::make(tvmw::wgl::g_arab_lock, SEMA_TYPE_MUTEX); });
    // A failed creation leaves handle 0, which the lock call refuses.
    return x_sema_lock(tvmw::wgl::g_arab_lock.load(std::memory_order_acquire), X_SEMA_OPTION_WAIT);
}

TVMW_API int32_t wgl_arab_buffer_unlock(void) {
    return x_sema_unlock(tvmw::wgl::g_arab_lock.load(std::memory_order_acquire));
}

// A null pf_report sends faults to stderr. Switching the checker does not reset the fault count.
TVMW_API void wgl_lock_check_enable(BOOL_T b_on, WGL_LOCK_CHECK_FCT_T pf_report) {
    tvmw::wgl::g_report.store(pf_report, std::memory_order_release);
    tvmw::wgl::g_check_on.store(b_on != 0, std::memory_order_release);
}

TVMW_API uint32_t wgl_lock_check_faults(void) { return tvmw::wgl::g_faults.load(std::memory_order_relaxed); }

}  // extern "C"
