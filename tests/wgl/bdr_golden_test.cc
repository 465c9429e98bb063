// Every border type in four paint states on one ARGB8888 picture, compared
// with its golden (made with Debian 12's DirectFB 1.7.7); a mismatch writes
// the actual picture and a diff beside the test. TVMW_GOLDEN_UPDATE=1 writes
// the golden instead, for a deliberate change.
#include <gtest/gtest.h>

#include <directfb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "demo/gallery_picture.h"
#include "wgl/wgl_mgr.h"
#include "gl_png.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_bdr.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"
#include "support/sanitizers.h"

namespace tvmw::wgl {
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace {

constexpr int32_t kGoldCellW = 60, kGoldCellH = 40, kGoldGap = 8;
constexpr uint16_t kGoldStates[4] = {0x03, 0x02, 0x0F, 0x1F};  // enabled, disabled, focused, pushed

// The goldens were made with Debian 12's DirectFB 1.7.7 (and its FreeType).
bool gold_reference_display() {
    return directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7;
}

// Six entries that tell the states apart.
WGL_COLOR_INFO_T gold_set(uint8_t r, uint8_t g, uint8_t b) {
    WGL_COLOR_INFO_T in{};
    in.ui4_kind = WGL_COLOR_SET_EXTEND;
    for (uint8_t i = 0; i < 6; ++i)
        in.at_color[i] = x_wgl_test_color(0xFF000000u | (r + 20u * i) % 256u << 16 | (g + 15u * i) % 256u << 8 |
                                          (b + 10u * i) % 256u);
    return in;
}

struct GoldType {
    uint32_t type;
    int32_t (*create)(void **, void *);
    int32_t (*destroy)(void *);
    int32_t (*cmd)(void *, uint32_t, void *, void *);
    int32_t (*paint)(void *, HANDLE_T, uint32_t, const GL_RECT_T *, uint16_t);
};

// A border of the type dressed in distinct colours.
void gold_dress(const GoldType &t, void *b, HANDLE_T tpl) {
    WGL_COLOR_INFO_T bk = gold_set(20, 40, 60), fg = gold_set(200, 120, 40);
    (void)t.cmd(b, WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_BK),
                &bk);  // the transparent border keeps none
    (void)t.cmd(b, WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_FG), &fg);  // as above, and timg has no line
    switch (t.type) {
    case WGL_BORDER_UNIFORM: {
        EXPECT_EQ(t.cmd(b, WGL_CMD_BDR_UNFM_SET_LINE_WIDTH, x_wgl_test_word(2), nullptr), WGLR_OK);
        const int32_t m[4] = {1, 1, 1, 1};
        EXPECT_EQ(t.cmd(b, WGL_CMD_BDR_UNFM_SET_MARGIN, const_cast<int32_t *>(m), nullptr), WGLR_OK);
        WGL_COLOR_INFO_T mg = gold_set(0, 160, 160);
        EXPECT_EQ(t.cmd(b, WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_MARGIN), &mg), WGLR_OK);
        break;
    }
    case WGL_BORDER_TIMG: {
        WGL_INSET_T in = {4, 4, 4, 4};
        EXPECT_EQ(t.cmd(b, WGL_CMD_GL_SET_INSET, &in, nullptr), WGLR_OK);
        WGL_IMG_INFO_T img{};
        img.e_type = 0;
        img.ah_img[0] = img.ah_img[1] = tpl;
        EXPECT_EQ(t.cmd(b, WGL_CMD_BDR_TIMG_SET_BK_IMG, &img, nullptr), WGLR_OK);
        break;
    }
    default: break;
    }
}

