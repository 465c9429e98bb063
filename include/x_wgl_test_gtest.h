/* The test kit's fixture for Google Test, for C++ hosts' widget tests (a C
 * host sees nothing here). A test of tvmw_test::WidgetTest, or of a fixture
 * derived from it, fails when the framework's lock-order checker counted a
 * fault during it (its set-up and tear-down included): no test has to
 * assert it. The checker is switched on for the rest of the process by the
 * first such test. CheckerWatch is the same check for any scope. */
#ifndef X_WGL_TEST_GTEST_H
#define X_WGL_TEST_GTEST_H

#ifdef __cplusplus

#include <gtest/gtest.h>

#include "x_wgl_test.h"

namespace tvmw_test {

class CheckerWatch {
public:
    CheckerWatch() : ui4_faults_(x_wgl_test_checker_faults()) {}
    /* Fails the running test for the faults counted since the watch began. */
    ~CheckerWatch() {
        const uint32_t n = x_wgl_test_checker_faults() - ui4_faults_;
        if (n != 0) ADD_FAILURE() << n << " lock checker fault(s) in this test (their kinds are on stderr)";
    }
    CheckerWatch(const CheckerWatch &) = delete;
    CheckerWatch &operator=(const CheckerWatch &) = delete;

private:
    uint32_t ui4_faults_;
};

/* The watch is a member: it begins before the set-up and checks after the
 * tear-down, whatever a derived fixture's SetUp and TearDown do. */
class WidgetTest : public ::testing::Test {
protected:
    WidgetTest() : t_watch_(checker_on()) {}

private:
    static int checker_on() {
        x_wgl_test_checker_on();
        return 0;
    }
    struct Watch {
        explicit Watch(int) {}
        CheckerWatch t_watch;
    } t_watch_;
};

}  // namespace tvmw_test

#endif /* __cplusplus */

#endif /* X_WGL_TEST_GTEST_H */
