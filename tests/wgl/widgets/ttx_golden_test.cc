// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// The reference host's teletext pictures (demo/ttx_host.c, the host's own
// source; each the widget's rectangle of the canvas) through the widget onto
// the ARGB8888 canvas, against the host's goldens (made with Debian 12's
// DirectFB 1.7.7 and the generated 12 x 10 teletext font): a level-1 page,
// the six flash phases (ticks fired by hand), a boxed newsflash over a
// "video" plane through a transparent area, level 2.5 side panels with DRCS
// and CLUTs 2 and 3, a zoomed half, an app panel and mask, and the page in
// scaled 16 x 28 cells. Every page handed over comes back.
// TVMW_GOLDEN_UPDATE=1 writes a missing golden.
#include <gtest/gtest.h>

#include <directfb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "demo/ttx_host.h"
#include "os/os_seams.h"
#include "support/loop_count.h"
#include "gl_png.h"
#include "wgl/widgets/mode_canvas.h"
#include "tests/support/fresh_process.h"
#include "wgl/wgl_test_app.h"
#include "wgl/widgets/ttx/wgl_ttx_widget.h"
#include "wgl/widgets/ttx_widget_env.h"
#include "x_wgl_test.h"
#include "support/sanitizers.h"

namespace ttx_golden {
namespace {

using namespace tvmw::test;

#if defined(TVMW_TEST_TSAN)
#define TTX_PICTURES_ONLY_WITHOUT_TSAN() GTEST_SKIP() << "pictures: not a thread test"
#else
#define TTX_PICTURES_ONLY_WITHOUT_TSAN() (void)0
#endif

bool golden_dfb() { return directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7; }

std::string golden(const std::string &name) { return std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png"; }

int32_t app_nfy(uint32_t, void *, void *) { return 0; }

class TtxHostGolden : public ::testing::Test {
protected:
    void SetUp() override {
        wgl_ttx_core_test_hold_timer(TRUE);
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf_, nullptr), WGLR_OK);
        app_ = std::make_unique<WglTestApp>(app_nfy);
    }
    void TearDown() override {
        app_.reset();
        settle();
        EXPECT_EQ(demo_ttx_host_pages_out(), 0u) << "every page handed over came back";
        demo_ttx_host_free();
        wgl_ttx_core_test_hold_timer(FALSE);
        (void)x_gl_obj_free(plane_);
        (void)x_gl_obj_free(screen_);
    }
    static void settle() {
        ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
        ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    }
    // The scene's widget made on the app's thread, its commands posted,
    // painted.
    HANDLE_T scene(uint32_t k) {
        WGL_TTX_CREATE_INFO_T ci{};
        GL_RECT_T rc{};
        demo_ttx_host_create_info(k, &ci, &rc);
        HANDLE_T h = NULL_HANDLE;
        int32_t r = -99;
        app_->run([&] {
            r = x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_TTX, WGL_CONTENT_TTX_DEF, WGL_BORDER_NULL, &rc, nullptr,
                                    255, reinterpret_cast<uintptr_t>(&ci), nullptr, &h);
        });
        EXPECT_EQ(r, WGLR_OK);
        EXPECT_EQ(demo_ttx_host_scene(h, k), 0);
        settle();
        return h;
    }
    void destroy(HANDLE_T h) {
        app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
        settle();
    }
    // The scene's picture (the widget's rectangle) against its golden.
    void expect_golden(uint32_t scene, const std::string &name) {
        HANDLE_T pic = NULL_HANDLE;
        ASSERT_EQ(demo_ttx_host_picture(scene, surf_, &pic), GLR_OK);
        EXPECT_EQ(x_wgl_test_golden(pic, golden(name).c_str(), name.c_str()), 0) << name;
        EXPECT_EQ(x_gl_obj_free(pic), GLR_OK);
    }
    HANDLE_T screen_ = NULL_HANDLE, plane_ = NULL_HANDLE, canvas_ = NULL_HANDLE, surf_ = NULL_HANDLE;
    std::unique_ptr<WglTestApp> app_;
};

