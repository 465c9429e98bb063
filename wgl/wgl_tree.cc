// The widget tree: creation through the type's interface, destruction in
// "wm_thread", and the widget handle's free callback.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "os/handle_record.h"
#include "wgl/wgl_anim_drv.h"
#include "wgl/wgl_app.h"
#include "wgl/wgl_key.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_tree.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_thread.h"

namespace tvmw::wgl {

namespace {

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

std::atomic<uint32_t> g_widget_serial{0};

// Free callback of widget handles: the record goes with its handle. The
// handle still resolves until the callback returns, so the record leaves it
// first, under the widget lock every look-up takes.
int32_t widget_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t ui1_flag) {
    if (ui1_flag != 0) return 0;
    auto *w = static_cast<Widget *>(pv_obj);
    {
        Guard g(Rank::kWidget);         // detached even when the lock call fails: the record goes either way
        (void)handle_record_detach(h);  // no checked free takes these handles
    }
    timers_free_of(w);
    anim_defer_end(w->h_widget, w->ui4_serial);  // its animation entries go once no lock is held
    (void)wgl_anim_free(&w->pt_anim);            // always 0
    {
        CalloutGuard cg("widget type destroy slot");
        (void)w->pt_intf->pf_inst_destroy(w->pv_inst);  // the record goes whatever it answers
    }
    for (uint8_t i = 0; i < w->ui1_map_count && i < kMaxMaps; ++i) {
        x_mem_free(w->at_map[i].t_data.pt_actions);
        x_mem_free(w->at_map[i].t_data.pt_timings);
    }
    x_mem_free(w);
    count_free(Counter::kWidget, static_cast<int32_t>(sizeof(Widget)));
    return 1;
}

// Locked: the subtree's handles and procedures, parents before children,
// siblings in list order, into a growing array; false without memory.
bool add_subtree(ProcList &l, const Widget *w) {
    bool ok = l.add(w);
    for (const Widget *c = w->pt_child_first; c != nullptr; c = c->pt_next) ok = add_subtree(l, c) && ok;
    return ok;
}

struct Walk : ProcList {
    bool b_oom = false;
    void subtree(const Widget *w) {
        if (!add_subtree(*this, w)) b_oom = true;
    }
};

}  // namespace

ProcList::~ProcList() { reset(); }

void ProcList::reset() {
    x_mem_free(ph);
    x_mem_free(ppf);
    ph = nullptr;
    ppf = nullptr;
    n = cap = 0;
}

bool ProcList::add(const Widget *w) {
    if (n == cap) {
        size_t nc = cap == 0 ? 16 : cap * 2;
        auto *nh = static_cast<HANDLE_T *>(x_mem_alloc(nc * sizeof(HANDLE_T)));
        auto *np = static_cast<WGL_WIDGET_PROC_T *>(x_mem_alloc(nc * sizeof(WGL_WIDGET_PROC_T)));
        if (nh == nullptr || np == nullptr) {
            x_mem_free(nh);
            x_mem_free(np);
            return false;
        }
        if (n != 0) {
            std::memcpy(nh, ph, n * sizeof(HANDLE_T));
            std::memcpy(np, ppf, n * sizeof(WGL_WIDGET_PROC_T));
        }
        x_mem_free(ph);
        x_mem_free(ppf);
        ph = nh;
        ppf = np;
        cap = nc;
    }
    ph[n] = w->h_widget;
    ppf[n] = w->pf_proc;
    ++n;
    return true;
}

namespace {

void count_down(Widget *w, int32_t i4_n) {
    if (w->pt_branch == nullptr) return;
    w->pt_branch->i4_widgets -= i4_n;
    w->pt_branch->pt_app->i4_widgets -= i4_n;
    w->pt_branch->pt_canvas->i4_widgets -= i4_n;
    g_mgr.i4_widgets -= i4_n;
}

void unlink_from(Widget **pph, Widget *w) {
    for (Widget **pp = pph; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == w) {
            *pp = w->pt_next;
            w->pt_next = nullptr;
            return;
        }
    }
}

// Locked: the subtree names its branch no more; its size.
int32_t forget_branch(Widget *w) {
    int32_t n = 1;
    w->pt_branch = nullptr;
    for (Widget *c = w->pt_child_first; c != nullptr; c = c->pt_next) n += forget_branch(c);
    return n;
}

