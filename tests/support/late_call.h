// A host that calls the library from a destructor of a pthread key of its
// own, on a thread that called it before: glibc has destroyed the thread's
// C++ thread_local objects by then, and runs the key destructors in rounds,
// again for the keys set again meanwhile.
#ifndef TVMW_TESTS_SUPPORT_LATE_CALL_H
#define TVMW_TESTS_SUPPORT_LATE_CALL_H

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>

#include "support/ending_thread.h"

namespace tvmw::test {

// The calls of one thread: the first on the thread itself, then one from the
// host's key destructor in the first round of the thread's key destructors,
// and one in the next round (the key set again), after the library's own
// keys have run once whatever their order.
constexpr int kLateCalls = 3;

struct LateRun {
    bool (*call)(void *arg);
    void *arg;
    pthread_key_t key{};
    int made = 0;  // calls made
    bool answers[kLateCalls] = {};
};

namespace late_detail {

inline void from_key(void *pv) {
    auto *r = static_cast<LateRun *>(pv);
    r->answers[r->made] = r->call(r->arg);
    if (++r->made < kLateCalls) (void)pthread_setspecific(r->key, r);
}

inline void *thread_main(void *pv) {
    auto *r = static_cast<LateRun *>(pv);
    r->answers[0] = r->call(r->arg);
    r->made = 1;
    (void)pthread_setspecific(r->key, r);
    return nullptr;
}

}  // namespace late_detail

// Runs call(arg) on a new thread as above and waits up to the given seconds
// for the thread's end: the run, or nullptr when the key could not be made or
// the thread did not end in time (its run is then left to it).
inline std::unique_ptr<LateRun> run_late_calls(bool (*call)(void *), void *arg, int seconds = 20) {
    auto r = std::make_unique<LateRun>();
    r->call = call;
    r->arg = arg;
    if (pthread_key_create(&r->key, late_detail::from_key) != 0) return nullptr;
    if (!run_thread_within(late_detail::thread_main, r.get(), seconds)) {
        (void)r.release();  // the thread may still use it
        return nullptr;
    }
    (void)pthread_key_delete(r->key);
    return r;
}

// A row of a table of such calls.
struct LateCallCase {
    const char *name;
    bool (*call)(void *arg);
};

// Runs call(arg) as run_late_calls does: the thread ends in time and every
// call answers true.
inline void expect_late_calls_answer(bool (*call)(void *), void *arg) {
    const auto run = run_late_calls(call, arg);
    ASSERT_NE(run, nullptr) << "the thread did not end";
    ASSERT_EQ(run->made, kLateCalls);
    for (int i = 0; i < kLateCalls; ++i) EXPECT_TRUE(run->answers[i]) << "call " << i;
}

}  // namespace tvmw::test

#endif
