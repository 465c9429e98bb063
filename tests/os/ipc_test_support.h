// Shared by the message-queue, timer and event-group tests: the once-per-
// process start-up of the OS layer with the tick driven by hand, checked
// threads of the OS layer, and a bounded wait for a condition.
#ifndef TVMW_TESTS_OS_IPC_TEST_SUPPORT_H
#define TVMW_TESTS_OS_IPC_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "handle_host.h"
#include "os/os_internal.h"
#include "tests/os/os_thread_runner.h"
#include "x_os.h"
#include "x_thread.h"

namespace tvmw::test {

// x_rtos_init and os_init run once per process; the tick thread runs but does
// not tick, so timers advance only through x_os_drv_tick calls of the tests.
class OsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(handle_lib_init(0), 0);
        tvmw::os::drv_tick_set_manual(true);
        ASSERT_EQ(x_rtos_init(), OSR_OK);
        ASSERT_EQ(os_init(nullptr, 1), OSR_OK);
    }
};

// Generous: only a hang should ever reach it.
constexpr std::chrono::seconds kDeadline{20};

// Polls pred until it holds; false when the deadline passes first.
inline bool eventually(const std::function<bool()> &pred) {
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// An OsThreadRunner whose start and end are checked: the destructor waits
// (bounded) until the function has returned.
class OsThread : public OsThreadRunner {
public:
    explicit OsThread(std::function<void()> fn, uint8_t ui1_pri = 128)
        : OsThreadRunner(std::move(fn), ui1_pri) {
        EXPECT_TRUE(started()) << name();
    }
    ~OsThread() { EXPECT_TRUE(join()) << name() << " did not end"; }
    bool join() { return OsThreadRunner::join(kDeadline); }
};

}  // namespace tvmw::test

#endif  // TVMW_TESTS_OS_IPC_TEST_SUPPORT_H