bool in_subtree(const Widget *root, const Widget *w) {
    for (; w != nullptr; w = w->pt_parent) {
        if (w == root) return true;
    }
    return false;
}

void note(GL_RECT_T *pt_dirty, const GL_RECT_T &r) { *pt_dirty = rect_empty(*pt_dirty) ? r : rect_bound(*pt_dirty, r); }

// Locked: the widget hangs in a tree still on its branch. A list taken off
// its branch (an app's widgets) is destroyed as a whole by its own message.
bool attached(const Widget *w) {
    while (w->pt_parent != nullptr) w = w->pt_parent;
    if (w->pt_branch == nullptr) return false;
    for (const Widget *t = w->pt_branch->pt_top_first; t != nullptr; t = t->pt_next) {
        if (t == w) return true;
    }
    return false;
}

// A branch made for a widget that then failed goes again.
void drop_empty_branch(Branch *b, bool b_fresh) {
    if (!b_fresh || b->pt_top_first != nullptr || b->i4_widgets != 0) return;
    App *a = b->pt_app;
    Canvas *c = b->pt_canvas;
    (b->pt_prev != nullptr ? b->pt_prev->pt_next : c->pt_branch_first) = b->pt_next;
    (b->pt_next != nullptr ? b->pt_next->pt_prev : c->pt_branch_last) = b->pt_prev;
    (b->pt_app_prev != nullptr ? b->pt_app_prev->pt_app_next : a->pt_branch_first) = b->pt_app_next;
    (b->pt_app_next != nullptr ? b->pt_app_next->pt_app_prev : a->pt_branch_last) = b->pt_app_prev;
    --a->i4_branches;
    --c->i4_branches;
    --g_mgr.i4_branches;
    x_mem_free(b);
    count_free(Counter::kBranch, static_cast<int32_t>(sizeof(Branch)));
}

