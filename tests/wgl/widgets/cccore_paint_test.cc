// test-labels: directfb threads
// test-program: cccore  the caption core: surface pool, queue, thread and timers
// The caption content's row painter with DejaVu Sans Mono in registered
// cells: rows rendered onto the pool surface (command 11) and sampled cell
// by cell against a model of the EIA-608 attributes (text, background,
// window fill, gaps, flash phases), the draw log of an incremental render
// and of a clipped section, the paint slot's update rectangles, and the
// typed-text rectangles of commands 31 and 35.
#include <gtest/gtest.h>

#include <directfb.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/loop_count.h"
#include "tests/wgl/widgets/cccore_env.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl_font.h"
#include "support/sanitizers.h"

namespace {

using namespace tvmw::test;

struct Rect {
    int32_t l, t, r, b;
    bool operator==(const Rect &o) const { return l == o.l && t == o.t && r == o.r && b == o.b; }
};
std::ostream &operator<<(std::ostream &os, const Rect &r) {
    return os << "{" << r.l << ", " << r.t << ", " << r.r << ", " << r.b << "}";
}
Rect R(const GL_RECT_T &g) { return Rect{g.i4_left, g.i4_top, g.i4_right, g.i4_bottom}; }

constexpr const char *kMono = "cc_mono";
constexpr uint16_t kCell = 12;
constexpr int32_t kW = 400, kH = 120;
constexpr uint32_t kWin = 0xFF203040u;

bool mono_ready() {
    static const bool b_ok =
        x_wgl_test_default_font(FONT_DEJAVU) == 0 && x_fe_add_file_font(kMono, FONT_DEJAVU_MONO, 14, 18, 24) == 0;
    return b_ok;
}

GL_COLOR_T rgb(uint32_t v) { return x_wgl_test_color(v); }

class CcPaint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mono_ready());
        wgl_frlm_init(&frlm_);
        std::memset(&reg_, 0, sizeof reg_);
        std::strncpy(reg_.s_font_name, kMono, sizeof reg_.s_font_name - 1);
        reg_.e_font_size = FE_FNT_SIZE_MEDIUM;
        reg_.ui2_fixed_width = kCell;
        wgl_frlm_set_font_reg_table(&frlm_, &reg_, 1);
        WGL_FONT_INFO_T fi{};
        fi.e_font_size = FE_FNT_SIZE_MEDIUM;
        fi.e_font_style = FE_STYLE_REGULAR;
        fi.e_cmap = FE_CMAP_ENC_UNICODE;
        std::strncpy(fi.s_font_name, kMono, sizeof fi.s_font_name - 1);
        ASSERT_EQ(wgl_frlm_get_handle_by_info(&frlm_, &fi, &font_), 0);
        ASSERT_EQ(wgl_msfs_get_ms_font_w(font_), kCell) << "the registration gives the cells";
        WGL_HTMGR_DEF_ATTRS_T a;
        std::memset(&a, 0, sizeof a);
        a.i4_vp_width = kW - 2 * kCell;
        a.i2_tab_size = 4;
        a.b_word_wrap = 1;
        a.e_clr_mode = GL_COLORMODE_ARGB8888;
        a.h_font = font_;
        a.t_clr_text = rgb(0xFFFFFFFF);
        a.t_clr_bk = rgb(0xFF000000);
        a.t_clr_edge = rgb(0xFF000000);
        ASSERT_EQ(wgl_htmgr_init(&doc_, &frlm_, &a), HTMGRR_OK);
        init_ =
            WGL_CC_CNT_INIT_T{WGL_CC_CNT_WIDGET_SHOWN, 0, 0, 0, 0, 0, &win_, 0, &doc_, &frlm_, kCcMaxW, kCcMaxH, &cvs_};
        ci_.t_cnt_rect = GL_RECT_T{0, 0, kW, kH};
        ci_.pt_cvsst = &cvs_;
        ci_.ui4_style = reinterpret_cast<uintptr_t>(&init_);
        ASSERT_NO_FATAL_FAILURE(create());
    }
    // A surface of the window's size to draw on.
    static void make_target(GL_COLORMODE_T m, HANDLE_T *ph_surf) {
        GL_SURFACE_DESC_T sd{};
        sd.ui4_width = kW;
        sd.ui4_height = kH;
        sd.e_clrmode = m;
        ASSERT_EQ(x_gl_surface_create(&sd, ph_surf), 0);
    }
    // The content over the document, placed over the whole window.
    void create() {
        void *inst = nullptr;
        ASSERT_EQ(wgl_cc_cnt_def_inst_create(&inst, &ci_), 0);
        c_ = static_cast<WGL_CC_CNT_DEF_T *>(inst);
        WGL_CC_CNT_RECT_INFO_T in{{0, 0, kW, kH}, 0, 0, 0, 0};
        WGL_CC_CNT_SIZE_T o{};
        ASSERT_EQ(cmd(7, &in, &o), 0);
    }
    void TearDown() override {
        x_wgl_test_draws_stop();
        if (c_ != nullptr) {
            EXPECT_EQ(wgl_cc_cnt_def_inst_destroy(c_), 0);
        }
        wgl_htmgr_destroy(&doc_);
        wgl_frlm_destroy(&frlm_);
    }
    int32_t cmd(uint32_t n, void *p1 = nullptr, void *p2 = nullptr) {
        return wgl_cc_cnt_def_cmd_proc(c_, WGL_CNT_CC_CMD(n), p1, p2);
    }
    void write(const std::u16string &s) {
        ASSERT_EQ(
            wgl_htmgr_write_text(&doc_, reinterpret_cast<const UTF16_T *>(s.data()), static_cast<uint16_t>(s.size())),
            HTMGRR_OK);
    }
    void pen(uint32_t text, uint32_t bk) {
        WGL_HTMGR_PEN_COLOR_T p{rgb(text), rgb(bk), rgb(0xFF000000), 0, 0};
        wgl_htmgr_set_pen_color(&doc_, &p);
    }
    WGL_CC_CNT_RENDER_OUT_T render(uint8_t full = 1, uint8_t incr = 0, int32_t want = 0) {
        WGL_CC_CNT_RENDER_T in{full, incr};
        WGL_CC_CNT_RENDER_OUT_T o{9, 9};
        EXPECT_EQ(cmd(11, &in, &o), want);
        return o;
    }
    HANDLE_T surface() {
        HANDLE_T s = NULL_HANDLE;
        EXPECT_EQ(wgl_cccore_surfpool_get_surf(c_->pt_slot, &s), 0);
        return s;
    }
    // Cell i of row 0: its left edge (one space of margin, then the cells).
    static int32_t cell_x(int i) { return kCell + i * kCell; }
    int32_t row_h() {
        WGL_HTMGR_ROW_T *r = nullptr;
        EXPECT_EQ(wgl_htmgr_get_row_info(&doc_, 0, &r), HTMGRR_OK);
        return r != nullptr ? r->ui2_height : 0;
    }
    // A cell as seen: the colour of its top-left pixel (the background) and
    // whether a pixel of it has the text colour exactly.
    uint32_t bg_of(HANDLE_T s, int i, int row = 0) { return x_wgl_test_pixel(s, cell_x(i) + 1, row * row_h() + 1); }
    bool shows(HANDLE_T s, int i, uint32_t text, int row = 0) {
        const int32_t h = row_h();
        for (int32_t y = row * h; y < (row + 1) * h; ++y)
            for (int32_t x = cell_x(i); x < cell_x(i) + kCell; ++x)
                if (x_wgl_test_pixel(s, x, y) == text) return true;
        return false;
    }
    std::vector<WGL_TEST_DRAW_T> draws() {
        std::vector<WGL_TEST_DRAW_T> v(WGL_TEST_DRAW_MAX);
        v.resize(x_wgl_test_draws_get(v.data(), WGL_TEST_DRAW_MAX));
        return v;
    }

    WGL_FRLM_T frlm_{};
    WGL_MSFS_FONT_REG_INFO_T reg_{};
    HANDLE_T font_ = NULL_HANDLE;
    WGL_HTMGR_T doc_{};
    GL_COLOR_T win_ = rgb(kWin);
    WGL_CANVAS_STATUS_T cvs_{GL_COLORMODE_ARGB8888, rgb(0), NULL_HANDLE};
    WGL_CC_CNT_INIT_T init_{};
    WGL_CONTENT_CREATE_INFO_T ci_{};
    WGL_CC_CNT_DEF_T *c_ = nullptr;
};

