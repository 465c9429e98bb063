// The text widget's content: line breaking, the line table and the
// layout queries (wgl_text_cnt.h).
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

// ---- Line breaking ---------------------------------------------------------

// Moves a text into visual order at the end of the visual buffer when it
// holds Arabic; plain text stays as it is. Direction 2 of a plain text
// reads the same right-aligned copy (b_always).
int32_t to_visual(TextCnt *c, const UTF16_T *w2s, uint32_t len, bool b_always, Src *pt_src) {
    *pt_src = {w2s, len, /*b_visual=*/false};
    const bool b_arab = len != 0 && check_exist_arabic(w2s, len) != 0;
    if (!b_arab && !b_always) return WGLR_OK;
    // A segment may be longer than the text capacity: its visual copy goes
    // to a buffer of its own size, kept for the next one.
    UTF16_T *vis = c->w2s_visual;
    uint32_t C = c->ui4_cap;
    if (len > C) {
        if (c->ui4_long_cap < len) {
            auto *b = static_cast<UTF16_T *>(x_mem_alloc((static_cast<size_t>(len) + 1) * sizeof(UTF16_T)));
            if (b == nullptr) return WGLR_OUT_OF_MEMORY;
            x_mem_free(c->w2s_long);
            c->w2s_long = b;
            c->ui4_long_cap = len;
        }
        vis = c->w2s_long;
        C = len;
    }
    std::memset(vis, 0, (C + 1) * sizeof(UTF16_T));
    uint16_t n = 0;
    if (b_arab) {
        // reorder_arabic reads a zero-ended string: the segment or text is.
        uint8_t dir[2] = {c->b_bidi_auto, c->ui1_bidi_level};
        int32_t r = reorder_arabic(w2s, C, c->b_bidi_auto != 0 ? nullptr : dir, vis, &n);
        c->b_bidi_auto = 1;
        c->ui1_bidi_level = 0;
        if (r != WGLR_OK) return r;
        n = static_cast<uint16_t>(std::min<uint32_t>(n, C));
        std::memmove(vis + C - n, vis, n * sizeof(UTF16_T));
        std::fill(vis, vis + C - n, static_cast<UTF16_T>(0));
    } else {
        n = static_cast<uint16_t>(len);
        std::memmove(vis + C - n, w2s, n * sizeof(UTF16_T));
    }
    if (vis == c->w2s_visual) c->ui2_visual_len = n;
    *pt_src = {vis + C - 1, n, /*b_visual=*/true};
    return WGLR_OK;
}

WGL_BREAK_LINE_INFO_T break_info(const TextCnt *c, HANDLE_T f, bool b_breaks) {
    WGL_BREAK_LINE_INFO_T bi{};
    bi.h_font = f;
    bi.w2s_break = b_breaks ? c->aw2_break : nullptr;
    bi.w2s_special = kSpecial;
    bi.i4_box_w = inner_width(c);
    bi.ui2_stop_char = (c->ui4_flags & kLfPlain) != 0 ? 0 : kLf;
    bi.ui2_special_num = 1;
    bi.ui2_special_width = 0;
    bi.ui1_simple_break = 0;
    return bi;
}

// Walks the lines of a text: next() breaks one line and gives its entry.
struct Breaker {
    const TextCnt *c;
    HANDLE_T f;
    Src src;
    const UTF16_T *p;
    uint32_t remain;
    uint16_t stop = 0;
    bool b_end = false;

