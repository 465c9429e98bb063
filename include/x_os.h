/* OS layer: result codes, start-up, the global critical section and the
 * driver layer over Linux and POSIX threads. */
#ifndef X_OS_H
#define X_OS_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results of the whole OS layer. */
#define OSR_OK             ((int32_t)0)
#define OSR_WOULD_BLOCK    ((int32_t)1)
#define OSR_EXIST          ((int32_t)-1)
#define OSR_INV_ARG        ((int32_t)-2)
#define OSR_TIMEOUT        ((int32_t)-3)
#define OSR_NO_MEM         ((int32_t)-4)
#define OSR_NOT_EXIST      ((int32_t)-5)
#define OSR_NOT_INIT       ((int32_t)-8)
#define OSR_DELETED        ((int32_t)-9)
#define OSR_TOO_MANY       ((int32_t)-10)
#define OSR_TOO_BIG        ((int32_t)-11)
#define OSR_NO_MSG         ((int32_t)-13)
#define OSR_INV_HANDLE     ((int32_t)-14)
#define OSR_FAIL           ((int32_t)-15)
#define OSR_CORRUPT        ((int32_t)-16)
#define OSR_PART_FIXED     ((int32_t)-17)
#define OSR_OUT_OF_HANDLES ((int32_t)-19)
#define OSR_CLI_FAIL       ((int32_t)-22)
#define OSR_KEY_EXIST      ((int32_t)-23)
#define OSR_KEY_NOT_EXIST  ((int32_t)-24)

/* Handle types of the OS layer (group 128). */
#define HT_OS_GROUP    ((HANDLE_TYPE_T)128)
#define HT_OS_MSG_Q    ((HANDLE_TYPE_T)128)
#define HT_OS_BIN_SEMA ((HANDLE_TYPE_T)129)
#define HT_OS_MUTEX    ((HANDLE_TYPE_T)130)
#define HT_OS_CNT_SEMA ((HANDLE_TYPE_T)131)
#define HT_OS_THREAD   ((HANDLE_TYPE_T)132)
#define HT_OS_TIMER    ((HANDLE_TYPE_T)133)
#define HT_OS_MEM_PART ((HANDLE_TYPE_T)134)
#define HT_OS_EV_GRP   ((HANDLE_TYPE_T)135)

/* Start-up: the host's first and second calls. x_rtos_init installs the C
 * library's allocator (malloc, free) as the default one; 0, or -1.
 * os_init(pv_addr, z_size) starts the OS layer (the semaphore, thread,
 * timer, message-queue and event-group libraries). After x_rtos_init the
 * call is os_init(NULL, n) with any non-zero n (the examples pass 1): the
 * OS layer's control block comes from the heap and the default allocator
 * stays the C library's. A memory area (pv_addr, z_size bytes) would take
 * the control block and a default partition, but after x_rtos_init it is
 * refused with OSR_NO_MEM. Answers OSR_OK; OSR_INV_ARG for z_size 0;
 * OSR_EXIST when already started; OSR_NO_MEM when a library cannot start. */
TVMW_API int32_t x_rtos_init(void);
TVMW_API int32_t os_init(const void *pv_addr, size_t z_size);

/* The process-wide recursive critical section. Start answers the nesting
 * level, which the matching end must be given back. */
TVMW_API int32_t x_os_drv_crit_start(void);
TVMW_API void x_os_drv_crit_end(int32_t i4_level);
TVMW_API int32_t c_crit_start(void);
TVMW_API void c_crit_end(int32_t i4_level);
/* Id of the last thread that acquired the critical section. */
TVMW_API extern void *pv_cur_crit_th;

/* Interrupt-vector table. */
typedef void (*x_os_isr_fct)(uint16_t ui2_vector);
TVMW_API int32_t x_os_drv_reg_isr(uint16_t ui2_vector, x_os_isr_fct pf_isr, x_os_isr_fct *ppf_old);
TVMW_API int32_t x_reg_isr(uint16_t ui2_vector, x_os_isr_fct pf_isr, x_os_isr_fct *ppf_old);

