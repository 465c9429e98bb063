// The manager's own threads that run client code ("wm_thread" runs app
// notifies of screen-size changes and app-mode timers, "wm_anim" animation
// ticks). Each is a lasting thread of the OS layer: a notify may end it
// (pthread_exit, x_thread_exit, a cancel) and a successor takes the same
// name and handle at once and runs the entry again, so the work goes on and
// no client thread can take the name in between. When no successor can
// start (no thread, no memory), the thread is gone: the owner's calls answer
// an error, and its next start-up call tries again.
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
    // ps_name: the thread's name; rh_thread: where its handle is kept
    // (NULL_HANDLE while none serves).
    OwnThread(const char *ps_name, THREAD_MAIN_FCT_T pf_main, std::atomic<HANDLE_T> &rh_thread)
        : ps_name_(ps_name), pf_main_(pf_main), rh_thread_(rh_thread) {}
    OwnThread(const OwnThread &) = delete;
    OwnThread &operator=(const OwnThread &) = delete;
    static constexpr uint32_t kArgMax = 16;

    // The first thread; pv_arg (ui4_arg_size bytes, at most kArgMax) is kept
    // for a start again. OSR_* of x_thread_create, OSR_INV_ARG for a long
    // argument.
    int32_t start(uint32_t ui4_stack, uint8_t ui1_pri, uint32_t ui4_arg_size, const void *pv_arg);
    // True while a thread serves, or once one started now.
    bool ensure();
    bool gone() const { return b_gone_.load(std::memory_order_acquire); }

private:
    static void on_gone(void *pv_self);
    int32_t create();  // mu_ held

    const char *ps_name_;
    THREAD_MAIN_FCT_T pf_main_;
    std::atomic<HANDLE_T> &rh_thread_;
    std::mutex mu_;  // one start at a time; leaf: no other lock is taken under it
    uint32_t ui4_stack_ = 0;
    uint8_t ui1_pri_ = 0;
    uint32_t ui4_arg_size_ = 0;
    unsigned char aui1_arg_[kArgMax] = {};
    std::atomic<bool> b_gone_{false};
};

}  // namespace tvmw::wgl

#endif