    Breaker(const TextCnt *ct, HANDLE_T hf, const Src &s) : c(ct), f(hf), src(s), p(s.p), remain(s.len) {
        b_end = remain == 0;
    }
    // One line into *pt (start, width, drawn count); b_breaks false lets it
    // end after any character.
    int32_t next(bool b_breaks, Line *pt) {
        WGL_BREAK_LINE_INFO_T bi = break_info(c, f, b_breaks);
        bi.w2s_text = p;
        bi.ui4_text_len = remain;
        WGL_BREAK_LINE_RESULT_T res{};
        const int32_t r = src.b_visual ? wgl_get_break_line_pos_for_arab(p, &bi, &stop, &res)
                                       : wgl_get_break_line_pos(&bi, &stop, &res);
        if (r != WGLR_OK) return r;
        uint32_t n = std::min<uint32_t>(res.ui2_char_num, remain);
        const UTF16_T *start = src.b_visual ? p - (n == 0 ? 0 : n - 1) : p;
        pt->w2s_start = start;
        pt->ui2_width = res.ui2_width;
        pt->ui2_len = static_cast<uint16_t>(n);
        // The line feed that ended the line is not drawn.
        if (n != 0 && (c->ui4_flags & kLfPlain) == 0) {
            if (src.b_visual && start[0] == kLf) {
                pt->w2s_start = start + 1;
                pt->ui2_len = static_cast<uint16_t>(n - 1);
            } else if (!src.b_visual && start[n - 1] == kLf) {
                pt->ui2_len = static_cast<uint16_t>(n - 1);
            }
        }
        stop = stop > n ? static_cast<uint16_t>(stop - n) : 0;
        if (res.w2s_next_line == nullptr || n == 0 || n >= remain) {
            // A character wider than the box ends the text here, or it ended.
            b_end = true;
            remain = 0;
        } else {
            remain -= n;
            p = src.b_visual ? p - n : p + n;
        }
        return WGLR_OK;
    }
};

// Starts a walk at line k, or at the nearest earlier line whose start is
// kept; answers the line it starts at. A stop position found again from
// there is the one the walk would have carried. Visual (reordered) text is
// broken from the start: its order may change between passes.
uint32_t seek_line(const TextCnt *c, HANDLE_T f, Breaker *b, uint32_t k) {
    if (k == 0 || b->src.b_visual || b->b_end || c->ui4_starts_num == 0 || c->h_starts_font != f) return 0;
    const uint32_t j = std::min(k, c->ui4_starts_num - 1);
    const uint32_t at = c->pui4_starts[j];
    if (at >= b->src.len) return 0;
    b->p = b->src.p + at;
    b->remain = b->src.len - at;
    b->stop = 0;
    return j;
}

// Keeps the start of line j, where b stands, when it is the first line not
// kept yet. Without the memory to grow, the lines are walked as before.
void note_line(TextCnt *c, HANDLE_T f, const Breaker &b, uint32_t j) {
    if (b.src.b_visual || b.b_end) return;
    if (c->h_starts_font != f) {
        c->ui4_starts_num = 0;
        c->h_starts_font = f;
    }
    if (j != c->ui4_starts_num) return;
    if (j == c->ui4_starts_cap) {
        const uint32_t cap = std::max<uint32_t>(64, j * 2);
        auto *n = static_cast<uint32_t *>(x_mem_realloc(c->pui4_starts, cap * sizeof(uint32_t)));
        if (n == nullptr) return;
        c->pui4_starts = n;
        c->ui4_starts_cap = cap;
    }
    c->pui4_starts[j] = static_cast<uint32_t>(b.p - b.src.p);
    ++c->ui4_starts_num;
}

// The text buffer as the layout reads it.
int32_t text_src(TextCnt *c, Src *pt) {
    if (c->ui1_text_arab == 1) {
        *pt = {c->w2s_text, c->ui2_text_len, /*b_visual=*/false};
        return WGLR_OK;
    }
    const int32_t r = to_visual(c, c->w2s_text, c->ui2_text_len, false, pt);
    if (r == WGLR_OK) c->ui1_text_arab = pt->b_visual ? 2 : 1;
    return r;
}

// The multi-line table of the text buffer, from the first visible line.
int32_t build_lines(TextCnt *c, uint16_t ui2_state) {
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    Src s{};
    if (int32_t r = text_src(c, &s); r != WGLR_OK) return r;
    c->b_more = 1;
    c->ui2_line_num = 0;
    if (c->ui2_line_max == 0) return WGLR_OK;
    const HANDLE_T f = font_of(c, ui2_state);
    Breaker b(c, f, s);
    uint32_t j = seek_line(c, f, &b, c->ui2_first_line), stored = 0;
    Line tmp{};
    while (!b.b_end) {
        note_line(c, f, b, j);
        const bool storing = j >= c->ui2_first_line;
        const bool last = storing && stored + 1 == c->ui2_line_max;
        const bool breaks = !(last && (c->ui4_flags & kEllipsis) != 0);
        Line *pt = storing ? &c->at_line[stored] : &tmp;
        if (int32_t r = b.next(breaks, pt); r != WGLR_OK) return r;
        pt->i4_seg = 0;
        ++j;
        if (storing) c->ui2_line_num = static_cast<uint16_t>(++stored);
        if (b.b_end) c->b_more = 0;
        if (storing && stored == c->ui2_line_max) break;
    }
    if (s.len == 0) c->b_more = 0;
    return WGLR_OK;
}

