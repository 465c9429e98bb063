// test-labels: threads
// The host's handle library stand-in: lifetimes, stale handles, re-entrant
// callbacks, links, auxiliary links, auto-free tables and concurrent use.
#include "handle_host.h"
#include "x_handle.h"

#include <gtest/gtest.h>

#include "support/fresh_process.h"
#include "support/handle_reuse.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// Type for tests where the type itself does not matter. 200 lies outside the groups that the
// Autofree fixture registers (128 to 191, 960 to 1023, and 1024), so a handle of this type has no
// auto-free entry there.
constexpr HANDLE_TYPE_T kType = 200;

// A host starts the handle library from its own static constructor, run
// before the library's static objects are made (as one linked ahead of the
// library runs), or, the control, from main: the calls answer alike. The
// constructor calls only in the fresh run of the row that asks for it.
constexpr char kEarlyRow[] = "Rows/HandleLibStart.CallsAnswerAlike/static_constructor";
// run() only stores the three results. In the static_constructor row it runs before main, outside
// any test body, so early_calls_answer checks the stored values later.
struct EarlyCalls {
    int32_t i4_init = 1;
    int32_t i4_alloc = 1;
    int32_t i4_free = 1;
    // The order matters: the free needs the handle that the allocation wrote to h. The library
    // stays initialised afterwards, and early_calls_answer takes it down.
    void run() {
        i4_init = handle_lib_init(0);
        HANDLE_T h = NULL_HANDLE;
        i4_alloc = handle_alloc(kType, nullptr, nullptr, nullptr, &h);
        i4_free = handle_free(h, FALSE);
    }
};
EarlyCalls g_early;  // constant-initialised: ready before any constructor
// Runs its constructor in every process that loads this test program, so the environment check
// keeps it idle except in the one fresh run that names kEarlyRow.
struct HostConstructor {
    HostConstructor() {
        const char *ps_fresh = std::getenv("TVMW_FRESH_TEST");
        if (ps_fresh != nullptr && std::strcmp(ps_fresh, kEarlyRow) == 0) g_early.run();
    }
};
// Lower priorities are constructed first, and 101 is the lowest that is not reserved for the
// implementation. It puts this object ahead of those with a higher priority or none.
HostConstructor g_host_constructor __attribute__((init_priority(101)));
// The function handed to in_fresh_process takes no arguments, so the row's parameter reaches it
// through this global, which must be set before that call.
bool g_b_from_main = true;

// In the from_main row the calls are made here. In the other row they must already have been made
// by g_host_constructor, and only their stored results are checked.
void early_calls_answer() {
    if (g_b_from_main) g_early.run();
    EXPECT_EQ(g_early.i4_init, HR_OK);
    EXPECT_EQ(g_early.i4_alloc, HR_OK);
    EXPECT_EQ(g_early.i4_free, HR_OK);
    handle_lib_uninit();
}

class HandleLibStart : public ::testing::TestWithParam<bool> {};

// Static constructors run once, at process start, before this body is reached. A row about them
// therefore needs a process of its own.
TEST_P(HandleLibStart, CallsAnswerAlike) {
    g_b_from_main = GetParam();
    tvmw::test::in_fresh_process(early_calls_answer);
}

INSTANTIATE_TEST_SUITE_P(Rows, HandleLibStart, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             // These names form the last part of the full test name in kEarlyRow.
                             // Renaming the row, the suite or the "Rows" prefix without changing
                             // kEarlyRow leaves the constructor idle, and the static_constructor
                             // row then sees the initial values of 1.
                             return i.param ? "from_main" : "static_constructor";
                         });

// Gives each test a freshly started library with room for 64 handles. Tests that need another
// capacity call init again, which makes all handles from before that call invalid.
class HandleLib : public ::testing::Test {
protected:
    void SetUp() override { init(64); }
    void TearDown() override { handle_lib_uninit(); }
    // Takes the library down first because handle_lib_init answers HR_INV_ARG when it is already
    // up. A failed ASSERT here returns from init only, not from the test body that called it.
    static void init(uint32_t capacity) {
        handle_lib_uninit();
        ASSERT_EQ(handle_lib_init(capacity), HR_OK);
    }
    // The argument order differs from handle_alloc: the callback comes first and the type last, so
    // that most tests can leave out the rest. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    static HANDLE_T alloc(HANDLE_FREE_FCT_T pf = nullptr, void *obj = nullptr, void *tag = nullptr,
                          HANDLE_TYPE_T type = kType) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(handle_alloc(type, obj, tag, pf, &h), HR_OK);
        EXPECT_NE(h, NULL_HANDLE);
        return h;
    }
};

