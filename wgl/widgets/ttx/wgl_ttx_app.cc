// The teletext header add-on and the application layer: app panels on
// virtual grid rows and app masks over teletext rows.
#include <cstring>

#include "wgl/widgets/ttx/wgl_ttx_cdb.h"
#include "wgl/widgets/ttx/wgl_ttx_cdb_internal.h"
#include "x_mem.h"

namespace {

constexpr uint32_t kClockBits = 0x007F0003u;  // code (bits 16-22) and set kind (bits 0-1)

// Takes only the masked bits from src. The other bits of ui4_char and the whole of ui4_attr stay
// as they are in dst, so a cell keeps its look while its character changes.
void replace_clock_bits(WGL_TTX_CELL_T &dst, const WGL_TTX_CELL_T &src) {
    dst.ui4_char = (dst.ui4_char & ~kClockBits) | (src.ui4_char & kClockBits);
}

}  // namespace

// Stores the add-on and merges its header row into the header cells. The record is copied by plain
// assignment, so the pointers inside it still lead to the host's data. While a page is stored, the
// row colour, presentation state and colour tables stay the page's, and the add-on changes only
// header cells and the clock overlay.
int32_t wgl_ttx_cdb_hp_set_addon_info(WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_ref, const WGL_TTX_ADDON_INFO_T *pt_addon) {
    WGL_TTX_CDB_T *c = pt_cdb;
    if (c == nullptr || pt_addon == nullptr) return WGLR_INV_ARG;
    const bool page = c->ui4_page_ref != 0;
    // Read before t_addon is overwritten below. Without an earlier add-on, the pair 0x00FF/0x3F7F
    // stands for "no page", as in ttx_cdb_prev_page_of.
    const uint16_t prev_page = c->ui4_addon_ref != 0 ? c->t_addon.ui2_page : 0x00FF;
    const uint16_t prev_sub = c->ui4_addon_ref != 0 ? c->t_addon.ui2_subcode : 0x3F7F;
    c->ui4_addon_ref = ui4_ref;
    c->t_addon = *pt_addon;
    const WGL_TTX_ADDON_INFO_T &a = c->t_addon;
    const WGL_TTX_ROW_T *row =
        (a.ui4_flags & WGL_TTX_ADDON_FLAG_HDR_ROW) && a.ppt_hdr_row != nullptr ? *a.ppt_hdr_row : nullptr;
    if (row != nullptr) {
        if (!page && (row->ui1_flags & WGL_TTX_ROW_FLAG_ROW_COLOR)) {
            c->ui4_hdr_flags |= WGL_TTX_HDR_ROW_COLOR;
            c->ui1_hdr_row_color = row->ui1_row_color;
        }
        if (!(row->ui1_flags & WGL_TTX_ROW_FLAG_NO_CELLS)) {
            // Exactly columns 32 to 39 select the character-only merge. Any other range inside the
            // row, even one that takes in the clock columns, copies whole cells.
            if (a.ui1_first_col == 32 && a.ui1_last_col == 39) {
                // The clock field: only the characters change, the colours
                // and attributes of the header stay.
                for (uint8_t col = 32; col <= 39; ++col) {
                    replace_clock_bits(c->at_hdr_cells[col], row->at_cells[col]);
                    const WGL_TTX_ROW_T *row1 = page ? c->apt_main_rows[1] : nullptr;
                    // The attribute bit is read from the stored header cell, which the merge above
                    // leaves alone, so the page's header decides whether row 1 takes part.
                    if ((c->at_hdr_cells[col].ui4_attr & 4) && row1 != nullptr) {
                        // Its lower half is main row 1's cell: changed in a
                        // copy, the page's rows are the host's.
                        const uint8_t bit = static_cast<uint8_t>(1u << (col - 32));
                        // The copy is seeded from row 1 only once per column, and later ticks
                        // change just the characters in it. For column 35 the bit is 1 << 3 = 0x08
                        // and the copy sits at index 3.
                        if (!(c->ui1_clock_row1_mask & bit)) c->at_clock_row1[col - 32] = row1->at_cells[col];
                        replace_clock_bits(c->at_clock_row1[col - 32], row->at_cells[col]);
                        c->ui1_clock_row1_mask |= bit;
                    }
                }
            } else if (a.ui1_first_col <= 39 && a.ui1_last_col < 40 && a.ui1_last_col >= a.ui1_first_col) {
                // The condition above keeps both columns below 40 and the count from wrapping:
                // columns 8 to 31 give 31 - 8 + 1 = 24 cells.
                std::memcpy(&c->at_hdr_cells[a.ui1_first_col], &row->at_cells[a.ui1_first_col],
                            (a.ui1_last_col - a.ui1_first_col + 1u) * sizeof(WGL_TTX_CELL_T));
            }
            c->ui4_hdr_flags &= ~WGL_TTX_HDR_NO_CONTENT;
        }
    }
    // Without a page the add-on decides how the screen looks, so its page number, subcode and
    // presentation drive the state here.
    if (!page) {
        ttx_cdb_presentation_update(c, prev_page, prev_sub, a.ui2_page, a.ui2_subcode, a.ui4_presentation);
        (void)wgl_ttx_cdb_cache_update_cluts(c);  // a palette refusal keeps the old entries
        wgl_ttx_cdb_update_eff_colors(c);
    }
    return WGLR_OK;
}

