// Start-up shared by the command-line and debug-output tests (handle library,
// OS layer, command line, debug output, once per program), and a screen
// capture of standard output that a test can wait on while it types.
#ifndef TVMW_TESTS_CLI_ENV_H
#define TVMW_TESTS_CLI_ENV_H

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "handle_host.h"
#include "support/capture_fd.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_os.h"

namespace tvmw::test {

// Everything written to standard output while it lives, readable meanwhile.
class Screen {
public:
    Screen() {
        std::fflush(nullptr);
        if (pipe2(pipe_, O_CLOEXEC) != 0) return;
        saved_ = dup(STDOUT_FILENO);
        dup2(pipe_[1], STDOUT_FILENO);
        close(pipe_[1]);
        reader_ = std::thread([this] {
            char buf[4096];
            ssize_t n;
            while ((n = read(pipe_[0], buf, sizeof buf)) > 0) {
                std::lock_guard<std::mutex> lock(mu_);
                text_.append(buf, static_cast<size_t>(n));
                cv_.notify_all();
            }
        });
    }
    ~Screen() { finish(); }
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    // Waits until the text from position `from` on holds needle; the deadline
    // only catches a hang.
    bool wait_for(const std::string &needle, size_t from = 0,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return text_.find(needle, from) != std::string::npos; });
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mu_);
        return text_;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mu_);
        return text_.size();
    }
    // Restores standard output. When the test has failed meanwhile, the
    // screen goes to standard error, with the failure messages it swallowed.
    std::string finish() {
        if (saved_ >= 0) {
            std::fflush(nullptr);
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
            reader_.join();
            close(pipe_[0]);
            if (::testing::Test::HasFailure()) std::fprintf(stderr, "---- screen ----\n%s\n----\n", text().c_str());
        }
        return text();
    }

private:
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::string text_;
};

class CliEnv : public ::testing::Environment {
public:
    void SetUp() override {
        handle_lib_init(0);
        ASSERT_EQ(x_rtos_init(), OSR_OK);
        ASSERT_EQ(os_init(nullptr, 1), OSR_OK);
        Screen screen;
        ASSERT_EQ(cli_init(nullptr), CLIR_OK);
        // "cli_thread" greets with the prompt; after it, it prints only when
        // it is given characters.
        ASSERT_TRUE(screen.wait_for("DTV>"));
        screen.finish();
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
