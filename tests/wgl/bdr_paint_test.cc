// Borders painted into a surface through a graphics context: the frame,
// margin and bands of the uniform border, the state colour rule, the bevel
// rings and their shades, and the drop-shadow strips.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_bdr.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"
#include "x_wgl_tool.h"

namespace {

// Packs the four channels into one 0xAARRGGBB word, the form in which at() hands back surface
// pixels, so a check compares whole pixels with alpha included. The widening casts come before the
// shifts: a byte promotes to signed int, and an alpha of 0xFF shifted by 24 would not fit there.
uint32_t px_of(const GL_COLOR_T &c) {
    return static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.u1.r) << 16 | static_cast<uint32_t>(c.u2.g) << 8 |
           c.u3.b;
}
// Always opaque, in the same layout as px_of: rgb(113, 111, 100) gives 0xFF716F64.
uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b; }

// Bit 1 of the paint state. The tests add 0x01 for enabled, 0x04 for the focus path, 0x08 for
// focus and 0x10 for pushed, the bits expected_entry() reads.
constexpr uint16_t kVisible = 0x02;

// The entry points of one border type, so that one fixture can drive every type with the same
// calls. Instances are untyped pointers, so an instance may go back only to the table that created
// it; the fixture keeps that table in t_.
struct BdrType {
    int32_t (*create)(void **, void *);
    int32_t (*destroy)(void *);
    int32_t (*cmd)(void *, uint32_t, void *, void *);
    // Arguments are the instance, the graphics context, the number of update rectangles, the
    // rectangles and the state bits. A count of 0 with a null pointer stands for the whole widget.
    int32_t (*paint)(void *, HANDLE_T, uint32_t, const GL_RECT_T *, uint16_t);
};
const BdrType kUniform = {wgl_bdr_uniform_inst_create, wgl_bdr_uniform_inst_destroy, wgl_bdr_uniform_cmd_proc,
                          wgl_bdr_uniform_paint};
const BdrType kRaised = {wgl_bdr_raised_inst_create, wgl_bdr_raised_inst_destroy, wgl_bdr_raised_cmd_proc,
                         wgl_bdr_raised_paint};
const BdrType kDepressed = {wgl_bdr_depressed_inst_create, wgl_bdr_depressed_inst_destroy, wgl_bdr_depressed_cmd_proc,
                            wgl_bdr_depressed_paint};
const BdrType kShadowLeft = {wgl_bdr_drop_shadow_left_inst_create, wgl_bdr_drop_shadow_left_inst_destroy,
                             wgl_bdr_drop_shadow_left_cmd_proc, wgl_bdr_drop_shadow_left_paint};
const BdrType kTimg = {wgl_bdr_timg_inst_create, wgl_bdr_timg_inst_destroy, wgl_bdr_timg_cmd_proc, wgl_bdr_timg_paint};
const BdrType kShadowRight = {wgl_bdr_drop_shadow_right_inst_create, wgl_bdr_drop_shadow_right_inst_destroy,
                              wgl_bdr_drop_shadow_right_cmd_proc, wgl_bdr_drop_shadow_right_paint};

