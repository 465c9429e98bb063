// test-labels: directfb threads
// Animation driving on the manual tick: the tick modes at their exact rates,
// the refusals of a begin, the regions a tick repaints, the end's repaint,
// tick records that are unknown or never consumed, destruction racing
// an animation, and app notifies that end the manager's threads.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handle_host.h"
#include "os/os_env.h"
#include "os/os_seams.h"
#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "support/tsan_cancel.h"
#include "wgl/wgl_anim_drv.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_tree.h"
#include "wgl/wgl_test_app.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_thread.h"
#include "x_timer.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

namespace {

using tvmw::test::wait_until;

// The widget and app records counted back at what they were (within the
// wait's bound: "wm_thread" frees them).
::testing::AssertionResult widgets_and_apps_back(int32_t widgets0, int32_t apps0) {
    if (wait_until([&] {
            return x_wgl_test_counter(&_i4_alloc_widget) == widgets0 &&
                   x_wgl_test_counter(&_i4_alloc_app_info) == apps0;
        })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "left: " << x_wgl_test_counter(&_i4_alloc_widget) - widgets0 << " widgets, "
                                         << x_wgl_test_counter(&_i4_alloc_app_info) - apps0 << " apps";
}

constexpr HANDLE_TYPE_T kAnimType = 979;      // instances keep an animation record first
constexpr HANDLE_TYPE_T kAnimFlagType = 978;  // takes the animation flag from its create parameter

// What the test app's notify function received.
struct AnimInbox {
    static std::mutex mu;
    static std::condition_variable cv;
    static std::vector<std::pair<uintptr_t, uintptr_t>> ticks;
    static std::atomic<bool> b_refuse;         // answer -1, as a full queue does
    static std::atomic<uint32_t> ui4_refused;  // ticks so answered
    static std::atomic<HANDLE_T> h_unregister_at_refusal;
    static std::atomic<int32_t> i4_unregister_ret;
    static int32_t nfy(uint32_t ui4_msg, void *p1, void *p2) {
        if (ui4_msg != WGL_MSG_ANIM_TICK) return 0;
        if (b_refuse.load()) {
            // Calling back in: the app unregistered from its refused tick.
            const HANDLE_T h_app = h_unregister_at_refusal.exchange(NULL_HANDLE);
            if (h_app != NULL_HANDLE) i4_unregister_ret = x_wgl_unregister(h_app);
            ++ui4_refused;
            return -1;
        }
        std::lock_guard<std::mutex> g(mu);
        ticks.emplace_back(reinterpret_cast<uintptr_t>(p1), reinterpret_cast<uintptr_t>(p2));
        cv.notify_all();
        return 0;
    }
    static size_t count() {
        std::lock_guard<std::mutex> g(mu);
        return ticks.size();
    }
    static std::pair<uintptr_t, uintptr_t> at(size_t i) {
        std::lock_guard<std::mutex> g(mu);
        return ticks.at(i);
    }
    static void clear() {
        std::lock_guard<std::mutex> g(mu);
        ticks.clear();
    }
};
std::mutex AnimInbox::mu;
std::condition_variable AnimInbox::cv;
std::vector<std::pair<uintptr_t, uintptr_t>> AnimInbox::ticks;
std::atomic<bool> AnimInbox::b_refuse{false};
std::atomic<uint32_t> AnimInbox::ui4_refused{0};
std::atomic<HANDLE_T> AnimInbox::h_unregister_at_refusal{NULL_HANDLE};
std::atomic<int32_t> AnimInbox::i4_unregister_ret{1};

// A widget type whose instance keeps an animation record first, and whose
// procedure logs and, for message 275, adds the regions it is told to. One
// made with the create parameter kSlowDestroy waits in its destroy slot
// while held (bounded), as a widget with much to free does.
constexpr uintptr_t kSlowDestroy = 0x5107;
struct AnimType {
    static std::mutex mu;
    static std::vector<GL_RECT_T> regions;  // added at each 275
    static std::vector<uint32_t> msgs;
    static std::atomic<uint32_t> ticks_at_move;  // system ticks advanced at each 263: a step's time
    static std::atomic<bool> hold_slow;          // a slow destroy waits while this is set
    static std::atomic<bool> in_slow;            // a slow destroy waits now
    static int32_t create(void **ppv, const WGL_CREATE_INFO_T *pt_info) {
        WGL_ANIM_T *a = nullptr;
        if (wgl_anim_create(&a) != WGLR_OK) return WGLR_OUT_OF_MEMORY;
        void *inst = x_mem_alloc(2 * sizeof(void *));
        if (inst == nullptr) {
            (void)wgl_anim_free(&a);
            return WGLR_OUT_OF_MEMORY;
        }
        std::memcpy(inst, &a, sizeof a);
        const uintptr_t param = pt_info != nullptr ? pt_info->z_create_param : 0;
        std::memcpy(static_cast<char *>(inst) + sizeof(void *), &param, sizeof param);
        *ppv = inst;
        return 0;
    }
    static int32_t destroy(void *pv) {
        WGL_ANIM_T *a = nullptr;
        std::memcpy(&a, pv, sizeof a);
        uintptr_t param = 0;
        std::memcpy(&param, static_cast<char *>(pv) + sizeof(void *), sizeof param);
        if (param == kSlowDestroy) {
            in_slow = true;
            EXPECT_TRUE(wait_until([] { return !hold_slow.load(); }, std::chrono::seconds(10)));
            in_slow = false;
        }
        (void)wgl_anim_free(&a);
        x_mem_free(pv);
        return 0;
    }
    static int32_t proc(HANDLE_T h, uint32_t ui4_msg, void *, void *) {
        std::vector<GL_RECT_T> add;
        {
            std::lock_guard<std::mutex> g(mu);
            msgs.push_back(ui4_msg);
            if (ui4_msg == WGL_MSG_ANIM_TICK) add = regions;
        }
        for (const GL_RECT_T &r : add) EXPECT_EQ(wgl_add_updated_region(h, &r), WGLR_OK);
        if (ui4_msg == WGL_MSG_MOVE) x_wgl_test_ticks(ticks_at_move.load());
        return 0;
    }
    static void ensure() {
        static const WGL_WIDGET_INTF_T intf{create, destroy, proc, WGL_INTF_FLAG_FOCUSABLE};
        for (HANDLE_TYPE_T t : {kAnimType, kAnimFlagType}) {
            const WGL_WIDGET_INTF_T *p = nullptr;
            if (wgl_query_comp_intf(t, &p) != WGLR_OK) {
                ASSERT_EQ(wgl_register_comp_intf(t, &intf), WGLR_OK);
            }
        }
    }
};
std::mutex AnimType::mu;
std::vector<GL_RECT_T> AnimType::regions;
std::vector<uint32_t> AnimType::msgs;
std::atomic<uint32_t> AnimType::ticks_at_move{0};
std::atomic<bool> AnimType::hold_slow{false};
std::atomic<bool> AnimType::in_slow{false};

// The test app, which hands ticks to the driver in its thread.
class AnimApp : public tvmw::test::WglTestApp {
public:
    AnimApp() : WglTestApp(AnimInbox::nfy) {}
    int32_t dispatch(std::pair<uintptr_t, uintptr_t> t) {
        int32_t r = -99;
        run([&] { r = wgl_anim_dispatch_tick(reinterpret_cast<void *>(t.first), reinterpret_cast<void *>(t.second)); });
        return r;
    }
};

WGL_ANIM_ACTION_T anim_action(uint16_t kind, uintptr_t v0 = 0, uintptr_t v1 = 0, uintptr_t v2 = 0, uintptr_t v3 = 0,
                              uintptr_t v4 = 0) {
    WGL_ANIM_ACTION_T a{};
    a.i2_type = static_cast<int16_t>(kind);
    a.az_value[0] = v0;
    a.az_value[1] = v1;
    a.az_value[2] = v2;
    a.az_value[3] = v3;
    a.az_value[4] = v4;
    return a;
}

WGL_ANIM_TIMING_T anim_timing(uint16_t kind, uint16_t frames, uint16_t ms) {
    WGL_ANIM_TIMING_T t{};
    t.ui2_type = kind;
    t.ui2_frames = frames;
    t.ui2_frame_ms = ms;
    return t;
}

uintptr_t anim_xy(int16_t x, int16_t y) {
    return static_cast<uintptr_t>(static_cast<uint16_t>(x)) | (static_cast<uintptr_t>(static_cast<uint16_t>(y)) << 16);
}

// A description and the arrays it points at.
struct AnimDesc {
    std::vector<WGL_ANIM_ACTION_T> actions;
    std::vector<WGL_ANIM_TIMING_T> timings;
    WGL_ANIM_DATA_T data{};
    AnimDesc(std::vector<WGL_ANIM_ACTION_T> a, std::vector<WGL_ANIM_TIMING_T> t, uint32_t flags = 0)
        : actions(std::move(a)), timings(std::move(t)) {
        data.ui4_flags = WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_TIMING | flags;
        data.ui2_count = static_cast<uint16_t>(actions.size());
        data.pt_actions = actions.data();
        data.pt_timings = timings.data();
    }
};

// A move from x 0 to x 10 (n - 1) over n frames of one tick each: x = 10 t.
AnimDesc anim_move(uint16_t n) {
    return AnimDesc({anim_action(WGL_ANIM_TYPE_MOVE, anim_xy(0, 0), anim_xy(static_cast<int16_t>(10 * (n - 1)), 0))},
                    {anim_timing(WGL_ANIM_TYPE_MOVE, n, 50)});
}

struct AnimPaint {
    HANDLE_T h_canvas;
    GL_RECT_T r;
};

class AnimDrive : public ::testing::Test {
protected:
    void SetUp() override {
        faults_ = wgl_lock_check_faults();
        AnimType::ensure();
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        period_ = x_os_get_sys_tick_period();
        set_mode(WGL_ANIM_TICK_MODE_EVERY);
        AnimInbox::clear();
        {
            std::lock_guard<std::mutex> g(AnimType::mu);
            AnimType::regions.clear();
            AnimType::msgs.clear();
        }
        mem0_ = x_wgl_test_counter(&_i4_alloc_mem);
        widgets0_ = x_wgl_test_counter(&_i4_alloc_widget);
        app_ = std::make_unique<AnimApp>();
        wgl_set_paint_observer(&AnimDrive::observe, this);
    }
    void TearDown() override {
        wgl_set_paint_observer(nullptr, nullptr);
        app_.reset();
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        // A pass drops what the unregistered app left.
        EXPECT_TRUE(wait_until([&] {
            if (x_wgl_test_counter(&_i4_alloc_mem) == mem0_) return true;
            pass();
            return false;
        }));
        EXPECT_EQ(tvmw::wgl::anim_outstanding_records(), 0u);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_widget), widgets0_);
        EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_mem), mem0_);
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
        (void)x_gl_obj_free(plane_);   // ours
        (void)x_gl_obj_free(screen_);  // ours
    }
    static void observe(void *pv, HANDLE_T h, const GL_RECT_T *r, BOOL_T) {
        auto *self = static_cast<AnimDrive *>(pv);
        std::lock_guard<std::mutex> g(self->mu_);
        self->paints_.push_back(AnimPaint{h, *r});
    }
    std::vector<AnimPaint> paints() {
        std::lock_guard<std::mutex> g(mu_);
        return paints_;
    }
    void clear_paints() {
        std::lock_guard<std::mutex> g(mu_);
        paints_.clear();
    }
    void set_mode(uint32_t mode, uint32_t interval = 50) {
        WGL_ANIM_CFG_T cfg{interval, mode};
        ASSERT_EQ(x_wgl_init_animation_resource(&cfg), WGLR_OK);
        ASSERT_EQ(x_wgl_get_tick_mode(), mode);
        ASSERT_EQ(x_wgl_get_tick_interval(), interval);
    }
    // One interval of ticks, then "wm_anim"'s pass done (when the timer runs).
    void pass(bool b_expect = false) {
        uint32_t before = tvmw::wgl::anim_pass_count();
        x_wgl_test_ticks((50 + period_ - 1) / period_);
        if (b_expect) {
            ASSERT_TRUE(wait_until([&] { return tvmw::wgl::anim_pass_count() > before; }));
        }
    }
    HANDLE_T widget(HANDLE_T parent, GL_RECT_T r, HANDLE_TYPE_T type = kAnimType, uintptr_t param = 0,
                    WGL_WIDGET_PROC_T pf = nullptr) {
        HANDLE_T h = NULL_HANDLE;
        app_->run(
            [&] { ASSERT_EQ(x_wgl_create_widget(parent, type, 1, 1, &r, pf, 255, param, nullptr, &h), WGLR_OK); });
        return h;
    }
    int32_t begin(HANDLE_T h, const AnimDesc &d, uint8_t idx = 0, uint32_t mode = WGL_ANIM_MODE_TICKED) {
        int32_t r = -99;
        app_->run([&] { r = wgl_begin_animation(h, &d.data, idx, mode); });
        return r;
    }
    // A widget moving by d in tick mode `mode`, the app's inbox empty.
    HANDLE_T moving_in_mode(uint32_t mode, const AnimDesc &d) {
        set_mode(mode);
        AnimInbox::clear();
        const HANDLE_T h = widget(canvas_, {0, 0, 40, 40});
        EXPECT_EQ(begin(h, d), WGLR_OK);
        return h;
    }
    GL_RECT_T rect(HANDLE_T h) {
        GL_RECT_T r{};
        EXPECT_EQ(x_wgl_get_coords(h, 1, &r), WGLR_OK);
        return r;
    }
    HANDLE_T screen_ = NULL_HANDLE, plane_ = NULL_HANDLE, canvas_ = NULL_HANDLE;
    uint32_t period_ = 10;
    uint32_t faults_ = 0;
    int32_t mem0_ = 0, widgets0_ = 0;
    std::unique_ptr<AnimApp> app_;
    std::mutex mu_;
    std::vector<AnimPaint> paints_;
};

