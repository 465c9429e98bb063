// The threads the daemon watches, newest first, with a free list of records
// kept for reuse: records are never given back to the allocator.
#ifndef QOR_WD_WATCH_LIST_H
#define QOR_WD_WATCH_LIST_H

#include <cstdint>

#include "wd_record.h"

namespace qor_wd {

struct Watched {
    Watched *pt_next;
    std::int32_t i4_pid;
    std::int32_t i4_tid;
    char s_name[kNameSize];
    // The thread's start time when it registered (0: unknown): a thread
    // under the same id that started at another time is another thread.
    alignas(8) std::uint64_t ui8_start;
};
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(Watched) == 40, "watched thread of the 32-bit set (armhf and i386 alike)");
#endif

class WatchList {
public:
    WatchList() = default;
    WatchList(const WatchList &) = delete;
    WatchList &operator=(const WatchList &) = delete;

    // A thread watched already keeps its one record, under the new name and
    // start time. Answers false when no record can be had; the registration
    // is then lost.
    bool add(std::int32_t pid, std::int32_t tid, const char *name, std::uint64_t ui8_start);
    // Drops the newest registration of the process; false when it has none.
    bool remove_newest_of(std::int32_t pid);

    template <typename F>
    void for_each(F &&visit) const {
        for (const Watched *w = pt_head_; w != nullptr; w = w->pt_next) {
            visit(*w);
        }
    }

private:
    Watched *pt_head_ = nullptr;
    Watched *pt_free_ = nullptr;
};

}  // namespace qor_wd

#endif  // QOR_WD_WATCH_LIST_H
