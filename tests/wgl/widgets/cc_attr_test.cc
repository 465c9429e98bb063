// test-program: cc  the caption core's pure parts: records, code points, update rectangles
// EIA-608 attribute code points: every unit of U+E900-U+EFFF against a model
// of the rules written from the code-point table, the changed flag
// included, from several running states; the colour tables; the
// conversion of caption colours for direct canvases.
#include <gtest/gtest.h>

#include <random>

#include "support/loop_count.h"
#include "tests/wgl/widgets/cc_env.h"

namespace {

using tvmw::test::argb;

// In flags, bit 0x2 is italics and bit 0x8 underline; the other bits belong to the caller and must
// pass through untouched.
struct AttrState {
    uint32_t flags;
    uint8_t flash;
    GL_COLOR_T text;
    GL_COLOR_T bk;
};

// Compares all four members, since the changed flag is expected to be 0 only when the whole state
// stayed the same.
bool operator==(const AttrState &a, const AttrState &b) {
    return a.flags == b.flags && a.flash == b.flash && a.text == b.text && a.bk == b.bk;
}

// The caption colours as EIA-608 names them, 0xAARRGGBB.
constexpr uint32_t kColours[8] = {0xFFFFFFFF, 0xFF00FF00, 0xFF0000FF, 0xFF00FFFF,
                                  0xFFFF0000, 0xFFFFFF00, 0xFFFF00FF, 0xFF000000};

// Works on its own copy of the state, so a unit that matches no range returns the input unchanged,
// which also makes the expected changed flag 0.
AttrState model(uint32_t u, AttrState s) {
    auto style = [&s](bool italic, bool underline) {
        // Replaces both style bits and keeps the rest: 0x5 with italics and underline becomes 0xF.
        // Every style change also ends flashing.
        s.flags = (s.flags & ~0xAu) | (italic ? 0x2u : 0u) | (underline ? 0x8u : 0u);
        s.flash = 0;
    };
    const bool odd = (u & 1) != 0;
    // Sixteen units, two for each colour, the odd one underlined: U+EA1A is 14 / 2 = 7, black
    // without underline. The background stays.
    if (u >= 0xEA0C && u <= 0xEA1B) {
        s.text = argb(kColours[(u - 0xEA0C) / 2]);
        style(false, odd);
    } else if (u >= 0xEA1C && u <= 0xEA1F) {
        style(false, odd);
    } else if (u == 0xEA20 || u == 0xEA21) {
        style(true, odd);
    } else if (u >= 0xEA24 && u <= 0xEA34) {
        // Even k is the opaque colour, odd k the same colour at alpha 0x80. k = 16 is fully
        // transparent and must be caught first, as k / 2 = 8 lies past the table.
        const uint32_t k = u - 0xEA24;
        s.bk = k == 16 ? argb(0) : argb((kColours[k / 2] & 0xFFFFFF) | ((k & 1) != 0 ? 0x80000000u : 0xFF000000u));
    } else if (u == 0xEA36) {
        s.flash = 1;
    } else if ((u >= 0xEA48 && u <= 0xEA57) || (u >= 0xED00 && u <= 0xED0F)) {
        // Two ranges with one meaning, each reduced to 0-15. The last pair is white italics
        // instead of the eighth colour, so black text can't come from here; the background always
        // turns opaque black.
        const uint32_t k = u - (u >= 0xED00 ? 0xED00 : 0xEA48);
        s.text = argb(kColours[k >= 14 ? 0 : k / 2]);
        style(k >= 14, odd);
        s.bk = argb(kColours[7]);
    }
    return s;
}

// Input and output are separate records, so the caller can still compare the result with the state
// it passed in.
AttrState apply(uint32_t u, const AttrState &in, uint8_t *changed) {
    AttrState out{};
    wgl_cc_util_process_attr_code(static_cast<UTF16_T>(u), in.flags, in.flash, &in.text, &in.bk, changed, &out.flags,
                                  &out.flash, &out.text, &out.bk);
    return out;
}

TEST(CcAttr, EveryCodePointAgainstModel) {
    // A fixed seed gives the same random states in every run, so a failure can be repeated.
    std::mt19937 rng(608);
    // The third state has every flag bit set and the fourth only bits outside italics and
    // underline, so losing a foreign bit shows up.
    std::vector<AttrState> starts = {
        {0, 0, argb(0xFFFFFFFF), argb(0xFF000000)},
        {0xA, 1, argb(0xFF000000), argb(0xFF000000)},
        {0xFFFFFFFF, 1, argb(0x80FF0000), argb(0)},
        {0x5, 0, argb(0xFF00FF00), argb(0x80FFFFFF)},
    };
    for (int i = 0; i < tvmw::test::loop_count(20); ++i)
        starts.push_back({static_cast<uint32_t>(rng()), static_cast<uint8_t>(rng() & 1),
                          argb(static_cast<uint32_t>(rng())), argb(static_cast<uint32_t>(rng()))});
    for (const AttrState &s : starts) {
        for (uint32_t u = 0xE900; u <= 0xEFFF; ++u) {
            // Neither 0 nor 1, so a call that doesn't write the flag fails even where nothing
            // changes.
            uint8_t changed = 0xEE;
            const AttrState got = apply(u, s, &changed);
            const AttrState want = model(u, s);
            ASSERT_TRUE(got == want) << std::hex << "U+" << u << " flags " << got.flags << " want " << want.flags
                                     << " text " << got.text << " want " << want.text;
            // Changed means a different result, not a recognised unit: U+EA0C on plain white text
            // over black sets what is already there and must report 0.
            ASSERT_EQ(changed, want == s ? 0 : 1) << std::hex << "U+" << u;
        }
    }
}

// The results are written out by hand and don't use model(), so a mistake shared by the model and
// the code would still be caught for these units.
TEST(CcAttr, NamedCases) {
    const AttrState white_plain{0, 0, argb(0xFFFFFFFF), argb(0xFF000000)};
    struct Case {
        const char *name;
        uint32_t u;
        AttrState in;
        AttrState out;
        uint8_t changed;
    };
    const Case cases[] = {
        {"U+EA0D white underlined on white", 0xEA0D, white_plain, {0x8, 0, argb(0xFFFFFFFF), argb(0xFF000000)}, 1},
        {"U+EA1A black text", 0xEA1A, white_plain, {0, 0, argb(0xFF000000), argb(0xFF000000)}, 1},
        {"U+EA34 transparent background", 0xEA34, white_plain, {0, 0, argb(0xFFFFFFFF), argb(0)}, 1},
        {"U+EA35 nothing", 0xEA35, white_plain, white_plain, 0},
        {"U+EA36 with flash on",
         0xEA36,
         {0, 1, argb(0xFFFFFFFF), argb(0xFF000000)},
         {0, 1, argb(0xFFFFFFFF), argb(0xFF000000)},
         0},
        {"U+ED0F italics underlined",
         0xED0F,
         {0, 1, argb(0xFFFF0000), argb(0xFF00FF00)},
         {0xA, 0, argb(0xFFFFFFFF), argb(0xFF000000)},
         1},
        {"U+EA25 semi-transparent white background",
         0xEA25,
         white_plain,
         {0, 0, argb(0xFFFFFFFF), argb(0x80FFFFFF)},
         1},
        {"U+EA22 nothing", 0xEA22, white_plain, white_plain, 0},
        {"U+EA0B nothing", 0xEA0B, white_plain, white_plain, 0},
        {"U+ED10 nothing", 0xED10, white_plain, white_plain, 0},
    };
    for (const Case &k : cases) {
        uint8_t changed = 0xEE;
        EXPECT_TRUE(apply(k.u, k.in, &changed) == k.out) << k.name;
        EXPECT_EQ(changed, k.changed) << k.name;
    }
}

// The background table alternates opaque and half-transparent entries, so its index is the unit's
// distance from U+EA24: U+EA25 is entry 1, white at alpha 0x80. Entry 16 closes it with the
// transparent colour.
TEST(CcAttr, Tables) {
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(at_g_clr_idx_tbl[i], argb(kColours[i])) << i;
        EXPECT_EQ(at_g_bk_clr_tbl[2 * i], argb(kColours[i])) << i;
        EXPECT_EQ(at_g_bk_clr_tbl[2 * i + 1], argb((kColours[i] & 0xFFFFFF) | 0x80000000u)) << i;
    }
    EXPECT_EQ(at_g_bk_clr_tbl[16], argb(0));
}

