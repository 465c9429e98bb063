/* UTF-16 (w2s) strings, UTF-8 conversion and double-byte text conversion.
 *
 * A w2s string is a NUL-terminated array of UTF16_T; lengths and indices
 * count 16-bit units. Conversion results: 0 success, -5 NULL argument,
 * -6 invalid character, -2 buffer too small (also when the result would fill
 * the buffer with no room for its terminator), -8 any other failure. */
#ifndef X_UC_STR_H
#define X_UC_STR_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Access and search. NULL strings give 0 or NULL. */
TVMW_API UTF16_T x_uc_w2s_get(const UTF16_T *w2s_str, uint32_t ui4_idx);
/* ui4_ignored is not used. */
TVMW_API UTF16_T x_uc_w2s_rget(const UTF16_T *w2s_str, uint32_t ui4_ignored, uint32_t ui4_idx);
TVMW_API UTF16_T *x_uc_w2s_get_ptr(const UTF16_T *w2s_str, uint32_t ui4_idx);
TVMW_API int32_t x_uc_w2s_set(UTF16_T *w2s_str, uint32_t ui4_idx, UTF16_T w2_unit);
TVMW_API uint32_t x_uc_w2s_strlen(const UTF16_T *w2s_str);
/* The terminator is not part of the string: searching for 0 finds nothing. */
TVMW_API UTF16_T *x_uc_w2s_chr(const UTF16_T *w2s_str, UTF16_T w2_unit);
TVMW_API UTF16_T *x_uc_w2s_chr_ex(const UTF16_T *w2s_str, UTF16_T w2_unit, uint32_t *pui4_idx);
TVMW_API UTF16_T *x_uc_w2s_rchr(const UTF16_T *w2s_str, UTF16_T w2_unit);
/* Looks at w2s_from, w2s_from - 1, ... over at most ui4_len units; on a match
 * *pui4_steps is how far back it lies (0 for w2s_from itself). */
TVMW_API UTF16_T *x_uc_w2s_rchr_ex(const UTF16_T *w2s_from, uint32_t ui4_len, UTF16_T w2_unit, uint32_t *pui4_steps);

/* Copy and concatenate; with a NULL side nothing is done and w2s_dst is returned. */
TVMW_API UTF16_T *x_uc_w2s_strcpy(UTF16_T *w2s_dst, const UTF16_T *w2s_src);
TVMW_API UTF16_T *x_uc_w2s_strncpy(UTF16_T *w2s_dst, const UTF16_T *w2s_src, uint32_t ui4_len);
TVMW_API UTF16_T *x_uc_w2s_strcat(UTF16_T *w2s_dst, const UTF16_T *w2s_src);
TVMW_API UTF16_T *x_uc_w2s_strncat(UTF16_T *w2s_dst, const UTF16_T *w2s_src, uint32_t ui4_len);

/* Code-unit order; a NULL string sorts first, two NULLs are equal. */
TVMW_API int32_t x_uc_w2s_strcmp(const UTF16_T *w2s_a, const UTF16_T *w2s_b);
TVMW_API int32_t x_uc_w2s_strncmp(const UTF16_T *w2s_a, const UTF16_T *w2s_b, uint32_t ui4_len);

/* In place; -5 for NULL, else 0. */
TVMW_API int32_t x_uc_w2s_reverse(UTF16_T *w2s_str);

/* ASCII case change into w2s_dst of ui4_dst_len units (room for the
 * terminator included). ui4_flags must be 0. -5 NULL argument, -1 flags,
 * -2 w2s_dst shorter than the source plus its terminator, -3 no memory,
 * -4 a character outside ASCII or another conversion failure. */
TVMW_API int32_t x_uc_w2s_toupper(UTF16_T *w2s_dst, uint32_t ui4_dst_len, const UTF16_T *w2s_src, uint32_t ui4_flags);
TVMW_API int32_t x_uc_w2s_tolower(UTF16_T *w2s_dst, uint32_t ui4_dst_len, const UTF16_T *w2s_src, uint32_t ui4_flags);

/* UTF-16 to NUL-terminated UTF-8 in ui4_dst_size bytes. */
TVMW_API int32_t x_uc_w2s_to_ps(const UTF16_T *w2s_src, char *ps_dst, uint32_t ui4_dst_size);
/* NUL-terminated UTF-8 to UTF-16 in ui4_dst_len units. */
TVMW_API int32_t x_uc_ps_to_w2s(const char *ps_src, UTF16_T *w2s_dst, uint32_t ui4_dst_len);

/* Double-byte text. Types: 0 GB2312 (GBK), 1 Big5, 2 Shift-JIS, 3 KS X 1001 (UHC). */

/* ui4_count units, each holding a character's two bytes in text order (lead
 * byte first in memory), into ui4_count UCS-2 units. -1 for NULL pointers,
 * count 0 or another type; else 0. */
TVMW_API int32_t x_multi_byte_to_unicode(const UTF16_T *pw2_src, uint32_t ui4_count, uint32_t ui4_type,
                                         UTF16_T *pw2_dst);
/* Mixed single- and double-byte text of ui4_src_len bytes into at most
 * *pui4_dst_len units; *pui4_dst_len becomes the units written and
 * *pui4_src_used the bytes consumed. A lead byte that ends the text is left
 * unconsumed. -1 for NULL pointers, length 0 or another type; else 0. */
TVMW_API int32_t x_multi_byte_to_unicode_ex(const char *ps_src, uint32_t ui4_src_len, uint32_t *pui4_src_used,
                                            uint32_t ui4_type, UTF16_T *pw2_dst, uint32_t *pui4_dst_len);

/* Double-byte tables: entry [trail - first trail][lead - 0x80], 0 where the
 * two bytes are not a character. First trails: 0x40, 0x40, 0x40, 0x41. */
TVMW_API extern const UTF16_T ac_gb_2312[191][128];
TVMW_API extern const UTF16_T ac_big5[191][128];
TVMW_API extern const UTF16_T ac_shift_jis[189][128];
TVMW_API extern const UTF16_T ac_kr[190][128];

/* Zero-ended character tables of the text layout. */
TVMW_API extern const UTF16_T w2s_transp_chars[4];
TVMW_API extern const uint16_t ui2_num_transp_chars;
TVMW_API extern const UTF16_T w2s_skip_chars[5];
TVMW_API extern const uint16_t ui2_num_skip_chars;
TVMW_API extern const UTF16_T w2s_null_sp_chars[2];
TVMW_API extern const uint16_t ui2_num_null_sp_chars;
TVMW_API extern const UTF16_T w2s_row_break_points[6];

TVMW_EXTERN_C_END

#endif /* X_UC_STR_H */
