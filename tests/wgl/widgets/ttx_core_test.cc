// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// The teletext core: the commands' checks and packing in the caller's
// thread, the message's limits and copy, the order the thread
// runs commands in, the flash table of four, the one-shot flash timer armed
// per tick, the retry on a full queue, and the instance partition. The core
// thread runs stand-in procedures that log; the flash timer is held by its
// test seam, each tick fired by hand as the tick thread would.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "tests/support/fresh_process.h"
#include "tests/wgl/widgets/kit_core_sync.h"
#include "wgl/widgets/ttx/wgl_ttx_widget.h"
#include "wgl/widgets/ttx_env.h"
#include "x_thread.h"
#include "x_timer.h"
#include "x_wgl_bdr.h"
#include "x_wgl_test.h"

namespace {

struct Cmd {
    HANDLE_T h_widget;
    uint32_t ui4_cmd;
    uintptr_t z_param1;
    uintptr_t z_param2;
    std::vector<uint8_t> data;
    bool b_core;
};

constexpr uint32_t kSyncFromCore = 0x5C;  // the stand-in's command that syncs the core from inside
constexpr uint32_t kSelfSyncMs = 1000;    // how long such a sync would hold the thread

std::mutex g_mu;
std::vector<Cmd> g_cmds;
int32_t g_i4_self_sync = 1;  // what the sync from inside answered
std::vector<HANDLE_T> g_ticks;
HANDLE_T g_h_stop_on_tick = NULL_HANDLE;  // the tick of this widget leaves the table

bool on_core() {
    HANDLE_T self = NULL_HANDLE;
    return x_thread_self(&self) == OSR_OK && self == wgl_ttx_core_thread();
}

// How the stand-in's command kEndThread leaves "ttx_thread", as a widget's
// callback run there may: returns, ends the thread or cancels it.
constexpr uint32_t kEndThread = 0x5E;
enum class End { kReturn, kPthreadExit, kThreadExit, kCancel };
std::atomic<End> g_end{End::kReturn};

int32_t stub_cmd(const WGL_TTX_MSG_T *m) {
    const int32_t i4_self = m->ui4_cmd == kSyncFromCore ? x_wgl_test_ttx_sync(kSelfSyncMs) : 1;
    {
        std::lock_guard<std::mutex> g(g_mu);
        if (m->ui4_cmd == kSyncFromCore) g_i4_self_sync = i4_self;
        g_cmds.push_back(Cmd{m->h_widget, m->ui4_cmd, m->z_param1, m->z_param2,
                             std::vector<uint8_t>(m->aui1_data, m->aui1_data + m->ui2_len), on_core()});
    }
    if (m->ui4_cmd == kEndThread) {
        if (g_end == End::kPthreadExit) pthread_exit(nullptr);
        if (g_end == End::kThreadExit) x_thread_exit();
        if (g_end == End::kCancel) {
            (void)pthread_cancel(pthread_self());
            pthread_testcancel();
        }
    }
    return 0;
}

int32_t stub_tick(HANDLE_T h) {
    std::lock_guard<std::mutex> g(g_mu);
    g_ticks.push_back(on_core() ? h : NULL_HANDLE);
    if (h == g_h_stop_on_tick) (void)wgl_ttx_core_stop_timer_flash(h);
    return 0;
}

class TtxCore : public ::testing::Test {
protected:
    // Started already by the widget's tests, or here; either way their
    // record and procedures are back when a test ends.
    static void SetUpTestSuite() {
        if (wgl_ttx_core_thread() != NULL_HANDLE) return;
        WGL_TTX_INIT_T init{};
        init.ui1_brightness = 100;
        ASSERT_EQ(wgl_ttx_core_sys_init(&init), 0);
    }
    WGL_TTX_INIT_T saved_init_{};
    WGL_TTX_CMD_PROC_FCT_T saved_cmd_ = nullptr;
    WGL_TTX_TICK_PROC_FCT_T saved_tick_ = nullptr;
    void SetUp() override {
        saved_init_ = *wgl_ttx_core_get_sys_init_cfg();
        wgl_ttx_core_get_procs(&saved_cmd_, &saved_tick_);
        wgl_ttx_core_test_hold_timer(TRUE);
        wgl_ttx_core_set_procs(stub_cmd, stub_tick);
        std::lock_guard<std::mutex> g(g_mu);
        g_cmds.clear();
        g_i4_self_sync = 1;
        g_ticks.clear();
        g_h_stop_on_tick = NULL_HANDLE;
    }
    void TearDown() override {
        (void)wgl_ttx_core_pause(FALSE);
        EXPECT_EQ(x_wgl_test_ttx_sync(10000), 0);
        for (HANDLE_T h = 1; h <= 8; ++h) (void)wgl_ttx_core_stop_timer_flash(kW + h);
        EXPECT_EQ(wgl_ttx_core_test_flash_count(), 0);
        wgl_ttx_core_set_procs(saved_cmd_, saved_tick_);
        EXPECT_EQ(wgl_ttx_core_sys_init(&saved_init_), 0);
        wgl_ttx_core_test_hold_timer(FALSE);
    }
    static uint32_t starts(uint32_t *pui4_ms = nullptr) {
        uint32_t n = 0, ms = 0;
        wgl_ttx_core_test_timer_starts(&n, &ms);
        if (pui4_ms != nullptr) *pui4_ms = ms;
        return n;
    }
    static std::vector<Cmd> cmds() {
        std::lock_guard<std::mutex> g(g_mu);
        return g_cmds;
    }
    static std::vector<HANDLE_T> ticks() {
        std::lock_guard<std::mutex> g(g_mu);
        return g_ticks;
    }
    static constexpr HANDLE_T kW = 0x7100;  // stand-in widget handles kW + 1 ...
};

// A command that ends "ttx_thread" (pthread_exit; x_thread_exit, the thread
// has a handle; a cancel), beside the control that returns: the next
// commands run in order on the thread the core names, a sync is answered,
// and a pause and resume still hold and free them.
TEST_F(TtxCore, ACommandThatEndsTheCoreThreadLeavesTheCoreServing) {
    for (End end : {End::kReturn, End::kPthreadExit, End::kThreadExit, End::kCancel}) {
        SCOPED_TRACE(static_cast<int>(end));
        g_end = end;
        {
            std::lock_guard<std::mutex> g(g_mu);
            g_cmds.clear();
        }
        const HANDLE_T h_thread = wgl_ttx_core_thread();
        ASSERT_EQ(
            wgl_ttx_core_post_msg(kW + 1, WGL_TTX_MSG_KIND_CMD, kEndThread, 0, 0, nullptr, 0, WGL_TTX_MSG_PRIORITY), 0);
        ASSERT_EQ(wgl_ttx_core_post_msg(kW + 1, WGL_TTX_MSG_KIND_CMD, 20, 0, 0, nullptr, 0, WGL_TTX_MSG_PRIORITY), 0);
        EXPECT_EQ(x_wgl_test_ttx_sync(10000), 0);
        ASSERT_EQ(x_wgl_test_ttx_pause(), 0);
        ASSERT_EQ(wgl_ttx_core_post_msg(kW + 1, WGL_TTX_MSG_KIND_CMD, 21, 0, 0, nullptr, 0, WGL_TTX_MSG_PRIORITY), 0);
        ASSERT_EQ(x_wgl_test_ttx_resume(), 0);
        EXPECT_EQ(x_wgl_test_ttx_sync(10000), 0);
        const auto c = cmds();
        ASSERT_EQ(c.size(), 3u);
        EXPECT_EQ(c[1].ui4_cmd, 20u);
        EXPECT_EQ(c[2].ui4_cmd, 21u);
        for (const Cmd &x : c) EXPECT_TRUE(x.b_core);
        EXPECT_EQ(wgl_ttx_core_thread(), h_thread) << "the same thread handle";
    }
    g_end = End::kReturn;
}

TEST_F(TtxCore, MessageIsTheSetsSizeWithPointerSizedParameters) {
    if (sizeof(void *) == 4) {
        EXPECT_EQ(sizeof(WGL_TTX_MSG_T), 1836u);
    }
    EXPECT_EQ(sizeof(WGL_TTX_MSG_T::z_param1), sizeof(void *));
}

TEST_F(TtxCore, RecordLongerThan1812IsRefusedBeforeAnythingIsQueued) {
    std::vector<uint8_t> rec(WGL_TTX_MSG_DATA_MAX + 1);
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(x_wgl_test_ttx_pause(), 0);
    EXPECT_EQ(wgl_ttx_core_post_msg(kW + 1, WGL_TTX_MSG_KIND_CMD, 5, 1, 2, rec.data(), 1813, WGL_TTX_MSG_PRIORITY),
              WGLR_BUF_TOO_SMALL);
    EXPECT_EQ(wgl_ttx_core_post_msg(kW + 1, WGL_TTX_MSG_KIND_CMD, 6, 1, 2, rec.data(), 1812, WGL_TTX_MSG_PRIORITY), 0);
    ASSERT_EQ(x_wgl_test_ttx_resume(), 0);
    ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
    const auto c = cmds();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].ui4_cmd, 6u);
    EXPECT_EQ(c[0].data, std::vector<uint8_t>(rec.begin(), rec.begin() + 1812));
}

