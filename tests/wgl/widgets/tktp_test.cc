// test-labels: directfb threads
// test-program: pg  the progress bar and ticker family
// The scrolling ticker: the content's steps against a filmstrip of the
// whole text drawn once, its commands and edge cases; the tick procedure
// called directly; and the tick thread's life on manual time, waited for
// by its rounds and its semaphore, never by sleeping.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/os_internal.h"
#include "os/os_seams.h"
#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "support/name_squatter.h"
#include "tests/wgl/widgets/basic_env.h"
#include "wgl/widgets/tktp/wgl_tktp_internal.h"
#include "x_fe.h"
#include "x_os.h"
#include "x_timer.h"
#include "x_wgl_tktp.h"

namespace {

using namespace tvmw::test;
namespace tk = tvmw::wgl::tktp;

static_assert(sizeof(WGL_TKTP_REGION_T) == 20, "region");
static_assert(sizeof(WGL_TKTP_INIT_T) == 24, "init");

std::u16string tk_u(const char *s) {
    std::u16string r;
    while (*s != 0) r.push_back(static_cast<unsigned char>(*s++));
    return r;
}
const UTF16_T *tk_w(const std::u16string &s) { return reinterpret_cast<const UTF16_T *>(s.c_str()); }

// ---- Content ---------------------------------------------------------------

// A ticker content on a surface of its own, with a string object of the
// system font.
struct Ticker {
    BasicSurface s;
    WGL_STR_T str{};
    HANDLE_T font = NULL_HANDLE;
    void *pv = nullptr;
    GL_RECT_T rc;
    // The system font, or the font fi_given names.
    Ticker(GL_RECT_T r, uint8_t scroll_short = 1, uint32_t style = 0, const WGL_FONT_INFO_T *fi_given = nullptr)
        : s(400, 80), rc(r) {
        WGL_FONT_INFO_T fi{};
        if (fi_given != nullptr)
            fi = *fi_given;
        else
            EXPECT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
        EXPECT_EQ(wgl_font_create(&fi, &font), WGLR_OK);
        EXPECT_EQ(wgl_str_init(&str, 1000, 2000, font), WGLR_OK);
        WGL_TKTP_CNT_INIT_T init{style, &str, 1, scroll_short};
        WGL_CONTENT_CREATE_INFO_T ci{r, &s.cvs, reinterpret_cast<uintptr_t>(&init)};
        EXPECT_EQ(wgl_tktp_cnt_def_inst_create(&pv, &ci), WGLR_OK);
        EXPECT_EQ(cmd(WGL_CNT_TKTP_SET_ORIGIN, nullptr, nullptr), WGLR_OK);
    }
    ~Ticker() {
        EXPECT_EQ(wgl_tktp_cnt_def_inst_destroy(pv), WGLR_OK);
        EXPECT_EQ(wgl_str_destroy(&str), WGLR_OK);
        EXPECT_EQ(wgl_font_free(font), WGLR_OK);
    }
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;
    int32_t cmd(uint32_t c, void *p1, void *p2 = nullptr) { return wgl_tktp_cnt_def_cmd_proc(pv, c, p1, p2); }
    // The text set; whether it scrolls.
    uint8_t text(const std::u16string &t) {
        EXPECT_EQ(wgl_str_set_text(&str, tk_w(t), static_cast<uint16_t>(t.size())), WGLR_OK);
        uint8_t f = 9;
        EXPECT_EQ(cmd(WGL_CNT_TKTP_TEXT_CHANGED, &f), WGLR_OK);
        return f;
    }
    int32_t arm(bool one_pass) {
        uint8_t b = one_pass ? 1 : 0;
        return cmd(WGL_CNT_TKTP_ARM, &b);
    }
    std::pair<int, int> step() {
        uint8_t out[2] = {9, 9}, any = 1;
        EXPECT_EQ(cmd(WGL_CNT_TKTP_STEP, &any, out), WGLR_OK);
        return {out[0], out[1]};
    }
    uint8_t can() {
        uint8_t b = 9;
        EXPECT_EQ(cmd(WGL_CNT_TKTP_CAN_SCROLL, &b), WGLR_OK);
        return b;
    }
    uint16_t get_step() {
        uint16_t v = 0;
        EXPECT_EQ(cmd(WGL_CNT_TKTP_GET_STEP, &v), WGLR_OK);
        return v;
    }
    int32_t width() {
        int32_t v = 0;
        EXPECT_EQ(wgl_str_get_width(&str, &v), WGLR_OK);
        return v;
    }
    int32_t max_adv() {
        int16_t x = 0, y = 0;
        EXPECT_EQ(x_fe_get_max_advance(font, &x, &y), 0);
        return x;
    }
    void paint() { EXPECT_EQ(wgl_tktp_cnt_def_paint(pv, s.gc, 0, nullptr, WGL_PAINT_STATE_ENABLED), WGLR_OK); }
};

// A face that cannot tell its maximum advance (it answers 0) counts as one
// of 20 pixels: steps are capped at 20 and the strip's shift, which
// divides by the advance, goes on instead of dividing by zero.
TEST(TktpCnt, ZeroMaximumAdvanceCountsAsTwenty) {
    static const bool b_font = [] {
        const std::string path = std::string(FONT_FIXTURES) + "/zeromax.ttf";
        return x_fe_add_file_font("fnt_tk_zeromax", path.c_str(), 16, 16, 16) == FER_OK;
    }();
    ASSERT_TRUE(b_font);
    WGL_FONT_INFO_T fi{};
    fi.e_font_size = FE_FNT_SIZE_SMALL;
    fi.e_font_style = FE_STYLE_REGULAR;
    fi.e_cmap = FE_CMAP_ENC_UNICODE;
    std::strcpy(fi.s_font_name, "fnt_tk_zeromax");
    Ticker t({10, 10, 110, 40}, 1, 0, &fi);
    ASSERT_EQ(t.max_adv(), 0) << "the face must not tell its maximum advance";
    ASSERT_EQ(t.text(tk_u("0123456789012345678901234567890123456789")), 1);
    ASSERT_GT(t.width(), 100);
    ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_STEP, x_wgl_test_word(30)), WGLR_OK);
    EXPECT_EQ(t.get_step(), 20u);
    ASSERT_EQ(t.arm(false), WGLR_OK);
    for (int i = 0; i < 40; ++i) {
        (void)t.step();
        t.paint();
    }
}

TEST(TktpCnt, WhatScrolls) {
    const GL_RECT_T r{10, 10, 110, 40};
    {
        Ticker t(r);
        EXPECT_EQ(t.text(tk_u("")), 0) << "empty";
        EXPECT_EQ(t.arm(false), WGLR_INTERNAL) << "nothing rendered";
        EXPECT_EQ(t.can(), 0);
    }
    {
        // Exactly as wide as the text rectangle: only with scroll-short.
        Ticker probe(r);
        (void)probe.text(tk_u("abcdefgh"));
        const int32_t tw = probe.width();
        const GL_RECT_T exact{10, 10, 10 + tw, 40};
        Ticker no(exact, 0), yes(exact, 1);
        EXPECT_EQ(no.text(tk_u("abcdefgh")), 0);
        EXPECT_EQ(yes.text(tk_u("abcdefgh")), 1);
        Ticker longer({10, 10, 9 + tw, 40}, 0);
        EXPECT_EQ(longer.text(tk_u("abcdefgh")), 1);
    }
    {
        Ticker t(r);
        EXPECT_EQ(t.text(tk_u("abc")), 1);
        WGL_INSET_T in{60, 60, 0, 0};
        uint8_t f = 9;
        EXPECT_EQ(t.cmd(WGL_CNT_TKTP_SET_INSET_INNER, &in, &f), WGLR_OK);
        EXPECT_EQ(f, 0) << "a text rectangle of nothing";
        EXPECT_EQ(t.cmd(WGL_CNT_TKTP_SET_INSET_INNER, nullptr, &f), WGLR_OK);
        EXPECT_EQ(f, 1);
    }
}

