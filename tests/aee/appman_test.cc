// test-labels: threads
// Application manager: a recording application follows the notify sequence
// of every step, data messages reach its process function, and an
// application can be started again under its name after it exited.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "handle_host.h"
#include "aee/aee_env.h"
#include "aee/aee_internal.h"
#include "x_aee.h"
#include "x_app.h"
#include "x_handle.h"
#include "x_thread.h"

namespace {

using tvmw::test::wait_until;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::AeeEnv);

// Everything the application and the notify function see, as text.
class Recorder {
public:
    void add(const std::string &s) {
        std::lock_guard<std::mutex> g(m_);
        log_.push_back(s);
        cv_.notify_all();
    }
    // Waits until n entries exist, then answers them all.
    std::vector<std::string> wait_for(size_t n) {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait_for(g, std::chrono::seconds(20), [&] { return log_.size() >= n; });
        return log_;
    }
    size_t size() {
        std::lock_guard<std::mutex> g(m_);
        return log_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        log_.clear();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> log_;
};

Recorder g_rec;
int32_t g_init_result = 0;
uint32_t g_cancel_code = 0xFFFF;  // a "before" code the notify refuses

int32_t app_init(const char *ps_name, HANDLE_T) {
    g_rec.add(std::string("init ") + ps_name);
    return g_init_result;
}
// Parameter 1 refuses to exit.
int32_t app_exit(HANDLE_T, uint32_t ui4_param) {
    g_rec.add("exit " + std::to_string(ui4_param));
    return ui4_param == 1 ? -7 : 0;
}
int32_t app_pause(HANDLE_T) {
    g_rec.add("pause");
    return 0;
}
int32_t app_resume(HANDLE_T) {
    g_rec.add("resume");
    return 0;
}
int32_t app_process(HANDLE_T, uint32_t ui4_id, const void *pv_data, uint32_t ui4_size, BOOL_T b_paused) {
    std::string s = "msg " + std::to_string(ui4_id) + " size " + std::to_string(ui4_size);
    s += pv_data != nullptr ? " data " + std::string(static_cast<const char *>(pv_data), ui4_size) : " null";
    if (b_paused) s += " paused";
    g_rec.add(s);
    return ui4_id == 99 ? -1 : 0;
}

const APP_FCT_TBL_T kFcts = {app_init, app_exit, app_pause, app_resume, app_process};

int32_t nfy(HANDLE_T, void *pv_tag, uint32_t ui4_code, int32_t i4_value) {
    g_rec.add(std::string(static_cast<const char *>(pv_tag)) + " nfy " + std::to_string(ui4_code) + "/" +
              std::to_string(i4_value));
    return ui4_code == g_cancel_code ? 1 : 0;
}

APP_DESC_T app_desc() {
    APP_DESC_T d{};
    d.ui4_stack_size = 8192;
    d.ui4_priority = 120;
    d.t_res.ui4_mem_limit = 100;
    d.t_res.ui2_handles = 8;
    d.t_res.ui2_threads = 1;
    d.ui2_msg_count = 8;
    d.ui2_max_msg_size = 32;
    return d;
}

char kTag[] = "t";

using Action = int32_t (*)(HANDLE_T);

struct Step {
    const char *name;
    Action act;
    std::vector<std::string> expect;
};

// One application through its whole life, step by step.
TEST(AppManager, NotifySequenceOfEachStep) {
    g_rec.clear();
    g_init_result = 0;
    APP_DESC_T d = app_desc();
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_app_start(&kFcts, &d, "app_rec", nfy, kTag, &h), AEER_OK);
    const Step steps[] = {
        {"start", nullptr, {"t nfy 0/0", "init app_rec", "t nfy 1/0"}},
        {"pause", [](HANDLE_T a) { return x_app_pause(a, nfy, kTag); }, {"t nfy 6/2", "pause", "t nfy 7/0"}},
        {"second_pause_ignored", [](HANDLE_T a) { return x_app_pause(a, nfy, kTag); }, {}},
        {"data_while_paused",
         [](HANDLE_T a) { return x_app_send_msg(a, 5, "abc", 3, nfy, kTag); },
         {"t nfy 12/4", "msg 5 size 3 data abc paused", "t nfy 13/0"}},
        {"resume", [](HANDLE_T a) { return x_app_resume(a, nfy, kTag); }, {"t nfy 9/0", "resume", "t nfy 10/0"}},
        {"second_resume_ignored", [](HANDLE_T a) { return x_app_resume(a, nfy, kTag); }, {}},
        {"failing_data",
         [](HANDLE_T a) { return x_app_send_msg(a, 99, nullptr, 0, nfy, kTag); },
         {"t nfy 12/4", "msg 99 size 0 null", "t nfy 14/0"}},
        {"exit_refused", [](HANDLE_T a) { return x_app_exit(a, 1, nfy, kTag); }, {"t nfy 3/1", "exit 1", "t nfy 5/-7"}},
        {"exit_accepted", [](HANDLE_T a) { return x_app_exit(a, 0, nfy, kTag); }, {"t nfy 3/1", "exit 0", "t nfy 4/0"}},
    };
    size_t seen = 0;
    for (const Step &s : steps) {
        if (s.act != nullptr) {
            ASSERT_EQ(s.act(h), AEER_OK) << s.name;
        }
        // An ignored step shows only by the next step's entries coming right
        // after the previous ones, so a probe message marks its end.
        if (s.expect.empty()) {
            ASSERT_EQ(x_app_send_msg(h, 7, nullptr, 0, nullptr, nullptr), AEER_OK);
            std::vector<std::string> log = g_rec.wait_for(seen + 1);
            ASSERT_EQ(log.size(), seen + 1) << s.name;
            EXPECT_EQ(log[seen], "msg 7 size 0 null" + std::string(std::strstr(s.name, "pause") ? " paused" : ""))
                << s.name;
            seen = log.size();
            continue;
        }
        std::vector<std::string> log = g_rec.wait_for(seen + s.expect.size());
        ASSERT_GE(log.size(), seen + s.expect.size()) << s.name;
        std::vector<std::string> got(log.begin() + static_cast<long>(seen), log.end());
        EXPECT_EQ(got, s.expect) << s.name;
        seen = log.size();
    }
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); }));
    EXPECT_EQ(x_app_pause(h, nfy, kTag), AEER_INV_HANDLE);
}

