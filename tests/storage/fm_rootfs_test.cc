// Root file system: its limits, files, directories and their mirrors, and
// the start-up state.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "storage/fm_env.h"

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::real;
using tvmw::test::uniq;

// Start-up leaves "/" and "/mnt" as directories of the root file system, whose sizes set the
// limits that the later tests run into.
TEST(RootfsInit, StartUpState) {
    EXPECT_EQ(fm_init(), FMR_OK);  // a second call changes nothing
    FM_FILE_INFO_T info{};
    ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, "/", &info), FMR_OK);
    EXPECT_EQ(info.ui4_mode, FM_MODE_TYPE_DIR | 0755u);
    ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, "/mnt", &info), FMR_OK);
    EXPECT_EQ(info.ui4_mode & FM_MODE_TYPE_MASK, FM_MODE_TYPE_DIR);
    FM_FS_INFO_T fs{};
    ASSERT_EQ(x_fm_get_fs_info(NULL_HANDLE, "/mnt", &fs), FMR_OK);
    EXPECT_EQ(fs.ui4_fs_type, FM_TYPE_ROOTFS);
    EXPECT_EQ(fs.ui8_blk_size, 32u);
    // 640 blocks of 32 bytes make 20480 bytes, the figure behind the seek, growth and entry limits
    // tested below.
    EXPECT_EQ(fs.ui8_total_blk, 640u);
    EXPECT_EQ(fs.ui2_max_name_len, 63u);
    static FM_FS_REG_T dup{"dup", FM_FS_TYPE_LINUX, 0, nullptr, nullptr, nullptr};
    // The name "dup" is new, so the clash is over the type: FM_FS_TYPE_LINUX is already registered
    // by the time this test runs.
    EXPECT_EQ(fm_reg_fs(&dup), FMR_EXIST);
    EXPECT_EQ(fm_reg_fs(nullptr), FMR_OK);
}

// Gives each test a directory of its own with a unique name, because the root file system and its
// budget outlive a single test. What a test leaves behind would count against the next one.
class RootfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = "/" + uniq("r");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir_.c_str(), 0755), FMR_OK);
    }
    void TearDown() override {
        // Files go first, since a directory that still has entries is refused with
        // FMR_DIR_NOT_EMPTY. Subdirectories and entries outside dir_ are not tracked here, so the
        // tests that make them delete them.
        for (const std::string &p : made_) (void)x_fm_delete_file(NULL_HANDLE, p.c_str());  // best effort
        (void)x_fm_delete_dir(NULL_HANDLE, dir_.c_str());
    }
    // Builds the path and notes it for TearDown without creating anything. A path whose creation
    // is meant to fail is noted too, which is one reason the delete's answer is ignored.
    std::string file(const char *name) {
        std::string p = dir_ + "/" + name;
        made_.push_back(p);
        return p;
    }
    std::string dir_;
    std::vector<std::string> made_;
};

TEST_F(RootfsTest, NameLengthLimit) {
    std::string n63(63, 'n'), n64(64, 'n');
    EXPECT_EQ(tvmw::test::fm_put(file(n63.c_str()), "x"), FMR_OK);
    EXPECT_EQ(tvmw::test::fm_put(file(n64.c_str()), "x"), FMR_NAME_TOO_LONG);
    // The 63-character file exists from the first put, so the refusal can only come from the
    // 64-character target.
    EXPECT_EQ(x_fm_rename(NULL_HANDLE, (dir_ + "/" + n63).c_str(), NULL_HANDLE, (dir_ + "/" + n64).c_str()),
              FMR_NAME_TOO_LONG);
}

