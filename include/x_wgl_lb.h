/* The list box (widget type 971, content type 0xC01): an ordered list of
 * elements of one cell per column (a text, an image template or a set of
 * ten image templates), each element disabled, highlighted, selected or
 * pushed; the widget owns highlight, selection, keys and notifications, its
 * content the drawing, the visible range and the scroll bar. */
#ifndef X_WGL_LB_H
#define X_WGL_LB_H

#include "u_common.h"
#include "x_wgl.h"
#include "x_wgl_tool.h"
#include "x_wgl_util.h"

TVMW_EXTERN_C_BEGIN

/* Style bits; the low bits and the content's bits pass to the content. */
#define WGL_STL_LB_HLT_ALWAYS            ((uint32_t)0x1000)
#define WGL_STL_LB_SEL_ALWAYS            ((uint32_t)0x2000)
#define WGL_STL_LB_MULTI_SEL             ((uint32_t)0x4000)
#define WGL_STL_LB_NO_WRAP               ((uint32_t)0x8000)
#define WGL_STL_LB_FIXED_NUM             ((uint32_t)0x10000)
#define WGL_STL_LB_NO_ELLIPSIS           ((uint32_t)0x20000) /* the content clips long texts instead of "..." */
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

/* Notifications to the parent (WGL_NOTIFY_T): {code, flag, index, 0}. The
 * flag is 1 gained / 0 lost for WGL_NFY_LB_HLT, 1 selected / 0 unselected
 * for WGL_NFY_LB_SEL, 1 key down / 0 key up for WGL_NFY_LB_PUSHED (the
 * index is the highlight); REACH_TOP and REACH_BOTTOM carry the code only.
 * Keys the list box does not use reach the parent as WGL_NFY_KEY and
 * WGL_NFY_KEY_RELEASE. */
#define WGL_NFY_LB_HLT    ((uint32_t)6)
#define WGL_NFY_LB_SEL    ((uint32_t)7)
#define WGL_NFY_LB_PUSHED ((uint32_t)8)

/* Commands (param 1, param 2). An index is the low 16 bits of its word;
 * elem/col is the element index in the high half and the column in the low
 * byte; a repaint flag is the low byte of param 1. */
