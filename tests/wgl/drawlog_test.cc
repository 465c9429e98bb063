// test-labels: directfb threads
// The draw log through the kit: each drawing call of the graphics layer
// once, with its target, rectangles, colour and the clip it applied; the
// paint passes' widget entries around the draws they made, in one sequence;
// the bound; nothing while it is off; two threads drawing at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loop_count.h"
#include "wgl/wgl_test_app.h"
#include "x_cl.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"

namespace {

// Asks for the count first, then copies. x_wgl_test_draws_get answers how many entries are kept,
// not how many it copied, so the min stops the resize from growing the vector with blank entries
// if more were logged between the two calls. If the log shrank in between, the resize drops the
// unused tail.
std::vector<WGL_TEST_DRAW_T> dl_draws() {
    std::vector<WGL_TEST_DRAW_T> v(x_wgl_test_draws_get(nullptr, 0));
    v.resize(std::min<size_t>(v.size(), x_wgl_test_draws_get(v.data(), static_cast<uint32_t>(v.size()))));
    return v;
}

bool dl_same(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}

std::string dl_str(const GL_RECT_T &r) {
    return "{" + std::to_string(r.i4_left) + "," + std::to_string(r.i4_top) + "," + std::to_string(r.i4_right) + "," +
           std::to_string(r.i4_bottom) + "}";
}

// The caller owns the handle and frees it with x_gl_obj_free. A failure is recorded with EXPECT
// because gtest's ASSERT can only be used in functions returning void, so the caller carries on
// with whatever handle is left here.
HANDLE_T dl_surface(uint32_t w, uint32_t h) {
    GL_SURFACE_DESC_T d{};
    d.ui4_width = w;
    d.ui4_height = h;
    d.e_clrmode = GL_COLORMODE_ARGB8888;
    HANDLE_T s = NULL_HANDLE;
    EXPECT_EQ(x_gl_surface_create(&d, &s), GLR_OK);
    return s;
}

// A destination with a clipper and a source; the log stopped at the end.
class DrawLog : public ::testing::Test {
protected:
    // The log is started last, so each test body begins with it on. If one of the ASSERTs fails,
    // gtest skips the test body but still runs TearDown.
    void SetUp() override {
        dst_ = dl_surface(64, 64);
        src_ = dl_surface(16, 16);
        ASSERT_EQ(x_gl_clipper_create(1, &kClip, &clipper_), GLR_OK);
        ASSERT_EQ(x_gl_surface_set_clipper(dst_, clipper_), GLR_OK);
        ASSERT_EQ(x_wgl_test_draws_start(), WGLR_OK);
    }
    // Stops the log whatever state the test left it in, so that it does not stay on for the next
    // test. The clipper is freed last, after the surface it was set on.
    void TearDown() override {
        x_wgl_test_draws_stop();
        for (HANDLE_T h : {dst_, src_, clipper_}) EXPECT_EQ(x_gl_obj_free(h), GLR_OK);
    }
    // Lies inside the 64 x 64 destination and touches none of its edges, so a logged clip of
    // {8,8,40,40} cannot be confused with the bare surface bounds.
    static constexpr GL_RECT_T kClip = {8, 8, 40, 40};
    HANDLE_T dst_ = NULL_HANDLE, src_ = NULL_HANDLE, clipper_ = NULL_HANDLE;
};

// One call and the log entry it must leave. The entry's members are shared between kinds, so their
// meaning depends on ui2_kind: t_src, for one, holds corner radii for a round rectangle and the
// two angles for an arc or a pie.
struct DrawCase {
    const char *ps_name;
    uint16_t ui2_kind;
    // The geometry as requested, before clipping: the filled rectangle expects {4,4,20,20}
    // although the clip starts at 8. Lines store their two end points here and strings just their
    // position, twice.
    GL_RECT_T t_rect;
    GL_RECT_T t_src;  // checked for blits (the source surface is checked with it)
    uint32_t ui4_color;
    // Line thickness for outlines. For blits and composes it is the alpha in the low byte with the
    // operation above it, so the rop case expects 0xFF | 2 << 8 = 0x2FF. The plain blt expects
    // 0xFF although its call passes 0x40, while blend passes 0x40 and expects it back.
    uint32_t ui4_arg;
    uint16_t ui2_flags;
    GL_RECT_T t_clip;  // {0,0,0,0}: the destination's clip
    std::function<int32_t(HANDLE_T dst, HANDLE_T src, HANDLE_T font)> fn;
};

// Every kind the graphics layer draws, once each.
TEST_F(DrawLog, EachCallLogsOnceWithTargetRectColourAndClip) {
    // The string cases need a real font handle, so the default font is set up before one is
    // created by name.
    ASSERT_EQ(x_wgl_test_default_font(FONT_DEJAVU), 0);
    HANDLE_T font = NULL_HANDLE;
    ASSERT_EQ(x_fe_create_font("fnt_Default", FE_FNT_SIZE_MEDIUM, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &font),
              FER_OK);
    // The colours, the text and the points are static because the lambdas in the table capture
    // nothing, and a captureless lambda can use such objects only if they have static storage.
    static const GL_COLOR_T red = x_wgl_test_color(0xFFFF0000u), key = x_wgl_test_color(0xFF00FF00u);
    static const UTF16_T text[] = {'A', 'b', 'c', 0};
    // The polygon and polyline cases expect the bounding box of these points: x runs from 10 to 35
    // and y from 5 to 30, giving {10,5,35,30}. The right and bottom are the largest coordinates
    // themselves, without one added.
    static const GL_POINT_T tri[] = {{10, 30}, {20, 5}, {35, 25}};
    // The all-zero rectangle doubles as the mark for "nothing special": as t_clip it stands for
    // kClip, and as t_src of a call without a source it turns the check off. A case therefore
    // cannot use it to demand an empty clip.
    const GL_RECT_T none{}, whole{0, 0, 64, 64};
    const std::vector<DrawCase> cases = {
        {"fill", WGL_TEST_DRAW_FILL, whole, none, 0xFFFF0000u, 0, 0, none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) { return x_gl_surface_fill(d, &red, 0); }},
        {"filled rect",
         WGL_TEST_DRAW_RECT,
         {4, 4, 20, 20},
         none,
         0xFFFF0000u,
         0,
         WGL_TEST_DRAW_FILLED,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) {
             const GL_RECT_T r{4, 4, 20, 20};
             return x_gl_surface_draw_rect(d, &r, &red, 0, GL_DRAW_FILL, 0);
         }},
        {"outlined rect",
         WGL_TEST_DRAW_RECT,
         {10, 10, 30, 30},
         none,
         0xFFFF0000u,
         3,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) {
             const GL_RECT_T r{10, 10, 30, 30};
             return x_gl_surface_draw_rect(d, &r, &red, 3, GL_DRAW_OUTLINE, 0);
         }},
        {"round rect",
         WGL_TEST_DRAW_ROUND_RECT,
         {10, 10, 30, 30},
         {4, 5, 4, 5},
         0xFFFF0000u,
         1,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) {
             const GL_RECT_T r{10, 10, 30, 30};
             // All four corners have the same radii, so the expected {4,5,4,5} holds whichever two
             // corners the entry takes its numbers from.
             const GL_ROUND_RECT_RADII_T k{{{4, 5}, {4, 5}, {4, 5}, {4, 5}}, 0};
             return x_gl_surface_draw_round_rect(d, &r, &k, &red, 1, GL_DRAW_OUTLINE, 0);
         }},
        {"line",
         WGL_TEST_DRAW_LINE,
         {1, 2, 50, 45},
         none,
         0xFFFF0000u,
         1,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) {
             const GL_POINT_T a{1, 2}, b{50, 45};
             return x_gl_surface_draw_line(d, &a, &b, &red, 1, 0);
         }},
        {"wide line",
         WGL_TEST_DRAW_LINE,
         {50, 45, 1, 2},
         none,
         0xFFFF0000u,
         5,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) {
             // The end points run backwards here on purpose of the expected value {50,45,1,2}:
             // they are logged in call order and not sorted, so the t_rect of a line may have its
             // left beyond its right.
             const GL_POINT_T a{50, 45}, b{1, 2};
             return x_gl_surface_draw_line(d, &a, &b, &red, 5, 0);
         }},
        {"arc",
         WGL_TEST_DRAW_ARC,
         {5, 5, 45, 45},
         {0, 90, 0, 0},
         0xFFFF0000u,
         2,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) {
             const GL_RECT_T r{5, 5, 45, 45};
             // Start angle 0 and end value 90 are expected in the first two members of t_src, the
             // rest being zero.
             return x_gl_surface_draw_arc(d, &r, 0, 90, &red, 2, GL_DRAW_OUTLINE, 0);
         }},
        {"pie",
         WGL_TEST_DRAW_PIE,
         {5, 5, 45, 45},
         {45, 180, 0, 0},
         0xFFFF0000u,
         0,
         WGL_TEST_DRAW_FILLED,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) {
             const GL_RECT_T r{5, 5, 45, 45};
             return x_gl_surface_draw_pie(d, &r, 45, 180, &red, 0, GL_DRAW_FILL, 0);
         }},
        {"ellipse",
         WGL_TEST_DRAW_ELLIPSE,
         {12, 14, 36, 30},
         none,
         0xFFFF0000u,
         0,
         WGL_TEST_DRAW_FILLED,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) {
             const GL_RECT_T r{12, 14, 36, 30};
             return x_gl_surface_draw_ellipse(d, &r, &red, 0, GL_DRAW_FILL, 0);
         }},
        {"polygon",
         WGL_TEST_DRAW_POLYGON,
         {10, 5, 35, 30},
         none,
         0xFFFF0000u,
         0,
         WGL_TEST_DRAW_FILLED,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) { return x_gl_surface_draw_polygon(d, 3, tri, &red, 0, GL_DRAW_FILL, 0); }},
        {"polyline",
         WGL_TEST_DRAW_POLYLINE,
         {10, 5, 35, 30},
         none,
         0xFFFF0000u,
         2,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) { return x_gl_surface_draw_polyline(d, 3, tri, &red, 2, 0); }},
        {"rect compose",
         WGL_TEST_DRAW_RECT_COMPOSE,
         {2, 3, 22, 33},
         none,
         0xFFFF0000u,
         0x80 | GL_COMPOSE_SRC_OVER << 8,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) {
             // This call takes a position and a size, while the log holds edges: 2 + 20 = 22 and 3
             // + 30 = 33 give {2,3,22,33}.
             return x_gl_surface_rect_src_compose(d, 2, 3, 20, 30, 0x80, GL_COMPOSE_SRC_OVER, 0, &red, 0);
         }},
        {"string",
         WGL_TEST_DRAW_STRING,
         {9, 10, 9, 10},
         none,
         0xFFFF0000u,
         0,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T f) {
             // The expected rectangle {9,10,9,10} is only the position. The width and height of
             // the text are not logged, so the entry does not depend on font metrics.
             return x_gl_surface_draw_ustring(d, 9, 10, text, 3, f, &red, nullptr, nullptr);
         }},
        {"segmented string",
         WGL_TEST_DRAW_STRING_SEG,
         {9, 10, 9, 10},
         none,
         0xFFFF0000u,
         GL_STR_BLEND_AUTO,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T f) {
             return x_gl_surface_draw_ustring_ex(d, 9, 10, 10, text, 3, nullptr, 0, f, &red, nullptr, nullptr, 0, 0, 0,
                                                 0, 0, GL_STR_BLEND_AUTO);
         }},
        {"teletext",
         WGL_TEST_DRAW_STRING_TTX,
         {12, 4, 12, 4},
         none,
         0xFFFF0000u,
         0,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T f) {
             const uint16_t chars[] = {'A', 'B'};
             // The two characters have their colour pairs swapped. The entry has room for one
             // colour, and red is expected: the first of the first character's pair.
             const GL_TTX_COLOR_T c[] = {{&red, &key}, {&key, &red}};
             return x_gl_surface_draw_ttx_string(d, 12, 4, chars, 2, f, c, 0);
         }},
        {"drcs",
         WGL_TEST_DRAW_STRING_DRCS,
         {0, 30, 0, 30},
         none,
         0xFFFF0000u,
         0,
         0,
         none,
         [](HANDLE_T d, HANDLE_T, HANDLE_T) {
             // Zeroed cells with only their colours set are enough, since the pixels are not
             // looked at. The logged colour is the foreground, and the three cells show up in
             // ui4_count.
             GL_DRCS_CHAR_T c[3]{};
             for (auto &k : c) {
                 k.t_fg = red;
                 k.t_bg = key;
             }
             return x_gl_surface_draw_drcs_string(d, 0, 30, c, 3, 0, 0, nullptr);
         }},
        {"blt",
         WGL_TEST_DRAW_BLT,
         {30, 31, 46, 47},
         {0, 0, 16, 16},
         0,
         0xFF,
         0,
         none,
         [](HANDLE_T d, HANDLE_T s, HANDLE_T) { return x_gl_surface_blt(d, s, 30, 31, 0, 0, 16, 16, 0x40, 0); }},
        {"blend",
         WGL_TEST_DRAW_BLEND,
         {2, 2, 10, 6},
         {3, 4, 11, 8},
         0,
         0x40,
         0,
         none,
         [](HANDLE_T d, HANDLE_T s, HANDLE_T) { return x_gl_surface_blend(d, s, 2, 2, 3, 4, 8, 4, 0x40, 0); }},
        {"keyed blt",
         WGL_TEST_DRAW_KEYED_BLT,
         {20, 20, 36, 36},
         {0, 0, 16, 16},
         0xFF00FF00u,
         0xC0,
         WGL_TEST_DRAW_KEYED,
         none,
         [](HANDLE_T d, HANDLE_T s, HANDLE_T) {
             // For keyed copies ui4_color carries the key instead of a drawing colour, and the
             // keyed flag is set. The alpha 0xC0 stays in ui4_arg.
             return x_gl_surface_transp_blt(d, s, 20, 20, 0, 0, 16, 16, 0xC0, 0, &key, nullptr, 0);
         }},
        {"stretch",
         WGL_TEST_DRAW_STRETCH_BLT,
         {0, 0, 64, 32},
         {4, 4, 12, 12},
         0,
         0,
         0,
         none,
         [](HANDLE_T d, HANDLE_T s, HANDLE_T) { return x_gl_surface_stretch_blt(d, s, 0, 0, 64, 32, 4, 4, 8, 8, 0); }},
        {"rop",
         WGL_TEST_DRAW_ROP_BLT,
         {8, 8, 24, 24},
         {0, 0, 16, 16},
         0,
         0xFF | 2u << 8,
         0,
         none,
         [](HANDLE_T d, HANDLE_T s, HANDLE_T) { return x_gl_surface_rop_blt(d, s, 8, 8, 0, 0, 16, 16, 2, 0); }},
        {"compose",
         WGL_TEST_DRAW_COMPOSE,
         {16, 16, 32, 32},
         {0, 0, 16, 16},
         0,
         0x90 | GL_COMPOSE_SRC_OVER << 8,
         0,
         none,
         [](HANDLE_T d, HANDLE_T s, HANDLE_T) {
             return x_gl_surface_compose(d, s, 16, 16, 0, 0, 16, 16, 0x90, GL_COMPOSE_SRC_OVER, 0);
         }},
        {"rotate",
         WGL_TEST_DRAW_ROTATE_BLT,
         {10, 10, 26, 26},
         {0, 0, 16, 16},
         0,
         0xFF,
         0,
         none,
         [](HANDLE_T d, HANDLE_T s, HANDLE_T) {
             // The angle is not part of ui4_arg, which holds only the alpha. It is expected in
             // ui4_count, as checked at the end of the loop.
             return x_gl_surface_rotate_blt(d, s, 10, 10, 0, 0, 16, 16, 0xFF, 90, 0);
         }},
        {"patblt",
         WGL_TEST_DRAW_PATBLT,
         {0, 20, 30, 60},
         {0, 0, 4, 4},
         0,
         0,
         0,
         {8, 20, 30, 40},
         [](HANDLE_T d, HANDLE_T s, HANDLE_T) { return x_gl_surface_patblt(d, s, 0, 20, 30, 40, 0, 0, 4, 4, 0, 0); }},
        {"pattern compose",
         WGL_TEST_DRAW_PAT_COMPOSE,
         {20, 0, 60, 30},
         {2, 2, 10, 10},
         0,
         0x70 | GL_COMPOSE_SRC_OVER << 8,
         0,
         {20, 8, 40, 30},
         [](HANDLE_T d, HANDLE_T s, HANDLE_T) {
             // Pattern calls log the clip already cut to the rectangle they tile, unlike the other
             // kinds, which log the destination's clip as it is. Here {20,0,60,30} cut by
             // {8,8,40,40} gives {20,8,40,30}.
             return x_gl_surface_pat_compose(d, s, 20, 0, 40, 30, 2, 2, 8, 8, 0x70, GL_COMPOSE_SRC_OVER, 0);
         }},
        {"keyed pattern",
         WGL_TEST_DRAW_KEYED_PATBLT,
         {10, 10, 20, 20},
         {0, 0, 8, 8},
         0xFF00FF00u,
         0xFF,
         WGL_TEST_DRAW_KEYED,
         {10, 10, 20, 20},
         [](HANDLE_T d, HANDLE_T s, HANDLE_T) {
             // The target lies wholly inside the clip, so cutting the clip to it leaves exactly
             // the target, {10,10,20,20}.
             return x_gl_surface_transp_patblt(d, s, 10, 10, 10, 10, 0, 0, 8, 8, 0xFF, 1, &key, nullptr, 0);
         }},
    };
    // Ids name the surface behind a handle, which matters once a graphics context draws on the
    // same surface under another handle. They must be non-zero and different here, or the target
    // and source checks below would prove nothing.
    const uint32_t dst_id = x_wgl_test_draws_surface(dst_), src_id = x_wgl_test_draws_surface(src_);
    ASSERT_NE(dst_id, 0u);
    ASSERT_NE(src_id, 0u);
    ASSERT_NE(dst_id, src_id);
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(c.ps_name);
        // Clearing before each case restarts the numbering, which is why the entry must have
        // sequence number 1, and keeps earlier cases out of the size check. The pixels do pile up
        // on dst_ from case to case, but only the log is compared.
        x_wgl_test_draws_clear();
        ASSERT_EQ(c.fn(dst_, src_, font), GLR_OK);
        const std::vector<WGL_TEST_DRAW_T> v = dl_draws();
        ASSERT_EQ(v.size(), 1u) << "once per call";
        const WGL_TEST_DRAW_T &e = v[0];
        EXPECT_EQ(e.ui4_seq, 1u);
        EXPECT_EQ(e.ui2_kind, c.ui2_kind);
        EXPECT_EQ(e.ui2_flags, c.ui2_flags);
        EXPECT_EQ(e.h_target, dst_);
        EXPECT_EQ(e.ui4_target_id, dst_id);
        EXPECT_TRUE(dl_same(e.t_rect, c.t_rect)) << dl_str(e.t_rect);
        EXPECT_EQ(e.ui4_color, c.ui4_color);
        EXPECT_EQ(e.ui4_arg, c.ui4_arg);
        const GL_RECT_T clip = dl_same(c.t_clip, none) ? kClip : c.t_clip;
        EXPECT_TRUE(dl_same(e.t_clip, clip)) << dl_str(e.t_clip);
        // Relies on the enumerators from BLT to KEYED_PATBLT being exactly the table's kinds that
        // read a source surface. A case for a source-taking kind outside this range would have its
        // source handle left unchecked.
        if (c.ui2_kind >= WGL_TEST_DRAW_BLT && c.ui2_kind <= WGL_TEST_DRAW_KEYED_PATBLT) {
            EXPECT_EQ(e.h_source, src_);
            EXPECT_EQ(e.ui4_source_id, src_id);
            EXPECT_TRUE(dl_same(e.t_src, c.t_src)) << dl_str(e.t_src);
        } else if (!dl_same(c.t_src, none)) {
            // Reached by the round rectangle, the arc and the pie, whose t_src holds radii or
            // angles.
            EXPECT_TRUE(dl_same(e.t_src, c.t_src)) << dl_str(e.t_src);
        }
        if (c.ui2_kind == WGL_TEST_DRAW_POLYGON || c.ui2_kind == WGL_TEST_DRAW_POLYLINE) {
            // ui4_count also changes meaning with the kind: points here, characters for strings,
            // cells for drcs, and degrees for the rotation.
            EXPECT_EQ(e.ui4_count, 3u);
        }
        if (c.ui2_kind == WGL_TEST_DRAW_STRING || c.ui2_kind == WGL_TEST_DRAW_STRING_SEG) {
            EXPECT_EQ(e.ui4_count, 3u);
        }
        if (c.ui2_kind == WGL_TEST_DRAW_STRING_DRCS) {
            EXPECT_EQ(e.ui4_count, 3u);
        }
        if (c.ui2_kind == WGL_TEST_DRAW_ROTATE_BLT) {
            EXPECT_EQ(e.ui4_count, 90u);
        }
    }
    EXPECT_EQ(x_fe_delete_font(font), FER_OK);
}