// Each tick mode: how many ticks an app gets per interval and which
// sequence a dispatched tick carries (x = 10 x sequence).
TEST_F(AnimDrive, TickModesAtTheirRates) {
    struct Case {
        uint32_t mode;
        size_t after_three;  // ticks sent in three intervals without a dispatch
        int32_t x_first;     // after dispatching the first
        int32_t x_next;      // after one more interval and its dispatch
    } const cases[] = {
        {WGL_ANIM_TICK_MODE_EVERY, 3, 10, 40},
        {WGL_ANIM_TICK_MODE_CONSUMED, 1, 10, 20},
        {WGL_ANIM_TICK_MODE_SKIP, 1, 10, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        AnimDesc d = anim_move(20);
        const HANDLE_T h = moving_in_mode(c.mode, d);
        for (int i = 0; i < 3; ++i) pass(true);
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() >= c.after_three; }));
        EXPECT_EQ(AnimInbox::count(), c.after_three);
        EXPECT_EQ(app_->dispatch(AnimInbox::at(0)), WGLR_OK);
        EXPECT_EQ(rect(h).i4_left, c.x_first);
        size_t n = AnimInbox::count();
        pass(true);
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() == n + 1; }));
        EXPECT_EQ(app_->dispatch(AnimInbox::at(n)), WGLR_OK);
        EXPECT_EQ(rect(h).i4_left, c.x_next);
        // A begin racing the passes neither doubles nor stops the ticks.
        n = AnimInbox::count();
        HANDLE_T h2 = widget(canvas_, {0, 50, 40, 90});
        ASSERT_EQ(begin(h2, d), WGLR_OK);
        pass(true);
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() == n + 1; }));
        app_->run([&] {
            EXPECT_EQ(x_wgl_end_animation(h), WGLR_OK);
            EXPECT_EQ(x_wgl_end_animation(h2), WGLR_OK);
        });
        pass();  // the timer stopped with the last entry: no pass, no tick
        EXPECT_EQ(AnimInbox::count(), n + 1);
        app_->run([&] {
            EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
            EXPECT_EQ(x_wgl_destroy_widget(h2), WGLR_OK);
        });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    set_mode(WGL_ANIM_TICK_MODE_EVERY);
}

// A tick the app's notify refused (its queue full) is not outstanding: no
// record of it is kept, and in the modes whose next tick waits for the
// app's dispatch the next interval sends one (the animation does not stop
// for good); the one dispatched then shows the frame of its sequence.
TEST_F(AnimDrive, ARefusedTickIsNotWaitedFor) {
    struct Case {
        uint32_t mode;
        int32_t x_taken;  // after the dispatch of the tick the interval after the refused one sent
    } const cases[] = {
        {WGL_ANIM_TICK_MODE_EVERY, 20},
        {WGL_ANIM_TICK_MODE_CONSUMED, 10},  // its sequence rises only with the ticks taken
        {WGL_ANIM_TICK_MODE_SKIP, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        AnimDesc d = anim_move(20);
        const HANDLE_T h = moving_in_mode(c.mode, d);
        AnimInbox::ui4_refused = 0;
        AnimInbox::b_refuse = true;
        pass(true);
        AnimInbox::b_refuse = false;
        ASSERT_EQ(AnimInbox::ui4_refused.load(), 1u);
        EXPECT_EQ(tvmw::wgl::anim_outstanding_records(), 0u) << "the refused tick's record kept";
        pass(true);
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() == 1; }, std::chrono::seconds(5)))
            << "no tick after the refused one";
        EXPECT_EQ(app_->dispatch(AnimInbox::at(0)), WGLR_OK);
        EXPECT_EQ(rect(h).i4_left, c.x_taken);
        app_->run([&] {
            EXPECT_EQ(x_wgl_end_animation(h), WGLR_OK);
            EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
        });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    set_mode(WGL_ANIM_TICK_MODE_EVERY);
}

// The app's notify unregisters the app at a tick and refuses it, in each
// tick mode; then a new app takes the freed values at once (its value may
// be the gone app's): the gone app's entry sends no more ticks to anyone,
// its records and widget go, and the new app's animation ticks as its own.
TEST_F(AnimDrive, AnAppUnregisteredByItsRefusingTickNotifyLeavesNothing) {
    const tvmw::test::HandleMode reuse(true);
    for (uint32_t mode : {WGL_ANIM_TICK_MODE_EVERY, WGL_ANIM_TICK_MODE_CONSUMED, WGL_ANIM_TICK_MODE_SKIP}) {
        SCOPED_TRACE(mode);
        AnimDesc d = anim_move(20);
        (void)moving_in_mode(mode, d);
        AnimInbox::ui4_refused = 0;
        AnimInbox::h_unregister_at_refusal = app_->h_app;
        AnimInbox::b_refuse = true;
        pass(true);
        AnimInbox::b_refuse = false;
        ASSERT_EQ(AnimInbox::ui4_refused.load(), 1u);
        EXPECT_EQ(AnimInbox::i4_unregister_ret.exchange(1), WGLR_OK);
        app_->h_app = NULL_HANDLE;  // gone
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        app_ = std::make_unique<AnimApp>();
        const HANDLE_T h = moving_in_mode(mode, d);
        for (int i = 0; i < 3; ++i) pass(true);
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() >= 1; }, std::chrono::seconds(5)));
        // The new app's ticks move its widget.
        for (size_t i = 0; i < AnimInbox::count(); ++i) (void)app_->dispatch(AnimInbox::at(i));
        EXPECT_GT(rect(h).i4_left, 0);
        EXPECT_LE(tvmw::wgl::anim_outstanding_records(), 4u);
        app_->run([&] {
            EXPECT_EQ(x_wgl_end_animation(h), WGLR_OK);
            EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
        });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_TRUE(wait_until([&] {
            pass();
            return tvmw::wgl::anim_outstanding_records() == 0 && x_wgl_test_counter(&_i4_alloc_widget) == widgets0_;
        })) << "the gone app's entry or widget kept";
    }
    set_mode(WGL_ANIM_TICK_MODE_EVERY);
}

// An end asked for inside a paint on the app's thread (where the hierarchy
// lock is held, so the end is deferred) takes effect with no other message
// for "wm_thread": the entry goes and the ticks stop.
std::atomic<bool> g_end_in_paint{false};
std::atomic<int32_t> g_end_in_paint_ret{1};
int32_t end_in_paint_proc(HANDLE_T h, uint32_t ui4_msg, void *p1, void *p2) {
    if (ui4_msg == WGL_MSG_PAINT && g_end_in_paint.exchange(false)) g_end_in_paint_ret = x_wgl_end_animation(h);
    return x_wgl_default_msg_proc(h, ui4_msg, p1, p2);
}