TEST(BdrGolden, EveryTypeInFourStates) {
    if (!gold_reference_display()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    const GoldType types[] = {
        {WGL_BORDER_TRANSP, wgl_bdr_transp_inst_create, wgl_bdr_transp_inst_destroy, wgl_bdr_transp_cmd_proc,
         wgl_bdr_transp_paint},
        {WGL_BORDER_UNIFORM, wgl_bdr_uniform_inst_create, wgl_bdr_uniform_inst_destroy, wgl_bdr_uniform_cmd_proc,
         wgl_bdr_uniform_paint},
        {WGL_BORDER_RAISED, wgl_bdr_raised_inst_create, wgl_bdr_raised_inst_destroy, wgl_bdr_raised_cmd_proc,
         wgl_bdr_raised_paint},
        {WGL_BORDER_DEPRESSED, wgl_bdr_depressed_inst_create, wgl_bdr_depressed_inst_destroy,
         wgl_bdr_depressed_cmd_proc, wgl_bdr_depressed_paint},
        {WGL_BORDER_DROP_SHADOW_LEFT, wgl_bdr_drop_shadow_left_inst_create, wgl_bdr_drop_shadow_left_inst_destroy,
         wgl_bdr_drop_shadow_left_cmd_proc, wgl_bdr_drop_shadow_left_paint},
        {WGL_BORDER_DROP_SHADOW_RIGHT, wgl_bdr_drop_shadow_right_inst_create, wgl_bdr_drop_shadow_right_inst_destroy,
         wgl_bdr_drop_shadow_right_cmd_proc, wgl_bdr_drop_shadow_right_paint},
        {WGL_BORDER_TIMG, wgl_bdr_timg_inst_create, wgl_bdr_timg_inst_destroy, wgl_bdr_timg_cmd_proc,
         wgl_bdr_timg_paint},
    };
    const int32_t w = 4 * (kGoldCellW + kGoldGap) + kGoldGap;
    const int32_t h = static_cast<int32_t>(sizeof types / sizeof types[0]) * (kGoldCellH + kGoldGap) + kGoldGap;
    GL_SURFACE_DESC_T d = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), GL_COLORMODE_ARGB8888, NULL_HANDLE,
                           NULL_HANDLE};
    HANDLE_T surf = NULL_HANDLE, gc = NULL_HANDLE, tsurf = NULL_HANDLE, tpl = NULL_HANDLE;
    ASSERT_EQ(x_gl_surface_create(&d, &surf), GLR_OK);
    const GL_COLOR_T back = x_wgl_test_color(0xFF101010u);
    ASSERT_EQ(x_gl_surface_fill(surf, &back, GL_SYNC), GLR_OK);
    // The template: a two-colour checker of 8 x 8 cells over 60 x 40.
    GL_SURFACE_DESC_T td = {kGoldCellW, kGoldCellH, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    ASSERT_EQ(x_gl_surface_create(&td, &tsurf), GLR_OK);
    {
        GL_LOCK_INFO_T li;
        ASSERT_EQ(x_gl_surface_lock(tsurf, nullptr, 0, &li), GLR_OK);
        auto *p = static_cast<uint8_t *>(li.at_subplane[0].pv_bits);
        for (int32_t y = 0; y < kGoldCellH; ++y)
            for (int32_t x = 0; x < kGoldCellW; ++x) {
                const uint32_t v = ((x / 8 + y / 8) % 2) != 0 ? 0xFFE0E0E0u : 0xFF3050A0u;
                std::memcpy(p + static_cast<size_t>(y) * li.at_subplane[0].ui4_pitch + static_cast<size_t>(x) * 4, &v,
                            4);
            }
        ASSERT_EQ(x_gl_surface_unlock(tsurf, nullptr), GLR_OK);
    }
    ASSERT_EQ(x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, tsurf, &tpl), WGLR_OK);
    WGL_CANVAS_STATUS_T cvs{};
    cvs.e_clr_mode = GL_COLORMODE_ARGB8888;
    for (size_t row = 0; row < sizeof types / sizeof types[0]; ++row) {
        const GoldType &t = types[row];
        for (int col = 0; col < 4; ++col) {
            const GL_POINT_T at = {kGoldGap + col * (kGoldCellW + kGoldGap),
                                   kGoldGap + static_cast<int32_t>(row) * (kGoldCellH + kGoldGap)};
            ASSERT_EQ(x_gl_create_graphics(surf, &at, nullptr, &gc), GLR_OK);
            WGL_BDR_CREATE_INFO_T info = {kGoldCellW, kGoldCellH, WGL_BDR_STL_FILL_BK, &cvs};
            void *b = nullptr;
            ASSERT_EQ(t.create(&b, &info), WGLR_OK);
            gold_dress(t, b, tpl);
            EXPECT_EQ(t.paint(b, gc, 0, nullptr, kGoldStates[col]), WGLR_OK);
            EXPECT_EQ(t.destroy(b), WGLR_OK);
            ASSERT_EQ(x_gl_obj_free(gc), GLR_OK);
        }
    }
    const std::string golden = std::string(TVMW_GOLDEN_DIR) + "/wgl-borders.png";
    const char *update = std::getenv("TVMW_GOLDEN_UPDATE");
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        EXPECT_EQ(gl_png_write_surface(surf, NULL_HANDLE, golden.c_str()), GL_PNG_OK);
    } else {
        ASSERT_EQ(gl_png_write_surface(surf, NULL_HANDLE, "wgl-borders.actual.png"), GL_PNG_OK);
        uint32_t gw = 0, gh = 0, aw = 0, ah = 0;
        uint8_t *want = nullptr, *got = nullptr;
        ASSERT_EQ(gl_png_read_rgba(golden.c_str(), &gw, &gh, &want), GL_PNG_OK);
        ASSERT_EQ(gl_png_read_rgba("wgl-borders.actual.png", &aw, &ah, &got), GL_PNG_OK);
        ASSERT_EQ(aw, gw);
        ASSERT_EQ(ah, gh);
        // The shadow's half-transparent pixels may round one step apart.
        size_t differ = 0;
        for (size_t i = 0; i < static_cast<size_t>(gw) * gh * 4; ++i)
            differ += std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i])) > 1 ? 1 : 0;
        if (differ != 0) {
            HANDLE_T hd = NULL_HANDLE;
            ASSERT_EQ(x_gl_surface_create(&d, &hd), GLR_OK);
            GL_LOCK_INFO_T li;
            ASSERT_EQ(x_gl_surface_lock(hd, nullptr, 0, &li), GLR_OK);
            for (uint32_t y = 0; y < gh; ++y)
                for (uint32_t x = 0; x < gw; ++x) {
                    const size_t k = (static_cast<size_t>(y) * gw + x) * 4;
                    const uint32_t v = std::memcmp(got + k, want + k, 4) != 0 ? 0xFFFF0000u : 0xFF000000u;
                    std::memcpy(static_cast<uint8_t *>(li.at_subplane[0].pv_bits) +
                                    static_cast<size_t>(y) * li.at_subplane[0].ui4_pitch + static_cast<size_t>(x) * 4,
                                &v, 4);
                }
            ASSERT_EQ(x_gl_surface_unlock(hd, nullptr), GLR_OK);
            EXPECT_EQ(gl_png_write_surface(hd, NULL_HANDLE, "wgl-borders.diff.png"), GL_PNG_OK);
            EXPECT_EQ(x_gl_obj_free(hd), GLR_OK);
        } else {
            std::remove("wgl-borders.actual.png");
        }
        EXPECT_EQ(differ, 0u) << "see wgl-borders.actual.png and wgl-borders.diff.png";
        std::free(want);
        std::free(got);
    }
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
    EXPECT_EQ(x_gl_obj_free(tsurf), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(surf), GLR_OK);
}

