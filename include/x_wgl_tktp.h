/* The scrolling ticker (type 973, content type 4097): one line of text that
 * moves from right to left through the widget, a few pixels per period,
 * driven by a tick thread of its own ("tktp_" and the widget handle in
 * lower-case hexadecimal). The thread runs only while the ticker is shown,
 * enabled and scrolling; otherwise it waits on its semaphore and costs
 * nothing.
 *
 * Threads: the ticker callback runs on the tick thread (the end of a pass,
 * and hides and destroys asked for at the end of a pass) or on the caller's
 * thread (hide and destroy commands), never under the instance lock. The
 * ticker paints on the application's thread, on "wm_thread" and on its tick
 * thread, so the canvas callback may be asked on any of them. */
#ifndef X_WGL_TKTP_H
#define X_WGL_TKTP_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_font.h"
#include "x_wgl_tool.h"

TVMW_EXTERN_C_BEGIN

/* Style bits (below 0x10000; the low byte holds the common WGL_STL_*). */
#define WGL_STL_TKTP_AUTO_HEIGHT ((uint32_t)0x1000) /* placed from its region; region commands */
#define WGL_STL_TKTP_HIDDEN      ((uint32_t)0x2000) /* hidden after creation */
#define WGL_STL_TKTP_ONE_PASS    ((uint32_t)0x4000) /* scrolling stops at the first end of a pass */
#define WGL_STL_TKTP_ONLY_LONG   ((uint32_t)0x8000) /* only text wider than the text rectangle scrolls */
#define WGL_STL_TKTP_LAST        ((uint32_t)0xFFFF)

/* Colour targets. */
#define WGL_CLR_TKTP_BK      ((uint8_t)1)
#define WGL_CLR_TKTP_TEXT    ((uint8_t)2)
#define WGL_CLR_TKTP_TEXT_BK ((uint8_t)0x81)

/* Content commands. A "flag out" is a byte set to 1 when the text scrolls
 * after the change. */
#define WGL_CNT_TKTP_SET_ORIGIN      ((uint32_t)0x40400401) /* x, y: the widget in canvas coordinates */
#define WGL_CNT_TKTP_TEXT_CHANGED    ((uint32_t)0x40400402) /* flag out */
#define WGL_CNT_TKTP_SET_RECT        ((uint32_t)0x40400403) /* GL_RECT_T *, flag out */
#define WGL_CNT_TKTP_SET_INSET_INNER ((uint32_t)0x40400404) /* WGL_INSET_T * or none, flag out */
#define WGL_CNT_TKTP_FONT_CHANGED    ((uint32_t)0x40400405) /* flag out */
#define WGL_CNT_TKTP_SET_COLOR       ((uint32_t)0x40400406) /* target, GL_COLOR_T * or none */
#define WGL_CNT_TKTP_ARM             ((uint32_t)0x40400407) /* uint8_t * one-pass flag */
#define WGL_CNT_TKTP_STEP            ((uint32_t)0x40400408) /* non-null, uint8_t[2] out: lap ended, finished */
#define WGL_CNT_TKTP_CAN_SCROLL      ((uint32_t)0x40400409) /* uint8_t * out */
#define WGL_CNT_TKTP_MID_PASS        ((uint32_t)0x4040040A) /* uint8_t * out */
#define WGL_CNT_TKTP_SET_STEP        ((uint32_t)0x4040040B) /* pixels per tick */
#define WGL_CNT_TKTP_GET_STEP        ((uint32_t)0x4040040C) /* uint16_t * out */
#define WGL_CNT_TKTP_GET_COLOR       ((uint32_t)0x4040040D) /* target, GL_COLOR_T * out */
#define WGL_CNT_TKTP_GET_PREF_HEIGHT ((uint32_t)0x4040040E) /* int32_t * out */
#define WGL_CNT_TKTP_SET_INSET       ((uint32_t)0x40400464) /* WGL_INSET_T * or none (the widget's) */
#define WGL_CNT_TKTP_GET_INSET       ((uint32_t)0x40400465) /* WGL_INSET_T * out */
#define WGL_CNT_TKTP_SET_ALIGN       ((uint32_t)0x40400466) /* WGL_ALIGN_* */
#define WGL_CNT_TKTP_GET_ALIGN       ((uint32_t)0x40400467) /* uint8_t * out */

