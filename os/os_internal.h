// Internal interface of the OS layer, shared by its libraries (semaphores,
// threads, memory, message queues, timers, event groups, start-up).
#ifndef TVMW_OS_INTERNAL_H
#define TVMW_OS_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "x_handle.h"
#include "x_mem.h"
#include "x_os.h"
#include "x_sema.h"
#include "x_thread.h"

// The test seams of this layer (nothing in the shipped library).
#include "os/os_seams.h"

// Init hooks of the libraries that os_init starts after the thread library.
// Each answers OSR_OK, or a failure (os_init then answers -4 and undoes what
// it started, calling the uninit hooks of the libraries already up, in
// reverse order). Calling an init hook twice without the uninit is refused.
extern "C" {
int32_t os_timer_lib_init(void);
int32_t os_timer_lib_uninit(void);
int32_t os_msg_q_lib_init(void);
int32_t os_msg_q_lib_uninit(void);
int32_t os_ev_group_lib_init(void);
int32_t os_ev_group_lib_uninit(void);
// Auto-free entry of type 133 (timers), for the group-128 table.
int32_t os_timer_autofree(HANDLE_T h_handle, HANDLE_TYPE_T e_type);
}

namespace tvmw::os {

// A plain object whose layout an interface fixes (an exported variable of
// the C API) used as the std::atomic of its type, as std::atomic_ref does
// from C++20 on: every access from inside the library goes through it.
template <typename T>
std::atomic<T> &atomic_view(T &object) {
    static_assert(sizeof(std::atomic<T>) == sizeof(T) && alignof(std::atomic<T>) == alignof(T) &&
                      std::atomic<T>::is_always_lock_free,
                  "an atomic of the same layout");
    return *reinterpret_cast<std::atomic<T> *>(&object);
}
template <typename T>
std::atomic<T> &atomic_view(volatile T &object) {
    // The public header declares it volatile for hosts written in C.
    return atomic_view(const_cast<T &>(object));
}

// ---------------------------------------------------------------------------
// Global critical section.

// Scoped hold of the global critical section. leave()/enter() let a waiter
// step out around a blocking call; the destructor releases only when held.
class CritSection {
public:
    CritSection() : level_(x_os_drv_crit_start()) {}
    ~CritSection() {
        if (level_ > 0) x_os_drv_crit_end(level_);
    }
    CritSection(const CritSection &) = delete;
    CritSection &operator=(const CritSection &) = delete;

