// Shared by the basic widget family's tests: the manager on the headless
// display with the test font, the index-coded system tables and the four
// basic types registered, once per program; a surface and context to call
// a content's slots on; widgets made on an app thread of the kit.
#ifndef TVMW_TESTS_WGL_WIDGETS_BASIC_ENV_H
#define TVMW_TESTS_WGL_WIDGETS_BASIC_ENV_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "iom/iom_env.h"
#include "support/fail_alloc.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_btn.h"
#include "x_wgl_eb.h"
#include "x_wgl_frame.h"
#include "x_wgl_icon.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"
#include "x_wgl_tool.h"

namespace tvmw::test {

class BasicEnv : public IomEnv {
public:
    void SetUp() override {
        ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
        IomEnv::SetUp();
        wgl_lock_check_enable(TRUE, nullptr);
        WGL_CONFIG_T c{};
        c.e_clr_mode = GL_COLORMODE_ARGB8888;
        static const WGL_THREAD_CFG_T kThread{0, 0, 0};
        c.pt_thread_cfg = &kThread;
        ASSERT_EQ(wgl_init(c), WGLR_OK);
        ASSERT_EQ(wgl_init_default_sys_resource(), WGLR_OK);
        ASSERT_EQ(x_wgl_test_default_font(FONT_DEJAVU), 0);
        ASSERT_EQ(x_wgl_test_sys_tables_install(), WGLR_OK);
        ASSERT_EQ(x_wgl_bdr_null_init(), WGLR_OK);
        ASSERT_EQ(x_wgl_bdr_uniform_init(), WGLR_OK);
        ASSERT_EQ(x_wgl_frame_init(3), WGLR_OK);
        ASSERT_EQ(x_wgl_icon_init(3), WGLR_OK);
        ASSERT_EQ(x_wgl_button_init(3), WGLR_OK);
        ASSERT_EQ(x_wgl_eb_init(3), WGLR_OK);
        warm_text();
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen, 0, &plane), GLR_OK);
    }
    // The graphics library keeps a glyph cache from the first text drawn:
    // made here, before any test counts the live objects.
    static void warm_text() {
        WGL_FONT_INFO_T fi{};
        ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
        HANDLE_T hf = NULL_HANDLE, s = NULL_HANDLE, gc = NULL_HANDLE;
        ASSERT_EQ(wgl_font_create(&fi, &hf), WGLR_OK);
        GL_SURFACE_DESC_T d = {16, 16, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        ASSERT_EQ(x_gl_surface_create(&d, &s), GLR_OK);
        ASSERT_EQ(x_gl_create_graphics(s, nullptr, nullptr, &gc), GLR_OK);
        const GL_COLOR_T ink = x_wgl_test_color(0xFFFFFFFFu), none{};
        const UTF16_T a[] = {'A', 0};
        EXPECT_EQ(x_gl_draw_ustring_ex(gc, 0, 0, 0, a, 1, nullptr, 0, hf, &ink, &none, &none, 0, 0, 0, 0, 0), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(gc), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
        EXPECT_EQ(wgl_font_free(hf), WGLR_OK);
    }
    static inline HANDLE_T screen = NULL_HANDLE;
    static inline HANDLE_T plane = NULL_HANDLE;
};

inline void basic_run(void *pv) { (*static_cast<std::function<void()> *>(pv))(); }

// Widgets on the canvas of plane 0, made on app thread 0 of the kit; what a
// test leaves is destroyed, and the counters and the checker must be back
// where they were.
class BasicWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(x_wgl_get_canvas(BasicEnv::plane, &canvas_), WGLR_OK);
        faults_ = wgl_lock_check_faults();
        x_wgl_test_snapshot(&snap_);
        ASSERT_EQ(x_wgl_test_apps_start(1), WGLR_OK);
    }
    void TearDown() override {
        (void)x_wgl_set_widget_ignore_key_fct(nullptr);    // a test's hook goes with it
        on_app([] { (void)x_wgl_destroy_app_widget(); });  // nothing left is fine
        x_wgl_test_apps_stop();
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        EXPECT_EQ(x_wgl_test_leaks(&snap_), 0u) << "framework records, fonts or graphics objects left";
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
    }
    static void on_app(std::function<void()> fn) { ASSERT_EQ(x_wgl_test_app_run(0, basic_run, &fn), 0); }
    // The widget's result; the handle in *ph.
    int32_t create(HANDLE_TYPE_T e_type, uint32_t cnt, uint32_t bdr, GL_RECT_T r, uint32_t style, HANDLE_T *ph,
                   HANDLE_T parent = NULL_HANDLE) {
        int32_t ret = -99;
        on_app([&] {
            ret = x_wgl_create_widget(parent != NULL_HANDLE ? parent : canvas_, e_type, cnt, bdr, &r, nullptr, 255,
                                      style, nullptr, ph);
        });
        return ret;
    }
    // A widget of the type's default content that must be made.
    HANDLE_T make(HANDLE_T parent, HANDLE_TYPE_T e_type, uint32_t bdr, GL_RECT_T r, uint32_t style) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(create(e_type, WGL_DEFAULT_CONTENT_TYPE(e_type), bdr, r, style, &h, parent), WGLR_OK);
        return h;
    }
    HANDLE_T canvas_ = NULL_HANDLE;
    uint32_t faults_ = 0;
    WGL_TEST_SNAPSHOT_T snap_{};
};

