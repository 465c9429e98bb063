// The file-system layer over the in-memory fixture: opening, deleting,
// renaming, the entry cache's limits, mounting and forced unmounting.
// test-labels: threads
#include <errno.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "storage/fixture_vol.h"

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::uniq;
namespace fx = tvmw::test::fixture;

using fx::drop_fixture;
using fx::mount_fixture;

// Gives each test a freshly mounted fixture of its own, so names such as "f" or "d" cannot clash
// between tests. Tests that need two mounts, or that unmount as part of the check, use plain TEST
// and do this work by hand.
class UfsTest : public ::testing::Test {
protected:
    void SetUp() override { mp_ = mount_fixture(); }
    // An empty mp_ leaves nothing to unmount. Otherwise the unmount comes before drop_fixture and
    // has to succeed, so every test also checks that its tree can still be taken down at the end.
    void TearDown() override {
        if (!mp_.empty()) {
            EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_OK);
            drop_fixture(mp_);
        }
    }
    // Takes a path relative to the mount root, without a leading slash: p("d/e") gives mp_ +
    // "/d/e".
    std::string p(const std::string &rel) const { return mp_ + "/" + rel; }
    std::string mp_;
};

TEST_F(UfsTest, OpenFlags) {
    ASSERT_EQ(tvmw::test::fm_put(p("f"), "content"), FMR_OK);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("d").c_str(), 0755), FMR_OK);
    // The rows share one tree and run in order. The refused rows must leave "f" as it was, which
    // the content check after the loop confirms. For a directory the access mode decides the code:
    // asking for write access gives FMR_ACCESS_DENY, while a plain read gives FMR_IS_DIR.
    struct Case {
        const char *what;
        const char *path;
        uint32_t flags;
        uint32_t mode;
        bool dir;
        int32_t rc;
    } cases[] = {
        {"create+exclude on existing", "f", FM_OPEN_CREATE | FM_OPEN_EXCLUDE | FM_OPEN_WRITE, 0644, false, FMR_EXIST},
        {"create with directory mode", "g", FM_OPEN_CREATE | FM_OPEN_WRITE, FM_MODE_TYPE_DIR | 0644, false, FMR_INVAL},
        {"directory for writing", "d", FM_OPEN_WRITE, 0, false, FMR_ACCESS_DENY},
        {"directory read-write", "d", FM_OPEN_RDWR, 0, false, FMR_ACCESS_DENY},
        {"directory as file", "d", FM_OPEN_READ, 0, false, FMR_IS_DIR},
        {"file as directory", "f", 0, FM_MODE_TYPE_DIR, true, FMR_NOT_DIR},
        {"truncate without write access", "f", FM_OPEN_READ | FM_OPEN_TRUNC, 0, false, FMR_ARG},
        {"missing", "none", FM_OPEN_READ, 0, false, FMR_NO_ENTRY},
        {"existing with create", "f", FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, false, FMR_OK},
    };
    for (const Case &c : cases) {
        HANDLE_T h = NULL_HANDLE;
        // x_fm_open_dir takes neither flags nor mode, so those two columns have no effect in the
        // row with dir set.
        int32_t rc = c.dir ? x_fm_open_dir(NULL_HANDLE, p(c.path).c_str(), &h)
                           : x_fm_open(NULL_HANDLE, p(c.path).c_str(), c.flags, c.mode, 0, &h);
        EXPECT_EQ(rc, c.rc) << c.what;
        if (rc == FMR_OK) {
            EXPECT_EQ(x_fm_close(h), FMR_OK);
        } else {
            // A failed open must not leave a usable handle behind in the output argument.
            EXPECT_FALSE(x_handle_valid(h)) << c.what;
        }
    }
    EXPECT_EQ(tvmw::test::fm_get(p("f")), "content");  // nothing truncated it
}

TEST_F(UfsTest, DirectoryWithEmptyOptionalSlots) {
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("dd").c_str(), 0755), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(p("dd/x"), "1"), FMR_OK);
    HANDLE_T d = NULL_HANDLE;
    ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, p("dd").c_str(), &d), FMR_OK);
    FM_DIR_ENTRY_T e[2];
    uint32_t n = 0;
    // The end of the directory is reported together with the last entries, not by a later call:
    // one file in a buffer for two gives FMR_EOF and n == 1. A caller has to use the n entries
    // before it acts on the code.
    EXPECT_EQ(x_fm_read_dir_entries(d, e, 2, &n), FMR_EOF);
    EXPECT_EQ(n, 1u);
    // Room for zero entries is an argument error, even on a directory that has already been read
    // to its end.
    EXPECT_EQ(x_fm_read_dir_entries(d, e, 0, &n), FMR_ARG);
    EXPECT_EQ(x_fm_close(d), FMR_OK);
}

