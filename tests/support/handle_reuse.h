// Laying out the free values of a host's handle library that hands a freed
// value out again at once (handle_lib_set_reuse_at_once): the tests of
// "another takes its value" make the object they want on a given value.
#ifndef TVMW_TESTS_SUPPORT_HANDLE_REUSE_H
#define TVMW_TESTS_SUPPORT_HANDLE_REUSE_H

#include <cstdlib>
#include <cstring>
#include <vector>

#include "handle_host.h"
#include "os/os_thread_runner.h"
#include "os/os_internal.h"
#include "x_handle.h"
#include "x_sema.h"

namespace tvmw::test {

// The mode every program of the run starts in: reuse at once when the
// environment's TVMW_HANDLE_REUSE_AT_ONCE is 1 (as the host's library reads
// it at its start). A test that set a mode of its own puts this one back.
inline void back_to_the_runs_handle_mode() {
    const char *ps = std::getenv("TVMW_HANDLE_REUSE_AT_ONCE");
    handle_lib_set_reuse_at_once(ps != nullptr && std::strcmp(ps, "1") == 0 ? 1 : 0);
}

// The host's handle library for a scope: values that rotate, or a freed
// value handed out again at once; the mode before it comes back at the end
// (one step of the test run starts every program in reuse-at-once mode,
// TVMW_HANDLE_REUSE_AT_ONCE=1).
class HandleMode {
public:
    explicit HandleMode(bool reuse_at_once) : before_(handle_lib_reuse_at_once()) {
        handle_lib_set_reuse_at_once(reuse_at_once ? 1 : 0);
    }
    ~HandleMode() { handle_lib_set_reuse_at_once(before_); }
    HandleMode(const HandleMode &) = delete;
    HandleMode &operator=(const HandleMode &) = delete;

private:
    int32_t before_;
};

// A test that needs values that rotate says so in its own scope, with the
// reason: what it checks holds only while a freed value stays unused for a
// while (a stale handle read as invalid, an object counted by its value).
class RotatingValues {
public:
    explicit RotatingValues(const char *why) : mode_(false) { (void)why; }  // the reason is for the reader

private:
    HandleMode mode_;
};

// A row of "another takes its value" runs again, up to this many times,
// when another thread of the library took the freed value first (a loaded
// set): such a round checked what the control checks.
constexpr int kValueAttempts = 10;

// On a host that hands a freed value out again at once (its mode on while
// this runs and the allocations it prepares): lays the free handle values
// so that the allocation after the next n_before ones takes h (a widget's
// creation makes handles of its own before the widget's). false when h is
// not free or the semaphores it lays them with cannot be made.
inline bool next_handle_after(HANDLE_T h, int n_before) {
    std::vector<HANDLE_T> spare;
    for (int i = 0; i < 512 && (spare.empty() || spare.back() != h); ++i) {
        HANDLE_T x = NULL_HANDLE;
        if (x_sema_create(&x, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK) break;
        spare.push_back(x);
    }
    const bool found = !spare.empty() && spare.back() == h;
    std::vector<HANDLE_T> before;
    for (int i = 0; found && i < n_before; ++i) {
        HANDLE_T x = NULL_HANDLE;
        if (x_sema_create(&x, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK) break;
        before.push_back(x);
    }
    for (size_t i = 0; i + 1 < spare.size(); ++i) (void)x_sema_delete(spare[i]);
    if (!spare.empty()) (void)x_sema_delete(spare.back());  // h's slot, then the ones taken first
    for (HANDLE_T x : before) (void)x_sema_delete(x);
    return found && static_cast<int>(before.size()) == n_before;
}

// With the host's handle library in reuse-at-once mode and h free: an
// object made by make() (which answers its handle) that takes h's value.
// How many handles a making takes before the object's own is the maker's
// affair: tried from none up, an object that missed undone by
// destroy(handle) (which waits until its handles are freed). The last
// object made, on h's value or not.
template <class Make, class Destroy>
HANDLE_T made_on_value(HANDLE_T h, Make make, Destroy destroy) {
    HANDLE_T got = make();
    for (int before = 0; got != h && before < 8; ++before) {
        destroy(got);
        const bool laid = next_handle_after(h, before);
        got = make();
        if (!laid) break;  // h is not free (another thread took it): one made elsewhere
    }
    return got;
}

}  // namespace tvmw::test

#endif
