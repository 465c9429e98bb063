// Writing at the pen of a formatted-text document: text and tabs overwrite
// the pen paragraph up to its mark and are inserted before it; a paragraph
// break is inserted at the pen. Records a write needs are taken before the
// text changes.
#include <cstring>

#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/htmgr/htmgr_layout.h"
#include "wgl/htmgr/wgl_tbm.h"
#include "x_mem.h"

using namespace tvmw::wgl::htmgr;

namespace {

using Sec = WGL_HTMGR_SEC_T;

const UTF16_T kTab[] = {0x0009};
const UTF16_T kCr[] = {0x000A};

uint32_t units(const Sec *s) { return static_cast<uint32_t>(s->t_range.ui2_end) - s->t_range.ui2_start + 1; }
// The pen paragraph's mark: the insertion point of text and tabs.
uint32_t mark_pos(const WGL_HTMGR_T *d) {
    const WGL_HTMGR_ROW_T *r = d->pt_pen_parag->pt_last_row;
    return static_cast<uint32_t>(r->pt_last_sec->t_range.ui2_start) + r->ui2_end_off;
}

Sec *new_sec(uint32_t e_type) {
    void *pv = nullptr;
    if (_htmgr_alloc_rec(rowsec_part(), sizeof(Sec), &pv) != HTMGRR_OK) return nullptr;
    Sec *s = static_cast<Sec *>(std::memset(pv, 0, sizeof(Sec)));
    s->e_type = e_type;
    s->t_range.ui2_start = s->t_range.ui2_end = WGL_TBM_NULL_IDX;
    return s;
}

// A text section with the pen's attributes.
Sec *new_text_sec(const WGL_HTMGR_T *d) {
    Sec *s = new_sec(WGL_HTMGR_SEC_TYPE_TEXT);
    if (s == nullptr) return nullptr;
    s->u.t_text.t_attr = d->t_pen_attr;
    s->u.t_text.h_eff_font = d->h_eff_font;
    s->u.t_text.ui2_font_height = _htmgr_font_height(d->h_eff_font, FALSE);
    s->u.t_text.ui2_trim_height = _htmgr_font_height(d->h_eff_font, TRUE);
    return s;
}

// A text section with another's attributes, for the rest of a split.
Sec *copy_text_sec(const Sec *from) {
    Sec *s = new_sec(WGL_HTMGR_SEC_TYPE_TEXT);
    if (s == nullptr) return nullptr;
    s->u.t_text = from->u.t_text;
    s->u.t_text.ui2_width = 0;
    return s;
}

void link_before(Sec *at, Sec *s) {
    s->pt_prev = at->pt_prev;
    s->pt_next = at;
    at->pt_prev->pt_next = s;
    at->pt_prev = s;
}
void link_after(Sec *at, Sec *s) {
    s->pt_prev = at;
    s->pt_next = at->pt_next;
    if (at->pt_next != nullptr) at->pt_next->pt_prev = s;
    at->pt_next = s;
}
void unlink(Sec *s) {
    s->pt_prev->pt_next = s->pt_next;
    if (s->pt_next != nullptr) s->pt_next->pt_prev = s->pt_prev;
}
// Takes back the sections a failed write linked (the rest first).
void drop(Sec *s, Sec *rest) {
    if (rest != nullptr) {
        unlink(rest);
        x_mem_free(rest);
    }
    unlink(s);
    x_mem_free(s);
}

// Text before the pen section, which stands at offset 0 or is not text:
// appended to an equal text section before it, else a new section.
int32_t insert_text_sec(WGL_HTMGR_T *d, const UTF16_T *text, uint16_t n, uint32_t p, bool force, Sec **ppt_sec) {
    Sec *pen = d->pt_pen_sec;
    Sec *prev = pen->pt_prev;
    if (!force && prev->e_type == WGL_HTMGR_SEC_TYPE_TEXT &&
        _htmgr_text_attr_equal(d->e_clr_mode, &prev->u.t_text.t_attr, &d->t_pen_attr)) {
        int32_t i4 = wgl_tbm_append_text_in_range(&d->t_tbm, &prev->t_range, text, n, static_cast<uint16_t>(p));
        if (i4 != HTMGRR_OK) return i4;
        *ppt_sec = prev;
        return HTMGRR_OK;
    }
    Sec *s = new_text_sec(d);
    if (s == nullptr) return HTMGRR_OUT_OF_MEM;
    link_before(pen, s);
    int32_t i4 = wgl_tbm_insert_new_text_range_and_override_text(&d->t_tbm, &pen->t_range, 0, text, n,
                                                                 static_cast<uint16_t>(p), &s->t_range, nullptr);
    if (i4 != HTMGRR_OK) {
        unlink(s);
        x_mem_free(s);
        return i4;
    }
    *ppt_sec = s;
    return HTMGRR_OK;
}

// What a failed text-buffer write answers: no room (the limit, or no
// memory to grow) changed nothing and is returned; anything else means the
// records contradict each other, and the document recovers.
int32_t write_failed(WGL_HTMGR_T *d, int32_t i4) { return i4 == HTMGRR_NO_ROOM ? i4 : _htmgr_recover(d); }

// Text goes over the pen paragraph up to its mark; what reaches past the
// mark is inserted and is what the buffer must find room for.
bool text_fits(const WGL_HTMGR_T *d, uint16_t n) {
    uint64_t end = static_cast<uint64_t>(pen_pos(d)) + n;
    uint32_t mark = mark_pos(d);
    return end <= mark || has_room(d, end - mark);
}

int32_t write_text(WGL_HTMGR_T *d, const UTF16_T *text, uint16_t n, bool force) {
    if (n == 0) return HTMGRR_OK;
    if (!text_fits(d, n)) return HTMGRR_NO_ROOM;
    WGL_HTMGR_ROW_T *old_row = d->pt_pen_row;
    if (int32_t i4 = check_measurable(d, old_row, &d->h_eff_font); i4 != HTMGRR_OK) return i4;
    uint32_t p = mark_pos(d);
    Sec *pen = d->pt_pen_sec;
    uint32_t off = d->ui2_pen_off;
    Sec *target = nullptr;
    int32_t i4 = HTMGRR_OK;
    if (pen->e_type != WGL_HTMGR_SEC_TYPE_TEXT || off == 0) {
        if (pen->e_type != WGL_HTMGR_SEC_TYPE_TEXT && off != 0) return _htmgr_recover(d);
        if (!force && pen->e_type == WGL_HTMGR_SEC_TYPE_TEXT &&
            _htmgr_text_attr_equal(d->e_clr_mode, &pen->u.t_text.t_attr, &d->t_pen_attr)) {
            i4 = wgl_tbm_write_text_in_range(&d->t_tbm, &pen->t_range, 0, text, n, static_cast<uint16_t>(p));
            target = pen;
        } else {
            i4 = insert_text_sec(d, text, n, p, force, &target);
        }
        if (i4 != HTMGRR_OK) return write_failed(d, i4);
        // After the text: the end of the section that took it when that was
        // an append, else the position the write reached.
        uint32_t after = target == pen ? static_cast<uint32_t>(pen->t_range.ui2_start) + n
                                       : static_cast<uint32_t>(target->t_range.ui2_end) + 1;
        return relayout(d, target, after, old_row);
    }
    uint32_t after = 0;
    if (!force && _htmgr_text_attr_equal(d->e_clr_mode, &pen->u.t_text.t_attr, &d->t_pen_attr)) {
        uint32_t at = pen_pos(d);
        i4 = wgl_tbm_write_text_in_range(&d->t_tbm, &pen->t_range, static_cast<uint16_t>(off), text, n,
                                         static_cast<uint16_t>(p));
        target = pen;
        after = at + n;
    } else {
        Sec *s = new_text_sec(d);
        Sec *rest = off + n < units(pen) ? copy_text_sec(pen) : nullptr;
        if (s == nullptr || (off + n < units(pen) && rest == nullptr)) {
            x_mem_free(s);
            x_mem_free(rest);
            return _htmgr_recover(d);
        }
        link_after(pen, s);
        if (rest != nullptr) link_after(s, rest);
        i4 = wgl_tbm_insert_new_text_range_and_override_text(&d->t_tbm, &pen->t_range, static_cast<uint16_t>(off), text,
                                                             n, static_cast<uint16_t>(p), &s->t_range,
                                                             rest != nullptr ? &rest->t_range : nullptr);
        if (i4 != HTMGRR_OK) {
            drop(s, rest);
            return write_failed(d, i4);
        }
        target = s;
        after = static_cast<uint32_t>(s->t_range.ui2_end) + 1;
    }
    if (i4 != HTMGRR_OK) return write_failed(d, i4);
    return relayout(d, target, after, old_row);
}

// A fill with the pen on its paragraph's mark: every unit goes before the
// mark, so the runs that a write each would put there (the first as any
// write at the mark, appended to an equal text section before it or in a
// new one; the others appended to that section) are put there at once and
// the rows laid out once, from where the first write would have begun. The
// rows, sections and pen come out as after those writes: layout only ever
// restarts further on, and a row before the changed ones is not moved by
// text appended after it. count > 0.
int32_t fill_at_mark(WGL_HTMGR_T *d, const UTF16_T *run, uint32_t count) {
    WGL_HTMGR_ROW_T *old_row = d->pt_pen_row;
    uint32_t n = count < kFillRunLen ? count : kFillRunLen;
    Sec *target = nullptr;
    if (insert_text_sec(d, run, static_cast<uint16_t>(n), mark_pos(d), false, &target) != HTMGRR_OK) {
        return _htmgr_recover(d);
    }
    for (uint32_t left = count - n; left > 0; left -= n) {
        n = left < kFillRunLen ? left : kFillRunLen;
        uint32_t after = static_cast<uint32_t>(target->t_range.ui2_end) + 1;
        if (wgl_tbm_append_text_in_range(&d->t_tbm, &target->t_range, run, static_cast<uint16_t>(n),
                                         static_cast<uint16_t>(after)) != HTMGRR_OK) {
            return _htmgr_recover(d);
        }
    }
    return relayout(d, target, static_cast<uint32_t>(target->t_range.ui2_end) + 1, old_row);
}

}  // namespace

