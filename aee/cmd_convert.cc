// Standard-I/O bridge to the external application manager. The manager's
// input is framed into whole lines before anything looks at it, so a message
// split over several reads, or several messages in one read, each arrive
// whole and once. The process's own output and its console input travel
// through the bridge's pump thread (cmd_convert_io.cc), so the host thread
// that polls the bridge never blocks on a pipe it would have to drain.
//
// The reporting calls (cmd_convert_update_ap_status, _put_ap_ret_value,
// _send_cmd, _send_shtdn_signal) may come from any thread, also while the
// host ends the bridge: each counts itself in under the bridge's API lock,
// and cmd_convert_exit marks the bridge stopped under it, ends their waits
// and lets the last one out before it takes anything down. No lock is held
// while a message waits for the manager: a message the manager has not
// taken within the send timeout (a second) is dropped with
// CMD_CONVERT_NOT_TAKEN, and so is every message once the manager is gone.
#include <fcntl.h>
#include <pthread.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "aee/amp_internal.h"
#include "aee/cmd_convert_internal.h"
#include "aee/cmd_convert_io.h"
#include "x_cmd_convert.h"

namespace tvmw::aee {
namespace {

constexpr size_t kBufSize = 2048;  // command and line buffers: 2047 characters and a NUL
constexpr size_t kMaxLine = kBufSize - 1;
constexpr size_t kRxSize = 2 * kBufSize;  // manager input not yet handed out
constexpr size_t kReadChunk = 127;
constexpr long kSelectUs = 100 * 1000;

constexpr char kShutdownedMsg[] = ":dtv_app_qor,dtv_app_qor,:shutdowned=3rd_party\n";
constexpr const char *kStateWords[] = {"", "started", "resumed", "paused", "stopped"};
constexpr const char *kReportApps[] = {"menu", "navigator", "epg", "wzd", "mmp"};
constexpr const char *kCmdApps[] = {"menu", "navigator", "epg", "wzd", "mmp", "dtv"};
constexpr const char *kCmdOps[] = {"start", "stop", "pause", "resume"};

struct Bridge {
    char *pc_cmd = nullptr;  // the line handed to the host, kBufSize bytes
    bool b_cmd_ready = false;
    char *pc_rx = nullptr;  // kRxSize bytes of framed-but-not-handed-out input
    size_t z_rx = 0;
    bool b_rx_skip = false;  // dropping the rest of an overlong line
    int i4_real_in = -1;
    int i4_real_out = -1;
    int i4_real_err = -1;
    int i4_in_w = -1;  // write end of the new standard input
    int i4_out_r = -1;
    int i4_err_r = -1;
    int32_t i4_param = 0;
};

Bridge g_br;
// Running between a successful cmd_convert_init and cmd_convert_exit; set
// and cleared under g_api_mutex.
std::atomic<bool> g_running{false};
pthread_mutex_t g_api_mutex = PTHREAD_MUTEX_INITIALIZER;
// Reporting calls inside the bridge, under g_api_mutex; g_api_idle tells
// when the last one left.
int g_in_calls = 0;
pthread_cond_t g_api_idle = PTHREAD_COND_INITIALIZER;
// A thread is ending the bridge (under g_api_mutex); g_ended tells when it
// is done.
bool g_ending = false;
pthread_cond_t g_ended = PTHREAD_COND_INITIALIZER;

// Holds the API lock; running() tells whether the bridge is up meanwhile.
class ApiLock {
public:
    ApiLock() { pthread_mutex_lock(&g_api_mutex); }
    ~ApiLock() { pthread_mutex_unlock(&g_api_mutex); }
    ApiLock(const ApiLock &) = delete;
    ApiLock &operator=(const ApiLock &) = delete;
    bool running() const { return g_running.load(); }
};

// A reporting call inside the running bridge for its scope (without holding
// the API lock); running() is false when the bridge was not up.
class ApiCall {
public:
    ApiCall() {
        ApiLock api;
        in_ = api.running();
        if (in_) ++g_in_calls;
    }
    ~ApiCall() {
        if (!in_) return;
        ApiLock api;
        if (--g_in_calls == 0) pthread_cond_broadcast(&g_api_idle);
    }
    ApiCall(const ApiCall &) = delete;
    ApiCall &operator=(const ApiCall &) = delete;
    bool running() const { return in_; }

private:
    bool in_ = false;
};

std::atomic<uint32_t> g_send_timeout_ms{1000};

int64_t send_deadline() { return io::now_ns() + static_cast<int64_t>(g_send_timeout_ms.load()) * 1000000; }

// A message to the manager's real output: 0, or the call's answer when the
// manager did not take it.
int32_t to_manager(const char *pc, size_t z) {
    switch (io::send_from_host(io::Dest::kOut, pc, z, send_deadline())) {
    case io::Sent::kOk: return 0;
    case io::Sent::kStopped: return -1;  // the bridge is ending, as for a call after the end
    default: return CMD_CONVERT_NOT_TAKEN;
    }
}

// Shared with the shutdown waiter.
std::atomic<int32_t> g_shtdn_status{1};
pthread_mutex_t g_shtdn_mutex;
pthread_cond_t g_shtdn_cond;
bool g_shtdn_signalled = false;  // under g_shtdn_mutex
bool g_sync_made = false;
// The waiter's thread, under g_waiter_mutex.
pthread_mutex_t g_waiter_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_t g_waiter;
bool g_waiter_started = false;
std::atomic<uint32_t> g_shtdn_timeout_ms{10000};

void say(const char *ps_text) {
    std::fputs(ps_text, stdout);
    std::fflush(stdout);
}

void say_error(const char *ps_fct, int i4_line) {
    std::printf("\n Error in %s, %d\n", ps_fct, i4_line);
    std::fflush(stdout);
}

// Writes a text into the process's own standard input as one line.
void feed_console(std::string_view text) {
    if (!io::feed_console(text)) say_error(__func__, __LINE__);
}

void close_fd(int *pi4_fd) {
    if (*pi4_fd >= 0) close(*pi4_fd);
    *pi4_fd = -1;
}

// --- manager input ---------------------------------------------------------

// Hands out the next whole line when the host has none waiting. Lines longer
// than the command buffer are dropped whole: a cut message must neither be
// taken for the manager's command nor reach the console.
void promote() {
    while (!g_br.b_cmd_ready) {
        char *nl = static_cast<char *>(std::memchr(g_br.pc_rx, '\n', g_br.z_rx));
        if (nl == nullptr) return;
        size_t len = static_cast<size_t>(nl - g_br.pc_rx);
        if (len <= kMaxLine) {
            if (len == 0) {
                std::memcpy(g_br.pc_cmd, "\n", 2);
            } else {
                std::memcpy(g_br.pc_cmd, g_br.pc_rx, len);
                g_br.pc_cmd[len] = '\0';
            }
            g_br.b_cmd_ready = true;
        }
        g_br.z_rx -= len + 1;
        std::memmove(g_br.pc_rx, nl + 1, g_br.z_rx);
    }
}

// Start of the unfinished line at the end of the input.
size_t tail_start() {
    for (size_t i = g_br.z_rx; i > 0; --i) {
        if (g_br.pc_rx[i - 1] == '\n') return i;
    }
    return 0;
}

void take_input(const char *pc, size_t z) {
    for (size_t i = 0; i < z; ++i) {
        char c = pc[i];
        if (g_br.b_rx_skip) {
            if (c == '\n') g_br.b_rx_skip = false;
            continue;
        }
        g_br.pc_rx[g_br.z_rx++] = c;
        size_t tail = tail_start();
        if (c != '\n' && g_br.z_rx - tail > kMaxLine) {
            g_br.z_rx = tail;
            g_br.b_rx_skip = true;
        }
    }
}

void read_manager() {
    char buf[kReadChunk];
    size_t room = kRxSize - g_br.z_rx;
    ssize_t n = read(g_br.i4_real_in, buf, room < sizeof buf ? room : sizeof buf);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        // An unfinished last line is a fragment, not a message.
        g_br.z_rx = tail_start();
        g_br.b_rx_skip = false;
        close_fd(&g_br.i4_real_in);
        return;
    }
    take_input(buf, static_cast<size_t>(n));
}

// --- messages --------------------------------------------------------------

// Parses the waiting line; AMPR_* (AMPR_INV_ARG when no line waits).
int32_t parse_cmd(AMP_MSG_T **ppt_msg) {
    if (!g_br.b_cmd_ready) return AMPR_INV_ARG;
    return amp_parse_cmd(g_br.pc_cmd, ppt_msg);
}

// The waiting line parsed, freed with the holder.
struct ParsedCmd {
    AMP_MSG_T *pt_msg = nullptr;
    int32_t i4_result = parse_cmd(&pt_msg);
    ParsedCmd() = default;
    ParsedCmd(const ParsedCmd &) = delete;
    ParsedCmd &operator=(const ParsedCmd &) = delete;
    ~ParsedCmd() { amp_free(pt_msg); }
};

bool equals(const char *ps, std::string_view sv) { return ps != nullptr && sv == ps; }
bool starts_with(const char *ps, std::string_view sv) {
    return ps != nullptr && std::string_view(ps).substr(0, sv.size()) == sv;
}

template <size_t N>
int32_t index_of(const char *const (&tbl)[N], const char *ps) {
    for (size_t i = 0; i < N; ++i) {
        if (equals(ps, tbl[i])) return static_cast<int32_t>(i);
    }
    return -1;
}

// A decimal number, whole text; false otherwise.
bool parse_decimal(const char *ps, int32_t *pi4_out) {
    if (ps == nullptr || *ps == '\0') return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(ps, &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *pi4_out = static_cast<int32_t>(v);
    return true;
}

int32_t classify(const AMP_MSG_T *pt_msg) {
    const AMP_PARAM_T *item = amp_first_item(pt_msg);
    if (item == nullptr) return -1;
    const char *key = item->ps_key;
    const char *value = amp_first_value(item);
    if (value == nullptr) return -1;
    int32_t op = index_of(kCmdOps, key);
    if (op >= 0) {
        int32_t app = index_of(kCmdApps, value);
        return app >= 0 ? app * 4 + op : -1;
    }
    if (equals(key, "btn")) {
        static constexpr const char *kBtns[] = {"volum_up", "volum_down", "mute"};
        int32_t b = index_of(kBtns, value);
        return b >= 0 ? CMD_CONVERT_BTN_VOLUM_UP + b : -1;
    }
    if (equals(key, "viewportmode")) return CMD_CONVERT_VIEWPORTMODE;
    if (equals(key, "status")) {
        if (!parse_decimal(value, &g_br.i4_param)) return -1;
        return CMD_CONVERT_STATUS;
    }
    if (equals(key, "shutdowned")) return equals(pt_msg->ps_dst, AMP_NAME_SELF) ? CMD_CONVERT_SHUTDOWNED : -1;
    if (equals(key, "shutdown")) return equals(value, "3rd_party") ? CMD_CONVERT_SHUTDOWN_3RD : -1;
    if (equals(key, "tvmode")) {
        if (starts_with(value, "videoonly")) return CMD_CONVERT_TV_VIDEOONLY;
        if (starts_with(value, "videoaudio")) return CMD_CONVERT_TV_VIDEOAUDIO;
        return -1;
    }
    if (starts_with(key, "scr_saver")) {
        if (starts_with(value, "hide")) return CMD_CONVERT_SCR_SAVER_HIDE;
        if (starts_with(value, "show")) return CMD_CONVERT_SCR_SAVER_SHOW;
    }
    return -1;
}

// Formats a status message and writes it to the real output.
template <typename... Args>
int32_t report(const char *ps_fct, int i4_line, const char *ps_fmt, Args... args) {
    int n = std::snprintf(nullptr, 0, ps_fmt, args...);
    char *msg = n >= 0 ? static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1)) : nullptr;
    if (msg == nullptr) {
        say_error(ps_fct, i4_line);
        return -1;
    }
    std::snprintf(msg, static_cast<size_t>(n) + 1, ps_fmt, args...);
    int32_t r = to_manager(msg, static_cast<size_t>(n));
    std::free(msg);
    return r;
}

