#ifndef QOR_WD_THREAD_STATE_H
#define QOR_WD_THREAD_STATE_H

#include <cstdint>

namespace qor_wd {

// The start time of thread tid of process pid (in clock ticks after boot,
// as the kernel tells it); 0 when it cannot be read.
std::uint64_t thread_start(std::int32_t pid, std::int32_t tid);

// True when thread tid of process pid no longer runs: it has no entry under
// /proc, it is a zombie (dead but not yet reaped) or being torn down, or,
// with ui8_start given (not 0), the thread under that id started at
// another time (the id of a dead thread handed to a new one).
bool thread_gone(std::int32_t pid, std::int32_t tid, std::uint64_t ui8_start);

}  // namespace qor_wd

#endif  // QOR_WD_THREAD_STATE_H
