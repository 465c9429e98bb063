// The widget manager as the widget tests start it, once the OS layer and the
// input manager run: ARGB8888, and the manager's threads as the set makes
// them (no priority, stack or queue depth of the test's own).
#ifndef TVMW_TESTS_SUPPORT_WM_START_H
#define TVMW_TESTS_SUPPORT_WM_START_H

#include "x_wgl.h"

namespace tvmw::test {

// For a program that sets more (the compressed compose) before wgl_init.
inline WGL_CONFIG_T wm_config() {
    static const WGL_THREAD_CFG_T kThread{0, 0, 0};
    WGL_CONFIG_T c{};
    c.e_clr_mode = GL_COLORMODE_ARGB8888;
    c.pt_thread_cfg = &kThread;
    return c;
}

inline int32_t wm_start() { return wgl_init(wm_config()); }

}  // namespace tvmw::test

#endif
