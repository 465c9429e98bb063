// ThreadSanitizer loses the locks a thread takes while a cancel unwinds it
// out of an intercepted blocking call (a sleep, a condition wait): its
// reports then show the ending thread's writes under a lock taken a line
// before with no mutex held, against another thread's accesses under that
// lock, and now and then its deadlock detector trips over the lost lock at
// exit. A tool's artefact, not a race: rows that cancel a thread inside
// such a call (or let a cancel from outside act wherever the thread's next
// cancellation point is) run in the other builds.
#ifndef TVMW_TESTS_SUPPORT_TSAN_CANCEL_H
#define TVMW_TESTS_SUPPORT_TSAN_CANCEL_H

#include "support/sanitizers.h"

namespace tvmw::test {

#if defined(TVMW_TEST_TSAN)
constexpr bool kTsanLosesCancelledLocks = true;
#else
constexpr bool kTsanLosesCancelledLocks = false;
#endif

}  // namespace tvmw::test

#endif
