// The list box's default content: the attributes of its columns and the
// ones a single cell may have of its own (alignment, background and text
// colours, background images, font and font set), the pool the cells'
// records come from, and the column and cell attribute commands
// (x_wgl_lb.h, WGL_CNT_LB_*_COL_* and *_CELL_*). A cell without a record
// of its own, or without its own value of a kind, takes its column's; the
// element's background lies under both. The caller holds the widget's
// instance lock.
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_CELL_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_CELL_H

#include <stdint.h>

#include "x_wgl_font.h"
#include "x_wgl_lb.h"

#ifdef __cplusplus
extern "C" {
#endif

// What a column holds for its cells and a cell may hold of its own. The
// sets of seven are by element state (normal, disabled, highlighted
// focused, highlighted not focused, pushed, selected, disabled and
// selected); the font set by normal, highlighted focused, highlighted not
// focused, selected.
typedef struct _WGL_LB_CNT_CATTR_T {
    uint8_t ui1_align;
    GL_COLOR_T at_bk_clr[7];
    GL_COLOR_T at_text_clr[7];
    HANDLE_T h_font;  // the font of the set's first entry
    WGL_FONT_INFO_T at_font[4];
    HANDLE_T ah_bk_img[7];
} WGL_LB_CNT_CATTR_T;

// A column of the content.
typedef struct _WGL_LB_CNT_COL_T {
    uint16_t ui2_width;  // WGL_LB_COL_WIDTH_*
    WGL_INSET_T t_inset;
    WGL_LB_CNT_CATTR_T t_attr;
    uint8_t b_dir_fixed;  // texts always left to right, their alignment never mirrored
    uint8_t b_reserved;   // kept only
} WGL_LB_CNT_COL_T;

// Which of a cell's attributes are its own.
#define WGL_LB_CELL_OWN_ALIGN    ((uint16_t)0x01)
#define WGL_LB_CELL_OWN_BK_CLR   ((uint16_t)0x02)
#define WGL_LB_CELL_OWN_TEXT_CLR ((uint16_t)0x04)
#define WGL_LB_CELL_OWN_FONT     ((uint16_t)0x08)
#define WGL_LB_CELL_OWN_BK_IMG   ((uint16_t)0x10)
#define WGL_LB_CELL_OWN_FONT_SET ((uint16_t)0x20)

// A cell's own attributes: taken from the pool with copies of all its
// column's, given back when the last own one is dropped.
typedef struct _WGL_LB_CNT_CELL_ATTR_T {
    uint16_t ui2_own;
    WGL_LB_CNT_CATTR_T t_attr;
} WGL_LB_CNT_CELL_ATTR_T;

// The records come from a node pool of the framework, 32 to a block, set
// up with the first record: a list whose cells have no attributes of their
// own takes no memory for them. Blocks stay until the pool goes.
#define WGL_LB_CELL_POOL_BLOCK 32
typedef struct _WGL_LB_CELL_POOL_T {
    WGL_NPM_T t_npm;
    uint8_t b_ready;
    uint32_t ui4_used;  // records held by cells
} WGL_LB_CELL_POOL_T;

void wgl_lb_cell_pool_init(WGL_LB_CELL_POOL_T *pt_pool);
// Frees the pool's blocks and every record with them.
void wgl_lb_cell_pool_deinit(WGL_LB_CELL_POOL_T *pt_pool);
// A cell's record back to the pool, the cell's pointer cleared.
void wgl_lb_cell_release(WGL_LB_CELL_POOL_T *pt_pool, WGL_LB_CNT_CELL_ATTR_T **ppt_attr);

// Where a cell's attribute of a kind (WGL_LB_CELL_OWN_*) comes from: the
// cell's record when it holds its own, else the column's.
const WGL_LB_CNT_CATTR_T *wgl_lb_cell_src(const WGL_LB_CNT_CELL_ATTR_T *pt_cell, const WGL_LB_CNT_CATTR_T *pt_col,
                                          uint16_t ui2_kind);

// A column's fonts at creation: all four the content's font, its handle.
void wgl_lb_col_font_init(WGL_LB_CNT_CATTR_T *pt_col, const WGL_FONT_INFO_T *pt_font, HANDLE_T h_font);

// What a column or cell command works on: the pool, the content's font
// list and font pair, the column and whether it holds texts, and for a
// cell command the cell's record pointer.
typedef struct _WGL_LB_CELL_CTX_T {
    WGL_LB_CELL_POOL_T *pt_pool;
    WGL_FRLM_T *pt_frlm;
    const WGL_FONT_INFO_EX_T *pt_pair;
    WGL_LB_CNT_COL_T *pt_col;
    uint8_t b_text;
    WGL_LB_CNT_CELL_ATTR_T **ppt_cell;
} WGL_LB_CELL_CTX_T;

// A column command (background images, font, font set, fixed direction,
// reserved byte, font attribute) with its second parameter and the kind
// byte of WGL_CNT_LB_SET_COL_FONT_ATTR.
int32_t wgl_lb_col_cmd(const WGL_LB_CELL_CTX_T *pt_ctx, uint32_t ui4_cmd, uint8_t ui1_kind, void *pv_param2);
// A cell command with its target byte (1 background, 2 text colours) and
// its second parameter.
int32_t wgl_lb_cell_cmd(const WGL_LB_CELL_CTX_T *pt_ctx, uint32_t ui4_cmd, uint8_t ui1_tgt, void *pv_param2);

#ifdef __cplusplus
}
#endif

#endif
