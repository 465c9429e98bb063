// File manager API: calls on an open file handle.
#include <cstring>

#include "storage/fm_internal.h"
#include "x_rwl.h"

namespace tvmw::fm {
namespace {

// Serves calls on an open file, each handle being resolved to its descriptor for the length of the
// call. Reads, writes, asynchronous transfers and locks go straight to the descriptor's own
// operations. Position, size, attribute and sync calls first lock the file's entry through one
// shared helper. Attribute changes by handle pass through a further helper that refuses a
// descriptor opened for reading. The file position lives in the descriptor, so two handles on one
// file move independently.
bool writable(const FM_FILE_DESC_T *d) { return (d->ui4_flags_open & FM_OPEN_ACCESS_MASK) != FM_OPEN_READ; }

// Runs fn(desc, entry) with the descriptor resolved and its entry locked.
template <typename F>
int32_t with_entry(HANDLE_T h, F fn) {
    // The descriptor reference is taken before the lock and so outlives it. fn runs with both held
    // and must not take the entry's lock again.
    DescRef desc(h);
    if (desc.rc() != FMR_OK) return desc.rc();
    FM_XENTRY_T *e = desc.get()->pt_xent;
    if (e == nullptr) return FMR_INVAL;
    XentLock lock;
    int32_t rc = lock.take(e);
    if (rc != FMR_OK) return rc;
    return fn(desc.get(), e);
}

// With only set, only while h names that open file.
int32_t set_info_by_handle(HANDLE_T h, const FM_SET_INFO_T &info, const FM_FILE_DESC_T *only = nullptr) {
    return with_entry(h, [&](FM_FILE_DESC_T *d, FM_XENTRY_T *e) {
        // A handle value may name another open file by now, so the descriptor it resolves to is
        // compared with the one the caller meant, before anything is changed.
        if (only != nullptr && d != only) return FMR_HANDLE;
        if (!writable(d)) return FMR_PERM_DENY;
        return held_set_info(e, FM_KEY_OF_HANDLE(d->h_handle), &info);
    });
}

}  // namespace

int32_t reserve_kept(HANDLE_T h, const FM_FILE_DESC_T *kept, uint64_t ui8_size) {
    // Null has to be refused here, because to set_info_by_handle it means that no comparison is
    // wanted. The kept pointer is compared but not followed.
    if (kept == nullptr) return FMR_HANDLE;
    FM_SET_INFO_T info = trunc_request(ui8_size);
    // This mark turns an ordinary truncate request into a reservation of the given size.
    info.ui4_reserved = kSetInfoReserve;
    return set_info_by_handle(h, info, kept);
}
}  // namespace tvmw::fm

using namespace tvmw::fm;

extern "C" int32_t x_fm_open(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_flags, uint32_t ui4_mode,
                             uint8_t b_direct, HANDLE_T *ph_file) {
    if (ps_path == nullptr || ph_file == nullptr) return FMR_ARG;
    // b_direct alone decides on direct access: it sets the bit or clears one the caller put in the
    // flags.
    ui4_flags = b_direct ? (ui4_flags | FM_OPEN_DIRECT) : (ui4_flags & ~FM_OPEN_DIRECT);
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    return ufs_open(label.get(), ps_path, ui4_flags, ui4_mode, ph_file, false);
}

extern "C" int32_t x_fm_close(HANDLE_T h_file) { return close_handle(h_file); }

extern "C" int32_t x_fm_read(HANDLE_T h_file, void *pv_data, uint32_t ui4_count, uint32_t *pui4_read) {
    // A count of 0 is an error, not an empty read, and x_fm_fputs has to allow for the same rule
    // in x_fm_write.
    if (pv_data == nullptr || pui4_read == nullptr || ui4_count == 0) return FMR_ARG;
    *pui4_read = 0;
    // The count was cleared first, so a caller with a bad handle finds 0 there and not an old
    // value.
    DescRef desc(h_file);
    if (desc.rc() != FMR_OK) return desc.rc();
    // No entry lock is taken here, unlike in with_entry; locking is left to the operation.
    return desc.get()->pt_ops->pf_read(desc.get(), pv_data, ui4_count, pui4_read);
}

