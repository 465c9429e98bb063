// test-labels: threads
// Semaphores of the OS layer: binary, recursive mutex and counting.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/os_env.h"
#include "os/os_seams.h"
#include "support/handle_reuse.h"
#include "support/late_call.h"
#include "x_mem.h"
#include "x_sema.h"
#include "x_thread.h"

namespace {

using tvmw::test::wait_until;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

HANDLE_T make(SEMA_TYPE_T type, int32_t init) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_sema_create(&h, type, init), OSR_OK);
    return h;
}

// Lock from another thread, so that a mutex sees a different owner.
int32_t lock_elsewhere(HANDLE_T h, SEMA_OPTION_T opt) {
    int32_t r = 0;
    std::thread([&] { r = x_sema_lock(h, opt); }).join();
    return r;
}
int32_t unlock_elsewhere(HANDLE_T h) {
    int32_t r = 0;
    std::thread([&] { r = x_sema_unlock(h); }).join();
    return r;
}

TEST(SemaCreate, Arguments) {
    struct Row {
        const char *what;
        SEMA_TYPE_T type;
        int32_t init;
        int32_t expect;
    };
    constexpr Row kRows[] = {
        {"binary free", SEMA_TYPE_BINARY, 1, OSR_OK},
        {"binary taken", SEMA_TYPE_BINARY, 0, OSR_OK},
        {"binary above 1", SEMA_TYPE_BINARY, 2, OSR_INV_ARG},
        {"mutex free", SEMA_TYPE_MUTEX, 1, OSR_OK},
        {"mutex negative", SEMA_TYPE_MUTEX, -1, OSR_INV_ARG},
        {"counting large", SEMA_TYPE_COUNTING, 1000, OSR_OK},
        {"counting negative", SEMA_TYPE_COUNTING, -1, OSR_INV_ARG},
        {"type 0", 0, 1, OSR_INV_ARG},
        {"type 4", 4, 1, OSR_INV_ARG},
    };
    for (const Row &r : kRows) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_sema_create(&h, r.type, r.init), r.expect) << r.what;
        if (r.expect == OSR_OK) {
            EXPECT_EQ(x_sema_delete(h), OSR_OK) << r.what;
        }
    }
    EXPECT_EQ(x_sema_create(nullptr, SEMA_TYPE_BINARY, 1), OSR_INV_ARG);
}

TEST(SemaHandles, WrongAndStaleHandles) {
    HANDLE_T h = make(SEMA_TYPE_BINARY, 1);
    EXPECT_EQ(x_sema_lock(h, 3), OSR_INV_ARG);
    EXPECT_EQ(x_sema_lock(NULL_HANDLE, X_SEMA_OPTION_WAIT), OSR_INV_HANDLE);
    // A live handle of another type.
    HANDLE_T other = NULL_HANDLE;
    ASSERT_EQ(handle_alloc(HT_OS_THREAD + 50, &other, nullptr, nullptr, &other), HR_OK);
    EXPECT_EQ(x_sema_lock(other, X_SEMA_OPTION_WAIT), OSR_INV_HANDLE);
    EXPECT_EQ(x_sema_unlock(other), OSR_INV_HANDLE);
    EXPECT_EQ(x_sema_lock_timeout(other, 10), OSR_INV_ARG);
    EXPECT_EQ(x_sema_delete(other), OSR_INV_HANDLE);
    EXPECT_EQ(handle_free(other, 0), HR_OK);
    // A live semaphore's handle cannot be freed from outside.
    EXPECT_NE(x_handle_free(h), HR_OK);
    EXPECT_TRUE(x_handle_valid(h));
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
    EXPECT_FALSE(x_handle_valid(h));
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_WAIT), OSR_INV_HANDLE);
    EXPECT_EQ(x_sema_unlock(h), OSR_INV_HANDLE);
    EXPECT_EQ(x_sema_delete(h), OSR_INV_HANDLE);
}

TEST(SemaBinary, TakenTryAndTwoUnlocksAdmitTwo) {
    HANDLE_T h = make(SEMA_TYPE_BINARY, 0);
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK);
    EXPECT_EQ(x_sema_lock_timeout(h, 0), OSR_TIMEOUT);
    EXPECT_EQ(x_sema_lock_timeout(h, 15), OSR_TIMEOUT);
    EXPECT_EQ(x_sema_unlock(h), OSR_OK);
    EXPECT_EQ(x_sema_unlock(h), OSR_OK);
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_NOWAIT), OSR_OK);
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_NOWAIT), OSR_OK);
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK);
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
}

