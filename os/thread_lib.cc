// Named threads of the OS layer (handles of type 132). A thread's record
// lives from create until its handle is freed at its exit; the record is the
// thread's specific value in the driver, so each thread finds its own.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "os/os_internal.h"
#include "os/os_seams.h"
#include "x_dbg.h"

namespace tvmw::os {

struct PvtKey {
    PvtKey *pt_next;
    PvtKey *pt_prev;
    THREAD_PVT_DEL_FCT_T pf_del;
    void *pv_value;
    uint32_t ui4_key;
    uint8_t ui1_round;  // the exit round that frees it, 0: not yet reached
};

namespace {

constexpr char kLib[] = "thread_lib";
constexpr uint32_t kInitOpNone = 1;
constexpr uint32_t kKeyReservedBits = 0x3F000000u;  // bits 24-29
// Rounds of free functions at a thread's exit. A free function may set a key
// again, its own or another; as POSIX bounds its destructor rounds, what is
// still set after the last round is dropped without its free function.
constexpr uint8_t kExitRounds = 4;

struct ThreadList {
    DrvLock *pt_lock = nullptr;
    ThreadRec *pt_head = nullptr;
};

ThreadList g_list;
std::atomic<bool> g_thread_ready{false};

constexpr uint32_t fatal_code(uint32_t kind, uint32_t reason) { return ABORT_CODE(ABORT_MOD_OS, kind, reason); }

// Takes r off the list; caller holds the list lock.
void list_remove(ThreadRec *r) {
    for (ThreadRec **pp = &g_list.pt_head; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == r) {
            *pp = r->pt_next;
            return;
        }
    }
}

void rec_release(ThreadRec *r) {
    drv_event_destroy(r->pt_start_ev);
    drv_event_destroy(r->pt_ev_ev);
    x_mem_free(r->pv_arg);
    x_mem_free(r);
}

bool ended(ThreadRec *r) {
    CritSection crit;
    return (r->ui1_flags & kThreadEnded) != 0;
}

void mark_ended(ThreadRec *r) {
    CritSection crit;
    r->ui1_flags |= kThreadEnded;
}

// A running thread's handle cannot be freed by others: only the ended bit
// lets the record go, and then only through the free of the thread that
// ends it (a free of the value from elsewhere meanwhile would leave that one
// to free the value's next owner).
int32_t thread_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    ThreadRec *r = static_cast<ThreadRec *>(pv_obj);
    if (r == nullptr || !ended(r) || !freeing_record(r)) return 0;
    handle_detach_obj(h);
    {
        DrvLockGuard guard(g_list.pt_lock);
        list_remove(r);
    }
    rec_release(r);
    return 1;
}

// Resolves a thread handle and copies what the caller needs inside the
// critical section: the record may go as soon as the section is left.
int32_t resolve(HANDLE_T h, X_OS_DRV_THREAD_ID_T *pt_id, ThreadRec **ppt_rec = nullptr) {
    CritSection crit;
    ThreadRec *r;
    int32_t ret = handle_lookup_no_prot(h, HT_OS_THREAD, HT_OS_THREAD, &r);
    if (ret != OSR_OK) return ret;
    if (pt_id != nullptr) *pt_id = r->t_id;
    if (ppt_rec != nullptr) *ppt_rec = r;
    return OSR_OK;
}

PvtKey *find_key(ThreadRec *r, uint32_t ui4_key) {
    for (PvtKey *k = r->pt_keys; k != nullptr; k = k->pt_next) {
        if (k->ui4_key == ui4_key) return k;
    }
    return nullptr;
}

void unlink_key(ThreadRec *r, PvtKey *k) {
    if (k->pt_prev != nullptr) {
        k->pt_prev->pt_next = k->pt_next;
    } else {
        r->pt_keys = k->pt_next;
    }
    if (k->pt_next != nullptr) k->pt_next->pt_prev = k->pt_prev;
}

// The node goes before the free function runs: a free function that ends
// the thread leaves nothing behind.
void delete_key(ThreadRec *r, PvtKey *k) {
    unlink_key(r, k);
    const PvtKey t = *k;
    x_mem_free(k);
    if (t.pf_del != nullptr) t.pf_del(t.ui4_key, t.pv_value);
}

// The first key the exit's current round still has to free: those tagged
// with it or an earlier round. An exit called again from a free function
// finishes the round it interrupted before it begins another.
PvtKey *first_due(ThreadRec *r) {
    for (PvtKey *k = r->pt_keys; k != nullptr; k = k->pt_next) {
        if (k->ui1_round != 0 && k->ui1_round <= r->ui1_exit_round) return k;
    }
    return nullptr;
}