TEST_F(RootfsTest, WriteAndSeekLimits) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, file("f").c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &h), FMR_OK);
    uint64_t pos = 0;
    // The position may stand exactly at the capacity, 20480, but not one past it. Seeking there
    // charges nothing; the one-byte write that follows would need a 20481-byte file and finds no
    // space.
    EXPECT_EQ(x_fm_lseek(h, 20480, FM_SEEK_BGN, &pos), FMR_OK);
    EXPECT_EQ(pos, 20480u);
    uint32_t done = 0;
    EXPECT_EQ(x_fm_write(h, "x", 1, &done), FMR_NO_SPACE);
    EXPECT_EQ(x_fm_lseek(h, 20481, FM_SEEK_BGN, &pos), FMR_INVALID_SEEK);
    // A negative offset from the beginning is clamped to 0, unlike one from the current position.
    EXPECT_EQ(x_fm_lseek(h, -5, FM_SEEK_BGN, &pos), FMR_OK);
    EXPECT_EQ(pos, 0u);
    // Before the start from the current position is refused, not wrapped.
    EXPECT_EQ(x_fm_lseek(h, -1, FM_SEEK_CUR, &pos), FMR_INVALID_SEEK);
    // The refused seek left the position at 0, so "hello" fills bytes 0 to 4 and leaves it at 5.
    // Going back 2 gives 3, and the read returns the last two letters, "lo".
    EXPECT_EQ(x_fm_write(h, "hello", 5, &done), FMR_OK);
    EXPECT_EQ(x_fm_lseek(h, -2, FM_SEEK_CUR, &pos), FMR_OK);
    EXPECT_EQ(pos, 3u);
    char buf[8] = {};
    EXPECT_EQ(x_fm_read(h, buf, sizeof buf, &done), FMR_OK);
    EXPECT_EQ(std::string(buf, done), "lo");
    EXPECT_EQ(x_fm_read(h, buf, sizeof buf, &done), FMR_EOF);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
}

TEST_F(RootfsTest, GrowthBySetInfoIsCharged) {
    std::string f = file("grow");
    ASSERT_EQ(tvmw::test::fm_put(f, "abc"), FMR_OK);
    // One byte over the whole capacity is refused and the file keeps its 3 bytes. Growing to 10
    // then works, with 7 zero bytes after "abc".
    EXPECT_EQ(x_fm_trunc_by_name(NULL_HANDLE, f.c_str(), 20481), FMR_NO_SPACE);
    EXPECT_EQ(x_fm_trunc_by_name(NULL_HANDLE, f.c_str(), 10), FMR_OK);
    FM_FILE_INFO_T info{};
    ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, f.c_str(), &info), FMR_OK);
    EXPECT_EQ(info.ui8_size, 10u);
    EXPECT_EQ(tvmw::test::fm_get(f), std::string("abc") + std::string(7, '\0'));
    // Every other file's growth now competes for what is left.
    std::string g = file("grow2");
    ASSERT_EQ(tvmw::test::fm_put(g, ""), FMR_OK);
    // 20480 bytes would fit only an empty volume; the entries and the bytes of the first file
    // already take a share.
    EXPECT_EQ(x_fm_trunc_by_name(NULL_HANDLE, g.c_str(), 20480), FMR_NO_SPACE);
    // Chopping removes bytes from the front: without its first 2 bytes, "abc" and its zeros begin
    // with "c".
    EXPECT_EQ(x_fm_chop_by_name(NULL_HANDLE, f.c_str(), 2), FMR_OK);
    EXPECT_EQ(tvmw::test::fm_get(f).substr(0, 1), "c");
}

TEST_F(RootfsTest, DirectoryCountsAndDelete) {
    std::string sub = dir_ + "/sub";
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, sub.c_str(), 0755), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(sub + "/f", "1"), FMR_OK);
    FM_DIR_INFO_T di{};
    ASSERT_EQ(x_fm_get_dir_info(NULL_HANDLE, dir_.c_str(), &di), FMR_OK);
    // The directory holds only "sub", so a count of 3 fits "." and ".." being counted as well. The
    // file inside "sub" is not counted, as the figures cover one level.
    EXPECT_EQ(di.ui4_dir_num, 3u);
    EXPECT_EQ(di.ui4_file_num, 0u);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, sub.c_str()), FMR_DIR_NOT_EMPTY);
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, (sub + "/f").c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, sub.c_str()), FMR_OK);
}

TEST_F(RootfsTest, OnlyDirectoriesAreMirroredAndNotWorldWritable) {
    std::string sub = dir_ + "/mp";
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, sub.c_str(), 0777), FMR_OK);
    struct stat st;
    ASSERT_EQ(lstat(real(sub).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 0777 was asked for, yet the mirror on the host has no write permission for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(tvmw::test::fm_put(file("plain"), "x"), FMR_OK);
    // Plain files and device nodes live in the root file system alone, so the host has nothing at
    // their paths.
    EXPECT_NE(lstat(real(dir_ + "/plain").c_str(), &st), 0);
    std::string dev = "/dev/" + uniq("node");
    ASSERT_EQ(x_fm_make_entry(NULL_HANDLE, dev.c_str(), FM_MODE_TYPE_NODE | 0644, 96, 1), FMR_OK);
    EXPECT_NE(lstat(real(dev).c_str(), &st), 0);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, sub.c_str()), FMR_OK);
    // Deleting the directory takes its mirror away too.
    EXPECT_NE(lstat(real(sub).c_str(), &st), 0);
}

