// test-labels: directfb threads
// The auto-sleep timers on the manual tick, and output clients.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "iom/iom_internal.h"
#include "iom_env.h"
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
