// The test kit's index-coded system tables: every system colour and image
// its own colour, so that which default a widget painted is read from one
// pixel.
#include <cstring>

#include "x_wgl.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"
#include "x_wgl_tool.h"

namespace {

constexpr uint32_t kSide = 3;  // nine-part templates stretch to any rectangle

struct SysImg {
    uint32_t aui4_px[kSide * kSide];
    WGL_IMG_TPL_SRC_T t_src;
};
// Templates made from a raw record share its surface by address: each
// index has a record of its own, for the life of the process.
SysImg g_at_imgs[WGL_SYS_IMAGE_COUNT];

}  // namespace

extern "C" {

uint32_t x_wgl_test_sys_color(uint32_t ui4_index) { return 0xFF000000u | (0x20u + ui4_index) << 16 | 0x4090u; }

uint32_t x_wgl_test_sys_image_color(uint32_t ui4_index) { return 0xFF000000u | (0x20u + ui4_index) << 16 | 0xC030u; }

int32_t x_wgl_test_sys_tables_install(void) {
    for (uint32_t i = 0; i < WGL_SYS_COLOR_COUNT; ++i) {
        const GL_COLOR_T c = x_wgl_test_color(x_wgl_test_sys_color(i));
        if (int32_t r = x_wgl_set_system_color(i, &c); r != WGLR_OK) return r;
    }
    for (uint32_t i = 0; i < WGL_SYS_IMAGE_COUNT; ++i) {
        if (g_a_wgl_sys_tpl_img[i] != NULL_HANDLE) continue;  // made before (the tables keep them)
        SysImg &s = g_at_imgs[i];
        for (uint32_t &p : s.aui4_px) p = x_wgl_test_sys_image_color(i);
        std::memset(&s.t_src, 0, sizeof s.t_src);
        s.t_src.ui2_width = kSide;
        s.t_src.ui2_height = kSide;
        s.t_src.ui1_bits_per_pixel = 32;
        s.t_src.ui4_flags = 6;  // ARGB8888 rows
        s.t_src.ui4_data_len = sizeof s.aui4_px;
        s.t_src.pui1_data = reinterpret_cast<const uint8_t *>(s.aui4_px);
        if (int32_t r = x_wgl_set_system_image(i, WGL_IMG_TPL_TYPE_NINE, &s.t_src); r != WGLR_OK) return r;
    }
    return WGLR_OK;
}

}  // extern "C"
