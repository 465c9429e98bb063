// test-labels: directfb threads
// The key thread: DirectFB key events sent to the main window become event
// codes, injected buttons take the same road, IR input off drops keys but
// still ends a held one, repeats of a held button, the key counters sent to
// the driver, and the raw IR conversion.
#include <directfb.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/gl_dfb.h"
#include "iom/iom_internal.h"
#include "iom_env.h"
#include "os/os_seams.h"
#include "platform/qoal_standin.h"

namespace {

using namespace tvmw::test;
using tvmw::iom::EvtRec;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new IomEnv);

void send_key(DFBWindowEventType e_type, uint32_t ui4_symbol, uint32_t ui4_modifiers = 0, int i_code = 0x1234) {
    IDirectFBWindow *p_wnd = tvmw::gl::gl_dfb_get_main_wnd();
    ASSERT_NE(p_wnd, nullptr);
    DFBWindowEvent e;
    std::memset(&e, 0, sizeof e);
    e.clazz = DFEC_WINDOW;
    e.type = e_type;
    // Event codes as symbols lie outside the enumeration: stored as words.
    std::memcpy(&e.key_symbol, &ui4_symbol, sizeof ui4_symbol);
    std::memcpy(&e.modifiers, &ui4_modifiers, sizeof ui4_modifiers);
    e.key_code = i_code;
    ASSERT_EQ(p_wnd->SendEvent(p_wnd, &e), DFB_OK);
}

// Waits until the key thread took n more window events than at `from`:
// window events travel apart from posted ones, in their own order.
bool keys_taken(uint32_t from, uint32_t n) {
    using namespace tvmw::os::seam;
    return wait_until([&] { return counted(Count::kKeyWindowEvt) - from >= n; });
}

class Keys : public IomTest {
protected:
    void TearDown() override {
        iom_op_set_in_irrc(TRUE);
        IomTest::TearDown();
    }
};

struct MapCase {
    const char *name;
    uint32_t ui4_symbol;
    uint32_t ui4_modifiers;
    uint32_t ui4_code;
};

class KeyMapping : public Keys, public ::testing::WithParamInterface<MapCase> {};

TEST_P(KeyMapping, SentKeyArrivesAsItsCode) {
    const MapCase &c = GetParam();
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF, 0, 0, 1));
    send_key(DWET_KEYDOWN, c.ui4_symbol, c.ui4_modifiers, 0x00ABCDEF);
    send_key(DWET_KEYUP, c.ui4_symbol, c.ui4_modifiers, 0x00ABCDEF);
    ASSERT_TRUE(ev.wait(2));
    std::vector<Ev> want = {{1, c.ui4_code, 0x00ABCDEF}, {2, c.ui4_code, 0x00ABCDEF}};
    EXPECT_EQ(ev.list(), want);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

INSTANTIATE_TEST_SUITE_P(Symbols, KeyMapping,
                         ::testing::Values(MapCase{"ShiftA", 0x61, DIMM_SHIFT, 0xC0161},
                                           MapCase{"CursorRight", 0xF001, 0, 0xC0081},
                                           MapCase{"F1", DIKS_F1, 0, 0xC0091}, MapCase{"CapsLock", 0xF300, 0, 0xC00A0},
                                           MapCase{"UnknownSymbol", 0xF200, DIMM_SHIFT | DIMM_CONTROL, BTN_INVALID},
                                           MapCase{"EventCodeItself", 0x3F002, DIMM_SHIFT, 0x3F002},
                                           MapCase{"ControlAltDigit", '5', DIMM_CONTROL | DIMM_ALT, 0xC0635}),
                         [](const ::testing::TestParamInfo<MapCase> &i) { return std::string(i.param.name); });

TEST_F(Keys, IrOffDropsKeysButNotInjectedButtons) {
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF));
    iom_op_set_in_irrc(FALSE);
    const uint32_t from = tvmw::os::seam::counted(tvmw::os::seam::Count::kKeyWindowEvt);
    send_key(DWET_KEYDOWN, 0x3F002);
    send_key(DWET_KEYUP, 0x3F002);
    ASSERT_EQ(x_iom_send_evt(0x3F003, 0), IOMR_OK);
    ASSERT_TRUE(keys_taken(from, 2));
    ASSERT_TRUE(ev.wait(2));
    std::vector<Ev> want = {{1, 0x3F003, 0}, {2, 0x3F003, 0}};
    EXPECT_EQ(ev.list(), want);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

