// Mounting: the file-system registry, the mount core, forced unmount,
// formatting and remounting.
#include <sys/mount.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/storage.h"
#include "storage/fm_internal.h"
#include "util/never_destroyed.h"
#include "x_thread.h"

namespace tvmw::fm {
namespace {

void state_sleep_1ms() { (void)x_thread_delay(1); }

bool class_matches(uint32_t cls, uint32_t type) {
    switch (cls) {
    case 0: return type != FM_FS_TYPE_ROOTFS;
    case 1: return type >= 2 && type <= 5;
    case 2: return type == 6;
    case 3: return type == 7;
    case 5: return type == 10;
    default: return false;
    }
}

bool is_usbdev(const FM_XENTRY_T *dev) {
    return dev != nullptr && dev->ps_name != nullptr && std::strncmp(dev->ps_name, "usbdev", 6) == 0;
}

void free_mount(FM_MOUNT_T *m) {
    if (m == nullptr) return;
    if (m->h_state_sema != NULL_HANDLE) (void)x_sema_delete(m->h_state_sema);  // ours, unused now
    if (m->h_obj_sema != NULL_HANDLE) (void)x_sema_delete(m->h_obj_sema);
    x_mem_free(m);
}

// Marks every not yet stale entry of the tree stale, each locked by trying
// (the cache semaphore is let go for a millisecond while a call holds one):
// one on the unused list is reclaimed, one in use goes with its last
// reference. The deepest comes first: a call holding an entry reads the
// names of its parents, which therefore stay until it is done. Both lists
// are searched under one hold of the cache semaphore, so that an entry
// moving from one to the other (a reference let go of without its lock) is
// not missed. Each entry is unlocked at once: a call that holds a parent
// and waits for this child must get it (stale, refused) so that it lets go
// of the parent. A tree mounted meanwhile inside this one (by a mount that
// held its mount point when the unmount began) ends the walk with
// FMR_INVAL: the tree stays, its entries found anew.
int32_t stale_tree_entries(FM_MOUNT_T *m) {
    for (;;) {
        bool busy = false;
        {
            SemaGuard guard(state().h_cache_sema);
            FM_XENTRY_T *deepest = nullptr;
            uint32_t depth = 0;
            for (FM_XENTRY_T *(*head)() : {unused_head, in_use_head}) {
                for (FM_XENTRY_T *e = head(); e != nullptr; e = e->pt_next) {
                    if (e->pt_mount != m || is_stale(e) || e == m->pt_root_xent) continue;
                    uint32_t d = 0;
                    for (const FM_XENTRY_T *x = e; x != nullptr && d < FM_MAX_PATH_LEN; x = x->pt_parent) ++d;
                    if (deepest == nullptr || d > depth) {
                        deepest = e;
                        depth = d;
                    }
                }
            }
            if (deepest == nullptr) return FMR_OK;
            if (xentry_lock_unmounting(deepest, 2) == FMR_OK) {
                if (flags_of(deepest) & FM_XENTRY_FLAG_MOUNTED) {
                    (void)fm_xentry_unlock(deepest);  // held by us
                    return FMR_INVAL;
                }
                mark_stale_and_reclaim(deepest, FM_XENTRY_FLAG_UNMOUNTED);
                (void)fm_xentry_unlock(deepest);  // held by us; a dead entry goes now
            } else {
                busy = true;  // a call inside holds it (or marked it deleted meanwhile)
            }
        }
        if (busy) state_sleep_1ms();
    }
}

// The entries still naming the tree (stale ones kept by a reference) name
// no tree once its record goes.
void forget_tree(FM_MOUNT_T *m) {
    SemaGuard guard(state().h_cache_sema);
    for (FM_XENTRY_T *(*head)() : {in_use_head, unused_head}) {
        for (FM_XENTRY_T *e = head(); e != nullptr; e = e->pt_next) {
            CritSection crit;
            if (e->pt_mount == m) e->pt_mount = nullptr;
        }
    }
}

}  // namespace

int32_t mount_core(FM_MOUNT_T *m, FM_FS_REG_T *reg, FM_XENTRY_T *dev, FM_XENTRY_T *mp, const FM_MOUNT_REQ_T *req,
                   bool root_mount) {
    if (flags_of(mp) & FM_XENTRY_FLAG_MOUNTED) return FMR_BUSY;
    if (!is_dir(mp)) return FMR_NOT_DIR;
    FM_XENTRY_T *root = mp;
    XentLock root_lock;
    if (!root_mount) {
        root = fm_get_new_xentry("/");
        if (root == nullptr) return FMR_CORE;
        if (root_lock.take(root) != FMR_OK) {
            mark_stale_and_reclaim(root, FM_XENTRY_FLAG_UNMOUNTED);
            return FMR_CORE;
        }
        root->pt_dev = dev != nullptr ? dev->pt_dev : nullptr;
        root->ui4_mode = FM_MODE_TYPE_DIR | 0755;
        m->pt_dev_xent = dev;
        m->pt_root_xent = root;
    } else {
        m->pt_root_xent = mp;
    }
    m->pt_fs_reg = reg;
    FM_MOUNT_ARG_T arg{m, dev, req, 0};
    int32_t rc = reg->pt_fs_ops->pf_mount != nullptr ? reg->pt_fs_ops->pf_mount(&arg) : FMR_NOT_IMPLEMENTED;
    if (rc != FMR_OK) {
        if (!root_mount) {
            root_lock.release();
            m->pt_root_xent = nullptr;
            mark_stale_and_reclaim(root, FM_XENTRY_FLAG_UNMOUNTED);
        }
        return rc;
    }
    mp->pt_mounted = m;
    flags_set(mp, FM_XENTRY_FLAG_MOUNTED);
    rootfs_mark_mount_point(mp, false);  // for when the volume is gone
    root->pt_mount = m;
    flags_set(root, FM_XENTRY_FLAG_MOUNT_ROOT);
    fm_xentry_ref(mp);
    fm_xentry_ref(root);
    if (root_mount) m->ui4_flags |= FM_MOUNT_FLAG_ROOT;
    return FMR_OK;
}

FM_MOUNT_T *new_mount(FM_XENTRY_T *mp) {
    auto *m = static_cast<FM_MOUNT_T *>(x_mem_calloc(1, sizeof(FM_MOUNT_T)));
    if (m == nullptr) return nullptr;
    if (x_sema_create(&m->h_state_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK ||
        x_sema_create(&m->h_obj_sema, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) {
        free_mount(m);
        return nullptr;
    }
    m->pt_mp_xent = mp;
    m->t_fs_info.ui4_alignment = 1;
    m->t_fs_info.ui4_min_blk_size = 1;
    return m;
}

namespace {

// Unmounts under way: two of one tree run one after the other, so that
// they never both free it (the second then finds it gone); unmounts of
// different trees run side by side, so that one waiting for a stuck stick
// holds up no other volume's. The lock covers finding the tree and marking
// it going, and the end (unlinking and unmarking it); never a call into a
// volume.
struct Unmounts {
    std::mutex m;
    std::condition_variable cv;
};

Unmounts &unmounts() {
    static util::NeverDestroyed<Unmounts> u;
    return *u;
}

}  // namespace

int32_t ufs_umount(FM_XENTRY_T *e) {
    // Asked from inside a call that holds entries (its callback): the
    // unmount would wait for that call, or another unmount for it, for ever.
    if (thread_holds_entries()) return FMR_BUSY;
    Unmounts &u = unmounts();
    std::unique_lock<std::mutex> lock(u.m);
    FM_MOUNT_T *m = nullptr;
    for (;;) {
        if (is_stale(e)) return FMR_NO_ENTRY;  // a tree unmounted meanwhile
        m = mount_of(e);
        if (m == nullptr || (m->ui4_flags & FM_MOUNT_FLAG_ROOT)) return FMR_BUSY;
        bool going;
        {
            CritSection crit;
            going = mount_going_locked(m);
        }
        if (!going) break;
        u.cv.wait(lock);  // another unmount of this tree: its end decides
    }
    FM_XENTRY_T *dev = m->pt_dev_xent;
    if (dev != nullptr && !(flags_of(dev) & FM_XENTRY_FLAG_MOUNTED)) return FMR_OK;
    FM_XENTRY_T *mp = m->pt_mp_xent;
    FM_XENTRY_T *root = m->pt_root_xent;
    {
        {
            // A tree mounted inside this one is refused before anything of
            // this tree is touched.
            SemaGuard guard(state().h_cache_sema);
            for (FM_XENTRY_T *x = in_use_head(); x != nullptr; x = x->pt_next) {
                if (x->pt_mount == m && x != root && !is_stale(x) && (flags_of(x) & FM_XENTRY_FLAG_MOUNTED)) {
                    return FMR_INVAL;
                }
            }
        }
        if (m->pt_fs_reg == nullptr || !(flags_of(mp) & FM_XENTRY_FLAG_MOUNTED) ||
            !(flags_of(root) & FM_XENTRY_FLAG_MOUNT_ROOT)) {
            return FMR_CORE;
        }
        // From here no lookup enters the tree and no call takes one of its
        // entries; the calls already inside hold one, and are waited for:
        // those on the tree's root by taking it (after the mount point, as a
        // walk does), then those on any other entry while each is marked (a
        // call inside may still make an entry under the one it holds).
        struct Going {
            Unmounts &u;
            GoingMount mark;
            bool failed = true;
            ~Going() {
                if (!failed) return;
                {
                    std::lock_guard<std::mutex> guard(u.m);
                    going_remove(&mark);  // the tree stays mounted
                }
                u.cv.notify_all();
            }
        } going{u, GoingMount{}};
        going.mark.m = m;
        going_add(&going.mark);
        lock.unlock();
        XentLock mp_lock, root_lock;
        if (mp_lock.take(mp) != FMR_OK || root_lock.take_unmounting(root) != FMR_OK) return FMR_CORE;
        if (int32_t rc = stale_tree_entries(m); rc != FMR_OK) return rc;
        // No call is inside now: the back end closes the volume's
        // descriptors and lets go of the mount point's.
        FM_UMOUNT_ARG_T arg{m, 0};
        int32_t rc = m->pt_fs_reg->pt_fs_ops->pf_umount != nullptr ? m->pt_fs_reg->pt_fs_ops->pf_umount(&arg) : FMR_OK;
        if (rc != FMR_OK) return rc;
        // Handles and labels of the tree go; a call still inside one keeps
        // its object until it returns.
        for (;;) {
            FmObj *o;
            {
                SemaGuard guard(m->h_obj_sema);
                o = static_cast<FmObj *>(m->pv_obj_tail);
                if (o == nullptr) break;
                obj_hold(o);
                o->ui4_flags.fetch_or(kObjClosing);
                obj_unreg(o);
            }
            obj_free_handle(o);
            obj_drop(o);
        }
        lock.lock();
        mp->pt_mounted = nullptr;  // what another unmount of the folder finds
        flags_clear(mp, FM_XENTRY_FLAG_MOUNTED);
        lock.unlock();
        fm_xentry_rel(mp);
        fm_xentry_rel(root);
        mark_stale_and_reclaim(root, FM_XENTRY_FLAG_UNMOUNTED);
        forget_tree(m);
        // No entry links to the tree any more: the mark goes before the
        // record, so a mount that gets the same address is never taken for
        // one that is going.
        lock.lock();
        going.failed = false;
        going_remove(&going.mark);
        lock.unlock();
        u.cv.notify_all();
        free_mount(m);
    }
    if (e->pt_mounted == m) e->pt_mounted = nullptr;
    if (dev == nullptr) return FMR_OK;
    XentLock parent_lock, dev_lock;
    if (dev->pt_parent != nullptr) {
        int32_t rc = parent_lock.take(dev->pt_parent);
        if (rc != FMR_OK) return rc;
    }
    int32_t rc = dev_lock.take(dev);
    if (rc != FMR_OK) return rc;
    if (!is_usbdev(dev)) dev_close(dev);
    flags_clear(dev, FM_XENTRY_FLAG_MOUNTED);
    fm_xentry_rel(dev);
    if (refs_of(dev) == 0 && (flags_of(dev) & FM_XENTRY_FLAG_DELETE_PENDING)) {
        FM_DELETE_ARG_T arg{dev->pt_parent, dev};
        rc = dev->pt_xent_ops->pf_delete != nullptr ? dev->pt_xent_ops->pf_delete(&arg) : FMR_NOT_IMPLEMENTED;
        if (rc == FMR_OK) mark_stale_and_reclaim(dev, FM_XENTRY_FLAG_DELETED);
        return rc;
    }
    return FMR_OK;
}

int32_t ufs_mount(FM_XENTRY_T *dev, FM_XENTRY_T *mp, const FM_MOUNT_REQ_T *req) {
    FM_MOUNT_T *m = new_mount(mp);
    if (m == nullptr) return FMR_CORE;
    bool opened = false;
    if (!is_usbdev(dev) && (is_blk(dev) || is_chr(dev))) {
        int32_t rc = dev_open(dev);
        if (rc != FMR_OK) {
            free_mount(m);
            return rc;
        }
        opened = true;
        if (is_blk(dev) && dev->pt_dev != nullptr) {
            m->t_fs_info.ui4_alignment = dev->pt_dev->ui4_mem_align;
            m->t_fs_info.ui4_min_blk_size = dev->pt_dev->ui4_blk_size;
        }
    }
    int32_t rc = FMR_INVAL;
    for (FM_FS_REG_T *reg = state().pt_reg_head; reg != nullptr; reg = reg->pt_next) {
        if (reg->ui4_fs_type == FM_FS_TYPE_ROOTFS || !class_matches(req->ui4_fs_class, reg->ui4_fs_type)) continue;
        rc = mount_core(m, reg, dev, mp, req, false);
        if (rc == FMR_OK) break;
    }
    if (rc != FMR_OK) {
        if (opened) dev_close(dev);
        free_mount(m);
        return rc;
    }
    flags_set(dev, FM_XENTRY_FLAG_MOUNTED);
    fm_xentry_ref(dev);
    return FMR_OK;
}

}  // namespace tvmw::fm

using namespace tvmw::fm;

extern "C" int32_t fm_reg_fs(FM_FS_REG_T *pt_reg) {
    if (!state().b_inited.load()) return FMR_INVAL;
    if (pt_reg == nullptr) return FMR_OK;
    SemaGuard guard(state().h_mount_sema);
    for (FM_FS_REG_T *r = state().pt_reg_head; r != nullptr; r = r->pt_next) {
        if (r->ui4_fs_type == pt_reg->ui4_fs_type) return FMR_EXIST;
    }
    pt_reg->pt_next = state().pt_reg_head;
    pt_reg->ppt_prev = &state().pt_reg_head;
    if (state().pt_reg_head != nullptr) state().pt_reg_head->ppt_prev = &pt_reg->pt_next;
    state().pt_reg_head = pt_reg;
    return FMR_OK;
}

extern "C" int32_t fm_ufs_mount(FM_XENTRY_T *pt_dev_xent, FM_XENTRY_T *pt_mp_xent, const FM_MOUNT_REQ_T *pt_req) {
    if (pt_dev_xent == nullptr || pt_mp_xent == nullptr || pt_req == nullptr) return FMR_ARG;
    return ufs_mount(pt_dev_xent, pt_mp_xent, pt_req);
}

extern "C" int32_t fm_ufs_umount(FM_XENTRY_T *pt_xent, uint8_t /*b_force*/) {
    if (pt_xent == nullptr) return FMR_ARG;
    return ufs_umount(pt_xent);
}

extern "C" int32_t fm_ufs_create_fs(HANDLE_T h_dir, const char *ps_path) {
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    NameBuf name;
    if (name.get() == nullptr) return FMR_CORE;
    LookupLocks locks;
    int32_t rc = lookup_locked(label.get(), ps_path, FM_UFS_EXIST, FM_UFS_LOCK_LEAF, name.get(), &locks);
    if (rc != FMR_OK) return rc;
    HANDLE_T h_sema = NULL_HANDLE;
    if (x_sema_create(&h_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK) return FMR_CORE;
    FM_XENTRY_T *e = locks.r.pt_xent;
    rc = FMR_INVAL;
    if ((e->ui4_mode & FM_MODE_KIND_DEV) && (is_blk(e) || is_chr(e))) {
        rc = dev_open(e);
        if (rc == FMR_OK) {
            fm_xentry_ref(e);
            FM_FS_REG_T *reg = state().pt_reg_head;
            while (reg != nullptr && reg->ui4_fs_type != FM_FS_TYPE_LINUX) reg = reg->pt_next;
            if (reg == nullptr) {
                rc = FMR_INVAL;
            } else if (reg->pt_fs_ops->pf_create_fs == nullptr) {
                rc = FMR_NOT_IMPLEMENTED;
            } else {
                FM_CREATE_FS_ARG_T arg{e, h_sema};
                rc = reg->pt_fs_ops->pf_create_fs(&arg);
            }
            fm_xentry_rel(e);
            dev_close(e);
        }
    }
    (void)x_sema_delete(h_sema);  // ours, unused now
    return rc;
}

extern "C" int32_t fm_mount_points_inside(const char *ps_path) {
    if (ps_path == nullptr) return FMR_ARG;
    NameBuf name;
    if (name.get() == nullptr) return FMR_CORE;
    LookupLocks locks;
    int32_t rc = lookup_locked(nullptr, ps_path, FM_UFS_EXIST, FM_UFS_LOCK_LEAF, name.get(), &locks);
    if (rc != FMR_OK) return rc;
    if (!is_dir(locks.r.pt_xent)) return FMR_NOT_DIR;
    rootfs_mark_mount_point(locks.r.pt_xent, true);
    return FMR_OK;
}

extern "C" int32_t fm_remount(const char *ps_path, uint32_t ui4_flags) {
    if (ps_path == nullptr) return FMR_ARG;
    const auto &plat = tvmw::platform::storage_platform();
    std::string real = tvmw::platform::storage_real_path(ps_path);
    if (real.empty() || plat.remount == nullptr) return FMR_REMOUNT_FAIL;
    return plat.remount(real.c_str(), ui4_flags) == 0 ? FMR_OK : FMR_REMOUNT_FAIL;
}
