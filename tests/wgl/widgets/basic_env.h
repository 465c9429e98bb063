// Shared by the basic widget family's tests: the manager on the headless
// display with the test font, the index-coded system tables and the four
// basic types registered, once per program; a surface and context to call
// a content's slots on; widgets made on an app thread of the kit.
#ifndef TVMW_TESTS_WGL_WIDGETS_BASIC_ENV_H
#define TVMW_TESTS_WGL_WIDGETS_BASIC_ENV_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "gl_png.h"
#include "graphics/gl_obj.h"
#include "iom/iom_env.h"
#include "support/fail_alloc.h"
#include "support/wm_start.h"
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
        ASSERT_EQ(wm_start(), WGLR_OK);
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
    // In a palette mode h_palette (the caller's, kept by it) is the
    // surface's and the canvas status's palette.
    BasicSurface(uint32_t w, uint32_t h, GL_COLORMODE_T m = GL_COLORMODE_ARGB8888, HANDLE_T h_palette = NULL_HANDLE) {
        GL_SURFACE_DESC_T d = {w, h, m, NULL_HANDLE, NULL_HANDLE};
        EXPECT_EQ(x_gl_surface_create(&d, &surf), GLR_OK);
        if (h_palette != NULL_HANDLE) {  // the surface frees a handle of its own
            EXPECT_EQ(x_gl_surface_set_palette(surf, tvmw::gl::gl_palette_duplicate_handle(h_palette)), GLR_OK);
        }
        EXPECT_EQ(x_gl_create_graphics(surf, nullptr, nullptr, &gc), GLR_OK);
        cvs.e_clr_mode = m;
        cvs.h_palette = h_palette;
        pal_ = h_palette;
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
    uint32_t px(int32_t x, int32_t y) const { return x_wgl_test_pixel_pal(surf, pal_, x, y); }
    // The bounding box of the pixels of one colour; {0,0,0,0} when none.
    // The surface is read once, decoded as the goldens are (a pixel at a
    // time took each pixel's lock: minutes of a run under ThreadSanitizer).
    GL_RECT_T box_of(uint32_t argb) const {
        GL_RECT_T r{0, 0, 0, 0};
        uint32_t w = 0;
        const std::vector<uint32_t> all = pixels(&w);
        bool b_any = false;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] != argb) continue;
            const int32_t xi = static_cast<int32_t>(i % w), yi = static_cast<int32_t>(i / w);
            if (!b_any) r = {xi, yi, xi + 1, yi + 1};
            b_any = true;
            if (xi < r.i4_left) r.i4_left = xi;
            if (yi < r.i4_top) r.i4_top = yi;
            if (xi + 1 > r.i4_right) r.i4_right = xi + 1;
            if (yi + 1 > r.i4_bottom) r.i4_bottom = yi + 1;
        }
        return r;
    }
    // Every pixel as 0xAARRGGBB, row by row, read in one go; *pw the width.
    std::vector<uint32_t> pixels(uint32_t *pw) const {
        uint32_t w = 0, h = 0;
        uint8_t *rgba = nullptr;
        *pw = 1;
        if (gl_png_read_surface(surf, pal_, &w, &h, &rgba) != GL_PNG_OK) {
            ADD_FAILURE() << "surface not readable";
            return {};
        }
        std::vector<uint32_t> out(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < out.size(); ++i) {
            const uint8_t *p = rgba + i * 4;
            out[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                     static_cast<uint32_t>(p[1]) << 8 | p[2];
        }
        std::free(rgba);
        *pw = w;
        return out;
    }
    HANDLE_T surf = NULL_HANDLE;
    HANDLE_T gc = NULL_HANDLE;
    WGL_CANVAS_STATUS_T cvs{};

private:
    HANDLE_T pal_ = NULL_HANDLE;
};

// A content type's four slots, called directly on a test surface.
struct CntSlots {
    const char *ps_name;
    int32_t (*create)(void **, void *);
    int32_t (*destroy)(void *);
    int32_t (*cmd)(void *, uint32_t, void *, void *);
    int32_t (*paint)(void *, HANDLE_T, uint32_t, const GL_RECT_T *, uint16_t);
};
inline const CntSlots kFrameCnt = {"frame", wgl_frame_cnt_inst_create, wgl_frame_cnt_inst_destroy,
                                   wgl_frame_cnt_command_proc, wgl_frame_cnt_paint};
inline const CntSlots kIconCnt = {"icon", wgl_icon_cnt_inst_create, wgl_icon_cnt_inst_destroy,
                                  wgl_icon_cnt_command_proc, wgl_icon_cnt_paint};
inline const CntSlots kBtnCnt = {"button", wgl_btn_cnt_inst_create, wgl_btn_cnt_inst_destroy, wgl_btn_cnt_command_proc,
                                 wgl_btn_cnt_paint};
