// Path walk, directory labels and label normalisation.
#include <cstring>
#include <string>

#include "storage/fm_env.h"
#include "storage/fm_label_path.h"

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::uniq;

// The entry a path names, by its inode word and mode (0 when it fails).
struct Resolved {
    int32_t rc;
    uint32_t id;
};

// The label says where the walk starts. The result code is returned rather than checked here, so
// tests can expect a failure as well as a success.
Resolved resolve(HANDLE_T label, const char *path) {
    FM_FILE_INFO_T info{};
    int32_t rc = x_fm_get_info_by_name(label, path, &info);
    return {rc, rc == FMR_OK ? info.ui4_inode : 0};
}

// A failed lookup is reported by EXPECT, since ASSERT cannot be used in a function that returns a
// value. Two missing paths would both give 0 and compare equal, but the test has failed by then.
uint32_t id_of(const std::string &path) {
    Resolved r = resolve(NULL_HANDLE, path.c_str());
    EXPECT_EQ(r.rc, FMR_OK) << path;
    return r.id;
}

class WalkTest : public ::testing::Test {
protected:
    // Parents are made before children. A failed ASSERT here skips the test body, while TearDown
    // still runs.
    void SetUp() override {
        top_ = "/" + uniq("w");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, top_.c_str(), 0755), FMR_OK);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (top_ + "/a").c_str(), 0755), FMR_OK);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (top_ + "/a/b").c_str(), 0755), FMR_OK);
    }
    // Deepest first, because a directory has to be empty to go. Only these three are removed, so a
    // test that puts files in them deletes those itself.
    void TearDown() override {
        (void)x_fm_delete_dir(NULL_HANDLE, (top_ + "/a/b").c_str());  // best effort
        (void)x_fm_delete_dir(NULL_HANDLE, (top_ + "/a").c_str());
        (void)x_fm_delete_dir(NULL_HANDLE, top_.c_str());
    }
    // Begins with '/' and has no trailing one, so tests append "/a" and the like directly.
    std::string top_;
};

TEST_F(WalkTest, PathsNameTheSameEntry) {
    struct Case {
        const char *path;
        const char *same_as;
    } cases[] = {
        {"/a/b/..", "/a"}, {"/a/./b", "/a/b"}, {"//a//b", "/a/b"}, {"/a/b/", "/a/b"}, {"/a/b/../b/.", "/a/b"},
    };
    for (const Case &c : cases) {
        // For "/a/b/../b/." the walk goes down to b, back up to a, down to b again and stays
        // there, ending at the entry "/a/b" names.
        EXPECT_EQ(id_of(top_ + c.path), id_of(top_ + c.same_as)) << c.path;
    }
    EXPECT_EQ(id_of("/.."), id_of("/"));
    EXPECT_EQ(id_of("//"), id_of("/"));
    // The first ".." already reaches the root from top_; the other two stay there.
    EXPECT_EQ(id_of(top_ + "/../../.."), id_of("/"));
}

// Without a label, an empty or null path names nothing. Under a label the empty path names the
// label's own directory, as the next test checks.
TEST_F(WalkTest, EmptyPathWithoutLabelIsNoEntry) {
    EXPECT_EQ(resolve(NULL_HANDLE, "").rc, FMR_NO_ENTRY);
    EXPECT_EQ(resolve(NULL_HANDLE, nullptr).rc, FMR_NO_ENTRY);
}

TEST_F(WalkTest, LabelsResolveRelativeAndClimb) {
    HANDLE_T l = NULL_HANDLE;
    ASSERT_EQ(x_fm_set_dir_path(NULL_HANDLE, (top_ + "/a").c_str(), &l), FMR_OK);
    EXPECT_EQ(resolve(l, "").id, id_of(top_ + "/a"));
    EXPECT_EQ(resolve(l, "b").id, id_of(top_ + "/a/b"));
    EXPECT_EQ(resolve(l, "/b").id, id_of(top_ + "/a/b"));  // leading '/' is relative to the label
    EXPECT_EQ(resolve(l, "../a/b").id, id_of(top_ + "/a/b"));
    EXPECT_EQ(resolve(l, "../..").id, id_of("/"));
    EXPECT_EQ(x_fm_close(l), FMR_OK);
    // "b" still exists, so the error comes from the closed label and not from the path.
    EXPECT_EQ(resolve(l, "b").rc, FMR_HANDLE);
}

