/* The text widget (type 967, content type 1025): UTF-16 text in a
 * rectangle, one line or wrapped over a line table, aligned inside insets,
 * optionally ended with "..." when cut, or a list of text segments a client
 * appends and drops line by line.
 *
 * Stable interface: the text-file reader pages files through the segment
 * commands 0x400F1C0C-0x400F1C0E, 0x400F1C11, 0x400F1C15, 0x400F1C16 and
 * the widget command 0x10000809; their codes, parameters and results do not
 * change. */
#ifndef X_WGL_TEXT_H
#define X_WGL_TEXT_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_font.h"
#include "x_wgl_tool.h"

TVMW_EXTERN_C_BEGIN

/* Style bits. */
#define WGL_STL_TEXT_MULTILINE       ((uint32_t)0x00001000)
#define WGL_STL_TEXT_END_ELLIPSIS    ((uint32_t)0x00002000)
#define WGL_STL_TEXT_MAX_128         ((uint32_t)0x00008000)
#define WGL_STL_TEXT_MAX_512         ((uint32_t)0x00010000)
#define WGL_STL_TEXT_MAX_2048        ((uint32_t)0x00020000)
#define WGL_STL_TEXT_MAX_4096        ((uint32_t)0x00040000)
#define WGL_STL_TEXT_LINES_10        ((uint32_t)0x00100000)
#define WGL_STL_TEXT_LINES_20        ((uint32_t)0x00200000)
#define WGL_STL_TEXT_LINES_40        ((uint32_t)0x00400000)
#define WGL_STL_TEXT_LINES_RESIZABLE ((uint32_t)0x00800000)
#define WGL_STL_TEXT_TRUNC_MARK      ((uint32_t)0x01000000)
#define WGL_STL_TEXT_LF_ENDS         ((uint32_t)0x02000000)
#define WGL_STL_TEXT_LF_PLAIN        ((uint32_t)0x04000000)
#define WGL_STL_TEXT_MAX_32768       ((uint32_t)0x08000000)
#define WGL_STL_TEXT_SEGMENTS        ((uint32_t)0x10000000)

/* Content commands. A "state" parameter is a paint state word; its 0x08
 * selects the focused font. */
