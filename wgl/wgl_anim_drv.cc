// Animation driving: the list of animating apps, the "wm_anim" thread that
// sends each a tick (message 275 through its notify function), and the tick
// applied in the app's thread (move, alpha, image), the changed regions
// repainted and the widget's animation callback told.
//
// One periodic OS timer, running while any app animates, wakes "wm_anim"
// through a coalescing flag, so a begin racing the last pass can neither
// double the ticks nor stop them. The tick record an app receives is an id in
// its entry's small ring of outstanding records: a record never dispatched is
// reclaimed by the next ones, one the notify refused is taken back at once,
// an unknown one is refused.
//
// The animation list lock ranks first. No procedure, notify or callback is
// called under it: what is to be called is copied under the lock and called
// once every framework lock is released.
#include "util/never_destroyed.h"
#include "wgl/wgl_anim_drv.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "os/handle_record.h"
#include "wgl/wgl_anim_drv_impl.h"
#include "wgl/wgl_anim_internal.h"
#include "wgl/wgl_app.h"
#include "wgl/wgl_key.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_own_thread.h"
#include "wgl/wgl_tree.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_thread.h"
#include "x_timer.h"

namespace tvmw::wgl {

Driver g_drv;

namespace {

constexpr uint16_t kAnimRunning = 0x20;  // the status's state bit of a record not yet ended

uintptr_t as_word(const void *p) { return reinterpret_cast<uintptr_t>(p); }
void *as_ptr(uintptr_t v) { return reinterpret_cast<void *>(v); }

// Coalesced wake of "wm_anim": at most one message waits in its queue.
void timer_cb(HANDLE_T, void *) {
    if (g_drv.b_wake.exchange(true)) return;
    uint32_t v = 1;
    if (x_msg_q_send(g_drv.h_q, &v, sizeof v, 128) != OSR_OK) {
        g_drv.b_wake.store(false);  // the next expiry retries
        return;
    }
    trace(WGL_TRACE_ANIM_WAKE, 0);
}

// Locked (animation list): the timer runs exactly while entries exist.
void timer_follow_count() {
    if (g_drv.ui4_count != 0 && !g_drv.b_timer_on) {
        g_drv.b_timer_on =
            x_timer_start(g_drv.h_timer, g_drv.ui4_interval.load(), TIMER_MODE_REPEAT, timer_cb, nullptr) == OSR_OK;
    } else if (g_drv.ui4_count == 0 && g_drv.b_timer_on) {
        (void)x_timer_stop(g_drv.h_timer);  // a timer already stopped stays stopped
        g_drv.b_timer_on = false;
    }
}

void free_entry(AnimEntry *e) {
    for (WidgetRec *r = e->pt_first; r != nullptr;) {
        WidgetRec *n = r->pt_next;
        x_mem_free(r);
        count_free(Counter::kMem, static_cast<int32_t>(sizeof(WidgetRec)));
        r = n;
    }
    x_mem_free(e);
    count_free(Counter::kMem, static_cast<int32_t>(sizeof(AnimEntry)));
}

// Locked: unlinks and frees an entry.
void drop_entry(AnimEntry *e) {
    for (AnimEntry **pp = &g_drv.pt_first; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == e) {
            *pp = e->pt_next;
            --g_drv.ui4_count;
            free_entry(e);
            timer_follow_count();
            return;
        }
    }
}

// Locked: removes the widget records of a widget (any index when idx > 1;
// of the widget of that serial only, unless it is 0) from every entry;
// entries left empty go.
void remove_widget(HANDLE_T h_widget, uint8_t ui1_idx, uint32_t ui4_serial = 0) {
    for (AnimEntry *e = g_drv.pt_first; e != nullptr;) {
        AnimEntry *next = e->pt_next;
        for (WidgetRec **pp = &e->pt_first; *pp != nullptr;) {
            WidgetRec *r = *pp;
            if (r->h_widget == h_widget && (ui4_serial == 0 || r->ui4_serial == ui4_serial) &&
                (ui1_idx > 1 || r->ui1_idx == ui1_idx)) {
                *pp = r->pt_next;
                x_mem_free(r);
                count_free(Counter::kMem, static_cast<int32_t>(sizeof(WidgetRec)));
                --e->ui4_widgets;
            } else {
                pp = &r->pt_next;
            }
        }
        if (e->pt_first == nullptr) drop_entry(e);
        e = next;
    }
}

AnimEntry *entry_of_app(HANDLE_T h_app, uint32_t ui4_app_serial) {
    for (AnimEntry *e = g_drv.pt_first; e != nullptr; e = e->pt_next) {
        if (e->h_app == h_app && e->ui4_app_serial == ui4_app_serial) return e;
    }
    return nullptr;
}

AnimEntry *entry_by_id(uint32_t ui4_id) {
    for (AnimEntry *e = g_drv.pt_first; e != nullptr; e = e->pt_next) {
        if (e->ui4_id == ui4_id) return e;
    }
    return nullptr;
}

// Locked: a new outstanding record of the entry; the oldest goes when the
// ring is full (an app that never dispatches costs nothing more).
uint32_t push_record(AnimEntry *e) {
    if (e->ui4_recs == kOutstanding) {
        std::memmove(&e->at_rec[0], &e->at_rec[1], sizeof(TickRec) * (kOutstanding - 1));
        --e->ui4_recs;
    }
    if (++g_drv.ui4_next_rec == 0) ++g_drv.ui4_next_rec;
    e->at_rec[e->ui4_recs++] = TickRec{g_drv.ui4_next_rec, e->ui4_seq, e->ui1_gen};
    return g_drv.ui4_next_rec;
}

// Locked: takes a record out of the entry's ring; false when unknown.
bool take_record(AnimEntry *e, uint32_t ui4_rec, TickRec *pt_out) {
    for (uint32_t i = 0; i < e->ui4_recs; ++i) {
        if (e->at_rec[i].ui4_id != ui4_rec) continue;
        *pt_out = e->at_rec[i];
        std::memmove(&e->at_rec[i], &e->at_rec[i + 1], sizeof(TickRec) * (e->ui4_recs - i - 1));
        --e->ui4_recs;
        return true;
    }
    return false;
}

// Locked (animation list): the entry's app is still registered. By its
// serial: a host's library may have handed the app's value to anything
// since, another app included.
bool app_still_there(const AnimEntry &e) {
    Guard g(Rank::kWidget);
    if (!g.ok()) return true;  // asked again at the next pass
    const App *a = handle_record_as<App>(e.h_app, HT_WGL_APP);
    return a != nullptr && a->ui4_serial == e.ui4_app_serial;
}

struct Notify {
    WGL_APP_NFY_FCT_T pf_nfy;
    uint32_t ui4_entry;
    uint32_t ui4_rec;
};

// The ticks of the pass in service, off "wm_anim"'s stack: a notify that
// ends the thread leaves the rest to its successor, which sends them before
// it takes the next wake. A tick counts as sent before its notify is
// called, so the one that ended the thread is not sent again and each app
// after it gets that pass's tick once. "wm_anim"'s alone.
constexpr uint32_t kPassChunk = 32;
struct PassTicks {
    Notify calls[kPassChunk];
    uint32_t n = 0;
    uint32_t ui4_next = 0;
};
PassTicks g_ticks;

// A tick left by a predecessor still stands: its entry is there, for the
// same notify of an app that is still there, and the record not yet
// reclaimed (entry and record ids are never given again).
bool tick_stands(const Notify &c) {
    Guard g(Rank::kAnimList);
    if (!g.ok()) return false;
    const AnimEntry *e = entry_by_id(c.ui4_entry);
    if (e == nullptr || e->pf_nfy != c.pf_nfy || x_handle_valid(e->h_app) == FALSE) return false;
    for (uint32_t i = 0; i < e->ui4_recs; ++i) {
        if (e->at_rec[i].ui4_id == c.ui4_rec) return true;
    }
    return false;
}

// A tick the app's notify refused (answered below 0: not queued): no
// dispatch of it comes. Its record is taken back, and an entry whose next
// tick waits for the app's dispatch of this one gets it at the next pass
// (else a full queue at one tick would stop its animations for good); in
// the mode whose sequence rises only with the ticks taken, the sequence
// steps back when no tick was sent after it.
void tick_refused(const Notify &c) {
    Guard g(Rank::kAnimList);
    if (!g.ok()) return;  // the record is reclaimed by later ones; a waiting entry waits for the app
    AnimEntry *e = entry_by_id(c.ui4_entry);
    TickRec rec{};
    if (e == nullptr || e->pf_nfy != c.pf_nfy || !take_record(e, c.ui4_rec, &rec)) return;
    if (g_drv.ui4_mode.load() == WGL_ANIM_TICK_MODE_CONSUMED && rec.ui4_seq == e->ui4_seq && e->ui4_seq != 0) {
        --e->ui4_seq;
    }
    e->b_consumed = 1;
}

// Sends the pass's ticks not yet sent; b_resumed: a predecessor's, whose
// apps may have gone meanwhile. No framework lock held.
void send_ticks(bool b_resumed) {
    while (g_ticks.ui4_next < g_ticks.n) {
        const Notify c = g_ticks.calls[g_ticks.ui4_next++];
        if (b_resumed && !tick_stands(c)) continue;
        int32_t r = 0;
        {
            CalloutGuard cg("app notify (animation tick)");
            r = c.pf_nfy(WGL_MSG_ANIM_TICK, as_ptr(c.ui4_entry), as_ptr(c.ui4_rec));
        }
        if (r < 0) tick_refused(c);
    }
    g_ticks.n = g_ticks.ui4_next = 0;
    g_drv.ui4_passes.fetch_add(1);
}

// One pass of "wm_anim": the ticks are decided under the lock and sent after.
void pass() {
    uint32_t n = 0;
    uint32_t mode = g_drv.ui4_mode.load();
    NotifyRound round;
    {
        Guard g(Rank::kAnimList);
        if (!g.ok()) return;
        for (AnimEntry *e = g_drv.pt_first; e != nullptr;) {
            AnimEntry *next = e->pt_next;
            if (!app_still_there(*e)) {  // the app left without ending its animations
                drop_entry(e);
                e = next;
                continue;
            }
            bool b_eligible = mode == WGL_ANIM_TICK_MODE_EVERY || e->b_consumed != 0;
            if (mode != WGL_ANIM_TICK_MODE_CONSUMED) ++e->ui4_seq;
            if (b_eligible && e->b_active != 0) {
                if (mode == WGL_ANIM_TICK_MODE_CONSUMED) ++e->ui4_seq;
                if (mode != WGL_ANIM_TICK_MODE_EVERY) e->b_consumed = 0;
                if (e->ui4_mode == WGL_ANIM_MODE_TICKED && e->pf_nfy != nullptr && n < kPassChunk) {
                    g_ticks.calls[n++] = Notify{e->pf_nfy, e->ui4_id, push_record(e)};
                }
            }
            e = next;
        }
    }
    g_ticks.n = n;
    g_ticks.ui4_next = 0;
    send_ticks(false);
}

void anim_thread_main(void *);

// A pass's end for the trace hook, however it ends (a notify that ended the
// thread included): a watcher that counts wakes and passes sees them even.
struct PassTrace {
    PassTrace() = default;
    ~PassTrace() { trace(WGL_TRACE_ANIM_PASS, 0); }
    PassTrace(const PassTrace &) = delete;
    PassTrace &operator=(const PassTrace &) = delete;
};

// "wm_anim": a tick's notify may end the thread.
OwnThread &anim_thread_owner() {
    static util::NeverDestroyed<OwnThread> t("wm_anim", anim_thread_main, g_drv.h_thread);
    return *t;
}

void anim_thread_main(void *) {
    // The rest of the pass a predecessor's notify ended it inside.
    if (g_ticks.ui4_next < g_ticks.n) {
        NotifyRound round;
        send_ticks(true);
    }
    for (;;) {
        uint32_t v = 0;
        size_t z = sizeof v;
        uint16_t idx = 0;
        HANDLE_T h_q = g_drv.h_q;
        if (x_msg_q_receive(&idx, &v, &z, &h_q, 1, X_MSGQ_OPTION_WAIT) != OSR_OK) {
            (void)x_thread_delay(10);  // no spin on a broken queue
            continue;
        }
        g_drv.b_wake.store(false);
        const PassTrace t_trace;
        if (v == 1) pass();
    }
}

int32_t check_widget(HANDLE_T h_widget, uint8_t ui1_idx) {
    if (!g_drv.b_ready.load(std::memory_order_acquire)) return WGLR_NO_ANIM;
    if (h_widget == NULL_HANDLE || ui1_idx > 1) return WGLR_INV_ARG;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    return live_widget_of(h_widget) != nullptr ? WGLR_OK : WGLR_INV_HANDLE;
}

uint16_t kind_of(const WGL_ANIM_DATA_T *d, uint16_t i) {
    if (d->pt_actions != nullptr) return static_cast<uint16_t>(d->pt_actions[i].i2_type);
    return d->pt_timings != nullptr ? d->pt_timings[i].ui2_type : 0;
}

constexpr uint16_t kComposedKinds = WGL_ANIM_TYPE_ALPHA | WGL_ANIM_TYPE_SIZE | WGL_ANIM_TYPE_MARKER;

// Locked: a widget below w (or w itself when b_self) has a composed step running.
bool subtree_composing(const Widget *w, bool b_self) {
    if (b_self && (active_kinds(w, 0) & kComposedKinds) != 0) return true;
    for (const Widget *c = w->pt_child_first; c != nullptr; c = c->pt_next) {
        if (subtree_composing(c, true)) return true;
    }
    return false;
}

// What begins refuse for the widget's own record: -36 or -35, else 0.
int32_t check_steps(HANDLE_T h_widget, const WGL_ANIM_DATA_T *d) {
    if ((d->ui4_flags & WGL_ANIM_DATA_FLAG_PATHS) != 0) return WGLR_ANIM_NOT_SUPPORTED;
    bool b_composed = false;
    for (uint16_t i = 0; i < d->ui2_count; ++i) {
        uint16_t k = kind_of(d, i);
        if (k == WGL_ANIM_TYPE_VALUE || k == WGL_ANIM_TYPE_MARKER) return WGLR_ANIM_NOT_SUPPORTED;
        if (k == WGL_ANIM_TYPE_ALPHA || k == WGL_ANIM_TYPE_SIZE) b_composed = true;
    }
    if (!b_composed) return WGLR_OK;
    Guard g(Rank::kWidget);
    if (!g.ok()) return WGLR_LOCK_FAILED;
    Widget *w = live_widget_of(h_widget);
    if (w == nullptr) return WGLR_INV_HANDLE;
    Canvas *c = canvas_of_widget(w);
    if (g_mgr.b_effect_surf == 0 || c == nullptr || c->h_surf_effect == NULL_HANDLE) return WGLR_ANIM_NOT_SUPPORTED;
    if (w->b_anim_flag != 0) return subtree_composing(w, false) ? WGLR_ANIM_CONFLICT : WGLR_OK;
    for (const Widget *p = w->pt_parent; p != nullptr; p = p->pt_parent) {
        if (p->b_anim_flag != 0 && (active_kinds(p, 0) & kComposedKinds) != 0) return WGLR_ANIM_CONFLICT;
    }
    return WGLR_OK;
}

// The record of (widget of that serial, index) has an animation begun and
// not yet ended.
bool record_running(HANDLE_T h_widget, uint32_t ui4_serial, uint8_t ui1_idx) {
    WGL_ANIM_STATUS_T st{};
    return record_cmd(h_widget, ui1_idx, WGL_CMD_ANIM_GET_STATUS, nullptr, &st, ui4_serial) == WGLR_OK &&
           (st.ui2_state & kAnimRunning) != 0;
}

// Mode 2: the animation runs to its end in the caller, one tick per interval.
// It also ends when its callback (or anything else the tick calls) ended it.
int32_t run_sync(HANDLE_T h_widget, uint8_t ui1_idx) {
    uint32_t period = std::max<uint32_t>(x_os_get_sys_tick_period(), 1);
    const uint32_t serial = live_serial_of(h_widget);  // a widget made on its value later is another
    if (serial == 0) return WGLR_OK;                   // gone: as when its first tick finds it gone
    for (uint32_t t = 0;; ++t) {
        uint32_t start = x_os_get_sys_tick();
        Updates u;
        TickWork work{h_widget, serial, ui1_idx, {}, false};
        work.b_applied = apply_tick(h_widget, serial, ui1_idx, t, &work.t_report, u);
        u.paint();
        Callbacks cbs;
        bool b_ended = conclude(work, cbs);
        cbs.call();
        if (b_ended || !work.b_applied || !record_running(h_widget, serial, ui1_idx)) return WGLR_OK;
        uint64_t spent = static_cast<uint64_t>(x_os_get_sys_tick() - start) * period;
        uint64_t interval = g_drv.ui4_interval.load();
        // Clamped: a tick that took longer than the interval never waits.
        if (spent < interval) (void)x_thread_delay(static_cast<uint32_t>(interval - spent));  // short wait only
    }
}

}  // namespace

