// test-labels: threads
// Console input as the host feeds it through _pf_ext_rec: the line editor
// with its history on "cli_thread", the switch-on password step, the control
// keys, hidden entry, and hot keys. Every test sets up the state it relies
// on, so they run in any order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_env.h"
#include "cli/cli_internal.h"
#include "support/fresh_process.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_fm.h"
#include "x_iom.h"
#include "x_os.h"
#include "x_thread.h"

namespace {

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::CliEnv);

using Call = std::vector<std::string>;
using tvmw::test::Screen;
using tvmw::test::type;

class InputRecorder {
public:
    void add(Call c) {
        std::lock_guard<std::mutex> lock(mu_);
        calls_.push_back(std::move(c));
        cv_.notify_all();
    }
    // Waits for n calls (a deadline only catches a hang) and takes them.
    std::vector<Call> take(size_t n) {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_.size() >= n; });
        std::vector<Call> out;
        out.swap(calls_);
        return out;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Call> calls_;
};
InputRecorder g_input_rec;

int32_t input_rec_fct(int32_t argc, const char **argv) {
    Call c;
    for (int32_t i = 0; i < argc; ++i) c.emplace_back(argv[i]);
    g_input_rec.add(c);
    return 0;
}

// Reads a hidden entry into 4 bytes followed by a canary.
int32_t gets_fct(int32_t, const char **) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    char end = cli_get_string(buf, 4);
    g_input_rec.add(
        {"gets", std::string(buf, strnlen(buf, 4)), std::to_string(static_cast<int>(end)), std::string(buf + 4, 4)});
    return 0;
}

// Keeps its line running until released, so that keys can be typed while a
// command has not yet returned to the editor.
struct Hold {
    std::mutex mu;
    std::condition_variable cv;
    bool b_running = false, b_released = false;
};
Hold g_hold;

int32_t hold_fct(int32_t, const char **) {
    std::unique_lock<std::mutex> lock(g_hold.mu);
    g_hold.b_running = true;
    g_hold.cv.notify_all();
    g_hold.cv.wait_for(lock, std::chrono::seconds(20), [] { return g_hold.b_released; });
    return 0;
}

// A usage text without its newline, and a failure of a code no family names.
int32_t usage_fct(int32_t, const char **) {
    x_dbg_stmt("usage: usage [x]");
    return -77;
}

// Ends the thread it runs on ("cli_thread"): by pthread_exit ("endp") or
// x_thread_exit ("endx").
int32_t end_p_fct(int32_t, const char **) { pthread_exit(nullptr); }
int32_t end_x_fct(int32_t, const char **) {
    x_thread_exit();
    return 0;
}

const CLI_CMD_REC_T kCmds[] = {
    {"rec", nullptr, input_rec_fct, nullptr, nullptr, CLI_ACCESS_GUEST},
    {"gets", nullptr, gets_fct, nullptr, nullptr, CLI_ACCESS_GUEST},
    {"usage", nullptr, usage_fct, nullptr, nullptr, CLI_ACCESS_GUEST},
    {"hold", nullptr, hold_fct, nullptr, nullptr, CLI_ACCESS_GUEST},
    {"endp", nullptr, end_p_fct, nullptr, nullptr, CLI_ACCESS_GUEST},
    {"endx", nullptr, end_x_fct, nullptr, nullptr, CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

class CliInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(x_cli_attach_cmd_tbl(kCmds, CLI_CAT_ROOT, 0, 0), CLIR_OK); }
};

const std::string kUp = "\x1b[A", kDown = "\x1b[B";

// A fresh process has no hot key; keys registered by other tests (or an
// earlier repetition) of this program must not count.
void none_registered_yet() {
    const uint32_t digits[4] = {0x10031, 0x10032, 0x10033, 0x10034};
    EXPECT_EQ(x_cli_ui_send_hotkeys(digits, 4), CLIR_NOT_INIT);
}

TEST(CliHotKeys, NoneRegisteredYet) { tvmw::test::in_fresh_process(none_registered_yet); }

