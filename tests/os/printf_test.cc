// The formatted output engine: its documented decisions, the sound behaviour
// where plain C library rules would go wrong (large values, unbounded fields,
// overflowing lengths), and a differential run against glibc's snprintf.
//
// Where the engine knowingly differs from glibc:
//
// | what                         | engine                         | glibc                  | in the differential run |
// |------------------------------|--------------------------------|------------------------|----------------------------------|
// | exponent digits              | always three (e+005)           | at least two (e+05)    | glibc's exponent widened
// to 3    | | exact ties (0.125 as %.2f)   | half away from zero (0.13)     | half to even (0.12)    | cases with a tie
// skipped         | | NULL %s, precision below 6   | first characters of "(null)"   | nothing                | NULL not
// used; table below       | | NULL %p                      | "(nil)" without padding        | padded "(nil)"         |
// NULL not used; table below       | | %p with '+' or ' '           | no sign                        | sign before "0x"
// | skipped                          | | negative '*' precision       | counts as 0                    | as if not
// given        | only non-negative '*' precisions | | %G                           | keeps trailing zeros           |
// removes them           | not in the run; table below      | | -0.0                         | no sign | "-" | not
// used; table below            | | NaN                          | "nan", never "-nan"            | sign of the NaN |
// not used; table below            | | %F, %a, %A, %z, %j, %t, %q   | copied as text, no argument    | converted | not
// used; table below            | | 'L' with an integer          | long long, as the compiler     | long long | not used
// | | output beyond INT32_MAX      | -1, what came before stays     | -1 (EOVERFLOW)         | table below |
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "x_clib.h"

// Several rows below feed the engine formats that the compiler's printf
// checker does not know or dislikes on purpose ('%q', '%Ln', NULL formats).
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-zero-length"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

constexpr size_t kBuf = 640;
constexpr size_t kCanary = 16;
constexpr char kCanaryByte = '\xA5';

// The engine's result with the buffer's canary checked.
struct Out {
    std::string text;
    int32_t ret;
};

Out vrun(size_t z_size, const char *ps_fmt, va_list ap) {
    std::vector<char> buf(kBuf + kCanary, kCanaryByte);
    EXPECT_LE(z_size, kBuf);
    int32_t r = x_vsnprintf(buf.data(), z_size, ps_fmt, ap);
    for (size_t i = z_size; i < buf.size(); ++i) {
        if (buf[i] != kCanaryByte) {
            ADD_FAILURE() << "byte " << i << " written past size " << z_size << " for " << ps_fmt;
            break;
        }
    }
    Out o{std::string(), r};
    if (z_size != 0) o.text.assign(buf.data(), strnlen(buf.data(), z_size));
    return o;
}

Out run(const char *ps_fmt, ...) {
    va_list ap;
    va_start(ap, ps_fmt);
    Out o = vrun(kBuf, ps_fmt, ap);
    va_end(ap);
    return o;
}

Out run_n(size_t z_size, const char *ps_fmt, ...) {
    va_list ap;
    va_start(ap, ps_fmt);
    Out o = vrun(z_size, ps_fmt, ap);
    va_end(ap);
    return o;
}

std::string glibc(const char *ps_fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, ps_fmt);
    int n = std::vsnprintf(buf, sizeof buf, ps_fmt, ap);
    va_end(ap);
    EXPECT_GE(n, 0);
    EXPECT_LT(static_cast<size_t>(n), sizeof buf);
    return buf;
}

// glibc's exponent widened to the engine's three digits.
std::string widen_exponent(std::string s) {
    for (size_t i = s.size(); i-- > 0;) {
        if ((s[i] == 'e' || s[i] == 'E') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            size_t d = i + 2;
            size_t e = d;
            while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
            if (e - d == 2) s.insert(d, "0");
            break;
        }
    }
    return s;
}