// A template paint: its entry (the context, the template, the target cut by
// the clip given), then the blits it made onto the context's surface.
TEST_F(DrawLog, TemplatePaintLogsItselfThenItsBlits) {
    HANDLE_T tpl = NULL_HANDLE, gc = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, src_, &tpl), WGLR_OK);
    // No origin is given, so the context's coordinates equal those of the surface and the target
    // needs no shifting in the checks.
    ASSERT_EQ(x_gl_create_graphics(dst_, nullptr, &kClip, &gc), GLR_OK);
    const GL_RECT_T target{20, 20, 36, 36}, clip{24, 24, 60, 60};
    const WGL_CANVAS_STATUS_T st = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
    x_wgl_test_draws_clear();
    ASSERT_EQ(wgl_img_tpl_paint(tpl, &target, &clip, gc, &st, 1), WGLR_OK);
    const std::vector<WGL_TEST_DRAW_T> v = dl_draws();
    // One entry for the paint and at least one blit. The exact number of blits is left open, as it
    // depends on how the template splits its work.
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(v[0].ui2_kind, WGL_TEST_DRAW_TEMPLATE);
    // The template entry names the context as its target, not dst_. Only the id ties it to the
    // surface, so the blits further down are compared by id.
    EXPECT_EQ(v[0].h_target, gc);
    EXPECT_EQ(v[0].h_source, tpl);
    EXPECT_EQ(v[0].ui4_target_id, x_wgl_test_draws_surface(dst_));
    EXPECT_TRUE(dl_same(v[0].t_rect, target)) << dl_str(v[0].t_rect);
    // The target {20,20,36,36} cut by the clip {24,24,60,60} leaves {24,24,36,36}. The context's
    // own clip contains that result, so it would not change it.
    EXPECT_TRUE(dl_same(v[0].t_clip, GL_RECT_T{24, 24, 36, 36})) << dl_str(v[0].t_clip);
    EXPECT_EQ(v[0].ui4_arg, 1u);
    for (size_t i = 1; i < v.size(); ++i) {
        // The two bounds take the enumerators from BLT to PATTERN_PAINT as one block of copying
        // kinds. A fill or a second template entry among the inner draws would fail here.
        EXPECT_GE(v[i].ui2_kind, WGL_TEST_DRAW_BLT) << i;
        EXPECT_LE(v[i].ui2_kind, WGL_TEST_DRAW_PATTERN_PAINT) << i;
        EXPECT_EQ(v[i].ui4_target_id, v[0].ui4_target_id) << i;
    }
    EXPECT_EQ(x_gl_obj_free(gc), GLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
}

