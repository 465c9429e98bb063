// test-labels: threads
// Event groups through the public API. Blocking is observed through the
// waiting count of x_ev_group_get_info.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/os/ipc_test_support.h"
#include "support/tsan_cancel.h"
#include "x_ev_group.h"
#include "x_timer.h"

namespace {

using tvmw::test::OsThread;
using tvmw::test::wait_until;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// A default-built snapshot holds zeros, so a field the query leaves unwritten reads as 0 or as an
// empty string.
struct Info {
    int32_t r = OSR_FAIL;
    EV_GRP_EVENT_T events = 0;
    uint8_t waiting = 0;
    char name[EV_GRP_NAME_BUF_SIZE] = {};
    // One byte longer than EV_GRP_THREAD_NAME_SIZE and zeroed, so a name that fills the whole size
    // is still terminated.
    char first[EV_GRP_THREAD_NAME_SIZE + 1] = {};
};

// Keeps the result code instead of asserting on it, so it also serves for handles that must be
// refused. Each call takes a new snapshot; two calls in a row may see different states while other
// threads run.
Info info(HANDLE_T h) {
    Info i;
    i.r = x_ev_group_get_info(h, &i.events, &i.waiting, i.name, i.first);
    return i;
}

class EvGroup : public ::testing::Test {
protected:
    HANDLE_T make(EV_GRP_EVENT_T e_init = 0) {
        // Shared by all tests of the process, so every group made here gets its own name ("evt0",
        // "evt1", ...); creating a name that is still in use gives OSR_EXIST.
        static std::atomic<unsigned> serial{0};
        char name[24];
        std::snprintf(name, sizeof name, "evt%u", serial.fetch_add(1));
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_ev_group_create(&h, name, e_init), OSR_OK);
        names_.push_back(name);
        handles_.push_back(h);
        return h;
    }
    void TearDown() override {
        // Also runs after a failed ASSERT. A test that deletes its group itself empties handles_
        // first, otherwise the same handle would be deleted twice.
        for (HANDLE_T h : handles_) x_ev_group_delete(h);
    }
    // Polls until exactly n threads are in the group's waiting list. Tests call it before a set, a
    // delete or a cancel, so that the action meets a blocked thread and not one still on its way.
    bool waiting_is(HANDLE_T h, uint8_t n) {
        return wait_until([&] { return info(h).waiting == n; });
    }
    // Filled only by make(), while tests also push handles of their own, so an index here need not
    // match handles_.
    std::vector<std::string> names_;
    std::vector<HANDLE_T> handles_;
};

// ---------------------------------------------------------------------------
// Waits that need not block.

struct NoWaitCase {
    // Becomes the suffix of the test name, so only letters, digits and underscores will do.
    const char *name;
    EV_GRP_EVENT_T init;
    EV_GRP_OPERATION_T set_op;  // 0: no set
    EV_GRP_EVENT_T set_value;
    EV_GRP_OPERATION_T wait_op;
    EV_GRP_EVENT_T mask;
    int32_t result;
    // The bits the wait must report: those of the mask that matched, or 0 on a time-out.
    EV_GRP_EVENT_T got;
    // The group's bits once the wait is over; with a consuming wait the matched ones are gone.
    EV_GRP_EVENT_T after;
};

class EvGroupNoWait : public EvGroup, public ::testing::WithParamInterface<NoWaitCase> {};

TEST_P(EvGroupNoWait, Answers) {
    const NoWaitCase &c = GetParam();
    HANDLE_T h = make(c.init);
    if (c.set_op != 0) {
        ASSERT_EQ(x_ev_group_set_event(h, c.set_value, c.set_op), OSR_OK);
    }
    // A value no case expects, so a wait that left the output untouched on a time-out would fail
    // the check for 0.
    EV_GRP_EVENT_T got = 0xBAD;
    // A time-out of 0 only looks and never blocks, which lets the test's own thread make the call
    // although it is not a thread of the OS layer.
    EXPECT_EQ(x_ev_group_wait_event_timeout(h, c.mask, &got, c.wait_op, 0), c.result);
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(info(h).events, c.after);
}

