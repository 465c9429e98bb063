// Inspection and control of the host frame-buffer device, for the tests.
#ifndef TVMW_PLATFORM_FB_STANDIN_H
#define TVMW_PLATFORM_FB_STANDIN_H

#include <cstddef>
#include <cstdint>

namespace tvmw::platform {

// Requests as text, oldest first (the device keeps the last 256): "fill mode
// 14 at 10,20 4x2 color 0xff0000ff", "layer 1 on", "layer 1 off", "meminfo",
// "wait vdp". Copies up to z_max lines; answers how many are kept.
inline constexpr size_t kFbLogLine = 96;
size_t fb_standin_log(char (*pas_lines)[kFbLogLine], size_t z_max);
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
