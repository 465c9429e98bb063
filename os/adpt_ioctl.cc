// Adaptor to the resource-manager driver: forwards commands and answers the
// driver agent's acknowledgement requests.
#include "x_ssma.h"

#include "platform/rmmgr.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>

namespace {

namespace dev = tvmw::platform;

// The descriptor is shared by every thread without a lock; atomic only so
// that a concurrent init or uninit is not a data race.
std::atomic<int> g_fd{-1};

// The acknowledgement request as the driver reads it: 16-bit value, 2 bytes
// of padding, two 32-bit values, 4 bytes of padding, in the set's own byte
// order.
constexpr size_t kAckOffVal = 0;
constexpr size_t kAckOffVal1 = 4;
constexpr size_t kAckOffVal2 = 8;
constexpr size_t kAckSize = 16;
static_assert(kAckOffVal1 == kAckOffVal + sizeof(uint16_t) + 2, "2 bytes after the 16-bit value");
static_assert(kAckOffVal2 == kAckOffVal1 + sizeof(uint32_t), "values are adjacent");
static_assert(kAckSize == kAckOffVal2 + sizeof(uint32_t) + 4, "4 bytes after the last value");

}  // namespace

extern "C" {

int32_t adpt_ioctl_init(void) {
    int fd = dev::dev_open(dev::kRmmgrPath, O_RDWR);
    if (fd < 0) return -1;
    int old = g_fd.exchange(fd);
    if (old >= 0) dev::dev_close(old);
    d_set_agt_req_ack_fnt();
    return 0;
}

int32_t adpt_ioctl(uint32_t ui4_cmd, void *pv_arg) { return dev::dev_ioctl(g_fd.load(), ui4_cmd, pv_arg) < 0 ? -1 : 0; }

int32_t adpt_ioctl_uninit(void) {
    int fd = g_fd.exchange(-1);
    if (fd >= 0) dev::dev_close(fd);
    return 0;
}

int32_t d_set_agt_req_ack_fnt(void) {
    // The driver is given the function's address as the argument itself.
    adpt_ioctl(dev::kRmmgrRegAgentAck, reinterpret_cast<void *>(&d_agt_req_ack));
    return 0;
}

int32_t d_agt_req_ack(uint16_t ui2_val, uint32_t ui4_val1, uint32_t ui4_val2) {
    auto *req = static_cast<uint8_t *>(ssma_alloc(kAckSize));
    if (req == nullptr) return 0;
    std::memset(req, 0, kAckSize);
    std::memcpy(req + kAckOffVal, &ui2_val, sizeof ui2_val);
    std::memcpy(req + kAckOffVal1, &ui4_val1, sizeof ui4_val1);
    std::memcpy(req + kAckOffVal2, &ui4_val2, sizeof ui4_val2);
    adpt_ioctl(dev::kRmmgrAgentAck, req);
    ssma_free(req);
    return 0;
}

int32_t ioctl_thread_end(void) { return adpt_ioctl(dev::kRmmgrThreadEnd, nullptr); }

}  // extern "C"
