// The caption core: one queue ("cccore_msgq") and one thread
// ("cccore_thread") that run the queued commands of every caption widget one
// after another in priority order, and three repeating timers (flash,
// typewriter, smooth scroll) that each serve up to ten widgets.
//
// Posting copies at most 156 bytes and never waits: a full queue loses the
// command at once (notification 10 to the parent) rather than block the
// host's decoder. Each message carries the serial under which its widget
// registered with the core (wgl_cccore_create_cc): once the widget is gone,
// or its handle names another, the message is dropped.
//
// The timer lists are changed by the core thread (commands) and by the
// threads that create and destroy widgets, and read by the thread: a leaf
// mutex guards them, and a tick works on a copy of its list.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "wgl/wgl_clr.h"
#include "wgl/widgets/cc/wgl_cc.h"
#include "wgl/widgets/kit/wgl_kit_core.h"
#include "x_handle.h"
#include "x_msg_q.h"
#include "x_os.h"
#include "x_thread.h"
#include "x_timer.h"
#include "x_wgl.h"

namespace {

constexpr uint16_t kDepth = 256;
constexpr uint32_t kStack = 8192;
constexpr uint8_t kThreadPriority = 129;
constexpr uint32_t kKindSync = 3;  // the test kit waits for an empty queue
constexpr uint8_t kSyncPriority = 255;
constexpr size_t kHeader = offsetof(WGL_CCCORE_MSG_T, aui1_payload);
constexpr uint32_t kListLen = 10;
constexpr uint32_t kRegLen = 128;

static_assert(sizeof(WGL_CCCORE_MSG_T) == 156, "message size of the set");
static_assert(kHeader == 28, "header of the set");

struct Timer {
    const char *ps_what;
    uint32_t ui4_period_ms;
    uint8_t ui1_priority;
    TIMER_CB_FCT_T pf_cb;
    HANDLE_T h_timer;
    bool b_running;
    HANDLE_T ah_list[kListLen];
};

void smth_scrl_cb(HANDLE_T, void *);
void typewriter_cb(HANDLE_T, void *);
void flash_cb(HANDLE_T, void *);

// Indexed by tick subtype - 1. Columns: what, period (ms), priority, callback;
// then the state, idle at start: timer handle, running, lists.
Timer g_timers[3] = {
    {"smooth scroll", 10, WGL_CCCORE_PRI_NORMAL, smth_scrl_cb, NULL_HANDLE, false, {}},
    {"typewriter", 80, WGL_CCCORE_PRI_TPWTR, typewriter_cb, NULL_HANDLE, false, {}},
    {"flash", 600, WGL_CCCORE_PRI_HIGH, flash_cb, NULL_HANDLE, false, {}},
};
std::mutex g_timer_mu;  // leaf: nothing is taken under it but the OS timer calls

// Registrations: the handle in the high 32 bits, the serial in the low 16
// (0: a free entry). Posts read them without a lock; creation and
// destruction change them under the mutex.
std::mutex g_reg_mu;  // leaf
std::atomic<uint64_t> g_reg[kRegLen];
uint16_t g_ui2_last_serial = 0;
uint64_t reg_of(HANDLE_T h, uint16_t serial) { return static_cast<uint64_t>(h) << 32 | serial; }

uint16_t g_ui2_max_w = 0;
uint16_t g_ui2_max_h = 0;
tvmw::wgl::w::CoreThread g_core;
std::atomic<bool> g_b_run{false};
std::atomic<bool> g_b_inited{false};
std::atomic<uint16_t> g_ui2_last_seq{WGL_CCCORE_SEQ_FIRST};
thread_local bool t_b_core = false;  // set in "cccore_thread" only
WGL_CCCORE_MSG_T g_rx;               // the thread's own

std::atomic<WGL_CCCORE_EXEC_FCT_T> g_pf_exec{nullptr};
std::atomic<WGL_CCCORE_FLASH_FCT_T> g_pf_flash{nullptr};

uint16_t serial_of(HANDLE_T h) {
    if (h == NULL_HANDLE) return 0;
    for (const auto &e : g_reg) {
        const uint64_t v = e.load(std::memory_order_acquire);
        if (static_cast<HANDLE_T>(v >> 32) == h && (v & 0xFFFFu) != 0) return static_cast<uint16_t>(v);
    }
    return 0;
}

bool is_caption(HANDLE_T h) {
    HANDLE_TYPE_T t = 0;
    return h != NULL_HANDLE && x_handle_get_type(h, &t) == HR_OK && t == WGL_WIDGET_TYPE_CC;
}

void post_tick(uint32_t ui4_subtype) {
    const Timer &t = g_timers[ui4_subtype - 1];
    // A tick that cannot be queued is lost: a full queue finds no parent for
    // a null widget and tells nobody.
    (void)wgl_cccore_post_msg(NULL_HANDLE, WGL_CCCORE_MSG_KIND_TICK, ui4_subtype, 0, 0, nullptr, 0, t.ui1_priority);
}
void smth_scrl_cb(HANDLE_T, void *) { post_tick(WGL_CCCORE_TICK_SMTH_SCRL); }
void typewriter_cb(HANDLE_T, void *) { post_tick(WGL_CCCORE_TICK_TYPEWRITER); }
void flash_cb(HANDLE_T, void *) { post_tick(WGL_CCCORE_TICK_FLASH); }

int32_t timer_add(Timer &t, HANDLE_T h) {
    std::lock_guard<std::mutex> g(g_timer_mu);
    uint32_t i = 0;
    while (i < kListLen && t.ah_list[i] != NULL_HANDLE && t.ah_list[i] != h) ++i;
    if (i == kListLen) return 0;  // ten others listed
    t.ah_list[i] = h;
    for (uint32_t k = i + 1; k < kListLen; ++k)
        if (t.ah_list[k] == h) t.ah_list[k] = NULL_HANDLE;
    if (t.b_running) return 0;
    const int32_t r = x_timer_start(t.h_timer, t.ui4_period_ms, TIMER_MODE_REPEAT, t.pf_cb, nullptr);
    if (r != OSR_OK) return r;
    t.b_running = true;
    return 0;
}

// Stops the timer when its list holds nobody; called with the mutex held.
int32_t stop_if_alone(Timer &t) {
    for (HANDLE_T x : t.ah_list)
        if (x != NULL_HANDLE) return 0;
    const int32_t r = x_timer_stop(t.h_timer);
    if (r != OSR_OK) return r;
    t.b_running = false;
    return 0;
}

int32_t timer_remove(Timer &t, HANDLE_T h) {
    std::lock_guard<std::mutex> g(g_timer_mu);
    if (!t.b_running) return 0;
    for (HANDLE_T &x : t.ah_list)
        if (x == h) x = NULL_HANDLE;
    return stop_if_alone(t);
}

// Clears one entry, if it still names that widget.
void timer_drop(Timer &t, uint32_t i, HANDLE_T h) {
    std::lock_guard<std::mutex> g(g_timer_mu);
    if (t.ah_list[i] != h) return;
    t.ah_list[i] = NULL_HANDLE;
    if (t.b_running) (void)stop_if_alone(t);  // a failed stop leaves it ticking over an empty list
}

void run_tick(WGL_CCCORE_MSG_T &m) {
    if (m.ui4_code < WGL_CCCORE_TICK_SMTH_SCRL || m.ui4_code > WGL_CCCORE_TICK_FLASH) return;
    Timer &t = g_timers[m.ui4_code - 1];
    HANDLE_T list[kListLen];
    {
        std::lock_guard<std::mutex> g(g_timer_mu);
        std::memcpy(list, t.ah_list, sizeof list);
    }
    for (uint32_t i = 0; i < kListLen; ++i) {
        if (list[i] == NULL_HANDLE) continue;
        m.h_widget = list[i];
        if (!is_caption(list[i]) || wgl_cc_async_msg_proc(&m, 0) == WGLR_INV_HANDLE) timer_drop(t, i, list[i]);
    }
}

void run_command(const WGL_CCCORE_MSG_T &m) {
    // Gone, or the handle names another widget now: dropped.
    if (!is_caption(m.h_widget) || serial_of(m.h_widget) != m.ui2_serial) return;
    if (m.ui4_code == WGL_CCCORE_CMD_DESTROY) {
        (void)x_wgl_destroy_widget(m.h_widget);  // -2: already gone, as wanted
        return;
    }
    (void)wgl_cc_async_msg_proc(&m, 1);  // the parent has the result
}

void thread_proc(void *) {
    t_b_core = true;
    while (g_b_run.load(std::memory_order_acquire)) {
        size_t z = sizeof g_rx;
        if (!g_core.take(&g_rx, &z, kHeader)) continue;
        switch (g_rx.ui4_kind) {
        case WGL_CCCORE_MSG_KIND_CMD: run_command(g_rx); break;
        case WGL_CCCORE_MSG_KIND_TICK: run_tick(g_rx); break;
        case kKindSync: g_core.serve_sync(&g_rx, kHeader, kSyncPriority, g_rx.ui4_q1); break;
        default: break;
        }
    }
}

void free_timers(HANDLE_T *ph_timers) {
    for (uint32_t i = 0; i < 3; ++i) {
        if (ph_timers[i] != NULL_HANDLE) (void)x_timer_delete(ph_timers[i]);
        ph_timers[i] = NULL_HANDLE;
    }
}

}  // namespace