// Commands run on "ttx_thread" in the order posted, parameters whole; data
// is copied only when both the data and its length are given.
TEST_F(TtxCore, CommandsRunOnTheCoreThreadInOrder) {
    const uint8_t rec[3] = {1, 2, 3};
    const uintptr_t big = ~static_cast<uintptr_t>(0) - 5;  // all of a pointer's bits
    ASSERT_EQ(x_wgl_test_ttx_pause(), 0);
    ASSERT_EQ(wgl_ttx_core_post_msg(kW + 1, WGL_TTX_MSG_KIND_CMD, 10, big, 7, rec, 3, WGL_TTX_MSG_PRIORITY), 0);
    ASSERT_EQ(wgl_ttx_core_post_msg(kW + 2, WGL_TTX_MSG_KIND_CMD, 11, 0, big, nullptr, 9, WGL_TTX_MSG_PRIORITY), 0);
    ASSERT_EQ(wgl_ttx_core_post_msg(kW + 3, WGL_TTX_MSG_KIND_CMD, 12, 0, 0, rec, 0, WGL_TTX_MSG_PRIORITY), 0);
    ASSERT_EQ(wgl_ttx_core_post_msg(kW + 3, 9, 13, 0, 0, nullptr, 0, WGL_TTX_MSG_PRIORITY), 0);  // other kinds: dropped
    ASSERT_EQ(x_wgl_test_ttx_resume(), 0);
    ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
    const auto c = cmds();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].h_widget, kW + 1);
    EXPECT_EQ(c[0].ui4_cmd, 10u);
    EXPECT_EQ(c[0].z_param1, big);
    EXPECT_EQ(c[0].data, std::vector<uint8_t>(rec, rec + 3));
    EXPECT_EQ(c[1].ui4_cmd, 11u);
    EXPECT_EQ(c[1].z_param2, big);
    EXPECT_TRUE(c[1].data.empty());
    EXPECT_EQ(c[2].ui4_cmd, 12u);
    EXPECT_TRUE(c[2].data.empty());
    for (const Cmd &x : c) EXPECT_TRUE(x.b_core);
}

