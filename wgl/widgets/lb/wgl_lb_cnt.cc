// The list box's default content: its record, the widget-to-content
// protocol (elements, view, dirty rectangles, timers, animation hand-over),
// the list-level attribute commands and the scroll bar's attributes.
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

namespace {

using tvmw::wgl::w::rect_empty;
using tvmw::wgl::w::word;

constexpr uint32_t kOwner = 0xC01;
constexpr uint16_t kNone = WGL_LB_NO_INDEX;
constexpr WGL_INSET_T kListInset{5, 5, 5, 5};
constexpr WGL_INSET_T kElemInset{2, 2, 2, 2};

// A column: width word, insets, the attributes its cells fall back to
// (background colours zero at creation: nothing painted), fixed direction.
using CntCol = WGL_LB_CNT_COL_T;

struct Cnt {
    uint8_t ui1_state;
    uint8_t ui1_bdr_flag;
    uint32_t ui4_style;
    uint32_t ui4_mark_mode;
    WGL_CANVAS_STATUS_T t_cvsst;
    uintptr_t z_cb_tag;
    GL_RECT_T t_rect;
    GL_RECT_T t_inner;
    GL_RECT_T t_list_area;
    GL_RECT_T t_elem_area;
    WGL_INSET_T t_bdr_inset;
    WGL_INSET_T t_list_inset;
    WGL_INSET_T t_elem_inset;
    uint16_t ui2_elem_height, ui2_elem_dist;
    WGL_LB_CNT_CB_FCT_T pf_cb;
    GL_COLOR_T at_bk_clr[3];
    GL_COLOR_T at_list_bk_clr[3];
    GL_COLOR_T at_text_clr[3];
    GL_COLOR_T at_text_bk_clr[3];
    GL_COLOR_T at_elem_bk_clr[7];
    HANDLE_T ah_elem_bk_img[WGL_LB_ELEM_BK_IMG_NUM];  // system images at creation
    HANDLE_T ah_bk_img[3];                            // content background: system images at creation
    HANDLE_T ah_list_bk_img[3];                       // list area: none at creation
    HANDLE_T h_font;
    WGL_FONT_INFO_EX_T t_font_ex;
    uint8_t ui1_text_dir;
    uint8_t ui1_mirror;
    uint8_t ui1_bidi_auto, ui1_bidi_level;
    WGL_LB_HLT_ATTR_T t_hlt_attr;
    WGL_LB_ANIM_ATTR_T t_anim_attr;
    WGL_ANIM_STATUS_T t_anim_state;  // the highlight animation's last frame, typed
    LB_HETSM_T t_hetsm;              // the highlighted element's scrolling texts
    uint8_t ui1_col_num;
    const WGL_LB_COL_T *pt_col;
    CntCol *pt_cols;
    WGL_LB_CELL_POOL_T t_cells;  // the cells' own attributes
    uint16_t ui2_elem_num;
    WGL_LB_ELEM_T *pt_first;
    const WGL_LB_ELEM_T *pt_cur;  // the paint walk's cursor, dropped on every change of the list
    uint16_t ui2_cur;
    WGL_VP_T t_vp;
    WGL_FRLM_T t_frlm;
    WGL_LB_SB_T t_sb;
    WGL_LB_SB_ATTR_T t_sb_attr;
    WGL_LB_DIRTY_LIST_T t_dirty;
    WGL_LB_MARKS_T t_hlt_marks;
    WGL_LB_MARKS_T t_scroll_marks;
    const uint16_t *pui2_hlt;
    const WGL_LB_LIST_T *pt_list;  // the widget's list, its cursor where the last change was
    ANM_TRQ_T t_trq;               // the text scroller's timer requests
    ANM_TWL_T t_twl;               // those whose timers run
    uint32_t ui4_paint_tick;
    UTF16_T *pw2s_work;
    uint32_t ui4_work_units;
    // The content text line (a message in an empty list, say): display and
    // logical buffers in one block of 2 x capacity units.
    UTF16_T *pw2s_line;
    uint16_t ui2_line_cap;
    uint16_t ui2_line_disp_len;
    uint16_t ui2_line_logic_len;
    uint16_t ui2_line_disp_off;  // where the display text starts in its buffer
    uint8_t ui1_line_align;
    GL_RECT_T t_line_rect;
    GL_RECT_T t_line_placed;
};

// The system colours of the three-entry targets and the element states.
constexpr uint8_t kBkSysImg[3] = {56, 57, 58};
constexpr uint8_t kBkSys[3] = {43, 44, 45}, kListSys[3] = {46, 47, 48}, kTextSys[3] = {40, 41, 42},
                  kElemSys[7] = {49, 50, 51, 52, 53, 54, 55}, kCellTextSys[7] = {56, 57, 58, 59, 60, 61, 62};

int32_t i32_clamp(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

uint32_t pitch(const Cnt *c) { return uint32_t{c->ui2_elem_height} + c->ui2_elem_dist; }

// y of an element's top for a view {first, offset} relative to an area's
// top, in 64 bits: an index far from the first never wraps.
int64_t elem_top(const Cnt *c, int32_t area_top, int32_t offset, uint16_t first, uint16_t index) {
    return int64_t{area_top} + offset + (int64_t{index} - first) * pitch(c);
}

uint16_t vp_size_of(const GL_RECT_T &r) {
    const int64_t h = int64_t{r.i4_bottom} - r.i4_top;
    return static_cast<uint16_t>(std::clamp<int64_t>(h, 0, 0xFFFF));
}

// The layout: list area (canvas coordinates), element area (the widget's
// own), and the viewport's height.
int32_t layout(Cnt *c) {
    GL_RECT_T la = tvmw::wgl::w::less_inset(c->t_rect, c->t_bdr_inset);
    bool ok = !rect_empty(la);
    if (ok) {
        la = tvmw::wgl::w::less_inset(la, c->t_list_inset);
        ok = !rect_empty(la);
    }
    if (!ok) {
        c->t_list_area = GL_RECT_T{0, 0, 0, 0};
        c->t_elem_area = GL_RECT_T{0, 0, 0, 0};
        const int32_t r = wgl_vp_set_vp_size(&c->t_vp, 0);
        return r < 0 ? r : WGLR_OK;
    }
    c->t_list_area = la;
    c->t_elem_area = GL_RECT_T{la.i4_left - c->t_rect.i4_left, la.i4_top - c->t_rect.i4_top,
                               la.i4_right - c->t_rect.i4_left, la.i4_bottom - c->t_rect.i4_top};
    const int32_t r = wgl_vp_set_vp_size(&c->t_vp, vp_size_of(la));
    return r < 0 ? r : WGLR_OK;
}

int32_t set_rect(Cnt *c, const GL_RECT_T *pt_rect, const WGL_INSET_T *pt_inset) {
    if (pt_rect == nullptr) return WGLR_INV_ARG;
    const GL_RECT_T &r = *pt_rect;
    if (r.i4_top > r.i4_bottom || r.i4_left > r.i4_right) return WGLR_INV_ARG;
    const int32_t w = r.i4_right - r.i4_left, h = r.i4_bottom - r.i4_top;
    const bool b_size = w != c->t_rect.i4_right - c->t_rect.i4_left || h != c->t_rect.i4_bottom - c->t_rect.i4_top;
    bool b_inset = false;
    if (pt_inset != nullptr) {
        b_inset = std::memcmp(pt_inset, &c->t_bdr_inset, sizeof *pt_inset) != 0;
        c->t_bdr_inset = *pt_inset;
    }
    if (pt_inset != nullptr || b_size) {
        const WGL_INSET_T &in = c->t_bdr_inset;
        GL_RECT_T inner{in.i4_left, in.i4_top, w - in.i4_right, h - in.i4_bottom};
        if (inner.i4_bottom < inner.i4_top || inner.i4_right < inner.i4_left) inner = GL_RECT_T{0, 0, 0, 0};
        c->t_inner = inner;
    }
    if (!b_inset && std::memcmp(&r, &c->t_rect, sizeof r) == 0) return WGLR_OK;
    c->t_rect = r;
    return layout(c);
}

// ---- Dirty rectangles -------------------------------------------------------

int64_t area(const GL_RECT_T &r) { return (int64_t{r.i4_right} - r.i4_left) * (int64_t{r.i4_bottom} - r.i4_top); }

GL_RECT_T unite(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::min(a.i4_left, b.i4_left), std::min(a.i4_top, b.i4_top), std::max(a.i4_right, b.i4_right),
                     std::max(a.i4_bottom, b.i4_bottom)};
}

// Overlapping, or sharing a whole edge (their union is exactly both).
bool mergeable(const GL_RECT_T &a, const GL_RECT_T &b) {
    const int32_t l = std::max(a.i4_left, b.i4_left), r = std::min(a.i4_right, b.i4_right);
    const int32_t t = std::max(a.i4_top, b.i4_top), bo = std::min(a.i4_bottom, b.i4_bottom);
    if (l < r && t < bo) return true;
    const bool touch = (l == r && t < bo) || (t == bo && l < r);
    return touch && area(unite(a, b)) == area(a) + area(b);
}

bool slot_empty(const GL_RECT_T &r) { return r.i4_left == r.i4_right || r.i4_top == r.i4_bottom; }

}  // namespace

