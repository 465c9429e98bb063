// One file, one entry, whatever its spelling, on the volumes a set mounts:
// FAT and exFAT (through FUSE) fold letter case, ext4 and NTFS (ntfs-3g)
// keep it and are the controls. A second spelling of a file takes the
// file's own lock, "same file" and "is it open" answers and into-itself
// check; a name another program removed, or replaced by another kind, can
// be made and used again at once.
// test-program: volumes (a mount namespace of its own, entered before main)
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "os/os_seams.h"
#include "platform/storage.h"
#include "storage/fm_bounded.h"
#include "storage/fm_env.h"
#include "storage/real_volume.h"
#include "x_fm.h"
#include "x_fs_raw.h"

namespace fm_spelling_volumes {

using tvmw::test::fm_opened;
using tvmw::test::fm_read_from_start;
using tvmw::test::read_real;
using tvmw::test::write_real;
using tvmw::test::vol::Kind;
using tvmw::test::vol::Volume;
namespace seam = tvmw::os::seam;
namespace bounded = tvmw::test::fm_bounded;

bool exists_real(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Whether a real folder lists the name spelled exactly so.
bool lists_real(const std::string &dir, const std::string &name) {
    DIR *d = opendir(dir.c_str());
    bool found = false;
    while (const dirent *e = d != nullptr ? readdir(d) : nullptr) found = found || name == e->d_name;
    if (d != nullptr) (void)closedir(d);  // read only
    return found;
}

int32_t make_file(const Volume &v, const std::string &rel, uint32_t extra = 0) {
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, v.path(rel).c_str(), FM_OPEN_WRITE | FM_OPEN_CREATE | extra, 0644, 0, &h);
    if (rc != FMR_OK) return rc;
    uint32_t done = 0;
    rc = x_fm_write(h, "new", 3, &done);
    const int32_t closed = x_fm_close(h);
    return rc != FMR_OK ? rc : closed;
}

// The library caches the name (a look-up), then another program changes it.
void cache(const Volume &v, const std::string &rel) {
    FM_FILE_INFO_T info{};
    ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, v.path(rel).c_str(), &info), FMR_OK) << rel;
}

void answer_replace(HANDLE_T, void *, int32_t cond, void *data) {
    if (cond == FM_COPY_COND_EXIST) static_cast<FM_COPY_EXIST_T *>(data)->ui1_answer = 1;
}

struct Row {
    const char *what;
    std::function<void(const Volume &v, bool folding)> run;
    // The row holds where the back end has no watch on a folder too (the
    // system's limit of watches met): its spellings differ in ASCII letter
    // case only, which the volume's kind tells.
    bool without_watch = true;
};

