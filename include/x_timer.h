/* System tick, software timers of the OS layer (handles of type HT_OS_TIMER)
 * and the time-of-day slots. Everything advances in x_os_drv_tick, which the
 * tick thread "drv_tick" calls once per clock tick; timer callbacks run in that
 * thread with no lock held. Results are OSR_* (x_os.h). */
#ifndef X_TIMER_H
#define X_TIMER_H

#include "x_os.h"

TVMW_EXTERN_C_BEGIN

typedef uint8_t TIMER_MODE_T;
#define TIMER_MODE_ONCE   ((TIMER_MODE_T)1)
#define TIMER_MODE_REPEAT ((TIMER_MODE_T)2)

/* A timer's callback; runs in the tick thread. */
typedef void (*TIMER_CB_FCT_T)(HANDLE_T h_timer, void *pv_tag);

/* The timer list record; its contents are the timer library's own. */
typedef struct _OS_TIMER_LIST_T OS_TIMER_LIST_T;

/* Ticks since start, + 1 per tick; wraps at 2^32. Timers compare ticks modulo
 * 2^32, so the wrap moves no expiry. Read it with x_os_get_sys_tick. */
TVMW_API extern volatile uint32_t ui4_systick;
TVMW_API extern OS_TIMER_LIST_T *pt_timer_list;
TVMW_API extern BOOL_T b_timer_inited;

TVMW_API uint32_t x_os_get_sys_tick(void);
TVMW_API uint32_t os_get_sys_tick(void);
TVMW_API uint32_t x_os_get_sys_tick_period(void);
TVMW_API uint32_t os_get_fine_tick(void);
TVMW_API void x_os_set_timestamp(uint32_t ui4_a, uint32_t ui4_b);

TVMW_API int32_t x_timer_create(HANDLE_T *ph_timer);
/* Delay in ms, counted in whole ticks (at least 1). Starting a running timer
 * restarts it. The tag is kept as the handle's tag. OSR_INV_HANDLE for a
 * handle that is no timer's, a deleted timer's included. */
TVMW_API int32_t x_timer_start(HANDLE_T h_timer, uint32_t ui4_delay, TIMER_MODE_T e_mode, TIMER_CB_FCT_T pf_cb,
                               void *pv_tag);
/* A running timer keeps its remaining ticks; an idle or stopped one is left. */
TVMW_API int32_t x_timer_stop(HANDLE_T h_timer);
/* OSR_FAIL unless the timer is stopped. */
TVMW_API int32_t x_timer_resume(HANDLE_T h_timer);
/* Stops the timer and frees it. It does not wait for a callback of the
 * timer that is running (on the tick thread, or called from that very
 * callback): once deleted, the timer's handle names nothing, and every call
 * on it (the running callback's included) answers OSR_INV_HANDLE. While
 * such a callback runs the handle value stays taken, so no timer made
 * meanwhile gets it; the callback's return frees it. What the tag points
 * at may still be read by a callback that runs: free it only once the
 * callback is known to be done. */
TVMW_API int32_t x_timer_delete(HANDLE_T h_timer);

/* Time-of-day slots 0..3: a reserved slot counts time from its reservation. */
#define OS_SYS_TD_SLOTS ((uint16_t)4)
TVMW_API int32_t os_reserve_sys_td(uint16_t *pui2_slot);
/* OSR_INV_ARG for a slot above 3; a slot that is not reserved is left. */
TVMW_API int32_t os_set_sys_td(uint32_t ui4_sec_low, uint32_t ui4_sec_high, uint16_t ui2_msec, uint16_t ui2_slot);
/* Seconds of the slot, milliseconds through pui2_msec; 0 and 0 ms unless the
 * slot holds a valid time (a slot above 3 never does). */
TVMW_API uint64_t os_get_sys_td(uint16_t *pui2_msec, uint16_t ui2_slot);
TVMW_API int32_t os_release_sys_td(uint16_t ui2_slot);

TVMW_EXTERN_C_END

#endif /* X_TIMER_H */