#define WGL_CMD_LB_GET_STYLE           ((uint32_t)0x10001800) /* out uint32_t * */
#define WGL_CMD_LB_GET_ELEM_MAX        ((uint32_t)0x10001801) /* out uint16_t * */
#define WGL_CMD_LB_GET_STATES          ((uint32_t)0x10001802) /* out uint8_t [count], count */
#define WGL_CMD_LB_SET_STATES          ((uint32_t)0x10001803) /* const uint8_t [count], count */
#define WGL_CMD_LB_UPDATE_RANGE        ((uint32_t)0x10001804) /* first, last */
#define WGL_CMD_LB_UPDATE_CELL         ((uint32_t)0x10001805) /* elem/col */
#define WGL_CMD_LB_APPEND_ELEM         ((uint32_t)0x10001806) /* const WGL_LB_ELEM_DATA_T [cols] or NULL */
#define WGL_CMD_LB_INSERT_ELEM         ((uint32_t)0x10001807) /* index, const WGL_LB_ELEM_DATA_T [cols] or NULL */
#define WGL_CMD_LB_DEL_ELEM            ((uint32_t)0x10001808) /* index */
#define WGL_CMD_LB_DEL_ALL             ((uint32_t)0x10001809)
#define WGL_CMD_LB_SET_ELEM_NUM        ((uint32_t)0x1000180A) /* count */
#define WGL_CMD_LB_GET_ELEM_NUM        ((uint32_t)0x1000180B) /* out uint16_t * */
#define WGL_CMD_LB_GET_HLT             ((uint32_t)0x1000180C) /* out uint16_t * */
#define WGL_CMD_LB_IS_HLT              ((uint32_t)0x1000180D) /* index, out uint8_t * */
#define WGL_CMD_LB_HLT_NEXT            ((uint32_t)0x1000180E) /* repaint flag */
#define WGL_CMD_LB_HLT_PREV            ((uint32_t)0x1000180F) /* repaint flag */
#define WGL_CMD_LB_SET_HLT             ((uint32_t)0x10001810) /* index, no-notify flag */
#define WGL_CMD_LB_SET_HLT_AT          ((uint32_t)0x10001811) /* index, view position */
#define WGL_CMD_LB_UNHLT               ((uint32_t)0x10001812) /* index, no-notify flag */
#define WGL_CMD_LB_GET_SEL_NUM         ((uint32_t)0x10001813) /* out uint16_t * */
#define WGL_CMD_LB_GET_SEL             ((uint32_t)0x10001814) /* capacity, out uint16_t [capacity] */
#define WGL_CMD_LB_IS_SEL_EMPTY        ((uint32_t)0x10001815) /* out uint8_t * */
#define WGL_CMD_LB_IS_SEL              ((uint32_t)0x10001816) /* index, out uint8_t * */
#define WGL_CMD_LB_SEL                 ((uint32_t)0x10001817) /* index */
#define WGL_CMD_LB_UNSEL               ((uint32_t)0x10001818) /* index */
#define WGL_CMD_LB_SEL_NFY             ((uint32_t)0x10001819) /* index */
#define WGL_CMD_LB_UNSEL_NFY           ((uint32_t)0x1000181A) /* index */
#define WGL_CMD_LB_UNSEL_ALL           ((uint32_t)0x1000181B)
#define WGL_CMD_LB_DISABLE             ((uint32_t)0x1000181C) /* index */
#define WGL_CMD_LB_ENABLE              ((uint32_t)0x1000181D) /* index */
#define WGL_CMD_LB_IS_ENABLED          ((uint32_t)0x1000181E) /* index, out uint8_t * */
#define WGL_CMD_LB_PAGE_UP             ((uint32_t)0x1000181F) /* repaint flag */
#define WGL_CMD_LB_PAGE_DOWN           ((uint32_t)0x10001820) /* repaint flag */
#define WGL_CMD_LB_SHOW_HLT            ((uint32_t)0x10001821)
#define WGL_CMD_LB_SHOW_ELEM           ((uint32_t)0x10001822) /* index */
#define WGL_CMD_LB_SET_VIEW            ((uint32_t)0x10001823) /* index, view position */
#define WGL_CMD_LB_SET_SCROLL_MARGIN   ((uint32_t)0x10001824) /* int16_t margin */
#define WGL_CMD_LB_GET_SCROLL_MARGIN   ((uint32_t)0x10001825) /* out int16_t * */
#define WGL_CMD_LB_SET_KEY_MAP         ((uint32_t)0x10001826) /* const WGL_LB_KEY_MAP_T * */
#define WGL_CMD_LB_GET_COL_NUM         ((uint32_t)0x10001827) /* out uint8_t * */
#define WGL_CMD_LB_GET_COL_TYPE        ((uint32_t)0x10001828) /* column, out uint32_t * */
#define WGL_CMD_LB_SET_ELEM_TAG        ((uint32_t)0x10001829) /* index, tag (pointer-wide) */
#define WGL_CMD_LB_GET_ELEM_TAG        ((uint32_t)0x1000182A) /* index, out uintptr_t * */
#define WGL_CMD_LB_SET_ELEM_DATA       ((uint32_t)0x1000182B) /* index, void *const *[cols] address or NULL */
#define WGL_CMD_LB_GET_ELEM_DATA       ((uint32_t)0x1000182C) /* index, void **[cols] address */
#define WGL_CMD_LB_SET_ELEM_DATA_RANGE ((uint32_t)0x1000182D) /* first << 16 | last, array of addresses */
#define WGL_CMD_LB_CLEAR_ELEM          ((uint32_t)0x1000182E) /* index */
#define WGL_CMD_LB_CLEAR_RANGE         ((uint32_t)0x1000182F) /* first, last */
#define WGL_CMD_LB_SET_CELL_TEXT       ((uint32_t)0x10001830) /* elem/col, const UTF16_T * or NULL */
#define WGL_CMD_LB_GET_CELL_TEXT       ((uint32_t)0x10001831) /* elem/col, out UTF16_T [capacity] */
#define WGL_CMD_LB_SET_CELL_IMG        ((uint32_t)0x10001832) /* elem/col, image template or NULL_HANDLE */
#define WGL_CMD_LB_GET_CELL_IMG        ((uint32_t)0x10001833) /* elem/col, out HANDLE_T * */
#define WGL_CMD_LB_SET_CELL_IMG_SET    ((uint32_t)0x10001834) /* elem/col, const WGL_LB_IMG_SET_T * or NULL */
#define WGL_CMD_LB_GET_CELL_IMG_SET    ((uint32_t)0x10001835) /* elem/col, out WGL_LB_IMG_SET_T * */
#define WGL_CMD_LB_SET_ELEM_CB         ((uint32_t)0x10001836) /* const WGL_LB_ELEM_CB_T * or NULL */
#define WGL_CMD_LB_GET_ELEM_CB         ((uint32_t)0x10001837) /* out WGL_LB_ELEM_CB_T * */
#define WGL_CMD_LB_SET_CNT_CB          ((uint32_t)0x10001838) /* WGL_LB_CNT_CB_FCT_T */
#define WGL_CMD_LB_SET_ANIM            ((uint32_t)0x10001839) /* style bits */
#define WGL_CMD_LB_FREE_ANIM           ((uint32_t)0x1000183A)
#define WGL_CMD_LB_RESET_ANIM_MAP      ((uint32_t)0x1000183E) /* const uint8_t * action */
#define WGL_CMD_LB_SET_ANIM_IMG        ((uint32_t)0x1000183F) /* const uint32_t * set index, const WGL_ANIM_IMG_SET_T * */
#define WGL_CMD_LB_SET_ANIM_IMG_MAX    ((uint32_t)0x10001840) /* const uint16_t * number of sets */
#define WGL_CMD_LB_SET_OPTIONS         ((uint32_t)0x10001842) /* 1 set / other clear, mask */

