// test-labels: directfb threads
// The auto-sleep timers on the manual tick, expiries that wait for the
// manager's lock while the setting changes, and output clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#include "iom/iom_internal.h"
#include "iom_env.h"
#include "support/name_squatter.h"
#include "x_os.h"
#include "x_thread.h"
#include "x_timer.h"

namespace {

using namespace tvmw::test;
using tvmw::iom::EvtRec;
using tvmw::test::NameSquatter;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new IomEnv);

constexpr uint32_t kTicksPerSecond = 100;  // 10 ms ticks

void raw_tick(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) x_os_drv_tick();
}

// Ticks, then waits until the expiries they handed to the auto-sleep thread
// have been acted on: what a callback hears is there when this returns.
void tick(uint32_t n) {
    raw_tick(n);
    EXPECT_TRUE(wait_until([] { return tvmw::iom::auto_sleep_settled(); })) << "an expiry was not acted on";
}

void sleep_nfy(IOM_NFY_COND_T e_cond, void *pv_tag) { Events::nfy(pv_tag, e_cond, 0, 0); }

void button(uint32_t ui4_code) {
    EvtRec t{};
    t.ui4_kind = IOM_NFY_COND_BTN_DOWN;
    t.ui4_code = ui4_code;
    tvmw::iom::dispatch(&t);
    t.ui4_kind = IOM_NFY_COND_BTN_UP;
    tvmw::iom::dispatch(&t);
}

std::vector<uint32_t> kinds(Events &ev) {
    std::vector<uint32_t> v;
    for (const Ev &e : ev.list()) v.push_back(e.ui4_kind);
    return v;
}

class AutoSleep : public IomTest {
protected:
    void SetUp() override {
        IomTest::SetUp();
        ASSERT_EQ(tvmw::iom::mgr().ui4_rounds, 0u);
    }
    void TearDown() override {
        // Tells ev_ (kind 7) one last time: it outlives this.
        EXPECT_EQ(x_iom_set_auto_sleep_timer(0), IOMR_OK);
        IomTest::TearDown();
    }
    Events ev;  // the auto-sleep callback's recorder
};

TEST_F(AutoSleep, RecordsRefused) {
    EXPECT_EQ(x_iom_set_auto_sleep_timer_ex(nullptr), IOMR_INV_ARG);
    const IOM_AUTO_SLEEP_T bad[] = {
        {300, 200, nullptr, nullptr},
        {200, 200, nullptr, nullptr},
        {5, 0, nullptr, nullptr},
        {0, 4294968, nullptr, nullptr},  // its milliseconds exceed 32 bits
    };
    for (const IOM_AUTO_SLEEP_T &t : bad) EXPECT_EQ(x_iom_set_auto_sleep_timer_ex(&t), IOMR_INV_ARG);
    const IOM_AUTO_SLEEP_T t_max{0, 4294967, nullptr, nullptr};
    EXPECT_EQ(x_iom_set_auto_sleep_timer_ex(&t_max), IOMR_OK);
}

TEST_F(AutoSleep, SecondOnlyCallsNineAtExpiryAndSevenOnEachButton) {
    const IOM_AUTO_SLEEP_T t{0, 200, sleep_nfy, &ev};
    ASSERT_EQ(x_iom_set_auto_sleep_timer_ex(&t), IOMR_OK);
    tick(200 * kTicksPerSecond - 1);
    EXPECT_EQ(ev.size(), 0u);
    tick(1);
    EXPECT_EQ(kinds(ev), (std::vector<uint32_t>{9}));
    tick(400 * kTicksPerSecond);
    EXPECT_EQ(kinds(ev), (std::vector<uint32_t>{9})) << "stopped after the expiry";
    ev.clear();
    button(0x3F002);
    EXPECT_EQ(kinds(ev), (std::vector<uint32_t>{7, 7}));
    tick(200 * kTicksPerSecond);
    EXPECT_EQ(kinds(ev), (std::vector<uint32_t>{7, 7, 9}));
}

TEST_F(AutoSleep, FirstThenSecondAndButtonsRestart) {
    const IOM_AUTO_SLEEP_T t{100, 200, sleep_nfy, &ev};
    ASSERT_EQ(x_iom_set_auto_sleep_timer_ex(&t), IOMR_OK);
    tick(50 * kTicksPerSecond);
    button(0x3F002);  // both timers count again from here
    ev.clear();
    tick(100 * kTicksPerSecond - 1);
    EXPECT_EQ(ev.size(), 0u);
    tick(1);
    EXPECT_EQ(kinds(ev), (std::vector<uint32_t>{8}));
    tick(100 * kTicksPerSecond);
    EXPECT_EQ(kinds(ev), (std::vector<uint32_t>{8, 9}));
}