TEST_F(WalkTest, LabelOfAnotherTypeIsRefused) {
    HANDLE_T d = NULL_HANDLE;
    ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, top_.c_str(), &d), FMR_OK);
    // The handle is open but was made by x_fm_open_dir, not x_fm_set_dir_path. That gives
    // FMR_INVAL, where a closed label gives FMR_HANDLE.
    EXPECT_EQ(resolve(d, "a").rc, FMR_INVAL);
    EXPECT_EQ(x_fm_close(d), FMR_OK);
}

TEST_F(WalkTest, MissingComponentsAndFilesInside) {
    EXPECT_EQ(resolve(NULL_HANDLE, (top_ + "/nodir/new").c_str()).rc, FMR_NO_ENTRY);
    std::string f = top_ + "/a/file";
    ASSERT_EQ(tvmw::test::fm_put(f, "x"), FMR_OK);
    EXPECT_EQ(resolve(NULL_HANDLE, (f + "/x").c_str()).rc, FMR_NOT_DIR);
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, f.c_str()), FMR_OK);
}

// In create mode a missing last component is a success: the entry is null, its name is written to
// the caller's buffer, and the parent comes back locked for the caller to unlock.
TEST_F(WalkTest, CreateModeLeavesParentLockedAndNamesTheMissingPart) {
    char name[FM_NAME_BUF_LEN];
    FM_LOOKUP_T r{};
    r.ps_name = name;
    ASSERT_EQ(fm_ufs_lookup(NULL_HANDLE, (top_ + "/a/new").c_str(), FM_UFS_CREATE, FM_UFS_LOCK_PARENT, &r), FMR_OK);
    EXPECT_EQ(r.pt_xent, nullptr);
    EXPECT_STREQ(name, "new");
    ASSERT_NE(r.pt_prnt_xent, nullptr);
    EXPECT_NE(r.pt_prnt_xent->ui4_flags & FM_XENTRY_FLAG_LOCKED, 0u);
    EXPECT_EQ(fm_xentry_unlock(r.pt_prnt_xent), FMR_OK);
}

TEST_F(WalkTest, PathLengthLimit) {
    // 1151 characters are walked (ending in a missing entry), 1152 are not.
    std::string p = top_ + "/";
    while (p.size() < 1151) p += "x/";
    // The loop adds two characters at a time and may overshoot, so the length is cut to exactly
    // 1151. A '/' at the cut becomes a name character, so that the path ends in a component.
    p.resize(1151);
    if (p.back() == '/') p.back() = 'y';
    EXPECT_EQ(resolve(NULL_HANDLE, p.c_str()).rc, FMR_NO_ENTRY);
    p += "z";
    EXPECT_EQ(resolve(NULL_HANDLE, p.c_str()).rc, FMR_NAME_TOO_LONG);
    HANDLE_T l = NULL_HANDLE;
    ASSERT_EQ(x_fm_set_dir_path(NULL_HANDLE, top_.c_str(), &l), FMR_OK);
    std::string rel;
    while (rel.size() < 1152 - top_.size() - 1) rel += "q/";
    // The limit counts the label's text, a joining '/' and the relative path together. With a top_
    // of 10 characters, rel gets 1141, and 10 + 1 + 1141 = 1152 is refused; one character less
    // passes the length check.
    rel.resize(1152 - top_.size() - 1);
    rel.back() = 'r';
    EXPECT_EQ(resolve(l, rel.c_str()).rc, FMR_NAME_TOO_LONG);
    rel.pop_back();
    EXPECT_NE(resolve(l, rel.c_str()).rc, FMR_NAME_TOO_LONG);
    EXPECT_EQ(x_fm_close(l), FMR_OK);
}