TEST_F(AnimDrive, AnEndAskedForInsideAPaintStopsTheTicks) {
    const HANDLE_T h = widget(canvas_, {0, 0, 40, 40}, kAnimType, 0, end_in_paint_proc);
    app_->run([&] { EXPECT_EQ(x_wgl_show(h, 0), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    const AnimDesc d = anim_move(20);
    ASSERT_EQ(begin(h, d), WGLR_OK);
    pass(true);
    ASSERT_TRUE(wait_until([&] { return AnimInbox::count() == 1; }));
    g_end_in_paint = true;
    app_->run([&] { EXPECT_EQ(x_wgl_repaint(h, nullptr, TRUE), WGLR_OK); });
    EXPECT_FALSE(g_end_in_paint.exchange(false)) << "the paint reached the procedure";
    EXPECT_EQ(g_end_in_paint_ret.exchange(1), WGLR_OK);
    EXPECT_TRUE(wait_until(
        [&] {
            const uint32_t n = tvmw::wgl::anim_pass_count();
            pass();  // settles "wm_anim" before it returns
            return tvmw::wgl::anim_pass_count() == n;
        },
        std::chrono::seconds(5)))
        << "the ticks went on after the end";
    app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
}

// A tick taken late, after the app began another animation (a key handled
// first): it comes before that animation's begin and applies nothing, yet
// the ticks go on, the new animation runs through its frames and ends where
// it should; a tick that reaches past an animation's end still shows its
// last frame.
TEST_F(AnimDrive, LateTickBeforeABeginKeepsTheTicksComing) {
    HANDLE_T a = widget(canvas_, {0, 0, 40, 40});
    HANDLE_T b = widget(canvas_, {0, 50, 40, 90});
    AnimDesc two = anim_move(2), three = anim_move(3);
    ASSERT_EQ(begin(a, two), WGLR_OK);
    for (int i = 0; i < 3; ++i) pass(true);  // three ticks taken late: a's last reaches past its end
    ASSERT_TRUE(wait_until([&] { return AnimInbox::count() >= 3; }));
    EXPECT_EQ(app_->dispatch(AnimInbox::at(2)), WGLR_OK);
    EXPECT_EQ(rect(a).i4_left, 10) << "the last frame of a tick past the end";
    size_t n = AnimInbox::count();
    pass(true);
    pass(true);
    ASSERT_TRUE(wait_until([&] { return AnimInbox::count() >= n + 2; }));
    ASSERT_EQ(begin(b, three), WGLR_OK);                   // begins at the sequence of the last tick sent
    EXPECT_EQ(app_->dispatch(AnimInbox::at(n)), WGLR_OK);  // before b's begin: nothing applied
    EXPECT_EQ(rect(b).i4_left, 0);
    EXPECT_EQ(app_->dispatch(AnimInbox::at(n + 1)), WGLR_OK);
    EXPECT_EQ(rect(b).i4_left, 0) << "b's first frame";
    for (int32_t x : {10, 20}) {
        size_t k = AnimInbox::count();
        pass(true);
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() == k + 1; })) << "the ticks stopped before b ended";
        EXPECT_EQ(app_->dispatch(AnimInbox::at(k)), WGLR_OK);
        EXPECT_EQ(rect(b).i4_left, x);
    }
    app_->run([&] {
        EXPECT_EQ(x_wgl_end_animation(a), WGLR_OK);
        EXPECT_EQ(x_wgl_end_animation(b), WGLR_OK);
        EXPECT_EQ(x_wgl_destroy_widget(a), WGLR_OK);
        EXPECT_EQ(x_wgl_destroy_widget(b), WGLR_OK);
    });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
}

TEST_F(AnimDrive, RefusedBegins) {
    HANDLE_T parent = widget(canvas_, {0, 0, 200, 200}, kAnimFlagType, 0x40);
    HANDLE_T child = widget(parent, {10, 10, 50, 50});
    AnimDesc alpha({anim_action(WGL_ANIM_TYPE_ALPHA, 0xFF00)}, {anim_timing(WGL_ANIM_TYPE_ALPHA, 10, 50)});
    AnimDesc marker({anim_action(WGL_ANIM_TYPE_MARKER)}, {anim_timing(WGL_ANIM_TYPE_MARKER, 1, 50)});
    AnimDesc value({anim_action(WGL_ANIM_TYPE_VALUE)}, {anim_timing(WGL_ANIM_TYPE_VALUE, 1, 50)});
    AnimDesc paths = anim_move(3);
    paths.data.ui4_flags |= WGL_ANIM_DATA_FLAG_PATHS;
    AnimDesc move = anim_move(3);
    struct Case {
        const char *name;
        HANDLE_T h;
        const WGL_ANIM_DATA_T *d;
        uint8_t idx;
        int32_t want;
    } const cases[] = {
        {"null widget", NULL_HANDLE, &move.data, 0, WGLR_INV_ARG},
        {"index above 1", child, &move.data, 2, WGLR_INV_ARG},
        {"null description", child, nullptr, 0, WGLR_INV_ARG},
        {"not a widget", canvas_, &move.data, 0, WGLR_INV_HANDLE},
        {"marker step", child, &marker.data, 0, WGLR_ANIM_NOT_SUPPORTED},
        {"value step", child, &value.data, 0, WGLR_ANIM_NOT_SUPPORTED},
        {"timings from paths", child, &paths.data, 0, WGLR_ANIM_NOT_SUPPORTED},
    };
    for (const Case &c : cases) {
        int32_t r = -99;
        app_->run([&] { r = wgl_begin_animation(c.h, c.d, c.idx, WGL_ANIM_MODE_TICKED); });
        EXPECT_EQ(r, c.want) << c.name;
    }
    // Alpha steps run once ticked: then the other side of the flag conflicts.
    auto run_one_tick = [&] {
        size_t n = AnimInbox::count();
        pass(true);
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() == n + 1; }));
        EXPECT_EQ(app_->dispatch(AnimInbox::at(n)), WGLR_OK);
    };
    ASSERT_EQ(begin(child, alpha), WGLR_OK);
    run_one_tick();
    EXPECT_EQ(begin(parent, alpha), WGLR_ANIM_CONFLICT) << "a flagged parent above an alpha child";
    app_->run([&] { EXPECT_EQ(x_wgl_end_animation(child), WGLR_OK); });
    EXPECT_EQ(begin(parent, alpha), WGLR_OK);
    run_one_tick();
    EXPECT_EQ(begin(child, alpha), WGLR_ANIM_CONFLICT) << "below a flagged ancestor's alpha";
    // A caller that is no app.
    HANDLE_T free_child = widget(canvas_, {0, 0, 10, 10});
    int32_t r = -99;
    std::thread t([&] { r = wgl_begin_animation(free_child, &move.data, 0, WGL_ANIM_MODE_TICKED); });
    t.join();
    EXPECT_TRUE(r == WGLR_OS_FAILED || r == WGLR_NO_APP) << r;
    WGL_ANIM_CFG_T bad[] = {{50, 0}, {50, 4}, {period_ - 1, 1}};
    for (const WGL_ANIM_CFG_T &c : bad) EXPECT_EQ(x_wgl_init_animation_resource(&c), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_init_animation_resource(nullptr), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_get_tick_interval(), 50u);
    app_->run([&] { EXPECT_EQ(x_wgl_end_animation(parent), WGLR_OK); });
}

// The procedure of an instance-record animation adds thirteen regions in one
// tick: twelve paints, the twelfth widened by the thirteenth.
TEST_F(AnimDrive, ThirteenthRegionWidensTheTwelfth) {
    HANDLE_T h = widget(canvas_, {0, 0, 400, 400});
    app_->run([&] { EXPECT_EQ(x_wgl_show(h, 0), WGLR_OK); });
    {
        std::lock_guard<std::mutex> g(AnimType::mu);
        for (int i = 0; i < 13; ++i) AnimType::regions.push_back(GL_RECT_T{10 * i, 0, 10 * i + 5, 5});
    }
    AnimDesc d = anim_move(20);
    ASSERT_EQ(begin(h, d, 1), WGLR_OK);
    pass(true);
    ASSERT_TRUE(wait_until([&] { return AnimInbox::count() == 1; }));
    clear_paints();
    EXPECT_EQ(app_->dispatch(AnimInbox::at(0)), WGLR_OK);
    std::vector<AnimPaint> p = paints();
    ASSERT_EQ(p.size(), 12u);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(p[i].r.i4_left, 10 * i);
    EXPECT_EQ(p[11].r.i4_left, 110);
    EXPECT_EQ(p[11].r.i4_right, 125);
    app_->run([&] { EXPECT_EQ(wgl_end_animation(h, 1), WGLR_OK); });
}

// A move with a size step: the tick repaints old and new places, and the end
// repaints the union of the last area and the widget.
TEST_F(AnimDrive, EndRepaintsTheUnion) {
    HANDLE_T h = widget(canvas_, {0, 0, 100, 50});
    app_->run([&] { EXPECT_EQ(x_wgl_show(h, 0), WGLR_OK); });
    AnimDesc d({anim_action(WGL_ANIM_TYPE_MOVE, anim_xy(0, 0), anim_xy(100, 0)),
                anim_action(WGL_ANIM_TYPE_SIZE, 0, 100, 100, 50, 50)},
               {anim_timing(WGL_ANIM_TYPE_MOVE, 3, 50), anim_timing(WGL_ANIM_TYPE_SIZE, 3, 50)});
    struct Report {
        std::mutex mu;
        std::vector<int16_t> kinds;
        static void cb(HANDLE_T, uint8_t, WGL_ANIM_REPORT_T r, void *tag) {
            auto *self = static_cast<Report *>(tag);
            std::lock_guard<std::mutex> g(self->mu);
            self->kinds.push_back(r.i2_kinds);
        }
    } rep;
    ASSERT_EQ(x_wgl_set_anim_callback(h, Report::cb, &rep), WGLR_OK);
    WGL_ANIM_CB_T cb{};
    ASSERT_EQ(x_wgl_get_anim_callback(h, &cb), WGLR_OK);
    EXPECT_EQ(cb.pv_tag, &rep);
    ASSERT_EQ(begin(h, d), WGLR_OK);
    for (size_t k = 0; k < 3; ++k) {
        pass(true);
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() == k + 1; }));
        EXPECT_EQ(app_->dispatch(AnimInbox::at(k)), WGLR_OK);
    }
    EXPECT_EQ(rect(h).i4_left, 100);
    {
        std::lock_guard<std::mutex> g(rep.mu);
        ASSERT_FALSE(rep.kinds.empty());
        EXPECT_EQ(rep.kinds.back(), -1);
    }
    uint16_t kinds = 0xFFFF;
    EXPECT_EQ(x_wgl_get_anim_status(h, &kinds), WGLR_OK);
    EXPECT_EQ(kinds, 0);
    // A paint touching the finished area covers all of it.
    clear_paints();
    GL_RECT_T part{60, 0, 70, 10};
    ASSERT_EQ(x_wgl_repaint(canvas_, &part, TRUE), WGLR_OK);
    ASSERT_EQ(paints().size(), 1u);
    clear_paints();
    app_->run([&] { EXPECT_EQ(x_wgl_end_animation(h), WGLR_OK); });
    std::vector<AnimPaint> p = paints();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].r.i4_left, 50);
    EXPECT_EQ(p[0].r.i4_right, 200);
    EXPECT_EQ(p[0].r.i4_bottom, 50);
}