extern "C" {

// Runs that overwrite characters of the pen paragraph are written one by
// one until the pen reaches the mark; the rest goes in with one layout.
int32_t _htmgr_write_fill(WGL_HTMGR_T *pt_doc, const UTF16_T *pw2s_run, uint32_t ui4_count) {
    if (!live(pt_doc) || pw2s_run == nullptr) return HTMGRR_INV_ARG;
    while (ui4_count > 0) {
        if (is_mark(pt_doc->pt_pen_sec) && pt_doc->ui2_pen_off == 0 && pen_pos(pt_doc) == mark_pos(pt_doc)) {
            int32_t i4 = fill_at_mark(pt_doc, pw2s_run, ui4_count);
            return i4 < 0 ? i4 : HTMGRR_OK;
        }
        uint32_t n = ui4_count < kFillRunLen ? ui4_count : kFillRunLen;
        int32_t i4 = write_text(pt_doc, pw2s_run, static_cast<uint16_t>(n), false);
        if (i4 < 0) return i4;
        ui4_count -= n;
    }
    return HTMGRR_OK;
}

int32_t wgl_htmgr_write_text(WGL_HTMGR_T *pt_doc, const UTF16_T *w2s_text, uint16_t ui2_count) {
    if (!live(pt_doc) || (w2s_text == nullptr && ui2_count > 0)) return HTMGRR_INV_ARG;
    return write_text(pt_doc, w2s_text, ui2_count, false);
}

int32_t wgl_htmgr_write_tab(WGL_HTMGR_T *pt_doc) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    if (!text_fits(d, 1)) return HTMGRR_NO_ROOM;
    if (int32_t i4 = check_measurable(d, d->pt_pen_row, nullptr); i4 != HTMGRR_OK) return i4;
    Sec *pen = d->pt_pen_sec;
    uint32_t off = d->ui2_pen_off;
    bool inside = off != 0 && off + 1 < units(pen);
    if (off != 0 && pen->e_type != WGL_HTMGR_SEC_TYPE_TEXT) return _htmgr_recover(d);
    Sec *tab = new_sec(WGL_HTMGR_SEC_TYPE_TAB);
    Sec *rest = inside ? copy_text_sec(pen) : nullptr;
    if (tab == nullptr || (inside && rest == nullptr)) {
        x_mem_free(tab);
        x_mem_free(rest);
        return HTMGRR_OUT_OF_MEM;
    }
    tab->u.t_tab.h_font = d->t_pen_attr.h_font;
    tab->u.t_tab.h_eff_font = d->h_eff_font;
    WGL_HTMGR_ROW_T *old_row = d->pt_pen_row;
    uint16_t p = static_cast<uint16_t>(mark_pos(d));
    if (off == 0) {
        link_before(pen, tab);
    } else {
        link_after(pen, tab);
        if (rest != nullptr) link_after(tab, rest);
    }
    int32_t i4 =
        wgl_tbm_insert_new_text_range_and_override_text(&d->t_tbm, &pen->t_range, static_cast<uint16_t>(off), kTab, 1,
                                                        p, &tab->t_range, rest != nullptr ? &rest->t_range : nullptr);
    if (i4 != HTMGRR_OK) {
        drop(tab, rest);
        return write_failed(d, i4);
    }
    return relayout(d, tab, static_cast<uint32_t>(tab->t_range.ui2_end) + 1, old_row);
}

