// The teletext content database: record checks, access state, presentation
// states, storing a page and comparing rows.
#include <cstring>

#include "wgl/widgets/ttx/wgl_ttx_cdb.h"
#include "wgl/widgets/ttx/wgl_ttx_cdb_internal.h"

// Record checks. The database indexes 32-entry colour caches with row
// colours and 26-entry row tables with row numbers: these checks are what
// make that safe.

int32_t wgl_ttx_check_row(const WGL_TTX_ROW_T *pt_row, uint8_t ui1_max_row) {
    if (pt_row == nullptr) return WGLR_INV_ARG;
    // Only four flag bits are defined, and bits 0 and 1 exclude each other: 0x0A passes, 0x0B does
    // not.
    if (pt_row->ui1_flags >= 16 || (pt_row->ui1_flags & 3) == 3) return WGLR_INV_ARG;
    // The caller picks the limit: 0 for a header row, 25 for a main row.
    if (pt_row->ui1_row > ui1_max_row) return WGLR_INV_ARG;
    // The colour counts only with its flag; without the flag any value passes and must not be used
    // as an index.
    if ((pt_row->ui1_flags & WGL_TTX_ROW_FLAG_ROW_COLOR) && pt_row->ui1_row_color > 31) return WGLR_INV_ARG;
    return WGLR_OK;
}

int32_t wgl_ttx_check_sp_row(const WGL_TTX_SP_ROW_T *pt_row) {
    if (pt_row == nullptr) return WGLR_INV_ARG;
    if (pt_row->ui1_flags >= 16 || (pt_row->ui1_flags & 3) == 3) return WGLR_INV_ARG;
    if (pt_row->ui1_row > 25) return WGLR_INV_ARG;
    if ((pt_row->ui1_flags & WGL_TTX_ROW_FLAG_ROW_COLOR) && pt_row->ui1_row_color > 31) return WGLR_INV_ARG;
    return WGLR_OK;
}

namespace {

// Tests the outer pointer before it is followed; wgl_ttx_check_row then refuses a null row and any
// row number but 0.
int32_t check_hdr_row(const WGL_TTX_ROW_T *const *ppt_row) {
    if (ppt_row == nullptr) return WGLR_INV_ARG;
    return wgl_ttx_check_row(*ppt_row, 0);
}

}  // namespace

// Stops at the first bad field. Optional fields are checked only when their flag is set, so code
// that reads them must test the same flag first. wgl_ttx_cdb_main_page_set_info does not run this
// check itself.
int32_t wgl_ttx_check_page_info(const WGL_TTX_PAGE_INFO_T *pt) {
    if (pt == nullptr) return WGLR_INV_ARG;
    const uint32_t f = pt->ui4_flags;
    if (f >= 0x8000) return WGLR_INV_ARG;
    if ((f & WGL_TTX_PAGE_FLAG_BLACK_SUBST) && pt->ui1_black_subst > 1) return WGLR_INV_ARG;
    if (pt->ui4_presentation > 3) return WGLR_INV_ARG;
    // The lower limit also keeps 0x00FF, the "no page" number of ttx_cdb_prev_page_of, from
    // matching a checked page.
    if (pt->ui2_page < 0x100 || pt->ui2_page > 0x8FF) return WGLR_INV_ARG;
    // The top digit may be 0 to 3 and the second lowest 0 to 7: 0x3F7F passes, 0x0080 and 0x4000
    // do not.
    if ((pt->ui2_subcode >> 12) > 3 || ((pt->ui2_subcode >> 4) & 0xF) > 7) return WGLR_INV_ARG;
    if ((f & WGL_TTX_PAGE_FLAG_SCREEN_COLOR) && pt->ui1_screen_color > 31) return WGLR_INV_ARG;
    if ((f & WGL_TTX_PAGE_FLAG_ROW_COLOR) && pt->ui1_row_color > 31) return WGLR_INV_ARG;
    if (f & WGL_TTX_PAGE_FLAG_CLUT) {
        if (pt->pui2_clut == nullptr) return WGLR_INV_ARG;
        // Only entries 16 to 31 are checked, each a 12-bit value. The array is still indexed from
        // 0, so the pointer must be to the start of a 32-entry table.
        for (int i = 16; i < 32; ++i)
            if (pt->pui2_clut[i] > 0xFFF) return WGLR_INV_ARG;
    }
    if (f & WGL_TTX_PAGE_FLAG_DRCS) {
        if (pt->pt_drcs == nullptr) return WGLR_INV_ARG;
        for (uint8_t c : pt->pt_drcs->aui1_clr_map)
            if (c > 31) return WGLR_INV_ARG;
    }
    // A page that flags a header row must supply one. The add-on check is looser and accepts a
    // null row.
    if ((f & WGL_TTX_PAGE_FLAG_HDR_ROW) && check_hdr_row(pt->ppt_hdr_row) != WGLR_OK) return WGLR_INV_ARG;
    if (f & WGL_TTX_PAGE_FLAG_MAIN_ROWS) {
        const WGL_TTX_MAIN_ROWS_T *m = pt->pt_main_rows;
        // An empty list may come with a null row pointer, since the loop below then reads nothing.
        if (m == nullptr || m->ui1_count > 25 || (m->ui1_count != 0 && m->pt_rows == nullptr)) return WGLR_INV_ARG;
        // Duplicate row numbers are not refused; ttx_cdb_rebuild_row_tables lets the last one win.
        for (uint8_t i = 0; i < m->ui1_count; ++i)
            if (wgl_ttx_check_row(&m->pt_rows[i], 25) != WGLR_OK) return WGLR_INV_ARG;
    }
    if (f & WGL_TTX_PAGE_FLAG_SIDE_PANELS) {
        const WGL_TTX_SIDE_PNL_T *s = pt->pt_side_pnl;
        if (s == nullptr || s->ui1_left_cols > 16 || s->ui1_count > 26 || (s->ui1_count != 0 && s->pt_rows == nullptr))
            return WGLR_INV_ARG;
        for (uint8_t i = 0; i < s->ui1_count; ++i)
            if (wgl_ttx_check_sp_row(&s->pt_rows[i]) != WGLR_OK) return WGLR_INV_ARG;
    }
    return WGLR_OK;
}