// A row of mid-row, background and flash codes, cell by cell in both
// phases: each code is a blank cell in the attributes it starts.
TEST_F(CcPaint, Eia608CellsBothPhases) {
    // H, red (U+EA14), H, blue background (U+EA28), H, flash on, H.
    write(u"H\uEA14H\uEA28H\uEA36H");
    struct Cell {
        uint32_t text, bk;
        bool glyph;
        bool flashes;
    };
    const uint32_t white = 0xFFFFFFFF, black = 0xFF000000, red = 0xFFFF0000, blue = 0xFF0000FF;
    const Cell model[] = {{white, black, true, false}, {red, black, false, false}, {red, black, true, false},
                          {red, blue, false, false},   {red, blue, true, false},   {red, blue, false, true},
                          {red, blue, true, true}};
    ASSERT_EQ(at_g_clr_idx_tbl[4].u1.r, 0xFF);
    for (uint8_t phase : {1, 0}) {
        SCOPED_TRACE(phase);
        uint8_t v = phase == 0 ? 1 : 0;
        ASSERT_EQ(cmd(13, reinterpret_cast<void *>(static_cast<uintptr_t>(v))), 0);
        const WGL_CC_CNT_RENDER_OUT_T o = render();
        EXPECT_EQ(o.b_rendered, 1);
        EXPECT_EQ(o.b_flash, 1);
        const HANDLE_T s = surface();
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            const Cell &m = model[i];
            EXPECT_EQ(bg_of(s, i), m.bk);
            const bool hidden = phase == 0 && m.flashes;
            if (m.glyph) {
                EXPECT_EQ(shows(s, i, m.text), !hidden);
            }
        }
        // The margin cell left of the first character: its background.
        EXPECT_EQ(x_wgl_test_pixel(s, 1, 1), black);
        // Right of the text: the window fill.
        EXPECT_EQ(x_wgl_test_pixel(s, cell_x(20), 1), kWin);
        EXPECT_EQ(x_wgl_test_pixel(s, 5, row_h() + 3), kWin) << "below the rows";
    }
}

