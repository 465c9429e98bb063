// Linux back end ("linuxfs"): entries are files and directories of a file
// system the operating system mounts, reached by system calls on their path
// inside the volume (fm_linux_at.h). Symbolic links are never followed: a
// volume's content is outside input, and a link on a stick must not send a
// write into the set's files.
#include <aio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "os/os_seams.h"
#include "storage/fm_aio.h"
#include "storage/linux/fm_linux_at.h"
#include "storage/linux/fm_linux_desc.h"
#include "storage/linux/fm_linux_fault.h"
#include "storage/linux/fm_linux_vol_seam.h"

namespace tvmw::fm::linuxfs {

uint32_t mode_of(const struct stat &st) {
    uint32_t type = S_ISDIR(st.st_mode) ? FM_MODE_TYPE_DIR : S_ISREG(st.st_mode) ? FM_MODE_TYPE_FILE : 0;
    return type | (static_cast<uint32_t>(st.st_mode) & FM_MODE_PERM_MASK);
}

DIR *open_dir_nofollow(VolPath *path) {
    int fd = path->open(O_RDONLY | O_DIRECTORY);
    if (fd < 0) return nullptr;
    DIR *d = fdopendir(fd);
    if (d == nullptr) (void)close(fd);
    return d;
}

namespace {

#ifdef TVMW_TEST_SEAMS
// Pages of [from, to) that hold no blocks of the open file yet: its holes
// and what lies past its end.
uint64_t pages_missing(int fd, uint64_t from, uint64_t to) {
    constexpr uint64_t kPage = 4096;
    const uint64_t last = (to + kPage - 1) / kPage;
    uint64_t missing = 0;
    for (uint64_t page = from / kPage; page < last;) {
        const off_t data = lseek(fd, static_cast<off_t>(page * kPage), SEEK_DATA);
        if (data < 0) return missing + (last - page);  // none from here on
        const uint64_t at = static_cast<uint64_t>(data) / kPage;
        if (at > page) {
            missing += std::min(at, last) - page;
            page = at;
            continue;
        }
        const off_t hole = lseek(fd, static_cast<off_t>(page * kPage), SEEK_HOLE);
        page = hole < 0 ? last : std::max(page + 1, (static_cast<uint64_t>(hole) + kPage - 1) / kPage);
    }
    return missing;
}

// A test's volume of little room: the new blocks a write or a reservation
// of [from, to) needs (a page for each one of the file's holes, or past
// its end, it touches) come out of the room, or the call fails with ENOSPC.
bool room_for(int fd, uint64_t from, uint64_t to) {
    namespace seam = tvmw::os::seam;
    int64_t room = 0;
    if (!seam::value(seam::Value::kVolumeRoom, &room)) return true;
    const uint64_t need = pages_missing(fd, from, to) * 4096;
    if (need == 0) return true;
    if (room < 0 || need > static_cast<uint64_t>(room)) {
        errno = ENOSPC;
        return false;
    }
    seam::set_value(seam::Value::kVolumeRoom, room - static_cast<int64_t>(need));
    return true;
}

// With a test's room set, the blocks a reservation took are written (zeros
// where the file reads zeros): a volume reports blocks taken but not yet
// written as holes, and room_for would count them again.
void mark_taken(int fd, uint64_t size) {
    namespace seam = tvmw::os::seam;
    int64_t room = 0;
    if (!seam::value(seam::Value::kVolumeRoom, &room)) return;
    static const char kZeros[4096] = {};
    for (uint64_t at = 0; at < size;) {
        const off_t hole = lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
        if (hole < 0 || static_cast<uint64_t>(hole) >= size) return;
        const off_t data = lseek(fd, hole, SEEK_DATA);
        const uint64_t end = data < 0 ? size : std::min<uint64_t>(size, static_cast<uint64_t>(data));
        for (uint64_t w = static_cast<uint64_t>(hole); w < end;) {
            const ssize_t n = vol_pwrite(fd, kZeros, std::min<uint64_t>(sizeof kZeros, end - w), static_cast<off_t>(w));
            if (n <= 0) return;
            w += static_cast<uint64_t>(n);
        }
        at = end;
    }
}
#else
[[gnu::always_inline]] inline bool room_for(int, uint64_t, uint64_t) { return true; }
[[gnu::always_inline]] inline void mark_taken(int, uint64_t) {}
#endif

// Writes zeros over [from, to) of the open file: 0 or an errno.
int put_zeros(int fd, uint64_t from, uint64_t to) {
    static const char kZeros[0x10000] = {};
    for (uint64_t at = from; at < to;) {
        const ssize_t n = vol_pwrite(fd, kZeros, std::min<uint64_t>(sizeof kZeros, to - at), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        at += static_cast<uint64_t>(n);
    }
    return 0;
}

// Takes the blocks of the open file's [0, size) by writing, where the volume
// has no block allocation (ntfs-3g, the FUSE FAT and exFAT drivers): zeros
// past its end, and where the file may have holes (fewer blocks than bytes:
// a sparse NTFS file) the C library's emulation over its first len bytes,
// which writes a zero only where it reads one. The file gets its new length
// first, in one step (a volume without holes fills it with zeros itself), so
// a power cut midway finds it as it was or grown, never in between; zeros
// are then written where holes are left. fd is open for reading and
// writing. 0 or an errno.
int reserve_through(int fd, uint64_t len, uint64_t size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (static_cast<uint64_t>(st.st_blocks) * 512 < len) {
        const int err = vol_posix_fallocate(fd, static_cast<off_t>(len));
        if (err != 0) return err;
    }
    if (size <= len) return 0;
    if (vol_ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // A driver that cannot lengthen a file this way (the FUSE FAT
        // driver) gets the zeros written, piece by piece.
        const int err = errno;
        if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != len) return err;
        return put_zeros(fd, len, size);
    }
    if (fstat(fd, &st) != 0) return errno;
    if (static_cast<uint64_t>(st.st_blocks) * 512 >= size) return 0;
    return put_zeros(fd, len, size);
}

// The same through a descriptor of its own on the file, closed before the
// caller writes again: the FUSE FAT driver puts every later write made
// through a handle that lengthened the file by writing at the file's end,
// not where it was asked (an image written over the zeros reached the
// volume as the zeros and a tail past the length; reads through the
// writer's own descriptor showed the image from the kernel's cache). A
// handle opened afresh writes where it is asked. Where the file cannot be
// opened again (no /proc), the zeros go through fd.
int reserve_by_writing(int fd, uint64_t len, uint64_t size) {
    char own[32];
    (void)std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
    const int fill = ::open(own, O_RDWR | O_CLOEXEC);
    if (fill < 0) return reserve_through(fd, len, size);
    const int err = reserve_through(fill, len, size);
    (void)::close(fill);  // the zeros reach the stick with the file's next sync, as fd's writes do
    return err;
}

// Grows the open file (read-write) from len to size with the blocks of all
// of it taken, the holes of its first len bytes too; without the room, the
// file keeps its length and its bytes.
int32_t grow_reserved(int fd, uint64_t len, uint64_t size) {
    int err = room_for(fd, 0, size) ? vol_fallocate(fd, size) : ENOSPC;
    if (err == EOPNOTSUPP || err == ENOSYS) err = reserve_by_writing(fd, len, size);
    if (err == 0) {
        mark_taken(fd, size);
        return FMR_OK;
    }
    // What a part of the reservation added goes again (only bytes past the
    // old end); failing that, the file is longer, with none of its bytes lost.
    (void)vol_ftruncate(fd, static_cast<off_t>(len));
    return err == ENOSPC || err == EFBIG || err == EDQUOT ? FMR_NO_SPACE : FMR_CORE;
}

void fill_info(const struct stat &st, FM_FILE_INFO_T *i) {
    *i = FM_FILE_INFO_T{};
    i->ui4_inode = static_cast<uint32_t>(answered_ino(st));
    i->ui4_mode = mode_of(st);
    i->ui4_uid = st.st_uid;
    i->ui4_gid = st.st_gid;
    i->ui8_size = static_cast<uint64_t>(st.st_size);
    i->ui4_blk_size = static_cast<uint32_t>(st.st_blksize);
    i->ui8_blk_cnt = static_cast<uint64_t>(st.st_blocks);
    i->i8_create_time = st.st_ctime;
    i->i8_access_time = st.st_atime;
    i->i8_modify_time = st.st_mtime;
}

int32_t new_entry(FM_XENTRY_T *parent, const char *name, const struct stat &st, FM_XENTRY_T **out) {
    FsNode *node = new_node(static_cast<uint64_t>(st.st_size));
    if (node == nullptr) return FMR_CORE;
    FM_XENTRY_T *e = fm_get_new_xentry(name);
    if (e == nullptr) {
        x_mem_free(node);
        return FMR_CORE;
    }
    e->ui4_mode = mode_of(st);
    e->pt_parent = parent;
    e->pt_mount = parent->pt_mount;
    e->pt_fs_ops = parent->pt_fs_ops;
    e->pt_xent_ops = parent->pt_xent_ops;
    e->pt_dev = parent->pt_mount != nullptr && parent->pt_mount->pt_dev_xent != nullptr
                    ? parent->pt_mount->pt_dev_xent->pt_dev
                    : nullptr;
    if (const FsNode *dir = node_of(parent); dir != nullptr) {
        node->vol_serial = dir->vol_serial;
        node->folds_case = dir->folds_case;
    }
    node->seen_dev = static_cast<uint64_t>(st.st_dev);
    node->seen_ino = static_cast<uint64_t>(st.st_ino);
    node->seen_known = true;
    e->pv_fs_node = node;
    *out = e;
    return FMR_OK;
}

// After a file's sync answered 0: its folder is synced where the file's new
// name may not be on the volume yet, and a failure is the sync's answer.
int32_t sync_new_name(FM_XENTRY_T *e) {
    FsNode *node = node_of(e);
    if (node == nullptr || (!node->name_unsynced && !names_forgotten_on(node->vol_serial))) return FMR_OK;
    VolPath path;
    if (path.set(nullptr, e, nullptr) != FMR_OK) return FMR_CORE;
    if (path.dir_fd() >= 0) {
        if (vol_fsync_dir(path.dir_fd()) != 0) return map_errno(ErrMap::kReadWrite, errno);
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return map_errno(ErrMap::kReadWrite, errno);
    } else if (vol_syncfs(path.base_fd()) != 0) {  // another program moved the folder: the volume is synced whole
        return map_errno(ErrMap::kReadWrite, errno);
    }
    node->name_unsynced = false;
    return FMR_OK;
}

int32_t lx_lookup(FM_LOOKUP_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    if (arg->pt_prnt == nullptr || arg->ps_name == nullptr) return FMR_INVAL;
    VolPath path;
    int32_t rc = path.set(arg->pt_prnt, nullptr, arg->ps_name);
    if (rc != FMR_OK) return rc == FMR_NAME_TOO_LONG ? rc : FMR_NO_ENTRY;
    struct stat st;
    if (path.stat(&st) != 0) {
        // A directory on the way that is a link now holds nothing of the volume.
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? FMR_NO_ENTRY : FMR_CORE;
    }
    checked_stat_keep(path, st);
    return new_entry(arg->pt_prnt, arg->ps_name, st, &arg->pt_xent);
}

int32_t lx_read(FM_RW_REQ_T *req) {
    if (req == nullptr) return FMR_ARG;
    if (req->ui4_count == 0) return FMR_OK;
    DescRec *r = nullptr;
    if (desc_for_key(req->pt_xent, req->t_key, &r) != FMR_OK || !r->is_file) return FMR_CORE;
    ssize_t n = vol_pread(r->fd, req->pv_data, req->ui4_count, static_cast<off_t>(req->ui8_offset));
    if (n < 0) return map_errno(ErrMap::kReadWrite, errno);
    if (n == 0) return FMR_EOF;
    req->ui4_done = static_cast<uint32_t>(n);
    return FMR_OK;
}

// Whether off is the end of the file open as fd (and not its start).
bool at_end_of(int fd, uint64_t off) {
    struct stat st {};
    return off > 0 && fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == off;
}

// A write of count bytes at off through fd that was refused with EPERM,
// tried once more where the refusal may be the FUSE FAT driver's: it
// refuses a write that starts at the end of a file shorter than a cluster,
// through a handle that has not yet read or written there (its step that
// fills the gap from its own place in the file up to the write finds no
// gap and fails), and a recording went on, or a series grew, only by a new
// file. A read of the last byte puts its place there, and the write is
// tried again. Elsewhere (not at the end, the read failing) the write
// answers as it did: -1 with errno EPERM.
ssize_t write_again_at_end(int fd, const void *data, size_t count, uint64_t off) {
    uint8_t last = 0;
    if (at_end_of(fd, off) && pread(fd, &last, 1, static_cast<off_t>(off - 1)) == 1)
        return vol_pwrite(fd, data, count, static_cast<off_t>(off));
    errno = EPERM;
    return -1;
}

int32_t lx_write(FM_RW_REQ_T *req) {
    if (req == nullptr) return FMR_ARG;
    if (req->ui4_count == 0) return FMR_OK;
    DescRec *r = nullptr;
    if (desc_for_key(req->pt_xent, req->t_key, &r) != FMR_OK || !r->is_file) return FMR_CORE;
    if (!room_for(r->fd, req->ui8_offset, req->ui8_offset + req->ui4_count))
        return map_errno(ErrMap::kReadWrite, errno);
    r->written = true;  // even a failed write may have left part of its bytes
    ssize_t n = vol_pwrite(r->fd, req->pv_data, req->ui4_count, static_cast<off_t>(req->ui8_offset));
    if (n < 0 && errno == EPERM) n = write_again_at_end(r->fd, req->pv_data, req->ui4_count, req->ui8_offset);
    if (n < 0) return map_errno(ErrMap::kReadWrite, errno);
    if (n == 0) return FMR_EOF;
    req->ui4_done = static_cast<uint32_t>(n);
    FsNode *node = node_of(req->pt_xent);
    if (req->ui8_offset + static_cast<uint64_t>(n) > node->size) node->size = req->ui8_offset + n;
    return FMR_OK;
}

// One asynchronous transfer: the control block, the request's copy and the
// record whose descriptor it uses.
struct AioCtx {
    struct aiocb cb;
    FM_RW_REQ_T req;
    DescRec *rec;
    bool read;
};

void aio_done(AioCtx *ctx) {
    int err = aio_error(&ctx->cb);
    ssize_t n = aio_return(&ctx->cb);  // also releases the request's slot
    if (err == EPERM && !ctx->read) {
        // Tried once more on this thread, as a call's write is.
        n = write_again_at_end(ctx->cb.aio_fildes, const_cast<const void *>(ctx->cb.aio_buf), ctx->cb.aio_nbytes,
                               static_cast<uint64_t>(ctx->cb.aio_offset));
        err = n < 0 ? errno : 0;
    }
    int32_t cond;
    uint32_t bytes = 0;
    if (err == ECANCELED) {
        cond = FM_ASYNC_COND_ABORT;
    } else if (err != 0) {
        cond = FM_ASYNC_COND_FAIL;
    } else if (n <= 0) {
        cond = FM_ASYNC_COND_NOTHING;
    } else {
        bytes = static_cast<uint32_t>(n);
        cond = ctx->read ? FM_ASYNC_COND_READ_OK : FM_ASYNC_COND_WRITE_OK;
    }
    {
        // The descriptor is no longer needed: a close or an unmount waits
        // for the transfer up to here only, never for the callback, which
        // may itself close, unmount or start the next transfer.
        std::lock_guard<std::mutex> guard(aio_mutex());
        --ctx->rec->aio_inflight;
        aio_cv().notify_all();
    }
    // The report's context goes before the report: a close returns once the
    // callback has returned, and after that this thread frees nothing of the
    // library's. The request handle ends with the report (the layer that
    // reports to the client frees it).
    const FM_RW_REQ_T req = ctx->req;
    x_mem_free(ctx);
    if (req.pf_nfy != nullptr) req.pf_nfy(req.h_rw_req, req.pv_tag, cond, bytes);
}

// The completion runs on a thread of its own per request, made here rather
// than by the C library, so that every thread running our code is one the
// process (and its tools) know about.
void *aio_waiter(void *pv_ctx) {
    auto *ctx = static_cast<AioCtx *>(pv_ctx);
    const struct aiocb *list[1] = {&ctx->cb};
    while (aio_error(&ctx->cb) == EINPROGRESS) (void)aio_suspend(list, 1, nullptr);  // EINTR: wait again
    // The C library's helper thread sets the result under its own lock and
    // then still reads the control block under it (the notification, the
    // request's queue); one more wait, which takes that lock and answers at
    // once for a finished request, is past that, and the block may go.
    (void)aio_suspend(list, 1, nullptr);
    aio_done(ctx);
    return nullptr;
}

int32_t lx_async(FM_RW_REQ_T *req, bool read) {
    if (req == nullptr) return FMR_ARG;
    if (req->pv_data == nullptr) return FMR_OK;
    DescRec *r = nullptr;
    if (desc_for_key(req->pt_xent, req->t_key, &r) != FMR_OK || !r->is_file) return FMR_CORE;
    FsNode *node = node_of(req->pt_xent);
    // The end is the held file's now: another program, or a handle through
    // another spelling of its name, may have made it longer since the open.
    if (read) {
        struct stat st;
        if (fstat(r->fd, &st) != 0) return FMR_CORE;
        if (req->ui8_offset >= static_cast<uint64_t>(st.st_size)) return FMR_EOF;
    }
    auto *ctx = static_cast<AioCtx *>(x_mem_calloc(1, sizeof(AioCtx)));
    if (ctx == nullptr) return FMR_CORE;
    ctx->req = *req;
    ctx->rec = r;
    ctx->read = read;
    ctx->cb.aio_fildes = r->fd;
    ctx->cb.aio_buf = req->pv_data;
    ctx->cb.aio_nbytes = req->ui4_count;
    ctx->cb.aio_offset = static_cast<off_t>(req->ui8_offset);
    ctx->cb.aio_sigevent.sigev_notify = SIGEV_NONE;
    if (!read) {
        r->written = true;
        if (req->ui8_offset + req->ui4_count > node->size) node->size = req->ui8_offset + req->ui4_count;
    }
    {
        std::lock_guard<std::mutex> guard(aio_mutex());
        ++r->aio_inflight;
    }
    if ((read ? aio_read(&ctx->cb) : vol_aio_write(&ctx->cb)) != 0) {
        std::lock_guard<std::mutex> guard(aio_mutex());
        --r->aio_inflight;
        aio_cv().notify_all();
        x_mem_free(ctx);
        return FMR_CORE;
    }
    // No thread for the completion: it is waited for and reported here.
    if (!completion_thread(aio_waiter, ctx)) (void)aio_waiter(ctx);
    return FMR_OK;
}

int32_t lx_aread(FM_RW_REQ_T *req) { return lx_async(req, true); }
int32_t lx_awrite(FM_RW_REQ_T *req) { return lx_async(req, false); }

int32_t lx_lseek(FM_LSEEK_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    DescRec *r = nullptr;
    if (desc_for_key(arg->pt_xent, arg->t_key, &r) != FMR_OK) return FMR_CORE;
    int64_t base;
    switch (arg->ui1_whence) {
    case FM_SEEK_BGN: base = 0; break;
    case FM_SEEK_CUR: base = static_cast<int64_t>(arg->ui8_cur_pos); break;
    case FM_SEEK_END: {
        struct stat st;
        if (fstat(r->fd, &st) != 0) return FMR_CORE;
        base = st.st_size;
        break;
    }
    default: return FMR_INVAL;
    }
    int64_t pos = base + arg->i8_offset;
    if (pos < 0 || (arg->i8_offset > 0 && pos < base)) return FMR_CORE;
    arg->ui8_cur_pos = static_cast<uint64_t>(pos);
    return FMR_OK;
}

int32_t lx_close(FM_XENTRY_T *e) {
    if (e == nullptr || e->t_close_key == 0) return FMR_INVAL;
    FsNode *node = node_of(e);
    if (node == nullptr) return FMR_INVAL;
    for (DescRec *r = node->head; r != nullptr; r = r->next) {
        if (r->key != e->t_close_key) continue;
        const bool wrote = r->written;  // the close syncs the file
        const int32_t rc = desc_drop(node, r);
        return rc == FMR_OK && wrote ? sync_new_name(e) : rc;
    }
    return FMR_OK;
}

int32_t lx_get_info(FM_FILE_INFO_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    if (arg->pt_xent == nullptr || arg->pt_info == nullptr) return FMR_INVAL;
    VolPath path;
    struct stat st;
    if (path.set(nullptr, arg->pt_xent, nullptr) != FMR_OK) return FMR_CORE;
    // A name another program removed holds nothing now, as a lookup answers.
    // The call's own look-up of the name just asked the volume the same.
    if (!checked_stat_take(path, &st) && path.stat(&st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? FMR_NO_ENTRY : FMR_CORE;
    }
    fill_info(st, arg->pt_info);
    return FMR_OK;
}

// Removes count bytes from the front of the open file: the tail moves to
// the start and the file is cut to what is left.
int32_t chop_front(int fd, uint64_t size, uint64_t count, uint64_t *new_size) {
    const uint64_t left = count < size ? size - count : 0;
    constexpr uint32_t kStep = 0x10000;
    auto *buf = static_cast<uint8_t *>(left > 0 ? x_mem_alloc(kStep) : nullptr);
    if (left > 0 && buf == nullptr) return FMR_CORE;
    int32_t rc = FMR_OK;
    for (uint64_t done = 0; done < left && rc == FMR_OK;) {
        const size_t n = left - done < kStep ? static_cast<size_t>(left - done) : kStep;
        const ssize_t got = pread(fd, buf, n, static_cast<off_t>(count + done));
        const ssize_t put = got > 0 ? vol_pwrite(fd, buf, static_cast<size_t>(got), static_cast<off_t>(done)) : 0;
        if (got < 0 || put < 0) {
            rc = map_errno(ErrMap::kReadWrite, errno);
        } else if (got == 0 || put != got) {
            rc = FMR_CORE;  // the file changed under us, or the volume is full
        } else {
            done += static_cast<uint64_t>(got);
        }
    }
    x_mem_free(buf);
    if (rc != FMR_OK) return rc;
    if (vol_ftruncate(fd, static_cast<off_t>(left)) != 0) return FMR_CORE;
    *new_size = left;
    return FMR_OK;
}

bool time_given(int64_t t) { return t != FM_SET_INFO_UNCHANGED_TIME; }

struct timespec time_spec(int64_t t) {
    struct timespec ts {};
    if (time_given(t)) {
        ts.tv_sec = static_cast<time_t>(t);
    } else {
        ts.tv_nsec = UTIME_OMIT;
    }
    return ts;
}

// Failures of chmod and the time calls: a volume that keeps no such thing
// (FAT has no owner, group or other bits) says so.
int32_t attr_errno(int err) {
    switch (err) {
    case EPERM: return FMR_PERM_DENY;
    case EACCES:
    case EROFS: return FMR_ACCESS_DENY;
    case EOPNOTSUPP:
    case ENOSYS: return FMR_NOT_IMPLEMENTED;
    default: return FMR_CORE;
    }
}

// What a change request asks for.
struct Change {
    explicit Change(const FM_SET_INFO_T &w)
        : want(w),
          chop(w.ui8_offset != FM_SET_INFO_UNCHANGED_SIZE),
          size(w.ui8_size != FM_SET_INFO_UNCHANGED_SIZE),
          mode(w.ui4_mode != FM_SET_INFO_UNCHANGED_MODE),
          times(time_given(w.i8_access_time) || time_given(w.i8_modify_time)),
          reserve(size && (w.ui4_reserved & kSetInfoReserve) != 0) {}
    bool none() const { return !chop && !size && !mode && !times; }
    // A file's length changes only on a regular file; its permissions and
    // times on a folder too.
    bool fits(const struct stat &st) const {
        return (chop || size) ? S_ISREG(st.st_mode) : S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
    }
    const FM_SET_INFO_T &want;
    const bool chop, size, mode, times, reserve;
};

// Applies a change request through fd, open on the entry's file or folder
// (st its state): the length (a chop from the front, else a size), then the
// permissions, then the access and modification times (last, so that the
// length's change does not overwrite them).
int32_t apply_change(int fd, const struct stat &st, const Change &c, FM_XENTRY_T *e) {
    int32_t rc = FMR_OK;
    uint64_t len = static_cast<uint64_t>(st.st_size);
    if (c.chop) {
        rc = chop_front(fd, len, c.want.ui8_offset, &len);
    } else if (c.size && (c.want.ui8_size != len || c.reserve)) {
        if (c.want.ui8_size > static_cast<uint64_t>(INT64_MAX)) {
            rc = FMR_CORE;
        } else if (c.reserve && c.want.ui8_size >= len) {
            rc = grow_reserved(fd, len, c.want.ui8_size);
        } else if (vol_ftruncate(fd, static_cast<off_t>(c.want.ui8_size)) != 0) {
            rc = errno == EFBIG ? FMR_NO_SPACE : FMR_CORE;  // past the volume's largest file
        }
        if (rc == FMR_OK) len = c.want.ui8_size;
    }
    if (FsNode *node = node_of(e); node != nullptr) {
        node->size = len;
        // The cut reaches the volume with the next close of a handle on it,
        // as a write through that handle would.
        if (c.chop || c.size)
            for (DescRec *d = node->head; d != nullptr; d = d->next) d->written = true;
    }
    if (rc == FMR_OK && c.mode && fchmod(fd, c.want.ui4_mode & FM_MODE_PERM_MASK) != 0) rc = attr_errno(errno);
    if (rc == FMR_OK && c.times) {
        const struct timespec ts[2] = {time_spec(c.want.i8_access_time), time_spec(c.want.i8_modify_time)};
        // A length or permission change stamps the times on the way (the
        // calls of this file manager ask so); a volume that keeps no times
        // (a media player's) fails only a request of times alone.
        if (futimens(fd, ts) != 0 && !c.chop && !c.size && !c.mode) rc = attr_errno(errno);
    }
    return rc;
}

// A change of the creation time has no system call: it is refused before
// anything is done.
int32_t refuse_change(const FM_SET_INFO_T &want) {
    return time_given(want.i8_create_time) ? FMR_NOT_IMPLEMENTED : FMR_OK;
}

// A change request on the entry's name (an open that truncates, a change
// by path): the file or folder the name holds now. A length is changed
// through a descriptor that can read too: where the volume has no block
// allocation, the C library reserves room by reading and writing.
int32_t lx_set_info(FM_SET_INFO_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    if (arg->pt_xent == nullptr || arg->pt_info == nullptr) return FMR_INVAL;
    if (int32_t rc = refuse_change(*arg->pt_info); rc != FMR_OK) return rc;
    const Change c(*arg->pt_info);
    if (c.none()) return FMR_OK;
    VolPath path;
    struct stat st;
    if (path.set(nullptr, arg->pt_xent, nullptr) != FMR_OK || path.stat(&st) != 0) return FMR_CORE;
    if (!c.fits(st)) return FMR_INVAL;
    int flags = O_NONBLOCK;
    flags |= S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY : (c.chop || c.size ? O_RDWR : O_RDONLY);
    int fd = path.open(flags);
    if (fd < 0 && errno == EACCES && (flags & O_ACCMODE) == O_RDWR) fd = path.open((flags & ~O_ACCMODE) | O_WRONLY);
    if (fd < 0) return errno == EACCES || errno == EROFS ? FMR_ACCESS_DENY : FMR_CORE;
    int32_t rc = apply_change(fd, st, c, arg->pt_xent);
    // A new length by name is answered once it is on the volume: no handle
    // of the caller's is left to sync it at its close.
    if (rc == FMR_OK && (c.chop || c.size)) {
        if (const int err = sync_errno(fd); err != 0) rc = map_errno(ErrMap::kReadWrite, err);
    }
    (void)close(fd);  // synced above where its length changed; nothing else written through it
    return rc;
}

int32_t lx_get_dir_info(FM_DIR_INFO_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    if (arg->pt_xent == nullptr || arg->pt_info == nullptr) return FMR_INVAL;
    if (!is_dir(arg->pt_xent)) return FMR_NOT_DIR;
    VolPath path;
    if (path.set(nullptr, arg->pt_xent, nullptr) != FMR_OK) return FMR_CORE;
    DIR *d = open_dir_nofollow(&path);
    if (d == nullptr) return FMR_CORE;
    uint32_t dirs = 0, files = 0;
    while (struct dirent *de = readdir(d)) {
        if (de->d_type == DT_REG) ++files;
        if (de->d_type == DT_DIR || de->d_type == DT_UNKNOWN) ++dirs;
    }
    (void)closedir(d);  // read only
    arg->pt_info->ui4_dir_num = dirs;
    arg->pt_info->ui4_file_num = files;
    return FMR_OK;
}

int32_t lx_make_entry(FM_CREATE_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    if (arg->pt_prnt == nullptr || arg->ps_name == nullptr) return FMR_INVAL;
    VolPath path;
    int32_t rc = path.set(arg->pt_prnt, nullptr, arg->ps_name);
    if (rc != FMR_OK) return rc == FMR_NAME_TOO_LONG ? rc : FMR_CORE;
    if (path.dir_fd() < 0) return map_errno(ErrMap::kMake, errno);
    mode_t perm = arg->ui4_mode & FM_MODE_PERM_MASK;
    switch (type_of(arg->ui4_mode)) {
    case FM_MODE_TYPE_FILE: {
        int fd = vol_may_create() ? path.open(O_CREAT | O_EXCL | O_WRONLY, perm) : -1;
        if (fd < 0) return map_errno(ErrMap::kMake, errno);
        (void)close(fd);  // nothing written
        break;
    }
    case FM_MODE_TYPE_DIR:
        if (vol_mkdirat(at_dir(path.dir_fd()), path.leaf(), perm) != 0) return map_errno(ErrMap::kMake, errno);
        if (perm & 022) {
            // Past the process mask; best effort, on what was made (a link
            // put in its place meanwhile is not followed).
            int fd = path.open(O_RDONLY | O_DIRECTORY);
            if (fd >= 0) {
                (void)fchmod(fd, perm);
                (void)close(fd);
            }
        }
        break;
    default:
        // Device nodes are not made on a volume: a stick is no place for them.
        return FMR_CORE;
    }
    struct stat st;
    // A new folder's name reaches the volume before it is answered (what is
    // made inside it relies on it). A new file's name is synced with the
    // file's first sync (sync_new_name): a file made and then written and
    // synced survives a cut under its name, and a file only made and closed
    // costs no folder sync.
    const bool dir = type_of(arg->ui4_mode) == FM_MODE_TYPE_DIR;
    if (dir && vol_fsync_dir(path.dir_fd()) != 0)
        rc = map_errno(ErrMap::kReadWrite, errno);
    else
        rc = path.stat(&st) == 0 ? new_entry(arg->pt_prnt, arg->ps_name, st, &arg->pt_new_xent) : FMR_CORE;
    if (rc == FMR_OK && !dir) node_of(arg->pt_new_xent)->name_unsynced = true;
    // A create that fails (no memory for the entry, the folder's sync
    // refused) leaves nothing behind: what was made just now, under the
    // parent's lock, is ours to remove.
    if (rc != FMR_OK) (void)vol_unlinkat(at_dir(path.dir_fd()), path.leaf(), dir ? AT_REMOVEDIR : 0);
    return rc;
}

int32_t lx_read_dir(FM_READ_DIR_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    FM_XENTRY_T *e = arg->pt_xent;
    if (e == nullptr || !(flags_of(e) & FM_XENTRY_FLAG_LOCKED)) return FMR_INVAL;
    if (!is_dir(e)) return FMR_NOT_DIR;
    DescRec *r = nullptr;
    if (desc_for_key(e, arg->t_key, &r) != FMR_OK || r->dir == nullptr) return FMR_CORE;
    if (arg->ui4_ent_cnt == 0) {
        arg->ui4_read_cnt = 0;
        return FMR_OK;
    }
    fault::wait_if_folder_stalled(dirfd(r->dir));
    while (arg->ui4_read_cnt < arg->ui4_ent_cnt) {
        errno = 0;
        struct dirent *de = readdir(r->dir);
        if (de == nullptr) return FMR_EOF;
        FM_DIR_ENTRY_T &d = arg->pt_dir_entry[arg->ui4_read_cnt];
        size_t len = std::strlen(de->d_name);
        if (len >= sizeof d.s_name) len = sizeof d.s_name - 1;
        d.ui1_len = static_cast<uint8_t>(len > 255 ? 255 : len);
        std::memcpy(d.s_name, de->d_name, len);
        d.s_name[len] = '\0';
        auto cookie = static_cast<uint64_t>(telldir(r->dir));
        d.ui8_pos = cookie;
        d.ui4_step = static_cast<uint32_t>(cookie - arg->ui8_offset);
        struct stat st;
        if (fstatat(at_dir(dirfd(r->dir)), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Deleted since the directory was read: listed as if it had gone
            // before the listing began.
            if (errno == ENOENT) {
                arg->ui8_offset = cookie;
                continue;
            }
            // Any other failure is answered for this item alone, after the
            // items filled before it (the next read comes back to it).
            if (arg->ui4_read_cnt == 0) return FMR_CORE;
            seekdir(r->dir, static_cast<long>(arg->ui8_offset));
            return FMR_OK;
        }
        fill_info(st, &d.t_file_info);
        arg->ui8_offset = cookie;
        ++arg->ui4_read_cnt;
    }
    return FMR_OK;
}

int32_t lx_seek_dir(FM_SEEK_DIR_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    if (arg->pt_xent == nullptr || !is_dir(arg->pt_xent)) return FMR_NOT_DIR;
    DescRec *r = nullptr;
    if (desc_for_key(arg->pt_xent, arg->t_key, &r) != FMR_OK || r->dir == nullptr) return FMR_CORE;
    if (arg->ui1_whence == 1) {
        arg->ui4_ent_off = 0;
        rewinddir(r->dir);
    } else if (arg->ui1_whence != 2) {
        return FMR_INVAL;
    }
    for (uint32_t i = 0; i < arg->ui4_count; ++i) {
        if (readdir(r->dir) == nullptr) break;
        ++arg->ui4_ent_off;
        arg->ui8_offset = static_cast<uint64_t>(telldir(r->dir));
    }
    return FMR_OK;
}

void drop_all(FsNode *node) {
    // The entry goes (deleted, or its node freed): what a last sync reports
    // has nobody left to hear it.
    while (node->head != nullptr) (void)desc_drop(node, node->head);
}

int32_t lx_delete(FM_DELETE_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    FM_XENTRY_T *e = arg->pt_xent;
    if (e == nullptr) return FMR_INVAL;
    if (flags_of(e) & FM_XENTRY_FLAG_MOUNT_ROOT) return FMR_OK;
    FsNode *node = node_of(e);
    if (node != nullptr) drop_all(node);
    VolPath path;
    if (path.set(nullptr, e, nullptr) != FMR_OK) return FMR_CORE;
    // Anything but a directory goes by its name: a link itself, never what
    // it points to; a FIFO, a socket or a device node of the volume.
    int rc = path.dir_fd() < 0 ? -1 : vol_unlinkat(at_dir(path.dir_fd()), path.leaf(), is_dir(e) ? AT_REMOVEDIR : 0);
    if (rc != 0) return map_errno(ErrMap::kDelete, errno);
    if (node != nullptr) {
        node->~FsNode();
        x_mem_free(node);
        e->pv_fs_node = nullptr;
    }
    // Gone from the volume only once its folder is synced: a failed sync is
    // answered (the name may come back after a cut).
    return vol_fsync_dir(path.dir_fd()) != 0 ? map_errno(ErrMap::kReadWrite, errno) : FMR_OK;
}

// Both folders of a rename reach the volume (one sync where they are one).
int sync_rename_dirs(int from_dir, int to_dir) {
    struct stat a, b;
    const bool same =
        fstat(from_dir, &a) == 0 && fstat(to_dir, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (vol_fsync_dir(to_dir) != 0) return -1;
    return same ? 0 : vol_fsync_dir(from_dir);
}

int32_t lx_rename(FM_RENAME_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    if (arg->pt_prnt_from == nullptr || arg->pt_xent == nullptr || arg->pt_prnt_to == nullptr ||
        arg->ps_name == nullptr) {
        return FMR_INVAL;
    }
    VolPath from, to;
    if (from.set(nullptr, arg->pt_xent, nullptr) != FMR_OK ||
        to.set(arg->pt_prnt_to, nullptr, arg->ps_name) != FMR_OK) {
        return FMR_CORE;
    }
    if (from.dir_fd() < 0 || to.dir_fd() < 0 ||
        vol_renameat(at_dir(from.dir_fd()), from.leaf(), at_dir(to.dir_fd()), to.leaf()) != 0) {
        return map_errno(ErrMap::kRename, errno);
    }
    // A rename is answered once a cut keeps it: a writer that answers 0
    // after putting its new file in place relies on it. A failed sync is
    // answered (which name the file keeps after a cut is not known).
    if (sync_rename_dirs(from.dir_fd(), to.dir_fd()) != 0) return map_errno(ErrMap::kReadWrite, errno);
    if (FsNode *node = node_of(arg->pt_xent); node != nullptr) node->name_unsynced = false;
    return FMR_OK;
}

// The data written through the entry's open descriptors reach the volume
// (x_fm_sync_file, and the copy before its file takes the target's name).
int32_t lx_sync(FM_XENTRY_T *e) {
    FsNode *node = node_of(e);
    if (node == nullptr) return FMR_OK;
    const int32_t rc = desc_sync(node);
    return rc == FMR_OK ? sync_new_name(e) : rc;
}

struct SeekDirEx {
    uint64_t *pui8_dst;
    uint32_t lo, hi;
};

int32_t lx_seek_dir_ex(void *pv_arg) {
    auto *a = static_cast<SeekDirEx *>(pv_arg);
    if (a == nullptr || a->pui8_dst == nullptr) return FMR_ARG;
    *a->pui8_dst = (static_cast<uint64_t>(a->hi) << 32) | a->lo;
    return FMR_OK;
}

int32_t lx_free_fs_node(void *pv_node) {
    auto *node = static_cast<FsNode *>(pv_node);
    if (node == nullptr) return FMR_OK;
    names_forgotten(node);
    if (node->vol_root) mount_gone(node->vol_serial);
    drop_all(node);
    release_mount_base(node);  // a volume's root: nothing resolves below it now
    node->~FsNode();
    x_mem_free(node);
    return FMR_OK;
}

int32_t lx_build_dir_idx_tbl(void *) { return FMR_NOT_IMPLEMENTED; }

}  // namespace
}  // namespace tvmw::fm::linuxfs

using namespace tvmw::fm::linuxfs;

extern "C" TVMW_API const FM_XENT_OPS_T t_linux_xent_ops = {
    lx_lookup,   lx_read,     lx_write,        lx_aread,      lx_awrite,      lx_lseek,        lx_close,
    lx_get_info, lx_set_info, lx_get_dir_info, lx_make_entry, nullptr,        nullptr,         lx_read_dir,
    lx_delete,   lx_rename,   lx_sync,         lx_seek_dir,   lx_seek_dir_ex, lx_free_fs_node, lx_build_dir_idx_tbl,
    nullptr,
};

namespace tvmw::fm {

bool linux_same_file(FM_XENTRY_T *a, FM_XENTRY_T *b) {
    VolPath pa, pb;
    struct stat sa, sb;
    if (pa.set(nullptr, a, nullptr) != FMR_OK || pb.set(nullptr, b, nullptr) != FMR_OK) return false;
    if (pa.stat(&sa) != 0 || pb.stat(&sb) != 0) return false;
    return sa.st_dev == sb.st_dev && answered_ino(sa) == answered_ino(sb);
}

bool linux_renumbers(const FM_XENTRY_T *root) {
    const FsNode *node = node_of(root);
    return taken_renumbering(node != nullptr && node->renumbers);
}

bool linux_tears_renames(const FM_XENTRY_T *root) {
    const FsNode *node = node_of(root);
    return taken_tearing(node != nullptr && node->tears_renames);
}

int32_t linux_hold(FM_XENTRY_T *e, FM_KEY_T key) {
    FsNode *node = node_of(e);
    if (node == nullptr) return FMR_INVAL;
    for (DescRec *r = node->head; r != nullptr; r = r->next) {
        if (r->key == key) {
            // A handle freed from outside keeps its descriptor until the
            // unmount; its value, handed out again, names this open now.
            (void)desc_drop(node, r);  // its sync failure has nobody to hear it
            break;
        }
    }
    DescRec *r = nullptr;
    return desc_for_key(e, key, &r);
}

int32_t linux_sync_by_key(FM_XENTRY_T *e, FM_KEY_T key) {
    DescRec *r = nullptr;
    if (desc_for_key(e, key, &r) != FMR_OK) return FMR_CORE;
    const int32_t rc = desc_sync(r);
    return rc == FMR_OK ? sync_new_name(e) : rc;
}

int32_t linux_get_info_by_key(FM_XENTRY_T *e, FM_KEY_T key, FM_FILE_INFO_T *info) {
    DescRec *r = nullptr;
    struct stat st;
    if (desc_for_key(e, key, &r) != FMR_OK || fstat(r->fd, &st) != 0) return FMR_CORE;
    fill_info(st, info);
    return FMR_OK;
}

int32_t linux_set_info_by_key(FM_XENTRY_T *e, FM_KEY_T key, const FM_SET_INFO_T *info) {
    if (int32_t rc = refuse_change(*info); rc != FMR_OK) return rc;
    const Change c(*info);
    if (c.none()) return FMR_OK;
    DescRec *r = nullptr;
    struct stat st;
    if (desc_for_key(e, key, &r) != FMR_OK || fstat(r->fd, &st) != 0) return FMR_CORE;
    if (!c.fits(st)) return FMR_INVAL;
    // Opened for reading alone where the volume refused writing.
    if ((c.chop || c.size) && (fcntl(r->fd, F_GETFL) & O_ACCMODE) == O_RDONLY) return FMR_ACCESS_DENY;
    return apply_change(r->fd, st, c, e);
}

}  // namespace tvmw::fm