TEST(TktpCnt, StepClampAndCommands) {
    Ticker t({10, 10, 110, 40});
    const int32_t adv = t.max_adv();
    EXPECT_EQ(t.cmd(WGL_CNT_TKTP_SET_STEP, x_wgl_test_word(0)), WGLR_OK);
    EXPECT_EQ(t.get_step(), 0) << "stored; the widget refuses it";
    EXPECT_EQ(t.cmd(WGL_CNT_TKTP_SET_STEP, x_wgl_test_word(500)), WGLR_OK);
    EXPECT_EQ(t.get_step(), std::min(adv, 100));
    EXPECT_EQ(t.cmd(WGL_CNT_TKTP_SET_COLOR, x_wgl_test_word(3), nullptr), WGLR_INV_TARGET);
    GL_COLOR_T c{};
    EXPECT_EQ(t.cmd(WGL_CNT_TKTP_GET_COLOR, x_wgl_test_word(0x81), &c), WGLR_OK);
    EXPECT_EQ(x_wgl_test_color(x_wgl_test_sys_color(73)).u1.r, c.u1.r);
    EXPECT_EQ(t.cmd(WGL_CNT_TKTP_SET_ALIGN, x_wgl_test_word(0x33)), WGLR_INV_ARG);
    EXPECT_EQ(t.cmd(WGL_CNT_TKTP_SET_INSET, nullptr), WGLR_INV_CMD) << "the widget's code";
    EXPECT_EQ(t.cmd(WGL_CNT_TKTP_STEP, nullptr, nullptr), WGLR_INV_ARG);
    uint8_t out[2];
    uint8_t any = 1;
    EXPECT_EQ(t.cmd(WGL_CNT_TKTP_STEP, &any, out), WGLR_INTERNAL) << "not rendered";
    int32_t ph = 0;
    EXPECT_EQ(t.cmd(WGL_CNT_TKTP_GET_PREF_HEIGHT, &ph), WGLR_OK);
    int16_t fh = 0;
    ASSERT_EQ(x_fe_get_height(t.font, &fh), 0);
    EXPECT_EQ(ph, fh);
}

// The pass ends: one-pass after the total distance with {1, 1} and
// nothing left to scroll; repeating every total distance with {1, 0}.
TEST(TktpCnt, PassEnds) {
    for (bool one : {true, false}) {
        Ticker t({10, 10, 110, 40});
        ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_STEP, x_wgl_test_word(7)), WGLR_OK);
        ASSERT_EQ(t.text(tk_u("A moving line of text")), 1);
        ASSERT_EQ(t.arm(one), WGLR_OK);
        const int32_t total = 100 + t.width();
        const int n = (total + 6) / 7;
        for (int lap = 0; lap < (one ? 1 : 3); ++lap) {
            for (int k = 1; k < n; ++k) ASSERT_EQ(t.step(), std::make_pair(0, 0)) << k;
            EXPECT_EQ(t.step(), std::make_pair(1, one ? 1 : 0));
        }
        if (one) {
            EXPECT_EQ(t.can(), 0);
            EXPECT_EQ(t.step(), std::make_pair(1, 1)) << "stays over";
        } else {
            EXPECT_EQ(t.can(), 1);
        }
    }
}

// The filmstrip: the whole text drawn once, in one string call as any text
// is drawn, into a strip of its own; after every step the visible window
// equals the strip's crop at the distance travelled in the pass (the text
// drawn at x = width - distance), whatever the ticker's own strip did with
// the glyphs on the way: shifted, kerned against its edge, drawn one by one.
struct Strip {
    BasicSurface s;
    int32_t tw, h;
    Strip(Ticker &t, int32_t text_w) : s(static_cast<uint32_t>(2 * text_w + t.width() + 64), 40), tw(text_w) {
        int32_t sh = 0;
        EXPECT_EQ(wgl_str_get_height(&t.str, &sh), WGLR_OK);
        h = sh;
        GL_COLOR_T bk{}, fg{}, transp{};
        EXPECT_EQ(t.cmd(WGL_CNT_TKTP_GET_COLOR, x_wgl_test_word(0x81), &bk), WGLR_OK);
        EXPECT_EQ(t.cmd(WGL_CNT_TKTP_GET_COLOR, x_wgl_test_word(2), &fg), WGLR_OK);
        EXPECT_EQ(x_gl_surface_fill(s.surf, &bk, GL_SYNC), GLR_OK);
        EXPECT_EQ(x_gl_draw_ustring_ex(s.gc, text_w, 0, 0, t.str.w2s_text, t.str.ui2_len, nullptr, 0, t.font, &fg, &bk,
                                       &transp, 0, 0, 0, static_cast<uint16_t>(h), 0),
                  GLR_OK);
    }
};

// An ARGB8888 surface's pixels, read in one lock.
// Or only its rows from y0 on (a band of the canvas).
struct Pixels {
    std::vector<uint32_t> v;
    uint32_t w = 0, h = 0, y0 = 0;
    explicit Pixels(HANDLE_T surf, uint32_t first = 0, uint32_t rows = UINT32_MAX) : y0(first) {
        GL_LOCK_INFO_T info{};
        EXPECT_EQ(x_gl_surface_lock(surf, nullptr, 0, &info), GLR_OK);
        const GL_SUBPLANE_T &p = info.at_subplane[0];
        w = p.ui4_width;
        h = std::min(rows, p.ui4_height > first ? p.ui4_height - first : 0);
        v.resize(static_cast<size_t>(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&v[static_cast<size_t>(y) * w],
                        static_cast<const unsigned char *>(p.pv_bits) + static_cast<size_t>(first + y) * p.ui4_pitch,
                        w * 4u);
        EXPECT_EQ(x_gl_surface_unlock(surf, nullptr), GLR_OK);
    }
    uint32_t at(int32_t x, int32_t y) const {
        return v[static_cast<size_t>(static_cast<uint32_t>(y) - y0) * w + static_cast<size_t>(x)];
    }
};

// In the system font, or in its face at a pixel size of its own.
void filmstrip(const std::u16string &text, int32_t step, bool one, GL_RECT_T r = {20, 10, 140, 50},
               uint8_t ui1_px = 0) {
    const int32_t tw = r.i4_right - r.i4_left;
    WGL_FONT_INFO_T fi{};
    ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
    if (ui1_px != 0) {
        fi.e_font_size = FE_FNT_SIZE_CUSTOM;
        fi.ui1_custom_size = ui1_px;
    }
    Ticker t(r, 1, 0, &fi);
    ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_STEP, x_wgl_test_word(static_cast<uint32_t>(step))), WGLR_OK);
    const int32_t st = t.get_step();
    ASSERT_EQ(t.text(text), 1);
    ASSERT_EQ(t.arm(one), WGLR_OK);
    Strip ref(t, tw);
    const Pixels refp(ref.s.surf);
    const int32_t total = tw + t.width();
    const int32_t y0 = r.i4_top + ((r.i4_bottom - r.i4_top - ref.h) >> 1);
    int32_t off = 0, left = total;
    const int steps = total / st + 4;
    for (int k = 0; k < (one ? 1 : 2) * steps; ++k) {
        (void)t.step();
        if (one) {
            const int32_t d = std::min(left, st);
            left -= d;
            off = left == 0 ? 0 : off + d;
        } else {
            left -= st;
            off += st;
            if (left <= 0) {
                left = total;
                off = 0;
            }
        }
        t.s.clear();
        t.paint();
        const Pixels gotp(t.s.surf);
        int bad = 0;
        for (int32_t yy = 0; yy < ref.h && bad == 0; ++yy)
            for (int32_t x = 0; x < tw && bad == 0; ++x) {
                const uint32_t got = gotp.at(r.i4_left + x, y0 + yy), want = refp.at(off + x, yy);
                if (got != want) {
                    ADD_FAILURE() << "step " << k << " at (" << x << ", " << yy << "): " << std::hex << got << " want "
                                  << want << std::dec << " offset " << off << " step " << st;
                    ++bad;
                }
            }
        if (bad != 0) return;
    }
}

TEST(TktpCnt, FilmstripRepeat) {
    // Every step size natively; under the sanitizers and the emulator the
    // three larger ones (a step of 1 is a thousand paints there).
    const int32_t steps[] = {1, 3, 7, 19, 40};
    const size_t first = tvmw::test::loop_count(10) == 10 ? 0 : 2;
    for (size_t i = first; i < sizeof steps / sizeof steps[0]; ++i) {
        filmstrip(tk_u("Scrolling news: AVAWAV, 1234567890 and more."), steps[i], false);
    }
}

TEST(TktpCnt, FilmstripOnePass) { filmstrip(tk_u("One pass only, AVAWAV."), 5, true); }