// Looks only at what would be read through pointers. The presentation value is not checked here,
// and ttx_cdb_presentation_update treats one above 3 as 0.
int32_t wgl_ttx_check_addon_info(const WGL_TTX_ADDON_INFO_T *pt) {
    if (pt == nullptr) return WGLR_INV_ARG;
    // A CLUT flag without colours would be read through a null pointer.
    if ((pt->ui4_flags & WGL_TTX_ADDON_FLAG_CLUT) && pt->pui2_clut == nullptr) return WGLR_INV_ARG;
    // The add-on's header row is read like the page's: its colour indexes a
    // 32-entry cache.
    if ((pt->ui4_flags & WGL_TTX_ADDON_FLAG_HDR_ROW) && pt->ppt_hdr_row != nullptr && *pt->ppt_hdr_row != nullptr &&
        wgl_ttx_check_row(*pt->ppt_hdr_row, 0) != WGLR_OK)
        return WGLR_INV_ARG;
    return WGLR_OK;
}

// Access state.

namespace {

// One access at a time, whatever its kind: a second reader is refused just like a writer. The call
// does not wait, it returns WGLR_NOT_ALLOWED, also for a null database.
int32_t begin(WGL_TTX_CDB_T *c, uint32_t how) {
    if (c == nullptr || (c->ui4_state & WGL_TTX_CDB_ST_ACCESS) != 0) return WGLR_NOT_ALLOWED;
    c->ui4_state |= how;
    return WGLR_OK;
}

// Must match the begin call. Ending a write during a read, or ending without a begin, is refused
// and leaves the state as it was.
int32_t end(WGL_TTX_CDB_T *c, uint32_t how) {
    if (c == nullptr || (c->ui4_state & WGL_TTX_CDB_ST_ACCESS) != how) return WGLR_NOT_ALLOWED;
    c->ui4_state &= ~WGL_TTX_CDB_ST_ACCESS;
    return WGLR_OK;
}

void set_bit(uint32_t &w, uint32_t bit, bool on) { w = on ? (w | bit) : (w & ~bit); }

}  // namespace

