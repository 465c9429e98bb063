// test-labels: directfb
// test-program: ttx (teletext data: no display, no threads)
// The teletext core: the message's limits and copy, the order the thread
// runs commands in, the flash table of four, the one-shot flash timer armed
// per tick, the retry on a full queue, and the instance partition. The core
// thread runs stand-in procedures that log; the flash timer is held by its
// test seam, each tick fired by hand as the tick thread would.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "wgl/widgets/teletext/wgl_ttx_widget.h"
#include "wgl/widgets/ttx_env.h"
#include "x_thread.h"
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

std::mutex g_mu;
std::vector<Cmd> g_cmds;
std::vector<HANDLE_T> g_ticks;
HANDLE_T g_h_stop_on_tick = NULL_HANDLE;  // the tick of this widget leaves the table

bool on_core() {
    HANDLE_T self = NULL_HANDLE;
    return x_thread_self(&self) == OSR_OK && self == wgl_ttx_core_thread();
}

int32_t stub_cmd(const WGL_TTX_MSG_T *m) {
    std::lock_guard<std::mutex> g(g_mu);
    g_cmds.push_back(Cmd{m->h_widget, m->ui4_cmd, m->z_param1, m->z_param2,
                         std::vector<uint8_t>(m->aui1_data, m->aui1_data + m->ui2_len), on_core()});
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
    static void SetUpTestSuite() {
        WGL_TTX_INIT_T init{};
        init.ui1_brightness = 100;
        ASSERT_EQ(wgl_ttx_core_sys_init(&init), 0);
    }
    void SetUp() override {
        wgl_ttx_core_test_hold_timer(TRUE);
        wgl_ttx_core_set_procs(stub_cmd, stub_tick);
        std::lock_guard<std::mutex> g(g_mu);
        g_cmds.clear();
        g_ticks.clear();
        g_h_stop_on_tick = NULL_HANDLE;
    }
    void TearDown() override {
        (void)wgl_ttx_core_pause(FALSE);
        EXPECT_EQ(x_wgl_test_ttx_sync(10000), 0);
        for (HANDLE_T h = 1; h <= 8; ++h) (void)wgl_ttx_core_stop_timer_flash(kW + h);
        EXPECT_EQ(wgl_ttx_core_test_flash_count(), 0);
        wgl_ttx_core_set_procs(nullptr, nullptr);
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

}  // namespace
