// test-labels: directfb threads
// test-program: lb  the list box family: viewport, widget, content
// The list box's element background images: one per element state, the
// system images at creation, refused records that keep the old set, and
// the images painted by state (under the highlight's own images and the
// special highlight), read by pixel and as a golden.
#include <cstring>
#include <string>

#include "tests/wgl/widgets/lb_fixture.h"

namespace {

using namespace tvmw::test::lb;

constexpr int kStates = WGL_LB_ELEM_BK_IMG_NUM;

// Seven solid templates, one colour per state; destroyed with the test.
class LbElemImg : public LbWidget {
protected:
    void SetUp() override {
        LbWidget::SetUp();
        elem_images_ = true;
        for (int i = 0; i < kStates; ++i) imgs_[i] = basic_solid_tpl(200, 30, kInk[i]);  // covers any frame
    }
    void TearDown() override {
        if (lb_ != NULL_HANDLE) on_app([&] { (void)x_wgl_destroy_widget(lb_); });
        lb_ = NULL_HANDLE;
        (void)x_wgl_test_wm_sync(10000);  // nothing paints with them after this
        for (HANDLE_T h : imgs_) {
            if (h != NULL_HANDLE) {
                EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
            }
        }
        LbWidget::TearDown();
    }
    std::vector<HANDLE_T> get_set() {
        std::vector<HANDLE_T> out(kStates, static_cast<HANDLE_T>(0x5A5A));
        EXPECT_EQ(cmd(WGL_CNT_LB_GET_ELEM_BK_IMAGE, out.data()), WGLR_OK);
        return out;
    }
    static std::vector<HANDLE_T> system_set() {
        std::vector<HANDLE_T> out;
        for (int i = 0; i < kStates; ++i) out.push_back(g_a_wgl_sys_tpl_img[59 + i]);
        return out;
    }
    // Element i's background, at the right end of its row where no text
    // reaches (the list box at 10, 10; list inset 5; pitch 22).
    uint32_t row(HANDLE_T surf, int i) { return x_wgl_test_pixel(surf, 10 + 193, 10 + 5 + 22 * i + 1); }
    void repaint() {
        on_app([&] { ASSERT_EQ(x_wgl_repaint(lb_, nullptr, TRUE), WGLR_OK); });
        ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
    }
    static constexpr uint32_t kInk[kStates] = {0xFF102030u, 0xFF404040u, 0xFF20A0E0u, 0xFF2060A0u,
                                               0xFFE0A020u, 0xFF30B050u, 0xFF506050u};
    HANDLE_T imgs_[kStates + 2]{};  // the states', then a test's own
};

// The set starts from system images 59..65; a record is taken whole or
// refused whole (an invalid handle in any entry, a missing destination);
// NULL brings the system images back.
TEST_F(LbElemImg, Commands) {
    make_lb(0, 3);
    ASSERT_EQ(system_set()[0], g_a_wgl_sys_tpl_img[59]);
    EXPECT_NE(system_set()[6], NULL_HANDLE) << "the kit installs every system image";
    EXPECT_EQ(get_set(), system_set());
    std::vector<HANDLE_T> mine(imgs_, imgs_ + kStates);
    mine[3] = NULL_HANDLE;  // a state without image shows its colour
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_IMAGE, mine.data()), WGLR_OK);
    EXPECT_EQ(get_set(), mine);
    for (int at : {0, 2, 6}) {
        SCOPED_TRACE(at);
        std::vector<HANDLE_T> bad(imgs_, imgs_ + kStates);
        bad[at] = static_cast<HANDLE_T>(0x7FFF0001u);
        EXPECT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_IMAGE, bad.data()), WGLR_INV_ARG);
        EXPECT_EQ(get_set(), mine);
    }
    EXPECT_EQ(cmd(WGL_CNT_LB_GET_ELEM_BK_IMAGE, nullptr), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_IMAGE, nullptr), WGLR_OK);
    EXPECT_EQ(get_set(), system_set());
    std::vector<HANDLE_T> none(kStates, NULL_HANDLE);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_IMAGE, none.data()), WGLR_OK);
    EXPECT_EQ(get_set(), none);
}

