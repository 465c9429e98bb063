// Flash access over the NAND stand-in: logical blocks are the good blocks in
// order, failed erases and writes move the data to the next good block with
// the block's other bytes kept, and running out of good blocks is reported
// with the true count.
#include <thread>

#include "storage/fm_dev_env.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

using tvmw::platform::FakeNand;
using tvmw::platform::FakeNandRegion;

constexpr uint32_t kEs = 16384;

FakeNand nand(uint32_t blocks, std::set<uint32_t> bad_blocks = {}, std::vector<FakeNandRegion> regions = {}) {
    FakeNand n;
    n.size = blocks * kEs;
    n.erase_size = kEs;
    n.regions = std::move(regions);
    for (uint32_t b : bad_blocks) n.bad.insert(b * kEs);
    return n;
}

// An open flash node and its record.
struct Flash {
    std::string path;
    HANDLE_T h = NULL_HANDLE;
    FM_DEV_REC_T *rec = nullptr;
    explicit Flash(const FakeNand &n, uint32_t mode = kNodeChr) {
        path = make_flash_node(uniq("mtd"), mode, n, FM_DEV_TYPE_FLASH2, static_cast<uint16_t>(200 + counter()++));
        EXPECT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, 0, 1, &h), FMR_OK);
        FM_XENTRY_T *e = entry_of(path);
        rec = e != nullptr ? e->pt_dev : nullptr;
    }
    ~Flash() {
        EXPECT_EQ(x_fm_close(h), FMR_OK);
        drop_node(path);
    }
    static int &counter() {
        static int n = 0;
        return n;
    }
};

struct MapCase {
    const char *name;
    uint32_t blocks;
    std::set<uint32_t> bad;
    std::vector<FakeNandRegion> regions;
};

class FlashMap : public ::testing::TestWithParam<MapCase> {};

