// wdogd end to end: what stands at its pipe's path, and its command line.
#include <grp.h>

#include <functional>

#include <gtest/gtest.h>

#include "wd_test_support.h"

using namespace wdtest;

namespace {

// Something at the pipe's path that is not a pipe: the daemon reports it once
// a period without touching it, and takes the path once it is free again.
// One case runs the shipped daemon, to show its own period.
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

// A pipe open to everyone at the daemon's path (as a daemon that made it with
// mode 0777 left it): a writer of another user who opened it before the
// daemon started keeps that descriptor, and a record it writes afterwards
// must not be taken. The daemon reads a new pipe of its own instead.
TEST_F(DaemonTest, WriterOfAnotherUserKeepsNoWayIntoThePipe) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "writing as another user needs root";
    }
    // Others may reach the path, as in /tmp.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0711));
    {
        UmaskScope open_to_all(0);
        ASSERT_EQ(0, mkfifo(daemon.fifo.c_str(), 0777));
    }
    int opened[2], go[2];
    ASSERT_EQ(0, pipe2(opened, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(go, O_CLOEXEC));
    const Wire forged = record(0, 2147483646, 2147483646, "forged", "/tmp/proc_1_fifo");
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Only calls that are safe after a fork.
        char c = 'n';
        int fd = -1;
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
            fd = open(daemon.fifo.c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) c = 'y';
        }
        if (write(opened[1], &c, 1) != 1 || fd < 0 || read(go[0], &c, 1) != 1) _exit(1);
        _exit(write(fd, forged.data(), forged.size()) == static_cast<ssize_t>(forged.size()) ? 0 : 2);
    }
    close(opened[1]);
    close(go[0]);
    char c = 0;
    struct pollfd p = {opened[0], POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, static_cast<int>(kDeadline * 1000)));
    ASSERT_EQ(1, read(opened[0], &c, 1));
    ASSERT_EQ('y', c) << "the writer could not open the pipe as user 65534";

    start_all();
    ASSERT_EQ(1, write(go[1], "g", 1));
    int status = -1;
    ASSERT_EQ(writer, waitpid(writer, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the forged record was not written";
    close(opened[0]);
    close(go[1]);
    struct stat st {};
    ASSERT_EQ(0, lstat(daemon.fifo.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    // A registration after the forged record: once its end is reported, the
    // forged record would have been too.
    register_and_kill("alive");
    ASSERT_TRUE(daemon.wait_for(gone("alive")));
    EXPECT_EQ(std::string::npos, daemon.output().find(gone("forged")));
}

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