// The copies the call recorder sees land in the log once each: a plain
// copy (with its clip), and the compressed copy this display only records.
TEST_F(DrawLog, RecordedCopiesLogOnce) {
    ASSERT_EQ(x_gl_surface_blt(dst_, src_, 1, 2, 0, 0, 16, 16, 0, GL_SYNC), GLR_OK);
    // The sources are passed by address, here a single handle, and the entry is expected to show
    // that handle itself. For this kind ui4_arg holds the flags.
    ASSERT_EQ(x_gl_surface_compressed_blt(dst_, &src_, GL_SYNC), GLR_OK);
    const std::vector<WGL_TEST_DRAW_T> v = dl_draws();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].ui2_kind, WGL_TEST_DRAW_BLT);
    EXPECT_TRUE(dl_same(v[0].t_clip, kClip)) << dl_str(v[0].t_clip);
    EXPECT_EQ(v[1].ui2_kind, WGL_TEST_DRAW_COMPRESSED_BLT);
    EXPECT_EQ(v[1].h_target, dst_);
    EXPECT_EQ(v[1].h_source, src_);
    EXPECT_EQ(v[1].ui4_arg, GL_SYNC);
}

// The software painters log themselves once, without the copies and fills
// they are made of: a compressed pattern picture through a context, and an
// ISDB caption character (its cell clear included).
TEST_F(DrawLog, SoftwarePaintersLogOnceWithoutTheirInnerDraws) {
    (void)x_cl_zip_init();  // the pattern's engine; 0 or already there
    // A 4 x 4 ARGB8888 pattern: row length, compressed length, then one
    // stored deflate block of the rows.
    const uint32_t row = 16, raw = 4 * row;
    // Both lengths are 32 bits, low byte first: 16, then 64 + 5 = 69 for the block with its
    // header. In the stored block 0x01 marks the last block, followed by the length 64 (0x40,
    // 0x00) and its complement (0xBF, 0xFF). The upper bytes are written as constants, so this
    // holds only while raw + 5 stays below 256.
    std::vector<uint8_t> rec = {row & 0xFF, 0, 0, 0, (raw + 5) & 0xFF, 0, 0, 0, 0x01, raw & 0xFF, 0, ~raw & 0xFF, 0xFF};
    // Every fourth byte is the alpha in little-endian ARGB8888 and is set to 0xFF, so the pattern
    // is opaque. The others run from 0x40 to 0x7E and are never zero.
    for (uint32_t i = 0; i < raw; ++i) rec.push_back(static_cast<uint8_t>(i % 4 == 3 ? 0xFF : 0x40 + i));
    HANDLE_T gc = NULL_HANDLE;
    // The origin moves the target {0,0,4,4} to {30,30,34,34} on the surface, still inside kClip.
    // The pixel read below at 31,31 is in the middle of it.
    const GL_POINT_T at{30, 30};
    ASSERT_EQ(x_gl_create_graphics(dst_, &at, nullptr, &gc), GLR_OK);
    ASSERT_EQ(x_gl_surface_set_clipper(dst_, clipper_), GLR_OK);  // the context took it away
    GL_RECT_T target{0, 0, 4, 4};
    ASSERT_EQ(x_gl_sw_nhv_pattern_paint_compose(gc, GL_COLORMODE_ARGB8888, nullptr, rec.data(), &target), GLR_OK);
    EXPECT_NE(x_wgl_test_pixel(dst_, 31, 31), 0u) << "painted";
    // Four bytes kept free for the length, which is known only after the file has been read.
    std::vector<uint8_t> font = {0, 0, 0, 0};
    {
        std::FILE *f = std::fopen(FONT_DEJAVU, "rb");
        ASSERT_NE(f, nullptr);
        uint8_t buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) font.insert(font.end(), buf, buf + n);
        std::fclose(f);
        const uint32_t len = static_cast<uint32_t>(font.size() - 4);
        // Writes the length of the font data, without these four bytes, high byte first: a length
        // of 0x00012345 becomes 00 01 23 45.
        for (int k = 0; k < 4; ++k) font[static_cast<size_t>(k)] = static_cast<uint8_t>(len >> (24 - 8 * k));
    }
    ASSERT_EQ(x_gl_isdb_draw_init(font.data(), 40, 40), GLR_OK);
    // The first two numbers give the logged rectangle {0,0,20,24}: the whole cell at the surface's
    // origin, not the box of the glyph.
    const GL_ISDB_CELL_T cell{20, 24, 18, 20, 1, 2};
    const GL_COLOR_T fg = x_wgl_test_color(0xFF00FFFFu);
    uint16_t adv = 0;
    ASSERT_EQ(x_gl_isdb_draw_char(dst_, GL_COLORMODE_ARGB8888, 'W', &cell, &fg, 0, &adv), GLR_OK);
    (void)x_gl_isdb_draw_init(nullptr, 0, 0);  // lets go of the font
    const std::vector<WGL_TEST_DRAW_T> v = dl_draws();
    // Exactly two is the point of the test: any copy, fill or cell clear logged from inside the
    // painters would raise the count.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].ui2_kind, WGL_TEST_DRAW_PATTERN_PAINT);
    EXPECT_EQ(v[0].ui2_flags, WGL_TEST_DRAW_COMPOSED);
    EXPECT_EQ(v[0].ui4_target_id, x_wgl_test_draws_surface(dst_));
    EXPECT_TRUE(dl_same(v[0].t_rect, GL_RECT_T{30, 30, 34, 34})) << dl_str(v[0].t_rect);
    EXPECT_TRUE(dl_same(v[0].t_clip, kClip)) << dl_str(v[0].t_clip);
    EXPECT_EQ(v[1].ui2_kind, WGL_TEST_DRAW_ISDB_CHAR);
    EXPECT_EQ(v[1].h_target, dst_);
    EXPECT_EQ(v[1].ui4_arg, static_cast<uint32_t>('W'));
    EXPECT_EQ(v[1].ui4_color, 0xFF00FFFFu);
    EXPECT_TRUE(dl_same(v[1].t_rect, GL_RECT_T{0, 0, 20, 24})) << dl_str(v[1].t_rect);
    EXPECT_TRUE(dl_same(v[1].t_clip, kClip)) << dl_str(v[1].t_clip);
    EXPECT_EQ(x_gl_obj_free(gc), GLR_OK);
}

