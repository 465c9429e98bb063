// File copy: steps and progress, an existing target, the same file under
// another name, aborting, and copies racing renames in opposite directions.
// test-labels: threads
#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/os_seams.h"
#include "storage/fixture_vol.h"
#include "storage/fm_env.h"
#include "storage/linux/fm_linux_vol_seam.h"
#include "storage/sweep_volume.h"
#include "support/fault_sweep.h"
#include "support/alloc_failure.h"
#include "support/sanitizers.h"

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::fm_get;
using tvmw::test::fm_put;
using tvmw::test::real;
using tvmw::test::uniq;

struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int32_t> conds;
    std::vector<uint64_t> copied;
    uint8_t exist_answer = 0;
    int stop_at_step = -1;
    bool finished = false;
    uintptr_t fail_sub = 0;
};

Recorder *g_rec = nullptr;

void record(HANDLE_T, void *tag, int32_t cond, void *data) {
    Recorder *r = tag != nullptr ? static_cast<Recorder *>(tag) : g_rec;
    std::lock_guard<std::mutex> g(r->m);
    r->conds.push_back(cond);
    if (cond == FM_COPY_COND_EXIST) static_cast<FM_COPY_EXIST_T *>(data)->ui1_answer = r->exist_answer;
    if (cond == FM_COPY_COND_PROGRESS) {
        auto *prg = static_cast<FM_COPY_PRG_T *>(data);
        r->copied.push_back(prg->ui8_copied);
        if (static_cast<int>(r->copied.size()) == r->stop_at_step) prg->ui1_answer = 1;
    }
    if (cond == FM_COPY_COND_DONE || cond == FM_COPY_COND_ABORTED || cond == FM_COPY_COND_FAIL) {
        r->finished = true;
        if (cond == FM_COPY_COND_FAIL) r->fail_sub = reinterpret_cast<uintptr_t>(data);
        r->cv.notify_all();
    }
}

// The names in a real directory, sorted.
std::vector<std::string> list_real(const std::string &dir) {
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (struct dirent *de = readdir(d)) {
        if (std::string(de->d_name) != "." && std::string(de->d_name) != "..") out.push_back(de->d_name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        mp_ = tvmw::test::attach_volume(uniq("cv"));
        g_rec = &rec_;
    }
    void TearDown() override {
        g_rec = nullptr;
        tvmw::test::detach_volume(mp_);
    }
    std::string p(const std::string &rel) const { return mp_ + "/" + rel; }
    // The names in the volume's top directory, sorted.
    std::vector<std::string> names() const { return list_real(real(mp_)); }
    bool exists(const std::string &path) {
        FM_FILE_INFO_T info{};
        return x_fm_get_info_by_name(NULL_HANDLE, path.c_str(), &info) == FMR_OK;
    }
    std::string mp_;
    Recorder rec_;
};

// What the target's directory held at each progress report.
std::string g_watched;
std::vector<std::vector<std::string>> g_seen;

void record_names(HANDLE_T h, void *tag, int32_t cond, void *data) {
    if (cond == FM_COPY_COND_PROGRESS) g_seen.push_back(list_real(g_watched));
    record(h, tag, cond, data);
}

TEST_F(CopyTest, StepsOf128KiBWithProgress) {
    std::string data(300 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    ASSERT_EQ(fm_put(p("src"), data), FMR_OK);
    ASSERT_EQ(x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("dst").c_str(), record), FMR_OK);
    EXPECT_EQ(rec_.copied, (std::vector<uint64_t>{128 * 1024, 256 * 1024, 300 * 1024}));
    EXPECT_EQ(fm_get(p("dst")), data);
}

TEST_F(CopyTest, EmptyFileAndArguments) {
    ASSERT_EQ(fm_put(p("empty"), ""), FMR_OK);
    ASSERT_EQ(x_fm_copy_file(NULL_HANDLE, p("empty").c_str(), NULL_HANDLE, p("e2").c_str(), record), FMR_OK);
    EXPECT_TRUE(rec_.copied.empty());
    EXPECT_TRUE(exists(p("e2")));
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, nullptr, NULL_HANDLE, p("x").c_str(), nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("none").c_str(), NULL_HANDLE, p("x").c_str(), nullptr), FMR_NO_ENTRY);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("dir").c_str(), 0755), FMR_OK);
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("dir").c_str(), NULL_HANDLE, p("x").c_str(), nullptr), FMR_IS_DIR);
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("empty").c_str(), NULL_HANDLE, p("dir").c_str(), nullptr), FMR_IS_DIR);
    EXPECT_EQ(x_fm_copy_dir(NULL_HANDLE, p("dir").c_str(), NULL_HANDLE, p("d2").c_str(), nullptr), FMR_NOT_IMPLEMENTED);
}

TEST_F(CopyTest, ExistingTarget) {
    ASSERT_EQ(fm_put(p("s"), "new"), FMR_OK);
    ASSERT_EQ(fm_put(p("t"), "old"), FMR_OK);
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("s").c_str(), NULL_HANDLE, p("t").c_str(), nullptr), FMR_EXIST);
    rec_.exist_answer = 0;
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("s").c_str(), NULL_HANDLE, p("t").c_str(), record), FMR_EXIST);
    EXPECT_EQ(fm_get(p("t")), "old");
    rec_.exist_answer = 1;
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("s").c_str(), NULL_HANDLE, p("t").c_str(), record), FMR_OK);
    EXPECT_EQ(fm_get(p("t")), "new");
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("t").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("s").c_str(), NULL_HANDLE, p("t").c_str(), record), FMR_BUSY);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
}

// A replacement is copied beside the target and takes its name only when
// complete: a stop at any progress report, or a target whose data do not
// reach the volume, leaves the old file, and no temporary file stays.
TEST_F(CopyTest, AReplacementStoppedOrFailedKeepsTheOldTarget) {
    std::string data(300 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
    ASSERT_EQ(fm_put(p("src"), data), FMR_OK);
    const std::vector<std::string> both{"src", "t"};
    rec_.exist_answer = 1;
    for (int stop = 1; stop <= 3; ++stop) {
        SCOPED_TRACE(stop);
        ASSERT_EQ(fm_put(p("t"), "old"), FMR_OK);
        rec_.copied.clear();
        rec_.stop_at_step = stop;
        EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("t").c_str(), record), FMR_ABORTED);
        EXPECT_EQ(fm_get(p("t")), "old");
        EXPECT_EQ(names(), both);
    }
    rec_.stop_at_step = -1;
    namespace seam = tvmw::os::seam;
    seam::set_fail(seam::Fail::kFileSync, UINT32_MAX);
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("t").c_str(), record), FMR_DEVICE_ERROR);
    seam::set_fail(seam::Fail::kFileSync, 0);
    EXPECT_EQ(fm_get(p("t")), "old");
    EXPECT_EQ(names(), both);

    ASSERT_EQ(x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("t").c_str(), record), FMR_OK);
    EXPECT_EQ(fm_get(p("t")), data);
    EXPECT_EQ(names(), both);
    // Side files left by an earlier copy (a power cut: its own file, the
    // old file moved aside) are stepped over, and go beside a target that
    // holds a whole file.
    ASSERT_EQ(fm_put(p("t.~cp0"), "left"), FMR_OK);
    ASSERT_EQ(fm_put(p("t.~bk0"), "aside"), FMR_OK);
    ASSERT_EQ(fm_put(p("t"), "old"), FMR_OK);
    g_watched = real(mp_);
    g_seen.clear();
    ASSERT_EQ(x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("t").c_str(), record_names), FMR_OK);
    EXPECT_EQ(fm_get(p("t")), data);
    EXPECT_EQ(names(), both);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen[0], (std::vector<std::string>{"src", "t", "t.~cp1"})) << "cleared before the copy writes";
}

// A copy nobody disturbs completes and leaves no side file on a volume
// that numbers a closed file anew (FAT and exFAT, once the kernel forgets
// it; here the Linux back end's seam, at every look): the copy reads its
// file's number, and compares it, only while it holds the file open. With
// and without a callback (the volume asked after each report, or only at
// the end), to a new target and over an existing one; the control keeps
// numbers.
struct RenumberCopyCase {
    const char *what;
    bool renumbered;
    bool callback;
    bool existing;
};

TEST_F(CopyTest, ACopyOnAVolumeThatNumbersClosedFilesAnewEndsWhole) {
    const RenumberCopyCase cases[] = {
        {"control: numbers kept, with a callback", false, true, false},
        {"control: numbers kept, no callback", false, false, false},
        {"a new target, with a callback", true, true, false},
        {"a new target, no callback", true, false, false},
        {"over an existing target", true, true, true},
    };
    std::string data(300 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 5 + i / 251);
    ASSERT_EQ(fm_put(p("src"), data), FMR_OK);
    rec_.exist_answer = 1;
    for (const RenumberCopyCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.existing) {
            ASSERT_EQ(fm_put(p("dst.bin"), "old"), FMR_OK);
        }
        tvmw::fm::linux_renumber_always(c.renumbered);
        const int32_t rc = x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("dst.bin").c_str(),
                                          c.callback ? record : nullptr);
        tvmw::fm::linux_renumber_always(false);
        EXPECT_EQ(rc, FMR_OK);
        EXPECT_TRUE(fm_get(p("dst.bin")) == data);
        EXPECT_EQ(names(), (std::vector<std::string>{"dst.bin", "src"})) << "no side file left";
        // What the row left goes, so that every row starts alike.
        for (const char *f : {"dst.bin", "dst.bin.~cp0", "dst.bin.~cp1"})
            (void)x_fm_delete_file(NULL_HANDLE, p(f).c_str());
    }
}

