// test-labels: threads
// Execution environments: lifetime by threads, handles tied to them, named
// handles, resource information, send-data words and tracked memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "aee/aee_internal.h"
#include "handle_host.h"
#include "support/handle_reuse.h"
#include "aee/aee_env.h"
#include "x_aee.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_timer.h"

namespace {

using tvmw::test::wait_until;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::AeeEnv);

// The resource numbers differ from field to field, so ReportsEachIndexWithItsWidth can tell from a
// value which field it came from. Other tests lean on them too: a memory size of 1001 is refused
// because the limit here is 1000. Change a number here and the expected rows there must follow.
AEE_DESC_T desc_of(AEE_MAIN_FCT_T pf_main, uint16_t ui2_threads, void *pv_arg = nullptr, uint32_t ui4_size = 0) {
    AEE_DESC_T d{};
    d.ui4_stack_size = 4096;
    d.ui4_priority = 100;
    d.pf_main = pf_main;
    d.pv_arg = pv_arg;
    d.ui4_arg_size = ui4_size;
    // Not zero on purpose: EndsWhenItsOnlyThreadReturns looks for this 16 being turned into 0 in
    // the caller's own descriptor.
    d.t_res.ui4_mem_size = 16;
    d.t_res.ui4_mem_limit = 1000;
    d.t_res.aui4_limit[0] = 7;
    d.t_res.aui4_limit[1] = 8;
    d.t_res.ui2_l0 = 10;
    d.t_res.ui2_handles = 11;
    d.t_res.ui2_threads = ui2_threads;
    d.t_res.ui2_l3 = 13;
    d.t_res.ui2_l4 = 14;
    d.t_res.ui2_l5 = 15;
    d.t_res.ui4_last_limit = 16;
    return d;
}

// A one-shot gate between the test and an environment's thread.
struct Gate {
    // A binary semaphore made locked, so wait() blocks until open(), and an open() that comes
    // first is kept for the next wait(). Each passed wait() locks it again, which lets one Gate
    // serve round after round. The time limit on wait() turns a thread that never arrives into a
    // failed check instead of a hang.
    HANDLE_T h = NULL_HANDLE;
    Gate() { EXPECT_EQ(x_sema_create(&h, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK), OSR_OK); }
    ~Gate() { x_sema_delete(h); }
    void open() { x_sema_unlock(h); }
    bool wait() { return x_sema_lock_timeout(h, 20000) == OSR_OK; }
};

// An environment ends on its own threads, some time after the call or gate that caused it, so
// validity is polled instead of being checked once.
bool gone(HANDLE_T h) {
    return wait_until([h] { return !x_handle_valid(h); });
}

// --- lifetime ---------------------------------------------------------------

struct Shared {
    Gate started;
    Gate release;
    // Atomic because the extra threads count themselves here while the test thread polls the
    // number.
    std::atomic<int> extra_ran{0};
    HANDLE_T h_sema = NULL_HANDLE;
    HANDLE_T h_timer = NULL_HANDLE;
    HANDLE_T h_named = NULL_HANDLE;
    HANDLE_T h_child = NULL_HANDLE;
    // Stays at -100 if main_ties never reaches its link call, so a skipped call is not taken for a
    // result.
    int32_t link_result = -100;
    int round = 0;
    // The test compares this text while the main thread still waits at the release gate, so the
    // environment that supplied the name is still there.
    const char *name_seen = nullptr;
};
// The thread functions are plain functions and cannot capture the fixture, so they reach its state
// through this pointer. It is null outside a SharedFixture test, and a test has to see its
// environments gone before it returns, or a late thread would read a null pointer or a destroyed
// gate.
Shared *g_shared = nullptr;

int32_t main_waits(HANDLE_T, void *) {
    g_shared->started.open();
    g_shared->release.wait();
    return 0;
}

// Tests whose environments talk to them through g_shared.
class SharedFixture : public ::testing::Test {
protected:
    void SetUp() override { g_shared = &s; }
    void TearDown() override { g_shared = nullptr; }