constexpr EV_GRP_OPERATION_T kAll = EV_GRP_OPERATION_WAIT_ALL;
constexpr EV_GRP_OPERATION_T kAny = EV_GRP_OPERATION_WAIT_ANY;
constexpr EV_GRP_OPERATION_T kAllTake = EV_GRP_OPERATION_WAIT_ALL_CONSUME;
// Takes only the bits that matched, not the whole mask: with 0x5 set and mask 0x3 it reports 0x1
// and leaves 0x4.
constexpr EV_GRP_OPERATION_T kAnyTake = EV_GRP_OPERATION_WAIT_ANY_CONSUME;

// The set cases work in two steps. For set_and, 0x7 AND 0x5 leaves 0x5, and mask 0xFF then reports
// 0x5. For set_clear_ignores_value, the clear drops all bits although the value names them, so the
// wait finds nothing and times out.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvGroupNoWait,
    ::testing::Values(NoWaitCase{"all_present", 0x7, 0, 0, kAll, 0x3, OSR_OK, 0x3, 0x7},
                      NoWaitCase{"all_missing_one_times_out", 0x1, 0, 0, kAll, 0x3, OSR_TIMEOUT, 0, 0x1},
                      NoWaitCase{"any_present", 0x1, 0, 0, kAny, 0x3, OSR_OK, 0x1, 0x1},
                      NoWaitCase{"any_missing", 0x4, 0, 0, kAny, 0x3, OSR_TIMEOUT, 0, 0x4},
                      NoWaitCase{"all_consumed", 0x7, 0, 0, kAllTake, 0x3, OSR_OK, 0x3, 0x4},
                      NoWaitCase{"any_consumes_what_matched", 0x5, 0, 0, kAnyTake, 0x3, OSR_OK, 0x1, 0x4},
                      NoWaitCase{"set_and", 0x7, EV_GRP_OPERATION_AND, 0x5, kAny, 0xFF, OSR_OK, 0x5, 0x5},
                      NoWaitCase{"set_or", 0x1, EV_GRP_OPERATION_OR, 0x2, kAll, 0x3, OSR_OK, 0x3, 0x3},
                      NoWaitCase{"set_clear_ignores_value", 0xF, EV_GRP_OPERATION_CLEAR, 0xF, kAny, 0xF, OSR_TIMEOUT, 0,
                                 0}),
    [](const ::testing::TestParamInfo<NoWaitCase> &i) { return std::string(i.param.name); });

TEST_F(EvGroup, ArgumentsAndHandlesAreChecked) {
    HANDLE_T h = make();
    HANDLE_T h_timer = NULL_HANDLE;
    ASSERT_EQ(x_timer_create(&h_timer), OSR_OK);
    HANDLE_T out = NULL_HANDLE;
    EV_GRP_EVENT_T got = 0;
    EXPECT_EQ(x_ev_group_create(nullptr, "x", 0), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_create(&out, nullptr, 0), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_create(&out, "", 0), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_attach(&out, ""), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_attach(nullptr, "x"), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_attach(&out, "no such group"), OSR_NOT_EXIST);
    // Set and wait accept different operation codes: 0 and 4 are refused for a set here, 1 and 6
    // for a wait below.
    EXPECT_EQ(x_ev_group_set_event(h, 1, 0), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_set_event(h, 1, 4), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_wait_event_timeout(h, 1, &got, 1, 0), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_wait_event_timeout(h, 1, &got, 6, 0), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_wait_event(h, 1, nullptr, kAny), OSR_INV_ARG);
    Info i;
    // All four outputs are required; each call leaves out one of them.
    EXPECT_EQ(x_ev_group_get_info(h, nullptr, &i.waiting, i.name, i.first), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_get_info(h, &i.events, nullptr, i.name, i.first), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_get_info(h, &i.events, &i.waiting, nullptr, i.first), OSR_INV_ARG);
    EXPECT_EQ(x_ev_group_get_info(h, &i.events, &i.waiting, i.name, nullptr), OSR_INV_ARG);
    // Three kinds of wrong handle: the null handle, a live handle of another object type, and a
    // number that was never handed out. All must give the same answer.
    for (HANDLE_T bad : {NULL_HANDLE, h_timer, HANDLE_T{0xDEADBEEF}}) {
        EXPECT_EQ(x_ev_group_set_event(bad, 1, EV_GRP_OPERATION_OR), OSR_INV_HANDLE);
        EXPECT_EQ(x_ev_group_wait_event_timeout(bad, 1, &got, kAny, 0), OSR_INV_HANDLE);
        EXPECT_EQ(info(bad).r, OSR_INV_HANDLE);
        EXPECT_EQ(x_ev_group_delete(bad), OSR_INV_HANDLE);
    }
    // Nobody but x_ev_group_delete frees a group's handle.
    EXPECT_NE(x_handle_free(h), HR_OK);
    // The refused free must also have left the group usable.
    EXPECT_EQ(info(h).r, OSR_OK);
    EXPECT_EQ(x_timer_delete(h_timer), OSR_OK);
}

