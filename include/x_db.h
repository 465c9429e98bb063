/* Record database: named tables of fixed-width records in memory, shared by
 * threads through client handles, read under a shared lock and changed under
 * an exclusive write lock bound to one client handle and one thread, with
 * change notification, sorted lists and searches by key.
 *
 * Thread rules: any thread (a host thread too) may read through its own
 * handle; a change is made only by the thread that took the write lock
 * through that very handle. A change or unlock through a handle whose
 * database's write lock the calling thread does not hold answers
 * DBR_INV_HANDLE (another thread may have freed the handle, and its value
 * may name another client by now); one by a thread that holds that write
 * lock through another handle stops the set (a broken lock discipline, not
 * a result code). One handle is not for two threads at once: give each
 * thread its own (db_get_handle_by_name). The one exception is a client's
 * notice, handed the client's handle on the changing thread: it may use
 * the handle there while the client's own thread uses it too, and their
 * calls on the handle's sorted list and sorted cursor take turns (one
 * waits while the other's is at work there, compare functions included;
 * a wait that would never end, its holder waiting through other turns for
 * one the caller holds, answers DBR_WOULD_BLOCK).
 * A free of a handle (x_handle_free, from any thread) first lets go of the
 * write lock and the read locks taken through it, whichever thread took
 * them; their unlocks through the freed handle then answer DBR_INV_HANDLE.
 *
 * Costs: db_read_rec, db_get_num_of_rec and the write modes 6 and 8 walk the
 * records linearly; the sorted calls search a client's sorted list in
 * logarithmic time once it is built. */
#ifndef X_DB_H
#define X_DB_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Handle type of a client of a record database. */
#define HT_DB_CLIENT ((HANDLE_TYPE_T)576)

/* Results. -8, -9 and -13 are never produced. */
#define DBR_OK             ((int32_t)0)
#define DBR_FAIL           ((int32_t)-1)
#define DBR_OUT_OF_MEMORY  ((int32_t)-2)
#define DBR_INV_HANDLE     ((int32_t)-3)
#define DBR_OUT_OF_HANDLES ((int32_t)-4)
#define DBR_INV_ARG        ((int32_t)-5)
#define DBR_NOT_FOUND      ((int32_t)-6) /* no database of that name */
#define DBR_MODIFIED       ((int32_t)-7) /* changed since the caller's version */
#define DBR_NOT_SORTED     ((int32_t)-10)
#define DBR_NO_MORE        ((int32_t)-11)
#define DBR_WOULD_BLOCK    ((int32_t)-12)
#define DBR_REC_NOT_FOUND  ((int32_t)-14)
#define DBR_NAME_EXISTS    ((int32_t)-15)
#define DBR_FILE_READ      ((int32_t)-16)
#define DBR_FILE_WRITE     ((int32_t)-17)
#define DBR_BUF_TOO_SMALL  ((int32_t)-18)

/* A field type: bits 0-5 the kind, the higher bits chosen by the client to
 * tell fields of one kind apart. */
typedef uint32_t DB_FIELD_T;
#define DB_FLD_KIND_MASK          ((DB_FIELD_T)0x3F)
#define DB_FIELD_KIND(type)       ((uint32_t)(type)&DB_FLD_KIND_MASK)
#define DB_MAKE_FIELD_TYPE(id, k) ((DB_FIELD_T)(((uint32_t)(id) << 6) | ((uint32_t)(k)&DB_FLD_KIND_MASK)))

/* Kinds. Element widths: 1 for kinds 1-4, 2 for 7-10, 4 for 13-17 and 26,
 * 8 for 19-21, 2 (a 16-bit id) for 27 and 29, 1 per element for 28. */
