// Deleting text from a formatted-text document: backspace in three
// flavours, clearing or deleting a row, clearing a paragraph or the rest of
// it, deleting a paragraph, and dropping the paragraphs above a row.
#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/htmgr/htmgr_layout.h"
#include "wgl/htmgr/wgl_tbm.h"

using namespace tvmw::wgl::htmgr;

namespace {

using Sec = WGL_HTMGR_SEC_T;
using Row = WGL_HTMGR_ROW_T;
using Parag = WGL_HTMGR_PARAG_T;

// A section that has lost its last unit carries the null index as its start, so the position
// arithmetic of row_first and pen_pos must not be applied to it.
bool emptied(const Sec *s) { return s->t_range.ui2_start == WGL_TBM_NULL_IDX; }

// Counts from 0 and starts behind the list head, which is a sentinel and not a row. A list that
// ends before n gives nullptr.
Row *row_at(WGL_HTMGR_T *d, uint32_t n) {
    Row *r = d->t_row_head.pt_next;
    for (uint32_t i = 0; i < n && r != nullptr; ++i) r = r->pt_next;
    return r;
}
Parag *parag_at(WGL_HTMGR_T *d, uint32_t n) {
    Parag *p = d->t_parag_head.pt_next;
    for (uint32_t i = 0; i < n && p != nullptr; ++i) p = p->pt_next;
    return p;
}
uint32_t parag_count(const WGL_HTMGR_T *d) {
    uint32_t n = 0;
    for (const Parag *p = d->t_parag_head.pt_next; p != nullptr; p = p->pt_next) ++n;
    return n;
}

// The pen after units f..l were deleted: behind them it moves back, inside
// them it goes to `inside`.
uint32_t pen_after_cut(uint32_t pen, uint32_t f, uint32_t l, uint32_t inside) {
    // With f=5 and l=8, four units go: a pen at 10 moves to 6, a pen at 6 goes to inside, and a
    // pen at 3 stays.
    if (pen > l) return pen - (l - f + 1);
    return pen >= f ? inside : pen;
}

// Deletes f..l (the section before them given), then merges on `merge`
// and lays out from around `changed`; refused first (-1101) when a text
// section that layout measures has a font the engine does not know.
int32_t cut_and_relayout(WGL_HTMGR_T *d, Sec *before, uint32_t f, uint32_t l, uint32_t pen, Sec *merge, Row *changed) {
    // This check has to come before the cut, because a refusal promises an unchanged document. The
    // range f..l is passed along as the units that are about to go.
    if (int32_t i4 = check_measurable(d, changed, nullptr, Unmeasured{f, l}); i4 != HTMGRR_OK) return i4;
    // A failed delete ends in _htmgr_recover, which lays an empty document and returns HTMGRR_OK
    // when that works. HTMGRR_OK therefore does not prove that the remaining text survived.
    if (wgl_tbm_del_chars_by_bci(&d->t_tbm, &before->t_range, static_cast<uint16_t>(f), static_cast<uint16_t>(l)) !=
        HTMGRR_OK) {
        return _htmgr_recover(d);
    }
    return relayout(d, merge, pen, changed);
}

// A backspace refused before any change (-1101) is answered as it is.
int32_t backspace_or_recover(WGL_HTMGR_T *d) {
    // HTMGRR_INV_ARG means nothing was touched, so the document is kept. Any other failure may
    // have left text and records out of step, and the document is emptied instead.
    int32_t i4 = wgl_htmgr_backspace(d);
    if (i4 == HTMGRR_INV_ARG) return i4;
    return i4 != HTMGRR_OK ? _htmgr_recover(d) : HTMGRR_OK;
}

}  // namespace

