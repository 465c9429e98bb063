/* Memory-buffer object store and string buffer.
 *
 * A store keeps small byte objects, each known by a 16-bit id (1-based; 0 is
 * no object), in one growing data area. Every object there is a 16-bit
 * big-endian length followed by its bytes; free bytes are 0. The id table
 * holds one 32-bit offset per id, MEM_BUF_FREE_ID for a free id. The whole
 * store is written out as two blocks (id table, data area) and read back from
 * them. A store belongs to one user at a time: nothing here locks. */
#ifndef X_MEM_BUF_H
#define X_MEM_BUF_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

#define MEM_BUFR_OK            ((int32_t)0)
#define MEM_BUFR_INV_ARG       ((int32_t)-1)
#define MEM_BUFR_OUT_OF_MEM    ((int32_t)-2)
#define MEM_BUFR_INV_ID        ((int32_t)-4)
#define MEM_BUFR_BUF_TOO_SMALL ((int32_t)-5)
#define MEM_BUFR_NOT_EQUAL     ((int32_t)-6)

#define MEM_BUF_FREE_ID       ((uint32_t)0xFFFFFFFFu)
#define MEM_BUF_MAX_OBJ_LEN   ((uint32_t)65535)
#define MEM_BUF_MAX_DATA_SIZE ((uint32_t)0xA0000)
#define MEM_BUF_MAX_IDS       ((uint16_t)16384)

typedef struct _MEM_BUF_T {
    uint8_t *pui1_data;     /* data area */
    uint32_t *pui4_id_tbl;  /* offset per id (host order), MEM_BUF_FREE_ID when free */
    uint32_t ui4_data_sz;   /* capacity of the data area in bytes */
    uint32_t ui4_used;      /* bytes taken by objects with their length words */
    uint16_t ui2_id_tbl_sz; /* entries of the id table */
    uint16_t ui2_ids_used;
} MEM_BUF_T;

/* The string buffer is the same store holding 8-bit strings without their NUL. */
typedef MEM_BUF_T STR_BUF_T;

TVMW_API int32_t x_mem_buf_create(uint16_t ui2_id_cnt, uint32_t ui4_data_sz, MEM_BUF_T **ppt_buf);
TVMW_API int32_t x_mem_buf_free(MEM_BUF_T *pt_buf);
TVMW_API MEM_BUF_T *x_mem_buf_dup(const MEM_BUF_T *pt_buf);
TVMW_API int32_t x_mem_buf_write_object(MEM_BUF_T *pt_buf, const void *pv_obj, uint32_t ui4_len, uint16_t *pui2_id);
TVMW_API int32_t x_mem_buf_get_object_len(const MEM_BUF_T *pt_buf, uint16_t ui2_id, uint16_t *pui2_len);
/* *pui2_len: the buffer's size in, the bytes copied out. */
TVMW_API int32_t x_mem_buf_get_object(const MEM_BUF_T *pt_buf, uint16_t ui2_id, void *pv_buf, uint16_t *pui2_len);
TVMW_API int32_t x_mem_buf_cmp_object(const MEM_BUF_T *pt_buf, uint16_t ui2_id, const void *pv_obj, uint32_t ui4_len);
TVMW_API int32_t x_mem_buf_del_object(MEM_BUF_T *pt_buf, uint16_t ui2_id);
TVMW_API int32_t x_mem_buf_del_all_objects(MEM_BUF_T *pt_buf);
TVMW_API uint32_t x_mem_buf_persistent_sz(const MEM_BUF_T *pt_buf);
/* Compacts the store, then points apv_data[0] at the id table and
 * apv_data[1] at the data area, with their byte counts in aui4_len. The
 * pointers stay valid until the store next changes. */
TVMW_API int32_t x_mem_buf_serialize(MEM_BUF_T *pt_buf, uint32_t aui4_len[2], const void *apv_data[2]);
/* Builds a store from the two blocks of a serialised one; NULL when out of
 * memory or when the blocks do not describe a consistent store. */
TVMW_API MEM_BUF_T *x_mem_buf_create_from_byte_stream(const uint32_t aui4_len[2], const void *const apv_data[2]);
TVMW_API void _mem_buf_mem_usage(const MEM_BUF_T *pt_buf);
TVMW_API void _mem_buf_diagnostic(const MEM_BUF_T *pt_buf);
TVMW_API void x_mem_buf_diagnostic(const MEM_BUF_T *pt_buf);

TVMW_API int32_t x_str_buf_create(uint16_t ui2_id_cnt, uint32_t ui4_data_sz, STR_BUF_T **ppt_buf);
TVMW_API int32_t x_str_buf_free(STR_BUF_T *pt_buf);
TVMW_API STR_BUF_T *x_str_buf_dup(const STR_BUF_T *pt_buf);
TVMW_API int32_t x_str_buf_serialize(STR_BUF_T *pt_buf, uint32_t aui4_len[2], const void *apv_data[2]);
TVMW_API STR_BUF_T *x_str_buf_create_from_byte_stream(const uint32_t aui4_len[2], const void *const apv_data[2]);
TVMW_API uint32_t x_str_buf_persistent_sz(const STR_BUF_T *pt_buf);
TVMW_API int32_t x_str_buf_write_string(STR_BUF_T *pt_buf, const char *ps_str, uint16_t *pui2_id);
/* *pui2_size: the buffer's size in, the string's length out. */
TVMW_API int32_t x_str_buf_get_string(const STR_BUF_T *pt_buf, uint16_t ui2_id, char *ps_buf, uint16_t *pui2_size);
TVMW_API int32_t x_str_buf_get_strlen(const STR_BUF_T *pt_buf, uint16_t ui2_id, uint16_t *pui2_len);
TVMW_API int32_t x_str_buf_cmp_string(const STR_BUF_T *pt_buf, uint16_t ui2_id, const char *ps_str);
TVMW_API int32_t x_str_buf_del_string(STR_BUF_T *pt_buf, uint16_t ui2_id);
TVMW_API int32_t x_str_buf_del_all_string(STR_BUF_T *pt_buf);
TVMW_API void x_str_buf_diagnostic(const STR_BUF_T *pt_buf);

TVMW_EXTERN_C_END

#endif /* X_MEM_BUF_H */
