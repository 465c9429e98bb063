// Semaphores of the OS layer: binary, recursive mutex and counting, known by
// handles of types 129-131. Record fields change only inside the global
// critical section; a thread blocks on the record's driver semaphore with no
// lock held.
//
// Counting semaphores keep the count in the record: a negative count is the
// number of waiters still owed a token, and every post of the driver
// semaphore is a token granted to some waiter. A waiter that gives up (time-
// out) takes a grant that is already there, or else gives its claim back, so
// the count never drifts.
//
// Deleting wakes every waiter at once (each answers -9) and destroys the
// driver semaphore only once the last of them has left it.
#include <atomic>
#include <climits>
#include <pthread.h>

#include "os/os_internal.h"
#include "os/os_seams.h"

namespace tvmw::os {
namespace {

constexpr uint8_t kSemaLive = 0x00;
constexpr uint8_t kSemaDeleted = 0xCE;

struct SemaRec {
    void *pv_drv;        // driver semaphore; nullptr once destroyed
    int32_t i4_waiting;  // threads between the record and the driver
    uint8_t ui1_state;
    uint8_t ui1_type;    // SEMA_TYPE_*
    int32_t i4_nesting;  // mutex: 0 free, else held this many times
    pthread_t t_owner;   // mutex: 0 none (also when created taken)
    int32_t i4_count;    // counting: tokens free, negative: owed to waiters
};

std::atomic<bool> g_sema_ready{false};

HANDLE_TYPE_T type_of(SEMA_TYPE_T e_type) {
    return static_cast<HANDLE_TYPE_T>(HT_OS_BIN_SEMA + (e_type - SEMA_TYPE_BINARY));
}

int32_t sema_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    SemaRec *rec = static_cast<SemaRec *>(pv_obj);
    {
        CritSection guard;
        // A live semaphore cannot be freed from outside, nor one whose delete
        // still waits for its waiters to leave.
        if (rec == nullptr || rec->ui1_state != kSemaDeleted || rec->pv_drv != nullptr) return 0;
    }
    handle_detach_obj(h);
    x_mem_free(rec);
    return 1;
}

// Blocks the caller on rec's driver semaphore (ui4_ms: kWaitForever or a
// time-out). Entered and left inside the critical section.
int32_t sema_wait(CritSection &crit, SemaRec *rec, uint32_t ui4_ms) {
    ++rec->i4_waiting;  // also keeps the record alive outside the section
    crit.leave();
    // A holder that is about to unlock is waited for without a trip through
    // the kernel on either side.
    int32_t r = drv_sema_spin(rec->pv_drv);
    if (r != OSR_OK) {
        r = ui4_ms == kWaitForever ? x_os_drv_sema_lock(rec->pv_drv, X_OS_DRV_SEMA_WAIT)
                                   : x_os_drv_sema_lock_timeout(rec->pv_drv, ui4_ms);
    }
    crit.enter();
    --rec->i4_waiting;
    if (rec->ui1_state == kSemaDeleted) return OSR_DELETED;
    if (r != OSR_OK && rec->ui1_type == SEMA_TYPE_COUNTING) {
        // A token granted between the time-out and now is taken; otherwise
        // the claim made by the lock goes back.
        if (x_os_drv_sema_lock(rec->pv_drv, X_OS_DRV_SEMA_NO_WAIT) == OSR_OK) {
            r = OSR_OK;
        } else {
            ++rec->i4_count;
        }
    }
    if (r == OSR_OK && rec->ui1_type == SEMA_TYPE_MUTEX) {
        rec->t_owner = pthread_self();
        rec->i4_nesting = 1;
    }
    return r;
}

// Lock of a resolved, live record inside the critical section. ui4_ms 0
// tries once and answers r_busy when taken.
int32_t sema_lock(CritSection &crit, SemaRec *rec, uint32_t ui4_ms, int32_t r_busy) {
    switch (rec->ui1_type) {
    case SEMA_TYPE_MUTEX:
    case SEMA_TYPE_BINARY: {
        pthread_t self = pthread_self();
        bool b_mutex = rec->ui1_type == SEMA_TYPE_MUTEX;
        if (b_mutex && rec->i4_nesting > 0 && pthread_equal(rec->t_owner, self)) {
            if (rec->i4_nesting == INT32_MAX) return OSR_FAIL;
            ++rec->i4_nesting;
            return OSR_OK;
        }
        int32_t r = x_os_drv_sema_lock(rec->pv_drv, X_OS_DRV_SEMA_NO_WAIT);
        if (r == OSR_OK) {
            if (b_mutex) {
                rec->t_owner = self;
                rec->i4_nesting = 1;
            }
            return OSR_OK;
        }
        if (r != OSR_WOULD_BLOCK) return r;
        if (ui4_ms == 0) return r_busy;
        return sema_wait(crit, rec, ui4_ms);
    }
    default:
        if (rec->i4_count > 0) {
            --rec->i4_count;
            return OSR_OK;
        }
        if (ui4_ms == 0) return r_busy;
        --rec->i4_count;
        return sema_wait(crit, rec, ui4_ms);
    }
}

// Resolves h inside the critical section; -14 for anything but a semaphore.
int32_t sema_resolve(HANDLE_T h, SemaRec **pp_rec) {
    return handle_lookup_no_prot(h, HT_OS_BIN_SEMA, HT_OS_CNT_SEMA, pp_rec);
}

int32_t sema_lock_common(HANDLE_T h, uint32_t ui4_ms, int32_t r_busy) {
    if (!sema_lib_ready()) return OSR_NOT_INIT;
    CritSection crit;
    SemaRec *rec;
    int32_t r = sema_resolve(h, &rec);
    if (r != OSR_OK) return r;
    if (rec->ui1_state == kSemaDeleted) return OSR_DELETED;
    return sema_lock(crit, rec, ui4_ms, r_busy);
}

int32_t sema_delete_common(HANDLE_T h) {
    if (!sema_lib_ready()) return OSR_NOT_INIT;
    SemaRec *rec;
    {
        CritSection crit;
        int32_t r = sema_resolve(h, &rec);
        if (r != OSR_OK) return r;
        if (rec->ui1_state == kSemaDeleted) return OSR_DELETED;
        rec->ui1_state = kSemaDeleted;
        // One post per blocked thread: each wakes, finds the mark and
        // answers -9; a thread still on its way into the wait finds its post
        // there when it arrives.
        for (int32_t i = 0; i < rec->i4_waiting; ++i) x_os_drv_sema_unlock(rec->pv_drv);
    }
    for (;;) {
        {
            CritSection crit;
            if (rec->i4_waiting == 0) {
                void *drv = rec->pv_drv;
                rec->pv_drv = nullptr;
                x_os_drv_sema_delete(drv);
                break;
            }
        }
        x_os_drv_thread_delay(1);
    }
    return handle_result(handle_free(h, 1));
}

}  // namespace

