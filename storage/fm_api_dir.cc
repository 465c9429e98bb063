// File manager API: directories, entries by name, labels, mounts, volumes.
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>

#include "os/os_seams.h"
#include "platform/storage.h"
#include "storage/fm_internal.h"
#include "storage/fm_label_path.h"
#include "storage/fm_real_path.h"

namespace tvmw::fm {
namespace {

// Serves the file manager's C calls that name things by a directory handle and a path. The handle
// is resolved to a label, the path is looked up from it, and the request goes either to the
// operation table of the entry found or down to the ufs layer. Queries by name share one helper
// that looks up, locks and steps over a mount point, and attribute changes by name share another.
// Directory reads and seeks work instead on an open descriptor, which carries the position from
// one call to the next. A label made here remembers a directory, so that later paths can start
// from it. The default encoding and the debug level are process-wide and atomic, so they are read
// and set without a lock.
std::atomic<int32_t> g_encoding{0};
std::atomic<uint16_t> g_dbg_level{0};

// Runs fn(entry, parent) on an existing entry (entry locked; the entry of a
// mount point is the root of its mounted tree, locked instead).
template <typename F>
int32_t with_existing(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_lock, bool cross, F fn) {
    // Label, name buffer and locks are declared in this order so that they go in reverse: the
    // locks first, the label last, after fn has returned.
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    NameBuf name;
    if (name.get() == nullptr) return FMR_CORE;
    LookupLocks locks;
    int32_t rc = lookup_locked(label.get(), ps_path, FM_UFS_EXIST, ui4_lock, name.get(), &locks);
    if (rc != FMR_OK) return rc;
    FM_XENTRY_T *e = locks.r.pt_xent;
    // With cross set, a path that names a mount point answers for the volume mounted there, not
    // for the directory underneath it.
    if (cross && (flags_of(e) & FM_XENTRY_FLAG_MOUNTED) && e->pt_mounted != nullptr) {
        // The locks of the lookup are still held here, so the order is mount point first, then the
        // root of the mounted tree. Taking them the other way round elsewhere could deadlock.
        XentLock root;
        rc = root.take(e->pt_mounted->pt_root_xent);
        // To the caller FMR_INVAL would mean a bad argument, so it becomes FMR_NO_ENTRY; other
        // errors pass unchanged.
        if (rc != FMR_OK) return rc == FMR_INVAL ? FMR_NO_ENTRY : rc;  // the tree went, or is going
        // A root has no parent within its own tree, so fn must accept a null parent whenever cross
        // is set.
        return fn(root.get(), static_cast<FM_XENTRY_T *>(nullptr));
    }
    return fn(e, locks.r.pt_prnt_xent);
}

// Leaves lookup and locking to ufs_lookup_set_info instead of with_existing, so a mount point is
// not crossed here; what happens to one is decided there.
int32_t set_info_by_name(HANDLE_T h_dir, const char *ps_path, const FM_SET_INFO_T &info) {
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    return ufs_lookup_set_info(label.get(), ps_path, &info);
}

// Does the work of both x_fm_mount and x_fm_attach_file_system, which differ in attach alone. The
// device is looked up first and stays locked while the mount point is looked up, so ufs_mount runs
// with both entries held.
int32_t mount_api(HANDLE_T h_dev_dir, const char *ps_dev, HANDLE_T h_mp_dir, const char *ps_mp, uint8_t attach) {
    LabelRef dev_label(h_dev_dir);
    if (dev_label.rc() != FMR_OK) return dev_label.rc();
    LabelRef mp_label(h_mp_dir);
    if (mp_label.rc() != FMR_OK) return mp_label.rc();
    // One buffer per lookup, since the first result is still in use while the second path is
    // resolved.
    NameBuf n1, n2;
    if (n1.get() == nullptr || n2.get() == nullptr) return FMR_CORE;
    LookupLocks dev;
    int32_t rc = lookup_locked(dev_label.get(), ps_dev, FM_UFS_EXIST, FM_UFS_LOCK_LEAF, n1.get(), &dev);
    if (rc != FMR_OK) return rc;
    FM_XENTRY_T *d = dev.r.pt_xent;
    uint32_t type = type_of(d->ui4_mode);
    // Type and kind must both fit: an entry of a device type whose kind bits are not
    // FM_MODE_KIND_DEV is refused as well.
    if ((type != FM_MODE_TYPE_CHR && type != FM_MODE_TYPE_BLK && type != FM_MODE_TYPE_DLNA &&
         type != FM_MODE_TYPE_SMB) ||
        (d->ui4_mode & FM_MODE_KIND_MASK) != FM_MODE_KIND_DEV) {
        return FMR_INVAL;
    }
    // Tested before the mount point is looked up, so a device in use gives FMR_BUSY even when the
    // other path is wrong too.
    if (flags_of(d) & FM_XENTRY_FLAG_MOUNTED) return FMR_BUSY;
    LookupLocks mp;
    rc = lookup_locked(mp_label.get(), ps_mp, FM_UFS_EXIST, FM_UFS_LOCK_LEAF, n2.get(), &mp);
    if (rc != FMR_OK) return rc;
    FM_MOUNT_REQ_T req{0, 0, attach};
    return ufs_mount(d, mp.r.pt_xent, &req);
}

}  // namespace

// The same value fm_get_default_encoding_type gives, for C++ callers that need no error code.
int32_t default_encoding() { return g_encoding.load(); }

}  // namespace tvmw::fm

