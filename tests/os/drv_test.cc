// test-labels: threads
// test-program: own (the running tick)
// Driver layer: critical section, vector table, driver semaphores, thread
// driver, tick and the resource-manager wrappers.
#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "os/os_env.h"
#include "os/os_seams.h"
#include "platform/rmmgr.h"
#include "platform/rmmgr_standin.h"
#include "support/capture_fd.h"
#include "support/fresh_process.h"
#include "support/tsan_cancel.h"
#include "x_thread.h"
#include "x_timer.h"

namespace {

using tvmw::test::wait_until;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv(true));

// --- critical section -------------------------------------------------------

TEST(CritSection, NestsAndReleasesOnlyAtTheLastEnd) {
    EXPECT_EQ(x_os_drv_crit_start(), 1);
    EXPECT_EQ(x_os_drv_crit_start(), 2);
    EXPECT_EQ(x_os_drv_crit_start(), 3);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        int32_t level = x_os_drv_crit_start();
        entered = true;
        x_os_drv_crit_end(level);
    });
    x_os_drv_crit_end(3);
    EXPECT_TRUE(tvmw::os::crit_held_by_me());
    x_os_drv_crit_end(2);
    EXPECT_TRUE(tvmw::os::crit_held_by_me());
    EXPECT_FALSE(entered.load());
    x_os_drv_crit_end(1);
    EXPECT_FALSE(tvmw::os::crit_held_by_me());
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(CritSection, WrongLevelIsReportedAndTakenAsCurrent) {
    ASSERT_EQ(x_os_drv_crit_start(), 1);
    ASSERT_EQ(x_os_drv_crit_start(), 2);
    tvmw::test::CaptureFd out;
    x_os_drv_crit_end(1);  // not the current level 2: taken as 1, releases
    std::string text = out.finish();
    EXPECT_NE(text.find("Level not as last"), std::string::npos);
    EXPECT_FALSE(tvmw::os::crit_held_by_me());
}

TEST(CritSection, EndByNonOwnerDoesNothing) {
    ASSERT_EQ(x_os_drv_crit_start(), 1);
    std::thread([] { x_os_drv_crit_end(1); }).join();
    EXPECT_TRUE(tvmw::os::crit_held_by_me());
    x_os_drv_crit_end(1);
}

// --- vector table -------------------------------------------------------------

void isr_a(uint16_t) {}
void isr_b(uint16_t) {}

TEST(VectorTable, ReplacesSameVectorAndFillsUp) {
    tvmw::os::drv_vector_table_init(true);
    x_os_isr_fct old = isr_b;
    EXPECT_EQ(x_reg_isr(5, isr_a, &old), OSR_OK);
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(x_reg_isr(5, isr_b, &old), OSR_OK);
    EXPECT_EQ(old, isr_a);
    EXPECT_EQ(x_reg_isr(6, isr_a, nullptr), OSR_INV_ARG);
    // 5 + 256 probes the same start entry and moves on.
    for (uint32_t v = 1000; v < 1000 + 255; ++v) {
        ASSERT_EQ(x_os_drv_reg_isr(static_cast<uint16_t>(v), isr_a, &old), OSR_OK) << v;
    }
    EXPECT_EQ(x_os_drv_reg_isr(7, isr_a, &old), OSR_TOO_BIG);
    EXPECT_EQ(x_os_drv_reg_isr(5, isr_a, &old), OSR_OK);  // its own entry is still found
    EXPECT_EQ(old, isr_b);
    tvmw::os::drv_vector_table_init(true);
}

// --- driver semaphores ------------------------------------------------------------

struct DrvSema {
    void *p = nullptr;
    explicit DrvSema(uint32_t init) { EXPECT_EQ(x_os_drv_sema_create(&p, init), OSR_OK); }
    ~DrvSema() { x_os_drv_sema_delete(p); }
};

