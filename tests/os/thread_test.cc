// test-labels: threads
// Threads of the OS layer.
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os/os_env.h"
#include "support/tsan_cancel.h"
#include "x_msg_q.h"
#include "x_sema.h"
#include "x_thread.h"

namespace {

using tvmw::test::wait_until;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// A binary semaphore that starts taken: the handshake between test and thread.
struct Signal {
    HANDLE_T h = NULL_HANDLE;
    Signal() { EXPECT_EQ(x_sema_create(&h, SEMA_TYPE_BINARY, 0), OSR_OK); }
    ~Signal() { x_sema_delete(h); }
    void post() const { x_sema_unlock(h); }
    bool wait() const { return x_sema_lock_timeout(h, 60000) == OSR_OK; }
};

void noop_main(void *) {}

// Entry that stays until the semaphore whose handle it gets is unlocked.
void wait_main(void *pv) {
    HANDLE_T s;
    std::memcpy(&s, pv, sizeof s);
    x_sema_lock(s, X_SEMA_OPTION_WAIT);
}

TEST(ThreadCreate, Arguments) {
    int arg = 7;
    struct Row {
        const char *what;
        bool null_handle;
        const char *name;
        uint32_t stack;
        uint8_t pri;
        THREAD_MAIN_FCT_T main;
        uint32_t arg_size;
        const void *arg;
    };
    const Row kRows[] = {
        {"NULL handle pointer", true, "t_args", 4096, 100, noop_main, 0, nullptr},
        {"NULL name", false, nullptr, 4096, 100, noop_main, 0, nullptr},
        {"empty name", false, "", 4096, 100, noop_main, 0, nullptr},
        {"stack size 0", false, "t_args", 0, 100, noop_main, 0, nullptr},
        {"priority 0", false, "t_args", 4096, 0, noop_main, 0, nullptr},
        {"NULL entry", false, "t_args", 4096, 100, nullptr, 0, nullptr},
        {"argument without size", false, "t_args", 4096, 100, noop_main, 0, &arg},
        {"size without argument", false, "t_args", 4096, 100, noop_main, 4, nullptr},
    };
    for (const Row &r : kRows) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_thread_create(r.null_handle ? nullptr : &h, r.name, r.stack, r.pri, r.main, r.arg_size, r.arg),
                  OSR_INV_ARG)
            << r.what;
    }
}

struct SelfReport {
    Signal done;
    std::atomic<HANDLE_T> self{NULL_HANDLE};
    std::atomic<int32_t> self_result{1};
    int copy_value = 0;
    const void *copy_addr = nullptr;
};

void self_main(void *pv) {
    SelfReport *rep;
    std::memcpy(&rep, pv, sizeof rep);
    HANDLE_T h = NULL_HANDLE;
    rep->self_result = x_thread_self(&h);
    rep->self = h;
    rep->copy_addr = pv;
    std::memcpy(&rep->copy_value, static_cast<char *>(pv) + sizeof rep, sizeof(int));
    rep->done.post();
}

TEST(ThreadCreate, EntrySeesItsHandleAndACopyOfTheArgument) {
    SelfReport rep;
    struct {
        SelfReport *p;
        int v;
    } arg{&rep, 4242};
    char buf[sizeof(SelfReport *) + sizeof(int)];
    std::memcpy(buf, &arg.p, sizeof arg.p);
    std::memcpy(buf + sizeof arg.p, &arg.v, sizeof arg.v);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_thread_create(&h, "t_self", 4096, 100, self_main, sizeof buf, buf), OSR_OK);
    ASSERT_TRUE(rep.done.wait());
    EXPECT_EQ(rep.self_result.load(), OSR_OK);
    EXPECT_EQ(rep.self.load(), h);
    EXPECT_EQ(rep.copy_value, 4242);
    EXPECT_NE(rep.copy_addr, static_cast<const void *>(buf));
    // The handle goes with the thread.
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); }));
}

TEST(ThreadCreate, NamesAreUniqueOnSixteenBytes) {
    Signal release;
    HANDLE_T h1 = NULL_HANDLE, h2 = NULL_HANDLE;
    ASSERT_EQ(x_thread_create(&h1, "0123456789abcdefONE", 4096, 100, wait_main, sizeof release.h, &release.h), OSR_OK);
    EXPECT_EQ(x_thread_create(&h2, "0123456789abcdefTWO", 4096, 100, wait_main, sizeof release.h, &release.h),
              OSR_EXIST);
    release.post();
    ASSERT_TRUE(wait_until([&] { return !x_handle_valid(h1); }));
    // Once the first has ended the name is free again.
    ASSERT_EQ(x_thread_create(&h2, "0123456789abcdefTWO", 4096, 100, noop_main, 0, nullptr), OSR_OK);
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h2); }));
}