// A button that repeats every 10 ms until something ends it.
class HeldKey : public Keys {
protected:
    void SetUp() override {
        Keys::SetUp();
        h_ = open_in(ev_, in_setting(0x1FFF, 1, 1));
        send_key(DWET_KEYDOWN, 0x3F002);
        ASSERT_TRUE(ev_.wait_kind(IOM_NFY_COND_BTN_REPEAT));
    }
    void TearDown() override {
        EXPECT_EQ(x_iom_close(h_), IOMR_OK);
        Keys::TearDown();
    }
    // The last event is the release and nothing follows it.
    void expect_ended() {
        ASSERT_TRUE(ev_.wait_kind(IOM_NFY_COND_BTN_UP));
        const size_t n = ev_.size();
        EXPECT_TRUE(holds_for([&] { return ev_.size() == n; }, std::chrono::milliseconds(200)));
        std::vector<Ev> evs = ev_.list();
        EXPECT_EQ(evs.back(), (Ev{2, 0x3F002, 0}));
    }
    Events ev_;
    HANDLE_T h_ = NULL_HANDLE;
};

TEST_F(HeldKey, ReleaseWhileIrIsOffEndsIt) {
    iom_op_set_in_irrc(FALSE);
    send_key(DWET_KEYUP, 0x3F002);
    expect_ended();
}

TEST_F(HeldKey, LostFocusEndsIt) {
    send_key(DWET_LOSTFOCUS, 0);
    expect_ended();
}

TEST_F(HeldKey, SwitchingIrOffStopsTheRepeats) {
    iom_op_set_in_irrc(FALSE);
    // A step already under way may still repeat. The key thread lets go of
    // the held button before it takes its next window event: once it has
    // taken one sent after the switch (a key, dropped with IR input off), no
    // step can follow, however slowly it runs.
    const uint32_t from = tvmw::os::seam::counted(tvmw::os::seam::Count::kKeyWindowEvt);
    send_key(DWET_KEYDOWN, 0x3F003);
    ASSERT_TRUE(keys_taken(from, 1));
    const size_t n = ev_.size();
    EXPECT_TRUE(holds_for([&] { return ev_.size() == n; }, std::chrono::milliseconds(200)));
    iom_op_set_in_irrc(TRUE);
    send_key(DWET_KEYUP, 0x3F002);
    expect_ended();
}

TEST_F(Keys, KeyCountersReachTheDriverAfterEachPress) {
    using namespace tvmw::platform;
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF));
    qoal_standin_clear();
    send_key(DWET_KEYDOWN, 0x3F000);
    send_key(DWET_KEYUP, 0x3F000);
    send_key(DWET_KEYDOWN, 0x3F001);
    send_key(DWET_KEYUP, 0x3F001);
    ASSERT_TRUE(ev.wait(4));
    QoalCall at[8];
    ASSERT_TRUE(wait_until([&] { return qoal_standin_calls(at, 8) >= 4; }));
    ASSERT_EQ(qoal_standin_calls(at, 8), 4u);
    uint32_t ui4_first = 0;
    std::memcpy(&ui4_first, at[0].aui1_bytes, 4);
    const uint8_t zeros[24] = {};
    for (int i = 0; i < 4; i += 2) {
        EXPECT_EQ(at[i].ui4_request, 0x40080C30u);
        ASSERT_EQ(at[i].ui4_n_bytes, 8u);
        const uint32_t n = ui4_first + static_cast<uint32_t>(i / 2);
        const uint8_t want_count[8] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                       static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
        EXPECT_EQ(std::memcmp(at[i].aui1_bytes, want_count, 8), 0);
        EXPECT_EQ(at[i + 1].ui4_request, 0x40180C31u);
        ASSERT_EQ(at[i + 1].ui4_n_bytes, 24u);
        EXPECT_EQ(std::memcmp(at[i + 1].aui1_bytes + 20, zeros, 4), 0);
    }
    const uint8_t want_last[8] = {0x01, 0xF0, 0x03, 0, 0x00, 0xF0, 0x03, 0};
    EXPECT_EQ(std::memcmp(at[3].aui1_bytes, want_last, 8), 0);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

