// test-labels: directfb threads
// Keys, focus, timers, notifications and commands of the widget manager on
// the headless display, through the test kit's app threads: the key's road
// from injection to pixels, app switches and key age on the manual tick,
// timer delivery under a paused and a full manager queue, and destruction
// while a procedure is held in the kit's latch.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>
#include <memory>
#include <future>
#include <string>
#include <utility>
#include <mutex>
#include <vector>

#include "handle_host.h"
#include "os/os_env.h"
#include "os/os_thread_runner.h"
#include "support/capture_fd.h"
#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "wgl/wgl_anim_drv.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_handle.h"
#include "x_iom.h"
#include "x_msg_q.h"
#include "x_os.h"
#include "x_thread.h"
#include "x_timer.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_test.h"
#include "x_wgl_tool.h"
#include "x_wgl_util.h"

#include "wgl/wgl_test_app.h"

namespace tvmw::wgl {
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace {

using tvmw::test::CaptureFd;
using tvmw::test::OsThreadRunner;

constexpr HANDLE_TYPE_T kKeyPainterType = WGL_WIDGET_TYPE_BUTTON;
constexpr HANDLE_TYPE_T kKeyStaticType = WGL_WIDGET_TYPE_PROGRESS_BAR;  // cannot take the focus
constexpr uint32_t kKeyNormal = 0xFF304050u;
constexpr uint32_t kKeyFocused = 0xFFE0A010u;
constexpr uint32_t kWaitMs = 10000;

void key_run_fn(void *pv) { (*static_cast<std::function<void()> *>(pv))(); }

int32_t key_static_create(void **ppv, const WGL_CREATE_INFO_T *) {
    *ppv = nullptr;
    return 0;
}
int32_t key_static_destroy(void *) { return 0; }
int32_t key_static_proc(HANDLE_T, uint32_t, void *, void *) { return 0; }
const WGL_WIDGET_INTF_T g_key_static_intf{key_static_create, key_static_destroy, key_static_proc, 0};

// What the ignore-key hooks saw.
struct KeyHookLog {
    std::mutex mu;
    std::vector<std::vector<uint32_t>> app;      // {msg, key}
    std::vector<std::vector<uintptr_t>> widget;  // {thread, msg, key}
    void clear() {
        std::lock_guard<std::mutex> g(mu);
        app.clear();
        widget.clear();
    }
};
KeyHookLog g_key_hooks;
void key_app_hook(uint32_t ui4_msg, uint32_t ui4_key, uint32_t) {
    std::lock_guard<std::mutex> g(g_key_hooks.mu);
    g_key_hooks.app.push_back({ui4_msg, ui4_key});
}
void key_widget_hook(HANDLE_T h_thread, uint32_t ui4_msg, uint32_t ui4_key) {
    std::lock_guard<std::mutex> g(g_key_hooks.mu);
    g_key_hooks.widget.push_back({static_cast<uintptr_t>(h_thread), ui4_msg, ui4_key});
}

// Two kit app threads on plane 0's primary canvas; every counter, handle
// and the checker back at the end.
class KeyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (screen_ == NULL_HANDLE) {
            ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
            ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        }
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        ASSERT_EQ(x_wgl_test_register_painter(kKeyPainterType, kKeyNormal, kKeyFocused), WGLR_OK);
        const WGL_WIDGET_INTF_T *pt = nullptr;
        if (wgl_query_comp_intf(kKeyStaticType, &pt) != WGLR_OK) {
            ASSERT_EQ(wgl_register_comp_intf(kKeyStaticType, &g_key_static_intf), WGLR_OK);
        }
        // The animation driver's threads and queue live for the process.
        const WGL_ANIM_CFG_T cfg{50, WGL_ANIM_TICK_MODE_EVERY};
        ASSERT_EQ(x_wgl_init_animation_resource(&cfg), WGLR_OK);
        wgl_lock_check_enable(TRUE, nullptr);
        faults_ = wgl_lock_check_faults();
        x_wgl_test_snapshot(&snap_);
        live_ = handle_lib_live_count();
        x_wgl_test_painter_log_clear();
        x_wgl_test_painter_key_answer(WGLR_OK);
        g_key_hooks.clear();
        ASSERT_EQ(x_wgl_test_apps_start(2), WGLR_OK);
    }
    void TearDown() override {
        (void)x_wgl_set_app_ignore_key_fct(nullptr);
        (void)x_wgl_set_widget_ignore_key_fct(nullptr);
        x_wgl_test_latch_release();
        x_wgl_test_latch_arm(0);
        ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
        for (uint32_t i = 0; i < x_wgl_test_apps_count(); ++i) {
            x_wgl_test_app_set_dispatch(i, TRUE);
            on_app(i, [] { (void)x_wgl_destroy_app_widget(); });  // nothing left is fine
        }
        x_wgl_test_apps_stop();
        ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
        EXPECT_EQ(x_wgl_test_leaks(&snap_), 0u) << "framework records left";
        EXPECT_EQ(handle_lib_live_count(), live_) << "handles left";
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
        x_wgl_test_trace_stop();
    }
    static void on_app(uint32_t i, std::function<void()> fn) { ASSERT_EQ(x_wgl_test_app_run(i, key_run_fn, &fn), 0); }
    HANDLE_T widget(uint32_t app, HANDLE_T h_parent, GL_RECT_T r, HANDLE_TYPE_T e_type = kKeyPainterType) {
        HANDLE_T h = NULL_HANDLE;
        on_app(app, [&] {
            EXPECT_EQ(x_wgl_create_widget(h_parent, e_type, 0, 0, &r, nullptr, 255, 0, nullptr, &h), WGLR_OK);
            EXPECT_EQ(x_wgl_show(h, 0), WGLR_OK);
        });
        return h;
    }
    int32_t focus(uint32_t app, HANDLE_T h, uint8_t ui1_mode = 1) {
        int32_t r = -99;
        on_app(app, [&] { r = x_wgl_set_focus(h, ui1_mode); });
        return r;
    }
    HANDLE_T focus_of(uint32_t app) {
        HANDLE_T h = NULL_HANDLE;
        on_app(app, [&] { (void)x_wgl_get_focus(&h); });
        return h;
    }
    std::vector<WGL_TEST_EVENT_T> events(uint32_t app) {
        std::vector<WGL_TEST_EVENT_T> v(256);
        v.resize(std::min<uint32_t>(x_wgl_test_app_events(app, v.data(), 256), 256));
        return v;
    }
    static std::vector<WGL_TEST_MSG_T> log() {
        std::vector<WGL_TEST_MSG_T> v(4096);
        v.resize(std::min<uint32_t>(x_wgl_test_painter_log(v.data(), 4096), 4096));
        return v;
    }
    // (widget, message) pairs of the log, other messages than paints.
    static std::vector<std::pair<HANDLE_T, uint32_t>> msgs(uint32_t ui4_only = 0) {
        std::vector<std::pair<HANDLE_T, uint32_t>> v;
        for (const WGL_TEST_MSG_T &m : log()) {
            if (m.ui4_msg == WGL_MSG_PAINT || m.ui4_msg == WGL_CMD_COMMON_GET_PAINT_KIND) continue;
            if (ui4_only != 0 && m.ui4_msg != ui4_only) continue;
            v.emplace_back(m.h_widget, m.ui4_msg);
        }
        return v;
    }
    uint32_t pixel(int32_t x, int32_t y) { return x_wgl_test_pixel(tvmw::wgl::canvas_of(canvas_)->h_surf_front, x, y); }
    void activate(uint32_t app) { ASSERT_EQ(x_wgl_set_active_app(x_wgl_test_app_thread(app)), WGLR_OK); }
    // Presses and releases a key and waits until the app has both events.
    void key(uint32_t app, uint32_t ui4_code, uint32_t ui4_events_before) {
        ASSERT_EQ(x_wgl_test_key(ui4_code, 2), 0);
        ASSERT_EQ(x_wgl_test_app_wait(app, ui4_events_before + 2, kWaitMs), 0) << "key " << ui4_code << " not seen";
    }

    static HANDLE_T screen_;
    static HANDLE_T plane_;
    HANDLE_T canvas_ = NULL_HANDLE;
    uint32_t faults_ = 0;
    uint32_t live_ = 0;
    WGL_TEST_SNAPSHOT_T snap_{};
};
HANDLE_T KeyFixture::screen_ = NULL_HANDLE;
HANDLE_T KeyFixture::plane_ = NULL_HANDLE;

using WglKeys = KeyFixture;
using WglFocus = KeyFixture;
using WglTimers = KeyFixture;
using WglKeyRoad = KeyFixture;
using WglKeyStress = KeyFixture;
using WglNotifies = KeyFixture;

// Two widgets linked by their navigation tables: RIGHT moves the focus from
// the left one to the right one (258 before 257, not the procedure), the
// pixels follow; 200 more presses log each hop's p50/p99 from the trace
// ring (figures only: nothing about time is asserted).
TEST_F(WglKeyRoad, RightMovesTheFocusAndThePixels) {
    HANDLE_T left = widget(0, canvas_, {100, 100, 300, 180});
    HANDLE_T right = widget(0, canvas_, {400, 100, 600, 180});
    const WGL_KEY_LINK_T to_right{BTN_CURSOR_RIGHT, right}, to_left{BTN_CURSOR_LEFT, left};
    ASSERT_EQ(x_wgl_set_navigation(left, 1, &to_right), WGLR_OK);
    ASSERT_EQ(x_wgl_set_navigation(right, 1, &to_left), WGLR_OK);
    activate(0);
    ASSERT_EQ(x_wgl_repaint(canvas_, nullptr, TRUE), WGLR_OK);  // nothing older left on the surface
    ASSERT_EQ(focus(0, left), WGLR_OK);
    EXPECT_EQ(pixel(200, 140), kKeyFocused);
    EXPECT_EQ(pixel(500, 140), kKeyNormal);
    x_wgl_test_painter_log_clear();
    x_wgl_test_app_events_clear(0);
    key(0, BTN_CURSOR_RIGHT, 0);
    EXPECT_EQ(focus_of(0), right);
    // Both are top-level: the focus-path head changes with the focus.
    std::vector<std::pair<HANDLE_T, uint32_t>> want{{left, WGL_MSG_ACTIVATE},
                                                    {left, WGL_MSG_LOSE_FOCUS},
                                                    {right, WGL_MSG_ACTIVATE},
                                                    {right, WGL_MSG_GET_FOCUS},
                                                    {right, WGL_MSG_KEY_UP}};
    EXPECT_EQ(msgs(), want);
    std::vector<WGL_TEST_EVENT_T> ev = events(0);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].ui4_msg, WGL_MSG_KEY_DOWN);
    EXPECT_EQ(ev[0].z_param1, BTN_CURSOR_RIGHT);
    EXPECT_EQ(ev[0].i4_ret, WGLR_OK);
    EXPECT_EQ(ev[1].ui4_msg, WGL_MSG_KEY_UP);
    EXPECT_EQ(pixel(200, 140), kKeyNormal);
    EXPECT_EQ(pixel(500, 140), kKeyFocused);
    EXPECT_EQ(pixel(50, 50), pixel(350, 140)) << "between the widgets: the canvas colour";
    // The whole front surface against a golden made from a model: the canvas
    // colour, the old widget in the normal colour, the new one focused.
    {
        tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(canvas_);
        GL_SURFACE_DESC_T desc{c->ui4_surf_width, c->ui4_surf_height, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        HANDLE_T model = NULL_HANDLE;
        ASSERT_EQ(x_gl_surface_create(&desc, &model), GLR_OK);
        const GL_RECT_T all{0, 0, static_cast<int32_t>(c->ui4_surf_width), static_cast<int32_t>(c->ui4_surf_height)};
        const GL_RECT_T lr{100, 100, 300, 180}, rr{400, 100, 600, 180};
        const GL_COLOR_T bg = c->t_clr, nc = x_wgl_test_color(kKeyNormal), fc = x_wgl_test_color(kKeyFocused);
        ASSERT_EQ(x_gl_surface_draw_rect(model, &all, &bg, 0, GL_DRAW_FILL, 0), GLR_OK);
        ASSERT_EQ(x_gl_surface_draw_rect(model, &lr, &nc, 0, GL_DRAW_FILL, 0), GLR_OK);
        ASSERT_EQ(x_gl_surface_draw_rect(model, &rr, &fc, 0, GL_DRAW_FILL, 0), GLR_OK);
        // Per process: other programs running the same test share the folder.
        const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "-";
        const std::string golden = dir + "wgl-key-golden.png";
        std::remove(golden.c_str());
        setenv("TVMW_GOLDEN_UPDATE", "1", 1);
        EXPECT_EQ(x_wgl_test_golden(model, golden.c_str(), (dir + "wgl-key-model").c_str()), 0);
        unsetenv("TVMW_GOLDEN_UPDATE");
        EXPECT_EQ(x_wgl_test_golden(c->h_surf_front, golden.c_str(), (dir + "wgl-key").c_str()), 0)
            << "see " << dir << "wgl-key_diff.png";
        EXPECT_EQ(x_gl_obj_free(model), GLR_OK);
        std::remove(golden.c_str());
    }

    // The road, 200 times (40 under an emulator), alternating directions.
    const int runs = std::string(TVMW_TEST_RUNNER).empty() ? 200 : 40;
    x_wgl_test_trace_start();
    uint32_t seen = 2;
    for (int i = 0; i < runs; ++i) {
        key(0, (i % 2) == 0 ? BTN_CURSOR_LEFT : BTN_CURSOR_RIGHT, seen);
        seen += 2;
    }
    x_wgl_test_trace_stop();
    EXPECT_EQ(focus_of(0), (runs % 2) == 0 ? right : left);
    std::vector<WGL_TEST_TRACE_T> tr(WGL_TEST_TRACE_RING);
    tr.resize(x_wgl_test_trace_get(tr.data(), WGL_TEST_TRACE_RING));
    // For each injection: the first of each point after it, before the next.
    std::vector<std::vector<double>> hop(WGL_TRACE_POINTS);
    for (size_t i = 0; i < tr.size(); ++i) {
        if (tr[i].ui4_point != WGL_TRACE_INJECTED) continue;
        std::vector<bool> done(WGL_TRACE_POINTS, false);
        for (size_t j = i + 1; j < tr.size() && tr[j].ui4_point != WGL_TRACE_INJECTED; ++j) {
            uint32_t p = tr[j].ui4_point;
            if (p >= WGL_TRACE_POINTS || done[p]) continue;
            done[p] = true;
            hop[p].push_back(static_cast<double>(tr[j].ui8_ns - tr[i].ui8_ns) / 1000.0);
        }
    }
    const char *names[WGL_TRACE_POINTS] = {"injected",  "input callback", "notify",   "dispatch",
                                           "procedure", "paint",          "copy done"};
    for (uint32_t p = 1; p < WGL_TRACE_POINTS; ++p) {
        std::vector<double> &v = hop[p];
        EXPECT_FALSE(v.empty()) << names[p] << " never traced";
        if (v.empty()) continue;
        std::sort(v.begin(), v.end());
        std::printf("key road: injected -> %-14s p50 %8.1f us  p99 %8.1f us  (%zu keys)\n", names[p], v[v.size() / 2],
                    v[std::min(v.size() - 1, v.size() * 99 / 100)], v.size());
    }
}

