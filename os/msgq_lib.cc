// Message-queue library.
//
// A queue is one block from x_mem_alloc: the record, one 32-bit link word per
// slot, then the slots. A link word holds the next slot (free list or queue
// order), the message length and its priority. Slot lists, counts and the
// receiver list change only inside the global critical section; the list of
// queues is guarded by g_list.mutex, always taken before the section.
//
// Receivers wait only while the queue is empty, so every path that links a
// message first hands it to the longest-waiting receiver when one waits. That
// includes the sends that copy into a reserved slot outside the section: a
// receiver may have begun waiting during the copy.
//
// A receiver first spins a little (on more than one processor a reply often
// comes within microseconds), then blocks on a driver semaphore of its own
// thread, made on its first blocking receive (a post wakes it in one step,
// where the thread record's event, a condition variable signalled under its
// mutex, takes two). The phase word of its waiter record settles who does
// what: the sender's exchange to kDone is its last touch of the record, and it
// posts only when the receiver had gone to block. The post is made after the
// section is left; a receiver whose wait ran out just as it was handed a
// message (or its queue went) still takes it before it returns, so none is
// left over for a later receive and its thread cannot end while it is being
// woken.
#include "os/msgq_lib.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>

#include "os/os_internal.h"
#include "os/os_seams.h"
#include "os/shared_obj.h"
#include "util/thread_end.h"
#include "x_dbg.h"

extern "C" {
TVMW_API BOOL_T b_msg_q_inited = FALSE;
}