TEST_F(CliInput, HistoryWalksBackAndWrapsToTheEditSlot) {
    Screen screen;
    // Fifteen lines fill every slot but the edit slot, whatever ran before.
    for (int i = 1; i <= 15; ++i) {
        type("rec f" + std::to_string(i) + "\r");
        ASSERT_EQ(g_input_rec.take(1).size(), 1u) << i;
    }
    for (const char *l : {"rec h1\r", "rec h2\r", "rec h3\r"}) {
        type(l);
        ASSERT_EQ(g_input_rec.take(1).size(), 1u) << l;
    }
    type(kUp + kUp + kUp + "\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "h1"}}));
    // Now f5..f15 h1 h2 h3 h1: sixteen steps back come round to the (empty)
    // edit slot, which runs an empty line: the directory listing.
    size_t from = screen.size();
    std::string up16;
    for (int i = 0; i < 16; ++i) up16 += kUp;
    type(up16 + "\r");
    ASSERT_TRUE(screen.wait_for("[Help]", from));
    // The empty line took no history slot: one step back is h1 again.
    type(kUp + "\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "h1"}}));
    // Forward from the edit slot wraps to the oldest line (f5 went with h1).
    type(kDown + "\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "f6"}}));
    type(kUp + kUp + "\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "h1"}}));
}

TEST_F(CliInput, LineEnds) {
    Screen screen;
    type("rec c1\r\nrec c2\nrec c3\r\nrec end\r");
    EXPECT_EQ(g_input_rec.take(4), (std::vector<Call>{{"rec", "c1"}, {"rec", "c2"}, {"rec", "c3"}, {"rec", "end"}}));
    // No empty line ran between them (it would list the directory).
    EXPECT_EQ(screen.text().find("[Help]"), std::string::npos);
}

// A command that ends the console's thread, beside one that returns: the
// next lines still run (a successor reads them), and the ended line stays
// in the history.
TEST_F(CliInput, ACommandThatEndsTheConsoleThreadLeavesTheConsole) {
    for (const char *end : {"rec returns", "endp", "endx"}) {
        SCOPED_TRACE(end);
        Screen screen;
        type(std::string(end) + "\r");
        type("rec next\r");
        const std::vector<Call> got = g_input_rec.take(std::strcmp(end, "rec returns") == 0 ? 2 : 1);
        ASSERT_FALSE(got.empty()) << "the console stopped";
        EXPECT_EQ(got.back(), (Call{"rec", "next"}));
        // The line before "rec next" is recalled and runs again.
        type(kUp + kUp);
        ASSERT_TRUE(tvmw::test::wait_until([&] {
            const std::string t = screen.text();
            const size_t at = t.rfind("rec next");
            return at != std::string::npos && t.find(end, at) != std::string::npos;
        })) << "not in the history";
        type("\r");
        if (std::strcmp(end, "rec returns") == 0) {
            EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "returns"}}));
        } else {
            type("rec last\r");
            EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "last"}}));
        }
    }
}

TEST_F(CliInput, PasteKeepsTheFirst255Characters) {
    Screen screen;
    type("rec " + std::string(296, 'x') + "\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", std::string(127, 'x'), std::string(124, 'x')}}));
}

TEST_F(CliInput, BackspaceAndCursorLeft) {
    Screen screen;
    type("\b\b\brec abX\b\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "ab"}}));
    type("rec cdY\x1b[D\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "cd"}}));
    // Other escape sequences and control characters are ignored.
    type(
        "rec\x1b[C \x01"
        "e\x7f\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "e"}}));
}

// While the console echoes (a person's terminal), another thread's line
// clears the prompt and the line being typed and draws them again below
// itself; without echo its text is written as it is.
TEST_F(CliInput, OtherThreadsLinesKeepTheTypedLineBelowThem) {
    Screen screen;
    type("rec before\r");
    ASSERT_EQ(g_input_rec.take(1).size(), 1u);
    ASSERT_TRUE(screen.wait_for(">"));  // the prompt after the line
    x_cli_set_echo(TRUE);
    size_t from = screen.size();
    type("rec ty");
    // The line is ended whatever the checks find, so that the next test
    // starts at an empty line.
    struct EndLine {
        ~EndLine() {
            x_cli_set_echo(FALSE);
            type("pe\r");
            EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "type"}}));
        }
    } end_line;
    ASSERT_TRUE(screen.wait_for(">rec ty", from - 1));
    from = screen.size();
    const std::string news = "news from another thread\n";
    EXPECT_EQ(x_dbg_stmt("%s", news.c_str()), DBGR_OK);
    // What the console showed: its prompt and the typed text.
    std::string shown = screen.text().substr(0, from);
    shown = shown.substr(shown.rfind('\r') + 1);
    ASSERT_TRUE(screen.wait_for("thread\n\r" + shown, from));
    EXPECT_EQ(screen.text().substr(from), "\r\x1b[Knews from another thread\n\r" + shown);
    // A text that leaves its line open clears the console's line; the line
    // is drawn again once that text ends its line. The answer is the
    // caller's own text's length.
    from = screen.size();
    EXPECT_EQ(x_dbg_put_stmt("part one, "), 10);
    EXPECT_EQ(x_dbg_put_stmt("part two\n\r"), 10);
    ASSERT_TRUE(screen.wait_for("two\n\r" + shown, from));
    EXPECT_EQ(screen.text().substr(from), "\r\x1b[Kpart one, part two\n\r" + shown);

    x_cli_set_echo(FALSE);
    from = screen.size();
    EXPECT_EQ(x_dbg_stmt("plain\n"), DBGR_OK);
    ASSERT_TRUE(screen.wait_for("plain\n\r", from));
    EXPECT_EQ(screen.text().substr(from), "plain\n\r");
}

