// The text widget's content: paint (wgl_text_cnt.h).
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

// ---- Paint -----------------------------------------------------------------

uint8_t eff_align(const TextCnt *c) {
    // Mirroring swaps bits 0x10 and 0x40 and keeps 0x20 and the low four vertical bits. So 0x42
    // becomes 0x12, 0x12 becomes 0x42, and a centred 0x22 stays as it is.
    const uint8_t a = c->ui1_align;
    if (c->b_align_mirror == 0) return a;
    return static_cast<uint8_t>((a & 0x2F) | ((a & 0x40) >> 2) | ((a & 0x10) << 2));
}

// Right (0x40) is tested before centre (0x20), and anything else is left. In a box from 0 to 100 a
// width of 40 gives 60, 30 or 0. A width above the box's gives an x left of the box when
// right-aligned or centred.
int32_t x_for(uint8_t a, const GL_RECT_T &in, int32_t w) {
    if ((a & 0x40) != 0) return in.i4_right - w;
    if ((a & 0x20) != 0) return in.i4_left + ((in.i4_right - in.i4_left - w) >> 1);
    return in.i4_left;
}

// The one place where text reaches the canvas. The count is narrowed to 16 bits, and any failure
// of the graphics layer comes back as WGLR_DRAW_FAILED.
int32_t draw(const Pen &pen, int32_t x, int32_t y, const UTF16_T *s, uint32_t n, const UTF16_T *skip, uint16_t skip_n) {
    if (x_gl_draw_ustring_ex(pen.gc, x, y, 0, s, static_cast<uint16_t>(n), skip, skip_n, pen.f, &pen.fg, &pen.transp,
                             &pen.edge, pen.fixed, pen.adv, 0, 0, 0) != GLR_OK)
        return WGLR_DRAW_FAILED;
    return WGLR_OK;
}

// A line with a soft hyphen as its last drawn character shows a hyphen at
// its right end.
int32_t draw_line(const Pen &pen, int32_t x, int32_t y, const Line &l, const UTF16_T *skip, uint16_t skip_n) {
    // Besides saving a call, this keeps the index ui2_len - 1 below from going under zero.
    if (l.ui2_len == 0 || l.ui2_width == 0) return WGLR_OK;
    if (int32_t r = draw(pen, x, y, l.w2s_start, l.ui2_len, skip, skip_n); r != WGLR_OK) return r;
    if (l.w2s_start[l.ui2_len - 1] == kShy) {
        // The hyphen ends where the line's width ends: width 120 and a hyphen 8 wide put it at x +
        // 112. It goes out without the skip list, so a list that names the soft hyphen cannot
        // suppress it. If the measuring fails, ax is 0 and the hyphen starts at the line's right
        // end.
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
    // Read from index 0 for mark_len characters. A mark_len of 0 means that not even one dot fits,
    // and the paint functions then draw the line as if no ellipsis were asked for.
    UTF16_T mark[5];
    uint32_t mark_len;
    int32_t mark_w;
    uint32_t kept;
    int32_t kept_w;
};

// Two outcomes: a mark narrower than the box stays whole and the line gives way to it, otherwise
// the mark itself is shortened and kept stays 0 from the memset.
int32_t fit_ellipsis(TextCnt *c, HANDLE_T f, const Line &l, bool b_arab, Ell *e) {
    std::memset(e, 0, sizeof *e);
    if (x_uc_ps_to_w2s("...", e->mark, 4) != 0) return WGLR_INTERNAL;
    e->mark_len = 3;
    int32_t h = 0;
    if (x_fe_get_string_size(f, e->mark, 3, &e->mark_w, &h) != 0) return WGLR_INTERNAL;
    const int32_t W = inner_width(c);
    // Measures how many characters fit in room. Arabic text is measured backwards from its last
    // character, hence s + n - 1, which for n == 0 would point before the text; that case is
    // answered first.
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
        // The line gives up room only if line and mark together pass the box. With W 100 and a
        // mark of 12, a line of 95 is cut to 88 while a line of 80 keeps its 80.
        const int32_t room = l.ui2_width + e->mark_w > W ? W - e->mark_w : l.ui2_width;
        if (l.w2s_start == nullptr) return WGLR_OK;
        return fit(l.w2s_start, l.ui2_len, room, &e->kept, &e->kept_w);
    }
    uint32_t n = 0;
    int32_t w = 0;
    if (int32_t r = fit(e->mark, 3, W, &n, &w); r != WGLR_OK) return r;
    // The Arabic fit counted from the right end, so the dots that fit are the last n; they move to
    // the front because the mark is drawn from index 0. With n = 2 they come from mark + 1.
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
    // The caller has placed x for kept_w + mark_w together. Left-to-right text has the mark right
    // after the kept characters, pulled back to end at x + W if the sum passes the box. A mark
    // shortened below W comes with kept 0 and so lands on x too.
    const int32_t W = inner_width(c);
    const bool b_alone = e.mark_w >= W;
    int32_t mx = b_arab ? x : x + e.kept_w;
    if (!b_arab && e.kept_w + e.mark_w > W) mx = x + W - e.mark_w;
    if (b_alone) mx = x;
    // The skip list applies to the mark just on request: paint_single asks for it, paint_multi
    // does not.
    if (int32_t r = draw(pen, mx, y, e.mark, e.mark_len, b_mark_skip ? skip : nullptr, b_mark_skip ? skip_n : 0);
        r != WGLR_OK)
        return r;
    if (b_alone || e.kept == 0 || l.w2s_start == nullptr) return WGLR_OK;
    // A copy is narrowed, so the layout's own line entry stays whole for the next paint.
    Line k = l;
    k.ui2_len = static_cast<uint16_t>(e.kept);
    k.ui2_width = static_cast<uint16_t>(e.kept_w);
    int32_t kx = x;
    if (b_arab) {
        // With 10 characters in the line and 7 kept, drawing starts at the fourth, and to the
        // right of the mark, which takes the left end.
        k.w2s_start = l.w2s_start + (l.ui2_len - e.kept);
        kx = x + e.mark_w;
    }
    if (k.ui2_width == 0) return WGLR_OK;
    return draw(pen, kx, y, k.w2s_start, k.ui2_len, skip, skip_n);
}