// The single line of a one-line text.
int32_t single_line(TextCnt *c, uint16_t ui2_state) {
    Src s{};
    if (int32_t r = text_src(c, &s); r != WGLR_OK) return r;
    Breaker b(c, font_of(c, ui2_state), s);
    Line &e = c->at_line[0];
    e = Line{s.p, 0, 0, 0};
    if (!b.b_end) {
        // The stop character still ends the line; what it does with the
        // line feed is the breaker's.
        if (int32_t r = b.next(false, &e); r != WGLR_OK) return r;
    }
    c->b_more = b.b_end ? 0 : 1;
    c->ui2_line_num = 1;
    const bool b_lf_cut = e.ui2_len != 0 || s.len != 0
                              ? ((s.b_visual ? e.w2s_start[-1] == kLf && e.w2s_start > c->w2s_visual
                                             : e.w2s_start[e.ui2_len] == kLf && e.ui2_len < s.len))
                              : false;
    if (b_lf_cut && (c->ui4_flags & kLfEnds) != 0) c->b_more = 0;
    c->b_relayout = 0;
    return WGLR_OK;
}

// Lines of one segment's text (1 for an empty line).
int32_t seg_lines(TextCnt *c, HANDLE_T f, Seg *sg, uint32_t *pui4) {
    if (sg->w2s_text == nullptr || sg->w2s_text[0] == 0) {
        *pui4 = 1;
        return WGLR_OK;
    }
    Src s{};
    if (int32_t r = to_visual(c, sg->w2s_text, sg->ui2_len, false, &s); r != WGLR_OK) return r;
    Breaker b(c, f, s);
    uint32_t n = 0;
    Line tmp{};
    while (!b.b_end) {
        if (int32_t r = b.next(true, &tmp); r != WGLR_OK) return r;
        ++n;
    }
    *pui4 = std::max<uint32_t>(n, 1);
    return WGLR_OK;
}

// Writes the rows of segment k into the table from *pos, skipping the first
// *skip rows, while *pos < limit.
int32_t emit_seg(TextCnt *c, HANDLE_T f, uint32_t k, uint32_t blank, uint32_t *skip, uint32_t *pos, uint32_t limit) {
    Seg *sg = c->ppt_seg_arr[k];
    auto put = [&](const Line &l) {
        if (*skip > 0) {
            --*skip;
            return;
        }
        if (*pos < limit) c->at_line[(*pos)++] = l;
    };
    auto put_blanks = [&] {
        for (uint32_t i = 0; i < blank && *pos < limit; ++i) put(Line{nullptr, 0, 0, static_cast<int32_t>(k)});
    };
    if (sg->w2s_text == nullptr || sg->w2s_text[0] == 0) {
        put(Line{nullptr, 0, 0, static_cast<int32_t>(k)});
        put_blanks();
        return WGLR_OK;
    }
    Src s{};
    if (int32_t r = to_visual(c, sg->w2s_text, sg->ui2_len, false, &s); r != WGLR_OK) return r;
    Breaker b(c, f, s);
    c->b_more = 1;
    while (!b.b_end && *pos < limit) {
        const bool last = *skip == 0 && *pos + 1 == c->ui2_line_max;
        Line l{};
        if (int32_t r = b.next(!(last && (c->ui4_flags & kEllipsis) != 0), &l); r != WGLR_OK) return r;
        l.i4_seg = static_cast<int32_t>(k);
        put(l);
        put_blanks();
    }
    if (b.b_end) c->b_more = 0;
    return WGLR_OK;
}