const Row kRows[] = {
    {"two spellings of one file take one write lock",
     [](const Volume &v, bool folding) {
         write_real(v.real("lk.bin"), "lock");
         if (!folding) write_real(v.real("LK.BIN"), "another file");
         const HANDLE_T a = fm_opened(v.path("lk.bin"), FM_OPEN_RDWR), b = fm_opened(v.path("LK.BIN"), FM_OPEN_RDWR);
         ASSERT_EQ(x_fm_lock(a, FM_LOCK_WRITE), FMR_OK);
         bounded::Client other;
         EXPECT_EQ(other.call([b] { return x_fm_lock(b, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }),
                   folding ? FMR_WOULD_BLOCK : FMR_OK);
         EXPECT_EQ(x_fm_close(b), FMR_OK);
         EXPECT_EQ(x_fm_close(a), FMR_OK);
     }},
    {"two spellings that differ in a letter beyond ASCII take one lock where the volume folds it, two where not",
     [](const Volume &v, bool) {
         // Pairs that Unicode's simple folding takes alike where exFAT's
         // up-case table does too (é and É, final and other sigma), or not
         // (long s and s, the title-case digraph and its small one, sharp s
         // and its capital), and pairs it keeps apart (dotless i and I): the
         // volume's answer decides, never the cache's folding.
         static const struct {
             const char *a, *b;
         } kPairs[] = {
             {"\xC3\xA9t\xC3\xA9.bin", "\xC3\x89T\xC3\x89.bin"},  // été, ÉTÉ
             {"\xCF\x82.bin", "\xCF\x83.bin"},                    // ς, σ
             {"\xC5\xBF.bin", "s.bin"},                           // ſ, s
             {"\xC7\x85.bin", "\xC7\x86.bin"},                    // ǅ, ǆ
             {"\xC3\x9F.bin", "\xE1\xBA\x9E.bin"},                // ß, ẞ
             {"\xC4\xB1.bin", "I.bin"},                           // ı, I
         };
         for (const auto &p : kPairs) {
             const std::string small = p.a, capital = p.b;
             SCOPED_TRACE(small + " " + capital);
             // The FUSE FAT driver makes no name beyond ASCII (the kernel's
             // vfat on the set does): not tried there.
             if (mkdir(v.real(small + ".d").c_str(), 0755) != 0) return;
             (void)rmdir(v.real(small + ".d").c_str());
             write_real(v.real(small), "lock");
             // The volume says whether it folds these letters; where it does
             // not, the other spelling is another file.
             const bool one_file = exists_real(v.real(capital)) && !lists_real(v.real(), capital);
             if (!one_file) write_real(v.real(capital), "another file");
             const HANDLE_T a = fm_opened(v.path(small), FM_OPEN_RDWR), b = fm_opened(v.path(capital), FM_OPEN_RDWR);
             ASSERT_EQ(x_fm_lock(a, FM_LOCK_WRITE), FMR_OK);
             bounded::Client other;
             EXPECT_EQ(other.call([b] { return x_fm_lock(b, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }),
                       one_file ? FMR_WOULD_BLOCK : FMR_OK)
                 << (one_file ? "one file" : "two files");
             EXPECT_EQ(fm_read_from_start(b), one_file ? "lock" : "another file") << "each spelling reads its file";
             EXPECT_EQ(x_fm_close(b), FMR_OK);
             EXPECT_EQ(x_fm_close(a), FMR_OK);
         }
     },
     false},
    {"the raw store opened under two spellings keeps one lock and both objects",
     [](const Volume &v, bool folding) {
         ASSERT_EQ(fs_raw_init(NULL_HANDLE, v.path("lk.raw").c_str()), FS_RAWR_OK);
         if (!folding) {
             ASSERT_EQ(fs_raw_init(NULL_HANDLE, v.path("LK.RAW").c_str()), FS_RAWR_OK);
         }
         const HANDLE_T a = fm_opened(v.path("lk.raw"), FM_OPEN_RDWR), b = fm_opened(v.path("LK.RAW"), FM_OPEN_RDWR);
         ASSERT_EQ(fs_raw_write_lock(a), FS_RAWR_OK);
         const uint32_t waits = seam::counted(seam::Count::kAdvLockWait);
         bounded::Client other;
         auto answered = other.post([b] { return fs_raw_write_lock(b); });
         if (folding) {
             EXPECT_TRUE(bounded::until(
                 [&] { return answered->fired() || seam::counted(seam::Count::kAdvLockWait) != waits; }));
             EXPECT_FALSE(answered->fired()) << "the second client's lock waits for the first's";
         }
         FS_RAW_HDR_T hdr{};
         uint32_t pos = 0, size = 0;
         // The FUSE FAT driver loses a cluster growing a store (real_volume.h):
         // there the lock alone is tried.
         const bool grows = v.kind() != Kind::kFat;
         if (grows) {
             EXPECT_EQ(fs_raw_realloc(a, 1, 100, &hdr, &pos), FS_RAWR_OK);
         }
         EXPECT_EQ(fs_raw_unlock(a), FS_RAWR_OK);
         ASSERT_EQ(answered->wait(), FS_RAWR_OK);
         if (grows) {
             EXPECT_EQ(other.call([b, &hdr, &pos] { return fs_raw_realloc(b, 2, 100, &hdr, &pos); }), FS_RAWR_OK);
         }
         if (folding && grows) {
             EXPECT_EQ(other.call([b, &hdr, &pos, &size] { return fs_raw_seek_obj(b, &hdr, 1, &pos, &size); }),
                       FS_RAWR_OK)
                 << "object 1 is kept";
         }
         EXPECT_EQ(other.call([b] { return fs_raw_unlock(b); }), FS_RAWR_OK);
         EXPECT_EQ(x_fm_close(b), FMR_OK);
         EXPECT_EQ(x_fm_close(a), FMR_OK);
     }},
    {"a file another program removed is made again, by a truncating and an exclusive create",
     [](const Volume &v, bool) {
         ASSERT_EQ(make_file(v, "gone.bin"), FMR_OK);
         cache(v, "gone.bin");
         ASSERT_EQ(unlink(v.real("gone.bin").c_str()), 0);
         EXPECT_EQ(make_file(v, "gone.bin", FM_OPEN_TRUNC), FMR_OK);
         EXPECT_EQ(read_real(v.real("gone.bin")), "new");
         ASSERT_EQ(unlink(v.real("gone.bin").c_str()), 0);
         EXPECT_EQ(make_file(v, "gone.bin", FM_OPEN_EXCLUDE), FMR_OK);
         EXPECT_EQ(read_real(v.real("gone.bin")), "new");
         ASSERT_EQ(unlink(v.real("gone.bin").c_str()), 0);
         EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, v.path("gone.bin").c_str()), FMR_NO_ENTRY);
         EXPECT_EQ(make_file(v, "gone.bin", FM_OPEN_EXCLUDE), FMR_OK);
     }},
    {"a folder another program removed is made again and written into",
     [](const Volume &v, bool) {
         ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("cd").c_str(), 0755), FMR_OK);
         cache(v, "cd");
         ASSERT_EQ(rmdir(v.real("cd").c_str()), 0);
         EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("cd").c_str(), 0755), FMR_OK);
         EXPECT_EQ(make_file(v, "cd/f.bin"), FMR_OK);
         EXPECT_EQ(read_real(v.real("cd/f.bin")), "new");
     }},
    {"a folder another program replaced by a file opens as that file",
     [](const Volume &v, bool) {
         ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("rp").c_str(), 0755), FMR_OK);
         cache(v, "rp");
         ASSERT_EQ(rmdir(v.real("rp").c_str()), 0);
         write_real(v.real("rp"), "theirs");
         HANDLE_T h = NULL_HANDLE;
         ASSERT_EQ(x_fm_open(NULL_HANDLE, v.path("rp").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
         EXPECT_EQ(fm_read_from_start(h), "theirs");
         EXPECT_EQ(x_fm_close(h), FMR_OK);
     }},
    {"a file and a folder deleted under another spelling can be made again",
     [](const Volume &v, bool folding) {
         ASSERT_EQ(make_file(v, "fx.bin"), FMR_OK);
         ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("cx").c_str(), 0755), FMR_OK);
         EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, v.path("FX.BIN").c_str()), folding ? FMR_OK : FMR_NO_ENTRY);
         EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, v.path("CX").c_str()), folding ? FMR_OK : FMR_NO_ENTRY);
         EXPECT_EQ(make_file(v, "fx.bin", FM_OPEN_EXCLUDE), folding ? FMR_OK : FMR_EXIST);
         EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("cx").c_str(), 0755), folding ? FMR_OK : FMR_EXIST);
     }},
    {"a copy onto another spelling of its source is refused and loses nothing",
     [](const Volume &v, bool folding) {
         write_real(v.real("cs0.bin"), "source");
         EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, v.path("cs0.bin").c_str(), NULL_HANDLE, v.path("CS0.BIN").c_str(),
                                  answer_replace),
                   folding ? FMR_SAME_FILE : FMR_OK);
         EXPECT_EQ(read_real(v.real("cs0.bin")), "source");
         EXPECT_TRUE(v.mounted()) << "the driver still serves the volume";
     }},
    {"a delete under another spelling of an open file is the open file's delete",
     [](const Volume &v, bool folding) {
         write_real(v.real("do.bin"), "open");
         const HANDLE_T h = fm_opened(v.path("do.bin"), FM_OPEN_READ);
         EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, v.path("DO.BIN").c_str()), folding ? FMR_BUSY : FMR_NO_ENTRY);
         EXPECT_TRUE(exists_real(v.real("do.bin"))) << "kept while open";
         EXPECT_TRUE(v.mounted()) << "the driver still serves the volume";
         EXPECT_EQ(x_fm_close(h), FMR_OK);
     }},
    {"a folder moved into itself under another spelling is refused",
     [](const Volume &v, bool folding) {
         ASSERT_EQ(mkdir(v.real("sub").c_str(), 0755), 0);
         write_real(v.real("sub/f.bin"), "kept");
         EXPECT_EQ(x_fm_rename(NULL_HANDLE, v.path("sub").c_str(), NULL_HANDLE, v.path("SUB/inner").c_str()),
                   folding ? FMR_INVAL : FMR_NO_ENTRY);
         EXPECT_EQ(read_real(v.real("sub/f.bin")), "kept");
     }},
    {"a file open in a folder another program moved keeps working once the old folder name is asked for",
     [](const Volume &v, bool) {
         ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("mv").c_str(), 0755), FMR_OK);
         const HANDLE_T h = fm_opened(v.path("mv/open.bin"), FM_OPEN_WRITE | FM_OPEN_CREATE);
         uint32_t done = 0;
         ASSERT_EQ(x_fm_write(h, "one", 3, &done), FMR_OK);
         ASSERT_EQ(rename(v.real("mv").c_str(), v.real("mv2").c_str()), 0);
         FM_FILE_INFO_T info{};
         EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, v.path("mv").c_str(), &info), FMR_NO_ENTRY);
         EXPECT_EQ(x_fm_write(h, "two", 3, &done), FMR_OK);
         EXPECT_EQ(x_fm_sync_file(h), FMR_OK);
         EXPECT_EQ(x_fm_close(h), FMR_OK);
         // The FUSE FAT driver loses a file that is open while its folder
         // is renamed (written through a plain descriptor too): there the
         // answers alone are tried.
         const bool keeps = v.kind() != Kind::kFat;
         if (keeps) {
             EXPECT_EQ(read_real(v.real("mv2/open.bin")), "onetwo");
         }
         // The old name is free for a folder of its own.
         ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, v.path("mv").c_str(), 0755), FMR_OK);
         EXPECT_EQ(make_file(v, "mv/open.bin", FM_OPEN_EXCLUDE), FMR_OK);
         EXPECT_EQ(read_real(v.real("mv/open.bin")), "new");
         if (keeps) {
             EXPECT_EQ(read_real(v.real("mv2/open.bin")), "onetwo");
         }
     }},
    {"a file opened again and again under another spelling lists its folder once, not at every open",
     [](const Volume &v, bool folding) {
         // Folders of thousands of songs are common on a stick; a few
         // names show whether a look-up lists the folder every time.
         ASSERT_EQ(mkdir(v.real("many").c_str(), 0755), 0);
         for (int i = 0; i < 8; ++i) write_real(v.real("many/s" + std::to_string(i) + ".bin"), "song");
         write_real(v.real("many/sp.bin"), "spelled");
         if (!folding) write_real(v.real("many/SP.BIN"), "another file");
         cache(v, "many/sp.bin");
         // Where the volume keeps case, the folder's other spelling is no
         // folder: the file's own is asked for, and it is another file.
         const std::string asked = folding ? "MANY/SP.BIN" : "many/SP.BIN";
         const uint32_t lists = seam::counted(seam::Count::kSpellingList);
         for (int i = 0; i < 4; ++i) {
             const HANDLE_T h = fm_opened(v.path(asked), FM_OPEN_READ);
             EXPECT_EQ(fm_read_from_start(h), folding ? "spelled" : "another file");
             EXPECT_EQ(x_fm_close(h), FMR_OK);
         }
         EXPECT_LE(seam::counted(seam::Count::kSpellingList) - lists, 2u) << "one listing for each spelled component";
     }},
    {"a file held locked whose name another program took away and gave back keeps its one lock",
     [](const Volume &v, bool) {
         write_real(v.real("back.bin"), "held");
         const HANDLE_T a = fm_opened(v.path("back.bin"), FM_OPEN_RDWR);
         ASSERT_EQ(x_fm_lock(a, FM_LOCK_WRITE), FMR_OK);
         ASSERT_EQ(rename(v.real("back.bin").c_str(), v.real("away.bin").c_str()), 0);
         FM_FILE_INFO_T info{};
         EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, v.path("back.bin").c_str(), &info), FMR_NO_ENTRY);
         ASSERT_EQ(rename(v.real("away.bin").c_str(), v.real("back.bin").c_str()), 0);
         const HANDLE_T b = fm_opened(v.path("back.bin"), FM_OPEN_RDWR);
         bounded::Client other;
         EXPECT_EQ(other.call([b] { return x_fm_lock(b, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }), FMR_WOULD_BLOCK)
             << "one file, one lock";
         // A waiter through the name given back is granted once the holder
         // lets go.
         auto granted = other.post([b] { return x_fm_lock(b, FM_LOCK_WRITE); });
         EXPECT_EQ(x_fm_close(a), FMR_OK);
         EXPECT_EQ(granted->wait(), FMR_OK);
         EXPECT_EQ(other.call([b] { return x_fm_unlock(b); }), FMR_OK);
         EXPECT_EQ(x_fm_close(b), FMR_OK);
     }},
    {"a rename to another letter case of the same name renames",
     [](const Volume &v, bool) {
         write_real(v.real("rc.bin"), "case");
         cache(v, "rc.bin");
         EXPECT_EQ(x_fm_rename(NULL_HANDLE, v.path("rc.bin").c_str(), NULL_HANDLE, v.path("RC.BIN").c_str()), FMR_OK);
         EXPECT_TRUE(lists_real(v.real(), "RC.BIN")) << "the volume holds the new spelling";
         EXPECT_EQ(read_real(v.real("RC.BIN")), "case");
     }},
};

