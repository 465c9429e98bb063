// test-labels: directfb threads
// test-program: lb  the list box family: viewport, widget, content
// The list box's column fonts and images and its cells' own attributes:
// the commands' refusals (the old values kept), a cell's fallback to its
// column and the pool its records come from, and the painted cells against
// a model of which attribute wins: the cell's own, else its column's, over
// the element's background.
#include <gtest/gtest.h>

#include <directfb.h>

#include <cstring>
#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "support/fail_alloc.h"
#include "support/loop_count.h"
#include "tests/wgl/widgets/basic_env.h"
#include "tests/wgl/widgets/lb_fixture.h"
#include "x_fe.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"
#include "x_wgl_lb.h"

namespace {

using namespace tvmw::test;
using namespace tvmw::test::lb;

uint32_t argb(const GL_COLOR_T &c) {
    return uint32_t{c.a} << 24 | uint32_t{c.u1.r} << 16 | uint32_t{c.u2.g} << 8 | c.u3.b;
}

// Seven colours of one hue, one per element state, told apart by blue.
struct Seven {
    GL_COLOR_T at[7];
};
Seven seven(uint32_t rgb) {
    Seven s{};
    for (uint32_t k = 0; k < 7; ++k) s.at[k] = x_wgl_test_color(0xFF000000u | rgb | (k * 0x10u));
    return s;
}

bool same_font(const WGL_FONT_INFO_T &a, const WGL_FONT_INFO_T &b) {
    return a.e_font_size == b.e_font_size && a.e_font_style == b.e_font_style && a.e_cmap == b.e_cmap &&
           std::strncmp(a.s_font_name, b.s_font_name, WGL_MAX_FONT_NAME) == 0 &&
           (a.e_font_size != FE_FNT_SIZE_CUSTOM || a.ui1_custom_size == b.ui1_custom_size);
}

// Three columns 60 pixels wide (two of texts, the last of images), five
// elements 34 high 2 apart (the largest font's text fits) in a 200 x 190
// list box at (10, 10): element i's cells start at x 7 + 60 k, y 7 + 36 i
// of the list box, their items 2 pixels further in.
class LbCell : public LbWidget {
protected:
    void SetUp() override {
        LbWidget::SetUp();
        cols_[0] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 60, 16};
        cols_[1] = {WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_RIGHT_CENTER, 60, 16};
        cols_[2] = {WGL_LB_COL_TYPE_IMG, WGL_ALIGN_CENTER_CENTER, 60, 0};
    }
    void make_cells(uint32_t style = WGL_STL_LB_MULTI_SEL) {
        rect_ = GL_RECT_T{10, 10, 210, 200};
        ASSERT_EQ(create_lb(style, 0, 3, WGL_BORDER_NULL, 34, 2), WGLR_OK);
        for (uint16_t i = 0; i < 5; ++i) {
            ASSERT_EQ(cmd(WGL_CMD_LB_APPEND_ELEM), WGLR_OK);
            for (uint8_t k = 0; k < 2; ++k)
                ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(i, k)), const_cast<UTF16_T *>(u(u"Wm"))), WGLR_OK);
        }
    }
    // The system font at a size of its own.
    static WGL_FONT_INFO_T sized(uint8_t px) {
        WGL_FONT_INFO_T f{};
        EXPECT_EQ(x_wgl_get_system_font(&f), WGLR_OK);
        f.e_font_size = FE_FNT_SIZE_CUSTOM;
        f.ui1_custom_size = px;
        return f;
    }
    static int32_t width(const WGL_FONT_INFO_T &f, const char16_t *t) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(wgl_font_create(&f, &h), WGLR_OK);
        int32_t wd = 0, ht = 0;
        EXPECT_EQ(x_fe_get_string_size(h, u(t), static_cast<int32_t>(std::char_traits<char16_t>::length(t)), &wd, &ht),
                  0);
        EXPECT_EQ(wgl_font_free(h), WGLR_OK);
        return wd;
    }
    // The string drawn in a cell (its x inside the cell's 60 pixels, its y
    // inside the element): its x relative to the list box, or -1000.
    static int32_t x_in(const std::vector<WGL_TEST_DRAW_T> &s, uint16_t e, uint8_t k, uint32_t *pui4_color = nullptr) {
        for (const WGL_TEST_DRAW_T &d : s) {
            const int32_t x = d.t_rect.i4_left - 10, y = d.t_rect.i4_top - 10;
            if (x >= 7 + 60 * k && x < 67 + 60 * k && y >= 5 + 36 * e && y < 41 + 36 * e) {
                if (pui4_color != nullptr) *pui4_color = d.ui4_color;
                return x;
            }
        }
        return -1000;
    }
    // Every value the column and cell commands read back, with their
    // answers, for cells (0, 0), (1, 1), (2, 2) and the three columns.
    std::vector<uint8_t> state() {
        std::vector<uint8_t> out;
        on_app([&] { read_all(out); });
        return out;
    }
    void read_all(std::vector<uint8_t> &out) {
        auto rd = [&](uint32_t c, uint32_t p1, size_t n) {
            std::vector<uint8_t> b(n + 8, 0xA5);
            const int32_t r = x_wgl_do_cmd(lb_, c, w(p1), b.data());
            out.insert(out.end(), reinterpret_cast<const uint8_t *>(&r), reinterpret_cast<const uint8_t *>(&r) + 4);
            out.insert(out.end(), b.begin(), b.end());
        };
        for (uint8_t k = 0; k < 3; ++k) {
            rd(WGL_CNT_LB_GET_COL_BK_IMAGE, k, sizeof(HANDLE_T) * 7);
            rd(WGL_CNT_LB_GET_COL_FONT, k, sizeof(WGL_FONT_INFO_T));
            rd(WGL_CNT_LB_GET_COL_FONT_SET, k, sizeof(WGL_FONT_INFO_T) * 4);
            rd(WGL_CNT_LB_GET_COL_ALIGN, k, 1);
            rd(WGL_CNT_LB_GET_COL_COLOR, uint32_t{k} << 16 | 1, sizeof(GL_COLOR_T) * 7);
            rd(WGL_CNT_LB_GET_COL_COLOR, uint32_t{k} << 16 | 2, sizeof(GL_COLOR_T) * 7);
            const uint32_t c = cell(k, k);
            rd(WGL_CNT_LB_IS_CELL_DEFAULT, c, 1);
            rd(WGL_CNT_LB_GET_CELL_ALIGN, c, 1);
            rd(WGL_CNT_LB_IS_CELL_ALIGN_DEF, c, 1);
            for (uint32_t t : {1u, 2u}) {
                rd(WGL_CNT_LB_GET_CELL_COLOR, uint32_t{k} << 16 | uint32_t{k} << 8 | t, sizeof(GL_COLOR_T) * 7);
                rd(WGL_CNT_LB_IS_CELL_COLOR_DEF, uint32_t{k} << 16 | uint32_t{k} << 8 | t, 1);
            }
            rd(WGL_CNT_LB_GET_CELL_BK_IMAGE, c, sizeof(HANDLE_T) * 7);
            rd(WGL_CNT_LB_IS_CELL_BK_IMAGE_DEF, c, 1);
            rd(WGL_CNT_LB_GET_CELL_FONT, c, sizeof(WGL_FONT_INFO_T));
            rd(WGL_CNT_LB_GET_CELL_FONT_SET, c, sizeof(WGL_FONT_INFO_T) * 4);
            rd(WGL_CNT_LB_IS_CELL_FONT_DEF, c, 1);
            rd(WGL_CNT_LB_IS_CELL_FONT_SET_DEF, c, 1);
        }
    }
    uint8_t flag(uint32_t c, uint32_t p1) {
        uint8_t v = 0xA5;
        EXPECT_EQ(cmd(c, w(p1), &v), WGLR_OK);
        return v;
    }
};