extern "C" int32_t x_fm_write(HANDLE_T h_file, const void *pv_data, uint32_t ui4_count, uint32_t *pui4_write) {
    if (pv_data == nullptr || pui4_write == nullptr || ui4_count == 0) return FMR_ARG;
    *pui4_write = 0;
    DescRef desc(h_file);
    if (desc.rc() != FMR_OK) return desc.rc();
    return desc.get()->pt_ops->pf_write(desc.get(), pv_data, ui4_count, pui4_write);
}

extern "C" int32_t x_fm_read_async(HANDLE_T h_file, void *pv_data, uint32_t ui4_count, uint8_t ui1_pri,
                                   FM_ASYNC_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_req) {
    if (pv_data == nullptr) return FMR_ARG;
    // A count of 0 gives FMR_INVAL here, where the synchronous calls give FMR_ARG.
    if (ui4_count == 0) return FMR_INVAL;
    DescRef desc(h_file);
    if (desc.rc() != FMR_OK) return desc.rc();
    // The descriptor reference taken above ends when this returns, possibly before the transfer
    // does, so the operation cannot rely on it for the rest. It gets the handle as well.
    return desc.get()->pt_ops->pf_read_async(desc.get(), pv_data, ui4_count, ui1_pri, pf_nfy, pv_tag, ph_req, h_file);
}

extern "C" int32_t x_fm_write_async(HANDLE_T h_file, const void *pv_data, uint32_t ui4_count, uint8_t ui1_pri,
                                    FM_ASYNC_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_req) {
    if (pv_data == nullptr) return FMR_ARG;
    if (ui4_count == 0) return FMR_INVAL;
    DescRef desc(h_file);
    if (desc.rc() != FMR_OK) return desc.rc();
    return desc.get()->pt_ops->pf_write_async(desc.get(), pv_data, ui4_count, ui1_pri, pf_nfy, pv_tag, ph_req, h_file);
}

extern "C" int32_t x_fm_lseek(HANDLE_T h_file, int64_t i8_offset, uint8_t ui1_whence, uint64_t *pui8_cur_pos) {
    if (pui8_cur_pos == nullptr) return FMR_ARG;
    return with_entry(h_file, [&](FM_FILE_DESC_T *d, FM_XENTRY_T *e) {
        if (e->pt_xent_ops->pf_lseek == nullptr) return FMR_NOT_IMPLEMENTED;
        // The operation works out the new position from the offset, the whence and the current
        // position given here.
        FM_LSEEK_ARG_T arg{e, i8_offset, ui1_whence, d->ui8_offset, FM_KEY_OF_HANDLE(d->h_handle)};
        int32_t rc = e->pt_xent_ops->pf_lseek(&arg);
        if (rc != FMR_OK) return rc;
        // Descriptor and caller get the new position after success; a failed seek leaves both as
        // they were.
        d->ui8_offset = arg.ui8_cur_pos;
        *pui8_cur_pos = arg.ui8_cur_pos;
        return FMR_OK;
    });
}

extern "C" int32_t x_fm_feof(HANDLE_T h_file, uint8_t *pb_eof) {
    if (pb_eof == nullptr) return FMR_ARG;
    return with_entry(h_file, [&](FM_FILE_DESC_T *d, FM_XENTRY_T *e) {
        FM_FILE_INFO_T info{};
        // The size is asked for at each call, so growth of the file is seen. With size 10,
        // position 9 gives 0 and position 10 gives 1; an empty file is at its end from the start.
        int32_t rc = held_get_info(e, FM_KEY_OF_HANDLE(d->h_handle), &info);
        if (rc != FMR_OK) return rc;
        *pb_eof = d->ui8_offset >= info.ui8_size ? 1 : 0;
        return FMR_OK;
    });
}

extern "C" int32_t x_fm_fgets(HANDLE_T h_file, char *ps_buf, uint32_t ui4_size) {
    if (h_file == NULL_HANDLE || ps_buf == nullptr || ui4_size == 0) return FMR_ARG;
    uint32_t n = 0;
    int32_t rc = FMR_OK;
    // Stops one short to keep room for the terminating zero: a size of 4 reads at most 3 bytes,
    // and a size of 1 reads nothing and gives an empty string.
    while (n + 1 < ui4_size) {
        uint32_t got = 0;
        rc = x_fm_read(h_file, ps_buf + n, 1, &got);
        if (rc != FMR_OK || got == 0) break;
        // The newline is kept, so "ab\ncd" gives "ab\n" and the next call starts at "c".
        if (ps_buf[n++] == '\n') break;
    }
    // Runs after a failed read too, so bytes read before it are still there as a string beside the
    // error code.
    ps_buf[n] = '\0';
    return rc;
}

