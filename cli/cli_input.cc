// Console input: the character handler the host feeds through _pf_ext_rec,
// the queues, "cli_thread" with its line editor and 16-line history, the
// character input calls, output modes and hot keys.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cli/cli_internal.h"
#include "dbg/dbg_output.h"
#include "os/os_internal.h"
#include "util/never_destroyed.h"
#include "x_clib.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_thread.h"

namespace tvmw::cli {
namespace {

constexpr uint32_t kDefaultStack = 8192;
constexpr uint8_t kDefaultPri = 235;
constexpr uint16_t kDefaultDepth = 2048;
constexpr uint16_t kCtrlBDepth = 32;
constexpr uint8_t kCharPri = 128;

constexpr uint32_t kHistory = 16;
constexpr size_t kMaxLine = kLineLen - 1;
constexpr uint32_t kStmtEntries = 256;
constexpr size_t kStmtLen = 512;
constexpr int kPasswdTries = 3;

constexpr char kCtrlB = 0x02, kCtrlC = 0x03, kCtrlD = 0x04, kBs = 0x08, kLf = 0x0A, kCtrlL = 0x0C, kCr = 0x0D;
constexpr char kCtrlW = 0x17, kCtrlX = 0x18, kEsc = 0x1B;

struct Input {
    std::atomic<bool> b_inited{false};
    std::atomic<bool> b_init_busy{false};
    std::atomic<uint32_t> ui4_state{CLI_STATE_OFF};
    std::atomic<uint32_t> ui4_right{CLI_ACCESS_GUEST};
    std::atomic<uint32_t> ui4_out_mode{CLI_OUT_ALL};
    std::atomic<bool> b_echo{false};
    HANDLE_T h_msgq = NULL_HANDLE;
    HANDLE_T h_ctrl_b_msgq = NULL_HANDLE;
    HANDLE_T h_thread = NULL_HANDLE;
    // Line editor: "cli_thread" only.
    char aac_hist[kHistory][kLineLen];
    uint32_t ui4_edit = 0;
    uint32_t ui4_browse = 0;
    size_t z_cursor = 0;
    std::atomic<bool> b_after_cr{false};  // a LF right after a CR ends nothing (set by hidden entry too)
    // Statements held back in output mode 2: a ring of kStmtEntries, its
    // first entry and count guarded by the critical section.
    char aac_stmt[kStmtEntries][kStmtLen];
    uint32_t ui4_stmt_first = 0;
    uint32_t ui4_stmt_num = 0;
};

Input g_in;

struct HotKey {
    HotKey *pt_next;
    uint16_t ui2_code;
    CLI_HOTKEY_FCT_T pf_fct;
    void *pv_tag;
};
std::atomic<HotKey *> g_hotkeys{nullptr};

bool send_char(HANDLE_T h, char c) { return x_msg_q_send(h, &c, 1, kCharPri) == OSR_OK; }

void banner(const char *ps_text) { print("\n\r===========\n\r%s\n\r===========\n\r", ps_text); }

// Each entry leaves the ring before it is printed, so flushes running at
// once print every statement exactly once.
void flush_stmts() {
    print("\n\r");
    for (;;) {
        char ac_one[kStmtLen];
        {
            tvmw::os::CritSection crit;
            if (g_in.ui4_stmt_num == 0) break;
            x_memcpy(ac_one, g_in.aac_stmt[g_in.ui4_stmt_first], kStmtLen);
            g_in.ui4_stmt_first = (g_in.ui4_stmt_first + 1) % kStmtEntries;
            --g_in.ui4_stmt_num;
        }
        print("%s", ac_one);
    }
    print_prompt();
}

// Keeps one statement; false when all entries are taken (a flush is due).
bool hold_stmt(const char *ps_text) {
    tvmw::os::CritSection crit;
    if (g_in.ui4_stmt_num >= kStmtEntries) return false;
    x_snprintf(g_in.aac_stmt[(g_in.ui4_stmt_first + g_in.ui4_stmt_num) % kStmtEntries], kStmtLen, "%s", ps_text);
    ++g_in.ui4_stmt_num;
    return true;
}

}  // namespace

// Offered to the debug output for its control statements; it keeps no
// callback today, so nothing arrives here yet. Callers on several threads
// may meet here: the count is bounded inside the same section that fills
// the entry, and a caller that finds the ring full flushes it first.
void ctrl_stmt_cb(const char *ps_text) {
    switch (g_in.ui4_out_mode.load()) {
    case CLI_OUT_ALL: print("%s", ps_text); break;
    case CLI_OUT_BUFFER: {
        while (!hold_stmt(ps_text)) flush_stmts();
        bool b_full;
        {
            tvmw::os::CritSection crit;
            b_full = g_in.ui4_stmt_num == kStmtEntries;
        }
        if (b_full) flush_stmts();
        break;
    }
    default: break;
    }
}

#ifdef TVMW_TEST_SEAMS
uint32_t held_stmts() {
    tvmw::os::CritSection crit;
    return g_in.ui4_stmt_num;
}
#endif

namespace {

void switch_out_mode() {
    static constexpr const char *kModes[] = {"Output: CLI + DBG stmt\n\r", "Output: CLI only\n\r",
                                             "Output: CLI only (buffer DBG stmt)\n\r"};
    uint32_t ui4_mode = (g_in.ui4_out_mode.load() + 1) % 3;
    g_in.ui4_out_mode.store(ui4_mode);
    print("\n\r===================================\n\r%s===================================\n\r\n\r", kModes[ui4_mode]);
    print_prompt();
    bool b_held;
    {
        tvmw::os::CritSection crit;
        b_held = g_in.ui4_stmt_num > 0;
    }
    if (b_held && ui4_mode != CLI_OUT_BUFFER) flush_stmts();
}

// ---------------------------------------------------------------------------
// Line editor ("cli_thread").

void echo(char c) {
    if (g_in.b_echo.load(std::memory_order_relaxed)) print("%c", c);
}

void erase_shown_line() {
    for (size_t i = 0; i < g_in.z_cursor; ++i) print("%c%c%c", kBs, ' ', kBs);
}

void reset_edit() {
    g_in.aac_hist[g_in.ui4_edit][0] = '\0';
    g_in.z_cursor = 0;
}

void browse(bool b_up) {
    erase_shown_line();
    reset_edit();
    uint32_t b = g_in.ui4_browse;
    do {
        b = (b + (b_up ? kHistory - 1 : 1)) % kHistory;
    } while (b != g_in.ui4_edit && g_in.aac_hist[b][0] == '\0');
    g_in.ui4_browse = b;
    char *ps_edit = g_in.aac_hist[g_in.ui4_edit];
    if (b != g_in.ui4_edit) x_memcpy(ps_edit, g_in.aac_hist[b], kLineLen);
    ps_edit[kMaxLine] = '\0';
    for (size_t i = 0; ps_edit[i] != '\0'; ++i) print("%c", ps_edit[i]);
    g_in.z_cursor = x_strlen(ps_edit);
}

// Ctrl-C, Ctrl-X and '!' switch the command line on (password) or off.
bool is_toggle(char c) { return c == kCtrlC || c == kCtrlX || c == '!'; }

void password_step() {
    reset_edit();
    for (int i = 0; i < kPasswdTries; ++i) {
        if (x_cli_passwd(1) == CLIR_OK) {
            g_in.ui4_state.store(CLI_STATE_ON);
            cli_set_access_right(CLI_ACCESS_SUPERVISOR);
            banner("CLI is ON");
            print_prompt();
            return;
        }
        print("\n\r");
        reset_edit();
    }
    // The state changes before the words that tell it, as when it succeeds.
    g_in.ui4_state.store(CLI_STATE_OFF);
    cli_set_access_right(CLI_ACCESS_GUEST);
    print("Oops! you are having a trouble, try again...\n\r\n\r");
}

// The editor moves on to a fresh line after the one that ran (kept in the
// history unless empty).
void next_line() {
    if (g_in.aac_hist[g_in.ui4_edit][0] != '\0') {
        g_in.ui4_edit = (g_in.ui4_edit + 1) % kHistory;
        g_in.aac_hist[g_in.ui4_edit][0] = '\0';
    }
    g_in.ui4_browse = g_in.ui4_edit;
    g_in.z_cursor = 0;
}

void run_line() {
    char *ps_line = g_in.aac_hist[g_in.ui4_edit];
    ps_line[g_in.z_cursor] = '\0';
    print("\n\r");
    int32_t r = cli_parser(ps_line);
    if (r == CLIR_INV_CMD) {
        print("Invalid command\n\r");
    } else if (r == CLIR_INV_DIR) {
        print("Invalid directory\n\r");
    } else if (r < 0) {
        // On a line of its own, with the code's name where it is known.
        const char *ps_name = last_result_name(r);
        if (tvmw::dbg::line_open()) print("\n\r");
        if (ps_name != nullptr) {
            print("Command execution error [%d] %s\n\r", static_cast<int>(r), ps_name);
        } else {
            print("Command execution error [%d]\n\r", static_cast<int>(r));
        }
    }
    next_line();
    char ac_prompt[kLineLen];
    copy_prompt(ac_prompt, sizeof ac_prompt);
    print("\n\r%s", ac_prompt);
}

// One character of the editor; true when it ended the line.
bool edit(char c) {
    const bool b_after_cr = g_in.b_after_cr.exchange(c == kCr);
    if (c == kCr) return true;
    if (c == kLf) return !b_after_cr;
    char *ps_edit = g_in.aac_hist[g_in.ui4_edit];
    auto back = [&] {
        if (g_in.z_cursor == 0) return;
        print("%c%c%c", kBs, ' ', kBs);
        ps_edit[--g_in.z_cursor] = '\0';
    };
    if (c == kBs) {
        back();
    } else if (c == kEsc) {
        if (cli_get_char() != '[') return false;
        switch (cli_get_char()) {
        case 'A': browse(true); break;
        case 'B': browse(false); break;
        case 'D': back(); break;
        default: break;
        }
    } else if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E) {
        if (g_in.z_cursor < kMaxLine) {
            ps_edit[g_in.z_cursor++] = c;
            ps_edit[g_in.z_cursor] = '\0';
            echo(c);
        }
    }
    return false;
}

// The first prompt is out: cli_init returns only then, so that what the host
// prints next starts after it instead of the prompt landing inside a line.
// Never destroyed: the console's thread may still be inside its
// notify_all when the process exits, and destroying a condition variable
// under it is a race.
struct Started {
    std::mutex mu;
    std::condition_variable cv;
    bool b_started = false;
};
Started &started() {
    static util::NeverDestroyed<Started> s;
    return *s;
}
constexpr auto kStartWait = std::chrono::seconds(2);

void cli_thread_main(void *) {
    tvmw::dbg::mark_console_thread();
    bool b_successor;
    {
        std::lock_guard<std::mutex> lock(started().mu);
        b_successor = started().b_started;
    }
    // A successor takes over from a thread that a command ended: the line
    // that ran stays in the history, the editor moves on.
    if (b_successor) {
        next_line();
    } else {
        for (auto &h : g_in.aac_hist) h[0] = '\0';
    }
    print_prompt();
    {
        std::lock_guard<std::mutex> lock(started().mu);
        started().b_started = true;
    }
    started().cv.notify_all();
    for (;;) {
        // The switch-on key itself starts the password step: deciding by the
        // state alone would let a key typed while a line still ran be read
        // as the first character of the answer.
        const char c = cli_get_char();
        if (is_toggle(c) && g_in.ui4_state.load() == CLI_STATE_PASSWD) {
            password_step();
            continue;
        }
        if (edit(c)) run_line();
    }
}

// The next character of "cli_msgq"; 0 when none came or the receive failed.
char receive_char(bool b_wait, uint32_t ui4_ms) {
    if (!inited()) return 0;
    char c = 0;
    size_t z = 1;
    uint16_t ui2_idx = 0;
    int32_t r = b_wait ? x_msg_q_receive(&ui2_idx, &c, &z, &g_in.h_msgq, 1, X_MSGQ_OPTION_WAIT)
                       : x_msg_q_receive_timeout(&ui2_idx, &c, &z, &g_in.h_msgq, 1, ui4_ms);
    return r == OSR_OK ? c : 0;
}

void undo_init() {
    if (g_in.h_msgq != NULL_HANDLE) x_msg_q_delete(g_in.h_msgq);
    if (g_in.h_ctrl_b_msgq != NULL_HANDLE) x_msg_q_delete(g_in.h_ctrl_b_msgq);
    g_in.h_msgq = NULL_HANDLE;
    g_in.h_ctrl_b_msgq = NULL_HANDLE;
    x_dbg_reg_data_rec(nullptr);
    parser_lock_delete();
}

}  // namespace

