// What the key, focus and timer files share with the rest of the manager:
// trace points, the animation driver's entry points, and the timer expiry
// work of "wm_thread".
#ifndef TVMW_WGL_WGL_KEY_H
#define TVMW_WGL_WGL_KEY_H

#include <atomic>
#include <cstdint>

#include "wgl/wgl_records.h"
#include "x_iom.h"

namespace tvmw::wgl {

extern std::atomic<WGL_TRACE_FCT_T> g_trace_hook;

// The input client's callback (the input thread).
void key_nfy(void *pv_tag, IOM_NFY_COND_T e_cond, uint32_t ui4_code, uintptr_t z_data);

// A trace point: one relaxed load when no hook is set.
inline void trace(uint32_t ui4_point, uint32_t ui4_arg) {
    WGL_TRACE_FCT_T pf = g_trace_hook.load(std::memory_order_relaxed);
    if (pf != nullptr) pf(ui4_point, ui4_arg);
}

// "wm_thread": an expiry message (kind 5) and the re-scan of expiries whose
// post found the queue full (b_any: without being asked, for a successor
// whose predecessor ended inside one). No framework lock may be held.
void wm_timer_expired(HANDLE_T h_timer, uint32_t ui4_gen);
void wm_timer_rescan(bool b_any = false);
// A procedure's answer to a dispatched event (app thread): -38, and 0 for
// an event a default procedure recorded as unconsumed, reach the widget
// ignore-key hook; both become 0.
int32_t dispatch_answer(HANDLE_T h_thread, uint32_t ui4_msg, void *pv_p1, void *pv_p2, int32_t i4_ret);
// Timer messages to the app (273) in its thread.
int32_t timer_dispatch(void *pv_param1, void *pv_param2);
// Frees the timers of a widget that goes (its free callback, no lock held).
void timers_free_of(Widget *pt_widget);
// An app goes: the values of deleted timers held for its undispatched
// expiries are let go, by timers_free_orphans once no lock is held.
void timers_app_gone(App *pt_app);  // under the widget lock
void timers_free_orphans();         // no lock held

}  // namespace tvmw::wgl

#endif