extern "C" int32_t x_fm_fputs(HANDLE_T h_file, const char *ps_str) {
    if (h_file == NULL_HANDLE || ps_str == nullptr) return FMR_ARG;
    size_t len = 0;
    while (ps_str[len] != '\0') ++len;
    // x_fm_write would refuse a count of 0, so an empty string succeeds here.
    if (len == 0) return FMR_OK;
    uint32_t done = 0;
    int32_t rc = x_fm_write(h_file, ps_str, static_cast<uint32_t>(len), &done);
    // Success returns the number of bytes written, not FMR_OK: "abc" written whole gives 3.
    return rc == FMR_OK ? static_cast<int32_t>(done) : rc;
}

extern "C" int32_t x_fm_lock(HANDLE_T h_file, uint32_t ui4_flags) {
    uint32_t kind = ui4_flags & (FM_LOCK_READ | FM_LOCK_WRITE);
    // Wants exactly one of read and write, with FM_LOCK_NO_WAIT as the sole addition. Releasing is
    // refused here because x_fm_unlock does it through the same operation.
    if (kind == 0 || kind == (FM_LOCK_READ | FM_LOCK_WRITE) || (ui4_flags & FM_LOCK_RELEASE) ||
        (ui4_flags & ~(FM_LOCK_READ | FM_LOCK_WRITE | FM_LOCK_NO_WAIT))) {
        return FMR_ARG;
    }
    DescRef desc(h_file);
    if (desc.rc() != FMR_OK) return desc.rc();
    return desc.get()->pt_ops->pf_lock(desc.get(), ui4_flags);
}

extern "C" int32_t x_fm_unlock(HANDLE_T h_file) {
    DescRef desc(h_file);
    if (desc.rc() != FMR_OK) return desc.rc();
    return desc.get()->pt_ops->pf_lock(desc.get(), FM_LOCK_RELEASE);
}

extern "C" int32_t x_fm_grabbed(HANDLE_T h_file, uint32_t ui4_kind, uint8_t *pb_grabbed) {
    // The two bits that do not name a kind of lock are ignored, so flags once passed to x_fm_lock
    // can be reused.
    uint32_t kind = ui4_kind & ~(FM_LOCK_NO_WAIT | FM_LOCK_RELEASE);
    if (pb_grabbed == nullptr || (kind != FM_LOCK_READ && kind != FM_LOCK_WRITE)) return FMR_ARG;
    DescRef desc(h_file);
    if (desc.rc() != FMR_OK) return desc.rc();
    // The lock asked belongs to the entry, not to this descriptor. The entry is not locked
    // meanwhile, so the answer may be out of date on return.
    FM_XENTRY_T *e = desc.get()->pt_xent;
    if (e == nullptr) return FMR_INVAL;
    *pb_grabbed =
        (kind == FM_LOCK_READ ? rwl_read_lock_grabbed(e->h_rw_lock) : rwl_write_lock_grabbed(e->h_rw_lock)) ? 1 : 0;
    return FMR_OK;
}

extern "C" int32_t x_fm_get_info_by_handle(HANDLE_T h_file, FM_FILE_INFO_T *pt_info) {
    if (pt_info == nullptr) return FMR_ARG;
    return with_entry(h_file, [&](FM_FILE_DESC_T *d, FM_XENTRY_T *e) {
        return held_get_info(e, FM_KEY_OF_HANDLE(d->h_handle), pt_info);
    });
}

extern "C" int32_t x_fm_chmod_by_handle(HANDLE_T h_file, uint32_t ui4_mode) {
    return set_info_by_handle(h_file, chmod_request(ui4_mode));
}

extern "C" int32_t x_fm_trunc_by_handle(HANDLE_T h_file, uint64_t ui8_size) {
    return set_info_by_handle(h_file, trunc_request(ui8_size));
}

extern "C" int32_t x_fm_extend_file(HANDLE_T h_file, uint64_t ui8_size) {
    // The size is the new total, not an amount to add.
    return x_fm_trunc_by_handle(h_file, ui8_size);
}

