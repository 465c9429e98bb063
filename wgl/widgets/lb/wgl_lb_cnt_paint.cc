// The list box's default content: painting and the cells
// (wgl_lb_cnt_internal.h).
#include "wgl/widgets/lb/wgl_lb_cnt_internal.h"

#include <algorithm>
#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/lb/wgl_lb_cell.h"
#include "wgl/widgets/lb/wgl_lb_eimg.h"
#include "wgl/widgets/lb/wgl_lb_sb.h"
#include "wgl/widgets/lb/wgl_lb_timer.h"
#include "wgl/widgets/lb/wgl_lb_tsa.h"
#include "wgl/widgets/lb/wgl_lb_vp.h"
#include "x_mem.h"
#include "x_timer.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl_font.h"
#include "x_wgl_anim.h"
#include "x_wgl_bidi.h"
#include "x_wgl_img.h"

namespace tvmw::wgl::lb::cnt {

// ---- Painting ----------------------------------------------------------------

bool focused(uint16_t st) { return (st & WGL_PAINT_STATE_HIGHLIGHT) != 0 && (st & WGL_PAINT_STATE_FOCUSED) != 0; }

// The entry of a three-entry set: disabled, highlighted (focused), enabled.
uint32_t entry3(uint16_t st) { return (st & WGL_PAINT_STATE_ENABLED) == 0 ? 1u : focused(st) ? 2u : 0u; }

// The entry of a seven-entry set for an element in a paint state.
uint32_t entry7(uint16_t st, uint8_t es) {
    const bool sel = (es & WGL_LB_ELEM_STATE_SEL) != 0;
    if ((es & WGL_LB_ELEM_STATE_PUSHED) != 0) return 4;
    if ((st & WGL_PAINT_STATE_ENABLED) == 0 || (es & WGL_LB_ELEM_STATE_DISABLED) != 0) return sel ? 6 : 1;
    if ((es & WGL_LB_ELEM_STATE_HLT) != 0) return focused(st) ? 2 : 3;
    return sel ? 5 : 0;
}

// The image of an element's set of ten for its state.
uint32_t entry10(uint16_t st, uint8_t es) {
    const uint32_t base = (es & WGL_LB_ELEM_STATE_SEL) != 0 ? 5 : 0;
    if ((es & WGL_LB_ELEM_STATE_PUSHED) != 0) return base + 4;
    if ((st & WGL_PAINT_STATE_ENABLED) == 0 || (es & WGL_LB_ELEM_STATE_DISABLED) != 0) return base + 1;
    if ((es & WGL_LB_ELEM_STATE_HLT) != 0) return base + (focused(st) ? 2 : 3);
    return base;
}

GL_RECT_T meet(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::max(a.i4_left, b.i4_left), std::max(a.i4_top, b.i4_top), std::min(a.i4_right, b.i4_right),
                     std::min(a.i4_bottom, b.i4_bottom)};
}

void fill_opaque(Cnt *c, HANDLE_T gc, const GL_COLOR_T &clr, const GL_RECT_T &r) {
    if (clr.a != 255 || rect_empty(r)) return;
    (void)wgl_fill_widget_bk(gc, &clr, &r, &c->t_cvsst);  // a failed fill leaves the area as it was
}

void paint_image(Cnt *c, HANDLE_T gc, HANDLE_T h, const GL_RECT_T &box, uint8_t align, const GL_RECT_T &clip) {
    uint32_t iw = 0, ih = 0;
    if (h == NULL_HANDLE || x_wgl_img_tpl_get_size(h, &iw, &ih) != WGLR_OK) return;
    const int32_t x = box.i4_left + tvmw::wgl::w::align_h(align, box.i4_right - box.i4_left, static_cast<int32_t>(iw));
    const int32_t y = box.i4_top + tvmw::wgl::w::align_v(align, box.i4_bottom - box.i4_top, static_cast<int32_t>(ih));
    const GL_RECT_T t{x, y, x + static_cast<int32_t>(iw), y + static_cast<int32_t>(ih)};
    (void)wgl_img_tpl_paint(h, &t, &clip, gc, &c->t_cvsst, 1);  // a template that cannot paint leaves the cell
}

// A cell text in its item box: as many characters as fit, shortened with
// "..." when the whole does not (clipped instead under NO_ELLIPSIS).
// The width of n characters, soft hyphens not drawn (0 when it cannot be
// measured).
int32_t text_width(Cnt *c, const UTF16_T *t, uint32_t n) {
    int32_t w = 0, h = 0;
    if (n == 0) return 0;
    const int32_t r = x_fe_get_string_size(c->h_font, t, static_cast<int32_t>(n), &w, &h);
    return r == 0 || r == -12 ? w : 0;
}

// The most characters ending at t + n that fit a box of bw; their width.
uint32_t fit_from_end(Cnt *c, const UTF16_T *t, uint32_t n, int32_t bw, int32_t *pw) {
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        if (text_width(c, t + n - mid, mid) <= bw) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    *pw = text_width(c, t + n - lo, lo);
    return lo;
}

