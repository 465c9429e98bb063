// test-labels: directfb threads
// test-program: basic  the basic widget family: frame, icon, button, edit box
// Where the basic contents draw, read from the draw log: the graphics calls
// of one paint with their rectangles and positions, exact to the pixel
// whatever the glyphs look like. The icon's placement and list, the
// button's layout by alignment, mirror and order, the edit box's visible
// window with its cursor, masks and boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/wgl/widgets/basic_env.h"
#include "x_fe.h"
#include "x_wgl_font.h"

namespace {

using namespace tvmw::test;

std::vector<WGL_TEST_DRAW_T> templates(const std::vector<WGL_TEST_DRAW_T> &d) {
    return basic_kinds(d, {WGL_TEST_DRAW_TEMPLATE});
}
std::vector<WGL_TEST_DRAW_T> strings(const std::vector<WGL_TEST_DRAW_T> &d) {
    return basic_kinds(d, {WGL_TEST_DRAW_STRING, WGL_TEST_DRAW_STRING_SEG});
}

// The painted rectangles of every entry of a paint of a content.
std::vector<WGL_TEST_DRAW_T> paint_log(CntOn &c, uint16_t state) {
    c.s.clear();
    return basic_draws(c.s.surf, [&] { EXPECT_EQ(c.paint(state), WGLR_OK); });
}

WGL_IMG_INFO_T img3(HANDLE_T h) {
    WGL_IMG_INFO_T img{};
    img.e_type = WGL_COLOR_SET_STANDARD;
    img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = h;
    return img;
}

// A 40 x 20 icon in {0, 0, 100, 50} less {5, 5, 5, 5}: one template paint
// at the alignment's place.
TEST(BasicDraws, IconRectangles) {
    CntOn w(kIconCnt, WGL_STL_BK_NONE, 100, 50);
    const HANDLE_T tpl = basic_solid_tpl(40, 20, 0xFF30A0F0u);
    WGL_IMG_INFO_T img = img3(tpl);
    ASSERT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON, &img), WGLR_OK);
    WGL_INSET_T in{5, 5, 5, 5};
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_INSET, &in, nullptr), WGLR_OK);
    const struct {
        uint8_t a;
        GL_RECT_T r;
    } cases[] = {{0x22, {30, 15, 70, 35}}, {0x44, {55, 25, 95, 45}}, {0x11, {5, 5, 45, 25}},
                 {0x12, {5, 15, 45, 35}},  {0x41, {55, 5, 95, 25}},  {0x24, {30, 25, 70, 45}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int{c.a});
        ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_ALIGN, c.a, nullptr), WGLR_OK);
        const std::vector<WGL_TEST_DRAW_T> t = templates(paint_log(w, 0x01));
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].h_source, tpl);
        EXPECT_TRUE(rect_eq(t[0].t_rect, c.r)) << t[0].t_rect;
    }
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
}

// Three images 10 wide with gaps 0, 2, 2 in an area 100 wide, 0x21: at 33,
// 45 and 57, in list order.
TEST(BasicDraws, IconListOffsets) {
    CntOn w(kIconCnt, WGL_STL_BK_NONE | WGL_STL_ICON_LIST, 100, 20);
    const HANDLE_T t[3] = {basic_solid_tpl(10, 10, 0xFF0000F0u), basic_solid_tpl(10, 10, 0xFF00F000u),
                           basic_solid_tpl(10, 10, 0xFFF00000u)};
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_LIST_CAP, 3u, nullptr), WGLR_OK);
    WGL_ICON_LIST_ENTRY_T e[3] = {icon_entry(t[0], 0), icon_entry(t[1], 2), icon_entry(t[2], 2)};
    WGL_ICON_LIST_T list{3, e};
    ASSERT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON_LIST, &list), WGLR_OK);
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_ALIGN, 0x21u, nullptr), WGLR_OK);
    std::vector<WGL_TEST_DRAW_T> d = templates(paint_log(w, 0x01));
    ASSERT_EQ(d.size(), 3u);
    const int32_t xs[3] = {33, 45, 57};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d[i].h_source, t[i]) << i;
        EXPECT_TRUE(rect_eq(d[i].t_rect, {xs[i], 0, xs[i] + 10, 10})) << i << " " << d[i].t_rect;
    }
    // Bottom and right: the list's width 34 against 100.
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_ALIGN, 0x44u, nullptr), WGLR_OK);
    d = templates(paint_log(w, 0x01));
    ASSERT_EQ(d.size(), 3u);
    EXPECT_TRUE(rect_eq(d[0].t_rect, {66, 10, 76, 20})) << d[0].t_rect;
    EXPECT_TRUE(rect_eq(d[2].t_rect, {90, 10, 100, 20})) << d[2].t_rect;
    for (HANDLE_T h : t) EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

