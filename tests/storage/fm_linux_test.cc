// Linux back end on a real directory attached under /mnt: transfers, the
// error maps, links, asynchronous transfers and unmounting.
// test-labels: threads
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "handle_host.h"
#include "os/os_seams.h"
#include "platform/storage.h"
#include "storage/fm_bounded.h"
#include "storage/fm_env.h"
#include "storage/linux/fm_linux_fault.h"
#include "storage/umount_race.h"
#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "x_handle.h"
#include "x_sema.h"

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::real;
using tvmw::test::uniq;
using tvmw::test::write_real;

class LinuxTest : public ::testing::Test {
protected:
    void SetUp() override { mp_ = tvmw::test::attach_volume(uniq("vol")); }
    void TearDown() override {
        if (!mp_.empty()) tvmw::test::detach_volume(mp_);
    }
    std::string p(const std::string &rel) const { return mp_ + "/" + rel; }
    std::string mp_;
};

TEST_F(LinuxTest, AttachGivesTypeZeroAndRunsNothing) {
    FM_FS_INFO_T fs{};
    ASSERT_EQ(x_fm_get_fs_info(NULL_HANDLE, mp_.c_str(), &fs), FMR_OK);
    EXPECT_EQ(fs.ui4_fs_type, FM_TYPE_INVAL);
    EXPECT_EQ(fs.ui4_dev_access, 2u);
    EXPECT_GT(fs.ui8_blk_size, 0u);
}

TEST_F(LinuxTest, ReadsInStepsThenEof) {
    write_real(real(p("ten")), "0123456789");
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("ten").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    char buf[4];
    uint32_t got = 0;
    std::vector<uint32_t> sizes;
    int32_t rc;
    while ((rc = x_fm_read(h, buf, 4, &got)) == FMR_OK) sizes.push_back(got);
    EXPECT_EQ(rc, FMR_EOF);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{4, 4, 2}));
    uint8_t eof = 0;
    EXPECT_EQ(x_fm_feof(h, &eof), FMR_OK);
    EXPECT_EQ(eof, 1);
    EXPECT_EQ(x_fm_write(h, "x", 1, &got), FMR_PERM_DENY);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
}

TEST_F(LinuxTest, AppendWritesAtTheEnd) {
    write_real(real(p("log")), "ab");
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("log").c_str(), FM_OPEN_WRITE | FM_OPEN_APPEND, 0, 0, &h), FMR_OK);
    uint32_t done = 0;
    uint64_t pos = 0;
    EXPECT_EQ(x_fm_lseek(h, 0, FM_SEEK_BGN, &pos), FMR_OK);
    EXPECT_EQ(x_fm_write(h, "cd", 2, &done), FMR_OK);
    write_real(real(p("log")), "abcdXY");  // grown by someone else meanwhile
    EXPECT_EQ(x_fm_write(h, "ef", 2, &done), FMR_OK);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    EXPECT_EQ(tvmw::test::fm_get(p("log")), "abcdXYef");
    uint8_t fl = 0;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("log").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    EXPECT_EQ(x_fm_fputs(h, "x"), FMR_PERM_DENY);
    (void)fl;
    EXPECT_EQ(x_fm_close(h), FMR_OK);
}

TEST_F(LinuxTest, LinesAndTextHelpers) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("lines").c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &h), FMR_OK);
    EXPECT_EQ(x_fm_fputs(h, "abc\nde"), 6);
    EXPECT_EQ(x_fm_fputs(h, ""), 0);
    uint64_t pos = 0;
    ASSERT_EQ(x_fm_lseek(h, 0, FM_SEEK_BGN, &pos), FMR_OK);
    char line[16];
    EXPECT_EQ(x_fm_fgets(h, line, 1), FMR_OK);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(x_fm_fgets(h, line, sizeof line), FMR_OK);
    EXPECT_STREQ(line, "abc\n");
    EXPECT_EQ(x_fm_fgets(h, line, sizeof line), FMR_EOF);
    EXPECT_STREQ(line, "de");
    EXPECT_EQ(x_fm_lseek(h, 0, 4, &pos), FMR_INVAL);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
}

TEST_F(LinuxTest, DirectoryCountsDeleteAndMaps) {
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("d").c_str(), 0755), FMR_OK);
    FM_DIR_INFO_T di{};
    ASSERT_EQ(x_fm_get_dir_info(NULL_HANDLE, p("d").c_str(), &di), FMR_OK);
    EXPECT_EQ(di.ui4_dir_num, 2u);
    EXPECT_EQ(di.ui4_file_num, 0u);
    ASSERT_EQ(tvmw::test::fm_put(p("d/f"), "1"), FMR_OK);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, p("d").c_str()), FMR_DIR_NOT_EMPTY);
    EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, p("d").c_str(), 0755), FMR_EXIST);
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p("d/f").c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, p("d").c_str()), FMR_OK);
    struct stat st;
    EXPECT_NE(lstat(real(p("d")).c_str(), &st), 0);
}

// Permissions, times, truncation and chopping reach the file; a change the
// system cannot make (the creation time) is refused with nothing done.
TEST_F(LinuxTest, ChangeRequestsAreCarriedOut) {
    const std::string f = p("attrs");
    write_real(real(f), "0123456789");
    auto st_of = [](const std::string &path) {
        struct stat st {};
        EXPECT_EQ(lstat(real(path).c_str(), &st), 0) << path;
        return st;
    };
    ASSERT_EQ(x_fm_chmod_by_name(NULL_HANDLE, f.c_str(), 0600), FMR_OK);
    EXPECT_EQ(st_of(f).st_mode & 0777, 0600u);
    ASSERT_EQ(x_fm_set_time_by_name(NULL_HANDLE, f.c_str(), 1000000000, 1200000000), FMR_OK);
    EXPECT_EQ(st_of(f).st_atime, 1000000000);
    EXPECT_EQ(st_of(f).st_mtime, 1200000000);
    ASSERT_EQ(x_fm_chop_by_name(NULL_HANDLE, f.c_str(), 4), FMR_OK);
    EXPECT_EQ(tvmw::test::read_real(real(f)), "456789") << "the tail stays";
    ASSERT_EQ(x_fm_trunc_by_name(NULL_HANDLE, f.c_str(), 3), FMR_OK);
    EXPECT_EQ(tvmw::test::read_real(real(f)), "456");

    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, f.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
    ASSERT_EQ(x_fm_chmod_by_handle(h, 0640), FMR_OK);
    EXPECT_EQ(st_of(f).st_mode & 0777, 0640u);
    ASSERT_EQ(x_fm_chop_by_handle(h, 10), FMR_OK);
    EXPECT_EQ(st_of(f).st_size, 0) << "a chop past the end leaves nothing";
    FM_FILE_INFO_T info{};
    ASSERT_EQ(x_fm_get_info_by_handle(h, &info), FMR_OK);
    EXPECT_EQ(info.ui8_size, 0u);
    EXPECT_EQ(x_fm_close(h), FMR_OK);

    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("adir").c_str(), 0755), FMR_OK);
    ASSERT_EQ(x_fm_chmod_by_name(NULL_HANDLE, p("adir").c_str(), 0700), FMR_OK);
    EXPECT_EQ(st_of(p("adir")).st_mode & 0777, 0700u);
    EXPECT_EQ(x_fm_trunc_by_name(NULL_HANDLE, p("adir").c_str(), 0), FMR_INVAL) << "a directory has no length";

    FM_SET_INFO_T created{};
    created.ui4_mode = 0666;
    created.ui8_size = FM_SET_INFO_UNCHANGED_SIZE;
    created.ui8_offset = FM_SET_INFO_UNCHANGED_SIZE;
    created.i8_create_time = 5;
    created.i8_access_time = created.i8_modify_time = FM_SET_INFO_UNCHANGED_TIME;
    EXPECT_EQ(fm_ufs_lookup_set_info(NULL_HANDLE, f.c_str(), &created), FMR_NOT_IMPLEMENTED);
    EXPECT_EQ(st_of(f).st_mode & 0777, 0640u) << "nothing done";
}

