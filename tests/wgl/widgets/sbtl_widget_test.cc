// test-labels: directfb threads
// test-program: sbtl  (the subtitle widget's family)
// The subtitle widget on the headless display: commands, the page flow in
// "sbtl_thread" against a page store that counts every callback, and the
// pages handed back exactly once, all from that thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include <cstring>
#include <memory>
#include <vector>

#include "handle_host.h"
#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "support/stack_probe.h"
#include "tests/wgl/widgets/kit_core_sync.h"
#include "tests/wgl/widgets/sbtl_env.h"
#include "wgl/wgl_test_app.h"
#include "wgl/wgl_tree.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_env_widget = ::testing::AddGlobalTestEnvironment(new SbtlEnv);

// The kit's page store (lock, get and unlock counted per page, every call
// from "sbtl_thread", a page's buffers freed when it is handed back), with
// the tests' pages: each region 8-bit, of one opaque colour.
class Store {
public:
    class Page {
    public:
        Page(WGL_TEST_STORE_T *s, uintptr_t page) : s_(s), page_(page) {}
        // vis_right 0: the region's width (used with kind 1).
        void add(uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t argb, uint8_t kind = 0,
                 int32_t vis_right = 0) {
            std::vector<uint8_t> px(static_cast<size_t>(w) * h, 1);
            std::vector<GL_COLOR_T> clut(256, GL_COLOR_T{});
            clut[1] = x_wgl_test_color(argb);
            WGL_SBTL_RGN_T g{};
            g.ui4_rgn_id = id;
            g.ui1_kind = kind;
            g.i4_x = x;
            g.i4_y = y;
            g.ui4_width = w;
            g.ui4_height = h;
            g.ui4_depth = WGL_SBTL_DEPTH_8BIT;
            g.pui1_pixels = px.data();
            g.pt_clut = clut.data();
            g.i4_vis_right = vis_right != 0 ? vis_right : static_cast<int32_t>(w);
            g.i4_vis_bottom = static_cast<int32_t>(h);
            ASSERT_EQ(x_wgl_test_sbtl_store_add_region(s_, page_, &g), 0);
        }

    private:
        WGL_TEST_STORE_T *s_;
        uintptr_t page_;
    };
    struct Pages {
        WGL_TEST_STORE_T *s;
        Page operator[](uintptr_t page) const { return Page(s, page); }
    };
    Store() : s_(x_wgl_test_store_create()), pages{s_} { EXPECT_NE(s_, nullptr); }
    ~Store() { x_wgl_test_store_destroy(s_); }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    int locks(uintptr_t page) const { return count(page, WGL_TEST_STORE_TAKES); }
    int gets(uintptr_t page) const { return count(page, WGL_TEST_STORE_GETS); }
    int unlocks(uintptr_t page) const { return count(page, WGL_TEST_STORE_HAND_BACK); }
    int faults() const { return static_cast<int>(x_wgl_test_store_faults(s_)); }
    int foreign() const { return static_cast<int>(x_wgl_test_store_foreign(s_)); }
    void answer(int32_t r) { x_wgl_test_store_set_take_answer(s_, r); }
    void endless() { x_wgl_test_sbtl_store_endless(s_, TRUE); }
    WGL_TEST_STORE_T *kit() const { return s_; }
    WGL_SBTL_CREATE_INFO_T info(uint32_t lw = 720, uint32_t lh = 576) {
        WGL_SBTL_CREATE_INFO_T ci{};
        x_wgl_test_sbtl_store_info(s_, lw, lh, &ci);
        return ci;
    }

private:
    int count(uintptr_t page, uint32_t kind) const { return static_cast<int>(x_wgl_test_store_count(s_, page, kind)); }
    WGL_TEST_STORE_T *s_;

public:
    Pages pages;
};

int32_t nfy(uint32_t, void *, void *) { return 0; }

const GL_RECT_T kCanvas{0, 0, 1280, 720};

