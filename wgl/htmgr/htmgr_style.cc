// Restyling a formatted-text document: pen font and colours, a section's
// attributes and font, the document-wide font and justification overrides,
// the pen paragraph's justification, indent and gap, and the viewport width,
// tab size and word wrap.
#include <cstring>

#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/htmgr/htmgr_layout.h"
#include "wgl/htmgr/wgl_tbm.h"

using namespace tvmw::wgl::htmgr;

namespace {

using Sec = WGL_HTMGR_SEC_T;
using Row = WGL_HTMGR_ROW_T;
using Parag = WGL_HTMGR_PARAG_T;

// Turns an indent counted in spaces into pixels of the given font: 4 spaces of 9 pixels give 36.
// The product is made in 64 bits and only then brought down to 16 by sat16. Zero spaces need no
// font at all.
uint16_t indent_px(WGL_HTMGR_T *d, uint16_t spaces, HANDLE_T h_font) {
    return spaces == 0 ? 0 : sat16(static_cast<int64_t>(spaces) * wgl_htmgr_tool_get_std_space_w(d->pt_frlm, h_font));
}

// The mark holding the pen paragraph's layout: the one before it.
Sec *mark_before_pen(WGL_HTMGR_T *d) { return d->pt_pen_parag->pt_prev->pt_last_row->pt_last_sec; }

// The effective font has to be resolved first, because both heights are taken from it. The font
// the section was given is kept beside it, so a later override can be resolved from it again.
void set_text_font(WGL_HTMGR_T *d, Sec *s, HANDLE_T h_font) {
    s->u.t_text.t_attr.h_font = h_font;
    s->u.t_text.h_eff_font = _htmgr_resolve_font(d->pt_frlm, h_font, &d->t_ovrd_font);
    s->u.t_text.ui2_font_height = _htmgr_font_height(s->u.t_text.h_eff_font, FALSE);
    s->u.t_text.ui2_trim_height = _htmgr_font_height(s->u.t_text.h_eff_font, TRUE);
    // The stored width belonged to the old font. Both callers lay out after this, so no section is
    // left with the zero.
    s->u.t_text.ui2_width = 0;
}

// The row holding position pos, from the first row.
Row *row_of(WGL_HTMGR_T *d, uint32_t pos) {
    // Rows are in text order, so the first whose last position reaches pos is the one holding it
    // and its start needs no test. With rows ending at 9 and 20, position 12 passes the first and
    // stops at the second. A position after the last row gives null.
    for (Row *r = d->t_row_head.pt_next; r != nullptr; r = r->pt_next) {
        if (static_cast<uint32_t>(r->pt_last_sec->t_range.ui2_start) + r->ui2_end_off >= pos) return r;
    }
    return nullptr;
}

// Before the pen paragraph's layout attributes change: the fonts its
// layout measures, from it on.
int32_t check_pen_parag(WGL_HTMGR_T *d) { return check_measurable(d, d->pt_pen_parag->pt_first_row, nullptr); }

// Before a change that lays out every row again.
int32_t check_all(WGL_HTMGR_T *d) { return check_measurable(d, nullptr, nullptr); }

// Every row laid out again, the fonts checked before the change.
int32_t relayout_all(WGL_HTMGR_T *d) { return relayout_from(d, &d->t_row_head, &d->t_parag_head); }

// Lays out the pen paragraph again after its layout attributes changed.
int32_t relayout_pen_parag(WGL_HTMGR_T *d) {
    // The row and paragraph passed on are the last ones that stay, and layout starts behind them.
    // relayout_all passes the two heads for the same reason.
    Parag *p = d->pt_pen_parag->pt_prev;
    return relayout_from(d, p->pt_last_row, p);
}

// Compares only what the overrides switch on. Two with mask 0x4 and size 24 are equal even when
// their names differ, since the name is not in use.
bool ovrd_equal(const WGL_HTMGR_OVERRIDE_FONT_T &a, const WGL_HTMGR_OVERRIDE_FONT_T &b) {
    if (a.ui4_mask != b.ui4_mask) return false;
    // Bit 0x1 makes all four fields count, whatever the other bits say. The masks are already
    // known to be equal, so looking at one of them is enough.
    auto has = [&a](uint32_t bit) { return (a.ui4_mask & 0x1u) != 0 || (a.ui4_mask & bit) != 0; };
    return (!has(0x2) || std::strncmp(a.s_name, b.s_name, WGL_HTMGR_OVRD_NAME_LEN) == 0) &&
           (!has(0x4) || a.ui4_size == b.ui4_size) && (!has(0x8) || a.ui4_style == b.ui4_style) &&
           (!has(0x10) || a.ui1_edge_type == b.ui1_edge_type);
}

// Before an override changes every section's effective font: the engine
// knows the font each text section gets under it (the layout after measures
// them all). Sections mostly repeat a few fonts: each is resolved once.
int32_t check_override(WGL_HTMGR_T *d, const WGL_HTMGR_OVERRIDE_FONT_T *pt_ovrd) {
    // A small ring of the fonts already accepted. The fifth different font overwrites slot 0, as 4
    // % 4 is 0. A font pushed out is resolved again when it next appears, which costs time but
    // does not change the answer.
    HANDLE_T seen[4] = {};
    uint32_t n_seen = 0;
    for (const Sec *s = d->t_sec_head.pt_next; s != nullptr; s = s->pt_next) {
        if (s->e_type != WGL_HTMGR_SEC_TYPE_TEXT) continue;
        HANDLE_T h = s->u.t_text.t_attr.h_font;
        bool known = false;
        // Only slots already filled are compared, so a section with a null font is not taken for
        // known because of the zeros the array starts with.
        for (uint32_t i = 0; i < n_seen && i < 4 && !known; ++i) known = seen[i] == h;
        if (known) continue;
        if (!known_font(_htmgr_resolve_font(d->pt_frlm, h, pt_ovrd))) return HTMGRR_INV_ARG;
        seen[n_seen++ % 4] = h;
    }
    return HTMGRR_OK;
}

// The font a section was given (none for an image).
HANDLE_T font_of(const Sec *s) {
    switch (s->e_type) {
    case WGL_HTMGR_SEC_TYPE_TEXT:
    case WGL_HTMGR_SEC_TYPE_EMPTY_TEXT: return s->u.t_text.t_attr.h_font;
    case WGL_HTMGR_SEC_TYPE_PARAG_MARK: return s->u.t_mark.h_font;
    case WGL_HTMGR_SEC_TYPE_TAB: return s->u.t_tab.h_font;
    default: return NULL_HANDLE;
    }
}

// Before section s gets font h_font (h_eff after the override): the layout
// after measures text with the new font in place of the section's, and the
// text sections around it and on. A mark or a tab is not measured (its
// height and space width have defaults), nor an emptied text.
int32_t check_refont(WGL_HTMGR_T *d, const Sec *s, HANDLE_T h_font, HANDLE_T h_eff) {
    if (s->e_type == WGL_HTMGR_SEC_TYPE_IMAGE || font_of(s) == h_font) return HTMGRR_OK;  // as the change answers
    Row *r = row_of(d, s->t_range.ui2_start);
    if (r == nullptr) return HTMGRR_INTERNAL;
    bool text = s->e_type == WGL_HTMGR_SEC_TYPE_TEXT;
    return check_measurable(d, r, text ? &h_eff : nullptr, Unmeasured{1, 0, text ? s : nullptr});
}

// Index 0 is the section after the head. Null means that the document has fewer sections than
// asked for.
Sec *sec_at(WGL_HTMGR_T *d, uint16_t index) {
    Sec *s = d->t_sec_head.pt_next;
    for (uint32_t i = 0; i < index && s != nullptr; ++i) s = s->pt_next;
    return s;
}

}  // namespace

