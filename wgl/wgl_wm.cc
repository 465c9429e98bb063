// "wm_thread": serves what must not run in the caller (queued repaints,
// merged; widget and app destruction; screen-size changes; deferred
// refreshes). It keeps at most one pending repaint, receiving without
// waiting while one is pending and painting it when the queue runs empty.
// Client code it runs (an app notify, a widget procedure, a destroy slot, a
// paint) may end it: a successor runs the entry again, finishes the message
// its predecessor was serving and serves the queue on (wgl_own_thread.h),
// with the pending repaint.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "util/never_destroyed.h"
#include "wgl/wgl_anim_drv.h"
#include "wgl/wgl_app.h"
#include "wgl/wgl_key.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_own_thread.h"
#include "x_dbg.h"
#include "x_msg_q.h"
#include "x_sema.h"
#include "x_thread.h"

namespace tvmw::wgl {

namespace {

// Test kit hooks: one relaxed load each when unused.
std::atomic<WGL_PAINT_OBSERVER_FCT_T> g_observer{nullptr};
std::atomic<void *> g_observer_tag{nullptr};
std::atomic<WGL_PAINTED_OBSERVER_FCT_T> g_painted{nullptr};
std::atomic<void *> g_painted_tag{nullptr};
std::atomic<bool> g_paused{false};
// The waits of "wm_thread" (held by a pause, or for the notify rounds of a
// sync) outlive the exit handlers: the process may end while the thread
// waits, and a condition variable destroyed under a waiter blocks the exit
// in its destructor until the wait ends, if ever. They are made on first
// use: a host may pause the manager from its own static initialisers, before
// this file's have run.
struct Wait {
    std::mutex mu;
    std::condition_variable cv;
};
Wait &pause_wait() {
    static util::NeverDestroyed<Wait> w;
    return *w;
}

// Notify rounds in two generations: a sync starts a new one and waits for
// the old one to end. A round counts itself before it looks its app up, so
// one that could still see an app removed before the sync is waited for.
std::atomic<uint32_t> g_round_gen{0};
std::atomic<int32_t> g_rounds[2];
std::atomic<bool> g_round_waiter{false};
Wait &round_wait() {
    static util::NeverDestroyed<Wait> w;
    return *w;
}

// "wm_thread" only: the generation whose end a sync waits for, when one
// has not ended in time (the next sync waits for it first).
bool g_round_open = false;
uint32_t g_round_slot = 0;

// The thread's part in a sync's answer: "wm_thread" itself, and a notify
// round under way on this thread. A sync asked for from either would wait
// for the very call it is made from.
thread_local bool t_wm_thread = false;
thread_local uint32_t t_rounds_here = 0;

// A sync, held by its waiter and by "wm_thread" (through the message); the
// last of the two to let go frees it. "wm_thread" unlocks the semaphore only
// while the waiter still waits, and whoever the state names deletes it: the
// waiter once answered, or once "wm_thread" has passed without an answer;
// "wm_thread" once the waiter has given up. A handle deleted while
// "wm_thread" could still unlock it might already be someone else's
// semaphore on a host that hands freed handle values out again at once.
struct WmSyncRec {
    enum State : uint8_t { kWaiting, kAnswered, kPassed, kGaveUp };
    HANDLE_T h_sema = NULL_HANDLE;
    std::atomic<int32_t> i4_refs{2};
    std::mutex mu;  // orders the unlock against the waiter's giving up
    State e_state = kWaiting;
    std::atomic<bool> b_gave_up{false};  // e_state is kGaveUp: read without the lock
};

void sync_release(WmSyncRec *s) {
    if (s->i4_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete s;
}

void sync_delete_sema(WmSyncRec *s) {
    (void)x_sema_delete(s->h_sema);  // a semaphore nobody else touches now: a failure changes nothing
}

// "wm_thread", done with the sync: the answer when the rounds ended and
// the waiter still waits.
void sync_done(WmSyncRec *s, bool b_answer) {
    bool b_delete = false;
    {
        std::lock_guard<std::mutex> lk(s->mu);
        if (s->e_state == WmSyncRec::kGaveUp) {
            b_delete = true;
        } else if (b_answer && x_sema_unlock(s->h_sema) == OSR_OK) {
            s->e_state = WmSyncRec::kAnswered;
        } else {
            s->e_state = WmSyncRec::kPassed;
        }
    }
    if (b_delete) sync_delete_sema(s);
    sync_release(s);
}

// The waiter, after its wait (b_woken: the semaphore was taken): true when
// answered. Unless "wm_thread" still has the sync, the waiter deletes the
// semaphore; otherwise "wm_thread" stops waiting for notify rounds for it.
bool sync_wait_end(WmSyncRec *s, bool b_woken) {
    WmSyncRec::State e;
    {
        std::lock_guard<std::mutex> lk(s->mu);  // also: an unlock that woke the waiter has returned
        e = s->e_state;
        if (!b_woken && e == WmSyncRec::kWaiting) {
            s->e_state = WmSyncRec::kGaveUp;
            s->b_gave_up.store(true);
        }
    }
    if (e != WmSyncRec::kWaiting) {
        sync_delete_sema(s);
    } else if (!b_woken) {
        { std::lock_guard<std::mutex> lk(round_wait().mu); }  // a rounds wait sees the flag, or is waiting and is woken
        round_wait().cv.notify_all();
    }
    sync_release(s);
    return e == WmSyncRec::kAnswered;
}

// The waiter's wait: true once "wm_thread" is done with the sync (its token
// taken). A token that came with no answer is not its own: a late unlock of a semaphore
// deleted before, whose handle value this one now has on a host that hands
// freed values out again at once (another thread's sync that gave up). The
// wait goes on until its deadline.
bool sync_wait(WmSyncRec *s, uint32_t ui4_timeout_ms) {
    const auto t_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ui4_timeout_ms);
    for (uint32_t ms = ui4_timeout_ms;;) {
        if (x_sema_lock_timeout(s->h_sema, ms) != OSR_OK) return false;
        {
            std::lock_guard<std::mutex> lk(s->mu);
            if (s->e_state != WmSyncRec::kWaiting) return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t_end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        ms = static_cast<uint32_t>(std::min<int64_t>(left.count(), ui4_timeout_ms));
    }
}

bool round_slot_ended(std::chrono::steady_clock::time_point t_end, const std::atomic<bool> &b_gave_up) {
    std::unique_lock<std::mutex> lk(round_wait().mu);
    g_round_waiter.store(true);
    (void)round_wait().cv.wait_until(lk, t_end, [&] { return g_rounds[g_round_slot].load() == 0 || b_gave_up.load(); });
    g_round_waiter.store(false);
    const bool b_ended = g_rounds[g_round_slot].load() == 0;
    g_round_open = !b_ended;
    return b_ended;
}

// "wm_thread": false when the rounds begun before did not end in time (or
// before the waiter gave up).
bool rounds_ended(uint32_t ui4_timeout_ms, const std::atomic<bool> &b_gave_up) {
    const auto t_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ui4_timeout_ms);
    if (g_round_open && !round_slot_ended(t_end, b_gave_up)) return false;
    g_round_slot = g_round_gen.fetch_add(1) & 1u;  // the slot new rounds take has ended
    // Open until its wait has seen it end: a successor of a thread cancelled
    // inside that wait waits for the same slot before it opens another.
    g_round_open = true;
    return round_slot_ended(t_end, b_gave_up);
}

struct Pending {
    bool b_set = false;
    Canvas *pt_canvas = nullptr;
    GL_RECT_T t_rect{};
};

uint64_t area(const GL_RECT_T &r) {
    return static_cast<uint64_t>(static_cast<int64_t>(r.i4_right) - r.i4_left) *
           static_cast<uint64_t>(static_cast<int64_t>(r.i4_bottom) - r.i4_top);
}

// The serving thread's alone; a successor starts once its predecessor is
// done with it.
Pending g_pending;

void flush(Pending &p) {
    if (!p.b_set) return;
    p.b_set = false;
    (void)paint_canvas(p.pt_canvas, p.t_rect, false);  // a failed paint has no caller to tell
}

// A region enters the pending repaint: clipped to its canvas first (an empty
// result is dropped), merged with a pending one of the same canvas when the
// two areas together cover their bounding rectangle.
void add_region(Pending &p, Canvas *c, GL_RECT_T r) {
    if (c == nullptr) return;
    {
        Guard g(Rank::kWidget);
        if (!g.ok()) return;
        r.i4_left = std::max(r.i4_left, 0);
        r.i4_top = std::max(r.i4_top, 0);
        r.i4_right = static_cast<int32_t>(std::min<int64_t>(r.i4_right, c->ui4_width));
        r.i4_bottom = static_cast<int32_t>(std::min<int64_t>(r.i4_bottom, c->ui4_height));
    }
    if (rect_empty(r)) return;
    if (!p.b_set) {
        p = Pending{true, c, r};
        return;
    }
    if (p.pt_canvas == c) {
        GL_RECT_T u = rect_bound(p.t_rect, r);
        if (area(p.t_rect) + area(r) >= area(u)) {
            p.t_rect = u;
            return;
        }
    }
    flush(p);
    p = Pending{true, c, r};
}

// A screen-size change: its apps are those with a branch on the canvas as
// it begins (each marked with the change's number), told in the canvas's
// order, each once. An app is marked told before its notify is called, so a
// successor of a notify that ended the thread tells exactly the rest, however
// the order changed meanwhile; an app unregistered meanwhile is not told.
// The numbers are "wm_thread"'s alone, never 0.
uint32_t g_resize_round = 0;

uint32_t screen_resize_begin(Canvas *c) {
    if (++g_resize_round == 0) ++g_resize_round;
    Guard g(Rank::kWidget);
    if (!g.ok()) return g_resize_round;
    for (App *a = g_mgr.pt_app_first; a != nullptr; a = a->pt_next) a->ui4_resize_round = 0;
    for (Branch *b = c->pt_branch_first; b != nullptr; b = b->pt_next) {
        if (b->pt_app != nullptr) b->pt_app->ui4_resize_round = g_resize_round;
    }
    return g_resize_round;
}

void screen_resize_tell(Canvas *c, uint32_t ui4_round, uint32_t ui4_size) {
    for (;;) {
        // The notify function, taken under the lock and called after it.
        WGL_APP_NFY_FCT_T pf = nullptr;
        {
            Guard g(Rank::kWidget);
            if (!g.ok()) return;
            for (Branch *b = c->pt_branch_first; b != nullptr && pf == nullptr; b = b->pt_next) {
                App *a = b->pt_app;
                if (a == nullptr || a->ui4_resize_round != ui4_round || a->ui4_resize_told == ui4_round) continue;
                a->ui4_resize_told = ui4_round;
                if ((a->ui2_flags & kAppGoing) == 0) pf = a->pf_nfy;
            }
        }
        if (pf == nullptr) return;
        CalloutGuard cg("app notify (screen resize)");
        (void)pf(WGL_MSG_SCREEN_RESIZE, reinterpret_cast<void *>(static_cast<uintptr_t>(ui4_size)), nullptr);
    }
}

void refresh(Pending &p, Canvas *c) {
    Canvas *shadow = nullptr;
    GL_RECT_T r{};
    {
        Guard g(Rank::kWidget);
        if (!g.ok() || c == nullptr || c->pt_shadow == nullptr) return;
        shadow = c->pt_shadow;
        if (c->b_shown || shadow->b_shown) return;
        c->b_full_refresh = shadow->b_full_refresh = 1;
        c->b_switch_pending = shadow->b_switch_pending = 0;
        r = GL_RECT_T{0, 0, static_cast<int32_t>(std::min<uint32_t>(shadow->ui4_width, INT32_MAX)),
                      static_cast<int32_t>(std::min<uint32_t>(shadow->ui4_height, INT32_MAX))};
    }
    add_region(p, shadow, r);
}

// The message "wm_thread" serves and how far it got, outside the thread's
// stack: when client code it runs (a notify, a procedure, a destroy slot, a
// paint) ends the thread, the successor finishes the message before it
// receives the next. Each step that calls client code is counted before the
// call, so nothing is called twice; the steps in between are redone (a flush
// clears the pending repaint before it paints, so a repaint's region is
// added again, and a sync's flush finds nothing). The serving thread's alone.
struct InFlight {
    bool b_on = false;
    WmMsg m{};
    uint8_t ui1_step = 0;    // 0: not begun; 1: the part that calls client code begun
    Teardown t_tear;         // kWmDestroyWidget, kWmDestroyAppWidgets
    AppRemoval t_app;        // kWmAppRemoved
    uint32_t ui4_round = 0;  // kWmScreenResize
    GL_RECT_T t_dirty{};     // a destruction's region, once done
    Canvas *pt_dirty_canvas = nullptr;
};
InFlight &in_flight() {
    static util::NeverDestroyed<InFlight> f;
    return *f;
}

void serve(Pending &p, InFlight &f) {
    const WmMsg &m = f.m;
    switch (m.ui4_kind) {
    case kWmRepaint: add_region(p, m.pt_canvas, m.t_rect); break;
    case kWmDestroyWidget:
    case kWmDestroyAppWidgets: {
        const bool b_list = m.ui4_kind == kWmDestroyAppWidgets;
        if (f.ui1_step == 0) {
            f.ui1_step = 1;
            f.t_tear.start(b_list, m.h_widget, m.ui4_flag != 0);
        }
        if (f.t_tear.e_step != Teardown::kIdle) {
            teardown_run(f.t_tear);
            f.t_dirty = f.t_tear.t_dirty;
            f.pt_dirty_canvas = b_list ? m.pt_canvas : f.t_tear.pt_canvas;
            f.t_tear.e_step = Teardown::kIdle;
        }
        if (m.ui4_flag != 0) add_region(p, f.pt_dirty_canvas, f.t_dirty);
        break;
    }
    case kWmAppRemoved:
        if (f.ui1_step == 0) {
            flush(p);
            f.ui1_step = 1;
            f.t_app.begin(m.pt_app);
        }
        app_removal_run(f.t_app);
        break;
    case kWmScreenResize:
        if (f.ui1_step == 0) {
            f.ui1_step = 1;
            f.ui4_round = screen_resize_begin(m.pt_canvas);
        }
        screen_resize_tell(m.pt_canvas, f.ui4_round, m.ui4_size);
        break;
    case kWmTimer:
        if (f.ui1_step == 0) {
            f.ui1_step = 1;  // delivered once
            wm_timer_expired(m.h_timer, m.ui4_gen);
        }
        break;
    case kWmRefresh: refresh(p, m.pt_canvas); break;
    case kWmSync: {
        auto *s = static_cast<WmSyncRec *>(m.pv_sync);
        flush(p);
        // Ticks stop for apps whose widgets went before; notifies begun on
        // other threads before now return before the waiter is told.
        anim_drain_deferred();
        sync_done(s, !s->b_gave_up.load() && rounds_ended(m.ui4_size, s->b_gave_up));
        break;
    }
    default: break;
    }
}

// The message in flight served to its end, then what its serving may have
// left: expiries that met a full queue, ends deferred under locks.
void finish(Pending &p, InFlight &f) {
    serve(p, f);
    f.b_on = false;
    wm_timer_rescan();
    anim_drain_deferred();
    if (f.m.ui4_kind != kWmSync) trace(WGL_TRACE_WM_SERVED, f.m.ui4_kind);
}

}  // namespace

NotifyRound::NotifyRound() : ui4_slot_(g_round_gen.load() & 1u) {
    g_rounds[ui4_slot_].fetch_add(1);
    ++t_rounds_here;
}

NotifyRound::~NotifyRound() {
    --t_rounds_here;
    if (g_rounds[ui4_slot_].fetch_sub(1) == 1 && g_round_waiter.load()) {
        std::lock_guard<std::mutex> lk(round_wait().mu);
        round_wait().cv.notify_all();
    }
}

bool rect_empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }

GL_RECT_T rect_bound(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::min(a.i4_left, b.i4_left), std::min(a.i4_top, b.i4_top), std::max(a.i4_right, b.i4_right),
                     std::max(a.i4_bottom, b.i4_bottom)};
}

void report_paint(const Canvas *pt_canvas, const GL_RECT_T &t_rect, bool b_sync) {
    WGL_PAINT_OBSERVER_FCT_T pf = g_observer.load(std::memory_order_acquire);
    if (pf != nullptr) {
        pf(g_observer_tag.load(std::memory_order_acquire), pt_canvas->h_canvas, &t_rect, b_sync ? TRUE : FALSE);
    }
}

bool painted_observed() { return g_painted.load(std::memory_order_relaxed) != nullptr; }

void report_painted(const Canvas *pt_canvas, const WglPainted *pt_painted, uint32_t ui4_count) {
    WGL_PAINTED_OBSERVER_FCT_T pf = g_painted.load(std::memory_order_acquire);
    if (pf == nullptr) return;
    void *pv_tag = g_painted_tag.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < ui4_count; ++i)
        pf(pv_tag, pt_canvas->h_canvas, pt_painted[i].h_widget, pt_painted[i].ui2_state);
}

OwnThread &wm_thread_owner() {
    static util::NeverDestroyed<OwnThread> t("wm_thread", wm_thread_main, g_mgr.h_wm_thread);
    return *t;
}