// Each round frees the keys set when it began; keys their free functions set
// wait for the next round. The count lives in the record, so an exit called
// again from a free function goes on counting instead of starting over.
void free_keys_at_exit(ThreadRec *r) {
    for (;;) {
        for (PvtKey *k = first_due(r); k != nullptr; k = first_due(r)) delete_key(r, k);
        if (r->pt_keys == nullptr || r->ui1_exit_round >= kExitRounds) break;
        const uint8_t ui1_round = ++r->ui1_exit_round;
        for (PvtKey *k = r->pt_keys; k != nullptr; k = k->pt_next) {
            if (k->ui1_round == 0) k->ui1_round = ui1_round;
        }
    }
    while (r->pt_keys != nullptr) {
        PvtKey *k = r->pt_keys;
        unlink_key(r, k);
        x_mem_free(k);
    }
}

// Set on the ending thread once its record is about to go: the record may
// then be freed at any time, and the guard below must not read it.
thread_local bool t_record_gone = false;

// A lasting thread's successor could not start: the record ends as any
// thread's (the name and the handle go), and then its owner hears of it.
void no_successor(void *pv_rec) {
    ThreadRec *r = static_cast<ThreadRec *>(pv_rec);
    void (*pf_gone)(void *);
    void *pv_tag;
    HANDLE_T h;
    {
        CritSection crit;
        pf_gone = r->pf_gone;
        pv_tag = r->pv_gone_tag;
        h = r->h_thread;
    }
    mark_ended(r);
    (void)handle_free_record(h, r);  // only this free lets the ended record go
    if (pf_gone != nullptr) pf_gone(pv_tag);
}

// The record of a lasting thread whose entry is being left by an unwind goes
// to the successor the driver starts as this thread ends: name and handle
// stay, only the private values were this thread's own.
bool hand_on(ThreadRec *r) {
    {
        CritSection crit;
        if ((r->ui1_flags & kThreadLasting) == 0) return false;
        r->ui1_exit_round = 0;
    }
    drv_thread_hand_on(no_successor);
    drv_event_set(r->pt_start_ev);  // the successor's start gate
    return true;
}

// Frees the ending thread's private values, marks its record ended and frees
// its handle (which lets the record go), unless a successor takes it.
// The thread stops naming the record first: the calls it may still make (a
// host's key destructor) then find no record rather than one that is freed
// or the successor's.
void end_record(ThreadRec *r, HANDLE_T h) {
    free_keys_at_exit(r);
    drv_thread_forget_specific();
    if (hand_on(r)) {
        t_record_gone = true;  // for this thread: the successor owns it now
        return;
    }
    mark_ended(r);
    t_record_gone = true;
    (void)handle_free_record(h, r);  // only this free lets the ended record go
}

// A thread whose entry ends it by pthread_exit (from a client callback deep
// in it) skips x_thread_exit: its unwind runs this guard, which ends the
// record as x_thread_exit would, so the handle and the name go. After
// x_thread_exit the record is gone already and the guard does nothing; a
// free function that left x_thread_exit by pthread_exit leaves the rest of
// the exit to it.
struct RecordEnd {
    ThreadRec *r;
    ~RecordEnd() {
        if (t_record_gone || ended(r)) return;
        HANDLE_T h;
        {
            CritSection crit;
            h = r->h_thread;
        }
        end_record(r, h);
    }
};

void thread_body() {
    void *pv = nullptr;
    x_os_drv_thread_self(nullptr, &pv);
    ThreadRec *r = static_cast<ThreadRec *>(pv);
    if (r == nullptr) fatal(kLib, 386, fatal_code(ABORT_KIND_THREAD, 0x04));
    // The creator opens the gate once the handle is stored, so the entry
    // never sees its handle unset.
    drv_event_wait(r->pt_start_ev, kWaitForever);
    RecordEnd end{r};
    {
        CritSection crit;
        r->t_id = x_os_drv_thread_self_id();  // a successor's own
    }
    if (!ended(r)) r->pf_main(r->pv_arg);
    {
        CritSection crit;
        r->ui1_flags &= static_cast<uint8_t>(~kThreadLasting);  // its work is done: no successor
    }
    x_thread_exit();
}

