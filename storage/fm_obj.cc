// Handle objects of the file manager (open files and directory labels):
// allocation, the object lock, the holder count and handle resolution.
//
// Every call that resolves a handle holds the object until it returns; the
// handle itself is one more holder. Closing or a forced unmount takes the
// handle away, and the last holder frees the object, so a thread inside a
// call never sees its object freed under it.
#include <pthread.h>

#include <new>

#include "storage/fm_internal.h"

namespace tvmw::fm {
namespace {

// Resolution of a handle and the taking of a holder are one step against
// the free callback, which first detaches the object from its handle.
std::mutex g_resolve_mtx;

void destroy(FmObj *o) {
    // Its handle's free let its advisory locks go already; this only makes
    // sure that no record of held locks outlives the handle.
    if (o->ui4_kind == kObjFile) release_advisory_locks(static_cast<FM_FILE_DESC_T *>(o));
    if (o->pt_xent != nullptr) {
        FM_XENTRY_T *e = o->pt_xent;
        o->pt_xent = nullptr;
        fm_xentry_rel(e);
    }
    o->pf_free(o);
}

// The semaphores of handle objects (each object's lock, and the semaphore
// a file handle gives its synchronous requests), kept from freed objects
// for the next opens: a semaphore's delete waits once for every other
// thread of the process to pass a barrier (a system call), and a browser
// opens and closes many files. One goes back only when the object's last
// holder frees it: no call on the handle is left (each waited for its
// synchronous requests), so nothing of it is in use. It goes back only in
// the state it was made in, else it is deleted: a lock that no thread holds
// (one that a thread which ended still holds goes as before), a request
// semaphore with one token (a binary semaphore counts every unlock). A kept
// semaphore stays live, so its handle value is never another object's
// meanwhile, unless a host deletes it by mistake (a stale delete of a value
// it once had itself): its value may then name another object, a host's
// semaphore. So each semaphore the file manager takes carries a mark of its
// own as its handle's tag, and it is the object's only while the value
// still answers with that mark: one that lost it is neither kept, nor
// locked, nor deleted again; it is the host's business now.
constexpr uint32_t kPoolMax = 16;

struct PoolEnt {
    HANDLE_T h;
    uintptr_t ui_mark;
};

// Plain data, made before any code runs and never taken down: frees may
// still come at the process's exit.
struct SemaPool {
    pthread_mutex_t t_mtx;
    PoolEnt at[kPoolMax];
    uint32_t n;
};
SemaPool g_pools[2] = {{PTHREAD_MUTEX_INITIALIZER, {}, 0}, {PTHREAD_MUTEX_INITIALIZER, {}, 0}};

// Marks are odd: a semaphore's own tag (its record, aligned) never equals
// one. They come back only after 2^31 semaphores on 32 bits.
std::atomic<uintptr_t> g_marks{0};

enum class Pool { kLock, kSync };

class PoolGuard {
public:
    explicit PoolGuard(Pool e) : p_(g_pools[static_cast<int>(e)]) { (void)pthread_mutex_lock(&p_.t_mtx); }
    ~PoolGuard() { (void)pthread_mutex_unlock(&p_.t_mtx); }
    PoolGuard(const PoolGuard &) = delete;
    PoolGuard &operator=(const PoolGuard &) = delete;
    SemaPool &operator*() const { return p_; }

private:
    SemaPool &p_;
};

// Whether h still names the semaphore the file manager marked with mark.
bool sema_ours(Pool e, HANDLE_T h, uintptr_t mark) {
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    void *tag = nullptr;
    return handle_get_type_obj_tag(h, &type, &obj, &tag) == HR_OK && obj != nullptr &&
           type == (e == Pool::kLock ? HT_OS_MUTEX : HT_OS_BIN_SEMA) && reinterpret_cast<uintptr_t>(tag) == mark;
}

int32_t sema_take(Pool e, HANDLE_T *ph, uintptr_t *pmark) {
    for (;;) {
        PoolEnt ent{};
        {
            PoolGuard guard(e);
            SemaPool &p = *guard;
            if (p.n == 0) break;
            ent = p.at[--p.n];
        }
        if (sema_ours(e, ent.h, ent.ui_mark)) {
            *ph = ent.h;
            *pmark = ent.ui_mark;
            return OSR_OK;
        }
        // Deleted from outside while kept: its value is not ours.
    }
    HANDLE_T h = NULL_HANDLE;
    int32_t r = e == Pool::kLock ? x_sema_create(&h, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK)
                                 : x_sema_create(&h, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK);
    if (r != OSR_OK) return r;
    const uintptr_t mark = (g_marks.fetch_add(1, std::memory_order_relaxed) << 1) | 1u;
    if (x_handle_set_tag(h, reinterpret_cast<void *>(mark)) != HR_OK) {
        (void)x_sema_delete(h);  // made just above
        return OSR_FAIL;
    }
    *ph = h;
    *pmark = mark;
    return OSR_OK;
}

// Whether h is back in the state it was made in, as it goes back.
bool sema_as_made(Pool e, HANDLE_T h) {
    if (e == Pool::kLock) {
        // Free, and taken once by this thread alone: the caller saw that
        // no holder of the object held it (this thread included).
        return x_sema_lock(h, X_SEMA_OPTION_NOWAIT) == OSR_OK && x_sema_unlock(h) == OSR_OK;
    }
    int32_t r;
    while ((r = x_sema_lock(h, X_SEMA_OPTION_NOWAIT)) == OSR_OK) {}
    return r == OSR_WOULD_BLOCK && x_sema_unlock(h) == OSR_OK;
}

void sema_give(Pool e, HANDLE_T h, uintptr_t mark, bool b_clean) {
    if (h == NULL_HANDLE || !sema_ours(e, h, mark)) return;
    if (b_clean && sema_as_made(e, h)) {
        PoolGuard guard(e);
        SemaPool &p = *guard;
        if (p.n < kPoolMax) {
            p.at[p.n++] = PoolEnt{h, mark};
            return;
        }
    }
    (void)x_sema_delete(h);  // ours, unused now
}

void free_file_desc(FmObj *o) {
    auto *d = static_cast<FM_FILE_DESC_T *>(o);
    sema_give(Pool::kSync, d->h_sync_sema, d->ui_sync_mark, true);
    sema_give(Pool::kLock, d->h_lock, d->ui_lock_mark, d->ui2_depth == 0);
    d->~FM_FILE_DESC_T();
    x_mem_free(d);
}

void free_dir_label(FmObj *o) {
    auto *l = static_cast<FM_DIR_LABEL_T *>(o);
    sema_give(Pool::kLock, l->h_lock, l->ui_lock_mark, l->ui2_depth == 0);
    l->~FM_DIR_LABEL_T();
    x_mem_free(l);
}

int32_t resolve(HANDLE_T h, HANDLE_TYPE_T want, FmObj **pp) {
    *pp = nullptr;
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_resolve_mtx);
        if (handle_get_type_obj(h, &type, &obj) != HR_OK) return FMR_HANDLE;
        if (type != want) return FMR_INVAL;
        if (obj == nullptr || (static_cast<FmObj *>(obj)->ui4_flags.load() & kObjOpening) != 0) return FMR_HANDLE;
        static_cast<FmObj *>(obj)->i4_holders.fetch_add(1);
    }
    auto *o = static_cast<FmObj *>(obj);
    int32_t rc = obj_lock(o);
    if (rc != FMR_OK) {
        obj_drop(o);
        return rc;
    }
    *pp = o;
    return FMR_OK;
}

}  // namespace