TEST_F(HandleLib, RecordsTypeObjectAndTag) {
    int obj = 0, tag = 0, obj2 = 0, tag2 = 0;
    HANDLE_T h = alloc(nullptr, &obj, &tag);
    HANDLE_TYPE_T type = 0;
    void *pv_obj = nullptr;
    void *pv_tag = nullptr;
    ASSERT_EQ(handle_get_type_obj_tag(h, &type, &pv_obj, &pv_tag), HR_OK);
    EXPECT_EQ(type, kType);
    EXPECT_EQ(pv_obj, &obj);
    EXPECT_EQ(pv_tag, &tag);

    // Both setters replace the values given at allocation. Each getter is then asked in turn, so
    // one that still answered from the old values would show up.
    EXPECT_EQ(handle_set_obj(h, &obj2), HR_OK);
    EXPECT_EQ(x_handle_set_tag(h, &tag2), HR_OK);
    ASSERT_EQ(handle_get_type_obj(h, &type, &pv_obj), HR_OK);
    EXPECT_EQ(pv_obj, &obj2);
    ASSERT_EQ(handle_get_type_obj_no_prot(h, &type, &pv_obj), HR_OK);
    EXPECT_EQ(pv_obj, &obj2);
    ASSERT_EQ(handle_get_obj(h, &pv_obj), HR_OK);
    EXPECT_EQ(pv_obj, &obj2);
    ASSERT_EQ(x_handle_get_tag(h, &pv_tag), HR_OK);
    EXPECT_EQ(pv_tag, &tag2);
    ASSERT_EQ(x_handle_get_type(h, &type), HR_OK);
    EXPECT_EQ(type, kType);
    EXPECT_TRUE(x_handle_valid(h));
    EXPECT_EQ(handle_lib_live_count(), 1u);

    // Once freed, the handle fails lookups and a second free with the same HR_INV_HANDLE, and it
    // no longer counts as live.
    EXPECT_EQ(x_handle_free(h), HR_OK);
    EXPECT_FALSE(x_handle_valid(h));
    EXPECT_EQ(handle_get_obj(h, &pv_obj), HR_INV_HANDLE);
    EXPECT_EQ(handle_free(h, 0), HR_INV_HANDLE);
    EXPECT_EQ(handle_lib_live_count(), 0u);
}

// h is a live handle, so in the calls that take it the null pointer is the only thing wrong and
// the expected answer is HR_INV_ARG. A bad handle with a good pointer gives HR_INV_HANDLE instead.
TEST_F(HandleLib, RefusesBadArguments) {
    HANDLE_T h = alloc();
    EXPECT_EQ(handle_alloc(kType, nullptr, nullptr, nullptr, nullptr), HR_INV_ARG);
    EXPECT_EQ(handle_get_obj(h, nullptr), HR_INV_ARG);
    EXPECT_EQ(x_handle_get_type(h, nullptr), HR_INV_ARG);
    EXPECT_EQ(x_handle_get_tag(h, nullptr), HR_INV_ARG);
    EXPECT_EQ(handle_link(nullptr, h), HR_INV_ARG);
    EXPECT_EQ(handle_set_autofree_tbl(128, nullptr), HR_INV_ARG);
    void *pv = nullptr;
    EXPECT_EQ(handle_get_obj(NULL_HANDLE, &pv), HR_INV_HANDLE);
    EXPECT_EQ(handle_get_obj(0xFFFFFFFFu, &pv), HR_INV_HANDLE);
    EXPECT_FALSE(x_handle_valid(NULL_HANDLE));
}

TEST_F(HandleLib, StaleHandleStaysInvalidAfterItsSlotIsReused) {
    // With a capacity of one, the second allocation has to reuse the slot that the first handle
    // left.
    init(1);
    const tvmw::test::RotatingValues rotating("what it checks is the rotation: a slot's next handle is another value");
    HANDLE_T first = alloc();
    ASSERT_EQ(x_handle_free(first), HR_OK);
    int obj = 0;
    HANDLE_T second = alloc(nullptr, &obj);  // the only slot again
    EXPECT_NE(first, second);
    EXPECT_FALSE(x_handle_valid(first));
    void *pv = nullptr;
    EXPECT_EQ(handle_get_obj(first, &pv), HR_INV_HANDLE);
    EXPECT_EQ(handle_free(first, 0), HR_INV_HANDLE);
    EXPECT_TRUE(x_handle_valid(second));
    // Many lives of one slot never repeat a handle.
    std::set<HANDLE_T> seen{first, second};
    ASSERT_EQ(x_handle_free(second), HR_OK);
    // Each round frees its handle before the next allocation, otherwise the single slot would be
    // taken. The set starts with two handles and ends with 5002 if no value repeats.
    for (int i = 0; i < 5000; ++i) {
        HANDLE_T h = alloc();
        EXPECT_TRUE(seen.insert(h).second) << "handle repeated after " << i << " reuses";
        ASSERT_EQ(x_handle_free(h), HR_OK);
    }
}

