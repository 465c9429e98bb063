#include "wd_fifo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor_wd {
namespace {

constexpr mode_t kFifoMode = S_IRUSR | S_IWUSR;

int refuse(const struct stat &st, uid_t owner_a, uid_t owner_b) {
    if (S_ISLNK(st.st_mode)) {
        return ELOOP;
    }
    if (!S_ISFIFO(st.st_mode)) {
        return EINVAL;
    }
    if (st.st_uid != owner_a && st.st_uid != owner_b) {
        return EPERM;
    }
    return 0;
}

}  // namespace

int make_fifo(const char *path) {
    if (mkfifo(path, kFifoMode) == 0 || errno == EEXIST) {
        return 0;
    }
    return errno;
}

int open_fifo(const char *path, int access, uid_t owner_a, uid_t owner_b) {
    // The entry is judged before the open so that nothing else (a device node
    // in particular) is ever opened, and again after it so that a swap in
    // between is caught.
    struct stat before;
    if (lstat(path, &before) != 0) {
        return -1;
    }
    if (int err = refuse(before, owner_a, owner_b)) {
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
    } else if (int bad = refuse(after, owner_a, owner_b)) {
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

}  // namespace qor_wd