TEST_F(AutoSleep, WithoutCallbackThePowerButtonIsPressedOnce) {
    HANDLE_T h = open_in(ev, in_setting(0x80));  // group 8: power
    ASSERT_EQ(x_iom_set_auto_sleep_timer(200), IOMR_OK);
    tick(200 * kTicksPerSecond);
    ASSERT_TRUE(ev.wait(1));
    EXPECT_EQ(ev.list()[0], (Ev{1, BTN_POWER, 0}));
    tick(10);
    EXPECT_TRUE(holds_for([&] { return ev.size() == 1; }, std::chrono::milliseconds(100))) << "released too early";
    tick(4);
    ASSERT_TRUE(ev.wait(2));
    EXPECT_EQ(ev.list()[1], (Ev{2, BTN_POWER, 0}));
    // The library's own press does not start the count again.
    tick(400 * kTicksPerSecond);
    EXPECT_TRUE(holds_for([&] { return ev.size() == 2; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

// An input client (cursor and power groups) whose callback, on a press of
// kHoldCode, takes the manager's lock (callbacks run without it) and holds
// it until the test lets it go, and then runs what the test gave it, the
// lock still held.
class Holder {
public:
    static constexpr uint32_t kHoldCode = BTN_CURSOR_UP;
    explicit Holder(std::function<void()> during = nullptr) : during_(std::move(during)) {
        const IOM_INP_SETTING_T t_set = in_setting(0x84);
        EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, this, nfy, &h_), IOMR_OK);
    }
    ~Holder() { EXPECT_EQ(x_iom_close(h_), IOMR_OK); }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    bool wait_held() {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
    }
    void let_go() {
        std::lock_guard<std::mutex> lock(mu_);
        go_ = true;
        cv_.notify_all();
    }
    // Whether the power button reached the client before a press the test
    // sends now through the key thread after everything sent before it.
    bool power_pressed() {
        const size_t z_before = ev.size();
        EXPECT_EQ(tvmw::iom::post_own_button(kMarkCode, true), IOMR_OK);
        EXPECT_EQ(tvmw::iom::post_own_button(kMarkCode, false), IOMR_OK);
        EXPECT_TRUE(ev.wait(z_before + 2));
        bool b_power = false;
        for (const Ev &e : ev.list()) b_power = b_power || e.ui4_code == BTN_POWER;
        return b_power;
    }
    Events ev;

private:
    static constexpr uint32_t kMarkCode = BTN_CURSOR_DOWN;
    static void nfy(void *pv_tag, IOM_NFY_COND_T e_cond, uint32_t ui4_code, uintptr_t z_data) {
        auto *self = static_cast<Holder *>(pv_tag);
        if (e_cond == IOM_NFY_COND_BTN_DOWN && ui4_code == kHoldCode) self->hold();
        Events::nfy(&self->ev, e_cond, ui4_code, z_data);
    }
    void hold() {
        const tvmw::iom::WriteLock manager;
        std::unique_lock<std::mutex> lock(mu_);
        held_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return go_; });
        lock.unlock();
        if (during_) during_();
    }
    std::function<void()> during_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool held_ = false, go_ = false;
    HANDLE_T h_ = NULL_HANDLE;
};

// A timer expires in ticks while the holder's callback holds the lock: the
// tick hands the expiry on without waiting, the expiry waits for the lock,
// and what the holder runs then comes before the expiry reads the setting.
// The press is the library's own, which restarts no timer, so that nothing
// else comes between.
void expire_behind_held_lock(Holder &h, uint32_t ui4_ticks) {
    std::thread key([] {
        EvtRec t{};
        t.ui4_kind = IOM_NFY_COND_BTN_DOWN;
        t.ui4_code = Holder::kHoldCode;
        tvmw::iom::dispatch(&t, false);
        t.ui4_kind = IOM_NFY_COND_BTN_UP;
        tvmw::iom::dispatch(&t, false);
    });
    const bool b_held = h.wait_held();
    EXPECT_TRUE(b_held);
    std::atomic<bool> b_ticked{false};
    std::thread ticker([&] {
        if (b_held) raw_tick(ui4_ticks);
        b_ticked = true;
    });
    EXPECT_TRUE(wait_until([&] { return b_ticked.load(); })) << "the tick waited for the manager's lock";
    EXPECT_FALSE(tvmw::iom::auto_sleep_settled()) << "the expiry did not wait for the lock";
    h.let_go();
    key.join();
    ticker.join();
    EXPECT_TRUE(wait_until([] { return tvmw::iom::auto_sleep_settled(); }));
}

