// Bidirectional reordering and Arabic shaping: the module's own cases, the
// Unicode conformance file, ICU's reordering and shaping, and the places
// where this module deliberately differs from ICU.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ubidi.h>
#include <unicode/ushape.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/fail_alloc.h"
#include "x_wgl_bidi.h"
#include "support/sanitizers.h"

namespace {

using W = std::u16string;

const char *const kUnicodeDir = "/usr/share/unicode/";

std::string hex(const W &w) {
    std::string s;
    char b[8];
    for (char16_t c : w) {
        std::snprintf(b, sizeof b, "%04X ", static_cast<unsigned>(c));
        s += b;
    }
    return s;
}

struct Reordered {
    W text;
    uint8_t dir[2];
    int8_t para;
};

Reordered bidi_reorder(const W &in, uint8_t auto_flag, uint8_t base, int8_t para = -1) {
    Reordered r{in, {auto_flag, base}, para};
    const auto *src = reinterpret_cast<const UTF16_T *>(in.data());
    EXPECT_EQ(
        reorder_text(src, static_cast<uint32_t>(in.size()), r.dir, reinterpret_cast<UTF16_T *>(&r.text[0]), &r.para),
        0);
    return r;
}

// reorder_arabic into an exactly sized buffer followed by canaries.
W bidi_shape(const W &in, uint8_t *dir = nullptr, int32_t *res = nullptr) {
    std::vector<UTF16_T> out(in.size() + 4, 0xCAFE);
    W z = in;
    uint16_t len = 0xFFFF;
    int32_t r = reorder_arabic(reinterpret_cast<const UTF16_T *>(z.c_str()), 0, dir, out.data(), &len);
    if (res != nullptr) *res = r;
    EXPECT_LE(len, in.size());
    for (size_t i = in.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xCAFE) << "written past the length";
    return W(out.begin(), out.begin() + std::min<size_t>(len, in.size()));
}

// --- the module's own cases ---

struct ReorderCase {
    const char *name;
    W in;
    W out;
    uint8_t base;
    int8_t para;
};

class BidiReorderCases : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(BidiReorderCases, AutoDirection) {
    const ReorderCase &c = GetParam();
    Reordered r = bidi_reorder(c.in, 1, 0);
    EXPECT_EQ(r.text, c.out) << hex(r.text);
    EXPECT_EQ(r.dir[0], 1);
    EXPECT_EQ(r.dir[1], c.base);
    EXPECT_EQ(r.para, c.para);
}

INSTANTIATE_TEST_SUITE_P(
    Bidi, BidiReorderCases,
    ::testing::Values(ReorderCase{"latin_stays", u"abc", u"abc", 0, 0},
                      ReorderCase{"arabic_around_digits", u"\u0627 12 \u0628", u"\u0628 12 \u0627", 1, 3},
                      ReorderCase{"brackets_mirrored", u"\u0627(\u0628)", u"(\u0628)\u0627", 1, 3},
                      ReorderCase{"only_arabic_reversed", u"ab \u0627\u0628 cd", u"ab \u0628\u0627 cd", 0, 0},
                      ReorderCase{"digits_after_arabic_are_an", u"\u06271-2", u"2-1\u0627", 1, 3},
                      ReorderCase{"hebrew_is_l", u"\u05D0\u05D1", u"\u05D0\u05D1", 0, 0},
                      ReorderCase{"no_strong_keeps_ltr", u"12 34", u"12 34", 0, -1}),
    [](const auto &i) { return std::string(i.param.name); });

struct ShapeCase {
    const char *name;
    W in;
    W out;
};

class BidiShapeCases : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BidiShapeCases, VisualShapedText) {
    const ShapeCase &c = GetParam();
    int32_t res = 1;
    W out = bidi_shape(c.in, nullptr, &res);
    EXPECT_EQ(res, 0);
    EXPECT_EQ(out, c.out) << hex(out);
}

INSTANTIATE_TEST_SUITE_P(
    Bidi, BidiShapeCases,
    ::testing::Values(ShapeCase{"lam_alef_isolated", u"\u0644\u0627", u"\uFEFB"},
                      ShapeCase{"lam_alef_final", u"\u0628\u0644\u0627", u"\uFEFC\uFE91"},
                      ShapeCase{"three_beh", u"\u0628\u0628\u0628", u"\uFE90\uFE92\uFE91"},
                      ShapeCase{"initial_ligature", u"\u0644\u062C\u0628", u"\uFE90\uFCC9"},
                      ShapeCase{"final_ligature", u"\u0628\u064A\u0631", u"\uFC91\uFE91"},
                      ShapeCase{"fatha_skipped", u"\u0628\u064E\u0628", u"\uFE90\u064E\uFE91"},
                      ShapeCase{"paragraphs_swap", u"ab\ncd", u"cdab\n"},
                      ShapeCase{"alef_lam_lam_heh", u"\u0627\u0644\u0644\u0647", u"\uFEEA\uFEE0\uFEDF\u0627"},
                      ShapeCase{"one_character", u"\u0628", u"\u0628"}, ShapeCase{"empty", u"", u""},
                      ShapeCase{"latin_unchanged", u"Hello, world", u"Hello, world"}),
    [](const auto &i) { return std::string(i.param.name); });