// A w x h ARGB8888 surface cleared to 0, a context on it, one border.
class BdrPaint : public ::testing::Test {
protected:
    void TearDown() override { drop(); }
    // Frees the border, the context and the surface.
    void drop() {
        // The border goes first and the context goes before the surface it draws on. Each step has
        // its own guard, so this also cleans up after a make() that stopped halfway.
        if (inst_ != nullptr) {
            EXPECT_EQ(t_->destroy(inst_), WGLR_OK);
        }
        if (gc_ != NULL_HANDLE) {
            EXPECT_EQ(x_gl_obj_free(gc_), GLR_OK);
        }
        if (surf_ != NULL_HANDLE) {
            EXPECT_EQ(x_gl_obj_free(surf_), GLR_OK);
        }
        // Resetting the members makes a second call harmless. Tests that loop over border types
        // call drop() before each make(), and TearDown() calls it once more at the end.
        inst_ = nullptr;
        gc_ = surf_ = NULL_HANDLE;
    }
    // Builds surface, context and border in that order, all of the same size. It overwrites the
    // members without freeing them, so a test that calls it again must call drop() first. A failed
    // ASSERT leaves only this helper, not the test, and whatever was created by then is still
    // released by drop().
    void make(const BdrType &t, uint32_t w, uint32_t h, uint32_t style = 0) {
        t_ = &t;
        w_ = w;
        h_ = h;
        GL_SURFACE_DESC_T d = {w, h, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        ASSERT_EQ(x_gl_surface_create(&d, &surf_), GLR_OK);
        ASSERT_EQ(x_gl_create_graphics(surf_, nullptr, nullptr, &gc_), GLR_OK);
        cvs_.e_clr_mode = GL_COLORMODE_ARGB8888;
        // The create info points at cvs_, a member, so the canvas status is still there for as
        // long as the border lives.
        WGL_BDR_CREATE_INFO_T info = {w, h, style, &cvs_};
        ASSERT_EQ(t.create(&inst_, &info), WGLR_OK);
    }
    // Fills the surface with all-zero pixels through the same context, so a pixel of 0 later means
    // that the border did not touch it. The checks rely on this fill replacing what is there: if
    // it blended, the last paint would shine through.
    void clear() {
        const GL_COLOR_T zero{};
        const GL_RECT_T all = {0, 0, static_cast<int32_t>(w_), static_cast<int32_t>(h_)};
        ASSERT_EQ(x_gl_set_color(gc_, &zero), GLR_OK);
        ASSERT_EQ(x_gl_fill_rect(gc_, &all), GLR_OK);
    }
    int32_t cmd(uint32_t code, void *p1 = nullptr, void *p2 = nullptr) { return t_->cmd(inst_, code, p1, p2); }
    // Sends a colour set for one role. The list is copied without a bound check, so it must fit
    // at_color; the tests pass two entries with kind 0 and six with kind 2. Entries left out stay
    // zero, which is transparent.
    void colors(uint8_t role, uint32_t kind, std::vector<GL_COLOR_T> cs) {
        WGL_COLOR_INFO_T in{};
        in.ui4_kind = kind;
        for (size_t i = 0; i < cs.size(); ++i) in.at_color[i] = cs[i];
        ASSERT_EQ(cmd(WGL_CMD_GL_SET_BDR_COLOR, x_wgl_test_word(role), &in), WGLR_OK);
    }
    // Clears, paints and takes a snapshot, in that order, so at() shows the result of this one
    // paint alone. Without an update rectangle the count is 0 and the border paints as a whole.
    void paint(uint16_t state, const GL_RECT_T *update = nullptr) {
        clear();
        EXPECT_EQ(t_->paint(inst_, gc_, update != nullptr ? 1 : 0, update, state), WGLR_OK);
        pixels();
    }
    // Copies the surface into px_. The vector is sized and zeroed before the lock, so at() has
    // valid storage even when the lock fails and the ASSERT returns early.
    void pixels() {
        px_.assign(w_ * h_, 0);
        GL_LOCK_INFO_T li;
        ASSERT_EQ(x_gl_surface_lock(surf_, nullptr, 0, &li), GLR_OK);
        const auto *p = static_cast<const uint8_t *>(li.at_subplane[0].pv_bits);
        // Rows in the surface lie ui4_pitch bytes apart, which may be more than w_ * 4, while px_
        // is packed. One copy of the whole block would shear the picture.
        for (uint32_t y = 0; y < h_; ++y) std::memcpy(&px_[y * w_], p + y * li.at_subplane[0].ui4_pitch, w_ * 4);
        ASSERT_EQ(x_gl_surface_unlock(surf_, nullptr), GLR_OK);
    }
    // Reads the last snapshot, not the live surface, and does not check its range. In a 100 pixel
    // wide surface (5, 2) is element 205.
    uint32_t at(int32_t x, int32_t y) const { return px_[static_cast<size_t>(y) * w_ + x]; }
    // Every pixel of r has v; every pixel outside all of rs has 0.
    bool filled(const GL_RECT_T &r, uint32_t v) const {
        // Right and bottom are exclusive, so {2, 2, 4, 38} covers columns 2 and 3. An empty
        // rectangle passes without looking at a pixel.
        for (int32_t y = r.i4_top; y < r.i4_bottom; ++y)
            for (int32_t x = r.i4_left; x < r.i4_right; ++x)
                if (at(x, y) != v) return false;
        return true;
    }
    // The rectangles may overlap, since a pixel counts as inside when any of them holds it. An
    // empty list demands a blank surface, which is how the tests say that nothing was painted.
    // Pixels inside are not looked at, so a test pairs this with filled() or shows_cells().
    bool blank_outside(std::vector<GL_RECT_T> rs) const {
        for (int32_t y = 0; y < static_cast<int32_t>(h_); ++y)
            for (int32_t x = 0; x < static_cast<int32_t>(w_); ++x) {
                bool in = false;
                for (const auto &r : rs)
                    in = in || (x >= r.i4_left && x < r.i4_right && y >= r.i4_top && y < r.i4_bottom);
                if (!in && at(x, y) != 0) return false;
            }
        return true;
    }

    // Set by make(); cmd() and paint() go through it and must not be called before.
    const BdrType *t_ = nullptr;
    void *inst_ = nullptr;
    HANDLE_T surf_ = NULL_HANDLE, gc_ = NULL_HANDLE;
    WGL_CANVAS_STATUS_T cvs_{};
    uint32_t w_ = 0, h_ = 0;
    std::vector<uint32_t> px_;
};

// Three colours that differ from one another, so a wrong pixel also tells which part of the border
// painted it.
const GL_COLOR_T kBk = x_wgl_test_color(0xFF0A141Eu);
const GL_COLOR_T kLine = x_wgl_test_color(0xFFC80000u);
const GL_COLOR_T kMargin = x_wgl_test_color(0xFF00C800u);

// Sets no inset, so the expected numbers rest on the default of 5 on each side: the content is {5,
// 5, 95, 35}. Going outwards come 1 pixel of margin, from 4 to 5, then 2 pixels of line, from 2 to
// 4, and the remaining 2 pixels up to the edge are background.
TEST_F(BdrPaint, UniformFrameMarginAndBands) {
    make(kUniform, 100, 40);
    colors(WGL_CLR_BDR_BK, 0, {kBk, kBk});
    colors(WGL_CLR_BDR_FG, 0, {kLine, kLine});
    colors(WGL_CLR_BDR_MARGIN, 0, {kMargin, kMargin});
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_LINE_WIDTH, x_wgl_test_word(2)), WGLR_OK);
    const int32_t m[4] = {1, 1, 1, 1};
    ASSERT_EQ(cmd(WGL_CMD_BDR_UNFM_SET_MARGIN, const_cast<int32_t *>(m)), WGLR_OK);
    paint(kVisible | 0x01);
    // The frame's four sides around {4, 4, 96, 36}; the margin band inside.
    EXPECT_TRUE(filled({2, 2, 4, 38}, px_of(kLine)));
    EXPECT_TRUE(filled({2, 2, 98, 4}, px_of(kLine)));
    EXPECT_TRUE(filled({96, 2, 98, 38}, px_of(kLine)));
    EXPECT_TRUE(filled({2, 36, 98, 38}, px_of(kLine)));
    EXPECT_TRUE(filled({4, 4, 5, 36}, px_of(kMargin)));
    EXPECT_TRUE(filled({4, 4, 96, 5}, px_of(kMargin)));
    EXPECT_TRUE(filled({0, 0, 2, 40}, px_of(kBk)));
    EXPECT_TRUE(filled({98, 0, 100, 40}, px_of(kBk)));
    EXPECT_TRUE(filled({0, 38, 100, 40}, px_of(kBk)));
    // The four bands overlap in the corners and leave out exactly the content, {5, 5, 95, 35},
    // which has to stay 0.
    EXPECT_TRUE(blank_outside({{0, 0, 100, 5}, {0, 35, 100, 40}, {0, 0, 5, 40}, {95, 0, 100, 40}}));
    // Not visible: nothing; an update inside the content: nothing.
    paint(0x01);
    EXPECT_TRUE(blank_outside({}));
    // Lies wholly within the content, so it meets none of the four bands.
    const GL_RECT_T inside = {10, 10, 20, 20};
    paint(kVisible | 0x01, &inside);
    EXPECT_TRUE(blank_outside({}));
    // With the fill flag, the whole widget gets the background first.
    ASSERT_EQ(cmd(WGL_CMD_GL_SET_IS_BDR_DRAW_INTERIOR, x_wgl_test_word(1)), WGLR_OK);
    paint(kVisible | 0x01, &inside);
    // The background also covers the place of the frame. The fill ignores the update rectangle,
    // but the update still misses the bands, so line and margin are not drawn on top.
    EXPECT_TRUE(filled({0, 0, 100, 40}, px_of(kBk)));
}

