// Advisory locks of x_fm_lock: the entry's read/write lock, taken through a
// file handle and counted on it, so that whoever frees the handle lets them
// go on its takers' behalf.
//
// A request that must wait holds neither the handle's object lock nor
// anything that keeps the handle's locks: it tries the entry's lock without
// waiting and, between tries, sleeps on one condition variable with the
// handle unlocked. Everything that may let it through or end its wait wakes
// it: a lock let go, a handle freed (its close, an unmount, a free from
// outside), a close that begins to wait for callbacks. The counts of every
// handle change under the same mutex as the tries, so a handle freed while a
// request waits lets its locks go at once, and the request, on waking, finds
// its handle gone and answers so.
#include <condition_variable>
#include <mutex>

#include "os/rwl_lib.h"
#include "storage/fm_internal.h"
#include "util/never_destroyed.h"
#include "x_rwl.h"

namespace tvmw::fm {
namespace {

// Never destroyed: at the process's exit a request may still wait on it, and
// destroying a condition variable waits for its waiters.
// A request between its tries: which thread waits for which entry's lock.
struct Waiting {
    uint64_t ui8_thread;
    const FM_XENTRY_T *pt_xent;
    Waiting *pt_next;
};

struct AdvState {
    std::mutex m;
    std::condition_variable cv;
    // The handles that hold locks (count above 0): whose locks a close
    // waiting for callbacks holds.
    FM_FILE_DESC_T *pt_holders = nullptr;
    // The requests that wait: a wait that would close a circle of waits
    // answers busy instead.
    Waiting *pt_waiting = nullptr;
};
AdvState &adv() {
    static util::NeverDestroyed<AdvState> s;
    return *s;
}

thread_local CallbackFrame *t_frames = nullptr;

void link_holder(AdvState &s, FM_FILE_DESC_T *d) {
    d->pt_lock_prev = nullptr;
    d->pt_lock_next = s.pt_holders;
    if (s.pt_holders != nullptr) s.pt_holders->pt_lock_prev = d;
    s.pt_holders = d;
}

void unlink_holder(AdvState &s, FM_FILE_DESC_T *d) {
    if (d->pt_lock_prev != nullptr) {
        d->pt_lock_prev->pt_lock_next = d->pt_lock_next;
    } else {
        s.pt_holders = d->pt_lock_next;
    }
    if (d->pt_lock_next != nullptr) d->pt_lock_next->pt_lock_prev = d->pt_lock_prev;
    d->pt_lock_next = d->pt_lock_prev = nullptr;
}

// Under the mutex: true when waiting for e's lock would wait for good: a
// close waits for a callback this thread runs, and the lock is held through
// that close's handle or by the closing thread; neither lets go before the
// close returns.
bool waits_for_own_closer(const AdvState &s, const FM_XENTRY_T *e) {
    for (const CallbackFrame *f = t_frames; f != nullptr; f = f->pt_outer) {
        const FM_FILE_DESC_T *closing = f->pt_desc;
        const uint64_t closer = closing->ui8_drain_closer;
        if (closer == 0) continue;
        for (const FM_FILE_DESC_T *h = s.pt_holders; h != nullptr; h = h->pt_lock_next) {
            if (h->pt_xent == e && (h == closing || h->ui8_lock_holder == closer)) return true;
        }
    }
    return false;
}

// Under the mutex: true when a thread that took e's lock is me, or waits
// (through a chain of such threads, at most depth long) for a lock that I
// took: waiting for e would wait for my own wait. The thread that took a
// handle's locks last stands for them all.
// How many threads a circle of waits may pass through and still be found.
constexpr int kMaxChain = 16;

bool waits_for_me(const AdvState &s, const FM_XENTRY_T *e, uint64_t me, int depth) {
    if (depth == 0) return false;
    for (const FM_FILE_DESC_T *h = s.pt_holders; h != nullptr; h = h->pt_lock_next) {
        if (h->pt_xent != e) continue;
        if (h->ui8_lock_holder == me) return true;
        for (const Waiting *w = s.pt_waiting; w != nullptr; w = w->pt_next) {
            if (w->ui8_thread == h->ui8_lock_holder && waits_for_me(s, w->pt_xent, me, depth - 1)) return true;
        }
    }
    return false;
}

// Under the mutex: why the handle may take no lock now, or FMR_OK.
int32_t gone(const FM_FILE_DESC_T *d) {
    if (d->ui4_flags.load() & kObjClosing) return FMR_HANDLE;  // closed or freed
    if ((d->ui4_flags.load() & kObjDraining) || d->pt_xent == nullptr) return FMR_INVAL;
    return FMR_OK;
}

}  // namespace

CallbackFrame::CallbackFrame(FM_FILE_DESC_T *d) : pt_desc(d), pt_outer(t_frames) { t_frames = this; }

CallbackFrame::~CallbackFrame() { t_frames = pt_outer; }

int32_t adv_lock(FM_FILE_DESC_T *d, uint32_t flags) {
    const bool write = (flags & FM_LOCK_WRITE) != 0;
    AdvState &s = adv();
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        if (int32_t rc = gone(d); rc != FMR_OK) return rc;
        FM_XENTRY_T *e = d->pt_xent;
        int32_t rc =
            write ? rwl_write_lock(e->h_rw_lock, RWL_OPTION_NOWAIT) : rwl_read_lock(e->h_rw_lock, RWL_OPTION_NOWAIT);
        if (rc == RWLR_OK) {
            if (d->ui4_lock_cnt++ == 0) link_holder(s, d);
            d->ui8_lock_holder = tvmw::os::rwl::holder_id();
            return FMR_OK;
        }
        if (rc != RWLR_WOULD_BLOCK) return FMR_LOCK_FAIL;
        if (flags & FM_LOCK_NO_WAIT) return FMR_WOULD_BLOCK;
        // Waiting would wait for the very call this one runs in: one that
        // holds the handle (the request's own caller), an entry (a copy's
        // question: the holder may wait for that entry), or a close that
        // waits for this thread's callback.
        if (d->ui2_depth > 1 || thread_holds_entries() || waits_for_own_closer(s, e)) return FMR_BUSY;
        // Nor may it wait for a lock its own thread took (a read lock asked
        // again as a write lock), or close a circle: two threads, each
        // holding one file's lock and asking for the other's.
        const uint64_t me = tvmw::os::rwl::holder_id();
        if (waits_for_me(s, e, me, kMaxChain)) return FMR_BUSY;
        {
            obj_unlock(d);
            // Taken back however the wait ends (a client's thread cancelled
            // in it unwinds, and the caller's scope unlocks the handle): the
            // object lock before the mutex, as a close takes them.
            struct Relock {
                FM_FILE_DESC_T *d;
                std::unique_lock<std::mutex> &lock;
                ~Relock() {
                    if (lock.owns_lock()) lock.unlock();
                    obj_relock(d);
                }
            } relock{d, lock};
            // Listed while it waits, and taken off however the wait ends.
            struct Listed {
                AdvState &s;
                Waiting w;
                Listed(AdvState &st, uint64_t t, const FM_XENTRY_T *x) : s(st), w{t, x, st.pt_waiting} {
                    s.pt_waiting = &w;
                }
                ~Listed() {
                    // Under the mutex (a cancelled wait takes it back too), before
                    // the handle is locked again.
                    Waiting **pp = &s.pt_waiting;
                    while (*pp != &w) pp = &(*pp)->pt_next;
                    *pp = w.pt_next;
                }
            } listed{s, me, e};
            s.cv.wait(lock);
        }
        lock.lock();
    }
}