TEST_F(CliInput, HiddenEntryKeepsToTheCallersBuffer) {
    Screen screen;
    type("gets\rabcdefg\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"gets", "abc", "13", "####"}}));
    EXPECT_TRUE(screen.wait_for("***"));
    type(
        "gets\r\b\bx\x1b"
        "Dyz\n");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"gets", "yz", "10", "####"}}));
    type("gets\rq\x1b\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"gets", "q", "13", "####"}}));
    EXPECT_EQ(cli_get_string(nullptr, 4), 0);
}

// The answer to the last challenge on the screen.
std::string answer(const std::string &screen, uint32_t level) {
    static const std::regex kChallenge("([0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})-\n\r");
    std::string last;
    for (std::sregex_iterator it(screen.begin(), screen.end(), kChallenge), end; it != end; ++it) last = (*it)[1];
    uint32_t v = 0;
    if (last.empty() || !tvmw::cli::expected_answer(level, last.c_str(), &v)) return "none";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", v);
    return hex;
}

TEST_F(CliInput, WithoutAKeyAccessStaysClosed) {
    ASSERT_EQ(x_cli_set_passwd_key(nullptr, 0), CLIR_OK);
    Screen screen;
    EXPECT_EQ(cli_get_state(), CLI_STATE_OFF);
    type("!");
    ASSERT_TRUE(screen.wait_for("Password: "));
    for (int i = 0; i < 3; ++i) {
        size_t from = screen.size();
        type("12345678\r");
        ASSERT_TRUE(screen.wait_for("Access denied!", from));
        // The next prompt (or the final words) come after the denial.
        ASSERT_TRUE(screen.wait_for(i < 2 ? "Password: " : "Oops!", from));
    }
    ASSERT_TRUE(screen.wait_for("Oops! you are having a trouble, try again...\n\r\n\r"));
    EXPECT_EQ(cli_get_state(), CLI_STATE_OFF);
    EXPECT_EQ(cli_get_access_right(), CLI_ACCESS_GUEST);
}

TEST_F(CliInput, ChallengeResponseSwitchesOnAndOff) {
    const char kKey[] = "test-key-1";
    ASSERT_EQ(x_cli_set_passwd_key(kKey, sizeof kKey - 1), CLIR_OK);
    Screen screen;

    // Three wrong answers, one of them right for another level.
    type("\x03");
    ASSERT_TRUE(screen.wait_for("Password: "));
    size_t from = screen.size();
    type(answer(screen.text(), 2) + "\r");
    ASSERT_TRUE(screen.wait_for("Password: ", from));
    from = screen.size();
    type("zz\r");
    ASSERT_TRUE(screen.wait_for("Password: ", from));
    type("\r");
    ASSERT_TRUE(screen.wait_for("Oops!"));
    EXPECT_EQ(cli_get_state(), CLI_STATE_OFF);

    // A right answer, typed after a slip that is erased, switches on.
    from = screen.size();
    type("!");
    ASSERT_TRUE(screen.wait_for("Password: ", from));
    type("\b\bff\b\b" + answer(screen.text(), 1) + "\r");
    ASSERT_TRUE(screen.wait_for("CLI is ON\n\r===========\n\rDTV>", from));
    EXPECT_EQ(cli_get_state(), CLI_STATE_ON);
    EXPECT_EQ(cli_get_access_right(), CLI_ACCESS_SUPERVISOR);
    EXPECT_EQ(screen.text().find(kKey), std::string::npos);

    // su asks again (level 2).
    from = screen.size();
    type("su admin\r");
    ASSERT_TRUE(screen.wait_for("Password: ", from));
    type(answer(screen.text(), 2) + "\r");
    ASSERT_TRUE(screen.wait_for("Access right change successful!", from));
    EXPECT_EQ(cli_get_access_right(), CLI_ACCESS_ADMIN);

    // While on, '!' switches off at once and is not forwarded.
    type("rec a!b\r");
    EXPECT_EQ(g_input_rec.take(1), (std::vector<Call>{{"rec", "ab"}}));
    EXPECT_EQ(cli_get_state(), CLI_STATE_OFF);
    EXPECT_EQ(cli_get_access_right(), CLI_ACCESS_GUEST);
    EXPECT_TRUE(screen.wait_for("\n\r===========\n\rCLI is OFF\n\r===========\n\r"));
    x_cli_set_passwd_key(nullptr, 0);
}

