/* The file manager's file-system layer: cached entries, the operation tables
 * every back end fills, the request records the slots receive, mounting and
 * the file-system registry.
 *
 * A back end supplies an FM_FS_OPS_T (per type) and an FM_XENT_OPS_T (per
 * entry); the layer calls the slots with the entry locks held, so a slot never
 * takes entry locks itself. Every slot answers an FMR_* code (x_fm.h). */
#ifndef X_FM_UFS_H
#define X_FM_UFS_H

#include "u_common.h"
#include "x_fm.h"

TVMW_EXTERN_C_BEGIN

struct _FM_XENTRY_T;
struct _FM_MOUNT_T;
struct _FM_DEV_REC_T;
struct _FM_FILE_DESC_T;

/* Key of a back end's per-user state (one system descriptor per key): an
 * open handle, or an entry used without handle (the copy). */
typedef uint64_t FM_KEY_T;
#define FM_KEY_OF_HANDLE(h) ((FM_KEY_T)(uint32_t)(h))
#define FM_KEY_OF_ENTRY(e)  (((FM_KEY_T)(uintptr_t)(e)) | ((FM_KEY_T)1 << 63))

/* Entry flags. */
#define FM_XENTRY_FLAG_IN_USE         ((uint32_t)0x1)
#define FM_XENTRY_FLAG_UNUSED         ((uint32_t)0x2)
#define FM_XENTRY_FLAG_DELETED        ((uint32_t)0x4)
#define FM_XENTRY_FLAG_UNMOUNTED      ((uint32_t)0xC)
#define FM_XENTRY_FLAG_STALE_MASK     ((uint32_t)0xC)
#define FM_XENTRY_FLAG_MOUNT_ROOT     ((uint32_t)0x10)
#define FM_XENTRY_FLAG_MOUNTED        ((uint32_t)0x20)
#define FM_XENTRY_FLAG_DELETE_PENDING ((uint32_t)0x40)
#define FM_XENTRY_FLAG_LOCKED         ((uint32_t)0x10000000)

#define FM_XENTRY_MAX_RECORDS ((uint32_t)256)
#define FM_MAX_PATH_LEN       ((uint32_t)1152) /* path buffer; paths stay below it */
#define FM_NAME_BUF_LEN       ((uint32_t)1024)

/* A cached entry: one per file, directory or device node the file manager
 * has touched. */
typedef struct _FM_XENTRY_T {
    HANDLE_T h_mtx; /* entry lock, recursive */
    struct _FM_DEV_REC_T *pt_dev;
    uint32_t ui4_mode;
    struct _FM_MOUNT_T *pt_mount;   /* tree the entry belongs to */
    struct _FM_MOUNT_T *pt_mounted; /* tree mounted on it */
    const struct _FM_FS_OPS_T *pt_fs_ops;
    const struct _FM_XENT_OPS_T *pt_xent_ops;
    void *pv_fs_node; /* owned by the back end */
    uint32_t ui4_flags;
    int32_t i4_ref_cnt;
    uint16_t ui2_lock_cnt;
    uint16_t ui2_want_cnt;
    HANDLE_T h_rw_lock; /* advisory lock of x_fm_lock */
    struct _FM_XENTRY_T *pt_prev;
    struct _FM_XENTRY_T *pt_next;
    void *pv_blk_head;
    void *pv_blk_tail;
    struct _FM_XENTRY_T *pt_parent;
    char *ps_name;
    uint32_t ui4_name_size;
    struct _FM_XENTRY_T *pt_hash_next;
    struct _FM_XENTRY_T **ppt_hash_prev;
    FM_KEY_T t_close_key; /* key of the handle being closed, during a close slot */
} FM_XENTRY_T;

/* Slot argument records; the caller owns each and it lives for the call. */
typedef struct _FM_LOOKUP_ARG_T {
    FM_XENTRY_T *pt_prnt;
    FM_XENTRY_T *pt_xent; /* out */
    const char *ps_name;
    uint32_t ui4_zero;
    uint32_t ui4_reserved1;
    uint32_t ui4_reserved2;
} FM_LOOKUP_ARG_T;

