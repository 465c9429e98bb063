// The widget families' core thread (wgl_kit_core.h).
#include "wgl/widgets/kit/wgl_kit_core.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "x_handle.h"
#include "x_msg_q.h"
#include "x_sema.h"
#include "x_wgl.h"

namespace tvmw::wgl::w {

int32_t CoreThread::start(const CoreSpec &s) {
    HANDLE_T q = NULL_HANDLE, th = NULL_HANDLE;
    int32_t r = x_msg_q_create(&q, s.ps_queue, s.z_msg, s.ui2_depth);
    if (r != OSR_OK) return r;
    h_q_.store(q, std::memory_order_release);
    r = x_thread_create(&th, s.ps_thread, s.ui4_stack, s.ui1_priority, s.pf_main, 0, nullptr);
    if (r != OSR_OK) {
        h_q_.store(NULL_HANDLE, std::memory_order_release);
        (void)x_msg_q_delete(q);
        return r;
    }
    h_thread_.store(th, std::memory_order_release);
    return OSR_OK;
}

void CoreThread::release() {
    const HANDLE_T q = h_q_.exchange(NULL_HANDLE);
    if (q != NULL_HANDLE) (void)x_msg_q_delete(q);  // the thread's waits then fail
    const HANDLE_T th = h_thread_.exchange(NULL_HANDLE);
    if (th != NULL_HANDLE) (void)x_handle_free(th);
}

CoreThread::~CoreThread() {
    std::unique_lock<std::mutex> lk(pause_mu_);
    b_closing_ = true;
    b_paused_.store(false, std::memory_order_release);
    pause_cv_.notify_all();
    // Only until the held thread has left the wait: it ends itself after.
    pause_cv_.wait(lk, [this] { return i4_held_ == 0; });
}

bool CoreThread::take(void *pv_msg, size_t *pz_size, size_t z_min) {
    const HANDLE_T q = queue();
    uint16_t idx = 0;
    if (x_msg_q_receive(&idx, pv_msg, pz_size, &q, 1, X_MSGQ_OPTION_WAIT) != OSR_OK) return false;
    if (*pz_size < z_min) return false;
    if (b_paused_.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lk(pause_mu_);
        ++i4_held_;
        pause_cv_.wait(lk, [this] { return !b_paused_.load(std::memory_order_acquire); });
        --i4_held_;
        if (b_closing_) {
            // Told while the lock is held: the object ends only once it is
            // let go, and the thread touches nothing of it afterwards.
            pause_cv_.notify_all();
            lk.unlock();
            x_thread_exit();
        }
    }
    return true;
}

void CoreThread::serve_sync(const void *pv_msg, size_t z_size, uint8_t ui1_pri, HANDLE_T h_sema) {
    const HANDLE_T q = queue();
    // The other syncs are counted once they are sent and read before the
    // queue's count: a count behind the queue only sends this one round
    // again, never answers it before the work queued ahead of it.
    const int32_t others = std::max<int32_t>(i4_syncs_.load() - 1, 0);
    uint16_t left = 0;
    if (x_msg_q_num_msgs(q, &left) == OSR_OK && left > others && x_msg_q_send(q, pv_msg, z_size, ui1_pri) == OSR_OK)
        return;  // behind what came since
    i4_syncs_.fetch_sub(1);
    (void)x_sema_unlock(h_sema);  // the waiter may be gone, its semaphore too
}

void CoreThread::pause(bool b_pause) {
    {
        std::lock_guard<std::mutex> lk(pause_mu_);
        b_paused_.store(b_pause, std::memory_order_release);
    }
    pause_cv_.notify_all();
}

int32_t CoreThread::sync(uint32_t ui4_timeout_ms, SyncPostFct pf_post) {
    const HANDLE_T q = queue();
    if (q == NULL_HANDLE) return WGLR_NOT_ALLOWED;
    HANDLE_T h = NULL_HANDLE;
    if (x_sema_create(&h, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) != OSR_OK) return WGLR_OS_FAILED;
    // A full queue (a test that filled it) is waited out until the deadline.
    // On the wall clock: the OS layer's may be the kit's manual one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ui4_timeout_ms);
    int32_t r;
    while ((r = pf_post(q, h)) == OSR_TOO_MANY && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (r == OSR_OK) i4_syncs_.fetch_add(1);
    if (r == OSR_OK && x_sema_lock_timeout(h, ui4_timeout_ms) != OSR_OK) r = WGLR_OS_FAILED;
    if (r != OSR_OK) r = WGLR_OS_FAILED;
    (void)x_sema_delete(h);  // a late unlock by the thread then finds no semaphore
    return r;
}

}  // namespace tvmw::wgl::w
