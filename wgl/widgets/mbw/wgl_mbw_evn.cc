// The grid browser at run time: the browser frame's procedure, the key map
// and the two handler levels, the events of a navigation or a selection,
// and the item states, above all the highlight, which the highlight
// container draws over the highlighted item's hidden container.
#include <algorithm>

#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/mbw/wgl_mbw.h"

namespace tvmw::wgl::mbw {

// Puts the highlight container in place of the highlighted item's own container. The caller must
// already have set the highlight index and brought that item into the range, since k indexes the
// visible containers only. The content is refreshed and the frame moved first, then the highlight
// is shown (0) and the item's container hidden (2).
int32_t op_show_hlt(Inst *p) {
    const uint32_t h = p->ui4_hlt_idx, k = h - p->ui4_first;
    cb_update_hlt(p, WGL_MBW_UPD_ITEMS, h);
    GL_RECT_T rc{};
    if (int32_t r = ctnr_rect(p, k, &rc); r != WGLR_OK) return r;
    const WGL_MBW_HLT_ITEM_INFO_T &m = p->t_hlt_info;
    // The sums are done in 64 bits and clamped, because a rectangle near the end of the 32-bit
    // range would overflow once the margin is applied. With a left edge of 10, a right edge of 110
    // and margins of 4, the highlight spans 6 to 114.
    auto sat = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    rc = {sat(int64_t{rc.i4_left} - m.ui2_margin_left), sat(int64_t{rc.i4_top} - m.ui2_margin_top),
          sat(int64_t{rc.i4_right} + m.ui2_margin_right), sat(int64_t{rc.i4_bottom} + m.ui2_margin_bottom)};
    if (int32_t r = x_wgl_move(p->t_hlt_ctnr.h_item_ctnr, &rc, 0); r != WGLR_OK) return r;
    if (int32_t r = x_wgl_set_visibility(p->t_hlt_ctnr.h_item_ctnr, 0); r != WGLR_OK) return r;
    return x_wgl_set_visibility(p->at_ctnr[k].h_item_ctnr, 2);
}

// Clears those of the given bits that are set. The host is told first, then the cached state of a
// visible item follows, and last the container showing the item is refreshed. Taking off the
// highlight also swaps the two containers back.
int32_t op_disable_state(Inst *p, uint32_t i, uint32_t ui4_bits) {
    uint32_t s = 0;
    if (int32_t r = op_get_item_state(p, i, &s); r != WGLR_OK) return r;
    const uint32_t b = ui4_bits & s;
    // Unlike enabling, which answers OK when there is nothing to change, clearing bits that are
    // not set is an error. In run_event it ends the chain, so the target of a move does not get
    // the highlight if the current item no longer had it.
    if (b == 0) return WGLR_INV_ARG;
    (void)p->t_fct_tbl.pf_state_disabled(p->ui4_app_tag, p->h_browser, i, b);  // the host's answer is not read
    if (!p->visible(i)) {
        // The highlight of an item out of view goes too: an index left
        // behind would name an item the host no longer highlights.
        if ((b & WGL_MBW_ITEM_STATE_HIGHLIGHTED) != 0 && i == p->ui4_hlt_idx) {
            p->ui4_hlt_idx = WGL_MBW_NO_INDEX;
            return x_wgl_set_visibility(p->t_hlt_ctnr.h_item_ctnr, 2);
        }
        return WGLR_OK;
    }
    // The cached states cover the visible range only and are indexed from its first item: with a
    // range starting at 20, item 23 is in slot 3. The visibility test above keeps the index inside
    // the array.
    p->aui4_state[i - p->ui4_first] &= ~b;
    if ((b & WGL_MBW_ITEM_STATE_HIGHLIGHTED) != 0) {
        const uint32_t h = p->ui4_hlt_idx;
        // No highlight is drawn, so there are no containers to swap and clearing the state bit was
        // enough.
        if (h == WGL_MBW_NO_INDEX) return WGLR_OK;
        if (!p->visible(h)) return WGLR_INV_ARG;
        const uint32_t k = h - p->ui4_first;
        cb_update_ctnr(p, WGL_MBW_UPD_STATE, h, h);
        GL_RECT_T hr{};
        if (int32_t r = x_wgl_set_visibility(p->t_hlt_ctnr.h_item_ctnr, 2); r != WGLR_OK) return r;
        if (int32_t r = x_wgl_set_visibility(p->at_ctnr[k].h_item_ctnr, 0); r != WGLR_OK) return r;
        // The highlight frame reaches past the item's container by the margins. Its rectangle
        // joins the container's dirty area, or the next repaint would leave the margins of the old
        // highlight on screen.
        if (int32_t r = frame_rect(p->t_hlt_ctnr.h_item_ctnr, &hr); r != WGLR_OK) return r;
        extend(p->at_dirty[k], hr);
        p->ui4_hlt_idx = WGL_MBW_NO_INDEX;
        return WGLR_OK;
    }
    // The highlighted item is shown by the highlight container while its own is hidden, so the
    // refresh has to go to the one on view.
    if (i == p->ui4_hlt_idx) {
        cb_update_hlt(p, WGL_MBW_UPD_STATE, i);
    } else {
        cb_update_ctnr(p, WGL_MBW_UPD_STATE, i, i);
    }
    return WGLR_OK;
}

// Sets those of the given bits that are not yet set. Without the highlight bit this is a host call
// and a refresh. With it, the old highlight is taken off, the range is moved if the item is out of
// view, and the highlight container is placed over the item.
int32_t op_enable_state(Inst *p, uint32_t i, uint32_t ui4_bits) {
    uint32_t s = 0;
    if (int32_t r = op_get_item_state(p, i, &s); r != WGLR_OK) return r;
    const uint32_t b = ui4_bits & ~s;
    if (b == 0) return WGLR_OK;
    constexpr uint32_t kSkip = WGL_MBW_ITEM_STATE_SKIP, kHlt = WGL_MBW_ITEM_STATE_HIGHLIGHTED;
    // Skipped and highlighted exclude each other. Refused are setting both at once, skipping the
    // item that has the highlight, and highlighting an item already skipped. The test comes before
    // the host is told, so a refused call changes nothing.
    if ((b & (kSkip | kHlt)) == (kSkip | kHlt) || ((b & kSkip) != 0 && i == p->ui4_hlt_idx) ||
        ((b & kHlt) != 0 && (s & kSkip) != 0)) {
        return WGLR_INV_ARG;
    }
    (void)p->t_fct_tbl.pf_state_enabled(p->ui4_app_tag, p->h_browser, i, b);  // the host's answer is not read
    // An item out of view has no cached state and no container, so for it the host's callback is
    // all there is to do.
    if ((b & kHlt) == 0) {
        if (p->visible(i)) {
            p->aui4_state[i - p->ui4_first] |= b;
            if (i == p->ui4_hlt_idx) {
                cb_update_hlt(p, WGL_MBW_UPD_STATE, i);
            } else {
                cb_update_ctnr(p, WGL_MBW_UPD_STATE, i, i);
            }
        }
        return WGLR_OK;
    }
    // The old highlight's dirty area is copied out here because a range change below gives the
    // containers to other items, after which h no longer leads to its slot.
    DirtyRect old{};
    if (p->ui4_hlt_idx != WGL_MBW_NO_INDEX) {
        const uint32_t h = p->ui4_hlt_idx;
        if (int32_t r = op_disable_state(p, h, kHlt); r != WGLR_OK) return r;
        if (p->visible(h)) old = p->at_dirty[h - p->ui4_first];
    }
    if (!p->visible(i)) {
        const int64_t P = p->pages(), I = i;
        int64_t f = 0, l = 0;
        // By page, the range is the whole page holding the item: with 12 items to a page, item 30
        // gives 24 to 35. By line, the view scrolls forward when the item lies past the range or
        // there is no range yet, and backward otherwise.
        if ((p->ui4_style & WGL_STL_MBW_SCROLL_BY_PAGE) != 0) {
            f = P * (I / P);
            l = f + P - 1;
        } else {
            line_range(p, I, !p->has_range() || i > p->ui4_last, &f, &l);
        }
        // Neither rule stops at the end of the list. With 32 items, the page 24 to 35 is cut to 24
        // to 31.
        l = std::min<int64_t>(l, int64_t{p->ui4_item_num} - 1);
        if (int32_t r = op_set_range(p, static_cast<uint32_t>(f), static_cast<uint32_t>(l), false); r != WGLR_OK)
            return r;
        // After a range change every container may show another item, so the next repaint of the
        // new item's container must cover the whole item area.
        GL_RECT_T ar{};
        if (int32_t r = frame_rect(p->h_item_area, &ar); r != WGLR_OK) return r;
        extend(p->at_dirty[i - p->ui4_first], ar);
    }
    // Taken only now, since the range change above may have moved the first item.
    const uint32_t k = i - p->ui4_first;
    if (old.ui1_dirty != 0) extend(p->at_dirty[k], old.t_rect);
    p->aui4_state[k] |= b;
    p->ui4_hlt_idx = i;
    return op_show_hlt(p);
}

}  // namespace tvmw::wgl::mbw