// Glyphs whose ink starts left of their pen ("T" at 20 and 24 px) and pairs
// kerned tight ("To", "AV"), as they enter the strip at its right edge one
// by one: each shows where the whole line has it, in every frame.
TEST(TktpCnt, FilmstripKernedGlyphs) {
    const int32_t step = tvmw::test::loop_count(10) == 10 ? 2 : 7;
    for (uint8_t px : {20, 24}) {
        SCOPED_TRACE(px);
        filmstrip(tk_u("Breaking news: markets open higher, AVAWAV To fly 0123456789"), step, false, {20, 20, 320, 60},
                  px);
        filmstrip(tk_u("To the markets"), step, false, {20, 20, 120, 60}, px);  // the text's first glyph
    }
}

// A larger font makes the strip grow; the window still follows the strip.
TEST(TktpCnt, LargerFontRegrows) {
    Ticker t({20, 10, 140, 70});
    ASSERT_EQ(t.text(tk_u("grow")), 1);
    WGL_FONT_INFO_T big{};
    ASSERT_EQ(x_wgl_get_system_font(&big), WGLR_OK);
    big.e_font_size = FE_FNT_SIZE_CUSTOM;
    big.ui1_custom_size = 48;
    HANDLE_T f = NULL_HANDLE;
    ASSERT_EQ(wgl_font_create(&big, &f), WGLR_OK);
    ASSERT_EQ(wgl_str_set_font(&t.str, f), WGLR_OK);
    uint8_t flag = 0;
    ASSERT_EQ(t.cmd(WGL_CNT_TKTP_FONT_CHANGED, &flag), WGLR_OK);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(t.arm(false), WGLR_OK);
    for (int i = 0; i < 50; ++i) (void)t.step();
    t.paint();
    ASSERT_EQ(wgl_str_set_font(&t.str, t.font), WGLR_OK);
    EXPECT_EQ(wgl_font_free(f), WGLR_OK);
}

// A pass that starts again over a transparent text background leaves no
// glyph of the pass before in the strip.
TEST(TktpCnt, RestartClearsTheStrip) {
    Ticker t({20, 10, 60, 50});
    GL_COLOR_T none{};
    ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_COLOR, x_wgl_test_word(0x81), &none), WGLR_OK);
    ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_COLOR, x_wgl_test_word(1), &none), WGLR_OK);
    ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_STEP, x_wgl_test_word(3)), WGLR_OK);
    ASSERT_EQ(t.text(tk_u("MMMMMMMMMM")), 1);
    ASSERT_EQ(t.arm(false), WGLR_OK);
    std::pair<int, int> o{0, 0};
    for (int i = 0; i < 1000 && o.first == 0; ++i) o = t.step();
    ASSERT_EQ(o.first, 1);
    // Offset 0 of a new pass: the text waits right of the window, which is
    // empty.
    t.s.clear(0xFF000000u);
    t.paint();
    EXPECT_EQ(t.s.box_of(x_wgl_test_sys_color(72)).i4_right, 0) << "stale glyphs shown";
}

// The background around the text band: the insets in the content colour,
// the band in the text background, whole or cut to an update, opaque or
// blended over the content colour.
TEST(TktpCnt, BackgroundAroundTheBand) {
    const uint32_t bk = 0xFF402020u, band = 0xFF203060u;
    for (const bool b_update : {false, true}) {
        for (const uint32_t text_bk : {band, 0x80203060u}) {
            SCOPED_TRACE(::testing::Message() << "update " << b_update << " text background " << std::hex << text_bk);
            Ticker t({20, 10, 140, 50});
            GL_COLOR_T c_bk = x_wgl_test_color(bk), c_band = x_wgl_test_color(text_bk);
            ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_BK), &c_bk), WGLR_OK);
            ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_TEXT_BK), &c_band), WGLR_OK);
            WGL_INSET_T in{5, 7, 3, 4};
            uint8_t flag = 0;
            ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_INSET_INNER, &in, &flag), WGLR_OK);
            ASSERT_EQ(t.text(tk_u("The text waits right of the window")), 1);
            ASSERT_EQ(t.arm(false), WGLR_OK);
            t.s.clear(0xFF000000u);
            const GL_RECT_T upd{30, 0, 60, 60};
            EXPECT_EQ(wgl_tktp_cnt_def_paint(t.pv, t.s.gc, b_update ? 1 : 0, &upd, WGL_PAINT_STATE_ENABLED), WGLR_OK);
            const GL_RECT_T text{25, 13, 133, 46}, shown = b_update ? GL_RECT_T{30, 13, 60, 46} : text;
            // Corners and edges of the insets; inside and outside the shown band.
            for (const GL_POINT_T p : {GL_POINT_T{20, 10}, GL_POINT_T{139, 49}, GL_POINT_T{24, 30}, GL_POINT_T{133, 30},
                                       GL_POINT_T{80, 12}, GL_POINT_T{80, 46}})
                EXPECT_EQ(t.s.px(p.i4_x, p.i4_y), bk) << p.i4_x << "," << p.i4_y;
            EXPECT_EQ(t.s.px(19, 30), 0xFF000000u);
            const uint32_t in_band = t.s.px(shown.i4_left + 2, 30);
            if (text_bk == band) {
                EXPECT_EQ(in_band, band);
            } else {
                EXPECT_TRUE(in_band != bk && in_band != band && in_band != 0xFF000000u) << std::hex << in_band;
            }
            if (b_update) {
                EXPECT_EQ(t.s.px(100, 30), bk) << "outside the update the band is not painted";
            }
            EXPECT_TRUE(rect_eq(t.s.box_of(in_band), shown)) << t.s.box_of(in_band);
        }
    }
}

// The paint's clip: the text rectangle cut to the update, where the context
// draws, inside the painter's own clip, which it gets back.
TEST(TktpCnt, PaintKeepsThePaintersClip) {
    Ticker t({20, 10, 140, 50});
    ASSERT_EQ(t.text(tk_u("clip me")), 1);
    ASSERT_EQ(t.arm(false), WGLR_OK);
    ASSERT_EQ(x_gl_translate(t.s.gc, 100, 5), GLR_OK);
    const GL_RECT_T mine{0, 0, 180, 60};
    ASSERT_EQ(x_gl_set_clip(t.s.gc, &mine), GLR_OK);
    const GL_RECT_T upd{30, 0, 60, 60};
    ASSERT_EQ(x_wgl_test_draws_start(), 0);
    EXPECT_EQ(wgl_tktp_cnt_def_paint(t.pv, t.s.gc, 1, &upd, WGL_PAINT_STATE_ENABLED), WGLR_OK);
    WGL_TEST_DRAW_T d[16];
    const uint32_t n = x_wgl_test_draws_get(d, 16);
    x_wgl_test_draws_stop();
    bool blit = false;
    for (uint32_t i = 0; i < n; ++i)
        if (d[i].ui2_kind == WGL_TEST_DRAW_BLT || d[i].ui2_kind == WGL_TEST_DRAW_KEYED_BLT ||
            d[i].ui2_kind == WGL_TEST_DRAW_COMPOSE) {  // the strip's copy, however it is made
            blit = true;
            EXPECT_TRUE(rect_eq(d[i].t_clip, GL_RECT_T{130, 15, 160, 55})) << d[i].t_clip;
        }
    EXPECT_TRUE(blit);
    GL_RECT_T back{};
    ASSERT_EQ(x_gl_get_clip(t.s.gc, &back), GLR_OK);
    EXPECT_TRUE(rect_eq(back, mine)) << back;
}

// ---- Widget ----------------------------------------------------------------

std::mutex g_nfy_mu;
std::vector<std::pair<uint32_t, uintptr_t>> g_nfys;
void on_nfy(HANDLE_T, uint32_t reason, uintptr_t arg) {
    std::lock_guard<std::mutex> lk(g_nfy_mu);
    g_nfys.emplace_back(reason, arg);
}
bool g_nfys_empty() {
    std::lock_guard<std::mutex> lk(g_nfy_mu);
    return g_nfys.empty();
}
std::vector<std::pair<uint32_t, uintptr_t>> nfys() {
    std::lock_guard<std::mutex> lk(g_nfy_mu);
    auto v = g_nfys;
    g_nfys.clear();
    return v;
}