    // An environment whose main thread waits for release().
    HANDLE_T start_waiting(const char *ps_name, uint16_t ui2_threads, AEE_SEND_DATA_FCT_T pf_send = nullptr) {
        // The handle is returned only after the main thread has passed started, so callers can
        // count threads or query resources without racing the start.
        AEE_DESC_T d = desc_of(main_waits, ui2_threads);
        d.pf_send_data = pf_send;
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_aee_create(&d, ps_name, &h), AEER_OK);
        EXPECT_TRUE(s.started.wait());
        return h;
    }
    // One open lets one waiter through. With two environments waiting on the gate, the wrong one
    // could wake and gone(h) would run into its time limit, so end one before starting the next.
    void release(HANDLE_T h) {
        s.release.open();
        EXPECT_TRUE(gone(h));
    }

    Shared s;
};
// The empty subclasses only give each group of tests its own suite name; set-up and helpers are
// those of SharedFixture.
class AeeLifetime : public SharedFixture {};
class AeeTies : public SharedFixture {};
class AeeNames : public SharedFixture {};
class AeeResources : public SharedFixture {};
class AeeSendData : public SharedFixture {};

int32_t main_returns_at_once(HANDLE_T, void *) { return 0; }

TEST_F(AeeLifetime, EndsWhenItsOnlyThreadReturns) {
    // Taken before anything is made. The handle of the environment can go before that of its
    // thread, so the count is polled at the end, and anything at or below the baseline passes,
    // since leftovers of earlier tests may disappear meanwhile.
    uint32_t base = handle_lib_live_count();
    AEE_DESC_T d = desc_of(main_returns_at_once, 1);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_aee_create(&d, "aee_once", &h), AEER_OK);
    EXPECT_EQ(d.t_res.ui4_mem_size, 0u) << "no private partition is made";
    EXPECT_TRUE(gone(h));
    EXPECT_TRUE(wait_until([&] { return handle_lib_live_count() <= base; }));
}

void extra_at_once(void *) { g_shared->extra_ran.fetch_add(1); }

int32_t main_with_extras(HANDLE_T, void *) {
    Shared &s = *g_shared;
    // Extra threads that end at once must not end the environment under
    // this still running main thread.
    for (int i = 0; i < 20; ++i) {
        // The longest name is "aee_x9_19", nine characters and the terminator. Round and index are
        // both in it so that a thread of the last round that is still leaving cannot clash with a
        // new one.
        char name[16];
        std::snprintf(name, sizeof name, "aee_x%d_%d", s.round, i);
        HANDLE_T th;
        if (x_aee_thread_create(&th, name, 4096, 100, extra_at_once, 0, nullptr) != AEER_OK) return -1;
    }
    // Stored before started opens, because the test reads it once its wait on that gate has
    // returned. If a thread creation fails, the early return leaves the gate shut and the test
    // fails at that wait.
    s.name_seen = aee_get_name();
    s.started.open();
    s.release.wait();
    return 0;
}

TEST_F(AeeLifetime, ExtraThreadsEndingAtOnceDoNotEndIt) {
    uint32_t base = handle_lib_live_count();
    for (int round = 0; round < 10; ++round) {
        // The count is per round: left at 20 from the round before, the wait below would pass
        // before any new thread had run.
        s.extra_ran = 0;
        s.round = round;
        // The descriptor allows one thread, yet the test needs all 20 extra threads to run, so
        // x_aee_thread_create must not refuse them on account of that number.
        AEE_DESC_T d = desc_of(main_with_extras, 1);
        HANDLE_T h = NULL_HANDLE;
        HANDLE_T th = NULL_HANDLE;
        ASSERT_EQ(x_aee_create(&d, "aee_extras", &h), AEER_OK);
        ASSERT_TRUE(s.started.wait());
        // Fetched while the main thread is held at the gate. The next round reuses the name
        // "aee_extras", so this handle is needed afterwards to see the thread itself gone.
        ASSERT_EQ(aee_get_thread(h, &th), AEER_OK);
        ASSERT_TRUE(wait_until([&] { return s.extra_ran.load() == 20; }));
        // A thread adds to extra_ran before it has left, so 20 runs do not yet mean 20 exits. Only
        // when the live count is down to the main thread does the validity check below prove
        // anything.
        ASSERT_TRUE(wait_until([&] { return tvmw::aee::live_threads(h) == 1; }));
        EXPECT_TRUE(x_handle_valid(h)) << "round " << round;
        EXPECT_STREQ(s.name_seen, "aee_extras");
        s.release.open();
        EXPECT_TRUE(gone(h));
        // The name is free again once the main thread itself has gone.
        EXPECT_TRUE(gone(th));
    }
    EXPECT_TRUE(wait_until([&] { return handle_lib_live_count() <= base; }));
}

