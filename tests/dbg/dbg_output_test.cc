// test-labels: threads
// The statement path: formatting into 512 bytes, newline conversion, one write
// per statement under one lock.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dbg/dbg_output.h"
#include "support/capture_fd.h"
#include "x_dbg.h"

namespace {

using tvmw::dbg::convert_newlines;
using tvmw::dbg::kStmtBufSize;

std::string convert(const std::string &in) {
    char out[kStmtBufSize];
    size_t n = convert_newlines(in.c_str(), out);
    EXPECT_EQ(n, std::string(out).size());
    return out;
}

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

TEST(DbgNewlines, OutputIsCutAt511Characters) {
    // 511 characters with newlines in them: written as exactly 511.
    std::string in;
    while (in.size() < 511) in += (in.size() % 50 == 49) ? '\n' : 'x';
    std::string out = convert(in);
    EXPECT_EQ(out.size(), 511u);

    // A newline in the 511th place goes out without its carriage return.
    std::string last(510, 'y');
    last += '\n';
    out = convert(last);
    ASSERT_EQ(out.size(), 511u);
    EXPECT_EQ(out.back(), '\n');

    // A newline in the 510th place still gets its carriage return as the 511th.
    std::string before(509, 'z');
    before += "\nq";
    out = convert(before);
    ASSERT_EQ(out.size(), 511u);
    EXPECT_EQ(out.substr(509), "\n\r");
}

class DbgStmt : public ::testing::Test {
protected:
    void SetUp() override { tvmw::dbg::set_initialised(true); }
    void TearDown() override { tvmw::dbg::set_initialised(false); }
};

TEST(DbgStmtBeforeInit, PrintsNothing) {
    tvmw::test::CaptureFd cap;
    EXPECT_EQ(x_dbg_stmt("hidden %d\n", 1), DBGR_NOT_INIT);
    EXPECT_EQ(c_dbg_stmt("hidden\n"), DBGR_NOT_INIT);
    EXPECT_EQ(cap.finish(), "");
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

TEST_F(DbgStmt, ConcurrentPrintersNeverInterleaveWithinAStatement) {
    constexpr int kThreads = 8, kLines = 200;
    tvmw::test::CaptureFd cap;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([t] {
            std::string body(60, static_cast<char>('A' + t));
            for (int i = 0; i < kLines; ++i) x_dbg_stmt("<%d:%s>\n", t, body.c_str());
        });
    }
    for (auto &th : ts) th.join();
    const std::string &text = cap.finish();
    // Every statement arrives whole: split on the converted line ends.
    size_t pos = 0, count = 0;
    while (pos < text.size()) {
        size_t end = text.find("\n\r", pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(pos, end - pos);
        ASSERT_EQ(line.size(), 64u) << line;
        int t = line[1] - '0';
        EXPECT_EQ(line, "<" + std::to_string(t) + ":" + std::string(60, static_cast<char>('A' + t)) + ">");
        pos = end + 2;
        ++count;
    }
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
}

}  // namespace