extern "C" {

// Gives the font as it was set, not the one the override resolves it to. Without a document,
// *pt_font is not written.
void wgl_htmgr_get_pen_font(const WGL_HTMGR_T *pt_doc, WGL_HTMGR_PEN_FONT_T *pt_font) {
    if (pt_doc == nullptr || pt_font == nullptr) return;
    pt_font->h_font = pt_doc->t_pen_attr.h_font;
    pt_font->ui1_font_attr = pt_doc->t_pen_attr.ui1_font_attr;
}

// Changes what the pen carries and the mark that ends the pen paragraph, but no text section, and
// lays nothing out. It also works on a document without a pen paragraph; only the mark is then
// skipped.
int32_t wgl_htmgr_set_pen_font(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_PEN_FONT_T *pt_font) {
    if (pt_doc == nullptr || pt_font == nullptr) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    if (pt_font->h_font != d->t_pen_attr.h_font) {
        // Resolved before the indent, which is measured in the effective font. The indent is held
        // in spaces, so its pixels have to follow the font: 4 spaces go from 24 to 32 pixels when
        // a space grows from 6 to 8.
        d->h_eff_font = _htmgr_resolve_font(d->pt_frlm, pt_font->h_font, &d->t_ovrd_font);
        d->ui2_indent = indent_px(d, d->ui2_indent_spaces, d->h_eff_font);
        d->t_pen_attr.h_font = pt_font->h_font;
        if (d->pt_pen_parag != nullptr) {
            Sec *mark = d->pt_pen_parag->pt_last_row->pt_last_sec;
            mark->u.t_mark.h_font = pt_font->h_font;
            mark->u.t_mark.h_eff_font = d->h_eff_font;
        }
    }
    // Outside the test above, because the font attribute can change while the font handle stays
    // the same.
    d->t_pen_attr.ui1_font_attr = pt_font->ui1_font_attr;
    return HTMGRR_OK;
}

void wgl_htmgr_get_pen_color(const WGL_HTMGR_T *pt_doc, WGL_HTMGR_PEN_COLOR_T *pt_color) {
    if (pt_doc == nullptr || pt_color == nullptr) return;
    pt_color->t_clr_text = pt_doc->t_pen_attr.t_clr_text;
    pt_color->t_clr_bk = pt_doc->t_pen_attr.t_clr_bk;
    pt_color->t_clr_edge = pt_doc->t_pen_attr.t_clr_edge;
    pt_color->ui1_clr_flag1 = pt_doc->t_pen_attr.ui1_clr_flag1;
    pt_color->ui1_clr_flag2 = pt_doc->t_pen_attr.ui1_clr_flag2;
}

// Only the pen's attributes are written. Sections already in the document keep their colours.
void wgl_htmgr_set_pen_color(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_PEN_COLOR_T *pt_color) {
    if (pt_doc == nullptr || pt_color == nullptr) return;
    pt_doc->t_pen_attr.t_clr_text = pt_color->t_clr_text;
    pt_doc->t_pen_attr.t_clr_bk = pt_color->t_clr_bk;
    pt_doc->t_pen_attr.t_clr_edge = pt_color->t_clr_edge;
    pt_doc->t_pen_attr.ui1_clr_flag1 = pt_color->ui1_clr_flag1;
    pt_doc->t_pen_attr.ui1_clr_flag2 = pt_color->ui1_clr_flag2;
}

// Replaces all pen attributes at once. A caller that already resolved the font passes it in;
// NULL_HANDLE has it resolved here. Unlike wgl_htmgr_set_pen_font, this touches neither the indent
// nor the paragraph's mark, and both pointers must be valid.
void _htmgr_set_pen_text_attr(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_TEXT_ATTR_T *pt_attr, HANDLE_T h_eff_font) {
    pt_doc->t_pen_attr = *pt_attr;
    pt_doc->h_eff_font = h_eff_font != NULL_HANDLE
                             ? h_eff_font
                             : _htmgr_resolve_font(pt_doc->pt_frlm, pt_attr->h_font, &pt_doc->t_ovrd_font);
}

// Gives a section of any type but an image a new font and lays out from its row. The fonts are
// checked before the first write, so HTMGRR_INV_ARG from that check means nothing changed. The
// public callers pass other failures to _htmgr_recover, since the section may by then be changed
// without a finished layout.
int32_t _htmgr_sec_change_font(WGL_HTMGR_T *d, WGL_HTMGR_SEC_T *s, HANDLE_T h_font) {
    HANDLE_T h_eff = _htmgr_resolve_font(d->pt_frlm, h_font, &d->t_ovrd_font);
    if (int32_t i4 = check_refont(d, s, h_font, h_eff); i4 != HTMGRR_OK) return i4;
    // A mark directly behind the section takes the same font, so the end of a paragraph follows
    // its last section.
    Sec *mark_after =
        s->pt_next != nullptr && s->pt_next->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK ? s->pt_next : nullptr;
    switch (s->e_type) {
    case WGL_HTMGR_SEC_TYPE_IMAGE: return HTMGRR_INTERNAL;
    case WGL_HTMGR_SEC_TYPE_PARAG_MARK:
        if (s->u.t_mark.h_font == h_font) return HTMGRR_OK;
        s->u.t_mark.h_font = h_font;
        s->u.t_mark.h_eff_font = h_eff;
        // The section is itself a mark. When the next one is a mark too, it belongs to another
        // paragraph, which must keep its own font.
        mark_after = nullptr;
        break;
    case WGL_HTMGR_SEC_TYPE_TAB:
        if (s->u.t_tab.h_font == h_font) return HTMGRR_OK;
        s->u.t_tab.h_font = h_font;
        s->u.t_tab.h_eff_font = h_eff;
        // The width was worked out for the old font and must not be used with the new one.
        s->u.t_tab.ui2_tab_width = 0;
        break;
    default:
        if (s->u.t_text.t_attr.h_font == h_font) return HTMGRR_OK;
        set_text_font(d, s, h_font);
        break;
    }
    if (mark_after != nullptr) {
        mark_after->u.t_mark.h_font = h_font;
        mark_after->u.t_mark.h_eff_font = h_eff;
    }
    // Found by position before the layout. The layout then starts from the section before s, which
    // exists even for the first section because the head precedes it.
    Row *r = row_of(d, s->t_range.ui2_start);
    if (r == nullptr) return HTMGRR_INTERNAL;
    return relayout(d, s->pt_prev, pen_pos(d), r);
}

// Works in two steps: a new font goes through _htmgr_sec_change_font with a layout of its own,
// then the remaining attributes are compared and written. The caller should look its section up
// again afterwards, as a layout can merge it away.
int32_t wgl_htmgr_text_sec_update_attr(WGL_HTMGR_T *pt_doc, WGL_HTMGR_SEC_T *pt_sec,
                                       const WGL_HTMGR_TEXT_ATTR_T *pt_attr) {
    if (!live(pt_doc) || pt_sec == nullptr || pt_attr == nullptr || pt_sec->e_type != WGL_HTMGR_SEC_TYPE_TEXT) {
        return HTMGRR_INV_ARG;
    }
    WGL_HTMGR_T *d = pt_doc;
    // Kept before anything changes. The position still finds the text after a layout, while the
    // section pointer may no longer be good.
    uint32_t start = pt_sec->t_range.ui2_start;
    if (pt_attr->h_font != pt_sec->u.t_text.t_attr.h_font) {
        int32_t i4 = _htmgr_sec_change_font(d, pt_sec, pt_attr->h_font);
        if (i4 == HTMGRR_INV_ARG) return i4;  // a font the layout cannot measure: nothing changed
        if (i4 != HTMGRR_OK) return _htmgr_recover(d);
        // The change may have merged the section into the one before it.
        Sec *s = nullptr;
        uint16_t off = 0;
        if (_htmgr_find_sec_by_pos(d->t_sec_head.pt_next, start, FALSE, &s, &off) != HTMGRR_OK) {
            return _htmgr_recover(d);
        }
        pt_sec = s;
        if (pt_sec->e_type != WGL_HTMGR_SEC_TYPE_TEXT) return _htmgr_recover(d);
    }
    // When the font was the only difference, the two sets now agree and the second layout is
    // saved.
    if (_htmgr_text_attr_equal(d->e_clr_mode, pt_attr, &pt_sec->u.t_text.t_attr)) return HTMGRR_OK;
    // Looked up only now, because the layout after a font change may have replaced the rows.
    Row *r = row_of(d, pt_sec->t_range.ui2_start);
    if (r == nullptr) return _htmgr_recover(d);
    // Other attributes may join the section to a neighbour: laid out again.
    if (int32_t i4 = check_measurable(d, r, nullptr); i4 != HTMGRR_OK) return i4;
    pt_sec->u.t_text.t_attr = *pt_attr;
    return relayout(d, pt_sec->pt_prev, pen_pos(d), r);
}

int32_t wgl_htmgr_sec_set_font(WGL_HTMGR_T *pt_doc, uint16_t ui2_index, HANDLE_T h_font) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    Sec *s = sec_at(pt_doc, ui2_index);
    // An image has no font: refused, the document kept.
    if (s == nullptr || s->e_type == WGL_HTMGR_SEC_TYPE_IMAGE) return HTMGRR_INV_ARG;
    int32_t i4 = _htmgr_sec_change_font(pt_doc, s, h_font);
    if (i4 == HTMGRR_INV_ARG) return i4;  // a font the layout cannot measure: nothing changed
    // Past the check the document may be half changed, so it goes to _htmgr_recover and the result
    // of that is the answer.
    return i4 != HTMGRR_OK ? _htmgr_recover(pt_doc) : HTMGRR_OK;
}

