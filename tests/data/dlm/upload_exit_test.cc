// The process ends (exit) while an upload's client stalls in its source
// with the path's turn held: the program ends, also when a second upload of
// the same path waits for that turn; the control row has no second upload.
// Each row runs in a fresh run of the program, killed if it does not end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "support/fresh_process.h"
#include "support/thread_stat.h"
#include "tests/data/dlm/dlm_env.h"
#include "tests/storage/fm_env.h"

namespace {

using tvmw::test::Bytes;

::testing::Environment *const g_exit_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

constexpr uint32_t kExitPiece = 512;
constexpr const char *kExitTags[] = {"EXT0", "EXT1"};
constexpr int kExitWritingCall = 4;  // 1,000 bytes: the first call of the writing pass

// A stand-in for the source of a transfer that stalls: the client waits here
// until the process ends (the wait is made once and never destroyed).
struct Stall {
    std::mutex m;
    std::condition_variable cv;
    bool holding = false;
};
Stall &stall() {
    static Stall *const s = new Stall;
    return *s;
}

struct ExitClient {
    Bytes data;
    size_t at = 0;
    int calls = 0;
    bool stalls = false;
};
ExitClient g_exit_clients[2];

template <int I>
int32_t exit_client(int32_t mode, uint8_t *buf, int32_t *len) {
    ExitClient &c = g_exit_clients[I];
    if (mode != DLM_MODE_UPLOAD) return 1;
    if (c.stalls && c.calls == kExitWritingCall) {
        std::unique_lock<std::mutex> g(stall().m);
        stall().holding = true;
        stall().cv.notify_all();
        (void)stall().cv.wait_for(g, std::chrono::minutes(10), [] { return false; });
    }
    ++c.calls;
    const size_t n = std::min<size_t>(static_cast<size_t>(*len), c.data.size() - c.at);
    std::memcpy(buf, c.data.data() + c.at, n);
    c.at = n == static_cast<size_t>(*len) ? c.at + n : 0;
    *len = static_cast<int32_t>(n);
    return 0;
}

struct ExitRow {
    const char *name;
    bool second_upload;  // a second upload of the path waits for its turn
};
const ExitRow kExitRows[] = {{"alone", false}, {"second_upload_waits", true}};
void PrintTo(const ExitRow &r, std::ostream *os) { *os << r.name; }
ExitRow g_exit_row;

void exit_during_upload_body() {
    ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
    ASSERT_EQ(x_dlm_reg_append_callback(kExitTags[0], kExitPiece, exit_client<0>), 0);
    ASSERT_EQ(x_dlm_reg_append_callback(kExitTags[1], kExitPiece, exit_client<1>), 0);
    g_exit_clients[0] = ExitClient{tvmw::test::pattern(1000, 60), 0, 0, true};
    g_exit_clients[1] = ExitClient{tvmw::test::pattern(1000, 61), 0, 0, false};
    const std::string path = tvmw::test::attach_volume("dlmexit") + "/p.bin";
    std::thread([path] { (void)x_dlm_upload(kExitTags[0], nullptr, path.c_str()); }).detach();
    {
        std::unique_lock<std::mutex> g(stall().m);
        ASSERT_TRUE(stall().cv.wait_for(g, std::chrono::seconds(10), [] { return stall().holding; }))
            << "the first upload never reached its writing pass";
    }
    if (g_exit_row.second_upload) {
        ASSERT_TRUE(tvmw::test::run_until_it_sleeps([path] {
            (void)x_dlm_upload(kExitTags[1], nullptr, path.c_str());
        })) << "the second upload does not wait";
    }
    std::fflush(nullptr);
    std::exit(0);
}

class DlmExit : public ::testing::TestWithParam<ExitRow> {};

TEST_P(DlmExit, TheProcessEndsWhileAnUploadHoldsItsTurn) {
    g_exit_row = GetParam();
    tvmw::test::in_fresh_process(exit_during_upload_body, 0, std::chrono::seconds(30));
}

INSTANTIATE_TEST_SUITE_P(Rows, DlmExit, ::testing::ValuesIn(kExitRows),
                         [](const ::testing::TestParamInfo<ExitRow> &i) { return std::string(i.param.name); });

}  // namespace
