/* The formatted-text view (widget type 974, content type 4609): a
 * formatted-text document shown a run of whole rows at a time, scrolled by
 * rows and pages. This header holds the widget (its create record, commands
 * and notifications), its default content, the row viewport the content
 * embeds and the line height it measures rows by.
 *
 * Host rules: the commands change the document and the viewport but do not
 * repaint (CLEAR and the scroll commands with their repaint flag aside);
 * after changing a section, WGL_CMD_HTS_REPAINT_SEC repaints what it
 * covers. */
#ifndef X_WGL_HTS_H
#define X_WGL_HTS_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_htmgr.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"

TVMW_EXTERN_C_BEGIN

/* Viewport flags: the view style's bits 13 and 14 shifted down. */
#define WGL_HTS_VP_FLAG_OVERLAP   ((uint16_t)0x1) /* a page move keeps one row of the old page when it fits */
#define WGL_HTS_VP_FLAG_FULL_LAST ((uint16_t)0x2) /* paging down to the end shows a full last page */

/* The row viewport: which rows of the document are visible. It owns no
 * memory and no lock; its owner calls it under its own lock. Every call
 * but init, set_vp_size and destroy first re-checks the visible run
 * against the document, which may have changed since the last call, and
 * reports through *pui1_changed whether the first or the last visible row
 * moved. Results are 0, -1 for a missing argument or a row beyond the
 * document, -13 for row links that end early, or the document's result of
 * a row lookup. */
typedef struct _WGL_HTS_VP_T {
    uint16_t ui2_flags;      /* WGL_HTS_VP_FLAG_* */
    uint16_t ui2_vp_height;  /* in pixels; 0 disables every move */
    WGL_HTMGR_T *pt_doc;     /* not owned */
    uint16_t ui2_first;      /* first visible row */
    uint16_t ui2_last;       /* last visible row */
    uint16_t ui2_cur_height; /* line heights of first..last, saturated at 0xFFFF */
} WGL_HTS_VP_T;

/* A row's height on screen: its own height, its paragraph's row gaps, and
 * the paragraph gaps above its paragraph's first row and below its last
 * one; a negative sum counts 0, a sum beyond 0x7FFFFFFF counts that. */
TVMW_API uint32_t wgl_hts_cnt_tool_get_line_height(const WGL_HTMGR_ROW_T *pt_row);

