// Namespace operations: make, delete, rename, change information by path,
// and the device behind a path.
#include <ctime>
#include <algorithm>
#include <utility>
#include <condition_variable>
#include <cstring>

#include "storage/fm_internal.h"
#include "util/never_destroyed.h"

namespace tvmw::fm {

namespace {

// The turns taken now, each thread's keys in the nodes of its TwoPathTurn
// objects (on its stack). Never destroyed: a call on a stuck stick may
// still hold a turn at the exit.
struct Turns {
    std::mutex m;
    std::condition_variable cv;
    TwoPathTurn::Node *head = nullptr;
};

Turns &turns() {
    static util::NeverDestroyed<Turns> t;
    return *t;
}

}  // namespace

const void *turn_key(FM_XENTRY_T *e) {
    if (e == nullptr) return nullptr;
    // An entry held by reference only: an unmount may meanwhile forget its
    // tree, which it does inside this section.
    CritSection crit;
    return e->pt_mount;
}

int32_t TwoPathTurn::take(const void *k1, const void *k2) {
    release();
    Turns &t = turns();
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(t.m);
    for (;;) {
        bool others = false, mine = false;
        for (const Node *n = t.head; n != nullptr; n = n->next) {
            if (n->owner == me) {
                mine = true;
            } else if (n->key == k1 || n->key == k2) {
                others = true;
            }
        }
        if (!others) break;
        if (mine) return FMR_BUSY;  // a wait while holding a turn could close a circle
        t.cv.wait(lock);
    }
    for (const void *k : {k1, k2}) {
        if (n_ == 1 && nodes_[0].key == k) continue;
        Node &n = nodes_[n_++];
        n.key = k;
        n.owner = me;
        n.next = t.head;
        t.head = &n;
    }
    return FMR_OK;
}

bool TwoPathTurn::covers(const void *k) const {
    for (uint32_t i = 0; i < n_; ++i) {
        if (nodes_[i].key == k) return true;
    }
    return false;
}

void TwoPathTurn::release() {
    if (n_ == 0) return;
    Turns &t = turns();
    {
        std::lock_guard<std::mutex> lock(t.m);
        for (Node **pp = &t.head; *pp != nullptr;) {
            if (*pp == &nodes_[0] || *pp == &nodes_[1]) {
                *pp = (*pp)->next;
            } else {
                pp = &(*pp)->next;
            }
        }
        n_ = 0;
    }
    t.cv.notify_all();
}

int64_t now_secs() { return static_cast<int64_t>(time(nullptr)); }

FM_SET_INFO_T unchanged_info() {
    FM_SET_INFO_T info{};
    info.ui4_mode = FM_SET_INFO_UNCHANGED_MODE;
    info.ui8_size = FM_SET_INFO_UNCHANGED_SIZE;
    info.ui8_offset = FM_SET_INFO_UNCHANGED_SIZE;
    info.i8_create_time = FM_SET_INFO_UNCHANGED_TIME;
    info.i8_access_time = FM_SET_INFO_UNCHANGED_TIME;
    info.i8_modify_time = FM_SET_INFO_UNCHANGED_TIME;
    return info;
}

namespace {
FM_SET_INFO_T touched_info() {
    FM_SET_INFO_T info = unchanged_info();
    info.i8_access_time = info.i8_modify_time = now_secs();
    return info;
}
}  // namespace

FM_SET_INFO_T chmod_request(uint32_t ui4_mode) {
    FM_SET_INFO_T info = touched_info();
    info.ui4_mode = ui4_mode & FM_MODE_PERM_MASK;
    return info;
}

FM_SET_INFO_T trunc_request(uint64_t ui8_size) {
    FM_SET_INFO_T info = touched_info();
    info.ui8_size = ui8_size;
    return info;
}

FM_SET_INFO_T chop_request(uint64_t ui8_count) {
    FM_SET_INFO_T info = touched_info();
    info.ui8_offset = ui8_count;
    return info;
}

FM_MOUNT_T *mount_of(FM_XENTRY_T *e) {
    if ((flags_of(e) & FM_XENTRY_FLAG_MOUNTED) && e->pt_mounted != nullptr) return e->pt_mounted;
    return e->pt_mount;
}

DevHooks &dev_hooks() {
    static DevHooks hooks;
    return hooks;
}

int32_t dev_open(FM_XENTRY_T *e) {
    const DevHooks &h = dev_hooks();
    if (is_blk(e) && h.pf_blk_open != nullptr) return h.pf_blk_open(e);
    if (is_chr(e) && h.pf_chr_open != nullptr) return h.pf_chr_open(e);
    return FMR_OK;
}

void dev_close(FM_XENTRY_T *e) {
    const DevHooks &h = dev_hooks();
    if (is_blk(e) && h.pf_blk_close != nullptr) (void)h.pf_blk_close(e);  // closing is best effort
    if (is_chr(e) && h.pf_chr_close != nullptr) (void)h.pf_chr_close(e);
}

bool same_file(FM_XENTRY_T *a, FM_XENTRY_T *b) {
    if (a == b) return true;
    if (a->pt_xent_ops != b->pt_xent_ops) return false;
    if (a->pt_xent_ops == &t_linux_xent_ops) return linux_same_file(a, b);
    if (a->pt_xent_ops == rootfs_xent_ops()) return rootfs_same_file(a, b);
    return false;
}

int32_t held_open(FM_XENTRY_T *e, FM_KEY_T key) {
    if (e->pt_xent_ops != &t_linux_xent_ops || !(is_file(e) || is_dir(e))) return FMR_OK;
    return linux_hold(e, key);
}

void held_close(FM_XENTRY_T *e, FM_KEY_T key) {
    if (e->pt_xent_ops != &t_linux_xent_ops || e->pt_xent_ops->pf_close == nullptr) return;
    e->t_close_key = key;
    (void)e->pt_xent_ops->pf_close(e);  // nothing was written through it
    e->t_close_key = 0;
}

int32_t held_get_info(FM_XENTRY_T *e, FM_KEY_T key, FM_FILE_INFO_T *info) {
    if (e->pt_xent_ops == &t_linux_xent_ops) return linux_get_info_by_key(e, key, info);
    if (e->pt_xent_ops == nullptr || e->pt_xent_ops->pf_get_info == nullptr) return FMR_NOT_IMPLEMENTED;
    FM_FILE_INFO_ARG_T arg{e->pt_parent, e, info};
    return e->pt_xent_ops->pf_get_info(&arg);
}

int32_t held_sync(FM_XENTRY_T *e, FM_KEY_T key) {
    if (e->pt_xent_ops == &t_linux_xent_ops && is_file(e)) return linux_sync_by_key(e, key);
    return e->pt_xent_ops->pf_sync != nullptr ? e->pt_xent_ops->pf_sync(e) : FMR_OK;
}

int32_t held_set_info(FM_XENTRY_T *e, FM_KEY_T key, const FM_SET_INFO_T *info) {
    if (e->pt_xent_ops == &t_linux_xent_ops) return linux_set_info_by_key(e, key, info);
    if (e->pt_xent_ops == nullptr || e->pt_xent_ops->pf_set_info == nullptr) return FMR_NOT_IMPLEMENTED;
    FM_SET_INFO_ARG_T arg{e->pt_parent, e, info};
    return e->pt_xent_ops->pf_set_info(&arg);
}

namespace {

uint32_t depth_of(const FM_XENTRY_T *e) {
    uint32_t d = 0;
    {
        NamesGuard names;  // a folder above may be moved meanwhile
        for (const FM_XENTRY_T *x = e; x != nullptr && d < FM_MAX_PATH_LEN; x = x->pt_parent) ++d;
    }
    // Entries of a mounted tree sit below their mount point.
    if (e != nullptr && e->pt_mount != nullptr && e->pt_mount->pt_mp_xent != nullptr && e->pt_mount->pt_mp_xent != e) {
        d += depth_of(e->pt_mount->pt_mp_xent);
    }
    return d;
}

}  // namespace

// Several entries locked shallowest first, so that a thread holding a parent
// and waiting for its child never waits for this one.
class OrderedLocks {
public:
    int32_t take(std::initializer_list<FM_XENTRY_T *> list) {
        FM_XENTRY_T *v[4];
        uint32_t n = 0;
        for (FM_XENTRY_T *e : list) {
            if (e != nullptr && std::find(v, v + n, e) == v + n) v[n++] = e;
        }
        uint32_t depth[4];
        {
            // Entries held only by reference: an unmount may meanwhile make
            // them stale and let go of their tree (it does so inside this
            // section), whose record the depth reads.
            CritSection crit;
            for (uint32_t i = 0; i < n; ++i) depth[i] = depth_of(v[i]);
        }
        // Insertion sort of at most four: shallowest first, then by address.
        for (uint32_t i = 1; i < n; ++i) {
            for (uint32_t j = i; j > 0; --j) {
                bool before = depth[j] != depth[j - 1] ? depth[j] < depth[j - 1] : v[j] < v[j - 1];
                if (!before) break;
                std::swap(v[j], v[j - 1]);
                std::swap(depth[j], depth[j - 1]);
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            int32_t rc = locks_[i].take(v[i]);
            if (rc != FMR_OK) return rc == FMR_INVAL ? FMR_NO_ENTRY : rc;
        }
        return FMR_OK;
    }
    ~OrderedLocks() {
        for (int i = 3; i >= 0; --i) locks_[i].release();
    }

private:
    XentLock locks_[4];
};

int32_t ufs_make_entry(FM_DIR_LABEL_T *label, const char *ps_path, FM_CREATE_ARG_T *arg) {
    NameBuf name;
    if (name.get() == nullptr) return FMR_CORE;
    LookupLocks locks;
    int32_t rc = lookup_locked(label, ps_path, FM_UFS_CREATE, FM_UFS_LOCK_PARENT, name.get(), &locks);
    if (rc != FMR_OK) return rc;
    if (locks.r.pt_xent != nullptr) return FMR_EXIST;
    FM_XENTRY_T *parent = locks.r.pt_prnt_xent;
    if (parent->pt_xent_ops == nullptr || parent->pt_xent_ops->pf_make_entry == nullptr) return FMR_CROSS_FS;
    arg->pt_prnt = parent;
    arg->ps_name = name.get();
    arg->pt_new_xent = nullptr;
    rc = parent->pt_xent_ops->pf_make_entry(arg);
    if (rc != FMR_OK) return rc;
    if (arg->pt_new_xent != nullptr && fm_xentry_lock(arg->pt_new_xent, 1) == FMR_OK) {
        xentry_enter(arg->pt_new_xent);
        (void)fm_xentry_unlock(arg->pt_new_xent);  // held by us
    }
    return FMR_OK;
}

int32_t ufs_delete(FM_DIR_LABEL_T *label, const char *ps_path, uint32_t ui4_mode) {
    NameBuf name;
    if (name.get() == nullptr) return FMR_CORE;
    LookupLocks locks;
    int32_t rc = lookup_locked(label, ps_path, FM_UFS_DELETE, 0, name.get(), &locks);
    if (rc != FMR_OK) return rc;
    FM_XENTRY_T *e = locks.r.pt_xent;
    // The type is checked first: a wrong-type request must not mark the
    // entry for deletion at its last close.
    bool want_dir = type_of(ui4_mode) == FM_MODE_TYPE_DIR;
    if (want_dir && !is_dir(e)) return FMR_NOT_DIR;
    if (!want_dir && is_dir(e)) return FMR_IS_DIR;
    if (refs_of(e) > 0 || (flags_of(e) & FM_XENTRY_FLAG_MOUNTED)) {
        flags_set(e, FM_XENTRY_FLAG_DELETE_PENDING);
        return FMR_BUSY;
    }
    if (e->pt_xent_ops == nullptr || e->pt_xent_ops->pf_delete == nullptr) return FMR_CROSS_FS;
    FM_DELETE_ARG_T arg{locks.r.pt_prnt_xent, e};
    rc = e->pt_xent_ops->pf_delete(&arg);
    if (rc == FMR_OK) xentry_gone(e);
    return rc;
}

const void *turn_key_of(const FM_LOOKUP_T &r) {
    return turn_key(r.pt_prnt_xent != nullptr ? r.pt_prnt_xent : r.pt_xent);
}

// The volumes of the parents of two paths, for their turn: both walked
// without it, as any lookup is. A first path that cannot be walked answers
// its failure; a second one is left to the walk in the turn, which answers
// it after the first path's checks.
int32_t two_path_keys(FM_DIR_LABEL_T *l1, const char *ps1, uint32_t ui4_mode1, FM_DIR_LABEL_T *l2, const char *ps2,
                      char *buf, const void **k1, const void **k2) {
    {
        LookupLocks a;
        int32_t rc = lookup_locked(l1, ps1, ui4_mode1, 0, buf, &a);
        if (rc != FMR_OK) return rc;
        *k1 = *k2 = turn_key_of(a.r);
    }
    LookupLocks b;
    if (lookup_locked(l2, ps2, FM_UFS_CREATE, FM_UFS_LOCK_PARENT, buf, &b) == FMR_OK) *k2 = turn_key_of(b.r);
    return FMR_OK;
}

namespace {

int32_t rename_in_turn(FM_DIR_LABEL_T *l_old, const char *ps_old, FM_DIR_LABEL_T *l_new, const char *ps_new,
                       const TwoPathTurn &turn, char *n_old, char *n_new) {
    XentRef entry, old_parent, target, new_parent;
    bool respell = false;
    {
        LookupLocks a;
        int32_t rc = lookup_locked(l_old, ps_old, FM_UFS_RENAME, 0, n_old, &a);
        if (rc != FMR_OK) return rc;
        if (!turn.covers(turn_key_of(a.r))) return kLookAgain;
        if (flags_of(a.r.pt_xent) & FM_XENTRY_FLAG_MOUNTED) return FMR_BUSY;
        entry.take(a.r.pt_xent);
        old_parent.take(a.r.pt_prnt_xent);
    }
    {
        // The first path's entries are let go before the second is walked,
        // and all four are then taken in one order.
        LookupLocks b;
        int32_t rc = lookup_locked(l_new, ps_new, FM_UFS_CREATE, FM_UFS_LOCK_LEAF | FM_UFS_LOCK_PARENT, n_new, &b);
        if (rc != FMR_OK) return rc;
        if (!turn.covers(turn_key_of(b.r))) return kLookAgain;
        new_parent.take(b.r.pt_prnt_xent);
        // The entry itself under another spelling of its name (a volume
        // that folds case): a rename to that spelling, no target.
        respell = b.r.pt_xent == entry.get() && b.r.pt_xent != nullptr && n_new[0] != '\0' &&
                  b.r.pt_xent->ps_name != nullptr && std::strcmp(b.r.pt_xent->ps_name, n_new) != 0;
        if (!respell) target.take(b.r.pt_xent);
        if (!respell && b.r.pt_xent != nullptr && b.r.pt_xent->ps_name != nullptr) {
            std::strncpy(n_new, b.r.pt_xent->ps_name, FM_NAME_BUF_LEN - 1);
            n_new[FM_NAME_BUF_LEN - 1] = '\0';
        }
    }
    FM_XENTRY_T *e = entry.get();
    FM_XENTRY_T *p1 = old_parent.get();
    FM_XENTRY_T *p2 = new_parent.get();
    FM_XENTRY_T *t = target.get();
    if (t == e) return FMR_OK;
    if (p2 == nullptr) return FMR_BUSY;  // the new path names a tree's root
    OrderedLocks locks;
    int32_t rc = locks.take({p1, e, p2, t});
    if (rc != FMR_OK) return rc;
    if (e->pt_parent != p1 || (t != nullptr && t->pt_parent != p2)) return FMR_NO_ENTRY;
    if (t != nullptr) return is_dir(t) ? FMR_IS_DIR : FMR_EXIST;
    {
        SemaGuard guard(state().h_cache_sema);
        if (hash_find(p2, n_new) != nullptr) return FMR_EXIST;
    }
    if (p1 == nullptr || p1->pt_mount != p2->pt_mount) return FMR_CROSS_FS;
    // Moving a directory into itself or below itself would cut the tree off.
    {
        NamesGuard names;  // a look-up may move a held folder above meanwhile
        for (FM_XENTRY_T *x = p2; x != nullptr; x = x->pt_parent) {
            if (x == e) return FMR_INVAL;
        }
    }
    if (e->pt_xent_ops == nullptr || e->pt_xent_ops->pf_rename == nullptr) return FMR_CROSS_FS;
    // Room for the new name first: once the volume has renamed, the cache
    // follows, never an answer of failure with the file under its new name.
    if (!xentry_reserve_name(e, std::strlen(n_new))) return FMR_CORE;
    FM_RENAME_ARG_T arg{p1, e, p2, n_new};
    rc = e->pt_xent_ops->pf_rename(&arg);
    if (rc != FMR_OK) return rc;
    return xentry_rename(e, p2, n_new);
}

}  // namespace

int32_t ufs_rename(FM_DIR_LABEL_T *l_old, const char *ps_old, FM_DIR_LABEL_T *l_new, const char *ps_new) {
    NameBuf n_old, n_new;
    if (n_old.get() == nullptr || n_new.get() == nullptr) return FMR_CORE;
    for (int i = 0; i < kTurnTries; ++i) {
        const void *k1 = nullptr, *k2 = nullptr;
        int32_t rc = two_path_keys(l_old, ps_old, FM_UFS_RENAME, l_new, ps_new, n_old.get(), &k1, &k2);
        if (rc != FMR_OK) return rc;
        TwoPathTurn turn;
        if (rc = turn.take(k1, k2); rc != FMR_OK) return rc;
        rc = rename_in_turn(l_old, ps_old, l_new, ps_new, turn, n_old.get(), n_new.get());
        if (rc != kLookAgain) return rc;
    }
    return FMR_BUSY;  // the paths kept moving between volumes
}

int32_t ufs_lookup_set_info(FM_DIR_LABEL_T *label, const char *ps_path, const FM_SET_INFO_T *info) {
    NameBuf name;
    if (name.get() == nullptr) return FMR_CORE;
    LookupLocks locks;
    int32_t rc = lookup_locked(label, ps_path, FM_UFS_EXIST, FM_UFS_LOCK_LEAF | FM_UFS_LOCK_PARENT, name.get(), &locks);
    if (rc != FMR_OK) return rc;
    FM_XENTRY_T *e = locks.r.pt_xent;
    if (e->pt_xent_ops == nullptr || e->pt_xent_ops->pf_set_info == nullptr) return FMR_NOT_IMPLEMENTED;
    FM_SET_INFO_ARG_T arg{locks.r.pt_prnt_xent, e, info};
    return e->pt_xent_ops->pf_set_info(&arg);
}

int32_t get_dev_info_by_path(FM_DIR_LABEL_T *label, const char *ps_path, char *ps_dev, uint32_t ui4_size,
                             uint32_t *pui4_type) {
    NameBuf name;
    if (name.get() == nullptr) return FMR_CORE;
    LookupLocks locks;
    int32_t rc = lookup_locked(label, ps_path, FM_UFS_EXIST, FM_UFS_LOCK_LEAF, name.get(), &locks);
    if (rc != FMR_OK) return rc;
    FM_MOUNT_T *m = mount_of(locks.r.pt_xent);
    if (m == nullptr) return FMR_CORE;
    if (pui4_type != nullptr) *pui4_type = m->t_fs_info.ui4_fs_type;
    if (m->pt_dev_xent == nullptr || m->pt_mp_xent == nullptr) return FMR_CORE;
    return fm_get_xentry_full_path(m->pt_dev_xent, ps_dev, ui4_size);
}

}  // namespace tvmw::fm

using namespace tvmw::fm;

extern "C" int32_t fm_ufs_make_entry(HANDLE_T h_dir, const char *ps_path, FM_CREATE_ARG_T *pt_arg) {
    if (pt_arg == nullptr) return FMR_ARG;
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    return ufs_make_entry(label.get(), ps_path, pt_arg);
}

extern "C" int32_t fm_ufs_delete(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode) {
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    return ufs_delete(label.get(), ps_path, ui4_mode);
}

extern "C" int32_t fm_ufs_rename(HANDLE_T h_old_dir, const char *ps_old, HANDLE_T h_new_dir, const char *ps_new) {
    LabelRef l_old(h_old_dir);
    if (l_old.rc() != FMR_OK) return l_old.rc();
    LabelRef l_new(h_new_dir);
    if (l_new.rc() != FMR_OK) return l_new.rc();
    return ufs_rename(l_old.get(), ps_old, l_new.get(), ps_new);
}

extern "C" int32_t fm_ufs_lookup_set_info(HANDLE_T h_dir, const char *ps_path, const FM_SET_INFO_T *pt_info) {
    if (pt_info == nullptr) return FMR_ARG;
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    return ufs_lookup_set_info(label.get(), ps_path, pt_info);
}

extern "C" int32_t fm_get_dev_info_by_path(HANDLE_T h_dir, const char *ps_path, char *ps_dev_path, uint32_t ui4_size,
                                           uint32_t *pui4_fs_type) {
    if (ps_dev_path == nullptr || ui4_size == 0) return FMR_ARG;
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    return get_dev_info_by_path(label.get(), ps_path, ps_dev_path, ui4_size, pui4_fs_type);
}
