// test-labels: directfb threads
// test-program: cccore  the caption core: surface pool, queue, thread and timers
// The caption core's queue, thread and timers under the kit's fences, with
// a stand-in caption widget (type 972) whose executor logs and answers, and
// a parent that records notifications 9 and 10.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "support/loop_count.h"
#include "support/stack_probe.h"
#include "tests/support/fresh_process.h"
#include "tests/wgl/wgl_test_app.h"
#include "tests/wgl/widgets/cccore_env.h"
#include "tests/wgl/widgets/kit_core_sync.h"
#include "x_thread.h"
#include "x_wgl_util.h"

namespace {

using namespace tvmw::test;

constexpr HANDLE_TYPE_T kParentType = 979;
constexpr uint32_t kCmd = 0x10001C24;  // write text: any queued command serves

struct Exec {
    HANDLE_T h_widget;
    uint32_t ui4_code;
    uint16_t ui2_seq;
    uint32_t ui4_q1;
    uint32_t ui4_len;
    bool b_core_thread;
};
struct Nfy {
    HANDLE_T h_parent;
    WGL_CC_NFY_T t;
};

// What the stand-ins saw; the executor answers its message's q2.
struct Log {
    std::mutex mu;
    std::vector<Exec> execs;
    std::vector<Nfy> nfys;
    std::map<HANDLE_T, int> flashes;
    std::atomic<int32_t> i4_parent_answer{0};
    std::map<HANDLE_T, int32_t> flash_answer;
    // Set: the parent's handler of notification 9 posts once more from the core thread.
    std::atomic<bool> b_repost{false};
    std::atomic<int32_t> i4_repost_result{0};
    std::map<HANDLE_T, uint32_t> gen;  // the stand-in's generation per handle
    std::atomic<int> stale{0};
    void clear() {
        std::lock_guard<std::mutex> g(mu);
        execs.clear();
        nfys.clear();
        flashes.clear();
        flash_answer.clear();
    }
    std::vector<Exec> exec_list() {
        std::lock_guard<std::mutex> g(mu);
        return execs;
    }
    std::vector<Nfy> nfy_list() {
        std::lock_guard<std::mutex> g(mu);
        return nfys;
    }
    int flash_count(HANDLE_T h) {
        std::lock_guard<std::mutex> g(mu);
        return flashes.count(h) != 0 ? flashes[h] : 0;
    }
};
Log g_log;

bool on_core_thread() {
    HANDLE_T self = NULL_HANDLE;
    return x_thread_self(&self) == OSR_OK && self == wgl_cccore_thread();
}

constexpr uint32_t kBarrier = 0xB0;
std::atomic<bool> g_barrier{false};

// A command with this first parameter leaves "cccore_thread" as set, as a
// widget's executor run there may: returns, ends the thread or cancels it.
constexpr uint32_t kEndThread = 0xE0;
enum class End { kReturn, kPthreadExit, kThreadExit, kCancel };
std::atomic<End> g_end{End::kReturn};

void end_thread() {
    if (g_end == End::kPthreadExit) pthread_exit(nullptr);
    if (g_end == End::kThreadExit) x_thread_exit();
    if (g_end == End::kCancel) {
        (void)pthread_cancel(pthread_self());
        pthread_testcancel();
    }
}

int32_t stub_exec(HANDLE_T h, const WGL_CCCORE_MSG_T *m) {
    if (m->ui4_q1 == kBarrier) {
        g_barrier = true;
        return 0;
    }
    if (m->ui4_q1 == kEndThread) {
        {
            std::lock_guard<std::mutex> g(g_log.mu);
            g_log.execs.push_back(Exec{h, m->ui4_code, m->ui2_seq, m->ui4_q1, m->ui4_len, on_core_thread()});
        }
        end_thread();
        return 0;
    }
    std::lock_guard<std::mutex> g(g_log.mu);
    g_log.execs.push_back(Exec{h, m->ui4_code, m->ui2_seq, m->ui4_q1, m->ui4_len, on_core_thread()});
    // A payload that names a generation must reach that generation's widget.
    if (m->ui4_len == 4) {
        uint32_t gen = 0;
        std::memcpy(&gen, m->aui1_payload, 4);
        auto it = g_log.gen.find(h);
        if (it == g_log.gen.end() || it->second != gen) ++g_log.stale;
    }
    return static_cast<int32_t>(m->ui4_q2);
}

int32_t stub_flash(HANDLE_T h) {
    std::lock_guard<std::mutex> g(g_log.mu);
    ++g_log.flashes[h];
    if (!on_core_thread()) ++g_log.stale;
    return g_log.flash_answer.count(h) != 0 ? g_log.flash_answer[h] : 0;
}

int32_t inst_create(void **ppv, const WGL_CREATE_INFO_T *) {
    *ppv = x_mem_alloc(4);
    return *ppv != nullptr ? 0 : WGLR_OUT_OF_MEMORY;
}
int32_t inst_destroy(void *pv) {
    x_mem_free(pv);
    return 0;
}
std::atomic<uint32_t> g_gen{0};
int32_t cc_proc(HANDLE_T h, uint32_t msg, void *, void *) {
    if (msg == WGL_MSG_CREATE) {
        {
            std::lock_guard<std::mutex> g(g_log.mu);
            g_log.gen[h] = ++g_gen;
        }
        return wgl_cccore_create_cc(h);
    }
    // The generation stays after destruction: only a later widget under the
    // same handle changes it.
    if (msg == WGL_MSG_DESTROY) return wgl_cccore_destroy_cc(h);
    return 0;
}
int32_t parent_proc(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
    if (msg != WGL_MSG_NOTIFY || p2 == nullptr) return 0;
    Nfy n{h, {}};
    std::memcpy(&n.t, p2, sizeof n.t);
    {
        std::lock_guard<std::mutex> g(g_log.mu);
        g_log.nfys.push_back(n);
    }
    if (n.t.ui4_nc_code == WGL_NFY_CC_CMD_DONE && g_log.b_repost.exchange(false))
        g_log.i4_repost_result =
            wgl_cccore_post_msg(static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(p1)), WGL_CCCORE_MSG_KIND_CMD, kCmd,
                                7, static_cast<uint32_t>(-21), nullptr, 0, WGL_CCCORE_PRI_NORMAL);
    return g_log.i4_parent_answer.load();
}

