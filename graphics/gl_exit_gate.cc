// The end of the process while the library's threads still draw.
//
// DirectFB tears its core down in its own exit handler (graphics card state,
// surface pools), but nothing stops the threads that draw through it: the
// widget manager's "wm_thread" painting a timer's or an animation's repaint,
// the caption, subtitle, teletext and ticker threads, an app's thread. One of
// them inside a fill while the core goes read freed or cleared card state.
//
// Every use of DirectFB by the library happens under a graphics object's
// lock or the global lock, so those locks are the gate: a thread passes it
// when it takes its first such lock and leaves it with its last. Our exit
// handler, registered right after DirectFB's (so run before it), shuts the
// gate and waits until no other thread is inside; a thread that comes to the
// gate afterwards stays there, holding no graphics lock, until the process
// ends. The exiting thread itself always passes: exit handlers and static
// destructors that run after ours may still free objects.
//
// A child made by fork() has neither DirectFB's threads nor its own core:
// DirectFB's exit handler would tear down the parent's and join threads that
// do not run there (it crashes or waits for good). Our handler ends such a
// child there with the status its exit gave, after flushing the standard
// streams; the exit handlers registered before the graphics started do not
// run in it.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "graphics/gl_obj.h"

namespace tvmw::gl {

namespace {

thread_local uint32_t t_ui4_depth = 0;  // graphics locks this thread holds
thread_local bool t_b_closer = false;   // this thread shut the gate
std::atomic<uint32_t> g_ui4_inside{0};  // threads holding at least one
std::atomic<bool> g_b_shut{false};

// A paint holds a lock for one drawing call at a time; the deadline only
// keeps a thread that never leaves (one stuck behind the exiting thread's own
// lock) from hanging the exit.
constexpr auto kDrainDeadline = std::chrono::seconds(5);

// Whether the calling thread may go on; seq_cst on both sides: either the
// closer sees this thread counted, or this thread sees the gate shut.
bool pass() {
    if (t_ui4_depth++ > 0) return true;
    g_ui4_inside.fetch_add(1);
    if (!g_b_shut.load() || t_b_closer) return true;
    g_ui4_inside.fetch_sub(1);
    t_ui4_depth = 0;
    return false;
}

[[noreturn]] void stay() {
    // exit() ends this thread with the process.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The process that started DirectFB.
std::atomic<pid_t> g_dfb_pid{0};

// A stream that a thread of the parent held at the fork stays locked in the
// child: it is left as it is.
void flush_unless_locked(FILE *pt_file) {
    if (ftrylockfile(pt_file) != 0) return;
    (void)fflush_unlocked(pt_file);
    funlockfile(pt_file);
}

void shut_at_exit(int i4_status, void *) {
    if (getpid() != g_dfb_pid.load()) {
        flush_unless_locked(stdout);
        flush_unless_locked(stderr);
        _exit(i4_status);
    }
    t_b_closer = true;
    g_b_shut.store(true);
    const uint32_t ui4_own = t_ui4_depth > 0 ? 1 : 0;
    const auto end = std::chrono::steady_clock::now() + kDrainDeadline;
    while (g_ui4_inside.load() > ui4_own && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

void gl_dfb_gate_enter() {
    if (!pass()) stay();
}

bool gl_dfb_gate_try_enter() { return pass(); }

void gl_dfb_gate_leave() {
    if (t_ui4_depth > 0 && --t_ui4_depth == 0) g_ui4_inside.fetch_sub(1);
}

void gl_dfb_gate_shut_at_exit() {
    g_dfb_pid.store(getpid());
    // Fails only without memory; the exit then goes as it did before.
    (void)on_exit(shut_at_exit, nullptr);
}

}  // namespace tvmw::gl
