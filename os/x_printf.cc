// The formatted output engine: directive parsing, integer, character, string
// and pointer conversions, and the four entry points. Floating point lives in
// printf_float.cc.
//
// Arguments are read by their C type (int, long, long long, pointers, double,
// long double for 'L'), so the same call works on the 32-bit target and on
// 64-bit hosts. 'h' and 'hh' only matter for 'n'.
#include <cstring>

#include "os/printf_engine.h"
#include "x_clib.h"

namespace tvmw::printf_engine {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// va_list is an array type on some ABIs; wrapping it lets helpers take the
// argument list by reference and advance it.
struct Args {
    va_list t_ap;
};

// Writes the decimal digits of v so that they end just before ps_end;
// answers the first digit. 32-bit steps where the value allows: 64-bit
// division is a library call on the target.
char *dec_digits(uint64_t ui8_v, char *ps_end) {
    char *p = ps_end;
    while (ui8_v > UINT32_MAX) {
        uint64_t ui8_q = ui8_v / 100000000u;
        uint32_t ui4_r = static_cast<uint32_t>(ui8_v - ui8_q * 100000000u);
        for (int i = 0; i < 4; ++i) {
            p -= 2;
            std::memcpy(p, &kDigitPairs[(ui4_r % 100) * 2], 2);
            ui4_r /= 100;
        }
        ui8_v = ui8_q;
    }
    uint32_t ui4_v = static_cast<uint32_t>(ui8_v);
    while (ui4_v >= 100) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[(ui4_v % 100) * 2], 2);
        ui4_v /= 100;
    }
    if (ui4_v >= 10) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[ui4_v * 2], 2);
    } else {
        *--p = static_cast<char>('0' + ui4_v);
    }
    return p;
}

char *pow2_digits(uint64_t ui8_v, unsigned ui_shift, const char *ps_set, char *ps_end) {
    char *p = ps_end;
    const uint64_t ui8_mask = (1u << ui_shift) - 1;
    do {
        *--p = ps_set[ui8_v & ui8_mask];
        ui8_v >>= ui_shift;
    } while (ui8_v != 0);
    return p;
}

// d, i, u, o, x, X and p. ui8_mag is the magnitude, c_sign '-', '+', ' ' or 0.
void put_integer(Sink &t_out, const Directive &t_dir, uint64_t ui8_mag, char c_sign) {
    char ac_num[24];  // 22 octal digits of a 64-bit value at most
    char *ps_end = ac_num + sizeof ac_num;
    char *ps_dig = ps_end;
    const char *ps_prefix = nullptr;
    size_t z_prefix = 0;

    const bool b_digits = !(ui8_mag == 0 && t_dir.i8_prec == 0);
    switch (t_dir.c_conv) {
    case 'o':
        if (b_digits) ps_dig = pow2_digits(ui8_mag, 3, kLowerHex, ps_end);
        break;
    case 'x':
    case 'p':
        if (b_digits) ps_dig = pow2_digits(ui8_mag, 4, kLowerHex, ps_end);
        if (ui8_mag != 0 && (t_dir.b_alt || t_dir.c_conv == 'p')) {
            ps_prefix = "0x";
            z_prefix = 2;
        }
        break;
    case 'X':
        if (b_digits) ps_dig = pow2_digits(ui8_mag, 4, kUpperHex, ps_end);
        if (ui8_mag != 0 && t_dir.b_alt) {
            ps_prefix = "0X";
            z_prefix = 2;
        }
        break;
    default:
        if (b_digits) ps_dig = dec_digits(ui8_mag, ps_end);
        break;
    }
    const size_t z_digits = static_cast<size_t>(ps_end - ps_dig);
    size_t z_zeros = 0;
    if (t_dir.i8_prec > 0 && static_cast<uint64_t>(t_dir.i8_prec) > z_digits) {
        z_zeros = static_cast<size_t>(t_dir.i8_prec) - z_digits;
    }
    if (t_dir.c_conv == 'o' && t_dir.b_alt && z_zeros == 0 && (z_digits == 0 || *ps_dig != '0')) {
        ps_prefix = "0";
        z_prefix = 1;
    }
    if (c_sign != 0) {
        ac_num[0] = c_sign;
        ps_prefix = ac_num;
        z_prefix = 1;
    }
    const Chunk at_chunks[2] = {{nullptr, z_zeros}, {ps_dig, z_digits}};
    put_field(t_out, t_dir, ps_prefix, z_prefix, at_chunks, 2, t_dir.b_zero && t_dir.i8_prec < 0);
}

