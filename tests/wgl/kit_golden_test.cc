// test-labels: directfb threads
// The kit's golden compare and pixel read in every colour mode a canvas can
// have: the same picture written as packed pixels of each mode (a palette
// mode through its palette) equals one golden, one pixel of it reads back
// as ARGB8888, and a picture that differs counts its pixels and leaves the
// actual picture and the difference map beside the golden.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gl_png.h"
#include "tests/wgl/res_env.h"
#include "x_gl.h"
#include "x_wgl_test.h"

namespace {

// The program's environment (img_test.cc) starts the widget resources.

// Colours every mode holds exactly (channels 0 or 255), one per palette index.
constexpr uint32_t kKitColours[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF0000FFu};
constexpr uint32_t kKitW = 8, kKitH = 4;

uint32_t kit_index(uint32_t x, uint32_t y) { return (x / 2 + y) % 4; }

// A colour packed in a mode (the palette modes: its index).
uint32_t kit_pack(GL_COLORMODE_T e_mode, uint32_t i) {
    const uint32_t c = kKitColours[i];
    const uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    switch (e_mode) {
    case GL_COLORMODE_RGB565: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    case GL_COLORMODE_ARGB1555: return (a != 0 ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case GL_COLORMODE_ARGB4444: return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    case GL_COLORMODE_ARGB_CLUT8: return i;
    default: return c;
    }
}

uint32_t kit_bytes(GL_COLORMODE_T e_mode) {
    return e_mode == GL_COLORMODE_ARGB_CLUT8 ? 1 : e_mode == GL_COLORMODE_ARGB8888 ? 4 : 2;
}

// The picture in the mode; *ph_pal gets the palette of a palette mode.
HANDLE_T kit_picture(GL_COLORMODE_T e_mode, HANDLE_T *ph_pal) {
    *ph_pal = NULL_HANDLE;
    if (e_mode == GL_COLORMODE_ARGB_CLUT8) {
        std::vector<GL_COLOR_T> entries(256, x_wgl_test_color(0));
        for (uint32_t i = 0; i < 4; ++i) entries[i] = x_wgl_test_color(kKitColours[i]);
        EXPECT_EQ(x_gl_palette_create(e_mode, 256, entries.data(), ph_pal), GLR_OK);
    }
    GL_SURFACE_DESC_T d{kKitW, kKitH, e_mode, *ph_pal, NULL_HANDLE};
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_gl_surface_create(&d, &h), GLR_OK);
    GL_LOCK_INFO_T info{};
    if (h == NULL_HANDLE || x_gl_surface_lock(h, nullptr, 0, &info) != GLR_OK) return h;
    const uint32_t n = kit_bytes(e_mode);
    for (uint32_t y = 0; y < kKitH; ++y) {
        auto *row = static_cast<uint8_t *>(info.at_subplane[0].pv_bits) + y * info.at_subplane[0].ui4_pitch;
        for (uint32_t x = 0; x < kKitW; ++x) {
            const uint32_t v = kit_pack(e_mode, kit_index(x, y));
            for (uint32_t k = 0; k < n; ++k) row[x * n + k] = static_cast<uint8_t>(v >> (8 * k));  // little-endian
        }
    }
    EXPECT_EQ(x_gl_surface_unlock(h, nullptr), GLR_OK);
    return h;
}

bool kit_exists(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

struct KitMode {
    const char *name;
    GL_COLORMODE_T e_mode;
};

void PrintTo(const KitMode &m, std::ostream *os) { *os << m.name; }

class KitGolden : public ::testing::TestWithParam<KitMode> {
protected:
    void SetUp() override {
        dir_ = ::testing::TempDir();
        golden_ = dir_ + "kit_golden_ref.png";
        HANDLE_T pal = NULL_HANDLE;
        HANDLE_T ref = kit_picture(GL_COLORMODE_ARGB8888, &pal);
        ASSERT_NE(ref, NULL_HANDLE);
        ASSERT_EQ(gl_png_write_surface(ref, NULL_HANDLE, golden_.c_str()), GL_PNG_OK);
        EXPECT_EQ(x_gl_obj_free(ref), GLR_OK);
    }
    std::string dir_;
    std::string golden_;
};

TEST_P(KitGolden, EveryModeEqualsTheGoldenAndReadsBackAsArgb) {
    const KitMode &m = GetParam();
    HANDLE_T pal = NULL_HANDLE;
    const HANDLE_T h = kit_picture(m.e_mode, &pal);
    ASSERT_NE(h, NULL_HANDLE);
    const std::string out = dir_ + "kit_golden_" + m.name;
    EXPECT_EQ(x_wgl_test_golden_pal(h, pal, golden_.c_str(), out.c_str()), 0);
    for (uint32_t y = 0; y < kKitH; ++y) {
        for (uint32_t x = 0; x < kKitW; ++x) {
            EXPECT_EQ(x_wgl_test_pixel_pal(h, pal, static_cast<int32_t>(x), static_cast<int32_t>(y)),
                      kKitColours[kit_index(x, y)])
                << m.name << " at " << x << "," << y;
        }
    }
    // One pixel changed: one pixel counted, and both pictures written.
    GL_LOCK_INFO_T info{};
    ASSERT_EQ(x_gl_surface_lock(h, nullptr, 0, &info), GLR_OK);
    const uint32_t v = kit_pack(m.e_mode, (kit_index(3, 2) + 1) % 4);
    auto *row = static_cast<uint8_t *>(info.at_subplane[0].pv_bits) + 2 * info.at_subplane[0].ui4_pitch;
    for (uint32_t k = 0; k < kit_bytes(m.e_mode); ++k)
        row[3 * kit_bytes(m.e_mode) + k] = static_cast<uint8_t>(v >> (8 * k));
    ASSERT_EQ(x_gl_surface_unlock(h, nullptr), GLR_OK);
    (void)std::remove((out + "_actual.png").c_str());
    (void)std::remove((out + "_diff.png").c_str());
    EXPECT_EQ(x_wgl_test_golden_pal(h, pal, golden_.c_str(), out.c_str()), 1);
    EXPECT_TRUE(kit_exists(out + "_actual.png"));
    EXPECT_TRUE(kit_exists(out + "_diff.png"));
    EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
    if (pal != NULL_HANDLE) {
        EXPECT_EQ(x_gl_obj_free(pal), GLR_OK);
    }
}

const KitMode kKitModes[] = {
    {"ARGB8888", GL_COLORMODE_ARGB8888}, {"ARGB4444", GL_COLORMODE_ARGB4444}, {"ARGB1555", GL_COLORMODE_ARGB1555},
    {"RGB565", GL_COLORMODE_RGB565},     {"CLUT8", GL_COLORMODE_ARGB_CLUT8},
};

std::string kit_mode_name(const ::testing::TestParamInfo<KitMode> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Modes, KitGolden, ::testing::ValuesIn(kKitModes), kit_mode_name);

}  // namespace
