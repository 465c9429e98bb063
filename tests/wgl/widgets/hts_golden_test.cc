// test-labels: directfb threads
// test-program: hts  the formatted-text view: its row viewport, commands, content and painting
// A formatted-text page on the ARGB8888 canvas, compared with its goldens
// (made with Debian 12's DirectFB 1.7.7 and its FreeType, DejaVu Sans):
// three font sizes, colours, the three anchors in one row, a tab table, an
// image with margins, paragraph gaps, both backgrounds, a border and the
// scroll indicators; then the page after an overlapped page down.
// TVMW_GOLDEN_UPDATE=1 writes a missing golden.
#include <gtest/gtest.h>

#include <directfb.h>

#include <cstring>
#include <functional>
#include <string>

#include "demo/hts_page.h"
#include "x_fe.h"
#include "tests/support/fresh_process.h"
#include "tests/wgl/widgets/hts_view.h"
#include "tests/wgl/widgets/mode_canvas.h"
#include "support/sanitizers.h"

namespace {

using namespace tvmw::test;

#if defined(TVMW_TEST_TSAN)
#define HTS_PICTURES_ONLY_WITHOUT_TSAN() GTEST_SKIP() << "pictures: not a thread test"
#else
#define HTS_PICTURES_ONLY_WITHOUT_TSAN() (void)0
#endif

class HtsGolden : public HtsView {
protected:
    void append(HANDLE_T v, const std::string &s, uint32_t size, uint32_t argb, uint32_t bk, uint32_t anchor = 2) {
        std::u16string b;
        WGL_HTS_TEXT_SEC_T t = text(&b, s, anchor);
        t.t_font.e_font_size = size;
        t.t_clr_text = x_wgl_test_color(argb);
        t.t_clr_bk = x_wgl_test_color(bk);
        ASSERT_EQ(cmd(v, WGL_CMD_HTS_APPEND_TEXT, &t, nullptr), WGLR_OK);
    }
    void parag(HANDLE_T v, uint32_t justif, uint16_t above, int32_t row_above) {
        WGL_HTS_PARAG_ATTR_T pa{justif, 0, {above, 0, row_above, 0}};
        ASSERT_EQ(cmd(v, WGL_CMD_HTS_INSERT_PARAG, &pa), WGLR_OK);
    }
    static std::string golden(const char *name) { return std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png"; }
};

TEST_F(HtsGolden, PageAndPageDown) {
    HTS_PICTURES_ONLY_WITHOUT_TSAN();
    if (!(directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7))
        GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    const HANDLE_T v = view(WGL_STL_BK_COLOR | WGL_STL_HTS_OVERLAP_PAGE, {20, 40, 620, 440}, WGL_BORDER_UNIFORM);
    WGL_COLOR_INFO_T bk{WGL_COLOR_SET_STANDARD,
                        {x_wgl_test_color(0xFF303848u), x_wgl_test_color(0xFF303030u), x_wgl_test_color(0xFF384058u)}};
    ASSERT_EQ(cmdw(v, WGL_CMD_COMMON_SET_COLOR, WGL_CLR_HTS_BK, &bk), WGLR_OK);
    WGL_COLOR_INFO_T ta{WGL_COLOR_SET_STANDARD,
                        {x_wgl_test_color(0xFF182028u), x_wgl_test_color(0xFF181818u), x_wgl_test_color(0xFF202838u)}};
    ASSERT_EQ(cmdw(v, WGL_CMD_COMMON_SET_COLOR, WGL_CLR_HTS_TEXT_AREA, &ta), WGLR_OK);
    WGL_INSET_T in{12, 12, 8, 8};
    ASSERT_EQ(cmd(v, WGL_CNT_HTS_SET_CNT_INSET, &in), WGLR_OK);
    const HANDLE_T up = basic_solid_tpl(16, 8, 0xFFE0E040u), up_top = basic_solid_tpl(16, 8, 0xFF606060u);
    const HANDLE_T dn = basic_solid_tpl(16, 8, 0xFF40E0E0u), dn_end = basic_solid_tpl(16, 8, 0xFF606060u);
    WGL_HTS_SCRL_IMG_T si{{576, 2}, {576, 388}, up, up_top, dn, dn_end};
    ASSERT_EQ(cmd(v, WGL_CNT_HTS_SET_SCRL_IMG, &si), WGLR_OK);
    const HANDLE_T pic = basic_solid_tpl(40, 26, 0xFFE06030u);

    append(v, "Guide: large title", 2, 0xFFFFFFFFu, 0xFF800000u);
    parag(v, WGL_HTMGR_JUSTIF_LEFT, 10, 0);
    append(v, "Small ", 0, 0xFFFFE080u, 0xFF182028u, 0);
    append(v, "medium ", 1, 0xFF80FF80u, 0xFF182028u, 1);
    append(v, "LARGE", 2, 0xFF80C0FFu, 0xFF182028u, 2);
    append(v, " top / middle / bottom", 0, 0xFFFFFFFFu, 0xFF182028u, 0);
    parag(v, WGL_HTMGR_JUSTIF_CENTER, 6, 2);
    append(v, "Centred paragraph with a gap above", 1, 0xFFFFFFFFu, 0xFF204020u);
    parag(v, WGL_HTMGR_JUSTIF_LEFT, 8, 0);
    const char *const cells[3][3] = {{"Ch", "Time", "Title"}, {"1", "20:00", "News"}, {"2", "20:15", "Weather"}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            append(v, cells[r][c], 1, r == 0 ? 0xFFFFD040u : 0xFFE0E0E0u, 0xFF182028u);
            if (c < 2) {
                ASSERT_EQ(cmdw(v, WGL_CMD_HTS_APPEND_TAB, 12), WGLR_OK);
            }
        }
        parag(v, WGL_HTMGR_JUSTIF_LEFT, 0, 0);
    }
    WGL_HTMGR_IMG_INFO_T ii{pic, 1, 6, 4, 10, 4};
    ASSERT_EQ(cmd(v, WGL_CMD_HTS_APPEND_IMAGE, &ii, nullptr), WGLR_OK);
    append(v, "an image with margins, anchored in the middle", 1, 0xFFFFFFFFu, 0xFF182028u, 1);
    parag(v, WGL_HTMGR_JUSTIF_RIGHT, 12, 0);
    append(v, "Right-justified", 1, 0xFFFF8080u, 0xFF182028u);
    for (int i = 0; i < 14; ++i) {
        parag(v, WGL_HTMGR_JUSTIF_LEFT, 4, 0);
        append(v, "Row " + std::to_string(i) + " of the long part of the page, wrapped when it gets too wide for it",
               i % 3, 0xFFE0E0E0u, 0xFF182028u);
    }
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_FIRST_ROW), 0);
    show();
    HANDLE_T surf = NULL_HANDLE;
    ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, nullptr), WGLR_OK);
    EXPECT_EQ(x_wgl_test_golden(surf, golden("hts-page1").c_str(), "hts-page1"), 0);
    const uint16_t last = get16(v, WGL_CMD_HTS_GET_LAST_ROW);
    ASSERT_EQ(cmdw(v, WGL_CMD_HTS_PAGE_DOWN, 1), WGLR_OK);
    EXPECT_EQ(get16(v, WGL_CMD_HTS_GET_FIRST_ROW), last + 1) << "several rows shown: no row kept";
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(x_wgl_test_golden(surf, golden("hts-page2").c_str(), "hts-page2"), 0);
    for (HANDLE_T h : {up, up_top, dn, dn_end, pic}) EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

}  // namespace