extern "C" int32_t fm_reserve_by_handle(HANDLE_T h_file, uint64_t ui8_size) {
    // The same request as in reserve_kept, without the check that the handle still names a certain
    // open file.
    FM_SET_INFO_T info = trunc_request(ui8_size);
    info.ui4_reserved = kSetInfoReserve;
    return set_info_by_handle(h_file, info);
}

extern "C" int32_t fm_deleted_by_handle(HANDLE_T h_file, uint8_t *pui1_deleted) {
    if (pui1_deleted == nullptr) return FMR_ARG;
    DescRef desc(h_file);
    if (desc.rc() != FMR_OK) return desc.rc();
    // An entry waiting to be deleted counts as deleted as well. The flags are read without the
    // entry's lock, so this is the state of the moment.
    const FM_XENTRY_T *e = desc.get()->pt_xent;
    if (e == nullptr) return FMR_INVAL;
    *pui1_deleted = (flags_of(e) & (FM_XENTRY_FLAG_DELETE_PENDING | FM_XENTRY_FLAG_DELETED)) != 0 ? 1 : 0;
    return FMR_OK;
}

extern "C" int32_t fm_path_by_handle(HANDLE_T h_file, char *ps_buf, uint32_t ui4_size) {
    DescRef desc(h_file);
    if (desc.rc() != FMR_OK) return desc.rc();
    FM_XENTRY_T *e = desc.get()->pt_xent;
    if (e == nullptr) return FMR_INVAL;
    // Renames change the entries' names and parents under it.
    SemaGuard guard(state().h_cache_sema);
    // Without the cache semaphore a rename could change names halfway through the walk, so no path
    // is given.
    if (!guard.ok()) return FMR_CORE;
    int32_t rc = fm_get_xentry_full_path(e, ps_buf, ui4_size);
    // A volume's entries end at its own root: the path of each mount point
    // on the way up goes before.
    // The root file system is its own mount point.
    char head[FM_MAX_PATH_LEN + 1];
    uint32_t hops = 0;
    // Climbs from volume to volume and stops at a mount without a mount point, at one that is its
    // own mount point, or at one whose mount point lies in itself, where the climb would not get
    // further.
    for (FM_MOUNT_T *m = e->pt_mount; rc == FMR_OK && m != nullptr && m->pt_mp_xent != nullptr &&
                                      m->pt_mp_xent != m->pt_root_xent && m->pt_mp_xent->pt_mount != m;
         m = m->pt_mp_xent->pt_mount) {
        // A name takes at least two characters with its slash, hence half the path length. The
        // limit also ends the loop should mounts refer to each other in a circle.
        if (++hops > FM_MAX_PATH_LEN / 2) {
            rc = FMR_NAME_TOO_LONG;  // more mounts on the way than a path has names
            break;
        }
        rc = fm_get_xentry_full_path(m->pt_mp_xent, head, sizeof head);
        // A mount point at "/" adds nothing, or the slash would be doubled. For "/f" on a volume
        // at "/mnt/usb", h is 8 and n is 2, so "/mnt/usb/f" needs 11 bytes with its zero.
        const size_t h = std::strcmp(head, "/") == 0 ? 0 : std::strlen(head);
        const size_t n = std::strlen(ps_buf);
        if (rc == FMR_OK && h + n + 1 > ui4_size) rc = FMR_NAME_TOO_LONG;
        if (rc != FMR_OK) break;
        // The ranges overlap, hence memmove; n + 1 takes the zero along. The head then goes in
        // front without its own zero.
        std::memmove(ps_buf + h, ps_buf, n + 1);
        std::memcpy(ps_buf, head, h);
    }
    // Clears a path that may be half built, so a failed call leaves no partial name behind.
    if (rc != FMR_OK) std::memset(ps_buf, 0, ui4_size);
    return rc;
}

extern "C" int32_t x_fm_chop_by_handle(HANDLE_T h_file, uint64_t ui8_count) {
    return set_info_by_handle(h_file, chop_request(ui8_count));
}

extern "C" int32_t x_fm_sync_file(HANDLE_T h_file) {
    // No write access is asked for, so a handle opened for reading can sync too.
    return with_entry(h_file,
                      [&](FM_FILE_DESC_T *d, FM_XENTRY_T *e) { return held_sync(e, FM_KEY_OF_HANDLE(d->h_handle)); });
}