using namespace tvmw::fm;

// Shares ufs_open with x_fm_open; the directory type in the mode and the final true mark this as a
// directory open.
extern "C" int32_t x_fm_open_dir(HANDLE_T h_dir, const char *ps_path, HANDLE_T *ph_dir) {
    if (ph_dir == nullptr) return FMR_ARG;
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    return ufs_open(label.get(), ps_path, 0, FM_MODE_TYPE_DIR, ph_dir, true);
}

// Reads up to ui4_count entries from where the previous call on this handle stopped. The position
// travels in arg: copied from the descriptor, moved on by pf_read_dir, then stored back.
extern "C" int32_t x_fm_read_dir_entries(HANDLE_T h_dir, FM_DIR_ENTRY_T *pt_entries, uint32_t ui4_count,
                                         uint32_t *pui4_done) {
    if (pt_entries == nullptr || pui4_done == nullptr || ui4_count == 0) return FMR_ARG;
    DescRef desc(h_dir);
    if (desc.rc() != FMR_OK) return desc.rc();
    FM_FILE_DESC_T *d = desc.get();
    FM_XENTRY_T *e = d->pt_xent;
    if (e == nullptr || !is_dir(e)) return FMR_NOT_DIR;
    XentLock lock;
    int32_t rc = lock.take(e);
    if (rc != FMR_OK) return rc;
    if (e->pt_xent_ops->pf_read_dir == nullptr) return FMR_NOT_IMPLEMENTED;
    // The 0 is the count of entries read, which the operation fills in.
    FM_READ_DIR_ARG_T arg{e,
                          pt_entries,
                          ui4_count,
                          0,
                          d->ui8_dir_pos,
                          d->ui1_dir_state,
                          d->ui4_ent_off,
                          d->h_sync_sema,
                          FM_KEY_OF_HANDLE(d->h_handle)};
    rc = e->pt_xent_ops->pf_read_dir(&arg);
    // FMR_EOF stores count and position just as success does, so a caller has to look at
    // *pui4_done then too. After another error the descriptor keeps its old position and
    // *pui4_done is not written.
    if (rc == FMR_OK || rc == FMR_EOF) {
        d->ui8_dir_pos = arg.ui8_offset;
        d->ui4_ent_off = arg.ui4_ent_off;
        *pui4_done = arg.ui4_read_cnt;
    }
    return rc;
}