// The rows of the segment list, rebuilt at every paint.
int32_t seg_layout(TextCnt *c, uint16_t ui2_state) {
    if (c->pt_seg_head == nullptr) return WGLR_INTERNAL;
    if (int32_t r = fg_colors(c); r != WGLR_OK) return r;
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    if (c->ui2_line_max == 0) {
        c->ui2_line_num = 0;
        return WGLR_OK;
    }
    const uint32_t blank = std::min<uint32_t>(c->ui2_seg_blank, c->ui2_line_max - 1u);
    if (c->ui4_seg_arr_cap < c->ui4_seg_num) {
        auto *a = static_cast<Seg **>(x_mem_alloc(c->ui4_seg_num * sizeof(Seg *)));
        if (a == nullptr) return WGLR_OUT_OF_MEMORY;
        x_mem_free(c->ppt_seg_arr);
        c->ppt_seg_arr = a;
        c->ui4_seg_arr_cap = c->ui4_seg_num;
    }
    const HANDLE_T f = font_of(c, ui2_state);
    uint32_t n = 0;
    for (Seg *s = c->pt_seg_head; s != nullptr; s = s->pt_next) {
        c->ppt_seg_arr[n++] = s;
        if (s->ui2_lines == 0) {
            // Every segment not counted yet is counted now, whatever the
            // cached total says.
            uint32_t k = 0;
            if (int32_t r = seg_lines(c, f, s, &k); r != WGLR_OK) return r;
            s->ui2_lines = static_cast<uint16_t>(std::min<uint32_t>(k, 0xFFFF));
        }
    }
    const uint32_t anchor = std::min<uint32_t>(c->ui2_seg_anchor, n - 1);
    const int64_t max = c->ui2_line_max;
    const int64_t L = static_cast<int64_t>(c->ppt_seg_arr[anchor]->ui2_lines) * (blank + 1);
    int64_t row = (c->ui4_flags & kAnchorAuto) != 0 ? static_cast<int64_t>(anchor) * L : c->ui2_seg_anchor_row;
    if (row + L > max) row = max - L;
    if (row < 0) row = 0;
    std::memset(c->at_line, 0, c->ui2_line_max * sizeof(Line));
    // The first filled row: rows above the anchor take the lines of the
    // segments before it, up to row 0.
    uint32_t first = static_cast<uint32_t>(row), k0 = anchor;
    int64_t above = 0;
    while (k0 > 0 && above < row) {
        --k0;
        above += static_cast<int64_t>(c->ppt_seg_arr[k0]->ui2_lines) * (blank + 1);
    }
    uint32_t skip = 0;
    if (above >= row) {
        skip = static_cast<uint32_t>(above - row);
        first = 0;
    } else {
        first = static_cast<uint32_t>(row - above);
    }
    const uint32_t limit = c->ui2_line_max - first;
    uint32_t pos = 0;
    for (uint32_t k = k0; k < n && pos < limit; ++k) {
        uint32_t sk = k < anchor ? skip : 0;
        if (int32_t r = emit_seg(c, f, k, blank, &sk, &pos, k < anchor ? static_cast<uint32_t>(row) - first : limit);
            r != WGLR_OK)
            return r;
        if (k < anchor) skip = sk;
    }
    c->ui2_first_line = static_cast<uint16_t>(first);
    c->ui2_line_num = static_cast<uint16_t>(pos);
    c->b_relayout = 0;
    return WGLR_OK;
}

int32_t line_count(TextCnt *c, uint16_t *pui2, uint16_t ui2_state) {
    if (pui2 == nullptr) return WGLR_INV_ARG;
    *pui2 = 0;
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    if ((c->ui4_flags & kCountDirty) == 0) {
        *pui2 = c->ui2_line_count;
        return WGLR_OK;
    }
    const HANDLE_T f = font_of(c, ui2_state);
    uint32_t total = 0;
    if ((c->ui4_flags & kSegments) == 0) {
        Src s{};
        if (int32_t r = text_src(c, &s); r != WGLR_OK) return r;
        Breaker b(c, f, s);
        total = seek_line(c, f, &b, UINT32_MAX);
        Line tmp{};
        while (!b.b_end) {
            note_line(c, f, b, total);
            if (int32_t r = b.next(true, &tmp); r != WGLR_OK) return r;
            ++total;
        }
    } else {
        if (c->pt_seg_head == nullptr) return WGLR_OK;
        for (Seg *s = c->pt_seg_head; s != nullptr; s = s->pt_next) {
            if (s->w2s_text == nullptr) {
                total += 1;
            } else if (s->w2s_text[0] != 0) {
                uint32_t k = 0;
                if (int32_t r = seg_lines(c, f, s, &k); r != WGLR_OK) return r;
                total += k * (c->ui2_seg_blank + 1u);
            }
        }
    }
    c->ui2_line_count = static_cast<uint16_t>(std::min<uint32_t>(total, 0xFFFF));
    c->ui4_flags &= ~kCountDirty;
    *pui2 = c->ui2_line_count;
    return WGLR_OK;
}

