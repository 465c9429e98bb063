// Public message-queue calls: argument checks and result codes; the work is
// in msgq_lib.cc.
#include "os/msgq_lib.h"
#include "os/os_internal.h"

namespace {

namespace mq = tvmw::os::msgq;

bool valid_name(const char *ps_name) { return ps_name != nullptr && ps_name[0] != '\0'; }

// Readiness is tested before the arguments, so a bad call made too early gets OSR_NOT_INIT. The
// upper size limit depends on the queue, so mq::send checks it and answers OSR_TOO_BIG.
int32_t checked_send(HANDLE_T h, const void *pv_msg, size_t z_size, uint8_t ui1_pri, bool b_front) {
    if (!mq::ready()) return OSR_NOT_INIT;
    if (pv_msg == nullptr || z_size == 0) return OSR_INV_ARG;
    // The empty second part matters: together with b_front false it makes mq::send copy the
    // message without leaving the critical section.
    const mq::Part parts[2] = {{pv_msg, z_size}, {nullptr, 0}};
    return mq::send(h, parts, ui1_pri, b_front);
}

// Receives from the one queue of the list; ui4_ms as mq::receive takes it.
int32_t checked_receive(uint16_t *pui2_index, void *pv_msg, size_t *pz_size, const HANDLE_T *ph_list, uint16_t ui2_num,
                        uint32_t ui4_ms) {
    if (!mq::ready()) return OSR_NOT_INIT;
    // *pz_size is the buffer's capacity on entry and the copied length on success. The pointer
    // test must stay ahead of the read of *pz_size.
    if (pui2_index == nullptr || pv_msg == nullptr || pz_size == nullptr || *pz_size == 0 || ph_list == nullptr ||
        ui2_num != 1) {
        return OSR_INV_ARG;
    }
    *pui2_index = 0;
    return mq::receive(ph_list[0], pv_msg, pz_size, ui4_ms);
}

}  // namespace

