// Splitting strings of a handle's encoding into character codes.
#ifndef TVMW_FONT_FE_DECODE_H
#define TVMW_FONT_FE_DECODE_H

#include <cstdint>

namespace tvmw::fe {

// A walk over a string: next() answers the code of each character in turn
// and 0 once the string has ended (and for ever after). With b_unicode a
// UTF-8 string answers code points (U+FFFD for an invalid sequence) instead
// of its packed bytes; the steps are the same either way.
class DecCursor {
public:
    DecCursor(const void *pv_str, uint32_t ui4_encoding, bool b_unicode = false)
        : p_(static_cast<const uint8_t *>(pv_str)), enc_(ui4_encoding), unicode_(b_unicode) {}
    uint32_t next();

private:
    const uint8_t *p_;
    uint32_t enc_;
    bool unicode_;
};

// Number of characters, stopping at ui4_limit when it is not 0.
uint32_t dec_count(const void *pv_str, uint32_t ui4_encoding, uint32_t ui4_limit);

}  // namespace tvmw::fe

// Encodings 1-7 only (0 for any other), as the font API uses them.
uint32_t fe_get_char(const void *pv_str, uint32_t ui4_idx, uint32_t ui4_encoding);
uint32_t fe_strlen(const void *pv_str, uint32_t ui4_encoding);

#endif  // TVMW_FONT_FE_DECODE_H