class SbtlWidget : public ::testing::Test {
protected:
    void SetUp() override {
        faults_ = wgl_lock_check_faults();
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        c_ = tvmw::wgl::canvas_of(canvas_);
        ASSERT_NE(c_, nullptr);
        app_ = std::make_unique<WglTestApp>(nfy);
    }
    void TearDown() override {
        app_.reset();
        EXPECT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_sbtl_sync(10000), 0);
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
        (void)x_gl_obj_free(plane_);   // ours
        (void)x_gl_obj_free(screen_);  // ours
    }
    // Shown unless said otherwise. (With handles reused at once, a shown
    // widget's number goes to what the canvas's repaint takes when it is
    // destroyed; a hidden one's stays free.)
    HANDLE_T create(Store &s, GL_RECT_T r = GL_RECT_T{0, 0, 1280, 720}, uint32_t lw = 720, uint32_t lh = 576,
                    bool show = true) {
        ci_ = s.info(lw, lh);
        HANDLE_T h = NULL_HANDLE;
        int32_t ret = -99;
        app_->run([&] {
            ret = x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_SBTL, WGL_CONTENT_TYPE_SBTL, 0, &r, nullptr, 255,
                                      reinterpret_cast<uintptr_t>(&ci_), nullptr, &h);
            if (ret == WGLR_OK && show) (void)x_wgl_show(h, 0);
        });
        EXPECT_EQ(ret, WGLR_OK);
        return h;
    }
    void destroy(HANDLE_T h) {
        app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    // With handles reused at once, makes the next widget created get h's
    // number, free since h was destroyed: a creation takes two handles, the
    // engine's work surface first. False when it is not free.
    static bool next_widget_gets(HANDLE_T h) { return tvmw::test::next_handle_after(h, 1); }
    static int32_t cmd(HANDLE_T h, uint32_t code, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        return x_wgl_do_cmd(h, code, reinterpret_cast<void *>(p1), reinterpret_cast<void *>(p2));
    }
    void settle() {
        ASSERT_EQ(x_wgl_test_sbtl_sync(10000), 0);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    uint32_t pixel(int32_t x, int32_t y) { return x_wgl_test_pixel(c_->h_surf_front, x, y); }
    uint32_t faults_ = 0;
    HANDLE_T screen_ = NULL_HANDLE, plane_ = NULL_HANDLE, canvas_ = NULL_HANDLE;
    tvmw::wgl::Canvas *c_ = nullptr;
    std::unique_ptr<WglTestApp> app_;
    WGL_SBTL_CREATE_INFO_T ci_{};
};

TEST_F(SbtlWidget, PagesReplaceEachOtherAndGoBackOnce) {
    Store s;
    s.pages[1].add(1, 100, 0, 3, 2, 0xFFFF0000u);  // 177 .. 183 on the canvas
    s.pages[2].add(1, 200, 0, 3, 2, 0xFF00FF00u);
    HANDLE_T h = create(s);
    const uint32_t bg = pixel(180, 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 90000), 0);
    settle();
    EXPECT_EQ(pixel(177, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(182, 1), 0xFFFF0000u);
    EXPECT_EQ(s.locks(1), 1);
    EXPECT_EQ(s.gets(1), 2);  // one region, then "no more"
    EXPECT_EQ(s.unlocks(1), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 2, 90001), 0);
    settle();
    EXPECT_EQ(s.unlocks(1), 1);
    EXPECT_EQ(pixel(180, 0), bg);  // the old place repainted
    EXPECT_EQ(pixel(355, 0), 0xFF00FF00u);
    // 129: nothing to show; the page stays and no other callback is made.
    s.answer(WGL_SBTL_LOCK_NOTHING);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 3, 0), 0);
    settle();
    EXPECT_EQ(s.locks(3), 1);
    EXPECT_EQ(s.gets(3), 0);
    EXPECT_EQ(s.unlocks(2), 0);
    EXPECT_EQ(pixel(355, 0), 0xFF00FF00u);
    s.answer(-3);  // an error: likewise
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 3, 0), 0);
    settle();
    EXPECT_EQ(s.gets(3), 0);
    // An empty page replaces the shown one.
    s.answer(0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 4, 0), 0);
    settle();
    EXPECT_EQ(s.unlocks(2), 1);
    EXPECT_EQ(pixel(355, 0), bg);
    destroy(h);
    settle();
    EXPECT_EQ(s.unlocks(4), 1);  // the page on screen at destruction
    EXPECT_EQ(s.faults(), 0);
    EXPECT_EQ(s.foreign(), 0);
}

