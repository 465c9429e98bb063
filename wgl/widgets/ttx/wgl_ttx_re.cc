// The teletext rendering engine: its record, the layout rectangles and the
// update-rectangle finders.
#include <cstring>

#include "graphics/gl_obj.h"
#include "wgl/widgets/ttx/wgl_ttx_re_internal.h"
#include "x_gl_draw.h"

namespace tvmw::wgl::ttx {

// Nests three rectangles: the widget area, the inner area left by the insets, and the page left by
// the viewport margins. With a left edge of 0, an inset of 10 and a margin of 5, inner starts at
// 10 and page at 15. Callers test usable() before they place anything from the result.
Layout get_layout(const WGL_TTX_RE_T *e) {
    Layout l;
    const GL_RECT_T &a = e->t_area;
    if (rect_empty(a)) return l;
    const WGL_TTX_INSET_T &in = e->t_inset;
    // The sums are taken in 64 bits because an int32 edge plus an inset could overflow.
    l.inner = rect64(int64_t{a.i4_left} + in.i4_left, int64_t{a.i4_top} + in.i4_top, int64_t{a.i4_right} - in.i4_right,
                     int64_t{a.i4_bottom} - in.i4_bottom);
    // Insets that eat up the whole area end here, before the margins and the cell size are read,
    // so cw and ch keep their initial values.
    if (rect_empty(l.inner)) {
        l.inner = GL_RECT_T{0, 0, 0, 0};
        return l;
    }
    // The four margins are used in the order left, top, right, bottom.
    const uint16_t *m = wgl_ttx_cdb_get_cur_vp_margin(e->pt_cdb);
    l.page = rect64(int64_t{l.inner.i4_left} + m[0], int64_t{l.inner.i4_top} + m[1], int64_t{l.inner.i4_right} - m[2],
                    int64_t{l.inner.i4_bottom} - m[3]);
    if (rect_empty(l.page)) l.page = GL_RECT_T{0, 0, 0, 0};
    wgl_ttx_cdb_get_physical_grid_size(e->pt_cdb, &l.cw, &l.ch);
    return l;
}

// Turns the header's grid rectangle into pixels with the cell size and origin given. Unlike
// row_rect it does not cut to the page, so callers depend on add_rect to keep the result inside
// the widget.
GL_RECT_T hdr_rect(const WGL_TTX_CDB_T *c, int32_t cw, int32_t ch, int32_t x0, int32_t y0) {
    int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    wgl_ttx_cdb_hp_get_grid_rect(c, &c0, &c1, &r0, &r1);
    return grid_rect(c0, c1, r0, r1, cw, ch, x0, y0);
}

// Common exit of the finders. A rectangle wholly outside the widget never reaches the manager and
// counts as success, which lets callers pass empty rectangles without a test. A negative result
// can only come from the manager.
int32_t add_rect(const WGL_TTX_RE_T *e, WGL_TTX_PUM_T *pum, const GL_RECT_T &r) {
    const GL_RECT_T cut = rect_and(r, e->t_area);
    if (rect_empty(cut)) return 0;
    return wgl_ttx_pum_add_rect(pum, &cut);
}

// Collects the geometry of one visible panel. The queries write straight into *out, so after a
// false return some fields may already be changed and none should be used; node is set last, once
// every query has succeeded.
bool shown_app_panel(const WGL_TTX_CDB_T *c, uint8_t idx, AppPanel *out) {
    WGL_TTX_APL_NODE_T *node = nullptr;
    AppPanel &a = *out;
    if (wgl_ttx_cdb_app_pnl_get_by_idx(c, idx, &node) != WGLR_OK || node == nullptr || !(node->ui1_visible & 1) ||
        wgl_ttx_cdb_app_pnl_get_grid_rect(c, node, &a.c0, &a.c1, &a.r0, &a.r1) != WGLR_OK ||
        wgl_ttx_cdb_app_pnl_get_physical_cell_size(c, node, &a.pw, &a.ph) != WGLR_OK ||
        wgl_ttx_cdb_app_pnl_get_num_cell(node, &a.count) != WGLR_OK)
        return false;
    a.node = node;
    return true;
}

}  // namespace tvmw::wgl::ttx

using namespace tvmw::wgl::ttx;

