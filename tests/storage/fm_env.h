// Start-up of the file manager for the storage tests: the OS layer, a
// private root for every real path (on tmpfs, so that 32-bit runs under
// qemu can list it), and fm_init once per program.
#ifndef TVMW_TESTS_STORAGE_FM_ENV_H
#define TVMW_TESTS_STORAGE_FM_ENV_H

#include <aio.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/os_env.h"
#include "platform/storage.h"
#include "storage/fm_aio.h"
#include "x_fm.h"
#include "x_fm_ufs.h"
#include "support/sanitizers.h"

namespace tvmw::test {

inline std::string &storage_root() {
    static std::string root;
    return root;
}

// The environment entry that hands a fresh run its parent's root.
constexpr char kInheritedRoot[] = "TVMW_FM_ROOT";

// The root is a parent run's (never removed here).
inline bool &root_inherited() {
    static bool inherited = false;
    return inherited;
}

// After each test, the threads its asynchronous transfers started: each
// frees what its transfer held after the test heard the completion, and
// the next test may swap the allocator (up to 10 s, else the test fails).
class CompletionThreadsWait : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override {
        if (!tvmw::fm::completion_threads_idle(10000)) ADD_FAILURE() << "a transfer's completion thread did not end";
    }
};

class FmEnv : public OsEnv {
public:
    void SetUp() override {
        OsEnv::SetUp();
        if (!first_set_up<FmEnv>()) return;
        ::testing::UnitTest::GetInstance()->listeners().Append(new CompletionThreadsWait);
#if defined(TVMW_TEST_TSAN)
        // The C library's transfer threads start more of their kind behind
        // ThreadSanitizer's back, and such a thread crashes in its first
        // allocation: under it, one such thread at a time, started from
        // threads it knows.
        aioinit one{};
        one.aio_threads = 1;
        one.aio_num = 64;
        aio_init(&one);
#endif
        std::string templ;
        if (const char *ps_inherited = std::getenv(kInheritedRoot); ps_inherited != nullptr) {
            // A fresh run that goes on with its parent's volumes (a power
            // cut's): the root is the parent's, and stays when this run ends.
            templ = ps_inherited;
            root_inherited() = true;
        } else {
            const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
            templ = std::string(base) + "/tvmw-fm-XXXXXX";
            ASSERT_NE(mkdtemp(templ.data()), nullptr);
        }
        storage_root() = templ;
        tvmw::platform::StoragePlatform p = tvmw::platform::storage_platform();
        p.root = templ;
        p.tmp_dir = templ;
        p.check_log = templ + "/check_disk_log";
        tvmw::platform::storage_platform_set(p);
        ASSERT_EQ(fm_init(), FMR_OK);
        int32_t rc = x_fm_create_dir(NULL_HANDLE, "/dev", 0755);
        ASSERT_TRUE(rc == FMR_OK || rc == FMR_EXIST);
    }
    void TearDown() override {
        if (storage_root().empty()) return;  // a later registration: removed already
        if (root_inherited()) {
            storage_root().clear();
            return;
        }
        // Only what this program made: links are removed, never followed.
        (void)nftw(
            storage_root().c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
        storage_root().clear();
    }
};

// A name unique within the program.
inline std::string uniq(const char *prefix) {
    static std::atomic<int> n{0};
    return std::string(prefix) + std::to_string(n.fetch_add(1));
}

// The real path of a path of the file manager.
inline std::string real(const std::string &path) { return storage_root() + path; }

// A device entry "/dev/<name>" of the kind that can be mounted, over a
// small image file (each with its own minor, as devices have).
inline int32_t make_dev(const std::string &name) {
    static std::atomic<uint16_t> minor{1};
    int fd = open(real("/dev/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        (void)ftruncate(fd, 4096);  // an empty image is still a device
        close(fd);
    }
    return x_fm_make_entry(NULL_HANDLE, ("/dev/" + name).c_str(), FM_MODE_TYPE_CHR | FM_MODE_KIND_DEV | 0644,
                           FM_DEV_TYPE_USB, minor.fetch_add(1));
}

// A real directory attached under /mnt/<vol> through the Linux back end;
// answers the mount point's path.
inline std::string attach_volume(const std::string &vol) {
    std::string mp = "/mnt/" + vol;
    EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, mp.c_str(), 0755), FMR_OK);
    std::string dev = "usbdev_" + vol;
    EXPECT_EQ(make_dev(dev), FMR_OK);
    EXPECT_EQ(x_fm_attach_file_system(NULL_HANDLE, ("/dev/" + dev).c_str(), NULL_HANDLE, mp.c_str()), FMR_OK);
    return mp;
}

