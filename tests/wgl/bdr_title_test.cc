// Border titles on the headless display with the tests' font: placement by
// the drawn box for every alignment and direction, the title commands, the
// fonts a title holds, and the text drawn in the box colour on a palette
// canvas.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "handle_host.h"
#include "support/fail_alloc.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_test.h"

namespace {

// Has no terminator, so the length 3 always goes along with it.
const UTF16_T kAb[] = {'A', 'b', 'g'};

// Fills in a title description with a medium regular font. The font name stays empty, which
// selects the default resource. Tests that need just a font pass an empty rectangle and take
// t_font.
WGL_BDR_TITLE_INFO_T ttl_info(uint8_t align, GL_RECT_T r, uint16_t flags = 0) {
    WGL_BDR_TITLE_INFO_T t{};
    t.ui2_style = flags;
    t.t_font.e_font_size = FE_FNT_SIZE_MEDIUM;
    t.t_font.e_font_style = FE_STYLE_REGULAR;
    t.t_font.e_cmap = FE_CMAP_ENC_UNICODE;
    t.t_rc_ref = r;
    t.ui1_align = align;
    return t;
}

// One uniform border on a w x h surface of the given mode, the tests' font
// as "fnt_Default".
class BdrTitle : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: warm_up() draws text and needs the font, and the handles are counted
        // last, so that neither the font nor the renderer's own objects look like leaks in
        // TearDown().
        ASSERT_EQ(x_wgl_test_default_font(FONT_DEJAVU), 0);
        warm_up();
        live_ = handle_lib_live_count();
    }
    void TearDown() override {
        // The border goes first because its title holds a font. Then come the context, the surface
        // and the palette, each before the object it was made on.
        if (inst_ != nullptr) {
            EXPECT_EQ(wgl_bdr_uniform_inst_destroy(inst_), WGLR_OK);
        }
        for (HANDLE_T h : {gc_, surf_, pal_}) {
            if (h != NULL_HANDLE) {
                EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
            }
        }
        EXPECT_EQ(handle_lib_live_count(), live_) << "handles left: fonts of titles included";
    }
    // The string renderer makes objects of its own on its first string:
    // made before the handles are counted.
    static void warm_up() {
        static bool done = false;
        if (done) return;
        // Set before the work is done, so a failed warm-up is reported once and not repeated by
        // each later test.
        done = true;
        GL_SURFACE_DESC_T d = {16, 16, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        HANDLE_T s = NULL_HANDLE, g = NULL_HANDLE, f = NULL_HANDLE;
        ASSERT_EQ(x_gl_surface_create(&d, &s), GLR_OK);
        ASSERT_EQ(x_gl_create_graphics(s, nullptr, nullptr, &g), GLR_OK);
        WGL_FONT_INFO_T fi = ttl_info(0x11, {}).t_font;
        ASSERT_EQ(wgl_font_create(&fi, &f), WGLR_OK);
        const GL_COLOR_T c = x_wgl_test_color(0xFF010101u);
        // Drawn for its side effect alone; nobody looks at the pixels.
        EXPECT_EQ(x_gl_draw_ustring_ex(g, 0, 0, 0, kAb, 3, nullptr, 0, f, &c, &c, nullptr, 0, 0, 0, 0, 0), GLR_OK);
        EXPECT_EQ(wgl_font_free(f), WGLR_OK);
        EXPECT_EQ(x_gl_obj_free(g), GLR_OK);
        EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
    }
    // Creates palette, surface, context and border in this order, because each needs the one
    // before. The palette is made in CLUT8 mode only; otherwise pal_ stays null and the surface
    // gets no palette.
    void make(uint32_t w, uint32_t h, GL_COLORMODE_T mode = GL_COLORMODE_ARGB8888) {
        w_ = w;
        h_ = h;
        mode_ = mode;
        cvs_.e_clr_mode = mode;
        if (mode == GL_COLORMODE_ARGB_CLUT8) {
            std::vector<GL_COLOR_T> e(256);
            // Entry i is opaque with i as its red value, so no two indices share a colour. Entry 0
            // is then replaced by full transparency.
            for (int i = 0; i < 256; ++i) e[i] = x_wgl_test_color(0xFF000000u | static_cast<uint32_t>(i) << 16);
            e[0] = x_wgl_test_color(0x00000000u);
            ASSERT_EQ(x_gl_palette_create(mode, 256, e.data(), &pal_), GLR_OK);
            cvs_.h_palette = pal_;
            cvs_.t_clr_transp = GL_COLOR_T{};  // index 0
        }
        GL_SURFACE_DESC_T d = {w, h, mode, pal_, NULL_HANDLE};
        ASSERT_EQ(x_gl_surface_create(&d, &surf_), GLR_OK);
        ASSERT_EQ(x_gl_create_graphics(surf_, nullptr, nullptr, &gc_), GLR_OK);
        WGL_BDR_CREATE_INFO_T info = {w, h, 0, &cvs_};
        ASSERT_EQ(wgl_bdr_uniform_inst_create(&inst_, &info), WGLR_OK);
        // A thin band (a paint inside the content rectangle draws no title)
        // in the default, transparent colours: only the title is drawn.
        WGL_INSET_T thin = {1, 1, 1, 1};
        ASSERT_EQ(cmd(WGL_CMD_GL_SET_INSET, &thin), WGLR_OK);
    }
    int32_t cmd(uint32_t code, void *p1 = nullptr, void *p2 = nullptr) {
        return wgl_bdr_uniform_cmd_proc(inst_, code, p1, p2);
    }
    void colors(uint8_t role, GL_COLOR_T c) {
        WGL_COLOR_INFO_T in{};
        // Both entries get the colour, so the enabled and the disabled state paint alike.
        in.ui4_kind = WGL_COLOR_SET_BASIC;
        in.at_color[0] = in.at_color[1] = c;
        ASSERT_EQ(cmd(WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(role), &in), WGLR_OK);
    }
    // Clears and paints the whole border as visible and enabled. It returns the result of the
    // paint instead of checking it. In CLUT8 mode the zero colour stands for index 0, so a blank
    // pixel reads 0 in both modes.
    int32_t paint() {
        const GL_COLOR_T zero{};
        const GL_RECT_T all = {0, 0, static_cast<int32_t>(w_), static_cast<int32_t>(h_)};
        EXPECT_EQ(x_gl_set_color(gc_, &zero), GLR_OK);
        EXPECT_EQ(x_gl_fill_rect(gc_, &all), GLR_OK);
        return wgl_bdr_uniform_paint(inst_, gc_, 0, nullptr, 0x03);
    }
    // Pixel values (32-bit ARGB, or the index in CLUT8), row by row.
    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> v(w_ * h_);
        GL_LOCK_INFO_T li;
        EXPECT_EQ(x_gl_surface_lock(surf_, nullptr, 0, &li), GLR_OK);
        const auto *p = static_cast<const uint8_t *>(li.at_subplane[0].pv_bits);
        for (uint32_t y = 0; y < h_; ++y)
            for (uint32_t x = 0; x < w_; ++x) {
                const uint8_t *q = p + y * li.at_subplane[0].ui4_pitch;
                // CLUT8 has one byte per pixel and ARGB8888 four, hence the step of x against x *
                // 4 within the row.
                if (mode_ == GL_COLORMODE_ARGB_CLUT8) {
                    v[y * w_ + x] = q[x];
                } else {
                    std::memcpy(&v[y * w_ + x], q + x * 4, 4);
                }
            }
        EXPECT_EQ(x_gl_surface_unlock(surf_, nullptr), GLR_OK);
        return v;
    }
    // The smallest rectangle around all pixels that are not 0, with right and bottom exclusive
    // like any GL_RECT_T.
    GL_RECT_T ink_box() {
        const std::vector<uint32_t> v = pixels();
        // Starts inside out, so the first painted pixel sets all four sides. On a blank surface it
        // stays that way and i4_right is negative, which the check for "drawn" relies on. Code
        // that subtracts the sides needs at least one painted pixel.
        GL_RECT_T b = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] == 0) continue;
            const int32_t x = static_cast<int32_t>(i % w_), y = static_cast<int32_t>(i / w_);
            b = {std::min(b.i4_left, x), std::min(b.i4_top, y), std::max(b.i4_right, x + 1),
                 std::max(b.i4_bottom, y + 1)};
        }
        return b;
    }
    // The size the font engine measures for the text in the medium default font.
    void measure(int32_t *pw, int32_t *ph) {
        WGL_FONT_INFO_T f = ttl_info(0x11, {}).t_font;
        std::strcpy(f.s_font_name, "fnt_Default");
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(wgl_font_create(&f, &h), WGLR_OK);
        int32_t unused = 0;
        int16_t fh = 0;
        // The width comes from the string but the height from the font, because the title's box is
        // as tall as the font whatever letters it holds. The string's own height is thrown away.
        ASSERT_EQ(x_fe_get_string_size(h, kAb, 3, pw, &unused), FER_OK);
        ASSERT_EQ(x_fe_get_height(h, &fh), FER_OK);
        *ph = fh;
        ASSERT_EQ(wgl_font_free(h), WGLR_OK);
    }

    void *inst_ = nullptr;
    HANDLE_T surf_ = NULL_HANDLE, gc_ = NULL_HANDLE, pal_ = NULL_HANDLE;
    WGL_CANVAS_STATUS_T cvs_{};
    GL_COLORMODE_T mode_ = GL_COLORMODE_ARGB8888;
    uint32_t w_ = 0, h_ = 0, live_ = 0;
};