// Whence 1 starts from the beginning of the directory, whence 2 from the position the last read or
// seek left; other values are refused.
extern "C" int32_t x_fm_seek_dir(HANDLE_T h_dir, uint8_t ui1_whence, uint32_t ui4_count) {
    // Tested ahead of the whence, so a bad handle is reported as FMR_HANDLE even when both are
    // wrong.
    if (!x_handle_valid(h_dir)) return FMR_HANDLE;
    if (ui1_whence != 1 && ui1_whence != 2) return FMR_ARG;
    DescRef desc(h_dir);
    if (desc.rc() != FMR_OK) return desc.rc();
    FM_FILE_DESC_T *d = desc.get();
    FM_XENTRY_T *e = d->pt_xent;
    if (e == nullptr) return FMR_INVAL;
    // The operation takes its starting point from the descriptor's fields, so they are cleared
    // before arg copies them. For whence 1 it sees position 0 and entry offset 0.
    if (ui1_whence == 1) {
        d->ui8_dir_pos = 0;
        d->ui4_ent_off = 0;
    }
    XentLock lock;
    int32_t rc = lock.take(e);
    if (rc != FMR_OK) return rc;
    if (e->pt_xent_ops->pf_seek_dir == nullptr) return FMR_NOT_IMPLEMENTED;
    FM_SEEK_DIR_ARG_T arg{
        e, ui4_count, ui1_whence, d->ui8_dir_pos, d->ui4_ent_off, d->ui1_dir_state, FM_KEY_OF_HANDLE(d->h_handle)};
    rc = e->pt_xent_ops->pf_seek_dir(&arg);
    // The new position counts once the operation succeeded; on failure what arg holds is dropped.
    if (rc == FMR_OK) {
        d->ui8_dir_pos = arg.ui8_offset;
        d->ui4_ent_off = arg.ui4_ent_off;
    }
    return rc;
}

extern "C" int32_t x_fm_get_dir_info(HANDLE_T h_dir, const char *ps_path, FM_DIR_INFO_T *pt_info) {
    if (pt_info == nullptr) return FMR_ARG;
    // The operation gets no parent, so locking the leaf is enough.
    return with_existing(h_dir, ps_path, FM_UFS_LOCK_LEAF, true, [&](FM_XENTRY_T *e, FM_XENTRY_T *) {
        if (e->pt_xent_ops->pf_get_dir_info == nullptr) return FMR_NOT_IMPLEMENTED;
        FM_DIR_INFO_ARG_T arg{0, e, pt_info};
        return e->pt_xent_ops->pf_get_dir_info(&arg);
    });
}

extern "C" int32_t x_fm_create_dir(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode) {
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    // Of the caller's mode just the bits in FM_MODE_PERM_MASK are kept; the type is set here, so a
    // type passed by mistake cannot make something other than a directory.
    FM_CREATE_ARG_T arg{nullptr, nullptr, (ui4_mode & FM_MODE_PERM_MASK) | FM_MODE_TYPE_DIR, 0, 0, nullptr};
    return ufs_make_entry(label.get(), ps_path, &arg);
}

extern "C" int32_t x_fm_get_info_by_name(HANDLE_T h_dir, const char *ps_path, FM_FILE_INFO_T *pt_info) {
    if (pt_info == nullptr) return FMR_ARG;
    // Declared ahead of the lookup so that it covers the path walk as well as pf_get_info, and
    // ends after the locks are released.
    CheckedStatScope checked;
    // The parent is passed on to pf_get_info, so its lock is asked for along with the leaf's. For
    // the root of a mounted volume the parent is null.
    return with_existing(h_dir, ps_path, FM_UFS_LOCK_LEAF | FM_UFS_LOCK_PARENT, true,
                         [&](FM_XENTRY_T *e, FM_XENTRY_T *parent) {
                             if (e->pt_xent_ops->pf_get_info == nullptr) return FMR_NOT_IMPLEMENTED;
                             FM_FILE_INFO_ARG_T arg{parent, e, pt_info};
                             return e->pt_xent_ops->pf_get_info(&arg);
                         });
}

extern "C" int32_t x_fm_make_entry(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode, uint32_t ui4_dev_type,
                                   uint16_t ui2_minor) {
    if (ps_path == nullptr) return FMR_ARG;
    // Files and directories are refused here; a directory is made by x_fm_create_dir.
    uint32_t type = type_of(ui4_mode);
    if (type != FM_MODE_TYPE_BLK && type != FM_MODE_TYPE_CHR && type != FM_MODE_TYPE_NODE &&
        type != FM_MODE_TYPE_DLNA && type != FM_MODE_TYPE_SMB) {
        return FMR_INVAL;
    }
    // Keeps the table index below within 0 to 9. Without the lower bound, 95 - 96 would wrap to a
    // huge unsigned index.
    if (ui4_dev_type < 96 || ui4_dev_type > 105) return FMR_INVAL;
    // Maps the caller's device type to the number stored in the entry. 96 to 102 stay as they are,
    // while 103 becomes 106, 104 becomes 107 and 105 becomes 109. A new type needs both a place
    // here and a wider range check above.
    constexpr uint16_t kStored[] = {96, 97, 98, 99, 100, 101, 102, 106, 107, 109};
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    FM_CREATE_ARG_T arg{nullptr, nullptr, ui4_mode, kStored[ui4_dev_type - 96], ui2_minor, nullptr};
    return ufs_make_entry(label.get(), ps_path, &arg);
}

