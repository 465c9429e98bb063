// The teletext core: the partition of instance records, the queue
// "ttx_msgq" and the thread "ttx_thread" that runs every teletext widget's
// commands one after another, and the one-shot flash timer that serves up
// to four widgets.
//
// The flash timer is armed once per tick: the thread runs the tick of every
// listed widget and then arms it again for 160 ms, so the rate is one tick
// per 160 ms plus the ticks' own time, and the timer stops by itself after
// a tick that finds no widget listed. A tick the full queue refuses is tried
// again after 50 ms.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "wgl/widgets/kit/wgl_kit_core.h"
#include "wgl/widgets/ttx/wgl_ttx_widget.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_os.h"
#include "x_thread.h"
#include "x_timer.h"

namespace {

// Runs teletext commands and flash ticks on one thread, fed by one queue. wgl_ttx_core_post_msg
// and the timer callback put messages in; thread_proc takes them out by kind and calls the
// procedure registered for commands or for ticks. The list of flashing widgets is shared between
// threads and is touched inside critical sections, while the procedures sit in atomics.
// wgl_ttx_core_sys_init has to succeed first: before it there is neither queue nor partition, and
// posting and allocating fail.
constexpr uint16_t kDepth = 32;
constexpr uint32_t kStack = 4096;
constexpr uint8_t kThreadPriority = 129;
constexpr uint32_t kFlashSlots = 4;
// Records beyond these four come from the general heap; see wgl_ttx_core_alloc_inst.
constexpr uint32_t kInstBlocks = 4;
constexpr uint32_t kKindSync = 3;  // the test kit waits for an empty queue
// A tick sends the first 8 bytes of the message; the assertion that the kind lies at offset 4
// keeps it inside them.
constexpr size_t kTickSize = 8;    // widget and kind
// Everything ahead of the data bytes, which includes z_param1 with the sync number.
constexpr size_t kSyncSize = offsetof(WGL_TTX_MSG_T, aui1_data);

// With 4-byte pointers the fields before the data take 24 bytes, and 24 + 1812 = 1836.
static_assert(sizeof(void *) != 4 || sizeof(WGL_TTX_MSG_T) == 1836, "message size of the set");
static_assert(offsetof(WGL_TTX_MSG_T, ui4_kind) == 4 && offsetof(WGL_TTX_MSG_T, ui4_cmd) == 8, "message head");

struct Core {
    std::atomic<bool> b_run;
    tvmw::wgl::w::CoreThread thread;  // "ttx_msgq" and "ttx_thread"
    HANDLE_T h_part;
    // Reused for each message, which keeps more than 1800 bytes off the thread's stack. A command
    // procedure gets a pointer to it, and the next message overwrites it.
    WGL_TTX_MSG_T t_rx;  // the thread's own
    HANDLE_T h_timer;
    uint16_t ui2_flash_num;          // under the critical section
    // NULL_HANDLE marks a free slot. Stopping a widget leaves a hole, so readers must look at all
    // slots rather than at the first ui2_flash_num.
    HANDLE_T ah_flash[kFlashSlots];  // likewise
};
Core g_core;
WGL_TTX_INIT_T g_init;
std::mutex g_init_mu;  // leaf: start-up only
// Four records, each with the partition's per-block header and rounding.
constexpr size_t kBlockOverhead = 32;
alignas(16) unsigned char g_inst_area[kInstBlocks * (sizeof(WGL_TTX_INST_T) + kBlockOverhead)];

// Null until wgl_ttx_core_set_procs is called; the thread loads the pointer once per message and
// tests that copy.
std::atomic<WGL_TTX_CMD_PROC_FCT_T> g_pf_cmd{nullptr};
std::atomic<WGL_TTX_TICK_PROC_FCT_T> g_pf_tick{nullptr};

#ifdef TVMW_TEST_SEAMS
std::atomic<bool> g_b_hold_timer{false};
std::atomic<uint32_t> g_ui4_starts{0};
std::atomic<uint32_t> g_ui4_last_ms{0};
#endif

// Declared ahead because arm names the callback and the callback calls arm.
void timer_cb(HANDLE_T, void *);

void arm(uint32_t ui4_ms) {
#ifdef TVMW_TEST_SEAMS
    g_ui4_last_ms = ui4_ms;
    ++g_ui4_starts;
    if (g_b_hold_timer.load()) return;
#endif
    // A failed start leaves the flashing still until the next paint registers.
    (void)x_timer_start(g_core.h_timer, ui4_ms, TIMER_MODE_ONCE, timer_cb, &g_core);
}

// On the tick thread: the tick goes through the queue to "ttx_thread".
void timer_cb(HANDLE_T, void *) {
    // Just the first two fields are filled, as kTickSize sends no more than those.
    WGL_TTX_MSG_T m;
    m.h_widget = NULL_HANDLE;
    m.ui4_kind = WGL_TTX_MSG_KIND_TICK;
    const int32_t r = x_msg_q_send(g_core.thread.queue(), &m, kTickSize, WGL_TTX_MSG_PRIORITY);
    // After a successful send nothing is armed here: run_ticks arms the timer once the tick has
    // been worked off, so a slow tick cannot pile up others behind it.
    if (r == OSR_TOO_MANY) arm(WGL_TTX_RETRY_MS);
}

// Each slot is read in its own short critical section, and the tick procedure runs outside it. A
// widget taken off the list by an earlier tick of the same round is therefore skipped.
void run_ticks() {
    bool b_any = false;
    const WGL_TTX_TICK_PROC_FCT_T pf = g_pf_tick.load();
    for (uint32_t i = 0; i < kFlashSlots; ++i) {
        const int32_t lvl = x_os_drv_crit_start();
        const HANDLE_T h = g_core.ah_flash[i];
        x_os_drv_crit_end(lvl);
        if (h == NULL_HANDLE) continue;
        // Set before the tick runs, so a widget that stops itself during its tick still causes one
        // more round, which then finds the list empty.
        b_any = true;
        if (pf != nullptr) (void)pf(h);
    }
    if (b_any) arm(WGL_TTX_FLASH_MS);
}

void thread_proc(void *) {
    WGL_TTX_MSG_T &m = g_core.t_rx;
    while (g_core.b_run.load(std::memory_order_acquire)) {
        // Goes in as the buffer's size and is read afterwards as the received length, so it has to
        // be reset for each message.
        size_t z = sizeof m;
        if (!g_core.thread.take(&m, &z, kTickSize)) continue;
        switch (m.ui4_kind) {
        case WGL_TTX_MSG_KIND_CMD: {
            // wgl_ttx_core_post_msg sends commands at full size; any other length is dropped.
            if (z != sizeof m) break;
            const WGL_TTX_CMD_PROC_FCT_T pf = g_pf_cmd.load();
            if (pf != nullptr) (void)pf(&m);
            break;
        }
        case WGL_TTX_MSG_KIND_TICK: run_ticks(); break;
        case kKindSync:
            g_core.thread.serve_sync(&m, kSyncSize, WGL_TTX_MSG_PRIORITY, static_cast<uint32_t>(m.z_param1));
            break;
        default: break;
        }
    }
}

// Null handles are skipped, so it serves each stage of a failed start.
void undo(HANDLE_T part, HANDLE_T timer) {
    if (part != NULL_HANDLE) (void)x_mem_part_delete(part);
    if (timer != NULL_HANDLE) (void)x_timer_delete(timer);
}

}  // namespace