bool inited() { return g_in.b_inited.load(std::memory_order_acquire); }
HANDLE_T ctrl_b_msgq() { return inited() ? g_in.h_ctrl_b_msgq : NULL_HANDLE; }

void print(const char *ps_format, ...) {
    va_list ap;
    va_start(ap, ps_format);
    tvmw::dbg::put_vfmt(ps_format, ap);
    va_end(ap);
}

void print_prompt() {
    char ac_prompt[kLineLen];
    copy_prompt(ac_prompt, sizeof ac_prompt);
    print("%s", ac_prompt);
}

}  // namespace tvmw::cli

using tvmw::cli::g_in;

extern "C" int32_t cli_init(const CLI_INIT_T *pt_init) {
    using namespace tvmw::cli;
    bool b_expected = false;
    if (g_in.b_inited.load() || !g_in.b_init_busy.compare_exchange_strong(b_expected, true)) {
        return CLIR_ALREADY_INIT;
    }
    const uint32_t ui4_stack = pt_init && pt_init->ui4_stack_size ? pt_init->ui4_stack_size : kDefaultStack;
    const uint8_t ui1_pri = pt_init && pt_init->ui1_priority ? pt_init->ui1_priority : kDefaultPri;
    const uint16_t ui2_depth = pt_init && pt_init->ui2_num_msgs ? pt_init->ui2_num_msgs : kDefaultDepth;

    {
        tvmw::os::CritSection crit;
        g_in.ui4_stmt_first = 0;
        g_in.ui4_stmt_num = 0;
    }
    g_in.ui4_out_mode.store(CLI_OUT_ALL);
    g_in.ui4_edit = 0;
    g_in.ui4_browse = 0;
    g_in.z_cursor = 0;
    if (parser_lock_create() != CLIR_OK) {
        g_in.b_init_busy.store(false);
        return CLIR_INIT_FAILED;
    }
    cli_parser_clear_cmd_tbl();
    cli_alias_init();
    load_key_from_env();
    x_dbg_reg_data_rec(cli_input_handler);
    dbg_reg_ctrl_stmt_cb(ctrl_stmt_cb);
    // Unlike a bare start-up, a queue or thread that cannot be made is
    // reported, and what was made is taken back so that a retry can succeed.
    if (x_msg_q_create(&g_in.h_ctrl_b_msgq, "cli_ctrl_b_msgq", 1, kCtrlBDepth) != OSR_OK) {
        g_in.h_ctrl_b_msgq = NULL_HANDLE;
    }
    if (g_in.h_ctrl_b_msgq == NULL_HANDLE || x_msg_q_create(&g_in.h_msgq, "cli_msgq", 1, ui2_depth) != OSR_OK) {
        g_in.h_msgq = NULL_HANDLE;
        undo_init();
        g_in.b_init_busy.store(false);
        return CLIR_INIT_FAILED;
    }
    // A lasting thread: a command that ends it (pthread_exit, x_thread_exit)
    // hands the console to a successor.
    if (tvmw::os::thread_create_lasting(&g_in.h_thread, "cli_thread", ui4_stack, ui1_pri, cli_thread_main, 0,
                                        nullptr) != OSR_OK) {
        undo_init();
        g_in.b_init_busy.store(false);
        return CLIR_INIT_FAILED;
    }
    {
        // Bounded: a starved thread delays the host's start-up, no more.
        std::unique_lock<std::mutex> lock(started().mu);
        (void)started().cv.wait_for(lock, kStartWait, [] { return started().b_started; });
    }
    g_in.b_inited.store(true, std::memory_order_release);
    return CLIR_OK;
}

