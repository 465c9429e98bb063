// test-labels: directfb threads
// test-program: ttx (teletext data: no display, no threads)
// Teletext character sets: the converter over every character word, and
// every position of every set against libzvbi where it is installed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/loop_count.h"
#include "wgl/widgets/ttx_env.h"
#include "wgl/widgets/ttx/wgl_ttx_cdb.h"

#ifdef TVMW_HAVE_ZVBI
// libzvbi's exports without a header: the code points of its character sets
// (set 1 Latin G0 ... 13 smooth mosaics; national subsets 0..13) and of a
// letter with a diacritical mark (0 when Unicode has none).
extern "C" unsigned int vbi_teletext_unicode(int s, int n, unsigned int c);
extern "C" unsigned int vbi_teletext_composed_unicode(unsigned int a, unsigned int c);
#endif

namespace {

struct Csc : ::testing::Test {
    WGL_TTX_CSC_T csc{};
    void SetUp() override { ASSERT_EQ(wgl_ttx_csc_init(&csc), 0); }
    void TearDown() override { EXPECT_EQ(wgl_ttx_csc_deinit(&csc), 0); }
    uint16_t get(uint32_t w, uint32_t ext = 0) {
        WGL_TTX_CELL_T cell{w, 0, ext};
        uint16_t u = 0;
        EXPECT_EQ(wgl_ttx_csc_get_utf16(&csc, &cell, &u), 1);
        return u;
    }
};

// Character word: set kind, variant, designation, diacritic, code.
uint32_t word(uint32_t kind, uint32_t variant, uint32_t desig, uint32_t code, int diac = -1) {
    uint32_t w = kind | variant << 2 | desig << 4 | code << 16;
    if (diac >= 0) w |= 1u << 11 | uint32_t(diac) << 12;
    return w;
}

TEST_F(Csc, CasesOfTheSets) {
    struct Case {
        const char *name;
        uint32_t w;
        uint16_t want;
    } cases[] = {
        {"G0 code 0x1F is a space", word(0, 0, 0, 0x1F), 0x0020},
        {"with diacritic 0 it is @", word(0, 0, 0, 0x1F, 0), 0x0040},
        {"German 0x5B", word(0, 0, 0x01, 0x5B), 0x00C4},
        {"English 0x5C", word(0, 0, 0x00, 0x5C), 0x00BD},
        {"Latin 0x7F", word(0, 0, 0x00, 0x7F), 0x25A0},
        {"variant 1 is variant 0", word(0, 1, 0x01, 0x5B), 0x00C4},
        {"variant 2 of German: the primary set", word(0, 2, 0x01, 0x5B), 0x005B},
        {"variant 2 keeps Greek", word(0, 2, 0x37, 0x41), 0x0391},
        {"variant 3: space", word(0, 3, 0x00, 0x41), 0x0020},
        {"Serbian 0x5D", word(0, 0, 0x1D, 0x5D), 0x00D0},
        {"Serbian 0x7D", word(0, 0, 0x1D, 0x7D), 0x00F0},
        {"Romanian 0x5D", word(0, 0, 0x1F, 0x5D), 0x01CD},
        {"Romanian 0x7D", word(0, 0, 0x1F, 0x7D), 0x01CE},
        {"Polish 0x5B", word(0, 0, 0x08, 0x5B), 0x01B5},
        {"Hebrew 0x7D", word(0, 0, 0x55, 0x7D), 0xE09D},
        {"acute L", word(0, 0, 0, 'L', 2), 0x0139},
        {"grave C", word(0, 0, 0, 'C', 1), 0xE100},
        {"caron W falls back to W", word(0, 0, 0, 'W', 15), 'W'},
        {"underline e", word(0, 0, 0, 'e', 12), 0xE12F},
        {"diacritic variant 1: space", word(0, 1, 0, 'A', 2), 0x0020},
        {"Cyrillic A: diaeresis E", word(0, 0, 0x20, 'E', 8), 0x00CB},
        {"Cyrillic A: other letters have no block 0", word(0, 0, 0x20, 'A', 8), 0x0020},
        {"Cyrillic B: acute G", word(0, 0, 0x25, 'G', 2), 0x0403},
        {"Cyrillic C (0x24, variant 2) is A", word(0, 2, 0x24, 'G', 2), 0x0020},
        {"Latin G2 0x20", word(1, 0, 0, 0x20), 0x00A0},
        {"Latin G2 acute", word(1, 0, 0, 0x42), 0x02CA},
        {"G2 variant 1: space", word(1, 1, 0, 0x42), 0x0020},
        {"Cyrillic G2 variant 0x24 at 0x64", word(1, 0, 0x24, 0x64), 0x0126},
        {"Cyrillic G2 variant 0x24 at 0x74", word(1, 0, 0x24, 0x74), 0x0127},
        {"variant 2 of 0x24: plain Cyrillic G2", word(1, 2, 0x24, 0x64), 0x0049},
        {"G2 code below 0x20: space", word(1, 0, 0, 0x10), 0x0020},
        {"smooth mosaic 0x20", word(2, 0, 0, 0x20), 0xEEA0},
        {"smooth mosaic 0x40", word(2, 0, 0, 0x40), 0xEE80},
        {"smooth mosaic 0x7F", word(2, 0, 0, 0x7F), 0xEEFF},
        {"contiguous mosaic 0x21", word(2, 1, 0, 0x21), 0xEE21},
        {"contiguous mosaic 0x60", word(2, 1, 0, 0x60), 0xEE60},
        {"mosaic letter column 0x41: space", word(2, 1, 0, 0x41), 0x0020},
        {"separated mosaic by character bit 26", word(2, 1, 0, 0x21) | 1u << 26, 0xEE01},
        {"DRCS: space", word(3, 0, 0, 0x41), 0x0020},
    };
    for (const Case &c : cases) EXPECT_EQ(get(c.w), c.want) << c.name;
    EXPECT_EQ(get(word(2, 3, 0, 0x7F), 0x10), 0xEE5F) << "separated by the third word's bit 4";
    uint16_t u = 7;
    EXPECT_EQ(wgl_ttx_csc_get_utf16(nullptr, nullptr, &u), 1);
    EXPECT_EQ(u, 0x20);
}

// The G0 and G2 sets the designations reach: 21 G0 sets (13 with national
// subsets, three Cyrillic, Greek, Arabic, Hebrew, the 0x4F set, the primary
// set) and 6 G2 sets (Latin, Cyrillic, its 0x24 variant, Greek, Arabic, the
// 0x4F set), each with contents of its own. The 0x4F sets are the Arabic
// ones but for their 21 letters U+E801..U+E815 at 0x41..0x55.
TEST_F(Csc, DesignationsReachTheDistinctSets) {
    auto contents = [&](uint32_t kind, std::initializer_list<uint32_t> variants) {
        std::set<std::vector<uint16_t>> sets;
        for (uint32_t v : variants)
            for (uint32_t d = 0; d < 128; ++d) {
                std::vector<uint16_t> s;
                for (uint32_t c = 0x20; c < 0x80; ++c) s.push_back(get(word(kind, v, d, c)));
                sets.insert(s);
            }
        return sets.size();
    };
    EXPECT_EQ(contents(0, {0, 1, 2}), 21u);
    EXPECT_EQ(contents(1, {0, 2}), 6u);
    for (uint32_t kind = 0; kind < 2; ++kind)
        for (uint32_t c = 0x20; c < 0x80; ++c) {
            const uint16_t u = get(word(kind, 0, 0x4F, c)), arabic = get(word(kind, 0, 0x47, c));
            if (c >= 0x41 && c <= 0x55)
                EXPECT_EQ(u, 0xE800 + c - 0x40) << kind << " " << c;
            else
                EXPECT_EQ(u, arabic) << kind << " " << c;
        }
    EXPECT_EQ(get(word(0, 2, 0x4F, 0x41)), 'A') << "variant 2 of 0x4F: the primary set";
    EXPECT_EQ(get(word(1, 2, 0x4F, 0x41)), 0xE801) << "G2 variant 2 keeps the 0x4F set";
}

// The teletext test font has a glyph for every code the converter gives:
// each kind, variant, designation, mark and code, separated or not.
TEST_F(Csc, TheTestFontHasEveryCode) {
    std::set<uint16_t> codes;
    // Under sanitizers and emulators every designation that has a set of
    // its own, and a sample of the rest.
    constexpr bool all = tvmw::test::loop_count(10) == 10;
    auto wanted = [](uint32_t d) {
        static const std::set<uint32_t> own = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x16, 0x1D, 0x1F,
                                               0x20, 0x22, 0x23, 0x24, 0x25, 0x37, 0x40, 0x47, 0x4F, 0x55};
        return all || own.count(d) != 0 || d % 16 == 0;
    };
    for (uint32_t kind = 0; kind < 4; ++kind)
        for (uint32_t v = 0; v < 4; ++v)
            for (uint32_t d = 0; d < 128; ++d)
                if (wanted(d))
                    for (uint32_t c = 0x1F; c < 0x80; ++c)
                        for (int mark = -1; mark < (kind == 0 ? 16 : 0); ++mark)
                            for (uint32_t sep = 0; sep < (kind == 2 ? 2u : 1u); ++sep)
                                codes.insert(get(word(kind, v, d, c, mark) | sep << 26));
    const std::string path = std::string(FONT_FIXTURES) + "/teletext12x10.bdf";
    ASSERT_EQ(x_fe_add_file_font("csc_ttx", path.c_str(), 10, 10, 10), FER_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fe_create_font("csc_ttx", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h), FER_OK);
    for (uint16_t u : codes) EXPECT_TRUE(x_fe_has_char_code(h, u)) << std::hex << u;
    EXPECT_GT(codes.size(), 900u);
    EXPECT_EQ(x_fe_delete_font(h), FER_OK);
    EXPECT_EQ(x_fe_remove_font("csc_ttx", FE_REMOVE_FORCE), FER_OK);
}

