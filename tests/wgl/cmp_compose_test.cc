// test-labels: directfb threads
// test-program: own  the compressed-compose mode and the animation resources start once per process
// A process whose widget manager starts in compressed-compose mode (read once
// per process: a program of its own). The copies through the two compressed
// surfaces, in order with the view switches, for a primary canvas made, a
// region copied, a blank canvas, and the shadow shown directly; and the
// animation calls answering "no animation" before the widget resources are
// started (also once per process).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/gl_seams.h"
#include "iom/iom_env.h"
#include "support/wm_start.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_test_app.h"
#include "x_cl.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_timer.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_tool.h"
#include "x_wgl_test.h"

namespace tvmw::wgl {
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace {

using tvmw::gl::seam::Call;
using tvmw::gl::seam::CallRec;
using tvmw::wgl::Canvas;

constexpr HANDLE_TYPE_T kCmpPainterType = 977;
constexpr uint32_t kNormal = 0xFF2050A0u;
constexpr uint32_t kFocused = 0xFFC08020u;

// A recorded call as text, for readable comparisons.
std::string text(const CallRec &c) {
    char b[96];
    switch (c.e_call) {
    case Call::kSurfaceBlt:
        std::snprintf(b, sizeof b, "blt %u<-%u %d,%d,%d,%d sync %u", c.h_a, c.h_b, c.t_rect.i4_left, c.t_rect.i4_top,
                      c.t_rect.i4_right, c.t_rect.i4_bottom, c.ui4_arg);
        break;
    case Call::kCompressedBlt: std::snprintf(b, sizeof b, "cmp %u<-%u sync %u", c.h_a, c.h_b, c.ui4_arg); break;
    case Call::kPlaneFlip: std::snprintf(b, sizeof b, "flip %u view %u", c.h_a, c.h_b); break;
    case Call::kPlaneEnable: std::snprintf(b, sizeof b, "enable %u %u", c.h_a, c.ui4_arg); break;
    }
    return b;
}

std::vector<std::string> recorded() {
    std::vector<CallRec> v(tvmw::gl::seam::kCallsMax);
    v.resize(tvmw::gl::seam::calls_get(v.data(), v.size()));
    std::vector<std::string> out;
    for (const CallRec &c : v) out.push_back(text(c));
    return out;
}

std::string blt(HANDLE_T d, HANDLE_T s, GL_RECT_T r, uint32_t sync) { return text({Call::kSurfaceBlt, d, s, sync, r}); }
std::string cmp(HANDLE_T d, HANDLE_T s) { return text({Call::kCompressedBlt, d, s, TRUE, {}}); }
std::string flip(HANDLE_T p, HANDLE_T v) { return text({Call::kPlaneFlip, p, v, 0, {}}); }
std::string enable(HANDLE_T p, uint32_t on) { return text({Call::kPlaneEnable, p, NULL_HANDLE, on, {}}); }

// The compressed-compose copy of a canvas whose current compressed surface
// is the first (b_first) or the second: front into the current one, its view
// shown, front into the other.
std::vector<std::string> cmp_copy(const Canvas *c, bool b_first) {
    return {cmp(b_first ? c->h_surf_cmp : c->h_surf_cmp2, c->h_surf_front),
            flip(c->h_plane, b_first ? c->h_view : c->h_view2),
            cmp(b_first ? c->h_surf_cmp2 : c->h_surf_cmp, c->h_surf_front)};
}

// The animation calls on one handle; each answer in call order.
std::vector<int32_t> anim_calls(HANDLE_T h) {
    WGL_ANIM_ACTION_T act{};
    act.i2_type = static_cast<int16_t>(WGL_ANIM_TYPE_MOVE);
    WGL_ANIM_TIMING_T tim{};
    tim.ui2_type = WGL_ANIM_TYPE_MOVE;
    tim.ui2_frames = 2;
    tim.ui2_frame_ms = 50;
    WGL_ANIM_DATA_T d{};
    d.ui4_flags = WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_TIMING;
    d.ui2_count = 1;
    d.pt_actions = &act;
    d.pt_timings = &tim;
    uint16_t ui2_kinds = 0;
    WGL_ANIM_CB_T t_cb{};
    return {wgl_begin_animation(h, &d, 0, WGL_ANIM_MODE_TICKED),
            x_wgl_start_animation(h, &d, WGL_ANIM_MODE_TICKED),
            wgl_end_animation(h, 0),
            x_wgl_end_animation(h),
            x_wgl_set_animation_map(h, 0, nullptr),
            x_wgl_set_animation_img_set(h, 0, nullptr),
            x_wgl_set_animation_max_img_set(h, 2),
            x_wgl_get_anim_status(h, &ui2_kinds),
            x_wgl_get_anim_callback(h, &t_cb),
            x_wgl_set_anim_callback(h, nullptr, nullptr)};
}
const char *const kAnimCallNames[] = {"wgl_begin_animation",
                                      "x_wgl_start_animation",
                                      "wgl_end_animation",
                                      "x_wgl_end_animation",
                                      "x_wgl_set_animation_map",
                                      "x_wgl_set_animation_img_set",
                                      "x_wgl_set_animation_max_img_set",
                                      "x_wgl_get_anim_status",
                                      "x_wgl_get_anim_callback",
                                      "x_wgl_set_anim_callback"};

int32_t app_nfy(uint32_t, void *, void *) { return 0; }

// Start-up in compressed-compose mode; what happened before the widget
// resources and while the canvases were made is kept for the tests.
class CmpEnv : public tvmw::test::IomEnv {
public:
    void SetUp() override {
        IomEnv::SetUp();
        if (b_started) return;  // once per process, whatever the repeat
        wgl_lock_check_enable(TRUE, nullptr);
        WGL_CONFIG_T cfg = tvmw::test::wm_config();
        cfg.b_cmp_compose = 1;
        cfg.b_using_cmp_compose = 1;
        ASSERT_EQ(wgl_init(cfg), WGLR_OK);
        ASSERT_EQ(x_wgl_test_register_painter(kCmpPainterType, kNormal, kFocused), WGLR_OK);
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen, 0, &plane), GLR_OK);
        tvmw::gl::seam::calls_start();
        ASSERT_EQ(x_wgl_get_canvas(plane, &primary), WGLR_OK);
        tvmw::gl::seam::calls_stop();
        made_primary = recorded();
        tvmw::gl::seam::calls_start();
        ASSERT_EQ(x_wgl_get_canvas_ex(plane, nullptr, &shadow), WGLR_OK);
        tvmw::gl::seam::calls_stop();
        made_shadow = recorded();
        // Before the resources: a null handle, a handle of another kind and
        // a live widget.
        early_null = anim_calls(NULL_HANDLE);
        early_foreign = anim_calls(plane);
        {
            tvmw::test::WglTestApp app(app_nfy);
            HANDLE_T h = NULL_HANDLE;
            GL_RECT_T r{0, 0, 10, 10};
            app.run([&] {
                ASSERT_EQ(x_wgl_create_widget(primary, kCmpPainterType, 1, 1, &r, nullptr, 255, 0, nullptr, &h),
                          WGLR_OK);
                early_live = anim_calls(h);
            });
        }
        (void)x_cl_zip_init();  // the image templates' engine; 0 or already there
        ASSERT_EQ(wgl_init_default_sys_resource(), WGLR_OK);
        b_started = true;
    }
    static bool b_started;
    static HANDLE_T screen, plane, primary, shadow;
    static std::vector<std::string> made_primary, made_shadow;
    static std::vector<int32_t> early_null, early_foreign, early_live;
};
bool CmpEnv::b_started = false;
HANDLE_T CmpEnv::screen = NULL_HANDLE, CmpEnv::plane = NULL_HANDLE, CmpEnv::primary = NULL_HANDLE,
         CmpEnv::shadow = NULL_HANDLE;
