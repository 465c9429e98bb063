// wdogd end to end: what arrives on its pipe besides well-formed records,
// and many records at once.
// test-labels: threads
#include <functional>

#include <gtest/gtest.h>

#include "wd_test_support.h"

using namespace wdtest;

namespace {

// Above any pid_max: a record naming it describes a thread that is gone, so
// accepting such a record would show as a reboot.
constexpr std::int32_t kGhost = 2147483646;

// Bytes no client sends, in one write; then a real registration of a process
// that ends. A record naming "ghost" must never be taken.
struct BadInput {
    const char *name;
    std::function<std::string()> bytes;
    std::string report;  // empty: ignored without a word
};
void PrintTo(const BadInput &row, std::ostream *os) { *os << row.name; }

std::string as_text(const Wire &w, std::size_t size = 60) {
    return std::string(reinterpret_cast<const char *>(w.data()), size);
}
const Wire kGhostRecord = record(0, kGhost, kGhost, "ghost", "/tmp/proc_1_fifo");
const std::string kAt = ") dropped\n";

const BadInput kBadInputs[] = {
    {"Short59", [] { return as_text(kGhostRecord, 59); }, "{WatchDog}read fifo error(59)\n"},
    {"Short59AndAFullRecordInOneWrite", [] { return as_text(kGhostRecord, 59) + as_text(kGhostRecord); },
     "{WatchDog}read fifo error(119)\n"},
    {"ZeroPid", [] { return as_text(record(0, 0, kGhost, "ghost", "/p")); },
     "{WatchDog}bad record(0, 0, 2147483646" + kAt},
    {"ZeroTid", [] { return as_text(record(0, kGhost, 0, "ghost", "/p")); },
     "{WatchDog}bad record(0, 2147483646, 0" + kAt},
    {"NegativePid", [] { return as_text(record(0, -7, kGhost, "ghost", "/p")); },
     "{WatchDog}bad record(0, -7, 2147483646" + kAt},
    {"NameWithoutTerminator", [] { return as_text(record(0, kGhost, kGhost, "ghostghostghost!", "/p")); },
     "{WatchDog}bad record(0, 2147483646, 2147483646" + kAt},
    {"PathWithoutTerminator", [] { return as_text(record(0, kGhost, kGhost, "ghost", std::string(32, 'p'))); },
     "{WatchDog}bad record(0, 2147483646, 2147483646" + kAt},
    {"BadRecordDrainsWhatFollows", [] { return as_text(record(0, 0, 1, "x", "/p")) + as_text(kGhostRecord); },
     "{WatchDog}bad record(0, 0, 1" + kAt},
    {"UnknownCommand", [] { return as_text(record(7, kGhost, kGhost, "ghost", "/p")); }, ""},
};

class DaemonBadInput : public DaemonTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(DaemonBadInput, IsReportedAndTheNextRegistrationStillWorks) {
    start_all();
    const std::string bytes = GetParam().bytes();
    ASSERT_TRUE(write_bytes(daemon.fifo, bytes.data(), bytes.size()));
    if (!GetParam().report.empty()) {
        EXPECT_TRUE(daemon.wait_for(GetParam().report));
    }
    register_and_kill("alive");
    ASSERT_TRUE(daemon.wait_for(gone("alive")));
    EXPECT_EQ(std::string::npos, daemon.output().find(gone("ghost")));
}

INSTANTIATE_TEST_SUITE_P(Cases, DaemonBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(DaemonTest, TwentyThreadsRegisteringAtOnceArriveIntact) {
    // Every check runs the reboot program once per thread: a quick one keeps a
    // round of twenty short on a loaded machine.
    ASSERT_TRUE(daemon.start(kQuick.program, true, true, "/bin/true"));
    ASSERT_TRUE(helper.start(dir, daemon.fifo));
    ASSERT_EQ("ok 20", helper.process.ask("many 20 t"));
    ASSERT_TRUE(daemon.wait_read_all());
    helper.process.kill_and_reap();
    for (int i = 0; i < 20; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "t%02d", i);
        EXPECT_TRUE(daemon.wait_for(gone(name))) << name << " missing from:\n" << daemon.output();
    }
    const std::string out = daemon.output();
    EXPECT_EQ(std::string::npos, out.find("read fifo error"));
    EXPECT_EQ(std::string::npos, out.find("bad record"));
}

}  // namespace
