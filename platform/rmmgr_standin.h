// The resource-manager stand-in's record of a request and its memory layout
// (its inspection calls are test seams, os/os_seams.h).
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

}  // namespace tvmw::platform

#endif