class TktpWidget : public BasicWidgetTest {
protected:
    void SetUp() override {
        BasicWidgetTest::SetUp();
        (void)nfys();
        threads0_ = tk::threads();
        period_ = x_os_get_sys_tick_period();
        ASSERT_GT(period_, 0u);
    }
    void TearDown() override {
        BasicWidgetTest::TearDown();
        // Every tick thread of the test has ended by itself.
        EXPECT_TRUE(wait_until([&] { return tk::threads() == threads0_; })) << tk::threads();
    }
    HANDLE_T ticker(uint32_t style, GL_RECT_T r = {10, 10, 130, 40}, const char *text = nullptr) {
        WGL_TKTP_INIT_T init{style, {0, r}};
        HANDLE_T h = NULL_HANDLE;
        int32_t res = -99;
        on_app([&] {
            res = x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_TICKER, WGL_CONTENT_TYPE_TICKER, WGL_BORDER_NULL, &r,
                                      nullptr, 255, reinterpret_cast<uintptr_t>(&init), nullptr, &h);
        });
        EXPECT_EQ(res, WGLR_OK);
        if (text != nullptr) {
            const std::u16string t = tk_u(text);
            EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SET_TEXT, const_cast<char16_t *>(t.c_str()),
                          x_wgl_test_word(static_cast<uint32_t>(t.size()))),
                      WGLR_OK);
        }
        return h;
    }
    int32_t cmd(HANDLE_T h, uint32_t c, void *p1 = nullptr, void *p2 = nullptr) {
        int32_t r = -99;
        on_app([&] { r = x_wgl_do_cmd(h, c, p1, p2); });
        return r;
    }
    uint32_t status(HANDLE_T h) {
        uint32_t s = 99;
        EXPECT_EQ(cmd(h, WGL_CMD_TKTP_GET_STATUS, &s), WGLR_OK);
        return s;
    }
    int32_t tick(HANDLE_T h, WGL_TKTP_TICK_T *res) {
        int32_t r = -99;
        on_app([&] { r = wgl_tktp_engine_tick_proc(h, res); });
        return r;
    }
    void destroy(HANDLE_T h) {
        on_app([&] { (void)x_wgl_destroy_widget(h); });  // some tests have it destroyed already
    }
    // One period on the manual clock, and the thread's round after it: it
    // has ticked and waits again, for the next period on the clock (waiting
    // 1) or, paused, on its semaphore alone (0). Only the ticker's own
    // semaphore is looked at: another thread's timed wait on the clock (a
    // retry, a timer) may come and go meanwhile.
    void period(HANDLE_T h, uint32_t ms, int32_t waiting = 1) {
        const HANDLE_T sema = tk::sema_of(h);
        ASSERT_NE(sema, NULL_HANDLE);
        const uint32_t r0 = tk::rounds();
        x_wgl_test_ticks(ms / period_);
        ASSERT_TRUE(wait_until([&] { return tk::rounds() > r0 && tvmw::os::sema_manual_waiting(sema) == waiting; }));
    }
    // The ticker's thread has begun its wait for a period on the clock.
    void thread_waits(HANDLE_T h) {
        ASSERT_TRUE(wait_until([&] {
            const HANDLE_T sema = tk::sema_of(h);
            return sema != NULL_HANDLE && tvmw::os::sema_manual_waiting(sema) == 1;
        }));
    }
    // A 300x40 ticker in the system face at 20 px, ticked as its thread
    // ticks it; after every tick the canvas must show the whole line drawn
    // once at x = width - distance over the text background, or over the
    // ticker's background where the text background is transparent (there
    // the glyph edges are blended twice, over the cleared strip and then
    // the background, and may differ by a level or two).
    struct Look {
        const char *name;
        uint32_t ink, band, bk;  // ARGB; 0: the system colour
        bool b_clear_band;       // the text background transparent
    };
    void canvas_film(const Look &look,
                     const char *line = "Breaking news: markets open higher, AVAWAV To fly 0123456789") {
        WGL_FONT_INFO_T fi{};
        ASSERT_EQ(x_wgl_get_system_font(&fi), WGLR_OK);
        fi.e_font_size = FE_FNT_SIZE_CUSTOM;
        fi.ui1_custom_size = 20;
        const GL_RECT_T r{10, 10, 310, 50};
        const int32_t tw = r.i4_right - r.i4_left;
        const HANDLE_T h = ticker(0, r);
        const std::pair<uint8_t, uint32_t> colors[] = {
            {WGL_CLR_TKTP_TEXT, look.ink}, {WGL_CLR_TKTP_TEXT_BK, look.band}, {WGL_CLR_TKTP_BK, look.bk}};
        for (const auto &c : colors) {
            if (c.second == 0 && !(c.first == WGL_CLR_TKTP_TEXT_BK && look.b_clear_band)) continue;
            GL_COLOR_T v = x_wgl_test_color(c.second);
            ASSERT_EQ(cmd(h, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(c.first), &v), WGLR_OK);
        }
        GL_COLOR_T ink{}, under{};
        ASSERT_EQ(cmd(h, WGL_CMD_COMMON_GET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_TEXT), &ink), WGLR_OK);
        ASSERT_EQ(cmd(h, WGL_CMD_COMMON_GET_COLOR,
                      x_wgl_test_word(look.b_clear_band ? WGL_CLR_TKTP_BK : WGL_CLR_TKTP_TEXT_BK), &under),
                  WGLR_OK);
        ASSERT_EQ(cmd(h, WGL_CMD_COMMON_SET_FONT, &fi), WGLR_OK);
        ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_STEP, x_wgl_test_word(tvmw::test::loop_count(10) == 10 ? 2 : 13)), WGLR_OK);
        uint16_t step = 0;
        ASSERT_EQ(cmd(h, WGL_CMD_TKTP_GET_STEP, &step), WGLR_OK);
        const std::u16string text = tk_u(line);
        ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_TEXT, const_cast<char16_t *>(text.c_str()),
                      x_wgl_test_word(static_cast<uint32_t>(text.size()))),
                  WGLR_OK);
        on_app([&] { EXPECT_EQ(x_wgl_show(h, 1), WGLR_OK); });
        // The reference: the whole line in one string call, in the same face.
        HANDLE_T font = NULL_HANDLE;
        ASSERT_EQ(wgl_font_create(&fi, &font), WGLR_OK);
        WGL_STR_T str{};
        ASSERT_EQ(wgl_str_init(&str, 1000, 2000, font), WGLR_OK);
        ASSERT_EQ(wgl_str_set_text(&str, tk_w(text), static_cast<uint16_t>(text.size())), WGLR_OK);
        int32_t text_w = 0, text_h = 0;
        ASSERT_EQ(wgl_str_get_width(&str, &text_w), WGLR_OK);
        ASSERT_EQ(wgl_str_get_height(&str, &text_h), WGLR_OK);
        {
            BasicSurface ref(static_cast<uint32_t>(2 * tw + text_w + 64), static_cast<uint32_t>(text_h));
            GL_COLOR_T transp{};
            ASSERT_EQ(x_gl_surface_fill(ref.surf, &under, GL_SYNC), GLR_OK);
            ASSERT_EQ(x_gl_draw_ustring_ex(ref.gc, tw, 0, 0, tk_w(text), static_cast<uint16_t>(text.size()), nullptr, 0,
                                           font, &ink, look.b_clear_band ? nullptr : &under, &transp, 0, 0, 0,
                                           static_cast<uint16_t>(text_h), 0),
                      GLR_OK);
            const Pixels want(ref.surf);
            HANDLE_T canvas = NULL_HANDLE;
            ASSERT_EQ(x_wgl_test_canvas_surface(canvas_, &canvas, nullptr), 0);
            const int32_t y0 = r.i4_top + ((r.i4_bottom - r.i4_top - text_h) >> 1);
            const int32_t total = tw + text_w;
            const int tolerance = look.b_clear_band ? 2 : 0;
            auto near = [&](uint32_t g, uint32_t w) {
                for (int sh = 0; sh < 32; sh += 8) {
                    const int d = static_cast<int>((g >> sh) & 0xFF) - static_cast<int>((w >> sh) & 0xFF);
                    if (d > tolerance || d < -tolerance) return false;
                }
                return true;
            };
            int32_t off = 0;
            WGL_TKTP_TICK_T res{};
            for (int k = 0; k < total / step + 2; ++k) {
                ASSERT_EQ(tick(h, &res), WGLR_OK);
                off += step;
                if (off >= total) off = 0;
                ASSERT_EQ(x_wgl_test_wm_sync(10000), 0);
                const Pixels got(canvas, static_cast<uint32_t>(y0), static_cast<uint32_t>(text_h));
                int bad = 0;
                for (int32_t yy = 0; yy < text_h && bad == 0; ++yy)
                    for (int32_t x = 0; x < tw && bad == 0; ++x) {
                        const uint32_t g = got.at(r.i4_left + x, y0 + yy), w = want.at(off + x, yy);
                        if (!near(g, w)) {
                            ADD_FAILURE() << "tick " << k << " at (" << x << ", " << yy << "): " << std::hex << g
                                          << " want " << w << std::dec << " offset " << off;
                            ++bad;
                        }
                    }
                if (bad != 0) break;
            }
        }
        EXPECT_EQ(wgl_str_destroy(&str), WGLR_OK);
        EXPECT_EQ(wgl_font_free(font), WGLR_OK);
        destroy(h);
    }
    uint32_t threads0_ = 0;
    uint32_t period_ = 0;
};