bool same(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}

TEST_F(BdrTitle, BoxPlacedByEveryAlignmentAndDirection) {
    make(200, 80);
    // Text and box share one colour, so ink_box() finds the full title box and not just the
    // outline of the letters.
    const GL_COLOR_T ink = x_wgl_test_color(0xFFFAFA00u);
    colors(WGL_CLR_BDR_TITLE_FG, ink);
    colors(WGL_CLR_BDR_TITLE_BK, ink);
    int32_t w = 0, h = 0;
    measure(&w, &h);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    // 181 wide and 71 high. Lying away from the surface's edges, it shows a title placed against
    // the widget instead of against this rectangle.
    const GL_RECT_T tr = {10, 5, 191, 76};
    const uint8_t aligns[] = {0x11, 0x12, 0x14, 0x21, 0x22, 0x24, 0x41, 0x42, 0x44};
    // Set once, before any title info. The info commands in the loop change font and place and
    // leave the text alone.
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, const_cast<UTF16_T *>(kAb), x_wgl_test_word(3)), WGLR_OK);
    for (uint8_t dir : {1, 2}) {
        ASSERT_EQ(cmd(WGL_CMD_GL_SET_BDR_TEXT_DIRECTION, x_wgl_test_word(dir)), WGLR_OK);
        for (uint8_t a : aligns) {
            WGL_BDR_TITLE_INFO_T ti = ttl_info(a, tr);
            ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &ti), WGLR_OK);
            ASSERT_EQ(paint(), WGLR_OK);
            uint8_t hz = a & 0xF0;
            // Direction 2 swaps left and right and leaves the centre as it is; the vertical digit
            // has no part in this.
            if (dir == 2) hz = hz == 0x10 ? 0x40 : hz == 0x40 ? 0x10 : hz;
            // For a text 40 wide, left gives 10, centre gives 10 + (141 >> 1) = 80 and right gives
            // 191 - 40 = 151.
            const int32_t x = hz == 0x10 ? tr.i4_left : hz == 0x20 ? tr.i4_left + ((181 - w) >> 1) : tr.i4_right - w;
            const uint8_t v = a & 0x0F;
            const int32_t y = v == 1 ? tr.i4_top : v == 2 ? tr.i4_top + ((71 - h) >> 1) : tr.i4_bottom - h;
            const GL_RECT_T want = {x, y, x + w, y + h};
            const GL_RECT_T got = ink_box();
            EXPECT_TRUE(same(got, want)) << "align 0x" << std::hex << int(a) << " dir " << int(dir) << std::dec
                                         << ": got {" << got.i4_left << "," << got.i4_top << "," << got.i4_right << ","
                                         << got.i4_bottom << "} want {" << want.i4_left << "," << want.i4_top << ","
                                         << want.i4_right << "," << want.i4_bottom << "}";
        }
    }
}