extern "C" BOOL_T cli_is_inited(void) { return tvmw::cli::inited() ? TRUE : FALSE; }

extern "C" void cli_input_handler(uint32_t ui4_char, uint32_t) {
    using namespace tvmw::cli;
    if (!inited()) return;
    const char c = static_cast<char>(ui4_char & 0xFF);
    const bool b_toggle = is_toggle(c);
    if (b_toggle) {
        if (g_in.ui4_state.load() == CLI_STATE_ON) {
            g_in.ui4_state.store(CLI_STATE_OFF);
            cli_set_access_right(CLI_ACCESS_GUEST);
            banner("CLI is OFF");
            return;
        }
        uint32_t ui4_off = CLI_STATE_OFF;
        g_in.ui4_state.compare_exchange_strong(ui4_off, CLI_STATE_PASSWD);
    }
    switch (c) {
    case kCtrlB:
        send_char(g_in.h_ctrl_b_msgq, c);
        send_char(g_in.h_msgq, c);
        break;
    case kCtrlD: switch_out_mode(); break;
    case kCtrlL: flush_stmts(); break;
    case kCtrlW: {
        cli_parser_list_mandatory_tbl_cmd();
        char ac_prompt[kLineLen];
        copy_prompt(ac_prompt, sizeof ac_prompt);
        print("\n\r%s", ac_prompt);
        break;
    }
    default: send_char(g_in.h_msgq, c); break;
    }
}

