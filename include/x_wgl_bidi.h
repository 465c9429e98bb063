/* Bidirectional and Arabic text: logical UTF-16 text to its visual, shaped
 * form for left-to-right drawing.
 *
 * Lengths are at most 65535 characters; the calls write at most the input's
 * length into the output and add no terminator. */
#ifndef X_WGL_BIDI_H
#define X_WGL_BIDI_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Bidirectional classes; 19 and 20 mark the ends of a run list. */
#define BIDI_L   0
#define BIDI_LRE 1
#define BIDI_LRO 2
#define BIDI_R   3
#define BIDI_AL  4
#define BIDI_RLE 5
#define BIDI_RLO 6
#define BIDI_PDF 7
#define BIDI_EN  8
#define BIDI_ES  9
#define BIDI_ET  10
#define BIDI_AN  11
#define BIDI_CS  12
#define BIDI_NSM 13
#define BIDI_BN  14
#define BIDI_B   15
#define BIDI_S   16
#define BIDI_WS  17
#define BIDI_ON  18
#define BIDI_SOT 19
#define BIDI_EOT 20

/* Joining types. */
#define ARAB_JT_RIGHT       1
#define ARAB_JT_DUAL        3
#define ARAB_JT_CAUSING     4
#define ARAB_JT_NON_JOINING 5
#define ARAB_JT_TRANSPARENT 6
#define ARAB_JT_NONE        7

/* Positional forms. */
#define ARAB_FORM_ISOLATED 0
#define ARAB_FORM_FINAL    1
#define ARAB_FORM_MEDIAL   2
#define ARAB_FORM_INITIAL  3

/* Direction record (in and out): byte 0 auto-detect flag, byte 1 base level
 * (0 left to right, 1 right to left). */
#define BIDI_DIR_AUTO 0
#define BIDI_DIR_BASE 1

/* Paragraph direction value (in and out). */
#define BIDI_PARA_UNDECIDED ((int8_t)-1)
#define BIDI_PARA_L         ((int8_t)0)
#define BIDI_PARA_R         ((int8_t)3)

typedef struct _BIDI_MIRROR_T {
    uint16_t ui2_char;
    uint16_t ui2_mirror;
} BIDI_MIRROR_T;

TVMW_API extern const int32_t Bidi_Type_Block0000[256];
TVMW_API extern const int32_t Bidi_Type_Block0600[256];
TVMW_API extern const int32_t Bidi_Type_Block0750[48];
TVMW_API extern const BIDI_MIRROR_T Bidi_Mirroring_Char[74];
TVMW_API extern const uint8_t Joining_Block0600[256];
TVMW_API extern const uint8_t Joining_Block0750[48];

/* 1 when one of the first ui4_count characters (up to a 0) is Arabic. */
TVMW_API int32_t check_exist_arabic(const UTF16_T *w2s_str, uint32_t ui4_count);
/* 1 and the mirror of a mirrored character, else 0. */
TVMW_API int32_t get_mirror_char(UTF16_T w2_char, uint16_t *pui2_mirror);
/* Class and joining type of a character, by the tables above. */
TVMW_API int32_t wgl_bidi_get_class(UTF16_T w2_char);
TVMW_API uint8_t wgl_bidi_get_joining(UTF16_T w2_char);

/* Reorders one paragraph: w2s_work holds a copy of w2s_logical's ui4_len
 * characters and receives the visual order, mirrored. pui1_dir is the
 * two-byte direction record, pi1_para_dir the paragraph direction value.
 * 0; -1 for a null pointer or a length over 65535. */
TVMW_API int32_t reorder_text(const UTF16_T *w2s_logical, uint32_t ui4_len, uint8_t *pui1_dir, UTF16_T *w2s_work,
                              int8_t *pi1_para_dir);

/* Visual, shaped form of a 0-terminated string into w2s_out (room for the
 * string's length); ui4_unused is not read. 0; -1 for a null string or
 * output or a string over 65535 characters; -5 without memory (the output
 * then holds the reordered, unshaped text). */
TVMW_API int32_t reorder_arabic(const UTF16_T *w2s_str, uint32_t ui4_unused, uint8_t *pui1_dir, UTF16_T *w2s_out,
                                uint16_t *pui2_len);

/* The shaping steps: the forms of ui4_count characters from their joining
 * types (visual order), and the code of character ui4_idx in its form. */
TVMW_API int32_t get_chars_glyph(const uint8_t *pui1_joining, uint32_t ui4_count, uint8_t *pui1_forms);
TVMW_API UTF16_T select_char_glyph(uint32_t ui4_idx, const UTF16_T *w2s_text, const uint8_t *pui1_forms);

/* The run free list's semaphore; both answer 0. */
TVMW_API int32_t free_list_lock(void);
TVMW_API int32_t free_list_unlock(void);

TVMW_EXTERN_C_END

#endif /* X_WGL_BIDI_H */
