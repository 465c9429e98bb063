// A lock belongs to the file, not to its name, on the volumes a set mounts:
// another program (plain system calls on the volume's path) renames a file
// a client holds write-locked, moves its folder away (and back), or gives
// it back under another letter case; a second client opening the file
// under the name it has now meets the same entry and waits for the same
// lock. A name another program gave to another file is that file's, with
// locks of its own. Two spellings of a name are taken for one only when
// the volume answers them so at one moment: a rename between two looks
// (forced through a seam) joins nothing.
// test-program: volumes (a mount namespace of its own, entered before main)
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

#include "os/os_seams.h"
#include "storage/fm_bounded.h"
#include "storage/fm_env.h"
#include "storage/real_volume.h"
#include "x_fm.h"
#include "x_fs_raw.h"

namespace fm_identity_volumes {

using tvmw::test::fm_opened;
using tvmw::test::fm_read_from_start;
using tvmw::test::read_real;
using tvmw::test::write_real;
using tvmw::test::vol::Kind;
using tvmw::test::vol::Volume;
namespace seam = tvmw::os::seam;
namespace bounded = tvmw::test::fm_bounded;

void moved(const Volume &v, const std::string &from, const std::string &to) {
    ASSERT_EQ(rename(v.real(from).c_str(), v.real(to).c_str()), 0) << from << " -> " << to;
}

// The library's look at a name, as a folder view refreshing makes it.
int32_t looked_up(const Volume &v, const std::string &rel) {
    FM_FILE_INFO_T info{};
    return x_fm_get_info_by_name(NULL_HANDLE, v.path(rel).c_str(), &info);
}

// A move another program makes while a client holds the file write-locked:
// held names the file before, then the steps (real renames, and the
// library's looks at a name between them), then the name the second
// client opens.
struct Move {
    const char *what;
    const char *held;
    std::function<void(const Volume &v)> steps;
    const char *now;
};

const Move kMoves[] = {
    {"the file renamed", "f1.bin", [](const Volume &v) { moved(v, "f1.bin", "f1b.bin"); }, "f1b.bin"},
    {"the file renamed and its old name looked up", "f2.bin",
     [](const Volume &v) {
         moved(v, "f2.bin", "f2b.bin");
         EXPECT_EQ(looked_up(v, "f2.bin"), FMR_NO_ENTRY);
     },
     "f2b.bin"},
    {"the file moved away and back", "f3.bin",
     [](const Volume &v) {
         moved(v, "f3.bin", "f3b.bin");
         EXPECT_EQ(looked_up(v, "f3.bin"), FMR_NO_ENTRY);
         moved(v, "f3b.bin", "f3.bin");
     },
     "f3.bin"},
    {"its folder renamed", "d4/f.bin", [](const Volume &v) { moved(v, "d4", "d4b"); }, "d4b/f.bin"},
    {"its folder moved away and back, looked up between", "d5/f.bin",
     [](const Volume &v) {
         moved(v, "d5", "d5b");
         EXPECT_EQ(looked_up(v, "d5"), FMR_NO_ENTRY);
         moved(v, "d5b", "d5");
     },
     "d5/f.bin"},
    {"its folder moved into another folder", "d6/f.bin",
     [](const Volume &v) {
         ASSERT_EQ(mkdir(v.real("d6o").c_str(), 0755), 0);
         moved(v, "d6", "d6o/d6");
     },
     "d6o/d6/f.bin"},
    // The folder the cache still has the held file in goes: the file is
    // held all the same, wherever the volume now holds it.
    {"the file moved out of its folder, the folder then deleted through the library", "d7/f.bin",
     [](const Volume &v) {
         moved(v, "d7/f.bin", "f7.bin");
         EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, v.path("d7").c_str()), FMR_OK);
     },
     "f7.bin"},
    {"the file moved out of its folder, the folder removed by another program and looked up", "d8/f.bin",
     [](const Volume &v) {
         moved(v, "d8/f.bin", "f8.bin");
         ASSERT_EQ(rmdir(v.real("d8").c_str()), 0);
         EXPECT_EQ(looked_up(v, "d8"), FMR_NO_ENTRY);
     },
     "f8.bin"},
    {"the file renamed away and given back in another letter case", "mb.bin",
     [](const Volume &v) {
         moved(v, "mb.bin", "mb2.bin");
         EXPECT_EQ(looked_up(v, "mb.bin"), FMR_NO_ENTRY);
         moved(v, "mb2.bin", "MB.BIN");
     },
     "MB.BIN"},
    {"the file renamed, the new name looked up, then renamed in another letter case", "mc.bin",
     [](const Volume &v) {
         moved(v, "mc.bin", "mc2.bin");
         EXPECT_EQ(looked_up(v, "mc2.bin"), FMR_OK);
         moved(v, "mc2.bin", "MC.BIN");
     },
     "MC.BIN"},
};

