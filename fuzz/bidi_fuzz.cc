// Bidirectional reordering and Arabic shaping of arbitrary UTF-16 text: no
// access outside the buffers, never more output than input, and text of
// left-to-right characters only comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "handle_host.h"
#include "x_os.h"
#include "x_wgl_bidi.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    handle_lib_init(0);
    check(x_rtos_init() == OSR_OK);
    check(os_init(nullptr, 1) == OSR_OK);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // First byte: direction record and which call; then UTF-16 pairs.
    uint8_t mode = data[0];
    size_t n = (size - 1) / 2;
    std::vector<UTF16_T> text(n + 1, 0);
    bool ltr = true;
    for (size_t i = 0; i < n; ++i) {
        UTF16_T c = static_cast<UTF16_T>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
        if (c == 0) c = 'a';  // the string ends at the end of the input
        text[i] = c;
        // U+2029 classes L but still ends a paragraph.
        if (wgl_bidi_get_class(c) != BIDI_L || c == 0x2029) ltr = false;
    }
    uint8_t dir[2] = {static_cast<uint8_t>(mode & 1), static_cast<uint8_t>((mode >> 1) & 1)};

    // Exactly sized outputs, so that a write past either end is caught.
    std::vector<UTF16_T> out(n == 0 ? 1 : n);  // never a null output
    if ((mode & 4) != 0) {
        int8_t para = static_cast<int8_t>((mode & 8) ? BIDI_PARA_R : BIDI_PARA_UNDECIDED);
        std::memcpy(out.data(), text.data(), n * sizeof(UTF16_T));
        check(reorder_text(text.data(), static_cast<uint32_t>(n), dir, out.data(), &para) == 0);
        if (ltr) check(std::memcmp(out.data(), text.data(), n * sizeof(UTF16_T)) == 0);
        return 0;
    }
    uint16_t len = 0xFFFF;
    int32_t r = reorder_arabic(text.data(), 0, (mode & 8) ? nullptr : dir, out.data(), &len);
    check(r == 0 || r == -5);
    check(len <= n);
    if (ltr && r == 0) {
        check(len == n);
        check(std::memcmp(out.data(), text.data(), n * sizeof(UTF16_T)) == 0);
    }
    return 0;
}