TEST_F(BdrPaint, TransparentColoursAreNotPainted) {
    make(kUniform, 40, 20);
    // The transparent entry has white in its colour bytes: if it were written anyway, the pixels
    // would read 0x00FFFFFF and not 0, and the blank check would notice.
    colors(WGL_CLR_BDR_BK, 0, {x_wgl_test_color(0x00FFFFFFu), kBk});
    paint(kVisible | 0x01);
    EXPECT_TRUE(blank_outside({}));
    paint(kVisible);  // disabled: the second colour
    EXPECT_TRUE(filled({0, 0, 5, 20}, px_of(kBk)));
}

// The entry the Part's rule selects, written out independently.
int expected_entry(uint16_t s) {
    // Pushed is tested first and then looks at focus alone. Without focus the path bit does not
    // matter, and with focus the enabled bit does not. State 0x1A is visible, focused and pushed
    // and gives entry 4; state 0x06 is visible and on the path, but without focus or enabled, and
    // gives entry 1.
    const bool en = s & 1, path = s & 4, foc = s & 8, push = s & 16;
    if (push) return foc ? 4 : 5;
    if (!foc) return en ? 0 : 1;
    return path ? 2 : 3;
}

TEST_F(BdrPaint, StateSelectsTheColourEntry) {
    make(kUniform, 20, 20);
    std::vector<GL_COLOR_T> six;
    // The red byte is 40 * i + 10, so the six entries run from 10 to 210 in steps of 40. They stay
    // within a byte and no two are alike.
    for (uint8_t i = 0; i < 6; ++i) six.push_back(x_wgl_test_color(0xFF000102u | (40u * i + 10u) << 16));
    colors(WGL_CLR_BDR_BK, 2, six);
    for (uint16_t bits = 0; bits < 16; ++bits) {
        // Spreads a four-bit counter over state bits 0, 2, 3 and 4 and steps over bit 1, which has
        // to stay set for anything to be painted. For bits = 13 the state is 2 + 1 + 8 + 16 = 27,
        // which is pushed with focus, so entry 4.
        const uint16_t state =
            static_cast<uint16_t>(kVisible | (bits & 1) | (bits & 2) << 1 | (bits & 4) << 1 | (bits & 8) << 1);
        paint(state);
        EXPECT_EQ(at(0, 0), px_of(six[expected_entry(state)])) << "state " << state;
    }
}

// One ring of a bevel: ul is the shade of its left and top lines, lr that of its right and bottom
// lines.
struct Ring {
    uint32_t ul, lr;
};

TEST_F(BdrPaint, RaisedAndDepressedRingsOfTheReferenceBase) {
    struct Case {
        const BdrType *type;
        Ring rings[3];
    };
    // Rings are listed from the outside in. Raised and depressed run between the same dark shades
    // in opposite directions, but the middle ones differ by one: half of 172 - 113 is cut to 29,
    // which gives 113 + 29 = 142 from one end and 172 - 29 = 143 from the other. The tables are
    // therefore not mirror images.
    const Case cases[] = {
        {&kRaised,
         {{rgb(255, 255, 255), rgb(113, 111, 100)},
          {rgb(248, 247, 241), rgb(142, 139, 126)},
          {rgb(241, 239, 226), rgb(172, 168, 153)}}},
        {&kDepressed,
         {{rgb(172, 168, 153), rgb(255, 255, 255)},
          {rgb(143, 140, 127), rgb(248, 247, 241)},
          {rgb(113, 111, 100), rgb(241, 239, 226)}}},
    };
    for (const Case &c : cases) {
        // Releases the border of the previous turn, since make() would overwrite its handles. In
        // the first turn there is nothing to free.
        drop();
        make(*c.type, 20, 12);
        colors(WGL_CLR_BDR_FG, 0, {x_wgl_test_color(0xFFECE9D8u), x_wgl_test_color(0xFFECE9D8u)});
        paint(kVisible | 0x01);
        // Ring i lies i pixels in from each edge of the 20 x 12 widget. Row 6 and column 9 are far
        // enough from the corners that no crossing line covers the sample.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(at(i, 6), c.rings[i].ul) << "left ring " << i;
            EXPECT_EQ(at(9, i), c.rings[i].ul) << "top ring " << i;
            EXPECT_EQ(at(19 - i, 6), c.rings[i].lr) << "right ring " << i;
            EXPECT_EQ(at(9, 11 - i), c.rings[i].lr) << "bottom ring " << i;
        }
        // Ring 0's corners: the top line ends at (19, 0), overdrawn by the
        // right line; the left line reaches (0, 11), overdrawn by the bottom.
        EXPECT_EQ(at(0, 0), c.rings[0].ul);
        EXPECT_EQ(at(19, 0), c.rings[0].lr);
        EXPECT_EQ(at(0, 11), c.rings[0].lr);
        // The bevel draws lines only; the middle keeps the cleared value and does not get the base
        // colour.
        EXPECT_EQ(at(10, 6), 0u);
    }
}