// The three delete calls end in fm_ufs_delete and differ in the mode they give it, which says what
// kind of entry is meant.
extern "C" int32_t x_fm_delete_file(HANDLE_T h_dir, const char *ps_path) {
    if (ps_path == nullptr) return FMR_ARG;
    return fm_ufs_delete(h_dir, ps_path, FM_MODE_TYPE_FILE);
}

extern "C" int32_t x_fm_delete_dir(HANDLE_T h_dir, const char *ps_path) {
    return fm_ufs_delete(h_dir, ps_path, FM_MODE_TYPE_DIR);
}

extern "C" int32_t x_fm_delete_entry(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode) {
    if (ps_path == nullptr) return FMR_ARG;
    // Accepts the same four types that mount_api takes for a device. The whole mode is passed on,
    // not just its type bits.
    uint32_t type = type_of(ui4_mode);
    if (type != FM_MODE_TYPE_BLK && type != FM_MODE_TYPE_CHR && type != FM_MODE_TYPE_DLNA && type != FM_MODE_TYPE_SMB) {
        return FMR_INVAL;
    }
    return fm_ufs_delete(h_dir, ps_path, ui4_mode);
}

extern "C" int32_t x_fm_rename(HANDLE_T h_old_dir, const char *ps_old_path, HANDLE_T h_new_dir,
                               const char *ps_new_path) {
    return fm_ufs_rename(h_old_dir, ps_old_path, h_new_dir, ps_new_path);
}

extern "C" int32_t x_fm_chmod_by_name(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode) {
    return set_info_by_name(h_dir, ps_path, chmod_request(ui4_mode));
}

extern "C" int32_t x_fm_trunc_by_name(HANDLE_T h_dir, const char *ps_path, uint64_t ui8_size) {
    if (ps_path == nullptr) return FMR_ARG;
    return set_info_by_name(h_dir, ps_path, trunc_request(ui8_size));
}

extern "C" int32_t x_fm_chop_by_name(HANDLE_T h_dir, const char *ps_path, uint64_t ui8_count) {
    if (ps_path == nullptr) return FMR_ARG;
    return set_info_by_name(h_dir, ps_path, chop_request(ui8_count));
}

extern "C" int32_t x_fm_set_time_by_name(HANDLE_T h_dir, const char *ps_path, int64_t i8_access, int64_t i8_modify) {
    // Starts from a request that changes nothing, so fields other than the two times are left
    // alone.
    FM_SET_INFO_T info = unchanged_info();
    info.i8_access_time = i8_access;
    info.i8_modify_time = i8_modify;
    return set_info_by_name(h_dir, ps_path, info);
}

