// DirectFB calls and their results: the failure report every graphics source
// prints, the translation into GLR_* codes, and the fatal stop.
#ifndef TVMW_GRAPHICS_GL_REPORT_H
#define TVMW_GRAPHICS_GL_REPORT_H

#include <directfb.h>

#include <cstdint>

namespace tvmw::gl {

// GLR_* code of a DirectFB result.
int32_t gl_dfb_ret_2_gl(DFBResult e_ret);

// Prints the failure report of a DirectFB call (when it failed) and answers
// the translated result.
int32_t gl_dfb_check(DFBResult e_ret, const char *ps_file, int i4_line, const char *ps_call);
// The interfaces' AddRef and Release answer DirectFB's base result type.
inline int32_t gl_dfb_check(DirectResult e_ret, const char *ps_file, int i4_line, const char *ps_call) {
    return gl_dfb_check(static_cast<DFBResult>(e_ret), ps_file, i4_line, ps_call);
}

// The graphics layer's tracing prints (planes made and opened, colour keys
// set): printf, as before, but only while the debug output's common level
// asks for information ("dbg.sdl i"), so a normal start stays quiet.
void gl_dfb_trace(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));

// Prints the abort line and ends the process with status 1.
[[noreturn]] void gl_dfb_abort(const char *ps_file, int i4_line);

}  // namespace tvmw::gl

// Runs a DirectFB call, reports a failure under the source's name, and gives
// the translated result.
#define GL_DFB_CALL(file, call) ::tvmw::gl::gl_dfb_check((call), (file), __LINE__, #call)
// The same where a failure is reported and the operation carries on.
#define GL_DFB_TRY(file, call) ((void)GL_DFB_CALL(file, call))
#define GL_DFB_ABORT(file)     ::tvmw::gl::gl_dfb_abort((file), __LINE__)

#endif  // TVMW_GRAPHICS_GL_REPORT_H