TEST(TtxUtil, G0CharactersToUtf16) {
    const uint8_t s[] = {'A', 0x5B, 0x7F};
    uint16_t out[3] = {};
    EXPECT_EQ(x_wgl_ttx_util_g0_dft_chs_to_w2s(0x01, s, 3, out), 0);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[1], 0x00C4);
    EXPECT_EQ(out[2], 0x25A0);
    EXPECT_EQ(x_wgl_ttx_util_g0_dft_chs_to_w2s(0x80, s, 3, out), -1);
    const uint8_t bad[] = {'B', 0x1F, 'C'};
    out[2] = 0;
    EXPECT_EQ(x_wgl_ttx_util_g0_dft_chs_to_w2s(0x00, bad, 3, out), -13);
    EXPECT_EQ(out[0], 'B');
    EXPECT_EQ(out[2], 0);
    const uint8_t high[] = {0x80};
    EXPECT_EQ(x_wgl_ttx_util_g0_dft_chs_to_w2s(0x00, high, 1, out), -13);
    EXPECT_EQ(x_wgl_ttx_util_g0_dft_chs_to_w2s(0x00, nullptr, 1, out), -1);
    EXPECT_EQ(x_wgl_ttx_util_g0_dft_chs_to_w2s(0x00, nullptr, 0, nullptr), 0);
}

