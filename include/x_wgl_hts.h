/* The formatted-text view (widget type 974, content type 4609): a
 * formatted-text document shown a run of whole rows at a time, scrolled by
 * rows and pages. This header holds the row viewport the view's content
 * embeds and the line height it measures rows by. */
#ifndef X_WGL_HTS_H
#define X_WGL_HTS_H

#include "u_common.h"
#include "x_wgl_htmgr.h"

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

TVMW_EXTERN_C_END

#endif /* X_WGL_HTS_H */
