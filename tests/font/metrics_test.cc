// Metrics, advances, kerning and string sizes against FreeType and against
// the advance rules written out a second time here.
#include <string>
#include <utility>

#include "font/fe_env.h"

namespace {

using tvmw::test::fixture;
using tvmw::test::FontTest;
using tvmw::test::FtRef;
using tvmw::test::RefGlyph;
using tvmw::test::rule_advance;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FontEnv);

// Adds one helper to the common font fixture, for tests that need a pixel size other than the
// three fixed at registration.
class Metrics : public FontTest {
protected:
    // The font is opened in the custom size slot first and given its pixel size second. A refused
    // size is recorded as a failure but the handle is still returned, since a fatal assertion
    // cannot be used in a function that returns a value.
    HANDLE_T custom(const std::string &n, uint8_t px) {
        HANDLE_T h = open(n, FE_FNT_SIZE_CUSTOM);
        EXPECT_EQ(x_fe_set_custom_size(h, px), FER_OK);
        return h;
    }
};

// One handle is taken through 17 sizes, 8 to 72 in steps of 4, so metrics left over from an
// earlier size would show up as a mismatch.
TEST_F(Metrics, LineMetricsWithinAPixelOfFreeType) {
    const std::string n = name("lm");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 12, 24, 48), FER_OK);
    HANDLE_T h = custom(n, 8);
    FtRef ref(FONT_DEJAVU);
    for (uint8_t px = 8; px <= 72; px += 4) {
        ASSERT_EQ(x_fe_set_custom_size(h, px), FER_OK);
        ref.size(px);
        const FT_Size_Metrics &m = ref.face()->size->metrics;
        int16_t height = 0, asc = 0, desc = 0;
        ASSERT_EQ(x_fe_get_height(h, &height), FER_OK);
        ASSERT_EQ(x_fe_get_ascender(h, &asc), FER_OK);
        ASSERT_EQ(x_fe_get_descender(h, &desc), FER_OK);
        // FreeType gives size metrics in 1/64 pixel. Dividing by 64.0 keeps the fraction, and the
        // tolerance of one pixel leaves room for rounding in either direction: 11.4 may be
        // answered as 11 or 12.
        EXPECT_NEAR(height, m.height / 64.0, 1.0) << int(px);
        EXPECT_NEAR(asc, m.ascender / 64.0, 1.0) << int(px);
        EXPECT_NEAR(desc, m.descender / 64.0, 1.0) << int(px);
    }
    int16_t v = 0;
    // A null result pointer and a null handle have different error codes.
    EXPECT_EQ(x_fe_get_height(h, nullptr), FER_INV_ARG);
    EXPECT_EQ(x_fe_get_height(NULL_HANDLE, &v), FER_INV_HANDLE);
    EXPECT_EQ(x_fe_get_underline_position(h, &v), FER_OK);
    // The position is negative because it lies below the baseline.
    EXPECT_LT(v, 0);
    EXPECT_EQ(x_fe_get_underline_thickness(h, &v), FER_OK);
    EXPECT_GT(v, 0);
    // A thickness set by the caller replaces the one derived from the font, and a negative one is
    // refused.
    ASSERT_EQ(x_fe_set_underline_thickness(h, 5), FER_OK);
    EXPECT_EQ(x_fe_get_underline_thickness(h, &v), FER_OK);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(x_fe_set_underline_thickness(h, -2), FER_INV_ARG);
}

