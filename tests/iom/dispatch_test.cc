// test-labels: directfb threads
// Input clients and the dispatch of one event: opening and closing, the
// set/get commands, the filters against a model, held buttons and releases,
// callbacks that close clients during the walk, and the system-code filter
// request.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "iom/iom_internal.h"
#include "iom_env.h"
#include "platform/qoal_standin.h"
#include "tests/support/handle_reuse.h"
#include "x_handle.h"
#include "x_thread.h"

namespace {

using tvmw::iom::EvtRec;
using namespace tvmw::test;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new IomEnv);

EvtRec evt(uint32_t ui4_kind, uint32_t ui4_code, uint32_t ui4_raw_word = 0) {
    EvtRec t{};
    t.ui4_kind = ui4_kind;
    t.ui4_code = ui4_code;
    t.ui4_raw_len = 4;
    std::memcpy(t.aui1_raw, &ui4_raw_word, 4);
    return t;
}

void press(uint32_t ui4_kind, uint32_t ui4_code, uint32_t ui4_raw_word = 0) {
    EvtRec t = evt(ui4_kind, ui4_code, ui4_raw_word);
    tvmw::iom::dispatch(&t);
}

class Dispatch : public IomTest {
protected:
    void TearDown() override {
        IOM_DISABLE_EVTCODE_T t_none{};
        EXPECT_EQ(x_iom_set_global_disable_evtcode(&t_none), IOMR_OK);
        iom_inp_dptr_set_evt_src_mask(31);
        IomTest::TearDown();
    }
};

TEST_F(Dispatch, SecondStartUpIsRefused) {
    IOM_INIT_T t{};
    EXPECT_EQ(iom_init(0, &t, GL_COLORMODE_ARGB8888), IOMR_ALREADY_INIT);
    EXPECT_EQ(iom_is_init(), TRUE);
}

TEST_F(Dispatch, OpenArgumentsAndLimits) {
    Events ev;
    HANDLE_T h = NULL_HANDLE;
    IOM_INP_SETTING_T t_set = in_setting(0x1FFF);
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, &ev, Events::nfy, nullptr), IOMR_INV_ARG);
    EXPECT_EQ(x_iom_open(10, 0, nullptr, &t_set, &ev, Events::nfy, &h), IOMR_INV_ARG);
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, &ev, nullptr, &h), IOMR_INV_ARG);
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, nullptr, &ev, Events::nfy, &h), IOMR_INV_ARG);
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_KEYBOARD, 0, nullptr, &t_set, &ev, Events::nfy, &h), IOMR_NOT_SUPPORT);
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_ANY, 0, nullptr, &t_set, &ev, Events::nfy, &h), IOMR_INV_ARG);
    IOM_INP_SETTING_T t_bad = in_setting(0x2000);
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_bad, &ev, Events::nfy, &h), IOMR_INV_FILTER);
    t_bad.ui8_evt_grp_mask = uint64_t{1} << 32;
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_bad, &ev, Events::nfy, &h), IOMR_INV_FILTER);

    std::vector<HANDLE_T> hs;
    for (int i = 0; i < 32; ++i) hs.push_back(open_in(ev, t_set));
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, &ev, Events::nfy, &h), IOMR_CLIENT_FULL);
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, IOM_UNIT_ANY, nullptr, &t_set, &ev, Events::nfy, &h), IOMR_CLIENT_FULL);
    for (HANDLE_T x : hs) EXPECT_EQ(x_iom_close(x), IOMR_OK);
    EXPECT_EQ(x_iom_close(hs[0]), IOMR_INV_HANDLE);
    EXPECT_EQ(x_iom_close(NULL_HANDLE), IOMR_INV_HANDLE);
}