FM_FILE_DESC_T *alloc_file_desc() {
    void *mem = x_mem_alloc(sizeof(FM_FILE_DESC_T));
    if (mem == nullptr) return nullptr;
    auto *d = new (mem) FM_FILE_DESC_T();
    d->pf_free = free_file_desc;
    d->ui4_kind = kObjFile;
    d->pt_ops = &ufs_file_ops;
    if (sema_take(Pool::kLock, &d->h_lock, &d->ui_lock_mark) != OSR_OK ||
        sema_take(Pool::kSync, &d->h_sync_sema, &d->ui_sync_mark) != OSR_OK) {
        free_file_desc(d);
        return nullptr;
    }
    return d;
}

FM_DIR_LABEL_T *alloc_dir_label() {
    void *mem = x_mem_alloc(sizeof(FM_DIR_LABEL_T));
    if (mem == nullptr) return nullptr;
    auto *l = new (mem) FM_DIR_LABEL_T();
    l->pf_free = free_dir_label;
    l->ui4_kind = kObjLabel;
    l->ps_path = l->s_buf;
    if (sema_take(Pool::kLock, &l->h_lock, &l->ui_lock_mark) != OSR_OK) {
        free_dir_label(l);
        return nullptr;
    }
    return l;
}

namespace {

// Why a call may not take the object: being closed (or freed by an unmount),
// a close waiting for the handle's transfers included.
int32_t refusal(const FmObj *o) {
    return (o->ui4_flags.load() & (kObjClosing | kObjDraining)) != 0 ? FMR_INVAL : FMR_OK;
}

}  // namespace

