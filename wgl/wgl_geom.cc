// Geometry, visibility, enable state, floating flag and sibling order of
// widgets. Record work under the widget lock; procedures and paints after it.
#include <algorithm>
#include <cstring>

#include "wgl/wgl_lock.h"
#include "wgl/wgl_tree.h"
#include "x_mem.h"

namespace tvmw::wgl {

namespace {

// Repaint mode 1 paints at once in the caller, any other nonzero mode queues.
int32_t repaint(Canvas *c, const GL_RECT_T &r, uint8_t ui1_mode) {
    // Having nothing to paint counts as success, so callers can pass a missing canvas or an empty
    // area without checking first.
    if (c == nullptr || ui1_mode == 0 || rect_empty(r)) return WGLR_OK;
    if (ui1_mode == 1) return paint_canvas(c, r, true);
    WmMsg m{};
    m.ui4_kind = kWmRepaint;
    m.pt_canvas = c;
    m.t_rect = r;
    return wm_post_retry(m);
}

void set_visible(Widget *w, bool b_on, bool b_tree) {
    if (b_on) {
        w->ui2_state |= WGL_STATE_VISIBLE;
    } else {
        w->ui2_state &= static_cast<uint16_t>(~WGL_STATE_VISIBLE);
    }
    if (!b_tree) return;
    // The recursion covers the whole subtree, not just the direct children.
    for (Widget *c = w->pt_child_first; c != nullptr; c = c->pt_next) set_visible(c, b_on, true);
}

// The four values are 0 for showing the widget alone, 1 for showing it with its subtree, 2 for
// hiding it alone and 3 for hiding the subtree. Callers must reject larger values first, as they
// would count as hiding.
void apply_visibility(Widget *w, uint8_t v) { set_visible(w, v <= 1, v == 1 || v == 3); }

void set_float(Widget *w, bool b_on) {
    if (b_on) {
        w->ui2_state |= WGL_STATE_FLOATING;
    } else {
        w->ui2_state &= static_cast<uint16_t>(~WGL_STATE_FLOATING);
    }
    // The flag is copied to all descendants, so clearing it on a parent also clears it on a child
    // that was set floating by itself.
    for (Widget *c = w->pt_child_first; c != nullptr; c = c->pt_next) set_float(c, b_on);
}

// The absolute rectangle clipped by every ancestor's.
GL_RECT_T visible_rect(const Widget *w) {
    GL_RECT_T r = abs_rect(w);
    // Example: a widget spanning 80 to 120 inside a parent spanning 0 to 100 is cut to 80 to 100.
    // With no overlap the edges end up crossed, with left beyond right.
    for (const Widget *p = w->pt_parent; p != nullptr; p = p->pt_parent) {
        GL_RECT_T pr = abs_rect(p);
        r.i4_left = std::max(r.i4_left, pr.i4_left);
        r.i4_top = std::max(r.i4_top, pr.i4_top);
        r.i4_right = std::min(r.i4_right, pr.i4_right);
        r.i4_bottom = std::min(r.i4_bottom, pr.i4_bottom);
    }
    return r;
}

// Locked: unlinks w from its list and puts it after `after` (null: first).
void relink(Widget **pph, Widget *w, Widget *after) {
    // The widget is unlinked before the insertion point is read. `after` must be another node of
    // the same list: moving a behind b in a, b, c first leaves b, c and then gives b, a, c.
    for (Widget **pp = pph; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == w) {
            *pp = w->pt_next;
            break;
        }
    }
    Widget **at = after != nullptr ? &after->pt_next : pph;
    w->pt_next = *at;
    *at = w;
}

// Repaints the whole widget (at once for mode 1, else queued).
int32_t repaint_widget(HANDLE_T h, uint8_t ui1_mode) {
    Canvas *c = nullptr;
    GL_RECT_T r{};
    {
        // Takes the widget lock itself, so callers release theirs first. The canvas and area are
        // read here and the painting happens after the scope ends.
        Guard g(Rank::kWidget);
        Widget *w = live_widget_of(h);
        if (w == nullptr) return WGLR_INV_HANDLE;
        c = canvas_of_widget(w);
        r = abs_rect(w);
    }
    // Mode 0 would be queued here as well, so callers test for it before calling.
    return repaint(c, r, ui1_mode == 1 ? 1 : 2);
}

// Runs op on the live widget under the widget lock: its answer, or -2.
template <typename Op>
int32_t with_widget(HANDLE_T h_widget, Op &&op) {
    // The lock is held while op runs, so op should only read or write the record and leave
    // procedures and painting to code outside.
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Widget *w = live_widget_of(h_widget);
    if (w == nullptr) return WGLR_INV_HANDLE;
    return op(w);
}

}  // namespace

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t x_wgl_move(HANDLE_T h_widget, const GL_RECT_T *pt_rect, uint8_t ui1_mode) {
    if (pt_rect == nullptr || pt_rect->i4_left >= pt_rect->i4_right || pt_rect->i4_top >= pt_rect->i4_bottom) {
        return WGLR_INV_ARG;
    }
    bool b_size = false, b_pos = false;
    WGL_WIDGET_PROC_T pf = nullptr;
    Canvas *c = nullptr;
    GL_RECT_T area{};
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return WGLR_INV_HANDLE;
        const GL_RECT_T &o = w->t_rect;
        // Widths and heights are compared in 64 bits, because the difference of two far apart
        // 32-bit edges may not fit in 32. The reference o aliases the stored rectangle, so both
        // tests must come before it is overwritten.
        b_size = (o.i4_right - static_cast<int64_t>(o.i4_left)) !=
                     (pt_rect->i4_right - static_cast<int64_t>(pt_rect->i4_left)) ||
                 (o.i4_bottom - static_cast<int64_t>(o.i4_top)) !=
                     (pt_rect->i4_bottom - static_cast<int64_t>(pt_rect->i4_top));
        b_pos = o.i4_left != pt_rect->i4_left || o.i4_top != pt_rect->i4_top;
        // An unchanged rectangle sends no messages and repaints nothing, whatever the mode.
        if (!b_size && !b_pos) return WGLR_OK;
        GL_RECT_T before = abs_rect(w);
        w->t_rect = *pt_rect;
        // Covers the old and the new place, so one repaint also clears what the widget leaves
        // behind.
        area = rect_bound(before, abs_rect(w));
        c = canvas_of_widget(w);
        // The procedure is copied under the lock and called after it is released.
        pf = w->pf_proc;
    }
    if (b_pos) {
        // Left goes in the high 16 bits and top in the low 16: left 10 and top 20 give 0x000A0014.
        // A top of -1 becomes 0xFFFF, and the mask keeps its sign bits out of the left half.
        uint32_t v =
            (static_cast<uint32_t>(pt_rect->i4_left) << 16) | (static_cast<uint32_t>(pt_rect->i4_top) & 0xFFFFu);
        (void)call_proc(h_widget, pf, WGL_MSG_MOVE, reinterpret_cast<void *>(static_cast<uintptr_t>(v)), nullptr);
    }
    if (b_size) {
        uint32_t wd = static_cast<uint32_t>(static_cast<int64_t>(pt_rect->i4_right) - pt_rect->i4_left);
        uint32_t ht = static_cast<uint32_t>(static_cast<int64_t>(pt_rect->i4_bottom) - pt_rect->i4_top);
        // Packed like the position: 100 wide and 50 high give 0x00640032. When both change, the
        // move message goes out before this one.
        uint32_t v = (wd << 16) | (ht & 0xFFFFu);
        (void)call_proc(h_widget, pf, WGL_MSG_SIZE, reinterpret_cast<void *>(static_cast<uintptr_t>(v)), nullptr);
    }
    // Modes other than 1 and 2 move the widget without a repaint.
    return (ui1_mode == 1 || ui1_mode == 2) ? repaint(c, area, ui1_mode) : WGLR_OK;
}