// A new border's title starts with the system font as the host set it.
TEST_F(BdrTitle, TitleStartsWithTheSystemFont) {
    const WGL_FONT_INFO_T saved = g_t_wgl_sys_font_info;
    ASSERT_EQ(x_wgl_set_system_font("fnt_Default", FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE), WGLR_OK);
    make(100, 40);
    // Put back before the title is read, so the values checked below can only come from what the
    // border took over when it was created.
    g_t_wgl_sys_font_info = saved;
    WGL_BDR_TITLE_INFO_T out{};
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_INFO, &out), WGLR_OK);
    EXPECT_EQ(out.t_font.e_font_size, FE_FNT_SIZE_MEDIUM);
    EXPECT_STREQ(out.t_font.s_font_name, "fnt_Default");
    // The same description again keeps the title's font (same-font check);
    // another size makes a new one.
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, const_cast<UTF16_T *>(kAb), x_wgl_test_word(3)), WGLR_OK);
    // Counted after the text is set, so that a font made for the text is already included.
    const uint32_t live = handle_lib_live_count();
    WGL_BDR_TITLE_INFO_T same = out;
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &same), WGLR_OK);
    EXPECT_EQ(handle_lib_live_count(), live) << "no new font for the same description";
    same.t_font.e_font_size = FE_FNT_SIZE_SMALL;
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &same), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_INFO, &out), WGLR_OK);
    EXPECT_EQ(out.t_font.e_font_size, FE_FNT_SIZE_SMALL);
}