TEST_F(EvGroup, InfoGivesNameAndFirstWaiter) {
    HANDLE_T h_long = NULL_HANDLE;
    ASSERT_EQ(x_ev_group_create(&h_long, "0123456789abcdefTAIL", 0x30), OSR_OK);
    handles_.push_back(h_long);
    Info i;
    // Marks the buffer so that "not written" can be told from "written as empty". The last byte
    // stays zero.
    std::memset(i.first, '#', EV_GRP_THREAD_NAME_SIZE);
    i.r = x_ev_group_get_info(h_long, &i.events, &i.waiting, i.name, i.first);
    ASSERT_EQ(i.r, OSR_OK);
    // Only the first 16 characters of the 20 are kept.
    EXPECT_STREQ(i.name, "0123456789abcdef");
    EXPECT_EQ(i.events, 0x30u);
    EXPECT_EQ(i.waiting, 0);
    EXPECT_EQ(i.first[0], '#') << "no waiter: the buffer is left alone";
    HANDLE_T dup = NULL_HANDLE;
    // Names are compared after the cut: the tails differ, but both shorten to "0123456789abcdef",
    // so this one exists already.
    EXPECT_EQ(x_ev_group_create(&dup, "0123456789abcdefOTHER", 1), OSR_EXIST);
    EXPECT_EQ(info(h_long).events, 0x30u) << "the first group is unchanged";
}

// The test body runs on a thread the OS layer did not create. Only a wait that would have to block
// is refused with OSR_NOT_EXIST; a poll and a condition already met are answered as for any
// thread.
TEST_F(EvGroup, NotAThreadOfTheOsLayerCannotWait) {
    HANDLE_T h = make(0x1);
    EV_GRP_EVENT_T got = 0;
    EXPECT_EQ(x_ev_group_wait_event(h, 0x2, &got, kAll), OSR_NOT_EXIST);
    EXPECT_EQ(x_ev_group_wait_event_timeout(h, 0x2, &got, kAll, 50), OSR_NOT_EXIST);
    EXPECT_EQ(x_ev_group_wait_event_timeout(h, 0x2, &got, kAll, 0), OSR_TIMEOUT);
    EXPECT_EQ(x_ev_group_wait_event(h, 0x1, &got, kAll), OSR_OK) << "no need to wait";
    EXPECT_EQ(info(h).waiting, 0);
}

// ---------------------------------------------------------------------------
// Waits that block.

TEST_F(EvGroup, WaitForAllBlocksUntilTheLastBitComes) {
    HANDLE_T h = make(0x1);
    EV_GRP_EVENT_T got = 0;
    int32_t r = OSR_FAIL;
    OsThread waiter([&] { r = x_ev_group_wait_event(h, 0x3, &got, kAll); });
    ASSERT_TRUE(waiting_is(h, 1));
    // The field may be padded with zeros or lack a terminator; building a string of the full size
    // and comparing its c_str() handles both.
    EXPECT_STREQ(std::string(info(h).first, EV_GRP_THREAD_NAME_SIZE).c_str(), waiter.name());
    // A bit outside the mask: the group now holds 0x5, which still lacks 0x2, so the wait must go
    // on.
    ASSERT_EQ(x_ev_group_set_event(h, 0x4, EV_GRP_OPERATION_OR), OSR_OK);
    ASSERT_EQ(x_ev_group_set_event(h, 0x2, EV_GRP_OPERATION_OR), OSR_OK);
    ASSERT_TRUE(waiter.join());
    EXPECT_EQ(r, OSR_OK);
    // Only bits of the mask are reported: the group holds 0x7, and 0x7 with mask 0x3 gives 0x3.
    EXPECT_EQ(got, 0x3u);
    EXPECT_EQ(info(h).waiting, 0);
    EXPECT_EQ(info(h).events, 0x7u);
}

