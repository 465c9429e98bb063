// w2s strings over ICU's UTF-16 functions, and UTF-8 conversion both ways.
#include <cstdint>
#include <cstdlib>
#include <memory>

// ICU's UChar is char16_t in C++ by default; ours is UTF16_T, the same width.
#define UCHAR_TYPE uint16_t
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include "x_uc_str.h"

// Finds, copies, joins, compares and converts zero-terminated strings of 16-bit units. Copying,
// joining and comparing go to ICU once null pointers have been dealt with, while the searches and
// the reversal are loops of their own. The two UTF-8 converters share one mapping of ICU's outcome
// to negative results, and the case change chains them: to UTF-8, letters changed, and back.
// Nothing is kept between calls, and buffers belong to the caller except for the case change's
// temporary one.
static_assert(sizeof(UChar) == sizeof(UTF16_T), "ICU's code unit is 16 bits");

namespace {

// The converters return these. change_case has its own numbering for its later steps, so a
// conversion that fails inside it comes out as -4 whatever the cause.
constexpr int32_t kOk = 0;
constexpr int32_t kBufferTooSmall = -2;
constexpr int32_t kNullArgument = -5;
constexpr int32_t kInvalidChar = -6;
constexpr int32_t kOtherFailure = -8;

// ICU takes int32_t capacities; anything larger cannot be addressed anyway.
int32_t icu_len(uint32_t ui4_len) { return ui4_len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ui4_len); }

// A result that fills the buffer exactly leaves it unterminated (ICU only
// warns); callers read these buffers as C strings, so that is too small.
int32_t from_icu(UErrorCode e_err) {
    // Has to come before U_SUCCESS, which counts warnings as success. "abc" into 3 bytes ends
    // here, into 4 bytes it is kOk.
    if (e_err == U_STRING_NOT_TERMINATED_WARNING) return kBufferTooSmall;
    if (U_SUCCESS(e_err)) return kOk;
    switch (e_err) {
    case U_ILLEGAL_ARGUMENT_ERROR: return kNullArgument;
    case U_INVALID_CHAR_FOUND: return kInvalidChar;
    case U_BUFFER_OVERFLOW_ERROR: return kBufferTooSmall;
    default: return kOtherFailure;
    }
}

int32_t w2s_to_utf8(const UTF16_T *w2s_src, char *ps_dst, uint32_t ui4_dst_size) {
    if (w2s_src == nullptr || ps_dst == nullptr) return kNullArgument;
    UErrorCode e_err = U_ZERO_ERROR;
    int32_t i4_len = 0;
    // The -1 tells ICU to read up to the terminator. The length it reports is dropped, so a caller
    // whose buffer was too small doesn't learn the size needed. An unpaired surrogate comes back
    // as kInvalidChar.
    u_strToUTF8(ps_dst, icu_len(ui4_dst_size), &i4_len, w2s_src, -1, &e_err);
    return from_icu(e_err);
}

int32_t utf8_to_w2s(const char *ps_src, UTF16_T *w2s_dst, uint32_t ui4_dst_len) {
    if (ps_src == nullptr || w2s_dst == nullptr) return kNullArgument;
    UErrorCode e_err = U_ZERO_ERROR;
    int32_t i4_len = 0;
    u_strFromUTF8(w2s_dst, icu_len(ui4_dst_len), &i4_len, ps_src, -1, &e_err);
    return from_icu(e_err);
}

// The buffer comes from malloc, so it must go back through free and not through unique_ptr's
// default delete.
struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};

