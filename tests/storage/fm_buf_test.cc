// test-labels: threads
// The flash write-back cache over the NAND stand-in: blocks made and read
// ahead, hits without flash access, the writer woken through its timer
// callback, write-back failures kept dirty and reported, a budget held by
// failed blocks, direct writes seen by cached blocks, and a stress of the
// writer, two clients and flushes.
#include <errno.h>

#include <atomic>
#include <thread>

#include "storage/fm_buf.h"
#include "storage/fm_dev_env.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

using tvmw::platform::FakeNand;
namespace buf = tvmw::fm::buf;

constexpr uint32_t kEs = 128 * 1024;
constexpr uint32_t kBudget = 0x80000;

std::atomic<uint32_t> g_preads{0};
std::atomic<bool> g_fail_writes{false};
ssize_t (*g_next_pwrite)(int, const void *, size_t, uint64_t) = nullptr;

ssize_t counting_pread(int fd, void *b, size_t n, uint64_t off) {
    ++g_preads;
    return pread(fd, b, n, static_cast<off_t>(off));
}

// Short writes while failing: the flash layer answers -4 and marks nothing.
ssize_t flaky_pwrite(int fd, const void *b, size_t n, uint64_t off) {
    if (g_fail_writes.load()) return n > 1 ? 1 : 0;
    return g_next_pwrite(fd, b, n, off);
}

class BufTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fail_writes = false;
        FakeNand n;
        n.size = 16 * kEs;
        n.erase_size = kEs;
        path_ =
            make_flash_node(uniq("mtdblock"), kNodeBlk, n, FM_DEV_TYPE_FLASH2, static_cast<uint16_t>(300 + seq()++));
        ASSERT_EQ(x_fm_open(NULL_HANDLE, path_.c_str(), FM_OPEN_RDWR, 0, 0, &h_), FMR_OK);
        e_ = entry_of(path_);
        ASSERT_NE(e_, nullptr);
    }
    void TearDown() override {
        g_fail_writes = false;
        if (h_ != NULL_HANDLE) {
            EXPECT_EQ(x_fm_close(h_), FMR_OK);
        }
        EXPECT_EQ(buf::budget_left(), kBudget);
        drop_node(path_);
    }
    static int &seq() {
        static int n = 0;
        return n;
    }
    int32_t write_at(HANDLE_T h, uint64_t off, const std::vector<uint8_t> &d) {
        uint64_t pos = 0;
        uint32_t done = 0;
        int32_t rc = x_fm_lseek(h, static_cast<int64_t>(off), FM_SEEK_BGN, &pos);
        if (rc == FMR_OK) rc = x_fm_write(h, d.data(), static_cast<uint32_t>(d.size()), &done);
        return rc;
    }
    int32_t read_at(HANDLE_T h, uint64_t off, std::vector<uint8_t> *d) {
        uint64_t pos = 0;
        uint32_t done = 0;
        int32_t rc = x_fm_lseek(h, static_cast<int64_t>(off), FM_SEEK_BGN, &pos);
        if (rc == FMR_OK) rc = x_fm_read(h, d->data(), static_cast<uint32_t>(d->size()), &done);
        return rc;
    }
    // One writer pass, woken the way the timer wakes it.
    static void writer_pass() {
        uint32_t before = buf::pass_count();
        fm_buf_timer_nfy(NULL_HANDLE, nullptr);
        ASSERT_TRUE(wait_until([&] { return buf::pass_count() > before; }));
    }
    std::string path_;
    HANDLE_T h_ = NULL_HANDLE;
    FM_XENTRY_T *e_ = nullptr;
};

TEST_F(BufTest, ASmallWriteMakesOneFilledDirtyBlockThatTheWriterWritesBack) {
    std::vector<uint8_t> old = pattern(kEs, 1);
    image_put(path_, 0, old);
    const std::vector<uint8_t> ten(10, 0x42);
    ASSERT_EQ(write_at(h_, 5000, ten), FMR_OK);
    EXPECT_EQ(buf::dirty_count(), 1u);
    EXPECT_EQ(buf::budget_left(), kBudget - kEs);
    EXPECT_EQ(image_bytes(path_, 5000, 10), std::vector<uint8_t>(old.begin() + 5000, old.begin() + 5010));
    writer_pass();
    EXPECT_EQ(buf::dirty_count(), 0u);
    std::vector<uint8_t> want = old;
    std::copy(ten.begin(), ten.end(), want.begin() + 5000);
    // The block started at page 1 and was filled first: its other bytes and
    // the page before it are as they were.
    EXPECT_EQ(image_bytes(path_, 0, kEs), want);
}

