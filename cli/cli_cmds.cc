// The mandatory command table and the commands that do not walk the tables:
// do, su, whoami, kbir, scs and ver.
#include <atomic>

#include "cli/cli_internal.h"
#include "cli/cli_number.h"
#include "x_clib.h"
#include "x_dbg.h"
#include "x_msg_q.h"
#include "x_sys_info.h"
#include "x_thread.h"

namespace tvmw::cli {
namespace {

// The index is the access right itself: cmd_su passes it to cli_set_access_right and right_name
// looks it up, so a change of order would change which right a name grants.
constexpr const char *kRightNames[] = {"supervisor", "admin", "guest"};
constexpr char kCtrlB = 0x02;

// Null until x_cli_reg_kbir stores a handler; until then cmd_kbir answers CLIR_INV_CMD, as for an
// unknown command.
std::atomic<CLI_CMD_FCT_T> g_pf_kbir{nullptr};

}  // namespace

// Takes one message from the Ctrl-B queue, so a true answer uses up that key press. False also
// covers a console that is not initialised, which has no queue.
bool ctrl_b_pending() {
    HANDLE_T h = ctrl_b_msgq();
    if (h == NULL_HANDLE) return false;
    char c = 0;
    size_t z = 1;
    uint16_t ui2_idx = 0;
    return x_msg_q_receive_timeout(&ui2_idx, &c, &z, &h, 1, 0) == OSR_OK && c == kCtrlB;
}

void drain_ctrl_b() {
    while (ctrl_b_pending()) {}
}

namespace {

// Options come first, then the count, and the rest is the command. In "do -d 1000 10 read 0x200
// 0x10" the first pass takes -d and 1000, the second takes 10 and ends the loop, and i is left at
// 4, on "read".
int32_t cmd_do(int32_t i4_argc, const char **pps_argv) {
    if (i4_argc < 3) {
        print("do [-d] [loop] [cmd]\teg: do -d 1000 10 read 0x200 0x10\n\r");
        print("  [-d]: Delay between two executions (ms)\n\r");
        return 1;
    }
    int64_t i8_delay = 0, i8_count = 0;
    bool b_have_delay = false, b_have_count = false;
    int32_t i = 1;
    for (; i < i4_argc && !b_have_count; ++i) {
        if (!b_have_delay && x_strcmp(pps_argv[i], "-d") == 0 && i + 1 < i4_argc) {
            b_have_delay = true;
            if (!read_number(pps_argv[++i], &i8_delay)) return CLIR_INV_ARG;
        } else {
            b_have_count = true;
            if (!read_number(pps_argv[i], &i8_count)) return CLIR_INV_ARG;
        }
    }
    char ac_cmd[kLineLen] = {};
    size_t n = 0;
    for (; i < i4_argc; ++i) {
        size_t z = x_strlen(pps_argv[i]);
        // Counts the separating space only between words and keeps one byte for the terminator,
        // which the zeroed buffer supplies. With "read" stored and "0x200" next, the sum is 4 + 5
        // + 1 = 10.
        if (n + z + (n > 0 ? 1 : 0) > kLineLen - 1) return CLIR_ALIAS_TOO_LONG;
        if (n > 0) ac_cmd[n++] = ' ';
        x_memcpy(ac_cmd + n, pps_argv[i], z);
        n += z;
    }
    // A zero or negative count runs nothing and is no error. The same happens when only -d and its
    // value were given, because the count is then still 0.
    if (i8_count <= 0) return CLIR_OK;
    // A Ctrl-B pressed while nothing ran is not meant for this loop.
    drain_ctrl_b();
    if (i8_count > INT32_MAX) i8_count = INT32_MAX;
    const int32_t i4_count = static_cast<int32_t>(i8_count);
    for (int32_t k = 1; k <= i4_count; ++k) {
        print("[Loop %d of %d]\n\r", static_cast<int>(k), static_cast<int>(i4_count));
        int32_t r = cli_parser(ac_cmd);
        // Anything but CLIR_OK ends the loop and is handed on, including the 1 that commands here
        // return after printing their usage.
        if (r != CLIR_OK) return r;
        // Looked at once per pass, after the command has returned. A Ctrl-B pressed during the
        // delay therefore takes effect after the next run.
        if (ctrl_b_pending()) {
            print("Interrupt!!!\n\r");
            return CLIR_OK;
        }
        if (k < i4_count) {
            // Waits only between runs, not after the last. The delay was read as 64 bits, so it is
            // capped before the cast: 5000000000 becomes 4294967295 instead of wrapping to a short
            // wait.
            if (i8_delay > 0) x_thread_delay(static_cast<uint32_t>(i8_delay > UINT32_MAX ? UINT32_MAX : i8_delay));
            print("\n\r");
        }
    }
    return CLIR_OK;
}

void su_usage() {
    print("su [access right]\teg: su admin\n\r");
    print("  [access right]: %s/%s/%s\n\r", kRightNames[0], kRightNames[1], kRightNames[2]);
}

int32_t cmd_su(int32_t i4_argc, const char **pps_argv) {
    if (i4_argc != 2) {
        su_usage();
        return 1;
    }
    const char *ps_cur = right_name(cli_get_access_right());
    if (x_strncmp(pps_argv[1], ps_cur, x_strlen(ps_cur)) == 0) {
        print("Same access right!\n\r");
        return CLIR_OK;
    }
    for (uint32_t r = 0; r < 3; ++r) {
        if (x_strcmp(pps_argv[1], kRightNames[r]) != 0) continue;
        // The password is asked for on every change, down to guest as well as up. If it fails the
        // right stays as it was, yet the command still returns CLIR_OK.
        if (x_cli_passwd(2) == CLIR_OK) {
            cli_set_access_right(r);
            print("\n\rAccess right change successful!\n\r");
        }
        return CLIR_OK;
    }
    // Reached when the word is none of the three names. This returns CLIR_OK where a wrong
    // argument count returns 1, so only the latter stops a surrounding "do".
    su_usage();
    return CLIR_OK;
}

int32_t cmd_whoami(int32_t i4_argc, const char **pps_argv) {
    if (i4_argc == 1) {
        print("%s\n\r", right_name(cli_get_access_right()));
        return CLIR_OK;
    }
    // With further arguments the whole argv goes to cmd_ls unchanged, "whoami" still in first
    // place.
    return cmd_ls(i4_argc, pps_argv);
}

int32_t cmd_kbir(int32_t i4_argc, const char **pps_argv) {
    CLI_CMD_FCT_T pf = g_pf_kbir.load(std::memory_order_acquire);
    return pf != nullptr ? pf(i4_argc, pps_argv) : CLIR_INV_CMD;
}

int32_t cmd_scs(int32_t i4_argc, const char **pps_argv) {
    if (i4_argc != 2) {
        print("cs [ctrl]\n\r");
        print("  [ctrl]: 0=OFF, 1=ON");
        return 1;
    }
    if (x_strcmp(pps_argv[1], "0") == 0 || x_strcmp(pps_argv[1], "1") == 0) {
        // The test above lets through exactly "0" or "1", so the first character decides. "01" or
        // "on" ends in CLIR_INV_ARG.
        const uint8_t ui1_on = pps_argv[1][0] == '1' ? 1 : 0;
        dbg_set_ctrl_stmt(ui1_on);
        print(ui1_on ? "Ctrl stmt output = ON\n\r" : "Ctrl stmt output = OFF\n\r");
        return CLIR_OK;
    }
    return CLIR_INV_ARG;
}

// A null pointer for %s is undefined behaviour, so a missing string is shown as nothing after the
// equals sign.
const char *or_empty(const char *ps) { return ps != nullptr ? ps : ""; }

int32_t cmd_ver(int32_t, const char **) {
    static constexpr char kDashes[] = "------------------------------------------------------";
    // sizeof counts the terminator too, hence 55 for 54 dashes.
    static_assert(sizeof kDashes == 55, "54 dashes");
    print("%s\n\r", kDashes);
    print(" Customer = %s\n\r", or_empty(x_sys_get_customer()));
    print(" Build name = %s\n\r", or_empty(x_sys_get_build_name()));
    print(" Module name = %s\n\r", or_empty(x_sys_get_model_name()));
    print(" Version = %s\n\r", or_empty(x_sys_get_version()));
    print(" Serial number = %s\n\r", or_empty(x_sys_get_serial_number()));
    print("%s\n\r", kDashes);
    return CLIR_OK;
}

}  // namespace

// The table carries no count; the row of nulls marks its end, so new commands belong above it.
const CLI_CMD_REC_T kMandatoryTbl[] = {
    {"cd", nullptr, cmd_cd, nullptr, "Change directory", CLI_ACCESS_HIDDEN},
    {"ls", nullptr, cmd_ls, nullptr, "List commands", CLI_ACCESS_HIDDEN},
    {"do", nullptr, cmd_do, nullptr, "Repeat command", CLI_ACCESS_HIDDEN},
    {"alias", "a", cmd_alias, nullptr, "Show, add or remove alias", CLI_ACCESS_HIDDEN},
    {"su", nullptr, cmd_su, nullptr, "Change access right", CLI_ACCESS_HIDDEN},
    {"whoami", nullptr, cmd_whoami, nullptr, "Get access right", CLI_ACCESS_HIDDEN},
    {"kbir", nullptr, cmd_kbir, nullptr, "Start keyboard IR key generator", CLI_ACCESS_HIDDEN},
    {"sgdl", nullptr, cmd_sgdl, nullptr, "Set non-driver module group debug level", CLI_ACCESS_HIDDEN},
    {"gd_l", nullptr, cmd_gd_l, nullptr, "Set driver module group debug level", CLI_ACCESS_HIDDEN},
    {"group", "g", cmd_group, nullptr, "Get group vs module info", CLI_ACCESS_HIDDEN},
    {"module", "m", cmd_module, nullptr, "Get module vs group info", CLI_ACCESS_HIDDEN},
    {"scs", nullptr, cmd_scs, nullptr, "Enable/disable debug control statement", CLI_ACCESS_HIDDEN},
    {"ver", nullptr, cmd_ver, nullptr, "Show system version information", CLI_ACCESS_HIDDEN},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The bound check protects the array read, because cli_set_access_right stores any number it is
// given. Values of 3 and up read as "hidden".
const char *right_name(uint32_t ui4_right) { return ui4_right < 3 ? kRightNames[ui4_right] : "hidden"; }

}  // namespace tvmw::cli

// May be called while the console runs: the release store pairs with the acquire load in cmd_kbir,
// so the handler sees what was set up before registration. A later call replaces the handler, and
// null removes it.
extern "C" int32_t x_cli_reg_kbir(CLI_CMD_FCT_T pf_kbir) {
    tvmw::cli::g_pf_kbir.store(pf_kbir, std::memory_order_release);
    return CLIR_OK;
}