// A double's exact decimal digits (glibc prints them all), and whether
// rounding at a position meets an exact tie: a 5 followed by zeros only.
// There the engine rounds away from zero and glibc to even.
struct ExactValue {
    double v;
    std::string digits;  // significant digits, no trailing zeros
    long exp10;          // value = 0.digits x 10^exp10

    explicit ExactValue(double d) : v(d) {
        std::vector<char> buf(1200);
        std::snprintf(buf.data(), buf.size(), "%.780e", std::fabs(v));  // 767 digits suffice
        const char *e = std::strchr(buf.data(), 'e');
        digits = std::string(1, buf[0]) + std::string(static_cast<const char *>(buf.data()) + 2, e);
        exp10 = std::atol(e + 1) + 1;
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
    }
    explicit ExactValue(const char *text) : ExactValue(std::strtod(text, nullptr)) {}

    // keep = significant digits kept; the digit at index keep decides.
    bool tie_at(long keep) const {
        if (v == 0 || keep < 0 || keep >= static_cast<long>(digits.size())) return false;
        return digits[keep] == '5' && keep + 1 == static_cast<long>(digits.size());
    }

    bool tie(char conv, long prec) const {
        if (prec < 0) prec = 6;
        switch (conv) {
        case 'f': return tie_at(exp10 + prec);
        case 'e': return tie_at(prec + 1);
        default: return tie_at(prec == 0 ? 1 : prec);  // g: its significant digits
        }
    }
};

struct Row {
    const char *name;
    Out got;
    const char *text;
    int32_t ret;  // -2: the text's length
};

void check_rows(const std::vector<Row> &rows) {
    for (const Row &r : rows) {
        EXPECT_EQ(r.got.text, r.text) << r.name;
        int32_t want = r.ret == -2 ? static_cast<int32_t>(std::strlen(r.text)) : r.ret;
        EXPECT_EQ(r.got.ret, want) << r.name;
    }
}