extern "C" char cli_get_char(void) { return tvmw::cli::receive_char(true, 0); }

extern "C" char cli_get_char_timeout(uint32_t ui4_ms) { return tvmw::cli::receive_char(false, ui4_ms); }

extern "C" char x_cli_get_char_timeout(uint32_t ui4_ms) { return cli_get_char_timeout(ui4_ms); }

extern "C" char cli_get_string(char *ps_buf, size_t z_size) {
    using namespace tvmw::cli;
    if (ps_buf == nullptr || z_size == 0) return 0;
    const size_t z_max = z_size - 1 < 256 ? z_size - 1 : 256;
    size_t n = 0;
    char c;
    for (;;) {
        c = cli_get_char();
        if (c == kCr || c == kLf) break;
        bool b_erase = c == kBs;
        if (c == kEsc) {
            c = cli_get_char();
            if (c == kCr || c == kLf) break;
            b_erase = c == 'D';
        }
        if (b_erase) {
            if (n > 0) {
                --n;
                print("%c%c%c", kBs, ' ', kBs);
            }
        } else if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E && n < z_max) {
            ps_buf[n++] = c;
            print("*");
        }
    }
    ps_buf[n] = '\0';
    g_in.b_after_cr.store(c == kCr);
    return c;
}

extern "C" const HANDLE_T *cli_get_ctrl_b_msgq_hdl(void) { return &g_in.h_ctrl_b_msgq; }

