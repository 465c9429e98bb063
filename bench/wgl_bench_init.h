// Start-up shared by the widget framework's benchmarks: the OS layer, the
// input manager and the widget manager on the headless display, widget
// types, and a canvas on plane 1; an application thread to make widgets on
// and colours by their ARGB value.
#ifndef TVMW_BENCH_WGL_BENCH_INIT_H
#define TVMW_BENCH_WGL_BENCH_INIT_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/os_bench_init.h"
#include "tests/os/os_thread_runner.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_iom.h"
#include "x_wgl.h"
#include "x_wgl_util.h"

namespace tvmw::bench {

// The OS layer, the input manager and the widget manager on the headless
// display, then pf_setup (widget types, borders, fonts; may be null), and
// a canvas on plane 1. Once per process: later calls answer the first
// one's result and canvas; false when the display cannot start.
inline bool wgl_start_with(bool (*pf_setup)(), HANDLE_T *ph_canvas) {
    static const WGL_THREAD_CFG_T kThreadCfg{0, 0, 0};
    static HANDLE_T h_canvas = NULL_HANDLE;
    static bool ok = [&] {
        os_start();
        setenv("DFBARGS", TVMW_BENCH_DFBARGS, 0);
        IOM_INIT_T t_iom{};
        if (cli_init(nullptr) != CLIR_OK || dbg_output_init() != DBGR_OK ||
            iom_init(0, &t_iom, GL_COLORMODE_ARGB8888) != IOMR_OK) {
            return false;
        }
        WGL_CONFIG_T cfg{};
        cfg.e_clr_mode = GL_COLORMODE_ARGB8888;
        cfg.pt_thread_cfg = &kThreadCfg;
        HANDLE_T h_screen = NULL_HANDLE, h_plane = NULL_HANDLE;
        return wgl_init(cfg) == WGLR_OK && (pf_setup == nullptr || pf_setup()) &&
               x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &h_screen) == GLR_OK &&
               x_gl_plane_open(h_screen, 1, &h_plane) == GLR_OK && x_wgl_get_canvas(h_plane, &h_canvas) == WGLR_OK;
    }();
    *ph_canvas = h_canvas;
    return ok;
}

// The same with a widget type for the frame type code.
inline bool wgl_start(const WGL_WIDGET_INTF_T *pt_intf, HANDLE_T *ph_canvas) {
    static const WGL_WIDGET_INTF_T *pt = pt_intf;
    return wgl_start_with([] { return wgl_register_comp_intf(WGL_WIDGET_TYPE_FRAME, pt) == WGLR_OK; }, ph_canvas);
}

// fn on an application thread registered with the widget manager (its
// widgets belong to it), waited for.
inline void wgl_on_app(std::function<void()> fn) {
    tvmw::test::OsThreadRunner t([&] {
        HANDLE_T h_app = NULL_HANDLE;
        if (x_wgl_register([](uint32_t, void *, void *) -> int32_t { return 0; }, &h_app) != WGLR_OK) return;
        fn();
        (void)x_wgl_unregister(h_app);  // its widgets are gone already
    });
    if (!t.join(std::chrono::minutes(5))) std::abort();  // a call that never returned: nothing sound to report
}

// One synchronous repaint of the whole canvas (apart, for callgrind's
// --toggle-collect).
[[gnu::noinline]] inline void canvas_frame(HANDLE_T h_canvas) { (void)x_wgl_repaint(h_canvas, nullptr, TRUE); }

// Whole-canvas repaints over the widgets make() creates on an application
// thread (its null handles dropped), destroyed after; their number goes to
// the "widgets" counter. b_started: the display came up.
template <typename Make>
void canvas_frames(benchmark::State &state, bool b_started, HANDLE_T h_canvas, Make make) {
    if (!b_started) {
        state.SkipWithError("display");
        return;
    }
    double made = 0;
    wgl_on_app([&] {
        std::vector<HANDLE_T> ws;
        for (HANDLE_T h : make())
            if (h != NULL_HANDLE) ws.push_back(h);
        made = static_cast<double>(ws.size());
        for (auto _ : state) canvas_frame(h_canvas);
        for (HANDLE_T h : ws) (void)x_wgl_destroy_widget(h);
    });
    state.counters["widgets"] = made;
}

inline GL_COLOR_T argb(uint32_t v) {
    GL_COLOR_T c;
    c.a = static_cast<uint8_t>(v >> 24);
    c.u1.r = static_cast<uint8_t>(v >> 16);
    c.u2.g = static_cast<uint8_t>(v >> 8);
    c.u3.b = static_cast<uint8_t>(v);
    return c;
}

}  // namespace tvmw::bench

#endif