TEST(SemaMutex, RecursionAndOwnership) {
    HANDLE_T h = make(SEMA_TYPE_MUTEX, 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(x_sema_lock(h, X_SEMA_OPTION_WAIT), OSR_OK);
    EXPECT_EQ(unlock_elsewhere(h), OSR_FAIL);
    EXPECT_EQ(lock_elsewhere(h, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK);
    EXPECT_EQ(x_sema_unlock(h), OSR_OK);
    EXPECT_EQ(x_sema_unlock(h), OSR_OK);
    EXPECT_EQ(lock_elsewhere(h, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK);
    EXPECT_EQ(x_sema_unlock(h), OSR_OK);
    // Free now: a further unlock is refused and lets nobody extra in.
    EXPECT_EQ(x_sema_unlock(h), OSR_FAIL);
    EXPECT_EQ(lock_elsewhere(h, X_SEMA_OPTION_NOWAIT), OSR_OK);  // held by a gone thread
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK);
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
}

// A thread that ends holding a mutex leaves it held, and the next threads
// (which the C library gives the same POSIX id at once) are not its owner:
// their unlock is refused and their try finds it taken. Thread ends by
// return, by pthread_exit and by x_thread_exit.
struct LockAndEnd {
    HANDLE_T h;
    pthread_t id;  // the holder's POSIX id, written before r
    std::atomic<int32_t> r;
};
void *lock_and_end(void *pv) {
    auto *a = static_cast<LockAndEnd *>(pv);
    a->id = pthread_self();
    a->r = x_sema_lock(a->h, X_SEMA_OPTION_NOWAIT);
    pthread_exit(nullptr);
}
void lock_and_exit(void *pv) {
    LockAndEnd *a = nullptr;
    std::memcpy(&a, pv, sizeof a);
    a->id = pthread_self();
    a->r = x_sema_lock(a->h, X_SEMA_OPTION_NOWAIT);
    x_thread_exit();
}
TEST(SemaMutex, AThreadEndingHoldingItLeavesNoOwnerBehind) {
    for (const char *how : {"return", "pthread_exit", "x_thread_exit"}) {
        SCOPED_TRACE(how);
        const std::string way = how;
        HANDLE_T h = make(SEMA_TYPE_MUTEX, 1);
        LockAndEnd arg{h, {}, {-100}};
        if (way == "pthread_exit") {
            pthread_t t{};
            ASSERT_EQ(pthread_create(&t, nullptr, lock_and_end, &arg), 0);
            ASSERT_EQ(pthread_join(t, nullptr), 0);
        } else if (way == "x_thread_exit") {
            HANDLE_T h_thread = NULL_HANDLE;
            LockAndEnd *pt = &arg;
            ASSERT_EQ(x_thread_create(&h_thread, "sema_ender", 4096, 100, lock_and_exit, sizeof pt, &pt), OSR_OK);
            ASSERT_TRUE(wait_until([&] { return arg.r.load() != -100 && !x_handle_valid(h_thread); }));
        } else {
            std::thread([&] {
                arg.id = pthread_self();
                arg.r = x_sema_lock(h, X_SEMA_OPTION_NOWAIT);
            }).join();
        }
        ASSERT_EQ(arg.r.load(), OSR_OK);
        bool b_same_id = false;
        for (int i = 0; i < 4; ++i) {
            int32_t r_unlock = 0, r_try = 0;
            std::thread([&] {
                b_same_id = b_same_id || pthread_equal(pthread_self(), arg.id) != 0;
                r_unlock = x_sema_unlock(h);
                r_try = x_sema_lock(h, X_SEMA_OPTION_NOWAIT);
                if (r_try == OSR_OK) (void)x_sema_unlock(h);
            }).join();
            EXPECT_EQ(r_unlock, OSR_FAIL) << "thread " << i;
            EXPECT_EQ(r_try, OSR_WOULD_BLOCK) << "thread " << i;
        }
        EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK);
        EXPECT_EQ(x_sema_delete(h), OSR_OK);
        if (!b_same_id) std::printf("note: no thread got the holder's POSIX id again\n");
    }
}

TEST(SemaMutex, CreatedTakenIsReleasedByAnyThread) {
    HANDLE_T h = make(SEMA_TYPE_MUTEX, 0);
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK);
    EXPECT_EQ(unlock_elsewhere(h), OSR_OK);
    EXPECT_EQ(x_sema_unlock(h), OSR_FAIL);
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_NOWAIT), OSR_OK);
    EXPECT_EQ(x_sema_unlock(h), OSR_OK);
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
}