// A right-to-left cell text (its display string in visual order): the
// characters after its last line feed, as many as fit counted from the
// end; shortened with "..." before them when the whole does not fit (the
// last character alone in a box narrower than "...").
void paint_text_rtl(Cnt *c, HANDLE_T gc, const UTF16_T *t, const GL_RECT_T &box, uint8_t align, const GL_COLOR_T &ink) {
    static const UTF16_T kDots[] = {0x2E, 0x2E, 0x2E, 0};
    uint32_t total = 0, start = 0;
    while (t[total] != 0) {
        if (t[total] == 0x000A) start = total + 1;
        ++total;
    }
    const UTF16_T *s = t + start;
    const uint32_t n = total - start;
    const int32_t bw = box.i4_right - box.i4_left;
    int32_t w = 0;
    uint32_t fit = fit_from_end(c, s, n, bw, &w);
    int32_t ew = 0;
    bool dots = false;
    if (fit < n && (c->ui4_style & WGL_STL_LB_NO_ELLIPSIS) == 0) {
        ew = text_width(c, kDots, 3);
        fit = ew < bw ? fit_from_end(c, s, n, bw - ew, &w) : 0;
        if (fit > 0) {
            dots = true;
        } else {
            fit = 1;
            w = text_width(c, s + n - 1, 1);
        }
    } else if (fit < n) {
        fit = n;  // clipped by the cell
        w = text_width(c, s, n);
    }
    if (fit == 0) return;
    int16_t fh = 0;
    (void)x_fe_get_height(c->h_font, &fh);
    const int32_t all = w + (dots ? ew : 0);
    const int32_t x = box.i4_left + tvmw::wgl::w::align_h(align, bw, all);
    const int32_t y = box.i4_top + tvmw::wgl::w::align_v(align, box.i4_bottom - box.i4_top, fh);
    const GL_COLOR_T &tr = c->t_cvsst.t_clr_transp;
    if (dots) {
        (void)x_gl_draw_ustring_ex(gc, x, y, 0, kDots, 3, nullptr, 0, c->h_font, &ink, &tr, &tr, 0, 0, 0, 0,
                                   0);  // drawn as far as it goes
    }
    (void)x_gl_draw_ustring_ex(gc, x + (dots ? ew : 0), y, 0, s + n - fit, static_cast<uint16_t>(fit), nullptr, 0,
                               c->h_font, &ink, &tr, &tr, 0, 0, 0, 0, 0);  // as above
}

void paint_text(Cnt *c, HANDLE_T gc, const UTF16_T *t, const GL_RECT_T &box, uint8_t align, const GL_COLOR_T &ink) {
    static const UTF16_T kDots[] = {0x2E, 0x2E, 0x2E, 0};
    static const UTF16_T kShy[] = {0xAD};
    if (t == nullptr || t[0] == 0 || wgl_cvsst_check_color_transparent(&c->t_cvsst, &ink)) return;
    if (c->ui1_text_dir == 2) {
        paint_text_rtl(c, gc, t, box, align, ink);
        return;
    }
    uint32_t n = 0;
    while (t[n] != 0 && t[n] != 0x000A) ++n;
    const int32_t bw = box.i4_right - box.i4_left;
    const UTF16_T *next = nullptr;
    uint32_t fit = 0;
    int32_t w = 0;
    if (wgl_get_max_char_in_box_ex(c->h_font, t, n, TRUE, bw, nullptr, kShy, 1, 0, 0, &next, &fit, &w) != WGLR_OK)
        return;
    uint32_t dots = 0;
    if (fit < n && (c->ui4_style & WGL_STL_LB_NO_ELLIPSIS) == 0) {
        int32_t ew = 0, eh = 0;
        (void)x_fe_get_string_size(c->h_font, kDots, 3, &ew, &eh);
        fit = 0;
        w = 0;
        if (ew < bw)
            (void)wgl_get_max_char_in_box_ex(c->h_font, t, n, TRUE, bw - ew, nullptr, kShy, 1, 0, 0, &next, &fit, &w);
        if (fit > 0) {
            dots = 3;
            w += ew;
        } else {
            fit = 1;
            (void)x_fe_get_string_size(c->h_font, t, 1, &w, &eh);
        }
    }
    if (fit == 0) return;
    // A soft hyphen that ends what is drawn shows as a hyphen: the text
    // before it (its own soft hyphens not drawn), then the glyph itself.
    int32_t w_before = 0, w_shy = 0;
    const bool shy_end = dots == 0 && t[fit - 1] == 0xAD;
    if (shy_end) {
        uint32_t k = 0;
        if (fit > 1)
            (void)wgl_get_max_char_in_box_ex(c->h_font, t, fit - 1, FALSE, 0x40000000, nullptr, kShy, 1, 0, 0, &next,
                                             &k, &w_before);  // measured as drawn
        int32_t eh = 0;
        (void)x_fe_get_string_size(c->h_font, kShy, 1, &w_shy, &eh);
        w = w_before + w_shy;
    }
    int16_t fh = 0;
    (void)x_fe_get_height(c->h_font, &fh);
    const int32_t x = box.i4_left + tvmw::wgl::w::align_h(align, bw, w);
    const int32_t y = box.i4_top + tvmw::wgl::w::align_v(align, box.i4_bottom - box.i4_top, fh);
    const GL_COLOR_T &tr = c->t_cvsst.t_clr_transp;
    const uint32_t drawn = shy_end ? fit - 1 : fit;
    if (drawn > 0)
        (void)x_gl_draw_ustring_ex(gc, x, y, 0, t, static_cast<uint16_t>(drawn), kShy, 1, c->h_font, &ink, &tr, &tr, 0,
                                   0, 0, 0, 0);  // drawn as far as it goes
    if (shy_end) {
        (void)x_gl_draw_ustring_ex(gc, x + w_before, y, 0, kShy, 1, nullptr, 0, c->h_font, &ink, &tr, &tr, 0, 0, 0, 0,
                                   0);  // as above
        return;
    }
    if (dots == 0) return;
    int32_t tw = 0, th = 0;
    (void)x_fe_get_string_size(c->h_font, t, static_cast<int32_t>(fit), &tw, &th);
    (void)x_gl_draw_ustring_ex(gc, x + tw, y, 0, kDots, 3, nullptr, 0, c->h_font, &ink, &tr, &tr, 0, 0, 0, 0, 0);
}