// A sync that fails at the close is answered: the data may not be on the
// volume. The handle is closed all the same, so the file does not stay busy.
// A handle that only read has nothing to sync: its close makes no sync (the
// armed failure is not drawn) and answers 0.
TEST_F(LinuxTest, TheCloseSyncsWhatWasWrittenAndAnswersItsFailure) {
    namespace seam = tvmw::os::seam;
    struct Case {
        const char *what;
        uint32_t flags;
        bool write, read, chop;
        int32_t close_rc;
    };
    const Case cases[] = {
        {"written", FM_OPEN_WRITE, true, false, false, FMR_DEVICE_ERROR},
        {"read and written", FM_OPEN_RDWR, true, true, false, FMR_DEVICE_ERROR},
        {"read, then cut by the handle", FM_OPEN_RDWR, false, true, true, FMR_DEVICE_ERROR},
        {"only read", FM_OPEN_READ, false, true, false, FMR_OK},
        {"opened for writing, only read", FM_OPEN_RDWR, false, true, false, FMR_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(tvmw::test::fm_put(p("synced"), "old data"), FMR_OK);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, p("synced").c_str(), c.flags, 0644, 0, &h), FMR_OK);
        uint32_t done = 0;
        char buf[4];
        if (c.read) {
            ASSERT_EQ(x_fm_read(h, buf, sizeof buf, &done), FMR_OK);
        }
        if (c.write) {
            ASSERT_EQ(x_fm_write(h, "data", 4, &done), FMR_OK);
        }
        if (c.chop) {
            ASSERT_EQ(x_fm_chop_by_handle(h, 2), FMR_OK);
        }
        seam::set_fail(seam::Fail::kFileSync, 1);
        EXPECT_EQ(x_fm_close(h), c.close_rc);
        // A sync that was made drew the armed failure; one that was not left it.
        EXPECT_EQ(seam::fails(seam::Fail::kFileSync), c.close_rc == FMR_OK);
        seam::set_fail(seam::Fail::kFileSync, 0);
        EXPECT_FALSE(x_handle_valid(h));
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p("synced").c_str()), FMR_OK) << "not left busy";
    }
}

// x_fm_sync_file makes what the handle wrote reach the volume, and answers
// a sync that failed: the data may not be there. Nothing is armed in the
// control row, and a read-only handle syncs as well.
TEST_F(LinuxTest, ASyncOfTheHandleReachesTheVolumeAndAnswersItsFailure) {
    namespace seam = tvmw::os::seam;
    struct Case {
        const char *what;
        uint32_t flags;
        bool fail;
        int32_t rc;
    };
    const Case cases[] = {
        {"written, synced", FM_OPEN_RDWR, false, FMR_OK},
        {"written, the sync fails", FM_OPEN_RDWR, true, FMR_DEVICE_ERROR},
        {"only read, the sync fails", FM_OPEN_READ, true, FMR_DEVICE_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(tvmw::test::fm_put(p("s"), "old data"), FMR_OK);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, p("s").c_str(), c.flags, 0644, 0, &h), FMR_OK);
        uint32_t done = 0;
        if (c.flags != FM_OPEN_READ) {
            ASSERT_EQ(x_fm_write(h, "new", 3, &done), FMR_OK);
        }
        seam::set_fail(seam::Fail::kFileSync, c.fail ? 1 : 0);
        EXPECT_EQ(x_fm_sync_file(h), c.rc);
        EXPECT_FALSE(seam::fails(seam::Fail::kFileSync)) << "no sync was made";
        seam::set_fail(seam::Fail::kFileSync, 0);
        EXPECT_EQ(x_fm_close(h), FMR_OK);
        EXPECT_EQ(tvmw::test::read_real(real(p("s"))), c.flags != FM_OPEN_READ ? "new data" : "old data");
    }
}

// A change of a file's length by name has no handle left to sync it at a
// close: the call answers once the file is synced, and answers a sync that
// failed (the new length may not be on the volume). A change of the
// permissions alone syncs nothing.
TEST_F(LinuxTest, AChangeOfLengthByNameIsSyncedAndAnswersItsFailure) {
    namespace seam = tvmw::os::seam;
    namespace fault = tvmw::fm::fault;
    enum Call { kTrunc, kChop, kChmod };
    struct Case {
        const char *what;
        Call call;
        bool fail;
        int32_t rc;
        const char *left;
    };
    const Case cases[] = {
        {"truncated by name", kTrunc, false, FMR_OK, "old"},
        {"truncated by name, the sync fails", kTrunc, true, FMR_DEVICE_ERROR, "old"},
        {"cut from the front by name", kChop, false, FMR_OK, "data"},
        {"cut from the front by name, the sync fails", kChop, true, FMR_DEVICE_ERROR, "data"},
        {"control: permissions by name", kChmod, true, FMR_OK, "old data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(tvmw::test::fm_put(p("len"), "old data"), FMR_OK);
        fault::arm(fault::Plan{});  // counts the syncs
        seam::set_fail(seam::Fail::kFileSync, c.fail ? 1 : 0);
        const std::string f = p("len");
        const int32_t rc = c.call == kTrunc  ? x_fm_trunc_by_name(NULL_HANDLE, f.c_str(), 3)
                           : c.call == kChop ? x_fm_chop_by_name(NULL_HANDLE, f.c_str(), 4)
                                             : x_fm_chmod_by_name(NULL_HANDLE, f.c_str(), 0644);
        const bool drawn = !seam::fails(seam::Fail::kFileSync);
        seam::set_fail(seam::Fail::kFileSync, 0);
        fault::disarm();
        EXPECT_EQ(rc, c.rc);
        if (c.fail) {
            EXPECT_EQ(drawn, c.call != kChmod) << "the armed failure drawn by a sync";
        } else {
            EXPECT_EQ(fault::calls(fault::Kind::kSync), 1u) << "one sync of the file";
        }
        EXPECT_EQ(tvmw::test::read_real(real(p("len"))), c.left);
    }
}

// The information by name is what the volume holds at the call, whatever
// another program did to the name since the last call (the entry cached by
// then): the file grown, replaced by another file or by a folder, removed,
// or replaced while the library holds the old file open. Each case twice in
// a row, in a folder below the volume's root and in the root.
struct InfoChange {
    const char *what;
    std::function<void(const std::string &real_path)> change;
    bool b_hold_open;
};

class LinuxInfoTest : public LinuxTest, public ::testing::WithParamInterface<InfoChange> {};

TEST_P(LinuxInfoTest, InfoByNameAnswersWhatTheVolumeHoldsNow) {
    const InfoChange &c = GetParam();
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("sub").c_str(), 0755), FMR_OK);
    for (const char *rel : {"sub/f", "f"}) {
        SCOPED_TRACE(rel);
        const std::string path = p(rel), rp = real(path);
        write_real(rp, "four");
        FM_FILE_INFO_T info{};
        ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, path.c_str(), &info), FMR_OK);  // cached from here on
        EXPECT_EQ(info.ui8_size, 4u);
        HANDLE_T h = NULL_HANDLE;
        if (c.b_hold_open) {
            ASSERT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
        }
        c.change(rp);
        for (int round = 0; round < 2; ++round) {
            struct stat st;
            const bool there = lstat(rp.c_str(), &st) == 0;
            info = FM_FILE_INFO_T{};
            const int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, path.c_str(), &info);
            if (!there) {
                EXPECT_EQ(rc, FMR_NO_ENTRY) << round;
                continue;
            }
            ASSERT_EQ(rc, FMR_OK) << round;
            EXPECT_EQ(info.ui4_mode & FM_MODE_TYPE_MASK, S_ISDIR(st.st_mode) ? FM_MODE_TYPE_DIR : FM_MODE_TYPE_FILE)
                << round;
            if (S_ISREG(st.st_mode)) {
                EXPECT_EQ(info.ui8_size, static_cast<uint64_t>(st.st_size)) << round;
            }
        }
        if (h != NULL_HANDLE) {
            EXPECT_EQ(x_fm_close(h), FMR_OK);
        }
        struct stat st;
        if (lstat(rp.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                ASSERT_EQ(rmdir(rp.c_str()), 0);
            } else {
                ASSERT_EQ(unlink(rp.c_str()), 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LinuxInfoTest,
    ::testing::Values(InfoChange{"grown", [](const std::string &rp) { write_real(rp, "four and more"); }, false},
                      InfoChange{"replaced_by_a_file",
                                 [](const std::string &rp) {
                                     write_real(rp + ".new", "another, longer");
                                     ASSERT_EQ(rename((rp + ".new").c_str(), rp.c_str()), 0);
                                 },
                                 false},
                      InfoChange{"replaced_by_a_folder",
                                 [](const std::string &rp) {
                                     ASSERT_EQ(unlink(rp.c_str()), 0);
                                     ASSERT_EQ(mkdir(rp.c_str(), 0755), 0);
                                 },
                                 false},
                      InfoChange{"removed", [](const std::string &rp) { ASSERT_EQ(unlink(rp.c_str()), 0); }, false},
                      InfoChange{"replaced_while_held_open",
                                 [](const std::string &rp) {
                                     write_real(rp + ".new", "another, longer");
                                     ASSERT_EQ(rename((rp + ".new").c_str(), rp.c_str()), 0);
                                 },
                                 true}),
    [](const ::testing::TestParamInfo<InfoChange> &i) { return std::string(i.param.what); });

// A host may ask from a destructor of its thread's own data (a pthread
// key's), which runs after the thread's C++ thread-locals have ended: the
// answer is the volume's, and nothing of the ended thread-locals is used.
struct KeyAsk {
    std::string path;
    std::promise<std::pair<int32_t, uint64_t>> answered;
};

TEST_F(LinuxTest, InfoByNameAnswersFromAThreadKeysDestructor) {
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("a folder of its own").c_str(), 0755), FMR_OK);
    auto *ask = new KeyAsk{p("a folder of its own/with a file in it"), {}};
    write_real(real(ask->path), "four");
    std::future<std::pair<int32_t, uint64_t>> answered = ask->answered.get_future();
    pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key,
                                 [](void *pv) {
                                     auto *a = static_cast<KeyAsk *>(pv);
                                     FM_FILE_INFO_T info{};
                                     const int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, a->path.c_str(), &info);
                                     a->answered.set_value({rc, info.ui8_size});
                                 }),
              0);
    std::atomic<int32_t> first{FMR_CORE};
    std::thread t([&first, ask, key] {
        FM_FILE_INFO_T info{};
        first = x_fm_get_info_by_name(NULL_HANDLE, ask->path.c_str(), &info);
        (void)pthread_setspecific(key, ask);
    });
    const bool b_ready = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!b_ready) {
        t.detach();  // the ask stays for the stuck thread
        FAIL() << "the destructor's call did not return";
    }
    t.join();
    (void)pthread_key_delete(key);
    EXPECT_EQ(first.load(), FMR_OK);
    const std::pair<int32_t, uint64_t> r = answered.get();
    EXPECT_EQ(r.first, FMR_OK);
    EXPECT_EQ(r.second, 4u);
    delete ask;
}

