// The inside of the driver lock (os_internal.h), for the allocators that
// take it on every call: the biased owner's way in and out inline, the rest
// in drv_lock.cc, which describes the bias.
#ifndef TVMW_OS_DRV_LOCK_H
#define TVMW_OS_DRV_LOCK_H

#include <atomic>
#include <cstdint>

#include "os/os_internal.h"

namespace tvmw::os {

constexpr uint32_t kBiasIds = 64;  // biased locks that may exist at once

// One per thread that took a biased lock; never freed (a revoking thread
// may read the flags of a thread that has ended), taken again by later
// threads.
struct alignas(64) BiasRec {
    std::atomic<uint8_t> busy[kBiasIds];  // inside the biased section of lock id
    // Sections served by the current bias of lock id: written by the owner
    // only (here, not in the lock, which its owner then never writes), read
    // by a revoking thread once the owner's flag is clear.
    uint32_t served[kBiasIds];
    BiasRec *pt_next_free;
};

// The calling thread's record: nullptr before its first biased lock,
// no_bias_rec() once it has none (none to be had, or the thread is ending).
extern __thread BiasRec *t_rec __attribute__((tls_model("initial-exec")));
inline BiasRec *no_bias_rec() { return reinterpret_cast<BiasRec *>(uintptr_t{1}); }

struct DrvLock {
    std::atomic<int> state;  // 0 free, 1 held, 2 held and a thread may sleep on it
    uint32_t ui4_id;         // kBiasIds: never biased
    std::atomic<BiasRec *> pt_owner;
    // Written by the futex word's holder only.
    BiasRec *pt_last;     // record of the latest holder
    uint32_t ui4_streak;  // its takes in a row
    uint32_t ui4_earn;    // takes in a row that earn the bias
    // Every lock, for a forked child to free them (under the records' lock).
    DrvLock *pt_prev_all;
    DrvLock *pt_next_all;
};

BiasRec *drv_bias_rec_make();
void drv_lock_slow(DrvLock *pt_lock, BiasRec *pt_me);
void drv_unlock_slow(DrvLock *pt_lock);

// The owner's section: true when the caller holds the lock that way.
inline bool drv_bias_enter(DrvLock *pt_lock, BiasRec *pt_me) {
    if (pt_me == nullptr || pt_lock->pt_owner.load(std::memory_order_relaxed) != pt_me) return false;
    std::atomic<uint8_t> &busy = pt_me->busy[pt_lock->ui4_id];
    busy.store(1, std::memory_order_relaxed);
    // The barrier of a revoking thread stands in for a fence here.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (pt_lock->pt_owner.load(std::memory_order_acquire) == pt_me) {
        ++pt_me->served[pt_lock->ui4_id];
        return true;
    }
    busy.store(0, std::memory_order_release);
    return false;
}

// Leaves the owner's section; false when the caller holds the lock through
// its futex word.
inline bool drv_bias_leave(DrvLock *pt_lock) {
    if (pt_lock->ui4_id >= kBiasIds) return false;
    BiasRec *r = t_rec;
    if (reinterpret_cast<uintptr_t>(r) <= reinterpret_cast<uintptr_t>(no_bias_rec())) return false;
    std::atomic<uint8_t> &busy = r->busy[pt_lock->ui4_id];
    if (busy.load(std::memory_order_relaxed) == 0) return false;
    busy.store(0, std::memory_order_release);
    return true;
}

// DrvLockGuard with the owner's way in and out inline.
class BiasedLockGuard {
public:
    explicit BiasedLockGuard(DrvLock *pt_lock) : lock_(pt_lock) {
        BiasRec *me = t_rec;
        if (__builtin_expect(me == nullptr, 0)) me = drv_bias_rec_make();
        if (me == no_bias_rec()) me = nullptr;
        if (!drv_bias_enter(lock_, me)) drv_lock_slow(lock_, me);
    }
    ~BiasedLockGuard() {
        if (!drv_bias_leave(lock_)) drv_unlock_slow(lock_);
    }
    BiasedLockGuard(const BiasedLockGuard &) = delete;
    BiasedLockGuard &operator=(const BiasedLockGuard &) = delete;

private:
    DrvLock *lock_;
};

}  // namespace tvmw::os

#endif  // TVMW_OS_DRV_LOCK_H
