// A key's road to the shown frame: a button sent to the main window
// (DirectFB SendEvent) until the app's dispatch has moved the focus and the
// repaint has been copied from the back to the front surface, 1,000 presses
// on a 1280 x 720 ARGB8888 canvas, for a 600 x 80 focus change and for an
// opaque full-canvas change. Beside each: the same key sent to a plain
// input client's callback, plus the same fills and copy made directly on
// the canvas's surfaces (the floor any framework pays).
#include <benchmark/benchmark.h>
#include <directfb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "bench/wgl_bench_init.h"
#include "graphics/gl_dfb.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_records.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_iom.h"
#include "x_wgl.h"
#include "x_wgl_test.h"

namespace tvmw::wgl {
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPresses = 1000;
constexpr uint32_t kNormal = 0xFF203040u;
constexpr uint32_t kFocused = 0xFFE0A010u;
HANDLE_T g_canvas = NULL_HANDLE;

int32_t frame_create(void **ppv_inst, const WGL_CREATE_INFO_T *) {
    *ppv_inst = nullptr;
    return 0;
}
int32_t frame_destroy(void *) { return 0; }
int32_t frame_proc(HANDLE_T, uint32_t, void *, void *) { return 0; }
const WGL_WIDGET_INTF_T kFrameIntf{frame_create, frame_destroy, frame_proc, 0};

// The shared start-up, the kit's painting type and one app thread.
bool start() {
    static bool ok = [] {
        return tvmw::bench::wgl_start(&kFrameIntf, &g_canvas) &&
               x_wgl_test_register_painter(WGL_WIDGET_TYPE_BUTTON, kNormal, kFocused) == WGLR_OK &&
               x_wgl_test_apps_start(1) == WGLR_OK;
    }();
    return ok;
}

void send_key(uint32_t ui4_code, DFBWindowEventType e_type) {
    IDirectFBWindow *p_wnd = tvmw::gl::gl_dfb_get_main_wnd();
    DFBWindowEvent e;
    std::memset(&e, 0, sizeof e);
    e.clazz = DFEC_WINDOW;
    e.type = e_type;
    std::memcpy(&e.key_symbol, &ui4_code, sizeof ui4_code);
    (void)p_wnd->SendEvent(p_wnd, &e);  // a lost event shows as a time-out in the figures
}

void report(benchmark::State &state, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

struct MakeArg {
    GL_RECT_T r;
    HANDLE_T h;
};
void make_widget(void *pv) {
    auto *a = static_cast<MakeArg *>(pv);
    (void)x_wgl_create_widget(g_canvas, WGL_WIDGET_TYPE_BUTTON, 0, 0, &a->r, nullptr, 255, 0, nullptr, &a->h);
    (void)x_wgl_show(a->h, 0);  // the benchmark reports a failure as a time-out
}
void focus_widget(void *pv) { (void)x_wgl_set_focus(*static_cast<HANDLE_T *>(pv), 1); }
void drop_widgets(void *) { (void)x_wgl_destroy_app_widget(); }

// Two widgets linked by UP and DOWN; each press moves the focus.
void framework(benchmark::State &state, GL_RECT_T a, GL_RECT_T b) {
    if (!start()) {
        state.SkipWithError("the stack did not start");
        return;
    }
    MakeArg wa{a, NULL_HANDLE}, wb{b, NULL_HANDLE};
    (void)x_wgl_test_app_run(0, make_widget, &wa);
    (void)x_wgl_test_app_run(0, make_widget, &wb);
    const WGL_KEY_LINK_T down{BTN_CURSOR_DOWN, wb.h}, up{BTN_CURSOR_UP, wa.h};
    (void)x_wgl_set_navigation(wa.h, 1, &down);
    (void)x_wgl_set_navigation(wb.h, 1, &up);
    (void)x_wgl_set_active_app(x_wgl_test_app_thread(0));
    (void)x_wgl_test_app_run(0, focus_widget, &wa.h);
    x_wgl_test_app_events_clear(0);
    std::vector<double> us;
    uint32_t seen = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPresses; ++i) {
            const uint32_t code = (i % 2) == 0 ? BTN_CURSOR_DOWN : BTN_CURSOR_UP;
            const auto t0 = Clock::now();
            send_key(code, DWET_KEYDOWN);
            // The press is recorded once its dispatch (focus, paint, copy) returned.
            if (x_wgl_test_app_wait(0, seen + 1, 5000) != 0) {
                state.SkipWithError("a key was lost");
                break;
            }
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            send_key(code, DWET_KEYUP);
            (void)x_wgl_test_app_wait(0, seen + 2, 5000);  // the release, untimed
            seen += 2;
        }
    }
    if (!us.empty()) report(state, us);
    (void)x_wgl_test_app_run(0, drop_widgets, nullptr);
    (void)wgl_wm_sync(10000);  // the next benchmark starts on an empty canvas
}

