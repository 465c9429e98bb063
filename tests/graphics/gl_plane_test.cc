// Start-up, the main screen, its planes and views: flips move surfaces onto
// a plane's window or layer and back with their pixels.
#include <algorithm>
#include <string>
#include <vector>

#include "graphics/gl_dfb.h"
#include "graphics/dfb_recorder.h"
#include "graphics/gl_env.h"
#include "platform/fb_standin.h"
#include "x_gl_draw.h"

namespace {

using tvmw::gl::GlPlane;
using tvmw::gl::GlSurface;
using tvmw::gl::obj_of;
using tvmw::test::GlTest;
using tvmw::test::rgba;
using tvmw::test::with_pixels;

// The frame-buffer device's log, oldest first.
std::vector<std::string> fb_log() {
    static char lines[256][tvmw::platform::kFbLogLine];
    const size_t n = tvmw::platform::fb_standin_log(lines, 256);
    return std::vector<std::string>(lines, lines + std::min<size_t>(n, 256));
}

// Opens the screen and both planes; closes them after the test.
class PlaneTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &scr_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(scr_, 0, &plane_[0]), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(scr_, 1, &plane_[1]), GLR_OK);
    }
    void TearDown() override {
        for (HANDLE_T p : plane_) {
            EXPECT_EQ(x_gl_plane_flip(p, NULL_HANDLE, 0), GLR_OK);
            EXPECT_EQ(x_gl_obj_free(p), GLR_OK);
        }
        EXPECT_EQ(x_gl_obj_free(scr_), GLR_OK);
        GlTest::TearDown();
    }
    // A view holding one viewport of the surface.
    HANDLE_T view_of(HANDLE_T h_surf, const GL_DISPLAY_OPT_T &o) {
        HANDLE_T v = NULL_HANDLE;
        EXPECT_EQ(x_gl_view_create(1, 2, 3, &v), GLR_OK);
        EXPECT_EQ(x_gl_view_create_viewport(v, h_surf, &o, nullptr), GLR_OK);
        return v;
    }
    static GL_DISPLAY_OPT_T opts(uint8_t flags, int32_t x = 0, int32_t y = 0, uint32_t w = 0, uint32_t h = 0) {
        GL_DISPLAY_OPT_T o;
        std::memset(&o, 0, sizeof o);
        o.ui1_disp_flags = flags;
        o.ui1_scale_mode = 2;
        o.t_pos = GL_POINT_T{x, y};
        o.t_size = GL_SIZE_T{w, h};
        return o;
    }
    static uint32_t views_on(HANDLE_T p) { return obj_of<GlPlane>(p)->pt_views->ui4_count; }
    static uint32_t strg(HANDLE_T s) { return obj_of<GlSurface>(s)->e_strg; }
    static std::vector<uint8_t> bytes(HANDLE_T s, uint32_t w, uint32_t h, uint32_t bpp) {
        std::vector<uint8_t> out;
        with_pixels(s, [&](uint8_t *px, uint32_t pitch) {
            for (uint32_t y = 0; y < h; ++y) out.insert(out.end(), px + y * pitch, px + y * pitch + w * bpp);
        });
        return out;
    }
    HANDLE_T scr_ = NULL_HANDLE;
    HANDLE_T plane_[2] = {NULL_HANDLE, NULL_HANDLE};
};

