/* The library's C-library layer: memory and string functions, number
 * conversion, sorting, binary search and the formatted output engine. */
#ifndef X_CLIB_H
#define X_CLIB_H

#include <stdarg.h>
#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Memory functions. A NULL destination with a non-zero length stops the set. */
TVMW_API void *x_memcpy(void *pv_to, const void *pv_from, size_t z_len);
TVMW_API void *x_memmove(void *pv_to, const void *pv_from, size_t z_len);
TVMW_API void *x_memset(void *pv_to, uint8_t ui1_c, size_t z_len);
TVMW_API int32_t x_memcmp(const void *pv_a, const void *pv_b, size_t z_len);
TVMW_API void *x_memchr(const void *pv_mem, int32_t i4_c, size_t z_len);
TVMW_API void *x_memrchr(const void *pv_mem, int32_t i4_c, size_t z_len);

/* String functions. */
TVMW_API int32_t x_strcmp(const char *ps_a, const char *ps_b);
TVMW_API int32_t x_strncmp(const char *ps_a, const char *ps_b, size_t z_len);
TVMW_API int32_t x_strcasecmp(const char *ps_a, const char *ps_b);
TVMW_API int32_t x_strncasecmp(const char *ps_a, const char *ps_b, size_t z_len);
TVMW_API size_t x_strlen(const char *ps_str);
TVMW_API char *x_strcpy(char *ps_to, const char *ps_from);
TVMW_API char *x_strncpy(char *ps_to, const char *ps_from, size_t z_len);
TVMW_API char *x_strcat(char *ps_to, const char *ps_from);
TVMW_API char *x_strncat(char *ps_to, const char *ps_from, size_t z_len);
TVMW_API char *x_strchr(const char *ps_str, char c_char);
TVMW_API char *x_strrchr(const char *ps_str, char c_char);
TVMW_API char *x_strstr(const char *ps_str, const char *ps_pattern);
TVMW_API size_t x_strspn(const char *ps_str, const char *ps_set);
TVMW_API size_t x_strcspn(const char *ps_str, const char *ps_set);
TVMW_API char *x_strtok(char *ps_str, const char *ps_delim, char **pps_next, size_t *pz_token_len);
TVMW_API char *x_str_toupper(char *ps_str);
TVMW_API char *x_str_tolower(char *ps_str);
TVMW_API char *x_strdup(const char *ps_str);
/* Base 0 or 2..36 (only the base's low 8 bits count; another base gives 0 and
 * leaves *pps_end alone). A number past 64 bits wraps modulo 2^64; without a
 * digit the result is 0 and *pps_end is ps_str. */
TVMW_API int64_t x_strtoll(const char *ps_str, char **pps_end, int32_t i4_base);
TVMW_API uint64_t x_strtoull(const char *ps_str, char **pps_end, int32_t i4_base);

/* Sorting and search. A sort comparison answers -1, 0 or 1 (two elements are
 * swapped only on exactly 1). A search comparison answers 0 for a match, 1
 * when the element sorts after the key, -1 before, -100 to abandon.
 * x_qsort: 0, -1 bad argument, -2 no memory. x_bin_search: 0 found, -3
 * absent (index -1), -4 abandoned, -1 bad argument; the neighbours are
 * written only when both pointers are given (-1 where there is none). */
typedef int32_t (*x_sort_cmp_fct)(const void *pv_a, const void *pv_b, void *pv_tag);
typedef int32_t (*x_search_cmp_fct)(const void *pv_elem, const void *pv_key, void *pv_tag);

TVMW_API int32_t x_qsort(void *pv_base, size_t z_num, size_t z_size, x_sort_cmp_fct pf_cmp, void *pv_tag);
TVMW_API int32_t x_bin_search(const void *pv_base, size_t z_num, size_t z_size, x_search_cmp_fct pf_cmp,
                              const void *pv_key, uint32_t ui4_occurrence, void *pv_tag, int32_t *pi4_index,
                              int32_t *pi4_prev, int32_t *pi4_next);
TVMW_API int32_t x_binary_search(const void *pv_base, size_t z_num, size_t z_size, x_search_cmp_fct pf_cmp,
                                 const void *pv_key, uint32_t ui4_occurrence, void *pv_tag, int32_t *pi4_index);

/* Formatted output. All return the length of the complete output (also when
 * the bounded forms drop characters), or -1 for a NULL destination or format,
 * a format that ends inside a directive, or an output longer than INT32_MAX
 * characters; what was stored before the failure stays, NUL-terminated
 * (size 0 stores nothing). Arguments are read by their C type: 'l' long,
 * 'll' long long, 'L' long double (the same as double on the target) or, with
 * an integer conversion, long long. */
#if defined(__GNUC__)
#define X_PRINTF_LIKE(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define X_PRINTF_LIKE(fmt, first)
#endif
TVMW_API int32_t x_sprintf(char *ps_to, const char *ps_format, ...) X_PRINTF_LIKE(2, 3);
TVMW_API int32_t x_snprintf(char *ps_to, size_t z_size, const char *ps_format, ...) X_PRINTF_LIKE(3, 4);
TVMW_API int32_t x_vsprintf(char *ps_to, const char *ps_format, va_list t_ap) X_PRINTF_LIKE(2, 0);
TVMW_API int32_t x_vsnprintf(char *ps_to, size_t z_size, const char *ps_format, va_list t_ap) X_PRINTF_LIKE(3, 0);

/* Formatted input. All answer the number of directives completed (suppressed
 * ones and "%%" included), 0 for a NULL input or format. Integers and floats
 * are stored by their C type: 'hh' char, 'h' short, none int, 'l' long, 'll'
 * long long; floats: none float, 'l' double, 'L' long double. Scan sets have
 * no ranges; 'n' and 'p' end the call with a message. */
#if defined(__GNUC__)
#define X_SCANF_LIKE(fmt, first) __attribute__((format(scanf, fmt, first)))
#else
#define X_SCANF_LIKE(fmt, first)
#endif
TVMW_API int32_t x_sscanf(const char *ps_buf, const char *ps_format, ...) X_SCANF_LIKE(2, 3);
TVMW_API int32_t x_vsscanf(const char *ps_buf, const char *ps_format, va_list t_ap) X_SCANF_LIKE(2, 0);
TVMW_API int32_t c_sscanf(const char *ps_buf, const char *ps_format, ...) X_SCANF_LIKE(2, 3);
TVMW_API int32_t c_vsscanf(const char *ps_buf, const char *ps_format, va_list t_ap) X_SCANF_LIKE(2, 0);
/* base to the power n in 32 bits (wrapping); n <= 0 gives 1. */
TVMW_API int32_t power(int32_t i4_base, int32_t i4_n);

TVMW_EXTERN_C_END

#endif /* X_CLIB_H */