#ifdef TVMW_HAVE_ZVBI

// libzvbi's sets and national subsets.
enum { LATIN_G0 = 1, LATIN_G2, CYR1_G0, CYR2_G0, CYR3_G0, CYR_G2, GREEK_G0, GREEK_G2, ARABIC_G0, ARABIC_G2, HEBREW_G0 };
enum { NO_SUBSET, CZECH, ENGLISH, ESTONIAN, FRENCH, GERMAN, ITALIAN, LETT, POLISH, PORT, ROMANIAN, SERB, SWE, TURKISH };

struct Ref {
    int set, subset;
};

// The designation tables of the character sets, written from the list of
// designations, with the content of each set from libzvbi.
Ref g0_ref(uint32_t v, uint32_t d) {
    static const std::map<uint32_t, Ref> latin = {
        {0x01, {LATIN_G0, GERMAN}},   {0x09, {LATIN_G0, GERMAN}},  {0x11, {LATIN_G0, GERMAN}},
        {0x21, {LATIN_G0, GERMAN}},   {0x02, {LATIN_G0, SWE}},     {0x0A, {LATIN_G0, SWE}},
        {0x12, {LATIN_G0, SWE}},      {0x03, {LATIN_G0, ITALIAN}}, {0x0B, {LATIN_G0, ITALIAN}},
        {0x13, {LATIN_G0, ITALIAN}},  {0x04, {LATIN_G0, FRENCH}},  {0x0C, {LATIN_G0, FRENCH}},
        {0x14, {LATIN_G0, FRENCH}},   {0x44, {LATIN_G0, FRENCH}},  {0x05, {LATIN_G0, PORT}},
        {0x15, {LATIN_G0, PORT}},     {0x06, {LATIN_G0, CZECH}},   {0x0E, {LATIN_G0, CZECH}},
        {0x26, {LATIN_G0, CZECH}},    {0x08, {LATIN_G0, POLISH}},  {0x16, {LATIN_G0, TURKISH}},
        {0x36, {LATIN_G0, TURKISH}},  {0x1D, {LATIN_G0, SERB}},    {0x1F, {LATIN_G0, ROMANIAN}},
        {0x22, {LATIN_G0, ESTONIAN}}, {0x23, {LATIN_G0, LETT}},    {0x4F, {ARABIC_G0, 0}},
    };
    static const std::map<uint32_t, Ref> other = {
        {0x20, {CYR1_G0, 0}},   {0x24, {CYR2_G0, 0}},   {0x25, {CYR3_G0, 0}},   {0x37, {GREEK_G0, 0}},
        {0x47, {ARABIC_G0, 0}}, {0x57, {ARABIC_G0, 0}}, {0x55, {HEBREW_G0, 0}},
    };
    if (auto it = other.find(d); it != other.end()) return it->second;
    if (v == 2) return {LATIN_G0, NO_SUBSET};
    if (auto it = latin.find(d); it != latin.end()) return it->second;
    return {LATIN_G0, ENGLISH};
}

