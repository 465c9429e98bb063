// test-labels: threads
// Timers, the tick count and the time-of-day slots, with the tick driven by
// hand: every x_os_drv_tick call below is one tick, and callbacks run on the
// test's own thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "os/os_seams.h"
#include "os/timer_lib.h"
#include "support/handle_reuse.h"
#include "tests/os/ipc_test_support.h"
#include "x_msg_q.h"
#include "x_thread.h"
#include "x_timer.h"

namespace {

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// Records which timer fired at which tick.
struct Fired {
    std::string name;
    uint32_t tick;
};
std::vector<Fired> g_fired;

void record(HANDLE_T, void *pv_tag) { g_fired.push_back({static_cast<const char *>(pv_tag), x_os_get_sys_tick()}); }

class Timer : public ::testing::Test {
protected:
    void SetUp() override {
        g_fired.clear();
        period_ = x_os_get_sys_tick_period();
        ASSERT_GT(period_, 0u);
    }
    void TearDown() override {
        for (HANDLE_T h : timers_) x_timer_delete(h);
    }
    HANDLE_T make() {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_timer_create(&h), OSR_OK);
        timers_.push_back(h);
        return h;
    }
    // Starts a timer of whole ticks.
    void start(HANDLE_T h, uint32_t ui4_ticks, TIMER_MODE_T e_mode, const char *ps_tag) {
        ASSERT_EQ(x_timer_start(h, ui4_ticks * period_, e_mode, record, const_cast<char *>(ps_tag)), OSR_OK);
    }
    // Ticks n times; answers the names fired meanwhile, each with the number
    // of ticks after the first call at which it fired.
    std::vector<std::string> tick(uint32_t n) {
        uint32_t base = x_os_get_sys_tick();
        size_t from = g_fired.size();
        for (uint32_t i = 0; i < n; ++i) x_os_drv_tick();
        std::vector<std::string> out;
        for (size_t i = from; i < g_fired.size(); ++i) {
            out.push_back(g_fired[i].name + "@" + std::to_string(g_fired[i].tick - base));
        }
        return out;
    }
    using Names = std::vector<std::string>;
    uint32_t period_ = 0;
    std::vector<HANDLE_T> timers_;
};

// ---------------------------------------------------------------------------

struct DelayCase {
    const char *name;
    uint32_t ui4_ms_times_10;  // delay in tenths of a tick period
    uint32_t ui4_ticks;
};

class TimerDelay : public Timer, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(TimerDelay, CountsWholeTicksAtLeastOne) {
    HANDLE_T h = make();
    uint32_t ms = GetParam().ui4_ms_times_10 * period_ / 10;
    ASSERT_EQ(x_timer_start(h, ms, TIMER_MODE_ONCE, record, const_cast<char *>("t")), OSR_OK);
    EXPECT_EQ(tick(10), Names{"t@" + std::to_string(GetParam().ui4_ticks)});
}

// With the usual 10 ms tick: 5 ms gives 1 tick, 25 ms gives 2.
INSTANTIATE_TEST_SUITE_P(Cases, TimerDelay,
                         ::testing::Values(DelayCase{"half_tick", 5, 1}, DelayCase{"one_tick", 10, 1},
                                           DelayCase{"two_and_a_half", 25, 2}, DelayCase{"seven", 70, 7}),
                         [](const ::testing::TestParamInfo<DelayCase> &p) { return std::string(p.param.name); });

TEST(TimerTicks, DelayToTicks) {
    namespace tl = tvmw::os::timer;
    EXPECT_EQ(tl::delay_to_ticks(5, 10), 1u);
    EXPECT_EQ(tl::delay_to_ticks(25, 10), 2u);
    EXPECT_EQ(tl::delay_to_ticks(1, 0), 1u);
    // Never half the tick range or more ahead, where it would read as past.
    EXPECT_EQ(tl::delay_to_ticks(0xFFFFFFFFu, 1), 0x7FFFFFFFu);
}

