// The formatted input engine. It differs from the C library's on purpose:
// suppressed directives count, "%%" consumes nothing, there are no ranges in
// scan sets, and 'n' and 'p' are reported as unsupported.
//
// Values are stored by the C type the length modifier names ('l' long, 'll'
// long long, 'L' long double), so the same call is right on the 32-bit
// target and on 64-bit hosts.
#include <cmath>
#include <cstdarg>
#include <cstdint>

#include "x_clib.h"
#include "x_dbg.h"

namespace {

// A missing width means "no limit", which the engine caps at this.
constexpr int32_t kNoWidth = 1048576;
// Members past this count are read from the format but not stored, so they never match.
constexpr int kMaxSetMembers = 128;
// Mantissa digits kept; more would overflow 64 bits, and double precision
// holds fewer anyway.
constexpr int kMaxMantDigits = 19;
// Exponents past this are infinity or zero whatever the mantissa.
constexpr int32_t kMaxExponent = 100000;

// Length modifier of one directive; kHh and kLl come from a second 'h' or 'l'.
enum class Len { kNone, kH, kHh, kL, kLl, kBigL };

// How a converted value is written through its argument. kNone makes convert count the directive
// without touching input or arguments; kUnsupported ends the scan.
enum class Store {
    kNone,
    kI8,
    kI16,
    kI32,
    kLong,
    kLongLong,
    kFloat,
    kDouble,
    kLongDouble,
    kChars,
    kUnsupported,
};

// The terminating zero is not a space, so loops that skip spaces stop at the end of the string.
bool is_space(unsigned c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned c) {
    if (is_digit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// 'L' has no integer type here, so "%Ld" gets kNone.
Store integer_store(Len e_len) {
    switch (e_len) {
    case Len::kNone: return Store::kI32;
    case Len::kH: return Store::kI16;
    case Len::kHh: return Store::kI8;
    case Len::kL: return Store::kLong;
    case Len::kLl: return Store::kLongLong;
    case Len::kBigL: return Store::kNone;
    }
    return Store::kNone;
}

// Chooses the destination type from conversion and length together. Both "l" and "ll" mean double
// for the float conversions, 'h' gives them kNone, and the character conversions ignore the
// length.
Store store_of(unsigned c_conv, Len e_len) {
    switch (c_conv) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x': return integer_store(e_len);
    case 'n':
    case 'p': return Store::kUnsupported;
    case 'e':
    case 'f':
    case 'g':
        if (e_len == Len::kNone) return Store::kFloat;
        if (e_len == Len::kL || e_len == Len::kLl) return Store::kDouble;
        if (e_len == Len::kBigL) return Store::kLongDouble;
        return Store::kNone;
    case 'c':
    case 's':
    case '[': return Store::kChars;
    default: return Store::kNone;
    }
}

// Parsed form of one directive. run makes a fresh one for each '%', so no width or set carries
// over to the next.
struct Directive {
    bool b_suppress = false;
    // Negative means no width was given; an explicit 0 is kept apart, because convert refuses it.
    int32_t i4_width = -1;
    Len e_len = Len::kNone;
    unsigned c_conv = 0;  // 0: the directive ended without a conversion
    bool b_negate = false;
    bool b_empty_set = false;
    int i_members = 0;
    unsigned char auc_members[kMaxSetMembers] = {};

    int32_t limit() const { return i4_width < 0 ? kNoWidth : i4_width; }
    // Members are compared byte by byte, so '-' is an ordinary member. With "[^ab]", 'c' is no
    // member, and false != true accepts it.
    bool in_set(unsigned c) const {
        bool b_member = false;
        for (int i = 0; i < i_members && !b_member; ++i) b_member = auc_members[i] == c;
        return b_member != b_negate;
    }
};

// va_list is an array type on some ABIs; wrapping it lets helpers advance it.
struct Args {
    va_list t_ap;
};

// Walks the input and the format side by side. parse_directive moves only the format, the scan
// methods move only the input and take the arguments in order, and run ties them together.
class Scanner {
public:
    Scanner(const char *ps_in, const char *ps_fmt, va_list t_ap) : in_(as_bytes(ps_in)), fmt_(as_bytes(ps_fmt)) {
        // Works on a copy, so the caller's list is not advanced and the caller still ends its own;
        // the destructor ends this one.
        va_copy(args_.t_ap, t_ap);
    }
    ~Scanner() { va_end(args_.t_ap); }
    Scanner(const Scanner &) = delete;
    Scanner &operator=(const Scanner &) = delete;

    int32_t run();

private:
    // Unsigned bytes keep characters from 0x80 up positive in the range checks.
    static const unsigned char *as_bytes(const char *p) { return reinterpret_cast<const unsigned char *>(p); }

    void skip_input_space() {
        while (is_space(*in_)) ++in_;
    }
    void parse_directive(Directive &d);
    void parse_set(Directive &d);
    bool convert(const Directive &d);
    bool scan_chars(const Directive &d);
    bool scan_integer(const Directive &d);
    bool scan_float(const Directive &d);
    // A suppressed directive takes no argument and yields null, on which the scan methods convert
    // and consume as usual but store nothing. A null pointer passed by the caller has the same
    // effect.
    void *next_ptr(const Directive &d) { return d.b_suppress ? nullptr : va_arg(args_.t_ap, void *); }

    const unsigned char *in_;
    const unsigned char *fmt_;
    Args args_;
};

// Entered just behind '['; leaves the format behind the closing ']', or on the terminator when the
// set is never closed. A ']' directly after '[' or "[^" closes the set, so it cannot be a member.
void Scanner::parse_set(Directive &d) {
    if (*fmt_ == '^') {
        d.b_negate = true;
        ++fmt_;
    }
    if (*fmt_ == ']') {
        d.b_empty_set = true;
        ++fmt_;
        return;
    }
    while (*fmt_ != '\0' && *fmt_ != ']') {
        if (d.i_members < kMaxSetMembers) d.auc_members[d.i_members++] = *fmt_;
        ++fmt_;
    }
    if (*fmt_ == ']') ++fmt_;
}

// Entered just behind '%'. Suppression, width and length may come in any order before the
// conversion. A space, an unknown character or the end of the format stops it with c_conv still 0,
// and that character is not consumed.
void Scanner::parse_directive(Directive &d) {
    while (*fmt_ != '\0' && !is_space(*fmt_)) {
        unsigned c = *fmt_;
        if (c == '*') {
            d.b_suppress = true;
        } else if (is_digit(c)) {
            int32_t w = d.i4_width < 0 ? 0 : d.i4_width;
            w = w * 10 + static_cast<int32_t>(c - '0');
            // Clamping after each digit keeps the next step in range: 1048576 * 10 + 9 still fits
            // 32 bits.
            d.i4_width = w > kNoWidth ? kNoWidth : w;
        } else if (c == 'h') {
            // The last modifier wins, and only a directly repeated one is doubled: "hh" gives kHh,
            // a third 'h' returns to kH.
            d.e_len = d.e_len == Len::kH ? Len::kHh : Len::kH;
        } else if (c == 'l') {
            d.e_len = d.e_len == Len::kL ? Len::kLl : Len::kL;
        } else if (c == 'L') {
            d.e_len = Len::kBigL;
        } else if (c == '[') {
            ++fmt_;
            d.c_conv = c;
            parse_set(d);
            return;
        } else {
            switch (c) {
            case '%':
            case 'c':
            case 'd':
            case 'e':
            case 'f':
            case 'g':
            case 'i':
            case 'n':
            case 'o':
            case 'p':
            case 's':
            case 'u':
            case 'x':
                d.c_conv = c;
                ++fmt_;
                break;
            default: break;  // matched literally by the main loop
            }
            return;
        }
        ++fmt_;
    }
}

// 'c' neither skips spaces nor writes a terminator, and it succeeds with fewer characters than its
// width if the input ends. 's' and sets append a terminator that the width does not count, so
// "%5s" needs room for 6 bytes.
bool Scanner::scan_chars(const Directive &d) {
    auto *ps_to = static_cast<char *>(next_ptr(d));
    int32_t n = 0;
    const int32_t w = d.c_conv == 'c' && d.i4_width < 0 ? 1 : d.limit();
    if (d.c_conv == 'c') {
        while (n < w && in_[n] != '\0') {
            if (ps_to != nullptr) ps_to[n] = static_cast<char>(in_[n]);
            ++n;
        }
        in_ += n;
        return n > 0;
    }
    if (d.c_conv == 's') {
        skip_input_space();
        while (n < w && in_[n] != '\0' && !is_space(in_[n])) {
            if (ps_to != nullptr) ps_to[n] = static_cast<char>(in_[n]);
            ++n;
        }
    } else {
        // An empty set succeeds at once, before the check for zero characters; input and
        // destination stay as they are.
        if (d.b_empty_set) return true;
        while (n < w && in_[n] != '\0' && d.in_set(in_[n])) {
            if (ps_to != nullptr) ps_to[n] = static_cast<char>(in_[n]);
            ++n;
        }
    }
    if (n == 0) return false;
    if (ps_to != nullptr) ps_to[n] = '\0';
    in_ += n;
    return true;
}

// Reads an optional sign and digits, both counted against the width, and stores the low bits in
// the type store_of picks. Without a digit it fails and stores nothing.
bool Scanner::scan_integer(const Directive &d) {
    void *pv_to = next_ptr(d);
    skip_input_space();
    const int32_t w = d.limit();
    unsigned base = 10;
    if (d.c_conv == 'x') base = 16;
    if (d.c_conv == 'o') base = 8;
    if (d.c_conv == 'i' && in_[0] == '0') {
        // "010" is read as octal 8 and "0x1F" as 31. With a width of 1 the 'x' is out of reach, so
        // the prefix does not count.
        base = (w > 1 && (in_[1] == 'x' || in_[1] == 'X')) ? 16 : 8;
    }
    // Unsigned accumulation wraps instead of overflowing; the stored value is
    // the low bits of the C type, as in the conversion of a wider integer.
    uint64_t ui8_acc = 0;
    bool b_neg = false;
    bool b_digit = false;
    int32_t n = 0;
    if (n < w && (in_[0] == '+' || in_[0] == '-')) {
        b_neg = in_[0] == '-';
        ++n;
    }
    for (; n < w; ++n) {
        unsigned c = in_[n];
        int v;
        // The 'x' of a prefix is passed over while the value is still zero, but uses up width.
        // After a nonzero digit it ends the number: "1x2" gives 1.
        if (base == 16 && (c == 'x' || c == 'X') && ui8_acc == 0) continue;
        if (base == 16) {
            v = hex_value(c);
        } else if (is_digit(c)) {
            v = static_cast<int>(c - '0');
            if (base == 8 && v > 7) {
                x_dbg_stmt("Numeric constant contains digits beyond the radix.\n");
                // An 8 or 9 in an octal number fails the whole directive instead of ending the
                // number, so "018" under "%i" does not yield 1.
                return false;
            }
        } else {
            v = -1;
        }
        if (v < 0) break;
        ui8_acc = ui8_acc * base + static_cast<unsigned>(v);
        b_digit = true;
    }
    in_ += n;
    if (!b_digit) return false;
    // Negation modulo 2^64 leaves the right low bits for every narrower type: "-5" ends in
    // 0xFFFFFFFB, which is -5 in 32 bits.
    if (b_neg) ui8_acc = 0 - ui8_acc;
    if (pv_to == nullptr) return true;
    // Values too large for the type lose their high bits: "70000" under "%hd" stores 4464.
    switch (store_of(d.c_conv, d.e_len)) {
    case Store::kI8: *static_cast<uint8_t *>(pv_to) = static_cast<uint8_t>(ui8_acc); break;
    case Store::kI16: *static_cast<uint16_t *>(pv_to) = static_cast<uint16_t>(ui8_acc); break;
    case Store::kI32: *static_cast<uint32_t *>(pv_to) = static_cast<uint32_t>(ui8_acc); break;
    case Store::kLong: *static_cast<unsigned long *>(pv_to) = static_cast<unsigned long>(ui8_acc); break;
    case Store::kLongLong: *static_cast<unsigned long long *>(pv_to) = static_cast<unsigned long long>(ui8_acc); break;
    default: break;
    }
    return true;
}

// Exact powers of ten of a double; one multiplication or division by one of
// them rounds correctly when the mantissa is exact too.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Computes d_mant times ten to the i4_exp, taking the exact table where it reaches and pow
// elsewhere.
double scale10(double d_mant, int32_t i4_exp) {
    constexpr int32_t kExact = 22;
    if (d_mant == 0.0) return d_mant;
    if (i4_exp >= 0 && i4_exp <= kExact) return d_mant * kExactPow10[i4_exp];
    // Divides because negative powers of ten are not exact in binary: "1.5" arrives as 15 and -1
    // and becomes 15 / 10.
    if (i4_exp < 0 && i4_exp >= -kExact) return d_mant / kExactPow10[-i4_exp];
    // Far out: in steps, so that a tiny power does not underflow before the
    // mantissa lifts it back.
    while (i4_exp < -300) {
        // With a mantissa near 1.2e18 and exponent -330, 10^-330 alone would be zero; dividing
        // first gives about 1.2e-282, and the remaining -30 still leaves a nonzero result.
        d_mant /= 1e300;
        i4_exp += 300;
        if (d_mant == 0.0) return d_mant;
    }
    while (i4_exp > 300) {
        d_mant *= 1e300;
        i4_exp -= 300;
        if (std::isinf(d_mant)) return d_mant;
    }
    return d_mant * std::pow(10.0, static_cast<double>(i4_exp));
}

// Gathers the digits as one integer plus a power of ten and scales once at the end, so rounding
// errors do not build up per digit. "-12.50e1" gives mantissa 1250, scale -2 and exponent 1, hence
// 1250 / 10 = 125, negated last.
bool Scanner::scan_float(const Directive &d) {
    void *pv_to = next_ptr(d);
    skip_input_space();
    const int32_t w = d.limit();
    enum { kSign, kMant, kExpSign, kExpDigits } e_state = kSign;
    bool b_neg = false, b_dot = false, b_mant_digit = false, b_exp_letter = false, b_exp_digit = false;
    bool b_exp_neg = false;
    uint64_t ui8_mant = 0;
    int i_kept = 0;        // significant digits in ui8_mant
    int32_t i4_scale = 0;  // power of ten that the kept digits miss
    int32_t i4_exp = 0;
    int32_t n = 0;
    for (; n < w; ++n) {
        unsigned c = in_[n];
        if (e_state == kSign) {
            // Only the first character may be a sign; any other falls through and is handled as
            // mantissa at once.
            e_state = kMant;
            if (c == '+' || c == '-') {
                b_neg = c == '-';
                continue;
            }
        }
        if (e_state == kMant) {
            if (is_digit(c)) {
                b_mant_digit = true;
                if (i_kept < kMaxMantDigits) {
                    ui8_mant = ui8_mant * 10 + (c - '0');
                    // Leading zeros do not use up the kept digits, yet those behind the point
                    // still lower the scale: "0.001" ends as mantissa 1 with scale -3.
                    if (ui8_mant != 0) ++i_kept;
                    if (b_dot) --i4_scale;
                } else if (!b_dot) {
                    ++i4_scale;  // a digit left out before the point
                }
                continue;
            }
            if (c == '.' && !b_dot) {
                b_dot = true;
                continue;
            }
            // An exponent needs a mantissa digit before it, so ".e5" stops at the 'e' and fails.
            if ((c == 'e' || c == 'E') && b_mant_digit) {
                b_exp_letter = true;
                e_state = kExpSign;
                continue;
            }
            break;
        }
        if (e_state == kExpSign) {
            e_state = kExpDigits;
            if (c == '+' || c == '-') {
                b_exp_neg = c == '-';
                continue;
            }
        }
        if (!is_digit(c)) break;
        b_exp_digit = true;
        // The check comes before the multiplication, so the exponent ends at 999999 at most and
        // adding the scale cannot overflow. Further digits are still consumed.
        if (i4_exp < kMaxExponent) i4_exp = i4_exp * 10 + static_cast<int32_t>(c - '0');
    }
    in_ += n;
    // An exponent letter without digits, as in "1e+", fails the directive; the 1 is not kept.
    if (!b_mant_digit || (b_exp_letter && !b_exp_digit)) return false;
    double d_val = scale10(static_cast<double>(ui8_mant), (b_exp_neg ? -i4_exp : i4_exp) + i4_scale);
    if (b_neg) d_val = -d_val;
    if (pv_to == nullptr) return true;
    switch (store_of(d.c_conv, d.e_len)) {
    case Store::kFloat: *static_cast<float *>(pv_to) = static_cast<float>(d_val); break;
    case Store::kDouble: *static_cast<double *>(pv_to) = d_val; break;
    // The value was computed as a double, so the wider type gains no precision.
    case Store::kLongDouble: *static_cast<long double *>(pv_to) = d_val; break;
    default: break;
    }
    return true;
}

// True means the directive counts, false ends the scan. The kNone case comes first, which is how
// "%%" counts without consuming input.
bool Scanner::convert(const Directive &d) {
    switch (store_of(d.c_conv, d.e_len)) {
    case Store::kNone: return true;
    case Store::kUnsupported:
        x_dbg_stmt("Conversion type [%c] is not currently supported.\n", static_cast<int>(d.c_conv));
        return false;
    default: break;
    }
    // Refused before a scan method runs, so no argument is taken.
    if (d.i4_width == 0) return false;
    switch (d.c_conv) {
    case 'c':
    case 's':
    case '[': return scan_chars(d);
    case 'e':
    case 'f':
    case 'g': return scan_float(d);
    default: return scan_integer(d);
    }
}

// Answers the number of directives that succeeded, suppressed ones included. The loop ends with
// the input, so directives left over are not tried and empty input answers 0, not a negative
// value.
int32_t Scanner::run() {
    int32_t i4_count = 0;
    while (*in_ != '\0' && *fmt_ != '\0') {
        if (is_space(*fmt_)) {
            while (is_space(*fmt_)) ++fmt_;
            // A space in the format matches any run of input spaces, including none.
            skip_input_space();
            continue;
        }
        if (*fmt_ != '%') {
            if (*fmt_ != *in_) break;
            ++fmt_;
            ++in_;
            continue;
        }
        ++fmt_;
        Directive d;
        parse_directive(d);
        if (d.c_conv == 0) continue;  // not a directive: the character is matched literally
        // Values stored by earlier directives stay in place after a failure.
        if (!convert(d)) break;
        ++i4_count;
    }
    return i4_count;
}

}  // namespace

// A null string or format answers 0, the same as when nothing matched.
extern "C" int32_t x_vsscanf(const char *ps_buf, const char *ps_format, va_list t_ap) {
    if (ps_buf == nullptr || ps_format == nullptr) return 0;
    Scanner t_scan(ps_buf, ps_format, t_ap);
    return t_scan.run();
}

extern "C" int32_t x_sscanf(const char *ps_buf, const char *ps_format, ...) {
    va_list ap;
    va_start(ap, ps_format);
    int32_t r = x_vsscanf(ps_buf, ps_format, ap);
    va_end(ap);
    return r;
}

// Same engine and results as x_vsscanf under a second name.
extern "C" int32_t c_vsscanf(const char *ps_buf, const char *ps_format, va_list t_ap) {
    return x_vsscanf(ps_buf, ps_format, t_ap);
}

extern "C" int32_t c_sscanf(const char *ps_buf, const char *ps_format, ...) {
    va_list ap;
    va_start(ap, ps_format);
    int32_t r = x_vsscanf(ps_buf, ps_format, ap);
    va_end(ap);
    return r;
}

// Multiplies i4_n times, so zero and negative exponents both answer 1. power(2, 31) wraps to
// -2147483648, while power(-3, 3) still gives -27.
extern "C" int32_t power(int32_t i4_base, int32_t i4_n) {
    // Unsigned, so that an overflowing power wraps instead of being undefined.
    uint32_t ui4_v = 1;
    for (int32_t i = 0; i < i4_n; ++i) ui4_v *= static_cast<uint32_t>(i4_base);
    return static_cast<int32_t>(ui4_v);
}