namespace {

bool palette_mode(GL_COLORMODE_T m) { return m == 0 || m == 1 || m == 2 || m == 6 || m == 7 || m == 8; }

// Each context is freed before the surface it draws on. The handles end up null and the size zero,
// so a second call finds nothing to free.
void free_work(WGL_TTX_RE_T *e) {
    // Each handle is ours; one that cannot be freed changes nothing here.
    for (HANDLE_T *h : {&e->h_work_g2, &e->h_work_s2, &e->h_work_g1, &e->h_work_s1}) {
        if (*h != NULL_HANDLE) (void)x_gl_obj_free(*h);
        *h = NULL_HANDLE;
    }
    e->ui4_work_w = e->ui4_work_h = 0;
}

// A work surface of the engine's size in the canvas mode, and a context on
// it. On a palette canvas the surface shares the canvas palette: between
// two palettes a blit would remap the indexes by colour.
bool make_work(const WGL_TTX_RE_T *e, HANDLE_T *ph_surf, HANDLE_T *ph_gfx, bool b_palette) {
    // The size comes from the record, so ui4_work_w and ui4_work_h must be set before the call. On
    // failure a surface already made stays in *ph_surf, and the caller has to release it with
    // free_work.
    GL_SURFACE_DESC_T d{e->ui4_work_w, e->ui4_work_h, e->pt_cvsst->e_clr_mode, NULL_HANDLE, NULL_HANDLE};
    if (x_gl_surface_create(&d, ph_surf) != GLR_OK) {
        *ph_surf = NULL_HANDLE;
        return false;
    }
    const HANDLE_T h_pal = e->pt_cvsst->h_palette;
    if (b_palette && palette_mode(e->pt_cvsst->e_clr_mode) && h_pal != NULL_HANDLE) {
        // The surface is given a duplicate, so the canvas keeps its own handle. Once the palette
        // is set, the duplicate belongs to the surface and is not freed here.
        const HANDLE_T hp = tvmw::gl::gl_palette_duplicate_handle(h_pal);
        if (hp == NULL_HANDLE || x_gl_surface_set_palette(*ph_surf, hp) != GLR_OK) {
            if (hp != NULL_HANDLE) (void)x_gl_obj_free(hp);  // the surface did not take it
            return false;
        }
    }
    if (x_gl_create_graphics(*ph_surf, nullptr, nullptr, ph_gfx) != GLR_OK) {
        *ph_gfx = NULL_HANDLE;
        return false;
    }
    return true;
}

// The rectangle of a main or bottom row from its grid rectangle, cut to the
// page; empty when the database has none for it.
template <typename F>
GL_RECT_T row_rect(const WGL_TTX_CDB_T *c, const Layout &l, uint8_t row, F grid) {
    int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    // Main and bottom rows have lookups of the same shape, so the caller passes the one that fits.
    // Any non-zero result means there is no rectangle.
    if (grid(c, row, &c0, &c1, &r0, &r1) != 0) return GL_RECT_T{0, 0, 0, 0};
    return rect_and(grid_rect(c0, c1, r0, r1, l.cw, l.ch, l.page.i4_left, l.page.i4_top), l.page);
}

// Whether the header shows with the page: not boxed away.
bool header_shown(const WGL_TTX_CDB_T *c) {
    // Outside box mode the first test settles it; the other two matter only in box mode.
    return !wgl_ttx_cdb_main_page_check_box_mode(c) || wgl_ttx_cdb_hp_check_boxed(c) ||
           wgl_ttx_cdb_check_box_show_type_on(c, 2);
}

// The column test comes first so that a column of 40 or more never indexes the cell array.
bool hdr_cell_double_h(const WGL_TTX_CDB_T *c, uint8_t col) { return col < 40 && (c->at_hdr_cells[col].ui4_attr & 4); }

// Pixel height of one main row: with ch 20 it is 20, or 40 when the main rows are double height.
// Grid positions still count single cells, so only row heights use this value.
int32_t main_row_h(const WGL_TTX_CDB_T *c, int32_t ch) { return wgl_ttx_cdb_mp_extr_check_double_h(c) ? 2 * ch : ch; }
int32_t bottom_row_h(const WGL_TTX_CDB_T *c, int32_t ch) { return wgl_ttx_cdb_mp_tr_check_double_h(c) ? 2 * ch : ch; }

}  // namespace

