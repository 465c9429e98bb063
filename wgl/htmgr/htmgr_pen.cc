// Pen movement and location of a formatted-text document: by characters, to
// a column, to a paragraph and column (adding paragraphs and padding with
// fill as asked), and where the pen stands. Positions are summed in 32 bits
// or more; room for padding and added paragraphs is checked before anything
// changes, so that a caption never loses its text to a full buffer.
#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/htmgr/htmgr_layout.h"
#include "wgl/htmgr/wgl_tbm.h"

using namespace tvmw::wgl::htmgr;

namespace {

using Sec = WGL_HTMGR_SEC_T;
using Row = WGL_HTMGR_ROW_T;
using Parag = WGL_HTMGR_PARAG_T;

// Any type outside this range means that no padding is wanted.
bool is_fill(uint32_t type) { return type >= WGL_HTMGR_PAD_SPACE && type <= WGL_HTMGR_PAD_NULL_SP; }

// Puts the pen on position pos, searching from section s and row r.
int32_t place(WGL_HTMGR_T *d, Sec *s, Row *r, uint32_t pos) {
    Sec *sec = nullptr;
    uint16_t off = 0;
    int32_t i4 = _htmgr_find_sec_by_pos(s, pos, TRUE, &sec, &off);
    if (i4 != HTMGRR_OK) return i4;
    // The position really found, which is smaller than pos when the search clamped it. The row is
    // looked up by this one, since no row reaches an unclamped position behind the text.
    uint32_t at = static_cast<uint32_t>(sec->t_range.ui2_start) + off;
    while (r != nullptr && row_last(r) < at) r = r->pt_next;
    if (r == nullptr) return HTMGRR_INTERNAL;
    // All four pen fields change together, and only once section and row are both known.
    d->pt_pen_sec = sec;
    d->ui2_pen_off = off;
    d->pt_pen_row = r;
    d->pt_pen_parag = r->pt_parag;
    return HTMGRR_OK;
}

// A paragraph's last row ends on its mark, so that row's end is the mark's place and no search is
// needed.
void pen_to_mark(WGL_HTMGR_T *d, Parag *p) {
    Row *r = p->pt_last_row;
    d->pt_pen_sec = r->pt_last_sec;
    d->ui2_pen_off = r->ui2_end_off;
    d->pt_pen_row = r;
    d->pt_pen_parag = p;
}

// Walks the whole list even after the index is found, because the total count is wanted too. Null
// means that the index lies past the end.
Parag *parag_at(WGL_HTMGR_T *d, uint32_t index, uint32_t *pui4_num) {
    uint32_t n = 0;
    Parag *found = nullptr;
    for (Parag *p = d->t_parag_head.pt_next; p != nullptr; p = p->pt_next, ++n) {
        if (n == index) found = p;
    }
    if (pui4_num != nullptr) *pui4_num = n;
    return found;
}

// Finds the paragraph loc->ui2_parag steps after base and hands over to _htmgr_locate_pen. With no
// base, ui4_past says how many paragraphs to append instead.
int32_t set_location(WGL_HTMGR_T *d, Parag *base, uint32_t ui4_past, const WGL_HTMGR_PARAG_LOCATION_T *loc,
                     uint32_t fill, BOOL_T *pb_added) {
    if (pb_added != nullptr) *pb_added = FALSE;
    if (loc == nullptr) return HTMGRR_INV_ARG;
    Parag *p = base;
    uint32_t k = 0;
    if (p == nullptr) {
        k = ui4_past;
    } else {
        for (uint32_t i = 0; i < loc->ui2_parag && p != nullptr; ++i) {
            if (p->pt_next == nullptr) {
                // The list ended early, and the steps left become paragraphs to append. From index
                // 3 of 5 paragraphs, 3 steps reach index 4 and leave k = 2, which creates indexes
                // 5 and 6.
                k = loc->ui2_parag - i;
                p = nullptr;
                break;
            }
            p = p->pt_next;
        }
    }
    BOOL_T b = FALSE;
    int32_t i4 = _htmgr_locate_pen(d, k, loc->ui2_col, fill, p, &b);
    if (i4 == HTMGRR_INV_ARG) return i4;  // a font it cannot write with: nothing changed
    if (i4 != HTMGRR_OK) {
        if (pb_added != nullptr) *pb_added = TRUE;
        // Lack of room is found before anything changes and is passed on. Other errors may come
        // after some paragraphs were added, so the document is recovered.
        return i4 == HTMGRR_NO_ROOM ? i4 : _htmgr_recover(d);
    }
    if (pb_added != nullptr) *pb_added = b;
    return HTMGRR_OK;
}

}  // namespace

