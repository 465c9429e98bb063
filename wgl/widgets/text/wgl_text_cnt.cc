// The text widget's content: the text buffer and the segment list, the
// line table they are laid out into, and the paint of both.
//
// Arithmetic on lengths, rows and coordinates is done in 32 bits and only
// stored back into the record's 16-bit fields once it is known to fit, so a
// large anchor, an empty table or a long segment cannot wrap.
#include <algorithm>
#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "x_fe.h"
#include "x_gl_str.h"
#include "x_mem.h"
#include "x_uc_str.h"
#include "x_wgl_bidi.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"

namespace {

using namespace tvmw::wgl::w;

// Flags of the record.
enum : uint32_t {
    kBkClrPending = 0x1,
    kFontPending = 0x4,
    kFgClrPending = 0x8,
    kMultiline = 0x20,
    kEllipsis = 0x40,
    kCountDirty = 0x2000,
    kTruncMark = 0x4000,
    kEdgeClrPending = 0x20000,
    kLfEnds = 0x40000,
    kLinesResizable = 0x80000,
    kLfPlain = 0x100000,
    kScrolling = 0x200000,
    kDirFixed = 0x800000,
    kAlignKeep = 0x1000000,
    kSegments = 0x2000000,
    kAnchorAuto = 0x8000000,
};

constexpr UTF16_T kShy = 0x00AD, kLf = 0x000A;
constexpr UTF16_T kSpecial[1] = {kShy};
constexpr UTF16_T kSkipShy[1] = {kShy};
constexpr UTF16_T kSkipShyLf[2] = {kShy, kLf};
constexpr uint32_t kLineMaxLimit = 4096;
constexpr uint32_t kSegLimit = 0xFFFF;  // the count is a 16-bit field of the interface

struct Line {
    const UTF16_T *w2s_start;  // none for a blank row
    uint16_t ui2_width;
    uint16_t ui2_len;
    int32_t i4_seg;
};

struct Seg {
    UTF16_T *w2s_text;  // none for an empty line
    uint16_t ui2_len;
    uint16_t ui2_lines;  // 0 until counted
    Seg *pt_next;
};

struct TextCnt {
    uint8_t ui1_text_dir;
    uint8_t b_align_mirror;
    Bk3 t_bk;
    GL_RECT_T t_rect;
    GL_COLOR_T at_fg_clr[3];
    GL_COLOR_T at_edge_clr[3];
    WGL_INSET_T t_inset;
    WGL_FONT_INFO_T t_font, t_font_hlt;
    HANDLE_T h_font, h_font_hlt;
    Line *at_line;
    uint32_t ui4_flags;
    int32_t i4_line_gap;
    uint16_t ui2_first_line, ui2_text_len, ui2_line_count, ui2_line_max, ui2_line_num;
    // The marquee: options and passes, the window (first character in
    // window order, count, pixel width) and its x. The width and x are
    // signed 32-bit: a negative kerning or a step past the left edge must
    // not wrap. x is kept as direction 1 sees it (entering edge on the
    // right); direction 2 draws it mirrored in the inner box.
    uint16_t ui2_scrl_opts, ui2_scrl_repeat, ui2_scrl_done, ui2_scrl_pos, ui2_scrl_len, ui2_scrl_phase;
    int32_t i4_scrl_width, i4_scrl_x;
    uint8_t b_relayout, b_more, ui1_align;
    WGL_CANVAS_STATUS_T t_cvsst;
    UTF16_T *w2s_visual;
    uint16_t ui2_visual_len;
    uint8_t ui1_font_res;
    uint8_t b_bidi_auto, ui1_bidi_level;
    UTF16_T *w2s_text;
    Seg *pt_seg_head;
    Seg *pt_seg_tail;  // appending a line does not walk the list
    uint32_t ui4_seg_num;
    uint16_t ui2_seg_blank, ui2_seg_anchor, ui2_seg_anchor_row;
    UTF16_T aw2_break[4];
    uint32_t ui4_cap;
    // The segment layout's array, kept between paints and grown when the
    // list outgrows it.
    Seg **ppt_seg_arr;
    uint32_t ui4_seg_arr_cap;
    UTF16_T *w2s_long;
    uint32_t ui4_long_cap;
    // Where each line of the text buffer starts (characters from its first
    // one), as far as a walk has gone, for the font it was broken with: a
    // page near the end of a long text is laid out from its own first line.
    // Dropped with the line count (text, font, width, break characters).
    uint32_t *pui4_starts;
    uint32_t ui4_starts_num, ui4_starts_cap;
    HANDLE_T h_starts_font;
    // Whether the text buffer holds Arabic: 0 not known, 1 no, 2 yes. Found
    // once per text, not by a scan of the whole buffer at every layout.
    uint8_t ui1_text_arab;
};

constexpr uint8_t kBkClr[3] = {8, 9, 10};
constexpr uint8_t kBkImg[3] = {3, 4, 5};
constexpr uint8_t kFgIdx[3] = {0, 1, 2};

void mark_layout(TextCnt *c) {
    c->b_relayout = 1;
    c->b_more = 0;
}

// The line count and the kept line starts are to be found again.
void count_dirty(TextCnt *c) {
    c->ui4_flags |= kCountDirty;
    c->ui4_starts_num = 0;
    c->ui1_text_arab = 0;
}

// ---- Fonts and colours -----------------------------------------------------

void drop_fonts(TextCnt *c) {
    if (c->h_font != NULL_HANDLE) (void)wgl_font_free(c->h_font);  // the handle is gone either way
    if (c->h_font_hlt != NULL_HANDLE) (void)wgl_font_free(c->h_font_hlt);
    c->h_font = c->h_font_hlt = NULL_HANDLE;
}

// The normal font first, then the focused one; the first failure is
// answered (a failure on the focused font leaves the normal one changed).
int32_t set_fonts(TextCnt *c, const WGL_FONT_INFO_T &hlt, const WGL_FONT_INFO_T &normal) {
    mark_layout(c);
    count_dirty(c);
    if (int32_t r = wgl_update_font_handle(&c->t_font, &c->h_font, &normal); r != WGLR_OK) return r;
    if (int32_t r = wgl_update_font_handle(&c->t_font_hlt, &c->h_font_hlt, &hlt); r != WGLR_OK) return r;
    c->ui4_flags &= ~kFontPending;
    return WGLR_OK;
}

int32_t sys_font(TextCnt *c) {
    if ((c->ui4_flags & kFontPending) == 0) return WGLR_OK;
    WGL_FONT_INFO_T fi{};
    if (int32_t r = x_wgl_get_system_font(&fi); r != WGLR_OK) return r;
    return set_fonts(c, fi, fi);
}

HANDLE_T font_of(const TextCnt *c, uint16_t s) {
    return (s & WGL_PAINT_STATE_FOCUSED) != 0 ? c->h_font_hlt : c->h_font;
}
const WGL_FONT_INFO_T &font_info_of(const TextCnt *c, uint16_t s) {
    return (s & WGL_PAINT_STATE_FOCUSED) != 0 ? c->t_font_hlt : c->t_font;
}

int32_t fg_colors(TextCnt *c) {
    if ((c->ui4_flags & kFgClrPending) != 0) {
        if (int32_t r = fetch_colors(c->t_cvsst, kFgIdx, 3, c->at_fg_clr); r != WGLR_OK) return r;
        c->ui4_flags &= ~kFgClrPending;
    }
    if ((c->ui4_flags & kEdgeClrPending) != 0) {
        if (int32_t r = fetch_colors(c->t_cvsst, kFgIdx, 3, c->at_edge_clr); r != WGLR_OK) return r;
        c->ui4_flags &= ~kEdgeClrPending;
    }
    return WGLR_OK;
}

GL_RECT_T inner(const TextCnt *c) { return less_inset(c->t_rect, c->t_inset); }
int32_t inner_width(const TextCnt *c) {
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
    return 32;
}

uint32_t lines_of_style(uint32_t s) {
    if ((s & (WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_SEGMENTS)) == 0) return 1;
    if ((s & WGL_STL_TEXT_LINES_40) != 0) return 40;
    if ((s & WGL_STL_TEXT_LINES_20) != 0) return 20;
    if ((s & WGL_STL_TEXT_LINES_10) != 0) return 10;
    return 5;
}

uint32_t ustrnlen(const UTF16_T *s, uint32_t n) {
    uint32_t i = 0;
    while (i < n && s[i] != 0) ++i;
    return i;
}

int32_t set_text(TextCnt *c, const UTF16_T *w2s, uint32_t ui4_max, bool b_append) {
    if (b_append && w2s == nullptr) return WGLR_OK;
    const uint32_t C = c->ui4_cap, old = c->ui2_text_len;
    uint32_t len = 0;
    if (w2s != nullptr) {
        const uint32_t n = ustrnlen(w2s, ui4_max);
        const uint32_t base = b_append ? old : 0;
        const uint32_t L = base + n;
        const uint32_t take = L <= C ? n : C - base;
        std::memmove(c->w2s_text + base, w2s, take * sizeof(UTF16_T));
        len = base + take;
        if (L > C && (c->ui4_flags & kTruncMark) != 0) {
            UTF16_T mark[5] = {};
            if (x_uc_ps_to_w2s("...", mark, 4) != 0) return WGLR_INTERNAL;
            const uint32_t m = std::min<uint32_t>(3, C);
            std::memcpy(c->w2s_text + C - m, mark, m * sizeof(UTF16_T));
        }
    }
    for (uint32_t i = len; i < std::max(old, len) + 1 && i <= C; ++i) c->w2s_text[i] = 0;
    c->ui2_text_len = static_cast<uint16_t>(len);
    count_dirty(c);
    mark_layout(c);
    c->ui2_first_line = 0;
    return WGLR_OK;
}

void free_seg(Seg *s) {
    x_mem_free(s->w2s_text);
    x_mem_free(s);
}

int32_t add_seg(TextCnt *c, const UTF16_T *w2s, uint32_t ui4_len, bool b_front) {
    if (ui4_len != 0 && w2s == nullptr) return WGLR_INV_ARG;
    if (c->ui4_seg_num >= kSegLimit) return WGLR_OUT_OF_MEMORY;  // the count would wrap
    auto *s = static_cast<Seg *>(x_mem_calloc(1, sizeof(Seg)));
    if (s == nullptr) return WGLR_OUT_OF_MEMORY;
    if (ui4_len == 0) {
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

void drop_seg(TextCnt *c, bool b_first) {
    if (c->pt_seg_head == nullptr) return;
    Seg **pp = &c->pt_seg_head;
    Seg *prev = nullptr;
    if (!b_first)
        while ((*pp)->pt_next != nullptr) {
            prev = *pp;
            pp = &(*pp)->pt_next;
        }
    Seg *s = *pp;
    *pp = s->pt_next;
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

// ---- Line breaking ---------------------------------------------------------

// A text to break: forward from its first character, or (visual order)
// backwards from its last one.
struct Src {
    const UTF16_T *p;  // the first character; for visual text the last
    uint32_t len;
    bool b_visual;
};

// Moves a text into visual order at the end of the visual buffer when it
// holds Arabic; plain text stays as it is. Direction 2 of a plain text
// reads the same right-aligned copy (b_always).
int32_t to_visual(TextCnt *c, const UTF16_T *w2s, uint32_t len, bool b_always, Src *pt_src) {
    *pt_src = {w2s, len, false};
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
    *pt_src = {vis + C - 1, n, true};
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
        *pt = {c->w2s_text, c->ui2_text_len, false};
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

}  // namespace

namespace {

// ---- Paint -----------------------------------------------------------------

uint8_t eff_align(const TextCnt *c) {
    const uint8_t a = c->ui1_align;
    if (c->b_align_mirror == 0) return a;
    return static_cast<uint8_t>((a & 0x2F) | ((a & 0x40) >> 2) | ((a & 0x10) << 2));
}

int32_t x_for(uint8_t a, const GL_RECT_T &in, int32_t w) {
    if ((a & 0x40) != 0) return in.i4_right - w;
    if ((a & 0x20) != 0) return in.i4_left + ((in.i4_right - in.i4_left - w) >> 1);
    return in.i4_left;
}

struct Pen {
    HANDLE_T gc;
    HANDLE_T f;
    GL_COLOR_T fg, edge, transp;
    uint8_t fixed;
    uint16_t adv;
};

int32_t draw(const Pen &pen, int32_t x, int32_t y, const UTF16_T *s, uint32_t n, const UTF16_T *skip, uint16_t skip_n) {
    if (x_gl_draw_ustring_ex(pen.gc, x, y, 0, s, static_cast<uint16_t>(n), skip, skip_n, pen.f, &pen.fg, &pen.transp,
                             &pen.edge, pen.fixed, pen.adv, 0, 0, 0) != GLR_OK)
        return WGLR_DRAW_FAILED;
    return WGLR_OK;
}

// A line with a soft hyphen as its last drawn character shows a hyphen at
// its right end.
int32_t draw_line(const Pen &pen, int32_t x, int32_t y, const Line &l, const UTF16_T *skip, uint16_t skip_n) {
    if (l.ui2_len == 0 || l.ui2_width == 0) return WGLR_OK;
    if (int32_t r = draw(pen, x, y, l.w2s_start, l.ui2_len, skip, skip_n); r != WGLR_OK) return r;
    if (l.w2s_start[l.ui2_len - 1] == kShy) {
        int32_t ax = 0, ay = 0;
        if (x_fe_get_character_size(pen.f, kShy, &ax, &ay) != 0) ax = 0;
        const UTF16_T shy[1] = {kShy};
        return draw(pen, x + l.ui2_width - ax, y, shy, 1, nullptr, 0);
    }
    return WGLR_OK;
}

// The "..." fit of a line: the mark (maybe shortened), the characters kept
// before it.
struct Ell {
    UTF16_T mark[5];
    uint32_t mark_len;
    int32_t mark_w;
    uint32_t kept;
    int32_t kept_w;
};

int32_t fit_ellipsis(TextCnt *c, HANDLE_T f, const Line &l, bool b_arab, Ell *e) {
    std::memset(e, 0, sizeof *e);
    if (x_uc_ps_to_w2s("...", e->mark, 4) != 0) return WGLR_INTERNAL;
    e->mark_len = 3;
    int32_t h = 0;
    if (x_fe_get_string_size(f, e->mark, 3, &e->mark_w, &h) != 0) return WGLR_INTERNAL;
    const int32_t W = inner_width(c);
    auto fit = [&](const UTF16_T *s, uint32_t n, int32_t room, uint32_t *cnt, int32_t *w) -> int32_t {
        const UTF16_T *next = nullptr;
        if (n == 0) {
            *cnt = 0;
            *w = 0;
            return WGLR_OK;
        }
        // A soft hyphen is never drawn before the mark: it takes no room.
        if (b_arab)
            return wgl_get_max_char_in_box_for_arab(n, f, s + n - 1, n, 0, room, nullptr, kSpecial, 1, 0, 0, &next, cnt,
                                                    w);
        return wgl_get_max_char_in_box_ex(f, s, n, TRUE, room, nullptr, kSpecial, 1, 0, 1, &next, cnt, w);
    };
    if (e->mark_w < W) {
        const int32_t room = l.ui2_width + e->mark_w > W ? W - e->mark_w : l.ui2_width;
        if (l.w2s_start == nullptr) return WGLR_OK;
        return fit(l.w2s_start, l.ui2_len, room, &e->kept, &e->kept_w);
    }
    uint32_t n = 0;
    int32_t w = 0;
    if (int32_t r = fit(e->mark, 3, W, &n, &w); r != WGLR_OK) return r;
    if (b_arab && n < 3) std::memmove(e->mark, e->mark + 3 - n, n * sizeof(UTF16_T));
    e->mark_len = n;
    e->mark_w = w;
    return WGLR_OK;
}

// The mark at the line's right end (left for Arabic text); the line's kept
// characters are drawn from its start, Arabic ones from start + (count -
// kept) since they were measured from the right end. The mark ends the
// line: a soft hyphen kept last shows no hyphen before it.
int32_t draw_ellipsis_line(const Pen &pen, const TextCnt *c, int32_t x, int32_t y, const Line &l, const Ell &e,
                           bool b_arab, const UTF16_T *skip, uint16_t skip_n, bool b_mark_skip) {
    const int32_t W = inner_width(c);
    const bool b_alone = e.mark_w >= W;
    int32_t mx = b_arab ? x : x + e.kept_w;
    if (!b_arab && e.kept_w + e.mark_w > W) mx = x + W - e.mark_w;
    if (b_alone) mx = x;
    if (int32_t r = draw(pen, mx, y, e.mark, e.mark_len, b_mark_skip ? skip : nullptr, b_mark_skip ? skip_n : 0);
        r != WGLR_OK)
        return r;
    if (b_alone || e.kept == 0 || l.w2s_start == nullptr) return WGLR_OK;
    Line k = l;
    k.ui2_len = static_cast<uint16_t>(e.kept);
    k.ui2_width = static_cast<uint16_t>(e.kept_w);
    int32_t kx = x;
    if (b_arab) {
        k.w2s_start = l.w2s_start + (l.ui2_len - e.kept);
        kx = x + e.mark_w;
    }
    if (k.ui2_width == 0) return WGLR_OK;
    return draw(pen, kx, y, k.w2s_start, k.ui2_len, skip, skip_n);
}

bool holds_arabic(const TextCnt *c) {
    if (c->ui1_text_arab != 0) return c->ui1_text_arab == 2;
    return c->ui2_text_len != 0 && check_exist_arabic(c->w2s_text, c->ui2_text_len) != 0;
}

int32_t font_res(TextCnt *c, HANDLE_T f) {
    uint8_t res = 0;
    if (int32_t r = x_fe_get_cur_font_resource(f, &res); r != 0) return r;
    if (res != c->ui1_font_res) {
        c->ui1_font_res = res;
        c->b_relayout = 1;
    }
    return WGLR_OK;
}

int32_t paint_multi(TextCnt *c, const Pen &pen, uint16_t st, const UTF16_T *skip, uint16_t skip_n) {
    if (c->b_relayout != 0) {
        if (c->ui2_text_len != 0)
            if (int32_t r = build_lines(c, st); r != WGLR_OK) return r;
        c->b_relayout = 0;
    }
    if (int32_t r = font_res(c, pen.f); r != WGLR_OK) return r;
    const GL_RECT_T in = inner(c);
    if (rect_empty(in)) return WGLR_OK;
    int32_t fh = 0;
    if (int32_t r = font_height(pen.f, &fh); r != WGLR_OK) return r;
    const int32_t p = fh + c->i4_line_gap;
    const uint32_t v = std::max<uint32_t>(fit_rows(inner_height(c), fh, p), 1);
    const uint32_t num = c->ui2_line_num;
    uint32_t n = num;
    bool cut = c->b_more != 0;
    if (v < num) {
        n = v;
        cut = true;
    }
    if (n == 0) return WGLR_OK;
    const uint8_t a = eff_align(c);
    uint32_t first = 0;
    int32_t y = in.i4_top;
    const int32_t B = fh + p * static_cast<int32_t>(n - 1);
    if ((a & 0x0F) == 0x02) {
        first = (num - n) / 2;
        y = in.i4_top + ((in.i4_bottom - in.i4_top - B) >> 1);
    } else if ((a & 0x0F) != 0x01) {
        first = num - n;
        y = in.i4_bottom - B;
    }
    const bool b_arab = holds_arabic(c);
    Ell e{};
    bool b_ell = false;
    if ((c->ui4_flags & kEllipsis) != 0 && cut) {
        if (int32_t r = fit_ellipsis(c, pen.f, c->at_line[first + n - 1], b_arab, &e); r != WGLR_OK) return r;
        b_ell = e.mark_len != 0;
    }
    const bool b_ink = !wgl_cvsst_check_color_transparent(&c->t_cvsst, &pen.fg);
    for (uint32_t i = 0; i < n; ++i, y += p) {
        const Line &l = c->at_line[first + i];
        if (b_ell && i + 1 == n) {
            const int32_t x = x_for(a, in, e.kept_w + e.mark_w);
            if (b_ink)
                if (int32_t r = draw_ellipsis_line(pen, c, x, y, l, e, b_arab, skip, skip_n, false); r != WGLR_OK)
                    return r;
            continue;
        }
        if (b_ink)
            if (int32_t r = draw_line(pen, x_for(a, in, l.ui2_width), y, l, skip, skip_n); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

int32_t paint_segs(TextCnt *c, Pen pen, uint16_t st, const UTF16_T *skip, uint16_t skip_n) {
    if (int32_t r = seg_layout(c, st); r != WGLR_OK) return r;
    if (int32_t r = font_res(c, pen.f); r != WGLR_OK) return r;
    const GL_RECT_T in = inner(c);
    int32_t fh = 0;
    if (int32_t r = font_height(pen.f, &fh); r != WGLR_OK) return r;
    const int32_t p = fh + c->i4_line_gap;
    const int32_t H = inner_height(c);
    // Rows from the top of the box; the table's entries start at row
    // ui2_first_line.
    uint32_t r_vis = std::min<uint32_t>(std::max<uint32_t>(fit_rows(H, fh, p), 1),
                                        static_cast<uint32_t>(c->ui2_first_line) + c->ui2_line_num);
    if (c->ui2_seg_anchor_row > r_vis) c->ui2_seg_anchor_row = 0;
    if (r_vis == 0) return WGLR_OK;
    const uint8_t a = eff_align(c);
    uint32_t e0 = 0;
    uint32_t j = c->ui2_first_line;
    int32_t y = in.i4_top + static_cast<int32_t>(j) * p;
    // Centred and bottom rows count the filled entries that fit only.
    const uint32_t rm = std::min<uint32_t>(r_vis, c->ui2_line_num);
    const int32_t B = fh + p * (static_cast<int32_t>(rm) - 1);
    if ((a & 0x0F) == 0x02) {
        e0 = (c->ui2_line_num - rm) / 2;
        y = in.i4_top + ((H - B) >> 1);
    } else if ((a & 0x0F) != 0x01) {
        e0 = c->ui2_line_num - rm;
        y = in.i4_bottom - B;
    }
    if ((a & 0x0F) != 0x01) {
        j = 0;
        r_vis = rm;
    }
    const bool t0 = wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->at_fg_clr[0]);
    const bool t2 = wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->at_fg_clr[2]);
    const uint32_t anchor = std::min<uint32_t>(c->ui2_seg_anchor, c->ui4_seg_num == 0 ? 0 : c->ui4_seg_num - 1);
    for (uint32_t e = e0; j < r_vis && e < c->ui2_line_num; ++j, ++e, y += p) {
        const Line &l = c->at_line[e];
        if (l.w2s_start == nullptr) continue;
        const bool hot = static_cast<uint32_t>(l.i4_seg) == anchor && !t2;
        pen.fg = c->at_fg_clr[hot ? 2 : 0];
        pen.edge = c->at_edge_clr[hot ? 2 : 0];
        if (t0 && t2) continue;
        if (wgl_cvsst_check_color_transparent(&c->t_cvsst, &pen.fg)) continue;
        if (int32_t r = draw_line(pen, x_for(a, in, l.ui2_width), y, l, skip, skip_n); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

int32_t paint_single(TextCnt *c, const Pen &pen, uint16_t st, const UTF16_T *skip, uint16_t skip_n) {
    const GL_RECT_T in = inner(c);
    int32_t fh = 0;
    if (int32_t r = font_height(pen.f, &fh); r != WGLR_OK) return r;
    if (rect_empty(in)) return WGLR_OK;
    const uint8_t before = c->ui1_font_res;
    if (int32_t r = font_res(c, pen.f); r != WGLR_OK) return r;
    if (c->b_relayout != 0 || before != c->ui1_font_res)
        if (int32_t r = single_line(c, st); r != WGLR_OK) return r;
    const Line &l = c->at_line[0];
    const bool b_arab = holds_arabic(c);
    Ell e{};
    bool b_ell = false;
    if (c->b_more != 0 && (c->ui4_flags & kEllipsis) != 0) {
        if (int32_t r = fit_ellipsis(c, pen.f, l, b_arab, &e); r != WGLR_OK) return r;
        b_ell = e.mark_len != 0;
    }
    const uint8_t a = eff_align(c);
    int32_t y = in.i4_top;
    if ((a & 0x0F) == 0x02)
        y = in.i4_top + ((in.i4_bottom - in.i4_top - fh) >> 1);
    else if ((a & 0x0F) != 0x01)
        y = in.i4_bottom - fh;
    const int32_t x = x_for(a, in, b_ell ? e.kept_w + e.mark_w : l.ui2_width);
    if (wgl_cvsst_check_color_transparent(&c->t_cvsst, &pen.fg)) return WGLR_OK;
    if (b_ell) return draw_ellipsis_line(pen, c, x, y, l, e, b_arab, skip, skip_n, true);
    if (l.ui2_len == 0 || l.w2s_start == nullptr) return WGLR_OK;
    return draw(pen, x, y, l.w2s_start, l.ui2_len, skip, skip_n);
}

// ---- Marquee ---------------------------------------------------------------

constexpr uint16_t kOptStartEmpty = WGL_TEXT_SCRL_OPT_START_EMPTY, kOptRunOut = WGL_TEXT_SCRL_OPT_RUN_OUT,
                   kOptRepeat = WGL_TEXT_SCRL_OPT_REPEAT;

// The phase bits: entering (characters still to come in) and leaving
// (characters going out). Direction 2 swaps their bits.
uint16_t enter_bit(const TextCnt *c) { return c->ui1_text_dir == 2 ? 2 : 1; }
uint16_t leave_bit(const TextCnt *c) { return c->ui1_text_dir == 2 ? 1 : 2; }

void scrl_reset(TextCnt *c) {
    c->ui2_scrl_phase = enter_bit(c);
    c->ui2_scrl_pos = c->ui2_scrl_len = 0;
    c->i4_scrl_width = c->i4_scrl_x = 0;
}

// The text in window order: direction 1 from its first character,
// direction 2 the right-aligned visual copy from its rightmost character.
// Kerning is always taken for the pair as it stands on screen.
struct Marq {
    HANDLE_T f;
    const UTF16_T *p;  // direction 2: the last character of the copy
    uint32_t n;
    bool b_rtl;

    UTF16_T at(uint32_t k) const {
        if (k >= n) return 0;
        return b_rtl ? *(p - k) : p[k];
    }
    int32_t advance(UTF16_T a) const {
        int32_t ax = 0, ay = 0;
        const int32_t r = x_fe_get_character_size(f, a, &ax, &ay);
        return r == 0 || r == -12 ? ax : 0;
    }
    int32_t kern(UTF16_T left, UTF16_T right) const {
        int32_t kx = 0, ky = 0;
        const int32_t r = x_fe_get_kerning(f, left, right, &kx, &ky);
        return r == 0 || r == -12 ? kx : 0;
    }
    // a followed by b in window order (b 0 after the last character).
    int32_t adv_pair(UTF16_T a, UTF16_T b) const {
        int32_t w = advance(a);
        if (b != 0) w += b_rtl ? kern(b, a) : kern(a, b);
        return w;
    }
    int32_t adv(uint32_t k) const { return adv_pair(at(k), at(k + 1)); }
    // ch added after its predecessor pr.
    int32_t adv_after(UTF16_T pr, UTF16_T ch) const { return advance(ch) + (b_rtl ? kern(ch, pr) : kern(pr, ch)); }
};

int32_t marq_of(TextCnt *c, HANDLE_T f, Marq *m) {
    const bool b_rtl = c->ui1_text_dir == 2;
    if (!b_rtl) {
        *m = Marq{f, c->w2s_text, c->ui2_text_len, false};
        return WGLR_OK;
    }
    Src s{};
    if (int32_t r = to_visual(c, c->w2s_text, c->ui2_text_len, true, &s); r != WGLR_OK) return r;
    *m = Marq{f, s.p, s.len, true};
    return WGLR_OK;
}

// One step of the marquee: 1 finished, 0 stepped, or the failure of the
// font engine or the fitting (the state keeps the last complete step). The
// rules are written for direction 1; direction 2 keeps the same numbers and
// mirrors x at paint.
int32_t scrl_step(TextCnt *c, uint16_t st) {
    if (int32_t r = sys_font(c); r != WGLR_OK) return r;
    const HANDLE_T f = font_of(c, st);
    if (f == NULL_HANDLE || c->ui2_text_len == 0) return 1;
    if (int32_t r = font_res(c, f); r != WGLR_OK) return r;
    if (c->b_relayout != 0) {
        scrl_reset(c);
        c->ui2_scrl_done = 0;
        c->b_relayout = 0;
    }
    Marq m{};
    if (int32_t r = marq_of(c, f, &m); r != WGLR_OK) return r;
    const uint32_t S = m.n;
    if (S == 0) return 1;
    const uint16_t opts = c->ui2_scrl_opts;
    const uint32_t pos = c->ui2_scrl_pos, len = c->ui2_scrl_len;
    const bool b_end = (opts & kOptRunOut) != 0 ? pos >= S : pos + len >= S;
    if (b_end) {
        if ((opts & kOptRepeat) == 0) return 1;
        if (c->ui2_scrl_repeat != 0) {
            if (c->ui2_scrl_done < 0xFFFF) ++c->ui2_scrl_done;
            if (c->ui2_scrl_done >= c->ui2_scrl_repeat) return 1;
        }
        scrl_reset(c);
    }
    const GL_RECT_T in = inner(c);
    const int32_t L = in.i4_left, R = in.i4_right, W = inner_width(c);
    if (W <= 0) return WGLR_OK;
    // Right-aligned when the window fits right of the left edge, else at it.
    auto place = [&](int32_t w) { return R - w >= L ? R - w : L; };
    const uint16_t E = enter_bit(c), LV = leave_bit(c);
    uint16_t &ph = c->ui2_scrl_phase;
    int32_t &width = c->i4_scrl_width;
    int32_t &x = c->i4_scrl_x;
    if (c->ui2_scrl_pos == 0 && c->ui2_scrl_len == 0) {  // the fill
        uint32_t n = 0;
        int32_t w = 0;
        if ((opts & kOptStartEmpty) != 0) {
            int32_t ax = 0, ay = 0;
            const int32_t r = x_fe_get_character_size(f, m.at(0), &ax, &ay);
            if (r != 0 && r != -12) return r;
            n = 1;
            w = ax;
        } else {
            const UTF16_T *next = nullptr;
            const int32_t r =
                m.b_rtl ? wgl_get_max_char_in_box_for_arab(S, f, m.p, S, 0, W, nullptr, nullptr, 0, 0, 1, &next, &n, &w)
                        : wgl_get_max_char_in_box_ex(f, m.p, S, FALSE, W, nullptr, nullptr, 0, 0, 1, &next, &n, &w);
            if (r != WGLR_OK) return r;
            if (n == 0) {
                n = 1;
                w = m.adv(0);
            }
        }
        c->ui2_scrl_len = static_cast<uint16_t>(n);
        width = w;
        x = place(w);
        if (n >= S) ph = static_cast<uint16_t>(ph & ~E);
        return WGLR_OK;
    }
    if ((ph & E) != 0) {
        const uint32_t i = pos + len;
        if (i >= S) {
            ph = static_cast<uint16_t>(ph & ~E);
            return WGLR_OK;
        }
        const UTF16_T p = m.at(i - 1);
        if ((ph & LV) != 0) {
            // The first character leaves; as many enter as fit the room.
            const int64_t w0 = static_cast<int64_t>(width) - m.adv(pos);
            const int64_t room = W - w0;
            uint32_t taken = 0;
            int64_t sum = 0;
            UTF16_T prev = p;
            for (uint32_t k = i; k < S; ++k) {
                const int32_t a = m.adv_after(prev, m.at(k));
                if (w0 == 0) {
                    sum = a;
                    taken = 1;
                    break;
                }
                if (sum + a > room) break;
                sum += a;
                ++taken;
                prev = m.at(k);
                if (sum == room) break;
            }
            c->ui2_scrl_pos = static_cast<uint16_t>(pos + 1);
            c->ui2_scrl_len = static_cast<uint16_t>(len + taken - 1);
            width = static_cast<int32_t>(w0 + sum);
            x = L;
            return WGLR_OK;
        }
        const int32_t a = m.adv_after(p, m.at(i));
        if (static_cast<int64_t>(a) <= static_cast<int64_t>(W) - width) {
            c->ui2_scrl_len = static_cast<uint16_t>(len + 1);
            width += a;
        } else {
            // The first character leaves as the new one enters.
            ph = static_cast<uint16_t>(ph | LV);
            width = width + a - m.adv(pos);
            c->ui2_scrl_pos = static_cast<uint16_t>(pos + 1);
        }
        x = place(width);
        return WGLR_OK;
    }
    if ((ph & LV) != 0) {
        c->ui2_scrl_pos = static_cast<uint16_t>(pos + 1);
        c->ui2_scrl_len = static_cast<uint16_t>(len > 0 ? len - 1 : 0);
        x = L;
        width = pos + 1 < S ? width - m.adv_pair(m.at(pos), m.at(pos + 1)) : 0;
        return WGLR_OK;
    }
    // The whole text is in the box: it moves by its first character's
    // advance until that would pass the left edge.
    const int32_t d = m.adv(pos);
    if (static_cast<int64_t>(x) - d >= L) {
        x -= d;
        return WGLR_OK;
    }
    ph = static_cast<uint16_t>(ph | LV);
    if (pos + 1 < S) {
        c->ui2_scrl_pos = static_cast<uint16_t>(pos + 1);
        c->ui2_scrl_len = static_cast<uint16_t>(len > 0 ? len - 1 : 0);
        width -= d;
        x = L;
    }
    return WGLR_OK;
}

// The window the last step computed, at its x; direction 2 draws it
// mirrored in the inner box from the right-aligned visual copy.
int32_t paint_marquee(TextCnt *c, const Pen &pen) {
    if (c->ui2_scrl_len == 0) return WGLR_OK;
    int32_t fh = 0;
    if (int32_t r = font_height(pen.f, &fh); r != WGLR_OK) return r;
    const GL_RECT_T in = inner(c);
    int32_t y = in.i4_top;
    if ((c->ui1_align & 0x0F) == 0x02)
        y = in.i4_top + ((in.i4_bottom - in.i4_top - fh) >> 1);
    else if ((c->ui1_align & 0x0F) != 0x01)
        y = in.i4_bottom - fh;
    if (wgl_cvsst_check_color_transparent(&c->t_cvsst, &pen.fg)) return WGLR_OK;
    Marq m{};
    if (int32_t r = marq_of(c, pen.f, &m); r != WGLR_OK) return r;
    const uint32_t pos = c->ui2_scrl_pos, len = c->ui2_scrl_len;
    if (pos + len > m.n) return WGLR_OK;  // the text changed since the step: the next step starts over
    if (!m.b_rtl) return draw(pen, c->i4_scrl_x, y, m.p + pos, len, nullptr, 0);
    const int32_t x = in.i4_left + in.i4_right - c->i4_scrl_x - c->i4_scrl_width;
    return draw(pen, x, y, m.p - (pos + len - 1), len, nullptr, 0);
}

int32_t scrl_cmd(TextCnt *c, uint32_t cmd, void *pv1, uint16_t st) {
    switch (cmd) {
    case WGL_CNT_TEXT_SCRL_START: {
        const auto *rec = static_cast<const WGL_TEXT_SCRL_T *>(pv1);
        if (rec == nullptr) return WGLR_INV_ARG;
        c->ui2_scrl_opts = rec->ui2_opts;
        c->ui2_scrl_repeat = rec->ui2_repeat;
        c->ui2_scrl_phase = static_cast<uint16_t>(c->ui2_scrl_phase | enter_bit(c));
        c->ui4_flags |= kScrolling;
        return WGLR_OK;
    }
    case WGL_CNT_TEXT_SCRL_STOP:
        scrl_reset(c);
        c->ui2_scrl_opts = c->ui2_scrl_repeat = c->ui2_scrl_done = 0;
        mark_layout(c);
        c->ui4_flags &= ~kScrolling;
        return WGLR_OK;
    default: return scrl_step(c, st);
    }
}

// ---- Commands --------------------------------------------------------------

int32_t color_cmd(TextCnt *c, uint32_t cmd, void *pv1, void *pv2) {
    const uint32_t target = word(pv1) & 0xFFu;
    if (target == WGL_CLR_BK) return c->t_bk.color_cmd(c->t_cvsst, cmd, pv1, pv2);
    if (target != 2 && target != 3) return WGLR_INV_TARGET;
    GL_COLOR_T *set = target == 2 ? c->at_fg_clr : c->at_edge_clr;
    const uint32_t pending = target == 2 ? kFgClrPending : kEdgeClrPending;
    if (cmd == WGL_CMD_COMMON_SET_COLOR) {
        const auto *info = static_cast<const WGL_COLOR_INFO_T *>(pv2);
        if (info == nullptr) {
            c->ui4_flags |= pending;
            return WGLR_OK;
        }
        set_colors(c->t_cvsst, *info, set, 3);
        c->ui4_flags &= ~pending;
        return WGLR_OK;
    }
    auto *out = static_cast<WGL_COLOR_INFO_T *>(pv2);
    if (out == nullptr) return WGLR_INV_ARG;
    if ((c->ui4_flags & pending) != 0) {
        if (int32_t r = fetch_colors(c->t_cvsst, kFgIdx, 3, set); r != WGLR_OK) return r;
        c->ui4_flags &= ~pending;
    }
    std::memset(out, 0, sizeof *out);
    out->ui4_kind = 1;
    std::memcpy(out->at_color, set, 3 * sizeof(GL_COLOR_T));
    return WGLR_OK;
}

int32_t font_cmd(TextCnt *c, uint32_t cmd, void *pv1) {
    switch (cmd) {
    case WGL_CMD_COMMON_SET_FONT:
        if (pv1 == nullptr) {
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

int32_t set_line_max(TextCnt *c, uint32_t n) {
    if (n > kLineMaxLimit) return WGLR_INV_ARG;
    if ((c->ui4_flags & (kMultiline | kLinesResizable)) != (kMultiline | kLinesResizable)) return WGLR_INV_TARGET;
    if (n == c->ui2_line_max) return WGLR_OK;
    if (c->at_line == nullptr) return WGLR_INTERNAL;
    auto *t = static_cast<Line *>(x_mem_calloc(std::max<uint32_t>(n, 1), sizeof(Line)));
    if (t == nullptr) return WGLR_OUT_OF_MEMORY;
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

template <typename T>
int32_t put(void *pv, const T &v) {
    if (pv == nullptr) return WGLR_INV_ARG;
    std::memcpy(pv, &v, sizeof v);
    return WGLR_OK;
}

int32_t text_cmd(TextCnt *c, uint32_t cmd, void *pv1, void *pv2) {
    const uint32_t w1 = word(pv1), w2 = word(pv2);
    const uint16_t st = static_cast<uint16_t>(w2);
    switch (cmd) {
    case WGL_CNT_TEXT_SET_ALIGN:
        if (!wgl_is_legal_alignment(w1 & 0xFFu)) return WGLR_INV_ARG;
        c->ui1_align = static_cast<uint8_t>(w1);
        mark_layout(c);
        return WGLR_OK;
    case WGL_CNT_TEXT_GET_ALIGN: return put(pv1, c->ui1_align);
    case WGL_CNT_TEXT_SET_TEXT: return set_text(c, static_cast<const UTF16_T *>(pv1), w2 & 0xFFFFu, false);
    case WGL_CNT_TEXT_ADD_TEXT: return set_text(c, static_cast<const UTF16_T *>(pv1), w2 & 0xFFFFu, true);
    case WGL_CNT_TEXT_GET_TEXT:
        if (pv1 == nullptr) return WGLR_INV_ARG;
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
    case WGL_CNT_TEXT_GET_INSET: return put(pv1, c->t_inset);
    case WGL_CNT_TEXT_SET_LINE_GAP:
        c->i4_line_gap = static_cast<int32_t>(w1);
        mark_layout(c);
        return WGLR_OK;
    case WGL_CNT_TEXT_GET_LINE_GAP: return put(pv1, c->i4_line_gap);
    case WGL_CNT_TEXT_SET_FONT_ATTR: {
        if (w1 > 1 || (w1 == 1 && pv2 == nullptr)) return WGLR_INV_ARG;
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
    case WGL_CNT_TEXT_GET_SEG_BLANK: return put(pv1, c->ui2_seg_blank);
    case WGL_CNT_TEXT_GET_FONT_HANDLE: return put(pv1, c->h_font);
    case WGL_CNT_TEXT_GET_INNER_WIDTH:
        return put(pv1, static_cast<uint16_t>(std::min<int32_t>(inner_width(c), 0xFFFF)));
    case WGL_CNT_TEXT_SET_BREAK_CHARS: {
        if (pv1 == nullptr) return WGLR_INV_ARG;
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
    case WGL_CNT_TEXT_GET_RECT: return put(pv1, c->t_rect);
    case WGL_CNT_TEXT_GET_INSET_SIZE:
        return put(pv1, WGL_SIZE_T{c->t_inset.i4_left + c->t_inset.i4_right, c->t_inset.i4_top + c->t_inset.i4_bottom});
    case WGL_CNT_TEXT_SET_FIRST_LINE:
        c->ui2_first_line = static_cast<uint16_t>(w1);
        mark_layout(c);
        return WGLR_OK;
    case WGL_CNT_TEXT_GET_FIRST_LINE: return put(pv1, c->ui2_first_line);
    case WGL_CNT_TEXT_GET_LINE_COUNT: return line_count(c, static_cast<uint16_t *>(pv1), st);
    case WGL_CNT_TEXT_GET_PAGE_LINES: return page_lines(c, static_cast<uint16_t *>(pv1), st);
    case WGL_CNT_TEXT_UPDATE_CVSST:
        return wgl_update_cvvst(static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv1), &c->t_cvsst);
    case WGL_CNT_TEXT_SCRL_START:
    case WGL_CNT_TEXT_SCRL_STOP:
    case WGL_CNT_TEXT_SCRL_STEP: return scrl_cmd(c, cmd, pv1, st);
    case WGL_CNT_TEXT_CAN_SCROLL:
        if (c->ui2_text_len == 0) return WGLR_NOT_ALLOWED;
        if (int32_t r = sys_font(c); r != WGLR_OK) return r;
        return font_of(c, st) != NULL_HANDLE ? WGLR_OK : WGLR_NOT_ALLOWED;
    case WGL_CNT_TEXT_GET_LINE_MAX: return put(pv1, c->ui2_line_max);
    case WGL_CNT_TEXT_RELAYOUT: mark_layout(c); return WGLR_OK;
    case WGL_CNT_TEXT_IS_OVERFLOW: return is_overflow(c, st);
    case WGL_CNT_TEXT_GET_PREF_SIZE: return pref_size(c, static_cast<WGL_SIZE_T *>(pv1));
    case WGL_CNT_TEXT_GET_MAX_LINE_WIDTH: {
        if (pv1 == nullptr) return WGLR_INV_ARG;
        if (c->b_relayout != 0 && c->ui2_text_len != 0) {
            if (int32_t r = build_lines(c, st); r != WGLR_OK) return r;
            c->b_relayout = 0;
        }
        uint16_t m = 0;
        for (uint32_t i = 0; i < c->ui2_line_num; ++i) m = std::max(m, c->at_line[i].ui2_width);
        return put(pv1, m);
    }
    default: return WGLR_INV_CMD;
    }
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_text_cnt_inst_create(void **ppv_inst, void *pv_create) {
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    if (ppv_inst == nullptr || ci == nullptr || ci->pt_cvsst == nullptr) return WGLR_INV_ARG;
    const auto style = static_cast<uint32_t>(ci->ui4_style);
    uint32_t cap_flag = 0;
    const uint32_t cap = cap_of_style(style, &cap_flag);
    const uint32_t lines = lines_of_style(style);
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
    c->b_relayout = 1;
    c->b_bidi_auto = 1;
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
        if ((c->ui4_flags & kDirFixed) != 0 || d == c->ui1_text_dir) return WGLR_OK;
        c->ui1_text_dir = d;
        if ((c->ui4_flags & kScrolling) != 0) mark_layout(c);  // the marquee starts over the other way
        if ((c->ui4_flags & kAlignKeep) == 0) c->b_align_mirror = c->b_align_mirror >= 1 ? 0 : 1;
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_TEXT_DIR: return put(pv_param1, c->ui1_text_dir);
    case WGL_CMD_COMMON_SET_BIDI_BASE: {
        const auto *b = static_cast<const WGL_TEXT_BIDI_BASE_T *>(pv_param1);
        if (b == nullptr || b->ui4_kind != 0) return WGLR_INV_ARG;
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
        if (b == nullptr || b->ui4_kind != 0 || b->pui1_level == nullptr) return WGLR_INV_ARG;
        *b->pui1_level = c->ui1_bidi_level;
        return WGLR_OK;
    }
    case WGL_CMD_COMMON_GET_PAINT_KIND: {
        if (pv_param2 == nullptr) return WGLR_INV_ARG;
        if (int32_t r = fg_colors(c); r != WGLR_OK) return r;
        const uint16_t st = static_cast<uint16_t>(word(pv_param1));
        const GL_COLOR_T &fg = c->at_fg_clr[pick3(st, WGL_PAINT_STATE_FOCUSED)];
        const uint8_t f = c->ui2_text_len > 0 && !wgl_cvsst_check_color_transparent(&c->t_cvsst, &fg) ? 2 : 1;
        return c->t_bk.cover(c->t_cvsst, st, f, static_cast<uint8_t *>(pv_param2));
    }
    default: break;
    }
    if (ui4_cmd < WGL_CNT_TEXT_SET_ALIGN || ui4_cmd > WGL_CNT_TEXT_GET_MAX_LINE_WIDTH) return WGLR_INV_CMD;
    return text_cmd(c, ui4_cmd, pv_param1, pv_param2);
}

TVMW_API int32_t wgl_text_cnt_paint(void *pv_inst, HANDLE_T h_graphics, uint32_t ui4_update, const GL_RECT_T *pt_update,
                                    uint16_t ui2_state) {
    auto *c = static_cast<TextCnt *>(pv_inst);
    if (c == nullptr || h_graphics == NULL_HANDLE) return WGLR_INV_ARG;
    if (int32_t r = c->t_bk.paint(h_graphics, c->t_cvsst, c->t_rect, ui4_update != 0 ? pt_update : nullptr, ui2_state);
        r != WGLR_OK)
        return r;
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
    const UTF16_T *skip = lf_plain ? kSkipShyLf : kSkipShy;
    const uint16_t skip_n = lf_plain ? 2 : 1;
    if ((c->ui4_flags & kScrolling) != 0) return paint_marquee(c, pen);
    if ((c->ui4_flags & kMultiline) != 0) return paint_multi(c, pen, ui2_state, skip, skip_n);
    if ((c->ui4_flags & kSegments) != 0) return paint_segs(c, pen, ui2_state, skip, skip_n);
    return paint_single(c, pen, ui2_state, skip, skip_n);
}

}  // extern "C"
