/* Application execution environments.
 *
 * An environment is a named unit of work with its own main thread, optional
 * extra threads, a table of resource limits and a list of handles tied to
 * it; when its last thread ends, everything tied to it is auto-freed through
 * the handle library. A thread of an environment finds it through
 * thread-private key 1. The c_ calls tie each new handle to the calling
 * thread's environment. Resource limits are recorded and reported, not
 * enforced. */
#ifndef X_AEE_H
#define X_AEE_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

#define AEER_OK             ((int32_t)0)
#define AEER_FAIL           ((int32_t)-1)
#define AEER_INV_ARG        ((int32_t)-2)
#define AEER_INV_HANDLE     ((int32_t)-3)
#define AEER_INV_NAME       ((int32_t)-4)
#define AEER_OUT_OF_HANDLES ((int32_t)-5)
#define AEER_OUT_OF_MEM     ((int32_t)-6)
#define AEER_RES_REFUSED    ((int32_t)-9)
#define AEER_RES_LIMIT      ((int32_t)-10)

/* Handle types (group 1536). */
#define HT_AEE_GROUP ((HANDLE_TYPE_T)1536)
#define HT_AEE       ((HANDLE_TYPE_T)1536)
#define HT_AEE_NAMED ((HANDLE_TYPE_T)1537)

#define AEE_NAME_LEN 16

/* Main function of an environment; it receives the environment's own copy
 * of the argument. */
typedef int32_t (*AEE_MAIN_FCT_T)(HANDLE_T h_aee, void *pv_arg);
/* Receives x_aee_send_data's words; they are pointer-sized, so a word may
 * carry a pointer. */
typedef int32_t (*AEE_SEND_DATA_FCT_T)(HANDLE_T h_aee, uintptr_t ui_data1, uintptr_t ui_data2, uintptr_t ui_data3);
/* Entry of an extra thread; it receives the thread's own argument copy. */
typedef void (*AEE_THREAD_MAIN_FCT_T)(void *pv_arg);

/* Limits of an environment, as given and as reported. */
typedef struct _AEE_RESOURCES_T {
    uint32_t ui4_mem_size; /* private partition (never made: always 0) */
    uint32_t ui4_mem_limit;
    uint32_t aui4_limit[2];
    uint16_t ui2_l0;
    uint16_t ui2_handles; /* L1 */
    uint16_t ui2_threads; /* L2, must be non-zero */
    uint16_t ui2_l3;
    uint16_t ui2_l4;
    uint16_t ui2_l5;
    uint32_t ui4_last_limit;
} AEE_RESOURCES_T;

typedef struct _AEE_DESC_T {
    uint32_t aui4_word[2]; /* kept with the environment */
    uint32_t ui4_stack_size;
    uint32_t ui4_priority; /* 8-bit value */
    AEE_MAIN_FCT_T pf_main;
    void *pv_arg;
    uint32_t ui4_arg_size;
    AEE_SEND_DATA_FCT_T pf_send_data;
    uint32_t aui4_word2[2]; /* kept with the environment */
    AEE_RESOURCES_T t_res;
} AEE_DESC_T;

/* Indexes of x_aee_get_resource_info: 0, 1 and 10 write 32 bits, 2 and 11
 * write 64 bits (two 32-bit values), the others 16 bits. */
#define AEE_RES_MEM_SIZE      0
#define AEE_RES_MEM_LIMIT     1
#define AEE_RES_LIMITS        2
#define AEE_RES_L0            3
#define AEE_RES_L1            4
#define AEE_RES_L2            5
#define AEE_RES_L3            6
#define AEE_RES_L4            7
#define AEE_RES_L5            8
#define AEE_RES_LAST_LIMIT    9
#define AEE_RES_MEM_AVAIL     10
#define AEE_RES_CUR_LIMITS    11
#define AEE_RES_CUR_L0        12
#define AEE_RES_AVAIL_HANDLES 13
#define AEE_RES_AVAIL_THREADS 14
#define AEE_RES_CUR_L3        15
#define AEE_RES_CUR_L4        16

/* An environment record, opaque to callers. */
typedef struct _AEE_T AEE_T;

