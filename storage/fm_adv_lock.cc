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
//
// Each lock counts for the thread that took it, whichever handle it was
// taken through and whichever thread lets it go: that is the thread a
// request that waits for it waits for, in the check that keeps circles of
// waits out. A request waits only for what blocks it under the lock's own
// rule: a write for every holder, a read for the write holders alone (reads
// come in while writers wait). A woken request waits for nobody until its
// next try fails and it waits again, checked again.
#include <condition_variable>
#include <mutex>
#include <new>

#include "os/os_seams.h"
#include "os/rwl_lib.h"
#include "storage/fm_internal.h"
#include "util/never_destroyed.h"
#include "x_rwl.h"

namespace tvmw::fm {
namespace {

namespace seam = tvmw::os::seam;

// A request between its tries: which thread waits for which entry's lock.
struct Waiting {
    uint64_t ui8_thread;
    const FM_XENTRY_T *pt_xent;  // null while woken, until it waits again
    bool b_write;
    // While woken, another request's check passed it by as waiting for
    // nobody: its next wait is checked again (a circle through it may have
    // formed meanwhile). A wait that nobody passed by needs no second
    // check: every circle through it would have been walked through it.
    bool b_passed;
    Waiting *pt_next;
    // The last circle check that reached the thread, and the next thread
    // that check still has to follow.
    uint64_t ui8_mark;
    Waiting *pt_todo;
};

// Holders are listed by their entry and requests by their thread, each in
// one of a few lists: a check reads only the lists of what it follows.
constexpr size_t kLists = 64;

size_t list_of(const FM_XENTRY_T *e) { return (reinterpret_cast<uintptr_t>(e) >> 4) % kLists; }
size_t list_of(uint64_t ui8_thread) { return static_cast<size_t>(ui8_thread % kLists); }

struct AdvState {
    std::mutex m;
    std::condition_variable cv;
    // The handles that hold locks (count above 0), by their entry.
    FM_FILE_DESC_T *apt_holders[kLists] = {};
    // The requests that wait, by their thread: a wait that would close a
    // circle of waits answers busy instead.
    Waiting *apt_waiting[kLists] = {};
    // The mark of the last circle check.
    uint64_t ui8_mark = 0;
};
// Never destroyed: at the process's exit a request may still wait on it, and
// destroying a condition variable waits for its waiters.
AdvState &adv() {
    static util::NeverDestroyed<AdvState> s;
    return *s;
}

thread_local CallbackFrame *t_frames = nullptr;

void link_holder(AdvState &s, FM_FILE_DESC_T *d) {
    FM_FILE_DESC_T *&head = s.apt_holders[list_of(d->pt_xent)];
    d->pt_lock_prev = nullptr;
    d->pt_lock_next = head;
    if (head != nullptr) head->pt_lock_prev = d;
    head = d;
}

void unlink_holder(AdvState &s, FM_FILE_DESC_T *d) {
    if (d->pt_lock_prev != nullptr) {
        d->pt_lock_prev->pt_lock_next = d->pt_lock_next;
    } else {
        s.apt_holders[list_of(d->pt_xent)] = d->pt_lock_next;
    }
    if (d->pt_lock_next != nullptr) d->pt_lock_next->pt_lock_prev = d->pt_lock_prev;
    d->pt_lock_next = d->pt_lock_prev = nullptr;
}

// Notes one more lock taken through d by the thread me; false when no
// memory is left for a new run.
bool push_grant(FM_FILE_DESC_T *d, uint64_t me, bool write) {
    AdvGrants *top = d->pt_grants;
    if (top != nullptr && top->ui8_thread == me && top->b_write == write) {
        ++top->ui4_count;  // below the lock's own count limit, which is 16 bits
        return true;
    }
    void *mem = d->t_first_grants.ui4_count == 0 ? &d->t_first_grants : x_mem_alloc(sizeof(AdvGrants));
    if (mem == nullptr) return false;
    d->pt_grants = new (mem) AdvGrants{me, 1, write, top};
    return true;
}

// Takes one lock off the run g of d's stack.
void drop_grant(FM_FILE_DESC_T *d, AdvGrants *g) {
    if (--g->ui4_count > 0) return;
    AdvGrants **pp = &d->pt_grants;
    while (*pp != g) pp = &(*pp)->pt_below;
    *pp = g->pt_below;
    if (g == &d->t_first_grants) {
        g->pt_below = nullptr;
    } else {
        x_mem_free(g);
    }
}

bool took_through(const FM_FILE_DESC_T *h, uint64_t ui8_thread) {
    for (const AdvGrants *g = h->pt_grants; g != nullptr; g = g->pt_below) {
        if (g->ui8_thread == ui8_thread) return true;
    }
    return false;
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
        for (const FM_FILE_DESC_T *h = s.apt_holders[list_of(e)]; h != nullptr; h = h->pt_lock_next) {
            if (h->pt_xent == e && (h == closing || took_through(h, closer))) return true;
        }
    }
    return false;
}

Waiting *waiting_of(const AdvState &s, uint64_t ui8_thread) {
    for (Waiting *w = s.apt_waiting[list_of(ui8_thread)]; w != nullptr; w = w->pt_next) {
        if (w->ui8_thread == ui8_thread) return w;
    }
    return nullptr;
}

// One step of a circle check (mark): the threads whose locks on e block a
// request of e (write: every holder; read: the write holders). True when
// one of them is me; every other that waits, not reached before, is queued
// on todo. Each entry's holders are read once per check for each kind.
bool follow_holders(const AdvState &s, const FM_XENTRY_T *e, bool write, uint64_t me, uint64_t mark, Waiting **todo) {
    for (FM_FILE_DESC_T *h = s.apt_holders[list_of(e)]; h != nullptr; h = h->pt_lock_next) {
        if (h->pt_xent != e) continue;
        if (h->ui8_adv_mark == mark || (!write && h->ui8_adv_mark_w == mark)) return false;  // followed already
        (write ? h->ui8_adv_mark : h->ui8_adv_mark_w) = mark;
        for (const AdvGrants *g = h->pt_grants; g != nullptr; g = g->pt_below) {
            if (!write && !g->b_write) continue;  // a read lets a read in
            if (g->ui8_thread == me) return true;
            Waiting *w = waiting_of(s, g->ui8_thread);
            if (w != nullptr && w->pt_xent == nullptr) w->b_passed = true;
            if (w != nullptr && w->pt_xent != nullptr && w->ui8_mark != mark) {
                w->ui8_mark = mark;
                w->pt_todo = *todo;
                *todo = w;
            }
        }
    }
    return false;
}

// Under the mutex: true when a thread whose lock blocks my request of e is
// me, or waits (through a chain of such threads, of any length) for a lock
// that I took: waiting for e would wait for my own wait. A lock counts for
// the thread that took it, whichever handle it was taken through. Each
// waiting thread is followed once and each entry's holders read once per
// kind, however many paths lead to them.
bool closes_circle(AdvState &s, const FM_XENTRY_T *e, bool write, uint64_t me) {
    const uint64_t mark = ++s.ui8_mark;
    Waiting *todo = nullptr;
    for (;;) {
        if (follow_holders(s, e, write, me, mark, &todo)) return true;
        if (todo == nullptr) return false;
        seam::count(seam::Count::kAdvLockVisit);
        e = todo->pt_xent;
        write = todo->b_write;
        todo = todo->pt_todo;
    }
}

// Under the mutex: wakes every request. Each waits for nobody until its
// next try fails: a woken request may be granted, and until it tries again
// no other request's check counts it as waiting.
void wake_all(AdvState &s) {
    for (Waiting *head : s.apt_waiting) {
        for (Waiting *w = head; w != nullptr; w = w->pt_next) w->pt_xent = nullptr;
    }
    s.cv.notify_all();
}

// Under the mutex: why the handle may take no lock now, or FMR_OK.
int32_t gone(const FM_FILE_DESC_T *d) {
    if (d->ui4_flags.load() & kObjClosing) return FMR_HANDLE;  // closed or freed
    if ((d->ui4_flags.load() & kObjDraining) || d->pt_xent == nullptr) return FMR_INVAL;
    return FMR_OK;
}

// A request that waits, listed from its first wait until it returns; it
// counts as waiting from each failed try until it is woken.
class WaitNote {
public:
    WaitNote(AdvState &s, std::unique_lock<std::mutex> &lock) : s_(s), lock_(lock) {}
    ~WaitNote() {
        if (!listed_) return;
        // Under the mutex, which a request cancelled in its wait no longer
        // holds here (it has its handle back: the object lock before the
        // mutex, as a close takes them).
        if (!lock_.owns_lock()) lock_.lock();
        Waiting **pp = &s_.apt_waiting[list_of(w_.ui8_thread)];
        while (*pp != &w_) pp = &(*pp)->pt_next;
        *pp = w_.pt_next;
    }
    WaitNote(const WaitNote &) = delete;
    WaitNote &operator=(const WaitNote &) = delete;
    void list(uint64_t ui8_thread, const FM_XENTRY_T *e, bool write) {
        if (listed_) {
            w_.pt_xent = e;  // waits again
            w_.b_write = write;
            w_.b_passed = false;
            return;
        }
        w_ = Waiting{ui8_thread, e, write, false, nullptr, 0, nullptr};
        Waiting *&head = s_.apt_waiting[list_of(ui8_thread)];
        w_.pt_next = head;
        head = &w_;
        listed_ = true;
    }
    bool listed() const { return listed_; }
    bool passed() const { return w_.b_passed; }

private:
    AdvState &s_;
    std::unique_lock<std::mutex> &lock_;
    Waiting w_{};
    bool listed_ = false;
};

}  // namespace

