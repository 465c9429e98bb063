// test-labels: directfb threads
// test-program: basic  the basic widget family: frame, icon, button, edit box
// The frame and the icon: index-coded defaults by state, backgrounds and
// their cover answers, the icon's placement, list, capacity and minimum
// size, and a frame passing its children's keys on.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/wgl/widgets/basic_env.h"
#include "x_iom.h"

namespace {

using namespace tvmw::test;

// Checks the contents of the frame and the icon at two levels. Most tests drive a single content
// through CntOn, which sends it commands, paints it in a chosen state and reads back a pixel, a
// colour's bounding box or the cover answer. The last two build real widgets on the fixture's
// canvas and act on them inside on_app, so that borders, focus and key routing take part. Expected
// values come from the system tables or from geometry worked out by hand. Image templates belong
// to the test, which destroys them itself after their last paint.
constexpr uint16_t kDis = 0x00, kEn = 0x01, kHl = 0x05, kFoc = 0x0D;

// One expectation: content type t, made with this style and painted in this state, shows entry
// index of the system image table when b_image is set, and of the system colour table otherwise.
struct DefaultCase {
    const CntSlots *t;
    uint32_t style;
    uint16_t state;
    bool b_image;
    uint32_t index;
};

// Per type, target and state the pixel is the named system entry.
TEST(BasicDefaults, FrameAndIconByState) {
    constexpr uint32_t C = WGL_STL_BK_COLOR, I = WGL_STL_BK_SYS_IMG;
    // Colours and images treat the highlight differently. A background colour changes for both
    // 0x05 and 0x0D (frame entry 7), while a system image changes only for 0x0D (frame image 2)
    // and stays the enabled one for 0x05 (frame image 0). The icon follows the same pattern, with
    // colours from entry 8 and images from entry 3.
    const DefaultCase cases[] = {
        {&kFrameCnt, C, kEn, false, 5},  {&kFrameCnt, C, kDis, false, 6}, {&kFrameCnt, C, kHl, false, 7},
        {&kFrameCnt, C, kFoc, false, 7}, {&kFrameCnt, I, kEn, true, 0},   {&kFrameCnt, I, kDis, true, 1},
        {&kFrameCnt, I, kFoc, true, 2},  {&kFrameCnt, I, kHl, true, 0},   {&kIconCnt, C, kEn, false, 8},
        {&kIconCnt, C, kDis, false, 9},  {&kIconCnt, C, kHl, false, 10},  {&kIconCnt, I, kEn, true, 3},
        {&kIconCnt, I, kDis, true, 4},   {&kIconCnt, I, kFoc, true, 5},   {&kIconCnt, I, kHl, true, 3},
    };
    for (const DefaultCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t->ps_name << " style " << c.style << " state " << c.state);
        // A new content for each row, so no colour or image set for one case can reach the next.
        CntOn w(*c.t, c.style);
        EXPECT_EQ(w.paint_px(c.state), c.b_image ? x_wgl_test_sys_image_color(c.index) : x_wgl_test_sys_color(c.index));
    }
}

