// The teletext display layout: creation of the content database, the grid,
// the font set, the virtual grid rows of the header, main page and bottom
// slots, and the widget rectangle.
#include <algorithm>
#include <cstring>

#include "wgl/widgets/ttx/wgl_ttx_cdb.h"

namespace {

// Derives the page geometry from the host's display settings, the current page, the widget's size
// and its border, and answers questions about it. wgl_ttx_cdb_update_layout runs the whole
// derivation and stores the results in the database; most queries merely read these back, so a
// change of page or settings shows after it has run again. The size and inset setters redo the
// grid step alone. Row layout mode 0 uses the normal arm of the layout union, modes 1 to 3 the
// zoom arm, and other modes neither.
bool zoomed(const WGL_TTX_CDB_T *c) { return c->t_disp.ui4_row_layout_mode >= 1 && c->t_disp.ui4_row_layout_mode <= 3; }

// Reads the flag that update_side_panels stored, so it tells the state of the last layout run and
// not of a page set since.
bool side_shown(const WGL_TTX_CDB_T *c) { return (c->ui4_layout_flags & WGL_TTX_LAYOUT_SIDE_PNL) != 0; }

// The current block: 56 columns with side panels, else 40.
struct Block {
    // Points into the database's display settings and changes with them; it is not a copy.
    const uint16_t *margins;  // left, top, right, bottom
    uint32_t page_w, page_h, cols, rows;
    uint8_t permit;
};

// Chooses one of the two column blocks by the stored side panel flag. Of the row count just the
// low byte is used.
Block cur_block(const WGL_TTX_CDB_T *c) {
    const WGL_TTX_DISP_INFO_T &d = c->t_disp;
    if (side_shown(c))
        return {d.aui2_vp_margin_56, d.ui4_page_w_56,      d.ui4_page_h_56,
                d.ui4_cols_56,       d.ui4_rows_56 & 0xFF, d.ui1_permit_scale_56};
    return {d.aui2_vp_margin_40, d.ui4_page_w_40,      d.ui4_page_h_40,
            d.ui4_cols_40,       d.ui4_rows_40 & 0xFF, d.ui1_permit_scale_40};
}

// Gives 0 for modes above 3, which update_grid takes as having no layout.
uint8_t vgrid_rows(const WGL_TTX_CDB_T *c) {
    const WGL_TTX_DISP_INFO_T &d = c->t_disp;
    if (d.ui4_row_layout_mode == 0) return d.u_layout.t_normal.ui1_vgrid_rows;
    if (zoomed(c)) return d.u_layout.t_zoom.ui1_vgrid_rows;
    return 0;
}

// Four pairs, one for each combination of rows 24 and 25 being present. The mode decides which
// union arm holds them, and no arm means null.
const uint32_t (*slot_pairs(const WGL_TTX_CDB_T *c))[2] {
    const WGL_TTX_DISP_INFO_T &d = c->t_disp;
    if (d.ui4_row_layout_mode == 0) return d.u_layout.t_normal.aui4_slots;
    if (zoomed(c)) return d.u_layout.t_zoom.aui4_slots;
    return nullptr;
}

// The slot-content pair of the present bottom rows: neither, only 25, only
// 24, both.
const uint32_t *cur_pair(const WGL_TTX_CDB_T *c) {
    const uint32_t(*pairs)[2] = slot_pairs(c);
    if (pairs == nullptr) return nullptr;
    // Row 24 counts 2 and row 25 counts 1: with both present k = 3, with row 24 alone k = 2. In
    // the pair, content 2 stands for row 24 and 3 for row 25.
    const int k = (c->apt_main_rows[24] != nullptr ? 2 : 0) + (c->apt_main_rows[25] != nullptr ? 1 : 0);
    return pairs[k];
}

// Panels need a current page that has them and a display setting that allows them; a nonzero
// placement can also rule them out through bit 0 of its flags. The other steps depend on the flag
// set here.
void update_side_panels(WGL_TTX_CDB_T *c) {
    const WGL_TTX_PAGE_INFO_T &p = c->t_page;
    const WGL_TTX_DISP_INFO_T &d = c->t_disp;
    const bool shown = c->ui4_page_ref != 0 && (p.ui4_flags & WGL_TTX_PAGE_FLAG_SIDE_PANELS) &&
                       p.pt_side_pnl != nullptr && !(d.ui4_flags & WGL_TTX_DISP_FLAG_NO_SIDE_PNL) &&
                       (d.ui4_placement == 0 || !(d.ui4_placement_flags & 1));
    // Replaces this one bit and leaves the other layout flags to update_layout_flags.
    c->ui4_layout_flags = (c->ui4_layout_flags & ~WGL_TTX_LAYOUT_SIDE_PNL) | (shown ? WGL_TTX_LAYOUT_SIDE_PNL : 0);
    c->ui1_left_cols = 0;
    if (!shown) return;
    const WGL_TTX_SIDE_PNL_T &s = *p.pt_side_pnl;
    if (s.ui1_left_on) {
        // With both panels on, the 56 columns are the 40 of the page and 16 to share: a left width
        // of 6 leaves 10 on the right, and the cap at 16 keeps the page inside the grid.
        if (s.ui1_right_on)
            c->ui1_left_cols = std::min<uint8_t>(s.ui1_left_cols, 16);
        else
            c->ui1_left_cols = s.ui1_left_cols == 0 ? 16 : 0;
    }
}

// Takes the border inset and the block's margins off the widget's size and divides the rest into
// cells.
void update_grid(WGL_TTX_CDB_T *c) {
    const Block b = cur_block(c);
    c->ui1_grid_cols = side_shown(c) ? 56 : 40;
    c->ui1_grid_rows = vgrid_rows(c);
    // Margins are ordered left, top, right, bottom, so 0 and 2 are the horizontal ones. The sum is
    // made in 64 bits, where it cannot overflow.
    const int64_t used_w = int64_t(c->t_inset.i4_left) + c->t_inset.i4_right + b.margins[0] + b.margins[2];
    const int64_t used_h = int64_t(c->t_inset.i4_top) + c->t_inset.i4_bottom + b.margins[1] + b.margins[3];
    // With no layout, or no room left, the grid becomes a single 1 by 1 cell over the whole
    // widget, so the cell counts are not zero for code that divides by them.
    if (c->ui1_grid_rows == 0 || used_w >= c->i4_width || used_h >= c->i4_height) {
        c->ui1_grid_cols = c->ui1_grid_rows = 1;
        c->i4_cell_w = c->i4_cell_h = 1;
        c->i4_area_w = c->i4_width;
        c->i4_area_h = c->i4_height;
        return;
    }
    c->i4_area_w = static_cast<int32_t>(c->i4_width - used_w);
    c->i4_area_h = static_cast<int32_t>(c->i4_height - used_h);
    // The division drops the remainder: an area 690 wide in 40 columns gives cells of 17 and
    // leaves 10 over. A very small area still gets cells of size 1.
    c->i4_cell_w = std::max<int32_t>(1, c->i4_area_w / c->ui1_grid_cols);
    c->i4_cell_h = std::max<int32_t>(1, c->i4_area_h / c->ui1_grid_rows);
}

// The font set whose cell fits the block's page cell best. A zero from the
// host in any divisor leaves that candidate out (the first entry when none
// is left), rather than dividing by it.
void update_font_set(WGL_TTX_CDB_T *c) {
    c->pt_cell_desc = nullptr;
    if (c->ui2_font_set_count == 0 || c->pt_font_sets == nullptr) return;
    // The fallback when no candidate qualifies, also when every font cell is larger than the page
    // cell.
    c->pt_cell_desc = &c->pt_font_sets[0].t_cell;
    const Block b = cur_block(c);
    if (b.cols == 0 || b.rows == 0) return;
    const uint64_t a = b.page_w / b.cols, h = b.page_h / b.rows;
    if (a == 0 || h == 0) return;
    // The largest cell area not above this wins. A page of 640 by 500 with 40 columns and 25 rows
    // has cells of 16 by 20, so the target is 320; of font cells with areas 240, 300 and 384, the
    // one with 300 is taken.
    const uint64_t target = a * h;
    uint64_t best = 0;
    bool found = false;
    for (uint16_t i = 0; i < c->ui2_font_set_count; ++i) {
        const WGL_TTX_FONT_SET_T &f = c->pt_font_sets[i];
        if (f.ui4_cols == 0 || f.ui1_rows == 0) continue;
        const uint64_t area = uint64_t(f.ui4_design_h / f.ui1_rows) * (f.ui4_design_w / f.ui4_cols);
        // The strict comparison keeps the earlier entry when two areas are equal.
        if (area <= target && (!found || area > best)) {
            best = area;
            found = true;
            c->pt_cell_desc = &f.t_cell;
        }
    }
}

void update_layout_flags(WGL_TTX_CDB_T *c) {
    // Drops the flags of the last run but keeps the side panel bit, which was renewed earlier in
    // the same run.
    c->ui4_layout_flags &= WGL_TTX_LAYOUT_SIDE_PNL;
    if (!zoomed(c)) return;
    const uint32_t zf = c->t_disp.u_layout.t_zoom.ui4_flags;
    c->ui4_layout_flags |= WGL_TTX_LAYOUT_MP_DOUBLE_H;
    if (zf & WGL_TTX_ZOOM_SLOTS_DOUBLE_H) c->ui4_layout_flags |= WGL_TTX_LAYOUT_SLOT_DOUBLE_H;
    // Stored the other way round: the host's flag says shown, ours says hidden. Outside the zoom
    // modes it stays clear, so slots are not hidden there.
    if (!(zf & WGL_TTX_ZOOM_SLOTS_SHOWN)) c->ui4_layout_flags |= WGL_TTX_LAYOUT_SLOT_HIDDEN;
}

// Works out which grid rows the main page and the bottom slots take. It reads the row count from
// update_grid and the double-height flag from update_layout_flags, so both must have run before
// it.
void update_vgrid(WGL_TTX_CDB_T *c) {
    const WGL_TTX_DISP_INFO_T &d = c->t_disp;
    const int32_t last_grid_row = c->ui1_grid_rows - 1;
    // The number of slots that the present bottom rows ask for: 0 when neither row exists or the
    // first slot is empty, otherwise 1 or 2 by whether the second slot has content.
    uint8_t needed = 0;
    const uint32_t *pair = cur_pair(c);
    if (pair != nullptr && (c->apt_main_rows[24] != nullptr || c->apt_main_rows[25] != nullptr))
        needed = pair[0] == 0 ? 0 : (pair[1] != 0 ? 2 : 1);
    // Equal limits fix the number of slots; otherwise the need is held between them. With limits 1
    // and 2, a need of 0 gives 1 slot.
    auto in_use = [needed](uint8_t lo, uint8_t hi) { return lo != hi ? std::min(std::max(needed, lo), hi) : hi; };
    if (d.ui4_row_layout_mode == 0) {
        const WGL_TTX_ROW_LAYOUT_0_T &l = d.u_layout.t_normal;
        c->ui1_slots = in_use(l.ui1_min_slots, l.ui1_max_slots);
        c->i4_first_main_row = l.ui1_first_main_row;
        // Rows 1 to 23 take 23 grid rows, so a page starting at grid row 1 ends at row 23 and its
        // slots begin at 24.
        c->i4_first_slot_row = l.ui1_first_main_row + 23;
        c->ui1_slot_rows = c->ui1_slots;
        int32_t last = l.ui1_first_main_row + 22;
        // Two slots based at grid row 24 reach 24 + 2 - 1 = 25, which moves the end of the main
        // page area from 23 to 25.
        if (c->ui1_slots > 0) last = std::max(last, c->ui1_slots + l.ui1_slot_base_row - 1);
        // Cut to the grid: with 25 rows the last one is 24.
        c->i4_last_mp_row = std::min(last, last_grid_row);
        c->i4_first_ttx_row = 1;
        c->i4_last_ttx_row = 23;
    } else if (zoomed(c)) {
        const WGL_TTX_ROW_LAYOUT_Z_T &l = d.u_layout.t_zoom;
        c->ui1_slots = in_use(l.ui1_min_slots, l.ui1_max_slots);
        c->i4_first_main_row = l.ui1_first_main_row;
        c->i4_first_slot_row = l.ui1_last_mp_row + 1;
        // Counted in grid rows, not slots: two double-height slots take 4.
        const int32_t rows = c->ui1_slots * ((c->ui4_layout_flags & WGL_TTX_LAYOUT_SLOT_DOUBLE_H) ? 2 : 1);
        c->ui1_slot_rows = static_cast<uint8_t>(rows);
        int32_t last = l.ui1_last_mp_row;
        if (rows > 0) last = std::max(last, rows + l.ui1_slot_base_row - 1);
        c->i4_last_mp_row = std::min(last, last_grid_row);
        // The host chooses which teletext rows a zoomed view shows; the others are refused by
        // wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect.
        c->i4_first_ttx_row = l.ui1_first_ttx_row;
        c->i4_last_ttx_row = l.ui1_last_ttx_row;
    } else if (c->ui4_page_ref != 0) {
        // An unknown mode with a page loaded gets a plain layout without slots.
        c->ui1_slots = c->ui1_slot_rows = 0;
        c->i4_first_main_row = 1;
        c->i4_first_slot_row = 24;
        c->i4_last_mp_row = 24;
        c->i4_first_ttx_row = 1;
        c->i4_last_ttx_row = 23;
    } else {
        c->ui1_slots = c->ui1_slot_rows = 0;
        c->i4_first_main_row = c->i4_first_slot_row = c->i4_last_mp_row = 0;
        c->i4_first_ttx_row = c->i4_last_ttx_row = 0;
    }
}

}  // namespace