void extra_waits(void *) {
    g_shared->extra_ran.fetch_add(1);
    g_shared->release.wait();
}

// Returns while the extra thread is still held at the release gate, which leaves the environment
// with a thread other than its first one.
int32_t main_leaves_extra(HANDLE_T, void *) {
    HANDLE_T th;
    if (x_aee_thread_create(&th, "aee_waiter", 4096, 100, extra_waits, 0, nullptr) != AEER_OK) return -1;
    g_shared->started.open();
    return 0;
}

TEST_F(AeeLifetime, LivesUntilItsLastThreadEnds) {
    AEE_DESC_T d = desc_of(main_leaves_extra, 3);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_aee_create(&d, "aee_last", &h), AEER_OK);
    ASSERT_TRUE(s.started.wait());
    // The extra thread was made before started opened, so the count was two while main still ran;
    // one now means main has left and only the waiter keeps the environment alive.
    ASSERT_TRUE(wait_until([&] { return tvmw::aee::live_threads(h) == 1; }));
    EXPECT_TRUE(x_handle_valid(h));
    // Another party freeing the handle must not take the environment from
    // under its running thread.
    EXPECT_NE(x_handle_free(h), HR_OK);
    EXPECT_TRUE(x_handle_valid(h));
    s.release.open();
    EXPECT_TRUE(gone(h));
}

// --- tied handles -------------------------------------------------------------

int32_t child_main(HANDLE_T, void *) {
    // Waits on the same gate as the other environments but does not open started: that signal
    // belongs to main_ties, which gives it once all its handles are stored.
    g_shared->release.wait();
    return 0;
}

int32_t main_ties(HANDLE_T, void *) {
    Shared &s = *g_shared;
    x_sema_create(&s.h_sema, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK);
    x_timer_create(&s.h_timer);
    s.link_result = aee_link_handle(s.h_sema);
    aee_link_handle(s.h_timer);
    // This handle is not passed to aee_link_handle, yet the test expects it to go with the
    // environment. The child made below is expected to stay.
    c_aee_get_handle("aee_ties", &s.h_named);
    // A queue made and deleted by the environment itself.
    HANDLE_T q;
    // Nothing is recorded about this queue; a trace left by making and deleting it inside the
    // environment would show as a live count above the baseline at the end.
    if (x_msg_q_create(&q, "aee_ties_q", 16, 4) == OSR_OK) x_msg_q_delete(q);
    AEE_DESC_T d = desc_of(child_main, 1);
    c_aee_create(&d, "aee_child", &s.h_child);
    HANDLE_T th;
    c_aee_thread_create(&th, "aee_ties_x", 4096, 100, extra_at_once, 0, nullptr);
    s.started.open();
    return 0;
}

TEST_F(AeeTies, HandlesTiedToItGoWithIt) {
    uint32_t base = handle_lib_live_count();
    AEE_DESC_T d = desc_of(main_ties, 2);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_aee_create(&d, "aee_ties", &h), AEER_OK);
    ASSERT_TRUE(s.started.wait());
    EXPECT_EQ(s.link_result, AEER_OK);
    EXPECT_TRUE(gone(h));
    EXPECT_TRUE(gone(s.h_sema));
    EXPECT_TRUE(gone(s.h_timer));
    EXPECT_TRUE(gone(s.h_named));
    // The child environment outlives its creator, untied.
    EXPECT_TRUE(x_handle_valid(s.h_child));
    // Opened only after the child was seen valid. The child waits on this gate, so until now it
    // had no reason to end, and the check above shows that its creator's end did not take it
    // along.
    s.release.open();
    EXPECT_TRUE(gone(s.h_child));
    EXPECT_TRUE(wait_until([&] { return handle_lib_live_count() <= base; }))
        << handle_lib_live_count() << " live, baseline " << base;
}

