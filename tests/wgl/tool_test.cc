// Shared widget tools and system resources: string objects (growth, their
// own text, measures cached), alignment and inset checks, content
// rectangles, background fills, strings through a text surface, system
// colours and images, and the built-in colour table against CSS3's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/wgl/res_env.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"

namespace {

using namespace tvmw::test;

// Builds the font in a static initialiser, so the engine is started and the file registered once
// per process and later calls return the same handle. The steps are chained: if starting the
// engine or adding the file fails, no font is created and callers get NULL_HANDLE, which
// WglStrTest's SetUp turns into a failed test.
HANDLE_T tool_font() {
    static HANDLE_T h = [] {
        HANDLE_T f = NULL_HANDLE;
        if (fe_init(72, 72) == FER_OK && x_fe_add_file_font("tool_dejavu", FONT_DEJAVU, 18, 24, 36) == FER_OK) {
            (void)x_fe_create_font("tool_dejavu", FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &f);
        }
        return f;
    }();
    return h;
}

// Widens each byte to one UTF-16 unit, which is right for ASCII text. The terminator is left out,
// so the result can't be used as a C string and callers pass the length themselves.
std::vector<UTF16_T> u16(const char *s) { return std::vector<UTF16_T>(s, s + std::strlen(s)); }

// Gives each string test the shared font. There is no TearDown because the handle belongs to the
// whole process: freeing it here would leave tool_font() handing out a dead handle to later tests.
class WglStrTest : public ::testing::Test {
protected:
    void SetUp() override {
        font_ = tool_font();
        ASSERT_NE(font_, NULL_HANDLE);
    }
    HANDLE_T font_ = NULL_HANDLE;
};

TEST_F(WglStrTest, GrowsByItsStep) {
    WGL_STR_T s;
    ASSERT_EQ(wgl_str_init(&s, 8, 16, font_), WGLR_OK);
    const std::vector<UTF16_T> t7 = u16("abcdefg"), t20 = u16("abcdefghijklmnopqrst");
    ASSERT_EQ(wgl_str_set_text(&s, t7.data(), 7), WGLR_OK);
    // Seven characters and the terminator fill the first 8 units exactly, so no growth is due yet.
    EXPECT_EQ(s.ui2_capacity, 8);
    ASSERT_EQ(wgl_str_set_text(&s, t20.data(), 20), WGLR_OK);
    // The step is added to the size needed, not to the old capacity. 20 characters need 21 units,
    // (21 - 8) / 16 is 0 in whole numbers, so one step of 16 goes on top of 21.
    EXPECT_EQ(s.ui2_capacity, 37);  // 21 + 16 x ((21 - 8) / 16 + 1)
    // A shorter text must reuse the buffer. The same pointer shows that nothing was reallocated,
    // and the zero at index 7 shows that the new end is written over the old 20 characters.
    const UTF16_T *before = s.w2s_text;
    ASSERT_EQ(wgl_str_set_text(&s, t7.data(), 7), WGLR_OK);
    EXPECT_EQ(s.w2s_text, before);
    EXPECT_EQ(s.w2s_text[7], 0);
    EXPECT_EQ(wgl_str_destroy(&s), WGLR_OK);
}

TEST_F(WglStrTest, InitRefusals) {
    WGL_STR_T s;
    EXPECT_EQ(wgl_str_init(&s, 0, 4, font_), WGLR_INV_ARG);
    // s was not initialised before the call, so a null pointer here means that init clears the
    // object even when it refuses the arguments.
    EXPECT_EQ(s.w2s_text, nullptr);
    EXPECT_EQ(wgl_str_init(&s, 4, 0, font_), WGLR_INV_ARG);
    EXPECT_EQ(wgl_str_init(&s, 4, 4, NULL_HANDLE), WGLR_INV_ARG);
    EXPECT_EQ(wgl_str_init(nullptr, 4, 4, font_), WGLR_INV_ARG);
}

// 65535 characters leave no room for the terminator: refused, unchanged.
TEST_F(WglStrTest, LongestTextRefused) {
    WGL_STR_T s;
    ASSERT_EQ(wgl_str_init(&s, 4, 65535, font_), WGLR_OK);
    const std::vector<UTF16_T> t = u16("abc");
    ASSERT_EQ(wgl_str_set_text(&s, t.data(), 3), WGLR_OK);
    std::vector<UTF16_T> big(65535, 'x');
    // With the terminator this would take 65536 units, one more than a 16-bit capacity can count.
    // The old text must survive the refusal, hence the checks on length and first character.
    EXPECT_EQ(wgl_str_set_text(&s, big.data(), 65535), WGLR_INV_ARG);
    EXPECT_EQ(s.ui2_len, 3);
    EXPECT_EQ(s.w2s_text[0], 'a');
    ASSERT_EQ(wgl_str_set_text(&s, big.data(), 65534), WGLR_OK);
    // 65534 characters need 65535 units. The growth rule would ask for 65535 + 65535 x (0 + 1) =
    // 131070, so the capacity has to stop at 65535 instead of wrapping round.
    EXPECT_EQ(s.ui2_capacity, 65535);
    EXPECT_EQ(s.w2s_text[65534], 0);
    EXPECT_EQ(wgl_str_destroy(&s), WGLR_OK);
}

// Text taken from the string's own buffer, growing or not (ASan sees a read
// of the freed buffer).
TEST_F(WglStrTest, OwnBufferText) {
    WGL_STR_T s;
    ASSERT_EQ(wgl_str_init(&s, 6, 1, font_), WGLR_OK);
    const std::vector<UTF16_T> t = u16("hello");
    ASSERT_EQ(wgl_str_set_text(&s, t.data(), 5), WGLR_OK);
    // The source starts one unit after the destination in the same buffer, and 5 units fit in the
    // 6 there are. The copy runs over overlapping memory, so it has to cope with overlap.
    ASSERT_EQ(wgl_str_set_text(&s, s.w2s_text + 1, 4), WGLR_OK);
    EXPECT_EQ(std::vector<UTF16_T>(s.w2s_text, s.w2s_text + 5), (std::vector<UTF16_T>{'e', 'l', 'l', 'o', 0}));
    // Longer than the buffer: the source is the old buffer itself.
    std::vector<UTF16_T> longer(s.w2s_text, s.w2s_text + s.ui2_capacity);
    // Six characters need 7 units and the capacity is 6, so the buffer grows while it is also the
    // source. The text must be copied out before the old buffer is released. The expected
    // characters were saved beforehand, since s.w2s_text may point elsewhere afterwards.
    ASSERT_EQ(wgl_str_set_text(&s, s.w2s_text, 6), WGLR_OK);
    EXPECT_EQ(std::vector<UTF16_T>(s.w2s_text, s.w2s_text + 4),
              std::vector<UTF16_T>(longer.begin(), longer.begin() + 4));
    EXPECT_EQ(wgl_str_destroy(&s), WGLR_OK);
}

// Follows the two cached measures through their life. The width depends on text and font, the
// height on the font alone, so a new text drops the width and keeps the height, while setting a
// font drops the height. Zero in either field means not measured yet.
TEST_F(WglStrTest, MeasuresCachedAndCleared) {
    WGL_STR_T s;
    ASSERT_EQ(wgl_str_init(&s, 4, 4, font_), WGLR_OK);
    int32_t w = -1, h = -1;
    ASSERT_EQ(wgl_str_get_width(&s, &w), WGLR_OK);
    EXPECT_EQ(w, 0);
    const std::vector<UTF16_T> t = u16("Widget");
    ASSERT_EQ(wgl_str_set_text(&s, t.data(), 6), WGLR_OK);
    int32_t fw = 0, fh = 0;
    ASSERT_EQ(x_fe_get_string_size(font_, t.data(), 6, &fw, &fh), FER_OK);
    ASSERT_EQ(wgl_str_get_width(&s, &w), WGLR_OK);
    EXPECT_EQ(w, fw);
    // Asking for the width also fills the cache field, which the next set_text has to reset.
    EXPECT_EQ(s.ui4_width, static_cast<uint32_t>(fw));
    ASSERT_EQ(wgl_str_get_height(&s, &h), WGLR_OK);
    // The expected height comes from the font's own height, not from the fh measured for this
    // text.
    int16_t fh16 = 0;
    ASSERT_EQ(x_fe_get_height(font_, &fh16), FER_OK);
    EXPECT_EQ(h, fh16);
    ASSERT_EQ(wgl_str_set_text(&s, t.data(), 3), WGLR_OK);
    EXPECT_EQ(s.ui4_width, 0u) << "a new text is measured again";
    EXPECT_NE(s.ui4_height, 0u) << "the height stays";
    // The same handle is set again, and the cached height is still dropped: the setter doesn't
    // compare old and new font.
    ASSERT_EQ(wgl_str_set_font(&s, font_), WGLR_OK);
    EXPECT_EQ(s.ui4_height, 0u);
    EXPECT_EQ(wgl_str_set_font(&s, NULL_HANDLE), WGLR_INV_ARG);
    // 77 is a marker. A null string counts as success and leaves the output alone, so callers must
    // give the variable a value beforehand.
    w = 77;
    EXPECT_EQ(wgl_str_get_width_ex(nullptr, font_, &w), WGLR_OK);
    EXPECT_EQ(w, 77);
    // The text is now the three characters "Wid", so the width is compared with a fresh measure of
    // 3 characters, not with the earlier 6.
    ASSERT_EQ(wgl_str_get_width_ex(&s, font_, &w), WGLR_OK);
    ASSERT_EQ(x_fe_get_string_size(font_, t.data(), 3, &fw, &fh), FER_OK);
    EXPECT_EQ(w, fw);
    ASSERT_EQ(wgl_str_clear_text(&s), WGLR_OK);
    EXPECT_EQ(s.ui2_len, 0);
    EXPECT_EQ(wgl_str_destroy(&s), WGLR_OK);
}

TEST(WglToolTest, Alignments) {
    // The legal codes have one bit out of 1, 2, 4 in the lowest hex digit and one in the next.
    // 0x33 has two bits in each, 0x10 has none in the lowest and 0x18 uses bit 8 there. 0x111
    // shows that a bit above these two digits doesn't spoil a code.
    const struct {
        uint32_t code;
        BOOL_T legal;
    } cases[] = {{0x11, TRUE}, {0x12, TRUE}, {0x14, TRUE},  {0x21, TRUE},  {0x22, TRUE},  {0x24, TRUE},  {0x41, TRUE},
                 {0x42, TRUE}, {0x44, TRUE}, {0x33, FALSE}, {0x111, TRUE}, {0x10, FALSE}, {0x18, FALSE}, {0, FALSE}};
    for (const auto &c : cases) EXPECT_EQ(wgl_is_legal_alignment(c.code), c.legal) << std::hex << c.code;
}

TEST(WglToolTest, InsetsAndContentRects) {
    const GL_RECT_T r = {0, 0, 20, 10};
    // Insets are given as left, right, top, bottom. This one leaves 5 to 15 across and 2 to 8
    // down.
    WGL_INSET_T in = {5, 5, 2, 2};
    EXPECT_TRUE(wgl_is_legal_inset(&r, &in));
    in = {10, 10, 2, 2};
    EXPECT_FALSE(wgl_is_legal_inset(&r, &in)) << "exactly zero width";
    in = {1, 1, 5, 5};
    // Here the width is fine at 18, but top 0 + 5 meets bottom 10 - 5, so the height is zero.
    EXPECT_FALSE(wgl_is_legal_inset(&r, &in));
    // Insets that would leave a rectangle beyond 32 bits (its edges, its
    // width or its height: every content measures right - left) are not
    // legal; inside them they are, up to a width of INT32_MAX.
    const struct {
        // Negative insets push the edges outwards. In the third row left becomes 20 - INT32_MAX
        // and right stays 20, so the width is exactly INT32_MAX; one less on the inset gives 2^31
        // and is refused. The row at INT32_MIN is legal because its edges stay in range and its
        // width is only 8.
        GL_RECT_T r;
        WGL_INSET_T in;  // left, right, top, bottom
        BOOL_T legal;
    } far[] = {
        {{0, 0, 20, 10}, {INT32_MIN, 0, 0, 0}, FALSE},          // width 2^31 + 20
        {{0, 0, 20, 10}, {0, INT32_MIN, 0, 0}, FALSE},          // right past INT32_MAX
        {{0, 0, 20, 10}, {20 - INT32_MAX, 0, 0, 0}, TRUE},      // width INT32_MAX
        {{0, 0, 20, 10}, {19 - INT32_MAX, 0, 0, 0}, FALSE},     // width 2^31
        {{0, 0, 20, 10}, {0, 0, 0, INT32_MIN}, FALSE},          // bottom past INT32_MAX
        {{0, -5, 20, 10}, {0, 0, INT32_MIN + 10, 0}, FALSE},    // height 2^31 + 5
        {{-100, 0, 20, 10}, {INT32_MIN + 50, 0, 0, 0}, FALSE},  // left below INT32_MIN
        {{INT32_MIN, INT32_MIN, INT32_MIN + 10, INT32_MIN + 10}, {1, 1, 1, 1}, TRUE},
        {{INT32_MAX - 10, 0, INT32_MAX, 10}, {1, -1, 0, 0}, FALSE},  // right INT32_MAX + 1
    };
    for (const auto &c : far)
        EXPECT_EQ(wgl_is_legal_inset(&c.r, &c.in), c.legal)
            << c.r.i4_left << "," << c.r.i4_top << " less " << c.in.i4_left << " " << c.in.i4_right << " "
            << c.in.i4_top << " " << c.in.i4_bottom;
    GL_RECT_T out;
    in = {1, 2, 3, 4};
    // With the flag TRUE the given inset is applied: left 0 + 1, right 20 - 2, top 0 + 3, bottom
    // 10 - 4.
    ASSERT_EQ(wgl_calc_cnt_rect(nullptr, nullptr, &r, TRUE, &in, &out), WGLR_OK);
    EXPECT_EQ(out.i4_left, 1);
    EXPECT_EQ(out.i4_right, 18);
    EXPECT_EQ(out.i4_top, 3);
    EXPECT_EQ(out.i4_bottom, 6);
    // With the flag FALSE and no border procedure the inset is ignored, so the right edge stays at
    // 20.
    ASSERT_EQ(wgl_calc_cnt_rect(nullptr, nullptr, &r, FALSE, &in, &out), WGLR_OK);
    EXPECT_EQ(out.i4_right, 20);
    // Static so that the lambda below can use it without a capture; a lambda with captures would
    // not convert to the plain function pointer the call takes.
    static WGL_INSET_T s_bdr;
    // A stand-alone border procedure that remembers one inset: the set command stores it, the get
    // command hands it back, and other commands are refused.
    auto cmd = [](void *, uint32_t c, void *p1, void *) -> int32_t {
        if (c == WGL_CMD_BDR_SET_INSET)
            s_bdr = *static_cast<WGL_INSET_T *>(p1);
        else if (c == WGL_CMD_BDR_GET_INSET)
            *static_cast<WGL_INSET_T *>(p1) = s_bdr;
        else
            return WGLR_INV_CMD;
        return WGLR_OK;
    };
    s_bdr = {2, 2, 2, 2};
    ASSERT_EQ(wgl_calc_cnt_rect(cmd, nullptr, &r, FALSE, nullptr, &out), WGLR_OK);
    EXPECT_EQ(out.i4_left, 2);
    EXPECT_EQ(out.i4_bottom, 8);
    // The flag is TRUE and an inset is given, so {1, 2, 3, 4} decides the result although the
    // border holds {2, 2, 2, 2}.
    ASSERT_EQ(wgl_calc_cnt_rect(cmd, nullptr, &r, TRUE, &in, &out), WGLR_OK);
    EXPECT_EQ(out.i4_left, 1);
    EXPECT_EQ(out.i4_bottom, 6);
    // An error from the border procedure has to reach the caller unchanged.
    auto failing = [](void *, uint32_t, void *, void *) -> int32_t { return WGLR_INV_CMD; };
    EXPECT_EQ(wgl_calc_cnt_rect(failing, nullptr, &r, FALSE, nullptr, &out), WGLR_INV_CMD);
    EXPECT_EQ(wgl_calc_cnt_rect(nullptr, nullptr, nullptr, FALSE, nullptr, &out), WGLR_INV_ARG);
}

// Gives each drawing test a 64 x 32 grey surface with its graphics context and checks that the
// test leaves no handles behind. The live count is taken after the one-time warm-up and before the
// surface is made, so TearDown must free both of its own handles before comparing.
class WglDrawToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The font and the string renderer's scratch surfaces are made once
        // per process, before the handles are counted.
        static const bool warm = [] {
            HANDLE_T ts = NULL_HANDLE, s = new_surface(8, 8, GL_COLORMODE_ARGB8888), gc = NULL_HANDLE;
            const std::vector<UTF16_T> t = u16("a");
            const WGL_CANVAS_STATUS_T st = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
            const GL_COLOR_T fg = {255, {255}, {255}, {255}};
            // The && chain stops at the first failure, and the handles not reached stay
            // NULL_HANDLE. The drawing call is what makes the renderer create its lasting scratch
            // surfaces; without it they would count as leaks of the first test that draws a
            // string.
            const bool ok = wgl_update_text_surface(8, 8, 8, GL_COLORMODE_ARGB8888, &ts) == WGLR_OK &&
                            x_gl_create_graphics(s, nullptr, nullptr, &gc) == GLR_OK &&
                            wgl_draw_string(gc, &st, ts, t.data(), 1, 0, 0, tool_font(), &fg, nullptr, 0, 0, 8, 8,
                                            nullptr) == WGLR_OK;
            for (HANDLE_T h : {ts, gc, s}) (void)x_gl_obj_free(h);  // set up once, freed at once
            return ok;
        }();
        ASSERT_TRUE(warm);
        live_ = handle_lib_live_count();
        surf_ = new_surface(64, 32, GL_COLORMODE_ARGB8888);
        ASSERT_EQ(x_gl_create_graphics(surf_, nullptr, nullptr, &gc_), GLR_OK);
        const GL_COLOR_T grey = {255, {50}, {50}, {50}};
        ASSERT_EQ(x_gl_surface_fill(surf_, &grey, GL_SYNC), GLR_OK);
    }
    void TearDown() override {
        EXPECT_EQ(x_gl_obj_free(gc_), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(surf_), GLR_OK);
        EXPECT_EQ(handle_lib_live_count(), live_) << "handles left by the test";
    }
    // Reads one pixel back as a 32-bit value, copying the whole surface each time. The offset is
    // (y x 64 + x) x 4, so (5, 5) is at byte 1300; x must stay below 64 and y below 32.
    uint32_t px(int x, int y) {
        const std::vector<uint8_t> p = surface_bytes(surf_, 4);
        uint32_t v;
        std::memcpy(&v, &p[(static_cast<size_t>(y) * 64 + x) * 4], 4);
        return v;
    }
    HANDLE_T surf_ = NULL_HANDLE, gc_ = NULL_HANDLE;
    uint32_t live_ = 0;
    const WGL_CANVAS_STATUS_T st_ = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
};