// Keeps the pointers to the database and the canvas status, so both must outlive the engine; the
// font sets are read only during the call. An engine already set up must go through deinit first,
// because the clearing below would lose its surface handles.
int32_t wgl_ttx_re_init(WGL_TTX_RE_T *pt_re, WGL_TTX_CDB_T *pt_cdb, const WGL_CANVAS_STATUS_T *pt_cvsst,
                        uint16_t ui2_font_set_count, const WGL_TTX_FONT_SET_T *pt_font_sets) {
    if (pt_re == nullptr) return WGLR_INV_ARG;
    // Cleared ahead of the other checks, so a refused call still leaves a record with null handles
    // that deinit can take.
    std::memset(pt_re, 0, sizeof *pt_re);
    if (pt_cdb == nullptr || pt_cvsst == nullptr || ui2_font_set_count == 0 || pt_font_sets == nullptr)
        return WGLR_INV_ARG;
    pt_re->pt_cdb = pt_cdb;
    pt_re->pt_cvsst = pt_cvsst;
    uint32_t w = 0, h = 0;
    // Width and height are maximised separately: sets of 12x20 and 16x18 give 16x20, a cell that
    // holds either.
    for (uint16_t i = 0; i < ui2_font_set_count; ++i) {
        w = std::max(w, pt_font_sets[i].t_cell.ui4_cell_w);
        h = std::max(h, pt_font_sets[i].t_cell.ui4_cell_h);
    }
    if (w == 0 || h == 0) {
        // The two pointers are already stored at this point, so the record is cleared again to
        // leave nothing half set.
        std::memset(pt_re, 0, sizeof *pt_re);
        return WGLR_INV_ARG;
    }
    // A surface beyond what the graphics layer makes is a failed creation.
    const uint64_t ww = uint64_t{w} * WGL_TTX_RE_COLS, wh = uint64_t{h} * 2;
    // With 56 columns a cell 585 wide still fits (32760) and one 586 wide does not (32816). The
    // products are 64-bit so that a huge cell size cannot wrap to a small one. The work size stays
    // 0 and the handles null.
    if (ww > 0x7FFF || wh > 0x7FFF) return WGLR_OK;
    pt_re->ui4_work_w = static_cast<uint32_t>(ww);
    pt_re->ui4_work_h = static_cast<uint32_t>(wh);
    // The surfaces come as a pair: if either fails, free_work drops both, including a surface
    // whose context could not be made. Init still succeeds, and null handles are the sign that
    // there is no work surface.
    if (!make_work(pt_re, &pt_re->h_work_s1, &pt_re->h_work_g1, true) ||
        !make_work(pt_re, &pt_re->h_work_s2, &pt_re->h_work_g2, false))
        free_work(pt_re);
    return WGLR_OK;
}

// Does not touch the database or the canvas status, which the engine only points to. The cleared
// record has a null pt_cdb, at which a later flash tick returns at once.
int32_t wgl_ttx_re_deinit(WGL_TTX_RE_T *pt_re) {
    if (pt_re == nullptr) return WGLR_INV_ARG;
    free_work(pt_re);
    std::memset(pt_re, 0, sizeof *pt_re);
    return WGLR_OK;
}

// The area always starts at 0,0, so its right and bottom edges equal the width and height; the
// border finder relies on that. Nothing is queued for repaint here.
void wgl_ttx_re_update_size(WGL_TTX_RE_T *pt_re, int32_t i4_width, int32_t i4_height) {
    pt_re->t_area = GL_RECT_T{0, 0, i4_width, i4_height};
}

void wgl_ttx_re_get_size(const WGL_TTX_RE_T *pt_re, int32_t *pi4_width, int32_t *pi4_height) {
    *pi4_width = pt_re->t_area.i4_right - pt_re->t_area.i4_left;
    *pi4_height = pt_re->t_area.i4_bottom - pt_re->t_area.i4_top;
}

void wgl_ttx_re_update_inset_bdr(WGL_TTX_RE_T *pt_re, const WGL_TTX_INSET_T *pt_inset) {
    // A null inset keeps the present one.
    if (pt_inset != nullptr) pt_re->t_inset = *pt_inset;
}

// Only stores the position; the finders work in widget coordinates and do not read it.
void wgl_ttx_re_update_scrn_coord(WGL_TTX_RE_T *pt_re, int32_t i4_x, int32_t i4_y) {
    pt_re->i4_scrn_x = i4_x;
    pt_re->i4_scrn_y = i4_y;
}

// The next tick then moves from phase 0 to phase 1.
void wgl_ttx_re_reset_flash(WGL_TTX_RE_T *pt_re) { pt_re->ui1_flash_phase = 0; }

// Adds the four border strips, which overlap at the corners. For a width of 720 and a right inset
// of 10 the right strip is 710..720. An inset of 0 gives an empty strip, which add_rect skips, and
// one failed addition does not hold back the others.
int32_t wgl_ttx_re_tool_find_pur_by_bdr_area(WGL_TTX_RE_T *pt_re, WGL_TTX_PUM_T *pt_pum) {
    const int64_t W = pt_re->t_area.i4_right, H = pt_re->t_area.i4_bottom;
    const WGL_TTX_INSET_T &in = pt_re->t_inset;
    // Strips wider than the widget are cut to it by the addition.
    const GL_RECT_T strips[] = {rect64(0, 0, in.i4_left, H), rect64(0, 0, W, in.i4_top),
                                rect64(W - in.i4_right, 0, W, H), rect64(0, H - in.i4_bottom, W, H)};
    for (const GL_RECT_T &r : strips) (void)add_rect(pt_re, pt_pum, r);  // results are not looked at
    return WGLR_OK;
}

// Takes the whole widget, border and margins included, whereas the teletext layer below takes the
// page alone.
int32_t wgl_ttx_re_tool_find_pur_by_app_layer(WGL_TTX_RE_T *pt_re, WGL_TTX_PUM_T *pt_pum) {
    const Layout l = get_layout(pt_re);
    if (!l.usable()) return WGLR_OK;
    return add_rect(pt_re, pt_pum, pt_re->t_area);
}