bool inside(const GL_RECT_T &r, const GL_RECT_T &k) {
    return r.i4_left >= k.i4_left && r.i4_top >= k.i4_top && r.i4_right <= k.i4_right && r.i4_bottom <= k.i4_bottom;
}

// A text cell of the highlighted element that does not fit its box, when
// the highlight attributes ask for scrolling: its scroll state made or
// brought up to date, the part it shows now drawn at its offset, and a
// timer request for the next step. False: the cell is drawn the ordinary
// way (it fits, the scroll waits or is over, or something failed).
bool paint_scroll(Cnt *c, HANDLE_T gc, const WGL_LB_ELEM_T *e, uint8_t col, const UTF16_T *t, const GL_RECT_T &box,
                  uint8_t align, const GL_COLOR_T &ink, const GL_RECT_T &clip, uint16_t st) {
    const WGL_LB_HLT_ATTR_T &h = c->t_hlt_attr;
    LB_HETSM_T *set = &c->t_hetsm;
    if ((e->ui1_state & WGL_LB_ELEM_STATE_HLT) == 0 || (h.ui4_flags & WGL_LB_HLT_SCROLL) == 0 || set->ui2_max_len == 0)
        return false;
    const WGL_LB_TEXT_SCRL_T &sc = h.t_scrl;
    if (!focused(st) && (sc.ui4_flags & WGL_LB_SCRL_UNFOCUSED) == 0) {
        if ((sc.ui4_flags & WGL_LB_SCRL_KEEP) == 0 && lb_hetsm_check_marker(set, e) != 0)
            (void)lb_hetsm_free_tsa(set, col);  // none is fine
        return false;
    }
    if (t == nullptr || wgl_cvsst_check_color_transparent(&c->t_cvsst, &ink)) return false;
    // Left to right the text up to its first line feed scrolls, right to
    // left (visual order) the text after its last one.
    const uint8_t dir = c->ui1_text_dir == 2 ? 2 : 1;
    uint32_t n = 0;
    if (dir == 1) {
        while (t[n] != 0 && t[n] != 0x000A && n < set->ui2_max_len) ++n;
    } else {
        uint32_t len = 0;
        while (t[len] != 0 && len < set->ui2_max_len) ++len;
        while (n < len && t[len - n - 1] != 0x000A) ++n;
        t += len - n;
    }
    const int32_t bw = box.i4_right - box.i4_left;
    int32_t w = 0, th = 0;
    const int32_t mr = n == 0 ? -1 : x_fe_get_string_size(c->h_font, t, static_cast<int32_t>(n), &w, &th);
    if (lb_hetsm_check_marker(set, e) == 0) (void)lb_hetsm_reset(set, e);  // active: cannot fail
    ANM_TSA_T *tsa = nullptr;
    (void)lb_hetsm_query_tsa(set, e, col, &tsa);  // the set serves e
    if ((mr != 0 && mr != -12) || w <= bw) {
        if (tsa != nullptr) (void)lb_hetsm_free_tsa(set, col);  // it holds one
        return false;
    }
    const uint32_t mpt = std::max<uint32_t>(x_os_get_sys_tick_period(), 1), now = x_os_get_sys_tick();
    ANM_TSA_INIT_T in{sc.ui4_flags & (ANM_TSA_ENTER | ANM_TSA_LEAVE | ANM_TSA_ENDLESS),
                      c->h_font,
                      0,
                      t,
                      dir,
                      static_cast<uint16_t>(n),
                      bw,
                      std::max<uint32_t>(sc.ui4_interval_ms / mpt, 1),
                      (sc.ui4_flags & WGL_LB_SCRL_DELAY) != 0 ? sc.ui4_delay_ms / mpt : 0,
                      sc.ui4_passes,
                      0,
                      nullptr,
                      0};
    uint8_t scroll = 0;
    uint32_t delay = 0;
    bool fresh = false;
    if (tsa != nullptr && anm_tsa_check_info_changed(tsa, &in) != 0) {
        if (anm_tsa_update_info(tsa, &in, now, mpt, &scroll, &delay) != WGLR_OK) {
            (void)lb_hetsm_free_tsa(set, col);  // it holds one
            return false;
        }
        fresh = true;
    } else if (tsa == nullptr) {
        if (lb_hetsm_create_tsa(set, col, &in, now, mpt, &tsa, &scroll, &delay) != WGLR_OK) return false;
        fresh = true;
    }
    // A paint that does not cover the whole cell shows it as it is.
    const bool hold = !inside(box, clip);
    ANM_TSA_TEXT_T o{};
    if (anm_tsa_get_text(tsa, hold ? 1 : 0, now, mpt, &o) != WGLR_OK) {
        (void)lb_hetsm_free_tsa(set, col);  // as above
        return false;
    }
    if (fresh || o.ui1_stepped != 0) {
        const WGL_LB_TREQ_T req{h.t_scrl.ui1_timer_kind == 0 ? 1u : 0u, 0, fresh ? delay : o.ui4_delay_ms, now, col};
        uint16_t id = 0;
        (void)anm_trq_put(&c->t_trq, &req, &id);  // a full queue drops the step: the next paint asks again
    }
    const bool shows = hold ? o.ui1_finished == 0 : o.ui1_waiting == 0 && !(o.ui1_finished != 0 && o.ui1_stepped == 0);
    if (!shows) {
        if (o.ui1_finished != 0 && o.ui1_stepped == 0 && !hold) (void)lb_hetsm_free_tsa(set, col);  // as above
        return false;
    }
    if (o.ui2_count == 0) return true;  // entering, nothing in yet
    int16_t fh = 0;
    (void)x_fe_get_height(c->h_font, &fh);
    const int32_t x = box.i4_left + o.i4_offset;
    const int32_t y = box.i4_top + tvmw::wgl::w::align_v(align, box.i4_bottom - box.i4_top, fh);
    const GL_COLOR_T &tr = c->t_cvsst.t_clr_transp;
    (void)x_gl_draw_ustring_ex(gc, x, y, 0, tsa->w2s_buf + o.ui2_first, o.ui2_count, nullptr, 0, c->h_font, &ink, &tr,
                               &tr, 0, 0, 0, 0, 0);  // drawn as far as it goes
    return true;
}

