// The rectangles of newly typed caption text: one per character typed
// since the typed-text mark plus the bands around them (command 31), and
// the band of the pen row from the typed text to the right edge (command
// 35). Both read the document's rows as the painter draws them; nothing is
// drawn here.
#include <algorithm>

#include "x_mem.h"

#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/widgets/cc/wgl_cc.h"
#include "x_fe.h"
#include "x_wgl_font.h"

namespace {

using Cnt = WGL_CC_CNT_DEF_T;
using Row = WGL_HTMGR_ROW_T;
using Sec = WGL_HTMGR_SEC_T;

// Passed as the length of w2s_skip_chars, so it must not exceed that table's size.
constexpr uint16_t kSkipCount = 4;
// Local signal that a character could not be measured; typed_rects answers it by repainting the
// whole widget.
constexpr int32_t kMeasureFailed = -13;

// A growing array of rectangles from the heap.
class Rects {
public:
    // The object owns its block, so it is passed by reference: a copy would free the same memory
    // twice.
    ~Rects() { x_mem_free(p_); }
    // Callers here ignore the return value. A failure is remembered in failed_, so typed_rects can
    // add all its rectangles and test once at the end.
    bool push_back(const GL_RECT_T &r) {
        if (n_ == cap_) {
            // Capacity runs 64, 128, 256 and so on. The old pointer is replaced only after the
            // reallocation succeeds, so the entries already stored stay valid on failure.
            const uint32_t cap = cap_ == 0 ? 64 : cap_ * 2;
            void *p = x_mem_realloc(p_, cap * sizeof(GL_RECT_T));
            if (p == nullptr) {
                failed_ = true;
                return false;
            }
            p_ = static_cast<GL_RECT_T *>(p);
            cap_ = cap;
        }
        p_[n_++] = r;
        return true;
    }
    uint32_t size() const { return n_; }
    const GL_RECT_T *begin() const { return p_; }
    const GL_RECT_T *end() const { return p_ + n_; }
    bool failed() const { return failed_; }

private:
    GL_RECT_T *p_ = nullptr;
    uint32_t n_ = 0, cap_ = 0;
    bool failed_ = false;
};

HANDLE_T sec_font(const Sec *s) { return s != nullptr ? tvmw::wgl::htmgr::eff_font_of(s) : NULL_HANDLE; }

// A width that cannot be read counts as 0, so the side bands shrink instead of the call failing.
int32_t space_of(const Cnt &c, HANDLE_T h) {
    int32_t w = 0;
    return wgl_frlm_get_space_width(c.pt_frlm, h, &w) == 0 ? w : 0;
}

// Both ends of the range are inclusive: 5 to 9 is 5 units. A null or reversed range has length 0.
uint16_t sec_len(const Sec *s) {
    const WGL_TBM_TEXT_RANGE_T &r = s->t_range;
    if (r.ui2_start == WGL_TBM_NULL_IDX || r.ui2_end == WGL_TBM_NULL_IDX || r.ui2_end < r.ui2_start) return 0;
    return static_cast<uint16_t>(r.ui2_end - r.ui2_start + 1);
}
const UTF16_T *sec_text(const Cnt &c, const Sec *s) { return c.pt_doc->t_tbm.pw2s_buf + s->t_range.ui2_start; }
// A row can begin in the middle of a section that the previous row started; its later sections
// begin at offset 0.
uint16_t part_from(const Row *r, const Sec *s) { return s == r->pt_first_sec ? r->ui2_start_off : 0; }
// One past the part's last offset.
uint16_t part_to(const Row *r, const Sec *s) {
    const uint16_t n = sec_len(s);
    // The end offset is inclusive, hence the added 1, done in 32 bits so it cannot wrap. An end
    // offset of 6 in a section of 5 units gives 5.
    return s == r->pt_last_sec ? static_cast<uint16_t>(std::min<uint32_t>(r->ui2_end_off + 1u, n)) : n;
}

// The width of units [from, to) of a section, skip characters counting one
// space width; false when it cannot be measured.
bool chars_width(const Cnt &c, const Sec *s, uint16_t from, uint16_t to, int32_t *pw) {
    *pw = 0;
    // An empty or reversed range is a valid width of 0, not a failure.
    if (to <= from) return true;
    const HANDLE_T f = sec_font(s);
    return wgl_msfs_get_chars_width(f, sec_text(c, s) + from, to - from, w2s_skip_chars, kSkipCount,
                                    static_cast<uint16_t>(space_of(c, f)), pw) == 0;
}

// Rectangles of a text section's characters [from, to) from x on.
int32_t add_char_rects(const Cnt &c, const Sec *s, uint16_t from, uint16_t to, int32_t y, int32_t h, int32_t limit,
                       int32_t *px, uint32_t *pn, Rects &out) {
    const HANDLE_T f = sec_font(s);
    const uint16_t fw = wgl_msfs_get_ms_font_w(f);
    const int32_t spw = space_of(c, f);
    const UTF16_T *t = sec_text(c, s);
    // A nonzero width here applies to every character, so no glyph is measured. The loop stops
    // once x passes the limit, and characters beyond it are not counted: width 20 from 0 with
    // limit 50 gives three rectangles.
    if (fw != 0) {
        for (uint16_t i = from; i < to && *px <= limit; ++i) {
            out.push_back(GL_RECT_T{*px, y, *px + fw, y + h});
            *px += fw;
            ++*pn;
        }
        return 0;
    }
    uint32_t style = 0;
    (void)x_fe_get_style(f, &style);
    const int32_t lean = style >= 2 ? 1 : 0;
    const bool kerning = wgl_msfs_has_kerning(f) != 0;
    // Zero means no previous character, so the first one measured gets no kerning, even when the
    // range starts inside a word.
    UTF16_T prev = 0;
    for (uint16_t i = from; i < to; ++i) {
        const UTF16_T u = t[i];
        int32_t k = 0, ky = 0, a = 0, ay = 0;
        if (kerning && prev != 0) {
            // A missing glyph is tolerated; any other error abandons the measurement.
            const int32_t q = x_fe_get_kerning(f, prev, u, &k, &ky);
            if (q != 0 && q != FER_NO_GLYPH) return kMeasureFailed;
        }
        bool transp = false;
        for (uint16_t j = 0; j < ui2_num_transp_chars; ++j) transp |= w2s_transp_chars[j] == u;
        if (transp) {
            a = spw;
        } else {
            const int32_t q =
                wgl_msfs_get_glyph_advance(f, u, w2s_skip_chars, kSkipCount, static_cast<uint16_t>(spw), &a, &ay);
            if (q != 0 && q != FER_NO_GLYPH) return kMeasureFailed;
        }
        // Kerning moves the character before its advance is added. From x 100, with kerning -2,
        // advance 12 and lean 1, the rectangle spans 97 to 110 and the next character starts at
        // 110.
        const int32_t x0 = *px + k;
        out.push_back(GL_RECT_T{x0 - lean, y, x0 + a, y + h});
        *px = x0 + a;
        ++*pn;
        prev = u;
    }
    return 0;
}

// The rectangles of a row's sections from section s (offset from) on.
int32_t add_row_rects(const Cnt &c, const Row *r, const Sec *s, uint16_t from, int32_t y, int32_t W, int32_t *px,
                      uint32_t *pn, Rects &out) {
    const int32_t h = r->ui2_height;
    for (; s != nullptr; s = s->pt_next) {
        if (s->e_type == WGL_HTMGR_SEC_TYPE_TEXT) {
            const int32_t q = add_char_rects(c, s, from, part_to(r, s), y, h, W, px, pn, out);
            if (q != 0) return q;
        } else if (s->e_type == WGL_HTMGR_SEC_TYPE_TAB) {
            // Tabs get a rectangle but do not add to the count that later moves the mark.
            out.push_back(GL_RECT_T{*px, y, *px + s->u.t_tab.ui2_tab_width, y + h});
            *px += s->u.t_tab.ui2_tab_width;
        } else if (s->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK && s->pt_next != nullptr) {
            out.push_back(GL_RECT_T{*px, y, W, y + h});
            *px = W;
        }
        if (s == r->pt_last_sec) break;
        // Only the first section visited can start part way through.
        from = 0;
    }
    // Whatever is left of the row up to the right edge becomes one last band.
    if (*px < W) out.push_back(GL_RECT_T{*px, y, W, y + h});
    return 0;
}

// Fallback when the exact rectangles cannot be worked out: the whole widget is repainted and the
// mark cleared, so these characters are not handled a second time.
void give_whole(Cnt &c, WGL_CC_PUR_T *pt_pur) {
    wgl_cc_pur_reset_by_single_rect(pt_pur, &c.t_rc_local);
    c.i4_mark = 0;
}

bool empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }

int32_t typed_rects(Cnt &c, WGL_CC_PUR_T *pt_pur) {
    WGL_HTMGR_T &d = *c.pt_doc;
    // The pen must stand on the document's last position; a length of 12 needs a pen position of
    // 11. Typing elsewhere would shift text that follows it.
    const bool at_end = d.pt_pen_sec != nullptr && d.t_tbm.ui2_len == tvmw::wgl::htmgr::pen_pos(&d) + 1;
    // A mark outside -16 to -3, or a pen away from the end, yields an empty region and clears the
    // mark.
    if (!(c.i4_mark >= -16 && c.i4_mark <= -3 && at_end)) {
        wgl_cc_pur_reset(pt_pur);
        c.i4_mark = 0;
        return 0;
    }
    Row *mr = nullptr;
    Sec *ms = nullptr;
    uint16_t moff = 0;
    if (wgl_htmgr_find_info_from_cursor(&d, c.i4_mark, &mr, &ms, &moff) != HTMGRR_OK || mr == nullptr) {
        give_whole(c, pt_pur);
        return 0;
    }
    (void)wgl_cc_cnt_clamp_top_row(&c);
    Row *r = nullptr;
    if (wgl_htmgr_get_row_info(&d, c.ui2_top_row, &r) != HTMGRR_OK || r == nullptr) {
        give_whole(c, pt_pur);
        return 0;
    }
    const int64_t limit = static_cast<int64_t>(c.i4_scrl_off) + c.i4_text_h;
    int32_t y = 0;
    // From here y is measured from the top row's upper edge, ignoring the scroll offset until the
    // rectangles are moved to the widget. If the walk runs out of rows, the mark's row is not at
    // or below the top row and nothing needs repainting.
    for (; r != nullptr && r != mr; r = r->pt_next) y += r->ui2_height;
    if (r == nullptr || y >= limit) {
        wgl_cc_pur_reset(pt_pur);
        c.i4_mark = 0;
        return 0;
    }
    const int32_t W = c.i4_text_w;
    Rects rects;
    uint32_t covered = 0;
    if (y > 0) rects.push_back(GL_RECT_T{0, 0, W, y});
    // Up to the mark.
    int32_t m = space_of(c, sec_font(mr->pt_first_sec));
    const Sec *s = mr->pt_first_sec;
    // Adds up the widths before the mark's section. A row's first section may be only partly in
    // the row, so its width comes from the row. A leading space of 10, a tab of 40, a section of
    // 60 and 25 for characters before the mark put m at 135.
    for (; s != nullptr && s != ms; s = s->pt_next) {
        if (s->e_type == WGL_HTMGR_SEC_TYPE_TAB) m += s->u.t_tab.ui2_tab_width;
        if (s->e_type == WGL_HTMGR_SEC_TYPE_TEXT)
            m += s == mr->pt_first_sec ? mr->ui2_first_width : s->u.t_text.ui2_width;
        if (s->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK) m = W;
        if (s == mr->pt_last_sec) break;
    }
    int32_t cw = 0;
    if (s == ms && ms->e_type == WGL_HTMGR_SEC_TYPE_TEXT && !chars_width(c, ms, part_from(mr, ms), moff, &cw)) {
        give_whole(c, pt_pur);
        return 0;
    }
    m += cw;
    if (m > 0) rects.push_back(GL_RECT_T{0, y, m, y + mr->ui2_height});
    int32_t x = m;
    if (add_row_rects(c, mr, ms, moff, y, W, &x, &covered, rects) != 0) {
        give_whole(c, pt_pur);
        return 0;
    }
    y += mr->ui2_height;
    // Rows below the mark's row hold only typed text, so each is covered from its start, after a
    // band one space wide.
    for (r = mr->pt_next; r != nullptr && y < limit; r = r->pt_next) {
        const int32_t sp = space_of(c, sec_font(r->pt_first_sec));
        rects.push_back(GL_RECT_T{0, y, sp, y + r->ui2_height});
        x = sp;
        if (add_row_rects(c, r, r->pt_first_sec, r->ui2_start_off, y, W, &x, &covered, rects) != 0) {
            give_whole(c, pt_pur);
            return 0;
        }
        y += r->ui2_height;
    }
    // Covers the area under the last row. If the rows already reach past the limit, this rectangle
    // is inverted and gets dropped below.
    rects.push_back(GL_RECT_T{0, y, W, static_cast<int32_t>(limit)});
    if (rects.failed()) {  // no memory for the list: the whole window repaints
        give_whole(c, pt_pur);
        return 0;
    }
    // The mark moves toward 0 by the characters covered: -5 with 3 covered becomes -2, which the
    // range test above then treats as nothing to do. It stops at 0.
    c.i4_mark = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(c.i4_mark) + covered, 0));
    // The count is an upper bound, since rectangles that clip to nothing are not added.
    wgl_cc_pur_expand(pt_pur, static_cast<uint32_t>(rects.size()));
    wgl_cc_pur_reset(pt_pur);
    const GL_RECT_T &t = c.t_rc_text;
    for (const GL_RECT_T &q : rects) {
        // Moves from row to widget coordinates: a top of 40 with the text at 10 and a scroll
        // offset of 6 becomes 44. Clipping then keeps the result inside the text area.
        GL_RECT_T a{q.i4_left + t.i4_left, q.i4_top + t.i4_top - c.i4_scrl_off, q.i4_right + t.i4_left,
                    q.i4_bottom + t.i4_top - c.i4_scrl_off};
        a = GL_RECT_T{std::max(a.i4_left, t.i4_left), std::max(a.i4_top, t.i4_top), std::min(a.i4_right, t.i4_right),
                      std::min(a.i4_bottom, t.i4_bottom)};
        if (!empty(a)) wgl_cc_pur_add_rect(pt_pur, &a);
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t wgl_cc_cnt_typed_rects(WGL_CC_CNT_DEF_T *pt_cnt, WGL_CC_PUR_T *pt_pur) { return typed_rects(*pt_cnt, pt_pur); }

// An all-zero rectangle with result 0 means there is no band to report, for example when there is
// no pen or its row is out of view. Unlike typed_rects, this leaves the mark unchanged.
int32_t wgl_cc_cnt_typed_rect(WGL_CC_CNT_DEF_T *pt_cnt, GL_RECT_T *pt_out) {
    Cnt &c = *pt_cnt;
    WGL_HTMGR_T &d = *c.pt_doc;
    *pt_out = GL_RECT_T{0, 0, 0, 0};
    Row *r = nullptr;
    const int32_t q = wgl_htmgr_get_row_info(&d, c.ui2_top_row, &r);
    // A successful lookup that yields no row is still reported as an error.
    if (q != HTMGRR_OK || r == nullptr) return q != HTMGRR_OK ? q : HTMGRR_INV_ARG;
    const Row *pr = d.pt_pen_row;
    const Sec *ps = d.pt_pen_sec;
    if (pr == nullptr || ps == nullptr) return 0;
    int32_t y = 0;
    for (; r != nullptr && r != pr; r = r->pt_next) y += r->ui2_height;
    if (r == nullptr || static_cast<int64_t>(y) >= static_cast<int64_t>(c.i4_scrl_off) + c.i4_text_h) return 0;
    int32_t H = 0;
    const bool first_of_doc = ps->pt_prev == nullptr || ps->pt_prev == &d.t_sec_head;
    // H stays 0, giving the full row width, unless the text is left-justified, the pen is not on a
    // paragraph mark and it is past the document's start.
    if (d.ui4_justif == WGL_HTMGR_JUSTIF_LEFT && ps->e_type != WGL_HTMGR_SEC_TYPE_PARAG_MARK &&
        !(d.ui2_pen_off == 0 && first_of_doc)) {
        bool ok = true;
        int32_t w = 0;
        for (const Sec *s = pr->pt_first_sec; s != nullptr && s != ps; s = s->pt_next) {
            if (s->e_type == WGL_HTMGR_SEC_TYPE_TAB) {
                w += s->u.t_tab.ui2_tab_width;
            } else if (s->e_type == WGL_HTMGR_SEC_TYPE_TEXT) {
                w += s == pr->pt_first_sec ? pr->ui2_first_width : s->u.t_text.ui2_width;
            } else {
                // A section that is neither tab nor text has no width to add here, so the band
                // falls back to the whole row.
                ok = false;
                break;
            }
            if (s == pr->pt_last_sec) break;
        }
        if (ok) {
            // The mark is negative, so this is where the typed text began: pen offset 20 and mark
            // -5 give 15. A result at or before the section's start in this row measures nothing,
            // and the band begins at that start.
            const int64_t to = static_cast<int64_t>(d.ui2_pen_off) + c.i4_mark;
            const uint16_t from = part_from(pr, ps);
            int32_t cw = 0;
            if (ps->e_type == WGL_HTMGR_SEC_TYPE_TEXT && to > from)
                (void)chars_width(c, ps, from, static_cast<uint16_t>(std::min<int64_t>(to, sec_len(ps))), &cw);
            // One space width is taken off so the band includes the margin before the text. Widths
            // of 60 and 25, a row x of 30 and a space of 10 give 105.
            H = w + cw + pr->i4_x - space_of(c, sec_font(pr->pt_first_sec));
        }
    }
    if (H >= c.i4_text_w) return 0;
    const GL_RECT_T &t = c.t_rc_text;
    GL_RECT_T o{t.i4_left + H, t.i4_top + y - c.i4_scrl_off, t.i4_right, t.i4_top + y + pr->ui2_height - c.i4_scrl_off};
    // Clipping can leave this rectangle inverted when the row is scrolled above the text area, and
    // it is returned without an emptiness test.
    o = GL_RECT_T{std::max(o.i4_left, t.i4_left), std::max(o.i4_top, t.i4_top), std::min(o.i4_right, t.i4_right),
                  std::min(o.i4_bottom, t.i4_bottom)};
    *pt_out = o;
    return 0;
}

}  // extern "C"