// The new override is checked against the text sections while the old one is still in force, so a
// refusal leaves the document as it was. After that the pen, the indent and the sections are
// resolved again and all rows laid out.
int32_t wgl_htmgr_override_font(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_OVERRIDE_FONT_T *pt_ovrd) {
    if (!live(pt_doc) || pt_ovrd == nullptr) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    // An override with the same effect ends here, without resolving or laying out anything.
    if (ovrd_equal(*pt_ovrd, d->t_ovrd_font)) return HTMGRR_OK;
    if (int32_t i4 = check_override(d, pt_ovrd); i4 != HTMGRR_OK) return i4;
    // Stored before the lines below, which all resolve against the document's copy.
    d->t_ovrd_font = *pt_ovrd;
    d->h_eff_font = _htmgr_resolve_font(d->pt_frlm, d->t_pen_attr.h_font, &d->t_ovrd_font);
    d->ui2_indent = indent_px(d, d->ui2_indent_spaces, d->h_eff_font);
    // Starts at the head itself rather than the section after it, so a font held there is resolved
    // again as well.
    for (Sec *s = &d->t_sec_head; s != nullptr; s = s->pt_next) {
        switch (s->e_type) {
        case WGL_HTMGR_SEC_TYPE_PARAG_MARK:
            s->u.t_mark.h_eff_font = _htmgr_resolve_font(d->pt_frlm, s->u.t_mark.h_font, &d->t_ovrd_font);
            break;
        case WGL_HTMGR_SEC_TYPE_TAB:
            s->u.t_tab.h_eff_font = _htmgr_resolve_font(d->pt_frlm, s->u.t_tab.h_font, &d->t_ovrd_font);
            s->u.t_tab.ui2_tab_width = 0;
            break;
        case WGL_HTMGR_SEC_TYPE_TEXT:
        // The section's own font goes back in unchanged. Only what is derived from it is renewed,
        // which is why lifting the override later brings the original look back.
        case WGL_HTMGR_SEC_TYPE_EMPTY_TEXT: set_text_font(d, s, s->u.t_text.t_attr.h_font); break;
        default: break;
        }
    }
    return relayout_all(d);
}