int32_t wgl_ttx_re_tool_find_pur_by_ttx_layer(WGL_TTX_RE_T *pt_re, WGL_TTX_PUM_T *pt_pum) {
    // Held until the function returns, so the layout and whatever else is read from the database
    // come from one read state.
    ReadState rs(pt_re->pt_cdb);
    const Layout l = get_layout(pt_re);
    if (!l.usable()) return WGLR_OK;
    return add_rect(pt_re, pt_pum, l.page);
}

int32_t wgl_ttx_re_tool_find_pur_by_app_pnl(WGL_TTX_RE_T *pt_re, uint8_t ui1_row, WGL_TTX_PUM_T *pt_pum) {
    const WGL_TTX_CDB_T *c = pt_re->pt_cdb;
    ReadState rs(pt_re->pt_cdb);
    const Layout l = get_layout(pt_re);
    if (!l.usable()) return WGLR_OK;
    WGL_TTX_APL_NODE_T *node = nullptr;
    // Not every row has a panel; a row without one adds nothing and is no error.
    if (wgl_ttx_cdb_app_pnl_get_by_vgrid(c, ui1_row, &node) != WGLR_OK) return WGLR_OK;
    int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (wgl_ttx_cdb_app_pnl_get_grid_rect(c, node, &c0, &c1, &r0, &r1) != WGLR_OK) return WGLR_OK;
    return add_rect(pt_re, pt_pum, grid_rect(c0, c1, r0, r1, l.cw, l.ch, l.page.i4_left, l.page.i4_top));
}

// Row 0 is the header, 24 and 25 are the bottom rows, and other numbers must lie in the current
// main range. Hidden or out-of-range rows leave the rectangle empty, so add_rect returns 0 for
// them.
int32_t wgl_ttx_re_tool_find_pur_by_ttx_row(WGL_TTX_RE_T *pt_re, uint8_t ui1_row, WGL_TTX_PUM_T *pt_pum) {
    const WGL_TTX_CDB_T *c = pt_re->pt_cdb;
    ReadState rs(pt_re->pt_cdb);
    const Layout l = get_layout(pt_re);
    if (!l.usable()) return WGLR_OK;
    if (ui1_row == 0) {
        // In box mode an unboxed header has nothing to repaint.
        if (wgl_ttx_cdb_main_page_check_box_mode(c) && !wgl_ttx_cdb_hp_check_boxed(c)) return WGLR_OK;
        const GL_RECT_T h = hdr_rect(c, l.cw, l.ch, l.page.i4_left, l.page.i4_top);
        // The height is the header's own, but the width is the full page, so the cells beside the
        // header are repainted with it.
        return add_rect(pt_re, pt_pum, GL_RECT_T{l.page.i4_left, h.i4_top, l.page.i4_right, h.i4_bottom});
    }
    GL_RECT_T r{0, 0, 0, 0};
    // Tested before the main range, so these two numbers are always looked up as bottom rows.
    if (ui1_row == 24 || ui1_row == 25) {
        if (wgl_ttx_cdb_mp_tr_check_visible(c)) r = row_rect(c, l, ui1_row, wgl_ttx_cdb_mp_tr_get_ttx_row_grid_rect);
    } else if (ui1_row >= wgl_ttx_cdb_mp_extr_get_ttx_row_start(c) &&
               ui1_row <= wgl_ttx_cdb_mp_extr_get_ttx_row_end(c)) {
        r = row_rect(c, l, ui1_row, wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect);
    }
    return add_rect(pt_re, pt_pum, r);
}

// The mask of a row covers just the row's own area, so the row finder's result serves for it.
int32_t wgl_ttx_re_tool_find_pur_by_app_mask(WGL_TTX_RE_T *pt_re, uint8_t ui1_row, WGL_TTX_PUM_T *pt_pum) {
    return wgl_ttx_re_tool_find_pur_by_ttx_row(pt_re, ui1_row, pt_pum);
}