TEST_F(TtxCore, FullQueueRefusesACommandWithMinus10) {
    ASSERT_EQ(x_wgl_test_ttx_pause(), 0);
    int32_t r = 0;
    int n = 0;
    while (n < 64 && (r = wgl_ttx_core_post_msg(kW + 1, WGL_TTX_MSG_KIND_CMD, 1, 0, 0, nullptr, 0, 128)) == 0) ++n;
    EXPECT_EQ(r, OSR_TOO_MANY);
    // 32 deep; the held thread may have taken one already.
    EXPECT_TRUE(n == 32 || n == 33) << n;
    ASSERT_EQ(x_wgl_test_ttx_resume(), 0);
    ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
    EXPECT_EQ(cmds().size(), static_cast<size_t>(n));
}

// A sync whose waiter gave up stays queued. Two of them, and a third that
// waits, are answered once the command ahead of them has run: syncs left in
// the queue are no work to wait for, and never send each other round.
TEST_F(TtxCore, SyncsWhoseWaitersGaveUpHoldNobody) {
    ASSERT_EQ(x_wgl_test_ttx_pause(), 0);
    ASSERT_EQ(wgl_ttx_core_post_msg(kW + 1, WGL_TTX_MSG_KIND_CMD, 1, 0, 0, nullptr, 0, WGL_TTX_MSG_PRIORITY), 0);
    EXPECT_EQ(x_wgl_test_ttx_sync(1), WGLR_OS_FAILED);  // the thread is held
    EXPECT_EQ(x_wgl_test_ttx_sync(1), WGLR_OS_FAILED);
    ASSERT_EQ(x_wgl_test_ttx_resume(), 0);
    EXPECT_EQ(x_wgl_test_ttx_sync(10000), 0);
    EXPECT_EQ(cmds().size(), 1u);
}

TEST_F(TtxCore, GivenUpSyncReleasesNoSemaphoreOfAnother) {
    tvmw::test::given_up_sync_releases_no_semaphore_of_another(
        {x_wgl_test_ttx_pause, x_wgl_test_ttx_resume, x_wgl_test_ttx_sync});
}

TEST_F(TtxCore, ALateUnlockOfItsHandleValueIsNoAnswer) {
    tvmw::test::late_unlock_of_its_handle_value_is_no_answer(
        {x_wgl_test_ttx_pause, x_wgl_test_ttx_resume, x_wgl_test_ttx_sync});
}