// Down for A, then B is activated, then up: A sees its key released, B
// nothing of it; B's next key is B's.
TEST_F(WglKeys, AppSwitchReleasesTheHeldKeyToTheFirstApp) {
    activate(0);
    x_wgl_test_app_set_dispatch(0, FALSE);
    x_wgl_test_app_set_dispatch(1, FALSE);
    const uint32_t held = BTN_DIGIT_0 + 4, marker = BTN_DIGIT_0 + 5;
    ASSERT_EQ(x_wgl_test_key(held, 0), 0);
    ASSERT_EQ(x_wgl_test_app_wait(0, 1, kWaitMs), 0);
    activate(1);
    ASSERT_EQ(x_wgl_test_key(held, 1), 0);
    ASSERT_EQ(x_wgl_test_app_wait(0, 2, kWaitMs), 0);
    ASSERT_EQ(x_wgl_test_key(marker, 2), 0);
    ASSERT_EQ(x_wgl_test_app_wait(1, 2, kWaitMs), 0);
    std::vector<WGL_TEST_EVENT_T> a = events(0), b = events(1);
    // The held key repeats to A when the switch takes longer than the
    // repeat delay (a loaded machine): those are A's, and not counted.
    a.erase(std::remove_if(
                a.begin(), a.end(),
                [&](const WGL_TEST_EVENT_T &e) { return e.ui4_msg == WGL_MSG_KEY_REPEAT && e.z_param1 == held; }),
            a.end());
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].ui4_msg, WGL_MSG_KEY_DOWN);
    EXPECT_EQ(a[1].ui4_msg, WGL_MSG_KEY_UP);
    EXPECT_EQ(a[1].z_param1, held);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].ui4_msg, WGL_MSG_KEY_DOWN);
    EXPECT_EQ(b[0].z_param1, marker);
    EXPECT_EQ(b[1].ui4_msg, WGL_MSG_KEY_UP);
    EXPECT_EQ(b[1].z_param1, marker);
}

// The key road remembers the app it last handed a key. Down for app A, A
// goes, and a new app takes A's handle value (re-registered on A's thread,
// or another app's thread) and is activated: the release of A's key is
// not the new app's (it never saw the press); it goes nowhere, and the new
// app's next key is its own, down and up.
struct KeyHeirLog {
    static std::mutex mu;
    static std::condition_variable cv;
    static std::vector<std::pair<uint32_t, uintptr_t>> seen;  // {msg, key}
    static int32_t nfy(uint32_t ui4_msg, void *pv1, void *) {
        if (ui4_msg != WGL_MSG_KEY_DOWN && ui4_msg != WGL_MSG_KEY_UP && ui4_msg != WGL_MSG_KEY_REPEAT) return 0;
        std::lock_guard<std::mutex> g(mu);
        seen.emplace_back(ui4_msg, reinterpret_cast<uintptr_t>(pv1));
        cv.notify_all();
        return 0;
    }
    static bool wait_for(size_t n) {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    }
    static std::vector<std::pair<uint32_t, uintptr_t>> take() {
        std::lock_guard<std::mutex> g(mu);
        return std::exchange(seen, {});
    }
};
std::mutex KeyHeirLog::mu;
std::condition_variable KeyHeirLog::cv;
std::vector<std::pair<uint32_t, uintptr_t>> KeyHeirLog::seen;

class WglKeyHeir : public KeyFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(WglKeyHeir, AGoneAppsHeldKeyIsNotTheNextAppsOnItsValue) {
    const bool b_same_thread = GetParam();
    const tvmw::test::HandleMode reuse(true);
    const uint32_t held = BTN_DIGIT_0 + 6, marker = BTN_DIGIT_0 + 8;
    auto activate_on = [](tvmw::test::WglTestApp &app) {
        app.run([] {
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_thread_self(&h), OSR_OK);
            EXPECT_EQ(x_wgl_set_active_app(h), WGLR_OK);
        });
    };
    for (int attempt = 0; attempt < tvmw::test::kValueAttempts; ++attempt) {
        (void)KeyHeirLog::take();
        auto a = std::make_unique<tvmw::test::WglTestApp>(KeyHeirLog::nfy);
        activate_on(*a);
        ASSERT_EQ(x_wgl_test_key(held, 0), 0);
        ASSERT_TRUE(KeyHeirLog::wait_for(1)) << "A never saw its press";
        const HANDLE_T h_a = a->h_app;
        std::unique_ptr<tvmw::test::WglTestApp> b;
        tvmw::test::WglTestApp *heir = nullptr;
        HANDLE_T h_b = NULL_HANDLE;
        if (b_same_thread) {
            a->run([&] {
                EXPECT_EQ(x_wgl_unregister(h_a), WGLR_OK);
                (void)tvmw::test::next_handle_after(h_a, 0);
                EXPECT_EQ(x_wgl_register(KeyHeirLog::nfy, &h_b), WGLR_OK);
            });
            a->h_app = h_b;
            heir = a.get();
        } else {
            EXPECT_EQ(a->unregister(), WGLR_OK);
            h_b = tvmw::test::made_on_value(
                h_a,
                [&] {
                    b = std::make_unique<tvmw::test::WglTestApp>(KeyHeirLog::nfy);
                    return b->h_app;
                },
                [&](HANDLE_T) { b.reset(); });
            heir = b.get();
        }
        ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);  // A's records gone
        (void)KeyHeirLog::take();                  // A's repeats of the held key, if the machine was slow
        if (h_b != h_a) continue;                  // another thread of the library took the value: again
        activate_on(*heir);
        ASSERT_EQ(x_wgl_test_key(held, 1), 0);
        ASSERT_EQ(x_wgl_test_key(marker, 2), 0);
        ASSERT_TRUE(KeyHeirLog::wait_for(2)) << "the new app never saw its own key";
        ASSERT_TRUE(tvmw::test::wait_until([] {
            std::lock_guard<std::mutex> g(KeyHeirLog::mu);
            return !KeyHeirLog::seen.empty() &&
                   KeyHeirLog::seen.back() == std::make_pair(WGL_MSG_KEY_UP, uintptr_t{marker});
        }));
        std::vector<std::pair<uint32_t, uintptr_t>> got = KeyHeirLog::take();
        // The held key repeats when the machine is slower than the repeat
        // delay: the first event after the switch goes nowhere, and the
        // later ones are the new app's, as after any switch. Not counted.
        const auto n = got.size();
        got.erase(std::remove(got.begin(), got.end(), std::make_pair(WGL_MSG_KEY_REPEAT, uintptr_t{held})), got.end());
        if (got.size() != n)
            got.erase(std::remove(got.begin(), got.end(), std::make_pair(WGL_MSG_KEY_UP, uintptr_t{held})), got.end());
        EXPECT_EQ(got,
                  (std::vector<std::pair<uint32_t, uintptr_t>>{{WGL_MSG_KEY_DOWN, marker}, {WGL_MSG_KEY_UP, marker}}))
            << "the new app got the gone app's release";
        return;
    }
    GTEST_SKIP() << "the value was never free for the new app";
}

INSTANTIATE_TEST_SUITE_P(Rows, WglKeyHeir, ::testing::Values(true, false), [](const ::testing::TestParamInfo<bool> &p) {
    return std::string(p.param ? "ReRegisteredOnItsThread" : "AnotherAppsThread");
});

// No active app: keys go to the app ignore-key hook. Two suspends and one
// activation leave the counter negative (still the hook); a second
// activation restores delivery.
TEST_F(WglKeys, SuspendedOrNoAppGoesToTheHook) {
    ASSERT_EQ(x_wgl_set_app_ignore_key_fct(key_app_hook), WGLR_OK);
    x_wgl_test_app_set_dispatch(0, FALSE);
    x_wgl_test_app_set_dispatch(1, FALSE);
    ASSERT_EQ(x_wgl_set_active_app(NULL_HANDLE), WGLR_OK);
    ASSERT_EQ(x_wgl_set_active_app(NULL_HANDLE), WGLR_OK);
    auto hook_count = [] {
        std::lock_guard<std::mutex> g(g_key_hooks.mu);
        return g_key_hooks.app.size();
    };
    ASSERT_EQ(x_wgl_test_key(BTN_DIGIT_0 + 1, 2), 0);
    ASSERT_TRUE(tvmw::test::wait_until([&] { return hook_count() == 2; }));
    activate(1);
    ASSERT_EQ(x_wgl_test_key(BTN_DIGIT_0 + 2, 2), 0);
    ASSERT_TRUE(tvmw::test::wait_until([&] { return hook_count() == 4; }));
    activate(0);
    ASSERT_EQ(x_wgl_test_key(BTN_DIGIT_0 + 3, 2), 0);
    ASSERT_EQ(x_wgl_test_app_wait(0, 2, kWaitMs), 0);
    EXPECT_EQ(hook_count(), 4u);
    EXPECT_TRUE(events(1).empty());
    std::lock_guard<std::mutex> g(g_key_hooks.mu);
    EXPECT_EQ(g_key_hooks.app, (std::vector<std::vector<uint32_t>>{{WGL_MSG_KEY_DOWN, BTN_DIGIT_0 + 1},
                                                                   {WGL_MSG_KEY_UP, BTN_DIGIT_0 + 1},
                                                                   {WGL_MSG_KEY_DOWN, BTN_DIGIT_0 + 2},
                                                                   {WGL_MSG_KEY_UP, BTN_DIGIT_0 + 2}}));
}