Ref g2_ref(uint32_t d) {
    switch (d) {
    case 0x20:
    case 0x24:
    case 0x25: return {CYR_G2, 0};
    case 0x37: return {GREEK_G2, 0};
    case 0x40:
    case 0x44:
    case 0x47:
    case 0x55:
    case 0x57:
    case 0x4F: return {ARABIC_G2, 0};
    default: return {LATIN_G2, 0};
    }
}

// Letters with marks where the sets differ from libzvbi: the private-use
// letters (libzvbi has none for them), and the others below.
uint16_t private_letter(uint32_t mark, uint32_t c) {
    // Mark, letters, code points in the order of the letters.
    static const struct {
        uint32_t mark;
        const char *letters;
        uint16_t codes[12];
    } rows[] = {
        {1, "CGLRZcglrz", {0xE100, 0xE102, 0xE104, 0xE106, 0xE108, 0xE101, 0xE103, 0xE105, 0xE107, 0xE109}},
        {3, "LNRlnr", {0xE10A, 0xE10C, 0xE10E, 0xE10B, 0xE10D, 0xE10F}},
        {4, "CGLRZcglrz", {0xE110, 0xE112, 0xE114, 0xE116, 0xE118, 0xE111, 0xE113, 0xE115, 0xE117, 0xE119}},
        {6, "SZcz", {0xE11C, 0xE11E, 0xE11B, 0xE11F}},
        {8,
         "CGLNRZcglnrz",
         {0xE120, 0xE122, 0xE124, 0xE126, 0xE128, 0xE12A, 0xE121, 0xE123, 0xE125, 0xE127, 0xE129, 0xE12B}},
        {10, "Ee", {0xE12C, 0xE12D}},
        {12, "Ee", {0xE12E, 0xE12F}},
        {15, "Yy", {0xE130, 0xE131}},
        // Letters of the sets that Unicode precomposes and libzvbi leaves out.
        {1, "NYny", {0x01F8, 0x1EF2, 0x01F9, 0x1EF3}},
        {2, "Gg", {0x01F4, 0x01F5}},
        {3, "Zz", {0x1E90, 0x1E91}},
        {4, "EYey", {0x1EBC, 0x1EF8, 0x1EBD, 0x1EF9}},
        {9, "Ee", {0x1EB8, 0x1EB9}},
        {15, "AGIOUagiou", {0x01CD, 0x01E6, 0x01CF, 0x01D1, 0x01D3, 0x01CE, 0x01E7, 0x01D0, 0x01D2, 0x01D4}},
        // Cedilla under G and R is not in the sets (libzvbi composes U+0122,
        // U+0156, U+0123, U+0157): the plain letter.
        {11, "GRgr", {'G', 'R', 'g', 'r'}},
    };
    for (const auto &r : rows)
        for (int i = 0; r.mark == mark && r.letters[i] != 0; ++i)
            if (uint32_t(r.letters[i]) == c) return r.codes[i];
    return 0;
}