/* WGL_CMD_LB_SET_OPTIONS bit: no highlight animation. */
#define WGL_LB_OPT_NO_ANIM ((uint32_t)0x1)

/* One cell of an element given to APPEND and INSERT: its type must be the
 * column's. */
typedef struct _WGL_LB_ELEM_DATA_T {
    uint32_t ui4_col_type;
    const UTF16_T *w2s_text;            /* text: NULL empties */
    HANDLE_T h_img;                     /* image template: NULL_HANDLE none */
    const WGL_LB_IMG_SET_T *pt_img_set; /* image set: NULL the default */
} WGL_LB_ELEM_DATA_T;

/* Element-change hand-over: with bit 1 of the flags, key-driven highlight
 * moves inside the view go to the callback instead (the application moves
 * the highlight itself with WGL_CMD_LB_SET_HLT). */
#define WGL_LB_ELEM_CB_KEY_MOVE ((uint32_t)0x2)

typedef struct _WGL_LB_HLT_CHG_INFO_T {
    uint16_t ui2_new;
    uint16_t ui2_old;
    uint8_t ui1_adjacent; /* 1 when the indices differ by one */
    GL_RECT_T t_old_rect; /* content coordinates */
    GL_RECT_T t_new_rect;
} WGL_LB_HLT_CHG_INFO_T;

typedef void (*WGL_LB_ELEM_CB_FCT_T)(HANDLE_T h_widget, uintptr_t z_tag, uint32_t ui4_reason,
                                     const WGL_LB_HLT_CHG_INFO_T *pt_info);

typedef struct _WGL_LB_ELEM_CB_T {
    uint32_t ui4_flags;
    uintptr_t z_tag;
    WGL_LB_ELEM_CB_FCT_T pf_cb;
} WGL_LB_ELEM_CB_T;

/* The content's callback: tag, 1 when called on "wm_thread", code, a, b. It
 * runs under the widget's instance lock and must not wait on a thread that
 * touches widgets. */
typedef void (*WGL_LB_CNT_CB_FCT_T)(uintptr_t z_tag, uint8_t ui1_wm_thread, uint8_t ui1_code, uint32_t ui4_a,
                                    uint32_t ui4_b);

/* Content commands of the default content (content type 0xC01), reached
 * through the widget. */