TEST_F(Timer, OrderOfExpiryThenOfStart) {
    HANDLE_T a = make(), b = make(), c = make(), d = make();
    start(c, 3, TIMER_MODE_ONCE, "c");
    start(a, 2, TIMER_MODE_ONCE, "a");
    start(b, 2, TIMER_MODE_ONCE, "b");
    start(d, 1, TIMER_MODE_ONCE, "d");
    EXPECT_EQ(tick(5), (Names{"d@1", "a@2", "b@2", "c@3"}));
}

TEST_F(Timer, OnceFiresOnceRepeatKeepsFiring) {
    HANDLE_T once = make(), rep = make();
    start(once, 2, TIMER_MODE_ONCE, "once");
    start(rep, 2, TIMER_MODE_REPEAT, "rep");
    EXPECT_EQ(tick(7), (Names{"once@2", "rep@2", "rep@4", "rep@6"}));
    ASSERT_EQ(x_timer_stop(rep), OSR_OK);
    EXPECT_EQ(tick(5), Names{});
}

TEST_F(Timer, RestartingARunningTimerStartsItAfresh) {
    HANDLE_T h = make();
    start(h, 3, TIMER_MODE_ONCE, "first");
    EXPECT_EQ(tick(2), Names{});
    start(h, 3, TIMER_MODE_ONCE, "second");
    EXPECT_EQ(tick(5), Names{"second@3"});
}

TEST_F(Timer, LateRepeatIsReArmedFromItsFiringTick) {
    HANDLE_T h = make();
    start(h, 3, TIMER_MODE_REPEAT, "r");
    // The tick count leaps 10 past the expiry (a tick thread that fell behind
    // catches up one call at a time; this is the same seen from the list).
    uint32_t base = x_os_get_sys_tick();
    tvmw::os::atomic_view(ui4_systick).store(base + 12, std::memory_order_relaxed);
    EXPECT_EQ(tick(1), Names{"r@1"});
    EXPECT_EQ(tick(4), Names{"r@3"});
}

TEST_F(Timer, StopKeepsTheRemainingTicks) {
    HANDLE_T h = make();
    start(h, 5, TIMER_MODE_ONCE, "t");
    EXPECT_EQ(tick(2), Names{});
    ASSERT_EQ(x_timer_stop(h), OSR_OK);
    EXPECT_EQ(tick(20), Names{});
    ASSERT_EQ(x_timer_resume(h), OSR_OK);
    EXPECT_EQ(tick(4), Names{"t@3"});
    EXPECT_EQ(x_timer_resume(h), OSR_FAIL) << "fired once: idle";
}

TEST_F(Timer, StopAndResumeOnTheWrongStates) {
    HANDLE_T h = make();
    EXPECT_EQ(x_timer_resume(h), OSR_FAIL);
    EXPECT_EQ(x_timer_stop(h), OSR_OK);
    EXPECT_EQ(x_timer_resume(h), OSR_FAIL);
    start(h, 2, TIMER_MODE_ONCE, "t");
    EXPECT_EQ(x_timer_resume(h), OSR_FAIL) << "running";
    ASSERT_EQ(x_timer_stop(h), OSR_OK);
    EXPECT_EQ(x_timer_stop(h), OSR_OK);
    ASSERT_EQ(x_timer_resume(h), OSR_OK);
    EXPECT_EQ(tick(3), Names{"t@2"});
}

TEST_F(Timer, ExpiryPastTheWrapFiresOnTime) {
    tvmw::os::atomic_view(ui4_systick).store(0xFFFFFFFDu, std::memory_order_relaxed);
    HANDLE_T a = make(), b = make(), c = make();
    start(a, 6, TIMER_MODE_ONCE, "a");    // expires at 3
    start(b, 2, TIMER_MODE_ONCE, "b");    // at 0xFFFFFFFF
    start(c, 4, TIMER_MODE_REPEAT, "c");  // at 1, then 5
    EXPECT_EQ(tick(8), (Names{"b@2", "c@4", "a@6", "c@8"}));
    ASSERT_EQ(x_timer_stop(c), OSR_OK);
    // Stopped before the wrap with 20 ticks left, resumed after it.
    tvmw::os::atomic_view(ui4_systick).store(0xFFFFFFF0u, std::memory_order_relaxed);
    HANDLE_T d = make();
    start(d, 30, TIMER_MODE_ONCE, "d");
    EXPECT_EQ(tick(10), Names{});
    ASSERT_EQ(x_timer_stop(d), OSR_OK);
    EXPECT_EQ(tick(40), Names{});
    ASSERT_EQ(x_timer_resume(d), OSR_OK);
    EXPECT_EQ(tick(25), Names{"d@20"});
}