// The override record: whole colours by flag, RGB or alpha parts by mask,
// window, text and background; the text opacity override makes the text
// flash up to the next mid-row code.
TEST_F(CcPaint, OverridesPerCell) {
    write(u"H\uEA14H");
    struct Case {
        const char *name;
        uint16_t flags;
        uint32_t mask;
        uint8_t text_opacity;
        uint32_t text0, bk0, text2, win;
        bool flash;
    };
    const uint32_t white = 0xFFFFFFFF, black = 0xFF000000, red = 0xFFFF0000;
    const Case cases[] = {
        {"none", 0, 0, 0, white, black, red, kWin, false},
        {"whole text colour", 0x4, 0, 0, 0xFF00FF00, black, 0xFF00FF00, kWin, false},
        {"background RGB", 0, 0x10, 0, white, 0xFF0000FF, red, kWin, false},
        {"whole window colour", 0x1, 0, 0, white, black, red, 0xFF00FF00, false},
        {"window RGB", 0, 0x1, 0, white, black, red, 0xFF00FF00, false},
        {"text opacity flashes", 0x20, 0, 1, white, black, red, kWin, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WGL_CC_CNT_ATTR_OVRD_T o{};
        o.ui2_flag = k.flags;
        o.ui4_mask = k.mask;
        o.t_clr_win = rgb(0xFF00FF00);
        o.t_clr_text = rgb(0xFF00FF00);
        o.t_clr_bk = rgb(0x100000FF);  // only its RGB is taken by the mask
        o.ui1_text_opacity = k.text_opacity;
        ASSERT_EQ(cmd(23, &o), 0);
        for (uint8_t off : {0, 1}) {
            ASSERT_EQ(cmd(13, reinterpret_cast<void *>(uintptr_t{off})), 0);
            EXPECT_EQ(render().b_flash, k.flash ? 1 : 0);
            const HANDLE_T s = surface();
            const bool hidden = off == 1 && k.flash;
            EXPECT_EQ(bg_of(s, 0), k.bk0);
            EXPECT_EQ(shows(s, 0, k.text0), !hidden) << "phase off " << int{off};
            // The mid-row code turns the flash off again (an EIA-608 rule).
            EXPECT_TRUE(shows(s, 2, k.text2));
            EXPECT_EQ(x_wgl_test_pixel(s, cell_x(20), 1), k.win);
        }
        ASSERT_EQ(cmd(13, reinterpret_cast<void *>(uintptr_t{0})), 0);
    }
}

// A top row past the last row is pulled back to the last row, offset 0,
// before drawing.
TEST_F(CcPaint, TopRowPastTheEndPulledBack) {
    write(u"AAAA");
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc_), HTMGRR_OK);
    write(u"BBBB");
    ASSERT_EQ(cmd(8, reinterpret_cast<void *>(uintptr_t{50})), 0);
    c_->i4_scrl_off = 3;
    EXPECT_EQ(render().b_rendered, 1);
    EXPECT_EQ(c_->ui2_top_row, 1);
    EXPECT_EQ(c_->i4_scrl_off, 0);
    EXPECT_TRUE(shows(surface(), 0, 0xFFFFFFFFu)) << "the last row at the top";
}

// A left-justified row that starts with U+EA04 leaves its first space
// column to what lies below; any other row fills it with the window colour.
TEST_F(CcPaint, LeadingTransparentSpaceKeepsTheMarginUnfilled) {
    write(u"\uEA04AB");
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc_), HTMGRR_OK);
    write(u"\uEA06AB");
    HANDLE_T dst = NULL_HANDLE, g = NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(make_target(GL_COLORMODE_ARGB8888, &dst));
    ASSERT_EQ(x_gl_create_graphics(dst, nullptr, nullptr, &g), 0);
    const GL_COLOR_T clear = rgb(0x11223344u);
    const GL_RECT_T whole{0, 0, kW, kH};
    ASSERT_EQ(x_gl_set_color(g, &clear), 0);
    ASSERT_EQ(x_gl_fill_rect(g, &whole), 0);
    uint8_t flash = 0;
    ASSERT_EQ(wgl_cc_cnt_draw_rows(c_, g, 0, 0, kW, kH, &whole, WGL_CC_CNT_WIDGET_SHOWN, 1, 1, 0, &flash), 0);
    EXPECT_EQ(x_wgl_test_pixel(dst, 1, 1), 0x11223344u) << "the margin of the U+EA04 row";
    EXPECT_EQ(x_wgl_test_pixel(dst, cell_x(0) + 1, 1), 0u) << "the gap itself: transparent";
    EXPECT_EQ(x_wgl_test_pixel(dst, 1, row_h() + 1), kWin) << "the margin of the other row";
    EXPECT_EQ(x_gl_obj_free(g), 0);
    EXPECT_EQ(x_gl_obj_free(dst), 0);
}

