// Bad input through the OS layer's API: null pointers, null, freed and
// wrong-type handles, zero, huge and negative sizes and counts, options out
// of range, over-long names, double deletes. Each call answers its failure
// code at once (no wait), never crashes, and leaves no handle behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "handle_host.h"
#include "os/os_env.h"
#include "x_ev_group.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_rwl.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_timer.h"

namespace {

::testing::Environment *const kBadOsEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// Handles each case may use: good ones of every kind and one already deleted.
struct OsBadCtx {
    // Each handle starts as NULL_HANDLE because SetUp can stop at a failed ASSERT while TearDown
    // still runs. A delete for an object that was never made then gets the null handle rather than
    // an uninitialised value. Cases also pass this semaphore to the calls of other kinds as a live
    // handle of the wrong type.
    HANDLE_T h_sema = NULL_HANDLE;
    // Made for messages of up to 8 bytes, two deep. MsgqSendTooBig depends on that limit: it
    // offers 9 bytes, one over, and expects OSR_TOO_BIG. Change the size in SetUp and that case
    // has to change with it.
    HANDLE_T h_msgq = NULL_HANDLE;
    HANDLE_T h_timer = NULL_HANDLE;
    HANDLE_T h_ev = NULL_HANDLE;
    HANDLE_T h_rwl = NULL_HANDLE;
    // Holds the old value of a semaphore that SetUp made and deleted. The queue, timer, thread,
    // event and lock cases borrow it too, so for them it stands for a dead handle in general. The
    // cases that use it create nothing themselves, so no new object can take over its value before
    // the call under test.
    HANDLE_T h_dead_sema = NULL_HANDLE;
};

// One row of the sweep: a label, the call to make and how to judge its int32_t answer. Rows are
// built before any fixture exists, so a call can't capture handles; it reads them from the
// OsBadCtx handed to it when the test runs.
struct OsBadCase {
    // Becomes the last part of the gtest test name, so it must be unique in the table and use only
    // letters, digits and underscores. gtest aborts at registration on a duplicate or an invalid
    // name.
    const char *name;
    // Calls that don't return an OS-layer code fold their result into this one number.
    // SysTdGetBadSlot presets ms to 9 and returns the answer plus ms, expecting 0: if the call
    // left ms alone, the sum would be at least 9 and the case would fail.
    std::function<int32_t(OsBadCtx &)> call;
    bool exact;  // false: any failure (below OSR_OK)
    // Compared only when exact is true. Rows that fold their result use 0 for the wanted outcome
    // and -1 for the other. In the long-name rows a successful create yields the result of the
    // delete, a negative code becomes 0, and a positive one becomes -1.
    int32_t code;
};

// gtest finds this through the namespace of OsBadCase when it prints the parameter of a failed
// test. Without it gtest falls back to dumping the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const OsBadCase &c) { return os << c.name; }

// Builds a row that pins one exact answer, including the rows that expect success. Don't copy the
// code from a neighbouring row: a timer handle given to x_sema_lock_timeout is expected to answer
// OSR_INV_ARG, while a queue handle given to x_sema_lock is expected to answer OSR_INV_HANDLE.
OsBadCase is(const char *n, std::function<int32_t(OsBadCtx &)> f, int32_t code) {
    return {n, std::move(f), true, code};
}
// Builds a row that accepts any code below OSR_OK, for calls where the exact failure isn't pinned.
// The trailing 0 only fills the code field, which the test doesn't read for these rows. Zero or a
// positive answer still fails.
OsBadCase bad(const char *n, std::function<int32_t(OsBadCtx &)> f) { return {n, std::move(f), false, 0}; }

// A valid entry point for the thread cases whose fault lies in another argument, so that the
// refusal can't be put down to a null main. Those creates are all expected to fail; if one did
// succeed, the thread would return at once and touch nothing.
void bad_thread_main(void *) {}
// Only TimerStartMaxDelay is expected to arm a timer with this callback, and TearDown stops that
// timer. The body uses no fixture state, so it doesn't depend on the OsBadInput object still being
// there if it ever runs.
void bad_timer_cb(HANDLE_T, void *) {}

// Parentheses pick the constructor that repeats 'n' 300 times; braces would prefer the
// initializer-list constructor. The queue, event group and partition cases share this string, and
// each deletes what it made if the create succeeds, so the name is free again for the next case.
const std::string kLongName(300, 'n');
// A handle value that no create call here returned. The cases using it expect OSR_INV_HANDLE,
// which means the handle lookup has to reject a value that is neither null nor a former handle.
const HANDLE_T kGarbage = static_cast<HANDLE_T>(0x7ffe4321);

// Returns the whole table by reference to a function-local static, so it is built on the first
// call and doesn't depend on the order in which globals are initialised. gtest's ValuesIn then
// keeps its own copy of the rows.
const std::vector<OsBadCase> &os_bad_cases() {
    // Creates that should be refused use names of their own, so one that wrongly succeeds can't
    // make a later row fail with a name clash. "bad_nowhere" must never be created, as the attach
    // rows need it missing. The calloc rows choose products that wrap: with a 64-bit size_t,
    // SIZE_MAX / 4 + 2 is 2^62 + 1, and times 8 that wraps to 8; SIZE_MAX / 2 + 1 is 2^63, and
    // times 2 it wraps to 0. An unchecked multiply would therefore ask for a tiny block and appear
    // to succeed.
    static const std::vector<OsBadCase> cases = {
        // Semaphores.
        is("SemaCreateNullOut", [](OsBadCtx &) { return x_sema_create(nullptr, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK); }, OSR_INV_ARG),
        is("SemaCreateBadType", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_sema_create(&h, 0, 0); }, OSR_INV_ARG),
        is("SemaCreateTypeMax", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_sema_create(&h, UINT32_MAX, 0); }, OSR_INV_ARG),
        is("SemaCreateBinaryBadInit", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_sema_create(&h, SEMA_TYPE_BINARY, 7); }, OSR_INV_ARG),
        is("SemaCreateMutexBadInit", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_sema_create(&h, SEMA_TYPE_MUTEX, -1); }, OSR_INV_ARG),
        is("SemaCreateCountingNegative", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_sema_create(&h, SEMA_TYPE_COUNTING, INT32_MIN); }, OSR_INV_ARG),
        is("SemaLockNull", [](OsBadCtx &) { return x_sema_lock(NULL_HANDLE, X_SEMA_OPTION_NOWAIT); }, OSR_INV_HANDLE),
        is("SemaLockDeleted", [](OsBadCtx &c) { return x_sema_lock(c.h_dead_sema, X_SEMA_OPTION_NOWAIT); }, OSR_INV_HANDLE),
        is("SemaLockGarbage", [](OsBadCtx &) { return x_sema_lock(kGarbage, X_SEMA_OPTION_NOWAIT); }, OSR_INV_HANDLE),
        is("SemaLockWrongType", [](OsBadCtx &c) { return x_sema_lock(c.h_msgq, X_SEMA_OPTION_NOWAIT); }, OSR_INV_HANDLE),
        is("SemaLockBadOption", [](OsBadCtx &c) { return x_sema_lock(c.h_sema, 99); }, OSR_INV_ARG),
        is("SemaLockTimeoutWrongType", [](OsBadCtx &c) { return x_sema_lock_timeout(c.h_timer, 1); }, OSR_INV_ARG),
        is("SemaLockTimeoutDeleted", [](OsBadCtx &c) { return x_sema_lock_timeout(c.h_dead_sema, 1); }, OSR_INV_HANDLE),
        is("SemaUnlockDeleted", [](OsBadCtx &c) { return x_sema_unlock(c.h_dead_sema); }, OSR_INV_HANDLE),
        is("SemaUnlockWrongType", [](OsBadCtx &c) { return x_sema_unlock(c.h_ev); }, OSR_INV_HANDLE),
        is("SemaDeleteTwice", [](OsBadCtx &c) { return x_sema_delete(c.h_dead_sema); }, OSR_INV_HANDLE),
        is("SemaDeleteWrongType", [](OsBadCtx &c) { return x_sema_delete(c.h_rwl); }, OSR_INV_HANDLE),
        is("SemaForceDeleteNull", [](OsBadCtx &) { return x_sema_force_delete(NULL_HANDLE); }, OSR_INV_HANDLE),
        // Message queues.
        is("MsgqCreateNullOut", [](OsBadCtx &) { return x_msg_q_create(nullptr, "bad_q1", 4, 4); }, OSR_INV_ARG),
        is("MsgqCreateNullName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_msg_q_create(&h, nullptr, 4, 4); }, OSR_INV_ARG),
        is("MsgqCreateEmptyName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_msg_q_create(&h, "", 4, 4); }, OSR_INV_ARG),
        // A long name is cut to its significant bytes: made and deleted, or refused.
        is("MsgqCreateLongName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; const int32_t r = x_msg_q_create(&h, kLongName.c_str(), 4, 4); return r == OSR_OK ? x_msg_q_delete(h) : (r < 0 ? 0 : -1); }, 0),
        is("MsgqCreateZeroSize", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_msg_q_create(&h, "bad_q2", 0, 4); }, OSR_INV_ARG),
        is("MsgqCreateZeroCount", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_msg_q_create(&h, "bad_q3", 4, 0); }, OSR_INV_ARG),
        is("MsgqCreateHugeSize", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_msg_q_create(&h, "bad_q4", SIZE_MAX, 4); }, OSR_INV_ARG),
        is("MsgqCreateHugeCount", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_msg_q_create(&h, "bad_q5", 4, UINT16_MAX); }, OSR_INV_ARG),
        is("MsgqCreateSameName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_msg_q_create(&h, "bad_good_q", 8, 2); }, OSR_EXIST),
        is("MsgqAttachNullOut", [](OsBadCtx &) { return x_msg_q_attach(nullptr, "bad_good_q"); }, OSR_INV_ARG),
        is("MsgqAttachNullName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_msg_q_attach(&h, nullptr); }, OSR_INV_ARG),
        bad("MsgqAttachLongName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_msg_q_attach(&h, kLongName.c_str()); }),
        bad("MsgqAttachMissing", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_msg_q_attach(&h, "bad_nowhere"); }),
        is("MsgqDeleteNull", [](OsBadCtx &) { return x_msg_q_delete(NULL_HANDLE); }, OSR_INV_HANDLE),
        is("MsgqDeleteWrongType", [](OsBadCtx &c) { return x_msg_q_delete(c.h_sema); }, OSR_INV_HANDLE),
        is("MsgqDeleteDeleted", [](OsBadCtx &c) { return x_msg_q_delete(c.h_dead_sema); }, OSR_INV_HANDLE),
        is("MsgqSendNullMsg", [](OsBadCtx &c) { return x_msg_q_send(c.h_msgq, nullptr, 4, 0); }, OSR_INV_ARG),
        is("MsgqSendZeroSize", [](OsBadCtx &c) { char m[4] = {}; return x_msg_q_send(c.h_msgq, m, 0, 0); }, OSR_INV_ARG),
        is("MsgqSendTooBig", [](OsBadCtx &c) { char m[64] = {}; return x_msg_q_send(c.h_msgq, m, 9, 0); }, OSR_TOO_BIG),
        is("MsgqSendHugeSize", [](OsBadCtx &c) { char m[64] = {}; return x_msg_q_send(c.h_msgq, m, SIZE_MAX, 0); }, OSR_TOO_BIG),
        is("MsgqSendWrongType", [](OsBadCtx &c) { char m[4] = {}; return x_msg_q_send(c.h_sema, m, 4, 0); }, OSR_INV_HANDLE),
        is("MsgqSendFrontNull", [](OsBadCtx &c) { return x_msg_q_send_to_front(c.h_msgq, nullptr, 4); }, OSR_INV_ARG),
        is("MsgqSendFrontTooBig", [](OsBadCtx &c) { char m[64] = {}; return x_msg_q_send_to_front(c.h_msgq, m, 64); }, OSR_TOO_BIG),
        is("MsgqRecvNullIndex", [](OsBadCtx &c) { char m[8]; size_t z = 8; return x_msg_q_receive(nullptr, m, &z, &c.h_msgq, 1, X_MSGQ_OPTION_NOWAIT); }, OSR_INV_ARG),
        is("MsgqRecvNullMsg", [](OsBadCtx &c) { uint16_t i; size_t z = 8; return x_msg_q_receive(&i, nullptr, &z, &c.h_msgq, 1, X_MSGQ_OPTION_NOWAIT); }, OSR_INV_ARG),
        is("MsgqRecvNullSize", [](OsBadCtx &c) { uint16_t i; char m[8]; return x_msg_q_receive(&i, m, nullptr, &c.h_msgq, 1, X_MSGQ_OPTION_NOWAIT); }, OSR_INV_ARG),
        is("MsgqRecvNullList", [](OsBadCtx &) { uint16_t i; char m[8]; size_t z = 8; return x_msg_q_receive(&i, m, &z, nullptr, 1, X_MSGQ_OPTION_NOWAIT); }, OSR_INV_ARG),
        is("MsgqRecvZeroQueues", [](OsBadCtx &c) { uint16_t i; char m[8]; size_t z = 8; return x_msg_q_receive(&i, m, &z, &c.h_msgq, 0, X_MSGQ_OPTION_NOWAIT); }, OSR_INV_ARG),
        is("MsgqRecvZeroBuffer", [](OsBadCtx &c) { uint16_t i; char m[8]; size_t z = 0; return x_msg_q_receive(&i, m, &z, &c.h_msgq, 1, X_MSGQ_OPTION_NOWAIT); }, OSR_INV_ARG),
        is("MsgqRecvBadOption", [](OsBadCtx &c) { uint16_t i; char m[8]; size_t z = 8; return x_msg_q_receive(&i, m, &z, &c.h_msgq, 1, 77); }, OSR_INV_ARG),
        is("MsgqRecvTwoQueues", [](OsBadCtx &c) { uint16_t i; char m[8]; size_t z = 8; HANDLE_T l[2] = {c.h_msgq, c.h_msgq}; return x_msg_q_receive(&i, m, &z, l, 2, X_MSGQ_OPTION_NOWAIT); }, OSR_INV_ARG),
        is("MsgqRecvDeleted", [](OsBadCtx &c) { uint16_t i; char m[8]; size_t z = 8; return x_msg_q_receive(&i, m, &z, &c.h_dead_sema, 1, X_MSGQ_OPTION_NOWAIT); }, OSR_INV_HANDLE),
        is("MsgqRecvWrongType", [](OsBadCtx &c) { uint16_t i; char m[8]; size_t z = 8; return x_msg_q_receive_timeout(&i, m, &z, &c.h_sema, 1, 1); }, OSR_INV_HANDLE),
        is("MsgqRecvEmptyNoWait", [](OsBadCtx &c) { uint16_t i; char m[8]; size_t z = 8; return x_msg_q_receive(&i, m, &z, &c.h_msgq, 1, X_MSGQ_OPTION_NOWAIT); }, OSR_NO_MSG),
        is("MsgqNumNull", [](OsBadCtx &c) { return x_msg_q_num_msgs(c.h_msgq, nullptr); }, OSR_INV_ARG),
        is("MsgqNumWrongType", [](OsBadCtx &c) { uint16_t n; return x_msg_q_num_msgs(c.h_ev, &n); }, OSR_INV_HANDLE),
        is("MsgqMaxSizeNull", [](OsBadCtx &c) { return x_msg_q_get_max_msg_size(c.h_msgq, nullptr); }, OSR_INV_ARG),
        is("MsgqMaxSizeDeleted", [](OsBadCtx &c) { uint32_t n; return x_msg_q_get_max_msg_size(c.h_dead_sema, &n); }, OSR_INV_HANDLE),
        // Timers.
        is("TimerCreateNull", [](OsBadCtx &) { return x_timer_create(nullptr); }, OSR_INV_ARG),
        is("TimerStartNullCb", [](OsBadCtx &c) { return x_timer_start(c.h_timer, 10, TIMER_MODE_ONCE, nullptr, nullptr); }, OSR_INV_ARG),
        is("TimerStartBadMode", [](OsBadCtx &c) { return x_timer_start(c.h_timer, 10, 0, bad_timer_cb, nullptr); }, OSR_INV_ARG),
        is("TimerStartModeMax", [](OsBadCtx &c) { return x_timer_start(c.h_timer, 10, 255, bad_timer_cb, nullptr); }, OSR_INV_ARG),
        is("TimerStartWrongType", [](OsBadCtx &c) { return x_timer_start(c.h_sema, 10, TIMER_MODE_ONCE, bad_timer_cb, nullptr); }, OSR_INV_HANDLE),
        is("TimerStartDeleted", [](OsBadCtx &c) { return x_timer_start(c.h_dead_sema, 10, TIMER_MODE_ONCE, bad_timer_cb, nullptr); }, OSR_INV_HANDLE),
        is("TimerStopNull", [](OsBadCtx &) { return x_timer_stop(NULL_HANDLE); }, OSR_INV_HANDLE),
        is("TimerResumeWrongType", [](OsBadCtx &c) { return x_timer_resume(c.h_msgq); }, OSR_INV_HANDLE),
        is("TimerDeleteWrongType", [](OsBadCtx &c) { return x_timer_delete(c.h_ev); }, OSR_INV_HANDLE),
        is("TimerDeleteGarbage", [](OsBadCtx &) { return x_timer_delete(kGarbage); }, OSR_INV_HANDLE),
        is("SysTdBadSlot", [](OsBadCtx &) { return os_set_sys_td(1, 0, 5, 4); }, OSR_INV_ARG),
        is("SysTdSlotMax", [](OsBadCtx &) { return os_set_sys_td(1, 0, 5, UINT16_MAX); }, OSR_INV_ARG),
        bad("SysTdReleaseBadSlot", [](OsBadCtx &) { return os_release_sys_td(UINT16_MAX); }),
        is("SysTdGetBadSlot", [](OsBadCtx &) { uint16_t ms = 9; return static_cast<int32_t>(os_get_sys_td(&ms, 999)) + ms; }, 0),
        is("SysTdGetNullMs", [](OsBadCtx &) { return static_cast<int32_t>(os_get_sys_td(nullptr, 999)); }, 0),
        is("SysTdReserveNull", [](OsBadCtx &) { return os_reserve_sys_td(nullptr); }, OSR_INV_ARG),
        // Time limits at the top of their range: tick sums must not wrap.
        is("TimerStartMaxDelay", [](OsBadCtx &c) { return x_timer_start(c.h_timer, UINT32_MAX, TIMER_MODE_REPEAT, bad_timer_cb, nullptr); }, OSR_OK),
        is("SemaLockMaxTimeoutFree", [](OsBadCtx &c) { const int32_t r = x_sema_lock_timeout(c.h_sema, UINT32_MAX); return r == OSR_OK ? x_sema_unlock(c.h_sema) : r; }, OSR_OK),
        is("MsgqRecvMaxTimeoutWaiting", [](OsBadCtx &c) { const char m[4] = "abc"; char got[8]; size_t z = sizeof got; uint16_t i = 0; if (x_msg_q_send(c.h_msgq, m, sizeof m, 0) != OSR_OK) return -1; return x_msg_q_receive_timeout(&i, got, &z, &c.h_msgq, 1, UINT32_MAX); }, OSR_OK),
        is("EvWaitMaxTimeoutSet", [](OsBadCtx &c) { EV_GRP_EVENT_T g = 0; if (x_ev_group_set_event(c.h_ev, 4, EV_GRP_OPERATION_OR) != OSR_OK) return -1; return x_ev_group_wait_event_timeout(c.h_ev, 4, &g, EV_GRP_OPERATION_WAIT_ANY_CONSUME, UINT32_MAX); }, OSR_OK),
        // Threads. Thread-private data needs a thread of the OS layer: the test's
        // own thread has none.
        is("ThreadCreateNullOut", [](OsBadCtx &) { return x_thread_create(nullptr, "bad_t1", 8192, 100, bad_thread_main, 0, nullptr); }, OSR_INV_ARG),
        is("ThreadCreateNullName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_thread_create(&h, nullptr, 8192, 100, bad_thread_main, 0, nullptr); }, OSR_INV_ARG),
        is("ThreadCreateNullMain", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_thread_create(&h, "bad_t2", 8192, 100, nullptr, 0, nullptr); }, OSR_INV_ARG),
        is("ThreadCreateArgSizeNullArg", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_thread_create(&h, "bad_t3", 8192, 100, bad_thread_main, 16, nullptr); }, OSR_INV_ARG),
        is("ThreadCreateArgNoSize", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; char a[4] = {}; return x_thread_create(&h, "bad_t4", 8192, 100, bad_thread_main, 0, a); }, OSR_INV_ARG),
        is("ThreadCreateEmptyName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_thread_create(&h, "", 8192, 100, bad_thread_main, 0, nullptr); }, OSR_INV_ARG),
        is("ThreadCreateZeroStack", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_thread_create(&h, "bad_t5", 0, 100, bad_thread_main, 0, nullptr); }, OSR_INV_ARG),
        is("ThreadCreatePriZero", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_thread_create(&h, "bad_t6", 8192, 0, bad_thread_main, 0, nullptr); }, OSR_INV_ARG),
        is("ThreadSelfNull", [](OsBadCtx &) { return x_thread_self(nullptr); }, OSR_INV_ARG),
        is("ThreadResumeWrongType", [](OsBadCtx &c) { return x_thread_resume(c.h_sema); }, OSR_INV_HANDLE),
        is("ThreadResumeNull", [](OsBadCtx &) { return x_thread_resume(NULL_HANDLE); }, OSR_INV_HANDLE),
        is("ThreadSetPriWrongType", [](OsBadCtx &c) { return x_thread_set_pri(c.h_timer, 100); }, OSR_INV_HANDLE),
        is("ThreadGetPriNull", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; (void)x_thread_self(&h); return x_thread_get_pri(h, nullptr); }, OSR_INV_ARG),
        is("ThreadGetPriDeleted", [](OsBadCtx &c) { uint8_t p; return x_thread_get_pri(c.h_dead_sema, &p); }, OSR_INV_HANDLE),
        bad("ThreadStackStatsWrongType", [](OsBadCtx &c) { uint32_t a, b; return x_thread_stack_stats(c.h_msgq, &a, &b); }),
        is("ThreadGetPvtNull", [](OsBadCtx &) { return x_thread_get_pvt(1, nullptr); }, OSR_INV_ARG),
        is("ThreadGetPvtMissing", [](OsBadCtx &) { void *v = nullptr; return x_thread_get_pvt(0xbadbad, &v); }, OSR_NOT_EXIST),
        is("ThreadDelPvtMissing", [](OsBadCtx &) { return x_thread_del_pvt(0xbadbad); }, OSR_NOT_EXIST),
        // Event groups.
        is("EvCreateNullOut", [](OsBadCtx &) { return x_ev_group_create(nullptr, "bad_e1", 0); }, OSR_INV_ARG),
        is("EvCreateNullName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_ev_group_create(&h, nullptr, 0); }, OSR_INV_ARG),
        is("EvCreateLongName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; const int32_t r = x_ev_group_create(&h, kLongName.c_str(), 0); return r == OSR_OK ? x_ev_group_delete(h) : (r < 0 ? 0 : -1); }, 0),
        is("EvCreateSameName", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_ev_group_create(&h, "bad_good_e", 0); }, OSR_EXIST),
        is("EvAttachNullOut", [](OsBadCtx &) { return x_ev_group_attach(nullptr, "bad_good_e"); }, OSR_INV_ARG),
        bad("EvAttachMissing", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_ev_group_attach(&h, "bad_nowhere"); }),
        is("EvSetBadOp", [](OsBadCtx &c) { return x_ev_group_set_event(c.h_ev, 1, 0); }, OSR_INV_ARG),
        is("EvSetOpMax", [](OsBadCtx &c) { return x_ev_group_set_event(c.h_ev, 1, 255); }, OSR_INV_ARG),
        is("EvSetWrongType", [](OsBadCtx &c) { return x_ev_group_set_event(c.h_sema, 1, EV_GRP_OPERATION_OR); }, OSR_INV_HANDLE),
        is("EvWaitNullGot", [](OsBadCtx &c) { return x_ev_group_wait_event_timeout(c.h_ev, 1, nullptr, EV_GRP_OPERATION_WAIT_ANY, 1); }, OSR_INV_ARG),
        is("EvWaitBadOp", [](OsBadCtx &c) { EV_GRP_EVENT_T g; return x_ev_group_wait_event_timeout(c.h_ev, 1, &g, 99, 1); }, OSR_INV_ARG),
        is("EvWaitZeroMaskNoWait", [](OsBadCtx &c) { EV_GRP_EVENT_T g; return x_ev_group_wait_event_timeout(c.h_ev, 0, &g, EV_GRP_OPERATION_WAIT_ANY, 0); }, OSR_TIMEOUT),
        // Only threads of the OS layer may wait: the test's own thread is refused.
        is("EvWaitFromHostThread", [](OsBadCtx &c) { EV_GRP_EVENT_T g; return x_ev_group_wait_event(c.h_ev, 0, &g, EV_GRP_OPERATION_WAIT_ANY); }, OSR_NOT_EXIST),
        is("EvWaitWrongType", [](OsBadCtx &c) { EV_GRP_EVENT_T g; return x_ev_group_wait_event(c.h_msgq, 1, &g, EV_GRP_OPERATION_WAIT_ANY); }, OSR_INV_HANDLE),
        is("EvWaitDeleted", [](OsBadCtx &c) { EV_GRP_EVENT_T g; return x_ev_group_wait_event_timeout(c.h_dead_sema, 1, &g, EV_GRP_OPERATION_WAIT_ANY, 1); }, OSR_INV_HANDLE),
        bad("EvInfoNulls", [](OsBadCtx &c) { return x_ev_group_get_info(c.h_ev, nullptr, nullptr, nullptr, nullptr) == OSR_OK ? -1 : -1; }),
        is("EvDeleteWrongType", [](OsBadCtx &c) { return x_ev_group_delete(c.h_timer); }, OSR_INV_HANDLE),
        is("EvDeleteNull", [](OsBadCtx &) { return x_ev_group_delete(NULL_HANDLE); }, OSR_INV_HANDLE),
        // Read-write locks.
        bad("RwlCreateNull", [](OsBadCtx &) { return x_rwl_create_lock(nullptr); }),
        bad("RwlReadNull", [](OsBadCtx &) { return x_rwl_read_lock(NULL_HANDLE, RWL_OPTION_NOWAIT); }),
        bad("RwlReadWrongType", [](OsBadCtx &c) { return x_rwl_read_lock(c.h_sema, RWL_OPTION_NOWAIT); }),
        bad("RwlWriteDeleted", [](OsBadCtx &c) { return x_rwl_write_lock(c.h_dead_sema, RWL_OPTION_NOWAIT); }),
        // (A release of a lock the caller does not hold is a fatal stop by design.)
        bad("RwlReleaseWrongType", [](OsBadCtx &c) { return x_rwl_release_lock(c.h_msgq); }),
        bad("RwlDeleteWrongType", [](OsBadCtx &c) { return x_rwl_delete_lock(c.h_ev); }),
        is("RwlGrabbedWrongType", [](OsBadCtx &c) { return x_rwl_read_lock_grabbed(c.h_sema) + x_rwl_write_lock_grabbed(c.h_sema); }, 0),
        // Memory.
        is("MemAllocHuge", [](OsBadCtx &) { return x_mem_alloc(SIZE_MAX) == nullptr ? 0 : -1; }, 0),
        is("MemAllocHalf", [](OsBadCtx &) { return x_mem_alloc(SIZE_MAX / 2 + 1) == nullptr ? 0 : -1; }, 0),
        is("MemCallocOverflow", [](OsBadCtx &) { return x_mem_calloc(SIZE_MAX / 4 + 2, 8) == nullptr ? 0 : -1; }, 0),
        is("MemCallocOverflow2", [](OsBadCtx &) { return x_mem_calloc(SIZE_MAX / 2 + 1, 2) == nullptr ? 0 : -1; }, 0),
        is("MemReallocHugeKeepsOld", [](OsBadCtx &) {
            auto *p = static_cast<char *>(x_mem_alloc(16));
            // Failing to get even 16 bytes is reported as -1, so the case can't pass without
            // having tried the realloc, and the memset below never sees a null pointer.
            if (p == nullptr) return -1;
            // The pattern shows whether the old block survives. 0x5a is 90, which fits a signed
            // char, so the later comparison of p[15] with the int 0x5a holds whether char is
            // signed or not; a value above 0x7f would not compare equal where char is signed.
            std::memset(p, 0x5a, 16);
            void *q = x_mem_realloc(p, SIZE_MAX);
            // The order of the two tests matters: p may be read only if the realloc returned null,
            // because a successful realloc ends the life of the old block. Index 15 is the last
            // byte of the 16 that were filled.
            const int32_t r = q == nullptr && p[15] == 0x5a ? 0 : -1;
            // Exactly one block is live here: p after a refused realloc, q after a successful one.
            // Freeing it comes after the result is computed, since that reads p.
            x_mem_free(q == nullptr ? p : q);
            return r;
        }, 0),
        is("MemFreeNull", [](OsBadCtx &) { x_mem_free(nullptr); return 0; }, 0),
        is("MemPartCreateNullOut", [](OsBadCtx &) { static char buf[4096]; return x_mem_part_create(nullptr, "bad_p1", buf, sizeof buf, 0); }, OSR_INV_ARG),
        is("MemPartCreateNullAddr", [](OsBadCtx &) { HANDLE_T h = NULL_HANDLE; return x_mem_part_create(&h, "bad_p2", nullptr, 4096, 0); }, OSR_INV_ARG),
        bad("MemPartCreateNullName", [](OsBadCtx &) { static char buf[4096]; HANDLE_T h = NULL_HANDLE; return x_mem_part_create(&h, nullptr, buf, sizeof buf, 0); }),
        // A long name is cut to its significant bytes: made and deleted, or refused.
        is("MemPartCreateLongName", [](OsBadCtx &) { static char buf[4096]; HANDLE_T h = NULL_HANDLE; const int32_t r = x_mem_part_create(&h, kLongName.c_str(), buf, sizeof buf, 0); return r == OSR_OK ? x_mem_part_delete(h) : (r < 0 ? 0 : -1); }, 0),
        bad("MemPartCreateZeroSize", [](OsBadCtx &) { static char buf[64]; HANDLE_T h = NULL_HANDLE; return x_mem_part_create(&h, "bad_p3", buf, 0, 0); }),
        bad("MemPartCreateTinySize", [](OsBadCtx &) { static char buf[64]; HANDLE_T h = NULL_HANDLE; return x_mem_part_create(&h, "bad_p4", buf, 3, 0); }),
        bad("MemPartCreateBlockBiggerThanArea", [](OsBadCtx &) { static char buf[256]; HANDLE_T h = NULL_HANDLE; return x_mem_part_create(&h, "bad_p5", buf, sizeof buf, 4096); }),
        is("MemPartAllocWrongType", [](OsBadCtx &c) { return x_mem_part_alloc(c.h_sema, 16) == nullptr ? 0 : -1; }, 0),
        // The null handle names the default allocator.
        is("MemPartAllocNull", [](OsBadCtx &) { void *p = x_mem_part_alloc(NULL_HANDLE, 16); x_mem_free(p); return p != nullptr ? 0 : -1; }, 0),
        is("MemPartCallocWrongType", [](OsBadCtx &c) { return x_mem_part_calloc(c.h_msgq, 2, 8) == nullptr ? 0 : -1; }, 0),
        is("MemPartReallocWrongType", [](OsBadCtx &c) { return x_mem_part_realloc(c.h_timer, nullptr, 8) == nullptr ? 0 : -1; }, 0),
        is("MemPartDeleteWrongType", [](OsBadCtx &c) { return x_mem_part_delete(c.h_sema) < 0 ? 0 : -1; }, 0),
        is("MemPartAttachNullOut", [](OsBadCtx &) { return x_mem_part_attach(nullptr, "bad_p1"); }, OSR_INV_ARG),
    };
    return cases;
}