#define DB_FLD_KIND_UINT8      1
#define DB_FLD_KIND_INT8       2
#define DB_FLD_KIND_CHAR       3
#define DB_FLD_KIND_BOOL       4
#define DB_FLD_KIND_UINT16     7
#define DB_FLD_KIND_INT16      8
#define DB_FLD_KIND_BITS16     9 /* bit test only, not sortable */
#define DB_FLD_KIND_UTF16      10
#define DB_FLD_KIND_UINT32     13
#define DB_FLD_KIND_INT32      14
#define DB_FLD_KIND_BITS32     15 /* bit test only, not sortable */
#define DB_FLD_KIND_FLOAT      16 /* a NaN sorts before every number */
#define DB_FLD_KIND_HANDLE     17
#define DB_FLD_KIND_UINT64     19
#define DB_FLD_KIND_INT64      20
#define DB_FLD_KIND_DOUBLE     21
#define DB_FLD_KIND_UNION_TAG  26
#define DB_FLD_KIND_STRING_ID  27 /* sorts by its 16-bit id */
#define DB_FLD_KIND_UNION      28 /* element count bytes, after a kind-26 tag */
#define DB_FLD_KIND_BLOB_ID    29
#define DB_FLD_KIND_ARRAY_BASE 31 /* array kind = scalar kind + 31 (32..52) */

/* One field of a definition: 8 bytes, the caller's array stride. */
typedef struct _DB_FIELD_INFO_T {
    DB_FIELD_T e_field_type;
    uint16_t ui2_num_element; /* array kinds and kind 28 */
    uint16_t ui2_reserved;
} DB_FIELD_INFO_T;

/* Memory policy. */
#define DB_MEM_POLICY_FIXED ((uint8_t)0)
#define DB_MEM_POLICY_GROW  ((uint8_t)1)

/* Notification reasons and the change flags of reason 2. */
#define DB_NFY_REASON_LOCKED   ((uint32_t)1) /* data 0, or 4 from db_clean */
#define DB_NFY_REASON_UNLOCKED ((uint32_t)2)
#define DB_NFY_REASON_DELETED  ((uint32_t)3) /* the handle is already invalid */
#define DB_NFY_FLAG_ADDED      ((uint32_t)0x02)
#define DB_NFY_FLAG_DELETED    ((uint32_t)0x04)
#define DB_NFY_FLAG_UPDATED    ((uint32_t)0x08)
#define DB_NFY_FLAG_COMMON     ((uint32_t)0x10)

/* Called in the thread that took or released the write lock or deleted the
 * database, with no lock of the databases held but what the reason says:
 * at "locked" the calling thread holds this database's write lock (a wait
 * there for a thread that reads or locks this database never ends); at
 * "unlocked" the write lock is already let go (a db_clean by a caller that
 * holds the write lock keeps it); at "deleted" the database's lock is
 * already deleted, the client's handle is gone, and other threads' calls
 * on the database answer at once. A notice may use any database from its
 * thread: read, lock, write, save, create, open, delete, free handles
 * (its own included); a write lock or a save's path turn it asks for that
 * would close a circle the databases can see answers DBR_WOULD_BLOCK
 * (docs/limits.md). What it must not do: wait for another thread that
 * frees this client's handle (x_handle_free of a handle lets go of the
 * locks taken through it, then waits for that handle's notices running on
 * other threads, so that none runs once it returned; a free made inside a
 * notice, or by a thread that holds a lock of any database, which the notice
 * may be waiting for, does not wait), and at "locked"
 * wait for a thread that uses this database.
 * It may delete the database, and its thread may end inside it
 * (pthread_exit): the locking, unlocking, cleaning or deleting call still
 * releases the write lock it holds (a delete also frees its caller's
 * handle), and at "unlocked" its caller's handle may then be gone. Notices
 * of one change to several clients run one after the other, on the
 * changing thread; notices of changes made on several threads may run at
 * the same time. */
typedef void (*DB_NFY_FCT_T)(HANDLE_T h_client, uint32_t ui4_reason, uint32_t ui4_data, void *pv_tag,
                             uint32_t ui4_version);

/* Sort compare: (pointer to record pointer a, pointer to record pointer b,
 * tag): negative when a comes first, 0 equal, 1 when b comes first.
 * Search compare: (pointer to record pointer, key, tag): 0 equal, 1 when the
 * record lies after the key, -100 to abandon, other values before.
 * Called in the sorting or searching thread, which holds the database's read
 * lock across it: a call from there that takes the write lock (a write lock,
 * a clean, a delete, a registration of compare functions, a load) answers
 * DBR_WOULD_BLOCK instead of waiting for that thread itself. So does such a
 * call from any thread that holds the database's read lock, however it took
 * it: db_read_lock (through any handle of the database), or a save's hold
 * on its databases across a persist hook. Through the handle whose sort
 * or search runs the compare function, a sort or keyed search of the
 * handle's list answers DBR_FAIL there, and x_handle_free answers
 * HR_FREE_NOT_ALLOWED (the handle stays): the list is at work. */
