// The teletext content database: the page the host handed over (by
// pointer), the header and its add-on, the app layer, the display layout, the
// colour tables and the presentation states of one widget. Written in the
// teletext core thread, read there and by the paint, always under the
// widget's instance lock and the database's own read/write state.
#ifndef TVMW_WGL_WIDGETS_TTX_WGL_TTX_CDB_H
#define TVMW_WGL_WIDGETS_TTX_WGL_TTX_CDB_H

#include "wgl/widgets/ttx/wgl_ttx_list.h"
#include "x_wgl.h"
#include "x_wgl_font.h"
#include "x_wgl_ttx.h"

// Character-set converter: ten table pointers (the tables are constant).
typedef const uint16_t *WGL_TTX_CHS_T;  // 96 code points for 0x20..0x7F
typedef struct _WGL_TTX_CSC_T {
    const WGL_TTX_CHS_T *apt_g0[3];       // variant 0, 1, 2: 128 sets by designation
    const WGL_TTX_CHS_T *apt_g0_diac[2];  // variant 0, 2: 16 blocks of 96
    const WGL_TTX_CHS_T *apt_g2[2];       // variant 0, 2
    const uint16_t *pui2_mosaic_sep;
    const uint16_t *pui2_mosaic_cont;
    const uint16_t *pui2_mosaic_smooth;
} WGL_TTX_CSC_T;

// Character sets: fill or zero the converter; the code point of a cell.
int32_t wgl_ttx_csc_init(WGL_TTX_CSC_T *pt_csc);
int32_t wgl_ttx_csc_deinit(WGL_TTX_CSC_T *pt_csc);
int32_t wgl_ttx_csc_get_utf16(const WGL_TTX_CSC_T *pt_csc, const WGL_TTX_CELL_T *pt_cell, uint16_t *pui2_code);

// Database mode.
#define WGL_TTX_CDB_MODE_PALETTE      ((uint32_t)0x01)
#define WGL_TTX_CDB_MODE_PALETTE_64   ((uint32_t)0x02)
#define WGL_TTX_CDB_MODE_NO_HW_SCALER ((uint32_t)0x04)
#define WGL_TTX_CDB_MODE_BOX_HIDE_APP ((uint32_t)0x08)
#define WGL_TTX_CDB_MODE_NO_PAGE_CLUT ((uint32_t)0x10)

// Database state.
#define WGL_TTX_CDB_ST_ACCESS      ((uint32_t)0x0003)
#define WGL_TTX_CDB_ST_READING     ((uint32_t)0x0001)
#define WGL_TTX_CDB_ST_WRITING     ((uint32_t)0x0002)
#define WGL_TTX_CDB_ST_REVEALED    ((uint32_t)0x0004)
#define WGL_TTX_CDB_ST_HP_HIDDEN   ((uint32_t)0x0008)
#define WGL_TTX_CDB_ST_MP_HIDDEN   ((uint32_t)0x0010)
#define WGL_TTX_CDB_ST_APP_HIDDEN  ((uint32_t)0x0020)
#define WGL_TTX_CDB_ST_BOX_MASK    ((uint32_t)0x00C0)
#define WGL_TTX_CDB_ST_BOX_SHIFT   6
#define WGL_TTX_CDB_ST_BOX_TYPE_2  ((uint32_t)0x0100)
#define WGL_TTX_CDB_ST_BOX_TYPE_0  ((uint32_t)0x0200)
#define WGL_TTX_CDB_ST_BOX_TYPE_1  ((uint32_t)0x0400)
#define WGL_TTX_CDB_ST_BOX_TYPE_3  ((uint32_t)0x0800)
#define WGL_TTX_CDB_ST_BOTTOM_ATTR ((uint32_t)0x1000)

// Header flags.
#define WGL_TTX_HDR_SUPPRESSED ((uint32_t)0x1)
#define WGL_TTX_HDR_ROW_COLOR  ((uint32_t)0x2)
#define WGL_TTX_HDR_NO_CONTENT ((uint32_t)0x4)

