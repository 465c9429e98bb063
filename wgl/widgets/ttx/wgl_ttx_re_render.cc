// The teletext rendering engine's paint: background and row colours, then
// the rows that meet the update rectangle, each parsed into display items
// and drawn as colour runs, teletext strings, proportional text, DRCS runs
// and app images; rows whose font cell differs from the screen cell are
// drawn at the font's size on the work surface and stretched.
#include <cstring>

#include "wgl/widgets/ttx/wgl_ttx_re_internal.h"
#include "x_gl_draw.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"

using namespace tvmw::wgl::ttx;

namespace {

// The teletext string service takes at most this many characters a call.
constexpr uint16_t kStrMax = 40;

// The modes listed here decide how row() copies a finished row from the work surface: the plain
// stretch for them, the advanced stretch for the rest.
bool palette_mode(GL_COLORMODE_T m) { return m == 0 || m == 1 || m == 2 || m == 6 || m == 7 || m == 8; }

// One row to draw: where, at which cell sizes, and its items.
struct Row {
    // This stays at column 0 even when drawing begins further right, because row() adds first *
    // cw: row_x 100, first 5 and cw 16 start the drawing at 180.
    int32_t row_x = 0, row_y = 0;  // widget coordinates of column 0
    // A zero in either size keeps row() off the scaled path.
    int32_t fw = 0, fh = 0;        // the font's cell
    int32_t cw = 0, h = 0;         // the screen's cell and row height
    GL_COLOR_T bg{};
    // The items are borrowed from the engine's one item array, so a row has to be drawn before the
    // next one is parsed.
    const WGL_TTX_DISP_ITEM_T *items = nullptr;  // items[0] for column first
    // Both ends are inclusive; first greater than last draws nothing.
    uint8_t first = 0, last = 0;
};

// Draws one row at a time from its parsed items. The run methods collect their characters in the
// engine's scratch arrays, starting at index 0 each time, so one run must be sent out before the
// next is gathered. Each returns the grid columns it used, by which row() walks on.
class Painter {
public:
    // The clip is in screen coordinates, while rows and fills are in widget coordinates. The
    // engine is read here already, so it must not be null.
    Painter(WGL_TTX_RE_T *e, HANDLE_T g, const GL_RECT_T &widget_clip)
        : e_(e), c_(e->pt_cdb), g_(g), widget_clip_(widget_clip) {}

    // Draws columns first..last of one row; always 0.
    int32_t row(const Row &r);

private:
    void fill(HANDLE_T g, const GL_RECT_T &r, const GL_COLOR_T &clr) {
        (void)x_gl_set_color(g, &clr);  // a refused colour leaves the fill to the context's
        (void)x_gl_fill_rect(g, &r);
    }
    int32_t fill_run(HANDLE_T g, int32_t i, int32_t n, int64_t x, int64_t y, int32_t cell_w, int32_t cell_h,
                     const WGL_TTX_DISP_ITEM_T *items);
    // Moves x itself, since proportional text advances by its measured width and not by whole
    // cells.
    int32_t glyph_run(HANDLE_T g, int32_t i, int32_t n, int64_t *x, int64_t y, int32_t cell_w, int32_t cell_h,
                      const WGL_TTX_DISP_ITEM_T *items);
    int32_t drcs_run(HANDLE_T g, int32_t i, int32_t n, int64_t x, int64_t y, const WGL_TTX_DISP_ITEM_T *items);
    int32_t image(HANDLE_T g, const WGL_TTX_DISP_ITEM_T &it, int64_t x, int64_t y, int32_t cell_w, int32_t cell_h);
    // Takes the starting x by value and works from the grid, whatever the glyph runs did to their
    // own x.
    void underlines(HANDLE_T g, const Row &r, int64_t x0, int64_t y, int32_t cell_w, int32_t cell_h);

