// Semaphores of the OS layer: binary, recursive mutex and counting, known by
// handles of types 129-131.
//
// A lock or unlock touches the semaphore's own state only: its handle
// resolves without a lock, a pin (os_internal.h) keeps the record allocated
// while the call uses it, and the tokens live in the record's driver
// semaphore, whose value is the number of free tokens of every type (a
// binary semaphore's two unlocks in a row leave two). A free token is taken
// with one atomic instruction; a thread finding none blocks on the driver
// semaphore, counted in the record's waiting number. A mutex adds its owner
// and nesting: the owner word is the identity of the holding thread (one
// that no later thread gets again), which only that thread writes while it
// holds the token, so a thread finding itself there owns the mutex; the
// nesting count is the owner's alone. A thread that ends holding a mutex
// leaves it held.
//
// Deleting marks the record (lockers then answer -9, unlockers find nothing
// to release), wakes every waiter at once (each answers -9) and waits until
// none is left in the driver semaphore; then the delete's own free of the
// handle (no other free of the value gets through) detaches the
// record and waits, once, until no other thread holds a pin on the handle
// (a thread that resolved it before the detach may still try or give a
// token on the driver semaphore), and only then destroys the driver
// semaphore and frees the record.
#include <atomic>
#include <climits>
#include <mutex>
#include <new>
#include <cstdint>

#include "os/os_internal.h"
#include "os/os_seams.h"