TEST(SemaCounting, TwoPassThirdWaitsUntilUnlock) {
    HANDLE_T h = make(SEMA_TYPE_COUNTING, 2);
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_WAIT), OSR_OK);
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_WAIT), OSR_OK);
    std::atomic<int32_t> r{99};
    std::thread t([&] { r = x_sema_lock(h, X_SEMA_OPTION_WAIT); });
    ASSERT_TRUE(wait_until([&] { return tvmw::os::sema_waiting(h) == 1; }));
    EXPECT_EQ(r.load(), 99);
    EXPECT_EQ(x_sema_unlock(h), OSR_OK);
    t.join();
    EXPECT_EQ(r.load(), OSR_OK);
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
}

// Counts the tokens of a counting semaphore by taking them all.
int drain(HANDLE_T h) {
    int n = 0;
    while (x_sema_lock(h, X_SEMA_OPTION_NOWAIT) == OSR_OK) ++n;
    return n;
}

TEST(SemaCounting, FailedTriesAndTimeoutsKeepTheCount) {
    HANDLE_T h = make(SEMA_TYPE_COUNTING, 0);
    EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK);
    EXPECT_EQ(x_sema_lock_timeout(h, 0), OSR_TIMEOUT);
    EXPECT_EQ(x_sema_lock_timeout(h, 10), OSR_TIMEOUT);
    EXPECT_EQ(x_sema_unlock(h), OSR_OK);
    EXPECT_EQ(drain(h), 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(x_sema_unlock(h), OSR_OK);
    EXPECT_EQ(drain(h), 5);
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
}

TEST(SemaCounting, UnlocksWhileWakeupsPendAreAllApplied) {
    HANDLE_T h = make(SEMA_TYPE_COUNTING, 0);
    constexpr int kWaiters = 3;
    std::atomic<int> passed{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < kWaiters; ++i) {
        ts.emplace_back([&] {
            if (x_sema_lock(h, X_SEMA_OPTION_WAIT) == OSR_OK) ++passed;
        });
    }
    ASSERT_TRUE(wait_until([&] { return tvmw::os::sema_waiting(h) == kWaiters; }));
    for (int i = 0; i < kWaiters + 2; ++i) EXPECT_EQ(x_sema_unlock(h), OSR_OK);
    for (std::thread &t : ts) t.join();
    EXPECT_EQ(passed.load(), kWaiters);
    EXPECT_EQ(drain(h), 2);
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
}

// Token conservation: threads mix tries, timed and plain locks; never more
// holders than tokens, and the tokens are all there at the end.
TEST(SemaCounting, StressConservesTokens) {
    constexpr int kTokens = 3;
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    HANDLE_T h = make(SEMA_TYPE_COUNTING, kTokens);
    std::atomic<int> holders{0};
    std::atomic<int> peak{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                int32_t r;
                switch ((i + t) % 3) {
                case 0: r = x_sema_lock(h, X_SEMA_OPTION_NOWAIT); break;
                case 1: r = x_sema_lock_timeout(h, static_cast<uint32_t>(i % 2)); break;
                default: r = x_sema_lock(h, X_SEMA_OPTION_WAIT); break;
                }
                if (r != OSR_OK) continue;
                int now = ++holders;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
                --holders;
                ASSERT_EQ(x_sema_unlock(h), OSR_OK);
            }
        });
    }
    for (std::thread &t : ts) t.join();
    EXPECT_LE(peak.load(), kTokens);
    EXPECT_EQ(drain(h), kTokens);
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
}

// Deleting with blocked waiters: every waiter answers -9, the delete returns,
// and the semaphore is never destroyed under a blocked thread (ASan, TSan).
struct DeleteCase {
    const char *what;
    SEMA_TYPE_T type;
    bool force;
    bool holder_deletes;
};

