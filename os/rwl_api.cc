// Read/write locks. The counters live in the record and change only inside
// the global critical section; a thread that must wait steps out of the
// section and blocks on the writers' or the readers' semaphore, and on waking
// looks at the state again.
//
// A writer that also holds reads of its own and asks for the write lock once
// more simply nests again: making it wait would wait for itself.
//
// Deleting marks the lock and wakes every waiter; each of them, and every
// later caller, answers RWLR_DELETING. The lock is destroyed by whoever leaves
// it without holder and without waiter: the delete itself, the last release,
// or the last waiter to go.
#include <atomic>

#include "os/rwl_lib.h"

using namespace tvmw::os;
using namespace tvmw::os::rwl;

namespace {

constexpr char kApi[] = "rwl_api";
constexpr uint16_t kCountMax = 0xFFFF;

std::atomic<uint16_t> g_dbg_level{DBG_LEVEL_ERROR};

// Holders are told apart by a per-thread number that every thread has, host
// threads included.
uint64_t self() { return thread_uid(); }

// Resolves a handle inside the critical section. A lock on its way out
// counts as gone.
int32_t resolve(HANDLE_T h, RwlRec **pp_rec) {
    if (handle_lookup_no_prot(h, HT_RWL, HT_RWL, pp_rec) != OSR_OK || (*pp_rec)->ui1_deleting == kDestroying) {
        return RWLR_INV_HANDLE;
    }
    return RWLR_OK;
}

void wake(HANDLE_T h_sema) {
    if (x_sema_unlock(h_sema) != OSR_OK) fatal(kApi, __LINE__, code(ABORT_KIND_LOCK, 0x18));
}

// Blocks on h_sema outside the critical section; the waiting count keeps the
// record alive meanwhile.
void wait_on(CritSection &crit, HANDLE_T h_sema, uint16_t &ui2_waiting) {
    ++ui2_waiting;
    crit.leave();
    int32_t r = x_sema_lock(h_sema, X_SEMA_OPTION_WAIT);
    crit.enter();
    --ui2_waiting;
    if (r != OSR_OK) fatal(kApi, __LINE__, code(ABORT_KIND_LOCK, 0x17));
}

bool unused(const RwlRec *rec) {
    return rec->ui2_readers == 0 && rec->ui8_writer == 0 && rec->ui2_writer_reads == 0 &&
           rec->ui2_writers_waiting == 0 && rec->ui2_readers_waiting == 0 && rec->ui2_pins == 0;
}

// Inside the critical section: true when the caller must now destroy rec.
bool take_destroy(RwlRec *rec) {
    if (rec->ui1_deleting != kDeleting || !unused(rec)) return false;
    rec->ui1_deleting = kDestroying;
    return true;
}

// Outside the critical section, once take_destroy said so.
void destroy(HANDLE_T h, RwlRec *rec) {
    // Only a free callback already running elsewhere (a stray x_handle_free)
    // makes the library refuse; it ends soon, refusing that free (the lock
    // goes by its own free only), and this one is tried again.
    while (handle_free_record(h, rec) == HR_FREE_NOT_ALLOWED) drv_poll_pause();
    if (x_sema_delete(rec->h_write_sema) != OSR_OK || x_sema_delete(rec->h_read_sema) != OSR_OK) {
        fatal(kApi, __LINE__, code(ABORT_KIND_LOCK, 0x16));
    }
    x_mem_free(rec);
}

// Leaving with RWLR_DELETING: the last waiter to go may have to destroy.
int32_t leave_deleting(HANDLE_T h, RwlRec *rec, CritSection &crit) {
    bool b_destroy = take_destroy(rec);
    crit.leave();
    if (b_destroy) destroy(h, rec);
    return RWLR_DELETING;
}

constexpr int32_t kMustWait = 1;

// Grants a write hold when the state allows, else kMustWait.
int32_t try_write(RwlRec *rec, uint64_t me) {
    if (rec->ui2_readers == 0 && rec->ui8_writer == 0) {
        rec->ui8_writer = me;
        rec->ui2_write_nesting = 1;
        return RWLR_OK;
    }
    if (rec->ui8_writer != me) return kMustWait;
    if (rec->ui2_write_nesting == kCountMax) return RWLR_WOULD_BLOCK;
    ++rec->ui2_write_nesting;
    return RWLR_OK;
}

// Grants a read hold when the state allows, else kMustWait. The writer reads
// on its own account; other readers come in while writers wait.
int32_t try_read(RwlRec *rec, uint64_t me) {
    uint16_t *pui2_count = &rec->ui2_readers;
    if (rec->ui8_writer != 0) {
        if (rec->ui8_writer != me) return kMustWait;
        pui2_count = &rec->ui2_writer_reads;
    }
    if (*pui2_count == kCountMax) return RWLR_WOULD_BLOCK;
    ++*pui2_count;
    return RWLR_OK;
}

int32_t acquire(HANDLE_T h, RWL_OPTION_T e_option, bool b_write) {
    uint64_t me = self();
    CritSection crit;
    RwlRec *rec;
    if (resolve(h, &rec) != RWLR_OK) return RWLR_INV_HANDLE;
    for (;;) {
        if (rec->ui1_deleting != kLive) return leave_deleting(h, rec, crit);
        int32_t r = b_write ? try_write(rec, me) : try_read(rec, me);
        if (r != kMustWait) return r;
        if (e_option != RWL_OPTION_WAIT) return RWLR_WOULD_BLOCK;
        if (b_write) {
            wait_on(crit, rec->h_write_sema, rec->ui2_writers_waiting);
        } else {
            wait_on(crit, rec->h_read_sema, rec->ui2_readers_waiting);
        }
    }
}

// Which hold a release lets go of.
enum class Hold : uint8_t {
    kAny,    // the writer's own reads before its write (its reads were taken last)
    kRead,   // a read hold
    kWrite,  // the write hold, whatever reads the writer holds
};

// Lets go of one hold of the lock taken by the thread me.
int32_t release_lock(HANDLE_T h, uint64_t me, Hold e_hold) {
    RwlRec *rec;
    bool b_destroy;
    {
        CritSection crit;
        if (resolve(h, &rec) != RWLR_OK) return RWLR_INV_HANDLE;
        if (rec->ui2_writer_reads > 0 && e_hold != Hold::kWrite) {
            if (rec->ui8_writer != me) fatal(kApi, __LINE__, code(ABORT_KIND_STATE, 0x12));
            --rec->ui2_writer_reads;
        } else if (rec->ui2_readers > 0 && e_hold != Hold::kWrite) {
            if (rec->ui8_writer != 0) fatal(kApi, __LINE__, code(ABORT_KIND_STATE, 0x12));
            --rec->ui2_readers;
            if (rec->ui2_readers_waiting > 0) {
                wake(rec->h_read_sema);
            } else if (rec->ui2_readers == 0 && rec->ui2_writers_waiting > 0) {
                wake(rec->h_write_sema);
            }
        } else {
            if (rec->ui8_writer == 0 || rec->ui8_writer != me || e_hold == Hold::kRead) {
                fatal(kApi, __LINE__, code(ABORT_KIND_LOCK, 0x12));
            }
            if (--rec->ui2_write_nesting == 0) {
                // The writer's own reads outlive its write as ordinary reads
                // (never under a release of any hold: those go first), and
                // the readers that wait may come in beside them.
                rec->ui8_writer = 0;
                rec->ui2_readers = rec->ui2_writer_reads;
                rec->ui2_writer_reads = 0;
                if (rec->ui2_readers == 0 && rec->ui2_writers_waiting > 0) {
                    wake(rec->h_write_sema);
                } else if (rec->ui2_readers_waiting > 0) {
                    wake(rec->h_read_sema);
                }
            }
        }
        b_destroy = take_destroy(rec);
    }
    if (b_destroy) destroy(h, rec);
    return RWLR_OK;
}

int32_t delete_lock(HANDLE_T h) {
    RwlRec *rec;
    bool b_destroy;
    {
        CritSection crit;
        if (resolve(h, &rec) != RWLR_OK) return RWLR_INV_HANDLE;
        if (rec->ui1_deleting != kLive) return RWLR_DELETING;
        rec->ui1_deleting = kDeleting;
        // Waiters would otherwise sleep on until a release that may never
        // come; each wakes, finds the mark and leaves.
        for (uint16_t i = 0; i < rec->ui2_writers_waiting; ++i) wake(rec->h_write_sema);
        for (uint16_t i = 0; i < rec->ui2_readers_waiting; ++i) wake(rec->h_read_sema);
        b_destroy = take_destroy(rec);
    }
    if (b_destroy) destroy(h, rec);
    return RWLR_OK;
}

}  // namespace

