/* The edit box widget (type 970, content type 2561): a short string typed
 * with the remote control (digits, optionally a decimal point) into a field
 * of 16, 64 or 256 characters, with a cursor, a backspace, an
 * insert/overwrite toggle and an edit mode that the select key enters and
 * the exit key leaves. The parent hears of every change of the text
 * (WGL_NFY_EB_CHANGED) and of a character refused because the text is at
 * its maximum length (WGL_NFY_EB_FULL). The content draws the visible
 * window of the text, optionally masked, with fill cells, over a row of box
 * images, and the cursor. */
#ifndef X_WGL_EB_H
#define X_WGL_EB_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"

TVMW_EXTERN_C_BEGIN

/* Style bits. */
#define WGL_STL_EB_MASKED      ((uint32_t)0x1000)
#define WGL_STL_EB_MAX_64      ((uint32_t)0x4000)
#define WGL_STL_EB_MAX_256     ((uint32_t)0x8000) /* wins over WGL_STL_EB_MAX_64 */
#define WGL_STL_EB_CURSOR_WRAP ((uint32_t)0x10000)
#define WGL_STL_EB_BOXES       ((uint32_t)0x20000)

/* Edit flags. */
#define WGL_EB_FLAG_DOT           ((uint16_t)0x02) /* the key 0x1F004 types "." */
#define WGL_EB_FLAG_CURSOR_ALWAYS ((uint16_t)0x04) /* the cursor also outside edit mode */
#define WGL_EB_FLAG_KEEP_POS      ((uint16_t)0x08) /* a mode change keeps the cursor and the window */

/* Key map: cursor left, cursor right, delete before the cursor,
 * insert/overwrite, enter edit mode, leave edit mode. */
typedef struct _WGL_EB_KEY_MAP_T {
    uint32_t ui4_left;
    uint32_t ui4_right;
    uint32_t ui4_delete;
    uint32_t ui4_insert;
    uint32_t ui4_enter;
    uint32_t ui4_leave;
} WGL_EB_KEY_MAP_T;

/* Boxes: the image under each character cell, the image under the cursor,
 * the gap between boxes and their count. */
typedef struct _WGL_EB_BOX_INFO_T {
    HANDLE_T h_box;
    HANDLE_T h_cursor_box;
    uint32_t ui4_gap;
    uint32_t ui4_count;
} WGL_EB_BOX_INFO_T;

/* Colour targets: 1 background, 2 text, 0x81 the character under the
 * cursor (derived from the text colours until the application sets them). */
#define WGL_CLR_EB_TEXT   ((uint32_t)0x02)
#define WGL_CLR_EB_CURSOR ((uint32_t)0x81)

/* Widget commands. */
#define WGL_CMD_EB_SET_MAX_LEN     ((uint32_t)0x10001400)
#define WGL_CMD_EB_GET_MAX_LEN     ((uint32_t)0x10001401)
#define WGL_CMD_EB_SET_TEXT        ((uint32_t)0x10001402) /* UTF16_T * or null, count */
#define WGL_CMD_EB_GET_TEXT        ((uint32_t)0x10001403) /* out UTF16_T *, capacity above the length */
#define WGL_CMD_EB_GET_LEN         ((uint32_t)0x10001404)
#define WGL_CMD_EB_SET_CURSOR      ((uint32_t)0x10001405)
#define WGL_CMD_EB_GET_CURSOR      ((uint32_t)0x10001406)
#define WGL_CMD_EB_SET_CHANGED     ((uint32_t)0x10001407)
#define WGL_CMD_EB_GET_CHANGED     ((uint32_t)0x10001408)
#define WGL_CMD_EB_SET_KEY_MAP     ((uint32_t)0x10001409) /* WGL_EB_KEY_MAP_T * or null for the defaults */
#define WGL_CMD_EB_GET_KEY_MAP     ((uint32_t)0x1000140A)
#define WGL_CMD_EB_SET_INSERT_MODE ((uint32_t)0x1000140B) /* 1 insert, 0 overwrite */
#define WGL_CMD_EB_GET_INSERT_MODE ((uint32_t)0x1000140C) /* out uint32_t * */
#define WGL_CMD_EB_SET_EDIT_FLAGS  ((uint32_t)0x1000140D) /* mask, values */
#define WGL_CMD_EB_GET_EDIT_FLAGS  ((uint32_t)0x1000140E)

