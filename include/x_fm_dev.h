/* Device nodes of the file manager: the shared open-device records, the
 * block- and character-device entry operations, flash access that skips bad
 * erase blocks, the flash write-back block cache, the FAT formatter's MBR
 * check and the flash pattern fill.
 *
 * Every function answers an FMR_* code (x_fm.h) unless said otherwise. */
#ifndef X_FM_DEV_H
#define X_FM_DEV_H

#include "u_common.h"
#include "x_fm.h"
#include "x_fm_ufs.h"

TVMW_EXTERN_C_BEGIN

/* Device types (x_fm.h holds 96, 97, 98 and 101): descriptors of these two
 * belong to someone else and are never closed here. */
#define FM_DEV_TYPE_FOREIGN1 ((uint16_t)107)
#define FM_DEV_TYPE_FOREIGN2 ((uint16_t)109)

/* Device kinds, from the device's real path. */
#define FM_DEV_KIND_OTHER    ((int32_t)0)
#define FM_DEV_KIND_MTDBLOCK ((int32_t)2)
#define FM_DEV_KIND_SDM      ((int32_t)4)
#define FM_DEV_KIND_MTD      ((int32_t)5)
#define FM_DEV_KIND_MTD_RO   ((int32_t)6)

#define FM_DEV_FLAG_QUEUE ((uint16_t)0x1)

#define FM_DEV_Q_RUNNING  ((uint8_t)1)
#define FM_DEV_Q_STOPPING ((uint8_t)2)
#define FM_DEV_Q_STOPPED  ((uint8_t)3)

/* Request of a device queue. */
#define FM_DEV_REQ_KIND_MASK ((uint8_t)0x0F)
#define FM_DEV_REQ_READ      ((uint8_t)1)
#define FM_DEV_REQ_WRITE     ((uint8_t)2)
#define FM_DEV_REQ_URGENT    ((uint8_t)0x80)

typedef struct _FM_DEV_REQ_T {
    struct _FM_DEV_REQ_T *pt_prev;
    struct _FM_DEV_REQ_T *pt_next;
    uint8_t ui1_flags;
    uint8_t ui1_pri; /* lower is served first */
    uint16_t ui2_pass;
    uint32_t ui4_data;
    int32_t i4_result;
    uint32_t ui4_xfer1;
    uint32_t ui4_xfer2;
} FM_DEV_REQ_T;

/* Erase regions of a flash device. */
typedef struct _FM_FLASH_REGION_T {
    uint32_t ui4_num_blks;
    uint32_t ui4_erase_size;
    uint8_t *pui1_marks; /* one byte per block: 0 good, 1 bad */
} FM_FLASH_REGION_T;

typedef struct _FM_FLASH_BOUND_T {
    uint64_t ui8_start;
    uint64_t ui8_end;
} FM_FLASH_BOUND_T;

typedef struct _FM_FLASH_REGION_TBL_T {
    int32_t i4_count;
    FM_FLASH_REGION_T *pt_regions;
    FM_FLASH_BOUND_T *pt_bounds;
} FM_FLASH_REGION_TBL_T;

#define FM_FLASH_INFO_SIZE       ((uint32_t)0x1)
#define FM_FLASH_INFO_ERASE_SIZE ((uint32_t)0x2)
#define FM_FLASH_INFO_REGIONS    ((uint32_t)0x4)

typedef struct _FM_FLASH_INFO_T {
    uint32_t ui4_what;
    uint32_t ui4_size;       /* out */
    uint32_t ui4_erase_size; /* out */
    FM_FLASH_REGION_TBL_T **ppt_tbl;
} FM_FLASH_INFO_T;

/* Shared open-device record, one per (device type, minor). */
typedef struct _FM_DEV_REC_T {
    int i4_fd; /* -1 when not open */
    uint16_t ui2_dev_type;
    int32_t i4_dev_kind;
    uint16_t ui2_flags;
    uint16_t ui2_minor;
    uint16_t ui2_use_cnt;
    uint64_t ui8_size;
    uint64_t ui8_blk_cnt;
    uint32_t ui4_blk_size;
    uint32_t ui4_blks_per_xfer;
    uint32_t ui4_xfer_word;
    uint32_t ui4_mem_align;
    int32_t i4_open_mode; /* USB disk: 1 read-write, 3 read-only, 2 write-only */
    uint64_t ui8_end_pos;
    /* Request queue (no worker in this system). */
    HANDLE_T h_q_lock;
    uint8_t ui1_q_state;
    HANDLE_T h_msg_q;
    HANDLE_T h_list_lock;
    FM_DEV_REQ_T *pt_norm_first;
    FM_DEV_REQ_T *pt_norm_last;
    FM_DEV_REQ_T *pt_urg_first;
    FM_DEV_REQ_T *pt_urg_last;
    HANDLE_T h_worker_sema;
    struct _FM_DEV_REC_T *pt_prev;
    struct _FM_DEV_REC_T *pt_next;
    FM_FLASH_REGION_TBL_T *pt_region_tbl;
    void *pv_priv; /* the device layer's own state */
} FM_DEV_REC_T;

