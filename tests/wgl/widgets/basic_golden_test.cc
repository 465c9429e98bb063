// test-labels: directfb threads
// test-program: basic  the basic widget family: frame, icon, button, edit box
// Each basic type's contents in their states on one picture, in ARGB8888,
// ARGB4444 and CLUT8, each compared with its golden (made with Debian 12's
// DirectFB 1.7.7 and its FreeType); TVMW_GOLDEN_UPDATE=1 writes a missing
// golden. On the palette surface a colour names its entry, the system
// colours are matched to the nearest entry and the system images are none
// (they are offered in the direct modes only).
#include <gtest/gtest.h>

#include <directfb.h>

#include <string>
#include <vector>

#include "tests/wgl/widgets/basic_env.h"

namespace {

using namespace tvmw::test;

constexpr int32_t kGw = 110, kGh = 36, kGgap = 6;

// A cell of the picture: the content made at its place, dressed, painted.
template <typename Dress>
void gold_cell(BasicSurface &s, const CntSlots &t, int32_t col, int32_t row, uint32_t style, uint16_t state,
               Dress dress) {
    const int32_t x = kGgap + col * (kGw + kGgap), y = kGgap + row * (kGh + kGgap);
    WGL_CONTENT_CREATE_INFO_T ci{{x, y, x + kGw, y + kGh}, &s.cvs, style};
    void *pv = nullptr;
    ASSERT_EQ(t.create(&pv, &ci), WGLR_OK);
    dress(pv, t);
    EXPECT_EQ(t.paint(pv, s.gc, 0, nullptr, state), WGLR_OK) << col << "," << row;
    EXPECT_EQ(t.destroy(pv), WGLR_OK);
}

void *gw(uint32_t v) { return x_wgl_test_word(v); }

// Every type's states at their places of the picture.
void paint_states(BasicSurface &s, bool b_pal) {
    const HANDLE_T red = basic_solid_tpl(20, 14, 0xFFE04040u), blue = basic_solid_tpl(14, 14, 0xFF4060E0u);
    const auto none = [](void *, const CntSlots &) {};
    // Frames: colours in three states, system images in three states.
    const uint16_t st3[3] = {0x01, 0x00, 0x0D};
    for (int32_t i = 0; i < 3; ++i) {
        gold_cell(s, kFrameCnt, i, 0, WGL_STL_BK_COLOR, st3[i], none);
        gold_cell(s, kFrameCnt, i, 1, WGL_STL_BK_SYS_IMG, st3[i], none);
    }
    // Icons: three alignments and a list.
    const uint8_t al[3] = {0x11, 0x22, 0x44};
    for (int32_t i = 0; i < 3; ++i) {
        gold_cell(s, kIconCnt, i, 2, WGL_STL_BK_COLOR, 0x01, [&](void *pv, const CntSlots &t) {
            WGL_IMG_INFO_T img{};
            img.e_type = 1;
            img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = red;
            EXPECT_EQ(t.cmd(pv, WGL_CMD_COMMON_SET_IMAGE, gw(WGL_IMG_ICON), &img), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_ICON_SET_ALIGN, gw(al[i]), nullptr), WGLR_OK);
        });
    }
    gold_cell(s, kIconCnt, 3, 2, WGL_STL_BK_COLOR | WGL_STL_ICON_LIST, 0x01, [&](void *pv, const CntSlots &t) {
        WGL_ICON_LIST_ENTRY_T e[3]{};
        for (int k = 0; k < 3; ++k) {
            e[k].t_img_info.e_type = 1;
            e[k].t_img_info.ah_img[0] = k == 1 ? blue : red;
            e[k].i4_gap = k == 0 ? 0 : 4;
        }
        WGL_ICON_LIST_T l{3, e};
        EXPECT_EQ(t.cmd(pv, WGL_CNT_ICON_SET_LIST_CAP, gw(3), nullptr), WGLR_OK);
        EXPECT_EQ(t.cmd(pv, WGL_CMD_COMMON_SET_IMAGE, gw(WGL_IMG_ICON_LIST), &l), WGLR_OK);
        EXPECT_EQ(t.cmd(pv, WGL_CNT_ICON_SET_ALIGN, gw(0x22), nullptr), WGLR_OK);
    });
    // Buttons: plain, pushed, with an image, with an Arabic label; the last
    // two in a light text colour (the index-coded defaults of text and
    // background are one colour in ARGB4444).
    const UTF16_T ok[] = {'O', 'K', 0};
    const UTF16_T ar[] = {0x0644, 0x0627, 0x0645, 0};
    const GL_COLOR_T light = x_wgl_test_color(b_pal ? 0xFF0000FFu : 0xFFF0F0F0u);
    const auto label = [&](const UTF16_T *w, uint32_t n, bool b_img, bool b_light) {
        return [=](void *pv, const CntSlots &t) {
            EXPECT_EQ(t.cmd(pv, WGL_CNT_BTN_SET_TEXT, const_cast<UTF16_T *>(w), gw(n)), WGLR_OK);
            if (b_light) {
                WGL_COLOR_INFO_T c{};
                c.ui4_kind = WGL_COLOR_SET_EXTEND;
                for (GL_COLOR_T &e : c.at_color) e = light;
                EXPECT_EQ(t.cmd(pv, WGL_CMD_COMMON_SET_COLOR, gw(WGL_CLR_BTN_TEXT), &c), WGLR_OK);
            }
            EXPECT_EQ(t.cmd(pv, WGL_CNT_BTN_SET_ALIGN, gw(0x22), nullptr), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_BTN_SET_IMG_TEXT_GAP, gw(4), nullptr), WGLR_OK);
            if (b_img) {
                WGL_IMG_INFO_T img{};
                img.e_type = 2;
                for (HANDLE_T &h : img.ah_img) h = blue;
                EXPECT_EQ(t.cmd(pv, WGL_CMD_COMMON_SET_IMAGE, gw(WGL_IMG_BTN_FG), &img), WGLR_OK);
            }
        };
    };
    gold_cell(s, kBtnCnt, 0, 3, WGL_STL_BK_COLOR, 0x01, label(ok, 2, false, false));
    gold_cell(s, kBtnCnt, 1, 3, WGL_STL_BK_COLOR, 0x1D, label(ok, 2, false, false));
    gold_cell(s, kBtnCnt, 2, 3, WGL_STL_BK_COLOR, 0x0D, label(ok, 2, true, true));
    gold_cell(s, kBtnCnt, 3, 3, WGL_STL_BK_COLOR, 0x01, label(ar, 3, false, true));
    // Edit boxes: plain with a cursor, masked with fill cells, disabled.
    const UTF16_T num[] = {'1', '2', '3', '4', 0};
    const auto eb = [&](bool b_mask) {
        return [=](void *pv, const CntSlots &t) {
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_TEXT, const_cast<UTF16_T *>(num), gw(b_mask ? 2 : 4)), WGLR_OK);
            if (b_mask) {
                EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_MAX_LEN, gw(6), nullptr), WGLR_OK);
                EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_FILL_CHAR, gw('-'), nullptr), WGLR_OK);
            }
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_CURSOR_ON, gw(1), nullptr), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_CURSOR, gw(1), gw(1)), WGLR_OK);
        };
    };
    gold_cell(s, kEbCnt, 0, 4, WGL_STL_BK_COLOR, 0x0D, eb(false));
    gold_cell(s, kEbCnt, 1, 4, WGL_STL_BK_COLOR | WGL_STL_EB_MASKED, 0x0D, eb(true));
    gold_cell(s, kEbCnt, 2, 4, WGL_STL_BK_COLOR, 0x00, eb(false));
    gold_cell(s, kEbCnt, 3, 4, WGL_STL_BK_COLOR, 0x01, eb(false));
    // Edit boxes over a row of boxes, plain and masked, the cursor's box
    // under the second character; the font's advance is one box and gap.
    const HANDLE_T box = basic_solid_tpl(14, 30, 0xFF505050u), cbox = basic_solid_tpl(14, 30, 0xFF206020u);
    const auto boxed = [&](bool b_end) {
        return [=](void *pv, const CntSlots &t) {
            WGL_FONT_INFO_T fi{};
            EXPECT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
            fi.i2_fixed_advance = 18;
            EXPECT_EQ(t.cmd(pv, WGL_CMD_COMMON_SET_FONT, &fi, nullptr), WGLR_OK);
            WGL_EB_BOX_INFO_T bi{box, cbox, 4, 5};
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_BOX_IMG, &bi, nullptr), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_ALIGN, gw(0x22), nullptr), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_TEXT, const_cast<UTF16_T *>(num), gw(b_end ? 3 : 4)), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_CURSOR_ON, gw(1), nullptr), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_CURSOR, gw(b_end ? 3 : 1), gw(1)), WGLR_OK);
        };
    };
    gold_cell(s, kEbCnt, 0, 5, WGL_STL_BK_COLOR | WGL_STL_EB_BOXES, 0x0D, boxed(false));
    gold_cell(s, kEbCnt, 1, 5, WGL_STL_BK_COLOR | WGL_STL_EB_BOXES | WGL_STL_EB_MASKED, 0x0D, boxed(true));
    gold_cell(s, kEbCnt, 2, 5, WGL_STL_BK_NONE | WGL_STL_EB_BOXES, 0x01, boxed(false));
    EXPECT_EQ(x_wgl_img_tpl_destroy(box), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(cbox), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(red), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(blue), WGLR_OK);
}