void wgl_htmgr_get_overridden_font_info(const WGL_HTMGR_T *pt_doc, WGL_HTMGR_OVERRIDE_FONT_T *pt_ovrd) {
    if (pt_doc != nullptr && pt_ovrd != nullptr) *pt_ovrd = pt_doc->t_ovrd_font;
}

// The flag decides whether the document-wide value applies. The justification stored in each mark
// is not touched, so paragraphs still have their own when the override is switched off.
int32_t wgl_htmgr_override_justif_type(WGL_HTMGR_T *pt_doc, BOOL_T b_flag, uint32_t ui4_justif) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    if (int32_t i4 = check_all(pt_doc); i4 != HTMGRR_OK) return i4;
    if (b_flag) {
        pt_doc->ui4_flags |= WGL_HTMGR_FLAG_JUSTIF_OVRD;
        pt_doc->ui4_ovrd_justif = ui4_justif;
    } else {
        pt_doc->ui4_flags &= ~WGL_HTMGR_FLAG_JUSTIF_OVRD;
    }
    return relayout_all(pt_doc);
}

// The value goes to two places: the mark before the pen paragraph, which holds that paragraph's
// layout, and the document, from which wgl_htmgr_get_attr answers. The fonts are checked before
// either is written.
int32_t wgl_htmgr_set_justif_type(WGL_HTMGR_T *pt_doc, uint32_t ui4_justif) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    if (int32_t i4 = check_pen_parag(pt_doc); i4 != HTMGRR_OK) return i4;
    mark_before_pen(pt_doc)->u.t_mark.ui4_justif = ui4_justif;
    pt_doc->ui4_justif = ui4_justif;
    return relayout_pen_parag(pt_doc);
}