int32_t wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(WGL_TTX_RE_T *pt_re, const WGL_TTX_ADDON_INFO_T *pt_old,
                                                 const WGL_TTX_ADDON_INFO_T *pt_new, WGL_TTX_PUM_T *pt_pum) {
    if (pt_old == nullptr || pt_new == nullptr) return WGLR_INV_ARG;
    const WGL_TTX_CDB_T *c = pt_re->pt_cdb;
    ReadState rs(pt_re->pt_cdb);
    const Layout l = get_layout(pt_re);
    if (!l.usable() || !header_shown(c)) return WGLR_OK;
    // Spans the old and the new columns together, so cells the old panel leaves are repainted too:
    // 8..15 and 10..20 give 8..20.
    const uint8_t lo = std::min(pt_old->ui1_first_col, pt_new->ui1_first_col);
    const uint8_t hi = std::max(pt_old->ui1_last_col, pt_new->ui1_last_col);
    // One last column beyond 39, in either description, drops the update.
    if (hi < lo || hi > 39) return WGLR_OK;
    const GL_RECT_T h = hdr_rect(c, l.cw, l.ch, l.page.i4_left, l.page.i4_top);
    // The last column is inclusive, hence the + 1: columns 8..20 at cw 12 run from 96 to 252
    // pixels right of the header's left edge.
    GL_RECT_T r = rect64(h.i4_left + int64_t{lo} * l.cw, h.i4_top, h.i4_left + (int64_t{hi} + 1) * l.cw, h.i4_bottom);
    // Double-height cells reach into the grid row below. Only the first column is asked, and it
    // decides for the whole range.
    if (hdr_cell_double_h(c, lo)) r = rect64(r.i4_left, r.i4_top, r.i4_right, int64_t{r.i4_bottom} + l.ch);
    // One pixel more on the right, unless that would pass the header's edge. The sum is 64-bit so
    // the test itself cannot overflow.
    if (int64_t{r.i4_right} + 1 <= h.i4_right) r.i4_right += 1;
    (void)add_rect(pt_re, pt_pum, r);  // the result is not looked at
    return WGLR_OK;
}

int32_t wgl_ttx_re_tool_find_pur_by_full_hdr_pnl(WGL_TTX_RE_T *pt_re, WGL_TTX_PUM_T *pt_pum) {
    const WGL_TTX_CDB_T *c = pt_re->pt_cdb;
    ReadState rs(pt_re->pt_cdb);
    const Layout l = get_layout(pt_re);
    if (!l.usable() || !header_shown(c)) return WGLR_OK;
    GL_RECT_T h = hdr_rect(c, l.cw, l.ch, l.page.i4_left, l.page.i4_top);
    // Column 32 alone decides whether the header is taken one grid row taller.
    if (hdr_cell_double_h(c, 32)) h = rect64(h.i4_left, h.i4_top, h.i4_right, int64_t{h.i4_bottom} + l.ch);
    return add_rect(pt_re, pt_pum, h);
}

int32_t wgl_ttx_re_tool_find_pur_by_cur_page(WGL_TTX_RE_T *pt_re, WGL_TTX_PUM_T *pt_pum) {
    const WGL_TTX_CDB_T *c = pt_re->pt_cdb;
    ReadState rs(pt_re->pt_cdb);
    const Layout l = get_layout(pt_re);
    if (!l.usable()) return WGLR_OK;
    // Without box mode the whole widget is taken, border included, and the rows need no look.
    if (!wgl_ttx_cdb_main_page_check_box_mode(c)) return add_rect(pt_re, pt_pum, pt_re->t_area);
    // Box mode: one band over every boxed row.
    GL_RECT_T band{0, 0, 0, 0};
    // Every band is as wide as the page, and the union also covers what lies between: with rows 3
    // and 7 boxed, rows 4 to 6 are repainted as well.
    auto join = [&](int64_t top, int64_t h) {
        rect_union(&band, rect64(l.page.i4_left, top, l.page.i4_right, top + h));
    };
    if (wgl_ttx_cdb_hp_check_boxed(c)) {
        const GL_RECT_T h = hdr_rect(c, l.cw, l.ch, l.page.i4_left, l.page.i4_top);
        join(h.i4_top, int64_t{h.i4_bottom} - h.i4_top);
    }
    const int32_t start = wgl_ttx_cdb_mp_extr_get_ttx_row_start(c), end = wgl_ttx_cdb_mp_extr_get_ttx_row_end(c);
    const int64_t mh = main_row_h(c, l.ch);
    // The grid top counts single-height cells, so it is scaled by ch and not by mh. With page top
    // 20, grid top 1, ch 20 and double height, the first main row is at 40 and the one two rows on
    // at 40 + 2 * 40 = 120.
    const int64_t main_y = l.page.i4_top + int64_t{wgl_ttx_cdb_mp_get_vgrid_top(c)} * l.ch;
    if (!wgl_ttx_cdb_mp_extr_check_suppressed(c))
        for (int32_t r = std::max(start, 0); r <= end && r < 26; ++r)
            if (wgl_ttx_cdb_mp_extr_check_boxed(c, static_cast<uint8_t>(r))) join(main_y + (r - start) * mh, mh);
    if (wgl_ttx_cdb_mp_tr_check_visible(c)) {
        const int64_t bh = bottom_row_h(c, l.ch);
        const int64_t bottom_y = l.page.i4_top + int64_t{wgl_ttx_cdb_mp_tr_get_vgrid_top(c)} * l.ch;
        // The slot count is capped at the two bottom rows, 24 and 25, in the loop below.
        const uint8_t n = wgl_ttx_cdb_mp_tr_get_eff_num_slot(c);
        for (uint8_t i = 0; i < n && i < 2; ++i)
            if (wgl_ttx_cdb_mp_tr_check_boxed(c, i)) join(bottom_y + i * bh, bh);
    }
    // With nothing boxed the band is still empty and add_rect returns 0.
    return add_rect(pt_re, pt_pum, band);
}