// Makes a label for a directory in four steps: allocate it and open a handle, build its text, look
// the directory up, then join the label to the directory's tree and publish the handle.
extern "C" int32_t x_fm_set_dir_path(HANDLE_T h_dir, const char *ps_path, HANDLE_T *ph_label) {
    if (ph_label == nullptr) return FMR_ARG;
    LabelRef base(h_dir);
    if (base.rc() != FMR_OK) return base.rc();
    FM_DIR_LABEL_T *l = alloc_dir_label();
    if (l == nullptr) return FMR_CORE;
    // As an open's: the caller's variable gets the handle once the label is whole.
    if (obj_open_handle(l, HT_FM_DIR_LABEL) != FMR_OK) {
        // No handle refers to the label yet, so it is freed directly. From here on a failure has
        // to go through fail, which gives up handle and label together.
        l->pf_free(l);
        return FMR_HANDLE;
    }
    auto fail = [&](int32_t rc) {
        obj_abandon(l);
        return rc;
    };
    NameBuf name;
    if (name.get() == nullptr) return fail(FMR_CORE);
    // The text is what the lookup resolves: the base label's text followed
    // by the path (a leading '/' of the path is relative to the label too).
    const char *path = ps_path != nullptr ? ps_path : "";
    size_t blen = base.get() != nullptr ? base.get()->ui2_len : 0;
    size_t plen = std::strlen(path);
    // The 2 leaves room for a closing '/' and the terminating zero: base "/a/" and path "b" need 3
    // + 1 + 2 = 6 bytes for "/a/b/".
    if (blen + plen + 2 > FM_MAX_PATH_LEN) return fail(FMR_NAME_TOO_LONG);
    if (blen != 0) std::memcpy(l->s_buf, base.get()->ps_path, blen);
    std::memcpy(l->s_buf + blen, path, plen + 1);
    size_t len = normalize_label_path(l->s_buf);
    // The text ends in '/' so that a later path can be put right behind it. A text that came out
    // empty becomes "/", and the test for 0 comes first because s_buf[len - 1] would lie before
    // the buffer.
    if (len == 0 || l->s_buf[len - 1] != '/') {
        l->s_buf[len++] = '/';
        l->s_buf[len] = '\0';
    }
    l->ui2_len = static_cast<uint16_t>(len);
    LookupLocks locks;
    // Resolves the caller's path from the base label, not the text just built, so the lookup
    // starts at the entry the base holds.
    int32_t rc = lookup_locked(base.get(), path, FM_UFS_EXIST, FM_UFS_LOCK_LEAF, name.get(), &locks);
    if (rc != FMR_OK) return fail(rc);
    FM_XENTRY_T *e = locks.r.pt_xent;
    // For a mount point the label stands for the root of the mounted volume, and the later join
    // uses that volume's mount.
    if ((flags_of(e) & FM_XENTRY_FLAG_MOUNTED) && e->pt_mounted != nullptr) {
        e = e->pt_mounted->pt_root_xent;
    } else if (!is_dir(e)) {
        return fail(FMR_NOT_DIR);
    }
    // The label outlives the locks, which go when this call returns, so it needs a reference of
    // its own to the entry.
    fm_xentry_ref(e);
    l->pt_xent = e;
    // Joins its tree while the entry (or the mount point) is held: an
    // unmount, which waits for both, finds the label and frees it with the
    // tree, never after the tree's record is gone.
    tvmw::os::seam::run(tvmw::os::seam::Hook::kLabelJoin);
    obj_reg(l, e->pt_mount);
    return obj_publish(l, ph_label);
}

extern "C" int32_t x_fm_get_dir_path(HANDLE_T h_label, char *ps_buf, uint32_t *pui4_size) {
    if (ps_buf == nullptr || pui4_size == nullptr) return FMR_ARG;
    LabelRef label(h_label);
    if (label.rc() != FMR_OK) return label.rc();
    // No label stands for the root directory, whose path "/" takes 2 bytes with its zero.
    if (label.get() == nullptr) {
        if (*pui4_size < 2) {
            *pui4_size = 2;
            return FMR_BUF_TOO_SMALL;
        }
        std::memcpy(ps_buf, "/", 2);
        return FMR_OK;
    }
    uint32_t len = label.get()->ui2_len;
    // The length leaves out the terminating zero, hence >=. For "/a/b/", length 5, a buffer of 5
    // is refused and the size set to 6, with which a second call succeeds.
    if (len >= *pui4_size) {
        *pui4_size = len + 1;
        return FMR_BUF_TOO_SMALL;
    }
    std::memcpy(ps_buf, label.get()->ps_path, len + 1);
    return FMR_OK;
}

extern "C" int32_t x_fm_mount(HANDLE_T h_dev_dir, const char *ps_dev_path, HANDLE_T h_mp_dir, const char *ps_mp_path) {
    int32_t rc = mount_api(h_dev_dir, ps_dev_path, h_mp_dir, ps_mp_path, 0);
    // A null path is printed as an empty string, since passing null to %s is undefined.
    FM_DBG("[FM](%s) is mounted to (%s) %s(%ld)\n", ps_dev_path ? ps_dev_path : "", ps_mp_path ? ps_mp_path : "",
           rc == FMR_OK ? "successfully" : "unsuccessfully", static_cast<long>(rc));
    return rc;
}

extern "C" int32_t x_fm_attach_file_system(HANDLE_T h_dev_dir, const char *ps_dev_path, HANDLE_T h_mp_dir,
                                           const char *ps_mp_path) {
    int32_t rc = mount_api(h_dev_dir, ps_dev_path, h_mp_dir, ps_mp_path, 1);
    FM_DBG("[FM](%s) is mounted to (%s) %s(%ld)\n", ps_dev_path ? ps_dev_path : "", ps_mp_path ? ps_mp_path : "",
           rc == FMR_OK ? "successfully" : "unsuccessfully", static_cast<long>(rc));
    return rc;
}