void wgl_ttx_cdb_hp_get_addon_handle(const WGL_TTX_CDB_T *pt_cdb, uint32_t *pui4_ref) {
    *pui4_ref = pt_cdb->ui4_addon_ref;
}

// Hands out a pointer into the database, not a copy: the next wgl_ttx_cdb_hp_set_addon_info or
// wgl_ttx_cdb_hp_clear changes what it shows.
void wgl_ttx_cdb_hp_get_addon_info(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_ADDON_INFO_T **ppt_addon) {
    *ppt_addon = &pt_cdb->t_addon;
}

// True when box mode is on, the header is neither suppressed nor without content, and at least one
// header cell has attribute bit 0 set.
BOOL_T wgl_ttx_cdb_hp_check_boxed(const WGL_TTX_CDB_T *pt_cdb) {
    if (!wgl_ttx_cdb_main_page_check_box_mode(pt_cdb) ||
        (pt_cdb->ui4_hdr_flags & (WGL_TTX_HDR_SUPPRESSED | WGL_TTX_HDR_NO_CONTENT)))
        return 0;
    for (const WGL_TTX_CELL_T &cell : pt_cdb->at_hdr_cells)
        if (cell.ui4_attr & 1) return 1;
    return 0;
}

// Reads main row 1 through the clock overlay. Code that reads apt_main_rows[1] directly would miss
// the changed clock characters. A missing row 1 gives null even if overlay bits are set.
const WGL_TTX_CELL_T *wgl_ttx_cdb_mp_row1_cell(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_col) {
    const WGL_TTX_ROW_T *row1 = pt_cdb->apt_main_rows[1];
    if (row1 == nullptr || ui1_col >= 40) return nullptr;
    // Mask bit 0 belongs to column 32: column 34 tests 0x04 and returns overlay cell 2.
    if (ui1_col >= 32 && (pt_cdb->ui1_clock_row1_mask & (1u << (ui1_col - 32))))
        return &pt_cdb->at_clock_row1[ui1_col - 32];
    return &row1->at_cells[ui1_col];
}

// App panels.

namespace {

// Also keeps a zero count away from the division in wgl_ttx_cdb_app_pnl_get_physical_cell_size.
bool valid_count(uint32_t n) { return n == 40 || n == 56; }

}  // namespace

int32_t wgl_ttx_cdb_app_pnl_set(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, const WGL_TTX_APP_PNL_T *pt_pnl) {
    if (pt_cdb == nullptr || pt_pnl == nullptr) return WGLR_INV_ARG;
    // The cell count bounds the cells adjusted below, the placement picks
    // the columns: both are checked here.
    if (!valid_count(pt_pnl->ui4_cell_count) || pt_pnl->ui4_placement > 3) return WGLR_INV_ARG;
    // Brightness is applied to a heap copy because the caller's panel is const. The copy is freed
    // below whatever the layer returns, so the layer must not hold on to this pointer.
    auto *copy = static_cast<WGL_TTX_APP_PNL_T *>(x_mem_alloc(sizeof(WGL_TTX_APP_PNL_T)));
    if (copy == nullptr) return WGLR_OUT_OF_MEMORY;
    std::memcpy(copy, pt_pnl, sizeof *copy);
    wgl_ttx_rgb_adjust_brightness(&copy->t_bg, pt_cdb->ui1_brightness, &copy->t_bg);
    (void)wgl_ttx_cdb_adjust_app_brightness(copy->at_cells, copy->ui4_cell_count,
                                            pt_cdb->ui1_brightness);  // cells given
    const int32_t ret = wgl_ttx_apl_set_info(&pt_cdb->t_apl, ui1_row, copy);
    x_mem_free(copy);
    return ret;
}

// Errors from the panel layer pass through. Otherwise the result is 1 if the visibility changed
// and 0 if it was already so.
int32_t wgl_ttx_cdb_app_pnl_set_visb(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, BOOL_T b_visible) {
    BOOL_T changed = 0;
    const int32_t ret = wgl_ttx_apl_set_visb(&pt_cdb->t_apl, ui1_row, b_visible, &changed);
    if (ret != WGLR_OK) return ret;
    return changed ? 1 : 0;
}

uint8_t wgl_ttx_cdb_app_pnl_get_num(const WGL_TTX_CDB_T *pt_cdb) { return pt_cdb->t_apl.ui1_num; }