#define WGL_CNT_LB(n)                 ((uint32_t)(0x40300400u | (uint32_t)(n)))
#define WGL_CNT_LB_GET_ELEM_DATA_SIZE WGL_CNT_LB(0x00)
#define WGL_CNT_LB_SET_RECT           WGL_CNT_LB(0x01)
#define WGL_CNT_LB_GET_RECT           WGL_CNT_LB(0x02)
#define WGL_CNT_LB_SET_STATE          WGL_CNT_LB(0x03)
#define WGL_CNT_LB_ELEM_ADDED         WGL_CNT_LB(0x04)
#define WGL_CNT_LB_ELEM_REMOVED       WGL_CNT_LB(0x05)
#define WGL_CNT_LB_SHOW_CENTER        WGL_CNT_LB(0x06)
#define WGL_CNT_LB_SHOW_MIN_MOVE      WGL_CNT_LB(0x07)
#define WGL_CNT_LB_SHOW_PAGE          WGL_CNT_LB(0x08)
#define WGL_CNT_LB_SHOW_LAST_PAGE     WGL_CNT_LB(0x09)
#define WGL_CNT_LB_SET_VIEW           WGL_CNT_LB(0x0A)
#define WGL_CNT_LB_GET_VIEW           WGL_CNT_LB(0x0B)
#define WGL_CNT_LB_SET_COLOR          WGL_CNT_LB(0x0C)
#define WGL_CNT_LB_GET_COLOR          WGL_CNT_LB(0x0D)
#define WGL_CNT_LB_SET_IMAGE          WGL_CNT_LB(0x0E)
#define WGL_CNT_LB_GET_IMAGE          WGL_CNT_LB(0x0F)
#define WGL_CNT_LB_SET_FONT           WGL_CNT_LB(0x10)
#define WGL_CNT_LB_GET_FONT           WGL_CNT_LB(0x11)
#define WGL_CNT_LB_SET_BDR_INSET      WGL_CNT_LB(0x12)
#define WGL_CNT_LB_ALL_REMOVED        WGL_CNT_LB(0x13)
#define WGL_CNT_LB_SET_BDR_FLAG       WGL_CNT_LB(0x14)
#define WGL_CNT_LB_DIRTY_HLT_MARKS    WGL_CNT_LB(0x15)
#define WGL_CNT_LB_DIRTY_ELEM         WGL_CNT_LB(0x16)
#define WGL_CNT_LB_DIRTY_HLT_ELEM     WGL_CNT_LB(0x17)
#define WGL_CNT_LB_DIRTY_RANGE        WGL_CNT_LB(0x18)
#define WGL_CNT_LB_DIRTY_ALL          WGL_CNT_LB(0x19)
#define WGL_CNT_LB_TAKE_CELL_DIRTY    WGL_CNT_LB(0x1A)
#define WGL_CNT_LB_TAKE_DIRTY         WGL_CNT_LB(0x1B)
#define WGL_CNT_LB_GET_PAINT_TICK     WGL_CNT_LB(0x1C)
#define WGL_CNT_LB_GET_TIMER_REQ      WGL_CNT_LB(0x1D)
#define WGL_CNT_LB_TIMER_FIRED        WGL_CNT_LB(0x1E)
#define WGL_CNT_LB_SET_CLR_CFG        WGL_CNT_LB(0x1F)
#define WGL_CNT_LB_SET_TEXT_DIR       WGL_CNT_LB(0x20)
#define WGL_CNT_LB_GET_TEXT_DIR       WGL_CNT_LB(0x21)
#define WGL_CNT_LB_SET_FONT_EX        WGL_CNT_LB(0x22)
#define WGL_CNT_LB_GET_FONT_EX        WGL_CNT_LB(0x23)
#define WGL_CNT_LB_GET_ELEM_RECT      WGL_CNT_LB(0x24)
#define WGL_CNT_LB_CHECK_PAGE         WGL_CNT_LB(0x25)
#define WGL_CNT_LB_CHECK_MIN_MOVE     WGL_CNT_LB(0x26)
#define WGL_CNT_LB_GET_WORK_BUF       WGL_CNT_LB(0x27)
#define WGL_CNT_LB_GET_TARGET_RECT    WGL_CNT_LB(0x28)
#define WGL_CNT_LB_SET_ANIM_PARAM     WGL_CNT_LB(0x29)
#define WGL_CNT_LB_GET_ANIM_PARAM     WGL_CNT_LB(0x2A)
#define WGL_CNT_LB_SET_ANIM_STATE     WGL_CNT_LB(0x2B) /* const WGL_ANIM_STATUS_T *, see below */
#define WGL_CNT_LB_ADD_DIRTY          WGL_CNT_LB(0x2C)
#define WGL_CNT_LB_SET_CB             WGL_CNT_LB(0x2D)
#define WGL_CNT_LB_CALL_CB            WGL_CNT_LB(0x2E)
#define WGL_CNT_LB_SET_CB_TAG         WGL_CNT_LB(0x2F)
/* Attribute commands. */
#define WGL_CNT_LB_SET_INSET         WGL_CNT_LB(0x64) /* const WGL_INSET_T * or NULL */
#define WGL_CNT_LB_GET_INSET         WGL_CNT_LB(0x65)
#define WGL_CNT_LB_SET_TEXT          WGL_CNT_LB(0x66) /* const UTF16_T *, maximum length (at most 16383) */
#define WGL_CNT_LB_GET_TEXT          WGL_CNT_LB(0x67) /* out UTF16_T *, buffer length in units */
#define WGL_CNT_LB_SET_TEXT_RECT     WGL_CNT_LB(0x68) /* const WGL_LB_TEXT_RECT_T * or NULL */
#define WGL_CNT_LB_GET_TEXT_RECT     WGL_CNT_LB(0x69) /* out WGL_LB_TEXT_RECT_T * */
#define WGL_CNT_LB_GET_ELEM_HEIGHT   WGL_CNT_LB(0x6A) /* out uint16_t * */
#define WGL_CNT_LB_GET_ELEM_DIST     WGL_CNT_LB(0x6B) /* out uint16_t * */
#define WGL_CNT_LB_SET_ELEM_INSET    WGL_CNT_LB(0x6C) /* const WGL_INSET_T * or NULL */
#define WGL_CNT_LB_GET_ELEM_INSET    WGL_CNT_LB(0x6D)
#define WGL_CNT_LB_SET_ELEM_BK_COLOR WGL_CNT_LB(0x6E) /* target 1, const GL_COLOR_T [7] or NULL */
#define WGL_CNT_LB_GET_ELEM_BK_COLOR WGL_CNT_LB(0x6F) /* target 1, out GL_COLOR_T [7] */
#define WGL_CNT_LB_SET_COL_COLOR     WGL_CNT_LB(0x79) /* col << 16 | target (1 background, 2 text), colours or NULL */
#define WGL_CNT_LB_GET_COL_COLOR     WGL_CNT_LB(0x7A) /* as SET, out GL_COLOR_T [7] */
#define WGL_CNT_LB_SET_COL_WIDTH     WGL_CNT_LB(0x73) /* col, width word (WGL_LB_COL_WIDTH_*) */
#define WGL_CNT_LB_GET_COL_WIDTH     WGL_CNT_LB(0x74) /* col, out uint16_t * */
#define WGL_CNT_LB_SET_COL_INSET     WGL_CNT_LB(0x75) /* col, const WGL_INSET_T * or NULL */
#define WGL_CNT_LB_GET_COL_INSET     WGL_CNT_LB(0x76) /* col, out WGL_INSET_T * */
#define WGL_CNT_LB_SET_COL_ALIGN     WGL_CNT_LB(0x77) /* col, alignment byte */
#define WGL_CNT_LB_GET_COL_ALIGN     WGL_CNT_LB(0x78) /* col, out uint8_t * */
/* Column fonts and images (col in the low byte; "text" commands answer -7
 * for a column that holds no texts). */