TEST_F(EvGroup, ConsumersAreServedByPriority) {
    HANDLE_T h = make();
    // The value 1 means "has not returned yet". Atomic, because r_low is read while its thread is
    // still waiting.
    std::atomic<int32_t> r_low{1}, r_high{1};
    EV_GRP_EVENT_T got_low = 0, got_high = 0;
    // The less urgent thread arrives first.
    OsThread low([&] { r_low = x_ev_group_wait_event(h, 0x1, &got_low, kAllTake); }, 200);
    ASSERT_TRUE(waiting_is(h, 1));
    // A lower number is more urgent, so 50 goes ahead of 200 in the waiting list although it
    // arrives second.
    OsThread high([&] { r_high = x_ev_group_wait_event(h, 0x1, &got_high, kAllTake); }, 50);
    ASSERT_TRUE(waiting_is(h, 2));
    EXPECT_EQ(std::string(info(h).first, EV_GRP_THREAD_NAME_SIZE).c_str(), std::string(high.name()));

    ASSERT_EQ(x_ev_group_set_event(h, 0x1, EV_GRP_OPERATION_OR), OSR_OK);
    ASSERT_TRUE(high.join());
    EXPECT_EQ(r_high.load(), OSR_OK);
    EXPECT_EQ(got_high, 0x1u);
    ASSERT_TRUE(waiting_is(h, 1));
    EXPECT_EQ(r_low.load(), 1) << "the bit was consumed: the other waiter still waits";
    EXPECT_EQ(info(h).events, 0u);

    ASSERT_EQ(x_ev_group_set_event(h, 0x1, EV_GRP_OPERATION_OR), OSR_OK);
    ASSERT_TRUE(low.join());
    EXPECT_EQ(r_low.load(), OSR_OK);
    EXPECT_EQ(info(h).events, 0u);
}

TEST_F(EvGroup, ReadersAllWakeOnOneSet) {
    HANDLE_T h = make();
    std::atomic<int> woken{0};
    auto wait_any = [&] {
        EV_GRP_EVENT_T got = 0;
        // The set of 0x3 meets the mask 0x6 only in 0x2, so 0x2 is what each reader must see.
        if (x_ev_group_wait_event(h, 0x6, &got, kAny) == OSR_OK && got == 0x2) ++woken;
    };
    OsThread a(wait_any), b(wait_any), c(wait_any);
    ASSERT_TRUE(waiting_is(h, 3));
    ASSERT_EQ(x_ev_group_set_event(h, 0x3, EV_GRP_OPERATION_OR), OSR_OK);
    ASSERT_TRUE(a.join() && b.join() && c.join());
    EXPECT_EQ(woken.load(), 3);
    // Waits that do not consume leave the bits alone, which is why one set can satisfy all three
    // readers.
    EXPECT_EQ(info(h).events, 0x3u);
}

TEST_F(EvGroup, ShortTimeOutWaitsAtLeastOneTick) {
    HANDLE_T h = make();
    const auto period = std::chrono::milliseconds(x_os_get_sys_tick_period());
    int32_t r = OSR_OK;
    EV_GRP_EVENT_T got = 0xBAD;
    std::chrono::steady_clock::duration waited{};
    OsThread waiter([&] {
        // Timed inside the thread, so its start-up does not count towards the wait.
        auto t0 = std::chrono::steady_clock::now();
        r = x_ev_group_wait_event_timeout(h, 0x1, &got, kAny, 1);
        waited = std::chrono::steady_clock::now() - t0;
    });
    ASSERT_TRUE(waiter.join());
    EXPECT_EQ(r, OSR_TIMEOUT);
    EXPECT_EQ(got, 0u);
    // The wait counts whole milliseconds of the monotonic clock from a start
    // read in whole milliseconds, so it may end up to one short of the tick.
    EXPECT_GE(waited + std::chrono::milliseconds(1), period);
    EXPECT_EQ(info(h).waiting, 0);
}

