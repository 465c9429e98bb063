// Highlight and selection rules of the list box.
#include "wgl/widgets/lb/wgl_lb_sel.h"

namespace {

// Keeps three things in step while the highlight, the selection and the list change: the state
// bits in the elements, the highlight index, and the selection count with its single index. The
// public rules check their arguments and styles first, then go through the small helpers below,
// which update bit, index and change report together. A rule writes only those fields of the
// report that changed, so the caller clears it with wgl_lb_sel_change_clear beforehand.
// wgl_lb_sel_check restates the resulting invariants.
constexpr uint16_t k_none = WGL_LB_NO_INDEX;

bool has(const WGL_LB_SEL_T *s, uint32_t style) { return (s->ui4_style & style) != 0; }

bool multi(const WGL_LB_SEL_T *s) { return has(s, WGL_STL_LB_MULTI_SEL); }

// Shifts an index that follows a changed position: +1 for an insertion at
// or before it, -1 for a deletion before it. "No index" stays as it is.
void shift_on_insert(uint16_t *idx, uint16_t at) {
    // An insertion at the index itself pushes that element down: index 5 becomes 6 for an
    // insertion at 5 or before, and stays 5 for one at 6.
    if (*idx != k_none && at <= *idx) ++*idx;
}

void shift_on_delete(uint16_t *idx, uint16_t at) {
    // A deletion at the index itself is not handled here; wgl_lb_sel_delete resets the index to
    // none in that case.
    if (*idx != k_none && at < *idx) --*idx;
}

// The element must not be selected yet, because the count goes up unconditionally.
void set_sel(WGL_LB_SEL_T *s, WGL_LB_ELEM_T *e, uint16_t index, WGL_LB_SEL_CHANGE_T *chg) {
    e->ui1_state |= WGL_LB_ELEM_STATE_SEL;
    ++s->ui2_sel_num;
    if (!multi(s)) s->ui2_sel_one = index;
    if (chg != nullptr) chg->ui2_sel = index;
}

// The element must be selected, or the count would drop below the number of set bits. The index
// comes by value, so it can still be reported after ui2_sel_one is reset.
void clear_sel(WGL_LB_SEL_T *s, WGL_LB_ELEM_T *e, uint16_t index, WGL_LB_SEL_CHANGE_T *chg) {
    e->ui1_state &= static_cast<uint8_t>(~WGL_LB_ELEM_STATE_SEL);
    --s->ui2_sel_num;
    if (!multi(s)) s->ui2_sel_one = k_none;
    if (chg != nullptr) chg->ui2_unsel = index;
}

// Single selection: the one selected element, found before the new one so
// that the cursor ends on the new one; NULL when none is.
int32_t find_single(WGL_LB_SEL_T *s, WGL_LB_ELEM_T **old) {
    *old = nullptr;
    if (s->ui2_sel_num == 0) return WGLR_OK;
    *old = s->ui2_sel_one == k_none ? nullptr : wgl_lb_list_at(&s->t_list, s->ui2_sel_one);
    // Count, kept index and state bit must agree; a mismatch is reported before anything is
    // changed.
    if (s->ui2_sel_num > 1 || *old == nullptr || ((*old)->ui1_state & WGL_LB_ELEM_STATE_SEL) == 0) return WGLR_INTERNAL;
    return WGLR_OK;
}

// Single selection: the one selected element goes before another comes.
int32_t drop_single(WGL_LB_SEL_T *s, WGL_LB_SEL_CHANGE_T *chg) {
    WGL_LB_ELEM_T *old = nullptr;
    const int32_t rc = find_single(s, &old);
    if (rc == WGLR_OK && old != nullptr) clear_sel(s, old, s->ui2_sel_one, chg);
    return rc;
}

void set_hlt(WGL_LB_SEL_T *s, WGL_LB_ELEM_T *e, uint16_t index, WGL_LB_SEL_CHANGE_T *chg) {
    e->ui1_state |= WGL_LB_ELEM_STATE_HLT;
    s->ui2_hlt = index;
    if (chg != nullptr) chg->ui2_hlt_gained = index;
}

}  // namespace

