// Geometry of the caption content: the text rectangle inside the widget,
// smooth scrolling by pixel steps, keeping the last rows in view, the size
// a window of given rows and columns needs, and the opaque area and the
// band from the pen row down. Rows are read from the document; nothing is
// drawn here.
#include <algorithm>
#include <cstring>

#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/widgets/cc/wgl_cc.h"
#include "x_fe.h"
#include "x_wgl_font.h"

namespace {

using Cnt = WGL_CC_CNT_DEF_T;
using Row = WGL_HTMGR_ROW_T;

// A scroll is planned in at most this many steps; time beyond them becomes a delay between steps,
// capped by kMaxDelay.
constexpr int32_t kMaxSteps = 30;
constexpr uint32_t kMaxDelay = 132;
constexpr int16_t kFallbackAdvance = 33;
constexpr int16_t kFallbackHeight = 40;

// The count comes back through the out parameter; it starts at 0 in case the call leaves it
// untouched.
uint16_t row_count(const Cnt &c) {
    uint16_t n = 0;
    (void)wgl_htmgr_get_last_row(c.pt_doc, &n);
    return n;
}

// Turns a failed lookup into a null pointer, so callers test one value instead of a result code
// and a pointer.
Row *row_at(const Cnt &c, uint16_t i) {
    Row *r = nullptr;
    return wgl_htmgr_get_row_info(c.pt_doc, i, &r) == HTMGRR_OK ? r : nullptr;
}

// Heights summed from the top row while the sum does not pass the offset
// plus the text height; *pb_more tells whether a row follows the last one
// summed.
int32_t sum_from_top(const Cnt &c, const Row *r, bool *pb_more) {
    int32_t sum = 0;
    // Added in 64 bits so that a large offset plus the text height cannot overflow.
    const int64_t limit = static_cast<int64_t>(c.i4_scrl_off) + c.i4_text_h;
    const Row *last = nullptr;
    // A row that ends exactly on the limit still lets the next one in. With rows of 40 and a limit
    // of 80 the sum is 120, so a result above the limit means rows continue below the view.
    for (; r != nullptr && sum <= limit; r = r->pt_next) {
        sum += r->ui2_height;
        last = r;
    }
    if (pb_more != nullptr) *pb_more = last != nullptr && last->pt_next != nullptr;
    return sum;
}

// pv_tallest holds a font handle only when b_img_tallest is 0; otherwise the row yields no font.
HANDLE_T row_font(const Row *r) {
    return r->b_img_tallest == 0 ? static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(r->pv_tallest)) : NULL_HANDLE;
}

HANDLE_T sec_font(const WGL_HTMGR_SEC_T *s) { return s != nullptr ? tvmw::wgl::htmgr::eff_font_of(s) : NULL_HANDLE; }

int16_t max_advance(HANDLE_T h) {
    int16_t x = 0, y = 0;
    return wgl_msfs_get_max_advance(h, &x, &y) == 0 ? x : kFallbackAdvance;
}

// A failed query counts as width 0 and so adds nothing to the side margin.
int32_t space_of(const Cnt &c, HANDLE_T h) {
    int32_t w = 0;
    return wgl_frlm_get_space_width(c.pt_frlm, h, &w) == 0 ? w : 0;
}

void clip_to(GL_RECT_T &r, const GL_RECT_T &b) {
    r.i4_left = std::max(r.i4_left, b.i4_left);
    r.i4_top = std::max(r.i4_top, b.i4_top);
    r.i4_right = std::min(r.i4_right, b.i4_right);
    r.i4_bottom = std::min(r.i4_bottom, b.i4_bottom);
}

}  // namespace