using namespace tvmw::wgl::mbw;

namespace {

// The event's work under the hold; the first failure is the answer.
int32_t run_event(Inst *p, uint32_t e, const WGL_MBW_EVN_DATA_T &d) {
    // The old highlight goes, and its item is repainted, before the target gets its own. On a page
    // change op_update_vp runs between the two, while the old item has already been dealt with
    // under the old range.
    constexpr uint32_t kHlt = WGL_MBW_ITEM_STATE_HIGHLIGHTED, kSel = WGL_MBW_ITEM_STATE_SELECTED;
    const WGL_MBW_NVGT_INFO_T &n = d.t_nvgt;
    int32_t r = WGLR_OK;
    switch (e) {
    case WGL_MBW_EVN_HLT_MOVED:
        if (n.b_move == 0) return WGLR_OK;
        if ((r = op_disable_state(p, n.ui4_cur, kHlt)) != WGLR_OK) return r;
        if ((r = op_repaint_item(p, n.ui4_cur)) != WGLR_OK) return r;
        if ((r = op_enable_state(p, n.ui4_target, kHlt)) != WGLR_OK) return r;
        return op_repaint_item(p, n.ui4_target);
    case WGL_MBW_EVN_PAGE_CHANGED:
        // b_move is not tested here, because a page key can keep the item and still change the
        // range. With pages of 12, 30 items and a range of 18 to 29, paging forward from item 29
        // stays on 29 but asks for the page 24 to 29.
        if ((r = op_disable_state(p, n.ui4_cur, kHlt)) != WGLR_OK) return r;
        if ((r = op_repaint_item(p, n.ui4_cur)) != WGLR_OK) return r;
        if ((r = op_update_vp(p, n)) != WGLR_OK) return r;
        if ((r = op_enable_state(p, n.ui4_target, kHlt)) != WGLR_OK) return r;
        return op_repaint_vp(p);
    case WGL_MBW_EVN_SELECTED:
        if ((r = op_enable_state(p, d.ui4_item, kSel)) != WGLR_OK) return r;
        return op_repaint_item(p, d.ui4_item);
    default:  // unselected
        if ((r = op_disable_state(p, d.ui4_item, kSel)) != WGLR_OK) return r;
        return op_repaint_item(p, d.ui4_item);
    }
}

// The key's type in the map, 0 for none (a code of 0 is no key).
uint32_t key_type(const WGL_MBW_KEY_MAP_T &m, uint32_t ui4_key) {
    if (ui4_key == 0) return 0;
    // Types are the map index plus one, so that 0 can mean no match. If a code is entered twice,
    // the lower type wins.
    for (uint32_t t = 0; t < 7; ++t) {
        if (m.aui4_key[t] == ui4_key) return t + 1;
    }
    return 0;
}

int32_t on_paint(Hold &g, void *pv_param2) {
    Inst *p = g.inst;
    uint32_t ui4_flag = 0;
    GL_RECT_T u{};
    if (int32_t r = x_wgl_get_update_region(p->h_browser, &ui4_flag, &u); r != WGLR_OK) return r;
    for (uint32_t k = 0; k < p->pages(); ++k) {
        DirtyRect &d = p->at_dirty[k];
        // A container's dirty mark is dropped only if its dirty area encloses the whole update
        // region. An area from 0 to 100 encloses a region from 10 to 90, but not one from 10 to
        // 120.
        if (d.ui1_dirty == 0 || d.t_rect.i4_left > u.i4_left || d.t_rect.i4_top > u.i4_top ||
            d.t_rect.i4_right < u.i4_right || d.t_rect.i4_bottom < u.i4_bottom) {
            continue;
        }
        d.ui1_dirty = 0;
        // A container that is not dirty must hold its own rectangle.
        if (int32_t r = ctnr_rect(p, k, &d.t_rect); r != WGLR_OK) return r;
    }
    const uint16_t s = static_cast<uint16_t>(tvmw::wgl::w::word(pv_param2) & 0xDu);
    // Repaints in an unchanged state stop here, without host callbacks or a new background.
    if (s == p->ui2_state) return WGLR_OK;
    p->ui2_state = s;
    if (p->has_range()) cb_update_ctnr(p, WGL_MBW_UPD_STATE, p->ui4_first, p->ui4_last);
    if (p->ui4_hlt_idx != WGL_MBW_NO_INDEX) cb_update_hlt(p, WGL_MBW_UPD_STATE, p->ui4_hlt_idx);
    return op_push_bk(p, true, true);
}

}  // namespace