namespace tvmw::os::msgq {
namespace {

constexpr uint32_t kIdxMask = 0xFFFu;
constexpr uint32_t kLenShift = 12;
constexpr uint32_t kPriShift = 24;

constexpr uint32_t make_link(uint32_t ui4_next, uint32_t ui4_len, uint8_t ui1_pri) {
    return (ui4_next & kIdxMask) | ((ui4_len & kIdxMask) << kLenShift) | (static_cast<uint32_t>(ui1_pri) << kPriShift);
}
constexpr uint16_t link_next(uint32_t w) { return static_cast<uint16_t>(w & kIdxMask); }
constexpr uint32_t link_len(uint32_t w) { return (w >> kLenShift) & kIdxMask; }
constexpr uint8_t link_pri(uint32_t w) { return static_cast<uint8_t>(w >> kPriShift); }
constexpr uint32_t with_next(uint32_t w, uint32_t ui4_next) { return (w & ~kIdxMask) | (ui4_next & kIdxMask); }
static_assert(link_next(make_link(4095, 4095, 255)) == 4095);
static_assert(link_len(make_link(7, 4095, 255)) == 4095);
static_assert(link_pri(make_link(4095, 4095, 200)) == 200);

enum WaiterState : uint8_t { kWaiting, kHanded, kAborted };
enum WaiterPhase : uint32_t { kSpinning, kBlocking, kDone };

// Lives on the receiving thread's stack for the length of its receive.
struct Waiter {
    Waiter *pt_next;
    void *pv_sem;  // the receiving thread's wake-up
    void *pv_buf;
    size_t z_buf_size;
    size_t z_copied;
    WaiterState e_state;
    std::atomic<uint32_t> ui4_phase;  // WaiterPhase, changed only by exchange
};

// Inside the critical section, after the waiter left the queue's list and got
// its answer: answers the semaphore to post once the section is left, or
// nullptr when the receiver is still spinning (it then sees kDone by itself,
// and the record may be gone the moment the exchange is made).
void *finish(Waiter *pt_w, WaiterState e_state) {
    pt_w->e_state = e_state;
    void *pv_sem = pt_w->pv_sem;
    return pt_w->ui4_phase.exchange(kDone, std::memory_order_acq_rel) == kBlocking ? pv_sem : nullptr;
}

// The calling thread's wake-up semaphore (initially 0), or nullptr when none
// can be made. Every post to it is taken before the receive that caused it
// returns, so it is at 0 whenever its thread is outside a receive.
//
// A plain pointer, deleted through a key of the library's: a host may call in
// from a pthread key's destructor after the thread's C++ thread-locals are
// gone (util/thread_end.h).
thread_local void *t_wake_sem = nullptr;

void wake_sem_end(void *) {
    void *pv = t_wake_sem;
    t_wake_sem = nullptr;
    if (pv != nullptr) x_os_drv_sema_delete(pv);
}

void *wake_sem() {
    if (t_wake_sem != nullptr) return t_wake_sem;
    static const tvmw::util::ThreadEndKey s_end(wake_sem_end);
    void *pv = nullptr;
    if (x_os_drv_sema_create(&pv, 0) != OSR_OK) return nullptr;
    if (!s_end.arm(&t_wake_sem)) {
        x_os_drv_sema_delete(pv);
        return nullptr;
    }
    t_wake_sem = pv;
    return pv;
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// A few microseconds of polling; none on a single processor, where the
// sender cannot run while the receiver spins.
bool spin_until_done(const std::atomic<uint32_t> &phase) {
    constexpr int kSpinRounds = 256;
    static const bool b_multi = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    if (!b_multi) return false;
    for (int i = 0; i < kSpinRounds; ++i) {
        if (phase.load(std::memory_order_acquire) == kDone) return true;
        cpu_relax();
    }
    return false;
}

constexpr uint8_t kFlagGone = 0x04;  // its last handle went (beside kSharedDeleting)

struct Queue {
    Queue *pt_next;
    Waiter *pt_first_waiter;
    Waiter *pt_last_waiter;
    HANDLE_LINK_T t_handles;
    uint32_t ui4_msg_size;
    // Health watch: the progress word moves with every message received.
    uint32_t ui4_progress;
    uint32_t ui4_seen_progress;
    uint32_t ui4_seen_pass;
    uint16_t ui2_slots;
    uint16_t ui2_free_head;
    uint16_t ui2_first;
    uint16_t ui2_last;
    uint16_t ui2_num_msgs;
    uint32_t ui4_refs;
    // Senders copying into a reserved slot outside the critical section; the
    // block outlives them.
    uint32_t ui4_in_flight;
    uint8_t ui1_watch;
    uint8_t ui1_flags;
    char s_name[THREAD_NAME_LEN + 1];

    uint32_t *links() { return reinterpret_cast<uint32_t *>(this + 1); }
    uint8_t *slot(uint16_t ui2_idx) {
        return reinterpret_cast<uint8_t *>(links() + ui2_slots) + static_cast<size_t>(ui2_idx) * ui4_msg_size;
    }
    uint16_t none() const { return ui2_slots; }
};
static_assert(sizeof(Queue) % alignof(uint32_t) == 0);
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(Queue) == 72, "queue record of the 32-bit set");
#endif

struct Library {
    std::mutex mutex;  // the list of queues, the health cursor and pass
    Queue *pt_head = nullptr;
    Queue *pt_cursor = nullptr;
    uint32_t ui4_pass = 0;
    bool b_health_on = true;
};
Library g_list;

// Inside the critical section.
int32_t lookup(HANDLE_T h, Queue **ppt_q) {
    return handle_lookup_no_prot(h, HT_OS_MSG_Q, HT_OS_MSG_Q, ppt_q) == OSR_OK ? OSR_OK : OSR_INV_HANDLE;
}

// Under g_list.mutex.
Queue *find(const char *ps_name) {
    for (Queue *q = g_list.pt_head; q != nullptr; q = q->pt_next) {
        if (name_equal(q->s_name, ps_name)) return q;
    }
    return nullptr;
}

void list_remove(Queue *pt_q) {
    for (Queue **pp = &g_list.pt_head; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == pt_q) {
            *pp = pt_q->pt_next;
            break;
        }
    }
    if (g_list.pt_cursor == pt_q) g_list.pt_cursor = pt_q->pt_next;
}

// Copies the parts one after the other into at most z_room bytes.
size_t copy_parts(uint8_t *pui1_to, size_t z_room, const Part (&at_parts)[2]) {
    size_t n = 0;
    for (const Part &p : at_parts) {
        size_t take = p.z_size < z_room - n ? p.z_size : z_room - n;
        if (take != 0) std::memcpy(pui1_to + n, p.pv_data, take);
        n += take;
    }
    return n;
}

// Inside the critical section: gives the message to the longest-waiting
// receiver and answers what to post once the section is left (see finish).
void *hand_over(Queue *pt_q, const Part (&at_parts)[2]) {
    Waiter *w = pt_q->pt_first_waiter;
    pt_q->pt_first_waiter = w->pt_next;
    if (pt_q->pt_first_waiter == nullptr) pt_q->pt_last_waiter = nullptr;
    w->z_copied = copy_parts(static_cast<uint8_t *>(w->pv_buf), w->z_buf_size, at_parts);
    ++pt_q->ui4_progress;
    return finish(w, kHanded);
}

void unlink_waiter(Queue *pt_q, Waiter *pt_w) {
    Waiter *prev = nullptr;
    for (Waiter *w = pt_q->pt_first_waiter; w != nullptr; prev = w, w = w->pt_next) {
        if (w != pt_w) continue;
        if (prev == nullptr) {
            pt_q->pt_first_waiter = w->pt_next;
        } else {
            prev->pt_next = w->pt_next;
        }
        if (pt_q->pt_last_waiter == w) pt_q->pt_last_waiter = prev;
        return;
    }
}

void free_slot(Queue *pt_q, uint16_t ui2_idx) {
    pt_q->links()[ui2_idx] = make_link(pt_q->ui2_free_head, 0, 0);
    pt_q->ui2_free_head = ui2_idx;
}

void link_msg(Queue *pt_q, uint16_t ui2_idx, uint32_t ui4_len, uint8_t ui1_pri, bool b_front) {
    uint32_t *L = pt_q->links();
    const uint16_t none = pt_q->none();
    if (b_front) ui1_pri = 0;
    if (pt_q->ui2_num_msgs == 0) {
        L[ui2_idx] = make_link(none, ui4_len, ui1_pri);
        pt_q->ui2_first = pt_q->ui2_last = ui2_idx;
    } else if (b_front || ui1_pri < link_pri(L[pt_q->ui2_first])) {
        L[ui2_idx] = make_link(pt_q->ui2_first, ui4_len, ui1_pri);
        pt_q->ui2_first = ui2_idx;
    } else if (ui1_pri >= link_pri(L[pt_q->ui2_last])) {
        L[pt_q->ui2_last] = with_next(L[pt_q->ui2_last], ui2_idx);
        L[ui2_idx] = make_link(none, ui4_len, ui1_pri);
        pt_q->ui2_last = ui2_idx;
    } else {
        // Somewhere in the middle: before the first message of a greater
        // priority value, which exists since the last one has one.
        uint16_t prev = pt_q->ui2_first;
        uint16_t cur = link_next(L[prev]);
        while (link_pri(L[cur]) <= ui1_pri) {
            prev = cur;
            cur = link_next(L[cur]);
        }
        L[ui2_idx] = make_link(cur, ui4_len, ui1_pri);
        L[prev] = with_next(L[prev], ui2_idx);
    }
    ++pt_q->ui2_num_msgs;
}

// Takes the first message: copies at most z_room bytes, answers the length
// copied and returns its slot to the head of the free list.
size_t pop_msg(Queue *pt_q, void *pv_buf, size_t z_room) {
    uint32_t *L = pt_q->links();
    uint16_t idx = pt_q->ui2_first;
    size_t len = link_len(L[idx]);
    if (len > z_room) len = z_room;
    std::memcpy(pv_buf, pt_q->slot(idx), len);
    pt_q->ui2_first = link_next(L[idx]);
    if (pt_q->ui2_first == pt_q->none()) pt_q->ui2_last = pt_q->none();
    free_slot(pt_q, idx);
    --pt_q->ui2_num_msgs;
    ++pt_q->ui4_progress;
    return len;
}

void health_entry(void *) {
    for (;;) {
        x_thread_delay(1024);
        health_pass();
    }
}

// Inside the critical section: false when the queue must stop the set.
bool health_visit(Queue *pt_q, uint32_t ui4_pass) {
    if (pt_q->ui2_num_msgs != 0 && pt_q->ui4_progress == pt_q->ui4_seen_progress) {
        // 64 passes of about 1 s: (pass - pass of last change) x 1024 > 65536.
        return ui4_pass - pt_q->ui4_seen_pass <= 64;
    }
    pt_q->ui4_seen_progress = pt_q->ui4_progress;
    pt_q->ui4_seen_pass = ui4_pass;
    return true;
}

}  // namespace

