// Apps: registration, activation, z-order of their branches on canvases, and
// their removal (finished by "wm_thread").
#include <atomic>
#include <new>
#include <optional>

#include "os/handle_record.h"
#include "wgl/wgl_app.h"
#include "wgl/wgl_key.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_own_thread.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_os.h"
#include "x_thread.h"

namespace tvmw::wgl {

namespace {

int32_t priority(const App *a) {
    int32_t p = 0;
    if (a->ui2_flags & kAppOrderTop) p += 2;
    if (a->ui2_flags & kAppActive) p += 1;
    if (a->ui2_flags & kAppOrderBottom) p -= 2;
    return p;
}

void canvas_unlink(Branch *b) {
    Canvas *c = b->pt_canvas;
    (b->pt_prev != nullptr ? b->pt_prev->pt_next : c->pt_branch_first) = b->pt_next;
    (b->pt_next != nullptr ? b->pt_next->pt_prev : c->pt_branch_last) = b->pt_prev;
    b->pt_prev = b->pt_next = nullptr;
}

void canvas_append(Branch *b) {
    Canvas *c = b->pt_canvas;
    b->pt_next = nullptr;
    b->pt_prev = c->pt_branch_last;
    (c->pt_branch_last != nullptr ? c->pt_branch_last->pt_next : c->pt_branch_first) = b;
    c->pt_branch_last = b;
}

void canvas_insert_before(Branch *b, Branch *at) {
    Canvas *c = b->pt_canvas;
    b->pt_next = at;
    b->pt_prev = at->pt_prev;
    (at->pt_prev != nullptr ? at->pt_prev->pt_next : c->pt_branch_first) = b;
    at->pt_prev = b;
}

// Puts each branch of the app back into its canvas's order: above every
// branch of equal priority, below the first of greater priority.
void resort(App *a) {
    int32_t p = priority(a);
    for (Branch *b = a->pt_branch_first; b != nullptr; b = b->pt_app_next) {
        canvas_unlink(b);
        if ((a->ui2_flags & 7u) == 6u) {
            canvas_append(b);
            continue;
        }
        Branch *at = b->pt_canvas->pt_branch_first;
        while (at != nullptr && priority(at->pt_app) <= p) at = at->pt_next;
        if (at != nullptr) {
            canvas_insert_before(b, at);
        } else {
            canvas_append(b);
        }
    }
}

void app_list_unlink(App *a) {
    (a->pt_prev != nullptr ? a->pt_prev->pt_next : g_mgr.pt_app_first) = a->pt_next;
    (a->pt_next != nullptr ? a->pt_next->pt_prev : g_mgr.pt_app_last) = a->pt_prev;
    a->pt_prev = a->pt_next = nullptr;
}

void activate(App *a) {
    {
        Crit crit;
        if (g_mgr.i4_suspend < 0) ++g_mgr.i4_suspend;
        if (g_mgr.pt_active != nullptr) g_mgr.pt_active->ui2_flags &= static_cast<uint16_t>(~kAppActive);
        g_mgr.pt_active = a;
        a->ui2_flags |= kAppActive;
        app_list_unlink(a);
        a->pt_prev = g_mgr.pt_app_last;
        (g_mgr.pt_app_last != nullptr ? g_mgr.pt_app_last->pt_next : g_mgr.pt_app_first) = a;
        g_mgr.pt_app_last = a;
    }
    resort(a);
}

// Free callback of app handles: the app leaves the list now; its branches,
// widgets and record go in "wm_thread".
int32_t app_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t ui1_flag) {
    if (ui1_flag != 0) return 0;
    auto *a = static_cast<App *>(pv_obj);
    {
        Guard hrc(Rank::kHierarchy);
        Guard g(Rank::kWidget);
        // Look-ups of the app by its handle take the widget lock. An
        // unregistration on another thread frees it.
        if (!handle_record_detach(h)) return 0;
        if (g_mgr.pt_active == a) {
            if (a->pt_prev != nullptr) {
                activate(a->pt_prev);
            } else {
                Crit crit;
                a->ui2_flags &= static_cast<uint16_t>(~kAppActive);
                g_mgr.pt_active = nullptr;
                g_mgr.i4_suspend = 0;
            }
        }
        for (Branch *b = a->pt_branch_first; b != nullptr; b = b->pt_app_next) {
            for (Widget *w = b->pt_top_first; w != nullptr; w = w->pt_next) mark_subtree(w);
        }
        {
            Crit crit;
            app_list_unlink(a);
            a->ui2_flags |= kAppGoing;  // a screen-size change under way no longer tells it
        }
        --g_mgr.i4_apps;
    }
    WmMsg m{};
    m.ui4_kind = kWmAppRemoved;
    m.pt_app = a;
    if (wm_post_retry(m) != WGLR_OK) {
        // A full queue: done here instead, or, when the caller walks the
        // records under a lock of its own, once it has let go of them.
        if (holds_framework_lock()) {
            defer_app_removed(a);
        } else {
            wm_app_removed(a);
        }
    }
    return 1;
}

// What the calling thread deferred, oldest first.
thread_local App *t_going_apps = nullptr;
thread_local AppLists *t_going_lists = nullptr;
thread_local bool t_running_deferred = false;

template <typename T>
void append(T **pp_head, T *pt_new, T *T::*pp_next) {
    while (*pp_head != nullptr) pp_head = &((*pp_head)->*pp_next);
    *pp_head = pt_new;
}

// The app of a thread that has ended goes as x_wgl_unregister would take
// it, so that a thread later given the same handle value starts without it.
void end_registration(HANDLE_T h_thread) {
    // Held from the look-up to the free: an unregistration by another thread
    // cannot finish in between (its free callback takes it), so the handle
    // freed is this thread's app's and not a new app's with its value.
    // The claim, taken while the app is still listed, keeps an unregistration
    // past its own check from freeing the value after this free has, when
    // the value may name the next app.
    Guard hrc(Rank::kHierarchy);
    if (!hrc.ok()) return;
    std::optional<tvmw::HandleFreeClaim> claim;
    HANDLE_T h_app = NULL_HANDLE;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return;
        if (App *a = app_of_thread(h_thread)) {
            claim.emplace(a->h_app, HT_WGL_APP, HT_WGL_APP);
            if (claim->taken()) h_app = a->h_app;  // else an unregistration is under way: it frees it
        }
    }
    if (h_app != NULL_HANDLE) (void)claim->free(0);  // refused only when another free runs
}