// Layout flags.
#define WGL_TTX_LAYOUT_SIDE_PNL      ((uint32_t)0x1)
#define WGL_TTX_LAYOUT_MP_DOUBLE_H   ((uint32_t)0x2)
#define WGL_TTX_LAYOUT_SLOT_DOUBLE_H ((uint32_t)0x4)
#define WGL_TTX_LAYOUT_SLOT_HIDDEN   ((uint32_t)0x8)

typedef struct _WGL_TTX_INSET_T {
    int32_t i4_left;
    int32_t i4_right;
    int32_t i4_top;
    int32_t i4_bottom;
} WGL_TTX_INSET_T;

typedef struct _WGL_TTX_CDB_T {
    uint32_t ui4_mode;
    uint32_t ui4_vp_margin_clr_method;
    uint16_t ui2_font_set_count;
    const WGL_TTX_FONT_SET_T *pt_font_sets;
    uint8_t ui1_pal_first;
    uint8_t ui1_pal_last;
    uint8_t ui1_brightness;
    const WGL_CANVAS_STATUS_T *pt_cvsst;

    uint32_t ui4_state;

    uint32_t ui4_page_ref;
    WGL_TTX_PAGE_INFO_T t_page;

    uint32_t ui4_addon_ref;
    WGL_TTX_ADDON_INFO_T t_addon;
    uint32_t ui4_hdr_flags;
    uint8_t ui1_hdr_row_color;
    WGL_TTX_CELL_T at_hdr_cells[40];
    // The clock field's lower halves: main row 1's cells of columns 32..39
    // with the add-on's characters, kept here (the page's rows belong to the
    // host); bit n of the mask marks column 32 + n.
    uint8_t ui1_clock_row1_mask;
    WGL_TTX_CELL_T at_clock_row1[8];

    WGL_TTX_DISP_INFO_T t_disp;

    WGL_TTX_MIX_MODE_T t_mix;
    int32_t i4_width;
    int32_t i4_height;
    WGL_TTX_INSET_T t_inset;
    GL_COLOR_T t_dft_screen;
    GL_COLOR_T t_dft_row;

    WGL_FRLM_T *pt_frlm;
    WGL_TTX_CSC_T t_csc;
    WGL_TTX_APL_T t_apl;
    WGL_TTX_AMM_T t_amm;
    GL_COLOR_T at_pal_work[32];  // the teletext colours last written to the palette

    // Layout results.
    uint32_t ui4_layout_flags;
    const WGL_TTX_CELL_DESC_T *pt_cell_desc;
    uint8_t ui1_left_cols;  // L: side-panel columns left of the main page
    uint8_t ui1_grid_cols;
    uint8_t ui1_grid_rows;
    int32_t i4_area_w;
    int32_t i4_area_h;
    int32_t i4_cell_w;
    int32_t i4_cell_h;

    const WGL_TTX_ROW_T *apt_main_rows[26];
    const WGL_TTX_SP_ROW_T *apt_sp_rows[26];

    // Virtual grid (int: a host's row bytes plus the page's 23 rows leave 8 bits).
    int32_t i4_first_main_row;
    int32_t i4_first_slot_row;
    int32_t i4_last_mp_row;
    int32_t i4_first_ttx_row;
    int32_t i4_last_ttx_row;
    uint8_t ui1_slots;
    uint8_t ui1_slot_rows;

    GL_COLOR_T at_cache_a[32];
    GL_COLOR_T at_cache_b[32];
    uint8_t aui1_alpha_scale[256];
    GL_COLOR_T t_eff_screen;
    GL_COLOR_T t_eff_row;
} WGL_TTX_CDB_T;

// Record checks of the host's descriptions, before the database sees them:
// 0 when acceptable, else -1.
int32_t wgl_ttx_check_row(const WGL_TTX_ROW_T *pt_row, uint8_t ui1_max_row);
int32_t wgl_ttx_check_sp_row(const WGL_TTX_SP_ROW_T *pt_row);
int32_t wgl_ttx_check_page_info(const WGL_TTX_PAGE_INFO_T *pt_page);
int32_t wgl_ttx_check_addon_info(const WGL_TTX_ADDON_INFO_T *pt_addon);

