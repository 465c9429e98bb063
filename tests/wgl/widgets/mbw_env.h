// The grid browser family's environment and fixture: the basic widgets and
// the browser registered once, a painter parent that records notices, a
// fake host, and helpers that run calls on the kit's app thread.
#ifndef TVMW_TESTS_WGL_WIDGETS_MBW_ENV_H
#define TVMW_TESTS_WGL_WIDGETS_MBW_ENV_H

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "support/mbw_fake_host.h"
#include "tests/wgl/widgets/basic_env.h"
#include "x_wgl_mbw.h"

namespace tvmw::test::mbw {

constexpr WGL_MBW_KEY_MAP_T kDefaultMap = {1, {0x4F000, 0x3F000, 0x3F001, 0x3F002, 0x3F003, 0, 0}};

constexpr uint32_t kStHlt = WGL_MBW_ITEM_STATE_HIGHLIGHTED, kStSel = WGL_MBW_ITEM_STATE_SELECTED,
                   kStUnsel = WGL_MBW_ITEM_STATE_UNSELECTABLE, kStSkip = WGL_MBW_ITEM_STATE_SKIP;
// Keys of the default map, a page key the tests map, and a key of no map.
constexpr uint32_t kKeyRight = 0x3F001, kKeyDown = 0x3F003, kKeySelect = 0x4F000, kKeyPageFwd = 0x7F001,
                   kKeyOther = 0x12345;

constexpr HANDLE_TYPE_T kParent = static_cast<HANDLE_TYPE_T>(978);

class MbwEnv : public BasicEnv {
public:
    void SetUp() override {
        BasicEnv::SetUp();
        ASSERT_EQ(x_wgl_mbw_init(), WGLR_OK);
    }
};
inline ::testing::Environment *const g_mbw_env = ::testing::AddGlobalTestEnvironment(new MbwEnv);

inline int32_t g_key_calls = 0;
inline uint32_t g_key_type = 0;
inline std::vector<std::pair<uint32_t, WGL_MBW_EVN_DATA_T>> g_events;

inline int32_t app_key(HANDLE_T, uintptr_t, uint32_t t) {
    ++g_key_calls;
    g_key_type = t;
    return 0;
}
inline int32_t app_evn(HANDLE_T, uintptr_t, uint32_t e, const WGL_MBW_EVN_DATA_T *d) {
    g_events.emplace_back(e, *d);
    return 0;
}

class Mbw : public BasicWidgetTest {
protected:
    void SetUp() override {
        ASSERT_EQ(x_wgl_test_register_painter(kParent, 0xFF202020u, 0xFF404040u), WGLR_OK);
        BasicWidgetTest::SetUp();
        parent_ = make(canvas_, kParent, WGL_BORDER_NULL, {0, 0, 800, 600}, 0);
        on_app([&] { ASSERT_EQ(x_wgl_show(parent_, 0), WGLR_OK); });
        host_.items(30);
        init_ = base_init();
        g_key_calls = 0;
        g_events.clear();
        x_wgl_test_notifies_clear();
    }
    WGL_MBW_INIT_T base_init() {
        WGL_MBW_INIT_T d{};
        d.ui1_ver = 1;
        d.ui4_row_num = 3;
        d.ui4_col_num = 4;
        d.t_fct_tbl = host_.table();
        d.t_key_hdlr.ui1_ver = 1;
        d.t_evn_hdlr.ui1_ver = 1;
        d.t_nvgt_attr.ui1_ver = 1;
        d.i4_item_width = 100;
        d.i4_item_height = 80;
        d.i4_hgap = 10;
        d.i4_vgap = 6;
        d.t_inset = {5, 5, 7, 7};
        d.t_hlt_info = {1, 1, 4, 3, 2, 1};
        d.t_frame_style.ui1_ver = 1;
        return d;
    }
    int32_t create(const WGL_MBW_INIT_T &d, HANDLE_T *ph, GL_RECT_T rc = {10, 20, 530, 340}) {
        int32_t r = -99;
        MbwFakeHost::creating = &host_;
        on_app([&] { r = x_wgl_mbw_create(parent_, &d, &rc, nullptr, nullptr, ph); });
        return r;
    }
    HANDLE_T made(const WGL_MBW_INIT_T &d) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(create(d, &h), WGLR_OK);
        return h;
    }
    // Runs fn on the app thread and answers its result.
    int32_t app(std::function<int32_t()> fn) {
        int32_t r = -99;
        on_app([&] { r = fn(); });
        return r;
    }
    int32_t key(HANDLE_T h, uint32_t code) {
        return app([&] { return x_wgl_send_msg(h, WGL_MSG_KEY_DOWN, x_wgl_test_word(code), nullptr); });
    }
    std::pair<uint32_t, uint32_t> range(HANDLE_T h) {
        uint32_t f = 0, l = 0;
        (void)x_wgl_mbw_get_visible_range_in_vp(h, &f, &l);  // the values are what is checked
        return {f, l};
    }
    uint32_t hlt(HANDLE_T h) {
        uint32_t i = 0;
        (void)x_wgl_mbw_get_hlt_item(h, &i);  // -1001 with the value written
        return i;
    }
    bool shown(HANDLE_T w) {
        uint8_t v = 9;
        EXPECT_EQ(x_wgl_get_visibility(w, &v), WGLR_OK);
        return v != 0;
    }
    GL_RECT_T ctnr_rect(HANDLE_T h, uint32_t k) {
        GL_RECT_T r{};
        EXPECT_EQ(x_wgl_mbw_get_item_ctnr_rect(h, k, &r), WGLR_OK);
        return r;
    }
    GL_RECT_T coords(HANDLE_T w) {
        GL_RECT_T r{};
        EXPECT_EQ(x_wgl_get_coords(w, 1, &r), WGLR_OK);
        return r;
    }
    void destroy(HANDLE_T h) {
        EXPECT_EQ(app([&] { return x_wgl_mbw_destroy(h); }), WGLR_OK);
    }
    int32_t widgets() { return wgl_get_mem_status(nullptr, nullptr, nullptr, nullptr, nullptr); }

    MbwFakeHost host_;
    WGL_MBW_INIT_T init_{};
    HANDLE_T parent_ = NULL_HANDLE;
};

}  // namespace tvmw::test::mbw

#endif
