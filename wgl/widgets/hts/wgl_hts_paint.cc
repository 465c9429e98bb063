// The formatted-text view's paint: the backgrounds of the inner and the text
// rectangle, the visible rows with their text, tab and image sections, and
// the scroll indicators. Rows outside the update area are skipped after one
// rectangle test, sections outside its horizontal extent without drawing.
#include <algorithm>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl_font.h"
#include "x_wgl_hts.h"
#include "x_wgl_img.h"
#include "x_wgl_util.h"

using namespace tvmw::wgl::w;

namespace {

using Cnt = WGL_HTS_CNT_T;
using Row = WGL_HTMGR_ROW_T;
using Sec = WGL_HTMGR_SEC_T;

// Disabled without 0x01, focused with 0x04 and 0x08, else enabled.
uint32_t state_index(uint16_t s) {
    // The disabled look wins over focus: 0x0C gives 1, 0x0D gives 2, and 0x05, with only one of
    // the two focus bits, gives 0. The result indexes the colour and image triples in the order
    // the setters store them.
    if ((s & WGL_PAINT_STATE_ENABLED) == 0) return 1;
    const uint16_t f = WGL_PAINT_STATE_HIGHLIGHT | WGL_PAINT_STATE_FOCUSED;
    return (s & f) == f ? 2 : 0;
}

bool palette_mode(GL_COLORMODE_T m) { return m <= 2 || (m >= 6 && m <= 8); }

GL_RECT_T moved(const GL_RECT_T &r, int32_t dx, int32_t dy) {
    return GL_RECT_T{r.i4_left + dx, r.i4_top + dy, r.i4_right + dx, r.i4_bottom + dy};
}
bool crosses(const GL_RECT_T &a, const GL_RECT_T &b) {
    uint8_t x = 0;
    // A failed test counts as no crossing, so the caller skips the drawing.
    return x_wgl_rect_is_cross(&x, &a, &b) == 0 && x != 0;
}
// Shared edges count as inside, so a row whose edges match the update area exactly is taken as
// fully repainted.
bool inside(const GL_RECT_T &outer, const GL_RECT_T &in) {
    return in.i4_left >= outer.i4_left && in.i4_top >= outer.i4_top && in.i4_right <= outer.i4_right &&
           in.i4_bottom <= outer.i4_bottom;
}

// The first trim of a font's fixed-width registration, 0 without one; -1
// when the lookup fails.
int32_t top_trim(HANDLE_T h_font) {
    const WGL_MSFS_FONT_REG_INFO_T *e = nullptr;
    // The callers treat a failure differently: draw_text gives up on the section, while the row's
    // frame falls back to a trim of 0.
    if (wgl_msfs_get_font_reg_info(h_font, &e) != 0) return -1;
    return e == nullptr ? 0 : e->ui2_trim_top;
}

// One row's frame: its origin's top in the row's own coordinates and the
// measures every section is placed by.
struct RowFrame {
    int32_t t_row;   // the box top relative to the origin
    int32_t height;  // the box height
    int32_t bl;      // the baseline offset
    // Sections are tested against this without being moved back to the canvas, since their x also
    // counts from the row's origin.
    GL_RECT_T upd;   // the update area in row coordinates
    // The width of the text area, not of the row's content. Sections starting at or beyond it are
    // not drawn.
    int32_t text_w;
};

// Draws the part of a text section that lies on this row. off is where the row enters the section,
// and is zero except for a row's first section.
void draw_text(const Cnt *c, HANDLE_T gc, WGL_HTMGR_T *doc, const Row *row, const Sec *s, uint16_t off, int32_t x,
               const RowFrame &f) {
    const WGL_HTMGR_SEC_TEXT_T &t = s->u.t_text;
    const UTF16_T *chars = wgl_htmgr_get_text(doc, s, off);
    if (chars == nullptr) return;
    // Both end offsets are inclusive, hence the added one. A row that ends at offset 9 of a
    // section entered at 5 draws 5 characters. A section with the range 20 to 29 entered at 3 and
    // running past the row's first section draws 7.
    const int32_t count = s == row->pt_last_sec ? int32_t{row->ui2_end_off} + 1 - off
                                                : int32_t{s->t_range.ui2_end} - s->t_range.ui2_start + 1 - off;
    if (count <= 0) return;
    // Drawn with the font it was measured with: the effective font (the
    // section's own without an override).
    const HANDLE_T h_font = t.h_eff_font != NULL_HANDLE ? t.h_eff_font : t.t_attr.h_font;
    const int32_t t_sec = top_trim(h_font);
    if (t_sec < 0) return;
    int32_t y = 0;
    if (t.t_attr.ui4_v_anchor == 1) {
        // Half the spare height goes above the text, and the font's own top trim is taken off
        // because the glyph cell starts that much higher. With the box at 2, a height of 30, a
        // trimmed height of 20 and a trim of 3, y is 2 + 5 - 3 = 4.
        y = f.t_row + ((f.height - t.ui2_trim_height) >> 1) - t_sec;
    } else if (t.t_attr.ui4_v_anchor == 2) {
        y = f.t_row - t_sec;
    } else {
        int16_t d = 0;
        // Without a descender the text is still drawn, placed as if it were 0.
        if (x_fe_get_descender(h_font, &d) != 0) d = 0;
        // Places the font's cell from the shared baseline, so fonts of different sizes line up on
        // a row. A baseline of 24, a font height of 20 and a descender of -5 give y = 24 - 20 + 1
        // + 5 = 10.
        y = f.bl - t.ui2_font_height + 1 - d;
    }
    GL_COLOR_T fg = t.t_attr.t_clr_text;
    // In these colour modes a transparent text colour is replaced with the section's background
    // colour before drawing.
    if (palette_mode(c->t_cvsst.e_clr_mode) && wgl_cvsst_check_color_transparent(&c->t_cvsst, &fg)) {
        fg = t.t_attr.t_clr_bk;
    }
    GL_COLOR_T transp{};
    wgl_cvsst_get_transparent_color(&c->t_cvsst, &transp);
    x_gl_draw_ustring_ex(gc, x, y, f.t_row, chars, static_cast<uint16_t>(count), nullptr, 0, h_font, &fg,
                         &t.t_attr.t_clr_bk, &transp, 0, 0, 0, static_cast<uint16_t>(f.height), 0);
}

void draw_image(const Cnt *c, HANDLE_T gc, const Sec *s, int32_t x, const RowFrame &f) {
    const WGL_HTMGR_SEC_IMG_T &im = s->u.t_img;
    const WGL_HTMGR_IMG_INFO_T &info = im.t_img;
    // The section's size includes the margins, so they come off to get the picture itself: a width
    // of 100 with margins of 10 and 5 leaves 85. If the margins use up either side, nothing is
    // drawn.
    const int32_t in_w = int32_t{im.ui2_width} - info.ui2_margin_left - info.ui2_margin_right;
    const int32_t in_h = int32_t{im.ui2_height} - info.ui2_margin_top - info.ui2_margin_bottom;
    if (info.h_img_tpl == NULL_HANDLE || im.ui2_width == 0 || im.ui2_height == 0 || in_w <= 0 || in_h <= 0) return;
    int32_t top = 0;
    if (info.ui4_v_anchor == 1) {
        top = f.t_row + ((f.height - im.ui2_height) >> 1);
    } else if (info.ui4_v_anchor == 2) {
        top = f.t_row;
    } else {
        // By default the whole box, bottom margin included, stands on the baseline.
        top = f.bl - im.ui2_height;
    }
    // The anchored box top is in row coordinates, as is the margin below it.
    const GL_RECT_T dst{x + info.ui2_margin_left, top + info.ui2_margin_top, x + info.ui2_margin_left + in_w,
                        top + info.ui2_margin_top + in_h};
    wgl_img_tpl_paint(info.h_img_tpl, &dst, &f.upd, gc, &c->t_cvsst, 1);
}

// The sections of one row, from its origin.
void draw_row(const Cnt *c, HANDLE_T gc, const Row *row, const RowFrame &f) {
    int32_t x = row->i4_x;
    uint16_t off = row->ui2_start_off;
    // The start offset holds for the first section alone; the loop step resets it, so each later
    // section is drawn from its beginning.
    for (const Sec *s = row->pt_first_sec; s != nullptr; s = s->pt_next, off = 0) {
        if (x >= f.text_w) break;
        switch (s->e_type) {
        case WGL_HTMGR_SEC_TYPE_TEXT: {
            // The same choice of width as sec_width in the content: first before last, and the
            // last one filling the rest of the line. A change in one has to be made in the other.
            const int32_t w = s == row->pt_first_sec  ? row->ui2_first_width
                              : s == row->pt_last_sec ? f.text_w - x
                                                      : s->u.t_text.ui2_width;
            // A section that only touches the update area is left out: one spanning 100 to 150 is
            // not drawn for an area starting at 150. x still moves on, so the sections after it
            // keep their places.
            if (x < f.upd.i4_right && f.upd.i4_left < x + w) draw_text(c, gc, c->pt_doc, row, s, off, x, f);
            x += w;
            break;
        }
        // A paragraph mark ends the row, with nothing drawn for it.
        case WGL_HTMGR_SEC_TYPE_PARAG_MARK: return;
        case WGL_HTMGR_SEC_TYPE_TAB: x += s->u.t_tab.ui2_tab_width; break;
        case WGL_HTMGR_SEC_TYPE_IMAGE: {
            const int32_t w = s->u.t_img.ui2_width;
            if (x < f.upd.i4_right && f.upd.i4_left < x + w) draw_image(c, gc, s, x, f);
            x += w;
            break;
        }
        default: break;
        }
        // The chain runs on through the document, so the row's last section has to stop the loop.
        if (s == row->pt_last_sec) break;
    }
}

void paint_backgrounds(Cnt *c, HANDLE_T gc, uint32_t st) {
    // The origin is still the widget's here, so the inner rectangle starts at the border inset and
    // takes only its size from the canvas rectangle.
    const GL_RECT_T inner{c->t_bdr_inset.i4_left, c->t_bdr_inset.i4_top,
                          c->t_bdr_inset.i4_left + (c->t_inner_rect.i4_right - c->t_inner_rect.i4_left),
                          c->t_bdr_inset.i4_top + (c->t_inner_rect.i4_bottom - c->t_inner_rect.i4_top)};
    if ((c->ui4_style & WGL_STL_BK_NONE) == 0) {
        // The style decides between colour and image. With the colour bit set, a background image
        // is ignored even if the colour is transparent.
        if ((c->ui4_style & WGL_STL_BK_COLOR) != 0) {
            if (!wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->at_clr_bk[st]))
                wgl_fill_widget_bk(gc, &c->at_clr_bk[st], &inner, &c->t_cvsst);
        } else if (c->ah_img_bk[st] != NULL_HANDLE) {
            wgl_img_tpl_paint(c->ah_img_bk[st], &inner, &c->t_upd_rect, gc, &c->t_cvsst,
                              (c->ui4_style & WGL_STL_BDR_FILL) != 0 ? 1 : 0);
        }
    }
}