int32_t wgl_htmgr_set_indent_size(WGL_HTMGR_T *pt_doc, uint16_t ui2_spaces) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    if (int32_t i4 = check_pen_parag(pt_doc); i4 != HTMGRR_OK) return i4;
    // Measured in the pen's effective font: 3 spaces of 7 pixels give 21. The mark gets the
    // pixels, while the document keeps the spaces too, so that a change of pen font or override
    // can work the pixels out again.
    uint16_t px = indent_px(pt_doc, ui2_spaces, pt_doc->h_eff_font);
    mark_before_pen(pt_doc)->u.t_mark.ui2_indent = px;
    pt_doc->ui2_indent = px;
    pt_doc->ui2_indent_spaces = ui2_spaces;
    return relayout_pen_parag(pt_doc);
}

// The gap is held in three places that have to agree: the mark before the paragraph, the document
// and the paragraph itself. wgl_htmgr_cur_parag_get_gap reads the last. No row is laid out again.
int32_t wgl_htmgr_set_parag_gap(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_PARAG_GAP_T *pt_gap) {
    if (!live(pt_doc) || pt_gap == nullptr) return HTMGRR_INV_ARG;
    mark_before_pen(pt_doc)->u.t_mark.t_gap = *pt_gap;
    pt_doc->t_gap = *pt_gap;
    pt_doc->pt_pen_parag->t_gap = *pt_gap;
    return HTMGRR_OK;
}