TVMW_API int32_t wgl_hts_vp_init(WGL_HTS_VP_T *pt_vp, uint16_t ui2_flags, uint16_t ui2_vp_height, WGL_HTMGR_T *pt_doc);
TVMW_API int32_t wgl_hts_vp_destroy(WGL_HTS_VP_T *pt_vp);
TVMW_API int32_t wgl_hts_vp_set_vp_size(WGL_HTS_VP_T *pt_vp, uint16_t ui2_vp_height, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_sync(WGL_HTS_VP_T *pt_vp, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_get_state(WGL_HTS_VP_T *pt_vp, uint16_t *pui2_first, uint16_t *pui2_last,
                                      uint16_t *pui2_height, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_get_cur_size(WGL_HTS_VP_T *pt_vp, uint16_t *pui2_height, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_get_first(WGL_HTS_VP_T *pt_vp, uint16_t *pui2_row, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_get_last(WGL_HTS_VP_T *pt_vp, uint16_t *pui2_row, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_get_page_num(WGL_HTS_VP_T *pt_vp, uint16_t *pui2_count, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_set_first(WGL_HTS_VP_T *pt_vp, uint16_t ui2_row, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_scrl_up(WGL_HTS_VP_T *pt_vp, uint16_t ui2_rows, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_scrl_down(WGL_HTS_VP_T *pt_vp, uint16_t ui2_rows, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_page_up(WGL_HTS_VP_T *pt_vp, uint8_t *pui1_changed);
TVMW_API int32_t wgl_hts_vp_page_down(WGL_HTS_VP_T *pt_vp, uint8_t *pui1_changed);

/* Style bits of the view (beside the common WGL_STL_BK_COLOR,
 * WGL_STL_BK_NONE and WGL_STL_BDR_FILL). */
#define WGL_STL_HTS_PARTIAL_ROW  ((uint32_t)0x1000) /* the row below the last whole one, cut at the bottom */
#define WGL_STL_HTS_OVERLAP_PAGE ((uint32_t)0x2000) /* viewport flag WGL_HTS_VP_FLAG_OVERLAP */
#define WGL_STL_HTS_FULL_LAST    ((uint32_t)0x4000) /* viewport flag WGL_HTS_VP_FLAG_FULL_LAST */
#define WGL_STL_HTS_NO_TEXT_BK   ((uint32_t)0x8000) /* no background of the text rectangle */

/* Notifications to the parent, in the first word of the notify record. */
#define WGL_NFY_HTS_TOP     ((uint32_t)6) /* an upward move found nothing to move */
#define WGL_NFY_HTS_BOTTOM  ((uint32_t)7) /* a downward move found nothing to move */
#define WGL_NFY_HTS_CHANGED ((uint32_t)8) /* the visible rows moved, or the layout size changed */

/* The view's default content: geometry, colours, images and the viewport. */
#define WGL_CONTENT_HTS_DEF ((uint32_t)4609)

/* Targets of the colour and image commands. */
#define WGL_CLR_HTS_BK        ((uint8_t)1)    /* inner rectangle: colours and images */
#define WGL_CLR_HTS_TEXT_AREA ((uint8_t)0x85) /* text rectangle: colours */
#define WGL_IMG_HTS_TEXT_AREA ((uint8_t)0x8A) /* text rectangle: images */

/* Content commands. "changed" is an out uint8_t *; "none" means p2 must be
 * NULL. */
#define WGL_CNT_HTS_SET_RECT      ((uint32_t)0x40480400) /* GL_RECT_T *, absolute */
#define WGL_CNT_HTS_GET_RECT      ((uint32_t)0x40480401) /* out GL_RECT_T * */
#define WGL_CNT_HTS_SET_BDR_INSET ((uint32_t)0x40480402) /* WGL_INSET_T * */
#define WGL_CNT_HTS_LAYOUT        ((uint32_t)0x40480403) /* out WGL_HTS_CNT_LAYOUT_T * */
#define WGL_CNT_HTS_GET_SEC_RECT  ((uint32_t)0x40480404) /* section index, out GL_RECT_T * */
#define WGL_CNT_HTS_SCRL_UP       ((uint32_t)0x40480405) /* row count, changed */
#define WGL_CNT_HTS_SCRL_DOWN     ((uint32_t)0x40480406) /* row count, changed */
#define WGL_CNT_HTS_PAGE_UP       ((uint32_t)0x40480407) /* changed */
#define WGL_CNT_HTS_PAGE_DOWN     ((uint32_t)0x40480408) /* changed */
#define WGL_CNT_HTS_GET_PAGE_NUM  ((uint32_t)0x40480409) /* out uint16_t * */
#define WGL_CNT_HTS_SET_FIRST_ROW ((uint32_t)0x4048040A) /* row, changed */
#define WGL_CNT_HTS_GET_FIRST_ROW ((uint32_t)0x4048040B) /* out uint16_t * */
#define WGL_CNT_HTS_GET_LAST_ROW  ((uint32_t)0x4048040C) /* out uint16_t * */
#define WGL_CNT_HTS_SET_COLOR     ((uint32_t)0x4048040D) /* target, WGL_COLOR_INFO_T * or NULL */
#define WGL_CNT_HTS_GET_COLOR     ((uint32_t)0x4048040E) /* target, out WGL_COLOR_INFO_T * */
#define WGL_CNT_HTS_SET_IMAGE     ((uint32_t)0x4048040F) /* target, WGL_IMG_INFO_T * or NULL */
#define WGL_CNT_HTS_GET_IMAGE     ((uint32_t)0x40480410) /* target, out WGL_IMG_INFO_T * */
#define WGL_CNT_HTS_SYNC          ((uint32_t)0x40480411)
#define WGL_CNT_HTS_SYNC2         ((uint32_t)0x40480412)
#define WGL_CNT_HTS_SET_CNT_INSET ((uint32_t)0x40480464) /* WGL_INSET_T *, used at the next layout */
#define WGL_CNT_HTS_GET_CNT_INSET ((uint32_t)0x40480465) /* out WGL_INSET_T * */
#define WGL_CNT_HTS_SET_SCRL_IMG  ((uint32_t)0x40480466) /* WGL_HTS_SCRL_IMG_T * */
#define WGL_CNT_HTS_GET_SCRL_IMG  ((uint32_t)0x40480467) /* out WGL_HTS_SCRL_IMG_T * */

/* The scroll indicators, at widget coordinates; 0 = no image. */
typedef struct _WGL_HTS_SCRL_IMG_T {
    GL_POINT_T t_pos_up;
    GL_POINT_T t_pos_down;
    HANDLE_T h_img_up_more;   /* rows hidden above */
    HANDLE_T h_img_up_top;    /* at the top */
    HANDLE_T h_img_down_more; /* rows hidden below */
    HANDLE_T h_img_down_end;  /* at the end */
} WGL_HTS_SCRL_IMG_T;

/* The content's create parameter, carried in the create info's style word. */
typedef struct _WGL_HTS_CNT_INIT_T {
    uint32_t ui4_style;
    WGL_HTMGR_T *pt_doc;
    WGL_INSET_T t_bdr_inset;
} WGL_HTS_CNT_INIT_T;

/* What a layout answers: whether the text rectangle's size changed, and
 * the size (0 x 0 when it is empty). */
typedef struct _WGL_HTS_CNT_LAYOUT_T {
    uint8_t ui1_changed;
    int32_t i4_width;
    int32_t i4_height;
} WGL_HTS_CNT_LAYOUT_T;

/* The default content's record. All rectangles but t_upd_rect are
 * absolute canvas coordinates. */
typedef struct _WGL_HTS_CNT_T {
    uint32_t ui4_style;
    WGL_HTMGR_T *pt_doc; /* the widget's, not owned */
    WGL_HTS_SCRL_IMG_T t_scrl_img;
    GL_RECT_T t_upd_rect; /* of the current paint, widget coordinates */
    WGL_HTS_VP_T t_vp;
    uint8_t b_dirty; /* the visible rows changed since the last paint of the whole widget */
    WGL_CANVAS_STATUS_T t_cvsst;
    GL_RECT_T t_rect;
    WGL_INSET_T t_bdr_inset;
    WGL_INSET_T t_cnt_inset; /* used at the next layout */
    GL_RECT_T t_inner_rect;  /* t_rect less the border */
    GL_RECT_T t_text_rect;   /* t_inner_rect less t_cnt_inset: where the rows go */
    GL_COLOR_T at_clr_bk[3]; /* enabled, disabled, focused */
    GL_COLOR_T at_clr_text_bk[3];
    HANDLE_T ah_img_bk[3];
    HANDLE_T ah_img_text_bk[3];
} WGL_HTS_CNT_T;

/* ---- The widget ---------------------------------------------------------- */

/* x_wgl_hts_init flags: bit 0 the widget type, bit 1 its default content. */
TVMW_API int32_t x_wgl_hts_init(uint32_t ui4_flags);

/* A fixed-width registration of a font the view uses: its rows are laid out
 * shorter by the trims and its glyphs drawn higher by the top trim. A name
 * that fills all 32 bytes is kept as its first 31. */
typedef struct _WGL_HTS_FONT_REG_T {
    char s_font_name[WGL_MAX_FONT_NAME];
    uint32_t ui4_font_size;
    uint16_t ui2_trim_top;
    uint16_t ui2_trim_bottom;
} WGL_HTS_FONT_REG_T;

/* The create parameter (z_create_param of x_wgl_create_widget): required. */
typedef struct _WGL_HTS_INIT_T {
    uint32_t ui4_style; /* WGL_STL_* and WGL_STL_HTS_*, below 0x10000 */
    const WGL_HTS_FONT_REG_T *pt_font_reg;
    uint16_t ui2_font_reg_num;
    WGL_FONT_INFO_T t_font; /* the document's default font */
} WGL_HTS_INIT_T;

/* The four scroll keys; the first that matches wins. */
typedef struct _WGL_HTS_KEY_MAP_T {
    uint32_t ui4_key_scrl_up;   /* default 0x3F002 */
    uint32_t ui4_key_scrl_down; /* default 0x3F003 */
    uint32_t ui4_key_page_up;   /* default 0xBF002 */
    uint32_t ui4_key_page_down; /* default 0xBF003 */
} WGL_HTS_KEY_MAP_T;

/* A paragraph's layout: justification (WGL_HTMGR_JUSTIF_*, 0..2), indent in
 * spaces and its vertical gaps. */
typedef struct _WGL_HTS_PARAG_ATTR_T {
    uint32_t ui4_justif;
    uint16_t ui2_indent;
    WGL_HTMGR_PARAG_GAP_T t_gap;
} WGL_HTS_PARAG_ATTR_T;

/* A text section. With text, the length is below the buffer size; without,
 * both are 0. The anchor is 0..2; the background colour is also the edge
 * colour. */
typedef struct _WGL_HTS_TEXT_SEC_T {
    uint16_t ui2_buf_size; /* UTF-16 units */
    UTF16_T *w2s_text;
    uint16_t ui2_len;
    uint32_t ui4_v_anchor;
    WGL_FONT_INFO_T t_font;
    GL_COLOR_T t_clr_text;
    GL_COLOR_T t_clr_bk;
} WGL_HTS_TEXT_SEC_T;

/* The widget's record. */
typedef struct _WGL_HTS_INST_T {
    WGL_MSFS_FONT_REG_INFO_T *pt_font_reg; /* the view's own copy; none without entries */
    uint16_t ui2_font_reg_num;
    uint32_t ui4_style;
    WGL_FRLM_T t_frlm; /* every font the view uses */
    WGL_HTMGR_T t_doc;
    uint16_t ui2_scrl_rows; /* rows a scroll key or command moves */
    WGL_HTS_KEY_MAP_T t_key_map;
    uintptr_t pv_app_data;
    WGL_CONTENT_INTF_T t_cnt_intf;
    WGL_BORDER_INTF_T t_bdr_intf; /* all empty without a border */
    void *pv_cnt;
    void *pv_bdr;
    HANDLE_T h_nfy_timer; /* sends a CHANGED a paint found; made at the first */
    uint8_t b_nfy_pending;
} WGL_HTS_INST_T;

TVMW_API int32_t wgl_hts_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info);
TVMW_API int32_t wgl_hts_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_hts_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2);

/* Colour targets of the pen and section colour commands. */
#define WGL_CLR_HTS_TEXT    ((uint8_t)0x86)
#define WGL_CLR_HTS_TEXT_BK ((uint8_t)0x87) /* for the pen also the edge colour */

/* Widget commands (message 267). "out" parameters are pointers the command
 * writes; a section index is that of wgl_htmgr_get_sec_id. A repaint flag is
 * the low byte, 0 or 1. Results: 0, -1 for a bad or missing argument (checked
 * before anything changes), -21 for another colour target, the document's
 * results (HTMGRR_*), the content's, or the framework's. */
#define WGL_CMD_HTS_INSERT_PARAG     ((uint32_t)0x10002400) /* WGL_HTS_PARAG_ATTR_T * or NULL */
#define WGL_CMD_HTS_SET_PARAG_ATTR   ((uint32_t)0x10002401) /* WGL_HTS_PARAG_ATTR_T * */
#define WGL_CMD_HTS_GET_PARAG_ATTR   ((uint32_t)0x10002402) /* out WGL_HTS_PARAG_ATTR_T * */
#define WGL_CMD_HTS_SET_JUSTIF       ((uint32_t)0x10002403) /* 0..2 */
#define WGL_CMD_HTS_GET_JUSTIF       ((uint32_t)0x10002404) /* out uint32_t * */
#define WGL_CMD_HTS_SET_INDENT       ((uint32_t)0x10002405) /* spaces */
#define WGL_CMD_HTS_GET_INDENT       ((uint32_t)0x10002406) /* out uint16_t * */
#define WGL_CMD_HTS_RESET            ((uint32_t)0x10002407)
#define WGL_CMD_HTS_CLEAR            ((uint32_t)0x10002408) /* repaint flag */
#define WGL_CMD_HTS_APPEND_TEXT      ((uint32_t)0x10002409) /* WGL_HTS_TEXT_SEC_T * or NULL, out uint16_t * */
#define WGL_CMD_HTS_APPEND_IMAGE     ((uint32_t)0x1000240A) /* WGL_HTMGR_IMG_INFO_T * or NULL, out uint16_t * */
#define WGL_CMD_HTS_APPEND_TAB       ((uint32_t)0x1000240B) /* tab size in spaces, not 0 */
#define WGL_CMD_HTS_SET_V_ANCHOR     ((uint32_t)0x1000240C) /* 0..2 */
#define WGL_CMD_HTS_GET_V_ANCHOR     ((uint32_t)0x1000240D) /* out uint32_t * */
#define WGL_CMD_HTS_SET_FONT         ((uint32_t)0x1000240E) /* WGL_FONT_INFO_T * or NULL (system font) */
#define WGL_CMD_HTS_GET_FONT         ((uint32_t)0x1000240F) /* out WGL_FONT_INFO_T * */
#define WGL_CMD_HTS_SET_COLOR        ((uint32_t)0x10002410) /* target, GL_COLOR_T * */
#define WGL_CMD_HTS_GET_COLOR        ((uint32_t)0x10002411) /* target, out GL_COLOR_T * */
#define WGL_CMD_HTS_REPAINT_SEC      ((uint32_t)0x10002412) /* section */
#define WGL_CMD_HTS_SEC_SET_V_ANCHOR ((uint32_t)0x10002413) /* section, 0..2 */
#define WGL_CMD_HTS_SEC_GET_V_ANCHOR ((uint32_t)0x10002414) /* section, out uint32_t * */
#define WGL_CMD_HTS_SEC_SET_IMAGE    ((uint32_t)0x10002415) /* section, WGL_HTMGR_IMG_INFO_T * */
#define WGL_CMD_HTS_SEC_GET_IMAGE    ((uint32_t)0x10002416) /* section, out WGL_HTMGR_IMG_INFO_T * */
#define WGL_CMD_HTS_SEC_SET_TEXT     ((uint32_t)0x10002417) /* section, WGL_HTS_TEXT_SEC_T * (size, text, length) */
#define WGL_CMD_HTS_SEC_GET_TEXT     ((uint32_t)0x10002418) /* section, WGL_HTS_TEXT_SEC_T * (size, buffer; length out) */
#define WGL_CMD_HTS_SEC_SET_FONT     ((uint32_t)0x10002419) /* section, WGL_FONT_INFO_T * or NULL (system font) */
#define WGL_CMD_HTS_SEC_GET_FONT     ((uint32_t)0x1000241A) /* section, out WGL_FONT_INFO_T * */
#define WGL_CMD_HTS_SEC_SET_COLOR    ((uint32_t)0x1000241B) /* section << 16 | target, GL_COLOR_T * */
#define WGL_CMD_HTS_SEC_GET_COLOR    ((uint32_t)0x1000241C) /* section << 16 | target, out GL_COLOR_T * */
#define WGL_CMD_HTS_GET_ROW_RANGE    ((uint32_t)0x1000241D) /* first << 16 | last section, out uint16_t[2] */
#define WGL_CMD_HTS_GET_PAGE_NUM     ((uint32_t)0x1000241E) /* out uint16_t * */
#define WGL_CMD_HTS_GET_ROW_NUM      ((uint32_t)0x1000241F) /* out uint16_t * */
#define WGL_CMD_HTS_GET_PARAG_NUM    ((uint32_t)0x10002420) /* out uint16_t * */
#define WGL_CMD_HTS_SCRL_UP          ((uint32_t)0x10002421) /* repaint flag */
#define WGL_CMD_HTS_SCRL_DOWN        ((uint32_t)0x10002422) /* repaint flag */
#define WGL_CMD_HTS_PAGE_UP          ((uint32_t)0x10002423) /* repaint flag */
#define WGL_CMD_HTS_PAGE_DOWN        ((uint32_t)0x10002424) /* repaint flag */
#define WGL_CMD_HTS_SET_FIRST_ROW    ((uint32_t)0x10002425) /* row, repaint flag */
#define WGL_CMD_HTS_GET_FIRST_ROW    ((uint32_t)0x10002426) /* out uint16_t * */
#define WGL_CMD_HTS_GET_LAST_ROW     ((uint32_t)0x10002427) /* out uint16_t * */
#define WGL_CMD_HTS_SET_SCRL_ROWS    ((uint32_t)0x10002428) /* rows, not 0 */
#define WGL_CMD_HTS_GET_SCRL_ROWS    ((uint32_t)0x10002429) /* out uint16_t * */
#define WGL_CMD_HTS_SET_KEY_MAP      ((uint32_t)0x1000242A) /* WGL_HTS_KEY_MAP_T * */
#define WGL_CMD_HTS_GET_KEY_MAP      ((uint32_t)0x1000242B) /* out WGL_HTS_KEY_MAP_T * */

/* Out index of an append that failed. */
#define WGL_HTS_NO_SEC ((uint16_t)0xF000)

/* ---- The default content ------------------------------------------------- */

TVMW_API int32_t wgl_hts_cnt_def_inst_create(void **ppv_inst, void *pv_create);
TVMW_API int32_t wgl_hts_cnt_def_inst_destroy(void *pv_inst);
TVMW_API int32_t wgl_hts_cnt_def_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
/* Paints the visible rows; always 0. A paint of the whole widget clears
 * b_dirty; a row's ui1_repaint1 is cleared only when the paint covered it. */
TVMW_API int32_t wgl_hts_cnt_def_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update,
                                       const GL_RECT_T *pt_update, uint16_t ui2_state);

TVMW_EXTERN_C_END

#endif /* X_WGL_HTS_H */