int32_t font_height(HANDLE_T f, int32_t *pi4) {
    int16_t h = 0;
    if (int32_t r = x_fe_get_height(f, &h); r != 0) return r;
    *pi4 = h;
    return WGLR_OK;
}

// Lines that fit a height for a font height and pitch.
uint32_t fit_rows(int32_t H, int32_t fh, int32_t p) {
    if (p <= 0) return 0;
    const int32_t q = H / p;
    return static_cast<uint32_t>(q + (H - p * q >= fh ? 1 : 0));
}

int32_t page_lines(TextCnt *c, uint16_t *pui2, uint16_t ui2_state) {
    if (pui2 == nullptr) return WGLR_INV_ARG;
    *pui2 = 0;
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    int32_t fh = 0;
    if (int32_t r = font_height(font_of(c, ui2_state), &fh); r != WGLR_OK) return r;
    *pui2 = static_cast<uint16_t>(std::min<uint32_t>(fit_rows(inner_height(c), fh, fh + c->i4_line_gap), 0xFFFF));
    return WGLR_OK;
}

int32_t is_overflow(TextCnt *c, uint16_t ui2_state) {
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    if (inner_width(c) < 1) return WGLR_OK;
    Src s{};
    // Direction 2 reads the right-aligned visual copy, made for plain text
    // too.
    if (int32_t r = to_visual(c, c->w2s_text, c->ui2_text_len, c->ui1_text_dir == 2, &s); r != WGLR_OK) return r;
    Breaker b(c, font_of(c, ui2_state), s);
    Line tmp{};
    if (!b.b_end)
        if (int32_t r = b.next(false, &tmp); r != WGLR_OK) return r;
    return b.b_end ? WGLR_INV_CMD : WGLR_OK;
}

int32_t pref_size(TextCnt *c, WGL_SIZE_T *pt) {
    if (pt == nullptr) return WGLR_INV_ARG;
    pt->i4_width = c->t_inset.i4_left + c->t_inset.i4_right;
    pt->i4_height = c->t_inset.i4_top + c->t_inset.i4_bottom;
    if ((c->ui4_flags & kMultiline) != 0) return WGLR_OK;
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    int32_t fh = 0;
    if (int32_t r = font_height(c->h_font, &fh); r != WGLR_OK) return r;
    int32_t off = 0;
    if (int32_t r = x_fe_get_rendering_offset(c->h_font, &off); r != 0) return r;
    pt->i4_height += fh + (off < 0 ? -off : off);
    Src s{};
    if (int32_t r = text_src(c, &s); r != WGLR_OK) return r;
    const uint32_t n = s.len;
    // Left to right in the order the characters stand on screen.
    const UTF16_T *base = s.b_visual ? s.p - (n == 0 ? 0 : n - 1) : s.p;
    int32_t sum = 0;
    UTF16_T prev = 0;
    const bool b_kern = x_fe_has_kerning(c->h_font) != 0;
    for (uint32_t i = 0; i < n; ++i) {
        const UTF16_T ch = base[i];
        if (ch == kShy) {
            prev = 0;
            continue;
        }
        if (prev != 0 && b_kern) {
            int32_t kx = 0, ky = 0;
            if (x_fe_get_kerning(c->h_font, prev, ch, &kx, &ky) == 0) sum += kx;
        }
        int32_t ax = 0, ay = 0;
        const int32_t r = x_fe_get_character_size(c->h_font, ch, &ax, &ay);
        if (r == 0 || r == -12) sum += ax;
        prev = ch;
    }
    int32_t add = 0;
    if (x_fe_get_add_width_by_synthesis(c->h_font, &add) != 0) add = 0;
    pt->i4_width += add + sum;
    return WGLR_OK;
}

}  // namespace tvmw::wgl::text
