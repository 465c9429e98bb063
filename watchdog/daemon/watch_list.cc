/*
 * Keeps live and free records in two linked lists: adding reuses a free record before allocating,
 * and removing moves one back.
 */
#include "watch_list.h"

#include <cstring>
#include <new>

namespace qor_wd {

bool WatchList::add(std::int32_t pid, std::int32_t tid, const char *name, std::uint64_t ui8_start) {
    for (Watched *w = pt_head_; w != nullptr; w = w->pt_next) {
        if (w->i4_pid == pid && w->i4_tid == tid) {
            // Clearing first matters because the copy brings no terminator: "ui" over "player"
            // would otherwise read "uiayer".
            std::memset(w->s_name, 0, sizeof w->s_name);
            std::memcpy(w->s_name, name, strnlen(name, kNameSize - 1));
            w->ui8_start = ui8_start;
            return true;
        }
    }
    Watched *w = pt_free_;
    if (w != nullptr) {
        pt_free_ = w->pt_next;
    } else {
        w = new (std::nothrow) Watched;
        if (w == nullptr) {
            return false;
        }
    }
    *w = Watched{};
    w->i4_pid = pid;
    w->i4_tid = tid;
    w->ui8_start = ui8_start;
    std::memcpy(w->s_name, name, strnlen(name, kNameSize - 1));
    w->pt_next = pt_head_;
    pt_head_ = w;
    return true;
}

bool WatchList::remove_newest_of(std::int32_t pid) {
    // New records enter at the head, so the first match is the newest; registering again does not
    // move a record.
    for (Watched **link = &pt_head_; *link != nullptr; link = &(*link)->pt_next) {
        Watched *w = *link;
        if (w->i4_pid == pid) {
            *link = w->pt_next;
            // Safe to overwrite only now that the link before it has taken the old value.
            w->pt_next = pt_free_;
            pt_free_ = w;
            return true;
        }
    }
    return false;
}

}  // namespace qor_wd