// Each paragraph is shaped on its own. Left to right, a paragraph's
// separator ends its part of the output and the next part (the paragraph
// after it) begins with the letters that end that paragraph: they never join
// or fuse with the letters before the separator.
TEST(BidiShape, ParagraphsNeverJoin) {
    struct Case {
        const char *name;
        W in;
        uint8_t base;  // the paragraphs' direction (not found from the text)
        W out;
    } const cases[] = {
        {"no_ligature_across_paragraphs", u"\u0628\u0644\n\u0627", 0, u"\u0627\uFEDE\uFE91\n"},
        {"no_join_across_paragraphs", u"\u0628\u0628\n\u0628", 0, u"\u0628\uFE90\uFE91\n"},
        {"three_paragraphs", u"\u0628\u2029\u0628\u0628\r\u0644\u0627", 0, u"\uFEFB\uFE90\uFE91\r\u0628\u2029"},
        {"right_to_left", u"\u0628\u0644\n\u0627", 1, u"\u0627\n\uFEDE\uFE91"},
    };
    for (const Case &c : cases) {
        uint8_t dir[2] = {0, c.base};
        int32_t res = 1;
        W out = bidi_shape(c.in, dir, &res);
        EXPECT_EQ(res, 0) << c.name;
        EXPECT_EQ(out, c.out) << c.name << ": " << hex(out);
    }
}

TEST(BidiApi, ArabicDetectionAndMirrors) {
    const UTF16_T s[] = {'a', 'b', 0x0628, 0};
    EXPECT_EQ(check_exist_arabic(s, 3), 1);
    EXPECT_EQ(check_exist_arabic(s, 2), 0);
    EXPECT_EQ(check_exist_arabic(s, 0), 0);
    EXPECT_EQ(check_exist_arabic(nullptr, 5), 0);
    const UTF16_T z[] = {'a', 0, 0x0628};
    EXPECT_EQ(check_exist_arabic(z, 3), 0) << "stops at the terminator";
    for (UTF16_T c : {0x0600, 0x06FF, 0x0750, 0x077F, 0xFB50, 0xFDFF, 0xFE70, 0xFEFF}) {
        const UTF16_T one[] = {c, 0};
        EXPECT_EQ(check_exist_arabic(one, 1), 1) << std::hex << c;
    }
    uint16_t m = 0;
    EXPECT_EQ(get_mirror_char('(', &m), 1);
    EXPECT_EQ(m, ')');
    EXPECT_EQ(get_mirror_char(0x301B, &m), 1);
    EXPECT_EQ(m, 0x301A);
    EXPECT_EQ(get_mirror_char('a', &m), 0);
    EXPECT_EQ(free_list_lock(), 0);
    EXPECT_EQ(free_list_lock(), 0) << "recursive";
    EXPECT_EQ(free_list_unlock(), 0);
    EXPECT_EQ(free_list_unlock(), 0);
}

TEST(BidiApi, BadArguments) {
    UTF16_T out[4];
    uint16_t len = 7;
    EXPECT_EQ(reorder_arabic(nullptr, 0, nullptr, out, &len), -1);
    const UTF16_T s[] = {'a', 0};
    EXPECT_EQ(reorder_arabic(s, 0, nullptr, nullptr, &len), -1);
    uint8_t dir[2] = {1, 0};
    int8_t para = -1;
    EXPECT_EQ(reorder_text(nullptr, 1, dir, out, &para), -1);
}

// Threads share only the run free list: each gets what one thread alone gets.
TEST(BidiApi, ThreadsShareTheRunFreeList) {
    const W texts[] = {u"ab \u0627\u0628 cd", u"\u0627 12 \u0628\n(x) \u0644\u0627", u"12 34",
                       u"\u0628\u064A\u0631 - \u0661\u0662 / 3"};
    std::vector<W> want;
    for (const W &t : texts) want.push_back(bidi_shape(t));
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < 300; ++i) {
                const W &t = texts[(i + k) % 4];
                std::vector<UTF16_T> out(t.size());
                uint16_t len = 0;
                W z = t;
                (void)reorder_arabic(reinterpret_cast<const UTF16_T *>(z.c_str()), 0, nullptr, out.data(), &len);
                if (W(out.begin(), out.begin() + len) != want[(i + k) % 4]) ++bad[k];
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bad[k], 0) << "thread " << k;
}

