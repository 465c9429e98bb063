// Linux back end: descriptor bookkeeping, mounted paths, error maps.
#include "storage/linux/fm_linux_desc.h"

#include <aio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <vector>

#include "os/os_seams.h"
#include "storage/linux/fm_linux_at.h"
#include "storage/linux/fm_linux_fault.h"
#include "storage/linux/fm_linux_vol_seam.h"
#include "util/never_destroyed.h"

namespace tvmw::fm::linuxfs {
namespace {

namespace seam = tvmw::os::seam;

std::mutex g_mp_list_mtx;
MountedPath *g_mp_head = nullptr;

struct ErrPair {
    int err;
    int32_t code;
};

struct ErrTable {
    int lo, hi;
    const ErrPair *pairs;
    size_t n;
};

// A volume without room answers every call that writes alike: a full
// volume (ENOSPC), a user's quota (EDQUOT), a file past the volume's
// largest (EFBIG: FAT's 4 GiB).
constexpr ErrPair kRw[] = {
    {EIO, FMR_DEVICE_ERROR}, {EFAULT, FMR_EOF}, {EFBIG, FMR_NO_SPACE}, {ENOSPC, FMR_NO_SPACE}, {EDQUOT, FMR_NO_SPACE}};
constexpr ErrPair kDel[] = {{EPERM, FMR_PERM_DENY},        {ENOENT, FMR_NO_ENTRY},
                            {EACCES, FMR_ACCESS_DENY},     {EBUSY, FMR_BUSY},
                            {ENOTDIR, FMR_NOT_DIR},        {ENAMETOOLONG, FMR_NAME_TOO_LONG},
                            {ENOTEMPTY, FMR_DIR_NOT_EMPTY}};
// A new name needs room in its folder (a FAT folder grows by a cluster).
constexpr ErrPair kRen[] = {{EBUSY, FMR_BUSY},      {EEXIST, FMR_DIR_NOT_EMPTY}, {EXDEV, FMR_CROSS_FS},
                            {ENOTDIR, FMR_NOT_DIR}, {EISDIR, FMR_ARG},           {ENOTEMPTY, FMR_DIR_NOT_EMPTY},
                            {ENOSPC, FMR_NO_SPACE}, {EDQUOT, FMR_NO_SPACE}};
constexpr ErrPair kMake[] = {{ENOENT, FMR_NO_ENTRY}, {EEXIST, FMR_EXIST},    {ENOTDIR, FMR_NOT_DIR},
                             {ENOSPC, FMR_NO_SPACE}, {EDQUOT, FMR_NO_SPACE}, {ENAMETOOLONG, FMR_NAME_TOO_LONG}};
constexpr ErrPair kNode[] = {{EEXIST, FMR_EXIST}, {ENAMETOOLONG, FMR_NAME_TOO_LONG}};
constexpr ErrPair kMnt[] = {{ENOENT, FMR_NO_ENTRY},
                            {EBUSY, FMR_BUSY},
                            {ENOTDIR, FMR_NOT_DIR},
                            {EINVAL, FMR_INVAL},
                            {ENAMETOOLONG, FMR_NAME_TOO_LONG}};

constexpr ErrTable kTables[] = {
    {5, EDQUOT, kRw, std::size(kRw)},     {1, 39, kDel, std::size(kDel)},    {16, EDQUOT, kRen, std::size(kRen)},
    {2, EDQUOT, kMake, std::size(kMake)}, {17, 36, kNode, std::size(kNode)}, {2, 36, kMnt, std::size(kMnt)},
};

// Transfers still running on the record are cancelled or waited for: the
// descriptor stays valid until the last one has completed.
void wait_aio(DescRec *r) {
    if (!r->is_file || r->fd < 0) return;
    {
        // The descriptor is the record's own, and every transfer on it is
        // counted before it is handed to the system: none counted, none to
        // cancel (the caller holds the entry, so none starts meanwhile).
        std::lock_guard<std::mutex> lock(aio_mutex());
        if (r->aio_inflight == 0) return;
    }
    (void)aio_cancel(r->fd, nullptr);  // what has not started never starts
    std::unique_lock<std::mutex> lock(aio_mutex());
    aio_cv().wait(lock, [r] { return r->aio_inflight == 0; });
}

// Closes the record's descriptor. A file's data reach the volume first: a
// failed sync or close means they may not have, and is answered (mapped as
// a write failure), the descriptor being gone all the same. A descriptor
// that was only read from has nothing of its own to sync (what other
// descriptors wrote is synced at their close), so its close skips the
// sync: a reader opening a file chunk by chunk pays no flush per chunk.
// Called without the list's lock, by the record's only user (its entry's
// lock and a hold, or an unmount's hold).
int32_t close_desc(DescRec *r) {
    int32_t rc = FMR_OK;
    if (r->fd >= 0) held_end(r->fd);
    if (r->is_file && r->fd >= 0) {
        wait_aio(r);
        int err = 0;
        if (r->written) err = sync_errno(r->fd);
        if (close(r->fd) != 0 && err == 0) err = errno;
        r->fd = -1;
        if (err != 0) rc = map_errno(ErrMap::kReadWrite, err);
    }
    if (r->dir != nullptr) {
        (void)closedir(r->dir);  // closes its descriptor too; nothing was written through it
        r->dir = nullptr;
        r->fd = -1;
    }
    return rc;
}

std::condition_variable &hold_cv() {
    static util::NeverDestroyed<std::condition_variable> cv;
    return *cv;
}

// A hold on the record's open descriptor, for a call into the volume made
// without the list's lock: false when it is closed, or an unmount closes it.
bool hold(DescRec *r) {
    std::lock_guard<std::mutex> guard(g_mp_list_mtx);
    if (r->fd < 0 || r->close_asked) return false;
    ++r->holds;
    return true;
}

// Lets go of a hold. The last holder of a record an unmount found held
// closes it (the volume goes: nobody is left to hear a failed sync).
void let_go(DescRec *r) {
    {
        std::lock_guard<std::mutex> guard(g_mp_list_mtx);
        if (r->holds != 1 || !r->close_asked) {
            --r->holds;
            hold_cv().notify_all();
            return;
        }
    }
    (void)close_desc(r);
    std::lock_guard<std::mutex> guard(g_mp_list_mtx);
    r->close_asked = false;
    --r->holds;
    hold_cv().notify_all();
}

}  // namespace

int sync_errno(int fd) {
    if (tvmw::os::seam::fails(tvmw::os::seam::Fail::kFileSync)) return EIO;
    return vol_fsync(fd) != 0 ? errno : 0;
}

namespace {

void mp_unlink(MountedPath *mp, DescRec *r) {
    if (r->mp_prev != nullptr) {
        r->mp_prev->mp_next = r->mp_next;
    } else {
        mp->head = r->mp_next;
    }
    if (r->mp_next != nullptr) r->mp_next->mp_prev = r->mp_prev;
    r->mp_prev = r->mp_next = nullptr;
    r->mp = nullptr;
}

// The mounted path whose volume holds path: the mount point itself (a
// handle on the volume's root folder, which would keep the volume busy at
// its unmount), or the longest mount point it lies below (a prefix followed
// by '/', so that "/mnt/usb/sda1" does not catch "/mnt/usb/sda10", and a
// volume mounted inside another keeps its own files).
MountedPath *mp_for(const std::string &path) {
    MountedPath *found = nullptr;
    for (MountedPath *mp = g_mp_head; mp != nullptr; mp = mp->next) {
        const size_t n = mp->path.size();
        if (path.size() < n || path.compare(0, n, mp->path) != 0 || (path.size() > n && path[n] != '/')) continue;
        if (found == nullptr || n > found->path.size()) found = mp;
    }
    return found;
}

}  // namespace

// Neither is destroyed: at the process's exit a close or an unmount may
// still wait for a transfer, and destroying a condition variable waits for
// its waiters, so the exit would never end.
std::mutex &aio_mutex() {
    static util::NeverDestroyed<std::mutex> m;
    return *m;
}

std::condition_variable &aio_cv() {
    static util::NeverDestroyed<std::condition_variable> cv;
    return *cv;
}

namespace {

std::mutex &forgotten_mtx() {
    static std::mutex m;
    return m;
}
// The mounts with forgotten names (a handful at most: one per mounted volume).
std::vector<uint64_t> &forgotten() {
    static std::vector<uint64_t> v;
    return v;
}
// Set where the list had no room: every mount then counts as one.
std::atomic<bool> g_all_forgotten{false};

}  // namespace

uint64_t next_vol_serial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

void names_forgotten(const FsNode *node) {
    if (node == nullptr || !node->name_unsynced) return;
    std::lock_guard<std::mutex> lock(forgotten_mtx());
    std::vector<uint64_t> &v = forgotten();
    if (std::find(v.begin(), v.end(), node->vol_serial) != v.end()) return;
    try {
        v.push_back(node->vol_serial);
    } catch (const std::bad_alloc &) {
        g_all_forgotten.store(true);  // no room to say which: all of them
    }
}

bool names_forgotten_on(uint64_t vol_serial) {
    if (g_all_forgotten.load()) return true;
    std::lock_guard<std::mutex> lock(forgotten_mtx());
    const std::vector<uint64_t> &v = forgotten();
    return std::find(v.begin(), v.end(), vol_serial) != v.end();
}

void mount_gone(uint64_t vol_serial) {
    std::lock_guard<std::mutex> lock(forgotten_mtx());
    std::vector<uint64_t> &v = forgotten();
    v.erase(std::remove(v.begin(), v.end(), vol_serial), v.end());
}

FsNode *node_of(const FM_XENTRY_T *e) { return static_cast<FsNode *>(e != nullptr ? e->pv_fs_node : nullptr); }

FsNode *new_node(uint64_t size) {
    void *mem = x_mem_alloc(sizeof(FsNode));
    if (mem == nullptr) return nullptr;
    auto *n = new (mem) FsNode();
    n->size = size;
    return n;
}

int32_t map_errno(ErrMap map, int err) {
    const ErrTable &t = kTables[static_cast<int>(map)];
    if (err < t.lo || err > t.hi) return FMR_CORE;
    for (size_t i = 0; i < t.n; ++i) {
        if (t.pairs[i].err == err) return t.pairs[i].code;
    }
    return FMR_CORE;
}

int32_t desc_for_key(FM_XENTRY_T *e, FM_KEY_T key, DescRec **out) {
    if (e == nullptr || key == 0 || out == nullptr) return FMR_ARG;
    FsNode *node = node_of(e);
    if (node == nullptr) return FMR_INVAL;
    for (DescRec *r = node->head; r != nullptr; r = r->next) {
        if (r->key == key) {
            if (r->fd < 0) return FMR_CORE;  // closed by an unmount
            *out = r;
            return FMR_OK;
        }
    }
    VolPath path;
    if (path.set(nullptr, e, nullptr) != FMR_OK) return FMR_CORE;
    void *mem = x_mem_alloc(sizeof(DescRec));
    if (mem == nullptr) return FMR_CORE;
    auto *r = new (mem) DescRec();
    r->key = key;
    struct stat st;
    if (is_file(e)) {
        // A link in the volume's place is never followed.
        int fd = path.open(O_RDWR);
        if (fd < 0 && (errno == EROFS || errno == EACCES)) fd = path.open(O_RDONLY);
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Gone from its path since the look-up (another call or program
            // renamed a folder above meanwhile): no entry there now.
            const bool gone = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
            if (fd >= 0) (void)close(fd);
            x_mem_free(r);
            return gone ? FMR_NO_ENTRY : FMR_CORE;
        }
        r->fd = fd;
        r->is_file = true;
        node->size = static_cast<uint64_t>(st.st_size);
    } else if (is_dir(e)) {
        int fd = path.open(O_RDONLY | O_DIRECTORY);
        DIR *d = fd >= 0 && fstat(fd, &st) == 0 ? fdopendir(fd) : nullptr;
        if (d == nullptr) {
            if (fd >= 0) (void)close(fd);
            x_mem_free(r);
            return FMR_CORE;
        }
        r->dir = d;
        r->fd = fd;
    } else {
        x_mem_free(r);
        return FMR_CORE;
    }
    // The entry holds one file: where another program put another file
    // under its name since the entry's first descriptor, the name is not
    // the entry's any more (its next look-up finds the new file's).
    if (!held_identity_fits(node, st)) {
        (void)close_desc(r);  // nothing written through it
        r->~DescRec();
        x_mem_free(r);
        return FMR_BUSY;
    }
    r->prev = node->tail;
    if (node->tail != nullptr) {
        node->tail->next = r;
    } else {
        node->head = r;
    }
    node->tail = r;
    held_list(node, e, st);
    held_begin(r->fd);
    std::lock_guard<std::mutex> guard(g_mp_list_mtx);
    if (MountedPath *mp = mp_for(path.real()); mp != nullptr) {
        r->mp = mp;
        r->mp_next = mp->head;
        if (mp->head != nullptr) mp->head->mp_prev = r;
        mp->head = r;
    }
    *out = r;
    return FMR_OK;
}

namespace {

// Syncs one held record's file. Synced, its close has nothing of its own
// to sync unless written again (a transfer still running may write after
// the sync).
int32_t sync_held(DescRec *r) {
    if (int err = sync_errno(r->fd); err != 0) return map_errno(ErrMap::kReadWrite, err);
    std::lock_guard<std::mutex> aio(aio_mutex());
    if (r->aio_inflight == 0) r->written = false;
    return FMR_OK;
}

}  // namespace

int32_t desc_sync(FsNode *node) {
    for (DescRec *r = node->head; r != nullptr; r = r->next) {
        if (!r->is_file || !r->written || !hold(r)) continue;
        const int32_t rc = sync_held(r);
        let_go(r);
        if (rc != FMR_OK) return rc;
    }
    return FMR_OK;
}

// A handle's sync reaches the file whichever descriptor wrote it: its own
// descriptor is synced even when only others wrote.
int32_t desc_sync(DescRec *r) {
    if (!r->is_file || !hold(r)) return FMR_OK;  // a folder's handle writes nothing; a closed one has nothing
    const int32_t rc = sync_held(r);
    let_go(r);
    return rc;
}

int32_t desc_drop(FsNode *node, DescRec *r) {
    if (r->prev != nullptr) {
        r->prev->next = r->next;
    } else {
        node->head = r->next;
    }
    if (r->next != nullptr) {
        r->next->prev = r->prev;
    } else {
        node->tail = r->prev;
    }
    if (node->head == nullptr) held_unlist(node);
    wait_aio(r);  // no new transfer starts: the caller holds the entry
    {
        // Off the volume's list, and nobody else's once an unmount closing
        // it has let go (it may have closed it: then it is found closed).
        std::unique_lock<std::mutex> lock(g_mp_list_mtx);
        if (r->mp != nullptr) mp_unlink(r->mp, r);
        hold_cv().wait(lock, [r] { return r->holds == 0; });
    }
    const int32_t rc = close_desc(r);
    r->~DescRec();
    x_mem_free(r);
    return rc;
}

MountedPath *mounted_path_add(const std::string &path) {
    void *mem = x_mem_alloc(sizeof(MountedPath));
    if (mem == nullptr) return nullptr;
    auto *mp = new (mem) MountedPath();
    mp->path = path;
    std::lock_guard<std::mutex> guard(g_mp_list_mtx);
    mp->next = g_mp_head;
    g_mp_head = mp;
    return mp;
}

void mounted_path_remove(const std::string &path) {
    std::unique_lock<std::mutex> guard(g_mp_list_mtx);
    MountedPath *found = nullptr;
    for (MountedPath **pp = &g_mp_head; *pp != nullptr; pp = &(*pp)->next) {
        if ((*pp)->path == path) {
            found = *pp;
            *pp = found->next;
            break;
        }
    }
    if (found == nullptr) return;
    // Each record is held while it is closed, after the lock: a close may
    // wait for the volume. One held by a call into the volume is closed by
    // that call as it lets go.
    DescRec *closing = nullptr;
    while (found->head != nullptr) {
        DescRec *r = found->head;
        mp_unlink(found, r);
        if (r->fd < 0) continue;
        if (r->holds > 0) {
            r->close_asked = true;
            continue;
        }
        ++r->holds;
        r->closing_next = closing;
        closing = r;
    }
    found->~MountedPath();
    x_mem_free(found);
    guard.unlock();
    while (closing != nullptr) {
        DescRec *r = closing;
        closing = r->closing_next;
        // The volume goes: no caller is left to hear a failed sync. The
        // entry's list keeps the record, closed.
        (void)close_desc(r);
        std::lock_guard<std::mutex> relock(g_mp_list_mtx);
        r->closing_next = nullptr;
        --r->holds;
        hold_cv().notify_all();
    }
}

}  // namespace tvmw::fm::linuxfs