extern "C" {

// Deletes the unit before the pen, which may be a paragraph mark and then joins two paragraphs.
// The steps are: find the section and row that hold the unit, check the fonts, cut, place the pen,
// lay out. At the very start of the document it answers HTMGRR_OK with nothing changed.
int32_t wgl_htmgr_backspace(WGL_HTMGR_T *pt_doc) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    Sec *pen = d->pt_pen_sec;
    if (d->ui2_pen_off == 0 && pen == d->t_sec_head.pt_next) return HTMGRR_OK;
    uint32_t pos = pen_pos(d) - 1;
    // With the pen at the start of a row, the deleted unit belongs to the row above, so the layout
    // has to begin there. If the pen's row starts at 8 and the pen is at 8, pos is 7 and the
    // previous row is taken.
    Row *changed = pos >= row_first(d->pt_pen_row) ? d->pt_pen_row : d->pt_pen_row->pt_prev;
    // At offset 0 the unit before the pen is the last one of the previous section.
    Sec *lost = d->ui2_pen_off > 0 ? pen : pen->pt_prev;
    if (int32_t i4 = check_measurable(d, changed, nullptr, Unmeasured{pos, pos}); i4 != HTMGRR_OK) return i4;
    // This delete takes offsets within the section, unlike the by_bci call in cut_and_relayout,
    // which takes buffer positions. A section starting at 5 with pos 7 gives offset 2.
    uint16_t off = static_cast<uint16_t>(pos - lost->t_range.ui2_start);
    if (wgl_tbm_del_chars_in_range(&d->t_tbm, &lost->t_range, off, off) != HTMGRR_OK) return _htmgr_recover(d);
    // An emptied section cannot hold the pen, so relayout gets the section before it as the merge
    // point and pos as the pen position.
    if (emptied(lost)) return relayout(d, lost->pt_prev, pos, changed);
    Sec *s = nullptr;
    uint16_t o = 0;
    // The search starts one section early, unless that section is itself emptied and has no
    // position to compare with pos.
    Sec *from = lost->pt_prev->t_range.ui2_start != WGL_TBM_NULL_IDX ? lost->pt_prev : lost;
    if (_htmgr_find_sec_by_pos(from, pos, FALSE, &s, &o) != HTMGRR_OK) return _htmgr_recover(d);
    // No merge section is passed below, so the pen is set here, before the layout runs.
    d->pt_pen_sec = s;
    d->ui2_pen_off = o;
    return relayout(d, nullptr, pos, changed);
}

// At the first position of a paragraph the unit before the pen is the previous paragraph's mark.
// Stopping there with HTMGRR_OK keeps the two paragraphs apart.
int32_t wgl_htmgr_backspace_keep_in_parag(WGL_HTMGR_T *pt_doc) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    if (pen_pos(pt_doc) == parag_first(pt_doc->pt_pen_parag)) return HTMGRR_OK;
    return backspace_or_recover(pt_doc);
}

// Inside a paragraph this is a plain backspace. At the start of a paragraph with text it does
// nothing. In an empty paragraph the pen first jumps back over the adjoining marks, and the
// backspace then takes the unit before them, so the marks themselves stay.
int32_t wgl_htmgr_backspace_skip_empty_parag(WGL_HTMGR_T *pt_doc) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    if (pen_pos(d) != parag_first(d->pt_pen_parag)) return backspace_or_recover(d);
    if (pen_pos(d) == 1 || !is_mark(d->pt_pen_sec)) return HTMGRR_OK;
    // With text at 1 and 2, marks at 3, 4 and 5 and the pen at 5, s ends on the mark at 3 and the
    // backspace deletes the unit at 2. The walk must stop at the list head, which is a mark too.
    Sec *s = d->pt_pen_sec;
    while (s->pt_prev != &d->t_sec_head && is_mark(s->pt_prev)) s = s->pt_prev;
    // Finds the row that holds s: the first one whose last position reaches the start of s.
    Row *r = d->t_row_head.pt_next;
    while (r != nullptr && row_last(r) < s->t_range.ui2_start) r = r->pt_next;
    if (r == nullptr) return HTMGRR_INTERNAL;
    Sec *const pen_sec = d->pt_pen_sec;
    const uint16_t pen_off = d->ui2_pen_off;
    Row *const pen_row = d->pt_pen_row;
    Parag *const pen_parag = d->pt_pen_parag;
    // The four pen fields move together, because the backspace picks the changed row from the
    // pen's row and the position from its section.
    d->pt_pen_sec = s;
    d->ui2_pen_off = 0;
    d->pt_pen_row = r;
    d->pt_pen_parag = r->pt_parag;
    int32_t i4 = backspace_or_recover(d);
    if (i4 == HTMGRR_INV_ARG) {  // refused: the pen goes back where it was
        d->pt_pen_sec = pen_sec;
        d->ui2_pen_off = pen_off;
        d->pt_pen_row = pen_row;
        d->pt_pen_parag = pen_parag;
    }
    return i4;
}

