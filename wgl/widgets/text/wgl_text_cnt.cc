// The text widget's content: the text buffer and the segment list, the
// line table they are laid out into, and the paint of both.
//
// Arithmetic on lengths, rows and coordinates is done in 32 bits and only
// stored back into the record's 16-bit fields once it is known to fit, so a
// large anchor, an empty table or a long segment cannot wrap.
#include <algorithm>
#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/text/wgl_text_cnt.h"
#include "x_fe.h"
#include "x_gl_str.h"
#include "x_mem.h"
#include "x_uc_str.h"
#include "x_wgl_bidi.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"

using namespace tvmw::wgl::w;

namespace tvmw::wgl::text {

// ---- Fonts and colours -----------------------------------------------------

void drop_fonts(TextCnt *c) {
    if (c->h_font != NULL_HANDLE) (void)wgl_font_free(c->h_font);  // the handle is gone either way
    if (c->h_font_hlt != NULL_HANDLE) (void)wgl_font_free(c->h_font_hlt);
    c->h_font = c->h_font_hlt = NULL_HANDLE;
}

// The normal font first, then the focused one; the first failure is
// answered (a failure on the focused font leaves the normal one changed).
int32_t set_fonts(TextCnt *c, const WGL_FONT_INFO_T &hlt, const WGL_FONT_INFO_T &normal) {
    // Both dirty marks are set before either handle is touched, so a failure halfway through still
    // forces a new layout and line count for whatever font did change.
    mark_layout(c);
    count_dirty(c);
    if (int32_t r = wgl_update_font_handle(&c->t_font, &c->h_font, &normal); r != WGLR_OK) return r;
    if (int32_t r = wgl_update_font_handle(&c->t_font_hlt, &c->h_font_hlt, &hlt); r != WGLR_OK) return r;
    // The flag is cleared only once both handles are updated. If it was set on entry and either
    // update fails, it stays set and the next sys_font call tries again.
    c->ui4_flags &= ~kFontPending;
    return WGLR_OK;
}

// Installs the system font on demand, for both the normal and the focused state. Code that needs
// h_font, h_font_hlt or their info records calls this first, because after a font reset the
// handles are NULL_HANDLE and the records are zeroed until it has run. Without kFontPending it
// costs one flag test.
int32_t sys_font(TextCnt *c) {
    if ((c->ui4_flags & kFontPending) == 0) return WGLR_OK;
    WGL_FONT_INFO_T fi{};
    if (int32_t r = x_wgl_get_system_font(&fi); r != WGLR_OK) return r;
    return set_fonts(c, fi, fi);
}

// Returns the stored handle as it is, which may be NULL_HANDLE while kFontPending is set, so run
// sys_font before relying on it.
HANDLE_T font_of(const TextCnt *c, uint16_t s) {
    return (s & WGL_PAINT_STATE_FOCUSED) != 0 ? c->h_font_hlt : c->h_font;
}
const WGL_FONT_INFO_T &font_info_of(const TextCnt *c, uint16_t s) {
    return (s & WGL_PAINT_STATE_FOCUSED) != 0 ? c->t_font_hlt : c->t_font;
}

// Fills in default colours that were left pending, from the canvas state. Text and edge colours
// have separate pending flags, so setting one set explicitly does not stop the other from
// following the defaults. Each flag is dropped only after its fetch succeeds, so a failed fetch is
// repeated on the next call.
int32_t fg_colors(TextCnt *c) {
    if ((c->ui4_flags & kFgClrPending) != 0) {
        if (int32_t r = fetch_colors(c->t_cvsst, kFgIdx, 3, c->at_fg_clr); r != WGLR_OK) return r;
        c->ui4_flags &= ~kFgClrPending;
    }
    if ((c->ui4_flags & kEdgeClrPending) != 0) {
        // The edge colours take their defaults from the same kFgIdx entries as the text colours,
        // so until one of the two is set they are fetched alike.
        if (int32_t r = fetch_colors(c->t_cvsst, kFgIdx, 3, c->at_edge_clr); r != WGLR_OK) return r;
        c->ui4_flags &= ~kEdgeClrPending;
    }
    return WGLR_OK;
}

GL_RECT_T inner(const TextCnt *c) { return less_inset(c->t_rect, c->t_inset); }
int32_t inner_width(const TextCnt *c) {
    // Subtracts the inset edges from the rectangle in 32 bits, then returns the magnitude. With
    // left 10, right 110 and insets of 5 on both sides, the result is 105 - 15 = 90.
    const int32_t w = (c->t_rect.i4_right - c->t_inset.i4_right) - (c->t_rect.i4_left + c->t_inset.i4_left);
    return w < 0 ? -w : w;
}
int32_t inner_height(const TextCnt *c) {
    const int32_t h = (c->t_rect.i4_bottom - c->t_inset.i4_bottom) - (c->t_rect.i4_top + c->t_inset.i4_top);
    return h < 0 ? -h : h;
}

// ---- Text and segments -----------------------------------------------------

uint32_t cap_of_style(uint32_t s, uint32_t *pui4_flag) {
    struct Row {
        uint32_t style, cap, flag;
    };
    // The rows run from the largest capacity to the smallest and the first match wins, so a style
    // with several size bits gets the largest. For example 0x40000 | 0x8000 yields 4096 with flag
    // 0x800, not 128. Keep this order when adding a row.
    static constexpr Row kRows[] = {{0x8000000, 32768, 0x400000},
                                    {0x40000, 4096, 0x800},
                                    {0x20000, 2048, 0x400},
                                    {0x10000, 512, 0x200},
                                    {0x8000, 128, 0x100}};
    for (const Row &r : kRows)
        if ((s & r.style) != 0) {
            *pui4_flag = r.flag;
            return r.cap;
        }
    *pui4_flag = 0x80;
    // With no size bit set the text holds 32 units. The largest capacity, 32768, still fits the
    // 16-bit ui2_text_len; a row above 65535 would not.
    return 32;
}

uint32_t lines_of_style(uint32_t s) {
    // Without multiline or segments there is one line and the line-count bits are ignored.
    // Otherwise the largest requested count wins, and 5 is the default.
    if ((s & (WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_SEGMENTS)) == 0) return 1;
    if ((s & WGL_STL_TEXT_LINES_40) != 0) return 40;
    if ((s & WGL_STL_TEXT_LINES_20) != 0) return 20;
    if ((s & WGL_STL_TEXT_LINES_10) != 0) return 10;
    return 5;
}

// Tests the bound before reading, so s[n] is not touched and the caller's text needs no terminator
// when it fills all n units.
uint32_t ustrnlen(const UTF16_T *s, uint32_t n) {
    uint32_t i = 0;
    while (i < n && s[i] != 0) ++i;
    return i;
}

// Replaces or extends the text, cutting it at the capacity without reporting an error. A null
// string clears the text when replacing and does nothing when appending. Either way a processed
// change resets the first visible line to 0.
int32_t set_text(TextCnt *c, const UTF16_T *w2s, uint32_t ui4_max, bool b_append) {
    if (b_append && w2s == nullptr) return WGLR_OK;
    const uint32_t C = c->ui4_cap, old = c->ui2_text_len;
    uint32_t len = 0;
    if (w2s != nullptr) {
        const uint32_t n = ustrnlen(w2s, ui4_max);
        const uint32_t base = b_append ? old : 0;
        const uint32_t L = base + n;
        // The old length does not exceed C, so C - base cannot go below zero. With C = 32, 30
        // units stored and 5 appended, L is 35, take is 2 and the new length is 32.
        const uint32_t take = L <= C ? n : C - base;
        // The source may lie inside this same buffer, for instance when a caller passes back the
        // stored text, so the copy has to tolerate overlap.
        std::memmove(c->w2s_text + base, w2s, take * sizeof(UTF16_T));
        len = base + take;
        if (L > C && (c->ui4_flags & kTruncMark) != 0) {
            UTF16_T mark[5] = {};
            if (x_uc_ps_to_w2s("...", mark, 4) != 0) return WGLR_INTERNAL;
            // The mark overwrites the last units of the full buffer instead of adding to it, so
            // the length stays C. At C = 32 the dots land in units 29 to 31.
            const uint32_t m = std::min<uint32_t>(3, C);
            std::memcpy(c->w2s_text + C - m, mark, m * sizeof(UTF16_T));
        }
    }
    // Clears from the new end through the old terminator, so no tail of a longer previous text
    // remains. Going from 10 units to 4 zeroes units 4 to 10. The i <= C bound matches the buffer,
    // which has C + 1 units, and at len = C exactly one terminator is written.
    for (uint32_t i = len; i < std::max(old, len) + 1 && i <= C; ++i) c->w2s_text[i] = 0;
    c->ui2_text_len = static_cast<uint16_t>(len);
    count_dirty(c);
    mark_layout(c);
    c->ui2_first_line = 0;
    return WGLR_OK;
}

void free_seg(Seg *s) {
    // A segment added with length 0 has no text block, so the pointer released here can be null.
    x_mem_free(s->w2s_text);
    x_mem_free(s);
}

// Copies ui4_len units into a new segment at either end of the list. The length is taken as given,
// with no search for a terminator, and must fit 16 bits because it is stored in ui2_len; text_cmd
// masks it to that range. On failure the list is unchanged.
int32_t add_seg(TextCnt *c, const UTF16_T *w2s, uint32_t ui4_len, bool b_front) {
    if (ui4_len != 0 && w2s == nullptr) return WGLR_INV_ARG;
    if (c->ui4_seg_num >= kSegLimit) return WGLR_OUT_OF_MEMORY;  // the count would wrap
    auto *s = static_cast<Seg *>(x_mem_calloc(1, sizeof(Seg)));
    if (s == nullptr) return WGLR_OUT_OF_MEMORY;
    if (ui4_len == 0) {
        // An empty segment keeps a null text pointer and a length of 0, but is given one line up
        // front so it still counts as a row.
        s->ui2_lines = 1;
    } else {
        s->w2s_text = static_cast<UTF16_T *>(x_mem_alloc((static_cast<size_t>(ui4_len) + 1) * sizeof(UTF16_T)));
        if (s->w2s_text == nullptr) {
            x_mem_free(s);
            return WGLR_OUT_OF_MEMORY;
        }
        std::memcpy(s->w2s_text, w2s, ui4_len * sizeof(UTF16_T));
        s->w2s_text[ui4_len] = 0;
        s->ui2_len = static_cast<uint16_t>(ui4_len);
    }
    // The first segment becomes both head and tail, whichever end was asked for. After that a
    // prepend moves only the head and an append only the tail.
    if (c->pt_seg_head == nullptr) {
        c->pt_seg_head = c->pt_seg_tail = s;
    } else if (b_front) {
        s->pt_next = c->pt_seg_head;
        c->pt_seg_head = s;
    } else {
        c->pt_seg_tail->pt_next = s;
        c->pt_seg_tail = s;
    }
    ++c->ui4_seg_num;
    count_dirty(c);
    return WGLR_OK;
}

// Unlinks and frees the first or last segment; an empty list is left alone. Links run forward
// only, so dropping the last one walks the whole list, while dropping the first takes constant
// time.
void drop_seg(TextCnt *c, bool b_first) {
    if (c->pt_seg_head == nullptr) return;
    Seg **pp = &c->pt_seg_head;
    Seg *prev = nullptr;
    if (!b_first)
        while ((*pp)->pt_next != nullptr) {
            prev = *pp;
            pp = &(*pp)->pt_next;
        }
    // pp points at the link that refers to the victim, either the head field or the previous
    // segment's pt_next, so one assignment unlinks it in both cases.
    Seg *s = *pp;
    *pp = s->pt_next;
    // The tail must not be left pointing at the segment about to be freed. Dropping the last of
    // three makes the second one the tail; dropping a sole segment leaves both head and tail null.
    if (c->pt_seg_tail == s) c->pt_seg_tail = b_first ? c->pt_seg_head : prev;
    if (c->pt_seg_head == nullptr) c->pt_seg_tail = nullptr;
    free_seg(s);
    --c->ui4_seg_num;
    count_dirty(c);
}

void clear_segs(TextCnt *c) {
    while (c->pt_seg_head != nullptr) drop_seg(c, true);
    c->ui4_seg_num = 0;
}

// ---- Commands --------------------------------------------------------------

int32_t color_cmd(TextCnt *c, uint32_t cmd, void *pv1, void *pv2) {
    // Only the low byte selects the target. The background goes to t_bk, 2 means the text colours
    // and 3 the edge colours, each with its own array and pending flag.
    const uint32_t target = word(pv1) & 0xFFu;
    if (target == WGL_CLR_BK) return c->t_bk.color_cmd(c->t_cvsst, cmd, pv1, pv2);
    if (target != 2 && target != 3) return WGLR_INV_TARGET;
    GL_COLOR_T *set = target == 2 ? c->at_fg_clr : c->at_edge_clr;
    const uint32_t pending = target == 2 ? kFgClrPending : kEdgeClrPending;
    if (cmd == WGL_CMD_COMMON_SET_COLOR) {
        const auto *info = static_cast<const WGL_COLOR_INFO_T *>(pv2);
        if (info == nullptr) {
            // A null info means going back to the defaults. They are not fetched here but by
            // fg_colors or the next read, so they reflect the canvas state at that time.
            c->ui4_flags |= pending;
            return WGLR_OK;
        }
        set_colors(c->t_cvsst, *info, set, 3);
        c->ui4_flags &= ~pending;
        return WGLR_OK;
    }
    auto *out = static_cast<WGL_COLOR_INFO_T *>(pv2);
    if (out == nullptr) return WGLR_INV_ARG;
    // A read resolves pending defaults first; otherwise it would hand out the array as it stood
    // before the reset.
    if ((c->ui4_flags & pending) != 0) {
        if (int32_t r = fetch_colors(c->t_cvsst, kFgIdx, 3, set); r != WGLR_OK) return r;
        c->ui4_flags &= ~pending;
    }
    std::memset(out, 0, sizeof *out);
    out->ui4_kind = 1;
    std::memcpy(out->at_color, set, 3 * sizeof(GL_COLOR_T));
    return WGLR_OK;
}

// Setting one font applies it to both the normal and the focused state, while the EX forms carry
// the two separately. Reads go through sys_font first, so after a reset they report the system
// font and not the zeroed records.
int32_t font_cmd(TextCnt *c, uint32_t cmd, void *pv1) {
    switch (cmd) {
    case WGL_CMD_COMMON_SET_FONT:
        if (pv1 == nullptr) {
            // Resetting zeroes the records and frees the handles together, so neither describes a
            // font the other no longer has. The system font is installed at the next sys_font
            // call.
            std::memset(&c->t_font, 0, sizeof c->t_font);
            std::memset(&c->t_font_hlt, 0, sizeof c->t_font_hlt);
            drop_fonts(c);
            c->ui4_flags |= kFontPending;
            count_dirty(c);
            mark_layout(c);
            return WGLR_OK;
        }
        return set_fonts(c, *static_cast<const WGL_FONT_INFO_T *>(pv1), *static_cast<const WGL_FONT_INFO_T *>(pv1));
    case WGL_CMD_COMMON_GET_FONT:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        if (int32_t r = sys_font(c); r != WGLR_OK) return r;
        *static_cast<WGL_FONT_INFO_T *>(pv1) = c->t_font;
        return WGLR_OK;
    case WGL_CMD_COMMON_SET_FONT_EX: {
        if (pv1 == nullptr) return font_cmd(c, WGL_CMD_COMMON_SET_FONT, nullptr);
        const auto *ex = static_cast<const WGL_FONT_INFO_EX_T *>(pv1);
        if (ex->e_type != 0) return WGLR_INV_ARG;
        return set_fonts(c, ex->t_focused, ex->t_unfocused);
    }
    default: {  // GET_FONT_EX
        if (pv1 == nullptr) return WGLR_INV_ARG;
        if (int32_t r = sys_font(c); r != WGLR_OK) return r;
        auto *ex = static_cast<WGL_FONT_INFO_EX_T *>(pv1);
        ex->e_type = 0;
        ex->t_focused = c->t_font_hlt;
        ex->t_unfocused = c->t_font;
        return WGLR_OK;
    }
    }
}

// Swaps the line table for one of n entries. Both kMultiline and kLinesResizable are required. The
// new table is allocated before the old one is touched, so running out of memory leaves the widget
// as it was.
int32_t set_line_max(TextCnt *c, uint32_t n) {
    if (n > kLineMaxLimit) return WGLR_INV_ARG;
    if ((c->ui4_flags & (kMultiline | kLinesResizable)) != (kMultiline | kLinesResizable)) return WGLR_INV_TARGET;
    if (n == c->ui2_line_max) return WGLR_OK;
    if (c->at_line == nullptr) return WGLR_INTERNAL;
    // At least one entry is allocated even for n = 0, so at_line stays non-null and a later resize
    // passes the check above.
    auto *t = static_cast<Line *>(x_mem_calloc(std::max<uint32_t>(n, 1), sizeof(Line)));
    if (t == nullptr) return WGLR_OUT_OF_MEMORY;
    // Copies the smaller of the two sizes so neither table is overrun. Shrinking from 20 to 15
    // with 12 lines filled keeps the layout; shrinking to 10 cuts the filled count to 10 and asks
    // for a new layout.
    std::memcpy(t, c->at_line, std::min<uint32_t>(n, c->ui2_line_max) * sizeof(Line));
    if (n > c->ui2_line_max) {
        mark_layout(c);
        count_dirty(c);
    }
    if (c->ui2_line_num > n) {
        // The filled count never runs past the table; the next paint lays
        // it out again.
        c->ui2_line_num = static_cast<uint16_t>(n);
        mark_layout(c);
    }
    x_mem_free(c->at_line);
    c->at_line = t;
    c->ui2_line_max = static_cast<uint16_t>(n);
    return WGLR_OK;
}

// Handles the text widget's own commands. Small values travel inside the pointer parameters
// themselves and are unpacked by word, so pv1 and pv2 may be dereferenced only in the cases where
// the command defines them as addresses.
int32_t text_cmd(TextCnt *c, uint32_t cmd, void *pv1, void *pv2) {
    const uint32_t w1 = word(pv1), w2 = word(pv2);
    const uint16_t st = static_cast<uint16_t>(w2);
    switch (cmd) {
    case WGL_CNT_TEXT_SET_ALIGN:
        if (!wgl_is_legal_alignment(w1 & 0xFFu)) return WGLR_INV_ARG;
        c->ui1_align = static_cast<uint8_t>(w1);
        mark_layout(c);
        return WGLR_OK;
    case WGL_CNT_TEXT_GET_ALIGN: return put_out(pv1, c->ui1_align);
    case WGL_CNT_TEXT_SET_TEXT: return set_text(c, static_cast<const UTF16_T *>(pv1), w2 & 0xFFFFu, false);
    case WGL_CNT_TEXT_ADD_TEXT: return set_text(c, static_cast<const UTF16_T *>(pv1), w2 & 0xFFFFu, true);
    case WGL_CNT_TEXT_GET_TEXT:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        // The size in pv2 counts UTF-16 units and must leave room for the terminator: 10 units of
        // text need a buffer of at least 11.
        if (c->ui2_text_len >= (w2 & 0xFFFFu)) return WGLR_BUF_TOO_SMALL;
        std::memcpy(pv1, c->w2s_text, c->ui2_text_len * sizeof(UTF16_T));
        static_cast<UTF16_T *>(pv1)[c->ui2_text_len] = 0;
        return WGLR_OK;
    case WGL_CNT_TEXT_SET_INSET: {
        const auto *in = static_cast<const WGL_INSET_T *>(pv1);
        if (in == nullptr || !wgl_is_legal_inset(&c->t_rect, in)) return WGLR_INV_ARG;
        c->t_inset = *in;
        mark_layout(c);
        count_dirty(c);
        return WGLR_OK;
    }
    case WGL_CNT_TEXT_GET_INSET: return put_out(pv1, c->t_inset);
    case WGL_CNT_TEXT_SET_LINE_GAP:
        c->i4_line_gap = static_cast<int32_t>(w1);
        mark_layout(c);
        return WGLR_OK;
    case WGL_CNT_TEXT_GET_LINE_GAP: return put_out(pv1, c->i4_line_gap);
    case WGL_CNT_TEXT_SET_FONT_ATTR: {
        if (w1 > 1 || (w1 == 1 && pv2 == nullptr)) return WGLR_INV_ARG;
        // The attribute is applied to existing handles, so a pending system font has to be
        // installed first.
        if (int32_t r = sys_font(c); r != WGLR_OK) return r;
        mark_layout(c);
        count_dirty(c);
        WGL_FONT_ATTR_T at{};
        if (w1 == 0) {
            at.ui2_uniform_width = static_cast<uint16_t>(w2);
            if (int32_t r = wgl_font_change_attr(&c->h_font, &at, WGL_FONT_ATTR_UNIFORM_WIDTH); r != WGLR_OK) return r;
            return wgl_font_change_attr(&c->h_font_hlt, &at, WGL_FONT_ATTR_UNIFORM_WIDTH);
        }
        at.ui2_unrecog_char = *static_cast<const UTF16_T *>(pv2);
        return wgl_font_change_attr(&c->h_font, &at, WGL_FONT_ATTR_UNRECOG_CHAR);
    }
    case WGL_CNT_TEXT_SET_LINE_MAX: return set_line_max(c, w1 & 0xFFFFu);
    case WGL_CNT_TEXT_SET_FONT_WIDTH: {
        const auto *fw = static_cast<const WGL_TEXT_FONT_WIDTH_T *>(pv2);
        // Here pv1 chooses the font, 1 for normal and 2 for focused, unlike the uniform width set
        // through SET_FONT_ATTR, which goes to both.
        if (fw == nullptr || fw->ui4_kind != 0 || (w1 != 1 && w1 != 2)) return WGLR_INV_ARG;
        if (int32_t r = sys_font(c); r != WGLR_OK) return r;
        WGL_FONT_ATTR_T at{};
        at.ui2_uniform_width = fw->ui2_width;
        mark_layout(c);
        count_dirty(c);
        return wgl_font_change_attr(w1 == 1 ? &c->h_font : &c->h_font_hlt, &at, WGL_FONT_ATTR_UNIFORM_WIDTH);
    }
    case WGL_CNT_TEXT_APPEND_SEG: return add_seg(c, static_cast<const UTF16_T *>(pv1), w2 & 0xFFFFu, false);
    case WGL_CNT_TEXT_PREPEND_SEG: return add_seg(c, static_cast<const UTF16_T *>(pv1), w2 & 0xFFFFu, true);
    case WGL_CNT_TEXT_CLEAR_SEGS: clear_segs(c); return WGLR_OK;
    case WGL_CNT_TEXT_SET_ANCHOR_ROW:
        c->ui2_seg_anchor_row = static_cast<uint16_t>(w1);
        // A nonzero pv2 pins the row given in pv1; zero turns kAnchorAuto on, though the row is
        // stored in both cases.
        if (w2 != 0)
            c->ui4_flags &= ~kAnchorAuto;
        else
            c->ui4_flags |= kAnchorAuto;
        mark_layout(c);
        return WGLR_OK;
    case WGL_CNT_TEXT_SET_ANCHOR_SEG:
        c->ui2_seg_anchor = static_cast<uint16_t>(w1);
        mark_layout(c);
        return WGLR_OK;
    case WGL_CNT_TEXT_DROP_FIRST_SEG: drop_seg(c, true); return WGLR_OK;
    case WGL_CNT_TEXT_DROP_LAST_SEG: drop_seg(c, false); return WGLR_OK;
    case WGL_CNT_TEXT_SET_SEG_BLANK:
        c->ui2_seg_blank = static_cast<uint16_t>(w1);
        mark_layout(c);
        count_dirty(c);
        return WGLR_OK;
    case WGL_CNT_TEXT_GET_SEG_BLANK: return put_out(pv1, c->ui2_seg_blank);
    case WGL_CNT_TEXT_GET_FONT_HANDLE: return put_out(pv1, c->h_font);
    case WGL_CNT_TEXT_GET_INNER_WIDTH:
        // Clamps before narrowing, so a width of 70000 reads as 65535 and not as 4464.
        return put_out(pv1, static_cast<uint16_t>(std::min<int32_t>(inner_width(c), 0xFFFF)));
    case WGL_CNT_TEXT_SET_BREAK_CHARS: {
        if (pv1 == nullptr) return WGLR_INV_ARG;
        // Clearing first leaves zeros in the slots the caller does not fill. The count is capped
        // at 3, the number of units copied at most, and a count of 0 removes the default break
        // characters.
        std::memset(c->aw2_break, 0, sizeof c->aw2_break);
        std::memcpy(c->aw2_break, pv1, std::min<uint32_t>(w2 & 0xFFu, 3) * sizeof(UTF16_T));
        mark_layout(c);
        count_dirty(c);
        return WGLR_OK;
    }
    case WGL_CNT_TEXT_SET_RECT:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        c->t_rect = *static_cast<const GL_RECT_T *>(pv1);
        mark_layout(c);
        count_dirty(c);
        return WGLR_OK;
    case WGL_CNT_TEXT_GET_RECT: return put_out(pv1, c->t_rect);
    case WGL_CNT_TEXT_GET_INSET_SIZE:
        return put_out(pv1,
                       WGL_SIZE_T{c->t_inset.i4_left + c->t_inset.i4_right, c->t_inset.i4_top + c->t_inset.i4_bottom});
    case WGL_CNT_TEXT_SET_FIRST_LINE:
        c->ui2_first_line = static_cast<uint16_t>(w1);
        mark_layout(c);
        return WGLR_OK;
    case WGL_CNT_TEXT_GET_FIRST_LINE: return put_out(pv1, c->ui2_first_line);
    case WGL_CNT_TEXT_GET_LINE_COUNT: return line_count(c, static_cast<uint16_t *>(pv1), st);
    case WGL_CNT_TEXT_GET_PAGE_LINES: return page_lines(c, static_cast<uint16_t *>(pv1), st);
    case WGL_CNT_TEXT_UPDATE_CVSST:
        return wgl_update_cvvst(static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv1), &c->t_cvsst);
    case WGL_CNT_TEXT_SCRL_START:
    case WGL_CNT_TEXT_SCRL_STOP:
    case WGL_CNT_TEXT_SCRL_STEP: return scrl_cmd(c, cmd, pv1, st);
    case WGL_CNT_TEXT_CAN_SCROLL:
        // The answer is the status code itself: scrolling needs some text and a usable font for
        // the given state.
        if (c->ui2_text_len == 0) return WGLR_NOT_ALLOWED;
        if (int32_t r = sys_font(c); r != WGLR_OK) return r;
        return font_of(c, st) != NULL_HANDLE ? WGLR_OK : WGLR_NOT_ALLOWED;
    case WGL_CNT_TEXT_GET_LINE_MAX: return put_out(pv1, c->ui2_line_max);
    case WGL_CNT_TEXT_RELAYOUT: mark_layout(c); return WGLR_OK;
    case WGL_CNT_TEXT_IS_OVERFLOW: return is_overflow(c, st);
    case WGL_CNT_TEXT_GET_PREF_SIZE: return pref_size(c, static_cast<WGL_SIZE_T *>(pv1));
    case WGL_CNT_TEXT_GET_MAX_LINE_WIDTH: {
        if (pv1 == nullptr) return WGLR_INV_ARG;
        // Lays the text out only when the table is stale. The flag is cleared after success alone,
        // so a failed build is attempted again next time.
        if (c->b_relayout != 0 && c->ui2_text_len != 0) {
            if (int32_t r = build_lines(c, st); r != WGLR_OK) return r;
            c->b_relayout = 0;
        }
        uint16_t m = 0;
        for (uint32_t i = 0; i < c->ui2_line_num; ++i) m = std::max(m, c->at_line[i].ui2_width);
        return put_out(pv1, m);
    }
    default: return WGLR_INV_CMD;
    }
}

}  // namespace tvmw::wgl::text