namespace {

// Step 1 of the new-page difference: whether the new page differs from the
// displayed one in what the whole page depends on.
bool page_differs(const WGL_TTX_PAGE_INFO_T &n, const WGL_TTX_PAGE_INFO_T &d) {
    constexpr uint32_t kWhole = WGL_TTX_PAGE_FLAG_MAIN_SUPPRESSED | WGL_TTX_PAGE_FLAG_SCREEN_COLOR |
                                WGL_TTX_PAGE_FLAG_ROW_COLOR | WGL_TTX_PAGE_FLAG_BLACK_SUBST | WGL_TTX_PAGE_FLAG_CLUT |
                                WGL_TTX_PAGE_FLAG_DRCS | WGL_TTX_PAGE_FLAG_MAIN_ROWS;
    if (n.ui4_presentation != d.ui4_presentation || n.ui2_page != d.ui2_page || ((n.ui4_flags ^ d.ui4_flags) & kWhole))
        return true;
    // The test above has shown that these flags agree on both pages, so the new page's flags speak
    // for both from here on.
    const uint32_t f = n.ui4_flags;
    if ((f & WGL_TTX_PAGE_FLAG_SCREEN_COLOR) && n.ui1_screen_color != d.ui1_screen_color) return true;
    if ((f & WGL_TTX_PAGE_FLAG_ROW_COLOR) && n.ui1_row_color != d.ui1_row_color) return true;
    // Compared as on or off, so two different non-zero values count as equal.
    if ((f & WGL_TTX_PAGE_FLAG_BLACK_SUBST) && (n.ui1_black_subst != 0) != (d.ui1_black_subst != 0)) return true;
    if (f & WGL_TTX_PAGE_FLAG_CLUT) {
        if (n.pui2_clut == nullptr || d.pui2_clut == nullptr) return n.pui2_clut != d.pui2_clut;
        // The 32 entries are compared by content, so a new page that brings its own copy of the
        // same table does not force a full repaint.
        if (std::memcmp(n.pui2_clut, d.pui2_clut, 32 * sizeof(uint16_t)) != 0) return true;
    }
    if ((f & WGL_TTX_PAGE_FLAG_DRCS) && !wgl_ttx_cdb_tool_check_same_drcs_info(n.pt_drcs, d.pt_drcs)) return true;
    return false;
}

// Null stands for a missing flag, a missing pointer or an empty slot alike, so callers need one
// test only.
const WGL_TTX_ROW_T *hdr_row_of(const WGL_TTX_PAGE_INFO_T &p) {
    if (!(p.ui4_flags & WGL_TTX_PAGE_FLAG_HDR_ROW) || p.ppt_hdr_row == nullptr) return nullptr;
    return *p.ppt_hdr_row;
}

// Step 2: the header columns that differ, first..last (255 for none).
void hdr_diff(const WGL_TTX_PAGE_INFO_T &n, const WGL_TTX_PAGE_INFO_T &d, uint8_t *first, uint8_t *last) {
    *first = *last = 255;
    if ((n.ui4_flags ^ d.ui4_flags) & (WGL_TTX_PAGE_FLAG_HDR_SUPPRESSED | WGL_TTX_PAGE_FLAG_HDR_ROW)) {
        *first = 0;
        *last = 39;
        return;
    }
    const WGL_TTX_ROW_T *nr = hdr_row_of(n), *dr = hdr_row_of(d);
    // Presence and suppression agree by now, so a header that is absent or suppressed looks the
    // same on both pages and the result stays 255.
    if (nr == nullptr || (n.ui4_flags & WGL_TTX_PAGE_FLAG_HDR_SUPPRESSED)) return;
    // A change of row colour, or of whether the row has cells at all, shows in every column, so no
    // cell comparison is made.
    if (dr == nullptr || ((nr->ui1_flags ^ dr->ui1_flags) & (WGL_TTX_ROW_FLAG_ROW_COLOR | WGL_TTX_ROW_FLAG_NO_CELLS)) ||
        ((nr->ui1_flags & WGL_TTX_ROW_FLAG_ROW_COLOR) && nr->ui1_row_color != dr->ui1_row_color)) {
        *first = 0;
        *last = 39;
        return;
    }
    // Both rows lack cells here, as the flags were just found equal.
    if (nr->ui1_flags & WGL_TTX_ROW_FLAG_NO_CELLS) return;
    wgl_ttx_cdb_tool_compare_ttx_cells(nr->at_cells, dr->at_cells, 40, first, last);
}

// Sorts a page's rows by row number, so two pages can be compared slot by slot with null for an
// absent row. The array needs 26 slots, rows numbered 26 or more are dropped, and the last of two
// equal numbers wins. The pointers lead into the page description and are good only as long as it
// is.
void fill_rows(const WGL_TTX_PAGE_INFO_T &p, const WGL_TTX_ROW_T **rows) {
    std::memset(rows, 0, 26 * sizeof *rows);
    if (!(p.ui4_flags & WGL_TTX_PAGE_FLAG_MAIN_ROWS) || p.pt_main_rows == nullptr || p.pt_main_rows->pt_rows == nullptr)
        return;
    for (uint8_t i = 0; i < p.pt_main_rows->ui1_count; ++i) {
        const WGL_TTX_ROW_T *r = &p.pt_main_rows->pt_rows[i];
        if (r->ui1_row < 26) rows[r->ui1_row] = r;
    }
}

}  // namespace