// The clip a call applied: the surface's clip narrowed by its clipper and
// cut to the surface; a context's clip and translation; a clip wholly
// outside logs an empty clip and draws nothing.
TEST_F(DrawLog, ClippedCallsLogTheEffectiveClip) {
    const GL_COLOR_T blue = x_wgl_test_color(0xFF0000FFu), white = x_wgl_test_color(0xFFFFFFFFu);
    const GL_RECT_T r{0, 0, 64, 64};
    // Pixels outside the clip stay as they were: white from before.
    ASSERT_EQ(x_gl_surface_set_clipper(dst_, NULL_HANDLE), GLR_OK);
    // Drawn with the clipper taken off, so the white reaches all 64 x 64 pixels and not just the
    // area inside kClip.
    ASSERT_EQ(x_gl_surface_draw_rect(dst_, &r, &white, 0, GL_DRAW_FILL, 0), GLR_OK);
    // Sticks out on the left, top and bottom. Cut to the surface it becomes {0,0,30,64}, with only
    // the right edge coming from the clip itself, and that is what the third entry must show.
    const GL_RECT_T out{-10, -10, 30, 100};
    ASSERT_EQ(x_gl_clipper_set_clip_list(clipper_, 1, &out), GLR_OK);
    ASSERT_EQ(x_gl_surface_set_clipper(dst_, clipper_), GLR_OK);
    HANDLE_T gc = NULL_HANDLE;
    const GL_POINT_T at{5, 6};
    const GL_RECT_T gc_clip{20, 20, 50, 50};
    ASSERT_EQ(x_gl_create_graphics(dst_, &at, &gc_clip, &gc), GLR_OK);
    ASSERT_EQ(x_gl_set_color(gc, &blue), GLR_OK);
    // Starts at 100, beyond the 64 pixel surface, so nothing is left once it is cut.
    const GL_RECT_T far{100, 100, 200, 200};
    ASSERT_EQ(x_gl_set_clip(gc, &far), GLR_OK);
    x_wgl_test_draws_clear();
    // A call that is clipped away still succeeds and still leaves an entry, so the log shows what
    // was asked for even when no pixel changes.
    ASSERT_EQ(x_gl_fill_rect(gc, &r), GLR_OK);  // clipped away
    EXPECT_EQ(x_wgl_test_pixel(dst_, 0, 0), 0xFFFFFFFFu);
    ASSERT_EQ(x_gl_set_clip(gc, &gc_clip), GLR_OK);
    ASSERT_EQ(x_gl_fill_rect(gc, &r), GLR_OK);
    ASSERT_EQ(x_gl_obj_free(gc), GLR_OK);
    // The context took the surface's clipper over: the plain one again.
    ASSERT_EQ(x_gl_surface_set_clipper(dst_, clipper_), GLR_OK);
    ASSERT_EQ(x_gl_surface_draw_rect(dst_, &r, &blue, 0, GL_DRAW_FILL, 0), GLR_OK);
    const std::vector<WGL_TEST_DRAW_T> v = dl_draws();
    ASSERT_EQ(v.size(), 3u);
    // The origin {5,6} is added to each edge of {0,0,64,64}. The rectangle is neither clipped nor
    // cut to the surface, hence 69 and 70.
    EXPECT_TRUE(dl_same(v[0].t_rect, GL_RECT_T{5, 6, 69, 70})) << "translated: " << dl_str(v[0].t_rect);
    EXPECT_GE(v[0].t_clip.i4_left, v[0].t_clip.i4_right) << "empty: " << dl_str(v[0].t_clip);
    // The context's clip is already in surface coordinates: it is not shifted by the origin. The
    // clipper's right edge of 30 does not narrow it either, since creating the context took the
    // clipper off the surface.
    EXPECT_TRUE(dl_same(v[1].t_clip, GL_RECT_T{20, 20, 50, 50})) << dl_str(v[1].t_clip);
    EXPECT_EQ(v[1].ui4_target_id, x_wgl_test_draws_surface(dst_)) << "the context's handle is the same surface";
    EXPECT_TRUE(dl_same(v[2].t_clip, GL_RECT_T{0, 0, 30, 64})) << "cut to the surface: " << dl_str(v[2].t_clip);
    EXPECT_EQ(x_wgl_test_pixel(dst_, 0, 0), 0xFF0000FFu);
    // Untouched by both visible fills: y = 10 lies above the context's clip, which starts at 20,
    // and x = 40 lies right of the clipper's edge at 30.
    EXPECT_EQ(x_wgl_test_pixel(dst_, 40, 10), 0xFFFFFFFFu) << "outside the clip";
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].ui4_seq, i + 1);
}