// The lock callback of the row below: the first call after arming leaves
// "sbtl_thread" as set, before it locks anything; the others lock.
enum class End { kReturn, kPthreadExit, kThreadExit, kCancel };
struct LockEnder {
    static std::atomic<End> e_end;
    static std::atomic<bool> b_armed;
    static WGL_SBTL_LOCK_PAGE_FCT_T pf_lock;
    static int32_t lock(uintptr_t z_page, void *pv_tag) {
        if (b_armed.exchange(false)) {
            if (e_end == End::kPthreadExit) pthread_exit(nullptr);
            if (e_end == End::kThreadExit) x_thread_exit();
            if (e_end == End::kCancel) {
                (void)pthread_cancel(pthread_self());
                pthread_testcancel();
            }
            return WGL_SBTL_LOCK_NOTHING;
        }
        return pf_lock(z_page, pv_tag);
    }
};
std::atomic<End> LockEnder::e_end{End::kReturn};
std::atomic<bool> LockEnder::b_armed{false};
WGL_SBTL_LOCK_PAGE_FCT_T LockEnder::pf_lock = nullptr;

// A page's lock callback that ends "sbtl_thread" (pthread_exit;
// x_thread_exit, the thread has a handle; a cancel) before it locks
// anything, beside the control that returns: that page is not shown, the
// next page is, on the same thread handle, and syncs are answered.
TEST_F(SbtlWidget, ALockCallbackThatEndsTheCoreThreadLeavesTheWidgetShowing) {
    for (End end : {End::kReturn, End::kPthreadExit, End::kThreadExit, End::kCancel}) {
        SCOPED_TRACE(static_cast<int>(end));
        Store s;
        s.pages[1].add(1, 100, 0, 3, 2, 0xFFFF0000u);
        s.pages[2].add(1, 200, 0, 3, 2, 0xFF00FF00u);
        ci_ = s.info();
        LockEnder::pf_lock = ci_.pf_lock_page;
        ci_.pf_lock_page = LockEnder::lock;
        LockEnder::e_end = end;
        LockEnder::b_armed = true;
        HANDLE_T h = NULL_HANDLE;
        int32_t ret = -99;
        GL_RECT_T r = kCanvas;
        app_->run([&] {
            ret = x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_SBTL, WGL_CONTENT_TYPE_SBTL, 0, &r, nullptr, 255,
                                      reinterpret_cast<uintptr_t>(&ci_), nullptr, &h);
            if (ret == WGLR_OK) (void)x_wgl_show(h, 0);
        });
        ASSERT_EQ(ret, WGLR_OK);
        const HANDLE_T h_thread = wgl_sbtl_core_thread();
        ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
        settle();
        EXPECT_FALSE(LockEnder::b_armed.load());
        ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 2, 0), 0);
        settle();
        EXPECT_EQ(s.locks(2), 1);
        EXPECT_EQ(pixel(355, 0), 0xFF00FF00u);
        EXPECT_EQ(wgl_sbtl_core_thread(), h_thread) << "the same thread handle";
        destroy(h);
        settle();
        EXPECT_EQ(s.unlocks(2), 1);
        EXPECT_EQ(s.faults(), 0);
    }
}

TEST_F(SbtlWidget, ClearHandsBackAndRepaints) {
    Store s;
    s.pages[1].add(1, 0, 0, 8, 8, 0xFF0000FFu);
    HANDLE_T h = create(s);
    const uint32_t bg = pixel(2, 2);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_CLEAR), 0);  // nothing shown: no callback
    settle();
    EXPECT_EQ(s.locks(1) + s.unlocks(1), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    settle();
    EXPECT_EQ(pixel(2, 2), 0xFF0000FFu);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_CLEAR), 0);
    settle();
    EXPECT_EQ(s.unlocks(1), 1);
    EXPECT_EQ(pixel(2, 2), bg);
    destroy(h);
    settle();
    EXPECT_EQ(s.unlocks(1), 1);  // not again at destruction
    EXPECT_EQ(s.foreign(), 0);
}