int32_t wgl_ttx_cdb_app_pnl_get_by_idx(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_idx, WGL_TTX_APL_NODE_T **ppt_node) {
    return wgl_ttx_apl_get_by_idx(&pt_cdb->t_apl, ui1_idx, ppt_node);
}

int32_t wgl_ttx_cdb_app_pnl_get_by_vgrid(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, WGL_TTX_APL_NODE_T **ppt_node) {
    return wgl_ttx_apl_get_by_vgrid(&pt_cdb->t_apl, ui1_row, ppt_node);
}

// The count is written before it is checked, so a refused panel still leaves its count in the
// output.
int32_t wgl_ttx_cdb_app_pnl_get_num_cell(const WGL_TTX_APL_NODE_T *pt_node, uint32_t *pui4_count) {
    if (pt_node == nullptr || pui4_count == nullptr) return WGLR_INV_ARG;
    *pui4_count = pt_node->t_info.ui4_cell_count;
    return valid_count(*pui4_count) ? WGLR_OK : WGLR_INV_ARG;
}

// Gives the panel's first and last column and row, all inclusive. Placement counts only while side
// panels are visible; otherwise the panel spans the whole grid. A ui4_height of 1 takes a second
// row, so a panel at row 5 ends at row 6.
int32_t wgl_ttx_cdb_app_pnl_get_grid_rect(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_APL_NODE_T *pt_node,
                                          int32_t *pi4_col0, int32_t *pi4_col1, int32_t *pi4_top, int32_t *pi4_bottom) {
    if (pt_node == nullptr || !valid_count(pt_node->t_info.ui4_cell_count)) return WGLR_INV_ARG;
    const int32_t n = static_cast<int32_t>(pt_node->t_info.ui4_cell_count), cols = pt_cdb->ui1_grid_cols;
    int32_t c0 = 0, c1 = cols - 1;
    if (wgl_ttx_cdb_sp_check_visible(pt_cdb)) {
        switch (pt_node->t_info.ui4_placement) {
        case 0:
            // Aligned with the main page, right of the left side panel: 8 left columns and 40
            // cells give columns 8 to 47.
            c0 = pt_cdb->ui1_left_cols;
            c1 = c0 + n - 1;
            break;
        case 1: c1 = n - 1; break;
        // Right-aligned, with c1 still on the last column: 40 cells on a 56-column grid give
        // columns 16 to 55.
        case 2: c0 = cols - n; break;
        case 3: break;
        default: return WGLR_INV_ARG;
        }
    }
    *pi4_col0 = c0;
    *pi4_col1 = c1;
    *pi4_top = pt_node->ui1_vgrid_row;
    *pi4_bottom = *pi4_top + (pt_node->t_info.ui4_height == 1 ? 1 : 0);
    return WGLR_OK;
}

int32_t wgl_ttx_cdb_app_pnl_get_physical_cell_size(const WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_APL_NODE_T *pt_node,
                                                   int32_t *pi4_w, int32_t *pi4_h) {
    if (pt_node == nullptr || !valid_count(pt_node->t_info.ui4_cell_count)) return WGLR_INV_ARG;
    const int32_t n = static_cast<int32_t>(pt_node->t_info.ui4_cell_count);
    const bool side = wgl_ttx_cdb_sp_check_visible(pt_cdb);
    // A stretched panel divides the area width among its cells, and the integer division drops the
    // rest: 1000 / 56 gives 17 wide cells with 48 left over. Other panels use the normal cell
    // width.
    const bool stretched = side ? pt_node->t_info.ui4_placement == 3 : n == 56;
    *pi4_w = stretched ? pt_cdb->i4_area_w / n : pt_cdb->i4_cell_w;
    *pi4_h = pt_cdb->i4_cell_h * (pt_node->t_info.ui4_height == 1 ? 2 : 1);
    return WGLR_OK;
}

// Works like wgl_ttx_cdb_app_pnl_set: adjust a copy, hand it over, free it. A mask has no cell
// count, so all 56 cells are adjusted.
int32_t wgl_ttx_cdb_app_mask_set(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, const WGL_TTX_APP_MASK_T *pt_mask) {
    if (pt_cdb == nullptr || pt_mask == nullptr || ui1_row > 25) return WGLR_INV_ARG;
    auto *copy = static_cast<WGL_TTX_APP_MASK_T *>(x_mem_alloc(sizeof(WGL_TTX_APP_MASK_T)));
    if (copy == nullptr) return WGLR_OUT_OF_MEMORY;
    std::memcpy(copy, pt_mask, sizeof *copy);
    (void)wgl_ttx_cdb_adjust_app_brightness(copy->at_cells, 56, pt_cdb->ui1_brightness);  // cells given
    const int32_t ret = wgl_ttx_amm_set(&pt_cdb->t_amm, ui1_row, copy);
    x_mem_free(copy);
    return ret;
}

void wgl_ttx_cdb_app_mask_clear(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row) { wgl_ttx_amm_clear(&pt_cdb->t_amm, ui1_row); }
