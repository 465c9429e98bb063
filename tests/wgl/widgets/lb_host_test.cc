// test-labels: directfb threads
// test-program: lb  the list box family: viewport, widget, content
// The reference host's list box pictures: the host's channel list of
// 10,000 elements (demo/lb_host.c, the host's own source) set up here on
// the kit's canvas and driven by the host's key script, and its empty list,
// each picture compared with its golden (made with Debian 12's DirectFB
// 1.7.7; TVMW_GOLDEN_UPDATE=1 writes a missing one).
#include <gtest/gtest.h>

#include <directfb.h>

#include <cstdio>
#include <string>

#include "demo/lb_host.h"
#include "tests/wgl/widgets/lb_fixture.h"

namespace {

using namespace tvmw::test::lb;

class LbHost : public LbWidget {
protected:
    void TearDown() override {
        if (lb_ != NULL_HANDLE) on_app([&] { (void)x_wgl_destroy_widget(lb_); });
        lb_ = NULL_HANDLE;
        EXPECT_EQ(x_wgl_test_wm_sync(10000), 0);
        demo_lb_host_release();
        LbWidget::TearDown();
    }
    void check(const char *ps_name) {
        HANDLE_T surf = NULL_HANDLE;
        ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
        ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, nullptr), 0);
        BasicSurface part(DEMO_LB_WIDTH, DEMO_LB_HEIGHT);
        ASSERT_EQ(
            x_gl_surface_blt(part.surf, surf, 0, 0, DEMO_LB_LEFT, DEMO_LB_TOP, DEMO_LB_WIDTH, DEMO_LB_HEIGHT, 255, 1),
            GLR_OK);
        const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/" + ps_name + ".png";
        const std::string out = ::testing::TempDir() + ps_name;
        EXPECT_EQ(x_wgl_test_golden(part.surf, gold.c_str(), out.c_str()), 0) << ps_name;
    }
    // The parent shown and one of the host's lists set up in it.
    void start(int32_t (*pf_setup)(HANDLE_T, HANDLE_T *)) {
        on_app([&] {
            ASSERT_EQ(x_wgl_show(parent_, 1), WGLR_OK);
            ASSERT_EQ(pf_setup(parent_, &lb_), WGLR_OK);
        });
    }
    static bool tied() {
        return directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7;
    }
};

TEST_F(LbHost, ChannelListScript) {
    if (!tied()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    start(demo_lb_host_setup);
    EXPECT_EQ(num(), 10000);
    check("lb-host-00");
    for (uint32_t k = 0; k < DEMO_LB_KEYS; ++k) {
        ASSERT_EQ(press(g_aui4_demo_lb_keys[k]), WGLR_OK);
        char name[32];
        (void)std::snprintf(name, sizeof name, "lb-host-%02u", static_cast<unsigned>(k + 1));
        check(name);
    }
}

TEST_F(LbHost, EmptyList) {
    if (!tied()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    start(demo_lb_host_setup_empty);
    EXPECT_EQ(num(), 0);
    check("lb-host-empty");
}

}  // namespace