#define FM_RW_FLAG_SYNC   ((uint16_t)0x1)
#define FM_RW_FLAG_DIRECT ((uint16_t)0x2)
#define FM_RW_KIND_READ   ((uint32_t)1)
#define FM_RW_KIND_WRITE  ((uint32_t)2)

typedef struct _FM_RW_REQ_T {
    FM_XENTRY_T *pt_xent;
    void *pv_data;
    uint32_t ui4_count;
    uint64_t ui8_offset;
    uint32_t ui4_done; /* out */
    uint16_t ui2_flags;
    HANDLE_T h_sync_sema;
    uint8_t ui1_pri;
    FM_ASYNC_NFY_FCT_T pf_nfy;
    void *pv_tag;
    uint32_t ui4_kind;
    HANDLE_T h_rw_req;
    FM_KEY_T t_key;
} FM_RW_REQ_T;

typedef struct _FM_LSEEK_ARG_T {
    FM_XENTRY_T *pt_xent;
    int64_t i8_offset;
    uint8_t ui1_whence;
    uint64_t ui8_cur_pos; /* in: the handle's position; out: the new one */
    FM_KEY_T t_key;
} FM_LSEEK_ARG_T;

typedef struct _FM_FILE_INFO_ARG_T {
    FM_XENTRY_T *pt_prnt;
    FM_XENTRY_T *pt_xent;
    FM_FILE_INFO_T *pt_info;
} FM_FILE_INFO_ARG_T;

typedef struct _FM_SET_INFO_ARG_T {
    FM_XENTRY_T *pt_prnt;
    FM_XENTRY_T *pt_xent;
    const FM_SET_INFO_T *pt_info;
} FM_SET_INFO_ARG_T;

typedef struct _FM_DIR_INFO_ARG_T {
    uint32_t ui4_unused;
    FM_XENTRY_T *pt_xent;
    FM_DIR_INFO_T *pt_info;
} FM_DIR_INFO_ARG_T;

typedef struct _FM_CREATE_ARG_T {
    FM_XENTRY_T *pt_prnt;
    const char *ps_name;
    uint32_t ui4_mode;
    uint16_t ui2_dev_type;
    uint16_t ui2_minor;
    FM_XENTRY_T *pt_new_xent; /* out */
} FM_CREATE_ARG_T;

typedef struct _FM_READ_DIR_ARG_T {
    FM_XENTRY_T *pt_xent;
    FM_DIR_ENTRY_T *pt_dir_entry;
    uint32_t ui4_ent_cnt;
    uint32_t ui4_read_cnt; /* out */
    uint64_t ui8_offset;
    uint8_t ui1_state;
    uint32_t ui4_ent_off;
    HANDLE_T h_sync_sema;
    FM_KEY_T t_key;
} FM_READ_DIR_ARG_T;

typedef struct _FM_SEEK_DIR_ARG_T {
    FM_XENTRY_T *pt_xent;
    uint32_t ui4_count;
    uint8_t ui1_whence; /* 1 from the first entry, 2 from the current one */
    uint64_t ui8_offset;
    uint32_t ui4_ent_off;
    uint8_t ui1_state;
    FM_KEY_T t_key;
} FM_SEEK_DIR_ARG_T;

typedef struct _FM_DELETE_ARG_T {
    FM_XENTRY_T *pt_prnt;
    FM_XENTRY_T *pt_xent;
} FM_DELETE_ARG_T;

typedef struct _FM_RENAME_ARG_T {
    FM_XENTRY_T *pt_prnt_from;
    FM_XENTRY_T *pt_xent;
    FM_XENTRY_T *pt_prnt_to;
    const char *ps_name;
} FM_RENAME_ARG_T;

typedef struct _FM_CREATE_FS_ARG_T {
    FM_XENTRY_T *pt_dev_xent;
    HANDLE_T h_sync_sema;
} FM_CREATE_FS_ARG_T;