// A flood of window events against the waiting key thread: DirectFB's
// dispatch thread adds each one under the buffer's lock while the key thread
// keeps entering its timed wait. Every event is taken once and the lock
// stays whole (a broken one ends the program in glibc's mutex check).
TEST_F(Keys, FloodOfWindowEventsIsTakenWhole) {
    IDirectFBWindow *p_wnd = tvmw::gl::gl_dfb_get_main_wnd();
    ASSERT_NE(p_wnd, nullptr);
    {
        // Window events queued before (DirectFB's own once the window came
        // up, which arrive on their own time) are counted first: the
        // window's events come in order, and one is counted before any
        // client is told of it, so once a key sent now has been told,
        // everything before it was counted.
        Events ev;
        HANDLE_T h = open_in(ev, in_setting(0x1FFF));
        send_key(DWET_KEYDOWN, 0x3F002);
        send_key(DWET_KEYUP, 0x3F002);
        ASSERT_TRUE(ev.wait(2));
        EXPECT_EQ(x_iom_close(h), IOMR_OK);
    }
    constexpr uint32_t kSenders = 3;
    constexpr uint32_t kEach = 4000;
    const uint32_t ui4_from = tvmw::os::seam::counted(tvmw::os::seam::Count::kKeyWindowEvt);
    std::vector<std::thread> senders;
    for (uint32_t t = 0; t < kSenders; ++t) {
        senders.emplace_back([&] {
            DFBWindowEvent e;
            std::memset(&e, 0, sizeof e);
            e.clazz = DFEC_WINDOW;
            e.type = DWET_POSITION;  // taken and counted, nothing dispatched
            for (uint32_t i = 0; i < kEach; ++i) {
                if (p_wnd->SendEvent(p_wnd, &e) != DFB_OK) return;
                // Let the key thread drain now and then, so that it keeps
                // entering its wait while events arrive.
                if (i % 64 == 0) std::this_thread::yield();
            }
        });
    }
    for (std::thread &t : senders) t.join();
    ASSERT_TRUE(keys_taken(ui4_from, kSenders * kEach));
    EXPECT_TRUE(holds_for(
        [&] { return tvmw::os::seam::counted(tvmw::os::seam::Count::kKeyWindowEvt) - ui4_from == kSenders * kEach; },
        std::chrono::milliseconds(100)));
}

// The repeat step with explicit time steps (10 ms units).
struct RepeatCase {
    const char *name;
    uint16_t ui2_delay;
    uint16_t ui2_itvl;
    std::vector<uint32_t> steps;
    std::vector<size_t> repeats_after;  // repeats so far after each step
};

class RepeatStep : public Keys, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatStep, RepeatsAfterEachStep) {
    const RepeatCase &c = GetParam();
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF, c.ui2_delay, c.ui2_itvl));
    EvtRec t{};
    t.ui4_kind = IOM_NFY_COND_BTN_DOWN;
    t.ui4_code = 0x3F003;
    tvmw::iom::dispatch(&t);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        tvmw::iom::repeat_step(&t, uint64_t{c.steps[i]} * 10u);
        EXPECT_EQ(ev.size() - 1, c.repeats_after[i]) << "after step " << i;
    }
    for (const Ev &e : ev.list()) EXPECT_EQ(e.ui4_code, 0x3F003u);
    EvtRec other = t;
    other.ui4_code = 0x3F002;
    tvmw::iom::repeat_step(&other, 1000);
    EXPECT_EQ(ev.size() - 1, c.repeats_after.back()) << "another code's step";
    t.ui4_kind = IOM_NFY_COND_BTN_UP;
    tvmw::iom::dispatch(&t);
    tvmw::iom::repeat_step(&t, 1000);
    EXPECT_EQ(ev.size() - 2, c.repeats_after.back()) << "after the release";
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

INSTANTIATE_TEST_SUITE_P(Units, RepeatStep,
                         ::testing::Values(RepeatCase{"DelayThenInterval", 50, 20, {49, 1, 19, 1, 20}, {0, 1, 1, 2, 3}},
                                           RepeatCase{"IntervalOnly", 0, 20, {19, 1, 20}, {0, 1, 2}},
                                           RepeatCase{"NoTiming", 0, 0, {100}, {0}},
                                           RepeatCase{"DelayOnly", 10, 0, {10, 100}, {1, 1}},
                                           RepeatCase{"OneRepeatPerStep", 50, 20, {1000, 0}, {1, 1}},
                                           RepeatCase{"LongHoldNoWrap", 1, 1, {70000, 70000}, {1, 2}}),
                         [](const ::testing::TestParamInfo<RepeatCase> &i) { return std::string(i.param.name); });