extern "C" int32_t x_fm_umount(HANDLE_T h_dir, const char *ps_path) {
    // Declared outside the block so that label, locks and reference are gone before the result is
    // logged.
    int32_t rc;
    {
        LabelRef label(h_dir);
        rc = label.rc();
        if (rc == FMR_OK) {
            NameBuf name;
            LookupLocks locks;
            // Lock flags of 0 find the entry without locking it, as the unmount needs.
            rc = name.get() == nullptr ? FMR_CORE
                                       : lookup_locked(label.get(), ps_path, FM_UFS_EXIST, 0, name.get(), &locks);
            if (rc == FMR_OK) {
                // Held by reference, not by lock: the unmount takes the
                // tree's locks itself.
                XentRef keep(locks.r.pt_xent);
                rc = ufs_umount(locks.r.pt_xent);
            }
        }
    }
    FM_DBG("[FM](%s) is umounted %s(%ld)\n", ps_path ? ps_path : "", rc == FMR_OK ? "successfully" : "unsuccessfully",
           static_cast<long>(rc));
    return rc;
}

// The two values differ in bit 0: 33, with the bit set, asks for read-only, and 32 for read-write.
extern "C" int32_t x_fm_remount_ro(const char *ps_path) { return fm_remount(ps_path, 33); }
extern "C" int32_t x_fm_remount_rw(const char *ps_path) { return fm_remount(ps_path, 32); }

extern "C" int32_t x_fm_create_fs(HANDLE_T h_dir, const char *ps_path) { return fm_ufs_create_fs(h_dir, ps_path); }

extern "C" int32_t x_fm_get_fs_info(HANDLE_T h_dir, const char *ps_path, FM_FS_INFO_T *pt_info) {
    if (pt_info == nullptr) return FMR_ARG;
    return with_existing(h_dir, ps_path, FM_UFS_LOCK_LEAF, true, [&](FM_XENTRY_T *e, FM_XENTRY_T *) {
        FM_MOUNT_T *m = e->pt_mount;
        // An entry that belongs to no mount has no volume to report on.
        if (m == nullptr) return FMR_CORE;
        // A volume the system mounted (FAT, NTFS, or a folder attached
        // whatever it lies on) keeps its counts in the kernel: they are
        // read again at every call, never the ones of the attach, into the
        // caller's copy only (calls on the volume's other files run at
        // once: the mount's own record is not written).
        FM_FS_INFO_T info = m->t_fs_info;
        if (m->pv_fs_stat != nullptr && m->pt_mp_xent != nullptr) {
            std::string real;
            struct statfs st {};
            // statfs needs the path as the system knows it, so the mount point is turned into its
            // real path first.
            if (real_path(nullptr, m->pt_mp_xent, nullptr, &real) != FMR_OK || statfs(real.c_str(), &st) != 0) {
                FM_DBG("[FM] %s: line:%d, return %s\n", "x_fm_get_fs_info", 758, strerror(errno));
                return FMR_CORE;
            }
            int64_t room = 0;
            // A seam can lower the reported room but not raise it. With 1000000 bytes and blocks
            // of 4096 it gives 244 blocks, used if fewer than the system reports; zero or negative
            // room gives 0. The test of f_bsize guards the division.
            if (tvmw::os::seam::value(tvmw::os::seam::Value::kVolumeRoom, &room) && st.f_bsize > 0) {
                const uint64_t blocks = room > 0 ? static_cast<uint64_t>(room) / static_cast<uint64_t>(st.f_bsize) : 0;
                if (blocks < static_cast<uint64_t>(st.f_bavail)) st.f_bavail = st.f_bfree = blocks;
            }
            info.ui8_blk_size = static_cast<uint64_t>(st.f_bsize);
            info.ui8_total_blk = static_cast<uint64_t>(st.f_blocks);
            // Free and available both come from f_bavail, the blocks an unprivileged process can
            // use. Blocks the file system reserves therefore count as used when free is taken from
            // total.
            info.ui8_free_blk = static_cast<uint64_t>(st.f_bavail);
            info.ui8_avail_blk = static_cast<uint64_t>(st.f_bavail);
            info.ui8_files = static_cast<uint64_t>(st.f_files);
            info.ui2_max_name_len = static_cast<uint16_t>(st.f_namelen);
        }
        *pt_info = info;
        return FMR_OK;
    });
}