namespace tvmw::os {
namespace {

constexpr uint8_t kSemaLive = 0x00;
constexpr uint8_t kSemaDeleted = 0xCE;

// Owner word of a mutex: the holder's thread identity, 0 when free, or this
// value for a mutex created taken, which any one thread may unlock. One
// word of the processor: on the set's 32 bits a wider one would cost an
// exclusive load and store for each lock and unlock.
constexpr uintptr_t kOwnerNone = 0;
constexpr uintptr_t kOwnerAnyone = ~uintptr_t{0};

// The calling thread's identity, kept at hand for the owner checks. Not its
// POSIX id: the C library gives a new thread the id of one that ended at
// once, and a thread ending while it holds a mutex would hand the mutex on
// to it. thread_uid() counts threads from 1, folded here between
// kOwnerNone and kOwnerAnyone: on 32 bits a value comes back only after
// 2^32 - 2 threads.
thread_local uintptr_t tl_self [[gnu::tls_model("initial-exec")]] = 0;
inline uintptr_t self_id() {
    uintptr_t id = tl_self;
    if (id == 0) id = tl_self = static_cast<uintptr_t>((thread_uid() - 1) % (uint64_t{UINTPTR_MAX} - 1) + 1);
    return id;
}

// One cache line, its own: threads on different semaphores share nothing.
struct alignas(64) SemaRec {
    DrvSemPlace t_drv;  // the driver semaphore's place: the free tokens
    std::atomic<uint8_t> ui1_state;
    uint8_t ui1_type;                 // SEMA_TYPE_*, fixed
    std::atomic<bool> b_freeable;     // the delete is past its waiters: the handle's free may end it
    std::atomic<int32_t> i4_waiting;  // threads blocking (or about to) on the driver semaphore
    std::atomic<void *> pv_drv;       // the driver semaphore, fixed
    std::atomic<uintptr_t> t_owner;   // mutex: kOwner* or the holder's identity
    int32_t i4_nesting;               // mutex: times held by the owner (the owner's only)
    void *pv_block;                   // the allocation the record lies in
    // Every record, for a forked child (under g_all_lock).
    SemaRec *pt_prev_all;
    SemaRec *pt_next_all;
};
static_assert(sizeof(SemaRec) == 64, "a semaphore is one cache line");

std::mutex g_all_lock;
SemaRec *g_all = nullptr;  // under g_all_lock

// Records come from the default allocator, which promises less alignment
// than a cache line: each takes a block with room to align it.
SemaRec *rec_alloc() {
    void *pv = x_mem_calloc(1, sizeof(SemaRec) + alignof(SemaRec) - 1);
    if (pv == nullptr) return nullptr;
    uintptr_t at = (reinterpret_cast<uintptr_t>(pv) + alignof(SemaRec) - 1) & ~(uintptr_t{alignof(SemaRec)} - 1);
    SemaRec *rec = new (reinterpret_cast<void *>(at)) SemaRec{};
    rec->pv_block = pv;
    std::lock_guard<std::mutex> guard(g_all_lock);
    rec->pt_next_all = g_all;
    if (g_all != nullptr) g_all->pt_prev_all = rec;
    g_all = rec;
    return rec;
}

void rec_free(SemaRec *rec) {
    {
        std::lock_guard<std::mutex> guard(g_all_lock);
        if (rec->pt_prev_all != nullptr) {
            rec->pt_prev_all->pt_next_all = rec->pt_next_all;
        } else {
            g_all = rec->pt_next_all;
        }
        if (rec->pt_next_all != nullptr) rec->pt_next_all->pt_prev_all = rec->pt_prev_all;
    }
    void *pv = rec->pv_block;
    rec->~SemaRec();
    x_mem_free(pv);
}

std::atomic<bool> g_sema_ready{false};

HANDLE_TYPE_T type_of(SEMA_TYPE_T e_type) {
    return static_cast<HANDLE_TYPE_T>(HT_OS_BIN_SEMA + (e_type - SEMA_TYPE_BINARY));
}

int32_t sema_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    SemaRec *rec = static_cast<SemaRec *>(pv_obj);
    // A live semaphore cannot be freed from outside, nor one whose delete
    // still waits for its waiters to leave; only the delete's own free lets
    // the record go (a free of the value from elsewhere is refused, or the
    // delete would free the value's next owner).
    if (rec == nullptr || rec->ui1_state.load(std::memory_order_acquire) != kSemaDeleted ||
        !rec->b_freeable.load(std::memory_order_acquire) || !freeing_record(rec)) {
        return 0;
    }
    handle_detach_obj(h);
    // A thread that resolved the handle before the detach may still read the
    // record's state, or try or give a token on the driver semaphore (a
    // locker or unlocker that read the mark just before the delete set it):
    // both stay until it lets go. One scan covers the record and its driver
    // semaphore.
    wait_unpinned(h);
    void *drv = rec->pv_drv.exchange(nullptr, std::memory_order_acq_rel);
    if (drv != nullptr) drv_sema_fini_in(drv);
    rec_free(rec);
    return 1;
}

// Resolves h to a semaphore's record; -14 for anything else. The caller
// pins h first.
int32_t sema_resolve(HANDLE_T h, SemaRec **pp_rec) {
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    if (handle_get_type_obj(h, &type, &obj) != HR_OK || obj == nullptr || type < HT_OS_BIN_SEMA ||
        type > HT_OS_CNT_SEMA) {
        return OSR_INV_HANDLE;
    }
    *pp_rec = static_cast<SemaRec *>(obj);
    return OSR_OK;
}

bool deleted(const SemaRec *rec) { return rec->ui1_state.load(std::memory_order_acquire) == kSemaDeleted; }

// The driver semaphore's token taken without waiting, and given back, as
// x_os_drv_sema_lock (no wait) and x_os_drv_sema_unlock answer, inline.
int32_t token_try(void *drv) {
    if (drv == nullptr) return OSR_TOO_BIG;
    return drv_sema_take(static_cast<DrvSem *>(drv), false) ? OSR_OK : OSR_WOULD_BLOCK;
}
int32_t token_give(void *drv) { return drv == nullptr ? OSR_TOO_BIG : drv_sema_give(static_cast<DrvSem *>(drv)); }

void took_token(SemaRec *rec) {
    if (rec->ui1_type == SEMA_TYPE_MUTEX) {
        rec->i4_nesting = 1;
        rec->t_owner.store(self_id(), std::memory_order_relaxed);
    }
}

// Blocks the caller on rec's driver semaphore (ui4_ms: kWaitForever or a
// time-out) after the token it wanted was found taken.
[[gnu::noinline]] int32_t sema_wait(SemaRec *rec, uint32_t ui4_ms) {
    // Counted before the mark is read again: a delete either finds this
    // waiter counted and posts for it, or this thread sees the mark.
    rec->i4_waiting.fetch_add(1, std::memory_order_seq_cst);
    int32_t r = OSR_DELETED;
    if (!deleted(rec)) {
        void *drv = rec->pv_drv.load(std::memory_order_relaxed);
        // A holder that is about to unlock is waited for without a trip
        // through the kernel on either side.
        r = drv_sema_spin(drv);
        if (r != OSR_OK) {
            r = ui4_ms == kWaitForever ? x_os_drv_sema_lock(drv, X_OS_DRV_SEMA_WAIT)
                                       : x_os_drv_sema_lock_timeout(drv, ui4_ms);
        }
        // A token taken after the delete's mark is one of the delete's own
        // wake-ups (or lost with the semaphore anyway).
        if (deleted(rec)) {
            r = OSR_DELETED;
        } else if (r == OSR_OK) {
            took_token(rec);
        }
    }
    rec->i4_waiting.fetch_sub(1, std::memory_order_release);
    return r;
}

// Lock of a resolved, pinned record. ui4_ms 0 tries once and answers r_busy
// when taken.
int32_t sema_lock(SemaRec *rec, uint32_t ui4_ms, int32_t r_busy) {
    if (deleted(rec)) return OSR_DELETED;
    if (rec->ui1_type == SEMA_TYPE_MUTEX && rec->t_owner.load(std::memory_order_relaxed) == self_id()) {
        if (rec->i4_nesting == INT32_MAX) return OSR_FAIL;
        ++rec->i4_nesting;
        return OSR_OK;
    }
    void *drv = rec->pv_drv.load(std::memory_order_relaxed);
    int32_t r = token_try(drv);
    if (r == OSR_OK) {
        // Once the mark is set, the tokens are the delete's wake-ups of the
        // waiters: this one goes back to them, and the lock comes after the
        // delete.
        if (deleted(rec)) {
            (void)token_give(drv);  // it was taken just above: there is room for it
            return OSR_DELETED;
        }
        took_token(rec);
        return OSR_OK;
    }
    if (r != OSR_WOULD_BLOCK) return r;
    if (ui4_ms == 0) return r_busy;
    return sema_wait(rec, ui4_ms);
}

int32_t sema_lock_common(HANDLE_T h, uint32_t ui4_ms, int32_t r_busy) {
    if (!sema_lib_ready()) return OSR_NOT_INIT;
    HandlePin pin(h);
    SemaRec *rec;
    int32_t r = sema_resolve(h, &rec);
    if (r != OSR_OK) return r;
    seam::run(seam::Hook::kSemaResolved);
    return sema_lock(rec, ui4_ms, r_busy);
}

int32_t sema_unlock(SemaRec *rec) {
    // Its waiters are already woken and the driver semaphore is on its way
    // out: the holder's late unlock has nothing left to release.
    if (deleted(rec)) return OSR_OK;
    void *drv = rec->pv_drv.load(std::memory_order_relaxed);
    switch (rec->ui1_type) {
    case SEMA_TYPE_MUTEX: {
        uintptr_t owner = rec->t_owner.load(std::memory_order_relaxed);
        if (owner == self_id()) {
            if (rec->i4_nesting > 1) {
                --rec->i4_nesting;
                return OSR_OK;
            }
            rec->i4_nesting = 0;
            rec->t_owner.store(kOwnerNone, std::memory_order_relaxed);
            return token_give(drv);
        }
        // Held by another thread, or free (a post would let two lockers in
        // at once); only a mutex created taken is released by anyone, once.
        if (owner != kOwnerAnyone ||
            !rec->t_owner.compare_exchange_strong(owner, kOwnerNone, std::memory_order_relaxed)) {
            return OSR_FAIL;
        }
        return token_give(drv);
    }
    case SEMA_TYPE_COUNTING:
        if (drv_sema_full(drv)) return OSR_FAIL;
        return token_give(drv);
    default: return token_give(drv);
    }
}

int32_t sema_delete_common(HANDLE_T h) {
    if (!sema_lib_ready()) return OSR_NOT_INIT;
    SemaRec *rec;
    {
        HandlePin pin(h);
        int32_t r = sema_resolve(h, &rec);
        if (r != OSR_OK) return r;
        uint8_t live = kSemaLive;
        if (!rec->ui1_state.compare_exchange_strong(live, kSemaDeleted, std::memory_order_seq_cst)) {
            return OSR_DELETED;
        }
        // Only this thread goes on with the delete, and the record stays
        // until it frees the handle: the pin is no longer needed.
    }
    // One post per blocked thread: each wakes, finds the mark and answers
    // -9; a thread still on its way into the wait finds its post there when
    // it arrives. A post taken by a timed-out waiter's last try is made good
    // below, so the posts never run short of the waiters.
    void *drv = rec->pv_drv.load(std::memory_order_relaxed);
    for (int32_t i = rec->i4_waiting.load(std::memory_order_seq_cst); i > 0; --i) x_os_drv_sema_unlock(drv);
    // A locker that counts itself after this sees the mark and leaves
    // without waiting; pinned threads that have not counted themselves are
    // waited for by the handle's free, before the driver semaphore goes.
    while (rec->i4_waiting.load(std::memory_order_acquire) != 0) {
        if (drv_sema_value(drv) == 0) x_os_drv_sema_unlock(drv);
        drv_poll_pause();
    }
    rec->b_freeable.store(true, std::memory_order_release);
    return handle_result(handle_free_record(h, rec));
}

}  // namespace