// A sync asked for on "ttx_thread" itself (a command's procedure) would wait
// for the very command it is made from: it answers -8 at once, and the
// thread serves the next sync as ever. The caption and subtitle cores share
// the check.
TEST_F(TtxCore, SyncFromTheCoreThreadAnswersAtOnce) {
    ASSERT_EQ(
        wgl_ttx_core_post_msg(kW + 1, WGL_TTX_MSG_KIND_CMD, kSyncFromCore, 0, 0, nullptr, 0, WGL_TTX_MSG_PRIORITY), 0);
    ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
    std::lock_guard<std::mutex> g(g_mu);
    ASSERT_EQ(g_cmds.size(), 1u);
    EXPECT_EQ(g_i4_self_sync, WGLR_NOT_ALLOWED);
}

TEST_F(TtxCore, FlashTableKeepsOneSlotPerWidgetAndFour) {
    const uint32_t s0 = starts();
    EXPECT_FALSE(wgl_ttx_core_check_timer_flash(kW + 1));
    EXPECT_EQ(wgl_ttx_core_start_timer_flash(kW + 1), 0);
    EXPECT_EQ(wgl_ttx_core_start_timer_flash(kW + 1), 0);  // twice: one slot, count unchanged
    EXPECT_EQ(wgl_ttx_core_test_flash_count(), 1);
    EXPECT_TRUE(wgl_ttx_core_check_timer_flash(kW + 1));
    uint32_t ms = 0;
    EXPECT_EQ(starts(&ms), s0 + 1);  // the first widget arms the timer, once
    EXPECT_EQ(ms, static_cast<uint32_t>(WGL_TTX_FLASH_MS));
    for (HANDLE_T h = 2; h <= 4; ++h) EXPECT_EQ(wgl_ttx_core_start_timer_flash(kW + h), 0);
    EXPECT_EQ(starts(), s0 + 1);
    EXPECT_EQ(wgl_ttx_core_start_timer_flash(kW + 5), WGLR_TOO_LONG);
    EXPECT_FALSE(wgl_ttx_core_check_timer_flash(kW + 5));
    EXPECT_EQ(wgl_ttx_core_test_flash_count(), 4);
    // A freed slot is taken again.
    EXPECT_EQ(wgl_ttx_core_stop_timer_flash(kW + 2), 0);
    EXPECT_EQ(wgl_ttx_core_stop_timer_flash(kW + 2), WGLR_INTERNAL);
    EXPECT_EQ(wgl_ttx_core_start_timer_flash(kW + 5), 0);
    EXPECT_TRUE(wgl_ttx_core_check_timer_flash(kW + 5));
    EXPECT_EQ(wgl_ttx_core_stop_timer_flash(NULL_HANDLE), WGLR_INTERNAL);
}

// Each tick runs every listed widget's tick on the core thread and arms the
// timer once for 160 ms; a tick that finds the table empty does not.
TEST_F(TtxCore, TickRearmsOnceWhileWidgetsAreListed) {
    ASSERT_EQ(wgl_ttx_core_start_timer_flash(kW + 1), 0);
    ASSERT_EQ(wgl_ttx_core_start_timer_flash(kW + 3), 0);
    const uint32_t s0 = starts();
    wgl_ttx_core_test_fire();
    ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
    uint32_t ms = 0;
    EXPECT_EQ(starts(&ms), s0 + 1);
    EXPECT_EQ(ms, static_cast<uint32_t>(WGL_TTX_FLASH_MS));
    EXPECT_EQ(ticks(), (std::vector<HANDLE_T>{kW + 1, kW + 3}));
    // The last widget leaves during its own tick: that tick still arms,
    // the next one finds nobody and the timer stays off.
    ASSERT_EQ(wgl_ttx_core_stop_timer_flash(kW + 1), 0);
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_h_stop_on_tick = kW + 3;
    }
    wgl_ttx_core_test_fire();
    ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
    EXPECT_EQ(starts(), s0 + 2);
    wgl_ttx_core_test_fire();
    ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
    EXPECT_EQ(starts(), s0 + 2);
    EXPECT_EQ(ticks(), (std::vector<HANDLE_T>{kW + 1, kW + 3, kW + 3}));
    // Listed again, the first widget arms it again.
    ASSERT_EQ(wgl_ttx_core_start_timer_flash(kW + 2), 0);
    EXPECT_EQ(starts(), s0 + 3);
}