extern "C" {

int32_t wgl_htmgr_move_pen(WGL_HTMGR_T *pt_doc, int32_t i4_delta, uint32_t ui4_type) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    if (i4_delta == 0) return HTMGRR_OK;
    WGL_HTMGR_T *d = pt_doc;
    // Summed in 64 bits, so an extreme delta cannot overflow.
    int64_t t = static_cast<int64_t>(pen_pos(d)) + i4_delta;
    uint64_t fill = 0;
    Sec *from_sec = d->pt_pen_sec;
    Row *from_row = d->pt_pen_row;
    if (i4_delta < 0) {
        // Backward moves stop at position 1.
        if (t <= 0) t = 1;
        if (ui4_type == WGL_HTMGR_MOVE_IN_PARAG && t < parag_first(d->pt_pen_parag)) t = parag_first(d->pt_pen_parag);
        // The searches run forward only, so a move back has to start from the beginning of the
        // document.
        from_sec = d->t_sec_head.pt_next;
        from_row = d->t_row_head.pt_next;
    } else if (ui4_type != WGL_HTMGR_MOVE_FREE) {
        int64_t mark = parag_mark(d->pt_pen_parag);
        if (t > mark) {
            // The part of the move beyond the paragraph mark becomes padding. With the pen at 18,
            // the mark at 20 and a delta of 5, the pen goes to 20 and 3 fill characters are
            // written.
            if (is_fill(ui4_type)) fill = static_cast<uint64_t>(t - mark);
            t = mark;
        }
    }
    if (!has_room(d, fill)) return HTMGRR_NO_ROOM;
    // The fill is written in the pen paragraph, at or after the pen's row.
    if (fill > 0) {
        if (int32_t i4 = check_measurable(d, d->pt_pen_row, &d->h_eff_font); i4 != HTMGRR_OK) return i4;
    }
    if (t > 0xFFFF) t = 0xFFFF;  // clamped to the last section by the search
    // The pen goes to its place before the fill is written, because the fill is inserted at the
    // pen.
    if (place(d, from_sec, from_row, static_cast<uint32_t>(t)) != HTMGRR_OK) return _htmgr_recover(d);
    if (fill > 0 && _htmgr_write_fill(d, fill_run(ui4_type), static_cast<uint32_t>(fill)) != HTMGRR_OK) {
        return _htmgr_recover(d);
    }
    return HTMGRR_OK;
}

