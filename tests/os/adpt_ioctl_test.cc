// The resource-manager adaptor: what reaches the driver, byte for byte.
#include "x_ssma.h"
#include "os/os_seams.h"
#include "platform/rmmgr.h"
#include "platform/rmmgr_standin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using tvmw::platform::DevCall;

std::vector<DevCall> calls() {
    DevCall buf[64];
    size_t n = tvmw::platform::standin_dev_calls(buf, 64);
    return std::vector<DevCall>(buf, buf + n);
}

template <typename T>
T field(const DevCall &c, size_t offset) {
    // Copied out instead of cast, because an offset into the byte array needn't be aligned for T.
    T v;
    std::memcpy(&v, c.aui1_bytes + offset, sizeof v);
    return v;
}

class Adaptor : public ::testing::Test {
protected:
    // The allocator has to be reset before it is given this test's area, as the previous area went
    // away with its fixture.
    void SetUp() override {
        tvmw::platform::standin_dev_reset();
        tvmw::os::ssma_reset();
        ASSERT_EQ(ssma_init(area, sizeof area), area);
    }
    void TearDown() override {
        adpt_ioctl_uninit();
        tvmw::os::ssma_reset();
        tvmw::platform::standin_dev_reset();
    }
    alignas(16) uint8_t area[1024];
};

TEST_F(Adaptor, InitRegistersTheAcknowledgementFunction) {
    ASSERT_EQ(adpt_ioctl_init(), 0);
    std::vector<DevCall> c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].ui4_request, 1040u);
    EXPECT_EQ(c[0].ui_arg, reinterpret_cast<uintptr_t>(&d_agt_req_ack));
    EXPECT_EQ(c[0].i4_result, 0);
}

TEST_F(Adaptor, AcknowledgementSendsTheSixteenByteRequestFieldByField) {
    ASSERT_EQ(adpt_ioctl_init(), 0);
    // Dirty the block the request will be built in: padding must be zero.
    uint8_t *dirty = static_cast<uint8_t *>(ssma_alloc(16));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xEE, 16);
    ssma_free(dirty);

    EXPECT_EQ(d_agt_req_ack(0xBEEF, 0x11223344u, 0xA5B6C7D8u), 0);
    std::vector<DevCall> c = calls();
    ASSERT_EQ(c.size(), 2u);
    const DevCall &ack = c[1];
    EXPECT_EQ(ack.ui4_request, 1041u);
    ASSERT_EQ(ack.ui4_n_bytes, 16u);
    EXPECT_EQ(field<uint16_t>(ack, 0), 0xBEEF);
    // Bytes 2 and 3 only fill the gap before the 32-bit field at offset 4. The 0xEE written above
    // would show here if the block weren't cleared.
    EXPECT_EQ(field<uint16_t>(ack, 2), 0);
    EXPECT_EQ(field<uint32_t>(ack, 4), 0x11223344u);
    EXPECT_EQ(field<uint32_t>(ack, 8), 0xA5B6C7D8u);
    EXPECT_EQ(field<uint32_t>(ack, 12), 0u);
    // Built in a block of the small-block allocator, which got it back.
    EXPECT_EQ(ack.ui_arg, reinterpret_cast<uintptr_t>(dirty));
    EXPECT_EQ(ssma_alloc(16), dirty);
}

TEST_F(Adaptor, AcknowledgementWithoutABlockSendsNothing) {
    ASSERT_EQ(adpt_ioctl_init(), 0);
    // Takes the area away after the start, so the allocation for the request fails. The function
    // still answers 0, so its caller can't tell that nothing was sent.
    tvmw::os::ssma_reset();
    EXPECT_EQ(d_agt_req_ack(1, 2, 3), 0);
    EXPECT_EQ(calls().size(), 1u);  // only the registration
}

TEST_F(Adaptor, ThreadEndSendsNoArgument) {
    ASSERT_EQ(adpt_ioctl_init(), 0);
    EXPECT_EQ(ioctl_thread_end(), 0);
    std::vector<DevCall> c = calls();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].ui4_request, 1038u);
    EXPECT_EQ(c[1].ui_arg, 0u);
    EXPECT_EQ(c[1].ui4_n_bytes, 0u);
}

TEST_F(Adaptor, CommandsPassThroughAndFailuresAnswerMinusOne) {
    ASSERT_EQ(adpt_ioctl_init(), 0);
    uint32_t tick = 0;
    EXPECT_EQ(adpt_ioctl(1026, &tick), 0);
    EXPECT_EQ(adpt_ioctl(0xDEAD, nullptr), -1);  // unknown to the driver
    tvmw::platform::standin_dev_fail_request(1026);
    EXPECT_EQ(adpt_ioctl(1026, &tick), -1);
    std::vector<DevCall> c = calls();
    // Refused commands are logged too: the registration, the good 1026, the unknown one and the
    // failed 1026 make four.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[1].ui_arg, reinterpret_cast<uintptr_t>(&tick));
    EXPECT_EQ(c[3].i4_result, -1);
}

TEST_F(Adaptor, DriverThatCannotBeOpened) {
    tvmw::platform::standin_dev_fail_open(true);
    EXPECT_EQ(adpt_ioctl_init(), -1);
    EXPECT_EQ(adpt_ioctl(1038, nullptr), -1);
    // Unlike a command the driver refuses, one without an open driver leaves no entry at all.
    EXPECT_TRUE(calls().empty());
}

TEST_F(Adaptor, NothingReachesTheDriverAfterUninit) {
    ASSERT_EQ(adpt_ioctl_init(), 0);
    EXPECT_EQ(adpt_ioctl_uninit(), 0);
    EXPECT_EQ(ioctl_thread_end(), -1);
    // Still only the registration: neither the uninit itself nor the call after it reached the
    // driver.
    EXPECT_EQ(calls().size(), 1u);
}

}  // namespace