// --- shutdown handshake -----------------------------------------------------

void *wait_cond(void *) {
    if (pthread_mutex_lock(&g_shtdn_mutex) != 0) {
        say("_cmd_convert_wait_cond failed to acquire mutex ");
        return nullptr;
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    uint32_t ms = g_shtdn_timeout_ms.load();
    deadline.tv_sec += static_cast<time_t>(ms / 1000u);
    deadline.tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The predicate keeps a signal that came before this wait.
    while (!g_shtdn_signalled) {
        if (pthread_cond_timedwait(&g_shtdn_cond, &g_shtdn_mutex, &deadline) == ETIMEDOUT) break;
    }
    g_shtdn_status.store(1);
    if (pthread_mutex_unlock(&g_shtdn_mutex) != 0) {
        say("_cmd_convert_wait_cond failed to unlock mutex ");
        return nullptr;
    }
    // Straight to the manager: the host may be ending the bridge, which
    // joins this thread before it closes the real output. The message waits
    // for the manager as long as a report would (exit does not end that
    // wait: it is the handshake's last word); nobody hears of a failure.
    (void)io::send_from_host(io::Dest::kOut, kShutdownedMsg, sizeof kShutdownedMsg - 1, send_deadline(), false);
    return nullptr;
}

// Under g_waiter_mutex. Waits at most for the waiter's last message.
void join_waiter() {
    if (!g_waiter_started) return;
    pthread_join(g_waiter, nullptr);
    g_waiter_started = false;
}

// The host announces its own shutdown; a second announcement while one is
// pending is ignored.
bool start_shutdown() {
    int32_t idle = 1;
    if (!g_shtdn_status.compare_exchange_strong(idle, 0)) return false;
    pthread_mutex_lock(&g_waiter_mutex);
    join_waiter();
    pthread_mutex_lock(&g_shtdn_mutex);
    g_shtdn_signalled = false;
    pthread_mutex_unlock(&g_shtdn_mutex);
    if (pthread_create(&g_waiter, nullptr, wait_cond, nullptr) != 0) {
        say("CMD_CONVERT: Fail to create pthread !!!\n");
        g_shtdn_status.store(1);
    } else {
        g_waiter_started = true;
    }
    pthread_mutex_unlock(&g_waiter_mutex);
    return true;
}

// --- set-up ----------------------------------------------------------------

bool make_sync() {
    if (pthread_mutex_init(&g_shtdn_mutex, nullptr) != 0) {
        say("CMD_CONVERT: Fail to initialize mutex!!!\n");
        return false;
    }
    pthread_condattr_t attr;
    bool ok = pthread_condattr_init(&attr) == 0 && pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
              pthread_cond_init(&g_shtdn_cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    if (!ok) {
        pthread_mutex_destroy(&g_shtdn_mutex);
        say("CMD_CONVERT: Fail to initialize cond!!!\n");
        return false;
    }
    g_sync_made = true;
    return true;
}

void free_buffers() {
    std::free(g_br.pc_cmd);
    std::free(g_br.pc_rx);
    g_br = Bridge{};
}

void drop_sync() {
    if (!g_sync_made) return;
    pthread_cond_destroy(&g_shtdn_cond);
    pthread_mutex_destroy(&g_shtdn_mutex);
    g_sync_made = false;
}

// Puts back the real descriptors 0-2 (a real input that ended becomes
// /dev/null) and closes the copies. A real output the host had closed is
// closed again: left on the bridge's pipe, whose reader goes, a write there
// would raise SIGPIPE.
void restore_stdio() {
    std::fflush(stdout);
    std::fflush(stderr);
    int in = g_br.i4_real_in >= 0 ? g_br.i4_real_in : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (in != g_br.i4_real_in && in >= 0) close(in);
    if (g_br.i4_real_out >= 0) {
        dup2(g_br.i4_real_out, STDOUT_FILENO);
    } else {
        close(STDOUT_FILENO);
    }
    if (g_br.i4_real_err >= 0) {
        dup2(g_br.i4_real_err, STDERR_FILENO);
    } else {
        close(STDERR_FILENO);
    }
}

// A pipe whose two ends lie above 0-2: those are the host's standard
// descriptors even while closed, and an end there would be replaced by the
// copy onto them, or receive what the host writes to one it closed.
bool make_pipe(int (&fds)[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int &fd : fds) {
        if (fd > STDERR_FILENO) continue;
        const int up = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        fd = up;
    }
    return fds[0] >= 0 && fds[1] >= 0;
}

void close_all() {
    for (int *fd :
         {&g_br.i4_real_in, &g_br.i4_real_out, &g_br.i4_real_err, &g_br.i4_in_w, &g_br.i4_out_r, &g_br.i4_err_r}) {
        close_fd(fd);
    }
}

// Wakes the shutdown waiter; false when a mutex call failed (reported).
bool signal_waiter() {
    if (pthread_mutex_lock(&g_shtdn_mutex) != 0) {
        say("_cmd_convert_wait_cond failed to acquire mutex ");
        return false;
    }
    g_shtdn_signalled = true;
    pthread_cond_signal(&g_shtdn_cond);
    if (pthread_mutex_unlock(&g_shtdn_mutex) != 0) {
        say("_cmd_convert_wait_cond failed to unlock mutex ");
        return false;
    }
    return true;
}

}  // namespace

// Ends the running bridge: what the process printed last, the shutdown
// waiter's last message and the rest of a message the manager began to take
// go out until one send bound from now; nothing else waits for the manager.
// -1 when the bridge was not running. At the process's exit (b_free false)
// the descriptors go back but the pipes and buffers stay: a host thread may
// still be inside the monitor.
int32_t end_bridge(bool b_free) {
    const int64_t deadline = send_deadline();
    {
        // From here on the reporting calls of other threads answer -1; those
        // already inside stop waiting for the manager and leave.
        ApiLock api;
        if (!api.running()) {
            // At the exit, another thread's end (bounded as this one) goes
            // out before the process does.
            while (!b_free && g_ending) pthread_cond_wait(&g_ended, &g_api_mutex);
            return -1;
        }
        g_running.store(false);
        g_ending = true;
        io::stop_senders();
        while (g_in_calls > 0) pthread_cond_wait(&g_api_idle, &g_api_mutex);
    }
    pthread_mutex_lock(&g_waiter_mutex);
    if (g_waiter_started) {
        (void)signal_waiter();  // it reported a failing mutex; the join still ends it
        join_waiter();
    }
    pthread_mutex_unlock(&g_waiter_mutex);
    // Before the host can write to the real descriptors again.
    io::finish_owed(deadline);
    restore_stdio();
    io::stop_and_drain(deadline);
    g_shtdn_status.store(1);
    if (b_free) {
        close_all();
        drop_sync();
        free_buffers();
    }
    ApiLock api;
    g_ending = false;
    pthread_cond_broadcast(&g_ended);
    return 0;
}

// The process that started the bridge: a child it forked has neither the
// pump nor the waiter, and its exit leaves the parent's bridge alone.
std::atomic<pid_t> g_bridge_pid{0};

// A host that ends (exit, a return from main, quick_exit) without
// cmd_convert_exit: what it printed and the shutdown waiter's last message
// still reach the manager, within the send bound.
void end_at_exit() {
    if (getpid() == g_bridge_pid.load()) (void)end_bridge(false);
}

void watch_exit() {
    static bool b_watching = false;  // under the API lock
    g_bridge_pid.store(getpid());
    if (b_watching) return;
    // Each fails only without memory: the process then ends as before.
    b_watching = std::atexit(end_at_exit) == 0;
    (void)std::at_quick_exit(end_at_exit);
}

void cmd_convert_set_shtdn_timeout_ms(uint32_t ui4_ms) { g_shtdn_timeout_ms.store(ui4_ms); }
void cmd_convert_set_send_timeout_ms(uint32_t ui4_ms) { g_send_timeout_ms.store(ui4_ms); }

}  // namespace tvmw::aee

