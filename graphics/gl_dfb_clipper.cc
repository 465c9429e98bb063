// Clippers: lists of rectangles whose first one clips a surface.
#include <cstring>

#include "graphics/gl_dfb.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

// Keeps lists of rectangles behind handles, of which only the first is read or replaced after
// creation. Creation builds the record and its vector and hands both to a handle, whose free
// callback later destroys them; the accessors lock the handle while they work.
constexpr uint32_t kInitialElems = 4;

// Also takes down a half-built clipper when creation fails. The vector goes first, since its
// pointer lives in the record freed next.
void clipper_destroy(GlObjHdr *pt_obj) {
    auto *pt_clip = reinterpret_cast<GlClipper *>(pt_obj);
    gl_dfb_dy_vec_destroy(pt_clip->pt_rects);
    gl_dfb_obj_free(pt_obj);
}

}  // namespace

int32_t gl_clipper_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    return gl_dfb_free_cb(h, pv_obj, clipper_destroy);
}

HANDLE_T gl_clipper_duplicate_handle(HANDLE_T h_clipper) {
    return gl_dfb_duplicate_handle(h_clipper, HT_GL_CLIPPER, gl_clipper_free_cb);
}

// False means the clipper holds no rectangle.
bool gl_clipper_first_rect(GlClipper *pt_clip, GL_RECT_T *pt_rect) {
    return gl_dfb_dy_vec_get(pt_clip->pt_rects, 0, pt_rect) == 1;
}

}  // namespace tvmw::gl

using tvmw::gl::GlClipper;
using tvmw::gl::HandleLock;

extern "C" {

int32_t x_gl_clipper_create(uint32_t ui4_count, const GL_RECT_T *pt_rects, HANDLE_T *ph_clipper) {
    using namespace tvmw::gl;
    if (ph_clipper == nullptr) return GLR_INV_ARG;
    *ph_clipper = NULL_HANDLE;
    // Without a list the count is ignored and the clipper starts empty.
    if (pt_rects == nullptr) ui4_count = 0;
    auto *pt_clip = static_cast<GlClipper *>(x_mem_calloc(1, sizeof(GlClipper)));
    if (pt_clip == nullptr) return GLR_NO_MEMORY;
    gl_dfb_obj_init(HT_GL_CLIPPER, &pt_clip->t_hdr);
    pt_clip->pt_rects = gl_dfb_dy_vec_init(kInitialElems, sizeof(GL_RECT_T));
    bool b_ok = pt_clip->pt_rects != nullptr;
    // Stops at the first rectangle that cannot be added; the whole clipper is then dropped.
    for (uint32_t i = 0; b_ok && i < ui4_count; ++i) b_ok = gl_dfb_dy_vec_add(pt_clip->pt_rects, &pt_rects[i]) == 1;
    if (!b_ok) {
        clipper_destroy(&pt_clip->t_hdr);
        return GLR_NO_MEMORY;
    }
    HANDLE_T h = gl_dfb_new_handle(HT_GL_CLIPPER, &pt_clip->t_hdr, nullptr, gl_clipper_free_cb);
    if (h == NULL_HANDLE) {
        // No handle took ownership, so the record is still ours to destroy.
        clipper_destroy(&pt_clip->t_hdr);
        return GLR_HANDLE_FAIL;
    }
    *ph_clipper = h;
    return GLR_OK;
}

// Reports one rectangle however many were given at creation; an empty clipper yields GLR_INV_ARG
// with both outputs untouched.
int32_t x_gl_clipper_get_clip_list(HANDLE_T h_clipper, uint16_t *pui2_count, GL_RECT_T *pt_rect) {
    HandleLock<GlClipper> clip(h_clipper);
    if (!clip) return clip.result();
    if (pui2_count == nullptr || pt_rect == nullptr) return GLR_INV_ARG;
    GL_RECT_T t_rect;
    if (!tvmw::gl::gl_clipper_first_rect(clip.get(), &t_rect)) return GLR_INV_ARG;
    *pt_rect = t_rect;
    *pui2_count = 1;
    return GLR_OK;
}

// Replaces only the first rectangle; the count is ignored.
int32_t x_gl_clipper_set_clip_list(HANDLE_T h_clipper, uint32_t, const GL_RECT_T *pt_rect) {
    HandleLock<GlClipper> clip(h_clipper);
    if (!clip) return clip.result();
    if (pt_rect == nullptr) return GLR_INV_ARG;
    // A clipper without rectangles stays so.
    (void)tvmw::gl::gl_dfb_dy_vec_set(clip->pt_rects, 0, pt_rect);
    return GLR_OK;
}

}  // extern "C"