void paint_text_bk(Cnt *c, HANDLE_T gc, uint32_t st) {
    if ((c->ui4_style & WGL_STL_HTS_NO_TEXT_BK) != 0) return;
    const GL_RECT_T &t = c->t_text_rect;
    const GL_RECT_T area{0, 0, t.i4_right - t.i4_left, t.i4_bottom - t.i4_top};
    // Here the image comes first and the colour is used only without one, whatever the background
    // style bits say.
    if (c->ah_img_text_bk[st] != NULL_HANDLE) {
        // The origin is now the text area's corner, so the update rectangle has to be shifted from
        // the widget's. With the widget at 100 and the text at 110, it moves by -10.
        const GL_RECT_T clip = moved(c->t_upd_rect, c->t_rect.i4_left - t.i4_left, c->t_rect.i4_top - t.i4_top);
        wgl_img_tpl_paint(c->ah_img_text_bk[st], &area, &clip, gc, &c->t_cvsst, 1);
    } else if (!wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->at_clr_text_bk[st])) {
        wgl_fill_widget_bk(gc, &c->at_clr_text_bk[st], &area, &c->t_cvsst);
    }
}

void paint_indicators(Cnt *c, HANDLE_T gc, uint16_t first, uint16_t last) {
    const WGL_HTS_SCRL_IMG_T &si = c->t_scrl_img;
    const HANDLE_T up = first != 0 ? si.h_img_up_more : si.h_img_up_top;
    // The partly visible row is not counted in last, so it still shows as more to come. With 10
    // rows and last at 8, 9 < 10 picks the image for more below.
    const HANDLE_T down = last + 1u < c->pt_doc->ui2_row_num ? si.h_img_down_more : si.h_img_down_end;
    const struct {
        HANDLE_T h;
        GL_POINT_T at;
    } ind[2] = {{up, si.t_pos_up}, {down, si.t_pos_down}};
    for (const auto &i : ind) {
        uint32_t w = 0, h = 0;
        // An indicator without an image, or whose size cannot be read, is left out without
        // affecting the other.
        if (i.h == NULL_HANDLE || x_wgl_img_tpl_get_size(i.h, &w, &h) != 0) continue;
        const GL_RECT_T r{i.at.i4_x, i.at.i4_y, i.at.i4_x + static_cast<int32_t>(w),
                          i.at.i4_y + static_cast<int32_t>(h)};
        if (crosses(r, c->t_upd_rect)) wgl_img_tpl_paint(i.h, &r, &c->t_upd_rect, gc, &c->t_cvsst, 1);
    }
}

}  // namespace

