// The teletext widget's three small containers over node pools: the app
// panel list (by virtual grid row), the app mask map (by teletext row) and
// the update-rectangle manager (in order of addition). No locks: their owner
// (the content database, the widget) serialises them.
#ifndef TVMW_WGL_WIDGETS_TTX_WGL_TTX_LIST_H
#define TVMW_WGL_WIDGETS_TTX_WGL_TTX_LIST_H

#include "x_wgl_ttx.h"
#include "x_wgl_util.h"

// Holds row-keyed records and pending rectangles in linked nodes that each container draws from
// its own pool. Init must run first, because it zeroes the container and sets up that pool; deinit
// releases every node at once, so node pointers die with it. Row lists stay in ascending order
// with one node per row, and setting an existing row overwrites it in place.
typedef struct _WGL_TTX_APL_NODE_T {
    uint8_t ui1_visible;  // bit 0
    uint8_t ui1_vgrid_row;
    WGL_TTX_APP_PNL_T t_info;
    struct _WGL_TTX_APL_NODE_T *pt_prev;
    struct _WGL_TTX_APL_NODE_T *pt_next;
} WGL_TTX_APL_NODE_T;

typedef struct _WGL_TTX_APL_T {
    WGL_NPM_T t_npm;
    uint8_t ui1_num;
    WGL_TTX_APL_NODE_T *pt_first;
    WGL_TTX_APL_NODE_T *pt_last;
} WGL_TTX_APL_T;

typedef struct _WGL_TTX_AMM_NODE_T {
    uint8_t ui1_row;
    WGL_TTX_APP_MASK_T t_mask;
    struct _WGL_TTX_AMM_NODE_T *pt_prev;
    struct _WGL_TTX_AMM_NODE_T *pt_next;
} WGL_TTX_AMM_NODE_T;

typedef struct _WGL_TTX_AMM_T {
    WGL_NPM_T t_npm;
    uint8_t ui1_num;
    WGL_TTX_AMM_NODE_T *pt_first;
    WGL_TTX_AMM_NODE_T *pt_last;
} WGL_TTX_AMM_T;

typedef struct _WGL_TTX_PUR_NODE_T {
    int32_t i4_left;
    int32_t i4_top;
    int32_t i4_right;
    int32_t i4_bottom;
    struct _WGL_TTX_PUR_NODE_T *pt_prev;
    struct _WGL_TTX_PUR_NODE_T *pt_next;
} WGL_TTX_PUR_NODE_T;

typedef struct _WGL_TTX_PUM_T {
    WGL_NPM_T t_npm;
    uint16_t ui2_num;
    WGL_TTX_PUR_NODE_T *pt_first;
    WGL_TTX_PUR_NODE_T *pt_last;
} WGL_TTX_PUM_T;

int32_t wgl_ttx_apl_init(WGL_TTX_APL_T *pt_list, uint16_t ui2_first, uint16_t ui2_grow);
int32_t wgl_ttx_apl_deinit(WGL_TTX_APL_T *pt_list);
int32_t wgl_ttx_apl_set_info(WGL_TTX_APL_T *pt_list, uint8_t ui1_row, const WGL_TTX_APP_PNL_T *pt_info);
// A missing row is inserted and reported as changed even when b_visible is false.
int32_t wgl_ttx_apl_set_visb(WGL_TTX_APL_T *pt_list, uint8_t ui1_row, BOOL_T b_visible, BOOL_T *pb_changed);
int32_t wgl_ttx_apl_get_num(const WGL_TTX_APL_T *pt_list, uint8_t *pui1_num);
int32_t wgl_ttx_apl_get_by_idx(const WGL_TTX_APL_T *pt_list, uint8_t ui1_idx, WGL_TTX_APL_NODE_T **ppt_node);
int32_t wgl_ttx_apl_get_by_vgrid(const WGL_TTX_APL_T *pt_list, uint8_t ui1_row, WGL_TTX_APL_NODE_T **ppt_node);

int32_t wgl_ttx_amm_init(WGL_TTX_AMM_T *pt_map, uint16_t ui2_first, uint16_t ui2_grow);
int32_t wgl_ttx_amm_deinit(WGL_TTX_AMM_T *pt_map);
int32_t wgl_ttx_amm_set(WGL_TTX_AMM_T *pt_map, uint8_t ui1_row, const WGL_TTX_APP_MASK_T *pt_mask);
// The result points into the node, so it lasts only until that row is cleared or the map is
// deinitialised.
const WGL_TTX_APP_MASK_T *wgl_ttx_amm_get(const WGL_TTX_AMM_T *pt_map, uint8_t ui1_row);
void wgl_ttx_amm_clear(WGL_TTX_AMM_T *pt_map, uint8_t ui1_row);

int32_t wgl_ttx_pum_init(WGL_TTX_PUM_T *pt_pum, uint16_t ui2_first, uint16_t ui2_grow);
int32_t wgl_ttx_pum_deinit(WGL_TTX_PUM_T *pt_pum);
void wgl_ttx_pum_clear(WGL_TTX_PUM_T *pt_pum);
// Grows the first stored rectangle that passes the merge test, else appends. Stored (0,0,10,10)
// plus (5,0,15,10) has box 150 against areas 200, giving (0,0,15,10).
int32_t wgl_ttx_pum_add_rect(WGL_TTX_PUM_T *pt_pum, const GL_RECT_T *pt_rect);
// Restarts after each merge, since a grown rectangle may now reach ones already tested.
int32_t wgl_ttx_pum_compact(WGL_TTX_PUM_T *pt_pum, uint16_t *pui2_num);
// Pops the oldest entry; when empty, returns WGLR_INV_CMD and a zero rectangle.
int32_t wgl_ttx_pum_remove_rect(WGL_TTX_PUM_T *pt_pum, GL_RECT_T *pt_rect);

#endif
