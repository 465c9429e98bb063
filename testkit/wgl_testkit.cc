// The widget framework's test kit: thin, thread-safe helpers over the hooks
// the library exports.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "x_fe.h"
#include "x_gl.h"
#include "x_iom.h"
#include "x_os.h"
#include "x_wgl.h"
#include "x_wgl_cc.h"
#include "x_wgl_sbtl.h"
#include "x_wgl_test.h"
#include "x_wgl_ttx.h"
#include "x_wgl_util.h"

#include "testkit/wgl_testkit_frame.h"
#include "testkit/wgl_testkit_settle.h"

namespace {

// Records what the widget framework paints and which messages a test widget receives, and gives
// C-callable wrappers over the library's pause, sync, key and resize hooks. Observers append to
// the paint logs and proc() appends to the message log; the getters copy records out. All three
// logs are guarded by g_mu, as the hooks and the test may run on different threads. Painted states
// and widget behaviour are passed on to the frame and notification helpers of tvmw::testkit.
// Manual time has to be chosen before the manager's threads start, after which ticks are driven
// one by one.
std::mutex g_mu;
std::atomic<bool> g_wm_paused{false};  // by x_wgl_test_wm_pause
std::vector<WGL_TEST_PAINT_T> g_paints;
std::vector<WGL_TEST_PAINTED_T> g_painted;
std::vector<std::pair<HANDLE_T, uint32_t>> g_msgs;

// The region is copied by value into the record, so the log does not depend on the caller's
// rectangle after the call.
void observe(void *, HANDLE_T h_canvas, const GL_RECT_T *pt_region, BOOL_T b_direct) {
    std::lock_guard<std::mutex> g(g_mu);
    g_paints.push_back(WGL_TEST_PAINT_T{h_canvas, *pt_region, b_direct});
}

void observe_widget(void *, HANDLE_T h_canvas, HANDLE_T h_widget, uint16_t ui2_state) {
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_painted.push_back(WGL_TEST_PAINTED_T{h_canvas, h_widget, ui2_state});
    }
    // Runs after g_mu is released, because the recorder takes a mutex of its own and the two locks
    // are thus never nested here.
    tvmw::testkit::note_painted_state(h_widget, ui2_state);  // for the notification recorder
}

// The instance is the widget's border and content, when their types exist.
int32_t create(void **ppv_inst, const WGL_CREATE_INFO_T *pt_info) {
    *ppv_inst = tvmw::testkit::frame_create(pt_info);
    return 0;
}

int32_t destroy(void *pv_inst) {
    tvmw::testkit::frame_destroy(pv_inst);
    return 0;
}

int32_t proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv_param1, void *pv_param2) {
    // Opaque: the paint pass need not compose it (the query is not logged).
    if (ui4_msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
        if (pv_param2 != nullptr) *static_cast<uint8_t *>(pv_param2) = WGL_PAINT_KIND_OPAQUE_BK;
        return 0;
    }
    {
        // The lock covers only the append; frame_proc() runs without it, so a message sent from
        // inside the handler can be logged without deadlocking on this non-recursive mutex.
        std::lock_guard<std::mutex> g(g_mu);
        g_msgs.emplace_back(h_widget, ui4_msg);
    }
    int32_t r = 0;
    // The handler's result counts only when frame_proc() reports the message as handled; otherwise
    // the answer is 0.
    return tvmw::testkit::frame_proc(h_widget, ui4_msg, pv_param1, pv_param2, &r) ? r : 0;
}

// Copies at most ui4_max records out; answers how many are recorded.
template <typename T>
uint32_t copy_out(const std::vector<T> &v, T *pt_out, uint32_t ui4_max) {
    // Callers pass the vector by reference and it is first read under this lock. The result is the
    // full size, not the number copied: with 5 records and room for 3, 3 are written and 5 is
    // returned, so a null buffer serves to ask for the size.
    std::lock_guard<std::mutex> g(g_mu);
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(v.size(), ui4_max));
    if (pt_out != nullptr && n != 0) std::memcpy(pt_out, v.data(), n * sizeof(T));
    return static_cast<uint32_t>(v.size());
}

const WGL_WIDGET_INTF_T g_intf{create, destroy, proc, WGL_INTF_FLAG_FOCUSABLE};

}  // namespace

