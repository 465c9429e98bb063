// test-labels: directfb threads
// Input clients and the dispatch of one event: opening and closing, the
// set/get commands, the filters against a model, held buttons and releases,
// callbacks that close clients during the walk, and the system-code filter
// request.
#include <gtest/gtest.h>

#include <pthread.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "data/cdb_internal.h"
#include "iom/iom_internal.h"
#include "iom_env.h"
#include "os/rwl_lib.h"
#include "platform/qoal_standin.h"
#include "support/fresh_process.h"
#include "support/handle_reuse.h"
#include "support/thread_stat.h"
#include "support/tsan_cancel.h"
#include "x_db.h"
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
        // x_thread_exit lets the thread's handle and name go before its stack
        // unwinds, and the round ends in that unwind: wait for it.
        EXPECT_TRUE(wait_until([] {
            const tvmw::iom::ReadLock manager;
            return tvmw::iom::mgr().ui4_rounds == 0;
        })) << "the ended thread's round was left open";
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

// A key's callback, on "dfb_thread", that waits for another thread's call
// into the manager: the clients are called without the manager's lock, so
// the call answers and the callback goes on. Each waits at most 10 s (a
// wait that ends there is the hang, reported). The control's thread makes
// no manager call.
struct WaitCase {
    const char *name;
    std::function<void()> other;  // what the other thread calls
};

struct WaitRun {
    const WaitCase *pt_case;
    std::atomic<bool> b_acted{false};
    std::atomic<int> i_answered{-1};  // 1: the other thread's call returned in time, 0: it did not
    std::atomic<bool> b_released{false};
};

void wait_for_other(void *pv_tag, IOM_NFY_COND_T e, uint32_t, uintptr_t) {
    auto *run = static_cast<WaitRun *>(pv_tag);
    if (e == IOM_NFY_COND_BTN_UP) run->b_released = true;
    if (e != IOM_NFY_COND_BTN_DOWN || run->b_acted.exchange(true)) return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    std::function<void()> other = run->pt_case->other;
    std::thread([other, done] {
        other();
        done->set_value();
    }).detach();
    run->i_answered = f.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? 1 : 0;
}

TEST_F(Dispatch, ACallbackWaitsForAnotherThreadsCallIntoTheManager) {
    Events ev_other;
    const HANDLE_T h_other = open_in(ev_other, in_setting(1));
    const WaitCase cases[] = {
        {"no_manager_call (control)", [] { (void)x_thread_delay(1); }},  // a delay that fails shortens nothing here
        {"auto_sleep_rearmed",
         [] {
             EXPECT_EQ(x_iom_set_auto_sleep_timer(600), IOMR_OK);
             EXPECT_EQ(x_iom_set_auto_sleep_timer(0), IOMR_OK);
         }},
        {"global_filter_count", [] { EXPECT_EQ(x_iom_get_global_disable_evtcode_cnt(), 0u); }},
        {"another_client_read",
         [h_other] {
             uint64_t v = 0;
             size_t z = sizeof v;
             EXPECT_EQ(x_iom_get(h_other, IOM_GET_EVT_GRP_MASK, &v, &z), IOMR_OK);
         }},
    };
    for (const WaitCase &c : cases) {
        SCOPED_TRACE(c.name);
        WaitRun run{&c};
        HANDLE_T h = NULL_HANDLE;
        const IOM_INP_SETTING_T t_set = in_setting(0x1FFF);
        ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, &run, wait_for_other, &h), IOMR_OK);
        ASSERT_EQ(x_iom_send_evt(0x3F002, 0), IOMR_OK);
        ASSERT_TRUE(wait_until([&] { return run.i_answered.load() >= 0; }, std::chrono::seconds(15)))
            << "the key never reached the callback";
        EXPECT_EQ(run.i_answered.load(), 1) << "the other thread's call waited for the callback";
        // The key thread sends the release after the press: it belongs to
        // this client, and left queued it would reach the clients of the
        // next case or test (on a loaded machine it came after this close).
        EXPECT_TRUE(wait_until([&] { return run.b_released.load(); }, std::chrono::seconds(15)))
            << "the release never reached the callback";
        // The close waits for a call of the client still running.
        EXPECT_EQ(x_iom_close(h), IOMR_OK);
    }
    EXPECT_EQ(x_iom_close(h_other), IOMR_OK);
}