extern "C" void x_cli_set_echo(BOOL_T b_echo) {
    g_in.b_echo.store(b_echo != FALSE);
    // An echoing console is a person's terminal: other threads' lines keep
    // the prompt and the line being typed below them.
    tvmw::dbg::set_console_redraw(b_echo != FALSE);
}

extern "C" int32_t cli_set_access_right(uint32_t ui4_right) {
    g_in.ui4_right.store(ui4_right);
    return CLIR_OK;
}

extern "C" uint32_t cli_get_access_right(void) { return g_in.ui4_right.load(); }
extern "C" uint32_t cli_get_state(void) { return g_in.ui4_state.load(); }

extern "C" int32_t x_cli_ui_hotkey_register(uint16_t ui2_code, CLI_HOTKEY_FCT_T pf_fct, void *pv_tag) {
    using tvmw::cli::g_hotkeys;
    using tvmw::cli::HotKey;
    if (pf_fct == nullptr) return CLIR_INV_ARG;
    // The critical section only orders registrations; walkers read the list
    // without a lock, which is safe because entries are complete before
    // they are published and are never removed.
    tvmw::os::CritSection crit;
    for (HotKey *p = g_hotkeys.load(std::memory_order_acquire); p != nullptr; p = p->pt_next) {
        if (p->ui2_code == ui2_code) return CLIR_EXIST;
    }
    auto *pt = static_cast<HotKey *>(x_mem_alloc(sizeof(HotKey)));
    if (pt == nullptr) return CLIR_NO_MEM;
    pt->pt_next = g_hotkeys.load(std::memory_order_relaxed);
    pt->ui2_code = ui2_code;
    pt->pf_fct = pf_fct;
    pt->pv_tag = pv_tag;
    g_hotkeys.store(pt, std::memory_order_release);
    return CLIR_OK;
}

extern "C" int32_t x_cli_ui_send_hotkeys(const uint32_t *pui4_codes, uint32_t ui4_count) {
    using tvmw::cli::HotKey;
    HotKey *pt_head = tvmw::cli::g_hotkeys.load(std::memory_order_acquire);
    if (pt_head == nullptr) return CLIR_NOT_INIT;
    if (pui4_codes == nullptr || ui4_count != 4) return CLIR_INV_ARG;
    constexpr uint32_t kDigit0 = 0x10030, kDigit9 = 0x10039;
    uint16_t ui2_code = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (pui4_codes[i] < kDigit0 || pui4_codes[i] > kDigit9) return CLIR_INV_ARG;
        ui2_code = static_cast<uint16_t>((ui2_code << 4) | (pui4_codes[i] - kDigit0));
    }
    for (HotKey *p = pt_head; p != nullptr; p = p->pt_next) {
        if (p->ui2_code == ui2_code) {
            p->pf_fct(ui2_code, p->pv_tag);
            return CLIR_OK;
        }
    }
    return CLIR_NOT_FOUND;
}