typedef int32_t (*DB_CMP_FCT_T)(const void *pv_a, const void *pv_b, void *pv_tag);

/* Compare of a kind-28 key in a search with operators: (search value, the
 * record's field, the union tag read from the kind-26 field in front of it,
 * the field width, the operator, the parameter's tag); 0 means match. */
typedef int32_t (*DB_UNION_CMP_FCT_T)(const void *pv_value, const void *pv_field, uint32_t ui4_union_tag,
                                      uint16_t ui2_width, uint8_t ui1_op, void *pv_tag);

#define DB_SEARCH_OP_EQUAL ((uint8_t)1)
#define DB_SEARCH_OP_BITS  ((uint8_t)2)

/* One per key of a search. */
typedef struct _DB_SEARCH_PARM_T {
    uint8_t ui1_op;
    DB_UNION_CMP_FCT_T pf_union_cmp;
    uint32_t ui4_reserved;
    void *pv_union_tag;
} DB_SEARCH_PARM_T;

/* Output of db_get_info. */
typedef struct _DB_INFO_T {
    uint32_t ui4_sort_version; /* 0 without a sorted list */
    uint32_t ui4_db_version;
    uint32_t ui4_max_records;
    uint32_t ui4_record_count;
    uint16_t ui2_record_width;
    uint16_t ui2_deleted;
    uint16_t ui2_updated;
    uint16_t ui2_added;
    uint32_t ui4_str_buf_size;
    uint32_t ui4_str_buf_used;
    uint16_t ui2_str_buf_entries;
    uint16_t ui2_str_buf_entries_used;
} DB_INFO_T;

/* What the persistent write hook receives: the database and one record. */
typedef struct _DB_REC_CTX_T {
    const void *pv_db_obj;
    const void *pv_record;
} DB_REC_CTX_T;

/* Called per converted field when a database is written to a file; answer
 * 1 to have the bytes converted once more. It runs with the database's read
 * lock held (a save to a path: the read locks of every database it saves,
 * and the path's turn): a write lock asked there answers DBR_WOULD_BLOCK
 * instead of closing a circle the database can see (docs/limits.md); a wait
 * for another thread that takes such a write lock never ends. The
 * converters below run under the same holds in a save; in a load the union
 * converter runs with the new database's write lock held. */
typedef int32_t (*DB_PERSISTENT_WRITE_FCT_T)(const DB_REC_CTX_T *pt_ctx, DB_FIELD_T e_field_type, void *pv_data,
                                             uint16_t ui2_len);

/* Conversions of a database file. A union field (kind 28) is converted
 * with its type, the tag value of the kind-26 field in front of it, the
 * source bytes, the field width and the destination (same width). Common
 * data is converted with the source, its length and the destination. */
typedef void (*DB_CONV_FCT_T)(DB_FIELD_T e_field_type, uint32_t ui4_tag, const void *pv_src, uint16_t ui2_width,
                              void *pv_dest);
typedef void (*DB_COMMON_CONV_FCT_T)(const void *pv_src, uint16_t ui2_len, void *pv_dest);

/* Write modes. */
#define DB_WRITE_MODE_UPSERT    ((uint8_t)6) /* overwrite by key, or add */
#define DB_WRITE_MODE_ADD       ((uint8_t)7) /* add; equal keys may coexist */
#define DB_WRITE_MODE_OVERWRITE ((uint8_t)8) /* overwrite by key only */

/* Sorted cursor moves. */
#define DB_CURSOR_FIRST ((uint8_t)1)
#define DB_CURSOR_LAST  ((uint8_t)2)
#define DB_CURSOR_NEXT  ((uint8_t)3)
#define DB_CURSOR_PREV  ((uint8_t)4)
#define DB_CURSOR_ABS   ((uint8_t)5)

/* Start-up: the name table for count databases. */
TVMW_API int32_t db_core_init(uint16_t ui2_count);