bool sema_lib_ready() { return g_sema_ready.load(std::memory_order_acquire); }
// In a child made by fork() only the forking thread lives on: the threads
// that waited are gone, and so are the holders of mutexes other than its
// own (also one caught between taking the token and writing its id, or
// between clearing its id and giving the token back): those mutexes are
// free. A mutex made taken keeps waiting for anyone's unlock, and binary and
// counting semaphores keep their tokens.
void sema_after_fork() {
    new (&g_all_lock) std::mutex();
    const uintptr_t me = self_id();
    for (SemaRec *rec = g_all; rec != nullptr; rec = rec->pt_next_all) {
        rec->i4_waiting.store(0, std::memory_order_relaxed);
        const uintptr_t owner = rec->t_owner.load(std::memory_order_relaxed);
        if (rec->ui1_type != SEMA_TYPE_MUTEX || deleted(rec) || owner == me || owner == kOwnerAnyone) continue;
        rec->t_owner.store(kOwnerNone, std::memory_order_relaxed);
        rec->i4_nesting = 0;
        (void)drv_sema_init_in(&rec->t_drv, 1);
    }
}
void sema_lib_on() { g_sema_ready.store(true, std::memory_order_release); }
void sema_lib_off() { g_sema_ready.store(false, std::memory_order_release); }