TEST_F(TtxCore, TickOnAFullQueueIsRetriedAfter50Ms) {
    ASSERT_EQ(wgl_ttx_core_start_timer_flash(kW + 1), 0);
    ASSERT_EQ(x_wgl_test_ttx_pause(), 0);
    while (wgl_ttx_core_post_msg(kW + 1, WGL_TTX_MSG_KIND_CMD, 1, 0, 0, nullptr, 0, 128) == 0) {}
    const uint32_t s0 = starts();
    wgl_ttx_core_test_fire();
    uint32_t ms = 0;
    EXPECT_EQ(starts(&ms), s0 + 1);
    EXPECT_EQ(ms, static_cast<uint32_t>(WGL_TTX_RETRY_MS));
    ASSERT_EQ(x_wgl_test_ttx_resume(), 0);
    ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
    EXPECT_TRUE(ticks().empty());  // the refused tick is not queued
    wgl_ttx_core_test_fire();      // the retry
    ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
    EXPECT_EQ(ticks(), std::vector<HANDLE_T>{kW + 1});
    EXPECT_EQ(starts(&ms), s0 + 2);
    EXPECT_EQ(ms, static_cast<uint32_t>(WGL_TTX_FLASH_MS));
}

// The flash timer itself, on the kit's manual time (a fresh run of the
// program started on it): a tick every 16 OS ticks of 10 ms while a widget
// is listed; a tick the full queue refuses is sent again 5 ticks later; the
// tick after the last widget left finds nobody and arms nothing more.
size_t ticks_run() {
    const uint32_t r = x_wgl_test_ttx_sync(10000);
    EXPECT_EQ(r, 0u);
    std::lock_guard<std::mutex> g(g_mu);
    return g_ticks.size();
}

void manual_time_body() {
    constexpr HANDLE_T w = 0x7101;
    wgl_ttx_core_test_hold_timer(FALSE);
    ASSERT_EQ(x_os_get_sys_tick_period(), 10u);
    ASSERT_EQ(wgl_ttx_core_start_timer_flash(w), 0);
    x_wgl_test_ticks(15);
    EXPECT_EQ(ticks_run(), 0u);
    x_wgl_test_ticks(1);
    EXPECT_EQ(ticks_run(), 1u);
    x_wgl_test_ticks(15);
    EXPECT_EQ(ticks_run(), 1u);
    ASSERT_EQ(x_wgl_test_ttx_pause(), 0);
    while (wgl_ttx_core_post_msg(w, WGL_TTX_MSG_KIND_CMD, 1, 0, 0, nullptr, 0, 128) == 0) {}
    x_wgl_test_ticks(1);  // refused by the full queue
    ASSERT_EQ(x_wgl_test_ttx_resume(), 0);
    EXPECT_EQ(ticks_run(), 1u);
    x_wgl_test_ticks(4);
    EXPECT_EQ(ticks_run(), 1u);
    x_wgl_test_ticks(1);  // the retry
    EXPECT_EQ(ticks_run(), 2u);
    x_wgl_test_ticks(16);
    EXPECT_EQ(ticks_run(), 3u);
    ASSERT_EQ(wgl_ttx_core_stop_timer_flash(w), 0);
    uint32_t s0 = 0, s1 = 0;
    wgl_ttx_core_test_timer_starts(&s0, nullptr);
    x_wgl_test_ticks(16);  // finds nobody
    EXPECT_EQ(ticks_run(), 3u);
    x_wgl_test_ticks(48);
    EXPECT_EQ(ticks_run(), 3u);
    wgl_ttx_core_test_timer_starts(&s1, nullptr);
    EXPECT_EQ(s1, s0);
}

TEST_F(TtxCore, OnManualTimeTicksEvery16AndRetriesAfter5) { tvmw::test::in_fresh_process(manual_time_body); }

// Four records come from "ttx_inst", more from the heap; both kinds free.
TEST_F(TtxCore, FourInstancesFitThePartition) {
    WGL_TTX_INST_T *a[6] = {};
    int in_part = 0;
    for (auto &p : a) {
        ASSERT_EQ(wgl_ttx_core_alloc_inst(&p), 0);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, sizeof *p);
        in_part += wgl_ttx_core_test_in_part(p) ? 1 : 0;
    }
    EXPECT_EQ(in_part, 4);
    for (auto &p : a) wgl_ttx_core_free_inst(p);
    EXPECT_EQ(wgl_ttx_core_alloc_inst(nullptr), WGLR_INV_ARG);
    // Freed, the partition serves again.
    ASSERT_EQ(wgl_ttx_core_alloc_inst(&a[0]), 0);
    EXPECT_TRUE(wgl_ttx_core_test_in_part(a[0]));
    wgl_ttx_core_free_inst(a[0]);
}