/* Mount request: class 0 lets every file-system type try. */
typedef struct _FM_MOUNT_REQ_T {
    uint32_t ui4_fs_class;
    uint32_t ui4_reserved;
    uint8_t ui1_attach_only;
} FM_MOUNT_REQ_T;

typedef struct _FM_MOUNT_ARG_T {
    struct _FM_MOUNT_T *pt_mount;
    FM_XENTRY_T *pt_dev_xent;
    const FM_MOUNT_REQ_T *pt_req;
    uint32_t ui4_zero;
} FM_MOUNT_ARG_T;

typedef struct _FM_UMOUNT_ARG_T {
    struct _FM_MOUNT_T *pt_mount;
    uint32_t ui4_zero;
} FM_UMOUNT_ARG_T;

typedef int32_t (*FM_FS_SLOT_FCT_T)(void *pv_arg);

/* Per file-system type. */
typedef struct _FM_FS_OPS_T {
    int32_t (*pf_create_fs)(FM_CREATE_FS_ARG_T *pt_arg);
    int32_t (*pf_unused)(void *pv_arg);
    int32_t (*pf_mount)(FM_MOUNT_ARG_T *pt_arg);
    int32_t (*pf_umount)(FM_UMOUNT_ARG_T *pt_arg);
} FM_FS_OPS_T;

/* Per entry, 22 slots in this order. */
typedef struct _FM_XENT_OPS_T {
    int32_t (*pf_lookup)(FM_LOOKUP_ARG_T *pt_arg);
    int32_t (*pf_read)(FM_RW_REQ_T *pt_req);
    int32_t (*pf_write)(FM_RW_REQ_T *pt_req);
    int32_t (*pf_aread)(FM_RW_REQ_T *pt_req);
    int32_t (*pf_awrite)(FM_RW_REQ_T *pt_req);
    int32_t (*pf_lseek)(FM_LSEEK_ARG_T *pt_arg);
    int32_t (*pf_close)(FM_XENTRY_T *pt_xent);
    int32_t (*pf_get_info)(FM_FILE_INFO_ARG_T *pt_arg);
    int32_t (*pf_set_info)(FM_SET_INFO_ARG_T *pt_arg);
    int32_t (*pf_get_dir_info)(FM_DIR_INFO_ARG_T *pt_arg);
    int32_t (*pf_make_entry)(FM_CREATE_ARG_T *pt_arg);
    int32_t (*pf_open_dir)(struct _FM_FILE_DESC_T *pt_desc);
    int32_t (*pf_close_dir)(struct _FM_FILE_DESC_T *pt_desc);
    int32_t (*pf_read_dir)(FM_READ_DIR_ARG_T *pt_arg);
    int32_t (*pf_delete)(FM_DELETE_ARG_T *pt_arg);
    int32_t (*pf_rename)(FM_RENAME_ARG_T *pt_arg);
    int32_t (*pf_sync)(FM_XENTRY_T *pt_xent);
    int32_t (*pf_seek_dir)(FM_SEEK_DIR_ARG_T *pt_arg);
    int32_t (*pf_seek_dir_ex)(void *pv_arg);
    int32_t (*pf_free_fs_node)(void *pv_fs_node);
    int32_t (*pf_build_dir_idx_tbl)(void *pv_arg);
    int32_t (*pf_reserved)(void *pv_arg);
} FM_XENT_OPS_T;

