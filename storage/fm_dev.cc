// Shared open-device records: one per (device type, minor), reference
// counted, holding the descriptor and the geometry of a device node.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/storage.h"
#include "storage/fm_dev_priv.h"
#include "storage/fm_real_path.h"
#include "x_msg_q.h"

namespace tvmw::fm::dev {
namespace {

// A waiting normal request gains one priority step when its pass count exceeds this, so on the
// 101st normal request queued behind it, not the 100th.
constexpr uint16_t kAgeLimit = 100;

struct Manager {
    std::atomic<bool> b_inited{false};
    // Serialises the creation of h_sema, which cannot protect its own creation.
    std::mutex init_mtx;
    // Guards the record list and the use counts; held across a whole open or release.
    HANDLE_T h_sema = NULL_HANDLE;
    // Newest record first, as fm_dev_open inserts at the head.
    FM_DEV_REC_T *pt_head = nullptr;
};

// The function-local static is built on first use, so callers do not depend on the initialisation
// order of other globals.
Manager &mgr() {
    static Manager m;
    return m;
}

// Errors not listed, EACCES for example, become FMR_CORE.
int32_t open_errno(int err) {
    switch (err) {
    case ENOENT: return FMR_NO_DEVICE;
    case EEXIST: return FMR_EXIST;
    case ENOTDIR: return FMR_NOT_DIR;
    case ENAMETOOLONG: return FMR_NAME_TOO_LONG;
    default: return FMR_CORE;
    }
}

// The order of the tests matters: a path holding "mtdblock" also holds "mtd", so the longer name
// has to be tried first.
int32_t kind_of_path(const std::string &p) {
    if (p.find("sdm") != std::string::npos) return FM_DEV_KIND_SDM;
    if (p.find("mtdblock") != std::string::npos) return FM_DEV_KIND_MTDBLOCK;
    if (p.find("mtd") != std::string::npos) {
        return p.find("ro") != std::string::npos ? FM_DEV_KIND_MTD_RO : FM_DEV_KIND_MTD;
    }
    return FM_DEV_KIND_OTHER;
}

// For the two foreign types the descriptor is left open, both when the record ends and when an
// open fails for lack of memory.
bool owns_fd(uint16_t type) { return type != FM_DEV_TYPE_FOREIGN1 && type != FM_DEV_TYPE_FOREIGN2; }

// The mark arrays are reachable only through the region entries, so they go before the entry
// array, and the table itself goes last.
void free_region_tbl(FM_FLASH_REGION_TBL_T *t) {
    if (t == nullptr) return;
    if (t->pt_regions != nullptr) {
        for (int32_t i = 0; i < t->i4_count; ++i) x_mem_free(t->pt_regions[i].pui1_marks);
    }
    x_mem_free(t->pt_regions);
    x_mem_free(t->pt_bounds);
    x_mem_free(t);
}

// A record without a predecessor is the head, so the head moves on instead. Call with the list
// semaphore held.
void unlink(FM_DEV_REC_T *r) {
    Manager &m = mgr();
    if (r->pt_prev != nullptr) {
        r->pt_prev->pt_next = r->pt_next;
    } else {
        m.pt_head = r->pt_next;
    }
    if (r->pt_next != nullptr) r->pt_next->pt_prev = r->pt_prev;
    r->pt_prev = r->pt_next = nullptr;
}

// Takes the record down once its last user is gone (list semaphore held).
void destroy(FM_DEV_REC_T *r) {
    if (r->ui2_flags & FM_DEV_FLAG_QUEUE) {
        // The state has to change before the wake-up, so that the woken worker finds the stop
        // request. The loop below then waits for FM_DEV_Q_STOPPED, because the semaphores and the
        // record are freed further down.
        r->ui1_q_state = FM_DEV_Q_STOPPING;
        if (r->h_worker_sema != NULL_HANDLE) (void)x_sema_unlock(r->h_worker_sema);  // wakes the worker
        while (r->ui1_q_state != FM_DEV_Q_STOPPED) (void)x_thread_delay(1);
    }
    DevPriv *p = priv_of(r);
    {
        // Transfers still running on the descriptor end before it closes.
        std::unique_lock<std::mutex> lock(p->aio_mtx);
        p->aio_cv.wait(lock, [p] { return p->aio_inflight == 0; });
    }
    if (owns_fd(r->ui2_dev_type) && r->i4_fd >= 0) {
        (void)tvmw::platform::storage_platform().dev_close(r->i4_fd);  // nothing to do when it fails
    }
    r->i4_fd = -1;
    if (r->h_msg_q != NULL_HANDLE) (void)x_msg_q_delete(r->h_msg_q);  // ours, unused now
    for (HANDLE_T h : {r->h_q_lock, r->h_list_lock, r->h_worker_sema}) {
        if (h != NULL_HANDLE) (void)x_sema_delete(h);  // ours, unused now
    }
    free_region_tbl(r->pt_region_tbl);
    // DevPriv was built by placement new in x_mem_alloc memory, so its destructor is called by
    // hand before the memory is returned.
    p->~DevPriv();
    x_mem_free(p);
    x_mem_free(r);
}

}  // namespace

// True means the record was freed and r must not be used again. False covers both a refused call
// and a record that still has users: a count of 2 drops to 1 and the record stays.
bool dev_release(FM_DEV_REC_T *r) {
    if (r == nullptr || r->i4_fd < 0) return false;
    SemaGuard guard(mgr().h_sema);
    if (r->ui2_use_cnt == 0) return false;
    if (--r->ui2_use_cnt != 0) return false;
    unlink(r);
    destroy(r);
    return true;
}

}  // namespace tvmw::fm::dev