class Identity : public ::testing::TestWithParam<Kind> {};

TEST_P(Identity, AFileMovedByAnotherProgramKeepsItsOneWriteLock) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    for (const Move &m : kMoves) {
        SCOPED_TRACE(m.what);
        const std::string held = m.held;
        // The FUSE FAT driver loses a file that is open while its folder is
        // renamed (plain system calls find it nowhere): not tried there.
        const bool folder_moved = held.find('/') != std::string::npos;
        if (folder_moved && v.kind() == Kind::kFat) continue;
        if (const size_t slash = held.find('/'); slash != std::string::npos) {
            ASSERT_EQ(mkdir(v.real(held.substr(0, slash)).c_str(), 0755), 0);
        }
        write_real(v.real(held), "held");
        const HANDLE_T a = fm_opened(v.path(held));
        ASSERT_EQ(x_fm_lock(a, FM_LOCK_WRITE), FMR_OK);
        m.steps(v);
        const HANDLE_T b = fm_opened(v.path(m.now));
        bounded::Client other;
        EXPECT_EQ(other.call([b] { return x_fm_lock(b, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }), FMR_WOULD_BLOCK)
            << "one file, one lock";
        // The second client's waiting lock is granted once the first lets go,
        // and both clients' writes are kept, one after the other.
        auto granted = other.post([b] { return x_fm_lock(b, FM_LOCK_WRITE); });
        uint32_t done = 0;
        EXPECT_EQ(x_fm_write(a, "ONE", 3, &done), FMR_OK);
        EXPECT_FALSE(granted->fired()) << "the first client still holds the lock";
        EXPECT_EQ(x_fm_unlock(a), FMR_OK);
        ASSERT_EQ(granted->wait(), FMR_OK);
        EXPECT_EQ(other.call([b] {
            uint64_t pos = 0;
            uint32_t n = 0;
            int32_t rc = x_fm_lseek(b, 3, FM_SEEK_BGN, &pos);
            return rc != FMR_OK ? rc : x_fm_write(b, "TWO", 3, &n);
        }),
                  FMR_OK);
        EXPECT_EQ(other.call([b] { return x_fm_unlock(b); }), FMR_OK);
        // The FUSE FAT driver reads zeros through a second descriptor of a
        // renamed file (plain system calls too): there the locks alone are
        // tried.
        if (v.kind() != Kind::kFat) {
            EXPECT_EQ(fm_read_from_start(b), "ONETWO");
        }
        EXPECT_EQ(x_fm_close(b), FMR_OK);
        EXPECT_EQ(x_fm_close(a), FMR_OK);
    }
}