// The scenes of one picture each.
TEST_F(TtxHostGolden, ScenesAgainstTheHostsPictures) {
    TTX_PICTURES_ONLY_WITHOUT_TSAN();
    if (!golden_dfb()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    for (uint32_t k : {DEMO_TTX_P100, DEMO_TTX_L25, DEMO_TTX_ZOOM, DEMO_TTX_APP, DEMO_TTX_SCALED}) {
        const HANDLE_T h = scene(k);
        expect_golden(k, g_aps_demo_ttx_names[k]);
        destroy(h);
    }
}

// A widget made where its display information places it (never moved)
// draws its rows there: the title row's blue at its first cell, the
// header's green "P" in the first cell of the header.
TEST_F(TtxHostGolden, MadeAtItsPlaceDrawsThere) {
    const HANDLE_T h = scene(DEMO_TTX_P100);
    GL_RECT_T abs{};
    ASSERT_EQ(x_wgl_get_coords(h, 2, &abs), WGLR_OK);
    ASSERT_EQ(abs.i4_left, 400);
    ASSERT_EQ(abs.i4_top, 100);
    EXPECT_EQ(x_wgl_test_pixel(surf_, abs.i4_left + 2, abs.i4_top + 25), 0xFF0000F0u);
    uint32_t green = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 12; x < 24; ++x)
            green += x_wgl_test_pixel(surf_, abs.i4_left + x, abs.i4_top + y) == 0xFF00F000u;
    EXPECT_GT(green, 10u);
    destroy(h);
}

// Each cell of the main rows holds only the colours the content database's
// parse gives its item (a fill's colour; a glyph's or pattern's foreground
// and background), in the phase the engine drew: the level-1 page, and the
// flash page in each of its six phases.
TEST_F(TtxHostGolden, CellColoursAreTheParsedItems) {
    auto argb = [](const GL_COLOR_T &c) {
        return uint32_t{c.a} << 24 | uint32_t{c.u1.r} << 16 | uint32_t{c.u2.g} << 8 | c.u3.b;
    };
    auto check = [&](HANDLE_T h, const char *what) {
        GL_RECT_T abs{};
        ASSERT_EQ(x_wgl_get_coords(h, 2, &abs), WGLR_OK);
        void *pv = nullptr;
        ASSERT_EQ(wgl_get_instance(h, &pv), WGLR_OK);  // nothing else runs: settled, the timer held
        auto *t = static_cast<WGL_TTX_INST_T *>(pv);
        const uint8_t phase = t->t_re.ui1_flash_phase;
        uint32_t cw = 0, chh = 0;
        uint8_t *rgba = nullptr;  // the canvas read once
        ASSERT_EQ(gl_png_read_surface(surf_, NULL_HANDLE, &cw, &chh, &rgba), GL_PNG_OK);
        const std::unique_ptr<uint8_t, decltype(&std::free)> hold(rgba, &std::free);
        auto pixel = [&](int32_t x, int32_t y) {
            const uint8_t *p = rgba + (size_t(y) * cw + size_t(x)) * 4;
            return uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        };
        uint32_t cells = 0;
        // Every row natively, every other one where each costs ten times.
        const uint8_t step = loop_count(2) == 2 ? 1 : 2;
        for (uint8_t n = 1; n <= 23; n = uint8_t(n + step)) {
            WGL_TTX_DISP_ITEM_T items[40]{};
            GL_COLOR_T dft{};
            BOOL_T fl = 0;
            ASSERT_EQ(wgl_ttx_cdb_begin_read(&t->t_cdb), 0);
            const int32_t r = wgl_ttx_cdb_mp_extr_parse_row(&t->t_cdb, phase, &dft, items, &fl, n, 0, 39);
            (void)wgl_ttx_cdb_end_read(&t->t_cdb);
            if (r != 0) continue;  // no such row
            for (uint32_t col = 0; col < 40; ++col) {
                const WGL_TTX_DISP_ITEM_T &it = items[col];
                std::vector<uint32_t> ok;
                if (it.i4_kind == WGL_TTX_DI_FILL) ok = {argb(it.u.t_fill.t_color)};
                if (it.i4_kind == WGL_TTX_DI_GLYPH) ok = {argb(it.u.t_glyph.t_fg), argb(it.u.t_glyph.t_bg)};
                if (it.i4_kind == WGL_TTX_DI_DRCS) ok = {argb(it.u.t_drcs.t_fg), argb(it.u.t_drcs.t_bg)};
                if (ok.empty()) continue;
                ++cells;
                for (int32_t y = 0; y < 20; ++y)
                    for (int32_t x = 0; x < 12; ++x) {
                        const uint32_t px = pixel(abs.i4_left + 12 * int32_t(col) + x, abs.i4_top + 20 * n + y);
                        ASSERT_NE(std::find(ok.begin(), ok.end(), px), ok.end())
                            << what << " phase " << int(phase) << " row " << int(n) << " column " << col << " pixel "
                            << x << "," << y << ": " << std::hex << px;
                    }
            }
        }
        (void)wgl_release_instance(h, pv);
        EXPECT_GT(cells, 100u) << what;
    };
    HANDLE_T h = scene(DEMO_TTX_P100);
    check(h, "level 1");
    destroy(h);
    h = scene(DEMO_TTX_FLASH);
    for (uint32_t k = 0; k < DEMO_TTX_FLASH_PHASES; ++k) {
        if (k != 0) {
            wgl_ttx_core_test_fire();
            settle();
        }
        check(h, "flash");
    }
    destroy(h);
}