// Set with none, read back: the system colours; kind 0 leaves the
// highlighted entry transparent, so a highlighted frame paints nothing.
TEST(BasicDefaults, GetColorFetchesAndKindZeroLeavesHighlightTransparent) {
    for (const CntSlots *t : {&kFrameCnt, &kIconCnt}) {
        SCOPED_TRACE(t->ps_name);
        CntOn w(*t, WGL_STL_BK_COLOR);
        // Each type's three system colours lie side by side in the order enabled, disabled,
        // highlighted: 5, 6, 7 for the frame and 8, 9, 10 for the icon. The loop below relies on
        // that order.
        const uint32_t first = t == &kFrameCnt ? 5 : 8;
        EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_COLOR, WGL_CLR_BK, nullptr), WGLR_OK);
        WGL_COLOR_INFO_T got{};
        EXPECT_EQ(w.cmd(WGL_CMD_COMMON_GET_COLOR, WGL_CLR_BK, &got), WGLR_OK);
        EXPECT_EQ(got.ui4_kind, WGL_COLOR_SET_STANDARD);
        for (uint32_t i = 0; i < 3; ++i) {
            const GL_COLOR_T e = x_wgl_test_color(x_wgl_test_sys_color(first + i));
            EXPECT_EQ(std::memcmp(&got.at_color[i], &e, sizeof e), 0) << i;
        }
        // Null means "back to the defaults" only when setting; reading needs a place to write to
        // and is refused without one.
        EXPECT_EQ(w.cmd(WGL_CMD_COMMON_GET_COLOR, WGL_CLR_BK, nullptr), WGLR_INV_ARG);
        // The two refusals differ: a command the type handles but with an unknown target gives
        // WGLR_INV_TARGET, while a command the type does not have at all, such as the font here,
        // gives WGLR_INV_CMD.
        EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_COLOR, 2u, nullptr), WGLR_INV_TARGET);
        EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_FONT, 0u, nullptr), WGLR_INV_CMD);
        WGL_COLOR_INFO_T k0{};
        k0.ui4_kind = WGL_COLOR_SET_BASIC;
        k0.at_color[0] = x_wgl_test_color(0xFF112233u);
        k0.at_color[1] = x_wgl_test_color(0xFF445566u);
        k0.at_color[2] = x_wgl_test_color(0xFF778899u);  // not given by kind 0
        EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_COLOR, WGL_CLR_BK, &k0), WGLR_OK);
        EXPECT_EQ(w.paint_px(kEn), 0xFF112233u);
        EXPECT_EQ(w.paint_px(kDis), 0xFF445566u);
        // The third colour was handed in as opaque 0xFF778899, so a pixel of 0 proves that the
        // caller's entry is ignored and not merely left unset.
        EXPECT_EQ(w.paint_px(kHl), 0u) << "the highlighted entry is transparent";
        EXPECT_EQ(w.cover(kHl), t == &kFrameCnt ? WGL_PAINT_KIND_NOTHING : WGL_PAINT_KIND_NOTHING);
        EXPECT_EQ(w.cover(kEn), WGL_PAINT_KIND_OPAQUE_BK);
    }
}