TEST_F(PlaneTest, StartUpMadeOneScreenWithTwoPlanes) {
    const uint32_t before = handle_lib_live_count();
    EXPECT_EQ(x_gl_init(GL_COLORMODE_ARGB8888), GLR_OK);
    EXPECT_EQ(gl_init(GL_COLORMODE_ARGB8888, nullptr, nullptr, nullptr), GLR_OK);
    EXPECT_EQ(handle_lib_live_count(), before);
    uint16_t n = 0;
    ASSERT_EQ(x_gl_plane_num(&n), GLR_OK);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(x_gl_plane_num(nullptr), GLR_INV_ARG);
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_gl_screen_open("snk_maindisp", nullptr, nullptr, &h), GLR_INV_ARG);
    EXPECT_EQ(x_gl_plane_open(scr_, 2, &h), GLR_INV_ARG);
    GL_PLANE_CAPS_T caps{};
    EXPECT_EQ(x_gl_plane_enum(scr_, 2, &caps), GLR_INV_ARG);
    ASSERT_EQ(x_gl_plane_enum(scr_, 1, &caps), GLR_OK);
    EXPECT_EQ(caps.ui4_clrmode_mask, 0xFFFFFFFFu);
    EXPECT_EQ(caps.ui4_caps, 15u);
    GL_SCREEN_STATUS_T st{};
    ASSERT_EQ(x_gl_screen_get_status(scr_, &st), GLR_OK);
    EXPECT_EQ(st.ui4_width, 1280u);
    EXPECT_EQ(st.ui4_height, 720u);
    uint32_t w = 0;
    uint32_t hh = 0;
    ASSERT_EQ(x_gl_screen_get_panel_size(NULL_HANDLE, &w, &hh), GLR_OK);
    EXPECT_EQ(w, 1280u);
    HANDLE_T linked = NULL_HANDLE;
    ASSERT_EQ(x_gl_plane_get_linked_screen(plane_[0], nullptr, nullptr, &linked), GLR_OK);
    uint8_t same = 0;
    EXPECT_EQ(tvmw::gl::gl_is_same_plane(plane_[1], tvmw::gl::gl_dfb_cc_helper_get_plane(), &same), GLR_OK);
    EXPECT_EQ(same, 1);
    EXPECT_NE(tvmw::gl::gl_dfb_get_main_wnd(), nullptr);
    GL_PLANE_STATUS_T ps;
    std::memset(&ps, 0x7F, sizeof ps);
    ASSERT_EQ(x_gl_plane_get_status(plane_[0], &ps), GLR_OK);
    EXPECT_LE(std::strlen(ps.s_name), 16u);
    EXPECT_EQ(ps.ui1_alpha, 255);
    EXPECT_EQ(ps.aui1_reserved[0], 0);
    // The stand-in's name "Layer 1 stand-in window", cut to 16 characters and a NUL.
    EXPECT_EQ(std::string(ps.s_name), "Layer 1 stand-in");
}

TEST_F(PlaneTest, SwitchWithoutTheDeviceChangesNothing) {
    ASSERT_EQ(x_gl_plane_enable(plane_[0], 0), GLR_OK);
    tvmw::platform::fb_standin_set_absent(true);
    // The request goes out unanswered; the plane switch does not examine it.
    EXPECT_EQ(x_gl_plane_enable(plane_[0], 1), GLR_OK);
    tvmw::platform::fb_standin_set_absent(false);
    EXPECT_EQ(tvmw::platform::fb_standin_layer_state(1), 0);
}

TEST_F(PlaneTest, FlipMovesAViewBetweenPlanesWithItsPixels) {
    HANDLE_T s = surface(64, 32, GL_COLORMODE_ARGB8888);
    with_pixels(s, [](uint8_t *px, uint32_t pitch) {
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 256; ++x) px[y * pitch + x] = static_cast<uint8_t>(x * 7 + y * 13);
        }
    });
    const auto before = bytes(s, 64, 32, 4);
    HANDLE_T v = view_of(s, opts(0));
    ASSERT_EQ(x_gl_plane_flip(plane_[1], v, 0), GLR_OK);
    EXPECT_EQ(strg(s), tvmw::gl::GL_STRG_WINDOW);
    EXPECT_EQ(views_on(plane_[1]), 1u);
    tvmw::platform::fb_standin_clear_log();
    ASSERT_EQ(x_gl_plane_flip(plane_[0], v, 0), GLR_OK);
    EXPECT_EQ(strg(s), tvmw::gl::GL_STRG_LAYER);
    EXPECT_EQ(views_on(plane_[1]), 0u);
    EXPECT_EQ(views_on(plane_[0]), 1u);
    EXPECT_EQ(tvmw::platform::fb_standin_layer_state(1), 1);
    ASSERT_EQ(x_gl_plane_flip(plane_[0], NULL_HANDLE, 0), GLR_OK);
    EXPECT_EQ(strg(s), tvmw::gl::GL_STRG_OFFSCREEN);
    const auto log = fb_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "layer 1 off");
    EXPECT_EQ(bytes(s, 64, 32, 4), before);
    EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
}