TEST(CcAttr, ConvertForDirectCanvas) {
    const GL_COLOR_T fb = argb(0x11223344);
    // Alpha 0 with red set: the colour has to count as transparent by its alpha, and a copy of it
    // can be told from a zeroed colour.
    const GL_COLOR_T clear = argb(0x00FF0000);
    const GL_COLOR_T solid = argb(0xFF102030);
    struct Case {
        const char *name;
        GL_COLORMODE_T mode;
        uint8_t keep;
        const GL_COLOR_T *clr;
        const GL_COLOR_T *fallback;
        GL_COLOR_T out;
    };
    // An opaque colour is copied in the modes tried. A transparent one is kept only in ARGB8888
    // with keep-alpha; otherwise the fallback replaces it. With no fallback, ARGB8888 copies it
    // and CLUT8 takes the canvas's own transparent colour.
    const Case cases[] = {
        {"ARGB8888 keeps a transparent colour with keep-alpha", GL_COLORMODE_ARGB8888, 1, &clear, &fb, clear},
        {"ARGB8888 takes the fallback without keep-alpha", GL_COLORMODE_ARGB8888, 0, &clear, &fb, fb},
        {"ARGB8888 without fallback copies", GL_COLORMODE_ARGB8888, 0, &clear, nullptr, clear},
        {"RGB565 has no alpha: fallback", GL_COLORMODE_RGB565, 1, &clear, &fb, fb},
        {"UYVY has no alpha: fallback", GL_COLORMODE_UYVY, 1, &clear, &fb, fb},
        {"ARGB4444 opaque copies", GL_COLORMODE_ARGB4444, 0, &solid, &fb, solid},
        {"RGB565 opaque copies", GL_COLORMODE_RGB565, 0, &solid, &fb, solid},
        {"CLUT8 transparent takes the fallback", GL_COLORMODE_ARGB_CLUT8, 1, &clear, &fb, fb},
        {"CLUT8 transparent without fallback: the canvas's transparent colour", GL_COLORMODE_ARGB_CLUT8, 1, &clear,
         nullptr, argb(0x000000F0)},
    };
    for (const Case &k : cases) {
        WGL_CANVAS_STATUS_T st{k.mode, argb(0x000000F0), NULL_HANDLE};
        // A value that no case expects, so an output left unwritten fails.
        GL_COLOR_T out = argb(0xDEADBEEF);
        EXPECT_EQ(wgl_cc_util_convert_argb_clr_to_canvas_clr(&st, k.keep, k.clr, k.fallback, &out), 0) << k.name;
        EXPECT_EQ(out, k.out) << k.name;
    }
    WGL_CANVAS_STATUS_T st{GL_COLORMODE_ARGB8888, argb(0), NULL_HANDLE};
    GL_COLOR_T out{};
    // The canvas status, the colour and the output are each required; the fallback may be null, as
    // the cases above show.
    EXPECT_EQ(wgl_cc_util_convert_argb_clr_to_canvas_clr(nullptr, 0, &solid, nullptr, &out), WGLR_INV_ARG);
    EXPECT_EQ(wgl_cc_util_convert_argb_clr_to_canvas_clr(&st, 0, nullptr, nullptr, &out), WGLR_INV_ARG);
    EXPECT_EQ(wgl_cc_util_convert_argb_clr_to_canvas_clr(&st, 0, &solid, nullptr, nullptr), WGLR_INV_ARG);
}

}  // namespace
