// The test kit's key road helpers: the trace ring, app threads that
// dispatch what their notify function posts, and a painting test widget
// type with a message log and a latch.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "x_gl_draw.h"
#include "x_handle.h"
#include "x_thread.h"
#include "x_wgl.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

#include "testkit/wgl_testkit_settle.h"
#include "util/never_destroyed.h"

namespace {

// ---- Trace ring: slots claimed by an atomic counter, each published by
// its sequence number so that a reader skips slots being written.
struct Slot {
    std::atomic<uint64_t> seq{0};  // claim number + 1 once written
    std::atomic<uint32_t> point{0};
    std::atomic<uint32_t> arg{0};
    std::atomic<uint64_t> ns{0};
};
std::array<Slot, WGL_TEST_TRACE_RING> g_ring;
std::atomic<uint64_t> g_next{0};
std::atomic<uint64_t> g_base{0};  // claims before this one are forgotten

uint64_t now_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::atomic<bool> g_ring_on{false};

// ---- Settling: what the manager's threads report through the trace hook.
std::mutex g_smu;
// Never destroyed: a host's test may end while a thread waits on it.
tvmw::util::NeverDestroyed<std::condition_variable> g_scv;
uint64_t g_anim_wakes = 0;   // under g_smu
uint64_t g_anim_passes = 0;  // under g_smu
std::atomic<uint64_t> g_wm_served{0};
std::atomic<uint64_t> g_wm_posted{0};
// Posts covered by the last sync of "wm_thread": with none since, it has
// nothing to serve or paint, and the sync (a semaphore made and deleted)
// is left out.
std::atomic<uint64_t> g_wm_posted_synced{UINT64_MAX};
std::atomic<uint64_t> g_app_items{0};  // items the app threads took up
std::atomic<bool> g_counting{false};

// One hook for both users: the key road's points go to the ring while it
// records, the threads' points to the counts.
void kit_hook(uint32_t ui4_point, uint32_t ui4_arg) {
    if (ui4_point < WGL_TRACE_POINTS) {
        if (g_ring_on.load(std::memory_order_relaxed)) x_wgl_test_trace_mark(ui4_point, ui4_arg);
        return;
    }
    if (ui4_point == WGL_TRACE_WM_SERVED) {
        g_wm_served.fetch_add(1);
        return;
    }
    if (ui4_point == WGL_TRACE_WM_POSTED) {
        g_wm_posted.fetch_add(1);
        return;
    }
    if (ui4_point != WGL_TRACE_ANIM_WAKE && ui4_point != WGL_TRACE_ANIM_PASS) return;
    std::lock_guard<std::mutex> lk(g_smu);
    ++(ui4_point == WGL_TRACE_ANIM_WAKE ? g_anim_wakes : g_anim_passes);
    g_scv->notify_all();
}

// "wm_thread" synced from a kit thread of its own, so that the wait has a
// deadline in real time (under manual time the sync's own time-out never
// passes while the test waits). Never destroyed: the thread may still wait
// for a held "wm_thread" when the program ends.
struct WmSyncer {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t asked = 0;
    uint64_t done = 0;
    bool started = false;
};
WmSyncer &g_syncer = *new WmSyncer;

void syncer_main() {
    std::unique_lock<std::mutex> lk(g_syncer.mu);
    for (;;) {
        g_syncer.cv.wait(lk, [] { return g_syncer.asked > g_syncer.done; });
        const uint64_t target = g_syncer.asked;
        lk.unlock();
        (void)wgl_wm_sync(0xFFFFFFFFu);  // answers at once when the manager is not running
        lk.lock();
        g_syncer.done = target;
        g_syncer.cv.notify_all();
    }
}

bool wm_sync_until(std::chrono::steady_clock::time_point t_end) {
    std::unique_lock<std::mutex> lk(g_syncer.mu);
    if (!g_syncer.started) {
        std::thread(syncer_main).detach();
        g_syncer.started = true;
    }
    const uint64_t mine = ++g_syncer.asked;
    g_syncer.cv.notify_all();
    return g_syncer.cv.wait_until(lk, t_end, [&] { return g_syncer.done >= mine; });
}

// ---- App threads.
struct AppSlot {
    std::mutex mu;
    std::condition_variable cv;
    struct Item {
        void (*pf_fn)(void *);
        void *pv_arg;
        WGL_TEST_EVENT_T t_ev;
    };
    std::deque<Item> q;
    std::vector<WGL_TEST_EVENT_T> events;
    bool b_stop = false;
    bool b_exited = false;
    bool b_dispatch = true;
    bool b_busy = false;    // an item taken up and not finished
    uint64_t ui8_done = 0;  // tasks finished
    HANDLE_T h_thread = NULL_HANDLE;
    void *pv_thread = nullptr;  // the thread's record, as its handle names it
    HANDLE_T h_app = NULL_HANDLE;
};
// Never destroyed: a program may end with an app thread still waiting on its
// condition variable, and destroying one with a waiter blocks the exit.
std::array<AppSlot, WGL_TEST_MAX_APPS> &g_apps = *new std::array<AppSlot, WGL_TEST_MAX_APPS>;
std::atomic<uint32_t> g_app_count{0};

void post(uint32_t i, const AppSlot::Item &it) {
    AppSlot &a = g_apps[i];
    std::lock_guard<std::mutex> lk(a.mu);
    a.q.push_back(it);
    a.cv.notify_all();
}

template <uint32_t I>
int32_t app_nfy(uint32_t ui4_msg, void *pv1, void *pv2) {
    post(I, AppSlot::Item{
                nullptr, nullptr,
                WGL_TEST_EVENT_T{ui4_msg, reinterpret_cast<uintptr_t>(pv1), reinterpret_cast<uintptr_t>(pv2), 1}});
    return 0;
}

constexpr WGL_APP_NFY_FCT_T g_nfys[WGL_TEST_MAX_APPS] = {app_nfy<0>, app_nfy<1>, app_nfy<2>, app_nfy<3>,
                                                         app_nfy<4>, app_nfy<5>, app_nfy<6>, app_nfy<7>};

void app_main(void *pv) {
    uint32_t i = 0;
    std::memcpy(&i, pv, sizeof(i));
    AppSlot &a = g_apps[i];
    std::unique_lock<std::mutex> lk(a.mu);
    for (;;) {
        a.cv.wait(lk, [&] { return !a.q.empty() || a.b_stop; });
        if (a.q.empty()) break;
        AppSlot::Item it = a.q.front();
        a.q.pop_front();
        a.b_busy = true;
        g_app_items.fetch_add(1);
        const bool b_dispatch = a.b_dispatch;
        lk.unlock();
        if (it.pf_fn != nullptr) {
            it.pf_fn(it.pv_arg);
        } else if (b_dispatch) {
            it.t_ev.i4_ret = x_wgl_dispatch_event(it.t_ev.ui4_msg, reinterpret_cast<void *>(it.t_ev.z_param1),
                                                  reinterpret_cast<void *>(it.t_ev.z_param2));
        }
        lk.lock();
        if (it.pf_fn != nullptr) {
            ++a.ui8_done;
        } else {
            a.events.push_back(it.t_ev);
        }
        a.b_busy = false;
        a.cv.notify_all();
    }
    a.b_exited = true;
    a.cv.notify_all();
}

// True while h names the thread record pv, or a thread handle whose free
// is under way (its record detached, the value not yet free). Once freed,
// the value may name another object, a thread among them.
bool names_thread(HANDLE_T h, void *pv) {
    HANDLE_TYPE_T e_type = 0;
    void *pv_obj = nullptr;
    return h != NULL_HANDLE && handle_get_type_obj(h, &e_type, &pv_obj) == HR_OK && e_type == HT_OS_THREAD &&
           (pv_obj == pv || pv_obj == nullptr);
}

struct RegArg {
    uint32_t i;
    int32_t ret;
};
void do_register(void *pv) {
    auto *r = static_cast<RegArg *>(pv);
    AppSlot &a = g_apps[r->i];
    (void)x_thread_self(&a.h_thread);  // an OS-layer thread: it has a handle
    HANDLE_TYPE_T e_type = 0;
    if (handle_get_type_obj(a.h_thread, &e_type, &a.pv_thread) != HR_OK || e_type != HT_OS_THREAD) {
        a.pv_thread = nullptr;
    }
    r->ret = x_wgl_register(g_nfys[r->i], &a.h_app);
}

// ---- Painter type.
std::mutex g_pmu;
// Never destroyed: a painter held by the latch may wait when the program ends.
tvmw::util::NeverDestroyed<std::condition_variable> g_pcv;
std::vector<WGL_TEST_MSG_T> g_plog;
std::atomic<uint32_t> g_normal{0xFF202020u};
std::atomic<uint32_t> g_focused{0xFFE0A000u};
std::atomic<int32_t> g_key_answer{0};
uint32_t g_latch_msg = 0;  // under g_pmu
// Notification recorder (under g_pmu): every notify a painter receives, and
// the state each painter last painted with.
std::vector<WGL_TEST_NOTIFY_T> g_nlog;
std::vector<std::pair<HANDLE_T, uint32_t>> g_painted_state;
uint32_t g_nseq = 0;

uint32_t last_painted_state(HANDLE_T h) {
    for (const auto &e : g_painted_state) {
        if (e.first == h) return e.second;
    }
    return WGL_TEST_NO_STATE;
}
// Under g_pmu: the state a widget last painted with.
void note_state_locked(HANDLE_T h_widget, uint32_t ui4_state) {
    for (auto &e : g_painted_state) {
        if (e.first == h_widget) {
            e.second = ui4_state;
            return;
        }
    }
    g_painted_state.emplace_back(h_widget, ui4_state);
}
bool g_latch_held = false;
bool g_latch_open = false;

int32_t painter_create(void **ppv_inst, const WGL_CREATE_INFO_T *) {
    *ppv_inst = nullptr;
    return 0;
}
int32_t painter_destroy(void *) { return 0; }

int32_t painter_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv1, void *pv2) {
    // Opaque fills: the paint pass need not compose it (the query is not logged).
    if (ui4_msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
        if (pv2 != nullptr) *static_cast<uint8_t *>(pv2) = WGL_PAINT_KIND_OPAQUE_BK;
        return WGLR_OK;
    }
    HANDLE_T h_thread = NULL_HANDLE;
    if (x_thread_self(&h_thread) != 0) h_thread = NULL_HANDLE;
    {
        std::unique_lock<std::mutex> lk(g_pmu);
        g_plog.push_back(WGL_TEST_MSG_T{h_widget, ui4_msg, reinterpret_cast<uintptr_t>(pv1),
                                        reinterpret_cast<uintptr_t>(pv2), h_thread});
        if (ui4_msg == WGL_MSG_PAINT)
            note_state_locked(h_widget, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv2)));
        if (ui4_msg == WGL_MSG_NOTIFY && pv2 != nullptr) {
            const auto h_sender = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(pv1));
            g_nlog.push_back(WGL_TEST_NOTIFY_T{++g_nseq, h_widget, h_sender, *static_cast<const WGL_NOTIFY_T *>(pv2),
                                               last_painted_state(h_sender)});
        }
        g_pcv->notify_all();
        if (g_latch_msg != 0 && ui4_msg == g_latch_msg && !g_latch_held) {
            g_latch_held = true;
            g_latch_open = false;
            g_pcv->notify_all();
            g_pcv->wait(lk, [] { return g_latch_open; });
            g_latch_held = false;
            g_latch_msg = 0;
        }
    }
    if (ui4_msg == WGL_MSG_PAINT) {
        auto h_gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(pv1));
        auto ui4_state = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv2));
        GL_COLOR_T c = x_wgl_test_color((ui4_state & WGL_STATE_FOCUSED) != 0 ? g_focused.load() : g_normal.load());
        GL_RECT_T r{};
        uint32_t flag = 0;
        if (x_wgl_get_update_region(h_widget, &flag, &r) != WGLR_OK) return WGLR_OK;
        (void)x_gl_set_color(h_gc, &c);  // a refused colour paints the last one
        (void)x_gl_fill_rect(h_gc, &r);  // a lost fill shows the canvas colour
        return WGLR_OK;
    }
    if (ui4_msg >= WGL_MSG_KEY_DOWN && ui4_msg <= WGL_MSG_KEY_REPEAT) return g_key_answer.load();
    return WGLR_OK;
}

