// Runs a test body in a fresh run of the test program (started anew, through
// the emulator when the tests run under one, with only this test selected),
// so that nothing an earlier test or repetition left in the process counts:
// for state the library never gives back, such as a start-up that happens
// once or hot keys that stay registered.
#ifndef TVMW_TESTS_FRESH_PROCESS_H
#define TVMW_TESTS_FRESH_PROCESS_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef TVMW_TEST_RUNNER
#define TVMW_TEST_RUNNER ""
#endif

extern char **environ;

namespace tvmw::test {

// Waits for the child pid until the deadline: true with its status once it
// ended, false when it had not (it is killed then).
inline bool ended_by(pid_t pid, std::chrono::milliseconds deadline, int *pi_status) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    pid_t done = 0;
    while ((done = waitpid(pid, pi_status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done != 0) return done == pid;
    kill(pid, SIGKILL);
    waitpid(pid, pi_status, 0);
    return false;
}

// In the fresh run, the body runs and its failures (printed there) end it
// with status 1 (a body may also end the process itself); in the test's own
// run, this starts the fresh run and checks that it ended with the expected
// status. A run still going at the deadline is killed and fails the test.
inline void in_fresh_process(void (*pf_body)(), int i_expected_status = 0,
                             std::chrono::seconds deadline = std::chrono::seconds(120)) {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    const char *ps_marker = std::getenv("TVMW_FRESH_TEST");
    if (ps_marker != nullptr && name == ps_marker) {
        pf_body();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::vector<std::string> words;
    std::istringstream runner(TVMW_TEST_RUNNER);
    for (std::string w; runner >> w;) words.push_back(w);
    words.emplace_back(self);
    words.emplace_back("--gtest_filter=" + name);
    std::vector<std::string> env = {"TVMW_FRESH_TEST=" + name};
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "TVMW_FRESH_TEST=", 16) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
    }
    std::vector<char *> argv, envp;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The deadline only catches a hang.
    int status = 0;
    if (!ended_by(pid, deadline, &status)) {
        ADD_FAILURE() << "the fresh run of " << name << " hung";
        return;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == i_expected_status)
        << "the fresh run of " << name << " failed (its output is above), status " << status;
}

}  // namespace tvmw::test

#endif