std::vector<std::string> CmpEnv::made_primary, CmpEnv::made_shadow;
std::vector<int32_t> CmpEnv::early_null, CmpEnv::early_foreign, CmpEnv::early_live;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new CmpEnv);

class CmpCompose : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CmpEnv::b_started);
        faults_ = wgl_lock_check_faults();
        p_ = tvmw::wgl::canvas_of(CmpEnv::primary);
        s_ = tvmw::wgl::canvas_of(CmpEnv::shadow);
        ASSERT_NE(p_, nullptr);
        ASSERT_NE(s_, nullptr);
        app_ = std::make_unique<tvmw::test::WglTestApp>(app_nfy);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);  // what earlier tests queued is painted
    }
    void TearDown() override {
        tvmw::gl::seam::calls_stop();
        app_.reset();
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
    }
    HANDLE_T widget(GL_RECT_T r) {
        HANDLE_T h = NULL_HANDLE;
        app_->run([&] {
            ASSERT_EQ(x_wgl_create_widget(CmpEnv::primary, kCmpPainterType, 1, 1, &r, nullptr, 255, 0, nullptr, &h),
                      WGLR_OK);
        });
        return h;
    }
    // Which compressed surface of the canvas is current (the first: true).
    static bool first_current(const Canvas *c) {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        return c->ui1_cmp_cur == 0;
    }
    Canvas *p_ = nullptr;
    Canvas *s_ = nullptr;
    uint32_t faults_ = 0;
    std::unique_ptr<tvmw::test::WglTestApp> app_;
};