TEST_F(BdrPaint, BevelPushedAgainstTheContent) {
    make(kRaised, 40, 30);
    colors(WGL_CLR_BDR_FG, 0, {x_wgl_test_color(0xFFECE9D8u), x_wgl_test_color(0xFFECE9D8u)});
    ASSERT_EQ(cmd(WGL_CMD_BDR_RAISED_SET_WIDTH, x_wgl_test_word(2)), WGLR_OK);
    // The order is left, right, top, bottom. With a width of 2 the rings sit directly against the
    // content: the left ones at x = 4 and 5, the top ones at y = 2 and 3, the right ones at 35 and
    // 36 and the bottom ones at 27 and 28. Ring 0 is the outer one.
    WGL_INSET_T in = {6, 5, 4, 3};
    ASSERT_EQ(cmd(WGL_CMD_GL_SET_INSET, &in), WGLR_OK);
    paint(kVisible | 0x01);
    const uint32_t white = rgb(255, 255, 255), dark = rgb(113, 111, 100);
    // Ring 0 where ring 1 and the other lines leave it visible: left x = 4
    // down to y = 29, top y = 2, right x = 36 down to the last row, bottom
    // y = 28.
    struct Pt {
        int32_t x, y;
        uint32_t v;
    };
    // The lines span the whole widget and do not stop at the ring's corners, so (4, 0) above the
    // top line and (0, 2) left of the left line are painted too. The last two points belong to
    // ring 1, which has the same shades as the innermost of three rings.
    const Pt pts[] = {{4, 0, white},
                      {4, 1, white},
                      {4, 29, white},
                      {0, 2, white},
                      {3, 2, white},
                      {36, 0, dark},
                      {36, 29, dark},
                      {0, 28, dark},
                      {39, 28, dark},
                      {5, 15, rgb(241, 239, 226)},
                      {35, 15, rgb(172, 168, 153)}};
    for (const Pt &p : pts) EXPECT_EQ(at(p.x, p.y), p.v) << p.x << "," << p.y;
    // One pixel beyond ring 0 on either side. The part of the inset that the bevel does not need
    // stays unpainted.
    EXPECT_EQ(at(3, 15), 0u);
    EXPECT_EQ(at(37, 15), 0u);
}

TEST_F(BdrPaint, BevelWiderThanItsInsetsAndBrighterThanTheReference) {
    make(kRaised, 20, 12);
    colors(WGL_CLR_BDR_FG, 0, {x_wgl_test_color(0xFFECE9D8u), x_wgl_test_color(0xFFECE9D8u)});
    ASSERT_EQ(cmd(WGL_CMD_BDR_RAISED_SET_WIDTH, x_wgl_test_word(4)), WGLR_OK);
    // Smaller than the bevel. The rings then start at the widget's edge, and ring i is drawn only
    // where the inset is larger than i, so rings 0 and 1 remain.
    WGL_INSET_T in = {2, 2, 2, 2};
    ASSERT_EQ(cmd(WGL_CMD_GL_SET_INSET, &in), WGLR_OK);
    paint(kVisible | 0x01);
    // Picks out the red byte. Four rings take three steps from 255 down to 241; 14 / 3 is cut to
    // 4, so ring 1 has 255 - 4 = 251.
    EXPECT_EQ(at(1, 6) >> 16 & 0xFF, 251u) << "ring 1 of 4 steps";
    EXPECT_EQ(at(2, 6), 0u) << "rings 2 and 3 need insets of 3 and 4";
    // Saturation: every highlight byte of a bright base is 255.
    colors(WGL_CLR_BDR_FG, 0, {x_wgl_test_color(0xFFFAFAFAu), x_wgl_test_color(0xFFFAFAFAu)});
    // With one ring and an inset of 2 the line moves back against the content, to x = 2 - 1 = 1.
    ASSERT_EQ(cmd(WGL_CMD_BDR_RAISED_SET_WIDTH, x_wgl_test_word(1)), WGLR_OK);
    paint(kVisible | 0x01);
    EXPECT_EQ(at(1, 6), rgb(255, 255, 255));
    // W = 0: no line.
    ASSERT_EQ(cmd(WGL_CMD_BDR_RAISED_SET_WIDTH, x_wgl_test_word(0)), WGLR_OK);
    paint(kVisible | 0x01);
    EXPECT_TRUE(blank_outside({}));
}