// The special highlight: the highlighted element enlarged by the
// highlight's insets and painted over the others, while the widget is
// focused or, with WGL_LB_HLT_UNFOCUSED, always.
bool special(const Cnt *c, const WGL_LB_ELEM_T *e, uint16_t st) {
    const uint32_t f = c->t_hlt_attr.ui4_flags;
    return (e->ui1_state & WGL_LB_ELEM_STATE_HLT) != 0 && (f & WGL_LB_HLT_SPECIAL) != 0 &&
           ((f & WGL_LB_HLT_UNFOCUSED) != 0 || focused(st));
}

// The rectangle an element's background takes and where it may paint: the
// element itself inside the list area, or under the special highlight the
// element enlarged by the insets, over the list's insets (horizontally and,
// for an element inside the list area, vertically) with flag 0x04, else
// inside the list area.
void elem_frame(const Cnt *c, const GL_RECT_T &E, bool b_special, GL_RECT_T *pt_frame, GL_RECT_T *pt_clip) {
    const GL_RECT_T &A = c->t_elem_area;
    if (!b_special) {
        *pt_frame = E;
        *pt_clip = meet(E, A);
        return;
    }
    const WGL_LB_HLT_ATTR_T &h = c->t_hlt_attr;
    const GL_RECT_T F{i32_clamp(int64_t{E.i4_left} - h.ui2_inset_left), i32_clamp(int64_t{E.i4_top} - h.ui2_inset_top),
                      i32_clamp(int64_t{E.i4_right} + h.ui2_inset_right),
                      i32_clamp(int64_t{E.i4_bottom} + h.ui2_inset_bottom)};
    *pt_frame = F;
    if ((h.ui4_flags & 0x04u) == 0) {
        *pt_clip = meet(F, A);
        return;
    }
    const GL_RECT_T whole{0, 0, c->t_rect.i4_right - c->t_rect.i4_left, c->t_rect.i4_bottom - c->t_rect.i4_top};
    const bool in_area = E.i4_top >= A.i4_top && E.i4_bottom <= A.i4_bottom;
    const GL_RECT_T &v = in_area ? whole : A;
    *pt_clip = meet(F, GL_RECT_T{whole.i4_left, v.i4_top, whole.i4_right, v.i4_bottom});
}

// ---- Cells ---------------------------------------------------------------------

// A cell's own attributes, none for a cell that takes its column's.
const WGL_LB_CNT_CELL_ATTR_T *cell_own(const Cnt *c, const WGL_LB_ELEM_T *e, uint8_t col) {
    const auto *d = static_cast<const WGL_LB_CNT_ELEM_DATA_T *>(e->pv_cnt_data);
    return d != nullptr && d->at_slot != nullptr && col < c->ui1_col_num ? d->at_slot[col].pt_attr : nullptr;
}

const WGL_LB_CNT_CATTR_T &cell_src(const Cnt *c, const WGL_LB_ELEM_T *e, uint8_t col, uint16_t kind) {
    return *wgl_lb_cell_src(cell_own(c, e, col), &c->pt_cols[col].t_attr, kind);
}

// The font a cell's text is drawn in: the entry of its font set for the
// element's state (highlighted with the widget focused or not, selected,
// else normal); the content's font when the list cannot give it.
HANDLE_T cell_font(Cnt *c, const WGL_LB_ELEM_T *e, uint8_t col, uint16_t st) {
    const WGL_LB_CNT_CATTR_T &a = cell_src(c, e, col, WGL_LB_CELL_OWN_FONT_SET);
    const uint8_t es = e->ui1_state;
    const uint32_t k = (es & WGL_LB_ELEM_STATE_HLT) != 0   ? (focused(st) ? 1 : 2)
                       : (es & WGL_LB_ELEM_STATE_SEL) != 0 ? 3
                                                           : 0;
    HANDLE_T h = NULL_HANDLE;
    return wgl_frlm_get_handle_by_info(&c->t_frlm, &a.at_font[k], &h) == WGLR_OK ? h : c->h_font;
}

// A text cell's alignment: left and right exchange while the content is
// mirrored, unless the column's direction is fixed.
uint8_t text_align(const Cnt *c, const CntCol &col, uint8_t a) {
    if (c->ui1_mirror == 0 || col.b_dir_fixed != 0 || (a & 0xF0u) == 0x20u) return a;
    return static_cast<uint8_t>((a & 0x0Fu) | ((a & 0xF0u) ^ 0x50u));
}

