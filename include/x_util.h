/* CRC generators, byte-order conversion and the teletext Hamming decoders. */
#ifndef X_UTIL_H
#define X_UTIL_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* CRC-16 over the reflected polynomial 0xA001 (ARC with 0, MODBUS with 0xFFFF). */
TVMW_API uint16_t x_crc16_gen(const uint8_t *pui1_data, size_t z_len, uint16_t ui2_init);
TVMW_API uint16_t c_crc16_gen(const uint8_t *pui1_data, size_t z_len, uint16_t ui2_init);
/* CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, no final xor. */
TVMW_API uint32_t x_crc32_gen(const uint8_t *pui1_data, size_t z_len, uint32_t ui4_init);
TVMW_API uint32_t c_crc32_gen(const uint8_t *pui1_data, size_t z_len, uint32_t ui4_init);

TVMW_API extern const uint16_t aui2_crc_16_tbl[16];

/* Byte order. The set is little-endian. */
TVMW_API int32_t x_end_cnvt_big_16(const void *pv_src, size_t z_count, void *pv_dst);
TVMW_API int32_t x_end_cnvt_big_32(const void *pv_src, size_t z_count, void *pv_dst);
TVMW_API int32_t x_end_cnvt_big_64(const void *pv_src, size_t z_count, void *pv_dst);
TVMW_API int32_t x_end_cnvt_little_16(const void *pv_src, size_t z_count, void *pv_dst);
TVMW_API int32_t x_end_cnvt_little_32(const void *pv_src, size_t z_count, void *pv_dst);
TVMW_API int32_t x_end_cnvt_little_64(const void *pv_src, size_t z_count, void *pv_dst);
TVMW_API int32_t x_sys_end_is_big(void);

/* Hamming 24/18 (teletext) decoding, output format 1: 0 decoded (one wrong bit
 * corrected), 1 uncorrectable (the three output bytes become 0x80) or a NULL
 * argument. Output: D1-D6, D7-D11, D12-D18, each from bit 0. */
TVMW_API int32_t x_lsb_hamming_2418_decoding_fmt1(const uint8_t *pui1_in, uint8_t *pui1_out);
TVMW_API int32_t x_msb_hamming_2418_decoding_fmt1(const uint8_t *pui1_in, uint8_t *pui1_out);
TVMW_API int32_t x_inv_lsb_hamming_2418_decoding_fmt1(const uint8_t *pui1_in, uint8_t *pui1_out);
TVMW_API int32_t x_inv_msb_hamming_2418_decoding_fmt1(const uint8_t *pui1_in, uint8_t *pui1_out);

/* Per variant (lsb: transmission order, msb: each byte bit-reversed, inv_*:
 * each byte complemented): the 24/18 check and remap tables, and the 8/4
 * decode tables (the nibble; 0x80 when uncorrectable; the _ner table adds
 * 0x10 when a wrong bit was corrected). */
#define X_HAMMING_TABLES(v)                                              \
    TVMW_API extern const uint8_t g_aui1_##v##_2418_cd_tbl_1[256];       \
    TVMW_API extern const uint8_t g_aui1_##v##_2418_cd_tbl_2[256];       \
    TVMW_API extern const uint8_t g_aui1_##v##_2418_cd_tbl_3[256];       \
    TVMW_API extern const uint8_t g_aui1_##v##_2418_remap_1_tbl_11[256]; \
    TVMW_API extern const uint8_t g_aui1_##v##_2418_remap_1_tbl_21[256]; \
    TVMW_API extern const uint8_t g_aui1_##v##_2418_remap_1_tbl_22[256]; \
    TVMW_API extern const uint8_t g_aui1_##v##_2418_remap_1_tbl_33[256]; \
    TVMW_API extern const uint8_t g_aui1_##v##_hamming_84_tbl[256];      \
    TVMW_API extern const uint8_t g_aui1_##v##_hamming_84_ner_tbl[256];
X_HAMMING_TABLES(msb)
X_HAMMING_TABLES(lsb)
X_HAMMING_TABLES(inv_msb)
X_HAMMING_TABLES(inv_lsb)
#undef X_HAMMING_TABLES

TVMW_EXTERN_C_END

#endif /* X_UTIL_H */
