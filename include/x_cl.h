/* Compression library: named engines, the "cl_Zip" raw deflate engine and the
 * programme-guide Huffman decode engines.
 *
 * An engine registers its entry points under a name of up to 16 characters;
 * a client opens it by name, gets a handle and compresses, decompresses or
 * measures through it without knowing the method. */
#ifndef X_CL_H
#define X_CL_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results. */
#define CLR_OK                ((int32_t)0)
#define CLR_COMPRESS_FAILED   ((int32_t)-2)
#define CLR_DECOMPRESS_FAILED ((int32_t)-3)
#define CLR_INV_ARG           ((int32_t)-5)
#define CLR_INV_HANDLE        ((int32_t)-7)
#define CLR_OUT_OF_HANDLE     ((int32_t)-8)
#define CLR_ENG_NOT_FOUND     ((int32_t)-9)
#define CLR_OUT_OF_MEM        ((int32_t)-10)
#define CLR_NOT_SUPPORT       ((int32_t)-11)
#define CLR_ENG_EXISTS        ((int32_t)-12)
#define CLR_INV_HANDLE_TYPE   ((int32_t)-13)
#define CLR_AUTOFREE_FAILED   ((int32_t)-14)

/* Handle types of the group 896-899 (897 and 898 belong to the archive
 * calls, which are not provided). */
#define HT_GROUP_CL      ((HANDLE_TYPE_T)896)
#define HT_CL_ENG        ((HANDLE_TYPE_T)896)
#define HT_CL_ZIP_STREAM ((HANDLE_TYPE_T)899)

/* Length of an engine name; a name of exactly 16 characters needs no NUL. */
#define CL_ENG_NAME_LEN 16

/* Parameter types. */
typedef uint32_t CL_PARAM_TYPE_T;
#define CL_PARAM_TYPE_NONE        ((CL_PARAM_TYPE_T)0)
#define CL_PARAM_TYPE_ZIP_DEFLATE ((CL_PARAM_TYPE_T)2)
#define CL_PARAM_TYPE_ZIP_INFLATE ((CL_PARAM_TYPE_T)3)

/* Parameter record of "cl_Zip": the deflate half with type 2, the inflate
 * half with type 3. Without a record the engine uses level 9, window bits 15,
 * memory level 8 and strategy 0. */
typedef struct _CL_ZIP_DEFLATE_PARAM_T {
    uint8_t ui1_level;       /* 0-9 */
    uint8_t ui1_window_bits; /* 8-15; raw deflate itself refuses 8 */
    uint8_t ui1_mem_level;   /* 1-9 */
    uint32_t ui4_strategy;   /* 0-3: default, filtered, Huffman only, RLE */
} CL_ZIP_DEFLATE_PARAM_T;

typedef struct _CL_ZIP_INFLATE_PARAM_T {
    uint8_t ui1_window_bits; /* 8-15 */
} CL_ZIP_INFLATE_PARAM_T;

typedef union _CL_ZIP_PARAM_T {
    CL_ZIP_DEFLATE_PARAM_T t_deflate;
    CL_ZIP_INFLATE_PARAM_T t_inflate;
} CL_ZIP_PARAM_T;

/* Called by x_cl_close of an engine handle with the handle, the tag given to
 * x_cl_open_eng and 0. */
typedef void (*CL_NFY_FCT_T)(HANDLE_T h_eng, void *pv_tag, uint32_t ui4_data);

/* Engine entry points. Each receives a query (or 0), the source, its length,
 * the parameter type and record first.
 * Length query: query 0 asks the compressed length, 1 the decompressed one;
 * pv_rsv and z_rsv are always 0. */
typedef int32_t (*CL_GET_LEN_FCT_T)(uint32_t ui4_query, const void *pv_src, size_t z_src_len,
                                    CL_PARAM_TYPE_T e_param_type, const void *pv_param, void *pv_rsv, size_t z_rsv,
                                    size_t *pz_len);
/* *pz_dest_len: the destination's capacity on entry, the output length on return. */
typedef int32_t (*CL_COMPRESS_FCT_T)(uint32_t ui4_query, const void *pv_src, size_t z_src_len,
                                     CL_PARAM_TYPE_T e_param_type, const void *pv_param, void *pv_dest,
                                     size_t *pz_dest_len);
/* z_skip_len output bytes are dropped before the destination is filled;
 * ph_stream (may be NULL) carries a decompression stream between calls. */
typedef int32_t (*CL_DECOMPRESS_FCT_T)(uint32_t ui4_query, const void *pv_src, size_t z_src_len,
                                       CL_PARAM_TYPE_T e_param_type, const void *pv_param, void *pv_dest,
                                       size_t z_skip_len, size_t *pz_dest_len, HANDLE_T *ph_stream);
/* The two reserved slots are never called; engines leave them NULL. */
typedef int32_t (*CL_RSV_FCT_T)(void);