TEST(Printf, DocumentedEdgeCases) {
    check_rows({
        {"4 bytes of a 10-character text", run_n(4, "%s", "0123456789"), "012", 10},
        {"size 1 stores only the NUL", run_n(1, "%s", "0123456789"), "", 10},
        {"lone percent at the end", run("abc%"), "abc", -1},
        {"NULL string", run("%s", static_cast<char *>(nullptr)), "(null)", -2},
        {"NULL string, precision 2", run("%.2s", static_cast<char *>(nullptr)), "(n", -2},
        {"NULL string, width 8", run("%8s|", static_cast<char *>(nullptr)), "  (null)|", -2},
        {"NULL pointer, width 10", run("%10p|", static_cast<void *>(nullptr)), "(nil)|", -2},
        {"NULL pointer, left and zero", run("%-010p|", static_cast<void *>(nullptr)), "(nil)|", -2},
        {"pointer 0x1F", run("%p", reinterpret_cast<void *>(0x1F)), "0x1f", -2},
        {"pointer, plus flag gives no sign", run("%+p", reinterpret_cast<void *>(0x1F)), "0x1f", -2},
        {"e of 12345.678", run("%e", 12345.678), "1.234568e+004", -2},
        {"e of 0", run("%e", 0.0), "0.000000e+000", -2},
        {"e of 0.05", run("%e", 0.05), "5.000000e-002", -2},
        {"f of 0.5, precision 0", run("%.0f", 0.5), "1", -2},
        {"f of -0.25, precision 1", run("%.1f", -0.25), "-0.3", -2},
        {"f of 1e60 has its digits", run("%f", 1e60),
         "999999999999999949387135297074018866963645011013410073083904.000000", -2},
        {"f of 2.5, precision 0 (tie up)", run("%.0f", 2.5), "3", -2},
        {"f of 0.125, precision 2 (tie up)", run("%.2f", 0.125), "0.13", -2},
        {"g of 100000", run("%g", 100000.0), "100000", -2},
        {"g of 1000000", run("%g", 1000000.0), "1e+006", -2},
        {"g of 0.0001", run("%g", 0.0001), "0.0001", -2},
        {"g of 0.00001", run("%g", 0.00001), "1e-005", -2},
        {"G of 0.5 keeps zeros", run("%G", 0.5), "0.500000", -2},
        {"G of 1e-5 keeps zeros", run("%G", 0.00001), "1.00000E-005", -2},
        {"g with precision 0 uses 1", run("%.0g", 123.0), "1e+002", -2},
        {"alternate f with precision 0", run("%#.0f", 3.0), "3.", -2},
        {"alternate e with precision 0", run("%#.0e", 3.0), "3.e+000", -2},
        {"alternate g keeps zeros", run("%#g", 0.5), "0.500000", -2},
        {"negative zero has no sign", run("%f", -0.0), "0.000000", -2},
        {"unknown q with width 5", run("%5q%d", 7), "%5q7", -2},
        {"unknown with star consumes nothing", run("%*q%d", 7), "%*q7", -2},
        {"unknown with length and precision", run("%-5.3lq|", 1), "%-5.3lq|", -2},
        {"F is unknown", run("%F|%d", 2), "%F|2", -2},
        {"z is unknown", run("%zu", static_cast<size_t>(3)), "%zu", -2},
        {"percent ignores flags and width", run("%-5%|%05%|"), "%|%|", -2},
        {"h does not truncate", run("%hd", 70000), "70000", -2},
        {"hh does not truncate", run("%hhu|%hx", 300, 0x12345), "300|12345", -2},
        {"c takes the low byte", run("%c", 'A' + 256), "A", -2},
        {"c pads with blanks only", run("%05c|%-3c|", 'x', 'y'), "    x|y  |", -2},
        {"s pads with blanks only", run("%05s|", "ab"), "   ab|", -2},
        {"negative star width left-justifies", run("%*d|", -4, 7), "7   |", -2},
        {"negative star precision counts as 0", run("%.*d|", -1, 0), "|", -2},
        {"zero flag ignored with precision", run("%06.3d", 7), "   007", -2},
        {"minus cancels zero", run("%-06d|", 7), "7     |", -2},
        {"plus beats space", run("%+ d", 7), "+7", -2},
        {"octal alternate with value 0", run("%#o|%#.0o", 0, 0), "0|0", -2},
        {"octal alternate with precision", run("%#.3o", 8), "010", -2},
        {"hex alternate with value 0", run("%#x|%#.0x|", 0, 0), "0||", -2},
        {"zero padding after the prefix", run("%#08x|%+06d", 0x1F, -5), "0x00001f|-00005", -2},
        {"most negative int", run("%d", INT_MIN), "-2147483648", -2},
        {"most negative long long", run("%lld", LLONG_MIN), "-9223372036854775808", -2},
        {"long", run("%ld|%lu", -5L, 5UL), "-5|5", -2},
        {"L with an integer is long long", run("%Ld", 1LL << 40), "1099511627776", -2},
        {"long double", run("%Lf", 1.5L), "1.500000", -2},
        {"literal text around", run("a%db%sc", 1, "x"), "a1bxc", -2},
    });
}

TEST(Printf, FailuresKeepWhatCameBefore) {
    char buf[32];
    const char *ps_null = nullptr;
    EXPECT_EQ(x_snprintf(nullptr, 10, "x"), -1);
    EXPECT_EQ(x_sprintf(nullptr, "x"), -1);
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(x_snprintf(buf, sizeof buf, ps_null), -1);
    EXPECT_EQ(buf[0], 'z') << "nothing written for a NULL format";
    EXPECT_EQ(x_sprintf(buf, ps_null), -1);
    check_rows({
        {"ends after flags", run("abc%-5"), "abc", -1},
        {"ends after length", run("abc%l"), "abc", -1},
        {"ends after star precision", run("abc%.*"), "abc", -1},
        {"ends after a conversion and a percent", run("%d%", 5), "5", -1},
    });
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(x_snprintf(buf, 4, "abcdef%"), -1);
    EXPECT_STREQ(buf, "abc");
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(x_snprintf(buf, 0, "abc%"), -1);
    EXPECT_EQ(buf[0], 'z') << "size 0 stores nothing";
    EXPECT_EQ(x_sprintf(buf, "ab%"), -1);
    EXPECT_STREQ(buf, "ab");
}

