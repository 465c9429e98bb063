// A pthread key of the library's own that gives back what a thread made for
// itself, at the thread's end.
//
// glibc destroys a thread's C++ thread_local objects before it runs the
// thread's pthread-key destructors, and a host may call the library from a
// key destructor of its own after an earlier call on that thread. The
// library's per-thread state that owns memory therefore lives in trivially
// destructible thread-locals (nothing runs on them at the thread's end) and
// goes back through one of these keys. glibc runs a key's destructor again in
// its next round (up to PTHREAD_DESTRUCTOR_ITERATIONS) when the key was set
// again meanwhile, so what such a late call makes goes back too.
//
// Made once, as a function's local static: its destructor is trivial, so the
// key outlives every static object of the process.
#ifndef TVMW_UTIL_THREAD_END_H
#define TVMW_UTIL_THREAD_END_H

#include <pthread.h>

namespace tvmw::util {

class ThreadEndKey {
public:
    explicit ThreadEndKey(void (*pf_end)(void *pv)) : b_made_(pthread_key_create(&key_, pf_end) == 0) {}
    ThreadEndKey(const ThreadEndKey &) = delete;
    ThreadEndKey &operator=(const ThreadEndKey &) = delete;

    // Has pf_end(pv) (pv not nullptr) run at the calling thread's end. False
    // when it cannot (no key could be made, or no memory for the thread's
    // value): the caller then keeps nothing for the thread.
    bool arm(void *pv) const {
        return b_made_ && (pthread_getspecific(key_) == pv || pthread_setspecific(key_, pv) == 0);
    }

private:
    pthread_key_t key_{};
    bool b_made_;
};

}  // namespace tvmw::util

#endif
