// The faults a test plans on the Linux back end's calls that change a volume
// (each kind counted, the n-th failing with a chosen error, every one from
// the n-th on failing, the process ending before the n-th), and the sweep
// that drives a writer through all of them: it finds a writer that writes
// its file in place unsound and one that replaces it whole sound.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage/fm_env.h"
#include "storage/sweep_volume.h"
#include "support/fault_sweep.h"
#include "support/loop_count.h"
#include "x_fm.h"

namespace tvmw::test {
namespace {

namespace fault = tvmw::fm::fault;
using fault::Kind;

::testing::Environment *const kFaultEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

// Calls of each kind one public call makes.
struct KindRow {
    const char *name;
    int32_t (*call)(const std::string &dir);
    Kind kind;
    uint32_t calls;
};

int32_t put_new(const std::string &dir) { return fm_put(dir + "/f", "data"); }
int32_t put_empty(const std::string &dir) { return fm_put(dir + "/f", ""); }
int32_t make_dir(const std::string &dir) { return x_fm_create_dir(NULL_HANDLE, (dir + "/d").c_str(), 0755); }
int32_t rename_file(const std::string &dir) {
    const int32_t rc = fm_put(dir + "/a", "a");
    return rc != FMR_OK ? rc : x_fm_rename(NULL_HANDLE, (dir + "/a").c_str(), NULL_HANDLE, (dir + "/b").c_str());
}
int32_t delete_file(const std::string &dir) {
    const int32_t rc = fm_put(dir + "/a", "a");
    return rc != FMR_OK ? rc : x_fm_delete_file(NULL_HANDLE, (dir + "/a").c_str());
}
int32_t truncate_file(const std::string &dir) {
    const int32_t rc = fm_put(dir + "/a", "abcdef");
    return rc != FMR_OK ? rc : fm_put(dir + "/a", "x");  // the open cuts it to nothing first
}

int32_t make_and_delete(const std::string &dir) {
    const int32_t rc = put_empty(dir);
    return rc != FMR_OK ? rc : x_fm_delete_file(NULL_HANDLE, (dir + "/f").c_str());
}
// A file made, synced twice through its handle, closed: its new name is
// synced with its first sync.
int32_t make_and_sync_twice(const std::string &dir) {
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, (dir + "/f").c_str(), FM_OPEN_CREATE | FM_OPEN_WRITE, 0644, 0, &h);
    if (rc != FMR_OK) return rc;
    rc = x_fm_sync_file(h);
    if (rc == FMR_OK) rc = x_fm_sync_file(h);
    const int32_t crc = x_fm_close(h);
    return rc != FMR_OK ? rc : crc;
}
// A file there before, written and closed: its name is on the volume already.
int32_t rewrite_file(const std::string &dir) {
    const int32_t rc = put_new(dir);
    if (rc != FMR_OK) return rc;
    fault::arm(fault::Plan{});  // counts from here
    return fm_put(dir + "/f", "again");
}

const KindRow kKindRows[] = {
    {"new_file_is_one_create", put_new, Kind::kCreate, 1},
    {"new_file_is_one_write", put_new, Kind::kWrite, 1},
    {"written_file_syncs_once_at_close", put_new, Kind::kSync, 1},
    {"empty_file_has_no_write_nor_sync", put_empty, Kind::kSync, 0},
    {"folder_is_one_mkdir", make_dir, Kind::kMkdir, 1},
    {"rename_is_one_rename", rename_file, Kind::kRename, 1},
    {"delete_is_one_unlink", delete_file, Kind::kUnlink, 1},
    {"open_with_truncation_cuts_once", truncate_file, Kind::kTruncate, 1},
    // Folder syncs: a new name is synced with the new file's first sync
    // (a file only made and closed costs none), a new folder's at once, a
    // rename's and a delete's before they answer.
    {"file_made_and_closed_syncs_no_folder", put_empty, Kind::kSyncDir, 0},
    {"written_file_syncs_its_folder_once", put_new, Kind::kSyncDir, 1},
    {"file_made_and_synced_twice_syncs_its_folder_once", make_and_sync_twice, Kind::kSyncDir, 1},
    {"file_rewritten_syncs_no_folder", rewrite_file, Kind::kSyncDir, 0},
    {"folder_made_syncs_its_parent", make_dir, Kind::kSyncDir, 1},
    {"file_made_and_deleted_syncs_at_the_delete", make_and_delete, Kind::kSyncDir, 1},
    {"written_file_renamed_syncs_at_its_close_and_the_rename", rename_file, Kind::kSyncDir, 2},
};

class FaultSeam : public ::testing::Test {
protected:
    void SetUp() override { mp_ = attach_volume(uniq("fs")); }
    void TearDown() override {
        fault::disarm();
        detach_volume(mp_);
    }
    std::string mp_;
};

TEST_F(FaultSeam, CountsEachKindOfCall) {
    for (const KindRow &r : kKindRows) {
        SCOPED_TRACE(r.name);
        const std::string dir = mp_ + "/" + uniq("k");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
        fault::arm(fault::Plan{});
        EXPECT_EQ(r.call(dir), FMR_OK);
        fault::disarm();
        EXPECT_EQ(fault::calls(r.kind), r.calls);
        EXPECT_FALSE(fault::fired());
    }
}

// The n-th call of a kind fails with the error, the calls before and after
// it do not; the public call answers a failure and the file holds what the
// calls before it wrote.
struct FailRow {
    const char *name;
    Kind kind;
    int err;
    uint32_t nth;
    const char *left;  // the file's content afterwards (nullptr: no file)
};

const FailRow kFailRows[] = {
    {"first_write_eio_then_the_second_at_the_start", Kind::kWrite, EIO, 1, "two"},
    {"second_write_enospc_keeps_the_first", Kind::kWrite, ENOSPC, 2, "one"},
    {"sync_eio_after_both_writes", Kind::kSync, EIO, 1, "onetwo"},
    {"create_enospc_makes_no_file", Kind::kCreate, ENOSPC, 1, nullptr},
};

TEST_F(FaultSeam, FailsTheNthCallOfAKind) {
    for (const FailRow &r : kFailRows) {
        SCOPED_TRACE(r.name);
        const std::string path = mp_ + "/" + uniq("n");
        fault::Plan p;
        p.e_act = fault::Act::kFail;
        p.ui4_kinds = fault::bit(r.kind);
        p.ui4_nth = r.nth;
        p.i4_errno = r.err;
        fault::arm(p);
        HANDLE_T h = NULL_HANDLE;
        int32_t rc = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_CREATE | FM_OPEN_WRITE, 0644, 0, &h);
        bool failed = rc != FMR_OK;
        if (rc == FMR_OK) {
            uint32_t done = 0;
            failed = x_fm_write(h, "one", 3, &done) != FMR_OK;
            failed = x_fm_write(h, "two", 3, &done) != FMR_OK || failed;
            failed = x_fm_close(h) != FMR_OK || failed;
        }
        fault::disarm();
        EXPECT_TRUE(failed);
        EXPECT_TRUE(fault::fired());
        EXPECT_EQ(fault::calls(r.kind), r.kind == Kind::kCreate ? 1u : r.kind == Kind::kWrite ? 2u : 1u);
        int32_t got = FMR_OK;
        const std::string content = fm_get(path, &got);
        if (r.left == nullptr) {
            EXPECT_EQ(got, FMR_NO_ENTRY);
        } else {
            EXPECT_EQ(got, FMR_OK);
            EXPECT_EQ(content, r.left);
        }
    }
}