// The text painters draw in the content's font and direction: a cell's
// font, and left to right for a direction-fixed column, stand in for them
// while the cell is drawn.
class CellText {
public:
    CellText(Cnt *c, HANDLE_T h_font, bool b_fixed) : c_(c), font_(c->h_font), dir_(c->ui1_text_dir) {
        c->h_font = h_font;
        if (b_fixed) c->ui1_text_dir = 1;
    }
    ~CellText() {
        c_->h_font = font_;
        c_->ui1_text_dir = dir_;
    }
    CellText(const CellText &) = delete;
    CellText &operator=(const CellText &) = delete;

private:
    Cnt *c_;
    HANDLE_T font_;
    uint8_t dir_;
};

// A column's width in one element: the width word's number, or with bit
// 15 the item's own width (and the column's insets) up to that number
// (bit 14), or that number only when the cell holds something.
int32_t elem_col_width(Cnt *c, const WGL_LB_ELEM_T *e, uint8_t col, uint16_t st) {
    const CntCol &cc = c->pt_cols[col];
    const int32_t n = static_cast<int32_t>(cc.ui2_width & WGL_LB_COL_WIDTH_MASK);
    if ((cc.ui2_width & WGL_LB_COL_WIDTH_FLAG2) == 0) return (cc.ui2_width & WGL_LB_COL_WIDTH_FLAG1) != 0 ? 0 : n;
    const WGL_LB_CELL_T &cl = e->at_cell[col];
    int32_t w = 0;
    bool empty = false;
    switch (c->pt_col[col].ui4_col_type) {
    case WGL_LB_COL_TYPE_TEXT: {
        const UTF16_T *t = c->pt_col[col].ui4_text_cap != 0 ? cl.t_text.w2s_disp : nullptr;
        uint32_t len = 0;
        while (t != nullptr && t[len] != 0) ++len;
        empty = len == 0;
        int32_t h = 0;
        const int32_t r =
            empty ? 0 : x_fe_get_string_size(cell_font(c, e, col, st), t, static_cast<int32_t>(len), &w, &h);
        if (r != 0 && r != -12) return n;
        break;
    }
    default: {
        const HANDLE_T img = c->pt_col[col].ui4_col_type == WGL_LB_COL_TYPE_IMG ? cl.h_img
                             : cl.pt_img_set != nullptr ? cl.pt_img_set->ah_img[entry10(st, e->ui1_state)]
                                                        : NULL_HANDLE;
        uint32_t iw = 0, ih = 0;
        empty = img == NULL_HANDLE;
        if (!empty && x_wgl_img_tpl_get_size(img, &iw, &ih) == WGLR_OK)
            w = static_cast<int32_t>(std::min<uint32_t>(iw, 0x3FFF));
        break;
    }
    }
    if ((cc.ui2_width & WGL_LB_COL_WIDTH_FLAG1) == 0) return empty ? 0 : n;
    return std::min(n, w + cc.t_inset.i4_left + cc.t_inset.i4_right);
}

void paint_elem(Cnt *c, HANDLE_T gc, const WGL_LB_ELEM_T *e, int32_t y, const GL_RECT_T &clip_in, uint16_t st) {
    const GL_RECT_T &ea = c->t_elem_area;
    const GL_RECT_T E{ea.i4_left, y, ea.i4_right, y + c->ui2_elem_height};
    const bool b_special = special(c, e, st);
    GL_RECT_T F{}, FK{};
    elem_frame(c, E, b_special, &F, &FK);
    const GL_RECT_T K = meet(FK, clip_in);
    if (rect_empty(K)) return;
    const GL_RECT_T &clip = K;
    // The state's background image over the element (its frame), else its
    // colour; the highlight's images replace the image of a highlighted
    // element: pushed, else focused or not, each also for a selected one.
    const WGL_LB_HLT_ATTR_T &h = c->t_hlt_attr;
    const uint32_t k7 = entry7(st, e->ui1_state);
    HANDLE_T img = c->ah_elem_bk_img[k7];
    if ((h.ui4_flags & WGL_LB_HLT_IMG) != 0 && (e->ui1_state & WGL_LB_ELEM_STATE_HLT) != 0) {
        const uint32_t sel = (e->ui1_state & WGL_LB_ELEM_STATE_SEL) != 0 ? 3 : 0;
        const uint32_t k = (e->ui1_state & WGL_LB_ELEM_STATE_PUSHED) != 0 ? 2 : focused(st) ? 0 : 1;
        img = h.ah_img[sel + k];
    }
    wgl_lb_eimg_paint_bk(gc, img, &c->at_elem_bk_clr[k7], &F, &K, &c->t_cvsst);
    const GL_RECT_T I = meet(tvmw::wgl::w::less_inset(E, c->t_elem_inset), K);
    int32_t x = E.i4_left + c->t_elem_inset.i4_left;
    for (uint8_t i = 0; i < c->ui1_col_num && x < I.i4_right; ++i) {
        const int32_t w = elem_col_width(c, e, i, st);
        const GL_RECT_T cell =
            meet(GL_RECT_T{x, E.i4_top + c->t_elem_inset.i4_top, x + w, E.i4_bottom - c->t_elem_inset.i4_bottom}, I);
        x += w;
        if (rect_empty(cell)) continue;
        const CntCol &col = c->pt_cols[i];
        const GL_RECT_T whole{x - w, E.i4_top + c->t_elem_inset.i4_top, x, E.i4_bottom - c->t_elem_inset.i4_bottom};
        const GL_RECT_T box = tvmw::wgl::w::less_inset(whole, col.t_inset);
        // The cell's background over the element's: its own or its column's
        // image of the state, else the colour when it is opaque.
        if (const HANDLE_T bi = cell_src(c, e, i, WGL_LB_CELL_OWN_BK_IMG).ah_bk_img[k7]; bi != NULL_HANDLE) {
            (void)wgl_img_tpl_paint(bi, &whole, &cell, gc, &c->t_cvsst, 1);  // a template that cannot paint leaves it
        } else {
            fill_opaque(c, gc, cell_src(c, e, i, WGL_LB_CELL_OWN_BK_CLR).at_bk_clr[k7], cell);
        }
        if (rect_empty(box)) continue;  // the cell's background only
        const WGL_LB_CELL_T &cl = e->at_cell[i];
        const uint8_t align = cell_src(c, e, i, WGL_LB_CELL_OWN_ALIGN).ui1_align;
        switch (c->pt_col[i].ui4_col_type) {
        case WGL_LB_COL_TYPE_TEXT: {
            if (c->pt_col[i].ui4_text_cap == 0) break;
            const GL_COLOR_T &ink = cell_src(c, e, i, WGL_LB_CELL_OWN_TEXT_CLR).at_text_clr[k7];
            const CellText as(c, cell_font(c, e, i, st), col.b_dir_fixed != 0);
            const uint8_t ta = text_align(c, col, align);
            if (!paint_scroll(c, gc, e, i, cl.t_text.w2s_disp, box, ta, ink, clip, st))
                paint_text(c, gc, cl.t_text.w2s_disp, meet(box, cell), ta, ink);
            break;
        }
        case WGL_LB_COL_TYPE_IMG: paint_image(c, gc, cl.h_img, box, align, cell); break;
        default:
            if (cl.pt_img_set != nullptr)
                paint_image(c, gc, cl.pt_img_set->ah_img[entry10(st, e->ui1_state)], box, align, cell);
            break;
        }
    }
}

