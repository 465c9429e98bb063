// The list box's default content: its record, the widget-to-content
// protocol (elements, view, dirty rectangles, timers, animation hand-over),
// the list-level attribute commands and the scroll bar's attributes; the
// command switches and the markers are in wgl_lb_cnt_cmd.cc, the painting
// and the cells in wgl_lb_cnt_paint.cc.
#include "wgl/widgets/lb/wgl_lb_cnt.h"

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

#include "wgl/widgets/lb/wgl_lb_cnt_internal.h"

namespace tvmw::wgl::lb::cnt {

// Values past the 32-bit range stick to the nearer end, so 3000000000 becomes 2147483647 instead
// of turning negative. The geometry below computes in 64 bits and comes back to GL_RECT_T through
// here.
int32_t i32_clamp(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The step from one element's top to the next: with height 40 and distance 4 it is 44. Widening
// first keeps the sum of two 16-bit values from wrapping.
uint32_t pitch(const Cnt *c) { return uint32_t{c->ui2_elem_height} + c->ui2_elem_dist; }

// y of an element's top for a view {first, offset} relative to an area's
// top, in 64 bits: an index far from the first never wraps.
int64_t elem_top(const Cnt *c, int32_t area_top, int32_t offset, uint16_t first, uint16_t index) {
    // The index difference is taken signed, so an element before the first gets a top above the
    // area. With area top 10, offset -5, first 3 and pitch 44, index 5 gives 93 and index 2 gives
    // -39.
    return int64_t{area_top} + offset + (int64_t{index} - first) * pitch(c);
}

// The viewport takes a 16-bit height: an inverted rectangle counts as 0 and one taller than 65535
// is cut to that.
uint16_t vp_size_of(const GL_RECT_T &r) {
    const int64_t h = int64_t{r.i4_bottom} - r.i4_top;
    return static_cast<uint16_t>(std::clamp<int64_t>(h, 0, 0xFFFF));
}

// The layout: list area (canvas coordinates), element area (the widget's
// own), and the viewport's height.
int32_t layout(Cnt *c) {
    // The border inset comes off first, then the list inset; if either step leaves nothing, the
    // list has no room. Must run again after a change of t_rect or of either inset, because both
    // areas and the viewport's height derive from them.
    GL_RECT_T la = tvmw::wgl::w::less_inset(c->t_rect, c->t_bdr_inset);
    bool ok = !rect_empty(la);
    if (ok) {
        la = tvmw::wgl::w::less_inset(la, c->t_list_inset);
        ok = !rect_empty(la);
    }
    // With no room both areas become all zeros and the viewport height 0. The paint entry tests
    // the element area and then returns before drawing.
    if (!ok) {
        c->t_list_area = GL_RECT_T{0, 0, 0, 0};
        c->t_elem_area = GL_RECT_T{0, 0, 0, 0};
        const int32_t r = wgl_vp_set_vp_size(&c->t_vp, 0);
        return r < 0 ? r : WGLR_OK;
    }
    c->t_list_area = la;
    // The same area moved so that the widget's own corner is the origin. A widget at (100, 50)
    // with a list area starting at (104, 56) gets an element area starting at (4, 6).
    c->t_elem_area = GL_RECT_T{la.i4_left - c->t_rect.i4_left, la.i4_top - c->t_rect.i4_top,
                               la.i4_right - c->t_rect.i4_left, la.i4_bottom - c->t_rect.i4_top};
    // A negative viewport result is an error; a positive one is a success with extra news, which
    // callers of the layout don't need.
    const int32_t r = wgl_vp_set_vp_size(&c->t_vp, vp_size_of(la));
    return r < 0 ? r : WGLR_OK;
}

// Takes the widget's rectangle and, when given, its border inset. A null inset keeps the old one;
// an inverted rectangle is refused before anything is stored, while one of zero size is accepted.
int32_t set_rect(Cnt *c, const GL_RECT_T *pt_rect, const WGL_INSET_T *pt_inset) {
    if (pt_rect == nullptr) return WGLR_INV_ARG;
    const GL_RECT_T &r = *pt_rect;
    if (r.i4_top > r.i4_bottom || r.i4_left > r.i4_right) return WGLR_INV_ARG;
    const int32_t w = r.i4_right - r.i4_left, h = r.i4_bottom - r.i4_top;
    const bool b_size = w != c->t_rect.i4_right - c->t_rect.i4_left || h != c->t_rect.i4_bottom - c->t_rect.i4_top;
    bool b_inset = false;
    if (pt_inset != nullptr) {
        // The comparison has to come before the copy on the next line, which overwrites the old
        // inset.
        b_inset = std::memcmp(pt_inset, &c->t_bdr_inset, sizeof *pt_inset) != 0;
        c->t_bdr_inset = *pt_inset;
    }
    if (pt_inset != nullptr || b_size) {
        const WGL_INSET_T &in = c->t_bdr_inset;
        // The inner rectangle is relative to the widget, so a mere move doesn't alter it. A 200 by
        // 100 widget with insets of 2 gets {2, 2, 198, 98}.
        GL_RECT_T inner{in.i4_left, in.i4_top, w - in.i4_right, h - in.i4_bottom};
        // Insets larger than the widget would cross over; they give an empty inner rectangle
        // instead of an inverted one.
        if (inner.i4_bottom < inner.i4_top || inner.i4_right < inner.i4_left) inner = GL_RECT_T{0, 0, 0, 0};
        c->t_inner = inner;
    }
    // A move without a size change still goes on to the layout, since the list area is kept in
    // canvas coordinates and must follow the widget.
    if (!b_inset && std::memcmp(&r, &c->t_rect, sizeof r) == 0) return WGLR_OK;
    c->t_rect = r;
    return layout(c);
}

// ---- Dirty rectangles -------------------------------------------------------

int64_t area(const GL_RECT_T &r) { return (int64_t{r.i4_right} - r.i4_left) * (int64_t{r.i4_bottom} - r.i4_top); }

// The bounding box of both, which may cover ground that belongs to neither.
GL_RECT_T unite(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::min(a.i4_left, b.i4_left), std::min(a.i4_top, b.i4_top), std::max(a.i4_right, b.i4_right),
                     std::max(a.i4_bottom, b.i4_bottom)};
}

// Overlapping, or sharing a whole edge (their union is exactly both).
bool mergeable(const GL_RECT_T &a, const GL_RECT_T &b) {
    // The intersection's edges: positive in both directions is an overlap, zero in one direction
    // is a touch. {0,0,10,10} and {10,0,20,10} touch and their union of 200 equals 100 + 100, so
    // they merge; with {10,0,20,5} the union is still 200 against 150, so they stay apart.
    const int32_t l = std::max(a.i4_left, b.i4_left), r = std::min(a.i4_right, b.i4_right);
    const int32_t t = std::max(a.i4_top, b.i4_top), bo = std::min(a.i4_bottom, b.i4_bottom);
    if (l < r && t < bo) return true;
    const bool touch = (l == r && t < bo) || (t == bo && l < r);
    return touch && area(unite(a, b)) == area(a) + area(b);
}

// Comparing for equality is enough to recognise a slot vacated by a merge, which is set to all
// zeros.
bool slot_empty(const GL_RECT_T &r) { return r.i4_left == r.i4_right || r.i4_top == r.i4_bottom; }

}  // namespace tvmw::wgl::lb::cnt

