// The formatted input engine: its settled differences from the C library,
// the mended overflows, and agreement with glibc's sscanf on the common
// subset over generated inputs.
//
// Documented deviations from glibc (each shown by a case below):
// - suppressed directives count, and "%%" counts without consuming input;
// - 'n' and 'p' end the call with a message;
// - scan sets have no ranges ('-' is a member);
// - 32-bit conversions keep the low bits of the value instead of saturating;
// - %i reads "-0x1f" as 0 (the prefix is looked for before the sign);
// - no "inf"/"nan"/hexadecimal floats.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "dbg/dbg_output.h"
#include "support/capture_fd.h"
#include "x_clib.h"

namespace {

TEST(Sscanf, NullInputOrFormatAnswersZero) {
    int v = 7;
    int32_t (*scan)(const char *, const char *, ...) = x_sscanf;
    EXPECT_EQ(scan(nullptr, "%d", &v), 0);
    EXPECT_EQ(scan("1", nullptr, &v), 0);
    EXPECT_EQ(v, 7);
}

TEST(Sscanf, SettledBehaviour) {
    int a = 0, b = 0;
    char s[16] = {};
    EXPECT_EQ(x_sscanf("12 abc", "%d %s", &a, s), 2);
    EXPECT_EQ(a, 12);
    EXPECT_STREQ(s, "abc");

    EXPECT_EQ(x_sscanf("0x1f", "%i", &a), 1);
    EXPECT_EQ(a, 31);
    EXPECT_EQ(x_sscanf("0x1f", "%d", &a), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(x_sscanf("017", "%i", &a), 1);
    EXPECT_EQ(a, 15);
    // With a width of 1 there is no room for a prefix: octal 0.
    EXPECT_EQ(x_sscanf("0x1f", "%1i", &a), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(x_sscanf("-0x1f", "%i", &a), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(x_sscanf("ff", "%x", &a), 1);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(x_sscanf("0Xff", "%x", &a), 1);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(x_sscanf("-12", "%u", &a), 1);
    EXPECT_EQ(a, -12);
    EXPECT_EQ(x_sscanf("12345", "%3d%d", &a, &b), 2);
    EXPECT_EQ(a, 123);
    EXPECT_EQ(b, 45);
    // Through a pointer where the compiler's format check would object to
    // what the engine accepts on purpose.
    int32_t (*scan)(const char *, const char *, ...) = x_sscanf;
    EXPECT_EQ(x_sscanf("+", "%d", &a), 0);
    EXPECT_EQ(scan("5", "%0d", &a), 0);

    float f = 0;
    double d = 0;
    EXPECT_EQ(x_sscanf("1.5e3", "%f", &f), 1);
    EXPECT_EQ(f, 1500.0f);
    EXPECT_EQ(x_sscanf("1e10", "%lf", &d), 1);
    EXPECT_EQ(d, 1e10);
    EXPECT_EQ(x_sscanf("1e", "%f", &f), 0);
    EXPECT_EQ(x_sscanf(".", "%f", &f), 0);
    EXPECT_EQ(x_sscanf(".25", "%f", &f), 1);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(x_sscanf("-2.", "%lf", &d), 1);
    EXPECT_EQ(d, -2.0);

    char c[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(x_sscanf("ab", "%*c%c", c), 2);
    EXPECT_EQ(c[0], 'b');
    EXPECT_EQ(c[1], 'x');  // no terminating NUL
    EXPECT_EQ(x_sscanf(" ab", "%2c", c), 1);
    EXPECT_EQ(std::string(c, 2), " a");

    // "%%" is a directive that consumes nothing.
    EXPECT_EQ(x_sscanf("5", "%%%d", &a), 2);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(x_sscanf("5%", "%d%%", &a), 2);

    // No ranges: the set is exactly a, '-', c.
    EXPECT_EQ(x_sscanf("a-b", "%[a-c]", s), 1);
    EXPECT_STREQ(s, "a-");
    EXPECT_EQ(x_sscanf("xyz,rest", "%[^,],%s", s, s + 8), 2);
    EXPECT_STREQ(s, "xyz");
    EXPECT_STREQ(s + 8, "rest");
    EXPECT_EQ(x_sscanf("b", "%[a]", s), 0);
    // "[]" is an empty set: it does nothing but counts; then 'x' must match.
    EXPECT_EQ(scan("]x", "%[]x", s), 1);
    EXPECT_EQ(x_sscanf("abcdef", "%3[a-z]", s), 1);
    EXPECT_STREQ(s, "a");

    // An input that ends before the format answers the count reached.
    EXPECT_EQ(x_sscanf("7", "%d %d %d", &a, &b, &b), 1);
    EXPECT_EQ(x_sscanf("", "%d", &a), 0);
    // Literal mismatch ends the call.
    EXPECT_EQ(x_sscanf("1:2", "%d-%d", &a, &b), 1);
}

TEST(Sscanf, LengthModifiersStoreTheirCType) {
    struct {
        signed char hh;
        char guard1;
        short h;
        int i;
        long l;
        long long ll;
    } v;
    std::memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(x_sscanf("300 70000 -5 -7 -9", "%hhd %hd %d %ld %lld", &v.hh, &v.h, &v.i, &v.l, &v.ll), 5);
    EXPECT_EQ(v.hh, static_cast<signed char>(300 & 0xFF));
    EXPECT_EQ(v.guard1, 0x5A);
    EXPECT_EQ(v.h, static_cast<short>(70000 & 0xFFFF));
    EXPECT_EQ(v.i, -5);
    EXPECT_EQ(v.l, -7L);  // every byte of the long, also where long has 64 bits
    EXPECT_EQ(v.ll, -9LL);

    long long big = 0;
    unsigned long long ubig = 0;
    EXPECT_EQ(x_sscanf("123456789012345", "%lld", &big), 1);
    EXPECT_EQ(big, 123456789012345LL);
    EXPECT_EQ(x_sscanf("ffffffffffff", "%llx", &ubig), 1);
    EXPECT_EQ(ubig, 0xffffffffffffULL);

    long double ld = 0;
    EXPECT_EQ(x_sscanf("2.5", "%Lf", &ld), 1);
    EXPECT_EQ(ld, 2.5L);

    // 'L' on an integer and 'h' on a float: counted, nothing read or stored.
    int32_t (*scan)(const char *, const char *, ...) = x_sscanf;
    int a = 3;
    EXPECT_EQ(scan("9", "%Ld%d", &a), 2);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(scan("9", "%hf%d", &a), 2);
}

TEST(Sscanf, OverlongNumbersStayDefined) {
    // 30 mantissa digits: no 64-bit overflow into garbage.
    double d = 0;
    ASSERT_EQ(x_sscanf("123456789012345678901234567890", "%lf", &d), 1);
    EXPECT_NEAR(d / 1.2345678901234568e29, 1.0, 1e-15);
    ASSERT_EQ(x_sscanf("0.123456789012345678901234567890e1", "%lf", &d), 1);
    EXPECT_NEAR(d, 1.2345678901234568, 1e-15);
    ASSERT_EQ(x_sscanf("1e999999999999", "%lf", &d), 1);
    EXPECT_TRUE(std::isinf(d));
    ASSERT_EQ(x_sscanf("1e-999999999999", "%lf", &d), 1);
    EXPECT_EQ(d, 0.0);
    ASSERT_EQ(x_sscanf("25e-320", "%lf", &d), 1);
    EXPECT_NEAR(d / 2.5e-319, 1.0, 1e-3);

    // Integers wrap modulo their width (no signed overflow, no saturation).
    int i = 0;
    ASSERT_EQ(x_sscanf("4294967297", "%d", &i), 1);
    EXPECT_EQ(i, 1);
    long long ll = 0;
    ASSERT_EQ(x_sscanf("99999999999999999999999", "%lld", &ll), 1);
    ASSERT_EQ(x_sscanf("-9223372036854775808", "%lld", &ll), 1);
    EXPECT_EQ(ll, INT64_MIN);
    int w = 0;
    int32_t (*scan)(const char *, const char *, ...) = x_sscanf;
    ASSERT_EQ(scan("1", "%99999999999999d", &w), 1);
    EXPECT_EQ(w, 1);
}

class SscanfMessages : public ::testing::Test {
protected:
    void SetUp() override { tvmw::dbg::set_initialised(true); }
    void TearDown() override { tvmw::dbg::set_initialised(false); }
};

TEST_F(SscanfMessages, UnsupportedAndBadOctalArePrinted) {
    int a = 0;
    void *p = nullptr;
    tvmw::test::CaptureFd cap;
    EXPECT_EQ(x_sscanf("019", "%o", &a), 0);
    EXPECT_EQ(x_sscanf("5 6", "%d %n", &a, &a), 1);
    EXPECT_EQ(x_sscanf("0x10", "%p", &p), 0);
    EXPECT_EQ(cap.finish(),
              "Numeric constant contains digits beyond the radix.\n\r"
              "Conversion type [n] is not currently supported.\n\r"
              "Conversion type [p] is not currently supported.\n\r");
}

TEST(Power, RepeatedMultiplication) {
    EXPECT_EQ(power(2, 10), 1024);
    EXPECT_EQ(power(7, 0), 1);
    EXPECT_EQ(power(-3, 3), -27);
    EXPECT_EQ(power(2, 31), INT32_MIN);  // wraps, defined
    EXPECT_EQ(power(10, -1), 1);
}

// ---------------------------------------------------------------------------
// Against glibc on generated inputs of the common subset.

class Gen {
public:
    explicit Gen(uint32_t seed) : rng_(seed) {}
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    std::string digits(int n, const char *alphabet) {
        std::string s;
        size_t k = std::strlen(alphabet);
        for (int i = 0; i < n; ++i) s += alphabet[below(static_cast<uint32_t>(k))];
        return s;
    }
    std::string sign() { return below(3) == 0 ? "-" : below(4) == 0 ? "+" : ""; }
    std::string blanks() { return std::string(below(3), " \t\n"[below(3)]); }

private:
    std::mt19937 rng_;
};

TEST(SscanfVsGlibc, IntegersInRange) {
    Gen g(1234);
    for (int n = 0; n < 3000; ++n) {
        const char *conv[] = {"%d", "%i", "%u", "%x", "%o", "%hd", "%hhu", "%ld", "%lld", "%5d", "%2x"};
        const char *fmt = conv[g.below(11)];
        std::string in = g.blanks();
        bool hex = std::strchr(fmt, 'x') != nullptr, oct = std::strchr(fmt, 'o') != nullptr;
        if (!hex && !oct) in += g.sign();
        // In range of 32 bits: there the engine keeps low bits where glibc saturates.
        in += g.digits(1 + static_cast<int>(g.below(hex ? 8 : 9)), hex   ? "0123456789abcdefABCDEF"
                                                                   : oct ? "01234567"
                                                                         : "0123456789");
        in += " tail";
        // %i: a sign hides the prefix from the engine, and a leading 0 means
        // octal to both but the engine refuses 8 and 9 where glibc stops.
        if (std::strcmp(fmt, "%i") == 0 && in.find_first_of("-+0") != std::string::npos) continue;
        long long mine = 0, ref = 0;
        int r_mine = x_sscanf(in.c_str(), fmt, &mine);
        int r_ref = std::sscanf(in.c_str(), fmt, &ref);
        ASSERT_EQ(r_mine, r_ref) << fmt << " on \"" << in << "\"";
        ASSERT_EQ(mine, ref) << fmt << " on \"" << in << "\"";
    }
}

TEST(SscanfVsGlibc, Floats) {
    Gen g(99);
    for (int n = 0; n < 3000; ++n) {
        std::string in = g.blanks() + g.sign() + g.digits(1 + static_cast<int>(g.below(7)), "0123456789");
        if (g.below(2)) in += "." + g.digits(static_cast<int>(g.below(7)), "0123456789");
        if (g.below(2)) in += (g.below(2) ? "e" : "E") + g.sign() + std::to_string(g.below(17));
        in += ";";  // not 'x': glibc would take "0x" as a hexadecimal float
        float f_mine = 0, f_ref = 0;
        ASSERT_EQ(x_sscanf(in.c_str(), "%f", &f_mine), std::sscanf(in.c_str(), "%f", &f_ref)) << in;
        EXPECT_EQ(f_mine, f_ref) << in;
        double d_mine = 0, d_ref = 0;
        ASSERT_EQ(x_sscanf(in.c_str(), "%lf", &d_mine), std::sscanf(in.c_str(), "%lf", &d_ref)) << in;
        // At most 15 digits and |exponent| <= 22 + fraction: correctly rounded.
        EXPECT_EQ(d_mine, d_ref) << in;
    }
}

TEST(SscanfVsGlibc, StringsCharsAndSets) {
    Gen g(7);
    const char *fmts[] = {"%s %s", "%3s%s", "%[abc]%s", "%[^ ,],%s", "%2c%s"};
    for (int n = 0; n < 2000; ++n) {
        const char *fmt = fmts[g.below(5)];
        std::string in = g.blanks() + g.digits(1 + static_cast<int>(g.below(6)), "abcxyz,") + g.blanks() + " " +
                         g.digits(1 + static_cast<int>(g.below(6)), "abcxyz");
        char m1[64], m2[64], r1[64], r2[64];
        std::memset(m1, 1, sizeof m1);
        std::memset(r1, 1, sizeof r1);
        std::memset(m2, 1, sizeof m2);
        std::memset(r2, 1, sizeof r2);
        int rm = x_sscanf(in.c_str(), fmt, m1, m2);
        int rr = std::sscanf(in.c_str(), fmt, r1, r2);
        ASSERT_EQ(rm, rr) << fmt << " on \"" << in << "\"";
        EXPECT_EQ(std::memcmp(m1, r1, sizeof m1), 0) << fmt << " on \"" << in << "\"";
        if (rm >= 2) {
            EXPECT_STREQ(m2, r2) << fmt << " on \"" << in << "\"";
        }
    }
}

// 64-bit stores write all eight bytes of their target and nothing beside it,
// as glibc's do, whatever the arguments around them.
TEST(SscanfVsGlibc, SixtyFourBitStoresAmongOthers) {
    struct Slots {
        uint32_t ui4_before;
        long long ll;
        uint32_t ui4_mid;
        unsigned long long ull;
        double d;
        int i;
        uint32_t ui4_after;
    };
    struct Case {
        const char *in;
        const char *fmt;
    } const cases[] = {
        {"-9223372036854775808 7 18446744073709551615 2.5e-3", "%lld %d %llu %lf"},
        {"123456789012 -1 0 1e300", "%lld %d %llu %lf"},
        {"  4294967296\t-2147483648 fedcba9876543210 -0.0625", "%lld %d %llx %lf"},
    };
    for (const Case &c : cases) {
        Slots mine, ref;
        std::memset(&mine, 0x5A, sizeof mine);
        std::memset(&ref, 0x5A, sizeof ref);
        const char *fmt = c.fmt;
        const int rm = x_sscanf(c.in, fmt, &mine.ll, &mine.i, &mine.ull, &mine.d);
        const int rr = std::sscanf(c.in, fmt, &ref.ll, &ref.i, &ref.ull, &ref.d);
        ASSERT_EQ(rm, rr) << c.in;
        EXPECT_EQ(mine.ll, ref.ll) << c.in;
        EXPECT_EQ(mine.i, ref.i) << c.in;
        EXPECT_EQ(mine.ull, ref.ull) << c.in;
        EXPECT_EQ(mine.d, ref.d) << c.in;
        EXPECT_EQ(mine.ui4_before, 0x5A5A5A5Au);
        EXPECT_EQ(mine.ui4_mid, 0x5A5A5A5Au);
        EXPECT_EQ(mine.ui4_after, 0x5A5A5A5Au);
    }
}

}  // namespace