const WGL_WIDGET_INTF_T kCcStub{inst_create, inst_destroy, cc_proc, 0};
const WGL_WIDGET_INTF_T kParentStub{inst_create, inst_destroy, parent_proc, 0};

int32_t app_nfy(uint32_t, void *, void *) { return 0; }

class CcCore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool b_done = false;
        if (b_done) return;
        b_done = true;
        ASSERT_EQ(wgl_register_comp_intf(kParentType, &kParentStub), 0);
    }
    void SetUp() override {
        cc_type_use(&kCcStub);
        wgl_cccore_set_exec(stub_exec, stub_flash);
        faults_ = wgl_lock_check_faults();
        g_log.clear();
        g_log.i4_parent_answer = 0;
        g_log.stale = 0;
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        app_ = std::make_unique<WglTestApp>(app_nfy);
        parent_ = create(canvas_, kParentType);
    }
    void TearDown() override {
        cc_tear_down(app_, faults_, plane_, screen_);
        EXPECT_EQ(g_log.stale.load(), 0);
    }
    HANDLE_T create(HANDLE_T parent, HANDLE_TYPE_T type) {
        HANDLE_T h = NULL_HANDLE;
        int32_t r = -99;
        const GL_RECT_T rc{0, 0, 64, 32};
        app_->run([&] { r = x_wgl_create_widget(parent, type, 0, 0, &rc, nullptr, 255, 0, nullptr, &h); });
        EXPECT_EQ(r, WGLR_OK);
        return h;
    }
    HANDLE_T caption() { return create(parent_, WGL_WIDGET_TYPE_CC); }
    void destroy(HANDLE_T h) {
        app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    static int32_t post(HANDLE_T h, uint32_t q1, int32_t answer = 0, uint8_t pri = WGL_CCCORE_PRI_NORMAL,
                        uint32_t code = kCmd) {
        return wgl_cccore_post_msg(h, WGL_CCCORE_MSG_KIND_CMD, code, q1, static_cast<uint32_t>(answer), nullptr, 0,
                                   pri);
    }
    static void hold() { cc_hold(); }
    static void release() { cc_release(); }
    uint32_t faults_ = 0;
    HANDLE_T screen_ = NULL_HANDLE, plane_ = NULL_HANDLE, canvas_ = NULL_HANDLE, parent_ = NULL_HANDLE;
    std::unique_ptr<WglTestApp> app_;
};