/* Each key type must be the type of one of the fields (else DBR_INV_ARG). */
TVMW_API int32_t db_create(uint16_t ui2_max_records, uint8_t ui1_mem_policy, const char *ps_name,
                           uint8_t ui1_field_count, const DB_FIELD_INFO_T *pt_fields, uint8_t ui1_key_count,
                           const DB_FIELD_T *pe_key_types, void *pv_tag, DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client);
TVMW_API int32_t db_get_handle_by_name(const char *ps_name, void *pv_tag, DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client);
TVMW_API int32_t db_delete(HANDLE_T h_client, const char *ps_name);
/* The read lock is the calling thread's: it lets it go with db_read_unlock,
 * or the handle's free does. DBR_OUT_OF_MEMORY when the thread's holds
 * cannot be noted; DBR_INV_HANDLE when the handle is freed while the call
 * waits. The unlock lets go of a read lock the thread took through the
 * handle, else of one a thread that has ended took through it, else of one
 * the thread took through another handle of the database; DBR_INV_HANDLE
 * when there is none (the handle's free let go of them): never of a read
 * lock another live thread holds. */
TVMW_API int32_t db_read_lock(HANDLE_T h_client);
TVMW_API int32_t db_read_unlock(HANDLE_T h_client);
/* DBR_WOULD_BLOCK instead of a wait that would not end: the calling thread
 * holds the database's read lock, or it holds the read lock of a database
 * whose write lock another thread waits for while holding this database's
 * read lock (so do clean, delete, compare registration and load). */
TVMW_API int32_t db_write_lock(HANDLE_T h_client);
TVMW_API int32_t db_write_unlock(HANDLE_T h_client);
/* Removes every record, string and blob. A caller that holds the write lock
 * cleans under it; any other waits for the write lock as db_write_lock does
 * (a thread that holds the read lock gets DBR_WOULD_BLOCK). */
TVMW_API int32_t db_clean(HANDLE_T h_client);
TVMW_API int32_t db_read_common(HANDLE_T h_client, void *pv_dest, uint32_t ui4_size);
TVMW_API int32_t db_write_common(HANDLE_T h_client, const void *pv_src, uint16_t ui2_len);
TVMW_API int32_t db_common_size(HANDLE_T h_client, uint16_t *pui2_len);
TVMW_API int32_t db_get_info(HANDLE_T h_client, DB_INFO_T *pt_info);
/* Version 0 never occurs: it answers DBR_INV_ARG. */
TVMW_API int32_t db_set_data_version_id(HANDLE_T h_client, uint32_t ui4_version);
TVMW_API int32_t db_set_db_ver_num(HANDLE_T h_client, uint32_t ui4_version);
TVMW_API int32_t db_get_database_obj(HANDLE_T h_client, void **ppv_db_obj);
/* The tag must come from x_mem_alloc: the database takes it over. */
TVMW_API int32_t db_reg_cmp_fcts(HANDLE_T h_client, DB_CMP_FCT_T pf_sort, DB_CMP_FCT_T pf_search, void *pv_tag);
TVMW_API int32_t db_unreg_cmp_fcts(HANDLE_T h_client);
TVMW_API int32_t db_has_global_cmp_fcts(HANDLE_T h_client);
/* Internal to the library's file and image code: replaces the content of
 * one database object with a copy of another's of the same definition. */
TVMW_API int32_t db_copy_data(void *pv_src_obj, void *pv_dst_obj);
TVMW_API int32_t db_reg_persistent_write_fct(HANDLE_T h_client, DB_PERSISTENT_WRITE_FCT_T pf_write);

/* Database files: one object per database at the file's position (the
 * file locked for writing by the caller for a save). A save is skipped when
 * the object there has the same version and shape. */
TVMW_API int32_t db_save_to_file(HANDLE_T h_client, HANDLE_T h_file, DB_CONV_FCT_T pf_union,
                                 DB_COMMON_CONV_FCT_T pf_common);
TVMW_API int32_t db_is_save_to_file_needed(HANDLE_T h_client, HANDLE_T h_file, DB_CONV_FCT_T pf_union,
                                           void *pv_reserved, uint8_t *pui1_needed);
TVMW_API int32_t db_get_persistent_size(HANDLE_T h_client, DB_CONV_FCT_T pf_union, uint32_t *pui4_size,
                                        uint32_t *pui4_version);