TEST_F(LinuxTest, RenameAcrossVolumesIsRefused) {
    std::string other = tvmw::test::attach_volume(uniq("vol"));
    ASSERT_EQ(tvmw::test::fm_put(p("r"), "1"), FMR_OK);
    EXPECT_EQ(x_fm_rename(NULL_HANDLE, p("r").c_str(), NULL_HANDLE, (other + "/r").c_str()), FMR_CROSS_FS);
    EXPECT_EQ(x_fm_rename(NULL_HANDLE, p("r").c_str(), NULL_HANDLE, p("r2").c_str()), FMR_OK);
    EXPECT_EQ(tvmw::test::fm_get(p("r2")), "1");
    tvmw::test::detach_volume(other);
}

TEST_F(LinuxTest, LinksAreNeverFollowed) {
    // A stick may carry links into the set's own files.
    std::string target = tvmw::test::storage_root() + "/" + uniq("secret");
    write_real(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), real(p("link")).c_str()), 0);
    ASSERT_EQ(mkdir((target + "d").c_str(), 0755), 0);
    ASSERT_EQ(symlink((target + "d").c_str(), real(p("dlink")).c_str()), 0);
    FM_FILE_INFO_T info{};
    ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, p("link").c_str(), &info), FMR_OK);
    EXPECT_EQ(info.ui4_mode & FM_MODE_TYPE_MASK, 0u);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("link").c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
    uint32_t done = 0;
    EXPECT_EQ(x_fm_write(h, "evil", 4, &done), FMR_CORE);
    char buf[8];
    EXPECT_EQ(x_fm_read(h, buf, sizeof buf, &done), FMR_CORE);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    EXPECT_EQ(tvmw::test::fm_put(p("dlink/f"), "evil"), FMR_NOT_DIR);
    EXPECT_EQ(x_fm_trunc_by_name(NULL_HANDLE, p("link").c_str(), 0), FMR_INVAL);
    struct stat st;
    EXPECT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
    EXPECT_NE(lstat((target + "d/f").c_str(), &st), 0);
    // Listing shows the link as what it is.
    HANDLE_T d = NULL_HANDLE;
    ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, mp_.c_str(), &d), FMR_OK);
    FM_DIR_ENTRY_T e[8];
    uint32_t n = 0;
    int32_t rc = x_fm_read_dir_entries(d, e, 8, &n);
    EXPECT_TRUE(rc == FMR_OK || rc == FMR_EOF);
    bool seen = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (std::string(e[i].s_name) == "link") {
            seen = true;
            EXPECT_EQ(e[i].t_file_info.ui4_mode & FM_MODE_TYPE_MASK, 0u);
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(x_fm_close(d), FMR_OK);
    // Deleting the link removes the link, never what it points to.
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p("link").c_str()), FMR_OK);
    EXPECT_NE(lstat(real(p("link")).c_str(), &st), 0);
    EXPECT_EQ(tvmw::test::read_real(target), "keep");
}

// A directory of the volume, looked up and cached, that becomes a link to a
// folder outside the storage root: every call through it refuses, or acts
// inside the volume; nothing outside changes and nothing of it is read.
class SwappedDirTest : public LinuxTest {
protected:
    void SetUp() override {
        LinuxTest::SetUp();
        std::string base = tvmw::test::storage_root();
        outside_ = base.substr(0, base.rfind('/')) + "/tvmw-outside-XXXXXX";
        ASSERT_NE(mkdtemp(outside_.data()), nullptr);
        ASSERT_EQ(mkdir((outside_ + "/sub").c_str(), 0755), 0);
        write_real(outside_ + "/sub/f", "outside");
        write_real(outside_ + "/sub/x1", "1");
        write_real(outside_ + "/sub/x2", "2");
        ASSERT_EQ(tvmw::test::fm_put(p("src"), "source"), FMR_OK);
    }
    void TearDown() override {
        (void)nftw(
            outside_.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
        LinuxTest::TearDown();
    }
    // A fresh directory d/sub holding f, each looked up through the file
    // manager, then d swapped for the link. Answers d's path.
    std::string swap_in() {
        const std::string d = p(uniq("d"));
        EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755), FMR_OK);
        EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, (d + "/sub").c_str(), 0755), FMR_OK);
        EXPECT_EQ(tvmw::test::fm_put(d + "/sub/f", "inside"), FMR_OK);
        FM_FILE_INFO_T info{};
        EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, (d + "/sub/f").c_str(), &info), FMR_OK);
        EXPECT_EQ(rename(real(d).c_str(), (real(d) + ".moved").c_str()), 0);
        EXPECT_EQ(symlink(outside_.c_str(), real(d).c_str()), 0);
        return d;
    }
    std::string outside_;
};

TEST_F(SwappedDirTest, EveryPathCallRefusesOrStaysInside) {
    struct Case {
        const char *what;
        void (*call)(const std::string &d, const std::string &src);
    };
    static const Case cases[] = {
        {"open and read",
         [](const std::string &d, const std::string &) {
             HANDLE_T h = NULL_HANDLE;
             if (x_fm_open(NULL_HANDLE, (d + "/sub/f").c_str(), FM_OPEN_RDWR, 0, 0, &h) != FMR_OK) return;
             char buf[16] = {};
             uint32_t got = 0;
             (void)x_fm_read(h, buf, sizeof buf - 1, &got);
             EXPECT_STRNE(buf, "outside");
             (void)x_fm_close(h);
         }},
        {"write",
         [](const std::string &d, const std::string &) {
             HANDLE_T h = NULL_HANDLE;
             if (x_fm_open(NULL_HANDLE, (d + "/sub/f").c_str(), FM_OPEN_WRITE, 0, 0, &h) != FMR_OK) return;
             uint32_t done = 0;
             (void)x_fm_write(h, "evil", 4, &done);
             (void)x_fm_close(h);
         }},
        {"file info",
         [](const std::string &d, const std::string &) {
             FM_FILE_INFO_T info{};
             if (x_fm_get_info_by_name(NULL_HANDLE, (d + "/sub/x1").c_str(), &info) == FMR_OK) ADD_FAILURE();
         }},
        {"delete", [](const std::string &d,
                      const std::string &) { (void)x_fm_delete_file(NULL_HANDLE, (d + "/sub/f").c_str()); }},
        {"delete a name not yet looked up",
         [](const std::string &d, const std::string &) {
             (void)x_fm_delete_file(NULL_HANDLE, (d + "/sub/x1").c_str());
         }},
        {"create dir", [](const std::string &d,
                          const std::string &) { (void)x_fm_create_dir(NULL_HANDLE, (d + "/sub/new").c_str(), 0755); }},
        {"create file",
         [](const std::string &d, const std::string &) { (void)tvmw::test::fm_put(d + "/sub/newf", "evil"); }},
        {"rename from",
         [](const std::string &d, const std::string &src) {
             (void)x_fm_rename(NULL_HANDLE, (d + "/sub/f").c_str(), NULL_HANDLE, (src + ".renamed").c_str());
         }},
        {"rename to",
         [](const std::string &d, const std::string &src) {
             (void)x_fm_rename(NULL_HANDLE, src.c_str(), NULL_HANDLE, (d + "/sub/g").c_str());
         }},
        {"copy from",
         [](const std::string &d, const std::string &src) {
             const std::string to = src + ".copy";
             if (x_fm_copy_file(NULL_HANDLE, (d + "/sub/f").c_str(), NULL_HANDLE, to.c_str(), nullptr) == FMR_OK) {
                 EXPECT_NE(tvmw::test::fm_get(to), "outside");
             }
         }},
        {"copy to",
         [](const std::string &d, const std::string &src) {
             (void)x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, (d + "/sub/g").c_str(), nullptr);
         }},
        {"listing",
         [](const std::string &d, const std::string &) {
             HANDLE_T h = NULL_HANDLE;
             if (x_fm_open_dir(NULL_HANDLE, (d + "/sub").c_str(), &h) != FMR_OK) return;
             FM_DIR_ENTRY_T e[8];
             uint32_t n = 0;
             (void)x_fm_read_dir_entries(h, e, 8, &n);
             for (uint32_t i = 0; i < n && i < 8; ++i) EXPECT_STRNE(e[i].s_name, "x1");
             (void)x_fm_close(h);
         }},
        {"dir info",
         [](const std::string &d, const std::string &) {
             FM_DIR_INFO_T di{};
             if (x_fm_get_dir_info(NULL_HANDLE, (d + "/sub").c_str(), &di) == FMR_OK) {
                 EXPECT_EQ(di.ui4_file_num, 1u);
             }
         }},
        {"chmod", [](const std::string &d,
                     const std::string &) { (void)x_fm_chmod_by_name(NULL_HANDLE, (d + "/sub/f").c_str(), 0600); }},
        {"times",
         [](const std::string &d, const std::string &) {
             (void)x_fm_set_time_by_name(NULL_HANDLE, (d + "/sub/f").c_str(), 1000000000, 1200000000);
         }},
        {"truncate", [](const std::string &d,
                        const std::string &) { (void)x_fm_trunc_by_name(NULL_HANDLE, (d + "/sub/f").c_str(), 1); }},
    };
    namespace seam = tvmw::os::seam;
    // With the kernel's confined lookup, and by the walk of kernels without it.
    struct WalkOff {
        ~WalkOff() { seam::clear_value(seam::Value::kNoOpenat2); }
    } walk_off;
    for (const bool walk : {false, true}) {
        if (walk) seam::set_value(seam::Value::kNoOpenat2, 1);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (walk ? ", walked" : ""));
            ASSERT_EQ(tvmw::test::fm_put(p("src"), "source"), FMR_OK);
            const std::string before = tvmw::test::race::folder_text(outside_);
            const std::string d = swap_in();
            c.call(d, p("src"));
            EXPECT_EQ(tvmw::test::race::folder_text(outside_), before) << "the folder outside changed";
            EXPECT_EQ(tvmw::test::read_real(real(p("src"))), "source");
        }
    }
}