TEST_F(CcCore, PrioritiesAndNotifications) {
    HANDLE_T w = caption();
    hold();
    const int32_t s200 = post(w, 200, -3, 200);
    const int32_t s150 = post(w, 150, 0, 150);
    const int32_t s130 = post(w, 130, -7, 130);
    ASSERT_GE(s200, 128);
    EXPECT_EQ(s150, s200 + 1);
    EXPECT_EQ(s130, s200 + 2);
    EXPECT_TRUE(g_log.exec_list().empty());
    release();
    const auto ex = g_log.exec_list();
    ASSERT_EQ(ex.size(), 3u);
    EXPECT_EQ(ex[0].ui4_q1, 130u);
    EXPECT_EQ(ex[1].ui4_q1, 150u);
    EXPECT_EQ(ex[2].ui4_q1, 200u);
    for (const Exec &e : ex) {
        EXPECT_TRUE(e.b_core_thread);
        EXPECT_EQ(e.h_widget, w);
    }
    EXPECT_EQ(ex[0].ui2_seq, s130);
    const auto n = g_log.nfy_list();
    ASSERT_EQ(n.size(), 3u);
    const int32_t seqs[3] = {s130, s150, s200}, results[3] = {-7, 0, -3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(n[i].h_parent, parent_);
        EXPECT_EQ(n[i].t.ui4_nc_code, WGL_NFY_CC_CMD_DONE);
        EXPECT_EQ(n[i].t.ui2_seq, seqs[i]);
        EXPECT_EQ(n[i].t.h_widget, w);
        EXPECT_EQ(n[i].t.i4_result, results[i]);
    }
}

// A command whose executor ends "cccore_thread" (pthread_exit; x_thread_exit,
// the thread has a handle; a cancel), beside the control that returns: the
// next command runs on the thread the core names, and a sync is answered.
TEST_F(CcCore, AnExecutorThatEndsTheCoreThreadLeavesTheCoreServing) {
    HANDLE_T w = caption();
    for (End end : {End::kReturn, End::kPthreadExit, End::kThreadExit, End::kCancel}) {
        SCOPED_TRACE(static_cast<int>(end));
        g_end = end;
        g_log.clear();
        const HANDLE_T h_thread = wgl_cccore_thread();
        ASSERT_GE(post(w, kEndThread), 128);
        ASSERT_GE(post(w, 21), 128);
        EXPECT_EQ(x_wgl_test_cc_sync(10000), 0);
        const auto ex = g_log.exec_list();
        ASSERT_EQ(ex.size(), 2u);
        EXPECT_EQ(ex[1].ui4_q1, 21u);
        for (const Exec &e : ex) EXPECT_TRUE(e.b_core_thread);
        EXPECT_EQ(wgl_cccore_thread(), h_thread) << "the same thread handle";
    }
    g_end = End::kReturn;
}