TEST(DrvSema, TriesAndTimesOut) {
    DrvSema taken(0);
    EXPECT_EQ(x_os_drv_sema_lock_timeout(taken.p, 0), OSR_TIMEOUT);
    EXPECT_EQ(x_os_drv_sema_lock(taken.p, X_OS_DRV_SEMA_NO_WAIT), OSR_WOULD_BLOCK);
    EXPECT_EQ(x_os_drv_sema_lock_timeout(taken.p, 20), OSR_TIMEOUT);
    DrvSema free_one(7);  // any non-zero start is 1
    EXPECT_EQ(x_os_drv_sema_lock(free_one.p, X_OS_DRV_SEMA_NO_WAIT), OSR_OK);
    EXPECT_EQ(x_os_drv_sema_lock(free_one.p, X_OS_DRV_SEMA_NO_WAIT), OSR_WOULD_BLOCK);
    EXPECT_EQ(x_os_drv_sema_unlock(free_one.p), OSR_OK);
    EXPECT_EQ(x_os_drv_sema_lock_timeout(free_one.p, 1000), OSR_OK);
    EXPECT_EQ(x_os_drv_sema_create(nullptr, 0), OSR_INV_ARG);
}

TEST(DrvSema, TimedWaitIsWokenByUnlock) {
    DrvSema s(0);
    std::thread t([&] { x_os_drv_sema_unlock(s.p); });
    EXPECT_EQ(x_os_drv_sema_lock_timeout(s.p, 60000), OSR_OK);
    t.join();
}

// State letter of a thread of this process ('S' while it sleeps in the
// kernel), or 0 when it cannot be read.
char thread_state(pid_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return 0;
    size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : 0;
}

// Several threads asleep on one driver semaphore, then a burst of unlocks
// from one thread: every sleeper gets through, none is left asleep beside a
// value, and what nobody took stays.
struct BurstCase {
    const char *what;
    int sleepers;
    int unlocks;
    bool timed;
};

class DrvSemaBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(DrvSemaBurst, EverySleeperWakes) {
    const BurstCase &c = GetParam();
    DrvSema s(0);
    std::atomic<int> passed{0};
    std::vector<std::atomic<pid_t>> tids(static_cast<size_t>(c.sleepers));
    std::vector<std::thread> ts;
    for (int i = 0; i < c.sleepers; ++i) {
        ts.emplace_back([&, i] {
            tids[static_cast<size_t>(i)] = static_cast<pid_t>(syscall(SYS_gettid));
            int32_t r = c.timed ? x_os_drv_sema_lock_timeout(s.p, 60000) : x_os_drv_sema_lock(s.p, X_OS_DRV_SEMA_WAIT);
            if (r == OSR_OK) ++passed;
        });
    }
    ASSERT_TRUE(wait_until([&] {
        for (auto &t : tids) {
            if (t.load() == 0 || thread_state(t.load()) != 'S') return false;
        }
        return true;
    }));
    for (int i = 0; i < c.unlocks; ++i) EXPECT_EQ(x_os_drv_sema_unlock(s.p), OSR_OK);
    for (std::thread &t : ts) t.join();
    EXPECT_EQ(passed.load(), c.sleepers);
    int left = 0;
    while (x_os_drv_sema_lock(s.p, X_OS_DRV_SEMA_NO_WAIT) == OSR_OK) ++left;
    EXPECT_EQ(left, c.unlocks - c.sleepers);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrvSemaBurst,
                         ::testing::Values(BurstCase{"one_per_sleeper", 4, 4, false},
                                           BurstCase{"more_than_sleepers", 3, 5, false},
                                           BurstCase{"timed_sleepers", 4, 6, true}),
                         [](const ::testing::TestParamInfo<BurstCase> &i) { return std::string(i.param.what); });

// Threads whose short timed waits run out while another thread unlocks: a
// value is either taken by exactly one of them or still there at the end.
TEST(DrvSema, TimeOutsRacingUnlocksLoseNoValue) {
    constexpr int kThreads = 4;
    constexpr int kUnlocks = 2000;
    DrvSema s(0);
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; ++i) {
        ts.emplace_back([&] {
            while (!stop.load()) {
                if (x_os_drv_sema_lock_timeout(s.p, 1) == OSR_OK) ++taken;
            }
        });
    }
    for (int i = 0; i < kUnlocks; ++i) {
        EXPECT_EQ(x_os_drv_sema_unlock(s.p), OSR_OK);
        if (i % 64 == 0) std::this_thread::yield();
    }
    // Every value is taken before the waiters stop: the count then settles.
    ASSERT_TRUE(wait_until([&] { return taken.load() == kUnlocks; }));
    stop = true;
    for (std::thread &t : ts) t.join();
    EXPECT_EQ(taken.load(), kUnlocks);
    EXPECT_EQ(x_os_drv_sema_lock(s.p, X_OS_DRV_SEMA_NO_WAIT), OSR_WOULD_BLOCK);
}