// Extra threads that end at once leave the link on their own threads while
// the environment's end walks it: every tied semaphore must still go.
constexpr int kRaceSemas = 3;
HANDLE_T g_race_semas[kRaceSemas];
// Holds the six extra threads until main is about to return. It has to be false again before the
// next environment is made, or that round's threads would leave early and not meet the walk over
// the links.
std::atomic<bool> g_race_go{false};
int g_race_round = 0;  // names differ by round: a thread's name stays taken until it has exited

// Spins on a flag because one store frees all six threads at once, while a single unlock of a
// binary semaphore would let only one through.
void extra_at_the_end(void *) {
    while (!g_race_go.load()) std::this_thread::yield();
}

int32_t main_races_its_threads(HANDLE_T, void *) {
    for (HANDLE_T &h : g_race_semas) {
        x_sema_create(&h, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK);
        aee_link_handle(h);
    }
    // Six threads and main make the seven that the descriptor in the test allows.
    for (int i = 0; i < 6; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "aee_r%d_%d", g_race_round, i);
        HANDLE_T th;
        c_aee_thread_create(&th, name, 4096, 100, extra_at_the_end, 0, nullptr);
    }
    g_race_go.store(true);  // the extra threads end together with this one
    return 0;
}

TEST_F(AeeTies, TiedHandlesGoWhileItsThreadsExit) {
    uint32_t base = handle_lib_live_count();
    // 300 rounds (60 under an emulator, where each costs several times more).
    const int rounds = sizeof(TVMW_TEST_RUNNER) > 1 ? 60 : 300;
    for (int round = 0; round < rounds; ++round) {
        g_race_go.store(false);
        g_race_round = round;
        // This test waits for the environment and not for its main thread, which may hold its name
        // a little longer, so each round uses a new name, up to "aee_race299".
        char name[16];
        std::snprintf(name, sizeof name, "aee_race%d", round);
        AEE_DESC_T d = desc_of(main_races_its_threads, 7);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_aee_create(&d, name, &h), AEER_OK);
        // Stops the whole test on failure: another round would reset g_race_go and overwrite
        // g_race_semas under threads that are still running.
        ASSERT_TRUE(gone(h)) << "round " << round;
        for (HANDLE_T hs : g_race_semas) EXPECT_TRUE(gone(hs)) << "round " << round;
    }
    EXPECT_TRUE(wait_until([&] { return handle_lib_live_count() <= base; }))
        << handle_lib_live_count() << " live, baseline " << base;
}

// The test's own thread belongs to no environment. Linking and thread creation have nothing to
// attach to and must fail, and the semaphore stays the test's to delete.
TEST_F(AeeTies, OutsideAnEnvironment) {
    HANDLE_T h_sema;
    ASSERT_EQ(x_sema_create(&h_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK), OSR_OK);
    EXPECT_EQ(aee_link_handle(h_sema), AEER_FAIL);
    EXPECT_EQ(aee_get_name(), nullptr);
    HANDLE_T th;
    EXPECT_EQ(x_aee_thread_create(&th, "aee_nope", 4096, 100, extra_at_once, 0, nullptr), AEER_FAIL);
    x_sema_delete(h_sema);
}

// --- names and look-ups ---------------------------------------------------------