// The order matters: the side panel state picks the column block for the grid and the font set,
// and the row step comes last because it needs the grid and the flags.
void wgl_ttx_cdb_update_layout(WGL_TTX_CDB_T *pt_cdb) {
    update_side_panels(pt_cdb);
    update_grid(pt_cdb);
    update_font_set(pt_cdb);
    update_layout_flags(pt_cdb);
    update_vgrid(pt_cdb);
}

// Builds a database from nothing, so a live one must be deinitialised first or its pools are lost.
// The default colours may be null. Font sets, canvas status and pt_frlm are kept as pointers, not
// copied, and must outlive the database.
int32_t wgl_ttx_cdb_init(WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_INIT_T *pt_init, uint32_t ui4_disp_mode,
                         const WGL_TTX_DISP_INFO_T *pt_disp, const GL_COLOR_T *pt_dft_screen,
                         const GL_COLOR_T *pt_dft_row, uint32_t ui4_vp_method, const WGL_CANVAS_STATUS_T *pt_cvsst,
                         WGL_FRLM_T *pt_frlm) {
    if (pt_cdb == nullptr || pt_init == nullptr || pt_disp == nullptr || pt_cvsst == nullptr) return WGLR_INV_ARG;
    WGL_TTX_CDB_T *c = pt_cdb;
    std::memset(c, 0, sizeof *c);
    const uint32_t f = pt_init->ui4_flags;
    // The two palette flags are carried over at their own bit positions; the display mode goes
    // into bits 3 and 4, so mode 2 becomes 0x10.
    c->ui4_mode = (f & (WGL_TTX_INIT_FLAG_PALETTE | WGL_TTX_INIT_FLAG_PALETTE_64)) |
                  ((f & WGL_TTX_INIT_FLAG_NO_HW_SCALER) ? WGL_TTX_CDB_MODE_NO_HW_SCALER : 0) |
                  ((ui4_disp_mode & 3) << 3);
    c->ui4_vp_margin_clr_method = ui4_vp_method;
    c->ui2_font_set_count = pt_init->ui2_font_set_count;
    c->pt_font_sets = pt_init->pt_font_sets;
    c->ui1_pal_first = pt_init->ui1_pal_first;
    c->ui1_pal_last = pt_init->ui1_pal_last;
    // Without the flag the host's value is ignored and 100 is used.
    c->ui1_brightness = (f & WGL_TTX_INIT_FLAG_BRIGHTNESS) ? pt_init->ui1_brightness : 100;
    c->pt_cvsst = pt_cvsst;
    c->pt_frlm = pt_frlm;
    wgl_ttx_cdb_hp_clear(c);
    c->t_disp = *pt_disp;
    c->t_mix.ui1_alpha = 255;
    if (pt_dft_screen != nullptr) c->t_dft_screen = *pt_dft_screen;
    if (pt_dft_row != nullptr) c->t_dft_row = *pt_dft_row;
    int32_t ret = wgl_ttx_csc_init(&c->t_csc);
    if (ret != WGLR_OK) return ret;
    ret = wgl_ttx_apl_init(&c->t_apl, 5, 3);
    if (ret != WGLR_OK) {
        (void)wgl_ttx_csc_deinit(&c->t_csc);  // undoing: nothing to report
        return ret;
    }
    ret = wgl_ttx_amm_init(&c->t_amm, 5, 5);
    if (ret != WGLR_OK) {
        (void)wgl_ttx_apl_deinit(&c->t_apl);  // undoing: nothing to report
        (void)wgl_ttx_csc_deinit(&c->t_csc);
        return ret;
    }
    c->ui1_grid_cols = c->ui1_grid_rows = 1;
    c->pt_cell_desc = (c->ui2_font_set_count != 0 && c->pt_font_sets != nullptr) ? &c->pt_font_sets[0].t_cell : nullptr;
    const GL_COLORMODE_T m = pt_cvsst->e_clr_mode;
    // Only for these colour modes are the cached colours set up as palette indices; for the others
    // the entries stay zero from the clearing above.
    const bool palette_canvas = m == 0 || m == 1 || m == 2 || m == 6 || m == 7 || m == 8;
    for (uint8_t i = 0; i < 32 && palette_canvas; ++i) {
        // With a first index of 16, the first cache covers 16 to 47 and, if the 64-entry mode is
        // on, the second covers 48 to 79.
        c->at_cache_a[i] = GL_COLOR_T{255, {0}, {0}, {static_cast<uint8_t>(c->ui1_pal_first + i)}};
        if (c->ui4_mode & WGL_TTX_CDB_MODE_PALETTE_64)
            c->at_cache_b[i] = GL_COLOR_T{255, {0}, {0}, {static_cast<uint8_t>(c->ui1_pal_first + 32 + i)}};
    }
    // The widget's size is still zero here, so the grid comes out as 1 by 1 until
    // wgl_ttx_cdb_set_widget_size is called.
    wgl_ttx_cdb_update_layout(c);
    // From here on all three parts exist, so a failure can go through the full deinit, which also
    // clears the database.
    ret = wgl_ttx_cdb_cache_update_cluts(c);
    if (ret != WGLR_OK) {
        (void)wgl_ttx_cdb_deinit(c);  // undoing: nothing to report
        return ret;
    }
    wgl_ttx_cdb_update_eff_colors(c);
    return WGLR_OK;
}

