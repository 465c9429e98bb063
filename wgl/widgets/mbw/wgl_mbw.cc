// The grid browser's record, creation and destruction, the calling pattern
// every call shares, the attribute calls, transitions and the kept lock.
#include "wgl/widgets/mbw/wgl_mbw.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/mbw/wgl_mbw_nvgt.h"
#include "x_handle.h"
#include "x_iom.h"
#include "x_mem.h"
#include "x_wgl_frame.h"

namespace tvmw::wgl::mbw {

// Keeps a grid browser as one memory block tied to a frame widget through the frame's private tag,
// and lets the host create, query, change and destroy it. Exported calls on an existing browser
// check their arguments, lock it with a Hold, work on the record and leave through release, which
// folds a failed unlock into the result. Changes mostly enter through take_t, which refuses them
// during a transition, while queries use take. Creation validates everything, builds the frames
// and sets the tag before asking the host's consent; destruction notifies the host, clears the tag
// and frees the record before the frame goes. Item data and states are cached for the visible
// range only and come from the host's callbacks otherwise.
int32_t Hold::take(HANDLE_T h_browser) {
    HANDLE_TYPE_T e_type = 0;
    if (h_browser == NULL_HANDLE || x_handle_get_type(h_browser, &e_type) != HR_OK || e_type != WGL_WIDGET_TYPE_FRAME) {
        return WGLR_INV_HANDLE;
    }
    uintptr_t z = 0;
    if (int32_t r = wgl_get_widget_private_tag(h_browser, &z); r != WGLR_OK) return r;
    // A frame without a tag is either no grid browser or one whose record is already gone; it gets
    // its own result, so that queries and changes can each translate it through as_query and
    // as_change.
    if (z == 0) return kNoRecord;
    // Only a negative result is a failure here, unlike the calls above it, where anything but
    // WGLR_OK is.
    if (int32_t r = wgl_get_instance(h_browser, &pv_head); r < 0) return r;
    h = h_browser;
    b_held_ = true;
    // Set once the lock is held and reset in release just before the lock goes, so it lasts
    // exactly as long as the hold.
    t_allow_.emplace("grid browser callbacks and frame calls");
    // A destroy may have freed the record between the first look and the
    // lock: read it again under the lock.
    if (wgl_get_widget_private_tag(h_browser, &z) != WGLR_OK || z == 0) {
        int32_t r = release(kNoRecord);
        return r < 0 ? r : kNoRecord;
    }
    inst = reinterpret_cast<Inst *>(z);
    return WGLR_OK;
}

// Passes the caller's result through, unless giving the lock back fails, in which case that
// failure wins. Without a held lock it only returns r, so a second call does not unlock twice. The
// record must not be touched after this, since another thread may then destroy it.
int32_t Hold::release(int32_t r) {
    if (!b_held_) return r;
    b_held_ = false;
    t_allow_.reset();
    const int32_t rr = wgl_release_instance(h, pv_head);
    return rr < 0 ? rr : r;
}

// The entry for calls that change the browser. On a refusal the lock has already been given back,
// so the caller can return at once. Ending a transition must not come through here, or it would be
// refused itself.
int32_t take_t(Hold &g, HANDLE_T h) {
    int32_t r = g.take(h);
    if (r != WGLR_OK) return r;
    if (g.inst->b_in_transition != 0) return g.release(WGLR_MBW_IN_TRANSITION);
    return WGLR_OK;
}

// The host gets a pointer to the container of the first item and finds the others behind it. Both
// item numbers must lie in the visible range: with ui4_first of the record at 20, an update of
// items 23 to 25 passes at_ctnr[3].
void cb_update_ctnr(Inst *p, uint32_t ui4_reason, uint32_t ui4_first, uint32_t ui4_last) {
    (void)p->t_fct_tbl.pf_update_ctnr(p->ui4_app_tag, p->h_browser, p->ui2_state, ui4_reason, ui4_first, ui4_last,
                                      &p->at_ctnr[ui4_first - p->ui4_first]);  // the host's answer is not read
}

void cb_update_hlt(Inst *p, uint32_t ui4_reason, uint32_t ui4_item) {
    (void)p->t_fct_tbl.pf_update_hlt_ctnr(p->ui4_app_tag, p->h_browser, p->ui2_state, ui4_reason, ui4_item,
                                          &p->t_hlt_ctnr);  // the host's answer is not read
}

// The result is WGLR_OK whatever the host answers, so a caller has to prepare pt_out in case the
// host leaves it untouched.
int32_t cb_get_data(Inst *p, uint32_t ui4_first, uint32_t ui4_last, WGL_MBW_ITEM_DATA_T *pt_out) {
    (void)p->t_fct_tbl.pf_get_item_data(p->ui4_app_tag, p->h_browser, ui4_first, ui4_last, 1,
                                        pt_out);  // the records are checked where they are used
    return WGLR_OK;
}

int32_t cb_get_state(Inst *p, uint32_t ui4_first, uint32_t ui4_last, uint32_t *pui4_out) {
    (void)p->t_fct_tbl.pf_get_item_state(p->ui4_app_tag, p->h_browser, ui4_first, ui4_last,
                                         pui4_out);  // the states are checked where they are used
    return WGLR_OK;
}

int32_t frame_rect(HANDLE_T h, GL_RECT_T *pt_out) { return x_wgl_get_coords(h, 1, pt_out); }

// Gives the place of container k in the browser's coordinates, the same ones the dirty rectangles
// use. A container at {10, 20, 110, 70} in an item area whose corner is at (5, 8) gives {15, 28,
// 115, 78}. Nothing is written to pt_out on failure.
int32_t ctnr_rect(Inst *p, uint32_t k, GL_RECT_T *pt_out) {
    GL_RECT_T area{}, r{};
    if (int32_t e = frame_rect(p->h_item_area, &area); e != WGLR_OK) return e;
    if (int32_t e = frame_rect(p->at_ctnr[k].h_item_ctnr, &r); e != WGLR_OK) return e;
    // Creation keeps every container's place inside 32-bit coordinates;
    // a host's moves may not, so the sum saturates.
    auto add = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
    };
    *pt_out = GL_RECT_T{add(r.i4_left, area.i4_left), add(r.i4_top, area.i4_top), add(r.i4_right, area.i4_left),
                        add(r.i4_bottom, area.i4_top)};
    return WGLR_OK;
}