TEST_F(AeeNames, NamedHandleComparesSixteenBytesAndNeverDangles) {
    HANDLE_T h = start_waiting("aee_a_rather_long_name", 1);
    HANDLE_T named = NULL_HANDLE;
    ASSERT_EQ(x_aee_get_handle("aee_a_rather_long_name", &named), AEER_OK);
    HANDLE_TYPE_T type = 0;
    x_handle_get_type(named, &type);
    EXPECT_EQ(type, HT_AEE_NAMED);
    HANDLE_T named16 = NULL_HANDLE;
    // These are the first 16 of the 22 characters in the name used at creation, so this look-up
    // succeeds only if the comparison stops after sixteen.
    EXPECT_EQ(x_aee_get_handle("aee_a_rather_lon", &named16), AEER_OK);
    HANDLE_T th = NULL_HANDLE;
    EXPECT_EQ(aee_get_thread(named, &th), AEER_OK);
    EXPECT_TRUE(x_handle_valid(th));
    EXPECT_NE(aee_find_by_name("aee_a_rather_long_name"), nullptr);
    release(h);
    // The named handle outlives its environment but refuses every use.
    EXPECT_TRUE(x_handle_valid(named));
    uint32_t v;
    EXPECT_EQ(x_aee_get_resource_info(named, AEE_RES_MEM_LIMIT, &v), AEER_INV_HANDLE);
    EXPECT_EQ(aee_get_thread(named, &th), AEER_INV_HANDLE);
    EXPECT_EQ(x_aee_send_data(named, 1, 2, 3), AEER_INV_HANDLE);
    // Made outside any environment, so nothing ties the two named handles and the test frees them
    // itself, unlike h_named in AeeTies.
    EXPECT_EQ(x_handle_free(named), HR_OK);
    EXPECT_EQ(x_handle_free(named16), HR_OK);
}

// A named handle whose environment ended, and another environment made
// next: on the ended one's handle value (a host that hands a freed value
// out again at once) or on another (the control). The named handle names
// no environment: every use is refused.
TEST_F(AeeNames, NamedHandleOfAnEndedEnvironmentNamesNoOther) {
    for (const bool reuse : {false, true}) {
        for (int attempt = 0;; ++attempt) {
            SCOPED_TRACE(reuse ? "value taken at once" : "rotating values");
            const HANDLE_T h = start_waiting("aee_named_gone", 1);
            HANDLE_T named = NULL_HANDLE;
            ASSERT_EQ(x_aee_get_handle("aee_named_gone", &named), AEER_OK);
            // Set before release(h), so that h is already freed under the chosen mode and its
            // value can be handed out again.
            handle_lib_set_reuse_at_once(reuse ? 1 : 0);
            release(h);
            auto make = [&] { return start_waiting("aee_other", 1); };
            const HANDLE_T other = reuse ? tvmw::test::made_on_value(h, make, [&](HANDLE_T x) { release(x); }) : make();
            tvmw::test::back_to_the_runs_handle_mode();
            uint32_t v = 0;
            // When other has the value of h, a look-up by value alone would find "aee_other" alive
            // and report its limit of 1000. The named handle must notice that this is a different
            // environment.
            EXPECT_EQ(x_aee_get_resource_info(named, AEE_RES_MEM_LIMIT, &v), AEER_INV_HANDLE);
            HANDLE_T th = NULL_HANDLE;
            EXPECT_EQ(aee_get_thread(named, &th), AEER_INV_HANDLE);
            EXPECT_EQ(x_aee_send_data(named, 1, 2, 3), AEER_INV_HANDLE);
            release(other);
            EXPECT_EQ(x_handle_free(named), HR_OK);
            // The control run counts as done after one attempt. With reuse, a try in which other
            // got a different value proves nothing about the reused case, so it is repeated until
            // the values match or kValueAttempts is reached, which fails the test.
            const bool taken = !reuse || other == h;
            if (taken || attempt == tvmw::test::kValueAttempts) {
                EXPECT_TRUE(taken) << "the value was never handed out again";
                break;
            }
        }
    }
}

TEST_F(AeeNames, UnknownNameLeavesNoHandle) {
    uint32_t base = handle_lib_live_count();
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_aee_get_handle("aee_nobody", &h), AEER_FAIL);
    // Creation of the named handle must not come before the search, or be undone when the search
    // fails.
    EXPECT_EQ(handle_lib_live_count(), base);
    EXPECT_EQ(x_aee_get_handle(nullptr, &h), AEER_INV_NAME);
    EXPECT_EQ(x_aee_get_handle("x", nullptr), AEER_INV_ARG);
    EXPECT_EQ(aee_find_by_name("aee_nobody"), nullptr);
}