TEST_F(WglDrawToolTest, BackgroundFill) {
    const uint32_t grey = px(5, 5);
    // The clear colour still has full red, so a fill that ignored its alpha would show up against
    // the grey.
    const GL_COLOR_T clear = {0, {255}, {0}, {0}}, red = {255, {255}, {0}, {0}};
    const GL_RECT_T r = {2, 2, 10, 10};
    EXPECT_EQ(wgl_fill_widget_bk(gc_, &clear, &r, &st_), WGLR_OK);
    EXPECT_EQ(px(5, 5), grey) << "alpha 0 on ARGB8888 draws nothing";
    EXPECT_EQ(wgl_fill_widget_bk(gc_, &red, &r, &st_), WGLR_OK);
    EXPECT_EQ(px(5, 5), 0xFFFF0000u);
    // The right and bottom edges of the rectangle are exclusive: pixel (10, 10) lies just outside
    // {2, 2, 10, 10}.
    EXPECT_EQ(px(10, 10), grey);
    // Only the status says RGB565; the surface is still ARGB8888. The choice to skip or draw
    // therefore follows the canvas status passed in. The second rectangle is a fresh patch, still
    // grey.
    const WGL_CANVAS_STATUS_T rgb565 = {GL_COLORMODE_RGB565, {0, {0}, {0}, {0}}, NULL_HANDLE};
    const GL_RECT_T r2 = {20, 2, 24, 6};
    EXPECT_EQ(wgl_fill_widget_bk(gc_, &clear, &r2, &rgb565), WGLR_OK);
    EXPECT_NE(px(21, 3), grey) << "no alpha on RGB565: the colour is drawn";
    EXPECT_EQ(wgl_fill_widget_bk(gc_, nullptr, &r, &st_), WGLR_INV_ARG);
}