// Answers false unless the path leads to a volume served by the Linux operations and
// linux_renumbers says yes.
bool tvmw::fm::volume_renumbers(const char *ps_path) {
    bool renumbers = false;
    (void)with_existing(NULL_HANDLE, ps_path, FM_UFS_LOCK_LEAF, true, [&](FM_XENTRY_T *e, FM_XENTRY_T *) {
        const FM_MOUNT_T *m = e->pt_mount;
        // Comparing the operation table tells what kind of volume this is; linux_renumbers is
        // asked about roots of that kind alone.
        if (m != nullptr && m->pt_root_xent != nullptr && m->pt_root_xent->pt_xent_ops == &t_linux_xent_ops)
            renumbers = linux_renumbers(m->pt_root_xent);
        return FMR_OK;
    });  // a path not found: nothing holds a number there to compare
    return renumbers;
}

// Works in two steps: the path gives the device's name and type, and the device gives the label.
extern "C" int32_t x_fm_get_volume_label(HANDLE_T h_dir, const char *ps_path, char *ps_buf, uint32_t *pui4_size) {
    if (ps_buf == nullptr || pui4_size == nullptr) return FMR_ARG;
    char dev[32];
    uint32_t type = 0;
    int32_t rc = fm_get_dev_info_by_path(h_dir, ps_path, dev, sizeof dev, &type);
    if (rc != FMR_OK) return rc;
    return fm_get_volume_label_by_dev(dev, type, ps_buf, pui4_size);
}

extern "C" int32_t x_fm_set_default_encoding_type(int32_t i4_type) { return fm_set_default_encoding_type(i4_type); }

extern "C" int32_t fm_set_default_encoding_type(int32_t i4_type) {
    // The value is stored unchecked, so readers must cope with an unknown type.
    g_encoding.store(i4_type);
    return FMR_OK;
}

extern "C" int32_t fm_get_default_encoding_type(int32_t *pi4_type) {
    if (pi4_type == nullptr) return FMR_INVAL;
    *pi4_type = g_encoding.load();
    return FMR_OK;
}

// Reads as 0 until the file manager is initialised, and fm_set_dbg_level refuses to store a level
// before then.
extern "C" uint16_t fm_get_dbg_level(void) { return state().b_inited.load() ? g_dbg_level.load() : 0; }

extern "C" BOOL_T fm_set_dbg_level(uint16_t ui2_level) {
    if (!state().b_inited.load()) return FALSE;
    g_dbg_level.store(ui2_level);
    return TRUE;
}

// These entry points give a fixed answer and take no parameters. Names with C linkage carry no
// argument types, so a caller that passes arguments still links.
extern "C" int32_t x_fm_mount_ex(void) { return FMR_NOT_IMPLEMENTED; }
extern "C" int32_t x_fm_check_fs(void) { return FMR_NOT_IMPLEMENTED; }
extern "C" int32_t x_fm_delete_dir_ex(void) { return FMR_NOT_IMPLEMENTED; }
extern "C" int32_t x_fm_open_dir_ex(void) { return FMR_NOT_IMPLEMENTED; }
extern "C" int32_t x_fm_open_ex(void) { return FMR_NOT_IMPLEMENTED; }
extern "C" int32_t x_fm_seek_dir_ex(void) { return FMR_NOT_IMPLEMENTED; }
extern "C" int32_t x_fm_build_dir_idx_tbl(void) { return FMR_NOT_IMPLEMENTED; }
extern "C" int32_t x_fm_get_part_ns(void) { return FMR_NOT_IMPLEMENTED; }
extern "C" int32_t x_fm_get_part_info(void) { return FMR_NOT_IMPLEMENTED; }
extern "C" int32_t x_fm_io_ctrl(void) { return FMR_NOT_IMPLEMENTED; }
// From here on the calls answer FMR_OK and do nothing. For x_fm_abort_async that means success
// does not show that a transfer has stopped.
extern "C" int32_t x_fm_abort_async(HANDLE_T) { return FMR_OK; }
extern "C" int32_t x_fm_parse_drive(void) { return FMR_OK; }
extern "C" int32_t x_fm_release_drive(void) { return FMR_OK; }
extern "C" int32_t x_fm_recyc_buf(void) { return FMR_OK; }
extern "C" int32_t x_fm_fat_init(void) { return FMR_OK; }
extern "C" int32_t fm_get_logical_partitions(void) { return FMR_OK; }