TEST_F(Metrics, RoundingTypes) {
    const std::string n = name("rt");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 13, 13, 13), FER_OK);
    HANDLE_T h = open(n);
    FtRef ref(FONT_DEJAVU);
    const FT_Face f = ref.face();
    // The exact ascender in pixels is a / b. With an ascender of 1900 in an em of 2048, a is 24700
    // and the quotient about 12.06: rounding up gives 13, nearest and down give 12. The products
    // are kept in 64 bits, and the formulas rely on a not being negative, because integer division
    // cuts towards zero.
    const int64_t a = static_cast<int64_t>(f->ascender) * 13, b = static_cast<int64_t>(f->units_per_EM);
    const struct {
        uint32_t type;
        int64_t want;
    } rows[] = {{FE_ROUND_UP, (a + b - 1) / b}, {FE_ROUND_NEAREST, (a + b / 2) / b}, {FE_ROUND_DOWN, a / b}};
    for (const auto &r : rows) {
        ASSERT_EQ(x_fe_set_rounding_type(h, r.type), FER_OK);
        int16_t asc = 0;
        ASSERT_EQ(x_fe_get_ascender(h, &asc), FER_OK);
        EXPECT_EQ(asc, r.want) << r.type;
        uint32_t got = 9;
        EXPECT_EQ(x_fe_get_rounding_type(h, &got), FER_OK);
        EXPECT_EQ(got, r.type);
    }
    // Any type but nearest: the descender is ascender minus height.
    int16_t asc = 0, height = 0, desc = 0;
    // The last row of the table leaves FE_ROUND_DOWN set on the handle, and these three reads
    // depend on that.
    ASSERT_EQ(x_fe_get_ascender(h, &asc), FER_OK);
    ASSERT_EQ(x_fe_get_height(h, &height), FER_OK);
    ASSERT_EQ(x_fe_get_descender(h, &desc), FER_OK);
    EXPECT_EQ(desc, asc - height);
}

TEST_F(Metrics, BitmapFacesAnswerTheirStrike) {
    const std::string n = name("bm");
    ASSERT_EQ(add_file(n, fixture("strikes.bdf"), 16, 16, 16), FER_OK);
    HANDLE_T h = open(n);
    int16_t height = 0, asc = 0, desc = 0;
    ASSERT_EQ(x_fe_get_height(h, &height), FER_OK);
    ASSERT_EQ(x_fe_get_ascender(h, &asc), FER_OK);
    ASSERT_EQ(x_fe_get_descender(h, &desc), FER_OK);
    FtRef ref(fixture("strikes.bdf"));
    ref.size(16);
    // A strike is not scaled, so the height must match exactly here, without the one pixel
    // tolerance used for outlines. The three values also agree with each other: 13 above the
    // baseline and 3 below make 16, the size registered.
    EXPECT_EQ(height, ref.face()->size->metrics.height / 64);
    EXPECT_EQ(asc, 13);
    EXPECT_EQ(desc, -3);
    // The underline thickness cannot be changed on a bitmap face, unlike on an outline face.
    EXPECT_EQ(x_fe_set_underline_thickness(h, 2), FER_NOT_SCALABLE);
    FE_GLYPH_T g{};
    ASSERT_EQ(x_fe_load_char(h, 'A', &g), FER_OK);
    EXPECT_TRUE(same_glyph(ref.load('A'), g));
    int16_t mx = 0, my = 0;
    EXPECT_EQ(x_fe_get_max_advance(h, &mx, &my), FER_OK);
    EXPECT_EQ(mx, 8);
}