/* Per open handle. */
typedef struct _FM_FILE_OPS_T {
    int32_t (*pf_read)(struct _FM_FILE_DESC_T *pt_desc, void *pv_data, uint32_t ui4_count, uint32_t *pui4_done);
    int32_t (*pf_write)(struct _FM_FILE_DESC_T *pt_desc, const void *pv_data, uint32_t ui4_count, uint32_t *pui4_done);
    int32_t (*pf_read_async)(struct _FM_FILE_DESC_T *pt_desc, void *pv_data, uint32_t ui4_count, uint8_t ui1_pri,
                             FM_ASYNC_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_req, HANDLE_T h_file);
    int32_t (*pf_write_async)(struct _FM_FILE_DESC_T *pt_desc, const void *pv_data, uint32_t ui4_count, uint8_t ui1_pri,
                              FM_ASYNC_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_req, HANDLE_T h_file);
    int32_t (*pf_close)(struct _FM_FILE_DESC_T *pt_desc);
    int32_t (*pf_lock)(struct _FM_FILE_DESC_T *pt_desc, uint32_t ui4_flags);
} FM_FILE_OPS_T;

/* Registration of a file-system type. */
#define FM_FS_NAME_LEN ((uint32_t)16)
typedef struct _FM_FS_REG_T {
    char s_name[FM_FS_NAME_LEN];
    uint32_t ui4_fs_type;
    uint32_t ui4_reserved;
    const FM_FS_OPS_T *pt_fs_ops;
    struct _FM_FS_REG_T *pt_next;
    struct _FM_FS_REG_T **ppt_prev;
} FM_FS_REG_T;

#define FM_FS_TYPE_ROOTFS ((uint32_t)1)
#define FM_FS_TYPE_LINUX  ((uint32_t)12)

#define FM_MOUNT_FLAG_ROOT ((uint32_t)0x1)

/* One mounted tree. */
typedef struct _FM_MOUNT_T {
    FM_FS_REG_T *pt_fs_reg;
    FM_XENTRY_T *pt_mp_xent;
    FM_XENTRY_T *pt_root_xent;
    FM_XENTRY_T *pt_dev_xent;
    struct _FM_MOUNT_T *pt_next;
    struct _FM_MOUNT_T **ppt_prev;
    FM_FS_INFO_T t_fs_info; /* copied out whole by x_fm_get_fs_info */
    uint8_t aui1_nfy_rec[128];
    uint8_t ui1_has_nfy;
    void *pv_fs_stat; /* the back end's statistics buffer */
    uint32_t ui4_flags;
    HANDLE_T h_state_sema;
    HANDLE_T h_obj_sema;
    void *pv_obj_tail;
    void *pv_obj_head;
} FM_MOUNT_T;

/* FM_DEV_REC_T, the shared open-device record of a device node: x_fm_dev.h. */

/* Entry cache and path walk. */
#define FM_UFS_CREATE ((uint32_t)1)
#define FM_UFS_EXIST  ((uint32_t)2)
#define FM_UFS_DELETE ((uint32_t)4)
#define FM_UFS_RENAME ((uint32_t)8)
#define FM_UFS_COPY   ((uint32_t)16)

#define FM_UFS_LOCK_LEAF   ((uint32_t)0x1)
#define FM_UFS_LOCK_PARENT ((uint32_t)0x2)

typedef struct _FM_LOOKUP_T {
    FM_XENTRY_T *pt_prnt_xent;
    FM_XENTRY_T *pt_xent;
    char *ps_name; /* FM_NAME_BUF_LEN bytes, the caller's */
    uint32_t ui4_reserved1;
    uint32_t ui4_reserved2;
} FM_LOOKUP_T;

TVMW_API FM_XENTRY_T *fm_get_new_xentry(const char *ps_name);
TVMW_API void fm_xentry_ref(FM_XENTRY_T *pt_xent);
TVMW_API void fm_xentry_rel(FM_XENTRY_T *pt_xent);
TVMW_API int32_t fm_xentry_lock(FM_XENTRY_T *pt_xent, uint32_t ui4_option);
TVMW_API int32_t fm_xentry_unlock(FM_XENTRY_T *pt_xent);
TVMW_API void fm_xentry_reclaim(FM_XENTRY_T *pt_xent);
TVMW_API int32_t fm_ufs_lookup(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode, uint32_t ui4_lock,
                               FM_LOOKUP_T *pt_lookup);