int32_t sema_autofree(HANDLE_T h_handle, HANDLE_TYPE_T) {
    int32_t r = x_sema_delete(h_handle);
    return r == OSR_OK ? OSR_OK : r == OSR_INV_HANDLE ? OSR_INV_ARG : OSR_NOT_INIT;
}

}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" {

int32_t x_sema_create(HANDLE_T *ph_sema, SEMA_TYPE_T e_type, int32_t i4_init) {
    if (!sema_lib_ready()) return OSR_NOT_INIT;
    if (ph_sema == nullptr || e_type < SEMA_TYPE_BINARY || e_type > SEMA_TYPE_COUNTING) {
        return OSR_INV_ARG;
    }
    if (e_type != SEMA_TYPE_COUNTING ? (i4_init != 0 && i4_init != 1) : i4_init < 0) {
        return OSR_INV_ARG;
    }
    SemaRec *rec = rec_alloc();
    if (rec == nullptr) return OSR_NO_MEM;
    rec->ui1_state.store(kSemaLive, std::memory_order_relaxed);
    rec->ui1_type = static_cast<uint8_t>(e_type);
    // A mutex created taken has no owner: any thread may unlock it once.
    if (e_type == SEMA_TYPE_MUTEX && i4_init == 0) rec->t_owner.store(kOwnerAnyone, std::memory_order_relaxed);
    void *drv = drv_sema_init_in(&rec->t_drv, static_cast<uint32_t>(i4_init));
    if (drv == nullptr) {
        rec_free(rec);
        return OSR_FAIL;
    }
    rec->pv_drv.store(drv, std::memory_order_relaxed);
    HANDLE_T h = NULL_HANDLE;
    int32_t hr = handle_alloc(type_of(e_type), rec, rec, sema_free_cb, &h);
    if (hr != HR_OK) {
        drv_sema_fini_in(drv);
        rec_free(rec);
        return handle_result(hr);
    }
    *ph_sema = h;
    return OSR_OK;
}