using SleepSet = std::vector<uint32_t>;

// A setting made while the second timer's expiry waits for the lock
// supersedes it: the old setting's callback hears that its timers stopped,
// and nothing of the expiry acts on the new setting.
TEST_F(AutoSleep, ExpiryOvertakenByTurningOffPressesNoPower) {
    const IOM_AUTO_SLEEP_T t{1, 2, sleep_nfy, &ev};
    ASSERT_EQ(x_iom_set_auto_sleep_timer_ex(&t), IOMR_OK);
    tick(1 * kTicksPerSecond);
    ASSERT_EQ(kinds(ev), SleepSet{IOM_NFY_COND_AUTO_SLEEP_FIRST_EXPIRED});
    Holder h([] { EXPECT_EQ(x_iom_set_auto_sleep_timer(0), IOMR_OK); });
    expire_behind_held_lock(h, 1 * kTicksPerSecond);
    EXPECT_FALSE(h.power_pressed()) << "the set switched itself off after auto-sleep was turned off";
    EXPECT_EQ(kinds(ev), (SleepSet{IOM_NFY_COND_AUTO_SLEEP_FIRST_EXPIRED, IOM_NFY_COND_AUTO_SLEEP_STOPPED}));
}

TEST_F(AutoSleep, ExpiryOvertakenByANewSettingLeavesItsCallbackAlone) {
    const IOM_AUTO_SLEEP_T t{1, 2, sleep_nfy, &ev};
    ASSERT_EQ(x_iom_set_auto_sleep_timer_ex(&t), IOMR_OK);
    tick(1 * kTicksPerSecond);
    Events ev_new;
    const IOM_AUTO_SLEEP_T t_new{5, 10, sleep_nfy, &ev_new};
    Holder h([&] { EXPECT_EQ(x_iom_set_auto_sleep_timer_ex(&t_new), IOMR_OK); });
    expire_behind_held_lock(h, 1 * kTicksPerSecond);
    EXPECT_EQ(kinds(ev), (SleepSet{IOM_NFY_COND_AUTO_SLEEP_FIRST_EXPIRED, IOM_NFY_COND_AUTO_SLEEP_STOPPED}));
    // The new callback hears its own expiries, at their times, and only those.
    tick(5 * kTicksPerSecond - 1);
    EXPECT_EQ(kinds(ev_new), SleepSet{});
    tick(1);
    EXPECT_EQ(kinds(ev_new), SleepSet{IOM_NFY_COND_AUTO_SLEEP_FIRST_EXPIRED});
    tick(5 * kTicksPerSecond);
    EXPECT_EQ(kinds(ev_new), (SleepSet{IOM_NFY_COND_AUTO_SLEEP_FIRST_EXPIRED, IOM_NFY_COND_AUTO_SLEEP_SECOND_EXPIRED}));
    EXPECT_EQ(x_iom_set_auto_sleep_timer(0), IOMR_OK);  // ev_new is told no more
}

// With nothing set in between, an expiry that waited for the lock acts:
// the callback hears it, or without one the power button is pressed.
TEST_F(AutoSleep, ExpiryBehindALockStillActsWhenNothingCameBetween) {
    const IOM_AUTO_SLEEP_T t{1, 2, sleep_nfy, &ev};
    ASSERT_EQ(x_iom_set_auto_sleep_timer_ex(&t), IOMR_OK);
    tick(1 * kTicksPerSecond);
    {
        Holder h;
        expire_behind_held_lock(h, 1 * kTicksPerSecond);
    }
    EXPECT_EQ(kinds(ev), (SleepSet{IOM_NFY_COND_AUTO_SLEEP_FIRST_EXPIRED, IOM_NFY_COND_AUTO_SLEEP_SECOND_EXPIRED}));

    ASSERT_EQ(x_iom_set_auto_sleep_timer(2), IOMR_OK);
    tick(1 * kTicksPerSecond);
    Holder h;
    expire_behind_held_lock(h, 1 * kTicksPerSecond);
    EXPECT_TRUE(h.power_pressed());
    // The release follows 120 ms later. It is the last event: the hold
    // code's own release, dispatched here beside the key thread, may come
    // after the power press and then ends the held power button; the
    // library's release would otherwise still be on its way when the test
    // ends, and reach the next test's client.
    tick(14);
    EXPECT_TRUE(wait_until([&] {
        const std::vector<Ev> v = h.ev.list();
        return !v.empty() && v.back() == Ev{IOM_NFY_COND_BTN_UP, BTN_POWER, 0};
    }));
}