class SemaDelete : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(SemaDelete, WakesEveryWaiterWithDeleted) {
    const DeleteCase &c = GetParam();
    HANDLE_T h = make(c.type, c.type == SEMA_TYPE_COUNTING ? 0 : 1);
    if (c.type != SEMA_TYPE_COUNTING) {
        ASSERT_EQ(x_sema_lock(h, X_SEMA_OPTION_WAIT), OSR_OK);
    }
    constexpr int kWaiters = 4;
    std::atomic<int> deleted{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < kWaiters; ++i) {
        ts.emplace_back([&, i] {
            int32_t r = (i % 2) != 0 ? x_sema_lock(h, X_SEMA_OPTION_WAIT) : x_sema_lock_timeout(h, 600000);
            if (r == OSR_DELETED) ++deleted;
        });
    }
    ASSERT_TRUE(wait_until([&] { return tvmw::os::sema_waiting(h) == kWaiters; }));
    int32_t r = OSR_FAIL;
    auto del = [&] { r = c.force ? x_sema_force_delete(h) : x_sema_delete(h); };
    if (c.holder_deletes) {
        del();
    } else {
        std::thread(del).join();
    }
    EXPECT_EQ(r, OSR_OK);
    for (std::thread &t : ts) t.join();
    EXPECT_EQ(deleted.load(), kWaiters);
    EXPECT_FALSE(x_handle_valid(h));
    EXPECT_EQ(x_sema_unlock(h), OSR_INV_HANDLE);  // the holder's late unlock
}

INSTANTIATE_TEST_SUITE_P(Cases, SemaDelete,
                         ::testing::Values(DeleteCase{"binary_by_holder", SEMA_TYPE_BINARY, false, true},
                                           DeleteCase{"binary_by_other", SEMA_TYPE_BINARY, false, false},
                                           DeleteCase{"mutex_by_owner", SEMA_TYPE_MUTEX, false, true},
                                           DeleteCase{"mutex_forced_by_other", SEMA_TYPE_MUTEX, true, false},
                                           DeleteCase{"counting_forced", SEMA_TYPE_COUNTING, true, true},
                                           DeleteCase{"counting_plain", SEMA_TYPE_COUNTING, false, false}),
                         [](const ::testing::TestParamInfo<DeleteCase> &i) { return std::string(i.param.what); });

TEST(SemaDelete, LockAfterDeleteMarkAnswersDeletedOrInvalid) {
    HANDLE_T h = make(SEMA_TYPE_BINARY, 1);
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
    EXPECT_EQ(x_sema_delete(h), OSR_INV_HANDLE);
    EXPECT_EQ(x_sema_force_delete(h), OSR_INV_HANDLE);
}

// A call that has resolved its semaphore, and not yet touched its token,
// when another thread deletes it: the delete waits for the call to let go
// before it destroys anything (the call then reads and writes the record
// and its driver semaphore, which AddressSanitizer would find freed), and
// the call answers as after the delete's mark. The call's thread is held
// at that point until the delete is seen waiting for it.
struct ResolvedCase {
    const char *what;
    SEMA_TYPE_T type;
    int32_t i4_init;
    bool b_hold_first;  // the call's thread takes the semaphore before
    std::function<int32_t(HANDLE_T)> call;
    int32_t i4_after_mark;
    bool b_force;
};

class SemaResolved : public ::testing::TestWithParam<ResolvedCase> {};

std::mutex g_park_mu;
std::condition_variable g_park_cv;
bool g_parked = false;
bool g_park_go = false;
thread_local bool tl_park = false;

void park_here() {
    if (!tl_park) return;
    tl_park = false;
    std::unique_lock<std::mutex> lk(g_park_mu);
    g_parked = true;
    g_park_cv.notify_all();
    (void)g_park_cv.wait_for(lk, std::chrono::seconds(10), [] { return g_park_go; });
}