// What a client was told, each event with the time it came: the key thread
// tells its clients as it steps, on the monotonic clock it measures the hold by.
class TimedEvents {
public:
    using Clock = std::chrono::steady_clock;
    struct At {
        Ev ev;
        Clock::time_point t;
    };
    static void nfy(void *pv_tag, IOM_NFY_COND_T e_cond, uint32_t ui4_code, uintptr_t z_data) {
        auto *self = static_cast<TimedEvents *>(pv_tag);
        std::lock_guard<std::mutex> lock(self->mu_);
        self->evs_.push_back(At{Ev{e_cond, ui4_code, z_data}, Clock::now()});
        self->cv_.notify_all();
    }
    HANDLE_T open(const IOM_INP_SETTING_T &t_set) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, this, nfy, &h), IOMR_OK);
        return h;
    }
    // Waits until an event of that kind came; the deadline only catches a hang.
    bool wait_kind(uint32_t ui4_kind) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const At &a : evs_) {
                if (a.ev.ui4_kind == ui4_kind) return true;
            }
            return false;
        });
    }
    // Waits until n events came.
    bool wait(size_t n) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return evs_.size() >= n; });
    }
    std::vector<At> list() {
        std::lock_guard<std::mutex> lock(mu_);
        return evs_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<At> evs_;
};

// The repeats of a button held by delay 500 ms and interval 200 ms, as the
// client was told them: none before its time since the press, whatever the
// machine's load makes of the hold. (A busy key thread may see a shorter or a
// longer hold than the one sent, and so fewer or more repeats: their number
// is bounded by their times, not by the hold.) The held button's repeats end
// with its release, and a button held until two repeats came gets them.
void expect_repeats_on_time(const std::vector<TimedEvents::At> &evs, uint32_t ui4_code) {
    using std::chrono::milliseconds;
    ASSERT_GE(evs.size(), 2u);
    EXPECT_EQ(evs.front().ev, (Ev{1, ui4_code, 0}));
    EXPECT_EQ(evs.back().ev, (Ev{2, ui4_code, 0}));
    // A millisecond for the key thread's clock, read in whole milliseconds.
    const auto slack = milliseconds(1);
    for (size_t i = 1; i + 1 < evs.size(); ++i) {
        EXPECT_EQ(evs[i].ev, (Ev{3, ui4_code, 0})) << "event " << i;
        const auto due = milliseconds(500) + milliseconds(200) * (i - 1);
        EXPECT_GE(evs[i].t - evs.front().t + slack, due) << "repeat " << i << " came early";
    }
}

TEST_F(Keys, HeldInjectedButtonRepeatsOnTime) {
    TimedEvents ev;
    HANDLE_T h = ev.open(in_setting(0x1FFF, 50, 20));
    const auto t_sent = TimedEvents::Clock::now();
    ASSERT_EQ(x_iom_send_evt(0x3F001, 600), IOMR_OK);
    ASSERT_TRUE(ev.wait_kind(IOM_NFY_COND_BTN_UP));
    const std::vector<TimedEvents::At> evs = ev.list();
    expect_repeats_on_time(evs, 0x3F001);
    EXPECT_GE(evs.back().t - t_sent, std::chrono::milliseconds(600)) << "released before the hold's end";
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

TEST_F(Keys, ButtonHeldForTwoRepeatsRepeatsOnTime) {
    TimedEvents ev;
    HANDLE_T h = ev.open(in_setting(0x1FFF, 50, 20));
    ASSERT_EQ(x_iom_send_evt_single(0x3F001, TRUE), IOMR_OK);
    ASSERT_TRUE(ev.wait(3));  // the press and two repeats: the delay and an interval
    ASSERT_EQ(x_iom_send_evt_single(0x3F001, FALSE), IOMR_OK);
    ASSERT_TRUE(ev.wait_kind(IOM_NFY_COND_BTN_UP));
    const std::vector<TimedEvents::At> evs = ev.list();
    expect_repeats_on_time(evs, 0x3F001);
    EXPECT_GE(evs.size(), 4u);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

TEST_F(Keys, InjectedRawDataReachesRawClients) {
    Events ev, ev_raw;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF));
    HANDLE_T h_raw = open_in(ev_raw, in_setting(0, 0, 0, 1));
    ASSERT_EQ(x_iom_send_raw_data(0xE31C0002, 0), IOMR_OK);
    ASSERT_EQ(x_iom_send_evt_single(0x8F000, TRUE), IOMR_OK);
    ASSERT_EQ(x_iom_send_evt_single(0x8F000, FALSE), IOMR_OK);
    ASSERT_TRUE(ev_raw.wait(4));
    std::vector<Ev> want_raw = {
        {1, BTN_INVALID, 0xE31C0002}, {2, BTN_INVALID, 0xE31C0002}, {1, 0x8F000, 0xE31C0002}, {2, 0x8F000, 0xE31C0002}};
    EXPECT_EQ(ev_raw.list(), want_raw);
    ASSERT_TRUE(ev.wait(2));
    std::vector<Ev> want = {{1, 0x8F000, 0}, {2, 0x8F000, 0}};
    EXPECT_EQ(ev.list(), want);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
    EXPECT_EQ(x_iom_close(h_raw), IOMR_OK);
}

