// Shared by the formatted-text view's widget and command tests: the view
// type registered once, a painting parent that records what the view
// notifies, views made on the kit's app thread, commands and keys sent
// there, and documents of text lines written through the commands.
#ifndef TVMW_TESTS_WGL_WIDGETS_HTS_VIEW_H
#define TVMW_TESTS_WGL_WIDGETS_HTS_VIEW_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/wgl/widgets/basic_env.h"
#include "x_wgl_hts.h"

namespace tvmw::test {

constexpr HANDLE_TYPE_T kHtsParent = static_cast<HANDLE_TYPE_T>(978);

class HtsView : public BasicWidgetTest {
protected:
    void SetUp() override {
        // Once per program, after the environment has started the manager.
        static const int32_t s_reg = x_wgl_hts_init(3);
        ASSERT_EQ(s_reg, WGLR_OK);
        ASSERT_EQ(x_wgl_test_register_painter(kHtsParent, 0xFF202020u, 0xFF404040u), WGLR_OK);
        BasicWidgetTest::SetUp();
        ASSERT_EQ(x_wgl_get_system_font(&font_), WGLR_OK);
        parent_ = make(canvas_, kHtsParent, WGL_BORDER_NULL, {0, 0, 640, 480}, 0);
    }
    void TearDown() override {
        x_wgl_test_paints_stop();
        BasicWidgetTest::TearDown();
    }
    int32_t create_view(uint32_t bdr, GL_RECT_T r, const WGL_HTS_INIT_T *init, HANDLE_T *ph) {
        int32_t ret = -99;
        on_app([&] {
            ret = x_wgl_create_widget(parent_, WGL_WIDGET_TYPE_HTS, WGL_CONTENT_HTS_DEF, bdr, &r, nullptr, 255,
                                      reinterpret_cast<uintptr_t>(init), nullptr, ph);
        });
        return ret;
    }
    // A view of the system font on the parent, its creation's notify gone.
    HANDLE_T view(uint32_t style = 0, GL_RECT_T r = {20, 20, 320, 140}, uint32_t bdr = WGL_BORDER_NULL) {
        WGL_HTS_INIT_T init{style, nullptr, 0, font_};
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(create_view(bdr, r, &init, &h), WGLR_OK);
        x_wgl_test_notifies_clear();
        return h;
    }
    int32_t cmd(HANDLE_T h, uint32_t c, void *p1 = nullptr, void *p2 = nullptr) {
        int32_t r = -99;
        on_app([&] { r = x_wgl_do_cmd(h, c, p1, p2); });
        return r;
    }
    int32_t cmdw(HANDLE_T h, uint32_t c, uint32_t v1, void *p2 = nullptr) { return cmd(h, c, x_wgl_test_word(v1), p2); }
    int32_t key(HANDLE_T h, uint32_t msg, uint32_t code) {
        int32_t r = -99;
        on_app([&] { r = wgl_hts_default_proc(h, msg, x_wgl_test_word(code), nullptr); });
        return r;
    }
    // The view's record, read under its instance lock on the app thread.
    void peek(HANDLE_T h, const std::function<void(WGL_HTS_INST_T *)> &fn) {
        on_app([&] {
            void *pv = nullptr;
            ASSERT_EQ(wgl_get_instance(h, &pv), WGLR_OK);
            fn(static_cast<WGL_HTS_INST_T *>(pv));
            (void)wgl_release_instance(h, pv);  // a test helper
        });
    }
    // A text record of the system font over buf.
    WGL_HTS_TEXT_SEC_T text(std::u16string *buf, const std::string &s, uint32_t anchor = 0) {
        buf->assign(s.begin(), s.end());
        buf->push_back(0);
        return WGL_HTS_TEXT_SEC_T{static_cast<uint16_t>(buf->size()),
                                  reinterpret_cast<UTF16_T *>(buf->data()),
                                  static_cast<uint16_t>(s.size()),
                                  anchor,
                                  font_,
                                  x_wgl_test_color(0xFFFFFFFFu),
                                  x_wgl_test_color(0xFF000080u)};
    }
    // n paragraphs "Line 0" .. "Line n-1", one row each.
    void lines(HANDLE_T h, int n) {
        for (int i = 0; i < n; ++i) {
            std::u16string b;
            WGL_HTS_TEXT_SEC_T t = text(&b, "Line " + std::to_string(i));
            uint16_t idx = 0;
            ASSERT_EQ(cmd(h, WGL_CMD_HTS_APPEND_TEXT, &t, &idx), WGLR_OK);
            if (i + 1 < n) {
                ASSERT_EQ(cmd(h, WGL_CMD_HTS_INSERT_PARAG), WGLR_OK);
            }
        }
    }
    uint16_t get16(HANDLE_T h, uint32_t c) {
        uint16_t v = 0xABCD;
        EXPECT_EQ(cmd(h, c, &v), WGLR_OK);
        return v;
    }
    static std::vector<WGL_TEST_NOTIFY_T> notifies() {
        std::vector<WGL_TEST_NOTIFY_T> v(32);
        v.resize(x_wgl_test_notifies_get(v.data(), 32));
        return v;
    }
    // The notify codes the view sent, in order.
    static std::vector<uint32_t> codes(HANDLE_T h) {
        std::vector<uint32_t> c;
        for (const WGL_TEST_NOTIFY_T &n : notifies()) {
            if (n.h_sender == h) c.push_back(n.t_nfy.ui4_nc_code);
        }
        return c;
    }
    void show() {
        on_app([&] { ASSERT_EQ(x_wgl_show(parent_, 1), WGLR_OK); });
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    }
    static uint32_t paints() { return x_wgl_test_paints_get(nullptr, 0); }
    WGL_FONT_INFO_T font_{};
    HANDLE_T parent_ = NULL_HANDLE;
};

}  // namespace tvmw::test

#endif