TEST_P(SemaResolved, DeleteWaitsForTheCallThatResolvedIt) {
    namespace seam = tvmw::os::seam;
    const ResolvedCase &c = GetParam();
    const HANDLE_T h = make(c.type, c.i4_init);
    g_parked = g_park_go = false;
    seam::set_hook(seam::Hook::kSemaResolved, park_here);
    std::atomic<int32_t> call_r{OSR_FAIL};
    std::thread caller([&] {
        if (c.b_hold_first && x_sema_lock(h, X_SEMA_OPTION_WAIT) != OSR_OK) return;
        tl_park = true;
        call_r = c.call(h);
    });
    {
        std::unique_lock<std::mutex> lk(g_park_mu);
        ASSERT_TRUE(g_park_cv.wait_for(lk, std::chrono::seconds(10), [] { return g_parked; }));
    }
    const uint32_t busy = seam::counted(seam::Count::kPinBusy);
    std::atomic<bool> del_done{false};
    std::atomic<int32_t> del_r{OSR_FAIL};
    std::thread deleter([&] {
        del_r = c.b_force ? x_sema_force_delete(h) : x_sema_delete(h);
        del_done = true;
    });
    const bool seen = wait_until([&] { return del_done.load() || seam::counted(seam::Count::kPinBusy) != busy; });
    const bool done_early = del_done.load();
    {
        std::lock_guard<std::mutex> g(g_park_mu);
        g_park_go = true;
    }
    g_park_cv.notify_all();
    deleter.join();
    caller.join();
    seam::set_hook(seam::Hook::kSemaResolved, nullptr);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(done_early) << "the delete ended while a call still used the semaphore";
    EXPECT_EQ(del_r.load(), OSR_OK);
    EXPECT_EQ(call_r.load(), c.i4_after_mark);
    EXPECT_FALSE(x_handle_valid(h));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SemaResolved,
    ::testing::Values(ResolvedCase{"mutex_lock", SEMA_TYPE_MUTEX, 1, false,
                                   [](HANDLE_T h) { return x_sema_lock(h, X_SEMA_OPTION_WAIT); }, OSR_DELETED, false},
                      ResolvedCase{"mutex_unlock_by_owner", SEMA_TYPE_MUTEX, 1, true,
                                   [](HANDLE_T h) { return x_sema_unlock(h); }, OSR_OK, true},
                      ResolvedCase{"binary_try", SEMA_TYPE_BINARY, 0, false,
                                   [](HANDLE_T h) { return x_sema_lock(h, X_SEMA_OPTION_NOWAIT); }, OSR_DELETED, false},
                      ResolvedCase{"binary_unlock", SEMA_TYPE_BINARY, 0, false,
                                   [](HANDLE_T h) { return x_sema_unlock(h); }, OSR_OK, true},
                      ResolvedCase{"counting_timed_empty", SEMA_TYPE_COUNTING, 0, false,
                                   [](HANDLE_T h) { return x_sema_lock_timeout(h, 600000); }, OSR_DELETED, false},
                      ResolvedCase{"binary_try_free_token", SEMA_TYPE_BINARY, 1, false,
                                   [](HANDLE_T h) { return x_sema_lock(h, X_SEMA_OPTION_NOWAIT); }, OSR_DELETED, true},
                      ResolvedCase{"mutex_timed_free", SEMA_TYPE_MUTEX, 1, false,
                                   [](HANDLE_T h) { return x_sema_lock_timeout(h, 600000); }, OSR_DELETED, false},
                      ResolvedCase{"counting_unlock", SEMA_TYPE_COUNTING, 1, false,
                                   [](HANDLE_T h) { return x_sema_unlock(h); }, OSR_OK, false}),
    [](const ::testing::TestParamInfo<ResolvedCase> &i) { return std::string(i.param.what); });

TEST(SemaAutofree, EntryDeletesTheSemaphore) {
    for (SEMA_TYPE_T type : {SEMA_TYPE_BINARY, SEMA_TYPE_MUTEX, SEMA_TYPE_COUNTING}) {
        HANDLE_T h = make(type, 1);
        EXPECT_EQ(handle_autofree(h), OSR_OK) << type;
        EXPECT_FALSE(x_handle_valid(h)) << type;
        EXPECT_EQ(tvmw::os::sema_autofree(h, HT_OS_BIN_SEMA), OSR_INV_ARG) << type;
    }
}

// Mutual exclusion under load: kThreads threads each on its own mutex, and
// kThreads threads on one. A plain counter changed only under the lock
// ends at the number of rounds (and ThreadSanitizer sees every change
// ordered by the lock); never two threads inside at once.
class SemaStress : public ::testing::TestWithParam<bool> {};