using namespace tvmw::aee;

extern "C" {

int32_t cmd_convert_init(void) {
    ApiLock api;
    if (api.running()) return -1;
    g_br.pc_cmd = static_cast<char *>(std::calloc(kBufSize, 1));
    g_br.pc_rx = static_cast<char *>(std::calloc(kRxSize, 1));
    if (g_br.pc_cmd == nullptr || g_br.pc_rx == nullptr) {
        free_buffers();
        say("CMD_CONVERT: calloc error!!!\n");
        return -1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Copies of the real descriptors before any of the bridge's own is made:
    // a host that closed one of 0-2 would otherwise have a pipe end of the
    // bridge copied as its real one. A descriptor that was never open stays
    // unwatched (-1).
    g_br.i4_real_in = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    g_br.i4_real_out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    g_br.i4_real_err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err)) {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) close(fd);
        }
        close_all();
        free_buffers();
        say("CMD_CONVERT: create pipe error!!!\n");
        return -1;
    }
    g_br.i4_in_w = in[1];
    g_br.i4_out_r = out[0];
    g_br.i4_err_r = err[0];
    if (!make_sync()) {
        for (int fd : {in[0], out[1], err[1]}) close(fd);
        close_all();
        free_buffers();
        return -1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    bool ok = dup2(in[0], STDIN_FILENO) >= 0 && dup2(out[1], STDOUT_FILENO) >= 0 && dup2(err[1], STDERR_FILENO) >= 0;
    for (int fd : {in[0], out[1], err[1]}) close(fd);
    if (!ok) {
        restore_stdio();
        close_all();
        drop_sync();
        free_buffers();
        say("CMD_CONVERT: create pipe error!!!\n");
        return -1;
    }
    if (!io::start({g_br.i4_out_r, g_br.i4_err_r, g_br.i4_in_w, g_br.i4_real_out, g_br.i4_real_err})) {
        restore_stdio();
        close_all();
        drop_sync();
        free_buffers();
        say("CMD_CONVERT: Fail to create pthread !!!\n");
        return -1;
    }
    // Lines printed by the process should reach the manager as they end.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    g_shtdn_status.store(1);
    watch_exit();
    g_running.store(true);
    return 0;
}