// Random rows of letters and EIA-608 colour, background and flash codes,
// cell by cell in both phases against a model of the codes written here
// (not the library's table): a code is a blank cell in the attributes it
// starts; text whose colour equals its background takes the complement.
TEST_F(CcPaint, RandomRowsAgainstCellModel) {
    struct Cell {
        uint32_t text, bk;
        bool glyph, flashes;
    };
    auto argb_of = [](const GL_COLOR_T &c) {
        return uint32_t{c.a} << 24 | uint32_t{c.u1.r} << 16 | uint32_t{c.u2.g} << 8 | c.u3.b;
    };
    const uint32_t kColours[8] = {0xFFFFFFFF, 0xFF00FF00, 0xFF0000FF, 0xFF00FFFF,
                                  0xFFFF0000, 0xFFFFFF00, 0xFFFF00FF, 0xFF000000};
    std::mt19937 rng(53);
    const int rounds = tvmw::test::loop_count(12);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(wgl_htmgr_del_all(&doc_), HTMGRR_OK);
        std::u16string row;
        std::vector<Cell> model;
        uint32_t text = 0xFFFFFFFF, bk = 0xFF000000;
        bool flash = false;
        for (int i = 0; i < 26; ++i) {
            const uint32_t k = rng() % 10, c = rng() % 8;
            UTF16_T u;
            if (k == 0) {  // mid-row colour, plain
                u = static_cast<UTF16_T>(0xEA0C + 2 * c);
                text = kColours[c];
                flash = false;
            } else if (k == 1) {  // opaque background
                u = static_cast<UTF16_T>(0xEA24 + 2 * c);
                bk = kColours[c];
            } else if (k == 2) {  // preamble colour (white to magenta): black background
                u = static_cast<UTF16_T>(0xEA48 + 2 * (c % 7));
                text = kColours[c % 7];
                bk = 0xFF000000;
                flash = false;
            } else if (k == 3) {
                u = WGL_CC_ATTR_CODE_FLASH_ON;
                flash = true;
            } else {
                u = static_cast<UTF16_T>(u"HMW"[rng() % 3]);
            }
            row += static_cast<char16_t>(u);
            uint32_t shown = text;
            if ((shown & 0xFFFFFF) == (bk & 0xFFFFFF)) shown = 0xFF000000 | (~shown & 0xFFFFFF);
            model.push_back(Cell{shown, bk, k > 3, flash});
        }
        ASSERT_EQ(argb_of(at_g_clr_idx_tbl[4]), 0xFFFF0000u);
        write(row);
        for (uint8_t off : {0, 1}) {
            ASSERT_EQ(cmd(13, reinterpret_cast<void *>(uintptr_t{off})), 0);
            render();
            const HANDLE_T s = surface();
            for (size_t i = 0; i < model.size(); ++i) {
                const Cell &m = model[i];
                SCOPED_TRACE(testing::Message() << "cell " << i << " phase off " << int{off});
                EXPECT_EQ(bg_of(s, static_cast<int>(i)), m.bk);
                if (!m.glyph) continue;
                const bool hidden = off == 1 && m.flashes;
                if (!hidden) {
                    EXPECT_TRUE(shows(s, static_cast<int>(i), m.text));
                } else if (m.text != m.bk) {
                    EXPECT_FALSE(shows(s, static_cast<int>(i), m.text));
                }
            }
        }
        ASSERT_EQ(cmd(13, reinterpret_cast<void *>(uintptr_t{0})), 0);
    }
}

// White on white in an EIA-608 caption: the text takes the complement.
TEST_F(CcPaint, SameTextAndBackgroundComplemented) {
    pen(0xFFFFFFFF, 0xFFFFFFFF);
    write(u"HH");
    render();
    const HANDLE_T s = surface();
    EXPECT_EQ(bg_of(s, 0), 0xFFFFFFFFu);
    EXPECT_TRUE(shows(s, 0, 0xFF000000u));
}

// Gaps next to text become opaque spaces; a gap between gaps stays
// transparent.
TEST_F(CcPaint, GapSubstitution) {
    write(u"AB\uEA07\uEA07C");
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc_), HTMGRR_OK);
    write(u"AB\uEA07\uEA07\uEA07C");
    render();
    const HANDLE_T s = surface();
    for (int i : {2, 3}) EXPECT_EQ(bg_of(s, i, 0), 0xFF000000u) << i;
    EXPECT_EQ(bg_of(s, 2, 1), 0xFF000000u);
    EXPECT_EQ(bg_of(s, 3, 1), 0u) << "the middle gap is transparent";
    EXPECT_EQ(bg_of(s, 4, 1), 0xFF000000u);
    EXPECT_TRUE(shows(s, 4, 0xFFFFFFFFu, 0));
    EXPECT_TRUE(shows(s, 5, 0xFFFFFFFFu, 1));
}

