// Row layout of a formatted-text document: tidying the sections around a
// change, laying sections out into rows, rebuilding the paragraphs, and the
// one relayout routine every edit ends with. Widths and heights are summed
// in 32 bits or more and stored saturated; a row's height is that of its
// tallest item, text or image.
#include <cstring>

#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/htmgr/htmgr_layout.h"
#include "wgl/htmgr/wgl_tbm.h"
#include "x_mem.h"
#include "x_uc_str.h"

using namespace tvmw::wgl::htmgr;

namespace {

using Sec = WGL_HTMGR_SEC_T;
using Row = WGL_HTMGR_ROW_T;
using Parag = WGL_HTMGR_PARAG_T;

// Used as the remaining width when the no-wrap flag is set. It fits in 32 bits, so sat32 passes it
// to the font engine unchanged.
constexpr int64_t kNoWrapWidth = 0x0FFFFFFF;

// Clamps where a plain cast could turn a huge positive sum into a negative width.
int32_t sat32(int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }
bool is_text(const Sec *s) { return s->e_type == WGL_HTMGR_SEC_TYPE_TEXT; }

// Where a laid-out row stops and the next begins.
struct Cursor {
    // Null once the last section has been used up, which ends the row loop in _htmgr_layout_rows.
    Sec *sec;
    // Counted from the start of the section's range, not of the text buffer.
    uint32_t off;
};

// Running state of one row: _htmgr_layout_rows sets up the width and indent, fill_row adds the
// items, and finish_row turns the sums into height and x.
struct RowBuilder {
    WGL_HTMGR_T *d;
    Row *row;
    int64_t remaining = 0;
    // Width of the items alone. The indent is left out here but counted in pen_x, because tab
    // stops are measured from the left edge while centring needs the bare width.
    int64_t row_w = 0;
    int64_t pen_x = 0;
    Sec *tall_text = nullptr;  // the text item with the largest font height
    uint32_t justif = 0;
    uint16_t indent = 0;
};

int32_t space_w(WGL_HTMGR_T *d, HANDLE_T h_font) { return wgl_htmgr_tool_get_std_space_w(d->pt_frlm, h_font); }

// Moves the three sums together, so remaining + pen_x keeps the value it had when the row began.
void add_width(RowBuilder &b, int64_t w) {
    b.row_w += w;
    b.pen_x += w;
    b.remaining -= w;
}

// Closes the row at the given section and offset.
void end_at(Row *row, Sec *s, uint32_t off) {
    // The end is inclusive: a row holding units 0 to 4 of a section stores 4, and the next row
    // starts at 5.
    row->pt_last_sec = s;
    row->ui2_end_off = static_cast<uint16_t>(off);
}

// Lays out one row's items from c; returns where the next row starts.
int32_t fill_row(RowBuilder &b, Cursor c, Cursor *next, uint32_t *pui4_next_justif, uint16_t *pui2_next_indent) {
    // Each pass places one section or a part of it, until something closes the row. The
    // justification and indent outputs are written only at a paragraph mark, so on other exits the
    // caller's values carry over to the next row.
    WGL_HTMGR_T *d = b.d;
    Row *row = b.row;
    const FontOps &ops = font_ops();
    for (;;) {
        Sec *s = c.sec;
        // The row's first item must take up at least something. If it could be put off like a
        // later one, the next row would start at the same place and the layout would not end.
        bool first = s == row->pt_first_sec;
        switch (s->e_type) {
        case WGL_HTMGR_SEC_TYPE_TEXT: {
            if (b.tall_text == nullptr || s->u.t_text.ui2_font_height > b.tall_text->u.t_text.ui2_font_height) {
                b.tall_text = s;
            }
            // Ranges include both ends: 10..14 is 5 units, and from offset 2 there are n = 3 left
            // to place.
            uint32_t units = s->t_range.ui2_end - s->t_range.ui2_start + 1u;
            uint32_t n = units - c.off;
            HANDLE_T f = s->u.t_text.h_eff_font;
            uint16_t sp = sat16(space_w(d, f));
            const UTF16_T *txt = wgl_tbm_get_text(&d->t_tbm, &s->t_range, static_cast<uint16_t>(c.off));
            int32_t box = sat32(b.remaining);
            const UTF16_T *pw_next = nullptr;
            uint32_t k = 0;
            int32_t w = 0;
            // First try: break only at the row break points. k receives the number of units that
            // fit and w their width.
            int32_t i4 = ops.pf_get_max_char_in_box(f, txt, n, FALSE, box, w2s_row_break_points, w2s_transp_chars,
                                                    ui2_num_transp_chars, sp, &pw_next, &k, &w);
            if (i4 != 0) return i4;
            // A count above n would put the row's end beyond the section, and a negative width
            // would make the remaining room grow.
            if (w < 0 || k > n || (k == 0 && w != 0)) return HTMGRR_INTERNAL;
            // Nothing of this section fits behind what the row already holds, so the row closes on
            // the unit before it and the section starts the next row.
            if (k == 0 && !first) {
                if (c.off == 0) {
                    Sec *p = s->pt_prev;
                    end_at(row, p, p->t_range.ui2_end - p->t_range.ui2_start);
                } else {
                    end_at(row, s, c.off - 1);
                }
                *next = c;
                return HTMGRR_OK;
            }
            if (k == 0) {
                // Second try for the row's first item, with no break points given, so a word wider
                // than the whole row is cut where the room ends.
                i4 = ops.pf_get_max_char_in_box(f, txt, n, FALSE, box, nullptr, w2s_transp_chars, ui2_num_transp_chars,
                                                sp, &pw_next, &k, &w);
                if (i4 != 0) return i4;
                if (w < 0 || k > n || (k == 0 && w != 0)) return HTMGRR_INTERNAL;
                if (k == 0) {
                    // Not even one unit fits an otherwise empty row, so one is taken anyway to
                    // make progress. With 3 units in the section, offset 0 continues at offset 1,
                    // while offset 2 continues at the next section.
                    end_at(row, s, c.off);
                    *next = c.off + 1 < units ? Cursor{s, c.off + 1} : Cursor{s->pt_next, 0};
                    return HTMGRR_OK;
                }
            }
            // Stored only when measuring began at the section's own start. A continuation on a
            // later row leaves it alone and records its width in that row's ui2_first_width.
            if (c.off == 0) s->u.t_text.ui2_width = sat16(w);
            if (first) row->ui2_first_width = sat16(w);
            add_width(b, w);
            // The section is split: with offset 2 and k = 3 the row ends at offset 4 and the next
            // begins at 5. When k equals n the loop goes on, even with no room left, so that a
            // paragraph mark behind the text can still join this row.
            if (k < n) {
                end_at(row, s, c.off + k - 1);
                *next = Cursor{s, c.off + k};
                return HTMGRR_OK;
            }
            break;
        }
        case WGL_HTMGR_SEC_TYPE_EMPTY_TEXT:
            // Empty text adds no width, but its font still counts towards the row's descent, and
            // in finish_row towards its height.
            if (b.tall_text == nullptr || s->u.t_text.ui2_font_height > b.tall_text->u.t_text.ui2_font_height) {
                b.tall_text = s;
            }
            break;
        case WGL_HTMGR_SEC_TYPE_PARAG_MARK:
            // A mark is accepted without looking at the remaining width, so text that exactly
            // fills the row keeps its mark. The format stored in a mark applies to the paragraph
            // after it, hence the outputs for the next row.
            end_at(row, s, 0);
            *pui4_next_justif = s->u.t_mark.ui4_justif;
            *pui2_next_indent = s->u.t_mark.ui2_indent;
            *next = Cursor{s->pt_next, 0};
            return HTMGRR_OK;
        case WGL_HTMGR_SEC_TYPE_TAB: {
            // A stop distance of 0 or less (tab size 0) makes a tab of no width.
            int64_t dist = static_cast<int64_t>(d->i2_tab_size) * space_w(d, s->u.t_tab.h_eff_font);
            // Advances to the next multiple of the stop distance. With stops every 40 and pen_x 55
            // the tab is 40 * 2 - 55 = 25 wide; exactly on a stop, at 40, it is a full 40.
            int64_t tab_w = dist <= 0 || b.pen_x < 0 ? 0 : dist * (b.pen_x / dist + 1) - b.pen_x;
            if (tab_w < b.remaining) {
                s->u.t_tab.ui2_tab_width = sat16(tab_w);
                if (first) row->ui2_first_width = sat16(tab_w);
                add_width(b, tab_w);
                break;
            }
            if (b.remaining < 0) return HTMGRR_INTERNAL;
            // A tab that reaches or crosses the right edge is cut to the room left and closes the
            // row: with 15 remaining, a tab of 25 is stored as 15.
            s->u.t_tab.ui2_tab_width = sat16(b.remaining);
            if (first) row->ui2_first_width = sat16(b.remaining);
            end_at(row, s, 0);
            *next = Cursor{s->pt_next, 0};
            return HTMGRR_OK;
        }
        case WGL_HTMGR_SEC_TYPE_IMAGE: {
            int64_t w = s->u.t_img.ui2_width;
            if (first) row->ui2_first_width = s->u.t_img.ui2_width;
            if (w < b.remaining) {
                add_width(b, w);
                break;
            }
            // An exact fit closes the row at once, unlike text, so whatever follows the image
            // begins the next row.
            if (w == b.remaining) {
                add_width(b, w);
                end_at(row, s, 0);
                *next = Cursor{s->pt_next, 0};
                return HTMGRR_OK;
            }
            // Images are not split. One too wide for an empty row gets that row to itself; behind
            // other items it moves whole to the next row.
            if (first) {
                end_at(row, s, 0);
                *next = Cursor{s->pt_next, 0};
            } else {
                Sec *p = s->pt_prev;
                end_at(row, p, p->t_range.ui2_end - p->t_range.ui2_start);
                *next = Cursor{s, 0};
            }
            return HTMGRR_OK;
        }
        default: return HTMGRR_INTERNAL;
        }
        // Text, empty text, or a tab or image that leaves room needs a section after it. The
        // section list therefore has to end in something that closes a row, normally a paragraph
        // mark.
        if (s->pt_next == nullptr) return HTMGRR_INTERNAL;
        c = Cursor{s->pt_next, 0};
    }
}

// Descent, height, x and first width of a row whose items are placed.
int32_t finish_row(RowBuilder &b) {
    // Runs after fill_row, since it needs the row's last section and summed width. The descent
    // comes first because the image heights below include it.
    WGL_HTMGR_T *d = b.d;
    Row *row = b.row;
    const FontOps &ops = font_ops();
    int16_t i2 = 0;
    row->ui2_descent = 0;
    if (b.tall_text != nullptr && ops.pf_get_descender(b.tall_text->u.t_text.h_eff_font, &i2) == 0) {
        // The engine's descender is negative below the baseline: -5 is stored as 5, and zero or
        // more as 0. Widening before the negation keeps -32768 from overflowing 16 bits.
        row->ui2_descent = static_cast<uint16_t>(i2 < 0 ? -static_cast<int32_t>(i2) : 0);
    }
    // The tallest text-like item by font height gives the text height; an
    // image taller than that makes the row's height.
    int32_t m = 0;
    // The winner is picked by full font height (m), but the trimmed height of that same item is
    // what is kept. text_h is therefore not necessarily the largest trimmed height in the row.
    int64_t text_h = 0;
    HANDLE_T text_font = NULL_HANDLE;
    // Starts below zero so that even an image of height 0 is recorded.
    int64_t img_h = -1;
    Sec *img = nullptr;
    for (Sec *s = row->pt_first_sec;; s = s->pt_next) {
        // Running out of sections before pt_last_sec means the row's two ends do not belong
        // together.
        if (s == nullptr) return HTMGRR_INTERNAL;
        switch (s->e_type) {
        case WGL_HTMGR_SEC_TYPE_TEXT:
        case WGL_HTMGR_SEC_TYPE_EMPTY_TEXT:
            if (s->u.t_text.ui2_font_height > m) {
                m = s->u.t_text.ui2_font_height;
                text_h = s->u.t_text.ui2_trim_height;
                text_font = s->u.t_text.h_eff_font;
            }
            break;
        case WGL_HTMGR_SEC_TYPE_PARAG_MARK:
        case WGL_HTMGR_SEC_TYPE_TAB: {
            HANDLE_T f = eff_font_of(s);
            // Text sections carry their heights with them; for marks and tabs they are asked from
            // the font, FALSE for the full height and TRUE for the trimmed one.
            int32_t h = _htmgr_font_height(f, FALSE);
            if (h > m) {
                m = h;
                text_h = _htmgr_font_height(f, TRUE);
                text_font = f;
            }
            break;
        }
        case WGL_HTMGR_SEC_TYPE_IMAGE: {
            // The row's descent is kept free below an image: an image 40 high in a row with
            // descent 5 needs 45.
            int64_t h = static_cast<int64_t>(row->ui2_descent) + s->u.t_img.ui2_height;
            if (h > img_h) {
                img_h = h;
                img = s;
            }
            break;
        }
        default: return HTMGRR_INTERNAL;
        }
        if (s == row->pt_last_sec) break;
    }
    // A tie goes to the text. pv_tallest holds a section pointer or a font pointer depending on
    // b_img_tallest, so a reader must test the flag before using it.
    if (img != nullptr && img_h > text_h) {
        row->ui2_height = sat16(img_h);
        row->b_img_tallest = 1;
        row->pv_tallest = img;
    } else {
        row->ui2_height = sat16(text_h);
        row->b_img_tallest = 0;
        row->pv_tallest = font_ptr(text_font);
    }
    // x from the justification and the indent of a paragraph's first row.
    int64_t indent = b.indent;
    int64_t vp = d->i4_vp_width;
    switch (b.justif) {
    case WGL_HTMGR_JUSTIF_LEFT:
    case 3: row->i4_x = sat32(indent); break;
    // Right justification ignores the indent, and x turns negative when the row is wider than the
    // view.
    case WGL_HTMGR_JUSTIF_RIGHT: row->i4_x = sat32(vp - b.row_w); break;
    // Centres within what the indent leaves: a view of 300, indent 20 and row width 100 give 20 +
    // (180 >> 1) = 110.
    case WGL_HTMGR_JUSTIF_CENTER: row->i4_x = sat32(indent + ((vp - indent - b.row_w) >> 1)); break;
    default: row->i4_x = 0; break;
    }
    // Still 0 when fill_row forced in a unit that did not fit, or measured no width. The units of
    // the first section that are really on this row are measured again.
    if (row->ui2_first_width == 0 && is_text(row->pt_first_sec)) {
        Sec *s = row->pt_first_sec;
        // Inclusive offset of the last such unit: the row's end if the row stays within this
        // section, otherwise the section's end.
        uint32_t last = s == row->pt_last_sec ? row->ui2_end_off : s->t_range.ui2_end - s->t_range.ui2_start;
        int32_t w = 0;
        HANDLE_T f = s->u.t_text.h_eff_font;
        int32_t i4 = ops.pf_get_chars_width(f, wgl_tbm_get_text(&d->t_tbm, &s->t_range, row->ui2_start_off),
                                            last + 1u - row->ui2_start_off, w2s_transp_chars, ui2_num_transp_chars,
                                            sat16(space_w(d, f)), &w);
        // A failure here costs only the first width, not the layout.
        row->ui2_first_width = i4 == 0 ? sat16(w) : 0;
    }
    return HTMGRR_OK;
}

}  // namespace