using namespace tvmw::fm;
using namespace tvmw::fm::dev;

// Repeated calls are harmless, and fm_dev_open makes one each time. After a failed semaphore
// creation b_inited stays false, so the next call tries again.
extern "C" int32_t fm_dev_init(void) {
    Manager &m = mgr();
    std::lock_guard<std::mutex> guard(m.init_mtx);
    if (m.b_inited.load()) return FMR_OK;
    if (x_sema_create(&m.h_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK) return FMR_CORE;
    m.pt_head = nullptr;
    m.b_inited.store(true);
    return FMR_OK;
}

// A new record returns FMR_OK with a count of 1; a match in the list returns FMR_EXIST with its
// count raised. Either way the caller holds one use, to be given back through fm_dev_close.
extern "C" int32_t fm_dev_open(FM_XENTRY_T *pt_xent, uint16_t ui2_dev_type, uint16_t ui2_minor,
                               FM_DEV_REC_T **ppt_rec) {
    if (pt_xent == nullptr || ppt_rec == nullptr) return FMR_ARG;
    if (fm_dev_init() != FMR_OK) return FMR_CORE;
    std::string sys, real;
    if (system_path(nullptr, pt_xent, nullptr, &sys) != FMR_OK ||
        real_path(nullptr, pt_xent, nullptr, &real) != FMR_OK) {
        return FMR_CORE;
    }
    Manager &m = mgr();
    // Held from the search to the insertion, so two threads opening the same key cannot both
    // create a record.
    SemaGuard guard(m.h_sema);
    for (FM_DEV_REC_T *r = m.pt_head; r != nullptr; r = r->pt_next) {
        if (r->ui2_dev_type != ui2_dev_type || r->ui2_minor != ui2_minor) continue;
        // The same key under another node would hand one device's
        // descriptor to another device's users.
        if (priv_of(r)->path != sys) return FMR_BUSY;
        ++r->ui2_use_cnt;
        *ppt_rec = r;
        return FMR_EXIST;
    }
    const auto &plat = tvmw::platform::storage_platform();
    // Access falls back from read-write (1) to read-only (3) to write-only (2); errno below
    // therefore belongs to the last attempt.
    int32_t mode = 1;
    int fd = plat.dev_open(real.c_str(), O_RDWR);
    if (fd < 0) {
        mode = 3;
        fd = plat.dev_open(real.c_str(), O_RDONLY);
    }
    if (fd < 0) {
        mode = 2;
        fd = plat.dev_open(real.c_str(), O_WRONLY);
    }
    if (fd < 0) return open_errno(errno);
    // Zeroed memory gives null links and a clear queue flag; i4_open_mode stays 0 for types other
    // than USB.
    auto *r = static_cast<FM_DEV_REC_T *>(x_mem_calloc(1, sizeof(FM_DEV_REC_T)));
    void *pmem = r != nullptr ? x_mem_alloc(sizeof(DevPriv)) : nullptr;
    // Catches both failures, since pmem is also null when the record itself could not be
    // allocated.
    if (pmem == nullptr) {
        x_mem_free(r);
        if (owns_fd(ui2_dev_type)) (void)plat.dev_close(fd);  // never handed out
        return FMR_CORE;
    }
    auto *p = new (pmem) DevPriv();
    p->path = sys;
    r->pv_priv = p;
    r->i4_fd = fd;
    r->ui2_dev_type = ui2_dev_type;
    r->i4_dev_kind = kind_of_path(sys);
    r->ui2_minor = ui2_minor;
    r->ui2_use_cnt = 1;
    if (ui2_dev_type == FM_DEV_TYPE_USB) r->i4_open_mode = mode;
    r->pt_next = m.pt_head;
    if (m.pt_head != nullptr) m.pt_head->pt_prev = r;
    m.pt_head = r;
    *ppt_rec = r;
    return FMR_OK;
}

extern "C" int32_t fm_dev_close(FM_DEV_REC_T *pt_rec) {
    if (pt_rec == nullptr || pt_rec->i4_fd < 0) return FMR_INVAL;
    (void)dev_release(pt_rec);  // a record still shared stays open
    return FMR_OK;
}

// The request is linked into a list, not copied, so it must stay valid while it waits.
extern "C" int32_t fm_dev_send_req(FM_DEV_REC_T *pt_rec, FM_DEV_REQ_T *pt_req) {
    if (pt_rec == nullptr || pt_req == nullptr || pt_rec->ui1_q_state != FM_DEV_Q_RUNNING) return FMR_DEVICE_ERROR;
    {
        SemaGuard guard(pt_rec->h_list_lock);
        pt_req->pt_prev = pt_req->pt_next = nullptr;
        auto append = [pt_req](FM_DEV_REQ_T **first, FM_DEV_REQ_T **last) {
            pt_req->pt_prev = *last;
            if (*last != nullptr) (*last)->pt_next = pt_req;
            *last = pt_req;
            if (*first == nullptr) *first = pt_req;
        };
        if (pt_req->ui1_flags & FM_DEV_REQ_URGENT) {
            append(&pt_rec->pt_urg_first, &pt_rec->pt_urg_last);
        } else {
            FM_DEV_REQ_T *before = nullptr;
            // The walk goes on after the insertion point is found, so that every waiting normal
            // request ages. Smaller values go first: with 1, 3, 5 waiting, a new 3 lands before
            // the 5, behind its equal.
            for (FM_DEV_REQ_T *w = pt_rec->pt_norm_first; w != nullptr; w = w->pt_next) {
                // Waiting requests age, so that a stream of urgent ones
                // cannot starve them.
                if (++w->ui2_pass > kAgeLimit && w->ui1_pri > 0) {
                    --w->ui1_pri;
                    w->ui2_pass = 0;
                }
                if (before == nullptr && w->ui1_pri > pt_req->ui1_pri) before = w;
            }
            if (before == nullptr) {
                append(&pt_rec->pt_norm_first, &pt_rec->pt_norm_last);
            } else {
                pt_req->pt_next = before;
                pt_req->pt_prev = before->pt_prev;
                if (before->pt_prev != nullptr) {
                    before->pt_prev->pt_next = pt_req;
                } else {
                    pt_rec->pt_norm_first = pt_req;
                }
                before->pt_prev = pt_req;
            }
        }
    }
    (void)x_sema_unlock(pt_rec->h_worker_sema);  // wakes the worker
    return FMR_OK;
}

// Results are stored before the message and the wake-up, so whoever reacts to either finds them
// filled in. Kinds other than read and write leave ui4_data alone.
extern "C" void fm_dev_nfy_fct(FM_DEV_REC_T *pt_rec, int32_t i4_result, FM_DEV_REQ_T *pt_req) {
    if (pt_rec == nullptr || pt_req == nullptr) return;
    pt_req->i4_result = i4_result;
    uint8_t kind = pt_req->ui1_flags & FM_DEV_REQ_KIND_MASK;
    if (kind == FM_DEV_REQ_READ) pt_req->ui4_data = pt_req->ui4_xfer2;
    if (kind == FM_DEV_REQ_WRITE) pt_req->ui4_data = pt_req->ui4_xfer1;
    if (pt_rec->h_msg_q != NULL_HANDLE) {
        // The queue carries the request's address; a full queue loses the
        // message, which the worker's own wake-up still covers.
        (void)x_msg_q_send(pt_rec->h_msg_q, &pt_req, sizeof pt_req, 0);
    }
    if (pt_rec->h_worker_sema != NULL_HANDLE) (void)x_sema_unlock(pt_rec->h_worker_sema);  // wakes the worker
}
