// The scratch surface the segmented renderer builds its runs of characters
// in: one per process, grown to the largest size asked for, rebuilt in the
// colour mode of each target.
#include <algorithm>

#include "graphics/gl_str_seg.h"
#include "x_gl_str.h"

namespace tvmw::gl {

namespace {

GlScratch g_scratch;

}  // namespace

GlScratch &gl_scratch() { return g_scratch; }

namespace {

// A surface of that size in the mode, locked. The old surface goes only once
// the new one exists: a size the graphics cannot make (a run wider than any
// surface may be) leaves the old surface and its recorded size as they were,
// so every later ordinary string still has its strip.
int32_t scratch_make(GL_COLORMODE_T e_mode, uint32_t ui4_width, uint32_t ui4_height) {
    GlScratch &s = g_scratch;
    GlobalLock guard;
    const GL_SURFACE_DESC_T t_desc = {std::max<uint32_t>(ui4_width, 1), std::max<uint32_t>(ui4_height, 1), e_mode,
                                      NULL_HANDLE, NULL_HANDLE};
    HANDLE_T h_new = NULL_HANDLE;
    if (const int32_t r = x_gl_surface_create(&t_desc, &h_new); r != GLR_OK) return r;
    if (s.h_surf != NULL_HANDLE) {
        // The old surface goes whatever its unlock answers.
        if (s.pv_bits != nullptr) (void)x_gl_surface_unlock(s.h_surf, nullptr);
        (void)x_gl_obj_free(s.h_surf);  // our own handle: it cannot be refused
    }
    s.h_surf = h_new;
    s.pv_bits = nullptr;
    s.i4_pitch = 0;
    s.ui4_width = ui4_width;
    s.ui4_height = ui4_height;
    s.e_mode = e_mode;
    return gl_scratch_lock();
}

}  // namespace

int32_t gl_scratch_rebuild(GL_COLORMODE_T e_mode) {
    return scratch_make(e_mode, g_scratch.ui4_width, g_scratch.ui4_height);
}

int32_t gl_scratch_lock() {
    GlScratch &s = g_scratch;
    if (s.h_surf == NULL_HANDLE) return GLR_INV_HANDLE;
    if (s.pv_bits != nullptr) return GLR_OK;
    GL_LOCK_INFO_T t_info;
    const int32_t r = x_gl_surface_lock(s.h_surf, nullptr, 0, &t_info);
    if (r != GLR_OK) return r;
    s.pv_bits = t_info.at_subplane[0].pv_bits;
    s.i4_pitch = static_cast<int32_t>(t_info.at_subplane[0].ui4_pitch);
    return GLR_OK;
}

void gl_scratch_unlock() {
    GlScratch &s = g_scratch;
    if (s.h_surf == NULL_HANDLE || s.pv_bits == nullptr) return;
    // DirectFB reports a failing unlock; the next lock starts afresh.
    (void)x_gl_surface_unlock(s.h_surf, nullptr);
    s.pv_bits = nullptr;
}

int32_t gl_cal_buf_param_by_height(GL_COLORMODE_T e_mode, uint32_t ui4_height, void **ppv_bits, int32_t *pi4_pitch,
                                   uint32_t *pui4_width) {
    GlScratch &s = g_scratch;
    int32_t r = GLR_OK;
    if (s.h_surf == NULL_HANDLE || s.e_mode != e_mode || s.ui4_height < ui4_height || s.ui4_width < *pui4_width) {
        r = scratch_make(e_mode, std::max(s.ui4_width, *pui4_width), std::max(s.ui4_height, ui4_height));
    } else {
        r = gl_scratch_lock();
    }
    *ppv_bits = s.pv_bits;
    *pi4_pitch = s.i4_pitch;
    *pui4_width = s.ui4_width;
    return r;
}

int32_t gl_cal_buf_param_by_width(GL_COLORMODE_T e_mode, uint32_t ui4_width, void **ppv_bits, int32_t *pi4_pitch,
                                  uint32_t *pui4_height) {
    GlScratch &s = g_scratch;
    int32_t r = GLR_OK;
    if (s.h_surf == NULL_HANDLE || s.e_mode != e_mode || s.ui4_width < ui4_width || s.ui4_height < *pui4_height) {
        r = scratch_make(e_mode, std::max(s.ui4_width, ui4_width), std::max(s.ui4_height, *pui4_height));
    } else {
        r = gl_scratch_lock();
    }
    *ppv_bits = s.pv_bits;
    *pi4_pitch = s.i4_pitch;
    *pui4_height = s.ui4_height;
    return r;
}

}  // namespace tvmw::gl

extern "C" int32_t x_gl_surface_get_intl_surface_buf(GL_COLORMODE_T e_mode, GL_INTL_SURF_BUF_T *pt_buf) {
    if (pt_buf == nullptr) return GLR_INV_ARG;
    tvmw::gl::GlScratch &s = tvmw::gl::gl_scratch();
    std::lock_guard<std::mutex> guard(s.t_call);
    const int32_t r = tvmw::gl::gl_scratch_rebuild(e_mode);
    pt_buf->pv_bits = s.pv_bits;
    return r;
}
