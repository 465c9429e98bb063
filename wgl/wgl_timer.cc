// Widget timers: OS timers whose expiry reaches the owning widget as
// message 273, in "wm_thread" (manager mode) or through the app's notify
// function and x_wgl_dispatch_event (app mode).
//
// The expiry callback runs in "drv_tick" and must never wait. It names the
// record by its generation (unique per record, so a reused handle never
// receives its predecessor's expiry), marks it pending under a leaf mutex
// (a pending expiry absorbs the next ones), and posts without waiting. When
// the queue is full the mark stays and "wm_thread" finds it by a re-scan
// after its next message; a stop, a restart or a delete clears the mark, so
// nothing queued before it is delivered.
//
// In app mode the expiry leaves the manager: the app's notify gets the
// timer's handle value and tag, and the app's thread hands them back later
// through x_wgl_dispatch_event. Nothing else travels with them (two words,
// the handle and the app's tag), so the value itself must not name another
// timer meanwhile: a timer deleted (or freed with its widget) while expiries
// its app took are not yet dispatched keeps its value, held for that app
// and naming nothing (every call answers as for a deleted timer), until the
// app has dispatched them (each answers -1 and calls nothing) or the app
// goes. An expiry whose notify answered below 0 (not queued, as a full
// queue refuses it) was not taken and is not owed: a timer deleted with
// none owed lets its value go at once.
#include <atomic>
#include <mutex>
#include <optional>

#include "os/handle_record.h"
#include "os/os_seams.h"
#include "wgl/wgl_app.h"
#include "wgl/wgl_key.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_tree.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_thread.h"
#include "x_timer.h"

namespace tvmw::wgl {

namespace {

enum Post : uint8_t { kIdle = 0, kPosted = 1, kFlagged = 2 };

// Every live record, for the expiry callback (leaf mutex: its holder takes
// no other lock).
struct Entry {
    Timer *pt_timer;
    uint32_t ui4_gen;
    HANDLE_T h_timer;
    uint8_t ui1_post;
    Entry *pt_next;
};
std::mutex g_mu;
Entry *g_first = nullptr;
std::atomic<uint32_t> g_gen{0};
std::atomic<bool> g_rescan{false};

Entry *find(uint32_t ui4_gen) {
    for (Entry *e = g_first; e != nullptr; e = e->pt_next) {
        if (e->ui4_gen == ui4_gen) return e;
    }
    return nullptr;
}

void clear_post(uint32_t ui4_gen) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (Entry *e = find(ui4_gen)) e->ui1_post = kIdle;
}

// "drv_tick".
void expiry_cb(HANDLE_T, void *pv_tag) {
    const auto gen = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv_tag));
    WmMsg m{};
    m.ui4_kind = kWmTimer;
    m.ui4_gen = gen;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        Entry *e = find(gen);
        if (e == nullptr || e->ui1_post != kIdle) return;  // gone, or one is on its way already
        e->ui1_post = kFlagged;
        m.h_timer = e->h_timer;
    }
    // Set before the post: a full queue means "wm_thread" serves another
    // message after this point and then finds the flag.
    g_rescan.store(true, std::memory_order_release);
    if (wm_post(m) != OSR_OK) return;
    std::lock_guard<std::mutex> lk(g_mu);
    Entry *e = find(gen);
    if (e != nullptr && e->ui1_post == kFlagged) e->ui1_post = kPosted;
}

// Under the widget lock: the free callback detaches the record under it.
// A held record's value names no timer, nor does one whose delete is
// freeing its value (a second delete in that window must not free the value
// again: by then it may name another object).
Timer *held_or_live_timer_of(HANDLE_T h_timer) { return handle_record_as<Timer>(h_timer, HT_WGL_TIMER); }
Timer *timer_of(HANDLE_T h_timer) {
    Timer *t = held_or_live_timer_of(h_timer);
    return t != nullptr && (t->ui4_flags & (kTimerHeld | kTimerGoing)) == 0 ? t : nullptr;
}

// The held records (widget lock), linked through pt_next.
Timer *g_held = nullptr;

