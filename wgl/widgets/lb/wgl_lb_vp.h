// The list box's element viewport: which part of a vertical list of equally
// tall elements a viewport of a given height shows, and how that range moves
// when an element must be shown. It knows sizes and counts only. Plain
// functions on a record the content embeds; no allocation, no lock (the
// caller holds the widget's instance lock).
//
// Sizes and counts are 16-bit; every product of a count and an element
// pitch is computed in 64 bits, so no list length or size wraps. A record
// whose pitch (element size + distance) is 0 is refused by every operation
// (WGL_VPR_INV_INDEX), and so are the size changes that would make one.
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_VP_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_VP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WGL_VPR_OK        ((int32_t)0)
#define WGL_VPR_EMPTY     ((int32_t)-1305)
#define WGL_VPR_INV_INDEX ((int32_t)-1306)

// Stands in first and last while the list is empty. It is also a legal
// index of a long list: emptiness is a count of 0, never this value.
#define WGL_VP_NO_ELEM ((uint16_t)0xFA01)

typedef struct _WGL_VP_T {
    uint16_t ui2_elem_size;      // S
    uint16_t ui2_elem_dist;      // D
    uint16_t ui2_vp_size;        // V
    uint16_t ui2_elem_num_base;  // B: whole elements that fit
    uint16_t ui2_page_size;      // N: elements per page
    uint16_t ui2_page_px;        // P = B x (S + D)
    uint16_t ui2_elem_num;       // C
    int32_t i4_offset;           // y of the first visible element
    uint16_t ui2_first;
    uint16_t ui2_last;           // partly visible ones included
    uint16_t ui2_last_page_num;  // L: elements on the last page
} WGL_VP_T;

typedef struct _WGL_VP_RANGE_T {
    int32_t i4_offset;
    uint16_t ui2_first;
    uint16_t ui2_last;
} WGL_VP_RANGE_T;

int32_t wgl_vp_init(uint16_t ui2_vp_size, uint16_t ui2_elem_size, uint16_t ui2_elem_dist, uint16_t ui2_elem_num,
                    WGL_VP_T *pt_vp);
int32_t wgl_vp_set_vp_size(WGL_VP_T *pt_vp, uint16_t ui2_vp_size);
int32_t wgl_vp_add_elem(WGL_VP_T *pt_vp);
int32_t wgl_vp_del_elem(WGL_VP_T *pt_vp);
int32_t wgl_vp_clear(WGL_VP_T *pt_vp);
int32_t wgl_vp_get_range(const WGL_VP_T *pt_vp, uint16_t *pui2_first, uint16_t *pui2_last, int32_t *pi4_offset);
int32_t wgl_vp_get_visible_range(const WGL_VP_T *pt_vp, uint16_t *pui2_first, uint16_t *pui2_last);
uint16_t wgl_vp_get_elem_num_base(const WGL_VP_T *pt_vp);
int32_t wgl_vp_check_visibility_minimal_move(WGL_VP_T *pt_vp, uint16_t ui2_index, uint16_t ui2_margin,
                                             uint8_t ui1_apply, uint8_t *pui1_changed, WGL_VP_RANGE_T *pt_range);
int32_t wgl_vp_ensure_visible_prefer_center(WGL_VP_T *pt_vp, uint16_t ui2_index);
int32_t wgl_vp_check_visibility_no_scroll(WGL_VP_T *pt_vp, uint16_t ui2_index, uint8_t ui1_apply, uint8_t *pui1_changed,
                                          WGL_VP_RANGE_T *pt_range);
int32_t wgl_vp_move_visible(WGL_VP_T *pt_vp, uint16_t ui2_index, uint16_t ui2_slot);
int32_t wgl_vp_show_last_page(WGL_VP_T *pt_vp, uint8_t *pui1_changed);
int32_t wgl_vp_change_element_size(WGL_VP_T *pt_vp, uint8_t ui1_mode, uint16_t ui2_elem_size, uint16_t ui2_count);

#ifdef __cplusplus
}
#endif

#endif