// A region the widget cannot show is skipped; the others are shown.
TEST_F(SbtlWidget, BadRegionSkipped) {
    Store s;
    s.pages[1].add(1, 0, 0, 8, 8, 0xFF0000FFu, 1, 9);  // visible right past its width
    s.pages[1].add(2, 360, 0, 8, 8, 0xFFFFFF00u);
    HANDLE_T h = create(s);
    const uint32_t bg = pixel(2, 2);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    settle();
    EXPECT_EQ(pixel(2, 2), bg);
    EXPECT_EQ(pixel(641, 2), 0xFFFFFF00u);
    destroy(h);
    settle();
}

// The region callback is asked for at most 256 regions: a region id is a
// byte.
TEST_F(SbtlWidget, NoRegionPast256) {
    Store s;
    s.pages[1].add(1, 0, 0, 4, 4, 0xFF0000FFu);
    s.endless();
    HANDLE_T h = create(s);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    settle();
    EXPECT_EQ(s.gets(1), 256);
    destroy(h);
    settle();
    EXPECT_EQ(s.unlocks(1), 1);
}

// Set logical display size: the next page is placed with it; the size the
// list already has clears the pending mark (the page keeps the old size).
TEST_F(SbtlWidget, LogicalSizeAndItsToggle) {
    Store s;
    s.pages[1].add(1, 10, 10, 4, 4, 0xFF0000FFu);
    s.pages[2].add(1, 10, 10, 4, 4, 0xFF00FF00u);
    HANDLE_T h = create(s, GL_RECT_T{0, 0, 720, 576});
    WGL_SBTL_LOGI_SZ_T sz{360, 288};
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SET_LOGI_SIZE, reinterpret_cast<uintptr_t>(&sz)), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    settle();
    EXPECT_EQ(pixel(20, 20), 0xFF0000FFu);
    EXPECT_EQ(pixel(27, 27), 0xFF0000FFu);
    const uint32_t bg = pixel(100, 100);
    // Twice the same size: the second clears the mark set by the first, so
    // the engine keeps drawing with the size it has while the list placed
    // the page's regions with the new one.
    WGL_SBTL_LOGI_SZ_T big{720, 576};
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SET_LOGI_SIZE, reinterpret_cast<uintptr_t>(&big)), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SET_LOGI_SIZE, reinterpret_cast<uintptr_t>(&big)), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 2, 0), 0);
    settle();
    EXPECT_EQ(pixel(10, 10), 0xFF00FF00u);
    EXPECT_EQ(pixel(13, 13), 0xFF00FF00u);
    EXPECT_EQ(pixel(20, 20), bg);
    WGL_SBTL_LOGI_SZ_T zero{0, 288};
    EXPECT_EQ(cmd(h, WGL_CMD_SBTL_SET_LOGI_SIZE, reinterpret_cast<uintptr_t>(&zero)), -1);
    destroy(h);
    settle();
}

TEST_F(SbtlWidget, CommandsChecked) {
    Store s;
    HANDLE_T h = create(s);
    const struct {
        uint32_t code;
        int32_t r;
    } cases[] = {{0x10002803, -7},
                 {0x20002800, 0},
                 {0x00002800, -7},
                 {0x10000C00, -7},
                 {WGL_CMD_COMMON_SET_COLOR, 0},
                 {WGL_CMD_COMMON_GET_IMAGE, 0},
                 {WGL_CMD_COMMON_SET_TEXT_DIR, -7}};
    for (const auto &k : cases) EXPECT_EQ(cmd(h, k.code), k.r) << std::hex << k.code;
    uint32_t v = 0;
    EXPECT_EQ(cmd(h, WGL_CMD_COMMON_SET_APP_DATA, 0x1234), 0);
    EXPECT_EQ(cmd(h, WGL_CMD_COMMON_GET_APP_DATA, reinterpret_cast<uintptr_t>(&v)), 0);
    EXPECT_EQ(v, 0x1234u);
    destroy(h);
    settle();
}

TEST_F(SbtlWidget, GivenUpSyncReleasesNoSemaphoreOfAnother) {
    given_up_sync_releases_no_semaphore_of_another(
        {x_wgl_test_sbtl_pause, x_wgl_test_sbtl_resume, x_wgl_test_sbtl_sync});
}

TEST_F(SbtlWidget, ALateUnlockOfItsHandleValueIsNoAnswer) {
    tvmw::test::late_unlock_of_its_handle_value_is_no_answer(
        {x_wgl_test_sbtl_pause, x_wgl_test_sbtl_resume, x_wgl_test_sbtl_sync});
}