// A client callback that holds the manager's lock and waits for a timer of
// its own while an auto-sleep expiry falls due: the tick goes on (the expiry does not wait for the
// manager's lock on it), the timer fires, and the expiry is acted on once
// the callback has returned. The control has no expiry due.
class TimerWaiter {
public:
    static constexpr uint32_t kCode = BTN_CURSOR_LEFT;
    TimerWaiter() {
        EXPECT_EQ(x_timer_create(&h_timer_), OSR_OK);
        const IOM_INP_SETTING_T t_set = in_setting(0x84);
        EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, this, nfy, &h_client_), IOMR_OK);
    }
    ~TimerWaiter() {
        EXPECT_EQ(x_iom_close(h_client_), IOMR_OK);
        EXPECT_EQ(x_timer_delete(h_timer_), OSR_OK);
    }
    TimerWaiter(const TimerWaiter &) = delete;
    TimerWaiter &operator=(const TimerWaiter &) = delete;
    bool wait_in_callback() {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return in_cb_; });
    }
    bool fired_in_callback() {
        std::lock_guard<std::mutex> lock(mu_);
        return fired_in_cb_;
    }

private:
    static void timer_fired(HANDLE_T, void *pv_tag) {
        auto *self = static_cast<TimerWaiter *>(pv_tag);
        std::lock_guard<std::mutex> lock(self->mu_);
        self->fired_ = true;
        self->cv_.notify_all();
    }
    static void nfy(void *pv_tag, IOM_NFY_COND_T e_cond, uint32_t ui4_code, uintptr_t) {
        auto *self = static_cast<TimerWaiter *>(pv_tag);
        if (e_cond != IOM_NFY_COND_BTN_DOWN || ui4_code != kCode) return;
        // Callbacks run without the manager's lock: this one takes it, as a
        // host thread in a manager call would hold it.
        const tvmw::iom::WriteLock manager;
        EXPECT_EQ(x_timer_start(self->h_timer_, 20, TIMER_MODE_ONCE, timer_fired, self), OSR_OK);
        std::unique_lock<std::mutex> lock(self->mu_);
        self->in_cb_ = true;
        self->cv_.notify_all();
        // Bounded: a tick stuck on the manager's lock shows as a timer that never fired.
        self->fired_in_cb_ = self->cv_.wait_for(lock, std::chrono::seconds(10), [&] { return self->fired_; });
    }
    HANDLE_T h_timer_ = NULL_HANDLE;
    HANDLE_T h_client_ = NULL_HANDLE;
    std::mutex mu_;
    std::condition_variable cv_;
    bool in_cb_ = false, fired_ = false, fired_in_cb_ = false;
};

TEST_F(AutoSleep, TimersFireWhileAClientCallbackHoldsTheLock) {
    for (const bool b_due : {false, true}) {
        SCOPED_TRACE(b_due ? "an expiry falls due during the callback" : "no expiry due (control)");
        const IOM_AUTO_SLEEP_T t{0, 1, sleep_nfy, &ev};
        ASSERT_EQ(b_due ? x_iom_set_auto_sleep_timer_ex(&t) : x_iom_set_auto_sleep_timer(0), IOMR_OK);
        tick(1 * kTicksPerSecond - 1);
        ev.clear();
        {
            TimerWaiter w;
            std::atomic<bool> b_key_done{false};
            std::thread key([&] {
                EvtRec r{};
                r.ui4_kind = IOM_NFY_COND_BTN_DOWN;
                r.ui4_code = TimerWaiter::kCode;
                tvmw::iom::dispatch(&r, false);
                r.ui4_kind = IOM_NFY_COND_BTN_UP;
                tvmw::iom::dispatch(&r, false);
                b_key_done = true;
            });
            EXPECT_TRUE(w.wait_in_callback());
            std::thread ticker([] { raw_tick(5); });
            EXPECT_TRUE(wait_until([&] { return b_key_done.load(); }));
            key.join();
            ticker.join();
            EXPECT_TRUE(w.fired_in_callback()) << "the tick stopped while the callback held the manager's lock";
        }
        EXPECT_TRUE(wait_until([] { return tvmw::iom::auto_sleep_settled(); }));
        EXPECT_EQ(kinds(ev), b_due ? SleepSet{IOM_NFY_COND_AUTO_SLEEP_SECOND_EXPIRED} : SleepSet{});
        EXPECT_EQ(x_iom_set_auto_sleep_timer(0), IOMR_OK);
    }
}