// The smallest rectangle around both, including any gap between them. An empty rectangle is not
// treated specially: one at the origin would stretch the result to the origin.
GL_RECT_T rect_union(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::min(a.i4_left, b.i4_left), std::min(a.i4_top, b.i4_top), std::max(a.i4_right, b.i4_right),
                     std::max(a.i4_bottom, b.i4_bottom)};
}

// The old rectangle takes part even when the flag was 0, so t_rect must hold a real place at all
// times. Creation therefore fills it with the container's own rectangle while leaving the flag
// clear.
void extend(DirtyRect &d, const GL_RECT_T &r) {
    d.ui1_dirty = 1;
    d.t_rect = rect_union(d.t_rect, r);
}

// Answers from the cached states for a visible item and asks the host for others. The caller holds
// the lock, and *pui4_state is written only on success.
int32_t op_get_item_state(Inst *p, uint32_t ui4_item, uint32_t *pui4_state) {
    if (pui4_state == nullptr || ui4_item >= p->ui4_item_num) return WGLR_INV_ARG;
    if (p->visible(ui4_item)) {
        *pui4_state = p->aui4_state[ui4_item - p->ui4_first];
        return WGLR_OK;
    }
    // Starts at 0 because cb_get_state reports success even if the host wrote nothing.
    uint32_t s = 0;
    if (int32_t r = cb_get_state(p, ui4_item, ui4_item, &s); r != WGLR_OK) return r;
    *pui4_state = s;
    return WGLR_OK;
}

namespace {

// Adapters that let the navigation code read items without knowing the record; pv is the Inst that
// op_nvgt stored in pv_tag. They run while the caller's lock is held.
int32_t nvgt_state(void *pv, uint32_t i, uint32_t *ps) { return op_get_item_state(static_cast<Inst *>(pv), i, ps); }

int32_t nvgt_data(void *pv, uint32_t i, WGL_MBW_ITEM_DATA_T *pd) {
    auto *p = static_cast<Inst *>(pv);
    if (p->visible(i)) {
        *pd = p->at_item_data[i - p->ui4_first];
        return WGLR_OK;
    }
    // Cleared first, since cb_get_data does not report a host that filled in nothing; such an item
    // then reads as zeros.
    std::memset(pd, 0, sizeof(*pd));
    return cb_get_data(p, i, i, pd);
}

}  // namespace

// Hands the navigation code a snapshot of the grid, the item count, the visible range and the
// attributes, plus callbacks for single items. The record is not changed. An empty browser is
// refused, as no start is below an item count of 0.
int32_t op_nvgt(Inst *p, uint32_t ui4_start, uint32_t ui4_kind, WGL_MBW_NVGT_INFO_T *pt_info) {
    // The caller checked the start against N before the lock; N may have
    // changed since.
    if (ui4_start >= p->ui4_item_num || !p->has_range()) return WGLR_INV_ARG;
    WGL_MBW_NVGT_CFG_T c{};
    c.ui4_style = p->ui4_style;
    c.ui4_col_num = p->ui4_col_num;
    c.ui4_row_num = p->ui4_row_num;
    c.ui4_item_num = p->ui4_item_num;
    c.ui4_first = p->ui4_first;
    c.ui4_last = p->ui4_last;
    c.ui4_scroll_margin = p->ui4_scroll_margin;
    c.t_attr = p->t_nvgt_attr;
    c.pf_state = nvgt_state;
    c.pf_data = nvgt_data;
    c.pv_tag = p;
    return wgl_mbw_nvgt(&c, ui4_start, ui4_kind, pt_info);
}