extern "C" {

size_t wgl_lb_cnt_elem_data_size(uint8_t ui1_col_num) {
    return sizeof(WGL_LB_CNT_ELEM_DATA_T) + sizeof(WGL_LB_CNT_CELL_SLOT_T) * ui1_col_num;
}

void wgl_lb_dirty_add(WGL_LB_DIRTY_LIST_T *pt_list, const GL_RECT_T *pt_rect) {
    WGL_LB_DIRTY_LIST_T &d = *pt_list;
    const GL_RECT_T &r = *pt_rect;
    if (rect_empty(r)) return;
    uint16_t k = 0;
    if (d.ui2_num < WGL_LB_DIRTY_MAX) {
        k = d.ui2_num++;
        d.at_rect[k] = r;
    } else {
        d.at_rect[0] = unite(d.at_rect[0], r);
    }
    uint32_t n = 0;
    for (uint16_t i = 0; i < d.ui2_num; ++i) n += slot_empty(d.at_rect[i]) ? 0 : 1;
    bool any = false;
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
    uint16_t m = 0;
    for (uint16_t i = 0; i < d.ui2_num; ++i) {
        if (!slot_empty(d.at_rect[i])) d.at_rect[m++] = d.at_rect[i];
    }
    d.ui2_num = m;
}

}  // extern "C"

namespace {

void dirty(Cnt *c, const GL_RECT_T &r) { wgl_lb_dirty_add(&c->t_dirty, &r); }

void dirty_all(Cnt *c) {
    c->t_dirty.ui2_num = 0;
    dirty(c, GL_RECT_T{0, 0, c->t_rect.i4_right - c->t_rect.i4_left, c->t_rect.i4_bottom - c->t_rect.i4_top});
}

// The visible part of an element (canvas coordinates), made relative to
// the widget; -13 when none of it shows.
int32_t dirty_elem(Cnt *c, uint16_t index) {
    if (index >= c->ui2_elem_num) return WGLR_INV_ARG;
    const GL_RECT_T &la = c->t_list_area;
    const int64_t y = elem_top(c, la.i4_top, c->t_vp.i4_offset, c->t_vp.ui2_first, index);
    GL_RECT_T e{la.i4_left, i32_clamp(std::max<int64_t>(y, la.i4_top)), la.i4_right,
                i32_clamp(std::min<int64_t>(y + c->ui2_elem_height, la.i4_bottom))};
    if (rect_empty(e)) return WGLR_INTERNAL;
    dirty(c, GL_RECT_T{e.i4_left - c->t_rect.i4_left, e.i4_top - c->t_rect.i4_top, e.i4_right - c->t_rect.i4_left,
                       e.i4_bottom - c->t_rect.i4_top});
    return WGLR_OK;
}

void dirty_range(Cnt *c, uint16_t first, uint16_t last) {
    const WGL_VP_T &vp = c->t_vp;
    if (c->ui2_elem_num == 0 || first >= 0xFF00 || last >= 0xFF00 || first > last) return;
    if (vp.ui2_first > last || vp.ui2_last < first) return;
    const uint16_t s = std::max(first, vp.ui2_first), e = std::min(vp.ui2_last, last);
    const GL_RECT_T &ea = c->t_elem_area;
    const int64_t top = elem_top(c, ea.i4_top, vp.i4_offset, vp.ui2_first, s);
    const int64_t bottom = std::min<int64_t>(top + (int64_t{e} - s + 1) * pitch(c), ea.i4_bottom);
    dirty(c, GL_RECT_T{ea.i4_left, i32_clamp(std::max<int64_t>(top, ea.i4_top)), ea.i4_right, i32_clamp(bottom)});
}

uint32_t col_width(const Cnt *c, uint8_t col) { return c->pt_cols[col].ui2_width & WGL_LB_COL_WIDTH_MASK; }

void dirty_cell(Cnt *c, uint16_t index, uint8_t col, WGL_LB_DIRTY_LIST_T *pt_out) {
    const WGL_VP_T &vp = c->t_vp;
    if (c->ui2_elem_num == 0 || index < vp.ui2_first || index > vp.ui2_last || col >= c->ui1_col_num) return;
    const GL_RECT_T &ea = c->t_elem_area;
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
    const GL_RECT_T &ea = c->t_elem_area;
    const int64_t top = elem_top(c, ea.i4_top, offset, first, index);
    return GL_RECT_T{ea.i4_left, i32_clamp(top), ea.i4_right, i32_clamp(top + c->ui2_elem_height)};
}

// ---- Colours and fonts ------------------------------------------------------

int32_t sys_colors(Cnt *c, const uint8_t *idx, uint32_t n, GL_COLOR_T *out) {
    return tvmw::wgl::w::fetch_colors(c->t_cvsst, idx, n, out);
}

struct ClrTarget {
    GL_COLOR_T *at;
    const uint8_t *sys;
};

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
    if (info == nullptr) return sys_colors(c, t.sys, 3, t.at);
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
        HANDLE_T none[3] = {NULL_HANDLE, NULL_HANDLE, NULL_HANDLE};
        if (tgt == 1) {
            if (int32_t r = tvmw::wgl::w::fetch_images(c->t_cvsst, kBkSysImg, 3, none); r != WGLR_OK) return r;
        }
        std::memcpy(set, none, sizeof none);
        return WGLR_OK;
    }
    const uint32_t n = info->e_type == WGL_COLOR_SET_BASIC ? 2 : 3;
    if (info->e_type > WGL_COLOR_SET_EXTEND) return WGLR_OK;
    for (uint32_t i = 0; i < n; ++i) {
        if (!img_ok(info->ah_img[i])) return WGLR_INV_ARG;
    }
    set[0] = info->ah_img[0];
    set[1] = info->ah_img[1];
    set[2] = info->e_type == WGL_COLOR_SET_BASIC ? info->ah_img[0] : info->ah_img[2];
    return WGLR_OK;
}

int32_t get_color(Cnt *c, uint8_t tgt, WGL_COLOR_INFO_T *info) {
    ClrTarget t{};
    if (info == nullptr || !color_target(c, tgt, &t)) return WGLR_INV_ARG;
    std::memset(info, 0, sizeof *info);
    info->ui4_kind = WGL_COLOR_SET_STANDARD;
    for (int i = 0; i < 3; ++i) info->at_color[i] = t.at[i];
    return WGLR_OK;
}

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