TEST_F(BdrTitle, CommandsOfTheTitle) {
    make(100, 40);
    WGL_BDR_TITLE_INFO_T out{};
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_INFO, &out), WGLR_OK);
    // Centred both ways is what a new title starts with.
    EXPECT_EQ(out.ui1_align, 0x22);
    EXPECT_EQ(out.t_font.e_font_size, FE_FNT_SIZE_LARGE) << "the system font";
    EXPECT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_INFO, nullptr), WGLR_INV_ARG);
    struct Bad {
        const char *what;
        WGL_BDR_TITLE_INFO_T info;
    };
    // Each entry has a single thing wrong, so a refusal can be pinned on that one field.
    const Bad bad[] = {
        {"flag bit 1", ttl_info(0x11, {0, 0, 10, 10}, 0x2)},   {"left above right", ttl_info(0x11, {11, 0, 10, 10})},
        {"top above bottom", ttl_info(0x11, {0, 11, 10, 10})}, {"alignment 0x33", ttl_info(0x33, {0, 0, 10, 10})},
        {"alignment 0", ttl_info(0, {0, 0, 10, 10})},
    };
    for (const Bad &b : bad) {
        WGL_BDR_TITLE_INFO_T i = b.info;
        EXPECT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &i), WGLR_INV_ARG) << b.what;
    }
    EXPECT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_INFO, nullptr), WGLR_INV_ARG);
    WGL_BDR_TITLE_INFO_T good = ttl_info(0x44, {1, 2, 3, 4}, 0x1);
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &good), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_INFO, &out), WGLR_OK);
    EXPECT_STREQ(out.t_font.s_font_name, "fnt_Default") << "an empty name becomes the default resource";
    EXPECT_EQ(out.ui1_align, 0x44);
    // A font that cannot be made: refused, the info stays.
    WGL_BDR_TITLE_INFO_T nofont = ttl_info(0x11, {0, 0, 5, 5});
    std::strcpy(nofont.t_font.s_font_name, "no_such_font");
    EXPECT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &nofont), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_INFO, &out), WGLR_OK);
    // Still the alignment of the last accepted info and not the 0x11 of the refused one.
    EXPECT_EQ(out.ui1_align, 0x44);
    // Text: null with a length refused, the buffer must hold the terminator.
    EXPECT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, nullptr, x_wgl_test_word(2)), WGLR_INV_ARG);
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, const_cast<UTF16_T *>(kAb), x_wgl_test_word(3)), WGLR_OK);
    // Filled with 9 so that a terminator written by the command can be told from what was there
    // before.
    UTF16_T buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Three characters need room for four, as the terminator counts.
    EXPECT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_TEXT, buf, x_wgl_test_word(3)), WGLR_BUF_TOO_SMALL);
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_TEXT, buf, x_wgl_test_word(4)), WGLR_OK);
    EXPECT_EQ(std::memcmp(buf, kAb, sizeof kAb), 0);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_TEXT, nullptr, x_wgl_test_word(4)), WGLR_INV_ARG);
    // A long text grows the buffer; null with 0 clears.
    std::vector<UTF16_T> lng(300, 'x');
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, lng.data(), x_wgl_test_word(300)), WGLR_OK);
    // 300 characters and the terminator.
    std::vector<UTF16_T> back(301);
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_TEXT, back.data(), x_wgl_test_word(301)), WGLR_OK);
    EXPECT_EQ(back[299], 'x');
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, nullptr, x_wgl_test_word(0)), WGLR_OK);
    // An empty text still writes its terminator, and a length of 1 is enough for it.
    EXPECT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_TEXT, buf, x_wgl_test_word(1)), WGLR_OK);
    EXPECT_EQ(buf[0], 0);
}

