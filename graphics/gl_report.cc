// Failure report, result translation and fatal stop of the graphics library.
#include "graphics/gl_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "x_dbg.h"
#include "x_gl.h"

namespace tvmw::gl {

namespace {

// DirectFB's common results by their index (DFB_OK is 0 itself). Index 22,
// the IPC layer's failure, gives GLR_OK as callers have always seen; it is
// still reported like any failure.
constexpr int kTranslated = 38;
constexpr int8_t kRetTbl[kTranslated] = {
    GLR_OK,        GLR_DRV_ERROR, GLR_DRV_ERROR, GLR_DRV_ERROR, GLR_DRV_ERROR,      GLR_DRV_ERROR, GLR_DRV_ERROR,
    GLR_DRV_ERROR, GLR_DRV_ERROR, GLR_NO_MEMORY, GLR_NO_MEMORY, GLR_SURFACE_LOCKED, GLR_DRV_ERROR, GLR_DRV_ERROR,
    GLR_DRV_ERROR, GLR_IO_ERROR,  GLR_BUSY,      GLR_DRV_ERROR, GLR_DRV_ERROR,      GLR_DRV_ERROR, GLR_DRV_ERROR,
    GLR_DRV_ERROR, GLR_OK,        GLR_DRV_ERROR, GLR_DRV_ERROR, GLR_DRV_ERROR,      GLR_DRV_ERROR, GLR_DRV_ERROR,
    GLR_DRV_ERROR, GLR_DRV_ERROR, GLR_DRV_ERROR, GLR_DRV_ERROR, GLR_DRV_ERROR,      GLR_DRV_ERROR, GLR_DRV_ERROR,
    GLR_DRV_ERROR, GLR_DRV_ERROR, GLR_DRV_ERROR};

}  // namespace

int32_t gl_dfb_ret_2_gl(DFBResult e_ret) {
    const uint32_t r = static_cast<uint32_t>(e_ret);
    if (r == 0) return GLR_OK;
    if (D_RESULT_TYPE(r) != static_cast<uint32_t>(DR__RESULT_BASE)) return GLR_DRV_ERROR;
    const uint32_t ui4_idx = D_RESULT_INDEX(r);
    return ui4_idx < kTranslated ? kRetTbl[ui4_idx] : GLR_DRV_ERROR;
}

int32_t gl_dfb_check(DFBResult e_ret, const char *ps_file, int i4_line, const char *ps_call) {
    if (e_ret == DFB_OK) return GLR_OK;
    std::printf("[DFB Ret error:]%s <%d>:\n\t", ps_file, i4_line);
    // DirectFBError prints the call's text and DirectFB's words for the result.
    (void)DirectFBError(ps_call, e_ret);
    return gl_dfb_ret_2_gl(e_ret);
}

void gl_dfb_trace(const char *ps_format, ...) {
    if ((dbg_eval_dbg_level(DBG_LEVEL_NONE) & DBG_LEVEL_INFO) == 0) return;
    std::va_list ap;
    va_start(ap, ps_format);
    std::vprintf(ps_format, ap);
    va_end(ap);
}

void gl_dfb_abort(const char *ps_file, int i4_line) {
    std::printf("!!! GL_DFB ABORT %s,#%d", ps_file, i4_line);
    std::fflush(nullptr);
    std::exit(1);
}

}  // namespace tvmw::gl
