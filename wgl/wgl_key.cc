// Keys: the input client's callback hands each key to the active app's
// notify function in the input thread; the app's own thread brings it back
// through x_wgl_dispatch_event to its focus widget, after the key-age check
// and the widget's navigation table. Also the messages sent to one widget
// and the type's default procedure.
//
// The callback takes no framework lock: it reads the app list, the active
// app and its own memory inside the critical section and copies what it
// calls ({app handle, notify}) there. Dispatch copies {handle, procedure}
// under the widget lock and calls with every lock released.
#include <atomic>

#include "wgl/wgl_app.h"
#include "wgl/wgl_key.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_tree.h"
#include "x_dbg.h"
#include "x_thread.h"
#include "x_timer.h"
#include "x_wgl_anim.h"

namespace tvmw::wgl {

std::atomic<WGL_TRACE_FCT_T> g_trace_hook{nullptr};

namespace {

std::atomic<WGL_APP_IGNORE_KEY_FCT_T> g_app_hook{nullptr};
std::atomic<WGL_WIDGET_IGNORE_KEY_FCT_T> g_widget_hook{nullptr};

uint32_t key_of(void *pv) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv)); }

bool is_key(uint32_t m) { return m >= WGL_MSG_KEY_DOWN && m <= WGL_MSG_KEY_REPEAT; }

void widget_hook(HANDLE_T h_thread, uint32_t ui4_msg, uint32_t ui4_key) {
    WGL_WIDGET_IGNORE_KEY_FCT_T pf = g_widget_hook.load(std::memory_order_acquire);
    if (pf == nullptr) return;
    CalloutGuard cg("widget ignore-key hook");
    pf(h_thread, ui4_msg, ui4_key);
}

// Locked: the target of a key in the widget's navigation table, or null.
HANDLE_T nav_target(const Widget *w, uint32_t ui4_key) {
    for (uint8_t i = 0; i < w->ui1_nav_count && i < kNavEntries; ++i) {
        if (w->at_nav[i].ui4_key == ui4_key) return w->at_nav[i].h_target;
    }
    return NULL_HANDLE;
}

// Locked: the app of a handle still in the app list.
App *listed_app(HANDLE_T h_app, uint32_t ui4_serial) {
    if (h_app == NULL_HANDLE) return nullptr;
    for (App *a = g_mgr.pt_app_first; a != nullptr; a = a->pt_next) {
        if (a->h_app == h_app && a->ui4_serial == ui4_serial) return a;
    }
    return nullptr;
}

int32_t dispatch_key(uint32_t ui4_msg, void *pv_p1, void *pv_p2) {
    HANDLE_T h_thread = NULL_HANDLE;
    if (x_thread_self(&h_thread) != OSR_OK) return WGLR_OS_FAILED;
    const uint32_t ui4_key = key_of(pv_p1);
    trace(WGL_TRACE_DISPATCH, ui4_key);
    HANDLE_T h_target = NULL_HANDLE, h_focus = NULL_HANDLE;
    WGL_WIDGET_PROC_T pf = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        App *a = app_of_thread(h_thread);
        if (a == nullptr) return WGLR_NO_APP;
        const uint32_t ui4_stamp = key_of(pv_p2);
        if ((ui4_msg == WGL_MSG_KEY_DOWN || ui4_msg == WGL_MSG_KEY_REPEAT) && ui4_stamp != 0 &&
            a->ui4_key_tolerance != UINT32_MAX) {
            uint64_t age = static_cast<uint64_t>(os_get_sys_tick() - ui4_stamp) * x_os_get_sys_tick_period();
            if (age > a->ui4_key_tolerance) {
                x_dbg_stmt("{WGL} ERR: key [%d] is skipped (%d) at L%d\r\n\r\n", static_cast<int>(ui4_key),
                           static_cast<int>(WGLR_KEY_SKIPPED), __LINE__);
                return WGLR_KEY_SKIPPED;
            }
        }
        Widget *w = a->pt_focus;
        if (w == nullptr || (w->ui2_state & WGL_STATE_DESTROYING) != 0 || (w->ui2_state & WGL_STATE_ENABLED) == 0) {
            g.release();  // the hook runs with no lock held
            if (is_key(ui4_msg)) widget_hook(h_thread, ui4_msg, ui4_key);
            return WGLR_NO_FOCUS;
        }
        if (ui4_msg == WGL_MSG_KEY_DOWN) h_target = nav_target(w, ui4_key);
        h_focus = w->h_widget;
        pf = w->pf_proc;
    }
    if (h_target != NULL_HANDLE) return x_wgl_set_focus(h_target, 1);
    trace(WGL_TRACE_PROCEDURE, ui4_key);
    int32_t r = call_proc(h_focus, pf, ui4_msg, pv_p1, pv_p2);
    return dispatch_answer(h_thread, ui4_msg, pv_p1, pv_p2, r);
}

}  // namespace