TEST_F(CmpCompose, ModeReportedAndSurfacesMade) {
    EXPECT_EQ(wgl_using_compressed_compose(), TRUE);
    for (const Canvas *c : {p_, s_}) {
        EXPECT_NE(c->h_surf_cmp, NULL_HANDLE);
        EXPECT_NE(c->h_surf_cmp2, NULL_HANDLE);
        EXPECT_NE(c->h_view, NULL_HANDLE);
        EXPECT_NE(c->h_view2, NULL_HANDLE);
        GL_SURF_INFO_T info{};
        ASSERT_EQ(x_gl_surface_get_info(c->h_surf_cmp, &info), GLR_OK);
        EXPECT_EQ(info.ui4_height, c->ui4_surf_height + 10) << "ten lines more than the canvas";
    }
}

// A primary canvas starts its first compressed surface with the back
// surface's picture and shows the first view on the plane it was asked for;
// its shadow copies nothing.
TEST_F(CmpCompose, CanvasMadeStartsTheFirstCompressedSurface) {
    const std::vector<std::string> want = {cmp(p_->h_surf_cmp, p_->h_surf_back), flip(CmpEnv::plane, p_->h_view)};
    EXPECT_EQ(CmpEnv::made_primary, want);
    EXPECT_TRUE(CmpEnv::made_shadow.empty()) << CmpEnv::made_shadow.size() << " calls";
}

