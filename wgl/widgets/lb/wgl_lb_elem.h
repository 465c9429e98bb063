// The list box's elements: the record layout of one element (head, cells,
// strings, image sets, the content's data, each sub-block aligned for any
// type) and the list itself. The list keeps a tail and a cursor {index,
// element} beside its head, so reaching an index walks from the nearest of
// the three: a key step, a paint walk or a lookup costs the distance moved,
// never the distance from the top. No locks: the widget's instance lock
// serialises them.
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_ELEM_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_ELEM_H

#include <stddef.h>
#include <stdint.h>

#include "x_wgl_lb.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _WGL_LB_TEXT_CELL_T {
    UTF16_T *w2s_disp;   // display order, shaped
    UTF16_T *w2s_logic;  // as the application gave it
} WGL_LB_TEXT_CELL_T;

typedef union _WGL_LB_CELL_T {
    WGL_LB_TEXT_CELL_T t_text;
    HANDLE_T h_img;
    WGL_LB_IMG_SET_T *pt_img_set;
} WGL_LB_CELL_T;

typedef struct _WGL_LB_ELEM_T {
    uint8_t ui1_state;  // WGL_LB_ELEM_STATE_*
    void *pv_cnt_data;
    WGL_LB_CELL_T *at_cell;
    uintptr_t ui4_tag;  // pointer-wide: applications keep pointers in it
    struct _WGL_LB_ELEM_T *pt_prev;
    struct _WGL_LB_ELEM_T *pt_next;
} WGL_LB_ELEM_T;

typedef struct _WGL_LB_COL_T {
    uint32_t ui4_col_type;
    uint32_t ui4_text_cap;  // UTF-16 units with the terminator; 0: no text
} WGL_LB_COL_T;

// Byte offsets inside one element block.
typedef struct _WGL_LB_ELEM_LAYOUT_T {
    size_t z_cells;
    size_t z_texts;
    size_t z_sets;
    size_t z_cnt_data;
    size_t z_elem_size;  // the whole block
    size_t z_text_size;  // one of the two string sets (display, logical), in bytes
    uint8_t ui1_img_set_num;
} WGL_LB_ELEM_LAYOUT_T;

// UTF-16 units of one string of a text column of the given maximum length.
size_t wgl_lb_text_units(uint16_t ui2_max_text_len);

// Fills the column table and the layout; WGLR_OUT_OF_MEMORY when a size
// passes size_t.
int32_t wgl_lb_elem_layout(const WGL_LB_COL_INIT_T *at_cols, uint8_t ui1_col_num, size_t z_cnt_data,
                           WGL_LB_COL_T *at_col_out, WGL_LB_ELEM_LAYOUT_T *pt_layout);

// z_head + ui2_count x z_elem, or WGLR_OUT_OF_MEMORY when it passes size_t.
int32_t wgl_lb_block_size(size_t z_head, size_t z_elem, uint32_t ui4_count, size_t *pz_size);

// Lays an empty element out in its block: texts empty, images none, image
// sets the default (all none), state 0, tag 0, unlinked.
void wgl_lb_elem_init(void *pv_block, const WGL_LB_ELEM_LAYOUT_T *pt_layout, const WGL_LB_COL_T *at_col,
                      uint8_t ui1_col_num);

typedef struct _WGL_LB_LIST_T {
    WGL_LB_ELEM_T *pt_first;
    WGL_LB_ELEM_T *pt_tail;
    uint16_t ui2_num;
    uint16_t ui2_cur;  // index of pt_cur, valid while pt_cur is set
    WGL_LB_ELEM_T *pt_cur;
    uint32_t ui4_steps;  // links followed by lookups: the work a test counts
} WGL_LB_LIST_T;

void wgl_lb_list_init(WGL_LB_LIST_T *pt_list);
// The element at an index, NULL past the end; the cursor moves there.
WGL_LB_ELEM_T *wgl_lb_list_at(WGL_LB_LIST_T *pt_list, uint16_t ui2_index);
// Links an element in at an index (at most the count); WGLR_INV_ARG past
// it or when the list is full.
int32_t wgl_lb_list_insert(WGL_LB_LIST_T *pt_list, uint16_t ui2_index, WGL_LB_ELEM_T *pt_elem);
// Unlinks the element at an index and returns it, NULL past the end.
WGL_LB_ELEM_T *wgl_lb_list_remove(WGL_LB_LIST_T *pt_list, uint16_t ui2_index);

// The first element at or after `from`, not after `to`, that is enabled,
// with its index; NULL when there is none or from <= to < count fails.
WGL_LB_ELEM_T *wgl_lb_list_find_enabled_fwd(WGL_LB_LIST_T *pt_list, uint16_t ui2_from, uint16_t ui2_to,
                                            uint16_t *pui2_index);
// The nearest enabled element at or before `from`, not before `to`; NULL
// when there is none or to <= from < count fails.
WGL_LB_ELEM_T *wgl_lb_list_find_enabled_back(WGL_LB_LIST_T *pt_list, uint16_t ui2_from, uint16_t ui2_to,
                                             uint16_t *pui2_index);

#ifdef __cplusplus
}
#endif

#endif