// '!' typed while a command still runs: the password step starts when the
// editor reads it, and the key is not taken as part of the answer.
TEST_F(CliInput, SwitchOnTypedWhileALineRuns) {
    const char kKey[] = "test-key-2";
    ASSERT_EQ(x_cli_set_passwd_key(kKey, sizeof kKey - 1), CLIR_OK);
    ASSERT_EQ(cli_get_state(), CLI_STATE_OFF);
    Screen screen;
    {
        std::lock_guard<std::mutex> lock(g_hold.mu);
        g_hold.b_running = g_hold.b_released = false;
    }
    type("hold\r");
    {
        std::unique_lock<std::mutex> lock(g_hold.mu);
        ASSERT_TRUE(g_hold.cv.wait_for(lock, std::chrono::seconds(20), [] { return g_hold.b_running; }));
    }
    size_t from = screen.size();
    type("!");
    {
        std::lock_guard<std::mutex> lock(g_hold.mu);
        g_hold.b_released = true;
    }
    g_hold.cv.notify_all();
    ASSERT_TRUE(screen.wait_for("Password: ", from));
    const std::string a = answer(screen.text(), 1);
    type(a + "\r");
    ASSERT_TRUE(screen.wait_for("CLI is ON\n\r===========\n\rDTV>", from));
    EXPECT_NE(screen.text().find("Password: " + std::string(a.size(), '*') + "\n\r", from), std::string::npos)
        << screen.text().substr(from);
    EXPECT_EQ(cli_get_state(), CLI_STATE_ON);
    type("!");
    ASSERT_TRUE(screen.wait_for("CLI is OFF", from));
    x_cli_set_passwd_key(nullptr, 0);
}

TEST_F(CliInput, ControlKeys) {
    Screen screen;
    type("\x04");
    ASSERT_TRUE(
        screen.wait_for("===================================\n\rOutput: CLI only\n\r"
                        "===================================\n\r\n\rDTV>"));
    type("\x04");
    ASSERT_TRUE(screen.wait_for("Output: CLI only (buffer DBG stmt)\n\r"));
    type("\x04");
    ASSERT_TRUE(screen.wait_for("Output: CLI + DBG stmt\n\r"));
    type("\x17");
    ASSERT_TRUE(screen.wait_for("\n\r[Help]\n\rcd:                     Change directory\n\r"));
    ASSERT_TRUE(screen.wait_for("ver:                    Show system version information\n\r\n\rDTV>"));
}

