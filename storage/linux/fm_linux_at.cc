// Linux back end: paths resolved inside their volume at each system call.
#include "storage/linux/fm_linux_at.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include "os/os_seams.h"
#include "platform/storage.h"
#include "storage/linux/fm_linux_desc.h"
#include "storage/linux/fm_linux_vol_seam.h"
#include "storage/fm_real_path.h"

#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
#define TVMW_HAVE_OPENAT2 1
#else
#define TVMW_HAVE_OPENAT2 0
#endif

namespace tvmw::fm::linuxfs {
namespace {

namespace seam = tvmw::os::seam;

#ifdef TVMW_TEST_SEAMS
std::atomic<void (*)(int)> g_at_dir_observer{nullptr};
#endif

constexpr uint32_t kMaxComponents = 64;  // as many as a real path has at most

// Closes a descriptor of ours without losing the errno of what failed.
void close_keep_errno(int fd) {
    const int err = errno;
    (void)close(fd);
    errno = err;
}

// The walk: every directory opened from the one before (a link is no
// directory: O_NOFOLLOW | O_DIRECTORY refuses it), the last component with
// the caller's flags. No component is "." or "..": the path's builder
// refuses them.
int walk_open(int base, const char *rel, int flags, mode_t mode) {
    int dir = base;
    const char *p = rel;
    for (const char *slash; (slash = std::strchr(p, '/')) != nullptr; p = slash + 1) {
        char comp[NAME_MAX + 1];
        const auto len = static_cast<size_t>(slash - p);
        int next = -1;
        if (len > NAME_MAX) {
            errno = ENAMETOOLONG;
        } else {
            std::memcpy(comp, p, len);
            comp[len] = '\0';
            next = openat(at_dir(dir), comp, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (dir != base) close_keep_errno(dir);
        if (next < 0) return -1;
        dir = next;
    }
    int fd = openat(at_dir(dir), p, flags, mode);
    if (dir != base) close_keep_errno(dir);
    return fd;
}

#if TVMW_HAVE_OPENAT2
// Cleared once the kernel answers that it has no openat2.
std::atomic<bool> g_have_openat2{true};

bool openat2_usable() {
    int64_t forced = 0;
    if (seam::value(seam::Value::kNoOpenat2, &forced) && forced != 0) return false;
    return g_have_openat2.load(std::memory_order_relaxed);
}
#endif

// rel below base with flags (O_NOFOLLOW and O_CLOEXEC included).
int resolve_open(int base, const char *rel, int flags, mode_t mode) {
#if TVMW_HAVE_OPENAT2
    if (openat2_usable()) {
        struct open_how how {};
        how.flags = static_cast<uint64_t>(static_cast<unsigned>(flags));
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;  // a mode without O_CREAT is refused
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        // EAGAIN: a rename elsewhere in the volume ran meanwhile; again.
        for (int tries = 0; tries < 16; ++tries) {
            long fd = syscall(SYS_openat2, at_dir(base), rel, &how, sizeof how);
            if (fd >= 0) return static_cast<int>(fd);
            if (errno == ENOSYS) {
                g_have_openat2.store(false, std::memory_order_relaxed);
                break;
            }
            if (errno != EAGAIN && errno != EINTR) return -1;
        }
    }
#endif
    return walk_open(base, rel, flags, mode);
}

// Guards the roots' descriptors while one is taken or let go of.
std::mutex g_base_mtx;

BaseFd *base_hold(BaseFd *b) {
    if (b != nullptr) b->holders.fetch_add(1);
    return b;
}

void base_drop(BaseFd *b) {
    if (b == nullptr || b->holders.fetch_sub(1) != 1) return;
    held_end(b->fd);
    (void)close(b->fd);  // the last holder: nothing resolves below it now
    b->~BaseFd();
    x_mem_free(b);
}

// The descriptor of the volume an entry lies in, held for the caller: the
// root of its tree's, when the tree is one of this back end's.
BaseFd *base_of(const FM_XENTRY_T *x) {
    {
        NamesGuard names;  // a folder above may be moved meanwhile
        for (uint32_t guard = 0; x != nullptr && x->pt_parent != nullptr && guard < FM_MAX_PATH_LEN; ++guard) {
            x = x->pt_parent;
        }
        if (x == nullptr || x->pt_parent != nullptr) return nullptr;
    }
    if (x->pt_xent_ops != &t_linux_xent_ops) return nullptr;
    std::lock_guard<std::mutex> guard(g_base_mtx);
    const FsNode *node = node_of(x);
    return node != nullptr ? base_hold(node->base) : nullptr;
}

}  // namespace

int at_dir(int fd) {
#ifdef TVMW_TEST_SEAMS
    if (auto *pf = g_at_dir_observer.load(); pf != nullptr) pf(fd);
#endif
    return fd;
}

#ifdef TVMW_TEST_SEAMS
void set_at_dir_observer(void (*pf_observe)(int fd)) { g_at_dir_observer.store(pf_observe); }
#endif

VolPath::~VolPath() {
    if (own_dir_) (void)close(dir_);
    base_drop(base_fd_);
}

int32_t VolPath::set(const FM_XENTRY_T *dir, const FM_XENTRY_T *e, const char *name) {
    const FM_XENTRY_T *x = dir != nullptr ? dir : e;
    std::string sys;
    {
        // A folder above may be renamed meanwhile (by a call that holds only
        // that folder, or by a look-up that meets it under the name another
        // program gave it): both paths are made from one picture of the
        // names, copied while the names' lock is held.
        NamesGuard names;
        int32_t rc = system_path_named(dir, e, name, &sys);
        if (rc != FMR_OK) return rc;
        // The names from the tree's root down (each checked above).
        const char *comps[kMaxComponents];
        uint32_t n = 0;
        if (name != nullptr && name[0] != '\0') comps[n++] = name;
        for (const FM_XENTRY_T *c = x; c != nullptr && c->pt_parent != nullptr && n < kMaxComponents;
             c = c->pt_parent) {
            comps[n++] = c->ps_name;
        }
        rel_.clear();
        for (uint32_t i = n; i-- > 0;) {
            if (!rel_.empty()) rel_ += '/';
            if (i == 0) leaf_at_ = rel_.size();
            rel_ += comps[i];
        }
    }
    leaf_ = rel_.empty() ? "." : rel_.c_str() + leaf_at_;
    real_ = tvmw::platform::storage_real_path(sys);
    if (real_.empty()) return FMR_INVAL;
    base_drop(base_fd_);
    base_fd_ = base_of(x);
    if (base_fd_ == nullptr) return FMR_CORE;
    base_ = base_fd_->fd;
    return FMR_OK;
}

int VolPath::open(int flags, mode_t mode) {
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (dir_ >= 0 || rel_.empty()) return openat(at_dir(dir_fd()), leaf_, flags, mode);
    return resolve_open(base_, rel_.c_str(), flags, mode);
}

int VolPath::dir_fd() {
    if (dir_ >= 0) return dir_;
    if (leaf_at_ == 0) {
        dir_ = base_;  // the last component lies in the volume's root
        return dir_;
    }
    rel_[leaf_at_ - 1] = '\0';  // the path up to the last component, for this call
    dir_ = resolve_open(base_, rel_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    rel_[leaf_at_ - 1] = '/';
    own_dir_ = dir_ >= 0;
    return dir_;
}

int VolPath::stat(struct stat *st) {
    int d = dir_fd();
    if (d < 0) return -1;
    return fstatat(at_dir(d), leaf_, st, AT_SYMLINK_NOFOLLOW);
}

BaseFd *open_mount_base(const FM_XENTRY_T *mp, const std::string &mp_real) {
    const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = -1;
    if (mp != nullptr && mp->pt_xent_ops == &t_linux_xent_ops) {
        // A mount point inside another volume is reached as its content is.
        VolPath vp;
        if (vp.set(nullptr, mp, nullptr) != FMR_OK) {
            errno = EINVAL;
            return nullptr;
        }
        fd = vp.open(flags);
    } else {
        fd = ::open(mp_real.c_str(), flags);  // the set's own file system
    }
    if (fd < 0) return nullptr;
    void *mem = x_mem_alloc(sizeof(BaseFd));
    if (mem == nullptr) {
        close_keep_errno(fd);
        errno = ENOMEM;
        return nullptr;
    }
    auto *b = new (mem) BaseFd();
    b->fd = fd;
    held_begin(fd);  // a volume's root stays open, and keeps its number
    return b;
}

void release_mount_base(FsNode *root_node) {
    if (root_node == nullptr) return;
    BaseFd *b;
    {
        std::lock_guard<std::mutex> guard(g_base_mtx);
        b = root_node->base;
        root_node->base = nullptr;
    }
    base_drop(b);
}

}  // namespace tvmw::fm::linuxfs