// Off: nothing lands, before a start and after a stop; a start forgets
// what was there.
TEST_F(DrawLog, NothingIsLoggedWhileOff) {
    const GL_COLOR_T c = x_wgl_test_color(0xFF102030u);
    ASSERT_EQ(x_gl_surface_fill(dst_, &c, 0), GLR_OK);
    ASSERT_EQ(dl_draws().size(), 1u);
    x_wgl_test_draws_stop();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(x_gl_surface_fill(dst_, &c, 0), GLR_OK);
    ASSERT_EQ(x_gl_surface_blt(dst_, src_, 0, 0, 0, 0, 16, 16, 0, 0), GLR_OK);
    // Stopping keeps the entries readable. The first fill is still there, and neither the five
    // later ones nor the blit were added.
    EXPECT_EQ(dl_draws().size(), 1u) << "only what came while on";
    // A clear empties the log but does not switch it on again, so the fill that follows must leave
    // nothing.
    x_wgl_test_draws_clear();
    ASSERT_EQ(x_gl_surface_fill(dst_, &c, 0), GLR_OK);
    EXPECT_EQ(x_wgl_test_draws_get(nullptr, 0), 0u);
    ASSERT_EQ(x_wgl_test_draws_start(), WGLR_OK);
    EXPECT_EQ(x_wgl_test_draws_get(nullptr, 0), 0u);
}