// A title text set before any title info takes its font from the default
// description: a font that cannot be made is an internal failure.
TEST_F(BdrTitle, TextBeforeInfoUsesTheDefaultFont) {
    make(100, 40);
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, const_cast<UTF16_T *>(kAb), x_wgl_test_word(3)), WGLR_OK);
    const GL_COLOR_T ink = x_wgl_test_color(0xFF00FA00u);
    colors(WGL_CLR_BDR_TITLE_FG, ink);
    colors(WGL_CLR_BDR_TITLE_BK, ink);
    EXPECT_EQ(paint(), WGLR_OK);
    EXPECT_GT(ink_box().i4_right, 0) << "drawn";
}

// A refused allocation at any step of a title change leaves no font
// reference behind and keeps the title as it was.
TEST_F(BdrTitle, FailedStepsReleaseTheNewFont) {
    // Each turn takes a new border and moves the point of failure one allocation further, until
    // both commands get through.
    for (long n = 0; n < 40; ++n) {
        make(100, 40);
        const uint32_t held = handle_lib_live_count();
        WGL_BDR_TITLE_INFO_T ti = ttl_info(0x12, {0, 0, 100, 40});
        int32_t r;
        {
            // The inner block ends the failure together with the command, so the reads and checks
            // after it can allocate as usual.
            tvmw::test::FailAllocs fail(n);
            r = cmd(WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &ti);
        }
        WGL_BDR_TITLE_INFO_T out{};
        ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_GET_TITLE_INFO, &out), WGLR_OK);
        if (r != WGLR_OK) {
            // A refused change must give back whatever it had already taken, and the title keeps
            // its default alignment of 0x22.
            EXPECT_EQ(handle_lib_live_count(), held) << n;
            EXPECT_EQ(out.ui1_align, 0x22) << n;
        } else {
            EXPECT_EQ(out.ui1_align, 0x12) << n;
        }
        {
            tvmw::test::FailAllocs fail(n);
            r = cmd(WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, const_cast<UTF16_T *>(kAb), x_wgl_test_word(3));
        }
        // The title info may have been refused above, so the text command may also have to make
        // the font; that is why an internal failure is accepted next to the lack of memory.
        EXPECT_TRUE(r == WGLR_OK || r == WGLR_OUT_OF_MEMORY || r == WGLR_INTERNAL) << n << ": " << r;
        // Called by hand to free this turn's objects and to compare the handle count, so a leak
        // shows up at the n that caused it.
        TearDown();
        // TearDown() leaves the members as they are. Without this, gtest's own call at the end
        // would free the same handles again.
        inst_ = nullptr;
        gc_ = surf_ = pal_ = NULL_HANDLE;
        if (r == WGLR_OK && n > 8) break;
    }
}