extern "C" {

TVMW_API int32_t x_wgl_mbw_default_proc(HANDLE_T h_browser, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    Hold g;
    int32_t r = g.take(h_browser);
    if (r == kNoRecord) return x_wgl_default_msg_proc(h_browser, ui4_msg, pv_param1, pv_param2);
    if (r != WGLR_OK) return r;
    if (ui4_msg == WGL_MSG_PAINT) {
        if (r = on_paint(g, pv_param2); r != WGLR_OK) return g.release(r);
        if (r = g.release(WGLR_OK); r != WGLR_OK) return r;
        return x_wgl_default_msg_proc(h_browser, ui4_msg, pv_param1, pv_param2);
    }
    if (ui4_msg != WGL_MSG_KEY_DOWN) {
        if (r = g.release(WGLR_OK); r != WGLR_OK) return r;
        return x_wgl_default_msg_proc(h_browser, ui4_msg, pv_param1, pv_param2);
    }
    Inst *p = g.inst;
    // Keys the map does not name go on as any frame's would, in a
    // transition and without a highlight too (Back and Exit must leave).
    const uint32_t t = key_type(p->t_key_map, tvmw::wgl::w::word(pv_param1));
    if (t == 0) {
        if (r = g.release(WGLR_OK); r != WGLR_OK) return r;
        return x_wgl_default_msg_proc(h_browser, ui4_msg, pv_param1, pv_param2);
    }
    // A mapped key is used up in both of these cases and does not reach the default procedure.
    if (p->b_in_transition != 0) return g.release(WGLR_MBW_IN_TRANSITION);
    if (p->ui4_hlt_idx == WGL_MBW_NO_INDEX) return g.release(WGLR_OK);
    // Copied under the hold, because the record must not be read once it is let go.
    const WGL_MBW_HDLR_REG_T k = p->t_key_hdlr;
    if (r = g.release(WGLR_OK); r != WGLR_OK) return r;
    if ((k.ui4_mask & (1u << t)) != 0) {
        (void)k.u_fct.pf_key(h_browser, k.ui4_tag, t);  // the application's answer is not read
    } else if (r = x_wgl_mbw_default_key_hdlr(h_browser, t, nullptr); r != WGLR_OK) {
        return r;
    }
    return x_wgl_default_msg_proc(h_browser, ui4_msg, pv_param1, pv_param2);
}

TVMW_API int32_t x_wgl_mbw_default_key_hdlr(HANDLE_T h_browser, uint32_t ui4_key_type, void *pv_unused) {
    (void)pv_unused;
    if (h_browser == NULL_HANDLE || ui4_key_type < WGL_MBW_KEY_SELECT || ui4_key_type > WGL_MBW_KEY_PAGE_FWD) {
        return WGLR_INV_ARG;
    }
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    Inst *p = g.inst;
    // Read afresh, since the hold was let go after the browser's procedure looked at the
    // highlight.
    const uint32_t h = p->ui4_hlt_idx;
    WGL_MBW_EVN_DATA_T d{};
    d.ui1_ver = 1;
    uint32_t e = 0;
    if (ui4_key_type == WGL_MBW_KEY_SELECT) {
        uint32_t s = 0;
        if (int32_t r = op_get_item_state(p, h, &s); r != WGLR_OK) return g.release(r);
        if ((s & WGL_MBW_ITEM_STATE_UNSELECTABLE) != 0) return g.release(WGLR_OK);
        e = (s & WGL_MBW_ITEM_STATE_SELECTED) != 0 ? WGL_MBW_EVN_UNSELECTED : WGL_MBW_EVN_SELECTED;
        d.ui4_item = h;
        d.ui4_state = s;
    } else {
        d.t_nvgt.ui1_ver = 1;
        // Navigation key types start at 2 and kinds at 0, so type 2 becomes kind 0 and type 7 kind
        // 5.
        if (int32_t r = op_nvgt(p, h, ui4_key_type - 2, &d.t_nvgt); r != WGLR_OK) return g.release(r);
        e = d.t_nvgt.b_page_change != 0 ? WGL_MBW_EVN_PAGE_CHANGED : WGL_MBW_EVN_HLT_MOVED;
    }
    p->ui1_evn = static_cast<uint8_t>(e);
    p->t_evn_data = d;
    if ((p->t_evn_hdlr.ui4_mask & (1u << e)) != 0) {
        // The registration and d are both local copies, so the handler can run without the hold
        // and may pass d on to x_wgl_mbw_default_evn_hdlr.
        const WGL_MBW_HDLR_REG_T v = p->t_evn_hdlr;
        if (int32_t r = g.release(WGLR_OK); r != WGLR_OK) return r;
        (void)v.u_fct.pf_evn(h_browser, v.ui4_tag, e, &d);  // the application's answer is not read
        return WGLR_OK;
    }
    return g.release(run_event(p, e, d));
}

TVMW_API int32_t x_wgl_mbw_default_evn_hdlr(HANDLE_T h_browser, uint32_t ui4_evn, const WGL_MBW_EVN_DATA_T *pt_data) {
    // The inner version is checked for the two navigation events only, as the key handler leaves
    // t_nvgt zeroed for a selection.
    if (h_browser == NULL_HANDLE || ui4_evn < WGL_MBW_EVN_HLT_MOVED || ui4_evn > WGL_MBW_EVN_UNSELECTED ||
        pt_data == nullptr || pt_data->ui1_ver != 1 ||
        (ui4_evn <= WGL_MBW_EVN_PAGE_CHANGED && pt_data->t_nvgt.ui1_ver != 1)) {
        return WGLR_INV_ARG;
    }
    const WGL_MBW_EVN_DATA_T d = *pt_data;  // the record may be the browser's own
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    return g.release(run_event(g.inst, ui4_evn, d));
}

TVMW_API int32_t x_wgl_mbw_enable_item_state(HANDLE_T h_browser, uint32_t ui4_item, uint32_t ui4_bits) {
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    return g.release(op_enable_state(g.inst, ui4_item, ui4_bits));
}

TVMW_API int32_t x_wgl_mbw_disable_item_state(HANDLE_T h_browser, uint32_t ui4_item, uint32_t ui4_bits) {
    Hold g;
    if (int32_t r = g.take(h_browser); r != WGLR_OK) return as_change(r);
    return g.release(op_disable_state(g.inst, ui4_item, ui4_bits));
}

}  // extern "C"
