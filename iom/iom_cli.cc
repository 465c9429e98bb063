// The "iom" commands: injection, the IR input and key monitor switches, the
// channel-change test and the programmed button events of "irrc".
#include <cstdarg>
#include <cstring>

#include "cli/cli_number.h"
#include "iom/iom_cli.h"
#include "iom/iom_internal.h"
#include "iom/iom_tables.h"
#include "x_cli.h"
#include "x_clib.h"
#include "x_dbg.h"
#include "x_msg_q.h"
#include "x_thread.h"

namespace tvmw::iom {

namespace {

// Handlers for the command table at the end: some send codes or flip switches directly, while the
// channel test and the button programme run in loops that inject button-down and button-up events
// through dispatch. The programme, its random bounds and the random state sit in one static record
// that lasts between commands, so events are first recorded one per command and then replayed by
// "go". Both loops drain pending Ctrl+B messages before they start and poll for a new one between
// presses. iom_cli_init has to attach the table before the commands can be reached.
constexpr uint32_t kMaxProgram = 512;
constexpr uint32_t kChannelUp = 0x5F000;
constexpr uint32_t kSelect = 0x4F000;
constexpr uint32_t kDot = 0x1F004;
constexpr uint32_t kDigitBase = 0x10000;
constexpr uint32_t kDefaultBound = 3000;
constexpr uint32_t kMinDelay = 50;
constexpr uint32_t kDigitGapMs = 300;

// One programmed event. ui4_count is how often it is pressed in each loop; ui4_first is the hold
// time and ui4_second the pause after release, both in milliseconds, with 0 meaning a fresh random
// draw for every press.
struct Program {
    uint32_t ui4_code;
    const char *ps_name;
    uint32_t ui4_count;
    uint32_t ui4_first;
    uint32_t ui4_second;
};

// The programme and its random intervals; the commands run on the command
// line's thread only.
struct Irrc {
    // Only the first ui4_count entries are meaningful; clearing the programme just resets the
    // count, and later events overwrite the old entries.
    Program at_recs[kMaxProgram];
    uint32_t ui4_count = 0;
    uint32_t ui4_lower = 120;
    uint32_t ui4_upper = 3000;
    uint32_t ui4_rand = 12345;
};

// The function-local static gives every handler the same record. It takes no lock, which holds
// only as long as the handlers stay on the one thread.
Irrc &irrc() {
    static Irrc t;
    return t;
}

// Linear congruential step, wrapping modulo 2^32. The fixed seed makes the sequence repeat from
// each program start: the first value is 12345 * 97 + 33 = 1197498. The channel test draws from
// the same state, so running it shifts the intervals "go" gets.
uint32_t next_rand() {
    Irrc &r = irrc();
    r.ui4_rand = r.ui4_rand * 97u + 33u;
    return r.ui4_rand;
}

// A draw in [lower, upper) of the current bounds; equal bounds give the bound.
uint32_t random_itvl() {
    Irrc &r = irrc();
    const uint32_t ui4_span = r.ui4_upper > r.ui4_lower ? r.ui4_upper - r.ui4_lower : 0;
    const uint32_t ui4_rand = next_rand();
    // The zero-span case avoids a modulo by zero. With the initial bounds the span is 2880, so a
    // first draw of 1197498 leaves 2298 and gives 120 + 2298 = 2418 ms; 3000 itself is never
    // drawn.
    return ui4_span == 0 ? r.ui4_lower : r.ui4_lower + ui4_rand % ui4_span;
}

// Null and empty text count as non-numeric, and so does a sign or a space, which keeps "-1" from
// reaching the unsigned conversion.
bool all_digits(const char *ps) {
    if (ps == nullptr || *ps == '\0') return false;
    for (; *ps != '\0'; ++ps) {
        if (*ps < '0' || *ps > '9') return false;
    }
    return true;
}

// A decimal number of the whole text, or def for empty, non-numeric or 0.
uint32_t decimal_or(const char *ps, uint32_t ui4_def) {
    if (!all_digits(ps)) return ui4_def;
    const uint64_t v = x_strtoull(ps, nullptr, 10);
    // Values above 32 bits are clamped instead of truncated, so a huge number cannot turn into a
    // small one.
    return v == 0 ? ui4_def : (v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v));
}

int32_t cmd_send(int32_t i4_argc, const char **pps_argv, bool b_raw) {
    // The count includes the command word itself, so 3 means exactly two arguments.
    if (i4_argc != 3) {
        print(b_raw ? "iom.sr [raw_data] [itvl]\n\r" : "iom.se [evt_code] [itvl]\n\r");
        print("  [itvl]: time interval between button-down and button-up (ms)\n\r");
        return 1;
    }
    uint32_t ui4_val = 0, ui4_itvl = 0;
    if (!tvmw::cli::read_u32(pps_argv[1], &ui4_val) || !tvmw::cli::read_u32(pps_argv[2], &ui4_itvl))
        return IOMR_INV_ARG;
    const int32_t r = b_raw ? x_iom_send_raw_data(ui4_val, ui4_itvl) : x_iom_send_evt(ui4_val, ui4_itvl);
    // The specific error of the send call is dropped; callers see one driver failure code for all
    // of them.
    return r == IOMR_OK ? 0 : IOMR_DRV_FAIL;
}

int32_t cmd_sendevt(int32_t i4_argc, const char **pps_argv) { return cmd_send(i4_argc, pps_argv, false); }
int32_t cmd_sendraw(int32_t i4_argc, const char **pps_argv) { return cmd_send(i4_argc, pps_argv, true); }

int32_t cmd_switch(int32_t i4_argc, const char **pps_argv, bool b_irrc) {
    if (i4_argc != 2) {
        print(b_irrc ? "iom.ii [ctrl]\n\r" : "iom.km [ctrl]\n\r");
        print("  [ctrl]: 0=OFF, 1=ON\n\r");
        return 1;
    }
    const bool b_off = x_strcmp(pps_argv[1], "0") == 0;
    // Only the exact texts "0" and "1" are accepted; "01" or "on" is refused before either switch
    // is touched.
    if (!b_off && x_strcmp(pps_argv[1], "1") != 0) return IOMR_INV_FILTER;
    if (b_irrc) {
        iom_op_set_in_irrc(b_off ? FALSE : TRUE);
    } else {
        iom_inp_dptr_set_key_mon(b_off ? FALSE : TRUE);
    }
    print("%s = %s\n\r", b_irrc ? "IRRC input" : "Key monitor", b_off ? "OFF" : "ON");
    return 0;
}

int32_t cmd_irrcinp(int32_t i4_argc, const char **pps_argv) { return cmd_switch(i4_argc, pps_argv, true); }
int32_t cmd_keymon(int32_t i4_argc, const char **pps_argv) { return cmd_switch(i4_argc, pps_argv, false); }

// 0 when a remote-control input slot exists, else the failure's number.
int32_t find_irrc_slot() {
    // The read lock covers the whole scan and is released on each return path.
    ReadLock lock;
    for (const Slot &s : mgr().at_in) {
        // The first slot of type 0 ends the search, so slots behind it are not looked at. Result 2
        // means the scan stopped there, 3 that it passed every slot without a match.
        if (s.e_type == 0) return 2;
        if (s.e_type == IOM_DEV_TYPE_IN_IRRC) return 0;
    }
    return 3;
}

int32_t cmd_ch_xng(int32_t i4_argc, const char **pps_argv) {
    uint32_t ui4_count = 10;
    if (i4_argc > 1) {
        if (!all_digits(pps_argv[1])) {
            print("Iteration must larger or equal to zero!\r\n");
            return 0;
        }
        const uint64_t v = x_strtoull(pps_argv[1], nullptr, 10);
        // An iteration count of 0 is kept as it is and makes the loop below endless.
        ui4_count = v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
    }
    uint32_t ui4_lower = kDefaultBound;
    uint32_t ui4_upper = kDefaultBound;
    if (i4_argc > 2) {
        // Missing digits or 0 give 3000 and smaller values are raised to 50. A lone lower bound
        // also becomes the upper one, so the delay is then fixed.
        ui4_lower = decimal_or(pps_argv[2], kDefaultBound);
        if (ui4_lower < kMinDelay) ui4_lower = kMinDelay;
        ui4_upper = ui4_lower;
    }
    if (i4_argc > 3) {
        ui4_upper = decimal_or(pps_argv[3], kDefaultBound);
        if (ui4_upper < kMinDelay) ui4_upper = kMinDelay;
    }
    if (ui4_upper < ui4_lower) {
        print("Upper bound must large or equal to lower bound!\r\n");
        return 0;
    }
    // Both channel texts must be present, hence seven words with the command; with fewer, "-s" is
    // ignored and the test sends channel-up.
    const bool b_switch = i4_argc >= 7 && x_strcmp(pps_argv[4], "-s") == 0;
    const int32_t i4_slot = find_irrc_slot();
    if (i4_slot != 0) {
        print("Failed to send key (%d)!\r\n", static_cast<int>(i4_slot));
        return 0;
    }
    drain_ctrl_b();
    const char *ps_channel = b_switch ? pps_argv[5] : nullptr;
    for (uint32_t j = 0; ui4_count == 0 || j < ui4_count; ++j) {
        if (ctrl_b_within(0)) {
            print("\n\rOperation was interrupted by the user!!!\n\r");
            return 0;
        }
        // Unlike random_itvl, this range includes the upper bound: bounds 50 and 200 give a
        // modulus of 151 and delays from 50 to 200. The lower bound is at least 50, so the + 1
        // cannot overflow.
        const uint32_t ui4_delay =
            ui4_lower == ui4_upper ? ui4_lower : ui4_lower + next_rand() % (ui4_upper - ui4_lower + 1);
        if (!b_switch) {
            print("\r\n----> %d-th change channel(delay=%d ms)...\r\n", static_cast<int>(j),
                  static_cast<int>(ui4_delay));
            inject_press(kChannelUp);
        } else {
            print("\r\n----> %d-th change channel to %s (delay=%d ms)...\r\n", static_cast<int>(j), ps_channel,
                  static_cast<int>(ui4_delay));
            // Types the channel one key at a time. "7.1" sends 0x10037, the dot code and 0x10031,
            // each followed by the 300 ms gap; other characters are skipped without a gap.
            for (const char *pc = ps_channel; *pc != '\0'; ++pc) {
                if (*pc >= '0' && *pc <= '9') {
                    inject_press(kDigitBase + static_cast<unsigned char>(*pc));
                } else if (*pc == '.') {
                    inject_press(kDot);
                } else {
                    continue;
                }
                (void)x_thread_delay(kDigitGapMs);  // a short gap only hurries the test
            }
            inject_press(kSelect);
            // Compares pointers, not text, to alternate between the two arguments, starting with
            // the first.
            ps_channel = ps_channel == pps_argv[5] ? pps_argv[6] : pps_argv[5];
        }
        (void)x_thread_delay(ui4_delay);  // a short delay only hurries the test
    }
    return 0;
}

void usage_irrc(bool b_b) {
    print("iom.irrc [cmd] [argvs]\n\r");
    print("  [cmd]: list: list available IRRC button strings\n\r");
    print("         rec: show programmed IRRC events\n\r");
    print("         clear: clear programmed IRRC events\n\r");
    print("         bound: config lower and upper bounds for use when interval is random\n\r");
    print("         go: start sending programmed IRRC events (press Ctrl+B to stop)\n\r");
    print("  [argvs]: argv1 => loops (for go cmd only)\n\r");
    print("                    0=endless loop\n\r");
    print(b_b ? "  [argvs]: argv1 & argv2 => lower and upper bounds (for bound cmd only)\n\r\n\r"
              : "  [argvs]: argv1 & argv2 => lower and upper bounds (ms)(for bound cmd only)\n\r\n\r");
    print("iom.irrc [btn_str] [loop] [1st_itvl] [2nd_itvl]\n\r");
    print("  [btn_str]: button name\n\r");
    print("  [loop]: how many loops for the event\n\r");
    print("  [1st_itvl]: interval(ms) between BTN_DN and BTN_UP\n\r");
    print("              0=1st interval is random\n\r");
    print(b_b ? "  [2nd_itvl]: interval(ms) to next event\n\r" : "  [2nd_itvl]: interval(ms) to next events\n\r");
    print("              0=2nd interval is random\n\r");
}

// n must stay below 64, as the terminator is written at that index; the callers pass 56 and 46.
void dashes(int n) {
    char ac[64];
    std::memset(ac, '-', sizeof ac);
    ac[n] = '\0';
    print("%s\n\r", ac);
}

void irrc_list() {
    print(" Btn_str        Btn_code        Btn_str        Btn_code\n\r");
    dashes(56);
    for (size_t i = 0; i < kNumBtnNames; ++i) {
        if (i % 2 == 0) {
            print(" %-14s 0x%x", kBtnNames[i].ps_name, kBtnNames[i].ui4_code);
        } else {
            print("         %-14s 0x%x\n\r", kBtnNames[i].ps_name, kBtnNames[i].ui4_code);
        }
    }
    // Rows end after each odd index, so an odd number of names leaves the last row open.
    if (kNumBtnNames % 2 != 0) print("\n\r");
}

void irrc_rec() {
    Irrc &r = irrc();
    if (r.ui4_count == 0) {
        print("IRRC event record is empty\n\r");
        return;
    }
    print("[Num of IRRC events = %d]\n\r", static_cast<int>(r.ui4_count));
    dashes(46);
    print(" btn_str       loop      1st_itvl    2nd_itvl\n\r");
    dashes(46);
    for (uint32_t i = 0; i < r.ui4_count; ++i) {
        const Program &p = r.at_recs[i];
        print(" %-10s    %-8d  %-8d    %-8d\n\r", p.ps_name, static_cast<int>(p.ui4_count),
              static_cast<int>(p.ui4_first), static_cast<int>(p.ui4_second));
    }
}

int32_t irrc_go(uint32_t ui4_loops) {
    Irrc &r = irrc();
    if (r.ui4_count == 0) {
        print("None of IRRC events have been programmed\n\r");
        return 0;
    }
    drain_ctrl_b();
    for (uint32_t l = 0; ui4_loops == 0 || l < ui4_loops; ++l) {
        print(">>>>>>>> Loop %d <<<<<<<<\n\r", static_cast<int>(l));
        for (uint32_t i = 0; i < r.ui4_count; ++i) {
            const Program &p = r.at_recs[i];
            for (uint32_t k = 0; k < p.ui4_count; ++k) {
                // The stop is tested only here, before a press, so an interrupted run never leaves
                // a button down. The wait can add up to 50 ms to each programmed pause.
                if (ctrl_b_within(50)) {
                    print("\n\rOperation was interrupted by the user!!!\n\r");
                    return 0;
                }
                inject(p.ui4_code, IOM_NFY_COND_BTN_DOWN);
                // The draw happens per press, and the line printed below shows the values used,
                // not the stored 0.
                const uint32_t ui4_first = p.ui4_first != 0 ? p.ui4_first : random_itvl();
                (void)x_thread_delay(ui4_first);  // a short hold only hurries the test
                inject(p.ui4_code, IOM_NFY_COND_BTN_UP);
                const uint32_t ui4_second = p.ui4_second != 0 ? p.ui4_second : random_itvl();
                print("IRRC btn %s sent [%dms %dms]\n\r", p.ps_name, static_cast<int>(ui4_first),
                      static_cast<int>(ui4_second));
                (void)x_thread_delay(ui4_second);  // as above
            }
        }
    }
    return 0;
}

int32_t cmd_irrc(int32_t i4_argc, const char **pps_argv) {
    Irrc &r = irrc();
    if (i4_argc < 2 || i4_argc > 5) {
        usage_irrc(false);
        return 1;
    }
    const char *ps_cmd = pps_argv[1];
    // Subcommand words are matched before button names, so a button with one of these names could
    // not be programmed.
    if (x_strcmp(ps_cmd, "list") == 0) {
        irrc_list();
        return 0;
    }
    if (x_strcmp(ps_cmd, "rec") == 0) {
        irrc_rec();
        return 0;
    }
    if (x_strcmp(ps_cmd, "clear") == 0) {
        r.ui4_count = 0;
        print("All IRRC events have been deleted\n\r");
        return 0;
    }
    if (x_strcmp(ps_cmd, "bound") == 0) {
        // With any other number of arguments the bounds stay unchanged and are only shown.
        if (i4_argc == 4) {
            uint32_t ui4_lo = 0, ui4_hi = 0;
            if (!tvmw::cli::read_u32(pps_argv[2], &ui4_lo, 10) || !tvmw::cli::read_u32(pps_argv[3], &ui4_hi, 10))
                return IOMR_INV_ARG;
            // Equal bounds are refused too, and the pair is stored only after both checks pass.
            if (ui4_lo >= ui4_hi) {
                print("Upper bound must greater than Lower bound\n\r");
                return 0;
            }
            r.ui4_lower = ui4_lo;
            r.ui4_upper = ui4_hi;
        }
        print("Lower bound = %d ms\n\r", static_cast<int>(r.ui4_lower));
        print("Upper bound = %d ms\n\r", static_cast<int>(r.ui4_upper));
        return 0;
    }
    if (x_strcmp(ps_cmd, "go") == 0) {
        // Without a loop count the programme runs once; an explicit 0 runs until Ctrl+B.
        uint32_t ui4_times = 1;
        if (i4_argc > 2 && !tvmw::cli::read_u32(pps_argv[2], &ui4_times, 10)) return IOMR_INV_ARG;
        return irrc_go(ui4_times);
    }
    uint32_t ui4_code = 0;
    // Either the loop count alone or the count with both intervals is accepted; a single interval
    // gets the usage text. With the count alone both intervals stay 0 and are drawn at random.
    if ((i4_argc != 3 && i4_argc != 5) || !btn_code(ps_cmd, &ui4_code)) {
        usage_irrc(true);
        return 1;
    }
    uint32_t aui4_num[3] = {0, 0, 0};
    for (int32_t i = 2; i < i4_argc; ++i) {
        // At most five words arrive here, so the index stays within 0 to 2. All numbers are read
        // before an entry is taken, so bad input leaves the programme as it was.
        if (!tvmw::cli::read_u32(pps_argv[i], &aui4_num[i - 2], 10)) return IOMR_INV_ARG;
    }
    if (r.ui4_count >= kMaxProgram) {
        print("Reach the maximum of IRRC event record [%d]\n\r", static_cast<int>(kMaxProgram));
        return 0;
    }
    Program &p = r.at_recs[r.ui4_count++];
    p.ui4_code = ui4_code;
    // Keeps the name looked up from the code, not the argument text, because the entry outlives
    // this call.
    p.ps_name = btn_name(ui4_code);
    p.ui4_count = aui4_num[0];
    p.ui4_first = aui4_num[1];
    p.ui4_second = aui4_num[2];
    print("Num of IRRC events = %d [%d]\n\r", static_cast<int>(r.ui4_count), static_cast<int>(kMaxProgram));
    return 0;
}

// The entry of null pointers ends the table; new commands go before it.
constexpr CLI_CMD_REC_T kCmds[] = {
    {"sendevt", "se", cmd_sendevt, nullptr, "Send an IRRC event to IOM", CLI_ACCESS_GUEST},
    {"sendraw", "sr", cmd_sendraw, nullptr, "Send an IRRC rawdata to IOM", CLI_ACCESS_GUEST},
    {"keymon", "km", cmd_keymon, nullptr, "Enable/disable key monitor", CLI_ACCESS_GUEST},
    {"irrcinp", "ii", cmd_irrcinp, nullptr, "Enable/disable IRRC input", CLI_ACCESS_GUEST},
    {"ch_xng", "cx", cmd_ch_xng, nullptr,
     "Channel change: cx [#iteration #delay_lower_bound #delay_upper_bound [-s major1.minor1 major2.minor2]]",
     CLI_ACCESS_GUEST},
    {"irrc", "irrc", cmd_irrc, nullptr, "Program IRRC events to IOM", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

constexpr CLI_CMD_REC_T kDir[] = {
    {"iom", nullptr, nullptr, kCmds, "IO Manager commands", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

}  // namespace

void print(const char *ps_format, ...) {
    char ac[512];
    va_list ap;
    va_start(ap, ps_format);
    (void)x_vsnprintf(ac, sizeof ac, ps_format, ap);  // a longer line is cut
    va_end(ap);
    (void)x_dbg_put_stmt(ac);  // without output there is nobody to tell
}

bool ctrl_b_within(uint32_t ui4_ms) {
    const HANDLE_T *ph = cli_get_ctrl_b_msgq_hdl();
    // Without a queue this returns at once instead of waiting, and the loops then end only by
    // their counts.
    if (ph == nullptr || *ph == NULL_HANDLE) return false;
    char c = 0;
    size_t z = 1;
    uint16_t ui2_idx = 0;
    // Takes one message off the queue whatever it holds, so a different character is consumed and
    // reported as false. A time of 0 asks without waiting.
    return x_msg_q_receive_timeout(&ui2_idx, &c, &z, ph, 1, ui4_ms) == OSR_OK && c == kCtrlB;
}

void drain_ctrl_b() {
    while (ctrl_b_within(0)) {}
}

void inject(uint32_t ui4_code, uint32_t ui4_kind) {
    // Fields not set here are zero. The record is on this stack, so its address is valid only
    // until dispatch returns.
    EvtRec t{};
    t.ui4_code = ui4_code;
    t.ui4_kind = ui4_kind;
    dispatch(&t);
}

void inject_press(uint32_t ui4_code) {
    // Down and up follow each other with no hold time; irrc_go calls inject itself because it
    // needs a delay between them.
    inject(ui4_code, IOM_NFY_COND_BTN_DOWN);
    inject(ui4_code, IOM_NFY_COND_BTN_UP);
}

}  // namespace tvmw::iom

extern "C" int32_t iom_cli_init(void) {
    // The keyboard handler is registered only once the table is attached, so a failure here leaves
    // neither set up by this call.
    if (x_cli_attach_cmd_tbl(tvmw::iom::kDir, CLI_CAT_MW, 0, 0) != CLIR_OK) return IOMR_CLI_FAIL;
    (void)x_cli_reg_kbir(kbir_main);  // cannot fail
    return IOMR_OK;
}