    WGL_TTX_RE_T *e_;
    WGL_TTX_CDB_T *c_;
    HANDLE_T g_;
    GL_RECT_T widget_clip_;
};

// A colour run: the following fill items of a colour equal for the canvas.
int32_t Painter::fill_run(HANDLE_T g, int32_t i, int32_t n, int64_t x, int64_t y, int32_t cell_w, int32_t cell_h,
                          const WGL_TTX_DISP_ITEM_T *items) {
    // Every candidate is compared with the run's first item, not with its neighbour, as this is
    // the colour the whole run is filled with.
    const GL_COLOR_T &clr = items[i].u.t_fill.t_color;
    int32_t k = 1;
    // The bound is tested first, so no item past the row's last column is read.
    while (i + k < n && items[i + k].i4_kind == WGL_TTX_DI_FILL &&
           wgl_cvsst_compare_color(e_->pt_cvsst, &items[i + k].u.t_fill.t_color, &clr))
        ++k;
    fill(g, rect64(x, y, x + int64_t{k} * cell_w, y + cell_h), clr);
    return k;
}

// A glyph run: double-width glyphs (style bit 0) or others, of the same
// style, font and part. Teletext strings go out 40 characters a call.
int32_t Painter::glyph_run(HANDLE_T g, int32_t i, int32_t n, int64_t *x, int64_t y, int32_t cell_w, int32_t cell_h,
                           const WGL_TTX_DISP_ITEM_T *items) {
    const auto &a = items[i].u.t_glyph;
    // Double width wins: a glyph with both bits 1 and 4 set is drawn as a teletext string, not as
    // proportional text.
    const bool dw = (a.ui4_style & 1) != 0, prop = !dw && (a.ui4_style & 4) != 0;
    // Bits 2, 4 and 16 must match the first item's. Bit 1 is already settled by the comparison
    // with dw, so it makes no difference in the first mask.
    const uint32_t mask = dw ? 0x17u : 0x16u;
    // Columns and characters are counted apart: three double-width glyphs of one column each give
    // cols 6 and count 3.
    int32_t cols = 0, count = 0;
    for (int32_t j = i; j < n;) {
        const WGL_TTX_DISP_ITEM_T &it = items[j];
        if (j > i) {
            const auto &b = it.u.t_glyph;
            // The kind is tested before any glyph field is read. Double-width glyphs must all show
            // the same horizontal part; in other runs only the first glyph may begin at a later
            // part, as the string is shifted left once for all of it.
            if (it.i4_kind != WGL_TTX_DI_GLYPH || ((b.ui4_style & 1) != 0) != dw ||
                ((b.ui4_style ^ a.ui4_style) & mask) != 0 || b.h_font != a.h_font || b.ui1_part_y != a.ui1_part_y ||
                (dw ? b.ui1_part_x != a.ui1_part_x : b.ui1_part_x != 0))
                break;
        }
        const auto &b = it.u.t_glyph;
        e_->aw2_str[count] = b.ui2_code;
        e_->at_fg[count] = b.t_fg;
        e_->at_bg[count] = b.t_bg;
        // The attribute points into the two colour arrays, so these must stay as they are until
        // the string has been drawn.
        e_->at_attr[count] = GL_TTX_COLOR_T{&e_->at_fg[count], &e_->at_bg[count]};
        ++count;
        // A glyph spanning no columns still moves the walk on by one.
        const int32_t span = std::max<int32_t>(1, b.ui1_cols) * (dw ? 2 : 1);
        // A wide glyph at the row's edge can count columns beyond n: a double-width one in the
        // last column adds 2 with 1 left, and the walk in row() simply ends.
        cols += span;
        j += span;
    }
    // A glyph entered at a later part starts further left, so that the wanted part lands on x: x
    // 160, part 1 and cell width 16 give 144. At the start of an unscaled segment, row()'s clip
    // cuts off what lies before it.
    const int64_t left = *x - int64_t{a.ui1_part_x} * cell_w;
    // The same holds vertically: a cell showing part 1 of a glyph starts the glyph one cell height
    // higher.
    const int64_t top = y - int64_t{a.ui1_part_y} * cell_h + a.i2_offset_y;
    const bool dh = (a.ui4_style & 2) != 0, lower = (a.ui4_style & 16) != 0;
    if (prop) {
        (void)x_gl_draw_ustring_ex(g, static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(top),
                                   e_->aw2_str, static_cast<uint16_t>(count), nullptr, 0, a.h_font, &a.t_fg, &a.t_bg,
                                   nullptr, 0, 0, 0, static_cast<uint16_t>(std::clamp(cell_h, 0, 0xFFFF)), 0);
        int32_t width = 0;
        // When the width cannot be measured, the text is taken to fill its grid columns exactly.
        if (wgl_msfs_get_chars_width(a.h_font, e_->aw2_str, static_cast<uint32_t>(count), nullptr, 0, 0, &width) < 0)
            width = cols * cell_w;
        *x += int64_t{width} - int64_t{a.ui1_part_x} * cell_w;
        // The item walk stays on the grid although x followed the text, so what comes next in the
        // row is placed right behind the text.
        return cols;
    }
    // A double-height run passes 34 for its lower half and 18 otherwise, and double width adds 1;
    // a lower half of double size thus passes 35.
    uint32_t mode = dh ? (lower ? 34u : 18u) : 0u;
    if (dw) mode |= 1u;
    // One character's advance, by which the start of each further part of the string is found.
    const int64_t step = int64_t{cell_w} * (dw ? 2 : 1);
    for (int32_t done = 0; done < count;) {
        // A row of 56 single-width glyphs goes out as 40 and then 16, the second call starting at
        // left + 40 * step.
        const uint16_t part = static_cast<uint16_t>(std::min<int32_t>(kStrMax, count - done));
        (void)x_gl_draw_ttx_string(g,
                                   static_cast<int32_t>(std::clamp<int64_t>(left + done * step, INT32_MIN, INT32_MAX)),
                                   static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)),
                                   e_->aw2_str + done, part, a.h_font, e_->at_attr + done, mode);
        done += part;
    }
    *x += int64_t{cols} * cell_w;
    return cols;
}