TEST_F(EvGroup, DeletingTheGroupEndsWaitsAndNothingLeaksIntoTheNextWait) {
    HANDLE_T h = make();
    // The test deletes this group itself, so TearDown must not see the handle.
    handles_.clear();
    std::atomic<int32_t> r_deleted{1};
    std::atomic<HANDLE_T> h_next{NULL_HANDLE};
    int32_t r_next_timeout = 1, r_next_ok = 1;
    EV_GRP_EVENT_T got = 0;
    OsThread waiter([&] {
        r_deleted = x_ev_group_wait_event(h, 0x1, &got, kAll);
        if (!wait_until([&] { return h_next.load() != NULL_HANDLE; })) return;
        // The same thread waits again on a new group. 0x1 is not set there, so this must run into
        // its time-out and not return at once with the earlier deletion. The next wait asks for
        // 0x2, set since creation, and must succeed.
        r_next_timeout = x_ev_group_wait_event_timeout(h_next, 0x1, &got, kAll, 30);
        r_next_ok = x_ev_group_wait_event_timeout(h_next, 0x2, &got, kAll, 30);
    });
    ASSERT_TRUE(waiting_is(h, 1));
    ASSERT_EQ(x_ev_group_delete(h), OSR_OK);
    ASSERT_TRUE(wait_until([&] { return r_deleted.load() != 1; }));
    EXPECT_EQ(r_deleted.load(), OSR_DELETED);
    // The name is free again.
    HANDLE_T h2 = NULL_HANDLE;
    // Works only if the delete released the name, since a name in use gives OSR_EXIST.
    ASSERT_EQ(x_ev_group_create(&h2, names_[0].c_str(), 0x2), OSR_OK);
    handles_.push_back(h2);
    h_next = h2;
    ASSERT_TRUE(waiter.join());
    EXPECT_EQ(r_next_timeout, OSR_TIMEOUT);
    EXPECT_EQ(r_next_ok, OSR_OK);
}

TEST_F(EvGroup, AttachedHandlesShareTheGroup) {
    HANDLE_T h = make();
    handles_.clear();
    // With h, 301 handles refer to one group, more than an 8-bit count could hold.
    std::vector<HANDLE_T> extra(300);
    for (HANDLE_T &a : extra) ASSERT_EQ(x_ev_group_attach(&a, names_[0].c_str()), OSR_OK);
    ASSERT_EQ(x_ev_group_set_event(extra[7], 0x8, EV_GRP_OPERATION_OR), OSR_OK);
    EXPECT_EQ(info(h).events, 0x8u);
    // Deletes the creator's handle first: the group belongs to all its handles equally and lives
    // until the last one goes.
    ASSERT_EQ(x_ev_group_delete(h), OSR_OK);
    for (size_t i = 0; i + 1 < extra.size(); ++i) ASSERT_EQ(x_ev_group_delete(extra[i]), OSR_OK);
    EXPECT_EQ(info(extra.back()).events, 0x8u) << "one handle left keeps the group";
    ASSERT_EQ(x_ev_group_delete(extra.back()), OSR_OK);
    HANDLE_T again = NULL_HANDLE;
    EXPECT_EQ(x_ev_group_attach(&again, names_[0].c_str()), OSR_NOT_EXIST);
}

TEST_F(EvGroup, StressConsumersTakeEveryBitOnce) {
    constexpr int kRounds = 5000;
    HANDLE_T h = make();
    std::atomic<int> taken{0};
    std::atomic<int> failures{0};
    auto consume = [&] {
        // Both consumers leave through this test. The one that did not get the last bit times out,
        // comes back here and sees that all rounds are done.
        while (taken < kRounds && failures == 0) {
            EV_GRP_EVENT_T got = 0;
            int32_t r = x_ev_group_wait_event_timeout(h, 0x1, &got, kAnyTake, 1 + taken % 3);
            if (r == OSR_TIMEOUT) continue;
            if (r != OSR_OK || got != 0x1) ++failures;
            ++taken;
        }
    };
    {
        OsThread c1(consume), c2(consume);
        OsThread producer([&] {
            for (int i = 0; i < kRounds && failures == 0; ++i) {
                // Wait until the previous bit is taken, so every set is one bit.
                while ((info(h).events & 0x1) != 0 && failures == 0) x_thread_delay(0);
                x_ev_group_set_event(h, 0x1, EV_GRP_OPERATION_OR);
            }
        });
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(taken.load(), kRounds);
    EXPECT_EQ(info(h).events, 0u);
}

}  // namespace

