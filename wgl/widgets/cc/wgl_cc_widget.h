// The caption widget (type 972): its instance record and the parts of its
// command path that the widget's files share. One instance per caption
// window; every field is read and written with the instance lock held
// (wgl_get_instance), by the core thread for queued commands and by the
// caller's thread for the synchronous ones.
#ifndef TVMW_WGL_WIDGETS_CC_WGL_CC_WIDGET_H
#define TVMW_WGL_WIDGETS_CC_WGL_CC_WIDGET_H

#include <cstdint>

#include "wgl/widgets/cc/wgl_cc.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_util.h"

// State word.
#define WGL_CC_ST_ENABLED ((uint16_t)0x1)
#define WGL_CC_ST_SHOWN   ((uint16_t)0x2)

// Render flags.
#define WGL_CC_RF_UNPLACED   ((uint16_t)0x001)
#define WGL_CC_RF_CHANGED    ((uint16_t)0x002)
#define WGL_CC_RF_ALL        ((uint16_t)0x004)
#define WGL_CC_RF_FLASH      ((uint16_t)0x010)
#define WGL_CC_RF_FLASH_OFF  ((uint16_t)0x020)
#define WGL_CC_RF_SMTH_SCRL  ((uint16_t)0x040)
#define WGL_CC_RF_MULTI_RECT ((uint16_t)0x080)
#define WGL_CC_RF_FONT       ((uint16_t)0x100)
#define WGL_CC_RF_SUSPENDED  ((uint16_t)0x200)
#define WGL_CC_RF_CR_PENDING ((uint16_t)0x400)

// Mode word.
#define WGL_CC_MODE_708 ((uint16_t)0x1)

// Window option bits.
#define WGL_CC_OPT_CARRY_0   ((uint32_t)0x001)
#define WGL_CC_OPT_CARRY_1   ((uint32_t)0x002)
#define WGL_CC_OPT_WRAP      ((uint32_t)0x004)
#define WGL_CC_OPT_HOLD_ROWS ((uint32_t)0x008)
#define WGL_CC_OPT_COL_LIMIT ((uint32_t)0x010)
#define WGL_CC_OPT_ROLL_UP   ((uint32_t)0x020)
#define WGL_CC_OPT_SMTH_SCRL ((uint32_t)0x040)
#define WGL_CC_OPT_DROP_ROWS ((uint32_t)0x100)

#define WGL_CC_STAMPS            15u
#define WGL_CC_SCRL_TIME_MS      264u
#define WGL_CC_AVG_STEP_MS       13
#define WGL_CC_INTERNAL(n)       ((uint32_t)(0x10001C00u + (n)))
#define WGL_CC_CMD_INT_CREATE    WGL_CC_INTERNAL(200)
#define WGL_CC_CMD_INT_DESTROY   WGL_CC_INTERNAL(201)
#define WGL_CC_CMD_INT_PAINT     WGL_CC_INTERNAL(202)
#define WGL_CC_CMD_INT_SIZE      WGL_CC_INTERNAL(203)
#define WGL_CC_CMD_INT_MOVE      WGL_CC_INTERNAL(204)
#define WGL_CC_CMD_INT_ENABLE    WGL_CC_INTERNAL(205)
#define WGL_CC_CMD_INT_PLACED    WGL_CC_INTERNAL(206)
#define WGL_CC_CMD_INT_CLR_CHG   WGL_CC_INTERNAL(207)
#define WGL_CC_CMD_FWD_BORDER    ((uint32_t)0x20000000)
#define WGL_CC_CMD_FWD_CNT_INSET ((uint32_t)0x40380464)

// One entry of the font registration table built by x_wgl_cc_init.
typedef struct _WGL_CC_FONT_REG_TBL_T {
    uint32_t ui4_style_id;
    const WGL_MSFS_FONT_REG_INFO_T *pt_recs;
    uint16_t ui2_num;
} WGL_CC_FONT_REG_TBL_T;

