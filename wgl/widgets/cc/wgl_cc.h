// The caption core and its utilities, shared by the caption widget and its
// default content: the checks of the host's records, the EIA-608 attribute
// code points and the colour conversion, the update rectangles and mask,
// the process-wide surface pool, and the core's queue, thread and timers.
#ifndef TVMW_WGL_WIDGETS_CC_WGL_CC_H
#define TVMW_WGL_WIDGETS_CC_WGL_CC_H

#include <cstddef>
#include <cstdint>

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_cc.h"
#include "x_wgl_htmgr.h"

extern "C" {

// ---- Record checks: 1 valid, 0 not --------------------------------------
int32_t wgl_cc_check_valid_win_attr(const WGL_CC_WIN_ATTR_T *pt_attr);
int32_t wgl_cc_check_valid_cc_info(const WGL_CC_INFO_T *pt_info);
int32_t wgl_cc_check_valid_pen_font(const WGL_CC_PEN_FONT_T *pt_font);
int32_t wgl_cc_check_valid_pen_color(const WGL_HTMGR_PEN_COLOR_T *pt_color);
int32_t wgl_cc_check_valid_ovrd_attr(const WGL_CC_OVRD_ATTR_T *pt_ovrd);

// ---- EIA-608 attribute code points and colours ----------------------------
// Applies one unit of the caption text to the running attributes (flag
// word: WGL_CC_ATTR_FLAG_*; the other bits pass through). *pb_changed is 1
// when any output differs from its input. Every output pointer is required.
void wgl_cc_util_process_attr_code(UTF16_T w2_code, uint32_t ui4_flags, uint8_t ui1_flash, const GL_COLOR_T *pt_text,
                                   const GL_COLOR_T *pt_bk, uint8_t *pb_changed, uint32_t *pui4_flags,
                                   uint8_t *pui1_flash, GL_COLOR_T *pt_text_out, GL_COLOR_T *pt_bk_out);
// A caption colour for the canvas: a palette canvas gets the nearest entry
// (a transparent colour the fallback, else the canvas's transparent colour);
// a direct canvas the colour itself, or the fallback for a transparent colour
// when the canvas has no alpha or b_keep_alpha is 0.
int32_t wgl_cc_util_convert_argb_clr_to_canvas_clr(const WGL_CANVAS_STATUS_T *pt_cvsst, uint8_t b_keep_alpha,
                                                   const GL_COLOR_T *pt_clr, const GL_COLOR_T *pt_fallback,
                                                   GL_COLOR_T *pt_out);
// Whether a colour mode holds palette indexes.
int32_t wgl_cc_util_is_palette_mode(GL_COLORMODE_T e_mode);

// ---- Update rectangles ("pur") and the update mask ------------------------
#define WGL_CC_PUR_BLOCK_RECTS ((uint16_t)75)
#define WGL_CC_PUR_BLOCK_BYTES ((size_t)1200)
#define WGL_CC_PUR_PART_BLOCKS 16u

typedef struct _WGL_CC_PUR_T {
    uint16_t ui2_capacity;
    GL_RECT_T *pt_rects;
    GL_RECT_T t_inline;  // the storage while the list holds at most one
    uint16_t ui2_count;
} WGL_CC_PUR_T;

typedef struct _WGL_CC_UPT_MASK_T {
    uint8_t b_whole;
    GL_RECT_T t_rect;  // all zero: nothing recorded
} WGL_CC_UPT_MASK_T;

int32_t wgl_cc_pur_sys_init(void);
void wgl_cc_pur_create(WGL_CC_PUR_T *pt_pur);
void wgl_cc_pur_reset(WGL_CC_PUR_T *pt_pur);
void wgl_cc_pur_reset_by_single_rect(WGL_CC_PUR_T *pt_pur, const GL_RECT_T *pt_rect);
void wgl_cc_pur_expand(WGL_CC_PUR_T *pt_pur, uint32_t ui4_n);
void wgl_cc_pur_add_rect(WGL_CC_PUR_T *pt_pur, const GL_RECT_T *pt_rect);
void wgl_cc_pur_add_rect_by_coord(WGL_CC_PUR_T *pt_pur, int32_t i4_left, int32_t i4_top, int32_t i4_right,
                                  int32_t i4_bottom);
void wgl_cc_pur_destroy(WGL_CC_PUR_T *pt_pur);

void wgl_cc_upt_mask_init(WGL_CC_UPT_MASK_T *pt_mask);
void wgl_cc_upt_mask_deinit(WGL_CC_UPT_MASK_T *pt_mask);
void wgl_cc_upt_mask_clear(WGL_CC_UPT_MASK_T *pt_mask);
void wgl_cc_upt_mask_add_rect(WGL_CC_UPT_MASK_T *pt_mask, const GL_RECT_T *pt_rect);
void wgl_cc_upt_mask_get_eff_rect(const WGL_CC_UPT_MASK_T *pt_mask, const GL_RECT_T *pt_area, GL_RECT_T *pt_out);

// ---- Surface pool ---------------------------------------------------------
#define WGL_CCCORE_POOL_SIZE 44u

#define WGL_CCCORE_ENTRY_EMPTY    ((uint32_t)100)
#define WGL_CCCORE_ENTRY_IDLE     ((uint32_t)101)
#define WGL_CCCORE_ENTRY_ATTACHED ((uint32_t)102)

#define WGL_CCCORE_SLOT_FREE      ((uint32_t)200)
#define WGL_CCCORE_SLOT_EMPTY     ((uint32_t)201)
#define WGL_CCCORE_SLOT_IN_USE    ((uint32_t)202)
#define WGL_CCCORE_SLOT_GRABBABLE ((uint32_t)203)
#define WGL_CCCORE_SLOT_LOST      ((uint32_t)204)

typedef struct _WGL_CCCORE_SURF_ENTRY_T {
    uint32_t ui4_state;
    HANDLE_T h_surf;
    HANDLE_T h_graphics;
    int32_t i4_width;
    int32_t i4_height;
    uint8_t b_permanent;
} WGL_CCCORE_SURF_ENTRY_T;

typedef struct _WGL_CCCORE_SURF_SLOT_T {
    uint32_t ui4_state;
    WGL_CCCORE_SURF_ENTRY_T *pt_entry;
    int32_t i4_width;
    int32_t i4_height;
} WGL_CCCORE_SURF_SLOT_T;

// A content instance keeps its slot's pointer.
typedef WGL_CCCORE_SURF_SLOT_T *WGL_CCCORE_SURFPOOL_SLOT_T;

int32_t wgl_cccore_surfpool_init(uint16_t ui2_w, uint16_t ui2_h, GL_COLORMODE_T e_mode, uint8_t b_pool);
int32_t wgl_cccore_surfpool_alloc(WGL_CCCORE_SURFPOOL_SLOT_T *ppt_slot);
int32_t wgl_cccore_surfpool_free(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot);
int32_t wgl_cccore_surfpool_attach(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, int32_t i4_w, int32_t i4_h,
                                   uint8_t b_may_create);
int32_t wgl_cccore_surfpool_unattach(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot);
int32_t wgl_cccore_surfpool_mark_grable(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot);
int32_t wgl_cccore_surfpool_mark_in_use(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, uint8_t b_may_create, uint8_t *pb_changed);
int32_t wgl_cccore_surfpool_check_size(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, int32_t i4_w, int32_t i4_h,
                                       uint8_t b_may_create, uint8_t *pb_changed);
int32_t wgl_cccore_surfpool_get_surf(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, HANDLE_T *ph_surf);
int32_t wgl_cccore_surfpool_get_graphics(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, HANDLE_T *ph_graphics);
int32_t wgl_cccore_surfpool_surf_get_size(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot, int32_t *pi4_w, int32_t *pi4_h);
int32_t wgl_cccore_surfpool_surf_is_in_use(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot);
int32_t wgl_cccore_surfpool_surf_is_empty(WGL_CCCORE_SURFPOOL_SLOT_T pt_slot);
GL_COLORMODE_T wgl_cccore_surfpool_color_mode(void);

// ---- The core: queue, thread and timers -----------------------------------
#define WGL_CCCORE_MSG_KIND_CMD  ((uint32_t)1)
#define WGL_CCCORE_MSG_KIND_TICK ((uint32_t)2)

#define WGL_CCCORE_TICK_SMTH_SCRL  ((uint32_t)1)
#define WGL_CCCORE_TICK_TYPEWRITER ((uint32_t)2)
#define WGL_CCCORE_TICK_FLASH      ((uint32_t)3)

#define WGL_CCCORE_PRI_DESTROY ((uint8_t)130)
#define WGL_CCCORE_PRI_HIGH    ((uint8_t)150)  // commands 52 and 53, the flash tick
#define WGL_CCCORE_PRI_TPWTR   ((uint8_t)160)
#define WGL_CCCORE_PRI_NORMAL  ((uint8_t)200)  // every other command, the smooth-scroll tick

#define WGL_CCCORE_PAYLOAD_MAX 128u
#define WGL_CCCORE_SEQ_FIRST   ((uint16_t)128)

#define WGL_CCCORE_CMD_DESTROY ((uint32_t)0x10001C03)

// One message of "cccore_msgq": pointer-free, so that it means the same on
// every build; only the header and the payload's used bytes are sent.
typedef struct _WGL_CCCORE_MSG_T {
    uint16_t ui2_seq;     // 128 .. 65535 when queued, 0 when run at once
    uint16_t ui2_serial;  // the widget's registration with the core, 0 for none
    HANDLE_T h_widget;    // 0 for ticks
    uint32_t ui4_kind;    // WGL_CCCORE_MSG_KIND_*
    uint32_t ui4_code;    // the command, or the tick's subtype
    uint32_t ui4_q1;
    uint32_t ui4_q2;
    uint32_t ui4_len;  // payload bytes used
    uint8_t aui1_payload[WGL_CCCORE_PAYLOAD_MAX];
} WGL_CCCORE_MSG_T;

// What the caption widget hands the core: the executor of a queued command
// (its result goes to the parent in notification 9) and the flash step of
// a widget's tick. Both run in "cccore_thread".
typedef int32_t (*WGL_CCCORE_EXEC_FCT_T)(HANDLE_T h_widget, const WGL_CCCORE_MSG_T *pt_msg);
typedef int32_t (*WGL_CCCORE_FLASH_FCT_T)(HANDLE_T h_widget);
void wgl_cccore_set_exec(WGL_CCCORE_EXEC_FCT_T pf_exec, WGL_CCCORE_FLASH_FCT_T pf_flash);

int32_t wgl_cccore_init(uint16_t ui2_max_w, uint16_t ui2_max_h, GL_COLORMODE_T e_mode, uint8_t b_pool);
int32_t wgl_cccore_destroy(void);
int32_t wgl_cccore_post_msg(HANDLE_T h_widget, uint32_t ui4_kind, uint32_t ui4_code, uint32_t ui4_q1, uint32_t ui4_q2,
                            const void *pv_payload, uint32_t ui4_len, uint8_t ui1_pri);
int32_t wgl_cccore_create_cc(HANDLE_T h_widget);
int32_t wgl_cccore_destroy_cc(HANDLE_T h_widget);
int32_t wgl_cccore_fire_timer_flash(HANDLE_T h_widget);
int32_t wgl_cccore_fire_timer_typewriter(HANDLE_T h_widget);
int32_t wgl_cccore_fire_timer_smth_scrl(HANDLE_T h_widget);
int32_t wgl_cccore_stop_timer_flash(HANDLE_T h_widget);
int32_t wgl_cccore_stop_timer_typewriter(HANDLE_T h_widget);
int32_t wgl_cccore_stop_timer_smth_scrl(HANDLE_T h_widget);
uint16_t wgl_cccore_get_queued_cmd_num(void);
int32_t wgl_cccore_is_too_many_queued_cmds(uint16_t ui2_n);
int32_t wgl_cccore_clear_queue(void);
int32_t wgl_cccore_check_canvas_status(const WGL_CANVAS_INFO_T *pt_info, HANDLE_T h_palette);
void wgl_cccore_get_sys_max_cc_size(uint16_t *pui2_w, uint16_t *pui2_h);
// Runs one message as the thread would: a command through the executor
// (with b_notify, notification 9 to the parent and 0), a tick's flash step.
int32_t wgl_cc_async_msg_proc(const WGL_CCCORE_MSG_T *pt_msg, uint8_t b_notify);

// ---- Default content (type 3585) ------------------------------------------
struct _WGL_FRLM_T;

// Content flags.
#define WGL_CC_CNT_FLAG_FLASH     ((uint16_t)0x1)  // flash running (stored only)
#define WGL_CC_CNT_FLAG_FLASH_OFF ((uint16_t)0x2)  // the flash-off phase
#define WGL_CC_CNT_FLAG_SCROLLING ((uint16_t)0x4)
#define WGL_CC_CNT_FLAG_TARGET    ((uint16_t)0x8)  // a scroll target pending
// Options.
#define WGL_CC_CNT_OPT_708      ((uint32_t)0x01)
#define WGL_CC_CNT_OPT_OPAQUE   ((uint32_t)0x02)
#define WGL_CC_CNT_OPT_2        ((uint32_t)0x04)
#define WGL_CC_CNT_OPT_ROW_ROOM ((uint32_t)0x08)
#define WGL_CC_CNT_OPT_MARGIN   ((uint32_t)0x10)
#define WGL_CC_CNT_OPT_5        ((uint32_t)0x20)

#define WGL_CC_CNT_WIDGET_SHOWN ((uint16_t)0x2)

typedef struct _WGL_CC_CNT_INIT_T {
    uint16_t ui2_state;
    uint8_t b_708;
    uint8_t b_opaque;
    uint8_t b_opt_2;
    uint8_t b_row_room;
    uint8_t b_opt_5;
    const GL_COLOR_T *pt_clr_win;
    uint8_t ui1_win_opacity;
    WGL_HTMGR_T *pt_doc;
    struct _WGL_FRLM_T *pt_frlm;
    uint16_t ui2_max_w;
    uint16_t ui2_max_h;
    const WGL_CANVAS_STATUS_T *pt_cvsst;
} WGL_CC_CNT_INIT_T;

#define WGL_CC_CNT_WORK_LEN 128u

typedef struct _WGL_CC_CNT_DEF_T {
    uint16_t ui2_state;
    uint16_t ui2_flags;
    uint32_t ui4_options;
    uint16_t ui2_max_w;
    uint16_t ui2_max_h;
    const WGL_CANVAS_STATUS_T *pt_cvsst;
    WGL_HTMGR_T *pt_doc;
    struct _WGL_FRLM_T *pt_frlm;
    GL_RECT_T t_rc_widget;
    GL_RECT_T t_rc_local;
    GL_RECT_T t_rc_inset;
    GL_RECT_T t_rc_text;
    int32_t i4_text_w;
    int32_t i4_text_h;
    int32_t i4_side_margin;
    int32_t ai4_ins7[4];  // left, right, top, bottom
    int32_t ai4_insc[4];
    uint16_t ui2_top_row;
    uint16_t aui2_last_top[2];  // by phase: 0 flash off, 1 flash on
    int32_t i4_scrl_off;
    int32_t ai4_last_off[2];
    int32_t i4_step;
    int32_t i4_remain;
    GL_COLOR_T t_clr_win;
    uint8_t ui1_win_opacity;
    WGL_CC_CNT_ATTR_OVRD_T t_ovrd;
    int32_t i4_surf_w;
    int32_t i4_surf_h;
    WGL_CCCORE_SURFPOOL_SLOT_T pt_slot;
    GL_RECT_T t_rc_paint;
    int32_t i4_mark;
    WGL_CC_PUR_T t_pur;
} WGL_CC_CNT_DEF_T;

#define WGL_CC_CNT_BLOCK_BYTES ((size_t)780)
#define WGL_CC_CNT_BLOCKS      40u

// The content create record's third word points to a WGL_CC_CNT_INIT_T.
int32_t wgl_cc_cnt_def_inst_create(void **ppv_inst, void *pv_create);
int32_t wgl_cc_cnt_def_inst_destroy(void *pv_inst);
int32_t wgl_cc_cnt_def_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);

