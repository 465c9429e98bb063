// libqor_watchdog in this process, against pipes the test makes and reads.
// test-labels: threads
#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>

#include <climits>
#include <cstdint>

#include <atomic>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "qor_watchdog.h"
#include "wd_test_support.h"

using namespace wdtest;

// The library makes the thread's own pipe between opening the daemon's pipe
// and writing to it; this seam lets a test act at exactly that moment.
static std::function<void(const char *)> g_before_mkfifo;
// Counts the tests' own calls to mkfifo as well as the library's, so a test compares the value
// before and after a registration instead of relying on a total.
static std::atomic<int> g_mkfifo_calls{0};

// Defined in the test program, this is found before the C library's mkfifo when the shared library
// calls it. The hook runs on the calling thread before the pipe exists.
extern "C" int mkfifo(const char *path, mode_t mode) {
    using Fn = int (*)(const char *, mode_t);
    // RTLD_NEXT looks past this definition, so the call below reaches the real function instead of
    // recursing. The static makes the lookup happen once, even with several threads.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "mkfifo"));
    ++g_mkfifo_calls;
    if (g_before_mkfifo) g_before_mkfifo(path);
    return real(path, mode);
}

// The monotonic clock as the library sees it, moved on by a test: a set that
// has run for weeks.
static std::atomic<std::int64_t> g_monotonic_shift_ns{0};

// With 64-bit time on a 32-bit build the call below is the 64-bit one.
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
static constexpr const char *kRealClock = "__clock_gettime64";
#else
static constexpr const char *kRealClock = "clock_gettime";
#endif

extern "C" int clock_gettime(clockid_t clock, struct timespec *ts) {
    using Fn = int (*)(clockid_t, struct timespec *);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, kRealClock));
    int r = real(clock, ts);
    // One load serves both the test and the sum, so a shift changed by another thread cannot be
    // half applied.
    const std::int64_t shift = g_monotonic_shift_ns.load();
    if (r == 0 && clock == CLOCK_MONOTONIC && shift != 0) {
        // Adding in whole nanoseconds carries into the seconds: 5 s 900000000 ns shifted by
        // 200000000 gives 6100000000, which splits into 6 s and 100000000 ns. The split needs a
        // sum that is not negative, or tv_nsec would be negative too.
        const std::int64_t ns = static_cast<std::int64_t>(ts->tv_sec) * 1000000000 + ts->tv_nsec + shift;
        ts->tv_sec = static_cast<time_t>(ns / 1000000000);
        ts->tv_nsec = static_cast<long>(ns % 1000000000);
    }
    return r;
}

namespace {

// The default result 0 is none of the answers expected in these tests (60, -1, -4, -5), so a call
// that never stored its result cannot pass.
struct Call {
    int result = 0;
    int tid = 0;
    double seconds = 0;
};

// qor_wd_reg from a thread of its own, so that its thread id is known.
Call reg_in_thread(const char *name) {
    Call call;
    // The lambda writes into the local by reference. The join before the return makes that valid
    // and ensures the thread has ended when the caller looks at the result.
    std::thread t([&] {
        call.tid = static_cast<int>(syscall(SYS_gettid));
        const auto start = Clock::now();
        call.result = qor_wd_reg(name);
        call.seconds = seconds_since(start);
    });
    t.join();
    return call;
}

// Each test gets a directory of its own, and the two variables point the library into it. They
// change from test to test, so the tests count on the library reading them at registration. The
// members are public because the plant functions in the tables below work on the fixture from
// outside.
class ClientTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        fifo = dir.at("f");
        setenv("QOR_WD_FIFO", fifo.c_str(), 1);
        setenv("QOR_WD_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override {
        // The hook may have captured this fixture, so it must not outlive it.
        g_before_mkfifo = nullptr;
        if (reader >= 0) close(reader);
        unsetenv("QOR_WD_FIFO");
        unsetenv("QOR_WD_DIR");
    }

    // Plays the daemon: a pipe of ours, held open for reading and writing.
    void open_daemon_side(const std::string &path) {
        ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
        // Opening a pipe for both directions does not wait for a peer on Linux, and it gives the
        // library a reader to find. Since this descriptor is also a writer, a read of the empty
        // pipe would block without O_NONBLOCK.
        reader = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }

    // Everything waiting in the daemon side's pipe.
    std::string pending() {
        char buf[4096];
        // Reading consumes the bytes, so a second call sees only what came later. An empty pipe
        // gives -1 and thus an empty string. The buffer is ample for the one or two 60-byte
        // records the tests leave here.
        ssize_t got = read(reader, buf, sizeof buf);
        return got > 0 ? std::string(buf, static_cast<std::size_t>(got)) : std::string();
    }