TEST_F(TtxCore, StartedOnceTheInitRecordIsKept) {
    WGL_TTX_INIT_T init{};
    init.ui4_flags = WGL_TTX_INIT_FLAG_BRIGHTNESS;
    init.ui1_brightness = 77;
    const HANDLE_T th = wgl_ttx_core_thread();
    ASSERT_EQ(wgl_ttx_core_sys_init(&init), 0);
    EXPECT_EQ(wgl_ttx_core_thread(), th);  // no second thread
    EXPECT_EQ(wgl_ttx_core_get_sys_init_cfg()->ui1_brightness, 77);
    init.ui1_brightness = 100;
    init.ui4_flags = 0;
    ASSERT_EQ(wgl_ttx_core_sys_init(&init), 0);
    EXPECT_EQ(wgl_ttx_core_sys_init(nullptr), WGLR_INV_ARG);
}

void *w(uintptr_t v) { return reinterpret_cast<void *>(v); }

struct CmdCase {
    const char *what;
    uint32_t ui4_cmd;
    uintptr_t z_p1;
    uintptr_t z_p2;
    int32_t i4_result;  // 0: posted with the expected parameters below
    uintptr_t z_post1;
    uintptr_t z_post2;
    uint32_t ui4_len;
};

// The caller's check of every command: its result, and what a posted one
// carries. Records are supplied by the test for the codes that need one.
TEST_F(TtxCore, CommandsAreCheckedAndPackedInTheCaller) {
    const uintptr_t ref = sizeof(void *) == 8 ? static_cast<uintptr_t>(0x89ABCDEF01234567ull) : 0x89ABCDEFu;
    static WGL_TTX_APP_PNL_T pnl{};
    static WGL_TTX_APP_MASK_T mask{};
    static WGL_TTX_DISP_INFO_T disp{};
    static WGL_TTX_MIX_MODE_T mix{}, mix16{};
    mix.ui4_mode = 15;
    mix16.ui4_mode = 16;
    static WGL_TTX_ROW_TRANSP_T tr{};
    static WGL_COLOR_INFO_T clr{}, clr3{};
    clr.ui4_kind = 2;
    clr3.ui4_kind = 3;
    const auto B = WGL_CMD_TTX_BASE;
    const auto P = [](const void *pv) { return reinterpret_cast<uintptr_t>(pv); };
    const CmdCase cases[] = {
        {"show", B + 0, 0x101, 0x1, 0, 1, 1, 0},
        {"header visible", B + 1, 1, 0, 0, 1, 0, 0},
        {"app panel visible", B + 3, 29, 1, 0, 29, 1, 0},
        {"border type 0", B + 5, 0, 0, WGLR_INV_TYPE, 0, 0, 0},
        {"border type 9", B + 5, 9, 0, WGLR_INV_TYPE, 0, 0, 0},
        {"border type 8", B + 5, 8, 0, 0, 8, 0, 0},
        {"border command without record", B + 6, 0, 0, WGLR_INV_ARG, 0, 0, 0},
        {"app panel 30", B + 7, 30, P(&pnl), WGLR_INV_ARG, 0, 0, 0},
        {"app panel without record", B + 7, 3, 0, WGLR_INV_ARG, 0, 0, 0},
        {"app panel 29", B + 7, 29, P(&pnl), 0, 29, 0, 1812},
        {"app mask row 26", B + 8, 26, P(&mask), WGLR_INV_ARG, 0, 0, 0},
        {"app mask row 25", B + 8, 25, P(&mask), 0, 25, 0, 1796},
        {"clear app mask row 26", B + 9, 26, 0, WGLR_INV_ARG, 0, 0, 0},
        {"reveal 2", B + 10, 2, 0, WGLR_INV_ARG, 0, 0, 0},
        {"reveal 1", B + 10, 1, 0, 0, 1, 0, 0},
        {"display information without record", B + 11, 0, 0, WGLR_INV_ARG, 0, 0, 0},
        {"display information", B + 11, P(&disp), 0, 0, 0, 0, 140},
        {"mix mode 16", B + 12, P(&mix16), 0, WGLR_INV_ARG, 0, 0, 0},
        {"mix mode 15", B + 12, P(&mix), 0, 0, 0, 0, 16},
        {"repaint row 26", B + 13, 26, 0, WGLR_INV_ARG, 0, 0, 0},
        {"repaint row 25", B + 13, 25, 0, 0, 25, 0, 0},
        {"flush", B + 14, 7, 7, 0, 0, 0, 0},
        {"repaint mask row 26", B + 15, 26, 0, WGLR_INV_ARG, 0, 0, 0},
        {"repaint app panel 30", B + 16, 30, 0, WGLR_INV_ARG, 0, 0, 0},
        {"transparent areas without record", B + 19, 0, 0, WGLR_INV_ARG, 0, 0, 0},
        {"transparent areas", B + 19, P(&tr), 0, 0, 0, 0, 24},
        {"margin method 2", B + 20, 2, 0, WGLR_INV_ARG, 0, 0, 0},
        {"box show type", B + 21, 0x12345678, 0, 0, 0x12345678, 0, 0},
        {"bottom row attribute", B + 22, 0xFFFFFFFF, 0x1FF, 0, 0xFFFFFFFF, 0xFF, 0},
        {"mark shown", B + 23, 1, 0, 0, 1, 0, 0},
        {"n = 24", B + 24, 0, 0, WGLR_INV_CMD, 0, 0, 0},
        {"n = 99", B + 99, 0, 0, WGLR_INV_CMD, 0, 0, 0},
        {"n = 105", B + 105, 0, 0, WGLR_INV_CMD, 0, 0, 0},
        {"new page", B + 100, ref, 0, 0, ref, 0, 0},
        {"new add-on", B + 101, ref, 0, 0, ref, 0, 0},
        {"new add-on and flush", B + 102, ref, 0, 0, ref, 0, 0},
        {"brightness", B + 104, 0x150, 0, 0, 0x50, 0, 0},
        {"another owner", WGL_MAKE_CMD(1, 12, 0), 0, 0, WGLR_INV_CMD, 0, 0, 0},
        {"no bit 28", 0x00002C00, 0, 0, WGLR_INV_CMD, 0, 0, 0},
        {"colour target 128", WGL_CMD_COMMON_SET_COLOR, 128, P(&clr), WGLR_INV_TARGET, 0, 0, 0},
        {"colour kind 3", WGL_CMD_COMMON_SET_COLOR, 129, P(&clr3), WGLR_INV_ARG, 0, 0, 0},
        {"colour without record", WGL_CMD_COMMON_SET_COLOR, 130, 0, WGLR_INV_ARG, 0, 0, 0},
        {"colour", WGL_CMD_COMMON_SET_COLOR, 130, P(&clr), 0, 130, 0, 28},
        {"common text direction", WGL_CMD_COMMON_SET_TEXT_DIR, 0, 0, WGLR_INV_CMD, 0, 0, 0},
    };
    // Accepted and nothing posted: the other common commands, border commands.
    const uint32_t quiet[] = {
        WGL_CMD_COMMON_SET_APP_DATA, WGL_CMD_COMMON_GET_APP_DATA, WGL_CMD_COMMON_GET_COLOR, WGL_CMD_COMMON_SET_FONT,
        WGL_CMD_COMMON_GET_FONT,     WGL_CMD_COMMON_SET_IMAGE,    WGL_CMD_COMMON_GET_IMAGE, 0x30000001u};
    ASSERT_EQ(x_wgl_test_ttx_pause(), 0);
    for (const CmdCase &c : cases)
        EXPECT_EQ(wgl_ttx_post_cmd(kW + 1, c.ui4_cmd, w(c.z_p1), w(c.z_p2)), c.i4_result) << c.what;
    for (uint32_t q : quiet) EXPECT_EQ(wgl_ttx_post_cmd(kW + 1, q, nullptr, nullptr), 0) << std::hex << q;
    ASSERT_EQ(x_wgl_test_ttx_resume(), 0);
    ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
    const auto got = cmds();
    size_t k = 0;
    for (const CmdCase &c : cases) {
        if (c.i4_result != 0) continue;
        ASSERT_LT(k, got.size()) << c.what;
        const Cmd &g = got[k++];
        EXPECT_EQ(g.ui4_cmd, c.ui4_cmd) << c.what;
        EXPECT_EQ(g.z_param1, c.z_post1) << c.what;
        EXPECT_EQ(g.z_param2, c.z_post2) << c.what;
        EXPECT_EQ(g.data.size(), c.ui4_len) << c.what;
    }
    EXPECT_EQ(k, got.size());  // nothing else was posted
}