TEST_F(LinuxTest, ReadDirEndsWithEofAndCountZero) {
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("e").c_str(), 0755), FMR_OK);
    HANDLE_T d = NULL_HANDLE;
    ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, p("e").c_str(), &d), FMR_OK);
    FM_DIR_ENTRY_T e[4];
    uint32_t n = 0;
    EXPECT_EQ(x_fm_read_dir_entries(d, e, 4, &n), FMR_EOF);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(x_fm_read_dir_entries(d, e, 4, &n), FMR_EOF);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(x_fm_seek_dir(d, 1, 1), FMR_OK);
    EXPECT_EQ(x_fm_read_dir_entries(d, e, 4, &n), FMR_EOF);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(x_fm_close(d), FMR_OK);
}

// The names a listing returns, each as often as it came, read count at a
// time; every answer is 0 until the last, -13 (none may be -4).
// between() runs after each read.
template <typename F>
std::map<std::string, int> list_names(HANDLE_T d, uint32_t count, std::vector<int32_t> *answers, F between) {
    std::map<std::string, int> seen;
    std::vector<FM_DIR_ENTRY_T> e(count);
    for (;;) {
        uint32_t n = 0;
        int32_t rc = x_fm_read_dir_entries(d, e.data(), count, &n);
        answers->push_back(rc);
        for (uint32_t i = 0; i < n; ++i) ++seen[e[i].s_name];
        if (rc != FMR_OK) return seen;
        between();
    }
}

// A folder of n files <prefix><i>; answers the names a listing of it gives.
std::set<std::string> make_folder(const std::string &dir, const std::string &prefix, int n) {
    EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
    std::set<std::string> names = {".", ".."};
    for (int i = 0; i < n; ++i) {
        std::string name = prefix + std::to_string(i);
        write_real(real(dir + "/" + name), name);
        names.insert(name);
    }
    return names;
}

// An entry deleted between the directory read and its details is left out
// as if it had gone before the listing began; the entries read before it
// are returned, not skipped.
TEST_F(LinuxTest, AListingSkipsAnEntryDeletedMeanwhile) {
    std::set<std::string> all = make_folder(p("d"), "f", 11);
    HANDLE_T d = NULL_HANDLE;
    ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, p("d").c_str(), &d), FMR_OK);
    FM_DIR_ENTRY_T first{};
    uint32_t n = 0;
    ASSERT_EQ(x_fm_read_dir_entries(d, &first, 1, &n), FMR_OK);
    ASSERT_EQ(n, 1u);
    // A file not listed yet goes (the stream has read the directory ahead).
    std::string gone = std::string(first.s_name) == "f5" ? "f6" : "f5";
    ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, p("d/" + gone).c_str()), FMR_OK);
    std::vector<int32_t> answers;
    std::map<std::string, int> seen = list_names(d, 4, &answers, [] {});
    ++seen[first.s_name];
    EXPECT_EQ(answers.back(), FMR_EOF);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), FMR_OK), static_cast<long>(answers.size() - 1));
    all.erase(gone);
    for (const std::string &name : all) EXPECT_EQ(seen[name], 1) << name;
    EXPECT_EQ(seen.count(gone), 0u);
    EXPECT_EQ(seen.size(), all.size());
    EXPECT_EQ(x_fm_close(d), FMR_OK);
}

// A folder listed again and again while another thread creates and deletes
// files in it: every name present throughout comes exactly once, and no
// listing fails.
TEST_F(LinuxTest, ListingsWhileFilesComeAndGo) {
    const std::set<std::string> stay = make_folder(p("busy"), "keep", 8);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> changes{0};
    std::thread churn([&] {
        for (uint32_t i = 0; !done.load(); ++i) {
            (void)tvmw::test::fm_put(p("busy/tmp" + std::to_string(i % 16)), "x");
            (void)x_fm_delete_file(NULL_HANDLE, p("busy/tmp" + std::to_string((i + 8) % 16)).c_str());
            changes.fetch_add(1);
        }
    });
    // After the first read of a listing, the other thread changes the folder
    // at least once (or 5 s pass).
    auto let_it_change = [&](bool *first) {
        if (!*first) return;
        *first = false;
        const uint32_t from = changes.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (changes.load() == from && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    };
    auto listings = [&] {
        for (int r = 0; r < tvmw::test::loop_count(60); ++r) {
            HANDLE_T d = NULL_HANDLE;
            ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, p("busy").c_str(), &d), FMR_OK);
            std::vector<int32_t> answers;
            bool first = true;
            std::map<std::string, int> seen = list_names(d, 2, &answers, [&] { let_it_change(&first); });
            EXPECT_EQ(x_fm_close(d), FMR_OK);
            ASSERT_EQ(answers.back(), FMR_EOF) << "round " << r;
            for (const std::string &name : stay) ASSERT_EQ(seen[name], 1) << name << ", round " << r;
        }
    };
    listings();
    done.store(true);
    churn.join();
}

// A file deleted while open and then created again is a new file: the old
// handle's last close removes nothing of it. Without a new creation, the
// last close still removes the file.
TEST_F(LinuxTest, ANameCreatedAgainAfterAPendingDeleteKeepsTheNewFile) {
    struct Case {
        const char *what;
        uint32_t flags;
    } cases[] = {
        {"create and truncate", FM_OPEN_CREATE | FM_OPEN_TRUNC | FM_OPEN_WRITE},
        {"create alone: the new file starts empty", FM_OPEN_CREATE | FM_OPEN_WRITE},
        {"create exclusively: the name was deleted", FM_OPEN_CREATE | FM_OPEN_EXCLUDE | FM_OPEN_WRITE},
    };
    const std::string a = p("A");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(tvmw::test::fm_put(a, "old data, longer than the new"), FMR_OK);
        HANDLE_T old = NULL_HANDLE, h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, a.c_str(), FM_OPEN_READ, 0, 0, &old), FMR_OK);
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, a.c_str()), FMR_BUSY);
        ASSERT_EQ(x_fm_open(NULL_HANDLE, a.c_str(), c.flags, 0644, 0, &h), FMR_OK);
        uint32_t done = 0;
        EXPECT_EQ(x_fm_write(h, "new data", 8, &done), FMR_OK);
        EXPECT_EQ(x_fm_close(h), FMR_OK);
        EXPECT_EQ(x_fm_close(old), FMR_OK);
        EXPECT_EQ(tvmw::test::fm_get(a), "new data");
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, a.c_str()), FMR_OK);
    }
    // The plain pending delete: the file goes with its last handle.
    ASSERT_EQ(tvmw::test::fm_put(a, "doomed"), FMR_OK);
    HANDLE_T h1 = NULL_HANDLE, h2 = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, a.c_str(), FM_OPEN_READ, 0, 0, &h1), FMR_OK);
    ASSERT_EQ(x_fm_open(NULL_HANDLE, a.c_str(), FM_OPEN_READ, 0, 0, &h2), FMR_OK);
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, a.c_str()), FMR_BUSY);
    EXPECT_EQ(x_fm_close(h1), FMR_OK);
    struct stat st;
    EXPECT_EQ(stat(real(a).c_str(), &st), 0) << "still open";
    EXPECT_EQ(x_fm_close(h2), FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_fm_open(NULL_HANDLE, a.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_NO_ENTRY);
}