TEST_F(WalkTest, DirPathOfLabels) {
    struct Case {
        const char *path;
        const char *text;
    } cases[] = {{"/mnt", "/mnt/"}, {"/mnt/./usb/../", "/mnt/"}, {"/mnt/", "/mnt/"}, {"//mnt//", "/mnt/"}};
    // One case walks through usb, so it must exist. It may be there already, and this test leaves
    // it in place.
    int32_t made = x_fm_create_dir(NULL_HANDLE, "/mnt/usb", 0755);
    ASSERT_TRUE(made == FMR_OK || made == FMR_EXIST);
    for (const Case &c : cases) {
        HANDLE_T l = NULL_HANDLE;
        ASSERT_EQ(x_fm_set_dir_path(NULL_HANDLE, c.path, &l), FMR_OK) << c.path;
        char buf[64];
        uint32_t size = sizeof buf;
        ASSERT_EQ(x_fm_get_dir_path(l, buf, &size), FMR_OK);
        EXPECT_STREQ(buf, c.text) << c.path;
        // The size goes in as the buffer's capacity and comes back as the bytes needed: "/mnt/" is
        // 5 characters plus the terminator, so 6.
        size = 3;
        EXPECT_EQ(x_fm_get_dir_path(l, buf, &size), FMR_BUF_TOO_SMALL);
        EXPECT_EQ(size, 6u);
        EXPECT_EQ(x_fm_close(l), FMR_OK);
    }
    char buf[4];
    uint32_t size = 2;
    // No label stands for the root, whose text needs exactly 2 bytes with its terminator.
    EXPECT_EQ(x_fm_get_dir_path(NULL_HANDLE, buf, &size), FMR_OK);
    EXPECT_STREQ(buf, "/");
    size = 1;
    EXPECT_EQ(x_fm_get_dir_path(NULL_HANDLE, buf, &size), FMR_BUF_TOO_SMALL);
    EXPECT_EQ(size, 2u);
}

TEST_F(WalkTest, LabelTextIsWhatTheLookupResolved) {
    // A path beginning with '/' under a label is relative to it; the text
    // must name the same directory.
    HANDLE_T base = NULL_HANDLE, l = NULL_HANDLE;
    ASSERT_EQ(x_fm_set_dir_path(NULL_HANDLE, top_.c_str(), &base), FMR_OK);
    // Taken as absolute, this path would give the text "/a/b/" while the lookup goes to a
    // directory below top_.
    ASSERT_EQ(x_fm_set_dir_path(base, "/a/b", &l), FMR_OK);
    char buf[128];
    uint32_t size = sizeof buf;
    ASSERT_EQ(x_fm_get_dir_path(l, buf, &size), FMR_OK);
    EXPECT_EQ(std::string(buf), top_ + "/a/b/");
    EXPECT_EQ(resolve(l, "").id, id_of(top_ + "/a/b"));
    EXPECT_EQ(x_fm_close(l), FMR_OK);
    EXPECT_EQ(x_fm_close(base), FMR_OK);
}

TEST_F(WalkTest, LabelOnAFileIsRefusedAndItsHandleGone) {
    std::string f = top_ + "/f";
    ASSERT_EQ(tvmw::test::fm_put(f, ""), FMR_OK);
    HANDLE_T l = NULL_HANDLE;
    EXPECT_EQ(x_fm_set_dir_path(NULL_HANDLE, f.c_str(), &l), FMR_NOT_DIR);
    // A failed call must leave no live handle in l, since the caller has nothing to close.
    EXPECT_FALSE(x_handle_valid(l));
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, f.c_str()), FMR_OK);
}

// Both files are written before either is read, so a lookup going by the last name alone would mix
// up their bytes or numbers.
TEST_F(WalkTest, OneNameUnderTwoParentsIsTwoEntries) {
    std::string p1 = top_ + "/a/same", p2 = top_ + "/a/b/same";
    ASSERT_EQ(tvmw::test::fm_put(p1, "one"), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(p2, "two"), FMR_OK);
    EXPECT_EQ(tvmw::test::fm_get(p1), "one");
    EXPECT_EQ(tvmw::test::fm_get(p2), "two");
    EXPECT_NE(id_of(p1), id_of(p2));
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p1.c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p2.c_str()), FMR_OK);
}

// A ".." removes the component before it but keeps the slash in front, so "/mnt/usb/.." becomes
// "/mnt/"; at the top it is dropped. Only whole "." and ".." components count, so ".b" and "..."
// are plain names.
TEST(LabelPath, Normalisation) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"", "/"},
        {"/", "/"},
        {"//", "/"},
        {"/mnt", "/mnt"},
        {"/mnt/", "/mnt/"},
        {"/mnt//usb", "/mnt/usb"},
        {"/mnt/./usb", "/mnt/usb"},
        {"/mnt/usb/..", "/mnt/"},
        {"/..", "/"},
        {"/../..", "/"},
        {"a/../b", "b"},
        {"../x", "x"},
        {"/a/.b/c.", "/a/.b/c."},
        {"/a/..b/...", "/a/..b/..."},
        {"/a/b/../../c/", "/c/"},
        {".", "/"},
    };
    for (const Case &c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        // The text is rewritten in place, hence the writable copy. The empty string grows to "/",
        // so the buffer needs room for one character more than that input.
        size_t n = tvmw::fm::normalize_label_path(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
        EXPECT_EQ(n, std::strlen(c.out)) << c.in;
    }
}

}  // namespace