// A registered thread's end as the C++ runtime sees it: its thread-local
// objects are destroyed however it ends, pthread_exit included, which the OS
// layer does not see (it sees a return and x_thread_exit). When the OS
// layer's key runs it comes first and disarms this one: the thread's handle
// value is freed there and may be another thread's by the time this runs.
class ThreadEndWatch {
public:
    void arm(HANDLE_T h_thread) { h_thread_ = h_thread; }
    void disarm() { h_thread_ = NULL_HANDLE; }
    ~ThreadEndWatch() {
        if (h_thread_ != NULL_HANDLE) end_registration(h_thread_);
    }

private:
    HANDLE_T h_thread_ = NULL_HANDLE;
};
thread_local ThreadEndWatch t_end_watch;

// The OS layer calls this when a thread that registered ends (its private
// key's free function).
void thread_ended(uint32_t, void *) {
    t_end_watch.disarm();
    HANDLE_T h_thread = NULL_HANDLE;
    if (x_thread_self(&h_thread) != OSR_OK) return;
    end_registration(h_thread);
}

// The widgets of a branch being freed no longer name it.
void forget_branch(Widget *w) {
    w->pt_branch = nullptr;
    for (Widget *c = w->pt_child_first; c != nullptr; c = c->pt_next) forget_branch(c);
}

}  // namespace

void mark_subtree(Widget *pt_widget) {
    pt_widget->ui2_state |= WGL_STATE_DESTROYING;
    for (Widget *c = pt_widget->pt_child_first; c != nullptr; c = c->pt_next) mark_subtree(c);
}

void defer_app_removed(App *pt_app) {
    pt_app->pt_going_next = nullptr;
    append(&t_going_apps, pt_app, &App::pt_going_next);
}

void defer_app_lists(AppLists *pt_lists) {
    pt_lists->pt_next = nullptr;
    append(&t_going_lists, pt_lists, &AppLists::pt_next);
}

bool removals_deferred() { return t_going_apps != nullptr || t_going_lists != nullptr; }

// The lists first: they no longer name their branches, which an app's
// removal frees.
void run_deferred_removals() {
    if (t_running_deferred) return;  // the removals' own lock releases
    t_running_deferred = true;
    while (removals_deferred()) {
        if (AppLists *l = t_going_lists) {
            t_going_lists = l->pt_next;
            destroy_app_lists(l);
            x_mem_free(l);
            continue;
        }
        App *a = t_going_apps;
        t_going_apps = a->pt_going_next;
        wm_app_removed(a);
    }
    t_running_deferred = false;
}

