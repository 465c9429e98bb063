// Shared by the text tests: the display and the font engine started once,
// DejaVu Sans registered, and a glyph source of made-up glyphs that the
// string renderers read in place of the font engine.
#ifndef TVMW_TESTS_GRAPHICS_GL_STR_ENV_H
#define TVMW_TESTS_GRAPHICS_GL_STR_ENV_H

#include <cstring>
#include <map>
#include <vector>

#include "gl_env.h"
#include "graphics/gl_str.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"

namespace tvmw::test {

// The font the tests name; its handle is made once.
inline constexpr const char *kDejaVu = "str_dejavu";
inline HANDLE_T g_font = NULL_HANDLE;

class StrEnv : public GlEnv {
public:
    void SetUp() override {
        GlEnv::SetUp();
        ASSERT_EQ(fe_init(72, 72), FER_OK);
        ASSERT_EQ(x_fe_add_file_font(kDejaVu, FONT_DEJAVU, 18, 24, 36), FER_OK);
        ASSERT_EQ(x_fe_create_font(kDejaVu, FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &g_font),
                  FER_OK);
        // The shared scratch surface exists from here on: its handle is not
        // one a test leaves behind.
        GL_INTL_SURF_BUF_T t_buf;
        ASSERT_EQ(x_gl_surface_get_intl_surface_buf(GL_COLORMODE_ARGB8888, &t_buf), GLR_OK);
        ASSERT_NE(t_buf.pv_bits, nullptr);
    }
};

// A made-up glyph: its box, advance and pixels (grey or one bit, one or two
// planes). An empty buffer gives a null pointer.
struct FakeGlyph {
    int32_t left = 1, top = 12, width = 8, rows = 10, adv = 10;
    int32_t mode = 2, planes = 1, pitch = 8;
    std::vector<uint8_t> buf;
};

// A solid glyph: coverage 255 (or every bit set), in one plane.
inline FakeGlyph solid(int32_t w, int32_t rows, int32_t left, int32_t top, int32_t adv, bool mono) {
    FakeGlyph g;
    g.left = left, g.top = top, g.width = w, g.rows = rows, g.adv = adv, g.mode = mono ? 1 : 2;
    g.pitch = mono ? (w + 7) / 8 : w;
    g.buf.assign(size_t(g.pitch) * rows, 0);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (mono)
                g.buf[size_t(y) * g.pitch + x / 8] |= uint8_t(0x80 >> (x % 8));
            else
                g.buf[size_t(y) * g.pitch + x] = 255;
        }
    return g;
}

struct FakeFont {
    std::map<uint32_t, FakeGlyph> glyphs;  // others: solid 8 x 10 at (1, 12), advance 10
    std::vector<uint32_t> loaded;
    int16_t height = 20, descender = -4, ul_pos = 2, ul_thick = 1, max_adv = 16;
    uint32_t style = FE_STYLE_REGULAR;
    bool kerning = false;
    int32_t kern_x = 0;  // added between any two characters when kerning
    int32_t add_width = 0;
    bool fail_metrics = false;
    FakeGlyph current;  // the buffer the last load handed out
};

inline FakeFont g_fake;

inline const FakeGlyph &fake_glyph(uint32_t c, bool mono) {
    static FakeGlyph s_mono = solid(8, 10, 1, 12, 10, true), s_grey = solid(8, 10, 1, 12, 10, false);
    auto it = g_fake.glyphs.find(c);
    if (it != g_fake.glyphs.end()) return it->second;
    return mono ? s_mono : s_grey;
}

