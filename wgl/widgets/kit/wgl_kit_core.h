// The core thread that the caption, teletext and subtitle families each run
// their widgets' queued work on: its queue and thread made together, the
// pause that holds it, and the sync that waits until it has served what was
// queued before. What the messages hold and mean stays with each family.
//
// Paused, the thread still takes the next message and holds that one: a
// test that pauses and then posts one message knows the queue empties,
// wherever the thread was when the pause came.
//
// The families keep their core in a static object, which the process's
// exit (or the library's unload) ends. A thread held by the pause then is
// let go and ends itself (x_thread_exit) without serving what it holds:
// destroying the condition variable it waits on would wait for it for ever
// (glibc's pthread_cond_destroy waits for its waiters).
#ifndef TVMW_WGL_WIDGETS_KIT_WGL_KIT_CORE_H
#define TVMW_WGL_WIDGETS_KIT_WGL_KIT_CORE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "x_os.h"
#include "x_thread.h"

namespace tvmw::wgl::w {

struct CoreSpec {
    const char *ps_queue;
    size_t z_msg;  // the largest message
    uint16_t ui2_depth;
    const char *ps_thread;
    uint32_t ui4_stack;
    uint8_t ui1_priority;
    THREAD_MAIN_FCT_T pf_main;
};

class CoreThread {
public:
    CoreThread() = default;
    CoreThread(const CoreThread &) = delete;
    CoreThread &operator=(const CoreThread &) = delete;
    ~CoreThread();

    // Makes the queue, then the thread; the queue's handle is known before
    // the thread starts. When the thread cannot start, the queue is deleted
    // and the OS layer's code returned.
    int32_t start(const CoreSpec &s);
    // Deletes the queue and lets go of the thread's handle; the syncs whose
    // messages went with the queue are answered WGLR_OS_FAILED at once.
    void release();
    HANDLE_T queue() const { return h_q_.load(std::memory_order_acquire); }
    HANDLE_T thread() const { return h_thread_.load(std::memory_order_acquire); }

    // On the core thread: waits for the next message and, paused, holds it
    // until the pause ends. false: nothing to serve (the queue failed, or
    // the message is shorter than z_min and dropped).
    bool take(void *pv_msg, size_t *pz_size, size_t z_min);
    // On the core thread, for a sync message it took (ui4_id: the id the
    // message carries): queued again behind what came since, or its waiter
    // answered. Only other syncs left in the queue (a waiter that gave up
    // leaves its message there) count as nothing: two syncs never send each
    // other round for ever.
    void serve_sync(const void *pv_msg, size_t z_size, uint8_t ui1_pri, uint32_t ui4_id);
    // A sync message taken off the queue by another way (a clear): its
    // waiter is answered WGLR_OS_FAILED at once.
    void sync_dropped(uint32_t ui4_id);

    void pause(bool b_pause);
    // Posts the sync message that pf_post makes around the sync's id (its
    // result: the queue's), a full queue waited out for up to
    // ui4_timeout_ms, and waits as long again at most for the thread to
    // answer: 0, WGLR_NOT_ALLOWED before start or on the core thread itself
    // (its callbacks among it: the sync would wait for the message it is
    // made from), WGLR_OUT_OF_MEMORY, or WGLR_OS_FAILED.
    //
    // The message carries a 32-bit id, never the semaphore's handle: a
    // waiter that gave up deletes its semaphore, and on a host that hands
    // freed handle values out again at once the thread would then unlock
    // someone else's. The waiter and the thread reach the sync's record by
    // its id under one lock; the thread unlocks the semaphore only while the
    // waiter still has it, and whoever lets go of the record last frees it.
    // A wake-up that finds the record's message not yet gone is no answer
    // (another's late unlock of the value the semaphore has): the waiter
    // waits on to its deadline.
    using SyncPostFct = int32_t (*)(HANDLE_T h_q, uint32_t ui4_id);
    int32_t sync(uint32_t ui4_timeout_ms, SyncPostFct pf_post);

private:
    std::atomic<HANDLE_T> h_q_{NULL_HANDLE};
    std::atomic<HANDLE_T> h_thread_{NULL_HANDLE};
    struct SyncRec;
    // Leaf: the sync records and the unlocks of their semaphores.
    std::mutex sync_mu_;
    SyncRec *pt_syncs_ = nullptr;  // under sync_mu_
    uint32_t ui4_last_id_ = 0;     // under sync_mu_
    uint32_t add_sync(SyncRec *s);
    SyncRec *find_sync(uint32_t ui4_id) const;
    void end_sync(SyncRec *s, bool b_answered);
    void wait_answer(const SyncRec *s, uint32_t ui4_timeout_ms);
    void free_sync(SyncRec *s);
    std::mutex pause_mu_;
    std::condition_variable pause_cv_;
    std::atomic<bool> b_paused_{false};
    // Under pause_mu_: the threads held by the pause, and the object's end.
    int32_t i4_held_ = 0;
    bool b_closing_ = false;
};

// Serials of the widget instances whose messages a core thread runs later:
// each instance takes one when it is made and its messages carry it (the
// low 16 bits, never 0 there), so that a message whose handle names another
// instance by then (the value handed out again) is dropped.
uint32_t next_instance_serial();

// The instance of h_widget with the instance lock held (as wgl_get_instance
// leaves it) when h_widget names a live widget of type e_type; else
// nullptr, nothing held. A core thread reads its messages' instances
// through it: a freed handle value may name a widget of another type.
void *hold_instance(HANDLE_T h_widget, HANDLE_TYPE_T e_type);

}  // namespace tvmw::wgl::w

#endif
