// test-labels: directfb threads
// test-program: mbw  the grid browser family: navigation, widget, goldens
// The reference host on the 1280 x 720 canvas: 30 items in a 3 x 4 page,
// each a child frame coloured from a ramp by its index, the highlight
// container enlarged in the focus colour, driven by scripted keys; one
// picture per key, compared with its golden (made with Debian 12's
// DirectFB 1.7.7); TVMW_GOLDEN_UPDATE=1 writes a missing golden. The
// goldens are the reference host's browser in its plain look: its script
// (demo/mbw_host.c, the host's source) is replayed here too, without a
// title font, and the fake host's browser draws the same. (The host's own
// pictures dress the items with posters and titles.)
#include <gtest/gtest.h>

#include <directfb.h>

#include <string>

#include "demo/mbw_host.h"
#include "tests/wgl/widgets/mbw_env.h"

namespace {

using namespace tvmw::test;
using namespace tvmw::test::mbw;

class MbwGolden : public Mbw {
protected:
    // The reference browser over the whole canvas, loaded with item 0
    // highlighted and painted.
    HANDLE_T reference(uint32_t ui4_style) {
        WGL_MBW_INIT_T d = base_init();
        d.ui4_style = ui4_style;
        d.i4_item_width = 270;
        d.i4_item_height = 180;
        d.i4_hgap = 30;
        d.i4_vgap = 40;
        d.t_inset = {55, 55, 50, 50};
        d.t_hlt_info = {1, 1, 12, 12, 12, 12};
        d.t_frame_style = {1, WGL_STL_BK_COLOR, WGL_STL_BK_COLOR, WGL_STL_BK_NONE, WGL_STL_BK_COLOR};
        host_.items(30);
        host_.state[0] = WGL_MBW_ITEM_STATE_HIGHLIGHTED;
        host_.b_children = true;
        host_.i4_item_w = d.i4_item_width;
        host_.i4_item_h = d.i4_item_height;
        host_.t_hlt = d.t_hlt_info;
        HANDLE_T b = NULL_HANDLE;
        MbwFakeHost::creating = &host_;
        const GL_RECT_T rc = {0, 0, 1280, 720};
        on_app([&] { ASSERT_EQ(x_wgl_show(parent_, 2), WGLR_OK); });  // the whole canvas is the browser's
        on_app([&] { ASSERT_EQ(x_wgl_mbw_create(canvas_, &d, &rc, nullptr, nullptr, &b), WGLR_OK); });
        WGL_COLOR_INFO_T c{};
        c.ui4_kind = WGL_COLOR_SET_STANDARD;
        c.at_color[0] = c.at_color[1] = c.at_color[2] = x_wgl_test_color(0xFF202838u);
        WGL_MBW_KEY_MAP_T m = kDefaultMap;
        m.aui4_key[WGL_MBW_KEY_PAGE_FWD - 1] = kKeyPageFwd;
        WGL_COLOR_INFO_T bk = c;  // the browser's own background, as the host sets it
        bk.at_color[0] = bk.at_color[1] = bk.at_color[2] = x_wgl_test_color(0xFF101828u);
        on_app([&] {
            ASSERT_EQ(x_wgl_mbw_set_color(b, WGL_MBW_TARGET_ITEM_AREA, &c), WGLR_OK);
            ASSERT_EQ(x_wgl_do_cmd(b, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_CLR_BK), &bk), WGLR_OK);
            ASSERT_EQ(x_wgl_mbw_set_key_map(b, &m), WGLR_OK);
            ASSERT_EQ(x_wgl_mbw_reload(b, 30), WGLR_OK);
            ASSERT_EQ(x_wgl_show(b, 0), WGLR_OK);
            ASSERT_EQ(x_wgl_mbw_repaint_vp(b), WGLR_OK);
        });
        return b;
    }
    void press(HANDLE_T b, uint32_t code) {
        EXPECT_EQ(key(b, code), WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    void check(const char *ps_name) {
        HANDLE_T surf = NULL_HANDLE, pal = NULL_HANDLE;
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, &pal), WGLR_OK);
        const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/" + ps_name + ".png";
        const std::string out = ::testing::TempDir() + ps_name;
        EXPECT_EQ(x_wgl_test_golden_pal(surf, pal, gold.c_str(), out.c_str()), 0) << ps_name;
        if (pal != NULL_HANDLE) (void)x_gl_obj_free(pal);  // a test's copy
    }
    static bool tied() {
        return directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7;
    }
};

TEST_F(MbwGolden, Rows) {
    if (!tied()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    HANDLE_T b = reference(0);
    press(b, kKeyRight);
    check("mbw-rows");
    // Rule B: to the page's last line, then the next page's, then the last
    // page.
    for (int i = 0; i < 3; ++i) press(b, kKeyPageFwd);
    EXPECT_EQ(range(b), std::make_pair(24u, 29u));
    EXPECT_EQ(hlt(b), 29u);
    check("mbw-last-page");
    destroy(b);
}

TEST_F(MbwGolden, Columns) {
    if (!tied()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    HANDLE_T b = reference(WGL_STL_MBW_ORDER_BY_COL);
    press(b, kKeyPageFwd);
    check("mbw-columns");
    destroy(b);
}

// The host's own scripts, key by key, against the same goldens.
TEST_F(MbwGolden, HostScripts) {
    if (!tied()) GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    const struct {
        uint32_t ui4_style;
        const uint32_t *keys;
        const char *const *names;
        uint32_t n;
    } scripts[] = {
        {0, g_aui4_demo_mbw_rows_keys, g_aps_demo_mbw_rows_names, DEMO_MBW_ROWS_KEYS},
        {WGL_STL_MBW_ORDER_BY_COL, g_aui4_demo_mbw_cols_keys, g_aps_demo_mbw_cols_names, DEMO_MBW_COLS_KEYS}};
    on_app([&] { ASSERT_EQ(x_wgl_show(parent_, 2), WGLR_OK); });  // the whole canvas is the browser's
    for (const auto &sc : scripts) {
        HANDLE_T b = NULL_HANDLE;
        on_app([&] { ASSERT_EQ(demo_mbw_host_setup(canvas_, sc.ui4_style, nullptr, &b), WGLR_OK); });
        for (uint32_t k = 0; k < sc.n; ++k) {
            press(b, sc.keys[k]);
            if (sc.names[k] != nullptr) check(sc.names[k]);
        }
        destroy(b);
    }
}

}  // namespace