int32_t wgl_htmgr_insert_cr(WGL_HTMGR_T *pt_doc) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    if (!has_room(d, 1)) return HTMGRR_NO_ROOM;
    if (int32_t i4 = check_measurable(d, d->pt_pen_row, nullptr); i4 != HTMGRR_OK) return i4;
    Sec *pen = d->pt_pen_sec;
    uint32_t off = d->ui2_pen_off;
    if (off != 0 && pen->e_type != WGL_HTMGR_SEC_TYPE_TEXT) return _htmgr_recover(d);
    Sec *m = new_sec(WGL_HTMGR_SEC_TYPE_PARAG_MARK);
    Sec *rest = off != 0 ? copy_text_sec(pen) : nullptr;
    if (m == nullptr || (off != 0 && rest == nullptr)) {
        x_mem_free(m);
        x_mem_free(rest);
        return HTMGRR_OUT_OF_MEM;
    }
    m->u.t_mark.h_font = d->t_pen_attr.h_font;
    m->u.t_mark.h_eff_font = d->h_eff_font;
    Sec *prev = pen->pt_prev;
    bool at_start = off == 0 && prev->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK;
    WGL_HTMGR_SEC_MARK_T saved = prev->u.t_mark;
    if (at_start) {
        // The empty paragraph before the pen gets the current attributes;
        // the pen's paragraph keeps its own.
        m->u.t_mark.ui4_justif = prev->u.t_mark.ui4_justif;
        m->u.t_mark.ui2_indent = prev->u.t_mark.ui2_indent;
        m->u.t_mark.t_gap = prev->u.t_mark.t_gap;
        prev->u.t_mark.ui4_justif = d->ui4_justif;
        prev->u.t_mark.ui2_indent = d->ui2_indent;
        prev->u.t_mark.t_gap = d->t_gap;
    } else {
        m->u.t_mark.ui4_justif = d->ui4_justif;
        m->u.t_mark.ui2_indent = d->ui2_indent;
        m->u.t_mark.t_gap = d->t_gap;
    }
    WGL_HTMGR_ROW_T *old_row = d->pt_pen_row;
    uint32_t at = pen_pos(d);
    if (off == 0) {
        link_before(pen, m);
    } else {
        link_after(pen, m);
        link_after(m, rest);
    }
    int32_t i4 = wgl_tbm_insert_new_text_range_and_override_text(&d->t_tbm, &pen->t_range, static_cast<uint16_t>(off),
                                                                 kCr, 1, static_cast<uint16_t>(at), &m->t_range,
                                                                 rest != nullptr ? &rest->t_range : nullptr);
    if (i4 != HTMGRR_OK) {
        if (at_start) prev->u.t_mark = saved;
        drop(m, rest);
        return write_failed(d, i4);
    }
    return relayout(d, m, static_cast<uint32_t>(m->t_range.ui2_end) + 1, old_row);
}

}  // extern "C"