    void leave() {
        if (level_ > 0) x_os_drv_crit_end(level_);
        level_ = 0;
    }
    void enter() {
        if (level_ == 0) level_ = x_os_drv_crit_start();
    }
    bool held() const { return level_ > 0; }

private:
    int32_t level_;
};

// True when the calling thread holds the critical section.
bool crit_held_by_me();

// ---------------------------------------------------------------------------
// Handles.

// Maps a result of handle_alloc (or of another handle-library call whose
// failure is the caller's answer) to an OSR code.
constexpr int32_t handle_result(int32_t i4_hr) {
    return i4_hr == HR_OK               ? OSR_OK
           : i4_hr == HR_OUT_OF_HANDLES ? OSR_OUT_OF_HANDLES
           : i4_hr == HR_NOT_INIT       ? OSR_NOT_INIT
                                        : OSR_INV_ARG;
}

// Resolves h to its object when it is a live handle of a type in
// [e_first, e_last] with a non-NULL object; OSR_INV_HANDLE otherwise. The
// type found goes to *pe_type when given. Inside the critical section use
// the no_prot flavour (it takes no lock that could be held across a wait).
int32_t handle_lookup_raw(HANDLE_T h, HANDLE_TYPE_T e_first, HANDLE_TYPE_T e_last, bool b_no_prot, void **ppv_obj,
                          HANDLE_TYPE_T *pe_type);

template <typename T>
int32_t handle_lookup_as(HANDLE_T h, HANDLE_TYPE_T e_first, HANDLE_TYPE_T e_last, bool b_no_prot, T **ppt_obj,
                         HANDLE_TYPE_T *pe_type) {
    void *pv = nullptr;
    int32_t r = handle_lookup_raw(h, e_first, e_last, b_no_prot, &pv, pe_type);
    *ppt_obj = static_cast<T *>(pv);
    return r;
}
template <typename T>
int32_t handle_lookup(HANDLE_T h, HANDLE_TYPE_T e_type, T **ppt_obj, HANDLE_TYPE_T *pe_type = nullptr) {
    return handle_lookup_as(h, e_type, e_type, false, ppt_obj, pe_type);
}
template <typename T>
int32_t handle_lookup_range(HANDLE_T h, HANDLE_TYPE_T e_first, HANDLE_TYPE_T e_last, T **ppt_obj,
                            HANDLE_TYPE_T *pe_type = nullptr) {
    return handle_lookup_as(h, e_first, e_last, false, ppt_obj, pe_type);
}
// Inside the critical section.
template <typename T>
int32_t handle_lookup_no_prot(HANDLE_T h, HANDLE_TYPE_T e_first, HANDLE_TYPE_T e_last, T **ppt_obj,
                              HANDLE_TYPE_T *pe_type = nullptr) {
    return handle_lookup_as(h, e_first, e_last, true, ppt_obj, pe_type);
}

// A free callback calls this (outside the critical section) before it
// releases its object: the handle's object becomes NULL under the critical
// section, so no lookup made inside the section can reach the object after.
// False, and nothing changed, when another thread's checked free holds h
// (os/handle_record.h): the callback then answers 0 at once.
bool handle_detach_obj(HANDLE_T h);

// Records that their library frees by the handle's value once it has marked
// them for it (deleted, ended, destroying). Between the mark and the free a
// free of the value by another route (the host's x_handle_free on another
// thread) would find a record its free callback lets go; the value could be
// handed out again at once, and the library's own free that follows would
// free the value's next owner. So such a free callback lets its record go
// only inside handle_free_record of that same record, on the thread that
// calls it (the handle library runs a free callback on the freeing
// thread): every other free of the value is refused, and the value names
// the record until the library's own free.
int32_t handle_free_record(HANDLE_T h, const void *pv_rec, uint8_t ui1_flag = 1);
// True inside handle_free_record(_, pv_rec) on the calling thread.
bool freeing_record(const void *pv_rec);

// Pins. An object reached through a lock-free handle look-up stays
// allocated while the looking thread holds a pin on its handle: pin the
// handle first, then look it up; the object found is safe to use until the
// pin goes. A thread that frees such an object first makes the handle
// resolve to it no more (handle_detach_obj, or the handle freed), then calls
// wait_unpinned with the handle. Pinning writes only the caller's own slot,
// so threads working on different objects share nothing. A thread holds at
// most kPinSlots pins at once.
//
// Where the kernel offers it, the pinning side pays no fence: the freeing
// side's scan first makes every running thread of the process pass a full
// barrier (membarrier), which orders the pinner's slot store before its
// look-up just as a fence of its own would.
constexpr uint32_t kPinSlots = 2;
// One cache line each: a pin writes its own thread's node only.
struct alignas(64) PinNode {
    std::atomic<uint32_t> slots[kPinSlots];  // pinned handles, 0 when unused
    std::atomic<bool> b_in_use;
    bool b_lent;         // the owner's only: no key gives it back, its last unpin does
    uint32_t ui4_depth;  // slots in use, the owner's only
    PinNode *pt_next;    // fixed once the node is in the list
};
// The calling thread's node (nullptr until its first pin).
extern thread_local PinNode *tl_pin_node [[gnu::tls_model("initial-exec")]];
// True once the freeing side's scan makes every thread pass a barrier; set
// before any thread's first pin returns.
extern std::atomic<bool> g_pin_asym;
PinNode *pin_node_attach();
// Gives a lent node back at its owner's last unpin.
void pin_node_give_back(PinNode *pt_node);
// True while a thread other than the caller holds a pin on h.
bool pinned_elsewhere(HANDLE_T h);
void wait_unpinned(HANDLE_T h);
[[noreturn]] void pin_overflow();
// Makes every running thread of the process pass a full memory barrier
// (membarrier, registering again in a forked child); false when the kernel
// offers no way to.
bool membarrier_all();

class HandlePin {
public:
    explicit HandlePin(HANDLE_T h) {
        node_ = tl_pin_node;
        if (node_ == nullptr) node_ = pin_node_attach();
        slot_ = node_->ui4_depth++;
        if (slot_ >= kPinSlots) pin_overflow();
        // Either the freeing thread's scan sees this slot, or this thread's
        // look-up that follows sees the object gone: the store must be
        // visible before the look-up's loads (an exchange is a full barrier
        // on the processors the library runs on).
        if (g_pin_asym.load(std::memory_order_relaxed)) {
            node_->slots[slot_].store(h, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            node_->slots[slot_].exchange(h, std::memory_order_seq_cst);
        }
    }
    ~HandlePin() {
        node_->slots[slot_].store(0, std::memory_order_release);
        if (--node_->ui4_depth == 0 && __builtin_expect(node_->b_lent, false)) pin_node_give_back(node_);
    }
    HandlePin(const HandlePin &) = delete;
    HandlePin &operator=(const HandlePin &) = delete;

private:
    PinNode *node_;
    uint32_t slot_;
};

// Compares two names of OS objects on their first 16 bytes.
bool name_equal(const char *ps_a, const char *ps_b);
// Copies a name (at most 16 bytes) and NUL-terminates the 17-byte buffer.
void name_copy(char (&as_to)[THREAD_NAME_LEN + 1], const char *ps_from);

// ---------------------------------------------------------------------------
// Per-thread wake-up: a one-shot event with monotonic time-outs. A wake that
// finds the event already set is absorbed (it does not accumulate). A waiter
// clears the event inside the critical section before it makes itself known
// to wakers, so a stale wake-up of an earlier, timed-out wait is never taken
// for a new one.

struct DrvEvent;  // opaque, made by the driver layer

DrvEvent *drv_event_create();  // nullptr when out of memory
void drv_event_destroy(DrvEvent *pt_ev);
void drv_event_set(DrvEvent *pt_ev);
void drv_event_clear(DrvEvent *pt_ev);
// Waits until set (and clears it): OSR_OK, or OSR_TIMEOUT after ui4_ms on the
// monotonic clock. kWaitForever waits without limit; 0 only tests.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
int32_t drv_event_wait(DrvEvent *pt_ev, uint32_t ui4_ms);

// A child made by fork() has only the forking thread: a lock another thread
// held at the fork would stay taken for good, and the child's first call
// that wants it would wait forever. fork_watch (from x_rtos_init and
// os_init, registered once) frees in the child every lock of the layer that
// a call there can take; each file below frees its own, in one handler
// (os_fork.cc). What the dead holders were changing stays as they left it.
void fork_watch();
void crit_after_fork();          // the critical section, unless the forking thread holds it
void drv_locks_after_fork();     // every driver lock (allocators, thread list, small-block allocator)
void drv_registry_after_fork();  // the driver threads' registry
void rtos_init_after_fork();     // x_rtos_init's lock
void os_init_after_fork();       // os_init's lock
void ev_group_after_fork();      // the event groups' name list
void msg_q_after_fork();         // the message queues' list
void ssma_after_fork();          // the small-block allocator's start-up lock
void shm_after_fork();           // the shared frame-buffer memory's lock
void sema_after_fork();          // mutexes held by threads that are gone, and the semaphores' waiters
void claims_after_fork();        // the checked frees' claims: their lock, and those of threads that are gone

// A plain non-recursive lock for short sections that never block inside
// (partition blocks, the memory control block, the thread list).
struct DrvLock;              // opaque, made by the driver layer
DrvLock *drv_lock_create();  // nullptr when out of memory
// The same lock, biased towards a thread that keeps taking it alone: that
// thread then takes and leaves it without an atomic read-modify-write, and
// another thread that wants it pays a barrier of the whole process once
// (for the allocators, whose calls come mostly from one thread at a time).
DrvLock *drv_lock_create_biased();
// Whether biased locks can be had here (the kernel offers the barrier).
bool drv_lock_bias_usable();
void drv_lock_destroy(DrvLock *pt_lock);
void drv_lock(DrvLock *pt_lock);
void drv_unlock(DrvLock *pt_lock);

class DrvLockGuard {
public:
    explicit DrvLockGuard(DrvLock *pt_lock) : lock_(pt_lock) { drv_lock(lock_); }
    ~DrvLockGuard() { drv_unlock(lock_); }
    DrvLockGuard(const DrvLockGuard &) = delete;
    DrvLockGuard &operator=(const DrvLockGuard &) = delete;

private:
    DrvLock *lock_;
};

// Milliseconds on the monotonic clock (wraps after 49 days; compare with
// unsigned differences); the manual clock's under manual time.
uint32_t mono_ms();

// Manual time (drv_manual.cc): off unless a host's test asked for it before
// start-up. Every timed wait reads manual_time() once.
extern std::atomic<bool> g_manual_time;
inline bool manual_time() { return g_manual_time.load(std::memory_order_relaxed); }
void manual_time_start();  // reads the switch (x_rtos_init)
// A pause of about a millisecond while another thread finishes with an
// object (a delete waiting for its waiters to leave): always on the real
// clock, since it waits for that thread's progress, not for time, and under
// manual time nobody might tick meanwhile.
void drv_poll_pause();
uint64_t manual_now_ms();
// Moves the manual clock on and returns once every wait it woke has left.
void manual_advance(uint32_t ui4_ms);
// A timed wait on the manual clock, for its scope: at its deadline it is
// marked expired and pf(pv) kicks the waiter (never blocking), again until
// the wait has left. The waiter sleeps without a time-out and checks
// expired() whenever it wakes.
struct ManualWait {
    ManualWait(uint32_t ui4_ms, void (*pf)(void *), void *pv);
    ~ManualWait();
    ManualWait(const ManualWait &) = delete;
    ManualWait &operator=(const ManualWait &) = delete;
    bool expired() const { return b_expired.load(std::memory_order_acquire); }
    uint64_t ui8_deadline = 0;
    void (*pf_wake)(void *);
    void *pv_arg;
    std::atomic<bool> b_expired{false};
    ManualWait *pt_next = nullptr;
};

// ---------------------------------------------------------------------------
// Threads of the OS layer.

// Thread record. The event-group library owns the ev_* fields and touches
// them only inside the critical section; everything else is the thread
// library's.
struct ThreadRec {
    ThreadRec *pt_next;     // thread list
    ThreadRec *pt_ev_next;  // next waiter of an event group
    THREAD_MAIN_FCT_T pf_main;
    X_OS_DRV_THREAD_ID_T t_id;  // POSIX id from the driver
    void *pv_arg;               // the thread's copy of its argument
    uint32_t ui4_stack_size;
    HANDLE_T h_thread;
    DrvEvent *pt_start_ev;  // start gate, later the message-queue wake-up
    DrvEvent *pt_ev_ev;     // event-group wake-up
    uint32_t ui4_ev_op;     // event-group wait operation (initially 1)
    uint32_t ui4_ev_mask;
    uint32_t ui4_ev_word;
    uint8_t ui1_pri;
    uint8_t ui1_flags;        // kThreadEnded, kThreadEvGrpDeleted, kThreadLasting
    uint8_t ui1_exit_round;   // rounds of key free functions run by the exit
    struct PvtKey *pt_keys;   // private keys (the thread's own)
    void (*pf_gone)(void *);  // lasting: told when no successor could start
    void *pv_gone_tag;
    char s_name[THREAD_NAME_LEN + 1];
};
constexpr uint8_t kThreadEnded = 0x01;
constexpr uint8_t kThreadEvGrpDeleted = 0x02;
constexpr uint8_t kThreadLasting = 0x04;  // an unwind hands the record on (thread_create_lasting)

// The calling thread's record, or nullptr when the caller is not a thread of
// the OS layer (host threads, "drv_tick").
ThreadRec *thread_current();

// Threads whose work outlives a client callback that ends them. A lasting
// thread made by thread_create_lasting keeps its record, handle and name when
// its entry is left by an unwind (a callback's pthread_exit or x_thread_exit,
// a cancel): a successor thread takes the record and runs the entry again
// with the same argument, so no other thread can take the name in between.
// Its entry returning ends it as any thread. The successor needs no handle
// (the table may be full); when it cannot start at all (no thread, no
// memory), the record ends as any thread's, so the name and the handle go,
// and then (thread_create_lasting_told) pf_gone is called with pv_gone_tag
// on the ending thread: its owner may start the thread again. The driver's own kind,
// for threads without a record ("drv_tick"), is drv_thread_create_lasting.
int32_t thread_create_lasting(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_pri,
                              THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg);
int32_t thread_create_lasting_told(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_pri,
                                   THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg,
                                   void (*pf_gone)(void *), void *pv_gone_tag);
// The calling lasting thread's work is done: its next end (an x_thread_exit
// of its own) has no successor. No-op on other threads.
void thread_lasting_done();
int32_t drv_thread_create_lasting(X_OS_DRV_THREAD_ID_T *pt_id, const char *ps_name, uint8_t ui1_pri,
                                  x_os_drv_thread_main_fct pf_main);
// The calling driver thread, as it ends, gets a successor that runs its entry
// with its specific value; pf_none (if given) is called with that value, on
// the ending thread, when the successor cannot be started.
void drv_thread_hand_on(void (*pf_none)(void *pv_specific));
// The calling thread has no specific value from now on: its record is about
// to go, and a call it makes later (from a pthread key's destructor of the
// host's, run before the driver's own key is cleared) finds none rather
// than the freed record.
void drv_thread_forget_specific();

// Who holds a thread name now: no thread, a thread that runs pf_main (a
// successor of a lasting thread runs its predecessor's), or another. A
// component that names its threads after its objects tells its own thread
// from a host's by the entry, never by a thread handle kept from its start,
// whose value the host's library may have handed to anything since.
enum class NameHolder : uint8_t { kNone, kEntry, kOther };
NameHolder thread_name_holder(const char *ps_name, THREAD_MAIN_FCT_T pf_main);

// A process-unique number of the calling thread, never 0 and never reused
// (unlike pthread_self() values): locks that remember an owner use it, so a
// host thread can own them as well as a thread of the OS layer.
uint64_t thread_uid();

// ---------------------------------------------------------------------------
// Library states, for the -8 answers before os_init.

bool sema_lib_ready();
bool thread_lib_ready();
bool mem_lib_ready();  // the control block exists

// Called by os_init and by the first partition made without a default
// allocator; sema_lib_off by an os_init that fails part-way.
void sema_lib_on();
void sema_lib_off();
int32_t thread_lib_init();
void thread_lib_uninit();
// Builds the memory control block (os_init); see os_init.cc.
int32_t mem_lib_init(const void *pv_addr, size_t z_size);
void mem_lib_uninit();

// Auto-free entry of types 129-131.
int32_t sema_autofree(HANDLE_T h_handle, HANDLE_TYPE_T e_type);

// ---------------------------------------------------------------------------
// Driver layer internals.

// Clock ticks between two readings of times(). Its count wraps at the width
// of clock_t (32 bits on the set, after about 248 days at 100 Hz): the
// difference is taken unsigned in that width, never in signed arithmetic.
uint64_t clock_ticks_between(clock_t last, clock_t now);

// SCHED_RR priority mapping of the thread driver (0..255, lower is more
// urgent, onto [i4_min, i4_max]) and its inverse, as pure functions.
int32_t drv_rr_priority(uint8_t ui1_pri, int32_t i4_min, int32_t i4_max);
uint8_t drv_rr_priority_back(int32_t i4_rt, int32_t i4_min, int32_t i4_max);

// Pieces of x_rtos_init.
bool drv_registry_init();
void drv_vector_table_init(bool b_clear);
int32_t drv_tick_start();
// Rounds of drv_cpu_relax a thread may spend watching a lock or semaphore
// before it sleeps: about a sleep and wake-up's worth of time, 0 on one
// processor (the holder cannot run while the watcher spins).
uint32_t drv_spin_count();
// Tells the processor the caller is spinning.
inline void drv_cpu_relax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    __asm__ __volatile__("yield" ::: "memory");
#endif
}
// A driver semaphore laid in memory its user owns, next to the state it
// guards (no allocation, no cache line shared with another object's):
// drv_sema_init_in answers the semaphore for the x_os_drv_sema_* calls,
// holding ui4_value (at most 0x7FFFFFFF, else nullptr);
// drv_sema_fini_in ends it as x_os_drv_sema_delete does, freeing nothing.
constexpr size_t kDrvSemBytes = 4;
struct alignas(4) DrvSemPlace {
    unsigned char bytes[kDrvSemBytes];
};
void *drv_sema_init_in(DrvSemPlace *pt_place, uint32_t ui4_value);
void drv_sema_fini_in(void *pv_sema);
// True when a driver semaphore holds the largest value it can.
bool drv_sema_full(void *pv_sema);
// Value of a driver semaphore (for resume, which must not accumulate).
int32_t drv_sema_value(void *pv_sema);
// Tries a driver semaphore for a short while before a caller blocks on it:
// OSR_OK when taken, else OSR_WOULD_BLOCK.
int32_t drv_sema_spin(void *pv_sema);

// A driver semaphore: one word holding the value (bits 0-30) and a flag
// (bit 31) telling that a thread may sleep on the word. A post enters the
// kernel only when the flag is set, and clears it; a thread that slept sets
// it again when it takes a value, since others may still sleep, and passes a
// wake-up on when it leaves values behind. So a busy semaphore costs a
// system call per sleep, not per post. Taking and giving a value are inline:
// the semaphores of handles lock and unlock without a call of the driver
// layer while no thread sleeps.
struct DrvSem {
    std::atomic<uint32_t> word;
};
constexpr uint32_t kDrvSemSleepers = 0x80000000u;
constexpr uint32_t kDrvSemValue = 0x7FFFFFFFu;
void drv_sema_wake_one(DrvSem *pt_sem);
// Takes a value if there is one. A thread that slept keeps the sleeper flag
// set and wakes the next sleeper when values remain.
inline bool drv_sema_take(DrvSem *pt_sem, bool b_slept) {
    uint32_t v = pt_sem->word.load(std::memory_order_relaxed);
    while ((v & kDrvSemValue) != 0) {
        const uint32_t nv = (v - 1u) | (b_slept ? kDrvSemSleepers : 0u);
        if (pt_sem->word.compare_exchange_weak(v, nv, std::memory_order_acquire, std::memory_order_relaxed)) {
            if (b_slept && (nv & kDrvSemValue) != 0) drv_sema_wake_one(pt_sem);
            return true;
        }
    }
    return false;
}
// Gives a value back (x_os_drv_sema_unlock): OSR_TOO_BIG at the largest
// value, as sem_post's EOVERFLOW.
inline int32_t drv_sema_give(DrvSem *pt_sem) {
    uint32_t v = pt_sem->word.load(std::memory_order_relaxed);
    do {
        if ((v & kDrvSemValue) == kDrvSemValue) return OSR_TOO_BIG;
    } while (!pt_sem->word.compare_exchange_weak(v, (v + 1u) & kDrvSemValue, std::memory_order_release,
                                                 std::memory_order_relaxed));
    if ((v & kDrvSemSleepers) != 0) drv_sema_wake_one(pt_sem);
    return OSR_OK;
}

// Prints "%s: " with the file tag, then stops the set.
[[noreturn]] void fatal(const char *ps_file, uint32_t ui4_line, uint32_t ui4_code);

}  // namespace tvmw::os

#endif  // TVMW_OS_INTERNAL_H
