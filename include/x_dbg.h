/* Debug output, debug levels and the fatal stop. */
#ifndef X_DBG_H
#define X_DBG_H

#include <stdarg.h>
#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results of the debug output. */
#define DBGR_OK            ((int32_t)0)
#define DBGR_INV_ARG       ((int32_t)-2)
#define DBGR_ALREADY_INIT  ((int32_t)-4)
#define DBGR_NOT_INIT      ((int32_t)-5)
#define DBGR_NOT_SUPPORT   ((int32_t)-9)

/* Per-component 16-bit debug level mask. */
#define DBG_LEVEL_NONE   ((uint16_t)0x0000)
#define DBG_LEVEL_ERROR  ((uint16_t)0x0001)
#define DBG_LEVEL_API    ((uint16_t)0x0002)
#define DBG_LEVEL_INFO   ((uint16_t)0x0004)

/* Debug select state. */
#define DBG_SEL_INDIVIDUAL ((uint32_t)0)
#define DBG_SEL_COMMON     ((uint32_t)1)
#define DBG_SEL_BOTH       ((uint32_t)2)

/* Fatal-stop code: module << 20 | kind << 16 | reason. */
#define ABORT_KIND_NONE    ((uint32_t)0x0)
#define ABORT_KIND_MEMORY  ((uint32_t)0x1)
#define ABORT_KIND_STATE   ((uint32_t)0x2)
#define ABORT_KIND_LOCK    ((uint32_t)0x3)
#define ABORT_KIND_THREAD  ((uint32_t)0x4)
#define ABORT_KIND_MSG_Q   ((uint32_t)0x5)
#define ABORT_KIND_HANDLE  ((uint32_t)0x6)
#define ABORT_KIND_DBG     ((uint32_t)0xA)
#define ABORT_KIND_FILE    ((uint32_t)0xB)

#define ABORT_MOD_HASH     ((uint32_t)0x000)
#define ABORT_MOD_DBG      ((uint32_t)0x001)
#define ABORT_MOD_OS       ((uint32_t)0x003)
#define ABORT_MOD_RWL      ((uint32_t)0x008)
#define ABORT_MOD_CDB      ((uint32_t)0x00A)
#define ABORT_MOD_SCDB     ((uint32_t)0x00B)
#define ABORT_MOD_SETJMP   ((uint32_t)0x010)
#define ABORT_MOD_AEE      ((uint32_t)0x011)
#define ABORT_MOD_IOM      ((uint32_t)0x015)
#define ABORT_MOD_FE       ((uint32_t)0x01A)
#define ABORT_MOD_FS_RAW   ((uint32_t)0x01B)
#define ABORT_MOD_WGL      ((uint32_t)0x02D)
#define ABORT_MOD_DM       ((uint32_t)0x038)
#define ABORT_MOD_XML      ((uint32_t)0x05A)

#define ABORT_CODE(mod, kind, reason) \
    ((uint32_t)(((uint32_t)(mod) << 20) | ((uint32_t)(kind) << 16) | ((uint32_t)(reason) & 0xFFFFu)))

/* Stops the set: flushes output and restarts the machine. Never returns. */
TVMW_API void x_dbg_abort(uint32_t ui4_line, uint32_t ui4_code) __attribute__((noreturn));

TVMW_API int32_t x_dbg_stmt(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));
TVMW_API int32_t c_dbg_stmt(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));
TVMW_API int32_t x_dbg_put_stmt(const char *ps_text);

TVMW_EXTERN_C_END

#endif /* X_DBG_H */