// Records: one never handed out is refused; an app that never dispatches
// keeps at most four outstanding, the oldest reclaimed.
TEST_F(AnimDrive, TickRecordsKnownAndBounded) {
    HANDLE_T h = widget(canvas_, {0, 0, 40, 40});
    AnimDesc d = anim_move(50);
    ASSERT_EQ(begin(h, d), WGLR_OK);
    for (int i = 0; i < 7; ++i) pass(true);
    ASSERT_TRUE(wait_until([&] { return AnimInbox::count() == 7; }));
    EXPECT_EQ(tvmw::wgl::anim_outstanding_records(), 4u);
    auto first = AnimInbox::at(0), last = AnimInbox::at(6);
    EXPECT_EQ(app_->dispatch({first.first, last.second + 1000}), WGLR_KEY_SKIPPED);
    EXPECT_EQ(app_->dispatch({0, last.second}), WGLR_KEY_SKIPPED);
    EXPECT_EQ(app_->dispatch(first), WGLR_KEY_SKIPPED) << "reclaimed";
    EXPECT_EQ(app_->dispatch(last), WGLR_OK);
    EXPECT_EQ(app_->dispatch(last), WGLR_KEY_SKIPPED) << "consumed";
    EXPECT_EQ(tvmw::wgl::anim_outstanding_records(), 3u);
    // Another thread than the app's: no app.
    int32_t r = wgl_anim_dispatch_tick(reinterpret_cast<void *>(AnimInbox::at(5).first),
                                       reinterpret_cast<void *>(AnimInbox::at(5).second));
    EXPECT_TRUE(r == WGLR_NO_APP) << r;
    app_->run([&] { EXPECT_EQ(x_wgl_end_animation(h), WGLR_OK); });
    EXPECT_EQ(tvmw::wgl::anim_outstanding_records(), 0u);
}

// Mode 2 runs to its end in the caller, the interval slept between ticks.
TEST_F(AnimDrive, SynchronousRunsToTheEnd) {
    HANDLE_T h = widget(canvas_, {0, 0, 40, 40});
    AnimDesc d = anim_move(4);
    ASSERT_EQ(begin(h, d, 0, WGL_ANIM_MODE_SYNC), WGLR_OK);
    EXPECT_EQ(rect(h).i4_left, 30);
    EXPECT_EQ(AnimInbox::count(), 0u);
}

// Mode 2 whose callback ends the animation at its first event (a step done
// halfway): the begin returns, as it does when the callback does nothing.
TEST_F(AnimDrive, SynchronousEndedByItsCallback) {
    struct Case {
        const char *name;
        int32_t (*end)(HANDLE_T h);  // nullptr: the callback does nothing
    } const cases[] = {
        {"nothing", nullptr},
        {"x_wgl_end_animation", x_wgl_end_animation},
        {"wgl_end_animation", [](HANDLE_T h) { return wgl_end_animation(h, 0); }},
    };
    struct Ender {
        int32_t (*end)(HANDLE_T) = nullptr;
        std::vector<int16_t> kinds;
        int32_t answer = 1;
        static void cb(HANDLE_T h, uint8_t, WGL_ANIM_REPORT_T r, void *tag) {
            auto *self = static_cast<Ender *>(tag);
            self->kinds.push_back(r.i2_kinds);  // the app thread alone
            if (self->end != nullptr && self->kinds.size() == 1) self->answer = self->end(h);
        }
    };
    ASSERT_EQ(x_wgl_set_tick_interval(period_), period_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE_T h = widget(canvas_, {0, 0, 100, 50});
        AnimDesc d({anim_action(WGL_ANIM_TYPE_MOVE, anim_xy(0, 0), anim_xy(100, 0)),
                    anim_action(WGL_ANIM_TYPE_SIZE, 0, 100, 100, 50, 50)},
                   {anim_timing(WGL_ANIM_TYPE_MOVE, 2, 50), anim_timing(WGL_ANIM_TYPE_SIZE, 12, 50)});
        Ender e;
        e.end = c.end;
        ASSERT_EQ(x_wgl_set_anim_callback(h, Ender::cb, &e), WGLR_OK);
        ASSERT_EQ(begin(h, d, 0, WGL_ANIM_MODE_SYNC), WGLR_OK);
        ASSERT_FALSE(e.kinds.empty());
        if (c.end == nullptr) {
            EXPECT_EQ(e.kinds.back(), -1);
        } else {
            EXPECT_EQ(e.answer, WGLR_OK);
            EXPECT_EQ(e.kinds.size(), 1u) << "no event after the end";
        }
        uint16_t kinds = 0xFFFF;
        EXPECT_EQ(x_wgl_get_anim_status(h, &kinds), WGLR_OK);
        EXPECT_EQ(kinds, 0);
        app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
    }
    ASSERT_EQ(x_wgl_set_tick_interval(50), 50u);
}

// Mode 2 sleeps what is left of the interval after each step: nothing when
// the step took the interval or longer (the remainder clamped at 0, never
// wrapped round into a sleep of weeks), the rest when it took less. Each step
// moves the widget once, and its move advances the manual tick by the step's
// time; the interval is long enough for a wrongly slept one to show.
TEST_F(AnimDrive, SynchronousWaitClampedAtZero) {
    const uint32_t interval = 20000;
    const uint32_t per = interval / period_;  // ticks in one interval
    struct Case {
        const char *name;
        uint32_t ticks;  // per step
        bool b_sleeps;   // one tick's time after each step but the last
    } const cases[] = {
        {"a step longer than the interval", per + 1, false},
        {"a step of exactly the interval", per, false},
        {"a step one tick short of it", per - 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE_T h = widget(canvas_, {5, 0, 45, 40});  // every step moves it: x 0, 10, 20, 30
        // Set after the widget's record took its frame time (50 ms frames).
        ASSERT_EQ(x_wgl_set_tick_interval(interval), interval);
        AnimDesc d = anim_move(4);
        AnimType::ticks_at_move = c.ticks;
        const uint32_t t0 = x_os_get_sys_tick();
        const auto w0 = std::chrono::steady_clock::now();
        const int32_t r = begin(h, d, 0, WGL_ANIM_MODE_SYNC);
        const auto wall = std::chrono::steady_clock::now() - w0;
        AnimType::ticks_at_move = 0;
        ASSERT_EQ(x_wgl_set_tick_interval(50), 50u);
        EXPECT_EQ(r, WGLR_OK);
        EXPECT_EQ(rect(h).i4_left, 30);
        EXPECT_EQ(x_os_get_sys_tick() - t0, 4 * c.ticks) << "four steps";
        EXPECT_LT(wall, std::chrono::milliseconds(interval / 2)) << "no interval slept";
        if (c.b_sleeps) {
            EXPECT_GE(wall, std::chrono::milliseconds(3 * period_)) << "the rest of the interval slept";
        }
        app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
    }
}

// The widget destroyed and the app unregistered while ticks run: nothing
// left, the checker silent (the teardown counts).
TEST_F(AnimDrive, DestroyAndUnregisterDuringAnAnimation) {
    for (int round = 0; round < 3; ++round) {
        HANDLE_T h = widget(canvas_, {0, 0, 40, 40});
        AnimDesc d = anim_move(100);
        ASSERT_EQ(begin(h, d), WGLR_OK);
        std::atomic<bool> stop{false};
        std::thread ticker([&] {
            while (!stop) x_wgl_test_ticks(1);
        });
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() >= 2; }));
        app_->run([&] {
            size_t n = AnimInbox::count();
            (void)wgl_anim_dispatch_tick(reinterpret_cast<void *>(AnimInbox::at(n - 1).first),
                                         reinterpret_cast<void *>(AnimInbox::at(n - 1).second));  // may be reclaimed
            if (round == 1) {
                EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
            }
        });
        if (round == 2) {
            app_.reset();  // unregisters with the animation running
            app_ = std::make_unique<AnimApp>();
        }
        stop = true;
        ticker.join();
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        if (round == 0) app_->run([&] { EXPECT_EQ(x_wgl_end_animation(h), WGLR_OK); });
        app_->run([&] { (void)x_wgl_destroy_app_widget(); });  // what is left of this round
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        pass();
        AnimInbox::clear();
    }
}

// A widget's free callback ends its animations later, after the message
// "wm_thread" serves: here the destruction of a parent whose other child's
// destroy slot is slow. A widget the app makes meanwhile on the freed value
// (a host's handle library hands it out again at once) and animates keeps
// its animation: it is ticked and moves. Beside the control on values that
// rotate.
TEST_F(AnimDrive, ADeadWidgetsDeferredEndLeavesTheWidgetMadeOnItsValue) {
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "value taken at once" : "rotating values");
        AnimInbox::clear();
        const HANDLE_T p = widget(canvas_, {0, 0, 200, 200});
        (void)widget(p, {0, 0, 10, 10}, kAnimType, kSlowDestroy);  // freed after a: its siblings' order
        const HANDLE_T a = widget(p, {20, 0, 60, 40});
        const AnimDesc d = anim_move(20);
        ASSERT_EQ(begin(a, d), WGLR_OK);
        AnimType::hold_slow = true;
        HANDLE_T b = NULL_HANDLE;
        {
            const tvmw::test::HandleMode mode(reuse);
            app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(p), WGLR_OK); });
            const bool b_between = wait_until([&] { return AnimType::in_slow.load() && x_handle_valid(a) == FALSE; },
                                              std::chrono::seconds(10));
            if (b_between) b = widget(canvas_, {0, 100, 40, 140});
            AnimType::hold_slow = b_between;
            ASSERT_TRUE(b_between) << "the destruction is between a's free and its end";
        }
        if (reuse) {
            EXPECT_EQ(b, a) << "the new widget on the freed value";
        }
        const int32_t began = begin(b, d);
        AnimType::hold_slow = false;
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);  // the destruction served, its deferred ends run
        ASSERT_EQ(began, WGLR_OK);
        const size_t n = AnimInbox::count();
        pass(true);
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() > n; }, std::chrono::seconds(2)))
            << "no tick for the new widget's animation";
        EXPECT_EQ(app_->dispatch(AnimInbox::at(AnimInbox::count() - 1)), WGLR_OK);
        EXPECT_GT(rect(b).i4_left, 0) << "the new widget moved";
        app_->run([&] {
            EXPECT_EQ(x_wgl_end_animation(b), WGLR_OK);
            EXPECT_EQ(x_wgl_destroy_widget(b), WGLR_OK);
        });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        pass();
        AnimInbox::clear();
    }
}