// Key age on the manual tick: stamped at t, dispatched 30 ticks later with
// a tolerance of 200 ms: the down is skipped with the message, the up is
// delivered.
TEST_F(WglKeys, OldKeyDownIsSkippedItsUpDelivered) {
    HANDLE_T w = widget(0, canvas_, {10, 10, 60, 60});
    activate(0);
    ASSERT_EQ(focus(0, w), WGLR_OK);
    on_app(0, [] { EXPECT_EQ(x_wgl_set_delay_tolerance(200), WGLR_OK); });
    EXPECT_EQ(x_wgl_set_delay_tolerance(200), WGLR_OS_FAILED);  // a host thread
    x_wgl_test_app_set_dispatch(0, FALSE);
    x_wgl_test_ticks(1);  // a stamp of 0 means "no stamp"
    ASSERT_EQ(x_wgl_test_key(BTN_DIGIT_0 + 7, 2), 0);
    ASSERT_EQ(x_wgl_test_app_wait(0, 2, kWaitMs), 0);
    std::vector<WGL_TEST_EVENT_T> ev = events(0);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(ev[0].z_param2), x_os_get_sys_tick()) << "stamped with the tick";
    ASSERT_GE(30u * x_os_get_sys_tick_period(), 300u);
    x_wgl_test_ticks(30);
    x_wgl_test_painter_log_clear();
    int32_t down = 0, up = 0;
    CaptureFd out;
    on_app(0, [&] {
        down = x_wgl_dispatch_event(ev[0].ui4_msg, reinterpret_cast<void *>(ev[0].z_param1),
                                    reinterpret_cast<void *>(ev[0].z_param2));
        up = x_wgl_dispatch_event(ev[1].ui4_msg, reinterpret_cast<void *>(ev[1].z_param1),
                                  reinterpret_cast<void *>(ev[1].z_param2));
    });
    std::string text = out.finish();
    EXPECT_EQ(down, WGLR_KEY_SKIPPED);
    EXPECT_EQ(up, WGLR_OK);
    EXPECT_NE(text.find("{WGL} ERR: key [65591] is skipped (-15) at L"), std::string::npos) << text;
    EXPECT_EQ(msgs(), (std::vector<std::pair<HANDLE_T, uint32_t>>{{w, WGL_MSG_KEY_UP}}));
    // Within the tolerance, and with no limit, the down is delivered.
    on_app(0, [&] {
        EXPECT_EQ(x_wgl_dispatch_event(WGL_MSG_KEY_DOWN, reinterpret_cast<void *>(0x41),
                                       reinterpret_cast<void *>(static_cast<uintptr_t>(x_os_get_sys_tick() - 20))),
                  WGLR_OK);
        EXPECT_EQ(x_wgl_set_delay_tolerance(0xFFFFFFFFu), WGLR_OK);
        EXPECT_EQ(x_wgl_dispatch_event(WGL_MSG_KEY_REPEAT, reinterpret_cast<void *>(0x41),
                                       reinterpret_cast<void *>(static_cast<uintptr_t>(ev[0].z_param2))),
                  WGLR_OK);
    });
}

// Unconsumed keys reach the widget ignore-key hook with no lock held (the
// checker stays silent): no focus widget (-12), a procedure answering -38
// (0), and a default procedure that recorded the key (0).
int32_t key_forwarding_proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2) {
    return x_wgl_default_msg_proc(h, ui4_msg, pv1, pv2);
}

TEST_F(WglKeys, UnconsumedKeysReachTheWidgetHook) {
    ASSERT_EQ(x_wgl_set_widget_ignore_key_fct(key_widget_hook), WGLR_OK);
    const uintptr_t th = static_cast<uintptr_t>(x_wgl_test_app_thread(0));
    int32_t r = 0;
    on_app(0, [&] { r = x_wgl_dispatch_event(WGL_MSG_KEY_DOWN, reinterpret_cast<void *>(0x51), nullptr); });
    EXPECT_EQ(r, WGLR_NO_FOCUS);
    HANDLE_T w = widget(0, canvas_, {10, 10, 60, 60});
    ASSERT_EQ(focus(0, w), WGLR_OK);
    x_wgl_test_painter_key_answer(WGLR_NOT_CONSUMED);
    on_app(0, [&] { r = x_wgl_dispatch_event(WGL_MSG_KEY_DOWN, reinterpret_cast<void *>(0x52), nullptr); });
    EXPECT_EQ(r, WGLR_OK);
    on_app(0, [&] {
        EXPECT_EQ(x_wgl_set_widget_proc(w, key_forwarding_proc), WGLR_OK);
        r = x_wgl_dispatch_event(WGL_MSG_KEY_UP, reinterpret_cast<void *>(0x53), nullptr);
    });
    EXPECT_EQ(r, WGLR_OK);
    x_wgl_test_painter_key_answer(WGLR_OK);
    on_app(0, [&] { r = x_wgl_dispatch_event(WGL_MSG_KEY_UP, reinterpret_cast<void *>(0x54), nullptr); });
    EXPECT_EQ(r, WGLR_OK);
    {
        std::lock_guard<std::mutex> g(g_key_hooks.mu);
        EXPECT_EQ(g_key_hooks.widget,
                  (std::vector<std::vector<uintptr_t>>{
                      {th, WGL_MSG_KEY_DOWN, 0x51}, {th, WGL_MSG_KEY_DOWN, 0x52}, {th, WGL_MSG_KEY_UP, 0x53}}));
    }
    // Not an app's thread, not an OS thread.
    EXPECT_EQ(x_wgl_dispatch_event(WGL_MSG_KEY_DOWN, nullptr, nullptr), WGLR_OS_FAILED);
    HANDLE_T h_other = NULL_HANDLE;
    OsThreadRunner t([&] { r = x_wgl_dispatch_event(WGL_MSG_KEY_DOWN, nullptr, nullptr); });
    ASSERT_TRUE(t.join_ended(std::chrono::seconds(10)));
    (void)h_other;
    EXPECT_EQ(r, WGLR_NO_APP);
}

// A key in the navigation table moves the focus and never reaches the
// procedure; x_wgl_send_msg does the same; -38 from a procedure is 0 there.
TEST_F(WglKeys, NavigationTablesAndSendMsg) {
    HANDLE_T a = widget(0, canvas_, {10, 10, 60, 60});
    HANDLE_T b = widget(0, canvas_, {70, 10, 120, 60});
    const WGL_KEY_LINK_T links[7] = {{0x61, b}, {0x62, b}, {0x63, b}, {0x64, b}, {0x65, b}, {0x66, b}, {0x67, b}};
    EXPECT_EQ(x_wgl_set_navigation(a, 7, links), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_set_navigation(a, 1, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_set_navigation(canvas_, 1, links), WGLR_INV_HANDLE);
    ASSERT_EQ(x_wgl_set_navigation(a, 6, links), WGLR_OK);
    ASSERT_EQ(focus(0, a), WGLR_OK);
    x_wgl_test_painter_log_clear();
    int32_t r = -99;
    on_app(0, [&] { r = x_wgl_dispatch_event(WGL_MSG_KEY_DOWN, reinterpret_cast<void *>(0x66), nullptr); });
    EXPECT_EQ(r, WGLR_OK);
    EXPECT_EQ(focus_of(0), b);
    EXPECT_EQ(msgs(),
              (std::vector<std::pair<HANDLE_T, uint32_t>>{
                  {a, WGL_MSG_ACTIVATE}, {a, WGL_MSG_LOSE_FOCUS}, {b, WGL_MSG_ACTIVATE}, {b, WGL_MSG_GET_FOCUS}}));
    x_wgl_test_painter_log_clear();
    on_app(0, [&] { r = x_wgl_send_msg(a, WGL_MSG_KEY_DOWN, reinterpret_cast<void *>(0x61), nullptr); });
    EXPECT_EQ(r, WGLR_OK);
    EXPECT_TRUE(msgs().empty()) << "b has the focus already: nothing changes";
    x_wgl_test_painter_key_answer(WGLR_NOT_CONSUMED);
    EXPECT_EQ(x_wgl_send_msg(a, WGL_MSG_KEY_DOWN, reinterpret_cast<void *>(0x70), nullptr), WGLR_OK);
    EXPECT_EQ(x_wgl_send_msg(a, WGL_MSG_KEY_REPEAT, reinterpret_cast<void *>(0x61), nullptr), WGLR_OK);
    EXPECT_EQ(msgs(), (std::vector<std::pair<HANDLE_T, uint32_t>>{{a, WGL_MSG_KEY_DOWN}, {a, WGL_MSG_KEY_REPEAT}}));
    ASSERT_EQ(x_wgl_set_navigation(a, 0, links), WGLR_OK);
    EXPECT_EQ(x_wgl_send_msg(canvas_, WGL_MSG_KEY_DOWN, nullptr, nullptr), WGLR_INV_HANDLE);
}

// The default procedure of a widget being destroyed answers -2 and calls
// nothing.
TEST_F(WglKeys, DefaultProcOfADyingWidgetIsAnInvalidHandle) {
    HANDLE_T w = widget(0, canvas_, {10, 10, 60, 60});
    x_wgl_test_painter_log_clear();
    EXPECT_EQ(x_wgl_default_msg_proc(w, 0x500, nullptr, nullptr), WGLR_OK);
    ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
    ASSERT_EQ(x_wgl_destroy_widget(w), WGLR_OK);
    EXPECT_EQ(x_wgl_default_msg_proc(w, 0x501, nullptr, nullptr), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_send_msg(w, 0x502, nullptr, nullptr), WGLR_INV_HANDLE);
    ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
    EXPECT_EQ(x_wgl_default_msg_proc(w, 0x503, nullptr, nullptr), WGLR_INV_HANDLE);
    EXPECT_EQ(msgs(0x500).size(), 1u);
    EXPECT_TRUE(msgs(0x501).empty());
}

// Focus: its refusals, the messages in order with the focus-path head
// changing, state bits, the head moved to the top of its list.
TEST_F(WglFocus, MessagesStatesAndRefusals) {
    HANDLE_T h = NULL_HANDLE;
    int32_t r = 0;
    on_app(0, [&] { r = x_wgl_get_focus(&h); });
    EXPECT_EQ(r, WGLR_NO_FOCUS);
    on_app(0, [&] { r = x_wgl_get_focus(nullptr); });
    EXPECT_EQ(r, WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_get_focus(&h), WGLR_OS_FAILED);
    HANDLE_T t1 = widget(0, canvas_, {0, 0, 200, 100});
    HANDLE_T c1 = widget(0, t1, {10, 10, 50, 50});
    HANDLE_T t2 = widget(0, canvas_, {300, 0, 500, 100});
    HANDLE_T c2 = widget(0, t2, {10, 10, 50, 50});
    HANDLE_T fixed = widget(0, t2, {60, 10, 90, 50}, kKeyStaticType);
    EXPECT_EQ(focus(0, fixed), WGLR_NOT_FOCUSABLE);
    EXPECT_EQ(focus(0, canvas_), WGLR_INV_HANDLE);
    ASSERT_EQ(x_wgl_enable(t2, 0), WGLR_OK);
    x_wgl_test_painter_log_clear();
    EXPECT_EQ(focus(0, c2), WGLR_NOT_FOCUSABLE);
    EXPECT_TRUE(msgs().empty());
    uint32_t st = 0;
    ASSERT_EQ(x_wgl_get_state(c2, &st), WGLR_OK);
    EXPECT_EQ(st & (WGL_STATE_FOCUS_PATH | WGL_STATE_FOCUSED), 0u);
    ASSERT_EQ(x_wgl_enable(t2, 1), WGLR_OK);
    activate(0);
    ASSERT_EQ(focus(0, c1), WGLR_OK);
    x_wgl_test_painter_log_clear();
    ASSERT_EQ(focus(0, c1), WGLR_OK);
    EXPECT_TRUE(msgs().empty()) << "the focus widget again: nothing";
    ASSERT_EQ(focus(0, c2, 0), WGLR_OK);
    std::vector<std::vector<uintptr_t>> got;
    for (const WGL_TEST_MSG_T &m : log()) {
        if (m.ui4_msg == WGL_CMD_COMMON_GET_PAINT_KIND) continue;
        got.push_back({static_cast<uintptr_t>(m.h_widget), m.ui4_msg, m.z_param1, m.z_param2});
    }
    EXPECT_EQ(got, (std::vector<std::vector<uintptr_t>>{{t1, WGL_MSG_ACTIVATE, 0, 1},
                                                        {c1, WGL_MSG_LOSE_FOCUS, 1, 0},
                                                        {t2, WGL_MSG_ACTIVATE, 1, 1},
                                                        {c2, WGL_MSG_GET_FOCUS, 1, 0}}));
    struct Want {
        HANDLE_T h;
        uint32_t bits;
    } const want[] = {{t1, 0}, {c1, 0}, {t2, WGL_STATE_FOCUS_PATH}, {c2, WGL_STATE_FOCUS_PATH | WGL_STATE_FOCUSED}};
    for (const Want &w : want) {
        ASSERT_EQ(x_wgl_get_state(w.h, &st), WGLR_OK);
        EXPECT_EQ(st & (WGL_STATE_FOCUS_PATH | WGL_STATE_FOCUSED), w.bits) << w.h;
    }
    // t2 heads its branch's list now (painted last).
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        tvmw::wgl::Widget *last = nullptr;
        for (tvmw::wgl::Widget *x = tvmw::wgl::widget_of(t1)->pt_branch->pt_top_first; x != nullptr; x = x->pt_next) {
            last = x;
        }
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->h_widget, t2);
    }
    // Inactive app: a = 0; queued repaint of both widgets.
    activate(1);
    x_wgl_test_painter_log_clear();
    ASSERT_EQ(focus(0, c1, 2), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
    got.clear();
    std::vector<HANDLE_T> painted;
    for (const WGL_TEST_MSG_T &m : log()) {
        if (m.ui4_msg == WGL_MSG_PAINT) {
            painted.push_back(m.h_widget);
            continue;
        }
        if (m.ui4_msg == WGL_CMD_COMMON_GET_PAINT_KIND) continue;
        got.push_back({static_cast<uintptr_t>(m.h_widget), m.ui4_msg, m.z_param1, m.z_param2});
    }
    EXPECT_EQ(got, (std::vector<std::vector<uintptr_t>>{{t2, WGL_MSG_ACTIVATE, 0, 0},
                                                        {c2, WGL_MSG_LOSE_FOCUS, 0, 0},
                                                        {t1, WGL_MSG_ACTIVATE, 1, 0},
                                                        {c1, WGL_MSG_GET_FOCUS, 0, 0}}));
    EXPECT_NE(std::find(painted.begin(), painted.end(), c1), painted.end());
    EXPECT_NE(std::find(painted.begin(), painted.end(), c2), painted.end());
}