// Locked (widget lock), on a record just taken from its widget: held when
// its app still has expiries of it to dispatch. Answers the OS timer and
// the generation to retire once the lock is released (0 when not held).
uint32_t hold_if_owed(Timer *t, App *pt_app, HANDLE_T *ph_os) {
    if (t->ui4_nfy_out == 0 || pt_app == nullptr) return 0;
    t->ui4_flags = (t->ui4_flags & ~kTimerRunning) | kTimerHeld;
    t->pt_held_for = pt_app;
    t->pt_next = g_held;
    if (g_held != nullptr) g_held->ppt_prev_link = &t->pt_next;
    t->ppt_prev_link = &g_held;
    g_held = t;
    *ph_os = t->h_os_timer;
    t->h_os_timer = NULL_HANDLE;
    return t->ui4_gen;
}

// Locked (widget lock).
void unhold(Timer *t) {
    if ((t->ui4_flags & kTimerHeld) == 0 || t->ppt_prev_link == nullptr) return;
    *t->ppt_prev_link = t->pt_next;
    if (t->pt_next != nullptr) t->pt_next->ppt_prev_link = t->ppt_prev_link;
    t->pt_next = nullptr;
    t->ppt_prev_link = nullptr;
}

// Locked (widget lock): one expiry of the record fewer is owed (dispatched,
// or refused by the notify). True when that lets a held record go: it is
// taken off the held list and marked, so that no other round frees it, and
// its value is the caller's to free once the lock is released.
bool owed_one_less(Timer *t) {
    if (t->ui4_nfy_out != 0) --t->ui4_nfy_out;
    if ((t->ui4_flags & kTimerHeld) == 0 || t->ui4_nfy_out != 0 || (t->ui4_flags & kTimerOrphan) != 0) return false;
    t->ui4_flags |= kTimerOrphan;
    unhold(t);
    return true;
}

// Locked (widget lock).
void unlink_from_widget(Timer *t) {
    if (t->pt_widget == nullptr) return;
    *t->ppt_prev_link = t->pt_next;
    if (t->pt_next != nullptr) t->pt_next->ppt_prev_link = t->ppt_prev_link;
    t->pt_next = nullptr;
    t->ppt_prev_link = nullptr;
    t->pt_widget = nullptr;
}

void free_record(Timer *t) {
    x_mem_free(t);
    count_free(Counter::kTimer, static_cast<int32_t>(sizeof(Timer)));
}

// The library frees a timer's value only after the widget lock is released
// (the free callback takes it). The value is claimed under the lock, where
// the record was marked for its free: a free of the value by another route
// meanwhile (the host's x_handle_free on another thread) is refused, so the
// value still names that record when the library frees it, never the
// object the host's library handed it to next.
using FreeClaim = std::optional<HandleFreeClaim>;

// Locked (widget lock).
void claim_for_free(FreeClaim &c, HANDLE_T h) { c.emplace(h, HT_WGL_TIMER, HT_WGL_TIMER); }

// No lock held: the claimed value's free (its callback frees the record).
int32_t free_claimed(FreeClaim &c) {
    if (!c || !c->taken()) return HR_INV_HANDLE;
    os::seam::run(os::seam::Hook::kWidgetTimerFree);
    return c->free(0);
}

// The expiries of a record stop: it goes, or is held (no lock held).
void retire(uint32_t ui4_gen, HANDLE_T h_os) {
    Entry *gone = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        for (Entry **pp = &g_first; *pp != nullptr; pp = &(*pp)->pt_next) {
            if ((*pp)->ui4_gen == ui4_gen) {
                gone = *pp;
                *pp = gone->pt_next;
                break;
            }
        }
    }
    x_mem_free(gone);
    if (h_os != NULL_HANDLE) (void)x_timer_delete(h_os);  // ours alone; a late expiry finds no entry
}