TVMW_API int32_t db_clear_data_sect_sz_info(HANDLE_T h_client);
/* Creates a database of the caller's definition from the object at the
 * file's position (the file locked by the caller); any fault of the object
 * answers DBR_FILE_READ and leaves no database of that name. So does a
 * union converter that ends its thread (pthread_exit): the database goes
 * as the thread unwinds. */
TVMW_API int32_t db_load_from_file(const char *ps_name, uint8_t ui1_field_count, const DB_FIELD_INFO_T *pt_fields,
                                   uint8_t ui1_key_count, const DB_FIELD_T *pe_key_types, HANDLE_T h_file,
                                   DB_CONV_FCT_T pf_union, DB_COMMON_CONV_FCT_T pf_common, void *pv_tag,
                                   DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client);
/* Replaces an open database's content with the object at the file's
 * position, read through a temporary database; clients see the change as
 * a write lock and its release. */
TVMW_API int32_t db_sync_data_with_file(HANDLE_T h_client, uint8_t ui1_field_count, const DB_FIELD_INFO_T *pt_fields,
                                        uint8_t ui1_key_count, const DB_FIELD_T *pe_key_types, HANDLE_T h_file,
                                        DB_CONV_FCT_T pf_union, DB_COMMON_CONV_FCT_T pf_common);
TVMW_API uint16_t cdb_get_dbg_level(void);
TVMW_API uint16_t cdb_set_dbg_level(uint16_t ui2_level);

/* Saving to a path so that a power cut at any moment leaves the old file or
 * the new one (the volume must offer rename, which raw flash partitions do
 * not). x_db_save_to_path writes nothing when every database is unchanged
 * (same version and shape, in the same order); otherwise every database
 * goes into a new file, "<path>.tmp" (or, where that name cannot be used:
 * it holds the saved file, it is the path's file under a second name, or
 * it answers an error, "<path>.tmp1".."<path>.tmp9"), followed by a seal
 * (one more object, of no database, that counts them), which is closed
 * (synced), the old file moved aside to "<path>.tmp.old" (or, while a
 * reader still holds that one, to "<path>.tmp.old1".."<path>.tmp.old9"),
 * the new file renamed to "<path>" and the old file deleted (one a reader
 * holds goes at its close). Each rename and delete is answered once its
 * folder is synced: a save that answers 0 survives a power cut right
 * after. x_db_open_saved gives a read-locked handle at position 0 of
 * "<path>" when all its objects check (magics, lengths, CRC), else of the
 * newest new file that checks and ends with its seal, else, with "<path>"
 * missing, of the newest old file moved aside that checks; the caller
 * loads the objects in order (db_load_from_file, db_sync_data_with_file)
 * and closes it. DBR_FILE_READ when none checks. A save never renames the
 * saved file it finds beside a path that holds none: it writes beside it
 * and renames its own new file into place. Saves to one path (and
 * opens of it) from several threads take turns, so the file holds the
 * databases of the save that answered 0 last. A first save (no saved file
 * at the path) whose sync fails keeps its whole new file, which
 * x_db_open_saved then takes if it reads whole, and answers DBR_FILE_WRITE:
 * whether the stick kept its bytes is not known.
 * Its files are compressed with deflate level 2 when the database's engine
 * is "cl_Zip" (db_save_to_file keeps the engine's own level): about 10 %
 * larger than level 9, written in a quarter of the time; the format is the same
 * and any reader inflates it. A file saved at another level is written
 * once more by the first save after it even when nothing changed (its
 * data size differs). */
typedef struct _DB_SAVE_ENTRY_T {
    HANDLE_T h_client;
    DB_CONV_FCT_T pf_union;
    DB_COMMON_CONV_FCT_T pf_common;
} DB_SAVE_ENTRY_T;
TVMW_API int32_t x_db_save_to_path(HANDLE_T h_dir, const char *ps_path, const DB_SAVE_ENTRY_T *pt_dbs,
                                   uint16_t ui2_count);
TVMW_API int32_t x_db_open_saved(HANDLE_T h_dir, const char *ps_path, HANDLE_T *ph_file);