TEST_F(UfsTest, DeleteChecksTheTypeFirst) {
    ASSERT_EQ(tvmw::test::fm_put(p("open"), "x"), FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("open").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    // Asking for a directory must not mark the open file for deletion.
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, p("open").c_str()), FMR_NOT_DIR);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    // Reading the file again after its last close shows that the refused x_fm_delete_dir left no
    // pending deletion.
    EXPECT_EQ(tvmw::test::fm_get(p("open")), "x");
    // Deleting an open file takes effect at its last close.
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("open").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    // FMR_BUSY does not mean that nothing happened here: the file is marked, and the close below
    // removes it, so the lookup by name then finds no entry.
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p("open").c_str()), FMR_BUSY);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    FM_FILE_INFO_T info{};
    EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, p("open").c_str(), &info), FMR_NO_ENTRY);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("dir").c_str(), 0755), FMR_OK);
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p("dir").c_str()), FMR_IS_DIR);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, p("dir").c_str()), FMR_OK);
}

TEST_F(UfsTest, Rename) {
    ASSERT_EQ(tvmw::test::fm_put(p("a"), "A"), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(p("b"), "B"), FMR_OK);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("d").c_str(), 0755), FMR_OK);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("d/e").c_str(), 0755), FMR_OK);
    // Order matters, because the rows work on the same tree. The refusals come first and must
    // leave "a" and "d" in place; only the last two rows move anything.
    struct Case {
        const char *what;
        const char *from;
        const char *to;
        int32_t rc;
    } cases[] = {
        {"onto itself", "a", "a", FMR_OK},           {"onto an existing file", "a", "b", FMR_EXIST},
        {"onto a directory", "a", "d", FMR_IS_DIR},  {"into itself", "d", "d/x", FMR_INVAL},
        {"below itself", "d", "d/e/x", FMR_INVAL},   {"missing source", "zz", "y", FMR_NO_ENTRY},
        {"into a directory", "a", "d/e/a2", FMR_OK}, {"a directory", "d", "d2", FMR_OK},
    };
    for (const Case &c : cases)
        EXPECT_EQ(x_fm_rename(NULL_HANDLE, p(c.from).c_str(), NULL_HANDLE, p(c.to).c_str()), c.rc) << c.what;
    // Follows both successful moves: "a" went to "d/e/a2", then "d" became "d2", so the file is
    // now at "d2/e/a2". Renaming a directory carries everything below it along.
    EXPECT_EQ(tvmw::test::fm_get(p("d2/e/a2")), "A");
    EXPECT_EQ(tvmw::test::fm_get(p("b")), "B");
    // The root of a mounted tree cannot be renamed, and a file cannot be renamed to a path outside
    // its mount.
    EXPECT_EQ(x_fm_rename(NULL_HANDLE, mp_.c_str(), NULL_HANDLE, "/mnt/elsewhere"), FMR_BUSY);
    EXPECT_EQ(x_fm_rename(NULL_HANDLE, p("b").c_str(), NULL_HANDLE, "/mnt/b"), FMR_CROSS_FS);
}

TEST_F(UfsTest, AsyncRefusedNeverCallsBack) {
    ASSERT_EQ(tvmw::test::fm_put(p("f"), "abc"), FMR_OK);
    HANDLE_T h = NULL_HANDLE, req = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, p("f").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    // Being static, the counter can be used by the lambda without a capture.
    static std::atomic<int> calls{0};
    char buf[3];
    EXPECT_EQ(x_fm_read_async(
                  h, buf, 3, 0, [](HANDLE_T, void *, int32_t, uint32_t) { ++calls; }, nullptr, &req),
              FMR_CORE);
    EXPECT_FALSE(x_handle_valid(req));
    // The handle was opened for reading only, so the write is refused for lack of permission, a
    // different code from the refused read above.
    EXPECT_EQ(x_fm_write_async(h, buf, 3, 0, nullptr, nullptr, &req), FMR_PERM_DENY);
    // Starts at 1 so that the 0 expected below must have been written by x_fm_lseek.
    uint64_t pos = 1;
    EXPECT_EQ(x_fm_lseek(h, 0, FM_SEEK_CUR, &pos), FMR_OK);
    EXPECT_EQ(pos, 0u);  // a refused request does not move the position
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(UfsTest, EntryCacheRecyclesAndRunsOut) {
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, p("many").c_str(), 0755), FMR_OK);
    // 300 names are more than the cache can hold at once. Both loops pass only if records of files
    // no longer in use are given to new names.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(tvmw::test::fm_put(p("many/" + std::to_string(i)), "v"), FMR_OK) << i;
    for (int i = 0; i < 300; ++i) ASSERT_EQ(tvmw::test::fm_get(p("many/" + std::to_string(i))), "v") << i;
    // Every record referenced: the next new name cannot get one.
    std::vector<HANDLE_T> open;
    int32_t rc = FMR_OK;
    // Keeps each handle open so that its record stays referenced, and stops at the first refusal.
    // The refusal must be FMR_CORE and come before 256 files are open.
    for (int i = 0; i < 300 && rc == FMR_OK; ++i) {
        HANDLE_T h = NULL_HANDLE;
        rc = x_fm_open(NULL_HANDLE, p("many/" + std::to_string(i)).c_str(), FM_OPEN_READ, 0, 0, &h);
        if (rc == FMR_OK) open.push_back(h);
    }
    EXPECT_EQ(rc, FMR_CORE);
    EXPECT_LT(open.size(), 256u);
    for (HANDLE_T h : open) EXPECT_EQ(x_fm_close(h), FMR_OK);
    // The loop above stopped before it reached this name. Opening it now shows that closing the
    // handles made records available again.
    EXPECT_EQ(tvmw::test::fm_get(p("many/299")), "v");
}