uint16_t margin_of(int16_t m) { return m < 0 ? 0 : static_cast<uint16_t>(m); }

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
    WGL_LB_ANIM_ATTR_T &a = c->t_anim_attr;
    a.ui2_inset_left = h.ui2_inset_left;
    a.ui2_inset_top = h.ui2_inset_top;
    a.ui2_inset_right = h.ui2_inset_right;
    a.ui2_inset_bottom = h.ui2_inset_bottom;
    const GL_RECT_T er = elem_rect(c, im->ui2_index, rg.ui2_first, rg.i4_offset);
    *out = GL_RECT_T{i32_clamp(int64_t{er.i4_left} - h.ui2_inset_left), i32_clamp(int64_t{er.i4_top} - h.ui2_inset_top),
                     i32_clamp(int64_t{er.i4_right} + h.ui2_inset_right),
                     i32_clamp(int64_t{er.i4_bottom} + h.ui2_inset_bottom)};
    return WGLR_OK;
}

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
    uint32_t v = 0xFF01FF01u;
    if (c->ui2_elem_num > 0) {
        uint16_t f = 0, l = 0;
        if (int32_t r = wgl_vp_get_visible_range(&c->t_vp, &f, &l); r < 0) return r;
        v = uint32_t{f} << 16 | l;
    }
    (void)put_out<uint32_t>(pv1, v);
    return put_out<uint16_t>(pv2, page);
}

// The fully visible range for the visible-number commands.
int32_t visible(Cnt *c, uint16_t *f, uint16_t *l) {
    if (c->ui2_elem_num == 0) return 1;
    return wgl_vp_get_visible_range(&c->t_vp, f, l);
}

// ---- Elements -------------------------------------------------------------

void init_elem_data(const Cnt *c, WGL_LB_ELEM_T *e) {
    auto *d = static_cast<WGL_LB_CNT_ELEM_DATA_T *>(e->pv_cnt_data);
    d->at_slot = reinterpret_cast<WGL_LB_CNT_CELL_SLOT_T *>(d + 1);
    for (uint8_t i = 0; i < c->ui1_col_num; ++i) d->at_slot[i] = WGL_LB_CNT_CELL_SLOT_T{0, nullptr};
}

// Gives an element's own cell attributes back to the pool. Never stops on
// a cell.
int32_t free_elem_cells(Cnt *c, WGL_LB_ELEM_T *e) {
    auto *d = static_cast<WGL_LB_CNT_ELEM_DATA_T *>(e->pv_cnt_data);
    if (d == nullptr || d->at_slot == nullptr) return WGLR_OK;
    for (uint8_t i = 0; i < c->ui1_col_num; ++i) wgl_lb_cell_release(&c->t_cells, &d->at_slot[i].pt_attr);
    return WGLR_OK;
}

// ---- Scroll bar attributes ----------------------------------------------------

bool img_ok(HANDLE_T h) {
    if (h == NULL_HANDLE) return true;
    uint32_t w = 0, hh = 0;
    return x_wgl_img_tpl_get_size(h, &w, &hh) == WGLR_OK;
}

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
    const int64_t tw = int64_t{r.i4_right} - r.i4_left - in.i4_left - in.i4_right;
    const int64_t th = int64_t{r.i4_bottom} - r.i4_top - in.i4_top - in.i4_bottom;
    if (tw <= 0 || th <= 0) return WGLR_INV_ARG;
    WGL_LB_SB_ATTRS_T m{};
    m.ui4_mode = ((a->ui4_style & WGL_LB_SB_STL_FIXED_THUMB) != 0 ? WGL_LB_SB_MODE_FIXED : 0u) |
                 ((a->ui4_style & WGL_LB_SB_STL_APP_STATUS) != 0 ? WGL_LB_SB_MODE_APP : 0u);
    m.ui4_track_len = static_cast<uint32_t>(std::min<int64_t>(th, UINT32_MAX));
    m.ui4_thumb_size = a->ui4_thumb_size;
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
        if ((v & WGL_LB_COL_WIDTH_MASK) > WGL_LB_COL_WIDTH_MAX ||
            ((v & WGL_LB_COL_WIDTH_FLAG1) != 0 && (v & WGL_LB_COL_WIDTH_FLAG2) == 0))
            return WGLR_INV_ARG;
        col.ui2_width = v;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_COL_WIDTH: return put_out<uint16_t>(pv2, col.ui2_width);
    case WGL_CNT_LB_SET_COL_INSET: {
        const auto *in = static_cast<const WGL_INSET_T *>(pv2);
        if (in != nullptr && !inset_ok(*in)) return WGLR_INV_ARG;
        col.t_inset = in != nullptr ? *in : kElemInset;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_COL_INSET: return put_out(pv2, col.t_inset);
    case WGL_CNT_LB_SET_COL_ALIGN: {
        const auto a = static_cast<uint8_t>(word(pv2) & 0xFFu);
        if (!align_code_ok(a) || word(pv2) > 0xFFu) return WGLR_INV_ARG;
        col.t_attr.ui1_align = a;
        return WGLR_OK;
    }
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
    WGL_VP_T vp = c->t_vp;
    vp.ui2_elem_dist = dist;
    if (uint32_t{vp.ui2_elem_size} + dist == 0 || (mode == 0 && height == 0)) return WGLR_INV_ARG;
    if (mode > 1 || wgl_vp_change_element_size(&vp, mode, height, count) < 0) return WGLR_INV_ARG;
    if (vp.ui2_elem_size == 0) return WGLR_INV_ARG;
    c->t_vp = vp;
    c->ui2_elem_height = vp.ui2_elem_size;
    c->ui2_elem_dist = dist;
    c->t_sb.ui4_elem_height = vp.ui2_elem_size;
    c->t_sb.ui4_elem_dist = dist;
    c->t_sb.ui2_state |= WGL_LB_SB_STATE_DIRTY;
    return WGLR_OK;
}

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

bool align_code_ok(uint8_t a) {
    return ((a & 0xF0u) == 0x10u || (a & 0xF0u) == 0x20u || (a & 0xF0u) == 0x40u) &&
           ((a & 0x0Fu) == 0x01u || (a & 0x0Fu) == 0x02u || (a & 0x0Fu) == 0x04u);
}

// The placed rectangle of the display text in the line's rectangle; the
// mirror flag exchanges left and right.
int32_t place_line(Cnt *c) {
    int32_t w = 0, h = 0;
    if (c->ui2_line_disp_len > 0) {
        const int32_t r =
            x_fe_get_string_size(c->h_font, c->pw2s_line + c->ui2_line_disp_off, c->ui2_line_disp_len, &w, &h);
        if (r != 0 && r != -12) return r;
    }
    uint8_t a = c->ui1_line_align;
    if (c->ui1_mirror != 0 && (a & 0xF0u) != 0x20u) a = static_cast<uint8_t>((a & 0x0Fu) | ((a & 0xF0u) ^ 0x50u));
    const GL_RECT_T &R = c->t_line_rect;
    const int32_t x = R.i4_left + tvmw::wgl::w::align_h(a, R.i4_right - R.i4_left, w);
    const int32_t y = R.i4_top + tvmw::wgl::w::align_v(a, R.i4_bottom - R.i4_top, h);
    c->t_line_placed = GL_RECT_T{x, y, x + w, y + h};
    return WGLR_OK;
}

