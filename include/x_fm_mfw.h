/* Multi-part files: one logical file stored as a numbered series of ordinary
 * files ("parts") named by a 1024-byte descriptor. Every call also accepts an
 * ordinary file (path or handle) and then forwards to its x_fm_* twin. */
#ifndef X_FM_MFW_H
#define X_FM_MFW_H

#include "u_common.h"
#include "x_fm.h"

TVMW_EXTERN_C_BEGIN

/* Handle types. */
#define HT_FM_MFW_FILE   ((HANDLE_TYPE_T)327)
#define HT_FM_MFW_AREAD  ((HANDLE_TYPE_T)328)
#define HT_FM_MFW_AWRITE ((HANDLE_TYPE_T)329)
#define HT_FM_MFW_REQ    ((HANDLE_TYPE_T)330)

/* Descriptor placement: a file of its own, or the head of part 0. */
#define FM_MFW_KIND_SEPARATE ((uint32_t)0)
#define FM_MFW_KIND_IN_PART0 ((uint32_t)1)

#define FM_MFW_DESC_SIZE   ((uint32_t)1024)
#define FM_MFW_PATTERN_MAX ((uint32_t)128)
#define FM_MFW_PART_MAX    ((uint64_t)0x40000000) /* bytes a part made here holds at most */

/* What reading a descriptor gives; the strings belong to the record. */
typedef struct _FM_MFW_INFO_T {
    uint32_t ui4_kind;
    uint32_t ui4_part_count;
    char *ps_dir;
    char *ps_pattern;
    char *ps_desc_path;
} FM_MFW_INFO_T;

/* Events of FM_MFW_NFY_FCT_T. */
#define FM_MFW_EV_CREATE_FAIL  ((uint32_t)0)
#define FM_MFW_EV_ANALYSE_FAIL ((uint32_t)1)
#define FM_MFW_EV_CANCEL_LATE  ((uint32_t)2)
#define FM_MFW_EV_CANCEL_SEEN  ((uint32_t)3)
#define FM_MFW_EV_FREE_SPACE   ((uint32_t)4)
#define FM_MFW_EV_CREATE_DONE  ((uint32_t)5)
#define FM_MFW_EV_PROGRESS     ((uint32_t)6)

/* Reasons of FM_MFW_EV_CREATE_FAIL. */
#define FM_MFW_FAIL_GENERAL   ((uint32_t)1)
#define FM_MFW_FAIL_NO_SPACE  ((uint32_t)3)
#define FM_MFW_FAIL_CANCELLED ((uint32_t)5)
#define FM_MFW_FAIL_LATE      ((uint32_t)6)
#define FM_MFW_FAIL_EXIST     ((uint32_t)7)
#define FM_MFW_FAIL_NO_MOUNT  ((uint32_t)8)
#define FM_MFW_FAIL_FS_TYPE   ((uint32_t)9)

typedef void (*FM_MFW_NFY_FCT_T)(HANDLE_T h_req, void *pv_tag, uint32_t ui4_event, void *pv_data);

/* Data of FM_MFW_EV_PROGRESS. */
typedef struct _FM_MFW_PROGRESS_T {
    uint8_t ui1_op;        /* 1 analyse, 2 create */
    uint8_t ui1_phase;     /* 1 file-system check, 2 allocation */
    uint32_t ui4_progress; /* thousandths, 0 to 1000 */
} FM_MFW_PROGRESS_T;

typedef struct _FM_MFW_CREATE_T {
    uint32_t ui4_flags; /* low byte must be 0 */
    uint32_t ui4_mode;  /* 0 to 2 */
    uint32_t ui4_kind;  /* FM_MFW_KIND_* */
    uint32_t ui4_reserved1;
    uint64_t ui8_size;
    FM_MFW_NFY_FCT_T pf_nfy;
    void *pv_tag;
    const char *ps_dir;
    const char *ps_desc_name; /* kind 0 */
    const char *ps_pattern;
    uint32_t ui4_reserved2;
} FM_MFW_CREATE_T;

typedef struct _FM_MFW_ANALYSE_T {
    uint32_t ui4_flags; /* low byte must be 0 */
    const char *ps_path;
    FM_MFW_NFY_FCT_T pf_nfy;
    void *pv_tag;
} FM_MFW_ANALYSE_T;

TVMW_API int32_t x_fm_mfw_init(void);
TVMW_API int32_t x_fm_mfw_check(HANDLE_T h_dir, const char *ps_path, uint8_t *pb_multi, uint8_t *pb_complete);
TVMW_API int32_t x_fm_mfw_open(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_flags, uint32_t ui4_mode,
                               uint8_t b_direct, HANDLE_T *ph_file);
TVMW_API int32_t x_fm_mfw_close(HANDLE_T h_file);
TVMW_API int32_t x_fm_mfw_read(HANDLE_T h_file, void *pv_data, uint32_t ui4_count, uint32_t *pui4_read);
TVMW_API int32_t x_fm_mfw_write(HANDLE_T h_file, const void *pv_data, uint32_t ui4_count, uint32_t *pui4_write);
TVMW_API int32_t x_fm_mfw_lseek(HANDLE_T h_file, int64_t i8_offset, uint8_t ui1_whence, uint64_t *pui8_pos);
TVMW_API int32_t x_fm_mfw_feof(HANDLE_T h_file, uint8_t *pb_eof);
/* Lets go of the open series' current part file: it is closed now, or when
 * the last transfer running on it completes; the next transfer opens the
 * part it needs. -2 for a handle that does not resolve, -3 for one that is
 * no open series. */
TVMW_API int32_t x_fm_mfw_delay_close_current_file(HANDLE_T h_file);
TVMW_API int32_t x_fm_mfw_get_info_by_name(HANDLE_T h_dir, const char *ps_path, FM_FILE_INFO_T *pt_info);
TVMW_API int32_t x_fm_mfw_get_info_by_handle(HANDLE_T h_file, FM_FILE_INFO_T *pt_info);
TVMW_API int32_t x_fm_mfw_get_fs_info(HANDLE_T h_dir, const char *ps_path, FM_FS_INFO_T *pt_info);
TVMW_API int32_t x_fm_mfw_delete(HANDLE_T h_dir, const char *ps_path);
TVMW_API int32_t x_fm_mfw_read_async(HANDLE_T h_file, void *pv_data, uint32_t ui4_count, uint8_t ui1_pri,
                                     FM_ASYNC_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_req);
TVMW_API int32_t x_fm_mfw_write_async(HANDLE_T h_file, const void *pv_data, uint32_t ui4_count, uint8_t ui1_pri,
                                      FM_ASYNC_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_req);
/* Aborts an asynchronous transfer, or cancels a creation. */
TVMW_API int32_t x_fm_mfw_abort_async(HANDLE_T h_req);
/* Creation and analysis report through the callback on a thread of their
 * own, one per request; FMR_BUSY (-12) while 16 requests of the kind are in
 * flight (started and not yet ended). */
TVMW_API int32_t x_fm_mfw_create(const FM_MFW_CREATE_T *pt_create, HANDLE_T *ph_req);
TVMW_API int32_t x_fm_mfw_analyse(const FM_MFW_ANALYSE_T *pt_analyse, HANDLE_T *ph_req);

TVMW_EXTERN_C_END

#endif /* X_FM_MFW_H */
