// Open files: opening a path into a handle, and the per-handle operation
// table ufs_file_ops (read, write, asynchronous transfers, close, lock).
#include <cstring>

#include "storage/fm_internal.h"
#include "x_rwl.h"

namespace tvmw::fm {
namespace {

bool access_ok_read(const FM_FILE_DESC_T *d) { return (d->ui4_flags_open & FM_OPEN_ACCESS_MASK) != FM_OPEN_WRITE; }
bool access_ok_write(const FM_FILE_DESC_T *d) { return (d->ui4_flags_open & FM_OPEN_ACCESS_MASK) != FM_OPEN_READ; }

// The entry's current size through its get_info slot (entry lock held).
int32_t entry_size(FM_XENTRY_T *e, uint64_t *size) {
    if (e->pt_xent_ops == nullptr || e->pt_xent_ops->pf_get_info == nullptr) return FMR_INVAL;
    FM_FILE_INFO_T info{};
    FM_FILE_INFO_ARG_T arg{e->pt_parent, e, &info};
    int32_t rc = e->pt_xent_ops->pf_get_info(&arg);
    if (rc == FMR_OK) *size = info.ui8_size;
    return rc;
}

// Takes the descriptor's entry for one transfer; an appending write starts
// at the entry's current end.
int32_t take_for_transfer(FM_FILE_DESC_T *d, bool write, XentLock *lock) {
    FM_XENTRY_T *e = d->pt_xent;
    if (e == nullptr) return FMR_INVAL;
    int32_t rc = lock->take(e);
    if (rc != FMR_OK || !write || !(d->ui4_flags_open & FM_OPEN_APPEND)) return rc;
    uint64_t size = 0;
    rc = entry_size(e, &size);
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

// Heap copy of a request to a relayed entry (device kinds): the back end
// calls the relay, which reaches the client and ends the request.
struct RelayCopy {
    FM_RW_REQ_T req;
    FM_ASYNC_NFY_FCT_T pf_client;
    void *pv_client_tag;
};

void relay(HANDLE_T h_req, void *pv_tag, int32_t i4_cond, uint32_t ui4_data) {
    auto *copy = static_cast<RelayCopy *>(pv_tag);
    copy->req.ui4_done = ui4_data;
    if (copy->pf_client != nullptr) copy->pf_client(h_req, copy->pv_client_tag, i4_cond, ui4_data);
    (void)x_handle_free(h_req);  // the request ends with its completion
    x_mem_free(copy);
}

int32_t async_rw(FM_FILE_DESC_T *d, void *buf, uint32_t count, uint8_t pri, FM_ASYNC_NFY_FCT_T nfy, void *tag,
                 HANDLE_T *ph_req, HANDLE_T h_file, bool write) {
    if (write ? !access_ok_write(d) : !access_ok_read(d)) return FMR_PERM_DENY;
    XentLock lock;
    int32_t rc = take_for_transfer(d, write, &lock);
    if (rc != FMR_OK) return rc;
    FM_XENTRY_T *e = d->pt_xent;
    FM_RW_REQ_T req{};
    req.pt_xent = e;
    req.pv_data = buf;
    req.ui4_count = count;
    req.ui8_offset = d->ui8_offset;
    req.ui2_flags = (d->ui4_flags_open & FM_OPEN_DIRECT) ? FM_RW_FLAG_DIRECT : 0;
    req.ui1_pri = pri;
    req.pf_nfy = nfy;
    req.pv_tag = tag;
    req.ui4_kind = write ? FM_RW_KIND_WRITE : FM_RW_KIND_READ;
    req.t_key = FM_KEY_OF_HANDLE(h_file);
    HANDLE_T h_req = NULL_HANDLE;
    if (handle_alloc(write ? HT_FM_AWRITE : HT_FM_AREAD, e, nullptr, fm_handle_free_fct, &h_req) != HR_OK) {
        return FMR_CORE;
    }
    if (ph_req != nullptr) *ph_req = h_req;
    req.h_rw_req = h_req;
    FM_RW_REQ_T *pt_req = &req;
    RelayCopy *copy = nullptr;
    if (is_relayed(e)) {
        copy = static_cast<RelayCopy *>(x_mem_alloc(sizeof(RelayCopy)));
        if (copy == nullptr) {
            (void)handle_free(h_req, 1);  // never handed to a back end
            return FMR_CORE;
        }
        copy->req = req;
        copy->req.pf_nfy = relay;
        copy->req.pv_tag = copy;
        copy->pf_client = nfy;
        copy->pv_client_tag = tag;
        pt_req = &copy->req;
    }
    auto slot = write ? e->pt_xent_ops->pf_awrite : e->pt_xent_ops->pf_aread;
    rc = slot != nullptr ? slot(pt_req) : FMR_NOT_IMPLEMENTED;
    lock.release();
    if (rc != FMR_OK) {
        x_mem_free(copy);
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
    for (; d->ui4_lock_cnt > 0; --d->ui4_lock_cnt) (void)rwl_release_lock(e->h_rw_lock);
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
        if (rc == FMR_OK) mark_stale_and_reclaim(e, FM_XENTRY_FLAG_DELETED);
        return rc != FMR_OK ? rc : close_rc;
    }
    return close_rc;
}

int32_t ufs_lock(FM_FILE_DESC_T *d, uint32_t flags) {
    FM_XENTRY_T *e = d->pt_xent;
    if (e == nullptr) return FMR_INVAL;
    uint32_t opt = (flags & FM_LOCK_NO_WAIT) ? RWL_OPTION_NOWAIT : RWL_OPTION_WAIT;
    int32_t rc;
    if (flags & FM_LOCK_READ) {
        rc = rwl_read_lock(e->h_rw_lock, opt);
    } else if (flags & FM_LOCK_WRITE) {
        rc = rwl_write_lock(e->h_rw_lock, opt);
    } else {
        if (d->ui4_lock_cnt == 0) return FMR_OK;
        rc = rwl_release_lock(e->h_rw_lock);
        if (rc == 0 && (flags & FM_LOCK_RELEASE)) --d->ui4_lock_cnt;
        return rc == 0 ? FMR_OK : FMR_LOCK_FAIL;
    }
    if (rc == RWLR_WOULD_BLOCK) return FMR_WOULD_BLOCK;
    if (rc != 0) return FMR_LOCK_FAIL;
    ++d->ui4_lock_cnt;
    return FMR_OK;
}

}  // namespace
}  // namespace tvmw::fm

extern "C" TVMW_API const FM_FILE_OPS_T ufs_file_ops = {
    tvmw::fm::ufs_read,        tvmw::fm::ufs_write, tvmw::fm::ufs_read_async,
    tvmw::fm::ufs_write_async, tvmw::fm::ufs_close, tvmw::fm::ufs_lock,
};
