// Shared by the widget font tests: the font engine with three registered
// fonts and the widget font manager, once per program.
#ifndef TVMW_TESTS_WGL_WGL_FONT_ENV_H
#define TVMW_TESTS_WGL_WGL_FONT_ENV_H

#include <cstring>

#include "font/fe_env.h"
#include "x_fe.h"
#include "x_wgl_font.h"

namespace tvmw::test {

// The first font registered is the engine's default.
inline const char *const kWglSans = "wgl_sans";
inline const char *const kWglMono = "wgl_mono";
inline const char *const kWglCjk = "wgl_cjk";

class WglFontEnv : public FontEnv {
public:
    void SetUp() override {
        FontEnv::SetUp();
        ASSERT_EQ(x_fe_add_file_font(kWglSans, FONT_DEJAVU, 16, 20, 24), FER_OK);
        ASSERT_EQ(x_fe_add_file_font(kWglMono, FONT_DEJAVU_MONO, 16, 20, 24), FER_OK);
        ASSERT_EQ(x_fe_add_file_font(kWglCjk, FONT_WQY, 16, 20, 24), FER_OK);
        ASSERT_EQ(wgl_font_init(0), 0);
    }
};

inline WGL_FONT_INFO_T font_info(const char *name, uint32_t size = FE_FNT_SIZE_MEDIUM, int16_t fixed = 0,
                                 uint8_t custom = 0, uint32_t style = FE_STYLE_REGULAR) {
    WGL_FONT_INFO_T i{};
    i.e_font_size = size;
    i.e_font_style = style;
    i.e_cmap = FE_CMAP_ENC_UNICODE;
    std::strncpy(i.s_font_name, name, sizeof i.s_font_name - 1);
    i.i2_fixed_advance = fixed;
    i.ui1_custom_size = custom;
    return i;
}

}  // namespace tvmw::test

#endif
