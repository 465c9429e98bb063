// Device nodes: shared open-device records, block and character entry
// operations over image files, their errno maps, seeks and asynchronous
// transfers.
#include <errno.h>

#include <atomic>
#include <thread>

#include "storage/fm_dev_env.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

class DevTest : public ::testing::Test {};

// A failed open is recorded but does not stop the test, which then carries on with whatever
// x_fm_open left in h. Tests that expect a refusal therefore call x_fm_open directly.
HANDLE_T open_node(const std::string &path, uint32_t flags = FM_OPEN_RDWR) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), flags, 0, 0, &h), FMR_OK) << path;
    return h;
}

TEST_F(DevTest, SameTypeAndMinorShareOneRecordUntilTheLastClose) {
    std::string path = make_image_node(uniq("sdb"), kNodeBlk, FM_DEV_TYPE_USB, 1, 64 * 1024, 0x5A);
    HANDLE_T a = open_node(path), b = open_node(path);
    // The cached entry is valid only while a handle keeps it, so e is read before the first close
    // and not after.
    FM_XENTRY_T *e = entry_of(path);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->pt_dev, nullptr);
    EXPECT_EQ(e->pt_dev->ui2_use_cnt, 2);
    EXPECT_EQ(fds_on(path), 1);
    EXPECT_EQ(x_fm_close(a), FMR_OK);
    // With b still open, the first close leaves the one shared descriptor in place, and the read
    // through b below has to go on working. The count of descriptors falls to 0 only with the
    // second close.
    EXPECT_EQ(fds_on(path), 1);
    uint8_t buf[16];
    uint32_t got = 0;
    EXPECT_EQ(x_fm_read(b, buf, sizeof buf, &got), FMR_OK);
    EXPECT_EQ(got, sizeof buf);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(x_fm_close(b), FMR_OK);
    EXPECT_EQ(fds_on(path), 0);
    drop_node(path);
}

// Both nodes carry type USB and minor 7. While the first is open, the second gets FMR_BUSY instead
// of sharing its record; once the first is closed, the same open succeeds.
TEST_F(DevTest, TheSameKeyUnderAnotherNodeIsRefused) {
    std::string a = make_image_node(uniq("sdc"), kNodeBlk, FM_DEV_TYPE_USB, 7, 4096);
    std::string b = make_image_node(uniq("sdd"), kNodeBlk, FM_DEV_TYPE_USB, 7, 4096);
    HANDLE_T ha = open_node(a);
    HANDLE_T hb = NULL_HANDLE;
    EXPECT_EQ(x_fm_open(NULL_HANDLE, b.c_str(), FM_OPEN_RDWR, 0, 0, &hb), FMR_BUSY);
    EXPECT_EQ(x_fm_close(ha), FMR_OK);
    hb = open_node(b);
    EXPECT_EQ(x_fm_close(hb), FMR_OK);
    drop_node(a);
    drop_node(b);
}

TEST_F(DevTest, ANodeWithoutDeviceAnswersNoDevice) {
    std::string path = "/dev/" + uniq("gone");
    // Only the entry is made, with no image file behind it, so the open finds the node but nothing
    // to open. drop_node accepts this because it ignores the result of unlink.
    ASSERT_EQ(x_fm_make_entry(NULL_HANDLE, path.c_str(), kNodeBlk, FM_DEV_TYPE_USB, 9), FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_NO_DEVICE);
    drop_node(path);
}

