#include "monitor.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/select.h>
#include <unistd.h>

#include "reboot.h"
#include "record_stream.h"
#include "thread_state.h"
#include "watch_list.h"
#include "wd_fifo.h"
#include "wd_record.h"

namespace qor_wd {
namespace {

// The check period: 3 seconds. Only the tests' twin of the daemon is built
// with another (QOR_WD_PERIOD_MS), so that their waits for a check are short.
#ifndef QOR_WD_PERIOD_MS
#define QOR_WD_PERIOD_MS 3000
#endif
constexpr long kPeriodMs = QOR_WD_PERIOD_MS;
static_assert(kPeriodMs > 0 && kPeriodMs <= 3000, "a period of at most 3 seconds");

void sleep_period() {
    struct timespec left = {static_cast<time_t>(kPeriodMs / 1000), (kPeriodMs % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

// Until the pipe can be opened (something else may stand at its path), the
// failure is reported once a period.
int open_fifo_when_possible(const char *path) {
    for (;;) {
        int fd = claim_fifo(path);
        if (fd >= 0) {
            return fd;
        }
        std::printf("{WatchDog}Open %s failed(%d)!\n", path, fd);
        sleep_period();
    }
}

// CLOCK_MONOTONIC in milliseconds.
std::int64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class Monitor final : private RecordStream::Sink {
public:
    explicit Monitor(const MonitorConfig &config) : config_(config) {}

    [[noreturn]] void run() {
        fd_ = open_fifo_when_possible(config_.ps_fifo);
        std::puts("{WatchDog}WD Fifo is opened!");
        // A client of another user cannot open the pipe and is answered -4
        // (QOR_WDR_NO_FIFO): said here, where a host developer looks first.
        std::printf("{WatchDog}%s: mode 0600, registrations of user %d only; others are refused (-4)\n",
                    config_.ps_fifo, static_cast<int>(geteuid()));
        for (;;) {
            wait_and_receive();
            // Once a wake-up, however many records it brought.
            check_all();
            report_dropped(nullptr);
        }
    }

private:
    void wait_and_receive() {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd_, &readable);
        struct timeval timeout = {static_cast<time_t>(kPeriodMs / 1000),
                                  static_cast<suseconds_t>((kPeriodMs % 1000) * 1000)};
        // Bytes kept from a wake-up that ended on its budget are decided as
        // soon as the pipe turns out empty, not at the next write.
        if (stream_.holding()) {
            timeout = {0, 0};
        }
        int ready = select(fd_ + 1, &readable, nullptr, nullptr, &timeout);
        if (ready < 0) {
            int err = errno;
            std::printf("{WatchDog}select error(%d, %s)\n", ready, std::strerror(err));
            if (err != EINTR) {
                sleep_period();
            }
        } else if (ready > 0) {
            receive();
        } else if (stream_.holding()) {
            stream_.drained(*this);
        }
    }

    // Takes what the pipe holds, at most a pipe's worth a wake-up so that a
    // flood does not hold off the check. The stream keeps what it cannot
    // decide yet until the next read or until the pipe is empty. A read that
    // got less than it asked for emptied the pipe: what is held is decided
    // then, before a record written after that read can join it.
    void receive() {
        std::size_t budget = kPipeBudget;
        for (;;) {
            const std::size_t room = stream_.space_size();
            ssize_t got = read(fd_, stream_.space(), room);
            if (got > 0) {
                stream_.received(static_cast<std::size_t>(got), *this);
                if (static_cast<std::size_t>(got) < room) {
                    stream_.drained(*this);
                }
                if (static_cast<std::size_t>(got) >= budget) {
                    return;  // the rest, with what is held, after the check
                }
                budget -= static_cast<std::size_t>(got);
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got == 0) {
                std::puts("{WatchDog}read fifo length 0");
            } else if (errno != EAGAIN) {
                std::printf("{WatchDog}read fifo error(%d)\n", static_cast<int>(got));
            }
            stream_.drained(*this);
            return;
        }
    }

    void take(const Record &rec) override {
        if (rec.ui4_command == kRegister) {
            if (!watched_.add(rec.i4_pid, rec.i4_tid, rec.s_name, thread_start(rec.i4_pid, rec.i4_tid))) {
                std::puts("{WatchDog}can't alloc WD object!");
            }
        } else if (rec.ui4_command == kDeregister) {
            watched_.remove_newest_of(rec.i4_pid);
        }
    }

    // Dropped bytes are reported by runs: one bad record as such, other
    // runs by their size. A writer of junk must not flood the console:
    // after a line, the next waits a period and counts all dropped since.
    void dropped(std::size_t n, const Record *bad) override {
        unreported_ += n;
        report_dropped(bad);
    }
    void report_dropped(const Record *bad) {
        if (unreported_ == 0 || (reported_at_ != 0 && now_ms() - reported_at_ < kPeriodMs)) {
            return;
        }
        if (bad != nullptr && unreported_ == kRecordSize) {
            std::printf("{WatchDog}bad record(%u, %d, %d) dropped\n", static_cast<unsigned>(bad->ui4_command),
                        static_cast<int>(bad->i4_pid), static_cast<int>(bad->i4_tid));
        } else {
            std::printf("{WatchDog}read fifo error(%d)\n", static_cast<int>(unreported_));
        }
        unreported_ = 0;
        reported_at_ = now_ms();
    }

    void check_all() {
        watched_.for_each([this](const Watched &w) {
            if (!thread_gone(w.i4_pid, w.i4_tid, w.ui8_start)) {
                return;
            }
            std::printf("{WatchDog}process %s does not exist, reboot!!!\n", w.s_name);
            std::fflush(stdout);
            if (run_reboot(config_.ps_reboot) == RebootRun::kMissing) {
                std::exit(0);
            }
        });
    }

    // A default pipe's capacity.
    static constexpr std::size_t kPipeBudget = 65536;

    const MonitorConfig config_;
    int fd_ = -1;
    WatchList watched_;
    RecordStream stream_;
    std::size_t unreported_ = 0;  // bytes dropped and not yet reported
    std::int64_t reported_at_ = 0;
};

}  // namespace

void monitor_run(const MonitorConfig &config) {
    std::printf("{WatchDog}%s\n", "qor_wd_thread");
    pthread_detach(pthread_self());
    Monitor(config).run();
}

}  // namespace qor_wd
