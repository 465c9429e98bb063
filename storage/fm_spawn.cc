// Running an external program with its output sent to a file, waiting for
// it a bounded time.
//
// The program gets an argument vector and no shell, so no name or path can
// change what runs. Between fork and exec the child only redirects and
// execs (a multi-threaded parent's child may do nothing else safely).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/storage.h"
#include "storage/fm_internal.h"
#include "storage/fm_spawn.h"

namespace tvmw::fm {
namespace {

constexpr uint32_t kPollMs = 20;
constexpr uint32_t kKillGraceMs = 1000;
constexpr int kOutFlags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;

void print_time(const char *fmt) {
    char text[32] = "";
    time_t now = time(nullptr);
    struct tm tm_now;
    if (localtime_r(&now, &tm_now) != nullptr) (void)strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &tm_now);
    std::printf(fmt, text);
}

// In the child: only async-signal-safe calls.
[[noreturn]] void child(char *const *argv, const char *out) {
    if (out != nullptr) {
        int fd = open(out, kOutFlags, 0600);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(127);
        if (fd > STDERR_FILENO) (void)close(fd);
    }
    if (argv[0][0] == '/') {
        execv(argv[0], argv);
    } else {
        execvp(argv[0], argv);
    }
    _exit(127);
}

// Polls for the child's end for at most ms; true when it ended.
bool wait_end(pid_t pid, uint32_t ms, int *status, bool *failed, bool report) {
    const auto &plat = tvmw::platform::storage_platform();
    uint64_t start = plat.clock_ms();
    uint64_t next_report = start + 1000;
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG | WUNTRACED);
        if (r < 0 && errno != EINTR) {
            *failed = true;
            return false;
        }
        if (r == pid) return true;
        uint64_t now = plat.clock_ms();
        if (now - start >= ms) return false;
        if (report && now >= next_report) {
            print_time("Parent waiting for child at %s\n");
            next_report += 1000;
        }
        plat.sleep_ms(kPollMs);
    }
}

// Ends a child that outlived its time: asked first, then by force when it
// ignores the request or is stopped; reaped either way.
void end_late_child(pid_t pid) {
    int status = 0;
    bool failed = false;
    (void)kill(pid, SIGTERM);
    if (!wait_end(pid, kKillGraceMs, &status, &failed, false) || WIFSTOPPED(status)) {
        (void)kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
}

}  // namespace
}  // namespace tvmw::fm

extern "C" int32_t redirect_stdout(const char *ps_path) {
    if (ps_path == nullptr) return 0;
    // A fresh output every time, never through a link someone planted.
    int fd = open(ps_path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("error open output file.\n");
        return 1;
    }
    (void)dup2(fd, STDOUT_FILENO);  // both or nothing matters little: the output is best effort
    (void)dup2(fd, STDERR_FILENO);
    if (fd > STDERR_FILENO) (void)close(fd);
    return 0;
}

extern "C" int32_t fm_spawn_with_time_out(char *const *pps_argv, const char *ps_out, uint32_t ui4_secs) {
    using namespace tvmw::fm;
    if (pps_argv == nullptr || pps_argv[0] == nullptr || pps_argv[0][0] == '\0') return 1;
    std::fflush(stdout);
    print_time("Child process started at %s.\n");
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork error.\n");
        return 1;
    }
    if (pid == 0) child(pps_argv, ps_out);
    print_time("Child process continued at %s.\n");
    int status = 0;
    bool failed = false;
    if (wait_end(pid, ui4_secs * 1000u, &status, &failed, true)) {
        if (WIFEXITED(status)) {
            std::puts("Child ended normally.");
        } else if (WIFSIGNALED(status)) {
            std::puts("Child ended because of an uncaught signal.");
        } else if (WIFSTOPPED(status)) {
            std::puts("Child process has stopped.");
            // A stopped child is no longer of use: it is ended and reaped.
            (void)kill(pid, SIGKILL);
            (void)waitpid(pid, &status, 0);
        }
        std::fflush(stdout);
        return 0;
    }
    if (failed) {
        std::perror("waitpid error");
        return 1;
    }
    std::printf("%s Time out, killing it.\n", pps_argv[0]);
    std::fflush(stdout);
    end_late_child(pid);
    return 1;
}

namespace tvmw::fm {

int32_t spawn_and_wait_for(char *const *argv, int *status, uint32_t ui4_ms) {
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0' || status == nullptr) return FMR_ARG;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return FMR_CORE;
    if (pid == 0) child(argv, nullptr);
    int st = 0;
    bool failed = false;
    if (wait_end(pid, ui4_ms, &st, &failed, false) && !WIFSTOPPED(st)) {
        *status = st;
        return FMR_OK;
    }
    if (failed) return FMR_CORE;  // not our child any more: nothing to end
    end_late_child(pid);
    return 1;
}

}  // namespace tvmw::fm
