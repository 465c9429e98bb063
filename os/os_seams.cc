// The test seams of os_seams.h; empty in the shipped library.
#include "os/os_seams.h"

#ifdef TVMW_TEST_SEAMS

#include <atomic>
#include <cstddef>

namespace tvmw::os::seam {
namespace {

// Holds the state behind the test seams in static atomic arrays, indexed by enum value and usable
// from several threads without a lock. Setters arm a slot, and run, fails and value consult it.
// Every slot starts at zero: no hook, no failure, no replaced reading.
std::atomic<HookFct> g_hooks[static_cast<size_t>(Hook::kCount)];
std::atomic<uint32_t> g_fails[static_cast<size_t>(Fail::kCount)];
std::atomic<uint32_t> g_counts[static_cast<size_t>(Count::kCount)];
std::atomic<bool> g_value_set[static_cast<size_t>(Value::kCount)];
std::atomic<int64_t> g_values[static_cast<size_t>(Value::kCount)];

}  // namespace

void set_hook(Hook e_point, HookFct pf_hook) {
    g_hooks[static_cast<size_t>(e_point)].store(pf_hook, std::memory_order_release);
}

void run(Hook e_point) {
    // One load serves both test and call, so a concurrent clear cannot cause a null call, though a
    // hook already loaded still runs.
    if (HookFct pf = g_hooks[static_cast<size_t>(e_point)].load(std::memory_order_acquire)) pf();
}

void set_fail(Fail e_step, uint32_t ui4_times) {
    g_fails[static_cast<size_t>(e_step)].store(ui4_times, std::memory_order_release);
}

bool fails(Fail e_step) {
    std::atomic<uint32_t> &n = g_fails[static_cast<size_t>(e_step)];
    uint32_t cur = n.load(std::memory_order_acquire);
    // A failed exchange reloads cur, so the count never wraps below zero.
    while (cur != 0 && !n.compare_exchange_weak(cur, cur - 1, std::memory_order_acq_rel)) {}
    // cur is the count before the decrement: set to 2, two calls fail and the third passes.
    return cur != 0;
}

void count(Count e_event) { g_counts[static_cast<size_t>(e_event)].fetch_add(1, std::memory_order_relaxed); }

uint32_t counted(Count e_event) { return g_counts[static_cast<size_t>(e_event)].load(std::memory_order_relaxed); }

void set_value(Value e_reading, int64_t i8_value) {
    // Stored before the flag, whose release pairs with the acquire in value().
    g_values[static_cast<size_t>(e_reading)].store(i8_value, std::memory_order_relaxed);
    g_value_set[static_cast<size_t>(e_reading)].store(true, std::memory_order_release);
}

void clear_value(Value e_reading) {
    g_value_set[static_cast<size_t>(e_reading)].store(false, std::memory_order_release);
}

bool value(Value e_reading, int64_t *pi8_value) {
    // On false the output stays untouched.
    if (!g_value_set[static_cast<size_t>(e_reading)].load(std::memory_order_acquire)) return false;
    *pi8_value = g_values[static_cast<size_t>(e_reading)].load(std::memory_order_relaxed);
    return true;
}

}  // namespace tvmw::os::seam

#endif  // TVMW_TEST_SEAMS