// An auto-sleep callback that answers "stopped" with a setting of its own.
// The last setting made stays in force, and the setting made inside the
// callback is not reported to it again (it would recurse). The nesting is
// capped here so that a fault shows as a depth, not as a stopped set.
struct Resetter {
    static constexpr int kDepthCap = 3;
    Events ev;
    IOM_AUTO_SLEEP_T t_inner{};
    int i4_sets = 0;  // STOPPED reports still answered with t_inner; -1: every one
    int depth = 0, max_depth = 0;
    std::vector<int32_t> rets;
    static void nfy(IOM_NFY_COND_T e_cond, void *pv_tag) {
        auto *self = static_cast<Resetter *>(pv_tag);
        Events::nfy(&self->ev, e_cond, 0, 0);
        if (e_cond != IOM_NFY_COND_AUTO_SLEEP_STOPPED || self->i4_sets == 0) return;
        if (self->i4_sets > 0) --self->i4_sets;
        self->max_depth = std::max(self->max_depth, ++self->depth);
        if (self->depth <= kDepthCap) self->rets.push_back(x_iom_set_auto_sleep_timer_ex(&self->t_inner));
        --self->depth;
    }
};

TEST_F(AutoSleep, SettingsMadeInsideTheStoppedCallback) {
    enum class From { kButton, kSetting };
    struct Row {
        const char *what;
        From from;
        int i4_sets;
        bool b_off;  // the callback turns auto-sleep off, else sets its own record again
        SleepSet heard;
    };
    const SleepSet k7_7_9{7, 7, 9};
    const Row rows[] = {
        {"button, callback sets nothing (control)", From::kButton, 0, false, k7_7_9},
        {"button, callback turns auto-sleep off", From::kButton, 1, true, SleepSet{7}},
        {"button, callback sets its record again each time", From::kButton, -1, false, k7_7_9},
        {"setting, callback sets nothing (control)", From::kSetting, 0, false, SleepSet{7, 9}},
        {"setting, callback sets its record again each time", From::kSetting, -1, false, SleepSet{7, 9}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Resetter r;
        const IOM_AUTO_SLEEP_T t_own{0, 2, Resetter::nfy, &r};
        ASSERT_EQ(x_iom_set_auto_sleep_timer_ex(&t_own), IOMR_OK);
        r.ev.clear();
        r.t_inner = row.b_off ? IOM_AUTO_SLEEP_T{0, 0, nullptr, nullptr} : t_own;
        r.i4_sets = row.i4_sets;
        if (row.from == From::kButton) {
            button(0x3F002);
        } else {
            EXPECT_EQ(x_iom_set_auto_sleep_timer_ex(&t_own), IOMR_OK);
        }
        EXPECT_LE(r.max_depth, 1) << "a setting made inside the callback was reported to it again";
        for (int32_t ret : r.rets) EXPECT_EQ(ret, IOMR_OK);
        r.i4_sets = 0;
        tick(2 * kTicksPerSecond);
        EXPECT_EQ(kinds(r.ev), row.heard);
        EXPECT_EQ(x_iom_set_auto_sleep_timer(0), IOMR_OK);  // r is told no more
    }
}

TEST(Output, DeviceTypes) {
    HANDLE_T h5 = NULL_HANDLE, h6 = NULL_HANDLE, h = NULL_HANDLE;
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_OUT_IND_LED, 0, nullptr, nullptr, nullptr, nullptr, &h5), IOMR_OK);
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_OUT_FRNT_PNL, 0, nullptr, nullptr, nullptr, nullptr, &h6), IOMR_OK);
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_OUT_ANY, 0, nullptr, nullptr, nullptr, nullptr, &h), IOMR_NOT_SUPPORT);
    uint8_t aui1[3] = {1, 2, 3};
    IOM_UART_DATA_T t{3, aui1};
    EXPECT_EQ(x_iom_output(h5, &t), IOMR_OK);
    EXPECT_EQ(x_iom_output(h6, &t), IOMR_NOT_SUPPORT);
    EXPECT_EQ(x_iom_output(h6, &t), IOMR_NOT_SUPPORT) << "not busy after a failure";
    EXPECT_EQ(x_iom_output(h5, nullptr), IOMR_INV_ARG);
    EXPECT_EQ(x_iom_output(NULL_HANDLE, &t), IOMR_INV_HANDLE);
    EXPECT_EQ(x_iom_close(h5), IOMR_OK);
    EXPECT_EQ(x_iom_close(h6), IOMR_OK);
    EXPECT_EQ(x_iom_output(h5, &t), IOMR_INV_HANDLE);
}

