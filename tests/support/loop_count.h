// How many rounds a loop of a test runs: n natively, a tenth (at least one)
// under the sanitizers and in the 32-bit runs under qemu, where each round
// costs ten times as much or more.
#ifndef TVMW_TESTS_SUPPORT_LOOP_COUNT_H
#define TVMW_TESTS_SUPPORT_LOOP_COUNT_H

#include "support/sanitizers.h"

namespace tvmw::test {

constexpr int loop_count(int n) {
#if defined(TVMW_TEST_ASAN) || defined(TVMW_TEST_TSAN)
    constexpr bool b_slow = true;
#else
    constexpr bool b_slow = sizeof(void *) == 4;
#endif
    return !b_slow ? n : n / 10 > 0 ? n / 10 : 1;
}

// The same for a loop on one thread that checks a model (pixels, tables):
// the thread checker finds nothing in it, so under ThreadSanitizer it runs
// a hundredth, enough to see the code run there.
constexpr int model_count(int n) {
#if defined(TVMW_TEST_TSAN)
    return n / 100 > 0 ? n / 100 : 1;
#else
    return loop_count(n);
#endif
}

}  // namespace tvmw::test

#endif
