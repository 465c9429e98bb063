// The formatted-text document checker: everything the painters and the
// caption widgets rely on when they read a document's records. Returns an
// empty string when the document holds together, else the first fault.
#ifndef TVMW_TESTS_SUPPORT_HTMGR_CHECK_H
#define TVMW_TESTS_SUPPORT_HTMGR_CHECK_H

#include <cstdint>
#include <set>
#include <string>

#include "x_wgl_htmgr.h"

namespace tvmw::test {

// Checks a document in three passes and returns the text of the first fault met, or an empty
// string. The first pass walks the sections against the text buffer and collects their addresses;
// the second walks the rows over those sections, with the paragraph list advancing in step; the
// last places the pen. The order matters: row and pen pointers are looked up among records already
// walked before they are followed, so a stray pointer becomes a fault message rather than a bad
// read. The document pointer itself must not be null.
inline std::string htmgr_check(const WGL_HTMGR_T *d) {
    auto fault = [](const std::string &s) { return s; };
    const WGL_TBM_T &t = d->t_tbm;
    if (t.pw2s_buf == nullptr) return fault("no text buffer");
    const WGL_HTMGR_SEC_T *head = &d->t_sec_head;
    if (head->t_range.ui2_start != 0 || head->t_range.ui2_end != 0 || t.pw2s_buf[0] != 0x0A) {
        return fault("the head section is not the \"\\n\" at 0");
    }
    if (t.t_head.pt_next != &head->t_range) return fault("the buffer's first range is not the head section's");
    // Sections tile the buffer, in the buffer's range order.
    std::set<const WGL_HTMGR_SEC_T *> secs;
    // The next position a section must start at; 0 belongs to the head. Ends are inclusive, so a
    // text at 1..5 and its mark at 6..6 leave 7 here, which must equal the buffer length.
    uint32_t at = 1;
    const WGL_HTMGR_SEC_T *last = head;
    for (const WGL_HTMGR_SEC_T *s = head->pt_next; s != nullptr; s = s->pt_next) {
        if (s->pt_prev != last) return fault("section back link");
        // Each range is embedded in its section, so comparing addresses both ways proves that the
        // two lists run in the same order.
        if (last->t_range.pt_next != &s->t_range || s->t_range.pt_prev != &last->t_range) {
            return fault("section ranges out of the buffer's order");
        }
        const WGL_TBM_TEXT_RANGE_T &r = s->t_range;
        if (r.ui2_start == WGL_TBM_NULL_IDX) return fault("an emptied section survived");
        if (r.ui2_start != at || r.ui2_end < r.ui2_start)
            return fault("sections do not tile the buffer at " + std::to_string(at));
        uint32_t n = r.ui2_end - r.ui2_start + 1u;
        UTF16_T u = t.pw2s_buf[r.ui2_start];
        switch (s->e_type) {
        case WGL_HTMGR_SEC_TYPE_TEXT: break;
        case WGL_HTMGR_SEC_TYPE_PARAG_MARK:
            if (n != 1 || u != 0x0A) return fault("a mark that is not one \"\\n\"");
            break;
        case WGL_HTMGR_SEC_TYPE_TAB:
            if (n != 1 || u != 0x09) return fault("a tab that is not one U+0009");
            break;
        case WGL_HTMGR_SEC_TYPE_EMPTY_TEXT:
            if (n != 1 || u != 0x01) return fault("an emptied text that is not one U+0001");
            break;
        case WGL_HTMGR_SEC_TYPE_IMAGE:
            if (n != 1 || u != 0x02) return fault("an image that is not one U+0002");
            break;
        default: return fault("unknown section kind");
        }
        at = r.ui2_end + 1u;
        secs.insert(s);
        last = s;
    }
    if (at != t.ui2_len) return fault("the sections end before the buffer");
    // A document without sections passes the length test when the length is 1, and is refused
    // here: at least one mark is required.
    if (last == head || last->e_type != WGL_HTMGR_SEC_TYPE_PARAG_MARK) return fault("the last section is not a mark");
    if (last->t_range.pt_next != nullptr) return fault("ranges after the last section");

    // Rows tile the sections, a mark ends its row, paragraphs link up.
    auto pos = [](const WGL_HTMGR_SEC_T *s, uint16_t off) { return static_cast<uint32_t>(s->t_range.ui2_start) + off; };
    uint32_t next_pos = 1;
    uint32_t rows = 0;
    const WGL_HTMGR_ROW_T *prev_row = &d->t_row_head;
    // Moves on only after a row that ends with a mark, so one paragraph may span several rows.
    const WGL_HTMGR_PARAG_T *parag = d->t_parag_head.pt_next;
    const WGL_HTMGR_PARAG_T *prev_parag = &d->t_parag_head;
    bool parag_open = false;
    bool pen_row_seen = false;
    for (const WGL_HTMGR_ROW_T *r = d->t_row_head.pt_next; r != nullptr; r = r->pt_next) {
        ++rows;
        if (r->pt_prev != prev_row) return fault("row back link");
        // Must come before the position sums below, which read through both pointers.
        if (secs.count(r->pt_first_sec) == 0 || secs.count(r->pt_last_sec) == 0)
            return fault("a row outside the sections");
        if (pos(r->pt_first_sec, r->ui2_start_off) != next_pos)
            return fault("rows do not tile the sections at " + std::to_string(next_pos));
        // Inclusive, and it may fall inside a section: a text at 1..10 broken after offset 5 ends
        // one row at 6, and the next starts at offset 6, position 7.
        uint32_t end = pos(r->pt_last_sec, r->ui2_end_off);
        if (end < next_pos || end > r->pt_last_sec->t_range.ui2_end)
            return fault("a row ends outside its last section");
        // The tiling test alone would miss this: offset 3 into a section at 1..3 gives position 4,
        // the start of the next section.
        if (r->ui2_start_off > r->pt_first_sec->t_range.ui2_end - r->pt_first_sec->t_range.ui2_start) {
            return fault("a row starts outside its first section");
        }
        // A mark is the last item of its row.
        for (const WGL_HTMGR_SEC_T *s = r->pt_first_sec; s != r->pt_last_sec; s = s->pt_next) {
            if (s == nullptr) return fault("a row's last section is not after its first");
            if (s->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK) return fault("a mark inside a row");
        }
        if (parag == nullptr) return fault("a row without a paragraph");
        // The back link and first row are checked once per paragraph, at its opening row.
        if (!parag_open) {
            if (parag->pt_prev != prev_parag) return fault("paragraph back link");
            if (parag->pt_first_row != r) return fault("a paragraph's first row");
            parag_open = true;
        }
        if (r->pt_parag != parag) return fault("a row's paragraph at row " + std::to_string(rows));
        if (r == d->pt_pen_row) pen_row_seen = true;
        bool ends = r->pt_last_sec->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK;
        if (ends) {
            if (parag->pt_last_row != r) return fault("a paragraph's last row is not the row of its mark");
            prev_parag = parag;
            parag = parag->pt_next;
            parag_open = false;
        } else if (r->pt_next == nullptr) {
            return fault("the last row does not end with a mark");
        }
        next_pos = end + 1;
        prev_row = r;
    }
    if (next_pos != t.ui2_len) return fault("the rows end before the sections");
    if (parag != nullptr) return fault("paragraphs after the last row");
    if (rows != d->ui2_row_num)
        return fault("ui2_row_num " + std::to_string(d->ui2_row_num) + ", rows " + std::to_string(rows));

    // The pen lies in its section, row and paragraph.
    const WGL_HTMGR_SEC_T *ps = d->pt_pen_sec;
    if (secs.count(ps) == 0) return fault("the pen section is not in the document");
    // The pen stands on an existing unit, so a one-unit section allows offset 0 only.
    if (d->ui2_pen_off > ps->t_range.ui2_end - ps->t_range.ui2_start)
        return fault("the pen offset lies outside its section");
    if (!pen_row_seen) return fault("the pen row is not in the document");
    uint32_t p = pos(ps, d->ui2_pen_off);
    const WGL_HTMGR_ROW_T *pr = d->pt_pen_row;
    // When a section spans two rows, the offset decides: in the text at 1..10 above, pen offset 6
    // is position 7, in the second row.
    if (p < pos(pr->pt_first_sec, pr->ui2_start_off) || p > pos(pr->pt_last_sec, pr->ui2_end_off)) {
        return fault("the pen is not in its row");
    }
    // The row's paragraph was matched to the list earlier, so equality also proves that the pen's
    // paragraph is in the document.
    if (pr->pt_parag != d->pt_pen_parag) return fault("the pen paragraph is not its row's");
    return {};
}

}  // namespace tvmw::test

#endif  // TVMW_TESTS_SUPPORT_HTMGR_CHECK_H