TEST_F(WglDrawToolTest, TextSurface) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(wgl_update_text_surface(10, 10, 10, GL_COLORMODE_ARGB_CLUT8, &h), WGLR_INV_COLOR_MODE);
    EXPECT_EQ(wgl_update_text_surface(10, 10, 10, GL_COLORMODE_ARGB8888, nullptr), WGLR_INV_ARG);
    // Of the two heights given, 40 and 12, the surface gets 12.
    ASSERT_EQ(wgl_update_text_surface(30, 40, 12, GL_COLORMODE_ARGB8888, &h), WGLR_OK);
    GL_SURF_INFO_T info;
    ASSERT_EQ(x_gl_surface_get_info(h, &info), GLR_OK);
    EXPECT_EQ(info.ui4_width, 30u);
    EXPECT_EQ(info.ui4_height, 12u);
    EXPECT_EQ(info.e_clrmode, GL_COLORMODE_ARGB8888);
    // A zero width is not an error: the handle comes back as NULL_HANDLE. The old surface must
    // have been freed by this call, since the test doesn't free it and TearDown counts the
    // handles.
    ASSERT_EQ(wgl_update_text_surface(0, 10, 10, GL_COLORMODE_ARGB8888, &h), WGLR_OK);
    EXPECT_EQ(h, NULL_HANDLE);
}