int32_t create(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_pri,
               THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg, uint8_t ui1_flags,
               void (*pf_gone)(void *) = nullptr, void *pv_gone_tag = nullptr) {
    if (!thread_lib_ready()) return OSR_NOT_INIT;
    if (ph_thread == nullptr || ps_name == nullptr || ps_name[0] == '\0' || ui4_stack_size == 0 || pf_main == nullptr ||
        ui1_pri == 0 || (pv_arg != nullptr) != (ui4_arg_size != 0)) {
        return OSR_INV_ARG;
    }
    void *arg_copy = nullptr;
    if (ui4_arg_size != 0) {
        arg_copy = x_mem_alloc(ui4_arg_size);
        if (arg_copy == nullptr) return OSR_NO_MEM;
        std::memcpy(arg_copy, pv_arg, ui4_arg_size);
    }
    ThreadRec *r = static_cast<ThreadRec *>(x_mem_calloc(1, sizeof(ThreadRec)));
    if (r == nullptr) {
        x_mem_free(arg_copy);
        return OSR_NO_MEM;
    }
    r->pf_main = pf_main;
    r->pv_arg = arg_copy;
    r->ui4_stack_size = ui4_stack_size;
    r->ui4_ev_op = kInitOpNone;
    r->ui1_pri = ui1_pri;
    r->ui1_flags = ui1_flags;
    r->pf_gone = pf_gone;
    r->pv_gone_tag = pv_gone_tag;
    name_copy(r->s_name, ps_name);
    r->pt_start_ev = drv_event_create();
    r->pt_ev_ev = drv_event_create();
    if (r->pt_start_ev == nullptr || r->pt_ev_ev == nullptr) {
        rec_release(r);
        return OSR_NO_MEM;
    }
    {
        // The name check and the insertion are one step: of two creates of
        // the same name exactly one wins.
        DrvLockGuard guard(g_list.pt_lock);
        for (ThreadRec *t = g_list.pt_head; t != nullptr; t = t->pt_next) {
            if (name_equal(t->s_name, ps_name)) {
                rec_release(r);
                return OSR_EXIST;
            }
        }
        r->pt_next = g_list.pt_head;
        g_list.pt_head = r;
    }
    HANDLE_T h = NULL_HANDLE;
    int32_t hr = handle_alloc(HT_OS_THREAD, r, r, thread_free_cb, &h);
    if (hr != HR_OK) {
        {
            DrvLockGuard guard(g_list.pt_lock);
            list_remove(r);
        }
        rec_release(r);
        return handle_result(hr);
    }
    r->h_thread = h;
    X_OS_DRV_THREAD_ID_T id = 0;
    if (x_os_drv_thread_create(&id, r->s_name, ui4_stack_size, ui1_pri, 0, r, thread_body) != OSR_OK) {
        mark_ended(r);
        (void)handle_free_record(h, r);  // only this free lets the ended record go
        return OSR_FAIL;
    }
    {
        CritSection crit;
        r->t_id = id;
    }
    *ph_thread = h;
    drv_event_set(r->pt_start_ev);
    return OSR_OK;
}

}  // namespace

int32_t thread_create_lasting(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_pri,
                              THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg) {
    return create(ph_thread, ps_name, ui4_stack_size, ui1_pri, pf_main, ui4_arg_size, pv_arg, kThreadLasting);
}

int32_t thread_create_lasting_told(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_pri,
                                   THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg,
                                   void (*pf_gone)(void *), void *pv_gone_tag) {
    return create(ph_thread, ps_name, ui4_stack_size, ui1_pri, pf_main, ui4_arg_size, pv_arg, kThreadLasting, pf_gone,
                  pv_gone_tag);
}

void thread_lasting_done() {
    ThreadRec *r = thread_current();
    if (r == nullptr) return;
    CritSection crit;
    r->ui1_flags &= static_cast<uint8_t>(~kThreadLasting);
}

NameHolder thread_name_holder(const char *ps_name, THREAD_MAIN_FCT_T pf_main) {
    if (ps_name == nullptr || g_list.pt_lock == nullptr) return NameHolder::kNone;
    DrvLockGuard guard(g_list.pt_lock);
    for (const ThreadRec *t = g_list.pt_head; t != nullptr; t = t->pt_next) {
        if (name_equal(t->s_name, ps_name)) return t->pf_main == pf_main ? NameHolder::kEntry : NameHolder::kOther;
    }
    return NameHolder::kNone;
}

bool thread_lib_ready() { return g_thread_ready.load(std::memory_order_acquire); }

int32_t thread_lib_init() {
    if (g_list.pt_lock == nullptr) {
        g_list.pt_lock = drv_lock_create();
        if (g_list.pt_lock == nullptr) return OSR_NO_MEM;
    }
    g_thread_ready.store(true, std::memory_order_release);
    b_thread_inited = TRUE;
    return OSR_OK;
}

void thread_lib_uninit() {
    g_thread_ready.store(false, std::memory_order_release);
    b_thread_inited = FALSE;
}