int32_t wgl_ttx_cdb_begin_read(WGL_TTX_CDB_T *pt_cdb) { return begin(pt_cdb, WGL_TTX_CDB_ST_READING); }
int32_t wgl_ttx_cdb_end_read(WGL_TTX_CDB_T *pt_cdb) { return end(pt_cdb, WGL_TTX_CDB_ST_READING); }
int32_t wgl_ttx_cdb_begin_write(WGL_TTX_CDB_T *pt_cdb) { return begin(pt_cdb, WGL_TTX_CDB_ST_WRITING); }
int32_t wgl_ttx_cdb_end_write(WGL_TTX_CDB_T *pt_cdb) { return end(pt_cdb, WGL_TTX_CDB_ST_WRITING); }

// Presentation states.

void wgl_ttx_cdb_set_revealed(WGL_TTX_CDB_T *pt_cdb, BOOL_T b_revealed) {
    set_bit(pt_cdb->ui4_state, WGL_TTX_CDB_ST_REVEALED, b_revealed != 0);
}

// Visibility is stored the other way round, as a hidden bit, so a cleared state word means
// visible. The main page and the app layer do the same.
void wgl_ttx_cdb_hp_set_visibility(WGL_TTX_CDB_T *pt_cdb, BOOL_T b_visible) {
    set_bit(pt_cdb->ui4_state, WGL_TTX_CDB_ST_HP_HIDDEN, b_visible == 0);
}

void wgl_ttx_cdb_mp_sp_set_visibility(WGL_TTX_CDB_T *pt_cdb, BOOL_T b_visible) {
    set_bit(pt_cdb->ui4_state, WGL_TTX_CDB_ST_MP_HIDDEN, b_visible == 0);
}

// Returns 1 if the call changed anything. Comparing the whole word is enough because set_bit
// touches only this one bit.
int32_t wgl_ttx_cdb_app_layer_set_visible(WGL_TTX_CDB_T *pt_cdb, BOOL_T b_visible) {
    const uint32_t before = pt_cdb->ui4_state;
    set_bit(pt_cdb->ui4_state, WGL_TTX_CDB_ST_APP_HIDDEN, b_visible == 0);
    return before != pt_cdb->ui4_state ? 1 : 0;
}

// Each value bit switches on one box type, and the bits are not in type order: 2 is type 2, 4 is
// type 0, 8 is type 1 and 16 is type 3. So 6 turns on types 2 and 0. Types already on stay on, and
// 0 changes nothing.
int32_t wgl_ttx_cdb_set_box_show_type(WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_value) {
    // This limit means 16 can only come alone, while 1, 2, 4 and 8 may be combined.
    if (ui4_value > 16) return WGLR_INV_ARG;
    uint32_t &s = pt_cdb->ui4_state;
    // Bit 0 wins over the others: 3 clears the types and does not set type 2.
    if (ui4_value & 1) {
        // Type 1 (the bottom rows) is left as it is.
        s &= ~(WGL_TTX_CDB_ST_BOX_TYPE_2 | WGL_TTX_CDB_ST_BOX_TYPE_0 | WGL_TTX_CDB_ST_BOX_TYPE_3);
        return WGLR_OK;
    }
    if (ui4_value & 2) s |= WGL_TTX_CDB_ST_BOX_TYPE_2;
    if (ui4_value & 4) s |= WGL_TTX_CDB_ST_BOX_TYPE_0;
    if (ui4_value & 16) s |= WGL_TTX_CDB_ST_BOX_TYPE_3;
    if (ui4_value & 8) s |= WGL_TTX_CDB_ST_BOX_TYPE_1;
    return WGLR_OK;
}

BOOL_T wgl_ttx_cdb_check_box_show_type_on(const WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_type) {
    static constexpr uint32_t bits[] = {WGL_TTX_CDB_ST_BOX_TYPE_0, WGL_TTX_CDB_ST_BOX_TYPE_1, WGL_TTX_CDB_ST_BOX_TYPE_2,
                                        WGL_TTX_CDB_ST_BOX_TYPE_3};
    // The range test comes first, so an unknown type gives false and never indexes the table.
    return ui4_type < 4 && (pt_cdb->ui4_state & bits[ui4_type]) != 0;
}

void wgl_ttx_cdb_set_mptr_attr(WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_flags, uint32_t ui4_value) {
    // Only flag 0x20 has an effect. With it, a value of 1 sets the attribute and any other value
    // clears it.
    if (ui4_flags & 0x20) set_bit(pt_cdb->ui4_state, WGL_TTX_CDB_ST_BOTTOM_ATTR, ui4_value == 1);
}

