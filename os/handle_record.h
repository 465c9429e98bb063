// Records freed from a handle's free callback.
//
// The host's handle library runs a handle's free callback first and lets the
// handle go only once the callback has returned: for the whole callback the
// handle still resolves to its record. A look-up racing the free would then
// read (or lock, or write) memory the callback is freeing.
//
// So a record freed from a free callback is first detached from its handle,
// under the lock that every look-up of that kind of handle takes (the OS
// critical section, the widget lock, the template lock, a graphics object's
// pin lock), and only then torn down. Look-ups go through handle_record_of,
// which answers null for a detached handle as for one that is gone: a dying
// or freed record answers the caller's invalid-handle code and is never
// touched. A call that resolved the record before the detach completes
// before the record goes, as it holds that same lock.
#ifndef TVMW_OS_HANDLE_RECORD_H
#define TVMW_OS_HANDLE_RECORD_H

#include <pthread.h>

#include "x_handle.h"

namespace tvmw {

// The record of h when h is live, of a type in [e_first, e_last] and not
// detached; else null. *pe_type (when given) gets the type.
void *handle_record_of(HANDLE_T h, HANDLE_TYPE_T e_first, HANDLE_TYPE_T e_last, HANDLE_TYPE_T *pe_type = nullptr);

template <typename T>
T *handle_record_as(HANDLE_T h, HANDLE_TYPE_T e_type) {
    return static_cast<T *>(handle_record_of(h, e_type, e_type));
}

// From the free callback of h, holding the look-ups' lock: h stops naming its
// record. Every later look-up of h answers null. Answers false, and changes
// nothing, when a checked free (HandleFreeClaim below) holds h and this is
// not that free's own callback: that free frees it, and this callback
// answers 0 (not freed) before it touches anything, or the checked free
// would free the value's next owner.
[[nodiscard]] bool handle_record_detach(HANDLE_T h);

// A public call that checks a handle and then frees it by its value (the
// host's handle_free) claims the value for that time. Without the claim, a
// second such call on another thread, past its own check, could free the
// value after the first had, when the host's library may already have
// handed it to another object of any type (some hand a freed value out
// again at once): that object would go in its place.
//
// The claim is taken only while h names a live record of a type in
// [e_first, e_last] and no other claim holds h; taken() is false otherwise,
// and the call answers as for a handle that is gone. The check and the
// taking are one step against the record's detach (handle_record_detach),
// and the detach ends every claim of h: no claim outlives the record it was
// taken for, so the value's next owner never meets one, however many frees
// are in flight. Claims take no memory (each lives in its caller's frame).
// Take it before any other check and free h through free() below. A free of
// h by another route meanwhile (the host's x_handle_free on another thread,
// or from a host callback the call runs, an owner's group free) is refused
// by h's free callback (see handle_record_detach).
namespace os {
void claims_after_fork();
}  // namespace os

class HandleFreeClaim {
public:
    HandleFreeClaim(HANDLE_T h, HANDLE_TYPE_T e_first, HANDLE_TYPE_T e_last);
    ~HandleFreeClaim();
    HandleFreeClaim(const HandleFreeClaim &) = delete;
    HandleFreeClaim &operator=(const HandleFreeClaim &) = delete;
    bool taken() const { return b_taken_; }
    // Frees h through the handle library (handle_free) on the thread that
    // took the claim; answers its result.
    int32_t free(uint8_t ui1_flag);

private:
    friend bool handle_record_detach(HANDLE_T h);
    friend void os::claims_after_fork();
    static void unlink(HandleFreeClaim *pt);  // under the claims' lock
    static void end_all_of(HANDLE_T h);       // under the claims' lock
    HANDLE_T h_;
    pthread_t t_owner_;  // the thread that took it (and frees h)
    bool b_taken_;
    bool b_freeing_ = false;  // inside free(): h's own callback may detach (under the claims' lock)
    bool b_listed_ = false;   // in the list of claims (under its lock)
    HandleFreeClaim *pt_prev_ = nullptr;
    HandleFreeClaim *pt_next_ = nullptr;
};

}  // namespace tvmw

#endif
