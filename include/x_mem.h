/* Memory of the OS layer: the default allocator and named partitions. */
#ifndef X_MEM_H
#define X_MEM_H

#include "u_common.h"
#include "x_os.h"

TVMW_EXTERN_C_BEGIN

#define MEM_PART_NAME_LEN 16
#define MEM_PART_MAX      32

typedef void *(*x_os_mem_alloc_fct)(size_t z_size);
typedef void *(*x_os_mem_realloc_fct)(void *pv_mem, size_t z_size);
typedef void *(*x_os_mem_calloc_fct)(size_t z_num, size_t z_size);
typedef void (*x_os_mem_free_fct)(void *pv_mem);

/* Table of x_os_drv_reg_mem_functions (accepted and ignored). */
typedef struct _OS_DRV_MEM_FCT_TBL_T {
    x_os_mem_alloc_fct pf_alloc;
    x_os_mem_realloc_fct pf_realloc;
    x_os_mem_calloc_fct pf_calloc;
    x_os_mem_free_fct pf_free;
} OS_DRV_MEM_FCT_TBL_T;

/* After x_rtos_init and os_init(NULL, n), these four calls are served by the C library's allocator
   and h_def_part_hdl stays 0. */
TVMW_API void *x_mem_alloc(size_t z_size);
TVMW_API void *x_mem_calloc(size_t z_num, size_t z_size);
TVMW_API void *x_mem_realloc(void *pv_mem, size_t z_size);
/* Takes only the block pointer, no partition handle; no separate release call for partition blocks
   is declared here. */
TVMW_API void x_mem_free(void *pv_mem);

/* The results of create, attach and delete are OSR_* codes from x_os.h. The handle has type
   HT_OS_MEM_PART, and other code can reach the same partition by passing its name to
   x_mem_part_attach. */
TVMW_API int32_t x_mem_part_create(HANDLE_T *ph_part, const char *ps_name, void *pv_addr, size_t z_size,
                                   size_t z_block_size);
TVMW_API int32_t x_mem_part_attach(HANDLE_T *ph_part, const char *ps_name);
TVMW_API int32_t x_mem_part_delete(HANDLE_T h_part);
TVMW_API void *x_mem_part_alloc(HANDLE_T h_part, size_t z_size);
TVMW_API void *x_mem_part_calloc(HANDLE_T h_part, size_t z_num, size_t z_size);
TVMW_API void *x_mem_part_realloc(HANDLE_T h_part, void *pv_mem, size_t z_size);

TVMW_API int32_t x_os_drv_reg_mem_functions(const OS_DRV_MEM_FCT_TBL_T *pt_tbl);
/* Takes the same four operations as OS_DRV_MEM_FCT_TBL_T, but as separate arguments. Realloc comes
   before calloc in both, so keep that order when passing the functions through. */
TVMW_API int32_t os_init_def_part_ops(x_os_mem_alloc_fct pf_alloc, x_os_mem_realloc_fct pf_realloc,
                                      x_os_mem_calloc_fct pf_calloc, x_os_mem_free_fct pf_free);

/* Handle of the default partition when os_init made one, else 0. */
TVMW_API extern HANDLE_T h_def_part_hdl;

/* Twins for code in an execution environment. */
TVMW_API void *c_mem_alloc(size_t z_size);
TVMW_API void *c_mem_calloc(size_t z_num, size_t z_size);
TVMW_API void *c_mem_realloc(void *pv_mem, size_t z_size);
TVMW_API void c_mem_free(void *pv_mem);

TVMW_EXTERN_C_END

#endif /* X_MEM_H */