// Compares the new page with the one the database still displays, so it has to run before the new
// page is stored there. All positions come from the database's present layout.
int32_t wgl_ttx_re_tool_find_pur_by_diff_new_page(WGL_TTX_RE_T *pt_re, const WGL_TTX_PAGE_INFO_T *pt_new,
                                                  WGL_TTX_PUM_T *pt_pum) {
    if (pt_new == nullptr) return WGLR_INV_ARG;
    const WGL_TTX_CDB_T *c = pt_re->pt_cdb;
    ReadState rs(pt_re->pt_cdb);
    const Layout l = get_layout(pt_re);
    if (!l.usable()) return WGLR_OK;
    uint32_t ref = 0;
    const WGL_TTX_PAGE_INFO_T *pd = nullptr;
    wgl_ttx_cdb_main_page_get_info(c, &ref, &pd);
    const WGL_TTX_PAGE_INFO_T &n = *pt_new, &d = *pd;
    // With no page displayed, or a page-wide difference, the margins are repainted along with the
    // page.
    if (ref == 0 || page_differs(n, d)) return add_rect(pt_re, pt_pum, l.inner);

    // Header columns.
    uint8_t first = 255, last = 255;
    hdr_diff(n, d, &first, &last);
    // 255 is the mark for no difference.
    if (first != 255 && last != 255 && first <= last) {
        const GL_RECT_T h = hdr_rect(c, l.cw, l.ch, l.page.i4_left, l.page.i4_top);
        const GL_RECT_T r = (first == 0 && last == 39) ? h
                                                       : rect64(h.i4_left + int64_t{first} * l.cw, h.i4_top,
                                                                h.i4_left + (int64_t{last} + 1) * l.cw, h.i4_bottom);
        if (add_rect(pt_re, pt_pum, r) < 0) return WGLR_OK;
    }

    // Main rows: one band over every changed row and column, then the
    // bottom rows.
    if ((n.ui4_flags & WGL_TTX_PAGE_FLAG_MAIN_ROWS) && !(n.ui4_flags & WGL_TTX_PAGE_FLAG_MAIN_SUPPRESSED)) {
        const int32_t start = wgl_ttx_cdb_mp_extr_get_ttx_row_start(c), end = wgl_ttx_cdb_mp_extr_get_ttx_row_end(c);
        // Keeps the loop below inside the 26-slot row arrays. A header rectangle may already have
        // been added when this returns.
        if (start > 25 || end > 25 || start < 0) return WGLR_INV_ARG;
        fill_rows(d, pt_re->apt_old_rows);
        fill_rows(n, pt_re->apt_new_rows);
        // Start values that any changed row replaces; top_row stays -1 when no row changed.
        int32_t lo = 255, hi = -1, top_row = -1, bottom_row = -1;
        for (int32_t r = start; r <= end; ++r) {
            const WGL_TTX_ROW_T *a = pt_re->apt_old_rows[r], *b = pt_re->apt_new_rows[r];
            uint8_t f = 255, t = 255;
            // A row that only one page has changes in all 40 columns. If neither has it, f and t
            // stay at 255 and the row is skipped.
            if ((a == nullptr) != (b == nullptr)) {
                f = 0;
                t = 39;
            } else if (a != nullptr) {
                wgl_ttx_cdb_tool_compare_mp_ttx_row(a, b, &f, &t);
            }
            if (f == 255 || t == 255 || f > t) continue;
            // The band grows to hold each change: columns 5..9 in row 3 and 2..4 in row 7 give
            // columns 2..9 over rows 3..7.
            lo = std::min<int32_t>(lo, f);
            hi = std::max<int32_t>(hi, t);
            if (top_row < 0) top_row = r;
            bottom_row = r;
        }
        // Text columns begin to the right of the left side panel's cells.
        const int64_t x0 = l.page.i4_left + int64_t{wgl_ttx_cdb_sp_get_left_cell_num(c)} * l.cw;
        const int64_t y0 = l.page.i4_top + int64_t{wgl_ttx_cdb_mp_get_vgrid_top(c)} * l.ch;
        const int64_t rh = main_row_h(c, l.ch);
        // For that band, with start 1, cw 12 and single-height rows of 20, x runs from x0 + 24 to
        // x0 + 120 and y from y0 + 40 to y0 + 140.
        if (top_row >= 0 && add_rect(pt_re, pt_pum,
                                     rect64(x0 + lo * int64_t{l.cw}, y0 + (top_row - start) * rh,
                                            x0 + (hi + 1) * int64_t{l.cw}, y0 + (bottom_row - start + 1) * rh)) < 0)
            return WGLR_OK;
        // Visible bottom rows are added without a comparison, over the largest slot count and not
        // the one in effect.
        if (wgl_ttx_cdb_mp_tr_check_visible(c)) {
            const int64_t yb = l.page.i4_top + int64_t{wgl_ttx_cdb_mp_tr_get_vgrid_top(c)} * l.ch;
            const int64_t hb = int64_t{bottom_row_h(c, l.ch)} * wgl_ttx_cdb_mp_tr_get_max_num_slot(c);
            if (add_rect(pt_re, pt_pum, rect64(x0, yb, x0 + 40 * int64_t{l.cw}, yb + hb)) < 0) return WGLR_OK;
        }
    }

    // Side panels on either page take the whole page area, so panels that disappear are cleared as
    // well.
    if (((n.ui4_flags | d.ui4_flags) & WGL_TTX_PAGE_FLAG_SIDE_PANELS) != 0) (void)add_rect(pt_re, pt_pum, l.page);
    return WGLR_OK;
}