TEST_F(Timer, CallbackMayDeleteItsOwnTimer) {
    HANDLE_T self_del = make();
    timers_.pop_back();
    HANDLE_T other = make();
    static HANDLE_T s_other;
    s_other = other;
    ASSERT_EQ(x_timer_start(
                  self_del, period_, TIMER_MODE_REPEAT,
                  [](HANDLE_T h, void *) {
                      g_fired.push_back({"del", x_os_get_sys_tick()});
                      EXPECT_EQ(x_timer_delete(h), OSR_OK);
                      EXPECT_EQ(x_timer_stop(s_other), OSR_OK);
                  },
                  nullptr),
              OSR_OK);
    start(other, 1, TIMER_MODE_ONCE, "other");
    EXPECT_EQ(tick(5), Names{"del@1"});
    EXPECT_EQ(x_timer_stop(self_del), OSR_INV_HANDLE);
    EXPECT_FALSE(x_handle_valid(self_del));
}

// x_timer_delete has marked the timer deleted and is about to free its
// handle, and with it the record: a start or resume that slips into that
// window must not put the record back on the list (the next tick would walk
// freed memory). A deleted timer's handle names nothing: invalid handle.
HANDLE_T g_in_window = NULL_HANDLE;
std::atomic<int32_t> g_window_result{1};

void start_in_window() {
    g_window_result = x_timer_start(g_in_window, 10, TIMER_MODE_REPEAT, record, const_cast<char *>("again"));
}
void resume_in_window() { g_window_result = x_timer_resume(g_in_window); }

struct DeleteWindowCase {
    const char *name;
    bool b_stopped;  // the timer is stopped before the delete
    void (*pf_in_window)();
};

class TimerDeleteWindow : public Timer, public ::testing::WithParamInterface<DeleteWindowCase> {};

TEST_P(TimerDeleteWindow, StartAndResumeAnswerInvalidHandle) {
    namespace seam = tvmw::os::seam;
    HANDLE_T h = make();
    timers_.pop_back();
    start(h, 2, TIMER_MODE_REPEAT, "t");
    if (GetParam().b_stopped) {
        ASSERT_EQ(x_timer_stop(h), OSR_OK);
    }
    g_in_window = h;
    g_window_result = 1;
    seam::set_hook(seam::Hook::kTimerDelete, GetParam().pf_in_window);
    EXPECT_EQ(x_timer_delete(h), OSR_OK);
    seam::set_hook(seam::Hook::kTimerDelete, nullptr);
    EXPECT_EQ(g_window_result.load(), OSR_INV_HANDLE);
    EXPECT_FALSE(x_handle_valid(h));
    EXPECT_EQ(tick(5), Names{});
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerDeleteWindow,
                         ::testing::Values(DeleteWindowCase{"start", false, start_in_window},
                                           DeleteWindowCase{"resume", true, resume_in_window}),
                         [](const ::testing::TestParamInfo<DeleteWindowCase> &p) { return std::string(p.param.name); });

// A callback re-arms its own timer while another thread deletes it: the
// delete has marked the timer when the callback starts it again.
std::atomic<bool> g_in_cb{false};
std::atomic<bool> g_marked{false};
std::atomic<bool> g_rearmed{false};

