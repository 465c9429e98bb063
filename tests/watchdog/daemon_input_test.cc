// wdogd end to end: what arrives on its pipe besides well-formed records,
// many records at once, and the same record many times.
// test-labels: threads
#include <limits.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "wd_test_support.h"
#include "support/sanitizers.h"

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
    {"BytesAfterTheNameTerminator", [] { return as_text(record(0, kGhost, kGhost, std::string("gh\0st", 5), "/p")); },
     "{WatchDog}bad record(0, 2147483646, 2147483646" + kAt},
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

// Junk in the same write as a record loses only itself: the record after it
// is taken ("lost" ends at once, so the daemon reports it).
struct JunkFirst {
    const char *name;
    std::string junk;
    std::string report;
};
void PrintTo(const JunkFirst &row, std::ostream *os) { *os << row.name; }

const JunkFirst kJunkFirst[] = {
    {"StrayBytes", std::string(59, 'j'), "{WatchDog}read fifo error(59)\n"},
    {"ZeroBytes", std::string(7, '\0'), "{WatchDog}read fifo error(7)\n"},
    {"ABadRecord", as_text(record(0, 0, 1, "x", "/p")), "{WatchDog}bad record(0, 0, 1" + kAt},
    {"TheStartOfARecord", as_text(record(0, kGhost, kGhost, "cut", "/tmp/proc_1_fifo"), 30),
     "{WatchDog}read fifo error(30)\n"},
};

class DaemonJunkFirst : public DaemonTest, public ::testing::WithParamInterface<JunkFirst> {};

TEST_P(DaemonJunkFirst, LosesOnlyItself) {
    ASSERT_TRUE(daemon.start(kQuick.program));
    const std::string bytes = GetParam().junk + as_text(record(0, kGhost, kGhost, "lost", "/tmp/proc_1_fifo"));
    ASSERT_TRUE(write_bytes(daemon.fifo, bytes.data(), bytes.size()));
    EXPECT_TRUE(daemon.wait_for(GetParam().report));
    EXPECT_TRUE(daemon.wait_for(gone("lost")));
    EXPECT_EQ(std::string::npos, daemon.output().find(gone("cut")));
}

INSTANTIATE_TEST_SUITE_P(Cases, DaemonJunkFirst, ::testing::ValuesIn(kJunkFirst),
                         [](const auto &row) { return std::string(row.param.name); });

// Junk between two records in one write costs neither of them. The first one
// has the library's layout (a short name, its path, zero padding), whose end
// with zeros after it can read as a record: the words of its path as ids, an
// empty path. The tail of a record cut after its command reads as that record
// with the zeros before it; of two such tails the later one is taken (nothing
// tells it from a record written whole after a cut head), and the first
// record, which only the other tail overlapped, must be taken all the same.
struct JunkBetween {
    const char *name;
    std::string junk;
    std::string report;
    const char *also_taken;  // the name of a record the junk makes, or empty
};
void PrintTo(const JunkBetween &row, std::ostream *os) { *os << row.name; }

std::string tail_of(const char *name) {
    return as_text(record(0, kGhost - 2, kGhost - 2, name, "/tmp/proc_2_fifo")).substr(4);
}

const JunkBetween kJunkBetween[] = {
    {"ZerosPastThePadding", std::string(24, '\0'), "{WatchDog}read fifo error(24)\n", ""},
    {"TailsOfTwoRecordsCutInTheirCommand", tail_of("cut1") + tail_of("cut2"), "{WatchDog}read fifo error(52)\n",
     "cut2"},
};

class DaemonJunkBetween : public DaemonTest, public ::testing::WithParamInterface<JunkBetween> {};