using namespace tvmw::wgl::text;

extern "C" {

// Builds the record and its text buffers in one zeroed block, with the line table allocated
// separately because set_line_max replaces it. Nothing is stored in *ppv_inst unless both
// allocations succeed.
TVMW_API int32_t wgl_text_cnt_inst_create(void **ppv_inst, void *pv_create) {
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    if (ppv_inst == nullptr || ci == nullptr || ci->pt_cvsst == nullptr) return WGLR_INV_ARG;
    const auto style = static_cast<uint32_t>(ci->ui4_style);
    uint32_t cap_flag = 0;
    const uint32_t cap = cap_of_style(style, &cap_flag);
    const uint32_t lines = lines_of_style(style);
    // Two arrays of cap + 1 units follow the record: the text and w2s_visual. For a capacity of 32
    // that adds 2 * 33 = 66 units. Changing this size means changing the pointer setup below as
    // well.
    const size_t size = sizeof(TextCnt) + 2 * (static_cast<size_t>(cap) + 1) * sizeof(UTF16_T);
    auto *c = static_cast<TextCnt *>(x_mem_calloc(1, size));
    if (c == nullptr) return WGLR_OUT_OF_MEMORY;
    c->at_line = static_cast<Line *>(x_mem_calloc(lines, sizeof(Line)));
    if (c->at_line == nullptr) {
        x_mem_free(c);
        return WGLR_OUT_OF_MEMORY;
    }
    c->ui2_line_max = static_cast<uint16_t>(lines);
    c->ui4_cap = cap;
    c->ui1_text_dir = 1;
    c->ui1_align = 0x11;
    // Forces a layout at first use, since the line table is still empty.
    c->b_relayout = 1;
    c->b_bidi_auto = 1;
    // The default break characters are the hyphen, the space and kShy, until SET_BREAK_CHARS
    // replaces them.
    c->aw2_break[0] = 0x2D;
    c->aw2_break[1] = 0x20;
    c->aw2_break[2] = kShy;
    c->w2s_text = reinterpret_cast<UTF16_T *>(c + 1);
    c->w2s_visual = c->w2s_text + cap + 1;
    c->t_rect = ci->t_cnt_rect;
    wgl_cvsst_copy(&c->t_cvsst, ci->pt_cvsst);
    c->t_bk.init(style, kBkClr, kBkImg);
    uint32_t f = 0x0800200Fu | cap_flag;
    if ((style & WGL_STL_BK_COLOR) == 0) f |= 0x10;
    if ((style & WGL_STL_TEXT_MULTILINE) != 0) f |= kMultiline;
    if ((style & WGL_STL_TEXT_END_ELLIPSIS) != 0) f |= kEllipsis;
    if ((style & WGL_STL_BK_NONE) != 0) f |= 0x1000;
    if ((style & WGL_STL_TEXT_TRUNC_MARK) != 0) f |= kTruncMark;
    if ((style & WGL_STL_BK_SYS_IMG) != 0) f |= 0x8000;
    if ((style & WGL_STL_BDR_FILL) != 0) f |= 0x10000;
    // The two line-feed styles exclude each other; if both are given, the plain one wins.
    if ((style & WGL_STL_TEXT_LF_PLAIN) != 0)
        f |= kLfPlain;
    else if ((style & WGL_STL_TEXT_LF_ENDS) != 0)
        f |= kLfEnds;
    if ((style & WGL_STL_TEXT_LINES_RESIZABLE) != 0) f |= kLinesResizable;
    if ((style & 0x10u) != 0) f |= kDirFixed;
    if ((style & 0x20u) != 0) f |= kAlignKeep;
    if ((style & WGL_STL_TEXT_SEGMENTS) != 0) f |= kSegments;
    c->ui4_flags = f;
    *ppv_inst = c;
    return WGLR_OK;
}

// Releases what the record owns before the record itself. The text and visual buffers have no free
// of their own because they sit in the same block as the record.
TVMW_API int32_t wgl_text_cnt_inst_destroy(void *pv_inst) {
    auto *c = static_cast<TextCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    drop_fonts(c);
    clear_segs(c);
    x_mem_free(c->ppt_seg_arr);
    x_mem_free(c->w2s_long);
    x_mem_free(c->pui4_starts);
    x_mem_free(c->at_line);
    x_mem_free(c);
    return WGLR_OK;
}

// Answers the commands common to widgets here and passes the text range on to text_cmd.
TVMW_API int32_t wgl_text_cnt_command_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    auto *c = static_cast<TextCnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    switch (ui4_cmd) {
    case WGL_CMD_COMMON_SET_COLOR:
    case WGL_CMD_COMMON_GET_COLOR: return color_cmd(c, ui4_cmd, pv_param1, pv_param2);
    case WGL_CMD_COMMON_SET_FONT:
    case WGL_CMD_COMMON_GET_FONT:
    case WGL_CMD_COMMON_SET_FONT_EX:
    case WGL_CMD_COMMON_GET_FONT_EX: return font_cmd(c, ui4_cmd, pv_param1);
    case WGL_CMD_COMMON_SET_IMAGE:
        if ((word(pv_param1) & 0xFFu) != WGL_CLR_BK) return WGLR_INV_TARGET;
        return c->t_bk.set_image(static_cast<const WGL_IMG_INFO_T *>(pv_param2));
    case WGL_CMD_COMMON_GET_IMAGE:
        if ((word(pv_param1) & 0xFFu) != WGL_CLR_BK) return WGLR_INV_TARGET;
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        return c->t_bk.get_image(c->t_cvsst, static_cast<WGL_IMG_INFO_T *>(pv_param2));
    case WGL_CMD_COMMON_SET_TEXT_DIR: {
        const uint8_t d = static_cast<uint8_t>(word(pv_param1));
        if (d != 1 && d != 2) return WGLR_INV_ARG;
        // The equal-direction test matters because the mirror flag below is toggled, not computed:
        // without it, setting direction 2 twice would undo the mirroring. A fixed direction
        // ignores the request but still reports success.
        if ((c->ui4_flags & kDirFixed) != 0 || d == c->ui1_text_dir) return WGLR_OK;
        c->ui1_text_dir = d;
        if ((c->ui4_flags & kScrolling) != 0) mark_layout(c);  // the marquee starts over the other way
        if ((c->ui4_flags & kAlignKeep) == 0) c->b_align_mirror = c->b_align_mirror >= 1 ? 0 : 1;
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_TEXT_DIR: return put_out(pv_param1, c->ui1_text_dir);
    case WGL_CMD_COMMON_SET_BIDI_BASE: {
        const auto *b = static_cast<const WGL_TEXT_BIDI_BASE_T *>(pv_param1);
        if (b == nullptr || b->ui4_kind != 0) return WGLR_INV_ARG;
        // A level pointer fixes the bidi base level; a null one returns to automatic detection and
        // resets the stored level to 0.
        if (b->pui1_level != nullptr) {
            c->ui1_bidi_level = *b->pui1_level;
            c->b_bidi_auto = 0;
        } else {
            c->b_bidi_auto = 1;
            c->ui1_bidi_level = 0;
        }
        mark_layout(c);
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_BIDI_BASE: {
        const auto *b = static_cast<const WGL_TEXT_BIDI_BASE_T *>(pv_param1);
        // The answer goes out through the pointer inside the caller's structure, so that pointer
        // is required here, while the set command accepts null.
        if (b == nullptr || b->ui4_kind != 0 || b->pui1_level == nullptr) return WGLR_INV_ARG;
        *b->pui1_level = c->ui1_bidi_level;
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_PAINT_KIND: {
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        if (int32_t r = fg_colors(c); r != WGLR_OK) return r;
        const uint16_t st = static_cast<uint16_t>(word(pv_param1));
        const GL_COLOR_T &fg = c->at_fg_clr[pick3(st, WGL_PAINT_STATE_FOCUSED)];
        // The foreground counts as 2 only when there is text and its colour for this state is not
        // transparent; otherwise it is 1. The background object combines this with its own state.
        const uint8_t f = c->ui2_text_len > 0 && !wgl_cvsst_check_color_transparent(&c->t_cvsst, &fg) ? 2 : 1;
        return c->t_bk.cover(c->t_cvsst, st, f, static_cast<uint8_t *>(pv_param2));
    }
    default: break;
    }
    if (ui4_cmd < WGL_CNT_TEXT_SET_ALIGN || ui4_cmd > WGL_CNT_TEXT_GET_MAX_LINE_WIDTH) return WGLR_INV_CMD;
    return text_cmd(c, ui4_cmd, pv_param1, pv_param2);
}

// Paints the background, then the text over it. Pending colours and fonts are resolved before the
// pen is filled, since the pen holds copies that later fetches would not update.
TVMW_API int32_t wgl_text_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                    uint16_t ui2_state) {
    auto *c = static_cast<TextCnt *>(pv_inst);
    if (c == nullptr || h_graphics == NULL_HANDLE) return WGLR_INV_ARG;
    if (int32_t r = c->t_bk.paint(h_graphics, c->t_cvsst, c->t_rect, ui4_update != 0 ? pt_update : nullptr, ui2_state);
        r != WGLR_OK)
        return r;
    // An empty widget still gets its background. With kSegments set the paint goes on, because the
    // content may be in the segment list while the text buffer is empty.
    if (c->ui2_text_len == 0 && (c->ui4_flags & kSegments) == 0) return WGLR_OK;
    if (int32_t r = fg_colors(c); r != WGLR_OK) return r;
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    const uint32_t i = pick3(ui2_state, WGL_PAINT_STATE_FOCUSED);
    Pen pen{};
    pen.gc = h_graphics;
    pen.f = font_of(c, ui2_state);
    pen.fg = c->at_fg_clr[i];
    pen.edge = c->at_edge_clr[i];
    wgl_cvsst_get_transparent_color(&c->t_cvsst, &pen.transp);
    const int16_t adv = font_info_of(c, ui2_state).i2_fixed_advance;
    pen.fixed = adv != 0 ? 1 : 0;
    pen.adv = static_cast<uint16_t>(adv);
    const bool lf_plain = (c->ui4_flags & kLfPlain) != 0;
    // The count must match the chosen list: two entries when line feeds are plain, otherwise one.
    const UTF16_T *skip = lf_plain ? kSkipShyLf : kSkipShy;
    const uint16_t skip_n = lf_plain ? 2 : 1;
    // The order decides which mode wins when several flags are set: a running marquee comes before
    // multiline, multiline before segments, and single-line painting is what remains.
    if ((c->ui4_flags & kScrolling) != 0) return paint_marquee(c, pen);
    if ((c->ui4_flags & kMultiline) != 0) return paint_multi(c, pen, ui2_state, skip, skip_n);
    if ((c->ui4_flags & kSegments) != 0) return paint_segs(c, pen, ui2_state, skip, skip_n);
    return paint_single(c, pen, ui2_state, skip, skip_n);
}

}  // extern "C"