int32_t cmd_convert_exit(void) { return end_bridge(true); }

int32_t cmd_convert_monitor(void) {
    if (!g_running.load()) return -1;
    promote();
    fd_set rd;
    FD_ZERO(&rd);
    int max_fd = -1;
    auto watch = [&](int fd) {
        if (fd < 0) return;
        FD_SET(fd, &rd);
        if (fd > max_fd) max_fd = fd;
    };
    // Input waits in the framing buffer while it is full of whole lines. The
    // process's output is the pump's: only the manager is watched here.
    if (g_br.z_rx < kRxSize) watch(g_br.i4_real_in);
    timeval tv{0, kSelectUs};
    int n = select(max_fd + 1, &rd, nullptr, nullptr, &tv);
    if (n > 0 && g_br.i4_real_in >= 0 && FD_ISSET(g_br.i4_real_in, &rd)) read_manager();
    promote();
    return 0;
}

const char *cmd_convert_get_cmd(void) { return g_running.load() && g_br.b_cmd_ready ? g_br.pc_cmd : nullptr; }

int32_t cmd_convert_reset_buf(void) {
    if (!g_running.load()) return -1;
    g_br.pc_cmd[0] = '\0';
    g_br.b_cmd_ready = false;
    return 0;
}

int32_t cmd_convert_get_shtdn_status(void) { return g_running.load() ? g_shtdn_status.load() : -1; }