bool ready() { return atomic_view(b_msg_q_inited).load(std::memory_order_acquire) != FALSE; }

int32_t create(HANDLE_T *ph_msg_q, const char *ps_name, size_t z_msg_size, uint16_t ui2_count) {
    size_t z_block = sizeof(Queue) + ui2_count * (z_msg_size + sizeof(uint32_t));
    void *pv = x_mem_alloc(z_block);
    if (pv == nullptr) return OSR_NO_MEM;
    Queue *q = new (pv) Queue{};
    q->ui4_msg_size = static_cast<uint32_t>(z_msg_size);
    q->ui4_progress = 1;
    q->ui2_slots = ui2_count;
    for (uint16_t i = 0; i < ui2_count; ++i) q->links()[i] = make_link(i + 1u, 0, 0);
    q->ui2_free_head = 0;
    q->ui2_first = q->ui2_last = q->none();
    q->ui4_refs = 1;
    name_copy(q->s_name, ps_name);
    handle_link_init(&q->t_handles);

    std::lock_guard<std::mutex> lock(g_list.mutex);
    int32_t r = find(ps_name) != nullptr ? OSR_EXIST : shared_new_handle(q, HT_OS_MSG_Q, ph_msg_q);
    if (r != OSR_OK) {
        x_mem_free(q);
        return r;
    }
    q->pt_next = g_list.pt_head;
    g_list.pt_head = q;
    return OSR_OK;
}