typedef struct _CL_ENG_FCT_T {
    CL_GET_LEN_FCT_T pf_get_len;
    CL_COMPRESS_FCT_T pf_compress;
    CL_DECOMPRESS_FCT_T pf_decompress;
    CL_RSV_FCT_T pf_rsv_1;
    CL_RSV_FCT_T pf_rsv_2;
} CL_ENG_FCT_T;

/* Registry. Engines are never unregistered. */
TVMW_API int32_t cl_register_eng(const char *ps_name, const CL_ENG_FCT_T *pt_fct);

TVMW_API int32_t x_cl_open_eng(const char *ps_name, CL_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_eng);
/* An engine handle answers CLR_OK; a stream handle is freed (its stream
 * ended) and answers CLR_INV_ARG. */
TVMW_API int32_t x_cl_close(HANDLE_T h_handle);

TVMW_API int32_t x_cl_compress(HANDLE_T h_eng, const void *pv_src, size_t z_src_len, CL_PARAM_TYPE_T e_param_type,
                               const void *pv_param, void *pv_dest, size_t *pz_dest_len);
/* A Huffman engine answers -1 when the destination was smaller than the
 * reported length (the text is cut, see x_cl_huffman_init). */
TVMW_API int32_t x_cl_decompress(HANDLE_T h_eng, const void *pv_src, size_t z_src_len, size_t z_skip_len,
                                 CL_PARAM_TYPE_T e_param_type, const void *pv_param, void *pv_dest, size_t *pz_dest_len,
                                 HANDLE_T *ph_stream);
TVMW_API int32_t x_cl_get_compress_len(HANDLE_T h_eng, const void *pv_src, size_t z_src_len,
                                       CL_PARAM_TYPE_T e_param_type, const void *pv_param, size_t *pz_len);
TVMW_API int32_t x_cl_get_decompress_len(HANDLE_T h_eng, const void *pv_src, size_t z_src_len,
                                         CL_PARAM_TYPE_T e_param_type, const void *pv_param, size_t *pz_len);

/* Archives are not provided: all answer CLR_NOT_SUPPORT. */
TVMW_API int32_t x_cl_open_archive(const char *ps_eng_name, const void *pv_src, size_t z_src_len, CL_NFY_FCT_T pf_nfy,
                                   void *pv_tag, HANDLE_T *ph_archive);
TVMW_API int32_t x_cl_open_entry_by_name(HANDLE_T h_archive, const char *ps_name, HANDLE_T *ph_entry);
TVMW_API int32_t x_cl_open_entry_by_index(HANDLE_T h_archive, uint32_t ui4_index, HANDLE_T *ph_entry);
TVMW_API int32_t x_cl_decompress_entry(HANDLE_T h_entry, size_t z_skip_len, void *pv_dest, size_t *pz_dest_len);
TVMW_API int32_t x_cl_get_decompress_entry_len(HANDLE_T h_entry, size_t *pz_len);
TVMW_API int32_t x_cl_query_info(HANDLE_T h_handle, uint32_t ui4_query, void *pv_info, size_t *pz_info_len);
TVMW_API int32_t x_cl_get_query_info_len(HANDLE_T h_handle, uint32_t ui4_query, size_t *pz_len);
TVMW_API int32_t x_cl_get_num_entries(HANDLE_T h_archive, uint32_t *pui4_num);

/* Registers "cl_Zip" (raw deflate and inflate): 1 on success, 0 on failure. */
TVMW_API int32_t x_cl_zip_init(void);

/* Registers the decode-only engines "cl_AtscHmTitle", "cl_AtscHmDesc",
 * "cl_DvbtHmTable1" and "cl_DvbtHmTable2": 1 on success, 0 when a
 * registration fails. They decode order-1 Huffman programme text into 8-bit
 * characters followed by a NUL; the reported length is the number of
 * characters after the skipped ones plus 2. An engine whose table fails its
 * check (a build without the table data leaves them zero) answers
 * CLR_INV_ARG for every source. */
TVMW_API int32_t x_cl_huffman_init(void);

/* Decode tables: 128 big-endian 16-bit tree offsets (one per previous
 * character), then the trees of node pairs. */
TVMW_API extern const uint8_t _title_dec_table[1940];
TVMW_API extern const uint8_t _desc_dec_table[1782];
TVMW_API extern const uint8_t _dvbt_dec_table1[4054];
TVMW_API extern const uint8_t _dvbt_dec_table2[6320];

/* Debug level mask of the compression library (starts at 0); the setter
 * answers 1. The library attaches no commands: cl_cli_init answers
 * CLR_INV_HANDLE_TYPE. */
TVMW_API uint16_t cl_get_dbg_level(void);
TVMW_API BOOL_T cl_set_dbg_level(uint16_t ui2_level);
TVMW_API int32_t cl_cli_init(void);

TVMW_EXTERN_C_END

#endif /* X_CL_H */