// The composed area is cut to the text surface: nothing beyond it changes.
TEST_F(WglDrawToolTest, DrawStringKeptInsideTheTextSurface) {
    HANDLE_T ts = NULL_HANDLE;
    ASSERT_EQ(wgl_update_text_surface(20, 10, 10, GL_COLORMODE_ARGB8888, &ts), WGLR_OK);
    const uint32_t grey = px(30, 20);
    // The background is opaque blue, so pixels that no glyph touches change as well. That makes
    // (19, 9), the last corner of the 20 x 10 text surface, a usable check, with (20, 5) as the
    // first column beyond it.
    const GL_COLOR_T fg = {255, {255}, {255}, {255}}, bg = {255, {0}, {0}, {200}};
    const std::vector<UTF16_T> t = u16("Hi");
    ASSERT_EQ(wgl_draw_string(gc_, &st_, ts, t.data(), 2, 0, 0, tool_font(), &fg, &bg, 0, 0, 60, 30, nullptr), WGLR_OK);
    EXPECT_EQ(px(5, 5) == grey, false) << "drawn inside";
    EXPECT_EQ(px(30, 20), grey) << "nothing past the text surface";
    EXPECT_EQ(px(19, 9) != grey, true);
    EXPECT_EQ(px(20, 5), grey);
    const WGL_CANVAS_STATUS_T clut = {GL_COLORMODE_ARGB_CLUT8, {0, {0}, {0}, {0}}, NULL_HANDLE};
    EXPECT_EQ(wgl_draw_string(gc_, &clut, ts, t.data(), 2, 0, 0, tool_font(), &fg, &bg, 0, 0, 20, 10, nullptr),
              WGLR_INV_COLOR_MODE);
    // Freed by the test itself, as TearDown expects the handle count from before it.
    EXPECT_EQ(x_gl_obj_free(ts), GLR_OK);
}

