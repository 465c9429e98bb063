// A writer of persistent state driven through every fault a set meets: from
// each left-over state an earlier cut can leave, the n-th write, sync,
// reservation, cut of a length, rename, delete, new folder or new file
// failing (EIO, ENOSPC), every such call failing from the n-th on (a stick
// pulled), the n-th allocation failing (once, or from then on), and the power
// cut before the n-th step, for every n the writer reaches. The outcome must
// be the old whole or the new whole, and the writer's answer must say which.
// One third outcome is sound too, for a writer that writes in place and
// leaves the sync to its end (Writer::b_in_place): once a sync has failed,
// what the stick keeps is not known, so a failure answered over either whole
// (readable) is what the answer can honestly say. Such cases are counted
// apart in the figures ("either"), never taken for unsound.
//
// A cut ends the process at once (storage/linux/fm_linux_fault.h): the writer runs
// in a fresh run of the test program over the same volume (the storage
// tests' root is handed on), and the test's own run looks at what is left
// after it has dropped what it held of the volume. Every other fault runs in
// the test's own run and is looked at after the same re-open.
//
// A first run of each state counts the steps (calls of each kind, and
// allocations) and is the control: it must end with the new whole and an
// answer that says so. A writer that names its folder is also cut as a
// stick loses power: every write since its file's last sync and every name
// made, moved or deleted since the folder's last sync are lost, before each
// step and once more right after the writer answered (an answer that said
// the new whole must find it). Under the sanitizers and the emulator every n is not
// tried: a tenth of them spread over the range, the first and the last
// always, and one cut per state.
//
// A cut costs a fresh run, and natively the cuts of make test are a sample
// too (points): the first and the last n, the cuts next to the syncs,
// renames and deletes that change what the family's cut leaves
// (cut_kinds), and every kCutStride-th of the others from an offset the
// run's seed picks (GoogleTest's, printed with the figures;
// --gtest_random_seed=N runs the same sample again), so that a few runs
// together try every n. TVMW_SWEEP_DEEP set tries every n.
//
// On request a writer is also cut inside a rename as the stick's FUSE
// driver tears it (b_torn_renames: the old name gone before the new one
// exists; b_half_renames: the file under both names, one file record whose
// delete through either name frees it), and cut twice (b_second_cut): each
// distinct left-over of a first cut (plain, or torn) is the start of the
// recovery (the writer's call again, or Writer::recover), which is cut again
// before each of its renames and deletes (plainly and torn). What the
// writer's files hold after the second cut must be what the look found
// after the first (or the new whole, where the recovery is the writer,
// which writes it), never nothing. A sweep that tears renames has every
// volume taken for one whose renames tear (tvmw::fm::linux_model_tearing).
#ifndef TVMW_TESTS_SUPPORT_FAULT_SWEEP_H
#define TVMW_TESTS_SUPPORT_FAULT_SWEEP_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "storage/linux/fm_linux_fault.h"
#include "support/alloc_failure.h"
#include "support/fail_alloc.h"
#include "support/fresh_process.h"
#include "support/loop_count.h"

