/* File manager: the one way the rest of the system touches storage.
 *
 * Paths always travel as a directory label (a handle from x_fm_set_dir_path,
 * or 0 for "/") plus a path relative to it. Every call answers a signed
 * 32-bit FMR_* code: 0 success, negative failure. */
#ifndef X_FM_H
#define X_FM_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Result codes. */
#define FMR_OK                  ((int32_t)0)
#define FMR_ARG                 ((int32_t)-1)
#define FMR_HANDLE              ((int32_t)-2)
#define FMR_INVAL               ((int32_t)-3)
#define FMR_CORE                ((int32_t)-4)
#define FMR_EXIST               ((int32_t)-5)
#define FMR_NO_ENTRY            ((int32_t)-6)
#define FMR_NOT_DIR             ((int32_t)-7)
#define FMR_IS_DIR              ((int32_t)-8)
#define FMR_DIR_NOT_EMPTY       ((int32_t)-9)
#define FMR_NAME_TOO_LONG       ((int32_t)-10)
#define FMR_INVALID_SEEK        ((int32_t)-11)
#define FMR_BUSY                ((int32_t)-12)
#define FMR_EOF                 ((int32_t)-13)
#define FMR_LOCK_FAIL           ((int32_t)-14)
#define FMR_WOULD_BLOCK         ((int32_t)-15)
#define FMR_PERM_DENY           ((int32_t)-16)
#define FMR_ACCESS_DENY         ((int32_t)-17)
#define FMR_NOT_INIT            ((int32_t)-18)
#define FMR_ASYNC_NOT_SUPPORTED ((int32_t)-20)
#define FMR_DEVICE_ERROR        ((int32_t)-21)
#define FMR_NO_DEVICE           ((int32_t)-22)
#define FMR_BUF_TOO_SMALL       ((int32_t)-23)
#define FMR_NO_SPACE            ((int32_t)-24)
#define FMR_CROSS_FS            ((int32_t)-26)
#define FMR_CLI_FAIL            ((int32_t)-27)
#define FMR_DEVICE_REMOVED      ((int32_t)-31)
#define FMR_OUT_OF_RANGE        ((int32_t)-32)
#define FMR_SAME_FILE           ((int32_t)-39)
#define FMR_ABORTED             ((int32_t)-40)
#define FMR_REMOUNT_FAIL        ((int32_t)-99)
#define FMR_NOT_IMPLEMENTED     ((int32_t)-100)

/* Open flags: access in bits 0-1. */
#define FM_OPEN_READ        ((uint32_t)0)
#define FM_OPEN_WRITE       ((uint32_t)1)
#define FM_OPEN_RDWR        ((uint32_t)2)
#define FM_OPEN_ACCESS_MASK ((uint32_t)0x3)
#define FM_OPEN_CREATE      ((uint32_t)0x40)
#define FM_OPEN_EXCLUDE     ((uint32_t)0x80)
#define FM_OPEN_TRUNC       ((uint32_t)0x200)
#define FM_OPEN_APPEND      ((uint32_t)0x400)
#define FM_OPEN_DIRECT      ((uint32_t)0x1000)

/* Mode word: permissions, type, kind. */
#define FM_MODE_PERM_MASK ((uint32_t)0x1FF)
#define FM_MODE_TYPE_MASK ((uint32_t)0x17F0000)
#define FM_MODE_TYPE_FILE ((uint32_t)0x10000)
#define FM_MODE_TYPE_DIR  ((uint32_t)0x20000)
#define FM_MODE_TYPE_BLK  ((uint32_t)0x40000)
#define FM_MODE_TYPE_CHR  ((uint32_t)0x80000)
#define FM_MODE_TYPE_NODE ((uint32_t)0x200000)
#define FM_MODE_TYPE_DLNA ((uint32_t)0x400000)
#define FM_MODE_TYPE_SMB  ((uint32_t)0x1000000)
#define FM_MODE_KIND_MASK ((uint32_t)0x6000000)
#define FM_MODE_KIND_DEV  ((uint32_t)0x4000000)
#define FM_MODE_KIND_RAW  ((uint32_t)0x2000000)

