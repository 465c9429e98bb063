// Message-queue library: the queue records behind the x_msg_q_* calls, the
// two-part send of the application manager and the "msgqhealth" watch.
#ifndef TVMW_OS_MSGQ_LIB_H
#define TVMW_OS_MSGQ_LIB_H

#include <cstddef>
#include <cstdint>

#include "x_msg_q.h"

extern "C" {
// Sends part 1 followed by part 2 as one message (a NULL part 2 counts as
// size 0). OSR_INV_ARG for a NULL or empty part 1, OSR_INV_HANDLE,
// OSR_TOO_BIG when both parts exceed the message size, OSR_TOO_MANY.
int32_t msg_q_send_2_parts(HANDLE_T h_msg_q, const void *pv_part1, size_t z_size1, const void *pv_part2, size_t z_size2,
                           uint8_t ui1_pri);
}

namespace tvmw::os::msgq {

bool ready();

struct Part {
    const void *pv_data;
    size_t z_size;
};

// The library's work; the callers have checked readiness and arguments.
int32_t create(HANDLE_T *ph_msg_q, const char *ps_name, size_t z_msg_size, uint16_t ui2_count);
int32_t attach(HANDLE_T *ph_msg_q, const char *ps_name);
int32_t remove(HANDLE_T h_msg_q);
// A front message is received next, with priority 0. Two parts are copied one
// after the other.
int32_t send(HANDLE_T h_msg_q, const Part (&at_parts)[2], uint8_t ui1_pri, bool b_front);
// ui4_ms: 0 does not wait, kWaitForever (os_internal.h) waits without limit.
int32_t receive(HANDLE_T h_msg_q, void *pv_buf, size_t *pz_size, uint32_t ui4_ms);
int32_t num_msgs(HANDLE_T h_msg_q, uint16_t *pui2_num);
int32_t max_msg_size(HANDLE_T h_msg_q, uint32_t *pui4_size);
int32_t set_watch(const char *ps_name, bool b_watch);
void set_health_on(bool b_on);
int32_t start_health_thread();

// One pass of the "msgqhealth" thread: advances the pass number and visits up
// to four queues from the cursor. A watched queue that held messages without
// any being received for more than 64 passes stops the set.
void health_pass();

// Source line passed to x_dbg_abort by the health stop, with its code.
constexpr uint32_t kHealthAbortLine = 1147;
constexpr uint32_t kHealthAbortCode = 0x00300000;

}  // namespace tvmw::os::msgq

#endif  // TVMW_OS_MSGQ_LIB_H
