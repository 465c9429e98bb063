/* Inspection of the OS layer from the debug command line: partition
 * statistics and block lists, a consistency scan of a dynamic partition, the
 * OS layer's debug level, the memory monitor and the "os" command table. */
#ifndef X_OS_CLI_H
#define X_OS_CLI_H

#include "u_common.h"
#include "x_cli.h"

TVMW_EXTERN_C_BEGIN

/* The "os" directory, attached to the "mw" category by os_reg_cli. */
TVMW_API extern const CLI_CMD_REC_T at_os_root_cmd_tbl[];

/* -8 before os_init; -22 when the table cannot be attached. */
TVMW_API int32_t os_reg_cli(void);
/* 0 before os_init. */
TVMW_API uint16_t os_get_dbg_level(void);
/* 1 when stored, 0 before os_init. */
TVMW_API int32_t os_set_dbg_level(uint16_t ui2_level);

/* Statistics of a partition (handle 0: the default allocator). 0, -14 for a
 * bad handle; before os_init 0 with every output 0. The name buffer holds
 * 17 bytes. */
TVMW_API int32_t os_mem_cli_stats(HANDLE_T h_part, size_t *pz_total_free, size_t *pz_biggest_free,
                                  uint32_t *pui4_free_blocks, uint32_t *pui4_alloc_blocks, size_t *pz_size,
                                  size_t *pz_block_size, char *ps_name);
TVMW_API int32_t os_mem_stats(HANDLE_T h_part, size_t *pz_total_free, size_t *pz_biggest_free,
                              uint32_t *pui4_free_blocks, uint32_t *pui4_alloc_blocks, size_t *pz_size);
/* 0; -14; -15 when the lock fails; -16 when the blocks of a dynamic
 * partition are inconsistent (fixed-block partitions answer 0). */
TVMW_API int32_t os_mem_scan_mem(HANDLE_T h_part);
/* Prints the bucket lists of a dynamic partition. */
TVMW_API int32_t os_mem_part_stats(HANDLE_T h_part);

TVMW_EXTERN_C_END

#endif /* X_OS_CLI_H */