// ---- Commands -------------------------------------------------------------------

// Every refusal answers its code and leaves every value as it was, cells
// with records of their own included.
TEST_F(LbCell, RefusalsKeepTheOldValues) {
    make_cells();
    const HANDLE_T img = basic_solid_tpl(4, 4, 0xFF00FF00u);
    // Cell (1, 1) has its own alignment and text colours, column 0 its own
    // font, so that a refusal has something to lose.
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(1, 1)), w(WGL_ALIGN_CENTER_TOP)), WGLR_OK);
    Seven ink = seven(0x102030u);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_COLOR, w(1u << 16 | 1u << 8 | 2u), ink.at), WGLR_OK);
    WGL_FONT_INFO_T big = sized(24);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT, w(0), &big), WGLR_OK);
    HANDLE_T bad[7] = {img, img, img, 0x7777, img, img, img};
    HANDLE_T good[7] = {img, img, img, img, img, img, img};
    WGL_FONT_INFO_T fonts[4] = {big, big, big, big};
    const UTF16_T q = '?';
    Seven clr = seven(0x405060u);
    struct Case {
        const char *name;
        uint32_t c;
        uint32_t p1;
        void *p2;
        int32_t want;
    } cases[] = {
        {"align: element past the count", WGL_CNT_LB_SET_CELL_ALIGN, cell(5, 0), w(0x22), WGLR_INV_ARG},
        {"align: column past the count", WGL_CNT_LB_SET_CELL_ALIGN, cell(0, 3), w(0x22), WGLR_INV_ARG},
        {"align: not one of the nine", WGL_CNT_LB_SET_CELL_ALIGN, cell(0, 0), w(0x33), WGLR_INV_ARG},
        {"align: more than a byte", WGL_CNT_LB_SET_CELL_ALIGN, cell(0, 0), w(0x122), WGLR_INV_ARG},
        {"align: no out", WGL_CNT_LB_GET_CELL_ALIGN, cell(0, 0), nullptr, WGLR_INV_ARG},
        {"colour: target 0", WGL_CNT_LB_SET_CELL_COLOR, 0, clr.at, WGLR_INV_ARG},
        {"colour: target 3", WGL_CNT_LB_SET_CELL_COLOR, 3, clr.at, WGLR_INV_ARG},
        {"colour: text of an image column", WGL_CNT_LB_SET_CELL_COLOR, 2u << 16 | 2u << 8 | 2u, clr.at, WGLR_INV_CMD},
        {"colour: element past the count", WGL_CNT_LB_SET_CELL_COLOR, 5u << 16 | 1u, clr.at, WGLR_INV_ARG},
        {"colour: column past the count", WGL_CNT_LB_SET_CELL_COLOR, 3u << 8 | 1u, clr.at, WGLR_INV_ARG},
        {"colour: no out", WGL_CNT_LB_GET_CELL_COLOR, 1, nullptr, WGLR_INV_ARG},
        {"clear colour: target 4", WGL_CNT_LB_CLR_CELL_COLOR, 1u << 16 | 1u << 8 | 4u, nullptr, WGLR_INV_ARG},
        {"images: one not a template", WGL_CNT_LB_SET_CELL_BK_IMAGE, cell(0, 0), bad, WGLR_INV_ARG},
        {"images: no out", WGL_CNT_LB_GET_CELL_BK_IMAGE, cell(0, 0), nullptr, WGLR_INV_ARG},
        {"font: image column", WGL_CNT_LB_SET_CELL_FONT, cell(2, 2), &big, WGLR_INV_CMD},
        {"font: image column, read", WGL_CNT_LB_GET_CELL_FONT, cell(2, 2), &big, WGLR_INV_CMD},
        {"font set: image column", WGL_CNT_LB_SET_CELL_FONT_SET, cell(2, 2), fonts, WGLR_INV_CMD},
        {"clear font: image column", WGL_CNT_LB_CLR_CELL_FONT, cell(2, 2), nullptr, WGLR_INV_CMD},
        {"clear font set: image column", WGL_CNT_LB_CLR_CELL_FONT_SET, cell(2, 2), nullptr, WGLR_INV_CMD},
        {"font: element past the count", WGL_CNT_LB_SET_CELL_FONT, cell(5, 0), &big, WGLR_INV_ARG},
        {"font: no out", WGL_CNT_LB_GET_CELL_FONT, cell(0, 0), nullptr, WGLR_INV_ARG},
        {"default: no out", WGL_CNT_LB_IS_CELL_DEFAULT, cell(1, 1), nullptr, WGLR_INV_ARG},
        {"own alignment: no out", WGL_CNT_LB_IS_CELL_ALIGN_DEF, cell(1, 1), nullptr, WGLR_INV_ARG},
        {"reset: element past the count", WGL_CNT_LB_RESET_CELL, 5, w(1), WGLR_INV_ARG},
        {"reset: column past the count", WGL_CNT_LB_RESET_CELL, 1, w(3), WGLR_INV_ARG},
        {"clear alignment: element past the count", WGL_CNT_LB_CLR_CELL_ALIGN, cell(7, 1), nullptr, WGLR_INV_ARG},
        {"column images: one not a template", WGL_CNT_LB_SET_COL_BK_IMAGE, 0, bad, WGLR_INV_ARG},
        {"column images: column past the count", WGL_CNT_LB_SET_COL_BK_IMAGE, 3, good, WGLR_INV_ARG},
        {"column font: image column", WGL_CNT_LB_SET_COL_FONT, 2, &big, WGLR_INV_CMD},
        {"column font: column past the count", WGL_CNT_LB_SET_COL_FONT, 3, &big, WGLR_INV_ARG},
        {"column font: no out", WGL_CNT_LB_GET_COL_FONT, 0, nullptr, WGLR_INV_ARG},
        {"column font set: image column", WGL_CNT_LB_SET_COL_FONT_SET, 2, fonts, WGLR_INV_CMD},
        {"column font set: no out", WGL_CNT_LB_GET_COL_FONT_SET, 1, nullptr, WGLR_INV_ARG},
        {"fixed direction: image column", WGL_CNT_LB_SET_COL_DIR_FIXED, 2, nullptr, WGLR_INV_CMD},
        {"reserved: image column", WGL_CNT_LB_SET_COL_RESERVED, 2, nullptr, WGLR_INV_CMD},
        {"fixed direction: column past the count", WGL_CNT_LB_SET_COL_DIR_FIXED, 3, nullptr, WGLR_INV_ARG},
        {"font attribute: kind 0", WGL_CNT_LB_SET_FONT_ATTR, 0, const_cast<UTF16_T *>(&q), WGLR_INV_ARG},
        {"font attribute: no character", WGL_CNT_LB_SET_FONT_ATTR, 1, nullptr, WGLR_INV_ARG},
        {"column font attribute: column past the count", WGL_CNT_LB_SET_COL_FONT_ATTR, 1u << 8 | 3u,
         const_cast<UTF16_T *>(&q), WGLR_INV_ARG},
        {"column font attribute: no character", WGL_CNT_LB_SET_COL_FONT_ATTR, 1u << 8, nullptr, WGLR_INV_ARG},
    };
    const std::vector<uint8_t> before = state();
    for (const Case &k : cases) {
        EXPECT_EQ(cmd(k.c, w(k.p1), k.p2), k.want) << k.name;
        EXPECT_TRUE(state() == before) << k.name << ": a value changed";
    }
    EXPECT_EQ(x_wgl_img_tpl_destroy(img), WGLR_OK);
}