// The geometry behind the commands.
int32_t wgl_cc_cnt_update_text_rect(WGL_CC_CNT_DEF_T *pt_cnt);
int32_t wgl_cc_cnt_clamp_top_row(WGL_CC_CNT_DEF_T *pt_cnt);
int32_t wgl_cc_cnt_scrl_start(WGL_CC_CNT_DEF_T *pt_cnt, const WGL_CC_CNT_SCRL_T *pt_in, WGL_CC_CNT_SCRL_OUT_T *pt_out);
int32_t wgl_cc_cnt_scrl_step(WGL_CC_CNT_DEF_T *pt_cnt, uint8_t *pb_finished);
int32_t wgl_cc_cnt_scrl_end(WGL_CC_CNT_DEF_T *pt_cnt);
int32_t wgl_cc_cnt_scrl_jump(WGL_CC_CNT_DEF_T *pt_cnt, uint8_t *pb_moved);
uint16_t wgl_cc_cnt_bottom_top_row(WGL_CC_CNT_DEF_T *pt_cnt, int32_t *pi4_sum);
int32_t wgl_cc_cnt_keep_last_rows(WGL_CC_CNT_DEF_T *pt_cnt, uint16_t *pui2_top, uint8_t *pb_changed);
int32_t wgl_cc_cnt_need_width(WGL_CC_CNT_DEF_T *pt_cnt, uint16_t ui2_rows, uint16_t ui2_cols, HANDLE_T h_font,
                              int32_t *pi4_need);