// The element at an index, walked from the content's cursor or the first
// element, whichever is nearer: the paint of a view far down the list costs
// the distance from the last one painted.
const WGL_LB_ELEM_T *elem_at(Cnt *c, uint16_t index) {
    const WGL_LB_ELEM_T *e = c->pt_first;
    uint16_t at = 0;
    if (c->pt_cur != nullptr && c->ui2_cur <= c->ui2_elem_num) {
        const uint32_t d = c->ui2_cur > index ? c->ui2_cur - index : index - c->ui2_cur;
        if (d < index) {
            e = c->pt_cur;
            at = c->ui2_cur;
        }
    }
    for (; e != nullptr && at < index; ++at) e = e->pt_next;
    for (; e != nullptr && at > index; --at) e = e->pt_prev;
    if (e != nullptr) {
        c->pt_cur = e;
        c->ui2_cur = index;
    }
    return e;
}

// The scroll bar over the update area: the track, then the thumb where the
// model puts it.
void paint_sb(Cnt *c, HANDLE_T gc, const GL_RECT_T &upd, uint16_t st) {
    const WGL_LB_SB_ATTR_T &a = c->t_sb_attr;
    const GL_RECT_T &S = a.t_rect;
    const GL_RECT_T clip = meet(S, upd);
    if (rect_empty(S) || rect_empty(clip)) return;
    if ((a.ui4_style & WGL_LB_SB_STL_APP_STATUS) == 0) {
        const int64_t h = int64_t{c->t_list_area.i4_bottom} - c->t_list_area.i4_top;
        if (wgl_lb_sb_update_vp(&c->t_sb, static_cast<uint32_t>(std::max<int64_t>(h, 0)), c->ui2_elem_num,
                                c->t_vp.ui2_first, c->t_vp.i4_offset) != WGLR_OK)
            return;
    }
    uint8_t hidden = 1;
    uint32_t pos = 0, size = 0;
    if (wgl_lb_sb_get_thumb(&c->t_sb, &hidden, &pos, &size) != WGLR_OK) return;
    uint32_t k = (st & WGL_PAINT_STATE_ENABLED) == 0 ? 1u : focused(st) ? 2u : 0u;
    if (hidden != 0) {
        if ((a.ui4_style & WGL_LB_SB_STL_KEEP_TRACK) == 0) return;
        k = 1;
    }
    auto part = [&](HANDLE_T img, const GL_COLOR_T &clr, const GL_RECT_T &r) {
        const GL_RECT_T rc = meet(r, clip);
        if (rect_empty(rc)) return;
        if (img != NULL_HANDLE) {
            (void)wgl_img_tpl_paint(img, &r, &rc, gc, &c->t_cvsst, 1);  // a template that cannot paint leaves it
        } else if (!wgl_cvsst_check_color_transparent(&c->t_cvsst, &clr)) {
            (void)wgl_fill_widget_bk(gc, &clr, &rc, &c->t_cvsst);  // as above
        }
    };
    part(a.ah_track_img[k], a.at_track_clr[k], S);
    if (hidden != 0) return;
    const GL_RECT_T area = tvmw::wgl::w::less_inset(S, a.t_thumb_inset);
    if (rect_empty(area)) return;
    const int64_t top = int64_t{area.i4_top} + pos;
    part(a.ah_thumb_img[k], a.at_thumb_clr[k],
         GL_RECT_T{area.i4_left, i32_clamp(top), area.i4_right, i32_clamp(top + size)});
}

const WGL_LB_ELEM_T *paint_elems(Cnt *c, HANDLE_T gc, const GL_RECT_T &ea, uint16_t st, int64_t *pi8_y);
void paint_list(Cnt *c, HANDLE_T gc, const GL_RECT_T &upd, uint16_t st);