int32_t obj_lock(FmObj *o) {
    if (int32_t rc = refusal(o); rc != FMR_OK) return rc;
    if (x_sema_lock(o->h_lock, X_SEMA_OPTION_WAIT) != OSR_OK) return FMR_CORE;
    if (int32_t rc = refusal(o); rc != FMR_OK) {
        (void)x_sema_unlock(o->h_lock);  // we hold it
        return rc;
    }
    ++o->ui2_depth;
    o->ui4_flags.fetch_or(kObjLocked);
    return FMR_OK;
}

void obj_relock(FmObj *o) {
    (void)x_sema_lock(o->h_lock, X_SEMA_OPTION_WAIT);  // a mutex of a held object: cannot fail
    ++o->ui2_depth;
    o->ui4_flags.fetch_or(kObjLocked);
}

void obj_unlock(FmObj *o) {
    if (o == nullptr) return;
    if (o->ui2_depth > 0 && --o->ui2_depth == 0) o->ui4_flags.fetch_and(~kObjLocked);
    (void)x_sema_unlock(o->h_lock);  // we hold it
}

void obj_hold(FmObj *o) { o->i4_holders.fetch_add(1); }

void obj_drop(FmObj *o) {
    if (o != nullptr && o->i4_holders.fetch_sub(1) == 1) destroy(o);
}

bool obj_drop_keep(FmObj *o) { return o->i4_holders.fetch_sub(1) == 1; }

void obj_destroy(FmObj *o) { destroy(o); }

void obj_reg(FmObj *o, FM_MOUNT_T *m) {
    if (m == nullptr) return;
    SemaGuard guard(m->h_obj_sema);
    o->pt_mount = m;
    o->pt_prev = static_cast<FmObj *>(m->pv_obj_tail);
    o->pt_next = nullptr;
    if (o->pt_prev != nullptr) {
        o->pt_prev->pt_next = o;
    } else {
        m->pv_obj_head = o;
    }
    m->pv_obj_tail = o;
}

void obj_unreg(FmObj *o) {
    FM_MOUNT_T *m = o->pt_mount.load();
    if (m == nullptr) return;
    SemaGuard guard(m->h_obj_sema);
    if (o->pt_mount.load() != m) return;
    if (o->pt_prev != nullptr) {
        o->pt_prev->pt_next = o->pt_next;
    } else {
        m->pv_obj_head = o->pt_next;
    }
    if (o->pt_next != nullptr) {
        o->pt_next->pt_prev = o->pt_prev;
    } else {
        m->pv_obj_tail = o->pt_prev;
    }
    o->pt_next = o->pt_prev = nullptr;
    o->pt_mount = nullptr;
}

void obj_free_handle(FmObj *o) {
    HANDLE_T h;
    {
        std::lock_guard<std::mutex> guard(g_resolve_mtx);
        h = o->h_handle;
        o->h_handle = NULL_HANDLE;
        if (h == NULL_HANDLE) return;
        // A handle freed from outside with flag 0 went without the object,
        // and its value may name something else by now: the value is ours
        // only while it still names this very object.
        HANDLE_TYPE_T type = 0;
        void *obj = nullptr;
        if (handle_get_type_obj(h, &type, &obj) != HR_OK || obj != o) {
            h = NULL_HANDLE;
        } else {
            (void)handle_set_obj(h, nullptr);  // from now on the handle resolves to nothing
        }
    }
    if (h != NULL_HANDLE) (void)handle_free(h, 1);  // the callback sees no object and lets the handle go
    // Its advisory locks go with the handle, not with its last holder: a
    // call still inside (a waiting lock request, a callback) must not keep
    // them.
    if (o->ui4_kind == kObjFile) release_advisory_locks(static_cast<FM_FILE_DESC_T *>(o));
    obj_drop(o);
}

int32_t obj_open_handle(FmObj *o, HANDLE_TYPE_T e_type) {
    o->ui4_flags.fetch_or(kObjOpening);
    o->i4_holders.store(2);  // the handle's and the open's
    // Under the resolution lock: a free from outside waits for the record of
    // the handle in the object, so that it always finds the object's own.
    std::lock_guard<std::mutex> guard(g_resolve_mtx);
    HANDLE_T h = NULL_HANDLE;
    if (handle_alloc(e_type, o, nullptr, fm_handle_free_fct, &h) != HR_OK) return FMR_HANDLE;
    o->h_handle = h;
    return FMR_OK;
}