// A close from another thread while the client's callback runs returns once
// the callback has returned, and no call of the client comes after it; a
// client closed while its call is only due gets no call.
struct HeldCall {
    std::atomic<int> i_calls{0};
    std::atomic<bool> b_in{false};
    std::atomic<bool> b_release{false};
    std::atomic<bool> b_close_returned_inside{false};
    std::atomic<bool> *pb_closed = nullptr;
    static void nfy(void *pv_tag, IOM_NFY_COND_T e, uint32_t, uintptr_t) {
        auto *self = static_cast<HeldCall *>(pv_tag);
        ++self->i_calls;
        if (e != IOM_NFY_COND_BTN_DOWN || self->b_in.exchange(true)) return;
        EXPECT_TRUE(wait_until([&] { return self->b_release.load(); }, std::chrono::seconds(10)));
        if (self->pb_closed != nullptr && self->pb_closed->load()) self->b_close_returned_inside = true;
    }
};

TEST_F(Dispatch, ACloseFromAnotherThreadWaitsForTheRunningCallOnly) {
    HeldCall held;
    Events ev_after;
    std::atomic<bool> b_closed{false};
    held.pb_closed = &b_closed;
    HANDLE_T h = NULL_HANDLE;
    const IOM_INP_SETTING_T t_set = in_setting(0x1FFF);
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, &held, HeldCall::nfy, &h), IOMR_OK);
    const HANDLE_T h_after = open_in(ev_after, in_setting(0x1FFF));  // its call is due after held's
    std::thread presser([] { press(IOM_NFY_COND_BTN_DOWN, 0x3F002); });
    ASSERT_TRUE(wait_until([&] { return held.b_in.load(); }));
    std::atomic<pid_t> tid{0};
    std::thread closer([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        EXPECT_EQ(x_iom_close(h), IOMR_OK);
        b_closed = true;
    });
    // The other client, closed here while its call is due, is passed over.
    EXPECT_EQ(x_iom_close(h_after), IOMR_OK);
    ASSERT_TRUE(wait_until([&] { return tid.load() != 0; }));
    EXPECT_TRUE(sleeps_in(tid.load(), "futex")) << "the close did not wait";
    held.b_release = true;
    closer.join();
    presser.join();
    EXPECT_FALSE(held.b_close_returned_inside.load()) << "the close returned while the callback ran";
    press(IOM_NFY_COND_BTN_UP, 0x3F002);
    EXPECT_EQ(held.i_calls.load(), 1) << "a call came after the close";
    EXPECT_EQ(ev_after.size(), 0u);
    EXPECT_EQ(tvmw::iom::mgr().ui4_rounds, 0u);
}

// Two threads dispatch at once (the key thread and the command line's
// "se"), each to a client of its own group, and each client's callback
// closes the other's client while that one's call runs: neither close
// waits for the other callback (each is itself inside a call), both
// answer 0 and neither client is called again.
struct CrossCloser {
    std::atomic<bool> b_in{false};
    CrossCloser *pt_peer = nullptr;
    HANDLE_T h_self = NULL_HANDLE;
    std::atomic<int32_t> i4_close{1};
    std::atomic<int> i_calls{0};
    static void nfy(void *pv_tag, IOM_NFY_COND_T e, uint32_t, uintptr_t) {
        auto *self = static_cast<CrossCloser *>(pv_tag);
        ++self->i_calls;
        if (e != IOM_NFY_COND_BTN_DOWN) return;
        self->b_in = true;
        if (!wait_until([&] { return self->pt_peer->b_in.load(); }, std::chrono::seconds(10))) return;
        self->i4_close = x_iom_close(self->pt_peer->h_self);
    }
};

TEST_F(Dispatch, CallbacksOnTwoThreadsCloseEachOthersClient) {
    CrossCloser a;
    CrossCloser b;
    a.pt_peer = &b;
    b.pt_peer = &a;
    const IOM_INP_SETTING_T t_a = in_setting(uint64_t{1} << 2);  // group 3
    const IOM_INP_SETTING_T t_b = in_setting(uint64_t{1} << 3);  // group 4
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_a, &a, CrossCloser::nfy, &a.h_self), IOMR_OK);
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_b, &b, CrossCloser::nfy, &b.h_self), IOMR_OK);
    EXPECT_TRUE(returns_in_time([] {
        std::thread other([] { press(IOM_NFY_COND_BTN_DOWN, 0x40002); });
        press(IOM_NFY_COND_BTN_DOWN, 0x30002);
        other.join();
    })) << "the crossed closes waited for each other";
    EXPECT_EQ(a.i4_close.load(), IOMR_OK);
    EXPECT_EQ(b.i4_close.load(), IOMR_OK);
    press(IOM_NFY_COND_BTN_UP, 0x30002);
    press(IOM_NFY_COND_BTN_UP, 0x40002);
    EXPECT_EQ(a.i_calls.load(), 1);
    EXPECT_EQ(b.i_calls.load(), 1);
    EXPECT_EQ(tvmw::iom::mgr().ui4_rounds, 0u);
}