// A page queued for a widget that is then destroyed never reaches the
// widget created after it, on a handle of its own or on the same one.
TEST_F(SbtlWidget, QueuedPageOfADestroyedWidgetIsDropped) {
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "handles reused at once" : "rotating handles");
        HandleMode mode(reuse);
        Store s1, s2;
        s1.pages[1].add(1, 0, 0, 4, 4, 0xFF0000FFu);
        s2.pages[1].add(1, 0, 0, 4, 4, 0xFF00FF00u);
        HANDLE_T h1 = create(s1, kCanvas, 720, 576, false);
        const uint32_t bg = pixel(2, 2);
        ASSERT_EQ(x_wgl_test_sbtl_pause(), 0);
        ASSERT_EQ(cmd(h1, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
        ASSERT_EQ(cmd(h1, WGL_CMD_SBTL_CLEAR), 0);
        WGL_SBTL_LOGI_SZ_T sz{360, 288};
        ASSERT_EQ(cmd(h1, WGL_CMD_SBTL_SET_LOGI_SIZE, reinterpret_cast<uintptr_t>(&sz)), 0);
        destroy(h1);
        if (reuse) {
            ASSERT_TRUE(next_widget_gets(h1));
        }
        HANDLE_T h2 = create(s2);
        if (reuse) {
            EXPECT_EQ(h2, h1) << "the handle was handed out again";
        }
        ASSERT_EQ(x_wgl_test_sbtl_resume(), 0);
        settle();
        EXPECT_EQ(s1.locks(1), 0);
        EXPECT_EQ(s2.locks(1), 0);
        EXPECT_EQ(pixel(2, 2), bg);
        // The successor's own page: placed with its own logical size, not
        // the one queued for its predecessor.
        ASSERT_EQ(cmd(h2, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
        settle();
        EXPECT_EQ(s2.locks(1), 1);
        EXPECT_EQ(pixel(2, 2), 0xFF00FF00u);
        EXPECT_EQ(pixel(8, 2), bg);  // 4 logical pixels of 720 are 7 of 1280
        destroy(h2);
        settle();
        EXPECT_EQ(s2.unlocks(1), 1);
        EXPECT_EQ(s1.faults() + s2.faults() + s1.foreign() + s2.foreign(), 0);
    }
}

// A page queued for a widget that is then destroyed, and a widget of
// another type made next: on the freed value (a host that hands it out
// again at once) or on another (the control). The page is never locked and
// nothing of the other widget is read as a subtitle widget's.
TEST_F(SbtlWidget, QueuedPageWhenAnotherTypeTakesTheValue) {
    for (const bool reuse : {false, true}) {
        for (int attempt = 0;; ++attempt) {
            SCOPED_TRACE(reuse ? "handles reused at once" : "rotating handles");
            HandleMode mode(reuse);
            Store s1;
            s1.pages[1].add(1, 0, 0, 4, 4, 0xFF0000FFu);
            const HANDLE_T h1 = create(s1, kCanvas, 720, 576, false);
            ASSERT_EQ(x_wgl_test_sbtl_pause(), 0);
            EXPECT_EQ(cmd(h1, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
            EXPECT_EQ(cmd(h1, WGL_CMD_SBTL_CLEAR), 0);
            destroy(h1);
            auto make = [&] { return tvmw::test::make_frame(*app_, canvas_); };
            const HANDLE_T h2 = reuse ? tvmw::test::made_on_value(h1, make, [&](HANDLE_T h) { destroy(h); }) : make();
            ASSERT_EQ(x_wgl_test_sbtl_resume(), 0);
            settle();
            EXPECT_EQ(s1.locks(1), 0);
            EXPECT_EQ(s1.faults() + s1.foreign(), 0);
            destroy(h2);
            settle();
            const bool taken = !reuse || h2 == h1;
            if (taken || attempt == tvmw::test::kValueAttempts) {
                EXPECT_TRUE(taken) << "the value was never handed out again";
                break;
            }
        }
    }
}

// A page being read when its widget goes and the handle is handed out
// again at once: the page goes back to its own host (locked, never taken)
// and the successor neither shows it nor hears of it.
TEST_F(SbtlWidget, PageInFlightWhenTheHandleIsReused) {
    HandleMode mode(true);
    Store s1, s2;
    s1.pages[1].add(1, 0, 0, 4, 4, 0xFF0000FFu);
    HANDLE_T h1 = create(s1, kCanvas, 720, 576, false);
    const uint32_t bg = pixel(2, 2);
    x_wgl_test_store_latch(s1.kit(), TRUE);  // "sbtl_thread" held in the region callback
    ASSERT_EQ(cmd(h1, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    ASSERT_EQ(x_wgl_test_store_latch_wait(s1.kit(), 10000), 0);
    destroy(h1);
    ASSERT_TRUE(next_widget_gets(h1));
    HANDLE_T h2 = create(s2);
    EXPECT_EQ(h2, h1) << "the handle was handed out again";
    x_wgl_test_store_latch(s1.kit(), FALSE);
    settle();
    EXPECT_EQ(s1.locks(1), 1);
    EXPECT_EQ(s1.unlocks(1), 1);
    EXPECT_EQ(s2.locks(1), 0);
    EXPECT_EQ(pixel(2, 2), bg);
    destroy(h2);
    settle();
    EXPECT_EQ(s2.unlocks(1), 0);
    EXPECT_EQ(s1.faults() + s1.foreign(), 0);
}

// Pages queued, a destruction and paints racing with them; half the rounds
// with handles reused at once, the widget hidden and its successor on the
// same handle: every
// page that was locked goes back exactly once, from "sbtl_thread", and
// none reaches the successor.
TEST_F(SbtlWidget, ExactlyOnceUnderAStorm) {
    for (int round = 0; round < loop_count(20); ++round) {
        const bool reuse = round % 2 == 1;
        HandleMode mode(reuse);
        Store s, next;
        for (uintptr_t p = 1; p <= 12; ++p) {
            s.pages[p].add(static_cast<uint32_t>(p % 3), static_cast<int32_t>(p * 20), 0, 8, 8,
                           0xFF000000u | static_cast<uint32_t>(p));
            next.pages[p].add(1, 0, 0, 8, 8, 0xFFFFFFFFu);
        }
        HANDLE_T h = create(s, kCanvas, 720, 576, !reuse);
        ASSERT_EQ(x_wgl_test_sbtl_pause(), 0);
        for (uintptr_t p = 1; p <= 12; ++p) ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, p, 0), 0);
        ASSERT_EQ(x_wgl_test_sbtl_resume(), 0);
        for (int i = 0; i < 4; ++i) (void)x_wgl_repaint(h, nullptr, FALSE);  // queued to "wm_thread"
        destroy(h);
        if (reuse) {
            EXPECT_TRUE(next_widget_gets(h)) << "round " << round;
        }
        HANDLE_T successor = create(next);
        settle();
        for (uintptr_t p = 1; p <= 12; ++p) {
            EXPECT_EQ(s.unlocks(p), s.locks(p)) << "page " << p << " round " << round;
            EXPECT_EQ(next.locks(p), 0) << "page " << p << " round " << round;
        }
        EXPECT_EQ(s.faults(), 0);
        EXPECT_EQ(s.foreign(), 0);
        destroy(successor);
        settle();
    }
}

// The reference script: pages of 2-, 4- and 8-bit regions and a swap on a
// 1280 x 720 widget; then how deep "sbtl_thread" has used its stack. The
// OS layer gives every thread its default stack; the figure shows what a
// smaller one would have to hold.
TEST_F(SbtlWidget, CoreThreadStackStaysShallow) {
    Store s;
    for (uintptr_t p = 1; p <= 3; ++p) {
        s.pages[p].add(1, 40, 400, 200, 40, 0xFFFFFFFFu);
        s.pages[p].add(2, 300, 480, 120, 40, 0xFF00FFFFu);
        s.pages[p].add(static_cast<uint32_t>(2 + p), static_cast<int32_t>(100 * p), 520, 300, 30, 0xFFFF00FFu);
    }
    HANDLE_T h = create(s);
    for (uintptr_t p = 1; p <= 3; ++p) ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, p, 0), 0);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_CLEAR), 0);
    settle();
    ASSERT_NO_FATAL_FAILURE(expect_shallow_stack(wgl_sbtl_core_thread(), "sbtl_thread"));
    destroy(h);
    settle();
    EXPECT_EQ(s.faults(), 0);
}