extern "C" {

// Insets are ordered left, right, top, bottom, unlike the rectangle's own fields. {0, 0, 200, 100}
// less {10, 20, 5, 5} gives {10, 5, 180, 95}. A null second set counts as zeros; the first must
// not be null.
GL_RECT_T wgl_cc_cnt_less(const GL_RECT_T &r, const int32_t *pi4_a, const int32_t *pi4_b) {
    const int32_t zero[4] = {0, 0, 0, 0};
    const int32_t *b = pi4_b != nullptr ? pi4_b : zero;
    const int64_t v[4] = {
        static_cast<int64_t>(r.i4_left) + pi4_a[0] + b[0], static_cast<int64_t>(r.i4_top) + pi4_a[2] + b[2],
        static_cast<int64_t>(r.i4_right) - pi4_a[1] - b[1], static_cast<int64_t>(r.i4_bottom) - pi4_a[3] - b[3]};
    // Insets that cross over give the zero rectangle, so callers never see a negative width or
    // height. Edges that merely meet are kept.
    if (v[3] < v[1] || v[2] < v[0]) return GL_RECT_T{0, 0, 0, 0};
    // The width and height must fit 32 bits as well as the edges, because
    // wgl_cc_cnt_update_text_rect subtracts the edges in 32 bits.
    for (int64_t x : v)
        if (x < INT32_MIN || x > INT32_MAX || v[2] - v[0] > INT32_MAX || v[3] - v[1] > INT32_MAX)
            return GL_RECT_T{0, 0, 0, 0};
    return GL_RECT_T{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                     static_cast<int32_t>(v[3])};
}

// Acts only when the top row lies past the end. The pixel offset is relative to the top row, so it
// is dropped when that row changes; an empty document gives row 0.
int32_t wgl_cc_cnt_clamp_top_row(WGL_CC_CNT_DEF_T *pt_cnt) {
    Cnt &c = *pt_cnt;
    const uint16_t n = row_count(c);
    if (c.ui2_top_row >= n) {
        c.ui2_top_row = n > 0 ? static_cast<uint16_t>(n - 1) : 0;
        c.i4_scrl_off = 0;
    }
    return 0;
}

// Recomputes the text rectangle from the local one, then pulls the scroll offset back if the new
// height would show blank space under the last row.
int32_t wgl_cc_cnt_update_text_rect(WGL_CC_CNT_DEF_T *pt_cnt) {
    Cnt &c = *pt_cnt;
    const GL_RECT_T t = wgl_cc_cnt_less(c.t_rc_local, c.ai4_ins7, c.ai4_insc);
    c.t_rc_text = t;
    c.i4_text_w = t.i4_right - t.i4_left;
    c.i4_text_h = t.i4_bottom - t.i4_top;
    if (c.i4_scrl_off <= 0) return 0;
    Row *r = row_at(c, c.ui2_top_row);
    if (r == nullptr) {
        (void)wgl_cc_cnt_clamp_top_row(&c);
        // The clamp leaves the offset alone when the index is in range, so it is cleared here for
        // a lookup that failed for another reason.
        c.i4_scrl_off = 0;
        return 0;
    }
    const int32_t sum = sum_from_top(c, r, nullptr);
    // True only when the rows ran out before filling the view. With rows summing to 120, a height
    // of 100 and an offset of 50, the offset becomes 20 and the last row ends at the bottom edge.
    if (static_cast<int64_t>(c.i4_scrl_off) + c.i4_text_h > sum) c.i4_scrl_off = std::max(0, sum - c.i4_text_h);
    return 0;
}

// Plans a scroll without moving anything: it stores the distance and the step size, sets both
// flags and returns the delay. wgl_cc_cnt_scrl_step then moves the offset and wgl_cc_cnt_scrl_end
// turns it into a new top row.
int32_t wgl_cc_cnt_scrl_start(WGL_CC_CNT_DEF_T *pt_cnt, const WGL_CC_CNT_SCRL_T *pt_in, WGL_CC_CNT_SCRL_OUT_T *pt_out) {
    Cnt &c = *pt_cnt;
    *pt_out = WGL_CC_CNT_SCRL_OUT_T{0, 1, 0};
    if ((c.ui2_flags & WGL_CC_CNT_FLAG_SCROLLING) != 0) return 0;
    if (static_cast<uint32_t>(c.ui2_top_row) + 1 >= row_count(c)) return 0;
    pt_out->b_at_end = 0;
    if ((c.ui2_flags & WGL_CC_CNT_FLAG_TARGET) != 0) return 0;
    Row *top = row_at(c, c.ui2_top_row);
    if (top == nullptr) return HTMGRR_INV_ARG;
    bool more = false;
    const int32_t sum = sum_from_top(c, top, &more);
    pt_out->b_at_end = more ? 0 : 1;
    const int32_t seen = c.i4_scrl_off + c.i4_text_h;
    if (seen < sum) {
        // The distance is the hidden part of the last summed row. With rows of 40, offset 10 and
        // height 100, 110 pixels are seen of 120, so 10 remain.
        c.i4_remain = sum - seen;
    } else if (pt_in->b_force != 0) {
        // Nothing is hidden below, so a forced scroll pushes out what is left of the top row.
        c.i4_remain = top->ui2_height - c.i4_scrl_off;
    } else {
        c.i4_remain = 0;
        return 0;
    }
    pt_out->b_started = 1;
    c.ui2_flags |= WGL_CC_CNT_FLAG_TARGET;
    const uint32_t M = pt_in->ui4_period;
    // V is the number of whole periods that fit in the time. A zero period takes the capped branch
    // and avoids the division.
    const uint32_t V = M != 0 ? static_cast<uint32_t>(pt_in->i4_time) / M : kMaxSteps + 1;
    uint32_t delay = 0;
    int32_t step;
    if (V == 0) {
        step = c.i4_remain;
    } else if (V <= static_cast<uint32_t>(kMaxSteps)) {
        // The added 1 makes up for the rounding down, so the distance is covered within V steps:
        // 45 pixels in 10 periods gives steps of 5 and ends after 9.
        step = c.i4_remain / static_cast<int32_t>(V) + 1;
    } else {
        step = c.i4_remain / kMaxSteps + 1;
        const int64_t rest = static_cast<int64_t>(pt_in->i4_time) - static_cast<int64_t>(kMaxSteps) * M;
        // Time the 30 steps do not use is shared among them. For time 1000 and period 20, 600 is
        // used and the remaining 400 gives a delay of 13.
        delay = rest > 0 ? static_cast<uint32_t>(rest / kMaxSteps) : 0;
    }
    pt_out->ui4_delay = std::min(delay, kMaxDelay);
    // A step below 1 would never use up the remaining distance.
    c.i4_step = std::max(step, 1);
    c.ui2_flags |= WGL_CC_CNT_FLAG_SCROLLING;
    return 0;
}

// Moves by one step, the last one shortened so the offset lands exactly on the target: 12 pixels
// in steps of 5 go 5, 5, 2, and the third call reports the finish. The flags stay set until
// wgl_cc_cnt_scrl_end.
int32_t wgl_cc_cnt_scrl_step(WGL_CC_CNT_DEF_T *pt_cnt, uint8_t *pb_finished) {
    Cnt &c = *pt_cnt;
    *pb_finished = 0;
    if ((c.ui2_flags & WGL_CC_CNT_FLAG_SCROLLING) == 0) return 0;
    if (c.i4_remain <= 0) {
        c.i4_remain = 0;
        *pb_finished = 1;
    } else if (c.i4_remain > c.i4_step) {
        c.i4_scrl_off += c.i4_step;
        c.i4_remain -= c.i4_step;
    } else {
        c.i4_scrl_off += c.i4_remain;
        c.i4_remain = 0;
        *pb_finished = 1;
    }
    return 0;
}

int32_t wgl_cc_cnt_scrl_end(WGL_CC_CNT_DEF_T *pt_cnt) {
    Cnt &c = *pt_cnt;
    if ((c.ui2_flags & WGL_CC_CNT_FLAG_SCROLLING) == 0) return 0;
    // Cleared before the row lookup, so the scroll is over even when that lookup fails.
    c.ui2_flags = static_cast<uint16_t>(c.ui2_flags & ~(WGL_CC_CNT_FLAG_SCROLLING | WGL_CC_CNT_FLAG_TARGET));
    Row *r = row_at(c, c.ui2_top_row);
    if (r == nullptr) return HTMGRR_INV_ARG;
    // Trades whole rows of offset for top row increments: offset 90 over rows of 40 becomes two
    // rows down and offset 10. The last row is never passed, so the top row stays valid.
    while (r->pt_next != nullptr && r->ui2_height <= c.i4_scrl_off) {
        c.i4_scrl_off -= r->ui2_height;
        ++c.ui2_top_row;
        r = r->pt_next;
    }
    return 0;
}

// Goes straight to the target of a planned scroll, or one row down without one. Only the target
// flag is cleared here, not the scrolling flag.
int32_t wgl_cc_cnt_scrl_jump(WGL_CC_CNT_DEF_T *pt_cnt, uint8_t *pb_moved) {
    Cnt &c = *pt_cnt;
    *pb_moved = 0;
    const bool target = (c.ui2_flags & WGL_CC_CNT_FLAG_TARGET) != 0;
    c.ui2_flags = static_cast<uint16_t>(c.ui2_flags & ~WGL_CC_CNT_FLAG_TARGET);
    const int32_t remain = c.i4_remain;
    c.i4_remain = 0;
    Row *r = row_at(c, c.ui2_top_row);
    if (r == nullptr) return HTMGRR_INV_ARG;
    const bool has_next = static_cast<uint32_t>(c.ui2_top_row) + 1 < row_count(c);
    if (target) {
        // Worked out in locals, so a walk that runs off the last row leaves the top row and offset
        // as they were and falls through to the one-row move.
        int32_t v = c.i4_scrl_off + remain;
        uint16_t passed = 0;
        while (r != nullptr && r->ui2_height <= v) {
            v -= r->ui2_height;
            ++passed;
            r = r->pt_next;
        }
        if (r != nullptr) {
            c.ui2_top_row = static_cast<uint16_t>(c.ui2_top_row + passed);
            c.i4_scrl_off = v;
            *pb_moved = 1;
            return 0;
        }
    }
    if (has_next) {
        ++c.ui2_top_row;
        c.i4_scrl_off = 0;
        *pb_moved = 1;
    }
    return 0;
}

// Walks up from the last row until the heights fill the text height. With five rows of 40 and a
// height of 100 it returns row 2 and sum 120. If all rows together are too short it returns 0 with
// their smaller sum.
uint16_t wgl_cc_cnt_bottom_top_row(WGL_CC_CNT_DEF_T *pt_cnt, int32_t *pi4_sum) {
    Cnt &c = *pt_cnt;
    uint16_t n = 0;
    const Row *r = wgl_htmgr_get_last_row(c.pt_doc, &n);
    int32_t sum = 0;
    for (uint16_t i = n; r != nullptr && i > 0; r = r->pt_prev) {
        --i;
        sum += r->ui2_height;
        if (sum >= c.i4_text_h) {
            if (pi4_sum != nullptr) *pi4_sum = sum;
            return i;
        }
        if (i == 0) break;
    }
    if (pi4_sum != nullptr) *pi4_sum = sum;
    return 0;
}

int32_t wgl_cc_cnt_keep_last_rows(WGL_CC_CNT_DEF_T *pt_cnt, uint16_t *pui2_top, uint8_t *pb_changed) {
    Cnt &c = *pt_cnt;
    *pb_changed = 0;
    // A running scroll owns the top row and offset, so they are only reported then.
    if ((c.ui2_flags & WGL_CC_CNT_FLAG_SCROLLING) == 0) {
        int32_t s = 0;
        const uint16_t b = wgl_cc_cnt_bottom_top_row(&c, &s);
        const uint16_t n = row_count(c);
        if (c.ui2_top_row < b) {
            c.ui2_top_row = b;
            // Hides the surplus at the top so the last row ends at the bottom edge; a sum of 120
            // in a height of 100 gives offset 20.
            c.i4_scrl_off = std::max(0, s - c.i4_text_h);
            *pb_changed = 1;
        } else if (c.ui2_top_row >= n) {
            c.ui2_top_row = n > 0 ? static_cast<uint16_t>(n - 1) : 0;
            c.i4_scrl_off = 0;
            *pb_changed = 1;
        }
    }
    *pui2_top = c.ui2_top_row;
    return 0;
}

// Besides returning the width, this stores the side margin in the content, resetting it to 0 when
// the margin option is off.
int32_t wgl_cc_cnt_need_width(WGL_CC_CNT_DEF_T *pt_cnt, uint16_t ui2_rows, uint16_t ui2_cols, HANDLE_T h_font,
                              int32_t *pi4_need) {
    Cnt &c = *pt_cnt;
    uint16_t n = 0;
    const Row *r = wgl_htmgr_get_last_row(c.pt_doc, &n);
    int32_t a = 0, e = 0;
    const bool margin = (c.ui4_options & WGL_CC_CNT_OPT_MARGIN) != 0;
    // Looks at the last ui2_rows rows at most, and at none above the top row.
    for (uint16_t i = n, k = 0; r != nullptr && i > c.ui2_top_row && k < ui2_rows; r = r->pt_prev, ++k) {
        --i;
        const HANDLE_T f = row_font(r);
        a = std::max<int32_t>(a, max_advance(f));
        if (margin) e = std::max({e, space_of(c, f), space_of(c, sec_font(r->pt_first_sec))});
    }
    // Every column gets the widest advance found, h_font's included: 32 columns at 20 make 640,
    // and a margin of 8 on both sides brings it to 656.
    int32_t w = ui2_cols * std::max<int32_t>(a, max_advance(h_font));
    c.i4_side_margin = 0;
    if (margin) {
        w += 2 * e;
        c.i4_side_margin = e;
    }
    int32_t syn = 0;
    if ((c.ui4_options & WGL_CC_CNT_OPT_708) != 0 && x_fe_get_add_width_by_synthesis(h_font, &syn) == 0) w += syn;
    *pi4_need = w;
    return 0;
}

// Sums the rows that exist, from the last one up to the top row, and fills the missing ones with
// the height of h_font less its trims. For 4 rows with two of 40 present, height 44 and trims 2
// and 2, that is 80 + 2 * 40 = 160.
int32_t wgl_cc_cnt_need_height(WGL_CC_CNT_DEF_T *pt_cnt, uint16_t ui2_rows, HANDLE_T h_font, int32_t *pi4_need) {
    Cnt &c = *pt_cnt;
    uint16_t n = 0;
    const Row *r = wgl_htmgr_get_last_row(c.pt_doc, &n);
    int32_t h = 0;
    uint16_t k = 0;
    for (uint16_t i = n; r != nullptr && i > c.ui2_top_row && k < ui2_rows; r = r->pt_prev, ++k) {
        --i;
        h += r->ui2_height;
    }
    int16_t fh = 0;
    if (x_fe_get_height(h_font, &fh) != 0) fh = kFallbackHeight;
    int32_t one = fh;
    const WGL_MSFS_FONT_REG_INFO_T *reg = nullptr;
    if (wgl_msfs_get_font_reg_info(h_font, &reg) == 0 && reg != nullptr)
        one -= reg->ui2_trim_top + reg->ui2_trim_bottom;
    // A height trimmed to zero or below adds nothing, so the sum cannot shrink.
    if (one > 0) h += one * (ui2_rows - k);
    *pi4_need = h;
    return 0;
}

// A whole override replaces all four components, and the two partial switches are ignored then;
// otherwise colour and alpha are replaced independently.
GL_COLOR_T wgl_cc_cnt_merge_color(const GL_COLOR_T &own, const GL_COLOR_T &ovrd, bool b_whole, bool b_rgb,
                                  bool b_alpha) {
    GL_COLOR_T c = b_whole ? ovrd : own;
    if (!b_whole) {
        if (b_alpha) c.a = ovrd.a;
        if (b_rgb) c.u1.r = ovrd.u1.r, c.u2.g = ovrd.u2.g, c.u3.b = ovrd.u3.b;
    }
    // Gives fully transparent colours one common value, whatever their components were.
    if (c.a == 0) c.u1.r = c.u2.g = c.u3.b = 0;
    return c;
}

GL_COLOR_T wgl_cc_cnt_win_color(const WGL_CC_CNT_DEF_T *pt_cnt) {
    const WGL_CC_CNT_ATTR_OVRD_T &o = pt_cnt->t_ovrd;
    return wgl_cc_cnt_merge_color(pt_cnt->t_clr_win, o.t_clr_win, (o.ui2_flag & 0x1) != 0, (o.ui4_mask & 0x1) != 0,
                                  (o.ui4_mask & 0x2) != 0);
}

int32_t wgl_cc_cnt_opaque_rect(WGL_CC_CNT_DEF_T *pt_cnt, GL_RECT_T *pt_out) {
    Cnt &c = *pt_cnt;
    *pt_out = c.t_rc_local;
    const uint8_t op = (c.t_ovrd.ui2_flag & 0x2) != 0 ? c.t_ovrd.ui1_win_opacity : c.ui1_win_opacity;
    const bool transparent = op == WGL_CC_OPACITY_TRANSPARENT || wgl_cc_cnt_win_color(&c).a == 0;
    const bool no_inset = c.ai4_ins7[0] == 0 && c.ai4_ins7[1] == 0 && c.ai4_ins7[2] == 0 && c.ai4_ins7[3] == 0;
    // The whole local rectangle, already stored, stands unless the window is transparent, has no
    // ai4_ins7 insets and lacks the opaque option; only then is it narrowed to the rows with
    // content.
    if ((c.ui4_options & WGL_CC_CNT_OPT_OPAQUE) != 0 || !transparent || !no_inset) return 0;
    const Row *r = row_at(c, c.ui2_top_row);
    if (r == nullptr) return 0;
    const int64_t limit = static_cast<int64_t>(c.i4_scrl_off) + c.i4_text_h;
    int32_t y = 0, top = 0, bottom = 0;
    bool open = false;
    for (; r != nullptr; r = r->pt_next) {
        const int32_t h = r->ui2_height;
        // A row that begins with its paragraph mark has no content; a row without sections counts
        // as filled.
        const bool empty = r->pt_first_sec != nullptr && r->pt_first_sec->e_type == WGL_HTMGR_SEC_TYPE_PARAG_MARK;
        if (!empty) {
            if (!open) top = y, open = true;
            // The band runs from the first filled row to the last, so blank rows between them stay
            // inside. For blank, text, blank, text at 40 each it covers 40 to 160.
            bottom = y + h;
        }
        y += h;
        // Tested after the row is counted, so one reaching past the view is included and then
        // trimmed by clip_to.
        if (y > limit) break;
    }
    if (!open || bottom <= top) {
        *pt_out = GL_RECT_T{0, 0, 0, 0};
        return 0;
    }
    const GL_RECT_T &t = c.t_rc_text;
    // Row positions count from the top row's upper edge; subtracting the offset moves them into
    // widget coordinates.
    GL_RECT_T band{t.i4_left, t.i4_top + top - c.i4_scrl_off, t.i4_right, t.i4_top + bottom - c.i4_scrl_off};
    clip_to(band, t);
    *pt_out = band;
    return 0;
}

int32_t wgl_cc_cnt_pen_to_end_rect(WGL_CC_CNT_DEF_T *pt_cnt, GL_RECT_T *pt_out) {
    Cnt &c = *pt_cnt;
    *pt_out = GL_RECT_T{0, 0, 0, 0};
    const Row *r = row_at(c, c.ui2_top_row);
    if (r == nullptr) return HTMGRR_INV_ARG;
    const int64_t limit = static_cast<int64_t>(c.i4_scrl_off) + c.i4_text_h;
    int32_t sum = 0, y = 0;
    for (; r != nullptr && sum <= limit; r = r->pt_next) {
        // If the walk ends without meeting the pen row, y stays 0 and the band starts at the top
        // of the text.
        if (r == c.pt_doc->pt_pen_row) {
            y = sum;
            break;
        }
        sum += r->ui2_height;
    }
    // The zero rectangle stored at the start is the answer when there is no width or the pen row
    // starts at or beyond the text height.
    if (c.i4_text_w == 0 || y >= c.i4_text_h) return 0;
    const GL_RECT_T &t = c.t_rc_text;
    *pt_out = GL_RECT_T{t.i4_left, std::max(t.i4_top, t.i4_top + y - c.i4_scrl_off), t.i4_right,
                        std::min(t.i4_bottom, t.i4_bottom - c.i4_scrl_off)};
    return 0;
}

}  // extern "C"