TEST_P(DaemonJunkBetween, CostsNeitherRecord) {
    ASSERT_TRUE(daemon.start(kQuick.program));
    const std::string bytes = as_text(record(0, kGhost, kGhost, "before", "/tmp/proc_1240_fifo")) + GetParam().junk +
                              as_text(record(0, kGhost - 1, kGhost - 1, "after", "/tmp/proc_1_fifo"));
    ASSERT_TRUE(write_bytes(daemon.fifo, bytes.data(), bytes.size()));
    EXPECT_TRUE(daemon.wait_for(GetParam().report));
    // One check reports every thread gone, the newest first.
    ASSERT_TRUE(daemon.wait_for(gone("after")));
    EXPECT_TRUE(daemon.wait_for(gone("before")));
    std::string expected = gone("after");
    if (*GetParam().also_taken != '\0') expected += gone(GetParam().also_taken);
    expected += gone("before");
    const std::string out = daemon.output();
    const auto first = out.find(gone("after"));
    EXPECT_EQ(expected, out.substr(first, expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, DaemonJunkBetween, ::testing::ValuesIn(kJunkBetween),
                         [](const auto &row) { return std::string(row.param.name); });

// A record cut short by its writer (sent in two writes, or never finished)
// beside a registration written whole: the whole one is taken at every cut
// length, the cut one never, and what is reported dropped is the cut one's
// bytes. In one write, the whole records are made here with ids that end in
// zero bytes, so that more of their head reads as the padding a cut one
// lacks; read apart (the daemon has read each piece before the next is
// written, so the rest of a cut one is not there yet), they are the library's
// own, sent by threads of the helper that end together at the close.
// A whole one between the halves of a record cut inside its command, read at
// once, cannot be told from the head of a record cut short followed by a
// whole one (both are zeros there); the daemon reads it as the latter, so
// those cut lengths are left out in one write. Other writers' records may
// land between the halves too (the cut writer is preempted between its two
// writes): the head stays known across them.
enum class Around { kCutThenWhole, kWholeBetweenTheHalves };
struct CutCase {
    const char *name;
    Around around;
    bool read_apart;
    int first_cut;
    int wholes = 1;  // whole records after the head (between the halves)
};
void PrintTo(const CutCase &row, std::ostream *os) { *os << row.name; }

const CutCase kCutCases[] = {
    {"CutThenWholeInOneWrite", Around::kCutThenWhole, false, 1},
    {"CutThenWholeReadApart", Around::kCutThenWhole, true, 1},
    {"WholeBetweenTheHalvesInOneWrite", Around::kWholeBetweenTheHalves, false, 5},
    {"WholeBetweenTheHalvesReadApart", Around::kWholeBetweenTheHalves, true, 1},
    {"TwoWholeBetweenTheHalvesInOneWrite", Around::kWholeBetweenTheHalves, false, 5, 2},
    {"ThreeWholeBetweenTheHalvesInOneWrite", Around::kWholeBetweenTheHalves, false, 5, 3},
};

class DaemonCutRecord : public DaemonTest, public ::testing::WithParamInterface<CutCase> {
protected:
    // Every cut length natively. Under the sanitizers and in the 32-bit runs
    // under qemu, where each costs ten times as much, those where one end of
    // a record can read as the other's zeros, and a few between.
    static bool tried(int k) {
#if defined(TVMW_TEST_ASAN) || defined(TVMW_TEST_TSAN)
        constexpr bool slow = true;
#else
        constexpr bool slow = sizeof(void *) == 4;
#endif
        return !slow || k <= 7 || k >= 50 || k % 10 == 0;
    }

    static std::string name_of(char kind, int k) {
        char name[8];
        std::snprintf(name, sizeof name, "%c%02d", kind, k);
        return name;
    }

    // Bytes the daemon has reported dropped so far.
    long reported_dropped() const {
        const std::string out = daemon.output();
        long sum = 0;
        for (auto at = out.find("{WatchDog}"); at != std::string::npos; at = out.find("{WatchDog}", at + 1)) {
            int n = 0;
            if (std::sscanf(out.c_str() + at, "{WatchDog}read fifo error(%d)", &n) == 1) sum += n;
            if (out.compare(at, 21, "{WatchDog}bad record(") == 0) sum += 60;
        }
        return sum;
    }
};

TEST_P(DaemonCutRecord, WholeOneIsTakenAtEveryCutLength) {
    // The reboot program is a folder: its run fails at once ("run ... failed"),
    // which costs a fork instead of a program's start for every thread gone.
    ASSERT_TRUE(daemon.start(kQuick.program, true, true, dir.path()));
    // The oldest registration: a check reports it last.
    if (GetParam().read_apart) {
        ASSERT_TRUE(helper.start(dir, daemon.fifo));
        ASSERT_EQ(60, helper.spawn("oldest").result);
    } else {
        const std::string oldest = as_text(record(0, kGhost, kGhost, "oldest", "/tmp/proc_1_fifo"));
        ASSERT_TRUE(write_bytes(daemon.fifo, oldest.data(), oldest.size()));
    }
    const bool between = GetParam().around == Around::kWholeBetweenTheHalves;
    long junk = 0;
    std::string batch;
    const int first = GetParam().first_cut;
    for (int k = first; k < 60; ++k) {
        if (!tried(k)) {
            continue;
        }
        const std::int32_t cut_id = 0x7e000001 + k;
        const std::string cut = as_text(record(0, cut_id, cut_id, name_of('c', k), "/tmp/proc_1_fifo"));
        const std::string head = cut.substr(0, k), tail = between ? cut.substr(k) : "";
        junk += static_cast<long>(head.size() + tail.size());
        if (GetParam().read_apart) {
            ASSERT_TRUE(write_bytes(daemon.fifo, head.data(), head.size()));
            ASSERT_TRUE(daemon.wait_read_all(kDeadline, 2));
            ASSERT_EQ(60, helper.spawn(name_of('w', k)).result) << "at cut " << k;
            ASSERT_TRUE(daemon.wait_read_all(kDeadline, 2));
            if (between) {
                ASSERT_TRUE(write_bytes(daemon.fifo, tail.data(), tail.size()));
                ASSERT_TRUE(daemon.wait_read_all(kDeadline, 2));
            }
            continue;
        }
        std::string now = head;
        for (int i = 0; i < GetParam().wholes; ++i) {
            const std::int32_t whole_id = 0x7f000000 + (k << 16) + (i << 8);
            now += as_text(record(0, whole_id, whole_id, name_of(static_cast<char>('w' - i), k), "/tmp/proc_1_fifo"));
        }
        now += tail;
        // Writes the pipe keeps whole, each of whole cases.
        if (batch.size() + now.size() > PIPE_BUF) {
            ASSERT_TRUE(write_bytes(daemon.fifo, batch.data(), batch.size()));
            batch.clear();
        }
        batch += now;
    }
    if (!batch.empty()) {
        ASSERT_TRUE(write_bytes(daemon.fifo, batch.data(), batch.size()));
    }
    helper.process.kill_and_reap();
    // A last registration: the check that reports it first reports every
    // thread gone, the oldest last.
    const std::string last = as_text(record(0, kGhost - 1, kGhost - 1, "last", "/tmp/proc_1_fifo"));
    ASSERT_TRUE(write_bytes(daemon.fifo, last.data(), last.size()));
    ASSERT_TRUE(eventually([&] {
        const std::string out = daemon.output();
        const auto at = out.find(gone("last"));
        return at != std::string::npos && out.find(gone("oldest"), at) != std::string::npos;
    }));
    const std::string out = daemon.output();
    std::string lost, taken;
    for (int k = first; k < 60; ++k) {
        if (!tried(k)) {
            continue;
        }
        for (int i = 0; i < GetParam().wholes; ++i) {
            if (out.find(gone(name_of(static_cast<char>('w' - i), k))) == std::string::npos) {
                lost += " " + std::to_string(k) + std::string(1, static_cast<char>('w' - i));
            }
        }
        if (out.find(gone(name_of('c', k))) != std::string::npos) taken += " " + std::to_string(k);
    }
    EXPECT_EQ("", lost) << "cut lengths at which the whole record was lost";
    EXPECT_EQ("", taken) << "cut lengths at which the cut record was taken";
    // Reports come at most once a period: the last of them a period later.
    EXPECT_TRUE(eventually([&] { return reported_dropped() >= junk; }));
    EXPECT_EQ(junk, reported_dropped());
}

INSTANTIATE_TEST_SUITE_P(Cases, DaemonCutRecord, ::testing::ValuesIn(kCutCases),
                         [](const auto &row) { return std::string(row.param.name); });

// Writes the bytes in writes of whole records no larger than the pipe keeps
// whole, as fast as the daemon takes them.
bool write_records(const std::string &fifo, const std::string &bytes) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    constexpr std::size_t kChunk = PIPE_BUF / 60 * 60;
    std::size_t at = 0;
    const auto start = Clock::now();
    while (at < bytes.size() && seconds_since(start) < kDeadline) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        if (write(fd, bytes.data() + at, n) == static_cast<ssize_t>(n)) {
            at += n;
        } else {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
    close(fd);
    return at == bytes.size();
}

// CPU seconds the process has used (user and system).
double cpu_seconds(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    unsigned long user = 0, sys = 0;
    if (paren == std::string::npos ||
        std::sscanf(stat.c_str() + paren + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &sys) !=
            2) {
        return -1;
    }
    return static_cast<double>(user + sys) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A thread registered 5,000 times is watched once: its end is reported as
// soon as that of a thread registered once, and the burst costs the daemon
// little.
TEST_F(DaemonTest, RepeatedRegistrationsOfAThreadAreOne) {
    start_all();
    const Helper::Registration r = helper.reg("again");
    ASSERT_EQ(60, r.result);
    const std::string own = dir.path() + "/proc_" + std::to_string(r.tid) + "_fifo";
    const std::string one = as_text(record(0, r.pid, r.tid, "again", own));
    std::string burst;
    for (int i = 1; i < 5000; ++i) burst += one;
    const double cpu_before = cpu_seconds(daemon.process.pid());
    ASSERT_TRUE(write_records(daemon.fifo, burst));
    ASSERT_TRUE(daemon.wait_read_all());
    // A registration through the library is still taken at once.
    ASSERT_EQ(60, helper.spawn("after").result);
    helper.process.kill_and_reap();
    EXPECT_TRUE(daemon.wait_for(gone("again"), 1, kQuick.period + 2.0));
    EXPECT_TRUE(daemon.wait_for(gone("after"), 1, kQuick.period + 2.0));
    const double cpu = cpu_seconds(daemon.process.pid()) - cpu_before;
    EXPECT_LT(cpu, 1.0);
    std::printf("daemon CPU for 5,000 registrations: %.2f s\n", cpu);
}

// A process writing single bytes into the pipe beside ten registering
// threads: every registration is taken, so every end is reported.
TEST_F(DaemonTest, StrayWriterBesideTenClientsLosesNone) {
    // A quick reboot program: every check runs it once per thread gone.
    ASSERT_TRUE(daemon.start(kQuick.program, true, true, "/bin/true"));
    ASSERT_TRUE(helper.start(dir, daemon.fifo));
    std::atomic<bool> stop{false};
    std::thread stray([&] {
        int fd = open(daemon.fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        for (unsigned char c = 0; fd >= 0 && !stop.load(); ++c) {
            if (write(fd, &c, 1) != 1) {
                // The pipe is full: the daemon is behind; so be it.
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (fd >= 0) close(fd);
    });
    EXPECT_EQ("ok 10", helper.process.ask("many 10 c"));
    helper.process.kill_and_reap();
    const std::string out_of_ten = [&] {
        std::string missing;
        eventually([&] {
            missing.clear();
            const std::string out = daemon.output();
            for (int i = 0; i < 10; ++i) {
                char name[8];
                std::snprintf(name, sizeof name, "c%02d", i);
                if (out.find(gone(name)) == std::string::npos) missing += std::string(" ") + name;
            }
            return missing.empty();
        });
        return missing;
    }();
    stop = true;
    stray.join();
    EXPECT_EQ("", out_of_ten) << "not reported";
}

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