    std::string own_fifo(int tid) const { return dir.at("proc_" + std::to_string(tid) + "_fifo"); }

    TempDir dir;
    std::string fifo;
    // -1 means not open. Whoever closes it early must set it back, or TearDown would close the
    // number a second time.
    int reader = -1;
};

// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
void put_le32(std::uint8_t *at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST_F(ClientTest, RecordMatchesTheWireLayoutByteForByte) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "every target of the set is little-endian");
    open_daemon_side(fifo);
    // Twenty characters go in, but the name field holds 15 and a NUL, so "pqrst" must be cut off.
    Call call = reg_in_thread("abcdefghijklmnopqrst");
    ASSERT_EQ(60, call.result);

    // command 0 | pid | tid | 15 characters of the name, NUL | path, zero-padded
    std::uint8_t expected[60] = {
        0x00, 0x00, 0x00, 0x00,  // register
        0,    0,    0,    0,     // pid
        0,    0,    0,    0,     // tid
        'a',  'b',  'c',  'd',  'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 0x00,
        0,    0,    0,    0,    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // path
        0,    0,    0,    0,    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    };
    static_assert(sizeof expected == 60, "the record is 60 bytes");
    put_le32(expected + 4, static_cast<std::uint32_t>(getpid()));
    put_le32(expected + 8, static_cast<std::uint32_t>(call.tid));
    const std::string path = own_fifo(call.tid);
    // The path field is 32 bytes including its NUL, so 31 characters is the longest that fits.
    ASSERT_LT(path.size(), 32u);
    // The path starts at 28, after three 4-byte numbers and the 16-byte name. The bytes behind it
    // stay zero here, so leftover memory in the library's padding would show as a difference.
    std::memcpy(expected + 28, path.data(), path.size());

    const std::string got = pending();
    ASSERT_EQ(60u, got.size()) << "exactly one record";
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(expected[i], static_cast<std::uint8_t>(got[i])) << "byte " << i;
    }
}

TEST_F(ClientTest, TwoThreadsSendSameProcessDifferentThreads) {
    open_daemon_side(fifo);
    Call first = reg_in_thread("one");
    Call second = reg_in_thread("two");
    ASSERT_EQ(60, first.result);
    ASSERT_EQ(60, second.result);
    const std::string got = pending();
    ASSERT_EQ(120u, got.size());
    // The second record starts at byte 60, so its pid is at 64, its tid at 68 and its path at 88,
    // against 4, 8 and 28 in the first.
    EXPECT_EQ(0, std::memcmp(got.data() + 4, got.data() + 64, 4)) << "same pid";
    EXPECT_NE(0, std::memcmp(got.data() + 8, got.data() + 68, 4)) << "different tids";
    EXPECT_EQ(own_fifo(first.tid), std::string(got.data() + 28));
    EXPECT_EQ(own_fifo(second.tid), std::string(got.data() + 88));
}

// What stands at the daemon's pipe path, and what the caller gets.
struct RefusedCase {
    const char *name;
    int expected;
    // Prepares the path; returns what must stay untouched (may be empty).
    std::function<std::string(ClientTest &)> plant;
};
// GoogleTest calls this to show the parameter in its output; without it a row would be printed as
// raw bytes.
void PrintTo(const RefusedCase &row, std::ostream *os) { *os << row.name; }

class ClientRefusal : public ClientTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ClientRefusal, AnswersTheCodeAndTouchesNothing) {
    const RefusedCase &c = GetParam();
    std::string victim = c.plant(*this);
    const std::string before = victim.empty() ? "" : read_file(victim);
    struct stat st_before {};
    // lstat describes the thing at the path itself, so replacing it by a link would show up as a
    // changed mode.
    if (!victim.empty()) lstat(victim.c_str(), &st_before);

    Call call = reg_in_thread(c.expected == -1 ? nullptr : "refused");
    EXPECT_EQ(c.expected, call.result);
    // A refusal has to come at once; the retry of about a second is only for a pipe that nobody
    // reads yet.
    EXPECT_LT(call.seconds, 1.0);
    if (!victim.empty()) {
        struct stat st_after {};
        ASSERT_EQ(0, lstat(victim.c_str(), &st_after));
        EXPECT_EQ(before, read_file(victim));
        EXPECT_EQ(st_before.st_mode, st_after.st_mode);
        EXPECT_EQ(st_before.st_size, st_after.st_size);
    }
    if (reader >= 0) {
        EXPECT_EQ("", pending()) << "nothing may arrive";
    }
}