TEST_F(Metrics, KerningWithinAPixelOfFreeType) {
    const std::string n = name("kern");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 48, 72), FER_OK);
    FtRef ref(FONT_DEJAVU);
    for (uint32_t size : {FE_FNT_SIZE_SMALL, FE_FNT_SIZE_MEDIUM, FE_FNT_SIZE_LARGE}) {
        HANDLE_T h = open(n, size);
        // The size constants serve as numbers here: 0, 1 and 2 give 24, 48 and 72, the three sizes
        // registered above. Changing either the constants or the registration breaks the
        // comparison.
        ref.size(24 * (size + 1));
        for (const char *pair : {"AV", "To", "Wa", "AB"}) {
            FT_Vector v{};
            ASSERT_EQ(FT_Get_Kerning(ref.face(), FT_Get_Char_Index(ref.face(), pair[0]),
                                     FT_Get_Char_Index(ref.face(), pair[1]), FT_KERNING_DEFAULT, &v),
                      0);
            int32_t x = 0, y = 0;
            ASSERT_EQ(x_fe_get_kerning(h, pair[0], pair[1], &x, &y), FER_OK);
            EXPECT_NEAR(x, v.x / 64.0, 1.0) << pair;
            EXPECT_EQ(y, 0);
        }
        // Starting at 5 shows that the 0 below was really written. The two sides differ: an
        // ideograph on the left succeeds with no kerning, while the Thai character on the right is
        // answered with FER_NO_GLYPH.
        int32_t x = 5, y = 5;
        EXPECT_EQ(x_fe_get_kerning(h, 0x4E2D, 'A', &x, &y), FER_OK);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(x_fe_get_kerning(h, 'A', 0x0E1B, &x, &y), FER_NO_GLYPH);
        // This comes last in the round because a fixed advance switches kerning off for the
        // handle, even for AV.
        ASSERT_EQ(x_fe_set_fixed_advance(h, 10, 10), FER_OK);
        EXPECT_EQ(x_fe_get_kerning(h, 'A', 'V', &x, &y), FER_OK);
        EXPECT_EQ(x, 0);
    }
}

// The Latin letter comes from the first face and the Thai one from the second. A kerning table
// covers glyphs of one face, so the pair has no answer, and the code returned is FER_NOT_SCALABLE
// although both faces are outlines.
TEST_F(Metrics, KerningAcrossFacesIsRefused) {
    const std::string n = name("kf");
    const FE_MULTI_FILE_FONT_T e[2] = {{FONT_DEJAVU, 24, 24, 24}, {FONT_LOMA, 24, 24, 24}};
    ASSERT_EQ(x_fe_add_multiple_file_font(n.c_str(), e, 2), FER_OK);
    HANDLE_T h = open(n);
    int32_t x = 0, y = 0;
    EXPECT_EQ(x_fe_get_kerning(h, 'A', 0x0E1B, &x, &y), FER_NOT_SCALABLE);
}

TEST_F(Metrics, AdvanceRules) {
    const std::string n = name("adv");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    HANDLE_T h = open(n);
    FtRef ref(FONT_DEJAVU);
    ref.size(24);
    // The codes are w, W, j, A, f, full stop, A with ring and the full block, a mix of wide,
    // narrow, overhanging and accented shapes for the advance rules.
    for (uint32_t code : {0x77u, 0x57u, 0x6Au, 0x41u, 0x66u, 0x2Eu, 0x00C5u, 0x2588u}) {
        for (int pass = 0; pass < 2; ++pass) {  // measured, then from the table
            int32_t x = 0, y = 0;
            ASSERT_EQ(x_fe_get_glyph_advance(h, code, &x, &y), FER_OK);
            EXPECT_EQ(x, rule_advance(code, ref.load(code))) << code << " pass " << pass;
            EXPECT_EQ(y, 0);
        }
    }
    EXPECT_LT(ref.load('j').left, 0);  // the case of a negative bearing is there
    int32_t x = 0, y = 0;
    EXPECT_EQ(x_fe_get_glyph_advance(h, 'A', nullptr, &y), FER_INV_ARG);
    EXPECT_EQ(x_fe_get_character_size(NULL_HANDLE, 'A', &x, &y), FER_INV_HANDLE);
    EXPECT_EQ(x, 0);
    // This variant takes the left bearing off the plain advance, so a negative bearing widens it.
    // An advance of 448 in 1/64 pixel is 7, and with a bearing of -2 the answer is 9.
    ASSERT_EQ(x_fe_get_glyph_advance_cc(h, 'j', &x, &y), FER_OK);
    const RefGlyph j = ref.load('j');
    EXPECT_EQ(x, (j.adv_x >> 6) - j.left);
}