int32_t wgl_htmgr_cur_parag_get_gap(const WGL_HTMGR_T *pt_doc, WGL_HTMGR_PARAG_GAP_T *pt_gap) {
    if (!live(pt_doc) || pt_gap == nullptr) return HTMGRR_INV_ARG;
    *pt_gap = pt_doc->pt_pen_parag->t_gap;
    return HTMGRR_OK;
}

int32_t wgl_htmgr_set_viewport_width(WGL_HTMGR_T *pt_doc, int32_t i4_width) {
    if (!live(pt_doc)) return HTMGRR_INV_ARG;
    // An unchanged width needs no layout, and so no check of the fonts either.
    if (pt_doc->i4_vp_width == i4_width) return HTMGRR_OK;
    if (int32_t i4 = check_all(pt_doc); i4 != HTMGRR_OK) return i4;
    pt_doc->i4_vp_width = i4_width;
    return relayout_all(pt_doc);
}

// The flag is stored the other way round: set means no wrapping. Nothing is laid out here, so
// existing rows keep their breaks.
int32_t wgl_htmgr_set_word_wrap(WGL_HTMGR_T *pt_doc, BOOL_T b_on) {
    if (pt_doc == nullptr) return HTMGRR_INV_ARG;
    if (b_on) {
        pt_doc->ui4_flags &= ~WGL_HTMGR_FLAG_NO_WRAP;
    } else {
        pt_doc->ui4_flags |= WGL_HTMGR_FLAG_NO_WRAP;
    }
    return HTMGRR_OK;
}

// Applies the attributes whose bits are set in the mask, through the single setters where a layout
// is needed. Fields without their bit are not read.
int32_t wgl_htmgr_set_attr(WGL_HTMGR_T *pt_doc, const WGL_HTMGR_ATTR_T *pt_attr) {
    if (!live(pt_doc) || pt_attr == nullptr) return HTMGRR_INV_ARG;
    // Refused before the first attribute changes when a layout one of them
    // makes could not measure its text.
    int32_t i4 = HTMGRR_OK;
    // A new width lays out all rows, so its check covers the pen paragraph too and one check is
    // enough. A width equal to the present one causes no layout, and the branch below then
    // decides.
    if ((pt_attr->ui2_mask & WGL_HTMGR_ATTR_VP_WIDTH) != 0 && pt_attr->i4_vp_width != pt_doc->i4_vp_width) {
        i4 = check_all(pt_doc);
    } else if ((pt_attr->ui2_mask & (WGL_HTMGR_ATTR_JUSTIF | WGL_HTMGR_ATTR_INDENT)) != 0) {
        i4 = check_pen_parag(pt_doc);
    }
    if (i4 != HTMGRR_OK) return i4;
    if ((pt_attr->ui2_mask & WGL_HTMGR_ATTR_VP_WIDTH) != 0 &&
        (i4 = wgl_htmgr_set_viewport_width(pt_doc, pt_attr->i4_vp_width)) < 0) {
        return i4;
    }
    // Stored without a layout of its own. The justification and indent setters below run after it
    // and lay out with the new size in place.
    if ((pt_attr->ui2_mask & WGL_HTMGR_ATTR_TAB_SIZE) != 0) pt_doc->i2_tab_size = pt_attr->i2_tab_size;
    if ((pt_attr->ui2_mask & WGL_HTMGR_ATTR_JUSTIF) != 0 &&
        (i4 = wgl_htmgr_set_justif_type(pt_doc, pt_attr->ui4_justif)) < 0) {
        return i4;
    }
    if ((pt_attr->ui2_mask & WGL_HTMGR_ATTR_INDENT) != 0 &&
        (i4 = wgl_htmgr_set_indent_size(pt_doc, pt_attr->ui2_indent_spaces)) < 0) {
        return i4;
    }
    if ((pt_attr->ui2_mask & WGL_HTMGR_ATTR_WORD_WRAP) != 0) wgl_htmgr_set_word_wrap(pt_doc, pt_attr->b_word_wrap);
    return HTMGRR_OK;
}

