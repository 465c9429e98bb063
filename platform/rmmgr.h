// Seam to the resource-manager driver "/dev/rmmgr" and to "/dev/mem".
//
// The set's build calls the devices; every other build answers from a
// stand-in that opens nothing: descriptors are made up, requests get
// plausible answers and are recorded (platform/rmmgr_standin.h), and
// "/dev/mem" is a reserved block of anonymous memory.
#ifndef TVMW_PLATFORM_RMMGR_H
#define TVMW_PLATFORM_RMMGR_H

#include <cstddef>
#include <cstdint>

namespace tvmw::platform {

inline constexpr const char *kRmmgrPath = "/dev/rmmgr";
inline constexpr const char *kMemPath = "/dev/mem";

// Requests of "/dev/rmmgr".
enum RmmgrRequest : uint32_t {
    kRmmgrShareMemAlloc = 579,  // in: 32-bit size; out: 32-bit base value (0: none)
    kRmmgrShareMemFree = 580,   // {32-bit size, 32-bit address}
    kRmmgrFineTick = 1026,      // out: 32-bit fine tick
    kRmmgrDownCounter = 1027,   // out: 32-bit down-counter
    kRmmgrThreadEnd = 1038,     // no argument
    kRmmgrRegAgentAck = 1040,   // argument: address of the acknowledgement function
    kRmmgrAgentAck = 1041,      // argument: 16-byte request
    kRmmgrFbmSize = 1042,       // answers the frame-buffer memory size
    kRmmgrFbmOffset = 1043,     // answers the frame-buffer memory offset
};

// Opens a device with open(2) flags: a descriptor, or -1 with errno set.
int dev_open(const char *ps_path, int i4_flags);
// Sends a request: the driver's answer, or -1 with errno set.
int dev_ioctl(int i4_fd, uint32_t ui4_request, void *pv_arg);
int dev_close(int i4_fd);
// Maps length bytes of a device at a (physical) offset, shared; MAP_FAILED
// with errno set when it cannot.
void *dev_mmap(size_t z_len, int i4_prot, int i4_fd, uint64_t ui8_offset);
int dev_munmap(void *pv_addr, size_t z_len);

}  // namespace tvmw::platform

#endif