// A DRCS run: the following pattern items that share the call.
int32_t Painter::drcs_run(HANDLE_T g, int32_t i, int32_t n, int64_t x, int64_t y, const WGL_TTX_DISP_ITEM_T *items) {
    const auto &a = items[i].u.t_drcs;
    int32_t k = 0;
    for (; i + k < n; ++k) {
        const WGL_TTX_DISP_ITEM_T &it = items[i + k];
        // The first item is taken untested, so a run has at least one. A later item with flag 2
        // begins a run of its own, and flag 4 must agree with the first item's.
        if (k > 0 && (it.i4_kind != WGL_TTX_DI_DRCS || (it.u.t_drcs.ui4_flags & 2) ||
                      ((it.u.t_drcs.ui4_flags ^ a.ui4_flags) & 4)))
            break;
        GL_DRCS_CHAR_T &d = e_->at_drcs[k];
        d.t_fg = it.u.t_drcs.t_fg;
        d.t_bg = it.u.t_drcs.t_bg;
        // The pattern must hold as many bytes as aui1_rows. Without one the rows are cleared,
        // since the scratch entry may still hold a character of an earlier run.
        if (it.u.t_drcs.pui1_ptn != nullptr)
            std::memcpy(d.aui1_rows, it.u.t_drcs.pui1_ptn, sizeof d.aui1_rows);
        else
            std::memset(d.aui1_rows, 0, sizeof d.aui1_rows);
    }
    // The first item's ui4_zero decides for the call: 0 passes 12 and 10, another value passes
    // zeros and leaves the address as the only information.
    const bool standard = a.ui4_zero == 0;
    (void)x_gl_draw_drcs_string(g, static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                                static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), e_->at_drcs,
                                static_cast<uint16_t>(k), standard ? 12 : 0, standard ? 10 : 0, &a.ui4_zero);
    return k;
}

// An app image: its area in its background colour, the template aligned in it.
int32_t Painter::image(HANDLE_T g, const WGL_TTX_DISP_ITEM_T &it, int64_t x, int64_t y, int32_t cell_w,
                       int32_t cell_h) {
    const auto &m = it.u.t_app_img;
    const GL_RECT_T area = rect64(x, y, x + int64_t{m.ui1_width} * cell_w, y + int64_t{m.ui1_height} * cell_h);
    // The area is filled even when the checks below find no image to paint.
    fill(g, area, m.t_bg);
    uint32_t tw = 0, th = 0;
    // The first column and row must lie inside the image's cells. The size query comes last, so tw
    // and th are used only after it succeeded.
    if (m.ui1_width != 0 && m.ui1_height != 0 && m.ui1_first_col < m.ui1_width && m.ui1_first_row < m.ui1_height &&
        m.h_img_tpl != NULL_HANDLE && x_wgl_img_tpl_get_size(m.h_img_tpl, &tw, &th) == WGLR_OK) {
        const int64_t aw = int64_t{area.i4_right} - area.i4_left, ah = int64_t{area.i4_bottom} - area.i4_top;
        int64_t px = area.i4_left + (aw - int64_t{tw});  // right
        // Left wins over centre when both bits are set. In an area 80 wide, a template of 60 is
        // moved by 0 for left, 10 for centre and 20 for right.
        if (m.ui1_align & 0x10)
            px = area.i4_left;
        else if (m.ui1_align & 0x20)
            px = area.i4_left + (aw - int64_t{tw}) / 2;
        int64_t py = area.i4_top + (ah - int64_t{th});  // bottom
        // The vertical choice works the same way with its own two bits: top first, then centre,
        // else bottom.
        if (m.ui1_align & 0x01)
            py = area.i4_top;
        else if (m.ui1_align & 0x02)
            py = area.i4_top + (ah - int64_t{th}) / 2;
        // The shift comes after the alignment: a first column of 2 at cell width 16 moves the
        // template 32 to the left, and the area is handed to the paint call beside it.
        px -= int64_t{m.ui1_first_col} * cell_w;
        py -= int64_t{m.ui1_first_row} * cell_h;
        const GL_RECT_T placed = rect64(px, py, px + tw, py + th);
        (void)wgl_img_tpl_paint(m.h_img_tpl, &placed, &area, g, e_->pt_cvsst, 1);
    }
    // An image of no width still counts as one column, so the walk in row() goes on.
    return std::max<int32_t>(1, m.ui1_width);
}