// Answers 0 and -38 of a procedure in the app's thread: a consumed event
// that a default procedure had recorded as unconsumed, and an unconsumed
// one, go to the widget ignore-key hook.
int32_t dispatch_answer(HANDLE_T h_thread, uint32_t ui4_msg, void *pv_p1, void *pv_p2, int32_t r) {
    if (r == WGLR_NOT_CONSUMED) {
        widget_hook(h_thread, ui4_msg, key_of(pv_p1));
        return WGLR_OK;
    }
    if (r != WGLR_OK) return r;
    bool b_hook = false;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_OK;
        App *a = app_of_thread(h_thread);
        if (a != nullptr && a->b_pending != 0 && a->ui4_pending_msg == ui4_msg &&
            a->z_pending_p1 == reinterpret_cast<uintptr_t>(pv_p1) &&
            a->z_pending_p2 == reinterpret_cast<uintptr_t>(pv_p2)) {
            a->b_pending = 0;
            b_hook = true;
        }
    }
    if (b_hook) widget_hook(h_thread, ui4_msg, key_of(pv_p1));
    return WGLR_OK;
}

// The input thread. Steps inside the critical section: read the active
// app and the tick, decide who gets the key, remember the app by handle;
// the notify function or hook is called after it.
void key_nfy(void *pv_tag, IOM_NFY_COND_T e_cond, uint32_t ui4_code, uintptr_t z_data) {
    (void)pv_tag;  // the client handle's address
    (void)z_data;  // the input manager's own data: the stamp is ours
    uint32_t m = 0;
    switch (e_cond) {
    case IOM_NFY_COND_BTN_DOWN: m = WGL_MSG_KEY_DOWN; break;
    case IOM_NFY_COND_BTN_UP: m = WGL_MSG_KEY_UP; break;
    case IOM_NFY_COND_BTN_REPEAT: m = WGL_MSG_KEY_REPEAT; break;
    default: return;
    }
    trace(WGL_TRACE_INPUT_CB, ui4_code);
    NotifyRound round;
    WGL_APP_NFY_FCT_T pf_nfy = nullptr;
    uint32_t ui4_msg = m;
    bool b_hook = false;
    uint32_t ui4_tick = 0;
    {
        Crit crit;
        App *a = g_mgr.pt_active;
        ui4_tick = os_get_sys_tick();
        const HANDLE_T h_a = a != nullptr ? a->h_app : NULL_HANDLE;
        const uint32_t ui4_serial = a != nullptr ? a->ui4_serial : 0;
        if ((h_a == g_mgr.h_last_key_app && ui4_serial == g_mgr.ui4_last_key_app_serial) ||
            g_mgr.ui4_last_key_msg == WGL_MSG_KEY_UP) {
            if (a != nullptr && g_mgr.i4_suspend >= 0) {
                pf_nfy = a->pf_nfy;
            } else {
                b_hook = true;
            }
            g_mgr.ui4_last_key_msg = m;
        } else {
            // The active app changed while a key was held: the previous app
            // sees its key released, this event goes nowhere.
            if (App *prev = listed_app(g_mgr.h_last_key_app, g_mgr.ui4_last_key_app_serial)) pf_nfy = prev->pf_nfy;
            ui4_msg = WGL_MSG_KEY_UP;
            g_mgr.ui4_last_key_msg = WGL_MSG_KEY_UP;
        }
        g_mgr.h_last_key_app = h_a;
        g_mgr.ui4_last_key_app_serial = ui4_serial;
    }
    void *pv_key = reinterpret_cast<void *>(static_cast<uintptr_t>(ui4_code));
    void *pv_tick = reinterpret_cast<void *>(static_cast<uintptr_t>(ui4_tick));
    if (pf_nfy != nullptr) {
        trace(WGL_TRACE_NOTIFY, ui4_code);
        CalloutGuard cg("app notify (key)");
        (void)pf_nfy(ui4_msg, pv_key, pv_tick);  // the app's answer changes nothing here
    } else if (b_hook) {
        WGL_APP_IGNORE_KEY_FCT_T pf = g_app_hook.load(std::memory_order_acquire);
        if (pf != nullptr) {
            CalloutGuard cg("app ignore-key hook");
            pf(ui4_msg, ui4_code, ui4_tick);
        }
    }
}

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API void wgl_set_trace_hook(WGL_TRACE_FCT_T pf_hook) { g_trace_hook.store(pf_hook, std::memory_order_release); }

