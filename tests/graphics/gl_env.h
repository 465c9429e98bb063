// Shared by the display tests: the once-per-process start-up (handle library,
// OS layer, then the graphics library on DirectFB's headless display), a
// fixture that checks every test frees its handles, and small helpers.
#ifndef TVMW_TESTS_GRAPHICS_GL_ENV_H
#define TVMW_TESTS_GRAPHICS_GL_ENV_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "handle_host.h"
#include "os/os_env.h"
#include "x_gl.h"

namespace tvmw::test {

class GlEnv : public OsEnv {
public:
    void SetUp() override {
        OsEnv::SetUp();
        // CTest gives the headless display; a run by hand gets the same.
        if (std::getenv("DFBARGS") == nullptr) setenv("DFBARGS", "system=dummy,mode=1280x720,quiet,no-sighandler", 1);
        ASSERT_EQ(x_gl_init(GL_COLORMODE_ARGB8888), GLR_OK);
    }
};

// Each test frees every handle it made.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override { live_ = handle_lib_live_count(); }
    void TearDown() override { EXPECT_EQ(handle_lib_live_count(), live_) << "handles left by the test"; }

    HANDLE_T surface(uint32_t w, uint32_t h, GL_COLORMODE_T m, HANDLE_T h_clipper = NULL_HANDLE) {
        GL_SURFACE_DESC_T d = {w, h, m, NULL_HANDLE, h_clipper};
        HANDLE_T hs = NULL_HANDLE;
        EXPECT_EQ(x_gl_surface_create(&d, &hs), GLR_OK);
        return hs;
    }

    uint32_t live_ = 0;
};

inline GL_COLOR_T rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    GL_COLOR_T c;
    c.a = a;
    c.u1.r = r;
    c.u2.g = g;
    c.u3.b = b;
    return c;
}

// Locks a surface, runs fn(bytes, pitch), unlocks.
template <typename F>
void with_pixels(HANDLE_T h_surf, F fn) {
    GL_LOCK_INFO_T t_info;
    ASSERT_EQ(x_gl_surface_lock(h_surf, nullptr, 0, &t_info), GLR_OK);
    fn(static_cast<uint8_t *>(t_info.at_subplane[0].pv_bits), t_info.at_subplane[0].ui4_pitch);
    ASSERT_EQ(x_gl_surface_unlock(h_surf, nullptr), GLR_OK);
}

// ARGB8888 pixels of a surface, row by row.
inline std::vector<uint32_t> pixels32(HANDLE_T h) {
    GL_SURF_INFO_T t;
    EXPECT_EQ(x_gl_surface_get_info(h, &t), GLR_OK);
    std::vector<uint32_t> v;
    with_pixels(h, [&](uint8_t *p, uint32_t pitch) {
        for (uint32_t y = 0; y < t.ui4_height; ++y)
            for (uint32_t x = 0; x < t.ui4_width; ++x) {
                uint32_t q;
                std::memcpy(&q, p + y * pitch + x * 4, 4);
                v.push_back(q);
            }
    });
    return v;
}

}  // namespace tvmw::test

// Rectangles compared and printed by the tests' expectations.
inline bool operator==(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}

inline std::ostream &operator<<(std::ostream &o, const GL_RECT_T &r) {
    return o << "{" << r.i4_left << ", " << r.i4_top << ", " << r.i4_right << ", " << r.i4_bottom << "}";
}

#endif