TEST_F(Dispatch, SetAndGetCommands) {
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1F7F, 50, 20));
    uint64_t ui8 = 0;
    size_t z = 8;
    EXPECT_EQ(x_iom_get(h, IOM_GET_EVT_GRP_MASK, &ui8, &z), IOMR_OK);
    EXPECT_EQ(ui8, 0x1F7Fu);
    ui8 = 0x2000;
    EXPECT_EQ(x_iom_set(h, IOM_SET_EVT_GRP_MASK, &ui8, 8), IOMR_INV_FILTER);
    ui8 = 0xFF;
    EXPECT_EQ(x_iom_set(h, IOM_SET_EVT_GRP_MASK, &ui8, 8), IOMR_OK);
    EXPECT_EQ(x_iom_get(h, IOM_GET_EVT_SRC_MASK, &ui8, &z), IOMR_OK);
    EXPECT_EQ(ui8, 31u);

    IOM_RPT_EVT_ITVL_T t_rpt{0, 0};
    z = 4;
    EXPECT_EQ(x_iom_get(h, IOM_GET_RPT_EVT_ITVL, &t_rpt, &z), IOMR_OK);
    EXPECT_EQ(t_rpt.ui2_rpt_delay, 50);
    EXPECT_EQ(t_rpt.ui2_rpt_itvl, 20);
    EXPECT_EQ(x_iom_set(h, IOM_SET_RPT_EVT_ITVL, &ui8, 8), IOMR_INV_ARG);
    IOM_UART_SETTING_T t_uart{};
    EXPECT_EQ(x_iom_set(h, IOM_SET_UART_SETTING, &t_uart, sizeof t_uart), IOMR_INV_HANDLE);
    EXPECT_EQ(x_iom_set(h, 9, &ui8, 8), IOMR_INV_ARG);
    EXPECT_EQ(x_iom_get(h, IOM_GET_RPT_EVT_ITVL, nullptr, &z), IOMR_INV_ARG);
    uint32_t ui4 = 1;
    EXPECT_EQ(x_iom_set(h, IOM_SET_IRRC_PROTOCOL, &ui4, 4), IOMR_NOT_SUPPORT);
    ui4 = 0;
    EXPECT_EQ(x_iom_set(h, IOM_SET_IRRC_PROTOCOL, &ui4, 4), IOMR_OK);

    // The own filter: replaced (the old list freed), counted, copied back.
    uint32_t aui4_a[] = {1, 2, 3};
    uint32_t aui4_b[] = {0x10031, 0x10032};
    IOM_DISABLE_EVTCODE_T t_f{1, 1, {0, 0}, 3, aui4_a};
    EXPECT_EQ(x_iom_set(h, IOM_SET_IRRC_DISABLEKEYS, &t_f, sizeof t_f), IOMR_OK);
    t_f = IOM_DISABLE_EVTCODE_T{1, 0, {0, 0}, 2, aui4_b};
    EXPECT_EQ(x_iom_set(h, IOM_SET_IRRC_DISABLEKEYS, &t_f, sizeof t_f), IOMR_OK);
    EXPECT_EQ(x_iom_set(h, IOM_SET_IRRC_DISABLEKEYS, &t_f, 12 + sizeof(void *) - 4 + 1), IOMR_INV_ARG);
    z = 4;
    EXPECT_EQ(x_iom_get(h, IOM_GET_IRRC_DISABLEKEYS_CNT, &ui4, &z), IOMR_OK);
    EXPECT_EQ(ui4, 2u);
    uint32_t aui4_out[2] = {};
    IOM_DISABLE_EVTCODE_T t_out{0, 0, {0, 0}, 3, aui4_out};
    z = sizeof t_out;
    EXPECT_EQ(x_iom_get(h, IOM_GET_IRRC_DISABLEKEYS_INFO, &t_out, &z), IOMR_INV_ARG);
    t_out.ui4_evtcode_cnt = 2;
    EXPECT_EQ(x_iom_get(h, IOM_GET_IRRC_DISABLEKEYS_INFO, &t_out, &z), IOMR_OK);
    EXPECT_EQ(t_out.b_enable, 1);
    EXPECT_EQ(t_out.ui1_mode, 0);
    EXPECT_EQ(aui4_out[1], 0x10032u);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
    EXPECT_EQ(x_iom_set(h, IOM_SET_EVT_GRP_MASK, &ui8, 8), IOMR_INV_HANDLE);
}

TEST_F(Dispatch, GlobalFilterCalls) {
    EXPECT_EQ(x_iom_set_global_disable_evtcode(nullptr), IOMR_INV_ARG);
    IOM_DISABLE_EVTCODE_T t{1, 1, {0, 0}, 2, nullptr};
    EXPECT_EQ(x_iom_set_global_disable_evtcode(&t), IOMR_INV_ARG);
    uint32_t aui4[] = {0x8F000, 0x8F001};
    t.pui4_evtcode = aui4;
    EXPECT_EQ(x_iom_set_global_disable_evtcode(&t), IOMR_OK);
    EXPECT_EQ(x_iom_get_global_disable_evtcode_cnt(), 2u);
    uint32_t aui4_out[2] = {};
    IOM_DISABLE_EVTCODE_T t_out{0, 0, {0, 0}, 1, aui4_out};
    EXPECT_EQ(x_iom_get_global_disable_evtcode(&t_out), IOMR_INV_ARG);
    t_out.ui4_evtcode_cnt = 2;
    EXPECT_EQ(x_iom_get_global_disable_evtcode(&t_out), IOMR_OK);
    EXPECT_EQ(t_out.b_enable, 1);
    EXPECT_EQ(t_out.ui1_mode, 1);
    EXPECT_EQ(aui4_out[1], 0x8F001u);
}