TEST_F(BdrPaint, DropShadowStrips) {
    struct Case {
        const BdrType *type;
        WGL_INSET_T insets;
        GL_RECT_T side, bottom;
    };
    // Each case insets one side and the bottom by 6. The strips are shifted like a real shadow:
    // the side strip starts 6 below the top edge and includes the bottom corner, while the bottom
    // strip stays 6 away from the opposite edge.
    const Case cases[] = {
        {&kShadowLeft, {6, 0, 0, 6}, {0, 6, 6, 30}, {6, 24, 34, 30}},
        {&kShadowRight, {0, 6, 0, 6}, {34, 6, 40, 30}, {6, 24, 34, 30}},
    };
    for (const Case &c : cases) {
        drop();
        make(*c.type, 40, 30);
        WGL_INSET_T in = c.insets;
        ASSERT_EQ(cmd(WGL_CMD_GL_SET_INSET, &in), WGLR_OK);
        const GL_COLOR_T black = x_wgl_test_color(0xFF000000u);
        colors(WGL_CLR_BDR_FG, 0, {black, black});
        paint(kVisible | 0x01);
        // The foreground colour is opaque, yet the pixels carry alpha 0x80: the translucency comes
        // from the shadow's own default alpha.
        const uint32_t want = px_of(x_wgl_test_color(0x80000000u));
        EXPECT_TRUE(filled(c.side, want)) << c.side.i4_left;
        EXPECT_TRUE(filled(c.bottom, want));
        // Also proves that the gaps at the ends of the strips stay blank, such as {0, 0, 6, 6} for
        // the left shadow.
        EXPECT_TRUE(blank_outside({c.side, c.bottom}));
    }
    // Shadow alpha 0: transparent, nothing painted.
    ASSERT_EQ(cmd(WGL_CMD_BDR_DPS_RIGHT_SET_ALPHA, x_wgl_test_word(0)), WGLR_OK);
    // The border is still the right-hand one from the last turn of the loop, which is why the
    // command for that type was used.
    paint(kVisible | 0x01);
    EXPECT_TRUE(blank_outside({}));
}

TEST_F(BdrPaint, DropShadowWiderThanTheContentKeepsTheSideStrip) {
    make(kShadowLeft, 40, 30);
    const GL_COLOR_T black = x_wgl_test_color(0xFF000000u);
    colors(WGL_CLR_BDR_FG, 0, {black, black});
    // The content is 40 - 20 = 20 wide, just as wide as the shadow set below. The bottom strip
    // would run from x = 20 to 40 - 20 = 20 and is empty; the side strip starts 20 down and keeps
    // 10 rows.
    WGL_INSET_T in = {20, 0, 0, 6};
    ASSERT_EQ(cmd(WGL_CMD_GL_SET_INSET, &in), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_BDR_DPS_LEFT_SET_WIDTH, x_wgl_test_word(20)), WGLR_OK);
    paint(kVisible | 0x01);
    const uint32_t want = px_of(x_wgl_test_color(0x80000000u));
    EXPECT_TRUE(filled({0, 20, 20, 30}, want));
    EXPECT_TRUE(blank_outside({{0, 20, 20, 30}}));
}

// The pixel of a template whose every pixel names its column and row.
uint32_t cell_px(int32_t x, int32_t y) {
    // The 1 added to column and row keeps these bytes above 0. Both must fit in a byte, so a
    // template may have at most 255 columns or rows. The last cell of a 40 x 30 template is
    // 0xFF281E11.
    return 0xFF000000u | static_cast<uint32_t>(x + 1) << 16 | static_cast<uint32_t>(y + 1) << 8 | 0x11u;
}

// A single-piece template of w x h cells.
HANDLE_T cell_template(uint32_t w, uint32_t h) {
    GL_SURFACE_DESC_T d = {w, h, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T s = NULL_HANDLE, t = NULL_HANDLE;
    // The checks here are EXPECT and not ASSERT, because ASSERT returns without a value and this
    // function has to return the handle.
    EXPECT_EQ(x_gl_surface_create(&d, &s), GLR_OK);
    GL_LOCK_INFO_T li;
    EXPECT_EQ(x_gl_surface_lock(s, nullptr, 0, &li), GLR_OK);
    auto *p = static_cast<uint8_t *>(li.at_subplane[0].pv_bits);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = cell_px(static_cast<int32_t>(x), static_cast<int32_t>(y));
            std::memcpy(p + y * li.at_subplane[0].ui4_pitch + x * 4, &v, 4);
        }
    EXPECT_EQ(x_gl_surface_unlock(s, nullptr), GLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, s, &t), WGLR_OK);
    // The template is drawn long after this, so it does not depend on the caller keeping the
    // surface. The caller owns the template alone and has to destroy it.
    EXPECT_EQ(x_gl_obj_free(s), GLR_OK);
    return t;
}

// Adds image templates to the fixture and keeps their handles, so that a test may create them
// inline and leave the cleaning up to TearDown().
class BdrTimgPaint : public BdrPaint {
protected:
    void TearDown() override {
        // The border goes before the templates whose handles it holds.
        BdrPaint::TearDown();
        for (HANDLE_T h : tpls_) (void)x_wgl_img_tpl_destroy(h);  // some were destroyed by the test
    }
    HANDLE_T tpl(uint32_t w, uint32_t h) {
        tpls_.push_back(cell_template(w, h));
        return tpls_.back();
    }
    // Gives the first two image entries the same template, so the enabled and the disabled state
    // look alike; the third entry stays a null handle. The border's image commands take the
    // description as their first argument.
    void images(uint32_t code, HANDLE_T h) {
        WGL_IMG_INFO_T in{};
        in.e_type = 0;
        in.ah_img[0] = in.ah_img[1] = h;
        ASSERT_EQ(cmd(code, &in), WGLR_OK);
    }
    // Every pixel of the rectangles shows the template's own pixel there.
    bool shows_cells(std::vector<GL_RECT_T> rs) const {
        // Compares with the cell at the same coordinates as the surface, so it fits only an image
        // whose origin is at (0, 0) and which is drawn unscaled.
        for (const GL_RECT_T &r : rs)
            for (int32_t y = r.i4_top; y < r.i4_bottom; ++y)
                for (int32_t x = r.i4_left; x < r.i4_right; ++x)
                    if (at(x, y) != cell_px(x, y)) return false;
        return true;
    }
    std::vector<HANDLE_T> tpls_;
};