namespace {

// The reference host's guide page (demo/hts_page.c, the host's own source)
// on a canvas of ARGB4444 and of CLUT8: a canvas keeps its colour mode for
// the life of the process, so each mode runs in a fresh run of the program,
// on plane 1 (the program's widgets are on plane 0). The CLUT8 golden is
// the host's hts-clut8.png; on the palette canvas each colour names its
// entry of the page's palette.
struct HtsMode {
    GL_COLORMODE_T e_mode;
    const char *ps_golden;
};
constexpr HtsMode kHtsModes[] = {{GL_COLORMODE_ARGB4444, "hts-argb4444"}, {GL_COLORMODE_ARGB_CLUT8, "hts-clut8"}};
HtsMode g_hts_mode = kHtsModes[0];  // the case being run

void hts_on_app(std::function<void()> fn) { ASSERT_EQ(x_wgl_test_app_run(0, basic_run, &fn), 0); }

// The host's default font: DejaVu Sans at its three sizes.
constexpr const char *kHostFont = "hts_host";

void hts_mode_body() {
    const HtsMode m = g_hts_mode;
    ASSERT_EQ(x_fe_add_file_font(kHostFont, FONT_DEJAVU, 24, 32, 48), FER_OK);
    const bool b_pal = m.e_mode == GL_COLORMODE_ARGB_CLUT8;
    const int kind = b_pal ? DEMO_HTS_PAGE_PALETTE : DEMO_HTS_PAGE_OWN_BORDER;
    HANDLE_T plane = NULL_HANDLE, canvas = NULL_HANDLE, pal = NULL_HANDLE;
    ASSERT_EQ(x_gl_plane_open(BasicEnv::screen, 1, &plane), GLR_OK);
    if (b_pal) {
        pal = demo_hts_page_palette();
        ASSERT_NE(pal, NULL_HANDLE);
    }
    const GL_COLOR_T clr = demo_hts_page_color(DEMO_HTS_PAGE_COLORS - 1, kind);
    mode_canvas(plane, m.e_mode, pal, &clr, &canvas);
    if (::testing::Test::HasFatalFailure()) return;
    DEMO_HTS_PAGE_IMGS_T imgs{};
    ASSERT_EQ(demo_hts_page_imgs(&imgs), 0);
    HANDLE_T view = NULL_HANDLE;
    hts_on_app([&] {
        const GL_RECT_T rc{340, 160, 940, 560};
        WGL_HTS_INIT_T init{};
        init.ui4_style = WGL_STL_BK_COLOR | WGL_STL_HTS_OVERLAP_PAGE;
        init.t_font.e_font_size = FE_FNT_SIZE_MEDIUM;
        init.t_font.e_font_style = FE_STYLE_REGULAR;
        init.t_font.e_cmap = FE_CMAP_ENC_UNICODE;
        std::strcpy(init.t_font.s_font_name, kHostFont);
        ASSERT_EQ(x_wgl_create_widget(canvas, WGL_WIDGET_TYPE_HTS, WGL_CONTENT_HTS_DEF, WGL_BORDER_UNIFORM, &rc,
                                      nullptr, 255, reinterpret_cast<uintptr_t>(&init), nullptr, &view),
                  WGLR_OK);
        ASSERT_EQ(demo_hts_page_fill(view, &imgs, kind, kHostFont), WGLR_OK);
        ASSERT_EQ(x_wgl_show(view, 0), WGLR_OK);
        ASSERT_EQ(x_wgl_set_focus(view, 0), WGLR_OK);
        ASSERT_EQ(x_wgl_repaint(view, nullptr, TRUE), WGLR_OK);
    });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    HANDLE_T surf = NULL_HANDLE, spal = NULL_HANDLE;
    ASSERT_EQ(x_wgl_test_canvas_surface(canvas, &surf, &spal), WGLR_OK);
    const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/" + m.ps_golden + ".png";
    const std::string out = ::testing::TempDir() + m.ps_golden;
    EXPECT_EQ(x_wgl_test_golden_pal(surf, spal, gold.c_str(), out.c_str()), 0) << m.ps_golden;
    if (spal != NULL_HANDLE) (void)x_gl_obj_free(spal);  // the kit's copy of the handle
    hts_on_app([&] { EXPECT_EQ(x_wgl_destroy_widget(view), WGLR_OK); });
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    demo_hts_page_imgs_free(&imgs);
}

class HtsModeGolden : public HtsView, public ::testing::WithParamInterface<int> {};

TEST_P(HtsModeGolden, HostPageInTheMode) {
    HTS_PICTURES_ONLY_WITHOUT_TSAN();
    if (!(directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7))
        GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    g_hts_mode = kHtsModes[GetParam()];
    in_fresh_process(hts_mode_body);
}

INSTANTIATE_TEST_SUITE_P(Modes, HtsModeGolden, ::testing::Range(0, 2), [](const ::testing::TestParamInfo<int> &i) {
    return std::string(kHtsModes[i.param].e_mode == GL_COLORMODE_ARGB4444 ? "ARGB4444" : "CLUT8");
});

}  // namespace