// An opaque ticker (background and text background) covers its rectangle
// and is painted straight onto the canvas at each tick; with either colour
// translucent, or no background, it is composed from a layer.
TEST_F(TktpWidget, BackgroundCover) {
    const HANDLE_T h = ticker(0, {10, 10, 130, 40}, "News");
    auto cover = [&](HANDLE_T w) {
        uint8_t b = 0xEE;
        EXPECT_EQ(cmd(w, WGL_CMD_COMMON_GET_BK_COVER, x_wgl_test_word(1), &b), WGLR_OK);
        return b;
    };
    GL_COLOR_T opaque = x_wgl_test_color(0xFF203060u), half = x_wgl_test_color(0x80203060u);
    ASSERT_EQ(cmd(h, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_BK), &opaque), WGLR_OK);
    ASSERT_EQ(cmd(h, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_TEXT_BK), &half), WGLR_OK);
    EXPECT_EQ(cover(h), WGL_PAINT_KIND_PARTLY_TRANSP);
    ASSERT_EQ(cmd(h, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_TEXT_BK), &opaque), WGLR_OK);
    EXPECT_EQ(cover(h), WGL_PAINT_KIND_OPAQUE_BK);
    ASSERT_EQ(cmd(h, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_BK), &half), WGLR_OK);
    EXPECT_EQ(cover(h), WGL_PAINT_KIND_PARTLY_TRANSP);
    EXPECT_EQ(cmd(h, WGL_CMD_COMMON_GET_BK_COVER, x_wgl_test_word(1), nullptr), WGLR_INV_ARG);
    const HANDLE_T none = ticker(WGL_STL_BK_NONE, {10, 50, 130, 80}, "News");
    ASSERT_EQ(cmd(none, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_BK), &opaque), WGLR_OK);
    ASSERT_EQ(cmd(none, WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_TEXT_BK), &opaque), WGLR_OK);
    EXPECT_EQ(cover(none), WGL_PAINT_KIND_PARTLY_TRANSP);
    destroy(none);
    destroy(h);
}

TEST_F(TktpWidget, Commands) {
    const HANDLE_T h = ticker(0, {10, 10, 130, 40}, "A long line of news that does not fit");
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SET_PERIOD, x_wgl_test_word(9)), WGLR_INV_ARG);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SET_PERIOD, x_wgl_test_word(10)), WGLR_OK);
    uint16_t p = 0;
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_GET_PERIOD, &p), WGLR_OK);
    EXPECT_EQ(p, 10);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SET_STEP, x_wgl_test_word(0)), WGLR_INV_ARG);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SET_STEP, x_wgl_test_word(1000)), WGLR_OK);
    uint16_t st = 0;
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_GET_STEP, &st), WGLR_OK);
    EXPECT_LE(st, 120);
    EXPECT_GT(st, 1);
    std::vector<UTF16_T> buf(64, 0xFFFF);
    const uint32_t len = static_cast<uint32_t>(std::strlen("A long line of news that does not fit"));
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_GET_TEXT, buf.data(), x_wgl_test_word(len)), WGLR_BUF_TOO_SMALL);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_GET_TEXT, buf.data(), x_wgl_test_word(len + 1)), WGLR_OK);
    EXPECT_EQ(buf[len], 0);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_GET_TEXT, nullptr, x_wgl_test_word(64)), WGLR_INV_ARG);
    std::vector<UTF16_T> huge(65535, 'x');
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SET_TEXT, huge.data(), x_wgl_test_word(65535)), WGLR_INV_ARG);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SET_TEXT, nullptr, x_wgl_test_word(3)), WGLR_INV_ARG);
    int32_t r = -99;
    on_app([&] { r = wgl_tktp_default_proc(h, WGL_MSG_KEY_DOWN, x_wgl_test_word(0x3F003), nullptr); });
    EXPECT_EQ(r, WGLR_NOT_CONSUMED);
    EXPECT_EQ(cmd(h, WGL_CMD_COMMON_GET_APP_DATA, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(cmd(h, WGL_CMD_COMMON_SET_APP_DATA, x_wgl_test_word(77)), WGLR_OK);
    uintptr_t ad = 0;
    EXPECT_EQ(cmd(h, WGL_CMD_COMMON_GET_APP_DATA, &ad), WGLR_OK);
    EXPECT_EQ(ad, 77u);
    EXPECT_EQ(cmd(h, 0x1007FC13), WGLR_INV_CMD);
    WGL_TKTP_REGION_T rg{0, {0, 0, 100, 30}};
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SET_REGION, &rg), WGLR_INV_CMD);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_GET_REGION, &rg), WGLR_INV_CMD);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_HIDE, x_wgl_test_word(2)), WGLR_INV_ARG);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_ENABLE, x_wgl_test_word(2)), WGLR_INV_ARG);
    WGL_INSET_T bad{-1, 0, 0, 0};
    EXPECT_EQ(cmd(h, WGL_CNT_TKTP_SET_INSET, &bad), WGLR_INV_ARG);
    uint32_t style = 9;
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_GET_STYLE, &style), WGLR_OK);
    EXPECT_EQ(style, 0u);
    destroy(h);
}

TEST_F(TktpWidget, Status) {
    const HANDLE_T h = ticker(WGL_STL_TKTP_HIDDEN | WGL_STL_TKTP_ONLY_LONG, {10, 10, 130, 40}, "short");
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_HIDDEN);
    EXPECT_EQ(tk::threads(), threads0_) << "hidden: no thread";
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SHOW), WGLR_OK);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_IDLE) << "a short text stays";
    EXPECT_EQ(tk::threads(), threads0_);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_ENABLE, x_wgl_test_word(0)), WGLR_OK);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_DISABLED);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_ENABLE, x_wgl_test_word(1)), WGLR_OK);
    const std::u16string t = tk_u("A long line of news that does not fit the ticker at all");
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SET_TEXT, const_cast<char16_t *>(t.c_str()),
                  x_wgl_test_word(static_cast<uint32_t>(t.size()))),
              WGLR_OK);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_SCROLLING);
    EXPECT_EQ(tk::threads(), threads0_ + 1);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_CLEAR_TEXT), WGLR_OK);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_IDLE);
    destroy(h);
}

// The tick procedure on its own: steps with a period's delay, the pass end
// with its callback, the pending actions.
TEST_F(TktpWidget, TickProcedure) {
    const HANDLE_T h = ticker(0, {10, 10, 130, 40}, "Tick tock, tick tock, tick tock");
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_NFY, reinterpret_cast<void *>(&on_nfy)), WGLR_OK);
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_STEP, x_wgl_test_word(50)), WGLR_OK);
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_PERIOD, x_wgl_test_word(40)), WGLR_OK);
    WGL_TKTP_TICK_T res{};
    ASSERT_EQ(tick(h, &res), WGLR_OK);
    EXPECT_EQ(res.ui4_code, WGL_TKTP_TICK_SLEEP);
    EXPECT_EQ(res.ui4_delay, 40u) << "no time passed";
    // HIDE then DESTROY for the end of the pass: only the destroy, with its
    // own argument.
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_HIDE, x_wgl_test_word(1), x_wgl_test_word(11)), WGLR_OK);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_DESTROY, x_wgl_test_word(1), x_wgl_test_word(22)), WGLR_OK);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_SCROLLING);
    int k = 0;
    for (; k < 100; ++k) {
        ASSERT_EQ(tick(h, &res), WGLR_OK);
        if (res.ui4_code != WGL_TKTP_TICK_SLEEP) break;
    }
    EXPECT_EQ(res.ui4_code, WGL_TKTP_TICK_END);
    const auto v = nfys();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], std::make_pair(WGL_TKTP_NFY_LAP_END, uintptr_t{0}));
    EXPECT_EQ(v[1], std::make_pair(WGL_TKTP_NFY_DESTROY, uintptr_t{22}));
    EXPECT_EQ(tick(h, &res), WGLR_INV_HANDLE) << "destroyed";
}