struct AsyncLog {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int32_t, uint32_t>> events;
    static void nfy(HANDLE_T, void *tag, int32_t cond, uint32_t bytes) {
        auto *log = static_cast<AsyncLog *>(tag);
        std::lock_guard<std::mutex> g(log->m);
        log->events.emplace_back(cond, bytes);
        log->cv.notify_all();
    }
    bool wait_for(size_t n) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(20), [&] { return events.size() >= n; });
    }
};

TEST_F(LinuxTest, AsyncReadAndWrite) {
    write_real(real(p("a")), "abcdef");
    HANDLE_T h = NULL_HANDLE, req = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("a").c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
    AsyncLog log;
    char buf[16] = {};
    ASSERT_EQ(x_fm_read_async(h, buf, 4, 0, AsyncLog::nfy, &log, &req), FMR_OK);
    ASSERT_TRUE(log.wait_for(1));
    EXPECT_EQ(log.events[0], std::make_pair(FM_ASYNC_COND_READ_OK, 4u));
    EXPECT_EQ(std::string(buf, 4), "abcd");
    uint64_t pos = 0;
    ASSERT_EQ(x_fm_lseek(h, 0, FM_SEEK_CUR, &pos), FMR_OK);
    EXPECT_EQ(pos, 4u);
    ASSERT_EQ(x_fm_lseek(h, 0, FM_SEEK_END, &pos), FMR_OK);
    // At the end: refused at once, never called back, request handle gone.
    EXPECT_EQ(x_fm_read_async(h, buf, 4, 0, AsyncLog::nfy, &log, &req), FMR_EOF);
    EXPECT_FALSE(x_handle_valid(req));
    ASSERT_EQ(x_fm_write_async(h, "XY", 2, 0, AsyncLog::nfy, &log, &req), FMR_OK);
    ASSERT_TRUE(log.wait_for(2));
    EXPECT_EQ(log.events[1], std::make_pair(FM_ASYNC_COND_WRITE_OK, 2u));
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    EXPECT_EQ(log.events.size(), 2u);
    EXPECT_EQ(tvmw::test::fm_get(p("a")), "abcdefXY");
}

// A file another program made longer after the open: an asynchronous read
// at the old end reads the new bytes, as a read does, rather than ending.
TEST_F(LinuxTest, AnAsyncReadPastTheLengthAtTheOpenReadsWhatWasAddedSince) {
    write_real(real(p("grows")), "abcdef");
    HANDLE_T h = NULL_HANDLE, req = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("grows").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    write_real(real(p("grows")), "abcdefGHIJ");  // the same file, longer
    uint64_t pos = 0;
    ASSERT_EQ(x_fm_lseek(h, 6, FM_SEEK_BGN, &pos), FMR_OK);
    AsyncLog log;
    char buf[8] = {};
    ASSERT_EQ(x_fm_read_async(h, buf, 4, 0, AsyncLog::nfy, &log, &req), FMR_OK);
    ASSERT_TRUE(log.wait_for(1));
    EXPECT_EQ(log.events[0], std::make_pair(FM_ASYNC_COND_READ_OK, 4u));
    EXPECT_EQ(std::string(buf, 4), "GHIJ");
    EXPECT_EQ(x_fm_close(h), FMR_OK);
}

TEST_F(LinuxTest, CloseWaitsForRunningTransfers) {
    // Many transfers in flight when the handle closes: each completes (or is
    // cancelled) and reports before the descriptor goes.
    std::string big(1 << 20, 'z');
    write_real(real(p("big")), big);
    for (int round = 0; round < 5; ++round) {
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, p("big").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
        AsyncLog log;
        std::vector<std::vector<char>> bufs(16, std::vector<char>(65536));
        size_t started = 0;
        for (auto &b : bufs) {
            HANDLE_T req = NULL_HANDLE;
            if (x_fm_read_async(h, b.data(), 65536, 0, AsyncLog::nfy, &log, &req) == FMR_OK) ++started;
        }
        EXPECT_EQ(x_fm_close(h), FMR_OK);
        {
            std::lock_guard<std::mutex> g(log.m);
            EXPECT_EQ(log.events.size(), started);  // all reported before the close returned
            for (auto &ev : log.events) {
                EXPECT_TRUE(ev.first == FM_ASYNC_COND_READ_OK || ev.first == FM_ASYNC_COND_ABORT) << ev.first;
            }
        }
    }
}

TEST_F(LinuxTest, UnmountFreesHandlesAndClosesDescriptorsOnce) {
    HANDLE_T h = NULL_HANDLE, l = NULL_HANDLE;
    ASSERT_EQ(tvmw::test::fm_put(p("open"), "data"), FMR_OK);
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("open").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    char buf[4];
    uint32_t got = 0;
    ASSERT_EQ(x_fm_read(h, buf, 2, &got), FMR_OK);
    ASSERT_EQ(x_fm_set_dir_path(NULL_HANDLE, mp_.c_str(), &l), FMR_OK);
    tvmw::platform::storage_mount_calls_clear();
    // A descriptor number freed by the unmount may be reused by anyone:
    // nothing may close it a second time.
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_OK);
    int probe = open(real("/").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(x_fm_read(h, buf, 2, &got), FMR_HANDLE);
    EXPECT_EQ(x_fm_close(h), FMR_HANDLE);
    EXPECT_EQ(x_fm_close(l), FMR_HANDLE);
    EXPECT_EQ(fcntl(probe, F_GETFD), 0);
    close(probe);
    auto calls = tvmw::platform::storage_mount_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "umount2");
    EXPECT_EQ(calls[0].target, real(mp_));
}

// When the unmount asks the system to unmount, nothing of the library is
// open on the volume: the volume's root folder held by a handle (opened, or
// listed), a folder below it and a file. Held, the system would find the
// volume busy, and the set's unmount would wait and then only detach it.
int g_open_at_umount = -1;
std::string g_umount_target;

int descriptors_under(const std::string &dir) {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (const dirent *e = readdir(d)) {
        char link[4096];
        const ssize_t len = readlinkat(dirfd(d), e->d_name, link, sizeof link);
        if (len <= 0 || len == static_cast<ssize_t>(sizeof link)) continue;
        const std::string t(link, static_cast<size_t>(len));
        if (t == dir || t.compare(0, dir.size() + 1, dir + "/") == 0) ++n;
    }
    (void)closedir(d);  // read only
    return n;
}

int counting_umount2(const char *target, int) {
    if (g_umount_target == target) g_open_at_umount = descriptors_under(g_umount_target);
    return 0;
}

TEST_F(LinuxTest, NothingOfTheLibraryIsOpenOnAVolumeWhenTheSystemUnmountsIt) {
    struct Case {
        const char *what;
        const char *folder;  // held by a handle ("" the root)
        bool list, file;
    };
    const Case cases[] = {
        {"root folder opened", "", false, false},
        {"root folder listed", "", true, false},
        {"folder below, and a file", "d", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string vol = tvmw::test::attach_volume(uniq("held"));
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (vol + "/d").c_str(), 0755), FMR_OK);
        ASSERT_EQ(tvmw::test::fm_put(vol + "/d/f", "data"), FMR_OK);
        HANDLE_T hd = NULL_HANDLE, hf = NULL_HANDLE;
        const std::string folder = *c.folder != '\0' ? vol + "/" + c.folder : vol;
        ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, folder.c_str(), &hd), FMR_OK);
        if (c.list) {
            FM_DIR_ENTRY_T items[4]{};
            uint32_t got = 0;
            const int32_t rc = x_fm_read_dir_entries(hd, items, 4, &got);
            EXPECT_TRUE(rc == FMR_OK || rc == FMR_EOF) << rc;
        }
        if (c.file) {
            ASSERT_EQ(x_fm_open(NULL_HANDLE, (vol + "/d/f").c_str(), FM_OPEN_READ, 0, 0, &hf), FMR_OK);
        }
        g_umount_target = real(vol);
        g_open_at_umount = -1;
        const tvmw::platform::StoragePlatform saved = tvmw::platform::storage_platform();
        tvmw::platform::StoragePlatform counting = saved;
        counting.umount2 = counting_umount2;
        tvmw::platform::storage_platform_set(counting);
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, vol.c_str()), FMR_OK);
        tvmw::platform::storage_platform_set(saved);
        EXPECT_EQ(g_open_at_umount, 0) << "descriptors open on the volume";
        EXPECT_EQ(x_fm_close(hd), FMR_HANDLE);
        if (hf != NULL_HANDLE) {
            EXPECT_EQ(x_fm_close(hf), FMR_HANDLE);
        }
        EXPECT_EQ(descriptors_under(real(vol)), 0);
        tvmw::test::detach_volume(vol);
    }
}

