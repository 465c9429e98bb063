// Runs a test body in a fresh run of the test program: re-executed, not
// forked, so that nothing an earlier test (or an earlier repetition) left in
// the process counts. For state the library never gives back, such as a
// start-up that happens once or hot keys that stay registered.
#ifndef TVMW_TESTS_FRESH_PROCESS_H
#define TVMW_TESTS_FRESH_PROCESS_H

#include <gtest/gtest.h>

#include <cstdlib>

namespace tvmw::test {

// The child's failures print there and end it with status 1.
inline void in_fresh_process(void (*pf_body)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pf_body();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace tvmw::test

#endif