// The system colours and images are tables of the whole process, so what one case sets stays for
// the next unless it is put back.
class WglSysResTest : public ::testing::Test {};

TEST_F(WglSysResTest, Colours) {
    const GL_COLOR_T c = {200, {1}, {2}, {3}};
    // Index 85 is the last one accepted and 86 the first one refused, for both setting and
    // getting.
    EXPECT_EQ(x_wgl_set_system_color(86, &c), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_set_system_color(0, nullptr), WGLR_INV_ARG);
    ASSERT_EQ(x_wgl_set_system_color(85, &c), WGLR_OK);
    const WGL_CANVAS_STATUS_T argb = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
    GL_COLOR_T out{};
    ASSERT_EQ(wgl_get_system_color(85, &argb, &out), WGLR_OK);
    EXPECT_EQ(std::memcmp(&out, &c, 4), 0);
    EXPECT_EQ(wgl_get_system_color(86, &argb, &out), WGLR_INV_ARG);
    // Cleared first, or the comparison below could pass on the value left by the call before.
    out = GL_COLOR_T{};
    ASSERT_EQ(x_wgl_get_system_color(85, NULL_HANDLE, &out), WGLR_OK);
    EXPECT_EQ(std::memcmp(&out, &c, 4), 0) << "the default canvas is ARGB8888";
    // On a CLUT8 canvas: the clear colour with the nearest palette index.
    const GL_COLOR_T *clut = nullptr;
    uint16_t n = 0;
    wgl_get_sys_clut(&clut, &n);
    HANDLE_T pal = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, n, clut, &pal), GLR_OK);
    const GL_COLOR_T red = {255, {250}, {1}, {2}};
    ASSERT_EQ(x_wgl_set_system_color(3, &red), WGLR_OK);
    // The four channels are all different so that each can be traced: alpha, red and green must
    // come through as 9, 8 and 7, while the last one, 6, gives way to the palette index found for
    // system colour 3.
    const WGL_CANVAS_STATUS_T c8 = {GL_COLORMODE_ARGB_CLUT8, {9, {8}, {7}, {6}}, pal};
    ASSERT_EQ(wgl_get_system_color(3, &c8, &out), WGLR_OK);
    EXPECT_EQ(out.a, 9);
    EXPECT_EQ(out.u1.r, 8);
    EXPECT_EQ(out.u2.g, 7);
    EXPECT_EQ(out.u3.index, 119) << "red is entry 119";
    EXPECT_EQ(x_gl_obj_free(pal), GLR_OK);
}