// Takes the parts down in the reverse order of their creation. Font sets and canvas status were
// borrowed, so just their pointers are cleared.
int32_t wgl_ttx_cdb_deinit(WGL_TTX_CDB_T *pt_cdb) {
    if (pt_cdb == nullptr) return WGLR_INV_ARG;
    (void)wgl_ttx_amm_deinit(&pt_cdb->t_amm);  // frees its pool: nothing to report
    (void)wgl_ttx_apl_deinit(&pt_cdb->t_apl);
    (void)wgl_ttx_csc_deinit(&pt_cdb->t_csc);
    std::memset(pt_cdb, 0, sizeof *pt_cdb);
    return WGLR_OK;
}

// Merges new settings into the current ones: placement and row layout are taken when their flag is
// set and otherwise keep their old values.
void wgl_ttx_cdb_set_disp_info(WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_DISP_INFO_T *pt_disp) {
    WGL_TTX_DISP_INFO_T &d = pt_cdb->t_disp;
    const WGL_TTX_DISP_INFO_T &n = *pt_disp;
    d.ui4_flags = n.ui4_flags;
    if (n.ui4_flags & WGL_TTX_DISP_FLAG_PLACEMENT) {
        d.ui4_placement = n.ui4_placement;
        d.ui4_placement_flags = n.ui4_placement_flags;
        d.ui4_hdr_placement = n.ui4_hdr_placement;
        d.ui4_right_edge = n.ui4_right_edge;
        d.ui4_hdr_placement_3 = n.ui4_hdr_placement_3;
    }
    if (n.ui4_flags & WGL_TTX_DISP_FLAG_ROW_LAYOUT) {
        // Mode and union are replaced together, since the mode tells which arm of the union is
        // valid.
        d.ui4_row_layout_mode = n.ui4_row_layout_mode;
        d.u_layout = n.u_layout;
    }
    // The margins and both column blocks are always replaced.
    const size_t from = offsetof(WGL_TTX_DISP_INFO_T, ui2_margin_left);
    // Copies the tail of the record from the left margin to the end in one go. A field added
    // behind the margins is replaced on each call, whatever the flags say.
    std::memcpy(reinterpret_cast<uint8_t *>(&d) + from, reinterpret_cast<const uint8_t *>(&n) + from, sizeof d - from);
    wgl_ttx_cdb_update_layout(pt_cdb);
}

