// The read side of a formatted-text document and the setters of one
// section's colours and anchor: nothing here lays out or merges.
#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/htmgr/htmgr_layout.h"
#include "wgl/htmgr/wgl_tbm.h"
#include "x_uc_str.h"

using namespace tvmw::wgl::htmgr;

namespace {

using Sec = WGL_HTMGR_SEC_T;
using Row = WGL_HTMGR_ROW_T;
using Parag = WGL_HTMGR_PARAG_T;

// Walks the section list from the one after the head, so index 0 is the first real section and the
// head has no index. An index past the end gives null rather than the last section, and the
// callers turn that null into HTMGRR_INV_ARG.
Sec *sec_at(WGL_HTMGR_T *d, uint16_t index) {
    Sec *s = d->t_sec_head.pt_next;
    for (uint32_t i = 0; i < index && s != nullptr; ++i) s = s->pt_next;
    return s;
}
// The row count refuses a bad index before the list is walked. The null test inside the walk still
// ends it if the list is shorter than the count.
Row *row_at(WGL_HTMGR_T *d, uint16_t index) {
    if (index >= d->ui2_row_num) return nullptr;
    Row *r = d->t_row_head.pt_next;
    for (uint32_t i = 0; i < index && r != nullptr; ++i) r = r->pt_next;
    return r;
}
// Null is accepted and answers false, so a caller can pass the result of sec_at straight in. Both
// types keep their attributes in u.t_text, which makes that union member the right one to read
// after a true answer.
bool is_textish(const Sec *s) {
    return s != nullptr && (s->e_type == WGL_HTMGR_SEC_TYPE_TEXT || s->e_type == WGL_HTMGR_SEC_TYPE_EMPTY_TEXT);
}
// The units that count as nothing to see when a paragraph is scanned. Both ends of the last range
// belong to it: 0xEA04 and 0xEA07 are blank, 0xEA03 and 0xEA08 are content.
bool blank(UTF16_T u) {
    return u == 0x0000 || u == 0x0001 || u == 0x0009 || u == 0x000A || u == 0x0020 || u == 0x00A0 ||
           (u >= 0xEA04 && u <= 0xEA07);
}

// Mode 0 asks about structure: the paragraph is empty when its first section is already its mark.
// Any other mode asks about content and reads the text units. A paragraph holding one text section
// of two spaces is therefore not empty in mode 0, but can be in mode 1.
int32_t parag_empty(const WGL_HTMGR_T *d, const Parag *p, uint32_t mode, BOOL_T *pb_empty) {
    if (mode == 0) {
        *pb_empty = is_mark(p->pt_first_row->pt_first_sec) ? TRUE : FALSE;
        return HTMGRR_OK;
    }
    *pb_empty = TRUE;
    // The scan includes the mark's own position, so the unit stored for the mark has to be blank
    // too for the answer to stay TRUE. The first unit that is not blank settles it.
    for (uint32_t i = parag_first(p); i <= parag_mark(p); ++i) {
        if (!blank(d->t_tbm.pw2s_buf[i])) {
            *pb_empty = FALSE;
            break;
        }
    }
    return HTMGRR_OK;
}

}  // namespace