// Deletes the text of one row and merges and lays out from there. The mark at the end of a row
// stays unless b_del_mark is set, the row is the whole paragraph and another paragraph remains.
// The sole row of a document is handled by emptying the document.
int32_t _htmgr_clear_row(WGL_HTMGR_T *d, uint16_t ui2_row, BOOL_T b_del_mark) {
    Row *row = row_at(d, ui2_row);
    if (row == nullptr) return HTMGRR_INV_ARG;
    if (d->ui2_row_num == 1) return wgl_htmgr_del_all(d);
    uint32_t b = row_first(row);
    uint32_t a = row_last(row);
    // A row that is its paragraph's first and also ends in the mark is the entire paragraph, so
    // taking the mark removes that paragraph. The last row of a longer paragraph keeps its mark,
    // as the rows above still need it.
    if (is_mark(row->pt_last_sec) && !(b_del_mark && row->pt_parag->pt_first_row == row && parag_count(d) > 1)) {
        if (a == b) return HTMGRR_OK;
        --a;
    }
    if (a < b || b == 0) return HTMGRR_INTERNAL;
    // A pen inside the row goes to the unit before it. For a row at 4..6, a pen at 5 goes to 3 and
    // a pen at 9 to 6. Position 0 belongs to the head's mark, so a row starting at 1 leaves the
    // pen at 1.
    uint32_t pen = pen_after_cut(pen_pos(d), b, a, b > 1 ? b - 1 : 1);
    // The first row needs no special case: its pt_prev is the head row, whose last section is the
    // head section.
    return cut_and_relayout(d, row->pt_first_sec->pt_prev, b, a, pen, row->pt_prev->pt_last_sec, row);
}

int32_t wgl_htmgr_clear_row(WGL_HTMGR_T *pt_doc, uint16_t ui2_row) {
    if (!live(pt_doc) || ui2_row >= pt_doc->ui2_row_num) return HTMGRR_INV_ARG;
    int32_t i4 = _htmgr_clear_row(pt_doc, ui2_row, FALSE);
    if (i4 == HTMGRR_INV_ARG) return i4;
    return i4 != HTMGRR_OK ? _htmgr_recover(pt_doc) : HTMGRR_OK;
}

// Differs from wgl_htmgr_clear_row in passing TRUE, so a paragraph of one row goes together with
// its mark when others remain.
int32_t wgl_htmgr_del_row(WGL_HTMGR_T *pt_doc, uint16_t ui2_row) {
    if (!live(pt_doc) || ui2_row >= pt_doc->ui2_row_num) return HTMGRR_INV_ARG;
    int32_t i4 = _htmgr_clear_row(pt_doc, ui2_row, TRUE);
    if (i4 == HTMGRR_INV_ARG) return i4;
    return i4 != HTMGRR_OK ? _htmgr_recover(pt_doc) : HTMGRR_OK;
}

// Removes the text from the first position up to the unit before the mark, so the paragraph stays
// as an empty one. One that starts with its mark is already empty and is left alone.
int32_t _htmgr_clear_parag(WGL_HTMGR_T *d, WGL_HTMGR_PARAG_T *p) {
    if (is_mark(p->pt_first_row->pt_first_sec)) return HTMGRR_OK;
    uint32_t f = parag_first(p);
    uint32_t l = parag_mark(p) - 1;
    // A pen in this paragraph ends at f, where the mark lands. With f=4 and the mark at 9, five
    // units go, and a pen at 12 in a later paragraph moves to 7.
    uint32_t pen = p == d->pt_pen_parag ? f : pen_after_cut(pen_pos(d), f, l, f);
    Sec *before = p->pt_first_row->pt_first_sec->pt_prev;
    return cut_and_relayout(d, before, f, l, pen, before, p->pt_first_row);
}

int32_t wgl_htmgr_clear_current_paragraph(WGL_HTMGR_T *pt_doc) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    int32_t i4 = _htmgr_clear_parag(pt_doc, pt_doc->pt_pen_parag);
    return i4 < 0 ? i4 : HTMGRR_OK;
}

int32_t wgl_htmgr_clear_paragraph(WGL_HTMGR_T *pt_doc, uint16_t ui2_index) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    Parag *p = parag_at(pt_doc, ui2_index);
    if (p == nullptr) return HTMGRR_INV_ARG;
    int32_t i4 = _htmgr_clear_parag(pt_doc, p);
    return i4 < 0 ? i4 : HTMGRR_OK;
}

// Deletes from the pen up to the mark, which then lands on the pen's position. With the pen at 5
// and the mark at 9, units 5..8 go and both are at 5.
int32_t wgl_htmgr_clear_to_eop(WGL_HTMGR_T *pt_doc) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    uint32_t pen = pen_pos(d);
    uint32_t mark = parag_mark(d->pt_pen_parag);
    if (pen >= mark) return HTMGRR_OK;
    // At offset 0 the pen's section may lose all its units, so the merge starts from the section
    // before it. Otherwise the units before the pen keep the section alive.
    Sec *merge = d->ui2_pen_off == 0 ? d->pt_pen_sec->pt_prev : d->pt_pen_sec;
    return cut_and_relayout(d, d->pt_pen_sec->pt_prev, pen, mark - 1, pen, merge, d->pt_pen_row);
}

