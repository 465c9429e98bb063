/*
 * Starts a thread from kept parameters and can start it again once it is gone. start() stores them
 * and calls create(); on_gone() clears the handle and raises b_gone_, which sends a later ensure()
 * back to create(). mu_ serialises the three.
 */
#include "wgl/wgl_own_thread.h"

#include <cstring>

#include "os/os_internal.h"
#include "x_dbg.h"

namespace tvmw::wgl {

int32_t OwnThread::start(uint32_t ui4_stack, uint8_t ui1_pri, uint32_t ui4_arg_size, const void *pv_arg) {
    if (ui4_arg_size > kArgMax) return OSR_INV_ARG;
    std::lock_guard<std::mutex> lk(mu_);
    ui4_stack_ = ui4_stack;
    ui1_pri_ = ui1_pri;
    ui4_arg_size_ = ui4_arg_size;
    if (ui4_arg_size != 0) std::memcpy(aui1_arg_, pv_arg, ui4_arg_size);
    return create();
}

int32_t OwnThread::create() {
    HANDLE_T h = NULL_HANDLE;
    const int32_t r = os::thread_create_lasting_told(&h, ps_name_, ui4_stack_, ui1_pri_, pf_main_, ui4_arg_size_,
                                                     ui4_arg_size_ != 0 ? aui1_arg_ : nullptr, on_gone, this);
    if (r == OSR_OK) {
        // Handle before flag: whoever reads b_gone_ as cleared here also sees the new handle.
        rh_thread_.store(h, std::memory_order_release);
        b_gone_.store(false, std::memory_order_release);
    }
    return r;
}

// On the ending thread, its record (name and handle) gone already.
void OwnThread::on_gone(void *pv_self) {
    OwnThread *t = static_cast<OwnThread *>(pv_self);
    // Waits out a create() in progress; otherwise a thread ending at once could clear the handle
    // before create() stores the dead one.
    std::lock_guard<std::mutex> lk(t->mu_);
    // The ended thread's handle value may be handed out again at once.
    t->rh_thread_.store(NULL_HANDLE, std::memory_order_release);
    t->b_gone_.store(true, std::memory_order_release);
    x_dbg_stmt("%s: ended in a callback, no successor started\n", t->ps_name_);
}

bool OwnThread::ensure() {
    if (!b_gone_.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lk(mu_);
    // Of two callers that both saw the flag raised, the second finds it cleared and starts
    // nothing.
    return !b_gone_.load(std::memory_order_acquire) || create() == OSR_OK;
}

}  // namespace tvmw::wgl
