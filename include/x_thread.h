/* Named threads of the OS layer. */
#ifndef X_THREAD_H
#define X_THREAD_H

#include "u_common.h"
#include "x_os.h"

TVMW_EXTERN_C_BEGIN

/* A thread's entry; it receives the thread's own copy of its argument. */
typedef void (*THREAD_MAIN_FCT_T)(void *pv_arg);
/* Free function of a thread-private key. */
typedef void (*THREAD_PVT_DEL_FCT_T)(uint32_t ui4_key, void *pv_value);

#define THREAD_NAME_LEN 16
/* Key 1 is the library's own: the execution environment of the thread. */
#define THREAD_PVT_KEY_AEE ((uint32_t)1)
/* The widget manager's: a registered app goes when its thread ends. */
#define THREAD_PVT_KEY_WGL ((uint32_t)0x40570001)

/* Set once the thread list exists (os_init). */
TVMW_API extern BOOL_T b_thread_inited;

TVMW_API int32_t x_thread_create(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_pri,
                                 THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg);
TVMW_API void x_thread_exit(void) __attribute__((noreturn));
TVMW_API int32_t x_thread_self(HANDLE_T *ph_thread);
TVMW_API int32_t x_thread_delay(uint32_t ui4_ms);
TVMW_API void x_thread_suspend(void);
TVMW_API int32_t x_thread_resume(HANDLE_T h_thread);
TVMW_API int32_t x_thread_resume_with_state(HANDLE_T h_thread);
TVMW_API int32_t x_thread_set_pri(HANDLE_T h_thread, uint8_t ui1_pri);
TVMW_API int32_t x_thread_get_pri(HANDLE_T h_thread, uint8_t *pui1_pri);
TVMW_API int32_t x_thread_stack_stats(HANDLE_T h_thread, uint32_t *pui4_a, uint32_t *pui4_b);
TVMW_API int32_t x_thread_set_pvt(uint32_t ui4_key, THREAD_PVT_DEL_FCT_T pf_del, void *pv_value);
TVMW_API int32_t x_thread_get_pvt(uint32_t ui4_key, void **ppv_value);
TVMW_API int32_t x_thread_del_pvt(uint32_t ui4_key);
TVMW_API int32_t os_check_handle(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void **ppv_obj);

/* Jump-buffer checks for code that keeps a thread handle beside each jump
 * buffer. x_val_set_jmp stores the calling thread's handle in *ph_slot;
 * x_val_long_jmp requires *ph_slot to be a valid handle and the calling
 * thread's own. Both answer 1; any other case is a fatal stop (NULL slot
 * 0x01010000, caller not a thread of the OS layer 0x01020003, stored handle
 * not valid 0x01060001, jump from another thread 0x01060002). Further
 * arguments are ignored. */
TVMW_API int32_t x_val_set_jmp(HANDLE_T *ph_slot, ...);
TVMW_API int32_t x_val_long_jmp(HANDLE_T *ph_slot, ...);

/* Twins for code in an execution environment. */
TVMW_API int32_t c_thread_create(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_pri,
                                 THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg);
TVMW_API void c_thread_exit(void) __attribute__((noreturn));
TVMW_API int32_t c_thread_self(HANDLE_T *ph_thread);
TVMW_API int32_t c_thread_delay(uint32_t ui4_ms);

TVMW_EXTERN_C_END

#endif /* X_THREAD_H */