// A frame with no background style, and one whose WGL_STL_BK_NONE overrides WGL_STL_BK_COLOR, both
// leave the pixel at 0 and answer that they cover nothing. The rest pins how bad arguments are
// told apart.
TEST(BasicFrame, StyleZeroPaintsNothingAndCoversNothing) {
    CntOn f(kFrameCnt, 0);
    EXPECT_EQ(f.paint_px(kEn), 0u);
    EXPECT_EQ(f.paint_px(kFoc), 0u);
    EXPECT_EQ(f.cover(kEn), WGL_PAINT_KIND_NOTHING);
    EXPECT_EQ(f.cmd(WGL_CMD_COMMON_GET_BK_COVER, kEn, nullptr), WGLR_INV_ARG);
    // Both background bits are given on purpose: the "none" bit has to win over the colour.
    CntOn none(kFrameCnt, WGL_STL_BK_COLOR | WGL_STL_BK_NONE);
    EXPECT_EQ(none.paint_px(kEn), 0u);
    EXPECT_EQ(none.cover(kEn), WGL_PAINT_KIND_NOTHING);
    EXPECT_EQ(f.cmd(WGL_CMD_COMMON_SET_IMAGE, 2u, nullptr), WGLR_INV_TARGET);
    // Target 2 above is refused as a target, target 1 here as an argument: the target is accepted
    // and the missing result buffer is what fails.
    EXPECT_EQ(f.cmd(WGL_CMD_COMMON_GET_IMAGE, 1u, nullptr), WGLR_INV_ARG);
    // Called directly and not through the wrapper, because the wrapper would supply a valid
    // content and graphics handle.
    EXPECT_EQ(wgl_frame_cnt_command_proc(nullptr, WGL_CNT_FRAME_GET_CNT_RECT, nullptr, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(wgl_frame_cnt_paint(f.pv, NULL_HANDLE, 0, nullptr, kEn), WGLR_INV_ARG);
}

// The icon image 40 x 20 in {0, 0, 100, 50} less {5, 5, 5, 5}.
TEST(BasicIcon, PlacementInTheInsetArea) {
    CntOn w(kIconCnt, WGL_STL_BK_NONE, 100, 50);
    const uint32_t ink = 0xFF30A0F0u;
    const HANDLE_T tpl = basic_solid_tpl(40, 20, ink);
    WGL_IMG_INFO_T img{};
    img.e_type = 1;
    img.ah_img[0] = img.ah_img[1] = img.ah_img[2] = tpl;
    ASSERT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON, &img), WGLR_OK);
    WGL_INSET_T in{5, 5, 5, 5};
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_INSET, &in, nullptr), WGLR_OK);
    // The horizontal insets add up to 120, more than the 100 available, so the command is refused.
    // The placements below still fit the insets of 5, which shows that the refusal left them in
    // force.
    WGL_INSET_T bad{60, 60, 0, 0};
    EXPECT_EQ(w.cmd(WGL_CNT_ICON_SET_INSET, &bad, nullptr), WGLR_INV_ARG);
    // The high half of the alignment byte places horizontally and the low half vertically: 1 is
    // left or top, 2 the centre, 4 right or bottom. The inset area is {5, 5, 95, 45}, 90 x 40, so
    // 0x22 puts the 40 x 20 image at 5 + (90 - 40) / 2 = 30 and 5 + (40 - 20) / 2 = 15.
    const struct {
        uint8_t a;
        GL_RECT_T r;
    } cases[] = {{0x22, {30, 15, 70, 35}}, {0x44, {55, 25, 95, 45}}, {0x11, {5, 5, 45, 25}}};
    for (const auto &c : cases) {
        ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_ALIGN, c.a, nullptr), WGLR_OK);
        (void)w.paint_px(kEn);
        EXPECT_TRUE(rect_eq(w.s.box_of(ink), c.r)) << std::hex << int{c.a} << std::dec << " " << w.s.box_of(ink);
    }
    // Larger than the area: cut to it from its left and top edge.
    WGL_INSET_T in2{5, 70, 5, 35};
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_INSET, &in2, nullptr), WGLR_OK);
    // Right and bottom are asked for so that the result differs from plain alignment: an image
    // that does not fit is anchored at the left and top edge whatever the alignment says.
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_ALIGN, 0x44u, nullptr), WGLR_OK);
    (void)w.paint_px(kEn);
    EXPECT_TRUE(rect_eq(w.s.box_of(ink), {5, 5, 30, 15})) << w.s.box_of(ink);
    WGL_SIZE_T sz{};
    EXPECT_EQ(w.cmd(WGL_CNT_ICON_GET_MIN_SIZE, &sz, nullptr), WGLR_OK);
    // The minimum is the image plus the insets, 115 x 60 here. It is not limited to the content's
    // present 100 x 50, since it tells what size would be needed.
    EXPECT_EQ(sz.i4_width, 40 + 75);
    EXPECT_EQ(sz.i4_height, 20 + 40);
    EXPECT_EQ(w.cmd(WGL_CNT_ICON_SET_LIST_CAP, 4u, nullptr), WGLR_ICON_NOT_LIST);
    // The wrong mode is reported before the null list is looked at; on an icon with the list style
    // the same null is accepted and empties the list.
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON_LIST, nullptr), WGLR_ICON_NOT_LIST);
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_GET_IMAGE, WGL_IMG_ICON_LIST, nullptr), WGLR_ICON_NOT_LIST);
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, 3u, &img), WGLR_INV_TARGET);
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_COLOR, 2u, nullptr), WGLR_INV_TARGET);
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
}

