// Timer library: the timer records behind the x_timer_* calls, the per-tick
// work and the time-of-day slots.
#ifndef TVMW_OS_TIMER_LIB_H
#define TVMW_OS_TIMER_LIB_H

#include <cstddef>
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

// A time-of-day slot. Its 64-bit seconds follow two flags: the set's ABI (ARM
// EABI) aligns them to 8, so they lie at 8 in a 24-byte slot; i386 aligns
// 64-bit members to 4 only (4 and 16).
struct TdSlot {
    bool b_reserved;
    bool b_valid;
    uint64_t ui8_sec;
    uint16_t ui2_msec;
};
#if defined(__arm__)
static_assert(offsetof(TdSlot, ui8_sec) == 8 && sizeof(TdSlot) == 24, "time-of-day slot of the set");
#elif defined(__i386__)
static_assert(offsetof(TdSlot, ui8_sec) == 4 && sizeof(TdSlot) == 16, "time-of-day slot, i386 alignment");
#endif

}  // namespace tvmw::os::timer

#endif  // TVMW_OS_TIMER_LIB_H