// Sends the stored background that fits the browser's state to the item area. The caller updates
// the stored values and flags first and picks with the two booleans what to send; if the image
// fails, the color is not sent.
int32_t op_push_bk(Inst *p, bool b_image, bool b_color) {
    const uint16_t s = p->ui2_state;
    // Entry 2 needs both 0x4 and 0x8 and wins over 0x1; otherwise 0x1 decides between entries 0
    // and 1. State 0x1 gives 0, 0xD gives 2, and 0x4 alone gives 1.
    const uint32_t k = (s & 0x4) != 0 && (s & 0x8) != 0 ? 2u : (s & 0x1) != 0 ? 0u : 1u;
    if (b_image) {
        WGL_IMG_INFO_T t{};
        t.e_type = 1;
        const HANDLE_T h = (p->ui1_flags & kNoImage) != 0 ? NULL_HANDLE : p->ah_bk_img[k];
        // The choice is already made by state, so the same handle fills all three places.
        t.ah_img[0] = t.ah_img[1] = t.ah_img[2] = h;
        if (int32_t r = x_wgl_do_cmd(p->h_item_area, WGL_CMD_COMMON_SET_IMAGE, w::as_param(WGL_CLR_BK), &t);
            r != WGLR_OK) {
            return r;
        }
    }
    if (b_color) {
        WGL_COLOR_INFO_T t{};
        t.ui4_kind = WGL_COLOR_SET_STANDARD;
        const GL_COLOR_T c = (p->ui1_flags & kNoColor) != 0 ? GL_COLOR_T{} : p->at_bk_clr[k];
        t.at_color[0] = t.at_color[1] = t.at_color[2] = c;
        return x_wgl_do_cmd(p->h_item_area, WGL_CMD_COMMON_SET_COLOR, w::as_param(WGL_CLR_BK), &t);
    }
    return WGLR_OK;
}

}  // namespace tvmw::wgl::mbw

using namespace tvmw::wgl::mbw;

namespace {

// Keys by key type - 1, WGL_MBW_KEY_SELECT first; 0: no key (the two page
// keys).
constexpr WGL_MBW_KEY_MAP_T kDefaultKeys = {
    /*ui1_ver=*/1,
    /*aui4_key=*/{BTN_SELECT, BTN_CURSOR_LEFT, BTN_CURSOR_RIGHT, BTN_CURSOR_UP, BTN_CURSOR_DOWN, 0, 0}};
// The highlight when it is not enlarged: no margins.
constexpr WGL_MBW_HLT_ITEM_INFO_T kHltPlain = {/*ui1_ver=*/1, /*ui4_enlarge=*/0, /*margins=*/0, 0, 0, 0};

bool margins_ok(const WGL_MBW_HLT_ITEM_INFO_T &h) {
    return h.ui2_margin_left <= WGL_MBW_MAX_MARGIN && h.ui2_margin_top <= WGL_MBW_MAX_MARGIN &&
           h.ui2_margin_right <= WGL_MBW_MAX_MARGIN && h.ui2_margin_bottom <= WGL_MBW_MAX_MARGIN;
}

// A mask of 0 means no handler, and then the function may be null. Otherwise a function and at
// least one known bit are needed, while extra unknown bits are let through: for keys, 0x1 is
// refused but 0x3 passes.
bool hdlr_ok(const WGL_MBW_HDLR_REG_T &r, uint32_t ui4_bits) {
    if (r.ui1_ver != 1) return false;
    if (r.ui4_mask == 0) return true;
    return r.u_fct.pf_key != nullptr && (r.ui4_mask & ui4_bits) != 0;
}

// Keys use bits 1 to 7 and events bits 1 to 4; bit 0 belongs to neither.
constexpr uint32_t kKeyBits = 0xFE, kEvnBits = 0x1E;

// The create-data checks in field order (after the argument checks).
bool init_ok(const WGL_MBW_INIT_T &d, const GL_RECT_T &rc) {
    // Zero columns or rows must stop here, because build divides by both when it places the
    // containers.
    if (d.ui1_ver != 1 || d.ui4_col_num == 0 || d.ui4_row_num == 0) return false;
    if (d.i4_item_width <= 0 || d.i4_item_height <= 0) return false;
    // Scrolling is counted in columns when items are ordered by column and in rows otherwise. The
    // margin must stay below that count: a grid of 4 columns and 3 rows takes at most 2 in row
    // order and 3 in column order.
    const uint32_t lines = (d.ui4_style & WGL_STL_MBW_ORDER_BY_COL) != 0 ? d.ui4_col_num : d.ui4_row_num;
    if (d.ui4_scroll_margin >= lines) return false;
    if (d.t_hlt_info.ui1_ver != 1 || d.t_hlt_info.ui4_enlarge > 1 || !margins_ok(d.t_hlt_info)) return false;
    if (d.i4_hgap < 0 || d.i4_vgap < 0) return false;
    const WGL_MBW_FCT_TBL_T &f = d.t_fct_tbl;
    // Every entry is required, the reserved ones too, so the callback wrappers call through the
    // table without testing for null.
    if (f.ui1_ver != 1 || f.ui1_ver_2 != 1 || f.pf_create_nfy == nullptr || f.pf_destroy_nfy == nullptr ||
        f.pf_update_ctnr == nullptr || f.pf_update_hlt_ctnr == nullptr || f.pf_state_enabled == nullptr ||
        f.pf_state_disabled == nullptr || f.pf_get_item_data == nullptr || f.pf_get_item_state == nullptr ||
        f.pf_reserved_9 == nullptr || f.pf_reserved_10 == nullptr) {
        return false;
    }
    if (!hdlr_ok(d.t_evn_hdlr, kEvnBits) || !hdlr_ok(d.t_key_hdlr, kKeyBits)) return false;
    if (d.t_frame_style.ui1_ver != 1) return false;
    if (wgl_is_legal_inset(&rc, &d.t_inset) == 0) return false;
    if (d.t_nvgt_attr.ui1_ver != 1) return false;
    // The page and its geometry: P fits 16 bits, and every container and
    // the enlarged highlight container lie inside 32-bit coordinates.
    const int64_t P = int64_t{d.ui4_col_num} * d.ui4_row_num;
    if (P > 0xFFFF) return false;
    // The right edge of the last column with the highlight margins added; there is one gap less
    // than there are columns. With an inset of 10, 4 columns of 100, a gap of 8 and margins of 5
    // and 5 it is 10 + 3 x 108 + 100 + 10 = 444. The sum is 64-bit so that it can be compared with
    // the 32-bit limit.
    const int64_t right = int64_t{d.t_inset.i4_left} +
                          (int64_t{d.ui4_col_num} - 1) * (int64_t{d.i4_item_width} + d.i4_hgap) + d.i4_item_width +
                          d.t_hlt_info.ui2_margin_left + d.t_hlt_info.ui2_margin_right;
    const int64_t bottom = int64_t{d.t_inset.i4_top} +
                           (int64_t{d.ui4_row_num} - 1) * (int64_t{d.i4_item_height} + d.i4_vgap) + d.i4_item_height +
                           d.t_hlt_info.ui2_margin_top + d.t_hlt_info.ui2_margin_bottom;
    return right <= INT32_MAX && bottom <= INT32_MAX;
}

// Shared by the key and event registrations; pm selects which of the record's two fields is
// replaced. The registration is copied whole, so one with mask 0 removes the earlier handler.
int32_t set_hdlr(HANDLE_T h, const WGL_MBW_HDLR_REG_T *pt_reg, uint32_t ui4_bits, WGL_MBW_HDLR_REG_T Inst::*pm) {
    if (pt_reg == nullptr || !hdlr_ok(*pt_reg, ui4_bits)) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = take_t(g, h); r != WGLR_OK) return as_change(r);
    g.inst->*pm = *pt_reg;
    return g.release(WGLR_OK);
}

