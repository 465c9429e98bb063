// The "dbg" command table: the common level and the select state.
#include "dbg/dbg_output.h"
#include "x_cli.h"
#include "x_dbg.h"

namespace {

// Shared by the "sds" row of the table and by the message cmd_sds prints for a bad argument, so
// the two texts cannot drift apart.
constexpr const char kSdsHelp[] = "Set debug select state (i = individual, c = common, b = individual + common)";

// Shows the common level as it is stored, whatever the select state, and passes on the answer of
// the show call, CLIR_NOT_INIT included.
int32_t cmd_gdl(int32_t, const char **) { return x_cli_show_dbg_level(tvmw::dbg::common_level()); }

int32_t cmd_sdl(int32_t i4_argc, const char **pps_argv) {
    uint16_t ui2 = 0;
    // The parser may leave accepted letters in ui2 even when it refuses the text: "ex" yields the
    // error bit together with CLIR_INV_ARG. The level is therefore taken over only on CLIR_OK, and
    // a refused text leaves the old one in force.
    if (x_cli_parse_dbg_level(i4_argc, pps_argv, &ui2) == CLIR_OK) tvmw::dbg::set_common_level(ui2);
    return CLIR_OK;
}

int32_t cmd_gds(int32_t, const char **) {
    static constexpr const char *kNames[] = {"i\n", "c\n", "b\n"};
    uint32_t ui4 = tvmw::dbg::select_state();
    // The select state is itself the index into kNames, so the order of the names has to follow
    // the DBG_SEL_ values. The bound check keeps a state of 3 or more from reading past the table.
    tvmw::dbg::put_fmt("Debug select: %s", ui4 < 3 ? kNames[ui4] : "unknown\n");
    return CLIR_OK;
}

int32_t cmd_sds(int32_t i4_argc, const char **pps_argv) {
    if (i4_argc < 2) return CLIR_INV_ARG;
    const char *ps = pps_argv[1];
    // Accepts exactly one character. Testing ps[0] first keeps an empty argument from being read
    // beyond its terminator.
    if (ps[0] != '\0' && ps[1] == '\0') {
        switch (ps[0]) {
        case 'i':
        case 'I': tvmw::dbg::set_select_state(DBG_SEL_INDIVIDUAL); return CLIR_OK;
        case 'c':
        case 'C': tvmw::dbg::set_select_state(DBG_SEL_COMMON); return CLIR_OK;
        case 'b':
        case 'B': tvmw::dbg::set_select_state(DBG_SEL_BOTH); return CLIR_OK;
        default: break;
        }
    }
    tvmw::dbg::put_fmt("Invalid debug selection. %s\n", kSdsHelp);
    return CLIR_OK;
}

constexpr CLI_CMD_REC_T kDbgCmds[] = {
    {"gdl", nullptr, cmd_gdl, nullptr, "Get debug level (e=error, a=api, i=info, n=none)", CLI_ACCESS_SUPERVISOR},
    {"sdl", nullptr, cmd_sdl, nullptr, "Set debug level (e=error, a=api, i=info, n=none)", CLI_ACCESS_SUPERVISOR},
    {"gds", nullptr, cmd_gds, nullptr, "Get debug select state (i = individual, c = common, b = individual + common)",
     CLI_ACCESS_SUPERVISOR},
    {"sds", nullptr, cmd_sds, nullptr, kSdsHelp, CLI_ACCESS_SUPERVISOR},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The outer directory has the single entry "dbg", whose sub-table is kDbgCmds. Both tables end
// with a row of nulls, which has to stay last.
constexpr CLI_CMD_REC_T kDbgDir[] = {
    {"dbg", nullptr, nullptr, kDbgCmds, "DBG module commands", CLI_ACCESS_SUPERVISOR},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

}  // namespace

namespace tvmw::dbg {

// dbg_output_init calls this after it has set the select state and the common level, and stops the
// set on a nonzero answer.
int32_t attach_cli() { return x_cli_attach_cmd_tbl(kDbgDir, CLI_CAT_MW, 0, 0); }

}  // namespace tvmw::dbg
