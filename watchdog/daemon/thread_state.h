#ifndef QOR_WD_THREAD_STATE_H
#define QOR_WD_THREAD_STATE_H

#include <cstdint>

namespace qor_wd {

// True when thread tid of process pid no longer runs: it has no entry under
// /proc, or it is a zombie (dead but not yet reaped) or being torn down.
bool thread_gone(std::int32_t pid, std::int32_t tid);

}  // namespace qor_wd

#endif  // QOR_WD_THREAD_STATE_H