int32_t attach(HANDLE_T *ph_msg_q, const char *ps_name) {
    std::lock_guard<std::mutex> lock(g_list.mutex);
    Queue *q = find(ps_name);
    if (q == nullptr) return OSR_NOT_EXIST;
    {
        CritSection crit;
        ++q->ui4_refs;
    }
    return shared_new_handle(q, HT_OS_MSG_Q, ph_msg_q);
}

int32_t remove(HANDLE_T h_msg_q) {
    std::lock_guard<std::mutex> lock(g_list.mutex);
    Queue *q = nullptr;
    Waiter *blocked = nullptr;
    bool b_release = false;
    int32_t r = shared_delete<Queue>(h_msg_q, HT_OS_MSG_Q, [&](Queue *pt_q) {
        q = pt_q;
        // Receivers still waiting learn that the queue went; none of them
        // looks at it again. Those that went to block stay until woken and
        // are chained for it.
        q->ui1_flags |= kFlagGone;
        Waiter **pp_tail = &blocked;
        for (Waiter *w = q->pt_first_waiter; w != nullptr;) {
            Waiter *next = w->pt_next;
            if (finish(w, kAborted) != nullptr) {
                *pp_tail = w;
                pp_tail = &w->pt_next;
            }
            w = next;
        }
        *pp_tail = nullptr;
        q->pt_first_waiter = q->pt_last_waiter = nullptr;
        // A sender still copying into a reserved slot frees it instead.
        b_release = q->ui4_in_flight == 0;
        list_remove(q);
    });
    while (blocked != nullptr) {
        Waiter *next = blocked->pt_next;  // the record is gone once woken
        x_os_drv_sema_unlock(blocked->pv_sem);
        blocked = next;
    }
    if (b_release) x_mem_free(q);
    return r;
}