TEST(Printf, SizeZeroStoresNothing) {
    char buf[4] = {'q', 'q', 'q', 'q'};
    EXPECT_EQ(x_snprintf(buf, 0, "%s", "0123456789"), 10);
    EXPECT_EQ(buf[0], 'q');
}

TEST(Printf, UnboundedSprintfAndVariadicForms) {
    char buf[64];
    EXPECT_EQ(x_sprintf(buf, "%s-%05d-%x", "id", 42, 255u), 11);
    EXPECT_STREQ(buf, "id-00042-ff");
    EXPECT_EQ(x_snprintf(buf, sizeof buf, "%.3e", 1.0), 10);
    EXPECT_STREQ(buf, "1.000e+000");
}

TEST(Printf, InfinitiesAndNaN) {
    const double inf = HUGE_VAL;
    const double nan = std::nan("");
    check_rows({
        {"inf", run("%f", inf), "inf", -2},
        {"minus inf", run("%e", -inf), "-inf", -2},
        {"nan", run("%g", nan), "nan", -2},
        {"negative nan has no sign", run("%f", -nan), "nan", -2},
        {"upper case E", run("%E", inf), "INF", -2},
        {"upper case G", run("%G", nan), "NAN", -2},
        {"plus flag", run("%+f", inf), "+inf", -2},
        {"space flag", run("% f", inf), " inf", -2},
        {"width pads with blanks, also with zero", run("%6f|%06f", inf, -inf), "   inf|  -inf", -2},
        {"left", run("%-6f|", nan), "nan   |", -2},
        {"precision ignored", run("%.10f", inf), "inf", -2},
    });
}

TEST(Printf, LargeAndTinyValuesHaveTheirDigits) {
    struct Case {
        const char *fmt;
        double v;
    } cases[] = {
        {"%f", 1e60},           {"%f", 2.2e58},
        {"%f", 1e300},          {"%f", DBL_MAX},
        {"%.3f", 1.5e17},       {"%.20e", DBL_MAX},
        {"%e", 1e300},          {"%.30e", 1e-300},
        {"%.20e", 5e-324},      {"%.20e", DBL_MIN},
        {"%g", 1e300},          {"%.17g", 9007199254740993.0},
        {"%.400f", 1e-300},     {"%.330f", DBL_MIN},
        {"%.100f", 0.1},        {"%.25f", 18446744073709551616.0},
        {"%.0f", 1e22},         {"%30.20e", 123456789e250},
        {"%-40.3e|", 4.9e-324},
    };
    for (const Case &c : cases) {
        char buf[2048];
        int n = x_snprintf(buf, sizeof buf, c.fmt, c.v);
        std::string want = widen_exponent(glibc(c.fmt, c.v));
        EXPECT_EQ(std::string(buf), want) << c.fmt << " of " << c.v;
        EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    }
}

// Random doubles of every magnitude, printed with more digits than a double
// holds: the digits are the exact binary value's, as glibc's.
TEST(Printf, ExactDigitsOfRandomDoubles) {
    std::mt19937_64 rng(20261214);
    const char *fmts[] = {"%.17e", "%.25e", "%.12f", "%.17g"};
    for (int i = 0; i < 1500; ++i) {
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v) || v == 0) continue;
        const char *fmt = fmts[i % 4];
        const char conv = fmt[std::strlen(fmt) - 1];
        if (conv == 'f' && std::fabs(v) > 1e40) continue;  // keep glibc's text short
        if (ExactValue(v).tie(conv, std::atol(fmt + 2))) continue;
        char buf[kBuf];
        x_snprintf(buf, sizeof buf, fmt, v);
        ASSERT_EQ(std::string(buf), widen_exponent(glibc(fmt, v))) << fmt << " bits " << bits;
    }
}