// Read by settle(), which returns without waiting while this is true, since a paused manager could
// not finish its work.
bool tvmw::testkit::wm_paused() { return g_wm_paused.load(); }

extern "C" {

void x_wgl_test_checker_on(void) { wgl_lock_check_enable(TRUE, nullptr); }
uint32_t x_wgl_test_checker_faults(void) { return wgl_lock_check_faults(); }

void x_wgl_test_paints_start(void) {
    {
        // The logs are emptied before the observers are installed, so the clear cannot discard
        // records of the new session.
        std::lock_guard<std::mutex> g(g_mu);
        g_paints.clear();
        g_painted.clear();
    }
    wgl_set_paint_observer(observe, nullptr);
    wgl_set_painted_observer(observe_widget, nullptr);
}

uint32_t x_wgl_test_paints_get(WGL_TEST_PAINT_T *pt_paints, uint32_t ui4_max) {
    return copy_out(g_paints, pt_paints, ui4_max);
}

// Only detaches the observers; the records stay readable until the next start clears them.
void x_wgl_test_paints_stop(void) {
    wgl_set_paint_observer(nullptr, nullptr);
    wgl_set_painted_observer(nullptr, nullptr);
}

uint32_t x_wgl_test_painted_get(WGL_TEST_PAINTED_T *pt_painted, uint32_t ui4_max) {
    return copy_out(g_painted, pt_painted, ui4_max);
}

int32_t x_wgl_test_canvas_surface(HANDLE_T h_canvas, HANDLE_T *ph_surface, HANDLE_T *ph_palette) {
    // Set first, so that the palette output is defined even when the surface query fails.
    if (ph_palette != nullptr) *ph_palette = NULL_HANDLE;
    const int32_t r = wgl_canvas_shown_surface(h_canvas, ph_surface);
    if (r != WGLR_OK || ph_palette == nullptr) return r;
    if (x_wgl_get_canvas_palette(h_canvas, NULL_HANDLE, ph_palette) != WGLR_OK) *ph_palette = NULL_HANDLE;  // none
    return WGLR_OK;
}

int32_t x_wgl_test_wm_pause(void) {
    // Raised before the pause is requested, so a settle() starting meanwhile does not wait for a
    // thread about to stop.
    g_wm_paused.store(true);
    return wgl_wm_pause(TRUE);
}
int32_t x_wgl_test_wm_resume(void) {
    g_wm_paused.store(false);
    return wgl_wm_pause(FALSE);
}
int32_t x_wgl_test_wm_sync(uint32_t ui4_ms) { return wgl_wm_sync(ui4_ms); }
int32_t x_wgl_test_sbtl_pause(void) { return wgl_sbtl_core_pause(TRUE); }
int32_t x_wgl_test_sbtl_resume(void) { return wgl_sbtl_core_pause(FALSE); }
int32_t x_wgl_test_sbtl_sync(uint32_t ui4_ms) { return wgl_sbtl_core_sync(ui4_ms); }
int32_t x_wgl_test_cc_pause(void) { return wgl_cccore_pause(TRUE); }
int32_t x_wgl_test_cc_resume(void) { return wgl_cccore_pause(FALSE); }
int32_t x_wgl_test_cc_sync(uint32_t ui4_ms) { return wgl_cccore_sync(ui4_ms); }
int32_t x_wgl_test_ttx_pause(void) { return wgl_ttx_core_pause(TRUE); }
int32_t x_wgl_test_ttx_resume(void) { return wgl_ttx_core_pause(FALSE); }
int32_t x_wgl_test_ttx_sync(uint32_t ui4_ms) { return wgl_ttx_core_sync(ui4_ms); }

void x_wgl_test_time_manual(void) {
    // The tick and every timed wait of the OS layer; fails only without memory.
    (void)setenv("TVMW_MANUAL_TICK", "1", 1);
    (void)setenv("TVMW_MANUAL_TIME", "1", 1);
    tvmw::testkit::settle_counting_on();  // before the manager's threads start
}

void x_wgl_test_ticks(uint32_t ui4_ticks) {
    // Needed for callers that did not choose manual time through this kit; repeated calls return
    // at once.
    tvmw::testkit::settle_counting_on();
    bool b_settle = true;
    for (uint32_t i = 0; i < ui4_ticks; ++i) {
        x_os_drv_tick();
        // Each tick's work is drained before the next tick, so timers do not bunch up. After one
        // time-out the remaining ticks are still delivered, but the 10 s wait is not repeated for
        // each of them.
        if (b_settle && !tvmw::testkit::settle()) {
            std::fprintf(stderr, "x_wgl_test_ticks: the manager's threads did not settle within 10 s\n");
            b_settle = false;  // the rest of the ticks without waiting again
        }
    }
}

int32_t x_wgl_test_key(uint32_t ui4_code, uint8_t ui1_how) {
    x_wgl_test_trace_mark(WGL_TRACE_INJECTED, ui4_code);
    int32_t r = 0;
    // 0 sends the press only, 1 the release only, and other values send both. A failed press
    // suppresses the release and its error is returned.
    if (ui1_how != 1) r = x_iom_send_evt_single(ui4_code, TRUE);
    if (r == 0 && ui1_how != 0) r = x_iom_send_evt_single(ui4_code, FALSE);
    return r;
}

int32_t x_wgl_test_resize(HANDLE_T h_canvas, uint32_t ui4_width, uint32_t ui4_height) {
    // Width goes in the high 16 bits and height in the low 16: 1920 by 1080 becomes 0x07800438.
    // Larger values are cut to their low 16 bits.
    return wgl_canvas_plane_change(h_canvas, 1, ((ui4_width & 0xFFFFu) << 16) | (ui4_height & 0xFFFFu));
}

int32_t x_wgl_test_register_type(HANDLE_TYPE_T e_type) { return wgl_register_comp_intf(e_type, &g_intf); }

uint32_t x_wgl_test_msgs(HANDLE_T h_widget, uint32_t *pui4_msgs, uint32_t ui4_max) {
    std::lock_guard<std::mutex> g(g_mu);
    uint32_t n = 0;
    for (const auto &m : g_msgs) {
        if (m.first != h_widget) continue;
        // Counting goes on past ui4_max, so the result is the total logged for this widget, in
        // arrival order, even when the buffer is too small.
        if (pui4_msgs != nullptr && n < ui4_max) pui4_msgs[n] = m.second;
        ++n;
    }
    return n;
}

void x_wgl_test_msgs_clear(void) {
    std::lock_guard<std::mutex> g(g_mu);
    g_msgs.clear();
}

int32_t x_wgl_test_counter(const int32_t *pi4_counter) {
    return pi4_counter != nullptr ? __atomic_load_n(pi4_counter, __ATOMIC_SEQ_CST) : 0;
}

void x_wgl_test_snapshot(WGL_TEST_SNAPSHOT_T *pt_snap) {
    if (pt_snap == nullptr) return;
    // x_wgl_test_leaks() compares by index, so the order matters only in being the same for both
    // snapshots; the number of entries must match WGL_TEST_COUNTERS.
    const int32_t now[WGL_TEST_COUNTERS] = {x_wgl_test_counter(&_i4_alloc_mem),
                                            x_wgl_test_counter(&_i4_alloc_app_info),
                                            x_wgl_test_counter(&_i4_alloc_branch),
                                            x_wgl_test_counter(&_i4_alloc_canvas),
                                            x_wgl_test_counter(&_i4_alloc_canvas_callback),
                                            x_wgl_test_counter(&_i4_alloc_widget),
                                            x_wgl_test_counter(&_i4_alloc_timer),
                                            static_cast<int32_t>(fe_fnt_stat_get()),
                                            static_cast<int32_t>(gl_obj_stat_get())};
    std::memcpy(pt_snap->ai4_counters, now, sizeof(now));
}

uint32_t x_wgl_test_leaks(const WGL_TEST_SNAPSHOT_T *pt_snap) {
    WGL_TEST_SNAPSHOT_T now{};
    x_wgl_test_snapshot(&now);
    uint32_t n = 0;
    // Counts differing counters, not objects, and a drop counts like a rise: one counter up by 3
    // and another down by 1 give 2.
    for (int i = 0; i < WGL_TEST_COUNTERS; ++i) n += now.ai4_counters[i] != pt_snap->ai4_counters[i] ? 1u : 0u;
    return n;
}

}  // extern "C"
