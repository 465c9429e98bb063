// test-labels: threads
// The statement path: formatting into 512 bytes, newline conversion, one write
// per statement under one lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_env.h"
#include "dbg/dbg_output.h"
#include "support/capture_fd.h"
#include "x_dbg.h"

namespace {

// The whole start-up: the statements below run under the real debug mutex.
const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::CliEnv);

using tvmw::dbg::convert_newlines;
using tvmw::dbg::kStmtBufSize;

// The buffer starts uninitialised and is read back up to its terminator, so the length check also
// fails if convert_newlines leaves the terminator out or counts it.
std::string convert(const std::string &in) {
    char out[kStmtBufSize];
    size_t n = convert_newlines(in.c_str(), out);
    EXPECT_EQ(n, std::string(out).size());
    return out;
}

// The order is newline, then carriage return, the reverse of the usual CR LF pair. Code that
// splits the output has to look for "\n\r".
TEST(DbgNewlines, CarriageReturnFollowsEveryNewline) {
    struct Case {
        const char *name;
        std::string in, out;
    } cases[] = {
        {"letter newline letter", "a\nb", "a\n\rb"},
        {"trailing newline", "msg\n", "msg\n\r"},
        {"only newlines", "\n\n", "\n\r\n\r"},
        {"carriage return kept", "a\rb", "a\rb"},
        {"empty", "", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(convert(c.in), c.out) << c.name;
}

// The limit applies to the converted text: 511 characters plus the terminator fill the 512-byte
// buffer. The loop puts newlines at indexes 49, 99 and so on up to 499, ten in all, so the full
// result would be 521 characters and ten are cut.
TEST(DbgNewlines, OutputIsCutAt511Characters) {
    // 511 characters with newlines in them: written as exactly 511.
    std::string in;
    while (in.size() < 511) in += (in.size() % 50 == 49) ? '\n' : 'x';
    std::string out = convert(in);
    EXPECT_EQ(out.size(), 511u);

    // A newline in the 511th place goes out without its carriage return.
    std::string last(510, 'y');
    // The newline is character 511, so its carriage return would take the byte kept for the
    // terminator and is dropped.
    last += '\n';
    out = convert(last);
    ASSERT_EQ(out.size(), 511u);
    EXPECT_EQ(out.back(), '\n');

    // A newline in the 510th place still gets its carriage return as the 511th.
    std::string before(509, 'z');
    // Here the newline is character 510 and its carriage return 511, which leaves no room for the
    // q.
    before += "\nq";
    out = convert(before);
    ASSERT_EQ(out.size(), 511u);
    EXPECT_EQ(out.substr(509), "\n\r");
}

class DbgStmt : public ::testing::Test {
protected:
    // The control switch is shared by the whole process, and a test that left it off would silence
    // control statements in the tests after it.
    void TearDown() override { dbg_set_ctrl_stmt(1); }
};

TEST(DbgStmtBeforeInit, PrintsNothing) {
    // Only the flag is cleared; the rest of the start-up stays in place. The checks below are
    // EXPECTs, which do not leave the test on failure, so the flag is set again at the end in any
    // case.
    tvmw::dbg::set_initialised(false);
    tvmw::test::CaptureFd cap;
    EXPECT_EQ(x_dbg_stmt("hidden %d\n", 1), DBGR_NOT_INIT);
    EXPECT_EQ(c_dbg_stmt("hidden\n"), DBGR_NOT_INIT);
    EXPECT_EQ(x_dbg_ctrl_stmt("hidden\n"), DBGR_NOT_INIT);
    EXPECT_EQ(dbg_set_ctrl_stmt(0), DBGR_NOT_INIT);
    EXPECT_EQ(dbg_get_ctrl_stmt(), 0);
    EXPECT_EQ(dbg_eval_dbg_level(DBG_LEVEL_ERROR), DBG_LEVEL_NONE);
    EXPECT_EQ(cap.finish(), "");
    tvmw::dbg::set_initialised(true);
}

TEST(DbgOutputInit, SecondCallAnswersAlreadyAndChangesNothing) {
    // The switch is turned off first because start-up turns it on: a second initialisation that
    // ran through would show as 1.
    dbg_set_ctrl_stmt(0);
    EXPECT_EQ(dbg_output_init(), DBGR_ALREADY_INIT);
    EXPECT_EQ(dbg_get_ctrl_stmt(), 0);  // not reset to 1
    dbg_set_ctrl_stmt(1);
}

TEST_F(DbgStmt, ControlSwitchSilencesOnlyControlStatements) {
    tvmw::test::CaptureFd cap;
    EXPECT_EQ(dbg_get_ctrl_stmt(), 1);
    EXPECT_EQ(x_dbg_ctrl_stmt("ctrl on %d\n", 1), DBGR_OK);
    EXPECT_EQ(dbg_set_ctrl_stmt(0), DBGR_OK);
    EXPECT_EQ(dbg_get_ctrl_stmt(), 0);
    // A silenced control statement still answers DBGR_OK, so the caller cannot tell from the
    // result whether anything was printed.
    EXPECT_EQ(x_dbg_ctrl_stmt("ctrl off\n"), DBGR_OK);
    EXPECT_EQ(c_dbg_ctrl_stmt("ctrl off\n"), DBGR_OK);
    EXPECT_EQ(x_dbg_stmt("plain\n"), DBGR_OK);
    EXPECT_EQ(cap.finish(), "ctrl on 1\n\rplain\n\r");
}

TEST_F(DbgStmt, OutsideTextIsDataNotFormat) {
    tvmw::test::CaptureFd cap;
    const char *ps_outside = "%s%n%x";
    EXPECT_EQ(x_dbg_stmt("%s", ps_outside), DBGR_OK);
    // The result is the number of characters written: "50% %d" has six and the newline makes
    // seven. No carriage return is added, unlike with x_dbg_stmt.
    EXPECT_EQ(x_dbg_put_stmt("50% %d\n"), 7);  // written as it is, no conversion
    EXPECT_EQ(cap.finish(), "%s%n%x50% %d\n");
}

// DBG_LEVEL_ERROR is 1 and DBG_LEVEL_INFO is 4, so the three valid selections give 1 | 4 = 5, 4
// and 1. No two agree, so a mixed-up selection shows.
TEST(DbgEvalLevel, CombinesOwnMaskCommonLevelAndSelect) {
    struct Case {
        const char *name;
        uint32_t select;
        uint16_t common, own, expected;
    } cases[] = {
        {"both ors the masks", DBG_SEL_BOTH, DBG_LEVEL_ERROR, DBG_LEVEL_INFO, 5},
        {"individual keeps the own mask", DBG_SEL_INDIVIDUAL, DBG_LEVEL_ERROR, DBG_LEVEL_INFO, 4},
        {"common takes the common level", DBG_SEL_COMMON, DBG_LEVEL_ERROR, DBG_LEVEL_INFO, 1},
        {"unknown select gives none", 7, DBG_LEVEL_ERROR, DBG_LEVEL_INFO, 0},
    };
    for (const auto &c : cases) {
        tvmw::dbg::set_select_state(c.select);
        tvmw::dbg::set_common_level(c.common);
        EXPECT_EQ(dbg_eval_dbg_level(c.own), c.expected) << c.name;
    }
    // Both settings are global, and other tests expect these values.
    tvmw::dbg::set_select_state(DBG_SEL_BOTH);
    tvmw::dbg::set_common_level(DBG_LEVEL_NONE);
}

TEST(DbgTrace, StubsAnswerNotSupported) {
    uint32_t ui4 = 0;
    EXPECT_EQ(dbg_add_thread_name(NULL_HANDLE, "x"), DBGR_NOT_SUPPORT);
    EXPECT_EQ(dbg_add_trace_rec(0, 0), DBGR_NOT_SUPPORT);
    EXPECT_EQ(dbg_reg_ctrl_stmt_cb(nullptr), DBGR_NOT_SUPPORT);
    EXPECT_EQ(x_dbg_dump_trace_buff(), DBGR_NOT_SUPPORT);
    EXPECT_EQ(x_dbg_flush_trace_buff(), DBGR_NOT_SUPPORT);
    EXPECT_EQ(x_dbg_reg_trace_rec_cb(nullptr), DBGR_NOT_SUPPORT);
    EXPECT_EQ(x_dbg_reg_data_inp_cb(nullptr), DBGR_NOT_SUPPORT);
    EXPECT_EQ(x_dbg_set_trace_buff_ctrl(0), DBGR_NOT_SUPPORT);
    // The remaining three answer DBGR_OK, so their result alone does not tell a caller that
    // tracing is unsupported.
    EXPECT_EQ(dbg_trace_init(), DBGR_OK);
    EXPECT_EQ(x_dbg_get_trace_buff_ctrl(&ui4), DBGR_OK);
    EXPECT_EQ(x_dbg_open_output("", 1, 0), DBGR_OK);
}

TEST(DbgPrintf, PassesThreeWordsToPrintf) {
    tvmw::test::CaptureFd cap;
    // The result is 0 and not the count of ten characters that printf itself would give. The
    // string travels as an integer of pointer size.
    EXPECT_EQ(Printf("%lu-%lu-%s\n", 1, 2, reinterpret_cast<uintptr_t>("three")), 0);
    // The text may still sit in the buffer of stdout, and the flush moves it to the descriptor
    // before the capture ends.
    std::fflush(stdout);
    EXPECT_EQ(cap.finish(), "1-2-three\n");
}

TEST_F(DbgStmt, FormatsConvertsAndWrites) {
    tvmw::test::CaptureFd cap;
    EXPECT_EQ(x_dbg_stmt("%s: %d\n", "dbg", 42), DBGR_OK);
    EXPECT_EQ(c_dbg_stmt("x%cy\n", '-'), DBGR_OK);
    EXPECT_EQ(cap.finish(), "dbg: 42\n\rx-y\n\r");
}

TEST_F(DbgStmt, NullFormatIsRefused) {
    // Called through a pointer: the format checker would (rightly) reject a NULL literal.
    int32_t (*stmt)(const char *, ...) = x_dbg_stmt;
    EXPECT_EQ(stmt(nullptr), DBGR_INV_ARG);
    EXPECT_EQ(x_dbg_put_stmt(nullptr), DBGR_INV_ARG);
}

TEST_F(DbgStmt, LongMessageIsCutTo511) {
    std::string big(2000, 'L');
    tvmw::test::CaptureFd cap;
    x_dbg_stmt("%s", big.c_str());
    EXPECT_EQ(cap.finish(), std::string(511, 'L'));
}

// Printers on every thread at once: each statement arrives whole, none is
// lost, and each thread's statements arrive in the order it made them.
TEST_F(DbgStmt, ConcurrentPrintersKeepEveryStatementWholeAndInOrder) {
    // The thread number must stay one digit and the line number three: the fixed line length and
    // the lookup through line[1] below depend on it.
    constexpr int kThreads = 8, kLines = 200;
    tvmw::test::CaptureFd cap;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([t] {
            std::string body(60, static_cast<char>('A' + t));
            // The length is 1 + 1 + 1 + 3 + 1 + 60 + 1 = 68 characters before the line end. Each
            // thread has its own letter, so a piece of another thread's statement inside a line
            // would show.
            for (int i = 0; i < kLines; ++i) x_dbg_stmt("<%d:%03d:%s>\n", t, i, body.c_str());
        });
    }
    // All printers must be done before the capture is read, or the last statements could be
    // missing.
    for (auto &th : ts) th.join();
    const std::string &text = cap.finish();
    // Every statement arrives whole: split on the converted line ends.
    std::vector<int> next(kThreads, 0);
    size_t pos = 0, count = 0;
    while (pos < text.size()) {
        size_t end = text.find("\n\r", pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(pos, end - pos);
        ASSERT_EQ(line.size(), 68u) << line;
        const int t = line[1] - '0';
        // The number is checked before it indexes next; a damaged line ends the test here.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        char seq[4];
        std::snprintf(seq, sizeof seq, "%03d", next[t]);
        // The expected line is rebuilt from this thread's own counter, so a lost, repeated or
        // swapped statement fails at once. The order between threads is left open.
        EXPECT_EQ(line, "<" + std::to_string(t) + ":" + seq + ":" + std::string(60, static_cast<char>('A' + t)) + ">");
        ++next[t];
        pos = end + 2;
        ++count;
    }
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

}  // namespace