// A view of two viewports: a plane's window (or layer) holds one surface, so
// the first viewport is shown and the second keeps its own pixels. Every
// pixel written through a lock that answered 0 is in its surface after the
// view was shown, edited and taken down again, on both kinds of plane.
TEST_F(PlaneTest, TwoViewportsKeepTheirOwnPixels) {
    const auto put = [](HANDLE_T s, uint32_t x, uint32_t y, uint32_t v) {
        with_pixels(s, [&](uint8_t *px, uint32_t pitch) { std::memcpy(px + y * pitch + x * 4, &v, 4); });
    };
    const auto get = [](HANDLE_T s, uint32_t x, uint32_t y) {
        uint32_t v = 0;
        with_pixels(s, [&](uint8_t *px, uint32_t pitch) { std::memcpy(&v, px + y * pitch + x * 4, 4); });
        return v;
    };
    const GL_DISPLAY_OPT_T o = opts(0);
    for (int k : {1, 0}) {
        HANDLE_T a = surface(32, 16, GL_COLORMODE_ARGB8888), b = surface(32, 16, GL_COLORMODE_ARGB8888),
                 c = surface(32, 16, GL_COLORMODE_ARGB8888);
        HANDLE_T v = view_of(a, o);
        ASSERT_EQ(x_gl_view_create_viewport(v, b, &o, nullptr), GLR_OK);
        ASSERT_EQ(x_gl_plane_flip(plane_[k], v, 0), GLR_OK);
        EXPECT_NE(strg(a), tvmw::gl::GL_STRG_OFFSCREEN) << "plane " << k;
        EXPECT_EQ(strg(b), tvmw::gl::GL_STRG_OFFSCREEN) << "plane " << k;
        put(a, 1, 1, 0x12345678u);
        put(b, 2, 2, 0x0A0B0C0Du);
        // An edit takes the view down and shows it again.
        ASSERT_EQ(x_gl_view_create_viewport(v, c, &o, nullptr), GLR_OK);
        ASSERT_EQ(x_gl_plane_flip(plane_[k], v, 0), GLR_OK);
        put(b, 3, 3, 0x01020304u);
        ASSERT_EQ(x_gl_plane_flip(plane_[k], NULL_HANDLE, 0), GLR_OK);
        EXPECT_EQ(get(a, 1, 1), 0x12345678u) << "plane " << k;
        EXPECT_EQ(get(b, 2, 2), 0x0A0B0C0Du) << "plane " << k;
        EXPECT_EQ(get(b, 3, 3), 0x01020304u) << "plane " << k;
        for (HANDLE_T h : {v, a, b, c}) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
    }
}

TEST_F(PlaneTest, PaletteIndexesSurvivePlaneMoves) {
    std::vector<GL_COLOR_T> e(256);
    for (uint32_t i = 0; i < 256; ++i) e[i] = rgba(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0x40, 255);
    HANDLE_T pal = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(8, 256, e.data(), &pal), GLR_OK);
    HANDLE_T s = surface(32, 8, GL_COLORMODE_ARGB_CLUT8);
    ASSERT_EQ(x_gl_surface_set_palette(s, tvmw::gl::gl_palette_duplicate_handle(pal)), GLR_OK);
    with_pixels(s, [](uint8_t *px, uint32_t pitch) {
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 32; ++x) px[y * pitch + x] = static_cast<uint8_t>(6 + x * 3 + y);
        }
    });
    const auto before = bytes(s, 32, 8, 1);
    HANDLE_T v = view_of(s, opts(0));
    for (int p : {0, 1, 0}) {
        ASSERT_EQ(x_gl_plane_flip(plane_[p], v, 0), GLR_OK);
        ASSERT_EQ(x_gl_plane_flip(plane_[p], NULL_HANDLE, 0), GLR_OK);
        EXPECT_EQ(bytes(s, 32, 8, 1), before) << "after plane " << p;
    }
    EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(pal), GLR_OK);
}

// True when every pixel of the surface's shown buffer is 0 and the surface
// is the whole screen.
bool front_is_clear(IDirectFBSurface *ws) {
    int w = 0, h = 0;
    void *pv = nullptr;
    int pitch = 0;
    if (ws->GetSize(ws, &w, &h) != DFB_OK || w != 1280 || h != 720) return false;
    if (ws->Lock(ws, DSLF_READ, &pv, &pitch) != DFB_OK) return false;
    bool clear = true;
    for (int y = 0; y < h && clear; ++y) {
        const auto *row = static_cast<const uint8_t *>(pv) + y * pitch;
        clear = std::all_of(row, row + w * 4, [](uint8_t b) { return b == 0; });
    }
    ws->Unlock(ws);
    return clear;
}

