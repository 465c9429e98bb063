// test-labels: directfb threads
// Widgets and widget timers whose handles are used while they go: a widget
// whose type's destroy slot is running (its record on the way out, its
// handle not yet released) and a destroyed one answer the invalid-handle code
// to every call and are never touched; a destroy/query stress over widgets
// and timers stays clean under the sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handle_host.h"
#include "os/os_env.h"
#include "os/os_seams.h"
#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "support/unexpected_answers.h"
#include "x_gl.h"
#include "x_handle.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_test.h"
#include "x_timer.h"
#include "x_wgl_util.h"

namespace {

// A type of no other test of this program: its destroy slot can be held.
constexpr HANDLE_TYPE_T kLifeType = WGL_WIDGET_TYPE_TICKER;
const GL_RECT_T kLifeRect{0, 0, 40, 30};

// The destroy slot's gate: while held, a destroy slot that runs reports
// itself and waits (10 s at most, so a broken test cannot hang the program).
struct LifeGate {
    std::mutex mu;
    std::condition_variable cv;
    bool b_held = false;
    int i_inside = 0;
};
LifeGate g_life_gate;

struct LifeInst {
    uint32_t ui4_magic;
};

int32_t life_create(void **ppv_inst, const WGL_CREATE_INFO_T *) {
    auto *p = new LifeInst{0x1EAF};
    *ppv_inst = p;
    return WGLR_OK;
}

int32_t life_destroy(void *pv_inst) {
    {
        std::unique_lock<std::mutex> lk(g_life_gate.mu);
        ++g_life_gate.i_inside;
        g_life_gate.cv.notify_all();
        g_life_gate.cv.wait_for(lk, std::chrono::seconds(10), [] { return !g_life_gate.b_held; });
        --g_life_gate.i_inside;
    }
    delete static_cast<LifeInst *>(pv_inst);
    return WGLR_OK;
}

// The type's own procedure: every message handled.
int32_t life_proc(HANDLE_T, uint32_t, void *, void *) { return WGLR_OK; }

void life_run_fn(void *pv) { (*static_cast<std::function<void()> *>(pv))(); }

struct LifeCall {
    const char *name;
    std::function<int32_t(HANDLE_T)> call;
};

// Every call that takes a widget handle (those that act on the caller's own
// app run on the app's thread).
std::vector<LifeCall> life_widget_calls() {
    return {
        {"destroy_widget", [](HANDLE_T h) { return x_wgl_destroy_widget(h); }},
        {"destroy_widget_ex", [](HANDLE_T h) { return x_wgl_destroy_widget_ex(h, 0); }},
        {"move", [](HANDLE_T h) { return x_wgl_move(h, &kLifeRect, 0); }},
        {"show", [](HANDLE_T h) { return x_wgl_show(h, 0); }},
        {"set_visibility", [](HANDLE_T h) { return x_wgl_set_visibility(h, 0); }},
        {"get_visibility",
         [](HANDLE_T h) {
             uint8_t v = 0;
             return x_wgl_get_visibility(h, &v);
         }},
        {"ignore_visibility_detect", [](HANDLE_T h) { return x_wgl_ignore_visibility_detect(h, 1); }},
        {"set_alpha", [](HANDLE_T h) { return x_wgl_set_alpha(h, 10); }},
        {"enable", [](HANDLE_T h) { return x_wgl_enable(h, 1); }},
        {"float", [](HANDLE_T h) { return x_wgl_float(h, 1, 0); }},
        {"set_children_order",
         [](HANDLE_T h) {
             HANDLE_T a[1] = {NULL_HANDLE};
             return x_wgl_set_children_order(h, a, 0);
         }},
        {"get_children_order",
         [](HANDLE_T h) {
             HANDLE_T a[4];
             uint32_t n = 4;
             return x_wgl_get_children_order(h, a, &n);
         }},
        {"get_parent",
         [](HANDLE_T h) {
             HANDLE_T p;
             return x_wgl_get_parent(h, &p);
         }},
        {"get_coords",
         [](HANDLE_T h) {
             GL_RECT_T r;
             return x_wgl_get_coords(h, 0, &r);
         }},
        {"get_state",
         [](HANDLE_T h) {
             uint32_t s;
             return x_wgl_get_state(h, &s);
         }},
        {"get_update_region",
         [](HANDLE_T h) {
             uint32_t f;
             GL_RECT_T r;
             return x_wgl_get_update_region(h, &f, &r);
         }},
        {"set_widget_proc", [](HANDLE_T h) { return x_wgl_set_widget_proc(h, life_proc); }},
        {"get_widget_proc",
         [](HANDLE_T h) {
             WGL_WIDGET_PROC_T pf;
             return x_wgl_get_widget_proc(h, &pf);
         }},
        {"set_navigation",
         [](HANDLE_T h) {
             WGL_KEY_LINK_T l[1] = {};
             return x_wgl_set_navigation(h, 0, l);
         }},
        {"set_focus", [](HANDLE_T h) { return x_wgl_set_focus(h, 0); }},
        {"send_msg", [](HANDLE_T h) { return x_wgl_send_msg(h, WGL_MSG_ENABLE, nullptr, nullptr); }},
        {"create_timer",
         [](HANDLE_T h) {
             HANDLE_T t = NULL_HANDLE;
             return x_wgl_create_timer(h, 0, &t);
         }},
        {"do_cmd", [](HANDLE_T h) { return x_wgl_do_cmd(h, 1, nullptr, nullptr); }},
        {"get_instance",
         [](HANDLE_T h) {
             void *p = nullptr;
             int32_t r = wgl_get_instance(h, &p);
             if (r == WGLR_OK) (void)wgl_release_instance(h, p);  // a wrong success is reported by the table
             return r;
         }},
        {"set_private_tag", [](HANDLE_T h) { return wgl_set_widget_private_tag(h, 5); }},
        {"get_private_tag",
         [](HANDLE_T h) {
             uintptr_t z = 0;
             return wgl_get_widget_private_tag(h, &z);
         }},
        {"get_anim_status",
         [](HANDLE_T h) {
             uint16_t k = 0;
             return x_wgl_get_anim_status(h, &k);
         }},
        {"set_anim_callback", [](HANDLE_T h) { return x_wgl_set_anim_callback(h, nullptr, nullptr); }},
        {"end_animation", [](HANDLE_T h) { return x_wgl_end_animation(h); }},
        {"add_updated_region", [](HANDLE_T h) { return wgl_add_updated_region(h, &kLifeRect); }},
        {"repaint", [](HANDLE_T h) { return x_wgl_repaint(h, nullptr, FALSE); }},
    };
}

std::vector<LifeCall> life_timer_calls() {
    return {
        {"start_timer", [](HANDLE_T h) { return x_wgl_start_timer(h, 10, TIMER_MODE_ONCE, nullptr); }},
        {"stop_timer", [](HANDLE_T h) { return x_wgl_stop_timer(h); }},
        {"delete_timer", [](HANDLE_T h) { return x_wgl_delete_timer(h); }},
    };
}

class WglLifetime : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (screen_ == NULL_HANDLE) {
            ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
            ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        }
        static const WGL_WIDGET_INTF_T intf{life_create, life_destroy, life_proc, 0};
        const WGL_WIDGET_INTF_T *p = nullptr;
        if (wgl_query_comp_intf(kLifeType, &p) != WGLR_OK) {
            ASSERT_EQ(wgl_register_comp_intf(kLifeType, &intf), WGLR_OK);
        }
    }
    void SetUp() override {
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        const WGL_ANIM_CFG_T cfg{50, WGL_ANIM_TICK_MODE_EVERY};
        ASSERT_EQ(x_wgl_init_animation_resource(&cfg), WGLR_OK);
        x_wgl_test_snapshot(&snap_);
        live_ = handle_lib_live_count();
        ASSERT_EQ(x_wgl_test_apps_start(1), WGLR_OK);
    }
    void TearDown() override {
        release_gate();
        on_app([] { (void)x_wgl_destroy_app_widget(); });  // what a case left is counted below
        x_wgl_test_apps_stop();
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_leaks(&snap_), 0u);
        EXPECT_EQ(handle_lib_live_count(), live_);
    }
    void on_app(std::function<void()> fn) { ASSERT_EQ(x_wgl_test_app_run(0, life_run_fn, &fn), 0); }
    HANDLE_T make(HANDLE_T h_parent) {
        HANDLE_T h = NULL_HANDLE;
        on_app([&] {
            EXPECT_EQ(x_wgl_create_widget(h_parent, kLifeType, 0, 0, &kLifeRect, nullptr, 255, 0, nullptr, &h),
                      WGLR_OK);
        });
        return h;
    }
    static void hold_gate() {
        std::lock_guard<std::mutex> lk(g_life_gate.mu);
        g_life_gate.b_held = true;
    }
    static void release_gate() {
        std::lock_guard<std::mutex> lk(g_life_gate.mu);
        g_life_gate.b_held = false;
        g_life_gate.cv.notify_all();
    }
    static bool wait_inside() {
        std::unique_lock<std::mutex> lk(g_life_gate.mu);
        return g_life_gate.cv.wait_for(lk, std::chrono::seconds(10), [] { return g_life_gate.i_inside > 0; });
    }
    // Each call on h, from the app's thread: the invalid-handle code.
    void expect_invalid(const std::vector<LifeCall> &calls, HANDLE_T h, const char *ps_when) {
        for (const LifeCall &c : calls) {
            int32_t r = 0;
            on_app([&] { r = c.call(h); });
            EXPECT_EQ(r, WGLR_INV_HANDLE) << c.name << " on a " << ps_when << " handle";
        }
    }
    static HANDLE_T screen_;
    static HANDLE_T plane_;
    HANDLE_T canvas_ = NULL_HANDLE;
    WGL_TEST_SNAPSHOT_T snap_{};
    uint32_t live_ = 0;
};
HANDLE_T WglLifetime::screen_ = NULL_HANDLE;
HANDLE_T WglLifetime::plane_ = NULL_HANDLE;