// An app that goes with its animation running, and a new app on its handle
// value (a host's library hands it out again at once) before "wm_thread"
// has removed the first one's widgets (held here): the entry the first left
// is dropped at the next pass, no tick of it reaches a notify, and the new
// app's animation gets an entry of its own. Beside the control on values
// that rotate.
TEST_F(AnimDrive, AnAppsLeftAnimationGoesWhenAnotherAppTakesItsValue) {
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "value taken at once" : "rotating values");
        AnimInbox::clear();
        auto first = std::make_unique<AnimApp>();
        const AnimDesc d = anim_move(50);
        HANDLE_T w = NULL_HANDLE;
        first->run([&] {
            const GL_RECT_T r{0, 0, 40, 40};
            ASSERT_EQ(x_wgl_create_widget(canvas_, kAnimType, 1, 1, &r, nullptr, 255, 0, nullptr, &w), WGLR_OK);
            ASSERT_EQ(wgl_begin_animation(w, &d.data, 0, WGL_ANIM_MODE_TICKED), WGLR_OK);
        });
        pass(true);
        ASSERT_TRUE(wait_until([&] { return AnimInbox::count() > 0; }));
        const uintptr_t left = AnimInbox::at(0).first;  // the first app's entry
        const HANDLE_T h_first = first->h_app;
        ASSERT_EQ(x_wgl_test_wm_pause(), WGLR_OK);  // the kit's (its ticks wait for no sync): the widgets stay
        std::vector<std::unique_ptr<AnimApp>> apps;
        HANDLE_T h_taker = NULL_HANDLE;
        {
            const tvmw::test::HandleMode mode(reuse);
            EXPECT_EQ(first->unregister(), WGLR_OK);  // its animation still begun
            auto make = [&] {
                apps.push_back(std::make_unique<AnimApp>());
                return apps.back()->h_app;
            };
            h_taker = !reuse ? make() : tvmw::test::made_on_value(h_first, make, [&](HANDLE_T) { apps.pop_back(); });
        }
        if (reuse) {
            EXPECT_EQ(h_taker, h_first) << "the new app on the first one's value";
        }
        AnimApp &taker = *apps.back();
        AnimInbox::clear();
        pass(true);  // drops the entry left
        for (size_t i = 0; i < AnimInbox::count(); ++i)
            EXPECT_NE(AnimInbox::at(i).first, left) << "a tick of the app gone";
        HANDLE_T w2 = NULL_HANDLE;
        taker.run([&] {
            const GL_RECT_T r{0, 50, 40, 90};
            EXPECT_EQ(x_wgl_create_widget(canvas_, kAnimType, 1, 1, &r, nullptr, 255, 0, nullptr, &w2), WGLR_OK);
            EXPECT_EQ(wgl_begin_animation(w2, &d.data, 0, WGL_ANIM_MODE_TICKED), WGLR_OK);
        });
        AnimInbox::clear();
        pass(true);
        EXPECT_TRUE(wait_until([&] { return AnimInbox::count() > 0; }, std::chrono::seconds(5)));
        for (size_t i = 0; i < AnimInbox::count(); ++i) {
            EXPECT_NE(AnimInbox::at(i).first, left) << "the new app's animation in the entry of the app gone";
        }
        ASSERT_EQ(x_wgl_test_wm_resume(), WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        taker.run([&] { EXPECT_EQ(x_wgl_end_animation(w2), WGLR_OK); });
        apps.clear();
        first.reset();
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        pass();
        AnimInbox::clear();
    }
}

// Paints its area in a colour made from its handle (opaque background).
uint32_t anim_colour(HANDLE_T h) { return 0xFF000000u | ((static_cast<uint32_t>(h) * 2654435761u) & 0xFFFFFF); }
int32_t anim_fill_proc(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
    if (msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
        *static_cast<uint8_t *>(p2) = WGL_PAINT_KIND_OPAQUE_BK;
        return 0;
    }
    if (msg != WGL_MSG_PAINT) return 0;
    uint32_t v = anim_colour(h);
    GL_COLOR_T c{};
    c.a = 0xFF;
    c.u1.r = static_cast<uint8_t>(v >> 16);
    c.u2.g = static_cast<uint8_t>(v >> 8);
    c.u3.b = static_cast<uint8_t>(v);
    GL_RECT_T all{-100000, -100000, 100000, 100000};
    HANDLE_T gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(p1));
    (void)x_gl_set_color(gc, &c);
    (void)x_gl_fill_rect(gc, &all);
    return 0;
}

// A flagged widget with an alpha step is composed once with its subtree:
// parent and child pixels both carry the animated alpha over the canvas.
TEST_F(AnimDrive, AnimatedAlphaComposesTheSubtree) {
    HANDLE_T parent = widget(canvas_, {300, 300, 400, 380}, kAnimFlagType, 0x40, anim_fill_proc);
    HANDLE_T child = widget(parent, {10, 10, 40, 40}, kAnimType, 0, anim_fill_proc);
    app_->run([&] { EXPECT_EQ(x_wgl_show(parent, 1), WGLR_OK); });
    AnimDesc alpha({anim_action(WGL_ANIM_TYPE_ALPHA, 0x8080)}, {anim_timing(WGL_ANIM_TYPE_ALPHA, 20, 50)});
    ASSERT_EQ(begin(parent, alpha), WGLR_OK);
    pass(true);
    ASSERT_TRUE(wait_until([&] { return AnimInbox::count() == 1; }));
    ASSERT_EQ(app_->dispatch(AnimInbox::at(0)), WGLR_OK);
    tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(canvas_);
    ASSERT_NE(c, nullptr);
    uint32_t k = 0;
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        k = (static_cast<uint32_t>(c->t_clr.a) << 24) | (static_cast<uint32_t>(c->t_clr.u1.r) << 16) |
            (static_cast<uint32_t>(c->t_clr.u2.g) << 8) | c->t_clr.u3.b;
    }
    auto front = [&](int32_t x, int32_t y) { return x_wgl_test_pixel(c->h_surf_front, x, y); };
    struct Probe {
        int32_t x, y;
        HANDLE_T h;
    } const probes[] = {{305, 305, parent}, {320, 320, child}};
    for (const Probe &p : probes) {
        // Source over the cleared canvas with alpha 128, not premultiplied.
        uint32_t got = front(p.x, p.y), want = anim_colour(p.h);
        const double sa = 128.0 / 255, ka = static_cast<double>(k >> 24) / 255, ra = sa + ka * (1 - sa);
        EXPECT_NEAR(static_cast<int>(got >> 24), static_cast<int>(ra * 255 + 0.5), 3) << "alpha";
        for (int sh : {0, 8, 16}) {
            double blend = (((want >> sh) & 0xFF) * sa + ((k >> sh) & 0xFF) * ka * (1 - sa)) / ra;
            EXPECT_NEAR(static_cast<int>((got >> sh) & 0xFF), static_cast<int>(blend + 0.5), 3)
                << p.x << "," << p.y << " shift " << sh;
        }
    }
    app_->run([&] { EXPECT_EQ(x_wgl_end_animation(parent), WGLR_OK); });
}

}  // namespace

namespace {

// ---- A notify that ends the manager's thread it runs on.

// How a notify ends: returns, or ends its thread (both of the manager's
// threads that run notifies have a handle, so x_thread_exit too), or
// cancels it.
enum class Ending { kReturn, kPthreadExit, kThreadExit, kCancel };

// The notify of the app that ends its thread: the first message of the
// armed kind ends it as armed; every one is counted, with whether it came on
// "wm_thread" as the manager knows it.
struct Ender {
    static std::mutex mu;
    static std::condition_variable cv;
    static uint32_t ui4_msg;
    static Ending e_end;
    static bool b_armed;
    static int calls;
    static int on_wm_thread;
    static void arm(uint32_t msg, Ending end) {
        std::lock_guard<std::mutex> g(mu);
        ui4_msg = msg;
        e_end = end;
        b_armed = true;
        calls = on_wm_thread = 0;
    }
    static int32_t nfy(uint32_t msg, void *, void *) {
        Ending e = Ending::kReturn;
        {
            std::lock_guard<std::mutex> g(mu);
            if (msg != ui4_msg) return 0;
            ++calls;
            if (wgl_cur_thread_is_mw_thread()) ++on_wm_thread;
            if (b_armed) e = e_end;
            b_armed = false;
            cv.notify_all();
        }
        if (e == Ending::kPthreadExit) pthread_exit(nullptr);
        if (e == Ending::kThreadExit) x_thread_exit();
        if (e == Ending::kCancel) cancel_self();
        return 0;
    }
    // Declared not to return, as pthread_exit is: under ASan the caller's
    // frame is then unpoisoned before the unwind leaves it.
    [[noreturn]] static void cancel_self() {
        (void)pthread_cancel(pthread_self());
        pthread_testcancel();
        std::abort();  // a cancel refused: never here
    }
    // The widget procedure of a widget whose manager-mode timers end the thread.
    static int32_t proc(HANDLE_T, uint32_t msg, void *p1, void *p2) {
        return msg == WGL_MSG_TIMER ? nfy(msg, p1, p2) : 0;
    }
    static bool wait_calls(int n) {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return calls >= n; });
    }
};
std::mutex Ender::mu;
std::condition_variable Ender::cv;
uint32_t Ender::ui4_msg = 0;
Ending Ender::e_end = Ending::kReturn;
bool Ender::b_armed = false;
int Ender::calls = 0;
int Ender::on_wm_thread = 0;

// Another app on the canvas: the screen-size changes it is told.
std::atomic<int> g_witness_resizes{0};
int32_t witness_nfy(uint32_t msg, void *, void *) {
    if (msg == WGL_MSG_SCREEN_RESIZE) g_witness_resizes.fetch_add(1);
    return 0;
}

// A call on a thread of its own, with a deadline in real time: -99 when it
// has not answered in 10 s (the thread is left to it).
int32_t within(std::function<int32_t()> fn) {
    auto p = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> f = p->get_future();
    std::thread([p, fn = std::move(fn)] { p->set_value(fn()); }).detach();
    return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? f.get() : -99;
}