// Maps a row range to one rectangle. *pt_rect is emptied before the checks, so every later refusal
// leaves it empty. Row 0 starts at the header, and row 24 stands for the whole bottom block.
int32_t wgl_ttx_re_get_rect_by_row_inf(WGL_TTX_RE_T *pt_re, uint8_t ui1_first, uint8_t ui1_last, GL_RECT_T *pt_rect) {
    if (pt_re == nullptr || pt_rect == nullptr) return WGLR_INV_ARG;
    *pt_rect = GL_RECT_T{0, 0, 0, 0};
    const WGL_TTX_CDB_T *c = pt_re->pt_cdb;
    ReadState rs(pt_re->pt_cdb);
    const Layout l = get_layout(pt_re);
    const int32_t a = ui1_first, b = ui1_last;
    const int32_t start = wgl_ttx_cdb_mp_extr_get_ttx_row_start(c), end = wgl_ttx_cdb_mp_extr_get_ttx_row_end(c);
    if (b < start || end < a || b > 24 || !l.usable()) return WGLR_INV_ARG;
    // Method 0 makes the rectangle as wide as the inner area, so it includes the side margins;
    // other methods keep to the page width.
    const GL_RECT_T &x = wgl_ttx_cdb_get_vp_margin_color_method(c) == 0 ? l.inner : l.page;
    const int64_t ch = l.ch, k = wgl_ttx_cdb_mp_extr_check_double_h(c) ? 2 : 1;
    const int64_t y0 = l.page.i4_top + int64_t{wgl_ttx_cdb_hp_get_vgrid_top(c)} * ch;
    // Distance from the header to the first main row, in single-height cells.
    const int64_t D = int64_t{wgl_ttx_cdb_mp_get_vgrid_top(c)} - wgl_ttx_cdb_hp_get_vgrid_top(c);
    // Rows below the first main row are placed from it: row a lies (a -
    // start) rows lower, as the bottom edge counts them.
    int64_t top = y0;
    // Row 0 keeps the header's top. Rows between the header and the first main row start at that
    // main row.
    if (a > 0 && a < start)
        top = y0 + D * ch;
    else if (a > 0)
        top = y0 + (D + (a - start) * k) * ch;
    // The end row is inclusive and cut to the last main row. With y0 0, D 1, start 1, ch 20 and
    // double height, rows 3..4 run from (1 + 2 * 2) * 20 = 100 to (1 + 4 * 2) * 20 = 180.
    int64_t bottom = y0 + (D + (std::min(b, end) - start + 1) * k) * ch;
    if (b == 24) {
        // The minimum and maximum can only widen the range, so main rows already covered stay in.
        // The grid end is the last cell row, hence the + 1 below.
        top = std::min<int64_t>(top, l.page.i4_top + int64_t{wgl_ttx_cdb_mp_tr_get_vgrid_top(c)} * ch);
        bottom = std::max<int64_t>(bottom, l.page.i4_top + (int64_t{wgl_ttx_cdb_get_vgrid_mp_end(c)} + 1) * ch);
    }
    const GL_RECT_T r = rect_and(rect64(x.i4_left, top, x.i4_right, bottom), pt_re->t_area);
    if (rect_empty(r)) return WGLR_INV_ARG;
    *pt_rect = r;
    return WGLR_OK;
}
