/* Application manager: runs an application as an execution environment
 * whose main thread is a message loop over the queue named after the
 * application. The host starts, pauses, resumes, exits and feeds it by
 * messages and may follow each step through a notify function. Results are
 * AEER_* (x_aee.h): 0, -1 (a queue, environment or send failed), -2, -3 (not
 * an environment handle), -6, and -9/-10 of the c_ resource request. */
#ifndef X_APP_H
#define X_APP_H

#include "u_common.h"
#include "x_aee.h"

TVMW_EXTERN_C_BEGIN

typedef struct _APP_FCT_TBL_T {
    int32_t (*pf_init)(const char *ps_name, HANDLE_T h_app);
    int32_t (*pf_exit)(HANDLE_T h_app, uint32_t ui4_param);
    int32_t (*pf_pause)(HANDLE_T h_app);
    int32_t (*pf_resume)(HANDLE_T h_app);
    /* pv_data is NULL when the message carries no data. */
    int32_t (*pf_process_msg)(HANDLE_T h_app, uint32_t ui4_msg_id, const void *pv_data, uint32_t ui4_data_size,
                              BOOL_T b_paused);
} APP_FCT_TBL_T;

/* The first 56 bytes feed the environment's descriptor. */
typedef struct _APP_DESC_T {
    uint32_t aui4_word[2];
    uint32_t ui4_stack_size;
    uint32_t ui4_priority;
    uint32_t aui4_word2[2];
    AEE_RESOURCES_T t_res;
    uint16_t ui2_msg_count;    /* queue depth, non-zero */
    uint16_t ui2_max_msg_size; /* largest data of one message */
} APP_DESC_T;

/* Notify codes; a non-zero answer to a "before" code cancels the step. */
#define APP_NFY_PRE_INIT           ((uint32_t)0)
#define APP_NFY_INIT_OK            ((uint32_t)1)
#define APP_NFY_INIT_FAILED        ((uint32_t)2)
#define APP_NFY_PRE_EXIT           ((uint32_t)3)
#define APP_NFY_EXIT_OK            ((uint32_t)4)
#define APP_NFY_EXIT_FAILED        ((uint32_t)5)
#define APP_NFY_PRE_PAUSE          ((uint32_t)6)
#define APP_NFY_PAUSE_OK           ((uint32_t)7)
#define APP_NFY_PAUSE_FAILED       ((uint32_t)8)
#define APP_NFY_PRE_RESUME         ((uint32_t)9)
#define APP_NFY_RESUME_OK          ((uint32_t)10)
#define APP_NFY_RESUME_FAILED      ((uint32_t)11)
#define APP_NFY_PRE_PROCESS_MSG    ((uint32_t)12)
#define APP_NFY_PROCESS_MSG_OK     ((uint32_t)13)
#define APP_NFY_PROCESS_MSG_FAILED ((uint32_t)14)

typedef int32_t (*APP_NFY_FCT_T)(HANDLE_T h_app, void *pv_tag, uint32_t ui4_nfy_code, int32_t i4_value);

/* Message types on an application's queue. */
#define APP_MSG_START  ((uint32_t)0)
#define APP_MSG_EXIT   ((uint32_t)1)
#define APP_MSG_PAUSE  ((uint32_t)2)
#define APP_MSG_RESUME ((uint32_t)3)
#define APP_MSG_DATA   ((uint32_t)4)

/* Header of a queue message; the data follows it in the same message. */
typedef struct _APP_MSG_T {
    uint32_t ui4_type;
    APP_NFY_FCT_T pf_nfy;
    void *pv_tag;
    uint32_t ui4_param; /* exit parameter or message id */
    uint32_t ui4_data_size;
} APP_MSG_T;

TVMW_API int32_t x_app_start(const APP_FCT_TBL_T *pt_fct_tbl, const APP_DESC_T *pt_desc, const char *ps_name,
                             APP_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_app);
TVMW_API int32_t x_app_exit(HANDLE_T h_app, uint32_t ui4_param, APP_NFY_FCT_T pf_nfy, void *pv_tag);
TVMW_API int32_t x_app_pause(HANDLE_T h_app, APP_NFY_FCT_T pf_nfy, void *pv_tag);
TVMW_API int32_t x_app_resume(HANDLE_T h_app, APP_NFY_FCT_T pf_nfy, void *pv_tag);
/* -2 for NULL data with a non-zero size. */
TVMW_API int32_t x_app_send_msg(HANDLE_T h_app, uint32_t ui4_msg_id, const void *pv_data, uint32_t ui4_data_size,
                                APP_NFY_FCT_T pf_nfy, void *pv_tag);

TVMW_API int32_t c_app_start(const APP_FCT_TBL_T *pt_fct_tbl, const APP_DESC_T *pt_desc, const char *ps_name,
                             APP_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_app);
TVMW_API int32_t c_app_exit(HANDLE_T h_app, uint32_t ui4_param, APP_NFY_FCT_T pf_nfy, void *pv_tag);
TVMW_API int32_t c_app_pause(HANDLE_T h_app, APP_NFY_FCT_T pf_nfy, void *pv_tag);
TVMW_API int32_t c_app_resume(HANDLE_T h_app, APP_NFY_FCT_T pf_nfy, void *pv_tag);
TVMW_API int32_t c_app_send_msg(HANDLE_T h_app, uint32_t ui4_msg_id, const void *pv_data, uint32_t ui4_data_size,
                                APP_NFY_FCT_T pf_nfy, void *pv_tag);

TVMW_EXTERN_C_END

#endif /* X_APP_H */
