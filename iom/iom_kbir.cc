// "kbir", the terminal as a remote control, and the hotkey recorder that
// hands four digit presses to the command line's hotkeys.
#include <cstring>

#include "iom/iom_cli.h"
#include "iom/iom_internal.h"
#include "x_cli.h"
#include "x_timer.h"

namespace tvmw::iom {

namespace {

// Two separate halves meet only at the key thread. The terminal half, entered at kbir_main, reads
// characters, reduces each key or escape sequence to one key number, looks it up in
// t_kb_ir_key_map and injects its event code as a timed press. The recorder half, key_gen_record,
// is fed by the key thread with presses and releases, injected ones included, before they are
// dispatched. It waits for the entry run, stores eight events and hands the four press codes to
// the command line.
constexpr char kEsc = 0x1B;
constexpr char kCtrlC = 0x03;
constexpr uint32_t kSendHoldMs = 110;
constexpr size_t kMaxEscChars = 10;
constexpr uint32_t kRandomGapMs = 1000;

struct KeyLabel {
    uint32_t ui4_key;
    const char *ps_label;
};
// The letters 'A' to 'D' stand for the arrows here, not for typed letters: escape_key returns
// them, while kbir_main folds typed capitals to lower case.
constexpr KeyLabel kLabels[] = {
    {13, "Enter"},    {'A', "^|"},    {'B', "|v"},   {'C', "->"},       {'D', "<-"},         {0xE0, "Insert"},
    {0xE1, "Delete"}, {0xE2, "Home"}, {0xE3, "End"}, {0xE4, "Page Up"}, {0xE5, "Page Down"}, {0xF1, "F1"},
    {0xF2, "F2"},     {0xF3, "F3"},   {0xF4, "F4"},  {0xF5, "F5"},      {0xF6, "F6"},        {0xF7, "F7"},
    {0xF8, "F8"},     {0xF9, "F9"},   {0xFA, "F10"}, {0xFB, "F11"},     {0xFC, "F12"},
};
// Keys of "ESC [ n ~" for n = 1-6.
constexpr uint32_t kOneDigit[] = {0xE0, 0xE2, 0xE4, 0xE1, 0xE3, 0xE5};

// The entry with key 0xFF ends the table and is never returned; the first match wins.
const KB_IR_KEY_MAP_T *find_key(uint32_t ui4_key) {
    for (const KB_IR_KEY_MAP_T *pt = t_kb_ir_key_map; pt->ui4_key != 0xFF; ++pt) {
        if (pt->ui4_key == ui4_key) return pt;
    }
    return nullptr;
}

void help() {
    print("<< Keyboard-to-IR key map table >>\n\r");
    for (const KB_IR_KEY_MAP_T *pt = t_kb_ir_key_map; pt->ui4_key != 0xFF; ++pt) {
        const char *ps_label = nullptr;
        for (const KeyLabel &l : kLabels) {
            if (l.ui4_key == pt->ui4_key) ps_label = l.ps_label;
        }
        if (ps_label != nullptr) {
            print("  %-12s%s (0x%08x)\n\r", ps_label, pt->ps_name, pt->ui4_evt_code);
        } else {
            print("  %c           %s (0x%08x)\n\r", static_cast<char>(pt->ui4_key), pt->ps_name, pt->ui4_evt_code);
        }
    }
    print("\n\r");
    print("  kbir [option]\n\r");
    print("    -h: show this help\n\r");
    print("    /h: show this help\n\r");
    print("\n\r");
    print("  <Keyboard-to-IR key generator>\n\r");
    print("    ?: show this help\n\r");
    print("    @: generate IR key randomly\n\r");
    print("\n\r");
}

// Blocks the caller for the hold: x_iom_send_evt posts the press, sleeps 110 ms and posts the
// release, so the line is printed afterwards.
void send(const KB_IR_KEY_MAP_T &t) {
    (void)x_iom_send_evt(t.ui4_evt_code, kSendHoldMs);  // without the key thread nothing can be sent
    print("[KBIR] %s (0x%08x)\n\r", t.ps_name, t.ui4_evt_code);
}

// After ESC '[': the key of the sequence, or 0 for none.
uint32_t escape_key() {
    const auto c = static_cast<unsigned char>(cli_get_char());
    if (c >= 'A' && c <= 'D') return c;
    unsigned char ac[kMaxEscChars];
    size_t n = 0;
    for (unsigned char x = c; x != '~'; x = static_cast<unsigned char>(cli_get_char())) {
        // A sequence that runs longer than ten characters is no key of ours.
        if (n == kMaxEscChars) return 0;
        ac[n++] = x;
    }
    // '4' picks index 3, 0xE1, which is Delete.
    if (n == 1 && ac[0] >= '1' && ac[0] <= '6') return kOneDigit[ac[0] - '1'];
    if (n != 2) return 0;
    // The two-digit numbers skip 16 and 22, hence four ranges with their own bases: "15" gives
    // 0xF1 + 4 = 0xF5 (F5), "24" gives 0xFB + 1 = 0xFC (F12).
    if (ac[0] == '1' && ac[1] >= '1' && ac[1] <= '5') return 0xF1u + (ac[1] - '1');
    if (ac[0] == '1' && ac[1] >= '7' && ac[1] <= '9') return 0xF6u + (ac[1] - '7');
    if (ac[0] == '2' && ac[1] >= '0' && ac[1] <= '1') return 0xF9u + (ac[1] - '0');
    if (ac[0] == '2' && ac[1] >= '3' && ac[1] <= '4') return 0xFBu + (ac[1] - '3');
    return 0;
}

void random_keys() {
    size_t n = 0;
    while (t_kb_ir_key_map[n].ui4_key != 0xFF) ++n;
    drain_ctrl_b();
    for (;;) {
        // n leaves out the end entry, so the remainder always picks a real key; the table must
        // hold at least one.
        const KB_IR_KEY_MAP_T &t = t_kb_ir_key_map[x_os_get_sys_tick() % n];
        // A draw of BTN_POWER sends nothing, but its gap still runs.
        if (t.ui4_evt_code != BTN_POWER) send(t);
        // The gap is cut into 20 steps of 50 ms so that an interrupt is noticed between keys
        // without waiting out the whole second.
        for (uint32_t ms = 0; ms < kRandomGapMs; ms += 50) {
            if (ctrl_b_within(50)) {
                print("\n\rOperation was interrupted by the user!!!\n\r");
                return;
            }
        }
    }
}

// The hotkey recorder: after six releases of "left" in a row, the next four
// presses with their releases.
constexpr uint32_t kEntryKey = 0x3F000;
constexpr uint32_t kEntryRun = 6;
constexpr uint32_t kRing = 1024;
constexpr uint32_t kRecordEvents = 8;

struct HotRec {
    uint32_t ui4_sec;
    uint32_t ui4_ms;
    uint32_t ui4_kind;
    uint32_t ui4_code;
};

struct Recorder {
    uint32_t ui4_state = 0;  // 0 watching, 2 recording
    uint32_t ui4_run = 0;
    bool b_first_done = false;
    uint32_t ui4_prev_ms = 0;
    uint32_t ui4_idx = 0;
    HotRec at_ring[kRing];
};

Recorder &recorder() {
    // Static also keeps the ring of 1024 records of 16 bytes off the thread's stack.
    static Recorder t;  // the key thread's alone
    return t;
}

}  // namespace

// Only observes: KeyLoop::send dispatches the event afterwards, recorded or not. Repeats go
// straight to repeat_step and do not arrive here, so a long hold adds no events.
void key_gen_record(const EvtRec &t_rec) {
    if (t_rec.ui4_status != 0) return;
    Recorder &r = recorder();
    if (r.ui4_state == 0) {
        if (t_rec.ui4_kind != IOM_NFY_COND_BTN_UP) return;
        // Presses have already returned above, so only the release of another key breaks the run.
        r.ui4_run = t_rec.ui4_code == kEntryKey ? r.ui4_run + 1 : 0;
        if (r.ui4_run < kEntryRun) return;
        print("\n\r{IOM} Hotkey record begins ...");
        r.ui4_state = 2;
        r.ui4_idx = 0;
        r.b_first_done = false;
        r.ui4_run = 0;
        // The sixth release itself is not stored; recording starts with the next event.
        return;
    }
    const uint32_t ui4_now = sys_ms();
    HotRec &h = r.at_ring[r.ui4_idx % kRing];
    if (!r.b_first_done) {
        h.ui4_sec = 0;
        h.ui4_ms = 0;
        r.b_first_done = true;
    } else {
        // Unsigned subtraction keeps the gap right across a wrap: from 0xFFFFFFF0 to 0x10 is 32
        // ms.
        const uint32_t ui4_gap = ui4_now - r.ui4_prev_ms;
        h.ui4_sec = ui4_gap / 1000u;
        h.ui4_ms = ui4_gap % 1000u;
    }
    r.ui4_prev_ms = ui4_now;
    h.ui4_kind = t_rec.ui4_kind;
    h.ui4_code = t_rec.ui4_code;
    r.ui4_idx = (r.ui4_idx + 1) % kRing;
    if (r.ui4_idx < kRecordEvents) return;
    print("... Hotkey record ends\n\r");
    r.ui4_state = 0;
    print("{IOM} Hotkeys = ");
    uint32_t aui4_codes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        // Presses and releases alternate, so the presses sit at 0, 2, 4 and 6.
        aui4_codes[i] = r.at_ring[2 * i].ui4_code;
        if (aui4_codes[i] >= BTN_DIGIT_0 && aui4_codes[i] <= BTN_DIGIT_9) {
            print("%d", static_cast<int>(aui4_codes[i] - BTN_DIGIT_0));
        } else {
            print("x");
        }
    }
    print("\n\r");
    (void)x_cli_ui_send_hotkeys(aui4_codes, 4);  // codes without a hotkey reach nobody
}

}  // namespace tvmw::iom

using namespace tvmw::iom;

extern "C" int32_t kbir_main(int32_t i4_argc, const char **pps_argv) {
    if (i4_argc > 1) {
        if (std::strcmp(pps_argv[1], "-h") == 0 || std::strcmp(pps_argv[1], "/h") == 0) help();
        return 0;
    }
    print("Starting keyboard-to-IR key generator...\n\r");
    print("Press 'q' key to exit!\n\r\n\r");
    for (;;) {
        auto c = static_cast<unsigned char>(cli_get_char());
        // Makes 'Q' quit too, and keeps a typed 'A' from being taken for the up arrow.
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c == 'q' || c == kCtrlC) return 0;
        uint32_t ui4_key = c;
        if (c == kEsc) {
            // The character after a lone ESC is consumed and dropped.
            if (static_cast<unsigned char>(cli_get_char()) != '[') continue;
            ui4_key = escape_key();
            if (ui4_key == 0) continue;
        } else if (c == '?') {
            help();
            continue;
        } else if (c == '@') {
            random_keys();
            continue;
        }
        if (const KB_IR_KEY_MAP_T *pt = find_key(ui4_key)) send(*pt);
    }
}