TEST_F(WglSysResTest, Images) {
    // Static because the image set from it stays in the system table after this case ends.
    static Src s(6, 3, 32, 0x06, cell_rows(6, 3, true));
    static Src other(3, 3, 32, 0x06, cell_rows(3, 3, true));
    // The nines show that the outputs are reset even when the index is refused: type 4, size 0 and
    // no handle.
    uint32_t type = 9, w = 9, h = 9;
    HANDLE_T ht = 9;
    const WGL_CANVAS_STATUS_T argb = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
    EXPECT_EQ(wgl_get_system_image(72, &argb, &type, &w, &h, &ht), WGLR_INV_ARG);
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(ht, NULL_HANDLE);
    const uint32_t idx = 70;
    // A filled entry can't be set again, so the checks on an empty entry run just when it is still
    // empty. On a repeated run in the same process the case goes straight to the checks on a
    // filled one.
    if (g_a_wgl_sys_tpl_img[idx] == NULL_HANDLE) {
        EXPECT_EQ(wgl_get_system_image(idx, &argb, &type, &w, &h, &ht), WGLR_OK);
        EXPECT_EQ(type, 4u);
        EXPECT_EQ(ht, NULL_HANDLE);
        ASSERT_EQ(x_wgl_set_system_image(idx, 3, &s.t), WGLR_OK);
    }
    const HANDLE_T first = g_a_wgl_sys_tpl_img[idx];
    // The first image wins: a second set is refused and must leave the stored handle as it was.
    EXPECT_EQ(x_wgl_set_system_image(idx, 1, &other.t), WGLR_ALREADY_SET);
    EXPECT_EQ(g_a_wgl_sys_tpl_img[idx], first);
    EXPECT_EQ(x_wgl_set_system_image(72, 1, &other.t), WGLR_INV_ARG);
    ASSERT_EQ(wgl_get_system_image(idx, &argb, &type, &w, &h, &ht), WGLR_OK);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(ht, first);
    ASSERT_EQ(x_wgl_get_system_image(idx, NULL_HANDLE, &type, &w, &h, &ht), WGLR_OK);
    EXPECT_EQ(ht, first);
    EXPECT_EQ(x_wgl_get_system_image(idx, 0x7FFFFFF0u, &type, &w, &h, &ht), WGLR_INV_ARG) << "no such canvas";
    EXPECT_EQ(x_wgl_get_system_image(idx, NULL_HANDLE, nullptr, &w, &h, &ht), WGLR_INV_ARG);
    const WGL_CANVAS_STATUS_T rgb565 = {GL_COLORMODE_RGB565, {0, {0}, {0}, {0}}, NULL_HANDLE};
    // The call succeeds although there is no image for this mode, so callers have to test the
    // handle as well as the return code.
    ASSERT_EQ(wgl_get_system_image(idx, &rgb565, &type, &w, &h, &ht), WGLR_OK);
    EXPECT_EQ(ht, NULL_HANDLE) << "no system images for that mode";
}

