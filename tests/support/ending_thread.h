// A plain POSIX thread for tests whose callbacks may end the thread that
// runs them (pthread_exit), joined with a deadline so that a thread that
// never comes back fails the test instead of hanging the program.
#ifndef TVMW_TESTS_SUPPORT_ENDING_THREAD_H
#define TVMW_TESTS_SUPPORT_ENDING_THREAD_H

#include <pthread.h>

#include <ctime>

namespace tvmw::test {

// Runs fn(arg) on a new thread and waits for its end for up to the given
// seconds: true when it ended (returned or exited) in time. A thread still
// running is left behind, unjoined.
inline bool run_thread_within(void *(*fn)(void *), void *arg, int seconds = 10) {
    pthread_t t;
    if (pthread_create(&t, nullptr, fn, arg) != 0) return false;
    timespec deadline{};
    if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) return false;
    deadline.tv_sec += seconds;
    return pthread_timedjoin_np(t, nullptr, &deadline) == 0;
}

}  // namespace tvmw::test

#endif