// The restart uses the same capacity of 64, so a smaller table cannot be the reason the old handle
// is refused.
TEST_F(HandleLib, HandlesOfAnEarlierInitAreInvalid) {
    HANDLE_T h = alloc();
    init(64);
    EXPECT_FALSE(x_handle_valid(h));
}

TEST_F(HandleLib, CapacityExhaustedAnswersOutOfHandles) {
    init(3);
    HANDLE_T h[3];
    for (HANDLE_T &x : h) x = alloc();
    HANDLE_T extra = NULL_HANDLE;
    EXPECT_EQ(handle_alloc(kType, nullptr, nullptr, nullptr, &extra), HR_OUT_OF_HANDLES);
    EXPECT_EQ(handle_lib_live_count(), 3u);
    // One freed handle, here from the middle, is enough for the next allocation to succeed
    // although the other two are still live.
    ASSERT_EQ(x_handle_free(h[1]), HR_OK);
    EXPECT_EQ(handle_alloc(kType, nullptr, nullptr, nullptr, &extra), HR_OK);
}

TEST_F(HandleLib, NotInitialisedAnswersNotInit) {
    HANDLE_T h = alloc();
    // While the library is down, calls answer HR_NOT_INIT even for a handle that was live a moment
    // ago. x_handle_valid has no error code to give and simply answers false.
    handle_lib_uninit();
    HANDLE_T x = NULL_HANDLE;
    void *pv = nullptr;
    EXPECT_EQ(handle_alloc(kType, nullptr, nullptr, nullptr, &x), HR_NOT_INIT);
    EXPECT_EQ(handle_get_obj(h, &pv), HR_NOT_INIT);
    EXPECT_EQ(handle_free(h, 0), HR_NOT_INIT);
    EXPECT_FALSE(x_handle_valid(h));
    // Starting works again after an uninit. Only the second start in a row is refused, and the
    // library stays up for TearDown to take down.
    EXPECT_EQ(handle_lib_init(0), HR_OK);
    EXPECT_EQ(handle_lib_init(0), HR_INV_ARG);  // already initialised
}

// ---- free callbacks -------------------------------------------------------

struct FreeProbe {
    // A test passes a FreeProbe as the handle's tag, sets what the callback should do and reads
    // back what it saw. The probe has to outlive the free that runs the callback.
    int calls = 0;
    // Starts at a value that no test passes as the flag, so a callback that never stored one is
    // noticed.
    uint8_t last_flag = 0xEE;
    // Returned by the callback: 1 lets the free go through, 0 makes it fail with
    // HR_FREE_NOT_ALLOWED and keeps the handle.
    int32_t answer = 1;
    bool valid_inside = false;
    void *obj_inside = nullptr;
    HANDLE_T also_free = NULL_HANDLE;
    int32_t nested_free_result = 0;
    bool free_self = false;
};

// Calls back into the library from inside a free: it looks up its own handle, then frees another
// one, then tries to free itself, the last two only if the probe asks. The lookups come first so
// that they show the state at entry.
int32_t probe_free(HANDLE_T h, HANDLE_TYPE_T, void *obj, void *tag, uint8_t flag) {
    auto *p = static_cast<FreeProbe *>(tag);
    ++p->calls;
    p->last_flag = flag;
    p->valid_inside = x_handle_valid(h) != 0;
    handle_get_obj(h, &p->obj_inside);
    if (p->also_free != NULL_HANDLE) x_handle_free(p->also_free);
    if (p->free_self) p->nested_free_result = handle_free(h, flag);
    (void)obj;
    return p->answer;
}

TEST_F(HandleLib, FreeCallbackGetsTheFlagAndCanKeepTheHandle) {
    FreeProbe p;
    p.answer = 0;
    int obj = 0;
    HANDLE_T h = alloc(probe_free, &obj, &p);
    // The callback answers 0, so the handle survives and can be freed again later. That second
    // free runs the callback once more, which brings the count to 2.
    EXPECT_EQ(handle_free(h, 1), HR_FREE_NOT_ALLOWED);
    EXPECT_EQ(p.calls, 1);
    EXPECT_EQ(p.last_flag, 1);
    EXPECT_TRUE(x_handle_valid(h));

    p.answer = 1;
    EXPECT_EQ(x_handle_free(h), HR_OK);  // flag 0
    EXPECT_EQ(p.calls, 2);
    EXPECT_EQ(p.last_flag, 0);
    EXPECT_FALSE(x_handle_valid(h));
}