// The copy through every fault of a failing stick and every power cut
// (support/fault_sweep.h), from each state an earlier cut can leave: no
// target yet, an old target it replaces (the callback says so), and that
// with a side file a cut left beside it. Also cut inside each rename as
// exFAT's driver tears it (the old name gone before the new one exists) and
// as ntfs-3g's halves it (one file under both names), and cut again inside
// the next copy from what a first cut left. The target holds the old
// content (or nothing, where there was none) or the new, and the answer
// says which; with the name left empty by a cut between the copy's
// renames, a whole file beside it: the old one moved aside, else the copy.
namespace sweep = tvmw::test::sweep;

const std::string &sweep_new() {
    static const std::string s = [] {
        std::string d(300 * 1024, '\0');
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(i * 7 + i / 509);
        return d;
    }();
    return s;
}

void replace_it(HANDLE_T, void *, int32_t cond, void *data) {
    if (cond == FM_COPY_COND_EXIST) static_cast<FM_COPY_EXIST_T *>(data)->ui1_answer = 1;
}

// Whether a name of the real folder starting with prefix holds the bytes.
bool held_beside(const std::string &dir, const std::string &prefix, const std::string &bytes) {
    for (const std::string &name : list_real(dir)) {
        if (name.compare(0, prefix.size(), prefix) == 0 && tvmw::test::read_real(dir + "/" + name) == bytes)
            return true;
    }
    return false;
}

// The copy swept from each state: on a volume whose renames may tear (a
// FUSE driver: the fault layer tears them too, and a cut between the two
// renames leaves the name empty, the old file aside and the copy beside
// it), and on one whose kernel rename replaces a name in one step, where
// the name holds the old file or the new one after every cut.
void sweep_copy(const char *ps_volume, bool b_tearing) {
    tvmw::test::SweepVolume vol(ps_volume);
    const std::string src = vol.path("src"), dst = vol.path("dst.bin");
    static bool had_old = false;
    auto state = [&vol](const char *name, bool old, bool side) {
        return sweep::State{name, [&vol, old, side] {
                                const std::string dir = vol.real_path("");
                                for (const std::string &f : list_real(dir)) (void)unlink((dir + "/" + f).c_str());
                                tvmw::test::write_real(vol.real_path("src"), sweep_new());
                                if (old) tvmw::test::write_real(vol.real_path("dst.bin"), "old content");
                                if (side) tvmw::test::write_real(vol.real_path("dst.bin.~cp0"), "torn");
                                had_old = old;
                            }};
    };
    sweep::Writer w;
    w.ps_name = "copy";
    w.states = {state("no target", false, false), state("an old target", true, false),
                state("an old target and a side file of a cut", true, true)};
    w.write = [src, dst] { return x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), replace_it); };
    w.look = [&vol, b_tearing] {
        int32_t rc = FMR_OK;
        const std::string got = fm_get(vol.path("dst.bin"), &rc);
        if (rc == FMR_NO_ENTRY) {
            // The name empty: the old file aside, else the whole copy beside
            // it (a copy's, or one an earlier copy put under the name and
            // this one moved aside), else what there was before (nothing,
            // or a loss). Where renames are whole, an old file is never
            // left without its name.
            const std::string dir = vol.real_path("");
            if (had_old && !b_tearing) return sweep::Found::kNeither;
            if (had_old && held_beside(dir, "dst.bin.~bk", "old content")) return sweep::Found::kOld;
            if (held_beside(dir, "dst.bin.~cp", sweep_new()) || held_beside(dir, "dst.bin.~bk", sweep_new()))
                return sweep::Found::kNew;
            return had_old ? sweep::Found::kNeither : sweep::Found::kOld;
        }
        if (had_old && got == "old content") return sweep::Found::kOld;
        return got == sweep_new() ? sweep::Found::kNew : sweep::Found::kNeither;
    };
    w.reopen = [&vol] { vol.reopen(); };
    w.fresh_env = tvmw::test::SweepVolume::fresh_env();
    w.s_unsynced_dir = vol.real_path("");
    // With no target before, a failed copy whose side file the failing
    // stick kept loses nothing: the next copy clears it.
    w.none_before = [] { return !had_old; };
    w.b_torn_renames = b_tearing;
    w.b_half_renames = b_tearing;
    // The recovery's steps are the same on both (the clearing): cut twice
    // where renames tear.
    w.b_second_cut = b_tearing;
    const sweep::Figures f = sweep::run(w);
    EXPECT_EQ(f.ui4_states, 3u);
    EXPECT_GT(f.ui4_cases, 20u);
    EXPECT_TRUE(!b_tearing || f.ui4_leftovers > 0u) << "left-overs cut again";
}

TEST(CopySweep, OldOrNewTargetAndTheAnswerSaysWhich) { sweep_copy("copysweep", true); }

TEST(CopySweep, WhereRenamesAreWholeTheNameHoldsTheOldOrTheNew) { sweep_copy("copysweepwhole", false); }

namespace fx = tvmw::test::fixture;

// A volume of the kind: "linux" (a host folder attached as a device), or a
// fixture device of that name ("fix...").
std::string attach_kind(const std::string &kind, const std::string &linux_name) {
    return kind == "linux" ? tvmw::test::attach_volume(linux_name) : fx::mount_fixture(kind);
}

// Unmounts and drops what attach_kind made.
void detach_kind(bool linux_vol, const std::string &mp) {
    if (linux_vol) {
        tvmw::test::detach_volume(mp);
    } else {
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp.c_str()), FMR_OK);
        fx::drop_fixture(mp);
    }
}

// How a copy of the table ends.
enum class End { kDone, kStopped, kSyncFails, kReadFails };

struct NewTargetCase {
    const char *what;
    End end;
    int32_t rc;
};

// A new target is written under a side name beside its own and takes its
// name only when complete: whatever ends the copy early, no file is left
// under the name and the side file goes too. The side name fits beside the
// longest name, cut at a character's start.
TEST_F(CopyTest, ANewTargetTakesItsNameOnlyWhenComplete) {
    const std::string src_mp = fx::mount_fixture();
    const std::string src = src_mp + "/src";
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 11 + i / 253);
    ASSERT_EQ(fm_put(src, data), FMR_OK);
    std::string euros;
    for (int i = 0; i < 85; ++i) euros += "\xE2\x82\xAC";  // 255 bytes, three to a character
    const NewTargetCase cases[] = {
        {"complete", End::kDone, FMR_OK},
        {"stopped at the second report", End::kStopped, FMR_ABORTED},
        {"the target's data not reaching the volume", End::kSyncFails, FMR_DEVICE_ERROR},
        {"the source's second read failing", End::kReadFails, FMR_DEVICE_ERROR},
    };
    namespace seam = tvmw::os::seam;
    g_watched = real(mp_);
    for (const std::string &name : {std::string("dst"), std::string(255, 'n'), euros}) {
        // The side name: the target's name cut at 200 bytes or at the start
        // of the character there, then ".~cp0".
        size_t keep = std::min<size_t>(name.size(), 200);
        while (keep < name.size() && (static_cast<uint8_t>(name[keep]) & 0xC0) == 0x80) --keep;
        const std::vector<std::string> side{name.substr(0, keep) + ".~cp0"};
        for (const NewTargetCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", a name of " + std::to_string(name.size()) + " bytes");
            g_seen.clear();
            rec_.copied.clear();
            rec_.stop_at_step = c.end == End::kStopped ? 2 : -1;
            if (c.end == End::kSyncFails) seam::set_fail(seam::Fail::kFileSync, UINT32_MAX);
            if (c.end == End::kReadFails) fx::read_fail_plan(1, 1);
            EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, p(name).c_str(), record_names), c.rc);
            seam::set_fail(seam::Fail::kFileSync, 0);
            fx::read_fail_plan(-1, 0);
            EXPECT_EQ(g_seen.size(), c.end == End::kDone || c.end == End::kSyncFails ? 3u
                                     : c.end == End::kReadFails                      ? 1u
                                                                                     : 2u);
            for (const std::vector<std::string> &seen : g_seen) EXPECT_EQ(seen, side) << "while copying";
            if (c.end == End::kDone) {
                EXPECT_EQ(names(), std::vector<std::string>{name});
                EXPECT_TRUE(fm_get(p(name)) == data);
                EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p(name).c_str()), FMR_OK);
            } else {
                EXPECT_EQ(names(), std::vector<std::string>{}) << "nothing left under the name or beside it";
            }
        }
    }
    rec_.stop_at_step = -1;
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, src_mp.c_str()), FMR_OK);
    fx::drop_fixture(src_mp);
}