// Images, appends at the document's end and section text.
namespace {

const UTF16_T kImg[] = {0x0002};
const UTF16_T kEmptied[] = {0x0001};

bool pen_at_end(const WGL_HTMGR_T *d) { return pen_pos(d) + 1u == d->t_tbm.ui2_len; }

WGL_HTMGR_ROW_T *row_holding(WGL_HTMGR_T *d, uint32_t pos, WGL_HTMGR_ROW_T *from) {
    WGL_HTMGR_ROW_T *r = from != nullptr && row_first(from) <= pos ? from : d->t_row_head.pt_next;
    while (r != nullptr && row_last(r) < pos) r = r->pt_next;
    return r;
}

}  // namespace

extern "C" {

int32_t _htmgr_img_sec_set_info(WGL_HTMGR_T *pt_doc, WGL_HTMGR_SEC_T *pt_sec, const WGL_HTMGR_IMG_INFO_T *pt_info) {
    WGL_HTMGR_SEC_IMG_T &img = pt_sec->u.t_img;
    if (pt_info == nullptr) {
        std::memset(&img, 0, sizeof img);
        img.t_img.ui4_v_anchor = pt_doc->t_pen_attr.ui4_v_anchor;
        return HTMGRR_OK;
    }
    uint32_t w = 0;
    uint32_t h = 0;
    if (pt_info->h_img_tpl != NULL_HANDLE) {
        int32_t i4 = font_ops().pf_img_get_size(pt_info->h_img_tpl, &w, &h);
        if (i4 != 0) return i4;
    }
    img.t_img = *pt_info;
    // Summed wide and saturated: a large image with margins is not narrow.
    img.ui2_width = sat16(static_cast<int64_t>(w) + pt_info->ui2_margin_left + pt_info->ui2_margin_right);
    img.ui2_height = sat16(static_cast<int64_t>(h) + pt_info->ui2_margin_top + pt_info->ui2_margin_bottom);
    return HTMGRR_OK;
}

int32_t wgl_htmgr_append_image(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_IMG_INFO_T *pt_info, uint16_t *pui2_index) {
    if (!live(pt_doc) || !pen_at_end(pt_doc)) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    if (!has_room(d, 1)) return HTMGRR_NO_ROOM;
    if (int32_t i4 = check_measurable(d, d->pt_pen_row, nullptr); i4 != HTMGRR_OK) return i4;
    Sec *img = new_sec(WGL_HTMGR_SEC_TYPE_IMAGE);
    if (img == nullptr) return HTMGRR_OUT_OF_MEM;
    // The size first: a template that cannot be read changes nothing.
    int32_t i4 = _htmgr_img_sec_set_info(d, img, pt_info);
    if (i4 != HTMGRR_OK) {
        x_mem_free(img);
        return i4;
    }
    Sec *pen = d->pt_pen_sec;
    WGL_HTMGR_ROW_T *old_row = d->pt_pen_row;
    link_before(pen, img);
    i4 = wgl_tbm_insert_new_text_range_and_override_text(&d->t_tbm, &pen->t_range, 0, kImg, 1,
                                                         static_cast<uint16_t>(pen_pos(d)), &img->t_range, nullptr);
    if (i4 != HTMGRR_OK) {
        drop(img, nullptr);
        return write_failed(d, i4);
    }
    i4 = relayout(d, nullptr, pen_pos(d), old_row);
    if (i4 != HTMGRR_OK || pui2_index == nullptr) return i4;
    return wgl_htmgr_get_sec_id(d, img, pui2_index);
}

int32_t wgl_htmgr_sec_set_img_info(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, const WGL_HTMGR_IMG_INFO_T *pt_info) {
    if (!live(pt_doc) || pt_info == nullptr) return HTMGRR_INV_ARG;
    Sec *s = pt_doc->t_sec_head.pt_next;
    for (uint32_t i = 0; i < ui2_index && s != nullptr; ++i) s = s->pt_next;
    if (s == nullptr || s->e_type != WGL_HTMGR_SEC_TYPE_IMAGE) return HTMGRR_INV_ARG;
    WGL_HTMGR_ROW_T *r = row_holding(pt_doc, s->t_range.ui2_start, nullptr);
    if (r == nullptr) return _htmgr_recover(pt_doc);
    int32_t i4 = check_measurable(pt_doc, r, nullptr);
    if (i4 != HTMGRR_OK) return i4;
    i4 = _htmgr_img_sec_set_info(pt_doc, s, pt_info);
    if (i4 != HTMGRR_OK) return i4;
    return relayout(pt_doc, nullptr, pen_pos(pt_doc), r);
}

int32_t wgl_htmgr_quick_append_text(WGL_HTMGR_T *pt_doc, WGL_HTMGR_SEC_T *pt_sec, const UTF16_T *w2s_text,
                                    uint16_t ui2_count) {
    if (!live(pt_doc) || pt_sec == nullptr || (w2s_text == nullptr && ui2_count > 0)) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    Sec *pen = d->pt_pen_sec;
    if (!pen_at_end(d) || pt_sec->pt_next != pen || !is_mark(pen) || pen->pt_next != nullptr) return HTMGRR_INV_ARG;
    // Another kind or other attributes than the pen's: the ordinary write.
    if (pt_sec->e_type != WGL_HTMGR_SEC_TYPE_TEXT ||
        !_htmgr_text_attr_equal(d->e_clr_mode, &pt_sec->u.t_text.t_attr, &d->t_pen_attr)) {
        return write_text(d, w2s_text, ui2_count, false);
    }
    if (ui2_count == 0) return HTMGRR_OK;
    if (!has_room(d, ui2_count)) return HTMGRR_NO_ROOM;
    if (int32_t i4 = check_measurable(d, d->pt_pen_row, nullptr); i4 != HTMGRR_OK) return i4;
    if (int32_t i4 = wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(&d->t_tbm, &pt_sec->t_range,
                                                                                        w2s_text, ui2_count);
        i4 != HTMGRR_OK) {
        return write_failed(d, i4);
    }
    return relayout(d, nullptr, pen_pos(d), d->pt_pen_row, true);
}

int32_t _htmgr_append_text_with_attr(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_TEXT_ATTR_T *pt_attr, const UTF16_T *w2s_text,
                                     uint16_t ui2_count) {
    if (pt_attr == nullptr) return write_text(pt_doc, w2s_text, ui2_count, true);
    WGL_HTMGR_TEXT_ATTR_T saved = pt_doc->t_pen_attr;
    HANDLE_T saved_eff = pt_doc->h_eff_font;
    pt_doc->t_pen_attr = *pt_attr;
    pt_doc->h_eff_font = _htmgr_resolve_font(pt_doc->pt_frlm, pt_attr->h_font, &pt_doc->t_ovrd_font);
    int32_t i4 = write_text(pt_doc, w2s_text, ui2_count, true);
    pt_doc->t_pen_attr = saved;
    pt_doc->h_eff_font = saved_eff;
    return i4;
}

int32_t _htmgr_sec_replace_text(WGL_HTMGR_T *d, WGL_HTMGR_SEC_T *s, const UTF16_T *w2s_text, uint16_t ui2_count) {
    if (s == nullptr || (s->e_type != WGL_HTMGR_SEC_TYPE_TEXT && s->e_type != WGL_HTMGR_SEC_TYPE_EMPTY_TEXT)) {
        return HTMGRR_INV_ARG;
    }
    bool b_emptied = s->e_type == WGL_HTMGR_SEC_TYPE_EMPTY_TEXT;
    if ((w2s_text == nullptr || ui2_count == 0) && b_emptied) return HTMGRR_OK;
    uint32_t pen = pen_pos(d);
    uint32_t start = s->t_range.ui2_start;
    uint32_t old_len = units(s);
    uint32_t old_end = s->t_range.ui2_end;
    bool pen_after = pen >= start;
    Sec *pen_prev = d->pt_pen_sec->pt_prev;
    const UTF16_T *text = w2s_text;
    uint32_t n = ui2_count;
    if (text == nullptr || n == 0) {
        text = kEmptied;
        n = 1;
    }
    // Emptied, the section is not measured.
    if (int32_t i4 = check_measurable(d, row_holding(d, start, d->pt_pen_row),
                                      text != kEmptied ? &s->u.t_text.h_eff_font : nullptr,
                                      Unmeasured{1, 0, text != kEmptied ? nullptr : s});
        i4 != HTMGRR_OK) {
        return i4;
    }
    // The write comes first: when it cannot be made (no room) the section
    // keeps its text; only then is its old tail deleted.
    int32_t i4 = wgl_tbm_write_text_in_range(&d->t_tbm, &s->t_range, 0, text, static_cast<uint16_t>(n),
                                             n > old_len ? static_cast<uint16_t>(old_end + 1) : WGL_TBM_NO_INS_IDX);
    if (i4 != HTMGRR_OK) return i4;
    if (old_len > n) {
        wgl_tbm_del_chars_in_range(&d->t_tbm, &s->t_range, static_cast<uint16_t>(n),
                                   static_cast<uint16_t>(old_len - 1));
    }
    s->e_type = text == kEmptied ? WGL_HTMGR_SEC_TYPE_EMPTY_TEXT : WGL_HTMGR_SEC_TYPE_TEXT;
    if (pen_after) {
        int64_t p = pen > old_end ? static_cast<int64_t>(pen) + n - old_len : static_cast<int64_t>(start) + n;
        if (p >= d->t_tbm.ui2_len) return _htmgr_recover(d);
        Sec *ps = nullptr;
        uint16_t off = 0;
        if (_htmgr_find_sec_by_pos(pen_prev, static_cast<uint32_t>(p), FALSE, &ps, &off) != HTMGRR_OK) {
            return _htmgr_recover(d);
        }
        d->pt_pen_sec = ps;
        d->ui2_pen_off = off;
    }
    WGL_HTMGR_ROW_T *r = row_holding(d, start, d->pt_pen_row);
    if (r == nullptr) return _htmgr_recover(d);
    return relayout(d, nullptr, pen_pos(d), r);
}

int32_t wgl_htmgr_append_text_sec(WGL_HTMGR_T *pt_doc, const UTF16_T *w2s_text, uint16_t ui2_count,
                                  const WGL_HTMGR_TEXT_ATTR_T *pt_attr, uint16_t *pui2_index) {
    if (!live(pt_doc) || !pen_at_end(pt_doc)) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    int32_t i4 = HTMGRR_OK;
    if (w2s_text != nullptr && ui2_count > 0) {
        i4 = _htmgr_append_text_with_attr(d, pt_attr, w2s_text, ui2_count);
    } else {
        i4 = _htmgr_append_text_with_attr(d, pt_attr, kEmptied, 1);
        if (i4 == HTMGRR_OK) i4 = _htmgr_sec_replace_text(d, d->pt_pen_sec->pt_prev, nullptr, 0);
    }
    if (i4 != HTMGRR_OK) return i4;
    uint16_t idx = 0;
    i4 = wgl_htmgr_get_sec_id(d, d->pt_pen_sec->pt_prev, &idx);
    if (pui2_index != nullptr) *pui2_index = idx;
    return i4;
}

int32_t wgl_htmgr_sec_set_text(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, const UTF16_T *w2s_text, uint16_t ui2_count) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    Sec *s = pt_doc->t_sec_head.pt_next;
    for (uint32_t i = 0; i < ui2_index && s != nullptr; ++i) s = s->pt_next;
    if (s == nullptr) return HTMGRR_INV_ARG;
    int32_t i4 = _htmgr_sec_replace_text(pt_doc, s, w2s_text, ui2_count);
    return i4 > 0 ? HTMGRR_OK : i4;
}

}  // extern "C"
