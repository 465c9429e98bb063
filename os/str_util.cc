// String functions of the C-library layer: fixed answers for NULL arguments,
// the library's own comparison order, a re-entrant tokenizer and a 64-bit
// string-to-number conversion that wraps instead of saturating.
#include <cstdlib>
#include <cstring>

#include "x_clib.h"

namespace {

// The comparison order of the library: bytes as signed 8-bit values, so
// 0x80-0xFF sort before every ASCII character whatever the sign of char.
constexpr int32_t signed_byte(char c) {
    const auto u = static_cast<uint8_t>(c);
    // 0xE9 is 233 and becomes 233 - 256 = -23, below even the terminator's 0, so "a" compares
    // greater than "a" followed by that byte.
    return u < 0x80 ? u : static_cast<int32_t>(u) - 0x100;
}

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Never reached in practice: without a length limit, compare stops at a difference or at the
// terminator.
constexpr size_t kUnbounded = static_cast<size_t>(-1);

// Answers exactly -1, 0 or 1. The order of the checks matters: a zero length makes any two
// arguments equal, NULL included, and otherwise NULL sorts before every string, even an empty one.
int32_t compare(const char *ps_a, const char *ps_b, size_t z_len, bool b_fold) {
    if (z_len == 0) return 0;
    if (ps_a == nullptr) return ps_b == nullptr ? 0 : -1;
    if (ps_b == nullptr) return 1;
    for (size_t i = 0; i < z_len; ++i) {
        // Folding goes to lower case, which decides where punctuation sorts: '_' (95) comes before
        // 'a' (97) when folded, but after 'A' (65) when not.
        const int32_t a = signed_byte(b_fold ? ascii_lower(ps_a[i]) : ps_a[i]);
        const int32_t b = signed_byte(b_fold ? ascii_lower(ps_b[i]) : ps_b[i]);
        if (a != b) return a > b ? 1 : -1;
        // Both bytes are equal here, so a zero means that both strings end together; going on
        // would read past their terminators.
        if (a == 0) break;
    }
    return 0;
}

constexpr bool is_space(uint8_t c) { return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v'; }

// Larger than the highest base, 36, so the single test against the base in convert also stops at
// the terminator and at punctuation.
constexpr uint32_t kNotDigit = 99;

constexpr uint32_t digit_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return kNotDigit;
}

// Unsigned 64-bit accumulation: an overlong number wraps modulo 2^64, which
// is the documented answer, and no signed arithmetic can overflow on the way.
uint64_t convert(const char *ps_str, char **pps_end, int32_t i4_base) {
    // Only the low byte of the base counts: 256 acts as 0 (detect the base), while -1 becomes 255
    // and is refused.
    uint32_t ui4_base = static_cast<uint32_t>(i4_base) & 0xFFu;
    // A refused base leaves *pps_end unwritten, unlike the NULL text below.
    if (ui4_base != 0 && (ui4_base < 2 || ui4_base > 36)) return 0;
    if (ps_str == nullptr) {
        if (pps_end != nullptr) *pps_end = nullptr;
        return 0;
    }
    const auto *p = reinterpret_cast<const uint8_t *>(ps_str);
    while (is_space(*p)) ++p;
    bool b_negative = false;
    if (*p == '+' || *p == '-') {
        b_negative = *p == '-';
        ++p;
    }
    // The prefix counts only with a hex digit behind it: "0xg" is the number 0 with the end at
    // "x". The tests run left to right, so a short text is not read beyond its terminator.
    const bool b_hex_prefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16;
    // With base 0, "0x1F" gives 31, "017" gives 15 and "17" gives 17.
    if (ui4_base == 0) ui4_base = b_hex_prefix ? 16 : (p[0] == '0' ? 8 : 10);
    if (ui4_base == 16 && b_hex_prefix) p += 2;

    // Taken after the sign and prefix, so that a lone "+" or "-" still counts as no digits.
    const uint8_t *digits = p;
    uint64_t ui8_value = 0;
    for (uint32_t d; (d = digit_value(*p)) < ui4_base; ++p) ui8_value = ui8_value * ui4_base + d;
    if (pps_end != nullptr) {
        // Without a single digit nothing was converted: the end is the text
        // itself, so a caller can tell "0" from no number at all.
        const char *ps_end = p == digits ? ps_str : reinterpret_cast<const char *>(p);
        *pps_end = const_cast<char *>(ps_end);
    }
    // Negation is modulo 2^64 too: "-1" gives 2^64 - 1, which x_strtoll turns into -1 and
    // x_strtoull returns as it is.
    return b_negative ? 0 - ui8_value : ui8_value;
}

}  // namespace