// A destroy whose notify destroys the ticker itself (the control's notify
// only records): the ticker is gone and the command says so with 0.
TEST_F(TktpWidget, DestroyWhoseNotifyDestroysTheTicker) {
    const tvmw::test::RotatingValues rotating("the ticker is known gone when its handle reads invalid");
    const WGL_TKTP_NFY_FCT_T recording = on_nfy;
    const WGL_TKTP_NFY_FCT_T destroying = [](HANDLE_T h, uint32_t reason, uintptr_t arg) {
        on_nfy(h, reason, arg);
        if (reason == WGL_TKTP_NFY_DESTROY) {
            EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
        }
    };
    for (WGL_TKTP_NFY_FCT_T nfy : {recording, destroying}) {
        const HANDLE_T h = ticker(0, {10, 10, 130, 40}, "Tick tock");
        ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_NFY, reinterpret_cast<void *>(nfy)), WGLR_OK);
        EXPECT_EQ(cmd(h, WGL_CMD_TKTP_DESTROY, x_wgl_test_word(0), x_wgl_test_word(7)), WGLR_OK);
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);  // "wm_thread" finishes the destruction
        EXPECT_EQ(x_handle_valid(h), FALSE);
        const auto v = nfys();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0], std::make_pair(WGL_TKTP_NFY_DESTROY, uintptr_t{7}));
    }
}

// An immediate hide cancels a pending one; a pending hide is carried out
// when the ticker pauses; a hide of a ticker that does not scroll happens
// at once with its callback.
TEST_F(TktpWidget, HideCases) {
    const HANDLE_T h = ticker(0, {10, 10, 130, 40}, "Tick tock, tick tock, tick tock");
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_NFY, reinterpret_cast<void *>(&on_nfy)), WGLR_OK);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_HIDE, x_wgl_test_word(1), x_wgl_test_word(5)), WGLR_OK);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_SCROLLING) << "pending";
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_HIDE, x_wgl_test_word(0), x_wgl_test_word(6)), WGLR_OK);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_HIDDEN);
    EXPECT_EQ(nfys(), (std::vector<std::pair<uint32_t, uintptr_t>>{{WGL_TKTP_NFY_HIDE, 6}}));
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SHOW), WGLR_OK);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_HIDE, x_wgl_test_word(1), x_wgl_test_word(7)), WGLR_OK);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_STOP), WGLR_OK);
    WGL_TKTP_TICK_T res{};
    ASSERT_EQ(tick(h, &res), WGLR_OK);
    EXPECT_EQ(res.ui4_code, WGL_TKTP_TICK_WAIT);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_HIDDEN) << "carried out at the pause";
    EXPECT_EQ(nfys(), (std::vector<std::pair<uint32_t, uintptr_t>>{{WGL_TKTP_NFY_HIDE, 7}}));
    // Shown again, not scrolling: a hide for the end of the pass is at once.
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SHOW), WGLR_OK);
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_HIDE, x_wgl_test_word(1), x_wgl_test_word(8)), WGLR_OK);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_HIDDEN);
    EXPECT_EQ(nfys(), (std::vector<std::pair<uint32_t, uintptr_t>>{{WGL_TKTP_NFY_HIDE, 8}}));
    // The thread, woken by the start that the show made, finds the ticker
    // hidden at its next period and waits again.
    destroy(h);
}

// With automatic height and anchor 1 a larger font moves the top edge up
// and keeps the bottom edge.
TEST_F(TktpWidget, RegionKeepsTheBottom) {
    WGL_TKTP_INIT_T init{WGL_STL_TKTP_AUTO_HEIGHT, {1, {20, 100, 220, 140}}};
    GL_RECT_T r{20, 100, 220, 140};
    HANDLE_T h = NULL_HANDLE;
    on_app([&] {
        EXPECT_EQ(x_wgl_create_widget(canvas_, WGL_WIDGET_TYPE_TICKER, WGL_CONTENT_TYPE_TICKER, WGL_BORDER_NULL, &r,
                                      nullptr, 255, reinterpret_cast<uintptr_t>(&init), nullptr, &h),
                  WGLR_OK);
    });
    GL_RECT_T a{};
    ASSERT_EQ(x_wgl_get_coords(h, 1, &a), WGLR_OK);
    EXPECT_EQ(a.i4_bottom, 140);
    WGL_FONT_INFO_T big{};
    ASSERT_EQ(x_wgl_get_system_font(&big), WGLR_OK);
    big.e_font_size = FE_FNT_SIZE_CUSTOM;
    big.ui1_custom_size = 48;
    ASSERT_EQ(cmd(h, WGL_CMD_COMMON_SET_FONT, &big), WGLR_OK);
    GL_RECT_T b{};
    ASSERT_EQ(x_wgl_get_coords(h, 1, &b), WGLR_OK);
    EXPECT_EQ(b.i4_bottom, 140);
    EXPECT_LT(b.i4_top, a.i4_top);
    WGL_TKTP_REGION_T rg{};
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_GET_REGION, &rg), WGLR_OK);
    EXPECT_EQ(rg.ui4_anchor, 1u);
    destroy(h);
}

// The thread's life on manual time: created when the ticker scrolls, a
// round per period; paused on its semaphore with no step; woken as the
// same thread; ended by a destroy while paused.
TEST_F(TktpWidget, ThreadLife) {
    const uint32_t ms = 4 * period_ >= 10 ? 4 * period_ : 10 * period_;
    const HANDLE_T h = ticker(WGL_STL_TKTP_HIDDEN, {10, 10, 130, 40}, "A long line of news that does not fit");
    EXPECT_EQ(tk::threads(), threads0_);
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_PERIOD, x_wgl_test_word(ms)), WGLR_OK);
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SHOW), WGLR_OK);
    EXPECT_EQ(tk::threads(), threads0_ + 1);
    thread_waits(h);
    const HANDLE_T sema = tk::sema_of(h);
    ASSERT_NE(sema, NULL_HANDLE);
    x_wgl_test_paints_start();
    for (int i = 0; i < 3; ++i) period(h, ms);
    WGL_TEST_PAINT_T p[16];
    EXPECT_GE(x_wgl_test_paints_get(p, 16), 3u) << "a repaint per tick";
    x_wgl_test_paints_stop();
    // Stopped: the next tick pauses the thread on its semaphore.
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_STOP), WGLR_OK);
    period(h, ms, 0);
    ASSERT_TRUE(wait_until([&] { return tvmw::os::sema_waiting(sema) == 1; }));
    const uint32_t r0 = tk::rounds();
    x_wgl_test_ticks(100);
    EXPECT_EQ(tk::rounds(), r0) << "a paused thread does not tick";
    EXPECT_EQ(tvmw::os::sema_waiting(sema), 1);
    // Started: the same thread goes on.
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_START), WGLR_OK);
    EXPECT_EQ(tk::threads(), threads0_ + 1);
    EXPECT_EQ(tk::sema_of(h), sema);
    thread_waits(h);
    period(h, ms);
    period(h, ms);
    EXPECT_GE(tk::rounds(), r0 + 2);
    // Paused again, then destroyed: the thread wakes and ends.
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_STOP), WGLR_OK);
    period(h, ms, 0);
    destroy(h);
    EXPECT_TRUE(wait_until([&] { return tk::threads() == threads0_; }));
}

// A one-pass ticker calls back once, stops scrolling and pauses.
TEST_F(TktpWidget, OnePassOnTheThread) {
    const uint32_t ms = 10 * period_;
    const HANDLE_T h = ticker(WGL_STL_TKTP_ONE_PASS, {10, 10, 60, 40}, "One pass");
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_NFY, reinterpret_cast<void *>(&on_nfy)), WGLR_OK);
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_STEP, x_wgl_test_word(40)), WGLR_OK);
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_PERIOD, x_wgl_test_word(ms)), WGLR_OK);
    thread_waits(h);
    for (int i = 0; i < 20 && status(h) == WGL_TKTP_STATUS_SCROLLING; ++i) period(h, ms);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_IDLE);
    EXPECT_EQ(nfys(), (std::vector<std::pair<uint32_t, uintptr_t>>{{WGL_TKTP_NFY_LAP_END, 0}}));
    period(h, ms, 0);  // the pause
    const uint32_t r0 = tk::rounds();
    x_wgl_test_ticks(50);
    EXPECT_EQ(tk::rounds(), r0);
    destroy(h);
}

