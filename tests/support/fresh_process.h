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

// Starts a fresh run of the current test (the extra environment entries,
// "NAME=value", added to the program's) and waits for it until the
// deadline: true with its status once it ended, false when it hung (it is
// killed then and the test fails).
inline bool run_fresh(const std::vector<std::string> &extra_env, std::chrono::seconds deadline, int *pi_status) {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        ADD_FAILURE() << "the program's own path cannot be read";
        return false;
    }
    std::vector<std::string> words;
    std::istringstream runner(TVMW_TEST_RUNNER);
    for (std::string w; runner >> w;) words.push_back(w);
    words.emplace_back(self);
    words.emplace_back("--gtest_filter=" + name);
    std::vector<std::string> env = {"TVMW_FRESH_TEST=" + name};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    auto replaced = [&extra_env](const char *ps_entry) {
        for (const std::string &x : extra_env) {
            const size_t eq = x.find('=');
            if (eq != std::string::npos && std::strncmp(ps_entry, x.c_str(), eq + 1) == 0) return true;
        }
        return false;
    };
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "TVMW_FRESH_TEST=", 16) != 0 && std::strncmp(*e, "GTEST_", 6) != 0 && !replaced(*e))
            env.emplace_back(*e);
    }
    std::vector<char *> argv, envp;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "no fresh run of " << name << " could be started";
        return false;
    }
    if (pid == 0) {
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The deadline only catches a hang.
    if (!ended_by(pid, deadline, pi_status)) {
        ADD_FAILURE() << "the fresh run of " << name << " hung";
        return false;
    }
    return true;
}

// This run is the fresh run of the current test.
inline bool is_fresh_run() {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    const char *ps_marker = std::getenv("TVMW_FRESH_TEST");
    return ps_marker != nullptr && name == ps_marker;
}

// In the fresh run, the body runs and its failures (printed there) end it
// with status 1 (a body may also end the process itself); in the test's own
// run, this starts the fresh run and checks that it ended with the expected
// status. A run still going at the deadline is killed and fails the test.
inline void in_fresh_process(void (*pf_body)(), int i_expected_status = 0,
                             std::chrono::seconds deadline = std::chrono::seconds(120)) {
    if (is_fresh_run()) {
        pf_body();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (!run_fresh({}, deadline, &status)) return;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == i_expected_status)
        << "the fresh run failed (its output is above), status " << status;
}

}  // namespace tvmw::test

#endif