int32_t wgl_htmgr_del_paragraph(WGL_HTMGR_T *pt_doc, uint16_t ui2_index) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    Parag *p = parag_at(d, ui2_index);
    if (p == nullptr) return HTMGRR_INV_ARG;
    if (d->t_parag_head.pt_next->pt_next == nullptr) return wgl_htmgr_del_all(d);
    uint32_t f = parag_first(p);
    uint32_t l = parag_mark(p);
    // A pen inside the paragraph goes to the mark of the paragraph above, or to 1 when the first
    // paragraph is deleted.
    uint32_t pen = pen_after_cut(pen_pos(d), f, l, f > 1 ? f - 1 : 1);
    if (int32_t i4 = check_measurable(d, p->pt_first_row, nullptr, Unmeasured{f, l}); i4 != HTMGRR_OK) return i4;
    // For the first paragraph prev is the list head, whose last row and section are the head row
    // and head section, so the lines below work unchanged.
    Parag *prev = p->pt_prev;
    Sec *mark_before = prev->pt_last_row->pt_last_sec;
    if (wgl_tbm_del_chars_by_bci(&d->t_tbm, &mark_before->t_range, static_cast<uint16_t>(f),
                                 static_cast<uint16_t>(l)) != HTMGRR_OK) {
        return _htmgr_recover(d);
    }
    Sec *s = nullptr;
    uint16_t off = 0;
    if (_htmgr_merge_secs(d, mark_before, pen, &s, &off) != HTMGRR_OK) return _htmgr_recover(d);
    d->pt_pen_sec = s;
    d->ui2_pen_off = off;
    return relayout_from(d, prev->pt_last_row, prev);
}

// Deletes whole paragraphs, so rows of the target's own paragraph that lie above it stay. Through
// pui2_new the caller learns the row's index afterwards: it is unchanged when nothing was deleted,
// 0 when the document was emptied or the layout failed, and otherwise counted anew.
int32_t wgl_htmgr_del_paragraphs_before_row_index(WGL_HTMGR_T *pt_doc, uint16_t ui2_row, uint16_t *pui2_new) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    if (pui2_new != nullptr) *pui2_new = ui2_row;
    Row *row = ui2_row < d->ui2_row_num ? row_at(d, ui2_row) : nullptr;
    if (row == nullptr) return HTMGRR_INV_ARG;
    if (row->pt_parag == d->t_parag_head.pt_next) return HTMGRR_OK;
    uint32_t l = parag_mark(row->pt_parag->pt_prev);
    uint32_t old_first = row_first(row);
    if (l < 1 || l >= old_first) return HTMGRR_INTERNAL;
    // The layout after it measures what the row starts with, and on.
    if (int32_t i4 = check_measurable(d, nullptr, nullptr, Unmeasured{1, l}); i4 != HTMGRR_OK) return i4;
    uint32_t pen = pen_after_cut(pen_pos(d), 1, l, 1);
    if (wgl_tbm_del_chars_by_bci(&d->t_tbm, &d->t_sec_head.t_range, 1, static_cast<uint16_t>(l)) != HTMGRR_OK) {
        if (pui2_new != nullptr) *pui2_new = 0;
        return _htmgr_recover(d);
    }
    Sec *s = nullptr;
    uint16_t off = 0;
    int32_t i4 = _htmgr_merge_secs(d, &d->t_sec_head, pen, &s, &off);
    if (i4 == HTMGRR_OK) {
        d->pt_pen_sec = s;
        d->ui2_pen_off = off;
        i4 = relayout_from(d, &d->t_row_head, &d->t_parag_head);
    } else {
        i4 = _htmgr_recover(d);
    }
    if (pui2_new == nullptr) return i4;
    *pui2_new = 0;
    if (i4 != HTMGRR_OK) return i4;
    // Positions 1..l are gone, so the row's text moved down by l: with l=10 and a row that started
    // at 15, want is 5. Rows may break elsewhere after the layout, so the row is found by
    // position. If the first rows end at 4 and 9, the new index is 1.
    uint32_t want = old_first - l;
    Parag *first = d->t_parag_head.pt_next;
    uint16_t n = 0;
    for (Row *r = first->pt_first_row; r != first->pt_last_row && row_last(r) < want; r = r->pt_next) ++n;
    *pui2_new = n;
    return HTMGRR_OK;
}

}  // extern "C"
