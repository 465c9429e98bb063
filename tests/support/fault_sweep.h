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
#ifndef TVMW_TESTS_SUPPORT_FAULT_SWEEP_H
#define TVMW_TESTS_SUPPORT_FAULT_SWEEP_H

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
};

enum class Family : uint8_t { kFail, kFailOn, kCut, kCutUnsynced, kCutOneWriteLost, kAllocOnce, kAllocOn };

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
    std::vector<Unsound> unsound;
};

// The environment entry that asks for the deep sweep: every n of every
// fault, the cuts too. Without it the cuts take a sample (points).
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
// unsynced lost" (unsynced 1: the cut drops what was not synced; 2: it
// loses the lost-th unsynced write only).
constexpr char kCutEntry[] = "TVMW_SWEEP_CUT";

// This run is a cut's fresh run (the test's set-up may need to know: the
// volume is the parent's, already made).
inline bool cut_run() { return std::getenv(kCutEntry) != nullptr && is_fresh_run(); }

namespace detail {

struct Counts {
    uint32_t calls[static_cast<size_t>(fault::Kind::kCount)] = {};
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
    unsigned n = 0, unsynced = 0, lost = 0;
    if (std::sscanf(ps_cut, "%*u %u %u %u", &n, &unsynced, &lost) < 2) std::_Exit(2);
    if (w.enter) w.enter();
    if (::testing::Test::HasFailure()) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
    fault::Plan p;
    p.e_act = fault::Act::kCut;
    p.ui4_nth = n;
    if (unsynced != 0) p.s_unsynced_dir = w.s_unsynced_dir;
    if (unsynced == 2) p.ui4_lost_write = lost;
    fault::arm(p);
    const int32_t rc = w.write();  // the cut ends the run first, or the writer had fewer steps
    if (unsynced != 0) fault::cut_now(says_new(w, rc) ? kCutAfterNew : kCutAfterOld);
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
                  int i4_said_new = -1) {
    const bool answered_new = i4_said_new >= 0 ? i4_said_new != 0 : says_new(w, rc);
    const bool dir_sync_failed = (fault::failed_kinds() & fault::bit(fault::Kind::kSyncDir)) != 0;
    const bool sync_failed = fault::fired() && fault::fired_kind() == fault::Kind::kSync;
    if (w.reopen) w.reopen();
    const Found got = w.look();
    ++f->ui4_cases;
    const bool either = b_answered && ((w.b_in_place && sync_failed) || dir_sync_failed) && !answered_new;
    // A sync the volume refused leaves the new bytes unsure (a real stick
    // may have lost them, here they stay): an answer of the new whole after
    // it is a failure reported as success, whatever the files hold now.
    const bool sync_hidden = b_answered && (fault::failed_kinds() & fault::bit(fault::Kind::kSync)) != 0 &&
                             answered_new && w.b_sync_answered;
    const bool sound =
        got != Found::kNeither && !sync_hidden && (!b_answered || either || answered_new == (got == Found::kNew));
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
        f->unsound.push_back({o.str()});
    }
}

}  // namespace detail

// Runs the sweep and prints its figures for the record; with b_fail, every
// unsound case is a test failure (the first few are named).
inline Figures run(const Writer &w, bool b_fail = true) {
    detail::cut_child(w);
    Figures f;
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
        for (const Fault &x : faults()) {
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
            case Family::kAllocOnce: count = w.e_alloc != Alloc::kNone ? c.allocs : 0; break;
            case Family::kAllocOn: count = w.e_alloc == Alloc::kDefault ? c.allocs : 0; break;
            }
            if (count > 0) ++f.ui4_faults;
            const bool b_cut = x.e_family == Family::kCut || x.e_family == Family::kCutUnsynced ||
                               x.e_family == Family::kCutOneWriteLost;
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
                detail::prepare(w, s);
                fault::arm(fault::Plan{});  // nothing fired yet in this case
                if (b_cut) {
                    std::vector<std::string> env = w.fresh_env;
                    env.push_back(std::string(kCutEntry) + "=" + std::to_string(si) + " " + std::to_string(n) +
                                  (lost != 0    ? " 2 " + std::to_string(lost)
                                   : b_unsynced ? " 1"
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
                detail::judge(w, what, true, rc, &f);
            }
        }
    }
    std::printf(
        "[ sweep    ] %s: %u states, %u faults, %u cases, %u steps at most, %u either after a failed sync, "
        "%zu unsound (%s)\n",
        w.ps_name, f.ui4_states, f.ui4_faults, f.ui4_cases, f.ui4_max_steps, f.ui4_either, f.unsound.size(),
        deep() ? "every cut" : ("cuts sampled, seed " + std::to_string(sample_seed())).c_str());
    for (size_t i = 0; b_fail && i < f.unsound.size() && i < 12; ++i) ADD_FAILURE() << "unsound: " << f.unsound[i].what;
    return f;
}

}  // namespace tvmw::test::sweep

#endif
