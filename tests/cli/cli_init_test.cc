// test-program: own (calls before and during the console start-up)
// Start-up of the command line: calls before it, a start-up that cannot make
// its queues or its thread (reported, nothing left behind, retry works), and
// the debug output's fatal stop when it starts before the command line.
#include <gtest/gtest.h>

#include <atomic>

#include "handle_host.h"
#include "support/fresh_process.h"
#include "os/os_internal.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_msg_q.h"
#include "x_os.h"
#include "x_sema.h"
#include "x_thread.h"

namespace {

class OsOnlyEnv : public ::testing::Environment {
public:
    void SetUp() override {
        handle_lib_init(0);
        // No tick thread: the death test below forks while nothing else runs.
        tvmw::os::drv_tick_set_manual(true);
        ASSERT_EQ(x_rtos_init(), OSR_OK);
        ASSERT_EQ(os_init(nullptr, 1), OSR_OK);
    }
};
const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new OsOnlyEnv);

// Every test here needs a process whose command line was never started, so
// each runs in a fresh run of this program.
using tvmw::test::in_fresh_process;

void everything_answers_not_init() {
    static const CLI_CMD_REC_T tbl[] = {
        {"x", nullptr, nullptr, nullptr, nullptr, 0},
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    };
    const char *argv[] = {"sdl", "e"};
    uint16_t level = 0;
    EXPECT_FALSE(cli_is_inited());
    EXPECT_EQ(x_cli_parser("ls"), CLIR_NOT_INIT);
    EXPECT_EQ(x_cli_parser_arg("ls"), CLIR_NOT_INIT);
    EXPECT_EQ(x_cli_attach_cmd_tbl(tbl, CLI_CAT_MW, 0, 0), CLIR_NOT_INIT);
    EXPECT_EQ(x_cli_attach_alias("a", "b"), CLIR_NOT_INIT);
    EXPECT_EQ(x_cli_parse_dbg_level(2, argv, &level), CLIR_NOT_INIT);
    EXPECT_EQ(x_cli_show_dbg_level(1), CLIR_NOT_INIT);
    EXPECT_EQ(x_cli_parse_tms_level(2, argv, &level), CLIR_NOT_INIT);
    EXPECT_EQ(x_cli_show_tms_level(1), CLIR_NOT_INIT);
    EXPECT_EQ(x_cli_passwd(1), CLIR_NOT_INIT);
    EXPECT_EQ(cli_get_char_timeout(1), 0);
    EXPECT_EQ(_pf_ext_rec, nullptr);
}

TEST(CliBeforeInit, EverythingAnswersNotInit) { in_fresh_process(everything_answers_not_init); }

void debug_output_stops_the_set() { EXPECT_EXIT(dbg_output_init(), testing::ExitedWithCode(86), "code 0x001A0003"); }

TEST(CliBeforeInitDeathTest, DebugOutputStopsTheSet) { in_fresh_process(debug_output_stops_the_set); }

void expect_clean_failure() {
    EXPECT_EQ(cli_init(nullptr), CLIR_INIT_FAILED);
    EXPECT_FALSE(cli_is_inited());
    EXPECT_EQ(_pf_ext_rec, nullptr);
    EXPECT_EQ(x_cli_parser("ls"), CLIR_NOT_INIT);
    // What it made is gone again: the names are free.
    HANDLE_T h = NULL_HANDLE;
    EXPECT_NE(x_msg_q_attach(&h, "cli_msgq"), OSR_OK);
    EXPECT_NE(x_msg_q_attach(&h, "cli_ctrl_b_msgq"), OSR_OK);
}

void queue_taken() {
    for (const char *name : {"cli_msgq", "cli_ctrl_b_msgq"}) {
        HANDLE_T h_taken = NULL_HANDLE;
        ASSERT_EQ(x_msg_q_create(&h_taken, name, 1, 4), OSR_OK);
        EXPECT_EQ(cli_init(nullptr), CLIR_INIT_FAILED) << name;
        EXPECT_FALSE(cli_is_inited());
        EXPECT_EQ(_pf_ext_rec, nullptr);
        ASSERT_EQ(x_msg_q_delete(h_taken), OSR_OK);
    }
}

TEST(CliInitFailure, QueueTaken) { in_fresh_process(queue_taken); }

HANDLE_T g_h_release = NULL_HANDLE;
std::atomic<bool> g_squatter_done{false};
void squatter(void *) {
    x_sema_lock(g_h_release, X_SEMA_OPTION_WAIT);
    g_squatter_done = true;
}

void thread_taken_then_retry_succeeds() {
    ASSERT_EQ(x_sema_create(&g_h_release, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK), OSR_OK);
    HANDLE_T h_thread = NULL_HANDLE;
    ASSERT_EQ(x_thread_create(&h_thread, "cli_thread", 8192, 200, squatter, 0, nullptr), OSR_OK);
    expect_clean_failure();
    x_sema_unlock(g_h_release);
    // The name is free once the squatter has ended.
    for (int i = 0; i < 2000 && !g_squatter_done; ++i) x_thread_delay(5);
    ASSERT_TRUE(g_squatter_done);
    int32_t r = CLIR_INIT_FAILED;
    for (int i = 0; i < 2000 && r == CLIR_INIT_FAILED; ++i) {
        r = cli_init(nullptr);
        if (r == CLIR_INIT_FAILED) x_thread_delay(5);
    }
    ASSERT_EQ(r, CLIR_OK);
    EXPECT_TRUE(cli_is_inited());
    EXPECT_NE(_pf_ext_rec, nullptr);
    EXPECT_EQ(cli_init(nullptr), CLIR_ALREADY_INIT);
    EXPECT_EQ(dbg_output_init(), DBGR_OK);
    EXPECT_EQ(dbg_output_init(), DBGR_ALREADY_INIT);
}

TEST(CliInitFailure, ThreadTakenThenRetrySucceeds) { in_fresh_process(thread_taken_then_retry_succeeds); }

}  // namespace