// A second pass over the items, one per column, run after the glyphs so that the lines lie on top
// of them.
void Painter::underlines(HANDLE_T g, const Row &r, int64_t x0, int64_t y, int32_t cell_w, int32_t cell_h) {
    const int32_t n = r.last - r.first + 1;
    for (int32_t i = 0; i < n; ++i) {
        const WGL_TTX_DISP_ITEM_T &it = r.items[i];
        const GL_COLOR_T *clr = nullptr;
        switch (it.i4_kind) {
        case WGL_TTX_DI_GLYPH: {
            const uint32_t s = it.u.t_glyph.ui4_style;
            // The upper half of a double-height glyph gets no line, which would otherwise run
            // through the middle of the character.
            const bool upper_half = (s & 2) && !(s & 16);
            if (it.u.t_glyph.ui1_underline && !upper_half) clr = &it.u.t_glyph.t_fg;
            break;
        }
        case WGL_TTX_DI_DRCS:
            // Only patterns with neither flag 2 nor flag 4 are underlined.
            if (it.u.t_drcs.ui1_underline && !(it.u.t_drcs.ui4_flags & 6)) clr = &it.u.t_drcs.t_fg;
            break;
        case WGL_TTX_DI_FILL:
            // A fill has a line colour of its own, apart from its area colour. In a double-height
            // fill the line is left out where ui1_attr_bit3 is 0.
            if (it.u.t_fill.ui1_line && !(it.u.t_fill.ui1_double_h && it.u.t_fill.ui1_attr_bit3 == 0))
                clr = &it.u.t_fill.t_line;
            break;
        default: break;
        }
        if (clr == nullptr) continue;
        const int64_t x = x0 + int64_t{i} * cell_w;
        // The line is the cell's lowest pixel row: y 20 and cell height 20 give 39 to 40. Cells
        // are filled singly, as their colours may differ.
        fill(g, rect64(x, y + cell_h - 1, x + cell_w, y + cell_h), *clr);
    }
}

// Picks one of two paths. Unscaled, the items go straight to the canvas under a clip narrowed to
// the segment; scaled, they go to the work surface at the font's cell size and are stretched over
// afterwards. The item walk between is the same for both.
int32_t Painter::row(const Row &r) {
    if (r.first > r.last || r.cw <= 0 || r.h <= 0) return 0;
    const int32_t n = r.last - r.first + 1;
    // Scaled drawing needs the work surface; without it the row is drawn
    // at the screen's cell size.
    const bool scaled = wgl_ttx_cdb_check_hw_scaler_enabled(c_) && wgl_ttx_cdb_check_cur_permit_scale(c_) &&
                        (r.fw != r.cw || r.fh != r.h) && r.fw > 0 && r.fh > 0 && e_->h_work_g1 != NULL_HANDLE &&
                        int64_t{n} * r.fw <= e_->ui4_work_w && r.fh <= int64_t{e_->ui4_work_h};
    // The segment's left edge in the widget, used for direct drawing and as the stretch's target.
    const int64_t seg_x = r.row_x + int64_t{r.first} * r.cw;
    HANDLE_T g = g_;
    int64_t x0 = seg_x, y = r.row_y;
    int32_t cell_w = r.cw, cell_h = r.h;
    if (scaled) {
        (void)x_gl_surface_fill(e_->h_work_s1, &r.bg, 2);  // the row's background, waited for
        // From here the run methods draw into the work surface, whose origin is the segment's top
        // left corner; the canvas keeps the widget clip meanwhile.
        g = e_->h_work_g1;
        x0 = 0;
        y = 0;
        cell_w = r.fw;
        cell_h = r.fh;
    } else {
        // The clip needs screen coordinates, so the widget's screen position is added for it
        // alone; the fill below stays in widget coordinates.
        const int64_t sx = int64_t{e_->i4_scrn_x} + seg_x, sy = int64_t{e_->i4_scrn_y} + r.row_y;
        const GL_RECT_T seg = rect_and(rect64(sx, sy, sx + int64_t{n} * r.cw, sy + r.h), widget_clip_);
        // Leaving here is possible without restoring anything, because the clip has not been
        // narrowed yet.
        if (rect_empty(seg)) return 0;
        (void)x_gl_set_clip(g, &seg);
        // The whole segment gets the row's background first, which is what shows under items of an
        // unknown kind.
        fill(g, rect64(seg_x, r.row_y, seg_x + int64_t{n} * r.cw, r.row_y + r.h), r.bg);
    }
    int64_t x = x0;
    // i counts grid columns and x pixels; the two can drift apart after proportional text.
    for (int32_t i = 0; i < n;) {
        const WGL_TTX_DISP_ITEM_T &it = r.items[i];
        int32_t used = 1;
        switch (it.i4_kind) {
        case WGL_TTX_DI_FILL:
            used = fill_run(g, i, n, x, y, cell_w, cell_h, r.items);
            x += int64_t{used} * cell_w;
            break;
        case WGL_TTX_DI_GLYPH: used = glyph_run(g, i, n, &x, y, cell_w, cell_h, r.items); break;
        case WGL_TTX_DI_DRCS:
            used = drcs_run(g, i, n, x, y, r.items);
            x += int64_t{used} * cell_w;
            break;
        case WGL_TTX_DI_APP_IMG:
            used = image(g, it, x, y, cell_w, cell_h);
            x += int64_t{used} * cell_w;
            break;
        default: x += cell_w; break;
        }
        // At least one column is consumed each time, so the loop ends.
        i += std::max<int32_t>(1, used);
    }
    // Drawn before the stretch, so that on the scaled path the lines reach the canvas with the
    // rest of the row.
    underlines(g, r, x0, y, cell_w, cell_h);
    if (scaled) {
        // With 40 columns, a 12 x 20 font cell and a 16 x 24 screen cell, 480 x 20 pixels are
        // stretched to 640 x 24.
        const uint32_t sw = static_cast<uint32_t>(n * r.fw), sh = static_cast<uint32_t>(r.fh);
        const uint32_t dw = static_cast<uint32_t>(n * r.cw), dh = static_cast<uint32_t>(r.h);
        const int32_t dx = static_cast<int32_t>(std::clamp<int64_t>(seg_x, INT32_MIN, INT32_MAX));
        if (palette_mode(e_->pt_cvsst->e_clr_mode))
            (void)x_gl_stretch_blt(g_, e_->h_work_s1, dx, r.row_y, dw, dh, 0, 0, sw, sh);
        else
            (void)x_gl_adv_stretch_blt_ex(g_, e_->h_work_s1, dx, r.row_y, dw, dh, 0, 0, sw, sh, 0);
    } else {
        (void)x_gl_set_clip(g_, &widget_clip_);  // back to the widget for the rows that follow
    }
    return 0;
}

