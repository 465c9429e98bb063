// The planned faults of fm_linux_fault.h; nothing of this in the shipped
// library.
#include "storage/linux/fm_linux_fault.h"

#ifdef TVMW_TEST_SEAMS

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "util/never_destroyed.h"

namespace tvmw::fm::fault {
namespace {

struct State {
    std::mutex m;
    Plan plan;
    uint32_t calls[static_cast<size_t>(Kind::kCount)] = {};
    uint32_t steps = 0;
    uint32_t reads = 0;
    bool fired = false;
    Kind fired_kind = Kind::kCount;
    uint32_t failed_kinds = 0;
    // The kind of each counted call, in order (the first kMaxKinds).
    std::vector<Kind> step_kinds;
    // What a cut that drops the unsynced keeps of the plan's folder: its
    // names as of its last sync, each file's bytes as of its last sync.
    dev_t dir_dev = 0;
    ino_t dir_ino = 0;
    std::map<std::string, ino_t> durable_names;
    std::map<ino_t, std::string> durable_bytes;
    // The writes since each file's last sync, in order (the cut that loses
    // one of them).
    struct Write {
        ino_t ino;
        off_t off;
        std::string data;
    };
    std::vector<Write> unsynced_writes;
    // The files of the picture above, held (O_PATH) while the plan runs:
    // the picture knows a file by its number, and the FUSE FAT and exFAT
    // drivers number a file anew once the kernel forgets it, which another
    // program's eviction does at any moment (a store synced under its new
    // number was restored to its bytes under the old one: "answered new,
    // found old"). A file the kernel holds keeps its number.
    std::vector<int> pins;
};

// The whole content of a file (read through a descriptor of its own).
std::string file_bytes(int fd) {
    std::string out;
    const int rfd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (rfd < 0) return out;
    char b[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(rfd, b, sizeof b, at);
        if (n <= 0) break;
        out.append(b, static_cast<size_t>(n));
        at += n;
    }
    (void)::close(rfd);
    return out;
}

// Holds the file of the name (a descriptor that only names it) until unpin.
// (b_follow: a descriptor's own name under /proc).
void pin(State &s, int dir, const char *ps_name, bool b_follow = false) {
    constexpr size_t kMaxPins = 256;
    if (s.pins.size() >= kMaxPins) return;
    const int fd = ::openat(dir, ps_name, O_PATH | O_CLOEXEC | (b_follow ? 0 : O_NOFOLLOW));
    if (fd >= 0) s.pins.push_back(fd);
}

void unpin(State &s) {
    for (const int fd : s.pins) (void)::close(fd);
    s.pins.clear();
}

// The regular files of a folder by name, with their numbers.
std::map<std::string, ino_t> list_files(const std::string &dir) {
    std::map<std::string, ino_t> out;
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return out;
    while (const struct dirent *de = ::readdir(d)) {
        struct stat st;
        if (::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            out[de->d_name] = st.st_ino;
    }
    (void)::closedir(d);
    return out;
}

// What the cut left in the plan's folder reaches its volume: that volume
// only (sync(2) would wait for every volume of the machine, also one whose
// driver another program stopped).
void sync_plan_volume(const std::string &dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::syncfs(fd);
    (void)::close(fd);
}

// Every name kept, and every unsynced write but the plan's lost one: the
// file it went to is its last synced bytes with the others written over
// them in order.
void lose_one_write(State &s) {
    const uint32_t j = s.plan.ui4_lost_write;
    if (j > s.unsynced_writes.size()) std::_Exit(kNoSuchWrite);
    const ino_t ino = s.unsynced_writes[j - 1].ino;
    std::string b = s.durable_bytes.count(ino) != 0 ? s.durable_bytes[ino] : std::string();
    for (size_t i = 0; i < s.unsynced_writes.size(); ++i) {
        const State::Write &w = s.unsynced_writes[i];
        if (i == j - 1 || w.ino != ino) continue;
        const size_t at = static_cast<size_t>(w.off);
        if (b.size() < at + w.data.size()) b.resize(at + w.data.size(), '\0');
        b.replace(at, w.data.size(), w.data);
    }
    for (const auto &[name, i] : list_files(s.plan.s_unsynced_dir)) {
        if (i != ino) continue;
        const int fd = ::open((s.plan.s_unsynced_dir + "/" + name).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) continue;
        (void)!::write(fd, b.data(), b.size());
        (void)::close(fd);
    }
    sync_plan_volume(s.plan.s_unsynced_dir);
}

// The plan's folder as the stick keeps it: the names synced, each with the
// bytes its file had at its last sync (none: never synced, empty).
void drop_unsynced(State &s) {
    const std::string &dir = s.plan.s_unsynced_dir;
    if (dir.empty()) return;
    if (s.plan.ui4_lost_write != 0) {
        lose_one_write(s);
        return;
    }
    // Names the stick never got go first (their room comes back); a file
    // that holds what the stick keeps is left as it is (a nearly full
    // volume has no room for a second copy of it).
    for (const auto &[name, ino] : list_files(dir))
        if (s.durable_names.count(name) == 0) (void)::unlink((dir + "/" + name).c_str());
    for (const auto &[name, ino] : s.durable_names) {
        const auto b = s.durable_bytes.find(ino);
        const std::string want = b != s.durable_bytes.end() ? b->second : std::string();
        const std::string path = dir + "/" + name;
        const int rfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool same = rfd >= 0 && file_bytes(rfd) == want;
        if (rfd >= 0) (void)::close(rfd);
        if (same) continue;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        if (!want.empty()) (void)!::write(fd, want.data(), want.size());
        (void)::close(fd);
    }
    sync_plan_volume(s.plan.s_unsynced_dir);
}

// Never destroyed: a transfer's thread may still write at the exit.
State &state() {
    static util::NeverDestroyed<State> s;
    return *s;
}

}  // namespace

void arm(const Plan &t_plan) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.plan = t_plan;
    for (uint32_t &n : s.calls) n = 0;
    s.steps = 0;
    s.reads = 0;
    s.fired = false;
    s.fired_kind = Kind::kCount;
    s.failed_kinds = 0;
    s.step_kinds.clear();
    s.durable_names.clear();
    s.durable_bytes.clear();
    s.unsynced_writes.clear();
    unpin(s);
    struct stat st;
    if (!t_plan.s_unsynced_dir.empty() && ::stat(t_plan.s_unsynced_dir.c_str(), &st) == 0) {
        // What the stick holds as the plan starts: all of it synced.
        s.dir_dev = st.st_dev;
        s.dir_ino = st.st_ino;
        s.durable_names = list_files(t_plan.s_unsynced_dir);
        for (const auto &[name, ino] : s.durable_names) {
            const int fd = ::open((t_plan.s_unsynced_dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            s.durable_bytes[ino] = file_bytes(fd);
            (void)::close(fd);
            pin(s, AT_FDCWD, (t_plan.s_unsynced_dir + "/" + name).c_str());
        }
    }
}

void synced_file(int fd) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    struct stat st;
    if (s.plan.s_unsynced_dir.empty() || ::fstat(fd, &st) != 0 || st.st_dev != s.dir_dev || !S_ISREG(st.st_mode))
        return;
    s.durable_bytes[st.st_ino] = file_bytes(fd);
    pin(s, AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), true);
    std::vector<State::Write> &w = s.unsynced_writes;
    w.erase(std::remove_if(w.begin(), w.end(), [&st](const State::Write &x) { return x.ino == st.st_ino; }), w.end());
}

void wrote(int fd, const void *pv_buf, size_t z_count, off_t off) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    struct stat st;
    if (s.plan.s_unsynced_dir.empty() || s.plan.ui4_lost_write == 0 || ::fstat(fd, &st) != 0 ||
        st.st_dev != s.dir_dev || !S_ISREG(st.st_mode))
        return;
    s.unsynced_writes.push_back({st.st_ino, off, std::string(static_cast<const char *>(pv_buf), z_count)});
}