// The filters as a matrix against a model of the rules.
TEST_F(Dispatch, FilterMatrixAgainstModel) {
    struct Filter {
        const char *name;
        uint8_t b_enable;
        uint8_t ui1_mode;
        std::vector<uint32_t> codes;
    };
    const std::vector<Filter> globals = {{"global off", 0, 1, {0x8F000}},
                                         {"global mode 0", 1, 0, {0x3F002, 0x10031}},
                                         {"global mode 1", 1, 1, {0x8F000}}};
    const std::vector<Filter> owns = {
        {"own none", 0, 0, {}}, {"own mode 0 digits", 1, 0, {0x10031}}, {"own mode 1 up", 1, 1, {0x3F002}}};
    const uint32_t codes[] = {0x00005, 0x10031, 0x3F002, 0x8F000, 0xF0001, BTN_INVALID, 0x5003F002};
    auto disables = [](const Filter &f, uint32_t c) {
        if (!f.b_enable || f.codes.empty()) return false;
        bool listed = std::find(f.codes.begin(), f.codes.end(), c) != f.codes.end();
        return f.ui1_mode == 0 ? !listed : listed;
    };
    for (const Filter &g : globals) {
        IOM_DISABLE_EVTCODE_T t_g{g.b_enable,
                                  g.ui1_mode,
                                  {0, 0},
                                  static_cast<uint32_t>(g.codes.size()),
                                  const_cast<uint32_t *>(g.codes.data())};
        ASSERT_EQ(x_iom_set_global_disable_evtcode(&t_g), IOMR_OK);
        for (const Filter &o : owns) {
            for (uint8_t raw : {0, 1}) {
                for (uint64_t grp : {uint64_t{0x1F7F}, uint64_t{0x1FFF}}) {
                    Events ev;
                    HANDLE_T h = open_in(ev, in_setting(grp, 0, 0, raw));
                    IOM_DISABLE_EVTCODE_T t_o{o.b_enable,
                                              o.ui1_mode,
                                              {0, 0},
                                              static_cast<uint32_t>(o.codes.size()),
                                              const_cast<uint32_t *>(o.codes.data())};
                    ASSERT_EQ(x_iom_set(h, IOM_SET_IRRC_DISABLEKEYS, &t_o, sizeof t_o), IOMR_OK);
                    for (uint32_t c : codes) {
                        ev.clear();
                        press(IOM_NFY_COND_BTN_DOWN, c, 0xA1B2C3D4);
                        const uint32_t gno = (c >> 16) & 0xFF;
                        bool want = gno <= 14;
                        if (want && !raw) {
                            const bool grp_ok = gno != 0 && (grp >> (gno - 1) & 1);
                            want = grp_ok && c != BTN_INVALID && !disables(g, c) && (g.b_enable || !disables(o, c)) &&
                                   ((31u >> (c >> 28)) & 1);
                        }
                        std::vector<Ev> want_evs;
                        if (want) want_evs.push_back(Ev{1, c, raw ? 0xA1B2C3D4u : 0u});
                        EXPECT_EQ(ev.list(), want_evs) << g.name << ", " << o.name << ", raw " << int(raw)
                                                       << ", groups 0x" << std::hex << grp << ", code 0x" << c;
                        press(IOM_NFY_COND_BTN_UP, c);
                    }
                    EXPECT_EQ(x_iom_close(h), IOMR_OK);
                }
            }
        }
    }
}

TEST_F(Dispatch, ReleaseDeliversTheHeldCodeAndEveryReleaseEndsIt) {
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF));
    press(IOM_NFY_COND_BTN_DOWN, 0x3F002);
    press(IOM_NFY_COND_BTN_UP, 0x3F003);
    // Nothing held: the release's own code.
    press(IOM_NFY_COND_BTN_UP, 0x3F001);
    // A filtered release still ends the held button.
    press(IOM_NFY_COND_BTN_DOWN, 0x3F000);
    iom_inp_dptr_set_evt_src_mask(0);
    press(IOM_NFY_COND_BTN_UP, 0x3F000);
    iom_inp_dptr_set_evt_src_mask(31);
    press(IOM_NFY_COND_BTN_UP, 0x4F000);
    std::vector<Ev> want = {{1, 0x3F002, 0}, {2, 0x3F002, 0}, {2, 0x3F001, 0}, {1, 0x3F000, 0}, {2, 0x4F000, 0}};
    EXPECT_EQ(ev.list(), want);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