void wgl_ttx_cdb_set_widget_size(WGL_TTX_CDB_T *pt_cdb, int32_t i4_width, int32_t i4_height) {
    pt_cdb->i4_width = i4_width;
    pt_cdb->i4_height = i4_height;
    update_grid(pt_cdb);
}

// A null inset keeps the present one and just recomputes the grid.
void wgl_ttx_cdb_set_bdr_inset(WGL_TTX_CDB_T *pt_cdb, const WGL_TTX_INSET_T *pt_inset) {
    if (pt_inset != nullptr) pt_cdb->t_inset = *pt_inset;
    update_grid(pt_cdb);
}

// Queries.

void wgl_ttx_cdb_get_physical_grid_size(const WGL_TTX_CDB_T *pt_cdb, int32_t *pi4_w, int32_t *pi4_h) {
    *pi4_w = pt_cdb->i4_cell_w;
    *pi4_h = pt_cdb->i4_cell_h;
}

// Gives the size designed into the chosen font set, not the size on screen, and zeros when there
// is no font set.
void wgl_ttx_cdb_get_logical_cell_size(const WGL_TTX_CDB_T *pt_cdb, uint32_t *pui4_w, uint32_t *pui4_h) {
    *pui4_w = pt_cdb->pt_cell_desc != nullptr ? pt_cdb->pt_cell_desc->ui4_cell_w : 0;
    *pui4_h = pt_cdb->pt_cell_desc != nullptr ? pt_cdb->pt_cell_desc->ui4_cell_h : 0;
}

