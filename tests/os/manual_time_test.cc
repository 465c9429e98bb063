// test-labels: threads
// test-program: own  manual time is chosen before start-up, for the whole process
// Manual time: every timed wait of the OS layer runs on the clock that the
// driven tick moves on. Each wait of the table wakes at the tick that reaches
// its deadline and not one tick before, with no real time spent waiting: the
// program's wall time is the figure (a few milliseconds per case). A message
// or an event bit handed over as a wait runs out is taken, with the deadline
// tick driven while the test holds the critical section.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "os/os_env.h"
#include "os/os_seams.h"
#include "os/os_thread_runner.h"
#include "tests/os/ipc_test_support.h"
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

// ---------------------------------------------------------------------------
// A paced loop on the manual clock, as a ticker's thread runs: at each wake it
// notes the tick, works (here: until the tick that woke it has returned to
// its driver, as a repaint outlasts it), and sleeps the period less the ticks
// the work took. A woken thread must read the tick that woke it, or the work
// seems to take a tick and every gap comes out one tick short.
TEST(PacedLoop, KeepsItsPeriodInTicks) {
    const uint32_t tp = x_os_get_sys_tick_period();
    ASSERT_GT(tp, 0u);
    for (const uint32_t ticks : {2u, 4u}) {
        SCOPED_TRACE(ticks);
        constexpr int kRounds = 12;
        std::atomic<uint32_t> started{0}, returned{0};
        std::atomic<bool> b_stuck{false};
        std::vector<uint32_t> wakes;
        tvmw::test::OsThreadRunner loop([&] {
            for (int i = 0; i < kRounds; ++i) {
                const uint32_t t0 = x_os_get_sys_tick();
                wakes.push_back(t0);
                if (!tvmw::test::wait_until([&] { return returned.load() == started.load(); })) b_stuck.store(true);
                const uint32_t elapsed = (x_os_get_sys_tick() - t0) * tp;
                const uint32_t period = ticks * tp;
                (void)x_thread_delay(elapsed >= period ? 0 : period - elapsed);
            }
        });
        ASSERT_TRUE(loop.started());
        // One tick at a time, each once the loop waits again (or has ended).
        bool b_done = false;
        for (int n = 0; n < 1000 && !b_done; ++n) {
            ASSERT_TRUE(tvmw::test::wait_until([&] { return tvmw::os::manual_waits() == 1 || loop.join({}); }));
            b_done = tvmw::os::manual_waits() == 0;
            if (b_done) break;
            started.fetch_add(1);
            x_os_drv_tick();
            returned.fetch_add(1);
        }
        ASSERT_TRUE(loop.join(std::chrono::seconds(10)));
        EXPECT_FALSE(b_stuck.load());
        ASSERT_EQ(wakes.size(), static_cast<size_t>(kRounds));
        for (size_t i = 1; i < wakes.size(); ++i) EXPECT_EQ(wakes[i] - wakes[i - 1], ticks) << "round " << i;
    }
}

// ---------------------------------------------------------------------------
// A hand-over as the time runs out. The test holds the critical section while
// it drives the tick past the waiter's deadline: the tick returns once the
// timed wait has run out and left, so the waiter is then surely past its
// time-out and held at the section, still listed, when the test hands it
// what it waited for. On the running clock the same order depended on the
// test taking the section within the wait's time, which a loaded machine
// did not always give it.

constexpr uint32_t kRaceMs = 20;

// Ticks until no timed wait is left on the manual clock; false if one is
// still there after far more ticks than any of these waits needs (a hang).
bool tick_until_the_wait_has_left() {
    for (int i = 0; i < 1000 && tvmw::os::manual_waits() != 0; ++i) x_os_drv_tick();
    return tvmw::os::manual_waits() == 0;
}

bool a_timed_wait_began() {
    return tvmw::test::wait_until([] { return tvmw::os::manual_waits() == 1; });
}

// The message counts, and no wake-up is left over to end the thread's next
// receive without data.
TEST(RunningOut, MessageHandedAsTheTimeRunsOutIsReceived) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_msg_q_create(&h, "mtlate", 8, 4), OSR_OK);
    int32_t r_first = OSR_FAIL, r_second = OSR_FAIL;
    std::string got;
    {
        tvmw::test::OsThread receiver([&] {
            uint16_t idx = 0;
            char buf[8];
            size_t size = sizeof buf;
            r_first = x_msg_q_receive_timeout(&idx, buf, &size, &h, 1, kRaceMs);
            if (r_first == OSR_OK) got.assign(buf, size);
            size = sizeof buf;
            r_second = x_msg_q_receive_timeout(&idx, buf, &size, &h, 1, kRaceMs);
        });
        ASSERT_TRUE(a_timed_wait_began());
        const int32_t level = x_os_drv_crit_start();
        const bool b_ran_out = tick_until_the_wait_has_left();
        EXPECT_EQ(x_msg_q_send(h, "late", 4, 0), OSR_OK);
        x_os_drv_crit_end(level);
        ASSERT_TRUE(b_ran_out) << "the first receive's wait never ran out";
        ASSERT_TRUE(a_timed_wait_began()) << "the second receive never waited";
        ASSERT_TRUE(tick_until_the_wait_has_left());
        ASSERT_TRUE(receiver.join());
    }
    EXPECT_EQ(r_first, OSR_OK);
    EXPECT_EQ(got, "late");
    EXPECT_EQ(r_second, OSR_TIMEOUT);
    EXPECT_EQ(x_msg_q_delete(h), OSR_OK);
}

// The bit counts, and no wake-up is left over for the next wait.
TEST(RunningOut, BitSetAsTheTimeRunsOutIsTaken) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_ev_group_create(&h, "mtlate", 0), OSR_OK);
    int32_t r_first = OSR_FAIL, r_second = OSR_FAIL;
    EV_GRP_EVENT_T got = 0;
    {
        tvmw::test::OsThread waiter([&] {
            r_first = x_ev_group_wait_event_timeout(h, 0x1, &got, EV_GRP_OPERATION_WAIT_ANY_CONSUME, kRaceMs);
            EV_GRP_EVENT_T unused = 0;
            r_second = x_ev_group_wait_event_timeout(h, 0x2, &unused, EV_GRP_OPERATION_WAIT_ANY, kRaceMs);
        });
        ASSERT_TRUE(a_timed_wait_began());
        const int32_t level = x_os_drv_crit_start();
        const bool b_ran_out = tick_until_the_wait_has_left();
        EXPECT_EQ(x_ev_group_set_event(h, 0x1, EV_GRP_OPERATION_OR), OSR_OK);
        x_os_drv_crit_end(level);
        ASSERT_TRUE(b_ran_out) << "the first wait never ran out";
        ASSERT_TRUE(a_timed_wait_began()) << "the second wait never began";
        ASSERT_TRUE(tick_until_the_wait_has_left());
        ASSERT_TRUE(waiter.join());
    }
    EXPECT_EQ(r_first, OSR_OK);
    EXPECT_EQ(got, 0x1u);
    EXPECT_EQ(r_second, OSR_TIMEOUT);
    EV_GRP_EVENT_T events = 0xBAD;
    uint8_t waiting = 0xFF;
    char name[EV_GRP_NAME_BUF_SIZE] = {};
    char first[EV_GRP_THREAD_NAME_SIZE + 1] = {};
    EXPECT_EQ(x_ev_group_get_info(h, &events, &waiting, name, first), OSR_OK);
    EXPECT_EQ(events, 0u);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(x_ev_group_delete(h), OSR_OK);
}

}  // namespace