// Steps 4-8 of creation: the frames under the browser frame, the private
// tag and the host's consent.
int32_t build(Inst *p, const WGL_MBW_INIT_T &d, const GL_RECT_T &rc) {
    // Taken from the record and not from d: for a highlight that is not enlarged the record holds
    // zero margins, whatever the host passed.
    const WGL_MBW_HLT_ITEM_INFO_T &m = p->t_hlt_info;
    const GL_RECT_T hr = {0, 0, d.i4_item_width + m.ui2_margin_left + m.ui2_margin_right,
                          d.i4_item_height + m.ui2_margin_top + m.ui2_margin_bottom};
    HANDLE_T h = NULL_HANDLE;
    int32_t r = x_wgl_create_widget(p->h_browser, WGL_WIDGET_TYPE_FRAME, WGL_CONTENT_TYPE_FRAME, WGL_BORDER_TYPE_NULL,
                                    &hr, nullptr, 255, d.t_frame_style.ui4_hlt_ctnr_style & 7, nullptr, &h);
    // Nothing is undone here or at the later returns. The caller frees the record and destroys the
    // browser frame on any failure.
    if (r != WGLR_OK) return r;
    p->t_hlt_ctnr = {/*ui1_ver=*/1, h, /*ui4_tag=*/0};
    if (r = x_wgl_set_visibility(h, 2); r != WGLR_OK) return r;
    // Computed in 64 bits because the difference of two 32-bit coordinates may not fit 32. The
    // item area is placed relative to the browser: an 800 x 600 browser with insets of 10 gives
    // {10, 10, 790, 590}.
    const int64_t W = int64_t{rc.i4_right} - rc.i4_left, H = int64_t{rc.i4_bottom} - rc.i4_top;
    const GL_RECT_T ar = {d.t_inset.i4_left, d.t_inset.i4_top, static_cast<int32_t>(W - d.t_inset.i4_right),
                          static_cast<int32_t>(H - d.t_inset.i4_bottom)};
    r = x_wgl_create_widget(p->h_browser, WGL_WIDGET_TYPE_FRAME, WGL_CONTENT_TYPE_FRAME, WGL_BORDER_TYPE_NULL, &ar,
                            nullptr, 255, d.t_frame_style.ui4_item_area_style & 7, nullptr, &p->h_item_area);
    if (r != WGLR_OK) return r;
    if (r = x_wgl_set_visibility(p->h_item_area, 0); r != WGLR_OK) return r;
    const int64_t sx = int64_t{d.i4_item_width} + d.i4_hgap, sy = int64_t{d.i4_item_height} + d.i4_vgap;
    const bool b_col = (p->ui4_style & WGL_STL_MBW_ORDER_BY_COL) != 0;
    const uint32_t C = p->ui4_col_num, R = p->ui4_row_num;
    for (uint32_t k = 0; k < p->pages(); ++k) {
        // Containers are numbered in item order, so container k always serves the item at offset k
        // from the first visible one. With 4 columns and 3 rows, k = 5 is row 1, column 1 in row
        // order, but row 2, column 1 in column order.
        const uint32_t row = b_col ? k % R : k / C, col = b_col ? k / R : k % C;
        const int32_t x = static_cast<int32_t>(col * sx), y = static_cast<int32_t>(row * sy);
        const GL_RECT_T cr = {x, y, x + d.i4_item_width, y + d.i4_item_height};
        r = x_wgl_create_widget(p->h_item_area, WGL_WIDGET_TYPE_FRAME, WGL_CONTENT_TYPE_FRAME, WGL_BORDER_TYPE_NULL,
                                &cr, nullptr, 255, d.t_frame_style.ui4_item_ctnr_style & 7, nullptr, &h);
        if (r != WGLR_OK) return r;
        p->at_ctnr[k] = {/*ui1_ver=*/1, h, /*ui4_tag=*/0};
        // The container's place is relative to the item area, so the inset is added to get browser
        // coordinates. The flag starts at 0: nothing is dirty yet.
        p->at_dirty[k] = {0, GL_RECT_T{cr.i4_left + d.t_inset.i4_left, cr.i4_top + d.t_inset.i4_top,
                                       cr.i4_right + d.t_inset.i4_left, cr.i4_bottom + d.t_inset.i4_top}};
    }
    // From here on Hold::take finds the record. It comes after all frames exist, so no call sees a
    // half-built browser, and before the notification, so calls the host makes from it already
    // work.
    if (r = wgl_set_widget_private_tag(p->h_browser, reinterpret_cast<uintptr_t>(p)); r != WGLR_OK) return r;
    const WGL_MBW_ITEM_CTNR_INFO_T info = ctnr_info(p);
    // The host stores its own tag through the second argument and gets it back in later callbacks.
    // An answer of 0 refuses the browser, and creation is then undone without a destroy
    // notification.
    if (p->t_fct_tbl.pf_create_nfy(p->h_browser, &p->ui4_app_tag, &info) == 0) return WGLR_MBW_CREATE_REFUSED;
    return WGLR_OK;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_mbw_cli_init(void) { return WGLR_OK; }
TVMW_API void wgl_mbw_cli_dbg_level_set(uint16_t ui2_level) { (void)ui2_level; }
TVMW_API int32_t x_wgl_mbw_init(void) {
    (void)wgl_mbw_cli_init();  // an empty hook
    return WGLR_OK;
}

// Checks everything before allocating, then makes the record, the browser frame and, through
// build, the rest. *ph_browser is written only on success, so a host that needs the handle during
// the create notification must take it from the callback's argument.
TVMW_API int32_t x_wgl_mbw_create(HANDLE_T h_parent, const WGL_MBW_INIT_T *pt_init, const GL_RECT_T *pt_rect,
                                  WGL_WIDGET_PROC_T pf_proc, void *pv_tag, HANDLE_T *ph_browser) {
    if (h_parent == NULL_HANDLE || pt_init == nullptr || pt_rect == nullptr) return WGLR_INV_ARG;
    if (pt_rect->i4_left == pt_rect->i4_right || pt_rect->i4_top == pt_rect->i4_bottom) return WGLR_INV_ARG;
    if (ph_browser == nullptr || !init_ok(*pt_init, *pt_rect)) return WGLR_INV_ARG;
    const WGL_MBW_INIT_T &d = *pt_init;
    const size_t P = size_t{d.ui4_col_num} * d.ui4_row_num;
    // The record's size rounded up to the strictest alignment, so that the first array starts
    // aligned. A record of 500 bytes with an alignment of 16 gives (500 + 15) / 16 x 16 = 512.
    const size_t head =
        (sizeof(Inst) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
    static_assert(alignof(WGL_MBW_ITEM_CTNR_T) >= alignof(WGL_MBW_ITEM_DATA_T) &&
                      alignof(WGL_MBW_ITEM_DATA_T) >= alignof(uint32_t) && alignof(uint32_t) >= alignof(DirtyRect),
                  "each array starts aligned after the one before");
    // Record and arrays share one block, so a single free releases them all and the array pointers
    // must never be freed on their own. The zero fill gives the fields not set below their start:
    // no items, no transition, no kept lock.
    void *pv = x_mem_calloc(1, head + P * (sizeof(WGL_MBW_ITEM_CTNR_T) + sizeof(WGL_MBW_ITEM_DATA_T) +
                                           sizeof(uint32_t) + sizeof(DirtyRect)));
    if (pv == nullptr) return WGLR_OUT_OF_MEMORY;
    auto *p = static_cast<Inst *>(pv);
    // The arrays follow the record, each aligned by the order above.
    p->at_ctnr = static_cast<WGL_MBW_ITEM_CTNR_T *>(static_cast<void *>(static_cast<uint8_t *>(pv) + head));
    p->at_item_data = static_cast<WGL_MBW_ITEM_DATA_T *>(static_cast<void *>(p->at_ctnr + P));
    p->aui4_state = static_cast<uint32_t *>(static_cast<void *>(p->at_item_data + P));
    p->at_dirty = static_cast<DirtyRect *>(static_cast<void *>(p->aui4_state + P));
    // Must be set explicitly, since the 0 from the zero fill is a valid item number.
    p->ui4_hlt_idx = WGL_MBW_NO_INDEX;
    p->ui4_col_num = d.ui4_col_num;
    p->ui4_row_num = d.ui4_row_num;
    p->ui4_style = d.ui4_style;
    p->ui4_scroll_margin = d.ui4_scroll_margin;
    p->ui2_state = 1;
    // No background has been given yet; while these flags stand, op_push_bk sends a null image and
    // an empty color.
    p->ui1_flags = kNoColor | kNoImage;
    p->t_key_map = kDefaultKeys;
    p->t_hlt_info = d.t_hlt_info;
    // Zeroes the margins of a highlight that is not enlarged, so later code can add and subtract
    // them without looking at ui4_enlarge.
    if (d.t_hlt_info.ui4_enlarge == 0) p->t_hlt_info = kHltPlain;
    p->t_nvgt_attr = d.t_nvgt_attr;
    p->t_fct_tbl = d.t_fct_tbl;
    p->t_key_hdlr = d.t_key_hdlr;
    p->t_evn_hdlr = d.t_evn_hdlr;
    HANDLE_T h = NULL_HANDLE;
    int32_t r = x_wgl_create_widget(h_parent, WGL_WIDGET_TYPE_FRAME, WGL_CONTENT_TYPE_FRAME, WGL_BORDER_TYPE_NULL,
                                    pt_rect, pf_proc != nullptr ? pf_proc : x_wgl_mbw_default_proc, 255,
                                    d.t_frame_style.ui4_browser_style & 7, pv_tag, &h);
    // The frame does not exist yet, so the record is all there is to undo.
    if (r != WGLR_OK) {
        x_mem_free(p);
        return r;
    }
    // build creates its frames under this handle, so it has to be stored first.
    p->h_browser = h;
    r = x_wgl_set_visibility(h, 0);
    if (r == WGLR_OK) r = build(p, d, *pt_rect);
    if (r != WGLR_OK) {
        (void)wgl_set_widget_private_tag(h, 0);  // the frame goes below; no call may find the record meanwhile
        x_mem_free(p);
        (void)x_wgl_destroy_widget_ex(h, 0);  // the creation's failure is the answer
        return r;
    }
    *ph_browser = h;
    return WGLR_OK;
}

// The order matters: the host is told while the record is still whole, everything needed later is
// copied out before the free, and the frame is destroyed only after the lock is released. The call
// is refused during a transition.
TVMW_API int32_t x_wgl_mbw_destroy(HANDLE_T h_browser) {
    Hold g;
    if (int32_t r = take_t(g, h_browser); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    const WGL_MBW_ITEM_CTNR_INFO_T info = ctnr_info(p);
    (void)p->t_fct_tbl.pf_destroy_nfy(p->ui4_app_tag, h_browser, &info);  // the host's answer is not read
    // The depth and the lock pointer are copied because the loop below runs after the record is
    // freed.
    const uint32_t ui4_depth = p->ui4_dm_depth;
    void *pv_dm = p->pv_dm_lock;
    (void)wgl_set_widget_private_tag(h_browser, 0);  // the handle was just resolved under the lock
    x_mem_free(p);
    // Leaves the Hold without a dangling pointer; it still releases the lock, for which it needs
    // only the handle and its own pv_head.
    g.inst = nullptr;
    HANDLE_T h_parent = NULL_HANDLE;
    GL_RECT_T rc{};
    // The parent and the rectangle are read while the frame still exists; the repaint at the end
    // needs both.
    int32_t r = x_wgl_get_parent(h_browser, &h_parent);
    if (r == WGLR_OK) r = frame_rect(h_browser, &rc);
    // The levels of a kept lock go with the record: nothing could release
    // them later.
    for (uint32_t i = 0; i < ui4_depth; ++i) {
        // The loop goes on after a failure and keeps the first error. With a kept depth of 2 the
        // thread holds the lock three times: two levels go here and the third with g.release.
        if (int32_t rr = wgl_release_instance(h_browser, pv_dm); rr < 0 && r == WGLR_OK) r = rr;
    }
    r = g.release(r);
    if (r != WGLR_OK) return r;
    // A browser straight on the canvas has no parent to repaint: the
    // destroy repaints its area itself (queued).
    if (r = x_wgl_destroy_widget_ex(h_browser, h_parent == NULL_HANDLE ? 2 : 0); r != WGLR_OK) return r;
    return h_parent == NULL_HANDLE ? WGLR_OK : x_wgl_repaint(h_parent, &rc, FALSE);
}

// Like the other queries this uses take and not take_t, so it also answers during a transition.
TVMW_API int32_t x_wgl_mbw_get_total_num(HANDLE_T h_browser, uint32_t *pui4_num) {
    if (pui4_num == nullptr) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_query(r);
    *pui4_num = g.inst->ui4_item_num;
    return g.release(WGLR_OK);
}

TVMW_API int32_t x_wgl_mbw_get_item_state(HANDLE_T h_browser, uint32_t ui4_item, uint32_t *pui4_state) {
    if (pui4_state == nullptr) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_query(r);
    return g.release(op_get_item_state(g.inst, ui4_item, pui4_state));
}

// Without a highlight the output is still written, as WGL_MBW_NO_INDEX, along with the result
// WGLR_MBW_NO_HLT.
TVMW_API int32_t x_wgl_mbw_get_hlt_item(HANDLE_T h_browser, uint32_t *pui4_item) {
    if (pui4_item == nullptr) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_query(r);
    *pui4_item = g.inst->ui4_hlt_idx;
    return g.release(*pui4_item == WGL_MBW_NO_INDEX ? WGLR_MBW_NO_HLT : WGLR_OK);
}

// The container is made at creation and belongs to the browser, so this succeeds even when no item
// is highlighted.
TVMW_API int32_t x_wgl_mbw_get_hlt_item_ctnr_info(HANDLE_T h_browser, WGL_MBW_ITEM_CTNR_T *pt_ctnr) {
    if (pt_ctnr == nullptr) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_query(r);
    *pt_ctnr = g.inst->t_hlt_ctnr;
    return g.release(WGLR_OK);
}

// A highlight that is not enlarged reads back with zero margins, even if it was set with others.
TVMW_API int32_t x_wgl_mbw_get_hlt_item_info(HANDLE_T h_browser, WGL_MBW_HLT_ITEM_INFO_T *pt_info) {
    if (pt_info == nullptr) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_query(r);
    *pt_info = g.inst->t_hlt_info;
    return g.release(WGLR_OK);
}

// Swaps the highlight's margins around the item it stands on: the old ones are taken off the
// frame's present rectangle and the new ones put on. With old margins of 4, {96, 96, 204, 164}
// shrinks to {100, 100, 200, 160}; new margins of 10 then give {90, 90, 210, 170}.
TVMW_API int32_t x_wgl_mbw_set_hlt_item_info(HANDLE_T h_browser, const WGL_MBW_HLT_ITEM_INFO_T *pt_info) {
    if (pt_info == nullptr || pt_info->ui1_ver != 1 || pt_info->ui4_enlarge > 1 || !margins_ok(*pt_info)) {
        return WGLR_INV_ARG;
    }
    Hold g;
    if (int32_t r = take_t(g, h_browser); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    GL_RECT_T before{};
    if (int32_t r = frame_rect(p->t_hlt_ctnr.h_item_ctnr, &before); r != WGLR_OK) return g.release(r);
    const WGL_MBW_HLT_ITEM_INFO_T &o = p->t_hlt_info;
    // Has to be computed before the record is assigned below: o refers to the record itself and
    // would then show the new margins.
    GL_RECT_T rc = {before.i4_left + o.ui2_margin_left, before.i4_top + o.ui2_margin_top,
                    before.i4_right - o.ui2_margin_right, before.i4_bottom - o.ui2_margin_bottom};
    if (pt_info->ui4_enlarge == 0) {
        p->t_hlt_info = kHltPlain;
    } else {
        p->t_hlt_info = *pt_info;
        // Margins are below 0x8000 and the item-sized rectangle lies inside
        // 32-bit coordinates, but a host's moves may have taken it to the
        // edge: the sums saturate.
        auto sat = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        rc = {sat(int64_t{rc.i4_left} - pt_info->ui2_margin_left), sat(int64_t{rc.i4_top} - pt_info->ui2_margin_top),
              sat(int64_t{rc.i4_right} + pt_info->ui2_margin_right),
              sat(int64_t{rc.i4_bottom} + pt_info->ui2_margin_bottom)};
    }
    if (int32_t r = x_wgl_move(p->t_hlt_ctnr.h_item_ctnr, &rc, 0); r != WGLR_OK) return g.release(r);
    // The old rectangle is marked because a smaller highlight uncovers part of it. If the
    // highlighted item is not in view there is no container entry to mark.
    if (p->hlt_visible()) extend(p->at_dirty[p->ui4_hlt_idx - p->ui4_first], before);
    return g.release(WGLR_OK);
}

// Replaces the whole map, so the host must fill in every key; 0 leaves a key type without a key.
// The key codes themselves are not checked.
TVMW_API int32_t x_wgl_mbw_set_key_map(HANDLE_T h_browser, const WGL_MBW_KEY_MAP_T *pt_map) {
    if (pt_map == nullptr || pt_map->ui1_ver != 1) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = take_t(g, h_browser); r != WGLR_OK) return as_change(r);
    g.inst->t_key_map = *pt_map;
    return g.release(WGLR_OK);
}

TVMW_API int32_t x_wgl_mbw_reg_key_hdlr(HANDLE_T h_browser, const WGL_MBW_HDLR_REG_T *pt_reg) {
    return set_hdlr(h_browser, pt_reg, kKeyBits, &Inst::t_key_hdlr);
}

TVMW_API int32_t x_wgl_mbw_reg_event_hdlr(HANDLE_T h_browser, const WGL_MBW_HDLR_REG_T *pt_reg) {
    return set_hdlr(h_browser, pt_reg, kEvnBits, &Inst::t_evn_hdlr);
}

// Stores the three state colors, or forgets them when pt_info is null, then sends the one for the
// present state. The image is left alone.
TVMW_API int32_t x_wgl_mbw_set_color(HANDLE_T h_browser, uint32_t ui4_target, const WGL_COLOR_INFO_T *pt_info) {
    if (ui4_target != WGL_MBW_TARGET_ITEM_AREA) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = take_t(g, h_browser); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    if (pt_info != nullptr) {
        std::copy(pt_info->at_color, pt_info->at_color + 3, p->at_bk_clr);
        // The basic kind does not carry the third color, so it is cleared and no leftover value is
        // used for that state.
        if (pt_info->ui4_kind == WGL_COLOR_SET_BASIC) p->at_bk_clr[2] = GL_COLOR_T{};
        p->ui1_flags &= static_cast<uint8_t>(~kNoColor);
    } else {
        std::fill(p->at_bk_clr, p->at_bk_clr + 3, GL_COLOR_T{});
        p->ui1_flags |= kNoColor;
    }
    return g.release(op_push_bk(p, false, true));
}

// Reports the standard kind even if a basic set was stored; the third color is then empty. After
// the colors were removed it succeeds with three empty ones.
TVMW_API int32_t x_wgl_mbw_get_color(HANDLE_T h_browser, uint32_t ui4_target, WGL_COLOR_INFO_T *pt_info) {
    if (ui4_target != WGL_MBW_TARGET_ITEM_AREA || pt_info == nullptr) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_query(r);
    *pt_info = WGL_COLOR_INFO_T{};
    pt_info->ui4_kind = WGL_COLOR_SET_STANDARD;
    std::copy(g.inst->at_bk_clr, g.inst->at_bk_clr + 3, pt_info->at_color);
    return g.release(WGLR_OK);
}

// Works like the color call, but the image record is checked before the lock is taken. Only the
// handles are stored, so the images must outlive their use here.
TVMW_API int32_t x_wgl_mbw_set_image(HANDLE_T h_browser, uint32_t ui4_target, const WGL_IMG_INFO_T *pt_info) {
    if (ui4_target != WGL_MBW_TARGET_ITEM_AREA || (pt_info != nullptr && wgl_is_legal_img_info(pt_info) == 0)) {
        return WGLR_INV_ARG;
    }
    Hold g;
    if (int32_t r = take_t(g, h_browser); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    if (pt_info != nullptr) {
        std::copy(pt_info->ah_img, pt_info->ah_img + 3, p->ah_bk_img);
        // Type 0 does not supply the third image, so a handle found there is dropped.
        if (pt_info->e_type == 0) p->ah_bk_img[2] = NULL_HANDLE;
        p->ui1_flags &= static_cast<uint8_t>(~kNoImage);
    } else {
        std::fill(p->ah_bk_img, p->ah_bk_img + 3, NULL_HANDLE);
        p->ui1_flags |= kNoImage;
    }
    return g.release(op_push_bk(p, true, false));
}

// The type is 1 whatever was set, with a null third handle after an image of type 0.
TVMW_API int32_t x_wgl_mbw_get_image(HANDLE_T h_browser, uint32_t ui4_target, WGL_IMG_INFO_T *pt_info) {
    if (ui4_target != WGL_MBW_TARGET_ITEM_AREA || pt_info == nullptr) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_query(r);
    *pt_info = WGL_IMG_INFO_T{};
    pt_info->e_type = 1;
    std::copy(g.inst->ah_bk_img, g.inst->ah_bk_img + 3, pt_info->ah_img);
    return g.release(WGLR_OK);
}

// Transitions do not nest: a second begin is refused, and one end finishes the transition. Until
// then the calls that enter through take_t are refused.
TVMW_API int32_t x_wgl_mbw_begin_transition(HANDLE_T h_browser) {
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    if (g.inst->b_in_transition != 0) return g.release(WGLR_MBW_IN_TRANSITION);
    g.inst->b_in_transition = 1;
    return g.release(WGLR_OK);
}

// Succeeds without a transition too, so a caller may end one without knowing whether it began.
TVMW_API int32_t x_wgl_mbw_end_transition(HANDLE_T h_browser) {
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    g.inst->b_in_transition = 0;
    return g.release(WGLR_OK);
}

// The kept hold is a second take of the recursive instance lock, counted on
// the record: the call's own hold is let go as usual.
TVMW_API int32_t x_wgl_mbw_dm_lock(HANDLE_T h_browser) {
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    void *pv = nullptr;
    // The level that outlives this call. If it cannot be taken, the depth and the owner stay as
    // they were.
    if (int32_t r = wgl_get_instance(h_browser, &pv); r < 0) return g.release(r);
    // Holding the lock here means no other thread keeps it: a depth above
    // 0 is this thread's.
    if (p->ui4_dm_depth == 0) p->t_dm_owner = x_os_drv_thread_self_id();
    p->pv_dm_lock = pv;
    ++p->ui4_dm_depth;
    return g.release(WGLR_OK);
}

// Gives back one kept level. After two locks the first unlock lowers the depth to 1 and the
// browser stays locked for other threads; the second frees it.
TVMW_API int32_t x_wgl_mbw_dm_unlock(HANDLE_T h_browser) {
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    // Without this check an unmatched unlock would release a level that belongs to someone else's
    // hold.
    if (p->ui4_dm_depth == 0 || p->t_dm_owner != x_os_drv_thread_self_id()) return g.release(WGLR_INV_ARG);
    // Copied first because the field is cleared at depth 0 and the record may not be read once the
    // lock is gone.
    void *pv = p->pv_dm_lock;
    if (--p->ui4_dm_depth == 0) {
        p->pv_dm_lock = nullptr;
        p->t_dm_owner = 0;
    }
    // The call's own hold goes first and the kept level last, so the thread still owns the lock
    // between the two. A failure to release the kept level takes precedence.
    const int32_t r = g.release(WGLR_OK);
    const int32_t rr = wgl_release_instance(h_browser, pv);
    return rr < 0 ? rr : r;
}

// The caller must set the version in pt_info to 1 beforehand, although the record is an output.
// The start item is checked by op_nvgt under the lock, where the item count cannot change.
TVMW_API int32_t x_wgl_mbw_get_nvgt_info(HANDLE_T h_browser, uint32_t ui4_start, uint32_t ui4_kind,
                                         WGL_MBW_NVGT_INFO_T *pt_info) {
    if (h_browser == NULL_HANDLE || ui4_kind > WGL_MBW_NVGT_PAGE_FWD || pt_info == nullptr || pt_info->ui1_ver != 1) {
        return WGLR_INV_ARG;
    }
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_query(r);
    return g.release(op_nvgt(g.inst, ui4_start, ui4_kind, pt_info));
}

}  // extern "C"