TEST_F(PlaneTest, MovedViewportOfEqualSizeMoves) {
    HANDLE_T s = surface(100, 50, GL_COLORMODE_ARGB8888);
    HANDLE_T v = view_of(s, opts(GL_DISP_OPT_POSITION, 10, 20));
    ASSERT_EQ(x_gl_plane_flip(plane_[1], v, 0), GLR_OK);
    IDirectFBWindow *w = obj_of<GlPlane>(plane_[1])->p_wnd;
    int x = -1;
    int y = -1;
    ASSERT_EQ(w->GetPosition(w, &x, &y), DFB_OK);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    ASSERT_EQ(x_gl_view_delete_viewport(v, 0), GLR_OK);
    EXPECT_EQ(x_gl_view_delete_viewport(v, 0), GLR_INV_ARG);
    const GL_DISPLAY_OPT_T moved = opts(GL_DISP_OPT_POSITION | GL_DISP_OPT_SIZE, 30, 40, 100, 50);
    ASSERT_EQ(x_gl_view_create_viewport(v, s, &moved, nullptr), GLR_OK);
    ASSERT_EQ(x_gl_plane_flip(plane_[1], v, 0), GLR_OK);
    ASSERT_EQ(w->GetPosition(w, &x, &y), DFB_OK);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    int ww = 0;
    int wh = 0;
    ASSERT_EQ(w->GetSize(w, &ww, &wh), DFB_OK);
    EXPECT_EQ(ww, 100);
    EXPECT_EQ(wh, 50);
    // Back to the whole screen for the other tests. The resized window's
    // surface holds whatever its memory held: cleared and shown, so that no
    // later test sees this one's (or an earlier one's) pixels on the screen.
    // DirectFB may give the window its new buffers after the first clear
    // (the resize is carried out on its own threads): the window is cleared
    // until what it shows is clear.
    ASSERT_EQ(x_gl_plane_flip(plane_[1], NULL_HANDLE, 0), GLR_OK);
    ASSERT_EQ(w->SetBounds(w, 0, 0, 1280, 720), DFB_OK);
    IDirectFBSurface *ws = nullptr;
    ASSERT_EQ(w->GetSurface(w, &ws), DFB_OK);
    EXPECT_TRUE(tvmw::test::wait_until(
        [&] {
            if (ws->Clear(ws, 0, 0, 0, 0) != DFB_OK || ws->Flip(ws, nullptr, DSFLIP_NONE) != DFB_OK) return false;
            return front_is_clear(ws);
        },
        std::chrono::seconds(10)));
    ws->Release(ws);
    EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
}

// The colour the screen shows at (x, y): DirectFB's primary layer, composed.
uint32_t screen_at(int x, int y) {
    IDirectFB *dfb = tvmw::gl::gl_dfb_main();
    IDirectFBDisplayLayer *l = nullptr;
    IDirectFBSurface *s = nullptr;
    uint32_t px = 0xDEADBEEF;
    void *pv = nullptr;
    int pitch = 0;
    if (dfb->GetDisplayLayer(dfb, DLID_PRIMARY, &l) == DFB_OK && l->GetSurface(l, &s) == DFB_OK &&
        s->Lock(s, DSLF_READ, &pv, &pitch) == DFB_OK) {
        std::memcpy(&px, static_cast<uint8_t *>(pv) + y * pitch + x * 4, 4);
        s->Unlock(s);
    }
    if (s != nullptr) s->Release(s);
    if (l != nullptr) l->Release(l);
    return px & 0xFFFFFF;
}

// DirectFB composes the screen on its own threads: waits until the pixel at
// (x, y) is (or, with b_is false, is no longer) the colour; a deadline only
// detects a screen that never changes.
bool screen_shows(int x, int y, uint32_t rgb, bool b_is = true) {
    return tvmw::test::wait_until([&] { return (screen_at(x, y) == rgb) == b_is; }, std::chrono::seconds(10));
}

