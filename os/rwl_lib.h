// Read/write lock record, shared by the lock calls and the handle callback.
#ifndef TVMW_OS_RWL_LIB_H
#define TVMW_OS_RWL_LIB_H

#include "os/os_internal.h"
#include "x_dbg.h"
#include "x_rwl.h"

namespace tvmw::os::rwl {

// States of ui1_deleting. A lock marked kDestroying has no holder and no
// waiter left and is on its way out: lookups that still reach it answer as
// for a stale handle.
constexpr uint8_t kLive = 0;
constexpr uint8_t kDeleting = 1;
constexpr uint8_t kDestroying = 2;

// Every field changes only inside the global critical section.
struct RwlRec {
    HANDLE_T h_write_sema;  // writers wait here (binary, created taken)
    HANDLE_T h_read_sema;   // readers wait here (binary, created taken)
    uint16_t ui2_write_nesting;
    uint16_t ui2_writers_waiting;
    uint16_t ui2_readers;
    uint16_t ui2_readers_waiting;
    uint16_t ui2_writer_reads;  // reads held by the writer itself
    uint16_t ui2_pins;          // owners that keep the handle's value through a delete (pin)
    uint64_t ui8_writer;        // thread_uid() of the writer, 0 none
    uint8_t ui1_deleting;
};

constexpr uint32_t code(uint32_t ui4_kind, uint32_t ui4_reason) {
    return ABORT_CODE(ABORT_MOD_RWL, ui4_kind, ui4_reason);
}

int32_t rwl_free_cb(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag, uint8_t ui1_flag);

// For a caller inside the critical section (a component that has just
// resolved its own handle there): a read hold, released by rwl_release_lock,
// when one is granted without waiting. False in every other case (a writer
// holds it, a count at its limit, a lock being deleted, a stale handle),
// nothing changed: the caller leaves the section and asks rwl_read_lock,
// which waits or answers as usual.
bool read_lock_in_crit(HANDLE_T h_rwlock);
// What tells the calling thread's holds apart from other threads'.
uint64_t holder_id();
// Lets go of a read hold (b_write false) or of the write hold that the
// thread ui8_holder (a holder_id()) took, whichever thread calls: for an
// owner that keeps its holders' holds apart, and lets go of what a holder
// left behind (a file handle freed while its advisory locks are held). The
// write hold goes even while its writer holds reads of its own: they stay,
// as ordinary reads, and other readers may come in.
int32_t release_hold_of(HANDLE_T h_rwlock, uint64_t ui8_holder, bool b_write);
// For an owner that may still name the lock by its handle after deleting it
// (a call under way that resolved the owner before the delete): while
// pinned, a deleted lock keeps its handle value, and every call on it
// answers RWLR_DELETING as after any delete; the last unpin of a deleted
// lock with no holder and no waiter destroys it. Pin answers RWLR_OK or
// RWLR_INV_HANDLE.
int32_t pin(HANDLE_T h_rwlock);
void unpin(HANDLE_T h_rwlock);

}  // namespace tvmw::os::rwl

#endif  // TVMW_OS_RWL_LIB_H
