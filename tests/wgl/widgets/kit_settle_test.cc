// test-labels: directfb threads
// test-program: kit (the kit's own program: manual time from start-up)
// x_wgl_test_ticks returns once what the ticks set off has run: a manager
// timer's repaint queued to "wm_thread", an app timer's message posted to
// the app and painted there, an animation step through "wm_anim" and the
// app. Each is checked straight after the ticks, with no other wait.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "handle_host.h"
#include "support/wm_start.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_iom.h"
#include "x_mem.h"
#include "x_os.h"
#include "x_timer.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

namespace {

constexpr HANDLE_TYPE_T kBlinkType = 979;
constexpr uint32_t kColours[2] = {0xFF2040A0u, 0xFFE0C020u};

// A widget that paints one of two colours and changes it at each timer
// message: queued (manager timers) or at once in its thread (app timers).
// Its instance keeps an animation record first, so that it can move.
struct Blink {
    static std::atomic<uint32_t> phase;
    static std::atomic<uint32_t> paints;
    static std::atomic<uint32_t> painted;  // the colour of the last paint
    static int32_t create(void **ppv, const WGL_CREATE_INFO_T *) {
        WGL_ANIM_T *a = nullptr;
        if (wgl_anim_create(&a) != WGLR_OK) return WGLR_OUT_OF_MEMORY;
        void *inst = x_mem_alloc(sizeof a);
        if (inst == nullptr) {
            (void)wgl_anim_free(&a);
            return WGLR_OUT_OF_MEMORY;
        }
        std::memcpy(inst, &a, sizeof a);
        *ppv = inst;
        return 0;
    }
    static int32_t destroy(void *pv) {
        WGL_ANIM_T *a = nullptr;
        std::memcpy(&a, pv, sizeof a);
        (void)wgl_anim_free(&a);
        x_mem_free(pv);
        return 0;
    }
    static int32_t proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2) {
        if (ui4_msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
            if (pv2 != nullptr) *static_cast<uint8_t *>(pv2) = WGL_PAINT_KIND_OPAQUE_BK;
            return 0;
        }
        if (ui4_msg == WGL_MSG_TIMER) {
            phase.fetch_xor(1);
            // In "wm_thread" the repaint is queued; in the app it is painted now.
            return x_wgl_repaint(h, nullptr, wgl_cur_thread_is_mw_thread() ? FALSE : TRUE);
        }
        if (ui4_msg != WGL_MSG_PAINT) return 0;
        const uint32_t c = kColours[phase.load() & 1];
        GL_COLOR_T t = x_wgl_test_color(c);
        GL_RECT_T r{};
        uint32_t flag = 0;
        if (x_wgl_get_update_region(h, &flag, &r) != WGLR_OK) return 0;
        auto h_gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(pv1));
        (void)x_gl_set_color(h_gc, &t);
        (void)x_gl_fill_rect(h_gc, &r);
        painted.store(c);
        paints.fetch_add(1);
        return 0;
    }
};
std::atomic<uint32_t> Blink::phase{0};
std::atomic<uint32_t> Blink::paints{0};
std::atomic<uint32_t> Blink::painted{0};

// Manual time before start-up, the manager on the headless display, the
// kit's painter and one app thread; the checker on.
class KitEnv : public ::testing::Environment {
public:
    void SetUp() override {
        x_wgl_test_time_manual();
        ASSERT_EQ(handle_lib_init(0), 0);
        ASSERT_EQ(x_rtos_init(), OSR_OK);
        ASSERT_EQ(os_init(nullptr, 1), OSR_OK);
        ASSERT_EQ(cli_init(nullptr), CLIR_OK);
        ASSERT_EQ(dbg_output_init(), DBGR_OK);
        IOM_INIT_T t_iom{};
        ASSERT_EQ(iom_init(0, &t_iom, GL_COLORMODE_ARGB8888), IOMR_OK);
        ASSERT_EQ(tvmw::test::wm_start(), WGLR_OK);
        WGL_ANIM_CFG_T anim{50, WGL_ANIM_TICK_MODE_EVERY};
        ASSERT_EQ(x_wgl_init_animation_resource(&anim), WGLR_OK);
        x_wgl_test_checker_on();
        static const WGL_WIDGET_INTF_T k_blink{Blink::create, Blink::destroy, Blink::proc, WGL_INTF_FLAG_FOCUSABLE};
        ASSERT_EQ(wgl_register_comp_intf(kBlinkType, &k_blink), WGLR_OK);
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen, 1, &plane), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane, &canvas), WGLR_OK);
        ASSERT_EQ(x_wgl_test_apps_start(1), WGLR_OK);
    }
    static HANDLE_T screen, plane, canvas;
};
HANDLE_T KitEnv::screen = NULL_HANDLE;
HANDLE_T KitEnv::plane = NULL_HANDLE;
HANDLE_T KitEnv::canvas = NULL_HANDLE;
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new KitEnv);