TEST(AppManager, RestartUnderTheSameNameAfterExit) {
    uint32_t base = handle_lib_live_count();
    for (int round = 0; round < 3; ++round) {
        g_rec.clear();
        APP_DESC_T d = app_desc();
        HANDLE_T h = NULL_HANDLE;
        HANDLE_T th = NULL_HANDLE;
        ASSERT_EQ(x_app_start(&kFcts, &d, "app_again", nullptr, nullptr, &h), AEER_OK) << round;
        ASSERT_EQ(aee_get_thread(h, &th), AEER_OK);
        ASSERT_EQ(x_app_exit(h, 0, nullptr, nullptr), AEER_OK);
        EXPECT_EQ(g_rec.wait_for(2), (std::vector<std::string>{"init app_again", "exit 0"}));
        // The name is free once the main thread has gone.
        ASSERT_TRUE(wait_until([&] { return !x_handle_valid(h) && !x_handle_valid(th); }));
    }
    // At most the baseline: handles of an earlier test's application may
    // still have been on their way out when it was taken.
    EXPECT_TRUE(wait_until([&] { return handle_lib_live_count() <= base; })) << handle_lib_live_count();
}

TEST(AppManager, FailingInitEndsTheApplication) {
    g_rec.clear();
    g_init_result = -3;
    APP_DESC_T d = app_desc();
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_app_start(&kFcts, &d, "app_badinit", nfy, kTag, &h), AEER_OK);
    EXPECT_EQ(g_rec.wait_for(3), (std::vector<std::string>{"t nfy 0/0", "init app_badinit", "t nfy 2/-3"}));
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); }));
    g_init_result = 0;
}

TEST(AppManager, RefusedBeforeCodeCancelsTheStep) {
    g_rec.clear();
    APP_DESC_T d = app_desc();
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_app_start(&kFcts, &d, "app_cancel", nullptr, nullptr, &h), AEER_OK);
    g_cancel_code = APP_NFY_PRE_PAUSE;
    ASSERT_EQ(x_app_pause(h, nfy, kTag), AEER_OK);
    ASSERT_EQ(x_app_send_msg(h, 1, nullptr, 0, nullptr, nullptr), AEER_OK);
    EXPECT_EQ(g_rec.wait_for(3), (std::vector<std::string>{"init app_cancel", "t nfy 6/2", "msg 1 size 0 null"}));
    g_cancel_code = 0xFFFF;
    x_app_exit(h, 0, nullptr, nullptr);
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); }));
}

