// Level texts of the components' "sdl"/"gdl" style commands: parsing an
// argument into a level mask and showing a mask.
#include "dbg/dbg_output.h"
#include "x_cli.h"
#include "x_dbg.h"

namespace {

// Finds the letter at any position and in either case, so "none" and "en" both count.
bool has_n(const char *ps) {
    for (; *ps != '\0'; ++ps) {
        if (*ps == 'n' || *ps == 'N') return true;
    }
    return false;
}

size_t length(const char *ps) {
    size_t n = 0;
    while (ps[n] != '\0') ++n;
    return n;
}

// Shared entry check of both parsers. The caller's level is cleared only once every check has
// passed: a refusal here leaves it untouched, while a later refusal in x_cli_parse_dbg_level finds
// it already 0.
int32_t check_args(int32_t i4_argc, const char **pps_argv, uint16_t *pui2_level) {
    if (!cli_is_inited()) return CLIR_NOT_INIT;
    if (pps_argv == nullptr || pui2_level == nullptr || i4_argc < 2 || pps_argv[1] == nullptr) return CLIR_INV_ARG;
    *pui2_level = 0;
    return CLIR_OK;
}

}  // namespace

extern "C" int32_t x_cli_parse_dbg_level(int32_t i4_argc, const char **pps_argv, uint16_t *pui2_level) {
    int32_t r = check_args(i4_argc, pps_argv, pui2_level);
    if (r != CLIR_OK) return r;
    const char *ps = pps_argv[1];
    // "n" has to stand alone. "none" or "en" is refused here, with the level left at 0 by
    // check_args.
    if (has_n(ps) && length(ps) >= 2) return CLIR_INV_ARG;
    // Only the lower-case word matches. "ALL" goes on to the loop, where A merely prints a message
    // and each L makes the text bad. The comparison stops at the first mismatch, so a shorter text
    // is not read past its end.
    if (ps[0] == 'a' && ps[1] == 'l' && ps[2] == 'l' && ps[3] == '\0') {
        *pui2_level = DBG_LEVEL_ERROR | DBG_LEVEL_INFO;
        return CLIR_OK;
    }
    bool b_bad = false;
    uint16_t ui2 = 0;
    for (; *ps != '\0'; ++ps) {
        const char c = *ps;
        if (c == 'e' || c == 'E') {
            ui2 |= DBG_LEVEL_ERROR;
        } else if (c == 'i' || c == 'I') {
            ui2 |= DBG_LEVEL_INFO;
        } else if (c == 'n' || c == 'N') {
            // Reached only for a text of just "n", because longer texts with that letter were
            // refused above.
            ui2 = DBG_LEVEL_NONE;
        } else if (c >= '0' && c <= '9') {
            // Each digit is a bit number of its own, not part of a decimal number: "12" sets bits
            // 1 and 2, which is 0x6, and not bit 12. Digits therefore reach bits 0 to 9 only.
            ui2 = static_cast<uint16_t>(ui2 | (1u << (c - '0')));
        } else if (c == 'a' || c == 'A') {
            // Adds no bit but is not an error either: "ea" gives the error level and CLIR_OK.
            tvmw::dbg::put_fmt("DBG_LEVEL_API is not supported!\n\r");
        } else {
            // A bad character does not end the scan. The rest is still gathered, and the caller
            // receives that mask along with CLIR_INV_ARG.
            b_bad = true;
        }
    }
    *pui2_level = ui2;
    return b_bad ? CLIR_INV_ARG : CLIR_OK;
}

extern "C" int32_t x_cli_show_dbg_level(uint16_t ui2_level) {
    if (!cli_is_inited()) return CLIR_NOT_INIT;
    // The longest text is "ei" and all sixteen bit names, 2 + 10 + 12 = 24 characters and the
    // terminator. The add helper does no bounds check, so new names must keep the sum below 96.
    char ac_text[96];
    size_t n = 0;
    auto add = [&](const char *ps) {
        while (*ps != '\0') ac_text[n++] = *ps++;
    };
    if (ui2_level & DBG_LEVEL_ERROR) add("e");
    if (ui2_level & DBG_LEVEL_INFO) add("i");
    static constexpr const char *kBitNames[16] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                                  "8", "9", "10", "11", "12", "13", "14", "15"};
    // Runs over the whole mask, so a bit already shown as "e" or "i" appears again under its
    // number.
    for (unsigned b = 0; b < 16; ++b) {
        if (ui2_level & (1u << b)) add(kBitNames[b]);
    }
    if (n == 0) add("none");
    ac_text[n] = '\0';
    // put_fmt does not convert newlines, hence the explicit carriage return.
    tvmw::dbg::put_fmt("Debug level = %s\n\r", ac_text);
    return CLIR_OK;
}

// Letters other than r and o are skipped without an error: "ro" gives 0x3, while "x" gives 0 and
// still CLIR_OK.
extern "C" int32_t x_cli_parse_tms_level(int32_t i4_argc, const char **pps_argv, uint16_t *pui2_level) {
    int32_t r = check_args(i4_argc, pps_argv, pui2_level);
    if (r != CLIR_OK) return r;
    uint16_t ui2 = 0;
    for (const char *ps = pps_argv[1]; *ps != '\0'; ++ps) {
        if (*ps == 'r' || *ps == 'R') ui2 |= 0x1;
        if (*ps == 'o' || *ps == 'O') ui2 |= 0x2;
    }
    *pui2_level = ui2;
    return CLIR_OK;
}

extern "C" int32_t x_cli_show_tms_level(uint16_t ui2_level) {
    if (!cli_is_inited()) return CLIR_NOT_INIT;
    const char *ps_r = (ui2_level & 0x1) ? "r" : "";
    const char *ps_o = (ui2_level & 0x2) ? "o" : "";
    // Looks at the two known bits only, so a level of 0x4 shows as "none".
    const char *ps_none = (ui2_level & 0x3) ? "" : "none";
    tvmw::dbg::put_fmt("TMS level = %s%s%s\n\r", ps_r, ps_o, ps_none);
    return CLIR_OK;
}
