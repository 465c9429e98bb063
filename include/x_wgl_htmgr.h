/* The formatted-text document: one text buffer of UTF-16 units split into
 * ranges, and the records the formatted-text view and the caption widgets
 * read field by field. */
#ifndef X_WGL_HTMGR_H
#define X_WGL_HTMGR_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results of the document and of its text buffer. */
#define HTMGRR_OK         ((int32_t)0)
#define HTMGRR_INV_ARG    ((int32_t)-1101)
#define HTMGRR_NO_ROOM    ((int32_t)-1102)
#define HTMGRR_INTERNAL   ((int32_t)-1103)
#define HTMGRR_OUT_OF_MEM ((int32_t)-1104)

/* The text buffer. */
#define WGL_TBM_NULL_IDX   ((uint16_t)0xF007) /* start and end of an empty range */
#define WGL_TBM_NO_INS_IDX ((uint16_t)0xF00D) /* no insertion point: written text only overwrites */
#define WGL_TBM_MAX_LEN    ((uint16_t)61440)  /* the buffer never holds more units */
#define WGL_TBM_GROW_STEP  ((uint16_t)2048)   /* initial capacity and growth step */

/* One range of the buffer, embedded in its owner (a section). */
typedef struct _WGL_TBM_TEXT_RANGE_T {
    uint16_t ui2_start; /* first unit; WGL_TBM_NULL_IDX when empty */
    uint16_t ui2_end;   /* last unit, inclusive; WGL_TBM_NULL_IDX when empty */
    struct _WGL_TBM_TEXT_RANGE_T *pt_next;
    struct _WGL_TBM_TEXT_RANGE_T *pt_prev;
} WGL_TBM_TEXT_RANGE_T;

/* The buffer, embedded in the document. Ranges lie in the list in the order
 * of their units in the array, without gaps, the first at index 0. */
typedef struct _WGL_TBM_T {
    UTF16_T *pw2s_buf; /* not NUL-terminated */
    uint16_t ui2_capacity;
    uint16_t ui2_len; /* the end of the last non-empty range plus one */
    WGL_TBM_TEXT_RANGE_T t_head;
} WGL_TBM_T;

TVMW_EXTERN_C_END

#endif /* X_WGL_HTMGR_H */