TEST(ThreadCreate, SameNameRaceHasExactlyOneWinner) {
    for (int round = 0; round < 40; ++round) {
        Signal release;
        std::string name = "race" + std::to_string(round);
        std::atomic<int> go{0};
        int32_t r[2] = {1, 1};
        HANDLE_T h[2] = {};
        std::thread a([&] {
            ++go;
            while (go.load() < 2) {}
            r[0] = x_thread_create(&h[0], name.c_str(), 4096, 100, wait_main, sizeof release.h, &release.h);
        });
        std::thread b([&] {
            ++go;
            while (go.load() < 2) {}
            r[1] = x_thread_create(&h[1], name.c_str(), 4096, 100, wait_main, sizeof release.h, &release.h);
        });
        a.join();
        b.join();
        EXPECT_TRUE((r[0] == OSR_OK && r[1] == OSR_EXIST) || (r[0] == OSR_EXIST && r[1] == OSR_OK))
            << r[0] << " " << r[1];
        HANDLE_T won = r[0] == OSR_OK ? h[0] : h[1];
        release.post();
        EXPECT_TRUE(wait_until([&] { return !x_handle_valid(won); }));
    }
}

TEST(ThreadCreate, OutOfHandlesLeavesNoRecordBehind) {
    std::vector<HANDLE_T> hog;
    for (;;) {
        HANDLE_T h = NULL_HANDLE;
        if (handle_alloc(1000, &hog, nullptr, nullptr, &h) != HR_OK) break;
        hog.push_back(h);
    }
    HANDLE_T t = NULL_HANDLE;
    EXPECT_EQ(x_thread_create(&t, "t_nohandle", 4096, 100, noop_main, 4, &t), OSR_OUT_OF_HANDLES);
    for (HANDLE_T h : hog) handle_free(h, 0);
    // The name was not left taken by a stale record.
    ASSERT_EQ(x_thread_create(&t, "t_nohandle", 4096, 100, noop_main, 0, nullptr), OSR_OK);
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(t); }));
}

TEST(ThreadSelf, HostThreadIsNotAnOsThread) {
    HANDLE_T h;
    EXPECT_EQ(x_thread_self(&h), OSR_NOT_EXIST);
    EXPECT_EQ(x_thread_self(nullptr), OSR_INV_ARG);
    EXPECT_EQ(x_thread_set_pvt(5, nullptr, nullptr), OSR_NOT_EXIST);
    void *v;
    EXPECT_EQ(x_thread_get_pvt(5, &v), OSR_NOT_EXIST);
    EXPECT_EQ(x_thread_del_pvt(5), OSR_NOT_EXIST);
}

// Private keys, checked inside a thread of the OS layer; the results come
// back as a list of failures.
struct PvtRun {
    Signal done;
    std::vector<std::string> failures;
    static std::atomic<int> freed;
};
std::atomic<int> PvtRun::freed{0};

void count_free(uint32_t, void *) { ++PvtRun::freed; }

void pvt_main(void *pv) {
    PvtRun *run;
    std::memcpy(&run, pv, sizeof run);
    auto check = [&](bool ok, const char *what) {
        if (!ok) run->failures.push_back(what);
    };
    int value = 1;
    void *out = nullptr;
    check(x_thread_set_pvt(0x01000000, nullptr, &value) == OSR_INV_ARG, "bit 24 refused");
    check(x_thread_set_pvt(0x20000000, nullptr, &value) == OSR_INV_ARG, "bit 29 refused");
    check(x_thread_set_pvt(0, nullptr, &value) == OSR_INV_ARG, "key 0 refused");
    check(x_thread_set_pvt(0x40000000, nullptr, &value) == OSR_OK, "bit 30 allowed");
    check(x_thread_set_pvt(7, count_free, &value) == OSR_OK, "set");
    check(x_thread_set_pvt(7, count_free, &value) == OSR_KEY_EXIST, "set twice");
    check(x_thread_get_pvt(7, &out) == OSR_OK && out == &value, "get");
    check(x_thread_get_pvt(7, nullptr) == OSR_INV_ARG, "get NULL");
    check(x_thread_del_pvt(7) == OSR_OK && PvtRun::freed.load() == 1, "del calls free");
    check(x_thread_get_pvt(7, &out) == OSR_KEY_NOT_EXIST, "get after del");
    check(x_thread_del_pvt(7) == OSR_KEY_NOT_EXIST, "del twice");
    check(x_thread_set_pvt(8, count_free, &value) == OSR_OK, "set for exit");
    check(x_thread_set_pvt(9, count_free, &value) == OSR_OK, "set for exit");
    run->done.post();
    // Ends through the entry's return: x_thread_exit frees keys 8 and 9.
}