// Puts the pen on a column of paragraph p or, when p is null, of the last of ui4_add paragraphs
// appended at the end. A column behind the mark is padded if ui4_fill is a fill type. Room and
// fonts are checked before the first change.
int32_t _htmgr_locate_pen(WGL_HTMGR_T *d, uint32_t ui4_add, uint32_t ui4_col, uint32_t ui4_fill, WGL_HTMGR_PARAG_T *p,
                          BOOL_T *pb_added) {
    if (pb_added != nullptr) *pb_added = FALSE;
    // Room for the marks and the fill, before anything changes.
    uint64_t e = p != nullptr ? parag_mark(p) - parag_first(p) + 1u : 1u;
    // e counts the paragraph's units including its mark, or 1 for a new one that is just a mark.
    // With 5 characters e is 6: column 5 is the mark itself and needs nothing, column 8 needs 9 -
    // 6 = 3.
    uint64_t pad = is_fill(ui4_fill) && ui4_col + 1u > e ? ui4_col + 1u - e : 0;
    if (!has_room(d, ui4_add + pad)) return HTMGRR_NO_ROOM;
    if (pad > 0 || ui4_add > 0) {
        // Padding changes rows from p's first one on, and appending changes the end, which the
        // pen's row does not lie behind. The pen's font matters only when padding will be written
        // with it.
        int32_t i4 =
            check_measurable(d, p != nullptr ? p->pt_first_row : d->pt_pen_row, pad > 0 ? &d->h_eff_font : nullptr);
        if (i4 != HTMGRR_OK) return i4;
    }
    bool placed = false;
    if (p == nullptr) {
        Row *last_row = d->t_row_head.pt_next;
        while (last_row->pt_next != nullptr) last_row = last_row->pt_next;
        pen_to_mark(d, last_row->pt_parag);
        d->ui2_pen_off = 0;
        for (uint32_t i = 0; i < ui4_add; ++i) {
            // Set before the attempt, so the caller hears of the change even if this insertion
            // fails.
            if (pb_added != nullptr) *pb_added = TRUE;
            int32_t i4 = wgl_htmgr_insert_cr(d);
            if (i4 != HTMGRR_OK) return i4;
        }
        // The new paragraph is read back from the pen, so this relies on each inserted break
        // leaving the pen in it.
        p = d->pt_pen_parag;
        placed = true;
    }
    uint32_t first = parag_first(p);
    uint32_t count = parag_mark(p) - first + 1u;
    if (ui4_col + 1u > count) {
        // Freshly added paragraphs already have the pen in place; an existing one needs it moved
        // to the mark, where the padding goes in.
        if (!placed) pen_to_mark(d, p);
        // Without a fill type, a column too far right simply leaves the pen on the mark, which
        // counts as success.
        if (!is_fill(ui4_fill)) return HTMGRR_OK;
        if (pb_added != nullptr) *pb_added = TRUE;
        int32_t i4 = _htmgr_write_fill(d, fill_run(ui4_fill), ui4_col + 1u - count);
        return i4 < 0 ? i4 : HTMGRR_OK;
    }
    uint32_t pos = first + ui4_col;
    Row *r = p->pt_first_row;
    while (row_last(r) < pos) {
        // The position was computed to lie within this paragraph, so passing its last row means
        // that rows and text disagree.
        if (r == p->pt_last_row) return HTMGRR_INTERNAL;
        r = r->pt_next;
    }
    Sec *s = r->pt_first_sec;
    while (s->t_range.ui2_end < pos && s != r->pt_last_sec) s = s->pt_next;
    if (s->t_range.ui2_start > pos || s->t_range.ui2_end < pos) return HTMGRR_INTERNAL;
    d->pt_pen_sec = s;
    d->ui2_pen_off = static_cast<uint16_t>(pos - s->t_range.ui2_start);
    d->pt_pen_row = r;
    d->pt_pen_parag = p;
    return HTMGRR_OK;
}

int32_t wgl_htmgr_move_pen_to_col(WGL_HTMGR_T *pt_doc, uint16_t ui2_col, uint32_t ui4_fill) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    // Works within the pen's own paragraph, so no paragraph is added.
    int32_t i4 = _htmgr_locate_pen(pt_doc, 0, ui2_col, ui4_fill, pt_doc->pt_pen_parag, nullptr);
    if (i4 == HTMGRR_NO_ROOM || i4 == HTMGRR_INV_ARG) return i4;  // refused before any change
    return i4 != HTMGRR_OK ? _htmgr_recover(pt_doc) : HTMGRR_OK;
}

int32_t wgl_htmgr_set_pen_parag_location(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_PARAG_LOCATION_T *pt_loc,
                                         uint32_t ui4_fill, BOOL_T *pb_added) {
    if (!live(pt_doc) || pt_loc == nullptr) return HTMGRR_INV_ARG;
    uint32_t num = 0;
    Parag *p = parag_at(pt_doc, pt_loc->ui2_parag, &num);
    WGL_HTMGR_PARAG_LOCATION_T loc = *pt_loc;
    // The paragraph has already been looked up by index; a count left here would make set_location
    // step on from it a second time.
    loc.ui2_parag = 0;
    // With 3 paragraphs and index 5 asked for, 5 - 3 + 1 = 3 are appended, and the last of them
    // has index 5.
    return set_location(pt_doc, p, p == nullptr ? pt_loc->ui2_parag - num + 1u : 0u, &loc, ui4_fill, pb_added);
}