// Titles of the uniform and template-image borders on one picture: rows
// uniform and template image; columns left-top, centre, right-bottom left to
// right, left-top right to left, centred while focused (the template-image
// border's focus font) and right-bottom right to left while pushed. Kept as
// the golden wgl-titles.png (DejaVu Sans as "fnt_Default").
TEST(BdrGolden, TitlesOfTheUniformAndTemplateBorders) {
    if (!gold_reference_display()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    ASSERT_EQ(x_wgl_test_default_font(FONT_DEJAVU), 0);
    struct Col {
        uint8_t align, dir;
        uint16_t state;
    } const cols[] = {{WGL_AS_LEFT_TOP, 1, 0x03}, {WGL_AS_CENTER_CENTER, 1, 0x03}, {WGL_AS_RIGHT_BOTTOM, 1, 0x03},
                      {WGL_AS_LEFT_TOP, 2, 0x03}, {WGL_AS_CENTER_CENTER, 1, 0x0F}, {WGL_AS_RIGHT_BOTTOM, 2, 0x1F}};
    const GoldType rows[] = {
        {WGL_BORDER_UNIFORM, wgl_bdr_uniform_inst_create, wgl_bdr_uniform_inst_destroy, wgl_bdr_uniform_cmd_proc,
         wgl_bdr_uniform_paint},
        {WGL_BORDER_TIMG, wgl_bdr_timg_inst_create, wgl_bdr_timg_inst_destroy, wgl_bdr_timg_cmd_proc,
         wgl_bdr_timg_paint},
    };
    constexpr int32_t kW = 120, kH = 60;
    const int32_t ncol = static_cast<int32_t>(sizeof cols / sizeof cols[0]);
    GL_SURFACE_DESC_T d = {static_cast<uint32_t>(ncol * (kW + kGoldGap) + kGoldGap), 2 * (kH + kGoldGap) + kGoldGap,
                           GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T surf = NULL_HANDLE, gc = NULL_HANDLE, tsurf = NULL_HANDLE, tpl = NULL_HANDLE;
    ASSERT_EQ(x_gl_surface_create(&d, &surf), GLR_OK);
    const GL_COLOR_T back = x_wgl_test_color(0xFF101010u);
    ASSERT_EQ(x_gl_surface_fill(surf, &back, GL_SYNC), GLR_OK);
    // A nine-part frame: a light 3-pixel ring around slate.
    GL_SURFACE_DESC_T td = {12, 12, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    ASSERT_EQ(x_gl_surface_create(&td, &tsurf), GLR_OK);
    {
        GL_LOCK_INFO_T li;
        ASSERT_EQ(x_gl_surface_lock(tsurf, nullptr, 0, &li), GLR_OK);
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 12; ++x) {
                const uint32_t v = x < 3 || y < 3 || x >= 9 || y >= 9 ? 0xFF8090B0u : 0xFF283C5Au;
                std::memcpy(static_cast<uint8_t *>(li.at_subplane[0].pv_bits) + y * li.at_subplane[0].ui4_pitch + x * 4,
                            &v, 4);
            }
        ASSERT_EQ(x_gl_surface_unlock(tsurf, nullptr), GLR_OK);
    }
    ASSERT_EQ(x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_NINE, tsurf, &tpl), WGLR_OK);
    WGL_CANVAS_STATUS_T cvs{};
    cvs.e_clr_mode = GL_COLORMODE_ARGB8888;
    static const UTF16_T kTitle[] = {'T', 'i', 't', 'l', 'e', 0};
    for (size_t row = 0; row < 2; ++row) {
        const GoldType &t = rows[row];
        for (int32_t col = 0; col < ncol; ++col) {
            const Col &c = cols[col];
            const GL_POINT_T at = {kGoldGap + col * (kW + kGoldGap),
                                   kGoldGap + static_cast<int32_t>(row) * (kH + kGoldGap)};
            ASSERT_EQ(x_gl_create_graphics(surf, &at, nullptr, &gc), GLR_OK);
            WGL_BDR_CREATE_INFO_T info = {kW, kH, WGL_BDR_STL_FILL_BK, &cvs};
            void *b = nullptr;
            ASSERT_EQ(t.create(&b, &info), WGLR_OK);
            WGL_BDR_TITLE_INFO_T ti{};
            ti.t_font.e_font_size = FE_FNT_SIZE_SMALL;
            ti.t_font.e_cmap = FE_CMAP_ENC_UNICODE;  // the name left empty: the default font
            ti.t_rc_ref = GL_RECT_T{6, 6, kW - 6, kH - 6};
            ti.ui1_align = c.align;
            WGL_COLOR_INFO_T text = gold_set(140, 150, 40), box = gold_set(20, 60, 110);
            if (t.type == WGL_BORDER_UNIFORM) {
                WGL_COLOR_INFO_T bk = gold_set(30, 40, 60);
                EXPECT_EQ(t.cmd(b, WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_BK), &bk), WGLR_OK);
                EXPECT_EQ(t.cmd(b, WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_TITLE_FG), &text), WGLR_OK);
                EXPECT_EQ(t.cmd(b, WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_TITLE_BK), &box), WGLR_OK);
                EXPECT_EQ(t.cmd(b, WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &ti, nullptr), WGLR_OK);
                EXPECT_EQ(t.cmd(b, WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, const_cast<UTF16_T *>(kTitle), x_wgl_test_word(5)),
                          WGLR_OK);
            } else {
                WGL_IMG_INFO_T img{};
                img.e_type = 0;
                img.ah_img[0] = img.ah_img[1] = tpl;
                EXPECT_EQ(t.cmd(b, WGL_CMD_BDR_TIMG_SET_BK_IMG, &img, nullptr), WGLR_OK);
                EXPECT_EQ(t.cmd(b, WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_TIMG_TITLE_FG), &text),
                          WGLR_OK);
                EXPECT_EQ(t.cmd(b, WGL_CMD_BDR_TIMG_SET_TITLE_INFO, &ti, nullptr), WGLR_OK);
                WGL_BDR_TITLE_INFO_T focus = ti;
                focus.t_font.e_font_size = FE_FNT_SIZE_LARGE;
                EXPECT_EQ(t.cmd(b, WGL_CMD_BDR_TIMG_SET_FOCUS_FONT, &focus, nullptr), WGLR_OK);
                EXPECT_EQ(t.cmd(b, WGL_CMD_BDR_TIMG_SET_TITLE_TEXT, const_cast<UTF16_T *>(kTitle), x_wgl_test_word(5)),
                          WGLR_OK);
            }
            EXPECT_EQ(t.cmd(b, WGL_CMD_GL_SET_BDR_TEXT_DIRECTION, x_wgl_test_word(c.dir), nullptr), WGLR_OK);
            EXPECT_EQ(t.paint(b, gc, 0, nullptr, c.state), WGLR_OK);
            EXPECT_EQ(t.destroy(b), WGLR_OK);
            ASSERT_EQ(x_gl_obj_free(gc), GLR_OK);
        }
    }
    const std::string golden = std::string(TVMW_GOLDEN_DIR) + "/wgl-titles.png";
    EXPECT_EQ(x_wgl_test_golden(surf, golden.c_str(), "wgl-titles"), 0);
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
    EXPECT_EQ(x_gl_obj_free(tsurf), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(surf), GLR_OK);
}