// The handle's free callback (no framework lock held by its callers). The
// record leaves its handle and its widget first, under the widget lock, so no
// call that resolves the handle meanwhile reaches it. A value the library
// claimed for its own free goes by that free only, and a held one (deleted,
// its value kept for its app's dispatches) only once the library lets it go.
int32_t timer_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t ui1_flag) {
    if (ui1_flag != 0) return 0;
    auto *t = static_cast<Timer *>(pv_obj);
    {
        Guard g(Rank::kWidget);  // as in every other step, a failed lock call changes nothing here
        if ((t->ui4_flags & (kTimerHeld | kTimerOrphan)) == kTimerHeld) return 0;
        if (!handle_record_detach(h)) return 0;
        unlink_from_widget(t);
        unhold(t);
    }
    retire(t->ui4_gen, t->h_os_timer);  // a held record's went when it was held
    free_record(t);
    return 1;
}

// Locked (widget lock): the app of a widget's timer, null while it goes.
App *app_of_timer(const Timer *t) {
    const Widget *w = t->pt_widget;
    return w != nullptr && w->pt_branch != nullptr ? w->pt_branch->pt_app : nullptr;
}

// "wm_thread": the expiry of a record, when it still runs on a live widget.
void deliver(HANDLE_T h_timer, uint32_t ui4_gen) {
    HANDLE_T h_widget = NULL_HANDLE;
    WGL_WIDGET_PROC_T pf = nullptr;
    WGL_APP_NFY_FCT_T pf_nfy = nullptr;
    void *pv_tag = nullptr;
    bool b_mgr = false;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return;
        Timer *t = timer_of(h_timer);
        if (t == nullptr || t->ui4_gen != ui4_gen || (t->ui4_flags & kTimerRunning) == 0) return;
        Widget *w = t->pt_widget;
        if (w == nullptr || (w->ui2_state & WGL_STATE_DESTROYING) != 0) return;
        b_mgr = (t->ui4_flags & kTimerMgrMode) != 0;
        h_widget = w->h_widget;
        pf = w->pf_proc;
        if (!b_mgr) {
            if (w->pt_branch == nullptr || w->pt_branch->pt_app == nullptr) return;
            pf_nfy = w->pt_branch->pt_app->pf_nfy;
            if (pf_nfy != nullptr) ++t->ui4_nfy_out;  // the app's thread hands it back by the value
        }
        pv_tag = reinterpret_cast<void *>(t->z_tag);
    }
    void *pv_h = reinterpret_cast<void *>(static_cast<uintptr_t>(h_timer));
    if (b_mgr) {
        (void)call_proc(h_widget, pf, WGL_MSG_TIMER, pv_h, pv_tag);  // the answer goes nowhere
        return;
    }
    if (pf_nfy == nullptr) return;
    int32_t r = 0;
    {
        CalloutGuard cg("app notify (timer)");
        r = pf_nfy(WGL_MSG_TIMER, pv_h, pv_tag);
    }
    if (r >= 0) return;
    // Refused: no dispatch of it comes. The record is found by its
    // generation (the notify may have deleted the timer, or its app gone
    // and a new timer taken the value); a held one whose last owed expiry
    // this was goes now.
    FreeClaim claim;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return;  // left counted as owed: held, at worst, until the app goes
        Timer *t = held_or_live_timer_of(h_timer);
        if (t == nullptr || t->ui4_gen != ui4_gen) return;
        if (owed_one_less(t)) claim_for_free(claim, h_timer);
    }
    (void)free_claimed(claim);
}

}  // namespace

void wm_timer_expired(HANDLE_T h_timer, uint32_t ui4_gen) {
    {
        std::lock_guard<std::mutex> lk(g_mu);
        Entry *e = find(ui4_gen);
        // Idle: stopped, restarted or delivered by a re-scan since.
        if (e == nullptr || e->ui1_post == kIdle) return;
        e->ui1_post = kIdle;
    }
    deliver(h_timer, ui4_gen);
}

void wm_timer_rescan(bool b_any) {
    if (!g_rescan.exchange(false, std::memory_order_acq_rel) && !b_any) return;
    for (;;) {
        HANDLE_T h = NULL_HANDLE;
        uint32_t gen = 0;
        {
            std::lock_guard<std::mutex> lk(g_mu);
            for (Entry *e = g_first; e != nullptr; e = e->pt_next) {
                if (e->ui1_post != kFlagged) continue;
                e->ui1_post = kIdle;
                h = e->h_timer;
                gen = e->ui4_gen;
                break;
            }
        }
        if (gen == 0) return;
        deliver(h, gen);
    }
}

