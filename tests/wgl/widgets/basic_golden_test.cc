// test-labels: directfb threads
// test-program: basic  the basic widget family: frame, icon, button, edit box
// Each basic type's contents in their states on one ARGB8888 picture,
// compared with its golden (made with Debian 12's DirectFB 1.7.7 and its
// FreeType); TVMW_GOLDEN_UPDATE=1 writes a missing golden.
#include <gtest/gtest.h>

#include <directfb.h>

#include <string>

#include "tests/wgl/widgets/basic_env.h"

namespace {

using namespace tvmw::test;

constexpr int32_t kGw = 110, kGh = 36, kGgap = 6;

struct GoldCnt {
    int32_t (*create)(void **, void *);
    int32_t (*destroy)(void *);
    int32_t (*cmd)(void *, uint32_t, void *, void *);
    int32_t (*paint)(void *, HANDLE_T, uint32_t, const GL_RECT_T *, uint16_t);
};
const GoldCnt kGoldFrame = {wgl_frame_cnt_inst_create, wgl_frame_cnt_inst_destroy, wgl_frame_cnt_command_proc,
                            wgl_frame_cnt_paint};
const GoldCnt kGoldIcon = {wgl_icon_cnt_inst_create, wgl_icon_cnt_inst_destroy, wgl_icon_cnt_command_proc,
                           wgl_icon_cnt_paint};
const GoldCnt kGoldBtn = {wgl_btn_cnt_inst_create, wgl_btn_cnt_inst_destroy, wgl_btn_cnt_command_proc,
                          wgl_btn_cnt_paint};
const GoldCnt kGoldEb = {wgl_eb_cnt_inst_create, wgl_eb_cnt_inst_destroy, wgl_eb_cnt_command_proc, wgl_eb_cnt_paint};

// A cell of the picture: the content made at its place, dressed, painted.
template <typename Dress>
void gold_cell(BasicSurface &s, const GoldCnt &t, int32_t col, int32_t row, uint32_t style, uint16_t state,
               Dress dress) {
    const int32_t x = kGgap + col * (kGw + kGgap), y = kGgap + row * (kGh + kGgap);
    WGL_CONTENT_CREATE_INFO_T ci{{x, y, x + kGw, y + kGh}, &s.cvs, style};
    void *pv = nullptr;
    ASSERT_EQ(t.create(&pv, &ci), WGLR_OK);
    dress(pv, t);
    EXPECT_EQ(t.paint(pv, s.gc, 0, nullptr, state), WGLR_OK) << col << "," << row;
    EXPECT_EQ(t.destroy(pv), WGLR_OK);
}

void *gw(uint32_t v) { return x_wgl_test_word(v); }

TEST(BasicGolden, EveryTypeInItsStates) {
    if (!(directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7))
        GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    BasicSurface s(4 * (kGw + kGgap) + kGgap, 6 * (kGh + kGgap) + kGgap);
    s.clear(0xFF101010u);
    const HANDLE_T red = basic_solid_tpl(20, 14, 0xFFE04040u), blue = basic_solid_tpl(14, 14, 0xFF4060E0u);
    const auto none = [](void *, const GoldCnt &) {};
    // Frames: colours in three states, system images in three states.
    const uint16_t st3[3] = {0x01, 0x00, 0x0D};
    for (int32_t i = 0; i < 3; ++i) {
        gold_cell(s, kGoldFrame, i, 0, WGL_STL_BK_COLOR, st3[i], none);
        gold_cell(s, kGoldFrame, i, 1, WGL_STL_BK_SYS_IMG, st3[i], none);
    }
    // Icons: three alignments and a list.
    const uint8_t al[3] = {0x11, 0x22, 0x44};
    for (int32_t i = 0; i < 3; ++i) {
        gold_cell(s, kGoldIcon, i, 2, WGL_STL_BK_COLOR, 0x01, [&](void *pv, const GoldCnt &t) {
            WGL_IMG_INFO_T img{};
            img.e_type = 1;
            img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = red;
            EXPECT_EQ(t.cmd(pv, WGL_CMD_COMMON_SET_IMAGE, gw(WGL_IMG_ICON), &img), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_ICON_SET_ALIGN, gw(al[i]), nullptr), WGLR_OK);
        });
    }
    gold_cell(s, kGoldIcon, 3, 2, WGL_STL_BK_COLOR | WGL_STL_ICON_LIST, 0x01, [&](void *pv, const GoldCnt &t) {
        WGL_ICON_LIST_ENTRY_T e[3]{};
        for (int k = 0; k < 3; ++k) {
            e[k].t_img_info.e_type = 1;
            e[k].t_img_info.ah_img[0] = k == 1 ? blue : red;
            e[k].i4_gap = k == 0 ? 0 : 4;
        }
        WGL_ICON_LIST_T l{3, e};
        EXPECT_EQ(t.cmd(pv, WGL_CNT_ICON_SET_LIST_CAP, gw(3), nullptr), WGLR_OK);
        EXPECT_EQ(t.cmd(pv, WGL_CMD_COMMON_SET_IMAGE, gw(WGL_IMG_ICON_LIST), &l), WGLR_OK);
        EXPECT_EQ(t.cmd(pv, WGL_CNT_ICON_SET_ALIGN, gw(0x22), nullptr), WGLR_OK);
    });
    // Buttons: plain, pushed, with an image, with an Arabic label.
    const UTF16_T ok[] = {'O', 'K', 0};
    const UTF16_T ar[] = {0x0644, 0x0627, 0x0645, 0};
    const auto label = [&](const UTF16_T *w, uint32_t n, bool b_img) {
        return [=](void *pv, const GoldCnt &t) {
            EXPECT_EQ(t.cmd(pv, WGL_CNT_BTN_SET_TEXT, const_cast<UTF16_T *>(w), gw(n)), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_BTN_SET_ALIGN, gw(0x22), nullptr), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_BTN_SET_IMG_TEXT_GAP, gw(4), nullptr), WGLR_OK);
            if (b_img) {
                WGL_IMG_INFO_T img{};
                img.e_type = 2;
                for (HANDLE_T &h : img.ah_img) h = blue;
                EXPECT_EQ(t.cmd(pv, WGL_CMD_COMMON_SET_IMAGE, gw(WGL_IMG_BTN_FG), &img), WGLR_OK);
            }
        };
    };
    gold_cell(s, kGoldBtn, 0, 3, WGL_STL_BK_COLOR, 0x01, label(ok, 2, false));
    gold_cell(s, kGoldBtn, 1, 3, WGL_STL_BK_COLOR, 0x1D, label(ok, 2, false));
    gold_cell(s, kGoldBtn, 2, 3, WGL_STL_BK_COLOR, 0x0D, label(ok, 2, true));
    gold_cell(s, kGoldBtn, 3, 3, WGL_STL_BK_COLOR, 0x01, label(ar, 3, false));
    // Edit boxes: plain with a cursor, masked with fill cells, disabled.
    const UTF16_T num[] = {'1', '2', '3', '4', 0};
    const auto eb = [&](bool b_mask) {
        return [=](void *pv, const GoldCnt &t) {
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_TEXT, const_cast<UTF16_T *>(num), gw(b_mask ? 2 : 4)), WGLR_OK);
            if (b_mask) {
                EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_MAX_LEN, gw(6), nullptr), WGLR_OK);
                EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_FILL_CHAR, gw('-'), nullptr), WGLR_OK);
            }
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_CURSOR_ON, gw(1), nullptr), WGLR_OK);
            EXPECT_EQ(t.cmd(pv, WGL_CNT_EB_SET_CURSOR, gw(1), gw(1)), WGLR_OK);
        };
    };
    gold_cell(s, kGoldEb, 0, 4, WGL_STL_BK_COLOR, 0x0D, eb(false));
    gold_cell(s, kGoldEb, 1, 4, WGL_STL_BK_COLOR | WGL_STL_EB_MASKED, 0x0D, eb(true));
    gold_cell(s, kGoldEb, 2, 4, WGL_STL_BK_COLOR, 0x00, eb(false));
    gold_cell(s, kGoldEb, 3, 4, WGL_STL_BK_COLOR, 0x01, eb(false));
    const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/wgl-basic-states.png";
    EXPECT_EQ(x_wgl_test_golden(s.surf, gold.c_str(), "wgl-basic-states"), 0);
    EXPECT_EQ(x_wgl_img_tpl_destroy(red), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(blue), WGLR_OK);
}

}  // namespace