// Creation and layout (the display layout).
int32_t wgl_ttx_cdb_init(WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_INIT_T *pt_init, uint32_t ui4_disp_mode,
                         const WGL_TTX_DISP_INFO_T *pt_disp, const GL_COLOR_T *pt_dft_screen,
                         const GL_COLOR_T *pt_dft_row, uint32_t ui4_vp_method, const WGL_CANVAS_STATUS_T *pt_cvsst,
                         WGL_FRLM_T *pt_frlm);
int32_t wgl_ttx_cdb_deinit(WGL_TTX_CDB_T *pt_cdb);
void wgl_ttx_cdb_set_disp_info(WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_DISP_INFO_T *pt_disp);
void wgl_ttx_cdb_set_widget_size(WGL_TTX_CDB_T *pt_cdb, int32_t i4_width, int32_t i4_height);
void wgl_ttx_cdb_set_bdr_inset(WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_INSET_T *pt_inset);
// Side panels, grid, font set, layout flags and virtual grid.
void wgl_ttx_cdb_update_layout(WGL_TTX_CDB_T *pt_cdb);

void wgl_ttx_cdb_get_physical_grid_size(const WGL_TTX_CDB_T *pt_cdb, int32_t *pi4_w, int32_t *pi4_h);
void wgl_ttx_cdb_get_logical_cell_size(const WGL_TTX_CDB_T *pt_cdb, uint32_t *pui4_w, uint32_t *pui4_h);
const uint16_t *wgl_ttx_cdb_get_cur_vp_margin(const WGL_TTX_CDB_T *pt_cdb);
BOOL_T wgl_ttx_cdb_check_cur_permit_scale(const WGL_TTX_CDB_T *pt_cdb);
BOOL_T wgl_ttx_cdb_check_hw_scaler_enabled(const WGL_TTX_CDB_T *pt_cdb);
uint32_t wgl_ttx_cdb_get_vp_margin_color_method(const WGL_TTX_CDB_T *pt_cdb);
void wgl_ttx_cdb_set_vp_margin_color_method(WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_method);
int32_t wgl_ttx_cdb_get_vgrid_mp_end(const WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_mp_get_vgrid_top(const WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_mp_get_vgrid_num(const WGL_TTX_CDB_T *pt_cdb);
BOOL_T wgl_ttx_cdb_mp_extr_check_double_h(const WGL_TTX_CDB_T *pt_cdb);
BOOL_T wgl_ttx_cdb_mp_extr_check_suppressed(const WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_mp_extr_get_ttx_row_start(const WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_mp_extr_get_ttx_row_end(const WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, int32_t *pi4_col0,
                                                  int32_t *pi4_col1, int32_t *pi4_top, int32_t *pi4_bottom);
BOOL_T wgl_ttx_cdb_mp_tr_check_visible(const WGL_TTX_CDB_T *pt_cdb);
BOOL_T wgl_ttx_cdb_mp_tr_check_double_h(const WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_mp_tr_get_vgrid_top(const WGL_TTX_CDB_T *pt_cdb);
uint8_t wgl_ttx_cdb_mp_tr_get_max_num_slot(const WGL_TTX_CDB_T *pt_cdb);
uint8_t wgl_ttx_cdb_mp_tr_get_eff_num_slot(const WGL_TTX_CDB_T *pt_cdb);
BOOL_T wgl_ttx_cdb_mp_tr_check_row_25_effective(const WGL_TTX_CDB_T *pt_cdb);
// The slot (0/1) of row 24 or 25, -13 for an unusable slot description.
int32_t wgl_ttx_cdb_mp_tr_get_slot_of_row(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row);
int32_t wgl_ttx_cdb_mp_tr_get_ttx_row_grid_rect(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, int32_t *pi4_col0,
                                                int32_t *pi4_col1, int32_t *pi4_top, int32_t *pi4_bottom);
// What slot 0/1 shows: its row (NULL for nothing) and its app mask row.
int32_t wgl_ttx_cdb_mp_tr_get_slot_content(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_slot, const WGL_TTX_ROW_T **ppt_row,
                                           uint8_t *pui1_mask_row);
BOOL_T wgl_ttx_cdb_sp_check_visible(const WGL_TTX_CDB_T *pt_cdb);
uint8_t wgl_ttx_cdb_sp_get_left_cell_num(const WGL_TTX_CDB_T *pt_cdb);
BOOL_T wgl_ttx_cdb_hp_check_suppressed(const WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_hp_get_vgrid_top(const WGL_TTX_CDB_T *pt_cdb);
void wgl_ttx_cdb_hp_get_grid_rect(const WGL_TTX_CDB_T *pt_cdb, int32_t *pi4_col0, int32_t *pi4_col1, int32_t *pi4_top,
                                  int32_t *pi4_bottom);
void wgl_ttx_cdb_hp_get_physical_cell_size(const WGL_TTX_CDB_T *pt_cdb, int32_t *pi4_w, int32_t *pi4_h);
void wgl_ttx_cdb_tool_get_widget_rect(const WGL_TTX_DISP_INFO_T *pt_disp, int32_t i4_parent_w, int32_t i4_parent_h,
                                      GL_RECT_T *pt_rect);

// Access state: -8 for a nested or mismatched begin/end.
int32_t wgl_ttx_cdb_begin_read(WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_end_read(WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_begin_write(WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_end_write(WGL_TTX_CDB_T *pt_cdb);

// Presentation states.
void wgl_ttx_cdb_set_revealed(WGL_TTX_CDB_T *pt_cdb, BOOL_T b_revealed);
void wgl_ttx_cdb_hp_set_visibility(WGL_TTX_CDB_T *pt_cdb, BOOL_T b_visible);
void wgl_ttx_cdb_mp_sp_set_visibility(WGL_TTX_CDB_T *pt_cdb, BOOL_T b_visible);
int32_t wgl_ttx_cdb_app_layer_set_visible(WGL_TTX_CDB_T *pt_cdb, BOOL_T b_visible);
int32_t wgl_ttx_cdb_set_box_show_type(WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_value);
BOOL_T wgl_ttx_cdb_check_box_show_type_on(const WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_type);
void wgl_ttx_cdb_set_mptr_attr(WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_flags, uint32_t ui4_value);

// The page. The description must have passed wgl_ttx_check_page_info.
void wgl_ttx_cdb_main_page_set_info(WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_ref, const WGL_TTX_PAGE_INFO_T *pt_page);
void wgl_ttx_cdb_main_page_get_info(const WGL_TTX_CDB_T *pt_cdb, uint32_t *pui4_ref,
                                    const WGL_TTX_PAGE_INFO_T **ppt_page);
BOOL_T wgl_ttx_cdb_main_page_check_box_mode(const WGL_TTX_CDB_T *pt_cdb);
void wgl_ttx_cdb_clear_ttx_layer(WGL_TTX_CDB_T *pt_cdb);
void wgl_ttx_mp_tr_clear(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row);
void wgl_ttx_cdb_hp_clear(WGL_TTX_CDB_T *pt_cdb);

// Header add-on and app layer. The add-on must have passed
// wgl_ttx_check_addon_info.
int32_t wgl_ttx_cdb_hp_set_addon_info(WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_ref, const WGL_TTX_ADDON_INFO_T *pt_addon);
void wgl_ttx_cdb_hp_get_addon_handle(const WGL_TTX_CDB_T *pt_cdb, uint32_t *pui4_ref);
void wgl_ttx_cdb_hp_get_addon_info(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_ADDON_INFO_T **ppt_addon);
BOOL_T wgl_ttx_cdb_hp_check_boxed(const WGL_TTX_CDB_T *pt_cdb);
// Main row 1's cell of a column, with the clock field's overlay.
const WGL_TTX_CELL_T *wgl_ttx_cdb_mp_row1_cell(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_col);
int32_t wgl_ttx_cdb_app_pnl_set(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, const WGL_TTX_APP_PNL_T *pt_pnl);
int32_t wgl_ttx_cdb_app_pnl_set_visb(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, BOOL_T b_visible);
uint8_t wgl_ttx_cdb_app_pnl_get_num(const WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_app_pnl_get_by_idx(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_idx, WGL_TTX_APL_NODE_T **ppt_node);
int32_t wgl_ttx_cdb_app_pnl_get_by_vgrid(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, WGL_TTX_APL_NODE_T **ppt_node);
int32_t wgl_ttx_cdb_app_pnl_get_num_cell(const WGL_TTX_APL_NODE_T *pt_node, uint32_t *pui4_count);
int32_t wgl_ttx_cdb_app_pnl_get_grid_rect(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_APL_NODE_T *pt_node,
                                          int32_t *pi4_col0, int32_t *pi4_col1, int32_t *pi4_top, int32_t *pi4_bottom);
int32_t wgl_ttx_cdb_app_pnl_get_physical_cell_size(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_APL_NODE_T *pt_node,
                                                   int32_t *pi4_w, int32_t *pi4_h);
int32_t wgl_ttx_cdb_app_mask_set(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, const WGL_TTX_APP_MASK_T *pt_mask);
void wgl_ttx_cdb_app_mask_clear(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row);

// Row parsing: flash patterns (58 bytes: one per position 0..55, bit 5 - p
// set when the position is in its flash state in phase p, then the first and
// last position), display items (one per position first..last, items[0] for
// position first) and the row's default colour. 0, -1 for a row or range out
// of bounds, -13 for an unusable bottom-slot description.
#define WGL_TTX_FLASH_PTN_SIZE 58
int32_t wgl_ttx_cdb_hp_parse_row_flash_ptn(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_first, uint8_t ui1_last,
                                           uint8_t *pui1_ptn, BOOL_T *pb_flash);
int32_t wgl_ttx_cdb_mp_extr_parse_row_flash_ptn(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, uint8_t ui1_first,
                                                uint8_t ui1_last, uint8_t *pui1_ptn, BOOL_T *pb_flash);
int32_t wgl_ttx_cdb_mp_tr_parse_row_flash_ptn(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_slot, uint8_t ui1_first,
                                              uint8_t ui1_last, uint8_t *pui1_ptn, BOOL_T *pb_flash);
int32_t wgl_ttx_cdb_sp_row_flash_ptn(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, uint8_t ui1_first, uint8_t ui1_last,
                                     uint8_t ui1_side, uint8_t *pui1_ptn, BOOL_T *pb_flash);
int32_t wgl_ttx_cdb_app_pnl_parse_row_flash_ptn(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_APL_NODE_T *pt_node,
                                                uint8_t ui1_first, uint8_t ui1_last, uint8_t *pui1_ptn,
                                                BOOL_T *pb_flash);
int32_t wgl_ttx_cdb_hp_parse_row(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_phase, GL_COLOR_T *pt_dft,
                                 WGL_TTX_DISP_ITEM_T *pt_items, BOOL_T *pb_flash, uint8_t ui1_first, uint8_t ui1_last);
int32_t wgl_ttx_cdb_mp_extr_parse_row(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_phase, GL_COLOR_T *pt_dft,
                                      WGL_TTX_DISP_ITEM_T *pt_items, BOOL_T *pb_flash, uint8_t ui1_row,
                                      uint8_t ui1_first, uint8_t ui1_last);
int32_t wgl_ttx_cdb_mp_tr_parse_row(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_phase, GL_COLOR_T *pt_dft,
                                    WGL_TTX_DISP_ITEM_T *pt_items, BOOL_T *pb_flash, uint8_t ui1_slot,
                                    uint8_t ui1_first, uint8_t ui1_last);
int32_t wgl_ttx_cdb_sp_parse_row(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_phase, GL_COLOR_T *pt_dft,
                                 WGL_TTX_DISP_ITEM_T *pt_items, BOOL_T *pb_flash, uint8_t ui1_row, uint8_t ui1_first,
                                 uint8_t ui1_last, uint8_t ui1_side);
int32_t wgl_ttx_cdb_app_pnl_parse_row(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_phase, GL_COLOR_T *pt_dft,
                                      WGL_TTX_DISP_ITEM_T *pt_items, BOOL_T *pb_flash,
                                      const WGL_TTX_APL_NODE_T *pt_node, uint8_t ui1_first, uint8_t ui1_last);
BOOL_T wgl_ttx_cdb_mp_extr_check_boxed(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row);
BOOL_T wgl_ttx_cdb_mp_tr_check_boxed(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_slot);

// Comparison for the engine's page diff (255: no difference).
void wgl_ttx_cdb_tool_compare_ttx_cells(const WGL_TTX_CELL_T *pt_a, const WGL_TTX_CELL_T *pt_b, uint8_t ui1_count,
                                        uint8_t *pui1_first, uint8_t *pui1_last);
void wgl_ttx_cdb_tool_compare_mp_ttx_row(const WGL_TTX_ROW_T *pt_a, const WGL_TTX_ROW_T *pt_b, uint8_t *pui1_first,
                                         uint8_t *pui1_last);
BOOL_T wgl_ttx_cdb_tool_check_same_drcs_info(const WGL_TTX_DRCS_INFO_T *pt_a, const WGL_TTX_DRCS_INFO_T *pt_b);

// Colours.
void wgl_ttx_rgb_adjust_brightness(const GL_COLOR_T *pt_in, uint8_t ui1_percent, GL_COLOR_T *pt_out);
void wgl_ttx_cdb_tool_convert_ttx_clut_to_argb_clut(const uint16_t *pui2_clut, uint8_t ui1_alpha, uint8_t ui1_percent,
                                                    uint8_t ui1_count, GL_COLOR_T *pt_out);
int32_t wgl_ttx_cdb_cache_update_cluts(WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_set_mix_mode(WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_MIX_MODE_T *pt_mix);
BOOL_T wgl_ttx_cdb_check_palette_mode(const WGL_TTX_CDB_T *pt_cdb, BOOL_T *pb_64, uint8_t *pui1_first);
void wgl_ttx_cdb_set_dft_full_screen_color(WGL_TTX_CDB_T *pt_cdb, const GL_COLOR_T *pt_clr);
void wgl_ttx_cdb_set_dft_full_row_color(WGL_TTX_CDB_T *pt_cdb, const GL_COLOR_T *pt_clr);
const GL_COLOR_T *wgl_ttx_cdb_get_eff_full_screen_color(const WGL_TTX_CDB_T *pt_cdb);
const GL_COLOR_T *wgl_ttx_cdb_get_eff_full_row_color(const WGL_TTX_CDB_T *pt_cdb);
int32_t wgl_ttx_cdb_adjust_app_brightness(WGL_TTX_APP_CELL_T *pt_cells, uint32_t ui4_count, uint8_t ui1_percent);
void wgl_ttx_cdb_update_eff_colors(WGL_TTX_CDB_T *pt_cdb);
// The colour of a teletext index (0..31) for foreground or background use.
void wgl_ttx_cdb_index_color(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_index, BOOL_T b_fg, GL_COLOR_T *pt_out);
void wgl_ttx_cdb_tool_get_full_row_color(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_ROW_T *pt_row, GL_COLOR_T *pt_out);
void wgl_ttx_cdb_tool_hp_full_row_color(const WGL_TTX_CDB_T *pt_cdb, GL_COLOR_T *pt_out);
BOOL_T wgl_ttx_cdb_tool_get_trans_row_color(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_ROW_T *pt_row,
                                            GL_COLOR_T *pt_out);
BOOL_T wgl_ttx_cdb_tool_hp_trans_row_color(const WGL_TTX_CDB_T *pt_cdb, GL_COLOR_T *pt_out);

#endif