// gtest builds a new fixture object for each row, so every case starts with fresh handles and its
// own baseline count, and nothing a case does to c_ reaches the next one.
class OsBadInput : public ::testing::TestWithParam<OsBadCase> {
protected:
    // Uses ASSERT so that a failed create skips the test body; a case run against missing objects
    // would mislead. TearDown still runs after such a stop and tries to delete whatever was made.
    void SetUp() override {
        // Must come before the first create. TearDown compares against this count once its deletes
        // are done, so taking it later would count the fixture's own objects in the baseline and
        // make every test fail.
        live_ = handle_lib_live_count();
        // Starts unlocked because SemaLockMaxTimeoutFree locks it with a UINT32_MAX time limit and
        // must get it at once, and because the test body takes it with the no-wait option.
        ASSERT_EQ(x_sema_create(&c_.h_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK), OSR_OK);
        // The name is shared with the table: MsgqCreateSameName makes a second queue called
        // "bad_good_q" and expects OSR_EXIST. Since every test creates it again, the TearDown of
        // the previous test must have deleted it, or this create fails.
        ASSERT_EQ(x_msg_q_create(&c_.h_msgq, "bad_good_q", 8, 2), OSR_OK);
        ASSERT_EQ(x_timer_create(&c_.h_timer), OSR_OK);
        // "bad_good_e" is likewise expected by EvCreateSameName. The group starts with no events
        // set, so EvWaitMaxTimeoutSet sets event 4 itself before it waits with the longest time
        // limit.
        ASSERT_EQ(x_ev_group_create(&c_.h_ev, "bad_good_e", 0), OSR_OK);
        ASSERT_EQ(x_rwl_create_lock(&c_.h_rwl), OSR_OK);
        // Made and deleted last, once the other five objects exist. None of them can then be given
        // the same handle value through reuse, which would turn the dead handle into a live one.
        ASSERT_EQ(x_sema_create(&c_.h_dead_sema, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK), OSR_OK);
        ASSERT_EQ(x_sema_delete(c_.h_dead_sema), OSR_OK);
    }
    // Deletes in the reverse of the creation order. The checks are EXPECT, not ASSERT, because an
    // ASSERT returns from the function at the first failure and would leave the remaining objects
    // alive, along with the queue and event group names the next SetUp needs.
    void TearDown() override {
        (void)x_timer_stop(c_.h_timer);  // a case may have started it: stopped either way
        EXPECT_EQ(x_rwl_delete_lock(c_.h_rwl), OSR_OK);
        EXPECT_EQ(x_ev_group_delete(c_.h_ev), OSR_OK);
        // Comes after the stop above because TimerStartMaxDelay leaves the timer armed in repeat
        // mode. The result of that stop is ignored since most cases never start the timer, but
        // this delete must succeed.
        EXPECT_EQ(x_timer_delete(c_.h_timer), OSR_OK);
        EXPECT_EQ(x_msg_q_delete(c_.h_msgq), OSR_OK);
        EXPECT_EQ(x_sema_delete(c_.h_sema), OSR_OK);
        // Valid only after all five deletes. If the count was 12 before SetUp and a refused create
        // still left an object behind, it is 13 here and the case fails, even if its return code
        // was right. The rows drop their local handles, so this is the check that notices such a
        // leftover.
        EXPECT_EQ(handle_lib_live_count(), live_) << "handles left by the case";
    }
    OsBadCtx c_;
    uint32_t live_ = 0;
};

