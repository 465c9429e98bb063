/* Event groups of the OS layer: named groups of 32 event bits, known by
 * handles of type HT_OS_EV_GRP. Threads of the OS layer wait until all or any
 * bits of a mask are set, optionally consuming them; waiters are served in
 * priority order. Results are OSR_* (x_os.h). */
#ifndef X_EV_GROUP_H
#define X_EV_GROUP_H

#include "x_os.h"

TVMW_EXTERN_C_BEGIN

typedef uint32_t EV_GRP_EVENT_T;

/* Operations of x_ev_group_set_event. */
typedef uint8_t EV_GRP_OPERATION_T;
#define EV_GRP_OPERATION_CLEAR ((EV_GRP_OPERATION_T)1) /* all events become 0 */
#define EV_GRP_OPERATION_AND   ((EV_GRP_OPERATION_T)2) /* events &= value */
#define EV_GRP_OPERATION_OR    ((EV_GRP_OPERATION_T)3) /* events |= value */

/* Operations of x_ev_group_wait_event. */
#define EV_GRP_OPERATION_WAIT_ALL         ((EV_GRP_OPERATION_T)2)
#define EV_GRP_OPERATION_WAIT_ANY         ((EV_GRP_OPERATION_T)3)
#define EV_GRP_OPERATION_WAIT_ALL_CONSUME ((EV_GRP_OPERATION_T)4)
#define EV_GRP_OPERATION_WAIT_ANY_CONSUME ((EV_GRP_OPERATION_T)5)

/* Room for a group's name in x_ev_group_get_info: 16 bytes and a NUL. */
#define EV_GRP_NAME_BUF_SIZE 17
/* Room for the first waiter's thread name: 16 bytes, no NUL added. */
#define EV_GRP_THREAD_NAME_SIZE 16

/* Exported flag: set once the event-group library runs. */
TVMW_API extern BOOL_T b_event_group_inited;

TVMW_API int32_t x_ev_group_create(HANDLE_T *ph_ev_grp, const char *ps_name, EV_GRP_EVENT_T e_init_events);
TVMW_API int32_t x_ev_group_attach(HANDLE_T *ph_ev_grp, const char *ps_name);
TVMW_API int32_t x_ev_group_delete(HANDLE_T h_ev_grp);
TVMW_API int32_t x_ev_group_set_event(HANDLE_T h_ev_grp, EV_GRP_EVENT_T e_events, EV_GRP_OPERATION_T e_op);
/* Waits without time limit; *pe_events_got gets events AND mask. */
TVMW_API int32_t x_ev_group_wait_event(HANDLE_T h_ev_grp, EV_GRP_EVENT_T e_events_req, EV_GRP_EVENT_T *pe_events_got,
                                       EV_GRP_OPERATION_T e_op);
/* 0 ms does not wait; OSR_TIMEOUT with 0 out when the time runs out. */
TVMW_API int32_t x_ev_group_wait_event_timeout(HANDLE_T h_ev_grp, EV_GRP_EVENT_T e_events_req,
                                               EV_GRP_EVENT_T *pe_events_got, EV_GRP_OPERATION_T e_op,
                                               uint32_t ui4_time);
/* ps_name gets the group's name and a NUL (EV_GRP_NAME_BUF_SIZE bytes);
 * ps_thread_name the first waiter's name (EV_GRP_THREAD_NAME_SIZE bytes, no
 * NUL added) only when a thread waits. */
TVMW_API int32_t x_ev_group_get_info(HANDLE_T h_ev_grp, EV_GRP_EVENT_T *pe_cur_events, uint8_t *pui1_num_thread_waiting,
                                     char *ps_name, char *ps_thread_name);

TVMW_EXTERN_C_END

#endif /* X_EV_GROUP_H */