/* Seek origins. */
#define FM_SEEK_BGN ((uint8_t)1)
#define FM_SEEK_CUR ((uint8_t)2)
#define FM_SEEK_END ((uint8_t)3)

/* Advisory lock flags. */
#define FM_LOCK_READ    ((uint32_t)1)
#define FM_LOCK_WRITE   ((uint32_t)2)
#define FM_LOCK_NO_WAIT ((uint32_t)4)
#define FM_LOCK_RELEASE ((uint32_t)8)

/* Handle types. */
#define HT_FM_FILE      ((HANDLE_TYPE_T)320)
#define HT_FM_DIR_LABEL ((HANDLE_TYPE_T)321)
#define HT_FM_AREAD     ((HANDLE_TYPE_T)322)
#define HT_FM_AWRITE    ((HANDLE_TYPE_T)323)
#define HT_FM_PART_TBL  ((HANDLE_TYPE_T)324)
#define HT_FM_COPY      ((HANDLE_TYPE_T)325)

/* Device types of x_fm_make_entry. */
#define FM_DEV_TYPE_EEPROM ((uint16_t)96)
#define FM_DEV_TYPE_FLASH1 ((uint16_t)97)
#define FM_DEV_TYPE_FLASH2 ((uint16_t)98)
#define FM_DEV_TYPE_USB    ((uint16_t)101)

/* File information; also the change request of the set-information calls
 * (FM_SET_INFO_T): a mode of 0xFFFFFFFF, a size or chop count of all ones and
 * a time whose low word is 0xFFFFFFFF with high word 0 mean "unchanged". */
typedef struct _FM_FILE_INFO_T {
    uint32_t ui4_inode;
    uint32_t ui4_mode;
    uint32_t ui4_uid;
    uint32_t ui4_gid;
    uint64_t ui8_size;
    uint64_t ui8_offset; /* 0 when read; the chop count of a change request */
    uint32_t ui4_blk_size;
    uint64_t ui8_blk_cnt;
    int64_t i8_create_time;
    int64_t i8_access_time;
    int64_t i8_modify_time;
    uint32_t ui4_reserved;
} FM_FILE_INFO_T;

typedef FM_FILE_INFO_T FM_SET_INFO_T;

#define FM_SET_INFO_UNCHANGED_MODE ((uint32_t)0xFFFFFFFFu)
#define FM_SET_INFO_UNCHANGED_SIZE ((uint64_t)0xFFFFFFFFFFFFFFFFull)
#define FM_SET_INFO_UNCHANGED_TIME ((int64_t)0xFFFFFFFFll)

#define FM_MAX_NAME_BUF ((uint32_t)1031)

/* One directory entry of x_fm_read_dir_entries. */
typedef struct _FM_DIR_ENTRY_T {
    uint8_t ui1_len;
    char s_name[FM_MAX_NAME_BUF];
    uint64_t ui8_pos;
    uint32_t ui4_step;
    FM_FILE_INFO_T t_file_info;
} FM_DIR_ENTRY_T;

typedef struct _FM_DIR_INFO_T {
    uint32_t ui4_dir_num;
    uint32_t ui4_file_num;
} FM_DIR_INFO_T;

/* File-system type codes of FM_FS_INFO_T. */
#define FM_TYPE_INVAL  ((uint32_t)0)
#define FM_TYPE_ROOTFS ((uint32_t)1)
#define FM_TYPE_FAT    ((uint32_t)2)
#define FM_TYPE_FAT16  ((uint32_t)4)
#define FM_TYPE_FAT32  ((uint32_t)5)
#define FM_TYPE_NTFS   ((uint32_t)10)

