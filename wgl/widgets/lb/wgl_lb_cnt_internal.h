// The list box's default content, shared by its parts: the record and the
// protocol's helpers (wgl_lb_cnt.cc), the markers and the commands by kind
// (wgl_lb_cnt_cmd.cc), the painting and the cells (wgl_lb_cnt_paint.cc).
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_CNT_INTERNAL_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_CNT_INTERNAL_H

#include "wgl/widgets/lb/wgl_lb_cnt.h"

#include <algorithm>
#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/lb/wgl_lb_cell.h"
#include "wgl/widgets/lb/wgl_lb_eimg.h"
#include "wgl/widgets/lb/wgl_lb_sb.h"
#include "wgl/widgets/lb/wgl_lb_timer.h"
#include "wgl/widgets/lb/wgl_lb_tsa.h"
#include "wgl/widgets/lb/wgl_lb_vp.h"
#include "x_mem.h"
#include "x_timer.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl_font.h"
#include "x_wgl_anim.h"
#include "x_wgl_bidi.h"
#include "x_wgl_img.h"

namespace tvmw::wgl::lb::cnt {

using tvmw::wgl::w::put_out;
using tvmw::wgl::w::rect_empty;
using tvmw::wgl::w::word;

constexpr uint32_t kOwner = 0xC01;
constexpr uint16_t kNone = WGL_LB_NO_INDEX;
constexpr WGL_INSET_T kListInset{5, 5, 5, 5};
constexpr WGL_INSET_T kElemInset{2, 2, 2, 2};

// A column: width word, insets, the attributes its cells fall back to
// (background colours zero at creation: nothing painted), fixed direction.
using CntCol = WGL_LB_CNT_COL_T;

struct Cnt {
    uint8_t ui1_state;
    uint8_t ui1_bdr_flag;
    uint32_t ui4_style;
    uint32_t ui4_mark_mode;
    WGL_CANVAS_STATUS_T t_cvsst;
    uintptr_t z_cb_tag;
    GL_RECT_T t_rect;
    GL_RECT_T t_inner;
    GL_RECT_T t_list_area;
    GL_RECT_T t_elem_area;
    WGL_INSET_T t_bdr_inset;
    WGL_INSET_T t_list_inset;
    WGL_INSET_T t_elem_inset;
    uint16_t ui2_elem_height, ui2_elem_dist;
    WGL_LB_CNT_CB_FCT_T pf_cb;
    GL_COLOR_T at_bk_clr[3];
    GL_COLOR_T at_list_bk_clr[3];
    GL_COLOR_T at_text_clr[3];
    GL_COLOR_T at_text_bk_clr[3];
    GL_COLOR_T at_elem_bk_clr[7];
    HANDLE_T ah_elem_bk_img[WGL_LB_ELEM_BK_IMG_NUM];  // system images at creation
    HANDLE_T ah_bk_img[3];                            // content background: system images at creation
    HANDLE_T ah_list_bk_img[3];                       // list area: none at creation
    HANDLE_T h_font;
    WGL_FONT_INFO_EX_T t_font_ex;
    uint8_t ui1_text_dir;
    uint8_t ui1_mirror;
    uint8_t ui1_bidi_auto, ui1_bidi_level;
    WGL_LB_HLT_ATTR_T t_hlt_attr;
    WGL_LB_ANIM_ATTR_T t_anim_attr;
    WGL_ANIM_STATUS_T t_anim_state;  // the highlight animation's last frame, typed
    LB_HETSM_T t_hetsm;              // the highlighted element's scrolling texts
    uint8_t ui1_col_num;
    const WGL_LB_COL_T *pt_col;
    CntCol *pt_cols;
    WGL_LB_CELL_POOL_T t_cells;  // the cells' own attributes
    uint16_t ui2_elem_num;
    WGL_LB_ELEM_T *pt_first;
    const WGL_LB_ELEM_T *pt_cur;  // the paint walk's cursor, dropped on every change of the list
    uint16_t ui2_cur;
    WGL_VP_T t_vp;
    WGL_FRLM_T t_frlm;
    WGL_LB_SB_T t_sb;
    WGL_LB_SB_ATTR_T t_sb_attr;
    WGL_LB_DIRTY_LIST_T t_dirty;
    WGL_LB_MARKS_T t_hlt_marks;
    WGL_LB_MARKS_T t_scroll_marks;
    const uint16_t *pui2_hlt;
    const WGL_LB_LIST_T *pt_list;  // the widget's list, its cursor where the last change was
    ANM_TRQ_T t_trq;               // the text scroller's timer requests
    ANM_TWL_T t_twl;               // those whose timers run
    uint32_t ui4_paint_tick;
    UTF16_T *pw2s_work;
    uint32_t ui4_work_units;
    // The content text line (a message in an empty list, say): display and
    // logical buffers in one block of 2 x capacity units.
    UTF16_T *pw2s_line;
    uint16_t ui2_line_cap;
    uint16_t ui2_line_disp_len;
    uint16_t ui2_line_logic_len;
    uint16_t ui2_line_disp_off;  // where the display text starts in its buffer
    uint8_t ui1_line_align;
    GL_RECT_T t_line_rect;
    GL_RECT_T t_line_placed;
};

// The system colours of the three-entry targets and the element states.
constexpr uint8_t kBkSysImg[3] = {56, 57, 58};
constexpr uint8_t kBkSys[3] = {43, 44, 45}, kListSys[3] = {46, 47, 48}, kTextSys[3] = {40, 41, 42},
                  kElemSys[7] = {49, 50, 51, 52, 53, 54, 55}, kCellTextSys[7] = {56, 57, 58, 59, 60, 61, 62};

// The record and the protocol (wgl_lb_cnt.cc).
int32_t i32_clamp(int64_t v);
uint32_t pitch(const Cnt *c);
int64_t elem_top(const Cnt *c, int32_t area_top, int32_t offset, uint16_t first, uint16_t index);
int32_t layout(Cnt *c);
int32_t set_rect(Cnt *c, const GL_RECT_T *pt_rect, const WGL_INSET_T *pt_inset);
int64_t area(const GL_RECT_T &r);
GL_RECT_T unite(const GL_RECT_T &a, const GL_RECT_T &b);
void dirty(Cnt *c, const GL_RECT_T &r);
void dirty_all(Cnt *c);
int32_t dirty_elem(Cnt *c, uint16_t index);
void dirty_range(Cnt *c, uint16_t first, uint16_t last);
void dirty_cell(Cnt *c, uint16_t index, uint8_t col, WGL_LB_DIRTY_LIST_T *pt_out);
GL_RECT_T elem_rect(const Cnt *c, uint16_t index, uint16_t first, int32_t offset);
int32_t sys_colors(Cnt *c, const uint8_t *idx, uint32_t n, GL_COLOR_T *out);
int32_t set_color(Cnt *c, uint8_t tgt, const WGL_COLOR_INFO_T *info);
int32_t set_image(Cnt *c, uint8_t tgt, const WGL_IMG_INFO_T *info);
int32_t get_color(Cnt *c, uint8_t tgt, WGL_COLOR_INFO_T *info);
int32_t font_by_state(Cnt *c);
int32_t sys_font(WGL_FONT_INFO_T *pt_fi);
int32_t vp_err(int32_t r);
uint16_t margin_of(int16_t m);
int32_t target_rect(Cnt *c, const WGL_LB_INDEX_MARGIN_T *im, GL_RECT_T *out);
int32_t check_cmd(Cnt *c, bool b_page, const void *pv1, void *pv2);
int32_t get_view(Cnt *c, void *pv1, void *pv2);
int32_t visible(Cnt *c, uint16_t *f, uint16_t *l);
void init_elem_data(const Cnt *c, WGL_LB_ELEM_T *e);
int32_t free_elem_cells(Cnt *c, WGL_LB_ELEM_T *e);
int32_t set_sb(Cnt *c, const WGL_LB_SB_ATTR_T *a);
bool inset_ok(const WGL_INSET_T &in);
bool align_code_ok(uint8_t a);
int32_t col_attr(Cnt *c, uint32_t cmd, uint32_t ui4_col, void *pv2);
int32_t set_hlt_attr(Cnt *c, const WGL_LB_HLT_ATTR_T *a);
int32_t change_size(Cnt *c, uint8_t mode, uint16_t height, uint16_t count, uint16_t dist);
UTF16_T *line_logic(Cnt *c);
int32_t place_line(Cnt *c);
int32_t set_line(Cnt *c, const UTF16_T *t, uint32_t m);
const WGL_LB_ELEM_T *elem_at(Cnt *c, uint16_t index);
int32_t get_timer_req(Cnt *c, WGL_LB_TIMER_REQ_T *out);
int32_t timer_fired(Cnt *c, const WGL_LB_TIMER_FIRED_T *f);

// Markers and commands (wgl_lb_cnt_cmd.cc).
GL_RECT_T mark_rect(HANDLE_T h, int32_t x, int32_t y);
int32_t proto_cmd(Cnt *c, uint32_t cmd, void *pv1, void *pv2);
int32_t attr_cmd(Cnt *c, uint32_t cmd, void *pv1, void *pv2);

// Painting and cells (wgl_lb_cnt_paint.cc).
const WGL_LB_ELEM_T *elem_at(Cnt *c, uint16_t index);
void paint_all(Cnt *c, HANDLE_T gc, const GL_RECT_T &upd, uint16_t st);
void destroy(Cnt *c);

}  // namespace tvmw::wgl::lb::cnt

#endif