TVMW_API int32_t aee_init(void);
TVMW_API int32_t aee_cli_init(void);
TVMW_API uint16_t aee_get_dbg_level(void);
TVMW_API void aee_set_dbg_level(uint16_t ui2_level);

/* The descriptor's memory size is set to 0 (no private partition is made). */
TVMW_API int32_t x_aee_create(AEE_DESC_T *pt_desc, const char *ps_name, HANDLE_T *ph_aee);
TVMW_API int32_t x_aee_thread_create(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size,
                                     uint8_t ui1_priority, AEE_THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size,
                                     const void *pv_arg);
/* A new handle of type HT_AEE_NAMED on the environment with that name (its
 * first 16 bytes); free it with x_handle_free. It answers AEER_INV_HANDLE
 * everywhere once its environment has ended. */
TVMW_API int32_t x_aee_get_handle(const char *ps_name, HANDLE_T *ph_aee);
TVMW_API int32_t x_aee_send_data(HANDLE_T h_aee, uintptr_t ui_data1, uintptr_t ui_data2, uintptr_t ui_data3);
TVMW_API int32_t x_aee_get_resource_info(HANDLE_T h_aee, uint32_t ui4_index, void *pv_out);

TVMW_API int32_t c_aee_create(AEE_DESC_T *pt_desc, const char *ps_name, HANDLE_T *ph_aee);
TVMW_API int32_t c_aee_thread_create(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size,
                                     uint8_t ui1_priority, AEE_THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size,
                                     const void *pv_arg);
TVMW_API int32_t c_aee_get_handle(const char *ps_name, HANDLE_T *ph_aee);
TVMW_API int32_t c_aee_send_data(HANDLE_T h_aee, uintptr_t ui_data1, uintptr_t ui_data2, uintptr_t ui_data3);
TVMW_API int32_t c_aee_get_resource_info(HANDLE_T h_aee, uint32_t ui4_index, void *pv_out);

/* Services for other components. */
TVMW_API const char *aee_get_name(void);
TVMW_API int32_t aee_get_thread(HANDLE_T h_aee, HANDLE_T *ph_thread);
TVMW_API int32_t aee_set_msg_queue(HANDLE_T h_aee, HANDLE_T h_msg_q);
TVMW_API int32_t aee_get_msg_queue(HANDLE_T h_aee, HANDLE_T *ph_msg_q);
TVMW_API AEE_T *aee_find_by_name(const char *ps_name);
/* Ties a handle to the calling thread's environment so that it is
 * auto-freed (through its group's auto-free table) when the environment
 * ends: AEER_FAIL outside an environment, AEER_INV_HANDLE. */
TVMW_API int32_t aee_link_handle(HANDLE_T h_handle);

/* Resource requests: always granted, nothing changes. */
TVMW_API int32_t aee_grab_handle_resource(HANDLE_T h_aee, uint16_t ui2_count);
TVMW_API int32_t aee_grab_memory_resource(HANDLE_T h_aee, uint32_t ui4_size);
TVMW_API int32_t aee_grab_resources(HANDLE_T h_aee, uint32_t ui4_size, uint16_t ui2_handles);
TVMW_API int32_t aee_release_handle_resource(HANDLE_T h_aee, uint16_t ui2_count);
TVMW_API int32_t aee_release_memory_resource(HANDLE_T h_aee, uint32_t ui4_size);
TVMW_API int32_t aee_release_resources(HANDLE_T h_aee, uint32_t ui4_size, uint16_t ui2_handles);

/* Heap blocks tracked per environment; blocks still tracked when their
 * environment ends are detached from it (they stay valid). */
TVMW_API void *aee_mem_alloc_for_aee(size_t z_size);
TVMW_API void aee_mem_free_for_aee(void *pv_mem);
/* Outside any environment the block is kept and the answer is NULL. */
TVMW_API void *aee_mem_realloc_for_aee(void *pv_mem, size_t z_size);
TVMW_API void aee_mem_free_all_allocated_pointers(void);

TVMW_EXTERN_C_END

#endif /* X_AEE_H */
