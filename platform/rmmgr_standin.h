// Inspection of the resource-manager stand-in, for the tests.
#ifndef TVMW_PLATFORM_RMMGR_STANDIN_H
#define TVMW_PLATFORM_RMMGR_STANDIN_H

#include <cstddef>
#include <cstdint>

namespace tvmw::platform {

// One request as the stand-in saw it: the argument's address and the bytes
// it pointed to when the request came in (none for requests whose argument
// is not a record, such as 1038 and 1040).
struct DevCall {
    uint32_t ui4_request;
    uintptr_t ui_arg;
    uint32_t ui4_n_bytes;
    uint8_t aui1_bytes[16];
    int32_t i4_result;
};

// Physical layout of the stand-in's "/dev/mem": shared memory handed out by
// request 579 and the frame-buffer memory of requests 1042/1043.
inline constexpr uint32_t kStandinShareBase = 0x08000000u;
inline constexpr uint32_t kStandinShareSize = 0x00400000u;
inline constexpr uint32_t kStandinFbmBase = 0x0C000000u;
inline constexpr uint32_t kStandinFbmSize = 0x00400000u;

// Copies up to max_calls recorded requests, oldest first; answers how many
// were recorded (the stand-in keeps the last 64).
size_t standin_dev_calls(DevCall *pt_calls, size_t z_max_calls);
// Forgets recorded requests, open descriptors and shared-memory grants.
void standin_dev_reset();
// Makes the next opens fail with ENOENT (true) or succeed again.
void standin_dev_fail_open(bool b_fail);
// Makes requests of that number fail with EIO (0: none).
void standin_dev_fail_request(uint32_t ui4_request);

}  // namespace tvmw::platform

#endif
