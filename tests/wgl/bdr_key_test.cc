// Bordered widgets end to end: the kit's test widget with a uniform border
// on the primary canvas, coloured through widget commands; a
// key moves the focus and the border repaints in its focus colours with
// the lock checker on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "handle_host.h"
#include "wgl/wgl_lock.h"
#include "wgl/wgl_mgr.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_iom.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_bdr.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"
#include "x_wgl_util.h"

namespace tvmw::wgl {
// pixel() goes through this to turn the canvas handle into its record and read the front surface
// directly.
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace {

// The type number under which SetUp registers the kit's test widget, unless something already
// answers to it.
constexpr HANDLE_TYPE_T kBdrKeyType = WGL_WIDGET_TYPE_EDIT_BOX;
constexpr uint32_t kBdrKeyWaitMs = 10000;

// pv is the address of on_app's own parameter, so the call must have finished before
// x_wgl_test_app_run returns. widget() relies on the same thing when it reads the new handle
// straight after on_app.
void bdr_key_run(void *pv) { (*static_cast<std::function<void()> *>(pv))(); }

// Fixture that runs one test app on the canvas of plane 0. The screen and plane are static and
// shared by the tests, while the canvas handle, the template and the two baselines (lock faults,
// snapshot) are taken afresh for each test and compared in TearDown.
class BdrKeys : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the first test opens the screen and plane; later ones reuse the handles, which
        // TearDown leaves open.
        if (screen_ == NULL_HANDLE) {
            ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen_), GLR_OK);
            ASSERT_EQ(x_gl_plane_open(screen_, 0, &plane_), GLR_OK);
        }
        ASSERT_EQ(x_wgl_get_canvas(plane_, &canvas_), WGLR_OK);
        const WGL_WIDGET_INTF_T *pt = nullptr;
        if (wgl_query_comp_intf(kBdrKeyType, &pt) != WGLR_OK) {
            ASSERT_EQ(x_wgl_test_register_type(kBdrKeyType), WGLR_OK);
        }
        WGL_BORDER_INTF_T b{};
        // A border type can be registered only once per process, and a second init returns
        // WGLR_INV_ARG. Asking first lets this fixture and the BdrRegistry test run in either
        // order.
        if (wgl_query_border_intf(WGL_BORDER_UNIFORM, &b) != WGLR_OK) {
            ASSERT_EQ(x_wgl_bdr_uniform_init(), WGLR_OK);
        }
        ASSERT_EQ(x_wgl_test_default_font(FONT_DEJAVU), 0);
        wgl_lock_check_enable(TRUE, nullptr);
        // The fault count is kept as a baseline, so TearDown reports only faults added during this
        // test.
        faults_ = wgl_lock_check_faults();
        // Taken after the registrations and the default font, which outlive the test and must not
        // count as leaks, but before the app and the template, which TearDown has to undo.
        x_wgl_test_snapshot(&snap_);
        ASSERT_EQ(x_wgl_test_apps_start(1), WGLR_OK);
        ASSERT_EQ(x_wgl_test_anim_content(), WGL_TEST_CONTENT_ANIM);
        // A solid template for the content's foreground.
        GL_SURFACE_DESC_T d = {8, 8, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        HANDLE_T s = NULL_HANDLE;
        ASSERT_EQ(x_gl_surface_create(&d, &s), GLR_OK);
        const GL_COLOR_T ink = x_wgl_test_color(kInk);
        ASSERT_EQ(x_gl_surface_fill(s, &ink, GL_SYNC), GLR_OK);
        ASSERT_EQ(x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, s, &tpl_), WGLR_OK);
        ASSERT_EQ(x_gl_obj_free(s), GLR_OK);
    }
    void TearDown() override {
        ASSERT_EQ(wgl_wm_pause(FALSE), WGLR_OK);
        on_app([] { (void)x_wgl_destroy_app_widget(); });  // nothing left is fine
        x_wgl_test_apps_stop();
        // Widgets go first, on their app thread, then the app, then this wait for the window
        // manager. Only after that is the template they drew from destroyed and the leak count
        // taken.
        ASSERT_EQ(wgl_wm_sync(kBdrKeyWaitMs), WGLR_OK);
        EXPECT_EQ(x_wgl_img_tpl_destroy(tpl_), WGLR_OK);
        EXPECT_EQ(x_wgl_test_leaks(&snap_), 0u) << "framework records, fonts or graphics objects left";
        EXPECT_EQ(wgl_lock_check_faults(), faults_) << "lock checker tripped";
    }
    static void on_app(std::function<void()> fn) { ASSERT_EQ(x_wgl_test_app_run(0, bdr_key_run, &fn), 0); }
    // A bordered widget: band colours {normal, disabled, focused} and a
    // frame line.
    HANDLE_T widget(GL_RECT_T r) {
        HANDLE_T h = NULL_HANDLE;
        on_app([&] {
            // A fatal assertion needs a function returning void, so it sits in the lambda. On
            // failure it leaves only the lambda, and widget() returns NULL_HANDLE.
            ASSERT_EQ(x_wgl_create_widget(canvas_, kBdrKeyType, WGL_TEST_CONTENT_ANIM, WGL_BORDER_UNIFORM, &r, nullptr,
                                          255, 0, nullptr, &h),
                      WGLR_OK);
            WGL_COLOR_INFO_T bk{};
            bk.ui4_kind = WGL_COLOR_SET_STANDARD;
            bk.at_color[0] = x_wgl_test_color(kNormal);
            bk.at_color[1] = x_wgl_test_color(0xFF000000u);
            bk.at_color[2] = x_wgl_test_color(kFocused);
            // The colour role travels by value inside the pointer argument; it is not an address.
            // The line width and image targets below are passed the same way.
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, reinterpret_cast<void *>(WGL_CLR_BDR_BK), &bk),
                      WGLR_OK);
            WGL_COLOR_INFO_T line{};
            line.ui4_kind = WGL_COLOR_SET_BASIC;
            // Both entries are equal, so the frame line keeps its colour while the band changes
            // with the focus.
            line.at_color[0] = line.at_color[1] = x_wgl_test_color(kLine);
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, reinterpret_cast<void *>(WGL_CLR_BDR_FG), &line),
                      WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_BDR_UNFM_SET_LINE_WIDTH, reinterpret_cast<void *>(2), nullptr), WGLR_OK);
            // For the widget at 100..300 by 300..380 this leaves a content rectangle of 110..290
            // by 310..370.
            WGL_INSET_T in = {10, 10, 10, 10};
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_GL_SET_INSET, &in, nullptr), WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(h, 0x20003000u, nullptr, nullptr), WGLR_INV_CMD) << "another owner's code";
            // The content: no background, its foreground in the middle.
            WGL_IMG_INFO_T none{};
            EXPECT_EQ(
                x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_IMAGE, reinterpret_cast<void *>(WGL_ANIM_CNT_TARGET_BK), &none),
                WGLR_OK);
            WGL_IMG_INFO_T fg{};
            fg.e_type = 1;
            // The same template in all three slots keeps the ink the same whichever one is drawn.
            fg.ah_img[0] = fg.ah_img[1] = fg.ah_img[2] = tpl_;
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_IMAGE, reinterpret_cast<void *>(WGL_ANIM_CNT_TARGET_FG), &fg),
                      WGLR_OK);
            EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_ANIM_CNT_SET_ALIGN, reinterpret_cast<void *>(0x22), nullptr), WGLR_OK);
            EXPECT_EQ(x_wgl_show(h, 0), WGLR_OK);
        });
        return h;
    }
    // Coordinates are the canvas's, not the widget's: x 101 is column 1 of a widget starting at
    // 100. Nothing here waits for painting, so after a key the caller must sync first.
    uint32_t pixel(int32_t x, int32_t y) {
        tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(canvas_);
        return x_wgl_test_pixel(c->h_surf_front, x, y);
    }

    static constexpr uint32_t kNormal = 0xFF203040u;
    static constexpr uint32_t kFocused = 0xFFD08020u;
    static constexpr uint32_t kLine = 0xFFF0F0F0u;
    static constexpr uint32_t kInk = 0xFF10E040u;
    HANDLE_T tpl_ = NULL_HANDLE;
    static HANDLE_T screen_;
    static HANDLE_T plane_;
    HANDLE_T canvas_ = NULL_HANDLE;
    uint32_t faults_ = 0;
    WGL_TEST_SNAPSHOT_T snap_{};
};
HANDLE_T BdrKeys::screen_ = NULL_HANDLE;
HANDLE_T BdrKeys::plane_ = NULL_HANDLE;

