// Test seam of the graphics library: a recorder of the calls that move
// pixels onto a plane (copies, compressed copies, flips, plane switches), in
// the order they were made, so that a test can check a caller's sequence --
// among them x_gl_surface_compressed_blt, which does nothing on this
// display.
//
// It exists only in code built with TVMW_TEST_SEAMS, which the static
// library the tests link defines; in libtvmw.so record() is an empty inline
// function.
#ifndef TVMW_GRAPHICS_GL_SEAMS_H
#define TVMW_GRAPHICS_GL_SEAMS_H

#include <cstddef>
#include <cstdint>

#include "x_gl.h"

namespace tvmw::gl::seam {

enum class Call : uint8_t {
    kSurfaceBlt,     // x_gl_surface_blt: h_a destination, h_b source, rect, arg = sync flag
    kCompressedBlt,  // x_gl_surface_compressed_blt: h_a destination, h_b the source handle the
                     // argument points at (0 for none), arg = sync flag
    kPlaneFlip,      // x_gl_plane_flip: h_a plane, h_b view (0: none)
    kPlaneEnable,    // x_gl_plane_enable: h_a plane, arg = on
};

struct CallRec {
    Call e_call;
    HANDLE_T h_a;
    HANDLE_T h_b;
    uint32_t ui4_arg;
    GL_RECT_T t_rect;  // the copy's destination rectangle (kSurfaceBlt only)
};

#ifdef TVMW_TEST_SEAMS

// Recording runs from calls_start (which forgets earlier calls) to
// calls_stop; at most kCallsMax calls are kept, the first ones.
inline constexpr size_t kCallsMax = 256;
void calls_start();
void calls_stop();
// Copies at most z_max calls, oldest first; answers how many were recorded.
size_t calls_get(CallRec *pt_out, size_t z_max);
void record(const CallRec &t_call);

#else

[[gnu::always_inline]] inline void record(const CallRec &) {}

#endif

}  // namespace tvmw::gl::seam

#endif
