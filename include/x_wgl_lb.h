/* The list box (widget type 971, content type 0xC01): an ordered list of
 * elements of one cell per column (a text, an image template or a set of
 * ten image templates), each element disabled, highlighted, selected or
 * pushed; the widget owns highlight, selection, keys and notifications, its
 * content the drawing, the visible range and the scroll bar. */
#ifndef X_WGL_LB_H
#define X_WGL_LB_H

#include "u_common.h"
#include "x_wgl.h"

TVMW_EXTERN_C_BEGIN

/* Style bits; the low bits and the content's bits pass to the content. */
#define WGL_STL_LB_HLT_ALWAYS            ((uint32_t)0x1000)
#define WGL_STL_LB_SEL_ALWAYS            ((uint32_t)0x2000)
#define WGL_STL_LB_MULTI_SEL             ((uint32_t)0x4000)
#define WGL_STL_LB_NO_WRAP               ((uint32_t)0x8000)
#define WGL_STL_LB_FIXED_NUM             ((uint32_t)0x10000)
#define WGL_STL_LB_SEL_FOLLOWS_HLT       ((uint32_t)0x40000)
#define WGL_STL_LB_SCROLL_BY_PAGE        ((uint32_t)0x80000)
#define WGL_STL_LB_SEL_ON_KEY_DOWN       ((uint32_t)0x100000)
#define WGL_STL_LB_NO_NOTIFY             ((uint32_t)0x200000)
#define WGL_STL_LB_NO_NEWLINE            ((uint32_t)0x400000)
#define WGL_STL_LB_NOTIFY_BEFORE_REPAINT ((uint32_t)0x800000)
#define WGL_STL_LB_ANIM                  ((uint32_t)0x2000000)
#define WGL_STL_LB_NO_ANIM               ((uint32_t)0x8000000)
#define WGL_STL_LB_LAST_STYLE            ((uint32_t)0x10000000) /* styles lie below */

#define WGL_LB_MAX_ELEM_NUM ((uint16_t)0xFF00)
#define WGL_LB_NO_INDEX     ((uint16_t)0xFF01)

/* Column types. */
#define WGL_LB_COL_TYPE_TEXT    ((uint32_t)0)
#define WGL_LB_COL_TYPE_IMG     ((uint32_t)1)
#define WGL_LB_COL_TYPE_IMG_SET ((uint32_t)2)

/* Column width: bits 0-13 the width (at most 0x1FFF), bits 14 and 15 flags
 * the content reads; bit 14 needs bit 15. */
#define WGL_LB_COL_WIDTH_MASK  ((uint16_t)0x3FFF)
#define WGL_LB_COL_WIDTH_MAX   ((uint16_t)0x1FFF)
#define WGL_LB_COL_WIDTH_FLAG1 ((uint16_t)0x4000)
#define WGL_LB_COL_WIDTH_FLAG2 ((uint16_t)0x8000)

/* Element states. */
#define WGL_LB_ELEM_STATE_DISABLED ((uint8_t)0x01)
#define WGL_LB_ELEM_STATE_HLT      ((uint8_t)0x02)
#define WGL_LB_ELEM_STATE_SEL      ((uint8_t)0x04)
#define WGL_LB_ELEM_STATE_PUSHED   ((uint8_t)0x08)
#define WGL_LB_ELEM_STATE_ANIM_SRC ((uint8_t)0x10)

/* Notifications to the parent beyond the common ones. */
#define WGL_NFY_LB_REACH_TOP    ((uint32_t)9)
#define WGL_NFY_LB_REACH_BOTTOM ((uint32_t)10)

#define WGL_LB_IMG_SET_NUM 10

typedef struct _WGL_LB_IMG_SET_T {
    HANDLE_T ah_img[WGL_LB_IMG_SET_NUM]; /* image templates; NULL_HANDLE: none */
} WGL_LB_IMG_SET_T;

typedef struct _WGL_LB_COL_INIT_T {
    uint32_t ui4_col_type;
    uint8_t ui1_align; /* one of the nine WGL_ALIGN_* codes */
    uint16_t ui2_width;
    uint16_t ui2_max_text_len; /* UTF-16 units; text columns only */
} WGL_LB_COL_INIT_T;

/* The create parameter of WGL_CREATE_INFO_T. */
typedef struct _WGL_LB_INIT_T {
    uint32_t ui4_style;
    uint16_t ui2_elem_max; /* 0: WGL_LB_MAX_ELEM_NUM for a variable list */
    uint8_t ui1_col_num;
    const WGL_LB_COL_INIT_T *at_cols;
    uint16_t ui2_elem_height;
    uint16_t ui2_elem_distance;
} WGL_LB_INIT_T;

/* Key codes of next, previous, select, page up and page down; 0: none. */
typedef struct _WGL_LB_KEY_MAP_T {
    uint32_t ui4_key_next;
    uint32_t ui4_key_prev;
    uint32_t ui4_key_select;
    uint32_t ui4_key_page_up;
    uint32_t ui4_key_page_down;
} WGL_LB_KEY_MAP_T;

TVMW_EXTERN_C_END

#endif