// The bound: the first WGL_TEST_DRAW_MAX kept, the rest counted (their
// sequence numbers used), nothing grows; a clear starts again from 1.
TEST_F(DrawLog, OverflowIsCountedNotKept) {
    const GL_COLOR_T c = x_wgl_test_color(0xFF405060u);
    const GL_RECT_T r{10, 10, 12, 12};
    const uint32_t extra = 37;
    // Every call adds one entry, so the last 37 find the log full. They must still return GLR_OK:
    // a full log does not disturb the drawing.
    for (uint32_t i = 0; i < WGL_TEST_DRAW_MAX + extra; ++i)
        ASSERT_EQ(x_gl_surface_draw_rect(dst_, &r, &c, 0, GL_DRAW_FILL, 0), GLR_OK);
    EXPECT_EQ(x_wgl_test_draws_get(nullptr, 0), WGL_TEST_DRAW_MAX);
    EXPECT_EQ(x_wgl_test_draws_dropped(), extra);
    // One slot more than the log can hold, zeroed by the vector. Its sequence number must still be
    // 0 after the read, which no real entry has, as numbering starts at 1.
    std::vector<WGL_TEST_DRAW_T> v(WGL_TEST_DRAW_MAX + 1);
    ASSERT_EQ(x_wgl_test_draws_get(v.data(), static_cast<uint32_t>(v.size())), WGL_TEST_DRAW_MAX);
    EXPECT_EQ(v[0].ui4_seq, 1u);
    EXPECT_EQ(v[WGL_TEST_DRAW_MAX - 1].ui4_seq, WGL_TEST_DRAW_MAX) << "the first ones kept";
    EXPECT_EQ(v[WGL_TEST_DRAW_MAX].ui4_seq, 0u) << "nothing copied past what is kept";
    // A short read copies the first entries and still answers the count.
    WGL_TEST_DRAW_T two[2]{};
    // The answer is the number kept, not the 2 copied. This is the behaviour dl_draws guards
    // against with its min.
    EXPECT_EQ(x_wgl_test_draws_get(two, 2), WGL_TEST_DRAW_MAX);
    EXPECT_EQ(two[1].ui4_seq, 2u);
    x_wgl_test_draws_clear();
    // The count of dropped draws belongs to the log's contents, so a clear resets it along with
    // the numbering.
    EXPECT_EQ(x_wgl_test_draws_dropped(), 0u);
    ASSERT_EQ(x_gl_surface_draw_rect(dst_, &r, &c, 0, GL_DRAW_FILL, 0), GLR_OK);
    ASSERT_EQ(x_wgl_test_draws_get(two, 2), 1u);
    EXPECT_EQ(two[0].ui4_seq, 1u);
}