TEST(ThreadPvt, KeysBelongToTheThreadAndGoWithIt) {
    PvtRun run;
    PvtRun::freed = 0;
    PvtRun *p = &run;
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_thread_create(&h, "t_pvt", 4096, 100, pvt_main, sizeof p, &p), OSR_OK);
    ASSERT_TRUE(run.done.wait());
    for (const std::string &f : run.failures) ADD_FAILURE() << f;
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); }));
    EXPECT_EQ(PvtRun::freed.load(), 3);
}

// Free functions that set keys again while the thread ends. The exit runs
// them in a few rounds and then drops what is still set, as POSIX bounds its
// destructor rounds: the thread ends and each function runs a bounded number
// of times. A function stops setting after kResetCap calls, so a fault shows
// as a count, not as a thread that spins for ever.
struct ResetRun {
    static constexpr int kResetCap = 1000;
    bool b_again = false;  // the free function of key 20 sets key 20 again
    bool b_other = false;  // the free function of key 20 sets key 21 (counted) once
    std::atomic<int> own{0};
    std::atomic<int> other{0};
};
ResetRun *g_reset = nullptr;

void other_free(uint32_t, void *) { ++g_reset->other; }

void reset_free(uint32_t ui4_key, void *pv) {
    const int n = ++g_reset->own;
    if (g_reset->b_again && n < ResetRun::kResetCap) (void)x_thread_set_pvt(ui4_key, reset_free, pv);  // counted
    if (g_reset->b_other && n == 1) (void)x_thread_set_pvt(21, other_free, pv);                        // counted
}

void reset_main(void *) { (void)x_thread_set_pvt(20, reset_free, nullptr); }  // counted by the free function

TEST(ThreadPvt, FreeFunctionsThatSetKeysAgainRunBoundedRounds) {
    struct Row {
        const char *what;
        bool b_again, b_other;
        int own_min, own_max, other;
    };
    const Row kRows[] = {
        {"sets nothing (control)", false, false, 1, 1, 0},
        {"sets another key once: its free function runs", false, true, 1, 1, 1},
        {"sets its own key again each time", true, false, 4, 4, 0},
    };
    char name[] = "t_pvt_reset0";  // one name per row: an ended thread's name goes a little after its handle
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.what);
        ++name[sizeof name - 2];
        ResetRun run;
        run.b_again = row.b_again;
        run.b_other = row.b_other;
        g_reset = &run;
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_thread_create(&h, name, 4096, 100, reset_main, 0, nullptr), OSR_OK);
        EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); })) << "the thread did not end";
        EXPECT_GE(run.own.load(), row.own_min);
        EXPECT_LE(run.own.load(), row.own_max);
        EXPECT_EQ(run.other.load(), row.other);
        g_reset = nullptr;
    }
}

// A thread that ends itself one of three ways after setting a private value:
// by returning, by x_thread_exit, or by a bare pthread_exit (as a client
// callback deep inside the library might). Each way must end the record:
// the free function runs once, the handle goes and the name can be had again.
enum class EndBy { kReturn, kThreadExit, kPthreadExit };
std::atomic<int> g_end_frees{0};

void end_free(uint32_t, void *) { ++g_end_frees; }

void end_main(void *pv) {
    EndBy by;
    std::memcpy(&by, pv, sizeof by);
    (void)x_thread_set_pvt(30, end_free, nullptr);
    if (by == EndBy::kThreadExit) x_thread_exit();
    if (by == EndBy::kPthreadExit) pthread_exit(nullptr);
}