// The system font with the characters' widths the tests below rely on.
struct Metrics {
    HANDLE_T h_font = NULL_HANDLE;
    int32_t digit = 0, star = 0, under = 0, height = 0;
    Metrics() {
        WGL_FONT_INFO_T fi{};
        EXPECT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
        EXPECT_EQ(wgl_font_create(&fi, &h_font), WGLR_OK);
        int32_t h = 0;
        const UTF16_T d10[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
        EXPECT_EQ(x_fe_get_string_size(h_font, d10, 1, &digit, &h), 0);
        int32_t w10 = 0;
        EXPECT_EQ(x_fe_get_string_size(h_font, d10, 10, &w10, &h), 0);
        EXPECT_EQ(w10, 10 * digit) << "the digits are of one width";
        const UTF16_T st[] = {'*'};
        EXPECT_EQ(x_fe_get_string_size(h_font, st, 1, &star, &h), 0);
        EXPECT_EQ(x_fe_get_character_size(h_font, '_', &under, &h), 0);
        int16_t fh = 0;
        EXPECT_EQ(x_fe_get_height(h_font, &fh), 0);
        height = fh;
    }
    ~Metrics() { EXPECT_EQ(wgl_font_free(h_font), WGLR_OK); }
    Metrics(const Metrics &) = delete;
    Metrics &operator=(const Metrics &) = delete;
};

// Button 100 x 30 (no inset), image 20 x 10, gap 4, a text 40 wide (four
// characters at a fixed advance of 10): R = 36.
// Horizontally the table; vertically the image and the text each by the
// alignment's vertical part.
TEST(BasicDraws, ButtonLayoutTable) {
    Metrics m;
    // Four characters at a fixed advance of 10.
    constexpr uint16_t n = 4;
    const UTF16_T text[n + 1] = {'1', '2', '3', '4', 0};
    WGL_FONT_INFO_T fi{};
    ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
    fi.i2_fixed_advance = 10;
    const HANDLE_T tpl = basic_solid_tpl(20, 10, 0xFF00C0F0u);
    // Image first: image at x, text at x + 24; text first: text at x, image
    // at x + 44; x = 0, 18, 36 for left, centre, right, mirrored: 36, 18, 0.
    const struct {
        uint8_t h;
        bool b_mirror, b_text_first;
        int32_t ix, tx;
    } rows[] = {
        {0x10, false, false, 0, 24}, {0x20, false, false, 18, 42}, {0x40, false, false, 36, 60},
        {0x10, true, false, 36, 60}, {0x20, true, false, 18, 42},  {0x40, true, false, 0, 24},
        {0x10, false, true, 44, 0},  {0x20, false, true, 62, 18},  {0x40, false, true, 80, 36},
        {0x10, true, true, 80, 36},  {0x20, true, true, 62, 18},   {0x40, true, true, 44, 0},
    };
    const struct {
        uint8_t v;
        int32_t iy, ty;
    } verts[] = {{0x01, 0, 0}, {0x02, 10, (30 - m.height) >> 1}, {0x04, 20, 30 - m.height}};
    for (const auto &r : rows)
        for (const auto &v : verts) {
            const uint8_t align = static_cast<uint8_t>(r.h | v.v);
            SCOPED_TRACE(::testing::Message() << "align " << std::hex << int{align} << std::dec << " mirror "
                                              << r.b_mirror << " text first " << r.b_text_first);
            CntOn c(kBtnCnt, WGL_STL_BK_NONE, 100, 30);
            WGL_IMG_INFO_T img = img3(tpl);
            ASSERT_EQ(c.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_BTN_FG, &img), WGLR_OK);
            ASSERT_EQ(c.cmd(WGL_CMD_COMMON_SET_FONT, &fi, nullptr), WGLR_OK);
            ASSERT_EQ(c.cmdv(WGL_CNT_BTN_SET_IMG_TEXT_GAP, 4), WGLR_OK);
            ASSERT_EQ(c.cmdv(WGL_CNT_BTN_SET_ALIGN, align), WGLR_OK);
            ASSERT_EQ(c.cmdv(WGL_CNT_BTN_SET_TEXT_FIRST, r.b_text_first ? 1 : 0), WGLR_OK);
            if (r.b_mirror) {
                ASSERT_EQ(c.cmdv(WGL_CMD_COMMON_SET_TEXT_DIR, WGL_TEXT_DIR_RIGHT_TO_LEFT), WGLR_OK);
            }
            ASSERT_EQ(c.cmd(WGL_CNT_BTN_SET_TEXT, const_cast<UTF16_T *>(text), x_wgl_test_word(n)), WGLR_OK);
            const std::vector<WGL_TEST_DRAW_T> d = paint_log(c, 0x01);
            const std::vector<WGL_TEST_DRAW_T> t = templates(d), s = strings(d);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_TRUE(rect_eq(t[0].t_rect, {r.ix, v.iy, r.ix + 20, v.iy + 10})) << t[0].t_rect;
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(s[0].t_rect.i4_left, r.tx);
            EXPECT_EQ(s[0].t_rect.i4_top, v.ty);
            EXPECT_EQ(s[0].ui4_count, n);
            EXPECT_EQ(s[0].ui4_color, x_wgl_test_sys_color(0));
        }
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
}