int32_t timer_dispatch(void *pv_param1, void *pv_param2) {
    const auto h_timer = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(pv_param1));
    HANDLE_T h_thread = NULL_HANDLE;
    HANDLE_T h_widget = NULL_HANDLE;
    WGL_WIDGET_PROC_T pf = nullptr;
    bool b_held = false;
    FreeClaim claim;
    if (x_thread_self(&h_thread) != OSR_OK) h_thread = NULL_HANDLE;  // a host thread: no app's, and the hook gets none
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Timer *t = held_or_live_timer_of(h_timer);
        if (t == nullptr) return WGLR_INV_ARG;
        b_held = (t->ui4_flags & kTimerHeld) != 0;
        // An expiry reaches a widget only from its own app's thread. A
        // thread whose app went with expiries undispatched (its widgets and
        // their timers went with it) may hand back a value that names
        // another app's timer by now: it calls nothing, as for a value that
        // names no timer, and leaves that timer's count of expiries out.
        const App *pt_owner = b_held ? nullptr : app_of_timer(t);
        if (pt_owner != nullptr && app_of_thread(h_thread) != pt_owner) return WGLR_INV_ARG;
        // An expiry of a timer deleted since calls nothing, as for a value
        // that names nothing; the last one lets the value go.
        if (owed_one_less(t)) claim_for_free(claim, h_timer);
        if (!b_held) {
            // The owner gone or going: nothing is called.
            Widget *w = t->pt_widget;
            if (w == nullptr || (w->ui2_state & WGL_STATE_DESTROYING) != 0) return WGLR_INV_HANDLE;
            h_widget = w->h_widget;
            pf = w->pf_proc;
        }
    }
    if (b_held) {
        (void)free_claimed(claim);
        return WGLR_INV_ARG;
    }
    int32_t r = call_proc(h_widget, pf, WGL_MSG_TIMER, pv_param1, pv_param2);
    return dispatch_answer(h_thread, WGL_MSG_TIMER, pv_param1, pv_param2, r);
}

void timers_free_of(Widget *pt_widget) {
    for (;;) {
        HANDLE_T h_os = NULL_HANDLE;
        uint32_t gen = 0;
        FreeClaim claim;
        {
            Guard g(Rank::kWidget);
            Timer *t = pt_widget->pt_timer_first;
            if (t == nullptr) return;
            App *a = app_of_timer(t);
            unlink_from_widget(t);
            gen = hold_if_owed(t, a, &h_os);
            if (gen == 0) {
                t->ui4_flags |= kTimerGoing;
                claim_for_free(claim, t->h_timer);
            }
        }
        if (gen != 0) {
            retire(gen, h_os);
        } else {
            (void)free_claimed(claim);
        }
    }
}

void timers_app_gone(App *pt_app) {
    for (Timer *t = g_held; t != nullptr; t = t->pt_next) {
        if (t->pt_held_for != pt_app) continue;
        t->pt_held_for = nullptr;
        t->ui4_flags |= kTimerOrphan;
    }
}

