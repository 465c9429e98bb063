// The list box's highlight and selection rules over its element list,
// without the framework: select, unselect, the select key's toggle and what
// an insertion or a deletion does to the highlight and the selection. The
// widget calls them under its instance lock and notifies afterwards from
// what they report. A refusal changes nothing. In a single-selection list
// the one selected index is kept, so no rule searches the list for it.
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_SEL_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_SEL_H

#include "wgl/widgets/lb/wgl_lb_elem.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _WGL_LB_SEL_T {
    WGL_LB_LIST_T t_list;
    uint32_t ui4_style;
    uint16_t ui2_hlt;  // WGL_LB_NO_INDEX: none
    uint16_t ui2_sel_num;
    uint16_t ui2_sel_one;  // single selection: the selected index, or WGL_LB_NO_INDEX
} WGL_LB_SEL_T;

// What changed, for the notifications: each WGL_LB_NO_INDEX when not.
typedef struct _WGL_LB_SEL_CHANGE_T {
    uint16_t ui2_hlt_lost;
    uint16_t ui2_hlt_gained;
    uint16_t ui2_unsel;
    uint16_t ui2_sel;
} WGL_LB_SEL_CHANGE_T;

void wgl_lb_sel_change_clear(WGL_LB_SEL_CHANGE_T *pt_chg);

int32_t wgl_lb_sel_select(WGL_LB_SEL_T *pt_sel, uint16_t ui2_index, WGL_LB_SEL_CHANGE_T *pt_chg);
int32_t wgl_lb_sel_unselect(WGL_LB_SEL_T *pt_sel, uint16_t ui2_index, WGL_LB_SEL_CHANGE_T *pt_chg);
// The select key's release on the highlighted element.
int32_t wgl_lb_sel_toggle_hlt(WGL_LB_SEL_T *pt_sel, WGL_LB_SEL_CHANGE_T *pt_chg);
// Links an element (state 0) in at an index and applies the rules.
int32_t wgl_lb_sel_insert(WGL_LB_SEL_T *pt_sel, uint16_t ui2_index, WGL_LB_ELEM_T *pt_elem,
                          WGL_LB_SEL_CHANGE_T *pt_chg);
// Unlinks the element at an index and applies the rules; NULL past the end.
WGL_LB_ELEM_T *wgl_lb_sel_delete(WGL_LB_SEL_T *pt_sel, uint16_t ui2_index, WGL_LB_SEL_CHANGE_T *pt_chg);
// Moves the highlight to an enabled element; under WGL_STL_LB_SEL_FOLLOWS_HLT
// the selection goes with it. WGLR_INV_ARG for an index past the end or a
// disabled element.
int32_t wgl_lb_sel_set_hlt(WGL_LB_SEL_T *pt_sel, uint16_t ui2_index, WGL_LB_SEL_CHANGE_T *pt_chg);
// Where the next (dir 1) or previous (dir -1) key takes the highlight:
#define WGL_LB_STEP_NONE  ((uint8_t)0)  // nowhere: empty, one element, nothing enabled
#define WGL_LB_STEP_MOVE  ((uint8_t)1)  // to *pui2_target (wrapping unless WGL_STL_LB_NO_WRAP)
#define WGL_LB_STEP_REACH ((uint8_t)2)  // the end under WGL_STL_LB_NO_WRAP: notify reach top or bottom
uint8_t wgl_lb_sel_step_target(WGL_LB_SEL_T *pt_sel, int i4_dir, uint16_t *pui2_target);
// The invariants: 0, or WGLR_INTERNAL naming none of them. Walks the list.
int32_t wgl_lb_sel_check(WGL_LB_SEL_T *pt_sel);

#ifdef __cplusplus
}
#endif

#endif