TEST_F(BdrTimgPaint, ImageBackgroundInTheFourBands) {
    make(kTimg, 40, 30);
    // Left 3, right 4, top 5 and bottom 6 on a 40 x 30 widget leave the content {3, 5, 36, 24}.
    WGL_INSET_T in = {3, 4, 5, 6};
    ASSERT_EQ(cmd(WGL_CMD_GL_SET_INSET, &in), WGLR_OK);
    images(WGL_CMD_BDR_TIMG_SET_BK_IMG, tpl(40, 30));
    paint(kVisible | 0x01);
    const std::vector<GL_RECT_T> bands = {{0, 0, 3, 30}, {3, 0, 36, 5}, {36, 0, 40, 30}, {3, 24, 36, 30}};
    EXPECT_TRUE(shows_cells(bands));
    EXPECT_TRUE(blank_outside(bands));
    // Reaches the left and the top band but neither of the others. The cells must still match
    // their surface position: an update cuts the image and does not move its origin.
    const GL_RECT_T upd = {1, 1, 20, 10};
    paint(kVisible | 0x01, &upd);
    const std::vector<GL_RECT_T> clipped = {{1, 1, 3, 10}, {3, 1, 20, 5}};
    EXPECT_TRUE(shows_cells(clipped));
    EXPECT_TRUE(blank_outside(clipped));
    // The whole widget with the fill flag.
    ASSERT_EQ(cmd(WGL_CMD_GL_SET_IS_BDR_DRAW_INTERIOR, x_wgl_test_word(1)), WGLR_OK);
    paint(kVisible | 0x01);
    EXPECT_TRUE(shows_cells({{0, 0, 40, 30}}));
}

TEST_F(BdrTimgPaint, ColourBackgroundAndNoBackground) {
    make(kTimg, 40, 30);
    WGL_INSET_T in = {3, 4, 5, 6};
    ASSERT_EQ(cmd(WGL_CMD_GL_SET_INSET, &in), WGLR_OK);
    colors(WGL_CLR_BDR_BK, 0, {kBk, kBk});
    ASSERT_EQ(cmd(WGL_CMD_BDR_TIMG_SET_BK_IMG_MODE, x_wgl_test_word(1)), WGLR_OK);
    paint(kVisible | 0x01);
    // These bands overlap in the corners, which does no harm with a single colour.
    const std::vector<GL_RECT_T> bands = {{0, 0, 3, 30}, {0, 0, 40, 5}, {36, 0, 40, 30}, {0, 24, 40, 30}};
    for (const GL_RECT_T &r : bands) EXPECT_TRUE(filled(r, px_of(kBk)));
    EXPECT_TRUE(blank_outside(bands));
    // The background colour set above is still there, but neither of these modes paints it.
    for (uint32_t mode : {2u, 3u}) {
        ASSERT_EQ(cmd(WGL_CMD_BDR_TIMG_SET_BK_IMG_MODE, x_wgl_test_word(mode)), WGLR_OK);
        paint(kVisible | 0x01);
        EXPECT_TRUE(blank_outside({})) << mode;
    }
}

TEST_F(BdrTimgPaint, IconPlacedByAlignmentAndDirection) {
    make(kTimg, 40, 30);
    // Mode 2 paints no background, so whatever shows up is the icon.
    ASSERT_EQ(cmd(WGL_CMD_BDR_TIMG_SET_BK_IMG_MODE, x_wgl_test_word(2)), WGLR_OK);
    images(WGL_CMD_BDR_TIMG_SET_ICON, tpl(12, 9));
    // Alignment 0x11 is left in the high digit and top in the low one. The 12 x 9 icon starts at
    // (1, 1) and its last pixel is (12, 9).
    WGL_BDR_ICON_INFO_T icon = {{1, 1, 39, 29}, 0x11};
    ASSERT_EQ(cmd(WGL_CMD_BDR_TIMG_SET_ICON_INFO, &icon), WGLR_OK);
    paint(kVisible | 0x01);
    EXPECT_EQ(at(1, 1), cell_px(0, 0));
    EXPECT_EQ(at(12, 9), cell_px(11, 8));
    EXPECT_TRUE(blank_outside({{1, 1, 13, 10}}));
    ASSERT_EQ(cmd(WGL_CMD_GL_SET_BDR_TEXT_DIRECTION, x_wgl_test_word(2)), WGLR_OK);
    paint(kVisible | 0x01);
    // Direction 2 turns left into right: 39 - 12 = 27. The row stays the same and the image is not
    // mirrored, as its first cell is still on the left.
    EXPECT_EQ(at(27, 1), cell_px(0, 0));
    EXPECT_EQ(at(38, 9), cell_px(11, 8));
    EXPECT_TRUE(blank_outside({{27, 1, 39, 10}}));
}