// The edit box's window. A text of 16 digits (capacity 64, so that the
// cursor may stand behind it) in a field too narrow for all of them, the cursor on the third character or at the end,
// plain or masked, on the content rectangle or over a row of boxes; every alignment corner and the centre. The expected
// window: with the cursor at 2 the text from its start, as many characters as fit; at the end the last ones that fit
// beside the cursor character. Then the position of the text, of each mask, of the cursor, of each box and of the
// cursor box, and the cursor's cell inside the text area.
TEST(BasicDraws, EditBoxWindowTable) {
    Metrics m;
    ASSERT_GT(m.digit, 0);
    ASSERT_GT(m.star, 0);
    const UTF16_T text[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', 0};
    constexpr uint32_t kLen = 16, kCur = 2;
    constexpr int32_t kH = 40;
    // Boxes: six of 12 x 34 with gaps of 4, the font's advance fixed at 16.
    constexpr int32_t kBw = 12, kBh = 34, kGap = 4, kBoxes = 6, kAdv = kBw + kGap;
    const HANDLE_T box = basic_solid_tpl(kBw, kBh, 0xFF303030u), cbox = basic_solid_tpl(kBw, kBh, 0xFF606060u);
    ASSERT_LE(m.height, kBh);
    const uint32_t ink = x_wgl_test_sys_color(2);
    const uint32_t cur_ink = (ink & 0xFF000000u) | (~ink & 0x00FFFFFFu);
    for (uint32_t k = 0; k < 3 * 2 * 2 * 2; ++k) {
        static const uint8_t kAligns[3] = {0x11, 0x22, 0x44};
        const uint8_t al = kAligns[k % 3];
        const bool b_end = (k / 3) % 2 != 0, b_mask = (k / 6) % 2 != 0, b_boxes = k / 12 != 0;
        SCOPED_TRACE(::testing::Message() << "align " << std::hex << int{al} << std::dec << " at end " << b_end
                                          << " masked " << b_mask << " boxes " << b_boxes);
        const int32_t cw = b_boxes ? 200 : 120;  // the content's width
        CntOn c(
            kEbCnt,
            WGL_STL_BK_NONE | WGL_STL_EB_MAX_64 | (b_mask ? WGL_STL_EB_MASKED : 0u) | (b_boxes ? WGL_STL_EB_BOXES : 0u),
            static_cast<uint32_t>(cw), kH);
        // The area the text lies in and the widths of a character, of a
        // mask and of the cursor character.
        GL_RECT_T A{0, 0, cw, kH};
        int32_t cell = b_mask ? m.star : m.digit, under = m.under;
        int32_t row_x = 0, row_y = 0;
        if (b_boxes) {
            WGL_FONT_INFO_T fi{};
            ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
            fi.i2_fixed_advance = kAdv;
            ASSERT_EQ(c.cmd(WGL_CMD_COMMON_SET_FONT, &fi, nullptr), WGLR_OK);
            WGL_EB_BOX_INFO_T bi{box, cbox, kGap, kBoxes};
            ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_BOX_IMG, &bi, nullptr), WGLR_OK);
            const int32_t w = kBoxes * kBw + (kBoxes - 1) * kGap;
            row_x = (al & 0xF0) == 0x10 ? kGap >> 1 : (al & 0xF0) == 0x20 ? (cw - w) >> 1 : cw - w - (kGap >> 1);
            row_y = (al & 0x0F) == 0x01 ? 0 : (al & 0x0F) == 0x02 ? (kH - kBh) >> 1 : kH - kBh;
            A = GL_RECT_T{row_x - (kGap >> 1), row_y, row_x + w + (kGap >> 1), row_y + kBh};
            cell = under = kAdv;
        }
        ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_TEXT, const_cast<UTF16_T *>(text), x_wgl_test_word(kLen)), WGLR_OK);
        ASSERT_EQ(c.cmdv(WGL_CNT_EB_SET_ALIGN, al), WGLR_OK);
        ASSERT_EQ(c.cmdv(WGL_CNT_EB_SET_CURSOR_ON, 1), WGLR_OK);
        ASSERT_EQ(c.cmdv(WGL_CNT_EB_SET_CURSOR, b_end ? kLen : kCur, 1), WGLR_OK);
        const std::vector<WGL_TEST_DRAW_T> d = paint_log(c, 0x0D);
        // The window.
        const int32_t aw = A.i4_right - A.i4_left, W = b_end ? aw - under : aw;
        const uint32_t count = static_cast<uint32_t>(W / cell);
        ASSERT_GE(count, 3u);
        ASSERT_LT(count, kLen - kCur) << "part of the text, and from its end without the cursor at 2";
        const uint32_t first = b_end ? kLen - count : 0;
        const int32_t B = static_cast<int32_t>(count) * cell;
        const uint8_t h = al & 0xF0, v = al & 0x0F;
        const int32_t x = A.i4_left + (b_boxes ? 0 : h == 0x10 ? 0 : h == 0x20 ? (W - B) >> 1 : W - B);
        const int32_t y = A.i4_top + (b_boxes     ? (kBh - m.height) >> 1
                                      : v == 0x01 ? 0
                                      : v == 0x02 ? (kH - m.height) >> 1
                                                  : kH - m.height);
        // Text and masks, then the cursor.
        const std::vector<WGL_TEST_DRAW_T> s = strings(d);
        ASSERT_EQ(s.size(), (b_mask ? count : 1u) + 1u);
        for (size_t i = 0; i + 1 < s.size(); ++i) {
            EXPECT_EQ(s[i].t_rect.i4_left, x + static_cast<int32_t>(i) * cell) << i;
            EXPECT_EQ(s[i].t_rect.i4_top, y) << i;
            EXPECT_EQ(s[i].ui4_count, b_mask ? 1u : count) << i;
            EXPECT_EQ(s[i].ui4_color, ink) << i;
        }
        const WGL_TEST_DRAW_T &cur = s.back();
        EXPECT_EQ(cur.ui4_color, cur_ink) << "the derived cursor colour, exact";
        EXPECT_EQ(cur.t_rect.i4_top, y);
        int32_t cell_x = 0, cell_w = 0;
        if (b_end) {
            cell_x = x + B;
            cell_w = under;
            EXPECT_EQ(cur.t_rect.i4_left, cell_x) << "the cursor character behind the last visible one";
            EXPECT_EQ(cur.ui4_count, 1u);
        } else if (b_mask) {
            cell_x = x + static_cast<int32_t>(kCur - first) * cell;
            cell_w = cell;
            EXPECT_EQ(cur.t_rect.i4_left, cell_x) << "the mask under the cursor";
            EXPECT_EQ(cur.ui4_count, 1u);
        } else {
            // The character under the cursor, drawn at its own place in the
            // visible run.
            cell_x = x + static_cast<int32_t>(kCur - first) * cell;
            cell_w = cell;
            EXPECT_EQ(cur.ui2_kind, WGL_TEST_DRAW_STRING_SEG);
            EXPECT_EQ(cur.t_rect.i4_left, x);
            EXPECT_EQ(cur.ui4_count, count);
        }
        EXPECT_GE(cell_x, A.i4_left) << "the cursor's cell inside the text area";
        EXPECT_LE(cell_x + cell_w, A.i4_right) << "the cursor's cell inside the text area";
        EXPECT_GE(y, A.i4_top);
        EXPECT_LE(y + m.height, A.i4_bottom);
        // The boxes, left to right, then the cursor's box over its cell.
        const std::vector<WGL_TEST_DRAW_T> t = templates(d);
        if (!b_boxes) {
            EXPECT_TRUE(t.empty());
            continue;
        }
        ASSERT_EQ(t.size(), static_cast<size_t>(kBoxes) + 1u);
        for (int32_t i = 0; i < kBoxes; ++i) {
            EXPECT_EQ(t[i].h_source, box) << i;
            const int32_t bx = row_x + i * kAdv;
            EXPECT_TRUE(rect_eq(t[i].t_rect, {bx, row_y, bx + kBw, row_y + kBh})) << i << " " << t[i].t_rect;
        }
        EXPECT_EQ(t.back().h_source, cbox);
        const int32_t bx = row_x + static_cast<int32_t>((b_end ? kLen : kCur) - first) * kAdv;
        EXPECT_TRUE(rect_eq(t.back().t_rect, {bx, row_y, bx + kBw, row_y + kBh})) << t.back().t_rect;
    }
    EXPECT_EQ(x_wgl_img_tpl_destroy(box), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(cbox), WGLR_OK);
}

}  // namespace