// Every logical block written with its own pattern lands in the n-th good
// physical block; past the good blocks nothing is written.
TEST_P(FlashMap, LogicalBlocksAreTheGoodBlocksInOrder) {
    const MapCase &c = GetParam();
    Flash f(nand(c.blocks, c.bad, c.regions));
    ASSERT_NE(f.rec, nullptr);
    std::vector<uint32_t> good;
    for (uint32_t b = 0; b < c.blocks; ++b) {
        if (c.bad.count(b) == 0) good.push_back(b);
    }
    for (uint32_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> data = pattern(kEs, n);
        uint32_t done = 0;
        ASSERT_EQ(fm_flash_write(f.rec, n * kEs, data.data(), kEs, &done), FMR_OK) << n;
        EXPECT_EQ(done, kEs);
    }
    for (uint32_t n = 0; n < good.size(); ++n) {
        EXPECT_EQ(image_bytes(f.path, static_cast<uint64_t>(good[n]) * kEs, kEs), pattern(kEs, n)) << n;
        std::vector<uint8_t> back(kEs);
        uint32_t done = 0;
        ASSERT_EQ(fm_flash_read(f.rec, n * kEs, back.data(), kEs, &done), FMR_OK);
        EXPECT_EQ(back, pattern(kEs, n));
    }
    uint8_t byte = 0;
    uint32_t done = 0;
    EXPECT_EQ(fm_flash_write(f.rec, static_cast<uint32_t>(good.size()) * kEs, &byte, 1, &done), FMR_OUT_OF_RANGE);
    EXPECT_EQ(done, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashMap,
    ::testing::Values(
        MapCase{"NoRegionsNoBadBlocks", 6, {}, {}}, MapCase{"NoRegionsFirstBad", 6, {0}, {}},
        MapCase{"NoRegionsBlockOneBad", 6, {1}, {}}, MapCase{"NoRegionsLastBad", 6, {5}, {}},
        MapCase{"TwoRegionsBadInEach", 8, {1, 5, 6}, {{0, kEs, 3}, {3 * kEs, kEs, 5}}},
        MapCase{"ThreeRegionsBadAtTheirEdges", 9, {2, 3, 8}, {{0, kEs, 3}, {3 * kEs, kEs, 3}, {6 * kEs, kEs, 3}}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(Flash, WithBlockOneBadOffsetOneBlockReadsPhysicalBlockTwo) {
    Flash f(nand(4, {1}));
    std::vector<uint8_t> phys2 = pattern(kEs, 77);
    image_put(f.path, 2 * kEs, phys2);
    std::vector<uint8_t> back(kEs);
    uint32_t done = 0;
    ASSERT_EQ(fm_flash_read(f.rec, kEs, back.data(), kEs, &done), FMR_OK);
    EXPECT_EQ(back, phys2);
}

TEST(Flash, ReadingPastTheGoodBlocksReportsTheTrueCountAndZeroesOnlyTheRest) {
    Flash f(nand(4, {3}));
    std::vector<uint8_t> last = pattern(kEs, 5);
    image_put(f.path, 2 * kEs, last);
    std::vector<uint8_t> buf(kEs, 0xEE);
    uint32_t done = 0;
    // Logical blocks 0..2 exist; half of block 2 and nothing after it.
    EXPECT_EQ(fm_flash_read(f.rec, 2 * kEs + kEs / 2, buf.data(), kEs, &done), FMR_OUT_OF_RANGE);
    EXPECT_EQ(done, kEs / 2);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + kEs / 2, last.begin() + kEs / 2));
    EXPECT_TRUE(std::all_of(buf.begin() + kEs / 2, buf.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Flash, WritingPastTheGoodBlocksReportsTheTrueCount) {
    Flash f(nand(4, {0}));
    std::vector<uint8_t> data = pattern(kEs, 6);
    uint32_t done = 0;
    EXPECT_EQ(fm_flash_write(f.rec, 2 * kEs + 100, data.data(), kEs, &done), FMR_OUT_OF_RANGE);
    EXPECT_EQ(done, kEs - 100);
    EXPECT_EQ(image_bytes(f.path, 3 * kEs + 100, kEs - 100), std::vector<uint8_t>(data.begin(), data.end() - 100));
}

TEST(Flash, ASmallWriteKeepsTheBlocksOtherBytes) {
    Flash f(nand(4));
    std::vector<uint8_t> old = pattern(kEs, 8);
    uint32_t done = 0;
    ASSERT_EQ(fm_flash_write(f.rec, kEs, old.data(), kEs, &done), FMR_OK);
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(fm_flash_write(f.rec, kEs + 100, ten, 10, &done), FMR_OK);
    std::vector<uint8_t> want = old;
    std::copy(ten, ten + 10, want.begin() + 100);
    EXPECT_EQ(image_bytes(f.path, kEs, kEs), want);
    EXPECT_EQ(image_bytes(f.path, 0, kEs), std::vector<uint8_t>(kEs, 0xFF));
}

struct FaultCase {
    const char *name;
    bool erase;  // else the write fails
};

class FlashFault : public ::testing::TestWithParam<FaultCase> {};

// The failing block is marked bad on the device and in the table; the
// logical block moves to the next good block with its untouched bytes.
TEST_P(FlashFault, TheDataMoveToTheNextGoodBlockWhole) {
    Flash f(nand(5));
    std::vector<uint8_t> old = pattern(kEs, 10);
    uint32_t done = 0;
    ASSERT_EQ(fm_flash_write(f.rec, kEs, old.data(), kEs, &done), FMR_OK);
    std::set<uint32_t> fault = {kEs};
    ASSERT_TRUE(tvmw::platform::storage_fake_nand_faults(real(f.path), GetParam().erase ? fault : std::set<uint32_t>{},
                                                         GetParam().erase ? std::set<uint32_t>{} : fault));
    const uint8_t ten[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(fm_flash_write(f.rec, kEs + 300, ten, 10, &done), FMR_OK);
    EXPECT_EQ(done, 10u);
    FakeNand st = nand_of(f.path);
    EXPECT_EQ(st.bad.count(kEs), 1u);
    std::vector<uint8_t> want = old;
    std::fill(want.begin() + 300, want.begin() + 310, 9);
    EXPECT_EQ(image_bytes(f.path, 2 * kEs, kEs), want);
    std::vector<uint8_t> back(kEs);
    ASSERT_EQ(fm_flash_read(f.rec, kEs, back.data(), kEs, &done), FMR_OK);
    EXPECT_EQ(back, want);
    // The block before is untouched.
    EXPECT_EQ(image_bytes(f.path, 0, kEs), std::vector<uint8_t>(kEs, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashFault,
                         ::testing::Values(FaultCase{"EraseFails", true}, FaultCase{"WriteFails", false}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(Flash, AReadOnlyFlashRefusesWrites) {
    FakeNand n = nand(2);
    n.flags = 0;
    Flash f(n);
    uint8_t b = 1;
    uint32_t done = 0;
    EXPECT_EQ(fm_flash_write(f.rec, 0, &b, 1, &done), FMR_PERM_DENY);
    uint32_t wrote = 0;
    EXPECT_EQ(x_fm_write(f.h, &b, 1, &wrote), FMR_PERM_DENY);
}

// Without the "no erase needed" flag every write erases first; the stand-in
// ANDs what is written into the cells, so a write that skipped its erase
// shows in the data.
TEST(Flash, TheStandInCatchesAWriteWithoutErase) {
    FakeNand n = nand(2);
    n.flags = 0x400 | 0x1000;
    Flash f(n);
    uint8_t a = 0xF0, b = 0x0F;
    uint32_t done = 0;
    ASSERT_EQ(fm_flash_write(f.rec, 0, &a, 1, &done), FMR_OK);
    ASSERT_EQ(fm_flash_write(f.rec, 0, &b, 1, &done), FMR_OK);
    EXPECT_EQ(image_bytes(f.path, 0, 1)[0], 0x00);
    EXPECT_EQ(nand_of(f.path).erases, 0u);
}

TEST(Flash, InfoRequestsAndErase) {
    Flash f(nand(3));
    FM_FLASH_INFO_T info{8, 0, 0, nullptr};
    EXPECT_EQ(fm_flash_get_info(f.rec, &info), FMR_INVAL);
    info = {FM_FLASH_INFO_SIZE | FM_FLASH_INFO_ERASE_SIZE, 0, 0, nullptr};
    EXPECT_EQ(fm_flash_get_info(f.rec, &info), FMR_OK);
    EXPECT_EQ(info.ui4_size, 3 * kEs);
    EXPECT_EQ(info.ui4_erase_size, kEs);
    ASSERT_NE(f.rec->pt_region_tbl, nullptr);
    EXPECT_EQ(f.rec->pt_region_tbl->i4_count, 3);
    image_put(f.path, kEs, std::vector<uint8_t>(kEs, 0));
    EXPECT_EQ(erase_flash(f.rec->i4_fd, kEs, kEs), 0);
    EXPECT_EQ(image_bytes(f.path, kEs, kEs), std::vector<uint8_t>(kEs, 0xFF));
    ASSERT_TRUE(tvmw::platform::storage_fake_nand_faults(real(f.path), {0}, {}));
    EXPECT_EQ(erase_flash(f.rec->i4_fd, 0, kEs), 1);
}

TEST(Flash, TheCharacterNodeTransfersThroughTheHandle) {
    Flash f(nand(4, {2}));
    std::vector<uint8_t> data = pattern(3 * kEs, 12);
    uint32_t done = 0;
    ASSERT_EQ(x_fm_write(f.h, data.data(), 3 * kEs, &done), FMR_OK);
    EXPECT_EQ(done, 3 * kEs);
    uint64_t pos = 0;
    ASSERT_EQ(x_fm_lseek(f.h, 0, FM_SEEK_BGN, &pos), FMR_OK);
    std::vector<uint8_t> back(3 * kEs);
    ASSERT_EQ(x_fm_read(f.h, back.data(), 3 * kEs, &done), FMR_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(image_bytes(f.path, 3 * kEs, kEs), std::vector<uint8_t>(data.begin() + 2 * kEs, data.end()));
}

// Two handles on one node write their own halves from two threads, read
// and write being whole-block read-modify-erase-writes: no byte of either
// lands elsewhere or is lost.
TEST(Flash, TwoHandlesUnderStressMisplaceNoByte) {
    Flash f(nand(4));
    HANDLE_T h2 = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, f.path.c_str(), FM_OPEN_RDWR, 0, 0, &h2), FMR_OK);
    std::vector<uint8_t> want(4 * kEs, 0xFF);
    auto writer = [&](HANDLE_T h, uint32_t lane, std::vector<uint8_t> *mine) {
        for (uint32_t round = 0; round < 40; ++round) {
            // Lanes interleave every 512 bytes, so both share every block.
            uint32_t slot = (round * 7 + lane) % 64;
            uint64_t off = static_cast<uint64_t>(slot) * 1024 + lane * 512;
            std::vector<uint8_t> d = pattern(512, round * 2 + lane);
            uint64_t pos = 0;
            uint32_t done = 0;
            EXPECT_EQ(x_fm_lseek(h, static_cast<int64_t>(off), FM_SEEK_BGN, &pos), FMR_OK);
            EXPECT_EQ(x_fm_write(h, d.data(), 512, &done), FMR_OK);
            std::copy(d.begin(), d.end(), mine->begin() + static_cast<long>(off));
        }
    };
    std::vector<uint8_t> a(4 * kEs, 0xFF), b(4 * kEs, 0xFF);
    std::thread t1(writer, f.h, 0, &a), t2(writer, h2, 1, &b);
    t1.join();
    t2.join();
    for (size_t i = 0; i < want.size(); ++i) want[i] = ((i / 512) % 2 == 0) ? a[i] : b[i];
    EXPECT_EQ(image_bytes(f.path, 0, 4 * kEs), want);
    EXPECT_EQ(x_fm_close(h2), FMR_OK);
}

}  // namespace
}  // namespace tvmw::test

namespace tvmw::test {
namespace {

// The pattern fill runs to the partition's end without a seam between
// buffers, through the cache, and is flushed when it closes.
TEST(FlashErase, APatternFillsThePartitionSeamlessly) {
    FakeNand n = nand(6, {2});
    std::string path = make_flash_node(uniq("mtdblock"), kNodeBlk, n, FM_DEV_TYPE_FLASH2, 400);
    const uint8_t pat[7] = {'p', 'a', 't', 't', 'e', 'r', 'n'};
    ASSERT_EQ(x_fm_erase_flash_part(path.c_str(), pat, sizeof pat), FMR_OK);
    // Logical blocks 0..4 live in physical 0, 1, 3, 4, 5.
    std::vector<uint8_t> want(6 * kEs);
    for (size_t i = 0; i < want.size(); ++i) want[i] = pat[i % sizeof pat];
    const uint32_t phys[] = {0, 1, 3, 4, 5};
    for (uint32_t l = 0; l < 5; ++l) {
        EXPECT_EQ(image_bytes(path, static_cast<uint64_t>(phys[l]) * kEs, kEs),
                  std::vector<uint8_t>(want.begin() + l * kEs, want.begin() + (l + 1) * kEs))
            << l;
    }
    drop_node(path);
}

TEST(FlashErase, RefusalsOfTheFill) {
    const uint8_t pat[2] = {1, 2};
    EXPECT_EQ(x_fm_erase_flash_part(nullptr, pat, 2), FMR_ARG);
    EXPECT_EQ(x_fm_erase_flash_part("/dev/x", nullptr, 2), FMR_ARG);
    EXPECT_EQ(x_fm_erase_flash_part("/dev/x", pat, 0), FMR_ARG);
    FakeNand n = nand(2);
    std::string path = make_flash_node(uniq("mtdblock"), kNodeBlk, n, FM_DEV_TYPE_FLASH2, 401);
    HANDLE_T other = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &other), FMR_OK);
    EXPECT_EQ(x_fm_erase_flash_part(path.c_str(), pat, 2), FMR_BUSY);
    EXPECT_EQ(x_fm_close(other), FMR_OK);
    std::vector<uint8_t> big(kEs + 1, 7);
    EXPECT_EQ(x_fm_erase_flash_part(path.c_str(), big.data(), kEs + 1), FMR_INVAL);
    drop_node(path);
    std::string usb = make_image_node(uniq("sdz"), kNodeBlk, FM_DEV_TYPE_USB, 402, 8192);
    EXPECT_EQ(x_fm_erase_flash_part(usb.c_str(), pat, 2), FMR_INVAL);
    drop_node(usb);
    // Type 97 fills one erase block per write as well.
    std::string f1 = make_flash_node(uniq("mtdblock"), kNodeBlk, nand(2), FM_DEV_TYPE_FLASH1, 403);
    ASSERT_EQ(x_fm_erase_flash_part(f1.c_str(), pat, 2), FMR_OK);
    std::vector<uint8_t> want(2 * kEs);
    for (size_t i = 0; i < want.size(); ++i) want[i] = pat[i % 2];
    EXPECT_EQ(image_bytes(f1, 0, 2 * kEs), want);
    drop_node(f1);
}

}  // namespace
}  // namespace tvmw::test

namespace tvmw::test {
namespace {

// Flash offsets are 32-bit words: a position at 4 GiB or beyond is out of
// range instead of landing at its low word, and regions reaching past 4 GiB
// are refused when the device opens.
TEST(Flash32Bit, PositionsAndRegionsBeyondFourGiB) {
    Flash f(nand(2));
    FM_XENTRY_T *e = entry_of(f.path);
    ASSERT_NE(e, nullptr);
    uint8_t buf[16] = {};
    FM_RW_REQ_T req{};
    req.pt_xent = e;
    req.pv_data = buf;
    req.ui4_count = sizeof buf;
    req.ui8_offset = 0x100000000ull;
    req.ui2_flags = FM_RW_FLAG_SYNC | FM_RW_FLAG_DIRECT;
    EXPECT_EQ(chrdev_write(&req), FMR_OUT_OF_RANGE);
    EXPECT_EQ(req.ui4_done, 0u);
    EXPECT_EQ(image_bytes(f.path, 0, 16), std::vector<uint8_t>(16, 0xFF));

    FakeNand far = nand(2, {}, {{0xFFFFC000u, kEs, 2}});
    std::string path = make_flash_node(uniq("mtd"), kNodeChr, far, FM_DEV_TYPE_FLASH2, 404);
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_CORE);
    drop_node(path);
}

}  // namespace
}  // namespace tvmw::test
