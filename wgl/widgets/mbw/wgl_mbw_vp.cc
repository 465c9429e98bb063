// The grid browser's visible range: loading the list, changing the range
// after a navigation, reloading data and container content on request,
// moving containers, and repaints limited to what changed (one repaint
// record per container, the whole browser after a range change). Every
// repaint is queued to "wm_thread".
#include <algorithm>
#include <cstring>

#include "wgl/widgets/mbw/wgl_mbw.h"
#include "x_mem.h"

namespace tvmw::wgl::mbw {

namespace {

// Used by the load and reload checks. Version 0 is refused, so a record that was cleared and then
// left unfilled by the host fails here. Targets count only with the custom flag set, and then only
// where their mask bit is set: mask 0x5 checks targets 0 and 2 and ignores the other four.
bool data_ok(const WGL_MBW_ITEM_DATA_T &d) {
    if (d.ui1_ver != 1) return false;
    if ((d.ui4_flags & WGL_MBW_ITEM_FLAG_CUSTOM_NVGT) == 0) return true;
    if (d.ui1_nvgt_ver != 1) return false;
    for (uint32_t k = 0; k < 6; ++k) {
        if ((d.ui4_nvgt_mask & (1u << k)) != 0 && d.aui4_target[k] > WGL_MBW_MAX_TARGET) return false;
    }
    return true;
}

// One page of scratch records for the check passes, so that a refused list
// leaves the copies of the visible range as they were.
struct Scratch {
    // Either allocation can fail on its own, so ok() has to be asked before the arrays are used.
    // The size is one page because the checks read the list page by page.
    explicit Scratch(uint32_t n)
        : pt_data(static_cast<WGL_MBW_ITEM_DATA_T *>(x_mem_calloc(n, sizeof(WGL_MBW_ITEM_DATA_T)))),
          pui4_state(static_cast<uint32_t *>(x_mem_calloc(n, sizeof(uint32_t)))) {}
    ~Scratch() {
        x_mem_free(pt_data);
        x_mem_free(pui4_state);
    }
    // A copy would share both arrays, and the second destructor would free them again.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    bool ok() const { return pt_data != nullptr && pui4_state != nullptr; }
    WGL_MBW_ITEM_DATA_T *pt_data;
    uint32_t *pui4_state;
};

// Containers below ui4_shown get 0 and the rest get 2, so a count of 0 hides the whole page. The
// first failure ends the loop, and the containers already handled keep their new setting.
int32_t vis_all(Inst *p, uint32_t ui4_shown) {
    for (uint32_t k = 0; k < p->pages(); ++k) {
        if (int32_t r = x_wgl_set_visibility(p->at_ctnr[k].h_item_ctnr, k < ui4_shown ? 0 : 2); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

// Clears a full page of entries whatever the range is, so a short last page leaves no old records
// behind its end.
void zero_copies(Inst *p) {
    const uint32_t P = p->pages();
    std::memset(p->at_item_data, 0, P * sizeof(WGL_MBW_ITEM_DATA_T));
    std::memset(p->aui4_state, 0, P * sizeof(uint32_t));
    std::memset(p->at_dirty, 0, P * sizeof(DirtyRect));
}

}  // namespace

// Finds the page-sized window that shows t with the scroll margin beyond it. The last index may
// lie past the list's end; op_update_vp cuts it.
void line_range(const Inst *p, int64_t t, bool b_forward, int64_t *pf, int64_t *pl) {
    const int64_t P = p->pages(), Ln = p->line_len(), M = p->ui4_scroll_margin;
    if (b_forward) {
        const int64_t u = t + Ln * (M + 1) - t % Ln - 1;  // the end of the line M lines below t's
        *pf = u - P + 1;
        *pl = u;
        // Near the top of the list the window would start before item 0. With P 12, Ln 4, M 0 and
        // t 2, u is 3 and the start -8, so the first page 0..11 is taken instead.
        if (*pf < 0) {
            *pf = 0;
            *pl = P - 1;
        }
    } else {
        *pf = std::max<int64_t>(t - t % Ln - M * Ln, 0);
        *pl = *pf + P - 1;
    }
}

// Makes the next op_repaint_vp cover the whole browser and records where the containers stand now.
// The whole-repaint mark is set first, so it holds even if reading a rectangle fails.
int32_t op_reset_dirty(Inst *p) {
    p->b_repaint_all = 1;
    for (uint32_t k = 0; k < p->pages(); ++k) {
        p->at_dirty[k].ui1_dirty = 0;
        if (int32_t r = ctnr_rect(p, k, &p->at_dirty[k].t_rect); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

// Shared last step of a reload and of a navigation: visibility, then the range, the copies, the
// containers and the dirty records. The caller must pass f <= l and at most pages() items, because
// the span indexes the per-container arrays.
int32_t op_set_range(Inst *p, uint32_t f, uint32_t l, bool b_delta) {
    const uint32_t n_new = l - f + 1;
    if (b_delta && p->has_range()) {
        const uint32_t n_old = p->ui4_last - p->ui4_first + 1;
        // Just the containers between the two counts change. Going from 12 items to 5 hides
        // containers 5..11, and going back shows them again. This relies on the first n_old
        // containers being the visible ones.
        for (uint32_t k = std::min(n_new, n_old); k < std::max(n_new, n_old); ++k) {
            if (int32_t r = x_wgl_set_visibility(p->at_ctnr[k].h_item_ctnr, n_new > n_old ? 0 : 2); r != WGLR_OK)
                return r;
        }
    } else if (int32_t r = vis_all(p, n_new); r != WGLR_OK) {
        return r;
    }
    // The range moves only after the visibility calls have succeeded, so a failure above still
    // leaves the old indices in place.
    p->ui4_first = f;
    p->ui4_last = l;
    // Must come before the look-ups: entries the host does not fill then read as zero and not as
    // the previous range's items.
    zero_copies(p);
    (void)cb_get_data(p, f, l, p->at_item_data);  // the look-ups answer 0
    (void)cb_get_state(p, f, l, p->aui4_state);
    cb_update_ctnr(p, WGL_MBW_UPD_ITEMS, f, l);
    return op_reset_dirty(p);
}

// Turns a navigation record into a new range. Jumps, and arrows in the page style, land on a page
// boundary; page keys step by whole pages from the present range; other arrows scroll by lines.
// The arithmetic is signed 64-bit because a backward step can pass below 0 before it is corrected.
int32_t op_update_vp(Inst *p, const WGL_MBW_NVGT_INFO_T &n) {
    if (n.b_page_change == 0) return WGLR_OK;
    // The record may have been made before a reload, so its target is checked against the present
    // list.
    if (n.ui4_target >= p->ui4_item_num || !p->has_range() || n.ui1_kind > WGL_MBW_NVGT_PAGE_FWD) return WGLR_INV_ARG;
    const int64_t P = p->pages(), N = p->ui4_item_num, t = n.ui4_target, F = p->ui4_first, L = p->ui4_last;
    // Relies on the arrow kinds being numbered up to WGL_MBW_NVGT_DOWN, with the page kinds after
    // them.
    const bool b_arrow = n.ui1_kind <= WGL_MBW_NVGT_DOWN;
    int64_t f = 0, l = 0;
    if (n.b_jump != 0 || (b_arrow && (p->ui4_style & WGL_STL_MBW_SCROLL_BY_PAGE) != 0)) {
        // Rounds down to the page that holds t: with P 12 and t 29 the range is 24..35.
        f = P * (t / P);
        l = f + P - 1;
    } else if (n.ui1_kind == WGL_MBW_NVGT_PAGE_FWD) {
        f = L + 1;
        l = L + P;
        // Steps on until the page holds the target. With the range 4..15, P 12 and t 30, the first
        // try 16..27 is too early and the next gives 28..39.
        while (l < t) {
            f = l + 1;
            l += P;
        }
    } else if (n.ui1_kind == WGL_MBW_NVGT_PAGE_BACK) {
        l = F - 1;
        f = F - P;
        // The same walk backwards. From F 28 with P 12 and t 3 it tries 16..27, then 4..15, then
        // -8..3.
        while (f > t) {
            l = f - 1;
            f -= P;
        }
        // A page that begins before the list is moved to its start, so -8..3 becomes 0..11 and the
        // page stays full.
        if (f < 0) {
            f = 0;
            l = P - 1;
        }
    } else {
        line_range(p, t, n.ui1_kind == WGL_MBW_NVGT_RIGHT || n.ui1_kind == WGL_MBW_NVGT_DOWN, &f, &l);
    }
    // The last page may be short: 28..39 in a list of 35 items becomes 28..34.
    l = std::min(l, N - 1);
    // Also keeps the unsigned count in op_set_range from wrapping. A page-forward record used on
    // the last page 24..35 of 36 items gives f 36 and l 35 and is refused.
    if (f > l) return WGLR_INV_ARG;  // a record that does not come from this list
    return op_set_range(p, static_cast<uint32_t>(f), static_cast<uint32_t>(l), true);
}

// A pending whole repaint is used up here, once. Without one, the item area is enough.
int32_t op_repaint_vp(Inst *p) {
    if (p->b_repaint_all != 0) {
        p->b_repaint_all = 0;
        return x_wgl_repaint(p->h_browser, nullptr, FALSE);
    }
    GL_RECT_T rc{};
    if (int32_t r = frame_rect(p->h_item_area, &rc); r != WGLR_OK) return r;
    // The highlight's frame can reach beyond the item area, so it is joined to the rectangle while
    // it is visible.
    if (p->hlt_visible()) {
        GL_RECT_T hr{};
        if (int32_t r = frame_rect(p->t_hlt_ctnr.h_item_ctnr, &hr); r != WGLR_OK) return r;
        rc = rect_union(rc, hr);
    }
    return x_wgl_repaint(p->h_browser, &rc, FALSE);
}

// An item outside the visible range needs no repaint and is answered as success. The highlighted
// item is measured by the highlight container instead of its own. The dirty mark is read but not
// cleared; op_reset_dirty does that.
int32_t op_repaint_item(Inst *p, uint32_t i) {
    if (!p->visible(i)) return WGLR_OK;
    const uint32_t k = i - p->ui4_first;
    GL_RECT_T rc{};
    const int32_t r = i == p->ui4_hlt_idx ? frame_rect(p->t_hlt_ctnr.h_item_ctnr, &rc) : ctnr_rect(p, k, &rc);
    if (r != WGLR_OK) return r;
    // After a move the old place must be repainted too, or the item's former picture would stay on
    // the screen.
    if (p->at_dirty[k].ui1_dirty != 0) rc = rect_union(rc, p->at_dirty[k].t_rect);
    return x_wgl_repaint(p->h_browser, &rc, FALSE);
}

}  // namespace tvmw::wgl::mbw

using namespace tvmw::wgl::mbw;

namespace {

// The check pass of a load: every item in page-sized batches, states and
// data read into the scratch page. The highlighted item in *pui4_hlt.
int32_t check_list(Inst *p, uint32_t n, Scratch &s, uint32_t *pui4_hlt) {
    const uint32_t P = p->pages();
    uint32_t h = WGL_MBW_NO_INDEX;
    // The counter is 64-bit so that adding P near the top of the 32-bit range cannot wrap and loop
    // forever. 30 items with P 12 are read as 0..11, 12..23 and 24..29.
    for (uint64_t b = 0; b < n; b += P) {
        const uint32_t f = static_cast<uint32_t>(b), l = static_cast<uint32_t>(std::min<uint64_t>(b + P, n) - 1);
        // Cleared for each batch, or an entry the host leaves unfilled would pass with the record
        // of the batch before.
        std::memset(s.pt_data, 0, P * sizeof(WGL_MBW_ITEM_DATA_T));
        std::memset(s.pui4_state, 0, P * sizeof(uint32_t));
        (void)cb_get_state(p, f, l, s.pui4_state);  // the look-ups answer 0
        (void)cb_get_data(p, f, l, s.pt_data);
        for (uint32_t j = 0; j <= l - f; ++j) {
            const uint32_t st = s.pui4_state[j];
            if ((st & WGL_MBW_ITEM_STATE_HIGHLIGHTED) != 0) {
                // At most one item may be highlighted, and it may not be one that navigation
                // skips.
                if (h != WGL_MBW_NO_INDEX || (st & WGL_MBW_ITEM_STATE_SKIP) != 0) return WGLR_MBW_INV_STATE;
                h = f + j;
            }
            if (!data_ok(s.pt_data[j])) return WGLR_MBW_INV_ITEM_DATA;
        }
    }
    *pui4_hlt = h;
    return WGLR_OK;
}

// The calls on one item marked T: the index is refused before the
// transition is.
int32_t take_item(Hold &g, HANDLE_T h, uint32_t ui4_item) {
    // If the take fails there is nothing to release. On success the hold stays with the caller,
    // which must end it through g.release.
    if (int32_t r = g.take(h); r != WGLR_OK) return r;
    if (ui4_item >= g.inst->ui4_item_num) return g.release(WGLR_INV_ARG);
    if (g.inst->b_in_transition != 0) return g.release(WGLR_MBW_IN_TRANSITION);
    return WGLR_OK;
}

// An empty list hides everything and clears the indices without asking the host. Otherwise the
// whole list is checked first, and a refusal leaves the count, range and copies as they were.
int32_t reload(Inst *p, uint32_t n) {
    const uint32_t P = p->pages();
    if (n == 0) {
        p->ui4_item_num = 0;
        zero_copies(p);
        if (int32_t r = vis_all(p, 0); r != WGLR_OK) return r;
        if (int32_t r = x_wgl_set_visibility(p->t_hlt_ctnr.h_item_ctnr, 2); r != WGLR_OK) return r;
        p->ui4_hlt_idx = p->ui4_first = p->ui4_last = WGL_MBW_NO_INDEX;
        return op_reset_dirty(p);
    }
    Scratch s(P);
    if (!s.ok()) return WGLR_OUT_OF_MEMORY;
    uint32_t h = WGL_MBW_NO_INDEX;
    if (int32_t r = check_list(p, n, s, &h); r != WGLR_OK) return r;
    // The count is the new one only once the list has passed.
    p->ui4_item_num = n;
    // Opens on the page of the highlighted item, or on the first page without one. With P 12, h 29
    // and 30 items the range is 24..29.
    const uint32_t f = h != WGL_MBW_NO_INDEX ? P * (h / P) : 0;
    const uint32_t l = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{f} + P - 1, n - 1));
    // Passes false so that the visibility of all containers is set anew, not just the difference
    // from the old range.
    if (int32_t r = op_set_range(p, f, l, false); r != WGLR_OK) return r;
    // op_show_hlt is given no index, so the field is set before it is called.
    p->ui4_hlt_idx = h;
    int32_t r = WGLR_OK;
    if (h == WGL_MBW_NO_INDEX) {
        r = x_wgl_set_visibility(p->t_hlt_ctnr.h_item_ctnr, 2);
    } else {
        r = op_show_hlt(p);
    }
    if (r != WGLR_OK) return r;
    return op_reset_dirty(p);
}

}  // namespace

extern "C" {

TVMW_API int32_t x_wgl_mbw_reload(HANDLE_T h_browser, uint32_t ui4_item_num) {
    // A count up to WGL_MBW_NO_INDEX keeps the highest item index below that value, so the marker
    // can never be a real item.
    if (ui4_item_num > WGL_MBW_NO_INDEX) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = take_t(g, h_browser); r != WGLR_OK) return as_change(r);
    return g.release(reload(g.inst, ui4_item_num));
}

// Reads the item data again but not the states, and neither updates containers nor queues a
// repaint. The whole list must pass before the visible copies are replaced.
TVMW_API int32_t x_wgl_mbw_reload_data(HANDLE_T h_browser) {
    Hold g;
    if (int32_t r = take_t(g, h_browser); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    if (!p->has_range()) return g.release(WGLR_OK);
    const uint32_t P = p->pages(), n = p->ui4_item_num;
    Scratch s(P);
    if (!s.ok()) return g.release(WGLR_OUT_OF_MEMORY);
    for (uint64_t b = 0; b < n; b += P) {
        const uint32_t f = static_cast<uint32_t>(b), l = static_cast<uint32_t>(std::min<uint64_t>(b + P, n) - 1);
        std::memset(s.pt_data, 0, P * sizeof(WGL_MBW_ITEM_DATA_T));
        (void)cb_get_data(p, f, l, s.pt_data);  // the look-up answers 0
        for (uint32_t j = 0; j <= l - f; ++j) {
            if (!data_ok(s.pt_data[j])) return g.release(WGLR_MBW_INV_ITEM_DATA);
        }
    }
    std::memset(p->at_item_data, 0, P * sizeof(WGL_MBW_ITEM_DATA_T));
    (void)cb_get_data(p, p->ui4_first, p->ui4_last, p->at_item_data);  // the look-up answers 0
    return g.release(WGLR_OK);
}

TVMW_API int32_t x_wgl_mbw_reload_item_data(HANDLE_T h_browser, uint32_t ui4_item) {
    Hold g;
    if (int32_t r = take_item(g, h_browser, ui4_item); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    // An item out of view has no copy to refresh, so the host is not asked.
    if (!p->visible(ui4_item)) return g.release(WGLR_OK);
    WGL_MBW_ITEM_DATA_T &d = p->at_item_data[ui4_item - p->ui4_first];
    d = WGL_MBW_ITEM_DATA_T{};
    (void)cb_get_data(p, ui4_item, ui4_item, &d);  // the look-up answers 0
    return g.release(data_ok(d) ? WGLR_OK : WGLR_MBW_INV_ITEM_DATA);
}

TVMW_API int32_t x_wgl_mbw_reload_static(HANDLE_T h_browser) {
    Hold g;
    if (int32_t r = take_t(g, h_browser); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    if (p->has_range()) cb_update_ctnr(p, WGL_MBW_UPD_RELOAD, p->ui4_first, p->ui4_last);
    // The highlighted item is drawn by a container of its own, which needs its own update beside
    // the page's.
    if (p->ui4_hlt_idx != WGL_MBW_NO_INDEX) cb_update_hlt(p, WGL_MBW_UPD_RELOAD, p->ui4_hlt_idx);
    return g.release(WGLR_OK);
}

TVMW_API int32_t x_wgl_mbw_reload_item_static(HANDLE_T h_browser, uint32_t ui4_item) {
    Hold g;
    if (int32_t r = take_item(g, h_browser, ui4_item); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    if (p->visible(ui4_item)) {
        cb_update_ctnr(p, WGL_MBW_UPD_RELOAD, ui4_item, ui4_item);
        if (ui4_item == p->ui4_hlt_idx) cb_update_hlt(p, WGL_MBW_UPD_RELOAD, ui4_item);
    }
    return g.release(WGLR_OK);
}

TVMW_API int32_t x_wgl_mbw_update_vp(HANDLE_T h_browser, const WGL_MBW_NVGT_INFO_T *pt_nvgt) {
    if (pt_nvgt == nullptr || pt_nvgt->ui1_ver != 1) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    return g.release(op_update_vp(g.inst, *pt_nvgt));
}

TVMW_API int32_t x_wgl_mbw_get_visible_range_in_vp(HANDLE_T h_browser, uint32_t *pui4_first, uint32_t *pui4_last) {
    if (pui4_first == nullptr || pui4_last == nullptr) return WGLR_INV_ARG;
    Hold g;
    // Calls that only read pass a failed take through as_query; calls that change something use
    // as_change.
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_query(r);
    *pui4_first = g.inst->ui4_first;
    *pui4_last = g.inst->ui4_last;
    // The two outputs are written for an empty list as well; after a reload with 0 items both hold
    // WGL_MBW_NO_INDEX.
    return g.release(g.inst->ui4_item_num == 0 ? WGLR_MBW_EMPTY : WGLR_OK);
}

TVMW_API int32_t x_wgl_mbw_get_item_ctnr_rect(HANDLE_T h_browser, uint32_t ui4_ctnr, GL_RECT_T *pt_rect) {
    if (pt_rect == nullptr) return WGLR_INV_ARG;
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_query(r);
    if (ui4_ctnr >= g.inst->pages()) return g.release(WGLR_INV_ARG);
    return g.release(ctnr_rect(g.inst, ui4_ctnr, pt_rect));
}

// All rectangles are read and range-checked before the first x_wgl_move, so a refused shift moves
// neither the container nor the highlight.
TVMW_API int32_t x_wgl_mbw_move_item_ctnr(HANDLE_T h_browser, uint32_t ui4_ctnr, int32_t i4_dx, int32_t i4_dy) {
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    if (ui4_ctnr >= p->pages()) return g.release(WGLR_INV_ARG);
    // A move that would leave 32-bit coordinates is refused.
    auto shifted = [&](const GL_RECT_T &a, GL_RECT_T *po) {
        const int64_t l = int64_t{a.i4_left} + i4_dx, t = int64_t{a.i4_top} + i4_dy, r = int64_t{a.i4_right} + i4_dx,
                      b = int64_t{a.i4_bottom} + i4_dy;
        if (std::min({l, t, r, b}) < INT32_MIN || std::max({l, t, r, b}) > INT32_MAX) return false;
        *po = GL_RECT_T{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                        static_cast<int32_t>(b)};
        return true;
    };
    const HANDLE_T hc = p->at_ctnr[ui4_ctnr].h_item_ctnr, hh = p->t_hlt_ctnr.h_item_ctnr;
    GL_RECT_T before{}, in_area{}, moved{};
    // Two rectangles of one container: "before" goes into the dirty record, while "in_area" is the
    // base of the move.
    if (int32_t r = ctnr_rect(p, ui4_ctnr, &before); r != WGLR_OK) return g.release(r);
    if (int32_t r = frame_rect(hc, &in_area); r != WGLR_OK) return g.release(r);
    if (!shifted(in_area, &moved)) return g.release(WGLR_INV_ARG);
    // ui4_first may hold WGL_MBW_NO_INDEX; in 64 bits the sum cannot wrap round to a low item
    // index.
    const uint64_t i = uint64_t{p->ui4_first} + ui4_ctnr;
    const bool b_shows = p->has_range() && i <= p->ui4_last;
    GL_RECT_T hr{}, hmoved{};
    if (b_shows && i == p->ui4_hlt_idx) {
        if (int32_t r = frame_rect(hh, &hr); r != WGLR_OK) return g.release(r);
        if (!shifted(hr, &hmoved)) return g.release(WGLR_INV_ARG);
    }
    if (int32_t r = x_wgl_move(hc, &moved, 0); r != WGLR_OK) return g.release(r);
    // A container that shows no item is moved, but there is no picture to record as dirty.
    if (!b_shows) return g.release(WGLR_OK);
    DirtyRect &d = p->at_dirty[ui4_ctnr];
    // Recording the old place is enough here, because op_repaint_item measures the container's
    // present place itself.
    extend(d, before);
    if (i == p->ui4_hlt_idx) {
        extend(d, hr);
        if (int32_t r = x_wgl_move(hh, &hmoved, 0); r != WGLR_OK) return g.release(r);
        extend(d, hmoved);
    }
    return g.release(WGLR_OK);
}

TVMW_API int32_t x_wgl_mbw_repaint_vp(HANDLE_T h_browser) {
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    return g.release(op_repaint_vp(g.inst));
}

TVMW_API int32_t x_wgl_mbw_repaint_item(HANDLE_T h_browser, uint32_t ui4_item) {
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    return g.release(op_repaint_item(g.inst, ui4_item));
}

}  // extern "C"