const WGL_WIDGET_INTF_T g_painter{painter_create, painter_destroy, painter_proc, WGL_INTF_FLAG_FOCUSABLE};

// Every started app thread idle with nothing queued (or gone).
bool apps_idle_until(std::chrono::steady_clock::time_point t_end) {
    const uint32_t n = g_app_count.load();
    for (uint32_t i = 0; i < n; ++i) {
        AppSlot &a = g_apps[i];
        std::unique_lock<std::mutex> lk(a.mu);
        if (!a.cv.wait_until(lk, t_end, [&] { return (a.q.empty() && !a.b_busy) || a.b_exited; })) return false;
    }
    return true;
}

bool kit_holds_a_thread() {
    {
        std::lock_guard<std::mutex> lk(g_pmu);
        if (g_latch_msg != 0 || g_latch_held) return true;
    }
    return tvmw::testkit::wm_paused() || tvmw::testkit::decoder_latched();
}

}  // namespace

void tvmw::testkit::note_painted_state(HANDLE_T h_widget, uint32_t ui4_state) {
    std::lock_guard<std::mutex> lk(g_pmu);
    note_state_locked(h_widget, ui4_state);
}

void tvmw::testkit::settle_counting_on() {
    if (g_counting.exchange(true)) return;
    wgl_set_trace_hook(kit_hook);
}

