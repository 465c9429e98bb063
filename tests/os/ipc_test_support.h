// Shared by the message-queue, timer and event-group tests: the once-per-
// process start-up of the OS layer with the tick driven by hand (OsEnv),
// the bounded wait (wait_until) and checked threads of the OS layer.
#ifndef TVMW_TESTS_OS_IPC_TEST_SUPPORT_H
#define TVMW_TESTS_OS_IPC_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "os/os_env.h"
#include "tests/os/os_thread_runner.h"
#include "x_os.h"
#include "x_thread.h"

namespace tvmw::test {

// Generous: only a hang should ever reach it.
constexpr std::chrono::seconds kDeadline{20};

// An OsThreadRunner whose start and end are checked: the destructor waits
// (bounded) until the function has returned.
class OsThread : public OsThreadRunner {
public:
    explicit OsThread(std::function<void()> fn, uint8_t ui1_pri = 128) : OsThreadRunner(std::move(fn), ui1_pri) {
        EXPECT_TRUE(started()) << name();
    }
    ~OsThread() { EXPECT_TRUE(join()) << name() << " did not end"; }
    bool join() { return OsThreadRunner::join(kDeadline); }
};

}  // namespace tvmw::test

#endif  // TVMW_TESTS_OS_IPC_TEST_SUPPORT_H
