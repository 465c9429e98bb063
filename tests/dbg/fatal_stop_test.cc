// The fatal stop as components reach it: it prints its source's name, then
// restarts; it never waits for the debug output, not even inside the global
// critical section while another thread holds the output.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "cli/cli_env.h"
#include "dbg/dbg_output.h"
#include "os/os_internal.h"
#include "support/fresh_process.h"
#include "x_dbg.h"
#include "x_os.h"
#include "x_sema.h"

namespace {

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::CliEnv);

constexpr uint32_t kCode = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_LOCK, 0x77);
// A child that hangs is killed by its own alarm: the status then tells.
constexpr unsigned kChildDeadlineS = 20;

// Makes standard output a pipe of this process, filled to the brim; answers
// its read end.
int full_stdout() {
    int p[2];
    if (pipe(p) != 0) _exit(3);
    dup2(p[1], STDOUT_FILENO);
    close(p[1]);
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
    static const char kFill[4096] = {};
    for (;;) {
        ssize_t n = write(STDOUT_FILENO, kFill, sizeof kFill);
        if (n < 0 && errno == EAGAIN) break;
    }
    while (write(STDOUT_FILENO, kFill, 1) == 1) {}
    fcntl(STDOUT_FILENO, F_SETFL, flags);
    return p[0];
}

// True once another thread holds the debug mutex.
bool output_held() {
    HANDLE_T h = tvmw::dbg::debug_mutex();
    if (x_sema_lock(h, X_SEMA_OPTION_NOWAIT) != OSR_OK) return true;
    x_sema_unlock(h);
    return false;
}

[[noreturn]] void stop_while_output_is_held() {
    alarm(kChildDeadlineS);
    const int drain = full_stdout();
    // The holder: its statement waits in write() for room on the pipe.
    std::thread holder([] { x_dbg_stmt("held output\n"); });
    holder.detach();
    if (!tvmw::test::wait_until(output_held)) _exit(4);
    std::atomic<bool> in_section{false};
    std::thread stopper([&] {
        x_os_drv_crit_start();
        in_section = true;
        tvmw::os::fatal("fatal_stop_test", 4321, kCode);
    });
    stopper.detach();
    if (!tvmw::test::wait_until([&] { return in_section.load(); })) _exit(5);
    // Room again: the holder's write completes and it releases the mutex,
    // which needs the section the stopper holds.
    char buf[4096];
    while (read(drain, buf, sizeof buf) > 0) {}
    _exit(6);
}

// In a fresh run of this program rather than a forked child: the scenario
// starts threads, which a child forked from a threaded process cannot do
// safely everywhere (the 32-bit run's emulator).
TEST(FatalStop, InsideTheSectionWhileAnotherThreadHoldsTheOutputStillRestarts) {
    tvmw::test::in_fresh_process(stop_while_output_is_held, 86);
}

// Without contention the line goes out before the restart.
TEST(FatalStop, PrintsTheSourceNameThenRestarts) {
    EXPECT_EXIT(
        {
            alarm(kChildDeadlineS);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            tvmw::os::fatal("fatal_stop_test", 12, kCode);
        },
        testing::ExitedWithCode(86), "fatal_stop_test: x_dbg_abort: restart, line 12, code 0x00330077");
}

}  // namespace
