// How deep a thread of the library has used its stack, checked and put on
// record: the OS layer gives every thread its default stack, and the figure
// shows what a smaller one would have to hold. Call it with
// ASSERT_NO_FATAL_FAILURE, as a failed read ends the test.
#ifndef TVMW_TESTS_SUPPORT_STACK_PROBE_H
#define TVMW_TESTS_SUPPORT_STACK_PROBE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "os/os_seams.h"
#include "support/sanitizers.h"

namespace tvmw::test {

// Above nothing, and far below 128 KiB without the sanitizers' frames
// (theirs are far larger); the figure goes to the test's record as
// "<ps_thread>_stack_bytes" and to the output.
inline void expect_shallow_stack(HANDLE_T h_thread, const char *ps_thread) {
    uint32_t used = 0;
    ASSERT_EQ(tvmw::os::thread_stack_high_water(h_thread, &used), OSR_OK);
    EXPECT_GT(used, 0u);
#if !defined(TVMW_TEST_ASAN) && !defined(TVMW_TEST_TSAN)
    EXPECT_LT(used, 128u * 1024u);
#endif
    ::testing::Test::RecordProperty(std::string(ps_thread) + "_stack_bytes", static_cast<int>(used));
    std::printf("%s stack high-water: %u bytes\n", ps_thread, used);
}

}  // namespace tvmw::test

#endif