#define WGL_CNT_LB_SET_COL_BK_IMAGE  WGL_CNT_LB(0x7B) /* col, const HANDLE_T [7] or NULL (none) */
#define WGL_CNT_LB_GET_COL_BK_IMAGE  WGL_CNT_LB(0x7C) /* col, out HANDLE_T [7] */
#define WGL_CNT_LB_SET_COL_FONT      WGL_CNT_LB(0x7D) /* col, text: const WGL_FONT_INFO_T * or NULL */
#define WGL_CNT_LB_GET_COL_FONT      WGL_CNT_LB(0x7E) /* col, text: out WGL_FONT_INFO_T * */
#define WGL_CNT_LB_SET_COL_FONT_SET  WGL_CNT_LB(0x89) /* col, text: const WGL_FONT_INFO_T [4] or NULL */
#define WGL_CNT_LB_GET_COL_FONT_SET  WGL_CNT_LB(0x8A) /* col, text: out WGL_FONT_INFO_T [4] */
#define WGL_CNT_LB_SET_COL_DIR_FIXED WGL_CNT_LB(0x97) /* col, text */
#define WGL_CNT_LB_SET_COL_RESERVED  WGL_CNT_LB(0x98) /* col, text */
#define WGL_CNT_LB_SET_FONT_ATTR     WGL_CNT_LB(0x9B) /* kind (1), const UTF16_T * substitute character */
#define WGL_CNT_LB_SET_COL_FONT_ATTR WGL_CNT_LB(0x9C) /* kind << 8 | col, const UTF16_T * */
/* A font set by state: normal, highlighted focused, highlighted not
 * focused, selected. */
#define WGL_LB_FONT_SET_NUM 4
/* Cell attributes (elem << 16 | col; the colour commands elem << 16 |
 * col << 8 | target, 1 background, 2 text). A cell has none of its own
 * until one is set: it takes its column's. */
#define WGL_CNT_LB_RESET_CELL           WGL_CNT_LB(0x7F) /* elem, col */
#define WGL_CNT_LB_IS_CELL_DEFAULT      WGL_CNT_LB(0x80) /* elem/col, out uint8_t * */
#define WGL_CNT_LB_SET_CELL_ALIGN       WGL_CNT_LB(0x81) /* elem/col, alignment byte */
#define WGL_CNT_LB_GET_CELL_ALIGN       WGL_CNT_LB(0x82) /* elem/col, out uint8_t * */
#define WGL_CNT_LB_SET_CELL_COLOR       WGL_CNT_LB(0x83) /* elem/col/tgt, const GL_COLOR_T [7] or NULL */
#define WGL_CNT_LB_GET_CELL_COLOR       WGL_CNT_LB(0x84) /* elem/col/tgt, out GL_COLOR_T [7] */
#define WGL_CNT_LB_SET_CELL_BK_IMAGE    WGL_CNT_LB(0x85) /* elem/col, const HANDLE_T [7] or NULL */
#define WGL_CNT_LB_GET_CELL_BK_IMAGE    WGL_CNT_LB(0x86) /* elem/col, out HANDLE_T [7] */
#define WGL_CNT_LB_SET_CELL_FONT        WGL_CNT_LB(0x87) /* elem/col, text: const WGL_FONT_INFO_T * or NULL */
#define WGL_CNT_LB_GET_CELL_FONT        WGL_CNT_LB(0x88) /* elem/col, text: out WGL_FONT_INFO_T * */
#define WGL_CNT_LB_SET_CELL_FONT_SET    WGL_CNT_LB(0x8B) /* elem/col, text: const WGL_FONT_INFO_T [4] or NULL */
#define WGL_CNT_LB_GET_CELL_FONT_SET    WGL_CNT_LB(0x8C) /* elem/col, text: out WGL_FONT_INFO_T [4] */
#define WGL_CNT_LB_CLR_CELL_ALIGN       WGL_CNT_LB(0x8D) /* elem/col */
#define WGL_CNT_LB_IS_CELL_ALIGN_DEF    WGL_CNT_LB(0x8E) /* elem/col, out uint8_t * */
#define WGL_CNT_LB_CLR_CELL_COLOR       WGL_CNT_LB(0x8F) /* elem/col/tgt */
#define WGL_CNT_LB_IS_CELL_COLOR_DEF    WGL_CNT_LB(0x90) /* elem/col/tgt, out uint8_t * */
#define WGL_CNT_LB_CLR_CELL_BK_IMAGE    WGL_CNT_LB(0x91) /* elem/col */
#define WGL_CNT_LB_IS_CELL_BK_IMAGE_DEF WGL_CNT_LB(0x92) /* elem/col, out uint8_t * */
#define WGL_CNT_LB_CLR_CELL_FONT        WGL_CNT_LB(0x93) /* elem/col, text; the cell's own font set stays */
#define WGL_CNT_LB_IS_CELL_FONT_DEF     WGL_CNT_LB(0x94) /* elem/col, text, out uint8_t * */
#define WGL_CNT_LB_CLR_CELL_FONT_SET    WGL_CNT_LB(0x95) /* elem/col, text */
#define WGL_CNT_LB_IS_CELL_FONT_SET_DEF WGL_CNT_LB(0x96) /* elem/col, text, out uint8_t * */

