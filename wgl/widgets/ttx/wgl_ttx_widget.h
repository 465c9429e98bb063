// The teletext widget's instance and its core: one queue ("ttx_msgq") and
// one thread ("ttx_thread") that run the commands of every teletext widget,
// the partition of instance records ("ttx_inst") and the one-shot flash
// timer that serves up to four widgets.
#ifndef TVMW_WGL_WIDGETS_TTX_WGL_TTX_WIDGET_H
#define TVMW_WGL_WIDGETS_TTX_WGL_TTX_WIDGET_H

#include "wgl/widgets/ttx/wgl_ttx_list.h"
#include "wgl/widgets/ttx/wgl_ttx_re.h"
#include "x_wgl.h"
#include "x_wgl_font.h"
#include "x_wgl_ttx.h"
#include "x_wgl_util.h"

TVMW_EXTERN_C_BEGIN

// A transparent area: rows of the page (mode 0) or a rectangle the host
// gave (mode 1), kept transparent on the canvas by a transparent list.
typedef struct _WGL_TTX_TRANSP_T {
    HANDLE_T h_widget;  // 0: free
    GL_RECT_T t_abs;    // the widget's absolute rectangle when made or last moved
    HANDLE_T h_list;
    uint8_t ui1_mode;
    uint8_t ui1_first_row;  // 255 in mode 1
    uint8_t ui1_last_row;
    GL_RECT_T t_rect;  // relative to the widget
} WGL_TTX_TRANSP_T;

#define WGL_TTX_TRANSP_MAX 6

#define WGL_TTX_STATE_FLASH ((uint16_t)0x1)
#define WGL_TTX_STATE_SHOWN ((uint16_t)0x2)

typedef struct _WGL_TTX_INST_T {
    uint16_t ui2_state;
    WGL_CANVAS_STATUS_T t_cvsst;
    WGL_FRLM_T t_frlm;
    WGL_TTX_CDB_T t_cdb;
    WGL_TTX_RE_T t_re;
    WGL_TTX_PUM_T t_pum;
    WGL_TTX_CB_T t_cb;
    uintptr_t z_page;  // the host's references shown, 0 for none
    uintptr_t z_addon;
    uint32_t ui4_bdr_type;
    WGL_BORDER_INTF_T t_bdr_intf;
    void *pv_bdr;
    uint8_t ui1_transp_num;
    WGL_TTX_TRANSP_T at_transp[WGL_TTX_TRANSP_MAX];
    uint16_t ui2_serial;  // the instance's serial as its commands carry it
} WGL_TTX_INST_T;

// One queued message. The record data is a copy of the command's record;
// a flash tick is only the first 8 bytes (widget 0, kind 2). A command
// carries the serial of the widget it was posted for (0: the handle named
// no teletext widget then): the widget's handle value may name another
// widget by the time the command runs.
#define WGL_TTX_MSG_DATA_MAX  1812
#define WGL_TTX_MSG_KIND_CMD  ((uint32_t)1)
#define WGL_TTX_MSG_KIND_TICK ((uint32_t)2)
#define WGL_TTX_MSG_PRIORITY  ((uint8_t)128)

typedef struct _WGL_TTX_MSG_T {
    HANDLE_T h_widget;
    uint32_t ui4_kind;
    uint32_t ui4_cmd;
    uintptr_t z_param1;
    uintptr_t z_param2;
    uint8_t aui1_data[WGL_TTX_MSG_DATA_MAX];
    uint16_t ui2_len;
    uint16_t ui2_serial;
} WGL_TTX_MSG_T;

// The flash timer's periods.
#define WGL_TTX_FLASH_MS 160
#define WGL_TTX_RETRY_MS 50

// Zeroes the core, starts it (partition, queue, thread, timer) and keeps a
// copy of the record. Called again while it runs, only the copy changes.
// On a failure what was made is undone: the OS layer's error.
int32_t wgl_ttx_core_sys_init(const WGL_TTX_INIT_T *pt_init);
const WGL_TTX_INIT_T *wgl_ttx_core_get_sys_init_cfg(void);
// A record of sizeof(WGL_TTX_INST_T) bytes from "ttx_inst", else from the
// heap; NULL when neither has one or the core is not started.
int32_t wgl_ttx_core_alloc_inst(WGL_TTX_INST_T **ppt_inst);
void wgl_ttx_core_free_inst(WGL_TTX_INST_T *pt_inst);
// -26 when ui4_len exceeds WGL_TTX_MSG_DATA_MAX; else the send's result
// (-10 full queue). Data is copied only when both data and length are given.
// A command takes the serial of the teletext widget h_widget names.
int32_t wgl_ttx_core_post_msg(HANDLE_T h_widget, uint32_t ui4_kind, uint32_t ui4_cmd, uintptr_t z_param1,
                              uintptr_t z_param2, const void *pv_data, uint32_t ui4_len, uint8_t ui1_pri);
