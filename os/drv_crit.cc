// The process-wide recursive critical section and the interrupt-vector table.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "os/os_internal.h"

extern "C" {
void *pv_cur_crit_th = nullptr;
}

namespace tvmw::os {
namespace {

// The section's lock is a futex word (0 free, 1 held, 2 held and a thread
// may sleep on it), statically initialised, so the section works from the
// first call on and a second x_rtos_init has nothing to recreate. Holders
// stay only for a few instructions: a thread that finds it taken watches it
// for a while before it sleeps (not on one processor, where the holder
// cannot run meanwhile), and a release enters the kernel only when a thread
// went to sleep.
std::atomic<int> g_crit_lock{0};
// Owner as seen by other threads deciding whether they re-enter; only the
// owner itself ever finds its own id here.
std::atomic<pthread_t> g_crit_owner{0};
int32_t g_crit_level = 0;  // touched only by the owner

static_assert(std::atomic<pthread_t>::is_always_lock_free, "owner must be lock-free");

void crit_futex(int op, int val) {
    syscall(SYS_futex, reinterpret_cast<int *>(&g_crit_lock), op | FUTEX_PRIVATE_FLAG, val, nullptr, nullptr, 0);
}

[[gnu::noinline]] void crit_lock_slow() {
    for (uint32_t i = drv_spin_count(); i > 0; --i) {
        drv_cpu_relax();
        int expected = 0;
        if (g_crit_lock.load(std::memory_order_relaxed) == 0 &&
            g_crit_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            return;
        }
    }
    while (g_crit_lock.exchange(2, std::memory_order_acquire) != 0) crit_futex(FUTEX_WAIT, 2);
}

inline void crit_lock() {
    int expected = 0;
    if (!g_crit_lock.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        crit_lock_slow();
    }
}

inline void crit_unlock() {
    if (g_crit_lock.exchange(0, std::memory_order_release) == 2) crit_futex(FUTEX_WAKE, 1);
}

}  // namespace

bool crit_held_by_me() { return pthread_equal(g_crit_owner.load(std::memory_order_relaxed), pthread_self()) != 0; }

// The forking thread has the same POSIX id in the child: a section it held
// at the fork stays its own.
void crit_after_fork() {
    if (crit_held_by_me()) return;
    g_crit_level = 0;
    g_crit_owner.store(0, std::memory_order_relaxed);
    pv_cur_crit_th = nullptr;
    g_crit_lock.store(0, std::memory_order_relaxed);
}

}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" {

int32_t x_os_drv_crit_start(void) {
    pthread_t self = pthread_self();
    if (pthread_equal(g_crit_owner.load(std::memory_order_relaxed), self) != 0) return ++g_crit_level;
    crit_lock();
    pv_cur_crit_th = reinterpret_cast<void *>(self);
    g_crit_owner.store(self, std::memory_order_relaxed);
    g_crit_level = 1;
    return 1;
}

void x_os_drv_crit_end(int32_t i4_level) {
    if (!crit_held_by_me()) return;
    if (i4_level != g_crit_level) {
        std::fputs("Level not as last\n", stdout);
        g_crit_level = i4_level;
    }
    if (g_crit_level <= 1) {
        g_crit_level = 0;
        g_crit_owner.store(0, std::memory_order_relaxed);
        crit_unlock();
    } else {
        --g_crit_level;
    }
}

int32_t c_crit_start(void) { return x_os_drv_crit_start(); }
void c_crit_end(int32_t i4_level) { x_os_drv_crit_end(i4_level); }

}  // extern "C"

// ---------------------------------------------------------------------------
// Interrupt-vector table: registered handlers are only kept; nothing in the
// library dispatches them.

namespace tvmw::os {
namespace {

constexpr uint32_t kVectorCount = 256;
static_assert((kVectorCount & (kVectorCount - 1)) == 0, "the probe masks with n - 1");

struct VectorEntry {
    x_os_isr_fct pf_isr;
    uint16_t ui2_vector;
    uint16_t ui2_used;
};

VectorEntry g_vectors[kVectorCount];
bool g_vectors_ready = false;  // under the critical section

}  // namespace

void drv_vector_table_init(bool b_clear) {
    CritSection guard;
    if (b_clear) {
        for (VectorEntry &e : g_vectors) e = VectorEntry{};
    }
    g_vectors_ready = true;
}

}  // namespace tvmw::os

extern "C" {

int32_t x_os_drv_reg_isr(uint16_t ui2_vector, x_os_isr_fct pf_isr, x_os_isr_fct *ppf_old) {
    CritSection guard;
    if (!g_vectors_ready) return OSR_NOT_INIT;
    uint32_t first = ui2_vector & (kVectorCount - 1u);
    for (uint32_t i = 0; i < kVectorCount; ++i) {
        VectorEntry &e = g_vectors[(first + i) & (kVectorCount - 1u)];
        if (e.ui2_used == 0 || e.ui2_vector == ui2_vector) {
            if (ppf_old != nullptr) *ppf_old = e.ui2_used != 0 ? e.pf_isr : nullptr;
            e.pf_isr = pf_isr;
            e.ui2_vector = ui2_vector;
            e.ui2_used = 1;
            return OSR_OK;
        }
    }
    return OSR_TOO_BIG;
}

int32_t x_reg_isr(uint16_t ui2_vector, x_os_isr_fct pf_isr, x_os_isr_fct *ppf_old) {
    if (ppf_old == nullptr) return OSR_INV_ARG;
    CritSection guard;
    return x_os_drv_reg_isr(ui2_vector, pf_isr, ppf_old);
}

}  // extern "C"