// The records come 32 to a block, the first block with the first record:
// without memory for a block a cell's first attribute is refused and
// nothing changes.
TEST_F(LbCell, WithoutMemoryNothingChanges) {
    make_cells();
    Seven clr = seven(0x405060u);
    const std::vector<uint8_t> none = state();
    {
        FailAllocs f(0);
        EXPECT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(0, 0)), w(0x22)), WGLR_OUT_OF_MEMORY);
    }
    EXPECT_TRUE(state() == none) << "a value changed without a first block";
    // A full block: 32 records in cells of elements 5 and on.
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(20)), WGLR_OK);
    for (uint32_t n = 0; n < 32; ++n)
        ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(static_cast<uint16_t>(5 + n / 3), n % 3)), w(0x22)), WGLR_OK);
    const std::vector<uint8_t> before = state();
    {
        FailAllocs f(0);
        EXPECT_EQ(cmd(WGL_CNT_LB_SET_CELL_COLOR, w(1), clr.at), WGLR_OUT_OF_MEMORY);
    }
    EXPECT_TRUE(state() == before) << "a value changed without a second block";
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_COLOR, w(1), clr.at), WGLR_OK);
    Seven got{};
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_COLOR, w(1), got.at), WGLR_OK);
    EXPECT_EQ(std::memcmp(got.at, clr.at, sizeof got.at), 0);
    // A record given back makes room without memory.
    ASSERT_EQ(cmd(WGL_CNT_LB_RESET_CELL, w(6), w(1)), WGLR_OK);
    {
        FailAllocs f(0);
        EXPECT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(1, 1)), w(0x44)), WGLR_OK);
    }
}

