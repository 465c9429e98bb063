// wdogd end to end: the real daemon on a real pipe, watching a real process
// that registers through the real library, with a stand-in reboot program.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "wd_test_support.h"

using namespace wdtest;

namespace {

std::string thread_names(pid_t pid) {
    std::string names;
    std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(task.c_str());
    if (d == nullptr) return names;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') names += read_file(task + "/" + e->d_name + "/comm");
    }
    closedir(d);
    return names;
}

// Children of parent that have ended but were not reaped.
int unreaped_children(pid_t parent) {
    int count = 0;
    DIR *d = opendir("/proc");
    if (d == nullptr) return -1;
    while (struct dirent *e = readdir(d)) {
        std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
        auto paren = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (paren != std::string::npos && std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent && state == 'Z') {
            ++count;
        }
    }
    closedir(d);
    return count;
}

TEST_F(DaemonTest, StartsItsThreadAndMakesAPipeOnlyItsOwnerUses) {
    {
        UmaskScope strict(0277);  // would leave the pipe read-only for its owner
        ASSERT_TRUE(daemon.start(kShipped.program));
    }
    EXPECT_EQ(0u, daemon.output().find("{WatchDog}qor_wd_thread\n{WatchDog}WD Fifo is opened!\n"));
    // Why a client of another user is answered -4 is in the daemon's log,
    // printed after the line the start waited for.
    EXPECT_TRUE(daemon.wait_for("{WatchDog}" + daemon.fifo + ": mode 0600, registrations of user " +
                                std::to_string(geteuid()) + " only"));
    struct stat st {};
    ASSERT_EQ(0, lstat(daemon.fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(geteuid(), st.st_uid);
    EXPECT_NE(std::string::npos, thread_names(daemon.process.pid()).find("qor_wd_thread\n"));
}

// A pipe already at the daemon's path is kept only when nobody else can have
// opened it: the daemon user's own, open to nobody else (narrowed or widened
// to 0600 for its owner). Any other pipe is removed and made anew before the
// daemon opens it, and the clients find the new one.
struct Existing {
    const char *name;
    mode_t mode;
    bool own;
    bool kept;
};
void PrintTo(const Existing &row, std::ostream *os) { *os << row.name; }

class DaemonExistingPipe : public DaemonTest, public ::testing::WithParamInterface<Existing> {};

TEST_P(DaemonExistingPipe, IsKeptOnlyWhenNobodyElseCanHaveOpenedIt) {
    if (!GetParam().own && geteuid() != 0) {
        GTEST_SKIP() << "a pipe of another user needs root to make";
    }
    {
        UmaskScope open_to_all(0);
        ASSERT_EQ(0, mkfifo(daemon.fifo.c_str(), GetParam().mode));
    }
    if (!GetParam().own) {
        ASSERT_EQ(0, chown(daemon.fifo.c_str(), 4242, 4242));
    }
    // Held open, so that the pipe cannot be removed and its number given to
    // the new one unseen.
    const int old = open(daemon.fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(old, 0);
    start_all();
    struct stat before {
    }, after{};
    ASSERT_EQ(0, fstat(old, &before));
    close(old);
    ASSERT_EQ(0, lstat(daemon.fifo.c_str(), &after));
    EXPECT_EQ(GetParam().kept, before.st_ino == after.st_ino);
    EXPECT_EQ(GetParam().kept ? 1u : 0u, before.st_nlink);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(0600u, after.st_mode & 07777);
    EXPECT_EQ(geteuid(), after.st_uid);
    EXPECT_EQ(60, helper.reg("kept").result);
}

INSTANTIATE_TEST_SUITE_P(Cases, DaemonExistingPipe,
                         ::testing::Values(Existing{"OwnAndPrivate", 0600, true, true},
                                           Existing{"OwnReadOnly", 0400, true, true},
                                           Existing{"OwnOpenToGroup", 0660, true, false},
                                           Existing{"OwnOpenToAll", 0777, true, false},
                                           Existing{"AnotherUsers", 0600, false, false}),
                         [](const auto &row) { return std::string(row.param.name); });

// The shipped daemon, to show its own period.
TEST_F(DaemonTest, KilledProcessIsReportedAndRebootRunsWithinAPeriod) {
    start_all(kShipped);
    Helper::Registration r = helper.reg("victim");
    ASSERT_EQ(60, r.result);
    EXPECT_NE(std::string::npos, read_file(dir.at("helper.out"))
                                     .find("{WatchDog}qor_wd_reg: process(victim) registered, pid = " +
                                           std::to_string(r.pid) + ", tid=" + std::to_string(r.tid) + "\n"));
    helper.process.kill_and_reap();
    const auto killed = Clock::now();
    ASSERT_TRUE(daemon.wait_for(gone("victim")));
    EXPECT_LT(seconds_since(killed), kShipped.period + 2.0);
    EXPECT_TRUE(eventually([&] { return daemon.reboot_runs() >= 1; }));
    EXPECT_EQ(0, count_of(read_file(daemon.reboot_log), "early"));
    EXPECT_EQ(0, count_of(read_file(daemon.reboot_fds), "-> " + daemon.fifo + "\n"))
        << "the program inherits the daemon's pipe";
    EXPECT_TRUE(eventually([&] { return unreaped_children(daemon.process.pid()) == 0; }));
}

TEST_F(DaemonTest, RegistrationOfAGoneThreadStaysAndEveryCheckRunsTheProgramAgain) {
    start_all();
    register_and_kill("victim");
    EXPECT_TRUE(daemon.wait_for(gone("victim"), 3));
    EXPECT_TRUE(eventually([&] { return daemon.reboot_runs() >= 3; }));
    EXPECT_EQ(0, count_of(read_file(daemon.reboot_log), "early"));
    EXPECT_TRUE(eventually([&] { return unreaped_children(daemon.process.pid()) == 0; }));
}

TEST_F(DaemonTest, EndedThreadOfALiveProcessIsReported) {
    start_all();
    ASSERT_EQ(60, helper.spawn("worker").result);
    ASSERT_TRUE(helper.end(1));
    EXPECT_TRUE(daemon.wait_for(gone("worker")));
    EXPECT_EQ(0, kill(helper.process.pid(), 0)) << "the process itself lives on";
    EXPECT_TRUE(eventually([&] { return daemon.reboot_runs() >= 1; }));
}

TEST_F(DaemonTest, LongNameIsShownByItsFirst15Characters) {
    start_all();
    register_and_kill("abcdefghijklmnopqrst");
    EXPECT_TRUE(daemon.wait_for(gone("abcdefghijklmno")));
}

char process_state(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

TEST_F(DaemonTest, DeadButUnreapedProcessCountsAsGone) {
    start_all();
    ASSERT_EQ(60, helper.reg("zombie").result);
    helper.process.kill_only();
    ASSERT_TRUE(eventually([&] { return process_state(helper.process.pid()) == 'Z'; }));
    EXPECT_TRUE(daemon.wait_for(gone("zombie")));
}

TEST_F(DaemonTest, MissingRebootProgramEndsTheDaemonWithStatus0) {
    ASSERT_TRUE(daemon.start(kQuick.program, true, true, dir.at("absent")));
    ASSERT_TRUE(helper.start(dir, daemon.fifo));
    register_and_kill("last");
    int status = daemon.process.wait_exit();
    ASSERT_NE(-1, status) << "the daemon did not end";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos, daemon.output().find(gone("last")));
}

// A reboot script without a "#!" line runs through the shell, as system()
// would run it.
TEST_F(DaemonTest, RebootScriptWithoutInterpreterLineRunsThroughTheShell) {
    const std::string script = dir.at("plain_reboot");
    write_file(script, "echo run >> " + daemon.reboot_log + "\n", 0700);
    ASSERT_TRUE(daemon.start(kQuick.program, true, true, script));
    ASSERT_TRUE(helper.start(dir, daemon.fifo));
    register_and_kill("plain");
    EXPECT_TRUE(eventually([&] { return daemon.reboot_runs() >= 1; }));
    EXPECT_EQ(std::string::npos, daemon.output().find("failed")) << daemon.output();
}

// Waits until the daemon has taken everything out of its pipe.
bool pipe_emptied(const std::string &fifo) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool empty = eventually([&] {
        int pending = -1;
        return ioctl(fd, FIONREAD, &pending) == 0 && pending == 0;
    });
    close(fd);
    return empty;
}

TEST_F(DaemonTest, DeregistrationRemovesTheNewestThreadOfTheProcess) {
    start_all();
    Helper::Registration older = helper.spawn("older");
    Helper::Registration newer = helper.spawn("newer");
    ASSERT_EQ(60, older.result);
    ASSERT_EQ(60, newer.result);
    // Only the process id counts: the thread id named here is the older one.
    Wire dereg = record(1, older.pid, older.tid, "", "");
    ASSERT_TRUE(write_bytes(daemon.fifo, dereg.data(), dereg.size()));
    ASSERT_TRUE(pipe_emptied(daemon.fifo));
    ASSERT_TRUE(helper.end(2));
    ASSERT_TRUE(helper.end(1));
    // A still-watched "newer" would be reported no later than "older": it is
    // checked first, being the newer registration.
    EXPECT_TRUE(daemon.wait_for(gone("older")));
    EXPECT_EQ(std::string::npos, daemon.output().find(gone("newer")));
}

// In the 32-bit run: this build's client against the native 64-bit daemon
// (its twin when given).
TEST_F(DaemonTest, ClientOfOtherWidthIsUnderstood) {
    const std::string native = std::string(WD_NATIVE_WDOGD_QUICK).empty() ? WD_NATIVE_WDOGD : WD_NATIVE_WDOGD_QUICK;
    if (native.empty()) {
        GTEST_SKIP() << "no native wdogd given (TVMW_NATIVE_WDOGD)";
    }
    ASSERT_TRUE(daemon.start(native, false));
    ASSERT_TRUE(helper.start(dir, daemon.fifo));
    register_and_kill("narrow");
    EXPECT_TRUE(daemon.wait_for(gone("narrow")));
}

// A stat line of thread tid under the stand-in process table: running,
// started at start (field 22).
std::string stat_line(std::int32_t tid, std::uint64_t start) {
    std::string line = std::to_string(tid) + " (reu sed) S";
    for (int field = 4; field < 22; ++field) line += " " + std::to_string(field);
    return line + " " + std::to_string(start) + " 12345 67\n";
}

// A registered thread ends and the kernel hands its id to a new thread of
// the same process before the next check: shown on a stand-in process
// table (QOR_WD_PROC_ROOT, which the test build of the daemon reads), where
// the thread under that id then started at another time. The registered
// thread is gone and the reboot program runs. Beside it, the control: the
// same thread runs on. A registration of a thread that never was marks the
// checks: two of them have passed when it has been reported twice.
TEST(DaemonThreadIds, AnIdHandedToANewThreadIsAThreadGone) {
    constexpr std::int32_t kPid = 4242, kTid = 4243;
    for (const bool b_reused : {false, true}) {
        SCOPED_TRACE(b_reused ? "the id handed to a new thread" : "the same thread runs on (control)");
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string root = dir.at("proc"), task = root + "/" + std::to_string(kPid) + "/task";
        const std::string stat = task + "/" + std::to_string(kTid) + "/stat";
        for (const std::string &d : {root, root + "/" + std::to_string(kPid), task, task + "/" + std::to_string(kTid)})
            ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
        write_file(stat, stat_line(kTid, 1000), 0600);
        Daemon daemon{dir};
        daemon.env = {"QOR_WD_PROC_ROOT=" + root};
        ASSERT_TRUE(daemon.start());
        const Wire watched = record(0, kPid, kTid, "reused", "/tmp/proc_1_fifo");
        ASSERT_TRUE(write_bytes(daemon.fifo, watched.data(), watched.size()));
        ASSERT_TRUE(daemon.wait_read_all());
        if (b_reused) {
            // Replaced whole: the daemon never reads half a line.
            write_file(stat + ".new", stat_line(kTid, 2000), 0600);
            ASSERT_EQ(rename((stat + ".new").c_str(), stat.c_str()), 0);
        }
        const Wire marker = record(0, kPid, kTid + 1, "marker", "/tmp/proc_1_fifo");
        ASSERT_TRUE(write_bytes(daemon.fifo, marker.data(), marker.size()));
        ASSERT_TRUE(daemon.wait_for(gone("marker"), 2));
        EXPECT_EQ(count_of(daemon.output(), gone("reused")) > 0, b_reused) << daemon.output();
    }
}

}  // namespace