// On a volume that cannot rename, a new target is written under its name,
// and a replacement is refused as a missing operation.
TEST(CopyNoRename, ANewTargetIsWrittenUnderItsName) {
    const std::string mp = fx::mount_fixture("fixnorename");
    ASSERT_EQ(fm_put(mp + "/src", "bytes"), FMR_OK);
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, (mp + "/src").c_str(), NULL_HANDLE, (mp + "/dst").c_str(), nullptr), FMR_OK);
    EXPECT_EQ(fm_get(mp + "/dst"), "bytes");
    Recorder rec;
    rec.exist_answer = 1;
    g_rec = &rec;
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, (mp + "/src").c_str(), NULL_HANDLE, (mp + "/dst").c_str(), record),
              FMR_CROSS_FS);
    g_rec = nullptr;
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp.c_str()), FMR_OK);
    fx::drop_fixture(mp);
}

// The names in a directory of the file manager, sorted.
std::vector<std::string> list_fm(const std::string &dir) {
    std::vector<std::string> out;
    HANDLE_T d = NULL_HANDLE;
    if (x_fm_open_dir(NULL_HANDLE, dir.c_str(), &d) != FMR_OK) return out;
    FM_DIR_ENTRY_T e[16]{};
    uint32_t n = 0;
    int32_t rc = FMR_OK;
    do {
        rc = x_fm_read_dir_entries(d, e, 16, &n);
        for (uint32_t i = 0; i < n && (rc == FMR_OK || rc == FMR_EOF); ++i) {
            std::string name(e[i].s_name, e[i].ui1_len);
            if (name != "." && name != "..") out.push_back(name);
        }
    } while (rc == FMR_OK && n > 0);
    (void)x_fm_close(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Whether the bytes are whole UTF-8 characters (no character cut).
bool whole_utf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t j = 1; j < n; ++j) {
            if ((static_cast<uint8_t>(s[i + j]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

std::string g_listed;  // the directory listed at each progress report
std::vector<std::vector<std::string>> g_listing;

void record_listing(HANDLE_T h, void *tag, int32_t cond, void *data) {
    if (cond == FM_COPY_COND_PROGRESS) g_listing.push_back(list_fm(g_listed));
    record(h, tag, cond, data);
}

// The in-memory root file system takes names of at most 63 bytes: beside a
// target's name of up to 63 bytes the side name is cut shorter (at a
// character's start), so a new target of such a name is copied as on any
// volume.
TEST(CopyShortNames, ASideNameFitsAVolumeOfShortNames) {
    const std::string dir = "/" + uniq("cpn");
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
    ASSERT_EQ(fm_put(dir + ".src", "the copy"), FMR_OK);
    std::string euros;
    for (int i = 0; i < 21; ++i) euros += "\xE2\x82\xAC";  // 63 bytes, three to a character
    Recorder rec;
    g_rec = &rec;
    g_listed = dir;
    for (const std::string &name :
         {std::string(58, 'n'), std::string(59, 'n'), std::string(63, 'n'), euros, euros.substr(0, 60) + "x"}) {
        SCOPED_TRACE("a name of " + std::to_string(name.size()) + " bytes");
        const std::string t = dir + "/" + name;
        g_listing.clear();
        EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, (dir + ".src").c_str(), NULL_HANDLE, t.c_str(), record_listing), FMR_OK);
        EXPECT_EQ(fm_get(t), "the copy");
        EXPECT_EQ(list_fm(dir), std::vector<std::string>{name});
        ASSERT_EQ(g_listing.size(), 1u);
        ASSERT_EQ(g_listing[0].size(), 1u) << "the side file alone";
        const std::string side = g_listing[0][0];
        EXPECT_LE(side.size(), 63u);
        ASSERT_GT(side.size(), 5u);
        EXPECT_EQ(side.substr(side.size() - 5), ".~cp0");
        const std::string kept = side.substr(0, side.size() - 5);
        EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << "the name's start";
        EXPECT_TRUE(whole_utf8(kept));
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, t.c_str()), FMR_OK);
    }
    g_rec = nullptr;
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, (dir + ".src").c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, dir.c_str()), FMR_OK);
}

// The in-memory root file system has room for about 20 KiB: a file the
// copy deletes (the file a replacement replaces, the side file of a copy
// stopped) gives its room back, so copies on it can go on without end.
TEST(CopyShortNames, ReplacedAndStoppedCopiesGiveTheRootItsRoomBack) {
    const std::string dir = "/" + uniq("cpr");
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
    const std::string src = dir + "/src", t = dir + "/t";
    ASSERT_EQ(fm_put(src, std::string(2000, 's')), FMR_OK);
    Recorder rec;
    rec.exist_answer = 1;
    g_rec = &rec;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(fm_put(t, "old"), FMR_OK);
        rec.stop_at_step = 1;
        rec.copied.clear();
        ASSERT_EQ(x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, t.c_str(), record), FMR_ABORTED);
        rec.stop_at_step = -1;
        ASSERT_EQ(x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, t.c_str(), record), FMR_OK);
        ASSERT_EQ(fm_get(t), std::string(2000, 's'));
        ASSERT_EQ(list_fm(dir), (std::vector<std::string>{"src", "t"}));
    }
    g_rec = nullptr;
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, t.c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, src.c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, dir.c_str()), FMR_OK);
}

// The in-memory root file system has room for about 20 KiB: three files of
// 6,000 bytes, not four; two of 8,000, not three. A copy a cut left beside
// its name (whole, as a cut after its sync leaves it) takes the room the
// next copy needs: beside the old target, or beside the name left empty
// with the old target moved aside, the next copy clears it before it
// writes; beside the name empty with nothing aside (a first copy cut), it
// clears it once the volume refuses its write for room, and writes again.
// Each answers 0 and leaves nothing beside the name, again and again: never
// -24 for good.
struct RoomCase {
    const char *what;
    const char *old_at;  // the old target's name (none: no old target)
    size_t size;         // of the source, the old target and the left-over
};

TEST(CopyShortNames, ACopyACutLeftGivesItsRoomToTheNextCopy) {
    const std::string dir = "/" + uniq("cpf");
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
    const std::string src = dir + "/src", t = dir + "/t";
    const RoomCase cases[] = {
        {"beside the old target", "t", 6000},
        {"beside the empty name, the old target aside", "t.~bk0", 6000},
        {"beside the empty name, nothing aside", nullptr, 8000},
    };
    Recorder rec;
    rec.exist_answer = 1;
    g_rec = &rec;
    for (const RoomCase &c : cases) {
        const std::string data(c.size, 'n');
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            for (const std::string &name : list_fm(dir))
                (void)x_fm_delete_file(NULL_HANDLE, (dir + "/" + name).c_str());
            ASSERT_EQ(fm_put(src, data), FMR_OK);
            if (c.old_at != nullptr) {
                ASSERT_EQ(fm_put(dir + "/" + c.old_at, std::string(c.size, 'o')), FMR_OK);
            }
            ASSERT_EQ(fm_put(dir + "/t.~cp0", round == 0 ? data : std::string(c.size, 'x')), FMR_OK);
            EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, t.c_str(), record), FMR_OK);
            EXPECT_TRUE(fm_get(t) == data);
            EXPECT_EQ(list_fm(dir), (std::vector<std::string>{"src", "t"}));
        }
    }
    g_rec = nullptr;
    for (const std::string &name : list_fm(dir)) (void)x_fm_delete_file(NULL_HANDLE, (dir + "/" + name).c_str());
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, dir.c_str()), FMR_OK);
}

// Files under every side name of a target (left by cuts, or planted by a
// hostile stick): a new target is then written under its name, and the
// files go once the name holds the copy. A replacement clears them before
// it writes, the old file being whole under the name. A new target written
// under its name that the user renames at a progress report is the user's:
// the copy answers -6 and leaves it, and the side files stay.
TEST_F(CopyTest, EverySideNameTakenLeavesANewTargetItsName) {
    ASSERT_EQ(fm_put(p("src"), "the copy"), FMR_OK);
    auto fill = [this] {
        for (int k = 0; k <= 100; ++k)
            tvmw::test::write_real(real(p("rec.ts.~cp" + std::to_string(k))), "left " + std::to_string(k));
    };
    std::vector<std::string> all{"rec.ts", "src"};
    for (int k = 0; k <= 100; ++k) all.push_back("rec.ts.~cp" + std::to_string(k));
    std::sort(all.begin(), all.end());
    fill();
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("rec.ts").c_str(), record), FMR_OK);
    EXPECT_EQ(fm_get(p("rec.ts")), "the copy");
    EXPECT_EQ(names(), (std::vector<std::string>{"rec.ts", "src"}));
    fill();
    ASSERT_EQ(fm_put(p("src"), "another copy"), FMR_OK);
    rec_.exist_answer = 1;
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("rec.ts").c_str(), record), FMR_OK);
    EXPECT_EQ(fm_get(p("rec.ts")), "another copy");
    EXPECT_EQ(names(), (std::vector<std::string>{"rec.ts", "src"}));

    fill();
    ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, p("rec.ts").c_str()), FMR_OK);
    static std::string from, to;
    static int32_t rename_rc;
    from = p("rec.ts");
    to = p("mine");
    rename_rc = FMR_CORE;
    auto rename_at_report = [](HANDLE_T h, void *tag, int32_t cond, void *data) {
        if (cond == FM_COPY_COND_PROGRESS) rename_rc = x_fm_rename(NULL_HANDLE, from.c_str(), NULL_HANDLE, to.c_str());
        record(h, tag, cond, data);
    };
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("rec.ts").c_str(), rename_at_report),
              FMR_NO_ENTRY);
    EXPECT_EQ(rename_rc, FMR_OK);
    EXPECT_EQ(fm_get(p("mine")), "another copy");
    all.erase(std::find(all.begin(), all.end(), "rec.ts"));
    all.insert(all.begin(), "mine");
    EXPECT_EQ(names(), all);
    for (int k = 0; k <= 100; ++k) EXPECT_EQ(fm_get(p("rec.ts.~cp" + std::to_string(k))), "left " + std::to_string(k));
}