// Kinds that do nothing answer 0; the column's font attribute takes its
// kind from the second byte. Kind 1 names the character drawn for one the
// font lacks: a right-aligned text ending in one starts where the text
// with the substitute would.
TEST_F(LbCell, FontAttributes) {
    make_cells();
    const UTF16_T q = '?';
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(0, 1)), const_cast<UTF16_T *>(u(u"x\uE000"))), WGLR_OK);
    const WGL_FONT_INFO_T f = sized(17);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT, w(1), const_cast<WGL_FONT_INFO_T *>(&f)), WGLR_OK);
    ASSERT_NE(shown_surface(), NULL_HANDLE);
    const UTF16_T wide = 'W';
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT_ATTR, w(1u << 8 | 1u), const_cast<UTF16_T *>(&wide)), WGLR_OK);
    EXPECT_EQ(x_in(repaint_strings(), 0, 1), 125 - width(f, u"xW"));
    // The font list's entry of that font now holds the variant: a cell
    // that took the font before, and the column itself, still read it.
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_FONT, w(cell(1, 0)), const_cast<WGL_FONT_INFO_T *>(&f)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT_ATTR, w(1u << 8 | 1u), const_cast<UTF16_T *>(&q)), WGLR_OK);
    WGL_FONT_INFO_T got{};
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_FONT, w(cell(1, 0)), &got), WGLR_OK);
    EXPECT_TRUE(same_font(got, f));
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT, w(1), &got), WGLR_OK);
    EXPECT_TRUE(same_font(got, f));
    // The content's font and every column that shares it likewise.
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_FONT_ATTR, w(1), const_cast<UTF16_T *>(&wide)), WGLR_OK);
    WGL_FONT_INFO_T sys{};
    ASSERT_EQ(x_wgl_get_system_font(&sys), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT, w(0), &got), WGLR_OK);
    EXPECT_TRUE(same_font(got, sys));
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_FONT, &got), WGLR_OK);
    EXPECT_TRUE(same_font(got, sys));
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_FONT_ATTR, w(1), const_cast<UTF16_T *>(&q)), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_FONT_ATTR, w(2), nullptr), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT_ATTR, w(1u << 8 | 1u), const_cast<UTF16_T *>(&q)), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT_ATTR, w(0u << 8 | 1u), nullptr), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT_ATTR, w(9u << 8 | 0u), nullptr), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_DIR_FIXED, w(0)), WGLR_OK);
    EXPECT_EQ(cmd(WGL_CNT_LB_SET_COL_RESERVED, w(1)), WGLR_OK);
}

// A column's fonts: the content's font four times at creation; one font
// four times; none: the content's pair (the other font normal and
// selected, the focused one highlighted); a set, its first entry the
// column's font.
TEST_F(LbCell, ColumnFonts) {
    make_cells();
    WGL_FONT_INFO_T sys{}, got{}, set[4]{};
    ASSERT_EQ(x_wgl_get_system_font(&sys), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT, w(0), &got), WGLR_OK);
    EXPECT_TRUE(same_font(got, sys));
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT_SET, w(1), set), WGLR_OK);
    for (const WGL_FONT_INFO_T &f : set) EXPECT_TRUE(same_font(f, sys));
    const WGL_FONT_INFO_T a = sized(12), b = sized(20), c = sized(16), d = sized(21);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT, w(0), const_cast<WGL_FONT_INFO_T *>(&b)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT_SET, w(0), set), WGLR_OK);
    for (const WGL_FONT_INFO_T &f : set) EXPECT_TRUE(same_font(f, b));
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT, w(0), &got), WGLR_OK);
    EXPECT_TRUE(same_font(got, b));
    WGL_FONT_INFO_EX_T pair{};
    pair.t_focused = a;
    pair.t_unfocused = c;
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_FONT_EX, &pair), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT, w(0)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT_SET, w(0), set), WGLR_OK);
    EXPECT_TRUE(same_font(set[0], c) && same_font(set[1], a) && same_font(set[2], a) && same_font(set[3], c));
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT, w(0), &got), WGLR_OK);
    EXPECT_TRUE(same_font(got, c));
    const WGL_FONT_INFO_T four[4] = {d, a, b, c};
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT_SET, w(1), const_cast<WGL_FONT_INFO_T *>(four)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT_SET, w(1), set), WGLR_OK);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same_font(set[i], four[i])) << i;
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT, w(1), &got), WGLR_OK);
    EXPECT_TRUE(same_font(got, d));
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT_SET, w(1)), WGLR_OK);  // none: the pair again
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT_SET, w(1), set), WGLR_OK);
    EXPECT_TRUE(same_font(set[0], c) && same_font(set[1], a) && same_font(set[2], a) && same_font(set[3], c));
    // The last element painted, highlighted, in its set's third font
    // leaves the column's font the set's first: reading it never depends
    // on what was painted last.
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT_SET, w(1), const_cast<WGL_FONT_INFO_T *>(four)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(4), w(1)), WGLR_OK);
    ASSERT_NE(shown_surface(), NULL_HANDLE);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_FONT, w(1), &got), WGLR_OK);
    EXPECT_TRUE(same_font(got, d));
}