// The raised border on a palette (CLUT8) surface: the bevel's shades are
// worked out from the palette entry of the base colour and matched back to
// the palette. The indices are turned into colours through the palette the
// test made, into the golden wgl-raised-clut8.png.
TEST(BdrGolden, RaisedBorderOnAPaletteSurface) {
    if (!gold_reference_display()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    // Entry 0 transparent, then a 6 x 6 x 6 colour cube and a grey ramp.
    std::vector<GL_COLOR_T> pal(256);
    for (uint32_t i = 0; i < 216; ++i)
        pal[1 + i] = x_wgl_test_color(0xFF000000u | 51 * (i / 36) << 16 | 51 * (i / 6 % 6) << 8 | 51 * (i % 6));
    for (uint32_t i = 217; i < 256; ++i) pal[i] = x_wgl_test_color(0xFF000000u | ((i - 217) * 255 / 38) * 0x010101u);
    pal[0] = x_wgl_test_color(0x00000000u);
    HANDLE_T h_pal = NULL_HANDLE, surf = NULL_HANDLE, gc = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, pal.data(), &h_pal), GLR_OK);
    const int32_t w = 4 * (kGoldCellW + kGoldGap) + kGoldGap, h = kGoldCellH + 2 * kGoldGap;
    GL_SURFACE_DESC_T d = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), GL_COLORMODE_ARGB_CLUT8, h_pal,
                           NULL_HANDLE};
    ASSERT_EQ(x_gl_surface_create(&d, &surf), GLR_OK);
    GL_COLOR_T back{};
    back.u3.index = 230;  // a dark grey
    ASSERT_EQ(x_gl_surface_fill(surf, &back, GL_SYNC), GLR_OK);
    WGL_CANVAS_STATUS_T cvs{};
    cvs.e_clr_mode = GL_COLORMODE_ARGB_CLUT8;
    cvs.h_palette = h_pal;
    // Six entries per set by index: bevel bases of six hues, backgrounds of six greys.
    WGL_COLOR_INFO_T bevel{}, bk{};
    bevel.ui4_kind = bk.ui4_kind = WGL_COLOR_SET_EXTEND;
    const uint8_t bases[6] = {1 + 36 * 4 + 6 * 4 + 3, 1 + 36 * 2 + 6 * 2 + 2, 1 + 36 * 5 + 6 * 3 + 0,
                              1 + 36 * 1 + 6 * 3 + 5, 1 + 36 * 5 + 6 * 1 + 1, 1 + 36 * 0 + 6 * 4 + 1};
    for (int i = 0; i < 6; ++i) {
        bevel.at_color[i].a = bk.at_color[i].a = 255;
        bevel.at_color[i].u3.index = bases[i];
        bk.at_color[i].u3.index = static_cast<uint8_t>(222 + 3 * i);
    }
    for (int col = 0; col < 4; ++col) {
        const GL_POINT_T at = {kGoldGap + col * (kGoldCellW + kGoldGap), kGoldGap};
        ASSERT_EQ(x_gl_create_graphics(surf, &at, nullptr, &gc), GLR_OK);
        WGL_BDR_CREATE_INFO_T info = {kGoldCellW, kGoldCellH, WGL_BDR_STL_FILL_BK, &cvs};
        void *b = nullptr;
        ASSERT_EQ(wgl_bdr_raised_inst_create(&b, &info), WGLR_OK);
        EXPECT_EQ(wgl_bdr_raised_cmd_proc(b, WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_FG), &bevel),
                  WGLR_OK);
        EXPECT_EQ(wgl_bdr_raised_cmd_proc(b, WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_BK), &bk), WGLR_OK);
        EXPECT_EQ(wgl_bdr_raised_cmd_proc(b, WGL_CMD_BDR_RAISED_SET_WIDTH, x_wgl_test_word(4), nullptr), WGLR_OK);
        WGL_INSET_T in = {4, 4, 4, 4};
        EXPECT_EQ(wgl_bdr_raised_cmd_proc(b, WGL_CMD_GL_SET_INSET, &in, nullptr), WGLR_OK);
        EXPECT_EQ(wgl_bdr_raised_paint(b, gc, 0, nullptr, kGoldStates[col]), WGLR_OK);
        EXPECT_EQ(wgl_bdr_raised_inst_destroy(b), WGLR_OK);
        ASSERT_EQ(x_gl_obj_free(gc), GLR_OK);
    }
    // Index by index through the test's own palette.
    GL_SURFACE_DESC_T od = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), GL_COLORMODE_ARGB8888, NULL_HANDLE,
                            NULL_HANDLE};
    HANDLE_T out = NULL_HANDLE;
    ASSERT_EQ(x_gl_surface_create(&od, &out), GLR_OK);
    GL_LOCK_INFO_T src{}, dst{};
    ASSERT_EQ(x_gl_surface_lock(surf, nullptr, 0, &src), GLR_OK);
    ASSERT_EQ(x_gl_surface_lock(out, nullptr, 0, &dst), GLR_OK);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t i = static_cast<const uint8_t *>(
                src.at_subplane[0].pv_bits)[static_cast<size_t>(y) * src.at_subplane[0].ui4_pitch + x];
            const GL_COLOR_T &c = pal[i];
            const uint32_t v = static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.u1.r) << 16 |
                               static_cast<uint32_t>(c.u2.g) << 8 | c.u3.b;
            std::memcpy(static_cast<uint8_t *>(dst.at_subplane[0].pv_bits) +
                            static_cast<size_t>(y) * dst.at_subplane[0].ui4_pitch + static_cast<size_t>(x) * 4,
                        &v, 4);
        }
    ASSERT_EQ(x_gl_surface_unlock(out, nullptr), GLR_OK);
    ASSERT_EQ(x_gl_surface_unlock(surf, nullptr), GLR_OK);
    const std::string golden = std::string(TVMW_GOLDEN_DIR) + "/wgl-raised-clut8.png";
    EXPECT_EQ(x_wgl_test_golden(out, golden.c_str(), "wgl-raised-clut8"), 0);
    EXPECT_EQ(x_gl_obj_free(out), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(surf), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(h_pal), GLR_OK);
}