TVMW_API int32_t x_wgl_set_visibility(HANDLE_T h_widget, uint8_t ui1_vis) {
    return with_widget(h_widget, [&](Widget *w) {
        // An unknown value changes nothing and still answers OK, but only once the widget has been
        // found.
        if (ui1_vis > 3) return WGLR_OK;
        bool before = shown(w);
        apply_visibility(w, ui1_vis);
        // The mark is set if the widget was shown before or is shown now, so a change between two
        // hidden states leaves no trace. Nothing is painted here.
        if (before || shown(w)) w->ui2_state |= WGL_STATE_VIS_CHANGED;
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_show(HANDLE_T h_widget, uint8_t ui1_vis) {
    Canvas *c = nullptr;
    GL_RECT_T r{};
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return WGLR_INV_HANDLE;
        if (ui1_vis > 3) return WGLR_OK;
        bool before = shown(w);
        apply_visibility(w, ui1_vis);
        // A widget hidden both before and after needs no paint. One that has just been hidden
        // does, so that what lies beneath it appears.
        if (!before && !shown(w)) return WGLR_OK;
        c = canvas_of_widget(w);
        // Clipped to the ancestors, since nothing outside them can have changed on screen.
        r = visible_rect(w);
    }
    return repaint(c, r, 1);
}

TVMW_API int32_t x_wgl_get_visibility(HANDLE_T h_widget, uint8_t *pui1_vis) {
    if (pui1_vis == nullptr) return WGLR_INV_ARG;
    return with_widget(h_widget, [&](Widget *w) {
        *pui1_vis = shown(w) ? 1 : 0;
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_ignore_visibility_detect(HANDLE_T h_widget, uint8_t ui1_flag) {
    return with_widget(h_widget, [&](Widget *w) {
        if (ui1_flag != 0) {
            w->ui2_state |= WGL_STATE_IGNORE_VIS;
        } else {
            w->ui2_state &= static_cast<uint16_t>(~WGL_STATE_IGNORE_VIS);
        }
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_set_alpha(HANDLE_T h_widget, uint8_t ui1_alpha) {
    return with_widget(h_widget, [&](Widget *w) {
        // Only the record changes; the new value shows at a later repaint.
        w->ui1_alpha = ui1_alpha;
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_enable(HANDLE_T h_widget, uint8_t ui1_enable) {
    WGL_WIDGET_PROC_T pf = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return WGLR_INV_HANDLE;
        if (ui1_enable != 0) {
            w->ui2_state |= WGL_STATE_ENABLED;
        } else {
            // The widget holding the focus cannot be disabled; the refusal comes before the state
            // is touched and no message is sent.
            if (w->pt_branch != nullptr && w->pt_branch->pt_app->pt_focus == w) return WGLR_NOT_ALLOWED;
            w->ui2_state &= static_cast<uint16_t>(~WGL_STATE_ENABLED);
        }
        pf = w->pf_proc;
    }
    // The message is sent even when the state was already as asked, and the procedure's answer
    // becomes the result.
    return call_proc(h_widget, pf, WGL_MSG_ENABLE, reinterpret_cast<void *>(static_cast<uintptr_t>(ui1_enable)),
                     nullptr);
}

TVMW_API int32_t x_wgl_float(HANDLE_T h_widget, uint8_t ui1_flag, uint8_t ui1_mode) {
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return WGLR_INV_HANDLE;
        set_float(w, ui1_flag != 0);
    }
    // The lock scope has ended by now, because repaint_widget takes the widget lock again.
    return ui1_mode != 0 ? repaint_widget(h_widget, ui1_mode) : WGLR_OK;
}

TVMW_API int32_t x_wgl_insert(HANDLE_T h_widget, HANDLE_T h_ref, uint8_t ui1_type, uint8_t ui1_mode) {
    if (ui1_type > 3 || h_widget == h_ref) return WGLR_INV_ARG;
    bool b_moved_alone = false, b_vis = false, b_ref_vis = false;
    {
        // The hierarchy lock is taken before the widget lock, as in x_wgl_set_children_order;
        // taking them in the opposite order elsewhere could deadlock.
        Guard hrc(Rank::kHierarchy);
        if (!hrc.ok()) return WGLR_LOCK_FAILED;
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return WGLR_INV_HANDLE;
        Widget **pph = list_head(w);
        if (pph == nullptr) return WGLR_INV_HANDLE;
        Widget *below = nullptr;  // w's lower neighbour
        // Sibling lists run from the lowest widget to the highest, so the node before w is its
        // lower neighbour. It stays null when w is the lowest.
        for (Widget *s = *pph; s != nullptr && s != w; s = s->pt_next) below = s;
        if (h_ref != NULL_HANDLE) {
            Widget *ref = live_widget_of(h_ref);
            // The order is kept per sibling list, so the reference must share both the branch and
            // the parent.
            if (ref == nullptr || ref->pt_branch != w->pt_branch || ref->pt_parent != w->pt_parent) {
                return WGLR_INV_HANDLE;
            }
            // Types 2 and 3 mean the top and the bottom of the list and take no reference widget.
            if (ui1_type >= 2) return WGLR_INV_ARG;
            Widget *ref_below = nullptr;
            for (Widget *s = *pph; s != nullptr && s != ref; s = s->pt_next) ref_below = s;
            // Type 0 puts w directly above the reference: with a, b, c, d, moving a above c gives
            // b, c, a, d. If w is already there the list is left alone.
            if (ui1_type == 0 && ref->pt_next != w) relink(pph, w, ref);
            if (ui1_type == 1 && w->pt_next != ref) relink(pph, w, ref_below == w ? below : ref_below);
            b_ref_vis = shown(ref);
        } else {
            Widget *last = *pph;
            while (last->pt_next != nullptr) last = last->pt_next;
            // Type 2 moves w to the end of the list, the top, and type 3 to its head, the bottom.
            if (ui1_type == 2 && last != w) relink(pph, w, last);
            if (ui1_type == 3 && *pph != w) relink(pph, w, nullptr);
            // One place up or down: the widget swaps with its neighbour.
            if (ui1_type == 0 && w->pt_next != nullptr) relink(pph, w, w->pt_next);
            if (ui1_type == 1 && below != nullptr) {
                // Going down one place means following the node two places below: in a, b, c,
                // moving c finds b and then a, giving a, c, b. If there is no such node, null puts
                // w first.
                Widget *below2 = nullptr;
                for (Widget *s = *pph; s != nullptr && s != below; s = s->pt_next) below2 = s;
                relink(pph, w, below2);
            }
            b_moved_alone = true;
        }
        b_vis = shown(w);
    }
    int32_t r = WGLR_OK;
    if (ui1_mode == 0) return r;
    // Both locks are released before painting. Without a reference the widget is repainted even if
    // hidden; with one, each of the two is repainted only if shown, and the last repaint gives the
    // answer.
    if (b_moved_alone || b_vis) r = repaint_widget(h_widget, ui1_mode);
    if (b_ref_vis) r = repaint_widget(h_ref, ui1_mode);
    return r;
}

// The array must be a permutation of the children: a foreign entry answers
// -2, a repeated one -1, and the order stays as it was.
TVMW_API int32_t x_wgl_set_children_order(HANDLE_T h_widget, const HANDLE_T *ph_children, uint32_t ui4_count) {
    if (ph_children == nullptr) return WGLR_INV_ARG;
    Guard hrc(Rank::kHierarchy);
    if (!hrc.ok()) return WGLR_LOCK_FAILED;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Widget *w = live_widget_of(h_widget);
    if (w == nullptr) return WGLR_INV_HANDLE;
    uint32_t n = 0;
    // The count must match exactly. Together with the parent and repeat checks below, this proves
    // that every child is named once, so none can drop out of the list.
    for (Widget *c = w->pt_child_first; c != nullptr; c = c->pt_next) ++n;
    if (n != ui4_count) return WGLR_INV_ARG;
    if (n == 0) return WGLR_OK;
    auto **order = static_cast<Widget **>(x_mem_calloc(n, sizeof(Widget *)));
    if (order == nullptr) return WGLR_OUT_OF_MEMORY;
    int32_t r = WGLR_OK;
    for (uint32_t i = 0; i < n && r == WGLR_OK; ++i) {
        Widget *c = widget_of(ph_children[i]);
        if (c == nullptr || c->pt_parent != w) {
            r = WGLR_INV_HANDLE;
            break;
        }
        for (uint32_t j = 0; j < i; ++j) {
            // This ends only the outer loop, through its condition; the assignment below still
            // runs and does no harm, as the array is then discarded.
            if (order[j] == c) r = WGLR_INV_ARG;
        }
        order[i] = c;
    }
    if (r == WGLR_OK) {
        // Links are rewritten only after the whole array has passed, so a refused call leaves the
        // order intact. For c, a, b the head becomes c, followed by a, then b, then null.
        w->pt_child_first = order[0];
        for (uint32_t i = 0; i < n; ++i) order[i]->pt_next = i + 1 < n ? order[i + 1] : nullptr;
    }
    x_mem_free(order);
    return r;
}

TVMW_API int32_t x_wgl_get_children_order(HANDLE_T h_widget, HANDLE_T *ph_children, uint32_t *pui4_count) {
    if (ph_children == nullptr || pui4_count == nullptr) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Widget *w = live_widget_of(h_widget);
    if (w == nullptr) return WGLR_INV_HANDLE;
    uint32_t n = 0;
    for (Widget *c = w->pt_child_first; c != nullptr; c = c->pt_next, ++n) {
        // *pui4_count holds the capacity on entry and the number of children on success. With room
        // for 2 and three children, two handles are written, the call fails and the count keeps
        // its old value.
        if (n >= *pui4_count) return WGLR_BUF_TOO_SMALL;
        ph_children[n] = c->h_widget;
    }
    *pui4_count = n;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_get_parent(HANDLE_T h_widget, HANDLE_T *ph_parent) {
    if (ph_parent == nullptr) return WGLR_INV_ARG;
    return with_widget(h_widget, [&](Widget *w) {
        *ph_parent = w->pt_parent != nullptr ? w->pt_parent->h_widget : NULL_HANDLE;
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_get_coords(HANDLE_T h_widget, uint32_t ui4_kind, GL_RECT_T *pt_rect) {
    if (pt_rect == nullptr || ui4_kind > 2) return WGLR_INV_ARG;
    return with_widget(h_widget, [&](Widget *w) {
        const GL_RECT_T &r = w->t_rect;
        // Kind 0 gives the size at the origin, 1 the stored rectangle and 2 the absolute one. A
        // stored 10, 20, 110, 70 reads as 0, 0, 100, 50 for kind 0.
        if (ui4_kind == 0) {
            *pt_rect = GL_RECT_T{0, 0, static_cast<int32_t>(static_cast<int64_t>(r.i4_right) - r.i4_left),
                                 static_cast<int32_t>(static_cast<int64_t>(r.i4_bottom) - r.i4_top)};
        } else {
            *pt_rect = ui4_kind == 1 ? r : abs_rect(w);
        }
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_get_state(HANDLE_T h_widget, uint32_t *pui4_state) {
    if (pui4_state == nullptr) return WGLR_INV_ARG;
    return with_widget(h_widget, [&](Widget *w) {
        *pui4_state = w->ui2_state & 0xFu;
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_get_update_region(HANDLE_T h_widget, uint32_t *pui4_flag, GL_RECT_T *pt_rect) {
    if (pui4_flag == nullptr) return WGLR_INV_ARG;
    return with_widget(h_widget, [&](Widget *w) {
        *pui4_flag = 1;
        // The rectangle is optional, and the flag is 1 whatever the rectangle holds.
        if (pt_rect != nullptr) *pt_rect = w->t_update_rect;
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_set_widget_proc(HANDLE_T h_widget, WGL_WIDGET_PROC_T pf_proc) {
    if (pf_proc == nullptr) return WGLR_INV_ARG;
    return with_widget(h_widget, [&](Widget *w) {
        // x_wgl_move and x_wgl_enable copy this pointer before they call it, so a call already
        // under way may still reach the previous procedure.
        w->pf_proc = pf_proc;
        return WGLR_OK;
    });
}

TVMW_API int32_t x_wgl_get_widget_proc(HANDLE_T h_widget, WGL_WIDGET_PROC_T *ppf_proc) {
    if (ppf_proc == nullptr) return WGLR_INV_ARG;
    return with_widget(h_widget, [&](Widget *w) {
        *ppf_proc = w->pf_proc;
        return WGLR_OK;
    });
}

}  // extern "C"
