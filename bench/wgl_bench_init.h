// Start-up shared by the widget framework's benchmarks: the OS layer, the
// input manager and the widget manager on the headless display, a widget
// type for the frame type code, and a canvas on plane 1.
#ifndef TVMW_BENCH_WGL_BENCH_INIT_H
#define TVMW_BENCH_WGL_BENCH_INIT_H

#include <cstdlib>

#include "bench/os_bench_init.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_iom.h"
#include "x_wgl.h"
#include "x_wgl_util.h"

namespace tvmw::bench {

// Once per process; false when the display cannot start.
inline bool wgl_start(const WGL_WIDGET_INTF_T *pt_intf, HANDLE_T *ph_canvas) {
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
        return wgl_init(cfg) == WGLR_OK && wgl_register_comp_intf(WGL_WIDGET_TYPE_FRAME, pt_intf) == WGLR_OK &&
               x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &h_screen) == GLR_OK &&
               x_gl_plane_open(h_screen, 1, &h_plane) == GLR_OK && x_wgl_get_canvas(h_plane, &h_canvas) == WGLR_OK;
    }();
    *ph_canvas = h_canvas;
    return ok;
}

}  // namespace tvmw::bench

#endif
