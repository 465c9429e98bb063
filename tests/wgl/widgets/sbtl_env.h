// Start-up of the subtitle widget's test program: the OS layer on the manual
// tick with an allocator the tests can make refuse, the input and widget
// managers on the headless display with the lock checker on, and the
// subtitle widget's type.
#ifndef TVMW_TESTS_WGL_WIDGETS_SBTL_ENV_H
#define TVMW_TESTS_WGL_WIDGETS_SBTL_ENV_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "iom/iom_env.h"
#include "support/fail_alloc.h"
#include "support/gl_ops.h"
#include "support/wm_start.h"
#include "x_mem.h"
#include "x_wgl.h"
#include "wgl/widgets/sbtl/wgl_sbtl.h"
#include "x_wgl_sbtl.h"
#include "x_wgl_test.h"

namespace tvmw::test {

class SbtlEnv : public IomEnv {
public:
    void SetUp() override {
        if (!first_set_up<SbtlEnv>()) return;
        ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
        IomEnv::SetUp();
        ASSERT_EQ(wm_start(), WGLR_OK);
        x_wgl_test_checker_on();  // host callbacks under a framework lock are counted
        const WGL_SBTL_INIT_T t{0, GL_COLORMODE_ARGB8888, 0, 0};
        ASSERT_EQ(x_wgl_sbtl_init(&t), 0);
    }
};

}  // namespace tvmw::test

#endif
