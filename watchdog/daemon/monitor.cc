#include "monitor.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include "reboot.h"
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
        make_fifo(path);
        int fd = open_fifo(path, O_RDWR, geteuid(), geteuid());
        if (fd >= 0) {
            return fd;
        }
        std::printf("{WatchDog}Open %s failed(%d)!\n", path, fd);
        sleep_period();
    }
}

class Monitor {
public:
    explicit Monitor(const MonitorConfig &config) : config_(config) {}

    [[noreturn]] void run() {
        fd_ = open_fifo_when_possible(config_.ps_fifo);
        std::puts("{WatchDog}WD Fifo is opened!");
        for (;;) {
            wait_and_receive();
            check_all();
        }
    }

private:
    void wait_and_receive() {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd_, &readable);
        struct timeval timeout = {static_cast<time_t>(kPeriodMs / 1000),
                                  static_cast<suseconds_t>((kPeriodMs % 1000) * 1000)};
        int ready = select(fd_ + 1, &readable, nullptr, nullptr, &timeout);
        if (ready < 0) {
            int err = errno;
            std::printf("{WatchDog}select error(%d, %s)\n", ready, std::strerror(err));
            if (err != EINTR) {
                sleep_period();
            }
        } else if (ready > 0) {
            receive();
        }
    }

    // Clients write whole records atomically, so the pipe holds a multiple of
    // the record size unless someone wrote something else; then nothing in it
    // can be trusted to start at a record boundary and it is emptied.
    void receive() {
        int pending = 0;
        if (ioctl(fd_, FIONREAD, &pending) == 0 && pending % static_cast<int>(kRecordSize) != 0) {
            std::printf("{WatchDog}read fifo error(%d)\n", drain());
            return;
        }
        std::uint8_t wire[kRecordSize];
        ssize_t got = read(fd_, wire, sizeof wire);
        if (got == static_cast<ssize_t>(sizeof wire)) {
            handle(wire);
        } else if (got == 0) {
            std::puts("{WatchDog}read fifo length 0");
        } else if (got > 0 || (errno != EAGAIN && errno != EINTR)) {
            std::printf("{WatchDog}read fifo error(%d)\n", static_cast<int>(got));
            drain();
        }
    }

    void handle(const std::uint8_t (&wire)[kRecordSize]) {
        Record rec;
        if (!decode(wire, &rec)) {
            std::printf("{WatchDog}bad record(%u, %d, %d) dropped\n", static_cast<unsigned>(rec.ui4_command),
                        static_cast<int>(rec.i4_pid), static_cast<int>(rec.i4_tid));
            drain();
            return;
        }
        if (rec.ui4_command == kRegister) {
            if (!watched_.add(rec.i4_pid, rec.i4_tid, rec.s_name)) {
                std::puts("{WatchDog}can't alloc WD object!");
            }
        } else if (rec.ui4_command == kDeregister) {
            watched_.remove_newest_of(rec.i4_pid);
        }
    }

    int drain() {
        char sink[4096];
        int total = 0;
        ssize_t got;
        while ((got = read(fd_, sink, sizeof sink)) > 0) {
            total += static_cast<int>(got);
        }
        return total;
    }

    void check_all() {
        watched_.for_each([this](const Watched &w) {
            if (!thread_gone(w.i4_pid, w.i4_tid)) {
                return;
            }
            std::printf("{WatchDog}process %s does not exist, reboot!!!\n", w.s_name);
            std::fflush(stdout);
            if (run_reboot(config_.ps_reboot) == RebootRun::kMissing) {
                std::exit(0);
            }
        });
    }

    const MonitorConfig config_;
    int fd_ = -1;
    WatchList watched_;
};

}  // namespace

void monitor_run(const MonitorConfig &config) {
    std::printf("{WatchDog}%s\n", "qor_wd_thread");
    pthread_detach(pthread_self());
    Monitor(config).run();
}

}  // namespace qor_wd