// The page.

void ttx_cdb_presentation_update(WGL_TTX_CDB_T *c, uint16_t ui2_prev_page, uint16_t ui2_prev_sub, uint16_t ui2_page,
                                 uint16_t ui2_sub, uint32_t ui4_presentation) {
    // Revealed text is hidden again when the page or subcode changes. Storing the same page again,
    // as an update does, keeps it revealed.
    if (ui2_page != ui2_prev_page || ui2_sub != ui2_prev_sub) c->ui4_state &= ~WGL_TTX_CDB_ST_REVEALED;
    const uint32_t box = ui4_presentation <= 3 ? ui4_presentation : 0;
    c->ui4_state = (c->ui4_state & ~WGL_TTX_CDB_ST_BOX_MASK) | (box << WGL_TTX_CDB_ST_BOX_SHIFT);
    // In this mode each update decides the app layer's visibility and overrides
    // wgl_ttx_cdb_app_layer_set_visible: a boxed page hides the layer, the next unboxed one shows
    // it again.
    if (c->ui4_mode & WGL_TTX_CDB_MODE_BOX_HIDE_APP) set_bit(c->ui4_state, WGL_TTX_CDB_ST_APP_HIDDEN, box != 0);
}

// Maps row numbers to rows for direct lookup. The entries point into the host's arrays, so these
// must stay valid until the next page is stored or the layer is cleared. Rows the page does not
// carry stay null.
void ttx_cdb_rebuild_row_tables(WGL_TTX_CDB_T *c) {
    std::memset(c->apt_main_rows, 0, sizeof c->apt_main_rows);
    std::memset(c->apt_sp_rows, 0, sizeof c->apt_sp_rows);
    if (c->ui4_page_ref == 0) return;
    const WGL_TTX_PAGE_INFO_T &p = c->t_page;
    if ((p.ui4_flags & WGL_TTX_PAGE_FLAG_MAIN_ROWS) && p.pt_main_rows != nullptr)
        for (uint8_t i = 0; i < p.pt_main_rows->ui1_count; ++i) {
            const WGL_TTX_ROW_T *r = &p.pt_main_rows->pt_rows[i];
            // A later row with the same number replaces the earlier one. The bound protects the
            // 26-entry table even if the page was not checked.
            if (r->ui1_row < 26) c->apt_main_rows[r->ui1_row] = r;
        }
    if ((p.ui4_flags & WGL_TTX_PAGE_FLAG_SIDE_PANELS) && p.pt_side_pnl != nullptr)
        for (uint8_t i = 0; i < p.pt_side_pnl->ui1_count; ++i) {
            const WGL_TTX_SP_ROW_T *r = &p.pt_side_pnl->pt_rows[i];
            if (r->ui1_row < 26) c->apt_sp_rows[r->ui1_row] = r;
        }
}

// Must be called before ui4_page_ref and t_page are overwritten, or the comparison in
// ttx_cdb_presentation_update would see the new page twice.
void ttx_cdb_prev_page_of(const WGL_TTX_CDB_T *c, uint16_t *pui2_page, uint16_t *pui2_sub) {
    *pui2_page = c->ui4_page_ref != 0 ? c->t_page.ui2_page : 0x00FF;
    *pui2_sub = c->ui4_page_ref != 0 ? c->t_page.ui2_subcode : 0x3F7F;
}