TEST_F(Timer, CallbackReArmingWhileAnotherThreadDeletes) {
    namespace seam = tvmw::os::seam;
    using tvmw::test::wait_until;
    static HANDLE_T s_h;
    s_h = make();
    timers_.pop_back();
    g_in_cb = false;
    g_marked = false;
    g_rearmed = false;
    g_window_result = 1;
    seam::set_hook(seam::Hook::kTimerDelete, [] {
        g_marked = true;
        EXPECT_TRUE(wait_until([] { return g_rearmed.load(); }));
    });
    std::unique_ptr<tvmw::test::OsThread> deleter;
    ASSERT_EQ(x_timer_start(
                  s_h, period_, TIMER_MODE_ONCE,
                  [](HANDLE_T h, void *) {
                      g_fired.push_back({"cb", x_os_get_sys_tick()});
                      g_in_cb = true;
                      EXPECT_TRUE(wait_until([] { return g_marked.load(); }));
                      g_window_result = x_timer_start(h, 10, TIMER_MODE_ONCE, record, const_cast<char *>("again"));
                      g_rearmed = true;
                  },
                  nullptr),
              OSR_OK);
    // The deleter waits for the callback to run before it deletes.
    deleter = std::make_unique<tvmw::test::OsThread>([] {
        EXPECT_TRUE(wait_until([] { return g_in_cb.load(); }));
        EXPECT_EQ(x_timer_delete(s_h), OSR_OK);
    });
    EXPECT_EQ(tick(1), Names{"cb@1"});
    deleter.reset();
    seam::set_hook(seam::Hook::kTimerDelete, nullptr);
    EXPECT_EQ(g_window_result.load(), OSR_INV_HANDLE);
    EXPECT_FALSE(x_handle_valid(s_h));
    EXPECT_EQ(tick(5), Names{});
}

// A timer's callback runs while another thread deletes the timer and makes
// a new one, which a host's handle library may give the deleted one's value;
// the callback then starts or deletes the handle it was given. That handle
// names nothing (invalid handle); the new timer runs its own callback with
// its own tag, once, and its owner deletes it. Beside the control on values
// that rotate.
struct LateCallCase {
    const char *name;
    bool b_reuse;   // the host hands a freed value out again at once
    bool b_delete;  // the callback deletes its handle (else it starts it again)
};

class TimerCallbackAfterDelete : public Timer, public ::testing::WithParamInterface<LateCallCase> {};

std::atomic<bool> g_late_cb_in{false};
std::atomic<bool> g_late_b_made{false};
std::atomic<bool> g_late_delete{false};
std::atomic<int32_t> g_late_answer{1};

TEST_P(TimerCallbackAfterDelete, TheCallbacksHandleNamesNothing) {
    using tvmw::test::wait_until;
    const tvmw::test::HandleMode mode(GetParam().b_reuse);
    static HANDLE_T s_a;
    static HANDLE_T s_b;
    s_a = make();
    timers_.pop_back();
    s_b = NULL_HANDLE;
    g_late_cb_in = false;
    g_late_b_made = false;
    g_late_delete = GetParam().b_delete;
    g_late_answer = 1;
    ASSERT_EQ(x_timer_start(
                  s_a, period_, TIMER_MODE_ONCE,
                  [](HANDLE_T h, void *) {
                      g_fired.push_back({"a", x_os_get_sys_tick()});
                      g_late_cb_in = true;
                      EXPECT_TRUE(wait_until([] { return g_late_b_made.load(); }));
                      g_late_answer = g_late_delete
                                          ? x_timer_delete(h)
                                          : x_timer_start(h, 1, TIMER_MODE_ONCE, record, const_cast<char *>("a again"));
                  },
                  nullptr),
              OSR_OK);
    {
        const tvmw::test::OsThread other([] {
            EXPECT_TRUE(wait_until([] { return g_late_cb_in.load(); }));
            EXPECT_EQ(x_timer_delete(s_a), OSR_OK);
            EXPECT_EQ(x_timer_create(&s_b), OSR_OK);
            EXPECT_EQ(
                x_timer_start(s_b, 2 * x_os_get_sys_tick_period(), TIMER_MODE_ONCE, record, const_cast<char *>("b")),
                OSR_OK);
            g_late_b_made = true;
        });
        EXPECT_EQ(tick(1), Names{"a@1"});
    }
    ASSERT_NE(s_b, NULL_HANDLE);
    timers_.push_back(s_b);
    EXPECT_EQ(g_late_answer.load(), OSR_INV_HANDLE);
    EXPECT_EQ(tick(3), Names{"b@2"}) << "the new timer, its callback and tag";
    EXPECT_EQ(x_timer_delete(s_b), OSR_OK);
    timers_.pop_back();
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerCallbackAfterDelete,
                         ::testing::Values(LateCallCase{"StartRotatingValues", false, false},
                                           LateCallCase{"StartValueTakenAtOnce", true, false},
                                           LateCallCase{"DeleteRotatingValues", false, true},
                                           LateCallCase{"DeleteValueTakenAtOnce", true, true}),
                         [](const ::testing::TestParamInfo<LateCallCase> &p) { return std::string(p.param.name); });

