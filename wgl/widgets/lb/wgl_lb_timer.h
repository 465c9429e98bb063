// The list box's timer plumbing for its element text scroller: the
// content's first-in first-out queue of timer requests, its list of
// requests whose timers run (keyed by request id, with age-based clean-up),
// and the widget's pool of reusable widget timers. Each holds at most
// WGL_LB_TIMER_MAX entries in place: no allocation, and a scroller that
// misbehaves cannot grow them. The caller holds the widget's instance
// lock.
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_TIMER_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_TIMER_H

#include <stdint.h>

#include "u_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WGL_LB_TIMER_MAX 32

// A request: timer mode (1 "wm_thread", 0 the application), 0, delay in
// milliseconds, the system tick when it was made, the column.
typedef struct _WGL_LB_TREQ_T {
    uint32_t ui4_mode;
    uint32_t ui4_zero;
    uint32_t ui4_delay_ms;
    uint32_t ui4_tick;
    uint32_t ui4_col;
} WGL_LB_TREQ_T;

typedef struct _ANM_TRQ_T {
    uint16_t ui2_serial;  // the id of the next request, wrapping at 16 bits
    uint16_t ui2_count;
    uint16_t ui2_oldest;
    uint16_t aui2_id[WGL_LB_TIMER_MAX];
    WGL_LB_TREQ_T at_req[WGL_LB_TIMER_MAX];
} ANM_TRQ_T;

void anm_trq_init(ANM_TRQ_T *pt_q);
// WGLR_INV_ARG when full.
int32_t anm_trq_put(ANM_TRQ_T *pt_q, const WGL_LB_TREQ_T *pt_req, uint16_t *pui2_id);
// WGLR_NOT_ALLOWED (-8) when empty; takes the oldest out.
int32_t anm_trq_get(ANM_TRQ_T *pt_q, WGL_LB_TREQ_T *pt_req, uint16_t *pui2_id);
uint8_t anm_trq_check_empty(const ANM_TRQ_T *pt_q);

typedef struct _ANM_TWL_T {
    uint16_t ui2_count;  // entries 0..count-1, oldest first
    uint16_t aui2_id[WGL_LB_TIMER_MAX];
    WGL_LB_TREQ_T at_req[WGL_LB_TIMER_MAX];
} ANM_TWL_T;

void anm_twl_init(ANM_TWL_T *pt_l);
// WGLR_INV_ARG when full.
int32_t anm_twl_append(ANM_TWL_T *pt_l, uint16_t ui2_id, const WGL_LB_TREQ_T *pt_req);
// Takes the entry of the id out; WGLR_INV_ARG when none holds it.
int32_t anm_twl_get(ANM_TWL_T *pt_l, uint16_t ui2_id, WGL_LB_TREQ_T *pt_req);
typedef uint8_t (*ANM_TWL_PRED_T)(uint16_t ui2_id, const WGL_LB_TREQ_T *pt_req, uint32_t ui4_tag);
// Removes every entry, oldest first, the predicate holds for.
void anm_twl_del_by_parse(ANM_TWL_T *pt_l, ANM_TWL_PRED_T pf_pred, uint32_t ui4_tag);
// The content's predicate, the tag the tick now: more than 5000 ms overdue.
// The tick difference is modular and its product 64-bit, so the counter's
// wrap changes nothing.
uint8_t lb_tool_twl_gc_fct(uint16_t ui2_id, const WGL_LB_TREQ_T *pt_req, uint32_t ui4_now);

typedef struct _ANM_TRP_NODE_T {
    uint8_t ui1_busy;
    uint8_t ui1_mode;
    HANDLE_T h_timer;
} ANM_TRP_NODE_T;

typedef struct _ANM_TRP_T {
    HANDLE_T h_owner;
    uint16_t ui2_num;
    ANM_TRP_NODE_T at_node[WGL_LB_TIMER_MAX];
} ANM_TRP_T;

void anm_trp_init(HANDLE_T h_owner, ANM_TRP_T *pt_pool);
// An idle timer of the mode, or a new one (its creation's failure, or
// WGLR_INV_ARG when the pool is full).
int32_t anm_trp_alloc(ANM_TRP_T *pt_pool, uint8_t ui1_mode, HANDLE_T *ph_timer);
// WGLR_INV_ARG when no node holds the timer, WGLR_NOT_ALLOWED when it is
// idle already.
int32_t anm_trp_free(ANM_TRP_T *pt_pool, HANDLE_T h_timer);
// Deletes every timer.
void anm_trp_deinit(ANM_TRP_T *pt_pool);

#ifdef __cplusplus
}
#endif

#endif
