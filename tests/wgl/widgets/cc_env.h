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
#include "wgl/widgets/caption/cc.h"
#include "x_mem.h"
#include "x_wgl_test.h"

inline bool operator==(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}
inline std::ostream &operator<<(std::ostream &os, const GL_RECT_T &r) {
    return os << "{" << r.i4_left << ", " << r.i4_top << ", " << r.i4_right << ", " << r.i4_bottom << "}";
}
inline bool operator==(const GL_COLOR_T &a, const GL_COLOR_T &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline std::ostream &operator<<(std::ostream &os, const GL_COLOR_T &c) {
    return os << "{a " << unsigned{c.a} << ", r " << unsigned{c.u1.r} << ", g " << unsigned{c.u2.g} << ", b "
              << unsigned{c.u3.b} << "}";
}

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