// A callback whose timer another thread deletes while it runs, and which
// then ends its thread (pthread_exit, or a cancel) instead of returning:
// the value the deleted timer kept for it goes as the thread unwinds, and
// no record is left (the sanitizers).
std::atomic<bool> g_end_cancel{false};

void *tick_once(void *) {
    x_os_drv_tick();
    return nullptr;
}

TEST_F(Timer, ACallbackThatEndsItsThreadAfterItsDeleteLetsTheValueGo) {
    using tvmw::test::wait_until;
    const tvmw::test::RotatingValues rotating("the kept value is seen going by its handle reading invalid");
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "pthread_exit");
        const HANDLE_T h = make();
        timers_.pop_back();
        g_late_cb_in = false;
        g_late_b_made = false;
        g_end_cancel = cancel;
        ASSERT_EQ(x_timer_start(
                      h, period_, TIMER_MODE_ONCE,
                      [](HANDLE_T, void *) {
                          g_late_cb_in = true;
                          EXPECT_TRUE(wait_until([] { return g_late_b_made.load(); }));
                          if (g_end_cancel) {
                              (void)pthread_cancel(pthread_self());
                              pthread_testcancel();
                          }
                          pthread_exit(nullptr);
                      },
                      nullptr),
                  OSR_OK);
        pthread_t ticker;
        ASSERT_EQ(pthread_create(&ticker, nullptr, tick_once, nullptr), 0);
        EXPECT_TRUE(wait_until([] { return g_late_cb_in.load(); }));
        EXPECT_EQ(x_timer_delete(h), OSR_OK);
        EXPECT_TRUE(x_handle_valid(h)) << "the value kept while its callback runs";
        EXPECT_EQ(x_timer_stop(h), OSR_INV_HANDLE);
        g_late_b_made = true;
        timespec deadline{};
        ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &deadline), 0);
        deadline.tv_sec += 10;
        ASSERT_EQ(pthread_timedjoin_np(ticker, nullptr, &deadline), 0) << "the ticking thread did not end";
        EXPECT_FALSE(x_handle_valid(h)) << "the value let go as the callback's thread ended";
    }
}

// A timer deleted while its callback runs, by another thread, by the
// callback itself, or by both at once, on a thread of the OS layer that
// ticks once; the callback then ends by each way a thread may end. Exactly
// one delete answers 0 and the other invalid handle; the kept value names
// nothing while the callback runs, goes when its thread is done with it,
// and the timers go on firing on the next tick.
enum class Deleter : uint8_t { kOther, kSelf, kBoth };
enum class CbEnd : uint8_t { kReturn, kPthreadExit, kCancel, kThreadExit };

struct DeleteEndCase {
    const char *name;
    Deleter who;
    CbEnd end;
};

class TimerDeletedAndEnded : public Timer, public ::testing::WithParamInterface<DeleteEndCase> {};

std::atomic<bool> g_de_in{false};
std::atomic<bool> g_de_go{false};
std::atomic<bool> g_de_cb_done{false};
std::atomic<int32_t> g_de_self{1};
std::atomic<int32_t> g_de_stop{1};
std::atomic<uint8_t> g_de_who{0};
std::atomic<uint8_t> g_de_end{0};
std::atomic<bool> g_de_thread_done{false};