// A cell with one attribute of its own takes copies of all its column's;
// the kinds it does not own keep following the column; dropping the last
// own kind gives the record back.
TEST_F(LbCell, FallbackToTheColumn) {
    make_cells();
    const uint32_t c11 = cell(1, 1), t1 = 1u << 16 | 1u << 8 | 1u, t2 = 1u << 16 | 1u << 8 | 2u;
    // Its alignment alone, then cleared: no record.
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(2, 0)), w(WGL_ALIGN_RIGHT_TOP)), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, cell(2, 0)), 0);
    ASSERT_EQ(cmd(WGL_CNT_LB_CLR_CELL_ALIGN, w(cell(2, 0))), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, cell(2, 0)), 1);
    EXPECT_EQ(flag(WGL_CNT_LB_GET_CELL_ALIGN, cell(2, 0)), WGL_ALIGN_LEFT_CENTER);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, c11), 1);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(c11), w(WGL_ALIGN_LEFT_BOTTOM)), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, c11), 0);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_ALIGN_DEF, c11), 0);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_COLOR_DEF, t1), 1);
    EXPECT_EQ(flag(WGL_CNT_LB_GET_CELL_ALIGN, c11), WGL_ALIGN_LEFT_BOTTOM);
    EXPECT_EQ(flag(WGL_CNT_LB_GET_CELL_ALIGN, cell(0, 1)), WGL_ALIGN_RIGHT_CENTER) << "its neighbour";
    // The column's colours change: the cell follows for what it does not own.
    const Seven col = seven(0x203040u), own = seven(0x600000u);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(1u << 16 | 1u), const_cast<GL_COLOR_T *>(col.at)), WGLR_OK);
    Seven got{};
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_COLOR, w(t1), got.at), WGLR_OK);
    EXPECT_EQ(std::memcmp(got.at, col.at, sizeof got.at), 0);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_ALIGN, w(1), w(WGL_ALIGN_CENTER_CENTER)), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_GET_CELL_ALIGN, c11), WGL_ALIGN_LEFT_BOTTOM) << "its own";
    // Own colours; none given: a copy of the column's of that target.
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_COLOR, w(t1), const_cast<GL_COLOR_T *>(own.at)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(1u << 16 | 1u), const_cast<GL_COLOR_T *>(seven(0x0F0F0Fu).at)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_COLOR, w(t1), got.at), WGLR_OK);
    EXPECT_EQ(std::memcmp(got.at, own.at, sizeof got.at), 0);
    Seven text{};
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_COLOR, w(1u << 16 | 2u), text.at), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_COLOR, w(t2)), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_COLOR_DEF, t2), 0);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_COLOR, w(t2), got.at), WGLR_OK);
    EXPECT_EQ(std::memcmp(got.at, text.at, sizeof got.at), 0);
    // Dropping kinds one by one: the record stays while one is left.
    for (uint32_t c : {WGL_CNT_LB_CLR_CELL_ALIGN, WGL_CNT_LB_CLR_CELL_COLOR}) {
        ASSERT_EQ(cmd(c, w(c == WGL_CNT_LB_CLR_CELL_COLOR ? t1 : c11)), WGLR_OK);
        EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, c11), 0);
    }
    EXPECT_EQ(flag(WGL_CNT_LB_GET_CELL_ALIGN, c11), WGL_ALIGN_CENTER_CENTER) << "the column's again";
    ASSERT_EQ(cmd(WGL_CNT_LB_CLR_CELL_COLOR, w(t2)), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, c11), 1);
    // A font of its own raises the font and the font set; clearing the font
    // leaves the set its own.
    const WGL_FONT_INFO_T big = sized(24);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_FONT, w(c11), const_cast<WGL_FONT_INFO_T *>(&big)), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_FONT_DEF, c11), 0);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_FONT_SET_DEF, c11), 0);
    WGL_FONT_INFO_T f{}, set[4]{}, sys{};
    ASSERT_EQ(x_wgl_get_system_font(&sys), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_FONT, w(c11), &f), WGLR_OK);
    EXPECT_TRUE(same_font(f, big));
    ASSERT_EQ(cmd(WGL_CNT_LB_CLR_CELL_FONT, w(c11)), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_FONT_DEF, c11), 1);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_FONT_SET_DEF, c11), 0);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, c11), 0);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_FONT, w(c11), &f), WGLR_OK);
    EXPECT_TRUE(same_font(f, sys)) << "the column's font";
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_FONT_SET, w(c11), set), WGLR_OK);
    for (const WGL_FONT_INFO_T &s : set) EXPECT_TRUE(same_font(s, big)) << "its own set";
    ASSERT_EQ(cmd(WGL_CNT_LB_CLR_CELL_FONT_SET, w(c11)), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, c11), 1);
    // A set given whole; none: the column's set, own all the same.
    const WGL_FONT_INFO_T four[4] = {sized(12), sized(14), sized(16), sized(18)};
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_FONT_SET, w(c11), const_cast<WGL_FONT_INFO_T *>(four)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_FONT_SET, w(c11), set), WGLR_OK);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same_font(set[i], four[i])) << i;
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_FONT, w(c11), &f), WGLR_OK);
    EXPECT_TRUE(same_font(f, four[0]));
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_FONT, w(c11)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_FONT_SET, w(c11), set), WGLR_OK);
    for (const WGL_FONT_INFO_T &s : set) EXPECT_TRUE(same_font(s, sys));
    // Images: own, none given clears them; reset gives all back at once.
    const HANDLE_T img = basic_solid_tpl(4, 4, 0xFF0000FFu);
    HANDLE_T seven_img[7] = {img, NULL_HANDLE, img, img, NULL_HANDLE, img, img}, back[7]{};
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_BK_IMAGE, w(2), seven_img), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_BK_IMAGE, w(cell(3, 2)), back), WGLR_OK);
    EXPECT_EQ(std::memcmp(back, seven_img, sizeof back), 0) << "the column's";
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_BK_IMAGE, w(cell(3, 2))), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_CELL_BK_IMAGE, w(cell(3, 2)), back), WGLR_OK);
    for (HANDLE_T h : back) EXPECT_EQ(h, NULL_HANDLE);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_BK_IMAGE_DEF, cell(3, 2)), 0);
    ASSERT_EQ(cmd(WGL_CNT_LB_RESET_CELL, w(3), w(2)), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, cell(3, 2)), 1);
    ASSERT_EQ(cmd(WGL_CNT_LB_RESET_CELL, w(1), w(1)), WGLR_OK);
    EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, c11), 1);
    ASSERT_EQ(cmd(WGL_CNT_LB_RESET_CELL, w(1), w(1)), WGLR_OK) << "a cell without a record";
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_BK_IMAGE, w(2)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_BK_IMAGE, w(2), back), WGLR_OK);
    for (HANDLE_T h : back) EXPECT_EQ(h, NULL_HANDLE);
    EXPECT_EQ(x_wgl_img_tpl_destroy(img), WGLR_OK);
}