int32_t create(HANDLE_T h_parent, HANDLE_TYPE_T e_type, uint32_t ui4_content, uint32_t ui4_border,
               const GL_RECT_T *pt_rect, WGL_WIDGET_PROC_T pf_proc, uint8_t ui1_alpha, uintptr_t z_param, void *pv_tag,
               HANDLE_T *ph_widget, bool b_lock) {
    if (pt_rect == nullptr || ph_widget == nullptr) return WGLR_INV_ARG;
    HANDLE_T h_self = NULL_HANDLE;
    if (x_thread_self(&h_self) != OSR_OK) return WGLR_OS_FAILED;
    const WGL_WIDGET_INTF_T *pt_intf = nullptr;
    if (wgl_query_comp_intf(e_type, &pt_intf) != WGLR_OK) return WGLR_INV_ARG;
    if (b_lock && lock(Rank::kHierarchy) != 0) return WGLR_LOCK_FAILED;
    struct HrcHold {
        bool b;
        ~HrcHold() {
            if (b) (void)unlock(Rank::kHierarchy);  // released on every way out
        }
    } hrc{b_lock};
    Widget *pt_parent = nullptr;
    Branch *b = nullptr;
    bool b_fresh = false;
    WGL_CREATE_INFO_T info{};
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        HANDLE_TYPE_T e_ptype = 0;
        void *pv = nullptr;
        if (handle_get_type_obj(h_parent, &e_ptype, &pv) != HR_OK) return WGLR_INV_HANDLE;
        App *a = app_of_thread(h_self);
        if (a == nullptr) return WGLR_NO_APP;
        if (is_widget_type(e_ptype)) {
            pt_parent = live_widget_of(h_parent);
            if (pt_parent == nullptr || pt_parent->pt_branch == nullptr || pt_parent->pt_branch->pt_app != a) {
                return WGLR_INV_HANDLE;
            }
            b = pt_parent->pt_branch;
        } else if (e_ptype == HT_WGL_CANVAS) {
            auto *c = static_cast<Canvas *>(pv);
            int32_t before = a->i4_branches;
            b = branch_get(a, c);
            if (b == nullptr) return WGLR_OUT_OF_MEMORY;
            b_fresh = a->i4_branches != before;
        } else {
            return WGLR_INV_HANDLE;
        }
        Canvas *c = b->pt_canvas;
        info = WGL_CREATE_INFO_T{ui4_content, ui4_border,      pt_rect,     c->ui4_width, c->ui4_height, c->e_clr_mode,
                                 c->t_clr,    c->b_fixed_size, c->h_canvas, c->h_palette, z_param};
    }
    void *pv_inst = nullptr;
    int32_t r;
    {
        CalloutGuard cg("widget type create slot", true);
        r = pt_intf->pf_inst_create(&pv_inst, &info);
    }
    const bool b_inst_made = r >= 0;
    auto undo_inst = [&] {
        CalloutGuard cg("widget type destroy slot", true);
        (void)pt_intf->pf_inst_destroy(pv_inst);  // the creation fails either way
    };
    Widget *w = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) r = WGLR_LOCK_FAILED;
        // The parent may have been marked for destruction meanwhile.
        bool b_gone = pt_parent != nullptr && (pt_parent->ui2_state & WGL_STATE_DESTROYING) != 0;
        if (r >= 0 && b_gone) r = WGLR_INV_HANDLE;
        if (r >= 0) {
            w = static_cast<Widget *>(x_mem_calloc(1, sizeof(Widget)));
            if (w != nullptr && handle_alloc(e_type, w, pv_tag, widget_free_cb, &w->h_widget) != HR_OK) {
                x_mem_free(w);
                w = nullptr;
            }
            if (w == nullptr) r = WGLR_OUT_OF_MEMORY;
        }
        if (r >= 0) {
            count_alloc(Counter::kWidget, static_cast<int32_t>(sizeof(Widget)));
            w->ui4_serial = next_serial(g_widget_serial);
            w->ui1_alpha = ui1_alpha;
            w->ui2_state = WGL_STATE_ENABLED;
            w->pt_parent = pt_parent;
            w->t_rect = *pt_rect;
            w->pf_proc = pf_proc != nullptr ? pf_proc : pt_intf->pf_default_proc;
            w->ui4_intf_flags = pt_intf->ui4_flags;
            w->pt_intf = pt_intf;
            w->pv_inst = pv_inst;
            w->pt_branch = b;
            Widget **pph = pt_parent != nullptr ? &pt_parent->pt_child_first : &b->pt_top_first;
            w->pt_next = *pph;
            *pph = w;
            ++b->i4_widgets;
            ++b->pt_app->i4_widgets;
            ++b->pt_canvas->i4_widgets;
            ++g_mgr.i4_widgets;
            if (wgl_anim_create(&w->pt_anim) != WGLR_OK) {
                // Unlinked and freed again: no widget lives without its record.
                *pph = w->pt_next;
                count_down(w, 1);
                r = WGLR_OUT_OF_MEMORY;
            } else {
                w->b_anim_flag =
                    (e_type == WGL_WIDGET_TYPE_FRAME || e_type == 978) ? static_cast<uint8_t>(z_param & 0x40u) : 0;
            }
        }
        if (r < 0) drop_empty_branch(b, b_fresh);
    }
    if (r < 0) {
        // The destroy slot runs without the hierarchy lock, as it does for a
        // widget destroyed in "wm_thread".
        if (hrc.b) {
            hrc.b = false;
            (void)unlock(Rank::kHierarchy);  // taken above
        }
        if (w != nullptr) {
            (void)handle_free(w->h_widget, 0);  // its callback runs the destroy slot
        } else if (b_inst_made) {
            undo_inst();
        }
        return r;
    }
    HANDLE_T h = w->h_widget;
    WGL_WIDGET_PROC_T pf = w->pf_proc;
    hrc.b = false;
    if (b_lock) (void)unlock(Rank::kHierarchy);  // taken above
    void *apv[2] = {const_cast<GL_RECT_T *>(pt_rect), reinterpret_cast<void *>(z_param)};
    r = call_proc(h, pf, WGL_MSG_CREATE, apv, nullptr);
    if (r < 0) {
        (void)x_wgl_destroy_widget(h);  // the failure is what the caller learns
        return r;
    }
    *ph_widget = h;
    return WGLR_OK;
}

}  // namespace

int32_t call_proc(HANDLE_T h_widget, WGL_WIDGET_PROC_T pf_proc, uint32_t ui4_msg, void *pv_p1, void *pv_p2,
                  bool b_hierarchy_ok) {
    if (pf_proc == nullptr) return WGLR_UNHANDLED_MSG;
    CalloutGuard cg("widget procedure", b_hierarchy_ok);
    return pf_proc(h_widget, ui4_msg, pv_p1, pv_p2);
}