// The command bytes 0-255 through both conversions, against the IR tables.
TEST_F(Keys, RawConversionOfEveryCommandByte) {
    struct Pair {
        uint8_t ui1_cmd;
        uint32_t ui4_code;
    };
    const Pair pairs[] = {
        {0, 0xBF000},  {1, 0xBF001},  {2, 0x8F000},  {3, 0xBF002},  {4, 0x5F012},  {5, 0xBF003},  {6, 0x5F01D},
        {7, 0x8F003},  {8, 0x10033},  {9, 0x10032},  {10, 0x10031}, {11, 0x4F000}, {12, 0x10039}, {13, 0x10038},
        {14, 0x10037}, {15, 0x5F004}, {16, 0x10036}, {17, 0x10035}, {18, 0x10034}, {19, 0x3F003}, {20, 0x8F001},
        {21, 0x10030}, {22, 0x5F011}, {23, 0x9F004}, {24, 0x5F017}, {25, 0x8F002}, {26, 0x4F001}, {27, 0x9F006},
        {28, 0x3F001}, {29, 0x3F002}, {30, 0x3F000}, {31, 0x5F016}, {64, 0x6F007}, {66, 0x5F00B}, {67, 0x6F003},
        {68, 0xAF009}, {69, 0xAF00D}, {70, 0xAF01F}, {71, 0x5F010}, {72, 0x5F007}, {73, 0x5F01B}, {74, 0x9F005},
        {76, 0x6F000}, {77, 0x9F008}, {78, 0x5F001}, {80, 0x9F007}, {84, 0x6F001}, {85, 0x5F000}, {86, 0x6F002},
        {87, 0x5F002}, {88, 0x5F00F}, {89, 0x5F01F}, {90, 0x1F004}, {91, 0xAF002}, {92, 0x5F00C}, {93, 0x5F015},
        {94, 0x5F01A}, {95, 0x5F01C},
    };
    ASSERT_EQ(sizeof pairs / sizeof pairs[0], 58u);
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(1));
    for (uint32_t cmd = 0; cmd < 256; ++cmd) {
        uint32_t want = BTN_INVALID;
        for (const Pair &p : pairs) {
            if (p.ui1_cmd == cmd) want = p.ui4_code;
        }
        IOM_RAW_BITS_T t_bits{cmd << 16 | 0xE31Cu, 0};
        IOM_RAW_DATA_T t_data{0, static_cast<uint8_t>(cmd), {0, 0}, 0};
        if (cmd > 95) {
            EXPECT_EQ(x_iom_convert_raw_bits_to_evt_code(h, &t_bits), IOMR_INV_ARG) << cmd;
            EXPECT_EQ(x_iom_convert_raw_data_to_evt_code(h, &t_data), IOMR_INV_ARG) << cmd;
            continue;
        }
        EXPECT_EQ(x_iom_convert_raw_bits_to_evt_code(h, &t_bits), IOMR_OK) << cmd;
        EXPECT_EQ(t_bits.ui4_evt_code, want) << cmd;
        EXPECT_EQ(x_iom_convert_raw_data_to_evt_code(h, &t_data), IOMR_OK) << cmd;
        EXPECT_EQ(t_data.ui4_evt_code, want) << cmd;
    }
    IOM_RAW_BITS_T t_other{0x1234ABCD, 0};
    EXPECT_EQ(x_iom_convert_raw_bits_to_evt_code(h, &t_other), IOMR_NOT_SUPPORT);
    EXPECT_EQ(t_other.ui4_evt_code, BTN_INVALID);
    IOM_RAW_BITS_T t_zero{0, 7};
    EXPECT_EQ(x_iom_convert_raw_bits_to_evt_code(h, &t_zero), IOMR_OK);
    EXPECT_EQ(t_zero.ui4_evt_code, BTN_INVALID);
    EXPECT_EQ(x_iom_convert_raw_bits_to_evt_code(0x7FFFFFF0, &t_zero), IOMR_INV_HANDLE);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

}  // namespace