void put_text(Sink &t_out, const Directive &t_dir, const char *ps, size_t z_len) {
    const Chunk t_chunk = {ps, z_len};
    put_field(t_out, t_dir, nullptr, 0, &t_chunk, 1, false);
}

char sign_of(const Directive &t_dir, bool b_negative) {
    if (b_negative) return '-';
    if (t_dir.b_plus) return '+';
    if (t_dir.b_space) return ' ';
    return 0;
}

void put_signed(Sink &t_out, const Directive &t_dir, Args &t_args) {
    int64_t i8_v;
    switch (t_dir.e_len) {
    case Length::kL: i8_v = va_arg(t_args.t_ap, long); break;
    case Length::kLL:
    case Length::kBigL: i8_v = va_arg(t_args.t_ap, long long); break;
    default: i8_v = va_arg(t_args.t_ap, int); break;
    }
    // Negate in unsigned arithmetic: the most negative value has no positive twin.
    uint64_t ui8_mag = i8_v < 0 ? 0 - static_cast<uint64_t>(i8_v) : static_cast<uint64_t>(i8_v);
    put_integer(t_out, t_dir, ui8_mag, sign_of(t_dir, i8_v < 0));
}

void put_unsigned(Sink &t_out, const Directive &t_dir, Args &t_args) {
    uint64_t ui8_v;
    switch (t_dir.e_len) {
    case Length::kL: ui8_v = va_arg(t_args.t_ap, unsigned long); break;
    case Length::kLL:
    case Length::kBigL: ui8_v = va_arg(t_args.t_ap, unsigned long long); break;
    default: ui8_v = va_arg(t_args.t_ap, unsigned int); break;
    }
    put_integer(t_out, t_dir, ui8_v, 0);
}

void store_count(const Directive &t_dir, Args &t_args, size_t z_count) {
    void *pv = va_arg(t_args.t_ap, void *);
    if (pv == nullptr) return;
    switch (t_dir.e_len) {
    case Length::kHH: *static_cast<signed char *>(pv) = static_cast<signed char>(z_count); break;
    case Length::kH: *static_cast<short *>(pv) = static_cast<short>(z_count); break;
    case Length::kL: *static_cast<long *>(pv) = static_cast<long>(z_count); break;
    case Length::kLL: *static_cast<long long *>(pv) = static_cast<long long>(z_count); break;
    case Length::kBigL: break;  // consumed, nothing stored
    default: *static_cast<int *>(pv) = static_cast<int>(z_count); break;
    }
}

// Reads decimal digits; the value saturates at kFieldCap.
uint32_t read_number(const char *&ps) {
    uint32_t ui4_v = 0;
    while (*ps >= '0' && *ps <= '9') {
        uint32_t ui4_d = static_cast<uint32_t>(*ps - '0');
        ui4_v = ui4_v > (kFieldCap - ui4_d) / 10 ? kFieldCap : ui4_v * 10 + ui4_d;
        ++ps;
    }
    return ui4_v;
}

// A width or precision: digits, or '*' whose argument is read only once the
// conversion turns out to be known.
uint32_t read_field(const char *&ps, bool &b_star) {
    b_star = *ps == '*';
    if (!b_star) return read_number(ps);
    ++ps;
    return 0;
}