TEST(Printf, RoundingCarries) {
    check_rows({
        {"f carries into a new digit", run("%.6f", 9.9999996), "10.000000", -2},
        {"e carries into the exponent", run("%e", 9.9999996), "1.000000e+001", -2},
        {"g carries past its precision", run("%g", 999999.5), "1e+006", -2},
        {"f rounds up from below the places", run("%.3f", 0.0006), "0.001", -2},
        {"f rounds to nothing", run("%.2f", 0.004), "0.00", -2},
        {"f rounds 0.6 to 1", run("%.0f", 0.6), "1", -2},
        {"f of a tiny value", run("%f", 1e-300), "0.000000", -2},
    });
}

TEST(Printf, CountConversionStoresByLength) {
    signed char hh = 0;
    short h = 0;
    int n = 0;
    long l = 0;
    long long ll = -1;
    EXPECT_EQ(x_sprintf(std::vector<char>(64).data(), "abc%hhn%hn%n%ln%lln", &hh, &h, &n, &l, &ll), 3);
    EXPECT_EQ(hh, 3);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(ll, 3) << "the high word is cleared";

    // 'L' consumes the pointer and stores nothing; the next argument follows.
    int untouched = 77;
    Out o = run("ab%Lnc%d", &untouched, 5);
    EXPECT_EQ(o.text, "abc5");
    EXPECT_EQ(untouched, 77);

    // A NULL count pointer is skipped.
    EXPECT_EQ(run("ab%nc", static_cast<int *>(nullptr)).text, "abc");

    // Dropped characters count as well.
    int counted = 0;
    EXPECT_EQ(run_n(4, "abcdef%n", &counted).ret, 6);
    EXPECT_EQ(counted, 6);

    // A wide count stored in a char keeps its low byte.
    signed char low = 0;
    run_n(2, "%300d%hhn", 1, &low);
    EXPECT_EQ(low, static_cast<signed char>(300));
}

// Widths and precisions have no limit of their own: only the result's
// INT32_MAX does. Beyond it the call answers -1 and keeps what came before.
TEST(Printf, UnboundedWidthAndPrecision) {
    std::vector<char> big(1000002 + 16, kCanaryByte);
    EXPECT_EQ(x_sprintf(big.data(), "%1000000d|", 5), 1000001);
    EXPECT_EQ(std::string(big.data()), std::string(999999, ' ') + "5|");
    EXPECT_EQ(big[1000002], kCanaryByte);

    EXPECT_EQ(x_sprintf(big.data(), "%-1000000s|", "x"), 1000001);
    EXPECT_EQ(std::string(big.data()), "x" + std::string(999999, ' ') + "|");

    EXPECT_EQ(x_sprintf(big.data(), "%.100000d", 7), 100000);
    EXPECT_EQ(std::string(big.data()), std::string(99999, '0') + "7");

    EXPECT_EQ(x_sprintf(big.data(), "%.100000f", 0.5), 100002);
    EXPECT_EQ(std::string(big.data()), "0.5" + std::string(99999, '0'));

    EXPECT_EQ(x_sprintf(big.data(), "%.5000e", 1.0), 5007);
    EXPECT_EQ(std::string(big.data()), "1." + std::string(5000, '0') + "e+000");

    std::string long_text(6000, 'a');
    Out o = run_n(8, "%.5000s", long_text.c_str());
    EXPECT_EQ(o.ret, 5000);
    EXPECT_EQ(o.text, "aaaaaaa");
    EXPECT_EQ(run_n(8, "%.5000s|", "abc").text, "abc|");

    check_rows({
        {"width to exactly INT32_MAX", run_n(4, "%2147483646dx", 1), "   ", INT32_MAX},
        {"width one past INT32_MAX", run_n(8, "ab%2147483647dx", 1), "ab", -1},
        {"width beyond 32 bits of digits", run_n(8, "ab%99999999999d", 1), "ab", -1},
        {"star width of the most negative int", run_n(8, "ab%-*d", INT_MIN, 1), "ab1", -1},
        {"precision beyond INT32_MAX", run_n(8, "ab%.2147483648d", 1), "ab", -1},
        {"two fields adding past INT32_MAX", run_n(8, "%2000000000d%2000000000d", 1, 2), "       ", -1},
        {"float precision beyond INT32_MAX", run_n(8, "%.3000000000f", 1.0), "1.00000", -1},
        {"string precision beyond INT32_MAX is harmless", run_n(8, "%.3000000000s", "ab"), "ab", 2},
    });
}