// A template the application destroyed before the paint: that piece is
// left out, the rest is drawn and the paint answers 0.
TEST_F(BdrTimgPaint, DestroyedTemplateIsLeftOut) {
    make(kTimg, 40, 30);
    WGL_INSET_T in = {3, 4, 5, 6};
    ASSERT_EQ(cmd(WGL_CMD_GL_SET_INSET, &in), WGLR_OK);
    const HANDLE_T bk = tpl(40, 30);
    images(WGL_CMD_BDR_TIMG_SET_BK_IMG, bk);
    images(WGL_CMD_BDR_TIMG_SET_ICON, tpl(12, 9));
    // Alignment 0x22 centres the 12 x 9 icon in a box of 20 x 10: x = 10 + 8 / 2 = 14 and y = 10 +
    // 1 / 2 = 10, the odd pixel going below.
    WGL_BDR_ICON_INFO_T icon = {{10, 10, 30, 20}, 0x22};
    ASSERT_EQ(cmd(WGL_CMD_BDR_TIMG_SET_ICON_INFO, &icon), WGLR_OK);
    // The border still holds this handle. TearDown() will try to destroy it again and ignores the
    // answer.
    ASSERT_EQ(x_wgl_img_tpl_destroy(bk), WGLR_OK);
    paint(kVisible | 0x01);  // answers 0 (checked by paint)
    EXPECT_EQ(at(14, 10), cell_px(0, 0)) << "the icon is drawn";
    EXPECT_EQ(at(0, 0), 0u) << "the destroyed background is not";
}

// Lets the inherited cmd(), paint() and drop() work on the animation content. Creation does not go
// through make(), because its create info is of another type.
const BdrType kAnimCnt = {wgl_anim_cnt_inst_create, wgl_anim_cnt_inst_destroy, wgl_anim_cnt_command_proc,
                          wgl_anim_cnt_paint};

// The animation content on a 100 x 50 content rectangle.
class AnimCntPaint : public BdrTimgPaint {
protected:
    void TearDown() override {
        const GL_COLOR_T zero{};
        // System colours belong to the process and not to an instance, so they are set back to
        // zero here to keep them out of later tests.
        for (uint32_t i = 8; i <= 10; ++i) EXPECT_EQ(x_wgl_set_system_color(i, &zero), WGLR_OK);
        BdrTimgPaint::TearDown();
    }
    // Does the work of make() for the animation content, on a fixed 100 x 50 surface, and needs a
    // fresh fixture for the same reason.
    void make_cnt(uint32_t style) {
        t_ = &kAnimCnt;
        w_ = 100;
        h_ = 50;
        GL_SURFACE_DESC_T d = {w_, h_, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
        ASSERT_EQ(x_gl_surface_create(&d, &surf_), GLR_OK);
        ASSERT_EQ(x_gl_create_graphics(surf_, nullptr, nullptr, &gc_), GLR_OK);
        cvs_.e_clr_mode = GL_COLORMODE_ARGB8888;
        style_ = style;
        // The info takes the style by address, which is why it is kept in a member and not in the
        // parameter.
        WGL_ANIM_CNT_CREATE_INFO_T info = {{0, 0, 100, 50}, &cvs_, &style_};
        ASSERT_EQ(wgl_anim_cnt_inst_create(&inst_, &info), WGLR_OK);
    }
    // Sets the same template for all three states. Unlike images(), the command takes the target
    // as its first argument and the description as its second.
    void fg(HANDLE_T h) {
        WGL_IMG_INFO_T in{};
        in.e_type = 1;
        in.ah_img[0] = in.ah_img[1] = in.ah_img[2] = h;
        ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, x_wgl_test_word(WGL_ANIM_CNT_TARGET_FG), &in), WGLR_OK);
    }
    uint32_t style_ = 0;
};

TEST_F(AnimCntPaint, SystemColoursByState) {
    const GL_COLOR_T sys[3] = {x_wgl_test_color(0xFF500000u), x_wgl_test_color(0xFF005A00u),
                               x_wgl_test_color(0xFF000064u)};
    // Colours 8, 9 and 10 serve the enabled, the disabled and the focus-path state, in this order.
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(x_wgl_set_system_color(8 + i, &sys[i]), WGLR_OK);
    make_cnt(0x1);  // colour background
    paint(kVisible | 0x01);
    EXPECT_TRUE(filled({0, 0, 100, 50}, px_of(sys[0])));
    paint(kVisible);
    EXPECT_TRUE(filled({0, 0, 100, 50}, px_of(sys[1])));
    // The path bit is enough here, without the focus bit, whereas the uniform border looks at the
    // path only while focused.
    paint(kVisible | 0x01 | 0x04);
    EXPECT_TRUE(filled({0, 0, 100, 50}, px_of(sys[2])));
    // Kind 0: the focus-path colour becomes transparent.
    WGL_COLOR_INFO_T in{};
    in.at_color[0] = in.at_color[1] = kBk;
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_ANIM_CNT_TARGET_BK), &in), WGLR_OK);
    paint(kVisible | 0x01 | 0x04);
    EXPECT_TRUE(blank_outside({}));
    WGL_COLOR_INFO_T out{};
    ASSERT_EQ(cmd(WGL_CMD_COMMON_GET_COLOR, x_wgl_test_word(WGL_ANIM_CNT_TARGET_BK), &out), WGLR_OK);
    // Set as kind 0 and read back as kind 1: the answer uses the form that also has a focus-path
    // entry.
    EXPECT_EQ(out.ui4_kind, 1u);
    EXPECT_EQ(px_of(out.at_color[0]), px_of(kBk));
    EXPECT_EQ(cmd(WGL_CMD_COMMON_GET_COLOR, x_wgl_test_word(WGL_ANIM_CNT_TARGET_BK), nullptr), WGLR_INV_ARG);
    // A null description takes the system colours again.
    ASSERT_EQ(cmd(WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(WGL_ANIM_CNT_TARGET_BK), nullptr), WGLR_OK);
    paint(kVisible | 0x01);
    EXPECT_TRUE(filled({0, 0, 100, 50}, px_of(sys[0])));
}