// The case change goes through UTF-8 in a buffer of (length + 1) bytes,
// which only a pure ASCII source fits.
template <char kFrom, char kTo>
int32_t change_case(UTF16_T *w2s_dst, uint32_t ui4_dst_len, const UTF16_T *w2s_src, uint32_t ui4_flags) {
    if (w2s_dst == nullptr || w2s_src == nullptr) return kNullArgument;
    if (ui4_flags != 0) return -1;
    const uint32_t ui4_len = x_uc_w2s_strlen(w2s_src);
    // Equality is refused too, as the terminator needs a unit: 3 letters need ui4_dst_len of at
    // least 4.
    if (ui4_dst_len <= ui4_len) return -2;
    std::unique_ptr<char, FreeDeleter> buf(static_cast<char *>(std::malloc(ui4_len + 1)));
    if (!buf) return -3;
    // A unit beyond ASCII takes more than one byte, so "é" (2 bytes and the NUL) overflows its
    // 2-byte buffer and gives -4 with w2s_dst still untouched. The source is read completely
    // before the destination is written, so both may be the same buffer.
    if (w2s_to_utf8(w2s_src, buf.get(), ui4_len + 1) != kOk) return -4;
    for (char *p = buf.get(); *p != '\0'; ++p) {
        // With kFrom 'a' and kTo 'A', 'b' becomes 98 - 97 + 65 = 66, 'B'.
        if (*p >= kFrom && *p <= kFrom + ('z' - 'a')) *p = static_cast<char>(*p - kFrom + kTo);
    }
    if (utf8_to_w2s(buf.get(), w2s_dst, ui4_dst_len) != kOk) return -4;
    return 0;
}

}  // namespace

