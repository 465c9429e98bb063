// The system tick thread "drv_tick", the tick period and the fine tick.
#include <fcntl.h>
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "os/os_internal.h"
#include "os/os_seams.h"
#include "platform/rmmgr.h"

namespace tvmw::os {
namespace {

namespace pf = tvmw::platform;

std::atomic<bool> g_manual{false};
std::atomic<int> g_tick_fd{-1};

// Ticks of the down-counter of the alternative tick source per system tick.
constexpr uint32_t kDownCountsPerTick = 1350000u;

void sleep_ms(uint32_t ui4_ms) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ui4_ms / 1000u);
    ts.tv_nsec = static_cast<long>(ui4_ms % 1000u) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

int rmmgr_fd() {
    int fd = g_tick_fd.load();
    if (fd >= 0) return fd;
    fd = pf::dev_open(pf::kRmmgrPath, O_RDWR);
    if (fd < 0) return -1;
    int expected = -1;
    if (!g_tick_fd.compare_exchange_strong(expected, fd)) {
        pf::dev_close(fd);
        return expected;
    }
    return fd;
}

clock_t read_clock() {
    seam::count(seam::Count::kTickRound);
    int64_t v = 0;
    if (seam::value(seam::Value::kTickClock, &v)) return static_cast<clock_t>(v);
    struct tms buf;
    return times(&buf);
}

// Where "drv_tick" stands: the clock reading whose ticks have been counted
// and the ticks of it still to give. Kept here, not on the thread's stack: a
// timer callback that ends the thread leaves them to the successor, which
// gives the rest of that round and then counts from the same reading, so the
// time the callback took and its successor's start are caught up instead of
// lost. The tick thread's alone (a successor starts once its predecessor
// has stopped working on them).
struct TickState {
    bool b_read = false;
    clock_t last = 0;
    uint64_t owed = 0;
};
TickState g_tick;

void tick_main() {
    uint32_t period = x_os_drv_get_tick_period();
    if (period >= 1000) {
        std::fputs("\n\nWARNING!!! ui4_res no less than 1000, which will cause nanosleep failed.\n", stdout);
    }
    TickState &ts = g_tick;
    if (!ts.b_read) {
        ts.last = read_clock();
        ts.b_read = true;
    }
    for (;;) {
        // Ticks missed while the thread was late are caught up one by one;
        // each is counted as given before its timers run, so the one whose
        // callback ended a predecessor is not given twice.
        while (ts.owed > 0) {
            --ts.owed;
            x_os_drv_tick();
        }
        sleep_ms(period);
        clock_t now = read_clock();
        uint64_t elapsed = clock_ticks_between(ts.last, now);
        ts.last = now;
        if (!g_manual.load(std::memory_order_relaxed)) ts.owed = elapsed;
    }
}

bool g_tick_started = false;  // under the start-up lock of x_rtos_init

}  // namespace

#ifdef TVMW_TEST_SEAMS
void drv_tick_set_manual(bool b_manual) { g_manual.store(b_manual); }
#endif

uint64_t clock_ticks_between(clock_t last, clock_t now) {
    using Unsigned = std::make_unsigned_t<clock_t>;
    return static_cast<Unsigned>(static_cast<Unsigned>(now) - static_cast<Unsigned>(last));
}

int32_t drv_tick_start() {
    if (g_tick_started) return OSR_OK;
    // Hosts' tests drive time themselves (the widget test kit sets this
    // before start-up); nothing else reads it.
    const char *ps_manual = std::getenv("TVMW_MANUAL_TICK");
    if (ps_manual != nullptr && std::strcmp(ps_manual, "1") == 0) g_manual.store(true);
    manual_time_start();
    rmmgr_fd();
    // Timer callbacks run here: one that ends the thread (pthread_exit,
    // x_os_drv_thread_exit) hands the tick on to a successor, so the timers
    // keep firing.
    X_OS_DRV_THREAD_ID_T id;
    int32_t r = drv_thread_create_lasting(&id, "drv_tick", 0, tick_main);
    if (r == OSR_OK) g_tick_started = true;
    return r;
}

}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" {

uint32_t x_os_drv_get_tick_period(void) {
    long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0) hz = 100;
    return static_cast<uint32_t>(1000 / hz);
}

uint32_t x_os_drv_get_fine_tick(void) {
    int fd = rmmgr_fd();
    uint32_t value = 0;
    if (fd >= 0) tvmw::platform::dev_ioctl(fd, tvmw::platform::kRmmgrFineTick, &value);
    return value;
}

void x_os_drv_set_timestamp(uint32_t ui4_a, uint32_t ui4_b) {
    (void)ui4_a;
    (void)ui4_b;
}

void *os_drv_timer_thread(void *pv_arg) {
    (void)pv_arg;
    namespace pf = tvmw::platform;
    int fd = pf::dev_open(pf::kRmmgrPath, O_RDWR);
    if (fd < 0) return nullptr;
    uint32_t ref = 0;
    pf::dev_ioctl(fd, pf::kRmmgrDownCounter, &ref);
    for (;;) {
        usleep(1);
        uint32_t now = 0;
        pf::dev_ioctl(fd, pf::kRmmgrDownCounter, &now);
        // A down-counter: unsigned difference survives one wrap. The
        // reference moves by whole ticks only, so the part of a tick that has
        // passed is kept for the next round instead of being lost.
        uint32_t ticks = (ref - now) / kDownCountsPerTick;
        ref -= ticks * kDownCountsPerTick;
        while (ticks-- > 0) x_os_drv_tick();
    }
}

}  // extern "C"