// Cells' records go back with their elements (one, several, all) and with
// the widget; the pool's memory is the content's until it goes (LSan under
// the sanitizers). An element inserted where one with records was has
// none.
TEST_F(LbCell, RecordsGoBackWithTheirElements) {
    make_cells();
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(40)), WGLR_OK);
        for (uint16_t i = 0; i < 40; ++i) {
            for (uint8_t k = 0; k < 3; ++k)
                ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(i, k)), w(WGL_ALIGN_CENTER_TOP)), WGLR_OK);
        }
        ASSERT_EQ(cmd(WGL_CMD_LB_DEL_ELEM, w(3)), WGLR_OK);
        ASSERT_EQ(cmd(WGL_CMD_LB_INSERT_ELEM, w(3)), WGLR_OK);
        EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, cell(3, 1)), 1) << "a new element";
        EXPECT_EQ(flag(WGL_CNT_LB_IS_CELL_DEFAULT, cell(4, 1)), 0);
        if (round == 0) {
            ASSERT_EQ(cmd(WGL_CMD_LB_SET_ELEM_NUM, w(5)), WGLR_OK);
        } else if (round == 1) {
            ASSERT_EQ(cmd(WGL_CMD_LB_DEL_ALL), WGLR_OK);
        }
    }
    // The widget goes with its records held: the fixture's leak check and
    // LSan see nothing left.
}

// ---- Paint ------------------------------------------------------------------------

// Random column and cell backgrounds and text colours over elements in
// every state, each repaint's pixels and strings against the model: the
// cell's own image, else its column's, of the element's state; else its
// own or its column's colour when opaque; else the element's background.
TEST_F(LbCell, PaintedCellsAgainstTheModel) {
    make_cells();
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(2)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(3)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(4)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_DISABLE, w(4)), WGLR_OK);
    // The entry of each element's state while the widget is not focused:
    // normal, highlighted, selected, disabled, disabled and selected.
    const uint32_t entry[5] = {0, 3, 5, 1, 6};
    const Seven elem = seven(0x300000u);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_ELEM_BK_COLOR, w(1), const_cast<GL_COLOR_T *>(elem.at)), WGLR_OK);
    const HANDLE_T imgs[2] = {basic_solid_tpl(4, 4, 0xFF00C000u), basic_solid_tpl(4, 4, 0xFF00C0C0u)};
    // The model: per column and per cell, background colours (own or not),
    // background images, text colours.
    struct Attr {
        bool own_bk = false, own_img = false, own_ink = false;
        GL_COLOR_T bk[7]{};
        HANDLE_T img[7]{};
        GL_COLOR_T ink[7]{};
    };
    Attr col[3], cel[5][3];
    for (uint8_t k = 0; k < 2; ++k) ASSERT_EQ(cmd(WGL_CNT_LB_GET_COL_COLOR, w(uint32_t{k} << 16 | 2u), col[k].ink), 0);
    std::mt19937 rng(50);
    auto colours = [&](GL_COLOR_T *at) {
        for (int s = 0; s < 7; ++s) {
            const uint32_t v = rng();
            // Some entries not opaque: the layer below shows.
            at[s] = x_wgl_test_color((v % 4 == 0 ? 0x80000000u : 0xFF000000u) | (v & 0x00F0F0F0u) | 0x08u);
        }
    };
    auto images = [&](HANDLE_T *at) {
        for (int s = 0; s < 7; ++s) at[s] = rng() % 3 == 0 ? NULL_HANDLE : imgs[rng() % 2];
    };
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    const int rounds = loop_count(24);
    for (int round = 0; round < rounds; ++round) {
        for (int op = 0; op < 4; ++op) {
            const uint16_t e = static_cast<uint16_t>(rng() % 5);
            const uint8_t k = static_cast<uint8_t>(rng() % 3);
            const bool text = k < 2;
            Attr &c = cel[e][k];
            switch (rng() % 9) {
            case 0:
                colours(c.bk);
                c.own_bk = true;
                ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_COLOR, w(uint32_t{e} << 16 | uint32_t{k} << 8 | 1u), c.bk), 0);
                break;
            case 1:
                c.own_bk = false;
                ASSERT_EQ(cmd(WGL_CNT_LB_CLR_CELL_COLOR, w(uint32_t{e} << 16 | uint32_t{k} << 8 | 1u)), 0);
                break;
            case 2:
                images(c.img);
                c.own_img = true;
                ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_BK_IMAGE, w(cell(e, k)), c.img), 0);
                break;
            case 3:
                c.own_img = false;
                ASSERT_EQ(cmd(WGL_CNT_LB_CLR_CELL_BK_IMAGE, w(cell(e, k))), 0);
                break;
            case 4:
                if (!text) break;
                colours(c.ink);
                for (GL_COLOR_T &x : c.ink) x.a = 255;
                c.own_ink = true;
                ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_COLOR, w(uint32_t{e} << 16 | uint32_t{k} << 8 | 2u), c.ink), 0);
                break;
            case 5:
                c = Attr{};
                ASSERT_EQ(cmd(WGL_CNT_LB_RESET_CELL, w(e), w(k)), 0);
                break;
            case 6:
                colours(col[k].bk);
                ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(uint32_t{k} << 16 | 1u), col[k].bk), 0);
                break;
            case 7:
                images(col[k].img);
                ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_BK_IMAGE, w(k), col[k].img), 0);
                break;
            default:
                if (!text) break;
                colours(col[k].ink);
                for (GL_COLOR_T &x : col[k].ink) x.a = 255;
                ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(uint32_t{k} << 16 | 2u), col[k].ink), 0);
                break;
            }
        }
        const std::vector<WGL_TEST_DRAW_T> s = repaint_strings();
        for (uint16_t e = 0; e < 5; ++e) {
            const uint32_t n = entry[e];
            for (uint8_t k = 0; k < 3; ++k) {
                const Attr &c = cel[e][k];
                const HANDLE_T img = c.own_img ? c.img[n] : col[k].img[n];
                const GL_COLOR_T &bk = c.own_bk ? c.bk[n] : col[k].bk[n];
                const uint32_t want = img == imgs[0]   ? 0xFF00C000u
                                      : img == imgs[1] ? 0xFF00C0C0u
                                      : bk.a == 255    ? argb(bk)
                                                       : argb(elem.at[n]);
                // The cell's top left pixel, inside its insets: no text.
                EXPECT_EQ(x_wgl_test_pixel(surf, 10 + 7 + 60 * k, 10 + 7 + 36 * e), want)
                    << "round " << round << " cell " << e << "," << int{k};
                if (k == 2) continue;
                uint32_t ink = 0;
                ASSERT_NE(x_in(s, e, k, &ink), -1000) << e << "," << int{k};
                EXPECT_EQ(ink, argb(c.own_ink ? c.ink[n] : col[k].ink[n]))
                    << "round " << round << " text " << e << "," << int{k};
            }
        }
    }
    for (HANDLE_T h : imgs) EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