// The cover: colour alpha 255 gives 3; alpha 0 gives 2 with an icon and 1
// without.
TEST(BasicIcon, CoverByBackgroundAndIcon) {
    CntOn w(kIconCnt, WGL_STL_BK_COLOR);
    WGL_COLOR_INFO_T c{};
    c.ui4_kind = WGL_COLOR_SET_STANDARD;
    c.at_color[0] = x_wgl_test_color(0xFF102030u);
    c.at_color[1] = x_wgl_test_color(0x00000000u);
    // Alpha 0x80 is the case between the two: neither opaque nor absent, so the highlighted state
    // answers partly transparent.
    c.at_color[2] = x_wgl_test_color(0x80102030u);
    ASSERT_EQ(w.cmd(WGL_CMD_COMMON_SET_COLOR, WGL_CLR_BK, &c), WGLR_OK);
    EXPECT_EQ(w.cover(kEn), WGL_PAINT_KIND_OPAQUE_BK);
    EXPECT_EQ(w.cover(kDis), WGL_PAINT_KIND_NOTHING);
    EXPECT_EQ(w.cover(kHl), WGL_PAINT_KIND_PARTLY_TRANSP);
    const HANDLE_T tpl = basic_solid_tpl(4, 4, 0xFF0000FFu);
    WGL_IMG_INFO_T img{};
    img.e_type = 1;
    // Only the disabled state gets an image, the state whose background has alpha 0. The cover
    // then rises from nothing to an opaque part, because the icon alone now paints there.
    img.ah_img[1] = tpl;
    ASSERT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON, &img), WGLR_OK);
    EXPECT_EQ(w.cover(kDis), WGL_PAINT_KIND_OPAQUE_PART);
    WGL_IMG_INFO_T got{};
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_GET_IMAGE, WGL_IMG_ICON, &got), WGLR_OK);
    EXPECT_EQ(got.ah_img[1], tpl);
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
}