TEST_P(SemaStress, MutexesExcludeAndCountEveryRound) {
    constexpr int kThreads = 8;
    const bool b_shared = GetParam();
    const int rounds = tvmw::test::scaled_rounds(100000);
    struct Guarded {
        HANDLE_T h = NULL_HANDLE;
        long l_count = 0;  // plain: the mutex orders every change
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
    };
    std::vector<Guarded> objs(b_shared ? 1 : kThreads);
    for (Guarded &g : objs) g.h = make(SEMA_TYPE_MUTEX, 1);
    std::atomic<int> failures{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            Guarded &g = objs[b_shared ? 0 : t];
            for (int i = 0; i < rounds; ++i) {
                // Every fourth round nests once, as a recursive caller does.
                const bool b_nest = (i & 3) == 0;
                if (x_sema_lock(g.h, X_SEMA_OPTION_WAIT) != OSR_OK) ++failures;
                if (b_nest && x_sema_lock(g.h, X_SEMA_OPTION_NOWAIT) != OSR_OK) ++failures;
                if (g.inside.fetch_add(1) != 0) ++g.overlaps;
                ++g.l_count;
                g.inside.fetch_sub(1);
                if (b_nest && x_sema_unlock(g.h) != OSR_OK) ++failures;
                if (x_sema_unlock(g.h) != OSR_OK) ++failures;
            }
        });
    }
    for (std::thread &t : ts) t.join();
    EXPECT_EQ(failures.load(), 0);
    long total = 0;
    for (Guarded &g : objs) {
        EXPECT_EQ(g.overlaps.load(), 0);
        total += g.l_count;
        EXPECT_EQ(x_sema_delete(g.h), OSR_OK);
    }
    EXPECT_EQ(total, static_cast<long>(kThreads) * rounds);
}

// Timed-out waiters pass their wake-up on: plain waiters and threads whose
// short time-outs run out while the lock changes hands, on a mutex and on a
// binary semaphore. Every plain round passes once the timed threads stop (a
// wake-up a timed-out thread swallowed would leave a plain waiter asleep on
// a free lock), never two inside, and one token is left at the end.
TEST(SemaStress, TimedOutWaitersPassTheWakeUpOn) {
    constexpr int kPlain = 3, kTimed = 4;
    const int rounds = tvmw::test::scaled_rounds(20000);
    for (const SEMA_TYPE_T type : {SEMA_TYPE_MUTEX, SEMA_TYPE_BINARY}) {
        SCOPED_TRACE(type == SEMA_TYPE_MUTEX ? "mutex" : "binary");
        const HANDLE_T h = make(type, 1);
        std::atomic<int> inside{0}, overlaps{0}, plain_done{0}, failures{0};
        auto round = [&] {
            if (inside.fetch_add(1) != 0) ++overlaps;
            inside.fetch_sub(1);
            if (x_sema_unlock(h) != OSR_OK) ++failures;
        };
        std::vector<std::thread> ts;
        for (int t = 0; t < kTimed; ++t)
            ts.emplace_back([&, t] {
                for (int i = 0; i < rounds; ++i) {
                    const int32_t r = x_sema_lock_timeout(h, static_cast<uint32_t>((i + t) % 3));
                    if (r == OSR_OK) {
                        round();
                    } else if (r != OSR_TIMEOUT) {
                        ++failures;
                    }
                }
            });
        for (int t = 0; t < kPlain; ++t)
            ts.emplace_back([&] {
                for (int i = 0; i < rounds / 10; ++i) {
                    if (x_sema_lock(h, X_SEMA_OPTION_WAIT) != OSR_OK) {
                        ++failures;
                        break;
                    }
                    round();
                }
                ++plain_done;
            });
        const bool b_done = wait_until([&] { return plain_done.load() == kPlain; });
        EXPECT_TRUE(b_done) << "a plain waiter sleeps on a free lock";
        if (!b_done) (void)x_sema_delete(h);  // wakes the sleepers, so that they end
        for (std::thread &t : ts) t.join();
        if (!b_done) continue;
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(overlaps.load(), 0);
        EXPECT_EQ(x_sema_lock(h, X_SEMA_OPTION_NOWAIT), OSR_OK);
        EXPECT_EQ(lock_elsewhere(h, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK);
        EXPECT_EQ(x_sema_unlock(h), OSR_OK);
        EXPECT_EQ(x_sema_delete(h), OSR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SemaStress, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "eight_on_one" : "eight_on_eight");
                         });

// Deletes racing lockers: kThreads threads lock and unlock whichever mutex
// (or binary semaphore) is current while another thread keeps replacing it
// and deleting the old one, plain and forced. A lock answers 0, -9 or -14,
// nothing else; an unlock after a successful lock answers 0 or -14; never
// two holders at once, even while the delete wakes the waiters; the deletes
// all answer 0; nothing is used after it is freed (ASan, TSan).
TEST(SemaStress, DeletesRacingLockersKeepTheirAnswers) {
    // A locker whose semaphore was deleted meanwhile holds and unlocks it by
    // its value, and holders are counted by value: another semaphore on
    // that value would be the caller's own stale handle at work.
    const tvmw::test::RotatingValues rotating("holders are counted, and stale lockers unlock, by handle value");
    constexpr int kThreads = 8;
    const int rounds = tvmw::test::scaled_rounds(100000);
    const int replacements = tvmw::test::scaled_rounds(1000);
    std::atomic<HANDLE_T> current{make(SEMA_TYPE_MUTEX, 1)};
    std::atomic<bool> stop{false};
    std::atomic<int> bad_lock{0};
    std::atomic<int> bad_unlock{0};
    std::atomic<int> bad_delete{0};
    // Holders of each handle: a mutex or binary semaphore created free is
    // held by one thread at a time, also while it is being deleted.
    std::mutex holders_mutex;
    std::map<HANDLE_T, int> holders;
    int overlaps = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            for (int i = 0; i < rounds && !stop.load(std::memory_order_relaxed); ++i) {
                HANDLE_T h = current.load();
                int32_t r = (i + t) % 5 == 0 ? x_sema_lock_timeout(h, 1) : x_sema_lock(h, X_SEMA_OPTION_WAIT);
                if (r == OSR_DELETED || r == OSR_INV_HANDLE || r == OSR_TIMEOUT) continue;
                if (r != OSR_OK) {
                    ++bad_lock;
                    continue;
                }
                {
                    std::lock_guard<std::mutex> guard(holders_mutex);
                    if (++holders[h] > 1) ++overlaps;
                }
                {
                    std::lock_guard<std::mutex> guard(holders_mutex);
                    --holders[h];
                }
                int32_t u = x_sema_unlock(h);
                if (u != OSR_OK && u != OSR_INV_HANDLE) ++bad_unlock;
            }
        });
    }
    std::thread deleter([&] {
        for (int i = 0; i < replacements; ++i) {
            HANDLE_T next = NULL_HANDLE;
            if (x_sema_create(&next, (i & 1) != 0 ? SEMA_TYPE_BINARY : SEMA_TYPE_MUTEX, 1) != OSR_OK) {
                ++bad_delete;
                break;
            }
            HANDLE_T old = current.exchange(next);
            if (((i & 2) != 0 ? x_sema_force_delete(old) : x_sema_delete(old)) != OSR_OK) ++bad_delete;
        }
        stop = true;
    });
    deleter.join();
    for (std::thread &t : ts) t.join();
    EXPECT_EQ(bad_lock.load(), 0);
    EXPECT_EQ(bad_unlock.load(), 0);
    EXPECT_EQ(bad_delete.load(), 0);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(x_sema_delete(current.load()), OSR_OK);
}