App *app_of_thread(HANDLE_T h_thread) {
    for (App *a = g_mgr.pt_app_first; a != nullptr; a = a->pt_next) {
        if (a->h_thread == h_thread) return a;
    }
    return nullptr;
}

App *app_of_caller(int32_t *pi4_err) {
    HANDLE_T h = NULL_HANDLE;
    if (x_thread_self(&h) != OSR_OK) {
        *pi4_err = WGLR_OS_FAILED;
        return nullptr;
    }
    App *a = app_of_thread(h);
    if (a == nullptr) *pi4_err = WGLR_NO_APP;
    return a;
}

Branch *branch_get(App *a, Canvas *c) {
    for (Branch *b = a->pt_branch_first; b != nullptr; b = b->pt_app_next) {
        if (b->pt_canvas == c) return b;
    }
    auto *b = static_cast<Branch *>(x_mem_calloc(1, sizeof(Branch)));
    if (b == nullptr) return nullptr;
    count_alloc(Counter::kBranch, static_cast<int32_t>(sizeof(Branch)));
    b->pt_app = a;
    b->pt_canvas = c;
    b->pt_app_next = a->pt_branch_first;
    if (a->pt_branch_first != nullptr) a->pt_branch_first->pt_app_prev = b;
    a->pt_branch_first = b;
    if (a->pt_branch_last == nullptr) a->pt_branch_last = b;
    if (a == g_mgr.pt_active || c->pt_branch_first == nullptr) {
        canvas_append(b);
    } else {
        canvas_insert_before(b, c->pt_branch_first);
    }
    resort(a);
    ++a->i4_branches;
    ++c->i4_branches;
    ++g_mgr.i4_branches;
    return b;
}

void AppRemoval::begin(App *pt) {
    pt_app = pt;
    pt_left = nullptr;
    i4_n = i4_at = 0;
    t_list.e_step = Teardown::kIdle;
}

// Frees the app's branches and record, then destroys the widgets that were
// left on them and repaints where they were, a list at a time. Each step is
// counted before the client code it runs (a procedure, a destroy slot, a
// paint), so that a successor of "wm_thread" goes on with the rest.
void app_removal_run(AppRemoval &r) {
    if (App *a = r.pt_app) {
        r.pt_app = nullptr;
        Guard hrc(Rank::kHierarchy);
        Guard g(Rank::kWidget);
        if (a->i4_branches > 0)
            r.pt_left = static_cast<AppRemoval::Left *>(
                x_mem_calloc(static_cast<size_t>(a->i4_branches), sizeof(AppRemoval::Left)));
        Branch *b = a->pt_branch_first;
        while (b != nullptr) {
            Branch *next = b->pt_app_next;
            if (b->pt_top_first != nullptr) {
                if (r.pt_left != nullptr) {
                    r.pt_left[r.i4_n++] = AppRemoval::Left{b->pt_canvas, b->pt_top_first->h_widget};
                }
                for (Widget *w = b->pt_top_first; w != nullptr; w = w->pt_next) forget_branch(w);
            }
            canvas_unlink(b);
            b->pt_canvas->i4_widgets -= b->i4_widgets;
            g_mgr.i4_widgets -= b->i4_widgets;
            --b->pt_canvas->i4_branches;
            --g_mgr.i4_branches;
            x_mem_free(b);
            count_free(Counter::kBranch, static_cast<int32_t>(sizeof(Branch)));
            b = next;
        }
        timers_app_gone(a);
        x_mem_free(a);
        count_free(Counter::kApp, static_cast<int32_t>(sizeof(App)));
    }
    // Timers held for the app's undispatched expiries go with it (once the
    // app is gone no dispatch can come; a resumption finds none left).
    timers_free_orphans();
    while (r.i4_at < r.i4_n) {
        const AppRemoval::Left l = r.pt_left[r.i4_at];
        if (r.t_list.e_step == Teardown::kIdle) r.t_list.start(true, l.h_first, true);
        teardown_run(r.t_list);
        const GL_RECT_T dirty = r.t_list.t_dirty;
        r.t_list.e_step = Teardown::kIdle;
        ++r.i4_at;
        if (!rect_empty(dirty)) (void)paint_canvas(l.pt_canvas, dirty, true);  // no caller to tell
    }
    x_mem_free(r.pt_left);
    r.pt_left = nullptr;
    r.i4_n = r.i4_at = 0;
}