TEST_F(PlaneTest, MovedViewportOfEqualSizeMovesOnTheLayerPlane) {
    HANDLE_T s = surface(40, 40, GL_COLORMODE_ARGB8888);
    with_pixels(s, [](uint8_t *px, uint32_t pitch) {
        for (uint32_t y = 0; y < 40; ++y) {
            for (uint32_t x = 0; x < 40; ++x) {
                const uint32_t v = 0xFF20C040u;
                std::memcpy(px + y * pitch + x * 4, &v, 4);
            }
        }
    });
    const uint8_t flags = GL_DISP_OPT_POSITION | GL_DISP_OPT_SIZE;
    HANDLE_T v = view_of(s, opts(flags, 100, 100, 40, 40));
    ASSERT_EQ(x_gl_plane_flip(plane_[0], v, 0), GLR_OK);
    EXPECT_TRUE(screen_shows(120, 120, 0x20C040u));
    ASSERT_EQ(x_gl_view_delete_viewport(v, 0), GLR_OK);
    const GL_DISPLAY_OPT_T moved = opts(flags, 300, 200, 40, 40);
    ASSERT_EQ(x_gl_view_create_viewport(v, s, &moved, nullptr), GLR_OK);
    ASSERT_EQ(x_gl_plane_flip(plane_[0], v, 0), GLR_OK);
    EXPECT_TRUE(screen_shows(320, 220, 0x20C040u));
    EXPECT_TRUE(screen_shows(120, 120, 0x20C040u, false));
    // Another size reconfigures the layer: the stand-in's old window is gone.
    ASSERT_EQ(x_gl_surface_reconfig(s, 30, 30, GL_COLORMODE_ARGB8888), GLR_OK);
    ASSERT_EQ(x_gl_plane_flip(plane_[0], v, 0), GLR_OK);
    EXPECT_TRUE(screen_shows(335, 235, 0x20C040u, false));
    ASSERT_EQ(x_gl_plane_flip(plane_[0], NULL_HANDLE, 0), GLR_OK);
    EXPECT_TRUE(screen_shows(320, 220, 0x20C040u, false));
    EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
}

// A surface shown on plane 1 (a window on the primary layer, made at start-up
// in the start-up mode) stays in its own colour mode: its pixels, written
// while it is shown, read back as written, DirectFB's surface under it has
// the mode's format, and the screen shows the colour. Each mode's colour is
// exact in it; the pixels are written through the surface's lock.
struct WindowMode {
    const char *name;
    GL_COLORMODE_T e_mode;
    DFBSurfacePixelFormat e_fmt;
    uint32_t ui4_bpp;
    uint32_t ui4_pixel;  // the packed pixel of 0x20C040 (0x22CC44 in 4444)
    uint32_t ui4_rgb;    // what the screen shows
};

const WindowMode kWindowModes[] = {
    {"argb4444", GL_COLORMODE_ARGB4444, DSPF_ARGB4444, 2, 0xF2C4u, 0x22CC44u},
    {"argb1555", GL_COLORMODE_ARGB1555, DSPF_ARGB1555, 2, 0x8000u | 4u << 10 | 24u << 5 | 8u, 0x21C642u},
    {"rgb565", GL_COLORMODE_RGB565, DSPF_RGB16, 2, 4u << 11 | 48u << 5 | 8u, 0x21C342u},
    {"argb8888", GL_COLORMODE_ARGB8888, DSPF_ARGB, 4, 0xFF20C040u, 0x20C040u},
};