// --- arguments, resources and data ------------------------------------------------

struct CreateCase {
    const char *name;
    bool null_desc, null_name, null_handle, null_main;
    uint16_t threads;
    uint32_t mem_size;
};

// Each row spoils one thing and leaves the rest good, so a refusal can have only that cause. The
// last asks for 1001 against the limit of 1000 from desc_of.
const CreateCase kBadCreates[] = {
    {"null_descriptor", true, false, false, false, 1, 0},
    {"null_name", false, true, false, false, 1, 0},
    {"null_handle_pointer", false, false, true, false, 1, 0},
    {"null_main", false, false, false, true, 1, 0},
    {"no_thread_limit", false, false, false, false, 0, 0},
    {"memory_above_limit", false, false, false, false, 1, 1001},
};

class AeeCreateArgs : public ::testing::TestWithParam<CreateCase> {};

TEST_P(AeeCreateArgs, Refused) {
    const CreateCase &c = GetParam();
    // main_returns_at_once does not touch g_shared, which is null in this suite, so an environment
    // started by mistake would still end without a crash.
    AEE_DESC_T d = desc_of(c.null_main ? nullptr : main_returns_at_once, c.threads);
    d.t_res.ui4_mem_size = c.mem_size;
    HANDLE_T h;
    EXPECT_EQ(x_aee_create(c.null_desc ? nullptr : &d, c.null_name ? nullptr : "aee_bad", c.null_handle ? nullptr : &h),
              AEER_INV_ARG);
}