void synced_dir(int dir_fd) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    struct stat st;
    if (s.plan.s_unsynced_dir.empty() || ::fstat(dir_fd, &st) != 0 || st.st_dev != s.dir_dev || st.st_ino != s.dir_ino)
        return;
    s.durable_names = list_files(s.plan.s_unsynced_dir);
    for (const auto &[name, ino] : s.durable_names) pin(s, dir_fd, name.c_str());
}

void cut_now(int status) {
    State &s = state();
    s.m.lock();  // never let go: the process ends here
    drop_unsynced(s);
    std::_Exit(status);
}

void disarm() {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.plan = Plan{};
    s.plan.ui4_kinds = 0;  // nothing counted toward n any more
    unpin(s);
}

uint32_t calls(Kind e_kind) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    return s.calls[static_cast<size_t>(e_kind)];
}

namespace {

// One field of the plan's state, read under its lock.
template <typename T>
T read_state(T State::*pm) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    return s.*pm;
}

}  // namespace

uint32_t steps() { return read_state(&State::steps); }

Kind step_kind(uint32_t ui4_n) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    return ui4_n >= 1 && ui4_n <= s.step_kinds.size() ? s.step_kinds[ui4_n - 1] : Kind::kCount;
}

uint32_t reads() { return read_state(&State::reads); }
bool fired() { return read_state(&State::fired); }
Kind fired_kind() { return read_state(&State::fired_kind); }
uint32_t failed_kinds() { return read_state(&State::failed_kinds); }