class Spellings : public ::testing::TestWithParam<Kind> {};

TEST_P(Spellings, OneFileIsOneEntryWhateverItsSpelling) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.what);
        r.run(v, v.kind_info().folds_case);
    }
}

struct WatchBack {
    ~WatchBack() { seam::clear_value(seam::Value::kNoFolderWatch); }
};

// The system's limit of folder watches met (a set's other programs took
// them): the volume's kind tells whether two spellings are one name.
TEST_P(Spellings, OneFileIsOneEntryWhateverItsSpellingWithNoFolderWatch) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    WatchBack back;
    seam::set_value(seam::Value::kNoFolderWatch, 1);
    for (const Row &r : kRows) {
        if (!r.without_watch) continue;
        SCOPED_TRACE(r.what);
        r.run(v, v.kind_info().folds_case);
    }
}

// The mount table and a device's first bytes are what tells a volume's
// kind where it was mounted by another program; another program may make
// them lie (a FUSE driver whose name holds "fat" but keeps case, a source
// path swapped for a FAT image). On a volume that keeps case, taken for
// one that folds it, with no watch to be had on a folder: two files whose
// names differ in letter case only stay two files, each with its own
// content and lock.
TEST_P(Spellings, TwoFilesOfTwoSpellingsStayTwoWhereTheVolumesKindWasMisread) {
    if (GetParam() != Kind::kNtfs) GTEST_SKIP() << "a FUSE volume that keeps case";
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    const std::string fat_image = v.real() + "-fat.img";
    {
        // A FAT boot sector's marks: its signature and its kind's name.
        std::string sector(512, '\0');
        sector.replace(54, 3, "FAT");
        sector[510] = '\x55';
        sector[511] = '\xAA';
        write_real(fat_image, sector);
    }
    const std::string table = v.real() + "-mountinfo";
    const tvmw::platform::StoragePlatform before = tvmw::platform::storage_platform();
    struct Back {
        tvmw::platform::StoragePlatform p;
        std::string image, table;
        ~Back() {
            tvmw::platform::storage_platform_set(p);
            seam::clear_value(seam::Value::kNoFolderWatch);
            (void)unlink(image.c_str());
            (void)unlink(table.c_str());
        }
    } back{before, fat_image, table};
    static const struct {
        const char *kind, *what;
    } kTables[] = {{"fuse.fatcase", "a FUSE driver whose name holds fat"},
                   {"fuseblk", "a source swapped for a FAT image"}};
    seam::set_value(seam::Value::kNoFolderWatch, 1);
    for (const auto &t : kTables) {
        SCOPED_TRACE(t.what);
        write_real(table, "36 1 0:99 / " + v.real() + " rw,relatime - " + t.kind + " " + fat_image + " rw\n");
        tvmw::platform::StoragePlatform p = before;
        p.proc_mountinfo = table;
        tvmw::platform::storage_platform_set(p);
        ASSERT_EQ(x_fm_umount(NULL_HANDLE, v.path().c_str()), FMR_OK);
        ASSERT_EQ(x_fm_attach_file_system(NULL_HANDLE, ("/dev/" + v.dev()).c_str(), NULL_HANDLE, v.path().c_str()),
                  FMR_OK);
        tvmw::platform::storage_platform_set(before);
        write_real(v.real("sm.bin"), "lock");
        write_real(v.real("SM.BIN"), "another file");
        const HANDLE_T a = fm_opened(v.path("sm.bin"), FM_OPEN_RDWR), b = fm_opened(v.path("SM.BIN"), FM_OPEN_RDWR);
        ASSERT_EQ(x_fm_lock(a, FM_LOCK_WRITE), FMR_OK);
        bounded::Client other;
        EXPECT_EQ(other.call([b] { return x_fm_lock(b, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }), FMR_OK);
        EXPECT_EQ(fm_read_from_start(b), "another file");
        EXPECT_EQ(fm_read_from_start(a), "lock");
        EXPECT_EQ(x_fm_close(b), FMR_OK);
        EXPECT_EQ(x_fm_close(a), FMR_OK);
        EXPECT_EQ(read_real(v.real("sm.bin")), "lock");
        EXPECT_EQ(read_real(v.real("SM.BIN")), "another file");
        ASSERT_EQ(unlink(v.real("sm.bin").c_str()), 0);
        ASSERT_EQ(unlink(v.real("SM.BIN").c_str()), 0);
    }
}

// Where the mount table shows only "fuseblk", the volume's kind is read off
// its device's first bytes: the source the table names is opened only when
// it is the volume's own block device or an image file. Opening another
// kind of file may act by itself (a watchdog's device arms it, a tape's
// rewinds it, a pipe's writer wakes), so a source that is neither, as a
// table another program wrote may name, is never opened.
TEST_P(Spellings, ASourceThatIsNotTheVolumesDeviceIsNeverOpened) {
    if (GetParam() != Kind::kNtfs) GTEST_SKIP() << "a FUSE volume the table shows as fuseblk";
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    const std::string pipe = v.real() + "-source", table = v.real() + "-mountinfo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const tvmw::platform::StoragePlatform before = tvmw::platform::storage_platform();
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    struct Back {
        tvmw::platform::StoragePlatform p;
        std::string pipe, table;
        int watch;
        ~Back() {
            tvmw::platform::storage_platform_set(p);
            (void)close(watch);
            (void)unlink(pipe.c_str());
            (void)unlink(table.c_str());
        }
    } back{before, pipe, table, watch};
    ASSERT_GE(inotify_add_watch(watch, pipe.c_str(), IN_OPEN), 0);
    write_real(table, "36 1 0:99 / " + v.real() + " rw,relatime - fuseblk " + pipe + " rw\n");
    tvmw::platform::StoragePlatform p = before;
    p.proc_mountinfo = table;
    tvmw::platform::storage_platform_set(p);
    ASSERT_EQ(x_fm_umount(NULL_HANDLE, v.path().c_str()), FMR_OK);
    ASSERT_EQ(x_fm_attach_file_system(NULL_HANDLE, ("/dev/" + v.dev()).c_str(), NULL_HANDLE, v.path().c_str()), FMR_OK);
    tvmw::platform::storage_platform_set(before);
    // The attach has returned: an open of the source would be queued now.
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the attach opened the table's source";
    EXPECT_EQ(errno, EAGAIN);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Spellings, ::testing::Values(Kind::kExt4, Kind::kNtfs, Kind::kFat, Kind::kExfat),
                         tvmw::test::vol::kind_name);

}  // namespace fm_spelling_volumes