TEST_F(Dispatch, SelectorVisitsOneSlot) {
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF));
    EvtRec t = evt(IOM_NFY_COND_BTN_DOWN, 0x3F002);
    const uint32_t ui4_other = 5;
    t.pui4_slot = &ui4_other;
    tvmw::iom::dispatch(&t);
    EXPECT_EQ(ev.size(), 0u);
    const uint32_t ui4_slot0 = 0;
    t.pui4_slot = &ui4_slot0;
    tvmw::iom::dispatch(&t);
    t.ui4_status = 1;
    tvmw::iom::dispatch(&t);
    tvmw::iom::dispatch(nullptr);
    EXPECT_EQ(ev.size(), 1u);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

// Clients that close themselves or a neighbour from their callback.
struct Closer {
    Events ev;
    HANDLE_T h_self = NULL_HANDLE;
    HANDLE_T h_close = NULL_HANDLE;  // closed at the first call
    int32_t i4_close_ret = 1;
    static void nfy(void *pv_tag, IOM_NFY_COND_T e, uint32_t c, uintptr_t d) {
        auto *self = static_cast<Closer *>(pv_tag);
        Events::nfy(&self->ev, e, c, d);
        if (self->h_close != NULL_HANDLE) {
            self->i4_close_ret = x_iom_close(self->h_close);
            self->h_close = NULL_HANDLE;
        }
    }
};

HANDLE_T open_closer(Closer &c) {
    IOM_INP_SETTING_T t = in_setting(0x1FFF);
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t, &c, Closer::nfy, &c.h_self), IOMR_OK);
    return c.h_self;
}

TEST_F(Dispatch, CallbackClosesItselfAndItsNeighbour) {
    Closer a, b, c;
    open_closer(a);
    open_closer(b);
    open_closer(c);
    a.h_close = b.h_self;  // the next one in the list
    c.h_close = c.h_self;  // itself
    press(IOM_NFY_COND_BTN_DOWN, 0x3F002);
    EXPECT_EQ(a.i4_close_ret, IOMR_OK);
    EXPECT_EQ(c.i4_close_ret, IOMR_OK);
    EXPECT_EQ(a.ev.size(), 1u);
    EXPECT_EQ(b.ev.size(), 0u) << "a client closed during the walk gets no further call";
    EXPECT_EQ(c.ev.size(), 1u);
    press(IOM_NFY_COND_BTN_UP, 0x3F002);
    EXPECT_EQ(a.ev.size(), 2u);
    EXPECT_EQ(c.ev.size(), 1u);
    // The slot's count went down: 32 clients fit again.
    Events ev;
    std::vector<HANDLE_T> hs;
    for (int i = 0; i < 31; ++i) hs.push_back(open_in(ev, in_setting(1)));
    for (HANDLE_T h : hs) EXPECT_EQ(x_iom_close(h), IOMR_OK);
    EXPECT_EQ(x_iom_close(a.h_self), IOMR_OK);
}

// A client callback that ends the dispatching thread (pthread_exit, or
// x_thread_exit on a thread of the OS layer): the walk and the manager's
// lock end with it, so a later close and dispatch from other threads are
// answered and a client closed afterwards is unlinked at once. The control
// callback returns.
enum class Ending { kReturn, kPthreadExit, kThreadExit };
struct Ender {
    Ending e_end;
    Events ev;
    static void nfy(void *pv_tag, IOM_NFY_COND_T e, uint32_t c, uintptr_t d) {
        auto *self = static_cast<Ender *>(pv_tag);
        Events::nfy(&self->ev, e, c, d);
        if (e != IOM_NFY_COND_BTN_DOWN) return;
        if (self->e_end == Ending::kPthreadExit) pthread_exit(nullptr);
        if (self->e_end == Ending::kThreadExit) x_thread_exit();
    }
};

void press_down_main(void *) { press(IOM_NFY_COND_BTN_DOWN, 0x3F002); }
void *press_down_pthread(void *) {
    press(IOM_NFY_COND_BTN_DOWN, 0x3F002);
    return nullptr;
}

// Runs fn on a helper thread; false when it has not returned within the limit
// (the helper is then left to finish on its own).
bool returns_in_time(std::function<void()> fn) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([fn, done] {
        fn();
        *done = true;
    }).detach();
    return wait_until([&] { return done->load(); });
}