const RefusedCase kRefused[] = {
    {"NullName", -1,
     [](ClientTest &t) {
         t.open_daemon_side(t.fifo);
         return std::string();
     }},
    {"NoFifo", -4, [](ClientTest &) { return std::string(); }},
    {"RegularFile", -4, [](ClientTest &t) { return plant_file(t.fifo); }},
    {"SymlinkToRegularFile", -4,
     [](ClientTest &t) {
         std::string target = plant_file(t.dir.at("target"));
         symlink(target.c_str(), t.fifo.c_str());
         return target;
     }},
    {"SymlinkToReadFifo", -4,
     [](ClientTest &t) {
         std::string target = t.dir.at("real");
         // The link leads to a pipe of ours that has a reader, so only the link itself can be the
         // reason for -4.
         t.open_daemon_side(target);
         symlink(target.c_str(), t.fifo.c_str());
         return std::string();
     }},
    {"FifoOfAnotherUser", -4,
     [](ClientTest &t) {
         t.open_daemon_side(t.fifo);
         // Ownership is all that sets this pipe apart from one that works. Giving it away needs
         // root.
         EXPECT_EQ(0, chown(t.fifo.c_str(), 4242, 4242));
         return std::string();
     }},
    {"OwnPipePathTooLong", -1,
     [](ClientTest &t) {
         t.open_daemon_side(t.fifo);
         std::string deep = t.dir.at("a-directory-name-long-enough");
         mkdir(deep.c_str(), 0700);
         setenv("QOR_WD_DIR", deep.c_str(), 1);
         return std::string();
     }},
};

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ClientRefusal, ::testing::ValuesIn(kRefused),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(ClientTest, StaleFifoIsRetriedForAboutASecond) {
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    Call call = reg_in_thread("early");
    EXPECT_EQ(-4, call.result);
    EXPECT_GT(call.seconds, 0.8) << "a daemon still starting gets its second";
    EXPECT_LT(call.seconds, 3.0) << "but no caller hangs on a pipe nobody reads";
}

// Half a second before milliseconds of uptime pass 2^31 (24.8 days): the
// second of patience still lasts a second.
TEST_F(ClientTest, RetryWindowSurvivesTheMillisecondCountPassing31Bits) {
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    struct timespec now;
    ASSERT_EQ(0, clock_gettime(CLOCK_MONOTONIC, &now));
    // 2147483647 - 500 = 2147483147 ms, or 2147483147000000 ns. The 64-bit cast keeps the product
    // from overflowing an int.
    const std::int64_t target_ns = (std::int64_t{INT32_MAX} - 500) * 1000000;
    // The shift is the distance from the present reading to the target. It is negative on a
    // machine that has been up longer than that, yet the shifted clock still reads the target.
    g_monotonic_shift_ns = target_ns - (static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
    Call call = reg_in_thread("uptime");
    // The shift acts on the whole process and TearDown does not reset it, so it ends here, before
    // the checks.
    g_monotonic_shift_ns = 0;
    EXPECT_EQ(-4, call.result);
    EXPECT_GT(call.seconds, 0.8);
    EXPECT_LT(call.seconds, 3.0);
}

TEST_F(ClientTest, DaemonOpeningDuringTheRetryIsReached) {
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::thread late_daemon([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // This thread sets the fixture's reader, so it must be joined before pending() uses it,
        // and before TearDown closes it.
        reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    });
    Call call = reg_in_thread("late");
    late_daemon.join();
    EXPECT_EQ(60, call.result);
    EXPECT_EQ(60u, pending().size());
}

TEST_F(ClientTest, FullPipeFailsAtOnceInsteadOfBlocking) {
    open_daemon_side(fifo);
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    char chunk[512] = {};
    while (write(writer, chunk, sizeof chunk) > 0) {}
    // A non-blocking write of up to PIPE_BUF bytes goes in whole or not at all, so the 512-byte
    // writes can stop with some room left. Single bytes use it up. Closing the writer loses
    // nothing, since the reader keeps the pipe alive.
    while (write(writer, chunk, 1) > 0) {}
    close(writer);
    Call call = reg_in_thread("full");
    EXPECT_EQ(-5, call.result);
    EXPECT_LT(call.seconds, 1.0);
}

// The daemon dies between the open and the write: the write fails with EPIPE
// and the caller lives on, with no SIGPIPE left pending and its mask as before.
TEST_F(ClientTest, DaemonGoneBeforeTheWriteGivesMinus5NotSigpipe) {
    open_daemon_side(fifo);
    // With the default action a stray SIGPIPE ends the whole test program; an inherited "ignore"
    // would hide it.
    signal(SIGPIPE, SIG_DFL);
    g_before_mkfifo = [this](const char *path) {
        // Only the thread's own pipe has "proc_" in its path. Closing the sole reader at that
        // point leaves the library with a pipe it has opened but can no longer write to.
        if (std::strstr(path, "proc_") != nullptr && reader >= 0) {
            close(reader);
            reader = -1;
        }
    };
    const int calls_before = g_mkfifo_calls;
    Call call;
    sigset_t mask_in_thread;
    sigset_t pending_in_thread;
    // The mask and the signals pending for a thread can be read only from that thread, so
    // reg_in_thread does not serve here.
    std::thread t([&] {
        call.result = qor_wd_reg("orphan");
        pthread_sigmask(SIG_SETMASK, nullptr, &mask_in_thread);
        sigpending(&pending_in_thread);
    });
    t.join();
    ASSERT_GT(g_mkfifo_calls, calls_before) << "the seam was not reached";
    EXPECT_EQ(-5, call.result);
    EXPECT_FALSE(sigismember(&mask_in_thread, SIGPIPE));
    EXPECT_FALSE(sigismember(&pending_in_thread, SIGPIPE));
}

// Finds the descriptor of this process that is open on path.
int descriptor_on(const std::string &path) {
    for (int fd = 0; fd < 1024; ++fd) {
        char link[64];
        char target[256];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) return fd;
    }
    return -1;
}