// --- thread driver ------------------------------------------------------------------

TEST(DrvThread, RoundRobinPriorityMapping) {
    struct Row {
        const char *what;
        uint8_t pri;
        int32_t min, max, applied;
    };
    constexpr Row kRows[] = {
        {"least urgent gives the minimum", 255, 1, 99, 1},   {"most urgent gives the maximum", 0, 1, 99, 99},
        {"small values round to the maximum", 3, 1, 99, 99}, {"middle rounds up past half", 128, 1, 99, 50},
        {"a one-level range stays there", 200, 1, 1, 1},
    };
    for (const Row &r : kRows) {
        EXPECT_EQ(tvmw::os::drv_rr_priority(r.pri, r.min, r.max), r.applied) << r.what;
    }
    struct Back {
        int32_t rt;
        uint8_t pri;
    };
    constexpr Back kBack[] = {{1, 250}, {50, 124}, {98, 0}, {99, 0}};
    for (const Back &b : kBack) EXPECT_EQ(tvmw::os::drv_rr_priority_back(b.rt, 1, 99), b.pri) << b.rt;
}

int count_threads_named(const char *name) {
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr) return -1;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string comm;
        std::getline(f, comm);
        if (comm == name) ++n;
    }
    closedir(d);
    return n;
}

struct Gate {
    void *go = nullptr;
    void *done = nullptr;
    Gate() {
        x_os_drv_sema_create(&go, 0);
        x_os_drv_sema_create(&done, 0);
    }
    ~Gate() {
        x_os_drv_sema_delete(go);
        x_os_drv_sema_delete(done);
    }
};

std::atomic<int> g_passed_suspends{0};

void suspending_main() {
    void *pv = nullptr;
    x_os_drv_thread_self(nullptr, &pv);
    Gate *g = static_cast<Gate *>(pv);
    x_os_drv_sema_lock(g->go, X_OS_DRV_SEMA_WAIT);
    x_os_drv_thread_suspend();  // a resume came first: returns at once
    ++g_passed_suspends;
    x_os_drv_thread_suspend();  // resumes do not accumulate: blocks
    ++g_passed_suspends;
    x_os_drv_sema_unlock(g->done);
}