// Each element shows its state's image (selected, highlighted without the
// focus, disabled, disabled and selected, normal); a state without image
// shows its colour; a refused record leaves the painted images as they
// were; the highlight's images replace the highlighted element's.
TEST_F(LbElemImg, PaintedByState) {
    make_lb(WGL_STL_LB_MULTI_SEL, 6);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(0)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(2)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(3)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(3)), WGLR_OK);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    struct Row {
        int elem, entry;
    } rows[] = {{0, 5}, {1, 3}, {2, 1}, {3, 6}, {4, 0}};
    for (const Row &r : rows) {
        EXPECT_EQ(row(surf, r.elem), x_wgl_test_sys_image_color(59 + r.entry)) << "system image, element " << r.elem;
    }
    std::vector<HANDLE_T> mine(imgs_, imgs_ + kStates);
    mine[0] = NULL_HANDLE;
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_IMAGE, mine.data()), WGLR_OK);
    GL_COLOR_T clr[7];
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_ELEM_BK_COLOR, w(1), clr), WGLR_OK);
    const uint32_t normal = 0xFF000000u | uint32_t{clr[0].u1.r} << 16 | uint32_t{clr[0].u2.g} << 8 | clr[0].u3.b;
    repaint();
    auto check_mine = [&] {
        for (const Row &r : rows) {
            EXPECT_EQ(row(surf, r.elem), r.entry == 0 ? normal : kInk[r.entry]) << "element " << r.elem;
        }
    };
    check_mine();
    std::vector<HANDLE_T> bad(kStates, NULL_HANDLE);
    bad[4] = static_cast<HANDLE_T>(0x7FFF0001u);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_IMAGE, bad.data()), WGLR_INV_ARG);
    repaint();
    check_mine();
    // The highlight's own image for an unfocused highlight wins over the
    // element image; without one of its own the element image stays.
    const HANDLE_T hi = imgs_[kStates] = basic_solid_tpl(200, 30, 0xFFC0C0C0u);
    WGL_LB_HLT_ATTR_T ha{};
    ha.ui4_flags = WGL_LB_HLT_IMG;
    ha.ah_img[1] = hi;
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_HLT_ATTR, &ha), WGLR_OK);
    repaint();
    EXPECT_EQ(row(surf, 1), 0xFFC0C0C0u);
    EXPECT_EQ(row(surf, 0), kInk[5]);
}

// Under the special highlight the state's image is painted into the
// enlarged frame, over the list's insets.
TEST_F(LbElemImg, SpecialHighlightFrame) {
    (void)make_special();
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_IMAGE, imgs_), WGLR_OK);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    // Element 1 is {5, 27, 195, 47}; its frame {2, 24, 198, 50}.
    auto px = [&](int32_t x, int32_t y) { return x_wgl_test_pixel(surf, 10 + x, 10 + y); };
    EXPECT_EQ(px(2, 24), kInk[3]) << "the frame's corner, over the list inset";
    EXPECT_EQ(px(197, 49), kInk[3]) << "the opposite corner, over the next element";
    EXPECT_EQ(px(100, 51), kInk[0]) << "the next element below the frame";
}

// A golden: six elements in every state the images show, each state its
// own image (a nine-part frame for the highlighted one), texts over them.
TEST_F(LbElemImg, Golden) {
    cols_[0] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 150, 16};
    ASSERT_EQ(create_lb(WGL_STL_LB_MULTI_SEL, 0), WGLR_OK);
    const char16_t *names[] = {u"Normal", u"Selected", u"Highlighted", u"Disabled", u"Disabled, selected", u"Last"};
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_EQ(cmd(WGL_CMD_LB_APPEND_ELEM), WGLR_OK);
        ASSERT_EQ(
            cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(static_cast<uint16_t>(i), 0)), const_cast<UTF16_T *>(u(names[i]))),
            WGLR_OK);
    }
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(1)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(2), w(1)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(3)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(4)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(4)), WGLR_OK);
    // A nine-part frame: a light edge around a dark middle, stretched.
    static uint32_t px[9];
    for (uint32_t &p : px) p = 0xFFF0E080u;
    px[4] = 0xFF603010u;
    WGL_IMG_TPL_SRC_T src{};
    src.ui2_width = 3;
    src.ui2_height = 3;
    src.ui1_bits_per_pixel = 32;
    src.ui4_flags = 6;
    src.ui4_data_len = sizeof px;
    src.pui1_data = reinterpret_cast<const uint8_t *>(px);
    HANDLE_T &frame = imgs_[kStates + 1];
    ASSERT_EQ(wgl_img_tpl_create(WGL_IMG_TPL_TYPE_NINE, 0, &src, &frame), WGLR_OK);
    HANDLE_T set[kStates];
    std::memcpy(set, imgs_, sizeof set);
    set[3] = frame;
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_IMAGE, set), WGLR_OK);
    GL_COLOR_T ink[7];
    for (GL_COLOR_T &k : ink) k = x_wgl_test_color(0xFFF0F0F0u);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(2), ink), WGLR_OK);
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    EXPECT_EQ(row(surf, 2), 0xFF603010u) << "the frame's middle";
    EXPECT_EQ(x_wgl_test_pixel(surf, 10 + 194, 10 + 5 + 22 * 2 + 1), 0xFFF0E080u)
        << "its edge, the element's last column";
    if (directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7) {
        BasicSurface part(200, 120);
        ASSERT_EQ(x_gl_surface_blt(part.surf, surf, 0, 0, 10, 10, 200, 120, 255, 1), GLR_OK);
        const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/lb-elem-img.png";
        EXPECT_EQ(x_wgl_test_golden(part.surf, gold.c_str(), "lb-elem-img"), 0);
    }
}

}  // namespace
