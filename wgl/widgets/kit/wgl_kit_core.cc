// The widget families' core thread (wgl_kit_core.h).
#include "wgl/widgets/kit/wgl_kit_core.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "os/os_internal.h"
#include "x_handle.h"
#include "x_msg_q.h"
#include "x_sema.h"
#include "x_wgl.h"

namespace tvmw::wgl::w {

namespace {

// The core whose thread this is: a sync asked for on it would wait for
// the very message it is made from.
thread_local const CoreThread *t_pt_core = nullptr;

}  // namespace

// A sync, reached by its id. Its message (in the queue or in the thread's
// hands) holds it until served or dropped; its waiter until it returns.
struct CoreThread::SyncRec {
    enum Msg : uint8_t {
        kPosting,  // being sent: not yet counted among the syncs queued
        kQueued,
        kGone,  // served to the end, or dropped
    };
    SyncRec *pt_next = nullptr;
    uint32_t ui4_id = 0;
    HANDLE_T h_sema = NULL_HANDLE;  // NULL_HANDLE once the waiter has let go
    Msg e_msg = kPosting;
    bool b_answered = false;
};

// Under sync_mu_. A 32-bit id, none 0 and none in use: wrapped, an id of a
// record still queued is passed over.
uint32_t CoreThread::add_sync(SyncRec *s) {
    do {
        ++ui4_last_id_;
    } while (ui4_last_id_ == 0 || find_sync(ui4_last_id_) != nullptr);
    s->ui4_id = ui4_last_id_;
    s->pt_next = pt_syncs_;
    pt_syncs_ = s;
    return s->ui4_id;
}

CoreThread::SyncRec *CoreThread::find_sync(uint32_t ui4_id) const {
    SyncRec *s = pt_syncs_;
    while (s != nullptr && s->ui4_id != ui4_id) s = s->pt_next;
    return s;
}

void CoreThread::free_sync(SyncRec *s) {
    SyncRec **pp = &pt_syncs_;
    while (*pp != s) pp = &(*pp)->pt_next;
    *pp = s->pt_next;
    delete s;
}

// Under sync_mu_: the message is gone. A waiter still there is told; a
// record its waiter already let go of ends here.
void CoreThread::end_sync(SyncRec *s, bool b_answered) {
    s->e_msg = SyncRec::kGone;
    if (s->h_sema == NULL_HANDLE) {
        free_sync(s);
        return;
    }
    s->b_answered = b_answered;
    (void)x_sema_unlock(s->h_sema);  // the waiter's own until it lets go under this lock: it fails only unmade
}

int32_t CoreThread::start(const CoreSpec &s) {
    HANDLE_T q = NULL_HANDLE, th = NULL_HANDLE;
    int32_t r = x_msg_q_create(&q, s.ps_queue, s.z_msg, s.ui2_depth);
    if (r != OSR_OK) return r;
    h_q_.store(q, std::memory_order_release);
    // Lasting: a client callback the thread runs may end it, and a successor
    // under the same name and handle serves the queue on.
    r = os::thread_create_lasting(&th, s.ps_thread, s.ui4_stack, s.ui1_priority, s.pf_main, 0, nullptr);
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
    {
        // A message the thread took before still finds no record after.
        std::lock_guard<std::mutex> lk(sync_mu_);
        SyncRec *s = pt_syncs_;
        while (s != nullptr) {
            SyncRec *next = s->pt_next;
            if (s->e_msg != SyncRec::kGone) end_sync(s, false);
            s = next;
        }
    }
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
    t_pt_core = this;
    const HANDLE_T q = queue();
    uint16_t idx = 0;
    if (x_msg_q_receive(&idx, pv_msg, pz_size, &q, 1, X_MSGQ_OPTION_WAIT) != OSR_OK) return false;
    if (*pz_size < z_min) return false;
    if (b_paused_.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lk(pause_mu_);
        // Counted out however the wait is left: a cancel inside it unwinds
        // with the lock taken again, and the object's end waits for no one.
        struct Held {
            int32_t &n;
            explicit Held(int32_t &r) : n(r) { ++n; }
            ~Held() { --n; }
            Held(const Held &) = delete;
            Held &operator=(const Held &) = delete;
        };
        {
            const Held held(i4_held_);
            pause_cv_.wait(lk, [this] { return !b_paused_.load(std::memory_order_acquire); });
        }
        if (b_closing_) {
            // Told while the lock is held: the object ends only once it is
            // let go, and the thread touches nothing of it afterwards (no
            // successor either).
            pause_cv_.notify_all();
            lk.unlock();
            os::thread_lasting_done();
            x_thread_exit();
        }
    }
    return true;
}

void CoreThread::serve_sync(const void *pv_msg, size_t z_size, uint8_t ui1_pri, uint32_t ui4_id) {
    const HANDLE_T q = queue();
    std::lock_guard<std::mutex> lk(sync_mu_);
    SyncRec *s = find_sync(ui4_id);
    if (s == nullptr) return;  // dropped with the queue already
    // The other syncs are counted once they are sent, under the lock the
    // count of the queue is read under too: a sync sent but not yet
    // counted only sends this one round again, never answers it before the
    // work queued ahead of it.
    uint32_t others = 0;
    for (const SyncRec *o = pt_syncs_; o != nullptr; o = o->pt_next)
        if (o != s && o->e_msg == SyncRec::kQueued) ++others;
    uint16_t left = 0;
    if (x_msg_q_num_msgs(q, &left) == OSR_OK && left > others && x_msg_q_send(q, pv_msg, z_size, ui1_pri) == OSR_OK)
        return;  // behind what came since
    end_sync(s, true);
}

void CoreThread::sync_dropped(uint32_t ui4_id) {
    std::lock_guard<std::mutex> lk(sync_mu_);
    SyncRec *s = find_sync(ui4_id);
    if (s != nullptr && s->e_msg != SyncRec::kGone) end_sync(s, false);
}

void CoreThread::pause(bool b_pause) {
    {
        std::lock_guard<std::mutex> lk(pause_mu_);
        b_paused_.store(b_pause, std::memory_order_release);
    }
    pause_cv_.notify_all();
}

// Until the sync's message is gone (served or dropped) or the time is up.
// A wake-up is an answer only when the record says so: the semaphore's
// handle value may have been another's before (one deleted by a sync that
// gave up elsewhere), and a late unlock of that value lands here on a host
// that hands freed values out again at once.
void CoreThread::wait_answer(const SyncRec *s, uint32_t ui4_timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ui4_timeout_ms);
    for (uint32_t ms = ui4_timeout_ms;;) {
        if (x_sema_lock_timeout(s->h_sema, ms) != OSR_OK) return;
        {
            std::lock_guard<std::mutex> lk(sync_mu_);
            if (s->e_msg == SyncRec::kGone) return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        ms = static_cast<uint32_t>(std::min<int64_t>(left.count(), ui4_timeout_ms));
    }
}

int32_t CoreThread::sync(uint32_t ui4_timeout_ms, SyncPostFct pf_post) {
    const HANDLE_T q = queue();
    if (q == NULL_HANDLE || t_pt_core == this) return WGLR_NOT_ALLOWED;
    auto *s = new (std::nothrow) SyncRec;
    if (s == nullptr) return WGLR_OUT_OF_MEMORY;
    if (x_sema_create(&s->h_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) != OSR_OK) {
        delete s;
        return WGLR_OS_FAILED;
    }
    uint32_t id;
    {
        std::lock_guard<std::mutex> lk(sync_mu_);
        id = add_sync(s);
    }
    // A full queue (a test that filled it) is waited out until the deadline.
    // On the wall clock: the OS layer's may be the kit's manual one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ui4_timeout_ms);
    int32_t r;
    while ((r = pf_post(q, id)) == OSR_TOO_MANY && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // Served or dropped already, the message is gone: its semaphore tells.
        std::lock_guard<std::mutex> lk(sync_mu_);
        if (s->e_msg == SyncRec::kPosting) s->e_msg = r == OSR_OK ? SyncRec::kQueued : SyncRec::kGone;
    }
    if (r == OSR_OK) wait_answer(s, ui4_timeout_ms);  // the record has the answer
    HANDLE_T h;
    bool b_answered;
    {
        // From here on the thread unlocks nothing of this sync: the
        // semaphore is deleted while no one else can reach it.
        std::lock_guard<std::mutex> lk(sync_mu_);
        h = s->h_sema;
        s->h_sema = NULL_HANDLE;
        b_answered = s->b_answered;
        if (s->e_msg == SyncRec::kGone) free_sync(s);  // else the message's holder frees it
    }
    (void)x_sema_delete(h);  // made here, reached by no one else: a failure changes nothing
    return b_answered ? 0 : WGLR_OS_FAILED;
}

uint32_t next_instance_serial() {
    static std::atomic<uint32_t> last{0};
    uint32_t s;
    do {
        s = last.fetch_add(1, std::memory_order_relaxed) + 1;
    } while ((s & 0xFFFFu) == 0);
    return s;
}

void *hold_instance(HANDLE_T h_widget, HANDLE_TYPE_T e_type) {
    void *pv = nullptr;
    if (wgl_get_instance(h_widget, &pv) != WGLR_OK) return nullptr;
    // Held, the widget cannot go: its handle names it, of its type.
    HANDLE_TYPE_T t = 0;
    if (pv == nullptr || x_handle_get_type(h_widget, &t) != HR_OK || t != e_type) {
        (void)wgl_release_instance(h_widget, pv);  // not ours
        return nullptr;
    }
    return pv;
}

}  // namespace tvmw::wgl::w