extern "C" {

int32_t wgl_hts_cnt_def_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                              uint16_t ui2_state) {
    auto *c = static_cast<Cnt *>(pv_inst);
    if (c == nullptr) return 0;
    const GL_RECT_T &t = c->t_text_rect;
    if (rect_empty(c->t_rect) || rect_empty(c->t_inner_rect) || rect_empty(t)) return 0;
    const int32_t ww = c->t_rect.i4_right - c->t_rect.i4_left, wh = c->t_rect.i4_bottom - c->t_rect.i4_top;
    // Kept in the instance because the background and indicator helpers clip by it. It is in
    // widget coordinates; a missing or empty update means the whole widget.
    c->t_upd_rect =
        ui4_update == 1 && pt_update != nullptr && !rect_empty(*pt_update) ? *pt_update : GL_RECT_T{0, 0, ww, wh};
    // An update as large as the widget counts as a full paint, even when it was passed as a
    // partial one.
    const bool limited =
        c->t_upd_rect.i4_right - c->t_upd_rect.i4_left < ww || c->t_upd_rect.i4_bottom - c->t_upd_rect.i4_top < wh;
    const uint32_t st = state_index(ui2_state);
    // The context's clip on entry is the framework's update region: every
    // row's clip stays inside it, and it is given back at the end, so that
    // nothing is drawn where nothing below was painted again.
    GL_RECT_T entry_clip{};
    const bool b_entry_clip = x_gl_get_clip(h_graphics, &entry_clip) == 0;

    paint_backgrounds(c, h_graphics, st);
    // Each translation names an absolute canvas position and replaces the one before, so the rows
    // below do not add to this one.
    if (x_gl_translate(h_graphics, t.i4_left, t.i4_top) == 0) paint_text_bk(c, h_graphics, st);

    // Rows are placed on the canvas, so the update area is brought there once for all their tests.
    const GL_RECT_T area = limited ? moved(c->t_upd_rect, c->t_rect.i4_left, c->t_rect.i4_top) : c->t_rect;
    uint16_t first = 0, last = 0, vis_h = 0;
    uint8_t changed = 0;
    int32_t i4 = wgl_hts_vp_get_state(&c->t_vp, &first, &last, &vis_h, &changed);
    // The run the re-check found is the one painted: a paint of the whole
    // widget leaves the content clean, a partial one dirty if it changed.
    if (!limited) {
        c->b_dirty = 0;
    } else if (changed != 0) {
        c->b_dirty = 1;
    }
    WGL_HTMGR_T *doc = c->pt_doc;
    Row *row = nullptr;
    // If the rows cannot be reached, the backgrounds stay and the code still goes on to restore
    // the origin and the clip.
    if (i4 == 0 && doc->ui2_row_num != 0 && wgl_htmgr_get_row_info(doc, first, &row) == 0) {
        uint32_t p = last;
        // The same test as in sec_rect, so the rows painted are the rows it measures.
        if ((c->ui4_style & WGL_STL_HTS_PARTIAL_ROW) != 0 && vis_h < t.i4_bottom - t.i4_top &&
            p + 1u < doc->ui2_row_num)
            ++p;
        int64_t y = t.i4_top;
        for (uint32_t r = first; row != nullptr && r <= p && y < t.i4_bottom; row = row->pt_next, ++r) {
            const int64_t y2 = y + wgl_hts_cnt_tool_get_line_height(row);
            const GL_RECT_T rr{t.i4_left, static_cast<int32_t>(std::max<int64_t>(y, t.i4_top)), t.i4_right,
                               static_cast<int32_t>(std::min<int64_t>(y2, t.i4_bottom))};
            // Rows above the update area are not drawn, but y still advances by their height, so
            // those below land where they belong.
            const bool drawn = y2 > area.i4_top && !rect_empty(rr) && (!limited || crosses(rr, area));
            if (drawn) {
                const WGL_HTMGR_PARAG_T *pg = row->pt_parag;
                int64_t box_top = y;
                if (pg != nullptr) {
                    box_top += pg->t_gap.i4_row_above;
                    // The line height includes gaps above the box, and the paragraph's own gap
                    // counts only on its first row. At y 200 with a row gap of 4 and a paragraph
                    // gap of 10, the first row's box starts at 214, while another row at that y
                    // would start at 204.
                    if (pg->pt_first_row == row) box_top += pg->t_gap.ui2_above;
                }
                int32_t t_row = 0;
                if (row->b_img_tallest == 0) {
                    // pv_tallest holds a font handle only when the tallest item is not an image,
                    // so the flag must be tested first.
                    t_row = std::max(top_trim(static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(row->pv_tallest))), 0);
                }
                // The origin is raised by the tallest font's trim, so in row coordinates the box
                // starts at t_row: a box at 214 with a trim of 3 puts the origin at 211.
                const int32_t ox = t.i4_left, oy = static_cast<int32_t>(box_top) - t_row;
                GL_RECT_T clip = rr;
                if (b_entry_clip) {
                    clip = GL_RECT_T{std::max(rr.i4_left, entry_clip.i4_left), std::max(rr.i4_top, entry_clip.i4_top),
                                     std::min(rr.i4_right, entry_clip.i4_right),
                                     std::min(rr.i4_bottom, entry_clip.i4_bottom)};
                }
                // The clip stays in canvas coordinates although the origin has just moved. If
                // either call fails the row is not drawn, as it would land in the wrong place or
                // spill over its neighbours.
                if (!rect_empty(clip) && x_gl_translate(h_graphics, ox, oy) == 0 &&
                    x_gl_set_clip(h_graphics, &clip) == 0) {
                    // The baseline offset is kept from going below zero when the descent exceeds
                    // the height. The update area moves against the origin: a left edge of 150
                    // with the origin at 110 becomes 40.
                    RowFrame f{t_row, row->ui2_height, std::max(int32_t{row->ui2_height} - row->ui2_descent, 0),
                               moved(area, -ox, -oy), t.i4_right - t.i4_left};
                    draw_row(c, h_graphics, row, f);
                }
            }
            // A row drawn only in part keeps its flag for the next section
            // repaint.
            if (!limited || inside(area, rr)) row->ui1_repaint1 = 0;
            y = y2;
            if (y2 > t.i4_bottom) break;
        }
    }
    // The indicators are positioned in the widget and may lie outside the text rows, so the origin
    // and the entry clip must be back before they are drawn.
    x_gl_translate(h_graphics, c->t_rect.i4_left, c->t_rect.i4_top);
    x_gl_set_clip(h_graphics, b_entry_clip ? &entry_clip : nullptr);
    // first and last mean nothing when the viewport state could not be read, so the indicators are
    // then left out.
    if (i4 == 0) paint_indicators(c, h_graphics, first, last);
    return 0;
}

}  // extern "C"
