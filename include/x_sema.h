/* Semaphores of the OS layer: binary, recursive mutex and counting. */
#ifndef X_SEMA_H
#define X_SEMA_H

#include "u_common.h"
#include "x_os.h"

/* Declares one handle-based semaphore interface: create stores the handle through ph_sema, and the
   lock, unlock and delete calls then take that handle by value. */
TVMW_EXTERN_C_BEGIN

typedef uint32_t SEMA_TYPE_T;
#define SEMA_TYPE_BINARY   ((SEMA_TYPE_T)1)
#define SEMA_TYPE_MUTEX    ((SEMA_TYPE_T)2)
#define SEMA_TYPE_COUNTING ((SEMA_TYPE_T)3)

/* Both this and SEMA_TYPE_T are plain uint32_t, so the compiler accepts one for the other:
   X_SEMA_OPTION_NOWAIT passed as a type equals SEMA_TYPE_MUTEX, both being 2. */
typedef uint32_t SEMA_OPTION_T;
#define X_SEMA_OPTION_WAIT   ((SEMA_OPTION_T)1)
#define X_SEMA_OPTION_NOWAIT ((SEMA_OPTION_T)2)

/* Initial values of binary semaphores and mutexes. */
#define X_SEMA_STATE_LOCK   ((int32_t)0)
#define X_SEMA_STATE_UNLOCK ((int32_t)1)

TVMW_API int32_t x_sema_create(HANDLE_T *ph_sema, SEMA_TYPE_T e_type, int32_t i4_init);
TVMW_API int32_t x_sema_lock(HANDLE_T h_sema, SEMA_OPTION_T e_option);
/* The options of x_sema_lock carry no duration, so a wait bounded in milliseconds needs this
   separate call. */
TVMW_API int32_t x_sema_lock_timeout(HANDLE_T h_sema, uint32_t ui4_ms);
TVMW_API int32_t x_sema_unlock(HANDLE_T h_sema);
TVMW_API int32_t x_sema_delete(HANDLE_T h_sema);
TVMW_API int32_t x_sema_force_delete(HANDLE_T h_sema);
TVMW_API int32_t os_cli_show_sema_all(void);

/* Twins for code in an execution environment. */
TVMW_API int32_t c_sema_create(HANDLE_T *ph_sema, SEMA_TYPE_T e_type, int32_t i4_init);
TVMW_API int32_t c_sema_lock(HANDLE_T h_sema, SEMA_OPTION_T e_option);
TVMW_API int32_t c_sema_lock_timeout(HANDLE_T h_sema, uint32_t ui4_ms);
TVMW_API int32_t c_sema_unlock(HANDLE_T h_sema);
/* The twins end here: forced deletion and the semaphore listing have only the forms above. */
TVMW_API int32_t c_sema_delete(HANDLE_T h_sema);

TVMW_EXTERN_C_END

#endif /* X_SEMA_H */