// A failing command's report: on a line of its own, with the name of the
// code where the command's component has one.
TEST_F(CliInput, FailureReportNamesTheCode) {
    struct Case {
        const char *line;
        const char *report;
    } cases[] = {
        {"gd_l zz", "\n\rCommand execution error [-4] CLIR_INV_ARG\n\r"},
        {"do 2 gd_l 12", "[Loop 1 of 2]\n\rCommand execution error [-4] CLIR_INV_ARG\n\r"},
        {"usage", "usage: usage [x]\n\rCommand execution error [-77]\n\r"},
    };
    for (const Case &c : cases) {
        Screen screen;
        type(std::string(c.line) + "\r");
        ASSERT_TRUE(screen.wait_for("Command execution error")) << c.line;
        ASSERT_TRUE(screen.wait_for("\n\rDTV>")) << c.line;
        EXPECT_NE(screen.text().find(c.report), std::string::npos) << c.line;
    }
    EXPECT_STREQ(tvmw::cli::result_name("", CLIR_ACCESS_DENIED), "CLIR_ACCESS_DENIED");
    EXPECT_STREQ(tvmw::cli::result_name("os", OSR_INV_ARG), "OSR_INV_ARG");
    EXPECT_STREQ(tvmw::cli::result_name("fm", -12), "usage or query failed");
    EXPECT_STREQ(tvmw::cli::result_name("iom", -12), "IOMR_DRV_FAIL");
    EXPECT_EQ(tvmw::cli::result_name("os", -12345), nullptr);
    EXPECT_EQ(tvmw::cli::result_name("host", -4), nullptr);
    EXPECT_EQ(tvmw::cli::result_name(nullptr, -4), nullptr);
}

TEST_F(CliInput, CtrlBStopsARepeatedCommand) {
    Screen screen;
    type("do -d 20 1000 rec\r");
    ASSERT_TRUE(screen.wait_for("[Loop 2 of 1000]"));
    type("\x02");
    ASSERT_TRUE(screen.wait_for("Interrupt!!!\n\r"));
    g_input_rec.take(0);
    EXPECT_EQ(screen.text().find("[Loop 1000 of 1000]"), std::string::npos);
}

