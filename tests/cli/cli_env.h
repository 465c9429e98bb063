// Start-up shared by the command-line and debug-output tests (handle library,
// OS layer, command line, debug output, once per program), and a screen
// capture of standard output that a test can wait on while it types.
#ifndef TVMW_TESTS_CLI_ENV_H
#define TVMW_TESTS_CLI_ENV_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "os/os_env.h"
#include "support/capture_fd.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_os.h"

namespace tvmw::test {

// Standard output while it lives, readable and waitable meanwhile. When the
// test has failed, the captured screen goes to standard error at the end,
// with the failure messages it swallowed.
class Screen : public CaptureFd {
public:
    ~Screen() override { Screen::finish(); }
    std::string finish() override {
        if (restore() && ::testing::Test::HasFailure()) {
            std::fprintf(stderr, "---- screen ----\n%s\n----\n", text().c_str());
        }
        return text();
    }
};

class CliEnv : public OsEnv {
public:
    CliEnv() : OsEnv(true) {}
    void SetUp() override {
        OsEnv::SetUp();
        if (!first_set_up<CliEnv>()) return;
        Screen screen;
        ASSERT_EQ(cli_init(nullptr), CLIR_OK);
        // "cli_thread" has greeted with its prompt when cli_init returns;
        // before the debug output starts none of it reaches the console (the
        // host shows the prompt once it reads). After it, the thread prints
        // only when it is given characters.
        EXPECT_EQ(screen.finish(), "");
        ASSERT_EQ(dbg_output_init(), DBGR_OK);
    }
};

// Runs a line through the parser on this thread; answers what it printed.
inline std::string run_line(const char *line, int32_t expected) {
    CaptureFd cap;
    int32_t r = x_cli_parser(line);
    std::string out = cap.finish();
    EXPECT_EQ(r, expected) << line;  // after the capture, so that a failure shows
    return out;
}

// Feeds text to the console hook the way the host's reader does.
inline void type(const std::string &s) {
    for (char c : s) _pf_ext_rec(static_cast<unsigned char>(c), 0);
}

}  // namespace tvmw::test

#endif
