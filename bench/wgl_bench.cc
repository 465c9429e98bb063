// The widget framework on the headless display: a widget created and
// destroyed on an app thread, until "wm_thread" has done its part of the
// destruction, beside the floor of any handle-owning object (a record from
// x_mem_alloc and a handle for it); a burst of 100 adjacent strips queued
// for repaint while "wm_thread" is held, with the paints it turns into,
// beside one paint per strip unmerged. Every figure is real time and
// includes the manager thread's work: the posting thread's CPU time alone
// would leave that out.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "bench/wgl_bench_init.h"
#include "handle_host.h"
#include "tests/os/os_thread_runner.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_records.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_handle.h"
#include "x_iom.h"
#include "x_mem.h"
#include "x_wgl.h"

namespace tvmw::wgl {
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace {

constexpr int32_t kStrips = 100;
constexpr int32_t kStripPitch = 7;  // 100 strips end at line 700
HANDLE_T g_canvas = NULL_HANDLE;
std::atomic<uint32_t> g_paints{0};

int32_t app_nfy(uint32_t, void *, void *) { return 0; }
// A widget type doing nothing: the framework's own cost is measured.
int32_t type_create(void **ppv_inst, const WGL_CREATE_INFO_T *) {
    *ppv_inst = nullptr;
    return 0;
}
int32_t type_destroy(void *) { return 0; }
int32_t type_proc(HANDLE_T, uint32_t, void *, void *) { return 0; }
const WGL_WIDGET_INTF_T kIntf{type_create, type_destroy, type_proc, 0};

void count_paint(void *, HANDLE_T, const GL_RECT_T *, BOOL_T) { g_paints.fetch_add(1); }

// The stack, once per process; false when the display cannot start.
bool start() { return tvmw::bench::wgl_start(&kIntf, &g_canvas); }

// Runs the benchmark loop on an app thread of the framework.
template <typename Fn>
void on_app_thread(benchmark::State &state, Fn fn) {
    tvmw::test::OsThreadRunner t([&] {
        HANDLE_T h_app = NULL_HANDLE;
        if (x_wgl_register(app_nfy, &h_app) != WGLR_OK) {
            state.SkipWithError("register");
            return;
        }
        fn();
        (void)x_wgl_unregister(h_app);  // the app's widgets are gone already
    });
    if (!t.join(std::chrono::minutes(5))) std::abort();  // the loop never ended: nothing sound to report
}

// Each round waits until the manager thread has finished the destruction it
// was handed, so its share is in the round's time.
void BM_WidgetCreateDestroyWithManager(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    on_app_thread(state, [&] {
        GL_RECT_T r{10, 10, 110, 60};
        for (auto _ : state) {
            HANDLE_T h = NULL_HANDLE;
            if (x_wgl_create_widget(g_canvas, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, nullptr, 255, 0, nullptr, &h) !=
                WGLR_OK) {
                state.SkipWithError("create");
                break;
            }
            (void)x_wgl_destroy_widget_ex(h, 0);  // a widget just made: cannot fail
            if (wgl_wm_sync(10000) != WGLR_OK) {
                state.SkipWithError("sync");
                break;
            }
        }
    });
}

// The floor: a record of the widget's size from x_mem_alloc and a handle.
void BM_RecordAndHandle(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    for (auto _ : state) {
        void *pv = x_mem_alloc(sizeof(tvmw::wgl::Widget));
        HANDLE_T h = NULL_HANDLE;
        (void)handle_alloc(WGL_WIDGET_TYPE_FRAME, pv, nullptr, nullptr, &h);  // room enough here
        benchmark::DoNotOptimize(h);
        (void)handle_free(h, FALSE);  // the handle just made
        x_mem_free(pv);
    }
}

// 100 strips every 7 lines, one under the other, all on the 720-line
// canvas: arg 0, 7 lines high (adjacent); arg 1, 6 lines high with 1-line
// gaps, so none can merge.
void BM_StripBurst(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    const int32_t gap = static_cast<int32_t>(state.range(0));
    tvmw::wgl::WmMsg m{};
    m.ui4_kind = tvmw::wgl::kWmRepaint;
    m.pt_canvas = tvmw::wgl::canvas_of(g_canvas);
    wgl_set_paint_observer(count_paint, nullptr);
    uint64_t paints = 0, bursts = 0;
    for (auto _ : state) {
        uint32_t before = g_paints.load();
        (void)wgl_wm_pause(TRUE);  // always 0 once started
        for (int32_t i = 0; i < kStrips; ++i) {
            m.t_rect = GL_RECT_T{0, i * kStripPitch, 1280, (i + 1) * kStripPitch - gap};
            if (tvmw::wgl::wm_post(m) != OSR_OK) state.SkipWithError("queue full");
        }
        (void)wgl_wm_pause(FALSE);  // as above
        if (wgl_wm_sync(10000) != WGLR_OK) {
            state.SkipWithError("sync");
            break;
        }
        paints += g_paints.load() - before;
        ++bursts;
    }
    wgl_set_paint_observer(nullptr, nullptr);
    state.counters["paints_per_burst"] = bursts != 0 ? static_cast<double>(paints) / static_cast<double>(bursts) : 0;
}

BENCHMARK(BM_WidgetCreateDestroyWithManager)->UseRealTime();
BENCHMARK(BM_RecordAndHandle)->UseRealTime();
BENCHMARK(BM_StripBurst)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