// Two threads drawing on their own surfaces: every call logged once, one
// sequence, each thread's calls in its order.
TEST_F(DrawLog, TwoThreadsDrawingLogEveryCallInOneSequence) {
    // constexpr lets the lambda below use n without capturing it. The checks go by n and not by
    // 400, since the helper may choose another count. Both threads together must stay within
    // WGL_TEST_DRAW_MAX, or draws would be dropped and the size check would fail.
    constexpr int n = tvmw::test::loop_count(400);
    HANDLE_T other = dl_surface(32, 32);
    // The colour carries the call's number: base + i. The bases lie 0x800000 apart, so the two
    // threads' colours do not meet and each entry shows both which thread drew it and when.
    auto drawer = [](HANDLE_T s, uint32_t base) {
        for (int i = 0; i < n; ++i) {
            const GL_COLOR_T c = x_wgl_test_color(base + static_cast<uint32_t>(i));
            const GL_RECT_T r{1, 1, 9, 9};
            EXPECT_EQ(x_gl_surface_draw_rect(s, &r, &c, 0, GL_DRAW_FILL, 0), GLR_OK);
        }
    };
    std::thread a(drawer, dst_, 0xFF000000u);
    std::thread b(drawer, other, 0xFF800000u);
    // Both threads are joined before the log is read, so no draw is still on its way in.
    a.join();
    b.join();
    const std::vector<WGL_TEST_DRAW_T> v = dl_draws();
    ASSERT_EQ(v.size(), static_cast<size_t>(2 * n));
    EXPECT_EQ(x_wgl_test_draws_dropped(), 0u);
    const uint32_t ids[2] = {x_wgl_test_draws_surface(dst_), x_wgl_test_draws_surface(other)};
    // The next colour expected from each thread. How the threads interleave is left open, but
    // within one surface the colours must rise by one without a gap.
    uint32_t next[2] = {0xFF000000u, 0xFF800000u};
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].ui4_seq, i + 1);
        // Any id other than the first is provisionally taken for the second surface, and the
        // ASSERT then rejects it if it belongs to neither.
        const int k = v[i].ui4_target_id == ids[0] ? 0 : 1;
        ASSERT_EQ(v[i].ui4_target_id, ids[k]);
        EXPECT_EQ(v[i].ui4_color, next[k]++) << "in the thread's order";
    }
    EXPECT_EQ(x_gl_obj_free(other), GLR_OK);
}

// Widgets painted by a pass: the canvas entry, then per widget its paint
// entry, the draws it made with its context's clip, its done entry, in
// paint order (bottom up).
constexpr HANDLE_TYPE_T kDrawLogWidgetType = 978;  // shared as the paint tests share it; the procedure is ours

// Derives an opaque colour from the handle alone, so the test can work out what a widget must have
// drawn without sharing state with the paint procedure. Handle 1 gives 40503 = 0x9E37, hence
// 0xFF009E37.
uint32_t drawlog_colour(HANDLE_T h) { return 0xFF000000u | ((static_cast<uint32_t>(h) * 40503u) & 0xFFFFFF); }

// Answers the paint kind query through p2 and paints on WGL_MSG_PAINT; every other message gets 0.
// Each paint makes exactly two draws, a fill and then an outline, and the test counts on that
// number and order when it reads the entries after a widget's own.
int32_t drawlog_proc(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
    if (msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
        *static_cast<uint8_t *>(p2) = WGL_PAINT_KIND_OPAQUE_BK;
        return 0;
    }
    if (msg != WGL_MSG_PAINT) return 0;
    // For a paint message p1 is not an address but the graphics context's handle carried in a
    // pointer, hence the cast through uintptr_t.
    HANDLE_T gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(p1));
    const GL_COLOR_T c = x_wgl_test_color(drawlog_colour(h));
    // The fill is far larger than any of the widgets, so what limits it is the context's clip,
    // which is what the test wants to see. The mark is given in the widget's own coordinates and
    // shows the translation.
    const GL_RECT_T all{-1000, -1000, 1000, 1000}, mark{0, 0, 4, 4};
    (void)x_gl_set_color(gc, &c);
    (void)x_gl_fill_rect(gc, &all);
    (void)x_gl_draw_rect(gc, &mark);
    return 0;
}

// The widgets keep no private data, so the pointer is set to null and drawlog_destroy has nothing
// to release.
int32_t drawlog_create(void **ppv, const WGL_CREATE_INFO_T *) {
    *ppv = nullptr;
    return 0;
}
int32_t drawlog_destroy(void *) { return 0; }
int32_t drawlog_nfy(uint32_t, void *, void *) { return 0; }