// A focus-gained action map: the focus moving to the widget starts its
// animation, whose ticks (275) reach the app's notify and come back through
// its dispatch; the widget slides to its place.
TEST_F(WglFocus, FocusGainedMapSlidesTheWidgetInThroughTheAppsTicks) {
    HANDLE_T a = widget(0, canvas_, {10, 10, 60, 60});
    HANDLE_T b = widget(0, canvas_, {100, 10, 150, 60});
    WGL_ANIM_ACTION_T act{};
    act.i2_type = static_cast<int16_t>(WGL_ANIM_TYPE_MOVE);
    act.az_value[0] = static_cast<uintptr_t>(160);  // from (160, 10) to (100, 10)
    act.az_value[0] |= static_cast<uintptr_t>(10) << 16;
    act.az_value[1] = static_cast<uintptr_t>(100) | (static_cast<uintptr_t>(10) << 16);
    WGL_ANIM_TIMING_T tm{};
    tm.ui2_type = WGL_ANIM_TYPE_MOVE;
    tm.ui2_frames = 4;
    tm.ui2_frame_ms = 50;
    WGL_ANIM_MAP_T map{};
    map.ui1_action = 1;
    map.ui4_mode = WGL_ANIM_MODE_TICKED;
    map.t_data.ui4_flags = WGL_ANIM_DATA_FLAG_VALID | WGL_ANIM_DATA_FLAG_TIMING;
    map.t_data.ui2_count = 1;
    map.t_data.pt_actions = &act;
    map.t_data.pt_timings = &tm;
    ASSERT_EQ(x_wgl_set_animation_map(b, 1, &map), WGLR_OK);
    activate(0);
    ASSERT_EQ(focus(0, a), WGLR_OK);
    ASSERT_EQ(focus(0, b), WGLR_OK);
    GL_RECT_T r{};
    ASSERT_EQ(x_wgl_get_coords(b, 1, &r), WGLR_OK);
    bool b_ticked = false, b_on_the_way = false;
    for (int i = 0; i < 40 && !(b_ticked && r.i4_left == 100); ++i) {
        // One interval, and "wm_anim"'s pass over it done.
        const uint32_t passes = tvmw::wgl::anim_pass_count();
        x_wgl_test_ticks(5);
        ASSERT_TRUE(tvmw::test::wait_until([&] { return tvmw::wgl::anim_pass_count() > passes; }));
        ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
        on_app(0, [] {});  // the ticks posted before are dispatched
        for (const WGL_TEST_EVENT_T &e : events(0)) {
            if (e.ui4_msg == WGL_MSG_ANIM_TICK) {
                b_ticked = true;
                EXPECT_EQ(e.i4_ret, WGLR_OK);
            }
        }
        on_app(0, [] {});  // the app's queue served
        ASSERT_EQ(x_wgl_get_coords(b, 1, &r), WGLR_OK);
        b_on_the_way = b_on_the_way || r.i4_left > 100;
    }
    EXPECT_TRUE(b_ticked) << "no tick came through the app";
    EXPECT_TRUE(b_on_the_way) << "it came from the right";
    EXPECT_EQ(r.i4_left, 100);
    EXPECT_EQ(r.i4_top, 10);
    on_app(0, [&] { (void)x_wgl_end_animation(b); });  // nothing left running
}

// ---- Timers.

// A manager-mode timer fires in "wm_thread"; an app-mode one reaches the
// widget only through the app's dispatch, in the app's thread.
TEST_F(WglTimers, ManagerModeInTheManagerThreadAppModeThroughDispatch) {
    HANDLE_T w = widget(0, canvas_, {10, 10, 60, 60});
    HANDLE_T mgr = NULL_HANDLE, app = NULL_HANDLE;
    int32_t r = 0;
    on_app(0, [&] {
        EXPECT_EQ(x_wgl_create_timer(w, 2, &mgr), WGLR_INV_ARG);
        EXPECT_EQ(x_wgl_create_timer(w, 1, nullptr), WGLR_INV_ARG);
        EXPECT_EQ(x_wgl_create_timer(canvas_, 1, &mgr), WGLR_INV_HANDLE);
        EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_MGR_MODE, &mgr), WGLR_OK);
        EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_APP_MODE, &app), WGLR_OK);
    });
    EXPECT_EQ(x_wgl_start_timer(NULL_HANDLE, 10, 1, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_start_timer(w, 10, 1, nullptr), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_stop_timer(app), WGLR_OK) << "a stopped timer";
    x_wgl_test_painter_log_clear();
    ASSERT_EQ(x_wgl_start_timer(mgr, 20, TIMER_MODE_ONCE, reinterpret_cast<void *>(0x77)), WGLR_OK);
    x_wgl_test_ticks(2);
    ASSERT_EQ(x_wgl_test_painter_wait(WGL_MSG_TIMER, kWaitMs), 0);
    std::vector<WGL_TEST_MSG_T> lg = log();
    ASSERT_EQ(lg.size(), 1u);
    EXPECT_EQ(lg[0].h_widget, w);
    EXPECT_EQ(lg[0].z_param1, static_cast<uintptr_t>(mgr));
    EXPECT_EQ(lg[0].z_param2, 0x77u);
    EXPECT_EQ(lg[0].h_thread, tvmw::wgl::g_mgr.h_wm_thread.load());
    // The app-mode timer: the app's notify gets it, the widget only once the
    // app dispatches it.
    x_wgl_test_painter_log_clear();
    x_wgl_test_app_set_dispatch(0, FALSE);
    ASSERT_EQ(x_wgl_start_timer(app, 10, TIMER_MODE_ONCE, reinterpret_cast<void *>(0x78)), WGLR_OK);
    x_wgl_test_ticks(1);
    ASSERT_EQ(x_wgl_test_app_wait(0, 1, kWaitMs), 0);
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
    EXPECT_TRUE(log().empty());
    std::vector<WGL_TEST_EVENT_T> ev = events(0);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].ui4_msg, WGL_MSG_TIMER);
    EXPECT_EQ(ev[0].z_param1, static_cast<uintptr_t>(app));
    on_app(0, [&] {
        r = x_wgl_dispatch_event(WGL_MSG_TIMER, reinterpret_cast<void *>(ev[0].z_param1),
                                 reinterpret_cast<void *>(ev[0].z_param2));
    });
    EXPECT_EQ(r, WGLR_OK);
    lg = log();
    ASSERT_EQ(lg.size(), 1u);
    EXPECT_EQ(lg[0].h_thread, x_wgl_test_app_thread(0));
    EXPECT_EQ(lg[0].z_param2, 0x78u);
    EXPECT_EQ(x_wgl_dispatch_event(WGL_MSG_TIMER, reinterpret_cast<void *>(static_cast<uintptr_t>(w)), nullptr),
              WGLR_INV_ARG);
    // A one-shot timer stays running until stopped; deleted, it is gone.
    EXPECT_EQ(x_wgl_stop_timer(app), WGLR_OK);
    EXPECT_EQ(x_wgl_delete_timer(app), WGLR_OK);
    EXPECT_EQ(x_wgl_delete_timer(app), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_stop_timer(app), WGLR_INV_HANDLE);
    // The manager-mode timer goes with its widget.
}

// An expiry queued while "wm_thread" is held, then a stop: nothing is
// delivered. A restart before delivery drops the old run's expiry too.
TEST_F(WglTimers, StopBetweenExpiryAndDeliveryDeliversNothing) {
    HANDLE_T w = widget(0, canvas_, {10, 10, 60, 60});
    HANDLE_T t = NULL_HANDLE;
    on_app(0, [&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_MGR_MODE, &t), WGLR_OK); });
    x_wgl_test_painter_log_clear();
    for (bool b_restart : {false, true}) {
        ASSERT_EQ(x_wgl_start_timer(t, 10, TIMER_MODE_ONCE, nullptr), WGLR_OK);
        ASSERT_EQ(x_wgl_test_wm_pause(), WGLR_OK);  // the kit's: its ticks then wait for no sync
        x_wgl_test_ticks(1);
        if (b_restart) {
            ASSERT_EQ(x_wgl_start_timer(t, 100000, TIMER_MODE_ONCE, nullptr), WGLR_OK);
        } else {
            ASSERT_EQ(x_wgl_stop_timer(t), WGLR_OK);
        }
        ASSERT_EQ(x_wgl_test_wm_resume(), WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
        EXPECT_TRUE(msgs(WGL_MSG_TIMER).empty()) << (b_restart ? "restarted" : "stopped");
    }
    ASSERT_EQ(x_wgl_delete_timer(t), WGLR_OK);
}

// With the manager queue full, expiries never block "drv_tick" (the ticks
// run on a thread with a deadline) and are delivered once, later.
TEST_F(WglTimers, FullQueueNeverBlocksTheTickAndDeliversOnceLater) {
    HANDLE_T w = widget(0, canvas_, {10, 10, 60, 60});
    HANDLE_T t = NULL_HANDLE;
    on_app(0, [&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_MGR_MODE, &t), WGLR_OK); });
    x_wgl_test_painter_log_clear();
    ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
    tvmw::wgl::WmMsg m{};
    m.ui4_kind = tvmw::wgl::kWmRepaint;
    m.pt_canvas = tvmw::wgl::canvas_of(canvas_);
    m.t_rect = GL_RECT_T{0, 0, 8, 8};
    int filled = 0;
    while (tvmw::wgl::wm_post(m) == OSR_OK && filled < 100000) ++filled;
    ASSERT_GT(filled, 0);
    ASSERT_EQ(x_wgl_start_timer(t, 10, TIMER_MODE_REPEAT, nullptr), WGLR_OK);
    std::atomic<bool> ticked{false};
    OsThreadRunner ticker([&] {
        x_wgl_test_ticks(5);
        ticked = true;
    });
    ASSERT_TRUE(ticker.join_ended(std::chrono::seconds(5))) << "drv_tick's work blocked on the full queue";
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(msgs(WGL_MSG_TIMER).empty());
    ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
    ASSERT_EQ(x_wgl_stop_timer(t), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
    EXPECT_EQ(msgs(WGL_MSG_TIMER).size(), 1u);
    ASSERT_EQ(x_wgl_delete_timer(t), WGLR_OK);
}

