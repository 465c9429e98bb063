// The list box widget: creation, the message procedure, keys, highlight
// moves, selection, elements, notifications and the repaint of what the
// content reports dirty (the highlight animation is in wgl_lb_anim.cc, the
// commands in wgl_lb_cmd.cc). The element list keeps a cursor, so a key
// step costs the distance the highlight moves, not its index.
//
// The instance lock: every operation runs under the procedure's
// wgl_get_instance hold and lets it go around notifications, synchronous
// repaints, the canvas callback and the element-change callback. After a
// release only the handles are trusted; the record is read again once the
// hold is back, and a failed retake ends the operation at once.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "wgl/widgets/kit/wgl_kit.h"
#include "wgl/widgets/lb/wgl_lb_cnt.h"
#include "wgl/widgets/lb/wgl_lb_elem.h"
#include "wgl/widgets/lb/wgl_lb_sel.h"
#include "wgl/widgets/lb/wgl_lb_timer.h"
#include "x_mem.h"
#include "x_timer.h"
#include "x_wgl_anim.h"
#include "x_wgl_bidi.h"
#include "x_wgl_img.h"
#include "x_wgl_lb.h"

// Turns each framework message into an operation on one list box record: wgl_lb_default_proc takes
// the hold into a Ctx and its switch passes the message on. Key and command paths change the
// selection model in t_sel, which reports what changed in a WGL_LB_SEL_CHANGE_T; that becomes an
// NfyList for the parent, while the content collects dirty rectangles to repaint. The border and
// the content are separate instances reached through their interface tables. A helper that gets
// the Ctx can come back with c.p null, so callers check it, or the returned code, before they
// touch the record again.
static_assert(sizeof(WGL_LB_KEY_MAP_T) == 20, "key map");
// Four bytes of header, then sixteen for each rectangle, with no padding in between. The key map
// above is five 32-bit key codes, 5 * 4 = 20.
static_assert(sizeof(WGL_LB_DIRTY_LIST_T) == 4 + 16 * WGL_LB_DIRTY_MAX, "dirty list");

#include "wgl/widgets/lb/wgl_lb_internal.h"