TEST(UfsMount, Refusals) {
    // This test mounts by hand instead of through mount_fixture, so it does the registration
    // itself.
    fx::register_once();
    std::string mp = "/mnt/" + uniq("m");
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, mp.c_str(), 0755), FMR_OK);
    std::string plain = "/dev/" + uniq("fixplain");
    ASSERT_EQ(x_fm_make_entry(NULL_HANDLE, plain.c_str(), FM_MODE_TYPE_CHR | 0644, 101, 0), FMR_OK);
    EXPECT_EQ(x_fm_mount(NULL_HANDLE, plain.c_str(), NULL_HANDLE, mp.c_str()), FMR_INVAL);
    // Every type refuses: the last one's code, and nothing is marked mounted.
    std::string usb = uniq("usbdev");
    ASSERT_EQ(tvmw::test::make_dev(usb), FMR_OK);
    // The Linux back end goes last: the kernel refuses FAT, NTFS and exFAT.
    tvmw::platform::storage_mount_script(std::vector<int>(6, EINVAL));
    // The second attempt must fail with the same code as the first. If the failed mount had left
    // the device or the directory marked as in use, the second would fail differently.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + usb).c_str(), NULL_HANDLE, mp.c_str()), FMR_INVAL);
    }
    // Replaces the scripted refusals before the mount that has to succeed.
    tvmw::platform::storage_mount_script({});
    std::string dev = uniq("fix");
    ASSERT_EQ(tvmw::test::make_dev(dev), FMR_OK);
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + dev).c_str(), NULL_HANDLE, mp.c_str()), FMR_OK);
    EXPECT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + dev).c_str(), NULL_HANDLE, mp.c_str()), FMR_BUSY);
    std::string dev2 = uniq("fix");
    ASSERT_EQ(tvmw::test::make_dev(dev2), FMR_OK);
    // A different, unused device is refused too, so an occupied mount point is enough for
    // FMR_BUSY.
    EXPECT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + dev2).c_str(), NULL_HANDLE, mp.c_str()), FMR_BUSY);
    // The same call succeeds at the end of the test, once the directory is no longer a mount
    // point.
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, mp.c_str()), FMR_BUSY);
    // The tree's root path names the same tree.
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, (mp + "/").c_str()), FMR_OK);
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, "/"), FMR_BUSY);
    for (const std::string &d : {plain, "/dev/" + usb, "/dev/" + dev, "/dev/" + dev2}) {
        EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, d.c_str(), FM_MODE_TYPE_CHR), FMR_OK) << d;
    }
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, mp.c_str()), FMR_OK);
}

TEST(UfsMount, NestedMountIsRefusedBeforeAnythingChanges) {
    std::string outer = mount_fixture();
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (outer + "/in").c_str(), 0755), FMR_OK);
    ASSERT_EQ(tvmw::test::fm_put(outer + "/f", "outer"), FMR_OK);
    std::string dev = uniq("fix");
    ASSERT_EQ(tvmw::test::make_dev(dev), FMR_OK);
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + dev).c_str(), NULL_HANDLE, (outer + "/in").c_str()), FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    // Opened before the refused unmount, so that reading through it afterwards shows the outer
    // tree kept its handles.
    ASSERT_EQ(x_fm_open(NULL_HANDLE, (outer + "/f").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, outer.c_str()), FMR_INVAL);
    char buf[8];
    uint32_t got = 0;
    EXPECT_EQ(x_fm_read(h, buf, sizeof buf, &got), FMR_OK);  // still alive
    EXPECT_EQ(std::string(buf, got), "outer");
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    // The inner mount has to go first; after that the same unmount of the outer tree succeeds.
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, (outer + "/in").c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, ("/dev/" + dev).c_str(), FM_MODE_TYPE_CHR), FMR_OK);
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, outer.c_str()), FMR_OK);
    drop_fixture(outer);
}