TEST_F(PlaneTest, WindowPlaneShowsASurfaceInItsOwnMode) {
    for (const WindowMode &m : kWindowModes) {
        HANDLE_T s = surface(40, 40, m.e_mode);
        HANDLE_T v = view_of(s, opts(0));  // the window keeps its place and size for the tests after
        ASSERT_EQ(x_gl_plane_flip(plane_[1], v, 0), GLR_OK) << m.name;
        ASSERT_EQ(strg(s), tvmw::gl::GL_STRG_WINDOW) << m.name;
        DFBSurfacePixelFormat e_fmt = DSPF_UNKNOWN;
        IDirectFBSurface *d = obj_of<GlSurface>(s)->p_dfb_surf;
        ASSERT_EQ(d->GetPixelFormat(d, &e_fmt), DFB_OK);
        EXPECT_EQ(e_fmt, m.e_fmt) << m.name;
        GL_LOCK_INFO_T info{};
        ASSERT_EQ(x_gl_surface_lock(s, nullptr, 0, &info), GLR_OK) << m.name;
        EXPECT_EQ(info.e_clrmode, m.e_mode) << m.name;
        auto *px = static_cast<uint8_t *>(info.at_subplane[0].pv_bits);
        for (uint32_t y = 0; y < 40; ++y)
            for (uint32_t x = 0; x < 40; ++x)
                std::memcpy(px + y * info.at_subplane[0].ui4_pitch + x * m.ui4_bpp, &m.ui4_pixel, m.ui4_bpp);
        ASSERT_EQ(x_gl_surface_unlock(s, nullptr), GLR_OK);
        const auto written = bytes(s, 40, 40, m.ui4_bpp);
        ASSERT_EQ(d->Flip(d, nullptr, DSFLIP_NONE), DFB_OK);
        EXPECT_TRUE(screen_shows(20, 20, m.ui4_rgb)) << m.name << " shows " << std::hex << screen_at(20, 20);
        // Taken down, the surface keeps its pixels in its mode.
        ASSERT_EQ(x_gl_plane_flip(plane_[1], NULL_HANDLE, 0), GLR_OK);
        EXPECT_EQ(bytes(s, 40, 40, m.ui4_bpp), written) << m.name;
        EXPECT_TRUE(screen_shows(20, 20, m.ui4_rgb, false)) << m.name;
        // Showing nothing, the plane is back on its own window (the keys' one).
        EXPECT_EQ(obj_of<GlPlane>(plane_[1])->p_wnd, obj_of<GlPlane>(plane_[1])->p_main_wnd) << m.name;
        EXPECT_EQ(obj_of<GlPlane>(plane_[1])->p_main_wnd, tvmw::gl::gl_dfb_get_main_wnd());
        EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
    }
}