// Whether a colour shows on the canvas (background and row fills).
bool visible(const WGL_TTX_RE_T *e, const GL_COLOR_T &clr) {
    const WGL_TTX_CDB_T *c = e->pt_cdb;
    // Outside palette mode, or when the background is mixed, the canvas conversion judges
    // transparency; otherwise the palette index alone is compared.
    if (!(c->ui4_mode & WGL_TTX_CDB_MODE_PALETTE) || (c->t_mix.ui4_mode & WGL_TTX_MIX_BG))
        return !wgl_cvsst_check_color_transparent(e->pt_cvsst, &clr);
    return clr.u3.index != e->pt_cvsst->t_clr_transp.u3.index;
}

// A colour that does not show is skipped, which leaves the canvas as it was under the rectangle.
void fill_if_visible(const WGL_TTX_RE_T *e, HANDLE_T g, const GL_RECT_T &r, const GL_COLOR_T &clr) {
    if (rect_empty(r) || !visible(e, clr)) return;
    (void)x_gl_set_color(g, &clr);
    (void)x_gl_fill_rect(g, &r);
}

// The row colours from the header down to the main page's last row.
void row_colors(const WGL_TTX_RE_T *e, HANDLE_T g, const Layout &l, const GL_RECT_T &band) {
    const WGL_TTX_CDB_T *c = e->pt_cdb;
    const int64_t ch = l.ch;
    const int64_t y0 = l.page.i4_top + int64_t{wgl_ttx_cdb_hp_get_vgrid_top(c)} * ch;
    // The end row is inclusive, hence the + 1 for an exclusive bottom edge.
    const int64_t y_end = l.page.i4_top + (int64_t{wgl_ttx_cdb_get_vgrid_mp_end(c)} + 1) * ch;
    auto band_at = [&](int64_t y) {
        // A row beyond the page's end comes out empty and is dropped by fill_if_visible: with
        // y_end 580, y 580 gives 580 to 580.
        return rect64(band.i4_left, std::max(y, y0), band.i4_right, std::min(y + ch, y_end));
    };
    GL_COLOR_T clr{};
    if (!wgl_ttx_cdb_hp_check_suppressed(c)) {
        // The transparent row colour comes first; the full row colour is asked for only when there
        // is none.
        if (!wgl_ttx_cdb_tool_hp_trans_row_color(c, &clr)) wgl_ttx_cdb_tool_hp_full_row_color(c, &clr);
        fill_if_visible(e, g, band_at(y0), clr);
    }
    uint32_t ref = 0;
    const WGL_TTX_PAGE_INFO_T *p = nullptr;
    wgl_ttx_cdb_main_page_get_info(c, &ref, &p);
    // The page pointer is read only after this test for a missing page.
    if (ref == 0 || wgl_ttx_cdb_mp_extr_check_suppressed(c)) return;
    const int32_t n = ((p->ui4_flags & WGL_TTX_PAGE_FLAG_MAIN_ROWS) && p->pt_main_rows != nullptr)
                          ? std::min<int32_t>(p->pt_main_rows->ui1_count, 26)
                          : 0;
    auto color_of = [&](int32_t k) {
        const WGL_TTX_ROW_T *row = c->apt_main_rows[k];
        if (!wgl_ttx_cdb_tool_get_trans_row_color(c, row, &clr)) wgl_ttx_cdb_tool_get_full_row_color(c, row, &clr);
    };
    // Row 0 shares its band with the header, which was painted above.
    for (int32_t k = 1; k < n; ++k) {
        color_of(k);
        fill_if_visible(e, g, band_at(y0 + k * ch), clr);
    }
    // The last row's colour is carried one row further: with 24 rows, rows 1 to 23 get their own
    // and row 24 that of row 23. Without main rows, row 1 takes the colour of row 0.
    const int32_t last = std::max(n, 1);
    color_of(last - 1);
    fill_if_visible(e, g, band_at(y0 + last * ch), clr);
}