// ui1_text_arab is a remembered answer: 0 means not known, 2 means Arabic, other values mean none.
// If it is not known the text is scanned, and the result is not stored here.
bool holds_arabic(const TextCnt *c) {
    if (c->ui1_text_arab != 0) return c->ui1_text_arab == 2;
    return c->ui2_text_len != 0 && check_exist_arabic(c->w2s_text, c->ui2_text_len) != 0;
}

// A changed font resource is recorded and b_relayout raised; no layout is done here. paint_single
// tests the flag right after this call, paint_multi before it.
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
    // The flag is cleared after a successful build, so a failed one is tried again at the next
    // paint. Empty text needs no build.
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
    // At least one row counts as visible, even in a box lower than the font.
    const uint32_t v = std::max<uint32_t>(fit_rows(inner_height(c), fh, p), 1);
    const uint32_t num = c->ui2_line_num;
    uint32_t n = num;
    bool cut = c->b_more != 0;
    // Too few rows cut the text just as b_more does: 5 lines in 3 rows give n = 3 and cut set,
    // which allows the ellipsis.
    if (v < num) {
        n = v;
        cut = true;
    }
    if (n == 0) return WGLR_OK;
    const uint8_t a = eff_align(c);
    uint32_t first = 0;
    int32_t y = in.i4_top;
    // Height of the drawn block, with no gap after its last row: font height 20, gap 4 and 3 rows
    // give 20 + 2 * 24 = 68.
    const int32_t B = fh + p * static_cast<int32_t>(n - 1);
    // The vertical alignment also picks which lines are seen. Of 5 lines in 3 rows, centred shows
    // from index 1, bottom from index 2 and top from 0. Values other than 1 and 2 count as bottom.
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
        // The mark belongs to the last row drawn, which need not be the last line laid out.
        if (int32_t r = fit_ellipsis(c, pen.f, c->at_line[first + n - 1], b_arab, &e); r != WGLR_OK) return r;
        b_ell = e.mark_len != 0;
    }
    // With a transparent text colour the layout and ellipsis work above is still done; just the
    // drawing is left out.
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

// The pen is taken by value because its text and edge colours change from row to row.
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
    // An anchor row beyond the visible rows falls back to the first one.
    if (c->ui2_seg_anchor_row > r_vis) c->ui2_seg_anchor_row = 0;
    if (r_vis == 0) return WGLR_OK;
    const uint8_t a = eff_align(c);
    uint32_t e0 = 0;
    uint32_t j = c->ui2_first_line;
    int32_t y = in.i4_top + static_cast<int32_t>(j) * p;
    // Centred and bottom rows count the filled entries that fit only.
    const uint32_t rm = std::min<uint32_t>(r_vis, c->ui2_line_num);
    // The row count is made signed before the subtraction, so rm = 0 does not wrap; the loop below
    // then draws nothing.
    const int32_t B = fh + p * (static_cast<int32_t>(rm) - 1);
    if ((a & 0x0F) == 0x02) {
        e0 = (c->ui2_line_num - rm) / 2;
        y = in.i4_top + ((H - B) >> 1);
    } else if ((a & 0x0F) != 0x01) {
        e0 = c->ui2_line_num - rm;
        y = in.i4_bottom - B;
    }
    if ((a & 0x0F) != 0x01) {
        // Centred and bottom blocks count their rows from 0, since y already points at their first
        // row; with top alignment j starts at ui2_first_line and y is moved down by as many rows.
        j = 0;
        r_vis = rm;
    }
    const bool t0 = wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->at_fg_clr[0]);
    const bool t2 = wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->at_fg_clr[2]);
    const uint32_t anchor = std::min<uint32_t>(c->ui2_seg_anchor, c->ui4_seg_num == 0 ? 0 : c->ui4_seg_num - 1);
    for (uint32_t e = e0; j < r_vis && e < c->ui2_line_num; ++j, ++e, y += p) {
        const Line &l = c->at_line[e];
        if (l.w2s_start == nullptr) continue;
        // The anchor segment takes colour set 2, unless that colour is transparent; then its rows
        // are drawn in the normal set 0.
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
    // Read before font_res overwrites it, so that a changed font resource leads to a new layout in
    // this same paint, before the line is used.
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
    // Aligned by what will really be drawn: kept characters plus mark, or the whole line.
    const int32_t x = x_for(a, in, b_ell ? e.kept_w + e.mark_w : l.ui2_width);
    if (wgl_cvsst_check_color_transparent(&c->t_cvsst, &pen.fg)) return WGLR_OK;
    if (b_ell) return draw_ellipsis_line(pen, c, x, y, l, e, b_arab, skip, skip_n, true);
    if (l.ui2_len == 0 || l.w2s_start == nullptr) return WGLR_OK;
    return draw(pen, x, y, l.w2s_start, l.ui2_len, skip, skip_n);
}

}  // namespace tvmw::wgl::text