/* Widget commands. */
#define WGL_CMD_TKTP_GET_STYLE  ((uint32_t)0x10002000) /* uint32_t * out */
#define WGL_CMD_TKTP_GET_STATUS ((uint32_t)0x10002001) /* uint32_t * out: WGL_TKTP_STATUS_* */
#define WGL_CMD_TKTP_SHOW       ((uint32_t)0x10002002)
#define WGL_CMD_TKTP_HIDE       ((uint32_t)0x10002003) /* 0 now, 1 at the end of the pass; user argument */
#define WGL_CMD_TKTP_DESTROY    ((uint32_t)0x10002004) /* 0 now, 1 at the end of the pass; user argument */
#define WGL_CMD_TKTP_SET_REGION ((uint32_t)0x10002005) /* WGL_TKTP_REGION_T * */
#define WGL_CMD_TKTP_GET_REGION ((uint32_t)0x10002006) /* WGL_TKTP_REGION_T * out */
#define WGL_CMD_TKTP_SET_TEXT   ((uint32_t)0x10002007) /* UTF16_T *, length */
#define WGL_CMD_TKTP_GET_TEXT   ((uint32_t)0x10002008) /* UTF16_T *, its size in units */
#define WGL_CMD_TKTP_CLEAR_TEXT ((uint32_t)0x10002009)
#define WGL_CMD_TKTP_ENABLE     ((uint32_t)0x1000200A) /* 0 or 1 */
#define WGL_CMD_TKTP_RESTART    ((uint32_t)0x1000200B)
#define WGL_CMD_TKTP_START      ((uint32_t)0x1000200C)
#define WGL_CMD_TKTP_STOP       ((uint32_t)0x1000200D)
#define WGL_CMD_TKTP_SET_STEP   ((uint32_t)0x1000200E) /* pixels per tick, not 0 */
#define WGL_CMD_TKTP_GET_STEP   ((uint32_t)0x1000200F) /* uint16_t * out */
#define WGL_CMD_TKTP_SET_PERIOD ((uint32_t)0x10002010) /* milliseconds, at least 10 */
#define WGL_CMD_TKTP_GET_PERIOD ((uint32_t)0x10002011) /* uint16_t * out: the low 16 bits */
#define WGL_CMD_TKTP_SET_NFY    ((uint32_t)0x10002012) /* WGL_TKTP_NFY_FCT_T or none */

#define WGL_TKTP_STATUS_HIDDEN    ((uint32_t)0)
#define WGL_TKTP_STATUS_DISABLED  ((uint32_t)1)
#define WGL_TKTP_STATUS_IDLE      ((uint32_t)2)
#define WGL_TKTP_STATUS_SCROLLING ((uint32_t)3)
#define WGL_TKTP_STATUS_SCROLLED  ((uint32_t)4)

/* Callback reasons. */
#define WGL_TKTP_NFY_LAP_END ((uint32_t)0)
#define WGL_TKTP_NFY_HIDE    ((uint32_t)1)
#define WGL_TKTP_NFY_DESTROY ((uint32_t)2)

/* Pending actions, run states and life of an instance. */
#define WGL_TKTP_LAP_NONE    ((uint32_t)100)
#define WGL_TKTP_LAP_HIDE    ((uint32_t)101)
#define WGL_TKTP_LAP_DESTROY ((uint32_t)102)
#define WGL_TKTP_LIFE_ALIVE  ((uint32_t)200)
#define WGL_TKTP_LIFE_ENDING ((uint32_t)201)
#define WGL_TKTP_RUN_STOPPED ((uint32_t)300)
#define WGL_TKTP_RUN_PAUSED  ((uint32_t)301)
#define WGL_TKTP_RUN_RUNNING ((uint32_t)302)

/* What a tick asks of its thread. */
#define WGL_TKTP_TICK_SLEEP ((uint32_t)900) /* wait ui4_delay milliseconds */
#define WGL_TKTP_TICK_WAIT  ((uint32_t)901) /* wait on h_sema until resumed */
#define WGL_TKTP_TICK_END   ((uint32_t)902) /* end the thread */

typedef struct _WGL_TKTP_REGION_T {
    uint32_t ui4_anchor; /* 0 the top edge stays, 1 the bottom edge stays */
    GL_RECT_T t_rect;    /* in parent coordinates */
} WGL_TKTP_REGION_T;

/* The create parameter (z_create_param points at it). */
typedef struct _WGL_TKTP_INIT_T {
    uint32_t ui4_style;
    WGL_TKTP_REGION_T t_region;
} WGL_TKTP_INIT_T;

/* The user callback: widget, reason, the command's user argument (0 for
 * the end of a pass). */
typedef void (*WGL_TKTP_NFY_FCT_T)(HANDLE_T h_widget, uint32_t ui4_reason, uintptr_t z_arg);

/* The content's create parameter: the widget puts a pointer to it where the
 * content create info carries the style word. */
typedef struct _WGL_TKTP_CNT_INIT_T {
    uint32_t ui4_style;
    WGL_STR_T *pt_str; /* the widget's string object, lent */
    uint16_t ui2_step;
    uint8_t ui1_scroll_short; /* 1: text that fits scrolls as well */
} WGL_TKTP_CNT_INIT_T;

typedef struct _WGL_TKTP_TICK_T {
    uint32_t ui4_code; /* WGL_TKTP_TICK_* */
    HANDLE_T h_sema;
    uint32_t ui4_delay;
} WGL_TKTP_TICK_T;

TVMW_API int32_t x_wgl_tktp_init(uint32_t ui4_flags);

TVMW_API int32_t wgl_tktp_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
TVMW_API int32_t wgl_tktp_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_tktp_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
/* One tick without a thread: step, repaint at once, the end of a pass.
 * 0 or a negative result; *pt_tick says what the thread would do next. */
TVMW_API int32_t wgl_tktp_engine_tick_proc(HANDLE_T h_widget, WGL_TKTP_TICK_T *pt_tick);

TVMW_API int32_t wgl_tktp_cnt_def_inst_create(void **ppv_inst, void *pv_create);
TVMW_API int32_t wgl_tktp_cnt_def_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_tktp_cnt_def_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_tktp_cnt_def_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update,
                                        const GL_RECT_T *pt_update, uint16_t ui2_state);

TVMW_EXTERN_C_END

#endif /* X_WGL_TKTP_H */