int32_t wgl_htmgr_set_pen_parag_location_from_row(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_PARAG_LOCATION_T *pt_loc,
                                                  uint32_t ui4_fill, uint16_t ui2_row, BOOL_T *pb_added) {
    if (!live(pt_doc) || pt_loc == nullptr) return HTMGRR_INV_ARG;
    Row *r = pt_doc->t_row_head.pt_next;
    for (uint32_t i = 0; i < ui2_row && r != nullptr; ++i) r = r->pt_next;
    // A row past the end has no paragraph to count from. Counting then begins with the first
    // appended one, so index 0 adds one paragraph.
    if (r == nullptr) return set_location(pt_doc, nullptr, pt_loc->ui2_parag + 1u, pt_loc, ui4_fill, pb_added);
    return set_location(pt_doc, r->pt_parag, 0, pt_loc, ui4_fill, pb_added);
}

int32_t wgl_htmgr_get_pen_parag_location(WGL_HTMGR_T *pt_doc, WGL_HTMGR_PARAG_LOCATION_T *pt_loc) {
    if (!live(pt_doc) || pt_loc == nullptr) return HTMGRR_INV_ARG;
    pt_loc->ui2_parag = 0;
    pt_loc->ui2_col = 0;
    uint32_t n = 0;
    Parag *p = pt_doc->t_parag_head.pt_next;
    while (p != nullptr && p != pt_doc->pt_pen_parag) {
        p = p->pt_next;
        ++n;
    }
    // A pen paragraph that is not in the list means the document's structures disagree, hence the
    // recovery.
    if (p == nullptr) return _htmgr_recover(pt_doc);
    pt_loc->ui2_parag = static_cast<uint16_t>(n);
    pt_loc->ui2_col = static_cast<uint16_t>(pen_pos(pt_doc) - parag_first(p));
    return HTMGRR_OK;
}

int32_t wgl_htmgr_move_pen_to_next_parag_start(WGL_HTMGR_T *pt_doc, BOOL_T *pb_added) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    if (pb_added != nullptr) *pb_added = FALSE;
    Parag *next = pt_doc->pt_pen_parag->pt_next;
    if (next != nullptr) {
        Row *r = next->pt_first_row;
        pt_doc->pt_pen_sec = r->pt_first_sec;
        pt_doc->ui2_pen_off = r->ui2_start_off;
        pt_doc->pt_pen_row = r;
        pt_doc->pt_pen_parag = next;
        return HTMGRR_OK;
    }
    if (!has_room(pt_doc, 1)) return HTMGRR_NO_ROOM;
    if (int32_t i4 = check_measurable(pt_doc, pt_doc->pt_pen_row, nullptr); i4 != HTMGRR_OK) return i4;
    // No paragraph follows, so a break is inserted at the mark of the last one, which opens a new
    // paragraph at the end.
    pen_to_mark(pt_doc, pt_doc->pt_pen_parag);
    pt_doc->ui2_pen_off = 0;
    if (pb_added != nullptr) *pb_added = TRUE;
    int32_t i4 = wgl_htmgr_insert_cr(pt_doc);
    return i4 != HTMGRR_OK ? _htmgr_recover(pt_doc) : HTMGRR_OK;
}

