// Colour-mode classes the widget tools share.
#ifndef TVMW_WGL_WGL_CLR_H
#define TVMW_WGL_WGL_CLR_H

#include "x_gl.h"

namespace tvmw::wgl {

// The palette modes (2, 4 and 8 bits, YUV and ARGB); all others are direct.
inline bool palette_mode(GL_COLORMODE_T m) { return m <= 2 || (m >= 6 && m <= 8); }

}  // namespace tvmw::wgl

#endif
