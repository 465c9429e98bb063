/* Debug output, debug levels and the fatal stop. */
#ifndef X_DBG_H
#define X_DBG_H

#include <stdarg.h>
#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results of the debug output. */
#define DBGR_OK           ((int32_t)0)
#define DBGR_INV_ARG      ((int32_t)-2)
#define DBGR_ALREADY_INIT ((int32_t)-4)
#define DBGR_NOT_INIT     ((int32_t)-5)
#define DBGR_NOT_SUPPORT  ((int32_t)-9)

/* Per-component 16-bit debug level mask. */
#define DBG_LEVEL_NONE  ((uint16_t)0x0000)
#define DBG_LEVEL_ERROR ((uint16_t)0x0001)
#define DBG_LEVEL_API   ((uint16_t)0x0002)
#define DBG_LEVEL_INFO  ((uint16_t)0x0004)

/* Debug select state. */
#define DBG_SEL_INDIVIDUAL ((uint32_t)0)
#define DBG_SEL_COMMON     ((uint32_t)1)
#define DBG_SEL_BOTH       ((uint32_t)2)

/* Fatal-stop code: module << 20 | kind << 16 | reason. */
#define ABORT_KIND_NONE   ((uint32_t)0x0)
#define ABORT_KIND_MEMORY ((uint32_t)0x1)
#define ABORT_KIND_STATE  ((uint32_t)0x2)
#define ABORT_KIND_LOCK   ((uint32_t)0x3)
#define ABORT_KIND_THREAD ((uint32_t)0x4)
#define ABORT_KIND_MSG_Q  ((uint32_t)0x5)
#define ABORT_KIND_HANDLE ((uint32_t)0x6)
#define ABORT_KIND_DBG    ((uint32_t)0xA)
#define ABORT_KIND_FILE   ((uint32_t)0xB)

#define ABORT_MOD_HASH   ((uint32_t)0x000)
#define ABORT_MOD_DBG    ((uint32_t)0x001)
#define ABORT_MOD_OS     ((uint32_t)0x003)
#define ABORT_MOD_RWL    ((uint32_t)0x008)
#define ABORT_MOD_CDB    ((uint32_t)0x00A)
#define ABORT_MOD_SCDB   ((uint32_t)0x00B)
#define ABORT_MOD_SETJMP ((uint32_t)0x010)
#define ABORT_MOD_AEE    ((uint32_t)0x011)
#define ABORT_MOD_IOM    ((uint32_t)0x015)
#define ABORT_MOD_FE     ((uint32_t)0x01A)
#define ABORT_MOD_FS_RAW ((uint32_t)0x01B)
#define ABORT_MOD_WGL    ((uint32_t)0x02D)
#define ABORT_MOD_DM     ((uint32_t)0x038)
#define ABORT_MOD_XML    ((uint32_t)0x05A)

#define ABORT_CODE(mod, kind, reason) \
    ((uint32_t)(((uint32_t)(mod) << 20) | ((uint32_t)(kind) << 16) | ((uint32_t)(reason)&0xFFFFu)))

/* Stops the set: flushes output and restarts the machine. Never returns. */
TVMW_API void x_dbg_abort(uint32_t ui4_line, uint32_t ui4_code) __attribute__((noreturn));

/* Start-up, after os_init and cli_init: 0, or DBGR_ALREADY_INIT. Until it
 * has run every statement answers DBGR_NOT_INIT and prints nothing. */
TVMW_API int32_t dbg_output_init(void);

/* Statements: formatted into 511 characters, "\n" written as "\n\r", one
 * write to standard output per statement, whole even among threads. */
TVMW_API int32_t x_dbg_stmt(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));
TVMW_API int32_t c_dbg_stmt(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));
/* As x_dbg_stmt, but silent (answering 0) while the control switch is off. */
TVMW_API int32_t x_dbg_ctrl_stmt(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));
TVMW_API int32_t c_dbg_ctrl_stmt(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));
TVMW_API int32_t x_dbg_put_stmt(const char *ps_text);
/* Hands the format and exactly three word arguments to the C library's printf. */
TVMW_API int32_t Printf(const char *ps_format, uintptr_t ui_arg1, uintptr_t ui_arg2, uintptr_t ui_arg3);
TVMW_API int32_t x_dbg_open_output(const char *ps_name, uint32_t ui4_arg1, uint32_t ui4_arg2);

/* The control-statement switch (1 on, 0 off). */
TVMW_API uint8_t dbg_get_ctrl_stmt(void);
TVMW_API int32_t dbg_set_ctrl_stmt(uint8_t ui1_on);

/* A component's effective level from its own mask, the common level and the
 * select state. */
TVMW_API uint16_t dbg_eval_dbg_level(uint16_t ui2_level);

/* Console data: the host's console reader calls _pf_ext_rec (when not NULL)
 * with every received character and a second word that is ignored. */
typedef void (*x_dbg_data_rec_fct)(uint32_t ui4_char, uint32_t ui4_data);
TVMW_API extern x_dbg_data_rec_fct _pf_ext_rec;
TVMW_API int32_t x_dbg_reg_data_rec(x_dbg_data_rec_fct pf_rec);

/* Tracing is not provided: these answer DBGR_NOT_SUPPORT (the last two 0). */
typedef void (*x_dbg_ctrl_stmt_fct)(const char *ps_text);
TVMW_API int32_t dbg_add_thread_name(HANDLE_T h_thread, const char *ps_name);
TVMW_API int32_t dbg_add_trace_rec(uint32_t ui4_type, uint32_t ui4_data);
TVMW_API int32_t dbg_reg_ctrl_stmt_cb(x_dbg_ctrl_stmt_fct pf_cb);
TVMW_API int32_t x_dbg_dump_trace_buff(void);
TVMW_API int32_t x_dbg_flush_trace_buff(void);
TVMW_API int32_t x_dbg_reg_trace_rec_cb(void (*pf_cb)(void));
TVMW_API int32_t x_dbg_reg_data_inp_cb(void (*pf_cb)(void));
TVMW_API int32_t x_dbg_set_trace_buff_ctrl(uint32_t ui4_ctrl);
TVMW_API int32_t dbg_trace_init(void);
TVMW_API int32_t x_dbg_get_trace_buff_ctrl(uint32_t *pui4_ctrl);

TVMW_EXTERN_C_END

#endif /* X_DBG_H */