extern "C" {

// Walks forward from pt_sec to the section whose range holds the position. Sections without text
// units (null index) are passed over. With b_clamp, a position behind all of them yields the last
// unit of the last one: for 10..14 and position 99 that is offset 4.
int32_t _htmgr_find_sec_by_pos(WGL_HTMGR_SEC_T *pt_sec, uint32_t ui4_pos, BOOL_T b_clamp, WGL_HTMGR_SEC_T **ppt_sec,
                               uint16_t *pui2_off) {
    *ppt_sec = nullptr;
    *pui2_off = 0;
    // The search cannot go backwards, so a starting section that lies behind the position wanted
    // is refused.
    if (pt_sec == nullptr || (pt_sec->t_range.ui2_start != WGL_TBM_NULL_IDX && ui4_pos < pt_sec->t_range.ui2_start)) {
        return HTMGRR_INV_ARG;
    }
    Sec *last = nullptr;
    for (Sec *s = pt_sec; s != nullptr; s = s->pt_next) {
        if (s->t_range.ui2_start == WGL_TBM_NULL_IDX) continue;
        last = s;
        if (ui4_pos >= s->t_range.ui2_start && ui4_pos <= s->t_range.ui2_end) {
            *ppt_sec = s;
            *pui2_off = static_cast<uint16_t>(ui4_pos - s->t_range.ui2_start);
            return HTMGRR_OK;
        }
    }
    if (!b_clamp || last == nullptr) return HTMGRR_INV_ARG;
    *ppt_sec = last;
    *pui2_off = static_cast<uint16_t>(last->t_range.ui2_end - last->t_range.ui2_start);
    return HTMGRR_OK;
}

// Tidies what follows s after a change, then finds the section and offset for ui4_pos in the
// tidied list. Callers must take the pen from that result, as the section it stood in may have
// been freed.
int32_t _htmgr_merge_secs(WGL_HTMGR_T *d, WGL_HTMGR_SEC_T *s, uint32_t ui4_pos, WGL_HTMGR_SEC_T **ppt_sec,
                          uint16_t *pui2_off) {
    *ppt_sec = nullptr;
    *pui2_off = 0;
    if (s == nullptr) return HTMGRR_INV_ARG;
    // Drops the run of sections behind s that no longer own any text units.
    while (s->pt_next != nullptr && s->pt_next->t_range.ui2_start == WGL_TBM_NULL_IDX) {
        Sec *e = s->pt_next;
        // The list head holds the format of the first paragraph, so a mark removed directly behind
        // it hands its format over. Otherwise the first paragraph would keep the format of one
        // that is gone.
        if (s == &d->t_sec_head && is_mark(e)) {
            s->u.t_mark.ui4_justif = e->u.t_mark.ui4_justif;
            s->u.t_mark.ui2_indent = e->u.t_mark.ui2_indent;
            s->u.t_mark.t_gap = e->u.t_mark.t_gap;
        }
        int32_t i4 = wgl_tbm_remove_text_range(&d->t_tbm, &e->t_range);
        if (i4 != HTMGRR_OK) return i4;
        s->pt_next = e->pt_next;
        if (e->pt_next != nullptr) e->pt_next->pt_prev = s;
        // Cleared so that the pen does not point at freed memory until the caller sets it again.
        if (d->pt_pen_sec == e) d->pt_pen_sec = nullptr;
        x_mem_free(e);
    }
    Sec *n = s->pt_next;
    // The buffer merge stands last in the chain because it changes the ranges, and must run only
    // once the types and attributes match. If it fails, the two sections simply stay separate. One
    // neighbour at most is joined per call.
    if ((d->ui4_flags & WGL_HTMGR_FLAG_KEEP_SECS) == 0 && n != nullptr && is_text(s) && is_text(n) &&
        _htmgr_text_attr_equal(d->e_clr_mode, &s->u.t_text.t_attr, &n->u.t_text.t_attr) &&
        wgl_tbm_merge_text_range(&d->t_tbm, &s->t_range, &n->t_range) == HTMGRR_OK) {
        s->pt_next = n->pt_next;
        if (n->pt_next != nullptr) n->pt_next->pt_prev = s;
        if (d->pt_pen_sec == n) d->pt_pen_sec = nullptr;
        x_mem_free(n);
    }
    // Starts at s when the position lies there or later, otherwise at the first section, since the
    // search goes forward only.
    Sec *from = s->t_range.ui2_start != WGL_TBM_NULL_IDX && ui4_pos >= s->t_range.ui2_start ? s : d->t_sec_head.pt_next;
    return _htmgr_find_sec_by_pos(from, ui4_pos, FALSE, ppt_sec, pui2_off);
}

// Keeps r and every row before it, frees the rows behind it and lays them out anew from the unit
// after r's end. On an error the rows made so far stay linked, and relayout_from then has the
// document recovered.
int32_t _htmgr_layout_rows(WGL_HTMGR_T *d, WGL_HTMGR_ROW_T *r, WGL_HTMGR_SEC_T *pt_pen_sec, uint16_t ui2_pen_off,
                           WGL_HTMGR_ROW_T **ppt_first_new, WGL_HTMGR_ROW_T **ppt_pen_row) {
    if (ppt_first_new != nullptr) *ppt_first_new = nullptr;
    if (ppt_pen_row != nullptr) *ppt_pen_row = nullptr;
    if (r == nullptr) return HTMGRR_INV_ARG;
    Sec *ls = r->pt_last_sec;
    // If r ended at offset 4 of a section whose last offset is 9, the layout resumes there at
    // offset 5; if it ended on the last offset, at the next section.
    Cursor c = r->ui2_end_off < ls->t_range.ui2_end - ls->t_range.ui2_start ? Cursor{ls, r->ui2_end_off + 1u}
                                                                            : Cursor{ls->pt_next, 0};
    uint32_t freed = 0;
    for (Row *x = r->pt_next; x != nullptr; ++freed) {
        Row *nx = x->pt_next;
        x_mem_free(x);
        x = nx;
    }
    r->pt_next = nullptr;
    // Stops at 0 instead of wrapping below it, as the count itself saturates at 0xFFFF.
    d->ui2_row_num = static_cast<uint16_t>(freed >= d->ui2_row_num ? 0 : d->ui2_row_num - freed);
    // Behind a mark the next row belongs to a new paragraph and takes that mark's justification;
    // otherwise it continues r's paragraph.
    uint32_t justif = is_mark(ls) ? ls->u.t_mark.ui4_justif : r->pt_parag->ui4_justif;
    uint16_t indent = is_mark(ls) ? ls->u.t_mark.ui2_indent : r->pt_parag->ui2_indent;
    Row *prev = r;
    while (c.sec != nullptr) {
        void *pv = nullptr;
        int32_t i4 = _htmgr_alloc_rec(rowsec_part(), sizeof(Row), &pv);
        if (i4 != HTMGRR_OK) return i4;
        Row *row = static_cast<Row *>(std::memset(pv, 0, sizeof(Row)));
        row->pt_first_sec = c.sec;
        row->ui2_start_off = static_cast<uint16_t>(c.off);
        row->pt_last_sec = c.sec;
        row->ui1_repaint1 = row->ui1_repaint2 = 1;
        row->pt_prev = prev;
        // Provisional: _htmgr_rebuild_parags assigns the real paragraph afterwards.
        row->pt_parag = prev->pt_parag;
        // Linked before it is filled, so an error below leaves the row reachable from the document
        // and not leaked.
        prev->pt_next = row;
        if (d->ui2_row_num < 0xFFFF) ++d->ui2_row_num;

        RowBuilder b{d, row};
        b.justif = (d->ui4_flags & WGL_HTMGR_FLAG_JUSTIF_OVRD) != 0 ? d->ui4_ovrd_justif : justif;
        // A paragraph's first row takes its indent (not when right-justified).
        bool starts_parag = c.off == 0 && c.sec->pt_prev != nullptr && is_mark(c.sec->pt_prev);
        b.indent = starts_parag ? c.sec->pt_prev->u.t_mark.ui2_indent : 0;
        // The indent uses up room only when it will also shift the row, which right justification
        // does not do.
        int64_t used = b.justif != WGL_HTMGR_JUSTIF_RIGHT ? b.indent : 0;
        int64_t room = static_cast<int64_t>(d->i4_vp_width) - used;
        // A view of 300 with indent 20 leaves 280. An indent wider than the view leaves 0, not a
        // negative width that a tab would reject as an error.
        b.remaining = (d->ui4_flags & WGL_HTMGR_FLAG_NO_WRAP) != 0 ? kNoWrapWidth : room < 0 ? 0 : room;
        b.pen_x = used;
        Cursor next{nullptr, 0};
        // Preset to the current values, which hold on unless fill_row meets a mark.
        uint32_t next_justif = justif;
        uint16_t next_indent = indent;
        i4 = fill_row(b, c, &next, &next_justif, &next_indent);
        if (i4 != HTMGRR_OK) return i4;
        i4 = finish_row(b);
        if (i4 != HTMGRR_OK) return i4;
        justif = next_justif;
        indent = next_indent;
        c = next;
        prev = row;
    }
    if (ppt_first_new != nullptr) *ppt_first_new = r->pt_next;
    if (pt_pen_sec != nullptr) {
        uint32_t p = static_cast<uint32_t>(pt_pen_sec->t_range.ui2_start) + ui2_pen_off;
        // The pen may stand in a row that was kept, before r; then the search starts at the first
        // row.
        Row *x = p < row_first(r) ? d->t_row_head.pt_next : r;
        while (x != nullptr && row_last(x) < p) x = x->pt_next;
        if (x == nullptr) return HTMGRR_INTERNAL;
        if (ppt_pen_row != nullptr) *ppt_pen_row = x;
    }
    return HTMGRR_OK;
}

// Groups the rows behind p's last row into new paragraphs, each running up to the row that ends in
// a mark. It reads those marks from the rows, so it has to run after _htmgr_layout_rows.
// Optionally it also finds the paragraph of row w.
int32_t _htmgr_rebuild_parags(WGL_HTMGR_T *d, WGL_HTMGR_PARAG_T *p, WGL_HTMGR_ROW_T *w,
                              WGL_HTMGR_PARAG_T **ppt_first_new, WGL_HTMGR_PARAG_T **ppt_w_parag) {
    if (ppt_first_new != nullptr) *ppt_first_new = nullptr;
    if (ppt_w_parag != nullptr) *ppt_w_parag = nullptr;
    (void)d;
    // w and its output go together: both given or both null. p must end in a mark, because the
    // first new paragraph takes its format from there.
    if ((w == nullptr) != (ppt_w_parag == nullptr) || p == nullptr || p->pt_last_row == nullptr ||
        !is_mark(p->pt_last_row->pt_last_sec)) {
        return HTMGRR_INV_ARG;
    }
    for (Parag *x = p->pt_next; x != nullptr;) {
        Parag *nx = x->pt_next;
        x_mem_free(x);
        x = nx;
    }
    p->pt_next = nullptr;
    const Sec *mark = p->pt_last_row->pt_last_sec;
    Parag *last = p;
    Parag *cur = nullptr;
    bool found = false;
    for (Row *row = p->pt_last_row->pt_next; row != nullptr; row = row->pt_next) {
        // A null cur means the previous row closed its paragraph, so this row opens a new one.
        if (cur == nullptr) {
            void *pv = nullptr;
            int32_t i4 = _htmgr_alloc_rec(parag_part(), sizeof(Parag), &pv);
            if (i4 != HTMGRR_OK) return i4;
            cur = static_cast<Parag *>(std::memset(pv, 0, sizeof(Parag)));
            cur->ui2_indent = mark->u.t_mark.ui2_indent;
            cur->ui4_justif = mark->u.t_mark.ui4_justif;
            cur->t_gap = mark->u.t_mark.t_gap;
            cur->pt_first_row = cur->pt_last_row = row;
            cur->pt_prev = last;
            last->pt_next = cur;
            last = cur;
            if (ppt_first_new != nullptr && *ppt_first_new == nullptr) *ppt_first_new = cur;
        }
        row->pt_parag = cur;
        if (row == w) {
            *ppt_w_parag = cur;
            found = true;
        }
        // Updated with every row, so the paragraph is consistent before its mark is reached.
        cur->pt_last_row = row;
        if (is_mark(row->pt_last_sec)) {
            // This mark closes the current paragraph and supplies the format of the next.
            mark = row->pt_last_sec;
            cur = nullptr;
        }
    }
    if (w != nullptr && !found) {
        // w was not among the regrouped rows, so it should lie at or before p's last row. Those
        // paragraphs were not freed, and the row's own pointer still holds.
        for (Row *row = p->pt_last_row; row != nullptr; row = row->pt_prev) {
            if (row == w) {
                if (row->pt_parag == nullptr) return HTMGRR_INTERNAL;
                *ppt_w_parag = row->pt_parag;
                return HTMGRR_OK;
            }
        }
        return HTMGRR_INTERNAL;
    }
    return HTMGRR_OK;
}

int32_t wgl_htmgr_rebuild(WGL_HTMGR_T *pt_doc) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    // Asked before anything is freed: with an unknown font the call is refused and the document
    // stays as it was.
    if (int32_t i4 = check_measurable(pt_doc, nullptr, nullptr); i4 != HTMGRR_OK) return i4;
    // Starting from both list heads discards every row and paragraph and builds them all again.
    return relayout_from(pt_doc, &pt_doc->t_row_head, &pt_doc->t_parag_head);
}

}  // extern "C"