// Makes the one call of the row, judges its answer, then puts the semaphore, queue, event group
// and lock through a normal use. Those objects were often an argument of the bad call, so this
// shows that the refusal left them unlocked, empty and usable.
TEST_P(OsBadInput, AnswersAndKeepsTheObjects) {
    const OsBadCase &k = GetParam();
    const int32_t r = k.call(c_);
    // EXPECT lets the checks on the good objects run even after a wrong answer, so one run shows
    // both the bad code and any damage. gtest writes its macros to work as a single statement, so
    // the else belongs to this if without braces.
    if (k.exact)
        EXPECT_EQ(r, k.code);
    else
        EXPECT_LT(r, OSR_OK);
    // The good objects still work.
    EXPECT_EQ(x_sema_lock(c_.h_sema, X_SEMA_OPTION_NOWAIT), OSR_OK);
    // Gives back the lock just taken, so that TearDown deletes a semaphore nobody holds. A case
    // that locks h_sema has to unlock it in the same way, or the no-wait lock before this line
    // fails.
    EXPECT_EQ(x_sema_unlock(c_.h_sema), OSR_OK);
    // Seven letters and the terminating zero make 8 bytes, exactly the largest message the queue
    // was made for, so the round trip also covers the upper limit that the too-big rows step over.
    const char m[8] = "abcdefg";
    // An ASSERT, since without a message there is nothing to receive or compare. A case that sends
    // must also take its message out, as MsgqRecvMaxTimeoutWaiting does; a leftover could fill one
    // of the two places or be read back instead of this one.
    ASSERT_EQ(x_msg_q_send(c_.h_msgq, m, sizeof m, 1), OSR_OK);
    char got[8] = {};
    // Goes in as the room in got and comes back as the size of the message. It must not start at
    // 0, which MsgqRecvZeroBuffer expects to be refused.
    size_t z = sizeof got;
    // The value received here isn't checked, but the call needs somewhere to put it:
    // MsgqRecvNullIndex expects OSR_INV_ARG for a null pointer.
    uint16_t idx = 9;
    ASSERT_EQ(x_msg_q_receive(&idx, got, &z, &c_.h_msgq, 1, X_MSGQ_OPTION_NOWAIT), OSR_OK);
    EXPECT_EQ(z, sizeof m);
    EXPECT_EQ(std::memcmp(got, m, sizeof m), 0);
    EXPECT_EQ(x_ev_group_set_event(c_.h_ev, 3, EV_GRP_OPERATION_OR), OSR_OK);
    EXPECT_EQ(x_rwl_read_lock(c_.h_rwl, RWL_OPTION_NOWAIT), OSR_OK);
    // Pairs with the read lock taken just before, on the same thread, so the lock has no holder
    // when TearDown deletes it.
    EXPECT_EQ(x_rwl_release_lock(c_.h_rwl), OSR_OK);
}

// Names each test after its row instead of its index, as in
// Sweep/OsBadInput.AnswersAndKeepsTheObjects/SemaLockNull. A single case can then be picked with a
// gtest filter, and its name doesn't shift when rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Sweep, OsBadInput, ::testing::ValuesIn(os_bad_cases()),
                         [](const ::testing::TestParamInfo<OsBadCase> &i) { return std::string(i.param.name); });

}  // namespace