/* Memory images for the same machine (host byte order). A dump is one heap
 * block the caller frees with x_mem_free. A load takes a database of the
 * same definition, checks the whole image (CRC first) before it changes
 * anything, leaves the database as it was on any failure, notifies nobody,
 * and advances the database's own version by one (other clients' sorted
 * reads then answer DBR_MODIFIED). */
TVMW_API int32_t db_dump_to_mem(HANDLE_T h_client, uint8_t ui1_compress, void **ppv_image, uint32_t *pui4_size);
TVMW_API int32_t db_load_from_mem(HANDLE_T h_client, const void *pv_image, uint32_t ui4_size);
/* The same on a database object the caller has locked; without the strict
 * flag a load adopts the image's definition. */
TVMW_API int32_t db_serialize(void *pv_db_obj, uint8_t ui1_compress, void **ppv_image, uint32_t *pui4_size);
TVMW_API int32_t db_deserialize(void *pv_db_obj, const void *pv_image, uint32_t ui4_size, uint8_t ui1_strict);

/* Field access on a bare record (compare callbacks, the write hook). A
 * kind-27 field read without lengths needs a 255-byte output. */
TVMW_API int32_t db_parse_rec_data(const void *pv_db_obj, const void *pv_record, uint8_t ui1_count,
                                   const DB_FIELD_T *pe_types, void *const *ppv_out);
TVMW_API int32_t db_get_field_from_rec(const DB_REC_CTX_T *pt_ctx, DB_FIELD_T e_type, void *pv_out, uint16_t *pui2_len);
TVMW_API int32_t db_allocate_key_field_buffers(const void *pv_db_obj, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                                               void **ppv_bufs);
TVMW_API int32_t db_extract_key_field_values(const void *pv_db_obj, const void *const *ppv_src, void *const *ppv_dest);
TVMW_API int32_t db_deallocate_key_field_buffers(void *pv_reserved, uint8_t ui1_count, void **ppv_bufs);

/* Sorted lists and the sorted cursor (positions 1-based, 0 none). */
TVMW_API int32_t db_sort_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys, void *pv_reserved,
                             uint8_t ui1_wait, uint32_t *pui4_version);
TVMW_API int32_t db_sort_rec_by_client_fct(HANDLE_T h_client, DB_CMP_FCT_T pf_cmp, void *pv_tag, uint8_t ui1_wait,
                                           uint8_t ui1_force, uint32_t *pui4_version);
TVMW_API int32_t db_find_sorted_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                                    const void *const *ppv_values, void *pv_reserved, uint16_t ui2_occurrence,
                                    uint32_t *pui4_pos, uint32_t *pui4_version);
TVMW_API int32_t db_find_sorted_rec_and_neighbors(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                                                  const void *const *ppv_values, void *pv_reserved,
                                                  uint16_t ui2_occurrence, uint32_t *pui4_pos, uint32_t *pui4_prev,
                                                  uint32_t *pui4_next, uint32_t *pui4_version);
/* Answers DBR_MODIFIED when the list is older than the database. */
TVMW_API int32_t db_find_sorted_rec_and_neighbors_by_client_fct(HANDLE_T h_client, const void *pv_key,
                                                                DB_CMP_FCT_T pf_cmp, void *pv_tag,
                                                                uint16_t ui2_occurrence, uint32_t *pui4_pos,
                                                                uint32_t *pui4_prev, uint32_t *pui4_next,
                                                                uint32_t *pui4_version);
TVMW_API int32_t db_read_sorted_rec(HANDLE_T h_client, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                                    void *const *ppv_out, uint32_t *pui4_version);
TVMW_API int32_t db_read_sorted_rec_v2(HANDLE_T h_client, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                                       void *const *ppv_out, uint16_t *pui2_lens, uint32_t *pui4_version);
TVMW_API int32_t db_set_cursor(HANDLE_T h_client, uint8_t ui1_move, uint32_t ui4_index);
TVMW_API int32_t db_get_cursor(HANDLE_T h_client, uint32_t *pui4_cursor);
TVMW_API int32_t db_has_more_entry(HANDLE_T h_client, uint8_t ui1_direction);
TVMW_API int32_t _db_select_sort_fct_to_use(const void *pv_db_obj, void *pv_def_tag, DB_CMP_FCT_T pf_cmp, void *pv_tag,
                                            DB_CMP_FCT_T *ppf_use, void **ppv_tag_use);