int32_t cmd_convert_get_param(void) { return g_running.load() ? g_br.i4_param : -1; }

int32_t cmd_convert_parse(void) {
    if (!g_running.load() || !g_br.b_cmd_ready) return -1;
    ParsedCmd cmd;
    if (cmd.i4_result == AMPR_MALFORMED) {
        feed_console(std::strcmp(g_br.pc_cmd, "\n") == 0 ? std::string_view() : g_br.pc_cmd);
        return -1;
    }
    if (cmd.i4_result != AMPR_OK || !equals(cmd.pt_msg->ps_src, AMP_NAME_AM)) return -1;
    if (equals(cmd.pt_msg->ps_dst, "cli")) return 0;
    return amp_first_value(amp_first_item(cmd.pt_msg)) != nullptr ? 1 : -1;
}

int32_t cmd_convert_parse_cli_cmd(void) {
    if (!g_running.load()) return -1;
    ParsedCmd cmd;
    if (cmd.i4_result != AMPR_OK) {
        if (cmd.i4_result != AMPR_MALFORMED) say_error(__func__, __LINE__);
        return -1;
    }
    const AMP_PARAM_T *item = amp_first_item(cmd.pt_msg);
    if (item == nullptr) return -1;
    feed_console(item->ps_key);
    return 0;
}

