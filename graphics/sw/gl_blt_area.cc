// The areas of a stretched blit cut to both clips. Positions and sizes are
// 32-bit and scales 20.12, so every product is taken in 64 bits: a size of
// 2^20 pixels times 4096 already passes 32.
#include <algorithm>
#include <cstdint>

#include "x_gl.h"

namespace {

// Right and bottom exclusive, wide enough for a position plus a size.
struct Span {
    int64_t lo, hi;
};

// One axis: the source span [s, s + sn) onto [d, d + dn), cut to the source
// clip [sc.lo, sc.hi) and the destination clip [dc.lo, dc.hi). False when
// nothing remains.
bool cut_axis(int64_t s, int64_t sn, int64_t d, int64_t dn, Span sc, Span dc, Span *src, Span *dst) {
    const int64_t scale = dn * 4096 / sn;
    // A shrink past 1/4096 maps every source pixel onto nothing.
    if (scale == 0) return false;
    Span a{std::max(s, sc.lo), std::min(s + sn, sc.hi)};
    if (a.lo >= a.hi) return false;
    // Source edges onto the destination; the far edge rounded.
    Span b{d + (((a.lo - s) * scale) >> 12), d + (((a.hi - s) * scale + 2048) >> 12)};
    // Destination clip edges back onto the source, never past the cut source.
    if (b.lo < dc.lo) {
        b.lo = dc.lo;
        a.lo = std::clamp(s + (b.lo - d) * 4096 / scale, a.lo, a.hi);
    }
    if (b.hi > dc.hi) {
        b.hi = dc.hi;
        if (b.hi <= d) return false;
        a.hi = std::clamp(s + (b.hi - d) * 4096 / scale, a.lo, a.hi);
    }
    if (a.lo >= a.hi || b.lo >= b.hi) return false;
    *src = a;
    *dst = b;
    return true;
}

}  // namespace

int32_t gl_calc_blt_area_ex(GL_RECT_T *pt_src_rect, int32_t i4_src_x, int32_t i4_src_y, uint32_t ui4_src_w,
                            uint32_t ui4_src_h, GL_RECT_T *pt_dst_rect, int32_t i4_dst_x, int32_t i4_dst_y,
                            uint32_t ui4_dst_w, uint32_t ui4_dst_h) {
    if (pt_src_rect == nullptr || pt_dst_rect == nullptr) return 0;
    // A zero size copies nothing (and must not be divided by).
    if (ui4_src_w == 0 || ui4_src_h == 0 || ui4_dst_w == 0 || ui4_dst_h == 0) return 0;
    const GL_RECT_T &sc = *pt_src_rect, &dc = *pt_dst_rect;
    Span sx{}, sy{}, dx{}, dy{};
    if (!cut_axis(i4_src_x, ui4_src_w, i4_dst_x, ui4_dst_w, {sc.i4_left, sc.i4_right}, {dc.i4_left, dc.i4_right}, &sx,
                  &dx) ||
        !cut_axis(i4_src_y, ui4_src_h, i4_dst_y, ui4_dst_h, {sc.i4_top, sc.i4_bottom}, {dc.i4_top, dc.i4_bottom}, &sy,
                  &dy))
        return 0;
    // Both spans lie inside their 32-bit clips.
    *pt_src_rect = GL_RECT_T{static_cast<int32_t>(sx.lo), static_cast<int32_t>(sy.lo), static_cast<int32_t>(sx.hi),
                             static_cast<int32_t>(sy.hi)};
    *pt_dst_rect = GL_RECT_T{static_cast<int32_t>(dx.lo), static_cast<int32_t>(dy.lo), static_cast<int32_t>(dx.hi),
                             static_cast<int32_t>(dy.hi)};
    return 1;
}

void gl_identity_matrix(int32_t * /*pi4_x*/, int32_t * /*pi4_y*/) {}