// Makes a page current. The reference must not be 0, which means "no page" throughout and would
// leave the row tables empty. The record is copied but not the rows it points to, and the stored
// add-on record is left alone.
void wgl_ttx_cdb_main_page_set_info(WGL_TTX_CDB_T *pt_cdb, uint32_t ui4_ref, const WGL_TTX_PAGE_INFO_T *pt_page) {
    WGL_TTX_CDB_T *c = pt_cdb;
    uint16_t prev_page = 0, prev_sub = 0;
    ttx_cdb_prev_page_of(c, &prev_page, &prev_sub);
    c->ui4_page_ref = ui4_ref;
    c->t_page = *pt_page;
    c->ui1_clock_row1_mask = 0;  // the overlay belonged to the previous page's row 1
    const WGL_TTX_PAGE_INFO_T &p = c->t_page;
    ttx_cdb_presentation_update(c, prev_page, prev_sub, p.ui2_page, p.ui2_subcode, p.ui4_presentation);

    // Starts from "no content" and drops that flag only when a header row brings cells. Otherwise
    // the previous cells remain in at_hdr_cells and the flag is what marks them as not to be used.
    c->ui4_hdr_flags = (p.ui4_flags & WGL_TTX_PAGE_FLAG_HDR_SUPPRESSED)
                           ? (WGL_TTX_HDR_SUPPRESSED | WGL_TTX_HDR_NO_CONTENT)
                           : WGL_TTX_HDR_NO_CONTENT;
    if ((p.ui4_flags & WGL_TTX_PAGE_FLAG_HDR_ROW) && p.ppt_hdr_row != nullptr && *p.ppt_hdr_row != nullptr) {
        const WGL_TTX_ROW_T *h = *p.ppt_hdr_row;
        if (h->ui1_flags & WGL_TTX_ROW_FLAG_ROW_COLOR) {
            c->ui4_hdr_flags |= WGL_TTX_HDR_ROW_COLOR;
            c->ui1_hdr_row_color = h->ui1_row_color;
        }
        if (!(h->ui1_flags & WGL_TTX_ROW_FLAG_NO_CELLS)) {
            c->ui4_hdr_flags &= ~WGL_TTX_HDR_NO_CONTENT;
            std::memcpy(c->at_hdr_cells, h->at_cells, sizeof c->at_hdr_cells);
        }
    }
    // Reads ui4_page_ref and t_page, so both must be set by now.
    ttx_cdb_rebuild_row_tables(c);
    if (!(c->ui4_mode & WGL_TTX_CDB_MODE_PALETTE))
        (void)wgl_ttx_cdb_cache_update_cluts(c);  // cannot fail outside palette mode
    wgl_ttx_cdb_update_layout(c);
    wgl_ttx_cdb_update_eff_colors(c);
}

// Either output may be null. The page pointer is never null, even without a page, so the reference
// has to be tested for 0.
void wgl_ttx_cdb_main_page_get_info(const WGL_TTX_CDB_T *pt_cdb, uint32_t *pui4_ref,
                                    const WGL_TTX_PAGE_INFO_T **ppt_page) {
    if (pui4_ref != nullptr) *pui4_ref = pt_cdb->ui4_page_ref;
    if (ppt_page != nullptr) *ppt_page = &pt_cdb->t_page;
}

BOOL_T wgl_ttx_cdb_main_page_check_box_mode(const WGL_TTX_CDB_T *pt_cdb) {
    return (pt_cdb->ui4_state & WGL_TTX_CDB_ST_BOX_MASK) != 0;
}

// Forgets the add-on and resets the header, including the suppressed and row colour flags. The
// clock overlay and the effective colours are not touched here; wgl_ttx_cdb_clear_ttx_layer
// handles those itself.
void wgl_ttx_cdb_hp_clear(WGL_TTX_CDB_T *pt_cdb) {
    pt_cdb->ui4_addon_ref = 0;
    std::memset(&pt_cdb->t_addon, 0, sizeof pt_cdb->t_addon);
    pt_cdb->ui4_hdr_flags = WGL_TTX_HDR_NO_CONTENT;
    for (WGL_TTX_CELL_T &cell : pt_cdb->at_hdr_cells) cell = ttx_wgl_default_cell;
}

// Returns the teletext layer to the state without a page. App panels and masks are not removed.
void wgl_ttx_cdb_clear_ttx_layer(WGL_TTX_CDB_T *pt_cdb) {
    WGL_TTX_CDB_T *c = pt_cdb;
    uint16_t prev_page = 0, prev_sub = 0;
    ttx_cdb_prev_page_of(c, &prev_page, &prev_sub);
    c->ui4_page_ref = 0;
    std::memset(&c->t_page, 0, sizeof c->t_page);
    c->ui1_clock_row1_mask = 0;
    wgl_ttx_cdb_hp_clear(c);
    // Passing the "no page" pair drops the revealed state if a page was stored. If none was, both
    // pairs are equal and the state stays. Presentation 0 ends box mode.
    ttx_cdb_presentation_update(c, prev_page, prev_sub, 0x00FF, 0x3F7F, 0);
    ttx_cdb_rebuild_row_tables(c);
    wgl_ttx_cdb_update_layout(c);
    (void)wgl_ttx_cdb_cache_update_cluts(c);  // a palette refusal keeps the old entries
    wgl_ttx_cdb_update_eff_colors(c);
}