TEST_F(Metrics, ThaiPoPlaIsOnePixelWiderOnHitAndMiss) {
    const std::string n = name("thai");
    ASSERT_EQ(add_file(n, FONT_LOMA, 24, 24, 24), FER_OK);
    HANDLE_T h = open(n);
    FtRef ref(FONT_LOMA);
    ref.size(24);
    // The reference is the common rule plus one pixel, which this one character gets on top.
    const int32_t want = rule_advance(0x0E1B, ref.load(0x0E1B)) + 1;
    // The flush at the end of a pass makes the next one ask with an emptied cache. The extra pixel
    // may neither get lost nor be added a second time, so each pass expects the same width.
    for (int pass = 0; pass < 3; ++pass) {
        int32_t x = 0, y = 0;
        ASSERT_EQ(x_fe_get_glyph_advance(h, 0x0E1B, &x, &y), FER_OK);
        EXPECT_EQ(x, want) << pass;
        ASSERT_EQ(x_fe_cache_flush(), FER_OK);
    }
}

TEST_F(Metrics, IdeographsShareOneAdvance) {
    const std::string n = name("cjk");
    ASSERT_EQ(add_file(n, FONT_WQY, 24, 24, 24), FER_OK);
    HANDLE_T h = open(n);
    FtRef ref(FONT_WQY);
    ref.size(24);
    int32_t a = 0, b = 0, y = 0;
    // This character has to be asked first: its measurement becomes the advance that the next
    // ideograph is given.
    ASSERT_EQ(x_fe_get_glyph_advance(h, 0x4E2D, &a, &y), FER_OK);
    EXPECT_EQ(a, rule_advance(0x4E2D, ref.load(0x4E2D)));
    ASSERT_EQ(x_fe_get_glyph_advance(h, 0x4E00, &b, &y), FER_OK);
    EXPECT_EQ(b, a);  // the shared ideograph advance, not a measurement
    // A new size measures afresh.
    ASSERT_EQ(x_fe_set_size(h, FE_FNT_SIZE_CUSTOM), FER_OK);
    ASSERT_EQ(x_fe_set_custom_size(h, 48), FER_OK);
    // Now 0x4E00 is the first ideograph asked at this size, so it is compared with its own
    // rendering and not with the other character's.
    ASSERT_EQ(x_fe_get_glyph_advance(h, 0x4E00, &b, &y), FER_OK);
    ref.size(48);
    EXPECT_EQ(b, rule_advance(0x4E00, ref.load(0x4E00)));
}

