/* The button widget (type 968, content type 1537): a focusable widget with
 * an optional foreground image and one line of at most 128 UTF-16
 * characters on a background of six per-state colours or image templates
 * (enabled, disabled, highlighted, highlighted-unfocused, pushed,
 * pushed-unfocused). The select key pushes and releases it, or with
 * WGL_STL_BTN_TOGGLE flips it on each press; the parent is told with
 * WGL_NFY_BTN_PUSHED and WGL_NFY_BTN_RELEASED. Losing the focus releases a
 * plain button without a notification or a repaint. */
#ifndef X_WGL_BTN_H
#define X_WGL_BTN_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"

TVMW_EXTERN_C_BEGIN

#define WGL_STL_BTN_TOGGLE ((uint32_t)0x1000)

#define WGL_BTN_MAX_TEXT ((uint16_t)128)

/* Colour and image targets: 1 the background, 2 the text colours and the
 * foreground images. */
#define WGL_CLR_BTN_TEXT ((uint32_t)0x02)
#define WGL_IMG_BTN_FG   ((uint32_t)0x02)

/* Widget commands. */
#define WGL_CMD_BTN_SET_PUSHED   ((uint32_t)0x10000C00) /* 1 push, 0 release: no repaint, no notify */
#define WGL_CMD_BTN_GET_PUSHED   ((uint32_t)0x10000C01) /* out uint8_t * */
#define WGL_CMD_BTN_GET_MIN_SIZE ((uint32_t)0x10000C02) /* out WGL_SIZE_T *; -31 with a border */

/* Notifications to the parent (WGL_NOTIFY_T, the other words 0). */
#define WGL_NFY_BTN_PUSHED   ((uint32_t)6)
#define WGL_NFY_BTN_RELEASED ((uint32_t)7)

/* Content commands; every setter redoes the layout at the next paint. */
#define WGL_CNT_BTN_SET_ALIGN        ((uint32_t)0x400F2000) /* WGL_ALIGN_* */
#define WGL_CNT_BTN_GET_ALIGN        ((uint32_t)0x400F2001) /* out uint8_t * */
#define WGL_CNT_BTN_SET_TEXT         ((uint32_t)0x400F2002) /* UTF16_T * or null, maximum length */
#define WGL_CNT_BTN_GET_TEXT         ((uint32_t)0x400F2003) /* out UTF16_T *, capacity; no terminator */
#define WGL_CNT_BTN_SET_IMG_TEXT_GAP ((uint32_t)0x400F2004) /* pixels */
#define WGL_CNT_BTN_GET_IMG_TEXT_GAP ((uint32_t)0x400F2005) /* out int32_t * */
#define WGL_CNT_BTN_SET_INSET        ((uint32_t)0x400F2006) /* WGL_INSET_T * */
#define WGL_CNT_BTN_GET_INSET        ((uint32_t)0x400F2007) /* out WGL_INSET_T * */
#define WGL_CNT_BTN_SET_TEXT_FIRST   ((uint32_t)0x400F2008) /* 1: text left of the image */
#define WGL_CNT_BTN_GET_TEXT_FIRST   ((uint32_t)0x400F2009) /* out uint8_t * */
#define WGL_CNT_BTN_GET_PREF_WIDTH   ((uint32_t)0x400F200A) /* paint state, out int32_t * */
#define WGL_CNT_BTN_SET_CNT_RECT     ((uint32_t)0x400F200B) /* GL_RECT_T * */
#define WGL_CNT_BTN_GET_CNT_RECT     ((uint32_t)0x400F200C) /* out GL_RECT_T * */
#define WGL_CNT_BTN_GET_MIN_SIZE     ((uint32_t)0x400F200D) /* out WGL_SIZE_T * */
#define WGL_CNT_BTN_UPDATE_CVSST     ((uint32_t)0x400F200E) /* WGL_CANVAS_CLR_CFG_T * */
#define WGL_CNT_BTN_SET_STATE        ((uint32_t)0x400F200F) /* the widget's state word */

TVMW_API int32_t x_wgl_button_init(uint32_t ui4_flags);
TVMW_API int32_t wgl_btn_cli_init(void);
TVMW_API void wgl_btn_cli_dbg_level_set(uint16_t ui2_level);

TVMW_API int32_t wgl_btn_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
TVMW_API int32_t wgl_btn_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_btn_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_btn_cnt_inst_create(void **ppv_inst, void *pv_create);
TVMW_API int32_t wgl_btn_cnt_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_btn_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_btn_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                   uint16_t ui2_state);

TVMW_EXTERN_C_END

#endif /* X_WGL_BTN_H */