extern "C" {

// Calling it again while the core runs replaces the stored configuration and returns 0 without
// creating anything. A failed start gives back what was created, so it can be tried again.
int32_t wgl_ttx_core_sys_init(const WGL_TTX_INIT_T *pt_init) {
    if (pt_init == nullptr) return WGLR_INV_ARG;
    std::lock_guard<std::mutex> g(g_init_mu);
    g_init = *pt_init;
    if (g_core.b_run.load()) return 0;  // one core per process: it is running
    HANDLE_T part = NULL_HANDLE, timer = NULL_HANDLE;
    int32_t r = x_mem_part_create(&part, "ttx_inst", g_inst_area, sizeof g_inst_area, sizeof(WGL_TTX_INST_T));
    if (r != OSR_OK) return r;
    if ((r = x_timer_create(&timer)) != OSR_OK) {
        undo(part, NULL_HANDLE);
        return r;
    }
    // Stored before the thread starts, because the tick path uses the timer handle as soon as
    // messages flow.
    g_core.h_part = part;
    g_core.h_timer = timer;
    {
        const int32_t lvl = x_os_drv_crit_start();
        g_core.ui2_flash_num = 0;
        std::memset(g_core.ah_flash, 0, sizeof g_core.ah_flash);
        x_os_drv_crit_end(lvl);
    }
    // Must be set before the start: thread_proc tests it first and would return at once if it were
    // still false.
    g_core.b_run = true;
    r = g_core.thread.start(
        {"ttx_msgq", sizeof(WGL_TTX_MSG_T), kDepth, "ttx_thread", kStack, kThreadPriority, thread_proc});
    if (r != OSR_OK) {
        g_core.b_run = false;
        g_core.h_part = g_core.h_timer = NULL_HANDLE;
        undo(part, timer);
        return r;
    }
    return 0;
}

// Points at the live copy, which a later wgl_ttx_core_sys_init overwrites.
const WGL_TTX_INIT_T *wgl_ttx_core_get_sys_init_cfg(void) { return &g_init; }

// Tries the partition first and the heap when that gives nothing. The record is not cleared here,
// and the output is null on failure.
int32_t wgl_ttx_core_alloc_inst(WGL_TTX_INST_T **ppt_inst) {
    if (ppt_inst == nullptr) return WGLR_INV_ARG;
    *ppt_inst = nullptr;
    if (g_core.h_part == NULL_HANDLE) return WGLR_OUT_OF_MEMORY;
    void *pv = x_mem_part_alloc(g_core.h_part, sizeof(WGL_TTX_INST_T));
    if (pv == nullptr) pv = x_mem_alloc(sizeof(WGL_TTX_INST_T));
    *ppt_inst = static_cast<WGL_TTX_INST_T *>(pv);
    return pv != nullptr ? 0 : WGLR_OUT_OF_MEMORY;
}

void wgl_ttx_core_free_inst(WGL_TTX_INST_T *pt_inst) {
    if (pt_inst != nullptr) x_mem_free(pt_inst);  // either kind
}

// Copies the data into the message, so the caller's bytes may go away once it returns. A failure
// to send comes back as the queue's own code.
int32_t wgl_ttx_core_post_msg(HANDLE_T h_widget, uint32_t ui4_kind, uint32_t ui4_cmd, uintptr_t z_param1,
                              uintptr_t z_param2, const void *pv_data, uint32_t ui4_len, uint8_t ui1_pri) {
    if (ui4_len > WGL_TTX_MSG_DATA_MAX) return WGLR_BUF_TOO_SMALL;
    const HANDLE_T q = g_core.thread.queue();
    if (q == NULL_HANDLE) return WGLR_NOT_ALLOWED;
    WGL_TTX_MSG_T m;
    m.h_widget = h_widget;
    m.ui4_kind = ui4_kind;
    m.ui4_cmd = ui4_cmd;
    m.z_param1 = z_param1;
    m.z_param2 = z_param2;
    m.ui2_len = 0;
    m.ui2_serial = 0;
    // Commands carry the serial of the instance they were posted to. If the handle cannot be held
    // the serial stays 0, and the message is sent all the same.
    if (ui4_kind == WGL_TTX_MSG_KIND_CMD) {
        if (void *pv = tvmw::wgl::w::hold_instance(h_widget, WGL_WIDGET_TYPE_TTX)) {
            m.ui2_serial = static_cast<const WGL_TTX_INST_T *>(pv)->ui2_serial;
            (void)wgl_release_instance(h_widget, pv);  // held just above
        }
    }
    if (pv_data != nullptr && ui4_len != 0) {
        std::memcpy(m.aui1_data, pv_data, ui4_len);
        // Fits 16 bits, because the length was limited to WGL_TTX_MSG_DATA_MAX at the top.
        m.ui2_len = static_cast<uint16_t>(ui4_len);
    }
    return x_msg_q_send(q, &m, sizeof m, ui1_pri);
}

int32_t wgl_ttx_core_start_timer_flash(HANDLE_T h_widget) {
    bool b_first = false;
    const int32_t lvl = x_os_drv_crit_start();
    if (g_core.ui2_flash_num >= kFlashSlots) {
        x_os_drv_crit_end(lvl);
        return WGLR_TOO_LONG;
    }
    for (HANDLE_T &h : g_core.ah_flash) {
        if (h == h_widget) break;
        if (h == NULL_HANDLE) {
            h = h_widget;
            // Only the step from 0 to 1 arms the timer; with other widgets listed, the running
            // chain of ticks serves the new one too.
            b_first = ++g_core.ui2_flash_num == 1;
            break;
        }
    }
    x_os_drv_crit_end(lvl);
    if (b_first) arm(WGL_TTX_FLASH_MS);
    return 0;
}

// The timer is not cancelled: its next tick finds no widget and does not arm again. A widget that
// is not listed gives WGLR_INTERNAL.
int32_t wgl_ttx_core_stop_timer_flash(HANDLE_T h_widget) {
    int32_t r = WGLR_INTERNAL;
    const int32_t lvl = x_os_drv_crit_start();
    // Without the null test, NULL_HANDLE would match a free slot and lower the count wrongly.
    if (g_core.ui2_flash_num != 0 && h_widget != NULL_HANDLE) {
        for (HANDLE_T &h : g_core.ah_flash) {
            if (h != h_widget) continue;
            h = NULL_HANDLE;
            --g_core.ui2_flash_num;
            r = 0;
            break;
        }
    }
    x_os_drv_crit_end(lvl);
    return r;
}

BOOL_T wgl_ttx_core_check_timer_flash(HANDLE_T h_widget) {
    BOOL_T b = FALSE;
    const int32_t lvl = x_os_drv_crit_start();
    if (g_core.ui2_flash_num != 0 && h_widget != NULL_HANDLE)
        for (HANDLE_T h : g_core.ah_flash)
            if (h == h_widget) b = TRUE;
    x_os_drv_crit_end(lvl);
    return b;
}

// A null procedure turns its kind off: the thread still takes those messages but calls nothing.
void wgl_ttx_core_set_procs(WGL_TTX_CMD_PROC_FCT_T pf_cmd, WGL_TTX_TICK_PROC_FCT_T pf_tick) {
    g_pf_cmd = pf_cmd;
    g_pf_tick = pf_tick;
}

void wgl_ttx_core_get_procs(WGL_TTX_CMD_PROC_FCT_T *ppf_cmd, WGL_TTX_TICK_PROC_FCT_T *ppf_tick) {
    *ppf_cmd = g_pf_cmd.load();
    *ppf_tick = g_pf_tick.load();
}

TVMW_API int32_t wgl_ttx_core_pause(BOOL_T b_pause) {
    g_core.thread.pause(b_pause != 0);
    return 0;
}

// The number handed to the lambda travels in z_param1, and thread_proc passes it to serve_sync
// when the message reaches the head of the queue.
TVMW_API int32_t wgl_ttx_core_sync(uint32_t ui4_timeout_ms) {
    return g_core.thread.sync(ui4_timeout_ms, [](HANDLE_T q, uint32_t ui4_id) {
        WGL_TTX_MSG_T m;
        std::memset(&m, 0, kSyncSize);
        m.ui4_kind = kKindSync;
        m.z_param1 = ui4_id;
        return x_msg_q_send(q, &m, kSyncSize, WGL_TTX_MSG_PRIORITY);
    });
}

TVMW_API HANDLE_T wgl_ttx_core_thread(void) { return g_core.thread.thread(); }

#ifdef TVMW_TEST_SEAMS
void wgl_ttx_core_test_hold_timer(BOOL_T b_hold) { g_b_hold_timer = b_hold != 0; }
void wgl_ttx_core_test_timer_starts(uint32_t *pui4_starts, uint32_t *pui4_last_ms) {
    if (pui4_starts != nullptr) *pui4_starts = g_ui4_starts.load();
    if (pui4_last_ms != nullptr) *pui4_last_ms = g_ui4_last_ms.load();
}
// Runs the callback in the calling thread; the tick itself still goes through the queue.
void wgl_ttx_core_test_fire(void) { timer_cb(g_core.h_timer, &g_core); }
uint16_t wgl_ttx_core_test_flash_count(void) {
    const int32_t lvl = x_os_drv_crit_start();
    const uint16_t n = g_core.ui2_flash_num;
    x_os_drv_crit_end(lvl);
    return n;
}
// Tells a partition record from a heap one by its address.
BOOL_T wgl_ttx_core_test_in_part(const WGL_TTX_INST_T *pt_inst) {
    const auto *p = reinterpret_cast<const unsigned char *>(pt_inst);
    return p >= g_inst_area && p < g_inst_area + sizeof g_inst_area ? TRUE : FALSE;
}
#endif

}  // extern "C"