TEST_F(HandleLib, FreeCallbackSeesItsOwnHandleAndFreesOthers) {
    FreeProbe inner;
    HANDLE_T other = alloc(probe_free, nullptr, &inner);
    FreeProbe outer;
    outer.also_free = other;
    int obj = 0;
    HANDLE_T h = alloc(probe_free, &obj, &outer);
    // The frees nest: freeing h runs probe_free with outer, which frees other, which runs
    // probe_free with inner before the outer callback returns. Both handles are gone at the end.
    EXPECT_EQ(x_handle_free(h), HR_OK);
    EXPECT_TRUE(outer.valid_inside);
    EXPECT_EQ(outer.obj_inside, &obj);
    EXPECT_EQ(inner.calls, 1);
    EXPECT_FALSE(x_handle_valid(other));
    EXPECT_EQ(handle_lib_live_count(), 0u);
}

TEST_F(HandleLib, FreeOfAHandleWhoseCallbackRunsIsRefused) {
    FreeProbe p;
    p.free_self = true;
    HANDLE_T h = alloc(probe_free, nullptr, &p);
    // The inner handle_free is refused instead of running the callback again, so calls stays at 1.
    // The outer free still completes because the callback answers 1.
    EXPECT_EQ(x_handle_free(h), HR_OK);
    EXPECT_EQ(p.calls, 1);
    EXPECT_EQ(p.nested_free_result, HR_FREE_NOT_ALLOWED);
    EXPECT_FALSE(x_handle_valid(h));
}

// While a free callback runs, other threads can use the library: the callback
// waits (with a deadline) for one that allocates, looks up and frees.
enum class OtherThread { kPending, kWorked, kFailed, kBlocked };

int32_t wait_for_other_thread(HANDLE_T h, HANDLE_TYPE_T, void *, void *tag, uint8_t) {
    auto *outcome = static_cast<OtherThread *>(tag);
    // Shared ownership lets the thread outlive this function: after a timeout it is detached and
    // may still set the promise. For the same reason the lambda copies h and done and refers to
    // nothing on this stack.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    std::thread other([h, done] {
        HANDLE_T x = NULL_HANDLE;
        // The allocation, the lookup and the free must all succeed. The lookup also shows that the
        // handle being freed is still valid to other threads while its callback runs.
        done->set_value(handle_alloc(kType, nullptr, nullptr, nullptr, &x) == HR_OK && x_handle_valid(h) &&
                        x_handle_free(x) == HR_OK);
    });
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        other.detach();  // blocked on a lock the library kept across this callback
        *outcome = OtherThread::kBlocked;
        return 1;
    }
    other.join();
    *outcome = result.get() ? OtherThread::kWorked : OtherThread::kFailed;
    return 1;
}

// The outcome travels as the handle's tag. It stays kPending if the callback never runs, which
// fails the check as surely as kBlocked does.
TEST_F(HandleLib, OtherThreadsUseTheLibraryWhileAFreeCallbackRuns) {
    OtherThread outcome = OtherThread::kPending;
    HANDLE_T h = alloc(wait_for_other_thread, nullptr, &outcome);
    EXPECT_EQ(x_handle_free(h), HR_OK);
    EXPECT_EQ(outcome, OtherThread::kWorked);
}

// ---- links ----------------------------------------------------------------

struct ParseLog {
    std::vector<HANDLE_T> seen;
    HANDLE_T free_when_seen = NULL_HANDLE;  // frees `victim` when this one is visited
    HANDLE_T victim = NULL_HANDLE;
    HANDLE_T stop_at = NULL_HANDLE;
    void *expected_tag = nullptr;
    bool tag_ok = true;
};

// A nonzero answer ends the walk and zero continues it. The handle is recorded before anything is
// freed, so one that frees itself still appears in seen.
int32_t log_parse(HANDLE_T h, HANDLE_TYPE_T, void *, void *, void *parse_tag) {
    auto *log = static_cast<ParseLog *>(parse_tag);
    log->seen.push_back(h);
    if (h == log->free_when_seen) x_handle_free(log->victim);
    return h == log->stop_at ? 1 : 0;
}

