// The driver lock (os_internal.h): a three-state futex word, and for the
// locks of the allocators a bias towards the one thread that keeps taking
// them.
//
// A biased lock belongs to one thread, its owner, for as long as no other
// thread wants it. The owner enters without a lock instruction: it stores
// its busy flag for this lock, then reads the owner word again; it leaves by
// clearing the flag. Any other thread takes the futex word as usual and,
// holding it, revokes the bias: it clears the owner word, makes every
// running thread of the process pass a full memory barrier (membarrier) and
// waits until the owner's flag is clear. After that barrier the owner
// either was seen busy or sees that it owns the lock no more, so the two
// never hold the lock at once; from then on the lock is the futex word's
// alone until a thread earns the bias again. The owner's path needs no
// read-modify-write and no fence, which is what makes an allocator's
// alloc+free as cheap as the C library's while every answer it gives stays
// the one the locked algorithm gives (no block is kept aside anywhere).
//
// A thread earns the bias by taking the lock through the futex word a
// number of times in a row with no other thread in between. A revocation
// costs a barrier of the whole process, so every revocation of a bias that
// served fewer than that many sections doubles the number (two threads that
// share a lock soon leave it unbiased); a bias that served many halves it
// again. The number stays below a few thousand: a barrier costs some
// microseconds, no more than that many locked sections, so neither a lock
// that changes hands now and then pays much for its revocations nor does a
// thread that has it alone after a busy spell wait long for its bias.
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "os/drv_lock.h"
#include "os/os_internal.h"
#include "os/os_seams.h"
#include "util/thread_end.h"
#include "x_dbg.h"

namespace tvmw::os {

__thread BiasRec *t_rec __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

constexpr uint32_t kStreakFirst = 16;
constexpr uint32_t kStreakMax = 4096;

// Without the barrier a revocation could let two threads in at once.
constexpr uint32_t kAbortNoBarrier = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x80);

std::mutex g_rec_lock;  // the free records and the lock ids
BiasRec *g_rec_free = nullptr;
uint64_t g_ids_used = 0;

// Gives the thread's record back when it ends, through a key of the
// library's (util/thread_end.h): a C++ thread-local's destructor is never
// run when its first use comes from a pthread key's destructor (the
// thread's first call into the library made there), and that record was
// lost for good. The calls after it take the locks through the futex word.
void rec_end(void *pv) {
    auto *r = static_cast<BiasRec *>(pv);
    t_rec = no_bias_rec();
    std::lock_guard<std::mutex> guard(g_rec_lock);
    r->pt_next_free = g_rec_free;
    g_rec_free = r;
}

bool g_bias_usable = false;  // membarrier works; written once under g_bias_once
std::once_flag g_bias_once;

// In a forked child only the forking thread lives on; the records' lock may
// have been held by a thread that is gone.
void after_fork_child() { new (&g_rec_lock) std::mutex(); }

void bias_setup() {
    if (pthread_atfork(nullptr, nullptr, after_fork_child) != 0) return;
    g_bias_usable = syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 &&
                    syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

[[gnu::noinline]] BiasRec *rec_make() {
    if (t_rec == no_bias_rec()) return nullptr;
    BiasRec *r;
    {
        std::lock_guard<std::mutex> guard(g_rec_lock);
        r = g_rec_free;
        if (r != nullptr) g_rec_free = r->pt_next_free;
    }
    if (r == nullptr) {
        r = new (std::nothrow) BiasRec{};
        if (r == nullptr) return nullptr;
    }
    static const util::ThreadEndKey s_end(rec_end);
    if (!s_end.arm(r)) {
        // Nothing would give it back: the thread goes without one.
        rec_end(r);
        return nullptr;
    }
    t_rec = r;
    return r;
}

inline BiasRec *my_rec() {
    BiasRec *r = t_rec;
    if (__builtin_expect(r == nullptr, 0)) return rec_make();
    return r != no_bias_rec() ? r : nullptr;
}

void futex(std::atomic<int> *pt_word, int op, int val) {
    syscall(SYS_futex, reinterpret_cast<int *>(pt_word), op | FUTEX_PRIVATE_FLAG, val, nullptr, nullptr, 0);
}

}  // namespace

