// Test seams of the OS layer and the platform layer: hooks that let a test
// force one interleaving of two threads, failures a test can inject, and
// counters that show a test what happened inside (a waiter blocked, a
// barrier issued).
//
// They exist only in code built with TVMW_TEST_SEAMS, which the static
// library the tests link defines. In libtvmw.so every call below is an empty
// inline function: the shipped library carries no hook and no counter.
#ifndef TVMW_OS_SEAMS_H
#define TVMW_OS_SEAMS_H

#include <cstddef>
#include <cstdint>

#include "platform/rmmgr_standin.h"
#include "u_common.h"

namespace tvmw::os::seam {

// Points where a hook runs.
enum class Hook : uint8_t {
    kMsgQCopy,         // a send copies outside the critical section, slot reserved
    kTimerDelete,      // x_timer_delete marked the timer deleted, handle not yet freed
    kLabelJoin,        // x_fm_set_dir_path holds its directory, the label not yet in its tree
    kFileJoin,         // x_fm_open holds its entry and its handle, the file not yet in its tree
    kAdvLockRetry,     // an advisory lock request woke, holds its handle again, the lock not yet tried
    kFreeClaimTaken,   // a checked free by value claimed its handle, the handle not yet freed
    kFreeClaimEnd,     // a checked free by value returned from the free, its claim not yet let go
    kSpellingLook,     // the Linux back end looked at one spelling of a name, not yet at the next
    kOpenLooked,       // x_fm_open holds the entry its look-up found, no descriptor of it opened yet
    kSemaResolved,     // a semaphore's lock or unlock resolved its handle (pinned), its token not yet touched
    kRecordFree,       // a library marked a record for its free, its handle not yet freed (handle_free_record)
    kWidgetTimerFree,  // a widget timer's value is claimed for its free, the lock released, the value not yet freed
    kCount,
};

// Steps whose failure a test can force.
enum class Fail : uint8_t {
    kThreadKey,     // a new driver thread installing its specific value
    kThreadCreate,  // a driver thread's start (no thread to be had)
    kFileSync,      // the Linux back end's sync of a file it closes (EIO)
    kPinKey,        // a thread's first pin arming the key that gives its node back at the thread's end
    kCount,
};

// Events counted for the tests.
enum class Count : uint8_t {
    kCacheBarrier,   // fixed-block caches frozen with a process-wide barrier
    kTickRound,      // "drv_tick" read its clock
    kKeyWindowEvt,   // "dfb_thread" took a window event from its buffer
    kBiasGrant,      // a biased driver lock went to the thread that kept taking it
    kBiasRevoke,     // another thread took a biased driver lock from its owner
    kAdvLockWait,    // an advisory lock request of the file manager began to wait
    kAdvLockVisit,   // its circle check visited a waiting thread
    kDbCrossedWait,  // a database write lock's or a save's path turn's waiter joined the crossing check
    kSpellingList,   // the Linux back end listed a folder to tell two spellings of a name apart
    kPinBusy,        // a free found its handle pinned by another thread
    kCount,
};

// System readings a test can replace by a value of its own.
enum class Value : uint8_t {
    kTickClock,  // times() as "drv_tick" reads it
    kNoOpenat2,  // non-zero: the Linux back end resolves paths as without openat2
    // Non-zero: the Linux back end gets no watch on a folder, as when the
    // system's limit of watches or watch instances is met.
    kNoFolderWatch,
    // Bytes the Linux back end's volumes may still take: their free count
    // shows no more, and a write or a reservation that needs more new
    // blocks fails as a full volume fails it (the room goes down by what
    // each takes).
    kVolumeRoom,
    kCount,
};

using HookFct = void (*)(void);

#ifdef TVMW_TEST_SEAMS

void set_hook(Hook e_point, HookFct pf_hook);  // nullptr: none
void run(Hook e_point);
// The next n passes of the step fail.
void set_fail(Fail e_step, uint32_t ui4_times);
bool fails(Fail e_step);
void count(Count e_event);
uint32_t counted(Count e_event);
// Replaces the reading by v until cleared.
void set_value(Value e_reading, int64_t i8_value);
void clear_value(Value e_reading);
bool value(Value e_reading, int64_t *pi8_value);

#else

// Inlined even where nothing else is, so that no trace of them is left.
[[gnu::always_inline]] inline void run(Hook) {}
[[gnu::always_inline]] inline bool fails(Fail) { return false; }
[[gnu::always_inline]] inline void count(Count) {}
[[gnu::always_inline]] inline bool value(Value, int64_t *) { return false; }

#endif

}  // namespace tvmw::os::seam

#ifdef TVMW_TEST_SEAMS

// What the tests inspect or reset, each beside the code it looks into.
namespace tvmw::os {

// With manual ticking on (set before x_rtos_init, or at any time after),
// "drv_tick" runs but does not call x_os_drv_tick: the test drives the tick.
void drv_tick_set_manual(bool b_manual);
// Manual time (normally set by TVMW_MANUAL_TIME=1 before x_rtos_init): every
// timed wait runs on a clock that x_os_drv_tick moves on by a tick period.
void drv_time_set_manual(bool b_manual);
// Timed waits now waiting on the manual clock.
uint32_t manual_waits();
// Those of them whose wake-up is for pv_arg (a driver semaphore or event).
uint32_t manual_waits_on(const void *pv_arg);
// How deep a thread's stack has been used: the bytes from the top of its
// stack down to the lowest page the kernel has made resident for it (pages
// are never given back, so this is the high-water mark, to a page). The
// thread must be alive. OSR_FAIL when the stack cannot be read.
int32_t thread_stack_high_water(HANDLE_T h_thread, uint32_t *pui4_bytes);
// Threads blocked on a semaphore (-14 for a bad handle).
int32_t sema_waiting(HANDLE_T h_sema);
// Timed waits on a semaphore that wait on the manual clock now (-14 for a
// bad handle): unlike sema_waiting, counted only once the wait's deadline is
// on the clock, so that moving the clock on reaches it.
int32_t sema_manual_waiting(HANDLE_T h_sema);
// Pin nodes that some thread holds now (a thread's first pin takes one, its
// end gives it back).
uint32_t pin_nodes_in_use();
// Forgets the small-block allocator's area, so that the next ssma_init takes
// one again. Nothing may use the allocator meanwhile.
void ssma_reset();

namespace msgq {
// Receivers waiting on a queue.
int32_t num_receivers(HANDLE_T h_msg_q, uint32_t *pui4_num);
}  // namespace msgq

namespace hash {
struct PoolStats {
    uint32_t ui4_free_nodes;  // nodes waiting in the pool
    uint32_t ui4_allocated;   // nodes ever allocated
    uint32_t ui4_key_allocs;  // key buffers allocated or resized
};
PoolStats pool_stats();
}  // namespace hash

}  // namespace tvmw::os

namespace tvmw::platform {

// Copies up to max_calls requests the resource-manager stand-in recorded,
// oldest first; answers how many were recorded (it keeps the last 64).
size_t standin_dev_calls(DevCall *pt_calls, size_t z_max_calls);
// Forgets recorded requests, open descriptors and shared-memory grants.
void standin_dev_reset();
// Makes the next opens fail with ENOENT (true) or succeed again.
void standin_dev_fail_open(bool b_fail);
// Makes requests of that number fail with EIO (0: none).
void standin_dev_fail_request(uint32_t ui4_request);

}  // namespace tvmw::platform

#endif  // TVMW_TEST_SEAMS

#endif  // TVMW_OS_SEAMS_H