TEST_F(HandleLib, LinkParseAndDelink) {
    HANDLE_LINK_T head;
    handle_link_init(&head);
    EXPECT_TRUE(handle_link_is_empty(&head));
    HANDLE_T h[3] = {alloc(), alloc(), alloc()};
    for (HANDLE_T x : h) ASSERT_EQ(handle_link(&head, x), HR_OK);
    EXPECT_FALSE(handle_link_is_empty(&head));

    ParseLog all;
    ASSERT_EQ(handle_parse(&head, log_parse, &all), HR_OK);
    // Compared as multisets because the walk order is not part of the check, while a handle
    // visited twice or missed would be.
    EXPECT_EQ(std::multiset<HANDLE_T>(all.seen.begin(), all.seen.end()),
              std::multiset<HANDLE_T>(std::begin(h), std::end(h)));

    ParseLog stop;
    // Stopping at the second handle visited gives two entries, since the handle that ends the walk
    // is recorded too. handle_parse still answers HR_OK for a walk that was cut short.
    stop.stop_at = all.seen[1];
    ASSERT_EQ(handle_parse(&head, log_parse, &stop), HR_OK);
    EXPECT_EQ(stop.seen.size(), 2u);

    // A handle can be on one list at a time: it must be delinked before another list takes it.
    // After these steps the first list holds h[0] and h[2], and the other holds h[1].
    EXPECT_EQ(handle_delink(&head, h[1]), HR_OK);
    EXPECT_EQ(handle_delink(&head, h[1]), HR_NOT_LINKED);
    HANDLE_LINK_T other;
    handle_link_init(&other);
    EXPECT_EQ(handle_link(&other, h[0]), HR_INV_ARG);  // still on the first list
    EXPECT_EQ(handle_link(&other, h[1]), HR_OK);

    // Freeing linked handles takes them off their lists, head or middle.
    EXPECT_EQ(x_handle_free(h[2]), HR_OK);
    EXPECT_EQ(x_handle_free(h[1]), HR_OK);
    EXPECT_TRUE(handle_link_is_empty(&other));
    ParseLog rest;
    handle_parse(&head, log_parse, &rest);
    EXPECT_EQ(rest.seen, std::vector<HANDLE_T>{h[0]});
    EXPECT_EQ(handle_delink(&head, h[0]), HR_OK);
    EXPECT_TRUE(handle_link_is_empty(&head));
}

TEST_F(HandleLib, ParseSkipsAHandleFreedDuringTheWalk) {
    HANDLE_LINK_T head;
    handle_link_init(&head);
    HANDLE_T h[4] = {alloc(), alloc(), alloc(), alloc()};
    for (HANDLE_T x : h) handle_link(&head, x);
    // A first walk without frees learns the visiting order, so the later expectations do not
    // assume whether linking adds at the front or at the back.
    ParseLog order;
    handle_parse(&head, log_parse, &order);
    ASSERT_EQ(order.seen.size(), 4u);

    // The visitor of the first handle frees the one after it, and the visitor
    // of the third frees itself: the walk goes on with the live ones only.
    ParseLog log;
    log.free_when_seen = order.seen[0];
    log.victim = order.seen[1];
    ASSERT_EQ(handle_parse(&head, log_parse, &log), HR_OK);
    EXPECT_EQ(log.seen, (std::vector<HANDLE_T>{order.seen[0], order.seen[2], order.seen[3]}));

    ParseLog self;
    self.free_when_seen = order.seen[2];
    self.victim = order.seen[2];
    ASSERT_EQ(handle_parse(&head, log_parse, &self), HR_OK);
    EXPECT_EQ(self.seen, (std::vector<HANDLE_T>{order.seen[0], order.seen[2], order.seen[3]}));
    // With the first order a, b, c, d, the walk that frees b sees a, c, d. The walk in which c
    // frees itself also sees a, c, d, and this last one sees a, d.
    ParseLog after;
    handle_parse(&head, log_parse, &after);
    EXPECT_EQ(after.seen, (std::vector<HANDLE_T>{order.seen[0], order.seen[3]}));
}

// ---- auto-free tables -----------------------------------------------------

std::vector<std::pair<HANDLE_T, HANDLE_TYPE_T>> g_autofreed;

// The callback receives no tag, so it records in the global g_autofreed. It must free the handle
// itself, and a free that fails turns into a nonzero answer.
int32_t record_autofree(HANDLE_T h, HANDLE_TYPE_T type) {
    g_autofreed.emplace_back(h, type);
    return x_handle_free(h) == HR_OK ? 0 : -2;
}

