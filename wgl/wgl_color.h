// Transparent lists as the paint pass sees them, and the rectangle
// subtraction that keeps their exclusions unfilled.
#ifndef TVMW_WGL_WGL_COLOR_H
#define TVMW_WGL_WGL_COLOR_H

#include <cstdint>

#include "wgl/wgl_records.h"

namespace tvmw::wgl {

// A transparent list (handle type 963), linked into its canvas under the
// widget lock, newest first.
struct TranspList {
    HANDLE_T h_list;
    Canvas *pt_canvas;
    GL_RECT_T *pt_rects;
    uint32_t ui4_rects;
    GL_RECT_T *pt_excl;
    uint32_t ui4_excl;
    uint8_t b_enabled;
    TranspList *pt_next;
    TranspList *pt_prev;
};

// Pieces of r left once x is cut out: at most four, written to out.
uint32_t rect_subtract(const GL_RECT_T &r, const GL_RECT_T &x, GL_RECT_T out[4]);

// r minus every exclusion, each piece passed to fn (pieces never overlap).
template <typename Fn>
void rect_subtract_all(const GL_RECT_T &r, const GL_RECT_T *excl, uint32_t n, uint32_t from, Fn &&fn) {
    if (from >= n) {
        fn(r);
        return;
    }
    GL_RECT_T parts[4];
    uint32_t k = rect_subtract(r, excl[from], parts);
    for (uint32_t i = 0; i < k; ++i) rect_subtract_all(parts[i], excl, n, from + 1, fn);
}

// Unlocked graphics: a view showing the canvas's surface h_surf (viewport
// index in *pui4_vp); false when the graphics layer refuses.
bool canvas_make_view(Canvas *c, HANDLE_T h_surf, HANDLE_T *ph_view, uint32_t *pui4_vp);

// Locked (hierarchy and widget): fills every enabled list of the canvas
// within r on the target surface with the canvas colour.
void transp_lists_fill(Canvas *c, HANDLE_T h_target, const GL_RECT_T &r);

}  // namespace tvmw::wgl

#endif