TEST_F(BufTest, ASecondReadIsServedWithoutTheFlash) {
    image_put(path_, 0, pattern(kEs, 2));
    std::vector<uint8_t> a(3000), b(3000);
    g_preads = 0;
    PlatformScope scope([](tvmw::platform::StoragePlatform &p) { p.dev_pread = counting_pread; });
    ASSERT_EQ(read_at(h_, 100, &a), FMR_OK);
    uint32_t after_first = g_preads.load();
    EXPECT_GT(after_first, 0u);
    ASSERT_EQ(read_at(h_, 100, &b), FMR_OK);
    EXPECT_EQ(g_preads.load(), after_first);
    EXPECT_EQ(a, b);
    std::vector<uint8_t> want = pattern(kEs, 2);
    EXPECT_EQ(a, std::vector<uint8_t>(want.begin() + 100, want.begin() + 3100));
}

TEST_F(BufTest, ARequestAtTheDevicesEndAnswersEndOfFile) {
    std::vector<uint8_t> d(10);
    EXPECT_EQ(read_at(h_, 16ull * kEs, &d), FMR_EOF);
}

TEST_F(BufTest, LargeTransfersSplitIntoBlocksAndRoundTrip) {
    std::vector<uint8_t> d = pattern(3 * kEs + 5000, 3);
    ASSERT_EQ(write_at(h_, 7000, d), FMR_OK);
    std::vector<uint8_t> back(d.size());
    ASSERT_EQ(read_at(h_, 7000, &back), FMR_OK);
    EXPECT_EQ(back, d);
    ASSERT_EQ(x_fm_sync_file(h_), FMR_OK);
    EXPECT_EQ(image_bytes(path_, 7000, d.size()), d);
}

// 512 KiB of dirty blocks hold the whole budget; a further write wakes the
// writer and reuses the least recently used clean block.
TEST_F(BufTest, AFullBudgetWaitsForTheWriter) {
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(write_at(h_, i * kEs, pattern(kEs, 10 + i)), FMR_OK);
    EXPECT_EQ(buf::budget_left(), 0u);
    EXPECT_EQ(buf::dirty_count(), 4u);
    ASSERT_EQ(write_at(h_, 8 * kEs, pattern(kEs, 20)), FMR_OK);
    ASSERT_EQ(x_fm_sync_file(h_), FMR_OK);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(image_bytes(path_, i * kEs, kEs), pattern(kEs, 10 + i)) << i;
    EXPECT_EQ(image_bytes(path_, 8 * kEs, kEs), pattern(kEs, 20));
}

TEST_F(BufTest, AFailedSyncKeepsTheBlockDirtyAndALaterOneWritesIt) {
    PlatformScope scope([](tvmw::platform::StoragePlatform &p) {
        g_next_pwrite = p.dev_pwrite;
        p.dev_pwrite = flaky_pwrite;
    });
    std::vector<uint8_t> d = pattern(kEs, 4);
    ASSERT_EQ(write_at(h_, 0, d), FMR_OK);
    g_fail_writes = true;
    EXPECT_EQ(fm_buf_flush(e_, 1, 0), FMR_CORE);
    EXPECT_EQ(buf::dirty_count(), 1u);
    g_fail_writes = false;
    EXPECT_EQ(fm_buf_flush(e_, 1, 0), FMR_OK);
    EXPECT_EQ(image_bytes(path_, 0, kEs), d);
}

TEST_F(BufTest, AFailedFlushWithDropLosesTheBlockAndSaysSo) {
    PlatformScope scope([](tvmw::platform::StoragePlatform &p) {
        g_next_pwrite = p.dev_pwrite;
        p.dev_pwrite = flaky_pwrite;
    });
    ASSERT_EQ(write_at(h_, 0, pattern(kEs, 5)), FMR_OK);
    g_fail_writes = true;
    EXPECT_EQ(fm_buf_flush(e_, 1, 1), FMR_CORE);
    EXPECT_EQ(buf::dirty_count(), 0u);
    EXPECT_EQ(e_->pv_blk_head, nullptr);
}

// The writer's failure is not silent: the block stays dirty with its error,
// which the next sync reports; the last close reports it and drops it.
TEST_F(BufTest, BackgroundFailuresStayDirtyUntilSyncOrCloseReportsThem) {
    PlatformScope scope([](tvmw::platform::StoragePlatform &p) {
        g_next_pwrite = p.dev_pwrite;
        p.dev_pwrite = flaky_pwrite;
    });
    ASSERT_EQ(write_at(h_, kEs, pattern(kEs, 6)), FMR_OK);
    g_fail_writes = true;
    writer_pass();
    EXPECT_EQ(buf::dirty_count(), 1u);
    EXPECT_EQ(x_fm_sync_file(h_), FMR_CORE);
    EXPECT_EQ(buf::dirty_count(), 1u);
    EXPECT_EQ(x_fm_close(h_), FMR_CORE);
    h_ = NULL_HANDLE;
    EXPECT_EQ(buf::dirty_count(), 0u);
    g_fail_writes = false;
}