// The window as it is now (and as it was created, for reset).
typedef struct _WGL_CC_WIN_T {
    uint32_t ui4_opts;
    uint8_t ui1_anchor;
    uint16_t ui2_anchor_v;
    uint16_t ui2_anchor_h;
    uint16_t ui2_rows;
    uint16_t ui2_cols;
    uint32_t ui4_stored_1;
    uint32_t ui4_scrl_time;
    uint32_t ui4_stored_2;
    uint16_t ui2_tab_size;
    uint8_t ui1_justify;  // defaults only: the document keeps the current one
    uint8_t ui1_effect;
    uint8_t ui1_effect_dir;
    uint32_t ui4_effect_ticks;
    GL_COLOR_T t_clr_fill;
    uint8_t ui1_fill_flash;
    uint8_t ui1_border_type;
    GL_COLOR_T t_clr_border;
    uint8_t ui1_print_dir;
    uint8_t ui1_scroll_dir;
    WGL_CC_PEN_FONT_T t_pen_font;  // the last pen font applied
} WGL_CC_WIN_T;

typedef struct _WGL_CC_INST_T {
    uint16_t ui2_state;
    uint16_t ui2_render;
    uint16_t ui2_mode;
    GL_RECT_T t_rc_local;
    HANDLE_T h_widget;
    HANDLE_T h_parent;
    uint32_t ui4_tag;
    WGL_CANVAS_STATUS_T t_cvsst;
    HANDLE_T h_canvas;
    uint16_t ui2_max_w;
    uint16_t ui2_max_h;
    uint16_t ui2_avail_w;
    uint16_t ui2_avail_h;
    WGL_CC_WIN_T t_def;
    WGL_CC_WIN_T t_cur;
    WGL_CC_OVRD_ATTR_T t_ovrd;  // flag word A and mask B say which parts hold
    WGL_HTMGR_T t_doc;
    WGL_FRLM_T t_frlm;
    uint8_t ui1_row_limit;
    uint16_t ui2_susp_row;
    uint8_t b_pen_saved;
    WGL_HTMGR_PEN_COLOR_T t_saved_clr;
    WGL_HTMGR_PEN_FONT_T t_saved_font;
    uint32_t aui4_stamp[WGL_CC_STAMPS];
    WGL_CONTENT_INTF_T t_cnt_intf;
    WGL_BORDER_INTF_T t_bdr_intf;
    void *pv_cnt;
    void *pv_bdr;
    int32_t i4_avg_step_ms;
    WGL_CC_PUR_T t_pur;
    WGL_CC_UPT_MASK_T t_mask;
    uint8_t b_from_heap;
} WGL_CC_INST_T;

extern "C" {

int32_t wgl_cc_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
int32_t wgl_cc_inst_destroy(void *pv_inst);
int32_t wgl_cc_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
int32_t wgl_cc_exec_proc(HANDLE_T h_widget, uint32_t ui4_code, void *pv_param1, void *pv_param2);
// Validates a caption command and answers it or queues it (the number the
// post answered, or the command's own result from the core thread).
int32_t _cccore_post_cmd(HANDLE_T h_widget, uint32_t ui4_code, void *pv_param1, void *pv_param2);

// The registration table (empty before init or without families).
void wgl_cc_font_reg_table(const WGL_CC_FONT_REG_TBL_T **ppt_tbl, uint16_t *pui2_num);

}  // extern "C"