extern "C" {

void wgl_cccore_set_exec(WGL_CCCORE_EXEC_FCT_T pf_exec, WGL_CCCORE_FLASH_FCT_T pf_flash) {
    g_pf_exec = pf_exec;
    g_pf_flash = pf_flash;
}

int32_t wgl_cccore_init(uint16_t ui2_max_w, uint16_t ui2_max_h, GL_COLORMODE_T e_mode, uint8_t b_pool) {
    if (g_b_inited.load()) return 0;
    int32_t r = wgl_cccore_surfpool_init(ui2_max_w, ui2_max_h, e_mode, b_pool);
    if (r != 0) return r;  // the pool stays when a later step fails
    g_ui2_max_w = ui2_max_w;
    g_ui2_max_h = ui2_max_h;
    g_ui2_last_seq.store(WGL_CCCORE_SEQ_FIRST);
    {
        std::lock_guard<std::mutex> g(g_timer_mu);
        for (Timer &t : g_timers) {
            t.b_running = false;
            std::memset(t.ah_list, 0, sizeof t.ah_list);
        }
    }
    HANDLE_T timers[3] = {NULL_HANDLE, NULL_HANDLE, NULL_HANDLE};
    for (uint32_t i = 0; r == OSR_OK && i < 3; ++i)
        if ((r = x_timer_create(&timers[i])) != OSR_OK) timers[i] = NULL_HANDLE;
    if (r != OSR_OK) {
        free_timers(timers);
        return r;
    }
    for (uint32_t i = 0; i < 3; ++i) g_timers[i].h_timer = timers[i];
    g_b_run = true;
    r = g_core.start(
        {"cccore_msgq", sizeof(WGL_CCCORE_MSG_T), kDepth, "cccore_thread", kStack, kThreadPriority, thread_proc});
    if (r != OSR_OK) {
        g_b_run = false;
        for (Timer &t : g_timers) t.h_timer = NULL_HANDLE;
        free_timers(timers);
        return r;
    }
    g_b_inited = true;
    return 0;
}

// Nothing calls it: the core lives as long as the process.
int32_t wgl_cccore_destroy(void) {
    g_core.release();
    HANDLE_T timers[3];
    for (uint32_t i = 0; i < 3; ++i) timers[i] = g_timers[i].h_timer;
    free_timers(timers);
    return 0;
}

int32_t wgl_cccore_post_msg(HANDLE_T h_widget, uint32_t ui4_kind, uint32_t ui4_code, uint32_t ui4_q1, uint32_t ui4_q2,
                            const void *pv_payload, uint32_t ui4_len, uint8_t ui1_pri) {
    const HANDLE_T q = g_core.queue();
    if (q == NULL_HANDLE) return WGLR_INTERNAL;
    if (ui4_len + 1 > 127) return WGLR_BUF_TOO_SMALL;
    WGL_CCCORE_MSG_T m;
    std::memset(&m, 0, kHeader);
    m.h_widget = h_widget;
    m.ui4_kind = ui4_kind;
    m.ui4_code = ui4_code;
    m.ui4_q1 = ui4_q1;
    m.ui4_q2 = ui4_q2;
    if (ui4_len != 0 && pv_payload != nullptr) {
        std::memcpy(m.aui1_payload, pv_payload, ui4_len);
        m.ui4_len = ui4_len;
    }
    // The core thread knows itself without asking the OS layer: a post
    // from there (a parent's handler of notification 9) runs at once.
    if (t_b_core) return wgl_cc_async_msg_proc(&m, 0);
    uint16_t last = g_ui2_last_seq.load(std::memory_order_relaxed), next;
    do {
        next = static_cast<uint16_t>(last + 1);
        if (next == 0) next = WGL_CCCORE_SEQ_FIRST;
    } while (!g_ui2_last_seq.compare_exchange_weak(last, next, std::memory_order_relaxed));
    m.ui2_seq = next;
    m.ui2_serial = serial_of(h_widget);
    const int32_t s = x_msg_q_send(q, &m, kHeader + m.ui4_len, ui1_pri);
    if (s == OSR_OK) return m.ui2_seq;
    if (s != OSR_TOO_MANY) return s;
    HANDLE_T parent = NULL_HANDLE;
    const int32_t p = x_wgl_get_parent(h_widget, &parent);
    if (p != WGLR_OK) return p;
    WGL_CC_NFY_T n{};
    n.ui4_nc_code = WGL_NFY_CC_QUEUE_FULL;
    WGL_NOTIFY_T t{};
    std::memcpy(&t, &n, sizeof n);
    // The command is lost whatever the parent answers: the caller learns it
    // from the result, as with the other caption families' full queues.
    (void)x_wgl_send_notify(parent, 0, h_widget, &t);
    return OSR_TOO_MANY;
}

int32_t wgl_cc_async_msg_proc(const WGL_CCCORE_MSG_T *pt_msg, uint8_t b_notify) {
    if (pt_msg == nullptr) return WGLR_INV_ARG;
    const WGL_CCCORE_MSG_T &m = *pt_msg;
    if (m.ui4_kind == WGL_CCCORE_MSG_KIND_TICK) {
        if (m.ui4_code == WGL_CCCORE_TICK_FLASH) {
            const WGL_CCCORE_FLASH_FCT_T pf = g_pf_flash.load();
            return pf != nullptr ? pf(m.h_widget) : 0;
        }
        return m.ui4_code == WGL_CCCORE_TICK_SMTH_SCRL || m.ui4_code == WGL_CCCORE_TICK_TYPEWRITER ? 0 : WGLR_INTERNAL;
    }
    if (m.ui4_kind != WGL_CCCORE_MSG_KIND_CMD) return WGLR_INTERNAL;
    const WGL_CCCORE_EXEC_FCT_T pf = g_pf_exec.load();
    const int32_t r = pf != nullptr ? pf(m.h_widget, &m) : WGLR_INV_CMD;
    if (b_notify == 0) return r;
    HANDLE_T parent = NULL_HANDLE;
    const int32_t p = x_wgl_get_parent(m.h_widget, &parent);
    if (p != WGLR_OK) return p;
    WGL_CC_NFY_T n{};
    n.ui4_nc_code = WGL_NFY_CC_CMD_DONE;
    n.ui2_seq = m.ui2_seq;
    n.h_widget = m.h_widget;
    n.i4_result = r;
    WGL_NOTIFY_T t{};
    std::memcpy(&t, &n, sizeof n);
    (void)x_wgl_send_notify(parent, 0, m.h_widget, &t);  // whatever the parent answers
    return 0;
}

int32_t wgl_cccore_create_cc(HANDLE_T h_widget) {
    if (h_widget == NULL_HANDLE) return 0;
    std::lock_guard<std::mutex> g(g_reg_mu);
    std::atomic<uint64_t> *slot = nullptr;
    for (auto &e : g_reg) {
        const uint64_t v = e.load(std::memory_order_relaxed);
        if (static_cast<HANDLE_T>(v >> 32) == h_widget && (v & 0xFFFFu) != 0) {
            slot = &e;
            break;
        }
        if (slot == nullptr && (v & 0xFFFFu) == 0) slot = &e;
    }
    // Beyond the table a widget goes untracked: its messages are then
    // checked by handle type alone.
    if (slot == nullptr) return 0;
    if (++g_ui2_last_serial == 0) g_ui2_last_serial = 1;
    slot->store(reg_of(h_widget, g_ui2_last_serial), std::memory_order_release);
    return 0;
}

int32_t wgl_cccore_destroy_cc(HANDLE_T h_widget) {
    for (Timer &t : g_timers) (void)timer_remove(t, h_widget);  // a stop failure leaves the timer ticking
    std::lock_guard<std::mutex> g(g_reg_mu);
    for (auto &e : g_reg)
        if (static_cast<HANDLE_T>(e.load(std::memory_order_relaxed) >> 32) == h_widget)
            e.store(0, std::memory_order_release);
    return 0;
}

int32_t wgl_cccore_fire_timer_flash(HANDLE_T h_widget) { return timer_add(g_timers[2], h_widget); }
int32_t wgl_cccore_fire_timer_typewriter(HANDLE_T h_widget) { return timer_add(g_timers[1], h_widget); }
int32_t wgl_cccore_fire_timer_smth_scrl(HANDLE_T h_widget) { return timer_add(g_timers[0], h_widget); }
int32_t wgl_cccore_stop_timer_flash(HANDLE_T h_widget) { return timer_remove(g_timers[2], h_widget); }
int32_t wgl_cccore_stop_timer_typewriter(HANDLE_T h_widget) { return timer_remove(g_timers[1], h_widget); }
int32_t wgl_cccore_stop_timer_smth_scrl(HANDLE_T h_widget) { return timer_remove(g_timers[0], h_widget); }

uint16_t wgl_cccore_get_queued_cmd_num(void) {
    uint16_t n = 0;
    const HANDLE_T q = g_core.queue();
    if (q == NULL_HANDLE || x_msg_q_num_msgs(q, &n) != OSR_OK) return 0;
    return n;
}

int32_t wgl_cccore_is_too_many_queued_cmds(uint16_t ui2_n) {
    uint16_t n = 0;
    const HANDLE_T q = g_core.queue();
    if (q == NULL_HANDLE || x_msg_q_num_msgs(q, &n) != OSR_OK) return 1;
    return n > ui2_n ? 1 : 0;
}

int32_t wgl_cccore_clear_queue(void) {
    const HANDLE_T q = g_core.queue();
    if (q == NULL_HANDLE) return 0;
    WGL_CCCORE_MSG_T m;
    for (;;) {
        size_t z = sizeof m;
        uint16_t idx = 0;
        const int32_t r = x_msg_q_receive(&idx, &m, &z, &q, 1, X_MSGQ_OPTION_NOWAIT);
        if (r == -18) {  // tried again after 10 ms; this OS layer never answers -18
            (void)x_thread_delay(10);
            continue;
        }
        if (r != OSR_OK) break;
        if (z >= kHeader && m.ui4_kind == kKindSync) g_core.sync_dropped(m.ui4_q1);
        uint16_t left = 0;
        if (x_msg_q_num_msgs(q, &left) != OSR_OK || left == 0) break;
    }
    return 0;
}

int32_t wgl_cccore_check_canvas_status(const WGL_CANVAS_INFO_T *pt_info, HANDLE_T h_palette) {
    if (pt_info == nullptr) return 0;
    WGL_CANVAS_STATUS_T st{};
    wgl_cvsst_update(&st, pt_info, h_palette);
    return tvmw::wgl::palette_mode(st.e_clr_mode) == tvmw::wgl::palette_mode(wgl_cccore_surfpool_color_mode()) ? 1 : 0;
}

void wgl_cccore_get_sys_max_cc_size(uint16_t *pui2_w, uint16_t *pui2_h) {
    if (pui2_w != nullptr) *pui2_w = g_ui2_max_w;
    if (pui2_h != nullptr) *pui2_h = g_ui2_max_h;
}

TVMW_API int32_t wgl_cccore_pause(BOOL_T b_pause) {
    g_core.pause(b_pause != 0);
    return 0;
}

TVMW_API int32_t wgl_cccore_sync(uint32_t ui4_timeout_ms) {
    return g_core.sync(ui4_timeout_ms, [](HANDLE_T q, uint32_t ui4_id) {
        WGL_CCCORE_MSG_T m;
        std::memset(&m, 0, kHeader);
        m.ui4_kind = kKindSync;
        m.ui4_q1 = ui4_id;
        return x_msg_q_send(q, &m, kHeader, kSyncPriority);
    });
}

TVMW_API HANDLE_T wgl_cccore_thread(void) { return g_core.thread(); }

}  // extern "C"
