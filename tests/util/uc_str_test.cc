// w2s string functions and UTF-8 conversion, checked against glibc iconv.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/util/iconv_ref.h"
#include "x_uc_str.h"

namespace {

// A w2s string with its terminator.
using W2s = std::vector<UTF16_T>;

// Copies unit by unit, so surrogates pass through unchanged, paired or not. A temporary such as
// w(u"de").data() stays valid only until the end of the full expression that uses it.
W2s w(const std::u16string &s) {
    W2s v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// Reads up to the first zero unit, so the buffer must be terminated; call it on an output only
// after the conversion has reported success.
std::u16string u16(const UTF16_T *p) {
    std::u16string s;
    for (; *p != 0; ++p) s.push_back(static_cast<char16_t>(*p));
    return s;
}

// Guard values for output buffers: a slot that still holds one after a call was not written.
constexpr UTF16_T kCanary = 0xCAFE;
constexpr char kByteCanary = '\x5A';

// ---------------------------------------------------------------- access and search

TEST(W2sAccess, NullStringsGiveZeroOrNull) {
    // A zero from the getters is ambiguous, as it is also what a terminator reads as. The writing
    // calls, set and reverse, report null with -5 instead.
    EXPECT_EQ(x_uc_w2s_get(nullptr, 3), 0);
    EXPECT_EQ(x_uc_w2s_rget(nullptr, 7, 3), 0);
    EXPECT_EQ(x_uc_w2s_get_ptr(nullptr, 3), nullptr);
    EXPECT_EQ(x_uc_w2s_set(nullptr, 0, 'a'), -5);
    EXPECT_EQ(x_uc_w2s_strlen(nullptr), 0u);
    EXPECT_EQ(x_uc_w2s_chr(nullptr, 'a'), nullptr);
    EXPECT_EQ(x_uc_w2s_rchr(nullptr, 'a'), nullptr);
    EXPECT_EQ(x_uc_w2s_reverse(nullptr), -5);
}

TEST(W2sAccess, GetSetAndLengthCountUnits) {
    W2s s = w(u"h\u00E9llo\U0001F600");  // the emoji is two units
    EXPECT_EQ(x_uc_w2s_strlen(s.data()), 7u);
    EXPECT_EQ(x_uc_w2s_get(s.data(), 1), 0x00E9);
    // The 12345 has no effect on the result: index 5 counts from the start of the string and
    // yields the first half of the emoji's pair.
    EXPECT_EQ(x_uc_w2s_rget(s.data(), 12345, 5), 0xD83D);
    EXPECT_EQ(x_uc_w2s_get_ptr(s.data(), 6), &s[6]);
    EXPECT_EQ(x_uc_w2s_set(s.data(), 0, 'H'), 0);
    EXPECT_EQ(s[0], 'H');
}

TEST(W2sSearch, ChrFindsFirstAndRchrLastWithinTheString) {
    W2s s = w(u"abcabc");
    EXPECT_EQ(x_uc_w2s_chr(s.data(), 'b'), &s[1]);
    EXPECT_EQ(x_uc_w2s_rchr(s.data(), 'b'), &s[4]);
    EXPECT_EQ(x_uc_w2s_chr(s.data(), 'z'), nullptr);
    EXPECT_EQ(x_uc_w2s_rchr(s.data(), 'z'), nullptr);
    // Searching for zero finds nothing, unlike strchr, which would return the terminator's
    // address.
    EXPECT_EQ(x_uc_w2s_chr(s.data(), 0), nullptr);
}

TEST(W2sSearch, ChrExReportsTheIndex) {
    W2s s = w(u"xy\uEA06z");
    uint32_t idx = 99;
    EXPECT_EQ(x_uc_w2s_chr_ex(s.data(), 0xEA06, &idx), &s[2]);
    EXPECT_EQ(idx, 2u);

    W2s empty = w(u"");
    // None of the three failing calls below may touch the index, so 99 must survive them. The last
    // one searches for a unit that is present at position 0 and still returns null, because the
    // index pointer is required.
    idx = 99;
    EXPECT_EQ(x_uc_w2s_chr_ex(empty.data(), 'a', &idx), nullptr);
    EXPECT_EQ(x_uc_w2s_chr_ex(nullptr, 'a', &idx), nullptr);
    EXPECT_EQ(x_uc_w2s_chr_ex(s.data(), 'x', nullptr), nullptr);
    EXPECT_EQ(idx, 99u);
}

TEST(W2sSearch, RchrExWalksBackwardsOverAtMostNUnits) {
    W2s s = w(u"a-bc-de");
    // The search starts on the last unit, not on the terminator. The count includes the starting
    // unit, so 7 covers s[6] down to s[0] exactly and a larger count would reach before the
    // string.
    UTF16_T *end = &s[6];
    uint32_t steps = 99;
    // From s[6] the nearer dash is at s[4], so two steps are reported; the dash at s[1] is not
    // reached.
    EXPECT_EQ(x_uc_w2s_rchr_ex(end, 7, '-', &steps), &s[4]);
    EXPECT_EQ(steps, 2u);
    EXPECT_EQ(x_uc_w2s_rchr_ex(end, 1, 'e', &steps), &s[6]);
    EXPECT_EQ(steps, 0u);
    EXPECT_EQ(x_uc_w2s_rchr_ex(end, 2, '-', &steps), nullptr);  // '-' is 3 units back
    EXPECT_EQ(x_uc_w2s_rchr_ex(end, 0, 'e', &steps), nullptr);
    EXPECT_EQ(x_uc_w2s_rchr_ex(nullptr, 3, 'e', &steps), nullptr);
    EXPECT_EQ(x_uc_w2s_rchr_ex(end, 3, 'e', nullptr), nullptr);
}

TEST(W2sReverse, ReversesUnitsInPlace) {
    struct Row {
        const char *name;
        std::u16string in, out;
    };
    // The odd row keeps its middle unit, c, in place. The empty and one-unit rows have nothing to
    // swap and must still return 0.
    const Row rows[] = {
        {"empty", u"", u""},
        {"one", u"a", u"a"},
        {"even", u"abcd", u"dcba"},
        {"odd", u"abcde", u"edcba"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        W2s s = w(r.in);
        EXPECT_EQ(x_uc_w2s_reverse(s.data()), 0);
        EXPECT_EQ(u16(s.data()), r.out);
    }
}

// ---------------------------------------------------------------- copy, concatenate, compare

TEST(W2sCopy, CopiesAndConcatenatesLikeTheCLibrary) {
    // The buffer starts full of canaries, so the end of the text has to come from the terminator
    // that strcpy writes.
    W2s dst(16, kCanary);
    W2s src = w(u"abc");
    EXPECT_EQ(x_uc_w2s_strcpy(dst.data(), src.data()), dst.data());
    EXPECT_EQ(u16(dst.data()), u"abc");
    EXPECT_EQ(x_uc_w2s_strcat(dst.data(), w(u"de").data()), dst.data());
    EXPECT_EQ(u16(dst.data()), u"abcde");
    // The count limits the units appended, not the total: f and g are added and the terminator
    // goes to dst[7], which leaves dst[8] untouched.
    EXPECT_EQ(x_uc_w2s_strncat(dst.data(), w(u"fgh").data(), 2), dst.data());
    EXPECT_EQ(u16(dst.data()), u"abcdefg");
    EXPECT_EQ(dst[8], kCanary);

    W2s part(8, kCanary);
    EXPECT_EQ(x_uc_w2s_strncpy(part.data(), w(u"wxyz").data(), 2), part.data());
    EXPECT_EQ(part[0], 'w');
    EXPECT_EQ(part[1], 'x');
    EXPECT_EQ(part[2], kCanary) << "strncpy does not terminate a cut copy";
}

TEST(W2sCopy, NullSideDoesNothingAndReturnsDst) {
    W2s dst = w(u"keep");
    EXPECT_EQ(x_uc_w2s_strcpy(dst.data(), nullptr), dst.data());
    EXPECT_EQ(x_uc_w2s_strncpy(dst.data(), nullptr, 3), dst.data());
    EXPECT_EQ(x_uc_w2s_strcat(dst.data(), nullptr), dst.data());
    EXPECT_EQ(x_uc_w2s_strncat(dst.data(), nullptr, 3), dst.data());
    EXPECT_EQ(u16(dst.data()), u"keep");
    // Returning dst also holds when dst itself is null, so the result is null and the source is
    // not copied anywhere.
    EXPECT_EQ(x_uc_w2s_strcpy(nullptr, dst.data()), nullptr);
    EXPECT_EQ(x_uc_w2s_strcat(nullptr, dst.data()), nullptr);
}

// Reduces a comparison result to -1, 0 or 1, since the tests fix only its sign and not its size.
int sign(int32_t v) { return (v > 0) - (v < 0); }

TEST(W2sCompare, OrdersByCodeUnitWithNullFirst) {
    struct Row {
        const char *name;
        const char16_t *a, *b;
        uint32_t n;
        int strcmp_sign, strncmp_sign;
    };
    // Units are compared, not code points: U+10000 begins with the unit 0xD800, so U+FFFF sorts
    // after it. Null sorts before even an empty string, and two nulls are equal. With a count of
    // zero strncmp gives 0 whatever the arguments, null included, while strcmp still sees the
    // difference.
    const Row rows[] = {
        {"equal", u"abc", u"abc", 3, 0, 0},           {"less", u"abc", u"abd", 3, -1, -1},
        {"prefix_shorter", u"ab", u"abc", 3, -1, -1}, {"equal_within_n", u"abX", u"abY", 2, -1, 0},
        {"n_zero_is_equal", u"a", u"b", 0, -1, 0},    {"code_unit_order", u"\uFFFF", u"\U00010000", 1, 1, 1},
        {"null_first", nullptr, u"", 1, -1, -1},      {"null_second", u"", nullptr, 1, 1, 1},
        {"both_null", nullptr, nullptr, 1, 0, 0},     {"n_zero_with_null", nullptr, u"a", 0, -1, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // A std::u16string must not be built from null, hence the empty vector. The vectors are
        // named because pa and pb point into them and are used until the end of the loop body.
        W2s a = r.a ? w(r.a) : W2s();
        W2s b = r.b ? w(r.b) : W2s();
        const UTF16_T *pa = r.a ? a.data() : nullptr;
        const UTF16_T *pb = r.b ? b.data() : nullptr;
        EXPECT_EQ(sign(x_uc_w2s_strcmp(pa, pb)), r.strcmp_sign);
        EXPECT_EQ(sign(x_uc_w2s_strncmp(pa, pb, r.n)), r.strncmp_sign);
    }
}

// ---------------------------------------------------------------- case

TEST(W2sCase, ChangesAsciiLettersOnly) {
    // cap counts units including the terminator, so "abc" needs 4 and fails with -2 at 3.
    struct Row {
        const char *name;
        const char16_t *src;
        uint32_t cap;
        int32_t rc;
        const char16_t *upper, *lower;
    };
    // The edge row holds the neighbours of both alphabets, @ and [ around A to Z and ` and {
    // around a to z, to catch a range that is off by one. The rows with a unit outside ASCII have
    // ample room, so their -4 can only come from the text; one such unit refuses the whole string.
    const Row rows[] = {
        {"letters", u"abc", 4, 0, u"ABC", u"abc"},
        {"mixed_ascii", u"Hello, World 1!", 16, 0, u"HELLO, WORLD 1!", u"hello, world 1!"},
        {"edges_of_alphabet", u"@AZ[`az{", 9, 0, u"@AZ[`AZ{", u"@az[`az{"},
        {"empty", u"", 1, 0, u"", u""},
        {"outside_ascii", u"\u00E9", 8, -4, nullptr, nullptr},
        {"outside_ascii_among_ascii", u"ab\u00E9cd", 8, -4, nullptr, nullptr},
        {"unpaired_surrogate", u"a\xD800", 8, -4, nullptr, nullptr},
        {"no_room_for_terminator", u"abc", 3, -2, nullptr, nullptr},
        {"capacity_below_length", u"abc", 2, -2, nullptr, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        W2s src = w(r.src);
        for (int upper = 0; upper < 2; ++upper) {
            // One unit more than the capacity passed to the call; that extra slot is checked after
            // failures as well as successes.
            W2s dst(r.cap + 1, kCanary);
            int32_t rc = upper ? x_uc_w2s_toupper(dst.data(), r.cap, src.data(), 0)
                               : x_uc_w2s_tolower(dst.data(), r.cap, src.data(), 0);
            EXPECT_EQ(rc, r.rc);
            if (rc == 0) {
                EXPECT_EQ(u16(dst.data()), upper ? r.upper : r.lower);
            }
            EXPECT_EQ(dst[r.cap], kCanary);
        }
    }
}

TEST(W2sCase, RefusesBadArguments) {
    W2s src = w(u"abc");
    W2s dst(8, 0);
    EXPECT_EQ(x_uc_w2s_toupper(nullptr, 8, src.data(), 0), -5);
    EXPECT_EQ(x_uc_w2s_toupper(dst.data(), 8, nullptr, 0), -5);
    // Text and room are valid here, so the -1 comes from the non-zero last argument alone.
    EXPECT_EQ(x_uc_w2s_tolower(dst.data(), 8, src.data(), 1), -1);
}

// ---------------------------------------------------------------- UTF-8

// Every BMP code point outside the surrogates, in order.
W2s all_bmp_scalars() {
    W2s s;
    // Starts at 1 because a zero unit would end the string. Leaving out the 2048 surrogates gives
    // 65535 - 2048 = 63487 units.
    for (uint32_t cp = 1; cp <= 0xFFFF; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF) s.push_back(static_cast<UTF16_T>(cp));
    }
    s.push_back(0);
    return s;
}

TEST(Utf8, EveryBmpCodePointRoundTripsAndMatchesIconv) {
    IconvRef to_utf8("UTF-8", "UTF-16LE");
    ASSERT_TRUE(to_utf8.ok());
    const W2s all = all_bmp_scalars();
    std::string le;  // UTF-16LE bytes, written out explicitly
    // Stops before the terminator, so iconv converts the text only and the expected size has no
    // byte for the end. Low byte first matches UTF-16LE whatever the host's byte order: 0x00E9
    // becomes E9 00.
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        le.push_back(static_cast<char>(all[i] & 0xFF));
        le.push_back(static_cast<char>(all[i] >> 8));
    }
    std::vector<uint8_t> expected;
    ASSERT_TRUE(to_utf8.convert(le.data(), le.size(), &expected));

    // Exactly the text plus its terminator: 127 one-byte, 1920 two-byte and 61440 three-byte code
    // points make 188287 bytes, plus 1. Success therefore also shows that no spare room is asked
    // for.
    std::string utf8(expected.size() + 1, kByteCanary);
    ASSERT_EQ(x_uc_w2s_to_ps(all.data(), utf8.data(), static_cast<uint32_t>(utf8.size())), 0);
    EXPECT_EQ(std::strlen(utf8.c_str()), expected.size());
    EXPECT_TRUE(std::memcmp(utf8.data(), expected.data(), expected.size()) == 0);

    // Sized with the terminator and no more, so the way back must fit exactly too.
    W2s back(all.size(), kCanary);
    ASSERT_EQ(x_uc_ps_to_w2s(utf8.c_str(), back.data(), static_cast<uint32_t>(back.size())), 0);
    EXPECT_TRUE(back == all);
}

TEST(Utf8, EachBmpCodePointAloneNeedsItsBytesPlusTerminator) {
    for (uint32_t cp = 1; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const UTF16_T src[2] = {static_cast<UTF16_T>(cp), 0};
        // The UTF-8 length by range: 0x7F takes 1 byte, 0xE9 takes 2 and 0xEA06 takes 3. Four-byte
        // forms start above the BMP and cannot occur here.
        const uint32_t need = cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
        char out[5];
        std::memset(out, kByteCanary, sizeof(out));
        // Room for the bytes but not for the terminator must fail. The checks are ASSERTs, so the
        // first bad code point ends the test and is named in hex instead of tens of thousands
        // being reported.
        ASSERT_EQ(x_uc_w2s_to_ps(src, out, need), -2) << std::hex << cp;
        ASSERT_EQ(out[need], kByteCanary) << std::hex << cp;
        ASSERT_EQ(x_uc_w2s_to_ps(src, out, need + 1), 0) << std::hex << cp;
        ASSERT_EQ(std::strlen(out), need) << std::hex << cp;
        UTF16_T back[3] = {kCanary, kCanary, kCanary};
        // One unit holds the character but not the terminator, so it fails; two are enough, and
        // the third slot stays a guard.
        ASSERT_EQ(x_uc_ps_to_w2s(out, back, 1), -2) << std::hex << cp;
        ASSERT_EQ(x_uc_ps_to_w2s(out, back, 2), 0) << std::hex << cp;
        ASSERT_EQ(back[0], cp);
        ASSERT_EQ(back[1], 0);
        ASSERT_EQ(back[2], kCanary);
    }
}

TEST(Utf8, ToUtf8EdgeCases) {
    struct Row {
        const char *name;
        std::u16string src;
        uint32_t size;
        int32_t rc;
        const char *out;
    };
    // size counts bytes with the terminator: U+00E9 becomes C3 A9 and needs 3, and a surrogate
    // pair becomes 4 bytes and needs 5. The surrogate rows have 8 bytes, enough for their text, so
    // -6 reports the text and not the room.
    const Row rows[] = {
        {"e_acute_in_two_bytes_is_too_small", u"\u00E9", 2, -2, nullptr},
        {"e_acute_in_three_bytes", u"\u00E9", 3, 0, "\xC3\xA9"},
        {"exact_fill_without_terminator", u"ab", 2, -2, nullptr},
        {"empty_string", u"", 1, 0, ""},
        {"empty_string_no_room", u"", 0, -2, nullptr},
        {"supplementary_pair", u"\U0001F600", 5, 0, "\xF0\x9F\x98\x80"},
        {"lone_high_surrogate", std::u16string(1, char16_t(0xD800)), 8, -6, nullptr},
        {"lone_low_surrogate", u"a" + std::u16string(1, char16_t(0xDC00)), 8, -6, nullptr},
        {"swapped_pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, 8, -6, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        W2s src = w(r.src);
        std::string out(r.size + 1, kByteCanary);
        EXPECT_EQ(x_uc_w2s_to_ps(src.data(), out.data(), r.size), r.rc);
        if (r.out != nullptr) {
            EXPECT_STREQ(out.c_str(), r.out);
        }
        // Checked for failing rows too. For the empty string with size 0 this is the first byte,
        // so not even a terminator may be written.
        EXPECT_EQ(out[r.size], kByteCanary);
    }
    char buf[4];
    EXPECT_EQ(x_uc_w2s_to_ps(nullptr, buf, 4), -5);
    EXPECT_EQ(x_uc_w2s_to_ps(w(u"a").data(), nullptr, 4), -5);
}

TEST(Utf8, FromUtf8EdgeCases) {
    struct Row {
        const char *name;
        const char *src;
        uint32_t cap;
        int32_t rc;
        std::u16string out;
    };
    // Capacity 4 is ample for the malformed rows, so -6 is due to the bytes. C0 80 and E0 80 AF
    // would decode to 0 and 0x2F, which have shorter forms; ED A0 80 would give the surrogate
    // 0xD800, and F4 90 80 80 gives 0x110000, one past the last code point. One literal is split
    // before its a because \x82a would be read as a single escape.
    const Row rows[] = {
        {"ascii", "abc", 4, 0, u"abc"},
        {"exact_fill_without_terminator", "abc", 3, -2, u""},
        {"empty", "", 1, 0, u""},
        {"empty_no_room", "", 0, -2, u""},
        {"supplementary_becomes_pair", "\xF0\x9F\x98\x80", 3, 0, u"\U0001F600"},
        {"byte_ff", "\xFF", 4, -6, u""},
        {"byte_fe", "a\xFE", 4, -6, u""},
        {"lone_continuation", "\x80", 4, -6, u""},
        {"overlong_nul", "\xC0\x80", 4, -6, u""},
        {"overlong_slash", "\xE0\x80\xAF", 4, -6, u""},
        {"truncated_sequence", "\xE2\x82", 4, -6, u""},
        {"truncated_before_ascii",
         "\xE2\x82"
         "a",
         4, -6, u""},
        {"encoded_surrogate", "\xED\xA0\x80", 4, -6, u""},
        {"beyond_10ffff", "\xF4\x90\x80\x80", 4, -6, u""},
        {"five_byte_form", "\xF8\x88\x80\x80\x80", 4, -6, u""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The capacity counts units: the supplementary row needs 3, two for the pair and one for
        // the terminator. The slot after it is the guard.
        W2s out(r.cap + 1, kCanary);
        EXPECT_EQ(x_uc_ps_to_w2s(r.src, out.data(), r.cap), r.rc);
        if (r.rc == 0) {
            EXPECT_EQ(u16(out.data()), r.out);
        }
        EXPECT_EQ(out[r.cap], kCanary);
    }
    UTF16_T buf[4];
    EXPECT_EQ(x_uc_ps_to_w2s(nullptr, buf, 4), -5);
    EXPECT_EQ(x_uc_ps_to_w2s("a", nullptr, 4), -5);
}

// ---------------------------------------------------------------- layout tables

TEST(CharTables, HoldTheirUnitsZeroEndedWithMatchingCounts) {
    auto units = [](const UTF16_T *p) { return u16(p); };
    EXPECT_EQ(units(w2s_transp_chars), u"\uEA04\uEA07\uEA05");
    EXPECT_EQ(ui2_num_transp_chars, 3);
    // The skip table is the transp table followed by 0xEA06, hence 3 + 1 = 4. The counts leave out
    // the ending zero, and a unit added to a table must be matched in its count.
    EXPECT_EQ(units(w2s_skip_chars), u"\uEA04\uEA07\uEA05\uEA06");
    EXPECT_EQ(ui2_num_skip_chars, 4);
    EXPECT_EQ(units(w2s_null_sp_chars), u"\uEA06");
    EXPECT_EQ(ui2_num_null_sp_chars, 1);
    EXPECT_EQ(units(w2s_row_break_points), u" -\uEA04\uEA07\uEA06");
}

}  // namespace