// --- mended faults ---

// Positions are 16-bit: longer text is refused, not wrapped.
TEST(BidiMends, LengthOver65535Refused) {
    std::vector<UTF16_T> s(65537, 'a');
    s[65536] = 0;
    std::vector<UTF16_T> out(65536);
    uint16_t len = 7;
    EXPECT_EQ(reorder_arabic(s.data(), 0, nullptr, out.data(), &len), -1);
    uint8_t dir[2] = {1, 0};
    int8_t para = -1;
    EXPECT_EQ(reorder_text(s.data(), 65536, dir, out.data(), &para), -1);
    // 65535 is the longest text taken.
    s[65535] = 0;
    s[0] = 0x0627;
    EXPECT_EQ(reorder_arabic(s.data(), 0, nullptr, out.data(), &len), 0);
    EXPECT_EQ(len, 65535);
    EXPECT_EQ(out[65534], 0x0627) << "the alef ends the visual line";
}

struct MendCase {
    const char *name;
    W in;
    uint8_t auto_flag;
    uint8_t base;
    W out;
};

class BidiMendCases : public ::testing::TestWithParam<MendCase> {};

TEST_P(BidiMendCases, ReadsAsUba) {
    const MendCase &c = GetParam();
    Reordered r = bidi_reorder(c.in, c.auto_flag, c.base);
    EXPECT_EQ(r.text, c.out) << hex(r.text);
}