// Writes only the fields asked for and leaves the rest of *pt_attr alone. The mask is stored with
// them, so the result can be handed to wgl_htmgr_set_attr as it is. The justification is the
// document's own value, even while an override is in force.
int32_t wgl_htmgr_get_attr(const WGL_HTMGR_T *pt_doc, uint16_t ui2_mask, WGL_HTMGR_ATTR_T *pt_attr) {
    if (pt_doc == nullptr || pt_attr == nullptr) return HTMGRR_INV_ARG;
    pt_attr->ui2_mask = ui2_mask;
    if ((ui2_mask & WGL_HTMGR_ATTR_VP_WIDTH) != 0) pt_attr->i4_vp_width = pt_doc->i4_vp_width;
    if ((ui2_mask & WGL_HTMGR_ATTR_TAB_SIZE) != 0) pt_attr->i2_tab_size = pt_doc->i2_tab_size;
    if ((ui2_mask & WGL_HTMGR_ATTR_JUSTIF) != 0) pt_attr->ui4_justif = pt_doc->ui4_justif;
    if ((ui2_mask & WGL_HTMGR_ATTR_INDENT) != 0) pt_attr->ui2_indent_spaces = pt_doc->ui2_indent_spaces;
    if ((ui2_mask & WGL_HTMGR_ATTR_WORD_WRAP) != 0) {
        pt_attr->b_word_wrap = (pt_doc->ui4_flags & WGL_HTMGR_FLAG_NO_WRAP) == 0 ? 1 : 0;
    }
    return HTMGRR_OK;
}

// Empties the document, then puts the default attributes, gap, colours and font back. When the
// text cannot be deleted, it stops before any of those is touched.
int32_t wgl_htmgr_reset(WGL_HTMGR_T *pt_doc) {
    if (pt_doc == nullptr) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    int32_t i4 = wgl_htmgr_del_all(d);
    if (i4 != HTMGRR_OK) return i4;
    const WGL_HTMGR_DEF_ATTRS_T &a = d->t_def_attrs;
    WGL_HTMGR_ATTR_T attr;
    std::memset(&attr, 0, sizeof attr);
    // Sets the five lowest bits, to go with the five attributes filled in below.
    attr.ui2_mask = 0x1F;
    attr.i4_vp_width = a.i4_vp_width;
    attr.i2_tab_size = a.i2_tab_size;
    attr.ui4_justif = a.ui4_justif;
    attr.ui2_indent_spaces = a.ui2_indent_spaces;
    attr.b_word_wrap = a.b_word_wrap;
    // The reset completes; a failure of the attributes is then reported.
    int32_t i4_attr = wgl_htmgr_set_attr(d, &attr);
    std::memset(&d->t_gap, 0, sizeof d->t_gap);
    WGL_HTMGR_PEN_COLOR_T clr = {a.t_clr_text, a.t_clr_bk, a.t_clr_edge, a.ui1_clr_flag1, a.ui1_clr_flag2};
    wgl_htmgr_set_pen_color(d, &clr);
    WGL_HTMGR_PEN_FONT_T font = {a.h_font, a.ui1_font_attr};
    // Comes after the attributes, so that when the font differs, the document's indent pixels are
    // worked out again from the spaces just set and the default font.
    wgl_htmgr_set_pen_font(d, &font);
    return i4_attr < 0 ? i4_attr : HTMGRR_OK;
}

}  // extern "C"
