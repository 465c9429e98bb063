// test-labels: directfb threads
// test-program: kit (the kit's own program: manual time from start-up)
// The kit's fixture fails a test that left lock checker faults, with no
// assert in the test: a run ending with a fault fails, and a widget type
// that calls a framework call under its own instance hold is reported
// unless it holds the named allowance for it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>

#include "wgl/wgl_lock.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_test.h"
#include "x_wgl_test_gtest.h"
#include "x_wgl_util.h"

namespace {

constexpr HANDLE_TYPE_T kHoldType = 977;
constexpr uint32_t kCmdCallUnderHold = 0x10000001u;
std::atomic<bool> g_hold_allowed{false};

// A type that, for its command, holds its instance and calls a framework
// call that takes the hierarchy lock: its Part must allow it by name.
int32_t hold_proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *) {
    if (ui4_msg != WGL_MSG_COMMAND || reinterpret_cast<uintptr_t>(pv1) != kCmdCallUnderHold) return 0;
    void *pv_inst = nullptr;
    if (wgl_get_instance(h, &pv_inst) != WGLR_OK) return WGLR_INV_HANDLE;
    if (g_hold_allowed.load()) {
        tvmw::wgl::InstanceAllowance allow("the test's reorder under its hold");
        (void)x_wgl_insert(h, NULL_HANDLE, 0, 0);  // the answer does not matter: the locks do
    } else {
        (void)x_wgl_insert(h, NULL_HANDLE, 0, 0);
    }
    return wgl_release_instance(h, pv_inst);
}
int32_t hold_create(void **ppv, const WGL_CREATE_INFO_T *) {
    static int s_inst;
    *ppv = &s_inst;
    return 0;
}
int32_t hold_destroy(void *) { return 0; }

HANDLE_T g_canvas = NULL_HANDLE;

void make_and_call(bool b_allowed) {
    static const WGL_WIDGET_INTF_T k_intf{hold_create, hold_destroy, hold_proc, 0};
    const WGL_WIDGET_INTF_T *pt = nullptr;
    if (wgl_query_comp_intf(kHoldType, &pt) != WGLR_OK) {
        ASSERT_EQ(wgl_register_comp_intf(kHoldType, &k_intf), WGLR_OK);
    }
    HANDLE_T screen = NULL_HANDLE, plane = NULL_HANDLE;
    ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen), GLR_OK);
    ASSERT_EQ(x_gl_plane_open(screen, 1, &plane), GLR_OK);
    ASSERT_EQ(x_wgl_get_canvas(plane, &g_canvas), WGLR_OK);
    struct Arg {
        bool b_allowed;
        int32_t r;
    } a{b_allowed, -99};
    ASSERT_EQ(x_wgl_test_app_run(
                  0,
                  [](void *pv) {
                      auto *p = static_cast<Arg *>(pv);
                      GL_RECT_T r{0, 0, 10, 10};
                      HANDLE_T h = NULL_HANDLE;
                      p->r = x_wgl_create_widget(g_canvas, kHoldType, 0, 0, &r, nullptr, 255, 0, nullptr, &h);
                      if (p->r != WGLR_OK) return;
                      g_hold_allowed = p->b_allowed;
                      p->r = x_wgl_do_cmd(h, kCmdCallUnderHold, nullptr, nullptr);
                      g_hold_allowed = false;
                      (void)x_wgl_destroy_widget(h);  // checked by the leak counts of other tests
                  },
                  &a),
              0);
    EXPECT_EQ(a.r, WGLR_OK);
    x_wgl_test_ticks(1);
    (void)x_gl_obj_free(plane);   // ours
    (void)x_gl_obj_free(screen);  // ours
}

// The fixture's end, run inside a block that expects its failure.
struct FixtureProbe : tvmw_test::WidgetTest {
    void TestBody() override {}
};
void probe_with_call(bool b_allowed) {
    FixtureProbe probe;
    make_and_call(b_allowed);
}
void probe_unallowed() { probe_with_call(false); }
void probe_allowed_then_unallowed() {
    {
        // Allowed: the probe ends clean (a failure here would not be the one expected below).
        FixtureProbe clean;
        make_and_call(true);
    }
    probe_with_call(false);
}

TEST(KitChecker, AFixtureEndingWithAFaultFails) {
    const uint32_t before = x_wgl_test_checker_faults();
    EXPECT_NONFATAL_FAILURE(probe_unallowed(), "1 lock checker fault(s)");
    EXPECT_EQ(x_wgl_test_checker_faults(), before + 1) << "the call under the hold is reported once";
}

TEST(KitChecker, TheAllowanceSilencesTheInstanceHoldOnly) {
    const uint32_t before = x_wgl_test_checker_faults();
    EXPECT_NONFATAL_FAILURE(probe_allowed_then_unallowed(), "1 lock checker fault(s)");
    EXPECT_EQ(x_wgl_test_checker_faults(), before + 1) << "only the call without the allowance is reported";
}

// A test of the fixture that leaves no fault passes.
class KitFixture : public tvmw_test::WidgetTest {};
TEST_F(KitFixture, ACleanRunPasses) { make_and_call(true); }

}  // namespace