ThreadRec *thread_current() {
    void *pv = nullptr;
    x_os_drv_thread_self(nullptr, &pv);
    return static_cast<ThreadRec *>(pv);
}

uint64_t thread_uid() {
    static std::atomic<uint64_t> s_next{1};
    thread_local const uint64_t t_uid = s_next.fetch_add(1, std::memory_order_relaxed);
    return t_uid;
}

}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" {

BOOL_T b_thread_inited = FALSE;

int32_t x_thread_create(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_pri,
                        THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg) {
    return create(ph_thread, ps_name, ui4_stack_size, ui1_pri, pf_main, ui4_arg_size, pv_arg, 0);
}

void x_thread_exit(void) {
    if (!thread_lib_ready()) fatal("thread_lib", 298, ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_THREAD, 0x01));
    ThreadRec *r = thread_current();
    if (r == nullptr) fatal("thread_lib", 304, ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_THREAD, 0x02));
    HANDLE_T h;
    {
        CritSection crit;
        h = r->h_thread;
    }
    if (!x_handle_valid(h)) fatal("thread_lib", 311, ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_THREAD, 0x04));
    end_record(r, h);
    x_os_drv_thread_exit();
}

int32_t x_thread_self(HANDLE_T *ph_thread) {
    if (!thread_lib_ready()) return OSR_NOT_INIT;
    if (ph_thread == nullptr) return OSR_INV_ARG;
    ThreadRec *r = thread_current();
    if (r == nullptr) return OSR_NOT_EXIST;
    HANDLE_T h;
    {
        CritSection crit;
        h = r->h_thread;
    }
    ThreadRec *check;
    if (handle_lookup(h, HT_OS_THREAD, &check) != OSR_OK || check != r) return OSR_INV_HANDLE;
    *ph_thread = h;
    return OSR_OK;
}

int32_t x_thread_delay(uint32_t ui4_ms) { return x_os_drv_thread_delay(ui4_ms) == OSR_OK ? OSR_OK : OSR_FAIL; }

void x_thread_suspend(void) {
    if (!thread_lib_ready()) return;
    x_os_drv_thread_suspend();
}

int32_t x_thread_resume(HANDLE_T h_thread) {
    if (!thread_lib_ready()) return OSR_NOT_INIT;
    X_OS_DRV_THREAD_ID_T id;
    int32_t r = resolve(h_thread, &id);
    if (r != OSR_OK) return r;
    return x_os_drv_thread_resume(id) == OSR_OK ? OSR_OK : OSR_FAIL;
}

int32_t x_thread_resume_with_state(HANDLE_T h_thread) { return x_thread_resume(h_thread); }

int32_t x_thread_set_pri(HANDLE_T h_thread, uint8_t ui1_pri) {
    if (!thread_lib_ready()) return OSR_NOT_INIT;
    if (ui1_pri == 0) return OSR_INV_ARG;
    X_OS_DRV_THREAD_ID_T id;
    int32_t r = resolve(h_thread, &id);
    if (r != OSR_OK) return r;
    if (x_os_drv_thread_set_pri(id, ui1_pri) != OSR_OK) return OSR_FAIL;
    CritSection crit;
    ThreadRec *rec;
    if (handle_lookup_no_prot(h_thread, HT_OS_THREAD, HT_OS_THREAD, &rec) == OSR_OK) rec->ui1_pri = ui1_pri;
    return OSR_OK;
}

int32_t x_thread_get_pri(HANDLE_T h_thread, uint8_t *pui1_pri) {
    if (!thread_lib_ready()) return OSR_NOT_INIT;
    if (pui1_pri == nullptr) return OSR_INV_ARG;
    X_OS_DRV_THREAD_ID_T id;
    int32_t r = resolve(h_thread, &id);
    if (r != OSR_OK) return r;
    return x_os_drv_thread_get_pri(id, pui1_pri) == OSR_OK ? OSR_OK : OSR_FAIL;
}

int32_t x_thread_stack_stats(HANDLE_T h_thread, uint32_t *pui4_a, uint32_t *pui4_b) {
    if (!thread_lib_ready()) return OSR_NOT_INIT;
    if (pui4_a == nullptr || pui4_b == nullptr) return OSR_INV_ARG;
    X_OS_DRV_THREAD_ID_T id;
    int32_t r = resolve(h_thread, &id);
    if (r != OSR_OK) return r;
    x_os_drv_thread_stack_stats(id, pui4_a, pui4_b);
    return OSR_FAIL;
}