// A callback that closes its own client and opens a new one, which takes
// the freed handle value at once: the new client hears nothing of the key
// under way (it was not there when the key was dealt), the next key goes
// to it alone, and the old client's tag is never called again.
struct Reopener {
    Events ev_old;
    Events ev_new;
    HANDLE_T h_old = NULL_HANDLE;
    HANDLE_T h_new = NULL_HANDLE;
    bool b_done = false;
    static void nfy(void *pv_tag, IOM_NFY_COND_T e, uint32_t c, uintptr_t d) {
        auto *self = static_cast<Reopener *>(pv_tag);
        Events::nfy(&self->ev_old, e, c, d);
        if (self->b_done) return;
        self->b_done = true;
        EXPECT_EQ(x_iom_close(self->h_old), IOMR_OK);
        const IOM_INP_SETTING_T t = in_setting(0x1FFF);
        EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t, &self->ev_new, Events::nfy, &self->h_new), IOMR_OK);
    }
};

TEST_F(Dispatch, ACallbackReopensOnTheValueOfTheClientItClosed) {
    const HandleMode reuse(true);
    Reopener r;
    const IOM_INP_SETTING_T t = in_setting(0x1FFF);
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t, &r, Reopener::nfy, &r.h_old), IOMR_OK);
    Events ev_after;  // a client after it in the list hears the key as ever
    const HANDLE_T h_after = open_in(ev_after, in_setting(0x1FFF));
    press(IOM_NFY_COND_BTN_DOWN, 0x3F002);
    EXPECT_EQ(r.h_new, r.h_old) << "the host's handle library handed the value out again";
    EXPECT_EQ(r.ev_new.size(), 0u) << "the new client heard of the key dealt before it came";
    press(IOM_NFY_COND_BTN_UP, 0x3F002);
    EXPECT_EQ(r.ev_old.size(), 1u);
    const std::vector<Ev> want_new = {{IOM_NFY_COND_BTN_UP, 0x3F002, 0}};
    EXPECT_EQ(r.ev_new.list(), want_new);
    EXPECT_EQ(ev_after.size(), 2u);
    EXPECT_EQ(x_iom_close(r.h_new), IOMR_OK);
    EXPECT_EQ(x_iom_close(h_after), IOMR_OK);
    EXPECT_EQ(tvmw::iom::mgr().ui4_rounds, 0u);
}

// A close from another thread waits for the client's running call; the
// callback then ends its thread (pthread_exit, a cancel): the close
// returns, the round's marks go with the thread, and the manager serves
// the next key. The control callback returns.
enum class EndInCall { kReturn, kPthreadExit, kCancel };
struct EndWhileClosed {
    EndInCall e_end;
    std::atomic<bool> b_in{false};
    std::atomic<bool> b_go{false};
    std::atomic<int> i_calls{0};
    static void nfy(void *pv_tag, IOM_NFY_COND_T e, uint32_t, uintptr_t) {
        auto *self = static_cast<EndWhileClosed *>(pv_tag);
        ++self->i_calls;
        if (e != IOM_NFY_COND_BTN_DOWN) return;
        self->b_in = true;
        EXPECT_TRUE(wait_until([&] { return self->b_go.load(); }, std::chrono::seconds(10)));
        if (self->e_end == EndInCall::kPthreadExit) pthread_exit(nullptr);
        if (self->e_end == EndInCall::kCancel) {
            (void)pthread_cancel(pthread_self());  // acts at the next cancellation point
            pthread_testcancel();
        }
    }
};

void *press_down_cancellable(void *) {
    (void)pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);  // the default; stated for the row
    press(IOM_NFY_COND_BTN_DOWN, 0x3F002);
    return nullptr;
}

TEST_F(Dispatch, ACallbackEndsItsThreadWhileAnotherThreadClosesItsClient) {
    const struct {
        const char *name;
        EndInCall e_end;
    } rows[] = {
        {"returns (control)", EndInCall::kReturn},
        {"pthread_exit", EndInCall::kPthreadExit},
        {"cancel", EndInCall::kCancel},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.e_end == EndInCall::kCancel && kTsanLosesCancelledLocks) continue;
        EndWhileClosed c{row.e_end};
        HANDLE_T h = NULL_HANDLE;
        const IOM_INP_SETTING_T t = in_setting(0x1FFF);
        ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t, &c, EndWhileClosed::nfy, &h), IOMR_OK);
        pthread_t presser;
        ASSERT_EQ(pthread_create(&presser, nullptr, press_down_cancellable, nullptr), 0);
        ASSERT_TRUE(wait_until([&] { return c.b_in.load(); }));
        std::atomic<pid_t> tid{0};
        std::atomic<int32_t> i4_close{1};
        auto closed = std::make_shared<std::atomic<bool>>(false);
        std::thread closer([&, closed] {
            tid = static_cast<pid_t>(syscall(SYS_gettid));
            i4_close = x_iom_close(h);
            *closed = true;
        });
        ASSERT_TRUE(wait_until([&] { return tid.load() != 0; }));
        EXPECT_TRUE(sleeps_in(tid.load(), "futex")) << "the close did not wait for the running call";
        c.b_go = true;
        timespec limit{};
        clock_gettime(CLOCK_REALTIME, &limit);
        limit.tv_sec += 10;
        EXPECT_EQ(pthread_timedjoin_np(presser, nullptr, &limit), 0) << "the pressing thread did not end";
        const bool b_closed = wait_until([&] { return closed->load(); }, std::chrono::seconds(10));
        EXPECT_TRUE(b_closed) << "the close still waits for the ended call";
        if (!b_closed) {
            closer.detach();
            return;
        }
        closer.join();
        EXPECT_EQ(i4_close.load(), IOMR_OK);
        EXPECT_EQ(tvmw::iom::mgr().ui4_rounds, 0u);
        EXPECT_TRUE(returns_in_time([] { press(IOM_NFY_COND_BTN_UP, 0x3F002); }));
        EXPECT_EQ(c.i_calls.load(), 1);
    }
}

