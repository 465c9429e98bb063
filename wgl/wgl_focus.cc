// The focus of an app: its focus widget (bit 3; bit 2 on it and its
// ancestors), the top-level widget heading the focus path, the focus
// messages (262, 258, 257) and focus action maps, and the repaint of the
// widgets that changed.
//
// Records change under the hierarchy lock (the top-level widget moves to
// the top of its list) and the widget lock; messages, action maps and
// paints follow with every lock released, from copies.
#include <algorithm>
#include <cstring>

#include "wgl/wgl_app.h"
#include "wgl/wgl_key.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_tree.h"
#include "x_mem.h"
#include "x_wgl_anim.h"

namespace tvmw::wgl {

namespace {

void path_bits(Widget *w, bool b_on) {
    for (Widget *p = w; p != nullptr; p = p->pt_parent) {
        if (b_on) {
            p->ui2_state |= WGL_STATE_FOCUS_PATH;
        } else {
            p->ui2_state &= static_cast<uint16_t>(~(WGL_STATE_FOCUS_PATH | WGL_STATE_FOCUSED));
        }
    }
}

bool live(const Widget *w) { return w != nullptr && (w->ui2_state & WGL_STATE_DESTROYING) == 0; }

// A widget's side of the change, copied under the locks; its focus action
// maps (of the action asked for) are copied to the heap, only when it has
// any.
struct Side {
    HANDLE_T h = NULL_HANDLE;
    WGL_WIDGET_PROC_T pf = nullptr;
    Canvas *pt_canvas = nullptr;
    GL_RECT_T t_area{};
    uint8_t ui1_maps = 0;
    WGL_ANIM_MAP_T *pt_maps = nullptr;

    Side() = default;
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;
    ~Side() {
        for (uint8_t i = 0; i < ui1_maps; ++i) {
            x_mem_free(pt_maps[i].t_data.pt_actions);
            x_mem_free(pt_maps[i].t_data.pt_timings);
        }
        x_mem_free(pt_maps);
    }

