// The manager's own threads that run client code ("wm_thread" runs app
// notifies of screen size changes and app-mode timers, "wm_anim" animation
// ticks). A notify may end the thread it runs on (pthread_exit, or
// x_thread_exit on these threads, which have a handle): the unwind passes the
// thread's Successor, which starts another thread on the same entry, so the
// work goes on. The successor takes the first name free among the thread's
// own and a few counted ones ("wm_thread_1", ...), tried once each, and never
// waits for a name: a client thread may hold any of them for good. When no
// successor could start (no memory, no handle, every name held), the thread
// is gone: the owner's calls answer an error, and its next start-up call
// tries again.
#ifndef TVMW_WGL_WGL_OWN_THREAD_H
#define TVMW_WGL_WGL_OWN_THREAD_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "u_common.h"
#include "x_thread.h"

namespace tvmw::wgl {

class OwnThread {
public:
    // ps_name: the first thread's name; rh_thread: where the serving
    // thread's handle is kept (NULL_HANDLE while none serves).
    OwnThread(const char *ps_name, THREAD_MAIN_FCT_T pf_main, std::atomic<HANDLE_T> &rh_thread)
        : ps_name_(ps_name), pf_main_(pf_main), rh_thread_(rh_thread) {}
    OwnThread(const OwnThread &) = delete;
    OwnThread &operator=(const OwnThread &) = delete;
    static constexpr uint32_t kArgMax = 16;

    // The first thread, under its own name alone (a start-up refused while a
    // client holds it); pv_arg (ui4_arg_size bytes, at most kArgMax) is
    // copied for it and every successor. OSR_* of x_thread_create,
    // OSR_INV_ARG for a long argument.
    int32_t start(uint32_t ui4_stack, uint8_t ui1_pri, uint32_t ui4_arg_size, const void *pv_arg);
    // True while a thread serves, or once one started now.
    bool ensure();
    bool gone() const { return b_gone_.load(std::memory_order_acquire); }

    // On the thread's stack, first in its entry: its destructor runs only
    // when client code ends the thread (the entry's loop never ends).
    class Successor {
    public:
        // Notes the thread's handle before it serves (its creator notes it
        // too, once the create returns).
        explicit Successor(OwnThread &t);
        ~Successor() { t_.ended(); }
        Successor(const Successor &) = delete;
        Successor &operator=(const Successor &) = delete;

    private:
        OwnThread &t_;
    };

private:
    void ended();
    int32_t create(const char *ps_name);  // mu_ held
    bool start_successor();               // mu_ held

    const char *ps_name_;
    THREAD_MAIN_FCT_T pf_main_;
    std::atomic<HANDLE_T> &rh_thread_;
    std::mutex mu_;  // one start at a time; leaf: no other lock is taken under it
    uint32_t ui4_stack_ = 0;
    uint8_t ui1_pri_ = 0;
    uint32_t ui4_arg_size_ = 0;
    unsigned char aui1_arg_[kArgMax] = {};
    uint32_t ui4_successors_ = 0;
    std::atomic<bool> b_gone_{false};
};

}  // namespace tvmw::wgl

#endif