int32_t x_thread_set_pvt(uint32_t ui4_key, THREAD_PVT_DEL_FCT_T pf_del, void *pv_value) {
    if (!thread_lib_ready()) return OSR_NOT_INIT;
    if (ui4_key == 0 || (ui4_key & kKeyReservedBits) != 0) return OSR_INV_ARG;
    ThreadRec *r = thread_current();
    if (r == nullptr) return OSR_NOT_EXIST;
    if (find_key(r, ui4_key) != nullptr) return OSR_KEY_EXIST;
    PvtKey *k = static_cast<PvtKey *>(x_mem_alloc(sizeof(PvtKey)));
    if (k == nullptr) return OSR_NO_MEM;
    k->pf_del = pf_del;
    k->pv_value = pv_value;
    k->ui4_key = ui4_key;
    k->ui1_round = 0;
    k->pt_prev = nullptr;
    k->pt_next = r->pt_keys;
    if (r->pt_keys != nullptr) r->pt_keys->pt_prev = k;
    r->pt_keys = k;
    return OSR_OK;
}

int32_t x_thread_get_pvt(uint32_t ui4_key, void **ppv_value) {
    if (!thread_lib_ready()) return OSR_NOT_INIT;
    if (ppv_value == nullptr || ui4_key == 0 || (ui4_key & kKeyReservedBits) != 0) return OSR_INV_ARG;
    ThreadRec *r = thread_current();
    if (r == nullptr) return OSR_NOT_EXIST;
    PvtKey *k = find_key(r, ui4_key);
    if (k == nullptr) return OSR_KEY_NOT_EXIST;
    *ppv_value = k->pv_value;
    return OSR_OK;
}

int32_t x_thread_del_pvt(uint32_t ui4_key) {
    if (!thread_lib_ready()) return OSR_NOT_INIT;
    ThreadRec *r = thread_current();
    if (r == nullptr) return OSR_NOT_EXIST;
    PvtKey *k = find_key(r, ui4_key);
    if (k == nullptr) return OSR_KEY_NOT_EXIST;
    delete_key(r, k);
    return OSR_OK;
}

int32_t os_check_handle(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void **ppv_obj) {
    void *pv;
    if (handle_lookup_raw(h_handle, e_type, e_type, false, &pv, nullptr) != OSR_OK) return OSR_INV_HANDLE;
    if (ppv_obj != nullptr) *ppv_obj = pv;
    return OSR_OK;
}

int32_t c_thread_create(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_pri,
                        THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg) {
    return x_thread_create(ph_thread, ps_name, ui4_stack_size, ui1_pri, pf_main, ui4_arg_size, pv_arg);
}
void c_thread_exit(void) { x_thread_exit(); }
int32_t c_thread_self(HANDLE_T *ph_thread) { return x_thread_self(ph_thread); }
int32_t c_thread_delay(uint32_t ui4_ms) { return x_thread_delay(ui4_ms); }

}  // extern "C"

#ifdef TVMW_TEST_SEAMS

namespace tvmw::os {

int32_t thread_stack_high_water(HANDLE_T h_thread, uint32_t *pui4_bytes) {
    if (pui4_bytes == nullptr) return OSR_INV_ARG;
    X_OS_DRV_THREAD_ID_T id;
    int32_t r = resolve(h_thread, &id);
    if (r != OSR_OK) return r;
    pthread_attr_t attr;
    if (pthread_getattr_np(static_cast<pthread_t>(id), &attr) != 0) return OSR_FAIL;
    void *pv_base = nullptr;
    size_t z_size = 0;
    const int rc = pthread_attr_getstack(&attr, &pv_base, &z_size);
    (void)pthread_attr_destroy(&attr);
    const long l_page = sysconf(_SC_PAGESIZE);
    if (rc != 0 || z_size == 0 || l_page <= 0) return OSR_FAIL;
    const auto z_page = static_cast<size_t>(l_page);
    const size_t z_pages = z_size / z_page;
    auto *pc = static_cast<unsigned char *>(std::calloc(z_pages, 1));
    if (pc == nullptr) return OSR_NO_MEM;
    if (mincore(pv_base, z_pages * z_page, pc) != 0) {
        std::free(pc);
        return OSR_FAIL;
    }
    size_t z_lowest = z_pages;  // the stack grows down from base + size
    for (size_t i = 0; i < z_pages; ++i) {
        if ((pc[i] & 1) != 0) {
            z_lowest = i;
            break;
        }
    }
    std::free(pc);
    const size_t z_used = (z_pages - z_lowest) * z_page;
    *pui4_bytes = z_used > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(z_used);
    return OSR_OK;
}

}  // namespace tvmw::os

#endif  // TVMW_TEST_SEAMS