int32_t adv_unlock(FM_FILE_DESC_T *d) {
    AdvState &s = adv();
    std::lock_guard<std::mutex> guard(s.m);
    if (d->ui4_lock_cnt == 0) return FMR_OK;
    // Let go on its taker's behalf: any thread may make the call on a shared
    // handle, and a release by a thread that holds nothing would stop the
    // set.
    if (tvmw::os::rwl::release_lock_of(d->pt_xent->h_rw_lock, d->ui8_lock_holder) != RWLR_OK) return FMR_LOCK_FAIL;
    if (--d->ui4_lock_cnt == 0) unlink_holder(s, d);
    s.cv.notify_all();
    return FMR_OK;
}

void release_advisory_locks(FM_FILE_DESC_T *d) {
    AdvState &s = adv();
    std::lock_guard<std::mutex> guard(s.m);
    if (d->ui4_lock_cnt > 0) {
        // A handle counts locks only while it has its entry: its close lets
        // them go here before it lets the entry go.
        FM_XENTRY_T *e = d->pt_xent;
        for (; d->ui4_lock_cnt > 0; --d->ui4_lock_cnt) {
            (void)tvmw::os::rwl::release_lock_of(e->h_rw_lock, d->ui8_lock_holder);  // a hold we counted
        }
        unlink_holder(s, d);
    }
    // Also for a handle without locks: a request waiting through it learns
    // that it is gone.
    s.cv.notify_all();
}

void adv_close_waits(FM_FILE_DESC_T *d, bool waiting) {
    AdvState &s = adv();
    std::lock_guard<std::mutex> guard(s.m);
    d->ui8_drain_closer = waiting ? tvmw::os::rwl::holder_id() : 0;
    if (waiting) s.cv.notify_all();
}

}  // namespace tvmw::fm
