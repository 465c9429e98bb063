// test-labels: threads
// test-program: own  manual time is chosen before start-up, for the whole process
// Manual time: every timed wait of the OS layer runs on the clock that the
// driven tick moves on. Each wait of the table wakes at the tick that reaches
// its deadline and not one tick before, with no real time spent waiting: the
// program's wall time is the figure (a few milliseconds per case).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "os/os_env.h"
#include "os/os_seams.h"
#include "os/os_thread_runner.h"
#include "x_ev_group.h"
#include "x_msg_q.h"
#include "x_os.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_timer.h"

namespace {

class ManualTimeEnv : public tvmw::test::OsEnv {
public:
    void SetUp() override {
        tvmw::os::drv_time_set_manual(true);
        OsEnv::SetUp();
    }
};
::testing::Environment *const g_manual_env = ::testing::AddGlobalTestEnvironment(new ManualTimeEnv);

constexpr uint32_t kWaitMs = 50;

struct TimedWait {
    const char *name;
    int32_t i4_expect;
    // Makes what the wait needs and answers the wait itself; the second
    // function undoes the first.
    std::function<void(HANDLE_T *)> make;
    std::function<int32_t(HANDLE_T)> wait;
    std::function<void(HANDLE_T)> drop;
};

void PrintTo(const TimedWait &w, std::ostream *os) { *os << w.name; }

void *g_drv_sem = nullptr;  // the driver semaphore case's own

void no_make(HANDLE_T *) {}
void no_drop(HANDLE_T) {}
void drop_sema(HANDLE_T h) { EXPECT_EQ(x_sema_delete(h), OSR_OK); }

const TimedWait kWaits[] = {
    {"ThreadDelay", OSR_OK, no_make, [](HANDLE_T) { return x_thread_delay(kWaitMs); }, no_drop},
    {"BinarySemaphore", OSR_TIMEOUT,
     [](HANDLE_T *ph) { ASSERT_EQ(x_sema_create(ph, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK), OSR_OK); },
     [](HANDLE_T h) { return x_sema_lock_timeout(h, kWaitMs); }, drop_sema},
    {"CountingSemaphore", OSR_TIMEOUT,
     [](HANDLE_T *ph) { ASSERT_EQ(x_sema_create(ph, SEMA_TYPE_COUNTING, 0), OSR_OK); },
     [](HANDLE_T h) { return x_sema_lock_timeout(h, kWaitMs); }, drop_sema},
    {"MessageQueue", OSR_TIMEOUT, [](HANDLE_T *ph) { ASSERT_EQ(x_msg_q_create(ph, "mtq", 8, 4), OSR_OK); },
     [](HANDLE_T h) {
         uint16_t idx = 0;
         char buf[8];
         size_t z = sizeof buf;
         return x_msg_q_receive_timeout(&idx, buf, &z, &h, 1, kWaitMs);
     },
     [](HANDLE_T h) { EXPECT_EQ(x_msg_q_delete(h), OSR_OK); }},
    {"EventGroup", OSR_TIMEOUT, [](HANDLE_T *ph) { ASSERT_EQ(x_ev_group_create(ph, "mtev", 0), OSR_OK); },
     [](HANDLE_T h) {
         EV_GRP_EVENT_T got = 0;
         return x_ev_group_wait_event_timeout(h, 1, &got, EV_GRP_OPERATION_WAIT_ALL, kWaitMs);
     },
     [](HANDLE_T h) { EXPECT_EQ(x_ev_group_delete(h), OSR_OK); }},
    {"DriverSemaphore", OSR_TIMEOUT, [](HANDLE_T *) { ASSERT_EQ(x_os_drv_sema_create(&g_drv_sem, 0), OSR_OK); },
     [](HANDLE_T) { return x_os_drv_sema_lock_timeout(g_drv_sem, kWaitMs); },
     [](HANDLE_T) { EXPECT_EQ(x_os_drv_sema_delete(g_drv_sem), OSR_OK); }},
};

class ManualTime : public ::testing::TestWithParam<TimedWait> {};

TEST_P(ManualTime, WakesAtTheDeadlineTickAndNotBefore) {
    const TimedWait &w = GetParam();
    HANDLE_T h = NULL_HANDLE;
    w.make(&h);
    const uint32_t ticks = (kWaitMs + x_os_get_sys_tick_period() - 1) / x_os_get_sys_tick_period();
    ASSERT_GE(ticks, 2u);
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<bool> b_done{false};
    std::atomic<int32_t> r{1};
    tvmw::test::OsThreadRunner waiter([&] {
        r.store(w.wait(h));
        b_done.store(true);
    });
    ASSERT_TRUE(waiter.started());
    ASSERT_TRUE(tvmw::test::wait_until([] { return tvmw::os::manual_waits() > 0; })) << "the wait never began";
    for (uint32_t i = 0; i + 1 < ticks; ++i) x_os_drv_tick();
    EXPECT_FALSE(b_done.load()) << "woke before its deadline";
    x_os_drv_tick();  // returns once the woken wait has left it
    // The tick returned once the wait had woken; the call still returns
    // through its library on the waiter's own thread.
    EXPECT_TRUE(waiter.join(std::chrono::seconds(10))) << "still waiting after the deadline tick";
    EXPECT_EQ(r.load(), w.i4_expect);
    EXPECT_EQ(tvmw::os::manual_waits(), 0u);
    w.drop(h);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::printf("[ manual   ] %s: %u ticks of %u ms in %lld ms of real time\n", w.name, ticks,
                x_os_get_sys_tick_period(), static_cast<long long>(ms));
}

std::string manual_name(const ::testing::TestParamInfo<TimedWait> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Waits, ManualTime, ::testing::ValuesIn(kWaits), manual_name);

}  // namespace