void wm_app_removed(App *a) {
    AppRemoval r;
    r.begin(a);
    app_removal_run(r);
}

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t x_wgl_register(WGL_APP_NFY_FCT_T pf_nfy, HANDLE_T *ph_app) {
    if (pf_nfy == nullptr || ph_app == nullptr) return WGLR_INV_ARG;
    HANDLE_T h_thread = NULL_HANDLE;
    if (x_thread_self(&h_thread) != OSR_OK) return WGLR_OS_FAILED;
    // The registration ends with the thread: armed once per thread.
    void *pv_armed = nullptr;
    if (x_thread_get_pvt(THREAD_PVT_KEY_WGL, &pv_armed) != OSR_OK &&
        x_thread_set_pvt(THREAD_PVT_KEY_WGL, thread_ended, nullptr) != OSR_OK) {
        return WGLR_OUT_OF_MEMORY;
    }
    t_end_watch.arm(h_thread);
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    if (App *a = app_of_thread(h_thread)) {
        Crit crit;  // the key callback reads it there
        a->pf_nfy = pf_nfy;
        *ph_app = a->h_app;
        return 1;
    }
    auto *a = static_cast<App *>(x_mem_calloc(1, sizeof(App)));
    if (a == nullptr) return WGLR_OUT_OF_MEMORY;
    a->h_thread = h_thread;
    a->pf_nfy = pf_nfy;
    a->ui4_key_tolerance = UINT32_MAX;
    static std::atomic<uint32_t> s_serial{0};
    a->ui4_serial = next_serial(s_serial);
    if (handle_alloc(HT_WGL_APP, a, nullptr, app_free_cb, &a->h_app) != HR_OK) {
        x_mem_free(a);
        return WGLR_OUT_OF_MEMORY;
    }
    count_alloc(Counter::kApp, static_cast<int32_t>(sizeof(App)));
    {
        Crit crit;
        a->pt_next = g_mgr.pt_app_first;
        (g_mgr.pt_app_first != nullptr ? g_mgr.pt_app_first->pt_prev : g_mgr.pt_app_last) = a;
        g_mgr.pt_app_first = a;
    }
    ++g_mgr.i4_apps;
    *ph_app = a->h_app;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_unregister(HANDLE_T h_app) {
    // Gone, or another unregister of this app under way: answered as gone.
    tvmw::HandleFreeClaim claim(h_app, HT_WGL_APP, HT_WGL_APP);
    if (!claim.taken()) return WGLR_INV_HANDLE;
    // The records go in "wm_thread", started again should a notify have
    // ended it with no successor; failing that, the free callback takes them.
    (void)wm_thread_owner().ensure();
    return claim.free(0) == HR_OK ? WGLR_OK : WGLR_INTERNAL;
}

TVMW_API int32_t x_wgl_set_active_app(HANDLE_T h_thread) {
    Guard hrc(Rank::kHierarchy);
    if (!hrc.ok()) return WGLR_LOCK_FAILED;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    if (h_thread == NULL_HANDLE) {
        Crit crit;
        if (g_mgr.pt_active != nullptr) g_mgr.pt_active->ui2_flags &= static_cast<uint16_t>(~kAppActive);
        --g_mgr.i4_suspend;
        g_mgr.pt_active = nullptr;
        return WGLR_OK;
    }
    if (g_mgr.pt_active != nullptr && g_mgr.pt_active->h_thread == h_thread) return WGLR_OK;
    App *a = app_of_thread(h_thread);
    if (a == nullptr) return WGLR_NO_APP;
    activate(a);
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_set_app_order(HANDLE_T h_thread, uint8_t ui1_order) {
    if (h_thread == NULL_HANDLE || ui1_order > 2) return WGLR_INV_ARG;
    Guard hrc(Rank::kHierarchy);
    if (!hrc.ok()) return WGLR_LOCK_FAILED;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    App *a = app_of_thread(h_thread);
    if (a == nullptr) return WGLR_NO_APP;
    a->ui2_flags &= static_cast<uint16_t>(~(kAppOrderTop | kAppOrderBottom));
    if (ui1_order == 1) a->ui2_flags |= kAppOrderTop;
    if (ui1_order == 2) a->ui2_flags |= kAppOrderBottom;
    resort(a);
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_get_app_order(HANDLE_T h_thread, uint8_t *pui1_order) {
    if (pui1_order == nullptr) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    App *a = app_of_thread(h_thread);
    if (a == nullptr) return WGLR_NO_APP;
    *pui1_order = (a->ui2_flags & kAppOrderTop) ? 1 : (a->ui2_flags & kAppOrderBottom) ? 2 : 0;
    return WGLR_OK;
}

}  // extern "C"
