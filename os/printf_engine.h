// Internals of the formatted output engine: the output sink, a parsed
// directive and the floating-point formatter. One core, format(), serves
// every entry point; the sink decides where characters go.
#ifndef OS_PRINTF_ENGINE_H
#define OS_PRINTF_ENGINE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tvmw::printf_engine {

// The result is an int32_t, so no output may grow beyond this many
// characters; a directive that would pass it fails the whole call (-1).
constexpr size_t kMaxOutput = INT32_MAX;

// Widths and precisions read from digits saturate here: one above the
// largest output, so they still overflow where they are used.
constexpr uint32_t kFieldCap = 0x80000000u;

// Counts every character and stores those that fit. Widths and precisions
// are unbounded, so padding goes straight into the destination rather than
// through a staging buffer.
class Sink {
public:
    Sink(char *ps_dst, size_t z_room) : ps_at_(ps_dst), z_room_(z_room) {}

    void put(const char *ps, size_t z_len) {
        if (!reserve(z_len)) return;
        size_t z_store = z_len <= z_room_ ? z_len : z_room_;
        std::memcpy(ps_at_, ps, z_store);
        ps_at_ += z_store;
        z_room_ -= z_store;
    }

    void put(char c) {
        if (!reserve(1)) return;
        if (z_room_ != 0) {
            *ps_at_++ = c;
            --z_room_;
        }
    }

    void fill(char c, size_t z_len) {
        if (!reserve(z_len)) return;
        size_t z_store = z_len <= z_room_ ? z_len : z_room_;
        std::memset(ps_at_, c, z_store);
        ps_at_ += z_store;
        z_room_ -= z_store;
    }

    // Where the terminating NUL goes: right after the last stored character.
    char *end() const { return ps_at_; }
    size_t count() const { return z_count_; }
    bool overflowed() const { return b_overflow_; }

private:
    bool reserve(size_t z_len) {
        if (z_len > kMaxOutput - z_count_) {
            // Nothing more is stored or counted: what came before stays.
            b_overflow_ = true;
            z_count_ = kMaxOutput;
            z_room_ = 0;
            return false;
        }
        z_count_ += z_len;
        return true;
    }

    char *ps_at_;
    size_t z_room_;
    size_t z_count_ = 0;
    bool b_overflow_ = false;
};

enum class Length : uint8_t { kNone, kHH, kH, kL, kLL, kBigL };

struct Directive {
    bool b_left = false;
    bool b_plus = false;
    bool b_space = false;
    bool b_alt = false;
    bool b_zero = false;
    uint32_t ui4_width = 0;  // 0..kFieldCap
    int64_t i8_prec = -1;    // -1: not given; else 0..kFieldCap
    Length e_len = Length::kNone;
    char c_conv = 0;
};

struct Chunk {
    const char *ps;  // nullptr: z_len zeros
    size_t z_len;
};

// One field of the directive's width: blanks, the prefix (sign, "0x"...),
// the chunks, blanks on the right with '-'. With b_zero_pad the width is
// filled with zeros between prefix and chunks instead.
void put_field(Sink &t_out, const Directive &t_dir, const char *ps_prefix, size_t z_prefix, const Chunk *pt_chunks,
               int i4_count, bool b_zero_pad);

// 'e', 'E', 'f', 'g', 'G'.
void put_float(Sink &t_out, const Directive &t_dir, double d_value);

// Decimal digits of a finite, non-negative double, exact: value =
// 0.d[0]d[1]... x 10^i4_exp10. Rounded half-up at the end position (a 5 or
// more there carries into the kept digits).
constexpr int kDigitCap = 400;  // every integer digit of a double fits

struct DecDigits {
    char ac[kDigitCap];
    int32_t i4_count;  // digits kept; beyond them the value's digits are 0
    int32_t i4_exp10;
};

// b_fixed: keep i8_count places after the decimal point; otherwise keep
// i8_count significant digits. Past kDigitCap - 1 digits the rest is cut
// without rounding.
void gen_digits(double d_mag, bool b_fixed, int64_t i8_count, DecDigits &t_out);

int32_t format(Sink &t_out, const char *ps_format, va_list t_ap);

}  // namespace tvmw::printf_engine

#endif  // OS_PRINTF_ENGINE_H