TVMW_API int32_t x_wgl_set_app_ignore_key_fct(WGL_APP_IGNORE_KEY_FCT_T pf_hook) {
    g_app_hook.store(pf_hook, std::memory_order_release);
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_set_widget_ignore_key_fct(WGL_WIDGET_IGNORE_KEY_FCT_T pf_hook) {
    g_widget_hook.store(pf_hook, std::memory_order_release);
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_set_delay_tolerance(uint32_t ui4_ms) {
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    int32_t err = WGLR_OK;
    App *a = app_of_caller(&err);
    if (a == nullptr) return err;
    a->ui4_key_tolerance = ui4_ms;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_set_navigation(HANDLE_T h_widget, uint16_t ui2_count, const WGL_KEY_LINK_T *pt_links) {
    if (ui2_count > WGL_MAX_KEY_LINKS || pt_links == nullptr) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Widget *w = live_widget_of(h_widget);
    if (w == nullptr) return WGLR_INV_HANDLE;
    for (uint16_t i = 0; i < ui2_count; ++i) w->at_nav[i] = NavEntry{pt_links[i].ui4_key, pt_links[i].h_widget};
    w->ui1_nav_count = static_cast<uint8_t>(ui2_count);
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_dispatch_event(uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    if (ui4_msg == WGL_MSG_TIMER) return timer_dispatch(pv_param1, pv_param2);
    if (ui4_msg == WGL_MSG_ANIM_TICK) return wgl_anim_dispatch_tick(pv_param1, pv_param2);
    return dispatch_key(ui4_msg, pv_param1, pv_param2);
}

TVMW_API int32_t x_wgl_send_msg(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    HANDLE_T h_target = NULL_HANDLE;
    WGL_WIDGET_PROC_T pf = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return WGLR_INV_HANDLE;
        if (ui4_msg == WGL_MSG_KEY_DOWN) h_target = nav_target(w, key_of(pv_param1));
        pf = w->pf_proc;
    }
    if (h_target != NULL_HANDLE) return x_wgl_set_focus(h_target, 1);
    int32_t r = call_proc(h_widget, pf, ui4_msg, pv_param1, pv_param2);
    return r == WGLR_NOT_CONSUMED ? WGLR_OK : r;
}

// A widget being destroyed answers -2 like any invalid handle.
TVMW_API int32_t x_wgl_default_msg_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    WGL_WIDGET_PROC_FCT_T pf = nullptr;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return WGLR_INV_HANDLE;
        pf = w->pt_intf != nullptr ? w->pt_intf->pf_default_proc : nullptr;
    }
    int32_t r = call_proc(h_widget, pf, ui4_msg, pv_param1, pv_param2);
    if (r != WGLR_NOT_CONSUMED) return r;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    int32_t err = WGLR_OK;
    App *a = app_of_caller(&err);
    if (a == nullptr) return err;
    a->b_pending = 1;
    a->ui4_pending_msg = ui4_msg;
    a->z_pending_p1 = reinterpret_cast<uintptr_t>(pv_param1);
    a->z_pending_p2 = reinterpret_cast<uintptr_t>(pv_param2);
    return WGLR_OK;
}

}  // extern "C"
