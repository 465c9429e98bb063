// Where a navigation key leads in the grid browser, as a plain function of
// the grid, the list and the visible range, with two look-ups for what it
// needs of single items (their state and their item data). It moves
// nothing. x_wgl_mbw_get_nvgt_info wraps it with look-ups that read the
// browser's copies for visible items and ask the host for the others.
//
// Every index is computed in 64 bits; a target outside the list is never
// looked up. A skip search ends after it has seen every item once (no move)
// instead of running round a line whose items are all skipped.
#ifndef TVMW_WGL_WIDGETS_MBW_WGL_MBW_NVGT_H
#define TVMW_WGL_WIDGETS_MBW_WGL_MBW_NVGT_H

#include <stdint.h>

#include "x_wgl_mbw.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _WGL_MBW_NVGT_CFG_T {
    uint32_t ui4_style;  // WGL_STL_MBW_*
    uint32_t ui4_col_num;
    uint32_t ui4_row_num;
    uint32_t ui4_item_num;  // N, above 0
    uint32_t ui4_first;     // F..L, the visible range
    uint32_t ui4_last;
    uint32_t ui4_scroll_margin;
    WGL_MBW_NVGT_ATTR_T t_attr;
    // The state of an item below N: 0 or the failure the call answers.
    int32_t (*pf_state)(void *pv_tag, uint32_t ui4_item, uint32_t *pui4_state);
    // The item data of an item below N: 0 or the failure.
    int32_t (*pf_data)(void *pv_tag, uint32_t ui4_item, WGL_MBW_ITEM_DATA_T *pt_data);
    void *pv_tag;
} WGL_MBW_NVGT_CFG_T;

// -1 for a null record or configuration, a kind above 5, an empty list or a
// start not below N; a look-up's failure; else 0 with the record filled.
int32_t wgl_mbw_nvgt(const WGL_MBW_NVGT_CFG_T *pt_cfg, uint32_t ui4_start, uint32_t ui4_kind,
                     WGL_MBW_NVGT_INFO_T *pt_info);

#ifdef __cplusplus
}
#endif

#endif