TEST_F(FaultSeam, FailsEveryCountedCallFromTheNth) {
    fault::Plan p;
    p.e_act = fault::Act::kFailOn;
    p.ui4_nth = 4;  // create, its folder's sync, write, then every call
    fault::arm(p);
    const std::string a = mp_ + "/a", b = mp_ + "/b";
    EXPECT_NE(fm_put(a, "aaa"), FMR_OK) << "its sync at the close fails";
    EXPECT_NE(fm_put(b, "bbb"), FMR_OK) << "its create fails";
    EXPECT_NE(x_fm_delete_file(NULL_HANDLE, a.c_str()), FMR_OK);
    fault::disarm();
    EXPECT_EQ(fault::steps(), 6u);
    EXPECT_EQ(fm_get(a), "aaa") << "written before the sync failed";
    int32_t rc = FMR_OK;
    (void)fm_get(b, &rc);
    EXPECT_EQ(rc, FMR_NO_ENTRY);
}

// The cut: a fresh run writes three files and ends before the n-th step;
// the test's own run finds the files of the steps before it. Each file is
// a create, a write, a sync and its folder's sync (the new name is synced
// with the file): a cut before step 6 leaves the first whole and the
// second made but empty.
void write_three(const std::string &mp) {
    for (const char *name : {"1", "2", "3"}) (void)fm_put(mp + "/" + name, name);  // the cut ends the run
}