int32_t obj_publish(FmObj *o, HANDLE_T *ph) {
    HANDLE_T h;
    {
        std::lock_guard<std::mutex> guard(g_resolve_mtx);
        h = o->h_handle;
        if (h != NULL_HANDLE) o->ui4_flags.fetch_and(~kObjOpening);
    }
    if (h == NULL_HANDLE) {
        obj_unreg(o);  // joined after the free let it go
        obj_drop(o);
        return FMR_HANDLE;
    }
    *ph = h;
    obj_drop(o);
    return FMR_OK;
}

void obj_abandon(FmObj *o) {
    obj_free_handle(o);
    obj_drop(o);
}

int32_t get_file_desc(HANDLE_T h, FM_FILE_DESC_T **pp) {
    FmObj *o = nullptr;
    int32_t rc = resolve(h, HT_FM_FILE, &o);
    *pp = static_cast<FM_FILE_DESC_T *>(o);
    return rc;
}

int32_t get_dir_label(HANDLE_T h, FM_DIR_LABEL_T **pp) {
    *pp = nullptr;
    if (h == NULL_HANDLE) return FMR_OK;
    FmObj *o = nullptr;
    int32_t rc = resolve(h, HT_FM_DIR_LABEL, &o);
    *pp = static_cast<FM_DIR_LABEL_T *>(o);
    return rc;
}

void put_obj(FmObj *o) {
    if (o == nullptr) return;
    obj_unlock(o);
    obj_drop(o);
}

}  // namespace tvmw::fm

using namespace tvmw::fm;

struct FmCopyReq;  // fm_copy.cc
namespace tvmw::fm {
void copy_req_free(void *pv_req);
}

extern "C" int32_t fm_handle_free_fct(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void * /*pv_tag*/,
                                      uint8_t ui1_flag) {
    if (pv_obj == nullptr) return 1;
    if (ui1_flag != 1) {
        // Freed with flag 0 (x_handle_free): the handle goes and the object
        // stays, until its volume's unmount. No call can reach it any more,
        // nor let its advisory locks go: they go now, and a request waiting
        // through it answers that its handle is gone. A handle still being
        // opened names nothing yet (its value is a stale one handed out
        // again): it stays.
        if (e_type == HT_FM_FILE || e_type == HT_FM_DIR_LABEL) {
            auto *o = static_cast<FmObj *>(pv_obj);
            {
                std::lock_guard<std::mutex> guard(g_resolve_mtx);
                if (o->h_handle != h_handle) return 1;
                if (o->ui4_flags.load() & kObjOpening) return 0;
                if (e_type == HT_FM_FILE) o->ui4_flags.fetch_or(kObjClosing);
            }
            if (e_type == HT_FM_FILE) release_advisory_locks(static_cast<FM_FILE_DESC_T *>(o));
            return 1;
        }
        // A transfer's or a copy's handle is the library's, freed once the
        // request ended: freed from outside, its value could name another
        // object by the time the library frees it.
        if (e_type == HT_FM_AREAD || e_type == HT_FM_AWRITE || e_type == HT_FM_COPY) return 0;
        return 1;
    }
    switch (e_type) {
    case HT_FM_FILE:
    case HT_FM_DIR_LABEL: {
        // Freed from outside the file manager: the object leaves its tree and
        // goes with its last holder.
        auto *o = static_cast<FmObj *>(pv_obj);
        {
            std::lock_guard<std::mutex> guard(g_resolve_mtx);
            if (o->h_handle != h_handle) return 1;
            o->h_handle = NULL_HANDLE;
            (void)handle_set_obj(h_handle, nullptr);  // resolves to nothing from now on
        }
        o->ui4_flags.fetch_or(kObjClosing);
        obj_unreg(o);
        if (o->ui4_kind == kObjFile) release_advisory_locks(static_cast<FM_FILE_DESC_T *>(o));
        obj_drop(o);
        return 1;
    }
    case HT_FM_COPY: copy_req_free(pv_obj); return 1;
    default:
        // Request handles own nothing (their object is the entry).
        return 1;
    }
}

extern "C" int32_t _fm_rw_handle_free_nfy(void) { return 1; }