TEST_P(Identity, TheRawStoreRenamedByAnotherProgramKeepsEveryClientsObjects) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, v.path("st.raw").c_str()), FS_RAWR_OK);
    const HANDLE_T a = fm_opened(v.path("st.raw"));
    ASSERT_EQ(fs_raw_write_lock(a), FS_RAWR_OK);
    moved(v, "st.raw", "st2.raw");
    const HANDLE_T b = fm_opened(v.path("st2.raw"));
    const uint32_t waits = seam::counted(seam::Count::kAdvLockWait);
    bounded::Client other;
    auto answered = other.post([b] { return fs_raw_write_lock(b); });
    EXPECT_TRUE(bounded::until([&] { return answered->fired() || seam::counted(seam::Count::kAdvLockWait) != waits; }));
    EXPECT_FALSE(answered->fired()) << "the second client's lock waits for the first's";
    // The FUSE FAT driver loses a cluster growing a store (real_volume.h):
    // there the lock alone is tried.
    const bool grows = v.kind() != Kind::kFat;
    FS_RAW_HDR_T hdr{};
    uint32_t pos = 0, size = 0;
    constexpr uint16_t kEach = 8;
    for (uint16_t id = 1; grows && id <= kEach; ++id) {
        EXPECT_EQ(fs_raw_realloc(a, id, 64, &hdr, &pos), FS_RAWR_OK) << id;
    }
    EXPECT_EQ(fs_raw_unlock(a), FS_RAWR_OK);
    ASSERT_EQ(answered->wait(), FS_RAWR_OK);
    for (uint16_t id = kEach + 1; grows && id <= 2 * kEach; ++id) {
        EXPECT_EQ(other.call([b, id, &hdr, &pos] { return fs_raw_realloc(b, id, 64, &hdr, &pos); }), FS_RAWR_OK) << id;
    }
    for (uint16_t id = 1; grows && id <= 2 * kEach; ++id) {
        EXPECT_EQ(other.call([b, id, &hdr, &pos, &size] { return fs_raw_seek_obj(b, &hdr, id, &pos, &size); }),
                  FS_RAWR_OK)
            << "object " << id << " is kept";
    }
    EXPECT_EQ(other.call([b] { return fs_raw_unlock(b); }), FS_RAWR_OK);
    EXPECT_EQ(x_fm_close(b), FMR_OK);
    EXPECT_EQ(x_fm_close(a), FMR_OK);
}

// The seam between an open's look-up and its descriptor: another program
// moves the held file away and puts another file under its name, once.
std::atomic<int> g_swaps{0};
std::string g_name, g_away;

void swap_file() {
    if (g_swaps.fetch_add(1) != 0) return;
    ASSERT_EQ(rename(g_name.c_str(), g_away.c_str()), 0);
    write_real(g_name, "second");
}

struct OpenSeamOff {
    ~OpenSeamOff() { seam::set_hook(seam::Hook::kOpenLooked, nullptr); }
};

// Another program moves a held file away and puts another file under its
// name, before a second client's open or between its look-up and its
// descriptor: the open gives the file the name holds now, with locks of
// its own.
TEST_P(Identity, ANameAnotherProgramGaveToAnotherFileIsThatFilesOwn) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    struct Row {
        const char *when;
        const char *name;
        bool during_open;
    };
    for (const Row &row : {Row{"before the open", "nm.bin", false}, Row{"during the open", "sw.bin", true}}) {
        SCOPED_TRACE(row.when);
        const std::string name = row.name;
        write_real(v.real(name), "first");
        const HANDLE_T a = fm_opened(v.path(name));
        ASSERT_EQ(x_fm_lock(a, FM_LOCK_WRITE), FMR_OK);
        g_name = v.real(name);
        g_away = v.real(name + ".2");
        g_swaps = 0;
        HANDLE_T b = NULL_HANDLE;
        {
            OpenSeamOff off;
            if (row.during_open) {
                seam::set_hook(seam::Hook::kOpenLooked, swap_file);
            } else {
                swap_file();
            }
            EXPECT_EQ(x_fm_open(NULL_HANDLE, v.path(name).c_str(), FM_OPEN_RDWR, 0644, 0, &b), FMR_OK)
                << "the name is looked up again";
        }
        EXPECT_GE(g_swaps.load(), 1) << "the swap was made";
        if (b != NULL_HANDLE) {
            bounded::Client other;
            EXPECT_EQ(other.call([b] { return x_fm_lock(b, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }), FMR_OK)
                << "another file, a lock of its own";
            EXPECT_EQ(fm_read_from_start(b), "second");
            EXPECT_EQ(other.call([b] { return x_fm_unlock(b); }), FMR_OK);
            EXPECT_EQ(x_fm_close(b), FMR_OK);
        }
        EXPECT_EQ(fm_read_from_start(a), "first");
        EXPECT_EQ(x_fm_unlock(a), FMR_OK);
        EXPECT_EQ(x_fm_close(a), FMR_OK);
    }
}

