// The list box's default content (content type 0xC01): its create record
// and its part of every element. The widget builds the create record and
// reserves the element part; everything else the content keeps to itself
// and reaches through its command slot (x_wgl_lb.h, WGL_CNT_LB_*).
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_CNT_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_CNT_H

#include <stddef.h>
#include <stdint.h>

#include "wgl/widgets/lb/wgl_lb_elem.h"
#include "x_wgl_lb.h"

#ifdef __cplusplus
extern "C" {
#endif

// The third field of the content create info points to it.
typedef struct _WGL_LB_CNT_INIT_T {
    uint32_t ui4_style;
    uint8_t ui1_state;
    uint16_t ui2_elem_max;
    uint8_t ui1_col_num;
    const WGL_LB_COL_T *pt_col;
    const WGL_LB_COL_INIT_T *pt_col_init;
    uint16_t ui2_elem_height;
    uint16_t ui2_elem_dist;
    uint8_t ui1_bdr;
    const uint16_t *pui2_hlt;  // the widget's highlight index, read under its lock (markers)
    // The widget's element list, read under its lock: after an element comes
    // or goes its cursor {index, element} is where the change was, and the
    // content's paint cursor starts from there instead of the first element.
    const WGL_LB_LIST_T *pt_list;
} WGL_LB_CNT_INIT_T;

// One column of the content's part of an element: the cell's own
// attributes (wgl_lb_cell.h), NULL while it has none.
struct _WGL_LB_CNT_CELL_ATTR_T;
typedef struct _WGL_LB_CNT_CELL_SLOT_T {
    uint32_t ui4_reserved;
    struct _WGL_LB_CNT_CELL_ATTR_T *pt_attr;
} WGL_LB_CNT_CELL_SLOT_T;

// The content's part of an element: the slot array that follows it.
typedef struct _WGL_LB_CNT_ELEM_DATA_T {
    WGL_LB_CNT_CELL_SLOT_T *at_slot;
} WGL_LB_CNT_ELEM_DATA_T;

// Bytes of the content's part for a column count.
size_t wgl_lb_cnt_elem_data_size(uint8_t ui1_col_num);

// Adds a rectangle to a dirty list of at most WGL_LB_DIRTY_MAX, merging
// overlapping ones and ones that share a whole edge.
void wgl_lb_dirty_add(WGL_LB_DIRTY_LIST_T *pt_list, const GL_RECT_T *pt_rect);

#ifdef __cplusplus
}
#endif

#endif
