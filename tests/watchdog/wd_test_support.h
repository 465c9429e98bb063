// Shared pieces of the watchdog tests: a short private directory under /tmp,
// child processes (the daemon, the helper), polling with deadlines, and
// records built by hand.
#ifndef WD_TEST_SUPPORT_H
#define WD_TEST_SUPPORT_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace wdtest {

using Clock = std::chrono::steady_clock;

// Generous: the programs may run under qemu while eight test programs run.
constexpr double kDeadline = 30.0;

// A build of the daemon and its check period in seconds: the shipped wdogd,
// and its twin built for the tests with a short period. Tests that only need
// some period run the twin and scale their bounds from its period.
struct DaemonBuild {
    const char *program;
    double period;
};
constexpr DaemonBuild kShipped{WD_WDOGD, 3.0};
constexpr DaemonBuild kQuick{WD_WDOGD_QUICK, WD_QUICK_PERIOD_MS / 1000.0};

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename F>
bool eventually(F &&done, double seconds = kDeadline, int step_ms = 20) {
    const auto start = Clock::now();
    while (!done()) {
        if (seconds_since(start) > seconds) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    return true;
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string &path, const std::string &text, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd >= 0) {
        if (write(fd, text.data(), text.size()) < 0) {
            perror("write");
        }
        fchmod(fd, mode);
        close(fd);
    }
}

// A file that a test must find unchanged afterwards; answers its path.
inline std::string plant_file(const std::string &path) {
    write_file(path, "keep me", 0644);
    return path;
}

inline int count_of(const std::string &text, const std::string &needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

inline std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : saved_(umask(mask)) {}
    ~UmaskScope() { umask(saved_); }
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;

private:
    mode_t saved_;
};

