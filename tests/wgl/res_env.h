// Shared by the widget resource tests: the manager started once on the
// headless display with the zip engine and the image templates ready, and
// helpers for template sources and surfaces.
#ifndef TVMW_TESTS_WGL_RES_ENV_H
#define TVMW_TESTS_WGL_RES_ENV_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "iom/iom_env.h"
#include "support/wm_start.h"
#include "x_cl.h"
#include "x_gl.h"
#include "x_handle.h"
#include "x_wgl.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"

namespace tvmw::test {

class WglResEnv : public IomEnv {
public:
    void SetUp() override {
        IomEnv::SetUp();
        ASSERT_EQ(wm_start(), WGLR_OK);
        (void)x_cl_zip_init();  // 0 when another test registered it first
        ASSERT_EQ(wgl_init_default_sys_resource(), WGLR_OK);
    }
};

// A source record over its own pixel bytes.
struct Src {
    WGL_IMG_TPL_SRC_T t{};
    std::vector<uint8_t> data;
    Src(uint16_t w, uint16_t h, uint8_t bpp, uint32_t flags, std::vector<uint8_t> d) : data(std::move(d)) {
        t.ui2_width = w;
        t.ui2_height = h;
        t.ui1_bits_per_pixel = bpp;
        t.ui4_flags = flags;
        t.ui4_data_len = static_cast<uint32_t>(data.size());
        t.pui1_data = data.data();
    }
    Src(const Src &) = delete;
    Src &operator=(const Src &) = delete;
};

// ARGB8888 rows whose every column has its own colour (and every row, when
// b_rows): the pixel value names its source column and row.
inline uint32_t cell_color(uint32_t x, uint32_t y, bool b_rows) {
    const uint32_t g = b_rows ? (y + 1) & 0xFFu : 0x80u;
    return 0xFF000000u | ((x + 1) & 0xFFu) << 16 | g << 8 | 0x11u;
}

inline std::vector<uint8_t> cell_rows(uint32_t w, uint32_t h, bool b_rows) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = cell_color(x, y, b_rows);
            std::memcpy(&v[(static_cast<size_t>(y) * w + x) * 4], &c, 4);
        }
    return v;
}

inline HANDLE_T new_surface(uint32_t w, uint32_t h, GL_COLORMODE_T m) {
    GL_SURFACE_DESC_T d = {w, h, m, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T hs = NULL_HANDLE;
    EXPECT_EQ(x_gl_surface_create(&d, &hs), GLR_OK);
    return hs;
}

// The surface's rows as bytes, pitch removed.
inline std::vector<uint8_t> surface_bytes(HANDLE_T h, uint32_t ui4_bpp) {
    GL_LOCK_INFO_T t;
    std::vector<uint8_t> v;
    if (x_gl_surface_lock(h, nullptr, 0, &t) != GLR_OK) return v;
    const GL_SUBPLANE_T &s = t.at_subplane[0];
    const uint32_t row = s.ui4_width * ui4_bpp;
    for (uint32_t y = 0; y < s.ui4_height; ++y) {
        const uint8_t *p = static_cast<const uint8_t *>(s.pv_bits) + static_cast<size_t>(y) * s.ui4_pitch;
        v.insert(v.end(), p, p + row);
    }
    (void)x_gl_surface_unlock(h, nullptr);  // a test helper: a failure shows in the bytes compared
    return v;
}

}  // namespace tvmw::test

#endif
