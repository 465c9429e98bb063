// Linux back end: the test builds' renumbering of closed files and folders,
// and their volumes without block allocation.
#include "storage/fm_linux_vol_seam.h"

#ifdef TVMW_TEST_SEAMS

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "util/never_destroyed.h"

namespace tvmw::fm::linuxfs {
namespace {

// A file or folder whose number is fixed: held open, or looked at while held
// and not renumbered since (the kernel keeps it cached until then).
struct Pin {
    uint32_t epoch = 0;
    uint32_t holders = 0;
};

using Key = std::pair<dev_t, ino_t>;

struct Numbers {
    std::mutex mtx;
    uint32_t epoch = 0;  // renumberings so far
    std::map<Key, Pin> pins;
};

// Never destroyed: a close may come at the process's exit.
Numbers &numbers() {
    static util::NeverDestroyed<Numbers> n;
    return *n;
}

std::atomic<bool> g_no_fallocate{false};

}  // namespace

int allocate(int fd, uint64_t size) {
    if (g_no_fallocate.load()) return EOPNOTSUPP;
    return fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

uint64_t answered_ino(const struct stat &st) {
    Numbers &n = numbers();
    uint32_t epoch;
    {
        std::lock_guard<std::mutex> guard(n.mtx);
        auto it = n.pins.find(Key{st.st_dev, st.st_ino});
        epoch = it != n.pins.end() ? it->second.epoch : n.epoch;
    }
    // An odd factor gives every epoch another number, in the 32 bits the
    // file manager's record keeps too.
    return static_cast<uint64_t>(st.st_ino) + static_cast<uint64_t>(epoch) * 0x9E3779B97F4A7C15ull;
}

void held_begin(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return;
    Numbers &n = numbers();
    std::lock_guard<std::mutex> guard(n.mtx);
    auto [it, made] = n.pins.try_emplace(Key{st.st_dev, st.st_ino});
    if (made) it->second.epoch = n.epoch;
    ++it->second.holders;
}

void held_end(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return;
    Numbers &n = numbers();
    std::lock_guard<std::mutex> guard(n.mtx);
    auto it = n.pins.find(Key{st.st_dev, st.st_ino});
    if (it != n.pins.end() && it->second.holders > 0) --it->second.holders;
}

}  // namespace tvmw::fm::linuxfs

namespace tvmw::fm {

void linux_renumber_closed() {
    linuxfs::Numbers &n = linuxfs::numbers();
    std::lock_guard<std::mutex> guard(n.mtx);
    ++n.epoch;
    for (auto it = n.pins.begin(); it != n.pins.end();) it = it->second.holders == 0 ? n.pins.erase(it) : std::next(it);
}

void linux_set_no_fallocate(bool b_none) { linuxfs::g_no_fallocate.store(b_none); }

}  // namespace tvmw::fm

#endif  // TVMW_TEST_SEAMS