int32_t bounded(std::function<int32_t()> call);

// Names longer than a side name's cut share their side names with every
// name of the same first 200 bytes: a cut between the two renames of a
// copy to one of them left its old file aside and its copy beside the
// empty name, the only whole files it has. A copy to another such name,
// new or over a file, on a volume whose renames are whole or tear, leaves
// them as they are.
TEST_F(CopyTest, ACopyLeavesTheSideFilesOfAnotherNameOfTheSameCut) {
    struct Case {
        const char *what;
        bool over;
        bool tearing;
    };
    const Case cases[] = {
        {"a new target", false, false},
        {"over an old target", true, false},
        {"a new target where renames tear", false, true},
        {"over an old target where renames tear", true, true},
    };
    const std::string cut(200, 'n');
    const std::string one = cut + "-one";  // and the other name, cut + "-two", empty
    const std::string aside = cut + ".~bk0", beside = cut + ".~cp0";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tvmw::fm::linux_model_tearing(c.tearing);
        ASSERT_EQ(fm_put(p("src"), "the copy"), FMR_OK);
        if (c.over) {
            ASSERT_EQ(fm_put(p(one), "one's old"), FMR_OK);
        }
        tvmw::test::write_real(real(p(aside)), "two's old");
        tvmw::test::write_real(real(p(beside)), "two's copy");
        rec_.exist_answer = 1;
        const std::string src = p("src"), dst = p(one);
        EXPECT_EQ(
            bounded([src, dst] { return x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), record); }),
            FMR_OK);
        tvmw::fm::linux_model_tearing(false);
        EXPECT_EQ(fm_get(p(one)), "the copy");
        EXPECT_EQ(tvmw::test::read_real(real(p(aside))), "two's old");
        EXPECT_EQ(tvmw::test::read_real(real(p(beside))), "two's copy");
        EXPECT_EQ(names(), (std::vector<std::string>{one, aside, beside, "src"}));
        for (const std::string &name : names()) (void)unlink(real(p(name)).c_str());
    }
}

// A side name the volume cannot make a file under (its create answers an
// error of the stick's, as a name a cut left broken answers for good) is
// stepped over: the copy takes the next one, new and over an old target.
TEST_F(CopyTest, ASideNameTheVolumeCannotMakeIsSteppedOver) {
    namespace fault = tvmw::fm::fault;
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "over an old target" : "a new target");
        ASSERT_EQ(fm_put(p("src"), "the copy"), FMR_OK);
        if (over) {
            ASSERT_EQ(fm_put(p("rec.ts"), "old"), FMR_OK);
        }
        rec_.exist_answer = 1;
        fault::Plan plan;
        plan.e_act = fault::Act::kFail;
        plan.ui4_kinds = fault::bit(fault::Kind::kCreate);
        plan.ui4_nth = 1;
        plan.i4_errno = EIO;
        fault::arm(plan);
        const int32_t rc = x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("rec.ts").c_str(), record);
        const bool fired = fault::fired();
        fault::disarm();
        EXPECT_TRUE(fired) << "the side name's create did not fail";
        EXPECT_EQ(rc, FMR_OK);
        EXPECT_EQ(fm_get(p("rec.ts")), "the copy");
        EXPECT_EQ(names(), (std::vector<std::string>{"rec.ts", "src"}));
        ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, p("rec.ts").c_str()), FMR_OK);
    }
}

// The target's volume goes in the middle of a copy, after its first step
// of 131,072 bytes: its power cut in the second step's write, or unmounted
// by another thread while the copy waits in its first progress report. The
// partial file cannot be deleted, but it is not under the target's name;
// the volume back, a copy to that name succeeds beside the file the cut
// left, which goes once the name holds the copy.
//
// The report waits until the unmount has ended, or, should an unmount wait
// for the calls running on its tree (the copy among them), until the volume
// refuses a call on a handle opened before: such an unmount ends once the
// copy has returned, and the copy may have been let finish, whole.
struct Unmounter {
    std::mutex m;
    std::condition_variable cv;
    std::string mp;
    HANDLE_T h_probe = NULL_HANDLE;  // a file of the volume, open
    bool go = false, done = false;
    int32_t rc = FMR_OK;
};
std::atomic<Unmounter *> g_unmounter{nullptr};

void unmount_on_first_report(HANDLE_T h, void *tag, int32_t cond, void *data) {
    Unmounter *u = cond == FM_COPY_COND_PROGRESS ? g_unmounter.exchange(nullptr) : nullptr;
    if (u != nullptr) {
        using clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> l(u->m);
        u->go = true;
        u->cv.notify_all();
        auto deadline = clock::now() + std::chrono::seconds(10);
        bool refused = false;
        while (!u->cv.wait_for(l, std::chrono::milliseconds(10), [u] { return u->done; })) {
            if (clock::now() > deadline) break;  // the copy goes on; what it leaves is checked
            if (refused) continue;
            l.unlock();
            FM_FILE_INFO_T info{};
            refused = x_fm_get_info_by_handle(u->h_probe, &info) != FMR_OK;
            l.lock();
            if (refused) deadline = clock::now() + std::chrono::seconds(1);  // the rest of an unmount that ends
        }
    }
    record(h, tag, cond, data);
}

TEST(CopyCut, ACopyWhoseTargetVolumeGoesLeavesNoFileUnderItsName) {
    const std::string src_mp = tvmw::test::attach_volume(uniq("cs"));
    const std::string src = src_mp + "/src";
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 5 + i / 241);
    ASSERT_EQ(fm_put(src, data), FMR_OK);
    Recorder rec;
    g_rec = &rec;
    for (bool unmount : {false, true}) {
        SCOPED_TRACE(unmount ? "unmounted" : "power cut");
        const std::string vol = uniq("ct");
        const std::string mp = unmount ? tvmw::test::attach_volume(vol) : fx::mount_fixture();
        const std::string dst = mp + "/dst";
        Unmounter u;
        std::thread unmounter;
        if (unmount) {
            ASSERT_EQ(fm_put(mp + "/probe", "p"), FMR_OK);
            ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/probe").c_str(), FM_OPEN_READ, 0, 0, &u.h_probe), FMR_OK);
            unmounter = std::thread([&u, mp] {
                std::unique_lock<std::mutex> l(u.m);
                u.cv.wait(l, [&u] { return u.go; });
                l.unlock();
                const int32_t rc = x_fm_umount(NULL_HANDLE, mp.c_str());
                l.lock();
                u.rc = rc;
                u.done = true;
                u.cv.notify_all();
            });
            g_unmounter = &u;
        } else {
            fx::power_plan(200000, -1);
        }
        const int32_t copied =
            x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), unmount_on_first_report);
        fx::power_plan(-1, -1);
        std::string left;  // what the cut left beside the name
        if (unmount) {
            g_unmounter = nullptr;
            {
                std::lock_guard<std::mutex> l(u.m);
                u.go = true;  // no report came: the thread still ends
            }
            u.cv.notify_all();
            unmounter.join();
            EXPECT_EQ(u.rc, FMR_OK);
            (void)x_fm_close(u.h_probe);  // closed with its volume already, by the unmount
            const std::vector<std::string> on_volume = list_real(real(mp));
            if (copied == FMR_OK) {
                EXPECT_EQ(on_volume, (std::vector<std::string>{"dst", "probe"})) << "the unmount let the copy finish";
                EXPECT_TRUE(tvmw::test::read_real(real(dst)) == data);
            } else {
                EXPECT_EQ(std::count(on_volume.begin(), on_volume.end(), "dst"), 0) << "nothing under the name";
                left = tvmw::test::read_real(real(mp + "/dst.~cp0"));
                EXPECT_TRUE(data.compare(0, left.size(), left) == 0) << "a start of the copy, if anything";
            }
            ASSERT_EQ(x_fm_attach_file_system(NULL_HANDLE, ("/dev/usbdev_" + vol).c_str(), NULL_HANDLE, mp.c_str()),
                      FMR_OK);
            if (copied == FMR_OK) {
                EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, dst.c_str()), FMR_OK);
            }
        } else {
            EXPECT_NE(copied, FMR_OK);
            left = data.substr(0, 200000);
        }
        int32_t rc = FMR_OK;
        EXPECT_EQ(fm_get(dst, &rc).size(), 0u);
        EXPECT_EQ(rc, FMR_NO_ENTRY) << "nothing under the name";
        EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), nullptr), FMR_OK);
        EXPECT_TRUE(fm_get(dst) == data);
        int32_t side_rc = FMR_OK;
        EXPECT_EQ(fm_get(mp + "/dst.~cp0", &side_rc), "");
        EXPECT_EQ(side_rc, FMR_NO_ENTRY) << "the cut's file gone";
        detach_kind(unmount, mp);
    }
    g_rec = nullptr;
    tvmw::test::detach_volume(src_mp);
}