// ---------------------------------------------------------------------------
// Differential run against glibc.

struct Shape {
    std::string flags;
    std::string width;  // "", digits, "*"
    std::string prec;   // "", ".", ".0", ".5", "*"
    int star_w;
    int star_p;
};

std::string directive(const Shape &s, const std::string &width, const char *len, char conv) {
    return "%" + s.flags + width + (s.prec == "*" ? std::string(".*") : s.prec) + len + conv;
}

template <typename Fn, typename T>
int call(Fn fn, char *buf, size_t n, const std::string &fmt, bool star_w, int w, bool star_p, int p, T v) {
    if (star_w && star_p) return fn(buf, n, fmt.c_str(), w, p, v);
    if (star_w) return fn(buf, n, fmt.c_str(), w, v);
    if (star_p) return fn(buf, n, fmt.c_str(), p, v);
    return fn(buf, n, fmt.c_str(), v);
}

struct Differential {
    int cases = 0;
    int bounded = 0;

    template <typename T>
    void check(const Shape &s, const char *len, char conv, T v, bool exp_form) {
        auto ours = [](char *b, size_t n, const char *f, auto... a) { return x_snprintf(b, n, f, a...); };
        auto ref = [](char *b, size_t n, const char *f, auto... a) { return std::snprintf(b, n, f, a...); };
        const bool sw = s.width == "*";
        const bool sp = s.prec == "*";
        const std::string fmt = directive(s, s.width, len, conv);

        char want[kBuf];
        ASSERT_LT(call(ref, want, sizeof want, fmt, sw, s.star_w, sp, s.star_p, v), static_cast<int>(kBuf));
        std::string expect = want;
        if (exp_form && widen_exponent(expect) != expect) {
            // One exponent digit more: glibc's field one narrower pads the same.
            int w = s.star_w > 0 ? s.star_w - 1 : s.star_w < 0 ? s.star_w + 1 : 0;
            std::string width = s.width;
            if (!sw && !width.empty() && width != "0") width = std::to_string(std::stoi(width) - 1);
            if (width == "0") width.clear();
            call(ref, want, sizeof want, directive(s, width, len, conv), sw, w, sp, s.star_p, v);
            expect = widen_exponent(want);
        }

        std::vector<char> buf(kBuf + kCanary, kCanaryByte);
        int r = call(ours, buf.data(), kBuf, fmt, sw, s.star_w, sp, s.star_p, v);
        ++cases;
        ASSERT_EQ(std::string(buf.data()), expect) << "format " << fmt << " w " << s.star_w << " p " << s.star_p;
        ASSERT_EQ(r, static_cast<int>(expect.size())) << fmt;
        ASSERT_EQ(buf[kBuf], kCanaryByte) << fmt;

        // Bounded forms on every third case: a prefix, terminated, nothing past size.
        if (cases % 3 != 0) return;
        const size_t full = expect.size();
        for (size_t size : {size_t{0}, size_t{1}, full / 2, full, full + 1}) {
            std::vector<char> small(size + kCanary, kCanaryByte);
            int rs = call(ours, small.data(), size, fmt, sw, s.star_w, sp, s.star_p, v);
            ++bounded;
            ASSERT_EQ(rs, static_cast<int>(full)) << fmt << " size " << size;
            for (size_t i = size; i < small.size(); ++i) ASSERT_EQ(small[i], kCanaryByte) << fmt << " size " << size;
            if (size == 0) continue;
            const size_t kept = std::min(full, size - 1);
            ASSERT_EQ(std::string(small.data(), kept), expect.substr(0, kept)) << fmt << " size " << size;
            ASSERT_EQ(small[kept], '\0') << fmt << " size " << size;
        }
    }
};