/* -10 (FMR_NAME_TOO_LONG) when the path does not fit z_size bytes. */
TVMW_API int32_t fm_get_xentry_full_path(const FM_XENTRY_T *pt_xent, char *ps_buf, uint32_t ui4_size);
TVMW_API int32_t _fm_is_child_busy(const FM_XENTRY_T *pt_xent);
TVMW_API void fm_dump_xentries(void);

/* Registry and mounting. */
TVMW_API int32_t fm_reg_fs(FM_FS_REG_T *pt_reg);
TVMW_API int32_t fm_ufs_mount(FM_XENTRY_T *pt_dev_xent, FM_XENTRY_T *pt_mp_xent, const FM_MOUNT_REQ_T *pt_req);
TVMW_API int32_t fm_ufs_umount(FM_XENTRY_T *pt_xent, uint8_t b_force);
TVMW_API int32_t fm_ufs_create_fs(HANDLE_T h_dir, const char *ps_path);
TVMW_API int32_t fm_remount(const char *ps_path, uint32_t ui4_flags);

/* Open files, labels and namespace operations. */
TVMW_API extern const FM_FILE_OPS_T ufs_file_ops;
TVMW_API int32_t fm_ufs_make_entry(HANDLE_T h_dir, const char *ps_path, FM_CREATE_ARG_T *pt_arg);
TVMW_API int32_t fm_ufs_delete(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode);
TVMW_API int32_t fm_ufs_rename(HANDLE_T h_old_dir, const char *ps_old, HANDLE_T h_new_dir, const char *ps_new);
TVMW_API int32_t fm_ufs_lookup_set_info(HANDLE_T h_dir, const char *ps_path, const FM_SET_INFO_T *pt_info);
TVMW_API int32_t fm_get_dev_info_by_path(HANDLE_T h_dir, const char *ps_path, char *ps_dev_path, uint32_t ui4_size,
                                         uint32_t *pui4_fs_type);
TVMW_API int32_t fm_handle_free_fct(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag,
                                    uint8_t ui1_flag);
TVMW_API int32_t _fm_rw_handle_free_nfy(void);

/* Back ends. */
TVMW_API FM_FS_REG_T *rootfs_init(void);
TVMW_API int32_t x_fm_linux_init(void);
TVMW_API extern const FM_XENT_OPS_T t_linux_xent_ops;
/* The real path of (directory, entry, name), for the set's own file system;
 * null when it cannot be built. Freed with x_mem_free. */
TVMW_API char *linux_generate_absolute_name(const FM_XENTRY_T *pt_dir, const FM_XENTRY_T *pt_xent, const char *ps_name);
TVMW_API int32_t file_exist_at(const char *ps_path);
/* Mounts a media-transfer-protocol device on a mount point of the set's
 * file system: 0, -17 without a driver, or the driver's exit status. */
TVMW_API int32_t linux_mount_mtp(const char *ps_dev_path, const char *ps_mp_path);

/* External programs and volume labels. */
TVMW_API int32_t redirect_stdout(const char *ps_path);
/* Runs argv[0] with argv (no shell), output to ps_out; waits at most
 * ui4_secs seconds. 0 when the program ended, 1 on time-out or error. */
TVMW_API int32_t fm_spawn_with_time_out(char *const *pps_argv, const char *ps_out, uint32_t ui4_secs);
TVMW_API int32_t fm_get_volume_label_by_dev(const char *ps_dev_path, uint32_t ui4_fs_type, char *ps_buf,
                                            uint32_t *pui4_size);

/* Command line. */
TVMW_API int32_t fm_cli_init(void);
/* The "fm" commands (argument 0 is the command word): 0, or -12 for a usage
 * or query failure. */
TVMW_API int32_t fm_cli_getfsinfo(int32_t i4_argc, const char **pps_argv);
TVMW_API int32_t fm_cli_getdirinfo(int32_t i4_argc, const char **pps_argv);
TVMW_API int32_t fm_cli_getblkdev(int32_t i4_argc, const char **pps_argv);

TVMW_EXTERN_C_END

#endif /* X_FM_UFS_H */