// A flashing window: flash present with nothing to paint, and in the
// flash-off phase the fill is transparent.
TEST_F(CcPaint, FlashingWindow) {
    write(u"H");
    uint8_t op = WGL_CC_OPACITY_FLASH;
    ASSERT_EQ(cmd(5, reinterpret_cast<void *>(static_cast<uintptr_t>(op))), 0);
    EXPECT_EQ(render().b_flash, 1);
    EXPECT_EQ(x_wgl_test_pixel(surface(), cell_x(20), 1), kWin);
    EXPECT_EQ(render(0, 0).b_flash, 1) << "no row needs painting";
    ASSERT_EQ(cmd(13, reinterpret_cast<void *>(uintptr_t{1})), 0);
    render();
    EXPECT_EQ(x_wgl_test_pixel(surface(), cell_x(20), 1), 0u);
}

// Repeating command 11 at the same view redraws only rows whose flag is
// set; moving the view redraws all.
TEST_F(CcPaint, RepeatRedrawsFlaggedRowsOnly) {
    write(u"AAAA");
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc_), HTMGRR_OK);
    write(u"BBBB");
    render();
    ASSERT_EQ(x_wgl_test_draws_start(), 0);
    render(0, 0);
    uint32_t strings = 0;
    for (const auto &d : draws())
        strings += d.ui2_kind == WGL_TEST_DRAW_STRING_SEG || d.ui2_kind == WGL_TEST_DRAW_STRING;
    EXPECT_EQ(strings, 0u) << "nothing changed";
    WGL_HTMGR_ROW_T *r = nullptr;
    ASSERT_EQ(wgl_htmgr_get_row_info(&doc_, 1, &r), HTMGRR_OK);
    r->ui1_repaint1 = 1;
    x_wgl_test_draws_clear();
    render(0, 0);
    strings = 0;
    for (const auto &d : draws())
        if (d.ui2_kind == WGL_TEST_DRAW_STRING_SEG || d.ui2_kind == WGL_TEST_DRAW_STRING) {
            ++strings;
            EXPECT_GE(d.t_clip.i4_top, r->ui2_height) << "the second row only";
        }
    EXPECT_EQ(strings, 1u);
}

// A typed character repaints its own cells only.
TEST_F(CcPaint, IncrementalRepaintsTheNewCell) {
    write(u"HELLO");
    render();
    write(u"W");
    ASSERT_EQ(cmd(32, reinterpret_cast<void *>(uintptr_t{1})), 0);
    ASSERT_EQ(x_wgl_test_draws_start(), 0);
    const WGL_CC_CNT_RENDER_OUT_T o = render(0, 1);
    EXPECT_EQ(o.b_rendered, 1);
    int32_t width = 0;
    for (const auto &d : draws()) {
        if (d.ui2_kind == WGL_TEST_DRAW_STRING_SEG || d.ui2_kind == WGL_TEST_DRAW_STRING) {
            width += d.t_clip.i4_right - d.t_clip.i4_left;
            EXPECT_GE(d.t_clip.i4_left, cell_x(5) - kCell);
        }
    }
    EXPECT_GT(width, 0);
    EXPECT_LE(width, 2 * kCell) << "at most two cells";
    EXPECT_TRUE(shows(surface(), 5, 0xFFFFFFFFu));
    EXPECT_TRUE(shows(surface(), 0, 0xFFFFFFFFu)) << "the earlier cells stay";
}

// In an EIA-608 caption a section that follows a gap starts from its own
// attributes (a section that follows text carries that text's on), and a
// gap gives a section back its own: the same whether the row is rendered
// whole or from the typed-text mark. Cells: attribute units and gaps take
// one each.
TEST_F(CcPaint, GapStartsFromTheSectionsOwn) {
    const uint32_t kRed = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
    // A, a transparent space, then red "BB" and a typed red "C".
    write(u"A\uEA07");
    pen(kRed, 0xFF000000);
    write(u"BB");
    render();
    EXPECT_TRUE(shows(surface(), 0, kWhite));
    EXPECT_TRUE(shows(surface(), 2, kRed)) << "the pen's colour after the gap";
    EXPECT_FALSE(shows(surface(), 3, kWhite));
    write(u"C");
    ASSERT_EQ(cmd(32, reinterpret_cast<void *>(uintptr_t{1})), 0);
    render(0, 1);
    EXPECT_TRUE(shows(surface(), 4, kRed)) << "typed after the gap's section";
    EXPECT_FALSE(shows(surface(), 4, kWhite));
    // Row 1: mid-row red over "R", a gap, then "W" typed in the same
    // section: the gap gave it back its own white.
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc_), HTMGRR_OK);
    pen(kWhite, 0xFF000000);
    write(u"\uEA14R\uEA07");
    render();
    EXPECT_TRUE(shows(surface(), 1, kRed, 1));
    write(u"W");
    ASSERT_EQ(cmd(32, reinterpret_cast<void *>(uintptr_t{1})), 0);
    render(0, 1);
    EXPECT_TRUE(shows(surface(), 3, kWhite, 1));
    EXPECT_FALSE(shows(surface(), 3, kRed, 1)) << "the mid-row colour ended at the gap";
}