// An app notify run on "wm_thread" (a screen size change, an app-mode
// timer) or on "wm_anim" (an animation tick), or a widget procedure run on
// "wm_thread" (a manager-mode timer), that ends its thread, beside
// the control that returns: the next notify of the kind still comes, another
// app on the canvas is told each screen-size change once, a sync answers 0,
// and the unregistration frees the app and its widgets (the fixture's end
// checks the memory).
TEST_F(AnimDrive, ANotifyThatEndsItsThreadLeavesTheManagerServing) {
    enum Via { kResize, kTimer, kMgrTimer, kTick };
    struct Row {
        const char *name;
        Via e_via;
        Ending e_end;
    } const rows[] = {
        {"wm_thread, screen size change, returns", kResize, Ending::kReturn},
        {"wm_thread, screen size change, pthread_exit", kResize, Ending::kPthreadExit},
        {"wm_thread, screen size change, x_thread_exit", kResize, Ending::kThreadExit},
        {"wm_thread, screen size change, cancelled", kResize, Ending::kCancel},
        {"wm_thread, app-mode timer, returns", kTimer, Ending::kReturn},
        {"wm_thread, app-mode timer, pthread_exit", kTimer, Ending::kPthreadExit},
        {"wm_thread, app-mode timer, x_thread_exit", kTimer, Ending::kThreadExit},
        {"wm_thread, app-mode timer, cancelled", kTimer, Ending::kCancel},
        {"wm_thread, manager-mode timer, returns", kMgrTimer, Ending::kReturn},
        {"wm_thread, manager-mode timer, pthread_exit", kMgrTimer, Ending::kPthreadExit},
        {"wm_thread, manager-mode timer, x_thread_exit", kMgrTimer, Ending::kThreadExit},
        {"wm_thread, manager-mode timer, cancelled", kMgrTimer, Ending::kCancel},
        {"wm_anim, animation tick, returns", kTick, Ending::kReturn},
        {"wm_anim, animation tick, pthread_exit", kTick, Ending::kPthreadExit},
        {"wm_anim, animation tick, x_thread_exit", kTick, Ending::kThreadExit},
        {"wm_anim, animation tick, cancelled", kTick, Ending::kCancel},
    };
    const tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(canvas_);
    ASSERT_NE(c, nullptr);
    const AnimDesc d = anim_move(1000);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);  // the last row's apps gone
        const int32_t apps0 = x_wgl_test_counter(&_i4_alloc_app_info), widgets0 = x_wgl_test_counter(&_i4_alloc_widget);
        const uint32_t msg = row.e_via == kResize ? WGL_MSG_SCREEN_RESIZE
                             : row.e_via == kTick ? WGL_MSG_ANIM_TICK
                                                  : WGL_MSG_TIMER;
        Ender::arm(msg, row.e_end);
        tvmw::test::WglTestApp app(Ender::nfy);
        HANDLE_T h = NULL_HANDLE, h_timer = NULL_HANDLE;
        int32_t r = -99;
        app.run([&] {
            const GL_RECT_T rc{0, 0, 40, 40};
            r = x_wgl_create_widget(canvas_, kAnimType, 1, 1, &rc, row.e_via == kMgrTimer ? Ender::proc : nullptr, 255,
                                    0, nullptr, &h);
            if (r == WGLR_OK && row.e_via == kTimer) r = x_wgl_create_timer(h, WGL_TIMER_APP_MODE, &h_timer);
            if (r == WGLR_OK && row.e_via == kMgrTimer) r = x_wgl_create_timer(h, WGL_TIMER_MGR_MODE, &h_timer);
            if (r == WGLR_OK && row.e_via == kTick) r = wgl_begin_animation(h, &d.data, 0, WGL_ANIM_MODE_TICKED);
        });
        ASSERT_EQ(r, WGLR_OK);
        // Told after the app above.
        auto witness = std::make_unique<tvmw::test::WglTestApp>(witness_nfy);
        witness->run([&] {
            const GL_RECT_T rc{50, 0, 60, 10};
            HANDLE_T h_w = NULL_HANDLE;
            EXPECT_EQ(x_wgl_create_widget(canvas_, kAnimType, 1, 1, &rc, nullptr, 255, 0, nullptr, &h_w), WGLR_OK);
        });
        g_witness_resizes = 0;
        auto trigger = [&] {
            if (row.e_via == kResize) {
                ASSERT_EQ(x_wgl_test_resize(canvas_, c->ui4_width, c->ui4_height), 0);
            } else if (row.e_via != kTick) {
                ASSERT_EQ(x_wgl_start_timer(h_timer, 10, TIMER_MODE_ONCE, nullptr), WGLR_OK);
                x_wgl_test_ticks(2);
            } else {
                pass();
            }
        };
        trigger();
        // Asked for while the notify may be ending the thread: answered all the same.
        auto p_sync = std::make_shared<std::promise<int32_t>>();
        std::future<int32_t> f_sync = p_sync->get_future();
        std::thread([p_sync] { p_sync->set_value(wgl_wm_sync(3000)); }).detach();
        ASSERT_TRUE(Ender::wait_calls(1)) << "the first notify never came";
        ASSERT_EQ(f_sync.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a sync never answered";
        EXPECT_EQ(f_sync.get(), WGLR_OK);
        trigger();
        EXPECT_TRUE(Ender::wait_calls(2)) << "no notify after the first";
        if (row.e_via != kTick) {
            std::lock_guard<std::mutex> g(Ender::mu);
            EXPECT_EQ(Ender::on_wm_thread, Ender::calls) << "a notify not on the manager's thread";
        }
        EXPECT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
        EXPECT_EQ(g_witness_resizes.load(), row.e_via == kResize ? 2 : 0);
        EXPECT_EQ(within([&] { return app.unregister(); }), WGLR_OK);
        witness.reset();
        EXPECT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
        EXPECT_TRUE(widgets_and_apps_back(widgets0, apps0));
        Ender::arm(0, Ending::kReturn);
    }
}

// A notify that ends "wm_thread" when no handle is left (the notify fills
// the table) or when no thread can start at all. The successor takes the
// ended thread's handle, so a full table changes nothing: it serves on under
// the same handle and name. With no thread, calls that need it answer an
// error at once, the unregistration frees the app on the caller, and the
// next sync starts a thread that serves on.
void squat_main(void *) {}

TEST_F(AnimDrive, AManagerThreadThatCannotBeReplacedAnswersErrorsUntilItStartsAgain) {
    constexpr HANDLE_TYPE_T kFiller = static_cast<HANDLE_TYPE_T>(0x7F02);
    enum class Lack { kHandles, kThreads };
    static std::vector<HANDLE_T> fillers;
    static std::atomic<HANDLE_T> h_ended{NULL_HANDLE};
    static Lack e_lack = Lack::kHandles;
    struct Filler {
        static void fill() {
            HANDLE_T h = NULL_HANDLE;
            while (handle_alloc(kFiller, nullptr, nullptr, nullptr, &h) == HR_OK) fillers.push_back(h);
        }
        static int32_t nfy(uint32_t msg, void *p1, void *p2) {
            bool b_armed = false;
            {
                std::lock_guard<std::mutex> g(Ender::mu);
                b_armed = msg == Ender::ui4_msg && Ender::b_armed;
            }
            if (msg == WGL_MSG_SCREEN_RESIZE && b_armed) {
                HANDLE_T h = NULL_HANDLE;
                (void)x_thread_self(&h);
                h_ended = h;
                if (e_lack == Lack::kHandles) fill();
                if (e_lack == Lack::kThreads) tvmw::os::seam::set_fail(tvmw::os::seam::Fail::kThreadCreate, 1000);
            }
            return Ender::nfy(msg, p1, p2);
        }
    };
    const tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(canvas_);
    ASSERT_NE(c, nullptr);
    // A widget of the app's on the canvas, then a screen-size change told to it.
    auto add_widget_and_resize = [&](tvmw::test::WglTestApp &a) {
        a.run([&] {
            const GL_RECT_T rc{0, 0, 40, 40};
            HANDLE_T h = NULL_HANDLE;
            EXPECT_EQ(x_wgl_create_widget(canvas_, kAnimType, 1, 1, &rc, nullptr, 255, 0, nullptr, &h), WGLR_OK);
        });
        ASSERT_EQ(x_wgl_test_resize(canvas_, c->ui4_width, c->ui4_height), 0);
    };
    for (Lack lack : {Lack::kHandles, Lack::kThreads}) {
        SCOPED_TRACE(lack == Lack::kHandles ? "no handle left" : "no thread can start");
        e_lack = lack;
        fillers.clear();
        h_ended = NULL_HANDLE;
        ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
        const int32_t apps0 = x_wgl_test_counter(&_i4_alloc_app_info), widgets0 = x_wgl_test_counter(&_i4_alloc_widget);
        Ender::arm(WGL_MSG_SCREEN_RESIZE, Ending::kPthreadExit);
        tvmw::test::WglTestApp app(Filler::nfy);
        add_widget_and_resize(app);
        ASSERT_TRUE(Ender::wait_calls(1));
        if (lack == Lack::kHandles) {
            // Served on, under the same handle and name (a sync needs a
            // handle of its own: the table is emptied first).
            for (HANDLE_T h : fillers) ASSERT_EQ(handle_free(h, FALSE), HR_OK);
            fillers.clear();
            EXPECT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
            EXPECT_EQ(x_handle_valid(h_ended), TRUE);
            EXPECT_EQ(tvmw::wgl::g_mgr.h_wm_thread.load(), h_ended.load());
            HANDLE_T h_squat = NULL_HANDLE;
            EXPECT_EQ(x_thread_create(&h_squat, "wm_thread", 4096, 128, squat_main, 0, nullptr), OSR_EXIST);
            EXPECT_EQ(within([&] { return app.unregister(); }), WGLR_OK);
        } else {
            // The ended thread's record and handle go as no successor starts.
            ASSERT_TRUE(wait_until([&] { return h_ended != NULL_HANDLE && x_handle_valid(h_ended) == FALSE; }));
            EXPECT_EQ(within([] { return wgl_wm_sync(0xFFFFFFFFu); }), WGLR_OS_FAILED) << "a sync nobody answers";
            EXPECT_EQ(x_wgl_test_resize(canvas_, c->ui4_width, c->ui4_height), WGLR_OS_FAILED);
            EXPECT_EQ(within([&] { return app.unregister(); }), WGLR_OK);
            EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_widget), widgets0) << "widgets left by the unregistration";
            EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_app_info), apps0) << "app records left by the unregistration";
            tvmw::os::seam::set_fail(tvmw::os::seam::Fail::kThreadCreate, 0);
        }
        // It serves what comes next (started again after no thread).
        EXPECT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
        EXPECT_TRUE(widgets_and_apps_back(widgets0, apps0));
        Ender::arm(WGL_MSG_SCREEN_RESIZE, Ending::kReturn);
        tvmw::test::WglTestApp again(Ender::nfy);
        add_widget_and_resize(again);
        EXPECT_TRUE(Ender::wait_calls(1)) << "no notify from the thread serving now";
        {
            std::lock_guard<std::mutex> g(Ender::mu);
            EXPECT_EQ(Ender::on_wm_thread, Ender::calls) << "the notify not on the manager's thread";
        }
        Ender::arm(0, Ending::kReturn);
    }
    tvmw::os::seam::set_fail(tvmw::os::seam::Fail::kThreadCreate, 0);
}

}  // namespace

namespace {

// A notify that ends "wm_thread" round after round (each way), while a
// thread of the client's keeps trying to create a thread named "wm_thread":
// it never gets the name, and each round the next sync is answered and the
// next notify comes on the manager's thread.
TEST_F(AnimDrive, AClientNeverTakesTheManagerThreadsNameWhileNotifiesEndIt) {
    const tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(canvas_);
    ASSERT_NE(c, nullptr);
    std::atomic<bool> b_stop{false};
    std::atomic<int> taken{0};
    std::thread squatter([&] {
        while (!b_stop.load()) {
            HANDLE_T h = NULL_HANDLE;
            if (x_thread_create(&h, "wm_thread", 4096, 128, squat_main, 0, nullptr) == OSR_OK) taken.fetch_add(1);
        }
    });
    tvmw::test::WglTestApp app(Ender::nfy);
    app.run([&] {
        const GL_RECT_T rc{0, 0, 40, 40};
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_wgl_create_widget(canvas_, kAnimType, 1, 1, &rc, nullptr, 255, 0, nullptr, &h), WGLR_OK);
    });
    for (int i = 0; i < loop_count(8); ++i) {
        for (Ending end : {Ending::kPthreadExit, Ending::kThreadExit, Ending::kCancel}) {
            Ender::arm(WGL_MSG_SCREEN_RESIZE, end);
            ASSERT_EQ(x_wgl_test_resize(canvas_, c->ui4_width, c->ui4_height), 0);
            ASSERT_TRUE(Ender::wait_calls(1));
            ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK) << "round " << i;
            Ender::arm(WGL_MSG_SCREEN_RESIZE, Ending::kReturn);
            ASSERT_EQ(x_wgl_test_resize(canvas_, c->ui4_width, c->ui4_height), 0);
            ASSERT_TRUE(Ender::wait_calls(1)) << "round " << i;
            std::lock_guard<std::mutex> g(Ender::mu);
            EXPECT_EQ(Ender::on_wm_thread, Ender::calls);
        }
    }
    b_stop = true;
    squatter.join();
    EXPECT_EQ(taken.load(), 0) << "the client took the manager thread's name";
    EXPECT_EQ(within([&] { return app.unregister(); }), WGLR_OK);
    Ender::arm(0, Ending::kReturn);
}