INSTANTIATE_TEST_SUITE_P(Bidi, BidiMendCases,
                         ::testing::Values(
                             // The start of text is the base level's strong class for EN.
                             MendCase{"digits_at_start_ltr", u"12 34", 0, 0, u"12 34"},
                             // Neutral runs in a row resolve as one against the strong runs around.
                             MendCase{"neutral_runs_as_one", u"\u0627 ! \u0628", 0, 0, u"\u0628 ! \u0627"},
                             // ET becomes EN before EN becomes L (each rule over all runs first).
                             MendCase{"rule_order_in_pass_2", u"a1$", 0, 1, u"a1$"},
                             // A separator the weak rules made ON is resolved as a neutral.
                             MendCase{"separator_between_arabic", u"\u0627/\u0628", 0, 0, u"\u0628/\u0627"}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(BidiMends, OutOfMemoryLeavesReorderedText) {
    W in = u"ab \u0627\u0628";
    (void)bidi_shape(in);  // fills the run free list
    int32_t res = 0;
    W out;
    {
        tvmw::test::FailAllocs f(1);  // the class array, then not the joining array
        out = bidi_shape(in, nullptr, &res);
    }
    EXPECT_EQ(res, -5);
    EXPECT_EQ(out, W(u"ab \u0628\u0627"));
    {
        tvmw::test::FailAllocs f(0);  // no class array: the text stays as it was
        Reordered r = bidi_reorder(in, 1, 0);
        EXPECT_EQ(r.text, in);
    }
}

// --- deliberate differences from ICU, each shown against ICU ---

W icu_reorder(const W &in, UBiDiLevel level) {
    UErrorCode e = U_ZERO_ERROR;
    UBiDi *b = ubidi_openSized(static_cast<int32_t>(in.size()), 0, &e);
    ubidi_setPara(b, in.data(), static_cast<int32_t>(in.size()), level, nullptr, &e);
    W out(in.size() + 8, u'\0');
    int32_t n = ubidi_writeReordered(b, &out[0], static_cast<int32_t>(out.size()), UBIDI_DO_MIRRORING, &e);
    ubidi_close(b);
    EXPECT_TRUE(U_SUCCESS(e)) << u_errorName(e);
    out.resize(U_SUCCESS(e) ? static_cast<size_t>(n) : 0);
    return out;
}

struct DiffCase {
    const char *name;
    W in;
    uint8_t base;
    W ours;
};

class BidiDifferences : public ::testing::TestWithParam<DiffCase> {};

TEST_P(BidiDifferences, DiffersFromIcuAsIntended) {
    const DiffCase &c = GetParam();
    Reordered r = bidi_reorder(c.in, 0, c.base);
    EXPECT_EQ(r.text, c.ours) << hex(r.text);
    EXPECT_NE(icu_reorder(c.in, c.base), c.ours) << "ICU reads it the same way";
}

INSTANTIATE_TEST_SUITE_P(Bidi, BidiDifferences,
                         ::testing::Values(
                             // Hebrew (and every script outside the Arabic ranges) is L.
                             DiffCase{"hebrew_is_l", u"\u05D0\u05D1", 0, u"\u05D0\u05D1"},
                             // '-' is ET: it joins the number that follows.
                             DiffCase{"minus_is_et", u"-1", 1, u"-1"},
                             // '/' is ES: not a separator of Arabic-Indic numbers.
                             DiffCase{"slash_is_es", u"\u0627\u0661/\u0662", 0, u"\u0662/\u0661\u0627"},
                             // Embedding controls are L: no explicit levels.
                             DiffCase{"controls_are_l", u"\u202Eab", 0, u"\u202Eab"},
                             // No bracket pairs: each bracket is resolved as a neutral.
                             DiffCase{"no_bracket_pairs", u"\u0627(\u0628)a", 0, u"\u0628)\u0627)a"},
                             // No X9: a boundary neutral stays in place at the base level.
                             DiffCase{"boundary_neutral_kept", u"\u0627\u00AD\u0628", 0, u"\u0627\u00AD\u0628"},
                             // No L1: a tab between L runs is not reset to the paragraph level.
                             DiffCase{"no_segment_reset", u"a\tb", 1, u"a\tb"}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(BidiDifferencesMisc, OnlyTheThirtySevenPairsMirror) {
    uint16_t m = 0;
    EXPECT_EQ(get_mirror_char(0x2264, &m), 1);
    EXPECT_EQ(m, 0x2265);
    EXPECT_NE(u_charMirror(0x2208), 0x2208) << "ICU mirrors the element sign";
    EXPECT_EQ(get_mirror_char(0x2208, &m), 0);
    size_t pairs = 0;
    for (const BIDI_MIRROR_T &p : Bidi_Mirroring_Char) {
        uint16_t back = 0;
        ASSERT_EQ(get_mirror_char(p.ui2_mirror, &back), 1);
        EXPECT_EQ(back, p.ui2_char);
        if (p.ui2_char < p.ui2_mirror) ++pairs;
    }
    EXPECT_EQ(pairs, 37U);
}

TEST(BidiDifferencesMisc, ParagraphsReversedAndDirectionCarried) {
    // The first paragraph finds L; the second then starts right to left.
    uint8_t dir[2] = {1, 0};
    W out = bidi_shape(u"ab\n1 2", dir);
    EXPECT_EQ(out, W(u"2 1ab\n")) << hex(out);
    EXPECT_EQ(dir[1], 1);
}

// --- the conformance file ---

int class_by_name(const char *p, size_t n) {
    static const char *const names[] = {"L",  "LRE", "LRO", "R",   "AL", "RLE", "RLO", "PDF", "EN", "ES",
                                        "ET", "AN",  "CS",  "NSM", "BN", "B",   "S",   "WS",  "ON"};
    for (int i = 0; i < 19; ++i) {
        if (std::strlen(names[i]) == n && std::memcmp(names[i], p, n) == 0) return i;
    }
    return -1;
}

// Characters of each class, by this module's tables, for the positions of
// a test line (distinct where the class has several).
char16_t char_of(int cls, size_t pos) {
    static const char16_t *const pool[19] = {
        u"abcdefghijklmnopqrstuvwxyz",
        nullptr,
        nullptr,
        nullptr,
        u"\u0628\u062A\u062B\u062C\u062D\u062E\u062F\u0630\u0631\u0632\u0633\u0634",
        nullptr,
        nullptr,
        nullptr,
        u"0123456789",
        u"/",
        u"#$%+-",
        u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669",
        u",.:",
        u"\u064B\u064C\u064D\u064E\u064F\u0650\u0651\u0652",
        nullptr,
        nullptr,
        nullptr,
        u" \f",
        u"!\"&'*;?@\\^_`|~"};
    const std::u16string_view p(pool[cls]);
    return p[pos % p.size()];
}

bool bidi_test_class_ok(int c) {
    return c == BIDI_L || c == BIDI_AL || (c >= BIDI_EN && c <= BIDI_NSM) || c == BIDI_WS || c == BIDI_ON;
}

TEST(BidiConformance, BidiTestLinesOfTheModulesClasses) {
    std::ifstream f(std::string(kUnicodeDir) + "BidiTest.txt");
    if (!f) GTEST_SKIP() << "unicode-data is not installed";
    f.seekg(0, std::ios::end);
    std::string all(static_cast<size_t>(f.tellg()), '\0');
    f.seekg(0);
    f.read(&all[0], static_cast<std::streamsize>(all.size()));
    std::vector<size_t> order;
    size_t lines = 0, cases = 0, failures = 0;
    W text, want;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        const char *p = all.data() + at;
        const char *e = all.data() + end;
        at = end + 1;
        if (p == e || *p == '#') continue;
        if (*p == '@') {
            if (e - p > 9 && std::memcmp(p, "@Reorder:", 9) == 0) {
                order.clear();
                for (const char *q = p + 9; q < e;) {
                    while (q < e && (*q == ' ' || *q == '\t')) ++q;
                    if (q == e) break;
                    size_t v = 0;
                    while (q < e && *q >= '0' && *q <= '9') v = v * 10 + static_cast<size_t>(*q++ - '0');
                    order.push_back(v);
                }
            }
            continue;
        }
        const char *semi = static_cast<const char *>(std::memchr(p, ';', static_cast<size_t>(e - p)));
        if (semi == nullptr) continue;
        text.clear();
        bool ours = true;
        for (const char *q = p; q < semi && ours;) {
            while (q < semi && *q == ' ') ++q;
            const char *t = q;
            while (q < semi && *q != ' ') ++q;
            if (q == t) break;
            int c = class_by_name(t, static_cast<size_t>(q - t));
            ours = c >= 0 && bidi_test_class_ok(c);
            if (ours) text += char_of(c, text.size());
        }
        if (!ours) continue;
        const int bits = std::atoi(semi + 1);
        want.clear();
        for (size_t i : order) want += text[i];
        ++lines;
        for (int bit : {1, 2, 4}) {
            if ((bits & bit) == 0) continue;
            ++cases;
            Reordered r = bit == 1 ? bidi_reorder(text, 1, 0) : bidi_reorder(text, 0, bit == 4 ? 1 : 0);
            if (r.text != want && ++failures <= 10) {
                ADD_FAILURE() << std::string(p, e) << ": " << hex(r.text) << "want " << hex(want);
            }
        }
    }
    EXPECT_EQ(failures, 0U);
    EXPECT_EQ(lines, 21720U);
    EXPECT_EQ(cases, 33330U);
}

// --- ICU's reordering on generated text ---

TEST(BidiIcu, GeneratedStringsReorderAsIcu) {
    // Characters ICU classes as this module does (no brackets: ICU pairs them).
    const W pool =
        u"abcXYZ0123456789\u0627\u0628\u062C\u0644\u0647\u064A\u0660\u0661\u0669\u064E   #$%,.:!\"&*;?@<>"
        u"\u00AB\u00BB";
    // 10^5 natively, 10^4 in the 32-bit runs under qemu, fewer under the
    // sanitizers (a few seconds each).
#if defined(TVMW_TEST_ASAN) || defined(TVMW_TEST_TSAN)
    const int n = 30000;
#else
    const int n = sizeof(void *) == 4 ? 10000 : 100000;
#endif
    std::mt19937 rng(20261215);
    int failures = 0;
    for (int k = 0; k < n; ++k) {
        W s(1 + rng() % 24, u' ');
        for (char16_t &c : s) c = pool[rng() % pool.size()];
        int mode = static_cast<int>(rng() % 3);
        Reordered r = mode == 0 ? bidi_reorder(s, 1, 0) : bidi_reorder(s, 0, static_cast<uint8_t>(mode - 1));
        W icu = icu_reorder(s, mode == 0 ? UBIDI_DEFAULT_LTR : static_cast<UBiDiLevel>(mode - 1));
        if (r.text != icu && ++failures <= 10) {
            ADD_FAILURE() << "mode " << mode << " in " << hex(s) << "ours " << hex(r.text) << "ICU " << hex(icu);
        }
    }
    EXPECT_EQ(failures, 0);
}

// --- tables against ICU and UnicodeData ---

int icu_class(UChar32 c) {
    switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT: return BIDI_L;
    case U_RIGHT_TO_LEFT: return BIDI_R;
    case U_EUROPEAN_NUMBER: return BIDI_EN;
    case U_EUROPEAN_NUMBER_SEPARATOR: return BIDI_ES;
    case U_EUROPEAN_NUMBER_TERMINATOR: return BIDI_ET;
    case U_ARABIC_NUMBER: return BIDI_AN;
    case U_COMMON_NUMBER_SEPARATOR: return BIDI_CS;
    case U_BLOCK_SEPARATOR: return BIDI_B;
    case U_SEGMENT_SEPARATOR: return BIDI_S;
    case U_WHITE_SPACE_NEUTRAL: return BIDI_WS;
    case U_RIGHT_TO_LEFT_ARABIC: return BIDI_AL;
    case U_DIR_NON_SPACING_MARK: return BIDI_NSM;
    case U_BOUNDARY_NEUTRAL: return BIDI_BN;
    case U_LEFT_TO_RIGHT_EMBEDDING: return BIDI_LRE;
    case U_LEFT_TO_RIGHT_OVERRIDE: return BIDI_LRO;
    case U_RIGHT_TO_LEFT_EMBEDDING: return BIDI_RLE;
    case U_RIGHT_TO_LEFT_OVERRIDE: return BIDI_RLO;
    case U_POP_DIRECTIONAL_FORMAT: return BIDI_PDF;
    default: return BIDI_ON;  // other neutrals and the isolates
    }
}

TEST(BidiTables, ClassesJoiningAndMirrorsAsIcu) {
    auto pinned = [](UChar32 c) { return c == '+' || c == '-' || c == '/' || (c >= 0x74A && c <= 0x74F); };
    for (UChar32 c = 0; c <= 0x77F; ++c) {
        bool table = c < 0x100 || (c >= 0x600 && c <= 0x6FF) || c >= 0x74A;
        if (!table || pinned(c)) continue;
        EXPECT_EQ(wgl_bidi_get_class(static_cast<UTF16_T>(c)), icu_class(c)) << std::hex << c;
        if (c < 0x600) continue;
        int want = 0;
        switch (u_getIntPropertyValue(c, UCHAR_JOINING_TYPE)) {
        case U_JT_RIGHT_JOINING: want = ARAB_JT_RIGHT; break;
        case U_JT_DUAL_JOINING: want = ARAB_JT_DUAL; break;
        case U_JT_JOIN_CAUSING: want = ARAB_JT_CAUSING; break;
        case U_JT_TRANSPARENT: want = ARAB_JT_TRANSPARENT; break;
        case U_JT_LEFT_JOINING: want = 2; break;
        default: want = 0; break;  // non-joining: listed (5) or not (7)
        }
        uint8_t jt = wgl_bidi_get_joining(static_cast<UTF16_T>(c));
        if (want == 0) {
            EXPECT_TRUE(jt == ARAB_JT_NON_JOINING || jt == ARAB_JT_NONE) << std::hex << c;
        } else {
            EXPECT_EQ(jt, want) << std::hex << c;
        }
    }
    EXPECT_EQ(wgl_bidi_get_joining(0xAD), ARAB_JT_TRANSPARENT);
    EXPECT_EQ(wgl_bidi_get_joining(0x200D), ARAB_JT_CAUSING);
    EXPECT_EQ(wgl_bidi_get_joining(0x7FA), ARAB_JT_CAUSING);
    EXPECT_EQ(wgl_bidi_get_joining('a'), ARAB_JT_NONE);
    for (const BIDI_MIRROR_T &p : Bidi_Mirroring_Char) {
        EXPECT_EQ(static_cast<UChar32>(p.ui2_mirror), u_charMirror(p.ui2_char)) << std::hex << p.ui2_char;
    }
    // The pinned ranges.
    EXPECT_EQ(wgl_bidi_get_class('+'), BIDI_ET);
    EXPECT_EQ(wgl_bidi_get_class('-'), BIDI_ET);
    EXPECT_EQ(wgl_bidi_get_class('/'), BIDI_ES);
    EXPECT_EQ(wgl_bidi_get_class(0x74A), BIDI_AL);
    EXPECT_EQ(wgl_bidi_get_class(0xFD3E), BIDI_ON);
    EXPECT_EQ(wgl_bidi_get_class(0xFD4F), BIDI_ON);
    EXPECT_EQ(wgl_bidi_get_class(0xFD50), BIDI_AL);
    EXPECT_EQ(wgl_bidi_get_class(0xFEFC), BIDI_AL);
    EXPECT_EQ(wgl_bidi_get_class(0xFEFD), BIDI_L);
    EXPECT_EQ(wgl_bidi_get_class(0x0780), BIDI_L);
}

// UnicodeData's presentation forms: "<form> letter" and "<form> a b".
struct Presentation {
    std::map<std::pair<int, UTF16_T>, UTF16_T> single;              // (form, letter) -> code
    std::map<std::tuple<int, UTF16_T, UTF16_T>, UTF16_T> ligature;  // (form, a, b) -> code
    std::map<UTF16_T, UTF16_T> isolated_of;                         // isolated code -> letter
};

const Presentation &presentation() {
    static const Presentation p = [] {
        Presentation r;
        std::ifstream f(std::string(kUnicodeDir) + "UnicodeData.txt");
        std::string line;
        const std::pair<const char *, int> kinds[] = {{"<isolated> ", ARAB_FORM_ISOLATED},
                                                      {"<final> ", ARAB_FORM_FINAL},
                                                      {"<medial> ", ARAB_FORM_MEDIAL},
                                                      {"<initial> ", ARAB_FORM_INITIAL}};
        while (std::getline(f, line)) {
            // Only the presentation forms: field 5 starts with one of the kinds.
            size_t f1 = line.find(';');
            size_t f5 = f1;
            for (int k = 1; k < 5 && f5 != std::string::npos; ++k) f5 = line.find(';', f5 + 1);
            if (f5 == std::string::npos || f5 + 1 >= line.size() || line[f5 + 1] != '<') continue;
            const size_t f6 = line.find(';', f5 + 1);
            const std::string d = line.substr(f5 + 1, f6 - f5 - 1);
            auto code = static_cast<UTF16_T>(std::stoul(line.substr(0, f1), nullptr, 16));
            for (const auto &k : kinds) {
                if (d.rfind(k.first, 0) != 0) continue;
                std::vector<UTF16_T> parts;
                for (size_t q = std::strlen(k.first); q < d.size();) {
                    size_t used = 0;
                    parts.push_back(static_cast<UTF16_T>(std::stoul(d.substr(q), &used, 16)));
                    q += used + 1;
                }
                if (parts.size() == 1) {
                    r.single.emplace(std::make_pair(k.second, parts[0]), code);
                    if (k.second == ARAB_FORM_ISOLATED) r.isolated_of.emplace(code, parts[0]);
                } else if (parts.size() == 2) {
                    r.ligature.emplace(std::make_tuple(k.second, parts[0], parts[1]), code);
                }
            }
        }
        return r;
    }();
    return p;
}

TEST(BidiTables, FormsAreUnicodeDataPresentationForms) {
    const Presentation &p = presentation();
    if (p.single.empty()) GTEST_SKIP() << "unicode-data is not installed";
    for (UTF16_T c = 0x622; c <= 0x6D3; ++c) {
        for (uint8_t form : {ARAB_FORM_ISOLATED, ARAB_FORM_FINAL, ARAB_FORM_MEDIAL, ARAB_FORM_INITIAL}) {
            const UTF16_T text[] = {c};
            auto it = p.single.find({form, c});
            UTF16_T want = (form == ARAB_FORM_ISOLATED || it == p.single.end()) ? c : it->second;
            EXPECT_EQ(select_char_glyph(0, text, &form), want) << std::hex << c << " form " << int(form);
        }
    }
}

TEST(BidiTables, LigaturesAreUnicodeDataPresentationForms) {
    const Presentation &p = presentation();
    if (p.ligature.empty()) GTEST_SKIP() << "unicode-data is not installed";
    int found[4] = {0, 0, 0, 0};
    for (const auto &[key, code] : p.ligature) {
        auto [form, a, b] = key;
        if (a < 0x621 || a > 0x64A || b < 0x621 || b > 0x64A) continue;
        // Logical text that puts the pair into the form's position; ain is
        // dual-joining and in no ligature.
        W in;
        if (form == ARAB_FORM_FINAL) in += u'\u0639';
        in += static_cast<char16_t>(a);
        in += static_cast<char16_t>(b);
        if (form == ARAB_FORM_INITIAL) in += u'\u0639';
        if (form == ARAB_FORM_MEDIAL) continue;
        W out = bidi_shape(in);
        if (out.size() == in.size()) continue;  // not one of the module's pairs
        ASSERT_EQ(out.size(), in.size() - 1) << hex(in);
        size_t at = form == ARAB_FORM_INITIAL ? 1 : 0;
        EXPECT_EQ(out[at], code) << hex(in) << "-> " << hex(out);
        ++found[form];
    }
    EXPECT_EQ(found[ARAB_FORM_ISOLATED], 23);
    EXPECT_EQ(found[ARAB_FORM_FINAL], 24);
    EXPECT_EQ(found[ARAB_FORM_INITIAL], 18);
}

// --- ICU's shaping ---

bool has_ligature_pair(const W &s) {
    static std::map<std::pair<char16_t, char16_t>, bool> known;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        auto key = std::make_pair(s[i], s[i + 1]);
        auto it = known.find(key);
        if (it == known.end()) {
            // The pair shapes to one character in some position.
            const W in = s.substr(i, 2);
            const bool lig = bidi_shape(in).size() < 2 || bidi_shape(u"\u0628" + in).size() < 3 ||
                             bidi_shape(in + u"\u0628").size() < 3;
            it = known.emplace(key, lig).first;
        }
        if (it->second) return true;
    }
    return false;
}

// ICU's shaping of visual text, its presentation forms mapped to this
// module's (isolated forms keep the letter's code, the fatha stays a mark).
W icu_shape(const W &vis, const Presentation &p) {
    W icu(vis.size() + 4, u'\0');
    UErrorCode e = U_ZERO_ERROR;
    int32_t len = u_shapeArabic(vis.data(), static_cast<int32_t>(vis.size()), &icu[0], static_cast<int32_t>(icu.size()),
                                U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_VISUAL_LTR, &e);
    EXPECT_TRUE(U_SUCCESS(e)) << u_errorName(e);
    icu.resize(U_SUCCESS(e) ? static_cast<size_t>(len) : 0);
    for (char16_t &c : icu) {
        if (c == 0xFE76 || c == 0xFE77) c = 0x064E;  // ICU shapes the fatha too
        auto it = p.isolated_of.find(c);
        if (it != p.isolated_of.end()) c = it->second;
    }
    return icu;
}

TEST(BidiIcu, LetterStringsShapeAsIcu) {
    const Presentation &p = presentation();
    if (p.isolated_of.empty()) GTEST_SKIP() << "unicode-data is not installed";
    W letters;
    // Not U+0649: UnicodeData gives it initial and medial forms (U+FBE8,
    // U+FBE9) that ICU's shaper does not use.
    for (char16_t c = 0x621; c <= 0x64A; ++c) {
        if ((c < 0x63B || c > 0x640) && c != 0x649) letters += c;
    }
    letters += u"\u064E\u067E\u0686\u06A9\u06AF";
    std::mt19937 rng(7);
    const int n = sizeof(void *) == 4 ? 300 : 3000;
    int tried = 0;
    for (int k = 0; k < n; ++k) {
        W s(1 + rng() % 8, u' ');
        for (char16_t &c : s) c = letters[rng() % letters.size()];
        // ICU joins lam and alef across a mark; this module does not.
        W bare;
        for (char16_t c : s) {
            if (c != 0x064E) bare += c;
        }
        if (has_ligature_pair(s) || has_ligature_pair(bare)) continue;
        ++tried;
        W ours = bidi_shape(s);
        // ICU on the visual text (all right to left: the logical text reversed).
        EXPECT_EQ(ours, icu_shape(W(s.rbegin(), s.rend()), p)) << "in " << hex(s);
    }
    EXPECT_GT(tried, n / 4);
}

// Several paragraphs of letters, either direction: each is shaped as ICU
// shapes it alone (the paragraphs in reverse order, each one's letters right
// to left, its separator after them left to right, before them right to
// left); no letter joins one of another paragraph.
TEST(BidiIcu, ParagraphsShapeAsIcuEachOnItsOwn) {
    const Presentation &p = presentation();
    if (p.isolated_of.empty()) GTEST_SKIP() << "unicode-data is not installed";
    const W letters = u"\u0628\u062A\u062C\u062F\u0631\u0633\u0639\u0641\u0645\u0646\u0647\u0648";
    const W seps = u"\n\r\u2029";
    std::mt19937 rng(11);
    const int n = sizeof(void *) == 4 ? 100 : 1000;
    int tried = 0;
    for (int k = 0; k < n; ++k) {
        const uint8_t base = static_cast<uint8_t>(k % 2);
        std::vector<W> paras(2 + rng() % 3);
        W s;
        for (size_t i = 0; i < paras.size(); ++i) {
            paras[i].resize(1 + rng() % 5);
            for (char16_t &c : paras[i]) c = letters[rng() % letters.size()];
            if (i + 1 < paras.size()) paras[i] += seps[rng() % seps.size()];
            s += paras[i];
        }
        // Pairs this module fuses and ICU's letter shaping does not are left
        // out (see above); the separators between paragraphs make none.
        if (has_ligature_pair(s)) continue;
        ++tried;
        W want;
        for (auto it = paras.rbegin(); it != paras.rend(); ++it) {
            W letters_only = *it, sep;
            if (seps.find(letters_only.back()) != W::npos) {
                sep = letters_only.substr(letters_only.size() - 1);
                letters_only.pop_back();
            }
            W shaped = icu_shape(W(letters_only.rbegin(), letters_only.rend()), p);
            want += base == 0 ? shaped + sep : sep + shaped;
        }
        uint8_t dir[2] = {0, base};
        EXPECT_EQ(bidi_shape(s, dir), want) << "in " << hex(s) << " base " << int{base};
    }
    EXPECT_GT(tried, n / 4);
}

}  // namespace