INSTANTIATE_TEST_SUITE_P(Table, AeeCreateArgs, ::testing::ValuesIn(kBadCreates),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(AeeResources, ReportsEachIndexWithItsWidth) {
    HANDLE_T h = start_waiting("aee_res", 4);
    struct Row {
        uint32_t index;
        size_t width;
        uint64_t value;
    };
    // Two rows differ from what was asked for: the memory size reads 0 although desc_of sets 16,
    // and of the 4 threads allowed 3 are available because the main thread runs. Widths are those
    // written by the call, so the last limit is checked as two bytes although its field is set as
    // ui4.
    const Row rows[] = {
        {AEE_RES_MEM_SIZE, 4, 0},
        {AEE_RES_MEM_LIMIT, 4, 1000},
        {AEE_RES_L0, 2, 10},
        {AEE_RES_L1, 2, 11},
        {AEE_RES_L2, 2, 4},
        {AEE_RES_L3, 2, 13},
        {AEE_RES_L4, 2, 14},
        {AEE_RES_L5, 2, 15},
        {AEE_RES_LAST_LIMIT, 2, 16},
        {AEE_RES_MEM_AVAIL, 4, 1000},
        {AEE_RES_AVAIL_HANDLES, 2, 11},
        {AEE_RES_AVAIL_THREADS, 2, 3},
    };
    for (const Row &r : rows) {
        unsigned char out[16];
        std::memset(out, 0xA5, sizeof out);
        ASSERT_EQ(x_aee_get_resource_info(h, r.index, out), AEER_OK) << r.index;
        uint64_t v = 0;
        // Copies just the reported bytes into the low end of a zeroed 64-bit value, which reads
        // correctly on a little-endian machine. With width 2, out[2] must then still hold 0xA5.
        std::memcpy(&v, out, r.width);
        EXPECT_EQ(v, r.value) << "index " << r.index;
        EXPECT_EQ(out[r.width], 0xA5) << "index " << r.index << " wrote past its width";
    }
    // The third word is a guard: the call fills two limits, 7 and 8, and must leave it alone.
    uint32_t limits[3] = {0, 0, 0xA5A5A5A5u};
    ASSERT_EQ(x_aee_get_resource_info(h, AEE_RES_LIMITS, limits), AEER_OK);
    EXPECT_EQ(limits[0], 7u);
    EXPECT_EQ(limits[1], 8u);
    EXPECT_EQ(limits[2], 0xA5A5A5A5u);
    uint32_t v;
    EXPECT_EQ(x_aee_get_resource_info(h, 17, &v), AEER_INV_ARG);
    EXPECT_EQ(x_aee_get_resource_info(h, 0, nullptr), AEER_INV_ARG);
    EXPECT_EQ(x_aee_get_resource_info(0x7777, 0, &v), AEER_INV_HANDLE);
    release(h);
}

struct SentData {
    HANDLE_T h;
    uintptr_t w[3];
};
SentData g_sent;

int32_t record_send(HANDLE_T h, uintptr_t a, uintptr_t b, uintptr_t c) {
    // The test reads g_sent as soon as the send call returns, so this function must have run by
    // then. The 42 it returns shows that its result reaches the sender unchanged.
    g_sent = SentData{h, {a, b, c}};
    return 42;
}

TEST_F(AeeSendData, PointerPassesIntact) {
    HANDLE_T h = start_waiting("aee_send", 1, record_send);
    static int target;
    // A real address and an all-ones word would both be cut if a data word passed through 32 bits
    // on a 64-bit machine.
    uintptr_t p = reinterpret_cast<uintptr_t>(&target);
    EXPECT_EQ(c_aee_send_data(h, 1, p, ~static_cast<uintptr_t>(0)), 42);
    EXPECT_EQ(g_sent.h, h);
    EXPECT_EQ(g_sent.w[0], 1u);
    EXPECT_EQ(reinterpret_cast<int *>(g_sent.w[1]), &target);
    EXPECT_EQ(g_sent.w[2], ~static_cast<uintptr_t>(0));
    EXPECT_EQ(x_aee_send_data(NULL_HANDLE, 0, 0, 0), AEER_INV_HANDLE);
    release(h);
}

// --- tracked memory -------------------------------------------------------------

struct MemProbe {
    void *kept = nullptr;
    void *grown = nullptr;
};
MemProbe g_mem;

// Leaves three kinds of block behind: one freed inside, one grown from 20 to 4000 bytes and one
// untouched. The two survivors are handed over through g_mem, which the test reads only once the
// environment has gone.
int32_t main_tracks(HANDLE_T, void *) {
    void *a = aee_mem_alloc_for_aee(10);
    void *b = aee_mem_alloc_for_aee(20);
    std::memset(b, 0x5A, 20);
    g_mem.grown = aee_mem_realloc_for_aee(b, 4000);
    aee_mem_free_for_aee(a);
    g_mem.kept = aee_mem_alloc_for_aee(30);
    std::memset(g_mem.kept, 1, 30);
    return 0;
}

TEST(AeeMemory, BlocksOutliveTheirEnvironmentDetached) {
    AEE_DESC_T d = desc_of(main_tracks, 1);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_aee_create(&d, "aee_mem", &h), AEER_OK);
    ASSERT_TRUE(gone(h));
    ASSERT_NE(g_mem.grown, nullptr);
    unsigned char *g = static_cast<unsigned char *>(g_mem.grown);
    EXPECT_EQ(g[0], 0x5A);
    // Byte 19 is the last of the 20 filled before the block grew; what lies beyond was never
    // written and is not checked.
    EXPECT_EQ(g[19], 0x5A);
    // Freed after the environment went: no dangling environment behind it.
    aee_mem_free_for_aee(g_mem.kept);
    aee_mem_free_for_aee(g_mem.grown);
}

TEST(AeeMemory, ReallocOutsideKeepsTheBlock) {
    void *p = aee_mem_alloc_for_aee(8);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcdefg", 8);
    // Growing an existing block needs an environment, and the refusal leaves p allocated with its
    // content, so the caller still has to free it. A null pointer, tried below, acts as a plain
    // allocation and works here.
    EXPECT_EQ(aee_mem_realloc_for_aee(p, 64), nullptr);
    EXPECT_STREQ(static_cast<char *>(p), "abcdefg");
    aee_mem_free_for_aee(p);
    void *q = aee_mem_realloc_for_aee(nullptr, 16);
    EXPECT_NE(q, nullptr);
    aee_mem_free_for_aee(q);
    aee_mem_free_for_aee(nullptr);
}

}  // namespace