// A resize re-places the page on screen and gives the list being filled
// the new size too: the next page lands where the engine draws it.
TEST_F(SbtlWidget, ResizeReachesTheNextPage) {
    Store s;
    s.pages[1].add(1, 100, 0, 3, 2, 0xFFFF0000u);
    s.pages[2].add(2, 200, 10, 4, 2, 0xFF00FF00u);
    HANDLE_T h = create(s);
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 1, 0), 0);
    settle();
    EXPECT_EQ(pixel(177, 0), 0xFFFF0000u);
    GL_RECT_T small{0, 0, 720, 576};
    app_->run([&] { EXPECT_EQ(x_wgl_move(h, &small, 1), WGLR_OK); });
    settle();
    EXPECT_EQ(pixel(100, 0), 0xFFFF0000u);  // the page on screen, one to one now
    ASSERT_EQ(cmd(h, WGL_CMD_SBTL_SHOW_PAGE, 2, 0), 0);
    settle();
    EXPECT_EQ(pixel(200, 10), 0xFF00FF00u);
    EXPECT_EQ(pixel(203, 11), 0xFF00FF00u);
    destroy(h);
    settle();
}

// The kit's page store itself: counts per page, a hand-back beyond the
// takes is a fault, a call from another thread than the expected one is
// foreign, regions are copies in buffers of the store's, and the latch
// answers -9 when nobody is held.
TEST(SbtlKitStore, CountsFaultsAndCopies) {
    WGL_TEST_STORE_T *s = x_wgl_test_store_create();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(x_wgl_test_store_take(s, 1), 0);
    x_wgl_test_store_set_take_answer(s, WGL_SBTL_LOCK_NOTHING);
    EXPECT_EQ(x_wgl_test_store_take(s, 1), WGL_SBTL_LOCK_NOTHING);
    x_wgl_test_store_hand_back(s, 1);
    x_wgl_test_store_hand_back(s, 1);
    EXPECT_EQ(x_wgl_test_store_faults(s), 0u);
    x_wgl_test_store_hand_back(s, 1);  // a third time
    x_wgl_test_store_hand_back(s, 2);  // never taken
    EXPECT_EQ(x_wgl_test_store_faults(s), 2u);
    EXPECT_EQ(x_wgl_test_store_count(s, 1, WGL_TEST_STORE_TAKES), 2u);
    EXPECT_EQ(x_wgl_test_store_count(s, 1, WGL_TEST_STORE_HAND_BACK), 3u);
    EXPECT_EQ(x_wgl_test_store_count(s, 3, WGL_TEST_STORE_GETS), 0u);
    EXPECT_EQ(x_wgl_test_store_foreign(s), 0u);  // no thread expected: any will do
    WGL_SBTL_CREATE_INFO_T ci{};
    x_wgl_test_sbtl_store_info(s, 720, 576, &ci);  // expects "sbtl_thread" from now on
    EXPECT_EQ(ci.pf_lock_page(5, ci.pv_lock_tag), WGL_SBTL_LOCK_NOTHING);
    EXPECT_EQ(x_wgl_test_store_foreign(s), 1u);
    std::vector<uint8_t> px(3 * 2, 1);  // 8-bit, 3 x 2
    std::vector<GL_COLOR_T> clut(256, GL_COLOR_T{});
    WGL_SBTL_RGN_T g{};
    g.ui4_rgn_id = 7;
    g.ui4_width = 3;
    g.ui4_height = 2;
    g.ui4_depth = WGL_SBTL_DEPTH_8BIT;
    EXPECT_EQ(x_wgl_test_sbtl_store_add_region(s, 5, &g), WGLR_INV_ARG);  // no pixels
    g.pui1_pixels = px.data();
    g.pt_clut = clut.data();
    ASSERT_EQ(x_wgl_test_sbtl_store_add_region(s, 5, &g), 0);
    WGL_SBTL_RGN_T out{};
    ASSERT_EQ(ci.pf_get_rgn(5, ci.pv_get_rgn_tag, 0, &out), 0);
    EXPECT_EQ(out.ui4_rgn_id, 7u);
    EXPECT_NE(out.pui1_pixels, px.data());  // the store's copy
    EXPECT_EQ(std::memcmp(out.pui1_pixels, px.data(), px.size()), 0);
    EXPECT_EQ(ci.pf_get_rgn(5, ci.pv_get_rgn_tag, 1, &out), 1);  // no more
    x_wgl_test_sbtl_store_endless(s, TRUE);
    EXPECT_EQ(ci.pf_get_rgn(5, ci.pv_get_rgn_tag, 300, &out), 0);
    EXPECT_EQ(x_wgl_test_store_count(s, 5, WGL_TEST_STORE_GETS), 3u);
    EXPECT_EQ(x_wgl_test_store_latch_wait(s, 1), WGLR_OS_FAILED);
    x_wgl_test_store_destroy(s);
}