CallbackFrame::CallbackFrame(FM_FILE_DESC_T *d) : pt_desc(d), pt_outer(t_frames) { t_frames = this; }

CallbackFrame::~CallbackFrame() { t_frames = pt_outer; }

int32_t adv_lock(FM_FILE_DESC_T *d, uint32_t flags) {
    const bool write = (flags & FM_LOCK_WRITE) != 0;
    const uint64_t me = tvmw::os::rwl::holder_id();
    AdvState &s = adv();
    std::unique_lock<std::mutex> lock(s.m);
    WaitNote note(s, lock);
    for (;;) {
        if (int32_t rc = gone(d); rc != FMR_OK) return rc;
        FM_XENTRY_T *e = d->pt_xent;
        int32_t rc =
            write ? rwl_write_lock(e->h_rw_lock, RWL_OPTION_NOWAIT) : rwl_read_lock(e->h_rw_lock, RWL_OPTION_NOWAIT);
        if (rc == RWLR_OK) {
            if (!push_grant(d, me, write)) {
                // Given back at once: no other try ran meanwhile (they all
                // run under the mutex), so nobody waits for it.
                (void)tvmw::os::rwl::release_hold_of(e->h_rw_lock, me, write);  // the hold just taken
                return FMR_CORE;
            }
            if (d->ui4_lock_cnt++ == 0) link_holder(s, d);
            return FMR_OK;
        }
        if (rc != RWLR_WOULD_BLOCK) return FMR_LOCK_FAIL;
        if (flags & FM_LOCK_NO_WAIT) return FMR_WOULD_BLOCK;
        const bool first_wait = !note.listed();
        if (first_wait) {
            // Waiting would wait for the very call this one runs in: one
            // that holds the handle (the request's own caller), or an entry
            // (a copy's question: the holder may wait for that entry).
            if (d->ui2_depth > 1 || thread_holds_entries()) return FMR_BUSY;
        }
        // Nor may it wait for a lock its own thread took (a read lock asked
        // again as a write lock), or close a circle: two threads, each
        // holding one file's lock and asking for the other's. Only a request
        // that begins to wait, or waits again after a failed try, can close
        // one (a woken or granted request waits for nobody): each checks
        // before it waits, a request that waits again only when a check
        // passed it by meanwhile, so the waits never hold a circle.
        if ((first_wait || note.passed()) && closes_circle(s, e, write, me)) return FMR_BUSY;
        note.list(me, e, write);
        if (first_wait) seam::count(seam::Count::kAdvLockWait);
        // Nor for a close that waits for this thread's callback (which may
        // begin while the request waits).
        if (waits_for_own_closer(s, e)) return FMR_BUSY;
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
            s.cv.wait(lock);
        }
        seam::run(seam::Hook::kAdvLockRetry);
        lock.lock();
    }
}

