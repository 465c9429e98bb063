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

#include <cstdint>

namespace tvmw::os::seam {

// Points where a hook runs.
enum class Hook : uint8_t {
    kMsgQCopy,     // a send copies outside the critical section, slot reserved
    kTimerDelete,  // x_timer_delete marked the timer deleted, handle not yet freed
    kCount,
};

// Steps whose failure a test can force.
enum class Fail : uint8_t {
    kThreadKey,  // a new driver thread installing its specific value
    kCount,
};

// Events counted for the tests.
enum class Count : uint8_t {
    kCacheBarrier,  // fixed-block caches frozen with a process-wide barrier
    kTickRound,     // "drv_tick" read its clock
    kCount,
};

// System readings a test can replace by a value of its own.
enum class Value : uint8_t {
    kTickClock,  // times() as "drv_tick" reads it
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

inline void run(Hook) {}
inline bool fails(Fail) { return false; }
inline void count(Count) {}
inline bool value(Value, int64_t *) { return false; }

#endif

}  // namespace tvmw::os::seam

#endif  // TVMW_OS_SEAMS_H
