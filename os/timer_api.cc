// Public timer calls: argument checks and result codes; the work is in
// timer_lib.cc.
#include "os/os_internal.h"
#include "os/timer_lib.h"

namespace tl = tvmw::os::timer;

extern "C" {

// Lets timer calls through only while the library is initialised; handles are checked further
// down, inside the critical section that also guards the timer list.
int32_t x_timer_create(HANDLE_T *ph_timer) {
    if (ph_timer == nullptr) return OSR_INV_ARG;
    if (!tl::ready()) return OSR_NOT_INIT;
    return tl::create(ph_timer);
}

int32_t x_timer_start(HANDLE_T h_timer, uint32_t ui4_delay, TIMER_MODE_T e_mode, TIMER_CB_FCT_T pf_cb, void *pv_tag) {
    if (!tl::ready()) return OSR_NOT_INIT;
    // Zero is refused here because delay_to_ticks would round it up: 5 ms at a 10 ms period gives
    // 0, then 1 tick.
    if (ui4_delay == 0 || pf_cb == nullptr || (e_mode != TIMER_MODE_ONCE && e_mode != TIMER_MODE_REPEAT)) {
        return OSR_INV_ARG;
    }
    return tl::start(h_timer, ui4_delay, e_mode, pf_cb, pv_tag);
}

int32_t x_timer_stop(HANDLE_T h_timer) {
    if (!tl::ready()) return OSR_NOT_INIT;
    return tl::stop(h_timer);
}

int32_t x_timer_resume(HANDLE_T h_timer) {
    if (!tl::ready()) return OSR_NOT_INIT;
    // Only a stopped timer resumes, with its remaining ticks: expiry 150, stopped at 120, leaves
    // 30. Idle or running gives OSR_FAIL.
    return tl::resume(h_timer);
}

int32_t x_timer_delete(HANDLE_T h_timer) {
    if (!tl::ready()) return OSR_NOT_INIT;
    return tl::remove(h_timer);
}

// Auto-free entry of type 133: OSR_INV_HANDLE becomes -2, any other failure -8.
int32_t os_timer_autofree(HANDLE_T h_handle, HANDLE_TYPE_T e_type) {
    (void)e_type;
    int32_t r = x_timer_delete(h_handle);
    // OSR_OK may also mean the last running callback will free the handle later.
    return r == OSR_OK ? OSR_OK : r == OSR_INV_HANDLE ? OSR_INV_ARG : OSR_NOT_INIT;
}

}  // extern "C"
