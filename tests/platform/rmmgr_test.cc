// The resource-manager stand-in answers the OS layer's requests coherently.
#include "platform/rmmgr.h"
#include "os/os_seams.h"
#include "platform/rmmgr_standin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

namespace {

namespace p = tvmw::platform;

class RmmgrStandin : public ::testing::Test {
protected:
    void SetUp() override {
        p::standin_dev_reset();
        rm = p::dev_open(p::kRmmgrPath, O_RDWR);
        mem = p::dev_open(p::kMemPath, O_RDWR | O_SYNC);
        ASSERT_GE(rm, 0);
        ASSERT_GE(mem, 0);
    }
    void TearDown() override { p::standin_dev_reset(); }
    int rm = -1;
    int mem = -1;
};

// Granted shared memory maps through "/dev/mem" at the granted base.
TEST_F(RmmgrStandin, SharedMemoryGrantsMapAndFree) {
    // The word carries the size in and the granted address out, so the request overwrites it.
    uint32_t a = 5000;
    uint32_t b = 4096;
    ASSERT_EQ(p::dev_ioctl(rm, p::kRmmgrShareMemAlloc, &a), 0);
    ASSERT_EQ(p::dev_ioctl(rm, p::kRmmgrShareMemAlloc, &b), 0);
    EXPECT_EQ(a, p::kStandinShareBase);
    EXPECT_EQ(b, p::kStandinShareBase + 8192);  // 5000 took two pages
    auto *pa = static_cast<uint8_t *>(p::dev_mmap(8192, PROT_READ | PROT_WRITE, mem, a));
    auto *pb = static_cast<uint8_t *>(p::dev_mmap(4096, PROT_READ | PROT_WRITE, mem, b));
    ASSERT_NE(static_cast<void *>(pa), MAP_FAILED);
    // Separate mappings of neighbouring grants must keep the same distance in memory as their
    // addresses have.
    EXPECT_EQ(pb, pa + 8192);
    pb[4095] = 1;
    EXPECT_EQ(p::dev_munmap(pb, 4096), 0);

    // Freed with the address the OS layer made of the base.
    uint32_t free_rec[2] = {8192, a + 0x40000000u};
    // The record is size, then address. The size is the page-rounded 8192, not the 5000 asked for,
    // and the repeat must fail because the grant is gone.
    EXPECT_EQ(p::dev_ioctl(rm, p::kRmmgrShareMemFree, free_rec), 0);
    EXPECT_EQ(p::dev_ioctl(rm, p::kRmmgrShareMemFree, free_rec), -1);
    uint32_t c = 100;
    ASSERT_EQ(p::dev_ioctl(rm, p::kRmmgrShareMemAlloc, &c), 0);
    // The first gap is reused although the second grant, 8192 bytes further on, is still held.
    EXPECT_EQ(c, p::kStandinShareBase);
    uint32_t huge = 0x7FFFFFFFu;
    // A refused grant still returns 0; only the zero written back tells the caller.
    ASSERT_EQ(p::dev_ioctl(rm, p::kRmmgrShareMemAlloc, &huge), 0);
    EXPECT_EQ(huge, 0u);  // no grant
    EXPECT_EQ(p::dev_mmap(4096, PROT_READ, mem, 0x1000), MAP_FAILED);
    // The address is granted again by now, so the descriptor alone makes this fail.
    EXPECT_EQ(p::dev_mmap(4096, PROT_READ, rm, a), MAP_FAILED);
}

TEST_F(RmmgrStandin, FrameBufferMemoryMapsWhole) {
    // Size and offset come back as the return value, hence the null argument.
    const int size = p::dev_ioctl(rm, p::kRmmgrFbmSize, nullptr);
    const int offset = p::dev_ioctl(rm, p::kRmmgrFbmOffset, nullptr);
    ASSERT_GT(size, 0);
    ASSERT_GT(offset, 0);
    auto *fb = static_cast<uint8_t *>(
        p::dev_mmap(static_cast<size_t>(size), PROT_READ | PROT_WRITE, mem, static_cast<uint32_t>(offset)));
    ASSERT_NE(static_cast<void *>(fb), MAP_FAILED);
    fb[size - 1] = 1;
    EXPECT_EQ(p::dev_munmap(fb, static_cast<size_t>(size)), 0);
    EXPECT_EQ(p::dev_mmap(static_cast<size_t>(size) + 1, PROT_READ, mem, static_cast<uint32_t>(offset)), MAP_FAILED);
}

// The fine tick counts up, the 135 MHz counter down: a short while apart.
TEST_F(RmmgrStandin, TickAndDownCounter) {
    uint32_t tick[2] = {};
    uint32_t down[2] = {};
    ASSERT_EQ(p::dev_ioctl(rm, p::kRmmgrFineTick, &tick[0]), 0);
    ASSERT_EQ(p::dev_ioctl(rm, p::kRmmgrDownCounter, &down[0]), 0);
    ASSERT_EQ(p::dev_ioctl(rm, p::kRmmgrFineTick, &tick[1]), 0);
    ASSERT_EQ(p::dev_ioctl(rm, p::kRmmgrDownCounter, &down[1]), 0);
    // Unsigned subtraction survives a wrap: 0xFFFFFFFE to 3 gives 5. A step the wrong way gives a
    // huge number and fails.
    EXPECT_LT(static_cast<uint32_t>(tick[1] - tick[0]), 10000000u);
    // Earlier minus later, as this counter falls; the bound is ten seconds at 135 MHz.
    EXPECT_LT(static_cast<uint32_t>(down[0] - down[1]), 1350000000u);
    EXPECT_EQ(p::dev_ioctl(rm, p::kRmmgrFineTick, nullptr), -1);
}

TEST_F(RmmgrStandin, DescriptorsAndUnknownDevices) {
    uint32_t word = 0;
    // The same request with a valid word succeeds on the other descriptor.
    EXPECT_EQ(p::dev_ioctl(mem, p::kRmmgrFineTick, &word), -1);  // "/dev/mem" takes no requests
    EXPECT_EQ(p::dev_ioctl(rm, 0xDEAD, nullptr), -1);
    EXPECT_EQ(p::dev_open("/dev/sda", O_RDWR), -1);
    EXPECT_EQ(p::dev_close(rm), 0);
    EXPECT_EQ(p::dev_close(rm), -1);
    EXPECT_EQ(p::dev_ioctl(rm, p::kRmmgrThreadEnd, nullptr), -1);
}

}  // namespace
