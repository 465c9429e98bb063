// Floating-point conversions of the formatted output engine and their exact
// decimal digit generator.
//
// The digits are exact: a double is m x 2^e, so its integer part and its
// binary fraction are integers, and their decimal digits come from integer
// arithmetic (64-bit words while they fit, a small multi-word number for very
// large or very small values). Rounding adds 5 at the first dropped digit
// and carries, i.e. half away from zero on the exact value.
#include <cmath>
#include <cstring>

#include "os/printf_engine.h"

namespace tvmw::printf_engine {
namespace {

// Little-endian 32-bit words; 36 words hold m x 2^971 (the largest integer
// part) and m x 2^1074 x 10 (the longest fraction after a multiply by ten).
class BigNum {
public:
    static constexpr int kWords = 36;

    // m << shift
    void set_shifted(uint64_t ui8_m, int i4_shift) {
        std::memset(aui4_w_, 0, sizeof aui4_w_);
        const int i4_word = i4_shift / 32;
        const int i4_bit = i4_shift % 32;
        aui4_w_[i4_word] = static_cast<uint32_t>(ui8_m << i4_bit);
        aui4_w_[i4_word + 1] = static_cast<uint32_t>(ui8_m >> (32 - i4_bit));
        if (i4_bit != 0) aui4_w_[i4_word + 2] = static_cast<uint32_t>(ui8_m >> (64 - i4_bit));
        i4_used_ = i4_word + 3;
        trim();
    }

    bool is_zero() const { return i4_used_ == 0; }

    // Divides in place by 10^9 and answers the remainder.
    uint32_t div_1e9() {
        uint64_t ui8_rem = 0;
        for (int i = i4_used_ - 1; i >= 0; --i) {
            uint64_t ui8_cur = (ui8_rem << 32) | aui4_w_[i];
            aui4_w_[i] = static_cast<uint32_t>(ui8_cur / 1000000000u);
            ui8_rem = ui8_cur % 1000000000u;
        }
        trim();
        return static_cast<uint32_t>(ui8_rem);
    }

    // Treats the value as a fraction of i4_bits binary places: multiplies it
    // by ten and answers the digit that moved above the point.
    int next_fraction_digit(int i4_bits) {
        uint64_t ui8_carry = 0;
        for (int i = 0; i < i4_used_; ++i) {
            uint64_t ui8_cur = static_cast<uint64_t>(aui4_w_[i]) * 10 + ui8_carry;
            aui4_w_[i] = static_cast<uint32_t>(ui8_cur);
            ui8_carry = ui8_cur >> 32;
        }
        if (ui8_carry != 0) aui4_w_[i4_used_++] = static_cast<uint32_t>(ui8_carry);
        // The digit is below 10, so it spans at most the two words at the point.
        const int i4_word = i4_bits / 32;
        const int i4_bit = i4_bits % 32;
        uint64_t ui8_hi = aui4_w_[i4_word];
        if (i4_word + 1 < i4_used_) ui8_hi |= static_cast<uint64_t>(aui4_w_[i4_word + 1]) << 32;
        const int i4_digit = static_cast<int>(ui8_hi >> i4_bit);
        aui4_w_[i4_word] &= static_cast<uint32_t>((uint64_t{1} << i4_bit) - 1);
        for (int i = i4_word + 1; i < i4_used_; ++i) aui4_w_[i] = 0;
        trim();
        return i4_digit;
    }

private:
    void trim() {
        while (i4_used_ > 0 && aui4_w_[i4_used_ - 1] == 0) --i4_used_;
    }

    uint32_t aui4_w_[kWords];
    int i4_used_ = 0;
};

// Source of the fraction's digits: one 64-bit word while the fraction has at
// most 60 binary places (ten times it still fits), else a BigNum.
class FractionDigits {
public:
    FractionDigits(uint64_t ui8_frac, int i4_bits) : i4_bits_(i4_bits) {
        if (i4_bits <= 60) {
            ui8_frac_ = ui8_frac;
        } else {
            b_big_ = true;
            t_big_.set_shifted(ui8_frac, 0);
        }
    }