TEST_F(CcCore, PayloadLimits) {
    HANDLE_T w = caption();
    uint8_t bytes[130] = {};
    EXPECT_EQ(wgl_cccore_post_msg(w, 1, kCmd, 0, 0, bytes, 127, 200), WGLR_BUF_TOO_SMALL);
    hold();
    EXPECT_GE(wgl_cccore_post_msg(w, 1, kCmd, 1, 0, bytes, 126, 200), 128);
    EXPECT_GE(wgl_cccore_post_msg(w, 1, kCmd, 2, 0, nullptr, 20, 200), 128);  // no payload: length 0
    release();
    const auto ex = g_log.exec_list();
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[0].ui4_len, 126u);
    EXPECT_EQ(ex[1].ui4_len, 0u);
}

// Posted from the parent's handler of notification 9 (in the core thread),
// a command runs at once: its result comes back, it carries sequence 0 and
// no notification follows.
TEST_F(CcCore, PostFromCoreThreadRunsAtOnce) {
    HANDLE_T w = caption();
    g_log.b_repost = true;
    ASSERT_GE(post(w, 1, 5), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(g_log.i4_repost_result.load(), -21);
    const auto ex = g_log.exec_list();
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[1].ui4_q1, 7u);
    EXPECT_EQ(ex[1].ui2_seq, 0);
    EXPECT_EQ(g_log.nfy_list().size(), 1u);
}

// 256 messages waiting: the next post sends notification 10 and answers
// -10 whatever the parent answers to it, and that command never runs. Clearing the queue drops
// the rest without notifications.
TEST_F(CcCore, FullQueueAndClear) {
    HANDLE_T w = caption();
    hold();
    for (int i = 0; i < 256; ++i) {
        ASSERT_GE(post(w, static_cast<uint32_t>(i)), 128) << i;
    }
    EXPECT_EQ(wgl_cccore_get_queued_cmd_num(), 256);
    EXPECT_EQ(wgl_cccore_is_too_many_queued_cmds(255), 1);
    EXPECT_EQ(wgl_cccore_is_too_many_queued_cmds(256), 0);
    g_log.i4_parent_answer = 4321;
    EXPECT_EQ(post(w, 999), -10);
    auto n = g_log.nfy_list();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].t.ui4_nc_code, WGL_NFY_CC_QUEUE_FULL);
    EXPECT_EQ(n[0].h_parent, parent_);
    // A tick finds no parent for its null widget.
    EXPECT_EQ(wgl_cccore_post_msg(NULL_HANDLE, 2, 3, 0, 0, nullptr, 0, 150), WGLR_INV_HANDLE);
    EXPECT_EQ(wgl_cccore_clear_queue(), 0);
    EXPECT_EQ(wgl_cccore_get_queued_cmd_num(), 0);
    release();
    EXPECT_TRUE(g_log.exec_list().empty());
    EXPECT_EQ(g_log.nfy_list().size(), 1u);
}

// A sync meeting a full queue waits for room, up to its time-out, rather
// than failing at once: a test's posters may have filled the queue.
TEST_F(CcCore, SyncWaitsOutAFullQueue) {
    HANDLE_T w = caption();
    hold();
    int n = 0;
    while (n < 300 && post(w, 1000 + static_cast<uint32_t>(n)) >= 128) ++n;  // no barrier among them
    ASSERT_EQ(wgl_cccore_get_queued_cmd_num(), 256);
    ASSERT_EQ(x_wgl_test_cc_resume(), 0);
    EXPECT_EQ(x_wgl_test_cc_sync(10000), 0);  // most often the queue is still full here
    EXPECT_EQ(g_log.exec_list().size(), static_cast<size_t>(n));
}

TEST_F(CcCore, GivenUpSyncReleasesNoSemaphoreOfAnother) {
    given_up_sync_releases_no_semaphore_of_another({x_wgl_test_cc_pause, x_wgl_test_cc_resume, x_wgl_test_cc_sync});
}

TEST_F(CcCore, ALateUnlockOfItsHandleValueIsNoAnswer) {
    late_unlock_of_its_handle_value_is_no_answer({x_wgl_test_cc_pause, x_wgl_test_cc_resume, x_wgl_test_cc_sync});
}