// The ioctl hook is a plain function without a context argument, so the test passes the capacity
// through this global and sets it before opening the node.
std::atomic<uint64_t> g_capacity_mb{0};
// Stands in for the driver's ioctl. The replies are copied into an untyped pointer, so their
// widths matter: 64 bits for 0x5388 and 0x5390, 32 bits for 0x5389. A capacity of 16000 makes the
// 0x5390 reply 16000 * 1000000 / 512 = 31250000. Other requests fail with ENOTTY, as an ioctl
// unknown to a driver does.
int vendor_ioctl(int, unsigned long req, void *arg) {
    if (req == 0x5388) {
        uint64_t v = g_capacity_mb.load();
        memcpy(arg, &v, sizeof v);
        return 0;
    }
    if (req == 0x5389) {
        uint32_t v = 512;
        memcpy(arg, &v, sizeof v);
        return 0;
    }
    if (req == 0x5390) {
        uint64_t v = g_capacity_mb.load() * 1000000ull / 512;
        memcpy(arg, &v, sizeof v);
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

TEST_F(DevTest, TheDriversCapacityIsInMillionsOfBytes) {
    std::string path = make_image_node(uniq("sde"), kNodeBlk, FM_DEV_TYPE_USB, 2, 4096);
    g_capacity_mb = 16000;
    // The hook has to be in place before the open and stays until the test ends. The image is only
    // 4096 bytes long, so an end position of 16000 * 1000000 can come only from the ioctl replies;
    // counting in units of 1048576 would give 16777216000 instead.
    PlatformScope scope([](tvmw::platform::StoragePlatform &p) { p.dev_ioctl = vendor_ioctl; });
    HANDLE_T h = open_node(path);
    uint64_t pos = 0;
    EXPECT_EQ(x_fm_lseek(h, 0, FM_SEEK_END, &pos), FMR_OK);
    EXPECT_EQ(pos, 16000000000ull);
    EXPECT_EQ(entry_of(path)->pt_dev->ui4_blk_size, 512u);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    drop_node(path);
}

TEST_F(DevTest, WithoutDriverIoctlsAnImageGivesItsOwnSize) {
    std::string path = make_image_node(uniq("sdf"), kNodeBlk, FM_DEV_TYPE_USB, 3, 3 * 4096);
    HANDLE_T h = open_node(path);
    uint64_t pos = 0;
    EXPECT_EQ(x_fm_lseek(h, 0, FM_SEEK_END, &pos), FMR_OK);
    EXPECT_EQ(pos, 3u * 4096);
    EXPECT_EQ(entry_of(path)->pt_dev->i4_open_mode, 1);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    drop_node(path);
}

TEST_F(DevTest, AnEepromWithoutItsSizeIoctlTakesTheDevicesEnd) {
    std::string path = make_image_node(uniq("eeprom"), kNodeChr, FM_DEV_TYPE_EEPROM, 0, 2048, 0x11);
    HANDLE_T h = open_node(path);
    uint64_t pos = 0;
    EXPECT_EQ(x_fm_lseek(h, 0, FM_SEEK_END, &pos), FMR_OK);
    EXPECT_EQ(pos, 2048u);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    drop_node(path);
}

// One seek: go to start from the beginning, then move by offset under whence and expect want. The
// name becomes the test's suffix, so it must be unique in the list and hold only letters, digits
// or underscores.
struct SeekCase {
    const char *name;
    uint64_t start;
    int64_t offset;
    uint8_t whence;
    uint64_t want;
};

class DevSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(DevSeek, ClampsToTheDevice) {
    const SeekCase &c = GetParam();
    std::string path = make_image_node(uniq("seek"), kNodeBlk, FM_DEV_TYPE_USB, 4, 8192);
    HANDLE_T h = open_node(path);
    uint64_t pos = 0;
    // The relative cases build on this position, so a failure here ends the test.
    ASSERT_EQ(x_fm_lseek(h, static_cast<int64_t>(c.start), FM_SEEK_BGN, &pos), FMR_OK);
    // A target outside the device is no error: the seek answers FMR_OK and pos reports the clamped
    // position, between 0 and 8192.
    EXPECT_EQ(x_fm_lseek(h, c.offset, c.whence, &pos), FMR_OK);
    EXPECT_EQ(pos, c.want);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    drop_node(path);
}

// Worked cases: 100 - 200 falls below zero and gives 0, 8192 - 10 gives 8182, and 8192 + 5 stays
// at 8192. INT64_MIN has no positive counterpart in int64_t, so the last case catches a seek that
// negates its offset to get a distance.
INSTANTIATE_TEST_SUITE_P(Cases, DevSeek,
                         ::testing::Values(SeekCase{"BeyondTheSize", 0, 100000, FM_SEEK_BGN, 8192},
                                           SeekCase{"BackBeforeTheStart", 100, -200, FM_SEEK_CUR, 0},
                                           SeekCase{"ForwardFromCurrent", 100, 50, FM_SEEK_CUR, 150},
                                           SeekCase{"PastTheEnd", 0, 5, FM_SEEK_END, 8192},
                                           SeekCase{"BackFromTheEnd", 0, -10, FM_SEEK_END, 8182},
                                           SeekCase{"MostNegative", 10, INT64_MIN, FM_SEEK_CUR, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

std::atomic<int> g_fail_errno{0};
// Fails as pread does, with -1 and errno. errno belongs to the calling thread and other calls may
// change it, so it is set here at the moment of failure and not by the test beforehand.
ssize_t failing_pread(int, void *, size_t, uint64_t) {
    errno = g_fail_errno.load();
    return -1;
}

struct ErrnoCase {
    const char *name;
    uint32_t mode;
    int err;
    int32_t want;
};

class DevErrno : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(DevErrno, ReadFailuresMapByNodeKind) {
    const ErrnoCase &c = GetParam();
    std::string path = make_image_node(uniq("err"), c.mode, FM_DEV_TYPE_USB, 5, 4096);
    HANDLE_T h = open_node(path);
    g_fail_errno = c.err;
    {
        // The node is opened before the hook is replaced, and the inner block restores it before
        // the close, so only the read meets the failure.
        PlatformScope scope([](tvmw::platform::StoragePlatform &p) { p.dev_pread = failing_pread; });
        uint8_t buf[8];
        uint32_t got = 0;
        EXPECT_EQ(x_fm_read(h, buf, sizeof buf, &got), c.want);
    }
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    drop_node(path);
}

// EFAULT and EINVAL trade places between the kinds: on a block node EFAULT means end of file and
// EINVAL gives FMR_CORE, on a character node the reverse. EIO is a device error on both, and the
// remaining codes tried, ENXIO and ENOSPC, give FMR_CORE.
INSTANTIATE_TEST_SUITE_P(Cases, DevErrno,
                         ::testing::Values(ErrnoCase{"BlkEio", kNodeBlk, EIO, FMR_DEVICE_ERROR},
                                           ErrnoCase{"BlkEfault", kNodeBlk, EFAULT, FMR_EOF},
                                           ErrnoCase{"BlkEinval", kNodeBlk, EINVAL, FMR_CORE},
                                           ErrnoCase{"BlkEnxio", kNodeBlk, ENXIO, FMR_CORE},
                                           ErrnoCase{"ChrEio", kNodeChr, EIO, FMR_DEVICE_ERROR},
                                           ErrnoCase{"ChrEfault", kNodeChr, EFAULT, FMR_CORE},
                                           ErrnoCase{"ChrEinval", kNodeChr, EINVAL, FMR_EOF},
                                           ErrnoCase{"ChrOther", kNodeChr, ENOSPC, FMR_CORE}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(DevTest, ReadingAtTheEndAnswersEndOfFile) {
    std::string path = make_image_node(uniq("eof"), kNodeBlk, FM_DEV_TYPE_USB, 6, 4096);
    HANDLE_T h = open_node(path);
    uint64_t pos = 0;
    ASSERT_EQ(x_fm_lseek(h, 0, FM_SEEK_END, &pos), FMR_OK);
    uint8_t buf[8];
    // Starts at 1 so that the check for 0 proves the read wrote the count even though it returned
    // FMR_EOF.
    uint32_t got = 1;
    EXPECT_EQ(x_fm_read(h, buf, sizeof buf, &got), FMR_EOF);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    drop_node(path);
}

// Reads from two threads through two handles at different positions: each
// gets its own position's bytes (the descriptor is shared).
TEST_F(DevTest, SharedDescriptorKeepsEveryReadAtItsPosition) {
    constexpr uint32_t kSize = 256 * 1024;
    std::string path = make_image_node(uniq("par"), kNodeBlk, FM_DEV_TYPE_USB, 8, kSize);
    std::vector<uint8_t> data = pattern(kSize, 3);
    image_put(path, 0, data);
    // Both threads add to this, hence the atomic; a mismatch is counted and the loop goes on, and
    // the total is checked after the joins.
    std::atomic<int> bad{0};
    auto reader = [&](uint32_t start) {
        HANDLE_T h = open_node(path, FM_OPEN_READ);
        uint8_t buf[512];
        for (int round = 0; round < 200; ++round) {
            // The modulus, 262144 - 512 = 261632, keeps each 512-byte read inside the image, so a
            // short read counts as an error. The reader starting at 0 gets no further than 203776,
            // while the one starting at 100000 wraps in round 158, where 261792 becomes 160.
            uint64_t pos = (start + static_cast<uint32_t>(round) * 1024u) % (kSize - sizeof buf);
            uint64_t got_pos = 0;
            uint32_t got = 0;
            if (x_fm_lseek(h, static_cast<int64_t>(pos), FM_SEEK_BGN, &got_pos) != FMR_OK ||
                x_fm_read(h, buf, sizeof buf, &got) != FMR_OK || got != sizeof buf ||
                memcmp(buf, data.data() + pos, sizeof buf) != 0) {
                ++bad;
            }
        }
        EXPECT_EQ(x_fm_close(h), FMR_OK);
    };
    std::thread t1(reader, 0), t2(reader, 100000);
    t1.join();
    t2.join();
    EXPECT_EQ(bad.load(), 0);
    drop_node(path);
}

// Shared by a test and the completion callback under mtx. It must outlive every request that was
// given its address. done counts the completions, while cond and bytes keep only the latest one.
struct AsyncWait {
    std::mutex mtx;
    std::condition_variable cv;
    int done = 0;
    int32_t cond = 0;
    uint32_t bytes = 0;
};

void async_nfy(HANDLE_T, void *tag, int32_t cond, uint32_t bytes) {
    auto *w = static_cast<AsyncWait *>(tag);
    std::lock_guard<std::mutex> guard(w->mtx);
    ++w->done;
    w->cond = cond;
    w->bytes = bytes;
    // Notifying under the lock keeps the waiter from returning, and its AsyncWait from going out
    // of scope, while cv is still in use here.
    w->cv.notify_all();
}

TEST_F(DevTest, AsyncTransfersCompleteAndEndTheirRequestHandles) {
    std::string path = make_image_node(uniq("aio"), kNodeBlk, FM_DEV_TYPE_USB, 10, 8192);
    HANDLE_T h = open_node(path);
    std::vector<uint8_t> out = pattern(1000, 9);
    AsyncWait w;
    HANDLE_T req = NULL_HANDLE;
    ASSERT_EQ(x_fm_write_async(h, out.data(), 1000, 0, async_nfy, &w, &req), FMR_OK);
    {
        std::unique_lock<std::mutex> lock(w.mtx);
        // The predicate also covers a completion that arrived before the wait began; the limit
        // turns a lost one into a failure instead of a hang.
        ASSERT_TRUE(w.cv.wait_for(lock, std::chrono::seconds(20), [&] { return w.done == 1; }));
    }
    EXPECT_EQ(w.cond, FM_ASYNC_COND_WRITE_OK);
    EXPECT_EQ(w.bytes, 1000u);
    EXPECT_EQ(image_bytes(path, 0, 1000), out);
    // The request ended with its completion: its handle is gone.
    HANDLE_TYPE_T type = 0;
    // Polled, because the callback may signal shortly before the request's handle goes away.
    EXPECT_TRUE(wait_until([&] { return x_handle_get_type(req, &type) != HR_OK; }));
    // Reads started and the handle closed at once: the close waits for them.
    std::vector<std::vector<uint8_t>> bufs(8, std::vector<uint8_t>(1000));
    AsyncWait r;
    uint64_t pos = 0;
    for (auto &b : bufs) {
        // Rewinding before each request aims all eight reads at the first 1000 bytes, which the
        // comparison with out below relies on.
        ASSERT_EQ(x_fm_lseek(h, 0, FM_SEEK_BGN, &pos), FMR_OK);
        ASSERT_EQ(x_fm_read_async(h, b.data(), 1000, 0, async_nfy, &r, &req), FMR_OK);
    }
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    {
        std::unique_lock<std::mutex> lock(r.mtx);
        ASSERT_TRUE(r.cv.wait_for(lock, std::chrono::seconds(20), [&] { return r.done == 8; }));
    }
    for (auto &b : bufs) EXPECT_EQ(b, out);
    EXPECT_EQ(fds_on(path), 0);
    drop_node(path);
}

TEST_F(DevTest, AsyncOnFlashIsRefusedWithoutTouchingTheDevice) {
    tvmw::platform::FakeNand n;
    n.size = 4 * 16384;
    n.erase_size = 16384;
    std::string path = make_flash_node(uniq("mtdblock"), kNodeBlk, n, FM_DEV_TYPE_FLASH2, 11);
    HANDLE_T h = open_node(path);
    uint8_t buf[16];
    AsyncWait w;
    HANDLE_T req = NULL_HANDLE;
    EXPECT_EQ(x_fm_read_async(h, buf, sizeof buf, 0, async_nfy, &w, &req), FMR_ASYNC_NOT_SUPPORTED);
    EXPECT_EQ(nand_of(path).writes, 0u);
    FM_DEV_REQ_T dreq{};
    // A zeroed request handed straight to the open record is turned down as well. The record is
    // reached through the cached entry, so this has to come before the close.
    EXPECT_EQ(fm_dev_send_req(entry_of(path)->pt_dev, &dreq), FMR_DEVICE_ERROR);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    drop_node(path);
}

TEST_F(DevTest, ARecordNotOpenIsRefused) {
    FM_DEV_REC_T rec{};
    // Zero-initialising leaves 0 here, which is a valid descriptor number, so the closed state has
    // to be set explicitly.
    rec.i4_fd = -1;
    EXPECT_EQ(fm_dev_close(&rec), FMR_INVAL);
    EXPECT_EQ(blkdev_read(nullptr), FMR_ARG);
    FM_RW_REQ_T req{};
    // A missing request and an empty one are told apart: null gives FMR_ARG, a zeroed request
    // FMR_INVAL. A sync on null, by contrast, succeeds.
    EXPECT_EQ(blkdev_read(&req), FMR_INVAL);
    EXPECT_EQ(chrdev_sync(nullptr), FMR_OK);
}

}  // namespace
}  // namespace tvmw::test
