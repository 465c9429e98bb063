// The planned faults of fm_linux_fault.h; nothing of this in the shipped
// library.
#include "storage/linux/fm_linux_fault.h"

#ifdef TVMW_TEST_SEAMS

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "util/never_destroyed.h"

namespace tvmw::fm::fault {
namespace {

struct State {
    std::mutex m;
    Plan plan;
    uint32_t calls[static_cast<size_t>(Kind::kCount)] = {};
    uint32_t steps = 0;
    bool fired = false;
    Kind fired_kind = Kind::kCount;
    uint32_t failed_kinds = 0;
};

// Never destroyed: a transfer's thread may still write at the exit.
State &state() {
    static util::NeverDestroyed<State> s;
    return *s;
}

}  // namespace

void arm(const Plan &t_plan) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.plan = t_plan;
    for (uint32_t &n : s.calls) n = 0;
    s.steps = 0;
    s.fired = false;
    s.fired_kind = Kind::kCount;
    s.failed_kinds = 0;
}

void disarm() {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.plan = Plan{};
    s.plan.ui4_kinds = 0;  // nothing counted toward n any more
}

uint32_t calls(Kind e_kind) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    return s.calls[static_cast<size_t>(e_kind)];
}

namespace {

// One field of the plan's state, read under its lock.
template <typename T>
T read_state(T State::*pm) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    return s.*pm;
}

}  // namespace

uint32_t steps() { return read_state(&State::steps); }
bool fired() { return read_state(&State::fired); }
Kind fired_kind() { return read_state(&State::fired_kind); }
uint32_t failed_kinds() { return read_state(&State::failed_kinds); }

bool injected(Kind e_kind) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    ++s.calls[static_cast<size_t>(e_kind)];
    if ((s.plan.ui4_kinds & bit(e_kind)) == 0) return false;
    const uint32_t n = ++s.steps;
    const Plan &p = s.plan;
    if (p.e_act == Act::kNone || p.ui4_nth == 0 || n < p.ui4_nth) return false;
    switch (p.e_act) {
    case Act::kCut:
        if (n != p.ui4_nth) return false;
        // What the volume holds now is what the restart finds: nothing of
        // this process runs on (no destructor, no buffered output of ours).
        std::_Exit(p.i4_cut_status);
    case Act::kFail:
        if (n != p.ui4_nth) return false;
        break;
    default: break;
    }
    if (!s.fired) s.fired_kind = e_kind;
    s.fired = true;
    s.failed_kinds |= bit(e_kind);
    errno = p.i4_errno;
    return true;
}

namespace {

struct Stall {
    std::mutex m;
    std::condition_variable cv;
    bool on = false;
    uint64_t dev = 0;
    uint32_t waiting = 0;
};

// Never destroyed: a sync may still wait at the exit.
Stall &stall() {
    static util::NeverDestroyed<Stall> s;
    return *s;
}

}  // namespace

void stall_syncs(uint64_t ui8_dev) {
    Stall &s = stall();
    std::lock_guard<std::mutex> g(s.m);
    s.on = true;
    s.dev = ui8_dev;
}

void end_stall() {
    Stall &s = stall();
    std::lock_guard<std::mutex> g(s.m);
    s.on = false;
    s.cv.notify_all();
}

uint32_t stalled_syncs() {
    Stall &s = stall();
    std::lock_guard<std::mutex> g(s.m);
    return s.waiting;
}

void wait_if_stalled(int fd) {
    Stall &s = stall();
    {
        // No look at the file unless a stall is on: it would ask a stopped
        // FUSE driver.
        std::lock_guard<std::mutex> g(s.m);
        if (!s.on) return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return;  // the sync answers for the descriptor
    std::unique_lock<std::mutex> g(s.m);
    if (!s.on || static_cast<uint64_t>(st.st_dev) != s.dev) return;
    ++s.waiting;
    s.cv.wait(g, [&s] { return !s.on; });
    --s.waiting;
}

}  // namespace tvmw::fm::fault

#endif  // TVMW_TEST_SEAMS
