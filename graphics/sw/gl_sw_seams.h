// Test seam of the software rasteriser: a count of the rows a filled ellipse
// walks, so that a test can see that the work follows the clip and not the
// figure's box.
//
// It exists only in code built with TVMW_TEST_SEAMS, which the static library
// the tests link defines; in libtvmw.so count_fill_row() is an empty inline
// function.
#ifndef TVMW_GRAPHICS_SW_GL_SW_SEAMS_H
#define TVMW_GRAPHICS_SW_GL_SW_SEAMS_H

#include <cstdint>

namespace tvmw::gl::seam {

#ifdef TVMW_TEST_SEAMS

void count_fill_row();
// Rows walked since the last reset, by every thread.
uint32_t fill_rows();
void reset_fill_rows();

#else

[[gnu::always_inline]] inline void count_fill_row() {}

#endif

}  // namespace tvmw::gl::seam

#endif  // TVMW_GRAPHICS_SW_GL_SW_SEAMS_H