// The system tick driven at about ten times its pace (this program's time
// is manual): the slide-in animations run on it, as they run on the set's
// own, and the host's waits (five seconds of system time) stay long enough
// for a busy app thread.
class Ticker {
public:
    Ticker()
        : t_([this] {
              while (!stop_.load()) {
                  x_wgl_test_ticks(1);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));  // pacing, not a wait for an event
              }
          }) {}
    ~Ticker() {
        stop_.store(true);
        t_.join();
    }
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread t_;
};

// The canvas of plane 0 or 1, its screen and plane opened once per process
// (the canvas stays on its plane).
void gallery_canvas(uint32_t ui4_plane, HANDLE_T *ph_canvas) {
    static HANDLE_T screen = NULL_HANDLE, planes[2] = {NULL_HANDLE, NULL_HANDLE};
    if (screen == NULL_HANDLE) {
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen), GLR_OK);
    }
    if (planes[ui4_plane] == NULL_HANDLE) {
        ASSERT_EQ(x_gl_plane_open(screen, ui4_plane, &planes[ui4_plane]), GLR_OK);
    }
    ASSERT_EQ(x_wgl_get_canvas(planes[ui4_plane], ph_canvas), WGLR_OK);
}

// The reference host's gallery as it runs: its app on the primary canvas,
// every frame of its key script (the first picture, then one per arrow key
// injected through the input manager, once the focus animation has ended)
// against the golden the host's pictures were kept as, with DejaVu Sans as
// "fnt_Default"; the widgets, fonts and templates all gone afterwards.
struct GalleryRun {
    HANDLE_T h_front;
    HANDLE_T h_frame;
    std::vector<uint32_t> seen;
};

