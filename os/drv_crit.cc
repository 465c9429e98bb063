// The process-wide recursive critical section and the interrupt-vector table.
#include <pthread.h>

#include <atomic>
#include <cstdio>

#include "os/os_internal.h"

extern "C" {
void *pv_cur_crit_th = nullptr;
}

namespace tvmw::os {
namespace {

// The section's lock is statically initialised, so the section works from
// the first call on and a second x_rtos_init has nothing to recreate.
// Adaptive: holders stay only for a few instructions, so a short spin beats
// sleeping in the kernel when several threads meet here.
pthread_mutex_t g_crit_lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
// Owner as seen by other threads deciding whether they re-enter; only the
// owner itself ever finds its own id here.
std::atomic<pthread_t> g_crit_owner{0};
int32_t g_crit_level = 0;  // touched only by the owner

static_assert(std::atomic<pthread_t>::is_always_lock_free, "owner must be lock-free");

}  // namespace

bool crit_held_by_me() { return pthread_equal(g_crit_owner.load(std::memory_order_relaxed), pthread_self()) != 0; }

}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" {

int32_t x_os_drv_crit_start(void) {
    if (crit_held_by_me()) return ++g_crit_level;
    // pthread_mutex_lock does not fail with EINTR; any other error leaves
    // nothing to recover, the section must not be entered unlocked.
    while (pthread_mutex_lock(&g_crit_lock) != 0) {}
    pv_cur_crit_th = reinterpret_cast<void *>(pthread_self());
    g_crit_owner.store(pthread_self(), std::memory_order_relaxed);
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
        pthread_mutex_unlock(&g_crit_lock);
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