// Handles reused at once: a deleted timer's queued expiry never reaches
// the timer that gets its handle next.
TEST_F(WglTimers, ReusedHandleNeverGetsItsPredecessorsExpiry) {
    HANDLE_T w = widget(0, canvas_, {10, 10, 60, 60});
    handle_lib_set_reuse_at_once(1);
    HANDLE_T t1 = NULL_HANDLE, t2 = NULL_HANDLE;
    on_app(0, [&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_MGR_MODE, &t1), WGLR_OK); });
    x_wgl_test_painter_log_clear();
    ASSERT_EQ(x_wgl_start_timer(t1, 10, TIMER_MODE_ONCE, nullptr), WGLR_OK);
    ASSERT_EQ(x_wgl_test_wm_pause(), WGLR_OK);  // the kit's: its ticks then wait for no sync
    x_wgl_test_ticks(1);
    ASSERT_EQ(x_wgl_delete_timer(t1), WGLR_OK);
    on_app(0, [&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_MGR_MODE, &t2), WGLR_OK); });
    tvmw::test::back_to_the_runs_handle_mode();
    EXPECT_EQ(t2, t1) << "the handle was reused";
    ASSERT_EQ(x_wgl_start_timer(t2, 100000, TIMER_MODE_ONCE, nullptr), WGLR_OK);
    ASSERT_EQ(x_wgl_test_wm_resume(), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
    EXPECT_TRUE(msgs(WGL_MSG_TIMER).empty());
    ASSERT_EQ(x_wgl_delete_timer(t2), WGLR_OK);
}

// The app-mode expiry of a widget being destroyed: dispatch answers -2 and
// calls nothing.
TEST_F(WglTimers, DispatchForADyingOwnerIsAnInvalidHandle) {
    HANDLE_T w = widget(0, canvas_, {10, 10, 60, 60});
    HANDLE_T t = NULL_HANDLE;
    on_app(0, [&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_APP_MODE, &t), WGLR_OK); });
    x_wgl_test_painter_log_clear();
    ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
    ASSERT_EQ(x_wgl_destroy_widget(w), WGLR_OK);
    int32_t r = 0;
    on_app(0, [&] {
        r = x_wgl_dispatch_event(WGL_MSG_TIMER, reinterpret_cast<void *>(static_cast<uintptr_t>(t)), nullptr);
    });
    EXPECT_EQ(r, WGLR_INV_HANDLE);
    ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
    EXPECT_TRUE(msgs(WGL_MSG_TIMER).empty());
    EXPECT_EQ(x_wgl_delete_timer(t), WGLR_INV_HANDLE) << "freed with its widget";
}

// An app-mode timer on app 0's widget whose expiry waits, undispatched, in
// the app's queue; then a new app-mode timer, on the old one's value when
// asked; then the app's late dispatch of the old expiry.
class UndispatchedExpiry : public KeyFixture {
protected:
    void expire_undispatched(HANDLE_T wa, HANDLE_T *pt_timer, WGL_TEST_EVENT_T *pt_ev) {
        on_app(0, [&] { EXPECT_EQ(x_wgl_create_timer(wa, WGL_TIMER_APP_MODE, pt_timer), WGLR_OK); });
        x_wgl_test_app_set_dispatch(0, FALSE);
        const uint32_t n0 = static_cast<uint32_t>(events(0).size());
        ASSERT_EQ(x_wgl_start_timer(*pt_timer, 10, TIMER_MODE_ONCE, reinterpret_cast<void *>(0xA1)), WGLR_OK);
        x_wgl_test_ticks(1);
        ASSERT_EQ(x_wgl_test_app_wait(0, n0 + 1, kWaitMs), 0) << "the expiry reached the app";
        ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
        const std::vector<WGL_TEST_EVENT_T> ev = events(0);
        ASSERT_EQ(ev.size(), n0 + 1);
        ASSERT_EQ(ev.back().ui4_msg, WGL_MSG_TIMER);
        ASSERT_EQ(ev.back().z_param1, static_cast<uintptr_t>(*pt_timer));
        *pt_ev = ev.back();
    }
    HANDLE_T new_timer(uint32_t ui4_app, HANDLE_T wb, HANDLE_T h_old, bool b_reuse) {
        auto make = [&] {
            HANDLE_T t = NULL_HANDLE;
            on_app(ui4_app, [&] { EXPECT_EQ(x_wgl_create_timer(wb, WGL_TIMER_APP_MODE, &t), WGLR_OK); });
            return t;
        };
        return !b_reuse ? make() : tvmw::test::made_on_value(h_old, make, [](HANDLE_T t) {
            EXPECT_EQ(x_wgl_delete_timer(t), WGLR_OK);
        });
    }
    int32_t dispatch_late(const WGL_TEST_EVENT_T &e) {
        int32_t r = 0;
        on_app(0, [&] {
            r = x_wgl_dispatch_event(WGL_MSG_TIMER, reinterpret_cast<void *>(e.z_param1),
                                     reinterpret_cast<void *>(e.z_param2));
        });
        return r;
    }
};

// An app-mode expiry the app's thread dispatches late, after its timer went
// (deleted, or freed with its widget) and a new app-mode timer was made,
// which a host's handle library may give the old one's value, on another
// widget of the app or on another app's widget: the dispatch answers -1
// and calls nothing, as for a value that names nothing; the new timer is
// untouched. An app that goes without dispatching lets the value go (the
// fixture counts the handles back). Beside the controls on values that
// rotate.
struct LateTimerDispatchCase {
    const char *name;
    bool b_reuse;
    bool b_owner_destroyed;  // else the timer is deleted
    uint32_t ui4_new_app;    // the app whose widget gets the new timer
    bool b_dispatch;         // the app dispatches the expiry it was given
};

class WglLateTimerDispatch : public UndispatchedExpiry, public ::testing::WithParamInterface<LateTimerDispatchCase> {};

