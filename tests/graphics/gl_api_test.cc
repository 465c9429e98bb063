// The rest of the graphics API: capabilities, the frame-buffer driver's
// requests (seen in the host device's log), handle checks and the entry
// points that do nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fb_standin.h"
#include "tests/graphics/gl_env.h"
#include "x_gl_draw.h"

namespace {

using tvmw::test::rgba;

std::vector<std::string> fb_log() {
    // Static storage keeps the table off the stack. It is overwritten by each call, while the
    // returned strings are copies and stay valid.
    static char lines[256][tvmw::platform::kFbLogLine];
    // The clamp keeps the end of the range inside the table if the reported count is above 256.
    const size_t n = std::min<size_t>(tvmw::platform::fb_standin_log(lines, 256), 256);
    return std::vector<std::string>(lines, lines + n);
}

class GlApi : public tvmw::test::GlTest {
protected:
    // Runs even when an ASSERT ended the test body early, so a device marked absent does not break
    // later tests. The base teardown comes last, with the device present again.
    void TearDown() override {
        tvmw::platform::fb_standin_set_absent(false);
        tvmw::platform::fb_standin_set_mem_size(32u << 20);
        GlTest::TearDown();
    }
};

TEST_F(GlApi, CapabilitiesNeedAFirstWordOfZero) {
    // The first word is 1 and the others 7: a refused call must leave the 7s alone, which the
    // checks on two of the fields show.
    GL_GPU_CAPS_T c = {1, 7, 7, 7, 7};
    EXPECT_EQ(x_gl_get_gpu_capability(&c), GLR_INV_ARG);
    EXPECT_EQ(c.ui4_max_width, 7u);
    EXPECT_EQ(c.ui4_blend, 7u);
    c.ui4_version = 0;
    ASSERT_EQ(x_gl_get_gpu_capability(&c), GLR_OK);
    EXPECT_EQ(c.ui4_max_width, 4095u);
    EXPECT_EQ(c.ui4_fill_modes, 4u);
    EXPECT_EQ(c.ui4_max_height, 4095u);
    EXPECT_EQ(c.ui4_blend, 1u);
    EXPECT_EQ(x_gl_get_gpu_capability(nullptr), GLR_INV_ARG);
}

TEST_F(GlApi, HardwareFillSendsTheDriversColourMode) {
    struct {
        GL_COLORMODE_T mode;
        unsigned drv;
    } const modes[] = {{2, 2}, {3, 3}, {5, 6}, {8, 10}, {9, 11}, {10, 12}, {11, 13}, {12, 14}, {13, 13}};
    // Most API numbers are shifted on the way to the driver: 5 is sent as 6 and 8 as 10. Modes 11
    // and 13 share driver mode 13, so the mapping can't be reversed.
    for (const auto &m : modes) {
        // Cleared in each round, because the comparison is with a list of exactly one line.
        tvmw::platform::fb_standin_clear_log();
        ASSERT_EQ(gl_gpu_fill_rect(m.mode, nullptr, 0, 10, 20, 4, 2, 0xff0000ffu), GLR_OK);
        EXPECT_EQ(fb_log(),
                  std::vector<std::string>{"fill mode " + std::to_string(m.drv) + " at 10,20 4x2 color 0xff0000ff"});
    }
    // Into locked pixels, as the widget framework calls it.
    HANDLE_T s = surface(8, 4, GL_COLORMODE_ARGB8888);
    tvmw::test::with_pixels(s, [&](uint8_t *p, uint32_t pitch) {
        ASSERT_EQ(gl_gpu_fill_rect(12, p, pitch, 1, 1, 2, 2, 0x11223344u), GLR_OK);
        uint32_t v;
        // Pixel 1,1 starts one pitch plus one 4-byte pixel into the memory. memcpy reads it
        // without alignment or aliasing trouble.
        std::memcpy(&v, p + pitch + 4, 4);
        EXPECT_EQ(v, 0x11223344u);
    });
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
    tvmw::platform::fb_standin_set_absent(true);
    EXPECT_EQ(gl_gpu_fill_rect(12, nullptr, 0, 0, 0, 1, 1, 0), GLR_DRV_ERROR);
}

TEST_F(GlApi, FrameBufferMemoryInformation) {
    uint8_t flag = 0;
    uint32_t size = 0;
    // The answer is 32 below the device's size: 1000 gives 968. With 20 the unsigned subtraction
    // would wrap to a huge number, so 0 is expected instead.
    tvmw::platform::fb_standin_set_mem_size(1000);
    ASSERT_EQ(x_gl_get_fbm_surface_info(&flag, &size), GLR_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(size, 968u);
    tvmw::platform::fb_standin_set_mem_size(20);
    ASSERT_EQ(x_gl_get_fbm_surface_info(&flag, &size), GLR_OK);
    EXPECT_EQ(size, 0u);
    // Without the driver: a failure, not four gigabytes.
    tvmw::platform::fb_standin_set_absent(true);
    flag = 0;
    // The 5 must survive the failing call, which shows that size is not written on failure.
    size = 5;
    EXPECT_EQ(x_gl_get_fbm_surface_info(&flag, &size), GLR_DRV_ERROR);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(x_gl_get_fbm_surface_info(nullptr, &size), GLR_INV_ARG);
}

TEST_F(GlApi, WaitForTheDisplayProcessor) {
    tvmw::platform::fb_standin_clear_log();
    ASSERT_EQ(x_gl_osd_wait_vdp(), GLR_OK);
    EXPECT_EQ(fb_log(), std::vector<std::string>{"wait vdp"});
    tvmw::platform::fb_standin_set_absent(true);
    EXPECT_EQ(x_gl_osd_wait_vdp(), GLR_DRV_ERROR);
}

TEST_F(GlApi, ValidObjectChecksTheType) {
    HANDLE_T s = surface(4, 4, GL_COLORMODE_ARGB8888);
    EXPECT_EQ(gl_is_valid_obj(s, HT_GL_SURFACE), TRUE);
    EXPECT_EQ(gl_is_valid_obj(s, HT_GL_PALETTE), FALSE);
    EXPECT_EQ(gl_is_valid_obj(NULL_HANDLE, HT_GL_SURFACE), FALSE);
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
    // The number in s has not changed; freeing alone makes it invalid.
    EXPECT_EQ(gl_is_valid_obj(s, HT_GL_SURFACE), FALSE);
}

TEST_F(GlApi, InertEntryPointsChangeNothing) {
    HANDLE_T a = surface(16, 16, GL_COLORMODE_ARGB8888), b = surface(16, 16, GL_COLORMODE_ARGB8888);
    const GL_COLOR_T c = rgba(9, 8, 7, 6);
    // Gives a known content, so that a copy from a to b by one of the calls below would show in b.
    ASSERT_EQ(x_gl_surface_fill(a, &c, 0), GLR_OK);
    auto bytes = [](HANDLE_T h) {
        std::vector<uint8_t> v;
        tvmw::test::with_pixels(h, [&](uint8_t *p, uint32_t pitch) {
            // 64 bytes are the 16 pixels of a row at 4 bytes each. Stepping by pitch leaves row
            // padding out of the comparison.
            for (uint32_t y = 0; y < 16; ++y) v.insert(v.end(), p + y * pitch, p + y * pitch + 64);
        });
        return v;
    };
    const std::vector<uint8_t> a0 = bytes(a), b0 = bytes(b);
    const uint8_t args[64] = {1, 2, 3};
    // 77 and the 5 in h are markers: the calls that receive their addresses must answer 0 without
    // writing to them.
    uint32_t len = 77;
    HANDLE_T h = 5;
    EXPECT_EQ(x_gl_surface_pltblt(b, a, args, 2), 0);
    EXPECT_EQ(x_gl_surface_blt_ex(b, a, args, 2), 0);
    EXPECT_EQ(x_gl_surface_ycbcr_to_rgb(b, args, 2), 0);
    EXPECT_EQ(x_gl_surface_ycbcr_to_rgb_3buf(b, args, 2), 0);
    EXPECT_EQ(x_gl_surface_replace_color_blt(b, a, args, 2), 0);
    EXPECT_EQ(x_gl_surface_get_bitmap_max_leng(b, &len), 0);
    EXPECT_EQ(x_gl_surface_compressed_blt(b, args, 2), 0);
    EXPECT_EQ(x_gl_plane_link(NULL_HANDLE, NULL_HANDLE, TRUE), 0);
    EXPECT_EQ(x_gl_plane_config(NULL_HANDLE, nullptr), 0);
    EXPECT_EQ(x_gl_view_reconfig_viewport(NULL_HANDLE, 0, nullptr), 0);
    EXPECT_EQ(gl_plane_notify_drv_update(NULL_HANDLE), 0);
    EXPECT_EQ(gl_surface_flush(b), 0);
    EXPECT_EQ(gl_get_gpu(), 0);
    EXPECT_EQ(_flush_cmd(), 0);
    EXPECT_EQ(gl_palette_get_pal_handle(NULL_HANDLE, &h), 0);
    EXPECT_EQ(gl_compose_packed_color(&c, GL_COLORMODE_ARGB8888), 0u);
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(h, 5u);
    EXPECT_EQ(bytes(a), a0);
    EXPECT_EQ(bytes(b), b0);
    EXPECT_EQ(x_gl_obj_free(a), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(b), GLR_OK);
}

}  // namespace