int32_t cmd_convert_parse_ap_cmd(void) {
    if (!g_running.load()) return -1;
    ParsedCmd cmd;
    return cmd.i4_result == AMPR_OK ? classify(cmd.pt_msg) : -1;
}

int32_t cmd_convert_get_headdata(char **pps_head) {
    if (!g_running.load() || pps_head == nullptr) return -1;
    ParsedCmd cmd;
    if (cmd.i4_result == AMPR_MALFORMED) return 1;
    if (cmd.i4_result == AMPR_NO_MEM) return -2;
    if (cmd.i4_result != AMPR_OK) {
        say_error(__func__, __LINE__);
        return -1;
    }
    if (cmd.pt_msg->ps_head == nullptr) return -3;
    *pps_head = strdup(cmd.pt_msg->ps_head);
    return *pps_head != nullptr ? 0 : -2;
}

int32_t cmd_convert_update_ap_status(const char *ps_app, int32_t i4_state, int32_t i4_err) {
    ApiCall api;
    if (!api.running()) return -1;
    if (ps_app == nullptr) return -2;
    if (i4_err != 0) {
        return report(__func__, __LINE__, "\n:%s,%s,:%s=%s,%s=%d\n", AMP_NAME_SELF, AMP_NAME_AM, "failed", ps_app,
                      "err_code", static_cast<int>(i4_err));
    }
    const char *word = i4_state >= 1 && i4_state <= 4 ? kStateWords[i4_state] : "";
    return report(__func__, __LINE__, "\n:%s,%s,:%s=%s\n", AMP_NAME_SELF, AMP_NAME_AM, word, ps_app);
}