TEST_P(WglLateTimerDispatch, RunsNoOtherTimersWidget) {
    const LateTimerDispatchCase &c = GetParam();
    const HANDLE_T wa = widget(0, canvas_, {10, 10, 60, 60});
    const HANDLE_T wb = widget(c.ui4_new_app, canvas_, {100, 10, 160, 60});
    HANDLE_T ta = NULL_HANDLE;
    WGL_TEST_EVENT_T ev{};
    ASSERT_NO_FATAL_FAILURE(expire_undispatched(wa, &ta, &ev));
    HANDLE_T tb = NULL_HANDLE;
    {
        const tvmw::test::HandleMode mode(c.b_reuse);
        if (c.b_owner_destroyed) {
            on_app(0, [&] { EXPECT_EQ(x_wgl_destroy_widget(wa), WGLR_OK); });
            ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);  // its handles freed
        } else {
            ASSERT_EQ(x_wgl_delete_timer(ta), WGLR_OK);
        }
        tb = new_timer(c.ui4_new_app, wb, ta, c.b_reuse);
    }
    ASSERT_NE(tb, NULL_HANDLE);
    ASSERT_EQ(x_wgl_start_timer(tb, 100000, TIMER_MODE_ONCE, reinterpret_cast<void *>(0xB2)), WGLR_OK);
    x_wgl_test_painter_log_clear();
    if (c.b_dispatch) {
        EXPECT_EQ(dispatch_late(ev), WGLR_INV_ARG);
        EXPECT_TRUE(msgs(WGL_MSG_TIMER).empty()) << "a widget procedure ran the old expiry";
    }
    EXPECT_EQ(x_wgl_stop_timer(tb), WGLR_OK);
    EXPECT_EQ(x_wgl_delete_timer(tb), WGLR_OK);
    on_app(c.ui4_new_app, [&] { EXPECT_EQ(x_wgl_destroy_widget(wb), WGLR_OK); });
    if (!c.b_owner_destroyed) on_app(0, [&] { EXPECT_EQ(x_wgl_destroy_widget(wa), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
    x_wgl_test_app_set_dispatch(0, TRUE);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WglLateTimerDispatch,
    ::testing::Values(LateTimerDispatchCase{"DeletedRotatingValues", false, false, 0, true},
                      LateTimerDispatchCase{"DeletedValueTakenAtOnceOnTheAppsOtherWidget", true, false, 0, true},
                      LateTimerDispatchCase{"OwnerDestroyedRotatingValues", false, true, 1, true},
                      LateTimerDispatchCase{"OwnerDestroyedValueTakenAtOnceOnAnotherAppsWidget", true, true, 1, true},
                      LateTimerDispatchCase{"DeletedNeverDispatchedTheAppGoes", true, false, 0, false}),
    [](const ::testing::TestParamInfo<LateTimerDispatchCase> &p) { return std::string(p.param.name); });

// A deleted app-mode timer whose expiry the app took, not yet dispatched,
// keeps its value for that dispatch: a host's free of the value meanwhile
// (x_handle_free) is refused, so a timer made next, on a host's handle
// library that hands a freed value out again at once, gets another value,
// and the late dispatch answers -1, calling nothing, and lets the value go
// (the fixture counts the handles back).
class WglHeldTimerValue : public UndispatchedExpiry {};

TEST_F(WglHeldTimerValue, AHostsFreeIsRefusedUntilTheLateDispatch) {
    const HANDLE_T wa = widget(0, canvas_, {10, 10, 60, 60});
    HANDLE_T ta = NULL_HANDLE;
    WGL_TEST_EVENT_T ev{};
    ASSERT_NO_FATAL_FAILURE(expire_undispatched(wa, &ta, &ev));
    HANDLE_T tb = NULL_HANDLE;
    {
        const tvmw::test::HandleMode mode(true);
        ASSERT_EQ(x_wgl_delete_timer(ta), WGLR_OK);
        EXPECT_EQ(x_handle_free(ta), HR_FREE_NOT_ALLOWED);
        on_app(0, [&] { EXPECT_EQ(x_wgl_create_timer(wa, WGL_TIMER_APP_MODE, &tb), WGLR_OK); });
    }
    ASSERT_NE(tb, NULL_HANDLE);
    EXPECT_NE(tb, ta);
    ASSERT_EQ(x_wgl_start_timer(tb, 100000, TIMER_MODE_ONCE, reinterpret_cast<void *>(0xB2)), WGLR_OK);
    x_wgl_test_painter_log_clear();
    EXPECT_EQ(dispatch_late(ev), WGLR_INV_ARG);
    EXPECT_TRUE(msgs(WGL_MSG_TIMER).empty()) << "a widget procedure ran the deleted timer's expiry";
    EXPECT_EQ(x_wgl_delete_timer(tb), WGLR_OK);
    on_app(0, [&] { EXPECT_EQ(x_wgl_destroy_widget(wa), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
    x_wgl_test_app_set_dispatch(0, TRUE);
}

// An app goes (unregistered) between a timer's expiry and its dispatch,
// its thread living on: the app's widgets and their timers go with it, and
// another app makes an app-mode timer, which a host's handle library may
// give the gone timer's value. The old thread's late dispatch of the expiry
// answers -1 and calls no procedure: an expiry reaches a widget only from
// its own app's thread. Beside the control on values that rotate.
class WglGoneAppTimerDispatch : public UndispatchedExpiry, public ::testing::WithParamInterface<bool> {};

TEST_P(WglGoneAppTimerDispatch, ReachesNoOtherAppsWidget) {
    const bool b_reuse = GetParam();
    const HANDLE_T wa = widget(0, canvas_, {10, 10, 60, 60});
    const HANDLE_T wb = widget(1, canvas_, {100, 10, 160, 60});
    HANDLE_T ta = NULL_HANDLE;
    WGL_TEST_EVENT_T ev{};
    ASSERT_NO_FATAL_FAILURE(expire_undispatched(wa, &ta, &ev));
    HANDLE_T tb = NULL_HANDLE;
    {
        const tvmw::test::HandleMode mode(b_reuse);
        int32_t r_unreg = 1;
        on_app(0, [&] { r_unreg = x_wgl_unregister(x_wgl_test_app(0)); });
        ASSERT_EQ(r_unreg, WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);  // its widgets, their timers and handles gone
        tb = new_timer(1, wb, ta, b_reuse);
    }
    ASSERT_NE(tb, NULL_HANDLE);
    ASSERT_EQ(x_wgl_start_timer(tb, 100000, TIMER_MODE_ONCE, reinterpret_cast<void *>(0xB2)), WGLR_OK);
    x_wgl_test_painter_log_clear();
    EXPECT_EQ(dispatch_late(ev), WGLR_INV_ARG) << "new timer on the old value: " << (tb == ta);
    EXPECT_TRUE(msgs(WGL_MSG_TIMER).empty()) << "another app's widget ran the gone app's expiry";
    EXPECT_EQ(x_wgl_delete_timer(tb), WGLR_OK);
    on_app(1, [&] { EXPECT_EQ(x_wgl_destroy_widget(wb), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
    x_wgl_test_app_set_dispatch(0, TRUE);
}

INSTANTIATE_TEST_SUITE_P(Rows, WglGoneAppTimerDispatch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) {
                             return std::string(p.param ? "ValueTakenAtOnce" : "RotatingValues");
                         });

// An app as a long-lived host runs it: its notify puts each timer expiry on
// its thread's message queue and answers -1 when the queue is full (as
// x_msg_q_send refuses it), while the thread is busy; the thread takes the
// queue up later and dispatches what it holds. Each round a repeating
// app-mode timer expires past the queue's room, the thread takes two up,
// the timer expires once more (a notify that refused, then accepts), and
// the timer goes (deleted, or with its widget, or deleted by the notify
// itself before it refuses); the thread takes the rest up. An expiry the
// notify refused is not owed: the handles and timer records are back where
// the round began. Beside the controls whose queue never refuses.
struct BusyAppCase {
    const char *name;
    uint16_t ui2_queue;
    enum Gone : uint8_t { kDeleted, kWidgetDestroyed, kDeletedByTheRefusingNotify } e_gone;
};

// The busy app's notify and what it saw (one such app at a time).
struct BusyApp {
    struct Ev {
        uint32_t ui4_msg;
        uintptr_t z_p1;
        uintptr_t z_p2;
    };
    static std::atomic<HANDLE_T> h_q;
    static std::atomic<uint32_t> ui4_calls;    // timer expiries the notify got
    static std::atomic<uint32_t> ui4_refused;  // of which it answered -1
    static std::atomic<HANDLE_T> h_delete_at_refusal;
    static std::atomic<int32_t> i4_delete_ret;
    static std::atomic<HANDLE_T> h_unregister_at_refusal;
    static std::atomic<int32_t> i4_unregister_ret;
    static int32_t nfy(uint32_t ui4_msg, void *pv1, void *pv2) {
        if (ui4_msg != WGL_MSG_TIMER) return 0;  // nothing else reaches this app
        const Ev e{ui4_msg, reinterpret_cast<uintptr_t>(pv1), reinterpret_cast<uintptr_t>(pv2)};
        const bool b_taken = x_msg_q_send(h_q.load(), &e, sizeof e, 128) == OSR_OK;
        if (!b_taken) {
            // Calling back in: the timer deleted from its own refused expiry.
            const HANDLE_T h = h_delete_at_refusal.exchange(NULL_HANDLE);
            if (h != NULL_HANDLE) i4_delete_ret = x_wgl_delete_timer(h);
            const HANDLE_T h_app = h_unregister_at_refusal.exchange(NULL_HANDLE);
            if (h_app != NULL_HANDLE) i4_unregister_ret = x_wgl_unregister(h_app);
            ++ui4_refused;
        }
        ++ui4_calls;
        return b_taken ? 0 : -1;
    }
    // A painter widget of the app's.
    static HANDLE_T widget(tvmw::test::WglTestApp &app, HANDLE_T h_canvas, GL_RECT_T r) {
        HANDLE_T h = NULL_HANDLE;
        app.run([&] {
            EXPECT_EQ(x_wgl_create_widget(h_canvas, kKeyPainterType, 0, 0, &r, nullptr, 255, 0, nullptr, &h), WGLR_OK);
        });
        return h;
    }
    // On the app's thread: dispatches up to n queued expiries; their answers.
    static std::vector<int32_t> take_up(tvmw::test::WglTestApp &app, uint32_t n) {
        std::vector<int32_t> ret;
        app.run([&] {
            Ev e{};
            size_t z = sizeof e;
            uint16_t idx = 0;
            const HANDLE_T q = h_q.load();
            while (ret.size() < n && x_msg_q_receive(&idx, &e, &z, &q, 1, X_MSGQ_OPTION_NOWAIT) == OSR_OK) {
                ret.push_back(x_wgl_dispatch_event(e.ui4_msg, reinterpret_cast<void *>(e.z_p1),
                                                   reinterpret_cast<void *>(e.z_p2)));
                z = sizeof e;
            }
        });
        return ret;
    }
};
// The app's queue of n expiries for a test's scope.
class BusyQueue {
public:
    explicit BusyQueue(uint16_t ui2_n) {
        EXPECT_EQ(x_msg_q_create(&h_, "busyq", sizeof(BusyApp::Ev), ui2_n), OSR_OK);
        BusyApp::h_q = h_;
        BusyApp::ui4_refused = 0;
    }
    ~BusyQueue() {
        BusyApp::h_q = NULL_HANDLE;
        EXPECT_EQ(x_msg_q_delete(h_), OSR_OK);
    }
    BusyQueue(const BusyQueue &) = delete;
    BusyQueue &operator=(const BusyQueue &) = delete;

private:
    HANDLE_T h_ = NULL_HANDLE;
};
std::atomic<HANDLE_T> BusyApp::h_q{NULL_HANDLE};
std::atomic<uint32_t> BusyApp::ui4_calls{0};
std::atomic<uint32_t> BusyApp::ui4_refused{0};
std::atomic<HANDLE_T> BusyApp::h_delete_at_refusal{NULL_HANDLE};
std::atomic<int32_t> BusyApp::i4_delete_ret{1};
std::atomic<HANDLE_T> BusyApp::h_unregister_at_refusal{NULL_HANDLE};
std::atomic<int32_t> BusyApp::i4_unregister_ret{1};

class WglBusyAppTimers : public KeyFixture, public ::testing::WithParamInterface<BusyAppCase> {};

TEST_P(WglBusyAppTimers, RefusedExpiriesHoldNothing) {
    const BusyAppCase &c = GetParam();
    const BusyQueue q(c.ui2_queue);
    const uint32_t ui4_room = c.ui2_queue;
    {
        tvmw::test::WglTestApp app(BusyApp::nfy);
        // The app's branch on the canvas lives while it has a widget there.
        const HANDLE_T w_keep = BusyApp::widget(app, canvas_, {70, 10, 90, 60});
        for (int round = 0; round < tvmw::test::loop_count(20); ++round) {
            SCOPED_TRACE(round);
            const uint32_t live0 = handle_lib_live_count();
            WGL_TEST_SNAPSHOT_T snap0{};
            x_wgl_test_snapshot(&snap0);
            const HANDLE_T w = BusyApp::widget(app, canvas_, {10, 10, 60, 60});
            HANDLE_T t = NULL_HANDLE;
            // The rows that delete the timer count from the widget on.
            const uint32_t live_w = handle_lib_live_count();
            WGL_TEST_SNAPSHOT_T snap_w{};
            x_wgl_test_snapshot(&snap_w);
            app.run([&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_APP_MODE, &t), WGLR_OK); });
            ASSERT_NE(t, NULL_HANDLE);
            if (c.e_gone == BusyAppCase::kDeletedByTheRefusingNotify) BusyApp::h_delete_at_refusal = t;
            ASSERT_EQ(x_wgl_start_timer(t, 10, TIMER_MODE_REPEAT, reinterpret_cast<void *>(0xC3)), WGLR_OK);
            BusyApp::ui4_calls = 0;
            auto expire = [&] {
                const uint32_t n = BusyApp::ui4_calls.load();
                x_wgl_test_ticks(1);
                ASSERT_TRUE(tvmw::test::wait_until([&] { return BusyApp::ui4_calls.load() > n; }))
                    << "the expiry reached the notify";
            };
            const uint32_t ui4_first = std::min<uint32_t>(ui4_room, 8u) + 2;  // past a small queue's room
            for (uint32_t i = 0; i < ui4_first; ++i) {
                ASSERT_NO_FATAL_FAILURE(expire());
                if (BusyApp::i4_delete_ret.load() != 1) break;  // the notify deleted it: no more expiries
            }
            if (c.e_gone == BusyAppCase::kDeletedByTheRefusingNotify) {
                ASSERT_EQ(BusyApp::i4_delete_ret.exchange(1), WGLR_OK);
                EXPECT_EQ(x_wgl_delete_timer(t), WGLR_INV_HANDLE) << "gone from the delete on";
            } else {
                EXPECT_EQ(BusyApp::take_up(app, 2), (std::vector<int32_t>{WGLR_OK, WGLR_OK}));
                ASSERT_NO_FATAL_FAILURE(expire());  // taken now
                if (c.e_gone == BusyAppCase::kDeleted) {
                    ASSERT_EQ(x_wgl_delete_timer(t), WGLR_OK);
                } else {
                    app.run([&] { EXPECT_EQ(x_wgl_destroy_widget(w), WGLR_OK); });
                    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);  // its timer freed with it
                }
            }
            // The rest taken up: each names a timer gone (-1, nothing called).
            for (int32_t r : BusyApp::take_up(app, UINT32_MAX)) EXPECT_EQ(r, WGLR_INV_ARG);
            if (c.e_gone == BusyAppCase::kWidgetDestroyed) {
                EXPECT_EQ(handle_lib_live_count(), live0) << "handles held";
                EXPECT_EQ(x_wgl_test_leaks(&snap0), 0u) << "records held";
            } else {
                EXPECT_EQ(handle_lib_live_count(), live_w) << "handles held";
                EXPECT_EQ(x_wgl_test_leaks(&snap_w), 0u) << "timer records held";
                app.run([&] { EXPECT_EQ(x_wgl_destroy_widget(w), WGLR_OK); });
                ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
                EXPECT_EQ(handle_lib_live_count(), live0) << "handles held";
                EXPECT_EQ(x_wgl_test_leaks(&snap0), 0u) << "records held";
            }
        }
        app.run([&] { EXPECT_EQ(x_wgl_destroy_widget(w_keep), WGLR_OK); });
    }
    EXPECT_EQ(BusyApp::ui4_refused.load() != 0, ui4_room < 8) << "the small queue refused, the large one never";
}

INSTANTIATE_TEST_SUITE_P(Rows, WglBusyAppTimers,
                         ::testing::Values(BusyAppCase{"SmallQueueTimerDeleted", 4, BusyAppCase::kDeleted},
                                           BusyAppCase{"SmallQueueWidgetDestroyed", 4, BusyAppCase::kWidgetDestroyed},
                                           BusyAppCase{"SmallQueueTimerDeletedByTheRefusingNotify", 4,
                                                       BusyAppCase::kDeletedByTheRefusingNotify},
                                           BusyAppCase{"LargeQueueTimerDeleted", 64, BusyAppCase::kDeleted},
                                           BusyAppCase{"LargeQueueWidgetDestroyed", 64, BusyAppCase::kWidgetDestroyed}),
                         [](const ::testing::TestParamInfo<BusyAppCase> &p) { return std::string(p.param.name); });

// The busy app goes while expiries it took wait in its queue and its timer
// is held for them: unregistered by the host after the delete, or by its
// notify at the first expiry it refuses. The widget, the timer and their
// values go with the app; the thread's late dispatches answer -1.
class WglBusyAppGoes : public KeyFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(WglBusyAppGoes, WithTakenExpiriesQueuedLeavesNothing) {
    const bool b_by_notify = GetParam();
    const BusyQueue q(4);
    {
        tvmw::test::WglTestApp app(BusyApp::nfy);
        const uint32_t live_a = handle_lib_live_count();
        WGL_TEST_SNAPSHOT_T snap_a{};
        x_wgl_test_snapshot(&snap_a);
        const HANDLE_T w = BusyApp::widget(app, canvas_, {10, 10, 60, 60});
        HANDLE_T t = NULL_HANDLE;
        app.run([&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_APP_MODE, &t), WGLR_OK); });
        if (b_by_notify) BusyApp::h_unregister_at_refusal = app.h_app;
        ASSERT_EQ(x_wgl_start_timer(t, 10, TIMER_MODE_REPEAT, nullptr), WGLR_OK);
        BusyApp::ui4_calls = 0;
        for (uint32_t i = 0; i < 6 && !(b_by_notify && BusyApp::ui4_refused.load() != 0); ++i) {
            x_wgl_test_ticks(1);
            ASSERT_TRUE(tvmw::test::wait_until([&] { return BusyApp::ui4_calls.load() > i; }));
        }
        if (b_by_notify) {
            EXPECT_EQ(BusyApp::i4_unregister_ret.exchange(1), WGLR_OK);
            app.h_app = NULL_HANDLE;  // gone
        } else {
            ASSERT_EQ(x_wgl_delete_timer(t), WGLR_OK);
            EXPECT_EQ(app.unregister(), WGLR_OK);
        }
        ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);  // the app's records gone
        for (int32_t r : BusyApp::take_up(app, UINT32_MAX)) EXPECT_EQ(r, WGLR_INV_ARG);
        EXPECT_EQ(handle_lib_live_count(), live_a - 1) << "only the app's own handle went";
        WGL_TEST_SNAPSHOT_T now{};
        x_wgl_test_snapshot(&now);
        EXPECT_EQ(now.ai4_counters[5], snap_a.ai4_counters[5]) << "widget records";
        EXPECT_EQ(now.ai4_counters[6], snap_a.ai4_counters[6]) << "timer records";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WglBusyAppGoes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) {
                             return std::string(p.param ? "UnregisteredByItsRefusingNotify"
                                                        : "UnregisteredAfterTheDelete");
                         });

// Driven from inside the notify of an app-mode expiry while it runs on
// "wm_thread": two host threads delete the timer while the notify is about
// to refuse it; the notify deletes the timer and makes another on the
// widget before it refuses; the notify ends its thread (x_thread_exit,
// pthread_exit) with the expiry queued or not. On a handle library that
// hands a freed value out again at once: a timer made while the value is
// held never gets it; a refused expiry leaves nothing; one the notify never
// answered is owed (the app may hold it), so the deleted timer's value
// stays taken until the app dispatches it (-1, nothing called) or goes.
struct Refuser {
    enum Act : uint8_t { kBlockThenRefuse, kRemakeThenRefuse, kQueueThenEnd, kEndUnqueued };
    static std::mutex mu;
    static std::condition_variable cv;
    static bool b_armed, b_in, b_go, b_pthread;
    static Act e_act;
    static HANDLE_T h_widget, h_made;
    static int32_t i4_delete, i4_made;
    static std::vector<std::pair<uintptr_t, uintptr_t>> queued;  // expiries the app took
    static void arm(Act a, bool b_pthread_exit) {
        std::lock_guard<std::mutex> g(mu);
        e_act = a;
        b_pthread = b_pthread_exit;
        b_armed = true;
        b_in = b_go = false;
        h_made = NULL_HANDLE;
        i4_delete = i4_made = 1;
        queued.clear();
    }
    static void end_thread() {
        if (b_pthread) pthread_exit(nullptr);
        x_thread_exit();
    }
    static int32_t nfy(uint32_t ui4_msg, void *pv1, void *pv2) {
        if (ui4_msg != WGL_MSG_TIMER) return 0;
        const std::pair<uintptr_t, uintptr_t> ev{reinterpret_cast<uintptr_t>(pv1), reinterpret_cast<uintptr_t>(pv2)};
        Act a = kBlockThenRefuse;
        {
            std::lock_guard<std::mutex> g(mu);
            if (!b_armed) {
                queued.push_back(ev);
                return 0;
            }
            b_armed = false;
            a = e_act;
            if (a == kQueueThenEnd) queued.push_back(ev);
            b_in = true;
            cv.notify_all();
        }
        switch (a) {
        case kBlockThenRefuse: {
            std::unique_lock<std::mutex> lk(mu);
            (void)cv.wait_for(lk, std::chrono::seconds(10), [] { return b_go; });
            return -1;
        }
        case kRemakeThenRefuse: {
            const auto h = static_cast<HANDLE_T>(ev.first);
            i4_delete = x_wgl_delete_timer(h);
            i4_made = x_wgl_create_timer(h_widget, WGL_TIMER_APP_MODE, &h_made);
            return -1;
        }
        case kQueueThenEnd:
        case kEndUnqueued: end_thread();
        }
        return -1;
    }
    static bool wait_in() {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(10), [] { return b_in; });
    }
    static void go() {
        std::lock_guard<std::mutex> g(mu);
        b_go = true;
        cv.notify_all();
    }
};
std::mutex Refuser::mu;
std::condition_variable Refuser::cv;
bool Refuser::b_armed = false, Refuser::b_in = false, Refuser::b_go = false, Refuser::b_pthread = false;
Refuser::Act Refuser::e_act = Refuser::kBlockThenRefuse;
HANDLE_T Refuser::h_widget = NULL_HANDLE, Refuser::h_made = NULL_HANDLE;
int32_t Refuser::i4_delete = 1, Refuser::i4_made = 1;
std::vector<std::pair<uintptr_t, uintptr_t>> Refuser::queued;