TEST(DrvThread, ResumeBeforeSuspendIsKept) {
    using tvmw::test::holds_for;
    Gate g;
    g_passed_suspends = 0;
    X_OS_DRV_THREAD_ID_T id = 0;
    ASSERT_EQ(x_os_drv_thread_create(&id, "drv_susp", 4096, 100, 0, &g, suspending_main), OSR_OK);
    EXPECT_TRUE(wait_until([] { return count_threads_named("drv_susp") == 1; }));  // its kernel name
    EXPECT_EQ(x_os_drv_thread_resume(id), OSR_OK);
    EXPECT_EQ(x_os_drv_thread_resume(id), OSR_OK);  // does not accumulate
    uint8_t pri = 0;
    EXPECT_EQ(x_os_drv_thread_get_pri(id, &pri), OSR_OK);
    EXPECT_EQ(pri, 100);
    x_os_drv_sema_unlock(g.go);
    ASSERT_TRUE(wait_until([] { return g_passed_suspends.load() == 1; }));
    // The second suspend blocks: the count stays while the thread waits.
    EXPECT_TRUE(holds_for([] { return g_passed_suspends.load() == 1; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(x_os_drv_thread_resume(id), OSR_OK);
    EXPECT_EQ(x_os_drv_sema_lock_timeout(g.done, 60000), OSR_OK);
    EXPECT_EQ(g_passed_suspends.load(), 2);
}

// A new thread that cannot install its specific value ends before its
// entry, and takes its record out of the registry and its semaphores with
// it.
std::atomic<bool> g_entry_ran{false};

TEST(DrvThread, StartUpFailureUnregistersTheThread) {
    namespace seam = tvmw::os::seam;
    g_entry_ran = false;
    seam::set_fail(seam::Fail::kThreadKey, 1);
    X_OS_DRV_THREAD_ID_T id = 0;
    ASSERT_EQ(x_os_drv_thread_create(&id, "drv_nokey", 4096, 100, 0, nullptr, [] { g_entry_ran = true; }), OSR_OK);
    EXPECT_TRUE(wait_until([&] { return x_os_drv_thread_resume(id) == OSR_INV_ARG; }, std::chrono::seconds(5)));
    seam::set_fail(seam::Fail::kThreadKey, 0);
    EXPECT_FALSE(g_entry_ran.load());
}

TEST(DrvThread, UnknownThreadAndStackStats) {
    EXPECT_EQ(x_os_drv_thread_resume(x_os_drv_thread_self_id()), OSR_INV_ARG);
    uint32_t a, b;
    EXPECT_EQ(x_os_drv_thread_stack_stats(x_os_drv_thread_self_id(), &a, &b), OSR_INV_ARG);
    EXPECT_EQ(x_os_drv_thread_delay(0), OSR_OK);
    EXPECT_EQ(x_os_drv_thread_delay(2), OSR_OK);
    void *spec = &a;
    X_OS_DRV_THREAD_ID_T id = 0;
    EXPECT_EQ(x_os_drv_thread_self(&id, &spec), OSR_OK);
    EXPECT_EQ(spec, nullptr);  // the test's main thread is not one of the driver's
    EXPECT_EQ(id, x_os_drv_thread_self_id());
}

TEST(RtosInit, SecondCallChangesNothing) {
    ASSERT_EQ(count_threads_named("drv_tick"), 1);
    ASSERT_EQ(x_os_drv_crit_start(), 1);
    EXPECT_EQ(x_rtos_init(), OSR_OK);  // the section in use is not recreated
    EXPECT_TRUE(tvmw::os::crit_held_by_me());
    x_os_drv_crit_end(1);
    EXPECT_EQ(count_threads_named("drv_tick"), 1);
}

// --- tick -------------------------------------------------------------------------

TEST(Tick, PeriodAndRunningTick) {
    EXPECT_EQ(x_os_drv_get_tick_period(), static_cast<uint32_t>(1000 / sysconf(_SC_CLK_TCK)));
    uint32_t start = x_os_get_sys_tick();
    EXPECT_TRUE(wait_until([&] { return x_os_get_sys_tick() - start >= 3; }));
}

std::atomic<int32_t> g_self_in_callback{1};

void self_cb(HANDLE_T, void *) {
    HANDLE_T h;
    g_self_in_callback = x_thread_self(&h);
}

TEST(Tick, TimerCallbackRunsOutsideTheOsThreads) {
    HANDLE_T timer = NULL_HANDLE;
    ASSERT_EQ(x_timer_create(&timer), OSR_OK);
    ASSERT_EQ(x_timer_start(timer, 10, TIMER_MODE_ONCE, self_cb, nullptr), OSR_OK);
    EXPECT_TRUE(wait_until([] { return g_self_in_callback.load() != 1; }));
    EXPECT_EQ(g_self_in_callback.load(), OSR_NOT_EXIST);  // "drv_tick" is not an OS thread
    EXPECT_EQ(x_timer_delete(timer), OSR_OK);
}

// A timer callback ends "drv_tick" in each way a callback can (or returns,
// the control): the successor takes the tick, so a repeating timer started
// afterwards keeps firing, and one "drv_tick" runs again.
enum class TickEnd { kReturn, kPthreadExit, kDrvThreadExit, kCancel };
std::atomic<int> g_tick_ended_by{-1};
std::atomic<pthread_t> g_tick_id{};
std::atomic<uint32_t> g_repeats{0};

void ending_cb(HANDLE_T, void *pv_tag) {
    const auto by = static_cast<TickEnd>(reinterpret_cast<uintptr_t>(pv_tag));
    g_tick_id = pthread_self();
    g_tick_ended_by = static_cast<int>(by);
    if (by == TickEnd::kPthreadExit) pthread_exit(nullptr);
    if (by == TickEnd::kDrvThreadExit) x_os_drv_thread_exit();
}

void repeat_cb(HANDLE_T, void *) { g_repeats.fetch_add(1); }

struct TickEndCase {
    const char *name;
    TickEnd by;
};

class TickEndTest : public ::testing::TestWithParam<TickEndCase> {};

TEST_P(TickEndTest, TimersKeepFiringAfterACallbackEndsTheTickThread) {
    const TickEnd by = GetParam().by;
    if (by == TickEnd::kCancel && tvmw::test::kTsanLosesCancelledLocks) {
        GTEST_SKIP() << "no cancel in a sleep under ThreadSanitizer (support/tsan_cancel.h)";
    }
    HANDLE_T h_end = NULL_HANDLE, h_rep = NULL_HANDLE;
    ASSERT_EQ(x_timer_create(&h_end), OSR_OK);
    ASSERT_EQ(x_timer_create(&h_rep), OSR_OK);
    g_tick_ended_by = -1;
    ASSERT_EQ(
        x_timer_start(h_end, 10, TIMER_MODE_ONCE, ending_cb, reinterpret_cast<void *>(static_cast<uintptr_t>(by))),
        OSR_OK);
    ASSERT_TRUE(wait_until([&] { return g_tick_ended_by.load() == static_cast<int>(by); }));
    // Cancelled where it sleeps between ticks, after the callback returned.
    if (by == TickEnd::kCancel) {
        ASSERT_EQ(pthread_cancel(g_tick_id.load()), 0);
    }
    g_repeats = 0;
    ASSERT_EQ(x_timer_start(h_rep, 20, TIMER_MODE_REPEAT, repeat_cb, nullptr), OSR_OK);
    EXPECT_TRUE(wait_until([] { return g_repeats.load() >= 5; }, std::chrono::seconds(5)))
        << g_repeats.load() << " firings";
    EXPECT_TRUE(wait_until([] { return count_threads_named("drv_tick") == 1; }));
    EXPECT_EQ(x_timer_delete(h_rep), OSR_OK);
    EXPECT_EQ(x_timer_delete(h_end), OSR_OK);
}

const TickEndCase kTickEnds[] = {{"returns", TickEnd::kReturn},
                                 {"pthread_exit", TickEnd::kPthreadExit},
                                 {"x_os_drv_thread_exit", TickEnd::kDrvThreadExit},
                                 {"cancelled", TickEnd::kCancel}};

std::string tick_end_name(const ::testing::TestParamInfo<TickEndCase> &param_info) {
    std::string n = param_info.param.name;
    for (char &c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Tick, TickEndTest, ::testing::ValuesIn(kTickEnds), tick_end_name);

// A timer callback moves the clock on (as a callback that takes its time
// does) and then ends "drv_tick": the successor counts from its
// predecessor's last reading, so the ticks of that time are given all the
// same, as the thread that returns gives them.
constexpr uint32_t kJumpTicks = 50;
std::atomic<int> g_jumped_by{-1};
std::atomic<clock_t> g_jump_to{0};

[[noreturn]] void cancel_self() {
    (void)pthread_cancel(pthread_self());
    pthread_testcancel();
    std::abort();  // a cancel refused: never here
}

void jumping_cb(HANDLE_T, void *pv_tag) {
    namespace seam = tvmw::os::seam;
    const auto by = static_cast<TickEnd>(reinterpret_cast<uintptr_t>(pv_tag));
    seam::set_value(seam::Value::kTickClock, g_jump_to.load());
    g_jumped_by = static_cast<int>(by);
    if (by == TickEnd::kPthreadExit) pthread_exit(nullptr);
    if (by == TickEnd::kDrvThreadExit) x_os_drv_thread_exit();
    if (by == TickEnd::kCancel) cancel_self();
}

bool tick_rounds_pass(uint32_t n);

// A reading n ticks after another, wrapping as the clock does (a set up
// long enough reads past the top of a signed 32-bit clock_t).
clock_t clock_after(clock_t c, uint32_t n) {
    using Unsigned = std::make_unsigned_t<clock_t>;
    return static_cast<clock_t>(static_cast<Unsigned>(static_cast<Unsigned>(c) + n));
}

class TickCatchUpTest : public ::testing::TestWithParam<TickEndCase> {};

TEST_P(TickCatchUpTest, TheSuccessorGivesTheTicksOfTheTimeTheCallbackTook) {
    namespace seam = tvmw::os::seam;
    const TickEnd by = GetParam().by;
    if (by == TickEnd::kCancel && tvmw::test::kTsanLosesCancelledLocks) {
        GTEST_SKIP() << "no cancel in a callback under ThreadSanitizer (support/tsan_cancel.h)";
    }
    struct tms buf;
    const clock_t base = times(&buf);
    // On a clock of the test's: switched to while the ticks are not given.
    tvmw::os::drv_tick_set_manual(true);
    seam::set_value(seam::Value::kTickClock, base);
    ASSERT_TRUE(tick_rounds_pass(2));  // the thread's last reading is the base
    tvmw::os::drv_tick_set_manual(false);
    ASSERT_TRUE(tick_rounds_pass(2));
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_timer_create(&h), OSR_OK);
    const uint32_t before = x_os_get_sys_tick();
    g_jumped_by = -1;
    g_jump_to = clock_after(base, 1 + kJumpTicks);
    ASSERT_EQ(x_timer_start(h, x_os_drv_get_tick_period(), TIMER_MODE_ONCE, jumping_cb,
                            reinterpret_cast<void *>(static_cast<uintptr_t>(by))),
              OSR_OK);
    seam::set_value(seam::Value::kTickClock, clock_after(base, 1));  // the tick that fires it
    EXPECT_TRUE(wait_until([&] { return g_jumped_by.load() == static_cast<int>(by); })) << "the callback never ran";
    EXPECT_TRUE(wait_until([&] { return x_os_get_sys_tick() - before >= 1 + kJumpTicks; }))
        << x_os_get_sys_tick() - before << " ticks given of " << 1 + kJumpTicks;
    ASSERT_TRUE(tick_rounds_pass(2));
    EXPECT_EQ(x_os_get_sys_tick() - before, 1 + kJumpTicks);
    EXPECT_TRUE(wait_until([] { return count_threads_named("drv_tick") == 1; }));
    EXPECT_EQ(x_timer_delete(h), OSR_OK);
    // Back to the real clock without a jump of ticks.
    tvmw::os::drv_tick_set_manual(true);
    seam::clear_value(seam::Value::kTickClock);
    ASSERT_TRUE(tick_rounds_pass(2));
    tvmw::os::drv_tick_set_manual(false);
}

INSTANTIATE_TEST_SUITE_P(Tick, TickCatchUpTest, ::testing::ValuesIn(kTickEnds), tick_end_name);

void thread_exit_cb(HANDLE_T, void *) { x_thread_exit(); }

// "drv_tick" has no thread handle: x_thread_exit there stops the set, as on
// any thread without one.
// In a fresh run of the program, so that its own "drv_tick" runs (a fork
// has none) and the run goes through the emulator where there is one.
void thread_exit_in_a_timer_callback() {
    HANDLE_T h = NULL_HANDLE;
    if (x_timer_create(&h) != OSR_OK || x_timer_start(h, 10, TIMER_MODE_ONCE, thread_exit_cb, nullptr) != OSR_OK)
        std::_Exit(1);
    for (int i = 0; i < 500; ++i) (void)x_thread_delay(10);  // the stop comes well before 5 s
    std::_Exit(2);
}

TEST(TickDeathTest, ThreadExitInATimerCallbackStops) {
    tvmw::test::in_fresh_process(thread_exit_in_a_timer_callback, 86);  // the set's stop, code 0x00340002
}

// Waits until "drv_tick" has read its clock n more times: every round
// before that has ended (a round reads the clock, then ticks).
bool tick_rounds_pass(uint32_t n) {
    namespace seam = tvmw::os::seam;
    const uint32_t from = seam::counted(seam::Count::kTickRound);
    return wait_until([&] { return seam::counted(seam::Count::kTickRound) - from >= n; });
}

TEST(Tick, ManualModeStopsTheThreadsTicks) {
    tvmw::os::drv_tick_set_manual(true);
    ASSERT_TRUE(tick_rounds_pass(2));  // a round that began before the switch has ended
    uint32_t before = x_os_get_sys_tick();
    ASSERT_TRUE(tick_rounds_pass(5));  // several tick periods
    EXPECT_EQ(x_os_get_sys_tick(), before);
    x_os_drv_tick();
    x_os_drv_tick();
    EXPECT_EQ(x_os_get_sys_tick() - before, 2u);
    tvmw::os::drv_tick_set_manual(false);
}

struct ClockCase {
    const char *name;
    clock_t last;
    clock_t now;
    uint64_t ticks;
};

constexpr clock_t kClockMax = std::numeric_limits<clock_t>::max();
constexpr clock_t kClockMin = std::numeric_limits<clock_t>::min();

class TickClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(TickClock, TicksBetweenTwoReadings) {
    EXPECT_EQ(tvmw::os::clock_ticks_between(GetParam().last, GetParam().now), GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(Cases, TickClock,
                         ::testing::Values(ClockCase{"same", 100, 100, 0}, ClockCase{"forward", 100, 103, 3},
                                           ClockCase{"to_the_top", kClockMax - 2, kClockMax, 2},
                                           ClockCase{"over_the_signed_wrap", kClockMax - 2, kClockMin + 2, 5},
                                           ClockCase{"over_zero", -2, 3, 5}),
                         [](const ::testing::TestParamInfo<ClockCase> &p) { return std::string(p.param.name); });

// The thread's clock passes the top of clock_t (after about 248 days at
// 100 Hz on the set): the ticks in between are caught up, no more, no fewer.
TEST(Tick, ClockWrapIsCaughtUpTickByTick) {
    namespace seam = tvmw::os::seam;
    tvmw::os::drv_tick_set_manual(true);
    seam::set_value(seam::Value::kTickClock, kClockMax - 2);
    ASSERT_TRUE(tick_rounds_pass(2));  // the thread's last reading is the top
    const uint32_t before = x_os_get_sys_tick();
    tvmw::os::drv_tick_set_manual(false);
    ASSERT_TRUE(tick_rounds_pass(2));
    EXPECT_EQ(x_os_get_sys_tick(), before);
    seam::set_value(seam::Value::kTickClock, kClockMin + 2);
    EXPECT_TRUE(wait_until([&] { return x_os_get_sys_tick() - before >= 5; }));
    ASSERT_TRUE(tick_rounds_pass(2));
    EXPECT_EQ(x_os_get_sys_tick() - before, 5u);
    // Back to the real clock without a jump of ticks.
    tvmw::os::drv_tick_set_manual(true);
    seam::clear_value(seam::Value::kTickClock);
    ASSERT_TRUE(tick_rounds_pass(2));
    tvmw::os::drv_tick_set_manual(false);
}

// --- resource-manager wrappers ------------------------------------------------------

TEST(RmmgrWrappers, SharedMemoryAndFrameBuffer) {
    namespace pf = tvmw::platform;
    uintptr_t addr = x_share_mem_alloc(100);
    ASSERT_NE(addr, 0u);
    EXPECT_EQ(addr & 0xC0000000u, 0x40000000u);
    x_share_mem_free(addr, 100);
    pf::DevCall calls[64];
    size_t n = pf::standin_dev_calls(calls, 64);
    bool saw_alloc = false, saw_free = false;
    for (size_t i = 0; i < n && i < 64; ++i) {
        uint32_t w0;
        std::memcpy(&w0, calls[i].aui1_bytes, 4);
        if (calls[i].ui4_request == pf::kRmmgrShareMemAlloc && w0 == 4096) saw_alloc = true;
        if (calls[i].ui4_request == pf::kRmmgrShareMemFree && w0 == 4096) saw_free = true;
    }
    EXPECT_TRUE(saw_alloc);
    EXPECT_TRUE(saw_free);
    EXPECT_EQ(x_share_mem_alloc(0xFFFFFFFFu), 0u);

    uint32_t off = 0, size = 0;
    void *fb = nullptr;
    EXPECT_EQ(x_get_fbm_info(nullptr, &fb, &size), 0);
    ASSERT_EQ(x_get_fbm_info(&off, &fb, &size), 1);
    EXPECT_NE(off, 0u);
    EXPECT_NE(size, 0u);
    static_cast<volatile uint8_t *>(fb)[size - 1] = 0x5A;  // mapped and writable
    uint32_t off2 = 0, size2 = 0;
    void *fb2 = nullptr;
    ASSERT_EQ(x_get_fbm_info(&off2, &fb2, &size2), 1);  // the first answers are kept
    EXPECT_EQ(fb2, fb);
    x_os_drv_get_fine_tick();
    x_os_drv_set_timestamp(1, 2);
}

}  // namespace