TEST(AppManager, DataMessages) {
    g_rec.clear();
    APP_DESC_T d = app_desc();
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_app_start(&kFcts, &d, "app_data", nullptr, nullptr, &h), AEER_OK);
    char big[33] = {};
    EXPECT_EQ(x_app_send_msg(h, 1, big, sizeof big, nullptr, nullptr), AEER_FAIL) << "above the maximum data size";
    EXPECT_EQ(x_app_send_msg(h, 1, nullptr, 4, nullptr, nullptr), AEER_INV_ARG);
    EXPECT_EQ(x_app_send_msg(h, 2, big, 32, nullptr, nullptr), AEER_OK);
    // x_aee_send_data(handle, id, data, size) reaches the process function.
    static const char text[] = "xyz";
    EXPECT_EQ(x_aee_send_data(h, 3, reinterpret_cast<uintptr_t>(text), 3), AEER_OK);
    std::vector<std::string> log = g_rec.wait_for(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].substr(0, 15), "msg 2 size 32 d");
    EXPECT_EQ(log[2], "msg 3 size 3 data xyz");
    x_app_exit(h, 0, nullptr, nullptr);
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); }));
}

TEST(AppManager, BadArguments) {
    APP_DESC_T d = app_desc();
    HANDLE_T h;
    APP_FCT_TBL_T missing = kFcts;
    missing.pf_resume = nullptr;
    EXPECT_EQ(x_app_start(nullptr, &d, "a", nullptr, nullptr, &h), AEER_INV_ARG);
    EXPECT_EQ(x_app_start(&kFcts, nullptr, "a", nullptr, nullptr, &h), AEER_INV_ARG);
    EXPECT_EQ(x_app_start(&kFcts, &d, nullptr, nullptr, nullptr, &h), AEER_INV_ARG);
    EXPECT_EQ(x_app_start(&kFcts, &d, "a", nullptr, nullptr, nullptr), AEER_INV_ARG);
    EXPECT_EQ(x_app_start(&missing, &d, "a", nullptr, nullptr, &h), AEER_INV_ARG);
    d.ui2_msg_count = 0;
    EXPECT_EQ(x_app_start(&kFcts, &d, "a", nullptr, nullptr, &h), AEER_INV_ARG);
    EXPECT_EQ(x_app_exit(0x1234, 0, nullptr, nullptr), AEER_INV_HANDLE);
    EXPECT_EQ(x_app_resume(NULL_HANDLE, nullptr, nullptr), AEER_INV_HANDLE);
}

TEST(AppManager, StartFailureLeavesNothingBehind) {
    uint32_t base = handle_lib_live_count();
    APP_DESC_T d = app_desc();
    d.ui4_priority = 0;  // the main thread cannot be made
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_app_start(&kFcts, &d, "app_nothread", nullptr, nullptr, &h), AEER_FAIL);
    EXPECT_EQ(handle_lib_live_count(), base);
    // The queue named after it went too: a good start of that name works.
    d = app_desc();
    ASSERT_EQ(x_app_start(&kFcts, &d, "app_nothread", nullptr, nullptr, &h), AEER_OK);
    x_app_exit(h, 0, nullptr, nullptr);
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); }));
}

// The application's first step already finds its environment complete: its
// init can send to itself. The hook holds x_app_start right after it made the
// environment; a start that raced ahead would run init meanwhile.
std::atomic<bool> g_self_init_ran{false};
std::atomic<int32_t> g_self_send{1};

int32_t self_sending_init(const char *, HANDLE_T h_app) {
    g_self_send = x_app_send_msg(h_app, 7, nullptr, 0, nullptr, nullptr);
    g_self_init_ran = true;
    return -1;  // and then ends at once
}

TEST(AppManager, FirstStepFindsItsEnvironmentComplete) {
    const APP_FCT_TBL_T fcts = {self_sending_init, app_exit, app_pause, app_resume, app_process};
    g_self_init_ran = false;
    g_self_send = 1;
    tvmw::aee::set_app_start_hook([](HANDLE_T) {
        // Only how hard this presses on a start that runs ahead depends on
        // the bound, never the outcome.
        wait_until([] { return g_self_init_ran.load(); }, std::chrono::milliseconds(500));
    });
    APP_DESC_T d = app_desc();
    HANDLE_T h = NULL_HANDLE;
    int32_t r = x_app_start(&fcts, &d, "app_self", nullptr, nullptr, &h);
    tvmw::aee::set_app_start_hook(nullptr);
    EXPECT_EQ(r, AEER_OK);
    ASSERT_TRUE(wait_until([] { return g_self_init_ran.load(); }));
    EXPECT_EQ(g_self_send.load(), AEER_OK);
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); }));
}

}  // namespace