// Registers three tables, each under the first type of its group. A type's entry is its distance
// from that base, so type 130 uses entry 2 of the table for 128.
class Autofree : public HandleLib {
protected:
    void SetUp() override {
        HandleLib::SetUp();
        g_autofreed.clear();
        for (auto &e : group_128) e = nullptr;
        for (auto &e : group_960) e = record_autofree;
        group_128[2] = record_autofree;  // type 130; 128 and 129 have nothing to do
        ASSERT_EQ(handle_set_autofree_tbl(128, group_128), HR_OK);
        ASSERT_EQ(handle_set_autofree_tbl(960, group_960), HR_OK);
        ASSERT_EQ(handle_set_autofree_tbl(1024, group_1024), HR_OK);
    }
    // The tables are members of the fixture, so they still exist when TearDown takes the library
    // down.
    HANDLE_AUTOFREE_FCT_T group_128[64];
    HANDLE_AUTOFREE_FCT_T group_960[64];
    // Registration passes no length, and this table has a single entry, so tests may use only type
    // 1024 from this group.
    HANDLE_AUTOFREE_FCT_T group_1024[1] = {record_autofree};
};

TEST_F(Autofree, TypesFindTheirGroupsEntry) {
    struct Row {
        const char *what;
        HANDLE_TYPE_T type;
        int32_t result;
        bool called;
    };
    const Row rows[] = {
        {"entry of a later type in the group", 130, 0, true},
        {"NULL entry has nothing to do", 129, HR_OK, false},
        {"group's first type", 128, HR_OK, false},
        {"below every group", 100, HR_INV_ARG, false},
        {"beyond the table's 64 entries", 128 + 64, HR_INV_ARG, false},
        {"last type a table covers", 960 + 63, 0, true},
        {"next group's own table", 1024, 0, true},
    };
    // The edges are worked out from the base: 128 + 64 = 192 is one past the first table, 960 + 63
    // = 1023 is the last entry of the second, and 1024 belongs to the third.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        g_autofreed.clear();
        HANDLE_T h = alloc(nullptr, nullptr, nullptr, r.type);
        EXPECT_EQ(handle_autofree(h), r.result);
        EXPECT_EQ(!g_autofreed.empty(), r.called);
        if (r.called) {
            EXPECT_EQ(g_autofreed[0].second, r.type);
            EXPECT_FALSE(x_handle_valid(h));
        } else {
            // Without a callback the handle must still be live, whether the answer was HR_OK or
            // HR_INV_ARG, so this free has to succeed.
            EXPECT_EQ(x_handle_free(h), HR_OK);
        }
    }
    EXPECT_EQ(handle_autofree(0x12345678u), HR_INV_HANDLE);
}

TEST_F(Autofree, RegisteringAGroupAgainReplacesItsTable) {
    HANDLE_AUTOFREE_FCT_T none[64] = {};
    ASSERT_EQ(handle_set_autofree_tbl(960, none), HR_OK);
    // Type 961 is entry 1 of its group. The fixture had record_autofree there; the new table has
    // null, so the call answers HR_OK and nothing is recorded.
    HANDLE_T h = alloc(nullptr, nullptr, nullptr, 961);
    EXPECT_EQ(handle_autofree(h), HR_OK);
    EXPECT_TRUE(g_autofreed.empty());
}

// ---- auxiliary links ------------------------------------------------------

struct AuxLog {
    std::vector<std::pair<void *, HANDLE_T>> calls;
};
AuxLog g_aux;

// Receives the object given when the head was allocated, here the address of env, and the member
// that is leaving the link.
void record_aux(void *obj, HANDLE_T h) { g_aux.calls.emplace_back(obj, h); }

// Builds on Autofree because the teardown test needs both the registered tables and a link head.
class AuxLink : public Autofree {
protected:
    void SetUp() override {
        Autofree::SetUp();
        g_aux.calls.clear();
        ASSERT_EQ(handle_alloc_aux_link_head(&env, record_aux, &head), HR_OK);
    }
    // Starts from the head, then asks each member for its successor. A null successor ends the
    // walk, and so does any answer other than HR_OK.
    std::vector<HANDLE_T> walk() {
        std::vector<HANDLE_T> out;
        HANDLE_T h = head;
        HANDLE_T next = NULL_HANDLE;
        while (handle_next_aux_linked(h, &next) == HR_OK && next != NULL_HANDLE) {
            out.push_back(next);
            // Keeps a link that loops back on itself from hanging the test: the walk gives up once
            // it holds 101 entries.
            if (out.size() > 100) break;
            h = next;
        }
        return out;
    }
    int env = 0;
    HANDLE_T head = NULL_HANDLE;
};