int32_t wm_post(const WmMsg &t_msg) {
    if (wm_thread_owner().gone()) return OSR_NOT_EXIST;
    const int32_t r = x_msg_q_send(g_mgr.h_wm_q, &t_msg, sizeof(t_msg), kWmPriority);
    if (r == OSR_OK && t_msg.ui4_kind != kWmSync) trace(WGL_TRACE_WM_POSTED, t_msg.ui4_kind);
    return r;
}

int32_t wm_post_retry(const WmMsg &t_msg) {
    for (int i = 0;; ++i) {
        int32_t r = wm_post(t_msg);
        if (r == OSR_OK) return WGLR_OK;
        if (r != OSR_TOO_MANY || i == 10) return WGLR_OS_FAILED;
        (void)x_thread_delay(10);  // a delay that fails only shortens the wait
    }
}

void wm_thread_main(void *pv_arg) {
    HANDLE_T h_q = NULL_HANDLE;
    std::memcpy(&h_q, static_cast<const unsigned char *>(pv_arg) + sizeof(HANDLE_T), sizeof(h_q));
    t_wm_thread = true;
    Pending &p = g_pending;
    InFlight &f = in_flight();
    bool b_logged = false;
    auto hold = [] {
        if (!g_paused.load(std::memory_order_acquire)) return;
        std::unique_lock<std::mutex> lk(pause_wait().mu);
        pause_wait().cv.wait(lk, [] { return !g_paused.load(std::memory_order_acquire); });
    };
    // What a predecessor ended inside: the rest of its message, expiries
    // flagged for a re-scan, ends deferred.
    if (f.b_on) {
        hold();
        finish(p, f);
    }
    wm_timer_rescan(true);
    anim_drain_deferred();
    for (;;) {
        hold();
        size_t z = sizeof(f.m);
        uint16_t idx = 0;
        int32_t r = x_msg_q_receive(&idx, &f.m, &z, &h_q, 1, p.b_set ? X_MSGQ_OPTION_NOWAIT : X_MSGQ_OPTION_WAIT);
        if (r == OSR_NO_MSG) {
            flush(p);
            continue;
        }
        if (r != OSR_OK) {
            if (!b_logged) x_dbg_stmt("wm_thread: receive failed <%d>\n", static_cast<int>(r));
            b_logged = true;
            flush(p);
            (void)x_thread_delay(10);  // no spin on a broken queue
            continue;
        }
        f.ui1_step = 0;
        f.b_on = true;
        hold();  // a message that arrived while the thread waited is held too
        finish(p, f);
    }
}

}  // namespace tvmw::wgl

