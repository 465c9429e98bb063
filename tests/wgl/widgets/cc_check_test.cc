// test-program: cc  the caption core's pure parts: records, code points, update rectangles
// The checks of the caption records: each validator against a table of its
// ranges, one step inside and one outside every bound.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "tests/wgl/widgets/cc_env.h"

namespace {

// Snap is the effect that accepts a speed of 0, so the zeroed record is valid as it stands; the
// other effects need a case to set a speed.
WGL_CC_WIN_ATTR_T good_win() {
    WGL_CC_WIN_ATTR_T a{};
    a.ui1_disp_effect = WGL_CC_EFFECT_SNAP;
    return a;
}

// Neither 0x80 nor 0x100 is meant to be set, so the nested window attributes and pen font go
// unchecked until a case adds the flag.
WGL_CC_INFO_T good_info() {
    WGL_CC_INFO_T i{};
    i.ui2_flag = WGL_CC_STD_EIA608;
    i.t_win_attr = good_win();
    return i;
}

template <class T>
struct CheckCase {
    // Printed when the case fails; the expected value is 1 for a valid record and 0 for a refused
    // one, not a WGLR code.
    const char *name;
    std::function<void(T &)> change;
    int32_t expect;
};

// Each case starts from a fresh base record, so changes never add up and a refusal has one cause.
// Callers name T explicitly, because it can't be deduced from a lambda passed as the base or from
// a braced list of cases.
template <class T>
void run(const char *what, T (*base)(), int32_t (*check)(const T *), const std::vector<CheckCase<T>> &cases) {
    for (const auto &k : cases) {
        T t = base();
        k.change(t);
        EXPECT_EQ(check(&t), k.expect) << what << ": " << k.name;
    }
}

TEST(CcCheck, WinAttrBounds) {
    using W = WGL_CC_WIN_ATTR_T;
    // The flags may use the lowest six bits, up to 63; justification and both directions end at 3,
    // the border type at 5. What a valid speed and effect direction are depends on the effect.
    run<W>("window attributes", good_win, wgl_cc_check_valid_win_attr,
           {
               {"all zero", [](W &) {}, 1},
               {"flags 63", [](W &a) { a.ui2_win_flag = 63; }, 1},
               {"flags 64", [](W &a) { a.ui2_win_flag = 64; }, 0},
               {"justification 3", [](W &a) { a.ui1_justify = 3; }, 1},
               {"justification 4", [](W &a) { a.ui1_justify = 4; }, 0},
               {"print direction 3", [](W &a) { a.ui1_print_dir = 3; }, 1},
               {"print direction 4", [](W &a) { a.ui1_print_dir = 4; }, 0},
               {"scroll direction 3", [](W &a) { a.ui1_scroll_dir = 3; }, 1},
               {"scroll direction 4", [](W &a) { a.ui1_scroll_dir = 4; }, 0},
               {"effect 3",
                [](W &a) {
                    // The speed is set as well, so the unknown effect number is the only possible
                    // reason for the refusal.
                    a.ui1_disp_effect = 3;
                    a.ui4_effect_speed = 1;
                },
                0},
               {"snap with speed 0", [](W &a) { a.ui4_effect_speed = 0; }, 1},
               {"snap ignores direction 200", [](W &a) { a.ui1_effect_dir = 200; }, 1},
               {"fade with speed 0", [](W &a) { a.ui1_disp_effect = 1; }, 0},
               {"fade with speed 1",
                [](W &a) {
                    // The same effect with speed 0 is refused just above, so 1 is the lowest speed
                    // a fade accepts.
                    a.ui1_disp_effect = 1;
                    a.ui4_effect_speed = 1;
                },
                1},
               {"fade ignores direction 4",
                [](W &a) {
                    // The direction that makes a wipe fail further down passes here: a fade has no
                    // use for it.
                    a.ui1_disp_effect = 1;
                    a.ui4_effect_speed = 1;
                    a.ui1_effect_dir = 4;
                },
                1},
               {"wipe direction 3 speed 1",
                [](W &a) {
                    // A wipe needs both parts: a direction from 0 to 3 and a speed of at least 1.
                    // The next two cases break one each.
                    a.ui1_disp_effect = 2;
                    a.ui1_effect_dir = 3;
                    a.ui4_effect_speed = 1;
                },
                1},
               {"wipe direction 4",
                [](W &a) {
                    a.ui1_disp_effect = 2;
                    a.ui1_effect_dir = 4;
                    a.ui4_effect_speed = 1;
                },
                0},
               {"wipe speed 0", [](W &a) { a.ui1_disp_effect = 2; }, 0},
               {"border 5", [](W &a) { a.ui1_border_type = 5; }, 1},
               {"border 6", [](W &a) { a.ui1_border_type = 6; }, 0},
               {"flashing fill 255 not checked", [](W &a) { a.ui1_fill_flash = 255; }, 1},
           });
    // Null counts as an invalid record and gives 0, the same answer as a value out of range.
    EXPECT_EQ(wgl_cc_check_valid_win_attr(nullptr), 0);
}

TEST(CcCheck, InfoBounds) {
    using I = WGL_CC_INFO_T;
    // Flags 0x3FF include 0x80 and 0x100, so that case also checks the nested records and passes
    // only because the base record keeps them valid. The next bit up, 0x400, is refused.
    run<I>("define window", good_info, wgl_cc_check_valid_cc_info,
           {
               {"valid", [](I &) {}, 1},
               {"anchor 8", [](I &i) { i.ui1_anchor = 8; }, 1},
               {"anchor 9", [](I &i) { i.ui1_anchor = 9; }, 0},
               {"flags 0x3FF", [](I &i) { i.ui2_flag = 0x3FF; }, 1},
               {"flags 0x400", [](I &i) { i.ui2_flag = 0x400; }, 0},
               {"standard 3 passes the check", [](I &i) { i.ui2_flag = 3; }, 1},
               {"bad window attributes without flag 0x80", [](I &i) { i.t_win_attr.ui1_border_type = 6; }, 1},
               {"bad window attributes with flag 0x80",
                [](I &i) {
                    // Border type 6 fails the window check on its own; the case before shows that
                    // it is ignored while flag 0x80 is off.
                    i.t_win_attr.ui1_border_type = 6;
                    // Added to the flags, not assigned, so the caption standard set by good_info()
                    // stays in place.
                    i.ui2_flag |= WGL_CC_INFO_FLAG_WIN_ATTR;
                },
                0},
               {"good window attributes with flag 0x80", [](I &i) { i.ui2_flag |= WGL_CC_INFO_FLAG_WIN_ATTR; }, 1},
               {"pen font 3 without flag 0x100", [](I &i) { i.t_pen_font.ui1_pen_font = 3; }, 1},
               {"pen font 2 with flag 0x100",
                [](I &i) {
                    // With flag 0x100 the pen font runs from 0 to 2; the value 3 passes only while
                    // the flag is off.
                    i.t_pen_font.ui1_pen_font = 2;
                    i.ui2_flag |= WGL_CC_INFO_FLAG_PEN_FONT;
                },
                1},
               {"pen font 3 with flag 0x100",
                [](I &i) {
                    i.t_pen_font.ui1_pen_font = 3;
                    i.ui2_flag |= WGL_CC_INFO_FLAG_PEN_FONT;
                },
                0},
               {"edge 6 with flag 0x100",
                [](I &i) {
                    // The edge type is guarded by the same flag and ends at 6, the limit that the
                    // pen font's own check applies.
                    i.t_pen_font.ui1_edge_type = 6;
                    i.ui2_flag |= WGL_CC_INFO_FLAG_PEN_FONT;
                },
                1},
               {"edge 7 with flag 0x100",
                [](I &i) {
                    i.t_pen_font.ui1_edge_type = 7;
                    i.ui2_flag |= WGL_CC_INFO_FLAG_PEN_FONT;
                },
                0},
               {"every field 0xFF but the checked ones",
                [](I &i) {
                    // Anchor position, row count and column count have no upper bound in this
                    // check, so code that uses them can't rely on it for a sensible size.
                    i.ui2_anchor_v = i.ui2_anchor_h = i.ui2_row_count = i.ui2_col_count = 0xFFFF;
                    i.t_pen_color.ui1_clr_flag1 = 0xFF;
                },
                1},
           });
    EXPECT_EQ(wgl_cc_check_valid_cc_info(nullptr), 0);
}

TEST(CcCheck, PenFontAndColorBounds) {
    using F = WGL_CC_PEN_FONT_T;
    // Called directly, this check has no flag to switch it off: the font and edge limits always
    // apply.
    run<F>("pen font", [] { return F{}; }, wgl_cc_check_valid_pen_font,
           {
               {"zero", [](F &) {}, 1},
               {"pen font 2", [](F &f) { f.ui1_pen_font = 2; }, 1},
               {"pen font 3", [](F &f) { f.ui1_pen_font = 3; }, 0},
               {"edge 6", [](F &f) { f.ui1_edge_type = 6; }, 1},
               {"edge 7", [](F &f) { f.ui1_edge_type = 7; }, 0},
               {"size and style not checked",
                [](F &f) {
                    // Size and style pass with any value here; only the override record limits the
                    // size, and only through its mask.
                    f.e_font_size = 0xFFFFFFFF;
                    f.e_font_style = 0xFFFFFFFF;
                },
                1},
           });
    EXPECT_EQ(wgl_cc_check_valid_pen_font(nullptr), 0);
    WGL_HTMGR_PEN_COLOR_T c;
    // Fills every byte, padding included, to show that the pen colour has no value the check
    // refuses.
    std::memset(&c, 0xFF, sizeof c);
    EXPECT_EQ(wgl_cc_check_valid_pen_color(&c), 1);
}

TEST(CcCheck, OverrideBounds) {
    using O = WGL_CC_OVRD_ATTR_T;
    // A field is judged only if its bit in the flags or the mask selects it, hence the unselected
    // cases that pass with bad values. The flags use eleven bits, up to 0x7FF, and the mask
    // fourteen, up to 0x3FFF.
    run<O>("override", [] { return O{}; }, wgl_cc_check_valid_ovrd_attr,
           {
               {"zero", [](O &) {}, 1},
               {"flags 0x7FF", [](O &o) { o.ui2_flag = 0x7FF; }, 1},
               {"flags 0x800", [](O &o) { o.ui2_flag = 0x800; }, 0},
               {"mask 0x3FFF", [](O &o) { o.ui4_mask = 0x3FFF; }, 1},
               {"mask 0x4000", [](O &o) { o.ui4_mask = 0x4000; }, 0},
               {"flashing fill 2 unselected", [](O &o) { o.ui1_fill_flash = 2; }, 1},
               {"flashing fill 1",
                [](O &o) {
                    // Bit 0x002 selects the flashing fill, which may be 0 or 1; the window
                    // attributes don't check theirs at all.
                    o.ui2_flag = 0x002;
                    o.ui1_fill_flash = 1;
                },
                1},
               {"flashing fill 2",
                [](O &o) {
                    o.ui2_flag = 0x002;
                    o.ui1_fill_flash = 2;
                },
                0},
               {"border 6 unselected", [](O &o) { o.ui1_border_type = 6; }, 1},
               {"border 5",
                [](O &o) {
                    // Bit 0x004 selects the border, with the same limit of 5 as in the window
                    // attributes.
                    o.ui2_flag = 0x004;
                    o.ui1_border_type = 5;
                },
                1},
               {"border 6",
                [](O &o) {
                    o.ui2_flag = 0x004;
                    o.ui1_border_type = 6;
                },
                0},
               {"justification 3",
                [](O &o) {
                    // Bit 0x010 selects the justification, again 0 to 3.
                    o.ui2_flag = 0x010;
                    o.ui1_justify = 3;
                },
                1},
               {"justification 4",
                [](O &o) {
                    o.ui2_flag = 0x010;
                    o.ui1_justify = 4;
                },
                0},
               {"edge 9 unselected", [](O &o) { o.ui1_edge_type = 9; }, 1},
               {"whole font, edge 6",
                [](O &o) {
                    // Bit 0x020 selects the font as a whole and brings in the edge limit of 6.
                    o.ui2_flag = 0x020;
                    o.ui1_edge_type = 6;
                },
                1},
               {"whole font, edge 7",
                [](O &o) {
                    o.ui2_flag = 0x020;
                    o.ui1_edge_type = 7;
                },
                0},
               {"whole font, edge 9",
                [](O &o) {
                    o.ui2_flag = 0x020;
                    o.ui1_edge_type = 9;
                },
                0},
               {"mask edge, edge 7",
                [](O &o) {
                    // The edge can also be selected alone by mask bit 0x008 with the flags at 0;
                    // the limit is the same either way.
                    o.ui4_mask = 0x008;
                    o.ui1_edge_type = 7;
                },
                0},
               {"whole font ignores size 4",
                [](O &o) {
                    // Selecting the whole font doesn't check the size, just as the pen font check
                    // leaves it alone; the same size 4 is refused when mask bit 0x002 selects it.
                    o.ui2_flag = 0x020;
                    o.e_font_size = 4;
                },
                1},
               {"mask size 3",
                [](O &o) {
                    // Through the mask the size is limited to 0-3.
                    o.ui4_mask = 0x002;
                    o.e_font_size = 3;
                },
                1},
               {"mask size 4",
                [](O &o) {
                    o.ui4_mask = 0x002;
                    o.e_font_size = 4;
                },
                0},
               {"text flash 1",
                [](O &o) {
                    // Bit 0x200 selects the text flash and 0x400 the background flash; each may be
                    // 0 or 1, and each is tested with the other unselected.
                    o.ui2_flag = 0x200;
                    o.ui1_text_flash = 1;
                },
                1},
               {"text flash 2",
                [](O &o) {
                    o.ui2_flag = 0x200;
                    o.ui1_text_flash = 2;
                },
                0},
               {"text flash 2 unselected", [](O &o) { o.ui1_text_flash = 2; }, 1},
               {"background flash 1",
                [](O &o) {
                    o.ui2_flag = 0x400;
                    o.ui1_bk_flash = 1;
                },
                1},
               {"background flash 2",
                [](O &o) {
                    o.ui2_flag = 0x400;
                    o.ui1_bk_flash = 2;
                },
                0},
           });
    EXPECT_EQ(wgl_cc_check_valid_ovrd_attr(nullptr), 0);
}

// The records keep their field order and travel whole in one message.
TEST(CcCheck, RecordLayout) {
    EXPECT_EQ(offsetof(WGL_CC_INFO_T, ui2_flag), 0u);
    // Compares order only, so padding between the parts may change without failing, but swapping
    // two parts may not.
    EXPECT_LT(offsetof(WGL_CC_INFO_T, t_win_attr), offsetof(WGL_CC_INFO_T, t_pen_font));
    EXPECT_LT(offsetof(WGL_CC_INFO_T, t_pen_font), offsetof(WGL_CC_INFO_T, t_pen_color));
    // The size starts right at the name length, so a longer name or a member put between them has
    // to be matched here.
    EXPECT_EQ(offsetof(WGL_CC_PEN_FONT_T, e_font_size), static_cast<size_t>(WGL_CC_FONT_NAME_LEN));
    EXPECT_EQ(sizeof(WGL_CC_FONT_SIZE_INFO_T), 12u);
    // A member added to either record counts towards this limit of 126 bytes, padding included.
    EXPECT_LE(sizeof(WGL_CC_INFO_T), 126u);
    EXPECT_LE(sizeof(WGL_CC_OVRD_ATTR_T), 126u);
    // The font part follows the justification byte directly.
    EXPECT_EQ(offsetof(WGL_CC_OVRD_ATTR_T, s_font_name), offsetof(WGL_CC_OVRD_ATTR_T, ui1_justify) + 1);
}

}  // namespace
