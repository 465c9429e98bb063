/* Hash tables: chained tables with byte-string keys of any length and one
 * object pointer per key. A key matches only a stored key of the same length
 * and bytes. The single operations take no lock: callers that share a table
 * bracket their sequences with hash_lock and hash_unlock (recursive). */
#ifndef X_HASH_H
#define X_HASH_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

#define HT_HASH ((HANDLE_TYPE_T)514)

#define HASHR_OK          ((int32_t)0)
#define HASHR_INV_ARG     ((int32_t)-1) /* NULL key, function or output; empty key; no buckets */
#define HASHR_INV_HANDLE  ((int32_t)-2)
#define HASHR_LOCK_FAIL   ((int32_t)-3) /* a mutex could not be made or used */
#define HASHR_OUT_OF_MEM  ((int32_t)-4)
#define HASHR_NOT_FOUND   ((int32_t)-6)
#define HASHR_HANDLE_FAIL ((int32_t)-7) /* no handle */

/* Releases an object when its entry goes. */
typedef void (*hash_obj_free_fct)(void *pv_obj);
/* Non-zero for the entries hash_del_obj_on_cond deletes. */
typedef int32_t (*hash_cond_fct)(const void *pv_key, size_t z_key_len, void *pv_obj, void *pv_tag);
/* Visitor of hash_parse; answering -3 or -5 ends the walk with that result. */
typedef int32_t (*hash_parse_fct)(HANDLE_T h_hash, uint32_t ui4_counter, void *pv_obj, void *pv_tag);

TVMW_API int32_t hash_create(uint32_t ui4_bucket_cnt, HANDLE_T *ph_hash);
/* *ppv_prev (when given) gets the object the key had before, or NULL. */
TVMW_API int32_t hash_add_obj(HANDLE_T h_hash, const void *pv_key, size_t z_key_len, void *pv_obj, void **ppv_prev);
TVMW_API int32_t hash_get_obj(HANDLE_T h_hash, const void *pv_key, size_t z_key_len, void **ppv_obj);
TVMW_API int32_t hash_remove_obj(HANDLE_T h_hash, const void *pv_key, size_t z_key_len, void **ppv_obj);
/* 1 when the key is stored, else 0 (also for a bad key or handle). */
TVMW_API int32_t hash_is_key_exist(HANDLE_T h_hash, const void *pv_key, size_t z_key_len);
TVMW_API int32_t hash_get_size(HANDLE_T h_hash, uint32_t *pui4_count);
TVMW_API int32_t hash_del_obj_on_cond(HANDLE_T h_hash, hash_cond_fct pf_cond, hash_obj_free_fct pf_free, void *pv_tag);
TVMW_API int32_t hash_parse(HANDLE_T h_hash, hash_parse_fct pf_parse, void *pv_tag);
TVMW_API int32_t hash_lock(HANDLE_T h_hash);
TVMW_API int32_t hash_unlock(HANDLE_T h_hash);
/* Calls pf_free (when given) on every non-NULL object, then frees the table. */
TVMW_API int32_t hash_delete(HANDLE_T h_hash, hash_obj_free_fct pf_free);

TVMW_EXTERN_C_END

#endif /* X_HASH_H */
