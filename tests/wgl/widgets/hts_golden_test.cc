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

#include <string>

#include "tests/wgl/widgets/hts_view.h"

namespace {

using namespace tvmw::test;

#if defined(__SANITIZE_THREAD__)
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