// A section that starts right of the clip's left edge draws from its first
// character (its first-cell index would be negative). In an EIA-608
// caption the second section carries the first one's attributes.
TEST_F(CcPaint, SectionRightOfClipDrawsFromItsStart) {
    write(u"AAAA");
    pen(0xFFFF0000, 0xFF000000);
    write(u"BBBB");
    WGL_HTMGR_ROW_T *r = nullptr;
    ASSERT_EQ(wgl_htmgr_get_row_info(&doc_, 0, &r), HTMGRR_OK);
    ASSERT_NE(r->pt_first_sec, r->pt_last_sec) << "two sections";
    render();
    HANDLE_T g = NULL_HANDLE;
    ASSERT_EQ(wgl_cccore_surfpool_get_graphics(c_->pt_slot, &g), 0);
    const HANDLE_T s = surface();
    // Clear the second section's cells, then redraw from inside the first.
    const GL_COLOR_T z{};
    ASSERT_EQ(x_gl_set_color(g, &z), 0);
    const GL_RECT_T wipe{cell_x(2), 0, kW, kH};
    ASSERT_EQ(x_gl_fill_rect(g, &wipe), 0);
    ASSERT_FALSE(shows(s, 4, 0xFFFFFFFFu));
    const GL_RECT_T clip{cell_x(2) + kCell / 2, 0, kW, kH};
    uint8_t flash = 9;
    ASSERT_EQ(wgl_cc_cnt_draw_rows(c_, g, 0, 0, kW, kH, &clip, WGL_CC_CNT_WIDGET_SHOWN, 1, 1, 0, &flash), 0);
    for (int i = 4; i < 8; ++i) EXPECT_TRUE(shows(s, i, 0xFFFFFFFFu)) << i;
    EXPECT_TRUE(shows(s, 3, 0xFFFFFFFFu));
    GL_RECT_T after{};
    ASSERT_EQ(x_gl_get_clip(g, &after), 0);
    int32_t tx = 1, ty = 1;
    ASSERT_EQ(x_gl_get_translation(g, &tx, &ty), 0);
    EXPECT_EQ(tx, 0);
    EXPECT_EQ(ty, 0);
}

// The paint slot: an all-zero update rectangle paints the whole window, an
// empty one nothing; without a surface the rows are drawn directly.
TEST_F(CcPaint, PaintSlotRectangles) {
    write(u"HI");
    render();
    HANDLE_T dst = NULL_HANDLE, g = NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(make_target(GL_COLORMODE_ARGB8888, &dst));
    ASSERT_EQ(x_gl_create_graphics(dst, nullptr, nullptr, &g), 0);
    ASSERT_EQ(x_wgl_test_draws_start(), 0);
    const GL_RECT_T none{5, 5, 5, 9};
    EXPECT_EQ(wgl_cc_cnt_def_paint(c_, g, nullptr, &none), 0);
    EXPECT_TRUE(draws().empty());
    const GL_RECT_T all{0, 0, 0, 0};
    EXPECT_EQ(wgl_cc_cnt_def_paint(c_, g, nullptr, &all), 0);
    bool composed = false;
    for (const auto &d : draws())
        if (d.ui2_kind == WGL_TEST_DRAW_COMPOSE) {
            composed = true;
            EXPECT_EQ(d.t_rect.i4_right - d.t_rect.i4_left, kW);
        }
    EXPECT_TRUE(composed);
    EXPECT_TRUE(shows(dst, 0, 0xFFFFFFFFu));
    // Hidden, the slot lends its surface: the paint draws straight.
    uint8_t o2[2] = {};
    ASSERT_EQ(cmd(1, reinterpret_cast<void *>(uintptr_t{0}), o2), 0);
    ASSERT_EQ(wgl_cccore_surfpool_unattach(c_->pt_slot), 0);
    ASSERT_EQ(cmd(1, reinterpret_cast<void *>(uintptr_t{WGL_CC_CNT_WIDGET_SHOWN}), o2), 0);
    EXPECT_EQ(wgl_cc_cnt_def_paint(c_, g, nullptr, &all), 2) << "the whole text area, nothing flashing";
    EXPECT_TRUE(shows(dst, 1, 0xFFFFFFFFu));
    EXPECT_EQ(x_gl_obj_free(g), 0);
    EXPECT_EQ(x_gl_obj_free(dst), 0);
}

