// Inspection and control of the host frame-buffer device, for the tests.
#ifndef TVMW_PLATFORM_FB_STANDIN_H
#define TVMW_PLATFORM_FB_STANDIN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvmw::platform {

// Requests as text, oldest first (the device keeps the last 256): "fill mode
// 14 at 10,20 4x2 color 0xff0000ff", "layer 1 on", "layer 1 off", "meminfo",
// "wait vdp".
std::vector<std::string> fb_standin_log();
void fb_standin_clear_log();
// The state of a layer as the last switch left it: 1 on, 0 off, -1 never switched.
int fb_standin_layer_state(int32_t i4_idx);
// Size answered by operation 3 (default 32 MiB).
void fb_standin_set_mem_size(uint32_t ui4_size);
// true: opens fail with ENOENT and requests with ENODEV, as on a set without
// the driver.
void fb_standin_set_absent(bool b_absent);

}  // namespace tvmw::platform

#endif
