// The rest of the graphics API: entry points kept for callers of the older
// interface that do nothing, the accelerator's capabilities, and the
// frame-buffer driver's rectangle fill, memory size and display wait.
#include <cstring>

#include "graphics/gl_dfb.h"
#include "graphics/gl_seams.h"
#include "platform/fb_dev.h"
#include "x_gl_draw.h"

namespace tvmw::gl {

namespace {

// Graphics colour mode -> the driver's colour-mode number (others pass as
// they are).
struct DrvMode {
    GL_COLORMODE_T e_mode;
    uint32_t ui4_drv;
};
constexpr DrvMode kDrvModes[] = {{2, 2}, {5, 6}, {8, 10}, {9, 11}, {10, 12}, {11, 13}, {12, 14}};

uint32_t drv_mode(GL_COLORMODE_T e_mode) {
    for (const DrvMode &m : kDrvModes) {
        if (m.e_mode == e_mode) return m.ui4_drv;
    }
    return e_mode;
}

// Request 0x5000 with the record: GLR_OK, or GLR_DRV_ERROR when the device
// cannot be opened or refuses it.
int32_t fb_request(platform::FbOpRec *pt_op) {
    const int i4_fd = gl_dfb_get_fb_fd();
    if (i4_fd < 0) return GLR_DRV_ERROR;
    return platform::fb_ioctl(i4_fd, platform::kFbRequest, pt_op) < 0 ? GLR_DRV_ERROR : GLR_OK;
}

// The capabilities record's layout: five words.
constexpr uint32_t kCaps[4] = {4095, 4, 4095, 1};
// Memory the driver keeps for itself at the end of the reported size.
constexpr uint32_t kFbmReserved = 32;

}  // namespace

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

int32_t x_gl_get_gpu_capability(GL_GPU_CAPS_T *pt_caps) {
    if (pt_caps == nullptr || pt_caps->ui4_version != 0) return GLR_INV_ARG;
    pt_caps->ui4_max_width = kCaps[0];
    pt_caps->ui4_fill_modes = kCaps[1];
    pt_caps->ui4_max_height = kCaps[2];
    pt_caps->ui4_blend = kCaps[3];
    return GLR_OK;
}

int32_t gl_gpu_fill_rect(GL_COLORMODE_T e_mode, void *pv_addr, uint32_t ui4_pitch, uint32_t ui4_x, uint32_t ui4_y,
                         uint32_t ui4_w, uint32_t ui4_h, uint32_t ui4_color) {
    tvmw::platform::FbOpRec t_op;
    std::memset(&t_op, 0, sizeof t_op);
    t_op.ui4_op = tvmw::platform::kFbOpFillRect;
    t_op.u.t_fill_rect = {drv_mode(e_mode), pv_addr, ui4_pitch, ui4_x, ui4_y, ui4_w, ui4_h, ui4_color};
    return fb_request(&t_op);
}

int32_t x_gl_get_fbm_surface_info(uint8_t *pui1_flag, uint32_t *pui4_size) {
    if (pui1_flag == nullptr || pui4_size == nullptr) return GLR_INV_ARG;
    tvmw::platform::FbOpRec t_op;
    std::memset(&t_op, 0, sizeof t_op);
    t_op.ui4_op = tvmw::platform::kFbOpMemInfo;
    const int32_t r = fb_request(&t_op);
    if (r != GLR_OK) return r;
    const uint32_t ui4_size = t_op.u.t_mem_info.ui4_size;
    *pui4_size = ui4_size > kFbmReserved ? ui4_size - kFbmReserved : 0;
    *pui1_flag = 1;
    return GLR_OK;
}

int32_t x_gl_osd_wait_vdp(void) {
    const int i4_fd = gl_dfb_get_fb_fd();
    if (i4_fd < 0) return GLR_DRV_ERROR;
    return tvmw::platform::fb_ioctl(i4_fd, tvmw::platform::kFbWaitVdp, nullptr) < 0 ? GLR_DRV_ERROR : GLR_OK;
}

// Kept for callers of the older interface: they accept their arguments and
// do nothing.
int32_t x_gl_surface_pltblt(HANDLE_T, HANDLE_T, const void *, uint32_t) { return GLR_OK; }
int32_t x_gl_surface_blt_ex(HANDLE_T, HANDLE_T, const void *, uint32_t) { return GLR_OK; }
int32_t x_gl_surface_ycbcr_to_rgb(HANDLE_T, const void *, uint32_t) { return GLR_OK; }
int32_t x_gl_surface_ycbcr_to_rgb_3buf(HANDLE_T, const void *, uint32_t) { return GLR_OK; }
int32_t x_gl_surface_replace_color_blt(HANDLE_T, HANDLE_T, const void *, uint32_t) { return GLR_OK; }
int32_t x_gl_surface_get_bitmap_max_leng(HANDLE_T, uint32_t *) { return GLR_OK; }
// Does nothing on this display (the set's driver packs the pixels); the tests
// record the calls. The callers pass a pointer to the source surface handle.
int32_t x_gl_surface_compressed_blt(HANDLE_T h_dst, const void *pv_args, uint32_t ui4_sync) {
    HANDLE_T h_src = NULL_HANDLE;
    if (pv_args != nullptr) std::memcpy(&h_src, pv_args, sizeof h_src);
    tvmw::gl::seam::record({tvmw::gl::seam::Call::kCompressedBlt, h_dst, h_src, ui4_sync, {}});
    return GLR_OK;
}
int32_t gl_plane_notify_drv_update(HANDLE_T) { return GLR_OK; }
int32_t gl_surface_flush(HANDLE_T) { return GLR_OK; }
int32_t gl_get_gpu(void) { return GLR_OK; }
int32_t _flush_cmd(void) { return GLR_OK; }
int32_t gl_palette_get_pal_handle(HANDLE_T, HANDLE_T *) { return GLR_OK; }

}  // extern "C"
