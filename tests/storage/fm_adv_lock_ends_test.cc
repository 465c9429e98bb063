// Advisory locks (x_fm_lock, the raw store's locks) through a handle shared
// by threads, when something ends: a thread that took a lock ends (returns,
// pthread_exit, x_thread_exit, cancelled), the volume is unmounted under
// waiters, memory runs short while a handle notes many takers, the handle
// is closed and its value handed out again at once. Each case runs in a
// fresh run of the program, every call that might not come back is bounded,
// so a hang fails the case and ends that run only.
// test-labels: threads
#include <pthread.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "handle_host.h"
#include "storage/fm_bounded.h"
#include "storage/fm_env.h"
#include "support/alloc_failure.h"
#include "support/fresh_process.h"
#include "support/handle_reuse.h"
#include "x_thread.h"

// Named, not anonymous: the program's files may be compiled as one unit.
namespace fm_adv_lock_ends {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using namespace tvmw::test;
using namespace tvmw::test::fm_bounded;

// How a thread that took a lock ends.
enum class End { kReturn, kPthreadExit, kCancel, kThreadExit };

// A thread that takes a lock of kind through h, reports the answer, and
// ends as told. Left to the thread: a run that hangs leaves it behind.
struct Taker {
    const LockApi *api;
    HANDLE_T h;
    uint32_t kind;
    End end;
    Event took;
};

void take_and_end(Taker *t) {
    t->took.fire(t->api->lock(t->h, t->kind));
    switch (t->end) {
    case End::kReturn: return;
    case End::kPthreadExit: pthread_exit(nullptr);
    case End::kThreadExit: x_thread_exit();
    case End::kCancel:
        for (;;) pause();  // a cancellation point, until cancelled
    }
}

// Starts the taker and waits for its answer; then waits (bounded) for the
// thread to have ended. The answer, or kHung.
int32_t run_taker(Taker *t) {
    if (t->end == End::kThreadExit) {
        HANDLE_T th = NULL_HANDLE;
        auto main = [](void *pv) { take_and_end(*static_cast<Taker **>(pv)); };
        if (x_thread_create(&th, uniq("taker").substr(0, 15).c_str(), 16 * 1024, 128, main, sizeof t, &t) != OSR_OK) {
            return -1000;
        }
        // x_thread_exit ends it right after the answer; nothing waits for it.
        return t->took.wait();
    }
    pthread_t th;
    if (pthread_create(
            &th, nullptr,
            [](void *pv) -> void * {
                take_and_end(static_cast<Taker *>(pv));
                return nullptr;
            },
            t) != 0) {
        return -1000;
    }
    const int32_t rc = t->took.wait();
    if (t->end == End::kCancel) (void)pthread_cancel(th);  // its end is checked by the join
    timespec deadline{};
    (void)clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10;
    EXPECT_EQ(pthread_timedjoin_np(th, nullptr, &deadline), 0) << "the taker did not end";
    return rc;
}

// A thread T takes a lock through the handle H that the test shares, and
// ends; a waiter W asks for the opposite kind through H2 and waits. Then
// the lock T left is let go for it: H closed by the test, or unlocked by a
// thread that took nothing through H (it lets go of H's last lock). W gets
// its lock; nothing else is left held.
void taker_that_ends_body() {
    struct Case {
        const char *what;
        End end;
        uint32_t kind;
        bool close;  // else unlocked by a thread that took none
        const LockApi *api;
    };
    for (const Case &c : {
             Case{"returns holding the write lock, H closed", End::kReturn, FM_LOCK_WRITE, true, &kFmLock},
             Case{"pthread_exit holding the write lock, H closed", End::kPthreadExit, FM_LOCK_WRITE, true, &kFmLock},
             Case{"cancelled holding the write lock, H closed", End::kCancel, FM_LOCK_WRITE, true, &kFmLock},
             Case{"x_thread_exit holding the write lock, H closed", End::kThreadExit, FM_LOCK_WRITE, true, &kFmLock},
             Case{"pthread_exit holding a read lock, H unlocked by another", End::kPthreadExit, FM_LOCK_READ, false,
                  &kFmLock},
             Case{"x_thread_exit holding the write lock, H unlocked by another", End::kThreadExit, FM_LOCK_WRITE, false,
                  &kFmLock},
             Case{"raw store: cancelled holding the write lock, H closed", End::kCancel, FM_LOCK_WRITE, true,
                  &kRawLock},
             Case{"raw store: x_thread_exit holding a read lock, H unlocked by another", End::kThreadExit, FM_LOCK_READ,
                  false, &kRawLock},
         }) {
        SCOPED_TRACE(c.what);
        const LockApi *api = c.api;
        const std::string mp = tvmw::test::attach_volume(uniq("endvol"));
        write_real(real(mp + "/a"), "abcdef");
        const HANDLE_T h = open_read(mp + "/a"), h2 = open_read(mp + "/a");
        auto *t = new Taker{api, h, c.kind, c.end, {}};  // left to a thread that hangs
        ASSERT_EQ(run_taker(t), api->ok);
        Client w;
        const uint32_t other = c.kind == FM_LOCK_WRITE ? FM_LOCK_READ : FM_LOCK_WRITE;
        auto answered = w.post([api, h2, other] { return api->lock(h2, other); });
        EXPECT_EQ(answered->wait(std::chrono::milliseconds(50)), kHung) << "the ended thread's lock is held";
        if (c.close) {
            EXPECT_EQ(bounded([h] { return x_fm_close(h); }), FMR_OK);
        } else {
            EXPECT_EQ(bounded([api, h] { return api->unlock(h); }), api->ok);
        }
        const int32_t rc = answered->wait();
        EXPECT_EQ(rc, api->ok) << "granted once the ended thread's lock is let go";
        if (rc == kHung) continue;  // left waiting, on a volume of its own
        EXPECT_EQ(w.call([api, h2] { return api->unlock(h2); }), api->ok);
        EXPECT_EQ(x_fm_lock(h2, FM_LOCK_WRITE | FM_LOCK_NO_WAIT), FMR_OK) << "nothing is left held";
        if (c.close) {
            close_and_unmount(mp, {h2});
        } else {
            close_and_unmount(mp, {h, h2});
        }
        delete t;
    }
}

TEST(FmAdvLockEnds, ALockWhoseTakerEndedGoesWithItsHandleOrAnUnlock) { in_fresh_process(taker_that_ends_body); }

// An unmount while threads wait through a shared handle: T holds the write
// lock through H (alive, or ended), W1 and W2 wait for read locks through
// H, W3 through H2. The unmount answers 0, every waiter answers that its
// handle is gone, none is granted.
void unmount_under_shared_waiters_body() {
    struct Case {
        const char *what;
        bool taker_ends;
        const LockApi *api;
    };
    for (const Case &c : {
             Case{"the taker is alive", false, &kFmLock},
             Case{"the taker ended", true, &kFmLock},
             Case{"raw store: the taker is alive", false, &kRawLock},
         }) {
        SCOPED_TRACE(c.what);
        const LockApi *api = c.api;
        const std::string mp = tvmw::test::attach_volume(uniq("umvol"));
        write_real(real(mp + "/a"), "abcdef");
        const HANDLE_T h = open_read(mp + "/a"), h2 = open_read(mp + "/a");
        Client t, w1, w2, w3;
        auto *ended = new Taker{api, h, FM_LOCK_WRITE, End::kPthreadExit, {}};  // left to a thread that hangs
        if (c.taker_ends) {
            ASSERT_EQ(run_taker(ended), api->ok);
        } else {
            ASSERT_EQ(t.call([api, h] { return api->lock(h, FM_LOCK_WRITE); }), api->ok);
        }
        auto a1 = w1.post([api, h] { return api->lock(h, FM_LOCK_READ); });
        auto a2 = w2.post([api, h] { return api->lock(h, FM_LOCK_READ); });
        auto a3 = w3.post([api, h2] { return api->lock(h2, FM_LOCK_READ); });
        EXPECT_EQ(a3->wait(std::chrono::milliseconds(50)), kHung) << "the write lock is held";
        EXPECT_EQ(bounded([mp] { return unmount_volume(mp); }), FMR_OK);
        for (const auto &a : {a1, a2, a3}) {
            const int32_t rc = a->wait();
            EXPECT_TRUE(answers_gone(*api, rc)) << rc;
        }
        if (!c.taker_ends) {
            const int32_t rc = t.call([api, h] { return api->unlock(h); });
            EXPECT_TRUE(answers_gone(*api, rc)) << rc;
        }
        delete ended;
    }
}

TEST(FmAdvLockEnds, AnUnmountAnswersEveryRequestWaitingThroughASharedHandle) {
    in_fresh_process(unmount_under_shared_waiters_body);
}

// Two threads take read locks through one handle in turn, so that each
// lock begins a new run of takers, with memory that runs out at the n-th
// allocation from then on: each request answers 0 or -4, a -4 holds
// nothing, and once memory is back more are granted. Each thread then lets
// go of as many as it was granted (its own, from the middle of the handle's
// runs), and the lock is free; a close frees what noted the runs (a
// sanitizer run reports a leak otherwise).
void many_runs_short_memory_body() {
    constexpr int kTurns = 12;
    for (int n : {0, 1, 3, 7}) {
        SCOPED_TRACE(n);
        const std::string mp = tvmw::test::attach_volume(uniq("runvol"));
        write_real(real(mp + "/a"), "abcdef");
        const HANDLE_T h = open_read(mp + "/a"), h2 = open_read(mp + "/a");
        Client a, b;
        int granted[2] = {0, 0};
        int refused = 0;
        auto turns = [&](int count) {
            for (int i = 0; i < count; ++i) {
                Client &who = i % 2 == 0 ? a : b;
                const int32_t rc = who.call([h] { return x_fm_lock(h, FM_LOCK_READ | FM_LOCK_NO_WAIT); });
                EXPECT_TRUE(rc == FMR_OK || rc == FMR_CORE) << rc;
                if (rc == FMR_OK) ++granted[i % 2];
                if (rc == FMR_CORE) ++refused;
            }
        };
        {
            tvmw::test::AllocFailure short_of_memory(n);
            turns(kTurns);
        }
        EXPECT_GT(refused, 0) << "memory never ran out";
        turns(kTurns);
        EXPECT_EQ(x_fm_lock(h2, FM_LOCK_WRITE | FM_LOCK_NO_WAIT), FMR_WOULD_BLOCK);
        for (int k = 0; k < granted[0]; ++k) EXPECT_EQ(a.call([h] { return x_fm_unlock(h); }), FMR_OK);
        EXPECT_EQ(x_fm_lock(h2, FM_LOCK_WRITE | FM_LOCK_NO_WAIT), granted[1] > 0 ? FMR_WOULD_BLOCK : FMR_OK);
        for (int k = 0; k < granted[1]; ++k) EXPECT_EQ(b.call([h] { return x_fm_unlock(h); }), FMR_OK);
        EXPECT_EQ(x_fm_lock(h2, FM_LOCK_WRITE | FM_LOCK_NO_WAIT), FMR_OK) << "a lock is left held";
        EXPECT_EQ(x_fm_unlock(h2), FMR_OK);
        // Again with runs left for the close to free.
        turns(kTurns);
        close_and_unmount(mp, {h, h2});
    }
}

TEST(FmAdvLockEnds, ManyRunsWithMemoryShortHoldNothingRefusedAndFreeEverything) {
    in_fresh_process(many_runs_short_memory_body);
}

// A handle H through which threads A and B took read locks, and C waits for
// the write lock (D holds a read lock through H2), is closed; the library
// hands H's value out again at once to a new handle H' of the same file.
// C answers that its handle is gone, and is not granted through H' when D
// lets go; A's unlock through H' lets nothing go that it does not hold, and
// H' holds nothing: the lock is free once D lets go.
void reused_value_body() {
    for (const LockApi *api : {&kFmLock, &kRawLock}) {
        SCOPED_TRACE(api->name);
        tvmw::test::HandleMode reuse(true);
        const std::string mp = tvmw::test::attach_volume(uniq("rvvol"));
        write_real(real(mp + "/a"), "abcdef");
        const HANDLE_T h = open_read(mp + "/a"), h2 = open_read(mp + "/a");
        Client a, b, c, d;
        ASSERT_EQ(a.call([api, h] { return api->lock(h, FM_LOCK_READ); }), api->ok);
        ASSERT_EQ(b.call([api, h] { return api->lock(h, FM_LOCK_READ); }), api->ok);
        ASSERT_EQ(d.call([api, h2] { return api->lock(h2, FM_LOCK_READ); }), api->ok);
        auto waiting = c.post([api, h] { return api->lock(h, FM_LOCK_WRITE); });
        EXPECT_EQ(waiting->wait(std::chrono::milliseconds(50)), kHung) << "the read locks are held";
        ASSERT_EQ(bounded([h] { return x_fm_close(h); }), FMR_OK);
        const int32_t rc = waiting->wait();
        EXPECT_TRUE(answers_gone(*api, rc)) << rc;
        const std::string path = mp + "/a";
        const HANDLE_T h_new = tvmw::test::made_on_value(
            h, [&path] { return open_read(path); }, [](HANDLE_T x) { (void)x_fm_close(x); });
        EXPECT_EQ(a.call([api, h_new] { return api->unlock(h_new); }), api->ok);
        EXPECT_EQ(x_fm_lock(h_new, FM_LOCK_WRITE | FM_LOCK_NO_WAIT), FMR_WOULD_BLOCK) << "D's read lock is held";
        EXPECT_EQ(d.call([api, h2] { return api->unlock(h2); }), api->ok);
        EXPECT_EQ(x_fm_lock(h_new, FM_LOCK_WRITE | FM_LOCK_NO_WAIT), FMR_OK) << "a lock is left held";
        EXPECT_EQ(x_fm_unlock(h_new), FMR_OK);
        close_and_unmount(mp, {h_new, h2});
    }
}

TEST(FmAdvLockEnds, AHandleValueHandedOutAgainHoldsNoneOfItsLocks) { in_fresh_process(reused_value_body); }

}  // namespace fm_adv_lock_ends