#define WGL_CNT_TEXT_SET_ALIGN          ((uint32_t)0x400F1C00) /* WGL_ALIGN_* */
#define WGL_CNT_TEXT_GET_ALIGN          ((uint32_t)0x400F1C01) /* out uint8_t * */
#define WGL_CNT_TEXT_SET_TEXT           ((uint32_t)0x400F1C02) /* UTF16_T *, max count */
#define WGL_CNT_TEXT_GET_TEXT           ((uint32_t)0x400F1C03) /* out UTF16_T *, size in characters */
#define WGL_CNT_TEXT_SET_INSET          ((uint32_t)0x400F1C04) /* WGL_INSET_T * */
#define WGL_CNT_TEXT_GET_INSET          ((uint32_t)0x400F1C05) /* out WGL_INSET_T * */
#define WGL_CNT_TEXT_SET_LINE_GAP       ((uint32_t)0x400F1C06) /* int32_t gap */
#define WGL_CNT_TEXT_GET_LINE_GAP       ((uint32_t)0x400F1C07) /* out int32_t * */
#define WGL_CNT_TEXT_ADD_TEXT           ((uint32_t)0x400F1C08) /* UTF16_T *, max count */
#define WGL_CNT_TEXT_SET_FONT_ATTR      ((uint32_t)0x400F1C09) /* 0 + width, 1 + UTF16_T * */
#define WGL_CNT_TEXT_SET_LINE_MAX       ((uint32_t)0x400F1C0A) /* entries, at most 4096 */
#define WGL_CNT_TEXT_SET_FONT_WIDTH     ((uint32_t)0x400F1C0B) /* 1 or 2, WGL_TEXT_FONT_WIDTH_T * */
#define WGL_CNT_TEXT_APPEND_SEG         ((uint32_t)0x400F1C0C) /* stable: UTF16_T *, length */
#define WGL_CNT_TEXT_PREPEND_SEG        ((uint32_t)0x400F1C0D) /* stable: UTF16_T *, length */
#define WGL_CNT_TEXT_CLEAR_SEGS         ((uint32_t)0x400F1C0E) /* stable */
#define WGL_CNT_TEXT_SET_ANCHOR_ROW     ((uint32_t)0x400F1C0F) /* row, explicit when not 0 */
#define WGL_CNT_TEXT_SET_ANCHOR_SEG     ((uint32_t)0x400F1C10) /* segment index */
#define WGL_CNT_TEXT_DROP_FIRST_SEG     ((uint32_t)0x400F1C11) /* stable */
#define WGL_CNT_TEXT_DROP_LAST_SEG      ((uint32_t)0x400F1C12)
#define WGL_CNT_TEXT_SET_SEG_BLANK      ((uint32_t)0x400F1C13) /* blank rows after each line */
#define WGL_CNT_TEXT_GET_SEG_BLANK      ((uint32_t)0x400F1C14) /* out uint16_t * */
#define WGL_CNT_TEXT_GET_FONT_HANDLE    ((uint32_t)0x400F1C15) /* stable: out HANDLE_T * */
#define WGL_CNT_TEXT_GET_INNER_WIDTH    ((uint32_t)0x400F1C16) /* stable: out uint16_t * */
#define WGL_CNT_TEXT_SET_BREAK_CHARS    ((uint32_t)0x400F1C17) /* UTF16_T *, count (up to 3) */
#define WGL_CNT_TEXT_SET_RECT           ((uint32_t)0x400F1C19) /* GL_RECT_T * */
#define WGL_CNT_TEXT_GET_RECT           ((uint32_t)0x400F1C1A) /* out GL_RECT_T * */
#define WGL_CNT_TEXT_GET_INSET_SIZE     ((uint32_t)0x400F1C1B) /* out WGL_SIZE_T * */
#define WGL_CNT_TEXT_SET_FIRST_LINE     ((uint32_t)0x400F1C1C) /* line */
#define WGL_CNT_TEXT_GET_FIRST_LINE     ((uint32_t)0x400F1C1D) /* out uint16_t * */
#define WGL_CNT_TEXT_GET_LINE_COUNT     ((uint32_t)0x400F1C1E) /* out uint16_t *, state */
#define WGL_CNT_TEXT_GET_PAGE_LINES     ((uint32_t)0x400F1C1F) /* out uint16_t *, state */
#define WGL_CNT_TEXT_UPDATE_CVSST       ((uint32_t)0x400F1C20) /* WGL_CANVAS_CLR_CFG_T * */
#define WGL_CNT_TEXT_CAN_SCROLL         ((uint32_t)0x400F1C21) /* -, state */
#define WGL_CNT_TEXT_SCRL_START         ((uint32_t)0x400F1C22) /* WGL_TEXT_SCRL_T * */
#define WGL_CNT_TEXT_SCRL_STOP          ((uint32_t)0x400F1C23)
#define WGL_CNT_TEXT_SCRL_STEP          ((uint32_t)0x400F1C24) /* -, state: 0 continue, 1 finished */
#define WGL_CNT_TEXT_GET_LINE_MAX       ((uint32_t)0x400F1C25) /* out uint16_t * */
#define WGL_CNT_TEXT_RELAYOUT           ((uint32_t)0x400F1C26)
#define WGL_CNT_TEXT_IS_OVERFLOW        ((uint32_t)0x400F1C27) /* -, state: 0 cut, -7 fits */
#define WGL_CNT_TEXT_GET_PREF_SIZE      ((uint32_t)0x400F1C28) /* out WGL_SIZE_T * */
#define WGL_CNT_TEXT_GET_MAX_LINE_WIDTH ((uint32_t)0x400F1C29) /* out uint16_t *, state */

/* Widget commands. */
#define WGL_CMD_TEXT_GET_INSET_SIZE     ((uint32_t)0x10000800) /* out WGL_SIZE_T *; -31 with a border */
#define WGL_CMD_TEXT_SET_KEY_MAP        ((uint32_t)0x10000801) /* WGL_TEXT_KEY_MAP_T * or none */
#define WGL_CMD_TEXT_GET_KEY_MAP        ((uint32_t)0x10000802) /* out WGL_TEXT_KEY_MAP_T * */
#define WGL_CMD_TEXT_SET_SCRL_MODE      ((uint32_t)0x10000803) /* 0, 1, 2 + lines per step */
#define WGL_CMD_TEXT_GET_SCRL_MODE      ((uint32_t)0x10000804) /* out uint32_t *, out uint16_t * */
#define WGL_CMD_TEXT_PAGE               ((uint32_t)0x10000805) /* backward, repaint */
#define WGL_CMD_TEXT_SET_FIRST_LINE     ((uint32_t)0x10000806) /* line */
#define WGL_CMD_TEXT_GET_FIRST_LINE     ((uint32_t)0x10000807) /* out uint16_t * */
#define WGL_CMD_TEXT_GET_LINE_COUNT     ((uint32_t)0x10000808) /* out uint16_t * */
#define WGL_CMD_TEXT_GET_PAGE_LINES     ((uint32_t)0x10000809) /* stable: out uint16_t * */
#define WGL_CMD_TEXT_START_SCRL         ((uint32_t)0x1000080A) /* WGL_TEXT_SCRL_T * */
#define WGL_CMD_TEXT_STOP_SCRL          ((uint32_t)0x1000080B)
#define WGL_CMD_TEXT_GET_MAX_LINE_WIDTH ((uint32_t)0x1000080C) /* out uint16_t * */

