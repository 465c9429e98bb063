// The teletext widget's transparent areas: the arithmetic of moving one.
//
// An area given as a rectangle of the widget (mode 1) follows a change of
// the widget's place by scaling each edge by the ratio of the widget's new
// absolute edge to the one kept when the area was made or last moved. A
// kept edge of 0 gives no ratio: that edge of the area stays as it is.
#include "wgl/widgets/ttx/wgl_ttx_widget.h"

namespace {

int32_t scale_edge(int32_t i4_edge, int32_t i4_cur, int32_t i4_kept) {
    if (i4_kept == 0) return i4_edge;
    const int64_t v = static_cast<int64_t>(i4_edge) * i4_cur / i4_kept;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

bool same(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}

}  // namespace

extern "C" {

void wgl_ttx_transp_scale(const GL_RECT_T *pt_rect, const GL_RECT_T *pt_kept_abs, const GL_RECT_T *pt_cur_abs,
                          GL_RECT_T *pt_out) {
    GL_RECT_T r;
    r.i4_left = scale_edge(pt_rect->i4_left, pt_cur_abs->i4_left, pt_kept_abs->i4_left);
    r.i4_top = scale_edge(pt_rect->i4_top, pt_cur_abs->i4_top, pt_kept_abs->i4_top);
    r.i4_right = scale_edge(pt_rect->i4_right, pt_cur_abs->i4_right, pt_kept_abs->i4_right);
    r.i4_bottom = scale_edge(pt_rect->i4_bottom, pt_cur_abs->i4_bottom, pt_kept_abs->i4_bottom);
    *pt_out = r;
}

BOOL_T wgl_ttx_transp_needs_move(const GL_RECT_T *pt_kept_abs, const GL_RECT_T *pt_cur_abs, const GL_RECT_T *pt_old,
                                 const GL_RECT_T *pt_new) {
    if (!same(*pt_kept_abs, *pt_cur_abs)) return TRUE;
    return pt_new->i4_top <= pt_old->i4_bottom && pt_new->i4_bottom >= pt_old->i4_top ? TRUE : FALSE;
}

}  // extern "C"