bool sema_lib_ready() { return g_sema_ready.load(std::memory_order_acquire); }
void sema_lib_on() { g_sema_ready.store(true, std::memory_order_release); }
void sema_lib_off() { g_sema_ready.store(false, std::memory_order_release); }

int32_t sema_autofree(HANDLE_T h_handle, HANDLE_TYPE_T) {
    int32_t r = x_sema_delete(h_handle);
    return r == OSR_OK ? OSR_OK : r == OSR_INV_HANDLE ? OSR_INV_ARG : OSR_NOT_INIT;
}

}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" {

int32_t x_sema_create(HANDLE_T *ph_sema, SEMA_TYPE_T e_type, int32_t i4_init) {
    if (!sema_lib_ready()) return OSR_NOT_INIT;
    if (ph_sema == nullptr || e_type < SEMA_TYPE_BINARY || e_type > SEMA_TYPE_COUNTING) {
        return OSR_INV_ARG;
    }
    if (e_type != SEMA_TYPE_COUNTING ? (i4_init != 0 && i4_init != 1) : i4_init < 0) {
        return OSR_INV_ARG;
    }
    SemaRec *rec = static_cast<SemaRec *>(x_mem_calloc(1, sizeof(SemaRec)));
    if (rec == nullptr) return OSR_NO_MEM;
    rec->ui1_state = kSemaLive;
    rec->ui1_type = static_cast<uint8_t>(e_type);
    uint32_t drv_init = 0;
    if (e_type == SEMA_TYPE_COUNTING) {
        rec->i4_count = i4_init;
    } else {
        drv_init = static_cast<uint32_t>(i4_init);
        // A mutex created taken has no owner: any thread may unlock it once.
        if (e_type == SEMA_TYPE_MUTEX && i4_init == 0) rec->i4_nesting = 1;
    }
    if (x_os_drv_sema_create(&rec->pv_drv, drv_init) != OSR_OK) {
        x_mem_free(rec);
        return OSR_FAIL;
    }
    HANDLE_T h = NULL_HANDLE;
    int32_t hr = handle_alloc(type_of(e_type), rec, rec, sema_free_cb, &h);
    if (hr != HR_OK) {
        x_os_drv_sema_delete(rec->pv_drv);
        x_mem_free(rec);
        return handle_result(hr);
    }
    *ph_sema = h;
    return OSR_OK;
}