int32_t wgl_htmgr_insert_empty_parags(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, uint16_t ui2_count) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    if (ui2_count == 0) return HTMGRR_OK;
    // The pen is remembered as paragraph and column, because row and paragraph pointers do not
    // outlive the insertions.
    WGL_HTMGR_PARAG_LOCATION_T saved;
    int32_t i4 = wgl_htmgr_get_pen_parag_location(pt_doc, &saved);
    if (i4 != HTMGRR_OK) return i4;
    uint32_t num = 0;
    parag_at(pt_doc, 0, &num);
    // The index must name an existing paragraph; appending behind the last one is refused.
    if (num == 0 || ui2_index >= num) return HTMGRR_INV_ARG;
    if (!has_room(pt_doc, ui2_count)) return HTMGRR_NO_ROOM;
    if (i4 = check_measurable(pt_doc, nullptr, nullptr); i4 != HTMGRR_OK) return i4;
    // Breaks inserted at column 0 push the paragraph now at this index down.
    WGL_HTMGR_PARAG_LOCATION_T at = {ui2_index, 0};
    i4 = wgl_htmgr_set_pen_parag_location(pt_doc, &at, 3, nullptr);
    if (i4 != HTMGRR_OK) return i4;
    for (uint16_t i = 0; i < ui2_count; ++i) {
        i4 = wgl_htmgr_insert_cr(pt_doc);
        if (i4 != HTMGRR_OK) return i4;
    }
    // If the pen's paragraph was at or behind the insertion, it has moved down: with index 2 and
    // count 3, paragraph 4 becomes 7, while paragraph 1 stays. The column is unchanged.
    if (saved.ui2_parag >= ui2_index) saved.ui2_parag = static_cast<uint16_t>(saved.ui2_parag + ui2_count);
    i4 = wgl_htmgr_set_pen_parag_location(pt_doc, &saved, 3, nullptr);
    return i4 < 0 ? i4 : HTMGRR_OK;
}

int32_t wgl_htmgr_curr_pen_location_get_left_char_in_parag(WGL_HTMGR_T *pt_doc, UTF16_T *pw2_char) {
    if (!live(pt_doc) || pw2_char == nullptr) return HTMGRR_INV_ARG;
    uint32_t p = pen_pos(pt_doc);
    // At a paragraph's first unit, what lies to the left belongs to another paragraph, so the call
    // is refused.
    if (p == parag_first(pt_doc->pt_pen_parag)) return HTMGRR_INV_ARG;
    *pw2_char = pt_doc->t_tbm.pw2s_buf[p - 1];
    return HTMGRR_OK;
}

BOOL_T wgl_htmgr_is_cursor_offset_in_cursor_row(WGL_HTMGR_T *pt_doc, int32_t i4_delta) {
    if (!live(pt_doc)) return FALSE;
    int64_t t = static_cast<int64_t>(pen_pos(pt_doc)) + i4_delta;
    // Compared in 64 bits, so a large negative delta does not wrap into the row's range.
    return t >= 0 && t >= row_first(pt_doc->pt_pen_row) && t <= row_last(pt_doc->pt_pen_row) ? TRUE : FALSE;
}

WGL_HTMGR_ROW_T *wgl_htmgr_get_current_row_num(WGL_HTMGR_T *pt_doc, uint16_t *pui2_num) {
    if (!live(pt_doc)) return nullptr;
    // Row numbers count from 1, which leaves 0 to report that the pen's row is not in the list.
    uint32_t n = 1;
    Row *r = pt_doc->t_row_head.pt_next;
    while (r != nullptr && r != pt_doc->pt_pen_row) {
        r = r->pt_next;
        ++n;
    }
    if (pui2_num != nullptr) *pui2_num = static_cast<uint16_t>(r == nullptr ? 0 : n);
    return pt_doc->pt_pen_row;
}

int32_t wgl_htmgr_set_pen_v_anchor(WGL_HTMGR_T *pt_doc, uint32_t ui4_anchor) {
    if (pt_doc == nullptr || ui4_anchor > 2) return HTMGRR_INV_ARG;
    // Changes only the pen's attribute; existing sections and their layout stay as they are.
    pt_doc->t_pen_attr.ui4_v_anchor = ui4_anchor;
    return HTMGRR_OK;
}

int32_t wgl_htmgr_set_cur_sec_v_anchor(WGL_HTMGR_T *pt_doc, uint32_t ui4_anchor) {
    // Also sets just the pen's attribute; the section under the pen is not touched.
    return wgl_htmgr_set_pen_v_anchor(pt_doc, ui4_anchor);
}

int32_t wgl_htmgr_get_pen_v_anchor(WGL_HTMGR_T *pt_doc, uint32_t *pui4_anchor) {
    if (pt_doc == nullptr || pui4_anchor == nullptr) return HTMGRR_INV_ARG;
    *pui4_anchor = pt_doc->t_pen_attr.ui4_v_anchor;
    return HTMGRR_OK;
}

}  // extern "C"
