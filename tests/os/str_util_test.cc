// String functions: the library's comparison order, NULL answers, the
// tokenizer, and the 64-bit conversions against glibc.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "x_clib.h"

namespace {

// libc promises only the sign of a comparison, while the functions under test are expected to
// return exactly -1, 0 or 1.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// ---- comparison -----------------------------------------------------------

TEST(StrCompare, Cases) {
    struct Case {
        const char *name;
        int32_t (*fn)(const char *, const char *, size_t);
        const char *a, *b;
        size_t n;
        int32_t want;
    };
    // These adapters drop the length so that all rows share one function type; n means nothing in
    // their rows.
    auto strcmp_ = [](const char *a, const char *b, size_t) { return x_strcmp(a, b); };
    auto strcasecmp_ = [](const char *a, const char *b, size_t) { return x_strcasecmp(a, b); };
    // Bytes compare as signed values: 0xE9 is -23 and sorts before 'e', which is 101. The pairs
    // '[' and '{', and 0xC9 and 0xE9, lie 32 apart just like 'A' and 'a', so folding by flipping
    // that bit without a range check would wrongly make them equal.
    const Case cases[] = {
        {"byte 0xE9 sorts before 'e'", strcmp_, "\xE9", "e", 0, -1},
        {"NULL before empty", strcmp_, nullptr, "", 0, -1},
        {"empty after NULL", strcmp_, "", nullptr, 0, 1},
        {"NULL equals NULL", strcmp_, nullptr, nullptr, 0, 0},
        {"prefix sorts first", strcmp_, "ab", "abc", 0, -1},
        {"equal", strcmp_, "abc", "abc", 0, 0},
        {"case matters", strcmp_, "a", "B", 0, 1},
        {"0x80 below NUL-free ASCII", strcmp_, "a\x80", "a\x01", 0, -1},
        {"ncasecmp stops at n", x_strncasecmp, "ABC", "abd", 2, 0},
        {"ncasecmp sees the difference at n 3", x_strncasecmp, "ABC", "abd", 3, -1},
        {"ncmp n 0 is equal", x_strncmp, "a", "b", 0, 0},
        {"ncmp n 0 with NULL is equal", x_strncmp, nullptr, "b", 0, 0},
        {"ncmp NULL left", x_strncmp, nullptr, "b", 1, -1},
        {"ncmp NULL right", x_strncmp, "b", nullptr, 1, 1},
        {"ncmp equal past both NULs", x_strncmp, "ab", "ab", 10, 0},
        {"casecmp folds both sides", strcasecmp_, "HeLLo", "hEllO", 0, 0},
        {"casecmp folds only A-Z", strcasecmp_, "[", "{", 0, -1},
        {"casecmp leaves 0xC9 alone", strcasecmp_, "\xC9", "\xE9", 0, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(c.fn(c.a, c.b, c.n), c.want) << c.name;
}

TEST(StrCompare, AsciiOrderMatchesLibcAndHighBytesSortFirst) {
    // A fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(131);
    auto random_text = [&](bool high) {
        std::string s(rng() % 6, ' ');
        // Plain characters run from 'A' to 'h', which covers both letter cases and the punctuation
        // between them. With `high` set, about one character in three comes from 0x80 to 0xFF
        // instead.
        for (auto &ch : s) ch = static_cast<char>(high && rng() % 3 == 0 ? 0x80 + rng() % 128 : 'A' + rng() % 40);
        return s;
    };
    for (int round = 0; round < 5000; ++round) {
        const std::string a = random_text(false), b = random_text(false);
        // Texts have at most 5 characters, so n from 0 to 6 also reaches past the terminator.
        const size_t n = rng() % 7;
        EXPECT_EQ(x_strcmp(a.c_str(), b.c_str()), sign(std::strcmp(a.c_str(), b.c_str()))) << a << "|" << b;
        EXPECT_EQ(x_strncmp(a.c_str(), b.c_str(), n), sign(std::strncmp(a.c_str(), b.c_str(), n)));
        EXPECT_EQ(x_strcasecmp(a.c_str(), b.c_str()), sign(strcasecmp(a.c_str(), b.c_str())));
        EXPECT_EQ(x_strncasecmp(a.c_str(), b.c_str(), n), sign(strncasecmp(a.c_str(), b.c_str(), n)));

        // With high bytes: libc's order on bytes reinterpreted as signed.
        const std::string h = random_text(true), k = random_text(true);
        int ref = 0;
        // Stops at the first difference or at a terminator, so the index stays inside both
        // strings. The terminator takes part in the order: a high byte is negative and thus below
        // NUL, which puts "A\xE9" before "A".
        for (size_t i = 0; ref == 0; ++i) {
            const int x = static_cast<int8_t>(h.c_str()[i]), y = static_cast<int8_t>(k.c_str()[i]);
            ref = sign(x - y);
            if (x == 0 || y == 0) break;
        }
        EXPECT_EQ(x_strcmp(h.c_str(), k.c_str()), ref);
    }
}

// ---- copy, append, search -------------------------------------------------

TEST(StrCopy, NullAnswers) {
    // The calls below that are given buf must leave its text alone; the last check covers them
    // together.
    char buf[16] = "keep";
    EXPECT_EQ(x_strlen(nullptr), 0u);
    EXPECT_EQ(x_strlen("four"), 4u);
    EXPECT_EQ(x_strcpy(nullptr, "x"), nullptr);
    EXPECT_EQ(x_strncpy(nullptr, "x", 3), nullptr);
    EXPECT_EQ(x_strncpy(buf, nullptr, 0), buf);  // n 0 reads nothing
    EXPECT_EQ(x_strcat(buf, nullptr), buf);
    EXPECT_EQ(x_strcat(nullptr, "x"), nullptr);
    EXPECT_EQ(x_strncat(buf, nullptr, 3), buf);
    EXPECT_EQ(x_strncat(buf, "zz", 0), buf);
    EXPECT_EQ(x_strncat(nullptr, "zz", 2), nullptr);
    EXPECT_STREQ(buf, "keep");
}

TEST(StrCopy, MatchesLibc) {
    struct Case {
        const char *name;
        const char *src;
        size_t n;
    } cases[] = {
        {"shorter than n pads with NULs", "ab", 6},
        {"longer than n is cut without NUL", "abcdefgh", 3},
        {"exactly n", "abc", 3},
        {"empty source", "", 4},
    };
    for (const auto &c : cases) {
        // Comparing all 12 bytes over a '#' fill shows both the padding and where writing stops:
        // "ab" with n 6 gives two letters, four NULs and six untouched '#'.
        char mine[12], ref[12];
        std::memset(mine, '#', sizeof mine);
        std::memset(ref, '#', sizeof ref);
        EXPECT_EQ(x_strncpy(mine, c.src, c.n), mine);
        std::strncpy(ref, c.src, c.n);
        EXPECT_EQ(std::memcmp(mine, ref, sizeof mine), 0) << "strncpy: " << c.name;

        std::strcpy(mine, "xy");
        std::strcpy(ref, "xy");
        // Here n limits only what is appended, and a NUL always follows: "xy" plus "abcdefgh" with
        // n 3 gives "xyabc".
        EXPECT_EQ(x_strncat(mine, c.src, c.n), mine);
        std::strncat(ref, c.src, c.n);
        EXPECT_STREQ(mine, ref) << "strncat: " << c.name;
    }
    char buf[16];
    EXPECT_EQ(x_strcpy(buf, "abc"), buf);
    EXPECT_EQ(x_strcat(buf, "def"), buf);
    EXPECT_STREQ(buf, "abcdef");
}

TEST(StrSearch, Cases) {
    const char *s = "abcabc";
    struct Case {
        const char *name;
        const char *got;
        const char *want;
    } cases[] = {
        {"strchr first", x_strchr(s, 'b'), s + 1},
        {"strrchr last", x_strrchr(s, 'b'), s + 4},
        {"strchr absent", x_strchr(s, 'z'), nullptr},
        {"strchr of NUL finds the end", x_strchr(s, '\0'), s + 6},
        {"strchr NULL", x_strchr(nullptr, 'a'), nullptr},
        {"strrchr NULL", x_strrchr(nullptr, 'a'), nullptr},
        {"strstr", x_strstr(s, "ca"), s + 2},
        {"strstr empty pattern", x_strstr(s, ""), s},
        {"strstr absent", x_strstr(s, "cb"), nullptr},
        {"strstr NULL text", x_strstr(nullptr, "a"), nullptr},
        {"strstr NULL pattern", x_strstr(s, nullptr), nullptr},
    };
    // Both sides are const char *, so EXPECT_EQ compares addresses. A match at the wrong place
    // fails even if the text there looks the same.
    for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    const char high[] = "a\xE9z";
    // Where char is signed the searched value is negative; it must still match the stored byte.
    EXPECT_EQ(x_strchr(high, '\xE9'), high + 1);
    EXPECT_EQ(x_strrchr(high, '\xE9'), high + 1);
}

TEST(StrSearch, SpanCases) {
    struct Case {
        const char *name;
        const char *s, *set;
        // spn counts the leading bytes that are in the set, cspn those that are not. A NULL set
        // differs from an empty one: with "abc", cspn is 0 for NULL but 3 for "".
        size_t spn, cspn;
    } cases[] = {
        {"leading run", "  \tab c", " \t", 3, 0},
        {"no match", "abc", "xyz", 0, 3},
        {"empty set", "abc", "", 0, 3},
        {"empty string", "", "abc", 0, 0},
        {"NULL string", nullptr, "abc", 0, 0},
        {"NULL set", "abc", nullptr, 0, 0},
        {"high bytes in the set", "\xE9\xE9x", "\xE9", 2, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(x_strspn(c.s, c.set), c.spn) << c.name;
        EXPECT_EQ(x_strcspn(c.s, c.set), c.cspn) << c.name;
    }
}

TEST(StrCase, ConvertsOnlyAsciiLetters) {
    // Converted in place, and the lower-case pass starts from the upper-case result. The high
    // bytes and the brackets differ by 32 like letter pairs, so they catch a conversion that is
    // too broad.
    char s[] = "aZ09\xE9\xC9[{";
    EXPECT_EQ(x_str_toupper(s), s);
    EXPECT_STREQ(s, "AZ09\xE9\xC9[{");
    EXPECT_EQ(x_str_tolower(s), s);
    EXPECT_STREQ(s, "az09\xE9\xC9[{");
    EXPECT_EQ(x_str_toupper(nullptr), nullptr);
    EXPECT_EQ(x_str_tolower(nullptr), nullptr);
}

TEST(StrDup, CopiesWithItsTerminator) {
    EXPECT_EQ(x_strdup(nullptr), nullptr);
    // The empty string must get a block of its own; only a NULL source answers NULL.
    for (const char *s : {"", "a", "a longer text with \xE9"}) {
        char *copy = x_strdup(s);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, s);
        EXPECT_STREQ(copy, s);
        std::free(copy);  // what x_mem_free does with a block that is not a partition's
    }
}

// ---- tokenizer ------------------------------------------------------------

TEST(StrTok, WithoutLengthTerminatesTokens) {
    char text[] = "  a,b";
    // A bogus value that is never read through; it shows that the call stores into next.
    char *next = reinterpret_cast<char *>(1);
    char *tok = x_strtok(text, " ,", &next, nullptr);
    ASSERT_EQ(tok, text + 2);
    EXPECT_STREQ(tok, "a");
    EXPECT_EQ(text[3], '\0');
    EXPECT_EQ(next, text + 4);

    tok = x_strtok(next, " ,", &next, nullptr);
    ASSERT_EQ(tok, text + 4);
    EXPECT_STREQ(tok, "b");
    // A token ended by the text's own terminator leaves next on that NUL, not at NULL. The caller
    // therefore makes one more call, which returns NULL and sets next to NULL.
    EXPECT_EQ(next, text + 5);  // the terminating NUL

    EXPECT_EQ(x_strtok(next, " ,", &next, nullptr), nullptr);
    EXPECT_EQ(next, nullptr);
}

TEST(StrTok, WithLengthLeavesTheTextAlone) {
    char text[] = ",,ab,,cde,";
    const std::string before = text;
    char *next = nullptr;
    size_t len = 0;
    std::vector<std::string> tokens;
    // With a length pointer no NUL is written into the text, so a token is valid only together
    // with len: "ab" is followed directly by ",,cde,". The last call finds only delimiters and
    // ends the loop.
    for (char *p = text; (p = x_strtok(p, ",", &next, &len)) != nullptr; p = next) tokens.emplace_back(p, len);
    EXPECT_EQ(tokens, (std::vector<std::string>{"ab", "cde"}));
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(before, text);
}

TEST(StrTok, NullArgumentsStoreNothing) {
    char text[] = "a b";
    // A recognizable value inside the text: if a call with a NULL argument wrote to next, it would
    // no longer be there.
    char *const sentinel = text + 1;
    char *next = sentinel;
    size_t len = 99;
    EXPECT_EQ(x_strtok(nullptr, " ", &next, &len), nullptr);
    EXPECT_EQ(x_strtok(text, nullptr, &next, &len), nullptr);
    EXPECT_EQ(x_strtok(text, " ", nullptr, &len), nullptr);
    EXPECT_EQ(next, sentinel);
    EXPECT_EQ(len, 99u);
    EXPECT_STREQ(text, "a b");

    char only_delims[] = " ,, ";
    // Unlike a NULL argument, a text without tokens does store NULL in next.
    EXPECT_EQ(x_strtok(only_delims, " ,", &next, nullptr), nullptr);
    EXPECT_EQ(next, nullptr);
}

// ---- strtoll / strtoull -----------------------------------------------------

TEST(StrToLL, Cases) {
    // In the first row, two blanks, the sign, the prefix and two digits put the end at 7, and the
    // value is -(1 * 16 + 10) = -26. Values past 64 bits wrap instead of saturating: 17 hex digits
    // lose the leading 1. A prefix counts only with a digit behind it, so "0x" is the number 0
    // ending at offset 1.
    struct Case {
        const char *name;
        const char *s;
        int32_t base;
        int64_t want;
        int end;  // offset of the end, or -1 when the end pointer stays untouched
    } cases[] = {
        {"spaces, minus and hex prefix in base 0", "  -0x1A", 0, -26, 7},
        {"0x without a hex digit stops at x", "0x", 0, 0, 1},
        {"base 1 is refused", "12", 1, 0, -1},
        {"leading 0 selects octal", "0777", 0, 511, 4},
        {"base 37 is refused", "12", 37, 0, -1},
        {"negative base is refused", "12", -5, 0, -1},
        {"only the base's low byte counts (0x10A is 10)", "123", 0x10A, 123, 3},
        {"a low byte of 0 means base 0", "0x10", 0x100, 16, 4},
        {"base 16 skips the prefix", "0Xff", 16, 255, 4},
        {"base 16 prefix without a hex digit", "0xg", 16, 0, 1},
        {"octal stops at 8", "08", 0, 0, 1},
        {"base 36 letters", "zZ", 36, 35 * 36 + 35, 2},
        {"all whitespace kinds", " \t\n\v\f\r+42x", 10, 42, 9},
        {"no digits: end is the text", "   -", 10, 0, 0},
        {"two signs: no number", "+-5", 10, 0, 0},
        {"largest value", "9223372036854775807", 10, INT64_MAX, 19},
        {"smallest value", "-9223372036854775808", 10, INT64_MIN, 20},
        {"2^63 wraps to the smallest", "9223372036854775808", 10, INT64_MIN, 19},
        {"2^64 wraps to 0", "18446744073709551616", 10, 0, 20},
        {"-(2^63 + 1) wraps to the largest", "-9223372036854775809", 10, INT64_MAX, 20},
        {"17 hex digits keep the low 64 bits", "0x123456789abcdef01", 0, INT64_C(0x23456789abcdef01), 19},
    };
    for (const auto &c : cases) {
        // An address outside the texts, so a refused base, which must not store an end, can be
        // told from a real end.
        char *const untouched = reinterpret_cast<char *>(&cases);
        char *end = untouched;
        EXPECT_EQ(x_strtoll(c.s, &end, c.base), c.want) << c.name;
        if (c.end < 0) {
            EXPECT_EQ(end, untouched) << c.name;
        } else {
            EXPECT_EQ(end, c.s + c.end) << c.name;
        }
        // The unsigned function must give the same 64 bits, so -26 is expected as 2^64 - 26. It
        // also has to accept a NULL end pointer.
        EXPECT_EQ(x_strtoull(c.s, nullptr, c.base), static_cast<uint64_t>(c.want)) << c.name;
    }
    char *end = reinterpret_cast<char *>(1);
    EXPECT_EQ(x_strtoll(nullptr, &end, 10), 0);
    // NULL text does store an end, namely NULL, whereas a refused base leaves the pointer alone.
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(x_strtoull("-1", nullptr, 10), UINT64_MAX);
}

int digit_of(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
    // 99 is above the highest base, 36, so a test of the form "below the base" rejects non-digits,
    // the terminator included.
    return 99;
}

// The number modulo 2^64, as a sum of digit x base^k: the wrapping answer for
// texts glibc saturates.
uint64_t wrapped_value(const char *digits, const char *end, uint64_t base, bool negative) {
    uint64_t value = 0, power = 1;
    // Runs from the last digit to the first, so power starts at 1: "1f" in base 16 is 15 * 1 + 1 *
    // 16 = 31. Unsigned arithmetic drops the overflow by itself. The range must hold digits only,
    // without sign or prefix.
    for (const char *p = end; p != digits; power *= base) value += static_cast<uint64_t>(digit_of(*--p)) * power;
    return negative ? ~value + 1 : value;
}

std::string generated_number(std::mt19937 &rng, int base) {
    // A repeated entry in these tables raises its odds: half of the numbers get no sign.
    static const char *const kSpaces[] = {"", " ", "\t", "  \n", "\v\f\r "};
    static const char *const kSigns[] = {"", "", "+", "-"};
    static const char *const kPrefixes[] = {"", "", "0", "0x", "0X", "0x0"};
    static const char *const kTails[] = {"", " ", "g", ".5", "-", "Z", "~"};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s = kSpaces[rng() % 5];
    s += kSigns[rng() % 4];
    s += kPrefixes[rng() % 6];
    // Mostly digits of the base, sometimes any letter; lengths reach well
    // past 64 bits in base 2.
    const size_t len = rng() % 4 == 0 ? rng() % 70 : rng() % 22;
    const int span = base == 0 ? 16 : base;
    // The first 36 characters stand in order of their value, so an index below span is a digit of
    // the base. One time in eight any of the 62 is taken, which can end the number early.
    for (size_t i = 0; i < len; ++i) s += kDigits[rng() % 8 == 0 ? rng() % 62 : rng() % span];
    s += kTails[rng() % 7];
    return s;
}

// glibc releases that read C2X binary prefixes take "0b" in bases 0 and 2.
bool has_binary_prefix(const std::string &s, int base) {
    // In base 16 "0b" is just two hex digits, so such texts stay in the test.
    if (base != 0 && base != 2) return false;
    const size_t p = s.find_first_not_of(" \t\n\v\f\r+-");
    return p != std::string::npos && (s.compare(p, 2, "0b") == 0 || s.compare(p, 2, "0B") == 0);
}

TEST(StrToLL, AgreesWithGlibcAndWrapsWhereGlibcSaturates) {
    std::mt19937 rng(2026);
    int wrapped = 0;
    for (int base : {0, 2, 8, 10, 16, 36}) {
        for (int round = 0; round < 20000; ++round) {
            const std::string s = generated_number(rng, base);
            if (has_binary_prefix(s, base)) continue;
            char *my_end = nullptr, *ref_end = nullptr;
            // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE
            // would be taken for a new one.
            errno = 0;
            const unsigned long long ref = std::strtoull(s.c_str(), &ref_end, base);
            const bool overflow = errno == ERANGE;
            const uint64_t mine = x_strtoull(s.c_str(), &my_end, base);
            // The ends must agree even on overflow, since glibc still consumes all the digits when
            // it saturates.
            ASSERT_EQ(my_end, ref_end) << "\"" << s << "\" base " << base;
            const int64_t mine_signed = x_strtoll(s.c_str(), &my_end, base);
            ASSERT_EQ(my_end, ref_end) << "\"" << s << "\" base " << base;
            ASSERT_EQ(static_cast<uint64_t>(mine_signed), mine);
            if (!overflow) {
                ASSERT_EQ(mine, ref) << "\"" << s << "\" base " << base;
                errno = 0;
                const long long ref_signed = std::strtoll(s.c_str(), nullptr, base);
                // strtoll overflows earlier than strtoull: 2^63 fits only the unsigned type. For
                // such values the bit comparison with `mine` above is the check.
                if (errno != ERANGE) {
                    ASSERT_EQ(mine_signed, ref_signed) << "\"" << s << "\" base " << base;
                }
                continue;
            }
            // Past 64 bits: the value modulo 2^64. The digits are those
            // between the prefix and glibc's end.
            ++wrapped;
            // An overflowing text has digits, so the search cannot come back empty.
            const char *p = s.c_str() + s.find_first_not_of(" \t\n\v\f\r");
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            int b = base;
            // The tests run left to right, so p[2] is read only after an 'x' and is at worst the
            // terminator.
            const bool hex_prefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_of(p[2]) < 16;
            // Leading zeros may stay in the range, as they add nothing to the sum; only the 'x' of
            // a hex prefix has to be skipped.
            if (b == 0) b = hex_prefix ? 16 : p[0] == '0' ? 8 : 10;
            if (b == 16 && hex_prefix) p += 2;
            ASSERT_EQ(mine, wrapped_value(p, ref_end, static_cast<uint64_t>(b), negative))
                << "\"" << s << "\" base " << base;
        }
    }
    // If a change to the generator stopped producing long numbers, the wrapping branch would go
    // untested while the loop still passed.
    EXPECT_GT(wrapped, 100) << "the generator should reach past 64 bits";
}

}  // namespace