TEST_F(CopyTest, SameFileUnderAnotherNameIsRefused) {
    ASSERT_EQ(fm_put(p("orig"), "precious"), FMR_OK);
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("orig").c_str(), NULL_HANDLE, p("orig").c_str(), record), FMR_SAME_FILE);
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("orig").c_str(), NULL_HANDLE, p("./orig").c_str(), record), FMR_SAME_FILE);
    // A hard link (or a case-blind volume's other spelling) is the same file.
    ASSERT_EQ(link(real(p("orig")).c_str(), real(p("alias")).c_str()), 0);
    rec_.exist_answer = 1;
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("orig").c_str(), NULL_HANDLE, p("alias").c_str(), record), FMR_SAME_FILE);
    EXPECT_EQ(fm_get(p("orig")), "precious");
    EXPECT_EQ(fm_get(p("alias")), "precious");
}

TEST_F(CopyTest, StopOnTheLastStepDeletesTheTarget) {
    ASSERT_EQ(fm_put(p("small"), "abc"), FMR_OK);
    rec_.stop_at_step = 1;
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("small").c_str(), NULL_HANDLE, p("out").c_str(), record), FMR_ABORTED);
    EXPECT_FALSE(exists(p("out")));
}

// Copies side by side: each runs on a thread of its own while the first one
// still holds its thread's name.
std::mutex g_hold_m;
std::condition_variable g_hold_cv;
bool g_hold_open = false;

void record_held(HANDLE_T hc, void *tag, int32_t cond, void *data) {
    if (cond == FM_COPY_COND_PROGRESS) {
        std::unique_lock<std::mutex> g(g_hold_m);
        g_hold_cv.wait_for(g, std::chrono::seconds(20), [] { return g_hold_open; });
    }
    record(hc, tag, cond, data);
}

TEST_F(CopyTest, AsyncCopiesSideBySide) {
    std::string data(300 * 1024, 'b');
    ASSERT_EQ(fm_put(p("src"), data), FMR_OK);
    g_hold_open = false;
    Recorder held;
    HANDLE_T h1 = NULL_HANDLE;
    ASSERT_EQ(
        x_fm_async_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("one").c_str(), record_held, &held, &h1),
        FMR_OK);
    Recorder others[3];
    for (int i = 0; i < 3; ++i) {
        HANDLE_T h = NULL_HANDLE;
        const std::string dst = p("other" + std::to_string(i));
        ASSERT_EQ(x_fm_async_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, dst.c_str(), record, &others[i], &h),
                  FMR_OK)
            << i;
    }
    {
        std::lock_guard<std::mutex> g(g_hold_m);
        g_hold_open = true;
    }
    g_hold_cv.notify_all();
    for (Recorder *r : {&held, &others[0], &others[1], &others[2]}) {
        std::unique_lock<std::mutex> g(r->m);
        ASSERT_TRUE(r->cv.wait_for(g, std::chrono::seconds(20), [&] { return r->finished; }));
        EXPECT_EQ(r->conds.back(), FM_COPY_COND_DONE);
    }
    EXPECT_EQ(fm_get(p("one")), data);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fm_get(p("other" + std::to_string(i))), data) << i;
}

TEST_F(CopyTest, AsyncCopyAndAbort) {
    std::string data(400 * 1024, 'a');
    ASSERT_EQ(fm_put(p("big"), data), FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    Recorder done;
    ASSERT_EQ(x_fm_async_copy_file(NULL_HANDLE, p("big").c_str(), NULL_HANDLE, p("copy").c_str(), record, &done, &h),
              FMR_OK);
    {
        std::unique_lock<std::mutex> g(done.m);
        ASSERT_TRUE(done.cv.wait_for(g, std::chrono::seconds(20), [&] { return done.finished; }));
    }
    EXPECT_EQ(done.conds.back(), FM_COPY_COND_DONE);
    EXPECT_EQ(fm_get(p("copy")), data);
    // Aborting: the first progress report waits until the abort is asked.
    Recorder ab;
    ab.stop_at_step = -1;
    static std::atomic<int> s_rc;
    s_rc = 1;
    auto abort_on_progress = [](HANDLE_T hc, void *tag, int32_t cond, void *data2) {
        if (cond == FM_COPY_COND_PROGRESS && s_rc.load() == 1) s_rc = fm_abort_async_copy(hc);
        record(hc, tag, cond, data2);
    };
    ASSERT_EQ(x_fm_async_copy_file(NULL_HANDLE, p("big").c_str(), NULL_HANDLE, p("aborted").c_str(), abort_on_progress,
                                   &ab, &h),
              FMR_OK);
    {
        std::unique_lock<std::mutex> g(ab.m);
        ASSERT_TRUE(ab.cv.wait_for(g, std::chrono::seconds(20), [&] { return ab.finished; }));
    }
    EXPECT_EQ(s_rc.load(), FMR_OK);
    EXPECT_EQ(ab.conds.back(), FM_COPY_COND_ABORTED);
    EXPECT_FALSE(exists(p("aborted")));
    // The handle goes with the copy's end.
    EXPECT_TRUE(tvmw::test::wait_until([&] { return !x_handle_valid(h); }));
    EXPECT_EQ(fm_abort_async_copy(h), FMR_HANDLE);
    Recorder fail;
    ASSERT_EQ(x_fm_async_copy_file(NULL_HANDLE, p("nothing").c_str(), NULL_HANDLE, p("x").c_str(), record, &fail, &h),
              FMR_OK);
    {
        std::unique_lock<std::mutex> g(fail.m);
        ASSERT_TRUE(fail.cv.wait_for(g, std::chrono::seconds(20), [&] { return fail.finished; }));
    }
    EXPECT_EQ(fail.conds.back(), FM_COPY_COND_FAIL);
    EXPECT_EQ(fail.fail_sub, FM_COPY_FAIL_NO_ENTRY);
}

TEST_F(CopyTest, CopiesAndRenamesInOppositeDirectionsNeverDeadlock) {
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("d1").c_str(), 0755), FMR_OK);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("d2").c_str(), 0755), FMR_OK);
    ASSERT_EQ(fm_put(p("d1/a"), "A"), FMR_OK);
    ASSERT_EQ(fm_put(p("d2/b"), "B"), FMR_OK);
#if defined(TVMW_TEST_TSAN)
    constexpr int kPairs = 500;
#else
    constexpr int kPairs = 10000;
#endif
    std::atomic<int> failures{0};
    auto worker = [&](const std::string &from_dir, const std::string &to_dir, const char *name) {
        std::string src = p(from_dir + "/" + name), dst = p(to_dir + "/" + name + std::string("_c"));
        std::string moved = p(to_dir + "/" + name + std::string("_m"));
        for (int i = 0; i < kPairs / 2; ++i) {
            int32_t rc = x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), nullptr);
            if (rc != FMR_OK && rc != FMR_EXIST) ++failures;
            if (x_fm_rename(NULL_HANDLE, src.c_str(), NULL_HANDLE, moved.c_str()) != FMR_OK) ++failures;
            if (x_fm_rename(NULL_HANDLE, moved.c_str(), NULL_HANDLE, src.c_str()) != FMR_OK) ++failures;
            (void)x_fm_delete_file(NULL_HANDLE, dst.c_str());  // may be busy under the other thread's copy
        }
    };
    std::thread t1(worker, "d1", "d2", "a");
    std::thread t2(worker, "d2", "d1", "b");
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(fm_get(p("d1/a")), "A");
    EXPECT_EQ(fm_get(p("d2/b")), "B");
}

// A target volume whose write takes only part of a step once (a full
// volume, a driver's short count), at each write of a 300,000-byte copy:
// the copy writes the rest and answers 0 with the source's bytes. A write
// that takes nothing ends the copy with an error and leaves no target.
TEST(CopyShortWrite, EachStepOfACopyWithAShortWrite) {
    namespace fx = tvmw::test::fixture;
    const std::string mp = fx::mount_fixture();
    const std::string src = mp + "/src", dst = mp + "/dst";
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_EQ(fm_put(src, data), FMR_OK);
    for (uint32_t take : {4096u, 1u, 0u}) {
        for (int64_t after = 0; after < 4; ++after) {
            SCOPED_TRACE("write " + std::to_string(after) + " takes at most " + std::to_string(take));
            fx::short_write_plan(after, take);
            int32_t rc = x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), nullptr);
            fx::short_write_plan(-1, 0);
            int32_t get_rc = FMR_OK;
            std::string got = fm_get(dst, &get_rc);
            if (take > 0 || after == 3) {  // the copy's third step is its last write
                EXPECT_EQ(rc, FMR_OK);
                EXPECT_TRUE(got == data) << "a target of " << got.size() << " bytes that differs";
            } else {
                EXPECT_NE(rc, FMR_OK);
                EXPECT_EQ(get_rc, FMR_NO_ENTRY) << "no target left";
            }
            (void)x_fm_delete_file(NULL_HANDLE, dst.c_str());
        }
    }
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp.c_str()), FMR_OK);
    fx::drop_fixture(mp);
}

