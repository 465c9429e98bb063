// The segmented renderer's scratch surface.
#ifndef TVMW_GRAPHICS_GL_STR_SEG_H
#define TVMW_GRAPHICS_GL_STR_SEG_H

#include <cstdint>
#include <mutex>

#include "graphics/gl_obj.h"
#include "x_gl.h"

namespace tvmw::gl {

struct GlScratch {
    // Held for each whole string call: one call at a time uses the surface.
    std::mutex t_call;
    HANDLE_T h_surf = NULL_HANDLE;
    GL_COLORMODE_T e_mode = 0;
    uint32_t ui4_width = 0;
    uint32_t ui4_height = 0;
    void *pv_bits = nullptr;  // null while its pixels are not locked
    int32_t i4_pitch = 0;
    // Per-character underline records of the skip-underline call.
    void *pv_ul = nullptr;
    uint32_t ui4_ul_count = 0;
};

GlScratch &gl_scratch();
// Frees the surface, makes one of the stored size in the mode and locks it.
int32_t gl_scratch_rebuild(GL_COLORMODE_T e_mode);
int32_t gl_scratch_lock();
void gl_scratch_unlock();
// The surface of at least that height (width) and the in/out width (height),
// locked; rebuilt when it is smaller or of another mode.
int32_t gl_cal_buf_param_by_height(GL_COLORMODE_T e_mode, uint32_t ui4_height, void **ppv_bits, int32_t *pi4_pitch,
                                   uint32_t *pui4_width);
int32_t gl_cal_buf_param_by_width(GL_COLORMODE_T e_mode, uint32_t ui4_width, void **ppv_bits, int32_t *pi4_pitch,
                                  uint32_t *pui4_height);

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_GL_STR_SEG_H
