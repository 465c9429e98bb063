/* Raw object store: up to 80 data objects, each named by a 32-bit id, in one
 * storage (a regular file, which may grow, or a whole device). A 1024-byte
 * big-endian header at the start holds the object table; every change writes
 * it back with its magic flipped, so that a torn write shows.
 *
 * The caller opens the storage with x_fm_open, takes the store's lock
 * (fs_raw_read_lock / fs_raw_write_lock), calls the operations with a header
 * buffer of its own, and unlocks. fs_raw_init always wipes the storage:
 * check fs_raw_is_inited first. A torn header is detected, never repaired. */
#ifndef X_FS_RAW_H
#define X_FS_RAW_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

#define FS_RAWR_OK        ((int32_t)0)
#define FS_RAWR_ARG       ((int32_t)-1)
#define FS_RAWR_NO_SPACE  ((int32_t)-2)
#define FS_RAWR_NOT_FOUND ((int32_t)-3)
#define FS_RAWR_INV_HDR   ((int32_t)-4)
#define FS_RAWR_READ      ((int32_t)-5)
#define FS_RAWR_WRITE_HDR ((int32_t)-6)
#define FS_RAWR_SEEK_OBJ  ((int32_t)-7)
#define FS_RAWR_FM        ((int32_t)-8)
#define FS_RAWR_PATH      ((int32_t)-9)

#define FS_RAW_MAGIC_A     ((uint32_t)0x5A490432)
#define FS_RAW_MAGIC_B     ((uint32_t)0xA5B6FBCD)
#define FS_RAW_HDR_SIZE    ((uint16_t)1024)
#define FS_RAW_MAX_OBJS    ((uint16_t)80)
#define FS_RAW_KIND_FILE   ((uint32_t)11)
#define FS_RAW_KIND_DEVICE ((uint32_t)10)
#define FS_RAW_SIZE_MASK   ((uint32_t)0x00FFFFFF)
#define FS_RAW_IN_USE      ((uint32_t)0x01000000)
#define FS_RAW_MIN_STORAGE ((uint32_t)2048)

/* Storage classes of fs_raw_qry_fpath. */
#define FS_RAW_CLASS_FILE   ((uint32_t)1)
#define FS_RAW_CLASS_DEVICE ((uint32_t)2)

typedef struct _FS_RAW_ENTRY_T {
    uint32_t ui4_pos;  /* data start, relative to the end of the header */
    uint32_t ui4_size; /* bits 0-23 size, bit 24 in use */
    uint32_t ui4_id;
} FS_RAW_ENTRY_T;

/* The header in memory; on storage its fields have another order. */
typedef struct _FS_RAW_HDR_T {
    uint32_t ui4_magic;
    uint32_t ui4_total;
    uint32_t ui4_storage; /* kind in the top byte */
    uint16_t ui2_count;
    uint16_t ui2_capacity;
    uint16_t ui2_hdr_size;
    FS_RAW_ENTRY_T at_entries[80];
} FS_RAW_HDR_T;

TVMW_API int32_t fs_raw_read_lock(HANDLE_T h_file);
TVMW_API int32_t fs_raw_write_lock(HANDLE_T h_file);
TVMW_API int32_t fs_raw_unlock(HANDLE_T h_file);

TVMW_API int32_t fs_raw_init(HANDLE_T h_dir, const char *ps_path);
TVMW_API int32_t fs_raw_qry_fpath(HANDLE_T h_dir, const char *ps_path, uint32_t *pui4_class, uint32_t *pui4_kind,
                                  uint32_t *pui4_size);
TVMW_API int32_t fs_raw_is_inited(HANDLE_T h_dir, const char *ps_path);
TVMW_API int32_t fs_raw_is_inited_ex(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_flags, HANDLE_T *ph_file);
TVMW_API int32_t fs_raw_get_space_info(const FS_RAW_HDR_T *pt_hdr, uint32_t *pui4_free, uint32_t *pui4_used);
TVMW_API int32_t fs_raw_seek_obj(HANDLE_T h_file, FS_RAW_HDR_T *pt_hdr, uint32_t ui4_id, uint32_t *pui4_pos,
                                 uint32_t *pui4_size);
TVMW_API int32_t fs_raw_seek_obj_by_idx(HANDLE_T h_file, FS_RAW_HDR_T *pt_hdr, uint32_t ui4_idx, uint32_t *pui4_id,
                                        uint32_t *pui4_pos, uint32_t *pui4_size);
TVMW_API int32_t fs_raw_del_obj(HANDLE_T h_file, FS_RAW_HDR_T *pt_hdr, uint32_t ui4_id);
/* *pui4_pos: where the data start (0xFFFFFFFF until known). */
TVMW_API int32_t fs_raw_realloc(HANDLE_T h_file, uint32_t ui4_id, uint32_t ui4_size, FS_RAW_HDR_T *pt_hdr,
                                uint32_t *pui4_pos);
TVMW_API int32_t fs_raw_copy(HANDLE_T h_src_dir, const char *ps_src, HANDLE_T h_dst_dir, const char *ps_dst);
TVMW_API int32_t fs_raw_get_finfo(HANDLE_T h_dir, const char *ps_path);
TVMW_API int32_t fs_raw_get_obj_beg_end_magic_num(HANDLE_T h_file, uint32_t ui4_size, uint32_t *pui4_begin,
                                                  uint32_t *pui4_end);
TVMW_API int32_t fs_raw_seek_beg_magic_for_write_ops(HANDLE_T h_file, uint32_t ui4_pos, uint32_t *pui4_magic);
/* The sorted order of the table (an x_qsort comparison): entries in use
 * first, then by position. */
TVMW_API int32_t fs_raw_sort_cmp_fct(const void *pv_a, const void *pv_b, void *pv_tag);

TVMW_EXTERN_C_END

#endif /* X_FS_RAW_H */