using namespace tvmw::wgl::lb::cnt;

extern "C" {

// One block holds the fixed record and, right behind it, one slot per column. init_elem_data
// places the slot array by the same arithmetic, so the two must change together.
size_t wgl_lb_cnt_elem_data_size(uint8_t ui1_col_num) {
    return sizeof(WGL_LB_CNT_ELEM_DATA_T) + sizeof(WGL_LB_CNT_CELL_SLOT_T) * ui1_col_num;
}

// Adds a rectangle and folds into it the entries it can merge with, so the list stays short and
// without holes. An empty rectangle is ignored. The order of the entries isn't kept after a merge.
void wgl_lb_dirty_add(WGL_LB_DIRTY_LIST_T *pt_list, const GL_RECT_T *pt_rect) {
    WGL_LB_DIRTY_LIST_T &d = *pt_list;
    const GL_RECT_T &r = *pt_rect;
    if (rect_empty(r)) return;
    uint16_t k = 0;
    // k is the slot of the rectangle that grows; the merging below compares the others with this
    // one alone.
    if (d.ui2_num < WGL_LB_DIRTY_MAX) {
        k = d.ui2_num++;
        d.at_rect[k] = r;
    } else {
        // A full list loses nothing: slot 0 swells to the bounding box of itself and the new
        // rectangle, at the price of repainting more than was asked. k stays 0, so the swollen
        // slot is the one merged further.
        d.at_rect[0] = unite(d.at_rect[0], r);
    }
    uint32_t n = 0;
    for (uint16_t i = 0; i < d.ui2_num; ++i) n += slot_empty(d.at_rect[i]) ? 0 : 1;
    bool any = false;
    // After a merge slot k is larger and may now reach an entry already passed over, so the scan
    // starts again from the beginning. Every merge lowers n by one, which bounds the number of
    // rounds.
    for (bool again = true; again && n > 1;) {
        again = false;
        for (uint16_t i = 0; i < d.ui2_num; ++i) {
            if (i == k || slot_empty(d.at_rect[i]) || !mergeable(d.at_rect[i], d.at_rect[k])) continue;
            d.at_rect[k] = unite(d.at_rect[k], d.at_rect[i]);
            d.at_rect[i] = GL_RECT_T{0, 0, 0, 0};
            --n;
            any = again = true;
            break;
        }
    }
    if (!any) return;
    // Closes the holes in place. m never runs ahead of i, so an entry is read before its slot can
    // be overwritten.
    uint16_t m = 0;
    for (uint16_t i = 0; i < d.ui2_num; ++i) {
        if (!slot_empty(d.at_rect[i])) d.at_rect[m++] = d.at_rect[i];
    }
    d.ui2_num = m;
}

}  // extern "C"