TEST(SemaMisc, ShowAllAndTwins) {
    EXPECT_EQ(os_cli_show_sema_all(), OSR_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(c_sema_create(&h, SEMA_TYPE_BINARY, 1), OSR_OK);
    EXPECT_EQ(c_sema_lock(h, X_SEMA_OPTION_WAIT), OSR_OK);
    EXPECT_EQ(c_sema_lock_timeout(h, 0), OSR_TIMEOUT);
    EXPECT_EQ(c_sema_unlock(h), OSR_OK);
    EXPECT_EQ(c_sema_delete(h), OSR_OK);
}

// A host may lock and unlock from a pthread key's destructor of its own, on
// a thread that did before, after glibc destroyed the thread's C++
// thread-locals: the calls answer, and the pin node such a late call takes
// goes back with the thread (each such thread kept one for good before).
// Other threads may take or give back nodes meanwhile: a few such threads in
// a row must not leave as many more nodes taken.
bool late_lock_unlock(void *pv) {
    const HANDLE_T h = *static_cast<HANDLE_T *>(pv);
    return x_sema_lock(h, X_SEMA_OPTION_WAIT) == OSR_OK && x_sema_unlock(h) == OSR_OK;
}

TEST(SemaMisc, LocksFromAHostKeyDestructorLeaveNoPinNodeTaken) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_sema_create(&h, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK), OSR_OK);
    constexpr uint32_t kThreads = 4;
    const uint32_t ui4_before = tvmw::os::pin_nodes_in_use();
    for (uint32_t t = 0; t < kThreads; ++t) {
        tvmw::test::expect_late_calls_answer(late_lock_unlock, &h);
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(wait_until([&] { return tvmw::os::pin_nodes_in_use() < ui4_before + kThreads; }))
        << "nodes taken: " << tvmw::os::pin_nodes_in_use() << " from " << ui4_before;
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
}