/* Shared records. */
TVMW_API int32_t fm_dev_init(void);
TVMW_API int32_t fm_dev_open(FM_XENTRY_T *pt_xent, uint16_t ui2_dev_type, uint16_t ui2_minor, FM_DEV_REC_T **ppt_rec);
TVMW_API int32_t fm_dev_close(FM_DEV_REC_T *pt_rec);
TVMW_API int32_t fm_dev_send_req(FM_DEV_REC_T *pt_rec, FM_DEV_REQ_T *pt_req);
TVMW_API void fm_dev_nfy_fct(FM_DEV_REC_T *pt_rec, int32_t i4_result, FM_DEV_REQ_T *pt_req);

/* Block-device entry operations. */
TVMW_API int32_t blkdev_open(FM_XENTRY_T *pt_xent);
TVMW_API int32_t blkdev_read(FM_RW_REQ_T *pt_req);
TVMW_API int32_t blkdev_write(FM_RW_REQ_T *pt_req);
TVMW_API int32_t blkdev_aread(FM_RW_REQ_T *pt_req);
TVMW_API int32_t blkdev_awrite(FM_RW_REQ_T *pt_req);
TVMW_API int32_t blkdev_lseek(FM_LSEEK_ARG_T *pt_arg);
TVMW_API int32_t blkdev_sync(FM_XENTRY_T *pt_xent);
TVMW_API int32_t blkdev_close(FM_XENTRY_T *pt_xent);

/* Character-device entry operations. */
TVMW_API int32_t chrdev_open(FM_XENTRY_T *pt_xent);
TVMW_API int32_t chrdev_read(FM_RW_REQ_T *pt_req);
TVMW_API int32_t chrdev_write(FM_RW_REQ_T *pt_req);
TVMW_API int32_t chrdev_aread(FM_RW_REQ_T *pt_req);
TVMW_API int32_t chrdev_awrite(FM_RW_REQ_T *pt_req);
TVMW_API int32_t chrdev_lseek(FM_LSEEK_ARG_T *pt_arg);
TVMW_API int32_t chrdev_sync(FM_XENTRY_T *pt_xent);
TVMW_API int32_t chrdev_close(FM_XENTRY_T *pt_xent);

/* Flash with bad-block skipping; offsets are bytes of the good blocks. */
TVMW_API int32_t fm_flash_get_info(FM_DEV_REC_T *pt_rec, FM_FLASH_INFO_T *pt_info);
TVMW_API int32_t fm_flash_read(FM_DEV_REC_T *pt_rec, uint32_t ui4_offset, void *pv_buf, uint32_t ui4_count,
                               uint32_t *pui4_read);
TVMW_API int32_t fm_flash_write(FM_DEV_REC_T *pt_rec, uint32_t ui4_offset, const void *pv_data, uint32_t ui4_count,
                                uint32_t *pui4_written);
/* 0 when erased, 1 on failure. */
TVMW_API int32_t erase_flash(int i4_fd, uint32_t ui4_start, uint32_t ui4_size);

/* Flash write-back block cache. */
TVMW_API int32_t fm_buf_init(void);
TVMW_API void fm_buf_timer_nfy(HANDLE_T h_timer, void *pv_tag);
TVMW_API int32_t fm_buf_read_write(FM_RW_REQ_T *pt_req, uint8_t ui1_read, uint32_t ui4_unused1, uint32_t ui4_unused2);
TVMW_API int32_t fm_buf_flush(FM_XENTRY_T *pt_xent, uint32_t ui4_unused, uint8_t ui1_drop_on_error);
TVMW_API int32_t fm_buf_recycle(FM_XENTRY_T *pt_xent);
TVMW_API int32_t fm_buf_reclaim(FM_XENTRY_T *pt_xent);
TVMW_API void fm_buf_done_nfy(HANDLE_T h_req, void *pv_tag, int32_t i4_cond, uint32_t ui4_data);

/* 1 when the 512-byte sector holds a partition table, else 0. */
TVMW_API int32_t _fm_check_mbr(const uint8_t *pui1_sector);

/* Fills a flash partition with a repeated byte pattern. */
TVMW_API int32_t x_fm_erase_flash_part(const char *ps_path, const void *pv_pattern, uint32_t ui4_len);

TVMW_EXTERN_C_END

#endif /* X_FM_DEV_H */