TEST_F(BdrKeys, RightMovesTheFocusAndTheBorderColours) {
    HANDLE_T left = widget({100, 300, 300, 380});
    HANDLE_T right = widget({400, 300, 600, 380});
    // Each link names the other widget's handle, so both widgets must exist before either link is
    // set.
    const WGL_KEY_LINK_T to_right{BTN_CURSOR_RIGHT, right}, to_left{BTN_CURSOR_LEFT, left};
    ASSERT_EQ(x_wgl_set_navigation(left, 1, &to_right), WGLR_OK);
    ASSERT_EQ(x_wgl_set_navigation(right, 1, &to_left), WGLR_OK);
    ASSERT_EQ(x_wgl_set_active_app(x_wgl_test_app_thread(0)), WGLR_OK);
    on_app([&] { EXPECT_EQ(x_wgl_set_focus(left, 1), WGLR_OK); });
    // The band (x 1 into the widget), the frame line just outside the
    // content rectangle (insets 10, line 2: x 8 and 9).
    EXPECT_EQ(pixel(101, 340), kFocused);
    EXPECT_EQ(pixel(108, 340), kLine);
    EXPECT_EQ(pixel(401, 340), kNormal);
    EXPECT_EQ(pixel(408, 340), kLine);
    // The middle of the content rectangle: (110 + 290) / 2 = 200 and (310 + 370) / 2 = 340.
    EXPECT_EQ(pixel(200, 340), kInk) << "the content's foreground in the content rectangle's middle";
    // Drops events from the set-up, so that they cannot satisfy the wait for two events below.
    x_wgl_test_app_events_clear(0);
    ASSERT_EQ(x_wgl_test_key(BTN_CURSOR_RIGHT, 2), 0);
    ASSERT_EQ(x_wgl_test_app_wait(0, 2, kBdrKeyWaitMs), 0);
    // The app having its events does not mean the repaint is finished; without this wait the
    // pixels below could still show the old colours.
    ASSERT_EQ(wgl_wm_sync(kBdrKeyWaitMs), WGLR_OK);
    on_app([&] {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_wgl_get_focus(&h), WGLR_OK);
        EXPECT_EQ(h, right);
    });
    EXPECT_EQ(pixel(101, 340), kNormal);
    EXPECT_EQ(pixel(401, 340), kFocused);
    // Right and bottom edges are exclusive: the widget ends at 600 and 380, so row 379 is its last
    // and column 598 its last but one.
    EXPECT_EQ(pixel(598, 379), kFocused) << "the bottom-right corner of the band";
    // The content ends at 600 - 10 = 590, so the two-pixel line on this side covers columns 590
    // and 591.
    EXPECT_EQ(pixel(591, 340), kLine) << "the right side of the frame";
}

