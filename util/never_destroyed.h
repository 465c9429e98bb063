// An object made at its first use and never destroyed, for the library's
// process-wide waits: a condition variable destroyed while a thread still
// waits on it blocks its destructor until that wait ends, so a static one
// would keep the process's exit waiting for as long as some other thread's
// transfer, save or start-up waits. Declared as a function's local static,
// it is also made before its first use from a host's static constructor,
// and, as it lives in place, its first use cannot fail for want of memory.
#ifndef TVMW_UTIL_NEVER_DESTROYED_H
#define TVMW_UTIL_NEVER_DESTROYED_H

#include <new>
#include <utility>

namespace tvmw::util {

template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args &&...args)
        : obj_(::new (static_cast<void *>(place_)) T(std::forward<Args>(args)...)) {}
    NeverDestroyed(const NeverDestroyed &) = delete;
    NeverDestroyed &operator=(const NeverDestroyed &) = delete;
    // No destructor of its own: the object's never runs.

    T &get() { return *obj_; }
    T *operator->() { return obj_; }
    T &operator*() { return *obj_; }

private:
    alignas(T) unsigned char place_[sizeof(T)];
    T *const obj_;
};

}  // namespace tvmw::util

#endif  // TVMW_UTIL_NEVER_DESTROYED_H
