// wdogd end to end: what stands at its pipe's path, and its command line.
#include <functional>

#include <gtest/gtest.h>

#include "wd_test_support.h"

using namespace wdtest;

namespace {

// Something at the pipe's path that is not the daemon's own pipe: the daemon
// reports it once a period without touching it, and takes the path once it
// is free again. One case runs the shipped daemon, to show its own period.
struct Planted {
    const char *name;
    const DaemonBuild *build;
    std::function<std::string(DaemonTest &)> plant;  // answers what must stay untouched
};
void PrintTo(const Planted &row, std::ostream *os) { *os << row.name; }

const Planted kPlanted[] = {
    {"RegularFile", &kShipped, [](DaemonTest &t) { return plant_file(t.daemon.fifo); }},
    {"SymlinkToFile", &kQuick,
     [](DaemonTest &t) {
         std::string target = plant_file(t.dir.at("target"));
         symlink(target.c_str(), t.daemon.fifo.c_str());
         return target;
     }},
    {"SymlinkToPipe", &kQuick,
     [](DaemonTest &t) {
         std::string target = t.dir.at("pipe");
         UmaskScope open_to_all(0);
         mkfifo(target.c_str(), 0644);
         symlink(target.c_str(), t.daemon.fifo.c_str());
         return target;
     }},
    {"PipeOfAnotherUser", &kQuick,
     [](DaemonTest &t) {
         UmaskScope open_to_all(0);
         mkfifo(t.daemon.fifo.c_str(), 0644);
         EXPECT_EQ(0, chown(t.daemon.fifo.c_str(), 4242, 4242));
         return t.daemon.fifo;
     }},
};

class DaemonPlanted : public DaemonTest, public ::testing::WithParamInterface<Planted> {};

// How many times needle stands in the daemon's output, and when the output
// was last written (the daemon's own time of that report, however late the
// test reads it): false while the file changes under the reading.
bool stamped(const Daemon &d, const std::string &needle, int *pi_count, double *pd_written) {
    struct stat before {
    }, after{};
    if (stat(d.out.c_str(), &before) != 0) return false;
    const int n = count_of(d.output(), needle);
    if (stat(d.out.c_str(), &after) != 0 || before.st_mtim.tv_sec != after.st_mtim.tv_sec ||
        before.st_mtim.tv_nsec != after.st_mtim.tv_nsec || before.st_size != after.st_size) {
        return false;
    }
    *pi_count = n;
    *pd_written = static_cast<double>(after.st_mtim.tv_sec) + after.st_mtim.tv_nsec / 1e9;
    return true;
}

TEST_P(DaemonPlanted, IsRefusedWithoutSpinningAndLeftAsItWas) {
    const std::string victim = GetParam().plant(*this);
    struct stat before {};
    ASSERT_EQ(0, lstat(victim.c_str(), &before));
    const DaemonBuild &build = *GetParam().build;
    const auto started = Clock::now();
    ASSERT_TRUE(daemon.start(build.program, true, false));
    const std::string refused = "{WatchDog}Open " + daemon.fifo + " failed(-1)!\n";
    // The time between reports as the daemon wrote them: the test's own
    // clock counted from when it saw the first, which under qemu-arm on a
    // loaded machine came 0.7 s late.
    int first = 0, next = 0;
    double first_at = 0, next_at = 0;
    ASSERT_TRUE(eventually([&] { return stamped(daemon, refused, &first, &first_at) && first >= 1; }));
    ASSERT_TRUE(eventually([&] { return stamped(daemon, refused, &next, &next_at) && next > first; }));
    const double since_first = (next_at - first_at) / (next - first);
    const std::string output = daemon.output();
    // Read before the clock: a slow machine only makes for fewer reports.
    const int periods = static_cast<int>(seconds_since(started) / build.period);
    EXPECT_LE(count_of(output, refused), periods + 1) << "retried without waiting";
    if (&build == &kShipped) {
        EXPECT_GT(since_first, build.period - 0.5) << "retried without waiting";
        EXPECT_EQ(2, count_of(output, refused));
    }
    EXPECT_EQ(std::string::npos, output.find("WD Fifo is opened!"));

    struct stat after {};
    ASSERT_EQ(0, lstat(victim.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_uid, after.st_uid);
    if (S_ISREG(before.st_mode)) {
        EXPECT_EQ("keep me", read_file(victim));
    }
    // Taking the path once it is free is the same code in both builds: the
    // twin shows it a period sooner.
    if (&build == &kShipped) return;

    ASSERT_EQ(0, unlink(daemon.fifo.c_str()));
    ASSERT_TRUE(daemon.wait_for("{WatchDog}WD Fifo is opened!\n"));
    struct stat made {};
    ASSERT_EQ(0, lstat(daemon.fifo.c_str(), &made));
    EXPECT_TRUE(S_ISFIFO(made.st_mode));
    EXPECT_EQ(0600u, made.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Cases, DaemonPlanted, ::testing::ValuesIn(kPlanted),
                         [](const auto &row) { return std::string(row.param.name); });

struct BadArgs {
    const char *name;
    std::vector<std::string> args;
};
void PrintTo(const BadArgs &row, std::ostream *os) { *os << row.name; }

class DaemonUsage : public DaemonTest, public ::testing::WithParamInterface<BadArgs> {};

TEST_P(DaemonUsage, PrintsUsageAndExits2) {
    std::vector<std::string> argv{WD_WDOGD};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    ASSERT_TRUE(daemon.process.start(argv, {}, daemon.out, false));
    int status = daemon.process.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(2, WEXITSTATUS(status));
    EXPECT_EQ(0u, daemon.output().find("usage: wdogd"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DaemonUsage,
                         ::testing::Values(BadArgs{"RelativeFifo", {"-f", "f"}},
                                           BadArgs{"RelativeProgram", {"-r", "r"}}, BadArgs{"UnknownOption", {"-x"}},
                                           BadArgs{"MissingValue", {"-f"}}, BadArgs{"ExtraArgument", {"extra"}}),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