// Where a cell's text goes: its own alignment or its column's, in the
// font of its set's entry for the element's state (normal, highlighted
// while the widget is not focused, selected), measured by the start of a
// right-aligned text: the item box's right edge less the text's width.
TEST_F(LbCell, FontsAndAlignmentByState) {
    make_cells();
    const WGL_FONT_INFO_T f0 = sized(12), f2 = sized(22), f3 = sized(19), f1 = sized(15);
    const int32_t w0 = width(f0, u"Wm"), w2 = width(f2, u"Wm"), w3 = width(f3, u"Wm");
    ASSERT_TRUE(w0 != w2 && w2 != w3 && w0 != w3) << "three sizes told apart";
    const WGL_FONT_INFO_T set[4] = {f0, f1, f2, f3};
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT_SET, w(1), const_cast<WGL_FONT_INFO_T *>(set)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(1), w(1)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SEL, w(2)), WGLR_OK);
    ASSERT_NE(shown_surface(), NULL_HANDLE);
    const int32_t right = 67 + 60 - 2;  // column 1's item box ends 2 pixels inside the cell
    std::vector<WGL_TEST_DRAW_T> s = repaint_strings();
    EXPECT_EQ(x_in(s, 0, 1), right - w0) << "normal";
    EXPECT_EQ(x_in(s, 1, 1), right - w2) << "highlighted";
    EXPECT_EQ(x_in(s, 2, 1), right - w3) << "selected";
    EXPECT_EQ(x_in(s, 0, 0), 9) << "column 0 left";
    // A cell with its own alignment only: its font still its column's set,
    // and it follows a later change of that set.
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(0, 1)), w(WGL_ALIGN_LEFT_CENTER)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(0, 0)), w(WGL_ALIGN_RIGHT_CENTER)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(3, 1)), w(WGL_ALIGN_RIGHT_CENTER)), WGLR_OK);
    const WGL_FONT_INFO_T set2[4] = {f3, f1, f2, f0};
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_FONT_SET, w(1), const_cast<WGL_FONT_INFO_T *>(set2)), WGLR_OK);
    s = repaint_strings();
    EXPECT_EQ(x_in(s, 0, 1), 69) << "its own alignment, left";
    EXPECT_EQ(x_in(s, 3, 1), right - w3) << "the column's new set";
    const WGL_FONT_INFO_T sys = [] {
        WGL_FONT_INFO_T f{};
        EXPECT_EQ(x_wgl_get_system_font(&f), WGLR_OK);
        return f;
    }();
    EXPECT_EQ(x_in(s, 0, 0), 65 - width(sys, u"Wm")) << "column 0 cell, its own alignment right";
    // Its own font: all states in it; cleared font, its own set stays.
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_FONT, w(cell(1, 1)), const_cast<WGL_FONT_INFO_T *>(&f0)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_FONT_SET, w(cell(2, 1)), const_cast<WGL_FONT_INFO_T *>(set)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_CLR_CELL_FONT, w(cell(2, 1))), WGLR_OK);
    s = repaint_strings();
    EXPECT_EQ(x_in(s, 1, 1), right - w0) << "highlighted, its own font";
    EXPECT_EQ(x_in(s, 2, 1), right - w3) << "selected, its own set's entry 3";
}

// A column that fits its cells' items measures each text in the cell's own
// font: the next column starts after it.
TEST_F(LbCell, FittedColumnTakesTheCellFont) {
    make_cells();
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_WIDTH, w(0), w(WGL_LB_COL_WIDTH_FLAG2 | WGL_LB_COL_WIDTH_FLAG1 | 60u)), WGLR_OK);
    const WGL_FONT_INFO_T small = sized(11), big = sized(22);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_FONT, w(cell(0, 0)), const_cast<WGL_FONT_INFO_T *>(&small)), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_FONT, w(cell(2, 0)), const_cast<WGL_FONT_INFO_T *>(&big)), WGLR_OK);
    WGL_FONT_INFO_T sys{};
    ASSERT_EQ(x_wgl_get_system_font(&sys), WGLR_OK);
    ASSERT_NE(shown_surface(), NULL_HANDLE);
    const int32_t ws = width(small, u"Wm"), wb = width(big, u"Wm"), wn = width(sys, u"Wm");
    ASSERT_TRUE(ws != wn && wb != wn && ws != wb) << ws << " " << wn << " " << wb;
    const std::vector<WGL_TEST_DRAW_T> s = repaint_strings();
    // Column 1 (right-aligned, the system font) ends 2 pixels inside its 60.
    for (const auto &[e, w0] : {std::pair<uint16_t, int32_t>{0, ws}, {1, wn}, {2, wb}}) {
        std::vector<int32_t> xs;
        for (const WGL_TEST_DRAW_T &d : s) {
            const int32_t y = d.t_rect.i4_top - 10;
            if (y >= 5 + 36 * e && y < 41 + 36 * e) xs.push_back(d.t_rect.i4_left - 10);
        }
        ASSERT_EQ(xs.size(), 2u) << e;
        EXPECT_EQ(xs[0], 9) << e;
        EXPECT_EQ(xs[1], 7 + std::min(60, w0 + 4) + 58 - wn) << e;
    }
}