namespace {

// A thread of the OS layer that waits on the group and says who it is; a
// test cancels it (pthread_cancel) inside the wait.
enum class Ending { kReturns, kCancelled };

struct CancelCase {
    const char *name;
    uint32_t ui4_ms;  // the wait's time-out, 0: none
    Ending e_end;
};

// Holds pointers to atomics on the test's stack, through which the thread reports back.
struct Waiter {
    HANDLE_T h_grp;
    uint32_t ui4_ms;
    std::atomic<pthread_t> *pt_id;
    std::atomic<bool> *pb_in;
};

void cancel_waiter_main(void *pv_arg) {
    const Waiter w = *static_cast<const Waiter *>(pv_arg);
    // The id is stored before the flag, so a test that has seen the flag can read a valid id.
    w.pt_id->store(pthread_self());
    w.pb_in->store(true);
    EV_GRP_EVENT_T got = 0;
    (void)(w.ui4_ms == 0 ? x_ev_group_wait_event(w.h_grp, 0x1, &got, EV_GRP_OPERATION_WAIT_ALL)
                         : x_ev_group_wait_event_timeout(w.h_grp, 0x1, &got, EV_GRP_OPERATION_WAIT_ALL, w.ui4_ms));
}

class EvGroupCancel : public EvGroup, public ::testing::WithParamInterface<CancelCase> {};

// The cancelled waiter leaves the group's list as its thread ends: the
// group's information, a set and a next wait never see its freed record.
TEST_P(EvGroupCancel, AWaiterWhoseThreadEndsLeavesTheGroup) {
    const CancelCase &c = GetParam();
    if (c.e_end == Ending::kCancelled && tvmw::test::kTsanLosesCancelledLocks) {
        GTEST_SKIP() << "no cancel in a condition wait under ThreadSanitizer (support/tsan_cancel.h)";
    }
    HANDLE_T h = make();
    std::atomic<pthread_t> id{};
    std::atomic<bool> in{false};
    Waiter w{h, c.ui4_ms, &id, &in};
    HANDLE_T th = NULL_HANDLE;
    ASSERT_EQ(x_thread_create(&th, "evg_cancel", 8192, 128, cancel_waiter_main, sizeof w, &w), OSR_OK);
    ASSERT_TRUE(wait_until([&] { return in.load(); }));
    // The flag only shows that the thread has started; the waiting count shows that it has entered
    // the wait, where the cancel is meant to strike.
    ASSERT_TRUE(waiting_is(h, 1));
    if (c.e_end == Ending::kCancelled) {
        ASSERT_EQ(pthread_cancel(id.load()), 0);
    } else {
        ASSERT_EQ(x_ev_group_set_event(h, 0x1, EV_GRP_OPERATION_OR), OSR_OK);
    }
    // The thread's handle turns invalid when the thread has ended; only then is it certain that
    // its clean-up of the waiting list is over.
    ASSERT_TRUE(wait_until([&] { return x_handle_valid(th) == FALSE; }, std::chrono::seconds(5)));
    const Info after = info(h);
    EXPECT_EQ(after.r, OSR_OK);
    EXPECT_EQ(after.waiting, 0);
    // With no waiter the query leaves the buffer alone, so the zeros from Info remain.
    EXPECT_STREQ(after.first, "");
    EXPECT_EQ(x_ev_group_set_event(h, 0x2, EV_GRP_OPERATION_OR), OSR_OK);
    // A next waiter is served as usual.
    std::atomic<int32_t> r{1};
    OsThread next([&] {
        EV_GRP_EVENT_T got = 0;
        // 0x2 was set just above, so this returns without blocking; the time-out only bounds a
        // failure.
        r = x_ev_group_wait_event_timeout(h, 0x2, &got, EV_GRP_OPERATION_WAIT_ALL, 2000);
    });
    ASSERT_TRUE(next.join());
    EXPECT_EQ(r.load(), OSR_OK);
}

// The 60000 ms time-out is far longer than the 5 seconds the test allows for the thread to end, so
// it is the cancel and not the expiry that ends the wait.
INSTANTIATE_TEST_SUITE_P(, EvGroupCancel,
                         ::testing::Values(CancelCase{"set_wakes_it", 0, Ending::kReturns},
                                           CancelCase{"cancelled_without_time_out", 0, Ending::kCancelled},
                                           CancelCase{"cancelled_with_time_out", 60000, Ending::kCancelled}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