GL_RECT_T abs_rect(const Widget *w) {
    int64_t dx = 0, dy = 0;
    for (const Widget *p = w->pt_parent; p != nullptr; p = p->pt_parent) {
        dx += p->t_rect.i4_left;
        dy += p->t_rect.i4_top;
    }
    return GL_RECT_T{clamp32(w->t_rect.i4_left + dx), clamp32(w->t_rect.i4_top + dy), clamp32(w->t_rect.i4_right + dx),
                     clamp32(w->t_rect.i4_bottom + dy)};
}

bool shown(const Widget *w) {
    for (; w != nullptr; w = w->pt_parent) {
        if ((w->ui2_state & WGL_STATE_VISIBLE) == 0) return false;
    }
    return true;
}

Canvas *canvas_of_widget(const Widget *w) { return w->pt_branch != nullptr ? w->pt_branch->pt_canvas : nullptr; }

Widget **list_head(Widget *w) {
    if (w->pt_parent != nullptr) return &w->pt_parent->pt_child_first;
    return w->pt_branch != nullptr ? &w->pt_branch->pt_top_first : nullptr;
}

namespace {

// Locked, the hierarchy lock held: the teardown's widgets; false when there
// is nothing to destroy (a subtree no longer marked or no longer on its
// branch: taken by another destruction) or no memory (kept marked; nothing
// freed rather than half).
bool teardown_collect(Teardown &t) {
    Widget *w = widget_of(t.h_root);
    if (t.b_list) {
        bool ok = true;
        for (; w != nullptr; w = w->pt_next) ok = add_subtree(t.walk, w) && ok;
        return ok;
    }
    if (w == nullptr || (w->ui2_state & WGL_STATE_DESTROYING) == 0 || !attached(w)) return false;
    return add_subtree(t.walk, w);
}

// Locked, the hierarchy lock held, every widget told: the subtree leaves its
// parent or branch (the focus moving off it), or the list its counts; where
// it was is noted.
void teardown_unlink(Teardown &t) {
    Widget *first = widget_of(t.h_root);
    if (t.b_list) {
        for (Widget *w = first; w != nullptr; w = w->pt_next) note(&t.t_dirty, w->t_rect);
        if (first != nullptr) count_down(first, static_cast<int32_t>(t.walk.n));
        return;
    }
    Widget *w = first;
    if (w == nullptr) return;
    t.pt_canvas = canvas_of_widget(w);
    if (shown(w)) note(&t.t_dirty, abs_rect(w));
    App *a = w->pt_branch != nullptr ? w->pt_branch->pt_app : nullptr;
    if (Widget *p = w->pt_parent) {
        unlink_from(&p->pt_child_first, w);
        if (a != nullptr && a->pt_focus != nullptr && in_subtree(w, a->pt_focus)) {
            p->ui2_state |= WGL_STATE_FOCUSED;
            a->pt_focus = p;
            if (shown(p)) note(&t.t_dirty, abs_rect(p));
        }
    } else if (w->pt_branch != nullptr) {
        Widget **pph = &w->pt_branch->pt_top_first;
        Widget *below = nullptr;
        for (Widget *s = *pph; s != nullptr && s != w; s = s->pt_next) below = s;
        unlink_from(pph, w);
        if (below == nullptr) below = *pph;
        if (a != nullptr && a->pt_focus_top == w) {
            a->pt_focus_top = below;
            a->pt_focus = below;
            if (below != nullptr) {
                below->ui2_state |= WGL_STATE_FOCUS_PATH | WGL_STATE_FOCUSED;
                if (shown(below)) note(&t.t_dirty, abs_rect(below));
            }
        } else if (a != nullptr && a->pt_focus != nullptr && in_subtree(w, a->pt_focus)) {
            a->pt_focus = nullptr;
        }
    }
    count_down(w, static_cast<int32_t>(t.walk.n));
}

void teardown_end(Teardown &t) {
    t.walk.reset();
    if (!t.b_repaint) t.t_dirty = GL_RECT_T{};
    t.e_step = Teardown::kDone;
}

}  // namespace

void Teardown::start(bool b_whole_list, HANDLE_T h_first, bool b_paint) {
    walk.reset();
    e_step = kStart;
    b_list = b_whole_list;
    b_repaint = b_paint;
    h_root = h_first;
    z_next = 0;
    t_dirty = GL_RECT_T{};
    pt_canvas = nullptr;
}