// A region copied from back to front without waiting (sync flag 0), then
// through the compressed surfaces; the next copy starts with the other one.
TEST_F(CmpCompose, RegionCopiedThroughBothCompressedSurfaces) {
    HANDLE_T h = widget({100, 60, 300, 140});
    app_->run([&] { ASSERT_EQ(x_wgl_show(h, 0), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    const GL_RECT_T r{120, 80, 220, 100};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const bool b_first = first_current(p_);
        tvmw::gl::seam::calls_start();
        ASSERT_EQ(x_wgl_repaint(CmpEnv::primary, &r, TRUE), WGLR_OK);
        tvmw::gl::seam::calls_stop();
        std::vector<std::string> want = {blt(p_->h_surf_front, p_->h_surf_back, r, 0)};
        for (const std::string &s : cmp_copy(p_, b_first)) want.push_back(s);
        EXPECT_EQ(recorded(), want);
        EXPECT_EQ(first_current(p_), !b_first) << "the other surface current";
        EXPECT_EQ(x_wgl_test_pixel(p_->h_surf_front, 150, 90), kNormal) << "the front holds the pixels";
    }
}

// A whole-canvas paint of a canvas without visible widgets: the plane is
// switched off around the copies and on again after the compressed ones.
TEST_F(CmpCompose, BlankCanvasSwitchesThePlaneAroundTheCopies) {
    ASSERT_EQ(x_wgl_set_shadow_canvas_block_time(60000), WGLR_OK);  // the shadow stays away
    HANDLE_T h = widget({0, 0, 64, 64});
    app_->run([&] {
        ASSERT_EQ(x_wgl_show(h, 0), WGLR_OK);  // the primary shown
        ASSERT_EQ(x_wgl_show(h, 2), WGLR_OK);  // and its last visible widget gone
    });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    const bool b_first = first_current(p_);
    tvmw::gl::seam::calls_start();
    ASSERT_EQ(x_wgl_repaint(CmpEnv::primary, nullptr, TRUE), WGLR_OK);
    tvmw::gl::seam::calls_stop();
    const GL_RECT_T all{0, 0, static_cast<int32_t>(p_->ui4_width), static_cast<int32_t>(p_->ui4_height)};
    std::vector<std::string> want = {enable(p_->h_plane, 0), blt(p_->h_surf_front, p_->h_surf_back, all, 0)};
    for (const std::string &s : cmp_copy(p_, b_first)) want.push_back(s);
    want.push_back(enable(p_->h_plane, 1));
    EXPECT_EQ(recorded(), want);
    ASSERT_EQ(x_wgl_set_shadow_canvas_block_time(750), WGLR_OK);
}

// The primary loses its last visible widget; after the block time the
// shadow is painted whole and shown directly: the plane detached first, then
// the copies of the shadow's front through its compressed surfaces.
TEST_F(CmpCompose, ShadowShownDirectlyDetachesThePlaneFirst) {
    HANDLE_T h = widget({0, 0, 64, 64});
    app_->run([&] { ASSERT_EQ(x_wgl_show(h, 0), WGLR_OK); });
    ASSERT_EQ(x_wgl_set_shadow_canvas_block_time(100), WGLR_OK);
    const uint32_t period = x_os_get_sys_tick_period();
    const uint32_t ticks = (100 + period - 1) / period;
    app_->run([&] { ASSERT_EQ(x_wgl_show(h, 2), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    const bool b_first = first_current(s_);
    tvmw::gl::seam::calls_start();
    x_wgl_test_ticks(ticks);
    // The refresh reaches "wm_thread" through its queue: wait for the shadow.
    ASSERT_TRUE(tvmw::test::wait_until([&] {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        return s_->b_shown != 0;
    }));
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    tvmw::gl::seam::calls_stop();
    std::vector<std::string> want = {flip(s_->h_plane, NULL_HANDLE)};
    for (const std::string &s : cmp_copy(s_, b_first)) want.push_back(s);
    EXPECT_EQ(recorded(), want);
    EXPECT_EQ(first_current(s_), !b_first);
    ASSERT_EQ(x_wgl_set_shadow_canvas_block_time(750), WGLR_OK);
}

// Before the widget resources every animation call answered -19, whatever
// the handle; after them the handle is checked.
TEST_F(CmpCompose, AnimationCallsBeforeTheResources) {
    const size_t n = sizeof kAnimCallNames / sizeof kAnimCallNames[0];
    ASSERT_EQ(CmpEnv::early_null.size(), n);
    ASSERT_EQ(CmpEnv::early_foreign.size(), n);
    ASSERT_EQ(CmpEnv::early_live.size(), n);
    const std::vector<int32_t> late_null = anim_calls(NULL_HANDLE), late_foreign = anim_calls(CmpEnv::plane);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(kAnimCallNames[i]);
        EXPECT_EQ(CmpEnv::early_null[i], WGLR_NO_ANIM);
        EXPECT_EQ(CmpEnv::early_foreign[i], WGLR_NO_ANIM);
        EXPECT_EQ(CmpEnv::early_live[i], WGLR_NO_ANIM);
        EXPECT_EQ(late_null[i], WGLR_INV_ARG);
        EXPECT_EQ(late_foreign[i], WGLR_INV_HANDLE);
    }
}

}  // namespace