// "wm_thread" cancelled from outside while it waits on its queue (a wait
// that is no cancellation point: the cancel acts at the thread's next one,
// here the one in the next screen-size notify, so that no cancel is left
// pending for a later test): the manager goes on serving, under the same
// handle, on a successor.
TEST_F(AnimDrive, AManagerThreadCancelledWhileItWaitsServesOn) {
    if (tvmw::test::kTsanLosesCancelledLocks) GTEST_SKIP() << "no cancel from outside under ThreadSanitizer";
    static std::atomic<pthread_t> t_wm{};
    static std::atomic<pid_t> tid_wm{0};
    struct Rec {
        static int32_t nfy(uint32_t msg, void *p1, void *p2) {
            if (msg != WGL_MSG_SCREEN_RESIZE) return Ender::nfy(msg, p1, p2);
            t_wm = pthread_self();
            tid_wm = static_cast<pid_t>(syscall(SYS_gettid));
            const int32_t rc = Ender::nfy(msg, p1, p2);
            pthread_testcancel();
            return rc;
        }
    };
    const tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(canvas_);
    ASSERT_NE(c, nullptr);
    tvmw::test::WglTestApp app(Rec::nfy);
    app.run([&] {
        const GL_RECT_T rc{0, 0, 40, 40};
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_wgl_create_widget(canvas_, kAnimType, 1, 1, &rc, nullptr, 255, 0, nullptr, &h), WGLR_OK);
    });
    const HANDLE_T h_wm = tvmw::wgl::g_mgr.h_wm_thread.load();
    for (int i = 0; i < loop_count(5); ++i) {
        Ender::arm(WGL_MSG_SCREEN_RESIZE, Ending::kReturn);
        ASSERT_EQ(x_wgl_test_resize(canvas_, c->ui4_width, c->ui4_height), 0);
        ASSERT_TRUE(Ender::wait_calls(1));
        ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);  // back in its queue's wait
        const pid_t cancelled = tid_wm.load();
        ASSERT_EQ(pthread_cancel(t_wm.load()), 0);
        for (int k = 0; k < 3; ++k) {
            Ender::arm(WGL_MSG_SCREEN_RESIZE, Ending::kReturn);
            ASSERT_EQ(x_wgl_test_resize(canvas_, c->ui4_width, c->ui4_height), 0);
            ASSERT_TRUE(Ender::wait_calls(1)) << "round " << i << ", notify " << k;
            ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK) << "round " << i << ", sync " << k;
        }
        EXPECT_EQ(tvmw::wgl::g_mgr.h_wm_thread.load(), h_wm);
        EXPECT_NE(tid_wm.load(), cancelled) << "round " << i << ": the cancel never acted";
    }
    EXPECT_EQ(within([&] { return app.unregister(); }), WGLR_OK);
    Ender::arm(0, Ending::kReturn);
}

}  // namespace