// A call on a thread of its own, answered within 10 s or -99.
std::future<int32_t> key_call_async(std::function<int32_t()> fn) {
    auto p = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> f = p->get_future();
    std::thread([p, fn = std::move(fn)] { p->set_value(fn()); }).detach();
    return f;
}
int32_t key_answer(std::future<int32_t> &f) {
    return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? f.get() : -99;
}

struct RefuseCase {
    const char *name;
    Refuser::Act e_act;
    bool b_pthread_exit;
};
class WglRefusedExpiryFromInside : public KeyFixture, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(WglRefusedExpiryFromInside, LeavesNoValueHeldButOneTheAppMayHold) {
    const RefuseCase &c = GetParam();
    const tvmw::test::HandleMode reuse(true);
    auto app = std::make_unique<tvmw::test::WglTestApp>(Refuser::nfy);
    const uint32_t live_app = handle_lib_live_count();
    WGL_TEST_SNAPSHOT_T snap_app{};
    x_wgl_test_snapshot(&snap_app);
    HANDLE_T w = NULL_HANDLE, t = NULL_HANDLE;
    const GL_RECT_T rc{10, 10, 60, 60};
    app->run([&] {
        EXPECT_EQ(x_wgl_create_widget(canvas_, kKeyPainterType, 0, 0, &rc, nullptr, 255, 0, nullptr, &w), WGLR_OK);
    });
    const uint32_t live_w = handle_lib_live_count();
    app->run([&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_APP_MODE, &t), WGLR_OK); });
    ASSERT_NE(t, NULL_HANDLE);
    Refuser::h_widget = w;
    Refuser::arm(c.e_act, c.b_pthread_exit);
    ASSERT_EQ(x_wgl_start_timer(t, 10, TIMER_MODE_ONCE, reinterpret_cast<void *>(0x5A)), WGLR_OK);
    // On a thread of its own: the ticks wait for "wm_thread" to settle,
    // which the notify holds up until it is let go.
    std::future<int32_t> ticks = key_call_async([] {
        x_wgl_test_ticks(2);
        return 0;
    });
    ASSERT_TRUE(Refuser::wait_in()) << "the expiry never reached the notify";
    HANDLE_T t2 = NULL_HANDLE;
    if (c.e_act == Refuser::kBlockThenRefuse) {
        // Two threads delete the timer while its notify has not answered.
        std::future<int32_t> d1 = key_call_async([t] { return x_wgl_delete_timer(t); });
        std::future<int32_t> d2 = key_call_async([t] { return x_wgl_delete_timer(t); });
        std::vector<int32_t> got{key_answer(d1), key_answer(d2)};
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<int32_t>{WGLR_INV_HANDLE, WGLR_OK})) << "one delete, the other finds it gone";
        app->run([&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_APP_MODE, &t2), WGLR_OK); });
        EXPECT_NE(t2, t) << "a timer made while the value is held took it";
        Refuser::go();
    }
    ASSERT_EQ(key_answer(ticks), 0) << "the ticks never settled";
    std::future<int32_t> sync = key_call_async([] { return wgl_wm_sync(kWaitMs); });
    ASSERT_EQ(key_answer(sync), WGLR_OK) << "the manager's thread serves on";
    if (c.e_act == Refuser::kRemakeThenRefuse) {
        EXPECT_EQ(Refuser::i4_delete, WGLR_OK);
        EXPECT_EQ(Refuser::i4_made, WGLR_OK);
        t2 = Refuser::h_made;
        EXPECT_NE(t2, t) << "a timer made while the value is held took it";
    }
    if (c.e_act == Refuser::kQueueThenEnd || c.e_act == Refuser::kEndUnqueued) {
        // Never answered: owed. Deleted now, its value stays taken.
        ASSERT_EQ(x_wgl_delete_timer(t), WGLR_OK);
        app->run([&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_APP_MODE, &t2), WGLR_OK); });
        EXPECT_NE(t2, t) << "a timer made while the value is held took it";
        EXPECT_EQ(x_wgl_delete_timer(t), WGLR_INV_HANDLE) << "the held value names nothing";
    }
    auto records_back = [&](const char *when) {
        WGL_TEST_SNAPSHOT_T now{};
        x_wgl_test_snapshot(&now);
        EXPECT_EQ(now.ai4_counters[5], snap_app.ai4_counters[5]) << "widget records held " << when;
        EXPECT_EQ(now.ai4_counters[6], snap_app.ai4_counters[6]) << "timer records held " << when;
    };
    std::vector<int32_t> dispatched;
    app->run([&] {
        for (const auto &e : Refuser::queued) {
            dispatched.push_back(x_wgl_dispatch_event(WGL_MSG_TIMER, reinterpret_cast<void *>(e.first),
                                                      reinterpret_cast<void *>(e.second)));
        }
    });
    EXPECT_EQ(dispatched, std::vector<int32_t>(c.e_act == Refuser::kQueueThenEnd ? 1 : 0, WGLR_INV_ARG));
    // t2 still a timer of its own.
    ASSERT_NE(t2, NULL_HANDLE);
    EXPECT_EQ(x_wgl_stop_timer(t2), WGLR_OK);
    EXPECT_EQ(x_wgl_delete_timer(t2), WGLR_OK);
    if (c.e_act == Refuser::kEndUnqueued) {
        // Owed until the app goes: then all of it goes.
        EXPECT_EQ(handle_lib_live_count(), live_w + 1) << "the unanswered expiry's timer value held";
        EXPECT_EQ(app->unregister(), WGLR_OK);
        std::future<int32_t> s2 = key_call_async([] { return wgl_wm_sync(kWaitMs); });
        ASSERT_EQ(key_answer(s2), WGLR_OK);
        EXPECT_TRUE(tvmw::test::wait_until([&] { return handle_lib_live_count() == live_app - 1; }))
            << "held past the app";
        records_back("past the app");
    } else {
        EXPECT_EQ(handle_lib_live_count(), live_w) << "a timer value held";
        app->run([&] { EXPECT_EQ(x_wgl_destroy_widget(w), WGLR_OK); });
        std::future<int32_t> s2 = key_call_async([] { return wgl_wm_sync(kWaitMs); });
        ASSERT_EQ(key_answer(s2), WGLR_OK);
        EXPECT_EQ(handle_lib_live_count(), live_app) << "handles held";
        records_back("");
    }
    app.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WglRefusedExpiryFromInside,
    ::testing::Values(RefuseCase{"TwoThreadsDeleteWhileItIsRefused", Refuser::kBlockThenRefuse, false},
                      RefuseCase{"TheNotifyDeletesRemakesAndRefuses", Refuser::kRemakeThenRefuse, false},
                      RefuseCase{"QueuedThenThreadExit", Refuser::kQueueThenEnd, false},
                      RefuseCase{"QueuedThenPthreadExit", Refuser::kQueueThenEnd, true},
                      RefuseCase{"UnqueuedThreadExitHeldUntilTheAppGoes", Refuser::kEndUnqueued, false},
                      RefuseCase{"UnqueuedPthreadExitHeldUntilTheAppGoes", Refuser::kEndUnqueued, true}),
    [](const ::testing::TestParamInfo<RefuseCase> &p) { return std::string(p.param.name); });

