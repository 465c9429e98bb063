#include "thread_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qor_wd {

bool thread_gone(std::int32_t pid, std::int32_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", static_cast<int>(pid), static_cast<int>(tid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing entry means gone; a shortage of descriptors or memory
        // must not restart the set.
        return errno == ENOENT || errno == ESRCH || errno == ENOTDIR;
    }
    // "tid (comm) S ...": comm may hold ')' and blanks, the state follows the
    // last ')'. comm is at most 15 characters, so the state is well within.
    char line[256];
    ssize_t got = read(fd, line, sizeof line - 1);
    int read_error = errno;
    close(fd);
    if (got <= 0) {
        return got == 0 || read_error == ESRCH;
    }
    line[got] = '\0';
    const char *paren = std::strrchr(line, ')');
    if (paren == nullptr || paren[1] != ' ') {
        return false;
    }
    const char state = paren[2];
    return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace qor_wd