#define WGL_NFY_EB_CHANGED ((uint32_t)6)
#define WGL_NFY_EB_FULL    ((uint32_t)7)

/* Content commands. */
#define WGL_CNT_EB_SET_ALIGN       ((uint32_t)0x400F2800)
#define WGL_CNT_EB_GET_ALIGN       ((uint32_t)0x400F2801)
#define WGL_CNT_EB_SET_INSET       ((uint32_t)0x400F2802)
#define WGL_CNT_EB_GET_INSET       ((uint32_t)0x400F2803)
#define WGL_CNT_EB_SET_MASK_CHAR   ((uint32_t)0x400F2804) /* the character as the value */
#define WGL_CNT_EB_GET_MASK_CHAR   ((uint32_t)0x400F2805)
#define WGL_CNT_EB_SET_CURSOR_ON   ((uint32_t)0x400F2806)
#define WGL_CNT_EB_SET_CURSOR_CHAR ((uint32_t)0x400F2807) /* UTF16_T * */
#define WGL_CNT_EB_GET_CURSOR_CHAR ((uint32_t)0x400F2808)
#define WGL_CNT_EB_SET_BOX_IMG     ((uint32_t)0x400F2809) /* WGL_EB_BOX_INFO_T * or null */
#define WGL_CNT_EB_GET_BOX_IMG     ((uint32_t)0x400F280A)
#define WGL_CNT_EB_SET_FILL_CHAR   ((uint32_t)0x400F280B) /* the character as the value, 0 none */
#define WGL_CNT_EB_GET_FILL_CHAR   ((uint32_t)0x400F280C)
#define WGL_CNT_EB_SET_CNT_RECT    ((uint32_t)0x400F280D)
#define WGL_CNT_EB_GET_CNT_RECT    ((uint32_t)0x400F280E)
#define WGL_CNT_EB_SET_TEXT        ((uint32_t)0x400F280F)
#define WGL_CNT_EB_GET_TEXT        ((uint32_t)0x400F2810)
#define WGL_CNT_EB_SET_FIRST       ((uint32_t)0x400F2811)
#define WGL_CNT_EB_SET_CURSOR      ((uint32_t)0x400F2812) /* position, show flag */
#define WGL_CNT_EB_SET_CHAR        ((uint32_t)0x400F2813) /* position below the length, character */
#define WGL_CNT_EB_DELETE          ((uint32_t)0x400F2814) /* position, count */
#define WGL_CNT_EB_INSERT          ((uint32_t)0x400F2815) /* position, character */
#define WGL_CNT_EB_UPDATE_CVSST    ((uint32_t)0x400F2816)
#define WGL_CNT_EB_INVALIDATE      ((uint32_t)0x400F2817)
/* The widget's maximum length: a masked field shows maximum - visible fill
 * cells. */
#define WGL_CNT_EB_SET_MAX_LEN ((uint32_t)0x400F2818)

TVMW_API int32_t x_wgl_eb_init(uint32_t ui4_flags);
TVMW_API int32_t wgl_eb_cli_init(void);
TVMW_API void wgl_eb_cli_dbg_level_set(uint16_t ui2_level);

TVMW_API int32_t wgl_eb_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
TVMW_API int32_t wgl_eb_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_eb_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_eb_cnt_inst_create(void **ppv_inst, void *pv_create);
TVMW_API int32_t wgl_eb_cnt_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_eb_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_eb_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                  uint16_t ui2_state);

TVMW_EXTERN_C_END

#endif /* X_WGL_EB_H */