// Units before the first line feed, from the start or from the end.
uint32_t count_to_lf(const UTF16_T *t, uint32_t n, bool b_from_end) {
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
    if (t == nullptr && m != 0) return WGLR_INV_ARG;
    if (m > 16383) return WGLR_INV_ARG;
    c->ui2_line_disp_len = c->ui2_line_logic_len = 0;
    if (t == nullptr || m == 0) return WGLR_OK;
    if (4 * m > c->ui2_line_cap) {
        x_mem_free(c->pw2s_line);
        c->pw2s_line = static_cast<UTF16_T *>(x_mem_calloc(2 * 4 * size_t{m}, sizeof(UTF16_T)));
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
        const uint32_t k = std::min(count_to_lf(logic, n, rtl), m);
        std::memcpy(c->pw2s_line, rtl ? logic + n - k : logic, sizeof(UTF16_T) * k);
        c->ui2_line_disp_off = 0;
        c->ui2_line_disp_len = static_cast<uint16_t>(k);
    } else {
        std::memset(c->pw2s_line, 0, sizeof(UTF16_T) * c->ui2_line_cap);
        uint8_t base[2] = {c->ui1_bidi_auto, c->ui1_bidi_level};
        uint16_t len = 0;
        // The display buffer holds the capacity: the cut logical text fits.
        if (int32_t r = reorder_arabic(logic, 0, c->ui1_bidi_auto == 0 ? base : nullptr, c->pw2s_line, &len); r != 0)
            return r;
        c->ui1_bidi_auto = 1;
        c->ui1_bidi_level = 0;
        uint32_t rl = 0;
        while (rl < n && c->pw2s_line[rl] != 0) ++rl;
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
    if (out == nullptr) return WGLR_INV_ARG;
    *out = WGL_LB_TIMER_REQ_T{0, 0, 0};
    if (anm_trq_check_empty(&c->t_trq) != 0) return 8;
    WGL_LB_TREQ_T req{};
    uint16_t id = 0;
    if (int32_t r = anm_trq_get(&c->t_trq, &req, &id); r != WGLR_OK) return r;
    anm_twl_del_by_parse(&c->t_twl, lb_tool_twl_gc_fct, x_os_get_sys_tick());
    if (int32_t r = anm_twl_append(&c->t_twl, id, &req); r != WGLR_OK) return r;
    *out = WGL_LB_TIMER_REQ_T{req.ui4_mode, id, req.ui4_delay_ms};
    return WGLR_OK;
}

// The first highlighted element among the visible ones; none: the count.
uint16_t visible_hlt(Cnt *c) {
    const WGL_VP_T &vp = c->t_vp;
    if (c->ui2_elem_num == 0 || vp.ui2_first > vp.ui2_last || vp.ui2_last >= c->ui2_elem_num) return c->ui2_elem_num;
    const WGL_LB_ELEM_T *e = elem_at(c, vp.ui2_first);
    for (uint32_t i = vp.ui2_first; e != nullptr && i <= vp.ui2_last; ++i, e = e->pt_next) {
        if ((e->ui1_state & WGL_LB_ELEM_STATE_HLT) != 0) return static_cast<uint16_t>(i);
    }
    return c->ui2_elem_num;
}

int32_t timer_fired(Cnt *c, const WGL_LB_TIMER_FIRED_T *f) {
    if (f == nullptr) return WGLR_INV_ARG;
    WGL_LB_TREQ_T req{};
    if (int32_t r = anm_twl_get(&c->t_twl, f->ui2_id, &req); r != WGLR_OK) return r;
    if (c->t_twl.ui2_count > 0) return WGLR_OK;
    if (req.ui4_zero != 0 || req.ui4_col >= c->ui1_col_num) return WGLR_INTERNAL;
    const uint16_t h = visible_hlt(c);
    if (h >= c->ui2_elem_num) return WGLR_OK;
    if (int32_t r = dirty_elem(c, h); r != WGLR_OK) return r;
    return 5;
}

// ---- Markers ---------------------------------------------------------------

// The rectangle of a marker image at a point; empty without an image or a
// size.
GL_RECT_T mark_rect(HANDLE_T h, int32_t x, int32_t y) {
    uint32_t w = 0, hh = 0;
    if (h == NULL_HANDLE || x_wgl_img_tpl_get_size(h, &w, &hh) != WGLR_OK) return GL_RECT_T{0, 0, 0, 0};
    return GL_RECT_T{x, y, i32_clamp(int64_t{x} + w), i32_clamp(int64_t{y} + hh)};
}

// Both points' on and off images, each point's union added.
void dirty_marks(Cnt *c, const WGL_LB_MARKS_T &m) {
    for (int k = 0; k < 2; ++k) {
        const int32_t x = k == 0 ? m.i4_x1 : m.i4_x2, y = k == 0 ? m.i4_y1 : m.i4_y2;
        const GL_RECT_T on = mark_rect(m.ah_img[2 * k], x, y), off = mark_rect(m.ah_img[2 * k + 1], x, y);
        const GL_RECT_T u = rect_empty(on) ? off : rect_empty(off) ? on : unite(on, off);
        dirty(c, u);
    }
}

int32_t set_marks(Cnt *c, WGL_LB_MARKS_T *pt_marks, const WGL_LB_MARKS_T *given, bool b_repaint, bool b_always) {
    const WGL_LB_MARKS_T m = given != nullptr ? *given : WGL_LB_MARKS_T{};
    for (HANDLE_T h : m.ah_img) {
        uint32_t w = 0, hh = 0;
        if (h != NULL_HANDLE && x_wgl_img_tpl_get_size(h, &w, &hh) != WGLR_OK) return WGLR_INV_ARG;
    }
    const bool b_dirty = b_repaint || b_always;
    if (b_dirty) dirty_marks(c, *pt_marks);
    *pt_marks = m;
    if (b_dirty) dirty_marks(c, *pt_marks);
    return b_repaint ? 5 : WGLR_OK;
}

// After an element came or went the paint cursor takes the widget list's
// cursor, which is where the change was (none without the list): the next
// paint walks from there, not from the first element.
void follow_list_cursor(Cnt *c) {
    const WGL_LB_LIST_T *l = c->pt_list;
    const bool ok = l != nullptr && l->pt_cur != nullptr && l->ui2_num == c->ui2_elem_num && l->ui2_cur < l->ui2_num;
    c->pt_cur = ok ? l->pt_cur : nullptr;
    c->ui2_cur = ok ? l->ui2_cur : 0;
}

int32_t proto_cmd(Cnt *c, uint32_t cmd, void *pv1, void *pv2) {
    const uint16_t idx = static_cast<uint16_t>(word(pv1) & 0xFFFFu);
    switch (cmd) {
    case WGL_CNT_LB_SET_RECT: return set_rect(c, static_cast<const GL_RECT_T *>(pv1), static_cast<WGL_INSET_T *>(pv2));
    case WGL_CNT_LB_GET_RECT: return put_out(pv1, c->t_rect);
    case WGL_CNT_LB_SET_STATE: c->ui1_state = static_cast<uint8_t>(word(pv1)); return font_by_state(c);
    case WGL_CNT_LB_ELEM_ADDED: {
        auto *e = static_cast<WGL_LB_ELEM_T *>(pv2);
        if (e == nullptr || pv1 == nullptr) return WGLR_INV_ARG;
        if (int32_t r = wgl_vp_add_elem(&c->t_vp); r < 0) return r;
        init_elem_data(c, e);
        ++c->ui2_elem_num;
        c->pt_first = static_cast<WGL_LB_ELEM_T *>(pv1);
        follow_list_cursor(c);
        return WGLR_OK;
    }
    case WGL_CNT_LB_ELEM_REMOVED: {
        auto *e = static_cast<WGL_LB_ELEM_T *>(pv2);
        if (e == nullptr || c->ui2_elem_num == 0) return WGLR_INV_ARG;
        const int32_t r = free_elem_cells(c, e);
        if (lb_hetsm_check_marker(&c->t_hetsm, e) != 0) (void)lb_hetsm_reset(&c->t_hetsm, nullptr);  // active
        if (int32_t v = wgl_vp_del_elem(&c->t_vp); v < 0) return v;
        --c->ui2_elem_num;
        c->pt_first = static_cast<WGL_LB_ELEM_T *>(pv1);
        follow_list_cursor(c);
        return r;
    }
    case WGL_CNT_LB_SHOW_CENTER: return vp_err(wgl_vp_ensure_visible_prefer_center(&c->t_vp, idx));
    case WGL_CNT_LB_SHOW_MIN_MOVE: {
        const auto *im = static_cast<const WGL_LB_INDEX_MARGIN_T *>(pv1);
        if (im == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        WGL_VP_RANGE_T rg{};
        return vp_err(wgl_vp_check_visibility_minimal_move(&c->t_vp, im->ui2_index, margin_of(im->i2_margin), 1,
                                                           static_cast<uint8_t *>(pv2), &rg));
    }
    case WGL_CNT_LB_SHOW_PAGE: {
        if (pv2 == nullptr) return WGLR_INV_ARG;
        WGL_VP_RANGE_T rg{};
        return vp_err(wgl_vp_check_visibility_no_scroll(&c->t_vp, idx, 1, static_cast<uint8_t *>(pv2), &rg));
    }
    case WGL_CNT_LB_SHOW_LAST_PAGE:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        return vp_err(wgl_vp_show_last_page(&c->t_vp, static_cast<uint8_t *>(pv1)));
    case WGL_CNT_LB_SET_VIEW: {
        const uint16_t slot = static_cast<uint16_t>(word(pv2) & 0xFFFFu);
        if (idx >= c->ui2_elem_num || slot >= c->ui2_elem_num) return WGLR_OK;
        return vp_err(wgl_vp_move_visible(&c->t_vp, idx, slot));
    }
    case WGL_CNT_LB_GET_VIEW: return get_view(c, pv1, pv2);
    case WGL_CNT_LB_SET_COLOR:
        return set_color(c, static_cast<uint8_t>(word(pv1)), static_cast<const WGL_COLOR_INFO_T *>(pv2));
    case WGL_CNT_LB_GET_COLOR:
        return get_color(c, static_cast<uint8_t>(word(pv1)), static_cast<WGL_COLOR_INFO_T *>(pv2));
    case WGL_CNT_LB_SET_IMAGE:
        return set_image(c, static_cast<uint8_t>(word(pv1)), static_cast<const WGL_IMG_INFO_T *>(pv2));
    case WGL_CNT_LB_GET_IMAGE: {
        auto *out = static_cast<WGL_IMG_INFO_T *>(pv2);
        const uint8_t tgt = static_cast<uint8_t>(word(pv1));
        if (out == nullptr || (tgt != 1 && tgt != 0x81)) return WGLR_INV_ARG;
        const HANDLE_T *set = tgt == 1 ? c->ah_bk_img : c->ah_list_bk_img;
        *out = WGL_IMG_INFO_T{};
        out->e_type = WGL_COLOR_SET_STANDARD;
        for (int i = 0; i < 3; ++i) out->ah_img[i] = set[i];
        return WGLR_OK;
    }
    case WGL_CNT_LB_SET_FONT: {
        WGL_FONT_INFO_T fi{};
        if (pv1 != nullptr) {
            fi = *static_cast<const WGL_FONT_INFO_T *>(pv1);
        } else if (int32_t r = sys_font(&fi); r != WGLR_OK) {
            return r;
        }
        const WGL_FONT_INFO_EX_T old = c->t_font_ex;
        c->t_font_ex.e_type = 0;
        c->t_font_ex.t_focused = c->t_font_ex.t_unfocused = fi;
        const int32_t r = font_by_state(c);
        if (r < 0) c->t_font_ex = old;
        return r < 0 ? r : WGLR_OK;
    }
    case WGL_CNT_LB_GET_FONT:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        return wgl_frlm_get_info(&c->t_frlm, c->h_font, static_cast<WGL_FONT_INFO_T *>(pv1));
    case WGL_CNT_LB_SET_FONT_EX: {
        WGL_FONT_INFO_EX_T fx{};
        if (pv1 != nullptr) {
            fx = *static_cast<const WGL_FONT_INFO_EX_T *>(pv1);
            if (fx.e_type != 0) return WGLR_INV_ARG;
        } else {
            if (int32_t r = sys_font(&fx.t_focused); r != WGLR_OK) return r;
            fx.t_unfocused = fx.t_focused;
        }
        const WGL_FONT_INFO_EX_T old = c->t_font_ex;
        c->t_font_ex = fx;
        const int32_t r = font_by_state(c);
        if (r < 0) c->t_font_ex = old;
        return r < 0 ? r : WGLR_OK;
    }
    case WGL_CNT_LB_GET_FONT_EX: return put_out(pv1, c->t_font_ex);
    case WGL_CNT_LB_SET_BDR_INSET: {
        if (pv1 == nullptr) return WGLR_INV_ARG;
        const GL_RECT_T r = c->t_rect;
        return set_rect(c, &r, static_cast<const WGL_INSET_T *>(pv1));
    }
    case WGL_CNT_LB_ALL_REMOVED: {
        // Every element's cells go back even after a failing one; the
        // first failure is the answer.
        int32_t first_err = WGLR_OK;
        for (WGL_LB_ELEM_T *e = c->pt_first; e != nullptr; e = e->pt_next) {
            const int32_t r = free_elem_cells(c, e);
            if (r != WGLR_OK && first_err == WGLR_OK) first_err = r;
        }
        c->ui2_elem_num = 0;
        c->pt_first = nullptr;
        c->pt_cur = nullptr;
        (void)lb_hetsm_reset(&c->t_hetsm, nullptr);  // inactive without text columns: nothing to free
        (void)wgl_vp_clear(&c->t_vp);                // refuses only a record it never had
        return first_err;
    }
    case WGL_CNT_LB_SET_BDR_FLAG:
        c->ui1_bdr_flag = (word(pv1) & 0xFFu) != 0 ? static_cast<uint8_t>(c->ui1_bdr_flag | 1u)
                                                   : static_cast<uint8_t>(c->ui1_bdr_flag & ~1u);
        return WGLR_OK;
    case WGL_CNT_LB_DIRTY_HLT_MARKS: dirty_marks(c, c->t_hlt_marks); return WGLR_OK;
    case WGL_CNT_LB_DIRTY_ELEM:
    case WGL_CNT_LB_DIRTY_HLT_ELEM: return dirty_elem(c, idx);
    case WGL_CNT_LB_DIRTY_RANGE: {
        const auto *rg = static_cast<const WGL_LB_RANGE_T *>(pv1);
        if (rg == nullptr) return WGLR_INV_ARG;
        dirty_range(c, rg->ui2_first, rg->ui2_last);
        return WGLR_OK;
    }
    case WGL_CNT_LB_DIRTY_ALL: dirty_all(c); return WGLR_OK;
    case WGL_CNT_LB_TAKE_CELL_DIRTY: {
        const auto *ref = static_cast<const WGL_LB_CELL_REF_T *>(pv1);
        auto *out = static_cast<WGL_LB_DIRTY_LIST_T *>(pv2);
        if (ref == nullptr || out == nullptr) return WGLR_INV_ARG;
        *out = c->t_dirty;
        c->t_dirty.ui2_num = 0;
        dirty_cell(c, ref->ui2_index, ref->ui1_col, out);
        return WGLR_OK;
    }
    case WGL_CNT_LB_TAKE_DIRTY:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        *static_cast<WGL_LB_DIRTY_LIST_T *>(pv1) = c->t_dirty;
        c->t_dirty.ui2_num = 0;
        return WGLR_OK;
    case WGL_CNT_LB_GET_PAINT_TICK: return put_out<uint32_t>(pv1, c->ui4_paint_tick);
    case WGL_CNT_LB_GET_TIMER_REQ: return get_timer_req(c, static_cast<WGL_LB_TIMER_REQ_T *>(pv1));
    case WGL_CNT_LB_TIMER_FIRED: return timer_fired(c, static_cast<const WGL_LB_TIMER_FIRED_T *>(pv1));
    case WGL_CNT_LB_SET_CLR_CFG:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        wgl_cvsst_update_clr_cfg(&c->t_cvsst, static_cast<const WGL_CANVAS_CLR_CFG_T *>(pv1));
        return WGLR_OK;
    case WGL_CNT_LB_SET_TEXT_DIR: {
        const uint32_t d = word(pv1);
        if (d != 1 && d != 2) return WGLR_INV_ARG;
        if ((c->ui4_style & WGL_STL_DIR_FIXED) != 0 || d == c->ui1_text_dir) return WGLR_OK;
        c->ui1_text_dir = static_cast<uint8_t>(d);
        if ((c->ui4_style & WGL_STL_ALIGN_KEEP) == 0) c->ui1_mirror ^= 1u;
        return c->ui2_line_disp_len > 0 ? place_line(c) : WGLR_OK;
    }
    case WGL_CNT_LB_GET_TEXT_DIR: return put_out<uint32_t>(pv1, c->ui1_text_dir);
    case WGL_CNT_LB_GET_ELEM_RECT: {
        auto *out = static_cast<GL_RECT_T *>(pv2);
        if (out == nullptr) return WGLR_INV_ARG;
        if (idx >= c->ui2_elem_num) {
            *out = GL_RECT_T{0, 0, 0, 0};
            return WGLR_INV_ARG;
        }
        *out = elem_rect(c, idx, c->t_vp.ui2_first, c->t_vp.i4_offset);
        return WGLR_OK;
    }
    case WGL_CNT_LB_CHECK_PAGE: return check_cmd(c, true, pv1, pv2);
    case WGL_CNT_LB_CHECK_MIN_MOVE: return check_cmd(c, false, pv1, pv2);
    case WGL_CNT_LB_GET_WORK_BUF: return put_out<UTF16_T *>(pv1, c->pw2s_work);
    case WGL_CNT_LB_GET_TARGET_RECT:
        return target_rect(c, static_cast<const WGL_LB_INDEX_MARGIN_T *>(pv1), static_cast<GL_RECT_T *>(pv2));
    case WGL_CNT_LB_SET_ANIM_PARAM:
        c->t_anim_attr.aui1_param[0] = static_cast<uint8_t>(word(pv1));
        c->t_anim_attr.aui1_param[1] = static_cast<uint8_t>(word(pv2));
        return WGLR_OK;
    case WGL_CNT_LB_GET_ANIM_PARAM:
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint8_t *>(pv1) = c->t_anim_attr.aui1_param[0];
        *static_cast<uint8_t *>(pv2) = c->t_anim_attr.aui1_param[1];
        return WGLR_OK;
    case WGL_CNT_LB_SET_ANIM_STATE:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        std::memcpy(&c->t_anim_state, pv1, sizeof c->t_anim_state);
        return WGLR_OK;
    case WGL_CNT_LB_ADD_DIRTY: {
        const auto *a = static_cast<const WGL_LB_ADD_DIRTY_T *>(pv1);
        if (a == nullptr || (a->ui4_num > 0 && a->pt_rects == nullptr)) return WGLR_INV_ARG;
        const uint32_t n = std::min<uint32_t>(a->ui4_num, WGL_LB_ADD_DIRTY_MAX);
        for (uint32_t i = 0; i < n; ++i) dirty(c, a->pt_rects[i]);
        return WGLR_OK;
    }
    case WGL_CNT_LB_SET_CB: c->pf_cb = reinterpret_cast<WGL_LB_CNT_CB_FCT_T>(pv1); return WGLR_OK;
    case WGL_CNT_LB_CALL_CB: {
        if (pv1 == nullptr || pv2 == nullptr) return WGLR_INV_ARG;
        if (c->pf_cb == nullptr) return WGLR_OK;
        const auto *ab = static_cast<const uint32_t *>(pv2);
        c->pf_cb(c->z_cb_tag, wgl_cur_thread_is_mw_thread() ? 1 : 0, *static_cast<const uint8_t *>(pv1), ab[0], ab[1]);
        return WGLR_OK;
    }
    case WGL_CNT_LB_SET_CB_TAG:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        c->z_cb_tag = *static_cast<const uintptr_t *>(pv1);
        return WGLR_OK;
    default: return WGLR_INV_CMD;
    }
}

// The font attribute commands, the column fonts and images and the cells'
// own attributes: the column and the element (walked to from the content's
// cursor) are found and checked here, the rest is wgl_lb_cell.cc's.
int32_t cell_attr_cmd(Cnt *c, uint32_t cmd, void *pv1, void *pv2) {
    const uint32_t p1 = word(pv1);
    WGL_LB_CELL_CTX_T x{&c->t_cells, &c->t_frlm, &c->t_font_ex, nullptr, 0, nullptr};
    auto column = [&](uint32_t col) {
        if (col >= c->ui1_col_num) return false;
        x.pt_col = &c->pt_cols[col];
        x.b_text = c->pt_col[col].ui4_col_type == WGL_LB_COL_TYPE_TEXT ? 1 : 0;
        return true;
    };
    auto cell = [&](uint32_t index, uint32_t col) {
        if (index >= c->ui2_elem_num || !column(col)) return false;
        const WGL_LB_ELEM_T *e = elem_at(c, static_cast<uint16_t>(index));
        auto *d = e != nullptr ? static_cast<WGL_LB_CNT_ELEM_DATA_T *>(e->pv_cnt_data) : nullptr;
        if (d == nullptr || d->at_slot == nullptr) return false;
        x.ppt_cell = &d->at_slot[col].pt_attr;
        return true;
    };
    switch (cmd) {
    case WGL_CNT_LB_SET_FONT_ATTR: {
        if (p1 == 0 || (p1 == 1 && pv2 == nullptr)) return WGLR_INV_ARG;
        if (p1 != 1) return WGLR_OK;  // the only kind there is
        const WGL_FONT_ATTR_T fa{0, *static_cast<const UTF16_T *>(pv2)};
        return wgl_frlm_change_font_attr(&c->t_frlm, &c->h_font, &fa, WGL_FONT_ATTR_UNRECOG_CHAR);
    }
    case WGL_CNT_LB_SET_COL_FONT_ATTR:
        if (!column(p1 & 0xFFu)) return WGLR_INV_ARG;
        return wgl_lb_col_cmd(&x, cmd, static_cast<uint8_t>(p1 >> 8), pv2);
    case WGL_CNT_LB_SET_COL_BK_IMAGE:
    case WGL_CNT_LB_GET_COL_BK_IMAGE:
    case WGL_CNT_LB_SET_COL_FONT:
    case WGL_CNT_LB_GET_COL_FONT:
    case WGL_CNT_LB_SET_COL_FONT_SET:
    case WGL_CNT_LB_GET_COL_FONT_SET:
    case WGL_CNT_LB_SET_COL_DIR_FIXED:
    case WGL_CNT_LB_SET_COL_RESERVED:
        if (!column(p1)) return WGLR_INV_ARG;
        return wgl_lb_col_cmd(&x, cmd, 0, pv2);
    case WGL_CNT_LB_RESET_CELL:
        if (!cell(p1 & 0xFFFFu, word(pv2) & 0xFFu)) return WGLR_INV_ARG;
        return wgl_lb_cell_cmd(&x, cmd, 0, nullptr);
    case WGL_CNT_LB_SET_CELL_COLOR:
    case WGL_CNT_LB_GET_CELL_COLOR:
    case WGL_CNT_LB_CLR_CELL_COLOR:
    case WGL_CNT_LB_IS_CELL_COLOR_DEF:
        if (!cell(p1 >> 16, (p1 >> 8) & 0xFFu)) return WGLR_INV_ARG;
        return wgl_lb_cell_cmd(&x, cmd, static_cast<uint8_t>(p1), pv2);
    default:
        if (cmd < WGL_CNT_LB_IS_CELL_DEFAULT || cmd > WGL_CNT_LB_IS_CELL_FONT_SET_DEF ||
            cmd == WGL_CNT_LB_SET_COL_FONT_SET || cmd == WGL_CNT_LB_GET_COL_FONT_SET)
            return WGLR_INV_CMD;
        if (!cell(p1 >> 16, p1 & 0xFFu)) return WGLR_INV_ARG;
        return wgl_lb_cell_cmd(&x, cmd, 0, pv2);
    }
}

int32_t attr_cmd(Cnt *c, uint32_t cmd, void *pv1, void *pv2) {
    switch (cmd) {
    case WGL_CNT_LB_SET_INSET: {
        const WGL_INSET_T in = pv1 != nullptr ? *static_cast<const WGL_INSET_T *>(pv1) : kListInset;
        if (!inset_ok(in)) return WGLR_INV_ARG;
        c->t_list_inset = in;
        return layout(c);
    }
    case WGL_CNT_LB_GET_INSET: return put_out(pv1, c->t_list_inset);
    case WGL_CNT_LB_SET_TEXT: return set_line(c, static_cast<const UTF16_T *>(pv1), word(pv2) & 0xFFFFu);
    case WGL_CNT_LB_GET_TEXT: {
        const uint32_t cap = word(pv2) & 0xFFFFu;
        if (pv1 == nullptr) return WGLR_INV_ARG;
        if (c->ui2_line_logic_len >= cap) return WGLR_BUF_TOO_SMALL;
        auto *out = static_cast<UTF16_T *>(pv1);
        if (c->ui2_line_logic_len > 0) std::memcpy(out, line_logic(c), sizeof(UTF16_T) * c->ui2_line_logic_len);
        out[c->ui2_line_logic_len] = 0;
        return WGLR_OK;
    }
    case WGL_CNT_LB_SET_TEXT_RECT: {
        const auto *lr = static_cast<const WGL_LB_TEXT_RECT_T *>(pv1);
        if (lr != nullptr && (!align_code_ok(lr->ui1_align) || rect_empty(lr->t_rect))) return WGLR_INV_ARG;
        c->t_line_rect = lr != nullptr ? lr->t_rect : c->t_inner;
        c->ui1_line_align = lr != nullptr ? lr->ui1_align : WGL_ALIGN_CENTER_TOP;
        return c->ui2_line_disp_len > 0 ? place_line(c) : WGLR_OK;
    }
    case WGL_CNT_LB_GET_TEXT_RECT: return put_out(pv1, WGL_LB_TEXT_RECT_T{c->t_line_rect, c->ui1_line_align});
    case WGL_CNT_LB_GET_ELEM_HEIGHT: return put_out<uint16_t>(pv1, c->ui2_elem_height);
    case WGL_CNT_LB_GET_ELEM_DIST: return put_out<uint16_t>(pv1, c->ui2_elem_dist);
    case WGL_CNT_LB_SET_ELEM_INSET: {
        const WGL_INSET_T in = pv1 != nullptr ? *static_cast<const WGL_INSET_T *>(pv1) : kElemInset;
        if (!inset_ok(in)) return WGLR_INV_ARG;
        c->t_elem_inset = in;
        return WGLR_OK;
    }
    case WGL_CNT_LB_GET_ELEM_INSET: return put_out(pv1, c->t_elem_inset);
    case WGL_CNT_LB_SET_ELEM_BK_COLOR:
        if ((word(pv1) & 0xFFu) != 1) return WGLR_INV_ARG;
        if (pv2 == nullptr) return sys_colors(c, kElemSys, 7, c->at_elem_bk_clr);
        std::memcpy(c->at_elem_bk_clr, pv2, sizeof c->at_elem_bk_clr);
        return WGLR_OK;
    case WGL_CNT_LB_GET_ELEM_BK_COLOR:
        if ((word(pv1) & 0xFFu) != 1 || pv2 == nullptr) return WGLR_INV_ARG;
        std::memcpy(pv2, c->at_elem_bk_clr, sizeof c->at_elem_bk_clr);
        return WGLR_OK;
    case WGL_CNT_LB_SET_COL_WIDTH:
    case WGL_CNT_LB_GET_COL_WIDTH:
    case WGL_CNT_LB_SET_COL_INSET:
    case WGL_CNT_LB_GET_COL_INSET:
    case WGL_CNT_LB_SET_COL_ALIGN:
    case WGL_CNT_LB_GET_COL_ALIGN: return col_attr(c, cmd, word(pv1), pv2);
    case WGL_CNT_LB_SET_COL_COLOR:
    case WGL_CNT_LB_GET_COL_COLOR: {
        const uint32_t tgt = word(pv1) & 0xFFu, col = (word(pv1) >> 16) & 0xFFu;
        if (col >= c->ui1_col_num || (tgt != 1 && tgt != 2)) return WGLR_INV_ARG;
        if (tgt == 2 && c->pt_col[col].ui4_col_type != WGL_LB_COL_TYPE_TEXT) return WGLR_INV_CMD;
        GL_COLOR_T *set = tgt == 1 ? c->pt_cols[col].t_attr.at_bk_clr : c->pt_cols[col].t_attr.at_text_clr;
        if (cmd == WGL_CNT_LB_GET_COL_COLOR) {
            if (pv2 == nullptr) return WGLR_INV_ARG;
            std::memcpy(pv2, set, sizeof(GL_COLOR_T) * 7);
            return WGLR_OK;
        }
        if (pv2 != nullptr) {
            std::memcpy(set, pv2, sizeof(GL_COLOR_T) * 7);
            return WGLR_OK;
        }
        if (tgt == 1) {
            std::memcpy(set, c->at_elem_bk_clr, sizeof(GL_COLOR_T) * 7);
            return WGLR_OK;
        }
        return sys_colors(c, kCellTextSys, 7, set);
    }
    case WGL_CNT_LB_GET_VISIBLE_NUM:
    case WGL_CNT_LB_GET_FIRST_VISIBLE:
    case WGL_CNT_LB_GET_LAST_VISIBLE: {
        if (pv1 == nullptr) return WGLR_INV_ARG;
        uint16_t f = 0, l = 0;
        const int32_t r = visible(c, &f, &l);
        if (r < 0) return r;
        const bool none = r == 1;
        const uint16_t v = cmd == WGL_CNT_LB_GET_VISIBLE_NUM     ? (none ? 0 : static_cast<uint16_t>(l - f + 1))
                           : none                                ? kNone
                           : cmd == WGL_CNT_LB_GET_FIRST_VISIBLE ? f
                                                                 : l;
        return put_out<uint16_t>(pv1, v);
    }
    case WGL_CNT_LB_SET_ELEM_SIZE: {
        const auto *s = static_cast<const WGL_LB_ELEM_SIZE_T *>(pv1);
        if (s == nullptr) return WGLR_INV_ARG;
        return change_size(c, s->ui1_mode, s->ui2_height, s->ui2_count, c->ui2_elem_dist);
    }
    case WGL_CNT_LB_SET_ELEM_DIST:
        return change_size(c, 0, c->ui2_elem_height, 0, static_cast<uint16_t>(word(pv1) & 0xFFFFu));
    case WGL_CNT_LB_SET_MARK_MODE:
        if (word(pv1) > 3) return WGLR_INV_ARG;
        c->ui4_mark_mode = word(pv1);
        return WGLR_OK;
    case WGL_CNT_LB_GET_MARK_MODE: return put_out<uint32_t>(pv1, c->ui4_mark_mode);
    case WGL_CNT_LB_SET_ELEM_BK_IMAGE:
        return wgl_lb_eimg_set(c->ah_elem_bk_img, static_cast<const HANDLE_T *>(pv1), &c->t_cvsst);
    case WGL_CNT_LB_GET_ELEM_BK_IMAGE: return wgl_lb_eimg_get(c->ah_elem_bk_img, static_cast<HANDLE_T *>(pv1));
    case WGL_CNT_LB_SET_HLT_MARKS:
        return set_marks(c, &c->t_hlt_marks, static_cast<const WGL_LB_MARKS_T *>(pv1), (word(pv2) & 0xFFu) != 0, false);
    case WGL_CNT_LB_GET_HLT_MARKS: return put_out(pv1, c->t_hlt_marks);
    case WGL_CNT_LB_SET_SCROLL_MARKS:
        return set_marks(c, &c->t_scroll_marks, static_cast<const WGL_LB_MARKS_T *>(pv1), (word(pv2) & 0xFFu) != 0,
                         true);
    case WGL_CNT_LB_GET_SCROLL_MARKS: return put_out(pv1, c->t_scroll_marks);
    case WGL_CNT_LB_SET_SB: return set_sb(c, static_cast<const WGL_LB_SB_ATTR_T *>(pv1));
    case WGL_CNT_LB_SET_HLT_ATTR: return set_hlt_attr(c, static_cast<const WGL_LB_HLT_ATTR_T *>(pv1));
    case WGL_CNT_LB_GET_HLT_ATTR: return put_out(pv1, c->t_hlt_attr);
    case WGL_CNT_LB_SET_ANIM_ATTR:
        if (pv1 == nullptr) return WGLR_INV_ARG;
        c->t_anim_attr = *static_cast<const WGL_LB_ANIM_ATTR_T *>(pv1);
        return WGLR_OK;
    case WGL_CNT_LB_GET_ANIM_ATTR: return put_out(pv1, c->t_anim_attr);
    case WGL_CNT_LB_GET_SB: return put_out(pv1, c->t_sb_attr);
    case WGL_CNT_LB_SET_SB_STATUS: {
        const auto *s = static_cast<const WGL_LB_SB_STATUS_T *>(pv1);
        if (s == nullptr) return WGLR_INV_ARG;
        return wgl_lb_sb_set_status(&c->t_sb, s->ui4_visible, s->ui4_total, s->ui4_position);
    }
    default: return cell_attr_cmd(c, cmd, pv1, pv2);
    }
}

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

}  // namespace

extern "C" {

TVMW_API int32_t wgl_lb_cnt_def_inst_create(void **ppv_inst, void *pv_create) {
    if (ppv_inst == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    const auto *ci = static_cast<const WGL_CONTENT_CREATE_INFO_T *>(pv_create);
    if (ci == nullptr || ci->pt_cvsst == nullptr) return WGLR_INV_ARG;
    const auto *in = reinterpret_cast<const WGL_LB_CNT_INIT_T *>(ci->ui4_style);
    if (in == nullptr || in->ui1_col_num == 0 || in->pt_col == nullptr || in->pt_col_init == nullptr)
        return WGLR_INV_ARG;
    uint32_t cap = 0;
    for (uint8_t i = 0; i < in->ui1_col_num; ++i) {
        if (in->pt_col[i].ui4_col_type == WGL_LB_COL_TYPE_TEXT) cap = std::max(cap, in->pt_col[i].ui4_text_cap);
    }
    const uint32_t units = cap + 1;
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
    int32_t r = sys_font(&fi);
    if (r == WGLR_OK) {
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
        const uint8_t fixed = (c->ui4_style & WGL_STL_DIR_FIXED) != 0 ? 1 : 0;
        col = CntCol{in->pt_col_init[i].ui2_width, kElemInset, {}, fixed, fixed};
        col.t_attr.ui1_align = in->pt_col_init[i].ui1_align;
        wgl_lb_col_font_init(&col.t_attr, &fi, c->h_font);
        if (r == WGLR_OK) r = sys_colors(c, kCellTextSys, 7, col.t_attr.at_text_clr);
    }
    const int64_t vh = int64_t{c->t_inner.i4_bottom} - c->t_inner.i4_top - kListInset.i4_top - kListInset.i4_bottom;
    if (r == WGLR_OK) {
        const int32_t v = wgl_vp_init(static_cast<uint16_t>(std::clamp<int64_t>(vh, 0, 0xFFFF)), c->ui2_elem_height,
                                      c->ui2_elem_dist, 0, &c->t_vp);
        r = v < 0 ? WGLR_INV_ARG : WGLR_OK;
    }
    wgl_lb_sb_init(&c->t_sb);
    wgl_lb_cell_pool_init(&c->t_cells);
    anm_trq_init(&c->t_trq);
    anm_twl_init(&c->t_twl);
    c->t_anim_attr.ui4_flags = 0x02;
    c->t_anim_attr.aui1_param[0] = 0;
    c->t_anim_attr.aui1_param[1] = 100;
    lb_hetsm_init(&c->t_hetsm, static_cast<uint16_t>(std::min<uint32_t>(cap, 0xFFFD)));
    if (r != WGLR_OK) {
        destroy(c);
        return r;
    }
    *ppv_inst = c;
    return WGLR_OK;
}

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

TVMW_API int32_t wgl_lb_cnt_def_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    if (ui4_cmd == WGL_CNT_LB_GET_ELEM_DATA_SIZE) {
        const uint8_t n = static_cast<uint8_t>(word(pv_param1));
        if (pv_param2 == nullptr || n == 0) return WGLR_INV_ARG;
        *static_cast<uint32_t *>(pv_param2) = static_cast<uint32_t>(wgl_lb_cnt_elem_data_size(n));
        return WGLR_OK;
    }
    auto *c = static_cast<Cnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    if (ui4_cmd == WGL_CMD_COMMON_SET_BIDI_BASE || ui4_cmd == WGL_CMD_COMMON_GET_BIDI_BASE)
        return bidi_cmd(c, ui4_cmd, pv_param1);
    if (((ui4_cmd >> 10) & 0x3FFFFu) != kOwner) return WGLR_INV_CMD;
    const uint32_t n = ui4_cmd & 0x3FFu;
    if (n <= 0x2F) return proto_cmd(c, ui4_cmd, pv_param1, pv_param2);
    return attr_cmd(c, ui4_cmd, pv_param1, pv_param2);
}

TVMW_API int32_t wgl_lb_cnt_def_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects,
                                      uint16_t ui2_state) {
    auto *c = static_cast<Cnt *>(pv_inst);
    if (c == nullptr) return WGLR_INV_ARG;
    if (rect_empty(c->t_elem_area) || rect_empty(c->t_inner)) return WGLR_OK;
    // A paint of the whole widget covers every dirty rectangle: the list is
    // emptied and the tick tells the widget's repaint to stop. A partial
    // paint (the widget's own repaint of one rectangle among them) keeps
    // both.
    const GL_RECT_T whole{0, 0, c->t_rect.i4_right - c->t_rect.i4_left, c->t_rect.i4_bottom - c->t_rect.i4_top};
    const bool full = ui4_rects != 1 || pt_rects == nullptr || rect_empty(pt_rects[0]) ||
                      (pt_rects[0].i4_right - pt_rects[0].i4_left >= whole.i4_right &&
                       pt_rects[0].i4_bottom - pt_rects[0].i4_top >= whole.i4_bottom);
    const GL_RECT_T upd = full ? whole : pt_rects[0];
    paint_all(c, h_gc, upd, ui2_state);
    if (full) {
        c->t_dirty.ui2_num = 0;
        c->ui4_paint_tick = x_os_get_sys_tick();
    }
    return anm_trq_check_empty(&c->t_trq) != 0 ? WGLR_OK : 7;
}

}  // extern "C"