bool tvmw::testkit::settle() {
    HANDLE_T h_self = NULL_HANDLE;
    if (x_thread_self(&h_self) == OSR_OK || kit_holds_a_thread()) return true;
    const auto t_end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const uint64_t wm0 = g_wm_served.load(), app0 = g_app_items.load();
        uint64_t anim0 = 0;
        {
            // A pass counted before the hook was set may have no wake: at least as many.
            std::unique_lock<std::mutex> lk(g_smu);
            if (!g_scv->wait_until(lk, t_end, [] { return g_anim_passes >= g_anim_wakes; })) return false;
            anim0 = g_anim_passes;
        }
        if (!apps_idle_until(t_end)) return false;
        const uint64_t posted = g_wm_posted.load();
        if (posted != g_wm_posted_synced.load()) {
            if (!wm_sync_until(t_end)) return false;
            g_wm_posted_synced.store(posted);
        }
        std::lock_guard<std::mutex> lk(g_smu);
        if (g_wm_served.load() == wm0 && g_app_items.load() == app0 && g_anim_passes == anim0 &&
            g_anim_wakes <= anim0) {
            return true;
        }
    }
}

extern "C" {

GL_COLOR_T x_wgl_test_color(uint32_t v) {
    GL_COLOR_T c{};
    c.a = static_cast<uint8_t>(v >> 24);
    c.u1.r = static_cast<uint8_t>(v >> 16);
    c.u2.g = static_cast<uint8_t>(v >> 8);
    c.u3.b = static_cast<uint8_t>(v);
    return c;
}

void *x_wgl_test_word(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

uint32_t x_wgl_test_pixel(HANDLE_T h_surface, int32_t i4_x, int32_t i4_y) {
    GL_LOCK_INFO_T info{};
    if (i4_x < 0 || i4_y < 0 || x_gl_surface_lock(h_surface, nullptr, 0, &info) != GLR_OK) return 0;
    uint32_t v = 0;
    const GL_SUBPLANE_T &p = info.at_subplane[0];
    if (static_cast<uint32_t>(i4_x) < p.ui4_width && static_cast<uint32_t>(i4_y) < p.ui4_height) {
        std::memcpy(&v,
                    static_cast<const unsigned char *>(p.pv_bits) + static_cast<size_t>(i4_y) * p.ui4_pitch +
                        static_cast<size_t>(i4_x) * 4,
                    sizeof v);
    }
    (void)x_gl_surface_unlock(h_surface, nullptr);  // locked above; nothing to do when it refuses
    return v;
}

void x_wgl_test_trace_start(void) {
    g_base.store(g_next.load());
    g_ring_on.store(true);
    wgl_set_trace_hook(kit_hook);
}

void x_wgl_test_trace_stop(void) {
    g_ring_on.store(false);
    if (!g_counting.load()) wgl_set_trace_hook(nullptr);
}

void x_wgl_test_trace_mark(uint32_t ui4_point, uint32_t ui4_arg) {
    uint64_t n = g_next.fetch_add(1, std::memory_order_relaxed);
    Slot &s = g_ring[n % WGL_TEST_TRACE_RING];
    s.seq.store(0, std::memory_order_relaxed);
    s.point.store(ui4_point, std::memory_order_relaxed);
    s.arg.store(ui4_arg, std::memory_order_relaxed);
    s.ns.store(now_ns(), std::memory_order_relaxed);
    s.seq.store(n + 1, std::memory_order_release);
}

uint32_t x_wgl_test_trace_get(WGL_TEST_TRACE_T *pt_out, uint32_t ui4_max) {
    uint64_t end = g_next.load(std::memory_order_acquire);
    uint64_t begin = std::max(g_base.load(), end > WGL_TEST_TRACE_RING ? end - WGL_TEST_TRACE_RING : 0);
    uint32_t n = 0;
    for (uint64_t k = begin; k < end && n < ui4_max; ++k) {
        const Slot &s = g_ring[k % WGL_TEST_TRACE_RING];
        if (s.seq.load(std::memory_order_acquire) != k + 1) continue;  // being written, or overwritten
        WGL_TEST_TRACE_T t{s.point.load(std::memory_order_relaxed), s.arg.load(std::memory_order_relaxed),
                           s.ns.load(std::memory_order_relaxed)};
        if (s.seq.load(std::memory_order_acquire) != k + 1) continue;
        if (pt_out != nullptr) pt_out[n] = t;
        ++n;
    }
    return n;
}

int32_t x_wgl_test_apps_start(uint32_t ui4_count) {
    if (ui4_count == 0 || ui4_count > WGL_TEST_MAX_APPS || g_app_count.load() != 0) return WGLR_INV_ARG;
    for (uint32_t i = 0; i < ui4_count; ++i) {
        AppSlot &a = g_apps[i];
        {
            std::lock_guard<std::mutex> lk(a.mu);
            a.q.clear();
            a.events.clear();
            a.b_stop = a.b_exited = false;
            a.b_dispatch = true;
            a.h_thread = a.h_app = NULL_HANDLE;
            a.pv_thread = nullptr;
        }
        static std::atomic<uint32_t> serial{0};
        char name[THREAD_NAME_LEN + 1] = {};
        std::snprintf(name, sizeof name, "wtapp%u", serial.fetch_add(1));
        HANDLE_T h = NULL_HANDLE;
        if (x_thread_create(&h, name, 65536, 128, app_main, sizeof(i), &i) != 0) return WGLR_OS_FAILED;
        g_app_count.store(i + 1);
        RegArg r{i, -99};
        if (x_wgl_test_app_run(i, do_register, &r) != 0 || r.ret != WGLR_OK) return r.ret < 0 ? r.ret : -9;
    }
    return WGLR_OK;
}

void x_wgl_test_apps_stop(void) {
    uint32_t n = g_app_count.exchange(0);
    for (uint32_t i = 0; i < n; ++i) {
        AppSlot &a = g_apps[i];
        if (a.h_app != NULL_HANDLE) (void)x_wgl_unregister(a.h_app);  // its records go in "wm_thread"
        std::unique_lock<std::mutex> lk(a.mu);
        a.b_stop = true;
        a.cv.notify_all();
        (void)a.cv.wait_for(lk, std::chrono::seconds(10), [&] { return a.b_exited; });
    }
    // The threads' handles go once they have returned. A host's handle
    // library may hand a freed value out again at once: the handle is ours
    // while it still names the thread record it named at the start.
    for (uint32_t i = 0; i < n; ++i) {
        // A pause on the real clock: under manual time a thread delay would wait for a tick.
        for (int k = 0; k < 10000 && names_thread(g_apps[i].h_thread, g_apps[i].pv_thread); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

uint32_t x_wgl_test_apps_count(void) { return g_app_count.load(); }
HANDLE_T x_wgl_test_app_thread(uint32_t i) { return i < WGL_TEST_MAX_APPS ? g_apps[i].h_thread : NULL_HANDLE; }
HANDLE_T x_wgl_test_app(uint32_t i) { return i < WGL_TEST_MAX_APPS ? g_apps[i].h_app : NULL_HANDLE; }

int32_t x_wgl_test_app_run(uint32_t i, void (*pf_fn)(void *), void *pv_arg) {
    if (i >= g_app_count.load() || pf_fn == nullptr) return WGLR_INV_ARG;
    AppSlot &a = g_apps[i];
    std::unique_lock<std::mutex> lk(a.mu);
    const uint64_t want = a.ui8_done + 1 +
                          static_cast<uint64_t>(std::count_if(
                              a.q.begin(), a.q.end(), [](const AppSlot::Item &it) { return it.pf_fn != nullptr; }));
    a.q.push_back(AppSlot::Item{pf_fn, pv_arg, {}});
    a.cv.notify_all();
    return a.cv.wait_for(lk, std::chrono::seconds(60), [&] { return a.ui8_done >= want; }) ? 0 : WGLR_OS_FAILED;
}

void x_wgl_test_app_set_dispatch(uint32_t i, BOOL_T b_dispatch) {
    if (i >= WGL_TEST_MAX_APPS) return;
    std::lock_guard<std::mutex> lk(g_apps[i].mu);
    g_apps[i].b_dispatch = b_dispatch != 0;
}

uint32_t x_wgl_test_app_events(uint32_t i, WGL_TEST_EVENT_T *pt_out, uint32_t ui4_max) {
    if (i >= WGL_TEST_MAX_APPS) return 0;
    AppSlot &a = g_apps[i];
    std::lock_guard<std::mutex> lk(a.mu);
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(a.events.size(), ui4_max));
    if (pt_out != nullptr) std::copy(a.events.begin(), a.events.begin() + n, pt_out);
    return static_cast<uint32_t>(a.events.size());
}

void x_wgl_test_app_events_clear(uint32_t i) {
    if (i >= WGL_TEST_MAX_APPS) return;
    std::lock_guard<std::mutex> lk(g_apps[i].mu);
    g_apps[i].events.clear();
}

int32_t x_wgl_test_app_wait(uint32_t i, uint32_t ui4_events, uint32_t ui4_ms) {
    if (i >= WGL_TEST_MAX_APPS) return WGLR_INV_ARG;
    AppSlot &a = g_apps[i];
    std::unique_lock<std::mutex> lk(a.mu);
    return a.cv.wait_for(lk, std::chrono::milliseconds(ui4_ms), [&] { return a.events.size() >= ui4_events; })
               ? 0
               : WGLR_OS_FAILED;
}

int32_t x_wgl_test_register_painter(HANDLE_TYPE_T e_type, uint32_t ui4_normal, uint32_t ui4_focused) {
    g_normal.store(ui4_normal);
    g_focused.store(ui4_focused);
    const WGL_WIDGET_INTF_T *pt = nullptr;
    if (wgl_query_comp_intf(e_type, &pt) == WGLR_OK && pt->pf_default_proc == painter_proc) return WGLR_OK;
    return wgl_register_comp_intf(e_type, &g_painter);
}

void x_wgl_test_painter_key_answer(int32_t i4_ret) { g_key_answer.store(i4_ret); }

uint32_t x_wgl_test_painter_log(WGL_TEST_MSG_T *pt_out, uint32_t ui4_max) {
    std::lock_guard<std::mutex> lk(g_pmu);
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(g_plog.size(), ui4_max));
    if (pt_out != nullptr) std::copy(g_plog.begin(), g_plog.begin() + n, pt_out);
    return static_cast<uint32_t>(g_plog.size());
}

void x_wgl_test_painter_log_clear(void) {
    std::lock_guard<std::mutex> lk(g_pmu);
    g_plog.clear();
}

int32_t x_wgl_test_painter_wait(uint32_t ui4_msg, uint32_t ui4_ms) {
    std::unique_lock<std::mutex> lk(g_pmu);
    return g_pcv->wait_for(lk, std::chrono::milliseconds(ui4_ms),
                           [&] {
                               return std::any_of(g_plog.begin(), g_plog.end(),
                                                  [&](const WGL_TEST_MSG_T &m) { return m.ui4_msg == ui4_msg; });
                           })
               ? 0
               : WGLR_OS_FAILED;
}

void x_wgl_test_latch_arm(uint32_t ui4_msg) {
    std::lock_guard<std::mutex> lk(g_pmu);
    g_latch_msg = ui4_msg;
}

int32_t x_wgl_test_latch_wait(uint32_t ui4_ms) {
    std::unique_lock<std::mutex> lk(g_pmu);
    return g_pcv->wait_for(lk, std::chrono::milliseconds(ui4_ms), [] { return g_latch_held; }) ? 0 : WGLR_OS_FAILED;
}

void x_wgl_test_latch_release(void) {
    std::lock_guard<std::mutex> lk(g_pmu);
    g_latch_open = true;
    g_pcv->notify_all();
}

uint32_t x_wgl_test_notifies_get(WGL_TEST_NOTIFY_T *pt_out, uint32_t ui4_max) {
    std::lock_guard<std::mutex> lk(g_pmu);
    const auto n = static_cast<uint32_t>(g_nlog.size());
    for (uint32_t i = 0; pt_out != nullptr && i < n && i < ui4_max; ++i) pt_out[i] = g_nlog[i];
    return n;
}

void x_wgl_test_notifies_clear(void) {
    std::lock_guard<std::mutex> lk(g_pmu);
    g_nlog.clear();
    g_painted_state.clear();
}

}  // extern "C"
