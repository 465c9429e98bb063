// A formatted-text document as the lines a painter or the next edit reads,
// one line per record (sections with their kinds, ranges, attributes and
// widths; rows; paragraphs; the pen), record addresses as indices: two
// documents made by different routes compare line by line.
#ifndef TVMW_TESTS_SUPPORT_HTMGR_SHAPE_H
#define TVMW_TESTS_SUPPORT_HTMGR_SHAPE_H

#include <string>
#include <vector>

#include "x_wgl_htmgr.h"

namespace tvmw::test {

template <typename T>
int htmgr_index_of(const T *first, const T *x) {
    int i = 0;
    for (const T *p = first; p != nullptr; p = p->pt_next, ++i) {
        if (p == x) return i;
    }
    return -1;
}

// Everything of a document a painter or the next edit reads, one line per
// record: sections (kind, range, attributes, widths), rows, paragraphs, the
// pen; record addresses as indices. Font handles are left out for two
// owners that each hold fonts of their own.
inline std::vector<std::string> htmgr_shape(const WGL_HTMGR_T &d, bool b_handles = true) {
    std::vector<std::string> v;
    const WGL_HTMGR_SEC_T *s0 = d.t_sec_head.pt_next;
    const WGL_HTMGR_ROW_T *r0 = d.t_row_head.pt_next;
    const WGL_HTMGR_PARAG_T *p0 = d.t_parag_head.pt_next;
    auto n = [](auto x) { return std::to_string(x); };
    for (const WGL_HTMGR_SEC_T *s = s0; s != nullptr; s = s->pt_next) {
        std::string l = "sec " + n(s->e_type) + " " + n(s->t_range.ui2_start) + ".." + n(s->t_range.ui2_end);
        if (s->e_type == WGL_HTMGR_SEC_TYPE_TEXT) {
            const WGL_HTMGR_SEC_TEXT_T &t = s->u.t_text;
            l += b_handles ? " font " + n(t.t_attr.h_font) + " eff " + n(t.h_eff_font) : std::string();
            l += " text " + n(t.t_attr.t_clr_text.u1.r) + " width " + n(t.ui2_width) + " heights " +
                 n(t.ui2_font_height) + "/" + n(t.ui2_trim_height);
        } else if (s->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK) {
            l += " justif " + n(s->u.t_mark.ui4_justif) + " indent " + n(s->u.t_mark.ui2_indent);
        }
        v.push_back(l);
    }
    for (const WGL_HTMGR_ROW_T *r = r0; r != nullptr; r = r->pt_next) {
        v.push_back("row " + n(htmgr_index_of(s0, r->pt_first_sec)) + "+" + n(r->ui2_start_off) + " " +
                    n(htmgr_index_of(s0, r->pt_last_sec)) + "+" + n(r->ui2_end_off) + " h " + n(r->ui2_height) + " d " +
                    n(r->ui2_descent) + " fw " + n(r->ui2_first_width) + " x " + n(r->i4_x) + " repaint " +
                    n(r->ui1_repaint1) + n(r->ui1_repaint2) + " img " + n(r->b_img_tallest) + " parag " +
                    n(htmgr_index_of(p0, r->pt_parag)));
    }
    for (const WGL_HTMGR_PARAG_T *p = p0; p != nullptr; p = p->pt_next) {
        v.push_back("parag " + n(htmgr_index_of(r0, p->pt_first_row)) + ".." + n(htmgr_index_of(r0, p->pt_last_row)) +
                    " justif " + n(p->ui4_justif) + " indent " + n(p->ui2_indent));
    }
    v.push_back("pen " + n(htmgr_index_of(s0, d.pt_pen_sec)) + "+" + n(d.ui2_pen_off) + " row " +
                n(htmgr_index_of(r0, d.pt_pen_row)) + " parag " + n(htmgr_index_of(p0, d.pt_pen_parag)) + " rows " +
                n(d.ui2_row_num) + " len " + n(d.t_tbm.ui2_len));
    return v;
}

// The first line where two shapes part, or "" when they agree.
inline std::string htmgr_shape_differ(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string x = i < a.size() ? a[i] : "(none)";
        const std::string y = i < b.size() ? b[i] : "(none)";
        if (x != y) return "line " + std::to_string(i) + ": " + x + " | model: " + y;
    }
    return "";
}

}  // namespace tvmw::test

#endif  // TVMW_TESTS_SUPPORT_HTMGR_SHAPE_H