struct GoldMode {
    GL_COLORMODE_T e_mode;
    const char *ps_golden;
};

// The palette of the CLUT8 picture: transparent, the background, the system
// colours, the four images' colours, and a grey ramp for the glyphs' edges.
HANDLE_T gold_palette() {
    std::vector<GL_COLOR_T> e(256, x_wgl_test_color(0));
    e[1] = x_wgl_test_color(0xFF101010u);
    for (uint32_t i = 0; i < 56; ++i) e[2 + i] = x_wgl_test_color(x_wgl_test_sys_color(i));
    e[58] = x_wgl_test_color(0xFFE04040u);
    e[59] = x_wgl_test_color(0xFF4060E0u);
    e[60] = x_wgl_test_color(0xFF505050u);
    e[61] = x_wgl_test_color(0xFF206020u);
    for (uint32_t i = 62; i < 256; ++i) {
        const uint32_t g = (i - 62) * 255 / 193;
        e[i] = x_wgl_test_color(0xFF000000u | g << 16 | g << 8 | g);
    }
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, e.data(), &h), GLR_OK);
    return h;
}

class BasicGolden : public ::testing::TestWithParam<GoldMode> {};

TEST_P(BasicGolden, EveryTypeInItsStates) {
    if (!(directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7))
        GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    const GoldMode m = GetParam();
    const bool b_pal = m.e_mode == GL_COLORMODE_ARGB_CLUT8;
    const HANDLE_T pal = b_pal ? gold_palette() : NULL_HANDLE;
    {
        BasicSurface s(4 * (kGw + kGgap) + kGgap, 6 * (kGh + kGgap) + kGgap, m.e_mode, pal);
        s.clear(b_pal ? 0xFF000001u : 0xFF101010u);
        paint_states(s, b_pal);
        const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/" + m.ps_golden;
        const std::string out = ::testing::TempDir() + m.ps_golden;
        EXPECT_EQ(x_wgl_test_golden_pal(s.surf, pal, gold.c_str(), out.substr(0, out.size() - 4).c_str()), 0);
    }
    if (pal != NULL_HANDLE) {
        EXPECT_EQ(x_gl_obj_free(pal), GLR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BasicGolden,
                         ::testing::Values(GoldMode{GL_COLORMODE_ARGB8888, "wgl-basic-states.png"},
                                           GoldMode{GL_COLORMODE_ARGB4444, "wgl-basic-states-argb4444.png"},
                                           GoldMode{GL_COLORMODE_ARGB_CLUT8, "wgl-basic-states-clut8.png"}),
                         [](const ::testing::TestParamInfo<GoldMode> &i) {
                             return std::string(i.param.e_mode == GL_COLORMODE_ARGB8888   ? "ARGB8888"
                                                : i.param.e_mode == GL_COLORMODE_ARGB4444 ? "ARGB4444"
                                                                                          : "CLUT8");
                         });

}  // namespace