TEST_F(Metrics, StringSizeIsAdvancesKerningAndSynthesis) {
    const std::string n = name("str");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    for (uint32_t style : {FE_STYLE_REGULAR, FE_STYLE_ITALIC, FE_STYLE_BLURRED}) {
        HANDLE_T h = open(n, FE_FNT_SIZE_SMALL, style);
        const std::u16string s = u"AVATAR Water, To wit";
        int32_t want = 0, x = 0, y = 0;
        // The 20 characters give 20 advances and 19 pairs. The first has no left neighbour, and a
        // pair whose kerning call fails adds nothing. Kerning is added before the advance call
        // because both write to x.
        for (size_t i = 0; i < s.size(); ++i) {
            if (i > 0 && x_fe_get_kerning(h, s[i - 1], s[i], &x, &y) == FER_OK) want += x;
            ASSERT_EQ(x_fe_get_glyph_advance(h, s[i], &x, &y), FER_OK);
            want += x;
        }
        int32_t synth = 0;
        ASSERT_EQ(x_fe_get_add_width_by_synthesis(h, &synth), FER_OK);
        int16_t height = 0;
        ASSERT_EQ(x_fe_get_height(h, &height), FER_OK);
        if (style == FE_STYLE_ITALIC) {
            // The factor is just under a fifth, and the fraction is dropped. A height of 30 gives
            // 393210 / 65536, which is 5 and not 6, so a plain division by 5 would not match.
            EXPECT_EQ(synth, height * 13107 / 65536);
        }
        int32_t w = 0, hh = 0;
        ASSERT_EQ(x_fe_get_string_size(h, s.c_str(), -1, &w, &hh), FER_OK);
        // The synthesis width is added once for the whole string, not once per character.
        EXPECT_EQ(w, want + synth) << style;
        EXPECT_EQ(hh, height);
        ASSERT_EQ(x_fe_get_string_size(h, s.c_str(), 3, &w, &hh), FER_OK);
        // Nothing to measure measures 0 by 0, however the emptiness is said.
        const std::pair<const char16_t *, int32_t> empties[] = {{s.c_str(), 0}, {u"", -1}, {u"", 5}};
        for (auto [str, len] : empties) {
            // Both results start at -1 before each call, so a 0 proves that the call wrote it.
            // Without the second reset the zeros of the first call would satisfy the checks on the
            // top to bottom variant.
            w = hh = -1;
            ASSERT_EQ(x_fe_get_string_size(h, str, len, &w, &hh), FER_OK);
            EXPECT_EQ(w, 0) << len;
            EXPECT_EQ(hh, 0) << len;
            w = hh = -1;
            ASSERT_EQ(x_fe_get_top_2_down_string_size(h, str, len, 0, 0, 0, &w, &hh), FER_OK);
            EXPECT_EQ(w, 0) << len;
            EXPECT_EQ(hh, 0) << len;
        }
        EXPECT_EQ(x_fe_get_string_size(h, s.c_str(), -1, nullptr, &hh), FER_INV_ARG);
    }
}

TEST_F(Metrics, Utf8MeasuresByCodePoint) {
    const std::string n = name("u8");
    const FE_MULTI_FILE_FONT_T e[2] = {{FONT_DEJAVU, 24, 24, 24}, {FONT_WQY, 24, 24, 24}};
    ASSERT_EQ(x_fe_add_multiple_file_font(n.c_str(), e, 2), FER_OK);
    HANDLE_T h = open(n);
    // The encoding governs how strings are read. The single character calls below still take code
    // points.
    ASSERT_EQ(x_fe_set_encoding(h, FE_ENCODING_UTF8), FER_OK);
    int32_t a = 0, b = 0, y = 0, w = 0, hh = 0;
    ASSERT_EQ(x_fe_get_glyph_advance(h, 0x4E2D, &a, &y), FER_OK);
    ASSERT_EQ(x_fe_get_glyph_advance(h, 0x6587, &b, &y), FER_OK);
    ASSERT_GT(a, 0);
    // The six bytes are the UTF-8 forms of 0x4E2D and 0x6587, three bytes each, so the width must
    // be two advances.
    ASSERT_EQ(x_fe_get_string_size(h, "\xE4\xB8\xAD\xE6\x96\x87", -1, &w, &hh), FER_OK);
    EXPECT_EQ(w, a + b);
    // An invalid sequence measures as U+FFFD, the length limit counts characters.
    int32_t r = 0;
    ASSERT_EQ(x_fe_get_glyph_advance(h, 0xFFFD, &r, &y), FER_OK);
    // The lead byte 0xE4 announces three bytes, and all three are consumed as one bad character.
    // The width is therefore a single replacement advance, with none for the two letters A.
    ASSERT_EQ(x_fe_get_string_size(h, "\xE4\x41\x41", -1, &w, &hh), FER_OK);
    EXPECT_EQ(w, r);
    // A limit of 1 covers the first three bytes, since they form one character.
    ASSERT_EQ(x_fe_get_string_size(h, "\xE4\xB8\xAD\xE6\x96\x87", 1, &w, &hh), FER_OK);
    EXPECT_EQ(w, a);
    // The decoder answers the packed bytes all the same.
    EXPECT_EQ(x_fe_get_char("\xE4\xB8\xAD", 0, FE_ENCODING_UTF8), 0xE4B8ADu);
}