int32_t wgl_cc_cnt_need_height(WGL_CC_CNT_DEF_T *pt_cnt, uint16_t ui2_rows, HANDLE_T h_font, int32_t *pi4_need);
int32_t wgl_cc_cnt_opaque_rect(WGL_CC_CNT_DEF_T *pt_cnt, GL_RECT_T *pt_out);
int32_t wgl_cc_cnt_pen_to_end_rect(WGL_CC_CNT_DEF_T *pt_cnt, GL_RECT_T *pt_out);
// A rectangle less two sets of insets (left, right, top, bottom; the second
// may be null); all zero when that is empty (bottom < top or right < left)
// or leaves 32 bits.
GL_RECT_T wgl_cc_cnt_less(const GL_RECT_T &r, const int32_t *pi4_a, const int32_t *pi4_b);
// A colour of the content merged with its override: the whole override,
// or its RGB and alpha parts; alpha 0 clears RGB.
GL_COLOR_T wgl_cc_cnt_merge_color(const GL_COLOR_T &own, const GL_COLOR_T &ovrd, bool b_whole, bool b_rgb,
                                  bool b_alpha);
// The window colour merged with the override record.
GL_COLOR_T wgl_cc_cnt_win_color(const WGL_CC_CNT_DEF_T *pt_cnt);

