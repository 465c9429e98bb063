// The test seams of os_seams.h; empty in the shipped library.
#include "os/os_seams.h"

#ifdef TVMW_TEST_SEAMS

#include <atomic>
#include <cstddef>

namespace tvmw::os::seam {
namespace {

std::atomic<HookFct> g_hooks[static_cast<size_t>(Hook::kCount)];
std::atomic<uint32_t> g_fails[static_cast<size_t>(Fail::kCount)];
std::atomic<uint32_t> g_counts[static_cast<size_t>(Count::kCount)];

}  // namespace

void set_hook(Hook e_point, HookFct pf_hook) {
    g_hooks[static_cast<size_t>(e_point)].store(pf_hook, std::memory_order_release);
}

void run(Hook e_point) {
    if (HookFct pf = g_hooks[static_cast<size_t>(e_point)].load(std::memory_order_acquire)) pf();
}

void set_fail(Fail e_step, uint32_t ui4_times) {
    g_fails[static_cast<size_t>(e_step)].store(ui4_times, std::memory_order_release);
}

bool fails(Fail e_step) {
    std::atomic<uint32_t> &n = g_fails[static_cast<size_t>(e_step)];
    uint32_t cur = n.load(std::memory_order_acquire);
    while (cur != 0 && !n.compare_exchange_weak(cur, cur - 1, std::memory_order_acq_rel)) {}
    return cur != 0;
}

void count(Count e_event) { g_counts[static_cast<size_t>(e_event)].fetch_add(1, std::memory_order_relaxed); }

uint32_t counted(Count e_event) { return g_counts[static_cast<size_t>(e_event)].load(std::memory_order_relaxed); }

}  // namespace tvmw::os::seam

#endif  // TVMW_TEST_SEAMS