// Command 6: the header, parameter 1 at 28, parameter 2 at (length 1 + 31)
// rounded down to 4; rebuilt in the core, a value is its 4 bytes and a
// pointer points into the message.
TEST_F(TtxCore, BorderCommandIsPackedAndRebuilt) {
    struct Case {
        const char *what;
        bool b_value1;
        uint32_t len1;
        bool b_null1;
        bool b_value2;
        uint32_t len2;
        bool b_null2;
        int32_t i4_result;
    };
    const Case cases[] = {
        {"two values", true, 4, false, true, 4, false, 0},
        {"value of length 3", true, 3, false, true, 4, false, WGLR_INV_ARG},
        {"second value of length 8", false, 0, true, true, 8, false, WGLR_INV_ARG},
        {"two pointers", false, 13, false, false, 100, false, 0},
        {"null pointers", false, 50, true, false, 60, true, 0},
        {"pointer and value", false, 7, false, true, 4, false, 0},
        {"parameter 1 fills the message", false, 1784, false, false, 0, false, 0},
        {"parameter 1 one byte too long", false, 1785, false, false, 0, false, WGLR_BUF_TOO_SMALL},
        {"parameter 2 one byte too long", false, 1, false, false, 1781, false, WGLR_BUF_TOO_SMALL},
        {"parameter 2 fills the message", false, 1, false, false, 1780, false, 0},
        // The caller's length would wrap a 32-bit offset to 12: refused
        // before anything is copied.
        {"length near 2^32", false, 0xFFFFFFF0u, false, false, 4, false, WGLR_BUF_TOO_SMALL},
        {"second length near 2^32", false, 4, false, false, 0xFFFFFFF0u, false, WGLR_BUF_TOO_SMALL},
    };
    static uint8_t src1[1812], src2[1812];
    for (size_t i = 0; i < sizeof src1; ++i) {
        src1[i] = static_cast<uint8_t>(i * 3 + 1);
        src2[i] = static_cast<uint8_t>(i * 5 + 2);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> g(g_mu);
            g_cmds.clear();
        }
        WGL_TTX_BDR_CMD_T b{};
        b.ui4_cmd = 0x20000123;
        b.b_param1_is_value = c.b_value1 ? 1 : 0;
        b.ui4_param1_len = c.len1;
        b.pv_param1 = c.b_value1 ? w(0xA1B2C3D4u) : c.b_null1 ? nullptr : src1;
        b.b_param2_is_value = c.b_value2 ? 1 : 0;
        b.ui4_param2_len = c.len2;
        b.pv_param2 = c.b_value2 ? w(0x01020304u) : c.b_null2 ? nullptr : src2;
        ASSERT_EQ(wgl_ttx_post_cmd(kW + 1, WGL_CMD_TTX_BORDER_CMD, &b, nullptr), c.i4_result);
        ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
        const auto got = cmds();
        if (c.i4_result != 0) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        WGL_TTX_MSG_T m{};
        m.ui2_len = static_cast<uint16_t>(got[0].data.size());
        std::memcpy(m.aui1_data, got[0].data.data(), m.ui2_len);
        const uint32_t len1 = c.b_value1 ? 4 : c.b_null1 ? 0 : c.len1;
        const uint32_t len2 = c.b_value2 ? 4 : c.b_null2 ? 0 : c.len2;
        EXPECT_EQ(m.ui2_len, ((len1 + 31) & ~3u) + len2);
        uint32_t cmd = 0;
        void *p1 = w(1), *p2 = w(1);
        ASSERT_EQ(wgl_ttx_bdr_cmd_unpack(&m, &cmd, &p1, &p2), 0);
        EXPECT_EQ(cmd, 0x20000123u);
        if (c.b_value1) {
            EXPECT_EQ(p1, w(0xA1B2C3D4u));
        } else if (len1 == 0) {
            EXPECT_EQ(p1, nullptr);
        } else {
            EXPECT_EQ(static_cast<uint8_t *>(p1), m.aui1_data + 28);
            EXPECT_EQ(std::memcmp(p1, src1, len1), 0);
        }
        if (c.b_value2) {
            EXPECT_EQ(p2, w(0x01020304u));
        } else if (len2 == 0) {
            EXPECT_EQ(p2, nullptr);
        } else {
            EXPECT_EQ(static_cast<uint8_t *>(p2), m.aui1_data + ((len1 + 31) & ~3u));
            EXPECT_EQ(std::memcmp(p2, src2, len2), 0);
        }
    }
}

// A message whose header names bytes beyond its length is not rebuilt.
TEST_F(TtxCore, BorderCommandBeyondItsMessageIsRefused) {
    WGL_TTX_MSG_T m{};
    uint32_t cmd = 0;
    void *p1 = nullptr, *p2 = nullptr;
    EXPECT_EQ(wgl_ttx_bdr_cmd_unpack(&m, &cmd, &p1, &p2), WGLR_INV_ARG);  // no header
    const uint32_t hdr[7] = {1, 0, 28, 10, 0, 36, 2};
    std::memcpy(m.aui1_data, hdr, sizeof hdr);
    m.ui2_len = 37;
    EXPECT_EQ(wgl_ttx_bdr_cmd_unpack(&m, &cmd, &p1, &p2), WGLR_INV_ARG);
    m.ui2_len = 38;
    EXPECT_EQ(wgl_ttx_bdr_cmd_unpack(&m, &cmd, &p1, &p2), 0);
}

}  // namespace