// The create slot: the canvas mode must be a palette mode exactly when the
// shared palette is configured; the sizes and callbacks are required.
TEST(SbtlCreate, Checks) {
    const WGL_WIDGET_INTF_T *intf = nullptr;
    ASSERT_EQ(wgl_query_comp_intf(WGL_WIDGET_TYPE_SBTL, &intf), WGLR_OK);
    Store s;
    WGL_SBTL_CREATE_INFO_T ci = s.info();
    GL_RECT_T r{0, 0, 1280, 720};
    WGL_CREATE_INFO_T w{};
    w.ui4_content_type = WGL_CONTENT_TYPE_SBTL;
    w.pt_rect = &r;
    w.e_canvas_clr_mode = GL_COLORMODE_ARGB_CLUT8;
    w.z_create_param = reinterpret_cast<uintptr_t>(&ci);
    void *pv = nullptr;
    EXPECT_EQ(intf->pf_inst_create(&pv, &w), -32);  // a palette canvas without the shared palette
    const WGL_SBTL_INIT_T shared{WGL_SBTL_INIT_FLAG_SHARED_PALETTE, GL_COLORMODE_ARGB_CLUT8, 16, 79};
    const WGL_SBTL_INIT_T plain{0, GL_COLORMODE_ARGB8888, 0, 0};
    const WGL_SBTL_INIT_T bad_last{WGL_SBTL_INIT_FLAG_SHARED_PALETTE, GL_COLORMODE_ARGB_CLUT8, 16, 78};
    const WGL_SBTL_INIT_T bad_flags{4, GL_COLORMODE_ARGB8888, 0, 0};
    EXPECT_EQ(x_wgl_sbtl_init(&bad_last), -1);
    EXPECT_EQ(x_wgl_sbtl_init(&bad_flags), -1);
    ASSERT_EQ(x_wgl_sbtl_init(&shared), 0);
    w.e_canvas_clr_mode = GL_COLORMODE_ARGB4444;
    EXPECT_EQ(intf->pf_inst_create(&pv, &w), -32);  // the shared palette on a colour canvas
    ASSERT_EQ(x_wgl_sbtl_init(&plain), 0);
    w.e_canvas_clr_mode = GL_COLORMODE_ARGB8888;
    struct Case {
        const char *what;
        uint32_t lw, lh;
        GL_RECT_T rect;
        bool no_cb;
    };
    const Case cases[] = {{"logical width 0", 0, 576, {0, 0, 10, 10}, false},
                          {"logical height 0", 720, 0, {0, 0, 10, 10}, false},
                          {"logical width over 16 bits", 65536, 576, {0, 0, 10, 10}, false},
                          {"empty rectangle", 720, 576, {10, 0, 10, 10}, false},
                          {"no callback", 720, 576, {0, 0, 10, 10}, true}};
    for (const Case &k : cases) {
        ci = s.info(k.lw, k.lh);
        if (k.no_cb) ci.pf_get_rgn = nullptr;
        r = k.rect;
        EXPECT_EQ(intf->pf_inst_create(&pv, &w), -1) << k.what;
    }
    w.z_create_param = 0;
    EXPECT_EQ(intf->pf_inst_create(&pv, &w), -1);
    ci = s.info();
    r = GL_RECT_T{0, 0, 1280, 720};
    w.z_create_param = reinterpret_cast<uintptr_t>(&ci);
    ASSERT_EQ(intf->pf_inst_create(&pv, &w), 0);
    EXPECT_EQ(intf->pf_inst_destroy(pv), 0);
}

}  // namespace
