// The list box's timer request queue, waiting list and timer pool.
#include "wgl/widgets/lb/wgl_lb_timer.h"

#include <cstring>

#include "x_timer.h"
#include "x_wgl.h"

extern "C" {

// Holds timer requests in two fixed-size stores and recycles timer handles in a pool. The queue is
// a ring that gives each request a serial id and returns the oldest first; the waiting list keeps
// requests in order of arrival and finds them by id, so an id from the queue can serve as the key
// there. The pool creates a timer only when no idle one of the wanted mode exists, and keeps it
// until the pool is closed.
void anm_trq_init(ANM_TRQ_T *pt_q) { std::memset(pt_q, 0, sizeof *pt_q); }

int32_t anm_trq_put(ANM_TRQ_T *pt_q, const WGL_LB_TREQ_T *pt_req, uint16_t *pui2_id) {
    if (pt_q == nullptr || pt_req == nullptr || pt_q->ui2_count >= WGL_LB_TIMER_MAX) return WGLR_INV_ARG;
    // The slot after the newest entry, wrapping round: in a ring of 8, oldest 6 and count 3 give 9
    // % 8 = 1.
    const uint16_t k = static_cast<uint16_t>((pt_q->ui2_oldest + pt_q->ui2_count) % WGL_LB_TIMER_MAX);
    // The serial wraps to 0 after 65535, so an id is distinct only among recent requests.
    pt_q->aui2_id[k] = pt_q->ui2_serial++;
    pt_q->at_req[k] = *pt_req;
    ++pt_q->ui2_count;
    if (pui2_id != nullptr) *pui2_id = pt_q->aui2_id[k];
    return WGLR_OK;
}

int32_t anm_trq_get(ANM_TRQ_T *pt_q, WGL_LB_TREQ_T *pt_req, uint16_t *pui2_id) {
    if (pt_q == nullptr) return WGLR_INV_ARG;
    // An empty queue is reported before the output pointers are looked at.
    if (pt_q->ui2_count == 0) return WGLR_NOT_ALLOWED;
    if (pt_req == nullptr || pui2_id == nullptr) return WGLR_INV_ARG;
    const uint16_t k = pt_q->ui2_oldest;
    *pt_req = pt_q->at_req[k];
    *pui2_id = pt_q->aui2_id[k];
    pt_q->ui2_oldest = static_cast<uint16_t>((k + 1) % WGL_LB_TIMER_MAX);
    --pt_q->ui2_count;
    return WGLR_OK;
}

uint8_t anm_trq_check_empty(const ANM_TRQ_T *pt_q) { return pt_q == nullptr || pt_q->ui2_count == 0 ? 1 : 0; }

void anm_twl_init(ANM_TWL_T *pt_l) { std::memset(pt_l, 0, sizeof *pt_l); }

int32_t anm_twl_append(ANM_TWL_T *pt_l, uint16_t ui2_id, const WGL_LB_TREQ_T *pt_req) {
    if (pt_l == nullptr || pt_req == nullptr || pt_l->ui2_count >= WGL_LB_TIMER_MAX) return WGLR_INV_ARG;
    pt_l->aui2_id[pt_l->ui2_count] = ui2_id;
    pt_l->at_req[pt_l->ui2_count] = *pt_req;
    ++pt_l->ui2_count;
    return WGLR_OK;
}

namespace {

void twl_drop(ANM_TWL_T *l, uint16_t i) {
    // Closes the gap by moving later entries down, which keeps their order. The index must be
    // below the count.
    for (uint16_t k = i; k + 1 < l->ui2_count; ++k) {
        l->aui2_id[k] = l->aui2_id[k + 1];
        l->at_req[k] = l->at_req[k + 1];
    }
    --l->ui2_count;
}

}  // namespace

int32_t anm_twl_get(ANM_TWL_T *pt_l, uint16_t ui2_id, WGL_LB_TREQ_T *pt_req) {
    if (pt_l == nullptr || pt_req == nullptr) return WGLR_INV_ARG;
    for (uint16_t i = 0; i < pt_l->ui2_count; ++i) {
        if (pt_l->aui2_id[i] != ui2_id) continue;
        *pt_req = pt_l->at_req[i];
        // The request is copied out first, because this overwrites its slot.
        twl_drop(pt_l, i);
        return WGLR_OK;
    }
    return WGLR_INV_ARG;
}

void anm_twl_del_by_parse(ANM_TWL_T *pt_l, ANM_TWL_PRED_T pf_pred, uint32_t ui4_tag) {
    if (pt_l == nullptr || pf_pred == nullptr) return;
    // The index advances only past a kept entry: after a drop at 1, the former entry 2 sits at 1
    // and must be tested too.
    for (uint16_t i = 0; i < pt_l->ui2_count;) {
        if (pf_pred(pt_l->aui2_id[i], &pt_l->at_req[i], ui4_tag) != 0)
            twl_drop(pt_l, i);
        else
            ++i;
    }
}

uint8_t lb_tool_twl_gc_fct(uint16_t ui2_id, const WGL_LB_TREQ_T *pt_req, uint32_t ui4_now) {
    (void)ui2_id;
    // The 32-bit subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
    // ticks. Only then is it widened for the product.
    const uint64_t waited_ms = uint64_t{ui4_now - pt_req->ui4_tick} * x_os_get_sys_tick_period();
    // A delay of 1000 ms makes the request stale once it has waited more than 6000 ms.
    return waited_ms > uint64_t{pt_req->ui4_delay_ms} + 5000u ? 1 : 0;
}

void anm_trp_init(HANDLE_T h_owner, ANM_TRP_T *pt_pool) {
    std::memset(pt_pool, 0, sizeof *pt_pool);
    pt_pool->h_owner = h_owner;
}

int32_t anm_trp_alloc(ANM_TRP_T *pt_pool, uint8_t ui1_mode, HANDLE_T *ph_timer) {
    if (pt_pool == nullptr || ph_timer == nullptr) return WGLR_INV_ARG;
    for (uint16_t i = 0; i < pt_pool->ui2_num; ++i) {
        ANM_TRP_NODE_T &n = pt_pool->at_node[i];
        // A timer is reused only for the mode it was created with.
        if (n.ui1_busy == 0 && n.ui1_mode == ui1_mode) {
            n.ui1_busy = 1;
            *ph_timer = n.h_timer;
            return WGLR_OK;
        }
    }
    // Idle timers of other modes count towards the limit as well.
    if (pt_pool->ui2_num >= WGL_LB_TIMER_MAX) return WGLR_INV_ARG;
    HANDLE_T h = NULL_HANDLE;
    // On failure the pool is unchanged and no handle is written.
    if (int32_t r = x_wgl_create_timer(pt_pool->h_owner, ui1_mode, &h); r != WGLR_OK) return r;
    pt_pool->at_node[pt_pool->ui2_num++] = ANM_TRP_NODE_T{1, ui1_mode, h};
    *ph_timer = h;
    return WGLR_OK;
}

int32_t anm_trp_free(ANM_TRP_T *pt_pool, HANDLE_T h_timer) {
    if (pt_pool == nullptr) return WGLR_INV_ARG;
    for (uint16_t i = 0; i < pt_pool->ui2_num; ++i) {
        ANM_TRP_NODE_T &n = pt_pool->at_node[i];
        if (n.h_timer != h_timer) continue;
        // Freeing a timer twice is refused; otherwise freeing only marks it idle, and the handle
        // stays in the pool.
        if (n.ui1_busy == 0) return WGLR_NOT_ALLOWED;
        n.ui1_busy = 0;
        return WGLR_OK;
    }
    return WGLR_INV_ARG;
}

void anm_trp_deinit(ANM_TRP_T *pt_pool) {
    if (pt_pool == nullptr) return;
    for (uint16_t i = 0; i < pt_pool->ui2_num; ++i)
        (void)x_wgl_delete_timer(pt_pool->at_node[i].h_timer);  // a timer the framework took with the widget is gone
    // Busy timers are dropped too, and a second call finds nothing to delete.
    pt_pool->ui2_num = 0;
}

}  // extern "C"
