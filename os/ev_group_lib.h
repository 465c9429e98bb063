// Event-group library: the group records behind the x_ev_group_* calls.
#ifndef TVMW_OS_EV_GROUP_LIB_H
#define TVMW_OS_EV_GROUP_LIB_H

#include <cstdint>

#include "x_ev_group.h"

namespace tvmw::os::evgrp {

bool ready();

// The library's work; the callers have checked readiness and arguments.
int32_t create(HANDLE_T *ph_grp, const char *ps_name, EV_GRP_EVENT_T e_init);
int32_t attach(HANDLE_T *ph_grp, const char *ps_name);
int32_t remove(HANDLE_T h_grp);
int32_t set_event(HANDLE_T h_grp, EV_GRP_EVENT_T e_events, EV_GRP_OPERATION_T e_op);
// ui4_ms: 0 does not wait, kWaitForever (os_internal.h) waits without limit.
int32_t wait_event(HANDLE_T h_grp, EV_GRP_EVENT_T e_mask, EV_GRP_EVENT_T *pe_got, EV_GRP_OPERATION_T e_op,
                   uint32_t ui4_ms);
int32_t get_info(HANDLE_T h_grp, EV_GRP_EVENT_T *pe_events, uint8_t *pui1_waiting, char *ps_name, char *ps_thread_name);

// How long a finite wait of ui4_ms may last: (ms + 1) / period whole ticks,
// at least one tick, in ms.
uint32_t wait_limit_ms(uint32_t ui4_ms, uint32_t ui4_period_ms);

}  // namespace tvmw::os::evgrp

#endif  // TVMW_OS_EV_GROUP_LIB_H