TEST_F(BdrTitle, ManyBordersWithTitlesLeaveNothing) {
    make(100, 40);
    WGL_BDR_TITLE_INFO_T ti = ttl_info(0x22, {0, 0, 100, 40});
    WGL_CANVAS_STATUS_T cvs{};
    cvs.e_clr_mode = GL_COLORMODE_ARGB8888;
    WGL_BDR_CREATE_INFO_T info = {100, 40, 0, &cvs};
    for (int i = 0; i < 1000; ++i) {
        void *b = nullptr;
        ASSERT_EQ(wgl_bdr_uniform_inst_create(&b, &info), WGLR_OK);
        // Goes through sizes 0, 1 and 2, so neighbouring borders hold different fonts. One font
        // left behind per border would show in the handle count of TearDown().
        ti.t_font.e_font_size = static_cast<uint32_t>(i % 3);
        ASSERT_EQ(wgl_bdr_uniform_cmd_proc(b, WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &ti, nullptr), WGLR_OK);
        ASSERT_EQ(wgl_bdr_uniform_cmd_proc(b, WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, const_cast<UTF16_T *>(kAb),
                                           x_wgl_test_word(3)),
                  WGLR_OK);
        ASSERT_EQ(wgl_bdr_uniform_inst_destroy(b), WGLR_OK);
    }
}

// On a palette canvas a transparent text colour over a box is drawn in the
// box colour; without a box nothing is drawn.
TEST_F(BdrTitle, TransparentTextOnAPaletteCanvas) {
    make(100, 40, GL_COLORMODE_ARGB_CLUT8);
    GL_COLOR_T fg{}, bk{};
    fg.u3.index = 0;  // the transparent index
    bk.u3.index = 77;
    colors(WGL_CLR_BDR_TITLE_FG, fg);
    colors(WGL_CLR_BDR_TITLE_BK, bk);
    // The border's own background gets the transparent index as well, which leaves the title as
    // the only thing that can show.
    colors(WGL_CLR_BDR_BK, fg);
    WGL_BDR_TITLE_INFO_T ti = ttl_info(0x11, {0, 0, 100, 40});
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &ti), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, const_cast<UTF16_T *>(kAb), x_wgl_test_word(3)), WGLR_OK);
    ASSERT_EQ(paint(), WGLR_OK);
    const std::vector<uint32_t> v = pixels();
    // box counts pixels of index 77, and other counts any index apart from 77 and 0, such as the
    // edge of a letter blended into a third colour.
    int other = 0, box = 0;
    for (uint32_t p : v) {
        if (p == 77)
            ++box;
        else if (p != 0)
            ++other;
    }
    EXPECT_GT(box, 0);
    EXPECT_EQ(other, 0) << "text and box in the one box colour";
    // Without a box there is no colour for the transparent text to take over, so the surface must
    // stay at index 0.
    ti.ui2_style = WGL_BDR_TITLE_FLAG_NO_BK;
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &ti), WGLR_OK);
    ASSERT_EQ(paint(), WGLR_OK);
    for (uint32_t p : pixels()) ASSERT_EQ(p, 0u);
}