TEST(UfsMount, ForcedUnmountWhileAThreadReads) {
    std::string mp = mount_fixture();
    ASSERT_EQ(tvmw::test::fm_put(mp + "/f", "payload"), FMR_OK);
    HANDLE_T h = NULL_HANDLE, l = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/f").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    ASSERT_EQ(x_fm_set_dir_path(NULL_HANDLE, mp.c_str(), &l), FMR_OK);
    {
        // The gate is closed before the reader starts, so its read stops inside the fixture.
        std::lock_guard<std::mutex> g(fx::st().gate_m);
        fx::st().gate_closed = true;
    }
    int32_t read_rc = -1000;
    uint32_t got = 0;
    char buf[16];
    std::thread reader([&] { read_rc = x_fm_read(h, buf, sizeof buf, &got); });
    {
        std::unique_lock<std::mutex> g(fx::st().gate_m);
        // Waits until the read has reached the gate, so the unmount below starts with a call in
        // progress. The limit of 20 seconds turns a hang into a failure.
        ASSERT_TRUE(
            fx::st().gate_cv.wait_for(g, std::chrono::seconds(20), [] { return fx::st().readers_at_gate == 1; }));
    }
    std::atomic<bool> unmounted{false};
    int32_t umount_rc = -1000;
    // Runs on its own thread because the unmount may have to wait for the blocked read, and this
    // thread is the one that opens the gate.
    std::thread unmounter([&] {
        umount_rc = x_fm_umount(NULL_HANDLE, mp.c_str());
        unmounted = true;
    });
    {
        std::lock_guard<std::mutex> g(fx::st().gate_m);
        fx::st().gate_closed = false;
        fx::st().gate_cv.notify_all();
    }
    // Both threads are joined before their results are read, since read_rc, got and umount_rc are
    // plain variables.
    reader.join();
    unmounter.join();
    EXPECT_EQ(read_rc, FMR_OK);  // a short read: the whole file
    EXPECT_EQ(std::string(buf, got), "payload");
    EXPECT_EQ(umount_rc, FMR_OK);
    // The unmount ended both handles itself: neither reading the file handle nor closing the
    // directory handle finds a valid one.
    EXPECT_EQ(x_fm_read(h, buf, sizeof buf, &got), FMR_HANDLE);
    EXPECT_EQ(x_fm_close(l), FMR_HANDLE);
    FM_FILE_INFO_T info{};
    EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, (mp + "/f").c_str(), &info), FMR_NO_ENTRY);
    drop_fixture(mp);
}

TEST(UfsMount, HandlesInsideCallsSurviveTheUnmount) {
    // Calls race the unmount: none may touch a freed object.
    std::string mp = mount_fixture();
    ASSERT_EQ(tvmw::test::fm_put(mp + "/f", std::string(4096, 'q')), FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/f").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            char buf[64];
            uint32_t got = 0;
            uint64_t pos = 0;
            // The three threads share one handle and so one file position, which makes the data
            // and other return codes unpredictable; only FMR_HANDLE matters, as the sign that the
            // unmount took the handle away. Seeking back to the start keeps the reads from staying
            // at the end of the file.
            while (!stop) {
                int32_t rc = x_fm_read(h, buf, sizeof buf, &got);
                if (rc == FMR_HANDLE) break;
                (void)x_fm_lseek(h, 0, FM_SEEK_BGN, &pos);
            }
        });
    }
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp.c_str()), FMR_OK);
    // Ends the loop even for a reader that has not seen FMR_HANDLE.
    stop = true;
    for (auto &t : readers) t.join();
    uint32_t got = 0;
    char buf[4];
    EXPECT_EQ(x_fm_read(h, buf, 4, &got), FMR_HANDLE);
    drop_fixture(mp);
}

TEST(UfsCopy, MissingReadSlotGivesNoEmptyTarget) {
    std::string src = mount_fixture("fixnoread");
    std::string dst = mount_fixture();
    ASSERT_EQ(tvmw::test::fm_put(src + "/f", "data"), FMR_OK);
    // The refused copy must leave no "g" in the target, not even an empty file, as the lookup
    // below checks.
    EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, (src + "/f").c_str(), NULL_HANDLE, (dst + "/g").c_str(), nullptr),
              FMR_CROSS_FS);
    FM_FILE_INFO_T info{};
    EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, (dst + "/g").c_str(), &info), FMR_NO_ENTRY);
    drop_fixture(src);
    drop_fixture(dst);
}

}  // namespace