/* Records by key. Key values: one pointer per key field (a NUL-terminated
 * text for a kind-27 key, its 16-bit id for sorting). Field values: one
 * pointer per field in definition order. */
TVMW_API int32_t db_read_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                             const void *const *ppv_key_values, const DB_SEARCH_PARM_T *pt_parms,
                             uint8_t ui1_field_count, const DB_FIELD_T *pe_types, void *const *ppv_out,
                             uint16_t ui2_occurrence, uint32_t *pui4_version);
TVMW_API int32_t db_read_rec_v2(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                                const void *const *ppv_key_values, const DB_SEARCH_PARM_T *pt_parms,
                                uint8_t ui1_field_count, const DB_FIELD_T *pe_types, void *const *ppv_out,
                                uint16_t *pui2_lens, uint16_t ui2_occurrence, uint32_t *pui4_version);
TVMW_API int32_t db_get_num_of_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                                   const void *const *ppv_key_values, const DB_SEARCH_PARM_T *pt_parms,
                                   uint16_t *pui2_count, uint32_t *pui4_version);
TVMW_API int32_t db_write_rec(HANDLE_T h_client, const void *const *ppv_key_values, const void *const *ppv_values,
                              uint8_t ui1_mode);
TVMW_API int32_t db_write_rec_v2(HANDLE_T h_client, const void *const *ppv_key_values, const void *const *ppv_values,
                                 const uint16_t *pui2_lens, uint8_t ui1_mode);
/* DBR_FAIL when none of the field types is in the definition. */
TVMW_API int32_t db_update_rec(HANDLE_T h_client, const void *const *ppv_key_values, uint8_t ui1_count,
                               const DB_FIELD_T *pe_types, const void *const *ppv_values);
TVMW_API int32_t db_update_rec_v2(HANDLE_T h_client, const void *const *ppv_key_values, uint8_t ui1_count,
                                  const DB_FIELD_T *pe_types, const void *const *ppv_values, const uint16_t *pui2_lens);
TVMW_API int32_t db_delete_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                               const void *const *ppv_key_values, uint16_t ui2_occurrence);

/* Public twins. */
TVMW_API int32_t x_db_create(uint16_t ui2_max_records, uint8_t ui1_mem_policy, const char *ps_name,
                             uint8_t ui1_field_count, const DB_FIELD_INFO_T *pt_fields, uint8_t ui1_key_count,
                             const DB_FIELD_T *pe_key_types, void *pv_tag, DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client);
TVMW_API int32_t x_db_get_handle_by_name(const char *ps_name, void *pv_tag, DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client);
TVMW_API int32_t x_db_delete(HANDLE_T h_client, const char *ps_name);
TVMW_API int32_t x_db_read_lock(HANDLE_T h_client);
TVMW_API int32_t x_db_read_unlock(HANDLE_T h_client);
TVMW_API int32_t x_db_write_lock(HANDLE_T h_client);
TVMW_API int32_t x_db_write_unlock(HANDLE_T h_client);
TVMW_API int32_t x_db_clean(HANDLE_T h_client);
TVMW_API int32_t x_db_read_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                               const void *const *ppv_key_values, const DB_SEARCH_PARM_T *pt_parms,
                               uint8_t ui1_field_count, const DB_FIELD_T *pe_types, void *const *ppv_out,
                               uint16_t *pui2_lens, uint16_t ui2_occurrence, uint32_t *pui4_version);
TVMW_API int32_t x_db_write_rec(HANDLE_T h_client, const void *const *ppv_key_values, const void *const *ppv_values,
                                const uint16_t *pui2_lens, uint8_t ui1_mode);
TVMW_API int32_t x_db_update_rec(HANDLE_T h_client, const void *const *ppv_key_values, uint8_t ui1_count,
                                 const DB_FIELD_T *pe_types, const void *const *ppv_values, const uint16_t *pui2_lens);
TVMW_API int32_t x_db_delete_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                                 const void *const *ppv_key_values, uint16_t ui2_occurrence);

TVMW_EXTERN_C_END

#endif /* X_DB_H */