TEST(FaultCut, EndsTheRunBeforeTheStep) {
    SweepVolume vol("faultcut");
    if (sweep::cut_run()) {
        fault::Plan p;
        p.e_act = fault::Act::kCut;
        p.ui4_nth = 6;
        fault::arm(p);
        write_three(vol.mp());
        std::_Exit(0);  // never reached: the cut ended the run
    }
    std::vector<std::string> env = SweepVolume::fresh_env();
    env.push_back(std::string(sweep::kCutEntry) + "=0 6 0");
    int status = 0;
    ASSERT_TRUE(run_fresh(env, std::chrono::seconds(60), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == fault::kCutStatus) << status;
    vol.reopen();
    EXPECT_EQ(read_real(vol.real_path("1")), "1");
    EXPECT_EQ(access(vol.real_path("2").c_str(), F_OK), 0);
    EXPECT_EQ(read_real(vol.real_path("2")), "");
    EXPECT_NE(access(vol.real_path("3").c_str(), F_OK), 0);
}

// The cut that drops what was not synced: a file written and closed (the
// close syncs it), a new file written but neither synced nor closed, then
// the first renamed behind the file manager's back (its folder never
// synced after): the first stays under its old name with its bytes, the
// new one is gone (its name was never synced: a file's new name is synced
// with the file).
TEST(FaultCut, DropsWhatWasNotSynced) {
    SweepVolume vol("faultdrop");
    if (sweep::cut_run()) {
        fault::Plan p;
        p.s_unsynced_dir = vol.real_path("");
        fault::arm(p);
        (void)fm_put(vol.mp() + "/1", "one");
        HANDLE_T h = NULL_HANDLE;
        uint32_t done = 0;
        if (x_fm_open(NULL_HANDLE, (vol.mp() + "/2").c_str(), FM_OPEN_CREATE | FM_OPEN_WRITE, 0644, 0, &h) == FMR_OK)
            (void)x_fm_write(h, "two", 3, &done);
        (void)rename(vol.real_path("1").c_str(), vol.real_path("1b").c_str());
        fault::cut_now(fault::kCutStatus);
    }
    std::vector<std::string> env = SweepVolume::fresh_env();
    env.push_back(std::string(sweep::kCutEntry) + "=0 0 1");
    int status = 0;
    ASSERT_TRUE(run_fresh(env, std::chrono::seconds(60), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == fault::kCutStatus) << status;
    vol.reopen();
    EXPECT_EQ(read_real(vol.real_path("1")), "one");
    EXPECT_NE(access(vol.real_path("1b").c_str(), F_OK), 0);
    EXPECT_NE(access(vol.real_path("2").c_str(), F_OK), 0);
}

// A cut that tears a rename as a FUSE driver does (the file manager renames
// onto free names only): with no name left the file is gone; with both
// names, the two are one file.
struct TornRow {
    const char *name;
    fault::Torn torn;
    bool from_left, to_left;
};

const TornRow kTornRows[] = {
    {"no_name", fault::Torn::kNoName, false, false},
    {"both_names", fault::Torn::kBothNames, true, true},
};

class FaultTorn : public ::testing::TestWithParam<TornRow> {};

TEST_P(FaultTorn, TearsTheRenameAtTheCut) {
    const TornRow &row = GetParam();
    SweepVolume vol(std::string("faulttorn_") + row.name);
    if (sweep::cut_run()) {
        fault::Plan p;
        p.e_act = fault::Act::kCut;
        p.ui4_kinds = fault::bit(Kind::kRename);
        p.ui4_nth = 1;
        p.e_torn = row.torn;
        fault::arm(p);
        (void)x_fm_rename(NULL_HANDLE, vol.path("a").c_str(), NULL_HANDLE, vol.path("b").c_str());
        std::_Exit(0);  // never reached: the cut ended the run
    }
    write_real(vol.real_path("a"), "new");
    vol.reopen();
    std::vector<std::string> env = SweepVolume::fresh_env();
    env.push_back(std::string(sweep::kCutEntry) + "=0 1 3");
    int status = 0;
    ASSERT_TRUE(run_fresh(env, std::chrono::seconds(60), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == fault::kCutStatus) << status;
    vol.reopen();
    EXPECT_EQ(access(vol.real_path("a").c_str(), F_OK) == 0, row.from_left);
    EXPECT_EQ(access(vol.real_path("b").c_str(), F_OK) == 0, row.to_left);
    struct stat a, b;
    if (row.from_left && row.to_left) {
        ASSERT_EQ(stat(vol.real_path("a").c_str(), &a), 0);
        ASSERT_EQ(stat(vol.real_path("b").c_str(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino) << "two files, not two names of one";
        EXPECT_EQ(read_real(vol.real_path("b")), "new");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTorn, ::testing::ValuesIn(kTornRows),
                         [](const ::testing::TestParamInfo<TornRow> &i) { return std::string(i.param.name); });

// Names of one file record: a delete through either name frees the file
// (the other name is left at 0 bytes).
struct RecordRow {
    const char *name;
    int32_t (*step)(const std::string &mp);
    const char *left;  // the name looked at afterwards
    const char *bytes;
};

int32_t delete_first_name(const std::string &mp) { return x_fm_delete_file(NULL_HANDLE, (mp + "/a").c_str()); }
int32_t delete_second_name(const std::string &mp) { return x_fm_delete_file(NULL_HANDLE, (mp + "/b").c_str()); }

const RecordRow kRecordRows[] = {
    {"delete_of_the_first_name", delete_first_name, "b", ""},
    {"delete_of_the_second_name", delete_second_name, "a", ""},
};

class FaultOneRecord : public ::testing::TestWithParam<RecordRow> {};

TEST_P(FaultOneRecord, FreesTheFileAtTheDeleteOfEitherName) {
    const RecordRow &row = GetParam();
    SweepVolume vol(std::string("faultrec_") + row.name);
    write_real(vol.real_path("a"), "image");
    ASSERT_EQ(link(vol.real_path("a").c_str(), vol.real_path("b").c_str()), 0);
    vol.reopen();
    fault::one_record_links(true);
    const int32_t rc = row.step(vol.mp());
    fault::one_record_links(false);
    EXPECT_EQ(rc, FMR_OK);
    EXPECT_EQ(read_real(vol.real_path(row.left)), row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultOneRecord, ::testing::ValuesIn(kRecordRows),
                         [](const ::testing::TestParamInfo<RecordRow> &i) { return std::string(i.param.name); });

// Two writers of one file through the public calls: in place (the file cut
// and written again), and whole (a side file written, then renamed to the
// file's name, which is free). The sweep finds the first unsound from a
// state with the old file, and the second sound from the states it is
// made for: no file yet, and a torn side file of an earlier cut.
std::string g_target;

sweep::Found look_target() {
    int32_t rc = FMR_OK;
    const std::string got = fm_get(g_target, &rc);
    if (rc == FMR_NO_ENTRY || got == "old content") return sweep::Found::kOld;
    return got == "new content" ? sweep::Found::kNew : sweep::Found::kNeither;
}

int32_t write_in_place() { return fm_put(g_target, "new content"); }

int32_t write_whole() {
    const std::string side = g_target + ".new";
    (void)x_fm_delete_file(NULL_HANDLE, side.c_str());  // a torn one of an earlier cut, if any
    const int32_t rc = fm_put(side, "new content");
    if (rc != FMR_OK) return rc;
    return x_fm_rename(NULL_HANDLE, side.c_str(), NULL_HANDLE, g_target.c_str());
}

enum class From : uint8_t { kOldFile, kNoFile, kTornSide };

struct WriterRow {
    const char *name;
    int32_t (*write)();
    From first, second;  // the states swept
    bool sound;
};

const WriterRow kWriterRows[] = {
    {"in_place_is_unsound", write_in_place, From::kOldFile, From::kNoFile, false},
    {"whole_is_sound", write_whole, From::kNoFile, From::kTornSide, true},
};

class FaultSweep : public ::testing::TestWithParam<WriterRow> {};

TEST_P(FaultSweep, JudgesAWriter) {
    SweepVolume vol(std::string("sweep_") + GetParam().name);
    g_target = vol.path("t");
    auto state = [&vol](From e) {
        (void)unlink(vol.real_path("t").c_str());  // whichever there are
        (void)unlink(vol.real_path("t.new").c_str());
        if (e == From::kOldFile) write_real(vol.real_path("t"), "old content");
        if (e == From::kTornSide) write_real(vol.real_path("t.new"), "new co");
    };
    constexpr const char *kNames[] = {"old_file", "no_file", "torn_side_file"};
    sweep::Writer w;
    w.ps_name = GetParam().name;
    for (From e : {GetParam().first, GetParam().second})
        w.states.push_back({kNames[static_cast<int>(e)], [state, e] { state(e); }});
    w.write = GetParam().write;
    w.look = look_target;
    w.reopen = [&vol] { vol.reopen(); };
    w.fresh_env = SweepVolume::fresh_env();
    const sweep::Figures f = sweep::run(w, GetParam().sound);
    EXPECT_EQ(f.ui4_states, 2u);
    EXPECT_GT(f.ui4_cases, 20u);
    if (!GetParam().sound) {
        EXPECT_GT(f.unsound.size(), 0u) << "the sweep found nothing wrong";
    }
}

// The cuts a run tries natively: the ends, the cuts next to the steps that
// change what the family's cut leaves (a name change, a sync) and next to a
// step of a kind not known, in every run; one of every kCutStride of the
// rest, so that kCutStride runs of seeds in a row try every cut of every
// row; every cut when deep.
TEST(FaultSweepSample, KeepsTheCutsNextToNamesAndSyncsAndCoversTheRestOverSeeds) {
    if (tvmw::test::loop_count(10) < 10) GTEST_SKIP() << "one cut per state under the sanitizers and the emulator";
    using K = Kind;
    using sweep::Family;
    const std::vector<K> kinds = {K::kCreate, K::kWrite,  K::kWrite, K::kWrite,  K::kWrite,   K::kSync,  K::kWrite,
                                  K::kWrite,  K::kWrite,  K::kWrite, K::kRename, K::kSyncDir, K::kWrite, K::kWrite,
                                  K::kWrite,  K::kWrite,  K::kCount, K::kWrite,  K::kWrite,   K::kWrite, K::kWrite,
                                  K::kWrite,  K::kUnlink, K::kWrite, K::kWrite,  K::kWrite,   K::kWrite, K::kWrite};
    const uint32_t count = static_cast<uint32_t>(kinds.size()) + 1;  // and the cut after the answer
    const auto is = [&kinds](uint32_t n, std::initializer_list<K> of) {
        return n >= 1 && n <= kinds.size() && std::find(of.begin(), of.end(), kinds[n - 1]) != of.end();
    };
    for (const Family e : {Family::kCut, Family::kCutUnsynced, Family::kCutOneWriteLost}) {
        std::vector<uint32_t> always = {1, count};
        for (uint32_t n = 1; n <= count; ++n) {
            const bool named = is(n, {K::kRename, K::kUnlink}), named_before = is(n - 1, {K::kRename, K::kUnlink});
            const bool sync = is(n, {K::kSync, K::kSyncDir}), synced_before = is(n - 1, {K::kSync, K::kSyncDir});
            const bool unknown = is(n, {K::kCount}) || is(n - 1, {K::kCount});
            bool keep = unknown;
            if (e == Family::kCut) keep = keep || named || named_before || synced_before;
            if (e == Family::kCutUnsynced) keep = keep || synced_before;
            if (e == Family::kCutOneWriteLost) keep = keep || named || named_before || sync;
            if (keep) always.push_back(n);
        }
        for (const uint32_t salt : {0u, 7u, 0x9e3779b9u}) {
            std::vector<int> tried(count + 1, 0);
            for (uint32_t seed = 1000; seed < 1000 + sweep::kCutStride; ++seed) {
                const std::vector<uint32_t> at = sweep::points(count, true, &kinds, e, salt, seed);
                if (sweep::deep()) {
                    EXPECT_EQ(at.size(), count);
                } else {
                    EXPECT_LT(at.size(), count) << "a sample";
                }
                for (const uint32_t n : at) {
                    ASSERT_GE(n, 1u);
                    ASSERT_LE(n, count);
                    ++tried[n];
                }
                for (const uint32_t n : always)
                    EXPECT_NE(std::find(at.begin(), at.end(), n), at.end())
                        << "family " << static_cast<int>(e) << ", seed " << seed << ": cut " << n;
            }
            for (uint32_t n = 1; n <= count; ++n)
                EXPECT_GT(tried[n], 0) << "family " << static_cast<int>(e) << ", salt " << salt << ": cut " << n;
        }
    }
    // Failures run in the test's own run, and cuts with no kinds known: every
    // n, whatever the seed.
    EXPECT_EQ(sweep::points(count, false, &kinds, Family::kFail, 3, 1001).size(), count);
    EXPECT_EQ(sweep::points(count, true, nullptr, Family::kCut, 3, 1001).size(), count);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultSweep, ::testing::ValuesIn(kWriterRows),
                         [](const ::testing::TestParamInfo<WriterRow> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tvmw::test