int32_t send(HANDLE_T h_msg_q, const Part (&at_parts)[2], uint8_t ui1_pri, bool b_front) {
    const size_t z_total = at_parts[0].z_size + at_parts[1].z_size;
    CritSection crit;
    Queue *q = nullptr;
    if (lookup(h_msg_q, &q) != OSR_OK) return OSR_INV_HANDLE;
    if (z_total > q->ui4_msg_size) return OSR_TOO_BIG;
    if (q->pt_first_waiter != nullptr) {
        void *pv_sem = hand_over(q, at_parts);
        crit.leave();
        if (pv_sem != nullptr) x_os_drv_sema_unlock(pv_sem);
        return OSR_OK;
    }
    uint16_t idx = q->ui2_free_head;
    if (idx == q->none()) return OSR_TOO_MANY;
    q->ui2_free_head = link_next(q->links()[idx]);

    const bool b_outside = b_front || at_parts[1].z_size != 0;
    if (!b_outside) {
        copy_parts(q->slot(idx), z_total, at_parts);
    } else {
        // The slot is ours; the copy need not hold up every other component.
        ++q->ui4_in_flight;
        crit.leave();
        seam::run(seam::Hook::kMsgQCopy);
        copy_parts(q->slot(idx), z_total, at_parts);
        crit.enter();
        --q->ui4_in_flight;
        if ((q->ui1_flags & kFlagGone) != 0) {
            bool b_last = q->ui4_in_flight == 0;
            crit.leave();
            if (b_last) x_mem_free(q);
            return OSR_INV_HANDLE;
        }
        if (q->pt_first_waiter != nullptr) {
            // A receiver began waiting during the copy: it gets the message.
            Part from_slot[2] = {{q->slot(idx), z_total}, {nullptr, 0}};
            void *pv_sem = hand_over(q, from_slot);
            free_slot(q, idx);
            crit.leave();
            if (pv_sem != nullptr) x_os_drv_sema_unlock(pv_sem);
            return OSR_OK;
        }
    }
    link_msg(q, idx, static_cast<uint32_t>(z_total), ui1_pri, b_front);
    return OSR_OK;
}

int32_t receive(HANDLE_T h_msg_q, void *pv_buf, size_t *pz_size, uint32_t ui4_ms) {
    CritSection crit;
    Queue *q = nullptr;
    if (lookup(h_msg_q, &q) != OSR_OK) return OSR_INV_HANDLE;
    if (q->ui2_num_msgs != 0) {
        *pz_size = pop_msg(q, pv_buf, *pz_size);
        return OSR_OK;
    }
    if (ui4_ms == 0) return OSR_NO_MSG;
    void *pv_sem = thread_current() != nullptr ? wake_sem() : nullptr;
    if (pv_sem == nullptr) return OSR_FAIL;

    Waiter w{nullptr, pv_sem, pv_buf, *pz_size, 0, kWaiting, kSpinning};
    if (q->pt_last_waiter == nullptr) {
        q->pt_first_waiter = &w;
    } else {
        q->pt_last_waiter->pt_next = &w;
    }
    q->pt_last_waiter = &w;
    const uint32_t ui4_start = mono_ms();
    crit.leave();

    if (!spin_until_done(w.ui4_phase) && w.ui4_phase.exchange(kBlocking, std::memory_order_acq_rel) != kDone) {
        for (;;) {
            uint32_t ui4_left = kWaitForever;
            if (ui4_ms != kWaitForever) {
                uint32_t ui4_spent = mono_ms() - ui4_start;
                ui4_left = ui4_spent >= ui4_ms ? 0 : ui4_ms - ui4_spent;
            }
            bool b_woken = ui4_left == kWaitForever
                               ? x_os_drv_sema_lock(pv_sem, X_OS_DRV_SEMA_WAIT) == OSR_OK
                               : ui4_left != 0 && x_os_drv_sema_lock_timeout(pv_sem, ui4_left) == OSR_OK;
            crit.enter();
            // The state, not the wait's answer, tells what happened: a message
            // handed over just as the time ran out is still a message.
            if (w.e_state != kWaiting) {
                crit.leave();
                if (!b_woken) x_os_drv_sema_lock(pv_sem, X_OS_DRV_SEMA_WAIT);
                break;
            }
            if (ui4_left == 0) {
                unlink_waiter(q, &w);
                return OSR_TIMEOUT;
            }
            crit.leave();
        }
    }
    if (w.e_state == kAborted) return OSR_INV_HANDLE;
    *pz_size = w.z_copied;
    return OSR_OK;
}