// The flash table of four widgets: -23 when it is full; a widget listed
// already is 0 with nothing changed; the first widget starts the timer.
int32_t wgl_ttx_core_start_timer_flash(HANDLE_T h_widget);
// -13 when the widget is not listed.
int32_t wgl_ttx_core_stop_timer_flash(HANDLE_T h_widget);
BOOL_T wgl_ttx_core_check_timer_flash(HANDLE_T h_widget);

// What the core thread runs: a command message, a flash tick of one widget.
// The widget's own by default; the tests of the core put stand-ins.
typedef int32_t (*WGL_TTX_CMD_PROC_FCT_T)(const WGL_TTX_MSG_T *pt_msg);
typedef int32_t (*WGL_TTX_TICK_PROC_FCT_T)(HANDLE_T h_widget);
void wgl_ttx_core_set_procs(WGL_TTX_CMD_PROC_FCT_T pf_cmd, WGL_TTX_TICK_PROC_FCT_T pf_tick);
void wgl_ttx_core_get_procs(WGL_TTX_CMD_PROC_FCT_T *ppf_cmd, WGL_TTX_TICK_PROC_FCT_T *ppf_tick);

// The command check in the caller's thread and the post (message 267):
// -7 unknown command, -3 border type outside 1..8, -21 colour target other
// than 129/130, -1 argument out of range or record missing, -26 record too
// long, -10 queue full.
int32_t wgl_ttx_post_cmd(HANDLE_T h_widget, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
// Command 6's record as posted, into WGL_TTX_MSG_DATA_MAX bytes: -1 for a
// missing record or a value of a length other than 4, -26 when it does not
// fit.
int32_t wgl_ttx_bdr_cmd_pack(const WGL_TTX_BDR_CMD_T *pt_cmd, uint8_t *pui1_out, uint32_t *pui4_len);
// Command 6's parameters in the core: a value is its 4 bytes, a pointer
// points into the message (NULL for length 0). -1 for a message that does
// not hold what its header says.
int32_t wgl_ttx_bdr_cmd_unpack(const WGL_TTX_MSG_T *pt_msg, uint32_t *pui4_cmd, void **ppv_param1, void **ppv_param2);

// A mode-1 transparent area after the widget moved from kept_abs to
// cur_abs: each edge times the new absolute edge over the kept one (integer
// division); an edge whose kept absolute edge is 0 stays.
void wgl_ttx_transp_scale(const GL_RECT_T *pt_rect, const GL_RECT_T *pt_kept_abs, const GL_RECT_T *pt_cur_abs,
                          GL_RECT_T *pt_out);
// Whether an area is moved: always when the widget moved, else when the
// rows' new rectangle overlaps the old one vertically.
BOOL_T wgl_ttx_transp_needs_move(const GL_RECT_T *pt_kept_abs, const GL_RECT_T *pt_cur_abs, const GL_RECT_T *pt_old,
                                 const GL_RECT_T *pt_new);

// Test seams. The timer held: its starts are counted with the last delay
// asked for and nothing is armed; wgl_ttx_core_test_fire runs the timer's
// callback as the tick thread would.
void wgl_ttx_core_test_hold_timer(BOOL_T b_hold);
void wgl_ttx_core_test_timer_starts(uint32_t *pui4_starts, uint32_t *pui4_last_ms);
void wgl_ttx_core_test_fire(void);
// Number of widgets in the flash table.
uint16_t wgl_ttx_core_test_flash_count(void);
// The work copies of page and add-on descriptions cannot be had.
void wgl_ttx_test_fail_work_copy(BOOL_T b_fail);
// Whether a record came from the partition.
BOOL_T wgl_ttx_core_test_in_part(const WGL_TTX_INST_T *pt_inst);

TVMW_EXTERN_C_END

#endif