int gallery_frame(void *pv_tag, uint32_t ui4_frame, uint32_t ui4_focus) {
    auto *g = static_cast<GalleryRun *>(pv_tag);
    g->seen.push_back(ui4_focus);
    // The canvas may be taller than the gallery: its top 1280 x 720.
    EXPECT_EQ(x_gl_surface_blt(g->h_frame, g->h_front, 0, 0, 0, 0, DEMO_GALLERY_W, DEMO_GALLERY_H, 255, GL_SYNC),
              GLR_OK);
    char name[32] = "wgl-gallery";
    if (ui4_frame > 0) std::snprintf(name, sizeof name, "wgl-gallery-%02u", static_cast<unsigned>(ui4_frame));
    const std::string golden = std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png";
    EXPECT_EQ(x_wgl_test_golden(g->h_frame, golden.c_str(), name), 0) << name;
    return 0;
}

TEST(BdrGolden, GalleryFramesOfTheKeyScript) {
    if (!gold_reference_display()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    // Ten keys, each with its focus animation run out: seconds under qemu.
    if (sizeof(TVMW_TEST_RUNNER) > 1) GTEST_SKIP() << "under an emulator (compared natively and under ASan)";
    ASSERT_EQ(x_wgl_test_default_font(FONT_DEJAVU), 0);
    HANDLE_T canvas = NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(gallery_canvas(0, &canvas));
    GalleryRun g{tvmw::wgl::canvas_of(canvas)->h_surf_front, NULL_HANDLE, {}};
    GL_SURFACE_DESC_T d = {DEMO_GALLERY_W, DEMO_GALLERY_H, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    ASSERT_EQ(x_gl_surface_create(&d, &g.h_frame), GLR_OK);
    WGL_TEST_SNAPSHOT_T snap{};
    x_wgl_test_snapshot(&snap);
    {
        Ticker t;  // the slides run on the system tick
        EXPECT_EQ(demo_gallery_run(canvas, gallery_frame, &g), 0);
    }
    // Every widget once; a key off the grid's edge keeps the focus.
    EXPECT_EQ(g.seen, (std::vector<uint32_t>{0, 5, 6, 7, 8, 9, 9, 4, 3, 2, 1}));
    // The framework's records and the open fonts are back where they were
    // (graphics objects are not compared: the canvas and the animation
    // driver make theirs on first use and keep them).
    WGL_TEST_SNAPSHOT_T after{};
    x_wgl_test_snapshot(&after);
    for (int k = 0; k < WGL_TEST_COUNTERS - 1; ++k) EXPECT_EQ(after.ai4_counters[k], snap.ai4_counters[k]) << k;
    EXPECT_EQ(x_gl_obj_free(g.h_frame), GLR_OK);
}

// The reference host's pictures: the gallery on plane 1's canvas (the
// stand-in window on the display layer), each frame read from the display
// layer the host writes its pictures from, 20 runs of the key script, every
// frame equal to its golden. A frame taken before the focused cell's slide
// had run showed that slide half-way in a later frame.
struct LayerRun {
    std::vector<std::vector<uint8_t>> goldens;  // RGBA, per frame
    std::vector<std::string> bad;
    int run = 0;
};

int layer_frame(void *pv_tag, uint32_t ui4_frame, uint32_t) {
    auto *g = static_cast<LayerRun *>(pv_tag);
    IDirectFB *dfb = nullptr;
    IDirectFBDisplayLayer *layer = nullptr;
    IDirectFBSurface *surf = nullptr;
    if (DirectFBCreate(&dfb) != DFB_OK) return -1;
    (void)dfb->WaitIdle(dfb);  // drawing under way first, as the host's picture step does
    bool same = false;
    if (dfb->GetDisplayLayer(dfb, DLID_PRIMARY, &layer) == DFB_OK && layer->GetSurface(layer, &surf) == DFB_OK) {
        DFBSurfacePixelFormat fmt = DSPF_UNKNOWN;
        int w = 0, h = 0, pitch = 0;
        void *pv = nullptr;
        if (surf->GetPixelFormat(surf, &fmt) == DFB_OK && fmt == DSPF_ARGB && surf->GetSize(surf, &w, &h) == DFB_OK &&
            w >= DEMO_GALLERY_W && h >= DEMO_GALLERY_H && surf->Lock(surf, DSLF_READ, &pv, &pitch) == DFB_OK) {
            const std::vector<uint8_t> &want = g->goldens[ui4_frame];
            same = true;
            for (int y = 0; y < DEMO_GALLERY_H && same; ++y) {
                const auto *row = static_cast<const uint8_t *>(pv) + static_cast<size_t>(y) * pitch;
                for (int x = 0; x < DEMO_GALLERY_W && same; ++x) {
                    uint32_t v = 0;
                    std::memcpy(&v, row + x * 4, 4);
                    const uint8_t *p = &want[(static_cast<size_t>(y) * DEMO_GALLERY_W + x) * 4];
                    same = ((v >> 16) & 0xFF) == p[0] && ((v >> 8) & 0xFF) == p[1] && (v & 0xFF) == p[2];
                }
            }
            (void)surf->Unlock(surf);  // our own lock
        }
    }
    if (surf != nullptr) (void)surf->Release(surf);  // our references
    if (layer != nullptr) (void)layer->Release(layer);
    (void)dfb->Release(dfb);
    if (!same) g->bad.push_back("run " + std::to_string(g->run) + " frame " + std::to_string(ui4_frame));
    return 0;
}

TEST(BdrGolden, HostGalleryLayerEqualsTheGoldensInEveryRun) {
    if (!gold_reference_display()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    if (sizeof(TVMW_TEST_RUNNER) > 1) GTEST_SKIP() << "under an emulator (compared natively and under ASan)";
    ASSERT_EQ(x_wgl_test_default_font(FONT_DEJAVU), 0);
    LayerRun g;
    for (uint32_t f = 0; f <= g_ui4_demo_gallery_key_count; ++f) {
        char name[32] = "wgl-gallery";
        if (f > 0) std::snprintf(name, sizeof name, "wgl-gallery-%02u", static_cast<unsigned>(f));
        const std::string path = std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png";
        uint32_t w = 0, h = 0;
        uint8_t *rgba = nullptr;
        ASSERT_EQ(gl_png_read_rgba(path.c_str(), &w, &h, &rgba), GL_PNG_OK) << path;
        const bool b_size = w == DEMO_GALLERY_W && h == DEMO_GALLERY_H;
        if (b_size) g.goldens.emplace_back(rgba, rgba + static_cast<size_t>(w) * h * 4);
        std::free(rgba);
        ASSERT_TRUE(b_size) << path;
    }
    HANDLE_T canvas = NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(gallery_canvas(1, &canvas));  // the host's plane
#if defined(TVMW_TEST_ASAN) || defined(TVMW_TEST_TSAN)
    const int runs = 1;  // memory and threads checked; the count of runs is the native build's
#else
    const int runs = 20;
#endif
    Ticker t;
    for (g.run = 0; g.run < runs; ++g.run) ASSERT_EQ(demo_gallery_run(canvas, layer_frame, &g), 0) << g.run;
    EXPECT_TRUE(g.bad.empty()) << ::testing::PrintToString(g.bad);
}

}  // namespace
