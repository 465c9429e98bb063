// The formatted-text view's commands: routing of message 267 to the
// content, the border, the common set and the view's own table, which maps
// most codes onto the document and the scrolling ones onto the content's
// row viewport. Every argument is checked before anything changes; the
// instance is held around each document and content call and let go before
// a repaint or a notification.
#include <cstring>

#include "wgl/widgets/hts/wgl_hts_widget.h"
#include "wgl/widgets/kit/wgl_kit.h"

using namespace tvmw::wgl::w;

namespace tvmw::wgl::hts {

namespace {

using Inst = WGL_HTS_INST_T;

// The view's number in the owner field of a command code: its type's distance from the first
// widget type. command() compares it with bits 10 to 18 of the code.
constexpr uint32_t kOwner = static_cast<uint32_t>(WGL_WIDGET_TYPE_HTS) - static_cast<uint32_t>(WGL_WIDGET_TYPE_FIRST);

// Negative results pass, the others become 0.
int32_t neg(int32_t r) { return r < 0 ? r : WGLR_OK; }
// Any failure of a section accessor is a bad argument to the host.
int32_t any(int32_t r) { return r != 0 ? WGLR_INV_ARG : WGLR_OK; }

bool bad_anchor(uint32_t a) { return a > 2; }
// Flags arrive inside a pointer-sized parameter and only the low byte counts: 0 is off, 1 is on, 2
// is refused, and 0x100 reads as off.
bool bad_flag(const void *pv) { return (word(pv) & 0xFFu) > 1; }
bool flag_on(const void *pv) { return (word(pv) & 0xFFu) == 1; }
bool bad_target(uint32_t v) { return (v & 0xFFu) != WGL_CLR_HTS_TEXT && (v & 0xFFu) != WGL_CLR_HTS_TEXT_BK; }
bool text_target(uint32_t v) { return (v & 0xFFu) == WGL_CLR_HTS_TEXT; }

// With text, a length below the buffer size; without, size and length 0.
bool text_ok(const WGL_HTS_TEXT_SEC_T &s) {
    // The length must be strictly smaller than the buffer: with a size of 8, a length of 7 passes
    // and 8 is refused.
    return s.w2s_text != nullptr ? s.ui2_len < s.ui2_buf_size : s.ui2_buf_size == 0 && s.ui2_len == 0;
}

// A template that cannot be read is refused before anything changes.
int32_t img_ok(const WGL_HTMGR_IMG_INFO_T *pt_info) {
    // No record, or a record without a template, passes: there is nothing to probe. Otherwise the
    // size is asked for only to see whether the call succeeds, and the width and height are
    // dropped.
    if (pt_info == nullptr || pt_info->h_img_tpl == NULL_HANDLE) return WGLR_OK;
    uint32_t w = 0, h = 0;
    return x_wgl_img_tpl_get_size(pt_info->h_img_tpl, &w, &h);
}

// The font a record names, the system font without one.
int32_t font_info(const void *pv, WGL_FONT_INFO_T *pt_out) {
    if (pv != nullptr) {
        std::memcpy(pt_out, pv, sizeof *pt_out);
        return WGLR_OK;
    }
    return x_wgl_get_system_font(pt_out);
}

// The three settings are applied in turn and the first nonzero result stops the chain. Settings
// already made stay in place, so a failure on the gap leaves the new indent and justification
// behind.
int32_t set_parag_attr(WGL_HTMGR_T *d, const WGL_HTS_PARAG_ATTR_T &a) {
    int32_t r = wgl_htmgr_set_indent_size(d, a.ui2_indent);
    if (r == 0) r = wgl_htmgr_set_justif_type(d, a.ui4_justif);
    if (r == 0) r = wgl_htmgr_set_parag_gap(d, &a.t_gap);
    return neg(r);
}

// The scroll commands: the content's move, then the reaction the keys have.
int32_t scroll(HANDLE_T h, uint32_t ui4_cmd, const void *pv_flag) {
    if (bad_flag(pv_flag)) return WGLR_INV_ARG;
    uint8_t changed = 0;
    int32_t r = WGLR_OK;
    // The notification code handed to scroll_reaction. It starts as the top one for the two upward
    // moves, and the downward cases replace it.
    uint32_t code = WGL_NFY_HTS_TOP;
    {
        Held t(h);
        if (!t.ok()) return t.result();
        switch (ui4_cmd) {
        case WGL_CMD_HTS_SCRL_UP:
            // The row moves take the row count in param 1 and the changed flag in param 2, while
            // the page moves take no count and expect the flag in param 1. Swapping the two forms
            // would pass an address as a row count.
            r = cnt_cmd(t.get(), WGL_CNT_HTS_SCRL_UP, as_param(t->ui2_scrl_rows), &changed);
            break;
        case WGL_CMD_HTS_SCRL_DOWN:
            r = cnt_cmd(t.get(), WGL_CNT_HTS_SCRL_DOWN, as_param(t->ui2_scrl_rows), &changed);
            code = WGL_NFY_HTS_BOTTOM;
            break;
        case WGL_CMD_HTS_PAGE_UP: r = cnt_cmd(t.get(), WGL_CNT_HTS_PAGE_UP, &changed, nullptr); break;
        // Only WGL_CMD_HTS_PAGE_DOWN gets here, since own_cmd sends four codes to this function
        // and the other three have cases above.
        default:
            r = cnt_cmd(t.get(), WGL_CNT_HTS_PAGE_DOWN, &changed, nullptr);
            code = WGL_NFY_HTS_BOTTOM;
            break;
        }
    }
    if (r != WGLR_OK) return neg(r);
    // Called even when nothing moved, with changed as false, so the reaction can still act on a
    // scroll at the end of the text. set_first_row differs and returns early in that case.
    return scroll_reaction(h, changed != 0, flag_on(pv_flag), code);
}

int32_t set_first_row(HANDLE_T h, uint32_t v, const void *pv_flag) {
    if (bad_flag(pv_flag)) return WGLR_INV_ARG;
    uint8_t changed = 0;
    int32_t r = WGLR_OK;
    {
        Held t(h);
        if (!t.ok()) return t.result();
        // Only the low 16 bits are the row, so 0x10003 asks for row 3.
        r = cnt_cmd(t.get(), WGL_CNT_HTS_SET_FIRST_ROW, as_param(v & 0xFFFFu), &changed);
    }
    if (r != WGLR_OK) return neg(r);
    if (changed == 0) return WGLR_OK;
    return scroll_reaction(h, true, flag_on(pv_flag), WGL_NFY_HTS_CHANGED);
}

int32_t clear(HANDLE_T h, const void *pv_flag) {
    if (bad_flag(pv_flag)) return WGLR_INV_ARG;
    {
        Held t(h);
        if (!t.ok()) return t.result();
        int32_t r = wgl_htmgr_del_all(&t->t_doc);
        // The content is synchronised after the document has been emptied, and only when the
        // deletion returned 0. WGL_CMD_HTS_RESET uses another sync code and the opposite order, so
        // the two are not interchangeable.
        if (r == 0) r = cnt_cmd(t.get(), WGL_CNT_HTS_SYNC2, nullptr, nullptr);
        if (r < 0) return r;
    }
    return flag_on(pv_flag) ? neg(x_wgl_repaint(h, nullptr, TRUE)) : WGLR_OK;
}

int32_t repaint_sec(HANDLE_T h, uint32_t v) {
    GL_RECT_T rc{};
    {
        Held t(h);
        if (!t.ok()) return t.result();
        // The section index is the low half of the parameter. A negative result ends the command;
        // otherwise rc decides, and it starts zeroed so that it never holds stray values.
        if (int32_t r = cnt_cmd(t.get(), WGL_CNT_HTS_GET_SEC_RECT, as_param(v & 0xFFFFu), &rc); r < 0) return r;
    }
    if (rect_empty(rc)) return WGLR_OK;
    return neg(x_wgl_repaint(h, &rc, TRUE));
}

int32_t append_text(HANDLE_T h, const WGL_HTS_TEXT_SEC_T *s, uint16_t *pui2_out) {
    // Set before any check, so a caller that passes an output pointer reads WGL_HTS_NO_SEC after
    // every path that did not append a section.
    if (pui2_out != nullptr) *pui2_out = WGL_HTS_NO_SEC;
    // A null record is allowed and skips these checks: it appends a section with no text, zero
    // length and no attributes.
    if (s != nullptr && (!text_ok(*s) || bad_anchor(s->ui4_v_anchor))) return WGLR_INV_ARG;
    Held t(h);
    if (!t.ok()) return t.result();
    uint16_t idx = WGL_HTS_NO_SEC;
    int32_t r = 0;
    if (s == nullptr) {
        r = wgl_htmgr_append_text_sec(&t->t_doc, nullptr, 0, nullptr, &idx);
    } else {
        WGL_HTMGR_TEXT_ATTR_T a{};
        // The font is turned into a handle before the document is touched, so an unusable font
        // adds no section. A positive result comes back as WGLR_OK with the index still
        // WGL_HTS_NO_SEC, which makes the index the thing to look at.
        if ((r = wgl_frlm_get_handle_by_info(&t->t_frlm, &s->t_font, &a.h_font)) != 0) return neg(r);
        a.ui4_v_anchor = s->ui4_v_anchor;
        a.t_clr_text = s->t_clr_text;
        a.t_clr_bk = s->t_clr_bk;
        // The edge takes the background colour. WGL_CMD_HTS_SET_COLOR keeps the same pairing for
        // the pen, so a change to one belongs in the other.
        a.t_clr_edge = s->t_clr_bk;
        r = wgl_htmgr_append_text_sec(&t->t_doc, s->w2s_text, s->ui2_len, &a, &idx);
    }
    if (r == 0 && pui2_out != nullptr) *pui2_out = idx;
    return neg(r);
}

int32_t append_image(HANDLE_T h, const WGL_HTMGR_IMG_INFO_T *pt_info, uint16_t *pui2_out) {
    if (pui2_out != nullptr) *pui2_out = WGL_HTS_NO_SEC;
    if (int32_t r = img_ok(pt_info); r != WGLR_OK) return r;
    Held t(h);
    if (!t.ok()) return t.result();
    uint16_t idx = WGL_HTS_NO_SEC;
    const int32_t r = wgl_htmgr_append_image(&t->t_doc, pt_info, &idx);
    if (r == 0 && pui2_out != nullptr) *pui2_out = idx;
    return neg(r);
}

// The section commands: index in param 1 (with the colour target in its
// low half for the colour pair), the record in param 2.
int32_t sec_cmd(HANDLE_T h, uint32_t ui4_cmd, uint32_t v, void *pv2) {
    const auto idx = static_cast<uint16_t>(v);
    WGL_FONT_INFO_T fi{};
    // The first switch only checks arguments and prepares the font, with no hold taken; the second
    // does the work under the hold. A new section command needs a place in both, as well as in
    // own_cmd.
    switch (ui4_cmd) {
    case WGL_CMD_HTS_SEC_SET_V_ANCHOR:
        // The anchor is passed by value in param 2, so a null pointer is simply anchor 0 and
        // valid. That is why this case must not share the null check in the default branch.
        if (bad_anchor(word(pv2))) return WGLR_INV_ARG;
        break;
    case WGL_CMD_HTS_SEC_SET_IMAGE: {
        const auto *ii = static_cast<const WGL_HTMGR_IMG_INFO_T *>(pv2);
        if (ii == nullptr || bad_anchor(ii->ui4_v_anchor)) return WGLR_INV_ARG;
        if (int32_t r = img_ok(ii); r != WGLR_OK) return r;
        break;
    }
    case WGL_CMD_HTS_SEC_SET_TEXT:
        if (pv2 == nullptr || !text_ok(*static_cast<const WGL_HTS_TEXT_SEC_T *>(pv2))) return WGLR_INV_ARG;
        break;
    case WGL_CMD_HTS_SEC_GET_TEXT: {
        const auto *s = static_cast<const WGL_HTS_TEXT_SEC_T *>(pv2);
        // Reading needs a real buffer with a nonzero size, and a length of 0 on entry. The length
        // is an output here and is filled in after the read.
        if (s == nullptr || s->ui2_buf_size == 0 || s->w2s_text == nullptr || s->ui2_len != 0) return WGLR_INV_ARG;
        break;
    }
    case WGL_CMD_HTS_SEC_SET_FONT:
        // A null record selects the system font, so null is no error here as it is for the other
        // records. The font is fetched now and looked up in the instance's list once the hold is
        // taken.
        if (int32_t r = font_info(pv2, &fi); r != WGLR_OK) return r;
        break;
    case WGL_CMD_HTS_SEC_SET_COLOR:
    case WGL_CMD_HTS_SEC_GET_COLOR:
        if (bad_target(v)) return WGLR_INV_TARGET;
        [[fallthrough]];
    default:
        if (pv2 == nullptr) return WGLR_INV_ARG;
        break;
    }
    Held t(h);
    if (!t.ok()) return t.result();
    WGL_HTMGR_T *d = &t->t_doc;
    // The colour pair keeps its target in the low half, which moves the section index to the high
    // half: 0x00040002 means section 4, target 2. The other section commands use idx from the low
    // half and ignore the high one.
    const auto cidx = static_cast<uint16_t>(v >> 16);
    switch (ui4_cmd) {
    case WGL_CMD_HTS_SEC_SET_V_ANCHOR: return any(wgl_htmgr_sec_set_v_anchor(d, idx, word(pv2)));
    // The output is cleared first, so the caller finds 0 and not an old value if the accessor
    // fails without writing.
    case WGL_CMD_HTS_SEC_GET_V_ANCHOR:
        *static_cast<uint32_t *>(pv2) = 0;
        return any(wgl_htmgr_sec_get_v_anchor(d, idx, static_cast<uint32_t *>(pv2)));
    case WGL_CMD_HTS_SEC_SET_IMAGE:
        return any(wgl_htmgr_sec_set_img_info(d, idx, static_cast<const WGL_HTMGR_IMG_INFO_T *>(pv2)));
    case WGL_CMD_HTS_SEC_GET_IMAGE:
        return any(wgl_htmgr_sec_get_img_info(d, idx, static_cast<WGL_HTMGR_IMG_INFO_T *>(pv2)));
    case WGL_CMD_HTS_SEC_SET_TEXT: {
        const auto *s = static_cast<const WGL_HTS_TEXT_SEC_T *>(pv2);
        return any(wgl_htmgr_sec_set_text(d, idx, s->w2s_text, s->ui2_len));
    }
    case WGL_CMD_HTS_SEC_GET_TEXT: {
        auto *s = static_cast<WGL_HTS_TEXT_SEC_T *>(pv2);
        uint16_t len = 0;
        const int32_t r = wgl_htmgr_sec_get_text(d, idx, s->w2s_text, s->ui2_buf_size, &len);
        // The length is stored whether or not the read succeeded. As len starts at 0, a read that
        // fails without setting it reports no text.
        s->ui2_len = len;
        return any(r);
    }
    case WGL_CMD_HTS_SEC_SET_FONT: {
        HANDLE_T hf = NULL_HANDLE;
        // A font lookup failure keeps its own negative code through neg, while a refusal by the
        // section accessor below turns into WGLR_INV_ARG through any.
        if (int32_t r = wgl_frlm_get_handle_by_info(&t->t_frlm, &fi, &hf); r != 0) return neg(r);
        return any(wgl_htmgr_sec_set_font(d, idx, hf));
    }
    case WGL_CMD_HTS_SEC_GET_FONT: {
        HANDLE_T hf = NULL_HANDLE;
        if (wgl_htmgr_sec_get_font(d, idx, &hf) != 0) return WGLR_INV_ARG;
        return neg(wgl_frlm_get_info(&t->t_frlm, hf, static_cast<WGL_FONT_INFO_T *>(pv2)));
    }
    case WGL_CMD_HTS_SEC_SET_COLOR: {
        const auto *c = static_cast<const GL_COLOR_T *>(pv2);
        return any(text_target(v) ? wgl_htmgr_sec_set_color_text(d, cidx, c)
                                  : wgl_htmgr_sec_set_color_text_bk(d, cidx, c));
    }
    // This is WGL_CMD_HTS_SEC_GET_COLOR, the one code of the ten from own_cmd without a case
    // above. A section code added to own_cmd but not here would end up being handled as a colour
    // read.
    default: {
        auto *c = static_cast<GL_COLOR_T *>(pv2);
        return any(text_target(v) ? wgl_htmgr_sec_get_color_text(d, cidx, c)
                                  : wgl_htmgr_sec_get_color_text_bk(d, cidx, c));
    }
    }
}

// The pen and paragraph commands and the plain reads, all under one hold.
int32_t doc_cmd(HANDLE_T h, uint32_t ui4_cmd, void *pv1, void *pv2) {
    // Two readings of the same parameter: v for commands that pass a value, pa for those that pass
    // a paragraph record. Only the one that fits the command may be used.
    const uint32_t v = word(pv1);
    const auto *pa = static_cast<const WGL_HTS_PARAG_ATTR_T *>(pv1);
    WGL_FONT_INFO_T fi{};
    switch (ui4_cmd) {
    case WGL_CMD_HTS_INSERT_PARAG:
        // A null record is accepted here and inserts the paragraph without setting any attributes.
        // WGL_CMD_HTS_SET_PARAG_ATTR has nothing to do without a record and refuses null.
        if (pa != nullptr && pa->ui4_justif > WGL_HTMGR_JUSTIF_CENTER) return WGLR_INV_ARG;
        break;
    case WGL_CMD_HTS_SET_PARAG_ATTR:
        if (pa == nullptr || pa->ui4_justif > WGL_HTMGR_JUSTIF_CENTER) return WGLR_INV_ARG;
        break;
    case WGL_CMD_HTS_SET_JUSTIF:
        if (v > WGL_HTMGR_JUSTIF_CENTER) return WGLR_INV_ARG;
        break;
    case WGL_CMD_HTS_APPEND_TAB:
        // Tab stops are kept as a signed 16-bit count of spaces.
        if ((v & 0xFFFFu) == 0 || (v & 0xFFFFu) > 0x7FFFu) return WGLR_INV_ARG;
        break;
    case WGL_CMD_HTS_SET_V_ANCHOR:
        if (bad_anchor(v)) return WGLR_INV_ARG;
        break;
    case WGL_CMD_HTS_SET_FONT:
        if (int32_t r = font_info(pv1, &fi); r != WGLR_OK) return r;
        break;
    case WGL_CMD_HTS_SET_COLOR:
    case WGL_CMD_HTS_GET_COLOR:
        if (bad_target(v)) return WGLR_INV_TARGET;
        if (pv2 == nullptr) return WGLR_INV_ARG;
        break;
    case WGL_CMD_HTS_GET_PARAG_ATTR:
    case WGL_CMD_HTS_GET_JUSTIF:
    case WGL_CMD_HTS_GET_INDENT:
    case WGL_CMD_HTS_GET_V_ANCHOR:
    case WGL_CMD_HTS_GET_FONT:
    case WGL_CMD_HTS_GET_ROW_NUM:
    case WGL_CMD_HTS_GET_PARAG_NUM:
    case WGL_CMD_HTS_GET_SCRL_ROWS:
    case WGL_CMD_HTS_SET_KEY_MAP:
    case WGL_CMD_HTS_GET_KEY_MAP:
        // These commands use param 1 as a pointer, mostly to write a result.
        // WGL_CMD_HTS_SET_KEY_MAP reads through it instead, and would copy from null without this
        // check.
        if (pv1 == nullptr) return WGLR_INV_ARG;
        break;
    case WGL_CMD_HTS_GET_ROW_RANGE:
        if (pv2 == nullptr) return WGLR_INV_ARG;
        break;
    case WGL_CMD_HTS_SET_SCRL_ROWS:
        // No rows per scroll would make every scroll find nothing to move.
        if ((v & 0xFFFFu) == 0) return WGLR_INV_ARG;
        break;
    // Codes with nothing to check pass through, and so do unknown ones: those are refused by the
    // default of the second switch, after the hold has been taken.
    default: break;
    }
    Held t(h);
    if (!t.ok()) return t.result();
    WGL_HTMGR_T *d = &t->t_doc;
    switch (ui4_cmd) {
    case WGL_CMD_HTS_INSERT_PARAG: {
        // The paragraph comes first so that the attributes fall on the new one. If setting them
        // fails, the inserted paragraph is not taken back.
        const int32_t r = wgl_htmgr_insert_cr(d);
        if (r != 0 || pa == nullptr) return neg(r);
        return set_parag_attr(d, *pa);
    }
    case WGL_CMD_HTS_SET_PARAG_ATTR: return set_parag_attr(d, *pa);
    case WGL_CMD_HTS_GET_PARAG_ATTR: {
        auto *out = static_cast<WGL_HTS_PARAG_ATTR_T *>(pv1);
        // The record is cleared before it is filled, so fields not set below read as 0.
        std::memset(out, 0, sizeof *out);
        out->ui4_justif = d->ui4_justif;
        out->ui2_indent = d->ui2_indent_spaces;
        return neg(wgl_htmgr_cur_parag_get_gap(d, &out->t_gap));
    }
    case WGL_CMD_HTS_SET_JUSTIF: return neg(wgl_htmgr_set_justif_type(d, v));
    case WGL_CMD_HTS_GET_JUSTIF: return put_out<uint32_t>(pv1, d->ui4_justif);
    case WGL_CMD_HTS_SET_INDENT: return neg(wgl_htmgr_set_indent_size(d, static_cast<uint16_t>(v)));
    case WGL_CMD_HTS_GET_INDENT: return put_out<uint16_t>(pv1, d->ui2_indent_spaces);
    case WGL_CMD_HTS_RESET:
        // The content is synchronised before the document is reset, and any nonzero result stops
        // the command with the document not yet reset.
        if (int32_t r = cnt_cmd(t.get(), WGL_CNT_HTS_SYNC, nullptr, nullptr); r != WGLR_OK) return r;
        return neg(wgl_htmgr_reset(d));
    case WGL_CMD_HTS_APPEND_TAB: {
        WGL_HTMGR_ATTR_T a{};
        // The mask limits the change to the tab size, leaving the zeroed rest of the record
        // without effect. The size must be set before the tab is written, because
        // wgl_htmgr_write_tab takes none itself. A parameter of 4 gives a tab size of 4 spaces.
        a.ui2_mask = WGL_HTMGR_ATTR_TAB_SIZE;
        a.i2_tab_size = static_cast<int16_t>(v & 0x7FFFu);
        if (int32_t r = wgl_htmgr_set_attr(d, &a); r != 0) return neg(r);
        return neg(wgl_htmgr_write_tab(d));
    }
    case WGL_CMD_HTS_SET_V_ANCHOR: return neg(wgl_htmgr_set_cur_sec_v_anchor(d, v));
    case WGL_CMD_HTS_GET_V_ANCHOR: return put_out<uint32_t>(pv1, d->t_pen_attr.ui4_v_anchor);
    case WGL_CMD_HTS_SET_FONT: {
        WGL_HTMGR_PEN_FONT_T pf{NULL_HANDLE, 0};
        if (int32_t r = wgl_frlm_get_handle_by_info(&t->t_frlm, &fi, &pf.h_font); r != 0) return neg(r);
        return neg(wgl_htmgr_set_pen_font(d, &pf));
    }
    case WGL_CMD_HTS_GET_FONT: {
        WGL_HTMGR_PEN_FONT_T pf{};
        wgl_htmgr_get_pen_font(d, &pf);
        return neg(wgl_frlm_get_info(&t->t_frlm, pf.h_font, static_cast<WGL_FONT_INFO_T *>(pv1)));
    }
    case WGL_CMD_HTS_SET_COLOR: {
        WGL_HTMGR_PEN_COLOR_T pc{};
        // The pen's colours are read, changed and written back as one set. Starting from an empty
        // set would wipe the colours the command does not name.
        wgl_htmgr_get_pen_color(d, &pc);
        const auto &c = *static_cast<const GL_COLOR_T *>(pv2);
        if (text_target(v)) {
            pc.t_clr_text = c;
        } else {
            pc.t_clr_bk = pc.t_clr_edge = c;
        }
        wgl_htmgr_set_pen_color(d, &pc);
        return WGLR_OK;
    }
    case WGL_CMD_HTS_GET_COLOR: {
        WGL_HTMGR_PEN_COLOR_T pc{};
        wgl_htmgr_get_pen_color(d, &pc);
        return put_out<GL_COLOR_T>(pv2, text_target(v) ? pc.t_clr_text : pc.t_clr_bk);
    }
    case WGL_CMD_HTS_GET_ROW_RANGE: {
        auto *out = static_cast<uint16_t *>(pv2);
        // The two section indexes share param 1: 0x00020005 passes 2 and then 5. Param 2 must have
        // room for two 16-bit values. The result is returned as it is, so unlike most cases here a
        // positive one reaches the host.
        return wgl_htmgr_get_line_range_by_sec_range(d, static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v),
                                                     &out[0], &out[1]);
    }
    case WGL_CMD_HTS_GET_PAGE_NUM: return cnt_cmd(t.get(), WGL_CNT_HTS_GET_PAGE_NUM, pv1, nullptr);
    case WGL_CMD_HTS_GET_ROW_NUM: return put_out<uint16_t>(pv1, d->ui2_row_num);
    case WGL_CMD_HTS_GET_PARAG_NUM: return put_out<uint16_t>(pv1, wgl_htmgr_get_paragraph_num(d));
    case WGL_CMD_HTS_GET_FIRST_ROW: return neg(cnt_cmd(t.get(), WGL_CNT_HTS_GET_FIRST_ROW, pv1, nullptr));
    case WGL_CMD_HTS_GET_LAST_ROW: return neg(cnt_cmd(t.get(), WGL_CNT_HTS_GET_LAST_ROW, pv1, nullptr));
    // Only the step is stored; nothing moves now. scroll() reads it at the next row scroll, and
    // the check above keeps it from being 0.
    case WGL_CMD_HTS_SET_SCRL_ROWS: t->ui2_scrl_rows = static_cast<uint16_t>(v); return WGLR_OK;
    case WGL_CMD_HTS_GET_SCRL_ROWS: return put_out<uint16_t>(pv1, t->ui2_scrl_rows);
    // The whole map is copied into the instance, so the caller's record is not needed after the
    // call.
    case WGL_CMD_HTS_SET_KEY_MAP: std::memcpy(&t->t_key_map, pv1, sizeof t->t_key_map); return WGLR_OK;
    case WGL_CMD_HTS_GET_KEY_MAP: return put_out<WGL_HTS_KEY_MAP_T>(pv1, t->t_key_map);
    default: return WGLR_INV_CMD;
    }
}

// Sends each of the view's codes to the function that checks and runs it. No hold is taken here:
// each of those functions takes its own, which lets the scrolling and repainting ones end it
// before they call back into the toolkit. Codes not listed fall to doc_cmd, which also refuses the
// unknown ones.
int32_t own_cmd(HANDLE_T h, uint32_t ui4_cmd, void *pv1, void *pv2) {
    switch (ui4_cmd) {
    case WGL_CMD_HTS_CLEAR: return clear(h, pv1);
    case WGL_CMD_HTS_APPEND_TEXT:
        return append_text(h, static_cast<const WGL_HTS_TEXT_SEC_T *>(pv1), static_cast<uint16_t *>(pv2));
    case WGL_CMD_HTS_APPEND_IMAGE:
        return append_image(h, static_cast<const WGL_HTMGR_IMG_INFO_T *>(pv1), static_cast<uint16_t *>(pv2));
    case WGL_CMD_HTS_REPAINT_SEC: return repaint_sec(h, word(pv1));
    case WGL_CMD_HTS_SEC_SET_V_ANCHOR:
    case WGL_CMD_HTS_SEC_GET_V_ANCHOR:
    case WGL_CMD_HTS_SEC_SET_IMAGE:
    case WGL_CMD_HTS_SEC_GET_IMAGE:
    case WGL_CMD_HTS_SEC_SET_TEXT:
    case WGL_CMD_HTS_SEC_GET_TEXT:
    case WGL_CMD_HTS_SEC_SET_FONT:
    case WGL_CMD_HTS_SEC_GET_FONT:
    case WGL_CMD_HTS_SEC_SET_COLOR:
    case WGL_CMD_HTS_SEC_GET_COLOR: return sec_cmd(h, ui4_cmd, word(pv1), pv2);
    case WGL_CMD_HTS_SCRL_UP:
    case WGL_CMD_HTS_SCRL_DOWN:
    case WGL_CMD_HTS_PAGE_UP:
    case WGL_CMD_HTS_PAGE_DOWN: return scroll(h, ui4_cmd, pv1);
    // The row takes up param 1, so the repaint flag moves to param 2; the scroll commands above
    // carry it in param 1.
    case WGL_CMD_HTS_SET_FIRST_ROW: return set_first_row(h, word(pv1), pv2);
    default: return doc_cmd(h, ui4_cmd, pv1, pv2);
    }
}

// The common set: the app data word here, colours and images in the
// content; the view has no font, direction or size commands of it.
int32_t common_cmd(HANDLE_T h, uint32_t ui4_cmd, void *pv1, void *pv2) {
    uint32_t cnt = 0;
    switch (ui4_cmd) {
    case WGL_CMD_COMMON_SET_APP_DATA:
    case WGL_CMD_COMMON_GET_APP_DATA: {
        // Only the read needs a pointer. When setting, param 1 is the data word itself, and null
        // is a valid value that stores 0.
        if (ui4_cmd == WGL_CMD_COMMON_GET_APP_DATA && pv1 == nullptr) return WGLR_INV_ARG;
        Held t(h);
        if (!t.ok()) return t.result();
        if (ui4_cmd == WGL_CMD_COMMON_SET_APP_DATA) {
            // The word is kept as an integer and handed back unchanged. Nothing here follows it as
            // a pointer, so whatever it refers to stays the host's to manage.
            t->pv_app_data = reinterpret_cast<uintptr_t>(pv1);
            return WGLR_OK;
        }
        return put_out<uintptr_t>(pv1, t->pv_app_data);
    }
    case WGL_CMD_COMMON_SET_COLOR: cnt = WGL_CNT_HTS_SET_COLOR; break;
    case WGL_CMD_COMMON_GET_COLOR: cnt = WGL_CNT_HTS_GET_COLOR; break;
    case WGL_CMD_COMMON_SET_IMAGE: cnt = WGL_CNT_HTS_SET_IMAGE; break;
    case WGL_CMD_COMMON_GET_IMAGE: cnt = WGL_CNT_HTS_GET_IMAGE; break;
    default: return WGLR_INV_CMD;
    }
    Held t(h);
    if (!t.ok()) return t.result();
    // The content knows these four commands under its own codes, so the translated code is sent
    // and not ui4_cmd. The parameters go through unchanged.
    return cnt_cmd(t.get(), cnt, pv1, pv2);
}

}  // namespace

