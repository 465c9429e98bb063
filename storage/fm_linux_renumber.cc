// The renumbering seam of the Linux back end (see fm_linux_renumber.h).
#include "storage/fm_linux_renumber.h"

#ifdef TVMW_TEST_SEAMS

#include <map>
#include <mutex>
#include <utility>

#include "util/never_destroyed.h"

namespace tvmw::fm::linuxfs::renumber {
namespace {

struct Known {
    uint32_t ui4_number;
    // Descriptors counted as open on the file; while above zero, renumber() leaves the number
    // alone.
    uint32_t ui4_holds;
};

struct State {
    std::mutex m;
    bool b_on = false, b_always = false;
    // Numbers far from what tmpfs and ext4 give, so that a volume's own
    // number is never taken for a handed-out one.
    uint32_t ui4_next = 0x40000000u;
    std::map<std::pair<dev_t, ino_t>, Known> known;
};

State &st() {
    static util::NeverDestroyed<State> s;
    return *s;
}

}  // namespace

uint32_t number(dev_t dev, ino_t ino) {
    State &s = st();
    std::lock_guard<std::mutex> g(s.m);
    // Only the low 32 bits are kept: inode 0x100000005 is answered as 5.
    if (!s.b_on) return static_cast<uint32_t>(ino);
    auto it = s.known.find({dev, ino});
    if (it != s.known.end()) return it->second.ui4_number;
    const uint32_t n = s.ui4_next++;
    // Left unrecorded in "always" mode, so two looks at an unheld file give, say, 0x40000000 and
    // then 0x40000001.
    if (!s.b_always) s.known[{dev, ino}] = Known{n, 0};
    return n;
}

void hold(dev_t dev, ino_t ino) {
    State &s = st();
    std::lock_guard<std::mutex> g(s.m);
    if (!s.b_on) return;
    auto it = s.known.find({dev, ino});
    // A file with no recorded number gets one here, which number() then repeats until the entry
    // goes.
    if (it == s.known.end()) it = s.known.emplace(std::make_pair(dev, ino), Known{s.ui4_next++, 0}).first;
    ++it->second.ui4_holds;
}

void release(dev_t dev, ino_t ino) {
    State &s = st();
    std::lock_guard<std::mutex> g(s.m);
    auto it = s.known.find({dev, ino});
    // A file opened while the seam was off may have no entry; the zero check keeps the unsigned
    // count from wrapping.
    if (it == s.known.end() || it->second.ui4_holds == 0) return;
    if (--it->second.ui4_holds == 0 && s.b_always) s.known.erase(it);
}

void set(bool b_on, bool b_always) {
    State &s = st();
    std::lock_guard<std::mutex> g(s.m);
    s.b_on = b_on;
    s.b_always = b_on && b_always;
    // ui4_next is not set back, so numbering goes on from there when turned on again.
    if (!b_on) s.known.clear();
}

void renumber() {
    State &s = st();
    std::lock_guard<std::mutex> g(s.m);
    // Erasing is enough: the next number() or hold() finds nothing and takes a fresh number.
    for (auto it = s.known.begin(); it != s.known.end();) it = it->second.ui4_holds == 0 ? s.known.erase(it) : ++it;
}

}  // namespace tvmw::fm::linuxfs::renumber

#endif  // TVMW_TEST_SEAMS