    bool is_zero() const { return b_big_ ? t_big_.is_zero() : ui8_frac_ == 0; }

    char next() {
        if (b_big_) return static_cast<char>('0' + t_big_.next_fraction_digit(i4_bits_));
        ui8_frac_ *= 10;
        const char c = static_cast<char>('0' + (ui8_frac_ >> i4_bits_));
        ui8_frac_ &= (uint64_t{1} << i4_bits_) - 1;
        return c;
    }

private:
    uint64_t ui8_frac_ = 0;
    int i4_bits_;
    bool b_big_ = false;
    BigNum t_big_;
};

// Decimal digits of an integer part into ps (room for 309); answers the count.
int integer_digits(uint64_t ui8_m, int i4_shift, char *ps) {
    char ac_tmp[320];
    char *ps_end = ac_tmp + sizeof ac_tmp;
    char *p = ps_end;
    if (i4_shift < 0 || (i4_shift <= 11)) {
        uint64_t ui8_v = i4_shift < 0 ? ui8_m >> -i4_shift : ui8_m << i4_shift;
        while (ui8_v != 0) {
            *--p = static_cast<char>('0' + ui8_v % 10);
            ui8_v /= 10;
        }
    } else {
        BigNum t_big;
        t_big.set_shifted(ui8_m, i4_shift);
        while (!t_big.is_zero()) {
            uint32_t ui4_chunk = t_big.div_1e9();
            for (int i = 0; i < 9; ++i) {
                *--p = static_cast<char>('0' + ui4_chunk % 10);
                ui4_chunk /= 10;
            }
        }
        while (p < ps_end && *p == '0') ++p;
    }
    const int i4_count = static_cast<int>(ps_end - p);
    std::memcpy(ps, p, static_cast<size_t>(i4_count));
    return i4_count;
}

}  // namespace

void gen_digits(double d_mag, bool b_fixed, int64_t i8_count, DecDigits &t_out) {
    constexpr int kLast = kDigitCap - 1;
    char *ac = t_out.ac;
    uint64_t ui8_bits;
    std::memcpy(&ui8_bits, &d_mag, sizeof ui8_bits);
    const int i4_biased = static_cast<int>((ui8_bits >> 52) & 0x7FF);
    uint64_t ui8_m = ui8_bits & ((uint64_t{1} << 52) - 1);
    int i4_e2 = -1074;
    if (i4_biased != 0) {
        ui8_m |= uint64_t{1} << 52;
        i4_e2 = i4_biased - 1075;
    }

    if (ui8_m == 0) {
        // Zero: the exponent of a one-digit integer, so that 'e' shows e+000.
        t_out.i4_exp10 = 1;
        int64_t i8_keep = b_fixed ? i8_count + 1 : i8_count;
        t_out.i4_count = static_cast<int32_t>(i8_keep < kLast ? i8_keep : kLast);
        std::memset(ac, '0', static_cast<size_t>(t_out.i4_count));
        return;
    }
    // Fewer binary places keep the fraction on the 64-bit path more often.
    while ((ui8_m & 1) == 0) {
        ui8_m >>= 1;
        ++i4_e2;
    }

    // Integer part.
    int i4_have = 0;
    uint64_t ui8_frac = 0;
    int i4_frac_bits = 0;
    if (i4_e2 >= 0) {
        i4_have = integer_digits(ui8_m, i4_e2, ac);
    } else {
        i4_frac_bits = -i4_e2;
        if (i4_frac_bits < 64) {
            i4_have = integer_digits(ui8_m, i4_e2, ac);
            ui8_frac = ui8_m & ((uint64_t{1} << i4_frac_bits) - 1);
        } else {
            ui8_frac = ui8_m;
        }
    }
    FractionDigits t_frac(ui8_frac, i4_frac_bits);
    int32_t i4_exp10 = i4_have;

    if (i4_have == 0) {
        // Leading zeros of the fraction move the exponent down. For the fixed
        // format, once they pass the last place the value rounds to nothing.
        for (;;) {
            char c = t_frac.next();
            if (c != '0') {
                ac[0] = c;
                i4_have = 1;
                break;
            }
            --i4_exp10;
            if (b_fixed && i8_count + i4_exp10 < 0) {
                t_out.i4_count = 0;
                t_out.i4_exp10 = i4_exp10;
                return;
            }
        }
    }

    const int64_t i8_keep = b_fixed ? i8_count + i4_exp10 : i8_count;
    t_out.i4_exp10 = i4_exp10;
    if (i8_keep < 0) {
        t_out.i4_count = 0;
        return;
    }
    // Digits 0..keep-1 are kept; digit keep decides the rounding.
    const bool b_cut = i8_keep >= kLast;
    const int i4_need = b_cut ? kLast : static_cast<int>(i8_keep) + 1;
    while (i4_have < i4_need) {
        if (t_frac.is_zero()) {
            std::memset(ac + i4_have, '0', static_cast<size_t>(i4_need - i4_have));
            i4_have = i4_need;
        } else {
            ac[i4_have++] = t_frac.next();
        }
    }
    if (b_cut) {
        t_out.i4_count = kLast;
        return;
    }

    int i4_keep = static_cast<int>(i8_keep);
    if (ac[i4_keep] >= '5') {
        int i = i4_keep - 1;
        while (i >= 0 && ac[i] == '9') ac[i--] = '0';
        if (i >= 0) {
            ++ac[i];
        } else {
            // Carry out of the first digit: 99.9 became 100.0; the fixed
            // format gains a digit.
            if (b_fixed) ac[i4_keep++] = '0';
            ac[0] = '1';
            ++t_out.i4_exp10;
        }
    }
    t_out.i4_count = i4_keep;
}

namespace {

// Up to six text chunks: integer digits, their zeros, the point, leading zeros,
// fraction digits, trailing zeros (or the exponent part for 'e').
struct Text {
    Chunk at[7];
    int i4_n = 0;