TEST_F(Metrics, WideScalingIsExact) {
    const std::string n = name("big");
    ASSERT_EQ(add_file(n, fixture("bigunits.ttf"), 12, 12, 12), FER_OK);
    // The resolution is set without a handle, so it applies to the library as a whole and is put
    // back to 72 at the end. At 72 a size equals its pixel count, which the other tests here count
    // on.
    ASSERT_EQ(fe_set_resolution(300, 300), FER_OK);
    HANDLE_T h = custom(n, 255);
    int16_t asc = 0;
    ASSERT_EQ(x_fe_get_ascender(h, &asc), FER_OK);
    // The ascender is scaled by size and resolution, with 72 units to the inch. The numerator is
    // 2506675500, too large for a signed 32-bit integer, so a narrower product would overflow.
    // Divided by 1179648 it gives about 2124.94, which is 2125 both to the nearest and rounded up.
    const int64_t num = 32767LL * 300 * 255, den = 16384LL * 72;
    EXPECT_EQ(asc, (num + den / 2) / den);
    ASSERT_EQ(x_fe_set_rounding_type(h, FE_ROUND_UP), FER_OK);
    ASSERT_EQ(x_fe_get_ascender(h, &asc), FER_OK);
    EXPECT_EQ(asc, (num + den - 1) / den);
    ASSERT_EQ(fe_set_resolution(72, 72), FER_OK);
}

TEST_F(Metrics, MaxAdvanceAndTopToBottom) {
    const std::string n = name("max");
    ASSERT_EQ(add_file(n, FONT_DEJAVU, 24, 24, 24), FER_OK);
    HANDLE_T h = open(n);
    int16_t mx = 0, my = 0;
    ASSERT_EQ(x_fe_get_max_advance(h, &mx, &my), FER_OK);
    int32_t x = 0, y = 0;
    for (uint32_t c : {0x57u, 0x6Du, 0x2588u}) {
        ASSERT_EQ(x_fe_get_glyph_advance(h, c, &x, &y), FER_OK);
        EXPECT_GE(mx, x);
    }
    // A fixed advance replaces the font's maximum, and setting it to 0 by 0 brings the font's own
    // value back for the checks that follow.
    ASSERT_EQ(x_fe_set_fixed_advance(h, 17, 0), FER_OK);
    ASSERT_EQ(x_fe_get_max_advance(h, &mx, &my), FER_OK);
    EXPECT_EQ(mx, 17);
    ASSERT_EQ(x_fe_set_fixed_advance(h, 0, 0), FER_OK);
    const std::u16string s = u"AB";
    int32_t w = 0, hh = 0;
    ASSERT_EQ(x_fe_get_top_2_down_string_size(h, s.c_str(), -1, 0, 0, 0, &w, &hh), FER_OK);
    // Read again because mx still holds the fixed 17. A column is as wide as the widest advance,
    // whatever characters stand in it.
    ASSERT_EQ(x_fe_get_max_advance(h, &mx, &my), FER_OK);
    EXPECT_EQ(w, mx);
    FtRef ref(FONT_DEJAVU);
    ref.size(24);
    int16_t height = 0;
    ASSERT_EQ(x_fe_get_height(h, &height), FER_OK);
    // Each character takes half the sum of its rows and the line height, halved separately. With
    // 17 rows each and a height of 28, two characters give 22 + 22 = 44, where halving the total
    // would give 45.
    EXPECT_EQ(hh, (ref.load('A').rows + height) / 2 + (ref.load('B').rows + height) / 2);
    uint32_t range[2] = {0, 0};
    uint8_t found = 0;
    ASSERT_EQ(x_fe_get_char_range(h, range, &found), FER_OK);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(range[0], 0x20u);
    EXPECT_GT(range[1], 0xFF00u);
    EXPECT_EQ(x_fe_get_char_range(NULL_HANDLE, range, &found), FER_INV_HANDLE);
}

}  // namespace
