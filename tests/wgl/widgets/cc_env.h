// Start-up of the caption core's pure test program: the OS layer (memory
// partitions) with a default allocator the tests can make refuse, and the
// partition of the update rectangles.
#ifndef TVMW_TESTS_WGL_WIDGETS_CC_ENV_H
#define TVMW_TESTS_WGL_WIDGETS_CC_ENV_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "os/os_env.h"
#include "support/fail_alloc.h"
#include "support/gl_ops.h"
#include "wgl/widgets/cc/wgl_cc.h"
#include "x_mem.h"
#include "x_wgl_test.h"

namespace tvmw::test {

class CcEnv : public OsEnv {
public:
    void SetUp() override {
        if (first_set_up<CcEnv>()) {
            ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
        }
        OsEnv::SetUp();
        struct PurLayer;
        if (first_set_up<PurLayer>()) {
            ASSERT_EQ(wgl_cc_pur_sys_init(), 0);
            // A pool of slots without surfaces (no display here).
            ASSERT_EQ(wgl_cccore_surfpool_init(1280, 720, GL_COLORMODE_ARGB8888, 0), 0);
            ASSERT_EQ(x_wgl_cc_cnt_def_init(), 0);
        }
    }
};

inline ::testing::Environment *const g_cc_env = ::testing::AddGlobalTestEnvironment(new CcEnv);

inline GL_COLOR_T argb(uint32_t v) { return x_wgl_test_color(v); }

}  // namespace tvmw::test

#endif
