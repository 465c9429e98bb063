// Teletext character sets: the converter from a cell's character word to
// the code point drawn with the teletext font.
#include <cstring>

#include "wgl/widgets/teletext/wgl_ttx_cdb.h"

int32_t wgl_ttx_csc_init(WGL_TTX_CSC_T *pt_csc) {
    if (pt_csc == nullptr) return WGLR_INV_ARG;
    std::memset(pt_csc, 0, sizeof *pt_csc);
    return WGLR_OK;
}

int32_t wgl_ttx_csc_deinit(WGL_TTX_CSC_T *pt_csc) {
    if (pt_csc == nullptr) return WGLR_INV_ARG;
    std::memset(pt_csc, 0, sizeof *pt_csc);
    return WGLR_OK;
}