int32_t cmd_convert_put_ap_ret_value(int32_t i4_result, int32_t i4_code) {
    ApiCall api;
    if (!api.running()) return -1;
    if (i4_code < 0 || i4_code >= 20) return -2;
    if (i4_result < -3 || i4_result > 0) return -2;
    if (i4_result == 0) return 0;
    return report(__func__, __LINE__, ":%s,%s,:%s=%s,%s=%d\n", AMP_NAME_SELF, AMP_NAME_AM, "failed",
                  kReportApps[i4_code / 4], "err_code", static_cast<int>(i4_result));
}

int32_t cmd_convert_send_cmd(const char *ps_msg) {
    ApiCall api;
    if (!api.running()) return -1;
    if (ps_msg == nullptr) return 0;
    AMP_MSG_T *msg = nullptr;
    int32_t r = amp_parse_cmd(ps_msg, &msg);
    if (r == AMPR_OK) {
        const AMP_PARAM_T *item = amp_first_item(msg);
        bool shutdown = item != nullptr && equals(item->ps_key, "shutdown");
        bool from_am = equals(msg->ps_src, AMP_NAME_AM);
        bool from_self = equals(msg->ps_src, AMP_NAME_SELF);
        amp_free(msg);
        if (shutdown && from_am) {
            feed_console(ps_msg);
            return 0;
        }
        if (shutdown && from_self && !start_shutdown()) return 0;
    } else if (r != AMPR_MALFORMED) {
        say_error(__func__, __LINE__);
    }
    return to_manager(ps_msg, std::strlen(ps_msg));
}

int32_t cmd_convert_send_shtdn_signal(void) {
    ApiCall api;
    if (!api.running()) return -1;
    return signal_waiter() ? 0 : -1;
}

}  // extern "C"