void run_fn(void *pv) { (*static_cast<const std::function<void()> *>(pv))(); }

class KitSettle : public ::testing::Test {
protected:
    void SetUp() override {
        period_ = x_os_get_sys_tick_period();
        ASSERT_GT(period_, 0u);
        Blink::phase = 0;
    }
    void TearDown() override {
        if (h_ != NULL_HANDLE) on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h_), WGLR_OK); });
        x_wgl_test_ticks(1);
        EXPECT_FALSE(wgl_is_valid_widget(h_));
    }
    void on_app(const std::function<void()> &fn) {
        ASSERT_EQ(x_wgl_test_app_run(0, run_fn, const_cast<std::function<void()> *>(&fn)), 0);
    }
    void make(GL_RECT_T r) {
        on_app([&] {
            ASSERT_EQ(x_wgl_create_widget(KitEnv::canvas, kBlinkType, 0, 0, &r, nullptr, 255, 0, nullptr, &h_),
                      WGLR_OK);
            ASSERT_EQ(x_wgl_show(h_, 0), WGLR_OK);
        });
    }
    uint32_t ticks_of(uint32_t ms) const { return (ms + period_ - 1) / period_; }
    uint32_t period_ = 10;
    HANDLE_T h_ = NULL_HANDLE;
};

// A repeating timer of each mode: every 500 ms exactly one more paint, in
// the other colour, seen as soon as the ticks return.
TEST_F(KitSettle, TimerRepaintSeenRightAfterTheTicks) {
    for (uint8_t mode : {WGL_TIMER_MGR_MODE, WGL_TIMER_APP_MODE}) {
        SCOPED_TRACE(mode == WGL_TIMER_MGR_MODE ? "manager timer" : "app timer");
        make({20, 20, 80, 60});
        x_wgl_test_ticks(1);
        HANDLE_T t = NULL_HANDLE;
        on_app([&] {
            ASSERT_EQ(x_wgl_create_timer(h_, mode, &t), WGLR_OK);
            ASSERT_EQ(x_wgl_start_timer(t, 500, TIMER_MODE_REPEAT, nullptr), WGLR_OK);
        });
        const uint32_t base = Blink::paints.load();
        for (uint32_t k = 1; k <= 6; ++k) {
            x_wgl_test_ticks(ticks_of(500));
            ASSERT_EQ(Blink::paints.load(), base + k) << "blink " << k;
            EXPECT_EQ(Blink::painted.load(), kColours[k & 1]) << "blink " << k;
        }
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h_), WGLR_OK); });
        x_wgl_test_ticks(1);
        EXPECT_FALSE(wgl_is_valid_widget(h_));
        h_ = NULL_HANDLE;
    }
}

// A ticked move: each interval the widget is one step further, and at the
// end where the animation ends, checked right after each interval's ticks.
TEST_F(KitSettle, AnimationStepSeenRightAfterTheTicks) {
    make({0, 100, 40, 140});
    x_wgl_test_ticks(1);
    constexpr uint16_t kFrames = 8;
    WGL_ANIM_ACTION_T act{};
    act.i2_type = static_cast<int16_t>(WGL_ANIM_TYPE_MOVE);
    act.az_value[0] = 0u | (100u << 16);
    act.az_value[1] = static_cast<uintptr_t>(10 * (kFrames - 1)) | (100u << 16);
    WGL_ANIM_TIMING_T tm{};
    tm.ui2_type = WGL_ANIM_TYPE_MOVE;
    tm.ui2_frames = kFrames;
    tm.ui2_frame_ms = 50;
    WGL_ANIM_DATA_T d{};
    d.ui4_flags = WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_TIMING;
    d.ui2_count = 1;
    d.pt_actions = &act;
    d.pt_timings = &tm;
    on_app([&] { ASSERT_EQ(wgl_begin_animation(h_, &d, 0, WGL_ANIM_MODE_TICKED), WGLR_OK); });
    auto left = [&] {
        GL_RECT_T r{};
        EXPECT_EQ(x_wgl_get_coords(h_, 1, &r), WGLR_OK);
        return r.i4_left;
    };
    int32_t prev = left();
    uint32_t steps = 0;
    for (int i = 0; i < 4 * kFrames && left() != 10 * (kFrames - 1); ++i) {
        const uint32_t paints = Blink::paints.load();
        x_wgl_test_ticks(ticks_of(50));
        const int32_t now = left();
        if (now == prev) continue;  // the first interval may begin the run
        ++steps;
        EXPECT_EQ(now, prev + 10) << "interval " << i;
        EXPECT_GT(Blink::paints.load(), paints) << "the step was painted by the time the ticks returned";
        prev = now;
    }
    EXPECT_EQ(left(), 10 * (kFrames - 1));
    EXPECT_EQ(steps, kFrames - 1u);
}

}  // namespace