// Command 35: the pen row from the typed text to the right edge; command
// 31: one rectangle per typed character and the bands around them.
TEST_F(CcPaint, TypedTextRectangles) {
    write(u"ABCDE");
    c_->i4_mark = -3;
    GL_RECT_T r35{};
    ASSERT_EQ(cmd(35, &r35), 0);
    EXPECT_EQ(R(r35), (Rect{0, 0, kW, row_h()})) << "the pen on the closing mark: the whole row";
    ASSERT_EQ(wgl_htmgr_move_pen(&doc_, -1, WGL_HTMGR_MOVE_FREE), HTMGRR_OK);
    c_->i4_mark = -2;
    ASSERT_EQ(cmd(35, &r35), 0);
    EXPECT_EQ(R(r35), (Rect{2 * kCell - kCell, 0, kW, row_h()})) << "two cells in, less the margin space";
    ASSERT_EQ(wgl_htmgr_move_pen(&doc_, 1, WGL_HTMGR_MOVE_FREE), HTMGRR_OK);
    c_->i4_mark = -3;
    WGL_CC_PUR_T pur;
    wgl_cc_pur_create(&pur);
    ASSERT_EQ(cmd(31, &pur), 0);
    std::vector<Rect> got;
    for (uint16_t i = 0; i < pur.ui2_count; ++i) got.push_back(R(pur.pt_rects[i]));
    const int32_t h = row_h();
    const std::vector<Rect> want{{0, 0, kCell + 2 * kCell, h}, {cell_x(2), 0, cell_x(3), h},
                                 {cell_x(3), 0, cell_x(4), h}, {cell_x(4), 0, cell_x(5), h},
                                 {cell_x(5), 0, kW, h},        {0, h, kW, kH}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(c_->i4_mark, 0);
    // Outside -16 .. -3: the list emptied, the mark zeroed.
    for (int32_t m : {-2, -17}) {
        c_->i4_mark = m;
        ASSERT_EQ(cmd(31, &pur), 0);
        EXPECT_EQ(pur.ui2_count, 0) << m;
        EXPECT_EQ(c_->i4_mark, 0);
    }
    wgl_cc_pur_destroy(&pur);
}

// A palette canvas (pool in CLUT8): the rows composed into a canvas of
// that palette show the canvas's colours. (DirectFB's headless system
// copies the indexes as they are even without the pool surface's palette,
// so this does not tell the palette hand-over apart.)
TEST_F(CcPaint, PaletteRowsKeepCanvasColours) {
    namespace seam = tvmw::wgl::cc::seam;
    ASSERT_EQ(wgl_cc_cnt_def_inst_destroy(c_), 0);
    c_ = nullptr;
    std::vector<GL_COLOR_T> e(256);
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(255 - i);
        e[i] = GL_COLOR_T{0xFF, {v}, {static_cast<uint8_t>(i * 7)}, {static_cast<uint8_t>(i * 13)}};
    }
    e[0] = GL_COLOR_T{0, {0}, {0}, {0}};
    e[200] = rgb(0xFF000000u);
    e[201] = rgb(0xFFFFFFFFu);
    e[202] = rgb(kWin);
    HANDLE_T pal = NULL_HANDLE;
    ASSERT_EQ(x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, e.data(), &pal), 0);
    seam::pool_reset();
    ASSERT_EQ(wgl_cccore_surfpool_init(kCcMaxW, kCcMaxH, GL_COLORMODE_ARGB_CLUT8, 1), 0);
    GL_COLOR_T transp{};
    transp.u3.index = 0;
    cvs_ = WGL_CANVAS_STATUS_T{GL_COLORMODE_ARGB_CLUT8, transp, pal};
    ASSERT_NO_FATAL_FAILURE(create());
    write(u"HH");
    EXPECT_EQ(render().b_rendered, 1);
    HANDLE_T dst = NULL_HANDLE, g = NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(make_target(GL_COLORMODE_ARGB_CLUT8, &dst));
    ASSERT_EQ(x_gl_surface_set_palette(dst, pal), 0);
    ASSERT_EQ(x_gl_create_graphics(dst, nullptr, nullptr, &g), 0);
    const GL_RECT_T all{0, 0, 0, 0};
    ASSERT_EQ(wgl_cc_cnt_def_paint(c_, g, nullptr, &all), 0);
    EXPECT_EQ(x_wgl_test_pixel_pal(dst, pal, cell_x(0) + 1, 1), 0xFF000000u) << "the text background";
    EXPECT_EQ(x_wgl_test_pixel_pal(dst, pal, cell_x(20), 1), kWin) << "the window fill";
    bool white = false;
    for (int32_t y = 0; y < row_h() && !white; ++y)
        for (int32_t x = cell_x(0); x < cell_x(1); ++x) white |= x_wgl_test_pixel_pal(dst, pal, x, y) == 0xFFFFFFFFu;
    EXPECT_TRUE(white) << "the text";
    EXPECT_EQ(x_gl_obj_free(g), 0);
    EXPECT_EQ(x_gl_obj_free(dst), 0);
    ASSERT_EQ(wgl_cc_cnt_def_inst_destroy(c_), 0);
    c_ = nullptr;
    seam::pool_reset();
    EXPECT_EQ(wgl_cccore_surfpool_init(kCcMaxW, kCcMaxH, GL_COLORMODE_ARGB8888, 1), 0);
    (void)x_gl_obj_free(pal);  // the surfaces that took it may have let it go already
}

