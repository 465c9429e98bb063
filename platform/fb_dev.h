// Seam to the frame-buffer driver "/dev/fb/0".
//
// The set's build opens the device and sends it the requests; every other
// build talks to a host device in this process (platform/fb_standin.h) that
// fills rectangles in software, keeps each display layer's on/off state,
// answers a memory size and logs every request.
#ifndef TVMW_PLATFORM_FB_DEV_H
#define TVMW_PLATFORM_FB_DEV_H

#include <cstdint>

namespace tvmw::platform {

inline constexpr const char *kFbPath = "/dev/fb/0";

// Requests of the driver.
inline constexpr uint32_t kFbRequest = 0x5000;  // argument: FbOpRec
inline constexpr uint32_t kFbWaitVdp = 0x464A;  // argument: 0

// Operation numbers of request 0x5000.
enum FbOp : uint32_t {
    kFbOpFillRect = 1,
    kFbOpSetPlane = 2,
    kFbOpMemInfo = 3,
};

struct FbFillRect {
    uint32_t ui4_mode;  // the driver's colour-mode number
    void *pv_addr;      // pixel address: 32 bits on the set
    uint32_t ui4_pitch;
    uint32_t ui4_x;
    uint32_t ui4_y;
    uint32_t ui4_width;
    uint32_t ui4_height;
    uint32_t ui4_color;  // packed value
};

struct FbSetPlane {
    int32_t i4_idx;  // DirectFB layer id
    uint32_t ui4_on;
};

struct FbMemInfo {
    uint32_t ui4_size;  // written by the driver
    uint32_t ui4_reserved;
};

struct FbOpRec {
    uint32_t ui4_op;
    union {
        FbFillRect t_fill_rect;
        FbSetPlane t_set_plane;
        FbMemInfo t_mem_info;
    } u;
};

#if defined(TVMW_TARGET_SET)
// The driver reads every field as 32 bits, the pixel address included.
static_assert(sizeof(void *) == 4, "the frame-buffer driver takes 32-bit pixel addresses");
static_assert(sizeof(FbOpRec) == 36, "operation record of request 0x5000");
// Caps bit with which the set's DirectFB places a surface in frame-buffer memory.
inline constexpr uint32_t kFbmSurfaceCaps = 0x20000;
#else
// Stock DirectFB reads 0x20000 as a stereo surface: nothing to add here.
inline constexpr uint32_t kFbmSurfaceCaps = 0;
#endif

// Opens the device read-write: a descriptor, or -1 with errno set.
int fb_open();
// Sends a request: the driver's answer, or -1 with errno set.
int fb_ioctl(int i4_fd, uint32_t ui4_request, void *pv_arg);

// Host device only: called on every plane switch (operation 2) with the layer
// id and the new state, so that a layer the display lacks can be stood in for.
// The set's driver switches its layers itself and never calls it.
using FbPlaneHook = void (*)(int32_t i4_idx, bool b_on);
void fb_set_plane_hook(FbPlaneHook pf_hook);

}  // namespace tvmw::platform

#endif
