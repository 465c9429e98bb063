// Rectangle operations. Sums are formed in 64 bits and clamped to the 32-bit
// range, so that extreme coordinates neither wrap nor overflow.
#include <algorithm>
#include <cstdint>

#include "x_wgl.h"
#include "x_wgl_util.h"

namespace {

// Edge arithmetic and tests on rectangles, exported with C linkage and keeping no state between
// calls. Each exported function checks its pointers first and returns WGLR_INV_ARG with nothing
// written when one is null; otherwise the result goes through the first pointer. The functions
// that move edges pass through clamp_sum. Only set and normalize put edges in order; the others
// take them as given, so callers with unordered edges should normalize first.
int32_t clamp_sum(int32_t a, int64_t b) {
    int64_t v = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

extern "C" {

// The corners may come in any order: (30, 5) and (10, 20) give left 10, top 5, right 30, bottom
// 20.
TVMW_API int32_t x_wgl_rect_set(GL_RECT_T *pt_rect, int32_t i4_x1, int32_t i4_y1, int32_t i4_x2, int32_t i4_y2) {
    if (pt_rect == nullptr) return WGLR_INV_ARG;
    pt_rect->i4_left = std::min(i4_x1, i4_x2);
    pt_rect->i4_right = std::max(i4_x1, i4_x2);
    pt_rect->i4_top = std::min(i4_y1, i4_y2);
    pt_rect->i4_bottom = std::max(i4_y1, i4_y2);
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_rect_empty(GL_RECT_T *pt_rect) {
    if (pt_rect == nullptr) return WGLR_INV_ARG;
    *pt_rect = GL_RECT_T{0, 0, 0, 0};
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_rect_copy(GL_RECT_T *pt_dst, const GL_RECT_T *pt_src) {
    if (pt_dst == nullptr || pt_src == nullptr) return WGLR_INV_ARG;
    *pt_dst = *pt_src;
    return WGLR_OK;
}

// Edges clamp one by one, so a rectangle pushed against the limit loses size: 2147483600 to
// 2147483640 moved by 100 ends with both edges at 2147483647.
TVMW_API int32_t x_wgl_rect_offset(GL_RECT_T *pt_rect, int32_t i4_dx, int32_t i4_dy) {
    if (pt_rect == nullptr) return WGLR_INV_ARG;
    pt_rect->i4_left = clamp_sum(pt_rect->i4_left, i4_dx);
    pt_rect->i4_right = clamp_sum(pt_rect->i4_right, i4_dx);
    pt_rect->i4_top = clamp_sum(pt_rect->i4_top, i4_dy);
    pt_rect->i4_bottom = clamp_sum(pt_rect->i4_bottom, i4_dy);
    return WGLR_OK;
}

// Positive amounts move the edges inward, negative ones outward. Order is not restored: 0 to 10
// inset by 6 on both sides gives left 6, right 4.
TVMW_API int32_t x_wgl_rect_inset(GL_RECT_T *pt_rect, int32_t i4_left, int32_t i4_top, int32_t i4_right,
                                  int32_t i4_bottom) {
    if (pt_rect == nullptr) return WGLR_INV_ARG;
    pt_rect->i4_left = clamp_sum(pt_rect->i4_left, i4_left);
    pt_rect->i4_top = clamp_sum(pt_rect->i4_top, i4_top);
    // Widened before negating, because the negative of INT32_MIN does not fit in 32 bits.
    pt_rect->i4_right = clamp_sum(pt_rect->i4_right, -static_cast<int64_t>(i4_right));
    pt_rect->i4_bottom = clamp_sum(pt_rect->i4_bottom, -static_cast<int64_t>(i4_bottom));
    return WGLR_OK;
}

// Only the right and bottom edges move, so the origin stays and the size grows by dx and dy once:
// {0, 0, 10, 10} with 3 and 4 becomes {0, 0, 13, 14}.
TVMW_API int32_t x_wgl_rect_inflate(GL_RECT_T *pt_rect, int32_t i4_dx, int32_t i4_dy) {
    if (pt_rect == nullptr) return WGLR_INV_ARG;
    pt_rect->i4_right = clamp_sum(pt_rect->i4_right, i4_dx);
    pt_rect->i4_bottom = clamp_sum(pt_rect->i4_bottom, i4_dy);
    return WGLR_OK;
}

// Each axis is swapped on its own, so one inverted axis leaves the other alone.
TVMW_API int32_t x_wgl_rect_normalize(GL_RECT_T *pt_rect) {
    if (pt_rect == nullptr) return WGLR_INV_ARG;
    if (pt_rect->i4_right < pt_rect->i4_left) std::swap(pt_rect->i4_left, pt_rect->i4_right);
    if (pt_rect->i4_bottom < pt_rect->i4_top) std::swap(pt_rect->i4_top, pt_rect->i4_bottom);
    return WGLR_OK;
}

// The result is built in a local, so pt_out may be the same rectangle as pt_a or pt_b.
TVMW_API int32_t x_wgl_rect_intersect(GL_RECT_T *pt_out, const GL_RECT_T *pt_a, const GL_RECT_T *pt_b) {
    if (pt_out == nullptr || pt_a == nullptr || pt_b == nullptr) return WGLR_INV_ARG;
    GL_RECT_T r{std::max(pt_a->i4_left, pt_b->i4_left), std::max(pt_a->i4_top, pt_b->i4_top),
                std::min(pt_a->i4_right, pt_b->i4_right), std::min(pt_a->i4_bottom, pt_b->i4_bottom)};
    // With no overlap the axis collapses to zero length at the larger near edge: 0 to 10 against
    // 20 to 30 gives 20 to 20, which x_wgl_rect_is_empty reports as empty.
    if (r.i4_left >= r.i4_right) r.i4_right = r.i4_left;
    if (r.i4_top >= r.i4_bottom) r.i4_bottom = r.i4_top;
    *pt_out = r;
    return WGLR_OK;
}

// Gives the bounding box, and an empty input still counts: {0, 0, 0, 0} with {10, 10, 20, 20}
// gives {0, 0, 20, 20}.
TVMW_API int32_t x_wgl_rect_union(GL_RECT_T *pt_out, const GL_RECT_T *pt_a, const GL_RECT_T *pt_b) {
    if (pt_out == nullptr || pt_a == nullptr || pt_b == nullptr) return WGLR_INV_ARG;
    GL_RECT_T r{std::min(pt_a->i4_left, pt_b->i4_left), std::min(pt_a->i4_top, pt_b->i4_top),
                std::max(pt_a->i4_right, pt_b->i4_right), std::max(pt_a->i4_bottom, pt_b->i4_bottom)};
    *pt_out = r;
    return WGLR_OK;
}

// Compares edges, not area, so two empty rectangles at different places are unequal.
TVMW_API int32_t x_wgl_rect_equal(uint8_t *pui1_out, const GL_RECT_T *pt_a, const GL_RECT_T *pt_b) {
    if (pui1_out == nullptr || pt_a == nullptr || pt_b == nullptr) return WGLR_INV_ARG;
    *pui1_out = (pt_a->i4_left == pt_b->i4_left && pt_a->i4_top == pt_b->i4_top && pt_a->i4_right == pt_b->i4_right &&
                 pt_a->i4_bottom == pt_b->i4_bottom)
                    ? 1
                    : 0;
    return WGLR_OK;
}

// One axis of zero length is enough. The test is for equal edges, so an inverted rectangle is not
// reported as empty.
TVMW_API int32_t x_wgl_rect_is_empty(uint8_t *pui1_out, const GL_RECT_T *pt_rect) {
    if (pui1_out == nullptr || pt_rect == nullptr) return WGLR_INV_ARG;
    *pui1_out = (pt_rect->i4_left == pt_rect->i4_right || pt_rect->i4_top == pt_rect->i4_bottom) ? 1 : 0;
    return WGLR_OK;
}

// The strict comparison means touching edges do not cross: 0 to 10 and 10 to 20 share no area. A
// zero-width rectangle crosses nothing, even inside another.
TVMW_API int32_t x_wgl_rect_is_cross(uint8_t *pui1_out, const GL_RECT_T *pt_a, const GL_RECT_T *pt_b) {
    if (pui1_out == nullptr || pt_a == nullptr || pt_b == nullptr) return WGLR_INV_ARG;
    *pui1_out = (std::max(pt_a->i4_left, pt_b->i4_left) < std::min(pt_a->i4_right, pt_b->i4_right) &&
                 std::max(pt_a->i4_top, pt_b->i4_top) < std::min(pt_a->i4_bottom, pt_b->i4_bottom))
                    ? 1
                    : 0;
    return WGLR_OK;
}

// Shared edges are allowed, so a rectangle includes itself.
TVMW_API int32_t x_wgl_rect_is_included(uint8_t *pui1_out, const GL_RECT_T *pt_outer, const GL_RECT_T *pt_inner) {
    if (pui1_out == nullptr || pt_outer == nullptr || pt_inner == nullptr) return WGLR_INV_ARG;
    *pui1_out = (pt_inner->i4_left >= pt_outer->i4_left && pt_inner->i4_top >= pt_outer->i4_top &&
                 pt_inner->i4_right <= pt_outer->i4_right && pt_inner->i4_bottom <= pt_outer->i4_bottom)
                    ? 1
                    : 0;
    return WGLR_OK;
}

// All four edges belong to the rectangle, unlike in x_wgl_rect_is_cross: the point (10, 10) lies
// in {0, 0, 10, 10} and also in a neighbour starting there.
TVMW_API int32_t x_wgl_rect_is_point_included(uint8_t *pui1_out, const GL_RECT_T *pt_rect, const GL_POINT_T *pt_point) {
    if (pui1_out == nullptr || pt_rect == nullptr || pt_point == nullptr) return WGLR_INV_ARG;
    *pui1_out = (pt_point->i4_x >= pt_rect->i4_left && pt_point->i4_x <= pt_rect->i4_right &&
                 pt_point->i4_y >= pt_rect->i4_top && pt_point->i4_y <= pt_rect->i4_bottom)
                    ? 1
                    : 0;
    return WGLR_OK;
}

}  // extern "C"