void timers_free_orphans() {
    for (;;) {
        FreeClaim claim;
        {
            Guard g(Rank::kWidget);
            if (!g.ok()) return;
            Timer *t = g_held;
            while (t != nullptr && (t->ui4_flags & kTimerOrphan) == 0) t = t->pt_next;
            if (t == nullptr) return;
            unhold(t);  // taken off the list: no other round finds it
            claim_for_free(claim, t->h_timer);
        }
        (void)free_claimed(claim);
    }
}

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t x_wgl_create_timer(HANDLE_T h_widget, uint8_t ui1_mode, HANDLE_T *ph_timer) {
    if (ph_timer == nullptr || ui1_mode > WGL_TIMER_MGR_MODE) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Widget *w = live_widget_of(h_widget);
    if (w == nullptr) return WGLR_INV_HANDLE;
    // The handle before the OS timer: a host that hands a freed handle out
    // again at once gives a timer made after a delete the deleted one's.
    auto *t = static_cast<Timer *>(x_mem_calloc(1, sizeof(Timer)));
    auto *e = static_cast<Entry *>(x_mem_calloc(1, sizeof(Entry)));
    if (t == nullptr || e == nullptr) {
        x_mem_free(t);
        x_mem_free(e);
        return WGLR_OUT_OF_MEMORY;
    }
    if (handle_alloc(HT_WGL_TIMER, t, nullptr, timer_free_cb, &t->h_timer) != HR_OK) {
        x_mem_free(t);
        x_mem_free(e);
        return WGLR_OUT_OF_HANDLES;
    }
    count_alloc(Counter::kTimer, static_cast<int32_t>(sizeof(Timer)));
    HANDLE_T h_os = NULL_HANDLE;
    if (x_timer_create(&h_os) != OSR_OK) {
        x_mem_free(e);
        t->ui4_flags = kTimerGoing;
        FreeClaim claim;
        claim_for_free(claim, t->h_timer);
        g.release();  // the free callback runs with no lock held
        (void)free_claimed(claim);
        return WGLR_RES_FAILED;
    }
    t->h_os_timer = h_os;
    t->ui4_gen = next_serial(g_gen);
    t->ui4_flags = ui1_mode == WGL_TIMER_MGR_MODE ? kTimerMgrMode : 0;
    t->pt_widget = w;
    t->pt_next = w->pt_timer_first;
    if (t->pt_next != nullptr) t->pt_next->ppt_prev_link = &t->pt_next;
    t->ppt_prev_link = &w->pt_timer_first;
    w->pt_timer_first = t;
    *e = Entry{t, t->ui4_gen, t->h_timer, kIdle, nullptr};
    {
        std::lock_guard<std::mutex> lk(g_mu);
        e->pt_next = g_first;
        g_first = e;
    }
    *ph_timer = t->h_timer;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_start_timer(HANDLE_T h_timer, uint32_t ui4_delay_ms, uint8_t ui1_os_mode, void *pv_tag) {
    if (h_timer == NULL_HANDLE) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Timer *t = timer_of(h_timer);
    if (t == nullptr) return WGLR_INV_HANDLE;
    clear_post(t->ui4_gen);  // an expiry of the run before is not this run's
    if (x_timer_start(t->h_os_timer, ui4_delay_ms, ui1_os_mode, expiry_cb,
                      reinterpret_cast<void *>(static_cast<uintptr_t>(t->ui4_gen))) != OSR_OK) {
        return WGLR_INTERNAL;
    }
    t->z_tag = reinterpret_cast<uintptr_t>(pv_tag);
    t->ui4_flags |= kTimerRunning;
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_stop_timer(HANDLE_T h_timer) {
    if (h_timer == NULL_HANDLE) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Timer *t = timer_of(h_timer);
    if (t == nullptr) return WGLR_INV_HANDLE;
    if ((t->ui4_flags & kTimerRunning) == 0) return WGLR_OK;
    if (x_timer_stop(t->h_os_timer) != OSR_OK) return WGLR_INTERNAL;
    t->ui4_flags &= ~kTimerRunning;
    clear_post(t->ui4_gen);
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_delete_timer(HANDLE_T h_timer) {
    if (h_timer == NULL_HANDLE) return WGLR_INV_ARG;
    HANDLE_T h_os = NULL_HANDLE;
    uint32_t gen = 0;
    FreeClaim claim;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        Timer *t = timer_of(h_timer);
        if (t == nullptr) return WGLR_INV_HANDLE;
        t->ui4_flags &= ~kTimerRunning;
        App *a = app_of_timer(t);
        unlink_from_widget(t);
        gen = hold_if_owed(t, a, &h_os);
        if (gen == 0) {
            t->ui4_flags |= kTimerGoing;
            claim_for_free(claim, h_timer);
        }
    }
    if (gen != 0) {
        retire(gen, h_os);
        return WGLR_OK;
    }
    return free_claimed(claim) == HR_OK ? WGLR_OK : WGLR_INV_HANDLE;
}

}  // extern "C"
