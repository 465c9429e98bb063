#include "wgl/wgl_own_thread.h"

#include <cstdio>
#include <cstring>

#include "x_dbg.h"

namespace tvmw::wgl {

namespace {
// Counted names tried for one successor: each once, none waited for.
constexpr uint32_t kNameTries = 8;
}  // namespace

OwnThread::Successor::Successor(OwnThread &t) : t_(t) {
    HANDLE_T h = NULL_HANDLE;
    if (x_thread_self(&h) == OSR_OK) t_.rh_thread_.store(h, std::memory_order_release);
}

int32_t OwnThread::start(uint32_t ui4_stack, uint8_t ui1_pri, uint32_t ui4_arg_size, const void *pv_arg) {
    if (ui4_arg_size > kArgMax) return OSR_INV_ARG;
    std::lock_guard<std::mutex> lk(mu_);
    ui4_stack_ = ui4_stack;
    ui1_pri_ = ui1_pri;
    ui4_arg_size_ = ui4_arg_size;
    if (ui4_arg_size != 0) std::memcpy(aui1_arg_, pv_arg, ui4_arg_size);
    return create(ps_name_);
}

int32_t OwnThread::create(const char *ps_name) {
    HANDLE_T h = NULL_HANDLE;
    const int32_t r = x_thread_create(&h, ps_name, ui4_stack_, ui1_pri_, pf_main_, ui4_arg_size_,
                                      ui4_arg_size_ != 0 ? aui1_arg_ : nullptr);
    if (r == OSR_OK) {
        rh_thread_.store(h, std::memory_order_release);
        b_gone_.store(false, std::memory_order_release);
    }
    return r;
}

bool OwnThread::start_successor() {
    // The own name first: free already after x_thread_exit, still the ending
    // thread's after pthread_exit.
    char s_name[THREAD_NAME_LEN + 1];
    for (uint32_t i = 0; i <= kNameTries; ++i) {
        if (i == 0) {
            (void)std::snprintf(s_name, sizeof s_name, "%s", ps_name_);
        } else {
            ui4_successors_ = ui4_successors_ % 99999u + 1;
            (void)std::snprintf(s_name, sizeof s_name, "%s_%u", ps_name_, static_cast<unsigned>(ui4_successors_));
        }
        const int32_t r = create(s_name);
        if (r == OSR_OK) return true;
        if (r != OSR_EXIST) break;  // out of memory or handles: another name changes nothing
    }
    return false;
}

void OwnThread::ended() {
    std::lock_guard<std::mutex> lk(mu_);
    // The ending thread's handle value may be handed out again at once.
    rh_thread_.store(NULL_HANDLE, std::memory_order_release);
    if (start_successor()) return;
    b_gone_.store(true, std::memory_order_release);
    x_dbg_stmt("%s: ended in a callback, no successor started\n", ps_name_);
}

bool OwnThread::ensure() {
    if (!b_gone_.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lk(mu_);
    return !b_gone_.load(std::memory_order_acquire) || start_successor();
}

}  // namespace tvmw::wgl