typedef struct _FM_FS_INFO_T {
    uint32_t ui4_fs_type;
    uint32_t ui4_reserved;
    uint64_t ui8_blk_size;
    uint64_t ui8_total_blk;
    uint64_t ui8_free_blk;
    uint64_t ui8_avail_blk;
    uint64_t ui8_files;
    uint16_t ui2_max_name_len;
    uint32_t ui4_alignment;
    uint32_t ui4_min_blk_size;
    uint32_t ui4_dev_access; /* 0 read-only, 1 write-only, 2 read-write, 3 unknown */
} FM_FS_INFO_T;

/* Completion of x_fm_read_async / x_fm_write_async. */
#define FM_ASYNC_COND_READ_OK  ((int32_t)1)
#define FM_ASYNC_COND_WRITE_OK ((int32_t)2)
#define FM_ASYNC_COND_ABORT    ((int32_t)3)
#define FM_ASYNC_COND_NOTHING  ((int32_t)4)
#define FM_ASYNC_COND_FAIL     ((int32_t)-1)

typedef void (*FM_ASYNC_NFY_FCT_T)(HANDLE_T h_req, void *pv_tag, int32_t i4_cond, uint32_t ui4_data);

/* Copy notifications. */
#define FM_COPY_COND_EXIST    ((int32_t)1)
#define FM_COPY_COND_DONE     ((int32_t)3)
#define FM_COPY_COND_ABORTED  ((int32_t)4)
#define FM_COPY_COND_PROGRESS ((int32_t)5)
#define FM_COPY_COND_FAIL     ((int32_t)-1)

/* Subcodes of FM_COPY_COND_FAIL. */
#define FM_COPY_FAIL_OTHER    ((uint32_t)1)
#define FM_COPY_FAIL_CROSS_FS ((uint32_t)2)
#define FM_COPY_FAIL_DEVICE   ((uint32_t)3)
#define FM_COPY_FAIL_EXIST    ((uint32_t)4)
#define FM_COPY_FAIL_NO_ENTRY ((uint32_t)5)

typedef void (*FM_COPY_NFY_FCT_T)(HANDLE_T h_copy, void *pv_tag, int32_t i4_cond, void *pv_data);

typedef struct _FM_COPY_EXIST_T {
    const char *ps_name;
    uint8_t ui1_answer; /* 1: overwrite */
} FM_COPY_EXIST_T;

typedef struct _FM_COPY_PRG_T {
    const char *ps_src_name;
    const char *ps_src_dir;
    const char *ps_dst_dir;
    uint64_t ui8_src_size;
    uint64_t ui8_copied;
    uint8_t ui1_answer; /* 1: stop */
} FM_COPY_PRG_T;

/* Start-up: before any other call of the file manager. */
TVMW_API int32_t fm_init(void);

/* Open files. */
TVMW_API int32_t x_fm_open(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_flags, uint32_t ui4_mode, uint8_t b_direct,
                           HANDLE_T *ph_file);
TVMW_API int32_t x_fm_close(HANDLE_T h_file);
TVMW_API int32_t x_fm_read(HANDLE_T h_file, void *pv_data, uint32_t ui4_count, uint32_t *pui4_read);
TVMW_API int32_t x_fm_write(HANDLE_T h_file, const void *pv_data, uint32_t ui4_count, uint32_t *pui4_write);
TVMW_API int32_t x_fm_read_async(HANDLE_T h_file, void *pv_data, uint32_t ui4_count, uint8_t ui1_pri,
                                 FM_ASYNC_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_req);
TVMW_API int32_t x_fm_write_async(HANDLE_T h_file, const void *pv_data, uint32_t ui4_count, uint8_t ui1_pri,
                                  FM_ASYNC_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_req);