uint32_t anim_pass_count() { return g_drv.ui4_passes.load(); }

uint32_t anim_outstanding_records() {
    Guard g(Rank::kAnimList);
    uint32_t n = 0;
    for (const AnimEntry *e = g_drv.pt_first; e != nullptr; e = e->pt_next) n += e->ui4_recs;
    return n;
}

// Locked (animation list): drops the records of a widget that is gone.
void anim_forget_widget_locked(HANDLE_T h_widget, uint32_t ui4_serial) { remove_widget(h_widget, 2, ui4_serial); }

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API int32_t x_wgl_config_animation(const WGL_ANIM_CFG_T *pt_cfg) {
    if (pt_cfg == nullptr || pt_cfg->ui4_tick_mode == 0 || pt_cfg->ui4_tick_mode > 3 ||
        pt_cfg->ui4_tick_interval < x_os_get_sys_tick_period()) {
        return WGLR_INV_ARG;
    }
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_init_animation_resource(const WGL_ANIM_CFG_T *pt_cfg) {
    if (x_wgl_config_animation(pt_cfg) != WGLR_OK) return WGLR_INV_ARG;
    std::lock_guard<std::mutex> init(g_drv.init_mu);
    // A tick's notify ended "wm_anim" and no successor could start: once more.
    if (g_drv.b_ready.load(std::memory_order_acquire) && !anim_thread_owner().ensure()) return WGLR_OS_FAILED;
    if (!g_drv.b_ready.load(std::memory_order_acquire)) {
        if (anim_locks_create() != 0) return WGLR_OS_FAILED;
        if (x_msg_q_create(&g_drv.h_q, "wm_anim_msg_q", sizeof(uint32_t), 16) != OSR_OK) return WGLR_OS_FAILED;
        if (x_timer_create(&g_drv.h_timer) != OSR_OK) {
            (void)x_msg_q_delete(g_drv.h_q);  // ours, unused
            return WGLR_OS_FAILED;
        }
        if (anim_thread_owner().start(1024, 128, 0, nullptr) != OSR_OK) {
            (void)x_timer_delete(g_drv.h_timer);  // ours, idle
            (void)x_msg_q_delete(g_drv.h_q);      // ours, unused
            return WGLR_OS_FAILED;
        }
    }
    {
        Guard g(Rank::kAnimList);
        g_drv.ui4_interval.store(pt_cfg->ui4_tick_interval);
        g_drv.ui4_mode.store(pt_cfg->ui4_tick_mode);
        anim_set_tick_interval(pt_cfg->ui4_tick_interval);
        if (g_drv.b_timer_on) {
            g_drv.b_timer_on = false;
            timer_follow_count();
        }
    }
    g_drv.b_ready.store(true, std::memory_order_release);
    return WGLR_OK;
}

TVMW_API uint32_t x_wgl_set_tick_interval(uint32_t ui4_ms) {
    if (ui4_ms < x_os_get_sys_tick_period()) return g_drv.ui4_interval.load();
    g_drv.ui4_interval.store(ui4_ms);
    anim_set_tick_interval(ui4_ms);
    if (g_drv.b_ready.load(std::memory_order_acquire)) {
        Guard g(Rank::kAnimList);
        if (g_drv.b_timer_on) {  // the running timer takes the new period
            g_drv.b_timer_on = false;
            timer_follow_count();
        }
    }
    return ui4_ms;
}

TVMW_API uint32_t x_wgl_get_tick_mode(void) { return g_drv.ui4_mode.load(); }

TVMW_API int32_t wgl_begin_animation(HANDLE_T h_widget, const WGL_ANIM_DATA_T *pt_data, uint8_t ui1_idx,
                                     uint32_t ui4_mode) {
    int32_t r = check_widget(h_widget, ui1_idx);
    if (r != WGLR_OK) return r;
    if (pt_data == nullptr || ui4_mode == 0) return WGLR_INV_ARG;
    if (ui1_idx == 0 && (r = check_steps(h_widget, pt_data)) != WGLR_OK) return r;
    HANDLE_T h_self = NULL_HANDLE;
    if (x_thread_self(&h_self) != OSR_OK) return WGLR_OS_FAILED;
    if (record_cmd(h_widget, ui1_idx, WGL_CMD_ANIM_RESET, nullptr, nullptr) != WGLR_OK) return WGLR_INTERNAL;
    if (ui4_mode == WGL_ANIM_MODE_SYNC) {
        if (record_cmd(h_widget, ui1_idx, WGL_CMD_ANIM_BEGIN, const_cast<WGL_ANIM_DATA_T *>(pt_data), nullptr) !=
            WGLR_OK) {
            return WGLR_INTERNAL;
        }
        return run_sync(h_widget, ui1_idx);
    }
    // No thread to send the ticks: refused rather than begun for nothing.
    if (!anim_thread_owner().ensure()) return WGLR_OS_FAILED;
    Guard ga(Rank::kAnimList);
    if (!ga.ok()) return WGLR_LOCK_FAILED;
    HANDLE_T h_app = NULL_HANDLE;
    uint32_t app_serial = 0;
    WGL_APP_NFY_FCT_T pf_nfy = nullptr;
    uint32_t serial = 0;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return WGLR_LOCK_FAILED;
        int32_t err = WGLR_NO_APP;
        App *a = app_of_caller(&err);
        if (a == nullptr) return err;
        const Widget *w = live_widget_of(h_widget);
        if (w == nullptr) return WGLR_INV_HANDLE;
        serial = w->ui4_serial;
        h_app = a->h_app;
        app_serial = a->ui4_serial;
        pf_nfy = a->pf_nfy;
    }
    AnimEntry *e = entry_of_app(h_app, app_serial);
    bool b_new = e == nullptr;
    if (b_new) {
        e = static_cast<AnimEntry *>(x_mem_calloc(1, sizeof(AnimEntry)));
        if (e == nullptr) return WGLR_OUT_OF_MEMORY;
        count_alloc(Counter::kMem, static_cast<int32_t>(sizeof(AnimEntry)));
        e->h_app = h_app;
        e->ui4_app_serial = app_serial;
        e->pf_nfy = pf_nfy;
        e->b_consumed = 1;
    }
    WidgetRec *wr = e->pt_first;
    while (wr != nullptr && !(wr->h_widget == h_widget && wr->ui1_idx == ui1_idx)) wr = wr->pt_next;
    // The record of a widget that had this value before, whose deferred
    // end has not run yet: this widget's now (that end leaves it).
    if (wr != nullptr) wr->ui4_serial = serial;
    if (wr == nullptr) {
        wr = static_cast<WidgetRec *>(x_mem_calloc(1, sizeof(WidgetRec)));
        if (wr == nullptr) {
            if (b_new) free_entry(e);
            return WGLR_OUT_OF_MEMORY;
        }
        count_alloc(Counter::kMem, static_cast<int32_t>(sizeof(WidgetRec)));
        *wr = WidgetRec{h_widget, serial, ui1_idx, e->pt_first};
        e->pt_first = wr;
        ++e->ui4_widgets;
    }
    uintptr_t begin_tick = b_new ? 0 : e->ui4_seq;
    if (record_cmd(h_widget, ui1_idx, WGL_CMD_ANIM_BEGIN, const_cast<WGL_ANIM_DATA_T *>(pt_data), as_ptr(begin_tick),
                   serial) != WGLR_OK) {
        if (b_new) {
            free_entry(e);
        } else {
            remove_widget(h_widget, ui1_idx);
        }
        return WGLR_INTERNAL;
    }
    e->ui4_mode = ui4_mode;
    e->b_active = 1;
    if (b_new) {
        if (++g_drv.ui4_next_entry == 0) ++g_drv.ui4_next_entry;
        e->ui4_id = g_drv.ui4_next_entry;
        {
            Guard g(Rank::kWidget);
            App *a = g.ok() ? app_of_thread(h_self) : nullptr;
            if (a != nullptr) e->ui1_gen = ++a->ui1_anim_gen;
        }
        e->pt_next = g_drv.pt_first;
        g_drv.pt_first = e;
        ++g_drv.ui4_count;
        timer_follow_count();
    }
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_start_animation(HANDLE_T h_widget, const WGL_ANIM_DATA_T *pt_data, uint32_t ui4_mode) {
    return wgl_begin_animation(h_widget, pt_data, 0, ui4_mode);
}

TVMW_API int32_t wgl_end_animation(HANDLE_T h_widget, uint8_t ui1_idx) {
    int32_t r = check_widget(h_widget, ui1_idx);
    if (r != WGLR_OK) return r;
    // In "wm_thread" (a free callback or a destroy handler) or under a
    // framework lock the animation list lock cannot be taken: later.
    if (wgl_cur_thread_is_mw_thread() || holds(Rank::kHierarchy) || holds(Rank::kInstance) || holds(Rank::kWidget)) {
        // Gone since the check: its free callback deferred the end already.
        if (const uint32_t serial = live_serial_of(h_widget); serial != 0) anim_defer_end(h_widget, serial);
        return WGLR_OK;
    }
    Updates u;
    GL_RECT_T fin{};
    if (finished_take(h_widget, ui1_idx, &fin)) u.add_canvas_rect(h_widget, fin, true);
    (void)record_cmd(h_widget, ui1_idx, WGL_CMD_ANIM_RESET, nullptr, nullptr);  // a widget gone has nothing to reset
    u.paint();
    Guard ga(Rank::kAnimList);
    if (!ga.ok()) return WGLR_LOCK_FAILED;
    remove_widget(h_widget, ui1_idx);
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_end_animation(HANDLE_T h_widget) { return wgl_end_animation(h_widget, 0); }

TVMW_API int32_t wgl_anim_dispatch_tick(void *pv_entry, void *pv_record) {
    uint32_t ui4_entry = static_cast<uint32_t>(as_word(pv_entry));
    uint32_t ui4_rec = static_cast<uint32_t>(as_word(pv_record));
    if (ui4_entry == 0 || ui4_rec == 0 || !g_drv.b_ready.load(std::memory_order_acquire)) return WGLR_KEY_SKIPPED;
    constexpr uint32_t kChunk = 64;
    TickWork work[kChunk];
    uint32_t n = 0;
    uint32_t seq = 0;
    {
        Guard ga(Rank::kAnimList);
        if (!ga.ok()) return WGLR_LOCK_FAILED;
        AnimEntry *e = entry_by_id(ui4_entry);
        TickRec rec{};
        if (e == nullptr || !take_record(e, ui4_rec, &rec)) {
            // A record of an entry already gone changes nothing; one never
            // handed out is refused.
            return (e == nullptr && ui4_rec <= g_drv.ui4_next_rec) ? WGLR_OK : WGLR_KEY_SKIPPED;
        }
        {
            Guard g(Rank::kWidget);
            if (!g.ok()) return WGLR_LOCK_FAILED;
            int32_t err = WGLR_NO_APP;
            App *a = app_of_caller(&err);
            if (a == nullptr) return WGLR_NO_APP;
            if (a->h_app != e->h_app || a->ui4_serial != e->ui4_app_serial || rec.ui1_gen != e->ui1_gen) {
                return WGLR_NO_APP;
            }
        }
        e->b_consumed = 1;
        seq = rec.ui4_seq;
        for (WidgetRec *r = e->pt_first; r != nullptr && n < kChunk; r = r->pt_next) {
            work[n++] = TickWork{r->h_widget, r->ui4_serial, r->ui1_idx, {}, false};
        }
    }
    Updates u;
    bool b_any = false;
    for (uint32_t i = 0; i < n; ++i) {
        work[i].b_applied =
            apply_tick(work[i].h_widget, work[i].ui4_serial, work[i].ui1_idx, seq, &work[i].t_report, u);
        b_any = b_any || work[i].b_applied;
    }
    if (b_any) {
        u.paint();
        Callbacks cbs;
        for (uint32_t i = 0; i < n; ++i) (void)conclude(work[i], cbs);  // the ended ones stay until ended
        cbs.call();
    }
    // A tick taken late can come before an animation begun meanwhile (a key
    // handled first): nothing applied, yet that animation still waits for
    // its ticks, and the entry stays active for them.
    bool b_waiting = false;
    for (uint32_t i = 0; i < n && !b_any && !b_waiting; ++i)
        b_waiting = record_running(work[i].h_widget, work[i].ui4_serial, work[i].ui1_idx);
    Guard ga(Rank::kAnimList);
    if (!ga.ok()) return WGLR_LOCK_FAILED;
    AnimEntry *e = entry_by_id(ui4_entry);
    if (e == nullptr) return WGLR_OK;
    // The records of a widget gone: its value may name another object
    // (another widget even) by now, so the widget is known by its serial.
    for (uint32_t i = 0; i < n; ++i) {
        if (live_serial_of(work[i].h_widget) != work[i].ui4_serial) {
            remove_widget(work[i].h_widget, 2, work[i].ui4_serial);
        }
    }
    if (!b_any && !b_waiting && (e = entry_by_id(ui4_entry)) != nullptr) e->b_active = 0;  // no ticks until a begin
    return WGLR_OK;
}

}  // extern "C"
