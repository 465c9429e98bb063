// test-labels: directfb threads
// test-program: kit (the kit's own program: manual time from start-up)
// A canvas's pixels from the public side: x_wgl_test_canvas_surface gives
// the surface a canvas is shown from, in every colour mode a canvas can
// have; a painted widget reads back through x_wgl_test_pixel_pal, the whole
// canvas equals one golden in every mode, and a canvas that differs leaves
// its actual picture and a difference map. A canvas keeps its mode for the
// life of the process, so each mode runs in a fresh run of the program, on
// plane 0 (the program's environment has plane 1).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gl_png.h"
#include "tests/support/fresh_process.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_test.h"

namespace {

constexpr HANDLE_TYPE_T kPixPainterType = 978;
constexpr uint32_t kPixW = 96, kPixH = 64;
constexpr uint32_t kPixBack = 0xFF000000u;  // channels 0 or 255: exact in every mode
constexpr uint32_t kPixFill = 0xFF0000FFu;
constexpr GL_RECT_T kPixRect{16, 8, 56, 40};

struct PixMode {
    GL_COLORMODE_T e_mode;
    const char *ps_name;
};
constexpr PixMode kPixModes[] = {{GL_COLORMODE_ARGB8888, "argb8888"},
                                 {GL_COLORMODE_ARGB4444, "argb4444"},
                                 {GL_COLORMODE_ARGB1555, "argb1555"},
                                 {GL_COLORMODE_RGB565, "rgb565"},
                                 {GL_COLORMODE_ARGB_CLUT8, "clut8"}};
PixMode g_pix_mode = kPixModes[0];  // the case being run

void pix_on_app(void (*pf)(void *), void *pv) { ASSERT_EQ(x_wgl_test_app_run(0, pf, pv), 0); }

void pix_body() {
    const PixMode m = g_pix_mode;
    const bool b_pal = m.e_mode == GL_COLORMODE_ARGB_CLUT8;
    // On a palette canvas a colour names its entry by index (the low byte):
    // 0 the background, 1 the fill; both read back as the entries' colours.
    const uint32_t ui4_fill = b_pal ? 0xFF000001u : kPixFill;
    ASSERT_EQ(x_wgl_test_register_painter(kPixPainterType, ui4_fill, ui4_fill), WGLR_OK);
    HANDLE_T screen = NULL_HANDLE, plane = NULL_HANDLE, canvas = NULL_HANDLE, h_pal_cfg = NULL_HANDLE;
    ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen), GLR_OK);
    ASSERT_EQ(x_gl_plane_open(screen, 0, &plane), GLR_OK);
    WGL_CANVAS_CFG_T cfg{};
    cfg.ui4_mask = WGL_CANVAS_CFG_COLORMODE | WGL_CANVAS_CFG_WIDTH | WGL_CANVAS_CFG_HEIGHT | WGL_CANVAS_CFG_COLOR;
    cfg.e_clr_mode = m.e_mode;
    cfg.ui4_width = kPixW;
    cfg.ui4_height = kPixH;
    cfg.t_clr = x_wgl_test_color(kPixBack);
    if (b_pal) {
        GL_COLOR_T entries[256];
        for (GL_COLOR_T &e : entries) e = x_wgl_test_color(kPixBack);
        entries[1] = x_wgl_test_color(kPixFill);
        ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, entries, &h_pal_cfg), GLR_OK);
        cfg.ui4_mask |= WGL_CANVAS_CFG_PALETTE;
        cfg.h_palette = h_pal_cfg;
    }
    ASSERT_EQ(x_wgl_get_canvas_ex(plane, &cfg, &canvas), WGLR_OK);
    if (b_pal) {
        WGL_CANVAS_CLR_CFG_T ccfg{WGL_CANVAS_CLR_CFG_PALETTE, {}, h_pal_cfg};
        ASSERT_EQ(x_wgl_set_canvas_color(canvas, &ccfg), WGLR_OK);
    }
    struct Make {
        HANDLE_T canvas;
        HANDLE_T h;
        int32_t r;
    } mk{canvas, NULL_HANDLE, -99};
    pix_on_app(
        [](void *pv) {
            auto *k = static_cast<Make *>(pv);
            GL_RECT_T r = kPixRect;
            k->r = x_wgl_create_widget(k->canvas, kPixPainterType, 0, 0, &r, nullptr, 255, 0, nullptr, &k->h);
            if (k->r == WGLR_OK) k->r = x_wgl_show(k->h, 0);
        },
        &mk);
    ASSERT_EQ(mk.r, WGLR_OK);
    x_wgl_test_ticks(1);

    HANDLE_T surf = NULL_HANDLE, pal = NULL_HANDLE;
    ASSERT_EQ(x_wgl_test_canvas_surface(canvas, &surf, &pal), WGLR_OK);
    ASSERT_NE(surf, NULL_HANDLE);
    EXPECT_EQ(pal != NULL_HANDLE, b_pal);
    EXPECT_EQ(x_wgl_test_pixel_pal(surf, pal, kPixRect.i4_left, kPixRect.i4_top), kPixFill);
    EXPECT_EQ(x_wgl_test_pixel_pal(surf, pal, kPixRect.i4_right - 1, kPixRect.i4_bottom - 1), kPixFill);
    EXPECT_EQ(x_wgl_test_pixel_pal(surf, pal, kPixRect.i4_left - 1, kPixRect.i4_top), kPixBack);
    EXPECT_EQ(x_wgl_test_pixel_pal(surf, pal, kPixRect.i4_right, kPixRect.i4_bottom), kPixBack);
    const std::string golden = std::string(TVMW_GOLDEN_DIR) + "/kit-canvas-modes.png";
    const std::string out = ::testing::TempDir() + "kit-canvas-" + m.ps_name;
    EXPECT_EQ(x_wgl_test_golden_pal(surf, pal, golden.c_str(), out.c_str()), 0) << m.ps_name;

    // The widget hidden: its 40 x 32 pixels differ, and the files say so.
    pix_on_app([](void *pv) { static_cast<Make *>(pv)->r = x_wgl_show(static_cast<Make *>(pv)->h, 2); }, &mk);
    ASSERT_EQ(mk.r, WGLR_OK);
    x_wgl_test_ticks(1);
    EXPECT_EQ(x_wgl_test_pixel_pal(surf, pal, kPixRect.i4_left, kPixRect.i4_top), kPixBack);
    EXPECT_EQ(x_wgl_test_golden_pal(surf, pal, golden.c_str(), out.c_str()), 40 * 32) << m.ps_name;
    for (const char *ps_kind : {"_actual.png", "_diff.png"}) {
        const std::string f = out + ps_kind;
        uint32_t w = 0, h = 0;
        uint8_t *rgba = nullptr;
        ASSERT_EQ(gl_png_read_rgba(f.c_str(), &w, &h, &rgba), GL_PNG_OK) << f;
        ASSERT_GT(w, static_cast<uint32_t>(kPixRect.i4_left));
        ASSERT_GT(h, static_cast<uint32_t>(kPixRect.i4_top));
        // The actual picture has the background where the widget was; the
        // difference map marks it red.
        const uint8_t *px = rgba + (static_cast<size_t>(kPixRect.i4_top) * w + kPixRect.i4_left) * 4;
        if (std::string(ps_kind) == "_diff.png") {
            EXPECT_EQ(px[0], 255);
            EXPECT_EQ(px[1], 0);
        } else {
            EXPECT_EQ(px[0] | px[1] | px[2], 0);
        }
        std::free(rgba);
        (void)std::remove(f.c_str());  // ours, in the temporary folder
    }
    if (pal != NULL_HANDLE) (void)x_gl_obj_free(pal);  // the kit's copy of the handle
}

class KitPixels : public ::testing::TestWithParam<int> {};

TEST_P(KitPixels, CanvasSurfaceInEveryMode) {
    g_pix_mode = kPixModes[GetParam()];
    tvmw::test::in_fresh_process(pix_body);
}

INSTANTIATE_TEST_SUITE_P(Modes, KitPixels,
                         ::testing::Range(0, static_cast<int>(sizeof kPixModes / sizeof kPixModes[0])),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(kPixModes[i.param].ps_name);
                         });

}  // namespace