// Columns first..last of a span of 'count' cells from x0 that meet D.
bool columns(const GL_RECT_T &D, int64_t x0, int32_t cw, int32_t count, uint8_t *first, uint8_t *last) {
    const int64_t right = x0 + int64_t{count} * cw;
    // The width test also protects the divisions below.
    if (cw <= 0 || D.i4_right <= x0 || D.i4_left >= right) return false;
    const int64_t f = (std::max<int64_t>(x0, D.i4_left) - x0) / cw;
    // The right edge is exclusive, hence the - 1. With x0 100, cw 16 and D from 120 to 180, first
    // is 20 / 16 = 1 and last is 79 / 16 = 4.
    int64_t t = (std::min<int64_t>(right, D.i4_right) - x0 - 1) / cw;
    t = std::min<int64_t>(t, count - 1);
    if (f > t) return false;
    *first = static_cast<uint8_t>(f);
    *last = static_cast<uint8_t>(t);
    return true;
}

}  // namespace

// Paints from back to front: background and row colours, main and bottom rows, side panels,
// header, app panels. The text parts each work out which columns meet the update rectangle, parse
// them into the shared item array and draw at once. A part that fails to parse is skipped, and the
// result stays WGLR_OK.
int32_t wgl_ttx_re_render(WGL_TTX_RE_T *pt_re, HANDLE_T h_graphics, const GL_RECT_T *pt_upd, BOOL_T *pb_flashing) {
    // Cleared before the early returns, so that each of them reports nothing flashing.
    if (pb_flashing != nullptr) *pb_flashing = 0;
    if (pt_re == nullptr || pt_re->pt_cdb == nullptr || pt_upd == nullptr) return WGLR_OK;
    WGL_TTX_RE_T *e = pt_re;
    WGL_TTX_CDB_T *c = e->pt_cdb;
    // Held until the function returns, by whichever path.
    ReadState rs(c);
    const Layout l = get_layout(e);
    if (!l.usable()) return WGLR_OK;
    bool flashing = false;

    // Background band and row colours.
    const GL_RECT_T band = wgl_ttx_cdb_get_vp_margin_color_method(c) != 0 ? l.page : l.inner;
    // These fills run under the caller's own clip and are not cut to the update rectangle; the
    // widget clip is set further down.
    fill_if_visible(e, h_graphics, band, *wgl_ttx_cdb_get_eff_full_screen_color(c));
    row_colors(e, h_graphics, l, band);

    // D, in widget coordinates, selects the rows and columns to parse. It is not a clip: a cell it
    // touches is drawn whole.
    const GL_RECT_T D = rect_and(l.page, *pt_upd);
    if (rect_empty(D)) return WGLR_OK;
    GL_RECT_T saved{0, 0, 0, 0};
    // When the clip cannot be read, the end of the function removes the clip instead of restoring
    // one.
    const bool have_saved = x_gl_get_clip(h_graphics, &saved) == GLR_OK;
    const GL_RECT_T widget_clip =
        rect64(e->i4_scrn_x, e->i4_scrn_y, int64_t{e->i4_scrn_x} + e->t_area.i4_right - e->t_area.i4_left,
               int64_t{e->i4_scrn_y} + e->t_area.i4_bottom - e->t_area.i4_top);
    (void)x_gl_set_clip(h_graphics, &widget_clip);
    Painter painter(e, h_graphics, widget_clip);
    uint32_t fw = 0, fh = 0;
    wgl_ttx_cdb_get_logical_cell_size(c, &fw, &fh);
    // The cap keeps the products of columns and font width in row() within 32 bits.
    const int32_t ifw = static_cast<int32_t>(std::min<uint32_t>(fw, 0x7FFF));
    const int32_t ifh = static_cast<int32_t>(std::min<uint32_t>(fh, 0x7FFF));
    uint32_t ref = 0;
    const WGL_TTX_PAGE_INFO_T *page = nullptr;
    wgl_ttx_cdb_main_page_get_info(c, &ref, &page);
    const bool suppressed = wgl_ttx_cdb_mp_extr_check_suppressed(c) != 0;
    const bool double_h = wgl_ttx_cdb_mp_extr_check_double_h(c) != 0;
    const int32_t cw = l.cw, ch = l.ch;
    // Each parse overwrites the default colour and the flash flag, and draw reads both, so every
    // draw must directly follow its own parse.
    GL_COLOR_T dft{};
    BOOL_T fl = 0;
    // Draws the items just parsed: columns first..last from (x, y).
    auto draw = [&](int64_t x, int64_t y, int32_t cell_w, int32_t row_h, uint8_t first, uint8_t last) {
        // Collected over all drawn rows: one flashing row is enough for the caller to be told.
        flashing |= fl != 0;
        Row r;
        r.row_x = static_cast<int32_t>(x);
        r.row_y = static_cast<int32_t>(y);
        r.fw = ifw, r.fh = ifh, r.cw = cell_w, r.h = row_h;
        r.bg = dft, r.items = e->at_items, r.first = first, r.last = last;
        (void)painter.row(r);
    };

    // Main rows and bottom rows.
    const bool bottom_visible = wgl_ttx_cdb_mp_tr_check_visible(c) != 0;
    // Suppressed main rows do not keep the bottom rows from being drawn.
    if (ref != 0 && !(suppressed && !bottom_visible)) {
        const int64_t x0 = l.page.i4_left + int64_t{wgl_ttx_cdb_sp_get_left_cell_num(c)} * cw;
        const int64_t y0 = l.page.i4_top + int64_t{wgl_ttx_cdb_mp_get_vgrid_top(c)} * ch;
        const int64_t band_bottom = y0 + int64_t{wgl_ttx_cdb_mp_get_vgrid_num(c)} * ch;
        uint8_t first = 0, last = 0;
        if (D.i4_bottom > y0 && D.i4_top < band_bottom && columns(D, x0, cw, 40, &first, &last)) {
            const int64_t vis_bottom = std::min<int64_t>(D.i4_bottom, band_bottom);
            if (!suppressed) {
                const int32_t start = wgl_ttx_cdb_mp_extr_get_ttx_row_start(c);
                const int32_t end = wgl_ttx_cdb_mp_extr_get_ttx_row_end(c);
                const int64_t v = (std::max<int64_t>(y0, D.i4_top) - y0) / ch;
                const int64_t h = double_h ? 2 * ch : ch;
                // In double height a teletext row covers two grid rows, so v is rounded down to
                // even: v 5 gives row start + 2 at offset 4 * ch.
                int64_t rown = double_h ? start + (v & ~int64_t{1}) / 2 : start + v;
                int64_t off = (double_h ? (v & ~int64_t{1}) : v) * ch;
                for (; rown <= end && rown <= 23 && y0 + off < vis_bottom; ++rown, off += h) {
                    // The loop's step still moves the offset on, so the rows after a skipped one
                    // keep their places.
                    if (rown < 1) continue;
                    if (wgl_ttx_cdb_mp_extr_parse_row(c, e->ui1_flash_phase, &dft, e->at_items, &fl,
                                                      static_cast<uint8_t>(rown), first, last) != WGLR_OK)
                        continue;
                    draw(x0, y0 + off, cw, static_cast<int32_t>(h), first, last);
                }
            }
            if (bottom_visible) {
                const int64_t yb =
                    y0 + (int64_t{wgl_ttx_cdb_mp_tr_get_vgrid_top(c)} - wgl_ttx_cdb_mp_get_vgrid_top(c)) * ch;
                // The bottom rows have their own double-height setting, independent of the main
                // rows'.
                const int64_t hb = wgl_ttx_cdb_mp_tr_check_double_h(c) ? 2 * ch : ch;
                const uint8_t slots = std::min<uint8_t>(wgl_ttx_cdb_mp_tr_get_eff_num_slot(c), 2);
                const uint8_t blast = std::min<uint8_t>(last, 39);
                for (uint8_t i = 0; i < slots && first <= blast; ++i) {
                    const int64_t top = yb + i * hb;
                    if (top >= D.i4_bottom || top + hb <= D.i4_top) continue;
                    if (wgl_ttx_cdb_mp_tr_parse_row(c, e->ui1_flash_phase, &dft, e->at_items, &fl, i, first, blast) !=
                        WGLR_OK)
                        continue;
                    draw(x0, top, cw, static_cast<int32_t>(hb), first, blast);
                }
            }
        }
    }

    // Side panels: the left one in columns 0 .. L - 1 and the right one in
    // L + 40 .. 55 of the 56, L being the layout's left column count, each
    // row with all its panel's columns.
    if (wgl_ttx_cdb_sp_check_visible(c) && ref != 0 && (page->ui4_flags & WGL_TTX_PAGE_FLAG_SIDE_PANELS) &&
        page->pt_side_pnl != nullptr && !suppressed && !double_h && wgl_ttx_cdb_check_cur_permit_scale(c)) {
        const uint8_t L = std::min<uint8_t>(wgl_ttx_cdb_sp_get_left_cell_num(c), 16);
        const WGL_TTX_SIDE_PNL_T &sp = *page->pt_side_pnl;
        // The panels begin one grid row above the main rows and run for 25 rows.
        const int64_t ytop = l.page.i4_top + (int64_t{wgl_ttx_cdb_mp_get_vgrid_top(c)} - 1) * ch;
        struct Panel {
            bool on;
            // With L 8 the right panel has columns 48 to 55 and the left one 0 to 7. L 16 leaves
            // no right panel and L 0 no left one, whose last column is then not used.
            uint8_t first, last, side;
        } const panels[2] = {{sp.ui1_right_on != 0 && L < 16, static_cast<uint8_t>(L + 40), 55, 2},
                             {sp.ui1_left_on != 0 && L > 0, 0, static_cast<uint8_t>(L - 1), 3}};
        bool meets = false;
        for (const Panel &p : panels) {
            const GL_RECT_T a = rect64(l.page.i4_left + int64_t{p.first} * cw, ytop,
                                       l.page.i4_left + (int64_t{p.last} + 1) * cw, ytop + 25 * int64_t{ch});
            // One answer serves both panels: if either meets D, all 25 rows of each panel that is
            // on are drawn.
            meets |= p.on && !rect_empty(rect_and(a, D));
        }
        for (uint8_t k = 0; meets && k < 25; ++k)
            for (const Panel &p : panels) {
                if (!p.on || wgl_ttx_cdb_sp_parse_row(c, e->ui1_flash_phase, &dft, e->at_items, &fl, k, p.first, p.last,
                                                      p.side) != WGLR_OK)
                    continue;
                // The page's left edge is passed for both panels, because row() adds the first
                // column itself.
                draw(l.page.i4_left, ytop + int64_t{k} * ch, cw, ch, p.first, p.last);
            }
    }

    // Header.
    if (!wgl_ttx_cdb_hp_check_suppressed(c)) {
        const GL_RECT_T h = hdr_rect(c, cw, ch, l.page.i4_left, l.page.i4_top);
        int32_t hw = 0, hh = 0;
        // The header has its own cell size, so its columns are found with hw and not with the
        // grid's cw.
        wgl_ttx_cdb_hp_get_physical_cell_size(c, &hw, &hh);
        uint8_t first = 0, last = 0;
        if (hw > 0 && hh > 0 && D.i4_top < h.i4_bottom && D.i4_bottom > h.i4_top &&
            columns(rect_and(D, h), h.i4_left, hw, 40, &first, &last) &&
            wgl_ttx_cdb_hp_parse_row(c, e->ui1_flash_phase, &dft, e->at_items, &fl, first, last) == WGLR_OK) {
            draw(h.i4_left, h.i4_top, hw, hh, first, last);
        }
    }

    // App panels.
    const uint8_t npnl = wgl_ttx_cdb_app_pnl_get_num(c);
    for (uint8_t i = 0; i < npnl; ++i) {
        AppPanel ap;
        if (!shown_app_panel(c, i, &ap) || ap.pw <= 0 || ap.ph <= 0) continue;
        // The panel is placed by the page's grid, while its characters are laid out with the
        // panel's own cell.
        const GL_RECT_T a = grid_rect(ap.c0, ap.c1, ap.r0, ap.r1, cw, ch, l.page.i4_left, l.page.i4_top);
        uint8_t first = 0, last = 0;
        if (D.i4_top >= a.i4_bottom || D.i4_bottom <= a.i4_top ||
            !columns(rect_and(D, a), a.i4_left, ap.pw, static_cast<int32_t>(std::min<uint32_t>(ap.count, 56)), &first,
                     &last) ||
            wgl_ttx_cdb_app_pnl_parse_row(c, e->ui1_flash_phase, &dft, e->at_items, &fl, ap.node, first, last) !=
                WGLR_OK)
            continue;
        const int32_t pw = ap.pw, ph = ap.ph;
        // Each panel is a single row of text at the top of its rectangle; where panels overlap,
        // the later one lies on top.
        draw(a.i4_left, a.i4_top, pw, ph, first, last);
    }

    // Done once a call, after all rows have been parsed.
    if (wgl_ttx_cdb_check_palette_mode(c, nullptr, nullptr)) (void)wgl_ttx_cdb_cache_update_cluts(c);
    if (have_saved)
        (void)x_gl_set_clip(h_graphics, &saved);
    else
        (void)x_gl_set_clip(h_graphics, nullptr);
    if (pb_flashing != nullptr) *pb_flashing = flashing ? 1 : 0;
    return WGLR_OK;
}