// The callback's work, in a frame of its own: the callback's frame keeps no
// locals, so that a cancel's unwind (which the address sanitizer does not
// see) leaves no poisoned stack under the destructors it runs.
[[gnu::noinline]] void de_body(HANDLE_T h) {
    using tvmw::test::wait_until;
    g_de_in = true;
    EXPECT_TRUE(wait_until([] { return g_de_go.load(); }));
    if (g_de_who != static_cast<uint8_t>(Deleter::kOther)) g_de_self = x_timer_delete(h);
    if (g_de_who != static_cast<uint8_t>(Deleter::kSelf)) {
        // The other thread's delete has come or comes now.
        EXPECT_TRUE(wait_until([h] { return x_timer_stop(h) == OSR_INV_HANDLE; }));
    }
    g_de_stop = x_timer_stop(h);
    g_de_cb_done = true;
}

// Never returns: the sanitizer clears the stack below its caller first.
[[noreturn]] void de_cancel_self() {
    (void)pthread_cancel(pthread_self());
    pthread_testcancel();
    pthread_exit(nullptr);
}

void de_tick_entry(void *) {
    x_os_drv_tick();
    g_de_thread_done = true;  // reached only when the callback returned
}

TEST_P(TimerDeletedAndEnded, OneDeleteCountsAndTheValueGoesWithTheCallback) {
    using tvmw::test::wait_until;
    const DeleteEndCase &c = GetParam();
    const tvmw::test::RotatingValues rotating("the kept value is seen going by its handle reading invalid");
    static HANDLE_T s_h;
    s_h = make();
    timers_.pop_back();
    const HANDLE_T other = make();
    g_de_in = false;
    g_de_go = false;
    g_de_cb_done = false;
    g_de_thread_done = false;
    g_de_self = 1;
    g_de_stop = 1;
    g_de_who = static_cast<uint8_t>(c.who);
    g_de_end = static_cast<uint8_t>(c.end);
    ASSERT_EQ(x_timer_start(
                  s_h, period_, TIMER_MODE_REPEAT,
                  [](HANDLE_T h, void *) {
                      de_body(h);
                      switch (static_cast<CbEnd>(g_de_end.load())) {
                      case CbEnd::kReturn: return;
                      case CbEnd::kPthreadExit: pthread_exit(nullptr);
                      case CbEnd::kCancel: de_cancel_self();
                      case CbEnd::kThreadExit: x_thread_exit();
                      }
                  },
                  nullptr),
              OSR_OK);
    HANDLE_T h_ticker = NULL_HANDLE;
    ASSERT_EQ(x_thread_create(&h_ticker, "de_tick", 65536, 128, de_tick_entry, 0, nullptr), OSR_OK);
    ASSERT_TRUE(wait_until([] { return g_de_in.load(); }));
    int32_t other_rc = 1;
    if (c.who == Deleter::kBoth) {
        g_de_go = true;  // both delete at once
        other_rc = x_timer_delete(s_h);
    } else if (c.who == Deleter::kOther) {
        other_rc = x_timer_delete(s_h);
        g_de_go = true;
    } else {
        g_de_go = true;
    }
    ASSERT_TRUE(wait_until([] { return g_de_cb_done.load(); }));
    // The callback's thread ends (or returns); the value goes with it.
    ASSERT_TRUE(wait_until([] { return x_handle_valid(s_h) == FALSE; })) << "the kept value never went";
    ASSERT_TRUE(wait_until([] {
        return tvmw::os::thread_name_holder("de_tick", nullptr) == tvmw::os::NameHolder::kNone;
    })) << "the ticking thread did not end";
    EXPECT_EQ(g_de_thread_done.load(), c.end == CbEnd::kReturn);
    EXPECT_EQ(g_de_stop.load(), OSR_INV_HANDLE);
    switch (c.who) {
    case Deleter::kOther: EXPECT_EQ(other_rc, OSR_OK); break;
    case Deleter::kSelf: EXPECT_EQ(g_de_self.load(), OSR_OK); break;
    case Deleter::kBoth:
        EXPECT_EQ((other_rc == OSR_OK) + (g_de_self.load() == OSR_OK), 1) << other_rc << " " << g_de_self.load();
        EXPECT_EQ((other_rc == OSR_INV_HANDLE) + (g_de_self.load() == OSR_INV_HANDLE), 1);
        break;
    }
    // Timers go on firing; the deleted one never again.
    start(other, 1, TIMER_MODE_ONCE, "other");
    EXPECT_EQ(tick(3), Names{"other@1"});
}

