// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// End to end against libzvbi: the generator's packets go through the host
// model into a page the widget shows on the headless display, and through
// libzvbi's decoder into its page (vbi_fetch_vt_page); every cell of rows
// 1 to 23 is read back from the canvas and must hold libzvbi's colours,
// its background everywhere and its foreground wherever the glyph has ink
// (concealed text hidden, then revealed; outside a newsflash's boxes, the
// canvas's transparent colour; level 2.5: colours of the four default
// CLUTs, and of CLUTs 2 and 3 as X/28/0 defines them, placed by X/26); a
// double-height row's glyphs show their upper halves, and the row below,
// which the host model fills with their lower halves (part 1 of the font
// set's double-height parts), their lower halves in the same colours.
// Both take their colours from the same 12-bit tables; the comparison
// widens libzvbi's as the widget does.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "wgl/wgl_test_app.h"
#include "wgl/widgets/ttx/wgl_ttx_widget.h"
#include "wgl/widgets/ttx_host_model.h"
#include "wgl/widgets/ttx_widget_env.h"
#include "x_wgl_test.h"

namespace ttx_zvbi_widget {
namespace {

using namespace tvmw::test;
using namespace tvmw::test::ttx_host;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new TtxWidgetEnv);

#ifdef TVMW_HAVE_ZVBI

int32_t no_nfy(uint32_t, void *, void *) { return 0; }

// A colour of libzvbi's page (its colour map's entry, widened as the
// widget's content database widens the 12-bit tables) as a canvas pixel
// (0xAARRGGBB).
uint32_t expected(const Zvbi &z, unsigned idx) {
    const GL_COLOR_T c = z.color(idx);
    return uint32_t(c.a) << 24 | uint32_t(c.u1.r) << 16 | uint32_t(c.u2.g) << 8 | c.u3.b;
}

constexpr int32_t kCellW = 12, kCellH = 20;

class TtxZvbiWidget : public ::testing::Test {
protected:
    void SetUp() override {
        wgl_ttx_core_test_hold_timer(TRUE);  // flashing cells stay in their first phase
        ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
        ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf_, nullptr), WGLR_OK);
        store_ = x_wgl_test_store_create();
        ASSERT_NE(store_, nullptr);
        app_ = std::make_unique<WglTestApp>(no_nfy);
        WGL_TTX_CREATE_INFO_T ci{};
        x_wgl_test_ttx_store_callbacks(store_, &ci.t_cb);
        ci.t_disp = ttx_normal_disp();
        ci.t_disp.ui2_margin_right = 1280 - 480;  // 40 x 26 cells of 12 x 20 at the top left
        ci.t_disp.ui2_margin_bottom = 720 - 520;
        ci.t_dft_screen = x_wgl_test_color(0xFF000000u);
        ci.t_dft_row = x_wgl_test_color(0xFF000000u);
        const GL_RECT_T r{0, 0, 480, 520};
        int32_t ret = -99;
        app_->run([&] {
            ret = x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_TTX, WGL_CONTENT_TTX_DEF, 1, &r, nullptr, 255,
                                      reinterpret_cast<uintptr_t>(&ci), nullptr, &h_);
        });
        ASSERT_EQ(ret, WGLR_OK);
        ASSERT_EQ(x_wgl_do_cmd(h_, WGL_CMD_TTX_SHOW, reinterpret_cast<void *>(1), reinterpret_cast<void *>(1)), 0);
        settle();
    }
    void TearDown() override {
        if (h_ != NULL_HANDLE) app_->run([&] { EXPECT_EQ(x_wgl_destroy_widget(h_), WGLR_OK); });
        settle();
        EXPECT_EQ(x_wgl_test_store_unreturned(store_, nullptr), 0u);
        EXPECT_EQ(x_wgl_test_store_faults(store_), 0u);
        app_.reset();
        x_wgl_test_store_destroy(store_);
        wgl_ttx_core_test_hold_timer(FALSE);
        (void)x_gl_obj_free(plane_);
        (void)x_gl_obj_free(screen_);
    }
    static void settle() {
        ASSERT_EQ(x_wgl_test_ttx_sync(10000), 0);
        ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    }
    void cmd(uint32_t code, uintptr_t p1 = 0) {
        ASSERT_EQ(x_wgl_do_cmd(h_, code, reinterpret_cast<void *>(p1), nullptr), 0);
    }
    // The host model's page of the packets, handed over and shown.
    void show(const Broadcast &b, TtxPage &pg) {
        Host host;
        host.take(b.packets, 0x00);
        ASSERT_TRUE(host.found);
        host.build(pg);
        ASSERT_EQ(x_wgl_test_ttx_store_add_page(store_, ++ref_, pg.done()), 0);
        ASSERT_EQ(x_wgl_test_ttx_store_hand_over(store_, h_, WGL_CMD_TTX_NEW_PAGE, ref_), 0);
        cmd(WGL_CMD_TTX_FLUSH);
        settle();
    }
    // A cell's pixels on the canvas: every other pixel row (the teletext
    // string service draws each of a glyph's dot rows twice).
    std::vector<uint32_t> pixels(int row, int col) const {
        std::vector<uint32_t> v;
        for (int32_t y = row * kCellH; y < (row + 1) * kCellH; y += 2)
            for (int32_t x = col * kCellW; x < (col + 1) * kCellW; ++x) v.push_back(x_wgl_test_pixel(surf_, x, y));
        return v;
    }
    // Its colours.
    std::set<uint32_t> cell(int row, int col) const {
        const std::vector<uint32_t> v = pixels(row, col);
        return std::set<uint32_t>(v.begin(), v.end());
    }
    // Every cell of rows 1 to 23 against libzvbi's; the number of cells
    // whose glyph showed its ink. Lower halves of double height (libzvbi's
    // second size) that show ink unlike their upper halves are counted in
    // lower_shown_, all that are not blank in lower_.
    int expect_cells(const Zvbi &z, bool reveal, const char *name) {
        int inked = 0, faults = 0;
        for (int r = 1; r <= 23; ++r) {
            for (int c = 0; c < 40; ++c) {
                const vbi_char &zc = z.at(r, c);
                const std::set<uint32_t> got = cell(r, c);
                std::set<uint32_t> want;
                const bool boxed_out = zc.opacity == VBI_TRANSPARENT_SPACE;
                const uint32_t bg = boxed_out ? transparent_ : expected(z, zc.background);
                const uint32_t fg = expected(z, zc.foreground);
                const bool blank = boxed_out || zc.unicode == 0x20 || zc.unicode == 0xEE00 || zc.unicode == 0xEE20 ||
                                   (zc.conceal && !reveal);
                bool ok = got.count(bg) != 0 || (!blank && got == std::set<uint32_t>{fg});  // a full block is all ink
                for (uint32_t p : got) ok = ok && (p == bg || (!blank && p == fg));
                if (!blank && got.count(fg) != 0) ++inked;
                if (!blank && zc.size == VBI_DOUBLE_HEIGHT2) {
                    ++lower_;
                    if (got.count(fg) != 0 && pixels(r, c) != pixels(r - 1, c)) ++lower_shown_;
                }
                if (ok) continue;
                if (++faults > 20) continue;
                std::string seen;
                for (uint32_t p : got) {
                    char b[12];
                    std::snprintf(b, sizeof b, " %08X", p);
                    seen += b;
                }
                ADD_FAILURE() << name << (reveal ? " revealed" : "") << " row " << r << " column " << c
                              << ": libzvbi U+" << std::hex << zc.unicode << " fg " << fg << " bg " << bg
                              << (blank ? " blank" : "") << ", canvas" << seen;
            }
        }
        return inked;
    }
    // The page through both, hidden and revealed.
    void expect_same(const Broadcast &b, vbi_wst_level level, const char *name, int min_inked) {
        lower_ = lower_shown_ = 0;
        TtxPage pg;
        show(b, pg);
        Zvbi z;
        ASSERT_TRUE(z.fetch(b.packets, level)) << name;
        EXPECT_GE(expect_cells(z, false, name), min_inked) << name;
        cmd(WGL_CMD_TTX_REVEAL, 1);
        cmd(WGL_CMD_TTX_FLUSH);
        settle();
        EXPECT_GE(expect_cells(z, true, name), min_inked) << name;
        // Nearly all: a full mosaic block's halves are alike.
        EXPECT_GE(lower_shown_ * 10, lower_ * 9)
            << name << ": " << lower_shown_ << " of " << lower_ << " lower halves of double height shown";
        cmd(WGL_CMD_TTX_REVEAL, 0);
        cmd(WGL_CMD_TTX_CLEAR_LAYER);  // the page goes back before its rows go
        settle();
    }

    HANDLE_T screen_ = NULL_HANDLE, plane_ = NULL_HANDLE, canvas_ = NULL_HANDLE, surf_ = NULL_HANDLE;
    HANDLE_T h_ = NULL_HANDLE;
    WGL_TEST_STORE_T *store_ = nullptr;
    std::unique_ptr<WglTestApp> app_;
    uintptr_t ref_ = 0;
    int lower_ = 0, lower_shown_ = 0;
    uint32_t transparent_ = 0;  // the canvas where the page lets video through
};

TEST_F(TtxZvbiWidget, LevelOnePageOnTheCanvas) {
    expect_same(level1_page(), VBI_WST_LEVEL_1, "level 1", 120);
    EXPECT_GE(lower_, 2 * 30) << "lower halves compared, hidden and revealed";
}

TEST_F(TtxZvbiWidget, NewsflashBoxesOnTheCanvas) { expect_same(newsflash_page(), VBI_WST_LEVEL_1, "newsflash", 15); }

TEST_F(TtxZvbiWidget, LevelOneAndAHalfOnTheCanvas) { expect_same(level15_page(), VBI_WST_LEVEL_1p5, "level 1.5", 40); }

TEST_F(TtxZvbiWidget, LevelTwoPointFiveColoursOnTheCanvas) {
    expect_same(level25_page(), VBI_WST_LEVEL_2p5, "level 2.5", 150);
    expect_same(level25_clut_page(), VBI_WST_LEVEL_2p5, "level 2.5 CLUTs", 80);
}

#endif  // TVMW_HAVE_ZVBI

}  // namespace
}  // namespace ttx_zvbi_widget