TVMW_API int32_t x_fm_lseek(HANDLE_T h_file, int64_t i8_offset, uint8_t ui1_whence, uint64_t *pui8_cur_pos);
TVMW_API int32_t x_fm_feof(HANDLE_T h_file, uint8_t *pb_eof);
TVMW_API int32_t x_fm_fgets(HANDLE_T h_file, char *ps_buf, uint32_t ui4_size);
TVMW_API int32_t x_fm_fputs(HANDLE_T h_file, const char *ps_str);
TVMW_API int32_t x_fm_lock(HANDLE_T h_file, uint32_t ui4_flags);
TVMW_API int32_t x_fm_unlock(HANDLE_T h_file);
TVMW_API int32_t x_fm_grabbed(HANDLE_T h_file, uint32_t ui4_kind, uint8_t *pb_grabbed);
TVMW_API int32_t x_fm_get_info_by_handle(HANDLE_T h_file, FM_FILE_INFO_T *pt_info);
TVMW_API int32_t x_fm_chmod_by_handle(HANDLE_T h_file, uint32_t ui4_mode);
TVMW_API int32_t x_fm_trunc_by_handle(HANDLE_T h_file, uint64_t ui8_size);
TVMW_API int32_t x_fm_extend_file(HANDLE_T h_file, uint64_t ui8_size);
TVMW_API int32_t x_fm_chop_by_handle(HANDLE_T h_file, uint64_t ui8_count);
TVMW_API int32_t x_fm_sync_file(HANDLE_T h_file);

/* Directories. */
TVMW_API int32_t x_fm_open_dir(HANDLE_T h_dir, const char *ps_path, HANDLE_T *ph_dir);
TVMW_API int32_t x_fm_read_dir_entries(HANDLE_T h_dir, FM_DIR_ENTRY_T *pt_entries, uint32_t ui4_count,
                                       uint32_t *pui4_done);
TVMW_API int32_t x_fm_seek_dir(HANDLE_T h_dir, uint8_t ui1_whence, uint32_t ui4_count);
TVMW_API int32_t x_fm_get_dir_info(HANDLE_T h_dir, const char *ps_path, FM_DIR_INFO_T *pt_info);
TVMW_API int32_t x_fm_create_dir(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode);

/* Entries and information by name. */
TVMW_API int32_t x_fm_get_info_by_name(HANDLE_T h_dir, const char *ps_path, FM_FILE_INFO_T *pt_info);
TVMW_API int32_t x_fm_make_entry(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode, uint32_t ui4_dev_type,
                                 uint16_t ui2_minor);
TVMW_API int32_t x_fm_delete_file(HANDLE_T h_dir, const char *ps_path);
TVMW_API int32_t x_fm_delete_dir(HANDLE_T h_dir, const char *ps_path);
TVMW_API int32_t x_fm_delete_entry(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode);
TVMW_API int32_t x_fm_rename(HANDLE_T h_old_dir, const char *ps_old_path, HANDLE_T h_new_dir, const char *ps_new_path);
TVMW_API int32_t x_fm_chmod_by_name(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode);
TVMW_API int32_t x_fm_trunc_by_name(HANDLE_T h_dir, const char *ps_path, uint64_t ui8_size);
TVMW_API int32_t x_fm_chop_by_name(HANDLE_T h_dir, const char *ps_path, uint64_t ui8_count);
TVMW_API int32_t x_fm_set_time_by_name(HANDLE_T h_dir, const char *ps_path, int64_t i8_access, int64_t i8_modify);

/* Directory labels. */
TVMW_API int32_t x_fm_set_dir_path(HANDLE_T h_dir, const char *ps_path, HANDLE_T *ph_label);
TVMW_API int32_t x_fm_get_dir_path(HANDLE_T h_label, char *ps_buf, uint32_t *pui4_size);

/* Mounts and volumes. */
TVMW_API int32_t x_fm_mount(HANDLE_T h_dev_dir, const char *ps_dev_path, HANDLE_T h_mp_dir, const char *ps_mp_path);
TVMW_API int32_t x_fm_attach_file_system(HANDLE_T h_dev_dir, const char *ps_dev_path, HANDLE_T h_mp_dir,
                                         const char *ps_mp_path);