// A client that closes its handle, or unmounts the volume, from the
// callback of a transfer on it: the close and the unmount leave out the
// transfer being reported (it is done) rather than wait for it for ever.
TEST_F(LinuxTest, ACallbackOfATransferClosesOrUnmountsWithoutWaitingForIt) {
    struct Case {
        const char *what;
        bool unmount;
    };
    for (const Case &c : {Case{"close", false}, Case{"unmount", true}}) {
        SCOPED_TRACE(c.what);
        write_real(real(p("a")), "abcdef");
        struct Ctx {
            HANDLE_T h = NULL_HANDLE;
            std::string mp;
            bool unmount = false;
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            int32_t rc = 1;
        } ctx;
        ctx.mp = mp_;
        ctx.unmount = c.unmount;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, p("a").c_str(), FM_OPEN_READ, 0, 0, &ctx.h), FMR_OK);
        static char buf[4];
        HANDLE_T req = NULL_HANDLE;
        auto nfy = [](HANDLE_T, void *tag, int32_t, uint32_t) {
            auto *x = static_cast<Ctx *>(tag);
            int32_t rc = x->unmount ? x_fm_umount(NULL_HANDLE, x->mp.c_str()) : x_fm_close(x->h);
            std::lock_guard<std::mutex> g(x->m);
            x->rc = rc;
            x->done = true;
            x->cv.notify_all();
        };
        ASSERT_EQ(x_fm_read_async(ctx.h, buf, sizeof buf, 0, nfy, &ctx, &req), FMR_OK);
        std::unique_lock<std::mutex> g(ctx.m);
        ASSERT_TRUE(ctx.cv.wait_for(g, std::chrono::seconds(20), [&] { return ctx.done; })) << "the callback hangs";
        EXPECT_EQ(ctx.rc, FMR_OK);
        EXPECT_EQ(x_fm_close(ctx.h), FMR_HANDLE);  // closed, or freed by the unmount
        if (c.unmount) {
            const std::string dev = "/dev/usbdev_" + mp_.substr(5);
            ASSERT_EQ(x_fm_attach_file_system(NULL_HANDLE, dev.c_str(), NULL_HANDLE, mp_.c_str()), FMR_OK);
        }
        EXPECT_EQ(tvmw::test::fm_get(p("a")), "abcdef");
    }
}

// An unmount asked from a callback that a call on the volume makes while it
// holds entries of it (a copy asking whether to replace its target) would
// wait for that very call: it answers busy, and the copy completes.
TEST_F(LinuxTest, AnUnmountFromACallbackOfACallHoldingTheVolumeIsBusy) {
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("sub").c_str(), 0755), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(p("sub/src"), "new bytes"), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(p("sub/dst"), "old"), FMR_OK);
    static std::string s_mp;
    static int32_t s_rc;
    s_mp = mp_;
    s_rc = 1;
    auto nfy = [](HANDLE_T, void *, int32_t cond, void *data) {
        if (cond != FM_COPY_COND_EXIST) return;
        s_rc = x_fm_umount(NULL_HANDLE, s_mp.c_str());
        static_cast<FM_COPY_EXIST_T *>(data)->ui1_answer = 1;
    };
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, p("sub/src").c_str(), NULL_HANDLE, p("sub/dst").c_str(), nfy), FMR_OK);
    EXPECT_EQ(s_rc, FMR_BUSY);
    EXPECT_EQ(tvmw::test::fm_get(p("sub/dst")), "new bytes");
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_OK);  // once the copy is done
    const std::string dev = "/dev/usbdev_" + mp_.substr(5);
    ASSERT_EQ(x_fm_attach_file_system(NULL_HANDLE, dev.c_str(), NULL_HANDLE, mp_.c_str()), FMR_OK);
    EXPECT_EQ(tvmw::test::fm_get(p("sub/dst")), "new bytes");
}

// A volume mounted inside this one by a mount that held its mount point
// when the unmount began: the unmount answers -3 as for any volume mounted
// inside, and both stay usable (none is left mounted on a forgotten point).
TEST_F(LinuxTest, AVolumeMountedInsideDuringTheUnmountKeepsItMounted) {
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("in").c_str(), 0755), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(p("kept"), "data"), FMR_OK);
    const std::string inner = uniq("usbdev_in");
    ASSERT_EQ(tvmw::test::make_dev(inner), FMR_OK);
    // The mount of the inner volume waits inside the system call, its
    // mount point locked, until the unmount has begun.
    static std::mutex s_m;
    static std::condition_variable s_cv;
    static bool s_entered, s_go;
    s_entered = s_go = false;
    const tvmw::platform::StoragePlatform saved = tvmw::platform::storage_platform();
    tvmw::platform::StoragePlatform plat = saved;
    plat.mount = [](const char *, const char *, const char *, unsigned long, const void *) {
        std::unique_lock<std::mutex> g(s_m);
        s_entered = true;
        s_cv.notify_all();
        (void)s_cv.wait_for(g, std::chrono::seconds(20), [] { return s_go; });
        return 0;
    };
    tvmw::platform::storage_platform_set(plat);
    HANDLE_T label = NULL_HANDLE;
    ASSERT_EQ(x_fm_set_dir_path(NULL_HANDLE, mp_.c_str(), &label), FMR_OK);
    int32_t mount_rc = 1, umount_rc = 1;
    std::thread mounter(
        [&] { mount_rc = x_fm_mount(NULL_HANDLE, ("/dev/" + inner).c_str(), NULL_HANDLE, p("in").c_str()); });
    {
        std::unique_lock<std::mutex> g(s_m);
        ASSERT_TRUE(s_cv.wait_for(g, std::chrono::seconds(20), [] { return s_entered; }));
    }
    std::thread unmounter([&] { umount_rc = x_fm_umount(NULL_HANDLE, mp_.c_str()); });
    // Begun: the volume's paths answer -6 from then on (asked through a
    // label on its root: its mount point is the unmount's meanwhile).
    FM_FILE_INFO_T fi{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (x_fm_get_info_by_name(label, "kept", &fi) == FMR_OK && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> g(s_m);
        s_go = true;
        s_cv.notify_all();
    }
    mounter.join();
    unmounter.join();
    tvmw::platform::storage_platform_set(saved);
    EXPECT_EQ(mount_rc, FMR_OK);
    EXPECT_EQ(umount_rc, FMR_INVAL);
    EXPECT_EQ(tvmw::test::fm_get(p("kept")), "data");
    EXPECT_EQ(x_fm_close(label), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(p("in/inner"), "inner"), FMR_OK);
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, p("in").c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, ("/dev/" + inner).c_str(), FM_MODE_TYPE_CHR), FMR_OK);
}

// A label made on the volume while it is being unmounted joins the
// volume's handles before the unmount frees them, and goes with them (on
// the volume's root and on a folder in it).
TEST_F(LinuxTest, ALabelMadeDuringAnUnmountGoesWithTheVolume) {
    namespace seam = tvmw::os::seam;
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("sub").c_str(), 0755), FMR_OK);
    static std::string s_mp;
    static std::mutex s_m;
    static std::condition_variable s_cv;
    static bool s_done;
    static int32_t s_rc;
    static std::thread s_unmounter;
    s_mp = mp_;
    const std::string dev = "/dev/usbdev_" + mp_.substr(5);
    for (const std::string &dir : {mp_, p("sub")}) {
        SCOPED_TRACE(dir);
        s_done = false;
        s_rc = 1;
        // Where the label has its directory: an unmount is asked, and given
        // the time to end unless it waits for the label.
        seam::set_hook(seam::Hook::kLabelJoin, [] {
            s_unmounter = std::thread([] {
                int32_t rc = x_fm_umount(NULL_HANDLE, s_mp.c_str());
                std::lock_guard<std::mutex> g(s_m);
                s_rc = rc;
                s_done = true;
                s_cv.notify_all();
            });
            std::unique_lock<std::mutex> g(s_m);
            (void)s_cv.wait_for(g, std::chrono::milliseconds(100), [] { return s_done; });
        });
        HANDLE_T l = NULL_HANDLE;
        EXPECT_EQ(x_fm_set_dir_path(NULL_HANDLE, dir.c_str(), &l), FMR_OK);
        seam::set_hook(seam::Hook::kLabelJoin, nullptr);
        if (s_unmounter.joinable()) s_unmounter.join();
        EXPECT_EQ(s_rc, FMR_OK);
        EXPECT_EQ(x_fm_close(l), FMR_HANDLE);  // freed with the volume's handles
        ASSERT_EQ(x_fm_attach_file_system(NULL_HANDLE, dev.c_str(), NULL_HANDLE, mp_.c_str()), FMR_OK);
    }
}

