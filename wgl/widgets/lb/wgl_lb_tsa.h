// The list box's element text scroller: the scroll state of one text cell
// that does not fit its box (which characters show, at which pixel offset,
// when the next step is due, when the scrolling is over), and the set of
// such states for the cells of the highlighted element, one per column.
// Ticks are the system's; every comparison of two ticks takes their
// modular difference, so the counter's wrap changes nothing. The caller
// holds the widget's instance lock.
#ifndef TVMW_WGL_WIDGETS_LB_WGL_LB_TSA_H
#define TVMW_WGL_WIDGETS_LB_WGL_LB_TSA_H

#include <stdint.h>

#include "u_common.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flags of a scroll state.
#define ANM_TSA_ENTER   ((uint32_t)0x1)  // the text starts with one character at the far edge and moves in
#define ANM_TSA_LEAVE   ((uint32_t)0x2)  // after its end has shown the text moves on until it has left
#define ANM_TSA_ENDLESS ((uint32_t)0x4)  // no pass limit
#define ANM_TSA_EXTRA   ((uint32_t)0x8)  // ui4_extra is set (kept and compared only)

// What the painter describes for one cell.
typedef struct _ANM_TSA_INIT_T {
    uint32_t ui4_flags;
    HANDLE_T h_font;
    uint8_t b_text_kept;  // non-zero: the text counts as unchanged
    const UTF16_T *w2s_text;
    uint8_t ui1_dir;  // 1 left to right; else right to left, visual order
    uint16_t ui2_len;
    int32_t i4_box_width;
    uint32_t ui4_interval;  // ticks between steps; below 1 taken as 1
    uint32_t ui4_delay;     // ticks before the first step
    uint32_t ui4_passes;    // 0 with ANM_TSA_ENDLESS
    uint32_t ui4_extra;
    UTF16_T *w2s_buf;  // the state's own text, ui2_buf_len units
    uint16_t ui2_buf_len;
} ANM_TSA_INIT_T;

typedef struct _ANM_TSA_T {
    uint32_t ui4_flags;
    HANDLE_T h_font;
    int32_t i4_box_width;
    uint32_t ui4_interval;
    uint32_t ui4_delay;
    uint32_t ui4_start_tick;  // no step before it
    uint32_t ui4_passes;
    uint32_t ui4_extra;
    UTF16_T *w2s_buf;
    uint16_t ui2_buf_len;
    uint16_t ui2_len;  // the units in the buffer: the text without its soft hyphens
    uint8_t ui1_dir;
    uint16_t ui2_first;
    uint16_t ui2_count;
    int32_t i4_offset;
    uint8_t ui1_finished;
    uint32_t ui4_last_tick;
    uint32_t ui4_pass;
    uint8_t b_text_kept;
} ANM_TSA_T;

// What anm_tsa_get_text answers: the range to draw at the offset.
typedef struct _ANM_TSA_TEXT_T {
    uint16_t ui2_first;
    uint16_t ui2_count;
    int32_t i4_offset;
    uint8_t ui1_waiting;   // the delay runs or the state is held: draw the cell the ordinary way
    uint8_t ui1_finished;  // the last pass is over
    uint8_t ui1_stepped;   // this call moved the text: ask for the next step's timer
    uint32_t ui4_delay_ms;
} ANM_TSA_TEXT_T;

// WGLR_INV_ARG when the record breaks a rule; *pui1_scroll 1 when the text
// does not fit; *pui4_delay_ms until the first step.
int32_t anm_tsa_init(ANM_TSA_T *pt_tsa, const ANM_TSA_INIT_T *pt_init, uint32_t ui4_now, uint32_t ui4_ms_per_tick,
                     uint8_t *pui1_scroll, uint32_t *pui4_delay_ms);
// 1 when the description differs from the state's (the text compared
// without its soft hyphens, unless kept); the delay is not compared.
uint8_t anm_tsa_check_info_changed(const ANM_TSA_T *pt_tsa, const ANM_TSA_INIT_T *pt_init);
int32_t anm_tsa_update_info(ANM_TSA_T *pt_tsa, const ANM_TSA_INIT_T *pt_init, uint32_t ui4_now,
                            uint32_t ui4_ms_per_tick, uint8_t *pui1_scroll, uint32_t *pui4_delay_ms);
// The range to draw now; without hold a due step is taken first.
int32_t anm_tsa_get_text(ANM_TSA_T *pt_tsa, uint8_t ui1_hold, uint32_t ui4_now, uint32_t ui4_ms_per_tick,
                         ANM_TSA_TEXT_T *pt_out);
void anm_tsa_deinit(ANM_TSA_T *pt_tsa);

// Copies at most ui4_count units, stopping at the terminator, leaving out
// every unit equal to w2_ch; terminates the copy (the destination holds
// ui4_count + 1 units) and answers the units copied.
uint16_t lb_util_w2s_strncpy_wo_ch(UTF16_T *w2s_dst, const UTF16_T *w2s_src, uint32_t ui4_count, UTF16_T w2_ch);

// The states of the highlighted element's cells, one per column.
typedef struct _LB_HETSM_NODE_T LB_HETSM_NODE_T;
typedef struct _LB_HETSM_T {
    uint16_t ui2_max_len;  // 0: inactive
    const void *pv_marker;
    LB_HETSM_NODE_T *pt_first;
} LB_HETSM_T;

void lb_hetsm_init(LB_HETSM_T *pt_set, uint16_t ui2_max_len);
// 1 when the set is active and serves the element.
uint8_t lb_hetsm_check_marker(const LB_HETSM_T *pt_set, const void *pv_elem);
// Frees every state; the set serves the element from now on.
int32_t lb_hetsm_reset(LB_HETSM_T *pt_set, const void *pv_elem);
// The column's state or NULL; WGLR_INV_ARG when the set serves another
// element, WGLR_NOT_ALLOWED while it is inactive.
int32_t lb_hetsm_query_tsa(LB_HETSM_T *pt_set, const void *pv_elem, uint8_t ui1_col, ANM_TSA_T **ppt_tsa);
// A new state for the column, its buffer the set's.
int32_t lb_hetsm_create_tsa(LB_HETSM_T *pt_set, uint8_t ui1_col, const ANM_TSA_INIT_T *pt_init, uint32_t ui4_now,
                            uint32_t ui4_ms_per_tick, ANM_TSA_T **ppt_tsa, uint8_t *pui1_scroll,
                            uint32_t *pui4_delay_ms);
int32_t lb_hetsm_free_tsa(LB_HETSM_T *pt_set, uint8_t ui1_col);
void lb_hetsm_deinit(LB_HETSM_T *pt_set);

#ifdef __cplusplus
}
#endif

#endif