// Kept short: the per-thread pipe "<dir>/proc_<tid>_fifo" has 31 characters.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/wXXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        // rm, not readdir: 32-bit directory reads fail on ext4 under qemu-user.
        // Again when a just-killed reboot program still wrote a file meanwhile,
        // or when the child hung: under qemu-user a forked child now and then
        // stays stuck on a lock before it starts rm.
        for (int attempt = 0; !path_.empty() && attempt < 20; ++attempt) {
            const char *argv[] = {"/bin/rm", "-rf", path_.c_str(), nullptr};
            pid_t pid;
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) == 0) {
                if (!eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10.0)) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            }
            if (access(path_.c_str(), F_OK) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string at(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A child process with stdout and stderr appended to a file and, when it
// talks, its stdin and descriptor 3 connected to this object.
class Process {
public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process() {
        kill_and_reap();
        if (to_child_ >= 0) close(to_child_);
        if (from_child_ >= 0) close(from_child_);
    }

    // emulate: start the program behind this build's emulator (our own 32-bit
    // programs in the 32-bit run).
    bool start(std::vector<std::string> argv, const std::vector<std::string> &env_overrides,
               const std::string &out_path, bool talk, bool emulate = true) {
        if (emulate) {
            auto prefix = split_words(WD_EMULATOR);
            argv.insert(argv.begin(), prefix.begin(), prefix.end());
        }
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("QOR_WD_", 0) != 0) env.push_back(entry);
        }
        env.insert(env.end(), env_overrides.begin(), env_overrides.end());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int in[2] = {-1, -1};
        int back[2] = {-1, -1};
        if (talk) {
            if (pipe2(in, O_CLOEXEC) != 0 || pipe2(back, O_CLOEXEC) != 0) return false;
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
            posix_spawn_file_actions_adddup2(&actions, back[1], 3);
        }
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<char *> envp;
        for (auto &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // A group of its own, so that ending it also ends what it started (the
        // daemon's reboot program).
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        int err = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (talk) {
            close(in[0]);
            close(back[1]);
            to_child_ = in[1];
            from_child_ = back[0];
        }
        if (err != 0) pid_ = -1;
        return err == 0;
    }

    pid_t pid() const { return pid_; }

    // Sends one command line and returns the reply line ("" on time-out).
    std::string ask(const std::string &command) {
        std::string line = command + "\n";
        if (write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return "";
        }
        std::string reply;
        const auto start = Clock::now();
        while (seconds_since(start) < kDeadline) {
            struct pollfd p = {from_child_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(from_child_, &c, 1) != 1) break;
            if (c == '\n') return reply;
            reply += c;
        }
        return "";
    }

    // The group, and the child itself: under qemu-user a spawned child may
    // not have made its group yet (the emulated spawn does not wait for it).
    void kill_only() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
        }
    }

    void kill_and_reap() {
        if (pid_ > 0) {
            kill_only();
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // The wait status once the process has ended, or -1 at the deadline.
    int wait_exit(double seconds = kDeadline) {
        int status = -1;
        bool ended = eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        if (!ended) return -1;
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
};

// The daemon in its own directory: pipe "f", its output in "out", and a
// stand-in reboot program that logs each run ("run", or "early" when the
// daemon's message had not reached the output yet) and the descriptors it
// inherited.
class Daemon {
public:
    explicit Daemon(const TempDir &dir)
        : fifo(dir.at("f")),
          reboot(dir.at("reboot.sh")),
          reboot_log(dir.at("reboot.log")),
          reboot_fds(dir.at("reboot.fds")),
          out(dir.at("out")) {
        write_file(reboot,
                   "#!/bin/sh\n"
                   "ls -l /proc/$$/fd >> " +
                       reboot_fds +
                       "\n"
                       "if grep -q 'does not exist, reboot' " +
                       out + "; then echo run; else echo early; fi >> " + reboot_log + "\n",
                   0700);
    }

    // Starts the daemon; with wait_open, returns once it has opened its pipe.
    bool start(const std::string &program = kQuick.program, bool emulate = true, bool wait_open = true,
               const std::string &reboot_program = "") {
        const std::string &rb = reboot_program.empty() ? reboot : reboot_program;
        if (!process.start({program, "-f", fifo, "-r", rb}, env, out, false, emulate)) return false;
        return !wait_open || wait_for("{WatchDog}WD Fifo is opened!\n");
    }

    std::string output() const { return read_file(out); }
    int reboot_runs() const { return count_of(read_file(reboot_log), "run\n"); }

    bool wait_for(const std::string &needle, int count = 1, double seconds = kDeadline) const {
        return eventually([&] { return count_of(output(), needle) >= count; }, seconds);
    }

    // Returns once the daemon has read every record written so far (its pipe
    // holds no byte): records still in the pipe when their threads end are
    // taken only after a check that may run the reboot program for threads
    // already gone.
    bool wait_read_all(double seconds = kDeadline, int step_ms = 20) const {
        int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        bool ok = eventually(
            [&] {
                int pending = -1;
                return ioctl(fd, FIONREAD, &pending) == 0 && pending == 0;
            },
            seconds, step_ms);
        close(fd);
        return ok;
    }

    const std::string fifo;
    // "NAME=value" given to the daemon besides the test's environment.
    std::vector<std::string> env;
    const std::string reboot;
    const std::string reboot_log;
    const std::string reboot_fds;
    const std::string out;
    Process process;
};

// A watched process that registers threads on command (see wd_helper.c).
class Helper {
public:
    struct Registration {
        int result = 0;
        int pid = 0;
        int tid = 0;
    };

    bool start(const TempDir &dir, const std::string &fifo) {
        return process.start({WD_HELPER}, {"QOR_WD_FIFO=" + fifo, "QOR_WD_DIR=" + dir.path()}, dir.at("helper.out"),
                             true);
    }

    Registration ask_registration(const std::string &command) {
        Registration r;
        if (std::sscanf(process.ask(command).c_str(), "ok %d %d %d", &r.result, &r.pid, &r.tid) != 3) {
            r.result = 0;
        }
        return r;
    }
    Registration reg(const std::string &name) { return ask_registration("reg " + name); }
    Registration spawn(const std::string &name) { return ask_registration("spawn " + name); }
    bool end(int k) { return process.ask("end " + std::to_string(k)) == "ended " + std::to_string(k); }

    Process process;
};

using Wire = std::array<std::uint8_t, 60>;

// A record laid out by hand; name and path are copied as given, cut to their
// fields, so that a test can leave out the terminator.
inline Wire record(std::uint32_t command, std::int32_t pid, std::int32_t tid, const std::string &name,
                   const std::string &path) {
    Wire w{};
    std::memcpy(&w[0], &command, 4);
    std::memcpy(&w[4], &pid, 4);
    std::memcpy(&w[8], &tid, 4);
    std::memcpy(&w[12], name.data(), std::min<std::size_t>(name.size(), 16));
    std::memcpy(&w[28], path.data(), std::min<std::size_t>(path.size(), 32));
    return w;
}

// One write, as a client makes it.
inline bool write_bytes(const std::string &fifo, const void *bytes, std::size_t size) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, bytes, size) == static_cast<ssize_t>(size);
    close(fd);
    return ok;
}

inline std::string gone(const std::string &name) {
    return "{WatchDog}process " + name + " does not exist, reboot!!!\n";
}

// A daemon in a directory of its own and a helper that talks to it.
class DaemonTest : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    void start_all(const DaemonBuild &build = kQuick) {
        ASSERT_TRUE(daemon.start(build.program));
        ASSERT_TRUE(helper.start(dir, daemon.fifo));
    }

    // Registers through the helper, ends the helper and reaps it.
    void register_and_kill(const std::string &name) {
        ASSERT_EQ(60, helper.reg(name).result);
        helper.process.kill_and_reap();
    }

    TempDir dir;
    Daemon daemon{dir};
    Helper helper;
};

}  // namespace wdtest

#endif  // WD_TEST_SUPPORT_H