// While the type's destroy slot runs in "wm_thread" the handles still exist
// in the handle library, and after the destroy they are gone: either way
// every call answers -2 and nothing reaches the record.
TEST_F(WglLifetime, DyingAndDestroyedWidgetsAndTimersAnswerInvalidHandle) {
    const HANDLE_T h = make(canvas_);
    ASSERT_NE(h, NULL_HANDLE);
    const HANDLE_T c = make(h);
    ASSERT_NE(c, NULL_HANDLE);
    // The timer goes with its widget, before the widget's destroy slot runs.
    HANDLE_T t = NULL_HANDLE;
    on_app([&] { ASSERT_EQ(x_wgl_create_timer(h, 0, &t), WGLR_OK); });
    hold_gate();
    on_app([&] { ASSERT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
    ASSERT_TRUE(wait_inside()) << "the destroy slot was not reached";
    expect_invalid(life_widget_calls(), h, "dying");
    expect_invalid(life_timer_calls(), t, "dying widget's");
    release_gate();
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    ASSERT_TRUE(tvmw::test::wait_until([] {
        std::lock_guard<std::mutex> lk(g_life_gate.mu);
        return g_life_gate.i_inside == 0;
    }));
    // The child's destroy slot ran too (the gate let both through).
    for (HANDLE_T gone : {h, c}) expect_invalid(life_widget_calls(), gone, "destroyed");
    expect_invalid(life_timer_calls(), t, "deleted");
}

// An app creates and destroys widgets with timers while another thread
// queries and changes them through their handles: every answer is 0 (the
// call came first) or -2, never another code, and the sanitizers see no
// access to a freed record.
TEST_F(WglLifetime, DestroyQueryStressOverWidgetsAndTimers) {
    constexpr int kRounds = tvmw::test::loop_count(600);
    std::atomic<HANDLE_T> h_widget{NULL_HANDLE};
    std::atomic<HANDLE_T> h_timer{NULL_HANDLE};
    std::atomic<bool> b_stop{false};
    tvmw::test::UnexpectedAnswers bad;
    std::atomic<uint32_t> ui4_queries{0};
    auto note = [&](const char *ps_call, int32_t r, std::initializer_list<int32_t> ok) { bad.note(ps_call, r, ok); };
    std::thread querier([&] {
        uint32_t n = 0;
        while (!b_stop.load()) {
            const HANDLE_T h = h_widget.load();
            const HANDLE_T t = h_timer.load();
            if (h == NULL_HANDLE || t == NULL_HANDLE) {
                std::this_thread::yield();  // the first round is on its way
                continue;
            }
            uint32_t s = 0;
            uintptr_t z = 0;
            void *pv = nullptr;
            note("get_state", x_wgl_get_state(h, &s), {WGLR_OK, WGLR_INV_HANDLE});
            note("set_private_tag", wgl_set_widget_private_tag(h, n), {WGLR_OK, WGLR_INV_HANDLE});
            note("get_private_tag", wgl_get_widget_private_tag(h, &z), {WGLR_OK, WGLR_INV_HANDLE});
            note("set_alpha", x_wgl_set_alpha(h, static_cast<uint8_t>(n)), {WGLR_OK, WGLR_INV_HANDLE});
            int32_t r = wgl_get_instance(h, &pv);
            note("get_instance", r, {WGLR_OK, WGLR_INV_HANDLE});
            if (r == WGLR_OK) {
                if (static_cast<LifeInst *>(pv)->ui4_magic != 0x1EAF) note("instance", -999, {});
                // Marked for destruction meanwhile: -2, and the hold ends all the same.
                note("release_instance", wgl_release_instance(h, pv), {WGLR_OK, WGLR_INV_HANDLE});
            }
            note("start_timer", x_wgl_start_timer(t, 1000, TIMER_MODE_ONCE, nullptr), {WGLR_OK, WGLR_INV_HANDLE});
            note("stop_timer", x_wgl_stop_timer(t), {WGLR_OK, WGLR_INV_HANDLE});
            ++n;
            ui4_queries.fetch_add(1);
        }
    });
    on_app([&] {
        for (int i = 0; i < kRounds && bad.count() == 0; ++i) {
            HANDLE_T h = NULL_HANDLE;
            HANDLE_T c = NULL_HANDLE;
            HANDLE_T t = NULL_HANDLE;
            ASSERT_EQ(x_wgl_create_widget(canvas_, kLifeType, 0, 0, &kLifeRect, nullptr, 255, 0, nullptr, &h), WGLR_OK);
            ASSERT_EQ(x_wgl_create_widget(h, kLifeType, 0, 0, &kLifeRect, nullptr, 255, 0, nullptr, &c), WGLR_OK);
            ASSERT_EQ(x_wgl_create_timer(i % 2 == 0 ? h : c, 0, &t), WGLR_OK);
            h_widget.store(i % 2 == 0 ? h : c);
            h_timer.store(t);
            // Let the querier reach the new handles before they go.
            const uint32_t seen = ui4_queries.load();
            for (int k = 0; k < 1000 && ui4_queries.load() == seen; ++k) std::this_thread::yield();
            if (i % 3 == 0) {
                ASSERT_EQ(x_wgl_delete_timer(t), WGLR_OK);  // else it goes with its widget
            }
            ASSERT_EQ(x_wgl_destroy_widget_ex(h, 0), WGLR_OK);
        }
    });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    b_stop.store(true);
    querier.join();
    EXPECT_EQ(bad.count(), 0) << bad.text();
}

// The host frees a timer's value (x_handle_free) in the moment the library
// frees it (a delete, or the destroy of its widget), and another timer is
// made at once, on a host's handle library that hands a freed value out
// again at once: the host's free is refused, so the library's own free
// still names the timer it frees, and the new one lives on.
struct TimerFreeCross {
    std::atomic<bool> b_armed{false};
    HANDLE_T h_timer = NULL_HANDLE;
    HANDLE_T h_widget = NULL_HANDLE;  // the new timer's
    std::atomic<int32_t> i4_host_free{1};
    std::atomic<HANDLE_T> h_new{NULL_HANDLE};
    std::atomic<int32_t> i4_create{1};
};
TimerFreeCross g_timer_cross;

void timer_free_cross() {
    TimerFreeCross &x = g_timer_cross;
    if (!x.b_armed.exchange(false)) return;
    x.i4_host_free.store(x_handle_free(x.h_timer));
    HANDLE_T h = NULL_HANDLE;
    x.i4_create.store(x_wgl_create_timer(x.h_widget, 0, &h));
    x.h_new.store(h);
}

struct TimerFreeRoute {
    const char *ps_name;
    bool b_with_widget;  // the timer goes with its widget's destroy
};

class WglTimerFreeCross : public WglLifetime, public ::testing::WithParamInterface<TimerFreeRoute> {};

TEST_P(WglTimerFreeCross, AHostsFreeOfTheValueMeanwhileIsRefusedAndTheNextTimerLives) {
    tvmw::test::HandleMode reuse(true);
    const HANDLE_T h_keep = make(canvas_);
    const HANDLE_T h_going = make(canvas_);
    ASSERT_NE(h_keep, NULL_HANDLE);
    ASSERT_NE(h_going, NULL_HANDLE);
    HANDLE_T t = NULL_HANDLE;
    on_app([&] { ASSERT_EQ(x_wgl_create_timer(h_going, 0, &t), WGLR_OK); });
    TimerFreeCross &x = g_timer_cross;
    x.h_timer = t;
    x.h_widget = h_keep;
    x.i4_host_free.store(1);
    x.i4_create.store(1);
    x.h_new.store(NULL_HANDLE);
    x.b_armed.store(true);
    tvmw::os::seam::set_hook(tvmw::os::seam::Hook::kWidgetTimerFree, timer_free_cross);
    if (GetParam().b_with_widget) {
        on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(h_going), WGLR_OK); });
        EXPECT_EQ(wgl_wm_sync(10000), WGLR_OK);
    } else {
        on_app([&] { EXPECT_EQ(x_wgl_delete_timer(t), WGLR_OK); });
    }
    tvmw::os::seam::set_hook(tvmw::os::seam::Hook::kWidgetTimerFree, nullptr);
    ASSERT_FALSE(x.b_armed.load()) << "the library's free of the timer was not reached";
    EXPECT_EQ(x.i4_host_free.load(), HR_FREE_NOT_ALLOWED);
    ASSERT_EQ(x.i4_create.load(), WGLR_OK);
    const HANDLE_T h_new = x.h_new.load();
    on_app([&] {
        EXPECT_EQ(x_wgl_start_timer(h_new, 100000, TIMER_MODE_ONCE, nullptr), WGLR_OK);
        EXPECT_EQ(x_wgl_delete_timer(h_new), WGLR_OK);
    });
}

INSTANTIATE_TEST_SUITE_P(Routes, WglTimerFreeCross,
                         ::testing::Values(TimerFreeRoute{"delete", false}, TimerFreeRoute{"widget_destroy", true}),
                         [](const ::testing::TestParamInfo<TimerFreeRoute> &i) { return i.param.ps_name; });

}  // namespace