// Three images 10 wide, gaps 0, 2, 2, area 100 wide, 0x21: 33, 45, 57.
TEST(BasicIcon, ListPlacementAndNegativeGaps) {
    // An entry's gap lies before it. The row is 10 + 2 + 10 + 2 + 10 = 34 wide, so centring starts
    // at (100 - 34) / 2 = 33, and each next entry follows 10 + 2 further on.
    CntOn w(kIconCnt, WGL_STL_BK_NONE | WGL_STL_ICON_LIST, 100, 20);
    const uint32_t ink[3] = {0xFF0000F0u, 0xFF00F000u, 0xFFF00000u};
    const HANDLE_T t[3] = {basic_solid_tpl(10, 10, ink[0]), basic_solid_tpl(10, 10, ink[1]),
                           basic_solid_tpl(10, 10, ink[2])};
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_LIST_CAP, 3u, nullptr), WGLR_OK);
    WGL_ICON_LIST_ENTRY_T e[3] = {icon_entry(t[0], 0), icon_entry(t[1], 2), icon_entry(t[2], 2)};
    WGL_ICON_LIST_T list{3, e};
    ASSERT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON_LIST, &list), WGLR_OK);
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_ALIGN, 0x21u, nullptr), WGLR_OK);
    (void)w.paint_px(kEn);
    EXPECT_EQ(w.s.box_of(ink[0]).i4_left, 33);
    EXPECT_EQ(w.s.box_of(ink[1]).i4_left, 45);
    EXPECT_EQ(w.s.box_of(ink[2]).i4_left, 57);
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON, &e[0].t_img_info), WGLR_ICON_IS_LIST);
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_GET_IMAGE, WGL_IMG_ICON, &e[0].t_img_info), WGLR_ICON_IS_LIST);
    // A first gap of 3 is refused and nothing changes.
    WGL_ICON_LIST_ENTRY_T g3[1] = {icon_entry(t[0], 3)};
    WGL_ICON_LIST_T l3{1, g3};
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON_LIST, &l3), WGLR_INV_ARG);
    WGL_ICON_LIST_ENTRY_T back[3]{};
    WGL_ICON_LIST_T lb{3, back};
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_GET_IMAGE, WGL_IMG_ICON_LIST, &lb), WGLR_OK);
    // The third entry is still there, so the refused one-entry list replaced nothing.
    EXPECT_EQ(back[2].t_img_info.ah_img[0], t[2]);
    // On reading, the count states the room in the caller's array. Room for 2 with 3 entries
    // stored is an error and not a shortened answer.
    lb.ui4_count = 2;
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_GET_IMAGE, WGL_IMG_ICON_LIST, &lb), WGLR_INV_ARG);
    // A negative later gap: the entry is cut to the area, nothing outside.
    WGL_INSET_T in{20, 0, 0, 0};
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_INSET, &in, nullptr), WGLR_OK);
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_ALIGN, 0x11u, nullptr), WGLR_OK);
    // The first entry takes 20 to 30. The second starts at 30 - 15 = 15 and ends at 25, five
    // pixels before the area's left edge at 20. It is painted later and so lies on top, leaving 25
    // to 30 of the first visible.
    WGL_ICON_LIST_ENTRY_T neg[2] = {icon_entry(t[0], 0), icon_entry(t[1], -15)};
    WGL_ICON_LIST_T ln{2, neg};
    ASSERT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON_LIST, &ln), WGLR_OK);
    // The recorded draws are checked as well as the pixels, because the clip handed to the drawing
    // shows that the cut is made there.
    const std::vector<WGL_TEST_DRAW_T> d =
        basic_kinds(basic_draws(w.s.surf, [&] { (void)w.paint_px(kEn); }), {WGL_TEST_DRAW_TEMPLATE});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_TRUE(rect_eq(d[0].t_rect, {20, 0, 30, 10})) << d[0].t_rect;
    EXPECT_GE(d[1].t_clip.i4_left, 20) << "drawn outside the area: " << d[1].t_clip;
    EXPECT_LE(d[1].t_clip.i4_right, 25) << d[1].t_clip;
    EXPECT_TRUE(rect_eq(w.s.box_of(ink[0]), {25, 0, 30, 10})) << w.s.box_of(ink[0]);
    EXPECT_TRUE(rect_eq(w.s.box_of(ink[1]), {20, 0, 25, 10})) << "painted outside the area: " << w.s.box_of(ink[1]);
    // The part inside the area is the image's own right part there: an
    // image of two halves shows only its right half.
    GL_SURFACE_DESC_T sd = {10, 10, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T surf = NULL_HANDLE, gc = NULL_HANDLE, halves = NULL_HANDLE;
    ASSERT_EQ(x_gl_surface_create(&sd, &surf), GLR_OK);
    ASSERT_EQ(x_gl_create_graphics(surf, nullptr, nullptr, &gc), GLR_OK);
    const GL_COLOR_T left = x_wgl_test_color(0xFF102030u), right = x_wgl_test_color(0xFF405060u);
    const GL_RECT_T lh{0, 0, 5, 10}, rh{5, 0, 10, 10};
    ASSERT_EQ(x_gl_set_color(gc, &left), GLR_OK);
    ASSERT_EQ(x_gl_fill_rect(gc, &lh), GLR_OK);
    ASSERT_EQ(x_gl_set_color(gc, &right), GLR_OK);
    ASSERT_EQ(x_gl_fill_rect(gc, &rh), GLR_OK);
    ASSERT_EQ(x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, surf, &halves), WGLR_OK);
    // The graphics and the surface can go as soon as the template exists; the paint below still
    // draws from it.
    EXPECT_EQ(x_gl_obj_free(gc), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(surf), GLR_OK);
    // The list ln points at this array, so changing the entry and sending ln again is enough. The
    // image lies at 15 to 25: its left half ends at 20, exactly where the area begins, and only
    // the right half shows.
    neg[1] = icon_entry(halves, -15);
    ASSERT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON_LIST, &ln), WGLR_OK);
    (void)w.paint_px(kEn);
    EXPECT_TRUE(rect_eq(w.s.box_of(0xFF405060u), {20, 0, 25, 10})) << w.s.box_of(0xFF405060u);
    EXPECT_EQ(w.s.box_of(0xFF102030u).i4_right, 0) << "the left half lies before the area";
    EXPECT_EQ(x_wgl_img_tpl_destroy(halves), WGLR_OK);
    for (HANDLE_T h : t) EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