#define WGL_CNT_LB_GET_VISIBLE_NUM   WGL_CNT_LB(0x70) /* out uint16_t * */
#define WGL_CNT_LB_GET_FIRST_VISIBLE WGL_CNT_LB(0x71) /* out uint16_t * */
#define WGL_CNT_LB_GET_LAST_VISIBLE  WGL_CNT_LB(0x72) /* out uint16_t * */
#define WGL_CNT_LB_SET_ELEM_SIZE     WGL_CNT_LB(0x99) /* const WGL_LB_ELEM_SIZE_T * */
#define WGL_CNT_LB_SET_ELEM_DIST     WGL_CNT_LB(0x9A) /* distance */
#define WGL_CNT_LB_SET_MARK_MODE     WGL_CNT_LB(0xC8) /* 0..3 */
#define WGL_CNT_LB_GET_MARK_MODE     WGL_CNT_LB(0xC9) /* out uint32_t * */
/* The element background images by state, the seven entries of the
 * element background colours (normal, disabled, highlighted focused,
 * highlighted unfocused, pushed, selected, disabled and selected): each
 * none or a valid template; NULL gives the system images the content
 * starts from. An image is painted into the element's rectangle as its
 * template's type paints (a nine-part one stretches to it); a state
 * without one shows its colour. */
#define WGL_LB_ELEM_BK_IMG_NUM       7
#define WGL_CNT_LB_SET_ELEM_BK_IMAGE WGL_CNT_LB(0xCA) /* const HANDLE_T [7] or NULL */
#define WGL_CNT_LB_GET_ELEM_BK_IMAGE WGL_CNT_LB(0xCB) /* out HANDLE_T [7] */
#define WGL_CNT_LB_SET_HLT_MARKS     WGL_CNT_LB(0xCC) /* const WGL_LB_MARKS_T * or NULL, repaint byte */
#define WGL_CNT_LB_GET_HLT_MARKS     WGL_CNT_LB(0xCD) /* out WGL_LB_MARKS_T * */
#define WGL_CNT_LB_SET_SCROLL_MARKS  WGL_CNT_LB(0xCE) /* const WGL_LB_MARKS_T * or NULL, repaint byte */
#define WGL_CNT_LB_GET_SCROLL_MARKS  WGL_CNT_LB(0xCF) /* out WGL_LB_MARKS_T * */
#define WGL_CNT_LB_SET_SB            WGL_CNT_LB(0xD2) /* const WGL_LB_SB_ATTR_T * */
#define WGL_CNT_LB_GET_SB            WGL_CNT_LB(0xD3) /* out WGL_LB_SB_ATTR_T * */
#define WGL_CNT_LB_SET_SB_STATUS     WGL_CNT_LB(0xD4) /* const WGL_LB_SB_STATUS_T * */
#define WGL_CNT_LB_SET_HLT_ATTR      WGL_CNT_LB(0xD0) /* const WGL_LB_HLT_ATTR_T * */
#define WGL_CNT_LB_GET_HLT_ATTR      WGL_CNT_LB(0xD1) /* out WGL_LB_HLT_ATTR_T * */
#define WGL_CNT_LB_SET_ANIM_ATTR     WGL_CNT_LB(0xD5) /* const WGL_LB_ANIM_ATTR_T * */
#define WGL_CNT_LB_GET_ANIM_ATTR     WGL_CNT_LB(0xD6) /* out WGL_LB_ANIM_ATTR_T * */