namespace tvmw::os::rwl {

uint64_t holder_id() { return self(); }

int32_t release_hold_of(HANDLE_T h_rwlock, uint64_t ui8_holder, bool b_write) {
    return release_lock(h_rwlock, ui8_holder, b_write ? Hold::kWrite : Hold::kRead);
}

int32_t pin(HANDLE_T h_rwlock) {
    CritSection crit;
    RwlRec *rec;
    if (resolve(h_rwlock, &rec) != RWLR_OK || rec->ui2_pins == kCountMax) return RWLR_INV_HANDLE;
    ++rec->ui2_pins;
    return RWLR_OK;
}

void unpin(HANDLE_T h_rwlock) {
    RwlRec *rec;
    bool b_destroy;
    {
        CritSection crit;
        if (resolve(h_rwlock, &rec) != RWLR_OK || rec->ui2_pins == 0)
            fatal(kApi, __LINE__, code(ABORT_KIND_STATE, 0x19));
        --rec->ui2_pins;
        b_destroy = take_destroy(rec);
    }
    if (b_destroy) destroy(h_rwlock, rec);
}

bool read_lock_in_crit(HANDLE_T h_rwlock) {
    if (!crit_held_by_me()) return false;
    RwlRec *rec;
    if (resolve(h_rwlock, &rec) != RWLR_OK || rec->ui1_deleting != kLive) return false;
    return try_read(rec, self()) == RWLR_OK;
}

}  // namespace tvmw::os::rwl

