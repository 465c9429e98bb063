// Timer library: the timer records behind the x_timer_* calls, the per-tick
// work and the time-of-day slots.
#ifndef TVMW_OS_TIMER_LIB_H
#define TVMW_OS_TIMER_LIB_H

#include <cstdint>

#include "x_timer.h"

namespace tvmw::os::timer {

bool ready();

// The library's work; the callers have checked readiness and arguments.
int32_t create(HANDLE_T *ph_timer);
int32_t start(HANDLE_T h_timer, uint32_t ui4_delay_ms, TIMER_MODE_T e_mode, TIMER_CB_FCT_T pf_cb, void *pv_tag);
int32_t stop(HANDLE_T h_timer);
int32_t resume(HANDLE_T h_timer);
int32_t remove(HANDLE_T h_timer);

// Ticks of a delay: whole tick periods, at least 1, and never so many that
// the expiry would lie half the tick range or more ahead (ticks compare
// modulo 2^32).
uint32_t delay_to_ticks(uint32_t ui4_delay_ms, uint32_t ui4_period_ms);

}  // namespace tvmw::os::timer

#endif  // TVMW_OS_TIMER_LIB_H
