// test-labels: directfb threads
// The auto-sleep timers on the manual tick, expiries that wait for the
// manager's lock while the setting changes, and output clients.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "iom/iom_internal.h"
#include "iom_env.h"
#include "os/rwl_lib.h"
#include "x_os.h"

namespace {

using namespace tvmw::test;
using tvmw::iom::EvtRec;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new IomEnv);

constexpr uint32_t kTicksPerSecond = 100;  // 10 ms ticks

void tick(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) x_os_drv_tick();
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
        ASSERT_EQ(tvmw::iom::mgr().ui4_walks, 0u);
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

// Threads waiting to read under the manager's lock.
uint16_t readers_waiting() {
    tvmw::os::CritSection crit;
    void *pv = nullptr;
    if (handle_get_obj(tvmw::iom::lock_handle(), &pv) != HR_OK || pv == nullptr) return 0;
    return static_cast<tvmw::os::rwl::RwlRec *>(pv)->ui2_readers_waiting;
}

// An input client (cursor and power groups) whose callback, on a press of
// kHoldCode, holds the manager's lock -- dispatch holds it across client
// callbacks -- until the test lets it go, and then runs what the test gave
// it, the lock still held.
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
// expiry waits for it, and what the holder runs then comes before the
// expiry reads the setting. The press is the library's own, which restarts
// no timer, so that nothing else comes between.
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
    std::thread ticker([&] {
        if (b_held) tick(ui4_ticks);
    });
    EXPECT_TRUE(wait_until([] { return readers_waiting() == 1; })) << "the expiry did not wait for the lock";
    h.let_go();
    key.join();
    ticker.join();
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
    tick(14);  // the release follows 120 ms later
    EXPECT_TRUE(wait_until([&] {
        for (const Ev &e : h.ev.list()) {
            if (e == Ev{IOM_NFY_COND_BTN_UP, BTN_POWER, 0}) return true;
        }
        return false;
    }));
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

}  // namespace