long prec_of(const Shape &s) {
    if (s.prec.empty()) return -1;
    if (s.prec == "*") return s.star_p;
    if (s.prec == ".") return 0;
    return std::stol(s.prec.substr(1));
}

TEST(PrintfDifferential, MatchesGlibc) {
    const char *flag_chars = "-+ #0";
    const char *widths[] = {"", "0", "1", "5", "12", "*"};
    const char *precs[] = {"", ".", ".0", ".1", ".5", ".12", "*"};
    const int ints[] = {0, 1, -1, 42, -42, 7, 123456789, INT_MAX, INT_MIN, 0x7F00FF};
    const long longs[] = {0, -5, 99, LONG_MAX, LONG_MIN};
    const long long llongs[] = {0, -1, 1000000000000000LL, LLONG_MAX, LLONG_MIN};
    const char *strs[] = {"", "a", "hello", "hello, wide world of text"};
    const int chars[] = {'A', 0xE9, 'z' + 256};
    void *ptrs[] = {reinterpret_cast<void *>(0x1F), reinterpret_cast<void *>(0xDEADBEEF),
                    reinterpret_cast<void *>(~uintptr_t{0})};
    const ExactValue floats[] = {
        ExactValue("0"),
        ExactValue("1"),
        ExactValue("0.1"),
        ExactValue("0.3"),
        ExactValue("2.5"),
        ExactValue("123.456"),
        ExactValue("-123.456"),
        ExactValue("99.99"),
        ExactValue("0.000123456789012"),
        ExactValue("1e-5"),
        ExactValue("1234567.125"),
        ExactValue("9.99999999"),
        ExactValue("-0.75"),
        ExactValue("123456789012345"),
        ExactValue("1e14"),
        ExactValue("314159.265358979"),
        ExactValue("5e-7"),
        ExactValue("0.0001"),
        ExactValue("-8.5"),
        ExactValue("6.02214076e23"),
        ExactValue("1.5e300"),
        ExactValue("999999.5"),
        ExactValue("0.05"),
        ExactValue("-1e-10"),
    };
    const char int_convs[] = {'d', 'i', 'u', 'o', 'x', 'X'};
    const char float_convs[] = {'f', 'e', 'g'};

    Differential d;
    int shape_no = 0;
    for (int mask = 0; mask < 32; ++mask) {
        std::string flags;
        for (int b = 0; b < 5; ++b)
            if (mask & (1 << b)) flags += flag_chars[b];
        for (const char *w : widths) {
            for (const char *p : precs) {
                ++shape_no;
                Shape s{flags, w, p, shape_no % 2 ? 9 : -9, shape_no % 3 == 0 ? 0 : (shape_no % 3 == 1 ? 3 : 12)};
                // Each shape takes a rotating few of the values; together they
                // cover every value with many shapes.
                const int r = shape_no;
                for (char conv : int_convs) {
                    d.check(s, "", conv, ints[r % 10], false);
                    d.check(s, "", conv, ints[(r + 3) % 10], false);
                    d.check(s, "l", conv, longs[r % 5], false);
                    d.check(s, "ll", conv, llongs[(r + 2) % 5], false);
                    if (::testing::Test::HasFatalFailure()) return;
                }
                d.check(s, "", 'c', chars[r % 3], false);
                d.check(s, "", 's', strs[r % 4], false);
                // ASan's printf interceptor objects to "%.%"; the table covers it.
                if (s.prec.empty()) d.check(s, "", '%', 0, false);
                if (flags.find_first_of("+ ") == std::string::npos) d.check(s, "", 'p', ptrs[r % 3], false);
                for (char conv : float_convs) {
                    for (int k = 0; k < 3; ++k) {
                        const ExactValue &f = floats[(r * 3 + k + conv) % (sizeof floats / sizeof floats[0])];
                        if (f.tie(conv, prec_of(s))) continue;
                        d.check(s, "", conv, f.v, conv != 'f');
                    }
                }
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
    EXPECT_GT(d.cases, 40000);
    EXPECT_GT(d.bounded, 40000);
}

// ---------------------------------------------------------------------------
// 64-bit arguments among 32-bit ones. On ARM EABI a long long or a double
// takes an even/odd register pair or an 8-aligned stack slot, so a 32-bit
// argument before one leaves a gap that the engine's reading of the list must
// skip exactly as the C library does. The entry points differ in their count
// of fixed arguments (three, two, one), which moves where the first variadic
// argument starts.

std::string one_fixed(const char *ps_fmt, ...) {
    char buf[kBuf];
    va_list ap;
    va_start(ap, ps_fmt);
    const int32_t r = x_vsnprintf(buf, sizeof buf, ps_fmt, ap);
    va_end(ap);
    EXPECT_GE(r, 0) << ps_fmt;
    return buf;
}

template <typename... A>
void expect_all_entries_match_glibc(const char *ps_fmt, A... a) {
    char want[kBuf];
    ASSERT_GE(std::snprintf(want, sizeof want, ps_fmt, a...), 0);
    char got[kBuf];
    EXPECT_EQ(x_snprintf(got, sizeof got, ps_fmt, a...), static_cast<int32_t>(std::strlen(want))) << ps_fmt;
    EXPECT_STREQ(got, want) << "x_snprintf " << ps_fmt;
    EXPECT_EQ(x_sprintf(got, ps_fmt, a...), static_cast<int32_t>(std::strlen(want))) << ps_fmt;
    EXPECT_STREQ(got, want) << "x_sprintf " << ps_fmt;
    EXPECT_EQ(one_fixed(ps_fmt, a...), want) << "x_vsnprintf " << ps_fmt;
}

TEST(PrintfVsGlibc, SixtyFourBitArgumentsAmongThirtyTwoBitOnes) {
    const long long ll = -1234567890123456789LL;
    const unsigned long long ull = 0xFEDCBA9876543210ULL;
    expect_all_entries_match_glibc("%lld", ll);
    expect_all_entries_match_glibc("%d|%lld", -7, ll);
    expect_all_entries_match_glibc("%d|%d|%lld", 1, 2, ll);
    expect_all_entries_match_glibc("%lld|%d|%llx", ll, 3, ull);
    expect_all_entries_match_glibc("%u|%llu|%c|%llX|%s", 3000000000u, ull, 'z', ull, "end");
    expect_all_entries_match_glibc("%f", 2.5);
    expect_all_entries_match_glibc("%d|%f|%d|%.3f", 9, -0.375, 10, 1234.5);
    expect_all_entries_match_glibc("%c|%lld|%f|%llu|%d", 'q', LLONG_MIN, 1e15, ULLONG_MAX, -1);
    expect_all_entries_match_glibc("%*d|%lld|%.*f", 6, 42, LLONG_MAX, 2, 0.5);
    expect_all_entries_match_glibc("%p|%lld|%s", static_cast<const void *>(&kCanaryByte), ll, "s");
    // Longer than the four argument registers: the tail comes from the stack.
    expect_all_entries_match_glibc("%d %lld %d %lld %d %f %d %llx %d %f", 1, ll, 2, ll + 1, 3, 0.25, 4, ull, 5, -8.0);
}

}  // namespace
