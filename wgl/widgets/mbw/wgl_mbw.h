// The grid browser's instance record and what its three files share: the
// calling pattern (handle, record, instance lock), the host's callbacks, and
// the operations that run under the lock, which the event handler chains.
//
// Every operation here runs under the instance lock taken by a Hold, inside
// the framework's named allowance for the browser: the host's callbacks 3-8
// and the browser's own frame calls (visibility, moves without repaint,
// coordinates, commands to its frames, queued repaints) are made under it.
// None of those takes the hierarchy lock. The application's key and event
// handlers and x_wgl_default_msg_proc run after the hold is let go.
#ifndef TVMW_WGL_WIDGETS_MBW_WGL_MBW_H
#define TVMW_WGL_WIDGETS_MBW_WGL_MBW_H

#include <cstdint>
#include <optional>

#include "wgl/wgl_lock.h"
#include "x_os.h"
#include "x_wgl_mbw.h"

namespace tvmw::wgl::mbw {

// Per container: the area its next repaint must cover, in browser-frame
// coordinates (its own rectangle while not dirty).
struct DirtyRect {
    uint8_t ui1_dirty;
    GL_RECT_T t_rect;
};

constexpr uint8_t kNoColor = 0x01, kNoImage = 0x02;

// One allocation: the record, then its four arrays of P entries.
struct Inst {
    HANDLE_T h_browser;
    HANDLE_T h_item_area;
    uint8_t ui1_flags;
    uint32_t ui4_hlt_idx;
    uint32_t ui4_col_num, ui4_row_num;
    uint32_t ui4_style;
    uint32_t ui4_item_num;
    uint32_t ui4_scroll_margin;
    uint16_t ui2_state;
    uint8_t b_in_transition;
    // x_wgl_mbw_dm_lock: the instance pointer it holds, its thread and its
    // nesting depth.
    void *pv_dm_lock;
    X_OS_DRV_THREAD_ID_T t_dm_owner;
    uint32_t ui4_dm_depth;
    uintptr_t ui4_app_tag;
    WGL_MBW_ITEM_CTNR_T t_hlt_ctnr;
    uint8_t b_repaint_all;
    DirtyRect *at_dirty;
    WGL_MBW_ITEM_CTNR_T *at_ctnr;
    uint32_t *aui4_state;
    WGL_MBW_ITEM_DATA_T *at_item_data;
    WGL_MBW_KEY_MAP_T t_key_map;
    uint32_t ui4_first, ui4_last;
    WGL_MBW_HLT_ITEM_INFO_T t_hlt_info;
    WGL_MBW_NVGT_ATTR_T t_nvgt_attr;
    WGL_MBW_FCT_TBL_T t_fct_tbl;
    WGL_MBW_HDLR_REG_T t_key_hdlr, t_evn_hdlr;
    uint8_t ui1_evn;
    WGL_MBW_EVN_DATA_T t_evn_data;
    GL_COLOR_T at_bk_clr[3];
    HANDLE_T ah_bk_img[3];

    uint32_t pages() const { return ui4_col_num * ui4_row_num; }  // P; at most 0xFFFF
    uint32_t line_len() const { return (ui4_style & WGL_STL_MBW_ORDER_BY_COL) != 0 ? ui4_row_num : ui4_col_num; }
    bool has_range() const { return ui4_item_num != 0 && ui4_first != WGL_MBW_NO_INDEX; }
    bool visible(uint32_t i) const { return has_range() && i >= ui4_first && i <= ui4_last; }
    bool hlt_visible() const { return ui4_hlt_idx != WGL_MBW_NO_INDEX && visible(ui4_hlt_idx); }
};

inline WGL_MBW_ITEM_CTNR_INFO_T ctnr_info(Inst *p) { return {1, p->pages(), p->at_ctnr, &p->t_hlt_ctnr}; }

// A handle that is a frame but carries no browser record.
constexpr int32_t kNoRecord = 1;

// The calling pattern: take() answers 0 with the record held, kNoRecord, or
// a failure; release() lets the hold go once and answers the operation's
// result, or the release's failure in its place. The destructor lets go of
// a hold still open.
class Hold {
public:
    Hold() = default;
    ~Hold() { (void)release(0); }  // an early return's result is already decided
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    int32_t take(HANDLE_T h);
    int32_t release(int32_t r);
    Inst *inst = nullptr;
    void *pv_head = nullptr;
    HANDLE_T h = NULL_HANDLE;

private:
    bool b_held_ = false;
    std::optional<InstanceAllowance> t_allow_;
};

// A call on a frame without a record: queries answer -2, changes 0.
inline int32_t as_query(int32_t r) { return r == kNoRecord ? WGLR_INV_HANDLE : r; }
inline int32_t as_change(int32_t r) { return r == kNoRecord ? WGLR_OK : r; }

// The calls marked T: take, and refuse during a transition.
int32_t take_t(Hold &g, HANDLE_T h);

// Host callbacks (the record's tag and browser; results not read).
void cb_update_ctnr(Inst *p, uint32_t ui4_reason, uint32_t ui4_first, uint32_t ui4_last);
void cb_update_hlt(Inst *p, uint32_t ui4_reason, uint32_t ui4_item);
int32_t cb_get_data(Inst *p, uint32_t ui4_first, uint32_t ui4_last, WGL_MBW_ITEM_DATA_T *pt_out);
int32_t cb_get_state(Inst *p, uint32_t ui4_first, uint32_t ui4_last, uint32_t *pui4_out);

// Rectangles in browser-frame coordinates.
int32_t ctnr_rect(Inst *p, uint32_t k, GL_RECT_T *pt_out);
int32_t frame_rect(HANDLE_T h, GL_RECT_T *pt_out);  // x_wgl_get_coords kind 1
GL_RECT_T rect_union(const GL_RECT_T &a, const GL_RECT_T &b);
void extend(DirtyRect &d, const GL_RECT_T &r);

// Operations under the hold.
int32_t op_get_item_state(Inst *p, uint32_t ui4_item, uint32_t *pui4_state);
int32_t op_nvgt(Inst *p, uint32_t ui4_start, uint32_t ui4_kind, WGL_MBW_NVGT_INFO_T *pt_info);
int32_t op_enable_state(Inst *p, uint32_t ui4_item, uint32_t ui4_bits);
int32_t op_disable_state(Inst *p, uint32_t ui4_item, uint32_t ui4_bits);
int32_t op_update_vp(Inst *p, const WGL_MBW_NVGT_INFO_T &t_nvgt);
int32_t op_repaint_vp(Inst *p);
int32_t op_repaint_item(Inst *p, uint32_t ui4_item);
// The range change to F'..L' (64-bit bounds already limited to the list);
// b_delta touches only the containers whose visibility changes.
int32_t op_set_range(Inst *p, uint32_t ui4_first, uint32_t ui4_last, bool b_delta);
int32_t op_reset_dirty(Inst *p);
// The range that shows item t when the view scrolls line by line: forward,
// ending M lines below t's line; backward, starting M lines above it. Not
// limited to the list's end.
void line_range(const Inst *p, int64_t t, bool b_forward, int64_t *pf, int64_t *pl);
int32_t op_show_hlt(Inst *p);
int32_t op_push_bk(Inst *p, bool b_image, bool b_color);

}  // namespace tvmw::wgl::mbw

#endif
