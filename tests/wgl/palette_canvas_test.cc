// test-labels: directfb threads
// A palette canvas and its palette changes. Plane 1 belongs to this test in
// this program: a canvas keeps the colour mode it was made with for the life
// of the process, and the manager's program runs the reference host's
// gallery on an ARGB8888 canvas on that plane.
#include <gtest/gtest.h>

#include <cstdint>

#include "handle_host.h"
#include "support/fail_alloc.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_tree.h"
#include "x_gl.h"
#include "x_handle.h"
#include "x_wgl.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

namespace {

using tvmw::wgl::Canvas;

uint32_t clr_word(const GL_COLOR_T &c) {
    return (static_cast<uint32_t>(c.a) << 24) | (static_cast<uint32_t>(c.u1.r) << 16) |
           (static_cast<uint32_t>(c.u2.g) << 8) | c.u3.b;
}

// A palette canvas: a fault at each step of a palette change keeps the old
// view and palette and leaves no handle; the change then succeeds.
TEST(PaletteCanvas, PaletteChangeMakesBeforeItBreaks) {
    const uint32_t faults = wgl_lock_check_faults();
    HANDLE_T screen = NULL_HANDLE, plane1 = NULL_HANDLE, pc = NULL_HANDLE;
    ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen), GLR_OK);
    ASSERT_EQ(x_gl_plane_open(screen, 1, &plane1), GLR_OK);
    WGL_CANVAS_CFG_T ccfg{};
    ccfg.ui4_mask = WGL_CANVAS_CFG_COLORMODE;
    ccfg.e_clr_mode = GL_COLORMODE_ARGB_CLUT8;
    int32_t r = x_wgl_get_canvas_ex(plane1, &ccfg, &pc);
    if (r == WGLR_CANVAS_EXISTS) r = x_wgl_get_canvas(plane1, &pc);  // made by an earlier repeat
    ASSERT_EQ(r, WGLR_OK);
    Canvas *c = tvmw::wgl::canvas_of(pc);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->e_clr_mode, GL_COLORMODE_ARGB_CLUT8);
    GL_COLOR_T entries[16] = {};
    for (int i = 0; i < 16; ++i) entries[i] = x_wgl_test_color(0xFF000000u | static_cast<uint32_t>(i * 0x101010));
    HANDLE_T h_pal = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 16, entries, &h_pal), GLR_OK);
    WGL_CANVAS_CLR_CFG_T cfg{WGL_CANVAS_CLR_CFG_PALETTE, {}, h_pal};
    r = WGLR_INTERNAL;
    for (long n = 0; n < 100 && r != WGLR_OK; ++n) {
        HANDLE_T view0 = NULL_HANDLE, pal0 = NULL_HANDLE;
        {
            tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
            view0 = c->h_view;
            pal0 = c->h_palette;
        }
        uint32_t live = handle_lib_live_count();
        {
            tvmw::test::FailAllocs fail(n);
            r = x_wgl_set_canvas_color(pc, &cfg);
        }
        if (r == WGLR_OK) break;
        EXPECT_TRUE(r == WGLR_INTERNAL || r == WGLR_OUT_OF_HANDLES) << n << ": " << r;
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        EXPECT_EQ(c->h_view, view0) << n;
        EXPECT_EQ(c->h_palette, pal0) << n;
        EXPECT_EQ(x_handle_valid(c->h_view), TRUE) << n;
        EXPECT_EQ(handle_lib_live_count(), live) << "stray handle at step " << n;
    }
    EXPECT_EQ(r, WGLR_OK);
    WGL_CANVAS_STATUS_T st{GL_COLORMODE_ARGB_CLUT8, {}, NULL_HANDLE};
    {
        tvmw::wgl::Guard g(tvmw::wgl::Rank::kWidget);
        st.h_palette = c->h_palette;
    }
    GL_COLOR_T idx{}, direct{};
    idx.u3.index = 3;
    EXPECT_EQ(wgl_cvsst_get_direct_color(&st, &idx, &direct), WGLR_OK);
    EXPECT_EQ(clr_word(direct), clr_word(entries[3]));
    GL_COLOR_T near = x_wgl_test_color(0xFF525252u), out = x_wgl_test_color(0x11223300u);
    EXPECT_EQ(wgl_cvsst_match_color(&st, FALSE, &near, &out), WGLR_OK);
    EXPECT_EQ(out.u3.index, 5);
    EXPECT_EQ(out.a, 0x11) << "the other bytes stay";
    (void)x_gl_obj_free(h_pal);  // ours
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(wgl_lock_check_faults(), faults) << "lock checker tripped";
    (void)x_gl_obj_free(plane1);  // ours
    (void)x_gl_obj_free(screen);  // ours
}

}  // namespace