TEST_F(Dispatch, CallbackThatEndsItsThread) {
    struct Row {
        const char *what;
        Ending e_end;
    } rows[] = {
        {"returns (control)", Ending::kReturn},
        {"pthread_exit", Ending::kPthreadExit},
        {"x_thread_exit", Ending::kThreadExit},
    };
    char name[] = "iom_ender0";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ++name[sizeof name - 2];
        Ender ender{row.e_end, {}};
        HANDLE_T h = NULL_HANDLE;
        const IOM_INP_SETTING_T t_set = in_setting(0x1FFF);
        ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, &ender, Ender::nfy, &h), IOMR_OK);
        if (row.e_end == Ending::kThreadExit) {
            HANDLE_T h_thread = NULL_HANDLE;
            ASSERT_EQ(x_thread_create(&h_thread, name, 0x4000, 128, press_down_main, 0, nullptr), OSR_OK);
            EXPECT_TRUE(wait_until([&] { return tvmw::test::thread_gone(h_thread, name); }))
                << "the thread did not end";
        } else {
            pthread_t t;
            ASSERT_EQ(pthread_create(&t, nullptr, press_down_pthread, nullptr), 0);
            struct timespec limit;
            clock_gettime(CLOCK_REALTIME, &limit);
            limit.tv_sec += 20;
            ASSERT_EQ(pthread_timedjoin_np(t, nullptr, &limit), 0) << "the thread did not end";
        }
        EXPECT_EQ(ender.ev.size(), 1u);
        // Another client, closed after the thread ended, goes at once: no walk is left open.
        Events ev_other;
        HANDLE_T h_other = open_in(ev_other, in_setting(0x1FFF));
        EXPECT_TRUE(returns_in_time([h_other] { EXPECT_EQ(x_iom_close(h_other), IOMR_OK); }));
        EXPECT_EQ(tvmw::iom::mgr().ui4_walks, 0u) << "the ended thread's walk was left open";
        EXPECT_TRUE(returns_in_time([] { press(IOM_NFY_COND_BTN_UP, 0x3F002); }));
        EXPECT_TRUE(returns_in_time([h] { EXPECT_EQ(x_iom_close(h), IOMR_OK); }));
    }
}

TEST_F(Dispatch, HandleFreedDirectlyUnlinksTheClient) {
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF));
    uint32_t aui4[] = {0x10031};
    IOM_DISABLE_EVTCODE_T t_o{1, 0, {0, 0}, 1, aui4};
    ASSERT_EQ(x_iom_set(h, IOM_SET_IRRC_DISABLEKEYS, &t_o, sizeof t_o), IOMR_OK);
    ASSERT_EQ(x_handle_free(h), HR_OK);
    press(IOM_NFY_COND_BTN_DOWN, 0x10031);  // under ASan: no use of the freed client
    press(IOM_NFY_COND_BTN_UP, 0x10031);
    EXPECT_EQ(ev.size(), 0u);
    EXPECT_EQ(x_iom_close(h), IOMR_INV_HANDLE);
}

TEST_F(Dispatch, SystemCodeFilterRecordIsPaddedToSixteenBytes) {
    using namespace tvmw::platform;
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(1));
    qoal_standin_clear();
    IOM_SYS_CODE_FILTER_T t{0x12, 0x34, {0xEE, 0xEE}, 0x01020304, 0xA0B0C0D0};
    EXPECT_EQ(x_iom_set(h, IOM_SET_SYS_CODE_FILTER, &t, sizeof t), IOMR_OK);
    QoalCall at[4];
    ASSERT_EQ(qoal_standin_calls(at, 4), 1u);
    EXPECT_EQ(at[0].ui4_request, 0x40100C2Fu);
    const uint8_t want[16] = {0x12, 0x34, 0, 0, 4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0, 0, 0, 0, 0};
    ASSERT_EQ(at[0].ui4_n_bytes, 16u);
    EXPECT_EQ(std::memcmp(at[0].aui1_bytes, want, 16), 0);
    size_t z = sizeof t;
    EXPECT_EQ(x_iom_get(h, IOM_GET_SYS_CODE_FILTER, &t, &z), IOMR_OK);
    qoal_standin_set_answer(-1);
    EXPECT_EQ(x_iom_set(h, IOM_SET_SYS_CODE_FILTER, &t, sizeof t), IOMR_DRV_FAIL);
    qoal_standin_set_answer(0);
    qoal_standin_set_absent(true);
    EXPECT_EQ(x_iom_set(h, IOM_SET_SYS_CODE_FILTER, &t, sizeof t), IOMR_DRV_FAIL);
    qoal_standin_set_absent(false);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
    EXPECT_EQ(x_iom_set(h, IOM_SET_SYS_CODE_FILTER, &t, sizeof t), IOMR_INV_HANDLE);
}

}  // namespace