    // The maps' step arrays are copied too: a map replaced meanwhile frees
    // the widget's.
    void take(const Widget *w, uint8_t ui1_action) {
        h = w->h_widget;
        pf = w->pf_proc;
        pt_canvas = canvas_of_widget(w);
        t_area = abs_rect(w);
        if (ui1_action == 0 || w->ui1_map_count < 1 || w->ui1_map_count > kMaxMaps) return;
        for (uint8_t i = 0; i < w->ui1_map_count; ++i) {
            if (w->at_map[i].ui1_action != ui1_action) continue;
            if (pt_maps == nullptr) {
                pt_maps = static_cast<WGL_ANIM_MAP_T *>(x_mem_calloc(kMaxMaps, sizeof(WGL_ANIM_MAP_T)));
                if (pt_maps == nullptr) return;  // without memory the focus moves unanimated
            }
            WGL_ANIM_MAP_T m = w->at_map[i];
            const WGL_ANIM_DATA_T &d = w->at_map[i].t_data;
            m.t_data.pt_actions = copy(d.pt_actions, d.ui2_count);
            m.t_data.pt_timings = copy(d.pt_timings, d.ui2_count);
            if ((d.pt_actions != nullptr && m.t_data.pt_actions == nullptr) ||
                (d.pt_timings != nullptr && m.t_data.pt_timings == nullptr)) {
                x_mem_free(m.t_data.pt_actions);
                x_mem_free(m.t_data.pt_timings);
                continue;  // as above, for this map
            }
            pt_maps[ui1_maps++] = m;
        }
    }
    void msg(uint32_t ui4_msg, uintptr_t p1, uintptr_t p2) const {
        (void)call_proc(h, pf, ui4_msg, reinterpret_cast<void *>(p1), reinterpret_cast<void *>(p2));  // answers unused
    }
    // Each map ends the widget's animation and begins its own.
    void maps() const {
        for (uint8_t i = 0; i < ui1_maps; ++i) {
            (void)wgl_end_animation(h, 0);                                             // nothing running is fine
            (void)wgl_begin_animation(h, &pt_maps[i].t_data, 0, pt_maps[i].ui4_mode);  // a refused map leaves it still
        }
    }

private:
    template <typename T>
    static T *copy(const T *src, uint16_t n) {
        if (src == nullptr || n == 0) return nullptr;
        auto *p = static_cast<T *>(x_mem_alloc(sizeof(T) * n));
        if (p != nullptr) std::memcpy(p, src, sizeof(T) * n);
        return p;
    }
};

bool overlap(const GL_RECT_T &a, const GL_RECT_T &b) {
    return std::max(a.i4_left, b.i4_left) < std::min(a.i4_right, b.i4_right) &&
           std::max(a.i4_top, b.i4_top) < std::min(a.i4_bottom, b.i4_bottom);
}

bool contains(const GL_RECT_T &out, const GL_RECT_T &in) {
    return in.i4_left >= out.i4_left && in.i4_top >= out.i4_top && in.i4_right <= out.i4_right &&
           in.i4_bottom <= out.i4_bottom;
}

// Clipped to the canvas; false when nothing is left.
bool clip(const Canvas *c, GL_RECT_T *r) {
    r->i4_left = std::max(r->i4_left, 0);
    r->i4_top = std::max(r->i4_top, 0);
    r->i4_right = static_cast<int32_t>(std::min<int64_t>(r->i4_right, c->ui4_width));
    r->i4_bottom = static_cast<int32_t>(std::min<int64_t>(r->i4_bottom, c->ui4_height));
    return !rect_empty(*r);
}

void paint_area(Canvas *c, GL_RECT_T r) {
    bool b_paint = false;
    {
        Guard g(Rank::kWidget);
        b_paint = g.ok() && clip(c, &r);
    }
    if (b_paint) (void)paint_canvas(c, r, true);  // the focus has moved whatever the paint says
}

}  // namespace

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t x_wgl_set_focus(HANDLE_T h_widget, uint8_t ui1_repaint) {
    Side old_head, old_focus, new_head, focus;
    bool b_old_head = false, b_old_focus = false, b_head_changed = false;
    uintptr_t a = 0;
    const Side *pt_first = nullptr;  // the repaint pair, old first
    const Side *pt_second = nullptr;
    {
        Guard hrc(Rank::kHierarchy);
        if (!hrc.ok()) return WGLR_LOCK_FAILED;
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr || w->pt_branch == nullptr) return WGLR_INV_HANDLE;
        if ((w->ui4_intf_flags & WGL_INTF_FLAG_FOCUSABLE) == 0) return WGLR_NOT_FOCUSABLE;
        for (const Widget *p = w; p != nullptr; p = p->pt_parent) {
            if ((p->ui2_state & WGL_STATE_ENABLED) == 0) return WGLR_NOT_FOCUSABLE;
        }
        App *app = w->pt_branch->pt_app;
        if (app->pt_focus == w) return WGLR_OK;
        Widget *old = app->pt_focus;
        if (live(old)) {
            path_bits(old, false);
            old_focus.take(old, 2);
            b_old_focus = true;
        }
        app->pt_focus = w;
        path_bits(w, true);
        w->ui2_state |= WGL_STATE_FOCUSED;
        Widget *top = w;
        while (top->pt_parent != nullptr) top = top->pt_parent;
        // The top-level ancestor moves to the top of its branch's list.
        Widget **pp = &w->pt_branch->pt_top_first;
        while (*pp != nullptr && *pp != top) pp = &(*pp)->pt_next;
        if (*pp == top && top->pt_next != nullptr) {
            *pp = top->pt_next;
            Widget *last = *pp;
            while (last->pt_next != nullptr) last = last->pt_next;
            last->pt_next = top;
            top->pt_next = nullptr;
        }
        if (app->pt_focus_top != top) {
            b_head_changed = true;
            if (live(app->pt_focus_top)) {
                app->pt_focus_top->ui2_state &= static_cast<uint16_t>(~WGL_STATE_FOCUS_PATH);
                old_head.take(app->pt_focus_top, 0);
                b_old_head = true;
            }
            app->pt_focus_top = top;
            new_head.take(top, 0);
        }
        focus.take(w, 1);
        a = app == g_mgr.pt_active ? 1 : 0;
        if (b_head_changed) {
            pt_first = b_old_head ? &old_head : b_old_focus ? &old_focus : nullptr;
            pt_second = &new_head;
        } else {
            pt_first = b_old_focus ? &old_focus : nullptr;
            pt_second = &focus;
        }
    }
    if (b_head_changed && b_old_head) old_head.msg(WGL_MSG_ACTIVATE, 0, a);
    if (b_old_focus) {
        old_focus.msg(WGL_MSG_LOSE_FOCUS, a, 0);
        old_focus.maps();
    }
    if (b_head_changed) new_head.msg(WGL_MSG_ACTIVATE, 1, a);
    focus.msg(WGL_MSG_GET_FOCUS, a, 0);
    focus.maps();
    if (ui1_repaint == 1) {
        if (pt_first != nullptr && pt_first->pt_canvas == pt_second->pt_canvas &&
            (overlap(pt_first->t_area, pt_second->t_area) || contains(pt_first->t_area, pt_second->t_area) ||
             contains(pt_second->t_area, pt_first->t_area))) {
            paint_area(pt_second->pt_canvas, rect_bound(pt_first->t_area, pt_second->t_area));
        } else {
            if (pt_first != nullptr && pt_first->pt_canvas != nullptr)
                paint_area(pt_first->pt_canvas, pt_first->t_area);
            if (pt_second->pt_canvas != nullptr) paint_area(pt_second->pt_canvas, pt_second->t_area);
        }
    } else if (ui1_repaint == 2) {
        // A widget hidden or gone meanwhile repaints nothing.
        if (pt_first != nullptr) (void)x_wgl_repaint(pt_first->h, nullptr, FALSE);
        (void)x_wgl_repaint(pt_second->h, nullptr, FALSE);
    }
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_get_focus(HANDLE_T *ph_widget) {
    if (ph_widget == nullptr) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    int32_t err = WGLR_OK;
    App *a = app_of_caller(&err);
    if (a == nullptr) return err;
    if (a->pt_focus == nullptr) return WGLR_NO_FOCUS;
    *ph_widget = a->pt_focus->h_widget;
    return WGLR_OK;
}

}  // extern "C"