/* Driver semaphores (opaque POSIX semaphores on the heap). Lock options:
 * X_OS_DRV_SEMA_WAIT waits, anything else tries once. */
#define X_OS_DRV_SEMA_WAIT    ((uint32_t)1)
#define X_OS_DRV_SEMA_NO_WAIT ((uint32_t)2)
TVMW_API int32_t x_os_drv_sema_create(void **ppv_sema, uint32_t ui4_init);
TVMW_API int32_t x_os_drv_sema_lock(void *pv_sema, uint32_t ui4_option);
TVMW_API int32_t x_os_drv_sema_lock_timeout(void *pv_sema, uint32_t ui4_ms);
TVMW_API int32_t x_os_drv_sema_unlock(void *pv_sema);
TVMW_API int32_t x_os_drv_sema_delete(void *pv_sema);

/* Thread driver. A POSIX thread id travels as an unsigned long, as on Linux. */
typedef unsigned long X_OS_DRV_THREAD_ID_T;
typedef void (*x_os_drv_thread_main_fct)(void);
TVMW_API int32_t x_os_drv_thread_create(X_OS_DRV_THREAD_ID_T *pt_id, const char *ps_name, uint32_t ui4_stack_size,
                                        uint8_t ui1_pri, uint32_t ui4_ignored, void *pv_specific,
                                        x_os_drv_thread_main_fct pf_main);
TVMW_API void x_os_drv_thread_exit(void) __attribute__((noreturn));
TVMW_API int32_t x_os_drv_thread_self(X_OS_DRV_THREAD_ID_T *pt_id, void **ppv_specific);
TVMW_API X_OS_DRV_THREAD_ID_T x_os_drv_thread_self_id(void);
TVMW_API int32_t x_os_drv_thread_suspend(void);
TVMW_API int32_t x_os_drv_thread_resume(X_OS_DRV_THREAD_ID_T t_id);
TVMW_API int32_t x_os_drv_thread_set_pri(X_OS_DRV_THREAD_ID_T t_id, uint8_t ui1_pri);
TVMW_API int32_t x_os_drv_thread_get_pri(X_OS_DRV_THREAD_ID_T t_id, uint8_t *pui1_pri);
TVMW_API int32_t x_os_drv_thread_delay(uint32_t ui4_ms);
TVMW_API int32_t x_os_drv_thread_stack_stats(X_OS_DRV_THREAD_ID_T t_id, uint32_t *pui4_a, uint32_t *pui4_b);

/* System tick. x_os_drv_tick is the per-tick work of the timer library; the
 * tick thread "drv_tick" calls it once per clock tick. */
TVMW_API uint32_t x_os_drv_get_tick_period(void);
TVMW_API void x_os_drv_tick(void);
TVMW_API uint32_t x_os_drv_get_fine_tick(void);
TVMW_API void x_os_drv_set_timestamp(uint32_t ui4_a, uint32_t ui4_b);
TVMW_API void *os_drv_timer_thread(void *pv_arg);

/* Shared memory and frame-buffer memory of the resource-manager driver. */
TVMW_API uintptr_t x_share_mem_alloc(uint32_t ui4_size);
TVMW_API void x_share_mem_free(uintptr_t ui_addr, uint32_t ui4_size);
TVMW_API void *x_mmap_share_mem(uint32_t ui4_offset, uint32_t ui4_len);
TVMW_API int32_t x_munmap_share_mem(void *pv_addr, uint32_t ui4_len);
TVMW_API int32_t x_get_fbm_info(uint32_t *pui4_offset, void **ppv_addr, uint32_t *pui4_size);
TVMW_API void os_linux_set_fbm_info(void *pv_addr, uint32_t ui4_size);

TVMW_EXTERN_C_END

#endif /* X_OS_H */