TEST(ThreadEnd, EveryWayOfEndingEndsTheRecord) {
    const struct {
        const char *what;
        EndBy by;
    } kRows[] = {
        {"returns (control)", EndBy::kReturn},
        {"x_thread_exit", EndBy::kThreadExit},
        {"pthread_exit", EndBy::kPthreadExit},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.what);
        g_end_frees = 0;
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_thread_create(&h, "t_end_ways", 4096, 100, end_main, sizeof row.by, &row.by), OSR_OK);
        EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); })) << "the thread's handle stayed";
        EXPECT_EQ(g_end_frees.load(), 1);
        // The name is free again once the record is gone.
        HANDLE_T again = NULL_HANDLE;
        EndBy ret = EndBy::kReturn;
        EXPECT_TRUE(wait_until([&] {
            return x_thread_create(&again, "t_end_ways", 4096, 100, end_main, sizeof ret, &ret) == OSR_OK;
        })) << "the name stayed taken";
        EXPECT_TRUE(wait_until([&] { return !x_handle_valid(again); }));
    }
}

// A free function that ends the thread itself while the thread is already
// ending (by returning or by x_thread_exit), by x_thread_exit or by
// pthread_exit: the keys of the round it interrupted still get their free
// functions, each once, and the record goes. (A thread that
// pthread_exit is unwinding must not be ended again from a free function:
// the docs say so, and a row here would end the program.)
struct ExitInFree {
    EndBy by;     // how the entry ends the thread
    EndBy in_fn;  // how the first free function ends: kReturn, or ends the thread
};
std::atomic<int> g_exit_frees{0};

void exit_free(uint32_t, void *) {
    ++g_exit_frees;
    x_thread_exit();
}

void pthread_exit_free(uint32_t, void *) {
    ++g_exit_frees;
    pthread_exit(nullptr);
}

void exit_in_free_main(void *pv) {
    ExitInFree e;
    std::memcpy(&e, pv, sizeof e);
    (void)x_thread_set_pvt(31, end_free, nullptr);
    (void)x_thread_set_pvt(32,
                           e.in_fn == EndBy::kThreadExit    ? exit_free
                           : e.in_fn == EndBy::kPthreadExit ? pthread_exit_free
                                                            : end_free,
                           nullptr);
    if (e.by == EndBy::kThreadExit) x_thread_exit();
    if (e.by == EndBy::kPthreadExit) pthread_exit(nullptr);
}

TEST(ThreadEnd, FreeFunctionThatExitsWhileTheThreadEnds) {
    const struct {
        const char *what;
        ExitInFree e;
    } kRows[] = {
        {"returns, free function returns (control)", {EndBy::kReturn, EndBy::kReturn}},
        {"returns, free function x_thread_exit", {EndBy::kReturn, EndBy::kThreadExit}},
        {"returns, free function pthread_exit", {EndBy::kReturn, EndBy::kPthreadExit}},
        {"x_thread_exit, free function returns (control)", {EndBy::kThreadExit, EndBy::kReturn}},
        {"x_thread_exit, free function x_thread_exit", {EndBy::kThreadExit, EndBy::kThreadExit}},
        {"x_thread_exit, free function pthread_exit", {EndBy::kThreadExit, EndBy::kPthreadExit}},
        {"pthread_exit, free function returns (control)", {EndBy::kPthreadExit, EndBy::kReturn}},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.what);
        g_end_frees = 0;
        g_exit_frees = 0;
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_thread_create(&h, "t_exit_free", 4096, 100, exit_in_free_main, sizeof row.e, &row.e), OSR_OK);
        EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); })) << "the thread's handle stayed";
        EXPECT_EQ(g_end_frees.load() + g_exit_frees.load(), 2);
        // The name comes free once the record is gone: wait for it before the next row.
        HANDLE_T again = NULL_HANDLE;
        ExitInFree ret{EndBy::kReturn, EndBy::kReturn};
        EXPECT_TRUE(wait_until([&] {
            return x_thread_create(&again, "t_exit_free", 4096, 100, exit_in_free_main, sizeof ret, &ret) == OSR_OK;
        })) << "the name stayed taken";
        EXPECT_TRUE(wait_until([&] { return !x_handle_valid(again); }));
    }
}

// A thread that counts rounds until told to stop, and suspends itself once
// when asked.
struct Parked {
    Signal started;
    Signal release;
    std::atomic<uint32_t> rounds{0};
    std::atomic<bool> suspend_now{false};
    std::atomic<bool> suspending{false};
    std::atomic<bool> stop{false};
};

void parked_main(void *pv) {
    Parked *p;
    std::memcpy(&p, pv, sizeof p);
    p->started.post();
    while (!p->stop.load()) {
        ++p->rounds;
        if (p->suspend_now.exchange(false)) {
            p->suspending = true;
            x_thread_suspend();
        }
        x_thread_delay(0);
    }
    x_sema_lock(p->release.h, X_SEMA_OPTION_WAIT);
}