// Gaps near -2^30 carry entries 2^31 pixels and more before the area and
// bring them back: the list is placed in 64 bits, an entry that lies wholly
// outside the area is not drawn, and one that comes back is drawn exactly.
TEST(BasicIcon, ListGapsFarOutsideTheArea) {
    const HANDLE_T t = basic_solid_tpl(10, 10, 0xFF0000F0u);
    // Two such gaps are needed to pass the 32-bit limit, while each value, g - 25 included, still
    // fits in int32_t.
    constexpr int32_t g = -(1 << 30);
    // With the first entry at 0, the third starts at 10 + g + 10 + g - 25 = -2^31 - 5, below what
    // 32 bits hold. A last gap of INT32_MAX brings the fourth to -2^31 - 5 + 10 + 2^31 - 1 = 4.
    // Centred, the total is 40 - 26 = 14, so the row starts at (100 - 14) / 2 = 43 and the fourth
    // entry at 47.
    const struct {
        const char *ps_name;
        uint8_t ui1_align;
        int32_t ai4_gap[4];
        std::vector<GL_RECT_T> drawn;
    } rows[] = {
        {"left, gone", 0x11, {0, g, g - 25, 0}, {{0, 0, 10, 10}}},
        {"left, back", 0x11, {0, g, g - 25, INT32_MAX}, {{0, 0, 10, 10}, {4, 0, 14, 10}}},
        {"centre, back", 0x21, {0, g, g - 25, INT32_MAX}, {{43, 0, 53, 10}, {47, 0, 57, 10}}},
        {"right of a total below -2^31", 0x41, {0, g, g - 25, 0}, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.ps_name);
        CntOn w(kIconCnt, WGL_STL_BK_NONE | WGL_STL_ICON_LIST, 100, 20);
        ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_LIST_CAP, 4u, nullptr), WGLR_OK);
        WGL_ICON_LIST_ENTRY_T e[4];
        for (int i = 0; i < 4; ++i) e[i] = icon_entry(t, row.ai4_gap[i]);
        WGL_ICON_LIST_T list{4, e};
        ASSERT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON_LIST, &list), WGLR_OK);
        ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_ALIGN, row.ui1_align, nullptr), WGLR_OK);
        const std::vector<WGL_TEST_DRAW_T> d =
            basic_kinds(basic_draws(w.s.surf, [&] { (void)w.paint_px(kEn); }), {WGL_TEST_DRAW_TEMPLATE});
        // The sizes must agree before the loop, which indexes row.drawn by the number of recorded
        // draws.
        ASSERT_EQ(d.size(), row.drawn.size());
        for (size_t i = 0; i < d.size(); ++i)
            EXPECT_TRUE(rect_eq(d[i].t_rect, row.drawn[i])) << i << " " << d[i].t_rect;
    }
    EXPECT_EQ(x_wgl_img_tpl_destroy(t), WGLR_OK);
}

