// test-labels: directfb threads
// test-program: basic  the basic widget family: frame, icon, button, edit box
// Lifetimes of the basic types: many widgets made with every option, set up
// and destroyed leave the counters where they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/loop_count.h"
#include "tests/wgl/widgets/basic_env.h"
#include "x_iom.h"

namespace {

using namespace tvmw::test;

using BasicLife = BasicWidgetTest;

// Every type with each border and a style of each kind, dressed with
// colours, images, fonts and texts, painted, then destroyed.
TEST_F(BasicLife, CreateDestroyWithEveryOption) {
    const HANDLE_TYPE_T types[] = {WGL_WIDGET_TYPE_FRAME, WGL_WIDGET_TYPE_ICON, WGL_WIDGET_TYPE_BUTTON,
                                   WGL_WIDGET_TYPE_EDIT_BOX};
    const uint32_t styles[] = {0,
                               WGL_STL_BK_COLOR,
                               WGL_STL_BK_NONE,
                               WGL_STL_BK_SYS_IMG,
                               WGL_STL_BDR_FILL | WGL_STL_BK_COLOR,
                               WGL_STL_DIR_FIXED | WGL_STL_ALIGN_KEEP | 0x1000u,
                               WGL_STL_EB_MAX_256 | WGL_STL_EB_BOXES | WGL_STL_EB_CURSOR_WRAP};
    const HANDLE_T tpl = basic_solid_tpl(8, 8, 0xFF808080u);
    const int n = loop_count(1000);
    const UTF16_T text[] = {'A', 'b', 0x0644, 0x0627, '1', 0};
    WGL_FONT_INFO_T fi{};
    ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
    const auto run = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const HANDLE_TYPE_T t = types[i % 4];
            const uint32_t style = styles[(i / 4) % 7];
            const uint32_t bdr =
                (i / 28) % 2 != 0 || (style & WGL_STL_BDR_FILL) != 0 ? WGL_BORDER_UNIFORM : WGL_BORDER_NULL;
            const GL_RECT_T r{10 + i % 50, 10, 150 + i % 50, 50};
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(
                x_wgl_create_widget(canvas_, t, WGL_DEFAULT_CONTENT_TYPE(t), bdr, &r, nullptr, 255, style, nullptr, &h),
                WGLR_OK)
                << i;
            WGL_COLOR_INFO_T c{};
            c.ui4_kind = static_cast<uint32_t>(i % 4);  // kinds above 2 read as 2
            for (uint32_t k = 0; k < 6; ++k) c.at_color[k] = x_wgl_test_color(0xFF000000u | (i * 77u + k));
            WGL_IMG_INFO_T im{};
            im.e_type = static_cast<uint32_t>(i % 3);
            for (HANDLE_T &hh : im.ah_img) hh = tpl;
            (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(1), &c);  // each type answers its own
            (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(2), &c);
            (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_IMAGE, x_wgl_test_word(1), &im);
            (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_IMAGE, x_wgl_test_word(2), &im);
            (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_FONT, &fi, nullptr);
            (void)x_wgl_do_cmd(h, WGL_CNT_BTN_SET_TEXT, const_cast<UTF16_T *>(text), x_wgl_test_word(5));
            (void)x_wgl_do_cmd(h, WGL_CMD_EB_SET_TEXT, const_cast<UTF16_T *>(text), x_wgl_test_word(5));
            (void)x_wgl_do_cmd(h, WGL_CNT_ICON_SET_LIST_CAP, x_wgl_test_word(3), nullptr);
            EXPECT_EQ(x_wgl_show(h, 0), WGLR_OK);
            EXPECT_EQ(x_wgl_repaint(h, nullptr, TRUE), WGLR_OK);
            if (i % 2 == 0) {
                EXPECT_EQ(x_wgl_set_focus(h, 1), WGLR_OK);
            }
            (void)x_wgl_send_msg(h, WGL_MSG_KEY_DOWN, x_wgl_test_word(BTN_SELECT), nullptr);  // any answer
            EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
        }
    };
    // In batches that the manager's queue holds, each waited out: each widget
    // posts a few messages (show, repaint, focus, destroy) and a post that
    // finds the queue full for 100 ms, as a loaded machine's manager thread
    // can leave it, is refused (-9).
    constexpr int kBatch = 8;
    for (int from = 0; from < n && !HasFailure(); from += kBatch) {
        on_app([&] { run(from, std::min(from + kBatch, n)); });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
}

}  // namespace