// The content text line, where it meets the update area: in the text
// colour of the state, on a box of the background colour when that is
// opaque.
void paint_line(Cnt *c, HANDLE_T gc, const GL_RECT_T &upd, uint16_t st) {
    const GL_RECT_T &P = c->t_line_placed;
    if (c->ui2_line_disp_len == 0 || rect_empty(meet(P, upd))) return;
    const GL_COLOR_T &fg = c->at_text_clr[entry3(st)], &bg = c->at_text_bk_clr[entry3(st)];
    if (wgl_cvsst_check_color_transparent(&c->t_cvsst, &fg)) return;
    const bool box = bg.a == 255 && !wgl_cvsst_check_color_transparent(&c->t_cvsst, &bg);
    const GL_COLOR_T &tr = c->t_cvsst.t_clr_transp;
    (void)x_gl_draw_ustring_ex(gc, P.i4_left, P.i4_top, box ? P.i4_top : 0, c->pw2s_line + c->ui2_line_disp_off,
                               c->ui2_line_disp_len, nullptr, 0, c->h_font, &fg, box ? &bg : &tr, &tr, 0, 0, 0,
                               static_cast<uint16_t>(box ? P.i4_bottom - P.i4_top : 0), 0);  // drawn as far as it goes
}

// One pair of markers with its on/off choices, where it meets the update
// area.
void paint_marks(Cnt *c, HANDLE_T gc, const WGL_LB_MARKS_T &m, bool on1, bool on2, const GL_RECT_T &upd) {
    for (int k = 0; k < 2; ++k) {
        const HANDLE_T h = m.ah_img[2 * k + ((k == 0 ? on1 : on2) ? 0 : 1)];
        const GL_RECT_T r = mark_rect(h, k == 0 ? m.i4_x1 : m.i4_x2, k == 0 ? m.i4_y1 : m.i4_y2);
        if (rect_empty(r) || rect_empty(meet(r, upd))) continue;
        (void)wgl_img_tpl_paint(h, &r, &upd, gc, &c->t_cvsst, 1);  // a template that cannot paint leaves it
    }
}

// The markers, only with elements and a view inside them: the highlight's
// (whether it can move up, down) and the view's (whether elements lie
// above, below); under NO_WRAP they follow the ends, else both are on.
void paint_all_marks(Cnt *c, HANDLE_T gc, const GL_RECT_T &upd) {
    const WGL_VP_T &vp = c->t_vp;
    const uint16_t n = c->ui2_elem_num;
    if (n == 0 || vp.ui2_first >= n || vp.ui2_last >= n) return;
    const bool nowrap = (c->ui4_style & WGL_STL_LB_NO_WRAP) != 0, focus = (c->ui1_state & 0x02) != 0;
    if ((c->ui4_mark_mode & 0x1u) == 0 || focus) {
        const uint16_t h = c->pui2_hlt != nullptr ? *c->pui2_hlt : WGL_LB_NO_INDEX;
        const bool any = n >= 2 && h < n;
        paint_marks(c, gc, c->t_hlt_marks, any && (h != 0 || !nowrap), any && (h + 1u != n || !nowrap), upd);
    }
    if ((c->ui4_mark_mode & 0x2u) == 0 || focus) {
        paint_marks(c, gc, c->t_scroll_marks, !nowrap || vp.ui2_first != 0, !nowrap || vp.ui2_last + 1u < n, upd);
    }
}

// The image of the sliding highlight when the animation has none of its
// own: under the highlight's images the one for a highlighted element,
// else the element background image of a highlighted element (under the
// special highlight the state's, the focused one when that has none).
HANDLE_T anim_bk_img(const Cnt *c, uint16_t st) {
    const uint32_t f = c->t_hlt_attr.ui4_flags;
    if ((f & WGL_LB_HLT_IMG) != 0) return c->t_hlt_attr.ah_img[focused(st) ? 0 : 1];
    const bool b_special = (f & WGL_LB_HLT_SPECIAL) != 0 && ((f & WGL_LB_HLT_UNFOCUSED) != 0 || focused(st));
    const HANDLE_T h = b_special ? c->ah_elem_bk_img[entry7(st, WGL_LB_ELEM_STATE_HLT)] : NULL_HANDLE;
    return h != NULL_HANDLE ? h : c->ah_elem_bk_img[2];
}

// The sliding highlight of a running animation over the elements: the
// animation's image when it has one, else the highlighted element's
// background image or colour, with the animation's alpha when it fades.
void paint_anim(Cnt *c, HANDLE_T gc, const GL_RECT_T &upd, uint16_t st) {
    const WGL_ANIM_STATUS_T &s = c->t_anim_state;
    if ((s.ui2_state & 0x20u) == 0 || (c->t_anim_attr.ui4_flags & 0x02u) == 0 || c->ui2_elem_num == 0) return;
    const GL_RECT_T clip = meet(meet(s.t_area, c->t_elem_area), upd);
    if (rect_empty(s.t_area) || rect_empty(clip)) return;
    const HANDLE_T img = (s.ui2_present & WGL_ANIM_TYPE_IMAGE) != 0 ? s.h_cur_img
                         : c->t_anim_attr.h_img != NULL_HANDLE      ? c->t_anim_attr.h_img
                                                                    : anim_bk_img(c, st);
    if (img != NULL_HANDLE) {
        (void)wgl_img_tpl_paint(img, &s.t_area, &clip, gc, &c->t_cvsst, 1);  // a template that cannot paint
        return;
    }
    GL_COLOR_T clr = c->at_elem_bk_clr[focused(st) ? 2 : 3];
    if ((s.ui2_present & WGL_ANIM_TYPE_ALPHA) != 0) clr.a = s.t_cur.ui1_alpha;
    if (clr.a == 0 || wgl_cvsst_check_color_transparent(&c->t_cvsst, &clr)) return;
    (void)wgl_fill_widget_bk(gc, &clr, &clip, &c->t_cvsst);  // a failed fill leaves the area as it was
}