int32_t x_sema_lock(HANDLE_T h_sema, SEMA_OPTION_T e_option) {
    if (e_option == X_SEMA_OPTION_WAIT) return sema_lock_common(h_sema, kWaitForever, OSR_WOULD_BLOCK);
    if (e_option == X_SEMA_OPTION_NOWAIT) return sema_lock_common(h_sema, 0, OSR_WOULD_BLOCK);
    return OSR_INV_ARG;
}

int32_t x_sema_lock_timeout(HANDLE_T h_sema, uint32_t ui4_ms) {
    if (!sema_lib_ready()) return OSR_NOT_INIT;
    // A live handle of another type answers -2 here, not -14.
    HANDLE_TYPE_T type = 0;
    if (x_handle_get_type(h_sema, &type) == HR_OK && (type < HT_OS_BIN_SEMA || type > HT_OS_CNT_SEMA)) {
        return OSR_INV_ARG;
    }
    // The forever value is reserved for untimed waits.
    if (ui4_ms == kWaitForever) --ui4_ms;
    return sema_lock_common(h_sema, ui4_ms, OSR_TIMEOUT);
}

int32_t x_sema_unlock(HANDLE_T h_sema) {
    if (!sema_lib_ready()) return OSR_NOT_INIT;
    HandlePin pin(h_sema);
    SemaRec *rec;
    int32_t r = sema_resolve(h_sema, &rec);
    if (r != OSR_OK) return r;
    seam::run(seam::Hook::kSemaResolved);
    return sema_unlock(rec);
}

int32_t x_sema_delete(HANDLE_T h_sema) { return sema_delete_common(h_sema); }

int32_t x_sema_force_delete(HANDLE_T h_sema) { return sema_delete_common(h_sema); }

int32_t os_cli_show_sema_all(void) { return OSR_OK; }

int32_t c_sema_create(HANDLE_T *ph_sema, SEMA_TYPE_T e_type, int32_t i4_init) {
    return x_sema_create(ph_sema, e_type, i4_init);
}
int32_t c_sema_lock(HANDLE_T h_sema, SEMA_OPTION_T e_option) { return x_sema_lock(h_sema, e_option); }
int32_t c_sema_lock_timeout(HANDLE_T h_sema, uint32_t ui4_ms) { return x_sema_lock_timeout(h_sema, ui4_ms); }
int32_t c_sema_unlock(HANDLE_T h_sema) { return x_sema_unlock(h_sema); }
int32_t c_sema_delete(HANDLE_T h_sema) { return x_sema_delete(h_sema); }

}  // extern "C"

#ifdef TVMW_TEST_SEAMS
namespace tvmw::os {

int32_t sema_waiting(HANDLE_T h_sema) {
    HandlePin pin(h_sema);
    SemaRec *rec;
    int32_t r = sema_resolve(h_sema, &rec);
    return r != OSR_OK ? r : rec->i4_waiting.load(std::memory_order_acquire);
}

int32_t sema_manual_waiting(HANDLE_T h_sema) {
    HandlePin pin(h_sema);
    SemaRec *rec;
    int32_t r = sema_resolve(h_sema, &rec);
    if (r != OSR_OK) return r;
    const void *drv = rec->pv_drv.load(std::memory_order_acquire);
    return drv == nullptr ? 0 : static_cast<int32_t>(manual_waits_on(drv));
}

}  // namespace tvmw::os
#endif  // TVMW_TEST_SEAMS