TEST_F(AnimCntPaint, ForegroundPlacedAndCut) {
    make_cnt(0x2);  // no background
    fg(tpl(20, 10));
    // Centred: x = (100 - 20) / 2 = 40 and y = (50 - 10) / 2 = 20.
    ASSERT_EQ(cmd(WGL_CMD_ANIM_CNT_SET_ALIGN, x_wgl_test_word(0x22)), WGLR_OK);
    paint(kVisible | 0x01);
    EXPECT_EQ(at(40, 20), cell_px(0, 0));
    EXPECT_EQ(at(59, 29), cell_px(19, 9));
    EXPECT_TRUE(blank_outside({{40, 20, 60, 30}}));
    // Wider than the area: at the left edge, cut to the area's width.
    fg(tpl(120, 10));
    // Right and bottom. The row is 50 - 10 = 40; the column would be 100 - 120 = -20 and is held
    // at 0, so columns 0 to 99 of the image show and the rest is cut.
    ASSERT_EQ(cmd(WGL_CMD_ANIM_CNT_SET_ALIGN, x_wgl_test_word(0x44)), WGLR_OK);
    paint(kVisible | 0x01);
    EXPECT_EQ(at(0, 40), cell_px(0, 0));
    EXPECT_EQ(at(99, 49), cell_px(99, 9));
    EXPECT_TRUE(blank_outside({{0, 40, 100, 50}}));
    // Insets shrink the area; the preferred size adds them to the image's.
    WGL_INSET_T in = {1, 2, 3, 4};
    ASSERT_EQ(cmd(WGL_CMD_ANIM_CNT_SET_INSET, &in), WGLR_OK);
    uint32_t size[2] = {};
    ASSERT_EQ(cmd(WGL_CMD_ANIM_CNT_GET_MIN_SIZE, size), WGLR_OK);
    // 120 + 1 + 2 across, and 10 + 3 + 4 down.
    EXPECT_EQ(size[0], 123u);
    EXPECT_EQ(size[1], 17u);
    // Left and right together take 60 + 40 = 100, the full width of the content.
    WGL_INSET_T wide = {60, 40, 0, 0};
    EXPECT_EQ(cmd(WGL_CMD_ANIM_CNT_SET_INSET, &wide), WGLR_INV_ARG) << "no width left";
}

TEST_F(AnimCntPaint, ExtraImageOverTheForegroundAndDestroyedOnes) {
    make_cnt(0x2);
    fg(tpl(20, 10));
    const HANDLE_T extra = tpl(10, 5);
    ASSERT_EQ(cmd(WGL_CMD_ANIM_CNT_SET_EXTRA, x_wgl_test_word(extra)), WGLR_OK);
    paint(kVisible | 0x01);
    EXPECT_EQ(at(5, 2), cell_px(5, 2)) << "the extra image's pixel (both name the same cell)";
    // The extra image is 10 x 5 at the same origin, so this pixel lies outside it.
    EXPECT_EQ(at(15, 8), cell_px(15, 8)) << "the foreground beside it";
    ASSERT_EQ(x_wgl_img_tpl_destroy(extra), WGLR_OK);
    paint(kVisible | 0x01);  // answers 0
    EXPECT_EQ(at(15, 8), cell_px(15, 8));
}

TEST_F(AnimCntPaint, CommandsRefused) {
    make_cnt(0);
    WGL_COLOR_INFO_T c{};
    WGL_IMG_INFO_T i{};
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(3), &c), WGLR_INV_TARGET);
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_COLOR, x_wgl_test_word(2), &c), WGLR_INV_TARGET);
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, x_wgl_test_word(3), &i), WGLR_INV_TARGET);
    EXPECT_EQ(cmd(WGL_CMD_COMMON_GET_IMAGE, x_wgl_test_word(3), &i), WGLR_INV_TARGET);
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_APP_DATA, nullptr), WGLR_INV_CMD);
    EXPECT_EQ(cmd(0x400F4409u, nullptr), WGLR_INV_CMD);
    // Each digit of an alignment names one position: 1, 2 or 4. A 3 mixes two of them.
    EXPECT_EQ(cmd(WGL_CMD_ANIM_CNT_SET_ALIGN, x_wgl_test_word(0x33)), WGLR_INV_ARG);
    i.e_type = 3;
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, x_wgl_test_word(1), &i), WGLR_INV_ARG);
    i.e_type = 0;
    i.ah_img[0] = 12345;  // not a template
    EXPECT_EQ(cmd(WGL_CMD_COMMON_SET_IMAGE, x_wgl_test_word(1), &i), WGLR_INV_ARG);
    GL_RECT_T r = {1, 2, 3, 4}, back{};
    ASSERT_EQ(cmd(WGL_CMD_ANIM_CNT_SET_RECT, &r), WGLR_OK);
    ASSERT_EQ(cmd(WGL_CMD_ANIM_CNT_GET_RECT, &back), WGLR_OK);
    EXPECT_EQ(back.i4_bottom, 4);
    uint8_t a = 0;
    ASSERT_EQ(cmd(WGL_CMD_ANIM_CNT_GET_ALIGN, &a), WGLR_OK);
    // The default alignment; the refused 0x33 above left it alone.
    EXPECT_EQ(a, 0x11);
    EXPECT_EQ(wgl_anim_cnt_command_proc(nullptr, WGL_CMD_ANIM_CNT_GET_ALIGN, &a, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(wgl_anim_cnt_paint(nullptr, gc_, 0, nullptr, 3), WGLR_INV_ARG);
    EXPECT_EQ(wgl_anim_cnt_paint(inst_, NULL_HANDLE, 0, nullptr, 3), WGLR_INV_ARG);
}

}  // namespace