namespace tvmw::test::sweep {

namespace fault = tvmw::fm::fault;

// What the writer's files hold once looked at again.
enum class Found : uint8_t { kOld, kNew, kNeither };

inline const char *found_name(Found e) { return e == Found::kOld ? "old" : e == Found::kNew ? "new" : "neither"; }

// A state an earlier cut (or a host) can leave: prepare puts it on the
// volume from whatever the last case left.
struct State {
    const char *ps_name;
    std::function<void()> prepare;
    // Its cuts are tried in the sample unless the sweep is deep (see
    // detail::Sample): a state that adds little beside the others.
    bool b_sampled = false;
};

// Which allocator the writer's allocations come from.
enum class Alloc : uint8_t {
    kNone,       // no allocation faults
    kDefault,    // the library's default allocator (support/alloc_failure.h)
    kPartition,  // the failing partition of support/fail_alloc.h (the program installed it)
};

struct Writer {
    const char *ps_name = "";
    std::vector<State> states;
    // The call under test; its answer.
    std::function<int32_t()> write;
    // What the writer's files hold now (after reopen).
    std::function<Found()> look;
    // Drops what this run holds of the volume (an unmount and a mount
    // again), so that look sees what a restart would: run after every case
    // and after every state prepared.
    std::function<void()> reopen;
    // In a cut's fresh run, before the writer: reaches the volume the test's
    // own run prepared (attaches it where the writer expects it).
    std::function<void()> enter;
    // The answer says the new content is in force (default: 0).
    std::function<bool(int32_t)> says_new;
    Alloc e_alloc = Alloc::kDefault;
    // Environment entries ("NAME=value") a cut's fresh run gets.
    std::vector<std::string> fresh_env;
    bool b_cuts = true;  // false: no cut rows (a writer with no volume)
    // The writer writes in place and leaves the sync to the close: once a
    // sync has failed, which whole the volume keeps is not known (either is
    // sound), and a failure answered is what counts.
    bool b_in_place = false;
    // Every sync of the writer's is its own, and a failed one must be
    // answered (false: a writer that may sync another's file, or retry).
    bool b_sync_answered = true;
    // The real path of the folder the writer's files live in: the cut that
    // drops what was not synced is tried there (empty: not tried).
    std::string s_unsynced_dir;
    // With the folder: also cut with one unsynced write lost and every
    // other kept, for each such write (a stick that wrote later blocks
    // first); each case is a fresh run.
    bool b_writes_reordered = false;
    // Cut inside each rename as exFAT's driver tears it (the old name gone
    // before the new one exists).
    bool b_torn_renames = false;
    // Cut inside each rename as ntfs-3g's can leave it (the file under both
    // names, one file record): the whole sweep then runs with names of one
    // file freeing it at the delete of either (fault::one_record_links).
    bool b_half_renames = false;
    // A second cut inside the recovery of each distinct left-over of a first
    // cut; needs s_unsynced_dir (the folder whose files are the left-over).
    bool b_second_cut = false;
    // The recovery a restart makes of the left-overs (empty: the writer's
    // own call, which recovers and then writes the new whole).
    std::function<int32_t()> recover;
    // The state held no content (true): a failure answered over the new
    // whole loses nothing there, and a writer whose whole side file could
    // not be removed after a failure (the stick failing every step, memory
    // gone) leaves it to the recovery, which takes it. Counted as "either".
    std::function<bool()> none_before;
    // Once every allocation fails from some point on (memory gone), the
    // writer can neither remove a whole new file it made beside an older
    // whole one nor tell whether a rename the file manager answered as
    // failed was made, and the open may take the new one: a failure
    // answered over the new whole is counted as "either" there.
    bool b_stuck_keeps_new = false;
};

enum class Family : uint8_t {
    kFail,
    kFailOn,
    kCut,
    kCutUnsynced,
    kCutOneWriteLost,
    kCutTornRename,
    kCutHalfRename,
    kCutTwice,
    kAllocOnce,
    kAllocOn
};

struct Fault {
    const char *ps_name;
    Family e_family;
    fault::Kind e_kind;  // kFail: the kind counted
    int i4_errno;
};

// The faults tried: the failures a stick or a full volume gives each kind
// of call, the stick pulled, the cut, memory short.
inline const std::vector<Fault> &faults() {
    using K = fault::Kind;
    static const std::vector<Fault> k = {
        {"write_eio", Family::kFail, K::kWrite, EIO},
        {"write_enospc", Family::kFail, K::kWrite, ENOSPC},
        {"sync_eio", Family::kFail, K::kSync, EIO},
        {"sync_enospc", Family::kFail, K::kSync, ENOSPC},
        {"allocate_eio", Family::kFail, K::kAllocate, EIO},
        {"allocate_enospc", Family::kFail, K::kAllocate, ENOSPC},
        {"truncate_eio", Family::kFail, K::kTruncate, EIO},
        {"rename_eio", Family::kFail, K::kRename, EIO},
        {"rename_enospc", Family::kFail, K::kRename, ENOSPC},
        {"unlink_eio", Family::kFail, K::kUnlink, EIO},
        {"mkdir_eio", Family::kFail, K::kMkdir, EIO},
        {"mkdir_enospc", Family::kFail, K::kMkdir, ENOSPC},
        {"create_eio", Family::kFail, K::kCreate, EIO},
        {"create_enospc", Family::kFail, K::kCreate, ENOSPC},
        {"folder_sync_eio", Family::kFail, K::kSyncDir, EIO},
        {"every_step_on_eio", Family::kFailOn, K::kCount, EIO},
        {"power_cut", Family::kCut, K::kCount, 0},
        {"power_cut_unsynced_lost", Family::kCutUnsynced, K::kCount, 0},
        {"power_cut_one_write_lost", Family::kCutOneWriteLost, K::kCount, 0},
        {"power_cut_tearing_a_rename", Family::kCutTornRename, K::kRename, 0},
        {"power_cut_halving_a_rename", Family::kCutHalfRename, K::kRename, 0},
        {"power_cut_twice", Family::kCutTwice, K::kCount, 0},
        {"alloc_once", Family::kAllocOnce, K::kCount, 0},
        {"alloc_from_then_on", Family::kAllocOn, K::kCount, 0},
    };
    return k;
}

// One case that ended unsound.
struct Unsound {
    std::string what;
};

struct Figures {
    uint32_t ui4_states = 0;
    uint32_t ui4_faults = 0;  // fault rows that had at least one n
    uint32_t ui4_cases = 0;   // runs of the writer with a fault planned
    uint32_t ui4_max_steps = 0;
    // Cases of the third outcome: a sync failed, the failure was answered,
    // and the files hold the old whole or the new one (b_in_place writers).
    uint32_t ui4_either = 0;
    // Distinct left-overs of a first cut whose recovery was cut again.
    uint32_t ui4_leftovers = 0;
    std::vector<Unsound> unsound;
};

// The environment entry that asks for the deep sweep: every n of every
// fault, the cuts too, and every left-over of a first cut cut again at every
// rename and delete of its recovery. Without it the cuts take a sample
// (points, and detail::Sample for the torn, halved and second cuts).
constexpr char kDeepEntry[] = "TVMW_SWEEP_DEEP";

inline bool deep() { return std::getenv(kDeepEntry) != nullptr; }

// Natively, one cut in kCutStride of those that leave nothing new to look
// at (below) is tried in a run.
constexpr uint32_t kCutStride = 4;

// The run's seed: which of the kCutStride cuts each row takes.
inline uint32_t sample_seed() { return static_cast<uint32_t>(::testing::UnitTest::GetInstance()->random_seed()); }

// The cuts of a family a run always tries: before a step of the kinds of
// `before`, right after one of `after`. A cut that keeps every call (kCut)
// leaves each name change (both sides) and a sync only once (a sync changes
// nothing it keeps); one that drops what was not synced (kCutUnsynced)
// leaves a new picture only after a sync of a file or a folder; one that
// loses one unsynced write (kCutOneWriteLost) has the most to lose before a
// sync, and keeps every name.
struct CutKinds {
    uint32_t before, after;
};

inline CutKinds cut_kinds(Family e) {
    using K = fault::Kind;
    const uint32_t names = fault::bit(K::kRename) | fault::bit(K::kUnlink);
    const uint32_t syncs = fault::bit(K::kSync) | fault::bit(K::kSyncDir);
    switch (e) {
    case Family::kCut: return {names, names | syncs};
    case Family::kCutUnsynced: return {0, syncs};
    case Family::kCutOneWriteLost: return {names | syncs, names};
    default: return {fault::kAllKinds, fault::kAllKinds};
    }
}

// The n tried out of 1..count; a cut's (a fresh run each) costs the most:
// on slow runs one cut per state, in the middle of its steps. Natively,
// given the kind of each step (kinds[n - 1]: the n-th step's, kCount for
// one not known), the cuts of family e are a sample unless deep: the first
// and the last n, those cut_kinds(e) names, a step of a kind not known on
// either side, and one n in kCutStride of the rest, from an offset the seed
// (the run's) and salt (the row's) pick. Otherwise every n.
inline std::vector<uint32_t> points(uint32_t count, bool b_cut = false, const std::vector<fault::Kind> *kinds = nullptr,
                                    Family e = Family::kCut, uint32_t salt = 0, uint32_t seed = sample_seed()) {
    std::vector<uint32_t> out;
    const uint32_t stride = static_cast<uint32_t>(10 / loop_count(10));  // 1 natively, 10 when slow
    if (b_cut && stride > 1) {
        if (count > 0) out.push_back((count + 1) / 2);
        return out;
    }
    const CutKinds keep = cut_kinds(e);
    // The kind of the n-th step as a bit (0: none; every bit: not known).
    const auto kind_bit = [kinds](uint32_t n) -> uint32_t {
        if (n < 1 || n > kinds->size()) return 0;
        const fault::Kind k = (*kinds)[n - 1];
        return k == fault::Kind::kCount ? fault::kAllKinds : fault::bit(k);
    };
    const bool sample = b_cut && kinds != nullptr && !deep();
    const uint32_t offset = (seed ^ (salt * 2654435761u)) % kCutStride;
    for (uint32_t n = 1; n <= count; n += sample ? 1 : stride) {
        if (!sample || n == 1 || n == count || (kind_bit(n) & keep.before) != 0 ||
            (kind_bit(n - 1) & keep.after) != 0 || kind_bit(n) == fault::kAllKinds ||
            kind_bit(n - 1) == fault::kAllKinds || (n + offset) % kCutStride == 0)
            out.push_back(n);
    }
    if (count > 0 && out.back() != count) out.push_back(count);
    return out;
}

// The environment entry that tells a fresh run it is a cut's: "state n
// mode lost recovery" (mode 1: the cut drops what was not synced; 2: it
// loses the lost-th unsynced write only; 3 and 4: n counts renames, and the
// cut tears the n-th (3: no name left, 4: both names); recovery 1: the run
// makes the recovery, not the writer's call).
constexpr char kCutEntry[] = "TVMW_SWEEP_CUT";

// This run is a cut's fresh run (the test's set-up may need to know: the
// volume is the parent's, already made).
inline bool cut_run() { return std::getenv(kCutEntry) != nullptr && is_fresh_run(); }

namespace detail {

// The cuts of the sampled families (a rename torn or halved, the second
// cuts) and every cut of a sampled state, unless deep: each k-th of them in
// the order the sweep reaches them, from a start fixed by the writer's name,
// so that every run tries the same ones and every family keeps some. Each
// is a fresh run of the program: natively k = 8 keeps a sweep's sample to
// some 20 s; under the sanitizers and the emulator, where every family
// tries one cut per state already, every other one.
class Sample {
public:
    explicit Sample(const char *ps_writer) : k_(loop_count(10) < 10 ? 2u : 8u) {
        uint32_t h = 2166136261u;  // FNV-1a
        for (const char *p = ps_writer; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
        at_ = h % k_;
    }
    bool take() {
        if (deep()) return true;
        const bool yes = at_ == 0;
        at_ = at_ + 1 == k_ ? 0 : at_ + 1;
        return yes;
    }

private:
    uint32_t k_;
    uint32_t at_;
};

struct Counts {
    uint32_t calls[static_cast<size_t>(fault::Kind::kCount)] = {};
    std::vector<fault::Kind> kinds;  // of each step, in order
    uint32_t steps = 0;
    uint32_t allocs = 0;
};

constexpr int kManyAllocs = 1 << 30;

// A cut's run that the writer's answer reached (the cut right after it).
constexpr int kCutAfterNew = 87;
constexpr int kCutAfterOld = 88;

inline bool says_new(const Writer &w, int32_t rc) { return w.says_new ? w.says_new(rc) : rc == 0; }

// Runs the writer with the allocator failing at the n-th allocation (0:
// counting only); answers its answer and, counting, how many it made.
inline int32_t write_with_allocs(const Writer &w, Family e, uint32_t n, uint32_t *allocs) {
    if (w.e_alloc == Alloc::kPartition) {
        FailAllocs fail(n == 0 ? kManyAllocs : static_cast<long>(n) - 1);
        const int32_t rc = w.write();
        if (allocs != nullptr) *allocs = static_cast<uint32_t>(kManyAllocs - g_allocs_left.load());
        return rc;
    }
    if (w.e_alloc == Alloc::kDefault && (n != 0 || allocs != nullptr)) {
        AllocFailure fail(n == 0 ? kManyAllocs : static_cast<int>(n) - 1,
                          e == Family::kAllocOn ? AllocFailure::kFromThenOn : AllocFailure::kOnce);
        const int32_t rc = w.write();
        if (allocs != nullptr) *allocs = static_cast<uint32_t>(kManyAllocs - AllocFailure::left());
        return rc;
    }
    return w.write();
}

// The cut's fresh run: the writer from the prepared state, ended at the
// step. Returns only when this is no such run.
inline void cut_child(const Writer &w) {
    const char *ps_cut = std::getenv(kCutEntry);
    if (ps_cut == nullptr || !is_fresh_run()) return;
    unsigned n = 0, unsynced = 0, lost = 0, recovery = 0;
    if (std::sscanf(ps_cut, "%*u %u %u %u %u", &n, &unsynced, &lost, &recovery) < 2) std::_Exit(2);
    fault::one_record_links(w.b_half_renames);
    tvmw::fm::linux_model_tearing(w.b_torn_renames || w.b_half_renames);
    if (w.enter) w.enter();
    if (::testing::Test::HasFailure()) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
    fault::Plan p;
    p.e_act = fault::Act::kCut;
    p.ui4_nth = n;
    if (unsynced == 1 || unsynced == 2) p.s_unsynced_dir = w.s_unsynced_dir;
    if (unsynced == 2) p.ui4_lost_write = lost;
    if (unsynced == 3 || unsynced == 4) {
        p.ui4_kinds = fault::bit(fault::Kind::kRename);
        p.e_torn = unsynced == 3 ? fault::Torn::kNoName : fault::Torn::kBothNames;
    }
    if (unsynced == 5) p.ui4_kinds = fault::bit(fault::Kind::kRename) | fault::bit(fault::Kind::kUnlink);
    fault::arm(p);
    // The cut ends the run first, or the writer had fewer steps.
    const int32_t rc = recovery != 0 && w.recover ? w.recover() : w.write();
    if (unsynced == 1 || unsynced == 2) fault::cut_now(says_new(w, rc) ? kCutAfterNew : kCutAfterOld);
    std::fflush(nullptr);
    std::_Exit(0);
}

// The state, and nothing of the volume held from before it.
inline void prepare(const Writer &w, const State &s) {
    s.prepare();
    if (w.reopen) w.reopen();
}

// The row of a sweep (writer, state, fault) as a number: rows take
// different cuts of the sample.
inline uint32_t row_salt(const Writer &w, size_t si, const Fault &x) {
    uint32_t h = 2166136261u;
    for (const char *ps : {w.ps_name, x.ps_name})
        for (; *ps != '\0'; ++ps) h = (h ^ static_cast<uint8_t>(*ps)) * 16777619u;
    return h + static_cast<uint32_t>(si);
}

inline std::string where(const Writer &w, const State &s, const char *ps_fault, uint32_t n) {
    std::ostringstream o;
    o << w.ps_name << ": state " << s.ps_name << ", " << ps_fault << " at " << n;
    return o.str();
}

// Judges a case: the files hold a whole, and a known answer says which.
// A folder's sync that failed leaves unsure which names the stick keeps
// (here it keeps them all): either whole is sound under a failure answered.
inline void judge(const Writer &w, const std::string &what, bool b_answered, int32_t rc, Figures *f,
                  int i4_said_new = -1, const Found *pe_must = nullptr, bool b_stuck = false) {
    const bool answered_new = i4_said_new >= 0 ? i4_said_new != 0 : says_new(w, rc);
    const bool dir_sync_failed = (fault::failed_kinds() & fault::bit(fault::Kind::kSyncDir)) != 0;
    const bool sync_failed = fault::fired() && fault::fired_kind() == fault::Kind::kSync;
    if (w.reopen) w.reopen();
    const Found got = w.look();
    ++f->ui4_cases;
    const bool none_before = w.none_before && w.none_before();
    const bool either =
        b_answered &&
        ((w.b_in_place && sync_failed) || dir_sync_failed || none_before || (b_stuck && w.b_stuck_keeps_new)) &&
        !answered_new;
    // A sync the volume refused leaves the new bytes unsure (a real stick
    // may have lost them, here they stay): an answer of the new whole after
    // it is a failure reported as success, whatever the files hold now.
    const bool sync_hidden = b_answered && (fault::failed_kinds() & fault::bit(fault::Kind::kSync)) != 0 &&
                             answered_new && w.b_sync_answered;
    // After a second cut: what the first left (or the new whole, where the
    // recovery writes it).
    const bool kept = pe_must == nullptr || got == *pe_must || (got == Found::kNew && !w.recover);
    const bool sound = got != Found::kNeither && !sync_hidden && kept &&
                       (!b_answered || either || answered_new == (got == Found::kNew));
    if (sound && either && got == Found::kNew) ++f->ui4_either;
    if (!sound) {
        std::ostringstream o;
        if (sync_hidden) o << "a failed sync answered as the new whole, ";
        o << what << ": answered ";
        if (i4_said_new >= 0)
            o << (answered_new ? "the new whole, then the power went" : "not the new whole, then the power went");
        else if (b_answered)
            o << rc;
        else
            o << "nothing (cut)";
        o << ", found " << found_name(got);
        if (pe_must != nullptr) o << " (the first cut left " << found_name(*pe_must) << ")";
        f->unsound.push_back({o.str()});
    }
}

// What a cut left in a folder: its regular files, each with its names
// (several where a torn rename left one file under two) and its bytes.
struct Leftover {
    std::map<ino_t, std::pair<std::vector<std::string>, std::string>> files;
    // The same left-over gives the same key.
    std::string key() const {
        std::vector<std::string> parts;
        for (const auto &[ino, f] : files) {
            std::string k;
            for (const std::string &n : f.first) k += n + '\n';
            parts.push_back(k + '\0' + f.second);
        }
        std::sort(parts.begin(), parts.end());
        std::string out;
        for (const std::string &p : parts) out += std::to_string(p.size()) + ':' + p;
        return out;
    }
};

inline std::string real_bytes(const std::string &path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char b[65536];
    for (;;) {
        const ssize_t n = ::read(fd, b, sizeof b);
        if (n <= 0) break;
        out.append(b, static_cast<size_t>(n));
    }
    (void)::close(fd);
    return out;
}

inline Leftover take_leftover(const std::string &dir) {
    Leftover l;
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return l;
    while (const struct dirent *de = ::readdir(d)) {
        struct stat st;
        if (::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        auto &f = l.files[st.st_ino];
        if (f.first.empty()) f.second = real_bytes(dir + "/" + de->d_name);
        f.first.push_back(de->d_name);
    }
    (void)::closedir(d);
    for (auto &[ino, f] : l.files) std::sort(f.first.begin(), f.first.end());
    return l;
}

// The folder holds the left-over again, and nothing else.
inline void put_leftover(const std::string &dir, const Leftover &l) {
    for (const auto &[ino, f] : take_leftover(dir).files)
        for (const std::string &n : f.first) (void)::unlink((dir + "/" + n).c_str());
    for (const auto &[ino, f] : l.files) {
        const std::string first = dir + "/" + f.first[0];
        const int fd = ::open(first.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << first;
        EXPECT_EQ(::write(fd, f.second.data(), f.second.size()), static_cast<ssize_t>(f.second.size()));
        EXPECT_EQ(::close(fd), 0);
        for (size_t i = 1; i < f.first.size(); ++i)
            EXPECT_EQ(::link(first.c_str(), (dir + "/" + f.first[i]).c_str()), 0);
    }
}

// Whether the n-th step of the control renames or deletes.
inline bool names_step(const Counts &c, uint32_t n) {
    if (n < 1 || n > c.kinds.size()) return false;
    const fault::Kind k = c.kinds[n - 1];
    return k == fault::Kind::kRename || k == fault::Kind::kUnlink;
}

// Cut modes of the fresh run's entry (see kCutEntry).
constexpr unsigned kTorn = 3, kHalf = 4, kNamesOnly = 5;

// A cut's fresh run: true when it ended at the cut.
inline bool cut_run_at(const Writer &w, size_t si, uint32_t n, unsigned mode, bool b_recovery) {
    std::vector<std::string> env = w.fresh_env;
    env.push_back(std::string(kCutEntry) + "=" + std::to_string(si) + " " + std::to_string(n) + " " +
                  std::to_string(mode) + " 0 " + (b_recovery ? "1" : "0"));
    int status = 0;
    fault::arm(fault::Plan{});
    const bool ran = run_fresh(env, std::chrono::seconds(60), &status);
    fault::disarm();
    const int end = ran && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_EQ(end, fault::kCutStatus) << "the cut's run did not end at the cut (its output is above), status "
                                      << status;
    return end == fault::kCutStatus;
}

// The names a left-over holds, whatever its bytes: left-overs with the same
// names take the same recovery steps, the bytes telling a whole file from a
// torn one.
inline std::string names_of(const Leftover &l) {
    std::vector<std::string> names;
    for (const auto &[ino, f] : l.files) {
        std::string k;
        for (const std::string &n : f.first) k += n + '\n';
        names.push_back(k);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &n : names) out += n + '\0';
    return out;
}

// The left-overs cut again. Deep: all. Otherwise one of each set of names
// a cut leaves (the last such, a side file mostly whole there), at most
// kLeftoversTried of them spread over the sets (the first and the last
// always): left-overs with the same names take the same recovery steps
// (a few seconds of processor time per state natively).
constexpr size_t kLeftoversTried = 2;

inline std::vector<size_t> leftovers_tried(const std::vector<Leftover> &lefts) {
    std::vector<size_t> out;
    if (deep()) {
        for (size_t i = 0; i < lefts.size(); ++i) out.push_back(i);
        return out;
    }
    std::map<std::string, size_t> last_of;
    for (size_t i = 0; i < lefts.size(); ++i) last_of[names_of(lefts[i])] = i;
    std::vector<size_t> one_each;
    for (const auto &[names, i] : last_of) one_each.push_back(i);
    std::sort(one_each.begin(), one_each.end());
    const size_t want = loop_count(10) < 10 ? 1 : kLeftoversTried;
    if (one_each.size() <= want) return one_each;
    for (size_t j = 0; j < want; ++j)
        out.push_back(one_each[want == 1 ? one_each.size() - 1 : j * (one_each.size() - 1) / (want - 1)]);
    return out;
}

// The cuts of a recovery tried ({m, mode}, m counting its renames and
// deletes in the order it made them, true for a rename). Deep, or with
// three or fewer: every one, plainly, and every rename torn and halved.
// Otherwise the first rename and the first delete plainly, the first and
// the last rename torn and the first halved (every kind of step it makes).
// Under the sanitizers and the emulator, as every cut there, the middle one.
inline std::vector<std::pair<uint32_t, unsigned>> recovery_cuts(const Writer &w, const std::vector<bool> &names,
                                                                unsigned plain, unsigned torn, unsigned half) {
    std::vector<std::pair<uint32_t, unsigned>> out;
    const uint32_t count = static_cast<uint32_t>(names.size());
    std::vector<uint32_t> renames;
    uint32_t first_delete = 0;
    for (uint32_t m = 1; m <= count; ++m) {
        if (names[m - 1])
            renames.push_back(m);
        else if (first_delete == 0)
            first_delete = m;
    }
    const bool all = deep() || count <= 3 || loop_count(10) < 10;
    std::vector<uint32_t> plains, torns, halves;
    if (all) {
        plains = points(count, true);
        torns = points(static_cast<uint32_t>(renames.size()), true);
        halves = torns;
    } else {
        // Renames counted among renames for the torn cuts (the fault layer
        // counts only renames there).
        if (!renames.empty()) plains.push_back(renames.front());
        if (first_delete != 0) plains.push_back(first_delete);
        if (!renames.empty()) {
            torns.push_back(1);
            if (renames.size() > 1) torns.push_back(static_cast<uint32_t>(renames.size()));
            halves.push_back(1);
        }
    }
    for (const uint32_t m : plains) out.push_back({m, plain});
    if (w.b_torn_renames)
        for (const uint32_t m : torns) out.push_back({m, torn});
    if (w.b_half_renames)
        for (const uint32_t m : halves) out.push_back({m, half});
    return out;
}

// The second cuts of a state: each distinct left-over of its first cuts
// (plain, torn, or dropping what was not synced) is recovered, and the
// recovery cut before each of its renames and deletes, plainly and torn
// (a sample of both unless deep, see leftovers_tried and recovery_cuts).
inline void second_cuts(const Writer &w, const State &s, size_t si, const std::vector<Leftover> &lefts, Figures *f,
                        Sample *sample) {
    const std::string &dir = w.s_unsynced_dir;
    for (const size_t li : leftovers_tried(lefts)) {
        const Leftover &l = lefts[li];
        const std::string first_what = where(w, s, "power_cut_twice", static_cast<uint32_t>(li + 1));
        SCOPED_TRACE(first_what);
        put_leftover(dir, l);
        if (w.reopen) w.reopen();
        const Found first = w.look();
        if (first == Found::kNeither) continue;  // the first cut's own row says it
        ++f->ui4_leftovers;
        // The recovery's renames and deletes.
        put_leftover(dir, l);
        if (w.reopen) w.reopen();
        fault::arm(fault::Plan{});
        (void)(w.recover ? w.recover() : w.write());
        fault::disarm();
        std::vector<bool> name_steps;  // true: a rename
        for (uint32_t n = 1; n <= fault::steps(); ++n) {
            const fault::Kind k = fault::step_kind(n);
            if (k == fault::Kind::kRename || k == fault::Kind::kUnlink) name_steps.push_back(k == fault::Kind::kRename);
        }
        const std::vector<std::pair<uint32_t, unsigned>> seconds =
            recovery_cuts(w, name_steps, kNamesOnly, kTorn, kHalf);
        for (const auto &[m, mode] : seconds) {
            if (!sample->take()) continue;
            const std::string what = first_what + " (left-over " + std::to_string(li + 1) +
                                     "), then in the recovery at " + std::to_string(m) + " (mode " +
                                     std::to_string(mode) + ")";
            put_leftover(dir, l);
            if (w.reopen) w.reopen();
            if (!cut_run_at(w, si, m, mode, true)) return;
            judge(w, what, false, 0, f, -1, &first);
        }
    }
}

// With TVMW_SWEEP_VERBOSE: the cases and the time of each fault row.
class Took {
public:
    Took(const char *ps_name, const uint32_t &cases)
        : ps_name_(ps_name), cases_(cases), from_(cases), start_(std::chrono::steady_clock::now()) {}
    ~Took() {
        if (std::getenv("TVMW_SWEEP_VERBOSE") == nullptr || cases_ == from_) return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
        std::printf("[ sweep    ]   %s: %u cases, %lld ms\n", ps_name_, cases_ - from_, static_cast<long long>(ms));
    }
    Took(const Took &) = delete;
    Took &operator=(const Took &) = delete;

private:
    const char *ps_name_;
    const uint32_t &cases_;
    uint32_t from_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace detail

// Runs the sweep and prints its figures for the record; with b_fail, every
// unsound case is a test failure (the first few are named).
inline Figures run(const Writer &w, bool b_fail = true) {
    detail::cut_child(w);
    Figures f;
    detail::Sample sample(w.ps_name);
    fault::one_record_links(w.b_half_renames);
    // A sweep that tears renames has every volume taken for one whose
    // renames tear, in its counting runs as in its cuts (the writer takes
    // the same steps in both).
    tvmw::fm::linux_model_tearing(w.b_torn_renames || w.b_half_renames);
    struct LinksOff {
        ~LinksOff() {
            fault::one_record_links(false);
            tvmw::fm::linux_model_tearing(false);
        }
    } links_off;
    for (size_t si = 0; si < w.states.size(); ++si) {
        const State &s = w.states[si];
        ++f.ui4_states;
        // The control, counting.
        detail::prepare(w, s);
        detail::Counts c;
        fault::Plan counting;
        fault::arm(counting);
        const int32_t rc0 = detail::write_with_allocs(w, Family::kAllocOnce, 0, &c.allocs);
        fault::disarm();
        for (size_t k = 0; k < static_cast<size_t>(fault::Kind::kCount); ++k)
            c.calls[k] = fault::calls(static_cast<fault::Kind>(k));
        c.steps = fault::steps();
        for (uint32_t n = 1; n <= c.steps; ++n) c.kinds.push_back(fault::step_kind(n));
        if (w.reopen) w.reopen();
        const Found got0 = w.look();
        if (got0 != Found::kNew || !detail::says_new(w, rc0)) {
            ADD_FAILURE() << w.ps_name << ": state " << s.ps_name << ": with no fault the writer answered " << rc0
                          << " and left " << found_name(got0);
            continue;
        }
        if (c.steps > f.ui4_max_steps) f.ui4_max_steps = c.steps;
        if (std::getenv("TVMW_SWEEP_VERBOSE") != nullptr) {
            std::printf("[ sweep    ] %s: state %s: %u steps (", w.ps_name, s.ps_name, c.steps);
            for (size_t k = 0; k < static_cast<size_t>(fault::Kind::kCount); ++k) std::printf(" %u", c.calls[k]);
            std::printf(" ), %u allocations\n", c.allocs);
        }
        // The kind of each step, as the stick pulled at it finds (the cuts'
        // sample keeps those next to a sync, rename or delete).
        std::vector<fault::Kind> kinds(c.steps, fault::Kind::kCount);
        // The distinct left-overs of the first cuts, for the second.
        const bool second = w.b_cuts && w.b_second_cut && !w.s_unsynced_dir.empty();
        std::vector<detail::Leftover> lefts;
        std::set<std::string> seen;
        for (const Fault &x : faults()) {
            const detail::Took took(x.ps_name, f.ui4_cases);
            if (x.e_family == Family::kCutTwice) {
                if (second && !lefts.empty()) {
                    ++f.ui4_faults;
                    detail::second_cuts(w, s, si, lefts, &f, &sample);
                }
                continue;
            }
            uint32_t count = 0;
            switch (x.e_family) {
            case Family::kFail: count = c.calls[static_cast<size_t>(x.e_kind)]; break;
            case Family::kFailOn: count = c.steps; break;
            case Family::kCut: count = w.b_cuts ? c.steps : 0; break;
            // One more: the cut right after the answer.
            case Family::kCutUnsynced: count = w.b_cuts && !w.s_unsynced_dir.empty() ? c.steps + 1 : 0; break;
            case Family::kCutOneWriteLost:
                count = w.b_cuts && !w.s_unsynced_dir.empty() && w.b_writes_reordered ? c.steps + 1 : 0;
                break;
            case Family::kCutTornRename:
                count = w.b_cuts && w.b_torn_renames ? c.calls[static_cast<size_t>(fault::Kind::kRename)] : 0;
                break;
            case Family::kCutHalfRename:
                count = w.b_cuts && w.b_half_renames ? c.calls[static_cast<size_t>(fault::Kind::kRename)] : 0;
                break;
            case Family::kCutTwice: break;
            case Family::kAllocOnce: count = w.e_alloc != Alloc::kNone ? c.allocs : 0; break;
            case Family::kAllocOn: count = w.e_alloc == Alloc::kDefault ? c.allocs : 0; break;
            }
            if (count > 0) ++f.ui4_faults;
            const bool b_torn = x.e_family == Family::kCutTornRename || x.e_family == Family::kCutHalfRename;
            const bool b_cut = x.e_family == Family::kCut || x.e_family == Family::kCutUnsynced ||
                               x.e_family == Family::kCutOneWriteLost || b_torn;
            const bool b_unsynced = x.e_family == Family::kCutUnsynced || x.e_family == Family::kCutOneWriteLost;
            std::vector<uint32_t> at = points(count, b_cut, &kinds, x.e_family, detail::row_salt(w, si, x));
            if (b_unsynced && count > 0 && at.back() != count) at.push_back(count);
            // The cut losing one write: every write unsynced at n in turn,
            // until the run finds no such write.
            std::vector<std::pair<uint32_t, uint32_t>> runs;
            for (const uint32_t n : at) runs.push_back({n, x.e_family == Family::kCutOneWriteLost ? 1u : 0u});
            for (size_t ri = 0; ri < runs.size(); ++ri) {
                const uint32_t n = runs[ri].first;
                const uint32_t lost = runs[ri].second;
                const std::string what =
                    detail::where(w, s, x.ps_name, n) + (lost != 0 ? ", write " + std::to_string(lost) : "");
                SCOPED_TRACE(what);
                // A fresh run each: the sampled ones only (see detail::Sample).
                if (b_cut && (b_torn || s.b_sampled) && lost <= 1 && !sample.take()) continue;
                detail::prepare(w, s);
                fault::arm(fault::Plan{});  // nothing fired yet in this case
                if (b_cut) {
                    std::vector<std::string> env = w.fresh_env;
                    env.push_back(std::string(kCutEntry) + "=" + std::to_string(si) + " " + std::to_string(n) +
                                  (lost != 0    ? " 2 " + std::to_string(lost)
                                   : b_unsynced ? " 1"
                                   : b_torn     ? (x.e_family == Family::kCutTornRename ? " 3" : " 4")
                                                : " 0"));
                    int status = 0;
                    if (!run_fresh(env, std::chrono::seconds(60), &status)) return f;
                    const int end = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    if (lost != 0 && end == fault::kNoSuchWrite) {
                        fault::disarm();
                        continue;  // every write unsynced at n was tried
                    }
                    if (lost != 0) runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(ri) + 1, {n, lost + 1});
                    const bool after = b_unsynced && n > c.steps;
                    EXPECT_TRUE(after ? end == detail::kCutAfterNew || end == detail::kCutAfterOld
                                      : end == fault::kCutStatus)
                        << "the cut's run did not end at the cut (its output is above), status " << status;
                    fault::disarm();
                    // Left-overs of the cuts next to a rename or a delete,
                    // torn or not, and after the answer.
                    if (second && (b_torn || after || detail::names_step(c, n) || detail::names_step(c, n - 1))) {
                        detail::Leftover l = detail::take_leftover(w.s_unsynced_dir);
                        if (seen.insert(l.key()).second) lefts.push_back(std::move(l));
                    }
                    if (after)
                        detail::judge(w, what, true, 0, &f, end == detail::kCutAfterNew ? 1 : 0);
                    else
                        detail::judge(w, what, false, 0, &f);
                    continue;
                }
                int32_t rc = 0;
                if (x.e_family == Family::kAllocOnce || x.e_family == Family::kAllocOn) {
                    rc = detail::write_with_allocs(w, x.e_family, n, nullptr);
                    fault::disarm();
                } else {
                    fault::Plan p;
                    p.e_act = x.e_family == Family::kFail ? fault::Act::kFail : fault::Act::kFailOn;
                    p.ui4_kinds = x.e_family == Family::kFail ? fault::bit(x.e_kind) : fault::kAllKinds;
                    p.ui4_nth = n;
                    p.i4_errno = x.i4_errno;
                    fault::arm(p);
                    rc = w.write();
                    if (x.e_family == Family::kFailOn && fault::fired() && n <= kinds.size())
                        kinds[n - 1] = fault::fired_kind();
                    fault::disarm();
                }
                detail::judge(w, what, true, rc, &f, -1, nullptr, x.e_family == Family::kAllocOn);
            }
        }
    }
    std::printf(
        "[ sweep    ] %s: %u states, %u faults, %u cases, %u steps at most, %u either after a failed sync, "
        "%u left-overs cut again, %zu unsound (%s)\n",
        w.ps_name, f.ui4_states, f.ui4_faults, f.ui4_cases, f.ui4_max_steps, f.ui4_either, f.ui4_leftovers,
        f.unsound.size(), deep() ? "every cut" : ("cuts sampled, seed " + std::to_string(sample_seed())).c_str());
    for (size_t i = 0; b_fail && i < f.unsound.size() && i < 12; ++i) ADD_FAILURE() << "unsound: " << f.unsound[i].what;
    return f;
}

}  // namespace tvmw::test::sweep

#endif