/* Notification to the parent when a key moved the first visible line. */
#define WGL_NFY_TEXT_SCROLLED ((uint32_t)6)

/* Keys of the scrolling; 0 matches no key. */
typedef struct _WGL_TEXT_KEY_MAP_T {
    uint32_t ui4_line_up;
    uint32_t ui4_line_down;
    uint32_t ui4_page_up;
    uint32_t ui4_page_down;
} WGL_TEXT_KEY_MAP_T;

/* The paragraph direction of the Arabic reordering: the common type
 * attribute commands with kind 0 and a level byte (0 left to right, other
 * right to left) or none for automatic. */
#define WGL_CMD_COMMON_SET_BIDI_BASE WGL_CMD_COMMON_SET_TYPE_ATTR
#define WGL_CMD_COMMON_GET_BIDI_BASE WGL_CMD_COMMON_GET_TYPE_ATTR

typedef struct _WGL_TEXT_BIDI_BASE_T {
    uint32_t ui4_kind; /* 0 */
    uint8_t *pui1_level;
} WGL_TEXT_BIDI_BASE_T;

/* Param 2 of WGL_CNT_TEXT_SET_FONT_WIDTH. */
typedef struct _WGL_TEXT_FONT_WIDTH_T {
    uint32_t ui4_kind; /* 0 */
    uint16_t ui2_width;
} WGL_TEXT_FONT_WIDTH_T;

/* Marquee options and record. The marquee moves a one-line text through
 * its box one character per timer tick: left in direction 1, right in
 * direction 2. */
#define WGL_TEXT_SCRL_OPT_START_EMPTY   ((uint16_t)0x1) /* the first step shows one character */
#define WGL_TEXT_SCRL_OPT_RUN_OUT       ((uint16_t)0x2) /* a pass ends when every character has left */
#define WGL_TEXT_SCRL_OPT_REPEAT        ((uint16_t)0x4) /* passes start over (ui2_repeat of them; 0 no end) */
#define WGL_TEXT_SCRL_OPT_ONLY_OVERFLOW ((uint16_t)0x8) /* start only when the text does not fit */
#define WGL_TEXT_SCRL_OPT_MAX           ((uint16_t)15)

typedef struct _WGL_TEXT_SCRL_T {
    uint32_t ui4_interval; /* milliseconds, at least 10 */
    uint16_t ui2_opts;     /* WGL_TEXT_SCRL_OPT_* */
    uint16_t ui2_repeat;   /* passes; 0 without end */
    uint8_t ui1_app_timer; /* 0: ticks on "wm_thread"; else through the application */
} WGL_TEXT_SCRL_T;

TVMW_API int32_t x_wgl_text_init(uint32_t ui4_flags);
TVMW_API int32_t wgl_text_cli_init(void);
TVMW_API void wgl_text_cli_dbg_level_set(uint16_t ui2_level);
TVMW_API int32_t wgl_text_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
TVMW_API int32_t wgl_text_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_text_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);

/* The height in pixels a text takes in a widget of that style, direction
 * and width (low 16 bits), insets (or none) and line gap; saturates at
 * 65535. -1 for a missing text, font or out pointer or a width of 0. */
TVMW_API int32_t wgl_text_get_pref_height(const UTF16_T *w2s_text, const WGL_FONT_INFO_T *pt_font, uint32_t ui4_style,
                                          uint8_t ui1_dir, const WGL_INSET_T *pt_inset, uint32_t ui4_gap,
                                          uint32_t ui4_width, uint16_t *pui2_height);

/* The content's slots. */
TVMW_API int32_t wgl_text_cnt_inst_create(void **ppv_inst, void *pv_create);
TVMW_API int32_t wgl_text_cnt_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_text_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
TVMW_API int32_t wgl_text_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                    uint16_t ui2_state);

TVMW_EXTERN_C_END

#endif /* X_WGL_TEXT_H */
