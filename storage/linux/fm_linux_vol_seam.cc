// Linux back end: the test builds' renumbering of closed files and folders,
// and their volumes without block allocation.
#include "storage/linux/fm_linux_vol_seam.h"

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
    uint32_t epoch = 0;   // renumberings so far
    bool always = false;  // a renumbering before every look at a file nobody holds
    std::map<Key, Pin> pins;
    // What each held descriptor pinned: its end lets go of that, whatever
    // the file answers by then (a FUSE driver that ended answers nothing).
    std::map<int, Key> held;
};

// Never destroyed: a close may come at the process's exit.
Numbers &numbers() {
    static util::NeverDestroyed<Numbers> n;
    return *n;
}

std::atomic<bool> g_no_fallocate{false};
std::atomic<bool> g_model_renumbering{false};
std::atomic<bool> g_model_tearing{false};

}  // namespace

int allocate(int fd, uint64_t size) {
    if (g_no_fallocate.load()) return EOPNOTSUPP;
    return fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

bool taken_renumbering(bool real) { return real || g_model_renumbering.load(); }

bool taken_tearing(bool real) { return real || g_model_tearing.load(); }

uint64_t answered_ino(const struct stat &st) {
    Numbers &n = numbers();
    uint32_t epoch;
    {
        std::lock_guard<std::mutex> guard(n.mtx);
        auto it = n.pins.find(Key{st.st_dev, st.st_ino});
        if (n.always && (it == n.pins.end() || it->second.holders == 0)) {
            if (it != n.pins.end()) n.pins.erase(it);
            epoch = ++n.epoch;
        } else {
            epoch = it != n.pins.end() ? it->second.epoch : n.epoch;
        }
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
    const Key key{st.st_dev, st.st_ino};
    auto [it, made] = n.pins.try_emplace(key);
    if (made) it->second.epoch = n.epoch;
    ++it->second.holders;
    n.held[fd] = key;
}

void held_end(int fd) {
    Numbers &n = numbers();
    std::lock_guard<std::mutex> guard(n.mtx);
    const auto h = n.held.find(fd);
    if (h == n.held.end()) return;
    auto it = n.pins.find(h->second);
    if (it != n.pins.end() && it->second.holders > 0) --it->second.holders;
    n.held.erase(h);
}

}  // namespace tvmw::fm::linuxfs

namespace tvmw::fm {

void linux_renumber_closed() {
    linuxfs::Numbers &n = linuxfs::numbers();
    std::lock_guard<std::mutex> guard(n.mtx);
    ++n.epoch;
    for (auto it = n.pins.begin(); it != n.pins.end();) it = it->second.holders == 0 ? n.pins.erase(it) : std::next(it);
}

void linux_renumber_always(bool b_always) {
    linuxfs::Numbers &n = linuxfs::numbers();
    std::lock_guard<std::mutex> guard(n.mtx);
    n.always = b_always;
}

void linux_model_renumbering(bool b_on) { linuxfs::g_model_renumbering.store(b_on); }

void linux_model_tearing(bool b_on) { linuxfs::g_model_tearing.store(b_on); }

void linux_set_no_fallocate(bool b_none) { linuxfs::g_no_fallocate.store(b_none); }

}  // namespace tvmw::fm

#endif  // TVMW_TEST_SEAMS