// Standard output as a pipe that nobody reads until drain() (the console
// stalls), holding everything written to it once drained.
class StalledStdout {
public:
    StalledStdout() {
        std::fflush(nullptr);
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        read_ = p[0];
        saved_ = dup(STDOUT_FILENO);
        dup2(p[1], STDOUT_FILENO);
        close(p[1]);
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
        static const char kFill[4096] = {};
        while (write(STDOUT_FILENO, kFill, sizeof kFill) > 0) {}
        while (write(STDOUT_FILENO, kFill, 1) == 1) ++fill_;
        fcntl(STDOUT_FILENO, F_SETFL, flags);
    }
    void drain() {
        drainer_ = std::thread([this] {
            char buf[4096];
            ssize_t n;
            while ((n = read(read_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
        });
    }
    // Puts standard output back; answers what was written after the fill.
    std::string finish() {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        drainer_.join();
        close(read_);
        const size_t start = text_.find_first_not_of('\0');
        return start == std::string::npos ? std::string() : text_.substr(start);
    }

private:
    int read_ = -1;
    int saved_ = -1;
    size_t fill_ = 0;
    std::thread drainer_;
    std::string text_;
};

// Output mode 2 holds control statements in 256 entries and flushes them when
// all are taken. A second caller arriving while the first one's flush is
// stalled on the console neither writes past the entries nor loses its text.
TEST_F(CliInput, HeldStatementsStayWithinTheirEntries) {
    using tvmw::cli::ctrl_stmt_cb;
    using tvmw::cli::held_stmts;
    {
        Screen screen;
        type("\x04\x04");
        ASSERT_TRUE(screen.wait_for("Output: CLI only (buffer DBG stmt)\n\r"));
    }
    ASSERT_EQ(held_stmts(), 0u);
    for (int i = 0; i < 255; ++i) ctrl_stmt_cb(("<s" + std::to_string(i) + ">").c_str());
    ASSERT_EQ(held_stmts(), 255u);
    StalledStdout out;
    std::atomic<bool> first_done{false}, second_done{false};
    std::thread first([&] {
        ctrl_stmt_cb("<s255>");  // the last entry: its flush stalls
        first_done = true;
    });
    ASSERT_TRUE(tvmw::test::wait_until([] { return held_stmts() == 256; }));
    std::thread second([&] {
        ctrl_stmt_cb("<s256>");
        second_done = true;
    });
    // Let the second caller meet the stalled flush; only how hard this
    // presses on the fault depends on the bound, not the outcome.
    tvmw::test::wait_until([&] { return second_done.load(); }, std::chrono::milliseconds(500));
    EXPECT_LE(held_stmts(), 256u);
    out.drain();
    ASSERT_TRUE(tvmw::test::wait_until([&] { return first_done && second_done; }));
    first.join();
    second.join();
    type("\x0c");  // Ctrl-L flushes what is still held, on this thread
    EXPECT_EQ(held_stmts(), 0u);
    {
        Screen screen;
        type("\x04");
        ASSERT_TRUE(screen.wait_for("Output: CLI + DBG stmt\n\r"));
    }
    const std::string text = out.finish();
    for (int i = 0; i <= 256; ++i) {
        const std::string one = "<s" + std::to_string(i) + ">";
        const size_t at = text.find(one);
        EXPECT_NE(at, std::string::npos) << one;
        if (at != std::string::npos) {
            EXPECT_EQ(text.find(one, at + 1), std::string::npos) << one << " twice";
        }
    }
}

struct HotKeySeen {
    std::mutex mu;
    std::vector<std::pair<uint16_t, void *>> calls;
};
HotKeySeen g_hot;
void hot_fct(uint16_t code, void *tag) {
    std::lock_guard<std::mutex> lock(g_hot.mu);
    g_hot.calls.emplace_back(code, tag);
}

// Keys stay registered for the life of the process: a fresh one each run.
void digits_reach_their_callback() {
    int tag1 = 0, tag2 = 0;
    ASSERT_EQ(x_cli_ui_hotkey_register(0x1234, hot_fct, &tag1), CLIR_OK);
    ASSERT_EQ(x_cli_ui_hotkey_register(0x0907, hot_fct, &tag2), CLIR_OK);
    EXPECT_EQ(x_cli_ui_hotkey_register(0x1234, hot_fct, nullptr), CLIR_EXIST);
    EXPECT_EQ(x_cli_ui_hotkey_register(0x5555, nullptr, nullptr), CLIR_INV_ARG);
    struct Case {
        const char *name;
        std::vector<uint32_t> codes;
        int32_t ret;
        uint16_t code;
        void *tag;
    } cases[] = {
        {"1 2 3 4", {0x10031, 0x10032, 0x10033, 0x10034}, CLIR_OK, 0x1234, &tag1},
        {"0 9 0 7", {0x10030, 0x10039, 0x10030, 0x10037}, CLIR_OK, 0x0907, &tag2},
        {"no such code", {0x10039, 0x10039, 0x10039, 0x10039}, CLIR_NOT_FOUND, 0, nullptr},
        {"not a digit key", {0x10031, 0x1003A, 0x10033, 0x10034}, CLIR_INV_ARG, 0, nullptr},
        {"three keys", {0x10031, 0x10032, 0x10033}, CLIR_INV_ARG, 0, nullptr},
    };
    for (const auto &c : cases) {
        {
            std::lock_guard<std::mutex> lock(g_hot.mu);
            g_hot.calls.clear();
        }
        EXPECT_EQ(x_cli_ui_send_hotkeys(c.codes.data(), static_cast<uint32_t>(c.codes.size())), c.ret) << c.name;
        std::lock_guard<std::mutex> lock(g_hot.mu);
        if (c.ret == CLIR_OK) {
            ASSERT_EQ(g_hot.calls.size(), 1u) << c.name;
            EXPECT_EQ(g_hot.calls[0].first, c.code) << c.name;
            EXPECT_EQ(g_hot.calls[0].second, c.tag) << c.name;
        } else {
            EXPECT_TRUE(g_hot.calls.empty()) << c.name;
        }
    }
    EXPECT_EQ(x_cli_ui_send_hotkeys(nullptr, 4), CLIR_INV_ARG);
}

TEST(CliHotKeys, DigitsReachTheirCallback) { tvmw::test::in_fresh_process(digits_reach_their_callback); }

TEST(CliInit, SecondCallAnswersAlreadyInit) { EXPECT_EQ(cli_init(nullptr), CLIR_ALREADY_INIT); }

TEST(CliPasswd, HmacSha256MatchesRfc4231) {
    struct Case {
        const char *name;
        std::string key, msg, mac;
    } cases[] = {
        {"case 1", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case 6, key longer than a block", std::string(131, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto &c : cases) {
        uint8_t mac[32];
        tvmw::cli::hmac_sha256(reinterpret_cast<const uint8_t *>(c.key.data()), c.key.size(),
                               reinterpret_cast<const uint8_t *>(c.msg.data()), c.msg.size(), mac);
        std::string hex;
        for (uint8_t b : mac) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        EXPECT_EQ(hex, c.mac) << c.name;
    }
    EXPECT_EQ(x_cli_set_passwd_key("x", 257), CLIR_INV_ARG);
}

}  // namespace