extern "C" {

// The index isn't checked against the string's length: the caller must keep it inside the buffer.
UTF16_T x_uc_w2s_get(const UTF16_T *w2s_str, uint32_t ui4_idx) { return w2s_str == nullptr ? 0 : w2s_str[ui4_idx]; }

UTF16_T x_uc_w2s_rget(const UTF16_T *w2s_str, uint32_t /*ui4_ignored*/, uint32_t ui4_idx) {
    return x_uc_w2s_get(w2s_str, ui4_idx);
}

// The result drops the const of the argument; writing through it is valid only if the underlying
// buffer is writable.
UTF16_T *x_uc_w2s_get_ptr(const UTF16_T *w2s_str, uint32_t ui4_idx) {
    return w2s_str == nullptr ? nullptr : const_cast<UTF16_T *>(w2s_str + ui4_idx);
}

int32_t x_uc_w2s_set(UTF16_T *w2s_str, uint32_t ui4_idx, UTF16_T w2_unit) {
    if (w2s_str == nullptr) return kNullArgument;
    w2s_str[ui4_idx] = w2_unit;
    return 0;
}

uint32_t x_uc_w2s_strlen(const UTF16_T *w2s_str) {
    return w2s_str == nullptr ? 0 : static_cast<uint32_t>(u_strlen(w2s_str));
}

// The loop ends at the terminator before comparing it, so looking for 0 gives nullptr, unlike
// strchr. Without a match *pui4_idx keeps its old value.
UTF16_T *x_uc_w2s_chr_ex(const UTF16_T *w2s_str, UTF16_T w2_unit, uint32_t *pui4_idx) {
    if (w2s_str == nullptr || pui4_idx == nullptr) return nullptr;
    for (uint32_t i = 0; w2s_str[i] != 0; ++i) {
        if (w2s_str[i] == w2_unit) {
            *pui4_idx = i;
            return const_cast<UTF16_T *>(w2s_str + i);
        }
    }
    return nullptr;
}

UTF16_T *x_uc_w2s_chr(const UTF16_T *w2s_str, UTF16_T w2_unit) {
    uint32_t ui4_idx = 0;
    return x_uc_w2s_chr_ex(w2s_str, w2_unit, &ui4_idx);
}

// Scans forward once and remembers the latest match, so the length isn't needed beforehand.
// Looking for 0 gives nullptr here too.
UTF16_T *x_uc_w2s_rchr(const UTF16_T *w2s_str, UTF16_T w2_unit) {
    if (w2s_str == nullptr) return nullptr;
    const UTF16_T *found = nullptr;
    for (const UTF16_T *p = w2s_str; *p != 0; ++p) {
        if (*p == w2_unit) found = p;
    }
    return const_cast<UTF16_T *>(found);
}

// Walks backwards from w2s_from, which is itself the first unit examined, and doesn't stop at a 0.
// The ui4_len - 1 units before it must therefore be readable. From the last letter of "abca" with
// ui4_len 4, 'b' is found after 2 steps.
UTF16_T *x_uc_w2s_rchr_ex(const UTF16_T *w2s_from, uint32_t ui4_len, UTF16_T w2_unit, uint32_t *pui4_steps) {
    if (w2s_from == nullptr || pui4_steps == nullptr) return nullptr;
    for (uint32_t i = 0; i < ui4_len; ++i) {
        if (*(w2s_from - i) == w2_unit) {
            *pui4_steps = i;
            return const_cast<UTF16_T *>(w2s_from - i);
        }
    }
    return nullptr;
}

UTF16_T *x_uc_w2s_strcpy(UTF16_T *w2s_dst, const UTF16_T *w2s_src) {
    if (w2s_dst == nullptr || w2s_src == nullptr) return w2s_dst;
    return u_strcpy(w2s_dst, w2s_src);
}

// When the source has ui4_len units or more, no terminator is written and the caller must add it.
UTF16_T *x_uc_w2s_strncpy(UTF16_T *w2s_dst, const UTF16_T *w2s_src, uint32_t ui4_len) {
    if (w2s_dst == nullptr || w2s_src == nullptr) return w2s_dst;
    return u_strncpy(w2s_dst, w2s_src, icu_len(ui4_len));
}

UTF16_T *x_uc_w2s_strcat(UTF16_T *w2s_dst, const UTF16_T *w2s_src) {
    if (w2s_dst == nullptr || w2s_src == nullptr) return w2s_dst;
    return u_strcat(w2s_dst, w2s_src);
}

// Unlike the bounded copy, this terminates the result, so the destination needs room for its
// present text, up to ui4_len more units and the terminator.
UTF16_T *x_uc_w2s_strncat(UTF16_T *w2s_dst, const UTF16_T *w2s_src, uint32_t ui4_len) {
    if (w2s_dst == nullptr || w2s_src == nullptr) return w2s_dst;
    return u_strncat(w2s_dst, w2s_src, icu_len(ui4_len));
}

int32_t x_uc_w2s_strcmp(const UTF16_T *w2s_a, const UTF16_T *w2s_b) {
    // A null string sorts before any other, even an empty one: null against "" gives 0 - 1 = -1,
    // and two nulls are equal.
    if (w2s_a == nullptr || w2s_b == nullptr) return (w2s_a != nullptr) - (w2s_b != nullptr);
    return u_strcmp(w2s_a, w2s_b);
}

int32_t x_uc_w2s_strncmp(const UTF16_T *w2s_a, const UTF16_T *w2s_b, uint32_t ui4_len) {
    // Tested before the pointers, so comparing zero units gives equality even when one string is
    // null.
    if (ui4_len == 0) return 0;
    if (w2s_a == nullptr || w2s_b == nullptr) return (w2s_a != nullptr) - (w2s_b != nullptr);
    return u_strncmp(w2s_a, w2s_b, icu_len(ui4_len));
}

int32_t x_uc_w2s_reverse(UTF16_T *w2s_str) {
    if (w2s_str == nullptr) return kNullArgument;
    uint32_t ui4_len = x_uc_w2s_strlen(w2s_str);
    // Swaps in place from both ends. With 5 units there are 2 swaps and the middle one stays; an
    // empty string has none.
    for (uint32_t i = 0; i < ui4_len / 2; ++i) {
        UTF16_T w2_tmp = w2s_str[i];
        w2s_str[i] = w2s_str[ui4_len - 1 - i];
        w2s_str[ui4_len - 1 - i] = w2_tmp;
    }
    return 0;
}

int32_t x_uc_w2s_toupper(UTF16_T *w2s_dst, uint32_t ui4_dst_len, const UTF16_T *w2s_src, uint32_t ui4_flags) {
    return change_case<'a', 'A'>(w2s_dst, ui4_dst_len, w2s_src, ui4_flags);
}

int32_t x_uc_w2s_tolower(UTF16_T *w2s_dst, uint32_t ui4_dst_len, const UTF16_T *w2s_src, uint32_t ui4_flags) {
    return change_case<'A', 'a'>(w2s_dst, ui4_dst_len, w2s_src, ui4_flags);
}

// The size is in bytes and includes the NUL, so "é" needs 3.
int32_t x_uc_w2s_to_ps(const UTF16_T *w2s_src, char *ps_dst, uint32_t ui4_dst_size) {
    return w2s_to_utf8(w2s_src, ps_dst, ui4_dst_size);
}

// Here the size counts 16-bit units, terminator included: a character of four UTF-8 bytes becomes
// a surrogate pair and needs 3.
int32_t x_uc_ps_to_w2s(const char *ps_src, UTF16_T *w2s_dst, uint32_t ui4_dst_len) {
    return utf8_to_w2s(ps_src, w2s_dst, ui4_dst_len);
}

}  // extern "C"
