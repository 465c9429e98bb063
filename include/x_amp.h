/* Messages of the external application manager ("am").
 *
 * One line of text: ':' source ',' destination ',' head ':' parameters. The
 * parameters are a comma-separated list of items (key, key=value or
 * key=[value,value,...]); for the source or destination "cli" or "dbg" the
 * whole parameter text is kept raw as the key of one item. Every text of a
 * parsed message is a separate copy from the system allocator. */
#ifndef X_AMP_H
#define X_AMP_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results of amp_parse_cmd. */
#define AMPR_OK        ((int32_t)0)
#define AMPR_MALFORMED ((int32_t)1)
#define AMPR_INV_ARG   ((int32_t)-1)
#define AMPR_NO_MEM    ((int32_t)-2)

/* Names the two sides use in messages. */
#define AMP_NAME_AM   "am"
#define AMP_NAME_SELF "dtv_app_qor"

typedef struct _AMP_VALUE_T {
    char *ps_value;
    struct _AMP_VALUE_T *pt_next;
    struct _AMP_VALUE_T *pt_prev;
} AMP_VALUE_T;

/* Values in their order of appearance; an empty list has no nodes. */
typedef struct _AMP_VALUE_LIST_T {
    AMP_VALUE_T *pt_first;
    AMP_VALUE_T *pt_last;
} AMP_VALUE_LIST_T;

typedef struct _AMP_PARAM_T {
    char *ps_key;
    AMP_VALUE_LIST_T *pt_values; /* NULL for a key alone */
    struct _AMP_PARAM_T *pt_next;
    struct _AMP_PARAM_T *pt_prev;
} AMP_PARAM_T;

typedef struct _AMP_PARAM_LIST_T {
    AMP_PARAM_T *pt_first;
    AMP_PARAM_T *pt_last;
} AMP_PARAM_LIST_T;

typedef struct _AMP_MSG_T {
    char *ps_src;
    char *ps_dst;                /* NULL when empty */
    char *ps_head;               /* NULL when empty */
    AMP_PARAM_LIST_T *pt_params; /* NULL when nothing follows the second ':' */
} AMP_MSG_T;

/* 0 with a new message in *ppt_msg; 1 when the text is not a well-formed
 * message; -1 for a NULL or empty text or a NULL out pointer; -2 when memory
 * runs out. On any failure nothing is returned and nothing is left allocated.
 * A line end (LF or CR LF) at the end of the text is not part of it. */
TVMW_API int32_t amp_parse_cmd(const char *ps_text, AMP_MSG_T **ppt_msg);
/* Free a parsed message with everything it holds; NULL is accepted. */
TVMW_API int32_t amp_free(AMP_MSG_T *pt_msg);
TVMW_API int32_t _amp_free(AMP_MSG_T *pt_msg);

/* Values of a value text: "[a,b]" gives a and b, a text without '[' gives
 * itself; NULL for a NULL or empty text, a '[' without a later ']', or when
 * memory runs out. */
TVMW_API AMP_VALUE_LIST_T *amp_parse_datavalue(const char *ps_text);
/* -1 for NULL, else 0. */
TVMW_API int32_t amp_free_datavalue(AMP_VALUE_LIST_T *pt_list);

TVMW_EXTERN_C_END

#endif /* X_AMP_H */