// The template-image border's title: while focused, the focus font
// measures and draws it; a second focus font replaces the first.
TEST_F(BdrTitle, FocusFontOfTheTemplateImageBorder) {
    make(200, 60);  // the surface; the uniform border stays unused
    WGL_CANVAS_STATUS_T cvs{};
    cvs.e_clr_mode = GL_COLORMODE_ARGB8888;
    WGL_BDR_CREATE_INFO_T info = {200, 60, 0, &cvs};
    void *t = nullptr;
    ASSERT_EQ(wgl_bdr_timg_inst_create(&t, &info), WGLR_OK);
    // The fixture's cmd() talks to the uniform border, so this one sends commands to the
    // template-image border instead.
    auto tcmd = [&](uint32_t code, void *p1, void *p2 = nullptr) { return wgl_bdr_timg_cmd_proc(t, code, p1, p2); };
    // No background, so that ink_box() measures the title alone.
    ASSERT_EQ(tcmd(WGL_CMD_BDR_TIMG_SET_BK_IMG_MODE, x_wgl_test_word(2)), WGLR_OK);
    WGL_INSET_T thin = {1, 1, 1, 1};
    ASSERT_EQ(tcmd(WGL_CMD_GL_SET_INSET, &thin), WGLR_OK);
    WGL_COLOR_INFO_T ink{};
    ink.at_color[0] = ink.at_color[1] = x_wgl_test_color(0xFF00C8C8u);
    ASSERT_EQ(tcmd(WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_TIMG_TITLE_FG), &ink), WGLR_OK);
    ASSERT_EQ(tcmd(WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(WGL_CLR_BDR_TIMG_TITLE_BK), &ink), WGLR_OK);
    WGL_BDR_TITLE_INFO_T ti = ttl_info(0x11, {0, 0, 200, 60});
    ASSERT_EQ(tcmd(WGL_CMD_BDR_TIMG_SET_TITLE_INFO, &ti), WGLR_OK);
    ASSERT_EQ(tcmd(WGL_CMD_BDR_TIMG_SET_TITLE_TEXT, const_cast<UTF16_T *>(kAb), x_wgl_test_word(3)), WGLR_OK);
    WGL_BDR_TITLE_INFO_T big = ttl_info(0x11, {});
    // The title itself is medium. The two sizes differ in height, which shows below which font was
    // used.
    big.t_font.e_font_size = FE_FNT_SIZE_LARGE;
    ASSERT_EQ(tcmd(WGL_CMD_BDR_TIMG_SET_FOCUS_FONT, &big), WGLR_OK);
    const uint32_t one = handle_lib_live_count();
    ASSERT_EQ(tcmd(WGL_CMD_BDR_TIMG_SET_FOCUS_FONT, &big), WGLR_OK);
    EXPECT_EQ(handle_lib_live_count(), one) << "the first focus font was released";
    WGL_BDR_TITLE_INFO_T nofont = big;
    std::strcpy(nofont.t_font.s_font_name, "no_such_font");
    // The refusal leaves the earlier focus font in place: the focused box below is still as tall
    // as the large font.
    EXPECT_EQ(tcmd(WGL_CMD_BDR_TIMG_SET_FOCUS_FONT, &nofont), WGLR_INV_ARG);
    // Paints the template-image border into the fixture's surface, which it clears first because
    // the second box may not cover the first.
    auto box = [&](uint16_t state) {
        const GL_COLOR_T zero{};
        const GL_RECT_T all = {0, 0, 200, 60};
        EXPECT_EQ(x_gl_set_color(gc_, &zero), GLR_OK);
        EXPECT_EQ(x_gl_fill_rect(gc_, &all), GLR_OK);
        EXPECT_EQ(wgl_bdr_timg_paint(t, gc_, 0, nullptr, state), WGLR_OK);
        return ink_box();
    };
    auto height_of = [](uint32_t size) {
        WGL_FONT_INFO_T f = ttl_info(0x11, {}).t_font;
        f.e_font_size = size;
        std::strcpy(f.s_font_name, "fnt_Default");
        HANDLE_T h = NULL_HANDLE;
        int16_t fh = 0;
        EXPECT_EQ(wgl_font_create(&f, &h), WGLR_OK);
        EXPECT_EQ(x_fe_get_height(h, &fh), FER_OK);
        EXPECT_EQ(wgl_font_free(h), WGLR_OK);
        return static_cast<int32_t>(fh);
    };
    // 0x03 is visible and enabled; 0x0F adds the focus path and the focus.
    const GL_RECT_T plain = box(0x03), focused = box(0x0F);
    EXPECT_EQ(plain.i4_bottom - plain.i4_top, height_of(FE_FNT_SIZE_MEDIUM));
    EXPECT_EQ(focused.i4_bottom - focused.i4_top, height_of(FE_FNT_SIZE_LARGE));
    EXPECT_GT(focused.i4_right - focused.i4_left, plain.i4_right - plain.i4_left);
    // Destroyed before the test ends, since TearDown() knows nothing of this border and would
    // count its fonts as left over.
    ASSERT_EQ(wgl_bdr_timg_inst_destroy(t), WGLR_OK);
}

}  // namespace