// Made and destroyed many times over, with every option, while threads
// run: each thread ends, the records and counters come back.
TEST_F(TktpWidget, CreateDestroyMany) {
    const uint32_t styles[] = {0, WGL_STL_TKTP_HIDDEN, WGL_STL_TKTP_ONE_PASS, WGL_STL_TKTP_ONLY_LONG,
                               WGL_STL_BK_NONE | WGL_STL_TKTP_ONE_PASS};
    for (int i = 0; i < loop_count(200); ++i) {
        const HANDLE_T h = ticker(styles[i % 5], {10, 10, 130, 40}, "A long line of news that does not fit");
        if (i % 3 == 0) x_wgl_test_ticks(1);
        destroy(h);
    }
    EXPECT_TRUE(wait_until([&] { return tk::threads() == threads0_; }));
}

// A tick that fails (the content re-rendered behind the widget's back, so
// its step is refused) re-arms and waits a whole period: the thread does
// not spin, and the next period steps again.
TEST_F(TktpWidget, FailedTickWaitsAPeriod) {
    const uint32_t ms = 10 * period_;
    const HANDLE_T h = ticker(WGL_STL_TKTP_HIDDEN, {10, 10, 130, 40}, "A long line of news that does not fit");
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_PERIOD, x_wgl_test_word(ms)), WGLR_OK);
    ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SHOW), WGLR_OK);
    thread_waits(h);
    period(h, ms);
    uint8_t flag = 0;
    ASSERT_EQ(cmd(h, WGL_CNT_TKTP_TEXT_CHANGED, &flag), WGLR_OK);  // rendered again, not armed
    const uint32_t r0 = tk::rounds();
    period(h, ms);
    EXPECT_EQ(tk::rounds(), r0 + 1) << "no retry at once";
    EXPECT_TRUE(holds_for([&] { return tk::rounds() == r0 + 1; }, std::chrono::milliseconds(50)));
    period(h, ms);
    EXPECT_EQ(status(h), WGL_TKTP_STATUS_SCROLLING);
    destroy(h);
}

// A ticker destroyed while its thread runs and a new one made at once
// (which may get the same handle): one live thread in the end, and it
// drives the new ticker.
TEST_F(TktpWidget, ReuseAtOnce) {
    for (int i = 0; i < loop_count(20); ++i) {
        const HANDLE_T h1 = ticker(0, {10, 10, 130, 40}, "A long line of news that does not fit");
        thread_waits(h1);
        destroy(h1);
        const HANDLE_T h2 = ticker(0, {10, 10, 130, 40}, "Another long line of news that does not fit");
        // The old thread ends at its wake; a start that found its name
        // taken tries again a period later.
        for (int k = 0; k < 100 && !(tk::threads() == threads0_ + 1 && tk::sema_of(h2) != NULL_HANDLE); ++k)
            x_wgl_test_ticks(1);
        ASSERT_TRUE(wait_until([&] { return tk::threads() == threads0_ + 1 && tk::sema_of(h2) != NULL_HANDLE; }))
            << "round " << i << " threads " << tk::threads();
        thread_waits(h2);
        const uint32_t r0 = tk::rounds();
        period(h2, 10);
        EXPECT_GE(tk::rounds(), r0 + 1);
        EXPECT_EQ(status(h2), WGL_TKTP_STATUS_SCROLLING);
        destroy(h2);
        ASSERT_TRUE(wait_until([&] { return tk::threads() == threads0_; }));
    }
}

// A lap's notify on the tick thread that ends it (pthread_exit, or
// x_thread_exit: the tick thread has a handle; or a cancel), beside the
// control that returns: the ticker ticks on and its next lap is told, on
// the same semaphore, and its destruction still ends the thread (the
// fixture counts the threads back).
TEST_F(TktpWidget, ALapNotifyThatEndsTheTickThreadLeavesTheTickerTicking) {
    enum class End { kReturn, kPthreadExit, kThreadExit, kCancel };
    static std::atomic<End> e_end{End::kReturn};
    static std::atomic<bool> b_armed{false};
    const WGL_TKTP_NFY_FCT_T ending = [](HANDLE_T h, uint32_t reason, uintptr_t arg) {
        on_nfy(h, reason, arg);
        if (reason != WGL_TKTP_NFY_LAP_END || !b_armed.exchange(false)) return;
        if (e_end == End::kPthreadExit) pthread_exit(nullptr);
        if (e_end == End::kThreadExit) x_thread_exit();
        if (e_end == End::kCancel) {
            (void)pthread_cancel(pthread_self());
            pthread_testcancel();
        }
    };
    const uint32_t ms = 10 * period_;
    for (End end : {End::kReturn, End::kPthreadExit, End::kThreadExit, End::kCancel}) {
        SCOPED_TRACE(static_cast<int>(end));
        e_end = end;
        b_armed = true;
        const HANDLE_T h = ticker(0, {10, 10, 60, 40}, "Laps");
        ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_NFY, reinterpret_cast<void *>(ending)), WGLR_OK);
        ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_STEP, x_wgl_test_word(40)), WGLR_OK);
        ASSERT_EQ(cmd(h, WGL_CMD_TKTP_SET_PERIOD, x_wgl_test_word(ms)), WGLR_OK);
        thread_waits(h);
        const HANDLE_T sema = tk::sema_of(h);
        size_t laps = 0;
        for (int i = 0; i < 30 && laps < 2; ++i) {
            const uint32_t r0 = tk::rounds();
            x_wgl_test_ticks(ms / period_);
            // Ticked and waiting again, or ended in the notify (no round
            // counted); a thread that ended for good does neither.
            (void)wait_until(
                [&] { return (tk::rounds() > r0 && tvmw::os::sema_manual_waiting(sema) == 1) || !g_nfys_empty(); },
                std::chrono::seconds(1));
            for (const auto &n : nfys()) laps += n.first == WGL_TKTP_NFY_LAP_END ? 1 : 0;
        }
        EXPECT_EQ(laps, 2u) << "laps told";
        EXPECT_EQ(tk::sema_of(h), sema);
        EXPECT_EQ(tk::threads(), threads0_ + 1);
        destroy(h);
        EXPECT_TRUE(wait_until([&] { return tk::threads() == threads0_; }));
    }
}

// A host's thread that holds the name of a ticker's thread ("tktp_" and the
// handle) is never waited for: the start answers an error at once, and once
// the name is free again the next start ticks.
TEST_F(TktpWidget, AHostThreadHoldingTheTickerNameIsNotWaitedFor) {
    const HANDLE_T h = ticker(WGL_STL_TKTP_HIDDEN, {10, 10, 130, 40}, "A long line of news that does not fit");
    char name[THREAD_NAME_LEN + 1] = {};
    std::snprintf(name, sizeof name, "tktp_%x", static_cast<unsigned>(h));
    {
        tvmw::test::NameSquatter squatter;
        ASSERT_TRUE(squatter.take(name, std::chrono::seconds(1)));
        EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SHOW), WGLR_OS_FAILED);
        EXPECT_EQ(tk::threads(), threads0_) << "no tick thread";
        ASSERT_EQ(cmd(h, WGL_CMD_TKTP_HIDE, x_wgl_test_word(0), x_wgl_test_word(0)), WGLR_OK);
    }
    EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SHOW), WGLR_OK);
    EXPECT_EQ(tk::threads(), threads0_ + 1);
    thread_waits(h);
    destroy(h);
}