// A sync whose message a clear of the queue takes away can no longer be
// answered by the thread: its waiter is told -9 at once, not after its
// whole time-out.
TEST_F(CcCore, SyncWhoseMessageAClearTookAnswersAtOnce) {
    hold();
    std::future<int32_t> waiter = std::async(std::launch::async, [] { return x_wgl_test_cc_sync(30000); });
    const bool b_queued = wait_until([] { return wgl_cccore_get_queued_cmd_num() == 1; });
    EXPECT_EQ(wgl_cccore_clear_queue(), 0);
    // The deadline only tells a hang.
    const bool b_answered = waiter.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release();
    ASSERT_TRUE(b_queued);
    EXPECT_TRUE(b_answered) << "the sync waited out its time-out";
    EXPECT_EQ(waiter.get(), WGLR_OS_FAILED);
}

// Commands of a widget destroyed while they wait run not at all, and none
// reaches the widget its handle may name next.
TEST_F(CcCore, DestroyedWidgetRunsNothing) {
    HANDLE_T a = caption();
    HANDLE_T b = caption();
    hold();
    ASSERT_GE(post(a, 1), 128);
    ASSERT_GE(post(b, 2), 128);
    ASSERT_GE(post(a, 3), 128);
    destroy(a);
    // b's handle registered again, as a reused handle would be.
    ASSERT_EQ(wgl_cccore_destroy_cc(b), 0);
    ASSERT_EQ(wgl_cccore_create_cc(b), 0);
    ASSERT_GE(post(b, 4), 128);
    release();
    const auto ex = g_log.exec_list();
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].ui4_q1, 4u);
    // The destroy command destroys, with no notification.
    g_log.clear();
    ASSERT_GE(post(b, 5, 0, WGL_CCCORE_PRI_DESTROY, WGL_CCCORE_CMD_DESTROY), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(x_handle_valid(b), FALSE);
    EXPECT_TRUE(g_log.exec_list().empty());
    EXPECT_TRUE(g_log.nfy_list().empty());
}

TEST_F(CcCore, UnknownTickIgnored) {
    HANDLE_T w = caption();
    ASSERT_EQ(wgl_cccore_fire_timer_flash(w), 0);
    ASSERT_GE(wgl_cccore_post_msg(NULL_HANDLE, 2, 4, 0, 0, nullptr, 0, 150), 128);
    ASSERT_GE(wgl_cccore_post_msg(NULL_HANDLE, 2, 3, 0, 0, nullptr, 0, 150), 128);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(g_log.flash_count(w), 1);
    EXPECT_TRUE(g_log.exec_list().empty());
    ASSERT_EQ(wgl_cccore_stop_timer_flash(w), 0);
    WGL_CCCORE_MSG_T m{};
    m.ui4_kind = 2;
    m.ui4_code = 4;
    EXPECT_EQ(wgl_cc_async_msg_proc(&m, 0), WGLR_INTERNAL);
    m.ui4_code = 1;
    EXPECT_EQ(wgl_cc_async_msg_proc(&m, 0), 0);
    m.ui4_kind = 5;
    EXPECT_EQ(wgl_cc_async_msg_proc(&m, 0), WGLR_INTERNAL);
}

