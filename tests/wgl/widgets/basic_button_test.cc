// test-labels: directfb threads
// test-program: basic  the basic widget family: frame, icon, button, edit box
// The button: defaults and the six-entry selection by state, text limits
// and Arabic shaping, layout by alignment, mirror and text order, keys with
// their notifications and repaints, focus loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "tests/wgl/widgets/basic_env.h"
#include "x_fe.h"
#include "x_iom.h"
#include "x_wgl_bidi.h"

namespace {

using namespace tvmw::test;

// A button content on a w x h surface, its rectangle the whole surface.
class BtnOn {
public:
    // The create info carries a pointer to the surface's canvas. The surface is a member, so it
    // exists before this body runs and is destroyed only after the destructor has destroyed the
    // content.
    explicit BtnOn(uint32_t style, uint32_t w = 100, uint32_t h = 30) : s(w, h) {
        WGL_CONTENT_CREATE_INFO_T ci{{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, &s.cvs, style};
        EXPECT_EQ(wgl_btn_cnt_inst_create(&pv, &ci), WGLR_OK);
    }
    ~BtnOn() { EXPECT_EQ(wgl_btn_cnt_inst_destroy(pv), WGLR_OK); }
    int32_t cmd(uint32_t c, void *p1, void *p2 = nullptr) { return wgl_btn_cnt_command_proc(pv, c, p1, p2); }
    // For commands whose first parameter is a number and not a pointer: the value is packed into
    // the pointer argument, and p2 carries the data, if there is any.
    int32_t cmdv(uint32_t c, uint32_t v, void *p2 = nullptr) { return cmd(c, x_wgl_test_word(v), p2); }
    // The surface is cleared first, so pixels and ink boxes read afterwards come from this paint
    // alone and not from an earlier state.
    void paint(uint16_t state) {
        s.clear();
        EXPECT_EQ(wgl_btn_cnt_paint(pv, s.gc, 0, nullptr, state), WGLR_OK);
    }
    // The width of n characters in the content's font.
    int32_t width_of(const UTF16_T *w2s, int32_t n) {
        // Measures with a font made here from the content's own font info, so the expected layout
        // does not rest on the content's measuring. The font is freed before returning.
        WGL_FONT_INFO_T fi{};
        EXPECT_EQ(cmd(WGL_CMD_COMMON_GET_FONT, &fi), WGLR_OK);
        HANDLE_T hf = NULL_HANDLE;
        EXPECT_EQ(wgl_font_create(&fi, &hf), WGLR_OK);
        int32_t tw = 0, th = 0;
        EXPECT_EQ(x_fe_get_string_size(hf, w2s, n, &tw, &th), 0);
        EXPECT_EQ(wgl_font_free(hf), WGLR_OK);
        return tw;
    }
    BasicSurface s;
    void *pv = nullptr;
};

// Gives each of the six entries its own colour, 0x10 apart in the lowest byte, so one pixel tells
// which entry was painted: base 0xFF102030 gives 0xFF102030 for entry 0 and 0xFF102080 for entry
// 5. The low byte of the base must not pass 0xAF, or the last step carries into the next byte.
WGL_COLOR_INFO_T six(uint32_t base) {
    WGL_COLOR_INFO_T c{};
    c.ui4_kind = WGL_COLOR_SET_EXTEND;
    for (uint32_t i = 0; i < 6; ++i) c.at_color[i] = x_wgl_test_color(base + i * 0x10u);
    return c;
}

// The Part's entries by state: pushed 0x10 as the widget adds it.
TEST(BasicButton, DefaultsBySixStates) {
    // Each state word is paired with the entry it must select. The bits are 0x01 enabled, 0x04
    // highlighted, 0x08 focused and 0x10 pushed, so 0x0D is enabled, highlighted and focused
    // without being pushed, and takes entry 2.
    const struct {
        uint16_t s;
        uint32_t entry;
    } states[] = {{0x01, 0}, {0x00, 1}, {0x0D, 2}, {0x09, 3}, {0x1D, 4}, {0x11, 5}};
    // Expected system colour and image numbers, indexed by entry. Entries 2 and 3 have equal
    // numbers, so by default a focused button looks the same with and without the highlight; the
    // next test tells the two apart with its own colours.
    const uint32_t bk[6] = {11, 12, 13, 13, 14, 15}, img[6] = {6, 7, 8, 8, 9, 10}, text[6] = {0, 1, 2, 2, 3, 4};
    for (const auto &st : states) {
        SCOPED_TRACE(st.s);
        BtnOn c(WGL_STL_BK_COLOR);
        const UTF16_T w[] = {'M', 'M', 'M', 0};
        ASSERT_EQ(c.cmdv(WGL_CNT_BTN_SET_TEXT, 0, nullptr), WGLR_OK);
        ASSERT_EQ(c.cmd(WGL_CNT_BTN_SET_TEXT, const_cast<UTF16_T *>(w), x_wgl_test_word(3)), WGLR_OK);
        c.paint(st.s);
        // The last pixel of the 100 by 30 rectangle: a background fill that stops short of the
        // right or bottom edge fails here.
        EXPECT_EQ(c.s.px(99, 29), x_wgl_test_sys_color(bk[st.entry]));
        EXPECT_NE(c.s.box_of(x_wgl_test_sys_color(text[st.entry])).i4_right, 0)
            << "no text in system colour " << text[st.entry];
        // A second content without text, so the pixel in the middle can only come from the
        // background image.
        BtnOn i(WGL_STL_BK_SYS_IMG);
        i.paint(st.s);
        EXPECT_EQ(i.s.px(50, 15), x_wgl_test_sys_image_color(img[st.entry]));
    }
}

// The 16 combinations of enabled, highlighted, focused and pushed.
TEST(BasicButton, SelectionOverSixteenStates) {
    BtnOn c(WGL_STL_BK_COLOR);
    WGL_COLOR_INFO_T bk = six(0xFF102030u);
    ASSERT_EQ(c.cmdv(WGL_CMD_COMMON_SET_COLOR, WGL_CLR_BK, &bk), WGLR_OK);
    for (uint16_t k = 0; k < 16; ++k) {
        // Spreads the four bits of k over the state bits, which are not adjacent: k = 5 gives 0x01
        // | 0x08 = 0x09, and k = 9 gives 0x01 | 0x10 = 0x11.
        const uint16_t s =
            static_cast<uint16_t>((k & 1 ? 0x01 : 0) | (k & 2 ? 0x04 : 0) | (k & 4 ? 0x08 : 0) | (k & 8 ? 0x10 : 0));
        uint32_t e;
        // Not pushed and not focused, only the enabled bit decides; not pushed but focused, only
        // the highlight does, so 0x08 and 0x09 both give entry 3.
        if ((s & 0x10) == 0) {
            e = (s & 0x08) == 0 ? ((s & 0x01) != 0 ? 0 : 1) : ((s & 0x04) != 0 ? 2 : 3);
        } else {
            // Once pushed, focus alone decides: 0x18 gives entry 4 and 0x10 gives entry 5,
            // whatever the enabled and highlighted bits say.
            e = (s & 0x08) != 0 ? 4 : 5;
        }
        c.paint(s);
        EXPECT_EQ(c.s.px(5, 5), 0xFF102030u + e * 0x10u) << "state " << s;
    }
    WGL_COLOR_INFO_T got{};
    EXPECT_EQ(c.cmdv(WGL_CMD_COMMON_GET_COLOR, WGL_CLR_BK, &got), WGLR_OK);
    EXPECT_EQ(got.ui4_kind, WGL_COLOR_SET_EXTEND);
    EXPECT_EQ(c.cmdv(WGL_CMD_COMMON_SET_COLOR, 3, &bk), WGLR_INV_TARGET);
    // The same six colours are passed, but the standard kind does not use all of them: state 0x09
    // selects entry 3, which then paints nothing, and the cleared pixel stays 0.
    WGL_COLOR_INFO_T k1 = six(0xFF405060u);
    k1.ui4_kind = WGL_COLOR_SET_STANDARD;
    EXPECT_EQ(c.cmdv(WGL_CMD_COMMON_SET_COLOR, WGL_CLR_BK, &k1), WGLR_OK);
    c.paint(0x09);
    EXPECT_EQ(c.s.px(5, 5), 0u) << "kind 1 leaves the highlighted-unfocused entry transparent";
}

// 200 characters: 0-127 with direction 1, 72-199 with direction 2.
TEST(BasicButton, LongTextKeepsTheEndOfItsDirection) {
    std::vector<UTF16_T> t(201, 0);
    // Each character encodes its own index, so the first and last character read back show which
    // part of the text was kept.
    for (uint32_t i = 0; i < 200; ++i) t[i] = static_cast<UTF16_T>(0x100 + i);
    for (uint32_t dir : {1u, 2u}) {
        BtnOn c(0);
        ASSERT_EQ(c.cmdv(WGL_CMD_COMMON_SET_TEXT_DIR, dir), WGLR_OK);
        // The length given is far beyond the 200 characters, so the terminating zero in the last
        // element is what ends the text.
        ASSERT_EQ(c.cmd(WGL_CNT_BTN_SET_TEXT, t.data(), x_wgl_test_word(0xFFFF)), WGLR_OK);
        std::vector<UTF16_T> out(200, 0);
        // 128 characters are kept, so room for 127 is one too few and the command refuses instead
        // of cutting the text.
        EXPECT_EQ(c.cmd(WGL_CNT_BTN_GET_TEXT, out.data(), x_wgl_test_word(127)), WGLR_BUF_TOO_SMALL);
        ASSERT_EQ(c.cmd(WGL_CNT_BTN_GET_TEXT, out.data(), x_wgl_test_word(200)), WGLR_OK);
        // Direction 2 keeps the tail: 200 - 128 = 72 characters are dropped from the front, so the
        // text kept runs from 0x148 to 0x1C7.
        const UTF16_T first = static_cast<UTF16_T>(dir == 1 ? 0x100 : 0x100 + 72);
        EXPECT_EQ(out[0], first);
        EXPECT_EQ(out[127], static_cast<UTF16_T>(first + 127));
        EXPECT_EQ(out[128], 0) << "128 kept";
        uint32_t d = 0;
        EXPECT_EQ(c.cmd(WGL_CMD_COMMON_GET_TEXT_DIR, &d), WGLR_OK);
        EXPECT_EQ(d, dir);
    }
}

// Arabic is kept as reorder_arabic gives it; a lam-alef ligature makes it
// shorter, and the shorter text is what is kept and drawn.
TEST(BasicButton, ArabicAsReorderGivesItLamAlefIncluded) {
    const UTF16_T ar[] = {0x0644, 0x0627, 0x0645, 0x0020, 0x0628, 0x064A, 0x062A, 0};
    UTF16_T want[16] = {};
    uint16_t n = 0;
    ASSERT_EQ(reorder_arabic(ar, 16, nullptr, want, &n), 0);
    ASSERT_LT(n, 7u) << "the ligature shortens the text";
    BtnOn c(WGL_STL_BK_NONE, 200, 40);
    ASSERT_EQ(c.cmd(WGL_CNT_BTN_SET_TEXT, const_cast<UTF16_T *>(ar), x_wgl_test_word(7)), WGLR_OK);
    // The filler shows how far the command writes: with room for exactly n characters it must
    // succeed and leave out[n] untouched, so no terminator is added behind the text.
    std::vector<UTF16_T> out(8, 0xEEEE);
    ASSERT_EQ(c.cmd(WGL_CNT_BTN_GET_TEXT, out.data(), x_wgl_test_word(n)), WGLR_OK) << "the shaped length";
    for (uint16_t i = 0; i < n; ++i) EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_EQ(out[n], 0xEEEE);
    c.paint(0x01);
    EXPECT_NE(c.s.box_of(x_wgl_test_sys_color(0)).i4_right, 0);
}

// Image 20 wide, gap 4, a text of width tw, content width 100: the image
// starts at R >> 1, R = 100 - 4 - tw - 20, the text right after; then every
// alignment with and without mirror and text first.
TEST(BasicButton, LayoutByAlignmentMirrorAndOrder) {
    const uint32_t ink = 0xFF00C0F0u;
    const HANDLE_T tpl = basic_solid_tpl(20, 10, ink);
    const UTF16_T w[] = {'O', 'K', 0};
    // Counts through all twelve combinations: k % 3 picks the alignment, (k / 3) % 2 the mirror
    // and k / 6 the order. For example k = 10 is 0x11, mirrored, text first.
    for (uint32_t k = 0; k < 3 * 2 * 2; ++k) {
        static const uint8_t kAligns[3] = {0x22, 0x11, 0x44};
        const uint8_t align = kAligns[k % 3];
        const bool b_mirror = (k / 3) % 2 != 0, b_text_first = k / 6 != 0;
        SCOPED_TRACE(::testing::Message()
                     << "align " << std::hex << int{align} << " mirror " << b_mirror << " text first " << b_text_first);
        BtnOn c(WGL_STL_BK_NONE, 100, 30);
        WGL_IMG_INFO_T img{};
        img.e_type = WGL_COLOR_SET_EXTEND;
        // All image slots get the same template, so the state painted has no influence on which
        // image is laid out.
        for (HANDLE_T &h : img.ah_img) h = tpl;
        ASSERT_EQ(c.cmdv(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_BTN_FG, &img), WGLR_OK);
        ASSERT_EQ(c.cmdv(WGL_CNT_BTN_SET_IMG_TEXT_GAP, 4), WGLR_OK);
        ASSERT_EQ(c.cmdv(WGL_CNT_BTN_SET_ALIGN, align), WGLR_OK);
        ASSERT_EQ(c.cmdv(WGL_CNT_BTN_SET_TEXT_FIRST, b_text_first ? 1 : 0), WGLR_OK);
        // The refused value must also leave the order as it was, since the positions checked below
        // still follow b_text_first.
        EXPECT_EQ(c.cmdv(WGL_CNT_BTN_SET_TEXT_FIRST, 2), WGLR_INV_ARG);
        if (b_mirror) {
            ASSERT_EQ(c.cmdv(WGL_CMD_COMMON_SET_TEXT_DIR, 2), WGLR_OK);
        }
        ASSERT_EQ(c.cmd(WGL_CNT_BTN_SET_TEXT, const_cast<UTF16_T *>(w), x_wgl_test_word(2)), WGLR_OK);
        const int32_t tw = c.width_of(w, 2);
        c.paint(0x01);
        const int32_t R = 100 - 4 - tw - 20;
        uint8_t h = align & 0xF0;
        // Only the high four bits matter for the horizontal position: 0x10 is left, 0x20 centre
        // and 0x40 right. Mirroring swaps left and right and leaves the centre alone.
        if (b_mirror && h != 0x20) h = h == 0x10 ? 0x40 : 0x10;
        const int32_t x1 = h == 0x10 ? 0 : h == 0x20 ? R >> 1 : R;
        // The second item starts after the first one's width plus the gap. With tw 40, R is 36, so
        // right-aligned with text first puts the text at 36 and the image at 36 + 40 + 4 = 80,
        // ending exactly at 100.
        const int32_t ix = b_text_first ? x1 + tw + 4 : x1, tx = b_text_first ? x1 : x1 + 24;
        const GL_RECT_T ib = c.s.box_of(ink);
        EXPECT_EQ(ib.i4_left, ix);
        EXPECT_EQ(ib.i4_right, ix + 20);
        const GL_RECT_T tb = c.s.box_of(x_wgl_test_sys_color(0));
        // Glyph ink can begin after the text's origin and end before its full advance, so the text
        // box is only required to lie within the measured span, whereas the solid image must match
        // exactly.
        EXPECT_GE(tb.i4_left, tx) << tb;
        EXPECT_LE(tb.i4_right, tx + tw) << tb;
        if (align == 0x22 && !b_mirror && !b_text_first) {
            EXPECT_EQ(ix, (76 - tw) >> 1) << "the Part's 0x22 case: image at 18 and text at 42 for tw 40";
        }
    }
    // The template is destroyed after the loop, when each content that was given it has already
    // gone out of scope.
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
}

// Gaps at the ends of the signed range are laid out in 64 bits: INT32_MIN
// puts the second item 2^31 pixels left of the first, where nothing of it
// shows, and INT32_MAX leaves no room for the text; the preferred width is
// the exact sum, or INT32_MAX where that sum passes it.
TEST(BasicButton, GapsAtTheEndsOfTheRange) {
    const uint32_t ink = 0xFF00C0F0u;
    const HANDLE_T tpl = basic_solid_tpl(20, 10, ink);
    const UTF16_T w[] = {'O', 'K', 0};
    // b_text and b_image say which item must be visible. With the lowest gap the first item is
    // seen and the second is not. With the highest gap the text is never seen, and the image is
    // seen only when it comes first, as otherwise the gap pushes it out of the surface.
    const struct {
        const char *ps_name;
        int32_t i4_gap;
        bool b_text_first, b_text, b_image;
    } rows[] = {
        {"lowest gap, image first", INT32_MIN, false, false, true},
        {"lowest gap, text first", INT32_MIN, true, true, false},
        {"highest gap, image first", INT32_MAX, false, false, true},
        {"highest gap, text first", INT32_MAX, true, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.ps_name);
        BtnOn c(WGL_STL_BK_NONE, 100, 30);
        WGL_IMG_INFO_T img{};
        img.e_type = WGL_COLOR_SET_EXTEND;
        for (HANDLE_T &h : img.ah_img) h = tpl;
        ASSERT_EQ(c.cmdv(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_BTN_FG, &img), WGLR_OK);
        // The command takes an unsigned word, so a negative gap travels as its 32-bit pattern.
        ASSERT_EQ(c.cmdv(WGL_CNT_BTN_SET_IMG_TEXT_GAP, static_cast<uint32_t>(row.i4_gap)), WGLR_OK);
        ASSERT_EQ(c.cmdv(WGL_CNT_BTN_SET_TEXT_FIRST, row.b_text_first ? 1 : 0), WGLR_OK);
        ASSERT_EQ(c.cmd(WGL_CNT_BTN_SET_TEXT, const_cast<UTF16_T *>(w), x_wgl_test_word(2)), WGLR_OK);
        const int32_t tw = c.width_of(w, 2);
        int32_t pref = 0;
        ASSERT_EQ(c.cmdv(WGL_CNT_BTN_GET_PREF_WIDTH, 0x01, &pref), WGLR_OK);
        // The sum is formed in 64 bits because it would overflow 32. With tw 40 the lowest gap
        // gives -2147483648 + 60 = -2147483588, which is returned as it is, while the highest gap
        // would pass INT32_MAX and is held there.
        EXPECT_EQ(pref, static_cast<int32_t>(std::min<int64_t>(int64_t{row.i4_gap} + 20 + tw, INT32_MAX)));
        c.paint(0x01);
        const GL_RECT_T ib = c.s.box_of(ink), tb = c.s.box_of(x_wgl_test_sys_color(0));
        if (row.b_image) {
            EXPECT_TRUE(rect_eq(ib, {0, 0, 20, 10})) << ib;
        } else {
            // A right edge of 0 stands for a colour found nowhere, as a box around visible ink
            // ends further right.
            EXPECT_EQ(ib.i4_right, 0) << "the image is shown " << ib;
        }
        if (row.b_text) {
            EXPECT_GE(tb.i4_left, 0) << tb;
            EXPECT_LE(tb.i4_right, tw) << tb;
            EXPECT_NE(tb.i4_right, 0) << "the text is not shown";
        } else {
            EXPECT_EQ(tb.i4_right, 0) << "the text is shown " << tb;
        }
    }
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
}

// Setting a state comes first, before a font is given, and must succeed; both font queries then
// have to report the system font.
TEST(BasicButton, StateBeforeAnyFontTakesTheSystemFont) {
    BtnOn c(0);
    EXPECT_EQ(c.cmdv(WGL_CNT_BTN_SET_STATE, 0x09), WGLR_OK);
    WGL_FONT_INFO_T got{}, sys{};
    ASSERT_EQ(x_wgl_get_system_font(&sys), WGLR_OK);
    EXPECT_EQ(c.cmd(WGL_CMD_COMMON_GET_FONT, &got), WGLR_OK);
    EXPECT_EQ(std::memcmp(&got, &sys, sizeof got), 0);
    WGL_FONT_INFO_EX_T ex{};
    EXPECT_EQ(c.cmd(WGL_CMD_COMMON_GET_FONT_EX, &ex), WGLR_OK);
    EXPECT_EQ(std::memcmp(&ex.t_focused, &sys, sizeof sys), 0);
    // A set with another e_type is accepted, yet the plain font read back is still the system
    // font. The null font refused in between must not change that either.
    ex.e_type = 1;
    EXPECT_EQ(c.cmd(WGL_CMD_COMMON_SET_FONT_EX, &ex), WGLR_OK) << "another kind: the system font later";
    EXPECT_EQ(c.cmd(WGL_CMD_COMMON_SET_FONT, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(c.cmd(WGL_CMD_COMMON_GET_FONT, &got), WGLR_OK);
    EXPECT_EQ(std::memcmp(&got, &sys, sizeof got), 0);
}

// Keys on a button whose parent records its notifications.
constexpr HANDLE_TYPE_T kBtnParent = static_cast<HANDLE_TYPE_T>(979);

// Buttons are created under parent_, whose painter type records what it is notified of. Keys and
// queries run on the app thread, while the recorded notifications and paints are read from the
// test thread.
class BasicButtonKeys : public BasicWidgetTest {
protected:
    void SetUp() override {
        // The parent's type has to be registered before make() can create a widget of it.
        ASSERT_EQ(x_wgl_test_register_painter(kBtnParent, 0xFF202020u, 0xFF404040u), WGLR_OK);
        BasicWidgetTest::SetUp();
        parent_ = make(canvas_, kBtnParent, WGL_BORDER_NULL, {0, 0, 300, 200}, 0);
        on_app([&] { EXPECT_EQ(x_wgl_show(parent_, 1), WGLR_OK); });
        // Drops whatever creating and showing the parent has recorded, so each test starts from an
        // empty record.
        x_wgl_test_notifies_clear();
    }
    // Returns the button codes in the order recorded and then empties the record, so each call
    // covers only what happened since the last one. Codes below WGL_NFY_BTN_PUSHED are left out
    // but cleared as well.
    std::vector<uint32_t> notified() {
        WGL_TEST_NOTIFY_T n[16];
        const uint32_t k = x_wgl_test_notifies_get(n, 16);
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < k && i < 16; ++i)
            if (n[i].t_nfy.ui4_nc_code >= WGL_NFY_BTN_PUSHED) v.push_back(n[i].t_nfy.ui4_nc_code);
        x_wgl_test_notifies_clear();
        return v;
    }
    // Calls the button's default procedure directly, so the key reaches the given button whether
    // or not it has the focus. The result starts at -99, which remains if the call never ran.
    int32_t key(HANDLE_T b, uint32_t msg, uint32_t code = BTN_SELECT) {
        int32_t r = -99;
        on_app([&] { r = wgl_btn_default_proc(b, msg, x_wgl_test_word(code), nullptr); });
        return r;
    }
    uint8_t pushed(HANDLE_T b) {
        // Starts from a value that is neither 0 nor 1, so a command that reports success without
        // writing its result is noticed.
        uint8_t v = 0xEE;
        on_app([&] { EXPECT_EQ(x_wgl_do_cmd(b, WGL_CMD_BTN_GET_PUSHED, &v, nullptr), WGLR_OK); });
        return v;
    }
    HANDLE_T parent_ = NULL_HANDLE;
};

TEST_F(BasicButtonKeys, PlainAndToggleDownUp) {
    const HANDLE_T plain = make(parent_, WGL_WIDGET_TYPE_BUTTON, WGL_BORDER_NULL, {10, 10, 110, 40}, WGL_STL_BK_COLOR);
    const HANDLE_T tog = make(parent_, WGL_WIDGET_TYPE_BUTTON, WGL_BORDER_NULL, {10, 50, 110, 80},
                              WGL_STL_BK_COLOR | WGL_STL_BTN_TOGGLE);
    on_app([&] { EXPECT_EQ(x_wgl_show(parent_, 1), WGLR_OK); });
    // Outstanding repaints from showing the buttons must be finished before recording starts, or
    // they would be counted among the repaints caused by keys.
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    x_wgl_test_paints_start();
    EXPECT_EQ(key(plain, WGL_MSG_KEY_DOWN), WGLR_OK);
    EXPECT_EQ(pushed(plain), 1);
    EXPECT_EQ(key(plain, WGL_MSG_KEY_DOWN), WGLR_OK) << "a second press while pushed";
    EXPECT_EQ(key(plain, WGL_MSG_KEY_UP), WGLR_OK);
    EXPECT_EQ(pushed(plain), 0);
    // Three key messages, two notifications: the press repeated while pushed is consumed but
    // neither notifies nor, by the count below, repaints.
    EXPECT_EQ(notified(), (std::vector<uint32_t>{WGL_NFY_BTN_PUSHED, WGL_NFY_BTN_RELEASED}));
    WGL_TEST_PAINT_T p[8];
    EXPECT_EQ(x_wgl_test_paints_get(p, 8), 2u) << "one immediate repaint per change";
    x_wgl_test_paints_stop();
    // A toggle changes on key down only. The first press pushes it, the key up leaves it pushed,
    // and the second press releases it, which gives the same two notifications as a plain button's
    // press and release.
    EXPECT_EQ(key(tog, WGL_MSG_KEY_DOWN), WGLR_OK);
    EXPECT_EQ(key(tog, WGL_MSG_KEY_UP), WGLR_OK);
    EXPECT_EQ(pushed(tog), 1);
    EXPECT_EQ(key(tog, WGL_MSG_KEY_DOWN), WGLR_OK);
    EXPECT_EQ(pushed(tog), 0);
    EXPECT_EQ(notified(), (std::vector<uint32_t>{WGL_NFY_BTN_PUSHED, WGL_NFY_BTN_RELEASED}));
    // Other keys go to the parent as key notifications.
    EXPECT_EQ(key(plain, WGL_MSG_KEY_DOWN, BTN_CURSOR_LEFT), WGLR_OK);
    WGL_TEST_NOTIFY_T n[4];
    // Exactly one is expected because notified() has just emptied the record.
    ASSERT_EQ(x_wgl_test_notifies_get(n, 4), 1u);
    EXPECT_EQ(n[0].t_nfy.ui4_nc_code, WGL_NFY_KEY);
    EXPECT_EQ(n[0].t_nfy.ui4_key_code, BTN_CURSOR_LEFT);
    // Disabled: -38 and no change.
    on_app([&] { EXPECT_EQ(x_wgl_enable(plain, 0), WGLR_OK); });
    EXPECT_EQ(key(plain, WGL_MSG_KEY_DOWN), WGLR_NOT_CONSUMED);
    EXPECT_EQ(pushed(plain), 0);
    on_app([&] {
        // A value other than 0 or 1 is refused, while 1 takes effect even though the button is
        // still disabled: disabling blocks keys, not this command.
        EXPECT_EQ(x_wgl_do_cmd(plain, WGL_CMD_BTN_SET_PUSHED, x_wgl_test_word(2), nullptr), WGLR_INV_ARG);
        EXPECT_EQ(x_wgl_do_cmd(plain, WGL_CMD_BTN_SET_PUSHED, x_wgl_test_word(1), nullptr), WGLR_OK);
    });
    EXPECT_EQ(pushed(plain), 1);
    // The key notification from the left key is still in the record here; notified() filters it
    // out, so only button codes would make this fail.
    EXPECT_TRUE(notified().empty()) << "the command neither notifies nor repaints";
}

// Focus loss releases a plain button silently; a toggle stays pushed.
TEST_F(BasicButtonKeys, FocusLoss) {
    const HANDLE_T plain = make(parent_, WGL_WIDGET_TYPE_BUTTON, WGL_BORDER_NULL, {10, 10, 110, 40}, 0);
    const HANDLE_T tog = make(parent_, WGL_WIDGET_TYPE_BUTTON, WGL_BORDER_NULL, {10, 50, 110, 80}, WGL_STL_BTN_TOGGLE);
    // Only the plain button has the focus, but both get pushed, since key() does not go through
    // the focus.
    on_app([&] { EXPECT_EQ(x_wgl_set_focus(plain, 0), WGLR_OK); });
    EXPECT_EQ(key(plain, WGL_MSG_KEY_DOWN), WGLR_OK);
    EXPECT_EQ(key(tog, WGL_MSG_KEY_DOWN), WGLR_OK);
    // Removes the two push notifications, so the check at the end sees only what the focus changes
    // cause.
    x_wgl_test_notifies_clear();
    on_app([&] { EXPECT_EQ(x_wgl_set_focus(tog, 0), WGLR_OK); });
    EXPECT_EQ(pushed(plain), 0);
    // Moving the focus back takes it away from the toggle, which is the loss being tested for that
    // kind.
    on_app([&] { EXPECT_EQ(x_wgl_set_focus(plain, 0), WGLR_OK); });
    EXPECT_EQ(pushed(tog), 1);
    EXPECT_TRUE(notified().empty());
    WGL_SIZE_T sz{};
    const HANDLE_T boxed = make(parent_, WGL_WIDGET_TYPE_BUTTON, WGL_BORDER_UNIFORM, {10, 90, 110, 120}, 0);
    on_app([&] {
        // The same command on two buttons that differ in their border: with the uniform border it
        // ends in WGLR_NO_CALLBACK, without a border it gives the size.
        EXPECT_EQ(x_wgl_do_cmd(boxed, WGL_CMD_BTN_GET_MIN_SIZE, &sz, nullptr), WGLR_NO_CALLBACK);
        EXPECT_EQ(x_wgl_do_cmd(plain, WGL_CMD_BTN_GET_MIN_SIZE, &sz, nullptr), WGLR_OK);
        EXPECT_EQ(x_wgl_send_msg(plain, WGL_MSG_NOTIFY, nullptr, nullptr), WGLR_INTERNAL);
    });
}

}  // namespace

namespace {

// Direction 2 with a text wider than the button: the run measured from the
// end of the text is the run drawn, at the mirrored left alignment.
TEST(BasicButton, DirectionTwoDrawsTheRunItMeasured) {
    // The expected picture is built by hand: measure the run from the text's end, draw it on a
    // second surface, then compare each pixel with what the content painted.
    BtnOn c(WGL_STL_BK_NONE, 100, 30);
    ASSERT_EQ(c.cmdv(WGL_CMD_COMMON_SET_TEXT_DIR, 2), WGLR_OK);
    std::vector<UTF16_T> t;
    for (char ch = 'A'; ch <= 'Z'; ++ch) t.push_back(static_cast<UTF16_T>(ch));
    t.push_back(0);
    ASSERT_EQ(c.cmd(WGL_CNT_BTN_SET_TEXT, t.data(), x_wgl_test_word(26)), WGLR_OK);
    c.paint(0x01);
    WGL_FONT_INFO_T fi{};
    ASSERT_EQ(c.cmd(WGL_CMD_COMMON_GET_FONT, &fi), WGLR_OK);
    HANDLE_T hf = NULL_HANDLE;
    ASSERT_EQ(wgl_font_create(&fi, &hf), WGLR_OK);
    static const UTF16_T kBreaks[] = {0x002D, 0x0020, 0x00AD, 0};
    WGL_BREAK_LINE_INFO_T bi{};
    bi.h_font = hf;
    bi.w2s_text = t.data();
    bi.w2s_break = kBreaks;
    bi.ui4_text_len = 26;
    bi.i4_box_w = 100;
    bi.ui2_stop_char = 0x000A;
    WGL_BREAK_LINE_RESULT_T res{};
    // Measuring starts at the last character, index 25, and goes towards the front, giving the
    // number of characters that fit in 100 pixels and their width.
    ASSERT_EQ(wgl_get_break_line_pos_for_arab(&t[25], &bi, nullptr, &res), 0);
    // The run must be a real part of the text: with none or all 26 characters fitting, the
    // comparison would not show which end was kept.
    ASSERT_GT(res.ui2_char_num, 0u);
    ASSERT_LT(res.ui2_char_num, 26u);
    BasicSurface ref(100, 30);
    ref.clear();
    const GL_COLOR_T ink = x_wgl_test_color(x_wgl_test_sys_color(0)), none{};
    // The run ends at the right edge: a width of 95, for instance, would start it at 5.
    const int32_t x = 100 - res.ui2_width;  // left alignment mirrored: R
    // Draws the last characters in their stored order: for a run of 8 the start is index 18, so S
    // to Z are drawn.
    ASSERT_EQ(x_gl_draw_ustring_ex(ref.gc, x, 0, 0, &t[26 - res.ui2_char_num], res.ui2_char_num, nullptr, 0, hf, &ink,
                                   &none, &none, 0, 0, 0, 0, 0),
              GLR_OK);
    ASSERT_EQ(wgl_font_free(hf), WGLR_OK);
    int diff = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t xx = 0; xx < 100; ++xx) diff += c.s.px(xx, y) != ref.px(xx, y) ? 1 : 0;
    EXPECT_EQ(diff, 0) << "the last " << res.ui2_char_num << " characters at " << x;
}

}  // namespace
