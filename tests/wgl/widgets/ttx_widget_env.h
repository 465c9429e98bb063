// Start-up of the teletext widget's tests, on top of the data tests' (the
// OS layer on the running tick, the fonts, DirectFB's headless display):
// the input and widget managers with the lock checker on, the null,
// transparent and uniform borders, and the widget
// type with one font set of 12 x 20 cells (the 12 x 10 bitmap font, with
// the parts of double-height characters).
#ifndef TVMW_TESTS_WGL_WIDGETS_TTX_WIDGET_ENV_H
#define TVMW_TESTS_WGL_WIDGETS_TTX_WIDGET_ENV_H

#include <gtest/gtest.h>

#include <string>

#include "demo/ttx_host.h"
#include "support/wm_start.h"
#include "wgl/widgets/ttx_env.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_iom.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_test.h"
#include "x_wgl_ttx.h"

namespace tvmw::test {

inline const char *const kTtxWidgetFont = "ttx_bdf_widget";

// The reference host's font set (its glyph parts too), under the test's
// name of the font.
inline const WGL_TTX_FONT_SET_T *ttx_widget_font_set() { return demo_ttx_host_font_set(kTtxWidgetFont); }

class TtxWidgetEnv : public TtxEnv {
public:
    void SetUp() override {
        TtxEnv::SetUp();
        if (!first_set_up<TtxWidgetEnv>()) return;
        const std::string path = std::string(FONT_FIXTURES) + "/teletext12x10.bdf";
        ASSERT_EQ(x_fe_add_file_font(kTtxWidgetFont, path.c_str(), 10, 10, 10), FER_OK);
        ASSERT_EQ(cli_init(nullptr), CLIR_OK);
        ASSERT_EQ(dbg_output_init(), DBGR_OK);
        IOM_INIT_T t_init{};
        ASSERT_EQ(iom_init(0, &t_init, GL_COLORMODE_ARGB8888), IOMR_OK);
        ASSERT_EQ(wm_start(), WGLR_OK);
        ASSERT_EQ(x_wgl_bdr_null_init(), WGLR_OK);
        ASSERT_EQ(x_wgl_bdr_transp_init(), WGLR_OK);
        ASSERT_EQ(x_wgl_bdr_uniform_init(), WGLR_OK);
        x_wgl_test_checker_on();  // host callbacks under a framework lock are counted
        WGL_TTX_INIT_T init{};
        init.ui2_font_set_count = 1;
        init.pt_font_sets = ttx_widget_font_set();
        ASSERT_EQ(x_wgl_ttx_init(&init), 0);
    }
};

}  // namespace tvmw::test

#endif  // TVMW_TESTS_WGL_WIDGETS_TTX_WIDGET_ENV_H