// A w x h ARGB8888 surface cleared to 0 with a context on it, for a
// content's paint slot; the canvas status of an ARGB8888 canvas.
class BasicSurface {
public:
    BasicSurface(uint32_t w, uint32_t h, GL_COLORMODE_T m = GL_COLORMODE_ARGB8888) : w_(w), h_(h) {
        GL_SURFACE_DESC_T d = {w, h, m, NULL_HANDLE, NULL_HANDLE};
        EXPECT_EQ(x_gl_surface_create(&d, &surf), GLR_OK);
        EXPECT_EQ(x_gl_create_graphics(surf, nullptr, nullptr, &gc), GLR_OK);
        cvs.e_clr_mode = m;
    }
    ~BasicSurface() {
        (void)x_gl_obj_free(gc);  // a test helper: a failure shows in the leak check
        (void)x_gl_obj_free(surf);
    }
    BasicSurface(const BasicSurface &) = delete;
    BasicSurface &operator=(const BasicSurface &) = delete;
    void clear(uint32_t argb = 0) {
        const GL_COLOR_T c = x_wgl_test_color(argb);
        ASSERT_EQ(x_gl_surface_fill(surf, &c, GL_SYNC), GLR_OK);
    }
    uint32_t px(int32_t x, int32_t y) const { return x_wgl_test_pixel(surf, x, y); }
    // The bounding box of the pixels of one colour; {0,0,0,0} when none.
    GL_RECT_T box_of(uint32_t argb) const {
        GL_RECT_T r{0, 0, 0, 0};
        bool b_any = false;
        for (int32_t y = 0; y < static_cast<int32_t>(h_); ++y)
            for (int32_t x = 0; x < static_cast<int32_t>(w_); ++x) {
                if (px(x, y) != argb) continue;
                if (!b_any) r = {x, y, x + 1, y + 1};
                b_any = true;
                if (x < r.i4_left) r.i4_left = x;
                if (y < r.i4_top) r.i4_top = y;
                if (x + 1 > r.i4_right) r.i4_right = x + 1;
                if (y + 1 > r.i4_bottom) r.i4_bottom = y + 1;
            }
        return r;
    }
    HANDLE_T surf = NULL_HANDLE;
    HANDLE_T gc = NULL_HANDLE;
    WGL_CANVAS_STATUS_T cvs{};

private:
    uint32_t w_, h_;
};

// A solid w x h image template of one colour (single image).
inline HANDLE_T basic_solid_tpl(uint32_t w, uint32_t h, uint32_t argb) {
    GL_SURFACE_DESC_T d = {w, h, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T s = NULL_HANDLE, t = NULL_HANDLE;
    EXPECT_EQ(x_gl_surface_create(&d, &s), GLR_OK);
    const GL_COLOR_T c = x_wgl_test_color(argb);
    EXPECT_EQ(x_gl_surface_fill(s, &c, GL_SYNC), GLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, s, &t), WGLR_OK);
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
    return t;
}

inline bool rect_eq(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}

}  // namespace tvmw::test

inline std::ostream &operator<<(std::ostream &os, const GL_RECT_T &r) {
    return os << "{" << r.i4_left << "," << r.i4_top << "," << r.i4_right << "," << r.i4_bottom << "}";
}

#endif
