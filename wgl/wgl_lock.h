// The framework's locks, their order, and the checker that proves it.
//
// Ranks rise in the order the locks must be taken: animation list (1),
// hierarchy (2), instance (3), widget (4). A thread may take a lock of a rank
// not below the highest it holds, or take again one it holds (the hierarchy,
// instance and widget locks are recursive). Every call out of the framework
// (widget procedure, app notify, host hook, canvas callback, type slot) is
// made inside a CalloutGuard, which asserts that no framework lock is held;
// the procedure calls of messages 256 and 269 and of the paint-kind query
// are made with the hierarchy lock allowed.
//
// The checker costs one relaxed load per lock when off. OS semaphores hide
// lock order from ThreadSanitizer; this does not.
#ifndef TVMW_WGL_WGL_LOCK_H
#define TVMW_WGL_WGL_LOCK_H

#include <cstdint>

#include "u_common.h"

namespace tvmw::wgl {

enum class Rank : uint8_t { kAnimList = 1, kHierarchy = 2, kInstance = 3, kWidget = 4 };

// Creates the hierarchy, widget and instance locks (wgl_init); 0 or -1.
int32_t locks_create();
void locks_destroy();
// Creates the animation list lock and the spare element lock; 0 or -1.
int32_t anim_locks_create();

int32_t lock(Rank r);    // 0, or -9 when the semaphore call fails
int32_t unlock(Rank r);  // 0, or -9

// Checker bookkeeping, for locks whose OS call the caller makes itself.
void note_taken(Rank r);
void note_released(Rank r);
bool holds(Rank r);
// Counts a fault: a lock out of order, or a callout under a framework lock.
void report_fault(const char *ps_what);

// Holds one framework lock for a scope; ok() tells whether it was taken.
class Guard {
public:
    explicit Guard(Rank r) : r_(r), ok_(lock(r) == 0) {}
    ~Guard() {
        if (ok_) (void)unlock(r_);  // an unlock failure has no caller to tell
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
    bool ok() const { return ok_; }
    // Releases before the scope ends (to call out); 0 or -9.
    int32_t release() {
        if (!ok_) return 0;
        ok_ = false;
        return unlock(r_);
    }

private:
    Rank r_;
    bool ok_;
};

// Marks a call out of the framework: asserts that no framework lock is held
// (the hierarchy lock too, when b_hierarchy_ok). A callout made with the
// hierarchy lock allowed (a paint, a destroy) admits it for the callouts its
// procedure makes on the same thread while it runs (a custom procedure that
// hands the paint on to x_wgl_default_msg_proc, a command to a child frame):
// they run under the same hold the outer one was allowed.
class CalloutGuard {
public:
    explicit CalloutGuard(const char *ps_what, bool b_hierarchy_ok = false);
    ~CalloutGuard();
    CalloutGuard(const CalloutGuard &) = delete;
    CalloutGuard &operator=(const CalloutGuard &) = delete;

private:
    bool b_opened_;
};

// A widget type's allowance for a scope on the calling thread: the callouts
// and framework calls its Part lets it make while it holds its own instance
// (a list box's content callback, a grid browser's callbacks) are not
// reported for the instance lock. Every other lock still counts. ps_what
// names what is allowed, for the reader of the code.
class InstanceAllowance {
public:
    explicit InstanceAllowance(const char *ps_what);
    ~InstanceAllowance();
    InstanceAllowance(const InstanceAllowance &) = delete;
    InstanceAllowance &operator=(const InstanceAllowance &) = delete;
};

}  // namespace tvmw::wgl

#endif