// Every block of the budget failed and the writer gave up on them: a new
// request answers their error instead of waiting for ever.
TEST_F(BufTest, ABudgetHeldByFailedBlocksAnswersTheirError) {
    PlatformScope scope([](tvmw::platform::StoragePlatform &p) {
        g_next_pwrite = p.dev_pwrite;
        p.dev_pwrite = flaky_pwrite;
    });
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(write_at(h_, i * kEs, pattern(kEs, 30 + i)), FMR_OK);
    g_fail_writes = true;
    EXPECT_EQ(write_at(h_, 8 * kEs, pattern(kEs, 40)), FMR_CORE);
    EXPECT_EQ(buf::dirty_count(), 4u);
    g_fail_writes = false;
    ASSERT_EQ(x_fm_sync_file(h_), FMR_OK);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(image_bytes(path_, i * kEs, kEs), pattern(kEs, 30 + i));
}

TEST_F(BufTest, ADirectWriteUpdatesTheCachedBlock) {
    std::vector<uint8_t> a(4096);
    ASSERT_EQ(read_at(h_, 0, &a), FMR_OK);
    HANDLE_T direct = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, path_.c_str(), FM_OPEN_RDWR, 0, 1, &direct), FMR_OK);
    std::vector<uint8_t> d = pattern(100, 7);
    ASSERT_EQ(write_at(direct, 1000, d), FMR_OK);
    EXPECT_EQ(x_fm_close(direct), FMR_OK);
    std::vector<uint8_t> b(100);
    ASSERT_EQ(read_at(h_, 1000, &b), FMR_OK);
    EXPECT_EQ(b, d);
    ASSERT_EQ(x_fm_sync_file(h_), FMR_OK);
    EXPECT_EQ(image_bytes(path_, 1000, 100), d);
}

TEST_F(BufTest, TheLastCloseGivesTheBlocksBack) {
    std::vector<uint8_t> d(100);
    ASSERT_EQ(read_at(h_, 0, &d), FMR_OK);
    EXPECT_LT(buf::budget_left(), kBudget);
    EXPECT_NE(e_->pv_blk_head, nullptr);
    EXPECT_EQ(x_fm_close(h_), FMR_OK);
    h_ = NULL_HANDLE;
    EXPECT_EQ(buf::budget_left(), kBudget);
    EXPECT_EQ(fm_buf_init(), FMR_OK);
}

// The writer, two clients on their own handles and a flushing thread: every
// byte ends where its client put it.
TEST_F(BufTest, WriterTwoClientsAndFlushesUnderStress) {
    HANDLE_T h2 = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, path_.c_str(), FM_OPEN_RDWR, 0, 0, &h2), FMR_OK);
    std::atomic<bool> stop{false};
    std::vector<uint8_t> lanes[2] = {std::vector<uint8_t>(8 * kEs, 0xFF), std::vector<uint8_t>(8 * kEs, 0xFF)};
    auto client = [&](HANDLE_T h, uint32_t lane) {
        for (uint32_t round = 0; round < 60; ++round) {
            uint64_t off = (static_cast<uint64_t>(round * 37 % 100) * 8192 + lane * 4096) % (8ull * kEs);
            std::vector<uint8_t> d = pattern(4096, round * 2 + lane);
            EXPECT_EQ(write_at(h, off, d), FMR_OK);
            std::copy(d.begin(), d.end(), lanes[lane].begin() + static_cast<long>(off));
            std::vector<uint8_t> back(4096);
            EXPECT_EQ(read_at(h, off, &back), FMR_OK);
            EXPECT_EQ(back, d);
        }
    };
    std::thread flusher([&] {
        while (!stop.load()) {
            fm_buf_timer_nfy(NULL_HANDLE, nullptr);
            EXPECT_EQ(x_fm_sync_file(h_), FMR_OK);
            std::this_thread::yield();
        }
    });
    std::thread c1(client, h_, 0), c2(client, h2, 1);
    c1.join();
    c2.join();
    stop = true;
    flusher.join();
    ASSERT_EQ(x_fm_sync_file(h2), FMR_OK);
    std::vector<uint8_t> img = image_bytes(path_, 0, 8 * kEs);
    for (size_t i = 0; i < img.size(); ++i) {
        uint8_t want = ((i / 4096) % 2 == 0) ? lanes[0][i] : lanes[1][i];
        if (img[i] != want) {
            ADD_FAILURE() << "byte " << i;
            break;
        }
    }
    EXPECT_EQ(x_fm_close(h2), FMR_OK);
}

}  // namespace
}  // namespace tvmw::test