int32_t num_msgs(HANDLE_T h_msg_q, uint16_t *pui2_num) {
    CritSection crit;
    Queue *q = nullptr;
    if (lookup(h_msg_q, &q) != OSR_OK) return OSR_INV_HANDLE;
    *pui2_num = q->ui2_num_msgs;
    return OSR_OK;
}

int32_t max_msg_size(HANDLE_T h_msg_q, uint32_t *pui4_size) {
    CritSection crit;
    Queue *q = nullptr;
    if (lookup(h_msg_q, &q) != OSR_OK) return OSR_INV_HANDLE;
    *pui4_size = q->ui4_msg_size;
    return OSR_OK;
}

#ifdef TVMW_TEST_SEAMS
int32_t num_receivers(HANDLE_T h_msg_q, uint32_t *pui4_num) {
    CritSection crit;
    Queue *q = nullptr;
    if (lookup(h_msg_q, &q) != OSR_OK) return OSR_INV_HANDLE;
    *pui4_num = 0;
    for (Waiter *w = q->pt_first_waiter; w != nullptr; w = w->pt_next) ++*pui4_num;
    return OSR_OK;
}

#endif

int32_t set_watch(const char *ps_name, bool b_watch) {
    std::lock_guard<std::mutex> lock(g_list.mutex);
    Queue *q = find(ps_name);
    if (q == nullptr) return OSR_NOT_EXIST;
    CritSection crit;
    q->ui1_watch = b_watch ? 1 : 0;
    return OSR_OK;
}

void set_health_on(bool b_on) {
    std::lock_guard<std::mutex> lock(g_list.mutex);
    g_list.b_health_on = b_on;
}

int32_t start_health_thread() {
    HANDLE_T h = NULL_HANDLE;
    return x_thread_create(&h, "msgqhealth", 1024, 1, health_entry, 0, nullptr);
}

void health_pass() {
    bool b_stop = false;
    {
        std::lock_guard<std::mutex> lock(g_list.mutex);
        if (!g_list.b_health_on) return;
        if (++g_list.ui4_pass == 0) g_list.ui4_pass = 1;
        Queue *first = nullptr;
        for (int i = 0; i < 4 && !b_stop; ++i) {
            if (g_list.pt_cursor == nullptr) g_list.pt_cursor = g_list.pt_head;
            Queue *q = g_list.pt_cursor;
            if (q == nullptr || q == first) break;  // no queue, or all of them seen
            if (first == nullptr) first = q;
            g_list.pt_cursor = q->pt_next;
            CritSection crit;
            if (q->ui1_watch != 0) b_stop = !health_visit(q, g_list.ui4_pass);
        }
    }
    if (b_stop) fatal("msgq_lib", kHealthAbortLine, kHealthAbortCode);
}

}  // namespace tvmw::os::msgq

void tvmw::os::msg_q_after_fork() { new (&msgq::g_list.mutex) std::mutex(); }

extern "C" {

int32_t os_msg_q_lib_init(void) {
    if (tvmw::os::msgq::ready()) return OSR_EXIST;
    tvmw::os::atomic_view(b_msg_q_inited).store(TRUE, std::memory_order_release);
    return OSR_OK;
}

int32_t os_msg_q_lib_uninit(void) {
    tvmw::os::atomic_view(b_msg_q_inited).store(FALSE, std::memory_order_release);
    return OSR_OK;
}

}  // extern "C"