// A copy onto a shown surface puts only the copied area on the screen: the
// flip names that area (inclusive corners), cut to the surface, and the
// screen shows the copy there while the rest keeps what it had. Plane 1's
// surface is a window's, composed onto the layer; plane 0's the layer's own.
// Full-screen surfaces placed at the origin: the planes are left where the
// other tests expect them.
TEST_F(PlaneTest, CopyOntoAShownSurfaceFlipsOnlyItsArea) {
    struct Case {
        int32_t x, y;
        std::string flip;
    } const cases[] = {
        {30, 20, "Flip 30,20,79,59"}, {1260, 700, "Flip 1260,700,1279,719"},  // cut to the surface
    };
    for (int k : {1, 0}) {
        SCOPED_TRACE(k);
        HANDLE_T s = surface(1280, 720, GL_COLORMODE_ARGB8888);
        HANDLE_T src = surface(1280, 720, GL_COLORMODE_ARGB8888);
        const GL_COLOR_T green = {0xFF, {0x20}, {0xC0}, {0x40}}, red = {0xFF, {0xD0}, {0x30}, {0x10}};
        ASSERT_EQ(x_gl_surface_fill(s, &green, 0), GLR_OK);
        ASSERT_EQ(x_gl_surface_fill(src, &red, 0), GLR_OK);
        HANDLE_T v = view_of(s, opts(GL_DISP_OPT_POSITION | GL_DISP_OPT_SIZE, 0, 0, 1280, 720));
        ASSERT_EQ(x_gl_plane_flip(plane_[k], v, 0), GLR_OK);
        const uint32_t want_strg = k == 1 ? tvmw::gl::GL_STRG_WINDOW : tvmw::gl::GL_STRG_LAYER;
        EXPECT_EQ(strg(s), want_strg);
        EXPECT_TRUE(screen_shows(40, 30, 0x20C040u));
        for (const Case &c : cases) {
            tvmw::test::DfbRecorder rec(tvmw::test::DfbRecorder::dfb_of(s));
            ASSERT_EQ(x_gl_surface_blt(s, src, c.x, c.y, 0, 0, 50, 40, 255, GL_SYNC), GLR_OK);
            EXPECT_EQ(rec.only({"Flip"}), std::vector<std::string>{c.flip});
            EXPECT_TRUE(screen_shows(c.x + 10, c.y + 10, 0xD03010u)) << c.flip;
        }
        EXPECT_EQ(screen_at(10, 10), 0x20C040u) << "outside the copies";
        ASSERT_EQ(x_gl_plane_flip(plane_[k], NULL_HANDLE, 0), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(src), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
    }
}

// Taking a view down clears the window it was shown on, and the screen
// shows the cleared window at once, not the view's last picture.
TEST_F(PlaneTest, TakeDownLeavesTheScreenCleared) {
    HANDLE_T s = surface(1280, 720, GL_COLORMODE_ARGB8888);
    const GL_COLOR_T green = {0xFF, {0x20}, {0xC0}, {0x40}};
    ASSERT_EQ(x_gl_surface_fill(s, &green, 0), GLR_OK);
    HANDLE_T v = view_of(s, opts(GL_DISP_OPT_POSITION | GL_DISP_OPT_SIZE, 0, 0, 1280, 720));
    ASSERT_EQ(x_gl_plane_flip(plane_[1], v, 0), GLR_OK);
    EXPECT_TRUE(screen_shows(40, 30, 0x20C040u));
    ASSERT_EQ(x_gl_plane_flip(plane_[1], NULL_HANDLE, 0), GLR_OK);
    EXPECT_EQ(strg(s), tvmw::gl::GL_STRG_OFFSCREEN);
    EXPECT_TRUE(screen_shows(40, 30, 0x20C040u, false));
    EXPECT_TRUE(screen_shows(1270, 710, 0x20C040u, false));
    EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
}

// The stand-in replaces its window by releasing the old one: that alone
// takes a window off the screen.
TEST_F(PlaneTest, ReleasedWindowLeavesTheScreen) {
    IDirectFB *dfb = tvmw::gl::gl_dfb_main();
    IDirectFBDisplayLayer *l = nullptr;
    ASSERT_EQ(dfb->GetDisplayLayer(dfb, DLID_PRIMARY, &l), DFB_OK);
    IDirectFBWindow *w = nullptr;
    ASSERT_EQ(tvmw::gl::gl_layer_create_window(l, 20, 20, DSPF_ARGB, 600, 500, DWOP_GHOST, &w), DFB_OK);
    IDirectFBSurface *s = nullptr;
    ASSERT_EQ(w->GetSurface(w, &s), DFB_OK);
    ASSERT_EQ(s->Clear(s, 0x20, 0xC0, 0x40, 0xFF), DFB_OK);
    ASSERT_EQ(s->Flip(s, nullptr, DSFLIP_NONE), DFB_OK);
    ASSERT_EQ(w->SetOpacity(w, 0xFF), DFB_OK);
    ASSERT_EQ(w->RaiseToTop(w), DFB_OK);
    EXPECT_TRUE(screen_shows(610, 510, 0x20C040u));
    s->Release(s);
    w->Release(w);
    EXPECT_TRUE(screen_shows(610, 510, 0x20C040u, false));
    l->Release(l);
}

TEST_F(PlaneTest, FullScreenViewportTakesTheScreenSize) {
    HANDLE_T s = surface(16, 16, GL_COLORMODE_ARGB8888);
    GL_DISPLAY_OPT_T o = opts(GL_DISP_OPT_POSITION, 5, 6, 7, 8);
    o.ui1_scale_mode = 0;
    HANDLE_T v = view_of(s, o);
    tvmw::gl::GlViewport *vp = nullptr;
    ASSERT_EQ(tvmw::gl::gl_dfb_dy_vec_get(obj_of<tvmw::gl::GlView>(v)->pt_viewports, 0, &vp), 1);
    EXPECT_EQ(vp->t_disp_opt.t_pos.i4_x, 0);
    EXPECT_EQ(vp->t_disp_opt.t_size.ui4_width, 1280u);
    EXPECT_EQ(vp->t_disp_opt.t_size.ui4_height, 720u);
    EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
}

TEST_F(PlaneTest, FreedShownViewLeavesNoEntry) {
    HANDLE_T s = surface(16, 16, GL_COLORMODE_ARGB8888);
    HANDLE_T v = view_of(s, opts(0));
    ASSERT_EQ(x_gl_plane_flip(plane_[1], v, 0), GLR_OK);
    EXPECT_EQ(views_on(plane_[1]), 1u);
    EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
    EXPECT_EQ(views_on(plane_[1]), 0u);
    EXPECT_EQ(strg(s), tvmw::gl::GL_STRG_OFFSCREEN);
    EXPECT_EQ(x_gl_plane_flip(plane_[1], NULL_HANDLE, 0), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
}

TEST_F(PlaneTest, LockedSurfaceIsNotMoved) {
    HANDLE_T s = surface(16, 16, GL_COLORMODE_ARGB8888);
    GL_LOCK_INFO_T info{};
    ASSERT_EQ(x_gl_surface_lock(s, nullptr, 0, &info), GLR_OK);
    HANDLE_T v = view_of(s, opts(0));
    EXPECT_EQ(x_gl_plane_flip(plane_[1], v, 0), GLR_OK);
    EXPECT_EQ(strg(s), tvmw::gl::GL_STRG_OFFSCREEN);
    static_cast<uint8_t *>(info.at_subplane[0].pv_bits)[0] = 0x11;  // still the surface's memory
    EXPECT_EQ(x_gl_surface_unlock(s, nullptr), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
}

TEST_F(PlaneTest, ReorderWithoutLayerLevelsKeepsThemAndRestacks) {
    int32_t old = 0;
    ASSERT_EQ(x_gl_plane_get_order(plane_[0], &old), GLR_OK);
    EXPECT_EQ(x_gl_plane_get_order(NULL_HANDLE, &old), GLR_INV_ARG);
    const struct {
        BOOL_T rel;
        int32_t value;
        int32_t level;
    } steps[] = {{0, 3, 3}, {1, -2, 1}, {0, -5, 0}, {1, 2, 2}};
    for (const auto &st : steps) {
        ASSERT_EQ(x_gl_plane_reorder(plane_[0], st.rel, st.value), GLR_OK);
        int32_t lvl = -1;
        ASSERT_EQ(x_gl_plane_get_order(plane_[0], &lvl), GLR_OK);
        EXPECT_EQ(lvl, st.level);
    }
    GL_PLANE_STATUS_T ps{};
    ASSERT_EQ(x_gl_plane_get_status(plane_[0], &ps), GLR_OK);
    EXPECT_EQ(ps.ui1_level, 2);
    ASSERT_EQ(x_gl_plane_reorder(plane_[0], 0, old), GLR_OK);
}

TEST_F(PlaneTest, AlphaAndEnableReachTheDevice) {
    tvmw::platform::fb_standin_clear_log();
    ASSERT_EQ(x_gl_plane_set_alpha(plane_[0], 128), GLR_OK);
    ASSERT_EQ(x_gl_plane_enable(plane_[0], 1), GLR_OK);
    EXPECT_EQ(tvmw::platform::fb_standin_layer_state(1), 1);
    ASSERT_EQ(x_gl_plane_enable(plane_[0], 0), GLR_OK);
    EXPECT_EQ(tvmw::platform::fb_standin_layer_state(1), 0);
    EXPECT_EQ(x_gl_plane_enable(NULL_HANDLE, 1), GLR_INV_ARG);
    GL_PLANE_STATUS_T ps{};
    ASSERT_EQ(x_gl_plane_get_status(plane_[0], &ps), GLR_OK);
    EXPECT_EQ(ps.ui1_alpha, 128);
    ASSERT_EQ(x_gl_plane_set_alpha(plane_[0], 255), GLR_OK);
    ASSERT_EQ(x_gl_plane_set_alpha(plane_[1], 200), GLR_OK);
    ASSERT_EQ(x_gl_plane_set_alpha(plane_[1], 255), GLR_OK);
    const std::vector<std::string> want = {"layer 1 on", "layer 1 off"};
    EXPECT_EQ(fb_log(), want);
}

TEST_F(PlaneTest, ViewCallsRefuseBadHandles) {
    HANDLE_T v = NULL_HANDLE;
    EXPECT_EQ(x_gl_view_create(0, 0, 0, nullptr), GLR_INV_ARG);
    ASSERT_EQ(x_gl_view_create(0, 0, 0, &v), GLR_OK);
    const GL_DISPLAY_OPT_T o = opts(0);
    EXPECT_EQ(x_gl_view_create_viewport(v, plane_[0], &o, nullptr), GLR_INV_HANDLE);
    EXPECT_EQ(x_gl_view_create_viewport(v, NULL_HANDLE, nullptr, nullptr), GLR_INV_ARG);
    EXPECT_EQ(x_gl_view_create_viewport(plane_[0], NULL_HANDLE, &o, nullptr), GLR_INV_HANDLE);
    EXPECT_EQ(x_gl_plane_flip(v, v, 0), GLR_INV_HANDLE);
    EXPECT_EQ(x_gl_plane_flip(plane_[1], plane_[0], 0), GLR_DRV_ERROR);
    EXPECT_EQ(x_gl_view_reconfig_viewport(v, 0, &o), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(v), GLR_OK);
}

}  // namespace
