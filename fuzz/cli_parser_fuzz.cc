// Command lines as the console and the manager's bridge deliver them: any
// bytes, one line per '\n'. Each line is split by the tokenizer (checked
// against its bounds) and run through the parser with the mandatory table,
// the category directories and the "dbg" table attached; aliases made by one
// line apply to the next. Lines that would wait for the console (the
// password step of "su") or repeat without bound ("do") are not run.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli_internal.h"
#include "handle_host.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_os.h"

namespace {

using tvmw::cli::Args;
using tvmw::cli::kMaxArgLen;
using tvmw::cli::kMaxArgs;

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

void check_args(const Args &t_args) {
    check(t_args.i4_argc >= 0 && t_args.i4_argc <= kMaxArgs);
    for (int32_t i = 0; i < t_args.i4_argc; ++i) {
        check(t_args.aps_argv[i] == t_args.aac_store[i]);
        check(std::memchr(t_args.aac_store[i], '\0', kMaxArgLen + 1) != nullptr);
    }
}

// A path resolves component by component at its dots, and a command that
// takes no directory runs whatever follows its own name ("do.x" is "do"):
// every component counts.
bool waits_or_repeats(const char *ps_word) {
    for (const char *ps = ps_word;;) {
        const char *ps_dot = std::strchr(ps, '.');
        const size_t z = ps_dot != nullptr ? static_cast<size_t>(ps_dot - ps) : std::strlen(ps);
        if (z == 2 && (std::strncmp(ps, "su", 2) == 0 || std::strncmp(ps, "do", 2) == 0)) return true;
        if (ps_dot == nullptr) return false;
        ps = ps_dot + 1;
    }
}

// True when the line, with its aliases expanded, names a command that would
// wait for the console or repeat.
bool unsafe(const Args &t_line) {
    for (int32_t i = 0; i < t_line.i4_argc; ++i) {
        if (waits_or_repeats(t_line.aps_argv[i])) return true;
        const char *ps_alias = cli_alias_search(t_line.aps_argv[i]);
        if (ps_alias == nullptr) continue;
        Args t_exp;
        tvmw::cli::tokenize(ps_alias, t_exp);
        check_args(t_exp);
        for (int32_t k = 0; k < t_exp.i4_argc; ++k) {
            if (waits_or_repeats(t_exp.aps_argv[k])) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Listings are many: they go nowhere.
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    handle_lib_init(0);
    check(x_rtos_init() == OSR_OK);
    check(os_init(nullptr, 1) == OSR_OK);
    check(cli_init(nullptr) == CLIR_OK);
    check(dbg_output_init() == DBGR_OK);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Every input starts at the root with no alias and guest rights.
    cli_alias_init();
    cli_set_access_right(CLI_ACCESS_GUEST);
    check(x_cli_parser("cd /") == CLIR_OK);
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        line = line.c_str();  // the parser sees a C string: up to the first NUL
        Args t_line;
        tvmw::cli::tokenize(line.c_str(), t_line);
        check_args(t_line);
        if (unsafe(t_line)) continue;
        int32_t r = x_cli_parser(line.c_str());
        check(r <= 1 && r >= CLIR_EXIST);
        char ac_prompt[tvmw::cli::kLineLen];
        tvmw::cli::copy_prompt(ac_prompt, sizeof ac_prompt);
        check(std::strncmp(ac_prompt, "DTV", 3) == 0 && std::strchr(ac_prompt, '>') != nullptr);
    }
    return 0;
}