// Capacity: growth, shrinking, a refused growth that keeps everything, and
// a capacity whose storage does not fit in 32 bits.
TEST(BasicIcon, ListCapacity) {
    CntOn w(kIconCnt, WGL_STL_BK_NONE | WGL_STL_ICON_LIST);
    const HANDLE_T t = basic_solid_tpl(4, 4, 0xFF123456u);
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_LIST_CAP, 4u, nullptr), WGLR_OK);
    WGL_ICON_LIST_ENTRY_T e[3] = {icon_entry(t, 0), icon_entry(t, 1), icon_entry(t, 2)};
    WGL_ICON_LIST_T list{3, e};
    ASSERT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON_LIST, &list), WGLR_OK);
    // Shrinking below the stored count drops the entries at the end: the third goes, and the first
    // two stay readable with their gaps.
    ASSERT_EQ(w.cmd(WGL_CNT_ICON_SET_LIST_CAP, 2u, nullptr), WGLR_OK);
    uint32_t cap = 0;
    EXPECT_EQ(w.cmd(WGL_CNT_ICON_GET_LIST_CAP, &cap, nullptr), WGLR_OK);
    EXPECT_EQ(cap, 2u);
    WGL_ICON_LIST_ENTRY_T back[3]{};
    WGL_ICON_LIST_T lb{2, back};
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_GET_IMAGE, WGL_IMG_ICON_LIST, &lb), WGLR_OK) << "count 2";
    EXPECT_EQ(back[1].i4_gap, 1);
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON_LIST, &list), WGLR_INV_ARG) << "3 over capacity 2";
    {
        // The block limits the failing allocations to this one command; the checks after it run
        // with allocation working again.
        FailAllocs fail(0);
        EXPECT_EQ(w.cmd(WGL_CNT_ICON_SET_LIST_CAP, 1000u, nullptr), WGLR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(w.cmd(WGL_CNT_ICON_GET_LIST_CAP, &cap, nullptr), WGLR_OK);
    EXPECT_EQ(cap, 2u);
    // Cleared first, so that the handle found below was written by this read and is not left from
    // the earlier one.
    back[0] = back[1] = WGL_ICON_LIST_ENTRY_T{};
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_GET_IMAGE, WGL_IMG_ICON_LIST, &lb), WGLR_OK);
    EXPECT_EQ(back[1].t_img_info.ah_img[0], t) << "a refused growth keeps the entries";
    // 2^27 entries need 2^32 bytes or more once an entry takes 32 bytes. The answer is an argument
    // error and not out of memory, and the capacity stays 2.
    EXPECT_EQ(w.cmd(WGL_CNT_ICON_SET_LIST_CAP, 0x08000000u, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(w.cmd(WGL_CNT_ICON_SET_LIST_CAP, 0xFFFFFFFFu, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(w.cmd(WGL_CNT_ICON_GET_LIST_CAP, &cap, nullptr), WGLR_OK);
    EXPECT_EQ(cap, 2u);
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_SET_IMAGE, WGL_IMG_ICON_LIST, nullptr), WGLR_OK);
    // An emptied list can be read with room for 0 entries, as the room has to cover only what is
    // stored.
    lb.ui4_count = 0;
    EXPECT_EQ(w.cmd(WGL_CMD_COMMON_GET_IMAGE, WGL_IMG_ICON_LIST, &lb), WGLR_OK);
    EXPECT_EQ(w.cover(kEn), WGL_PAINT_KIND_NOTHING) << "an empty list";
    EXPECT_EQ(x_wgl_img_tpl_destroy(t), WGLR_OK);
}

// Widgets on the canvas: the icon's minimum size with and without a border,
// and a frame answering its child's key as not consumed, so that the key
// reaches the application's ignore-key hook.
std::mutex g_fi_mu;
// Message and key are appended in turn, two elements for each call of the hook, so elements 0 and
// 1 describe the first ignored key. Access goes through g_fi_mu.
std::vector<uint32_t> g_fi_ignored;
void fi_ignore_hook(HANDLE_T, uint32_t ui4_msg, uint32_t ui4_key) {
    std::lock_guard<std::mutex> g(g_fi_mu);
    g_fi_ignored.push_back(ui4_msg);
    g_fi_ignored.push_back(ui4_key);
}

using BasicFrameIcon = BasicWidgetTest;

TEST_F(BasicFrameIcon, IconMinimumSize) {
    const HANDLE_T tpl = basic_solid_tpl(40, 20, 0xFF00FF00u);
    HANDLE_T plain = make(canvas_, WGL_WIDGET_TYPE_ICON, WGL_BORDER_NULL, {0, 0, 100, 50}, 0);
    // Same size as the other icon but with a border: for this one both minimum size commands
    // answer WGLR_NO_CALLBACK.
    HANDLE_T boxed = make(canvas_, WGL_WIDGET_TYPE_ICON, WGL_BORDER_UNIFORM, {0, 60, 100, 110}, 0);
    WGL_IMG_INFO_T img{};
    img.e_type = 1;
    img.ah_img[0] = tpl;
    WGL_INSET_T in{5, 5, 5, 5};
    WGL_SIZE_T a{}, b{};
    on_app([&] {
        EXPECT_EQ(x_wgl_do_cmd(plain, WGL_CMD_COMMON_SET_IMAGE, x_wgl_test_word(WGL_IMG_ICON), &img), WGLR_OK);
        EXPECT_EQ(x_wgl_do_cmd(plain, WGL_CNT_ICON_SET_INSET, &in, nullptr), WGLR_OK);
        EXPECT_EQ(x_wgl_do_cmd(plain, WGL_CMD_ICON_GET_MIN_SIZE, &a, nullptr), WGLR_OK);
        EXPECT_EQ(x_wgl_do_cmd(plain, WGL_CMD_COMMON_GET_MIN_SIZE, &b, nullptr), WGLR_OK);
        EXPECT_EQ(x_wgl_do_cmd(boxed, WGL_CMD_ICON_GET_MIN_SIZE, &a, nullptr), WGLR_NO_CALLBACK);
        EXPECT_EQ(x_wgl_do_cmd(boxed, WGL_CMD_COMMON_GET_MIN_SIZE, &a, nullptr), WGLR_NO_CALLBACK);
        EXPECT_EQ(x_wgl_do_cmd(plain, WGL_CMD_COMMON_SET_TEXT_DIR, x_wgl_test_word(2), nullptr), WGLR_INV_CMD);
        EXPECT_EQ(x_wgl_send_msg(plain, WGL_MSG_NOTIFY, nullptr, nullptr), WGLR_INTERNAL);
        EXPECT_EQ(x_wgl_destroy_widget(plain), WGLR_OK);
        EXPECT_EQ(x_wgl_destroy_widget(boxed), WGLR_OK);
    });
    // The image plus the insets on both sides: 40 + 5 + 5 and 20 + 5 + 5.
    EXPECT_EQ(b.i4_width, 50);
    EXPECT_EQ(b.i4_height, 30);
    // Destroying the widgets does not finish their removal from the screen; the sync waits for it,
    // so that the template is not destroyed while a repaint may still use it.
    ASSERT_EQ(wgl_wm_sync(10000), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(tpl), WGLR_OK);
}

TEST_F(BasicFrameIcon, ChildKeyThroughFrameReachesTheIgnoreHook) {
    {
        std::lock_guard<std::mutex> g(g_fi_mu);
        g_fi_ignored.clear();
    }
    ASSERT_EQ(x_wgl_set_widget_ignore_key_fct(fi_ignore_hook), WGLR_OK);
    HANDLE_T frame = make(canvas_, WGL_WIDGET_TYPE_FRAME, WGL_BORDER_NULL, {0, 0, 200, 100}, WGL_STL_BK_COLOR);
    HANDLE_T icon = make(frame, WGL_WIDGET_TYPE_ICON, WGL_BORDER_NULL, {10, 10, 50, 50}, 0);
    int32_t r = 0;
    WGL_NOTIFY_T nfy{WGL_NFY_KEY, 0, BTN_SELECT, 0};
    on_app([&] {
        // The icon must hold the focus first, since the dispatched key goes to the focused widget
        // and reaches the frame only as its parent.
        EXPECT_EQ(x_wgl_set_focus(icon, 0), WGLR_OK);
        r = x_wgl_dispatch_event(WGL_MSG_KEY_DOWN, x_wgl_test_word(BTN_SELECT), nullptr);
        EXPECT_EQ(x_wgl_send_notify(frame, 0, icon, &nfy), WGLR_NOT_CONSUMED);
        // With another notification code the same frame answers WGLR_OK, so it is the key code
        // that makes it say "not consumed".
        nfy.ui4_nc_code = 4;
        EXPECT_EQ(x_wgl_send_notify(frame, 0, icon, &nfy), WGLR_OK);
        EXPECT_EQ(x_wgl_send_msg(frame, WGL_MSG_NOTIFY, x_wgl_test_word(icon), nullptr), WGLR_OK);
        EXPECT_EQ(x_wgl_send_msg(frame, WGL_MSG_KEY_DOWN, x_wgl_test_word(BTN_SELECT), nullptr), WGLR_OK)
            << "a frame without parent: -38 recorded by the default procedure";
    });
    EXPECT_EQ(r, WGLR_OK);
    std::lock_guard<std::mutex> g(g_fi_mu);
    // At least one pair, not exactly one: the messages sent after the dispatch may add more. The
    // dispatch runs first, so its key is the pair at the front.
    ASSERT_GE(g_fi_ignored.size(), 2u);
    EXPECT_EQ(g_fi_ignored[0], WGL_MSG_KEY_DOWN);
    EXPECT_EQ(g_fi_ignored[1], BTN_SELECT);
}

}  // namespace