// An expiry callback that calls the manager, or ends the thread it runs on
// ("iom_sleep"). Whatever it does, a later setting's expiry is acted on and
// nothing is left waiting; the control does nothing.
struct ExpiryCaller {
    enum What { kNothing, kSetAgain, kClose, kPthreadExit, kThreadExit };
    What e_what = kNothing;
    HANDLE_T h_client = NULL_HANDLE;
    Events ev;
    std::atomic<bool> b_returned{false};
    static void nfy(IOM_NFY_COND_T e_cond, void *pv_tag) {
        auto *self = static_cast<ExpiryCaller *>(pv_tag);
        Events::nfy(&self->ev, e_cond, 0, 0);
        if (e_cond != IOM_NFY_COND_AUTO_SLEEP_SECOND_EXPIRED) return;
        switch (self->e_what) {
        case kNothing: break;
        case kSetAgain: {
            const IOM_AUTO_SLEEP_T t{0, 1, ExpiryCaller::nfy, self};
            EXPECT_EQ(x_iom_set_auto_sleep_timer_ex(&t), IOMR_OK);
            break;
        }
        case kClose: EXPECT_EQ(x_iom_close(self->h_client), IOMR_OK); break;
        case kPthreadExit: pthread_exit(nullptr);
        case kThreadExit: x_thread_exit();
        }
        self->b_returned = true;
    }
};

TEST_F(AutoSleep, ExpiryCallbacksThatCallInOrEndTheirThread) {
    struct Row {
        const char *what;
        ExpiryCaller::What e_what;
    };
    const Row rows[] = {
        {"does nothing (control)", ExpiryCaller::kNothing},
        {"sets auto-sleep again", ExpiryCaller::kSetAgain},
        {"closes an input client", ExpiryCaller::kClose},
        {"ends its thread by pthread_exit", ExpiryCaller::kPthreadExit},
        {"ends its thread by x_thread_exit", ExpiryCaller::kThreadExit},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ExpiryCaller c;
        c.e_what = row.e_what;
        Events ev_client;
        c.h_client = open_in(ev_client, in_setting(0x80));
        const IOM_AUTO_SLEEP_T t{0, 1, ExpiryCaller::nfy, &c};
        ASSERT_EQ(x_iom_set_auto_sleep_timer_ex(&t), IOMR_OK);
        raw_tick(1 * kTicksPerSecond);
        EXPECT_TRUE(c.ev.wait_kind(IOM_NFY_COND_AUTO_SLEEP_SECOND_EXPIRED));
        const bool b_ends = row.e_what == ExpiryCaller::kPthreadExit || row.e_what == ExpiryCaller::kThreadExit;
        if (!b_ends) {
            EXPECT_TRUE(wait_until([&] { return c.b_returned.load(); }));
        }
        // A client's thread that tries the name meanwhile never gets it: the
        // successor holds it from the old thread's end on.
        NameSquatter squatter;
        EXPECT_FALSE(squatter.take("iom_sleep", std::chrono::milliseconds(200))) << "a client took the name";
        // The next setting's expiry is acted on, by the successor where the
        // callback ended the last thread.
        Events ev_next;
        const IOM_AUTO_SLEEP_T t_next{0, 1, sleep_nfy, &ev_next};
        ASSERT_EQ(x_iom_set_auto_sleep_timer_ex(&t_next), IOMR_OK);
        raw_tick(1 * kTicksPerSecond);
        EXPECT_TRUE(ev_next.wait_kind(IOM_NFY_COND_AUTO_SLEEP_SECOND_EXPIRED)) << "a later expiry was lost";
        EXPECT_TRUE(wait_until([] { return tvmw::iom::auto_sleep_settled(); })) << "an expiry was not acted on";
        EXPECT_EQ(x_iom_set_auto_sleep_timer(0), IOMR_OK);  // ev_next is told no more
        if (row.e_what != ExpiryCaller::kClose) {
            EXPECT_EQ(x_iom_close(c.h_client), IOMR_OK);
        }
    }
}

}  // namespace
