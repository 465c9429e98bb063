// libqor_watchdog: sends one registration record per call to the daemon's
// pipe. The library keeps no state; every call stands on its own.
#include "qor_watchdog.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "wd_fifo.h"
#include "wd_record.h"

namespace {

constexpr const char *kDaemonFifo = "/tmp/qor_wd_fifo";
constexpr const char *kOwnFifoDir = "/tmp";
// How long a caller waits for a daemon that has made its pipe but not yet
// opened it (its start-up), and how often it looks again meanwhile.
constexpr int64_t kOpenPatienceMs = 1000;
constexpr long kOpenRetryMs = 20;

const char *configured_path(const char *variable, const char *fallback) {
    const char *value = secure_getenv(variable);
    return (value != nullptr && value[0] == '/') ? value : fallback;
}

// 64 bits: a 32-bit long of milliseconds wraps after 24.8 days of uptime.
int64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Owned by root (the daemon on the set) or by the caller (a daemon started by
// the same user).
int open_daemon_fifo(const char *path) {
    const int64_t deadline = now_ms() + kOpenPatienceMs;
    for (;;) {
        int fd = qor_wd::open_fifo(path, O_WRONLY, 0, geteuid());
        if (fd >= 0 || errno != ENXIO || now_ms() >= deadline) {
            return fd;
        }
        struct timespec pause = {0, kOpenRetryMs * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

// The per-thread pipe nobody writes to: its descriptor stays open for the life
// of the process. Failing here does not stop the registration.
void open_own_fifo(const char *path) {
    if (qor_wd::make_fifo(path) == 0) {
        qor_wd::open_fifo(path, O_RDONLY, geteuid(), geteuid());
    }
}

// Keeps SIGPIPE from ending the host when the daemon goes away between the
// open and the write; a SIGPIPE raised by that write is taken back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SigpipeBlock(const SigpipeBlock &) = delete;
    SigpipeBlock &operator=(const SigpipeBlock &) = delete;

    void take_back() {
        if (was_pending_) {
            return;
        }
        struct timespec none = {0, 0};
        while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {}
    }

private:
    sigset_t pipe_;
    sigset_t saved_;
    bool was_pending_ = false;
};

bool write_record(int fd, const qor_wd::Record &rec) {
    std::uint8_t wire[qor_wd::kRecordSize];
    qor_wd::encode(rec, wire);
    SigpipeBlock block;
    ssize_t written;
    do {
        written = write(fd, wire, sizeof wire);
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE) {
        block.take_back();
    }
    return written == static_cast<ssize_t>(sizeof wire);
}

}  // namespace

extern "C" QOR_WD_API int32_t qor_wd_reg(const char *name) {
    if (name == nullptr) {
        return QOR_WDR_INV_ARG;
    }
    const auto pid = static_cast<std::int32_t>(getpid());
    const auto tid = static_cast<std::int32_t>(syscall(SYS_gettid));
    char own_path[qor_wd::kPathSize];
    int len = std::snprintf(own_path, sizeof own_path, "%s/proc_%d_fifo", configured_path("QOR_WD_DIR", kOwnFifoDir),
                            static_cast<int>(tid));
    qor_wd::Record rec;
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof own_path ||
        !qor_wd::make_record(qor_wd::kRegister, pid, tid, name, own_path, &rec)) {
        return QOR_WDR_INV_ARG;
    }

    int fd = open_daemon_fifo(configured_path("QOR_WD_FIFO", kDaemonFifo));
    if (fd < 0) {
        return QOR_WDR_NO_FIFO;
    }
    open_own_fifo(own_path);
    bool sent = write_record(fd, rec);
    close(fd);
    if (!sent) {
        return QOR_WDR_WRITE_ERR;
    }
    std::printf("{WatchDog}%s: process(%s) registered, pid = %d, tid=%d\n", "qor_wd_reg", name, static_cast<int>(pid),
                static_cast<int>(tid));
    return static_cast<std::int32_t>(qor_wd::kRecordSize);
}

extern "C" QOR_WD_API void qor_wd_dereg(void) {}