// Right to left the texts' alignment is mirrored, but not in a column of
// fixed direction, whose texts stay left to right with "..." after them.
TEST_F(LbCell, FixedDirection) {
    make_cells();
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(4, 0)), const_cast<UTF16_T *>(u(u"A much too long name"))), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_TEXT, w(cell(4, 1)), const_cast<UTF16_T *>(u(u"A much too long name"))), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_DIR_FIXED, w(0)), WGLR_OK);
    ASSERT_NE(shown_surface(), NULL_HANDLE);
    WGL_FONT_INFO_T sys{};
    ASSERT_EQ(x_wgl_get_system_font(&sys), WGLR_OK);
    const int32_t wm = width(sys, u"Wm");
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_TEXT_DIR, w(2)), WGLR_OK);
    const std::vector<WGL_TEST_DRAW_T> s = repaint_strings();
    EXPECT_EQ(x_in(s, 0, 0), 9) << "fixed: left as given";
    EXPECT_EQ(x_in(s, 0, 1), 69) << "mirrored: right becomes left";
    // The long texts: fixed, its start then "..."; mirrored, "..." first.
    std::vector<const WGL_TEST_DRAW_T *> r0, r1;
    for (const WGL_TEST_DRAW_T &d : s) {
        const int32_t x = d.t_rect.i4_left - 10, y = d.t_rect.i4_top - 10;
        if (y < 5 + 36 * 4 || y >= 41 + 36 * 4) continue;
        (x < 67 ? r0 : r1).push_back(&d);
    }
    ASSERT_EQ(r0.size(), 2u);
    ASSERT_EQ(r1.size(), 2u);
    EXPECT_EQ(r0[0]->t_rect.i4_left - 10, 9);
    EXPECT_EQ(r0[1]->ui4_count, 3u) << "the dots after the text";
    EXPECT_EQ(r1[0]->ui4_count, 3u) << "the dots before the text";
    (void)wm;
}

// A picture of the cells' own looks: backgrounds, text colours, fonts and
// alignments of their own over their columns', an image background.
TEST_F(LbCell, GoldenCells) {
    make_cells();
    Seven ink{}, colbk{};
    for (GL_COLOR_T &k : ink.at) k = x_wgl_test_color(0xFFF0F0F0u);
    for (GL_COLOR_T &k : colbk.at) k = x_wgl_test_color(0xFF204060u);
    for (uint8_t k = 0; k < 2; ++k) ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(uint32_t{k} << 16 | 2u), ink.at), 0);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_COL_COLOR, w(1u << 16 | 1u), colbk.at), 0);
    Seven red{}, yellow{};
    for (GL_COLOR_T &k : red.at) k = x_wgl_test_color(0xFFA02020u);
    for (GL_COLOR_T &k : yellow.at) k = x_wgl_test_color(0xFFF0E040u);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_COLOR, w(1u << 16 | 0u << 8 | 1u), red.at), 0);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_COLOR, w(2u << 16 | 1u << 8 | 2u), yellow.at), 0);
    const WGL_FONT_INFO_T small = sized(11);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_FONT, w(cell(3, 0)), const_cast<WGL_FONT_INFO_T *>(&small)), 0);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(4, 1)), w(WGL_ALIGN_CENTER_CENTER)), 0);
    const HANDLE_T img = basic_solid_tpl(60, 30, 0xFF40A040u), item = basic_solid_tpl(10, 10, 0xFFE0E0E0u);
    HANDLE_T seven_img[7] = {img, img, img, img, img, img, img};
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_BK_IMAGE, w(cell(0, 2)), seven_img), 0);
    for (uint16_t i = 0; i < 5; ++i)
        ASSERT_EQ(cmd(WGL_CMD_LB_SET_CELL_IMG, w(cell(i, 2)), w(static_cast<uint32_t>(item))), 0);
    ASSERT_EQ(cmd(WGL_CNT_LB_SET_CELL_ALIGN, w(cell(1, 2)), w(WGL_ALIGN_LEFT_TOP)), 0);
    ASSERT_EQ(cmd(WGL_CMD_LB_SET_HLT, w(2), w(1)), WGLR_OK);  // the cell's own text colour wins
    const HANDLE_T surf = shown_surface();
    ASSERT_NE(surf, NULL_HANDLE);
    BasicSurface part(200, 190);
    ASSERT_EQ(x_gl_surface_blt(part.surf, surf, 0, 0, 10, 10, 200, 190, 255, 1), GLR_OK);
    if (directfb_major_version == 1 && directfb_minor_version == 7 && directfb_micro_version == 7) {
        const std::string gold = std::string(TVMW_GOLDEN_DIR) + "/lb-cells.png";
        EXPECT_EQ(x_wgl_test_golden(part.surf, gold.c_str(), "lb-cells"), 0);
    }
    EXPECT_EQ(x_wgl_img_tpl_destroy(img), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(item), WGLR_OK);
}

}  // namespace