namespace {

// ---- What a successor of "wm_thread" finishes: the message its
// predecessor was serving when client code ended it.

void end_thread(Ending e) {
    if (e == Ending::kPthreadExit) pthread_exit(nullptr);
    if (e == Ending::kThreadExit) x_thread_exit();
    if (e == Ending::kCancel) Ender::cancel_self();
}

const char *ending_name(Ending e) {
    switch (e) {
    case Ending::kReturn: return "returns";
    case Ending::kPthreadExit: return "pthread_exit";
    case Ending::kThreadExit: return "x_thread_exit";
    case Ending::kCancel: return "cancelled";
    }
    return "?";
}

constexpr Ending kEndings[] = {Ending::kReturn, Ending::kPthreadExit, Ending::kThreadExit, Ending::kCancel};

// Three apps told a screen-size change. The first one told changes what the
// rest of the change meets, then ends "wm_thread" (or returns: the control).
struct Trio {
    enum class Act { kOthersToBottom, kItselfActive, kOthersUnregistered };
    static constexpr int kApps = 3;
    static std::atomic<int> told[kApps];
    static std::atomic<int> first;
    static HANDLE_T threads[kApps];
    static HANDLE_T apps[kApps];
    static Act act;
    static Ending end;
    template <int N>
    static int32_t nfy(uint32_t msg, void *, void *) {
        if (msg != WGL_MSG_SCREEN_RESIZE) return 0;
        told[N].fetch_add(1);
        int none = -1;
        if (!first.compare_exchange_strong(none, N)) return 0;
        for (int i = 0; i < kApps; ++i) {
            if (i == N) continue;
            if (act == Act::kOthersToBottom) {
                EXPECT_EQ(x_wgl_set_app_order(threads[i], 2), WGLR_OK);
            }
            if (act == Act::kOthersUnregistered) {
                EXPECT_EQ(x_wgl_unregister(apps[i]), WGLR_OK);
            }
        }
        if (act == Act::kItselfActive) {
            EXPECT_EQ(x_wgl_set_active_app(threads[N]), WGLR_OK);
        }
        end_thread(end);
        return 0;
    }
};
std::atomic<int> Trio::told[Trio::kApps];
std::atomic<int> Trio::first{-1};
HANDLE_T Trio::threads[Trio::kApps];
HANDLE_T Trio::apps[Trio::kApps];
Trio::Act Trio::act = Trio::Act::kOthersToBottom;
Ending Trio::end = Ending::kReturn;

// A screen-size change whose first notify changes the apps' order (moves
// the others to the bottom, or makes its own app the active one) or
// unregisters the others, then ends "wm_thread": every app of the change is
// told once, whatever its place now, and an app unregistered meanwhile not
// at all.
TEST_F(AnimDrive, AScreenSizeChangeEndedInANotifyTellsEachAppOnce) {
    const tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(canvas_);
    ASSERT_NE(c, nullptr);
    constexpr WGL_APP_NFY_FCT_T kNfy[Trio::kApps] = {Trio::nfy<0>, Trio::nfy<1>, Trio::nfy<2>};
    struct Act {
        const char *name;
        Trio::Act e_act;
    } const acts[] = {
        {"the first told moves the others to the bottom", Trio::Act::kOthersToBottom},
        {"the first told makes its app the active one", Trio::Act::kItselfActive},
        {"the first told unregisters the others", Trio::Act::kOthersUnregistered},
    };
    for (const Act &act : acts) {
        for (Ending end : kEndings) {
            SCOPED_TRACE(std::string(act.name) + ", then " + ending_name(end));
            ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
            const int32_t apps0 = x_wgl_test_counter(&_i4_alloc_app_info),
                          widgets0 = x_wgl_test_counter(&_i4_alloc_widget);
            std::unique_ptr<tvmw::test::WglTestApp> apps[Trio::kApps];
            for (int i = 0; i < Trio::kApps; ++i) {
                apps[i] = std::make_unique<tvmw::test::WglTestApp>(kNfy[i]);
                apps[i]->run([&] {
                    ASSERT_EQ(x_thread_self(&Trio::threads[i]), OSR_OK);
                    const GL_RECT_T rc{10 * i, 0, 10 * i + 10, 10};
                    HANDLE_T h = NULL_HANDLE;
                    EXPECT_EQ(x_wgl_create_widget(canvas_, kAnimType, 1, 1, &rc, nullptr, 255, 0, nullptr, &h),
                              WGLR_OK);
                });
                Trio::apps[i] = apps[i]->h_app;
                Trio::told[i] = 0;
            }
            Trio::first = -1;
            Trio::act = act.e_act;
            Trio::end = end;
            ASSERT_EQ(x_wgl_test_resize(canvas_, c->ui4_width, c->ui4_height), 0);
            ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
            const int first = Trio::first.load();
            ASSERT_GE(first, 0) << "no app told";
            for (int i = 0; i < Trio::kApps; ++i) {
                const bool b_gone = act.e_act == Trio::Act::kOthersUnregistered && i != first;
                EXPECT_EQ(Trio::told[i].load(), b_gone ? 0 : 1) << "app " << i << (i == first ? " (told first)" : "");
                if (b_gone) apps[i]->h_app = NULL_HANDLE;  // unregistered by the notify
            }
            for (auto &a : apps) a.reset();
            EXPECT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
            EXPECT_TRUE(widgets_and_apps_back(widgets0, apps0));
        }
    }
}

// A widget whose paint ends the thread it runs on, once armed.
struct EndingPaint {
    static std::atomic<bool> armed;
    static std::atomic<int> painted;
    static Ending end;
    static int32_t proc(HANDLE_T, uint32_t msg, void *, void *) {
        if (msg != WGL_MSG_PAINT) return 0;
        painted.fetch_add(1);
        if (armed.exchange(false)) end_thread(end);
        return 0;
    }
};
std::atomic<bool> EndingPaint::armed{false};
std::atomic<int> EndingPaint::painted{0};
Ending EndingPaint::end = Ending::kReturn;

// A sync that finds a repaint pending flushes it first; that paint ends
// "wm_thread": the successor finishes the sync, which answers 0 at once
// (not -9 once its time is up), and its semaphore's handle goes.
TEST_F(AnimDrive, ASyncWhoseFlushedPaintEndsTheManagerThreadIsAnswered) {
    tvmw::test::WglTestApp app(Ender::nfy);
    HANDLE_T h = NULL_HANDLE;
    app.run([&] {
        const GL_RECT_T rc{0, 0, 40, 40};
        ASSERT_EQ(x_wgl_create_widget(canvas_, kAnimType, 1, 1, &rc, EndingPaint::proc, 255, 0, nullptr, &h), WGLR_OK);
        ASSERT_EQ(x_wgl_show(h, 0), WGLR_OK);
    });
    for (Ending end : kEndings) {
        SCOPED_TRACE(ending_name(end));
        ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
        const uint32_t live0 = handle_lib_live_count();
        EndingPaint::end = end;
        // Held while two repaints and the sync queue up, so that the sync is
        // what flushes the repaint (the thread may hold the first one
        // received: two left queued tell that the sync is there).
        ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
        app.run([&] {
            EXPECT_EQ(x_wgl_repaint(h, nullptr, FALSE), WGLR_OK);
            EXPECT_EQ(x_wgl_repaint(h, nullptr, FALSE), WGLR_OK);
        });
        auto p_sync = std::make_shared<std::promise<int32_t>>();
        std::future<int32_t> f_sync = p_sync->get_future();
        std::thread([p_sync] { p_sync->set_value(wgl_wm_sync(3000)); }).detach();
        const bool b_queued = wait_until([] {
            uint16_t n = 0;
            return x_msg_q_num_msgs(tvmw::wgl::g_mgr.h_wm_q, &n) == OSR_OK && n >= 2;
        });
        EndingPaint::painted = 0;
        EndingPaint::armed = true;
        ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
        ASSERT_TRUE(b_queued) << "the repaint and the sync never queued";
        ASSERT_EQ(f_sync.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the sync never answered";
        EXPECT_EQ(f_sync.get(), WGLR_OK);
        EXPECT_GE(EndingPaint::painted.load(), 1) << "the repaint was never painted";
        EXPECT_FALSE(EndingPaint::armed.load());
        // A paint that ends leaves the surfaces holding the clips it set: a
        // paint to its end takes them back before the handles are counted.
        app.run([&] { EXPECT_EQ(x_wgl_repaint(h, nullptr, FALSE), WGLR_OK); });
        EXPECT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
        EXPECT_TRUE(wait_until([&] { return handle_lib_live_count() == live0; }))
            << handle_lib_live_count() - live0 << " handles left";
    }
    EndingPaint::armed = false;
    EXPECT_EQ(within([&] { return app.unregister(); }), WGLR_OK);
}

// Widgets whose procedures count message 269; the first one told, once
// armed, ends the thread.
struct EndingDestroy {
    static std::mutex mu;
    static std::vector<HANDLE_T> told;
    static std::atomic<bool> armed;
    static Ending end;
    static int32_t proc(HANDLE_T h, uint32_t msg, void *, void *) {
        if (msg != WGL_MSG_DESTROY) return 0;
        {
            std::lock_guard<std::mutex> g(mu);
            told.push_back(h);
        }
        if (armed.exchange(false)) end_thread(end);
        return 0;
    }
    static int times(HANDLE_T h) {
        std::lock_guard<std::mutex> g(mu);
        return static_cast<int>(std::count(told.begin(), told.end(), h));
    }
};
std::mutex EndingDestroy::mu;
std::vector<HANDLE_T> EndingDestroy::told;
std::atomic<bool> EndingDestroy::armed{false};
Ending EndingDestroy::end = Ending::kReturn;

// A destruction in "wm_thread" (an app's removal by x_wgl_unregister, one
// widget's by x_wgl_destroy_widget, an app's widgets by
// x_wgl_destroy_app_widget) whose first destruction procedure ends the
// thread: the successor finishes it. Each widget destroyed is told once and
// freed, its handle with it, the others stay, and a ticked animation on
// one of them ends with it.
TEST_F(AnimDrive, ADestructionWhoseProcedureEndsTheManagerThreadIsFinished) {
    enum class Via { kUnregister, kDestroyWidget, kDestroyAppWidgets };
    struct Row {
        const char *name;
        Via e_via;
    } const rows[] = {
        {"x_wgl_unregister", Via::kUnregister},
        {"x_wgl_destroy_widget of a parent", Via::kDestroyWidget},
        {"x_wgl_destroy_app_widget", Via::kDestroyAppWidgets},
    };
    const AnimDesc d = anim_move(1000);
    for (const Row &row : rows) {
        for (Ending end : kEndings) {
            SCOPED_TRACE(std::string(row.name) + ", " + ending_name(end));
            ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
            const int32_t apps0 = x_wgl_test_counter(&_i4_alloc_app_info),
                          widgets0 = x_wgl_test_counter(&_i4_alloc_widget);
            const uint32_t live0 = handle_lib_live_count();
            {
                std::lock_guard<std::mutex> g(EndingDestroy::mu);
                EndingDestroy::told.clear();
            }
            auto app = std::make_unique<tvmw::test::WglTestApp>(Ender::nfy);
            // Two top-level widgets with a child each; the second child animates.
            HANDLE_T h[4] = {};
            app->run([&] {
                struct Made {
                    int parent;  // -1: on the canvas
                    GL_RECT_T rc;
                } const made[4] = {
                    {-1, {0, 0, 40, 40}}, {0, {5, 5, 20, 20}}, {-1, {50, 0, 90, 40}}, {2, {5, 5, 20, 20}}};
                for (int i = 0; i < 4; ++i) {
                    const HANDLE_T h_parent = made[i].parent < 0 ? canvas_ : h[made[i].parent];
                    ASSERT_EQ(x_wgl_create_widget(h_parent, kAnimType, 1, 1, &made[i].rc, EndingDestroy::proc, 255, 0,
                                                  nullptr, &h[i]),
                              WGLR_OK);
                }
                ASSERT_EQ(wgl_begin_animation(h[3], &d.data, 0, WGL_ANIM_MODE_TICKED), WGLR_OK);
            });
            EndingDestroy::end = end;
            EndingDestroy::armed = true;
            int32_t r = -99;
            if (row.e_via == Via::kUnregister) r = within([&] { return app->unregister(); });
            if (row.e_via == Via::kDestroyWidget) app->run([&] { r = x_wgl_destroy_widget(h[0]); });
            if (row.e_via == Via::kDestroyAppWidgets) app->run([&] { r = x_wgl_destroy_app_widget(); });
            EXPECT_EQ(r, WGLR_OK);
            ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
            EXPECT_FALSE(EndingDestroy::armed.load()) << "no destruction procedure ran";
            const int n_gone = row.e_via == Via::kDestroyWidget ? 2 : 4;
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(EndingDestroy::times(h[i]), i < n_gone ? 1 : 0) << "widget " << i << " told";
            }
            EXPECT_EQ(x_wgl_test_counter(&_i4_alloc_widget) - widgets0, 4 - n_gone) << "widgets left";
            app.reset();
            EXPECT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
            pass();  // the animation's entry goes at its next pass
            EXPECT_TRUE(wait_until([&] {
                return x_wgl_test_counter(&_i4_alloc_widget) == widgets0 &&
                       x_wgl_test_counter(&_i4_alloc_app_info) == apps0 && tvmw::wgl::anim_outstanding_records() == 0;
            })) << "left: "
                << x_wgl_test_counter(&_i4_alloc_widget) - widgets0 << " widgets, "
                << x_wgl_test_counter(&_i4_alloc_app_info) - apps0 << " apps, " << tvmw::wgl::anim_outstanding_records()
                << " tick records";
            EXPECT_TRUE(wait_until([&] { return handle_lib_live_count() == live0; }))
                << handle_lib_live_count() - live0 << " handles left";
        }
    }
    EndingDestroy::armed = false;
}

// Apps whose notifies count their ticks; each, once armed, ends the thread
// at its next tick.
struct TickEnders {
    static constexpr int kMax = 2;
    static std::atomic<int> calls[kMax];
    static std::atomic<bool> armed[kMax];
    static Ending end;
    template <int N>
    static int32_t nfy(uint32_t msg, void *, void *) {
        if (msg != WGL_MSG_ANIM_TICK) return 0;
        calls[N].fetch_add(1);
        if (armed[N].exchange(false)) end_thread(end);
        return 0;
    }
};
std::atomic<int> TickEnders::calls[TickEnders::kMax];
std::atomic<bool> TickEnders::armed[TickEnders::kMax];
Ending TickEnders::end = Ending::kReturn;

// Apps animating; the one told first in a pass ends "wm_anim" in its tick
// (or returns: the control), and with two ends in a row the app told next
// ends its successor too. The app told last gets that pass's tick from the
// last successor, before any next pass; each app gets one tick a pass (a
// tick that ended the thread is not sent again), and the tick a successor
// sent is dispatched as any other.
TEST_F(AnimDrive, AnAnimationPassEndedInATickGivesTheAppsAfterItTheirTick) {
    const AnimDesc d = anim_move(1000);
    const HANDLE_T h_last = widget(canvas_, GL_RECT_T{50, 0, 60, 10});
    ASSERT_EQ(begin(h_last, d), WGLR_OK);
    constexpr WGL_APP_NFY_FCT_T kNfy[TickEnders::kMax] = {TickEnders::nfy<0>, TickEnders::nfy<1>};
    for (int n_enders : {1, 2}) {
        for (Ending end : kEndings) {
            SCOPED_TRACE(std::to_string(n_enders) + " ending, " + ending_name(end));
            ASSERT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
            const int32_t apps0 = x_wgl_test_counter(&_i4_alloc_app_info),
                          widgets0 = x_wgl_test_counter(&_i4_alloc_widget);
            // Begun after the app told last, the second ender before the
            // first: the newer an entry, the earlier it is told.
            std::unique_ptr<tvmw::test::WglTestApp> enders[TickEnders::kMax];
            for (int i = n_enders - 1; i >= 0; --i) {
                enders[i] = std::make_unique<tvmw::test::WglTestApp>(kNfy[i]);
                int32_t r = -99;
                enders[i]->run([&] {
                    const GL_RECT_T rc{20 * i, 20, 20 * i + 10, 30};
                    HANDLE_T h = NULL_HANDLE;
                    r = x_wgl_create_widget(canvas_, kAnimType, 1, 1, &rc, nullptr, 255, 0, nullptr, &h);
                    if (r == WGLR_OK) r = wgl_begin_animation(h, &d.data, 0, WGL_ANIM_MODE_TICKED);
                });
                ASSERT_EQ(r, WGLR_OK);
            }
            AnimInbox::clear();
            TickEnders::end = end;
            for (int i = 0; i < TickEnders::kMax; ++i) {
                TickEnders::calls[i] = 0;
                TickEnders::armed[i] = i < n_enders;
            }
            pass();
            EXPECT_TRUE(wait_until([] { return AnimInbox::count() >= 1; }, std::chrono::seconds(5)))
                << "the app after the ending one missed the pass's tick";
            for (int i = 0; i < n_enders; ++i) EXPECT_EQ(TickEnders::calls[i].load(), 1) << "ender " << i;
            const uint32_t passes = tvmw::wgl::anim_pass_count();
            pass(true);
            EXPECT_TRUE(wait_until([] { return AnimInbox::count() >= 2; }));
            EXPECT_GE(tvmw::wgl::anim_pass_count(), passes + 1);
            EXPECT_EQ(AnimInbox::count(), 2u) << "one tick a pass";
            for (int i = 0; i < n_enders; ++i) {
                EXPECT_TRUE(wait_until([&] { return TickEnders::calls[i].load() >= 2; }));
                EXPECT_EQ(TickEnders::calls[i].load(), 2)
                    << "ender " << i << ": a tick that ended the thread sent again";
            }
            for (size_t i = 0; i < AnimInbox::count(); ++i) EXPECT_EQ(app_->dispatch(AnimInbox::at(i)), WGLR_OK);
            for (auto &e : enders) {
                if (e != nullptr) {
                    EXPECT_EQ(within([&] { return e->unregister(); }), WGLR_OK);
                }
            }
            EXPECT_EQ(within([] { return wgl_wm_sync(3000); }), WGLR_OK);
            EXPECT_TRUE(widgets_and_apps_back(widgets0, apps0));
        }
    }
}

}  // namespace