TEST(DrawLogPaint, WidgetEntriesSurroundTheirDrawsInPaintOrder) {
    // Static, so that the table outlives this test: its address is handed over at registration.
    static const WGL_WIDGET_INTF_T intf{drawlog_create, drawlog_destroy, drawlog_proc, WGL_INTF_FLAG_FOCUSABLE};
    const WGL_WIDGET_INTF_T *p = nullptr;
    // The type may already be registered in this process, in which case that interface is kept.
    // The test does not mind, since every widget is created with drawlog_proc as its own
    // procedure.
    if (wgl_query_comp_intf(kDrawLogWidgetType, &p) != WGLR_OK) {
        ASSERT_EQ(wgl_register_comp_intf(kDrawLogWidgetType, &intf), WGLR_OK);
    }
    HANDLE_T screen = NULL_HANDLE, plane = NULL_HANDLE, canvas = NULL_HANDLE;
    ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &screen), GLR_OK);
    ASSERT_EQ(x_gl_plane_open(screen, 0, &plane), GLR_OK);
    ASSERT_EQ(x_wgl_get_canvas(plane, &canvas), WGLR_OK);
    {
        // The inner scope ends the app before the last sync and before the plane and the screen
        // are let go.
        tvmw::test::WglTestApp app(drawlog_nfy);
        HANDLE_T a = NULL_HANDLE, a1 = NULL_HANDLE, b = NULL_HANDLE;
        app.run([&] {
            // ra and rb are canvas coordinates, while ra1 is relative to its parent a:
            // {10,10,40,40} moved by 100,100 becomes {110,110,140,140}. a and b overlap between x
            // = 200 and 250, so their paint order matters on screen.
            GL_RECT_T ra{100, 100, 250, 180}, ra1{10, 10, 40, 40}, rb{200, 100, 300, 200};
            // b is created before a but is expected last in the paint order. An ASSERT that fails
            // in here leaves only the lambda, not the test.
            ASSERT_EQ(x_wgl_create_widget(canvas, kDrawLogWidgetType, 1, 1, &rb, drawlog_proc, 255, 0, nullptr, &b),
                      WGLR_OK);
            ASSERT_EQ(x_wgl_create_widget(canvas, kDrawLogWidgetType, 1, 1, &ra, drawlog_proc, 255, 0, nullptr, &a),
                      WGLR_OK);
            ASSERT_EQ(x_wgl_create_widget(a, kDrawLogWidgetType, 1, 1, &ra1, drawlog_proc, 255, 0, nullptr, &a1),
                      WGLR_OK);
            EXPECT_EQ(x_wgl_show(a, 1), WGLR_OK);
            EXPECT_EQ(x_wgl_show(b, 0), WGLR_OK);
            // Disabled but not hidden, so a1 must still be painted, with the enabled bit missing
            // from its entry.
            EXPECT_EQ(x_wgl_enable(a1, 0), WGLR_OK);
        });
        // Waits before the log is started, so that paints set off by creating and showing the
        // widgets do not mix with those of the repaint below.
        ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
        ASSERT_EQ(x_wgl_test_draws_start(), WGLR_OK);
        const GL_RECT_T region{0, 0, 400, 300};
        ASSERT_EQ(x_wgl_repaint(canvas, &region, TRUE), WGLR_OK);
        x_wgl_test_draws_stop();
        const std::vector<WGL_TEST_DRAW_T> v = dl_draws();
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v[0].ui2_kind, WGL_TEST_DRAW_CANVAS);
        EXPECT_EQ(v[0].h_target, canvas);
        EXPECT_TRUE(dl_same(v[0].t_rect, region)) << dl_str(v[0].t_rect);
        // Widget by widget: the fill and the outline, with the widget's clip.
        struct Expect {
            HANDLE_T h;
            GL_RECT_T t_rect, t_clip;
            bool b_enabled;
        };
        // In canvas coordinates and in paint order. The clip of a stays its full rectangle
        // although b covers part of it: the lower widget is painted whole and b goes over it
        // afterwards.
        const Expect order[] = {{a, {100, 100, 250, 180}, {100, 100, 250, 180}, true},
                                {a1, {110, 110, 140, 140}, {110, 110, 140, 140}, false},
                                {b, {200, 100, 300, 200}, {200, 100, 300, 200}, true}};
        // Entry 0 is the canvas, checked above.
        size_t i = 1;
        for (const Expect &x : order) {
            // The framework's own draws (the clear, composing) come between widgets.
            while (i < v.size() && v[i].ui2_kind != WGL_TEST_DRAW_WIDGET) ++i;
            // Guards the four reads below, i to i + 3. It also stops the test when the search ran
            // off the end without finding another widget entry.
            ASSERT_LT(i + 3, v.size());
            // The four entries must follow each other directly: anything the framework logged
            // between a widget's entry and its done entry would shift them and fail the kind
            // checks.
            const WGL_TEST_DRAW_T &w = v[i], &fill = v[i + 1], &mark = v[i + 2], &done = v[i + 3];
            EXPECT_EQ(w.h_source, x.h);
            EXPECT_EQ(w.h_target, canvas);
            EXPECT_EQ((w.ui4_arg & WGL_STATE_ENABLED) != 0, x.b_enabled);
            EXPECT_NE(w.ui4_arg & WGL_STATE_VISIBLE, 0u);
            EXPECT_TRUE(dl_same(w.t_rect, x.t_rect)) << dl_str(w.t_rect);
            EXPECT_TRUE(dl_same(w.t_clip, x.t_clip)) << dl_str(w.t_clip);
            for (const WGL_TEST_DRAW_T *d : {&fill, &mark}) {
                EXPECT_EQ(d->ui2_kind, WGL_TEST_DRAW_RECT);
                EXPECT_EQ(d->ui4_color, drawlog_colour(x.h));
                EXPECT_EQ(d->ui4_target_id, w.ui4_target_id) << "the surface its context draws on";
                EXPECT_TRUE(dl_same(d->t_clip, x.t_clip)) << dl_str(d->t_clip);
            }
            // Both draws are logged as the same kind, so the flags alone tell the fill from the
            // outline.
            EXPECT_EQ(fill.ui2_flags, WGL_TEST_DRAW_FILLED);
            EXPECT_EQ(mark.ui2_flags, 0);
            // The mark {0,0,4,4} is moved to the widget's corner, which for a1 gives
            // {110,110,114,114}.
            EXPECT_TRUE(dl_same(
                mark.t_rect, GL_RECT_T{x.t_rect.i4_left, x.t_rect.i4_top, x.t_rect.i4_left + 4, x.t_rect.i4_top + 4}))
                << "in canvas coordinates: " << dl_str(mark.t_rect);
            EXPECT_EQ(done.ui2_kind, WGL_TEST_DRAW_WIDGET_DONE);
            EXPECT_EQ(done.h_source, x.h);
            // Steps past this widget's four entries. The search at the top of the loop then skips
            // whatever lies before the next one.
            i += 4;
        }
        // Framework draws, widget entries and the widgets' own draws share one numbering without
        // gaps, which is what lets a reader place each draw inside its widget.
        for (size_t k = 0; k < v.size(); ++k) EXPECT_EQ(v[k].ui4_seq, k + 1);
        app.run([&] {
            // The child a1 is destroyed before its parent a, while its handle still stands for a
            // widget of its own.
            for (HANDLE_T h : {a1, a, b}) EXPECT_EQ(x_wgl_destroy_widget(h), WGLR_OK);
        });
    }
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    (void)x_gl_obj_free(plane);   // ours
    (void)x_gl_obj_free(screen);  // ours
}

}  // namespace