namespace tvmw::wgl::htmgr {

HANDLE_T eff_font_of(const WGL_HTMGR_SEC_T *s) {
    switch (s->e_type) {
    case WGL_HTMGR_SEC_TYPE_TEXT:
    case WGL_HTMGR_SEC_TYPE_EMPTY_TEXT: return s->u.t_text.h_eff_font;
    case WGL_HTMGR_SEC_TYPE_PARAG_MARK: return s->u.t_mark.h_eff_font;
    case WGL_HTMGR_SEC_TYPE_TAB: return s->u.t_tab.h_eff_font;
    default: return NULL_HANDLE;
    }
}

int32_t relayout(WGL_HTMGR_T *d, WGL_HTMGR_SEC_T *pt_merge, uint32_t ui4_pen_pos, WGL_HTMGR_ROW_T *pt_changed,
                 bool b_only_longer) {
    if (pt_merge != nullptr) {
        Sec *s = nullptr;
        uint16_t off = 0;
        if (_htmgr_merge_secs(d, pt_merge, ui4_pen_pos, &s, &off) != HTMGRR_OK) return _htmgr_recover(d);
        // The merge may have freed the section the pen stood in, so the pen is taken from its
        // result.
        d->pt_pen_sec = s;
        d->ui2_pen_off = off;
    }
    // The row before the changed one may now take more of it: lay out from
    // the row before that, whose start the change cannot move. When the
    // changed row goes on with the section the row before it starts with,
    // that row may hold a word broken at its edge, moved there whole because
    // it did not fit after what precedes it; a change that may shorten the
    // word may let it fit there: one row more.
    Row *c = pt_changed;
    if (!b_only_longer && c != nullptr && c->ui2_start_off != 0 && c->pt_prev != nullptr &&
        c->pt_prev != &d->t_row_head && c->pt_prev->pt_first_sec == c->pt_first_sec) {
        c = c->pt_prev;
    }
    // With changed row 5, r becomes row 4 and then row 3, so row 4 is the first laid out again;
    // after the extra step above it is row 3. Without a changed row, or with the first one, r is
    // the list head and everything is laid out.
    Row *r = c != nullptr && c->pt_prev != nullptr ? c->pt_prev : &d->t_row_head;
    if (r->pt_prev != nullptr) r = r->pt_prev;
    // p's last row must survive the layout, so it may not lie behind r. If r ends in a mark, its
    // paragraph is complete and can stay; otherwise it continues into rows about to be freed, and
    // the paragraph before it is used.
    Parag *p = is_mark(r->pt_last_sec) ? r->pt_parag : r->pt_parag->pt_prev;
    if (p == nullptr) p = &d->t_parag_head;
    return relayout_from(d, r, p);
}

// One the engine has no object for (none, or deleted) fails every call.
bool known_font(HANDLE_T h_font) {
    int16_t h = 0;
    return font_ops().pf_get_height(h_font, &h) == 0;
}

int32_t check_measurable(WGL_HTMGR_T *d, const WGL_HTMGR_ROW_T *pt_changed, const HANDLE_T *ph_new_font,
                         const Unmeasured &t_out) {
    // Sections mostly repeat a few fonts: each is asked about once.
    HANDLE_T seen[4] = {};
    uint32_t n_seen = 0;
    auto fine = [&](HANDLE_T f) {
        for (uint32_t i = 0; i < n_seen && i < 4; ++i) {
            if (seen[i] == f) return true;
        }
        if (!known_font(f)) return false;
        // Only fonts that passed are remembered. A fifth one overwrites the first slot, which
        // costs at most a repeated question.
        seen[n_seen++ % 4] = f;
        return true;
    };
    if (ph_new_font != nullptr && !fine(*ph_new_font)) return HTMGRR_INV_ARG;
    const Row *r = pt_changed != nullptr ? pt_changed : d->t_row_head.pt_next;
    // Reaches as far back as relayout can: for changed row 6 it may keep row 3 and resume at its
    // end, so checking starts with row 3's first section.
    for (int i = 0; i < 3 && r->pt_prev != nullptr && r->pt_prev != &d->t_row_head; ++i) r = r->pt_prev;
    for (const Sec *s = r->pt_first_sec; s != nullptr; s = s->pt_next) {
        // Only text is measured through its font in the row fill. A section that lies partly
        // outside the deleted units is still checked: with 5..20 deleted, 8..12 is skipped but
        // 18..25 is not.
        if (!is_text(s) || s == t_out.pt_sec ||
            (s->t_range.ui2_start >= t_out.ui4_first && s->t_range.ui2_end <= t_out.ui4_last)) {
            continue;
        }
        if (!fine(s->u.t_text.h_eff_font)) return HTMGRR_INV_ARG;
    }
    return HTMGRR_OK;
}

// Rows first, then paragraphs, which are cut at the marks the new rows end in. The pen's section
// must be set: without it no pen row is found, the paragraph rebuild refuses its arguments, and
// the document is recovered.
int32_t relayout_from(WGL_HTMGR_T *d, WGL_HTMGR_ROW_T *r, WGL_HTMGR_PARAG_T *p) {
    Row *pen_row = nullptr;
    Parag *pen_parag = nullptr;
    int32_t i4 = _htmgr_layout_rows(d, r, d->pt_pen_sec, d->ui2_pen_off, nullptr, &pen_row);
    if (i4 == HTMGRR_OK) i4 = _htmgr_rebuild_parags(d, p, pen_row, nullptr, &pen_parag);
    if (i4 != HTMGRR_OK) return _htmgr_recover(d);
    // Written only after both steps succeeded; the old row and paragraph may have been freed on
    // the way.
    d->pt_pen_row = pen_row;
    d->pt_pen_parag = pen_parag;
    return HTMGRR_OK;
}

}  // namespace tvmw::wgl::htmgr
