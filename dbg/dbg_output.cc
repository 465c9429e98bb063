// Debug statements: format with the library's engine into 512 bytes, turn
// "\n" into "\n\r", write to standard output in one write under the debug
// mutex. The formatting and the conversion run in the caller's own buffers
// before the mutex is taken: only the write is serialised, so a printer waits
// for another's write, never for its formatting. Also the control-statement switch, the common level with its select
// state, and the trace calls that are not provided.
#include "dbg/dbg_output.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "os/os_internal.h"
#include "x_clib.h"
#include "x_dbg.h"
#include "x_sema.h"

namespace tvmw::dbg {
namespace {

constexpr uint32_t kAbortNoMutex = ABORT_CODE(ABORT_MOD_DBG, ABORT_KIND_DBG, 0x0000);
constexpr uint32_t kAbortNoTable = ABORT_CODE(ABORT_MOD_DBG, ABORT_KIND_DBG, 0x0003);

struct Output {
    std::atomic<bool> b_init{false};
    std::atomic<bool> b_init_claimed{false};  // dbg_output_init runs once
    std::atomic<HANDLE_T> h_mutex{NULL_HANDLE};
    std::atomic<uint32_t> ui4_select{DBG_SEL_BOTH};
    std::atomic<uint16_t> ui2_common{DBG_LEVEL_NONE};
    uint8_t ui1_ctrl = 1;  // read and written inside the critical section
};

Output g_out;

// Holds the debug mutex. The mutex is recursive, so a thread may print from
// inside a statement. Without one (a test that only switched the flag on)
// nothing is locked.
class DebugLock {
public:
    DebugLock() : h_(g_out.h_mutex.load(std::memory_order_acquire)) {
        if (h_ != NULL_HANDLE) x_sema_lock(h_, X_SEMA_OPTION_WAIT);
    }
    ~DebugLock() {
        if (h_ != NULL_HANDLE) x_sema_unlock(h_);
    }
    DebugLock(const DebugLock &) = delete;
    DebugLock &operator=(const DebugLock &) = delete;

private:
    HANDLE_T h_;
};

std::atomic<bool> g_line_open{false};

// The console's open line: what the command line's thread wrote since its
// last newline (the prompt and the echoed characters). While the command
// line echoes on an interactive terminal, another thread's text would land
// after the prompt and leave the typed line above it: that text clears the
// line first and, once it ends its own line, the console's line is drawn
// again below it. Without echo (a log, piped input) nothing is added.
struct ConsoleLine {
    std::mutex mu;  // every write to standard output but the fatal line
    bool b_redraw = false;
    bool b_hidden = false;  // cleared by another thread's text, not yet drawn again
    char ac_text[kStmtBufSize];
    size_t z_len = 0;
};
ConsoleLine g_con;
thread_local bool t_b_console = false;

// A child made by fork() has only the forking thread: the console's lock may
// be held by a thread that is gone (the debug mutex, a semaphore, is freed
// with the OS layer's).
void after_fork_child() { new (&g_con.mu) std::mutex(); }

constexpr char kClearLine[] = "\r\x1b[K";
constexpr size_t kClearLen = sizeof kClearLine - 1;

void track_console(const char *ps_text, size_t z_len) {
    for (size_t i = 0; i < z_len; ++i) {
        const char c = ps_text[i];
        if (c == '\n' || c == '\r') {
            g_con.z_len = 0;
        } else if (c == '\b') {
            if (g_con.z_len > 0) --g_con.z_len;
        } else if (g_con.z_len < sizeof g_con.ac_text) {
            g_con.ac_text[g_con.z_len++] = c;
        }
    }
}

// One write of z_len bytes of the text to standard output; remembers whether
// it left its line open.
int32_t put_text(const char *ps_text, size_t z_len) {
    std::lock_guard<std::mutex> lock(g_con.mu);
    if (z_len > 0) {
        const char c_last = ps_text[z_len - 1];
        g_line_open.store(c_last != '\n' && c_last != '\r', std::memory_order_release);
    }
    if (t_b_console) {
        track_console(ps_text, z_len);
        g_con.b_hidden = false;
    } else if (g_con.b_redraw && g_con.z_len > 0 && z_len > 0 && z_len <= kStmtBufSize) {
        // One write: the clear, the text and the console's line again.
        char ac_out[kClearLen + kStmtBufSize + sizeof g_con.ac_text];
        size_t n = 0;
        if (!g_con.b_hidden) {
            std::memcpy(ac_out, kClearLine, kClearLen);
            n = kClearLen;
        }
        std::memcpy(ac_out + n, ps_text, z_len);
        n += z_len;
        const char c_last = ps_text[z_len - 1];
        g_con.b_hidden = c_last != '\n' && c_last != '\r';
        if (!g_con.b_hidden) {
            std::memcpy(ac_out + n, g_con.ac_text, g_con.z_len);
            n += g_con.z_len;
        }
        return write(STDOUT_FILENO, ac_out, n) < 0 ? -1 : static_cast<int32_t>(z_len);
    }
    return static_cast<int32_t>(write(STDOUT_FILENO, ps_text, z_len));
}

[[noreturn]] void stop(uint32_t ui4_line, uint32_t ui4_code) { fatal_stop("dbg", ui4_line, ui4_code); }

// How long the fatal line may wait for room on standard output: the restart
// matters more than the line.
constexpr int kFatalWriteMs = 1000;

// Writes the text with one write once the descriptor takes it; gives up when
// it stays full past the bound.
void write_bounded(int fd, const char *ps_text, size_t z_len) {
    pollfd t_fd{fd, POLLOUT, 0};
    int r;
    do {
        r = poll(&t_fd, 1, kFatalWriteMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return;
    ssize_t n = write(fd, ps_text, z_len);
    (void)n;  // nothing is left to tell a failed write to
}

}  // namespace

size_t convert_newlines(const char *ps_text, char *ps_out) {
    constexpr size_t kMax = kStmtBufSize - 1;
    size_t n = 0;
    // Runs without a newline are copied whole.
    const char *p = ps_text;
    while (n < kMax) {
        const size_t z_run = strnlen(p, kMax - n);
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', z_run));
        const size_t z_copy = nl != nullptr ? static_cast<size_t>(nl - p) + 1 : z_run;
        std::memcpy(ps_out + n, p, z_copy);
        n += z_copy;
        p += z_copy;
        if (nl == nullptr) break;  // the end of the text, or no room left
        if (n == kMax) break;      // no room for the carriage return
        ps_out[n++] = '\r';
    }
    ps_out[n] = '\0';
    return n;
}

int32_t emit(const char *ps_format, va_list t_ap) {
    char ac_fmt[kStmtBufSize];
    char ac_out[kStmtBufSize];
    x_vsnprintf(ac_fmt, sizeof ac_fmt, ps_format, t_ap);
    const size_t z_len = convert_newlines(ac_fmt, ac_out);
    DebugLock guard;
    put_text(ac_out, z_len);
    return DBGR_OK;
}

void fatal_stop(const char *ps_who, uint32_t ui4_line, uint32_t ui4_code) {
    if (initialised()) {
        char ac_fmt[kStmtBufSize];
        char ac_out[kStmtBufSize];
        x_snprintf(ac_fmt, sizeof ac_fmt, "%s: ", ps_who != nullptr ? ps_who : "");
        write_bounded(STDOUT_FILENO, ac_out, convert_newlines(ac_fmt, ac_out));
    }
    x_dbg_abort(ui4_line, ui4_code);
}

#ifdef TVMW_TEST_SEAMS
HANDLE_T debug_mutex() { return g_out.h_mutex.load(std::memory_order_acquire); }
#endif

bool initialised() { return g_out.b_init.load(std::memory_order_acquire); }
void set_initialised(bool b) { g_out.b_init.store(b, std::memory_order_release); }

void put_vfmt(const char *ps_format, va_list t_ap) {
    char ac_buf[kStmtBufSize];
    x_vsnprintf(ac_buf, sizeof ac_buf, ps_format, t_ap);
    // Before the debug output starts nothing reaches the console, as with
    // every statement: the command line's greeting prompt, printed while the
    // host is still starting, stays off the screen, and the host shows the
    // prompt once it reads. The console's line is still followed, so that it
    // is drawn again below other threads' lines later.
    if (!initialised()) {
        std::lock_guard<std::mutex> lock(g_con.mu);
        if (t_b_console) track_console(ac_buf, std::strlen(ac_buf));
        return;
    }
    x_dbg_put_stmt(ac_buf);
}

void put_fmt(const char *ps_format, ...) {
    va_list ap;
    va_start(ap, ps_format);
    put_vfmt(ps_format, ap);
    va_end(ap);
}

bool line_open() { return g_line_open.load(std::memory_order_acquire); }

void mark_console_thread() { t_b_console = true; }

void set_console_redraw(bool b_redraw) {
    std::lock_guard<std::mutex> lock(g_con.mu);
    g_con.b_redraw = b_redraw;
    g_con.b_hidden = false;
}

uint16_t common_level() { return g_out.ui2_common.load(std::memory_order_relaxed); }
void set_common_level(uint16_t ui2) { g_out.ui2_common.store(ui2, std::memory_order_relaxed); }
uint32_t select_state() { return g_out.ui4_select.load(std::memory_order_relaxed); }
void set_select_state(uint32_t ui4) { g_out.ui4_select.store(ui4, std::memory_order_relaxed); }

}  // namespace tvmw::dbg

namespace {

using tvmw::dbg::g_out;

int32_t vstmt(const char *ps_format, va_list t_ap) {
    if (!tvmw::dbg::initialised()) return DBGR_NOT_INIT;
    if (ps_format == nullptr) return DBGR_INV_ARG;
    return tvmw::dbg::emit(ps_format, t_ap);
}

bool ctrl_on() {
    tvmw::os::CritSection crit;
    return g_out.ui1_ctrl != 0;
}

int32_t vctrl_stmt(const char *ps_format, va_list t_ap) {
    if (!tvmw::dbg::initialised()) return DBGR_NOT_INIT;
    if (ps_format == nullptr) return DBGR_INV_ARG;
    if (!ctrl_on()) return DBGR_OK;
    return tvmw::dbg::emit(ps_format, t_ap);
}

}  // namespace

extern "C" int32_t dbg_output_init(void) {
    bool b_expected = false;
    if (!g_out.b_init_claimed.compare_exchange_strong(b_expected, true)) return DBGR_ALREADY_INIT;
    (void)pthread_atfork(nullptr, nullptr, tvmw::dbg::after_fork_child);  // fails only without memory
    HANDLE_T h_mutex = NULL_HANDLE;
    if (x_sema_create(&h_mutex, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) {
        tvmw::dbg::stop(__LINE__, tvmw::dbg::kAbortNoMutex);
    }
    g_out.h_mutex.store(h_mutex, std::memory_order_release);
    int32_t i4_ret = x_dbg_open_output("", 1, 0);
    {
        tvmw::os::CritSection crit;
        g_out.ui1_ctrl = 1;
    }
    tvmw::dbg::set_select_state(DBG_SEL_BOTH);
    tvmw::dbg::set_common_level(DBG_LEVEL_NONE);
    if (tvmw::dbg::attach_cli() != 0) tvmw::dbg::stop(__LINE__, tvmw::dbg::kAbortNoTable);
    tvmw::dbg::set_initialised(true);
    return i4_ret;
}

// The four statement entry points differ only in the path they take.
#define TVMW_DBG_STMT_ENTRY(name, path)                   \
    extern "C" int32_t name(const char *ps_format, ...) { \
        va_list ap;                                       \
        va_start(ap, ps_format);                          \
        int32_t r = path(ps_format, ap);                  \
        va_end(ap);                                       \
        return r;                                         \
    }
TVMW_DBG_STMT_ENTRY(x_dbg_stmt, vstmt)
TVMW_DBG_STMT_ENTRY(c_dbg_stmt, vstmt)
TVMW_DBG_STMT_ENTRY(x_dbg_ctrl_stmt, vctrl_stmt)
TVMW_DBG_STMT_ENTRY(c_dbg_ctrl_stmt, vctrl_stmt)
#undef TVMW_DBG_STMT_ENTRY

extern "C" int32_t x_dbg_put_stmt(const char *ps_text) {
    if (ps_text == nullptr) return DBGR_INV_ARG;
    return tvmw::dbg::put_text(ps_text, std::strlen(ps_text));
}

extern "C" int32_t Printf(const char *ps_format, uintptr_t ui_arg1, uintptr_t ui_arg2, uintptr_t ui_arg3) {
    if (ps_format == nullptr) return DBGR_OK;
    std::printf(ps_format, ui_arg1, ui_arg2, ui_arg3);
    return DBGR_OK;
}

extern "C" int32_t x_dbg_open_output(const char *, uint32_t, uint32_t) { return DBGR_OK; }

extern "C" uint8_t dbg_get_ctrl_stmt(void) {
    if (!tvmw::dbg::initialised()) return 0;
    tvmw::os::CritSection crit;
    return g_out.ui1_ctrl;
}

extern "C" int32_t dbg_set_ctrl_stmt(uint8_t ui1_on) {
    if (!tvmw::dbg::initialised()) return DBGR_NOT_INIT;
    tvmw::os::CritSection crit;
    g_out.ui1_ctrl = ui1_on;
    return DBGR_OK;
}

extern "C" uint16_t dbg_eval_dbg_level(uint16_t ui2_level) {
    if (!tvmw::dbg::initialised()) return DBG_LEVEL_NONE;
    switch (tvmw::dbg::select_state()) {
    case DBG_SEL_INDIVIDUAL: return ui2_level;
    case DBG_SEL_COMMON: return tvmw::dbg::common_level();
    case DBG_SEL_BOTH: return static_cast<uint16_t>(ui2_level | tvmw::dbg::common_level());
    default: return DBG_LEVEL_NONE;
    }
}

// Console data hook: the host's reader calls through it, cli_init fills it.
x_dbg_data_rec_fct _pf_ext_rec = nullptr;

extern "C" int32_t x_dbg_reg_data_rec(x_dbg_data_rec_fct pf_rec) {
    __atomic_store_n(&_pf_ext_rec, pf_rec, __ATOMIC_RELEASE);
    return DBGR_OK;
}

extern "C" int32_t dbg_add_thread_name(HANDLE_T, const char *) { return DBGR_NOT_SUPPORT; }
extern "C" int32_t dbg_add_trace_rec(uint32_t, uint32_t) { return DBGR_NOT_SUPPORT; }
extern "C" int32_t dbg_reg_ctrl_stmt_cb(x_dbg_ctrl_stmt_fct) { return DBGR_NOT_SUPPORT; }
extern "C" int32_t x_dbg_dump_trace_buff(void) { return DBGR_NOT_SUPPORT; }
extern "C" int32_t x_dbg_flush_trace_buff(void) { return DBGR_NOT_SUPPORT; }
extern "C" int32_t x_dbg_reg_trace_rec_cb(void (*)(void)) { return DBGR_NOT_SUPPORT; }
extern "C" int32_t x_dbg_reg_data_inp_cb(void (*)(void)) { return DBGR_NOT_SUPPORT; }
extern "C" int32_t x_dbg_set_trace_buff_ctrl(uint32_t) { return DBGR_NOT_SUPPORT; }
extern "C" int32_t dbg_trace_init(void) { return DBGR_OK; }
extern "C" int32_t x_dbg_get_trace_buff_ctrl(uint32_t *) { return DBGR_OK; }
