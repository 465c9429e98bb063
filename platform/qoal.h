// Seam to the abstraction-layer driver "/dev/qoal" (IR system-code filter,
// key counters).
//
// The set's build opens the device for each request, sends it and closes it
// again; every other build records the requests in this process (the tests
// read them through platform/qoal_standin.h) and answers 0.
#ifndef TVMW_PLATFORM_QOAL_H
#define TVMW_PLATFORM_QOAL_H

#include <cstddef>
#include <cstdint>

namespace tvmw::platform {

inline constexpr const char *kQoalPath = "/dev/qoal";

// Requests; the size of the record is bits 16-29 of the number.
inline constexpr uint32_t kQoalSysCodeFilter = 0x40100C2F;  // 16 bytes
inline constexpr uint32_t kQoalKeyCount = 0x40080C30;       // 8 bytes
inline constexpr uint32_t kQoalLastKeys = 0x40180C31;       // 24 bytes

inline constexpr size_t qoal_request_size(uint32_t ui4_request) { return (ui4_request >> 16) & 0x3FFF; }

struct QoalResult {
    bool b_opened;   // false: the device could not be opened
    int32_t i4_ret;  // the driver's answer
};

// Opens the device, sends one request with its record (exactly the size the
// request number encodes) and closes the device.
QoalResult qoal_request(uint32_t ui4_request, uint8_t *pui1_bytes, size_t z_size);

}  // namespace tvmw::platform

#endif