// Unmounts (when still mounted) and removes the mount point and its device
// entry, so that the root file system's budget is not used up by repeats.
inline void drop_volume(const std::string &mp, const std::string &dev) {
    (void)x_fm_umount(NULL_HANDLE, mp.c_str());  // may be unmounted already
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, mp.c_str()), FMR_OK) << mp;
    EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, ("/dev/" + dev).c_str(), FM_MODE_TYPE_CHR), FMR_OK) << dev;
}

inline void detach_volume(const std::string &mp) { drop_volume(mp, "usbdev_" + mp.substr(5)); }

inline void write_real(const std::string &path, const std::string &data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    const ssize_t n = write(fd, data.data(), data.size());
    (void)close(fd);  // written or not, the file is let go (a full volume's stays unmountable else)
    ASSERT_EQ(n, static_cast<ssize_t>(data.size())) << path;
}

// A real file's bytes ("" when it cannot be read).
inline std::string read_real(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// Two real files' modification times as two saves a set's clock stamped:
// the older one's put ahead of the later one's by i8_ahead seconds (0: the
// same time, as within one second).
inline void stamp_older_ahead(const std::string &older, const std::string &later, time_t i8_ahead) {
    struct stat st {};
    ASSERT_EQ(stat(later.c_str(), &st), 0) << later;
    const struct timespec at[2] = {st.st_mtim, st.st_mtim};
    struct timespec ahead[2] = {st.st_mtim, st.st_mtim};
    ahead[0].tv_sec += i8_ahead;
    ahead[1].tv_sec += i8_ahead;
    ASSERT_EQ(utimensat(AT_FDCWD, later.c_str(), at, 0), 0) << later;
    ASSERT_EQ(utimensat(AT_FDCWD, older.c_str(), ahead, 0), 0) << older;
}

// The two times stamp_older_ahead tries: the same second, and the clock
// put back an hour between the two (the broadcast time set it).
struct TimesRow {
    const char *name;
    time_t i8_older_ahead;
};
constexpr TimesRow kTimesRows[] = {{"within_one_second", 0}, {"clock_put_back", 3600}};

// Whole-file helpers through the API.
inline int32_t fm_put(const std::string &path, const std::string &data) {
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_CREATE | FM_OPEN_WRITE | FM_OPEN_TRUNC, 0644, 0, &h);
    if (rc != FMR_OK) return rc;
    uint32_t done = 0;
    if (!data.empty()) rc = x_fm_write(h, data.data(), static_cast<uint32_t>(data.size()), &done);
    int32_t rc2 = x_fm_close(h);
    return rc != FMR_OK ? rc : rc2;
}

// A handle of the file at path opened with flags (a failure is the row's,
// and answers NULL_HANDLE).
inline HANDLE_T fm_opened(const std::string &path, uint32_t flags = FM_OPEN_RDWR) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), flags, 0644, 0, &h), FMR_OK) << path;
    return h;
}

// What an open handle reads from the file's start, up to 64 bytes.
inline std::string fm_read_from_start(HANDLE_T h) {
    char buf[64] = {};
    uint32_t got = 0;
    uint64_t pos = 0;
    EXPECT_EQ(x_fm_lseek(h, 0, FM_SEEK_BGN, &pos), FMR_OK);
    EXPECT_EQ(x_fm_read(h, buf, sizeof buf, &got), FMR_OK);
    return std::string(buf, got);
}

inline std::string fm_get(const std::string &path, int32_t *prc = nullptr) {
    HANDLE_T h = NULL_HANDLE;
    std::string out;
    int32_t rc = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h);
    if (rc == FMR_OK) {
        char buf[4096];
        uint32_t got = 0;
        while ((rc = x_fm_read(h, buf, sizeof buf, &got)) == FMR_OK) out.append(buf, got);
        if (rc == FMR_EOF) rc = FMR_OK;
        (void)x_fm_close(h);
    }
    if (prc != nullptr) *prc = rc;
    return out;
}

}  // namespace tvmw::test

#endif
