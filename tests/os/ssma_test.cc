// test-labels: threads
// The small-block allocator: size classes, carving, the free lists, and the
// diagnostics of bad frees and damaged blocks.
#include "x_ssma.h"
#include "os/os_seams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A block begins with a 12-byte header, and its first word holds one of these two values: this one
// while the block is handed out, the next one while it waits on a free list. The word at offset 4
// is the list link and the one at offset 8 the block size.
constexpr uint32_t kMagicUsed = 0x12345678u;
constexpr uint32_t kMagicFree = 0xABCDEFFEu;

// Pads to at least eight digits, so NULL becomes 0x00000000, as the expected messages spell it. A
// longer address is printed in full.
std::string hex(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// Goes through memcpy because a header word is read from a byte array, where a cast to uint32_t *
// would break the aliasing rules.
uint32_t get32(const void *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void put32(void *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The allocator keeps global state, so a test that took an area would affect the next one.
// Resetting on both sides gives a fresh start and drops the allocator's hold on `area` before the
// fixture is destroyed.
class Ssma : public ::testing::Test {
protected:
    void SetUp() override {
        tvmw::os::ssma_reset();
        // A non-zero fill, so that finding a zero in the area after ssma_init proves that the call
        // cleared it.
        std::memset(area, 0x5A, sizeof area);
    }
    void TearDown() override { tvmw::os::ssma_reset(); }
    // Returns void because ASSERT_EQ needs that. A failure leaves only this helper; the calling
    // test still runs on.
    void take(uint32_t len) { ASSERT_EQ(ssma_init(area, len), area); }
    uint8_t *alloc(uint32_t size) { return static_cast<uint8_t *>(ssma_alloc(size)); }
    // The dump as it is printed for this area after `used` bytes were carved,
    // with the given barrel heads.
    std::string dump_text(uint32_t len, uint32_t used, const uint8_t *const heads[8]) {
        char buf[512];
        std::string out = "\n\n|*-SSMA-DUMP-------------------------\n";
        // Tests compare whole outputs with this text, so the spacing counts, including the blank
        // before the bar of the "Free size" line.
        std::snprintf(buf, sizeof buf, "|* Buff start:%s \n|* Buff free:%s\n|* Used size:%u \n |* Free size:%u\n",
                      hex(area).c_str(), hex(area + used).c_str(), used, len - used);
        out += buf;
        for (int i = 0; i < 8; ++i) {
            std::snprintf(buf, sizeof buf, "|* BARREL[%d] free head : %s\n", i, hex(heads[i]).c_str());
            out += buf;
        }
        return out + "|*----------------------------------\n";
    }
    alignas(16) uint8_t area[4096];
};

// The first allocation from a fresh area carves three blocks of its size and
// hands out the last one, so the block size shows in the pointer.
TEST_F(Ssma, SizesPickTheSmallestBarrelThatHoldsSizePlusHeader) {
    struct Row {
        const char *what;
        uint32_t size;
        uint32_t block;
    };
    // The expected blocks follow from size + 12 taken to the next multiple of 4 strictly above it:
    // 3 gives 16 and fits 16, while 4 gives 20 and needs 32, and 20 gives 36 and needs 64. The
    // last row gives 1012.
    const Row rows[] = {
        {"zero bytes get a 16-byte block", 0, 16},
        {"four usable bytes in a 16-byte block", 3, 16},
        {"4 bytes round past 16", 4, 32},
        {"16 bytes fit 32", 16, 32},
        {"20 bytes need 64", 20, 64},
        {"500 bytes need 1024", 500, 1024},
        {"999 bytes still fit 1024", 999, 1024},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Without a reset, blocks carved for earlier rows would shift the offset expected below.
        tvmw::os::ssma_reset();
        take(sizeof area);
        uint8_t *p = alloc(r.size);
        ASSERT_NE(p, nullptr);
        // Three blocks, or as many as fit. For a 64-byte block the pointer is area + 2 * 64 + 12 =
        // area + 140. The 1024 row still takes the first branch, since 4 * 1024 is exactly 4096.
        const uint32_t carved = r.block * 4 <= sizeof area ? 3 : static_cast<uint32_t>(sizeof area / r.block);
        EXPECT_EQ(p, area + (carved - 1) * r.block + 12);
        EXPECT_EQ(get32(p - 12), kMagicUsed);
        EXPECT_EQ(get32(p - 4), r.block);
    }
}

TEST_F(Ssma, OversizeRequestsAreRefusedWithoutWrapping) {
    take(sizeof area);
    struct Row {
        const char *what;
        uint32_t size;
        const char *shown;
    };
    // The message shows the padded size computed without 32-bit wrapping: 0xFFFFFFFF + 12 is
    // 4294967307, shown as 4294967308. In 32 bits the sum would be 11 and pass for a small
    // request. The first row is refused at 1016, so the limit lies below the block size of 1024.
    const Row rows[] = {
        {"one byte too many", 1000, "1016"},
        {"would wrap to a small size in 32 bits", 0xFFFFFFFFu, "4294967308"},
        {"just below the wrap", 0xFFFFFFF0u, "4294967296"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CaptureStdout();
        EXPECT_EQ(ssma_alloc(r.size), nullptr);
        std::string out = GetCapturedStdout();
        EXPECT_TRUE(contains(out, std::string("[SSMA ERR]Alloc size out of bounds ") + r.shown + ", Caller 0x")) << out;
    }
    // Nothing was carved by the refused requests.
    EXPECT_EQ(alloc(0), area + 2 * 16 + 12);
}

TEST_F(Ssma, FirstAllocationCarvesThreeBlocksTheNextTwoCarveNothing) {
    take(sizeof area);
    uint8_t *a = alloc(0);
    uint8_t *b = alloc(0);
    uint8_t *c = alloc(0);
    EXPECT_EQ(a, area + 32 + 12);
    EXPECT_EQ(b, area + 16 + 12);
    EXPECT_EQ(c, area + 0 + 12);
    // Another barrel carves after the first three blocks.
    EXPECT_EQ(alloc(4), area + 48 + 2 * 32 + 12);
    // The fourth of the first barrel carves three more after those.
    EXPECT_EQ(alloc(0), area + 48 + 96 + 2 * 16 + 12);
}

TEST_F(Ssma, FreedBlocksAreReusedLastFreedFirst) {
    take(sizeof area);
    // Both requests land in the 32-byte barrel (8 + 12 = 20), so the two blocks share one free
    // list.
    uint8_t *a = alloc(8);
    uint8_t *b = alloc(8);
    ssma_free(a);
    ssma_free(b);
    EXPECT_EQ(get32(a - 12), kMagicFree);
    EXPECT_EQ(alloc(8), b);
    EXPECT_EQ(alloc(8), a);
}

TEST_F(Ssma, AreaTooSmallForThreeCarvesWhatFitsThenRunsOut) {
    take(40);  // two 16-byte blocks and 8 bytes that fit nothing
    // The length is kept as passed, not cut down to the 32 bytes that can be carved.
    EXPECT_EQ(buff_size, 40u);
    uint8_t *first = alloc(0);
    EXPECT_EQ(first, area + 16 + 12);
    EXPECT_EQ(alloc(0), area + 12);
    CaptureStdout();
    EXPECT_EQ(alloc(0), nullptr);
    std::string out = GetCapturedStdout();
    // No barrel has a free block left, so all eight heads print as zero, with 32 bytes used and 8
    // free.
    const uint8_t *heads[8] = {};
    EXPECT_EQ(out, "[SSMA]Out of memory!!!\n" + dump_text(40, 32, heads));
    // A freed block is found again; nothing else changed.
    ssma_free(first);
    EXPECT_EQ(alloc(0), first);
}

TEST_F(Ssma, DoubleFreeIsReportedAndChangesNothing) {
    take(sizeof area);
    uint8_t *a = alloc(0);
    uint8_t *b = alloc(0);
    ssma_free(a);
    CaptureStdout();
    ssma_free(a);
    std::string out = GetCapturedStdout();
    EXPECT_TRUE(contains(out, "[SSMA ERR] Memory double free? Caller 0x")) << out;
    // The block is on the list once: two allocations give two blocks.
    uint8_t *x = alloc(0);
    uint8_t *y = alloc(0);
    // The list holds a, then the third block at offset 0. Had the second free linked a again, y
    // would be a too.
    EXPECT_EQ(x, a);
    EXPECT_NE(y, a);
    EXPECT_NE(y, b);
}

TEST_F(Ssma, FreeOfAPointerOutsideTheCarvedPartIsReported) {
    take(sizeof area);
    uint8_t *a = alloc(0);  // carves 48 bytes
    struct Row {
        const char *what;
        void *p;
    };
    // The upper bound is the end of the carved part, not of the area. The first row lies well
    // inside the 4096 bytes, but its header would start exactly at offset 48, where carving
    // stopped.
    const Row rows[] = {
        {"beyond the carved part", area + 48 + 12},
        {"header would start before the area", area + 4},
        {"NULL", nullptr},
        {"before the area", area - 64},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CaptureStdout();
        ssma_free(r.p);
        std::string out = GetCapturedStdout();
        // Only the start of the message is compared, because the caller's address after it varies.
        std::string expected = "[SSMA ERR]Free an invalid pointer : " + hex(r.p) + " is not in [ " + hex(area) + ", " +
                               hex(area + 48) + " ], caller:0x";
        EXPECT_EQ(out.compare(0, expected.size(), expected), 0) << out;
    }
    EXPECT_EQ(get32(a - 12), kMagicUsed);
}

TEST_F(Ssma, FreeOfAnOverwrittenBlockIsReportedAndLeftAlone) {
    take(sizeof area);
    uint8_t *a = alloc(0);
    uint8_t *b = alloc(0);
    struct Row {
        const char *what;
        uint32_t magic;
        uint32_t size;
    };
    // The rows damage one header field at a time. In the last, 1024 is a real block size, but a
    // block at offset 32 would then end at 1056, past the 48 carved bytes.
    const Row rows[] = {
        {"magic overwritten", 0xDEADBEEFu, 16},
        {"size that is no barrel's", kMagicUsed, 24},
        {"size running past the carved part", kMagicUsed, 1024},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        put32(a - 12, r.magic);
        put32(a - 4, r.size);
        CaptureStdout();
        ssma_free(a);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(out, "[SSMA ERR] Free:Memory overwritten?, Address:" + hex(a) + "\n");
        EXPECT_EQ(get32(a - 12), r.magic);
    }
    // The damaged block never reached a list.
    ssma_free(b);
    // The list now holds b and the block at offset 0. If a had slipped in, it would show up in
    // these two allocations.
    EXPECT_EQ(alloc(0), b);
    EXPECT_EQ(alloc(0), area + 12);
}

TEST_F(Ssma, DamagedListHeadIsNeverHandedOut) {
    take(sizeof area);
    uint8_t *a = alloc(0);
    uint8_t *b = alloc(0);
    ssma_free(b);
    ssma_free(a);  // head: a, then b, then the third block
    uint8_t *block = a - 12;
    // 16-byte blocks belong to barrel 1, so its head is the only one set in the expected dump.
    const uint8_t *heads[8] = {nullptr, block};

    // Damaged magic: dump, two lines, the message; NULL; the list stays.
    put32(block, 0x0BADF00Du);
    CaptureStdout();
    EXPECT_EQ(alloc(0), nullptr);
    EXPECT_EQ(GetCapturedStdout(),
              dump_text(sizeof area, 48, heads) +
                  "|* SSMA Memory dump:\n|* ...\n[SSMA ERR] Alloc: Memory overwritten? Address:" + hex(block) + "\n");
    // A second try fails as well: the first one did not unlink the damaged head and move on to the
    // block behind it.
    CaptureStdout();
    EXPECT_EQ(alloc(0), nullptr);
    GetCapturedStdout();

    // An in-use magic on a free list.
    put32(block, kMagicUsed);
    CaptureStdout();
    EXPECT_EQ(alloc(0), nullptr);
    EXPECT_EQ(GetCapturedStdout(), dump_text(sizeof area, 48, heads) +
                                       "[SSMA ERR] SSMA BUG, why does it require an in-use memory ,p:" + hex(block) +
                                       ", asize :16\n");

    // A link that leaves the carved part is as damaged as the magic.
    put32(block, kMagicFree);
    // The link is an offset from the start of the area. 4000 is inside the 4096 bytes but beyond
    // the 48 carved ones, so it cannot name a block.
    put32(block + 4, 4000);
    CaptureStdout();
    EXPECT_EQ(alloc(0), nullptr);
    EXPECT_TRUE(contains(GetCapturedStdout(), "[SSMA ERR] Alloc: Memory overwritten? Address:" + hex(block)));

    // Repaired, the list works again in its old order.
    put32(block + 4, static_cast<uint32_t>(b - 12 - area));
    EXPECT_EQ(alloc(0), a);
    EXPECT_EQ(alloc(0), b);
}

TEST_F(Ssma, NothingWorksBeforeInit) {
    EXPECT_EQ(ssma_alloc(4), nullptr);
    CaptureStdout();
    ssma_free(area + 12);
    std::string out = GetCapturedStdout();
    EXPECT_TRUE(contains(out, "[SSMA ERR]Free an invalid pointer : " + hex(area + 12) +
                                  " is not in [ 0x00000000, 0x00000000 ], caller:0x"))
        << out;
}

TEST_F(Ssma, InitTakesOneAreaOnlyOnce) {
    EXPECT_EQ(ssma_init(nullptr, 4096), nullptr);
    EXPECT_EQ(ssma_init(area, 15), nullptr);  // no room for the smallest block
    take(sizeof area);
    EXPECT_EQ(area[100], 0) << "the area is zeroed when taken";
    alignas(16) uint8_t other[256];
    std::memset(other, 0x77, sizeof other);
    // A second call answers with the area already taken and leaves the new buffer unzeroed.
    EXPECT_EQ(ssma_init(other, sizeof other), area);
    EXPECT_EQ(other[0], 0x77);
    EXPECT_EQ(buff_size, sizeof area);
    EXPECT_EQ(alloc(0), area + 32 + 12);
}

TEST_F(Ssma, ConcurrentAllocationsNeverShareABlock) {
    take(sizeof area);
    constexpr int kThreads = 4;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread writes its own byte, 0x10 to 0x13, so a block held by two threads shows
            // a foreign mark.
            const uint8_t mark = static_cast<uint8_t>(0x10 + t);
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 0 to 99 in a different phase per thread, which mixes the barrels
                // from 16 to 128 bytes.
                const uint32_t size = static_cast<uint32_t>((i * 7 + t) % 100);
                uint8_t *p = static_cast<uint8_t *>(ssma_alloc(size));
                if (p == nullptr) continue;  // the area may be used up for a size
                std::memset(p, mark, size);
                // Gives other threads a chance to run between the write and the check, when a
                // shared block would be overwritten.
                std::this_thread::yield();
                for (uint32_t k = 0; k < size; ++k) {
                    if (p[k] != mark) {
                        bad.fetch_add(1);
                        break;
                    }
                }
                ssma_free(p);
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