// Runs call on a thread of its own; its answer, or kHung when it is not
// back within a few seconds (the thread is then left to its fate).
constexpr int32_t kHung = INT32_MIN;
int32_t bounded(std::function<int32_t()> call) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool back = false;
        int32_t rc = 0;
    };
    auto sh = std::make_shared<Shared>();
    std::thread([sh, call] {
        const int32_t rc = call();
        std::lock_guard<std::mutex> g(sh->m);
        sh->rc = rc;
        sh->back = true;
        sh->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> g(sh->m);
    return sh->cv.wait_for(g, std::chrono::seconds(10), [&] { return sh->back; }) ? sh->rc : kHung;
}

// ---------------------------------------------------------------------------
// The user moves things while a replacing copy runs: at its first progress
// report the target's directory or the file it replaces is renamed, or a
// directory or a file is made under the old name. Only what the target's
// name still holds, in the directory the copy was made in, is replaced;
// everything else keeps its bytes. The copy's own side file renamed or
// moved (in the file manager, or on the volume behind its back) is the
// user's from then on: the copy answers -6 and neither writes to it again,
// nor renames nor deletes it, nor replaces anything.

enum class Move {
    kNothing,
    kDirRenamed,
    kDirRenamedAndRemade,
    kOldRenamed,
    kOldMovedAway,
    kOldRenamedAndNameRetaken,
    kOldRenamedWhenAsked,  // by the callback asked whether to replace it
    kSideRenamed,
    kSideMovedAway,
    kSideRenamedAndWritten,
    kSideRenamedAndStopped,
    kSideAndOldSwapped,  // the old file renamed, the side file to the target's name
    kSideReplacedOnTheVolume,
    kSideRenamedToItselfSpelledOtherwise,
};

struct MoveCase {
    const char *what;
    Move move;
    int32_t rc;
    std::map<std::string, std::string> after;  // every directory ("x/") and file; "COPY": the source's
                                               // bytes, "PART": the first step of them
    bool linux_only = false;                   // renames on the volume behind the file manager's back
};

struct Mover {
    std::string root;
    Move move = Move::kNothing;
    std::vector<int32_t> rcs;  // the user's calls' answers
    bool moved = false;
};
Mover *g_mover = nullptr;

void move_on_first_report(HANDLE_T h, void *tag, int32_t cond, void *data) {
    const bool asked = g_mover != nullptr && g_mover->move == Move::kOldRenamedWhenAsked;
    if (asked && cond == FM_COPY_COND_EXIST) {
        g_mover->moved = true;
        g_mover->rcs.push_back(x_fm_rename(NULL_HANDLE, (g_mover->root + "/d/dst").c_str(), NULL_HANDLE,
                                           (g_mover->root + "/d/keep").c_str()));
    }
    if (cond == FM_COPY_COND_PROGRESS && g_mover != nullptr && !g_mover->moved) {
        Mover &m = *g_mover;
        m.moved = true;
        const std::string d = m.root + "/d", d2 = m.root + "/d2";
        const std::string dst = d + "/dst", keep = d + "/keep", away = m.root + "/o/keep";
        const std::string side = d + "/dst.~cp0", mine = d + "/mine";
        switch (m.move) {
        case Move::kNothing:
        case Move::kOldRenamedWhenAsked: break;
        case Move::kDirRenamed: m.rcs.push_back(x_fm_rename(NULL_HANDLE, d.c_str(), NULL_HANDLE, d2.c_str())); break;
        case Move::kDirRenamedAndRemade:
            m.rcs.push_back(x_fm_rename(NULL_HANDLE, d.c_str(), NULL_HANDLE, d2.c_str()));
            m.rcs.push_back(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755));
            break;
        case Move::kOldRenamed:
            m.rcs.push_back(x_fm_rename(NULL_HANDLE, dst.c_str(), NULL_HANDLE, keep.c_str()));
            break;
        case Move::kOldMovedAway:
            m.rcs.push_back(x_fm_rename(NULL_HANDLE, dst.c_str(), NULL_HANDLE, away.c_str()));
            break;
        case Move::kOldRenamedAndNameRetaken:
            m.rcs.push_back(x_fm_rename(NULL_HANDLE, dst.c_str(), NULL_HANDLE, keep.c_str()));
            m.rcs.push_back(fm_put(dst, "mine"));
            break;
        case Move::kSideRenamed:
            m.rcs.push_back(x_fm_rename(NULL_HANDLE, side.c_str(), NULL_HANDLE, mine.c_str()));
            break;
        case Move::kSideMovedAway:
            m.rcs.push_back(x_fm_rename(NULL_HANDLE, side.c_str(), NULL_HANDLE, (m.root + "/o/mine").c_str()));
            break;
        case Move::kSideRenamedAndWritten:
            m.rcs.push_back(x_fm_rename(NULL_HANDLE, side.c_str(), NULL_HANDLE, mine.c_str()));
            m.rcs.push_back(fm_put(mine, "mine"));
            break;
        case Move::kSideRenamedAndStopped:
            m.rcs.push_back(x_fm_rename(NULL_HANDLE, side.c_str(), NULL_HANDLE, mine.c_str()));
            static_cast<FM_COPY_PRG_T *>(data)->ui1_answer = 1;
            break;
        case Move::kSideAndOldSwapped:
            m.rcs.push_back(x_fm_rename(NULL_HANDLE, dst.c_str(), NULL_HANDLE, keep.c_str()));
            m.rcs.push_back(x_fm_rename(NULL_HANDLE, side.c_str(), NULL_HANDLE, dst.c_str()));
            break;
        case Move::kSideRenamedToItselfSpelledOtherwise:
            m.rcs.push_back(x_fm_create_dir(NULL_HANDLE, (d + "/x").c_str(), 0755));
            m.rcs.push_back(
                x_fm_rename(NULL_HANDLE, (d + "/x/../dst.~cp0").c_str(), NULL_HANDLE, (d + "/./dst.~cp0").c_str()));
            m.rcs.push_back(x_fm_delete_dir(NULL_HANDLE, (d + "/x").c_str()));
            break;
        case Move::kSideReplacedOnTheVolume:
            m.rcs.push_back(::rename(real(side).c_str(), real(mine).c_str()) == 0 ? FMR_OK : FMR_CORE);
            tvmw::test::write_real(real(side), "other");
            break;
        }
    }
    record(h, tag, cond, data);
}

// Every directory and file under root, one level down; the source's bytes
// read as "COPY", its first step as "PART", other long contents by their
// start and size.
std::map<std::string, std::string> snapshot(const std::string &root, const std::string &copy) {
    std::map<std::string, std::string> out;
    for (const std::string &dir : list_fm(root)) {
        out[dir + "/"] = "";
        for (const std::string &name : list_fm(root + "/" + dir)) {
            const std::string bytes = fm_get(root + "/" + dir + "/" + name);
            const bool part = !bytes.empty() && bytes.size() < copy.size() && copy.compare(0, bytes.size(), bytes) == 0;
            const std::string other =
                bytes.size() <= 16 ? bytes : bytes.substr(0, 8) + "... (" + std::to_string(bytes.size()) + " bytes)";
            out[dir + "/" + name] = bytes == copy ? "COPY" : part ? "PART" : other;
        }
    }
    return out;
}