// The model of one cell from the Part's rules, libzvbi's sets and the
// differences this system keeps on purpose.
uint16_t model(uint32_t w, uint32_t ext) {
    const uint32_t kind = w & 3, v = (w >> 2) & 3, d = (w >> 4) & 0x7F, code = (w >> 16) & 0x7F;
    const bool diac = (w >> 11) & 1;
    const uint32_t mark = (w >> 12) & 0xF;
    if (kind == 3) return 0x20;
    if (kind == 2) {
        if (code < 0x20) return 0x20;
        const uint32_t col = code & 0x60, row = code & 0x1F;
        if (!(v & 1)) return uint16_t((col == 0x20 ? 0xEEA0 : col == 0x40 ? 0xEE80 : 0xEEE0) + row);
        if (col == 0x40) return 0x20;
        const bool sep = (w >> 26 & 1) || (ext & 0x10);
        const uint16_t cont = uint16_t(vbi_teletext_unicode(12, 0, code));  // never asked for 0x40..0x5F
        return sep ? uint16_t(cont - 0x20) : cont;
    }
    if (kind == 1) {
        if (code < 0x20 || (v != 0 && v != 2)) return 0x20;
        const Ref r = g2_ref(d);
        if (d == 0x4F && code >= 0x41 && code <= 0x55) return uint16_t(0xE800 + code - 0x40);
        if (d == 0x24 && v == 0 && (code == 0x64 || code == 0x74)) return code == 0x64 ? 0x0126 : 0x0127;
        return uint16_t(vbi_teletext_unicode(r.set, r.subset, code));
    }
    if (diac) {
        if (v != 0 && v != 2) return 0x20;
        if (code == 0x1F && mark == 0) return 0x40;
        if (code < 0x20) return 0x20;
        const bool cyr_a = d == 0x20 || (d == 0x24 && v == 2), cyr_b = d == 0x25;
        if (cyr_a || cyr_b) {
            if (mark == 8 && (code == 'E' || code == 'e')) return code == 'E' ? 0x00CB : 0x00EB;
            if (mark == 15 && (code == 'U' || code == 'u')) return code == 'U' ? 0x01D3 : 0x01D4;
            if (cyr_b && mark == 2 && (code == 'G' || code == 'g')) return code == 'G' ? 0x0403 : 0x0453;
            return 0x20;
        }
        uint16_t u = mark != 0 ? private_letter(mark, code) : 0;
        if (u == 0 && mark != 0 && mark != 12) u = uint16_t(vbi_teletext_composed_unicode(mark, code));
        return u != 0 ? u : uint16_t(vbi_teletext_unicode(LATIN_G0, NO_SUBSET, code));
    }
    if (code < 0x20 || v == 3) return 0x20;
    const Ref r = g0_ref(v, d);
    if (d == 0x4F && v != 2 && code >= 0x41 && code <= 0x55) return uint16_t(0xE800 + code - 0x40);
    if (r.set == HEBREW_G0 && code == 0x7D) return 0xE09D;
    return uint16_t(vbi_teletext_unicode(r.set, r.subset, code));
}

// The 24 bits of the character word the converter reads: kind, variant,
// designation, diacritic flag and number, code (bits 0-22) and bit 26.
TEST_F(Csc, EveryCharacterWordAgainstTheModel) {
    const uint32_t step = tvmw::test::loop_count(10) == 10 ? 1 : 997;
    uint32_t bad = 0;
    for (uint32_t v = 0; v < (1u << 24); v += step) {
        const uint32_t w = (v & 0x7FFFFF) | ((v >> 23) << 26);
        const uint16_t want = model(w, 0), got = get(w);
        if (got != want && bad++ < 10) ADD_FAILURE() << std::hex << "word " << w << ": " << got << " not " << want;
    }
    EXPECT_EQ(bad, 0u);
}

// The differences from libzvbi this system keeps, one case each.
TEST_F(Csc, DifferencesFromLibzvbi) {
    EXPECT_EQ(vbi_teletext_composed_unicode(1, 'C'), 0u);
    EXPECT_EQ(get(word(0, 0, 0, 'C', 1)), 0xE100) << "grave C: a private-use letter";
    EXPECT_EQ(vbi_teletext_unicode(HEBREW_G0, 0, 0x7D), 0x00BEu);
    EXPECT_EQ(get(word(0, 0, 0x55, 0x7D)), 0xE09D) << "Hebrew 0x7D";
    EXPECT_EQ(vbi_teletext_unicode(13, 0, 0x20), 0xEF20u);
    EXPECT_EQ(get(word(2, 0, 0, 0x20)), 0xEEA0) << "smooth mosaics at U+EE80..U+EEFF";
    EXPECT_EQ(vbi_teletext_composed_unicode(15, 'A'), 0u);
    EXPECT_EQ(get(word(0, 0, 0, 'A', 15)), 0x01CD) << "caron A: precomposed in Unicode";
    EXPECT_EQ(vbi_teletext_composed_unicode(11, 'G'), 0x0122u);
    EXPECT_EQ(get(word(0, 0, 0, 'G', 11)), 'G') << "cedilla G: not in the set";
    EXPECT_EQ(vbi_teletext_unicode(ARABIC_G0, 0, 0x41), 0xE621u);
    EXPECT_EQ(get(word(0, 0, 0x4F, 0x41)), 0xE801) << "the 0x4F G0 set's own letters";
    EXPECT_EQ(vbi_teletext_unicode(ARABIC_G2, 0, 0x55), 0x0055u);
    EXPECT_EQ(get(word(1, 0, 0x4F, 0x55)), 0xE815) << "the 0x4F G2 set's own letters";
}

#endif  // TVMW_HAVE_ZVBI

}  // namespace