// The pointer leads into the database and follows the side panel state at the time of the call.
const uint16_t *wgl_ttx_cdb_get_cur_vp_margin(const WGL_TTX_CDB_T *pt_cdb) { return cur_block(pt_cdb).margins; }
BOOL_T wgl_ttx_cdb_check_cur_permit_scale(const WGL_TTX_CDB_T *pt_cdb) { return cur_block(pt_cdb).permit; }
BOOL_T wgl_ttx_cdb_check_hw_scaler_enabled(const WGL_TTX_CDB_T *pt_cdb) {
    return !(pt_cdb->ui4_mode & WGL_TTX_CDB_MODE_NO_HW_SCALER);
}
uint32_t wgl_ttx_cdb_get_vp_margin_color_method(const WGL_TTX_CDB_T *pt_cdb) {
    return pt_cdb->ui4_vp_margin_clr_method;
}
void wgl_ttx_cdb_set_vp_margin_color_method(WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_method) {
    pt_cdb->ui4_vp_margin_clr_method = ui4_method;
}
int32_t wgl_ttx_cdb_get_vgrid_mp_end(const WGL_TTX_CDB_T *pt_cdb) { return pt_cdb->i4_last_mp_row; }
int32_t wgl_ttx_cdb_mp_get_vgrid_top(const WGL_TTX_CDB_T *pt_cdb) { return pt_cdb->i4_first_main_row; }
// Both ends count: grid rows 1 to 23 make 23.
int32_t wgl_ttx_cdb_mp_get_vgrid_num(const WGL_TTX_CDB_T *pt_cdb) {
    return pt_cdb->i4_last_mp_row - pt_cdb->i4_first_main_row + 1;
}
BOOL_T wgl_ttx_cdb_mp_extr_check_double_h(const WGL_TTX_CDB_T *pt_cdb) {
    return (pt_cdb->ui4_layout_flags & WGL_TTX_LAYOUT_MP_DOUBLE_H) != 0;
}
BOOL_T wgl_ttx_cdb_mp_extr_check_suppressed(const WGL_TTX_CDB_T *pt_cdb) {
    return pt_cdb->ui4_page_ref != 0 && (pt_cdb->t_page.ui4_flags & WGL_TTX_PAGE_FLAG_MAIN_SUPPRESSED);
}
int32_t wgl_ttx_cdb_mp_extr_get_ttx_row_start(const WGL_TTX_CDB_T *pt_cdb) { return pt_cdb->i4_first_ttx_row; }
int32_t wgl_ttx_cdb_mp_extr_get_ttx_row_end(const WGL_TTX_CDB_T *pt_cdb) { return pt_cdb->i4_last_ttx_row; }