TEST(ThreadControl, SuspendResumePriorityAndForeignFree) {
    using tvmw::test::holds_for;
    Parked parked;
    Parked *p = &parked;
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_thread_create(&h, "t_parked", 4096, 120, parked_main, sizeof p, &p), OSR_OK);
    ASSERT_TRUE(parked.started.wait());
    ASSERT_TRUE(wait_until([&] { return parked.rounds.load() > 0; }));
    parked.suspend_now = true;
    ASSERT_TRUE(wait_until([&] { return parked.suspending.load(); }));
    // Suspended: its count stays until the resume, then moves again.
    const uint32_t at_suspend = parked.rounds.load();
    EXPECT_TRUE(holds_for([&] { return parked.rounds.load() == at_suspend; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(x_thread_resume(h), OSR_OK);
    EXPECT_TRUE(wait_until([&] { return parked.rounds.load() != at_suspend; }));
    parked.stop = true;

    uint8_t pri = 0;
    EXPECT_EQ(x_thread_get_pri(h, &pri), OSR_OK);
    EXPECT_EQ(pri, 120);
    EXPECT_EQ(x_thread_set_pri(h, 0), OSR_INV_ARG);
    EXPECT_EQ(x_thread_set_pri(h, 77), OSR_OK);
    EXPECT_EQ(x_thread_get_pri(h, &pri), OSR_OK);
    EXPECT_EQ(pri, 77);
    EXPECT_EQ(x_thread_get_pri(h, nullptr), OSR_INV_ARG);

    uint32_t a, b;
    EXPECT_EQ(x_thread_stack_stats(h, &a, &b), OSR_FAIL);
    EXPECT_EQ(x_thread_stack_stats(h, nullptr, &b), OSR_INV_ARG);

    // Another component freeing the handle of a running thread: it stays.
    EXPECT_NE(x_handle_free(h), HR_OK);
    EXPECT_TRUE(x_handle_valid(h));

    parked.release.post();
    ASSERT_TRUE(wait_until([&] { return !x_handle_valid(h); }));
    EXPECT_EQ(x_thread_resume(h), OSR_INV_HANDLE);
    EXPECT_EQ(x_thread_set_pri(h, 5), OSR_INV_HANDLE);
    EXPECT_EQ(x_thread_get_pri(h, &pri), OSR_INV_HANDLE);
}

TEST(ThreadControl, HandleChecks) {
    HANDLE_T sema = NULL_HANDLE;
    ASSERT_EQ(x_sema_create(&sema, SEMA_TYPE_BINARY, 1), OSR_OK);
    EXPECT_EQ(x_thread_resume(sema), OSR_INV_HANDLE);
    void *obj = nullptr;
    EXPECT_EQ(os_check_handle(sema, HT_OS_BIN_SEMA, &obj), OSR_OK);
    EXPECT_NE(obj, nullptr);
    EXPECT_EQ(os_check_handle(sema, HT_OS_THREAD, nullptr), OSR_INV_HANDLE);
    EXPECT_EQ(os_check_handle(NULL_HANDLE, HT_OS_THREAD, nullptr), OSR_INV_HANDLE);
    EXPECT_EQ(x_sema_delete(sema), OSR_OK);
    EXPECT_EQ(x_thread_delay(0), OSR_OK);
    EXPECT_EQ(x_thread_delay(1), OSR_OK);
}

void exit_main(void *pv) {
    Signal *s;
    std::memcpy(&s, pv, sizeof s);
    s->post();
    x_thread_exit();
}

TEST(ThreadExit, ExplicitExitEndsTheThread) {
    Signal s;
    Signal *p = &s;
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(c_thread_create(&h, "t_exit", 4096, 100, exit_main, sizeof p, &p), OSR_OK);
    ASSERT_TRUE(s.wait());
    EXPECT_TRUE(wait_until([&] { return !x_handle_valid(h); }));
}

TEST(ThreadExitDeathTest, ExitOutsideAnOsThreadStops) {
    EXPECT_EXIT(x_thread_exit(), testing::ExitedWithCode(86), "code 0x00340002");
}

// A thread of the OS layer cancelled (pthread_cancel) while it waits in a
// semaphore, a message queue or a delay. A delay ends at once; semaphore
// and queue waits are no cancellation points, so the cancel acts once the
// wait has ended: a post or a message ends it, and the object goes on
// serving (the event group's waits have their own rows beside its tests).
enum class WaitKind { kSema, kMsgQ, kDelay };
struct CancelWait {
    WaitKind e_kind;
    HANDLE_T h_obj;
    std::atomic<pthread_t> *pt_id;
    std::atomic<int32_t> *pi4_answer;
};

void cancelled_main(void *pv_arg) {
    const CancelWait w = *static_cast<const CancelWait *>(pv_arg);
    w.pt_id->store(pthread_self());
    int32_t r = OSR_FAIL;
    if (w.e_kind == WaitKind::kSema) r = x_sema_lock(w.h_obj, X_SEMA_OPTION_WAIT);
    if (w.e_kind == WaitKind::kDelay) r = x_thread_delay(60000);
    if (w.e_kind == WaitKind::kMsgQ) {
        uint32_t msg = 0;
        size_t size = sizeof msg;
        uint16_t index = 0;
        r = x_msg_q_receive(&index, &msg, &size, &w.h_obj, 1, X_MSGQ_OPTION_WAIT);
    }
    w.pi4_answer->store(r);
}

struct CancelWaitCase {
    const char *name;
    WaitKind e_kind;
};

class CancelledWaitTest : public ::testing::TestWithParam<CancelWaitCase> {};

TEST_P(CancelledWaitTest, TheThreadEndsAndTheObjectGoesOnServing) {
    if (tvmw::test::kTsanLosesCancelledLocks) GTEST_SKIP() << "no cancel under ThreadSanitizer (support/tsan_cancel.h)";
    const WaitKind e_kind = GetParam().e_kind;
    HANDLE_T h_obj = NULL_HANDLE;
    if (e_kind == WaitKind::kSema) {
        ASSERT_EQ(x_sema_create(&h_obj, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK), OSR_OK);
    }
    if (e_kind == WaitKind::kMsgQ) {
        ASSERT_EQ(x_msg_q_create(&h_obj, "cancel_q", sizeof(uint32_t), 4), OSR_OK);
    }
    std::atomic<pthread_t> id{};
    std::atomic<int32_t> answer{1};
    CancelWait w{e_kind, h_obj, &id, &answer};
    HANDLE_T th = NULL_HANDLE;
    ASSERT_EQ(x_thread_create(&th, "wait_cancel", 8192, 128, cancelled_main, sizeof w, &w), OSR_OK);
    ASSERT_TRUE(wait_until([&] { return id.load() != pthread_t{}; }));
    ASSERT_EQ(pthread_cancel(id.load()), 0);
    const uint32_t msg = 7;
    if (e_kind == WaitKind::kSema) {
        EXPECT_EQ(x_sema_unlock(h_obj), OSR_OK);
    }
    if (e_kind == WaitKind::kMsgQ) {
        EXPECT_EQ(x_msg_q_send(h_obj, &msg, sizeof msg, 1), OSR_OK);
    }
    EXPECT_TRUE(wait_until([&] { return x_handle_valid(th) == FALSE; }, std::chrono::seconds(5)))
        << "the cancelled thread did not end";
    if (e_kind == WaitKind::kSema) {
        EXPECT_EQ(answer.load(), OSR_OK);  // the post ended the wait before the cancel acted
        EXPECT_EQ(x_sema_unlock(h_obj), OSR_OK);
        EXPECT_EQ(x_sema_lock(h_obj, X_SEMA_OPTION_NOWAIT), OSR_OK);
        EXPECT_EQ(x_sema_delete(h_obj), OSR_OK);
    }
    if (e_kind == WaitKind::kMsgQ) {
        EXPECT_EQ(answer.load(), OSR_OK);  // the message ended the wait before the cancel acted
        uint16_t n = 1;
        EXPECT_EQ(x_msg_q_num_msgs(h_obj, &n), OSR_OK);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(x_msg_q_send(h_obj, &msg, sizeof msg, 1), OSR_OK);
        EXPECT_EQ(x_msg_q_num_msgs(h_obj, &n), OSR_OK);
        EXPECT_EQ(n, 1u);
        EXPECT_EQ(x_msg_q_delete(h_obj), OSR_OK);
    }
    if (e_kind == WaitKind::kDelay) {
        EXPECT_EQ(answer.load(), 1);  // never returned
    }
}

INSTANTIATE_TEST_SUITE_P(, CancelledWaitTest,
                         ::testing::Values(CancelWaitCase{"semaphore", WaitKind::kSema},
                                           CancelWaitCase{"message_queue", WaitKind::kMsgQ},
                                           CancelWaitCase{"delay", WaitKind::kDelay}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