extern "C" {

int32_t rwl_create_lock(HANDLE_T *ph_rwlock) {
    if (ph_rwlock == nullptr) return RWLR_INV_HANDLE;
    *ph_rwlock = NULL_HANDLE;
    // Out of memory is the caller's to answer, never a stop: whatever was
    // made before the failing step goes again.
    RwlRec *rec = static_cast<RwlRec *>(x_mem_calloc(1, sizeof(RwlRec)));
    if (rec == nullptr) return RWLR_OUT_OF_MEM;
    rec->ui1_deleting = kLive;
    if (x_sema_create(&rec->h_write_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) == OSR_OK) {
        if (x_sema_create(&rec->h_read_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) == OSR_OK) {
            if (handle_alloc(HT_RWL, rec, nullptr, rwl_free_cb, ph_rwlock) == HR_OK) return RWLR_OK;
            *ph_rwlock = NULL_HANDLE;
            (void)x_sema_delete(rec->h_read_sema);  // fresh and unheld: deletes
        }
        (void)x_sema_delete(rec->h_write_sema);  // as above
    }
    x_mem_free(rec);
    return RWLR_OUT_OF_MEM;
}

int32_t rwl_write_lock(HANDLE_T h_rwlock, RWL_OPTION_T e_option) { return acquire(h_rwlock, e_option, true); }
int32_t rwl_read_lock(HANDLE_T h_rwlock, RWL_OPTION_T e_option) { return acquire(h_rwlock, e_option, false); }
int32_t rwl_release_lock(HANDLE_T h_rwlock) { return release_lock(h_rwlock, self(), Hold::kAny); }
int32_t rwl_delete_lock(HANDLE_T h_rwlock) { return delete_lock(h_rwlock); }

int32_t rwl_write_lock_grabbed(HANDLE_T h_rwlock) {
    uint64_t me = self();
    CritSection crit;
    RwlRec *rec;
    if (resolve(h_rwlock, &rec) != RWLR_OK) return 0;
    return rec->ui8_writer == me ? 1 : 0;
}

int32_t rwl_read_lock_grabbed(HANDLE_T h_rwlock) {
    CritSection crit;
    RwlRec *rec;
    if (resolve(h_rwlock, &rec) != RWLR_OK) return 0;
    return rec->ui2_readers > 0 || rec->ui2_writer_reads > 0 ? 1 : 0;
}

uint16_t rwl_get_dbg_level(void) { return g_dbg_level.load(std::memory_order_relaxed); }

BOOL_T rwl_set_dbg_level(uint16_t ui2_level) {
    g_dbg_level.store(ui2_level, std::memory_order_relaxed);
    return TRUE;
}

void rwl_info(uint32_t, uint32_t) {}

int32_t x_rwl_create_lock(HANDLE_T *ph_rwlock) { return rwl_create_lock(ph_rwlock); }
int32_t x_rwl_read_lock(HANDLE_T h_rwlock, RWL_OPTION_T e_option) { return rwl_read_lock(h_rwlock, e_option); }
int32_t x_rwl_write_lock(HANDLE_T h_rwlock, RWL_OPTION_T e_option) { return rwl_write_lock(h_rwlock, e_option); }
int32_t x_rwl_release_lock(HANDLE_T h_rwlock) { return rwl_release_lock(h_rwlock); }
int32_t x_rwl_delete_lock(HANDLE_T h_rwlock) { return rwl_delete_lock(h_rwlock); }
int32_t x_rwl_read_lock_grabbed(HANDLE_T h_rwlock) { return rwl_read_lock_grabbed(h_rwlock); }
int32_t x_rwl_write_lock_grabbed(HANDLE_T h_rwlock) { return rwl_write_lock_grabbed(h_rwlock); }

}  // extern "C"
