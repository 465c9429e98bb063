// Opening a path into a file or directory handle, and closing handles.
#include <cstring>

#include "os/os_seams.h"
#include "storage/fm_internal.h"

namespace tvmw::fm {

namespace {

// What one try of an open answers when the name it looked up held another
// file by the time it opened it (another program put another file there
// meanwhile): the name is looked up again, and gives the file it holds now.
constexpr int32_t kNameTakenMeanwhile = 1;

int32_t open_once(FM_DIR_LABEL_T *label, const char *ps_path, uint32_t ui4_flags, uint32_t ui4_mode, HANDLE_T *ph,
                  bool want_dir) {
    FM_FILE_DESC_T *d = alloc_file_desc();
    if (d == nullptr) return FMR_CORE;
    NameBuf name;
    if (name.get() == nullptr) {
        d->pf_free(d);
        return FMR_CORE;
    }
    // The caller's variable gets the handle only once the object is whole:
    // until then the value names nothing, whoever holds it.
    if (obj_open_handle(d, HT_FM_FILE) != FMR_OK) {
        d->pf_free(d);
        return FMR_HANDLE;
    }
    // What the back end holds for the handle is keyed by its value.
    const FM_KEY_T key = FM_KEY_OF_HANDLE(d->h_handle);
    auto fail = [&](int32_t rc) {
        obj_abandon(d);
        return rc;
    };

    LookupLocks locks;
    FM_XENTRY_T *e = nullptr;
    FM_XENTRY_T *made_in = nullptr;  // the folder this open made the file in (its lock held)
    bool recreated = false;
    if (ui4_flags & FM_OPEN_CREATE) {
        if (ui4_mode & (FM_MODE_TYPE_DIR | FM_MODE_TYPE_BLK | FM_MODE_TYPE_CHR | 0x100000u)) return fail(FMR_INVAL);
        int32_t rc =
            lookup_locked(label, ps_path, FM_UFS_CREATE, FM_UFS_LOCK_LEAF | FM_UFS_LOCK_PARENT, name.get(), &locks);
        if (rc != FMR_OK) return fail(rc);
        if (locks.r.pt_xent != nullptr) {
            // A file deleted while still open keeps its name only until its
            // last handle closes: creating the name again makes a new, empty
            // file, which that close must not remove.
            recreated = is_file(locks.r.pt_xent) && (flags_of(locks.r.pt_xent) & FM_XENTRY_FLAG_DELETE_PENDING);
            if ((ui4_flags & FM_OPEN_EXCLUDE) && !recreated) return fail(FMR_EXIST);
            if (is_dir(locks.r.pt_xent)) return fail(FMR_IS_DIR);
            ui4_flags &= ~FM_OPEN_CREATE;
            e = locks.r.pt_xent;
            locks.parent.release();
        } else {
            FM_XENTRY_T *parent = locks.r.pt_prnt_xent;
            if (parent->pt_xent_ops == nullptr || parent->pt_xent_ops->pf_make_entry == nullptr) {
                return fail(FMR_CROSS_FS);
            }
            FM_CREATE_ARG_T arg{parent, name.get(), (ui4_mode & ~FM_MODE_TYPE_MASK) | FM_MODE_TYPE_FILE, 0, 0, nullptr};
            rc = parent->pt_xent_ops->pf_make_entry(&arg);
            if (rc != FMR_OK) return fail(rc);
            if (fm_xentry_lock(arg.pt_new_xent, 1) != FMR_OK) return fail(FMR_CORE);
            xentry_enter(arg.pt_new_xent);
            locks.entry.adopt(arg.pt_new_xent);
            e = arg.pt_new_xent;
            made_in = parent;
            ui4_flags &= ~(FM_OPEN_TRUNC | FM_OPEN_APPEND);
        }
    } else {
        int32_t rc = lookup_locked(label, ps_path, FM_UFS_EXIST, FM_UFS_LOCK_LEAF, name.get(), &locks);
        if (rc != FMR_OK) return fail(rc);
        e = locks.r.pt_xent;
    }

    tvmw::os::seam::run(tvmw::os::seam::Hook::kOpenLooked);
    uint32_t access = ui4_flags & FM_OPEN_ACCESS_MASK;
    if (access == 3) return fail(FMR_ARG);
    if (is_dir(e) || (flags_of(e) & FM_XENTRY_FLAG_MOUNTED && !is_blk(e) && !is_chr(e))) {
        if (access != FM_OPEN_READ || (ui4_flags & (FM_OPEN_TRUNC | FM_OPEN_APPEND))) return fail(FMR_ACCESS_DENY);
        if (!want_dir) return fail(FMR_IS_DIR);
        if ((flags_of(e) & FM_XENTRY_FLAG_MOUNTED) && e->pt_mounted != nullptr) {
            FM_XENTRY_T *root = e->pt_mounted->pt_root_xent;
            XentLock rl;
            if (rl.take(root) != FMR_OK) return fail(FMR_NO_ENTRY);
            locks.entry.release();
            locks.entry.adopt(rl.dismiss());
            e = root;
        }
        d->ui8_dir_pos = 0;
        // The handle holds the folder it opened from now on (FMR_BUSY: the
        // name holds another folder than the entry's by now).
        if (int32_t rc = held_open(e, key); rc != FMR_OK) return fail(rc == FMR_BUSY ? kNameTakenMeanwhile : rc);
    } else if (is_file(e)) {
        if (want_dir) return fail(FMR_NOT_DIR);
        // Truncating needs the right to write: a read-only handle must not
        // empty the file.
        const bool trunc = (ui4_flags & FM_OPEN_TRUNC) || recreated;
        if (trunc && access == FM_OPEN_READ && !recreated) return fail(FMR_ARG);
        // The handle holds the file it opened from now on; what it empties
        // is that file. A file this open made goes again when it cannot be
        // held: a failed create leaves nothing.
        if (int32_t rc = held_open(e, key); rc != FMR_OK) {
            if (made_in != nullptr && e->pt_xent_ops->pf_delete != nullptr) {
                FM_DELETE_ARG_T arg{made_in, e};
                if (e->pt_xent_ops->pf_delete(&arg) == FMR_OK) mark_stale_and_reclaim(e, FM_XENTRY_FLAG_DELETED);
            }
            // FMR_BUSY: the name holds another file than the entry's by now.
            return fail(rc == FMR_BUSY && made_in == nullptr ? kNameTakenMeanwhile : rc);
        }
        if (trunc) {
            FM_SET_INFO_T info = trunc_request(0);
            if (int32_t rc = held_set_info(e, key, &info); rc != FMR_OK) {
                held_close(e, key);
                return fail(rc);
            }
        }
        if (recreated) {
            flags_clear(e, FM_XENTRY_FLAG_DELETE_PENDING);  // under the entry lock, as the last close checks it
            ui4_flags &= ~(FM_OPEN_TRUNC | FM_OPEN_APPEND);
        }
    } else if (is_blk(e) || is_chr(e)) {
        if (want_dir) return fail(FMR_NOT_DIR);
        if (is_blk(e) && (flags_of(e) & FM_XENTRY_FLAG_MOUNTED) && access != FM_OPEN_READ) {
            return fail(FMR_ACCESS_DENY);
        }
        int32_t rc = dev_open(e);
        if (rc != FMR_OK) return fail(rc);
        ui4_flags &= ~(FM_OPEN_TRUNC | FM_OPEN_APPEND);
    } else if (want_dir) {
        return fail(FMR_NOT_DIR);
    }

    fm_xentry_ref(e);
    d->pt_xent = e;
    d->ui4_flags_open = ui4_flags;
    if (is_dir(e) && e->pt_xent_ops != nullptr && e->pt_xent_ops->pf_open_dir != nullptr) {
        int32_t rc = e->pt_xent_ops->pf_open_dir(d);
        if (rc != FMR_OK) return fail(rc);
    }
    tvmw::os::seam::run(tvmw::os::seam::Hook::kFileJoin);
    obj_reg(d, e->pt_mount);
    return obj_publish(d, ph);
}

}  // namespace

int32_t ufs_open(FM_DIR_LABEL_T *label, const char *ps_path, uint32_t ui4_flags, uint32_t ui4_mode, HANDLE_T *ph,
                 bool want_dir) {
    // The look-up that follows a swap sees the new file, unless another
    // program keeps swapping it: then the name is busy.
    for (int i = 0; i < kTurnTries; ++i) {
        const int32_t rc = open_once(label, ps_path, ui4_flags, ui4_mode, ph, want_dir);
        if (rc != kNameTakenMeanwhile) return rc;
    }
    return FMR_BUSY;
}

namespace {

// Closes h; with only set, only while h names that open file (resolved,
// held and locked as one step, so that the file compared is the one
// closed).
int32_t close_value(HANDLE_T h, const FM_FILE_DESC_T *only) {
    HANDLE_TYPE_T type = 0;
    if (x_handle_get_type(h, &type) != HR_OK) return FMR_HANDLE;
    if (only != nullptr && type != HT_FM_FILE) return FMR_HANDLE;
    if (type == HT_FM_FILE) {
        FM_FILE_DESC_T *d = nullptr;
        int32_t rc = get_file_desc(h, &d);
        if (rc != FMR_OK) return rc;
        if (only != nullptr && d != only) {
            put_obj(d);
            return FMR_HANDLE;
        }
        // The handle's transfers report first. They are waited for with the
        // handle unlocked and no entry held, so that a callback's own call
        // on the handle (the next read, a close) answers FMR_INVAL instead
        // of waiting for this close; none starts meanwhile.
        d->ui4_flags.fetch_or(kObjDraining);
        obj_unlock(d);
        wait_async_callbacks(d);
        obj_relock(d);
        if (d->ui4_flags.load() & kObjClosing) {
            // An unmount freed the handle while the close waited.
            put_obj(d);
            return FMR_HANDLE;
        }
        rc = d->pt_ops->pf_close(d);
        // A close that let go of its entry is done even when it reports a
        // failure (a write-back or a sync); any other failure keeps it open.
        if (rc != FMR_OK && d->pt_xent != nullptr) {
            d->ui4_flags.fetch_and(~kObjDraining);
            put_obj(d);
            return rc;
        }
        d->ui4_flags.fetch_or(kObjClosing);
        obj_unreg(d);
        obj_free_handle(d);
        put_obj(d);
        return rc;
    }
    if (type == HT_FM_DIR_LABEL) {
        FM_DIR_LABEL_T *l = nullptr;
        int32_t rc = get_dir_label(h, &l);
        if (rc != FMR_OK) return rc;
        l->ui4_flags.fetch_or(kObjClosing);
        obj_unreg(l);
        obj_free_handle(l);
        put_obj(l);  // the last holder releases the label's directory
        return FMR_OK;
    }
    return FMR_HANDLE;
}

}  // namespace

int32_t close_handle(HANDLE_T h) { return close_value(h, nullptr); }

FM_FILE_DESC_T *keep_file(HANDLE_T h) {
    FM_FILE_DESC_T *d = nullptr;
    if (get_file_desc(h, &d) != FMR_OK) return nullptr;
    obj_hold(d);
    put_obj(d);
    return d;
}

bool names_kept(HANDLE_T h, const FM_FILE_DESC_T *kept) {
    FM_FILE_DESC_T *d = nullptr;
    if (kept == nullptr || get_file_desc(h, &d) != FMR_OK) return false;
    const bool same = d == kept;
    put_obj(d);
    return same;
}

int32_t close_kept(HANDLE_T h, FM_FILE_DESC_T *kept) {
    if (kept == nullptr) return FMR_HANDLE;
    const int32_t rc = close_value(h, kept);
    obj_drop(kept);
    return rc;
}

}  // namespace tvmw::fm
