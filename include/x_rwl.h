/* Read/write locks: many readers or one writer. The writer may take the
 * write lock again and may also read; each hold is given back with one
 * release. Holders are told apart by a per-thread number, so host threads
 * may write as well as threads of the OS layer. Deleting a held lock is deferred
 * until its last release. */
#ifndef X_RWL_H
#define X_RWL_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

#define HT_RWL ((HANDLE_TYPE_T)513)

#define RWLR_OK          ((int32_t)0)
#define RWLR_INV_HANDLE  ((int32_t)-2) /* invalid handle or another handle type */
#define RWLR_DELETING    ((int32_t)-3) /* the lock is being deleted */
#define RWLR_WOULD_BLOCK ((int32_t)-4) /* busy and the caller would not wait */
#define RWLR_OUT_OF_MEM  ((int32_t)-5) /* create: no memory, semaphore or handle; nothing made */

/* Lock options: RWL_OPTION_WAIT waits, any other value does not. */
typedef uint32_t RWL_OPTION_T;
#define RWL_OPTION_WAIT   ((RWL_OPTION_T)1)
#define RWL_OPTION_NOWAIT ((RWL_OPTION_T)2)

/* 0 and the new lock, or RWLR_OUT_OF_MEM with *ph_rwlock 0 and nothing
 * made. */
TVMW_API int32_t rwl_create_lock(HANDLE_T *ph_rwlock);
TVMW_API int32_t rwl_read_lock(HANDLE_T h_rwlock, RWL_OPTION_T e_option);
TVMW_API int32_t rwl_write_lock(HANDLE_T h_rwlock, RWL_OPTION_T e_option);
TVMW_API int32_t rwl_release_lock(HANDLE_T h_rwlock);
TVMW_API int32_t rwl_delete_lock(HANDLE_T h_rwlock);
/* 1 when readers hold the lock or the writer holds reads of its own, else 0. */
TVMW_API int32_t rwl_read_lock_grabbed(HANDLE_T h_rwlock);
/* 1 when the caller holds the write lock, else 0. */
TVMW_API int32_t rwl_write_lock_grabbed(HANDLE_T h_rwlock);
TVMW_API uint16_t rwl_get_dbg_level(void);
TVMW_API BOOL_T rwl_set_dbg_level(uint16_t ui2_level);
TVMW_API void rwl_info(uint32_t ui4_arg1, uint32_t ui4_arg2);

TVMW_API int32_t x_rwl_create_lock(HANDLE_T *ph_rwlock);
TVMW_API int32_t x_rwl_read_lock(HANDLE_T h_rwlock, RWL_OPTION_T e_option);
TVMW_API int32_t x_rwl_write_lock(HANDLE_T h_rwlock, RWL_OPTION_T e_option);
TVMW_API int32_t x_rwl_release_lock(HANDLE_T h_rwlock);
TVMW_API int32_t x_rwl_delete_lock(HANDLE_T h_rwlock);
TVMW_API int32_t x_rwl_read_lock_grabbed(HANDLE_T h_rwlock);
TVMW_API int32_t x_rwl_write_lock_grabbed(HANDLE_T h_rwlock);

TVMW_EXTERN_C_END

#endif /* X_RWL_H */