    void add(const char *ps, size_t z_len) {
        if (z_len != 0) at[i4_n++] = {ps, z_len};
    }
    void zeros(size_t z_len) { add(nullptr, z_len); }
};

size_t clamp0(int64_t i8) { return i8 > 0 ? static_cast<size_t>(i8) : 0; }

size_t strip_zeros(const char *ps, size_t z_len) {
    while (z_len > 0 && ps[z_len - 1] == '0') --z_len;
    return z_len;
}

// Fixed layout of the digits with i8_places after the point.
void layout_fixed(const DecDigits &t_d, int64_t i8_places, bool b_point, bool b_strip, Text &t_text) {
    const int64_t i8_n = t_d.i4_count;
    const int64_t i8_e = t_d.i4_exp10;
    size_t z_lead = 0;    // zeros between the point and the digits
    const char *ps_frac;  // fraction digits taken from the buffer
    size_t z_frac;
    if (i8_e >= 1) {
        const int64_t i8_int = i8_n < i8_e ? i8_n : i8_e;
        t_text.add(t_d.ac, static_cast<size_t>(i8_int));
        t_text.zeros(static_cast<size_t>(i8_e - i8_int));
        ps_frac = t_d.ac + i8_int;
        z_frac = clamp0(i8_n - i8_e);
    } else {
        t_text.add("0", 1);
        z_lead = static_cast<size_t>(-i8_e < i8_places ? -i8_e : i8_places);
        ps_frac = t_d.ac;
        z_frac = static_cast<size_t>(i8_n);
    }
    size_t z_trail = clamp0(i8_places - static_cast<int64_t>(z_lead) - static_cast<int64_t>(z_frac));
    if (b_strip) {
        z_trail = 0;
        z_frac = strip_zeros(ps_frac, z_frac);
        if (z_frac == 0) z_lead = 0;
    }
    if (z_lead + z_frac + z_trail != 0 || b_point) t_text.add(".", 1);
    t_text.zeros(z_lead);
    t_text.add(ps_frac, z_frac);
    t_text.zeros(z_trail);
}

// Exponent layout: d.ddd followed by e+XXX; ac_exp receives the exponent text.
void layout_exp(const DecDigits &t_d, int64_t i8_places, bool b_point, bool b_strip, char c_letter, char *ac_exp,
                Text &t_text) {
    t_text.add(t_d.ac, 1);
    size_t z_frac = static_cast<size_t>(t_d.i4_count - 1);
    size_t z_trail = clamp0(i8_places - static_cast<int64_t>(z_frac));
    if (b_strip) {
        z_trail = 0;
        z_frac = strip_zeros(t_d.ac + 1, z_frac);
    }
    if (z_frac + z_trail != 0 || b_point) t_text.add(".", 1);
    t_text.add(t_d.ac + 1, z_frac);
    t_text.zeros(z_trail);

    int i4_x = t_d.i4_exp10 - 1;
    ac_exp[0] = c_letter;
    ac_exp[1] = i4_x < 0 ? '-' : '+';
    if (i4_x < 0) i4_x = -i4_x;
    ac_exp[2] = static_cast<char>('0' + i4_x / 100);
    ac_exp[3] = static_cast<char>('0' + i4_x / 10 % 10);
    ac_exp[4] = static_cast<char>('0' + i4_x % 10);
    t_text.add(ac_exp, 5);
}

}  // namespace

void put_float(Sink &t_out, const Directive &t_dir, double d_value) {
    const bool b_upper = t_dir.c_conv == 'E' || t_dir.c_conv == 'G';
    char c_sign = 0;
    if (d_value < 0)
        c_sign = '-';
    else if (t_dir.b_plus)
        c_sign = '+';
    else if (t_dir.b_space)
        c_sign = ' ';

    if (!std::isfinite(d_value)) {
        // A NaN's sign bit means nothing; zeros never pad these words.
        const char *ps_word = std::isnan(d_value) ? (b_upper ? "NAN" : "nan") : (b_upper ? "INF" : "inf");
        const Chunk t_word = {ps_word, 3};
        put_field(t_out, t_dir, &c_sign, c_sign != 0 ? 1 : 0, &t_word, 1, false);
        return;
    }

    const double d_mag = std::fabs(d_value);
    int64_t i8_prec = t_dir.i8_prec < 0 ? 6 : t_dir.i8_prec;
    DecDigits t_d;
    Text t_text;
    char ac_exp[5];
    switch (t_dir.c_conv) {
    case 'f':
        gen_digits(d_mag, true, i8_prec, t_d);
        layout_fixed(t_d, i8_prec, t_dir.b_alt, false, t_text);
        break;
    case 'e':
    case 'E':
        gen_digits(d_mag, false, i8_prec + 1, t_d);
        layout_exp(t_d, i8_prec, t_dir.b_alt, false, b_upper ? 'E' : 'e', ac_exp, t_text);
        break;
    default: {  // 'g', 'G'
        if (i8_prec == 0) i8_prec = 1;
        gen_digits(d_mag, false, i8_prec, t_d);
        // The rounded digits are also those of the chosen layout.
        const int64_t i8_x = t_d.i4_exp10 - 1;
        const bool b_strip = t_dir.c_conv == 'g' && !t_dir.b_alt;
        if (i8_x >= -4 && i8_x < i8_prec) {
            layout_fixed(t_d, i8_prec - (i8_x + 1), t_dir.b_alt, b_strip, t_text);
        } else {
            layout_exp(t_d, i8_prec - 1, t_dir.b_alt, b_strip, b_upper ? 'E' : 'e', ac_exp, t_text);
        }
        break;
    }
    }
    put_field(t_out, t_dir, &c_sign, c_sign != 0 ? 1 : 0, t_text.at, t_text.i4_n, t_dir.b_zero);
}

}  // namespace tvmw::printf_engine