TEST_F(AuxLink, WalkDelinkAndFreeCallTheHeadsCallback) {
    HANDLE_T h[3] = {alloc(), alloc(), alloc()};
    for (HANDLE_T x : h) ASSERT_EQ(handle_link_to_aux(head, x), HR_OK);
    std::vector<HANDLE_T> members = walk();
    EXPECT_EQ(std::set<HANDLE_T>(members.begin(), members.end()), std::set<HANDLE_T>(std::begin(h), std::end(h)));

    ASSERT_EQ(handle_delink_from_aux(h[1]), HR_OK);
    ASSERT_EQ(g_aux.calls.size(), 1u);
    EXPECT_EQ(g_aux.calls[0], std::make_pair(static_cast<void *>(&env), h[1]));
    EXPECT_EQ(handle_delink_from_aux(h[1]), HR_NOT_LINKED);
    // Starts at 1 so that the check below shows the call itself stored NULL_HANDLE, even though it
    // answered HR_NOT_LINKED.
    HANDLE_T next = 1;
    EXPECT_EQ(handle_next_aux_linked(h[1], &next), HR_NOT_LINKED);
    EXPECT_EQ(next, NULL_HANDLE);

    // Freeing a linked member takes it off the link and runs the head's callback, just as an
    // explicit delink does.
    ASSERT_EQ(x_handle_free(h[0]), HR_OK);
    ASSERT_EQ(g_aux.calls.size(), 2u);
    EXPECT_EQ(g_aux.calls[1].second, h[0]);
    EXPECT_EQ(walk(), std::vector<HANDLE_T>{h[2]});

    // A second environment cannot take a handle tied to the first.
    HANDLE_T head2 = NULL_HANDLE;
    ASSERT_EQ(handle_alloc_aux_link_head(nullptr, nullptr, &head2), HR_OK);
    EXPECT_EQ(handle_link_to_aux(head2, h[2]), HR_INV_ARG);
    EXPECT_EQ(handle_link_to_aux(h[1], h[2]), HR_INV_ARG);  // not a head
    EXPECT_EQ(handle_link_to_aux(head, head), HR_INV_ARG);

    // When the head goes, its members leave the link without callbacks.
    g_aux.calls.clear();
    ASSERT_EQ(x_handle_free(head), HR_OK);
    EXPECT_TRUE(g_aux.calls.empty());
    EXPECT_EQ(handle_next_aux_linked(h[2], &next), HR_NOT_LINKED);
    // The same call was refused while the first head existed. Now that the head is gone, h[2] is
    // tied to nothing and can join another one.
    EXPECT_EQ(handle_link_to_aux(head2, h[2]), HR_OK);
}

TEST_F(AuxLink, EnvironmentTeardownWalkAutoFreesEveryMember) {
    // The way an environment's free callback empties its link: fetch the
    // next member, delink the current one, auto-free it.
    HANDLE_T h[4] = {alloc(nullptr, nullptr, nullptr, 130), alloc(nullptr, nullptr, nullptr, 961),
                     alloc(nullptr, nullptr, nullptr, 130), alloc(nullptr, nullptr, nullptr, 1024)};
    for (HANDLE_T x : h) ASSERT_EQ(handle_link_to_aux(head, x), HR_OK);
    HANDLE_T cur = NULL_HANDLE;
    ASSERT_EQ(handle_next_aux_linked(head, &cur), HR_OK);
    while (cur != NULL_HANDLE) {
        HANDLE_T next = NULL_HANDLE;
        // The successor has to be fetched before the delink, because a delinked handle answers
        // HR_NOT_LINKED and the walk would lose its place.
        ASSERT_EQ(handle_next_aux_linked(cur, &next), HR_OK);
        ASSERT_EQ(handle_delink_from_aux(cur), HR_OK);
        EXPECT_EQ(handle_autofree(cur), 0);
        cur = next;
    }
    // Each member gives one aux call, from its delink. The free inside record_autofree adds none,
    // because the member is off the link by then.
    EXPECT_EQ(g_aux.calls.size(), 4u);
    EXPECT_EQ(g_autofreed.size(), 4u);
    ASSERT_EQ(x_handle_free(head), HR_OK);
    EXPECT_EQ(handle_lib_live_count(), 0u);
}

// Freeing a member from inside the aux callback of another one.
HANDLE_T g_free_in_aux = NULL_HANDLE;
// Clears the global before freeing, because that free runs this callback again for the other
// member. The nested call then finds NULL_HANDLE and does nothing.
void aux_frees_another(void *, HANDLE_T) {
    HANDLE_T h = g_free_in_aux;
    g_free_in_aux = NULL_HANDLE;
    if (h != NULL_HANDLE) x_handle_free(h);
}