// Routes by the high bits of the code, tested from the top: 0x40000000 goes to the content,
// 0x20000000 to the border, and 0x10000000 to the common set or the view's own table. The order
// matters for a code with more than one of these bits, as the highest wins. A code with none of
// them is refused.
int32_t command(HANDLE_T h, uint32_t ui4_cmd, void *pv1, void *pv2) {
    if ((ui4_cmd & 0x40000000u) != 0) {
        int32_t r = WGLR_OK;
        {
            Held t(h);
            if (!t.ok()) return t.result();
            r = cnt_cmd(t.get(), ui4_cmd, pv1, pv2);
        }
        // New insets take effect at a layout: made at once.
        if (ui4_cmd == WGL_CNT_HTS_SET_CNT_INSET && r == WGLR_OK) return relayout(h, false, false);
        return r;
    }
    if ((ui4_cmd & 0x20000000u) != 0) {
        int32_t r = WGLR_OK;
        {
            Held t(h);
            if (!t.ok()) return t.result();
            // Without a border, or with one that takes no commands, the command counts as done and
            // no layout is made. A read command then leaves the caller's output as it was.
            if (t->pv_bdr == nullptr || t->t_bdr_intf.pf_cmd_proc == nullptr) return WGLR_OK;
            r = t->t_bdr_intf.pf_cmd_proc(t->pv_bdr, ui4_cmd, pv1, pv2);
        }
        // A new border inset changes the room left for the content, so it also needs a layout. It
        // runs after the block above has closed and its hold has ended.
        if (ui4_cmd == WGL_CMD_GL_SET_INSET && r == WGLR_OK) return relayout(h, false, false);
        return r;
    }
    // The owner is the nine bits from bit 10 up: 0x10001400 gives 5. The common set and this view
    // are the only owners accepted; a code meant for another widget type gets WGLR_INV_CMD.
    const uint32_t owner = (ui4_cmd >> 10) & 0x1FFu;
    if ((ui4_cmd & 0x10000000u) == 0) return WGLR_INV_CMD;
    if (owner == WGL_CMD_COMMON_OWNER) return common_cmd(h, ui4_cmd, pv1, pv2);
    if (owner == kOwner) return own_cmd(h, ui4_cmd, pv1, pv2);
    return WGLR_INV_CMD;
}

}  // namespace tvmw::wgl::hts