// Each widget is told (message 269, parents first, the hierarchy lock held)
// and then freed, the step counted before the call: a procedure or a destroy
// slot that ends the thread is not called again by the successor, which
// goes on with the next.
void teardown_run(Teardown &t) {
    if (t.e_step == Teardown::kStart || t.e_step == Teardown::kTell) {
        Guard hrc(Rank::kHierarchy);
        if (!hrc.ok()) return teardown_end(t);
        if (t.e_step == Teardown::kTell && !t.b_list) {
            // Taken up again: the hierarchy lock was let go in between, and a
            // removal of the subtree's app on another thread (a full queue)
            // may have destroyed the subtree with its branch meanwhile.
            Guard g(Rank::kWidget);
            const Widget *w = widget_of(t.h_root);
            if (w == nullptr || (w->ui2_state & WGL_STATE_DESTROYING) == 0) {
                t.t_dirty = GL_RECT_T{};
                return teardown_end(t);
            }
        }
        if (t.e_step == Teardown::kStart) {
            bool ok;
            {
                Guard g(Rank::kWidget);
                ok = teardown_collect(t);
            }
            if (!ok) {
                t.t_dirty = GL_RECT_T{};
                return teardown_end(t);
            }
            t.e_step = Teardown::kTell;
            t.z_next = 0;
        }
        while (t.z_next < t.walk.n) {
            const size_t i = t.z_next++;
            (void)call_proc(t.walk.ph[i], t.walk.ppf[i], WGL_MSG_DESTROY, nullptr, nullptr,
                            true);  // answers change nothing
        }
        {
            Guard inst(Rank::kInstance);
            Guard g(Rank::kWidget);
            teardown_unlink(t);
        }
        t.e_step = Teardown::kFree;
        t.z_next = 0;
    }
    if (t.e_step != Teardown::kFree) return;
    while (t.z_next < t.walk.n) {
        const size_t i = t.z_next++;
        (void)handle_free(t.walk.ph[i], 0);  // the callback answers 1
    }
    teardown_end(t);
}

void list_leave_branch(Widget *pt_first) {
    Branch *b = pt_first->pt_branch;
    if (b == nullptr) return;
    int32_t n = 0;
    for (Widget *w = pt_first; w != nullptr; w = w->pt_next) n += forget_branch(w);
    b->i4_widgets -= n;
    b->pt_app->i4_widgets -= n;
    b->pt_canvas->i4_widgets -= n;
    g_mgr.i4_widgets -= n;
}

void destroy_app_lists(AppLists *pt_lists) {
    for (int32_t i = 0; i < pt_lists->i4_n; ++i) {
        GL_RECT_T dirty{};
        const AppLists::Entry &e = pt_lists->at()[i];
        wm_destroy_list(e.pt_canvas, e.h_first, true, &dirty);
        if (!rect_empty(dirty)) (void)paint_canvas(e.pt_canvas, dirty, true);  // no caller to tell
    }
}

// A whole list of top-level widgets, already taken off its branch, on a
// thread that has no successor to leave it to (the destruction of a caller's
// app lists, an app's removal that met a full queue).
void wm_destroy_list(Canvas *pt_canvas, HANDLE_T h_first, bool b_repaint, GL_RECT_T *pt_dirty) {
    (void)pt_canvas;  // the region is painted on it by the caller
    Teardown t;
    t.start(true, h_first, b_repaint);
    teardown_run(t);
    *pt_dirty = t.t_dirty;
}

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t x_wgl_create_widget(HANDLE_T h_parent, HANDLE_TYPE_T e_type, uint32_t ui4_content, uint32_t ui4_border,
                                     const GL_RECT_T *pt_rect, WGL_WIDGET_PROC_T pf_proc, uint8_t ui1_alpha,
                                     uintptr_t z_param, void *pv_tag, HANDLE_T *ph_widget) {
    return create(h_parent, e_type, ui4_content, ui4_border, pt_rect, pf_proc, ui1_alpha, z_param, pv_tag, ph_widget,
                  true);
}