extern "C" {

// Counted by walking the list on each call, so a loop that calls this for its bound walks all
// paragraphs every time round.
uint16_t wgl_htmgr_get_paragraph_num(const WGL_HTMGR_T *pt_doc) {
    if (pt_doc == nullptr) return 0;
    uint32_t n = 0;
    for (const Parag *p = pt_doc->t_parag_head.pt_next; p != nullptr; p = p->pt_next) ++n;
    return static_cast<uint16_t>(n);
}

// The count is cleared before the document is tested, so a caller that passes a counter reads 0
// for a missing document as well as for one without rows. The returned row belongs to the
// document's list.
WGL_HTMGR_ROW_T *wgl_htmgr_get_last_row(WGL_HTMGR_T *pt_doc, uint16_t *pui2_count) {
    if (pui2_count != nullptr) *pui2_count = 0;
    if (pt_doc == nullptr) return nullptr;
    uint32_t n = 0;
    Row *last = nullptr;
    for (Row *r = pt_doc->t_row_head.pt_next; r != nullptr; r = r->pt_next, ++n) last = r;
    if (pui2_count != nullptr) *pui2_count = static_cast<uint16_t>(n);
    return last;
}

// An index out of range also stores null in *ppt_row, so an old pointer does not survive the call.
int32_t wgl_htmgr_get_row_info(WGL_HTMGR_T *pt_doc, uint16_t ui2_row, WGL_HTMGR_ROW_T **ppt_row) {
    if (pt_doc == nullptr || ppt_row == nullptr) return HTMGRR_INV_ARG;
    *ppt_row = row_at(pt_doc, ui2_row);
    return *ppt_row != nullptr ? HTMGRR_OK : HTMGRR_INV_ARG;
}

// The length is the distance between the row's first and last positions, not the number of
// positions: a row running from 10 to 14 answers 4.
int32_t wgl_htmgr_get_row_length(WGL_HTMGR_T *pt_doc, uint16_t ui2_row, uint16_t *pui2_len) {
    if (pt_doc == nullptr || pui2_len == nullptr) return HTMGRR_INV_ARG;
    *pui2_len = 0;
    Row *r = row_at(pt_doc, ui2_row);
    if (r == nullptr) return HTMGRR_INV_ARG;
    *pui2_len = static_cast<uint16_t>(row_last(r) - row_first(r));
    return HTMGRR_OK;
}

// Sections are compared by address, not by content. The index is the one that sec_at takes. A
// failed search stores 0, which is also the index of the first section, so the return code has to
// be looked at first.
int32_t wgl_htmgr_get_sec_id(const WGL_HTMGR_T *pt_doc, const WGL_HTMGR_SEC_T *pt_sec, uint16_t *pui2_index) {
    if (pt_doc == nullptr || pui2_index == nullptr) return HTMGRR_INV_ARG;
    uint32_t n = 0;
    for (const Sec *s = pt_doc->t_sec_head.pt_next; s != nullptr; s = s->pt_next, ++n) {
        if (s == pt_sec) {
            *pui2_index = static_cast<uint16_t>(n);
            return HTMGRR_OK;
        }
    }
    *pui2_index = 0;
    return HTMGRR_INV_ARG;
}

// Finds the rows that a run of sections touches. Rows are walked in order and, within each, the
// sections from its first to its last. A section wrapped over several rows is met once in each: if
// section 1 lies in rows 0, 1 and 2, the range 1 to 1 gives first row 0 and last row 2.
int32_t wgl_htmgr_get_line_range_by_sec_range(WGL_HTMGR_T *pt_doc, uint16_t ui2_first, uint16_t ui2_last,
                                              uint16_t *pui2_first_row, uint16_t *pui2_last_row) {
    if (pt_doc == nullptr || pui2_first_row == nullptr || pui2_last_row == nullptr) return HTMGRR_INV_ARG;
    *pui2_first_row = *pui2_last_row = 0;
    // A last section before the first is refused.
    if (ui2_last < ui2_first) return HTMGRR_INV_ARG;
    Sec *si = sec_at(pt_doc, ui2_first);
    Sec *sj = sec_at(pt_doc, ui2_last);
    if (si == nullptr || sj == nullptr) return HTMGRR_INV_ARG;
    bool first_found = false;
    uint32_t n = 0;
    for (Row *r = pt_doc->t_row_head.pt_next; r != nullptr; r = r->pt_next, ++n) {
        for (Sec *s = r->pt_first_sec;; s = s->pt_next) {
            // Reaching the section after the range means no later row can hold part of it. When
            // the range ends with the document's last section there is no such section, and the
            // walk ends with the rows instead.
            if (s == sj->pt_next) return HTMGRR_OK;
            // Only the first meeting counts for the start of the range. The row stored for its end
            // is overwritten at each meeting, so the last one stays.
            if (s == si && !first_found) {
                first_found = true;
                *pui2_first_row = static_cast<uint16_t>(n);
            }
            if (s == sj) *pui2_last_row = static_cast<uint16_t>(n);
            if (s == r->pt_last_sec) break;
        }
    }
    return HTMGRR_OK;
}

// Turns a distance from the pen into the row, the section and the offset in that section. The row
// is stored only after the section was found, so a failed search leaves *ppt_row null.
int32_t wgl_htmgr_find_info_from_cursor(WGL_HTMGR_T *pt_doc, int32_t i4_delta, WGL_HTMGR_ROW_T **ppt_row,
                                        WGL_HTMGR_SEC_T **ppt_sec, uint16_t *pui2_off) {
    if (!live(pt_doc) || ppt_row == nullptr || ppt_sec == nullptr || pui2_off == nullptr) return HTMGRR_INV_ARG;
    *ppt_row = nullptr;
    *ppt_sec = nullptr;
    *pui2_off = 0;
    // Added in 64 bits, so a large delta of either sign cannot wrap into a valid position.
    int64_t pos = static_cast<int64_t>(pen_pos(pt_doc)) + i4_delta;
    // Position 0 is refused as well as anything before it: with the pen at 5, a delta of -4
    // reaches position 1 and is accepted, while -5 reaches 0 and is not.
    if (pos <= 0 || pos >= pt_doc->t_tbm.ui2_len) return HTMGRR_INV_ARG;
    for (Row *r = pt_doc->t_row_head.pt_next; r != nullptr; r = r->pt_next) {
        if (pos >= row_first(r) && pos <= row_last(r)) {
            int32_t i4 = _htmgr_find_sec_by_pos(r->pt_first_sec, static_cast<uint32_t>(pos), FALSE, ppt_sec, pui2_off);
            if (i4 < 0) return i4;
            *ppt_row = r;
            return HTMGRR_OK;
        }
    }
    // The position was inside the text, yet no row covers it: the rows and the buffer disagree,
    // which is not the caller's mistake.
    return HTMGRR_INTERNAL;
}

// No address for a missing document or section, a document without its
// buffer, or a unit outside the text (an emptied range starts far past it).
UTF16_T *wgl_htmgr_get_text(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_SEC_T *pt_sec, uint16_t ui2_off) {
    // The sum is made in 32 bits, so a start near 65535 plus an offset cannot wrap back into the
    // text. The offset is held against the length of the whole text, not the end of the section,
    // so a larger one reaches into the sections that follow.
    if (pt_doc == nullptr || pt_sec == nullptr || pt_doc->t_tbm.pw2s_buf == nullptr ||
        static_cast<uint32_t>(pt_sec->t_range.ui2_start) + ui2_off >= pt_doc->t_tbm.ui2_len) {
        return nullptr;
    }
    return wgl_tbm_get_text(&pt_doc->t_tbm, &pt_sec->t_range, ui2_off);
}

int32_t wgl_htmgr_check_current_parag_empty(const WGL_HTMGR_T *pt_doc, uint32_t ui4_mode, BOOL_T *pb_empty) {
    if (!live(pt_doc) || pb_empty == nullptr) return HTMGRR_INV_ARG;
    return parag_empty(pt_doc, pt_doc->pt_pen_parag, ui4_mode, pb_empty);
}

// The paragraph index counts from 0. Once the document is accepted, *pb_empty is FALSE even when
// the index is refused.
int32_t wgl_htmgr_check_parag_empty(const WGL_HTMGR_T *pt_doc, uint16_t ui2_index, uint32_t ui4_mode,
                                    BOOL_T *pb_empty) {
    if (!live(pt_doc) || pb_empty == nullptr) return HTMGRR_INV_ARG;
    *pb_empty = FALSE;
    const Parag *p = pt_doc->t_parag_head.pt_next;
    for (uint32_t i = 0; i < ui2_index && p != nullptr; ++i) p = p->pt_next;
    if (p == nullptr) return HTMGRR_INV_ARG;
    return parag_empty(pt_doc, p, ui4_mode, pb_empty);
}

// Gives the attributes of the first section with real text. Emptied text, tabs and images before
// it are passed over. A paragraph with none is refused and *pt_attr keeps what it held.
int32_t wgl_htmgr_get_parag_first_text_sec_attr(const WGL_HTMGR_T *pt_doc, uint16_t ui2_index,
                                                WGL_HTMGR_TEXT_ATTR_T *pt_attr) {
    if (pt_doc == nullptr || pt_attr == nullptr) return HTMGRR_INV_ARG;
    const Parag *p = pt_doc->t_parag_head.pt_next;
    for (uint32_t i = 0; i < ui2_index && p != nullptr; ++i) p = p->pt_next;
    if (p == nullptr) return HTMGRR_INV_ARG;
    // Sections are linked through the whole document, so the stop at the mark is what keeps the
    // search from answering with text of the next paragraph.
    for (const Sec *s = p->pt_first_row->pt_first_sec; s != nullptr && !is_mark(s); s = s->pt_next) {
        if (s->e_type == WGL_HTMGR_SEC_TYPE_TEXT) {
            *pt_attr = s->u.t_text.t_attr;
            return HTMGRR_OK;
        }
    }
    return HTMGRR_INV_ARG;
}

int32_t wgl_htmgr_sec_get_color_text(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, GL_COLOR_T *pt_clr) {
    // A null argument ends as a null section, so one is_textish test refuses missing arguments, an
    // index out of range and a section of the wrong type alike.
    Sec *s = pt_doc != nullptr && pt_clr != nullptr ? sec_at(pt_doc, ui2_index) : nullptr;
    if (!is_textish(s)) return HTMGRR_INV_ARG;
    *pt_clr = s->u.t_text.t_attr.t_clr_text;
    return HTMGRR_OK;
}
// Writes into the section in place. Unlike wgl_htmgr_text_sec_update_attr, it leaves a section
// that now equals its neighbour as a separate one.
int32_t wgl_htmgr_sec_set_color_text(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, const GL_COLOR_T *pt_clr) {
    Sec *s = pt_doc != nullptr && pt_clr != nullptr ? sec_at(pt_doc, ui2_index) : nullptr;
    if (!is_textish(s)) return HTMGRR_INV_ARG;
    s->u.t_text.t_attr.t_clr_text = *pt_clr;
    return HTMGRR_OK;
}
int32_t wgl_htmgr_sec_get_color_text_bk(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, GL_COLOR_T *pt_clr) {
    Sec *s = pt_doc != nullptr && pt_clr != nullptr ? sec_at(pt_doc, ui2_index) : nullptr;
    if (!is_textish(s)) return HTMGRR_INV_ARG;
    *pt_clr = s->u.t_text.t_attr.t_clr_bk;
    return HTMGRR_OK;
}
int32_t wgl_htmgr_sec_set_color_text_bk(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, const GL_COLOR_T *pt_clr) {
    Sec *s = pt_doc != nullptr && pt_clr != nullptr ? sec_at(pt_doc, ui2_index) : nullptr;
    if (!is_textish(s)) return HTMGRR_INV_ARG;
    s->u.t_text.t_attr.t_clr_bk = *pt_clr;
    return HTMGRR_OK;
}

// Text and images keep the anchor in different union members, so the type decides which is read.
// Marks and tabs are refused, with 0 stored.
int32_t wgl_htmgr_sec_get_v_anchor(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, uint32_t *pui4_anchor) {
    if (pt_doc == nullptr || pui4_anchor == nullptr) return HTMGRR_INV_ARG;
    *pui4_anchor = 0;
    Sec *s = sec_at(pt_doc, ui2_index);
    if (is_textish(s)) {
        *pui4_anchor = s->u.t_text.t_attr.ui4_v_anchor;
    } else if (s != nullptr && s->e_type == WGL_HTMGR_SEC_TYPE_IMAGE) {
        *pui4_anchor = s->u.t_img.t_img.ui4_v_anchor;
    } else {
        return HTMGRR_INV_ARG;
    }
    return HTMGRR_OK;
}
int32_t wgl_htmgr_sec_set_v_anchor(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, uint32_t ui4_anchor) {
    Sec *s = pt_doc != nullptr ? sec_at(pt_doc, ui2_index) : nullptr;
    if (is_textish(s)) {
        s->u.t_text.t_attr.ui4_v_anchor = ui4_anchor;
    } else if (s != nullptr && s->e_type == WGL_HTMGR_SEC_TYPE_IMAGE) {
        s->u.t_img.t_img.ui4_v_anchor = ui4_anchor;
    } else {
        return HTMGRR_INV_ARG;
    }
    return HTMGRR_OK;
}

// Answers the font the section was given, not the effective one that an override puts in its
// place. Images fall to the default case and leave *ph_font as it was.
int32_t wgl_htmgr_sec_get_font(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, HANDLE_T *ph_font) {
    Sec *s = pt_doc != nullptr && ph_font != nullptr ? sec_at(pt_doc, ui2_index) : nullptr;
    if (s == nullptr) return HTMGRR_INV_ARG;
    switch (s->e_type) {
    case WGL_HTMGR_SEC_TYPE_TEXT:
    case WGL_HTMGR_SEC_TYPE_EMPTY_TEXT: *ph_font = s->u.t_text.t_attr.h_font; return HTMGRR_OK;
    case WGL_HTMGR_SEC_TYPE_PARAG_MARK: *ph_font = s->u.t_mark.h_font; return HTMGRR_OK;
    case WGL_HTMGR_SEC_TYPE_TAB: *ph_font = s->u.t_tab.h_font; return HTMGRR_OK;
    default: return HTMGRR_INV_ARG;
    }
}

int32_t wgl_htmgr_sec_get_img_info(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, WGL_HTMGR_IMG_INFO_T *pt_info) {
    Sec *s = pt_doc != nullptr && pt_info != nullptr ? sec_at(pt_doc, ui2_index) : nullptr;
    if (s == nullptr || s->e_type != WGL_HTMGR_SEC_TYPE_IMAGE) return HTMGRR_INV_ARG;
    *pt_info = s->u.t_img.t_img;
    return HTMGRR_OK;
}

// Copies the section's text with a terminating zero. The length is stored before the room is
// tested, so a call with a null buffer answers HTMGRR_NO_ROOM together with the length, and a
// second call can bring a buffer of that length plus one.
int32_t wgl_htmgr_sec_get_text(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, UTF16_T *pw2s_buf, uint16_t ui2_size,
                               uint16_t *pui2_len) {
    if (pui2_len != nullptr) *pui2_len = 0;
    Sec *s = pt_doc != nullptr ? sec_at(pt_doc, ui2_index) : nullptr;
    if (!is_textish(s)) return HTMGRR_INV_ARG;
    // An emptied section is answered before its range is used, since that range does not describe
    // text. It still needs room for the terminator.
    if (s->e_type == WGL_HTMGR_SEC_TYPE_EMPTY_TEXT) {
        if (pw2s_buf == nullptr || ui2_size == 0) return HTMGRR_NO_ROOM;
        pw2s_buf[0] = 0;
        return HTMGRR_OK;
    }
    // Both ends of the range belong to the section: 10 to 14 is 5 units, and the buffer must then
    // hold at least 6.
    uint32_t n = static_cast<uint32_t>(s->t_range.ui2_end) - s->t_range.ui2_start + 1;
    if (pui2_len != nullptr) *pui2_len = static_cast<uint16_t>(n);
    if (pw2s_buf == nullptr || ui2_size < n + 1) return HTMGRR_NO_ROOM;
    const UTF16_T *src = wgl_tbm_get_text(&pt_doc->t_tbm, &s->t_range, 0);
    for (uint32_t i = 0; i < n; ++i) pw2s_buf[i] = src[i];
    pw2s_buf[n] = 0;
    return HTMGRR_OK;
}

// Reads u.t_text without testing the type, so the caller has to pass a text section. The
// document's colour mode takes part in the comparison.
BOOL_T wgl_htmgr_is_text_sec_attr_same_with_pen_attr(const WGL_HTMGR_T *pt_doc, const WGL_HTMGR_SEC_T *pt_sec) {
    if (pt_doc == nullptr || pt_sec == nullptr) return FALSE;
    return _htmgr_text_attr_equal(pt_doc->e_clr_mode, &pt_sec->u.t_text.t_attr, &pt_doc->t_pen_attr);
}

}  // extern "C"
