#include "thread_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qor_wd {
namespace {

// Where the kernel's process table is read. A test build of the daemon may
// be pointed at a stand-in (QOR_WD_PROC_ROOT) to show what the kernel
// cannot be made to do on demand, such as a dead thread's id handed out
// again.
const char *proc_root() {
#ifdef QOR_WD_PROC_FROM_ENV
    const char *root = std::getenv("QOR_WD_PROC_ROOT");
    if (root != nullptr && root[0] != '\0') {
        return root;
    }
#endif
    return "/proc";
}

enum class Stat { kRead, kGone, kUnknown };

// The thread's stat line, "tid (comm) S ...", into line.
Stat read_stat(std::int32_t pid, std::int32_t tid, char *line, std::size_t size) {
    char path[320];
    const int len = std::snprintf(path, sizeof path, "%s/%d/task/%d/stat", proc_root(), static_cast<int>(pid),
                                  static_cast<int>(tid));
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) {
        return Stat::kUnknown;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing entry means gone; a shortage of descriptors or memory
        // must not restart the set.
        return errno == ENOENT || errno == ESRCH || errno == ENOTDIR ? Stat::kGone : Stat::kUnknown;
    }
    ssize_t got = read(fd, line, size - 1);
    int read_error = errno;
    close(fd);
    if (got <= 0) {
        return got == 0 || read_error == ESRCH ? Stat::kGone : Stat::kUnknown;
    }
    line[got] = '\0';
    return Stat::kRead;
}

// The fields after comm: comm may hold ')' and blanks, the state follows
// the last ')'. nullptr when the line has no such end.
const char *after_comm(const char *line) {
    const char *paren = std::strrchr(line, ')');
    return paren != nullptr && paren[1] == ' ' ? paren + 2 : nullptr;
}

// Field 22, the start time, from the fields after comm (field 3 on); 0
// when the line ends before it.
std::uint64_t start_field(const char *fields) {
    const char *p = fields;
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (p == nullptr) {
            return 0;
        }
        ++p;
    }
    char *end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 10);
    return end != p ? static_cast<std::uint64_t>(v) : 0;
}

// Room for a whole stat line: comm is at most 15 characters and the 20
// numbers up to the start time at most 20 digits each.
constexpr std::size_t kLine = 512;

}  // namespace

std::uint64_t thread_start(std::int32_t pid, std::int32_t tid) {
    char line[kLine];
    if (read_stat(pid, tid, line, sizeof line) != Stat::kRead) {
        return 0;
    }
    const char *fields = after_comm(line);
    return fields != nullptr ? start_field(fields) : 0;
}

bool thread_gone(std::int32_t pid, std::int32_t tid, std::uint64_t ui8_start) {
    char line[kLine];
    const Stat s = read_stat(pid, tid, line, sizeof line);
    if (s != Stat::kRead) {
        return s == Stat::kGone;
    }
    const char *fields = after_comm(line);
    if (fields == nullptr) {
        return false;
    }
    const char state = fields[0];
    if (state == 'Z' || state == 'X' || state == 'x') {
        return true;
    }
    // Another thread under the same id: the kernel handed the dead one's
    // id out again.
    const std::uint64_t now = start_field(fields);
    return ui8_start != 0 && now != 0 && now != ui8_start;
}

}  // namespace qor_wd