// A close of the variable an open is writing into, made while the open
// has its handle and the object is not yet whole (as a transfer's callback
// of another thread may): the value names nothing yet, the close answers
// -2 and the open ends whole. The variable holds nothing, or a closed
// file's value that the open takes again (a host whose handle library
// hands a freed value out again at once); for a file and for a label. A
// free from outside (x_handle_free) of that value is refused the same way:
// the handle stays.
TEST_F(LinuxTest, ACloseOfTheVariableAnOpenWritesIntoFindsNothingOpening) {
    namespace seam = tvmw::os::seam;
    write_real(real(p("opened")), "0123456789");
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("dir").c_str(), 0755), FMR_OK);
    static HANDLE_T s_var;
    static int32_t s_close_rc;
    static int s_calls;
    static bool s_free;
    auto hook = [] {
        ++s_calls;
        s_close_rc = s_free ? x_handle_free(s_var) : x_fm_close(s_var);
    };
    const struct {
        const char *name;
        bool label, reuse;
        bool free;  // x_handle_free instead of the close: the handle stays
    } rows[] = {{"file, rotating values", false, false, false},
                {"file, value taken at once", false, true, false},
                {"file, value taken at once, freed from outside", false, true, true},
                {"label, rotating values", true, false, false},
                {"label, value taken at once", true, true, false},
                {"label, value taken at once, freed from outside", true, true, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        s_free = row.free;
        handle_lib_set_reuse_at_once(row.reuse ? 1 : 0);
        s_var = NULL_HANDLE;
        s_calls = 0;
        s_close_rc = 1;
        HANDLE_T stale = NULL_HANDLE;
        if (row.reuse) {
            // A closed one of the same kind: its value is the one the open takes.
            ASSERT_EQ(row.label ? x_fm_set_dir_path(NULL_HANDLE, p("dir").c_str(), &stale)
                                : x_fm_open(NULL_HANDLE, p("opened").c_str(), FM_OPEN_READ, 0, 0, &stale),
                      FMR_OK);
            ASSERT_EQ(x_fm_close(stale), FMR_OK);
            s_var = stale;
        }
        const seam::Hook at = row.label ? seam::Hook::kLabelJoin : seam::Hook::kFileJoin;
        seam::set_hook(at, hook);
        const int32_t rc = row.label ? x_fm_set_dir_path(NULL_HANDLE, p("dir").c_str(), &s_var)
                                     : x_fm_open(NULL_HANDLE, p("opened").c_str(), FM_OPEN_READ, 0, 0, &s_var);
        seam::set_hook(at, nullptr);
        tvmw::test::back_to_the_runs_handle_mode();
        EXPECT_EQ(s_calls, 1);
        EXPECT_EQ(rc, FMR_OK);
        if (row.free) {
            EXPECT_EQ(s_close_rc, HR_FREE_NOT_ALLOWED) << "the free found the object being opened";
        } else {
            EXPECT_EQ(s_close_rc, FMR_HANDLE) << "the close found the object being opened";
        }
        if (row.reuse) {
            EXPECT_EQ(s_var, stale) << "the value was handed out again";
        }
        if (!row.label) {
            char buf[4] = {};
            uint32_t got = 0;
            EXPECT_EQ(x_fm_read(s_var, buf, 4, &got), FMR_OK);
            EXPECT_EQ(std::string(buf, got), "0123");
        }
        EXPECT_EQ(x_fm_close(s_var), FMR_OK);
    }
}

// Handles opened and closed in turn, files through a folder's label: each
// call answers for its own handle's file, whether the handle library hands
// closed values out again at once or not, and with two threads doing it
// crossed (each on the other's folder every other turn). A value closed
// and not taken again answers FMR_HANDLE.
TEST_F(LinuxTest, HandlesOpenedAndClosedInTurnEachAnswerForTheirOwnFile) {
    for (const char *d : {"da", "db"}) {
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p(d).c_str(), 0755), FMR_OK);
        write_real(real(p(std::string(d) + "/f")), std::string("file of ") + d);
    }
    // Its faults (each call that answered wrong), or kHung.
    auto turns = [this](int who, bool alone) -> int32_t {
        int32_t faults = 0;
        for (int i = 0; i < tvmw::test::loop_count(200); ++i) {
            const std::string d = (i + who) % 2 == 0 ? "da" : "db";
            HANDLE_T l = NULL_HANDLE, h = NULL_HANDLE;
            if (x_fm_set_dir_path(NULL_HANDLE, p(d).c_str(), &l) != FMR_OK) return ++faults;
            if (x_fm_open(l, "f", FM_OPEN_READ, 0, 0, &h) != FMR_OK) {
                (void)x_fm_close(l);
                return ++faults;
            }
            char buf[16] = {};
            uint32_t got = 0;
            faults += x_fm_read(h, buf, sizeof buf, &got) != FMR_OK || std::string(buf, got) != "file of " + d;
            faults += x_fm_close(h) != FMR_OK;
            faults += x_fm_close(l) != FMR_OK;
            // Alone, nothing took the values again since.
            if (alone) faults += x_fm_read(h, buf, 1, &got) != FMR_HANDLE || x_fm_close(l) != FMR_HANDLE;
        }
        return faults;
    };
    const struct {
        const char *name;
        bool reuse;
        bool crossed;
    } rows[] = {{"one thread, rotating values", false, false},
                {"one thread, values taken at once", true, false},
                {"two threads crossed, rotating values", false, true},
                {"two threads crossed, values taken at once", true, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        tvmw::test::HandleMode mode(row.reuse);
        auto run = [&turns, &row](int who) -> int32_t {
            return tvmw::test::fm_bounded::bounded([&turns, &row, who] { return turns(who, !row.crossed); });
        };
        if (!row.crossed) {
            EXPECT_EQ(run(0), 0);
            continue;
        }
        std::future<int32_t> other = std::async(std::launch::async, run, 1);
        EXPECT_EQ(run(0), 0);
        EXPECT_EQ(other.get(), 0);
    }
}

// A host that deletes a semaphore value it once had (a stale delete of its
// own, the file manager having taken the value since) may delete a handle's
// lock, open or kept from a closed handle for the next opens, and make its
// own semaphore on the value. No handle of the file manager takes the
// host's semaphore for its lock: the next open's calls answer at once with
// the host holding its semaphore, and the host's semaphore stays as the
// host left it.
TEST_F(LinuxTest, ALockAHostDeletedIsNoHandlesLockOnceItsValueIsTheHosts) {
    write_real(real(p("f")), "data");
    for (const bool while_open : {false, true}) {
        SCOPED_TRACE(while_open ? "deleted while its handle is open" : "deleted while kept from a closed handle");
        tvmw::test::HandleMode mode(true);
        // Opens until one makes its lock anew, on the value the host let go
        // just before.
        std::vector<HANDLE_T> held;
        HANDLE_T seen = NULL_HANDLE, h_seen = NULL_HANDLE;
        for (int i = 0; i < 64 && h_seen == NULL_HANDLE; ++i) {
            HANDLE_T s = NULL_HANDLE, h = NULL_HANDLE;
            ASSERT_EQ(x_sema_create(&s, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK), OSR_OK);
            ASSERT_EQ(x_sema_delete(s), OSR_OK);
            ASSERT_EQ(x_fm_open(NULL_HANDLE, p("f").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
            HANDLE_TYPE_T type = 0;
            if (x_handle_get_type(s, &type) == HR_OK && type == HT_OS_MUTEX) {
                seen = s;
                h_seen = h;
            } else {
                held.push_back(h);
            }
        }
        ASSERT_NE(h_seen, NULL_HANDLE) << "no open made its lock on the value let go just before";
        if (!while_open) {
            ASSERT_EQ(x_fm_close(h_seen), FMR_OK);  // its lock is kept, the next to go out
        }
        (void)x_sema_delete(seen);  // the host's stale delete
        HANDLE_T mine = NULL_HANDLE;
        ASSERT_EQ(x_sema_create(&mine, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK), OSR_OK);
        ASSERT_EQ(mine, seen) << "values taken at once";
        if (while_open) {
            ASSERT_EQ(x_fm_close(h_seen), FMR_OK);
        }
        ASSERT_EQ(x_sema_lock(mine, X_SEMA_OPTION_NOWAIT), OSR_OK);  // the host holds its semaphore
        const std::string path = p("f");
        const int32_t rc = tvmw::test::fm_bounded::bounded([path] {
            HANDLE_T h = NULL_HANDLE;
            int32_t r = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h);
            if (r != FMR_OK) return r;
            char buf[8] = {};
            uint32_t got = 0;
            r = x_fm_read(h, buf, sizeof buf, &got);
            const int32_t c = x_fm_close(h);
            return r != FMR_OK ? r : got != 4 ? FMR_CORE : c;
        });
        EXPECT_EQ(rc, FMR_OK);
        EXPECT_EQ(x_sema_lock(mine, X_SEMA_OPTION_NOWAIT), OSR_WOULD_BLOCK) << "the host's semaphore stays taken";
        EXPECT_EQ(x_sema_unlock(mine), OSR_OK);  // lets a call that took it go
        if (rc == tvmw::test::fm_bounded::kHung) return;
        EXPECT_EQ(x_sema_delete(mine), OSR_OK);
        for (HANDLE_T h : held) EXPECT_EQ(x_fm_close(h), FMR_OK);
    }
}

// An unmount the system refuses leaves the volume mounted and working: the
// mount point's descriptor it let go of is opened again, and the calls find
// the volume's files anew.
TEST_F(LinuxTest, AnUnmountTheSystemRefusesKeepsTheVolumeWorking) {
    ASSERT_EQ(tvmw::test::fm_put(p("kept"), "data"), FMR_OK);
    tvmw::platform::storage_mount_script({EPERM});
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_CORE);
    tvmw::platform::storage_mount_script({});
    int32_t rc = FMR_CORE;
    EXPECT_EQ(tvmw::test::fm_get(p("kept"), &rc), "data");
    EXPECT_EQ(rc, FMR_OK);
    EXPECT_EQ(tvmw::test::fm_put(p("made after"), "more"), FMR_OK);
    EXPECT_EQ(tvmw::test::read_real(real(p("made after"))), "more");
}