int32_t adv_unlock(FM_FILE_DESC_T *d) {
    AdvState &s = adv();
    std::lock_guard<std::mutex> guard(s.m);
    if (d->pt_grants == nullptr) return FMR_OK;
    // The caller's own last lock through the handle, else the handle's last
    // one: any thread may make the call on a shared handle. Let go on its
    // taker's behalf: a release by a thread that holds nothing would stop
    // the set.
    const uint64_t me = tvmw::os::rwl::holder_id();
    AdvGrants *g = d->pt_grants;
    for (AdvGrants *x = g; x != nullptr; x = x->pt_below) {
        if (x->ui8_thread == me) {
            g = x;
            break;
        }
    }
    if (tvmw::os::rwl::release_hold_of(d->pt_xent->h_rw_lock, g->ui8_thread, g->b_write) != RWLR_OK) {
        return FMR_LOCK_FAIL;
    }
    drop_grant(d, g);
    if (--d->ui4_lock_cnt == 0) unlink_holder(s, d);
    wake_all(s);
    return FMR_OK;
}

void release_advisory_locks(FM_FILE_DESC_T *d) {
    AdvState &s = adv();
    std::lock_guard<std::mutex> guard(s.m);
    if (d->pt_grants != nullptr) {
        // A handle counts locks only while it has its entry: its close lets
        // them go here before it lets the entry go. The last taken go first.
        FM_XENTRY_T *e = d->pt_xent;
        while (AdvGrants *g = d->pt_grants) {
            (void)tvmw::os::rwl::release_hold_of(e->h_rw_lock, g->ui8_thread, g->b_write);  // a hold we noted
            drop_grant(d, g);
        }
        d->ui4_lock_cnt = 0;
        unlink_holder(s, d);
    }
    // Also for a handle without locks: a request waiting through it learns
    // that it is gone.
    wake_all(s);
}

void adv_close_waits(FM_FILE_DESC_T *d, bool waiting) {
    AdvState &s = adv();
    std::lock_guard<std::mutex> guard(s.m);
    d->ui8_drain_closer = waiting ? tvmw::os::rwl::holder_id() : 0;
    if (waiting) wake_all(s);
}

}  // namespace tvmw::fm
