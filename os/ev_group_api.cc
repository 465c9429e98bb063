// Public event-group calls: argument checks and result codes; the work is in
// ev_group_lib.cc.
#include "os/ev_group_lib.h"
#include "os/os_internal.h"

namespace {

namespace eg = tvmw::os::evgrp;

// Null is tested first, so the empty-name test never reads through a null pointer.
bool valid_name(const char *ps_name) { return ps_name != nullptr && ps_name[0] != '\0'; }

int32_t checked_wait(HANDLE_T h, EV_GRP_EVENT_T e_mask, EV_GRP_EVENT_T *pe_got, EV_GRP_OPERATION_T e_op,
                     uint32_t ui4_ms) {
    if (!eg::ready()) return OSR_NOT_INIT;
    // The null test must come before the library call, since wait_event writes 0 through pe_got
    // before it even looks up the handle.
    if (e_op < EV_GRP_OPERATION_WAIT_ALL || e_op > EV_GRP_OPERATION_WAIT_ANY_CONSUME || pe_got == nullptr) {
        return OSR_INV_ARG;
    }
    return eg::wait_event(h, e_mask, pe_got, e_op, ui4_ms);
}

}  // namespace

extern "C" {

int32_t x_ev_group_create(HANDLE_T *ph_ev_grp, const char *ps_name, EV_GRP_EVENT_T e_init_events) {
    if (!eg::ready()) return OSR_NOT_INIT;
    if (ph_ev_grp == nullptr || !valid_name(ps_name)) return OSR_INV_ARG;
    // A name already in the list answers OSR_EXIST; sharing that group takes an attach.
    return eg::create(ph_ev_grp, ps_name, e_init_events);
}

int32_t x_ev_group_attach(HANDLE_T *ph_ev_grp, const char *ps_name) {
    if (!eg::ready()) return OSR_NOT_INIT;
    if (ph_ev_grp == nullptr || !valid_name(ps_name)) return OSR_INV_ARG;
    return eg::attach(ph_ev_grp, ps_name);
}

int32_t x_ev_group_delete(HANDLE_T h_ev_grp) {
    if (!eg::ready()) return OSR_NOT_INIT;
    // Threads still waiting when the last handle goes are woken and their waits answer
    // OSR_DELETED.
    return eg::remove(h_ev_grp);
}

int32_t x_ev_group_set_event(HANDLE_T h_ev_grp, EV_GRP_EVENT_T e_events, EV_GRP_OPERATION_T e_op) {
    if (!eg::ready()) return OSR_NOT_INIT;
    // The library treats every operation but CLEAR and AND as OR, so without this range test a
    // wait operation would set bits.
    if (e_op < EV_GRP_OPERATION_CLEAR || e_op > EV_GRP_OPERATION_OR) return OSR_INV_ARG;
    return eg::set_event(h_ev_grp, e_events, e_op);
}

int32_t x_ev_group_wait_event(HANDLE_T h_ev_grp, EV_GRP_EVENT_T e_events_req, EV_GRP_EVENT_T *pe_events_got,
                              EV_GRP_OPERATION_T e_op) {
    return checked_wait(h_ev_grp, e_events_req, pe_events_got, e_op, tvmw::os::kWaitForever);
}

// A time of 0 polls once. Others become whole ticks, at least one: with a 10 ms period, 25 gives
// 26 / 10 = 2 ticks, 20 ms, and 5 gives one tick, 10 ms.
int32_t x_ev_group_wait_event_timeout(HANDLE_T h_ev_grp, EV_GRP_EVENT_T e_events_req, EV_GRP_EVENT_T *pe_events_got,
                                      EV_GRP_OPERATION_T e_op, uint32_t ui4_time) {
    // Every finite time is a limit here, however long.
    if (ui4_time == tvmw::os::kWaitForever) --ui4_time;
    return checked_wait(h_ev_grp, e_events_req, pe_events_got, e_op, ui4_time);
}

int32_t x_ev_group_get_info(HANDLE_T h_ev_grp, EV_GRP_EVENT_T *pe_cur_events, uint8_t *pui1_num_thread_waiting,
                            char *ps_name, char *ps_thread_name) {
    if (!eg::ready()) return OSR_NOT_INIT;
    if (pe_cur_events == nullptr || pui1_num_thread_waiting == nullptr || ps_name == nullptr ||
        ps_thread_name == nullptr) {
        return OSR_INV_ARG;
    }
    // The waiting count is capped at 255, and ps_thread_name is left untouched when no thread is
    // listed, so callers should preset it.
    return eg::get_info(h_ev_grp, pe_cur_events, pui1_num_thread_waiting, ps_name, ps_thread_name);
}

}  // extern "C"
