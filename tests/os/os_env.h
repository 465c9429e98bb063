// Start-up of the OS layer shared by the tests of one program: the handle
// library, x_rtos_init and os_init run once per process, before any test.
#ifndef TVMW_TESTS_OS_ENV_H
#define TVMW_TESTS_OS_ENV_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "handle_host.h"
#include "os/os_internal.h"
#include "x_os.h"
#include "x_timer.h"
#include "support/sanitizers.h"

namespace tvmw::test {

// The files of a folder share a test program and each registers the
// environment it needs, so one program may hold several registrations of a
// class, or of classes built on each other. Each class's own part of the
// start-up (a layer) runs at the first SetUp of that class in the program;
// later ones find it done. Layers start once, also with --gtest_repeat.
template <class Layer>
bool first_set_up() {
    static bool b_done = false;
    return !std::exchange(b_done, true);
}

// Ticks stay manual unless a program asks for the running tick thread.
class OsEnv : public ::testing::Environment {
public:
    explicit OsEnv(bool b_auto_tick = false) : auto_tick_(b_auto_tick) {}
    void SetUp() override {
        // The tick mode is chosen before x_rtos_init: files that need the
        // other one belong to another program (tests/CMakeLists.txt).
        static int i_auto_tick = -1;
        if (i_auto_tick >= 0) {
            ASSERT_EQ(i_auto_tick, auto_tick_ ? 1 : 0) << "files of one test program ask for both tick modes";
            return;
        }
        i_auto_tick = auto_tick_ ? 1 : 0;
        handle_lib_init(0);
        tvmw::os::drv_tick_set_manual(!auto_tick_);
        ASSERT_EQ(x_rtos_init(), OSR_OK);
        ASSERT_EQ(os_init(nullptr, 1), OSR_OK);
        // A run the kit put on manual time (TVMW_MANUAL_TICK=1) ticks by hand.
        const char *ps_manual = std::getenv("TVMW_MANUAL_TICK");
        if (auto_tick_ && (ps_manual == nullptr || std::strcmp(ps_manual, "1") != 0)) {
            // The tick thread finishes its own start-up (name, thread key)
            // after x_rtos_init returns: a test that injects a start-up
            // failure or counts threads must not meet it half-way.
            const uint32_t t0 = x_os_get_sys_tick();
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (x_os_get_sys_tick() == t0 && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_NE(x_os_get_sys_tick(), t0) << "the tick thread never ticked";
        }
    }

private:
    bool auto_tick_;
};

// Waits until pred holds; false after a deadline that only a hang reaches.
inline bool wait_until(const std::function<bool()> &pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// True when pred holds all through the window, false as soon as it does
// not: shows that something does not happen (a blocked thread's counter
// stays), where the fault it guards against shows at once.
inline bool holds_for(const std::function<bool()> &pred, std::chrono::milliseconds window) {
    auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end) {
        if (!pred()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// Rounds of a stress loop: n natively, a tenth under a sanitizer and a
// tenth again under an emulator (TVMW_TEST_RUNNER), where each round costs
// ten times or more; at least 1.
inline int scaled_rounds(int n) {
#if defined(TVMW_TEST_ASAN) || defined(TVMW_TEST_TSAN)
    n /= 10;
#endif
#ifdef TVMW_TEST_RUNNER
    if (TVMW_TEST_RUNNER[0] != '\0') n /= 10;
#endif
    return n < 1 ? 1 : n;
}

}  // namespace tvmw::test

#endif