// ---- The row painter ------------------------------------------------------
// Draws the rows in view onto a graphics context: the area {x, y, x + w,
// y + h} cut to the clip (surface coordinates), the top row's top at
// y - scroll offset; phase 1 flash on, 0 flash off. A row is drawn when
// b_redraw_all or its repaint flag of the phase is set; b_incremental draws
// from the typed-text mark on. *pb_flash tells whether anything drawn or in
// view flashes. 0, or the document's result for a missing top row. The
// context's clip and translation are given back as found.
int32_t wgl_cc_cnt_draw_rows(WGL_CC_CNT_DEF_T *pt_cnt, HANDLE_T h_graphics, int32_t i4_x, int32_t i4_y, int32_t i4_w,
                             int32_t i4_h, const GL_RECT_T *pt_clip, uint16_t ui2_state, uint8_t ui1_phase,
                             uint8_t b_redraw_all, uint8_t b_incremental, uint8_t *pb_flash);
// Content command 11: the rows onto the window's pool surface.
int32_t wgl_cc_cnt_render(WGL_CC_CNT_DEF_T *pt_cnt, uint8_t b_full, uint8_t b_incremental, uint8_t *pb_rendered,
                          uint8_t *pb_flash);
// The content's paint slot: 0, 1 (flashing text or fill in view), 2 (the
// whole text area drawn directly, nothing flashing).
int32_t wgl_cc_cnt_def_paint(void *pv_inst, HANDLE_T h_graphics, void *pv_unused, const GL_RECT_T *pt_upd);
// Commands 31 and 35: the rectangles of the text typed since the mark.
int32_t wgl_cc_cnt_typed_rects(WGL_CC_CNT_DEF_T *pt_cnt, WGL_CC_PUR_T *pt_pur);
int32_t wgl_cc_cnt_typed_rect(WGL_CC_CNT_DEF_T *pt_cnt, GL_RECT_T *pt_out);

}  // extern "C"

#endif