TEST_F(ClientTest, OwnPipeIsPrivateOwnedAndCloseOnExec) {
    open_daemon_side(fifo);
    Call call;
    {
        // 0600 under this mask comes out as 0400, so the 0600 expected below cannot come from the
        // creation mode alone.
        UmaskScope strict(0277);  // would leave the pipe read-only for its owner
        call = reg_in_thread("own");
    }
    ASSERT_EQ(60, call.result);
    const std::string path = own_fifo(call.tid);
    struct stat st {};
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(geteuid(), st.st_uid);
    // The registering thread has already ended, but descriptors belong to the process, so the pipe
    // is still open.
    int fd = descriptor_on(path);
    ASSERT_GE(fd, 0) << "its descriptor stays open";
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

// Something planted at the thread's own pipe path: the registration still
// goes through and the planted thing is left as it was.
struct OwnPlant {
    const char *name;
    bool symlink;
};
void PrintTo(const OwnPlant &row, std::ostream *os) { *os << row.name; }

class OwnPipePlanted : public ClientTest, public ::testing::WithParamInterface<OwnPlant> {};

TEST_P(OwnPipePlanted, RegistrationGoesOnAndTargetIsUntouched) {
    open_daemon_side(fifo);
    const std::string target = dir.at("victim");
    plant_file(target);
    // The tid is only known inside the thread: plant from there, just before.
    Call call;
    std::thread t([&] {
        call.tid = static_cast<int>(syscall(SYS_gettid));
        const std::string path = own_fifo(call.tid);
        if (GetParam().symlink) {
            symlink(target.c_str(), path.c_str());
        } else {
            plant_file(path);
        }
        call.result = qor_wd_reg("planted");
    });
    t.join();
    EXPECT_EQ(60, call.result);
    EXPECT_EQ(60u, pending().size());
    // Through a link the harm would land on its target, so that is the file to check; otherwise it
    // is the planted file itself.
    const std::string planted = GetParam().symlink ? target : own_fifo(call.tid);
    EXPECT_EQ("keep me", read_file(planted));
    struct stat st {};
    ASSERT_EQ(0, stat(planted.c_str(), &st));
    // The library's own pipe is 0600, so a mode change applied to the planted file would be seen
    // here.
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_EQ(-1, descriptor_on(planted)) << "nothing planted is kept open";
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnPipePlanted,
                         ::testing::Values(OwnPlant{"RegularFile", false}, OwnPlant{"SymlinkToFile", true}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(ClientLibrary, ExportsOnlyItsTwoCalls) {
    qor_wd_dereg();  // does nothing, has no result
    FILE *nm = popen("nm -D --defined-only " WD_LIBRARY " 2>/dev/null", "r");
    ASSERT_NE(nullptr, nm);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        auto words = split_words(line);
        // nm prints address, type and name for a defined symbol; a line with any other number of
        // words is passed over.
        if (words.size() == 3) exported.insert(words[2]);
    }
    // Skips only if nm failed and listed nothing. A successful run with an empty list goes on to
    // the comparison and fails there.
    if (pclose(nm) != 0 && exported.empty()) GTEST_SKIP() << "nm is not available";
    EXPECT_EQ((std::set<std::string>{"qor_wd_dereg", "qor_wd_reg"}), exported);
}

}  // namespace