void paint_all(Cnt *c, HANDLE_T gc, const GL_RECT_T &upd, uint16_t st) {
    paint_list(c, gc, upd, st);
    paint_anim(c, gc, upd, st);
    paint_line(c, gc, upd, st);
    paint_all_marks(c, gc, upd);
}

// The content background: nothing under BK_NONE; without BK_COLOR its
// image of the state when it has one (none under BDR_FILL paints
// nothing), else the colour unless transparent.
void paint_bk(Cnt *c, HANDLE_T gc, const GL_RECT_T &upd, uint16_t st) {
    const uint32_t style = c->ui4_style;
    if ((style & WGL_STL_BK_NONE) != 0) return;
    const uint32_t k = entry3(st);
    if ((style & WGL_STL_BK_COLOR) == 0) {
        if (c->ah_bk_img[k] != NULL_HANDLE) {
            (void)wgl_img_tpl_paint(c->ah_bk_img[k], &c->t_inner, &upd, gc, &c->t_cvsst,
                                    (style & WGL_STL_BDR_FILL) != 0 ? 1 : 0);  // a template that cannot paint
            return;
        }
        if ((style & WGL_STL_BDR_FILL) != 0) return;
    }
    if (wgl_cvsst_check_color_transparent(&c->t_cvsst, &c->at_bk_clr[k])) return;
    (void)wgl_fill_widget_bk(gc, &c->at_bk_clr[k], &c->t_inner, &c->t_cvsst);  // as fill_opaque
}

void paint_list(Cnt *c, HANDLE_T gc, const GL_RECT_T &upd, uint16_t st) {
    paint_bk(c, gc, upd, st);
    const GL_RECT_T ea = meet(c->t_elem_area, upd);
    if (rect_empty(ea)) return;
    if (const HANDLE_T li = c->ah_list_bk_img[entry3(st)]; li != NULL_HANDLE) {
        (void)wgl_img_tpl_paint(li, &c->t_elem_area, &ea, gc, &c->t_cvsst, 1);  // as above
    } else {
        fill_opaque(c, gc, c->at_list_bk_clr[entry3(st)], ea);
    }
    const WGL_VP_T &vp = c->t_vp;
    if (c->ui2_elem_num == 0 || vp.ui2_first > vp.ui2_last || vp.ui2_last >= c->ui2_elem_num) return;
    int64_t sy = 0;
    const WGL_LB_ELEM_T *sp = paint_elems(c, gc, ea, st, &sy);
    paint_sb(c, gc, upd, st);
    if (sp != nullptr) paint_elem(c, gc, sp, i32_clamp(sy), upd, st);  // over the others and the scroll bar
}

// The special highlight of an element outside the view whose enlarged
// frame still reaches into the list area: the highlight index tells where
// it is, and only then is the list walked to it.
const WGL_LB_ELEM_T *special_off_view(Cnt *c, uint16_t st, int64_t *pi8_y) {
    const uint16_t h = c->pui2_hlt != nullptr ? *c->pui2_hlt : WGL_LB_NO_INDEX;
    const WGL_VP_T &vp = c->t_vp;
    if (h >= c->ui2_elem_num || (h >= vp.ui2_first && h <= vp.ui2_last)) return nullptr;
    const GL_RECT_T &A = c->t_elem_area;
    const int64_t y = elem_top(c, A.i4_top, vp.i4_offset, vp.ui2_first, h);
    const WGL_LB_HLT_ATTR_T &a = c->t_hlt_attr;
    if (y + c->ui2_elem_height + a.ui2_inset_bottom <= A.i4_top || y - a.ui2_inset_top >= A.i4_bottom) return nullptr;
    const WGL_LB_ELEM_T *e = elem_at(c, h);
    if (e == nullptr || !special(c, e, st)) return nullptr;
    *pi8_y = y;
    return e;
}

// The visible elements but the one under the special highlight, which is
// answered with its y for the caller to paint last.
const WGL_LB_ELEM_T *paint_elems(Cnt *c, HANDLE_T gc, const GL_RECT_T &ea, uint16_t st, int64_t *pi8_y) {
    const WGL_VP_T &vp = c->t_vp;
    const WGL_LB_ELEM_T *e = elem_at(c, vp.ui2_first);
    const WGL_LB_ELEM_T *sp = nullptr;
    int64_t y = int64_t{c->t_elem_area.i4_top} + vp.i4_offset;
    for (uint32_t i = vp.ui2_first; e != nullptr && i <= vp.ui2_last; ++i, e = e->pt_next) {
        if (special(c, e, st)) {
            sp = e;
            *pi8_y = y;
        } else if (y < ea.i4_bottom && y + pitch(c) > ea.i4_top) {
            paint_elem(c, gc, e, i32_clamp(y), ea, st);
        }
        y += pitch(c);
    }
    return sp != nullptr ? sp : special_off_view(c, st, pi8_y);
}

void destroy(Cnt *c) {
    wgl_lb_cell_pool_deinit(&c->t_cells);
    lb_hetsm_deinit(&c->t_hetsm);
    x_mem_free(c->pw2s_line);
    wgl_frlm_destroy(&c->t_frlm);
    wgl_lb_sb_deinit(&c->t_sb);
    x_mem_free(c);
}

}  // namespace tvmw::wgl::lb::cnt