using namespace tvmw::wgl;

extern "C" {

TVMW_API void wgl_set_paint_observer(WGL_PAINT_OBSERVER_FCT_T pf_observer, void *pv_tag) {
    g_observer_tag.store(pv_tag, std::memory_order_release);
    g_observer.store(pf_observer, std::memory_order_release);
}

TVMW_API void wgl_set_painted_observer(WGL_PAINTED_OBSERVER_FCT_T pf_observer, void *pv_tag) {
    g_painted_tag.store(pv_tag, std::memory_order_release);
    g_painted.store(pf_observer, std::memory_order_release);
}

TVMW_API int32_t wgl_wm_pause(BOOL_T b_pause) {
    {
        std::lock_guard<std::mutex> lk(pause_wait().mu);
        g_paused.store(b_pause != 0, std::memory_order_release);
    }
    pause_wait().cv.notify_all();
    return WGLR_OK;
}

TVMW_API int32_t wgl_wm_sync(uint32_t ui4_timeout_ms) {
    if (!g_mgr.b_ready.load(std::memory_order_acquire)) return WGLR_NOT_ALLOWED;
    // It would wait for itself: refused at once rather than holding
    // "wm_thread", or the notify's thread, for the whole time-out. So is a
    // caller holding a framework lock (a procedure inside a synchronous
    // paint): "wm_thread" needs it to serve what was queued before.
    if (t_wm_thread || t_rounds_here != 0 || holds_framework_lock()) return WGLR_NOT_ALLOWED;
    // A notify ended the thread and no successor could start: nothing would answer.
    if (!wm_thread_owner().ensure()) return WGLR_OS_FAILED;
    auto *s = new (std::nothrow) WmSyncRec;
    if (s == nullptr) return WGLR_OUT_OF_MEMORY;
    if (x_sema_create(&s->h_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) != OSR_OK) {
        delete s;
        return WGLR_OS_FAILED;
    }
    WmMsg m{};
    m.ui4_kind = kWmSync;
    m.ui4_size = ui4_timeout_ms;  // how long "wm_thread" waits for notifies under way
    m.pv_sync = s;
    // A full queue (a test that filled it) is waited out until the deadline,
    // as the widget cores' syncs do: ten tries 10 ms apart lost to a manager
    // thread that resumed late on a loaded machine under qemu-arm. On the
    // wall clock: the OS layer's may be the kit's manual one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ui4_timeout_ms);
    int32_t r;
    while ((r = wm_post(m)) == OSR_TOO_MANY && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (r != OSR_OK) {
        sync_done(s, false);  // for "wm_thread", which never gets the message
        (void)sync_wait_end(s, false);
        return WGLR_OS_FAILED;
    }
    return sync_wait_end(s, sync_wait(s, ui4_timeout_ms)) ? WGLR_OK : WGLR_OS_FAILED;
}

}  // extern "C"