void wgl_ttx_mp_tr_clear(WGL_TTX_CDB_T *pt_cdb, uint8_t ui1_row) {
    // Only the table entry goes. The host's row and t_page are unchanged, so the next
    // ttx_cdb_rebuild_row_tables brings the row back.
    if (pt_cdb->ui4_page_ref != 0 && ui1_row < 26) pt_cdb->apt_main_rows[ui1_row] = nullptr;
}

// Comparison.

void wgl_ttx_cdb_tool_compare_ttx_cells(const WGL_TTX_CELL_T *pt_a, const WGL_TTX_CELL_T *pt_b, uint8_t ui1_count,
                                        uint8_t *pui1_first, uint8_t *pui1_last) {
    // 255 means "no difference". Indexes end at 254 even for the largest count, so the two cannot
    // be confused.
    uint8_t first = 255, last = 255;
    for (uint8_t i = 0; i < ui1_count; ++i) {
        // Only the low 19 attribute bits count; a change in higher bits alone is no difference. If
        // cells 3 and 7 differ, the result is 3 and 7.
        if (pt_a[i].ui4_char != pt_b[i].ui4_char || ((pt_a[i].ui4_attr ^ pt_b[i].ui4_attr) & 0x7FFFFu) != 0) {
            if (first == 255) first = i;
            last = i;
        }
    }
    *pui1_first = first;
    *pui1_last = last;
}

// Reports either the whole row, 0 to 39, or 255 for both when the rows are equal. Only flag bits 2
// and 3 are compared; a change in bits 0 or 1 is not reported.
void wgl_ttx_cdb_tool_compare_mp_ttx_row(const WGL_TTX_ROW_T *pt_a, const WGL_TTX_ROW_T *pt_b, uint8_t *pui1_first,
                                         uint8_t *pui1_last) {
    *pui1_first = *pui1_last = 255;
    const uint8_t fa = pt_a->ui1_flags & 0x0C, fb = pt_b->ui1_flags & 0x0C;
    if (fa != fb || ((fb & WGL_TTX_ROW_FLAG_ROW_COLOR) && pt_b->ui1_row_color != pt_a->ui1_row_color)) {
        *pui1_first = 0;
        *pui1_last = 39;
        return;
    }
    // Without cells at_cells holds nothing to compare, so rows with equal flags and colour count
    // as equal.
    if ((fa & WGL_TTX_ROW_FLAG_NO_CELLS) && (fb & WGL_TTX_ROW_FLAG_NO_CELLS)) return;
    uint8_t first = 255, last = 255;
    wgl_ttx_cdb_tool_compare_ttx_cells(pt_a->at_cells, pt_b->at_cells, 40, &first, &last);
    // One differing cell is widened to the full row: a change in cell 12 alone still gives 0 and
    // 39.
    if (first != 255) {
        *pui1_first = 0;
        *pui1_last = 39;
    }
}

// Compares contents, not just addresses, so the same character set loaded into another buffer
// counts as unchanged.
BOOL_T wgl_ttx_cdb_tool_check_same_drcs_info(const WGL_TTX_DRCS_INFO_T *pt_a, const WGL_TTX_DRCS_INFO_T *pt_b) {
    if (pt_a == pt_b) return 1;
    if (pt_a == nullptr || pt_b == nullptr) return 0;
    if (std::memcmp(pt_a->aui1_clr_map, pt_b->aui1_clr_map, sizeof pt_a->aui1_clr_map) != 0 ||
        pt_a->ui2_mode != pt_b->ui2_mode)
        return 0;
    // Two null pointers are equal, one null is a difference. This keeps memcmp from getting a null
    // pointer.
    auto same = [](const uint8_t *x, const uint8_t *y, size_t n) {
        if (x == y) return true;
        if (x == nullptr || y == nullptr) return false;
        return std::memcmp(x, y, n) == 0;
    };
    // The sizes are fixed, so a non-null pattern or description buffer must be at least that long.
    return same(pt_a->pui1_patterns, pt_b->pui1_patterns, WGL_TTX_DRCS_PTN_NUM * WGL_TTX_DRCS_PTN_SIZE) &&
           same(pt_a->pui1_ptn_desc, pt_b->pui1_ptn_desc, 96);
}