// A thread whose first calls come from a pthread key's destructor of the
// host's (it never called in before): what those calls make for the thread
// goes back with it (a driver lock's per-thread record was lost for good;
// the leak check of the sanitizer run sees it).
struct FirstLateRun {
    pthread_key_t key{};
    HANDLE_T h = NULL_HANDLE;
    HANDLE_T h_part = NULL_HANDLE;  // its lock is biased towards a thread that keeps taking it
    int rounds = 0;
    bool b_answered = true;
};

void first_late_from_key(void *pv) {
    auto *r = static_cast<FirstLateRun *>(pv);
    void *pv_mem = x_mem_alloc(48);
    void *pv_part = x_mem_part_alloc(r->h_part, 40);
    r->b_answered = r->b_answered && pv_mem != nullptr && pv_part != nullptr &&
                    x_sema_lock(r->h, X_SEMA_OPTION_WAIT) == OSR_OK && x_sema_unlock(r->h) == OSR_OK;
    x_mem_free(pv_part);
    x_mem_free(pv_mem);
    if (++r->rounds < 2) (void)pthread_setspecific(r->key, r);
}

void *first_late_thread(void *pv) {
    auto *r = static_cast<FirstLateRun *>(pv);
    (void)pthread_setspecific(r->key, r);
    return nullptr;
}

TEST(SemaMisc, FirstCallsFromAHostKeyDestructorLeaveNothingBehind) {
    FirstLateRun r;
    ASSERT_EQ(x_sema_create(&r.h, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK), OSR_OK);
    std::vector<char> area(4096 + 64);
    ASSERT_EQ(x_mem_part_create(&r.h_part, "firstlate", area.data(), 4096, 0), OSR_OK);
    ASSERT_EQ(pthread_key_create(&r.key, first_late_from_key), 0);
    const bool b_ended = tvmw::test::run_thread_within(first_late_thread, &r, 20);
    ASSERT_TRUE(b_ended) << "the thread did not end";
    (void)pthread_key_delete(r.key);
    EXPECT_EQ(r.rounds, 2);
    EXPECT_TRUE(r.b_answered);
    EXPECT_EQ(x_sema_delete(r.h), OSR_OK);
    EXPECT_EQ(x_mem_part_delete(r.h_part), OSR_OK);
}

// A thread whose first pin cannot have its node given back at its end (no
// key for it: none could be made, or no memory for the thread's value) has
// the node lent for that pin only. Before, each such thread kept a node for
// good, and with memory short a first pin waited for one that never came.
struct LentPinRun {
    HANDLE_T h = NULL_HANDLE;
    bool b_answered = false;
};

void *lent_pin_thread(void *pv) {
    auto *r = static_cast<LentPinRun *>(pv);
    r->b_answered = late_lock_unlock(&r->h);
    return nullptr;
}

TEST(SemaMisc, ThreadsWithoutAPinKeyLeaveNoPinNodeTaken) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_sema_create(&h, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK), OSR_OK);
    constexpr uint32_t kThreads = 6;
    const uint32_t ui4_before = tvmw::os::pin_nodes_in_use();
    for (uint32_t t = 0; t < kThreads; ++t) {
        LentPinRun r;
        r.h = h;
        tvmw::os::seam::set_fail(tvmw::os::seam::Fail::kPinKey, 1);
        const bool b_ended = tvmw::test::run_thread_within(lent_pin_thread, &r, 20);
        tvmw::os::seam::set_fail(tvmw::os::seam::Fail::kPinKey, 0);
        ASSERT_TRUE(b_ended) << "thread " << t << " did not end";
        EXPECT_TRUE(r.b_answered) << "thread " << t;
    }
    // Another thread of the process may take a node meanwhile, or eat the
    // failure: far fewer than one node per thread may stay taken.
    EXPECT_TRUE(wait_until([&] { return tvmw::os::pin_nodes_in_use() < ui4_before + kThreads / 2; }))
        << "nodes taken: " << tvmw::os::pin_nodes_in_use() << " from " << ui4_before;
    EXPECT_EQ(x_sema_delete(h), OSR_OK);
}

}  // namespace