TEST_F(LinuxTest, DeepPathsAreRefusedNotCut) {
    // Beyond 64 components a real path would name another file.
    std::string path = mp_;
    int32_t rc = FMR_OK;
    int depth = 0;
    while (rc == FMR_OK && depth < 80) {
        path += "/d";
        rc = x_fm_create_dir(NULL_HANDLE, path.c_str(), 0755);
        if (rc == FMR_OK) ++depth;
    }
    EXPECT_EQ(rc, FMR_NAME_TOO_LONG);
    EXPECT_EQ(depth, 64 - 2);  // "mnt" and the volume's name come first
    for (; depth > 0; --depth) {
        path.resize(path.size() - 2);
        EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, path.c_str()), FMR_OK);
    }
}

TEST(LinuxPrefix, DevicePathsLongerThan31AreRefusedNotCut) {
    std::string vol = uniq("v") + std::string(30, 'x');
    std::string mp = tvmw::test::attach_volume(vol);
    char buf[16];
    uint32_t size = sizeof buf;
    EXPECT_EQ(x_fm_get_volume_label(NULL_HANDLE, mp.c_str(), buf, &size), FMR_NAME_TOO_LONG);
    tvmw::test::detach_volume(mp);
}

TEST(LinuxPrefix, MountedPathsMatchWholeComponents) {
    // Descriptors on sda10 belong to sda10, not to sda1.
    std::string base = uniq("sda");
    std::string v1 = tvmw::test::attach_volume(base + "1");
    std::string v10 = tvmw::test::attach_volume(base + "10");
    ASSERT_EQ(tvmw::test::fm_put(v10 + "/f", "ten"), FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, (v10 + "/f").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    char buf[3];
    uint32_t got = 0;
    ASSERT_EQ(x_fm_read(h, buf, 1, &got), FMR_OK);
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, v1.c_str()), FMR_OK);
    EXPECT_EQ(x_fm_read(h, buf, 2, &got), FMR_OK);
    EXPECT_EQ(std::string(buf, got), "en");
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    tvmw::test::detach_volume(v1);
    tvmw::test::detach_volume(v10);
}

// A volume unmounted and attached again, over and over, while threads make
// every call that takes a path on it (and the calls on the handles they
// open), with and without openat2: every call answers 0 or a code of the
// file manager, no directory descriptor the back end hands the kernel is
// closed or lies outside the volume, and the folder outside the storage
// root that holds the volume's names keeps every byte.
TEST_F(LinuxTest, CallsRacingUnmountsStayInsideTheirVolume) {
    namespace race = tvmw::test::race;
    namespace seam = tvmw::os::seam;
    constexpr int kWorkers = 4;
    race::Outside out;
    ASSERT_FALSE(out.dir().empty());
    race::fill_outside(out.dir(), kWorkers);
    race::fill_volume(mp_, kWorkers);
    const std::string before = race::folder_text(out.dir());
    const std::string dev = "/dev/usbdev_" + mp_.substr(5);
    struct WalkOff {
        ~WalkOff() { seam::clear_value(seam::Value::kNoOpenat2); }
    } walk_off;
    for (const bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "walked" : "openat2 where the kernel has it");
        if (walk) seam::set_value(seam::Value::kNoOpenat2, 1);
        race::DirfdWatch watch(real(mp_));
        race::Outcome o;
        const int cycles = tvmw::test::loop_count(100);
        std::string cycle_fail;
        race::run(
            mp_, kWorkers, out,
            [&](int i) {
                if (i >= cycles) return false;
                int32_t u = x_fm_umount(NULL_HANDLE, mp_.c_str());
                std::this_thread::yield();
                int32_t a = x_fm_attach_file_system(NULL_HANDLE, dev.c_str(), NULL_HANDLE, mp_.c_str());
                if ((u != FMR_OK || a != FMR_OK) && cycle_fail.empty()) {
                    cycle_fail = "cycle " + std::to_string(i) + ": unmount " + std::to_string(u) + ", attach " +
                                 std::to_string(a);
                }
                return a == FMR_OK;
            },
            &o);
        race::expect_stayed_inside(o, cycle_fail, out.dir(), before);
    }
}

// A folder renamed, by the library or by another program (the look-up that
// meets it under its new name moves the held folder there), while other
// threads open files below it through a label on a folder further down:
// the path of every open is built from the folder's name as one whole,
// never from a buffer the rename is writing or has just freed. Each new
// name is longer than the last, so the folder's name is written into a new
// buffer every time.
TEST_F(LinuxTest, FilesOpenBelowAFolderAnotherThreadRenames) {
    namespace fb = tvmw::test::fm_bounded;
    constexpr int kReaders = 3;
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("D").c_str(), 0755), FMR_OK);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("D/sub").c_str(), 0755), FMR_OK);
    for (int i = 0; i < kReaders; ++i) write_real(real(p("D/sub/f" + std::to_string(i))), std::to_string(i));
    for (const bool other_program : {false, true}) {
        SCOPED_TRACE(other_program ? "another program renames, a look-up follows" : "the library renames");
        HANDLE_T top = NULL_HANDLE, sub = NULL_HANDLE;
        ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, p("D").c_str(), &top), FMR_OK);  // held: a look-up moves it
        ASSERT_EQ(x_fm_set_dir_path(NULL_HANDLE, p("D/sub").c_str(), &sub), FMR_OK);
        std::atomic<bool> done{false};
        std::atomic<int> bad{0}, opened{0};
        std::atomic<int32_t> last_bad{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < kReaders; ++i) {
            readers.emplace_back([&, i] {
                const std::string name = "f" + std::to_string(i);
                int mine = 0;  // each opens its file at least once, the renames over or not
                std::chrono::steady_clock::time_point still_since{};
                while (!done.load() || mine == 0) {
                    if (done.load() && mine == 0) {
                        // The tree is still: its file opens, or never will.
                        const auto now = std::chrono::steady_clock::now();
                        if (still_since == std::chrono::steady_clock::time_point{}) still_since = now;
                        if (now - still_since > fb::kLimit) {
                            ++bad;
                            last_bad = FMR_NO_ENTRY;
                            return;
                        }
                    }
                    HANDLE_T h = NULL_HANDLE;
                    char c = 0;
                    uint32_t got = 0;
                    // Between the volume's rename and the cache's (or the
                    // look-up that follows another program's) the path is
                    // the old one: no entry, then.
                    const int32_t rc = x_fm_open(sub, name.c_str(), FM_OPEN_READ, 0, 0, &h);
                    if (rc != FMR_OK) {
                        if (rc != FMR_NO_ENTRY) {
                            ++bad;
                            last_bad = rc;
                            if (done.load()) return;  // the tree is still: this answer stays
                        }
                        continue;
                    }
                    ++opened;
                    ++mine;
                    if (x_fm_read(h, &c, 1, &got) != FMR_OK || got != 1 || c != '0' + i) ++bad;
                    if (x_fm_close(h) != FMR_OK) ++bad;
                }
            });
        }
        std::string now = "D";
        const int rounds = tvmw::test::loop_count(150);
        int32_t rc = fb::bounded([&] {
            for (int r = 0; r < rounds; ++r) {
                const std::string next = "D" + std::string(static_cast<size_t>(r % 60) + 1, 'x') + std::to_string(r);
                if (other_program) {
                    if (::rename(real(p(now)).c_str(), real(p(next)).c_str()) != 0) return -1000 - errno;
                    FM_FILE_INFO_T info{};
                    if (int32_t g = x_fm_get_info_by_name(NULL_HANDLE, p(next).c_str(), &info); g != FMR_OK) return g;
                } else if (int32_t m = x_fm_rename(NULL_HANDLE, p(now).c_str(), NULL_HANDLE, p(next).c_str());
                           m != FMR_OK) {
                    return m;
                }
                now = next;
            }
            return 0;
        });
        done = true;
        for (std::thread &t : readers) t.join();
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(bad.load(), 0) << "last answer " << last_bad.load();
        EXPECT_GT(opened.load(), 0);
        EXPECT_EQ(x_fm_close(sub), FMR_OK);
        EXPECT_EQ(x_fm_close(top), FMR_OK);
        if (rc == fb::kHung) return;  // the renamer still runs: nothing more is safe to do
        if (now != "D") {
            ASSERT_EQ(::rename(real(p(now)).c_str(), real(p("D")).c_str()), 0);
        }
        FM_FILE_INFO_T info{};
        ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, p("D/sub/f0").c_str(), &info), FMR_OK);
    }
}

}  // namespace
