// DLNA version counter.
#include <atomic>
#include <mutex>

#include "x_dlnafs.h"
#include "x_os.h"
#include "x_timer.h"

namespace {

std::atomic<uint32_t> g_version{0};
std::mutex g_lock;  // start and stop
HANDLE_T g_timer = NULL_HANDLE;

}  // namespace

extern "C" void dlnafs_timer_nfy(HANDLE_T, void *) {
    uint32_t v = g_version.load(std::memory_order_relaxed);
    while (!g_version.compare_exchange_weak(v, v < DLNAFS_VERSION_MAX ? v + 1 : 0, std::memory_order_relaxed)) {}
}

extern "C" int32_t dlnafs_version_control_start(void) {
    std::lock_guard<std::mutex> g(g_lock);
    // A second start replaces the running timer instead of adding a second
    // one that would count twice as fast.
    if (g_timer != NULL_HANDLE) {
        if (x_timer_delete(g_timer) != OSR_OK) return -1;
        g_timer = NULL_HANDLE;
    }
    HANDLE_T h = NULL_HANDLE;
    if (x_timer_create(&h) != OSR_OK) return -1;
    g_version.store(1);
    if (x_timer_start(h, DLNAFS_VERSION_PERIOD_MS, TIMER_MODE_REPEAT, dlnafs_timer_nfy, nullptr) != OSR_OK) {
        (void)x_timer_delete(h);  // never started
        return -1;
    }
    g_timer = h;
    return 0;
}

extern "C" int32_t dlnafs_version_control_stop(void) {
    std::lock_guard<std::mutex> g(g_lock);
    if (x_timer_delete(g_timer) != OSR_OK) return -1;
    g_timer = NULL_HANDLE;
    return 0;
}

extern "C" uint32_t dlnafs_get_latest_version(void) { return g_version.load(); }

#ifdef TVMW_TEST_SEAMS
// Lets a test reach the wrap-around without 2^28 ticks.
namespace tvmw::fm::seam {
void dlnafs_set_version(uint32_t v) { g_version.store(v); }
}  // namespace tvmw::fm::seam
#endif
