// Start-up of the caption core's display test program: the OS layer on the
// manual tick with an allocator the tests can make refuse, the input and
// widget managers on the headless display with the lock checker on, the
// partition of the update rectangles, and the caption core with its pool
// (1280 x 720, ARGB8888, with the permanent surfaces).
#ifndef TVMW_TESTS_WGL_WIDGETS_CCCORE_ENV_H
#define TVMW_TESTS_WGL_WIDGETS_CCCORE_ENV_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "iom/iom_env.h"
#include "support/fail_alloc.h"
#include "wgl/widgets/caption/cc.h"
#include "wgl/widgets/caption/cc_internal.h"
#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_test.h"

inline bool operator==(const GL_COLOR_T &a, const GL_COLOR_T &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline std::ostream &operator<<(std::ostream &os, const GL_COLOR_T &c) {
    return os << "{a " << unsigned{c.a} << ", r " << unsigned{c.u1.r} << ", g " << unsigned{c.u2.g} << ", b "
              << unsigned{c.u3.b} << "}";
}

namespace tvmw::test {

constexpr uint16_t kCcMaxW = 1280;
constexpr uint16_t kCcMaxH = 720;

class CcCoreEnv : public IomEnv {
public:
    void SetUp() override {
        if (!first_set_up<CcCoreEnv>()) return;
        ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
        IomEnv::SetUp();
        WGL_CONFIG_T c{};
        c.e_clr_mode = GL_COLORMODE_ARGB8888;
        static const WGL_THREAD_CFG_T kThread{0, 0, 0};
        c.pt_thread_cfg = &kThread;
        ASSERT_EQ(wgl_init(c), WGLR_OK);
        x_wgl_test_checker_on();
        ASSERT_EQ(wgl_cc_pur_sys_init(), 0);
        ASSERT_EQ(wgl_cccore_init(kCcMaxW, kCcMaxH, GL_COLORMODE_ARGB8888, 1), 0);
    }
};

inline ::testing::Environment *const g_cccore_env = ::testing::AddGlobalTestEnvironment(new CcCoreEnv);

}  // namespace tvmw::test

#endif