namespace tvmw::wgl::lb::cnt {

void dirty(Cnt *c, const GL_RECT_T &r) { wgl_lb_dirty_add(&c->t_dirty, &r); }

// Earlier entries are dropped first because the whole widget covers them; the list then holds one
// rectangle, or none when the widget has no size.
void dirty_all(Cnt *c) {
    c->t_dirty.ui2_num = 0;
    dirty(c, GL_RECT_T{0, 0, c->t_rect.i4_right - c->t_rect.i4_left, c->t_rect.i4_bottom - c->t_rect.i4_top});
}

// The visible part of an element (canvas coordinates), made relative to
// the widget; -13 when none of it shows.
int32_t dirty_elem(Cnt *c, uint16_t index) {
    // Marks the element's height without the distance below it, cut to the list area. With the
    // area from 100 to 200, an element at y 90 of height 40 gives 100 to 130.
    if (index >= c->ui2_elem_num) return WGLR_INV_ARG;
    const GL_RECT_T &la = c->t_list_area;
    const int64_t y = elem_top(c, la.i4_top, c->t_vp.i4_offset, c->t_vp.ui2_first, index);
    GL_RECT_T e{la.i4_left, i32_clamp(std::max<int64_t>(y, la.i4_top)), la.i4_right,
                i32_clamp(std::min<int64_t>(y + c->ui2_elem_height, la.i4_bottom))};
    // An element scrolled fully out has its clipped top at or past its clipped bottom, which shows
    // up here as an empty rectangle.
    if (rect_empty(e)) return WGLR_INTERNAL;
    dirty(c, GL_RECT_T{e.i4_left - c->t_rect.i4_left, e.i4_top - c->t_rect.i4_top, e.i4_right - c->t_rect.i4_left,
                       e.i4_bottom - c->t_rect.i4_top});
    return WGLR_OK;
}

// Marks a run of elements as one rectangle, cut to what the viewport shows. Unlike dirty_elem it
// reports nothing when the run is out of view.
void dirty_range(Cnt *c, uint16_t first, uint16_t last) {
    const WGL_VP_T &vp = c->t_vp;
    // Values from 0xFF00 up are not element positions; get_view likewise answers 0xFF01 for an
    // empty list. A reversed range is ignored as well.
    if (c->ui2_elem_num == 0 || first >= 0xFF00 || last >= 0xFF00 || first > last) return;
    if (vp.ui2_first > last || vp.ui2_last < first) return;
    const uint16_t s = std::max(first, vp.ui2_first), e = std::min(vp.ui2_last, last);
    const GL_RECT_T &ea = c->t_elem_area;
    const int64_t top = elem_top(c, ea.i4_top, vp.i4_offset, vp.ui2_first, s);
    // Whole pitches are counted, so the distance after the last element is included. For 3 to 9
    // with 5 to 7 in view and pitch 44, the strip is 132 high from the top of element 5, before
    // the cut at the area's bottom.
    const int64_t bottom = std::min<int64_t>(top + (int64_t{e} - s + 1) * pitch(c), ea.i4_bottom);
    dirty(c, GL_RECT_T{ea.i4_left, i32_clamp(std::max<int64_t>(top, ea.i4_top)), ea.i4_right, i32_clamp(bottom)});
}

// The width shares its word with flag bits, which have to be masked off before any arithmetic.
uint32_t col_width(const Cnt *c, uint8_t col) { return c->pt_cols[col].ui2_width & WGL_LB_COL_WIDTH_MASK; }

// Adds one cell to the caller's list, which need not be the content's own. An index out of view or
// a column out of range adds nothing.
void dirty_cell(Cnt *c, uint16_t index, uint8_t col, WGL_LB_DIRTY_LIST_T *pt_out) {
    const WGL_VP_T &vp = c->t_vp;
    if (c->ui2_elem_num == 0 || index < vp.ui2_first || index > vp.ui2_last || col >= c->ui1_col_num) return;
    const GL_RECT_T &ea = c->t_elem_area;
    // Columns have no stored position: the left edge is the sum of the widths before it. With area
    // left 10, inset 4 and widths 50 and 80, column 1 runs from 64 to 144.
    int64_t x = int64_t{ea.i4_left} + c->t_elem_inset.i4_left;
    for (uint8_t i = 0; i < col; ++i) x += col_width(c, i);
    const int64_t y = elem_top(c, ea.i4_top, vp.i4_offset, vp.ui2_first, index);
    GL_RECT_T r{i32_clamp(std::max<int64_t>(x, ea.i4_left)), i32_clamp(std::max<int64_t>(y, ea.i4_top)),
                i32_clamp(std::min<int64_t>(x + col_width(c, col), ea.i4_right)),
                i32_clamp(std::min<int64_t>(y + pitch(c), ea.i4_bottom))};
    wgl_lb_dirty_add(pt_out, &r);
}

// An element's rectangle in the widget's coordinates for a view.
GL_RECT_T elem_rect(const Cnt *c, uint16_t index, uint16_t first, int32_t offset) {
    // Not cut to the area, in contrast to the dirty rectangles. The view comes from the caller, so
    // the place an element will have after a scroll can be computed before the scroll happens.
    const GL_RECT_T &ea = c->t_elem_area;
    const int64_t top = elem_top(c, ea.i4_top, offset, first, index);
    return GL_RECT_T{ea.i4_left, i32_clamp(top), ea.i4_right, i32_clamp(top + c->ui2_elem_height)};
}

// ---- Colours and fonts ------------------------------------------------------

int32_t sys_colors(Cnt *c, const uint8_t *idx, uint32_t n, GL_COLOR_T *out) {
    return tvmw::wgl::w::fetch_colors(c->t_cvsst, idx, n, out);
}

// A three-colour set in the record, paired with the system colour indices that refill it.
struct ClrTarget {
    GL_COLOR_T *at;
    const uint8_t *sys;
};

// Maps a target code to its set for both setting and getting, so the two accept the same codes.
// The text background falls back on the same system colours as the content background.
bool color_target(Cnt *c, uint8_t tgt, ClrTarget *pt) {
    switch (tgt) {
    case 0x01: *pt = {c->at_bk_clr, kBkSys}; return true;
    case 0x81: *pt = {c->at_list_bk_clr, kListSys}; return true;
    case 0x82: *pt = {c->at_text_clr, kTextSys}; return true;
    case 0x83: *pt = {c->at_text_bk_clr, kBkSys}; return true;
    default: return false;
    }
}

int32_t set_color(Cnt *c, uint8_t tgt, const WGL_COLOR_INFO_T *info) {
    ClrTarget t{};
    if (!color_target(c, tgt, &t)) return WGLR_INV_ARG;
    // No record means a return to the system colours for this target.
    if (info == nullptr) return sys_colors(c, t.sys, 3, t.at);
    // A basic set brings two colours and the first is used again as the third. A kind that matches
    // none of the tests leaves the colours alone and still succeeds.
    if (info->ui4_kind == WGL_COLOR_SET_BASIC) {
        t.at[0] = info->at_color[0];
        t.at[1] = info->at_color[1];
        t.at[2] = info->at_color[0];
    } else if (info->ui4_kind == WGL_COLOR_SET_STANDARD || info->ui4_kind == WGL_COLOR_SET_EXTEND) {
        for (int i = 0; i < 3; ++i) t.at[i] = info->at_color[i];
    }
    return WGLR_OK;
}

bool img_ok(HANDLE_T h);

// The content background's (target 1) or the list area's (0x81) images,
// as for colours: kind 0 repeats the enabled image as the highlighted one,
// another kind leaves the set; none gives the system images for the
// content background and no images for the list area.
int32_t set_image(Cnt *c, uint8_t tgt, const WGL_IMG_INFO_T *info) {
    if (tgt != 1 && tgt != 0x81) return WGLR_INV_ARG;
    HANDLE_T *set = tgt == 1 ? c->ah_bk_img : c->ah_list_bk_img;
    if (info == nullptr) {
        // The system handles are fetched into a local array, so a failed fetch leaves the current
        // images in place. For the list area the nulls are stored as they are.
        HANDLE_T none[3] = {NULL_HANDLE, NULL_HANDLE, NULL_HANDLE};
        if (tgt == 1) {
            if (int32_t r = tvmw::wgl::w::fetch_images(c->t_cvsst, kBkSysImg, 3, none); r != WGLR_OK) return r;
        }
        std::memcpy(set, none, sizeof none);
        return WGLR_OK;
    }
    // A basic record has two meaningful handles, so its third one is neither checked nor used.
    const uint32_t n = info->e_type == WGL_COLOR_SET_BASIC ? 2 : 3;
    if (info->e_type > WGL_COLOR_SET_EXTEND) return WGLR_OK;
    // All handles that will be used are checked before the first is stored; a bad one leaves the
    // old set whole.
    for (uint32_t i = 0; i < n; ++i) {
        if (!img_ok(info->ah_img[i])) return WGLR_INV_ARG;
    }
    set[0] = info->ah_img[0];
    set[1] = info->ah_img[1];
    set[2] = info->e_type == WGL_COLOR_SET_BASIC ? info->ah_img[0] : info->ah_img[2];
    return WGLR_OK;
}

// Reports the standard kind whatever kind was set: after a basic set the caller reads back three
// colours, the third equal to the first.
int32_t get_color(Cnt *c, uint8_t tgt, WGL_COLOR_INFO_T *info) {
    ClrTarget t{};
    if (info == nullptr || !color_target(c, tgt, &t)) return WGLR_INV_ARG;
    std::memset(info, 0, sizeof *info);
    info->ui4_kind = WGL_COLOR_SET_STANDARD;
    for (int i = 0; i < 3; ++i) info->at_color[i] = t.at[i];
    return WGLR_OK;
}

// Bit 0x02 of the state picks the focused font. Must be called again when that bit or the font
// record changes; h_font keeps its old value when the lookup fails.
int32_t font_by_state(Cnt *c) {
    const WGL_FONT_INFO_T &fi = (c->ui1_state & 0x02) != 0 ? c->t_font_ex.t_focused : c->t_font_ex.t_unfocused;
    HANDLE_T h = NULL_HANDLE;
    if (int32_t r = wgl_frlm_get_handle_by_info(&c->t_frlm, &fi, &h); r != WGLR_OK) return r;
    c->h_font = h;
    return WGLR_OK;
}

int32_t sys_font(WGL_FONT_INFO_T *pt_fi) {
    if (int32_t r = x_wgl_get_system_font(pt_fi); r != WGLR_OK) return r;
    pt_fi->i2_fixed_advance = 0;
    return WGLR_OK;
}

// ---- Viewport commands --------------------------------------------------------

int32_t vp_err(int32_t r) { return r < 0 ? r : WGLR_OK; }

using tvmw::wgl::w::put_out;

// A negative margin counts as none; a plain cast would turn -1 into 65535.
uint16_t margin_of(int16_t m) { return m < 0 ? 0 : static_cast<uint16_t>(m); }

// Foretells the highlight's rectangle, in the widget's coordinates, for an index that may still be
// out of view. The viewport isn't moved: 0 is passed where check_cmd passes the caller's
// ui1_apply, and the range it would have is read from rg.
int32_t target_rect(Cnt *c, const WGL_LB_INDEX_MARGIN_T *im, GL_RECT_T *out) {
    if (im == nullptr || out == nullptr) return WGLR_INV_ARG;
    if (im->ui2_index >= c->ui2_elem_num) {
        *out = GL_RECT_T{0, 0, 0, 0};
        return WGLR_INV_ARG;
    }
    WGL_VP_RANGE_T rg{};
    uint8_t ch = 0;
    const int32_t r =
        (c->ui4_style & WGL_STL_LB_SCROLL_BY_PAGE) != 0
            ? wgl_vp_check_visibility_no_scroll(&c->t_vp, im->ui2_index, 0, &ch, &rg)
            : wgl_vp_check_visibility_minimal_move(&c->t_vp, im->ui2_index, margin_of(im->i2_margin), 0, &ch, &rg);
    if (r < 0) return r;
    // Where the highlight will be: the element enlarged by the highlight's
    // insets, which the animated highlight takes as its own.
    const WGL_LB_HLT_ATTR_T &h = c->t_hlt_attr;
    // Besides the answer, the call stores the highlight's insets in the animation attributes, so
    // the two agree from here on.
    WGL_LB_ANIM_ATTR_T &a = c->t_anim_attr;
    a.ui2_inset_left = h.ui2_inset_left;
    a.ui2_inset_top = h.ui2_inset_top;
    a.ui2_inset_right = h.ui2_inset_right;
    a.ui2_inset_bottom = h.ui2_inset_bottom;
    // With an element at {0, 88, 300, 128} in the foretold view and insets of 3, the result is
    // {-3, 85, 303, 131}; it may reach outside the element area.
    const GL_RECT_T er = elem_rect(c, im->ui2_index, rg.ui2_first, rg.i4_offset);
    *out = GL_RECT_T{i32_clamp(int64_t{er.i4_left} - h.ui2_inset_left), i32_clamp(int64_t{er.i4_top} - h.ui2_inset_top),
                     i32_clamp(int64_t{er.i4_right} + h.ui2_inset_right),
                     i32_clamp(int64_t{er.i4_bottom} + h.ui2_inset_bottom)};
    return WGLR_OK;
}

// The first parameter has two forms: for a page check it is the index itself, packed in the low 16
// bits, otherwise it points to an index and margin. The second is read for ui1_apply and written
// with ui1_changed, the latter on success only.
int32_t check_cmd(Cnt *c, bool b_page, const void *pv1, void *pv2) {
    auto *chk = static_cast<WGL_LB_CHECK_T *>(pv2);
    if (chk == nullptr) return WGLR_INV_ARG;
    WGL_VP_RANGE_T rg{};
    uint8_t ch = 0;
    int32_t r = 0;
    if (b_page) {
        r = wgl_vp_check_visibility_no_scroll(&c->t_vp, static_cast<uint16_t>(word(pv1) & 0xFFFFu), chk->ui1_apply, &ch,
                                              &rg);
    } else {
        const auto *im = static_cast<const WGL_LB_INDEX_MARGIN_T *>(pv1);
        if (im == nullptr) return WGLR_INV_ARG;
        r = wgl_vp_check_visibility_minimal_move(&c->t_vp, im->ui2_index, margin_of(im->i2_margin), chk->ui1_apply, &ch,
                                                 &rg);
    }
    if (r < 0) return r;
    chk->ui1_changed = ch;
    return WGLR_OK;
}

int32_t get_view(Cnt *c, void *pv1, void *pv2) {
    if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
    const uint16_t page = wgl_vp_get_elem_num_base(&c->t_vp);
    // An empty list answers 0xFF01 for both ends, so it can't be taken for a list showing element
    // 0.
    uint32_t v = 0xFF01FF01u;
    if (c->ui2_elem_num > 0) {
        uint16_t f = 0, l = 0;
        if (int32_t r = wgl_vp_get_visible_range(&c->t_vp, &f, &l); r < 0) return r;
        // First in the high half, last in the low half: 3 to 9 is 0x00030009.
        v = uint32_t{f} << 16 | l;
    }
    (void)put_out<uint32_t>(pv1, v);
    return put_out<uint16_t>(pv2, page);
}

// The fully visible range for the visible-number commands.
int32_t visible(Cnt *c, uint16_t *f, uint16_t *l) {
    // Empty is answered with a positive 1 and leaves both outputs unset, so a caller has to test
    // for it before using them, not just for negative errors.
    if (c->ui2_elem_num == 0) return 1;
    return wgl_vp_get_visible_range(&c->t_vp, f, l);
}

// ---- Elements -------------------------------------------------------------

void init_elem_data(const Cnt *c, WGL_LB_ELEM_T *e) {
    // The element's data block must have the size given by wgl_lb_cnt_elem_data_size for this
    // column count, since the slots are laid directly behind the record.
    auto *d = static_cast<WGL_LB_CNT_ELEM_DATA_T *>(e->pv_cnt_data);
    d->at_slot = reinterpret_cast<WGL_LB_CNT_CELL_SLOT_T *>(d + 1);
    // Null attribute pointers mean the cells have none of their own; the block's earlier bytes
    // must not be mistaken for pointers when the cells are released.
    for (uint8_t i = 0; i < c->ui1_col_num; ++i) d->at_slot[i] = WGL_LB_CNT_CELL_SLOT_T{0, nullptr};
}

// Gives an element's own cell attributes back to the pool. Never stops on
// a cell.
int32_t free_elem_cells(Cnt *c, WGL_LB_ELEM_T *e) {
    auto *d = static_cast<WGL_LB_CNT_ELEM_DATA_T *>(e->pv_cnt_data);
    // An element without a data block or slot array has nothing to give back and is no error.
    if (d == nullptr || d->at_slot == nullptr) return WGLR_OK;
    for (uint8_t i = 0; i < c->ui1_col_num; ++i) wgl_lb_cell_release(&c->t_cells, &d->at_slot[i].pt_attr);
    return WGLR_OK;
}

// ---- Scroll bar attributes ----------------------------------------------------

bool img_ok(HANDLE_T h) {
    // A null handle is a valid way to say "no image". Any other is tried by asking for its size;
    // the size itself is not used.
    if (h == NULL_HANDLE) return true;
    uint32_t w = 0, hh = 0;
    return x_wgl_img_tpl_get_size(h, &w, &hh) == WGLR_OK;
}

// Checks the whole record, hands the derived numbers to the scroll bar, and stores the record
// last, so a refusal at any point leaves t_sb_attr as it was.
int32_t set_sb(Cnt *c, const WGL_LB_SB_ATTR_T *a) {
    if (a == nullptr || a->ui4_style >= 8) return WGLR_INV_ARG;
    const GL_RECT_T &r = a->t_rect;
    const WGL_INSET_T &in = a->t_thumb_inset;
    if (r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top) return WGLR_INV_ARG;
    if (in.i4_left < 0 || in.i4_right < 0 || in.i4_top < 0 || in.i4_bottom < 0 || a->ui4_thumb_size == 0)
        return WGLR_INV_ARG;
    for (int i = 0; i < 3; ++i) {
        if (!img_ok(a->ah_track_img[i]) || !img_ok(a->ah_thumb_img[i])) return WGLR_INV_ARG;
    }
    // The room left for the thumb once its insets are off the track. A rectangle 20 wide and 200
    // high with insets of 4 on all sides leaves 12 by 192, and 192 becomes the track length.
    const int64_t tw = int64_t{r.i4_right} - r.i4_left - in.i4_left - in.i4_right;
    const int64_t th = int64_t{r.i4_bottom} - r.i4_top - in.i4_top - in.i4_bottom;
    if (tw <= 0 || th <= 0) return WGLR_INV_ARG;
    WGL_LB_SB_ATTRS_T m{};
    m.ui4_mode = ((a->ui4_style & WGL_LB_SB_STL_FIXED_THUMB) != 0 ? WGL_LB_SB_MODE_FIXED : 0u) |
                 ((a->ui4_style & WGL_LB_SB_STL_APP_STATUS) != 0 ? WGL_LB_SB_MODE_APP : 0u);
    m.ui4_track_len = static_cast<uint32_t>(std::min<int64_t>(th, UINT32_MAX));
    m.ui4_thumb_size = a->ui4_thumb_size;
    // The scroll bar keeps its own copy of the element height and distance; change_size updates
    // that copy later.
    m.ui4_elem_height = c->ui2_elem_height;
    m.ui4_elem_dist = c->ui2_elem_dist;
    if (int32_t rr = wgl_lb_sb_set_attrs(&c->t_sb, &m); rr != WGLR_OK) return rr;
    c->t_sb_attr = *a;
    return WGLR_OK;
}

bool inset_ok(const WGL_INSET_T &in);
bool align_code_ok(uint8_t a);

// A column's width word, insets and alignment; the column in the low byte.
// The next paint uses them.
int32_t col_attr(Cnt *c, uint32_t cmd, uint32_t ui4_col, void *pv2) {
    if (ui4_col >= c->ui1_col_num) return WGLR_INV_ARG;
    CntCol &col = c->pt_cols[ui4_col];
    switch (cmd) {
    case WGL_CNT_LB_SET_COL_WIDTH: {
        const uint16_t v = static_cast<uint16_t>(word(pv2) & 0xFFFFu);
        // The width is compared without its flag bits, and the first flag is accepted only
        // together with the second.
        if ((v & WGL_LB_COL_WIDTH_MASK) > WGL_LB_COL_WIDTH_MAX ||
            ((v & WGL_LB_COL_WIDTH_FLAG1) != 0 && (v & WGL_LB_COL_WIDTH_FLAG2) == 0))
            return WGLR_INV_ARG;
        // The full word is kept, flags included; col_width strips them for geometry.
        col.ui2_width = v;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_COL_WIDTH: return put_out<uint16_t>(pv2, col.ui2_width);
    case WGL_CNT_LB_SET_COL_INSET: {
        const auto *in = static_cast<const WGL_INSET_T *>(pv2);
        if (in != nullptr && !inset_ok(*in)) return WGLR_INV_ARG;
        // Passing no inset restores the default one given at creation.
        col.t_inset = in != nullptr ? *in : kElemInset;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_COL_INSET: return put_out(pv2, col.t_inset);
    case WGL_CNT_LB_SET_COL_ALIGN: {
        const auto a = static_cast<uint8_t>(word(pv2) & 0xFFu);
        // The whole word is tested too: 0x111 has the valid low byte 0x11 and would otherwise slip
        // through.
        if (!align_code_ok(a) || word(pv2) > 0xFFu) return WGLR_INV_ARG;
        col.t_attr.ui1_align = a;
        return WGLR_OK;
    }
    // Reading the alignment is the default case, so the caller must send no other command here.
    default: return put_out<uint8_t>(pv2, col.t_attr.ui1_align);
    }
}

// The highlight attributes, checked whole before any is taken: flags below
// 32; with images each handle none or valid; with scrolling a record whose
// flags are below 64, an endless scroll without passes, an interval of at
// least 10 ms and a timer kind of 0 or 1.
int32_t set_hlt_attr(Cnt *c, const WGL_LB_HLT_ATTR_T *a) {
    if (a == nullptr || a->ui4_flags >= 32) return WGLR_INV_ARG;
    if ((a->ui4_flags & WGL_LB_HLT_IMG) != 0) {
        // Handles are examined only when the image flag is set; without it they are stored
        // unchecked.
        for (HANDLE_T h : a->ah_img) {
            if (!img_ok(h)) return WGLR_INV_ARG;
        }
    }
    if ((a->ui4_flags & WGL_LB_HLT_SCROLL) != 0) {
        const WGL_LB_TEXT_SCRL_T &s = a->t_scrl;
        if (s.ui4_flags >= 64 || ((s.ui4_flags & WGL_LB_SCRL_ENDLESS) != 0 && s.ui4_passes != 0) ||
            s.ui4_interval_ms < 10 || s.ui1_timer_kind > 1)
            return WGLR_INV_ARG;
    }
    c->t_hlt_attr = *a;
    (void)lb_hetsm_reset(&c->t_hetsm, nullptr);  // the scrolling starts over with the new attributes
    return WGLR_OK;
}

bool inset_ok(const WGL_INSET_T &in) {
    return in.i4_left >= 0 && in.i4_right >= 0 && in.i4_top >= 0 && in.i4_bottom >= 0;
}

// A size change of the elements: the viewport first (a refusal changes
// nothing), then the scroll bar follows it.
int32_t change_size(Cnt *c, uint8_t mode, uint16_t height, uint16_t count, uint16_t dist) {
    // The change is tried on a copy, which replaces the real viewport once every check has passed.
    WGL_VP_T vp = c->t_vp;
    vp.ui2_elem_dist = dist;
    // A zero height is refused up front in mode 0 alone; the resulting size is tested again below,
    // so mode 1 can't leave elements without height either.
    if (uint32_t{vp.ui2_elem_size} + dist == 0 || (mode == 0 && height == 0)) return WGLR_INV_ARG;
    if (mode > 1 || wgl_vp_change_element_size(&vp, mode, height, count) < 0) return WGLR_INV_ARG;
    if (vp.ui2_elem_size == 0) return WGLR_INV_ARG;
    c->t_vp = vp;
    // The height is read back from the viewport, not taken from the argument, so the record, the
    // viewport and the scroll bar hold the same number.
    c->ui2_elem_height = vp.ui2_elem_size;
    c->ui2_elem_dist = dist;
    c->t_sb.ui4_elem_height = vp.ui2_elem_size;
    c->t_sb.ui4_elem_dist = dist;
    c->t_sb.ui2_state |= WGL_LB_SB_STATE_DIRTY;
    return WGLR_OK;
}

// On setting, a null level pointer selects the automatic base direction and stores level 0. On
// getting, the pointer is where the level goes and must not be null; the automatic setting reads
// as 0.
int32_t bidi_cmd(Cnt *c, uint32_t cmd, void *pv1) {
    auto *a = static_cast<WGL_LB_BIDI_BASE_T *>(pv1);
    if (a == nullptr || a->ui4_kind != 0) return WGLR_INV_ARG;
    if (cmd == WGL_CMD_COMMON_SET_BIDI_BASE) {
        c->ui1_bidi_auto = a->pui1_level == nullptr ? 1 : 0;
        c->ui1_bidi_level = a->pui1_level == nullptr ? 0 : *a->pui1_level;
        return WGLR_OK;
    }
    if (a->pui1_level == nullptr) return WGLR_INV_ARG;
    *a->pui1_level = c->ui1_bidi_level;
    return WGLR_OK;
}

// ---- The content text line ----------------------------------------------------

UTF16_T *line_logic(Cnt *c) { return c->pw2s_line + c->ui2_line_cap; }

// Exactly one bit in each half: 0x21 passes, while 0x31 has two horizontal bits and 0x20 no
// vertical one.
bool align_code_ok(uint8_t a) {
    return ((a & 0xF0u) == 0x10u || (a & 0xF0u) == 0x20u || (a & 0xF0u) == 0x40u) &&
           ((a & 0x0Fu) == 0x01u || (a & 0x0Fu) == 0x02u || (a & 0x0Fu) == 0x04u);
}

// The placed rectangle of the display text in the line's rectangle; the
// mirror flag exchanges left and right.
int32_t place_line(Cnt *c) {
    int32_t w = 0, h = 0;
    // An empty text isn't measured and is placed as a rectangle without size.
    if (c->ui2_line_disp_len > 0) {
        const int32_t r =
            x_fe_get_string_size(c->h_font, c->pw2s_line + c->ui2_line_disp_off, c->ui2_line_disp_len, &w, &h);
        // The result -12 is let through with whatever size was measured; other failures stop the
        // placing.
        if (r != 0 && r != -12) return r;
    }
    uint8_t a = c->ui1_line_align;
    // The exclusive or with 0x50 swaps 0x10 and 0x40, so 0x11 becomes 0x41 and back. The centre,
    // 0x20, is left out since it would turn into 0x70.
    if (c->ui1_mirror != 0 && (a & 0xF0u) != 0x20u) a = static_cast<uint8_t>((a & 0x0Fu) | ((a & 0xF0u) ^ 0x50u));
    const GL_RECT_T &R = c->t_line_rect;
    const int32_t x = R.i4_left + tvmw::wgl::w::align_h(a, R.i4_right - R.i4_left, w);
    const int32_t y = R.i4_top + tvmw::wgl::w::align_v(a, R.i4_bottom - R.i4_top, h);
    c->t_line_placed = GL_RECT_T{x, y, x + w, y + h};
    return WGLR_OK;
}

// Units before the first line feed, from the start or from the end.
uint32_t count_to_lf(const UTF16_T *t, uint32_t n, bool b_from_end) {
    // Without a line feed the answer is n. For "abc", a line feed and "de" it is 3 from the start
    // and 2 from the end.
    uint32_t k = 0;
    if (!b_from_end) {
        while (k < n && t[k] != 0x000A) ++k;
    } else {
        while (k < n && t[n - 1 - k] != 0x000A) ++k;
    }
    return k;
}

// The line's text: at most the capacity less one unit is kept (the rest of
// a longer text is cut); a maximum past 16383 would pass the 16-bit
// capacity and is refused.
int32_t set_line(Cnt *c, const UTF16_T *t, uint32_t m) {
    // Stores the logical text, derives one display line from it and places that line. A null text
    // with a maximum of 0 is the way to clear the line.
    if (t == nullptr && m != 0) return WGLR_INV_ARG;
    if (m > 16383) return WGLR_INV_ARG;
    // Both lengths go to 0 first, so each early return below leaves an empty line, not an old
    // length over a new or missing buffer.
    c->ui2_line_disp_len = c->ui2_line_logic_len = 0;
    if (t == nullptr || m == 0) return WGLR_OK;
    // The buffer grows and never shrinks here. Its old text isn't copied, as it is about to be
    // replaced.
    if (4 * m > c->ui2_line_cap) {
        x_mem_free(c->pw2s_line);
        // One allocation holds two halves of equal capacity, display text first and logical text
        // behind it. A maximum of 100 gives 800 units, a capacity of 400 and a logical half
        // starting at 400, where line_logic finds it.
        c->pw2s_line = static_cast<UTF16_T *>(x_mem_calloc(2 * 4 * size_t{m}, sizeof(UTF16_T)));
        // A failed allocation also sets the capacity to 0, so the next call allocates again. The
        // largest accepted maximum gives 65532, which still fits 16 bits.
        c->ui2_line_cap = c->pw2s_line == nullptr ? 0 : static_cast<uint16_t>(4 * m);
        if (c->pw2s_line == nullptr) return WGLR_OUT_OF_MEMORY;
    }
    UTF16_T *logic = line_logic(c);
    uint32_t n = 0;
    while (n + 1 < c->ui2_line_cap && t[n] != 0) {
        logic[n] = t[n];
        ++n;
    }
    logic[n] = 0;
    c->ui2_line_logic_len = static_cast<uint16_t>(n);
    const bool rtl = c->ui1_text_dir != 1;
    if (check_exist_arabic(logic, n) != 1) {
        // Without Arabic the logical text is shown as it is, one line of it: the first for
        // direction 1, the last for any other.
        const uint32_t k = std::min(count_to_lf(logic, n, rtl), m);
        std::memcpy(c->pw2s_line, rtl ? logic + n - k : logic, sizeof(UTF16_T) * k);
        c->ui2_line_disp_off = 0;
        c->ui2_line_disp_len = static_cast<uint16_t>(k);
    } else {
        // The display half is cleared so that the scan for the end of the reordered text doesn't
        // run into units of an earlier one.
        std::memset(c->pw2s_line, 0, sizeof(UTF16_T) * c->ui2_line_cap);
        uint8_t base[2] = {c->ui1_bidi_auto, c->ui1_bidi_level};
        uint16_t len = 0;
        // The display buffer holds the capacity: the cut logical text fits.
        if (int32_t r = reorder_arabic(logic, 0, c->ui1_bidi_auto == 0 ? base : nullptr, c->pw2s_line, &len); r != 0)
            return r;
        // An explicit base level serves one reordering and then gives way to the automatic one.
        // Text without Arabic doesn't pass here and leaves the level waiting.
        c->ui1_bidi_auto = 1;
        c->ui1_bidi_level = 0;
        uint32_t rl = 0;
        while (rl < n && c->pw2s_line[rl] != 0) ++rl;
        // Of the reordered text the last line is shown: the offset skips everything up to and
        // including the last line feed.
        const uint32_t k = count_to_lf(c->pw2s_line, rl, true);
        c->ui2_line_disp_off = static_cast<uint16_t>(rl - k);
        c->ui2_line_disp_len = static_cast<uint16_t>(k);
    }
    if (int32_t r = place_line(c); r != WGLR_OK) {
        c->ui2_line_disp_len = c->ui2_line_logic_len = 0;
        return r;
    }
    return WGLR_OK;
}

const WGL_LB_ELEM_T *elem_at(Cnt *c, uint16_t index);

// ---- Text scroller timers --------------------------------------------------------

int32_t get_timer_req(Cnt *c, WGL_LB_TIMER_REQ_T *out) {
    // Moves one request from the queue, filled while painting, to the wait list and hands its
    // mode, id and delay to the caller. The caller brings the id back to timer_fired when the time
    // is up.
    if (out == nullptr) return WGLR_INV_ARG;
    *out = WGL_LB_TIMER_REQ_T{0, 0, 0};
    // 8 says that no request is waiting; the output is then all zeros.
    if (anm_trq_check_empty(&c->t_trq) != 0) return 8;
    WGL_LB_TREQ_T req{};
    uint16_t id = 0;
    if (int32_t r = anm_trq_get(&c->t_trq, &req, &id); r != WGLR_OK) return r;
    // Entries the collector finds outdated at the present tick are removed before the new one is
    // appended.
    anm_twl_del_by_parse(&c->t_twl, lb_tool_twl_gc_fct, x_os_get_sys_tick());
    if (int32_t r = anm_twl_append(&c->t_twl, id, &req); r != WGLR_OK) return r;
    *out = WGL_LB_TIMER_REQ_T{req.ui4_mode, id, req.ui4_delay_ms};
    return WGLR_OK;
}

// The first highlighted element among the visible ones; none: the count.
uint16_t visible_hlt(Cnt *c) {
    const WGL_VP_T &vp = c->t_vp;
    // The element count stands for "none", as no element has that index. The same answer covers an
    // empty list and a viewport range that doesn't fit the list.
    if (c->ui2_elem_num == 0 || vp.ui2_first > vp.ui2_last || vp.ui2_last >= c->ui2_elem_num) return c->ui2_elem_num;
    const WGL_LB_ELEM_T *e = elem_at(c, vp.ui2_first);
    // The position is looked up once and the links are followed from there, so i and e must
    // advance together.
    for (uint32_t i = vp.ui2_first; e != nullptr && i <= vp.ui2_last; ++i, e = e->pt_next) {
        if ((e->ui1_state & WGL_LB_ELEM_STATE_HLT) != 0) return static_cast<uint16_t>(i);
    }
    return c->ui2_elem_num;
}

int32_t timer_fired(Cnt *c, const WGL_LB_TIMER_FIRED_T *f) {
    if (f == nullptr) return WGLR_INV_ARG;
    WGL_LB_TREQ_T req{};
    // An id not on the wait list ends here with the list's error and marks nothing.
    if (int32_t r = anm_twl_get(&c->t_twl, f->ui2_id, &req); r != WGLR_OK) return r;
    // While other timers are still waiting, nothing is marked; the firing that finds the list
    // empty repaints for all of them.
    if (c->t_twl.ui2_count > 0) return WGLR_OK;
    if (req.ui4_zero != 0 || req.ui4_col >= c->ui1_col_num) return WGLR_INTERNAL;
    const uint16_t h = visible_hlt(c);
    if (h >= c->ui2_elem_num) return WGLR_OK;
    if (int32_t r = dirty_elem(c, h); r != WGLR_OK) return r;
    // 5 tells the caller that the highlighted element was added to the dirty list; plain success
    // means there is nothing to repaint.
    return 5;
}

}  // namespace tvmw::wgl::lb::cnt

extern "C" {

// Builds the record with its columns and work text in one block. The output is null until
// everything has succeeded, so a failed creation never hands out a half-built instance.
TVMW_API int32_t wgl_lb_cnt_def_inst_create(void **ppv_inst, void *pv_create) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    if (ci == nullptr || ci->pt_cvsst == nullptr) return WGLR_INV_ARG;
    // The style field of the general creation record carries the address of the list box's own
    // init record.
    const auto *in = reinterpret_cast<const WGL_LB_CNT_INIT_T *>(ci->ui4_style);
    if (in == nullptr || in->ui1_col_num == 0 || in->pt_col == nullptr || in->pt_col_init == nullptr)
        return WGLR_INV_ARG;
    // The work text must hold the longest text column, so the largest capacity counts, plus one
    // unit; without text columns one unit remains.
    uint32_t cap = 0;
    for (uint8_t i = 0; i < in->ui1_col_num; ++i) {
        if (in->pt_col[i].ui4_col_type == WGL_LB_COL_TYPE_TEXT) cap = std::max(cap, in->pt_col[i].ui4_text_cap);
    }
    const uint32_t units = cap + 1;
    // Pads the record up to the alignment of the columns. With alignment 8, a size of 1004 becomes
    // 1008; the outer remainder keeps an already aligned 1008 from growing to 1016. The work text
    // needs no padding, since its units are no stricter than a column.
    const size_t z_cols = sizeof(Cnt) + (alignof(CntCol) - sizeof(Cnt) % alignof(CntCol)) % alignof(CntCol);
    const size_t z_work = z_cols + sizeof(CntCol) * in->ui1_col_num;
    const size_t z_all = z_work + sizeof(UTF16_T) * size_t{units};
    auto *blk = static_cast<unsigned char *>(x_mem_calloc(1, z_all));
    if (blk == nullptr) return WGLR_OUT_OF_MEMORY;
    auto *c = new (blk) Cnt{};
    c->pt_cols = static_cast<CntCol *>(static_cast<void *>(blk + z_cols));
    c->pw2s_work = static_cast<UTF16_T *>(static_cast<void *>(blk + z_work));
    c->ui4_work_units = units;
    wgl_frlm_init(&c->t_frlm);
    c->ui4_style = in->ui4_style;
    c->ui1_state = in->ui1_state;
    c->ui1_bdr_flag = in->ui1_bdr != 0 ? 1 : 0;
    c->pui2_hlt = in->pui2_hlt;
    c->pt_list = in->pt_list;
    wgl_cvsst_copy(&c->t_cvsst, ci->pt_cvsst);
    c->t_inner = ci->t_cnt_rect;
    if (c->t_inner.i4_top > c->t_inner.i4_bottom || c->t_inner.i4_left > c->t_inner.i4_right)
        c->t_inner = GL_RECT_T{0, 0, 0, 0};
    c->t_list_inset = kListInset;
    c->t_elem_inset = kElemInset;
    c->ui2_elem_height = in->ui2_elem_height;
    c->ui2_elem_dist = in->ui2_elem_dist;
    WGL_FONT_INFO_T fi{};
    // From here r carries the first error. The later fetching steps are skipped once it is set,
    // but the plain initialisers still run, because the failure path at the end hands the record
    // to destroy.
    int32_t r = sys_font(&fi);
    if (r == WGLR_OK) {
        // Both states start with the system font, so a focus change has no visible effect on the
        // font until another is set.
        c->t_font_ex.t_focused = c->t_font_ex.t_unfocused = fi;
        r = font_by_state(c);
    }
    if (r == WGLR_OK) r = sys_colors(c, kBkSys, 3, c->at_bk_clr);
    if (r == WGLR_OK) r = sys_colors(c, kListSys, 3, c->at_list_bk_clr);
    if (r == WGLR_OK) r = sys_colors(c, kTextSys, 3, c->at_text_clr);
    if (r == WGLR_OK) r = sys_colors(c, kBkSys, 3, c->at_text_bk_clr);
    if (r == WGLR_OK) r = sys_colors(c, kElemSys, 7, c->at_elem_bk_clr);
    if (r == WGLR_OK) r = wgl_lb_eimg_defaults(c->ah_elem_bk_img, &c->t_cvsst);
    // The content background always starts from the system images.
    if (r == WGLR_OK) r = tvmw::wgl::w::fetch_images(c->t_cvsst, kBkSysImg, 3, c->ah_bk_img);

    c->ui1_text_dir = 1;
    c->ui1_bidi_auto = 1;
    c->ui1_line_align = WGL_ALIGN_CENTER_TOP;
    c->t_line_rect = c->t_inner;
    c->ui1_col_num = in->ui1_col_num;
    c->pt_col = in->pt_col;
    for (uint8_t i = 0; i < in->ui1_col_num; ++i) {
        CntCol &col = c->pt_cols[i];
        // The fixed-direction style gives every column the same starting value in both of its last
        // fields.
        const uint8_t fixed = (c->ui4_style & WGL_STL_DIR_FIXED) != 0 ? 1 : 0;
        col = CntCol{in->pt_col_init[i].ui2_width, kElemInset, {}, fixed, fixed};
        col.t_attr.ui1_align = in->pt_col_init[i].ui1_align;
        wgl_lb_col_font_init(&col.t_attr, &fi, c->h_font);
        if (r == WGLR_OK) r = sys_colors(c, kCellTextSys, 7, col.t_attr.at_text_clr);
    }
    // No widget rectangle is known yet, so the first viewport height comes from the inner
    // rectangle less the list's own insets. With a height of 300 and insets of 5 it is 290; the
    // layout replaces it when a rectangle is set.
    const int64_t vh = int64_t{c->t_inner.i4_bottom} - c->t_inner.i4_top - kListInset.i4_top - kListInset.i4_bottom;
    if (r == WGLR_OK) {
        const int32_t v = wgl_vp_init(static_cast<uint16_t>(std::clamp<int64_t>(vh, 0, 0xFFFF)), c->ui2_elem_height,
                                      c->ui2_elem_dist, 0, &c->t_vp);
        // Any refusal by the viewport is reported as an invalid argument, whatever its own code
        // was.
        r = v < 0 ? WGLR_INV_ARG : WGLR_OK;
    }
    wgl_lb_sb_init(&c->t_sb);
    wgl_lb_cell_pool_init(&c->t_cells);
    anm_trq_init(&c->t_trq);
    anm_twl_init(&c->t_twl);
    c->t_anim_attr.ui4_flags = 0x02;
    c->t_anim_attr.aui1_param[0] = 0;
    c->t_anim_attr.aui1_param[1] = 100;
    // The column capacity is 32 bits wide and is cut to 0xFFFD before it is narrowed to 16.
    lb_hetsm_init(&c->t_hetsm, static_cast<uint16_t>(std::min<uint32_t>(cap, 0xFFFD)));
    if (r != WGLR_OK) {
        destroy(c);
        return r;
    }
    *ppv_inst = c;
    return WGLR_OK;
}

// The elements belong to the list, so they are walked but not freed; only their cell attributes go
// back. This has to precede destroy, as the pool lies inside the record.
TVMW_API int32_t wgl_lb_cnt_def_inst_destroy(void *pv_inst) {
    auto *c = static_cast<Cnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    int32_t first_err = WGLR_OK;
    for (WGL_LB_ELEM_T *e = c->pt_first; e != nullptr; e = e->pt_next) {
        const int32_t r = free_elem_cells(c, e);
        if (r != WGLR_OK && first_err == WGLR_OK) first_err = r;
    }
    destroy(c);
    return first_err;
}

// Sorts a command to its handler. The data size query comes before the instance check because it
// depends on the column count alone and can be answered with a null instance.
TVMW_API int32_t wgl_lb_cnt_def_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    if (ui4_cmd == WGL_CNT_LB_GET_ELEM_DATA_SIZE) {
        // The column count is taken from the low byte; 0 is refused.
        const uint8_t n = static_cast<uint8_t>(word(pv_param1));
        if (pv_param2 == nullptr || n == 0) return WGLR_INV_ARG;
        *static_cast<uint32_t *>(pv_param2) = static_cast<uint32_t>(wgl_lb_cnt_elem_data_size(n));
        return WGLR_OK;
    }
    auto *c = static_cast<Cnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    if (ui4_cmd == WGL_CMD_COMMON_SET_BIDI_BASE || ui4_cmd == WGL_CMD_COMMON_GET_BIDI_BASE)
        return bidi_cmd(c, ui4_cmd, pv_param1);
    // Bits 10 to 27 name the command's owner. The bidi commands are handled above this test, so
    // they don't depend on it.
    if (((ui4_cmd >> 10) & 0x3FFFFu) != kOwner) return WGLR_INV_CMD;
    // The low ten bits are the command's number: up to 0x2F it belongs to the widget protocol,
    // from 0x30 on to the attributes.
    const uint32_t n = ui4_cmd & 0x3FFu;
    if (n <= 0x2F) return proto_cmd(c, ui4_cmd, pv_param1, pv_param2);
    return attr_cmd(c, ui4_cmd, pv_param1, pv_param2);
}

TVMW_API int32_t wgl_lb_cnt_def_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects,
                                      uint16_t ui2_state) {
    auto *c = static_cast<Cnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    // With no room to draw, the call succeeds without touching the dirty list or the paint tick.
    if (rect_empty(c->t_elem_area) || rect_empty(c->t_inner)) return WGLR_OK;
    // A paint of the whole widget covers every dirty rectangle: the list is
    // emptied and the tick tells the widget's repaint to stop. A partial
    // paint (the widget's own repaint of one rectangle among them) keeps
    // both.
    const GL_RECT_T whole{0, 0, c->t_rect.i4_right - c->t_rect.i4_left, c->t_rect.i4_bottom - c->t_rect.i4_top};
    // A paint counts as partial only with exactly one non-empty rectangle that is smaller than the
    // widget in some direction. For a 300 by 200 widget, {0, 40, 300, 80} is partial; two
    // rectangles, or none, repaint everything.
    const bool full = ui4_rects != 1 || pt_rects == nullptr || rect_empty(pt_rects[0]) ||
                      (pt_rects[0].i4_right - pt_rects[0].i4_left >= whole.i4_right &&
                       pt_rects[0].i4_bottom - pt_rects[0].i4_top >= whole.i4_bottom);
    const GL_RECT_T upd = full ? whole : pt_rects[0];
    paint_all(c, h_gc, upd, ui2_state);
    if (full) {
        c->t_dirty.ui2_num = 0;
        c->ui4_paint_tick = x_os_get_sys_tick();
    }
    // Painting may queue scroll timers; 7 tells the caller to fetch them through get_timer_req.
    return anm_trq_check_empty(&c->t_trq) != 0 ? WGLR_OK : 7;
}

}  // extern "C"
