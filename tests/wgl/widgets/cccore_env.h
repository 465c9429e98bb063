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
#include <memory>
#include <ostream>

#include "iom/iom_env.h"
#include "support/fail_alloc.h"
#include "support/gl_ops.h"
#include "tests/wgl/wgl_test_app.h"
#include "support/wm_start.h"
#include "wgl/widgets/cc/wgl_cc.h"
#include "wgl/widgets/cc/wgl_cc_internal.h"
#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

namespace tvmw::test {

constexpr uint16_t kCcMaxW = 1280;
constexpr uint16_t kCcMaxH = 720;

class CcCoreEnv : public IomEnv {
public:
    void SetUp() override {
        if (!first_set_up<CcCoreEnv>()) return;
        ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
        IomEnv::SetUp();
        ASSERT_EQ(wm_start(), WGLR_OK);
        x_wgl_test_checker_on();
        ASSERT_EQ(wgl_cc_pur_sys_init(), 0);
        ASSERT_EQ(wgl_cccore_init(kCcMaxW, kCcMaxH, GL_COLORMODE_ARGB8888, 1), 0);
    }
};

inline ::testing::Environment *const g_cccore_env = ::testing::AddGlobalTestEnvironment(new CcCoreEnv);

// Holds "cccore_thread": it takes a tick of a subtype nobody serves first
// and waits with it, so that everything posted after queues up. Let go, it
// serves the queue to the end.
inline void cc_hold() {
    ASSERT_EQ(x_wgl_test_cc_pause(), 0);
    ASSERT_GT(wgl_cccore_post_msg(NULL_HANDLE, WGL_CCCORE_MSG_KIND_TICK, 4, 0, 0, nullptr, 0, 0), 0);
    ASSERT_TRUE(wait_until([] { return wgl_cccore_get_queued_cmd_num() == 0; }));
}
inline void cc_release() {
    ASSERT_EQ(x_wgl_test_cc_resume(), 0);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
}

// The end of a test on a canvas of its own: the core let go and drained,
// the app thread gone with what it still had to do, the lock checker as
// quiet as at the start, the test's plane and screen given back.
inline void cc_tear_down(std::unique_ptr<WglTestApp> &app, uint32_t ui4_faults, HANDLE_T h_plane, HANDLE_T h_screen) {
    EXPECT_EQ(x_wgl_test_cc_resume(), 0);
    EXPECT_EQ(x_wgl_test_cc_sync(10000), 0);
    app.reset();
    EXPECT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(wgl_lock_check_faults(), ui4_faults) << "lock checker tripped";
    (void)x_gl_obj_free(h_plane);
    (void)x_gl_obj_free(h_screen);
}

// Widget type 972 of this program: the core's tests run a stand-in, the
// widget's tests the caption widget. One registration forwards to the one
// each test chooses (cc_type_use in its SetUp, before any widget exists).
inline const WGL_WIDGET_INTF_T *&cc_type_impl() {
    static const WGL_WIDGET_INTF_T *p = nullptr;
    return p;
}
inline int32_t cc_type_create(void **ppv, const WGL_CREATE_INFO_T *pt) {
    return cc_type_impl()->pf_inst_create(ppv, pt);
}
inline int32_t cc_type_destroy(void *pv) { return cc_type_impl()->pf_inst_destroy(pv); }
inline int32_t cc_type_proc(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
    return cc_type_impl()->pf_default_proc(h, msg, p1, p2);
}
inline void cc_type_use(const WGL_WIDGET_INTF_T *pt_intf) {
    static const WGL_WIDGET_INTF_T kTrampoline{cc_type_create, cc_type_destroy, cc_type_proc, 0};
    static const bool b_registered = wgl_register_comp_intf(WGL_WIDGET_TYPE_CC, &kTrampoline) == 0;
    ASSERT_TRUE(b_registered);
    cc_type_impl() = pt_intf;
}

}  // namespace tvmw::test

#endif