// Maps a teletext row to its grid rectangle, both ends included. With double height, first
// teletext row 1 and first grid row 1, row 3 has its top at 1 + 2 * 2 = 5 and its bottom at 6. On
// an error the outputs are left alone.
int32_t wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, int32_t *pi4_col0,
                                                  int32_t *pi4_col1, int32_t *pi4_top, int32_t *pi4_bottom) {
    const WGL_TTX_CDB_T *c = pt_cdb;
    if (ui1_row < c->i4_first_ttx_row || ui1_row > c->i4_last_ttx_row) return WGLR_INV_ARG;
    const int32_t k = wgl_ttx_cdb_mp_extr_check_double_h(c) ? 2 : 1;
    const int32_t top = c->i4_first_main_row + (ui1_row - c->i4_first_ttx_row) * k;
    const int32_t bottom = top + k - 1;
    // The row belongs to the layout, but the grid is too short to show it.
    if (bottom >= c->ui1_grid_rows) return WGLR_INTERNAL;
    *pi4_col0 = 0;
    *pi4_col1 = c->ui1_grid_cols - 1;
    *pi4_top = top;
    *pi4_bottom = bottom;
    return WGLR_OK;
}

BOOL_T wgl_ttx_cdb_mp_tr_check_visible(const WGL_TTX_CDB_T *pt_cdb) {
    return !(pt_cdb->ui4_layout_flags & WGL_TTX_LAYOUT_SLOT_HIDDEN) && pt_cdb->ui1_slots > 0;
}
BOOL_T wgl_ttx_cdb_mp_tr_check_double_h(const WGL_TTX_CDB_T *pt_cdb) {
    return (pt_cdb->ui4_layout_flags & WGL_TTX_LAYOUT_SLOT_DOUBLE_H) != 0;
}
int32_t wgl_ttx_cdb_mp_tr_get_vgrid_top(const WGL_TTX_CDB_T *pt_cdb) { return pt_cdb->i4_first_slot_row; }
uint8_t wgl_ttx_cdb_mp_tr_get_max_num_slot(const WGL_TTX_CDB_T *pt_cdb) {
    const WGL_TTX_DISP_INFO_T &d = pt_cdb->t_disp;
    if (d.ui4_row_layout_mode == 0) return d.u_layout.t_normal.ui1_max_slots;
    return zoomed(pt_cdb) ? d.u_layout.t_zoom.ui1_max_slots : 0;
}
uint8_t wgl_ttx_cdb_mp_tr_get_eff_num_slot(const WGL_TTX_CDB_T *pt_cdb) { return pt_cdb->ui1_slots; }

// Answers from the slot pair alone, without asking whether the row exists. Callers tell an error
// from a slot by its negative sign.
int32_t wgl_ttx_cdb_mp_tr_get_slot_of_row(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row) {
    const uint32_t *pair = cur_pair(pt_cdb);
    if (pair == nullptr || (ui1_row != 24 && ui1_row != 25) || pair[0] > 3 || pair[1] > 3) return WGLR_INTERNAL;
    // Row 24 goes to slot 1 when the second slot would show it and the
    // first does not take it, or when the first slot shows row 25.
    bool swapped;
    // Pair {0, 2} puts row 24 in slot 1, as does {3, 2}; with {2, 3} or {1, 3} it stays in slot 0.
    if (pair[0] <= 1)
        swapped = pair[1] == 2;
    else
        swapped = pair[0] == 3;
    // Two slots with the same row leave no slot for the other one.
    if (pair[0] == 2 && pair[1] == 2) return WGLR_INTERNAL;
    if (pair[0] == 3 && pair[1] == 3) return WGLR_INTERNAL;
    const int32_t slot24 = swapped ? 1 : 0;
    // The two rows take opposite slots, so one answer gives both.
    return ui1_row == 24 ? slot24 : 1 - slot24;
}

// Row 25 counts when it has been received, its content is in one of the two slots, and the slots
// are not hidden.
BOOL_T wgl_ttx_cdb_mp_tr_check_row_25_effective(const WGL_TTX_CDB_T *pt_cdb) {
    const uint32_t *pair = cur_pair(pt_cdb);
    return !(pt_cdb->ui4_layout_flags & WGL_TTX_LAYOUT_SLOT_HIDDEN) && pt_cdb->apt_main_rows[25] != nullptr &&
           pair != nullptr && (pair[0] == 3 || pair[1] == 3);
}