/* Two markers (highlight: whether the highlight can move up and down;
 * scroll: whether elements lie above and below the view): the points of
 * the first and the second in the widget's coordinates, then the images
 * first on, first off, second on, second off, each drawn at its point in
 * its own size. WGL_CNT_LB_SET_MARK_MODE bit 0 (highlight markers) and bit 1
 * (scroll markers) show them only while the widget has the focus. */
typedef struct _WGL_LB_MARKS_T {
    int32_t i4_x1;
    int32_t i4_y1;
    int32_t i4_x2;
    int32_t i4_y2;
    HANDLE_T ah_img[4];
} WGL_LB_MARKS_T;

/* A timer the content asks for (WGL_CNT_LB_GET_TIMER_REQ; 8 when none
 * waits): mode 1 "wm_thread", 0 the application; the request id; the
 * delay. WGL_CNT_LB_TIMER_FIRED gets the widget state and the id back. */
typedef struct _WGL_LB_TIMER_REQ_T {
    uint32_t ui4_mode;
    uint16_t ui2_id;
    uint32_t ui4_delay_ms;
} WGL_LB_TIMER_REQ_T;

typedef struct _WGL_LB_TIMER_FIRED_T {
    uint32_t ui4_state;
    uint16_t ui2_id;
} WGL_LB_TIMER_FIRED_T;

/* Where the content text line shows: a rectangle of the content and one
 * of the nine WGL_ALIGN_* codes. */
typedef struct _WGL_LB_TEXT_RECT_T {
    GL_RECT_T t_rect;
    uint8_t ui1_align;
} WGL_LB_TEXT_RECT_T;

/* A dirty list as the content hands it over: rectangles in the widget's
 * own coordinates. */
#define WGL_LB_DIRTY_MAX 10
typedef struct _WGL_LB_DIRTY_LIST_T {
    uint16_t ui2_num;
    GL_RECT_T at_rect[WGL_LB_DIRTY_MAX];
} WGL_LB_DIRTY_LIST_T;

/* WGL_CNT_LB_SET_ANIM_STATE: the highlight animation's state as the
 * framework's record reports it (x_wgl_anim.h). While it runs (ui2_state
 * 0x20) the content paints the sliding highlight over t_area: the current
 * image when an image step is present, else the highlighted element's
 * background colour, with the current alpha when an alpha step is present. */

/* WGL_CNT_LB_ADD_DIRTY: n rectangles; only the first 13 are read. */
#define WGL_LB_ADD_DIRTY_MAX 13
typedef struct _WGL_LB_ADD_DIRTY_T {
    uint32_t ui4_num;
    const GL_RECT_T *pt_rects;
} WGL_LB_ADD_DIRTY_T;

/* {index, scroll margin} of SHOW_MIN_MOVE, CHECK_MIN_MOVE, GET_TARGET_RECT. */
typedef struct _WGL_LB_INDEX_MARGIN_T {
    uint16_t ui2_index;
    int16_t i2_margin;
} WGL_LB_INDEX_MARGIN_T;

/* {apply, out changed} of CHECK_PAGE and CHECK_MIN_MOVE. */
typedef struct _WGL_LB_CHECK_T {
    uint8_t ui1_apply;
    uint8_t ui1_changed;
} WGL_LB_CHECK_T;

typedef struct _WGL_LB_RANGE_T {
    uint16_t ui2_first;
    uint16_t ui2_last;
} WGL_LB_RANGE_T;

/* WGL_CNT_LB_TAKE_CELL_DIRTY's param 1. */
typedef struct _WGL_LB_CELL_REF_T {
    uint32_t ui4_state;
    uint16_t ui2_index;
    uint8_t ui1_col;
} WGL_LB_CELL_REF_T;

/* WGL_CNT_LB_SET_ELEM_SIZE: mode 0 sets the height; mode 1 fits ui2_count
 * elements into the view. */
typedef struct _WGL_LB_ELEM_SIZE_T {
    uint8_t ui1_mode;
    uint16_t ui2_height;
    uint16_t ui2_count;
} WGL_LB_ELEM_SIZE_T;

/* Scroll bar attributes: style bits 0x01 fixed thumb size, 0x02 the track
 * is painted (disabled look) without a thumb, 0x04 the status comes from
 * the application (WGL_CNT_LB_SET_SB_STATUS); all zero: no scroll bar. */
