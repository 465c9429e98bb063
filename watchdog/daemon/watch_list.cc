#include "watch_list.h"

#include <cstring>
#include <new>

namespace qor_wd {

bool WatchList::add(std::int32_t pid, std::int32_t tid, const char *name) {
    Watched *w = free_;
    if (w != nullptr) {
        free_ = w->next;
    } else {
        w = new (std::nothrow) Watched;
        if (w == nullptr) {
            return false;
        }
    }
    *w = Watched{};
    w->pid = pid;
    w->tid = tid;
    std::memcpy(w->name, name, strnlen(name, kNameSize - 1));
    w->next = head_;
    head_ = w;
    return true;
}

bool WatchList::remove_newest_of(std::int32_t pid) {
    for (Watched **link = &head_; *link != nullptr; link = &(*link)->next) {
        Watched *w = *link;
        if (w->pid == pid) {
            *link = w->next;
            w->next = free_;
            free_ = w;
            return true;
        }
    }
    return false;
}

}  // namespace qor_wd
