// Font data in memory as a download or a broken flash might hold it:
// registered, opened, loaded, measured and removed. The first byte selects
// a scrambled block (its flag byte and size nibble) and the pixel size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "handle_host.h"
#include "x_fe.h"
#include "x_os.h"

namespace {

bool start() {
    handle_lib_init(0);
    x_rtos_init();
    os_init(nullptr, 1);
    return fe_init(72, 72) == FER_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool up = start();
    if (!up || size < 2) return 0;
    const uint8_t ctl = data[0];
    const uint8_t px = static_cast<uint8_t>(8 + (ctl >> 1) % 25);
    std::vector<uint8_t> block(4 + size - 1);
    std::memcpy(block.data() + 4, data + 1, size - 1);
    uint32_t len = static_cast<uint32_t>(size - 1);
    if (ctl & 1) {
        block[0] = 0xC1;  // scrambled: decoded into a copy of the engine's own
        len |= 0xC0000000u;
    }
    if (x_fe_add_mem_font("fuzz", block.data() + 4, len, px, px, px) != FER_OK) return 0;
    HANDLE_T h = NULL_HANDLE;
    if (x_fe_create_font("fuzz", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR | FE_STYLE_BOLD, FE_CMAP_ENC_UNICODE, &h) ==
        FER_OK) {
        static const UTF16_T text[] = {'A', 'g', 'W', 0x00E9, 0x4E2D, 0x0E1B, ' ', 0};
        for (const UTF16_T c : text) {
            FE_GLYPH_T g{};
            if (x_fe_load_char(h, c, &g) == FER_OK && g.i4_rows > 0 && g.pui1_buffer != nullptr) {
                volatile uint8_t last = g.pui1_buffer[g.i4_rows * (g.i4_pitch < 0 ? -g.i4_pitch : g.i4_pitch) - 1];
                (void)last;
            }
        }
        int32_t w = 0, hh = 0;
        (void)x_fe_get_string_size(h, text, -1, &w, &hh);  // any result: only the walk matters
        int16_t a = 0, b = 0;
        (void)x_fe_get_max_advance(h, &a, &b);
        (void)x_fe_get_kerning(h, 'A', 'V', &w, &hh);
        (void)x_fe_delete_font(h);
    }
    (void)x_fe_remove_font("fuzz", FE_REMOVE_FORCE);  // it was registered above
    return 0;
}
