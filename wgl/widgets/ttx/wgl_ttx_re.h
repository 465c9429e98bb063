// The teletext rendering engine: one per widget, embedded in its instance.
// It lays the content database's page out inside the widget, finds the
// rectangles a change needs repainted (into the widget's update-rectangle
// manager), draws the rows that meet a paint's rectangle and advances the
// flash phase. No lock of its own: the widget calls it with its instance
// taken, and each call takes and ends the database's read state itself.
#ifndef TVMW_WGL_WIDGETS_TTX_WGL_TTX_RE_H
#define TVMW_WGL_WIDGETS_TTX_WGL_TTX_RE_H

#include "wgl/widgets/ttx/wgl_ttx_cdb.h"
#include "x_gl_str.h"

// Columns of a row with both side panels.
#define WGL_TTX_RE_COLS 56

typedef struct _WGL_TTX_RE_T {
    WGL_TTX_CDB_T *pt_cdb;
    const WGL_CANVAS_STATUS_T *pt_cvsst;
    GL_RECT_T t_area;  // {0, 0, widget width, widget height}
    WGL_TTX_INSET_T t_inset;
    int32_t i4_scrn_x;
    int32_t i4_scrn_y;
    uint8_t ui1_flash_phase;  // 0..5
    WGL_TTX_DISP_ITEM_T at_items[WGL_TTX_RE_COLS];
    UTF16_T aw2_str[WGL_TTX_RE_COLS];
    GL_TTX_COLOR_T at_attr[WGL_TTX_RE_COLS];  // point into the two colour arrays
    GL_COLOR_T at_fg[WGL_TTX_RE_COLS];
    GL_COLOR_T at_bg[WGL_TTX_RE_COLS];
    GL_DRCS_CHAR_T at_drcs[WGL_TTX_RE_COLS];
    const WGL_TTX_ROW_T *apt_old_rows[26];
    const WGL_TTX_ROW_T *apt_new_rows[26];
    // Rows drawn at the font's cell size are stretched from work surface 1
    // (56 x 2 font cells); work surface 2 is made with it and not drawn on.
    HANDLE_T h_work_g1;
    HANDLE_T h_work_s1;
    HANDLE_T h_work_g2;
    HANDLE_T h_work_s2;
    uint32_t ui4_work_w;
    uint32_t ui4_work_h;
} WGL_TTX_RE_T;

// -1 for a missing record, an empty font-set list or a zero cell size. A
// work surface that cannot be made leaves the engine without them: rows are
// then drawn at the screen's cell size.
int32_t wgl_ttx_re_init(WGL_TTX_RE_T *pt_re, WGL_TTX_CDB_T *pt_cdb, const WGL_CANVAS_STATUS_T *pt_cvsst,
                        uint16_t ui2_font_set_count, const WGL_TTX_FONT_SET_T *pt_font_sets);
int32_t wgl_ttx_re_deinit(WGL_TTX_RE_T *pt_re);
void wgl_ttx_re_update_size(WGL_TTX_RE_T *pt_re, int32_t i4_width, int32_t i4_height);
void wgl_ttx_re_get_size(const WGL_TTX_RE_T *pt_re, int32_t *pi4_width, int32_t *pi4_height);
void wgl_ttx_re_update_inset_bdr(WGL_TTX_RE_T *pt_re, const WGL_TTX_INSET_T *pt_inset);
void wgl_ttx_re_update_scrn_coord(WGL_TTX_RE_T *pt_re, int32_t i4_x, int32_t i4_y);
void wgl_ttx_re_reset_flash(WGL_TTX_RE_T *pt_re);

// Update-rectangle finders: 0, or the negative result of the one addition
// that ends a finder. Every rectangle added lies inside the widget.
int32_t wgl_ttx_re_tool_find_pur_by_bdr_area(WGL_TTX_RE_T *pt_re, WGL_TTX_PUM_T *pt_pum);
int32_t wgl_ttx_re_tool_find_pur_by_app_layer(WGL_TTX_RE_T *pt_re, WGL_TTX_PUM_T *pt_pum);
int32_t wgl_ttx_re_tool_find_pur_by_ttx_layer(WGL_TTX_RE_T *pt_re, WGL_TTX_PUM_T *pt_pum);
int32_t wgl_ttx_re_tool_find_pur_by_app_pnl(WGL_TTX_RE_T *pt_re, uint8_t ui1_row, WGL_TTX_PUM_T *pt_pum);
int32_t wgl_ttx_re_tool_find_pur_by_ttx_row(WGL_TTX_RE_T *pt_re, uint8_t ui1_row, WGL_TTX_PUM_T *pt_pum);
int32_t wgl_ttx_re_tool_find_pur_by_app_mask(WGL_TTX_RE_T *pt_re, uint8_t ui1_row, WGL_TTX_PUM_T *pt_pum);
// -1 when either description is missing.
int32_t wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(WGL_TTX_RE_T *pt_re, const WGL_TTX_ADDON_INFO_T *pt_old,
                                                 const WGL_TTX_ADDON_INFO_T *pt_new, WGL_TTX_PUM_T *pt_pum);
int32_t wgl_ttx_re_tool_find_pur_by_full_hdr_pnl(WGL_TTX_RE_T *pt_re, WGL_TTX_PUM_T *pt_pum);
int32_t wgl_ttx_re_tool_find_pur_by_cur_page(WGL_TTX_RE_T *pt_re, WGL_TTX_PUM_T *pt_pum);
// -1 for a missing description or main rows beyond row 25.
int32_t wgl_ttx_re_tool_find_pur_by_diff_new_page(WGL_TTX_RE_T *pt_re, const WGL_TTX_PAGE_INFO_T *pt_new,
                                                  WGL_TTX_PUM_T *pt_pum);
// The widget rectangle of rows a..b; -1 with an empty rectangle when the
// rows are not shown or b is beyond row 24.
int32_t wgl_ttx_re_get_rect_by_row_inf(WGL_TTX_RE_T *pt_re, uint8_t ui1_first, uint8_t ui1_last, GL_RECT_T *pt_rect);

// Paints what the update rectangle (widget coordinates) covers; the flag
// tells whether any row drawn flashes. Always 0.
int32_t wgl_ttx_re_render(WGL_TTX_RE_T *pt_re, HANDLE_T h_graphics, const GL_RECT_T *pt_upd, BOOL_T *pb_flashing);
// Advances the flash phase and adds the areas whose flashing cells change;
// the flag tells whether anything still flashes. Always 0.
int32_t wgl_ttx_re_exec_flash_tick(WGL_TTX_RE_T *pt_re, BOOL_T *pb_still, WGL_TTX_PUM_T *pt_pum);

#endif