// The flash page, one picture per phase: the first at the paint that
// registers it, then one per tick.
TEST_F(TtxHostGolden, FlashPhases) {
    TTX_PICTURES_ONLY_WITHOUT_TSAN();
    if (!golden_dfb()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    const HANDLE_T h = scene(DEMO_TTX_FLASH);
    ASSERT_TRUE(wgl_ttx_core_check_timer_flash(h));
    for (uint32_t k = 0; k < DEMO_TTX_FLASH_PHASES; ++k) {
        if (k != 0) {
            wgl_ttx_core_test_fire();
            settle();
        }
        expect_golden(DEMO_TTX_FLASH, std::string(g_aps_demo_ttx_names[DEMO_TTX_FLASH]) + "-" + std::to_string(k));
    }
    destroy(h);
}

// The newsflash over the video plane: the box and its text, the video
// everywhere else and through the transparent window in the box.
TEST_F(TtxHostGolden, BoxedOverVideo) {
    TTX_PICTURES_ONLY_WITHOUT_TSAN();
    if (!golden_dfb()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    const HANDLE_T h = scene(DEMO_TTX_BOXED);
    expect_golden(DEMO_TTX_BOXED, g_aps_demo_ttx_names[DEMO_TTX_BOXED]);
    destroy(h);
}

// How deep "ttx_thread" goes over the host's pages: every scene made,
// painted and destroyed, the flash page through its six phases (DRCS, side
// panels, zoom, the app panel and the scaled cells included). The high
// water is the thread's deepest so far, whichever test went deeper.
TEST_F(TtxHostGolden, CoreThreadStaysWithin128KiBOverTheHostsPages) {
    TTX_PICTURES_ONLY_WITHOUT_TSAN();
    for (uint32_t k = 0; k < DEMO_TTX_SCENES; ++k) {
        const HANDLE_T h = scene(k);
        for (uint32_t t = 0; k == DEMO_TTX_FLASH && t < DEMO_TTX_FLASH_PHASES; ++t) {
            wgl_ttx_core_test_fire();
            settle();
        }
        destroy(h);
    }
    uint32_t used = 0;
    ASSERT_EQ(tvmw::os::thread_stack_high_water(wgl_ttx_core_thread(), &used), OSR_OK);
    EXPECT_GT(used, 0u);
#if !defined(TVMW_TEST_ASAN)
    EXPECT_LT(used, 128u * 1024u);  // ASan's frames are far larger
#endif
    RecordProperty("ttx_thread_stack_bytes_host_pages", static_cast<int>(used));
}

// The level-1 page in cells of 12 x 20 and of 16 x 28 (drawn at 12 x 20 on
// the work surface and stretched) on a canvas of ARGB4444 and of CLUT8: a
// canvas keeps its colour mode for the life of the process, so each mode
// runs in a fresh run of the program, on plane 1 (the program's widgets are
// on plane 0). On the palette canvas the widget runs in palette mode, its
// 32 colours from entry 16 of the canvas palette; there a mix mode that
// blends the foreground alone or the background alone is refused (a
// 32-entry palette has no entries for the blends): it changes nothing and
// is not notified, while one that only sets the screen colour is.
struct TtxMode {
    GL_COLORMODE_T e_mode;
    const char *ps_suffix;
};
constexpr TtxMode kTtxModes[] = {{GL_COLORMODE_ARGB4444, "argb4444"}, {GL_COLORMODE_ARGB_CLUT8, "clut8"}};
TtxMode g_ttx_mode = kTtxModes[0];  // the case being run
constexpr uint8_t kPalFirst = 16;

struct Nfys {
    std::mutex mu;
    std::vector<uint32_t> codes;
    static void nfy(HANDLE_T, uint32_t code, void *tag, void *) {
        auto *n = static_cast<Nfys *>(tag);
        std::lock_guard<std::mutex> g(n->mu);
        n->codes.push_back(code);
    }
    std::vector<uint32_t> take() {
        std::lock_guard<std::mutex> g(mu);
        return std::exchange(codes, {});
    }
};

void ttx_mode_body() {
    const TtxMode m = g_ttx_mode;
    const bool b_pal = m.e_mode == GL_COLORMODE_ARGB_CLUT8;
    wgl_ttx_core_test_hold_timer(TRUE);
    if (b_pal) {
        WGL_TTX_INIT_T init{};
        init.ui4_flags = WGL_TTX_INIT_FLAG_PALETTE;
        init.ui1_pal_first = kPalFirst;
        init.ui1_pal_last = kPalFirst + 31;
        init.ui2_font_set_count = 1;
        init.pt_font_sets = ttx_widget_font_set();
        ASSERT_EQ(x_wgl_ttx_init(&init), 0);
    }
    HANDLE_T screen = NULL_HANDLE, plane = NULL_HANDLE, canvas = NULL_HANDLE, pal = NULL_HANDLE;
    ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen), GLR_OK);
    ASSERT_EQ(x_gl_plane_open(screen, 1, &plane), GLR_OK);
    if (b_pal) {
        pal = demo_ttx_host_palette(kPalFirst);
        ASSERT_NE(pal, NULL_HANDLE);
    }
    mode_canvas(plane, m.e_mode, pal, nullptr, &canvas);
    if (::testing::Test::HasFatalFailure()) return;
    auto settle = [] {
        ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
        ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    };
    Nfys nfys;
    WglTestApp app(app_nfy);
    for (uint32_t k : {DEMO_TTX_P100, DEMO_TTX_SCALED}) {
        WGL_TTX_CREATE_INFO_T ci{};
        GL_RECT_T rc{};
        demo_ttx_host_create_info(k, &ci, &rc);
        ci.t_cb.pf_nfy = Nfys::nfy;
        ci.t_cb.pv_nfy_tag = &nfys;
        HANDLE_T h = NULL_HANDLE;
        app.run([&] {
            ASSERT_EQ(x_wgl_create_widget(canvas, WGL_WIDGET_TYPE_TTX, WGL_CONTENT_TTX_DEF, WGL_BORDER_NULL, &rc,
                                          nullptr, 255, reinterpret_cast<uintptr_t>(&ci), nullptr, &h),
                      WGLR_OK);
        });
        ASSERT_EQ(demo_ttx_host_scene(h, k), 0);
        settle();
        HANDLE_T surf = NULL_HANDLE, spal = NULL_HANDLE;
        ASSERT_EQ(x_wgl_test_canvas_surface(canvas, &surf, &spal), WGLR_OK);
        const std::string name = std::string(g_aps_demo_ttx_names[k]) + "-" + m.ps_suffix;
        const std::string out = ::testing::TempDir() + name;
        EXPECT_EQ(x_wgl_test_golden_pal(surf, spal, golden(name).c_str(), out.c_str()), 0) << name;
        if (b_pal && k == DEMO_TTX_P100) {
            (void)nfys.take();
            for (uint32_t mode : {WGL_TTX_MIX_FG, WGL_TTX_MIX_BG, WGL_TTX_MIX_FG | WGL_TTX_MIX_ROW}) {
                WGL_TTX_MIX_MODE_T mix{};
                mix.ui4_mode = mode;
                mix.ui1_alpha = 128;
                ASSERT_EQ(x_wgl_do_cmd(h, WGL_CMD_TTX_MIX_MODE, &mix, nullptr), 0);  // checked on the core thread
            }
            settle();
            EXPECT_TRUE(nfys.take().empty()) << "blends refused on a 32-entry palette";
            EXPECT_EQ(x_wgl_test_golden_pal(surf, spal, golden(name).c_str(), out.c_str()), 0) << "unchanged";
            WGL_TTX_MIX_MODE_T screen_only{};
            screen_only.ui4_mode = WGL_TTX_MIX_SCREEN;
            screen_only.t_screen = ci.t_dft_screen;
            ASSERT_EQ(x_wgl_do_cmd(h, WGL_CMD_TTX_MIX_MODE, &screen_only, nullptr), 0);
            settle();
            EXPECT_EQ(nfys.take(), std::vector<uint32_t>{WGL_TTX_NFY_MIX_MODE});
        }
        if (spal != NULL_HANDLE) (void)x_gl_obj_free(spal);  // the kit's copy of the handle
        app.run([&] { EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK); });
        settle();
    }
    EXPECT_EQ(demo_ttx_host_pages_out(), 0u);
    wgl_ttx_core_test_hold_timer(FALSE);
}

class TtxModeGolden : public ::testing::TestWithParam<int> {};

TEST_P(TtxModeGolden, HostPageInTheMode) {
    TTX_PICTURES_ONLY_WITHOUT_TSAN();
    if (!golden_dfb()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    g_ttx_mode = kTtxModes[GetParam()];
    in_fresh_process(ttx_mode_body);
}

INSTANTIATE_TEST_SUITE_P(Modes, TtxModeGolden, ::testing::Range(0, 2), [](const ::testing::TestParamInfo<int> &i) {
    return std::string(kTtxModes[i.param].e_mode == GL_COLORMODE_ARGB4444 ? "ARGB4444" : "CLUT8");
});

}  // namespace
}  // namespace ttx_golden
