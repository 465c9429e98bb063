// Start-up shared by the teletext data tests: the OS layer (for the memory
// partitions of the node pools, with an allocator a test can make refuse),
// the font engine and one font for the display items' glyphs, and the
// graphics library on DirectFB's headless display (for palettes).
#ifndef TVMW_TESTS_WGL_WIDGETS_TTX_ENV_H
#define TVMW_TESTS_WGL_WIDGETS_TTX_ENV_H

#include <cstdlib>
#include <cstring>

#include "font/fe_env.h"
#include "x_gl.h"
#include "x_fe.h"
#include "x_wgl_font.h"
#include "x_wgl_test.h"

namespace tvmw::test {

inline const char *const kTtxFont = "ttx_sans";

class TtxEnv : public FontEnv {
public:
    void SetUp() override {
        // A fresh run of a test on the kit's manual time starts on it.
        const char *ps_fresh = std::getenv("TVMW_FRESH_TEST");
        if (ps_fresh != nullptr && std::strstr(ps_fresh, ".OnManualTime") != nullptr) x_wgl_test_time_manual();
        FontEnv::SetUp();
        if (first_set_up<TtxEnv>()) {
            ASSERT_EQ(x_fe_add_file_font(kTtxFont, FONT_DEJAVU, 16, 20, 24), FER_OK);
            ASSERT_EQ(wgl_font_init(0), 0);
            if (std::getenv("DFBARGS") == nullptr)
                setenv("DFBARGS", "system=dummy,mode=320x240,quiet,no-sighandler", 1);
            ASSERT_EQ(x_gl_init(GL_COLORMODE_ARGB8888), GLR_OK);
        }
    }
};

inline ::testing::Environment *const g_ttx_env = ::testing::AddGlobalTestEnvironment(new TtxEnv);

}  // namespace tvmw::test

#endif  // TVMW_TESTS_WGL_WIDGETS_TTX_ENV_H