namespace {

using namespace tvmw::test;

// A masked field of maximum 4 with fill "-" and text "12": the two fill
// cells behind the two masks, then the masks, all in the text colour.
TEST(BasicDraws, MaskedFieldDrawsTwoMasksAndTwoFills) {
    Metrics m;
    int32_t fill = 0, h = 0;
    ASSERT_EQ(x_fe_get_character_size(m.h_font, '-', &fill, &h), 0);
    CntOn c(kEbCnt, WGL_STL_EB_MASKED | WGL_STL_BK_NONE, 200, 40);
    const UTF16_T t[] = {'1', '2', 0};
    ASSERT_EQ(c.cmdv(WGL_CNT_EB_SET_MAX_LEN, 4), WGLR_OK);
    ASSERT_EQ(c.cmdv(WGL_CNT_EB_SET_FILL_CHAR, '-'), WGLR_OK);
    ASSERT_EQ(c.cmd(WGL_CNT_EB_SET_TEXT, const_cast<UTF16_T *>(t), x_wgl_test_word(2)), WGLR_OK);
    const std::vector<WGL_TEST_DRAW_T> s = strings(paint_log(c, 0x01));
    ASSERT_EQ(s.size(), 4u);
    const int32_t xs[4] = {2 * m.star, 2 * m.star + fill, 0, m.star};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].t_rect.i4_left, xs[i]) << i;
        EXPECT_EQ(s[i].t_rect.i4_top, 0) << i;
        EXPECT_EQ(s[i].ui4_count, 1u) << i;
        EXPECT_EQ(s[i].ui4_color, x_wgl_test_sys_color(0)) << i;
    }
}

}  // namespace