extern "C" {

int32_t x_msg_q_create(HANDLE_T *ph_msg_q, const char *ps_name, size_t z_msg_size, uint16_t ui2_msg_count) {
    if (!mq::ready()) return OSR_NOT_INIT;
    // Link words in msgq_lib.cc keep slot index and length in 12 bits each, so neither limit may
    // go above 4095. A count of 4096 would turn the end marker, which equals the count, into slot
    // 0.
    if (ph_msg_q == nullptr || !valid_name(ps_name) || z_msg_size == 0 || z_msg_size > X_MSG_Q_MAX_MSG_SIZE ||
        ui2_msg_count == 0 || ui2_msg_count > X_MSG_Q_MAX_MSG_COUNT) {
        return OSR_INV_ARG;
    }
    return mq::create(ph_msg_q, ps_name, z_msg_size, ui2_msg_count);
}

int32_t x_msg_q_attach(HANDLE_T *ph_msg_q, const char *ps_name) {
    if (!mq::ready()) return OSR_NOT_INIT;
    if (ph_msg_q == nullptr || !valid_name(ps_name)) return OSR_INV_ARG;
    return mq::attach(ph_msg_q, ps_name);
}

// Once the queue itself goes, receivers still waiting on it return OSR_INV_HANDLE.
int32_t x_msg_q_delete(HANDLE_T h_msg_q) {
    if (!mq::ready()) return OSR_NOT_INIT;
    return mq::remove(h_msg_q);
}

// Smaller priority values are received first and equal ones keep their sending order: a 3 sent
// after two queued 5s comes out before both.
int32_t x_msg_q_send(HANDLE_T h_msg_q, const void *pv_msg, size_t z_size, uint8_t ui1_pri) {
    return checked_send(h_msg_q, pv_msg, z_size, ui1_pri, false);
}

// Goes ahead of even the queued messages of priority 0, so two messages queued this way come out
// in reverse order.
int32_t x_msg_q_send_to_front(HANDLE_T h_msg_q, const void *pv_msg, size_t z_size) {
    return checked_send(h_msg_q, pv_msg, z_size, 0, true);
}

int32_t msg_q_send_2_parts(HANDLE_T h_msg_q, const void *pv_part1, size_t z_size1, const void *pv_part2, size_t z_size2,
                           uint8_t ui1_pri) {
    if (!mq::ready()) return OSR_NOT_INIT;
    if (pv_part1 == nullptr || z_size1 == 0) return OSR_INV_ARG;
    // A missing second part must count as empty, or the copy would read through nullptr. Otherwise
    // the parts join into one message, 8 and 4 bytes giving 12, and the queue's size limit applies
    // to the sum.
    if (pv_part2 == nullptr) z_size2 = 0;
    const mq::Part parts[2] = {{pv_part1, z_size1}, {pv_part2, z_size2}};
    return mq::send(h_msg_q, parts, ui1_pri, false);
}

int32_t x_msg_q_receive(uint16_t *pui2_index, void *pv_msg, size_t *pz_size, const HANDLE_T *ph_msg_q_mon_list,
                        uint16_t ui2_num_msg_q, MSGQ_OPTION_T e_option) {
    // The option is judged only when the library is ready, which leaves OSR_NOT_INIT to
    // checked_receive.
    if (mq::ready() && e_option != X_MSGQ_OPTION_WAIT && e_option != X_MSGQ_OPTION_NOWAIT) {
        return OSR_INV_ARG;
    }
    return checked_receive(pui2_index, pv_msg, pz_size, ph_msg_q_mon_list, ui2_num_msg_q,
                           e_option == X_MSGQ_OPTION_WAIT ? tvmw::os::kWaitForever : 0);
}

// The time is in milliseconds; 0 polls and answers OSR_NO_MSG on an empty queue, and kWaitForever
// waits without a limit.
int32_t x_msg_q_receive_timeout(uint16_t *pui2_index, void *pv_msg, size_t *pz_size, const HANDLE_T *ph_msg_q_mon_list,
                                uint16_t ui2_num_msg_q, uint32_t ui4_time) {
    return checked_receive(pui2_index, pv_msg, pz_size, ph_msg_q_mon_list, ui2_num_msg_q, ui4_time);
}

// The count is a snapshot; other threads may change it before the caller looks at it.
int32_t x_msg_q_num_msgs(HANDLE_T h_msg_q, uint16_t *pui2_num_msgs) {
    if (!mq::ready()) return OSR_NOT_INIT;
    if (pui2_num_msgs == nullptr) return OSR_INV_ARG;
    return mq::num_msgs(h_msg_q, pui2_num_msgs);
}

int32_t x_msg_q_get_max_msg_size(HANDLE_T h_msg_q, uint32_t *pui4_max_size) {
    if (!mq::ready()) return OSR_NOT_INIT;
    if (pui4_max_size == nullptr) return OSR_INV_ARG;
    return mq::max_msg_size(h_msg_q, pui4_max_size);
}

int32_t x_msg_q_health_check(const char *ps_name, BOOL_T b_watch) {
    if (!mq::ready()) return OSR_NOT_INIT;
    if (!valid_name(ps_name)) return OSR_INV_ARG;
    return mq::set_watch(ps_name, b_watch != FALSE);
}

// Needs no readiness check, as it only sets a flag in the static library record. While it is off,
// health passes return without visiting a queue.
int32_t msg_q_health_check(BOOL_T b_on) {
    mq::set_health_on(b_on != FALSE);
    return OSR_OK;
}

// The thread makes a pass about once a second. A watched queue that holds messages but has had
// none received for more than 64 passes causes a fatal stop when visited.
int32_t x_msg_q_health_check_start(void) {
    if (!mq::ready()) return OSR_NOT_INIT;
    return mq::start_health_thread();
}

// The c_ calls forward their arguments unchanged, so checks and result codes are those of the x_
// calls.
int32_t c_msg_q_create(HANDLE_T *ph_msg_q, const char *ps_name, size_t z_msg_size, uint16_t ui2_msg_count) {
    return x_msg_q_create(ph_msg_q, ps_name, z_msg_size, ui2_msg_count);
}

int32_t c_msg_q_attach(HANDLE_T *ph_msg_q, const char *ps_name) { return x_msg_q_attach(ph_msg_q, ps_name); }

int32_t c_msg_q_delete(HANDLE_T h_msg_q) { return x_msg_q_delete(h_msg_q); }

int32_t c_msg_q_send(HANDLE_T h_msg_q, const void *pv_msg, size_t z_size, uint8_t ui1_pri) {
    return x_msg_q_send(h_msg_q, pv_msg, z_size, ui1_pri);
}

int32_t c_msg_q_receive(uint16_t *pui2_index, void *pv_msg, size_t *pz_size, const HANDLE_T *ph_msg_q_mon_list,
                        uint16_t ui2_num_msg_q, MSGQ_OPTION_T e_option) {
    return x_msg_q_receive(pui2_index, pv_msg, pz_size, ph_msg_q_mon_list, ui2_num_msg_q, e_option);
}

int32_t c_msg_q_receive_timeout(uint16_t *pui2_index, void *pv_msg, size_t *pz_size, const HANDLE_T *ph_msg_q_mon_list,
                                uint16_t ui2_num_msg_q, uint32_t ui4_time) {
    return x_msg_q_receive_timeout(pui2_index, pv_msg, pz_size, ph_msg_q_mon_list, ui2_num_msg_q, ui4_time);
}

int32_t c_msg_q_num_msgs(HANDLE_T h_msg_q, uint16_t *pui2_num_msgs) { return x_msg_q_num_msgs(h_msg_q, pui2_num_msgs); }

int32_t c_msg_q_get_max_msg_size(HANDLE_T h_msg_q, uint32_t *pui4_max_size) {
    return x_msg_q_get_max_msg_size(h_msg_q, pui4_max_size);
}

}  // extern "C"