TVMW_API int32_t x_fm_umount(HANDLE_T h_dir, const char *ps_path);
TVMW_API int32_t x_fm_remount_ro(const char *ps_path);
TVMW_API int32_t x_fm_remount_rw(const char *ps_path);
TVMW_API int32_t x_fm_create_fs(HANDLE_T h_dir, const char *ps_path);
TVMW_API int32_t x_fm_get_fs_info(HANDLE_T h_dir, const char *ps_path, FM_FS_INFO_T *pt_info);
TVMW_API int32_t x_fm_get_volume_label(HANDLE_T h_dir, const char *ps_path, char *ps_buf, uint32_t *pui4_size);
TVMW_API int32_t x_fm_set_default_encoding_type(int32_t i4_type);
TVMW_API int32_t fm_set_default_encoding_type(int32_t i4_type);
TVMW_API int32_t fm_get_default_encoding_type(int32_t *pi4_type);
TVMW_API uint16_t fm_get_dbg_level(void);
TVMW_API BOOL_T fm_set_dbg_level(uint16_t ui2_level);

/* Copy. The callback's question whether to replace the target
 * (FM_COPY_COND_EXIST) runs with the target's folder and the target locked
 * and the turn of two-path operations (copy set-ups and renames) on the
 * copy's volumes held: it must not wait for another thread that uses that
 * folder, or copies or renames on those volumes. A rename or copy it makes
 * on a volume another thread's rename or copy holds answers FMR_BUSY.
 * Progress reports run with none of them held. */
TVMW_API int32_t x_fm_copy_file(HANDLE_T h_src_dir, const char *ps_src, HANDLE_T h_dst_dir, const char *ps_dst,
                                FM_COPY_NFY_FCT_T pf_nfy);
TVMW_API int32_t x_fm_async_copy_file(HANDLE_T h_src_dir, const char *ps_src, HANDLE_T h_dst_dir, const char *ps_dst,
                                      FM_COPY_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_copy);
TVMW_API int32_t fm_abort_async_copy(HANDLE_T h_copy);
TVMW_API int32_t x_fm_copy_dir(HANDLE_T h_src_dir, const char *ps_src, HANDLE_T h_dst_dir, const char *ps_dst,
                               FM_COPY_NFY_FCT_T pf_nfy);
TVMW_API int32_t x_fm_async_copy_dir(HANDLE_T h_src_dir, const char *ps_src, HANDLE_T h_dst_dir, const char *ps_dst,
                                     FM_COPY_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_copy);

/* Kept for interface completeness: they do nothing. The -100 family answers
 * FMR_NOT_IMPLEMENTED, the others 0. */
TVMW_API int32_t x_fm_mount_ex(void);
TVMW_API int32_t x_fm_check_fs(void);
TVMW_API int32_t x_fm_delete_dir_ex(void);
TVMW_API int32_t x_fm_open_dir_ex(void);
TVMW_API int32_t x_fm_open_ex(void);
TVMW_API int32_t x_fm_seek_dir_ex(void);
TVMW_API int32_t x_fm_build_dir_idx_tbl(void);
TVMW_API int32_t x_fm_get_part_ns(void);
TVMW_API int32_t x_fm_get_part_info(void);
TVMW_API int32_t x_fm_io_ctrl(void);
TVMW_API int32_t x_fm_abort_async(HANDLE_T h_req);
TVMW_API int32_t x_fm_parse_drive(void);
TVMW_API int32_t x_fm_release_drive(void);
TVMW_API int32_t x_fm_recyc_buf(void);
TVMW_API int32_t x_fm_fat_init(void);
TVMW_API int32_t fm_get_logical_partitions(void);

TVMW_EXTERN_C_END

#endif /* X_FM_H */