inline int32_t fake_load(HANDLE_T, uint32_t c, FE_GLYPH_T *g) {
    const bool mono = g->ui4_load_flags & FE_LOAD_MONOCHROME;
    g_fake.loaded.push_back(c);
    g_fake.current = fake_glyph(c, mono);
    const FakeGlyph &f = g_fake.current;
    g->i4_left = f.left, g->i4_top = f.top, g->i4_rows = f.rows, g->i4_width = f.width, g->i4_pitch = f.pitch;
    g->i4_pixel_mode = f.mode;
    g->pui1_buffer = f.buf.empty() ? nullptr : const_cast<uint8_t *>(f.buf.data());
    g->i4_advance_x = f.adv * 64, g->i4_advance_y = 0;
    g->ui1_num_planes = uint8_t(f.planes);
    return FER_OK;
}
inline int32_t fake_adv(HANDLE_T, uint32_t c, int32_t *x, int32_t *y) {
    *x = fake_glyph(c, false).adv, *y = 0;
    return FER_OK;
}
inline int32_t fake_height(HANDLE_T, int16_t *v) {
    *v = g_fake.height;
    return g_fake.fail_metrics ? FER_NO_FONT : FER_OK;
}
inline int32_t fake_desc(HANDLE_T, int16_t *v) {
    *v = g_fake.descender;
    return FER_OK;
}
inline int32_t fake_style(HANDLE_T, uint32_t *v) {
    *v = g_fake.style;
    return FER_OK;
}
inline BOOL_T fake_has_kern(HANDLE_T) { return g_fake.kerning ? TRUE : FALSE; }
inline int32_t fake_kern(HANDLE_T, uint32_t, uint32_t, int32_t *x, int32_t *y) {
    *x = g_fake.kern_x, *y = 0;
    return FER_OK;
}
inline int32_t fake_ul_pos(HANDLE_T, int16_t *v) {
    *v = g_fake.ul_pos;
    return FER_OK;
}
inline int32_t fake_ul_thick(HANDLE_T, int16_t *v) {
    *v = g_fake.ul_thick;
    return FER_OK;
}
inline int32_t fake_max_adv(HANDLE_T, int16_t *x, int16_t *y) {
    *x = g_fake.max_adv, *y = 0;
    return FER_OK;
}
inline int32_t fake_add_width(HANDLE_T, int32_t *w) {
    *w = g_fake.add_width;
    return FER_OK;
}
inline int32_t fake_encoding(HANDLE_T h, uint32_t *e) { return x_fe_get_encoding(h, e); }

inline const tvmw::gl::GlGlyphSrc kFakeSrc = {fake_load,    fake_adv,       fake_adv,     fake_height, fake_desc,
                                              fake_style,   fake_has_kern,  fake_kern,    fake_ul_pos, fake_ul_thick,
                                              fake_max_adv, fake_add_width, fake_encoding};

// Each test starts with the made-up font in its defaults.
class FakeTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        g_fake = FakeFont{};
        tvmw::gl::gl_glyph_src_set(&kFakeSrc);
    }
    void TearDown() override {
        tvmw::gl::gl_glyph_src_set(nullptr);
        GlTest::TearDown();
    }
};

// Pixels of any surface as values of its size (1, 2 or 4 bytes).
inline std::vector<uint32_t> pixels_any(HANDLE_T h) {
    GL_SURF_INFO_T t;
    EXPECT_EQ(x_gl_surface_get_info(h, &t), GLR_OK);
    const uint32_t n = t.e_clrmode == GL_COLORMODE_ARGB8888 || t.e_clrmode == GL_COLORMODE_AYUV8888      ? 4
                       : t.e_clrmode == GL_COLORMODE_ARGB_CLUT8 || t.e_clrmode == GL_COLORMODE_YUV_CLUT8 ? 1
                                                                                                         : 2;
    std::vector<uint32_t> v;
    with_pixels(h, [&](uint8_t *p, uint32_t pitch) {
        for (uint32_t y = 0; y < t.ui4_height; ++y)
            for (uint32_t x = 0; x < t.ui4_width; ++x) {
                uint32_t q = 0;
                std::memcpy(&q, p + y * pitch + x * n, n);
                v.push_back(q);
            }
    });
    return v;
}

inline void fill_surface(HANDLE_T h, const GL_COLOR_T &c) {
    GL_COLOR_T t = c;
    ASSERT_EQ(x_gl_surface_fill(h, &t, GL_SYNC), GLR_OK);
}

}  // namespace tvmw::test

#endif  // TVMW_TESTS_GRAPHICS_GL_STR_ENV_H