constexpr DeleteEndCase kDeleteEndCases[] = {
    {"OtherThreadThenReturn", Deleter::kOther, CbEnd::kReturn},
    {"OtherThreadThenPthreadExit", Deleter::kOther, CbEnd::kPthreadExit},
    {"OtherThreadThenCancel", Deleter::kOther, CbEnd::kCancel},
    {"OtherThreadThenThreadExit", Deleter::kOther, CbEnd::kThreadExit},
    {"ItselfThenReturn", Deleter::kSelf, CbEnd::kReturn},
    {"ItselfThenPthreadExit", Deleter::kSelf, CbEnd::kPthreadExit},
    {"ItselfThenCancel", Deleter::kSelf, CbEnd::kCancel},
    {"ItselfThenThreadExit", Deleter::kSelf, CbEnd::kThreadExit},
    {"BothAtOnceThenReturn", Deleter::kBoth, CbEnd::kReturn},
    {"BothAtOnceThenPthreadExit", Deleter::kBoth, CbEnd::kPthreadExit},
    {"BothAtOnceThenCancel", Deleter::kBoth, CbEnd::kCancel},
    {"BothAtOnceThenThreadExit", Deleter::kBoth, CbEnd::kThreadExit},
};

INSTANTIATE_TEST_SUITE_P(Cases, TimerDeletedAndEnded, ::testing::ValuesIn(kDeleteEndCases),
                         [](const ::testing::TestParamInfo<DeleteEndCase> &p) { return std::string(p.param.name); });

TEST_F(Timer, DeleteStopsIt) {
    HANDLE_T h = make();
    timers_.pop_back();
    start(h, 2, TIMER_MODE_REPEAT, "t");
    ASSERT_EQ(x_timer_delete(h), OSR_OK);
    EXPECT_EQ(tick(5), Names{});
    EXPECT_EQ(x_timer_delete(h), OSR_INV_HANDLE);
}

TEST_F(Timer, ArgumentsAndHandlesAreChecked) {
    HANDLE_T h = make();
    HANDLE_T h_q = NULL_HANDLE;
    ASSERT_EQ(x_msg_q_create(&h_q, "timer_test_q", 4, 1), OSR_OK);
    EXPECT_EQ(x_timer_create(nullptr), OSR_INV_ARG);
    EXPECT_EQ(x_timer_start(h, 0, TIMER_MODE_ONCE, record, nullptr), OSR_INV_ARG);
    EXPECT_EQ(x_timer_start(h, 10, TIMER_MODE_ONCE, nullptr, nullptr), OSR_INV_ARG);
    EXPECT_EQ(x_timer_start(h, 10, 0, record, nullptr), OSR_INV_ARG);
    EXPECT_EQ(x_timer_start(h, 10, 3, record, nullptr), OSR_INV_ARG);
    for (HANDLE_T bad : {NULL_HANDLE, h_q, HANDLE_T{0xDEADBEEF}}) {
        EXPECT_EQ(x_timer_start(bad, 10, TIMER_MODE_ONCE, record, nullptr), OSR_INV_HANDLE);
        EXPECT_EQ(x_timer_stop(bad), OSR_INV_HANDLE);
        EXPECT_EQ(x_timer_resume(bad), OSR_INV_HANDLE);
        EXPECT_EQ(x_timer_delete(bad), OSR_INV_HANDLE);
    }
    // Nobody but x_timer_delete frees a timer's handle.
    EXPECT_NE(x_handle_free(h), HR_OK);
    EXPECT_TRUE(x_handle_valid(h));
    EXPECT_EQ(x_msg_q_delete(h_q), OSR_OK);
}