TEST(CopyMoves, OnlyWhatTheTargetNameStillHoldsIsReplaced) {
    const MoveCase cases[] = {
        {"nothing moved", Move::kNothing, FMR_OK, {{"d/", ""}, {"d/dst", "COPY"}, {"o/", ""}}},
        {"the directory renamed", Move::kDirRenamed, FMR_NO_ENTRY, {{"d2/", ""}, {"d2/dst", "old"}, {"o/", ""}}},
        {"the directory renamed and made anew",
         Move::kDirRenamedAndRemade,
         FMR_NO_ENTRY,
         {{"d/", ""}, {"d2/", ""}, {"d2/dst", "old"}, {"o/", ""}}},
        {"the old file renamed",
         Move::kOldRenamed,
         FMR_OK,
         {{"d/", ""}, {"d/dst", "COPY"}, {"d/keep", "old"}, {"o/", ""}}},
        {"the old file moved to another directory",
         Move::kOldMovedAway,
         FMR_OK,
         {{"d/", ""}, {"d/dst", "COPY"}, {"o/", ""}, {"o/keep", "old"}}},
        {"the old file renamed by the callback asked whether to replace it",
         Move::kOldRenamedWhenAsked,
         FMR_OK,
         {{"d/", ""}, {"d/dst", "COPY"}, {"d/keep", "old"}, {"o/", ""}}},
        {"the old file renamed and another made under its name",
         Move::kOldRenamedAndNameRetaken,
         FMR_EXIST,
         {{"d/", ""}, {"d/dst", "mine"}, {"d/keep", "old"}, {"o/", ""}}},
        {"the side file renamed",
         Move::kSideRenamed,
         FMR_NO_ENTRY,
         {{"d/", ""}, {"d/dst", "old"}, {"d/mine", "PART"}, {"o/", ""}}},
        {"the side file moved to another directory",
         Move::kSideMovedAway,
         FMR_NO_ENTRY,
         {{"d/", ""}, {"d/dst", "old"}, {"o/", ""}, {"o/mine", "PART"}}},
        {"the side file renamed and written",
         Move::kSideRenamedAndWritten,
         FMR_NO_ENTRY,
         {{"d/", ""}, {"d/dst", "old"}, {"d/mine", "mine"}, {"o/", ""}}},
        {"the side file renamed and the copy stopped",
         Move::kSideRenamedAndStopped,
         FMR_NO_ENTRY,
         {{"d/", ""}, {"d/dst", "old"}, {"d/mine", "PART"}, {"o/", ""}}},
        {"the old file renamed and the side file renamed to the target's name",
         Move::kSideAndOldSwapped,
         FMR_NO_ENTRY,
         {{"d/", ""}, {"d/dst", "PART"}, {"d/keep", "old"}, {"o/", ""}}},
        {"the side file renamed on the volume and another file put under its name",
         Move::kSideReplacedOnTheVolume,
         FMR_NO_ENTRY,
         {{"d/", ""}, {"d/dst", "old"}, {"d/dst.~cp0", "other"}, {"d/mine", "PART"}, {"o/", ""}},
         true},
        {"the side file renamed to its own name spelled otherwise",
         Move::kSideRenamedToItselfSpelledOtherwise,
         FMR_OK,
         {{"d/", ""}, {"d/dst", "COPY"}, {"o/", ""}}},
    };
    std::string data(140 * 1024, '\0');  // two steps: the user moves things between them
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 17 + i / 257);
    Recorder rec;
    rec.exist_answer = 1;
    g_rec = &rec;
    // A Linux volume (its rename replaces a file), and volumes whose rename
    // refuses a name held or replaces it.
    for (const char *kind : {"linux", "fix", "fixreplace"}) {
        const bool linux_vol = std::string(kind) == "linux";
        const std::string mp = attach_kind(kind, uniq("cm"));
        ASSERT_EQ(fm_put(mp + "/src", data), FMR_OK);
        int n = 0;
        for (const MoveCase &c : cases) {
            if (c.linux_only && !linux_vol) continue;
            SCOPED_TRACE(std::string(c.what) + " on " + kind);
            Mover m;
            m.root = mp + "/r" + std::to_string(n++);
            m.move = c.move;
            ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, m.root.c_str(), 0755), FMR_OK);
            ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (m.root + "/d").c_str(), 0755), FMR_OK);
            ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (m.root + "/o").c_str(), 0755), FMR_OK);
            ASSERT_EQ(fm_put(m.root + "/d/dst", "old"), FMR_OK);
            g_mover = &m;
            const std::string src = mp + "/src", dst = m.root + "/d/dst";
            EXPECT_EQ(bounded([src, dst] {
                          return x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(),
                                                move_on_first_report);
                      }),
                      c.rc);
            g_mover = nullptr;
            EXPECT_TRUE(m.moved);
            for (int32_t rc : m.rcs) EXPECT_EQ(rc, FMR_OK) << "the user's call";
            EXPECT_EQ(snapshot(m.root, data), c.after);
        }
        detach_kind(linux_vol, mp);
    }
    g_rec = nullptr;
}

// A power cut at each namespace step of a replacing copy (its side file
// made, a side file an earlier cut left cleared, the old file moved aside,
// the copy renamed to the name, the old file deleted), then the power back.
// The name holds the old file or the new one, whole, but for the cut
// between the two renames: the name empty, the old file whole aside and
// the whole copy beside it. The earlier cut's side file stays as it was
// until the copy clears it, before it writes. Alike on a volume whose
// rename replaces a file and on one whose rename refuses a name held.
TEST(CopyCut, ACutAtEachStepOfAReplacement) {
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 3 + i / 239);
    Recorder rec;
    rec.exist_answer = 1;
    g_rec = &rec;
    for (const char *kind : {"fixreplace", "fix"}) {
        const std::string mp = fx::mount_fixture(kind);
        const std::string src = mp + "/src", dst = mp + "/dst", left = mp + "/dst.~cp0";
        ASSERT_EQ(fm_put(src, data), FMR_OK);
        bool done = false;
        int empty_name = 0;
        for (int64_t step = 0; step < 8 && !done; ++step) {
            SCOPED_TRACE(std::string(kind) + ", a cut at step " + std::to_string(step));
            ASSERT_EQ(fm_put(dst, "old"), FMR_OK);
            ASSERT_EQ(fm_put(left, "left"), FMR_OK);  // by an earlier cut
            fx::power_plan(-1, step);
            const int32_t rc = bounded(
                [src, dst] { return x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), record); });
            const bool cut = fx::power_was_cut();
            fx::power_plan(-1, -1);
            done = !cut;
            int32_t get_rc = FMR_OK;
            const std::string under_name = fm_get(dst, &get_rc);
            std::map<std::string, std::string> sides;  // what the cut left beside the name
            for (const std::string &name : list_fm(mp)) {
                if (name != "src" && name != "dst") sides[name] = fm_get(mp + "/" + name);
            }
            if (sides.count("dst.~cp0") != 0) {
                EXPECT_EQ(sides["dst.~cp0"], "left") << "the earlier cut's file as it was";
                sides.erase("dst.~cp0");
            }
            if (!cut) {
                EXPECT_EQ(rc, FMR_OK);
                EXPECT_TRUE(under_name == data);
                EXPECT_TRUE(sides.empty());
            } else if (get_rc == FMR_OK) {
                // A copy that answers 0 has the name (the old file's delete
                // after it may have been cut).
                EXPECT_TRUE(under_name == data || (rc != FMR_OK && under_name == "old"))
                    << "a whole file under the name, the answer " << rc;
            } else {
                EXPECT_NE(rc, FMR_OK);
                ++empty_name;
                EXPECT_EQ(sides["dst.~bk0"], "old") << "the old file whole aside";
                EXPECT_TRUE(sides["dst.~cp1"] == data) << "the whole copy beside the name";
            }
            for (const std::string &name : list_fm(mp)) {
                if (name != "src") {
                    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, (mp + "/" + name).c_str()), FMR_OK);
                }
            }
        }
        EXPECT_TRUE(done) << "a copy the cut plan let finish";
        EXPECT_EQ(empty_name, 1);
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp.c_str()), FMR_OK);
        fx::drop_fixture(mp);
    }
    g_rec = nullptr;
}

// A replacing copy to a name longer than its side name (the name is cut
// for the side file), with the Nth allocation failing, for every N until
// none is reached: a failed copy leaves the old file under the name and no
// side file, a copy that answers 0 leaves the new one, and the entry cache
// agrees with the volume (the side name no longer answers). On a volume
// whose rename replaces a file, on one whose rename refuses a name held,
// and on the Linux volume, which the copy asks for its file's inode.
TEST(CopyOom, AFailingAllocationLeavesTheOldFileOrTheNewOneAndSaysWhich) {
    using tvmw::test::AllocFailure;
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    const std::string data(3000, 'n');
    const std::string name(240, 'L');
    std::string side(200, 'L');
    side += ".~cp0";
    Recorder rec;
    rec.exist_answer = 1;
    g_rec = &rec;
    for (const char *kind : {"linux", "fixreplace", "fix"}) {
        const std::string mp = attach_kind(kind, uniq("oo"));
        const std::string src = mp + "/src", dst = mp + "/" + name;
        ASSERT_EQ(fm_put(src, data), FMR_OK);
        bool reached = true;
        int failed = 0;
        for (int n = 0; reached && n < 400; ++n) {
            SCOPED_TRACE(std::string(kind) + ", allocation " + std::to_string(n) + " failing");
            ASSERT_EQ(fm_put(dst, "old"), FMR_OK);
            int32_t rc = FMR_OK;
            {
                AllocFailure fail(n, AllocFailure::kOnce);
                rc = bounded(
                    [src, dst] { return x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), record); });
                reached = AllocFailure::exhausted();
            }
            ASSERT_NE(rc, kHung);
            if (rc != FMR_OK) ++failed;
            EXPECT_TRUE(fm_get(dst) == (rc == FMR_OK ? data : std::string("old"))) << "answer " << rc;
            EXPECT_EQ(list_fm(mp), (std::vector<std::string>{name, "src"}));
            FM_FILE_INFO_T info{};
            EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, (mp + "/" + side).c_str(), &info), FMR_NO_ENTRY);
        }
        EXPECT_FALSE(reached) << "a copy with no allocation failing";
        EXPECT_GT(failed, 0);
        detach_kind(std::string(kind) == "linux", mp);
    }
    g_rec = nullptr;
}

// The user deletes the file the copy writes (its side file, or the target
// itself where the volume cannot rename) at a progress report: the delete
// answers -12 (the copy has it open) and the file goes with the copy's
// reference. Or the user renames it: it is the user's from then on, with
// what the copy wrote so far. The copy answers -6, takes no name and
// replaces nothing: the old file stays whole. Beside each, its control:
// the same callback changing nothing.
std::string g_deleted;
std::string g_renamed_to;  // renamed there rather than deleted
int32_t g_delete_rc = 0;