inline const CntSlots kEbCnt = {"edit box", wgl_eb_cnt_inst_create, wgl_eb_cnt_inst_destroy, wgl_eb_cnt_command_proc,
                                wgl_eb_cnt_paint};

// One content of a type on a w x h surface, its rectangle the whole surface.
class CntOn {
public:
    CntOn(const CntSlots &t, uint32_t style, uint32_t w = 20, uint32_t h = 20, GL_COLORMODE_T m = GL_COLORMODE_ARGB8888,
          HANDLE_T h_palette = NULL_HANDLE)
        : t_(t), s(w, h, m, h_palette) {
        WGL_CONTENT_CREATE_INFO_T ci{{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, &s.cvs, style};
        EXPECT_EQ(t.create(&pv, &ci), WGLR_OK);
    }
    ~CntOn() { EXPECT_EQ(t_.destroy(pv), WGLR_OK); }
    CntOn(const CntOn &) = delete;
    CntOn &operator=(const CntOn &) = delete;
    int32_t cmd(uint32_t c, void *p1, void *p2) { return t_.cmd(pv, c, p1, p2); }
    int32_t cmd(uint32_t c, uint32_t v, void *p2) { return t_.cmd(pv, c, x_wgl_test_word(v), p2); }
    int32_t cmdv(uint32_t c, uint32_t a, uint32_t b = 0) {
        return t_.cmd(pv, c, x_wgl_test_word(a), x_wgl_test_word(b));
    }
    int32_t paint(uint16_t state) { return t_.paint(pv, s.gc, 0, nullptr, state); }
    // Paints in a state on a cleared surface; the pixel at (x, y).
    uint32_t paint_px(uint16_t state, int32_t x = 10, int32_t y = 10) {
        s.clear();
        EXPECT_EQ(paint(state), WGLR_OK);
        return s.px(x, y);
    }
    uint8_t cover(uint16_t state) {
        uint8_t b = 0xEE;
        EXPECT_EQ(cmd(WGL_CMD_COMMON_GET_BK_COVER, state, &b), WGLR_OK);
        return b;
    }
    const CntSlots &t_;
    BasicSurface s;
    void *pv = nullptr;
};

// A script's frame: the snapshot of snap (a new surface, 0 on success)
// against <prefix>-NN.png in the goldens, freed after; the differing
// pixels, or -1 without a snapshot.
template <typename Snap>
int32_t script_frame(Snap snap, const char *ps_prefix, uint32_t ui4_frame) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%02u", ps_prefix, static_cast<unsigned>(ui4_frame));
    HANDLE_T s = NULL_HANDLE;
    EXPECT_EQ(snap(&s), 0);
    if (s == NULL_HANDLE) return -1;
    const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png";
    const std::string out = ::testing::TempDir() + name;
    const int32_t n = x_wgl_test_golden(s, gold.c_str(), out.c_str());
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
    return n;
}

// The draw log of what fn draws on one surface, in call order.
template <typename Fn>
std::vector<WGL_TEST_DRAW_T> basic_draws(HANDLE_T h_surf, Fn fn) {
    EXPECT_EQ(x_wgl_test_draws_start(), WGLR_OK);
    fn();
    std::vector<WGL_TEST_DRAW_T> all(WGL_TEST_DRAW_MAX);
    all.resize(x_wgl_test_draws_get(all.data(), WGL_TEST_DRAW_MAX));
    const uint32_t id = x_wgl_test_draws_surface(h_surf);
    EXPECT_EQ(x_wgl_test_draws_dropped(), 0u);
    x_wgl_test_draws_stop();
    std::vector<WGL_TEST_DRAW_T> out;
    for (const WGL_TEST_DRAW_T &e : all)
        if (e.ui4_target_id == id && id != 0) out.push_back(e);
    return out;
}
// The entries of some kinds.
inline std::vector<WGL_TEST_DRAW_T> basic_kinds(const std::vector<WGL_TEST_DRAW_T> &d,
                                                std::initializer_list<uint16_t> kinds) {
    std::vector<WGL_TEST_DRAW_T> out;
    for (const WGL_TEST_DRAW_T &e : d)
        for (uint16_t k : kinds)
            if (e.ui2_kind == k) out.push_back(e);
    return out;
}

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

// An icon list entry showing h in all three states, gap pixels before it.
inline WGL_ICON_LIST_ENTRY_T icon_entry(HANDLE_T h, int32_t gap) {
    WGL_ICON_LIST_ENTRY_T e{};
    e.t_img_info.e_type = 1;
    e.t_img_info.ah_img[0] = e.t_img_info.ah_img[1] = e.t_img_info.ah_img[2] = h;
    e.i4_gap = gap;
    return e;
}

inline bool rect_eq(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}

}  // namespace tvmw::test

inline std::ostream &operator<<(std::ostream &os, const GL_RECT_T &r) {
    return os << "{" << r.i4_left << "," << r.i4_top << "," << r.i4_right << "," << r.i4_bottom << "}";
}

#endif