// Notifications and commands: the record and the pair arrive; broadcasts
// walk parents before children and skip dying subtrees.
int32_t key_cmd_proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2);
std::mutex g_key_cmd_mu;
std::vector<std::vector<uintptr_t>> g_key_cmds;
int32_t key_cmd_proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2) {
    if (ui4_msg == WGL_MSG_COMMAND) {
        auto *pair = static_cast<WGL_CMD_PARAM_T *>(pv2);
        std::lock_guard<std::mutex> g(g_key_cmd_mu);
        g_key_cmds.push_back({static_cast<uintptr_t>(h), reinterpret_cast<uintptr_t>(pv1),
                              reinterpret_cast<uintptr_t>(pair->pv_param1),
                              reinterpret_cast<uintptr_t>(pair->pv_param2)});
        return WGLR_NOT_CONSUMED;
    }
    if (ui4_msg == WGL_MSG_NOTIFY) {
        auto *nfy = static_cast<WGL_NOTIFY_T *>(pv2);
        std::lock_guard<std::mutex> g(g_key_cmd_mu);
        g_key_cmds.push_back({static_cast<uintptr_t>(h), reinterpret_cast<uintptr_t>(pv1), nfy->ui4_nc_code, 0});
        return 7;
    }
    return WGLR_OK;
}

TEST_F(WglTimers, NotifyCommandsAndBroadcasts) {
    HANDLE_T root = widget(0, canvas_, {0, 0, 300, 200});
    HANDLE_T c1 = widget(0, root, {0, 0, 100, 100});
    HANDLE_T g1 = widget(0, c1, {0, 0, 50, 50});
    HANDLE_T c2 = widget(0, root, {100, 0, 200, 100});
    HANDLE_T other = widget(1, canvas_, {400, 0, 500, 100});
    for (HANDLE_T h : {root, c1, g1, c2, other}) ASSERT_EQ(x_wgl_set_widget_proc(h, key_cmd_proc), WGLR_OK);
    auto take = [] {
        std::lock_guard<std::mutex> g(g_key_cmd_mu);
        auto v = g_key_cmds;
        g_key_cmds.clear();
        return v;
    };
    WGL_NOTIFY_T nfy{WGL_NFY_FOCUS_GAINED, 0, 0, 0};
    EXPECT_EQ(x_wgl_send_notify(root, 99, c1, nullptr), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_send_notify(root, 99, canvas_, &nfy), WGLR_INV_HANDLE);
    EXPECT_EQ(x_wgl_send_notify(root, 99, c1, &nfy), 7);
    EXPECT_EQ(x_wgl_do_cmd(c2, 0x10000005u, reinterpret_cast<void *>(1), reinterpret_cast<void *>(2)), WGLR_OK);
    auto v = take();
    EXPECT_EQ(v, (std::vector<std::vector<uintptr_t>>{{root, c1, WGL_NFY_FOCUS_GAINED, 0}, {c2, 0x10000005u, 1, 2}}));
    EXPECT_EQ(x_wgl_broadcast_cmd(root, NULL_HANDLE, 0x10000006u, nullptr, reinterpret_cast<void *>(3)), WGLR_OK);
    v = take();
    std::vector<uintptr_t> order;
    for (auto &e : v) order.push_back(e[0]);
    // New children enter at the bottom: c2 was created last.
    EXPECT_EQ(order, (std::vector<uintptr_t>{root, c2, c1, g1}));
    ASSERT_EQ(wgl_wm_pause(TRUE), WGLR_OK);
    ASSERT_EQ(x_wgl_destroy_widget(c1), WGLR_OK);
    EXPECT_EQ(x_wgl_broadcast_cmd(c1, NULL_HANDLE, 1, nullptr, nullptr), WGLR_INV_TYPE);
    EXPECT_EQ(x_wgl_broadcast_cmd(NULL_HANDLE, x_wgl_test_app(0), 1, nullptr, nullptr), WGLR_INV_TYPE);
    EXPECT_EQ(x_wgl_broadcast_cmd(NULL_HANDLE, NULL_HANDLE, 1, nullptr, nullptr), WGLR_INV_HANDLE);
    for (HANDLE_T h : {canvas_, plane_}) {
        EXPECT_EQ(x_wgl_broadcast_cmd(NULL_HANDLE, h, 0x10000007u, nullptr, nullptr), WGLR_OK);
        v = take();
        std::vector<uintptr_t> seen;
        for (auto &e : v) {
            if (e[0] == root || e[0] == c1 || e[0] == g1 || e[0] == c2 || e[0] == other) seen.push_back(e[0]);
        }
        std::sort(seen.begin(), seen.end());
        std::vector<uintptr_t> want{root, c2, other};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(seen, want) << (h == canvas_ ? "canvas" : "plane");
    }
    ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
    ASSERT_EQ(wgl_wm_sync(kWaitMs), WGLR_OK);
}

// Notifications to the parent: the record each key kind and focus change
// makes, the parent's answer passed back, and what a top-level widget or a
// dead handle answers.
std::vector<WGL_NOTIFY_T> g_parent_nfys;
int32_t parent_nfy_proc(HANDLE_T h, uint32_t ui4_msg, void *pv1, void *pv2) {
    (void)h;
    (void)pv1;
    if (ui4_msg != WGL_MSG_NOTIFY) return WGLR_OK;
    std::lock_guard<std::mutex> g(g_key_cmd_mu);
    g_parent_nfys.push_back(*static_cast<WGL_NOTIFY_T *>(pv2));
    return 11;
}

TEST_F(WglTimers, NotifyParentOfKeysAndFocus) {
    HANDLE_T root = widget(0, canvas_, {0, 0, 300, 200});
    HANDLE_T child = widget(0, root, {0, 0, 100, 100});
    ASSERT_EQ(x_wgl_set_widget_proc(root, parent_nfy_proc), WGLR_OK);
    {
        std::lock_guard<std::mutex> g(g_key_cmd_mu);
        g_parent_nfys.clear();
    }
    struct Case {
        bool b_key;
        uint32_t ui4_kind;  // key kind, or the gained flag
        WGL_NOTIFY_T want;
    };
    const Case cases[] = {
        {true, 0, {WGL_NFY_KEY, 0, 0x1234, 0}},          // down
        {true, 1, {WGL_NFY_KEY_RELEASE, 1, 0x1234, 0}},  // up
        {true, 2, {WGL_NFY_KEY, 2, 0x1234, 0}},          // repeat
        {false, 1, {WGL_NFY_FOCUS_GAINED, 0, 0, 0}},    {false, 0, {WGL_NFY_FOCUS_LOST, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const int32_t r = c.b_key ? wgl_notify_parent_key(child, 0x1234, c.ui4_kind)
                                  : wgl_notify_parent_focus(child, c.ui4_kind != 0 ? TRUE : FALSE);
        EXPECT_EQ(r, 11);
        std::lock_guard<std::mutex> g(g_key_cmd_mu);
        ASSERT_EQ(g_parent_nfys.size(), 1u);
        EXPECT_EQ(std::memcmp(&g_parent_nfys[0], &c.want, sizeof c.want), 0)
            << "key " << c.b_key << " kind " << c.ui4_kind << ": code " << g_parent_nfys[0].ui4_nc_code;
        g_parent_nfys.clear();
    }
    // Top level: nobody to tell.
    EXPECT_EQ(wgl_notify_parent_key(root, 0x1234, 0), WGLR_NOT_CONSUMED);
    EXPECT_EQ(wgl_notify_parent_focus(root, TRUE), WGLR_OK);
    // Not a widget: the parent look-up's failure.
    HANDLE_T h_none = NULL_HANDLE;
    const int32_t r_parent = x_wgl_get_parent(canvas_, &h_none);
    ASSERT_NE(r_parent, WGLR_OK);
    EXPECT_EQ(wgl_notify_parent_key(canvas_, 0x1234, 0), r_parent);
    EXPECT_EQ(wgl_notify_parent_focus(NULL_HANDLE, FALSE), x_wgl_get_parent(NULL_HANDLE, &h_none));
    std::lock_guard<std::mutex> g(g_key_cmd_mu);
    EXPECT_TRUE(g_parent_nfys.empty());
}

// Destruction and unregistration while a procedure is held in the latch:
// a command in a plain thread, and a manager-mode timer in "wm_thread"
// (the destroy then waits in the queue). Nothing deadlocks, nothing leaks,
// the checker stays silent.
TEST_F(WglKeyStress, DestroyAndUnregisterDuringAHeldProcedure) {
    for (int round = 0; round < 8; ++round) {
        const bool b_timer = (round % 2) == 1;
        HANDLE_T w = widget(0, canvas_, {10, 10, 60, 60});
        HANDLE_T t = NULL_HANDLE;
        if (b_timer) on_app(0, [&] { EXPECT_EQ(x_wgl_create_timer(w, WGL_TIMER_MGR_MODE, &t), WGLR_OK); });
        x_wgl_test_latch_arm(b_timer ? WGL_MSG_TIMER : WGL_MSG_COMMAND);
        std::atomic<int32_t> r{-99};
        OsThreadRunner cmd([&] {
            if (!b_timer) r = x_wgl_do_cmd(w, 0x10000001u, nullptr, nullptr);
        });
        if (b_timer) {
            ASSERT_EQ(x_wgl_start_timer(t, 10, TIMER_MODE_REPEAT, nullptr), WGLR_OK);
            x_wgl_test_ticks(1);
        }
        ASSERT_EQ(x_wgl_test_latch_wait(5000), 0) << round;
        ASSERT_EQ(x_wgl_destroy_widget(w), WGLR_OK);
        if (!b_timer) {
            ASSERT_EQ(wgl_wm_sync(5000), WGLR_OK) << "the destroy went on beside the held procedure";
            EXPECT_FALSE(wgl_is_valid_widget(w));
        }
        if (round >= 6) {
            // The app goes too, while the procedure is still held.
            ASSERT_EQ(x_wgl_unregister(x_wgl_test_app(0)), WGLR_OK);
        }
        x_wgl_test_ticks(3);  // more expiries meet the held thread
        x_wgl_test_latch_release();
        ASSERT_TRUE(cmd.join_ended(std::chrono::seconds(5)));
        ASSERT_EQ(wgl_wm_sync(5000), WGLR_OK);
        EXPECT_FALSE(wgl_is_valid_widget(w));
        if (!b_timer) {
            EXPECT_EQ(r.load(), WGLR_OK);
        }
        if (round >= 6) {
            x_wgl_test_apps_stop();
            ASSERT_EQ(x_wgl_test_apps_start(2), WGLR_OK);
        }
    }
}

// The recorder: a child painter's notice to its painter parent is read back
// with the sender, the record, its order, and the state the sender had
// painted with just before; a key notice too.
TEST_F(WglNotifies, RecorderShowsSenderRecordOrderAndPaintedState) {
    const HANDLE_T parent = widget(0, canvas_, {0, 0, 200, 100});
    const HANDLE_T child = widget(0, parent, {10, 10, 60, 40});
    x_wgl_test_notifies_clear();
    on_app(0, [&] {
        ASSERT_EQ(x_wgl_show(parent, 1), WGLR_OK);
        ASSERT_EQ(x_wgl_show(child, 1), WGLR_OK);
        ASSERT_EQ(x_wgl_repaint(child, nullptr, TRUE), WGLR_OK);
    });
    uint32_t painted = WGL_TEST_NO_STATE;
    for (const WGL_TEST_MSG_T &m : log()) {
        if (m.h_widget == child && m.ui4_msg == WGL_MSG_PAINT) painted = static_cast<uint32_t>(m.z_param2);
    }
    ASSERT_NE(painted, WGL_TEST_NO_STATE) << "the child never painted";
    WGL_NOTIFY_T select{77, 0, 0x1234, 0};
    on_app(0, [&] {
        EXPECT_EQ(x_wgl_send_notify(parent, 77, child, &select), WGLR_OK);
        EXPECT_EQ(wgl_notify_parent_key(child, 0x55, 0), WGLR_OK);
    });
    WGL_TEST_NOTIFY_T got[4] = {};
    ASSERT_EQ(x_wgl_test_notifies_get(got, 4), 2u);
    EXPECT_EQ(got[0].ui4_seq + 1, got[1].ui4_seq);
    for (const WGL_TEST_NOTIFY_T &n : {got[0], got[1]}) {
        EXPECT_EQ(n.h_parent, parent);
        EXPECT_EQ(n.h_sender, child);
        EXPECT_EQ(n.ui4_sender_state, painted);
    }
    EXPECT_EQ(got[0].t_nfy.ui4_nc_code, 77u);
    EXPECT_EQ(got[0].t_nfy.ui4_key_code, 0x1234u);
    EXPECT_EQ(got[1].t_nfy.ui4_nc_code, WGL_NFY_KEY);
    EXPECT_EQ(got[1].t_nfy.ui4_key_code, 0x55u);
    x_wgl_test_notifies_clear();
    EXPECT_EQ(x_wgl_test_notifies_get(nullptr, 0), 0u);
}

}  // namespace