// Every border type registers once under its type; the null border's
// record has four empty slots, so widget types create no border for it.
TEST(BdrRegistry, EachTypeOnceAndTheNullBorderEmpty) {
    struct Reg {
        uint32_t type;
        int32_t (*init)(void);
    };
    const Reg regs[] = {{WGL_BORDER_NULL, x_wgl_bdr_null_init},
                        {WGL_BORDER_TRANSP, x_wgl_bdr_transp_init},
                        {WGL_BORDER_UNIFORM, x_wgl_bdr_uniform_init},
                        {WGL_BORDER_RAISED, x_wgl_bdr_raised_init},
                        {WGL_BORDER_DEPRESSED, x_wgl_bdr_depressed_init},
                        {WGL_BORDER_DROP_SHADOW_LEFT, x_wgl_bdr_drop_shadow_left_init},
                        {WGL_BORDER_DROP_SHADOW_RIGHT, x_wgl_bdr_drop_shadow_right_init},
                        {WGL_BORDER_TIMG, x_wgl_bdr_timg_init}};
    for (const Reg &r : regs) {
        WGL_BORDER_INTF_T b{};
        // An earlier test may have registered the type already. Either way it is registered after
        // this block, so the next init must be refused.
        if (wgl_query_border_intf(r.type, &b) != WGLR_OK) {
            EXPECT_EQ(r.init(), WGLR_OK) << r.type;
        }
        EXPECT_EQ(r.init(), WGLR_INV_ARG) << "a second registration of " << r.type;
        ASSERT_EQ(wgl_query_border_intf(r.type, &b), WGLR_OK) << r.type;
        const bool empty = b.pf_inst_create == nullptr && b.pf_inst_destroy == nullptr && b.pf_cmd_proc == nullptr &&
                           b.pf_paint == nullptr;
        // Checks both directions: the null border must have all four slots empty, and every other
        // type must fill at least one.
        EXPECT_EQ(empty, r.type == WGL_BORDER_NULL) << r.type;
    }
}

}  // namespace