// The flash timer on the manual tick: every 60 ticks (600 ms) each listed
// widget gets one flash step in the core thread.
TEST_F(CcCore, FlashTimerLists) {
    std::vector<HANDLE_T> w;
    for (int i = 0; i < 11; ++i) w.push_back(caption());
    auto tick = [] {
        x_wgl_test_ticks(60);
        ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    };
    ASSERT_EQ(wgl_cccore_fire_timer_flash(w[0]), 0);
    ASSERT_EQ(wgl_cccore_fire_timer_flash(w[0]), 0);  // one entry
    x_wgl_test_ticks(59);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(g_log.flash_count(w[0]), 0);
    x_wgl_test_ticks(1);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_EQ(g_log.flash_count(w[0]), 1);
    for (int i = 1; i < 11; ++i) ASSERT_EQ(wgl_cccore_fire_timer_flash(w[i]), 0);  // the eleventh is not added
    g_log.clear();
    tick();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(g_log.flash_count(w[i]), 1) << i;
    }
    EXPECT_EQ(g_log.flash_count(w[10]), 0);
    // Removing one that shares the timer leaves it running for the others.
    for (int i = 1; i < 10; ++i) {
        ASSERT_EQ(wgl_cccore_stop_timer_flash(w[i]), 0);
    }
    g_log.clear();
    tick();
    EXPECT_EQ(g_log.flash_count(w[0]), 1);
    EXPECT_EQ(g_log.flash_count(w[1]), 0);
    // A flash step answering -2 drops the widget from the list; the list
    // then empty, the timer stops.
    {
        std::lock_guard<std::mutex> g(g_log.mu);
        g_log.flash_answer[w[0]] = WGLR_INV_HANDLE;
    }
    tick();
    g_log.clear();
    tick();
    EXPECT_EQ(g_log.flash_count(w[0]), 0);
    // A destroyed widget is dropped at the next tick.
    ASSERT_EQ(wgl_cccore_fire_timer_flash(w[1]), 0);
    ASSERT_EQ(wgl_cccore_fire_timer_flash(w[2]), 0);
    destroy(w[1]);  // its destroy removes it from the list
    g_log.clear();
    tick();
    EXPECT_EQ(g_log.flash_count(w[2]), 1);
    ASSERT_EQ(wgl_cccore_stop_timer_flash(w[2]), 0);
    g_log.clear();
    tick();
    EXPECT_EQ(g_log.flash_count(w[2]), 0);
    // The other two timers tick too, with nothing to do.
    ASSERT_EQ(wgl_cccore_fire_timer_typewriter(w[3]), 0);
    ASSERT_EQ(wgl_cccore_fire_timer_smth_scrl(w[3]), 0);
    tick();
    EXPECT_EQ(wgl_cccore_stop_timer_typewriter(w[3]), 0);
    EXPECT_EQ(wgl_cccore_stop_timer_smth_scrl(w[3]), 0);
    EXPECT_TRUE(g_log.exec_list().empty());
}

TEST_F(CcCore, CanvasClassAndMaxSize) {
    uint16_t mw = 0, mh = 0;
    wgl_cccore_get_sys_max_cc_size(&mw, &mh);
    EXPECT_EQ(mw, kCcMaxW);
    EXPECT_EQ(mh, kCcMaxH);
    EXPECT_EQ(wgl_cccore_init(1, 1, GL_COLORMODE_ARGB_CLUT8, 0), 0);  // once
    wgl_cccore_get_sys_max_cc_size(&mw, &mh);
    EXPECT_EQ(mw, kCcMaxW);
    const struct {
        GL_COLORMODE_T mode;
        int32_t same;
    } cases[] = {{GL_COLORMODE_ARGB8888, 1},   {GL_COLORMODE_ARGB4444, 1},  {GL_COLORMODE_RGB565, 1},
                 {GL_COLORMODE_ARGB_CLUT8, 0}, {GL_COLORMODE_YUV_CLUT2, 0}, {GL_COLORMODE_UYVY, 1}};
    for (const auto &k : cases) {
        WGL_CANVAS_INFO_T info{1280, 720, k.mode, {}, 0, NULL_HANDLE};
        EXPECT_EQ(wgl_cccore_check_canvas_status(&info, NULL_HANDLE), k.same) << k.mode;
    }
    EXPECT_EQ(wgl_cccore_check_canvas_status(nullptr, NULL_HANDLE), 0);
}