// As for the main rows, but counted from the first slot row: with that at 24 and double height,
// slot 1 covers grid rows 26 and 27.
int32_t wgl_ttx_cdb_mp_tr_get_ttx_row_grid_rect(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row, int32_t *pi4_col0,
                                                int32_t *pi4_col1, int32_t *pi4_top, int32_t *pi4_bottom) {
    const int32_t slot = wgl_ttx_cdb_mp_tr_get_slot_of_row(pt_cdb, ui1_row);
    if (slot < 0) return slot;
    const int32_t k = wgl_ttx_cdb_mp_tr_check_double_h(pt_cdb) ? 2 : 1;
    const int32_t top = pt_cdb->i4_first_slot_row + slot * k;
    const int32_t bottom = top + k - 1;
    if (bottom >= pt_cdb->ui1_grid_rows) return WGLR_INTERNAL;
    *pi4_col0 = 0;
    *pi4_col1 = pt_cdb->ui1_grid_cols - 1;
    *pi4_top = top;
    *pi4_bottom = bottom;
    return WGLR_OK;
}

// Gives the row to draw in a slot and the number of the row whose mask applies there. A null row
// with WGLR_OK means an empty slot, and the mask row is set even then.
int32_t wgl_ttx_cdb_mp_tr_get_slot_content(const WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_slot, const WGL_TTX_ROW_T **ppt_row,
                                           uint8_t *pui1_mask_row) {
    const WGL_TTX_CDB_T *c = pt_cdb;
    const uint32_t *pair = cur_pair(c);
    if (pair == nullptr || ui1_slot > 1 || pair[0] > 3 || pair[1] > 3) return WGLR_INTERNAL;
    const WGL_TTX_PAGE_INFO_T &p = c->t_page;
    const uint32_t what = pair[ui1_slot];
    const bool page = c->ui4_page_ref != 0;
    const bool bottom_attr = (c->ui4_state & WGL_TTX_CDB_ST_BOTTOM_ATTR) != 0;
    const WGL_TTX_ROW_T *row = nullptr;
    // Row 24 has more conditions than row 25: the page must show it and not hide it, and the
    // two-bit field at bit 13 of the page flags must not be 1.
    if (what == 2 && page && (p.ui4_flags & WGL_TTX_PAGE_FLAG_ROW24_SHOWN) &&
        !(p.ui4_flags & (WGL_TTX_PAGE_FLAG_MAIN_SUPPRESSED | WGL_TTX_PAGE_FLAG_ROW24_HIDDEN)) &&
        ((p.ui4_flags >> 13) & 3) != 1)
        row = c->apt_main_rows[24];
    else if (what == 3 && page && !(p.ui4_flags & WGL_TTX_PAGE_FLAG_MAIN_SUPPRESSED))
        row = c->apt_main_rows[25];
    // Applied last, so it empties the slot whichever row was chosen.
    if (bottom_attr || (row != nullptr && (row->ui1_flags & WGL_TTX_ROW_FLAG_NO_CELLS))) row = nullptr;
    *ppt_row = row;
    // A slot without a row of its own takes the row that the other slot does not show. Pair {0, 2}
    // gives 25 for slot 0 and 24 for slot 1, in step with wgl_ttx_cdb_mp_tr_get_slot_of_row.
    if (what == 2 || what == 3)
        *pui1_mask_row = what == 2 ? 24 : 25;
    else if (ui1_slot == 0)
        *pui1_mask_row = pair[1] == 2 ? 25 : 24;
    else
        *pui1_mask_row = pair[0] == 3 ? 24 : 25;
    return WGLR_OK;
}

BOOL_T wgl_ttx_cdb_sp_check_visible(const WGL_TTX_CDB_T *pt_cdb) { return side_shown(pt_cdb); }
uint8_t wgl_ttx_cdb_sp_get_left_cell_num(const WGL_TTX_CDB_T *pt_cdb) { return pt_cdb->ui1_left_cols; }

namespace {

bool hdr_double_h(const WGL_TTX_CDB_T *c) {
    // The mode test must come first, because the flags lie in the zoom arm of the union.
    return zoomed(c) && (c->t_disp.u_layout.t_zoom.ui4_flags & WGL_TTX_ZOOM_HDR_DOUBLE_H);
}

// The header placement value when side panels are shown and the placement's
// flag lets the header follow it; -1 otherwise (aligned with the main page).
int32_t hdr_placement(const WGL_TTX_CDB_T *c) {
    const WGL_TTX_DISP_INFO_T &d = c->t_disp;
    if (!side_shown(c)) return -1;
    // The flag bit that counts depends on the placement: bit 0 for placement 0, bit 1 for 1 to 3.
    if (d.ui4_placement == 0) return (d.ui4_placement_flags & 1) ? int32_t(d.ui4_hdr_placement) : -1;
    // Placement 3 has a header field of its own, since it uses ui4_hdr_placement as the widget's
    // left edge in wgl_ttx_cdb_tool_get_widget_rect.
    if (d.ui4_placement <= 3 && (d.ui4_placement_flags & 2))
        return int32_t(d.ui4_placement == 3 ? d.ui4_hdr_placement_3 : d.ui4_hdr_placement);
    return -1;
}

}  // namespace