TEST_F(Timer, TagIsTheHandlesTag) {
    HANDLE_T h = make();
    start(h, 1, TIMER_MODE_ONCE, "tagged");
    void *tag = nullptr;
    ASSERT_EQ(x_handle_get_tag(h, &tag), HR_OK);
    EXPECT_STREQ(static_cast<const char *>(tag), "tagged");
    EXPECT_EQ(tick(1), Names{"tagged@1"});
}

TEST_F(Timer, AutoFreeEntryDeletes) {
    HANDLE_T h = make();
    timers_.pop_back();
    start(h, 1, TIMER_MODE_ONCE, "t");
    EXPECT_EQ(handle_autofree(h), OSR_OK);
    EXPECT_FALSE(x_handle_valid(h));
    EXPECT_EQ(tick(3), Names{});
    EXPECT_EQ(os_timer_autofree(h, HT_OS_TIMER), OSR_INV_ARG);
}

TEST_F(Timer, SysTickCounts) {
    uint32_t t0 = x_os_get_sys_tick();
    x_os_drv_tick();
    x_os_drv_tick();
    EXPECT_EQ(x_os_get_sys_tick() - t0, 2u);
    EXPECT_EQ(os_get_sys_tick(), x_os_get_sys_tick());
    EXPECT_EQ(x_os_get_sys_tick_period(), x_os_drv_get_tick_period());
}

// ---------------------------------------------------------------------------
// Time of day.

class TimeOfDay : public Timer {
protected:
    void TearDown() override {
        for (uint16_t i = 0; i < OS_SYS_TD_SLOTS; ++i) os_release_sys_td(i);
        Timer::TearDown();
    }
};

TEST_F(TimeOfDay, FourSlotsThenNoMore) {
    for (uint16_t want = 0; want < 4; ++want) {
        uint16_t slot = 99;
        ASSERT_EQ(os_reserve_sys_td(&slot), OSR_OK);
        EXPECT_EQ(slot, want);
    }
    uint16_t slot = 99;
    EXPECT_EQ(os_reserve_sys_td(&slot), OSR_NO_MEM);
    EXPECT_EQ(os_reserve_sys_td(nullptr), OSR_INV_ARG);
    ASSERT_EQ(os_release_sys_td(2), OSR_OK);
    ASSERT_EQ(os_reserve_sys_td(&slot), OSR_OK);
    EXPECT_EQ(slot, 2);
}

TEST_F(TimeOfDay, ValidSlotAdvancesWithTheTick) {
    uint16_t slot = 99;
    ASSERT_EQ(os_reserve_sys_td(&slot), OSR_OK);
    uint16_t ms = 1;
    EXPECT_EQ(os_get_sys_td(&ms, slot), 0u) << "not valid yet";
    EXPECT_EQ(ms, 0);
    ASSERT_EQ(os_set_sys_td(0xFFFFFFFFu, 1, 995, slot), OSR_OK);
    // 1 s and 5 ms later the seconds carry into the high word's count.
    uint32_t n = (1000 + 5 + period_ - 1) / period_;
    for (uint32_t i = 0; i < n; ++i) x_os_drv_tick();
    uint64_t sec = os_get_sys_td(&ms, slot);
    uint32_t total_ms = 995 + n * period_;
    EXPECT_EQ(sec, 0x1FFFFFFFFull + total_ms / 1000);
    EXPECT_EQ(ms, total_ms % 1000);
}

TEST_F(TimeOfDay, SlotsOutOfRangeAnswerAnError) {
    uint16_t ms = 7;
    EXPECT_EQ(os_set_sys_td(1, 0, 0, 4), OSR_INV_ARG);
    EXPECT_EQ(os_set_sys_td(1, 0, 0, 0xFFFF), OSR_INV_ARG);
    EXPECT_EQ(os_get_sys_td(&ms, 4), 0u);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(os_get_sys_td(nullptr, 0xFFFF), 0u);
    EXPECT_EQ(os_release_sys_td(4), OSR_INV_ARG);
    // A slot in range but not reserved ignores the set.
    EXPECT_EQ(os_set_sys_td(1, 0, 0, 3), OSR_OK);
    EXPECT_EQ(os_get_sys_td(&ms, 3), 0u);
}

}  // namespace