// A key's callback that takes a database's write lock while the app's thread
// holds its read lock and re-arms auto-sleep: the re-arm answers (the
// callback holds no lock of the manager), the thread lets go of its read
// lock, and the callback gets its write lock. In a fresh run of the
// program: with the manager's lock held across the callback both would wait
// for good, and key input with them.
uint16_t rwl_writers_waiting(HANDLE_T h_db) {
    void *pv = nullptr;
    if (db_get_database_obj(h_db, &pv) != DBR_OK || pv == nullptr) return 0;
    tvmw::os::CritSection crit;
    void *rec = nullptr;
    if (handle_get_obj(static_cast<tvmw::db::DbObj *>(pv)->h_rwl, &rec) != HR_OK) return 0;
    return static_cast<tvmw::os::rwl::RwlRec *>(rec)->ui2_writers_waiting;
}

struct DbInKey {
    HANDLE_T h_db = NULL_HANDLE;
    std::atomic<bool> b_in{false};
    std::atomic<int32_t> i4_write{-100};
    static void nfy(void *pv_tag, IOM_NFY_COND_T e, uint32_t, uintptr_t) {
        auto *self = static_cast<DbInKey *>(pv_tag);
        if (e != IOM_NFY_COND_BTN_DOWN || self->b_in.exchange(true)) return;
        int32_t rc = db_write_lock(self->h_db);
        if (rc == DBR_OK) rc = db_write_unlock(self->h_db);
        self->i4_write = rc;
    }
};

void write_lock_in_key_beside_a_reader() {
    ASSERT_EQ(db_core_init(4), DBR_OK);
    const DB_FIELD_INFO_T fields[] = {{DB_MAKE_FIELD_TYPE(1, 13), 1, 0}};
    const DB_FIELD_T key = fields[0].e_field_type;
    auto *in_key = new DbInKey;  // left to the threads when they do not come back
    ASSERT_EQ(db_create(4, DB_MEM_POLICY_GROW, "keydb", 1, fields, 1, &key, nullptr, nullptr, &in_key->h_db), DBR_OK);
    HANDLE_T h_app_db = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name("keydb", nullptr, nullptr, &h_app_db), DBR_OK);
    HANDLE_T h = NULL_HANDLE;
    const IOM_INP_SETTING_T t_set = in_setting(0x1FFF);
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, in_key, DbInKey::nfy, &h), IOMR_OK);
    auto rearmed = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> f = rearmed->get_future();
    std::thread([in_key, h_app_db, rearmed] {
        EXPECT_EQ(db_read_lock(h_app_db), DBR_OK);
        EXPECT_EQ(x_iom_send_evt(0x3F002, 0), IOMR_OK);
        EXPECT_TRUE(wait_until([&] { return in_key->b_in.load() && rwl_writers_waiting(in_key->h_db) == 1; }));
        const int32_t rc = x_iom_set_auto_sleep_timer(600);
        EXPECT_EQ(db_read_unlock(h_app_db), DBR_OK);
        rearmed->set_value(rc);
    }).detach();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the re-arm waits for the callback";
    EXPECT_EQ(f.get(), IOMR_OK);
    ASSERT_TRUE(wait_until([&] { return in_key->i4_write.load() != -100; }, std::chrono::seconds(10)))
        << "the callback's write lock never came";
    EXPECT_EQ(in_key->i4_write.load(), DBR_OK);
    EXPECT_EQ(x_iom_set_auto_sleep_timer(0), IOMR_OK);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

TEST(DispatchFresh, AKeysCallbackTakesAWriteLockWhileTheReaderReArmsAutoSleep) {
    in_fresh_process(write_lock_in_key_beside_a_reader, 0, std::chrono::seconds(60));
}

}  // namespace