namespace tvmw::wgl::lb {

// ---- Notifications ------------------------------------------------------------

struct Nfy {
    uint32_t ui4_code;
    uint32_t ui4_flag;
    uint32_t ui4_index;
};

// One batch of notifications, sent later by notify(). A ninth entry is dropped without a word, so
// a caller that may have more must split them as unsel_all does; one selection change fills at
// most four.
struct NfyList {
    Nfy a[8];
    uint32_t n = 0;
    void add(uint32_t code, uint32_t flag, uint16_t index) {
        if (n < 8) a[n++] = Nfy{code, flag, index};
    }
    // Losses go before gains and the highlight before the selection; kNone means that part did not
    // change. When highlight and selection both go from 3 to 4, the list reads: highlight off 3,
    // highlight on 4, selection off 3, selection on 4.
    void add_change(const WGL_LB_SEL_CHANGE_T &c) {
        if (c.ui2_hlt_lost != kNone) add(WGL_NFY_LB_HLT, 0, c.ui2_hlt_lost);
        if (c.ui2_hlt_gained != kNone) add(WGL_NFY_LB_HLT, 1, c.ui2_hlt_gained);
        if (c.ui2_unsel != kNone) add(WGL_NFY_LB_SEL, 0, c.ui2_unsel);
        if (c.ui2_sel != kNone) add(WGL_NFY_LB_SEL, 1, c.ui2_sel);
    }
};

// Sends the list outside the hold, stopping at the first failure; skipped
// (the hold kept) under WGL_STL_LB_NO_NOTIFY.
int32_t notify(Ctx &c, const NfyList &l) {
    // An early return here leaves the hold as it was, so the caller's record pointer stays good on
    // this path.
    if (l.n == 0 || has(c.p, WGL_STL_LB_NO_NOTIFY)) return WGLR_OK;
    // Both handles are copied while the hold is there; the record must not be read between release
    // and retake.
    const HANDLE_T parent = c.p->h_parent, self = c.h;
    c.release();
    int32_t r = WGLR_OK;
    if (parent != NULL_HANDLE && wgl_is_valid_widget(parent)) {
        // A handler's negative answer stops the rest of the batch; zero and positive answers count
        // as success.
        for (uint32_t i = 0; i < l.n && r >= 0; ++i) {
            WGL_NOTIFY_T n{l.a[i].ui4_code, l.a[i].ui4_flag, l.a[i].ui4_index, 0};
            r = x_wgl_send_notify(parent, l.a[i].ui4_code, self, &n);
        }
    }
    // A failed retake outranks a failed send: without the hold the caller has no record to go on
    // with, whatever the parent answered.
    if (int32_t rr = c.retake(); rr != WGLR_OK) return rr;
    return r < 0 ? r : WGLR_OK;
}

int32_t notify_change(Ctx &c, const WGL_LB_SEL_CHANGE_T &chg) {
    NfyList l;
    l.add_change(chg);
    return notify(c, l);
}

// ---- Repaint ------------------------------------------------------------------

// The content's dirty rectangles, each repainted synchronously outside the
// hold, until the content has painted after the request (that paint
// covered the rest). Ticks compare by their signed difference: the tick
// counter wraps.
int32_t repaint_dirty(Ctx &c) {
    // The tick is read before the dirty list is taken, so a paint with a later tick came after
    // this request.
    const uint32_t t0 = x_os_get_sys_tick();
    // The list is taken into a local copy, which stays valid while the hold is let go for each
    // repaint.
    WGL_LB_DIRTY_LIST_T d{};
    if (int32_t r = cnt(c.p, WGL_CNT_LB_TAKE_DIRTY, &d); r != WGLR_OK) return r;
    for (uint16_t i = 0; i < d.ui2_num && i < WGL_LB_DIRTY_MAX; ++i) {
        uint32_t tp = 0;
        if (int32_t r = cnt(c.p, WGL_CNT_LB_GET_PAINT_TICK, &tp); r != WGLR_OK) return r;
        // A paint in the same tick as t0 does not count, so the remaining rectangles are still
        // repainted. Across the wrap, t0 = 0xFFFFFFF0 and tp = 0x00000010 give a difference of 32,
        // which ends the loop.
        if (static_cast<int32_t>(tp - t0) > 0) break;
        c.release();
        (void)x_wgl_repaint(c.h, &d.at_rect[i], TRUE);  // a hidden widget paints nothing: not a failure
        if (int32_t r = c.retake(); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

int32_t repaint_all(Ctx &c) {
    (void)cnt(c.p, WGL_CNT_LB_DIRTY_ALL);  // cannot fail on a live content
    return repaint_dirty(c);
}

// Repaint and notifications in the style's order.
int32_t finish(Ctx &c, bool b_repaint, const NfyList &l) {
    // By default the repaint goes first and the parent hears of the change afterwards; the style
    // turns that round. In both orders a failure of the first half ends the operation, so the
    // second half does not run.
    const bool nbr = has(c.p, WGL_STL_LB_NOTIFY_BEFORE_REPAINT);
    if (b_repaint && !nbr) {
        if (int32_t r = repaint_dirty(c); r != WGLR_OK) return r;
    }
    if (int32_t r = notify(c, l); r != WGLR_OK) return r;
    if (b_repaint && nbr) return repaint_dirty(c);
    return WGLR_OK;
}

// With b_move the content scrolls until the element is visible; without it the content is only
// asked whether it would have to scroll. Both ways *pb_moved tells whether the view changes, and
// page-scrolling lists use the page commands in place of the minimal move with its margin.
int32_t ensure_visible(LbInst *p, uint16_t idx, bool b_move, bool *pb_moved) {
    *pb_moved = false;
    uint8_t ch = 0;
    int32_t r = 0;
    if (has(p, WGL_STL_LB_SCROLL_BY_PAGE)) {
        if (b_move) {
            r = cnt(p, WGL_CNT_LB_SHOW_PAGE, as_param(idx), &ch);
        } else {
            WGL_LB_CHECK_T k{0, 0};
            r = cnt(p, WGL_CNT_LB_CHECK_PAGE, as_param(idx), &k);
            ch = k.ui1_changed;
        }
    } else {
        WGL_LB_INDEX_MARGIN_T im{idx, p->i2_scroll_margin};
        if (b_move) {
            r = cnt(p, WGL_CNT_LB_SHOW_MIN_MOVE, &im, &ch);
        } else {
            WGL_LB_CHECK_T k{0, 0};
            r = cnt(p, WGL_CNT_LB_CHECK_MIN_MOVE, &im, &k);
            ch = k.ui1_changed;
        }
    }
    *pb_moved = ch != 0;
    // The content may answer with a positive code, which is no failure here and is folded into
    // WGLR_OK.
    return r < 0 ? r : WGLR_OK;
}

// Chooses what the next repaint_dirty has to cover. A scrolled view shifts every row, so the whole
// content is marked; otherwise the old and new elements and the highlight marks are enough. kNone
// for either index skips that element.
void mark_dirty(LbInst *p, bool b_moved, uint16_t old, uint16_t now) {
    // The content refuses elements off screen: nothing to repaint there.
    if (b_moved) {
        (void)cnt(p, WGL_CNT_LB_DIRTY_ALL);
        return;
    }
    if (old != kNone) (void)cnt(p, WGL_CNT_LB_DIRTY_HLT_ELEM, as_param(old));
    if (now != kNone) (void)cnt(p, WGL_CNT_LB_DIRTY_ELEM, as_param(now));
    (void)cnt(p, WGL_CNT_LB_DIRTY_HLT_MARKS);
}

void update_range(LbInst *p, uint16_t first, uint16_t last) {
    WGL_LB_RANGE_T rg{first, last};
    (void)cnt(p, WGL_CNT_LB_DIRTY_RANGE, &rg);  // marks only what is on screen
}

// ---- Highlight moves ----------------------------------------------------------

// Moves the highlight (no repaint); the callers repaint. With an action the
// move may be animated.
int32_t set_hlt(Ctx &c, uint16_t idx, bool b_no_nfy, uint8_t action) {
    LbInst *p = c.p;
    anim_end_now(p);
    // Setting the highlight to where it already is does nothing and notifies nobody.
    if (idx == hlt(p)) return WGLR_OK;
    WGL_LB_ELEM_T *e = at(p, idx);
    if (e == nullptr) return WGLR_INTERNAL;
    // A disabled target is refused quietly: the caller gets WGLR_OK and the highlight stays where
    // it was, whereas an index without an element is WGLR_INTERNAL.
    if ((e->ui1_state & WGL_LB_ELEM_STATE_DISABLED) != 0) return WGLR_OK;
    if (hlt(p) != kNone && has(p, WGL_STL_LB_NOTIFY_BEFORE_REPAINT)) {
        const int32_t r = cnt(p, WGL_CNT_LB_DIRTY_HLT_ELEM, as_param(hlt(p)));
        if (r < 0 && r != WGLR_INTERNAL) return r;  // an old highlight off screen needs nothing
    }
    // Kept because the index in t_sel names the new element once the model has moved, and the
    // animation needs both ends.
    const uint16_t old = hlt(p);
    WGL_LB_SEL_CHANGE_T chg;
    wgl_lb_sel_change_clear(&chg);
    if (int32_t r = wgl_lb_sel_set_hlt(&p->t_sel, idx, &chg); r != WGLR_OK) return r;
    if (anim_allowed(p, action)) {
        anim_prepare(p, old, idx);
        if (int32_t r = anim_start(c, action); r != WGLR_OK) return r;
    }
    if (b_no_nfy) return WGLR_OK;
    return notify_change(c, chg);
}

// A step, a wrap or a jump to an element: view, dirty marks, repaint and
// notifications. With b_handover the element-change callback may take it.
int32_t move_to(Ctx &c, uint16_t target, bool b_repaint, bool b_handover, uint8_t action) {
    LbInst *p = c.p;
    // The old index is needed throughout: for the adjacency test, the animation's start, the dirty
    // marks and the handover's notifications.
    const uint16_t old = hlt(p);
    bool moved = false;
    if (b_handover && old != kNone && (p->t_elem_cb.ui4_flags & WGL_LB_ELEM_CB_KEY_MOVE) != 0 &&
        p->t_elem_cb.pf_cb != nullptr) {
        // This call is a check and scrolls nothing. The callback gets the move only when the
        // target is already in view; a move that would scroll falls through to the normal path
        // below.
        if (int32_t r = ensure_visible(p, target, false, &moved); r != WGLR_OK) return r;
        if (!moved) {
            WGL_LB_HLT_CHG_INFO_T info{};
            info.ui2_new = target;
            info.ui2_old = old;
            // The larger index minus the smaller avoids a negative distance: 4 to 5 or 5 to 4
            // gives 1 and sets the flag, 4 to 7 gives 3 and leaves it 0.
            info.ui1_adjacent = (target > old ? target - old : old - target) == 1 ? 1 : 0;
            (void)cnt(p, WGL_CNT_LB_GET_ELEM_RECT, as_param(old), &info.t_old_rect);  // both exist
            (void)cnt(p, WGL_CNT_LB_GET_ELEM_RECT, as_param(target), &info.t_new_rect);
            // Copied before the release, since the record that holds the callback may not be read
            // once the hold is gone.
            const WGL_LB_ELEM_CB_T cb = p->t_elem_cb;
            c.release();
            cb.pf_cb(c.h, cb.z_tag, 1, &info);
            if (int32_t r = c.retake(); r != WGLR_OK) return r;
            // On this path neither the selection model nor the dirty marks are touched here; the
            // parent is told of the two highlight changes and b_repaint is not used.
            NfyList l;
            l.add(WGL_NFY_LB_HLT, 0, old);
            l.add(WGL_NFY_LB_HLT, 1, target);
            return notify(c, l);
        }
    }
    // A move that makes a page-scrolling list jump a page is animated only
    // when its map says so.
    bool animate = anim_allowed(p, action);
    if (animate && has(p, WGL_STL_LB_SCROLL_BY_PAGE) &&
        (p->at_anim_map[action].aui4_reserved[WGL_ANIM_LB_MAP_FLAGS] & WGL_ANIM_LB_MAP_PAGE_JUMP) == 0) {
        // Asks first whether the view would have to jump a page, while nothing has moved yet; if
        // it would, the move completes at once.
        bool would = false;
        if (int32_t r = ensure_visible(p, target, false, &would); r != WGLR_OK) return r;
        animate = !would;
    }
    WGL_LB_SEL_CHANGE_T chg;
    wgl_lb_sel_change_clear(&chg);
    if (int32_t r = wgl_lb_sel_set_hlt(&p->t_sel, target, &chg); r != WGLR_OK) return r;
    if (animate) {
        anim_prepare(p, old, target);
        if (int32_t r = anim_start(c, action); r != WGLR_OK) return r;
        // anim_start got the whole context, so the record is read from it again before use.
        p = c.p;
    }
    if (int32_t r = ensure_visible(p, target, true, &moved); r != WGLR_OK) return r;
    // When an animation is under way to the target, the target is left out of the marks; the old
    // element and the highlight marks are still repainted.
    mark_dirty(p, moved, old, p->ui2_anim_to == target ? kNone : target);
    NfyList l;
    l.add_change(chg);
    return finish(c, b_repaint, l);
}

int32_t reach(Ctx &c, bool b_bottom) {
    NfyList l;
    l.add(b_bottom ? WGL_NFY_LB_REACH_BOTTOM : WGL_NFY_LB_REACH_TOP, 0, 0);
    return notify(c, l);
}

// Asks the model where a step leads and acts on its answer: at an end it only notifies the parent,
// for a move it goes through move_to, and for other answers it does nothing.
int32_t hlt_step(Ctx &c, int dir, bool b_repaint) {
    LbInst *p = c.p;
    anim_end_now(p);
    uint16_t t = 0;
    const uint16_t old = hlt(p);
    switch (wgl_lb_sel_step_target(&p->t_sel, dir, &t)) {
    case WGL_LB_STEP_REACH: return reach(c, dir > 0);
    case WGL_LB_STEP_MOVE: {
        // Wraps and a previous key without a highlight are not animated.
        const bool wrap = old != kNone && (dir > 0 ? t <= old : t >= old);
        // From 3 to 4 with dir 1 is a plain step with kActNext. From 9 to 0 with dir 1 is a wrap,
        // since the target is not beyond the old index, so the action is 0 and the callback is not
        // offered the move. A next key without a highlight still counts as a step.
        const uint8_t action = wrap || (dir < 0 && old == kNone) ? 0 : dir > 0 ? kActNext : kActPrev;
        return move_to(c, t, b_repaint, !wrap, action);
    }
    default: return WGLR_OK;
    }
}

// ---- Pages ------------------------------------------------------------------

struct View {
    uint16_t first, last, page;
};

// The content packs the visible range into one word, the first index in the high half and the last
// in the low half: 0x0003000A means elements 3 to 10. The third number is the page size, and
// page() copes with a page of 0.
int32_t get_view(LbInst *p, View *v) {
    uint32_t fl = 0;
    uint16_t pg = 0;
    if (int32_t r = cnt(p, WGL_CNT_LB_GET_VIEW, &fl, &pg); r != WGLR_OK) return r;
    *v = View{static_cast<uint16_t>(fl >> 16), static_cast<uint16_t>(fl & 0xFFFFu), pg};
    return WGLR_OK;
}

// An empty list fails this test too, since no last index is below a count of 0, so callers may use
// first and last as indices once it holds.
bool view_ok(const LbInst *p, const View &v) { return v.first <= v.last && v.last < count(p); }

// The first (b_fwd) or last enabled element of [lo, hi].
bool find(LbInst *p, bool b_fwd, uint16_t lo, uint16_t hi, uint16_t *t) {
    // An empty range finds nothing and leaves *t alone. The backward search takes its bounds the
    // other way round, starting from hi.
    if (lo > hi) return false;
    return b_fwd ? wgl_lb_list_find_enabled_fwd(&p->t_sel.t_list, lo, hi, t) != nullptr
                 : wgl_lb_list_find_enabled_back(&p->t_sel.t_list, hi, lo, t) != nullptr;
}

int32_t set_view(LbInst *p, uint16_t idx, uint16_t slot) {
    const int32_t r = cnt(p, WGL_CNT_LB_SET_VIEW, as_param(idx), as_param(slot));
    return r < 0 ? r : WGLR_OK;
}

// Page down (b_down) or up: the highlight moves inside the visible page
// first, then the view by a page, wrapping unless WGL_STL_LB_NO_WRAP.
int32_t page(Ctx &c, bool b_down, bool b_repaint) {
    LbInst *p = c.p;
    anim_end_now(p);
    const uint16_t n = count(p);
    if (n == 0) return WGLR_OK;
    View v{};
    if (int32_t r = get_view(p, &v); r != WGLR_OK) return r;
    if (!view_ok(p, v)) return WGLR_OK;
    // Without a page size a page key acts as a single step in the same direction.
    if (v.page == 0) return hlt_step(c, b_down ? 1 : -1, b_repaint);
    const uint16_t h0 = hlt(p);
    // The view before the move, compared at the end to decide whether anything has to be
    // repainted.
    const View v0 = v;
    const bool nowrap = has(p, WGL_STL_LB_NO_WRAP);
    // The element at which a page key in this direction has nowhere further to go.
    const uint16_t end = b_down ? static_cast<uint16_t>(n - 1) : 0;
    uint16_t t = 0;
    int32_t r = WGLR_OK;
    bool b_paging = false;  // the view moves by a page
    // Wrap: the other end's page with the highlight on its near element.
    auto wrap = [&]() -> int32_t {
        if (b_down) {
            if (int32_t rr = set_view(p, 0, 0); rr != WGLR_OK) return rr;
            // The first page may be longer than the list: with 4 elements and a page of 6 the
            // search ends at index 3, not 5. Going down, the highlight lands on the last enabled
            // element of that page.
            const uint16_t hi = static_cast<uint16_t>(std::min<uint32_t>(v.page, n) - 1);
            return find(p, false, 0, hi, &t) ? set_hlt(c, t, false) : WGLR_OK;
        }
        uint8_t ch = 0;
        if (int32_t rr = cnt(p, WGL_CNT_LB_SHOW_LAST_PAGE, &ch); rr < 0) return rr;
        // The content decides where the last page starts, so the view is asked for again. Going
        // up, the highlight lands on the first enabled element of it.
        View nv{};
        if (int32_t rr = get_view(p, &nv); rr != WGLR_OK) return rr;
        return view_ok(p, nv) && find(p, true, nv.first, nv.last, &t) ? set_hlt(c, t, false) : WGLR_OK;
    };
    if (h0 == kNone) {
        // Without a highlight the page key first puts one into the visible page, the last enabled
        // element for up and the first for down; the view moves only when the page has none.
        if (find(p, !b_down, v.first, v.last, &t)) {
            r = set_hlt(c, t, false);
        } else {
            b_paging = true;
        }
    } else if (n == 1) {
        return WGLR_OK;
    } else if (b_down && v.first == 0 && v.last == n - 1 && h0 == n - 1) {
        // Everything is visible and the highlight is on the last element, so there is nothing to
        // page to and no wrap. The next branch is the same for page up.
        return WGLR_OK;
    } else if (!b_down && v.first == 0 && v.last == n - 1 && h0 == 0) {
        return WGLR_OK;
    } else if (h0 == end) {
        if (nowrap) {
            bool moved = false;
            // Without wrapping the highlight stays at the end, but the view may have been scrolled
            // away from it; it is brought back and repainted only if that moved it.
            r = ensure_visible(p, h0, true, &moved);
            if (r == WGLR_OK && moved && b_repaint) r = repaint_all(c);
            return r;
        }
        r = wrap();
    } else if (h0 != (b_down ? v.last : v.first)) {
        // A highlight outside the view gets the whole visible range searched. Inside it, the
        // search starts one past the highlight; since the highlight is not on the edge in this
        // direction, h0 + 1 stays within the view and h0 - 1 cannot go below 0.
        const bool inside = h0 >= v.first && h0 <= v.last;
        bool found = false;
        if (b_down) {
            const uint16_t from = inside ? static_cast<uint16_t>(h0 + 1) : v.first;
            found = find(p, false, from, v.last, &t);
        } else {
            const uint16_t to = inside ? static_cast<uint16_t>(h0 - 1) : v.last;
            found = find(p, true, v.first, to, &t);
        }
        if (found) {
            r = set_hlt(c, t, false, b_down ? kActPageDown : kActPageUp);
            // Gives the new highlight the slot it already had, so the view stays put: with a view
            // from 10 and a target of 15 the slot is 5, and the first row is still 10.
            if (r == WGLR_OK && c.p != nullptr) r = set_view(c.p, t, static_cast<uint16_t>(t - v.first));
        } else {
            b_paging = true;
        }
    } else {
        b_paging = true;
    }
    // b_paging is set only on paths that have not called set_hlt, so the hold was never let go and
    // p is still good here.
    if (b_paging && r == WGLR_OK) {
        // The view already touches the end in this direction, so there is no further page: either
        // wrap, or leave all as it is.
        if (b_down ? v.last == n - 1 : v.first == 0) {
            if (!nowrap) r = wrap();
        } else if (b_down && uint32_t{v.last} + v.page >= n) {
            // Less than a full page is left. With 20 elements, a page of 6 and a view of 10 to 15,
            // 15 + 6 = 21 reaches past the list, so the last page is shown instead of a view that
            // would start at 16.
            uint8_t ch = 0;
            r = cnt(p, WGL_CNT_LB_SHOW_LAST_PAGE, &ch);
            View nv{};
            if (r >= 0) r = get_view(p, &nv);
            if (r == WGLR_OK && view_ok(p, nv) && find(p, false, nv.first, nv.last, &t)) r = set_hlt(c, t, false);
        } else if (!b_down && v.first < v.page) {
            // The same at the top: with a view from 4 and a page of 6, 4 - 6 would go below 0, so
            // the view starts at 0.
            r = set_view(p, 0, 0);
            const uint16_t hi = static_cast<uint16_t>(std::min<uint32_t>(v.page, n) - 1);
            if (r == WGLR_OK && find(p, true, 0, hi, &t)) r = set_hlt(c, t, false);
        } else {
            // A full page fits. With 30 elements, a page of 6 and a view of 6 to 11, page down
            // starts the view at 12; the highlight then goes to the last enabled element of the
            // new view, or for page up to the first.
            r = set_view(p, static_cast<uint16_t>(b_down ? v.first + v.page : v.first - v.page), 0);
            View nv{};
            if (r == WGLR_OK) r = get_view(p, &nv);
            if (r == WGLR_OK && view_ok(p, nv) && find(p, !b_down, nv.first, nv.last, &t)) r = set_hlt(c, t, false);
        }
    }
    // A notification inside set_hlt may have cost the hold; without the record the view cannot be
    // read and only the code is passed on.
    if (c.p == nullptr) return r;
    if (r < 0) return r;
    View v1{};
    // Nothing is repainted when neither the view nor the highlight ended up elsewhere. A view that
    // cannot be read counts as unmoved, but a changed highlight still repaints.
    const bool view_moved = get_view(c.p, &v1) == WGLR_OK && (v1.first != v0.first || v1.last != v0.last);
    if (b_repaint && (view_moved || hlt(c.p) != h0)) return repaint_all(c);
    return WGLR_OK;
}

// ---- Selection ----------------------------------------------------------------

int32_t select_key_up(Ctx &c, bool b_repaint) {
    LbInst *p = c.p;
    anim_end_now(p);
    if (count(p) == 0 || hlt(p) == kNone) return WGLR_OK;
    const uint16_t h = hlt(p);
    WGL_LB_ELEM_T *e = at(p, h);
    if (e == nullptr) return WGLR_INTERNAL;
    const bool on_down = has(p, WGL_STL_LB_SEL_ON_KEY_DOWN);
    // Under WGL_STL_LB_SEL_ON_KEY_DOWN the press never set the pushed state, so there is nothing
    // to clear.
    if (!on_down) e->ui1_state &= static_cast<uint8_t>(~WGL_LB_ELEM_STATE_PUSHED);
    WGL_LB_SEL_CHANGE_T chg;
    wgl_lb_sel_change_clear(&chg);
    if (int32_t r = wgl_lb_sel_toggle_hlt(&p->t_sel, &chg); r != WGLR_OK) return r;
    const bool nbr = has(p, WGL_STL_LB_NOTIFY_BEFORE_REPAINT);
    if (b_repaint) {
        update_range(p, h, h);
        // Selecting one element can unselect another, which then needs its own repaint; when it is
        // the same element the line above has already marked it.
        if (chg.ui2_unsel != kNone && chg.ui2_unsel != h) update_range(p, chg.ui2_unsel, chg.ui2_unsel);
        if (!nbr) {
            if (int32_t r = repaint_dirty(c); r != WGLR_OK) return r;
        }
    }
    NfyList l;
    // The pushed state's end is reported before the selection changes it brings. With selection on
    // key down no such end is sent, though the press itself was.
    if (!on_down) l.add(WGL_NFY_LB_PUSHED, 0, h);
    if (chg.ui2_unsel != kNone) l.add(WGL_NFY_LB_SEL, 0, chg.ui2_unsel);
    if (chg.ui2_sel != kNone) l.add(WGL_NFY_LB_SEL, 1, chg.ui2_sel);
    if (int32_t r = notify(c, l); r != WGLR_OK) return r;
    if (b_repaint && nbr) return repaint_dirty(c);
    return WGLR_OK;
}

int32_t select_key_down(Ctx &c) {
    LbInst *p = c.p;
    anim_end_now(p);
    // Further presses while the key is held change nothing until the release or a focus loss
    // clears the flag.
    if ((p->ui1_state & kSelHeld) != 0) return WGLR_OK;
    // A press with nothing to act on is not held: a highlight that comes
    // before the release (an append under WGL_STL_LB_HLT_ALWAYS) must not
    // make the release or a focus loss toggle a selection that was never
    // pressed, nor swallow the next press.
    if (count(p) == 0 || hlt(p) == kNone) return WGLR_OK;
    p->ui1_state |= kSelHeld;
    const uint16_t h = hlt(p);
    const bool on_down = has(p, WGL_STL_LB_SEL_ON_KEY_DOWN), nbr = has(p, WGL_STL_LB_NOTIFY_BEFORE_REPAINT);
    // Under WGL_STL_LB_SEL_ON_KEY_DOWN the press ends here, also when a
    // repaint or a notification on the way fails.
    struct EndPress {
        Ctx &c;
        bool b_on;
        // Runs after the return value is worked out, so the flag is still set during
        // select_key_up. It reads c.p afresh, because the hold may have been retaken or lost since
        // the press began.
        ~EndPress() {
            if (b_on && c.p != nullptr) c.p->ui1_state &= static_cast<uint8_t>(~kSelHeld);
        }
    } const end_press{c, on_down};
    bool b_new = false;
    if (!on_down) {
        WGL_LB_ELEM_T *e = at(p, h);
        if (e == nullptr) return WGLR_INTERNAL;
        // An element that set_states had already marked as pushed is not new, and the repaint
        // after the notification is then left out.
        if ((e->ui1_state & WGL_LB_ELEM_STATE_PUSHED) == 0) {
            e->ui1_state |= WGL_LB_ELEM_STATE_PUSHED;
            b_new = true;
        }
        update_range(p, h, h);
        if (!nbr) {
            if (int32_t r = repaint_dirty(c); r != WGLR_OK) return r;
        }
    }
    NfyList l;
    l.add(WGL_NFY_LB_PUSHED, 1, h);
    if (int32_t r = notify(c, l); r != WGLR_OK) return r;
    // Under WGL_STL_LB_NOTIFY_BEFORE_REPAINT the pushed look is painted only now. With selection
    // on key down b_new stays false, and select_key_up does the painting.
    if (nbr && b_new) {
        if (int32_t r = repaint_dirty(c); r != WGLR_OK) return r;
    }
    if (on_down) return select_key_up(c, true);
    return WGLR_OK;
}

// ---- Cells --------------------------------------------------------------------

size_t w2s_len(const UTF16_T *s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Copies at most capacity - 1 units and ends the copy; under
// WGL_STL_LB_NO_NEWLINE every line feed is then taken out.
void copy_text(const LbInst *p, UTF16_T *dst, const UTF16_T *src, uint32_t cap) {
    if (cap == 0) return;
    size_t n = 0;
    if (src != nullptr) {
        // One unit is kept back for the terminator: with a capacity of 4, ABCDE becomes ABC.
        while (n + 1 < cap && src[n] != 0) {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = 0;
    // Line feeds are removed after the cut, so they still count towards the capacity: with a
    // capacity of 4, A, line feed, B, C is cut to A, line feed, B and ends up as AB.
    if (!has(p, WGL_STL_LB_NO_NEWLINE)) return;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (dst[i] != 0x000A) dst[k++] = dst[i];
    }
    dst[k] = 0;
}

bool img_ok(HANDLE_T h) {
    uint32_t w = 0, hh = 0;
    return x_wgl_img_tpl_get_size(h, &w, &hh) == WGLR_OK;
}

// A set passes when each image in it is either NULL_HANDLE or a handle whose size can be read; a
// null set passes as well and stands for no images.
bool set_ok(const WGL_LB_IMG_SET_T *s) {
    if (s == nullptr) return true;
    for (HANDLE_T h : s->ah_img) {
        if (h != NULL_HANDLE && !img_ok(h)) return false;
    }
    return true;
}

// A cell text: the logical string as given (cut to the capacity), and the
// display string, shaped and reordered when the text holds Arabic. The
// reordering reads the cut logical copy, so it never writes past the
// content's work buffer.
int32_t store_text(LbInst *p, WGL_LB_ELEM_T *e, uint8_t col, const UTF16_T *text) {
    WGL_LB_TEXT_CELL_T &tc = e->at_cell[col].t_text;
    const uint32_t cap = p->at_col[col].ui4_text_cap;
    // No text empties both strings. A column of capacity 0 has no room even for a terminator, so
    // its strings are not touched.
    if (text == nullptr || cap == 0) {
        if (cap != 0) tc.w2s_disp[0] = tc.w2s_logic[0] = 0;
        return WGLR_OK;
    }
    uint32_t dir = 0;
    // Used here only for its failure: the direction itself is not read afterwards.
    if (int32_t r = cnt(p, WGL_CNT_LB_GET_TEXT_DIR, &dir); r != WGLR_OK) return r;
    copy_text(p, tc.w2s_logic, text, cap);
    if (check_exist_arabic(tc.w2s_logic, cap) != 1) {
        copy_text(p, tc.w2s_disp, tc.w2s_logic, cap);
        return WGLR_OK;
    }
    UTF16_T *work = nullptr;
    if (int32_t r = cnt(p, WGL_CNT_LB_GET_WORK_BUF, &work); r != WGLR_OK) return r;
    if (work == nullptr) return WGLR_INTERNAL;
    // Clears one unit more than the capacity, so that whatever the reordering writes of the text
    // is followed by a zero.
    std::memset(work, 0, sizeof(UTF16_T) * (size_t{cap} + 1));
    uint8_t base[2] = {p->ui1_bidi_auto, p->ui1_bidi_level};
    uint16_t len = 0;
    // With ui1_bidi_auto at 0 the stored base level is handed over; otherwise a null pointer
    // leaves the direction to the reordering.
    const int32_t r = reorder_arabic(tc.w2s_logic, 0, p->ui1_bidi_auto == 0 ? base : nullptr, work, &len);
    if (r != 0) {
        tc.w2s_logic[0] = 0;
        return r;
    }
    // A given base level serves one reordered text, then the automatic direction is back. Text
    // without Arabic returns earlier and does not use it up.
    p->ui1_bidi_auto = 1;
    p->ui1_bidi_level = 0;
    // Shaping may leave a different length, so the result is cut to the capacity before the copy:
    // for a capacity of 8 the terminator lands at index 7 at the latest.
    work[std::min<size_t>(w2s_len(work), cap - 1)] = 0;
    std::memcpy(tc.w2s_disp, work, sizeof(UTF16_T) * (w2s_len(work) + 1));
    return WGLR_OK;
}

void clear_cells(LbInst *p, WGL_LB_ELEM_T *e) {
    for (uint8_t i = 0; i < p->ui1_col_num; ++i) {
        WGL_LB_CELL_T &cl = e->at_cell[i];
        switch (p->at_col[i].ui4_col_type) {
        case WGL_LB_COL_TYPE_TEXT:
            if (p->at_col[i].ui4_text_cap != 0) cl.t_text.w2s_disp[0] = cl.t_text.w2s_logic[0] = 0;
            break;
        case WGL_LB_COL_TYPE_IMG: cl.h_img = NULL_HANDLE; break;
        // The image set lives in storage the cell points to; its contents are zeroed and the
        // pointer kept, so the cell can be filled again.
        default: std::memset(cl.pt_img_set, 0, sizeof *cl.pt_img_set); break;
        }
    }
}

// Fills an element from a per-column pointer array (none: clears it).
int32_t fill_cells(LbInst *p, WGL_LB_ELEM_T *e, const void *const *arr) {
    if (arr == nullptr) {
        clear_cells(p, e);
        return WGLR_OK;
    }
    // What a pointer means depends on the column: a string to copy, an image handle carried in the
    // pointer's value, or an image set to copy. If a text fails, the columns before it already
    // hold their new values.
    for (uint8_t i = 0; i < p->ui1_col_num; ++i) {
        WGL_LB_CELL_T &cl = e->at_cell[i];
        switch (p->at_col[i].ui4_col_type) {
        case WGL_LB_COL_TYPE_TEXT:
            if (int32_t r = store_text(p, e, i, static_cast<const UTF16_T *>(arr[i])); r != WGLR_OK) return r;
            break;
        case WGL_LB_COL_TYPE_IMG: cl.h_img = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(arr[i])); break;
        default:
            if (arr[i] == nullptr)
                std::memset(cl.pt_img_set, 0, sizeof *cl.pt_img_set);
            else
                *cl.pt_img_set = *static_cast<const WGL_LB_IMG_SET_T *>(arr[i]);
            break;
        }
    }
    return WGLR_OK;
}

// ---- Elements -----------------------------------------------------------------

bool fixed(const LbInst *p) { return has(p, WGL_STL_LB_FIXED_NUM); }

// Takes a record given back earlier before asking for memory. Either kind is initialised here, so
// nothing of a reused record's former state, links or cells is relied on.
WGL_LB_ELEM_T *take_record(LbInst *p) {
    WGL_LB_ELEM_T *e = p->pt_free;
    if (e != nullptr) {
        p->pt_free = e->pt_next;
    } else {
        e = static_cast<WGL_LB_ELEM_T *>(x_mem_alloc(p->t_layout.z_elem_size));
        if (e == nullptr) return nullptr;
    }
    wgl_lb_elem_init(e, &p->t_layout, p->at_col, p->ui1_col_num);
    return e;
}

// Records are kept for reuse rather than freed; free_inst frees them at the end. The caller must
// have unlinked the record from the element list first, as the same link fields serve both lists.
void give_record(LbInst *p, WGL_LB_ELEM_T *e) {
    e->pt_prev = nullptr;
    e->pt_next = p->pt_free;
    p->pt_free = e;
}

int32_t insert(Ctx &c, uint16_t idx, const WGL_LB_ELEM_DATA_T *data, bool b_append) {
    LbInst *p = c.p;
    if (fixed(p) || count(p) >= p->ui2_elem_max) return WGLR_INV_CMD;
    if (b_append) idx = count(p);
    // An index must name an existing element, in front of which the new one goes; position count
    // is reached by appending, and an empty list can only be appended to.
    if (!b_append && idx >= count(p)) return WGLR_INV_ARG;
    if (data != nullptr) {
        // All columns are checked before a record is taken, so refused data leaves the list
        // unchanged.
        for (uint8_t i = 0; i < p->ui1_col_num; ++i) {
            if (data[i].ui4_col_type != p->at_col[i].ui4_col_type) return WGLR_INV_ARG;
            if (data[i].ui4_col_type == WGL_LB_COL_TYPE_IMG && data[i].h_img != NULL_HANDLE && !img_ok(data[i].h_img))
                return WGLR_INV_ARG;
            if (data[i].ui4_col_type == WGL_LB_COL_TYPE_IMG_SET && !set_ok(data[i].pt_img_set)) return WGLR_INV_ARG;
        }
    }
    WGL_LB_ELEM_T *e = take_record(p);
    if (e == nullptr) return WGLR_OUT_OF_MEMORY;
    if (data != nullptr) {
        for (uint8_t i = 0; i < p->ui1_col_num; ++i) {
            WGL_LB_CELL_T &cl = e->at_cell[i];
            int32_t r = WGLR_OK;
            switch (data[i].ui4_col_type) {
            case WGL_LB_COL_TYPE_TEXT: r = store_text(p, e, i, data[i].w2s_text); break;
            case WGL_LB_COL_TYPE_IMG: cl.h_img = data[i].h_img; break;
            default:
                if (data[i].pt_img_set != nullptr) *cl.pt_img_set = *data[i].pt_img_set;
                break;
            }
            if (r != WGLR_OK) {
                give_record(p, e);
                return r;
            }
        }
        // A base level that none of the texts used up ends with this element and does not reach
        // the next one.
        p->ui1_bidi_auto = 1;
        p->ui1_bidi_level = 0;
    }
    // What a failing content leaves to undo.
    const uint16_t h0 = p->t_sel.ui2_hlt, s0 = p->t_sel.ui2_sel_num, one0 = p->t_sel.ui2_sel_one;
    WGL_LB_SEL_CHANGE_T chg;
    wgl_lb_sel_change_clear(&chg);
    if (int32_t r = wgl_lb_sel_insert(&p->t_sel, idx, e, &chg); r != WGLR_OK) {
        give_record(p, e);
        return r;
    }
    // The content is told once the element is linked, with the list's first element as it is now.
    if (int32_t r = cnt(p, WGL_CNT_LB_ELEM_ADDED, p->t_sel.t_list.pt_first, e); r != WGLR_OK) {
        (void)wgl_lb_list_remove(&p->t_sel.t_list, idx);  // the element just linked
        // The insertion may have shifted these indices or given the new element the highlight;
        // with the element unlinked again the saved values fit the list once more.
        p->t_sel.ui2_hlt = h0;
        p->t_sel.ui2_sel_num = s0;
        p->t_sel.ui2_sel_one = one0;
        give_record(p, e);
        return r;
    }
    NfyList l;
    l.add_change(chg);
    return notify(c, l);
}

int32_t remove(Ctx &c, uint16_t idx) {
    LbInst *p = c.p;
    if (fixed(p)) return WGLR_INV_CMD;
    if (idx >= count(p)) return WGLR_INV_ARG;
    WGL_LB_SEL_CHANGE_T chg;
    wgl_lb_sel_change_clear(&chg);
    WGL_LB_ELEM_T *e0 = at(p, idx);
    // Read before the model deletes the element, while its state still tells whether a press is
    // pending on it.
    const bool pushed = e0 != nullptr && (e0->ui1_state & WGL_LB_ELEM_STATE_PUSHED) != 0;
    WGL_LB_ELEM_T *e = wgl_lb_sel_delete(&p->t_sel, idx, &chg);
    if (e == nullptr) return WGLR_INTERNAL;
    // The pushed element is gone: a later release must not toggle another.
    if (pushed) p->ui1_state &= static_cast<uint8_t>(~kSelHeld);
    const int32_t r = cnt(p, WGL_CNT_LB_ELEM_REMOVED, p->t_sel.t_list.pt_first, e);
    // Only after the content has been told, since it is handed the element's address; and also
    // when the content fails, because the element is already out of the list.
    give_record(p, e);
    if (r != WGLR_OK) return r;
    chg.ui2_hlt_lost = kNone;  // the deleted element is not reported
    // A selection or highlight that passes to another element is still reported; only the losses
    // of the deleted one are left out.
    if (chg.ui2_unsel == idx) chg.ui2_unsel = kNone;
    NfyList l;
    l.add_change(chg);
    return notify(c, l);
}

// Empties the list without notifications: it gets no Ctx and cannot let the hold go. The content
// is told first, while the elements are still linked, and if it refuses nothing has been changed.
int32_t remove_all(LbInst *p) {
    if (fixed(p)) return WGLR_INV_ARG;
    if (int32_t r = cnt(p, WGL_CNT_LB_ALL_REMOVED); r != WGLR_OK) return r;
    while (count(p) > 0) give_record(p, wgl_lb_list_remove(&p->t_sel.t_list, static_cast<uint16_t>(count(p) - 1)));
    p->t_sel.ui2_hlt = kNone;
    p->t_sel.ui2_sel_num = 0;
    p->t_sel.ui2_sel_one = kNone;
    p->ui1_state &= static_cast<uint8_t>(~kSelHeld);
    return WGLR_OK;
}

// ---- Element states ---------------------------------------------------------

// The states as given, checked on a copy: a refused set changes nothing.
int32_t set_states(LbInst *p, const uint8_t *st, uint32_t n) {
    if (st == nullptr && n != 0) return WGLR_INV_ARG;
    // There must be exactly one state for each element, so a null array passes only for an empty
    // list.
    if (n != count(p)) return WGLR_INV_ARG;
    const uint8_t kMask =
        WGL_LB_ELEM_STATE_DISABLED | WGL_LB_ELEM_STATE_HLT | WGL_LB_ELEM_STATE_SEL | WGL_LB_ELEM_STATE_PUSHED;
    // Counts and indices are gathered in the same pass as the checks. Because n equals the element
    // count, the casts of i to 16 bits lose nothing.
    uint32_t hl = 0, sel = 0, dis = 0;
    uint16_t hidx = kNone, sone = kNone;
    const bool follows = has(p, WGL_STL_LB_SEL_FOLLOWS_HLT);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t s = st[i] & kMask;
        const bool is_h = (s & WGL_LB_ELEM_STATE_HLT) != 0, is_s = (s & WGL_LB_ELEM_STATE_SEL) != 0;
        if ((s & WGL_LB_ELEM_STATE_PUSHED) != 0 && !is_h) return WGLR_INV_ARG;
        // The highlight cannot sit on a disabled element, and when the selection follows it both
        // flags must come together: one element with both passes, highlight on 1 with selection on
        // 2 does not.
        if (is_h && ((s & WGL_LB_ELEM_STATE_DISABLED) != 0 || (follows && !is_s))) return WGLR_INV_ARG;
        if (is_s && follows && !is_h) return WGLR_INV_ARG;
        if (is_h) hidx = static_cast<uint16_t>(i);
        if (is_s) sone = static_cast<uint16_t>(i);
        hl += is_h ? 1 : 0;
        sel += is_s ? 1 : 0;
        dis += (s & WGL_LB_ELEM_STATE_DISABLED) != 0 ? 1 : 0;
    }
    if (hl > 1) return WGLR_INV_ARG;
    // No highlight is accepted under WGL_STL_LB_HLT_ALWAYS only when every element is disabled,
    // which includes the empty list.
    if (has(p, WGL_STL_LB_HLT_ALWAYS) && hl == 0 && dis < n) return WGLR_INV_ARG;
    if (has(p, WGL_STL_LB_SEL_ALWAYS) && sel == 0 && n > 0) return WGLR_INV_ARG;
    if (!has(p, WGL_STL_LB_MULTI_SEL) && sel > 1) return WGLR_INV_ARG;
    uint32_t i = 0;
    // From here nothing can fail, so states, indices and counts change together.
    for (WGL_LB_ELEM_T *e = p->t_sel.t_list.pt_first; e != nullptr; e = e->pt_next, ++i) e->ui1_state = st[i] & kMask;
    p->t_sel.ui2_hlt = hidx;
    p->t_sel.ui2_sel_num = static_cast<uint16_t>(sel);
    // The single-selection index has no meaning with multiple selection and is kept at kNone
    // there.
    p->t_sel.ui2_sel_one = has(p, WGL_STL_LB_MULTI_SEL) ? kNone : sone;
    return WGLR_OK;
}

// The highlight leaves an element (disable, unhighlight): under
// WGL_STL_LB_SEL_FOLLOWS_HLT its selection goes with it, since only the
// highlighted element may be selected.
void drop_hlt(LbInst *p, WGL_LB_ELEM_T *e, uint16_t idx, WGL_LB_SEL_CHANGE_T *chg) {
    e->ui1_state &= static_cast<uint8_t>(~(WGL_LB_ELEM_STATE_HLT | WGL_LB_ELEM_STATE_PUSHED));
    p->t_sel.ui2_hlt = kNone;
    chg->ui2_hlt_lost = idx;
    if (has(p, WGL_STL_LB_SEL_FOLLOWS_HLT) && (e->ui1_state & WGL_LB_ELEM_STATE_SEL) != 0) {
        e->ui1_state &= static_cast<uint8_t>(~WGL_LB_ELEM_STATE_SEL);
        // The flag, the count and the single index describe the same selection and have to change
        // together.
        --p->t_sel.ui2_sel_num;
        if (!has(p, WGL_STL_LB_MULTI_SEL)) p->t_sel.ui2_sel_one = kNone;
        chg->ui2_unsel = idx;
    }
}

int32_t disable(Ctx &c, uint16_t idx) {
    LbInst *p = c.p;
    WGL_LB_ELEM_T *e = at(p, idx);
    if (e == nullptr) return WGLR_INV_ARG;
    if ((e->ui1_state & WGL_LB_ELEM_STATE_DISABLED) != 0) return WGLR_OK;
    // Set before the search below, so the element cannot be chosen as its own successor.
    e->ui1_state |= WGL_LB_ELEM_STATE_DISABLED;
    if (idx != hlt(p)) return WGLR_OK;
    WGL_LB_SEL_CHANGE_T chg;
    wgl_lb_sel_change_clear(&chg);
    drop_hlt(p, e, idx, &chg);
    uint16_t t = 0;
    // The first enabled element from the top takes over, not the nearest one. The count is at
    // least 1 here, since the element exists.
    if (has(p, WGL_STL_LB_HLT_ALWAYS) && find(p, true, 0, static_cast<uint16_t>(count(p) - 1), &t)) {
        WGL_LB_SEL_CHANGE_T c2;
        wgl_lb_sel_change_clear(&c2);
        if (int32_t r = wgl_lb_sel_set_hlt(&p->t_sel, t, &c2); r != WGLR_OK) return r;
        // Joins two changes into one report: disabling a highlighted 2 when 0 is already disabled
        // gives highlight lost on 2 and gained on 1.
        chg.ui2_hlt_gained = c2.ui2_hlt_gained;
        if (c2.ui2_unsel != kNone) chg.ui2_unsel = c2.ui2_unsel;
        chg.ui2_sel = c2.ui2_sel;
    }
    return notify_change(c, chg);
}

int32_t enable(Ctx &c, uint16_t idx) {
    LbInst *p = c.p;
    WGL_LB_ELEM_T *e = at(p, idx);
    if (e == nullptr) return WGLR_INV_ARG;
    if ((e->ui1_state & WGL_LB_ELEM_STATE_DISABLED) == 0) return WGLR_OK;
    e->ui1_state &= static_cast<uint8_t>(~WGL_LB_ELEM_STATE_DISABLED);
    // Under WGL_STL_LB_HLT_ALWAYS a list whose elements were all disabled has no highlight; the
    // first one enabled again receives it.
    if (!has(p, WGL_STL_LB_HLT_ALWAYS) || hlt(p) != kNone) return WGLR_OK;
    WGL_LB_SEL_CHANGE_T chg;
    wgl_lb_sel_change_clear(&chg);
    if (int32_t r = wgl_lb_sel_set_hlt(&p->t_sel, idx, &chg); r != WGLR_OK) return r;
    return notify_change(c, chg);
}

int32_t unhlt(Ctx &c, uint16_t idx, bool b_no_nfy) {
    LbInst *p = c.p;
    // Asking for an element that is not highlighted is no error, even under WGL_STL_LB_HLT_ALWAYS,
    // where removing the real highlight is refused.
    if (idx != hlt(p)) return WGLR_OK;
    if (has(p, WGL_STL_LB_HLT_ALWAYS)) return WGLR_INV_CMD;
    WGL_LB_ELEM_T *e = at(p, idx);
    if (e == nullptr) return WGLR_INTERNAL;
    WGL_LB_SEL_CHANGE_T chg;
    wgl_lb_sel_change_clear(&chg);
    drop_hlt(p, e, idx, &chg);
    if (b_no_nfy) return WGLR_OK;
    return notify_change(c, chg);
}

int32_t get_sel(LbInst *p, uint16_t cap, uint16_t *out) {
    // The array must hold the whole selection; a smaller one is refused rather than filled in
    // part.
    if (out == nullptr || cap < p->t_sel.ui2_sel_num) return WGLR_INV_ARG;
    if (p->t_sel.ui2_sel_num == 0) {
        for (uint16_t i = 0; i < cap; ++i) out[i] = kNone;
        return WGLR_OK;
    }
    // With single selection the index is known, so the list is not walked. When something is
    // selected, entries beyond the selected ones are left as they were.
    if (!has(p, WGL_STL_LB_MULTI_SEL) && p->t_sel.ui2_sel_one != kNone) {
        out[0] = p->t_sel.ui2_sel_one;
        return WGLR_OK;
    }
    uint16_t k = 0, i = 0;
    for (WGL_LB_ELEM_T *e = p->t_sel.t_list.pt_first; e != nullptr && k < cap; e = e->pt_next, ++i) {
        if ((e->ui1_state & WGL_LB_ELEM_STATE_SEL) != 0) out[k++] = i;
    }
    return WGLR_OK;
}

int32_t unsel_all(Ctx &c) {
    LbInst *p = c.p;
    if (has(p, WGL_STL_LB_SEL_ALWAYS)) return WGLR_INV_CMD;
    if (p->t_sel.ui2_sel_num == 0) return WGLR_OK;
    // Under WGL_STL_LB_SEL_FOLLOWS_HLT the selection stays with a highlight.
    if (has(p, WGL_STL_LB_SEL_FOLLOWS_HLT) && hlt(p) != kNone) return WGLR_OK;
    // In list order, a batch of notifications at a time; the walk goes on
    // from where it stopped once the hold is back.
    uint32_t i = 0;
    // With elements 0 to 9 selected, the first round clears and reports 0 to 7 and leaves i at 8,
    // the second takes 8 and 9. The count reaching 0 ends the walk early.
    while (c.p != nullptr && c.p->t_sel.ui2_sel_num > 0 && i < count(c.p)) {
        p = c.p;
        NfyList l;
        // The element is looked up by index in each round, since a notification may have changed
        // the list and a kept pointer could name a removed record.
        for (WGL_LB_ELEM_T *e = at(p, static_cast<uint16_t>(i)); e != nullptr && l.n < 8; e = e->pt_next, ++i) {
            if ((e->ui1_state & WGL_LB_ELEM_STATE_SEL) == 0) continue;
            e->ui1_state &= static_cast<uint8_t>(~WGL_LB_ELEM_STATE_SEL);
            --p->t_sel.ui2_sel_num;
            p->t_sel.ui2_sel_one = kNone;
            l.add(WGL_NFY_LB_SEL, 0, static_cast<uint16_t>(i));
        }
        if (int32_t r = notify(c, l); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

// ---- Layout -------------------------------------------------------------------

int32_t relayout(LbInst *p, HANDLE_T h, bool b_rect_only) {
    GL_RECT_T r{};
    if (int32_t rr = x_wgl_get_coords(h, 2, &r); rr != WGLR_OK) return rr;
    // A mere move leaves the border's size alone, so only the rectangle is passed on, without an
    // inset.
    if (b_rect_only) return cnt(p, WGL_CNT_LB_SET_RECT, &r, nullptr);
    WGL_INSET_T in{0, 0, 0, 0};
    if (has_border(p)) {
        const int32_t w = r.i4_right - r.i4_left, hh = r.i4_bottom - r.i4_top;
        // The border gets its new size before its inset is asked for, so that the content receives
        // the inset belonging to that size. Edges at 10 and 110 give a width of 100.
        if (int32_t rr = bdr_cmd(p, WGL_CMD_GL_SET_SIZE, as_param(static_cast<uint32_t>(w)),
                                 as_param(static_cast<uint32_t>(hh)));
            rr != WGLR_OK)
            return rr;
        if (int32_t rr = bdr_cmd(p, WGL_CMD_GL_GET_INSET, &in, nullptr); rr != WGLR_OK) return rr;
    }
    return cnt(p, WGL_CNT_LB_SET_RECT, &r, &in);
}

// ---- Messages -----------------------------------------------------------------

int32_t key_down(Ctx &c, uint32_t key) {
    LbInst *p = c.p;
    const WGL_LB_KEY_MAP_T &m = p->t_key_map;
    // Key 0 goes to the parent before the map is looked at, so a map entry of 0 matches no key.
    if (key == 0) {
        c.release();
        // Tells wgl_lb_default_proc that the hold is already gone; otherwise it would release a
        // second time.
        c.p = nullptr;
        return wgl_notify_parent_key(c.h, key, 0);
    }
    // The map is tried in this order, so if two actions share a key code the earlier one gets it.
    if (key == m.ui4_key_select) return select_key_down(c);
    if (key == m.ui4_key_next) return hlt_step(c, 1, true);
    if (key == m.ui4_key_prev) return hlt_step(c, -1, true);
    if (key == m.ui4_key_page_up) return page(c, false, true);
    if (key == m.ui4_key_page_down) return page(c, true, true);
    c.release();
    c.p = nullptr;
    return wgl_notify_parent_key(c.h, key, 0);
}

int32_t key_up(Ctx &c, uint32_t key) {
    LbInst *p = c.p;
    if (key != 0 && key == p->t_key_map.ui4_key_select) {
        // A release without a pending press is swallowed, not passed to the parent. This is also
        // the usual case under WGL_STL_LB_SEL_ON_KEY_DOWN, where the press has already ended
        // itself.
        if ((p->ui1_state & kSelHeld) == 0) return WGLR_OK;
        const int32_t r = select_key_up(c, true);
        // The press is over even when the toggle or a notification failed; leaving the flag set
        // would block the next press.
        if (c.p != nullptr) c.p->ui1_state &= static_cast<uint8_t>(~kSelHeld);
        return r;
    }
    c.release();
    c.p = nullptr;
    return wgl_notify_parent_key(c.h, key, WGL_KEY_KIND_UP);
}

int32_t focus(Ctx &c, bool b_gained) {
    LbInst *p = c.p;
    const uint8_t old = p->ui1_state;
    p->ui1_state = static_cast<uint8_t>(b_gained ? old | kFocused : old & ~kFocused);
    // The content hears of the focus only when the flag really changed, with the new state and the
    // old focus bit.
    if (p->ui1_state != old) (void)cnt(p, WGL_CNT_LB_SET_STATE, as_param(p->ui1_state), as_param(old & kFocused));
    int32_t r = WGLR_OK;
    if (!b_gained && (p->ui1_state & kSelHeld) != 0) {
        // Losing the focus during a press completes it as a release would, because the key's
        // release may go to another widget. A failure returns before the parent is told of the
        // focus.
        r = select_key_up(c, false);
        if (c.p != nullptr) c.p->ui1_state &= static_cast<uint8_t>(~kSelHeld);
        if (r != WGLR_OK) return r;
    }
    if (c.p == nullptr) return r;
    c.release();
    c.p = nullptr;
    return wgl_notify_parent_focus(c.h, b_gained ? TRUE : FALSE);
}

// The content's timer requests: a timer of the request's mode from the
// pool, started once with the request's id in its tag. A request whose
// timer cannot be had is skipped.
void serve_timers(LbInst *p) {
    for (;;) {
        WGL_LB_TIMER_REQ_T req{};
        // The loop ends when the content has no further request, or fails to give one; a skipped
        // request has already been fetched, so the loop goes on to the next.
        if (cnt(p, WGL_CNT_LB_GET_TIMER_REQ, &req) != WGLR_OK) return;
        HANDLE_T h = NULL_HANDLE;
        if (anm_trp_alloc(&p->t_timer_pool, static_cast<uint8_t>(req.ui4_mode), &h) != WGLR_OK) continue;
        // The three top bits of the tag mark it as a content timer and the low 16 bits carry the
        // id: request 5 gets 0x20000005, which timer_msg takes apart again.
        if (x_wgl_start_timer(h, req.ui4_delay_ms, TIMER_MODE_ONCE, as_param(0x20000000u | req.ui2_id)) != WGLR_OK)
            (void)anm_trp_free(&p->t_timer_pool, h);  // back to the pool unused
    }
}

int32_t paint(Ctx &c, void *pv1, void *pv2, uint8_t ui1_dir, bool b_dir) {
    LbInst *p = c.p;
    if (b_dir) {
        const int32_t r = cmd_proc(c, WGL_CMD_COMMON_SET_TEXT_DIR, as_param(ui1_dir), nullptr);
        // The command handler may let the hold go, so the record is read again, and the paint ends
        // here if it is gone.
        if (c.p == nullptr) return r;
        p = c.p;
    }
    uint32_t flag = 0;
    GL_RECT_T upd{0, 0, 0, 0};
    // Without a usable update region the border and the content are given an all-zero rectangle.
    if (x_wgl_get_update_region(c.h, &flag, &upd) != WGLR_OK || flag != 1) upd = GL_RECT_T{0, 0, 0, 0};
    (void)relayout(p, c.h, true);  // a failed move of the content keeps its last rectangle
    const HANDLE_T gc = static_cast<HANDLE_T>(word(pv1));
    const auto st = static_cast<uint16_t>(word(pv2));
    if (has_border(p) && p->t_bdr_intf.pf_paint != nullptr)
        (void)p->t_bdr_intf.pf_paint(p->pv_bdr_inst, gc, 1, &upd, st);  // the paint answers 0 regardless
    // The border is painted first, so the content lands on top of it. An answer of 7 means the
    // content has timer requests waiting; other answers are ignored and the paint reports success.
    if (p->t_cnt_intf.pf_paint != nullptr && p->t_cnt_intf.pf_paint(p->pv_cnt_inst, gc, 1, &upd, st) == 7)
        serve_timers(p);
    return WGLR_OK;
}

int32_t timer_msg(Ctx &c, void *pv1, void *pv2) {
    const uint32_t tag = word(pv2);
    // The top three bits sort the tags: 0 and 2 are ignored, 1 is a content timer, and 3 to 7 give
    // WGLR_INTERNAL.
    if (tag < 0x20000000u || (tag >> 29) == 2) return WGLR_OK;
    if ((tag >> 29) != 1) return WGLR_INTERNAL;
    uint32_t st = 0;
    (void)x_wgl_get_state(c.h, &st);  // the content reads it only to paint
    WGL_LB_TIMER_FIRED_T arg{st, static_cast<uint16_t>(tag & 0xFFFFu)};
    const int32_t r = cnt(c.p, WGL_CNT_LB_TIMER_FIRED, &arg);
    // The timer returns to the pool before any repaint, and also when the content failed. The
    // repaint can ask for new timers, which may then use this one.
    if (int32_t fr = anm_trp_free(&c.p->t_timer_pool, static_cast<HANDLE_T>(word(pv1))); fr != WGLR_OK) return fr;
    // The content's answer picks the repaint: 5 for the rectangles it marked, 6 for everything.
    // Other codes go back to the caller as they are.
    if (r == 5) return repaint_dirty(c);
    if (r == 6) return repaint_all(c);
    return r;
}

int32_t on_create(Ctx &c) {
    LbInst *p = c.p;
    HANDLE_T parent = NULL_HANDLE;
    if (int32_t r = x_wgl_get_parent(c.h, &parent); r != WGLR_OK) return r;
    // notify() sends to this parent; until this message has been handled the handle is not set.
    p->h_parent = parent;
    p->h_widget = c.h;
    anm_trp_init(c.h, &p->t_timer_pool);
    uintptr_t tag = c.h;
    (void)cnt(p, WGL_CNT_LB_SET_CB_TAG, &tag);  // ignored: the tag is a convenience
    return relayout(p, c.h, false);
}

// ---- Creation -----------------------------------------------------------------

bool align_ok(uint8_t a) {
    // Each half of the byte must hold exactly one of 1, 2 and 4, which gives nine values; 0x10 and
    // 0x33 are refused.
    switch (a) {
    case 0x11:
    case 0x12:
    case 0x14:
    case 0x21:
    case 0x22:
    case 0x24:
    case 0x41:
    case 0x42:
    case 0x44: return true;
    default: return false;
    }
}

int32_t check_init(const WGL_LB_INIT_T *in, const WGL_CREATE_INFO_T *ci) {
    if (in == nullptr) return WGLR_INV_ARG;
    if (in->ui4_style >= WGL_STL_LB_LAST_STYLE || in->ui2_elem_max > WGL_LB_MAX_ELEM_NUM) return WGLR_INV_ARG;
    if ((in->ui4_style & WGL_STL_LB_FIXED_NUM) != 0 && in->ui2_elem_max == 0) return WGLR_INV_ARG;
    // These two exclude each other: a selection that follows the highlight can cover one element
    // at most.
    if ((in->ui4_style & WGL_STL_LB_MULTI_SEL) != 0 && (in->ui4_style & WGL_STL_LB_SEL_FOLLOWS_HLT) != 0)
        return WGLR_INV_ARG;
    if (in->at_cols == nullptr || in->ui1_col_num == 0) return WGLR_INV_ARG;
    if (in->ui2_elem_height == 0 || in->ui2_elem_height > 0xFF00 || in->ui2_elem_distance > 0xFF00) return WGLR_INV_ARG;
    for (uint8_t i = 0; i < in->ui1_col_num; ++i) {
        const WGL_LB_COL_INIT_T &c = in->at_cols[i];
        if ((c.ui2_width & WGL_LB_COL_WIDTH_MASK) > WGL_LB_COL_WIDTH_MAX) return WGLR_INV_ARG;
        // The first width flag is accepted only together with the second.
        if ((c.ui2_width & WGL_LB_COL_WIDTH_FLAG1) != 0 && (c.ui2_width & WGL_LB_COL_WIDTH_FLAG2) == 0)
            return WGLR_INV_ARG;
        if (c.ui4_col_type > WGL_LB_COL_TYPE_IMG_SET) return WGLR_INV_ARG;
        if (c.ui4_col_type == WGL_LB_COL_TYPE_TEXT && c.ui2_max_text_len == 0) return WGLR_INV_ARG;
        if (!align_ok(c.ui1_align)) return WGLR_INV_ARG;
    }
    // The shift drops the low nine bits, so content types from 0xC00 to 0xDFF pass.
    if ((ci->ui4_content_type >> 9) != 6 || ci->ui4_border_type < 1 || ci->ui4_border_type > 8) return WGLR_INV_ARG;
    return WGLR_OK;
}

// Rounds up to the strictest ordinary alignment, which must be a power of two for the mask to
// work. With an alignment of 16, 40 becomes 55 & ~15 = 48, and 48 stays 48.
size_t align_up(size_t v) {
    const size_t a = alignof(std::max_align_t);
    return (v + a - 1) & ~(a - 1);
}

// Frees the records on the free list, then the block. Elements still linked in a list that is not
// fixed would be lost, so they must be given back first; those of a fixed list lie inside the
// block and go with it.
void free_inst(LbInst *p) {
    for (WGL_LB_ELEM_T *e = p->pt_free; e != nullptr;) {
        WGL_LB_ELEM_T *n = e->pt_next;
        x_mem_free(e);
        e = n;
    }
    p->pt_free = nullptr;
    x_mem_free(p);
}

}  // namespace tvmw::wgl::lb

using namespace tvmw::wgl::lb;
using tvmw::wgl::ContentIntf;
using tvmw::wgl::WidgetIntf;

extern "C" {

TVMW_API int32_t wgl_lb_inst_create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    if (ppv_inst == nullptr || pt_info == nullptr || pt_info->pt_rect == nullptr) return WGLR_INV_ARG;
    *ppv_inst = nullptr;
    const auto *in = reinterpret_cast<const WGL_LB_INIT_T *>(pt_info->z_create_param);
    if (int32_t r = check_init(in, pt_info); r != WGLR_OK) return r;
    WGL_CANVAS_STATUS_T cvs = tvmw::wgl::w::create_cvsst(*pt_info);
    WGL_CONTENT_INTF_T ci{};
    if (int32_t r = wgl_query_content_intf(pt_info->ui4_content_type, &ci); r != WGLR_OK) return r;
    if (ci.pf_inst_create == nullptr || ci.pf_inst_destroy == nullptr || ci.pf_cmd_proc == nullptr)
        return WGLR_INTERNAL;
    uint32_t z_data = 0;
    // Asked without an instance, since the answer is needed to size the elements before the
    // content exists.
    if (int32_t r = ci.pf_cmd_proc(nullptr, WGL_CNT_LB_GET_ELEM_DATA_SIZE, as_param(in->ui1_col_num), &z_data);
        r != WGLR_OK)
        return r;
    const uint8_t ncol = in->ui1_col_num;
    const bool b_fixed = (in->ui4_style & WGL_STL_LB_FIXED_NUM) != 0;
    const uint16_t emax = in->ui2_elem_max == 0 ? WGL_LB_MAX_ELEM_NUM : in->ui2_elem_max;
    // The column count is 8 bits wide, so 256 entries are enough. The layout is worked out here
    // first because the block's size depends on it.
    WGL_LB_COL_T cols_tmp[256];
    WGL_LB_ELEM_LAYOUT_T lay{};
    if (int32_t r = wgl_lb_elem_layout(in->at_cols, ncol, z_data, cols_tmp, &lay); r != WGLR_OK) return r;
    // One block holds the instance, the columns, a copy of the column parameters and, for a fixed
    // list, the elements. The columns and the first element start at aligned offsets.
    const size_t z_cols = align_up(sizeof(LbInst));
    const size_t z_inits = z_cols + sizeof(WGL_LB_COL_T) * ncol;
    const size_t z_head = align_up(z_inits + sizeof(WGL_LB_COL_INIT_T) * ncol);
    size_t z_all = 0;
    if (int32_t r = wgl_lb_block_size(z_head, lay.z_elem_size, b_fixed ? emax : 0u, &z_all); r != WGLR_OK) return r;
    auto *blk = static_cast<unsigned char *>(x_mem_calloc(1, z_all));
    if (blk == nullptr) return WGLR_OUT_OF_MEMORY;
    auto *p = new (blk) LbInst{};
    p->at_col = static_cast<WGL_LB_COL_T *>(static_cast<void *>(blk + z_cols));
    p->at_col_init = static_cast<WGL_LB_COL_INIT_T *>(static_cast<void *>(blk + z_inits));
    std::memcpy(p->at_col, cols_tmp, sizeof(WGL_LB_COL_T) * ncol);
    // Copied, so the instance does not depend on the caller's array after creation.
    std::memcpy(p->at_col_init, in->at_cols, sizeof(WGL_LB_COL_INIT_T) * ncol);
    p->ui4_style = in->ui4_style;
    p->ui2_elem_max = emax;
    p->ui1_col_num = ncol;
    p->t_layout = lay;
    p->t_key_map = kDefaultKeys;
    p->ui1_bidi_auto = 1;
    p->t_sel.ui4_style = in->ui4_style;
    p->t_sel.ui2_hlt = kNone;
    p->t_sel.ui2_sel_one = kNone;
    wgl_lb_list_init(&p->t_sel.t_list);
    if (b_fixed) {
        for (uint32_t i = 0; i < emax; ++i) {
            auto *e = static_cast<WGL_LB_ELEM_T *>(static_cast<void *>(blk + z_head + lay.z_elem_size * i));
            wgl_lb_elem_init(e, &lay, p->at_col, ncol);
            (void)wgl_lb_list_insert(&p->t_sel.t_list, static_cast<uint16_t>(i), e);  // at the tail: in range
        }
        // Nobody can be notified yet, so the changes are not collected. If the selection follows
        // the highlight, the first call may already have selected element 0, and the second is
        // then skipped.
        if ((in->ui4_style & WGL_STL_LB_HLT_ALWAYS) != 0) (void)wgl_lb_sel_set_hlt(&p->t_sel, 0, nullptr);
        if ((in->ui4_style & WGL_STL_LB_SEL_ALWAYS) != 0 && p->t_sel.ui2_sel_num == 0)
            (void)wgl_lb_sel_select(&p->t_sel, 0, nullptr);  // element 0 exists
    }
    WGL_BORDER_INTF_T bi{};
    int32_t r = wgl_query_border_intf(pt_info->ui4_border_type, &bi);
    const GL_RECT_T &rc = *pt_info->pt_rect;
    // The absolute value gives a positive size even when the rectangle's edges come in reverse
    // order.
    const int32_t w = std::abs(rc.i4_right - rc.i4_left), h = std::abs(rc.i4_bottom - rc.i4_top);
    WGL_INSET_T inset{0, 0, 0, 0};
    uint8_t ui1_bdr = 0;
    if (r == WGLR_OK) {
        p->t_bdr_intf = bi;
        if (bi.pf_inst_create != nullptr) {
            WGL_BDR_CREATE_INFO_T b{static_cast<uint32_t>(w), static_cast<uint32_t>(h), in->ui4_style, &cvs};
            r = bi.pf_inst_create(&p->pv_bdr_inst, &b);
            // A failed creation leaves no instance to destroy, so the clean-up below must find
            // null here.
            if (r != WGLR_OK) p->pv_bdr_inst = nullptr;
            if (r == WGLR_OK && bi.pf_cmd_proc != nullptr) {
                r = bi.pf_cmd_proc(p->pv_bdr_inst, WGL_CMD_GL_GET_INSET, &inset, nullptr);
                uint8_t b_int = 0;
                if (r == WGLR_OK &&
                    bi.pf_cmd_proc(p->pv_bdr_inst, WGL_CMD_GL_GET_IS_BDR_DRAW_INTERIOR, &b_int, nullptr) == WGLR_OK)
                    ui1_bdr = b_int != 0 ? 1 : 0;
            }
        }
    }
    if (r == WGLR_OK) {
        // The content gets the addresses of the live highlight index and list inside the instance,
        // not copies, so the block must outlive the content.
        WGL_LB_CNT_INIT_T cin{in->ui4_style,
                              0,
                              emax,
                              ncol,
                              p->at_col,
                              p->at_col_init,
                              in->ui2_elem_height,
                              in->ui2_elem_distance,
                              ui1_bdr,
                              &p->t_sel.ui2_hlt,
                              &p->t_sel.t_list};
        // The content's area in the widget's own coordinates: a size of 100 by 50 with an inset of
        // 2 at the left and top and 3 at the right and bottom gives 2, 2, 97, 47.
        WGL_CONTENT_CREATE_INFO_T cc{{inset.i4_left, inset.i4_top, w - inset.i4_right, h - inset.i4_bottom},
                                     &cvs,
                                     reinterpret_cast<uintptr_t>(&cin)};
        p->t_cnt_intf = ci;
        r = ci.pf_inst_create(&p->pv_cnt_inst, &cc);
        if (r != WGLR_OK) p->pv_cnt_inst = nullptr;
    }
    // The fixed elements were linked before the content existed, so each is announced now, with
    // the full list already in place.
    if (r == WGLR_OK && b_fixed) {
        for (WGL_LB_ELEM_T *e = p->t_sel.t_list.pt_first; e != nullptr && r == WGLR_OK; e = e->pt_next)
            r = cnt(p, WGL_CNT_LB_ELEM_ADDED, p->t_sel.t_list.pt_first, e);
    }
    if ((in->ui4_style & WGL_STL_LB_NO_ANIM) != 0) p->ui4_options |= WGL_LB_OPT_NO_ANIM;
    p->ui2_anim_from = p->ui2_anim_to = kNone;
    // The animation is on whenever the framework offers the list box's
    // maps; without it (or its record) moves complete at once.
    if (r == WGLR_OK) (void)anim_enable(p, (in->ui4_style & WGL_STL_LB_ANIM) != 0, in->ui4_style);
    // The animation is set up only after success, so this path has none to free. The content and
    // the border go before the block that holds their pointers.
    if (r != WGLR_OK) {
        if (p->pv_cnt_inst != nullptr) (void)ci.pf_inst_destroy(p->pv_cnt_inst);  // clean-up only
        if (p->pv_bdr_inst != nullptr && bi.pf_inst_destroy != nullptr)
            (void)bi.pf_inst_destroy(p->pv_bdr_inst);  // as above
        free_inst(p);
        return r;
    }
    *ppv_inst = p;
    return WGLR_OK;
}

TVMW_API int32_t wgl_lb_inst_destroy(void *pv_inst) {
    auto *p = static_cast<LbInst *>(pv_inst);
    if (p == nullptr) return WGLR_INV_ARG;
    if (!fixed(p) && p->pv_cnt_inst != nullptr) (void)remove_all(p);  // the records go either way
    // If the content was missing or refused, elements are still linked; they go to the free list
    // here so that free_inst reaches them.
    while (!fixed(p) && count(p) > 0)
        give_record(p, wgl_lb_list_remove(&p->t_sel.t_list, static_cast<uint16_t>(count(p) - 1)));
    anm_trp_deinit(&p->t_timer_pool);
    WGL_ANIM_T *a = p->pt_anim;
    p->pt_anim = nullptr;
    (void)wgl_anim_free(&a);                                                             // ours: always freed
    (void)wgl_anim_data_free(&p->t_anim_desc);                                           // as above
    // The content goes before the block, since it was given addresses inside it.
    if (p->pv_cnt_inst != nullptr) (void)p->t_cnt_intf.pf_inst_destroy(p->pv_cnt_inst);  // its record goes
    if (p->pv_bdr_inst != nullptr && p->t_bdr_intf.pf_inst_destroy != nullptr)
        (void)p->t_bdr_intf.pf_inst_destroy(p->pv_bdr_inst);  // as above
    free_inst(p);
    return WGLR_OK;
}

TVMW_API int32_t wgl_lb_default_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    // These are answered without taking the hold.
    if (ui4_msg == WGL_MSG_KEY_REPEAT || ui4_msg == WGL_MSG_ACTIVATE || ui4_msg == WGL_MSG_DESTROY) return WGLR_OK;
    // The canvas's text direction is asked before the hold: the callback is
    // the host's.
    uint8_t ui1_dir = 0;
    bool b_dir = false;
    if (ui4_msg == WGL_MSG_PAINT) {
        const uint32_t one = 1;
        const int32_t qr = x_wgl_query_canvas_info_callback(h_widget, 1, &ui1_dir, &one);
        // Having no callback is normal and leaves the direction as it is; any other failure ends
        // the paint before the hold is taken.
        if (qr != WGLR_OK && qr != WGLR_NO_CALLBACK) return qr;
        b_dir = qr == WGLR_OK;
    }
    Ctx c{h_widget, nullptr};
    if (int32_t r = c.retake(); r != WGLR_OK) return r;
    int32_t r = WGLR_OK;
    switch (ui4_msg) {
    case WGL_MSG_PAINT: r = paint(c, pv_param1, pv_param2, ui1_dir, b_dir); break;
    case WGL_MSG_GET_FOCUS:
    case WGL_MSG_LOSE_FOCUS: r = focus(c, ui4_msg == WGL_MSG_GET_FOCUS); break;
    case WGL_MSG_KEY_DOWN: r = key_down(c, word(pv_param1)); break;
    case WGL_MSG_KEY_UP: r = key_up(c, word(pv_param1)); break;
    case WGL_MSG_MOVE: r = relayout(c.p, h_widget, true); break;
    case WGL_MSG_SIZE: r = relayout(c.p, h_widget, false); break;
    case WGL_MSG_ENABLE: {
        LbInst *p = c.p;
        const uint8_t old = p->ui1_state;
        // Only the low byte of the parameter counts: nonzero enables. The content is told only
        // when the flag has changed.
        p->ui1_state = (word(pv_param1) & 0xFFu) != 0 ? static_cast<uint8_t>(old & ~kDisabled)
                                                      : static_cast<uint8_t>(old | kDisabled);
        if (p->ui1_state != old) r = cnt(p, WGL_CNT_LB_SET_STATE, as_param(p->ui1_state), as_param(old & kDisabled));
        break;
    }
    case WGL_MSG_COMMAND: {
        const auto *prm = static_cast<const WGL_CMD_PARAM_T *>(pv_param2);
        r = prm == nullptr ? WGLR_INV_ARG : cmd_proc(c, word(pv_param1), prm->pv_param1, prm->pv_param2);
        break;
    }
    case WGL_MSG_CREATE: r = on_create(c); break;
    case WGL_MSG_TIMER: r = timer_msg(c, pv_param1, pv_param2); break;
    case WGL_MSG_ANIM_TICK: r = anim_tick(c, word(pv_param2)); break;
    case WGL_MSG_CANVAS_COLOR: r = cnt(c.p, WGL_CNT_LB_SET_CLR_CFG, pv_param1); break;
    default: break;
    }
    // Handlers that passed a key or the focus to the parent, or lost the hold on the way, leave
    // c.p null; releasing then would give up a hold this call no longer has.
    if (c.p != nullptr) c.release();
    return r;
}

TVMW_API int32_t wgl_lb_cli_init(void) { return WGLR_OK; }

TVMW_API int32_t x_wgl_listbox_init(uint32_t ui4_flags) {
    constexpr WGL_WIDGET_INTF_T wi = WidgetIntf()
                                         .inst_create(wgl_lb_inst_create)
                                         .inst_destroy(wgl_lb_inst_destroy)
                                         .default_proc(wgl_lb_default_proc)
                                         .flags(WGL_INTF_FLAG_FOCUSABLE);
    constexpr WGL_CONTENT_INTF_T ci = ContentIntf()
                                          .inst_create(wgl_lb_cnt_def_inst_create)
                                          .inst_destroy(wgl_lb_cnt_def_inst_destroy)
                                          .cmd_proc(wgl_lb_cnt_def_cmd_proc)
                                          .paint(wgl_lb_cnt_def_paint);
    // The widget and its content are registered together; wgl_lb_inst_create looks the content up
    // by type and fails if it cannot be found.
    if (int32_t r = tvmw::wgl::w::register_type(ui4_flags, WGL_WIDGET_TYPE_LIST_BOX, wi, WGL_CONTENT_TYPE_LIST_BOX, ci);
        r != WGLR_OK)
        return r;
    return wgl_lb_cli_init();
}

}  // extern "C"
