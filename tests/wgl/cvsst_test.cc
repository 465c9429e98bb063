// Canvas colour status operations by colour mode: palette modes compare and
// test indices, direct modes whole colours and alpha (never in 3, 4 and 9).
#include <gtest/gtest.h>

#include <cstring>

#include "x_wgl.h"

namespace {

// The value-initialised start gives every byte a defined value, which the memcmp checks below
// depend on. The last argument doubles as the palette index: b and index share the u3 union, so
// cvs_clr(0, 0, 0, 9) reads back as u3.index 9.
GL_COLOR_T cvs_clr(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    GL_COLOR_T c{};
    c.a = a;
    c.u1.r = r;
    c.u2.g = g;
    c.u3.b = b;
    return c;
}

TEST(CanvasStatus, OneTableByMode) {
    struct Mode {
        GL_COLORMODE_T mode;
        bool b_palette;
        // Read only where b_palette is false. It says whether alpha 0 counts as transparent, which
        // separates modes 5 and 10 to 12 from 3, 4 and 9.
        bool b_alpha;
    } const modes[] = {
        {0, true, false},  {1, true, false},  {2, true, false},  {3, false, false}, {4, false, false},
        {5, false, true},  {6, true, false},  {7, true, false},  {8, true, false},  {9, false, false},
        {10, false, true}, {11, false, true}, {12, false, true},
    };
    // Index 7 is shared with a, b and idx7, while the other bytes differ from theirs. A palette
    // match can therefore come only from the index byte.
    const GL_COLOR_T transp = cvs_clr(0x55, 1, 2, 7);
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.mode);
        WGL_CANVAS_STATUS_T st{m.mode, transp, NULL_HANDLE};
        // Equal index byte, other bytes differing.
        GL_COLOR_T a = cvs_clr(0xFF, 10, 20, 7), b = cvs_clr(0x80, 11, 21, 7);
        EXPECT_EQ(wgl_cvsst_compare_color(&st, &a, &b), m.b_palette ? TRUE : FALSE);
        EXPECT_EQ(wgl_cvsst_compare_color(&st, &a, &a), TRUE);
        // Transparent: the transparent index (no palette read needed), or alpha 0.
        GL_COLOR_T idx7 = cvs_clr(0xFF, 0, 0, 7), zero_alpha = cvs_clr(0, 9, 9, 9);
        if (m.b_palette) {
            EXPECT_EQ(wgl_cvsst_check_color_transparent(&st, &idx7), TRUE);
            // Index 9 is not the transparent 7, and with a null palette handle there is no entry
            // whose alpha could be looked up, so alpha 0 in the colour itself must not count.
            EXPECT_EQ(wgl_cvsst_check_color_transparent(&st, &zero_alpha), FALSE) << "no palette to read";
        } else {
            EXPECT_EQ(wgl_cvsst_check_color_transparent(&st, &zero_alpha), m.b_alpha ? TRUE : FALSE);
            EXPECT_EQ(wgl_cvsst_check_color_transparent(&st, &idx7), FALSE);
        }
        // Both start as all ones, so a call that leaves its output untouched fails in the direct
        // modes too, where zeros are wanted.
        GL_COLOR_T out = cvs_clr(1, 1, 1, 1), clear = cvs_clr(1, 1, 1, 1);
        wgl_cvsst_get_transparent_color(&st, &out);
        wgl_cvsst_clear_color(&st, &clear);
        GL_COLOR_T want = m.b_palette ? transp : GL_COLOR_T{};
        EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0);
        EXPECT_EQ(std::memcmp(&clear, &want, sizeof out), 0);
        // Direct modes copy; palette modes need the palette (none here).
        GL_COLOR_T direct = cvs_clr(3, 3, 3, 3);
        int32_t r = wgl_cvsst_get_direct_color(&st, &a, &direct);
        if (m.b_palette) {
            EXPECT_NE(r, 0);
            // A refused conversion must also wipe the output: the earlier 3s may not survive.
            EXPECT_EQ(direct.a | direct.u1.r | direct.u2.g | direct.u3.b, 0);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(std::memcmp(&direct, &a, sizeof a), 0);
        }
        GL_COLOR_T matched = cvs_clr(3, 3, 3, 3);
        r = wgl_cvsst_match_color(&st, FALSE, &a, &matched);
        // Without a palette the match reports an error but still hands back the transparent
        // colour, complete with its alpha 0x55. Direct modes return the input unchanged.
        GL_COLOR_T want_match = m.b_palette ? transp : a;
        EXPECT_EQ(r == 0, !m.b_palette);
        EXPECT_EQ(std::memcmp(&matched, &want_match, sizeof a), 0);
    }
}

TEST(CanvasStatus, UpdatesFromInfoAndColourConfiguration) {
    WGL_CANVAS_INFO_T info{};
    info.e_clr_mode = 8;
    info.t_clr_transp = cvs_clr(0, 0, 0, 9);
    WGL_CANVAS_STATUS_T st{}, copy{};
    wgl_cvsst_update(&st, &info, 0x1234);
    EXPECT_EQ(st.e_clr_mode, 8u);
    EXPECT_EQ(st.t_clr_transp.u3.index, 9);
    EXPECT_EQ(st.h_palette, 0x1234u);
    // The mask decides which members are applied. The handle 0x99 is filled in from the start but
    // must be ignored until the palette bit is set.
    WGL_CANVAS_CLR_CFG_T cfg{WGL_CANVAS_CLR_CFG_COLOR, cvs_clr(0, 0, 0, 4), 0x99};
    wgl_cvsst_update_clr_cfg(&st, &cfg);
    EXPECT_EQ(st.t_clr_transp.u3.index, 4);
    EXPECT_EQ(st.h_palette, 0x1234u) << "palette bit clear";
    cfg.ui4_mask = WGL_CANVAS_CLR_CFG_PALETTE;
    EXPECT_EQ(wgl_update_cvvst(&cfg, &st), 0);
    EXPECT_EQ(st.h_palette, 0x99u);
    EXPECT_EQ(wgl_update_cvvst(nullptr, &st), WGLR_INV_ARG);
    EXPECT_EQ(wgl_update_cvvst(&cfg, nullptr), WGLR_INV_ARG);
    wgl_cvsst_copy(&copy, &st);
    EXPECT_EQ(std::memcmp(&copy, &st, sizeof st), 0);
}

}  // namespace