// Start-up sets the animation ticks to every 50 ms, whatever came before
// (the tables it clears are put back for the other cases).
TEST_F(WglSysResTest, StartUpConfiguresTheAnimationTicks) {
    std::vector<HANDLE_T> imgs(g_a_wgl_sys_tpl_img, g_a_wgl_sys_tpl_img + WGL_SYS_IMAGE_COUNT);
    std::vector<GL_COLOR_T> clrs(g_a_wgl_sys_color, g_a_wgl_sys_color + WGL_SYS_COLOR_COUNT);
    // Differs from the start-up values in both mode and interval, so the change made by start-up
    // can be seen.
    const WGL_ANIM_CFG_T other = {100, WGL_ANIM_TICK_MODE_SKIP};
    ASSERT_EQ(x_wgl_init_animation_resource(&other), WGLR_OK);
    ASSERT_EQ(x_wgl_get_tick_mode(), WGL_ANIM_TICK_MODE_SKIP);
    // A second start-up runs up to the font manager, which runs already.
    EXPECT_EQ(wgl_init_default_sys_resource(), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_get_tick_mode(), WGL_ANIM_TICK_MODE_EVERY);
    EXPECT_EQ(x_wgl_get_tick_interval(), 50u);
    EXPECT_EQ(g_a_wgl_sys_tpl_img[70], NULL_HANDLE) << "the tables were cleared";
    // From the start-up call on, the checks are EXPECTs, which don't leave the function when they
    // fail. The tables are therefore restored even if one of them does; an ASSERT in between could
    // skip this.
    std::copy(imgs.begin(), imgs.end(), g_a_wgl_sys_tpl_img);
    std::copy(clrs.begin(), clrs.end(), g_a_wgl_sys_color);
}

// The colour table is CSS3's 147 names in alphabetical order, as Python's
// webcolors lists them.
TEST_F(WglSysResTest, ClutIsCss3) {
    // Prints one colour per line in the order of the sorted names, with the leading # cut off. The
    // reader below takes the first 6 characters of each line and so drops the newline.
    FILE *f = popen(
        "/usr/bin/python3 -c 'import webcolors as w\n"
        "for n in sorted(w.CSS3_NAMES_TO_HEX): print(w.CSS3_NAMES_TO_HEX[n][1:])'",
        "r");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> want;
    char line[64];
    while (std::fgets(line, sizeof(line), f) != nullptr) want.emplace_back(line, 6);
    // A missing interpreter or module ends the command with a non-zero status, which stops the
    // test here, before a short list is compared.
    ASSERT_EQ(pclose(f), 0) << "python3-webcolors is installed by scripts/install-deps.sh";
    const GL_COLOR_T *clut = nullptr;
    uint16_t n = 0;
    wgl_get_sys_clut(&clut, &n);
    ASSERT_EQ(n, 147);
    // Needed before the loop, which indexes the list by the table's count.
    ASSERT_EQ(want.size(), 147u);
    for (uint16_t i = 0; i < n; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof(hex), "%02x%02x%02x", clut[i].u1.r, clut[i].u2.g, clut[i].u3.b);
        EXPECT_EQ(want[i], hex) << i;
        EXPECT_EQ(clut[i].a, 255);
    }
    // A sum of zero means that all three channels are zero.
    EXPECT_EQ(clut[7].u1.r + clut[7].u2.g + clut[7].u3.b, 0) << "black";
    // The bitwise AND is 255 just when each of the three channels is 255.
    EXPECT_EQ(clut[143].u1.r & clut[143].u2.g & clut[143].u3.b, 255) << "white";
}

}  // namespace