// Conversions that take arguments; for any other character the directive
// is copied as text, so its '*' fields must not consume arguments either.
bool is_known(char c) {
    switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'c':
    case 's':
    case 'p':
    case 'n':
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': return true;
    default: return false;
    }
}

}  // namespace

void put_field(Sink &t_out, const Directive &t_dir, const char *ps_prefix, size_t z_prefix, const Chunk *pt_chunks,
               int i4_count, bool b_zero_pad) {
    // Each chunk is at most kFieldCap long; the sum stays far from wrapping.
    uint64_t ui8_len = z_prefix;
    for (int i = 0; i < i4_count; ++i) ui8_len += pt_chunks[i].z_len;
    const size_t z_pad = t_dir.ui4_width > ui8_len ? static_cast<size_t>(t_dir.ui4_width - ui8_len) : 0;
    if (z_pad != 0 && !t_dir.b_left && !b_zero_pad) t_out.fill(' ', z_pad);
    if (z_prefix != 0) t_out.put(ps_prefix, z_prefix);
    if (z_pad != 0 && !t_dir.b_left && b_zero_pad) t_out.fill('0', z_pad);
    for (int i = 0; i < i4_count; ++i) {
        const Chunk &t_p = pt_chunks[i];
        if (t_p.z_len == 0) continue;
        if (t_p.ps == nullptr) {
            t_out.fill('0', t_p.z_len);
        } else {
            t_out.put(t_p.ps, t_p.z_len);
        }
    }
    if (z_pad != 0 && t_dir.b_left) t_out.fill(' ', z_pad);
}

int32_t format(Sink &t_out, const char *ps_format, va_list t_ap) {
    Args t_args;
    va_copy(t_args.t_ap, t_ap);
    const char *ps = ps_format;
    int32_t i4_result = 0;
    for (;;) {
        const char *ps_pct = strchrnul(ps, '%');
        if (ps_pct != ps) t_out.put(ps, static_cast<size_t>(ps_pct - ps));
        if (*ps_pct == '\0') break;

        Directive t_dir;
        const char *p = ps_pct + 1;
        for (;; ++p) {
            if (*p == '-')
                t_dir.b_left = true;
            else if (*p == '+')
                t_dir.b_plus = true;
            else if (*p == ' ')
                t_dir.b_space = true;
            else if (*p == '#')
                t_dir.b_alt = true;
            else if (*p == '0')
                t_dir.b_zero = true;
            else
                break;
        }
        bool b_width_star = false;
        bool b_prec_star = false;
        t_dir.ui4_width = read_field(p, b_width_star);
        if (*p == '.') {
            ++p;
            t_dir.i8_prec = read_field(p, b_prec_star);
        }
        if (*p == 'h') {
            t_dir.e_len = p[1] == 'h' ? Length::kHH : Length::kH;
            p += t_dir.e_len == Length::kHH ? 2 : 1;
        } else if (*p == 'l') {
            t_dir.e_len = p[1] == 'l' ? Length::kLL : Length::kL;
            p += t_dir.e_len == Length::kLL ? 2 : 1;
        } else if (*p == 'L') {
            t_dir.e_len = Length::kBigL;
            ++p;
        }
        t_dir.c_conv = *p;
        if (t_dir.c_conv == '\0') {
            i4_result = -1;  // the format ends inside a directive
            break;
        }
        ps = p + 1;

        if (!is_known(t_dir.c_conv)) {
            // '%' prints itself; anything else is copied with its whole directive.
            if (t_dir.c_conv == '%')
                t_out.put('%');
            else
                t_out.put(ps_pct, static_cast<size_t>(ps - ps_pct));
            if (t_out.overflowed()) break;
            continue;
        }
        if (b_width_star) {
            int i4_w = va_arg(t_args.t_ap, int);
            if (i4_w < 0) t_dir.b_left = true;
            t_dir.ui4_width = i4_w < 0 ? 0u - static_cast<uint32_t>(i4_w) : static_cast<uint32_t>(i4_w);
        }
        if (b_prec_star) {
            int i4_p = va_arg(t_args.t_ap, int);
            t_dir.i8_prec = i4_p < 0 ? 0 : i4_p;
        }
        if (t_dir.b_left) t_dir.b_zero = false;

        switch (t_dir.c_conv) {
        case 'd':
        case 'i': put_signed(t_out, t_dir, t_args); break;
        case 'u':
        case 'o':
        case 'x':
        case 'X': put_unsigned(t_out, t_dir, t_args); break;
        case 'c': {
            char c = static_cast<char>(va_arg(t_args.t_ap, int));
            put_text(t_out, t_dir, &c, 1);
            break;
        }
        case 's': {
            const char *ps_str = va_arg(t_args.t_ap, const char *);
            if (ps_str == nullptr) ps_str = "(null)";
            size_t z_len;
            if (t_dir.i8_prec < 0) {
                z_len = std::strlen(ps_str);
            } else {
                const void *pv_nul = std::memchr(ps_str, '\0', static_cast<size_t>(t_dir.i8_prec));
                z_len = pv_nul != nullptr ? static_cast<size_t>(static_cast<const char *>(pv_nul) - ps_str)
                                          : static_cast<size_t>(t_dir.i8_prec);
            }
            put_text(t_out, t_dir, ps_str, z_len);
            break;
        }
        case 'p': {
            const void *pv = va_arg(t_args.t_ap, const void *);
            if (pv == nullptr) {
                t_out.put("(nil)", 5);
            } else {
                put_integer(t_out, t_dir, reinterpret_cast<uintptr_t>(pv), 0);
            }
            break;
        }
        case 'n': store_count(t_dir, t_args, t_out.count()); break;
        default:  // e, E, f, g, G
            if (t_dir.e_len == Length::kBigL) {
                put_float(t_out, t_dir, static_cast<double>(va_arg(t_args.t_ap, long double)));
            } else {
                put_float(t_out, t_dir, va_arg(t_args.t_ap, double));
            }
            break;
        }
        if (t_out.overflowed()) break;
    }
    va_end(t_args.t_ap);
    if (t_out.overflowed()) return -1;
    return i4_result < 0 ? -1 : static_cast<int32_t>(t_out.count());
}

}  // namespace tvmw::printf_engine

