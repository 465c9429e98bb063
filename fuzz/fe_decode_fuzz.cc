// Strings of every handle encoding as a broadcast or a file might carry
// them: the first byte picks the encoding, the rest is the string, given in a
// buffer of exactly its size plus the terminator its encoding needs, so that
// any read past the end is caught. Walking, counting and indexing must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "font/fe_decode.h"
#include "x_fe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint32_t enc = data[0] % 9;
    const size_t len = size - 1;
    // Four zero bytes end every encoding; UCS-4 needs them on a 4-byte step.
    const size_t pad = enc == FE_ENCODING_UCS4 ? 4 + (4 - len % 4) % 4 : 4;
    auto *buf = static_cast<uint8_t *>(std::malloc(len + pad));
    if (len != 0) std::memcpy(buf, data + 1, len);
    std::memset(buf + len, 0, pad);
    const uint32_t n = x_fe_strlen(buf, enc, 0);
    tvmw::fe::DecCursor cur(buf, enc), uni(buf, enc, true);
    uint32_t walked = 0;
    for (uint32_t c = cur.next(); c != 0; c = cur.next()) {
        if (walked < 64 && enc != FE_ENCODING_UTF16 && enc != FE_ENCODING_BYTE &&
            x_fe_get_char(buf, walked, enc) != c) {
            std::abort();
        }
        ++walked;
    }
    uint32_t code_points = 0;
    while (uni.next() != 0) ++code_points;
    if (walked != n || code_points != n || x_fe_strlen(buf, enc, 3) != (n < 3 ? n : 3)) std::abort();
    if (x_fe_get_char(buf, n, enc) != 0 && enc != FE_ENCODING_BYTE && enc != FE_ENCODING_UTF16) std::abort();
    std::free(buf);
    return 0;
}