TEST_F(AuxLink, AuxCallbackMayFreeAnotherMember) {
    HANDLE_T aux_head = NULL_HANDLE;
    ASSERT_EQ(handle_alloc_aux_link_head(nullptr, aux_frees_another, &aux_head), HR_OK);
    HANDLE_T a = alloc(), b = alloc();
    handle_link_to_aux(aux_head, a);
    handle_link_to_aux(aux_head, b);
    g_free_in_aux = b;
    // Freeing a runs the callback, which frees b, which runs the callback a second time with
    // nothing left to free. The link is empty afterwards.
    ASSERT_EQ(x_handle_free(a), HR_OK);
    EXPECT_FALSE(x_handle_valid(b));
    HANDLE_T next = 1;
    ASSERT_EQ(handle_next_aux_linked(aux_head, &next), HR_OK);
    EXPECT_EQ(next, NULL_HANDLE);
}

// ---- concurrency ----------------------------------------------------------

std::atomic<int> g_concurrent_frees{0};

// Atomic because callbacks run on several threads at once. The answer of 1 lets each free go
// through.
int32_t count_free(HANDLE_T, HANDLE_TYPE_T, void *, void *, uint8_t) {
    g_concurrent_frees.fetch_add(1);
    return 1;
}

TEST_F(HandleLib, ConcurrentAllocLinkFreeStress) {
    // Each thread holds at most 17 handles at a time, so 8 threads and the aux head need 137. With
    // room for 4096, an allocation that fails is not down to capacity.
    init(4096);
    g_concurrent_frees = 0;
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    HANDLE_LINK_T shared;
    handle_link_init(&shared);
    HANDLE_T aux_head = NULL_HANDLE;
    g_aux.calls.clear();
    ASSERT_EQ(handle_alloc_aux_link_head(nullptr, nullptr, &aux_head), HR_OK);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<HANDLE_T> mine;
            for (int i = 0; i < kRounds; ++i) {
                HANDLE_T h = NULL_HANDLE;
                // Gives every handle a number of its own from 0 to 15999, for example 6005 for
                // thread 3 in round 5. A lookup that returned another handle's object would be
                // caught.
                intptr_t id = t * kRounds + i;
                if (handle_alloc(kType, reinterpret_cast<void *>(id), nullptr, count_free, &h) != HR_OK) {
                    failures.fetch_add(1);
                    continue;
                }
                // Rounds divisible by 15 put the handle on both the plain list and the aux link,
                // so its free has to leave both.
                if (i % 3 == 0) handle_link(&shared, h);
                if (i % 5 == 0) handle_link_to_aux(aux_head, h);
                mine.push_back(h);
                void *obj = nullptr;
                if (handle_get_obj(h, &obj) != HR_OK || obj != reinterpret_cast<void *>(id)) failures.fetch_add(1);
                // Keeps the 16 newest handles and frees the oldest, so that links and frees
                // overlap between threads. Only the thread that allocated a handle frees it, so
                // each free must succeed.
                if (mine.size() > 16) {
                    if (x_handle_free(mine.front()) != HR_OK) failures.fetch_add(1);
                    mine.erase(mine.begin());
                }
                // Walks the shared list while other threads link and free its members, 32 times
                // per thread.
                if (i % 64 == 0)
                    handle_parse(
                        &shared, [](HANDLE_T, HANDLE_TYPE_T, void *, void *, void *) { return 0; }, nullptr);
            }
            for (HANDLE_T h : mine) {
                if (x_handle_free(h) != HR_OK) failures.fetch_add(1);
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // All 16000 handles were freed, each with exactly one callback. That also empties both links
    // and leaves the aux head as the only live handle.
    EXPECT_EQ(g_concurrent_frees.load(), kThreads * kRounds);
    EXPECT_TRUE(handle_link_is_empty(&shared));
    HANDLE_T next = 1;
    ASSERT_EQ(handle_next_aux_linked(aux_head, &next), HR_OK);
    EXPECT_EQ(next, NULL_HANDLE);
    EXPECT_EQ(handle_lib_live_count(), 1u);
}

// The literal's size counts its terminator, so a size above 1 means that a test runner is set.
TEST_F(HandleLib, ConcurrentFreesOfOneHandleRunItsCallbackOnce) {
    // 200 rounds (40 under an emulator, where starting a thread costs far more).
    const int rounds = sizeof(TVMW_TEST_RUNNER) > 1 ? 40 : 200;
    for (int round = 0; round < rounds; ++round) {
        g_concurrent_frees = 0;
        HANDLE_T h = alloc(count_free);
        std::atomic<int> ok{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                if (x_handle_free(h) == HR_OK) ok.fetch_add(1);
            });
        }
        for (auto &th : threads) th.join();
        // Of the four racing frees just one may report success, and the callback count must match
        // it. ASSERT ends the test at the first round that differs.
        ASSERT_EQ(ok.load(), 1);
        ASSERT_EQ(g_concurrent_frees.load(), 1);
    }
}

}  // namespace