void delete_at_first_report(HANDLE_T h, void *tag, int32_t cond, void *data) {
    if (cond == FM_COPY_COND_PROGRESS && !g_deleted.empty()) {
        g_delete_rc = g_renamed_to.empty()
                          ? x_fm_delete_file(NULL_HANDLE, g_deleted.c_str())
                          : x_fm_rename(NULL_HANDLE, g_deleted.c_str(), NULL_HANDLE, g_renamed_to.c_str());
        g_deleted.clear();
    }
    record(h, tag, cond, data);
}

TEST(CopyMoves, AUserDeletingOrRenamingTheCopysFileLeavesTheOldOne) {
    struct Case {
        const char *kind;
        bool replaces;        // an old file under the name
        const char *written;  // the file the copy writes
    };
    const Case cases[] = {
        {"linux", true, "dst.~cp0"},  {"fix", true, "dst.~cp0"},     {"fixreplace", true, "dst.~cp0"},
        {"linux", false, "dst.~cp0"}, {"fixnorename", false, "dst"},
    };
    const std::string data(140 * 1024, 'c');  // two steps
    Recorder rec;
    rec.exist_answer = 1;
    g_rec = &rec;
    for (const Case &c : cases) {
        for (const char *act : {"deleted", "renamed", "control"}) {
            SCOPED_TRACE(std::string(c.kind) + (c.replaces ? ", replacing, " : ", a new target, ") + act);
            const bool del = std::string(act) == "deleted", ren = std::string(act) == "renamed";
            if (ren && std::string(c.kind) == "fixnorename") continue;  // a volume that cannot rename
            const bool linux_vol = std::string(c.kind) == "linux";
            const std::string mp = attach_kind(c.kind, uniq("cd"));
            const std::string src = mp + "/src", dst = mp + "/dst";
            ASSERT_EQ(fm_put(src, data), FMR_OK);
            if (c.replaces) {
                ASSERT_EQ(fm_put(dst, "old"), FMR_OK);
            }
            g_deleted = del || ren ? mp + "/" + c.written : "";
            g_renamed_to = ren ? mp + "/mine" : "";
            g_delete_rc = 0;
            EXPECT_EQ(bounded([src, dst] {
                          return x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(),
                                                delete_at_first_report);
                      }),
                      del || ren ? FMR_NO_ENTRY : FMR_OK);
            EXPECT_TRUE(g_deleted.empty()) << "a progress report";
            EXPECT_EQ(g_delete_rc, del ? FMR_BUSY : FMR_OK);
            int32_t get_rc = FMR_OK;
            const std::string under_name = fm_get(dst, &get_rc);
            if (!del && !ren) {
                EXPECT_TRUE(under_name == data);
            } else if (c.replaces) {
                EXPECT_TRUE(under_name == "old") << "the old file whole";
            } else {
                EXPECT_EQ(get_rc, FMR_NO_ENTRY);
            }
            std::vector<std::string> left{"src"};
            if (!(del || ren) || c.replaces) left.insert(left.begin(), "dst");
            if (ren) {
                left.insert(left.end() - 1, "mine");
                EXPECT_TRUE(fm_get(mp + "/mine") == data.substr(0, 128 * 1024)) << "what the copy wrote so far";
            }
            EXPECT_EQ(list_fm(mp), left);
            detach_kind(linux_vol, mp);
        }
    }
    g_rec = nullptr;
}

// A user's file under a copy's side name on the root file system, pushed
// out of the entry cache by look-ups elsewhere: the copy's side file takes
// another name (the volume, not the cache, says which names are free), the
// user's file keeps its bytes while the copy writes, and the copy takes its
// name.
std::string g_users_file;
std::vector<std::string> g_users_reads;

void read_users_file(HANDLE_T h, void *tag, int32_t cond, void *data) {
    if (cond == FM_COPY_COND_PROGRESS) g_users_reads.push_back(fm_get(g_users_file));
    record(h, tag, cond, data);
}

TEST(CopyShortNames, AUsersSideNamedFileOutOfTheCacheKeepsItsBytes) {
    const std::string dir = "/" + uniq("cpu");
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
    ASSERT_EQ(fm_put(dir + "/src", "the copy"), FMR_OK);
    g_users_file = dir + "/x.~cp0";
    ASSERT_EQ(fm_put(g_users_file, "mine"), FMR_OK);
    // Look-ups of more files than the cache holds, on another volume.
    const std::string mp = tvmw::test::attach_volume(uniq("ce"));
    for (int i = 0; i < 300; ++i) tvmw::test::write_real(real(mp + "/f" + std::to_string(i)), "");
    for (int i = 0; i < 300; ++i) {
        FM_FILE_INFO_T info{};
        ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, (mp + "/f" + std::to_string(i)).c_str(), &info), FMR_OK);
    }
    Recorder rec;
    g_rec = &rec;
    g_users_reads.clear();
    EXPECT_EQ(bounded([dir] {
                  return x_fm_copy_file(NULL_HANDLE, (dir + "/src").c_str(), NULL_HANDLE, (dir + "/x").c_str(),
                                        read_users_file);
              }),
              FMR_OK);
    g_rec = nullptr;
    EXPECT_EQ(g_users_reads, std::vector<std::string>{"mine"}) << "while copying";
    EXPECT_EQ(fm_get(dir + "/x"), "the copy");
    // A side name is the copies' own: once the name holds the copy, a file
    // under it is a left-over and goes.
    EXPECT_EQ(list_fm(dir), (std::vector<std::string>{"src", "x"}));
    for (const char *name : {"/src", "/x"}) EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, (dir + name).c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, dir.c_str()), FMR_OK);
    tvmw::test::detach_volume(mp);
}

// A client whose callback ends the copy's thread (pthread_exit): when asked
// whether to replace the target (the folder's and the target's entries are
// locked then), or at a progress report. The copy's entries, its handle and
// its buffers are let go, no side file stays, the target keeps its bytes,
// and the folder answers look-ups and copies again. Beside each its
// control, the same callback ending nothing.
struct Ender {
    std::mutex m;
    std::condition_variable cv;
    uint8_t answer = 0;    // to the "target exists" question
    int32_t end_at = 0;    // the condition whose report ends the thread (0: none)
    bool reached = false;  // that report came, or the final one
};

void end_thread_at(HANDLE_T, void *tag, int32_t cond, void *data) {
    auto *e = static_cast<Ender *>(tag);
    if (cond == FM_COPY_COND_EXIST) static_cast<FM_COPY_EXIST_T *>(data)->ui1_answer = e->answer;
    bool end_thread = false;
    {
        std::lock_guard<std::mutex> g(e->m);
        end_thread = cond == e->end_at;
        if (end_thread || cond == FM_COPY_COND_DONE || cond == FM_COPY_COND_ABORTED || cond == FM_COPY_COND_FAIL) {
            e->reached = true;
        }
        e->cv.notify_all();
    }
    if (end_thread) pthread_exit(nullptr);
}

struct EndCase {
    const char *what;
    uint8_t answer;
    int32_t end_at;
    const char *target;  // the target's bytes after
};

TEST_F(CopyTest, ACallbackThatEndsTheCopysThreadLetsTheFolderGo) {
    const EndCase cases[] = {
        {"asked, answering no (control)", 0, 0, "old"},
        {"the thread ended when asked", 0, FM_COPY_COND_EXIST, "old"},
        {"asked, answering yes (control)", 1, 0, "new"},
        {"the thread ended at a progress report", 1, FM_COPY_COND_PROGRESS, "old"},
    };
    ASSERT_EQ(fm_put(p("src"), "new"), FMR_OK);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("d").c_str(), 0755), FMR_OK);
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(fm_put(p("d/t"), "old"), FMR_OK);
        Ender e;
        e.answer = c.answer;
        e.end_at = c.end_at;
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(
            x_fm_async_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("d/t").c_str(), end_thread_at, &e, &h),
            FMR_OK);
        {
            std::unique_lock<std::mutex> g(e.m);
            ASSERT_TRUE(e.cv.wait_for(g, std::chrono::seconds(10), [&] { return e.reached; }));
        }
        EXPECT_TRUE(tvmw::test::wait_until([&] { return !x_handle_valid(h); }, std::chrono::seconds(10)))
            << "the copy's handle goes with its thread";
        EXPECT_EQ(bounded([this] {
                      FM_FILE_INFO_T info{};
                      return x_fm_get_info_by_name(NULL_HANDLE, p("d/t").c_str(), &info);
                  }),
                  FMR_OK);
        EXPECT_EQ(fm_get(p("d/t")), c.target);
        EXPECT_EQ(bounded([this] {
                      return x_fm_copy_file(NULL_HANDLE, p("src").c_str(), NULL_HANDLE, p("d/u").c_str(), nullptr);
                  }),
                  FMR_OK);
        EXPECT_EQ(bounded([this] { return x_fm_delete_file(NULL_HANDLE, p("d/u").c_str()); }), FMR_OK);
        EXPECT_EQ(list_fm(p("d")), std::vector<std::string>{"t"}) << "no side file";
    }
}

}  // namespace