namespace {

// A lock of its own cache line: the locks of two partitions used by two
// threads must not share one.
constexpr size_t kLockBytes = 64;
static_assert(sizeof(DrvLock) <= kLockBytes, "a driver lock fits its line");

DrvLock *g_all_locks = nullptr;  // under g_rec_lock

DrvLock *lock_make(uint32_t ui4_id) {
    void *pv = std::aligned_alloc(kLockBytes, kLockBytes);
    if (pv == nullptr) return nullptr;
    auto *l = new (pv) DrvLock{{0}, ui4_id, {nullptr}, nullptr, 0, kStreakFirst, nullptr, nullptr};
    std::lock_guard<std::mutex> guard(g_rec_lock);
    l->pt_next_all = g_all_locks;
    if (g_all_locks != nullptr) g_all_locks->pt_prev_all = l;
    g_all_locks = l;
    return l;
}

void futex_lock(DrvLock *l) {
    int expected = 0;
    if (l->state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    for (int i = 0; i < 100; ++i) {
        expected = 0;
        if (l->state.load(std::memory_order_relaxed) == 0 &&
            l->state.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            return;
        }
    }
    while (l->state.exchange(2, std::memory_order_acquire) != 0) futex(&l->state, FUTEX_WAIT, 2);
}

void futex_unlock(DrvLock *l) {
    if (l->state.fetch_sub(1, std::memory_order_release) != 1) {
        l->state.store(0, std::memory_order_release);
        futex(&l->state, FUTEX_WAKE, 1);
    }
}

// The futex word held by the caller (record me, possibly nullptr): takes
// the bias from another owner, or gives it to the caller once earned.
[[gnu::noinline]] void bias_after_take(DrvLock *l, BiasRec *me) {
    BiasRec *owner = l->pt_owner.load(std::memory_order_relaxed);
    if (owner != nullptr && owner != me) {
        seam::count(seam::Count::kBiasRevoke);
        l->pt_owner.store(nullptr, std::memory_order_relaxed);
        if (!membarrier_all()) fatal("drv_lock", __LINE__, kAbortNoBarrier);
        for (uint32_t spins = 0; owner->busy[l->ui4_id].load(std::memory_order_acquire) != 0; ++spins) {
            if (spins >= 64) sched_yield();
        }
        // The owner's count is complete now (its last section is over).
        if (owner->served[l->ui4_id] < l->ui4_earn) {
            l->ui4_earn = l->ui4_earn < kStreakMax ? l->ui4_earn * 2 : kStreakMax;
        } else if (l->ui4_earn > kStreakFirst) {
            l->ui4_earn /= 2;
        }
        l->pt_last = nullptr;
        l->ui4_streak = 0;
        return;
    }
    if (owner != nullptr || me == nullptr) return;
    if (l->pt_last != me) {
        l->pt_last = me;
        l->ui4_streak = 0;
    }
    if (++l->ui4_streak >= l->ui4_earn) {
        seam::count(seam::Count::kBiasGrant);
        me->served[l->ui4_id] = 0;
        l->pt_owner.store(me, std::memory_order_relaxed);
    }
}

}  // namespace

DrvLock *drv_lock_create() { return lock_make(kBiasIds); }

bool drv_lock_bias_usable() {
    std::call_once(g_bias_once, bias_setup);
    return g_bias_usable;
}

DrvLock *drv_lock_create_biased() {
    uint32_t id = kBiasIds;
    if (drv_lock_bias_usable()) {
        std::lock_guard<std::mutex> guard(g_rec_lock);
        for (uint32_t i = 0; i < kBiasIds; ++i) {
            if ((g_ids_used & (uint64_t{1} << i)) == 0) {
                g_ids_used |= uint64_t{1} << i;
                id = i;
                break;
            }
        }
    }
    DrvLock *l = lock_make(id);
    if (l == nullptr && id < kBiasIds) {
        std::lock_guard<std::mutex> guard(g_rec_lock);
        g_ids_used &= ~(uint64_t{1} << id);
    }
    return l;
}

void drv_lock_destroy(DrvLock *pt_lock) {
    if (pt_lock == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(g_rec_lock);
        if (pt_lock->ui4_id < kBiasIds) g_ids_used &= ~(uint64_t{1} << pt_lock->ui4_id);
        if (pt_lock->pt_prev_all != nullptr) {
            pt_lock->pt_prev_all->pt_next_all = pt_lock->pt_next_all;
        } else {
            g_all_locks = pt_lock->pt_next_all;
        }
        if (pt_lock->pt_next_all != nullptr) pt_lock->pt_next_all->pt_prev_all = pt_lock->pt_prev_all;
    }
    pt_lock->~DrvLock();
    std::free(pt_lock);
}

void drv_lock_slow(DrvLock *pt_lock, BiasRec *me) {
    futex_lock(pt_lock);
    if (pt_lock->ui4_id < kBiasIds && (pt_lock->pt_owner.load(std::memory_order_relaxed) != nullptr || me != nullptr)) {
        bias_after_take(pt_lock, me);
    }
}

void drv_lock(DrvLock *pt_lock) {
    if (pt_lock->ui4_id >= kBiasIds) {
        futex_lock(pt_lock);
        return;
    }
    BiasRec *me = my_rec();
    if (!drv_bias_enter(pt_lock, me)) drv_lock_slow(pt_lock, me);
}

void drv_unlock(DrvLock *pt_lock) {
    if (!drv_bias_leave(pt_lock)) drv_unlock_slow(pt_lock);
}

void drv_unlock_slow(DrvLock *pt_lock) { futex_unlock(pt_lock); }

BiasRec *drv_bias_rec_make() { return rec_make(); }

// No lock of the layer is held by the forking thread (none is held across a
// call out of the layer), so each is free in the child, and unbiased: an
// owner that was inside its section is gone and would be waited for.
void drv_locks_after_fork() {
    new (&g_rec_lock) std::mutex();
    for (DrvLock *l = g_all_locks; l != nullptr; l = l->pt_next_all) {
        l->state.store(0, std::memory_order_relaxed);
        l->pt_owner.store(nullptr, std::memory_order_relaxed);
        l->pt_last = nullptr;
        l->ui4_streak = 0;
    }
}

}  // namespace tvmw::os