// A ticker made on an ended ticker's handle value while a host's thread
// holds its thread name ("tktp_" and the value) and the value the ended
// ticker's tick thread had (a host's handle library hands a freed value out
// again at once): the host's thread is not the old tick thread still
// ending, and is never waited for: the start answers -9 at once and starts
// no thread. Beside the control on values that rotate, where the host's
// thread holds the new ticker's name with a value of its own.
TEST_F(TktpWidget, AHostThreadOnAnEndedTickThreadsValueIsNotWaitedFor) {
    for (const bool reuse : {false, true}) {
        for (int attempt = 0;; ++attempt) {
            SCOPED_TRACE(reuse ? "values taken at once" : "rotating values");
            const HANDLE_T a = ticker(0, {10, 10, 130, 40}, "A long line of news that does not fit");
            thread_waits(a);
            const HANDLE_T th = tk::thread_of(a);
            ASSERT_NE(th, NULL_HANDLE);
            // Hidden first: its destruction then paints nothing (a paint
            // may keep a surface made on the freed value).
            ASSERT_EQ(cmd(a, WGL_CMD_TKTP_HIDE, x_wgl_test_word(0), x_wgl_test_word(0)), WGLR_OK);
            ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
            const tvmw::test::HandleMode mode(reuse);
            destroy(a);
            ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);  // the widget's handles freed
            // The host's thread first, on the tick thread's value in the
            // reuse row, with the name of the ticker to come; then the
            // ticker, on the ended one's value in the reuse row.
            char name[THREAD_NAME_LEN + 1] = {};
            std::snprintf(name, sizeof name, "tktp_%x", static_cast<unsigned>(a));
            ASSERT_TRUE(wait_until([&] {
                return tk::threads() == threads0_ &&
                       tvmw::os::thread_name_holder(name, nullptr) == tvmw::os::NameHolder::kNone;
            })) << "the tick thread ended";
            std::unique_ptr<tvmw::test::NameSquatter> squatter;
            auto squat = [&] {
                squatter = std::make_unique<tvmw::test::NameSquatter>();
                return squatter->take(name, std::chrono::seconds(1)) ? squatter->handle() : NULL_HANDLE;
            };
            const HANDLE_T host =
                !reuse ? NULL_HANDLE : tvmw::test::made_on_value(th, squat, [&](HANDLE_T) { squatter.reset(); });
            auto hidden = [&] { return ticker(WGL_STL_TKTP_HIDDEN, {10, 10, 130, 40}, "Another long line of news"); };
            const HANDLE_T b = !reuse ? hidden() : tvmw::test::made_on_value(a, hidden, [&](HANDLE_T h) {
                destroy(h);
                EXPECT_EQ(wgl_wm_sync(10000), WGLR_OK);
            });
            if (!reuse) {
                // The control: the host's thread holds the new ticker's name.
                std::snprintf(name, sizeof name, "tktp_%x", static_cast<unsigned>(b));
                ASSERT_NE(squat(), NULL_HANDLE);
            }
            ASSERT_TRUE(!reuse || host != NULL_HANDLE) << "the host's thread has the name";
            if (reuse && (b != a || host != th) && attempt + 1 < tvmw::test::kValueAttempts) {
                squatter.reset();  // another thread of the library took a freed value first: again
                destroy(b);
                continue;
            }
            if (reuse) {
                EXPECT_EQ(b, a) << "the ticker on the ended one's value";
                EXPECT_EQ(host, th) << "the host's thread on the ended tick thread's value";
            }
            EXPECT_EQ(cmd(b, WGL_CMD_TKTP_SHOW), WGLR_OS_FAILED);
            EXPECT_EQ(tk::threads(), threads0_) << "no tick thread";
            ASSERT_EQ(cmd(b, WGL_CMD_TKTP_HIDE, x_wgl_test_word(0), x_wgl_test_word(0)), WGLR_OK);
            squatter.reset();
            destroy(b);
            break;
        }
    }
}

// Text, font and place changed from the application while another thread
// drives the clock and the tick thread steps and paints: the lock checker
// stays silent (the fixture), and so do the sanitizers.
TEST_F(TktpWidget, CommandsAgainstTicks) {
    const HANDLE_T h = ticker(0, {10, 10, 330, 40}, "A long line of news that does not fit the ticker");
    std::atomic<bool> done{false};
    std::thread driver([&] {
        while (!done.load()) x_wgl_test_ticks(1);
    });
    const std::u16string texts[2] = {tk_u("First headline of the evening news, AVAWAV"), tk_u("Second, shorter line")};
    WGL_FONT_INFO_T fonts[2]{};
    ASSERT_EQ(x_wgl_get_system_font(&fonts[0]), WGLR_OK);
    fonts[1] = fonts[0];
    fonts[1].e_font_size = FE_FNT_SIZE_CUSTOM;
    fonts[1].ui1_custom_size = 30;
    for (int i = 0; i < loop_count(1000); ++i) {
        const std::u16string &t = texts[i % 2];
        EXPECT_EQ(cmd(h, WGL_CMD_TKTP_SET_TEXT, const_cast<char16_t *>(t.c_str()),
                      x_wgl_test_word(static_cast<uint32_t>(t.size()))),
                  WGLR_OK);
        if (i % 5 == 0) {
            EXPECT_EQ(cmd(h, WGL_CMD_COMMON_SET_FONT, &fonts[(i / 5) % 2]), WGLR_OK);
        }
        if (i % 7 == 0) {
            GL_RECT_T r{10 + i % 40, 10, 330 + i % 40, 50};
            on_app([&] { EXPECT_EQ(x_wgl_move(h, &r, 1), WGLR_OK); });
        }
    }
    done = true;
    driver.join();
    destroy(h);
}

// The ticker on the canvas, ticked as its thread ticks it, in a proportional
// face with kerned pairs ("To", "AV") and glyphs whose ink starts left of
// their pen: every frame the canvas shows is the whole text drawn once at
// x = width - distance, pixel for pixel; black ink too, which a colour key
// on the all-zero colour would take out. Under the sanitizers and the
// emulator the system colours (ink close to the band) are left out.
TEST_F(TktpWidget, CanvasShowsTheWholeLineInEveryFrame) {
    const Look looks[] = {{"system colours", 0, 0, 0, false},
                          {"light on dark", 0xFFF0F0F0u, 0xFF203060u, 0xFF402020u, false},
                          {"black on white", 0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, false},
                          {"black on a clear band", 0xFF000000u, 0, 0xFFE0E0E0u, true}};
    const size_t first = tvmw::test::loop_count(10) == 10 ? 0 : 1;
    for (size_t i = first; i < sizeof looks / sizeof looks[0]; ++i) {
        SCOPED_TRACE(looks[i].name);
        canvas_film(looks[i]);
    }
    // A pair of round glyphs where the kerned one was, through a whole pass
    // and into the next: nothing shows where the line has no ink.
    if (first == 0) canvas_film(looks[1], "Breaking news: markets open higher, AVAWAV xo fly 0123456789");
}

// The golden: ten frames of a repeating ticker, eight steps apart, one per
// row, then five of a one-pass ticker two steps apart, up to its end.
TEST(TktpCnt, Golden) {
    const GL_RECT_T r{20, 10, 220, 40};
    const int32_t fw = 240, fh = 50;
    BasicSurface sheet(static_cast<uint32_t>(fw), static_cast<uint32_t>(fh * 15));
    sheet.clear(0xFF000000u);
    int row = 0;
    for (bool one : {false, true}) {
        Ticker t(r);
        GL_COLOR_T ink = x_wgl_test_color(0xFFF0F0F0u), band = x_wgl_test_color(0xFF203060u),
                   bk = x_wgl_test_color(0xFF402020u);
        ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_TEXT), &ink), WGLR_OK);
        ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_TEXT_BK), &band), WGLR_OK);
        ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_COLOR, x_wgl_test_word(WGL_CLR_TKTP_BK), &bk), WGLR_OK);
        ASSERT_EQ(t.cmd(WGL_CNT_TKTP_SET_STEP, x_wgl_test_word(one ? 40 : 5)), WGLR_OK);
        ASSERT_EQ(t.text(tk_u(one ? "One pass, AVAWAV" : "Breaking: the ticker scrolls AVAWAV 0123")), 1);
        ASSERT_EQ(t.arm(one), WGLR_OK);
        for (int f = 0; f < (one ? 5 : 10); ++f, ++row) {
            for (int k = 0; k < (one ? 2 : 8); ++k) (void)t.step();
            t.s.clear(0xFF000000u);
            t.paint();
            ASSERT_EQ(x_gl_surface_blt(sheet.surf, t.s.surf, 0, row * fh, 0, 0, static_cast<uint32_t>(fw),
                                       static_cast<uint32_t>(fh), 255, GL_SYNC),
                      GLR_OK);
        }
    }
    const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/wgl-ticker.png";
    EXPECT_EQ(x_wgl_test_golden(sheet.surf, gold.c_str(), "wgl-ticker"), 0);
}

}  // namespace