// Four threads post and change timer lists while widgets come and go; run
// under ThreadSanitizer with the lock checker on. A post only names a widget
// the test keeps alive meanwhile; none may reach a later widget.
TEST_F(CcCore, PostersDuringCreatesAndDestroys) {
    constexpr int kWidgets = 6;
    std::vector<HANDLE_T> w(kWidgets);
    std::vector<std::unique_ptr<std::shared_mutex>> mu;
    for (int i = 0; i < kWidgets; ++i) {
        w[i] = caption();
        mu.push_back(std::make_unique<std::shared_mutex>());
    }
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    auto poster = [&](unsigned seed) {
        std::mt19937 rng(seed);
        while (!stop.load()) {
            const int i = static_cast<int>(rng() % kWidgets);
            std::shared_lock<std::shared_mutex> lk(*mu[i]);
            const HANDLE_T h = w[i];
            uint32_t gen = 0;
            {
                std::lock_guard<std::mutex> g(g_log.mu);
                gen = g_log.gen.count(h) != 0 ? g_log.gen[h] : 0;
            }
            switch (rng() % 4) {
            case 0: (void)wgl_cccore_fire_timer_flash(h); break;  // at most ten listed
            case 1: (void)wgl_cccore_stop_timer_flash(h); break;
            default:
                if (wgl_cccore_post_msg(h, 1, kCmd, 0, 0, &gen, 4, static_cast<uint8_t>(130 + rng() % 80)) >= 128)
                    ++posted;
                break;
            }
        }
    };
    struct Posters {  // stopped and joined however the test ends
        std::atomic<bool> &stop;
        std::vector<std::thread> th;
        ~Posters() {
            stop = true;
            for (auto &t : th) t.join();
        }
    } posters{stop, {}};
    for (unsigned k = 0; k < 4; ++k) posters.th.emplace_back(poster, 100 + k);
    const int rounds = loop_count(60);
    std::mt19937 rng(7);
    const HANDLE_T barrier = caption();
    for (int r = 0; r < rounds; ++r) {
        const int i = static_cast<int>(rng() % kWidgets);
        std::unique_lock<std::shared_mutex> lk(*mu[i]);
        destroy(w[i]);
        // The core thread past whatever it was running: a command it
        // checked before the destruction has ended before the handle can
        // name a new widget.
        g_barrier = false;
        ASSERT_TRUE(wait_until([&] { return post(barrier, kBarrier, 0, 0) >= 128; }));  // the queue may be full
        ASSERT_TRUE(wait_until([] { return g_barrier.load(); }));
        w[i] = caption();
        if (r % 8 == 0) x_wgl_test_ticks(60);
    }
    stop = true;
    for (auto &t : posters.th) t.join();
    posters.th.clear();
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    EXPECT_GT(posted.load(), 0);
    for (HANDLE_T h : w) {
        (void)wgl_cccore_stop_timer_flash(h);
        destroy(h);
    }
}

}  // namespace

namespace {

// How deep "cccore_thread" went after commands, notifications and ticks:
// far below 128 KiB without the sanitizers' frames.
TEST_F(CcCore, ThreadStackProbe) {
    HANDLE_T w = caption();
    for (uint32_t i = 0; i < 8; ++i) {
        ASSERT_GE(post(w, i), 128);
    }
    ASSERT_EQ(wgl_cccore_fire_timer_flash(w), 0);
    x_wgl_test_ticks(60);
    ASSERT_EQ(x_wgl_test_cc_sync(10000), 0);
    ASSERT_EQ(wgl_cccore_stop_timer_flash(w), 0);
    ASSERT_NO_FATAL_FAILURE(expect_shallow_stack(wgl_cccore_thread(), "cccore_thread"));
}

// A process that ends while "cccore_thread" holds a message in the pause
// (a host that exits, or unloads the library, with the core paused) ends:
// the static core's teardown lets the thread go instead of destroying the
// condition variable it waits on, which glibc waits for without end. The
// fresh run's deadline catches the hang.
void exit_with_core_held() {
    cc_hold();
    std::exit(0);  // the static destructors run, as at a host's exit
}

TEST(CcCoreTeardown, ExitWhileHeldEnds) { in_fresh_process(exit_with_core_held); }

}  // namespace
