/* Service component database: the stream components of one connection (the
 * audio, video and subtitle streams of the service being received). The
 * owner of the connection creates and changes it; any other component opens
 * it by the connection handle, reads it by stream type, index or key, and is
 * told of its changes. It lives in memory only.
 *
 * The owner's changes (add, update, delete, common data) are made by the
 * thread that called scdb_lock through the creator's handle, until
 * scdb_unlock; a change from any other thread stops the set. One handle is
 * not for two threads at once. scdb_lock from a thread that reads the SCDB
 * meanwhile (a compare function of x_scdb_get_rec_by_idx) answers
 * SCDBR_FAIL instead of waiting for that thread itself.
 *
 * Only scdb_delete ends an SCDB. Closing the creator's handle with
 * x_scdb_close leaves it to its openers (x_scdb_open still finds it); a
 * later scdb_create for the connection then takes it over: the caller
 * becomes its creator, its records go and the new common data is written,
 * and the openers are told as of any change by the creator. While the
 * creator's handle is open, scdb_create for the connection answers
 * SCDBR_FAIL. */
#ifndef X_SCDB_H
#define X_SCDB_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

#define HT_SCDB ((HANDLE_TYPE_T)1856)
/* Type of the connection handles an SCDB is created for. */
#define HT_SCDB_CONNECTION ((HANDLE_TYPE_T)194)

#define SCDBR_OK             ((int32_t)0)
#define SCDBR_FAIL           ((int32_t)-1)
#define SCDBR_OUT_OF_HANDLES ((int32_t)-2)
#define SCDBR_OUT_OF_MEMORY  ((int32_t)-3)
#define SCDBR_INV_HANDLE     ((int32_t)-4)
#define SCDBR_INV_ARG        ((int32_t)-5)
#define SCDBR_NOT_FOUND      ((int32_t)-6)
#define SCDBR_NOT_ALLOWED    ((int32_t)-8) /* the handle did not create the database */
#define SCDBR_MODIFIED       ((int32_t)-9)
#define SCDBR_NO_DATABASE    ((int32_t)-11)
#define SCDBR_BUF_TOO_SMALL  ((int32_t)-14)

/* Stream types 1..8; -1 selects every type in reads and counts. */
#define SCDB_STREAM_TYPE_ALL ((int32_t)-1)
#define SCDB_REC_SIZE        120
#define SCDB_COMMON_SIZE     24
/* A PID that matches every PID in the stream-info calls. */
#define SCDB_PID_ANY ((uint16_t)8191)

/* A record's keys; a tag of 0 asks for the default record of the type. */
typedef struct _SCDB_REC_ID_T {
    int32_t e_stream_type;
    uint32_t ui4_stream_tag;
} SCDB_REC_ID_T;

/* The host's stream record, kept opaquely. What this code reads of it: byte
 * 0 the stream type; bytes 8-9 the 16-bit PID in host order (types 1, 2, 6,
 * 7 and 8); the default byte, 1 for the default record of its type, at byte
 * 25 (type 1), 12 (type 2), 13 (type 3), 18 (type 4) or 16 (type 5). */
typedef struct _SCDB_REC_T {
    uint8_t aui1_data[SCDB_REC_SIZE];
} SCDB_REC_T;

typedef struct _SCDB_COMMON_T {
    uint8_t aui1_data[SCDB_COMMON_SIZE];
} SCDB_COMMON_T;

/* Order of indexed reads: negative when a comes first, 0 equal, 1 when b does.
 * Runs in the reading thread with the SCDB's read lock held (scdb_lock there
 * answers SCDBR_FAIL). Through the handle being read, x_scdb_close,
 * x_handle_free, scdb_delete, x_scdb_reg_cmp_fcts and an indexed read in
 * the compare function's order answer there SCDBR_FAIL (x_handle_free:
 * HR_FREE_NOT_ALLOWED) and leave the handle whole: the read still uses it. */
