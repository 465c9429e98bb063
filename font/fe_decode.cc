// String decoders of the font handle's encodings.
//
// Every decoder stops at the first zero byte that cannot belong to a
// character: a terminator, or a zero where a multi-byte sequence expects its
// next byte. A string ends there rather than swallowing the terminator and
// reading on into whatever memory follows it.
#include "font/fe_decode.h"

#include <cstring>

#include "x_fe.h"
#include "x_uc_str.h"

namespace tvmw::fe {
namespace {

// Packs len bytes big-endian, or answers 0 (end) when one after the first is 0.
uint32_t pack(const uint8_t *p, uint32_t len) {
    uint32_t code = p[0];
    for (uint32_t i = 1; i < len; ++i) {
        if (p[i] == 0) return 0;
        code = code << 8 | p[i];
    }
    return code;
}

struct Step {
    uint32_t code;
    uint32_t len;  // 0: the string has ended
};

constexpr Step kEnd{0, 0};

uint32_t utf8_len(uint8_t b) {
    if (b >= 0x01 && b <= 0x7F) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// A two-byte-capable encoding where a zero lead followed by a non-zero byte is
// the character 0x00nn; single is the set of one-byte characters.
Step dbcs_step(const uint8_t *p, bool single) {
    if (p[0] == 0) return p[1] == 0 ? kEnd : Step{p[1], 2};
    if (single) return Step{p[0], 1};
    uint32_t code = pack(p, 2);
    return code == 0 ? kEnd : Step{code, 2};
}

Step gb18030_step(const uint8_t *p) {
    const uint8_t b0 = p[0];
    if (b0 >= 0x01 && b0 <= 0x80) return Step{b0, 1};
    if (p[1] == 0) return kEnd;  // four zero bytes, or a zero inside a sequence
    if (b0 >= 0x81 && b0 <= 0xFE && ((p[1] >= 0x40 && p[1] <= 0x7E) || (p[1] >= 0x80 && p[1] <= 0xFE))) {
        return Step{static_cast<uint32_t>(b0 << 8 | p[1]), 2};
    }
    if (p[2] == 0 || p[3] == 0) return kEnd;
    return Step{static_cast<uint32_t>(b0) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3], 4};
}

Step step(const uint8_t *p, uint32_t enc) {
    switch (enc) {
    case FE_ENCODING_BYTE: return p[0] == 0 ? kEnd : Step{p[0], 1};
    case FE_ENCODING_UTF8: {
        const uint32_t len = utf8_len(p[0]);
        if (len == 0) return kEnd;
        const uint32_t code = pack(p, len);
        return code == 0 ? kEnd : Step{code, len};
    }
    case FE_ENCODING_UCS4: {
        const uint32_t code = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3];
        return code == 0 ? kEnd : Step{code, 4};
    }
    case FE_ENCODING_SJIS: return dbcs_step(p, p[0] <= 0x7F || (p[0] >= 0xA1 && p[0] <= 0xDF));
    case FE_ENCODING_DBCS:
    case FE_ENCODING_DBCS_ALT: return dbcs_step(p, p[0] <= 0x7F);
    case FE_ENCODING_GB18030: return gb18030_step(p);
    case FE_ENCODING_DBCS_81: return dbcs_step(p, p[0] <= 0x80);
    case FE_ENCODING_UTF16: {
        UTF16_T unit;
        std::memcpy(&unit, p, sizeof unit);  // the string need not be aligned
        return unit == 0 ? kEnd : Step{unit, 2};
    }
    default: return kEnd;
    }
}

bool trail(uint8_t b) { return (b & 0xC0) == 0x80; }

// The code point of a packed UTF-8 sequence of len bytes.
uint32_t utf8_scalar(uint32_t packed, uint32_t len) {
    constexpr uint32_t kBad = 0xFFFD;
    uint8_t b[4];
    for (uint32_t i = 0; i < len; ++i) b[i] = static_cast<uint8_t>(packed >> (8 * (len - 1 - i)));
    for (uint32_t i = 1; i < len; ++i) {
        if (!trail(b[i])) return kBad;
    }
    switch (len) {
    case 1: return b[0];
    case 2: return (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
    case 3: {
        const uint32_t cp = (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
        return cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) ? kBad : cp;
    }
    default: {
        const uint32_t cp = (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
        return cp < 0x10000 || cp > 0x10FFFF ? kBad : cp;
    }
    }
}

}  // namespace

uint32_t DecCursor::next() {
    if (p_ == nullptr) return 0;
    const Step s = step(p_, enc_);
    if (s.len == 0) {
        p_ = nullptr;
        return 0;
    }
    p_ += s.len;
    return unicode_ && enc_ == FE_ENCODING_UTF8 ? utf8_scalar(s.code, s.len) : s.code;
}

uint32_t dec_count(const void *pv_str, uint32_t ui4_encoding, uint32_t ui4_limit) {
    DecCursor cur(pv_str, ui4_encoding);
    uint32_t n = 0;
    while ((ui4_limit == 0 || n < ui4_limit) && cur.next() != 0) ++n;
    return n;
}

}  // namespace tvmw::fe

namespace {

bool multi_byte(uint32_t enc) { return enc >= FE_ENCODING_UTF8 && enc <= FE_ENCODING_DBCS_ALT; }

// The code of character number idx, or 0 when the string ends first.
uint32_t nth(const void *pv_str, uint32_t ui4_idx, uint32_t enc) {
    tvmw::fe::DecCursor cur(pv_str, enc);
    uint32_t code = cur.next();
    for (uint32_t i = 0; i < ui4_idx && code != 0; ++i) code = cur.next();
    return code;
}

}  // namespace

uint32_t fe_get_char(const void *pv_str, uint32_t ui4_idx, uint32_t ui4_encoding) {
    return multi_byte(ui4_encoding) ? nth(pv_str, ui4_idx, ui4_encoding) : 0;
}

uint32_t fe_strlen(const void *pv_str, uint32_t ui4_encoding) {
    return multi_byte(ui4_encoding) ? tvmw::fe::dec_count(pv_str, ui4_encoding, 0) : 0;
}

// Bytes and UTF-16 units are indexed directly, as callers that know the
// length rely on; the multi-byte encodings are walked.
uint32_t x_fe_get_char(const void *pv_str, uint32_t ui4_idx, uint32_t ui4_encoding) {
    if (ui4_encoding == FE_ENCODING_UTF16) return x_uc_w2s_get(static_cast<const UTF16_T *>(pv_str), ui4_idx);
    if (ui4_encoding == FE_ENCODING_BYTE) return pv_str == nullptr ? 0 : static_cast<const uint8_t *>(pv_str)[ui4_idx];
    return fe_get_char(pv_str, ui4_idx, ui4_encoding);
}

uint32_t x_fe_strlen(const void *pv_str, uint32_t ui4_encoding, uint32_t ui4_limit) {
    if (ui4_encoding > FE_ENCODING_UTF16) return 0;
    return tvmw::fe::dec_count(pv_str, ui4_encoding, ui4_limit);
}