// Any one of three sources is enough: the zoom layout, the database's state or the header's own
// flags.
BOOL_T wgl_ttx_cdb_hp_check_suppressed(const WGL_TTX_CDB_T *pt_cdb) {
    return (zoomed(pt_cdb) && (pt_cdb->t_disp.u_layout.t_zoom.ui4_flags & WGL_TTX_ZOOM_HDR_SUPPRESSED)) ||
           (pt_cdb->ui4_state & WGL_TTX_CDB_ST_HP_HIDDEN) || (pt_cdb->ui4_hdr_flags & WGL_TTX_HDR_SUPPRESSED);
}

// Modes without a layout put the header in grid row 0.
int32_t wgl_ttx_cdb_hp_get_vgrid_top(const WGL_TTX_CDB_T *pt_cdb) {
    if (pt_cdb->t_disp.ui4_row_layout_mode == 0) return pt_cdb->t_disp.u_layout.t_normal.ui1_hdr_row;
    return zoomed(pt_cdb) ? pt_cdb->t_disp.u_layout.t_zoom.ui1_hdr_row : 0;
}

// Columns are inclusive. In a 56-column grid placement 1 gives 0 to 39, placement 2 gives 16 to 55
// and placement 3 the full 0 to 55.
void wgl_ttx_cdb_hp_get_grid_rect(const WGL_TTX_CDB_T *pt_cdb, int32_t *pi4_col0, int32_t *pi4_col1, int32_t *pi4_top,
                                  int32_t *pi4_bottom) {
    const WGL_TTX_CDB_T *c = pt_cdb;
    const int32_t l = c->ui1_left_cols;
    switch (hdr_placement(c)) {
    case 1:
        *pi4_col0 = 0;
        *pi4_col1 = 39;
        break;
    case 2:
        *pi4_col0 = c->ui1_grid_cols - 40;
        *pi4_col1 = c->ui1_grid_cols - 1;
        break;
    case 3:
        *pi4_col0 = 0;
        *pi4_col1 = c->ui1_grid_cols - 1;
        break;
    // Also covers -1: the header stands above the page, after the left panel. With 8 panel columns
    // it runs from 8 to 47.
    default:
        *pi4_col0 = l;
        *pi4_col1 = l + 39;
        break;
    }
    *pi4_top = wgl_ttx_cdb_hp_get_vgrid_top(c);
    *pi4_bottom = *pi4_top + (hdr_double_h(c) ? 1 : 0);
}

// Placement 3 stretches the header's 40 characters over all columns: an area 1120 wide gives
// header cells of 28, where the 56-column grid has 20.
void wgl_ttx_cdb_hp_get_physical_cell_size(const WGL_TTX_CDB_T *pt_cdb, int32_t *pi4_w, int32_t *pi4_h) {
    *pi4_w = hdr_placement(pt_cdb) == 3 ? pt_cdb->i4_area_w / 40 : pt_cdb->i4_cell_w;
    *pi4_h = pt_cdb->i4_cell_h * (hdr_double_h(pt_cdb) ? 2 : 1);
}

// Places the widget in its parent from the display settings alone, so no database is needed. An
// unusable setting leaves the rectangle, or the side concerned, at zero.
void wgl_ttx_cdb_tool_get_widget_rect(const WGL_TTX_DISP_INFO_T *pt_disp, int32_t i4_parent_w, int32_t i4_parent_h,
                                      GL_RECT_T *pt_rect) {
    *pt_rect = GL_RECT_T{0, 0, 0, 0};
    const int32_t l = pt_disp->ui2_margin_left, t = pt_disp->ui2_margin_top;
    const int32_t r = i4_parent_w - pt_disp->ui2_margin_right, b = i4_parent_h - pt_disp->ui2_margin_bottom;
    // Margins that meet or cross leave the empty rectangle set above.
    if (l >= r || t >= b) return;
    switch (pt_disp->ui4_placement) {
    case 0:
        pt_rect->i4_left = l;
        pt_rect->i4_right = r;
        break;
    case 1:
        pt_rect->i4_left = l;
        // The 64-bit sum cannot overflow. With edges 10 and 711 the middle is 360, and placement 2
        // starts at that same edge, so the two halves join without a gap.
        pt_rect->i4_right = static_cast<int32_t>((int64_t(l) + r) >> 1);
        break;
    case 2:
        pt_rect->i4_left = static_cast<int32_t>((int64_t(l) + r) >> 1);
        pt_rect->i4_right = r;
        break;
    case 3:
        // The host gives both edges directly here; the left and right margins do not limit them.
        pt_rect->i4_left = static_cast<int32_t>(pt_disp->ui4_hdr_placement);
        pt_rect->i4_right = static_cast<int32_t>(pt_disp->ui4_right_edge);
        break;
    default: break;
    }
    // A mode above 3 leaves top and bottom at zero, so the widget has no height.
    if (pt_disp->ui4_row_layout_mode <= 3) {
        pt_rect->i4_top = t;
        pt_rect->i4_bottom = b;
    }
}