namespace {

using namespace tvmw::test;

TEST(WglSysFontTest, NameLengthAndClearing) {
    ASSERT_EQ(x_wgl_set_system_font("fontA", 1, 0, FE_CMAP_ENC_UNICODE), WGLR_OK);
    // Written straight into the shared record because the setter has no argument for it. The value
    // 7 then shows which calls keep it.
    g_t_wgl_sys_font_info.i2_fixed_advance = 7;
    const std::string n31(31, 'n'), n32(32, 'n');
    // 31 characters is the longest name taken. The refusal must leave name and size as they were,
    // hence the read-back of "fontA" and 1.
    EXPECT_EQ(x_wgl_set_system_font(n32.c_str(), 3, 3, 3), WGLR_TOO_LONG);
    WGL_FONT_INFO_T f;
    ASSERT_EQ(x_wgl_get_system_font(&f), WGLR_OK);
    EXPECT_STREQ(f.s_font_name, "fontA");
    EXPECT_EQ(f.e_font_size, 1u);
    ASSERT_EQ(x_wgl_set_system_font(n31.c_str(), 0, 2, FE_CMAP_ENC_UNICODE), WGLR_OK);
    ASSERT_EQ(x_wgl_get_system_font(&f), WGLR_OK);
    EXPECT_EQ(std::string(f.s_font_name), n31);
    EXPECT_EQ(f.i2_fixed_advance, 7) << "a name leaves the fixed advance";
    // Without a name the record is cleared first and size, style and encoding are stored after
    // that, so these three hold the new values while the fixed advance of 7 is gone.
    ASSERT_EQ(x_wgl_set_system_font(nullptr, FE_FNT_SIZE_LARGE, 1, 0x756E6963u), WGLR_OK);
    ASSERT_EQ(x_wgl_get_system_font(&f), WGLR_OK);
    EXPECT_EQ(f.s_font_name[0], 0);
    EXPECT_EQ(f.i2_fixed_advance, 0) << "no name clears everything";
    EXPECT_EQ(f.e_font_size, 2u);
    EXPECT_EQ(f.e_font_style, 1u);
    EXPECT_EQ(f.e_cmap, 0x756E6963u);
    EXPECT_EQ(x_wgl_get_system_font(nullptr), WGLR_INV_ARG);
}

// Checks how a font description is turned into a handle and how a string's font is matched against
// one. The name "tool_dejavu" is known to the engine because SetUp has called tool_font().
TEST_F(WglStrTest, FontOfTheDescription) {
    WGL_FONT_INFO_T want{FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, "tool_dejavu", 0, 0};
    WGL_FONT_INFO_T cur{};
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(wgl_update_font_handle(&cur, &h, &want), WGLR_OK);
    EXPECT_NE(h, NULL_HANDLE);
    EXPECT_STREQ(cur.s_font_name, "tool_dejavu");
    WGL_STR_T s;
    ASSERT_EQ(wgl_str_init(&s, 4, 4, h), WGLR_OK);
    EXPECT_TRUE(wgl_str_check_font(&s, &want));
    WGL_FONT_INFO_T other = want;
    // One field differs at a time: first the size, then, with the size put back, the name. Each
    // must be enough on its own to fail the match.
    other.e_font_size = FE_FNT_SIZE_LARGE;
    EXPECT_FALSE(wgl_str_check_font(&s, &other));
    std::strcpy(other.s_font_name, "tool_other");
    other.e_font_size = want.e_font_size;
    EXPECT_FALSE(wgl_str_check_font(&s, &other));
    EXPECT_FALSE(wgl_str_check_font(nullptr, &want));
    EXPECT_EQ(wgl_str_destroy(&s), WGLR_OK);
    // A font the engine does not have: refused, the old handle kept.
    const HANDLE_T before = h;
    WGL_FONT_INFO_T bad = want;
    std::strcpy(bad.s_font_name, "no_such_font");
    // On failure both the handle and cur keep their old values, so the two still describe the same
    // font.
    EXPECT_EQ(wgl_update_font_handle(&cur, &h, &bad), WGLR_INV_ARG);
    EXPECT_EQ(h, before);
    EXPECT_STREQ(cur.s_font_name, "tool_dejavu");
    // The string didn't take over the font: after wgl_str_destroy the handle is still valid and
    // must be freed here.
    EXPECT_EQ(wgl_font_free(h), WGLR_OK);
}

}  // namespace