TEST_F(RootfsTest, ReadDirGivesDotsThenChildrenNewestFirst) {
    ASSERT_EQ(tvmw::test::fm_put(file("one"), ""), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(file("two"), ""), FMR_OK);
    HANDLE_T d = NULL_HANDLE;
    ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, dir_.c_str(), &d), FMR_OK);
    std::vector<std::string> names;
    FM_DIR_ENTRY_T e{};
    uint32_t n = 0;
    int32_t rc;
    while ((rc = x_fm_read_dir_entries(d, &e, 1, &n)) == FMR_OK) names.emplace_back(e.s_name, e.ui1_len);
    EXPECT_EQ(rc, FMR_EOF);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "two", "one"}));
    // A directory seek moves over the items.
    EXPECT_EQ(x_fm_seek_dir(d, 1, 3), FMR_OK);
    // Counted from 0, "one" is item 3, after ".", ".." and "two". The handle had reached the end,
    // so the seek also makes it readable again.
    ASSERT_EQ(x_fm_read_dir_entries(d, &e, 1, &n), FMR_OK);
    EXPECT_STREQ(e.s_name, "one");
    EXPECT_EQ(x_fm_seek_dir(d, 3, 1), FMR_ARG);
    EXPECT_EQ(x_fm_close(d), FMR_OK);
}

TEST_F(RootfsTest, MakeEntryChecks) {
    std::string d = "/dev/" + uniq("blk");
    struct Case {
        uint32_t mode;
        uint32_t dev_type;
        int32_t rc;
    } cases[] = {
        {FM_MODE_TYPE_FILE | 0644, 101, FMR_INVAL}, {FM_MODE_TYPE_BLK | 0644, 95, FMR_INVAL},
        {FM_MODE_TYPE_BLK | 0644, 106, FMR_INVAL},  {FM_MODE_TYPE_DLNA | 0644, 101, FMR_INVAL},
        {FM_MODE_TYPE_BLK | 0644, 103, FMR_OK},
    };
    // All cases use the same path, and the accepted one stands last so that its entry is the one
    // looked up below. For block entries, types 95 and 106 are refused and 103 is taken.
    for (const Case &c : cases) EXPECT_EQ(x_fm_make_entry(NULL_HANDLE, d.c_str(), c.mode, c.dev_type, 7), c.rc);
    FM_FILE_INFO_T info{};
    ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, d.c_str(), &info), FMR_OK);
    // The device type sits in the low 16 bits and the number 7 above them: 106 + 7 * 65536 =
    // 458858.
    EXPECT_EQ(info.ui4_inode, 106u | (7u << 16));  // stored as 106
    // The entry lies under /dev, outside dir_, so TearDown would not remove it.
    EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, d.c_str(), FM_MODE_TYPE_BLK), FMR_OK);
}

TEST_F(RootfsTest, EntryBudget) {
    // Entries cost 160 bytes each: the budget runs out, and deleting gives back.
    std::vector<std::string> made;
    int32_t rc = FMR_OK;
    // 20480 / 160 = 128 entries at most, so the bound of 200 only stops a loop whose budget never
    // runs out.
    for (int i = 0; i < 200 && rc == FMR_OK; ++i) {
        std::string p = dir_ + "/e" + std::to_string(i);
        rc = x_fm_create_dir(NULL_HANDLE, p.c_str(), 0755);
        if (rc == FMR_OK) made.push_back(p);
    }
    EXPECT_EQ(rc, FMR_NO_SPACE);
    // Fewer than 128 fit, because entries such as "/", "/mnt" and this test's own directory are
    // already charged.
    EXPECT_LT(made.size(), 128u);
    // These directories are not in made_, and TearDown can delete dir_ only once they are gone.
    for (const std::string &p : made) EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, p.c_str()), FMR_OK);
    EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, (dir_ + "/again").c_str(), 0755), FMR_OK);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, (dir_ + "/again").c_str()), FMR_OK);
}

TEST_F(RootfsTest, AsyncTransfersAreRefused) {
    HANDLE_T h = NULL_HANDLE, req = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, file("a").c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &h), FMR_OK);
    char buf[4];
    EXPECT_EQ(x_fm_read_async(h, buf, 4, 0, nullptr, nullptr, &req), FMR_INVAL);
    EXPECT_FALSE(x_handle_valid(req));
    // A transfer of 0 bytes is refused as well, not answered as trivially done.
    EXPECT_EQ(x_fm_read_async(h, buf, 0, 0, nullptr, nullptr, &req), FMR_INVAL);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
}

}  // namespace