// Painted rows against the goldens (Debian 12's DirectFB 1.7.7 and its
// FreeType): every mid-row colour, italics and underline, every background
// code, a gap between two opaque spaces and flashing text; in ARGB8888 in
// both phases, in ARGB4444 and on a CLUT8 canvas (pool of the same mode).
class CcPaintGolden : public CcPaint, public ::testing::WithParamInterface<GL_COLORMODE_T> {
protected:
    void TearDown() override {
        CcPaint::TearDown();
        c_ = nullptr;
        if (GetParam() != GL_COLORMODE_ARGB8888) {
            tvmw::wgl::cc::seam::pool_reset();
            EXPECT_EQ(wgl_cccore_surfpool_init(kCcMaxW, kCcMaxH, GL_COLORMODE_ARGB8888, 1), 0);
        }
        if (pal_ != NULL_HANDLE) (void)x_gl_obj_free(pal_);
    }
    // The content again over a pool and canvas of the mode.
    void remake(GL_COLORMODE_T m) {
        ASSERT_EQ(wgl_cc_cnt_def_inst_destroy(c_), 0);
        c_ = nullptr;
        GL_COLOR_T transp{};
        if (m == GL_COLORMODE_ARGB_CLUT8) {
            std::vector<GL_COLOR_T> e(256, rgb(0xFF808080u));
            e[0] = GL_COLOR_T{0, {0}, {0}, {0}};
            for (int c = 0; c < WGL_CC_BK_CLR_COUNT; ++c) e[1 + c] = at_g_bk_clr_tbl[c];
            e[1 + WGL_CC_BK_CLR_COUNT] = rgb(kWin);
            ASSERT_EQ(x_gl_palette_create(m, 256, e.data(), &pal_), 0);
        }
        tvmw::wgl::cc::seam::pool_reset();
        ASSERT_EQ(wgl_cccore_surfpool_init(kCcMaxW, kCcMaxH, m, 1), 0);
        cvs_ = WGL_CANVAS_STATUS_T{m, transp, pal_};
        ASSERT_NO_FATAL_FAILURE(create());
    }
    HANDLE_T pal_ = NULL_HANDLE;
};

TEST_P(CcPaintGolden, Rows) {
#if defined(TVMW_TEST_TSAN)
    GTEST_SKIP() << "pictures: not a thread test";
#endif
    if (!(directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7))
        GTEST_SKIP() << "the goldens are tied to DirectFB 1.7.7";
    const GL_COLORMODE_T m = GetParam();
    if (m != GL_COLORMODE_ARGB8888) {
        ASSERT_NO_FATAL_FAILURE(remake(m));
    }
    std::u16string colours;
    for (UTF16_T c = 0; c < 8; ++c) colours += std::u16string{static_cast<char16_t>(0xEA0C + 2 * c), u'A', u'b'};
    write(colours);
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc_), HTMGRR_OK);
    write(u"\uEA20Ital\uEA0DUndl\uEA21ItUl\uEA1CPlain");
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc_), HTMGRR_OK);
    std::u16string bks;
    for (UTF16_T c = 0; c < 17; ++c) bks += std::u16string{static_cast<char16_t>(0xEA24 + c), u'x'};
    write(bks);
    ASSERT_EQ(wgl_htmgr_insert_cr(&doc_), HTMGRR_OK);
    write(u"gap\uEA07\uEA07\uEA07end \uEA36Flash");
    HANDLE_T dst = NULL_HANDLE, g = NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(make_target(m, &dst));
    if (pal_ != NULL_HANDLE) {
        ASSERT_EQ(x_gl_surface_set_palette(dst, pal_), 0);
    }
    ASSERT_EQ(x_gl_create_graphics(dst, nullptr, nullptr, &g), 0);
    const GL_RECT_T all{0, 0, 0, 0}, whole{0, 0, kW, kH};
    // Grey: the last palette entry on the palette canvas.
    const GL_COLOR_T grey = rgb(m == GL_COLORMODE_ARGB_CLUT8 ? 0xFF0000FFu : 0xFF808080u);
    const char *const names[2][3] = {{"cc-rows-on", "cc-rows-argb4444", "cc-rows-clut8"}, {"cc-rows-off", "", ""}};
    const int k = m == GL_COLORMODE_ARGB8888 ? 0 : m == GL_COLORMODE_ARGB4444 ? 1 : 2;
    for (uint8_t off : {0, 1}) {
        if (names[off][k][0] == 0) continue;
        ASSERT_EQ(cmd(13, reinterpret_cast<void *>(uintptr_t{off})), 0);
        EXPECT_EQ(render().b_flash, 1);
        ASSERT_EQ(x_gl_set_color(g, &grey), 0);
        ASSERT_EQ(x_gl_fill_rect(g, &whole), 0);
        ASSERT_EQ(wgl_cc_cnt_def_paint(c_, g, nullptr, &all), 0);
        const std::string name = names[off][k];
        EXPECT_EQ(x_wgl_test_golden_pal(dst, pal_, (std::string(TVMW_GOLDEN_DIR) + "/" + name + ".png").c_str(),
                                        name.c_str()),
                  0);
    }
    EXPECT_EQ(x_gl_obj_free(g), 0);
    EXPECT_EQ(x_gl_obj_free(dst), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CcPaintGolden,
                         ::testing::Values(GL_COLORMODE_ARGB8888, GL_COLORMODE_ARGB4444, GL_COLORMODE_ARGB_CLUT8));

}  // namespace