TEST_P(Identity, TwoNamesOfOneFileTakeOneWriteLock) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    write_real(v.real("hl.bin"), "linked");
    if (link(v.real("hl.bin").c_str(), v.real("hl2.bin").c_str()) != 0) GTEST_SKIP() << "no hard links on the volume";
    const HANDLE_T a = fm_opened(v.path("hl.bin"));
    ASSERT_EQ(x_fm_lock(a, FM_LOCK_WRITE), FMR_OK);
    const HANDLE_T b = fm_opened(v.path("hl2.bin"));
    bounded::Client other;
    EXPECT_EQ(other.call([b] { return x_fm_lock(b, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }), FMR_WOULD_BLOCK)
        << "one file, one lock";
    // Looked up again under its first name, it is still the one entry.
    const HANDLE_T c = fm_opened(v.path("hl.bin"));
    EXPECT_EQ(other.call([c] { return x_fm_lock(c, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }), FMR_WOULD_BLOCK);
    EXPECT_EQ(x_fm_close(c), FMR_OK);
    EXPECT_EQ(x_fm_close(b), FMR_OK);
    EXPECT_EQ(x_fm_close(a), FMR_OK);
}

// The seam between two looks at two spellings: another program renames
// "SM.BIN" to "sm.bin" at the first and back at the second, so that each
// look alone sees one name answering as the other.
std::atomic<int> g_look{0};
std::string g_upper, g_lower;

void rename_between_looks() {
    const int at = g_look.fetch_add(1);
    if (at == 0) (void)rename(g_upper.c_str(), g_lower.c_str());
    if (at == 1) (void)rename(g_lower.c_str(), g_upper.c_str());
}

struct SeamOff {
    ~SeamOff() { seam::set_hook(seam::Hook::kSpellingLook, nullptr); }
};

TEST_P(Identity, TwoSpellingsAreJoinedOnlyWhenTheVolumeAnswersThemAsOneAtOneMoment) {
    if (tvmw::test::vol::info(GetParam()).folds_case)
        GTEST_SKIP() << "the volume folds case: the two spellings are one name";
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    write_real(v.real("SM.BIN"), "upper");
    ASSERT_EQ(looked_up(v, "SM.BIN"), FMR_OK);
    g_upper = v.real("SM.BIN");
    g_lower = v.real("sm.bin");
    g_look = 0;
    {
        SeamOff off;
        seam::set_hook(seam::Hook::kSpellingLook, rename_between_looks);
        EXPECT_EQ(looked_up(v, "sm.bin"), FMR_NO_ENTRY) << "the volume never held both names at once";
    }
    EXPECT_GE(g_look.load(), 2) << "the seam ran between the looks";
    // Another file under the other spelling is another file: read, written
    // and truncated as itself, never as the first.
    write_real(v.real("sm.bin"), "lower");
    const HANDLE_T h = fm_opened(v.path("sm.bin"));
    EXPECT_EQ(fm_read_from_start(h), "lower");
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    HANDLE_T t = NULL_HANDLE;
    ASSERT_EQ(unlink(v.real("sm.bin").c_str()), 0);
    EXPECT_EQ(looked_up(v, "sm.bin"), FMR_NO_ENTRY);
    ASSERT_EQ(
        x_fm_open(NULL_HANDLE, v.path("sm.bin").c_str(), FM_OPEN_WRITE | FM_OPEN_CREATE | FM_OPEN_TRUNC, 0644, 0, &t),
        FMR_OK);
    EXPECT_EQ(x_fm_close(t), FMR_OK);
    EXPECT_EQ(read_real(v.real("SM.BIN")), "upper") << "the create truncated its own file only";
}

INSTANTIATE_TEST_SUITE_P(Kinds, Identity,
                         ::testing::Values(Kind::kTmpfs, Kind::kExt4, Kind::kFat, Kind::kExfat, Kind::kNtfs),
                         tvmw::test::vol::kind_name);

}  // namespace fm_identity_volumes