#define WGL_LB_SB_STL_FIXED_THUMB ((uint32_t)0x01)
#define WGL_LB_SB_STL_KEEP_TRACK  ((uint32_t)0x02)
#define WGL_LB_SB_STL_APP_STATUS  ((uint32_t)0x04)
typedef struct _WGL_LB_SB_ATTR_T {
    uint32_t ui4_style;
    GL_RECT_T t_rect; /* content coordinates */
    WGL_INSET_T t_thumb_inset;
    uint32_t ui4_thumb_size;    /* minimum, or the fixed size */
    GL_COLOR_T at_track_clr[3]; /* enabled, disabled, focused */
    HANDLE_T ah_track_img[3];
    GL_COLOR_T at_thumb_clr[3];
    HANDLE_T ah_thumb_img[3];
} WGL_LB_SB_ATTR_T;

typedef struct _WGL_LB_SB_STATUS_T {
    uint32_t ui4_visible;
    uint32_t ui4_total;
    uint32_t ui4_position;
} WGL_LB_SB_STATUS_T;

/* The highlighted element's look (WGL_CNT_LB_SET_HLT_ATTR): drawn enlarged
 * by the insets and on top of the others (SPECIAL; also while the widget is
 * not focused with UNFOCUSED), its background from the six images (IMG:
 * highlighted focused, unfocused, pushed, then the same for a selected
 * element), and its texts scrolling when they do not fit (SCROLL). */
#define WGL_LB_HLT_SPECIAL   ((uint32_t)0x01)
#define WGL_LB_HLT_UNFOCUSED ((uint32_t)0x02)
#define WGL_LB_HLT_IMG       ((uint32_t)0x08)
#define WGL_LB_HLT_SCROLL    ((uint32_t)0x10)

/* The text scroll of the highlighted element's cells. */
#define WGL_LB_SCRL_ENTER     ((uint32_t)0x01) /* the text moves in from the far edge */
#define WGL_LB_SCRL_LEAVE     ((uint32_t)0x02) /* and on until it has left */
#define WGL_LB_SCRL_ENDLESS   ((uint32_t)0x04) /* passes must be 0 */
#define WGL_LB_SCRL_UNFOCUSED ((uint32_t)0x08) /* scroll also while the widget is not focused */
#define WGL_LB_SCRL_DELAY     ((uint32_t)0x10) /* wait the start delay first */
#define WGL_LB_SCRL_KEEP      ((uint32_t)0x20) /* keep the position while not focused */
typedef struct _WGL_LB_TEXT_SCRL_T {
    uint32_t ui4_flags;
    uint32_t ui4_passes;
    uint32_t ui4_interval_ms; /* at least 10 */
    uint32_t ui4_delay_ms;
    uint8_t ui1_timer_kind; /* 0: the steps' timers run on "wm_thread", 1: through the application */
} WGL_LB_TEXT_SCRL_T;

typedef struct _WGL_LB_HLT_ATTR_T {
    uint32_t ui4_flags; /* WGL_LB_HLT_* */
    uint16_t ui2_inset_left, ui2_inset_top, ui2_inset_right, ui2_inset_bottom;
    HANDLE_T ah_img[6];
    WGL_LB_TEXT_SCRL_T t_scrl;
} WGL_LB_HLT_ATTR_T;

/* The animated highlight (WGL_CNT_LB_SET_ANIM_ATTR): flags (0x02 paint it),
 * a copy of the highlight insets, an image (none: the highlight's colour),
 * the two animation bytes of WGL_CNT_LB_SET_ANIM_PARAM. */
typedef struct _WGL_LB_ANIM_ATTR_T {
    uint32_t ui4_flags;
    uint16_t ui2_inset_left, ui2_inset_top, ui2_inset_right, ui2_inset_bottom;
    HANDLE_T h_img;
    uint8_t aui1_param[2];
} WGL_LB_ANIM_ATTR_T;

/* The paragraph direction of Arabic cell texts: the common type attribute
 * commands with kind 0 and a level byte, or none for automatic. */
#ifndef WGL_CMD_COMMON_SET_BIDI_BASE
#define WGL_CMD_COMMON_SET_BIDI_BASE WGL_CMD_COMMON_SET_TYPE_ATTR
#define WGL_CMD_COMMON_GET_BIDI_BASE WGL_CMD_COMMON_GET_TYPE_ATTR
#endif
typedef struct _WGL_LB_BIDI_BASE_T {
    uint32_t ui4_kind; /* 0 */
    uint8_t *pui1_level;
} WGL_LB_BIDI_BASE_T;

/* Registers the widget (bit 0) and its default content (bit 1). */
TVMW_API int32_t x_wgl_listbox_init(uint32_t ui4_flags);
TVMW_API int32_t wgl_lb_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
TVMW_API int32_t wgl_lb_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_lb_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_lb_cnt_def_inst_create(void **ppv_inst, void *pv_create);
TVMW_API int32_t wgl_lb_cnt_def_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_lb_cnt_def_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_lb_cnt_def_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects,
                                      uint16_t ui2_state);
TVMW_API int32_t wgl_lb_cli_init(void);

TVMW_EXTERN_C_END

#endif