TVMW_API int32_t wgl_create_widget(HANDLE_T h_parent, HANDLE_TYPE_T e_type, uint32_t ui4_content, uint32_t ui4_border,
                                   const GL_RECT_T *pt_rect, WGL_WIDGET_PROC_T pf_proc, uint8_t ui1_alpha,
                                   uintptr_t z_param, void *pv_tag, HANDLE_T *ph_widget) {
    return create(h_parent, e_type, ui4_content, ui4_border, pt_rect, pf_proc, ui1_alpha, z_param, pv_tag, ph_widget,
                  false);
}

// Marks the subtree and hands it to "wm_thread"; when the queue stays full,
// the marks are taken back (only those this call set) and -9 answered.
TVMW_API int32_t x_wgl_destroy_widget_ex(HANDLE_T h_widget, uint8_t ui1_repaint) {
    Walk walk;
    WmMsg m{};
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return WGLR_INV_HANDLE;
        walk.subtree(w);
        if (walk.b_oom) return WGLR_OUT_OF_MEMORY;
        size_t keep = 0;
        for (size_t i = 0; i < walk.n; ++i) {
            Widget *s = widget_of(walk.ph[i]);
            if ((s->ui2_state & WGL_STATE_DESTROYING) != 0) continue;
            s->ui2_state |= WGL_STATE_DESTROYING;
            walk.ph[keep++] = walk.ph[i];
        }
        walk.n = keep;
        m.pt_canvas = canvas_of_widget(w);
    }
    m.ui4_kind = kWmDestroyWidget;
    m.h_widget = h_widget;
    m.ui4_flag = ui1_repaint;
    if (wm_post_retry(m) == WGLR_OK) return WGLR_OK;
    Guard g(Rank::kWidget);
    for (size_t i = 0; i < walk.n; ++i) {
        if (Widget *s = widget_of(walk.ph[i])) s->ui2_state &= static_cast<uint16_t>(~WGL_STATE_DESTROYING);
    }
    return WGLR_OS_FAILED;
}

TVMW_API int32_t x_wgl_destroy_widget(HANDLE_T h_widget) { return x_wgl_destroy_widget_ex(h_widget, 1); }

TVMW_API int32_t x_wgl_destroy_app_widget(void) {
    AppLists *pt_lists = nullptr;
    {
        Guard hrc(Rank::kHierarchy);
        if (!hrc.ok()) return WGLR_LOCK_FAILED;
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        int32_t err = 0;
        App *a = app_of_caller(&err);
        if (a == nullptr) return err;
        if (a->i4_branches > 0) {
            pt_lists = static_cast<AppLists *>(
                x_mem_calloc(1, sizeof(AppLists) + static_cast<size_t>(a->i4_branches) * sizeof(AppLists::Entry)));
            if (pt_lists == nullptr) return WGLR_OUT_OF_MEMORY;
        }
        a->pt_focus = a->pt_focus_top = nullptr;
        for (Branch *b = a->pt_branch_first; b != nullptr && pt_lists != nullptr && pt_lists->i4_n < a->i4_branches;
             b = b->pt_app_next) {
            if (b->pt_top_first == nullptr) continue;
            for (Widget *w = b->pt_top_first; w != nullptr; w = w->pt_next) mark_subtree(w);
            pt_lists->at()[pt_lists->i4_n++] = AppLists::Entry{b->pt_canvas, b->pt_top_first->h_widget};
            list_leave_branch(b->pt_top_first);
            b->pt_top_first = nullptr;
        }
    }
    if (pt_lists == nullptr) return WGLR_OK;
    // The lists "wm_thread" does not take stay in the block.
    int32_t n_left = 0;
    for (int32_t i = 0; i < pt_lists->i4_n; ++i) {
        WmMsg m{};
        m.ui4_kind = kWmDestroyAppWidgets;
        m.pt_canvas = pt_lists->at()[i].pt_canvas;
        m.h_widget = pt_lists->at()[i].h_first;
        m.ui4_flag = 1;
        if (wm_post_retry(m) != WGLR_OK) pt_lists->at()[n_left++] = pt_lists->at()[i];
    }
    pt_lists->i4_n = n_left;
    if (n_left != 0 && holds_framework_lock()) {
        defer_app_lists(pt_lists);  // the caller walks records under its locks: destroyed once it lets go
        return WGLR_OK;
    }
    destroy_app_lists(pt_lists);
    x_mem_free(pt_lists);
    return WGLR_OK;
}

}  // extern "C"