using tvmw::printf_engine::Sink;

extern "C" int32_t x_vsnprintf(char *ps_to, size_t z_size, const char *ps_format, va_list t_ap) {
    if (ps_to == nullptr || ps_format == nullptr) return -1;
    // Size 0 stores nothing, not even the terminating NUL.
    Sink t_out(ps_to, z_size == 0 ? 0 : z_size - 1);
    int32_t i4_ret = tvmw::printf_engine::format(t_out, ps_format, t_ap);
    if (z_size != 0) *t_out.end() = '\0';
    return i4_ret;
}

extern "C" int32_t x_vsprintf(char *ps_to, const char *ps_format, va_list t_ap) {
    if (ps_to == nullptr || ps_format == nullptr) return -1;
    Sink t_out(ps_to, SIZE_MAX);
    int32_t i4_ret = tvmw::printf_engine::format(t_out, ps_format, t_ap);
    *t_out.end() = '\0';
    return i4_ret;
}

extern "C" int32_t x_snprintf(char *ps_to, size_t z_size, const char *ps_format, ...) {
    va_list t_ap;
    va_start(t_ap, ps_format);
    int32_t i4_ret = x_vsnprintf(ps_to, z_size, ps_format, t_ap);
    va_end(t_ap);
    return i4_ret;
}

extern "C" int32_t x_sprintf(char *ps_to, const char *ps_format, ...) {
    va_list t_ap;
    va_start(t_ap, ps_format);
    int32_t i4_ret = x_vsprintf(ps_to, ps_format, t_ap);
    va_end(t_ap);
    return i4_ret;
}
