// What the fuzz targets that draw share: the OS layer and the graphics layer
// on DirectFB's headless display (DFBARGS as the environment gives it, else
// a small dummy screen), and the reader of the input's bytes (fuzz_reader.h).
#ifndef TVMW_FUZZ_FUZZ_DISPLAY_H
#define TVMW_FUZZ_FUZZ_DISPLAY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_reader.h"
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

}  // namespace tvmw::fuzz

#endif