extern "C" {

int32_t x_strcmp(const char *ps_a, const char *ps_b) { return compare(ps_a, ps_b, kUnbounded, false); }
int32_t x_strncmp(const char *ps_a, const char *ps_b, size_t z_len) { return compare(ps_a, ps_b, z_len, false); }
int32_t x_strcasecmp(const char *ps_a, const char *ps_b) { return compare(ps_a, ps_b, kUnbounded, true); }
int32_t x_strncasecmp(const char *ps_a, const char *ps_b, size_t z_len) { return compare(ps_a, ps_b, z_len, true); }

size_t x_strlen(const char *ps_str) { return ps_str == nullptr ? 0 : std::strlen(ps_str); }

char *x_strcpy(char *ps_to, const char *ps_from) {
    if (ps_to == nullptr) return nullptr;
    return std::strcpy(ps_to, ps_from);
}

char *x_strncpy(char *ps_to, const char *ps_from, size_t z_len) {
    if (ps_to == nullptr || z_len == 0) return ps_to;
    // A source of z_len or more characters leaves no terminator: "abcd" with z_len 3 stores just
    // 'a', 'b', 'c'. A shorter one is padded with zeros up to z_len.
    return std::strncpy(ps_to, ps_from, z_len);
}

char *x_strcat(char *ps_to, const char *ps_from) {
    if (ps_to == nullptr || ps_from == nullptr) return ps_to;
    return std::strcat(ps_to, ps_from);
}

char *x_strncat(char *ps_to, const char *ps_from, size_t z_len) {
    if (ps_to == nullptr || ps_from == nullptr || z_len == 0) return ps_to;
    // The terminator comes on top of z_len, so ps_to needs room for its present text, up to z_len
    // characters and one more byte.
    return std::strncat(ps_to, ps_from, z_len);
}

char *x_strchr(const char *ps_str, char c_char) {
    if (ps_str == nullptr) return nullptr;
    // Searching for '\0' finds the terminator, not NULL. The result points into the caller's
    // string.
    return const_cast<char *>(std::strchr(ps_str, static_cast<uint8_t>(c_char)));
}

char *x_strrchr(const char *ps_str, char c_char) {
    if (ps_str == nullptr) return nullptr;
    return const_cast<char *>(std::strrchr(ps_str, static_cast<uint8_t>(c_char)));
}

char *x_strstr(const char *ps_str, const char *ps_pattern) {
    if (ps_str == nullptr || ps_pattern == nullptr) return nullptr;
    return const_cast<char *>(std::strstr(ps_str, ps_pattern));
}

size_t x_strspn(const char *ps_str, const char *ps_set) {
    if (ps_str == nullptr || ps_set == nullptr) return 0;
    return std::strspn(ps_str, ps_set);
}

size_t x_strcspn(const char *ps_str, const char *ps_set) {
    if (ps_str == nullptr || ps_set == nullptr) return 0;
    return std::strcspn(ps_str, ps_set);
}

// Keeps no state of its own: the caller passes *pps_next as ps_str for the next token. After the
// last token that is an empty string, whose call returns NULL and clears *pps_next.
char *x_strtok(char *ps_str, const char *ps_delim, char **pps_next, size_t *pz_token_len) {
    if (ps_str == nullptr || ps_delim == nullptr || pps_next == nullptr) return nullptr;
    char *ps_token = ps_str + x_strspn(ps_str, ps_delim);
    if (*ps_token == '\0') {
        *pps_next = nullptr;
        return nullptr;
    }
    const size_t z_len = x_strcspn(ps_token, ps_delim);
    char *ps_after = ps_token + z_len;
    // With a length pointer the text stays unmodified and *pps_next stands on the delimiter, which
    // the next call skips. Without one the delimiter is overwritten: "a,b" split at "," yields "a"
    // and goes on at "b".
    if (pz_token_len != nullptr) {
        *pz_token_len = z_len;
    } else if (*ps_after != '\0') {
        *ps_after++ = '\0';
    }
    *pps_next = ps_after;
    return ps_token;
}

char *x_str_toupper(char *ps_str) {
    if (ps_str == nullptr) return nullptr;
    for (char *p = ps_str; *p != '\0'; ++p) *p = ascii_upper(*p);
    return ps_str;
}

char *x_str_tolower(char *ps_str) {
    if (ps_str == nullptr) return nullptr;
    for (char *p = ps_str; *p != '\0'; ++p) *p = ascii_lower(*p);
    return ps_str;
}

// From the system allocator: x_mem_free hands every block that is not a
// partition's to the standard free.
char *x_strdup(const char *ps_str) {
    if (ps_str == nullptr) return nullptr;
    const size_t z_size = std::strlen(ps_str) + 1;
    auto *ps_copy = static_cast<char *>(std::malloc(z_size));
    if (ps_copy == nullptr) return nullptr;
    return static_cast<char *>(std::memcpy(ps_copy, ps_str, z_size));
}

int64_t x_strtoll(const char *ps_str, char **pps_end, int32_t i4_base) {
    return static_cast<int64_t>(convert(ps_str, pps_end, i4_base));
}

uint64_t x_strtoull(const char *ps_str, char **pps_end, int32_t i4_base) { return convert(ps_str, pps_end, i4_base); }

}  // extern "C"