extern "C" {

void wgl_lb_sel_change_clear(WGL_LB_SEL_CHANGE_T *pt_chg) { *pt_chg = {k_none, k_none, k_none, k_none}; }

int32_t wgl_lb_sel_select(WGL_LB_SEL_T *pt_sel, uint16_t ui2_index, WGL_LB_SEL_CHANGE_T *pt_chg) {
    WGL_LB_SEL_T *s = pt_sel;
    if (ui2_index >= s->t_list.ui2_num) return WGLR_INV_ARG;
    // Selecting off the highlight is ignored rather than refused: with the highlight at 3, a call
    // for 5 returns WGLR_OK and leaves the report untouched.
    if (has(s, WGL_STL_LB_SEL_FOLLOWS_HLT) && ui2_index != s->ui2_hlt) return WGLR_OK;
    WGL_LB_ELEM_T *old = nullptr;
    if (!multi(s)) {
        const int32_t rc = find_single(s, &old);
        if (rc != WGLR_OK) return rc;
    }
    WGL_LB_ELEM_T *e = wgl_lb_list_at(&s->t_list, ui2_index);
    // Comes before the old selection is cleared, since old and new may be the same element;
    // selecting it again must not unselect it or report a change.
    if ((e->ui1_state & WGL_LB_ELEM_STATE_SEL) != 0) return WGLR_OK;
    // The old one goes first: clear_sel resets ui2_sel_one, which would wipe the new index if
    // set_sel had already run.
    if (old != nullptr) clear_sel(s, old, s->ui2_sel_one, pt_chg);
    set_sel(s, e, ui2_index, pt_chg);
    return WGLR_OK;
}

int32_t wgl_lb_sel_unselect(WGL_LB_SEL_T *pt_sel, uint16_t ui2_index, WGL_LB_SEL_CHANGE_T *pt_chg) {
    WGL_LB_SEL_T *s = pt_sel;
    if (ui2_index >= s->t_list.ui2_num) return WGLR_INV_ARG;
    // While a highlight exists the selection is tied to it, so the request is ignored without an
    // error.
    if (has(s, WGL_STL_LB_SEL_FOLLOWS_HLT) && s->ui2_hlt != k_none) return WGLR_OK;
    WGL_LB_ELEM_T *e = wgl_lb_list_at(&s->t_list, ui2_index);
    if ((e->ui1_state & WGL_LB_ELEM_STATE_SEL) == 0) return WGLR_OK;
    // The last selected element cannot be given up here and the caller gets an error, whereas
    // wgl_lb_sel_toggle_hlt answers the same case with WGLR_OK.
    if (has(s, WGL_STL_LB_SEL_ALWAYS) && s->ui2_sel_num == 1) return WGLR_INV_CMD;
    clear_sel(s, e, ui2_index, pt_chg);
    return WGLR_OK;
}

int32_t wgl_lb_sel_toggle_hlt(WGL_LB_SEL_T *pt_sel, WGL_LB_SEL_CHANGE_T *pt_chg) {
    WGL_LB_SEL_T *s = pt_sel;
    if (s->ui2_hlt == k_none || s->t_list.ui2_num == 0) return WGLR_OK;
    WGL_LB_ELEM_T *e = wgl_lb_list_at(&s->t_list, s->ui2_hlt);
    if (e == nullptr) return WGLR_INTERNAL;
    if ((e->ui1_state & WGL_LB_ELEM_STATE_SEL) != 0) {
        // A set bit with a count of 0 is inconsistent, and clear_sel would wrap the unsigned
        // count.
        if (s->ui2_sel_num == 0) return WGLR_INTERNAL;
        if (has(s, WGL_STL_LB_SEL_FOLLOWS_HLT) || (has(s, WGL_STL_LB_SEL_ALWAYS) && s->ui2_sel_num == 1))
            return WGLR_OK;
        clear_sel(s, e, s->ui2_hlt, pt_chg);
        return WGLR_OK;
    }
    // The highlighted element is known to be unselected here, so whatever drop_single clears is
    // another element.
    if (!multi(s)) {
        const int32_t rc = drop_single(s, pt_chg);
        if (rc != WGLR_OK) return rc;
    }
    set_sel(s, e, s->ui2_hlt, pt_chg);
    return WGLR_OK;
}

int32_t wgl_lb_sel_insert(WGL_LB_SEL_T *pt_sel, uint16_t ui2_index, WGL_LB_ELEM_T *pt_elem,
                          WGL_LB_SEL_CHANGE_T *pt_chg) {
    WGL_LB_SEL_T *s = pt_sel;
    if (has(s, WGL_STL_LB_FIXED_NUM)) return WGLR_INV_CMD;
    if (pt_elem == nullptr || ui2_index > s->t_list.ui2_num) return WGLR_INV_ARG;
    // The state is reset before linking, so bits left from earlier use cannot upset the counts;
    // the new element also starts enabled and may take the highlight.
    pt_elem->ui1_state = 0;
    const int32_t rc = wgl_lb_list_insert(&s->t_list, ui2_index, pt_elem);
    if (rc != WGLR_OK) return WGLR_INV_CMD;  // full
    // Only a real highlight shifts: "none" never turns into an index.
    const uint16_t hlt = s->ui2_hlt;
    shift_on_insert(&s->ui2_hlt, ui2_index);
    if (!multi(s)) shift_on_insert(&s->ui2_sel_one, ui2_index);
    if (hlt == k_none && has(s, WGL_STL_LB_HLT_ALWAYS)) {
        set_hlt(s, pt_elem, ui2_index, pt_chg);
        if (has(s, WGL_STL_LB_SEL_FOLLOWS_HLT)) (void)wgl_lb_sel_select(s, ui2_index, pt_chg);  // cannot fail: in range
    }
    // Under WGL_STL_LB_SEL_FOLLOWS_HLT this has no effect unless the new element holds the
    // highlight.
    if (has(s, WGL_STL_LB_SEL_ALWAYS) && s->ui2_sel_num == 0) (void)wgl_lb_sel_select(s, ui2_index, pt_chg);
    return WGLR_OK;
}

WGL_LB_ELEM_T *wgl_lb_sel_delete(WGL_LB_SEL_T *pt_sel, uint16_t ui2_index, WGL_LB_SEL_CHANGE_T *pt_chg) {
    WGL_LB_SEL_T *s = pt_sel;
    // Unlinked first, so all indices set below refer to the shortened list.
    WGL_LB_ELEM_T *e = wgl_lb_list_remove(&s->t_list, ui2_index);
    if (e == nullptr) return nullptr;
    const bool was_hlt = ui2_index == s->ui2_hlt;
    if (was_hlt) s->ui2_hlt = k_none;
    shift_on_delete(&s->ui2_hlt, ui2_index);
    // The SEL bit stays set on the returned element, and its loss is not written to the report; a
    // caller that needs to know reads the bit.
    if ((e->ui1_state & WGL_LB_ELEM_STATE_SEL) != 0) {
        --s->ui2_sel_num;
        if (!multi(s)) s->ui2_sel_one = k_none;
    } else if (!multi(s)) {
        shift_on_delete(&s->ui2_sel_one, ui2_index);
    }
    e->ui1_state &= static_cast<uint8_t>(~(WGL_LB_ELEM_STATE_HLT | WGL_LB_ELEM_STATE_PUSHED));
    if (was_hlt && has(s, WGL_STL_LB_HLT_ALWAYS)) {
        uint16_t i = 0;
        // The replacement is the first enabled element from the top, not the neighbour of the
        // deleted one. If every element is disabled, the highlight stays at none in spite of the
        // style.
        for (WGL_LB_ELEM_T *x = s->t_list.pt_first; x != nullptr; x = x->pt_next, ++i) {
            if ((x->ui1_state & WGL_LB_ELEM_STATE_DISABLED) == 0) {
                set_hlt(s, x, i, pt_chg);
                break;
            }
        }
    }
    if (was_hlt && s->ui2_hlt != k_none && has(s, WGL_STL_LB_SEL_FOLLOWS_HLT)) {
        (void)wgl_lb_sel_select(s, s->ui2_hlt, pt_chg);  // in range
    } else if (has(s, WGL_STL_LB_SEL_ALWAYS) && s->ui2_sel_num == 0 && s->t_list.ui2_num > 0) {
        (void)wgl_lb_sel_select(s, 0, pt_chg);  // in range; refused only off the highlight under SEL_FOLLOWS_HLT
    }
    return e;
}

int32_t wgl_lb_sel_set_hlt(WGL_LB_SEL_T *pt_sel, uint16_t ui2_index, WGL_LB_SEL_CHANGE_T *pt_chg) {
    WGL_LB_SEL_T *s = pt_sel;
    if (ui2_index >= s->t_list.ui2_num) return WGLR_INV_ARG;
    const uint16_t old = s->ui2_hlt;
    // The old element first, so that the cursor walks old -> new: the
    // distance moved, never from the top.
    WGL_LB_ELEM_T *o = old == k_none ? nullptr : wgl_lb_list_at(&s->t_list, old);
    WGL_LB_ELEM_T *e = wgl_lb_list_at(&s->t_list, ui2_index);
    // Tested before the old highlight is touched, so a refused move leaves it in place.
    if ((e->ui1_state & WGL_LB_ELEM_STATE_DISABLED) != 0) return WGLR_INV_ARG;
    if (old == ui2_index) return WGLR_OK;
    if (o != nullptr) {
        // PUSHED goes together with HLT, because only the highlighted element may be pushed.
        o->ui1_state &= static_cast<uint8_t>(~(WGL_LB_ELEM_STATE_HLT | WGL_LB_ELEM_STATE_PUSHED));
        if (pt_chg != nullptr) pt_chg->ui2_hlt_lost = old;
    }
    set_hlt(s, e, ui2_index, pt_chg);
    if (has(s, WGL_STL_LB_SEL_FOLLOWS_HLT)) return wgl_lb_sel_select(s, ui2_index, pt_chg);
    return WGLR_OK;
}

uint8_t wgl_lb_sel_step_target(WGL_LB_SEL_T *pt_sel, int i4_dir, uint16_t *pui2_target) {
    WGL_LB_SEL_T *s = pt_sel;
    WGL_LB_LIST_T *l = &s->t_list;
    const uint16_t n = l->ui2_num;
    // For an empty list n - 1 wraps, but the value is dropped by the return just below.
    const uint16_t end = i4_dir > 0 ? static_cast<uint16_t>(n - 1) : 0;
    const uint16_t hlt = s->ui2_hlt;
    if (n == 0) return WGL_LB_STEP_NONE;
    uint16_t t = 0;
    bool found = false;
    // With the highlight already at the end there is nothing left to search, and hlt - 1 would
    // wrap at index 0.
    if (hlt != end || hlt == k_none) {
        // From the element after the highlight, or from the near end
        // without one.
        if (i4_dir > 0) {
            const uint16_t from = hlt == k_none ? 0 : static_cast<uint16_t>(hlt + 1);
            found = wgl_lb_list_find_enabled_fwd(l, from, end, &t) != nullptr;
        } else {
            const uint16_t from = hlt == k_none ? static_cast<uint16_t>(n - 1) : static_cast<uint16_t>(hlt - 1);
            found = wgl_lb_list_find_enabled_back(l, from, end, &t) != nullptr;
        }
    }
    if (found) {
        *pui2_target = t;
        return WGL_LB_STEP_MOVE;
    }
    // Also reached when elements remain ahead but all of them are disabled.
    if (has(s, WGL_STL_LB_NO_WRAP)) return WGL_LB_STEP_REACH;
    // Wrap to the first (last) enabled element, which needs two elements
    // and a target other than the highlight.
    if (n < 2) return WGL_LB_STEP_NONE;
    // With 5 elements, the highlight at 2 and 3 and 4 disabled, the first search fails and a
    // forward step wraps to 0. If only element 2 is enabled, the search comes back to the
    // highlight and the step goes nowhere.
    const bool any = i4_dir > 0 ? wgl_lb_list_find_enabled_fwd(l, 0, end, &t) != nullptr
                                : wgl_lb_list_find_enabled_back(l, static_cast<uint16_t>(n - 1), 0, &t) != nullptr;
    if (!any || t == hlt) return WGL_LB_STEP_NONE;
    *pui2_target = t;
    return WGL_LB_STEP_MOVE;
}

int32_t wgl_lb_sel_check(WGL_LB_SEL_T *pt_sel) {
    const WGL_LB_SEL_T *s = pt_sel;
    uint32_t sel = 0, hlt = 0;
    uint16_t i = 0;
    // Follows the links directly, so neither the list's cursor nor its step count changes.
    for (const WGL_LB_ELEM_T *e = s->t_list.pt_first; e != nullptr; e = e->pt_next, ++i) {
        const uint8_t st = e->ui1_state;
        const bool is_hlt = (st & WGL_LB_ELEM_STATE_HLT) != 0;
        const bool is_sel = (st & WGL_LB_ELEM_STATE_SEL) != 0;
        if (is_hlt && (i != s->ui2_hlt || (st & WGL_LB_ELEM_STATE_DISABLED) != 0)) return WGLR_INTERNAL;
        if ((st & WGL_LB_ELEM_STATE_PUSHED) != 0 && !is_hlt) return WGLR_INTERNAL;
        if (is_sel && has(s, WGL_STL_LB_SEL_FOLLOWS_HLT) && !is_hlt) return WGLR_INTERNAL;
        if (is_sel && !multi(s) && i != s->ui2_sel_one) return WGLR_INTERNAL;
        hlt += is_hlt ? 1 : 0;
        sel += is_sel ? 1 : 0;
    }
    if (i != s->t_list.ui2_num || sel != s->ui2_sel_num) return WGLR_INTERNAL;
    // Per element, a highlight bit was only accepted at the kept index; this also catches an index
    // whose element lacks the bit.
    if (hlt != (s->ui2_hlt == k_none ? 0u : 1u)) return WGLR_INTERNAL;
    // In single selection the kept index is none exactly when nothing is selected.
    if (!multi(s) && (sel > 1 || (sel == 0) != (s->ui2_sel_one == k_none))) return WGLR_INTERNAL;
    return WGLR_OK;
}

}  // extern "C"
