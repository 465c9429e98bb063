/* Message queues of the OS layer: named, fixed-size, priority-ordered queues
 * known by handles of type HT_OS_MSG_Q. Messages are copied into slots made at
 * creation; a message sent while a receiver waits on an empty queue goes
 * straight into the receiver's buffer. Results are OSR_* (x_os.h). */
#ifndef X_MSG_Q_H
#define X_MSG_Q_H

#include "x_os.h"

TVMW_EXTERN_C_BEGIN

/* Largest message size and slot count of one queue. */
#define X_MSG_Q_MAX_MSG_SIZE  ((size_t)4095)
#define X_MSG_Q_MAX_MSG_COUNT ((uint16_t)4095)

/* Options of x_msg_q_receive. */
typedef uint8_t MSGQ_OPTION_T;
#define X_MSGQ_OPTION_WAIT   ((MSGQ_OPTION_T)1)
#define X_MSGQ_OPTION_NOWAIT ((MSGQ_OPTION_T)2)

/* Exported flag: set once the message-queue library runs. */
TVMW_API extern BOOL_T b_msg_q_inited;

TVMW_API int32_t x_msg_q_create(HANDLE_T *ph_msg_q, const char *ps_name, size_t z_msg_size, uint16_t ui2_msg_count);
TVMW_API int32_t x_msg_q_attach(HANDLE_T *ph_msg_q, const char *ps_name);
TVMW_API int32_t x_msg_q_delete(HANDLE_T h_msg_q);

/* Smaller priority values are received first; equal priorities keep their
 * sending order. */
TVMW_API int32_t x_msg_q_send(HANDLE_T h_msg_q, const void *pv_msg, size_t z_size, uint8_t ui1_pri);
/* The message becomes the next one received (priority 0). */
TVMW_API int32_t x_msg_q_send_to_front(HANDLE_T h_msg_q, const void *pv_msg, size_t z_size);

/* ui2_num_msg_q must be 1 and *pz_size (the buffer size in, the copied length
 * out) non-zero. A message longer than the buffer is cut to the buffer. */
TVMW_API int32_t x_msg_q_receive(uint16_t *pui2_index, void *pv_msg, size_t *pz_size, const HANDLE_T *ph_msg_q_mon_list,
                                 uint16_t ui2_num_msg_q, MSGQ_OPTION_T e_option);
/* 0 ms does not wait (OSR_NO_MSG when empty); otherwise OSR_TIMEOUT after
 * ui4_time ms without a message. */
TVMW_API int32_t x_msg_q_receive_timeout(uint16_t *pui2_index, void *pv_msg, size_t *pz_size,
                                         const HANDLE_T *ph_msg_q_mon_list, uint16_t ui2_num_msg_q, uint32_t ui4_time);

TVMW_API int32_t x_msg_q_num_msgs(HANDLE_T h_msg_q, uint16_t *pui2_num_msgs);
TVMW_API int32_t x_msg_q_get_max_msg_size(HANDLE_T h_msg_q, uint32_t *pui4_max_size);

/* The same calls for code that runs in an execution environment. */
TVMW_API int32_t c_msg_q_create(HANDLE_T *ph_msg_q, const char *ps_name, size_t z_msg_size, uint16_t ui2_msg_count);
TVMW_API int32_t c_msg_q_attach(HANDLE_T *ph_msg_q, const char *ps_name);
TVMW_API int32_t c_msg_q_delete(HANDLE_T h_msg_q);
TVMW_API int32_t c_msg_q_send(HANDLE_T h_msg_q, const void *pv_msg, size_t z_size, uint8_t ui1_pri);
TVMW_API int32_t c_msg_q_receive(uint16_t *pui2_index, void *pv_msg, size_t *pz_size, const HANDLE_T *ph_msg_q_mon_list,
                                 uint16_t ui2_num_msg_q, MSGQ_OPTION_T e_option);
TVMW_API int32_t c_msg_q_receive_timeout(uint16_t *pui2_index, void *pv_msg, size_t *pz_size,
                                         const HANDLE_T *ph_msg_q_mon_list, uint16_t ui2_num_msg_q, uint32_t ui4_time);
TVMW_API int32_t c_msg_q_num_msgs(HANDLE_T h_msg_q, uint16_t *pui2_num_msgs);
TVMW_API int32_t c_msg_q_get_max_msg_size(HANDLE_T h_msg_q, uint32_t *pui4_max_size);

/* Health watch: a watched queue that keeps holding messages while nothing is
 * received from it for about 64 s stops the set. x_msg_q_health_check marks
 * the named queue watched or not (OSR_NOT_EXIST when no queue has the name);
 * msg_q_health_check switches the watch thread's work on or off (on at
 * start-up); x_msg_q_health_check_start creates the thread "msgqhealth". */
TVMW_API int32_t x_msg_q_health_check(const char *ps_name, BOOL_T b_watch);
TVMW_API int32_t msg_q_health_check(BOOL_T b_on);
TVMW_API int32_t x_msg_q_health_check_start(void);

TVMW_EXTERN_C_END

#endif /* X_MSG_Q_H */