namespace {

struct RenameArgs {
    int from_dir;
    const char *ps_from;
    int to_dir;
    const char *ps_to;
};

// The file a name holds (false: none, or no regular file).
bool file_at(int dir, const char *ps_name, struct stat *pt_st) {
    return ::fstatat(dir, ps_name, pt_st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(pt_st->st_mode);
}

// The driver's steps of a rename made before the cut: the new name's file
// goes (unless it is the renamed file itself), then the old name (kNoName)
// or the file takes the new name beside the old one (kBothNames). What they
// wrote reached the stick (a driver writes its entries at once).
void tear(State &s, const RenameArgs &r) {
    struct stat from_st;
    struct stat to_st;
    if (!file_at(r.from_dir, r.ps_from, &from_st)) return;  // the rename would fail as it is
    const bool target = file_at(r.to_dir, r.ps_to, &to_st);
    if (target && (to_st.st_dev != from_st.st_dev || to_st.st_ino != from_st.st_ino))
        (void)::unlinkat(r.to_dir, r.ps_to, 0);
    if (s.plan.e_torn == Torn::kNoName)
        (void)::unlinkat(r.from_dir, r.ps_from, 0);
    else if (!target || to_st.st_ino != from_st.st_ino)
        (void)::linkat(r.from_dir, r.ps_from, r.to_dir, r.ps_to, 0);
    if (!s.plan.s_unsynced_dir.empty()) s.durable_names = list_files(s.plan.s_unsynced_dir);
}

std::atomic<bool> g_one_record{false};

}  // namespace

void one_record_links(bool b_on) { g_one_record.store(b_on); }

void before_name_goes(int dir, const char *ps_name, const char *ps_from, int from_dir) {
    if (!g_one_record.load()) return;
    struct stat st;
    if (!file_at(dir, ps_name, &st) || st.st_nlink < 2) return;
    struct stat from_st;
    // A rename of a name of the file onto another of its names changes
    // nothing (the system's rename leaves both).
    if (ps_from != nullptr && file_at(from_dir, ps_from, &from_st) && from_st.st_dev == st.st_dev &&
        from_st.st_ino == st.st_ino)
        return;
    const int fd = ::openat(dir, ps_name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::ftruncate(fd, 0);
    (void)::close(fd);
}

bool read_injected() {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    const uint32_t n = ++s.reads;
    const Plan &p = s.plan;
    if (p.ui4_read_nth == 0 || n < p.ui4_read_nth || (n != p.ui4_read_nth && !p.b_reads_on)) return false;
    s.fired = true;
    errno = EIO;
    return true;
}

namespace {

bool injected_at(Kind e_kind, const RenameArgs *pt_rename) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    ++s.calls[static_cast<size_t>(e_kind)];
    if ((s.plan.ui4_kinds & bit(e_kind)) == 0) return false;
    const uint32_t n = ++s.steps;
    constexpr size_t kMaxKinds = 4096;
    if (s.step_kinds.size() < kMaxKinds) s.step_kinds.push_back(e_kind);
    const Plan &p = s.plan;
    if (p.e_act == Act::kNone || p.ui4_nth == 0 || n < p.ui4_nth) return false;
    switch (p.e_act) {
    case Act::kCut:
        if (n != p.ui4_nth) return false;
        // What the volume holds now is what the restart finds: nothing of
        // this process runs on (no destructor, no buffered output of ours).
        if (pt_rename != nullptr && s.plan.e_torn != Torn::kNone) tear(s, *pt_rename);
        drop_unsynced(s);
        std::_Exit(p.i4_cut_status);
    case Act::kFail:
        if (n != p.ui4_nth) return false;
        break;
    default: break;
    }
    if (!s.fired) s.fired_kind = e_kind;
    s.fired = true;
    s.failed_kinds |= bit(e_kind);
    errno = p.i4_errno;
    return true;
}

}  // namespace

bool injected(Kind e_kind) { return injected_at(e_kind, nullptr); }

bool injected_rename(int from_dir, const char *ps_from, int to_dir, const char *ps_to) {
    const RenameArgs r{from_dir, ps_from, to_dir, ps_to};
    return injected_at(Kind::kRename, &r);
}

namespace {

struct Stall {
    std::mutex m;
    std::condition_variable cv;
    bool on = false;
    bool folders = false;  // folder reads wait too
    uint64_t dev = 0;
    uint32_t waiting = 0;
};

// Never destroyed: a sync may still wait at the exit.
Stall &stall() {
    static util::NeverDestroyed<Stall> s;
    return *s;
}

}  // namespace

void stall_syncs(uint64_t ui8_dev) {
    Stall &s = stall();
    std::lock_guard<std::mutex> g(s.m);
    s.on = true;
    s.folders = false;
    s.dev = ui8_dev;
}

void stall_folder_reads(uint64_t ui8_dev) {
    stall_syncs(ui8_dev);
    Stall &s = stall();
    std::lock_guard<std::mutex> g(s.m);
    s.folders = true;
}

void end_stall() {
    Stall &s = stall();
    std::lock_guard<std::mutex> g(s.m);
    s.on = false;
    s.cv.notify_all();
}

uint32_t stalled_syncs() {
    Stall &s = stall();
    std::lock_guard<std::mutex> g(s.m);
    return s.waiting;
}

namespace {

void wait_in_stall(int fd, bool folder) {
    Stall &s = stall();
    {
        // No look at the file unless a stall is on: it would ask a stopped
        // FUSE driver.
        std::lock_guard<std::mutex> g(s.m);
        if (!s.on || (folder && !s.folders)) return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return;  // the sync answers for the descriptor
    std::unique_lock<std::mutex> g(s.m);
    if (!s.on || static_cast<uint64_t>(st.st_dev) != s.dev) return;
    ++s.waiting;
    s.cv.wait(g, [&s] { return !s.on; });
    --s.waiting;
}

}  // namespace

void wait_if_stalled(int fd) { wait_in_stall(fd, false); }

void wait_if_folder_stalled(int fd) { wait_in_stall(fd, true); }

}  // namespace tvmw::fm::fault

#endif  // TVMW_TEST_SEAMS