namespace tvmw::wgl::cc {

using Inst = WGL_CC_INST_T;

// The instance of one queued command or internal command; the calls that
// re-enter the widget framework are made through it with the lock let go.
class Lock {
public:
    explicit Lock(HANDLE_T h) : h_(h) {}
    ~Lock() { release(); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    int32_t take();
    void release();
    Inst *operator->() const { return p_; }
    Inst &operator*() const { return *p_; }
    Inst *get() const { return p_; }
    HANDLE_T handle() const { return h_; }
    // Runs fn with the lock released; -2 when the widget is gone afterwards.
    template <class F>
    int32_t unlocked(F fn) {
        release();
        const int32_t r = fn();
        const int32_t t = take();
        return t != 0 ? t : r;
    }

private:
    HANDLE_T h_;
    Inst *p_ = nullptr;
};

// Content and border commands of an instance (0 without a border).
int32_t cnt(Inst &t, uint32_t code, void *p1 = nullptr, void *p2 = nullptr);
int32_t cnt_w(Inst &t, uint32_t code, uint32_t v, void *p2 = nullptr);
int32_t bdr(Inst &t, uint32_t code, void *p1 = nullptr, void *p2 = nullptr);
inline void *as_ptr(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

// Render flags and the update mask.
void changed(Inst &t, bool b_all, bool b_whole);
void mask_whole(Inst &t);

// Geometry (wgl_cc_widget_geom.cc).
int32_t window_rect(Lock &l, int32_t i4_w, int32_t i4_h, GL_RECT_T *pt_out);
int32_t relocate(Lock &l);
int32_t resize(Lock &l);
void available_size(Lock &l);
uint32_t border_map(uint8_t ui1_type);
int32_t set_border_type(Inst &t, uint8_t ui1_type, const GL_COLOR_T *pt_clr);
int32_t set_border_colour(Inst &t, const GL_COLOR_T &clr);
GL_COLOR_T eff_border_colour(const Inst &t, const GL_COLOR_T &clr);
uint8_t eff_border_type(const Inst &t);
int32_t apply_win_attr(Lock &l, const WGL_CC_WIN_ATTR_T &a, bool *pb_border_changed);
int32_t define_window(Lock &l, const WGL_CC_INFO_T &info, bool b_repaint);
int32_t font_and_size(Lock &l, const WGL_CC_FONT_SIZE_INFO_T &fs);
int32_t int_create(Lock &l);
int32_t int_size(Lock &l);
int32_t int_enable(Lock &l, uint8_t ui1_on);
int32_t set_rows_cols(Lock &l, uint16_t ui2_rows, uint16_t ui2_cols);
int32_t set_anchor(Lock &l, uint16_t ui2_h, uint16_t ui2_v);
int32_t set_win_attr_cmd(Lock &l, const WGL_CC_WIN_ATTR_T &a, bool b_repaint);
int32_t forward_inset(Lock &l, uint32_t code, const uint8_t *payload, uint32_t len);

// Pen, text and overrides (wgl_cc_widget_text.cc).
int32_t lookup_pen_font(Inst &t, const WGL_CC_PEN_FONT_T &f, HANDLE_T *ph_font);
int32_t set_pen_font(Inst &t, const WGL_CC_PEN_FONT_T &f);
int32_t set_pen_color(Inst &t, const WGL_HTMGR_PEN_COLOR_T &c);
int32_t text_command(Lock &l, const WGL_CCCORE_MSG_T &m);
int32_t set_overrides(Inst &t, const WGL_CC_OVRD_ATTR_T &o);
int32_t reset_overrides(Inst &t, uint16_t ui2_a, uint32_t ui4_b);
int32_t reset_window(Lock &l);
void end_suspension(Inst &t);
// The stamp of a row written now: never 0, which means "none".
uint32_t stamp_now();

// Visibility, paint, flash and scrolling (wgl_cc_widget_disp.cc).
int32_t visibility(Lock &l, bool b_show, bool b_repaint);
int32_t display_update(Lock &l, uint8_t ui1_mode, bool b_incremental);
int32_t render(Inst &t, bool b_incremental);
int32_t flash_control(Inst &t, bool b_present);
int32_t int_paint(Lock &l, HANDLE_T h_gc, uint16_t ui2_state);
int32_t flash_tick(HANDLE_T h_widget);
int32_t smooth_scroll(Lock &l, bool b_force, bool *pb_scrolled);
int32_t drop_rows(Lock &l);
void stop_smooth_scroll(Inst &t);
int32_t repaint_whole(Lock &l);
int32_t content_sync(Inst &t);
// The counts the row getters answer, as they would be after a drop of the
// scrolled-out rows; the document and the content stay as they are.
struct AfterDrop {
    uint16_t ui2_parags;
    uint16_t ui2_rows;
    uint16_t ui2_top;
    uint16_t ui2_dropped_parags;
};
int32_t after_drop(Inst &t, AfterDrop *pt_out);
void shift_stamps(Inst &t, uint32_t ui4_by);

}  // namespace tvmw::wgl::cc

#endif
