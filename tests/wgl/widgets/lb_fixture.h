// The list box tests' fixture, shared by the files of the list box's
// program: a parent painter, a list box made on the kit's app thread, and
// its commands, keys, states, selection and notifications as the tests read
// them.
#ifndef TVMW_TESTS_WGL_WIDGETS_LB_FIXTURE_H
#define TVMW_TESTS_WGL_WIDGETS_LB_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <vector>

#include "tests/wgl/widgets/basic_env.h"
#include "x_wgl_lb.h"

namespace tvmw::test::lb {

constexpr HANDLE_TYPE_T kParent = static_cast<HANDLE_TYPE_T>(978);
constexpr uint16_t kNone = WGL_LB_NO_INDEX;
constexpr uint32_t kSelKey = 0x4F000u, kNextKey = 0x3F003u, kPrevKey = 0x3F002u;

static_assert(sizeof(WGL_LB_KEY_MAP_T) == 20, "key map");
static_assert(offsetof(WGL_LB_DIRTY_LIST_T, at_rect) == 4, "dirty list");

inline void *w(uint32_t v) { return x_wgl_test_word(v); }
inline uint32_t cell(uint16_t e, uint8_t c) { return uint32_t{e} << 16 | c; }

inline const UTF16_T *u(const char16_t *s) { return reinterpret_cast<const UTF16_T *>(s); }

struct Nf {
    uint32_t code, flag, index;
    bool operator==(const Nf &o) const { return code == o.code && flag == o.flag && index == o.index; }
};
inline std::ostream &operator<<(std::ostream &os, const Nf &n) {
    return os << n.code << "{" << n.flag << "," << n.index << "}";
}

class LbWidget : public BasicWidgetTest {
protected:
    void SetUp() override {
        BasicWidgetTest::SetUp();
        parent_ = make(canvas_, kParent, WGL_BORDER_NULL, {0, 0, 400, 300}, 0);
        cols_[0] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 100, 16};
        cols_[1] = {WGL_LB_COL_TYPE_IMG, WGL_ALIGN_CENTER_CENTER, 30, 0};
        cols_[2] = {WGL_LB_COL_TYPE_IMG_SET, WGL_ALIGN_CENTER_CENTER, 30, 0};
    }
    void TearDown() override {
        if (lb_ != NULL_HANDLE) on_app([&] { (void)x_wgl_destroy_widget(lb_); });
        BasicWidgetTest::TearDown();
    }
    // A list box 200 x 120 with 20-pixel elements 2 apart: the list area is
    // 110 pixels high, five whole elements.
    int32_t create_lb(uint32_t style, uint16_t max, uint8_t ncol = 1, uint32_t bdr = WGL_BORDER_NULL,
                      uint16_t height = 20, uint16_t dist = 2) {
        init_ = {style, max, ncol, cols_, height, dist};
        int32_t r = -99;
        on_app([&] {
            r = x_wgl_create_widget(parent_, WGL_WIDGET_TYPE_LIST_BOX, WGL_CONTENT_TYPE_LIST_BOX, bdr, &rect_, nullptr,
                                    255, reinterpret_cast<uintptr_t>(&init_), nullptr, &lb_);
        });
        if (r != WGLR_OK) lb_ = NULL_HANDLE;
        // The kit installs every system image, and the element backgrounds
        // start from seven of them: the lists the tests read by their
        // colours start without element images (LbElemImg keeps them).
        if (r == WGLR_OK && !elem_images_) {
            HANDLE_T none[WGL_LB_ELEM_BK_IMG_NUM] = {};
            r = cmd(WGL_CNT_LB_SET_ELEM_BK_IMAGE, none);
        }
        return r;
    }
    // A 300 x 200 parent of the kit's parent type on the canvas, answering
    // with proc, and a list box of the style under it (lb_).
    HANDLE_T make_parent(WGL_WIDGET_PROC_T proc) {
        HANDLE_T h = NULL_HANDLE;
        on_app([&] {
            GL_RECT_T r{0, 0, 300, 200};
            ASSERT_EQ(x_wgl_create_widget(canvas_, kParent, WGL_DEFAULT_CONTENT_TYPE(kParent), WGL_BORDER_NULL, &r,
                                          proc, 255, 0, nullptr, &h),
                      WGLR_OK);
        });
        return h;
    }
    void make_lb_under(HANDLE_T parent, uint32_t style) {
        init_ = {style, 0, 1, cols_, 20, 2};
        on_app([&] {
            ASSERT_EQ(x_wgl_create_widget(parent, WGL_WIDGET_TYPE_LIST_BOX, WGL_CONTENT_TYPE_LIST_BOX, WGL_BORDER_NULL,
                                          &rect_, nullptr, 255, reinterpret_cast<uintptr_t>(&init_), nullptr, &lb_),
                      WGLR_OK);
        });
    }
    void make_lb(uint32_t style, uint16_t n, uint16_t max = 0) {
        ASSERT_EQ(create_lb(style, max), WGLR_OK);
        if ((style & WGL_STL_LB_FIXED_NUM) == 0) {
            ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(n)), WGLR_OK);
        }
        x_wgl_test_notifies_clear();
    }
    // The parent and the list box shown and painted: the canvas's surface.
    HANDLE_T shown_surface() {
        on_app([&] {
            ASSERT_EQ(x_wgl_show(parent_, 1), WGLR_OK);
            ASSERT_EQ(x_wgl_show(lb_, 1), WGLR_OK);
        });
        EXPECT_EQ(x_wgl_test_wm_sync(10000), 0);
        HANDLE_T surf = NULL_HANDLE;
        EXPECT_EQ(x_wgl_test_canvas_surface(canvas_, &surf, nullptr), 0);
        return surf;
    }
    // Six elements, element 1 highlighted under the special highlight
    // (also unfocused, over the list's insets), insets 3: its frame is
    // {2, 24, 198, 50} in the list box. The attributes, to change further.
    WGL_LB_HLT_ATTR_T make_special() {
        make_lb(0, 6);
        EXPECT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
        WGL_LB_HLT_ATTR_T ha{};
        ha.ui4_flags = WGL_LB_HLT_SPECIAL | WGL_LB_HLT_UNFOCUSED | 0x04u;
        ha.ui2_inset_left = ha.ui2_inset_top = ha.ui2_inset_right = ha.ui2_inset_bottom = 3;
        EXPECT_EQ(cmd(WGL_CNT_LB_SET_HLT_ATTR, &ha), WGLR_OK);
        return ha;
    }
    int32_t cmd(uint32_t c, void *p1 = nullptr, void *p2 = nullptr) {
        int32_t r = -99;
        on_app([&] { r = x_wgl_do_cmd(lb_, c, p1, p2); });
        return r;
    }
    int32_t key(uint32_t msg, uint32_t code) {
        int32_t r = -99;
        on_app([&] { r = wgl_lb_default_proc(lb_, msg, w(code), nullptr); });
        return r;
    }
    int32_t press(uint32_t code) {
        const int32_t r = key(WGL_MSG_KEY_DOWN, code);
        const int32_t r2 = key(WGL_MSG_KEY_UP, code);
        return r != WGLR_OK ? r : r2;
    }
    uint16_t get16(uint32_t c) {
        uint16_t v = 0xBEEF;
        EXPECT_EQ(cmd(c, &v), WGLR_OK);
        return v;
    }
    uint16_t hlt() { return get16(WGL_CMD_LB_GET_HLT); }
    uint16_t num() { return get16(WGL_CMD_LB_GET_ELEM_NUM); }
    std::vector<uint8_t> states() {
        std::vector<uint8_t> s(num());
        EXPECT_EQ(cmd(WGL_CMD_LB_GET_STATES, s.data(), w(static_cast<uint32_t>(s.size()))), WGLR_OK);
        return s;
    }
    std::vector<uint16_t> sel() {
        std::vector<uint16_t> s(num() + 1u, kNone);
        EXPECT_EQ(cmd(WGL_CMD_LB_GET_SEL, w(static_cast<uint32_t>(s.size())), s.data()), WGLR_OK);
        std::vector<uint16_t> out;
        for (uint16_t v : s) {
            if (v != kNone) out.push_back(v);
        }
        return out;
    }
    std::vector<Nf> nfys() {
        WGL_TEST_NOTIFY_T n[64];
        const uint32_t k = x_wgl_test_notifies_get(n, 64);
        std::vector<Nf> out;
        for (uint32_t i = 0; i < k && i < 64; ++i) {
            if (n[i].h_sender != lb_) continue;
            out.push_back({n[i].t_nfy.ui4_nc_code, n[i].t_nfy.ui4_key_kind, n[i].t_nfy.ui4_key_code});
        }
        x_wgl_test_notifies_clear();
        return out;
    }
    // The strings a repaint of the list box draws, on whichever surface.
    std::vector<WGL_TEST_DRAW_T> repaint_strings() {
        EXPECT_EQ(x_wgl_test_draws_start(), WGLR_OK);
        on_app([&] { ASSERT_EQ(x_wgl_repaint(lb_, nullptr, TRUE), WGLR_OK); });
        EXPECT_EQ(x_wgl_test_wm_sync(10000), 0);
        std::vector<WGL_TEST_DRAW_T> all(WGL_TEST_DRAW_MAX);
        all.resize(x_wgl_test_draws_get(all.data(), WGL_TEST_DRAW_MAX));
        x_wgl_test_draws_stop();
        return basic_kinds(all, {WGL_TEST_DRAW_STRING, WGL_TEST_DRAW_STRING_SEG});
    }
    HANDLE_T parent_ = NULL_HANDLE, lb_ = NULL_HANDLE;
    WGL_LB_COL_INIT_T cols_[3]{};
    WGL_LB_INIT_T init_{};
    GL_RECT_T rect_{10, 10, 210, 130};
    bool elem_images_ = false;  // keep the system element images at creation
};

}  // namespace tvmw::test::lb

#endif