typedef int32_t (*SCDB_CMP_FCT_T)(const SCDB_REC_T *pt_a, const SCDB_REC_T *pt_b, void *pv_tag);
/* Reasons 1 locked, 2 unlocked (flags 0x02 added, 0x04 deleted, 0x08
 * updated, 0x10 common data), 3 deleted (the handle is already gone).
 * Called as a record database's notification (DB_NFY_FCT_T in x_db.h,
 * which says what it may do): at "locked" under the SCDB's write lock, at
 * "unlocked" after it is let go, with no other lock of the databases held.
 * Once scdb_delete has deleted the SCDB, every call through an opener's
 * handle answers SCDBR_INV_HANDLE (a call under way completes, or answers
 * so); the opener's handle goes with the "deleted" notice, and an opener's
 * own x_scdb_close meanwhile answers 0 or SCDBR_INV_HANDLE. x_scdb_close
 * (and x_handle_free) of a handle waits for its notice running on another
 * thread: a notice must not wait for a thread that closes its handle.
 * Made from inside a notice, or by a thread that holds a lock of any
 * database (scdb_lock, a record database's lock; the notice may be waiting
 * for it), such a close answers SCDBR_FAIL instead while that notice runs
 * (and x_handle_free HR_FREE_NOT_ALLOWED); the handle stays. */
typedef void (*SCDB_NFY_FCT_T)(HANDLE_T h_scdb, uint32_t ui4_reason, uint32_t ui4_flags, void *pv_tag,
                               uint32_t ui4_version);

TVMW_API void scdb_init(void);
TVMW_API int32_t scdb_create(HANDLE_T h_connection, const SCDB_COMMON_T *pt_common, HANDLE_T *ph_scdb);
TVMW_API int32_t scdb_delete(HANDLE_T h_scdb);
TVMW_API int32_t scdb_lock(HANDLE_T h_scdb);
TVMW_API int32_t scdb_unlock(HANDLE_T h_scdb);
TVMW_API int32_t scdb_set_common(HANDLE_T h_scdb, const SCDB_COMMON_T *pt_common);
TVMW_API int32_t scdb_add_rec(HANDLE_T h_scdb, const SCDB_REC_ID_T *pt_id, const SCDB_REC_T *pt_rec);
TVMW_API int32_t scdb_update_rec(HANDLE_T h_scdb, const SCDB_REC_ID_T *pt_id, const SCDB_REC_T *pt_rec);
TVMW_API int32_t scdb_del_rec(HANDLE_T h_scdb, const SCDB_REC_ID_T *pt_id);
/* Maps a record-database result to an SCDB result. */
TVMW_API int32_t scdb_error_code(int32_t i4_db_result);

TVMW_API int32_t x_scdb_open(HANDLE_T h_connection, HANDLE_T *ph_scdb, void *pv_tag, SCDB_NFY_FCT_T pf_nfy);
TVMW_API int32_t x_scdb_close(HANDLE_T h_scdb);
TVMW_API int32_t x_scdb_get_rec(HANDLE_T h_scdb, const SCDB_REC_ID_T *pt_id, SCDB_REC_T *pt_rec);
TVMW_API int32_t x_scdb_get_rec_by_idx(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t ui2_idx, SCDB_REC_ID_T *pt_id,
                                       SCDB_REC_T *pt_rec, uint32_t *pui4_version);
TVMW_API int32_t x_scdb_get_num_recs(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t *pui2_count,
                                     uint32_t *pui4_version);
TVMW_API int32_t x_scdb_get_common(HANDLE_T h_scdb, SCDB_COMMON_T *pt_common);
/* Indexed reads through this handle follow the function's order; NULL
 * returns them to record order. */
TVMW_API int32_t x_scdb_reg_cmp_fcts(HANDLE_T h_scdb, void *pv_tag, SCDB_CMP_FCT_T pf_cmp);

/* Stream-info utilities: the records of a type (or -1) and PID (or 8191),
 * and the distinct PIDs of a type; the count is the capacity in, the number
 * found out (SCDBR_BUF_TOO_SMALL when more were found than fit). Only stream
 * types 1, 2, 6, 7 and 8 are reported. */
TVMW_API int32_t x_util_scdb_get_stream_info(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t ui2_pid,
                                             SCDB_REC_T *pt_recs, uint16_t *pui2_count, uint32_t *pui4_version);
TVMW_API int32_t x_util_scdb_get_stream_pid_info(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t *pui2_pids,
                                                 uint16_t *pui2_count, uint32_t *pui4_version);
TVMW_API int32_t c_util_scdb_get_stream_info(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t ui2_pid,
                                             SCDB_REC_T *pt_recs, uint16_t *pui2_count, uint32_t *pui4_version);
TVMW_API int32_t c_util_scdb_get_stream_pid_info(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t *pui2_pids,
                                                 uint16_t *pui2_count, uint32_t *pui4_version);

TVMW_EXTERN_C_END

#endif /* X_SCDB_H */