int32_t x_sema_lock(HANDLE_T h_sema, SEMA_OPTION_T e_option) {
    if (e_option == X_SEMA_OPTION_WAIT) return sema_lock_common(h_sema, kWaitForever, OSR_WOULD_BLOCK);
    if (e_option == X_SEMA_OPTION_NOWAIT) return sema_lock_common(h_sema, 0, OSR_WOULD_BLOCK);
    return OSR_INV_ARG;
}

int32_t x_sema_lock_timeout(HANDLE_T h_sema, uint32_t ui4_ms) {
    if (!sema_lib_ready()) return OSR_NOT_INIT;
    // A live handle of another type answers -2 here, not -14.
    HANDLE_TYPE_T type = 0;
    if (x_handle_get_type(h_sema, &type) == HR_OK && (type < HT_OS_BIN_SEMA || type > HT_OS_CNT_SEMA)) {
        return OSR_INV_ARG;
    }
    // The forever value is reserved for untimed waits.
    if (ui4_ms == kWaitForever) --ui4_ms;
    return sema_lock_common(h_sema, ui4_ms, OSR_TIMEOUT);
}

int32_t x_sema_unlock(HANDLE_T h_sema) {
    if (!sema_lib_ready()) return OSR_NOT_INIT;
    CritSection crit;
    SemaRec *rec;
    int32_t r = sema_resolve(h_sema, &rec);
    if (r != OSR_OK) return r;
    // Its waiters are already woken and the driver semaphore is on its way
    // out: the holder's late unlock has nothing left to release.
    if (rec->ui1_state == kSemaDeleted) return OSR_OK;
    switch (rec->ui1_type) {
    case SEMA_TYPE_BINARY: return x_os_drv_sema_unlock(rec->pv_drv);
    case SEMA_TYPE_MUTEX:
        // A free mutex has nothing to release: a post would let two
        // lockers in at once.
        if (rec->i4_nesting == 0) return OSR_FAIL;
        if (rec->t_owner != 0 && !pthread_equal(rec->t_owner, pthread_self())) return OSR_FAIL;
        if (rec->i4_nesting > 1) {
            --rec->i4_nesting;
            return OSR_OK;
        }
        rec->i4_nesting = 0;
        rec->t_owner = 0;
        return x_os_drv_sema_unlock(rec->pv_drv);
    default:
        if (rec->i4_count == INT32_MAX) return OSR_FAIL;
        if (++rec->i4_count <= 0) {
            r = x_os_drv_sema_unlock(rec->pv_drv);
            if (r != OSR_OK) --rec->i4_count;
        }
        return r;
    }
}

int32_t x_sema_delete(HANDLE_T h_sema) { return sema_delete_common(h_sema); }

int32_t x_sema_force_delete(HANDLE_T h_sema) { return sema_delete_common(h_sema); }

int32_t os_cli_show_sema_all(void) { return OSR_OK; }

int32_t c_sema_create(HANDLE_T *ph_sema, SEMA_TYPE_T e_type, int32_t i4_init) {
    return x_sema_create(ph_sema, e_type, i4_init);
}
int32_t c_sema_lock(HANDLE_T h_sema, SEMA_OPTION_T e_option) { return x_sema_lock(h_sema, e_option); }
int32_t c_sema_lock_timeout(HANDLE_T h_sema, uint32_t ui4_ms) { return x_sema_lock_timeout(h_sema, ui4_ms); }
int32_t c_sema_unlock(HANDLE_T h_sema) { return x_sema_unlock(h_sema); }
int32_t c_sema_delete(HANDLE_T h_sema) { return x_sema_delete(h_sema); }

}  // extern "C"

#ifdef TVMW_TEST_SEAMS
namespace tvmw::os {

int32_t sema_waiting(HANDLE_T h_sema) {
    CritSection crit;
    SemaRec *rec;
    int32_t r = sema_resolve(h_sema, &rec);
    return r != OSR_OK ? r : rec->i4_waiting;
}

}  // namespace tvmw::os
#endif  // TVMW_TEST_SEAMS
