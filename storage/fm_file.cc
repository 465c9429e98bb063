// Open files: opening a path into a handle, and the per-handle operation
// table ufs_file_ops (read, write, asynchronous transfers, close, lock).
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "storage/fm_internal.h"
#include "util/never_destroyed.h"

namespace tvmw::fm {
namespace {

bool access_ok_read(const FM_FILE_DESC_T *d) { return (d->ui4_flags_open & FM_OPEN_ACCESS_MASK) != FM_OPEN_WRITE; }
bool access_ok_write(const FM_FILE_DESC_T *d) { return (d->ui4_flags_open & FM_OPEN_ACCESS_MASK) != FM_OPEN_READ; }

// The current size of the file the handle holds (entry lock held).
int32_t held_size(const FM_FILE_DESC_T *d, uint64_t *size) {
    FM_FILE_INFO_T info{};
    int32_t rc = held_get_info(d->pt_xent, FM_KEY_OF_HANDLE(d->h_handle), &info);
    if (rc == FMR_OK) *size = info.ui8_size;
    return rc == FMR_NOT_IMPLEMENTED ? FMR_INVAL : rc;
}

// Takes the descriptor's entry for one transfer; an appending write starts
// at the entry's current end.
int32_t take_for_transfer(FM_FILE_DESC_T *d, bool write, XentLock *lock) {
    FM_XENTRY_T *e = d->pt_xent;
    if (e == nullptr) return FMR_INVAL;
    int32_t rc = lock->take(e);
    if (rc != FMR_OK || !write || !(d->ui4_flags_open & FM_OPEN_APPEND)) return rc;
    uint64_t size = 0;
    rc = held_size(d, &size);
    if (rc == FMR_OK) d->ui8_offset = size;
    return rc;
}

int32_t sync_rw(FM_FILE_DESC_T *d, void *buf, uint32_t count, uint32_t *done, bool write) {
    *done = 0;
    XentLock lock;
    int32_t rc = take_for_transfer(d, write, &lock);
    if (rc != FMR_OK) return rc;
    FM_XENTRY_T *e = d->pt_xent;
    auto slot = write ? e->pt_xent_ops->pf_write : e->pt_xent_ops->pf_read;
    if (slot == nullptr) return FMR_NOT_IMPLEMENTED;
    FM_RW_REQ_T req{};
    req.pt_xent = e;
    req.pv_data = buf;
    req.ui4_count = count;
    req.ui8_offset = d->ui8_offset;
    req.ui2_flags = FM_RW_FLAG_SYNC | ((d->ui4_flags_open & FM_OPEN_DIRECT) ? FM_RW_FLAG_DIRECT : 0);
    req.h_sync_sema = d->h_sync_sema;
    req.ui4_kind = write ? FM_RW_KIND_WRITE : FM_RW_KIND_READ;
    req.t_key = FM_KEY_OF_HANDLE(d->h_handle);
    rc = slot(&req);
    lock.release();
    if (rc == FMR_EOF && req.ui4_done > 0 && !write) rc = FMR_OK;
    if (rc != FMR_OK) return rc;
    d->ui8_offset += req.ui4_done;
    *done = req.ui4_done;
    return FMR_OK;
}

int32_t ufs_read(FM_FILE_DESC_T *d, void *buf, uint32_t count, uint32_t *done) {
    *done = 0;
    if (!access_ok_read(d)) return FMR_PERM_DENY;
    return sync_rw(d, buf, count, done, false);
}

int32_t ufs_write(FM_FILE_DESC_T *d, const void *buf, uint32_t count, uint32_t *done) {
    *done = 0;
    if (!access_ok_write(d)) return FMR_PERM_DENY;
    return sync_rw(d, const_cast<void *>(buf), count, done, true);
}

// The layer's side of one asynchronous request: the client's callback and
// tag, and the handle's descriptor, held and counted until that callback has
// returned (a close waits for it). The back end reports to finish() with
// this as its tag. The request handle ends here, before the count the close
// waits for falls: the handle is the library's, and nothing of the request
// outlives the close.
struct AsyncCall {
    FM_RW_REQ_T req;
    FM_ASYNC_NFY_FCT_T pf_client;
    void *pv_client_tag;
    FM_FILE_DESC_T *d;
};

// Guards ui4_async of every descriptor and wakes the closes waiting on it.
// Never destroyed: at the process's exit a close may still wait on it (for a
// callback that has not returned), and destroying a condition variable waits
// for its waiters, so the exit would never end.
struct AsyncWaits {
    std::mutex m;
    std::condition_variable cv;
};
AsyncWaits &async_waits() {
    static util::NeverDestroyed<AsyncWaits> w;
    return *w;
}

// How many callbacks the running thread is inside (a completion may be
// reported inside another's callback).
thread_local uint32_t t_in_callback = 0;

void async_count(FM_FILE_DESC_T *d, bool up) {
    AsyncWaits &w = async_waits();
    std::lock_guard<std::mutex> guard(w.m);
    if (up) {
        ++d->ui4_async;
    } else {
        --d->ui4_async;
        w.cv.notify_all();
    }
}

// A transfer reported: its count falls and its hold on the descriptor goes
// in one step, so that a close waiting for the count holds the last hold
// and frees the descriptor itself. Once a close returns, no thread of its
// transfers frees anything of the library's any more.
void async_done(FM_FILE_DESC_T *d) {
    AsyncWaits &w = async_waits();
    bool last;
    {
        std::lock_guard<std::mutex> guard(w.m);
        --d->ui4_async;
        last = obj_drop_keep(d);
        w.cv.notify_all();
    }
    if (last) obj_destroy(d);  // no close waits: an unmount freed the handle
}

void finish(HANDLE_T h_req, void *pv_tag, int32_t i4_cond, uint32_t ui4_data) {
    auto *call = static_cast<AsyncCall *>(pv_tag);
    // Runs when the callback returns and also when the client's thread ends
    // inside it (the unwind runs it): the count falls, so that a close never
    // waits for a callback that is gone.
    struct Done {
        AsyncCall *call;
        HANDLE_T h_req;
        CallbackFrame frame{call->d};
        ~Done() {
            --t_in_callback;
            (void)handle_free(h_req, 1);  // the request ends with its completion
            FM_FILE_DESC_T *d = call->d;
            x_mem_free(call);
            async_done(d);
        }
    } done{call, h_req};
    ++t_in_callback;
    call->req.ui4_done = ui4_data;
    if (call->pf_client != nullptr) call->pf_client(h_req, call->pv_client_tag, i4_cond, ui4_data);
}

int32_t async_rw(FM_FILE_DESC_T *d, void *buf, uint32_t count, uint8_t pri, FM_ASYNC_NFY_FCT_T nfy, void *tag,
                 HANDLE_T *ph_req, HANDLE_T h_file, bool write) {
    if (write ? !access_ok_write(d) : !access_ok_read(d)) return FMR_PERM_DENY;
    XentLock lock;
    int32_t rc = take_for_transfer(d, write, &lock);
    if (rc != FMR_OK) return rc;
    FM_XENTRY_T *e = d->pt_xent;
    auto *call = static_cast<AsyncCall *>(x_mem_alloc(sizeof(AsyncCall)));
    if (call == nullptr) return FMR_CORE;
    FM_RW_REQ_T &req = call->req;
    req = FM_RW_REQ_T{};
    req.pt_xent = e;
    req.pv_data = buf;
    req.ui4_count = count;
    req.ui8_offset = d->ui8_offset;
    req.ui2_flags = (d->ui4_flags_open & FM_OPEN_DIRECT) ? FM_RW_FLAG_DIRECT : 0;
    req.ui1_pri = pri;
    req.pf_nfy = finish;
    req.pv_tag = call;
    req.ui4_kind = write ? FM_RW_KIND_WRITE : FM_RW_KIND_READ;
    req.t_key = FM_KEY_OF_HANDLE(h_file);
    call->pf_client = nfy;
    call->pv_client_tag = tag;
    call->d = d;
    HANDLE_T h_req = NULL_HANDLE;
    if (handle_alloc(write ? HT_FM_AWRITE : HT_FM_AREAD, e, nullptr, fm_handle_free_fct, &h_req) != HR_OK) {
        x_mem_free(call);
        return FMR_CORE;
    }
    if (ph_req != nullptr) *ph_req = h_req;
    req.h_rw_req = h_req;
    // Counted before the back end can report.
    obj_hold(d);
    async_count(d, true);
    auto slot = write ? e->pt_xent_ops->pf_awrite : e->pt_xent_ops->pf_aread;
    rc = slot != nullptr ? slot(&req) : FMR_NOT_IMPLEMENTED;
    lock.release();
    if (rc != FMR_OK) {
        x_mem_free(call);
        async_count(d, false);
        obj_drop(d);                  // the caller holds it too
        (void)handle_free(h_req, 1);  // refused: no callback will come
        return rc;
    }
    d->ui8_offset += count;
    return FMR_OK;
}

int32_t ufs_read_async(FM_FILE_DESC_T *d, void *buf, uint32_t count, uint8_t pri, FM_ASYNC_NFY_FCT_T nfy, void *tag,
                       HANDLE_T *ph_req, HANDLE_T h_file) {
    return async_rw(d, buf, count, pri, nfy, tag, ph_req, h_file, false);
}

int32_t ufs_write_async(FM_FILE_DESC_T *d, const void *buf, uint32_t count, uint8_t pri, FM_ASYNC_NFY_FCT_T nfy,
                        void *tag, HANDLE_T *ph_req, HANDLE_T h_file) {
    return async_rw(d, const_cast<void *>(buf), count, pri, nfy, tag, ph_req, h_file, true);
}

int32_t ufs_close(FM_FILE_DESC_T *d) {
    FM_XENTRY_T *e = d->pt_xent;
    if (e == nullptr) return FMR_OK;
    XentLock lock;
    int32_t rc = lock.take(e);
    if (rc != FMR_OK) return rc;
    if (is_dir(e) && e->pt_xent_ops->pf_close_dir != nullptr) (void)e->pt_xent_ops->pf_close_dir(d);
    // A close slot lets go of what the handle held and always completes;
    // what it reports (a device's write-back or a file's sync that failed)
    // is answered after the close. Keeping the handle open would not bring
    // the data back, and would keep the file busy for a delete or rename.
    int32_t close_rc = FMR_OK;
    if (e->pt_xent_ops->pf_close != nullptr) {
        e->t_close_key = FM_KEY_OF_HANDLE(d->h_handle);
        close_rc = e->pt_xent_ops->pf_close(e);
        e->t_close_key = 0;
    }
    // Advisory locks the handle still holds go with it.
    release_advisory_locks(d);
    d->pt_xent = nullptr;
    fm_xentry_rel(e);
    if (refs_of(e) == 0 && (flags_of(e) & FM_XENTRY_FLAG_DELETE_PENDING)) {
        // Deleted while open: it goes with its last handle.
        FM_XENTRY_T *parent = e->pt_parent;
        XentLock plock;
        lock.release();
        if (parent != nullptr && plock.take(parent) != FMR_OK) return FMR_NO_ENTRY;
        if (lock.take(e) != FMR_OK) return FMR_OK;  // someone else finished it
        if (refs_of(e) != 0 || !(flags_of(e) & FM_XENTRY_FLAG_DELETE_PENDING)) return FMR_OK;
        FM_DELETE_ARG_T arg{parent, e};
        rc = e->pt_xent_ops->pf_delete != nullptr ? e->pt_xent_ops->pf_delete(&arg) : FMR_NOT_IMPLEMENTED;
        if (rc == FMR_OK) xentry_gone(e);
        return rc != FMR_OK ? rc : close_rc;
    }
    return close_rc;
}

int32_t ufs_lock(FM_FILE_DESC_T *d, uint32_t flags) {
    if (d->pt_xent == nullptr) return FMR_INVAL;
    return (flags & (FM_LOCK_READ | FM_LOCK_WRITE)) != 0 ? adv_lock(d, flags) : adv_unlock(d);
}

}  // namespace

void wait_async_callbacks(FM_FILE_DESC_T *d) {
    // A close from inside a callback waits for no callback: two callbacks
    // closing each other's handle would wait for each other. Their transfers
    // are still waited for (by the back end), and each callback holds its
    // descriptor, so nothing it uses goes.
    if (t_in_callback > 0) return;
    // A callback that asks for an advisory lock this thread holds answers
    // busy instead of waiting for this close, which waits for it.
    adv_close_waits(d, true);
    {
        AsyncWaits &w = async_waits();
        std::unique_lock<std::mutex> lock(w.m);
        w.cv.wait(lock, [d] { return d->ui4_async == 0; });
    }
    adv_close_waits(d, false);
}

}  // namespace tvmw::fm

extern "C" TVMW_API const FM_FILE_OPS_T ufs_file_ops = {
    tvmw::fm::ufs_read,        tvmw::fm::ufs_write, tvmw::fm::ufs_read_async,
    tvmw::fm::ufs_write_async, tvmw::fm::ufs_close, tvmw::fm::ufs_lock,
};
