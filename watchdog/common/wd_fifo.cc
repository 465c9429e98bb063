#include "wd_fifo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor_wd {
namespace {

constexpr mode_t kFifoMode = S_IRUSR | S_IWUSR;

// Nobody but the owner (and root) can have opened it.
bool private_to_owner(const struct stat &st) { return (st.st_mode & (S_IRWXG | S_IRWXO)) == 0; }

int refuse(const struct stat &st, uid_t owner_a, uid_t owner_b, bool private_only) {
    if (S_ISLNK(st.st_mode)) {
        return ELOOP;
    }
    if (!S_ISFIFO(st.st_mode)) {
        return EINVAL;
    }
    if (st.st_uid != owner_a && st.st_uid != owner_b) {
        return EPERM;
    }
    if (private_only && !private_to_owner(st)) {
        return EACCES;
    }
    return 0;
}

// open_fifo; with private_only, also a pipe open to group or others is
// refused (EACCES) instead of narrowed.
int open_checked(const char *path, int access, uid_t owner_a, uid_t owner_b, bool private_only) {
    // The entry is judged before the open so that nothing else (a device node
    // in particular) is ever opened, and again after it so that a swap in
    // between is caught.
    struct stat before;
    if (lstat(path, &before) != 0) {
        return -1;
    }
    if (int err = refuse(before, owner_a, owner_b, private_only)) {
        errno = err;
        return -1;
    }
    int fd = open(path, access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat after;
    int err = 0;
    if (fstat(fd, &after) != 0) {
        err = errno;
    } else if (after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
        err = ESTALE;
    } else if (int bad = refuse(after, owner_a, owner_b, private_only)) {
        err = bad;
    } else if ((after.st_mode & 07777) != kFifoMode && fchmod(fd, kFifoMode) != 0) {
        err = errno;
    }
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace

int make_fifo(const char *path) {
    if (mkfifo(path, kFifoMode) == 0 || errno == EEXIST) {
        return 0;
    }
    return errno;
}

int open_fifo(const char *path, int access, uid_t owner_a, uid_t owner_b) {
    return open_checked(path, access, owner_a, owner_b, false);
}

int claim_fifo(const char *path) {
    const uid_t me = geteuid();
    // Another process may put a pipe back between the removal and the open:
    // a few rounds, then the caller's own retry.
    constexpr int kRounds = 3;
    for (int round = 0;; ++round) {
        struct stat st;
        if (lstat(path, &st) == 0 && S_ISFIFO(st.st_mode) && (st.st_uid != me || !private_to_owner(st)) &&
            unlink(path) != 0 && errno != ENOENT) {
            return -1;
        }
        if (int err = make_fifo(path)) {
            errno = err;
            return -1;
        }
        int fd = open_checked(path, O_RDWR, me, me, true);
        if (fd >= 0 || (errno != EPERM && errno != EACCES) || round + 1 == kRounds) {
            return fd;
        }
    }
}

}  // namespace qor_wd
