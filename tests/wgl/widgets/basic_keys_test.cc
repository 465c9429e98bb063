// test-labels: directfb threads
// test-program: basic  the basic widget family: frame, icon, button, edit box
// The reference host's key script over the basic widgets (demo/basic_keys.c,
// shared with the host): each key injected through the input manager,
// waited for until the app has dispatched its release and the manager's
// threads have settled, and the area compared with its golden
// (wgl-basic-key-NN.png, the host's own pictures; TVMW_GOLDEN_UPDATE=1
// writes a missing one).
#include <gtest/gtest.h>

#include <directfb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "demo/basic_keys.h"
#include "tests/wgl/widgets/basic_env.h"
#include "x_iom.h"

namespace {

using namespace tvmw::test;

constexpr uint32_t kKeyWaitMs = 10000;

class BasicKeys : public BasicWidgetTest {
protected:
    // The key pressed and released; back once the app has dispatched the
    // release and what that set off has run.
    void key(uint32_t ui4_key) {
        x_wgl_test_app_events_clear(0);
        ASSERT_EQ(x_wgl_test_key(ui4_key, 2), 0);
        bool b_up = false;
        for (uint32_t n = 1; !b_up && n <= 64; ++n) {
            ASSERT_EQ(x_wgl_test_app_wait(0, n, kKeyWaitMs), 0) << "event " << n << " of key 0x" << std::hex << ui4_key;
            std::vector<WGL_TEST_EVENT_T> ev(n);
            ev.resize(std::min<uint32_t>(x_wgl_test_app_events(0, ev.data(), n), n));
            for (const WGL_TEST_EVENT_T &e : ev) b_up = b_up || (e.ui4_msg == WGL_MSG_KEY_UP && e.z_param1 == ui4_key);
        }
        ASSERT_TRUE(b_up);
        x_wgl_test_ticks(1);  // the app idle, "wm_thread" past its repaints
    }
    // The area now against wgl-basic-key-NN.png; the differing pixels.
    int32_t frame(uint32_t ui4_frame) {
        return script_frame([&](HANDLE_T *ph) { return demo_basic_keys_snap(canvas_, ph); }, "wgl-basic-key",
                            ui4_frame);
    }
};

// Every frame of the script equal to its golden; the script's end as the
// widgets hold it: the edit box focused with "42", the toggle pushed.
TEST_F(BasicKeys, ScriptFramesEqualTheHostsGoldens) {
    if (!(directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7))
        GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    ASSERT_EQ(x_wgl_set_active_app(x_wgl_test_app_thread(0)), WGLR_OK);
    int32_t r = -99;
    on_app([&] { r = demo_basic_keys_setup(canvas_); });
    ASSERT_EQ(r, WGLR_OK);
    x_wgl_test_ticks(1);
    EXPECT_EQ(frame(0), 0) << "before the first key";
    for (uint32_t i = 0; i < g_ui4_demo_basic_key_count; ++i) {
        ASSERT_NO_FATAL_FAILURE(key(g_aui4_demo_basic_keys[i]));
        EXPECT_EQ(frame(i + 1), 0) << "after key " << i + 1;
    }
    on_app([&] {
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_wgl_get_focus(&h), WGLR_OK);
        UTF16_T text[8] = {};
        EXPECT_EQ(x_wgl_do_cmd(h, WGL_CMD_EB_GET_TEXT, text, x_wgl_test_word(8)), WGLR_OK);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(text)), u"42");
        EXPECT_EQ(x_wgl_destroy_app_widget(), WGLR_OK);
    });
    ASSERT_EQ(wgl_wm_sync(kKeyWaitMs), WGLR_OK);  // the removal painted before the icon's image goes
    demo_basic_keys_close();
}

}  // namespace
