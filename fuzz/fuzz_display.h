// What the fuzz targets that draw share: the OS layer and the graphics layer
// on DirectFB's headless display (DFBARGS as the environment gives it, else
// a small dummy screen), and a reader of the input's bytes.
#ifndef TVMW_FUZZ_FUZZ_DISPLAY_H
#define TVMW_FUZZ_FUZZ_DISPLAY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "handle_host.h"
#include "x_gl.h"
#include "x_os.h"

namespace tvmw::fuzz {

// The OS layer and the graphics layer in ARGB8888; false when the display
// cannot start.
inline bool display_start() {
    if (std::getenv("DFBARGS") == nullptr) setenv("DFBARGS", "system=dummy,mode=320x240,quiet,no-sighandler", 1);
    handle_lib_init(0);
    x_rtos_init();
    os_init(nullptr, 1);
    return x_gl_init(GL_COLORMODE_ARGB8888) == GLR_OK;
}

// Bytes taken from the front of the input; zeros once it is used up.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint32_t u8() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint32_t u16() { return u8() | u8() << 8; }
    int32_t s16() { return static_cast<int16_t>(u16()); }
    void fill(void *pv, size_t z) {
        auto *b = static_cast<uint8_t *>(pv);
        for (size_t i = 0; i < z; ++i) b[i] = static_cast<uint8_t>(u8());
    }
};

}  // namespace tvmw::fuzz

#endif