void BM_KeyToFrame_FocusChange600x80(benchmark::State &state) {
    framework(state, GL_RECT_T{340, 200, 940, 280}, GL_RECT_T{340, 280, 940, 360});
}
void BM_KeyToFrame_FullCanvas(benchmark::State &state) {
    framework(state, GL_RECT_T{0, 0, 1280, 720}, GL_RECT_T{0, 0, 1280, 720});
}

// The reference: a plain client's callback, then the same pixels by hand.
struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t n = 0;
    void fire() {
        std::lock_guard<std::mutex> lk(mu);
        ++n;
        cv.notify_all();
    }
    bool wait_past(uint64_t from) {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(5), [&] { return n > from; });
    }
    uint64_t count() {
        std::lock_guard<std::mutex> lk(mu);
        return n;
    }
};
Signal g_down;
void ref_nfy(void *, IOM_NFY_COND_T e, uint32_t, uintptr_t) {
    if (e == IOM_NFY_COND_BTN_DOWN) g_down.fire();
}

// Per area: clear to the canvas colour, the widgets' fills, the copy.
void reference(benchmark::State &state, std::vector<GL_RECT_T> areas, int fills) {
    if (!start()) {
        state.SkipWithError("the stack did not start");
        return;
    }
    (void)x_wgl_set_active_app(NULL_HANDLE);  // the framework's client drops these keys
    tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(g_canvas);
    IOM_INP_SETTING_T t{};
    t.ui8_evt_grp_mask = 0x1FFF;
    HANDLE_T h = NULL_HANDLE;
    (void)x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t, nullptr, ref_nfy, &h);  // checked by the figures
    const GL_COLOR_T bg = c->t_clr, normal = x_wgl_test_color(kNormal), focused = x_wgl_test_color(kFocused);
    std::vector<double> us;
    for (auto _ : state) {
        for (int i = 0; i < kPresses; ++i) {
            const uint32_t code = (i % 2) == 0 ? BTN_CURSOR_DOWN : BTN_CURSOR_UP;
            const uint64_t n = g_down.count();
            const auto t0 = Clock::now();
            send_key(code, DWET_KEYDOWN);
            if (!g_down.wait_past(n)) {
                state.SkipWithError("a key was lost");
                break;
            }
            for (const GL_RECT_T &r : areas) {
                (void)x_gl_surface_draw_rect(c->h_surf_back, &r, &bg, 0, GL_DRAW_FILL, 0);  // as the framework's
                for (int f = 0; f < fills; ++f) {
                    (void)x_gl_surface_draw_rect(c->h_surf_back, &r, f == fills - 1 ? &focused : &normal, 0,
                                                 GL_DRAW_FILL, 0);  // as above
                }
                (void)x_gl_surface_blt(c->h_surf_front, c->h_surf_back, r.i4_left, r.i4_top, r.i4_left, r.i4_top,
                                       static_cast<uint32_t>(r.i4_right - r.i4_left),
                                       static_cast<uint32_t>(r.i4_bottom - r.i4_top), 0, GL_SYNC);  // as above
            }
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            send_key(code, DWET_KEYUP);
        }
    }
    if (!us.empty()) report(state, us);
    (void)x_iom_close(h);
    (void)x_wgl_set_active_app(x_wgl_test_app_thread(0));
}

void BM_Reference_FocusChange600x80(benchmark::State &state) {
    reference(state, {GL_RECT_T{340, 200, 940, 280}, GL_RECT_T{340, 280, 940, 360}}, 1);
}
void BM_Reference_FullCanvas(benchmark::State &state) { reference(state, {GL_RECT_T{0, 0, 1280, 720}}, 2); }

BENCHMARK(BM_KeyToFrame_FocusChange600x80)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_FocusChange600x80)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyToFrame_FullCanvas)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_FullCanvas)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
