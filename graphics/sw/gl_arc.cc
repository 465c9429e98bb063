// Ellipses, arcs, pies and rounded rectangles: short straight segments and
// row spans from the 20.12 trigonometry tables, drawn with the line, pen and
// fill primitives.
#include <algorithm>
#include <cstdlib>

#include "graphics/sw/gl_raster.h"
#include "graphics/sw/gl_raster_px.h"
#include "graphics/sw/gl_sw_seams.h"
#include "x_mem.h"

#ifdef TVMW_TEST_SEAMS
#include <atomic>

namespace tvmw::gl::seam {
namespace {
// Turns curved figures into pen lines and clipped row fills on a pixel buffer given by pointer and
// pitch. Whole ellipses are computed for one quarter and mirrored; arcs go degree by degree
// through gl_sw_ellipse_polar_point and end as pen segments or as a polygon. Rounded rectangles
// work from four corner boxes, which gl_set_corner_arc lays out and the draw and fill functions
// take as input. Clip bounds are inclusive on all sides, while a box's right and bottom are
// exclusive. The row counter exists only under TVMW_TEST_SEAMS and is the file's one piece of
// mutable state.
std::atomic<uint32_t> g_fill_rows{0};  // 32 bits: lock-free on every target
}  // namespace
// Relaxed order is enough: the count stands alone and no other memory is published through it.
void count_fill_row() { g_fill_rows.fetch_add(1, std::memory_order_relaxed); }
uint32_t fill_rows() { return g_fill_rows.load(std::memory_order_relaxed); }
void reset_fill_rows() { g_fill_rows.store(0, std::memory_order_relaxed); }
}  // namespace tvmw::gl::seam
#endif

namespace tvmw::gl {

namespace {

// Saturates instead of wrapping, so a coordinate computed in 64 bits far off the surface stays on
// its own side of the clip.
int32_t to_i32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

bool empty_box(const GL_RECT_T &b) { return b.i4_right <= b.i4_left || b.i4_bottom <= b.i4_top; }

// An ellipse in 20.12: centre and the extents between its outermost pixels
// (or, for rounded-rectangle corners, the box's own width and height).
struct Ellipse {
    int64_t w, h, cx, cy;
    // less is 1 for extents between pixel centres and 0 for the full box size. Box 0..10 with less
    // = 1 gives w = 9 and cx = 18432, which is 4.5. An empty or inverted box gets extents of 0,
    // never negative ones.
    Ellipse(const GL_RECT_T &b, int64_t less) {
        w = std::max<int64_t>(0, static_cast<int64_t>(b.i4_right) - b.i4_left - less);
        h = std::max<int64_t>(0, static_cast<int64_t>(b.i4_bottom) - b.i4_top - less);
        cx = static_cast<int64_t>(b.i4_left) * 4096 + w * 4096 / 2;
        cy = static_cast<int64_t>(b.i4_top) * 4096 + h * 4096 / 2;
    }
    // Twice the centre is a whole number even when the centre falls on a half pixel, so p ->
    // mirror - p reflects without rounding. For box 0..10 with less = 1 it is 9, which swaps
    // columns 0 and 9.
    int32_t mirror_x() const { return to_i32((2 * cx) >> 12); }
    int32_t mirror_y() const { return to_i32((2 * cy) >> 12); }
    // The parametric point at d degrees; sy = -1 with y growing upward.
    GL_POINT_T at(int32_t d, int64_t sy) const {
        // The halving and the shift come after the sum with the 20.12 centre, so half pixels of
        // centre and radius can cancel. d indexes the tables directly and must already be in their
        // range.
        return GL_POINT_T{to_i32((cx + g_fx_cos_tbl[d] * w / 2) >> 12),
                          to_i32((cy + sy * (g_fx_sin_tbl[d] * h / 2)) >> 12)};
    }
    // A rounded-rectangle corner's point, kept on the box's own pixels.
    GL_POINT_T corner_at(int32_t d, const GL_RECT_T &b) const {
        // With extents taken at full size the 0-degree point lands on the exclusive edge: box
        // 0..10 gives x = 10, which the clamp brings back to 9. The same happens at the bottom.
        const GL_POINT_T p = at(d, 1);
        return GL_POINT_T{std::min(p.i4_x, to_i32(int64_t{b.i4_right} - 1)),
                          std::min(p.i4_y, to_i32(int64_t{b.i4_bottom} - 1))};
    }
};

// The inclusive clip bounds of every figure.
struct Clip {
    int32_t l, r, t, b;
    // Equal bounds still leave one row or column, since both ends belong to the clip.
    bool empty() const { return l > r || t > b; }
};

// Angles of an arc: start in 0..359, span 0..360 degrees.
void normalise(int32_t start, int32_t end, int32_t *pi4_start, int32_t *pi4_span) {
    // Only a negative difference wraps; a positive one is capped at a full turn. 350 to 10 gives
    // -340 and so a span of 20, 0 to 720 gives 360, and equal angles give 0.
    int64_t span = static_cast<int64_t>(end) - start;
    if (span < 0) span = (span % 360 + 360) % 360;
    *pi4_span = static_cast<int32_t>(std::min<int64_t>(span, 360));
    *pi4_start = (start % 360 + 360) % 360;
}

// Segment from a to b clipped and drawn with the pen.
int32_t pen_segment(GL_COLORMODE_T e_mode, void *pv, int32_t pitch, const Clip &c, const GL_MASK_T *pen, uint16_t width,
                    uint32_t value, GL_POINT_T a, GL_POINT_T b) {
    // The clipper moves the end points in place. They are by-value copies, so the caller's points
    // stay unclipped and can start the next segment.
    if (gl_clip_2d(&a.i4_x, &a.i4_y, &b.i4_x, &b.i4_y, c.l, c.r, c.t, c.b) == 0) return GLR_OK;
    const GL_RECT_T rc = exclusive_clip(c.l, c.r, c.t, c.b);
    return gl_draw_line(e_mode, pv, pitch, a.i4_x, a.i4_y, b.i4_x, b.i4_y, &rc, width, pen, value);
}

// Columns x0..x1 (either order) of rows y0..y1 (either order), clipped.
int32_t fill_clipped(GL_COLORMODE_T e_mode, void *pv, int32_t pitch, const Clip &c, int64_t x0, int64_t x1, int64_t y0,
                     int64_t y1, uint32_t value) {
    // 64-bit arguments let callers add bar widths or mirror offsets without overflow; after the
    // cut to the clip the values fit 32 bits again. Sorting comes first, so only the clip can make
    // the range empty.
    const int64_t l = std::max<int64_t>(std::min(x0, x1), c.l), r = std::min<int64_t>(std::max(x0, x1), c.r);
    const int64_t t = std::max<int64_t>(std::min(y0, y1), c.t), b = std::min<int64_t>(std::max(y0, y1), c.b);
    if (l > r || t > b) return GLR_OK;
    return gl_dfb_locked_fill_rect(e_mode, pv, pitch, static_cast<int32_t>(l), static_cast<int32_t>(t),
                                   static_cast<int32_t>(r - l + 1), static_cast<int32_t>(b - t + 1), value);
}

// x on row y of the segment a -> b (a.y != b.y), truncated toward a's side.
int64_t x_on_row(const GL_POINT_T &a, const GL_POINT_T &b, int64_t y) {
    // Gives exactly a.x on a's row and b.x on b's. From (10, 0) to (0, 4), row 1 is 10 + (-10 / 4)
    // = 8, where the true value is 7.5.
    return a.i4_x + (static_cast<int64_t>(b.i4_x) - a.i4_x) * (y - a.i4_y) / (static_cast<int64_t>(b.i4_y) - a.i4_y);
}

// The filled figures refuse these modes before doing any work; the outline functions make no such
// test.
bool sub_byte(GL_COLORMODE_T e_mode) { return gl_bit_count(e_mode) == 2 || gl_bit_count(e_mode) == 4; }

}  // namespace

// Integer square root rounded down, one binary digit per step, without division. For 10 the first
// usable power of four is 4: r becomes 4 with 6 left, then 6 >= 5 makes r = 3. For 0 the first
// loop shifts bit down to 0 and the result is 0.
uint64_t gl_isqrt64(uint64_t v) {
    uint64_t r = 0, bit = uint64_t{1} << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// Finds where the ray at a true angle from the centre meets the ellipse, counter-clockwise with 90
// degrees at the top. This differs from Ellipse::at, whose parameter is not the visible angle
// unless width and height agree. A null pointer leaves the output unwritten.
void gl_sw_ellipse_polar_point(const GL_RECT_T *pt_box, int32_t i4_angle, GL_POINT_T *pt_point) {
    if (pt_box == nullptr || pt_point == nullptr) return;
    const Ellipse e(*pt_box, 1);
    const int32_t d = (i4_angle % 360 + 360) % 360;
    int64_t x, y;
    // The axis directions need their own path: the squared tangent has no value at 90 and 270
    // degrees, nor the squared cotangent at 0 and 180.
    if (d % 90 == 0) {
        // Kept in 20.12 until the end: an odd extent's half pixel rounded
        // on its own put the 180-degree point one column left of the box.
        pt_point->i4_x = to_i32((e.cx + e.w * g_fx_cos_tbl[d] / 2) >> 12);
        pt_point->i4_y = to_i32((e.cy - e.h * g_fx_sin_tbl[d] / 2) >> 12);
        return;
    } else {
        // The radicands stay in 64 bits for extents up to 2^19; larger boxes
        // are scaled down and the point scaled back up.
        int64_t w = e.w, h = e.h;
        int k = 0;
        // The tightest case is 89 degrees, where the squared tangent is about 3282, or some 2^23.7
        // in 20.12; times 2^38 for the squared extent that still stays below 2^63.
        while (w > (1 << 19) || h > (1 << 19)) {
            w >>= 1;
            h >>= 1;
            ++k;
        }
        // Dividing by 64 brings the 20.12 table value to the same factor of 64 as the other term,
        // so the root is 8 times the true one and 4 * w * h over it yields the half-extent. For w
        // = h = 100 at 45 degrees: 640000 + 640000, root 1131, x = 40000 / 1131 = 35.
        const uint64_t rx = gl_isqrt64(static_cast<uint64_t>(w * w * g_fx_tan2_tbl[d] / 64 + 64 * h * h));
        const uint64_t ry = gl_isqrt64(static_cast<uint64_t>(h * h * g_fx_cot2_tbl[d] / 64 + 64 * w * w));
        // The zero test keeps the division defined: a box of a single pixel has w = h = 0 and
        // therefore a zero root.
        x = rx == 0 ? -1 : 4 * w * h / static_cast<int64_t>(rx);
        y = ry == 0 ? -1 : 4 * w * h / static_cast<int64_t>(ry);
        x *= int64_t{1} << k;
        y *= int64_t{1} << k;
        // The squared tables lose the sign, so the quadrant restores it. The axis angles have
        // already returned, and y counts upward until it is subtracted from the centre below.
        if (d >= 91 && d <= 269) x = -x;
        if (d > 180) y = -y;
    }
    pt_point->i4_x = to_i32((e.cx + x * 4096) >> 12);
    pt_point->i4_y = to_i32((e.cy - y * 4096) >> 12);
}

int32_t gl_draw_ellipse(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T *pt_box,
                        int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom, uint16_t ui2_width,
                        uint32_t ui4_value) {
    const Clip c{i4_left, i4_right, i4_top, i4_bottom};
    if (pt_box == nullptr || empty_box(*pt_box) || c.empty()) return GLR_OK;
    const Ellipse e(*pt_box, 1);
    // One pen serves all segments of the figure and has to outlive the loop that passes pen.get().
    const Pen pen(ui2_width);
    const int64_t mx = e.mirror_x(), my = e.mirror_y();
    int32_t rc = GLR_OK;
    GL_POINT_T a = e.at(0, -1);
    // Ten chords of 9 degrees run from the rightmost point up to the top; mirroring turns them
    // into the forty of the full outline.
    for (int32_t d = 9; d <= 90; d += 9) {
        const GL_POINT_T b = e.at(d, -1);
        // On small boxes neighbouring steps round to the same pixel; a is kept, so the next
        // distinct point still joins on.
        if (a.i4_x == b.i4_x && a.i4_y == b.i4_y) continue;
        // The quarter and its three mirror images.
        for (int k = 0; k < 4; ++k) {
            // k = 0 is the computed upper right quarter, 1 flips it down, 2 flips both ways and 3
            // flips it left.
            const bool fx = k == 2 || k == 3, fy = k == 1 || k == 2;
            auto m = [&](const GL_POINT_T &p) {
                return GL_POINT_T{fx ? to_i32(mx - p.i4_x) : p.i4_x, fy ? to_i32(my - p.i4_y) : p.i4_y};
            };
            const int32_t r = pen_segment(e_mode, pv_pixels, i4_pitch, c, pen.get(), ui2_width, ui4_value, m(a), m(b));
            // A failing segment does not stop the figure; the last failure is the one returned.
            if (r != GLR_OK) rc = r;
        }
        a = b;
    }
    return rc;
}

int32_t gl_fill_ellipse(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T *pt_box,
                        int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom, uint32_t ui4_value) {
    if (sub_byte(e_mode)) return GLR_FORMAT_NOT_SUPPORTED;
    const Clip c{i4_left, i4_right, i4_top, i4_bottom};
    if (pt_box == nullptr || empty_box(*pt_box) || c.empty()) return GLR_OK;
    const Ellipse e(*pt_box, 1);
    const int64_t mx = e.mirror_x(), my = e.mirror_y();
    // Row y and its mirror get the span between x and its mirror.
    auto row = [&](int64_t x, int64_t y) {
        for (int64_t yy : {y, my - y}) {
            if (yy < c.t || yy > c.b) continue;
            const int64_t l = std::max<int64_t>(mx - x, c.l), r = std::min<int64_t>(x, c.r);
            if (l <= r) (void)fill_clipped(e_mode, pv_pixels, i4_pitch, c, l, r, yy, yy, ui4_value);  // mode checked
            // The middle row of an odd height is its own mirror image and is painted just once.
            if (yy == my - yy) break;
        }
    };
    // Only rows whose own or mirrored row is inside the clip are walked: the
    // clip's rows and their mirror images, two windows (one when they meet),
    // however far apart the box puts them.
    struct Window {
        int64_t lo, hi;
    };
    Window win[2] = {{c.t, c.b}, {my - c.b, my - c.t}};
    size_t n_win = 2;
    // Touching or overlapping windows are merged so that no row is walked twice. With my = 99,
    // clip rows 40..60 mirror to 39..59 and join as 39..60, while rows 10..20 mirror to 79..89 and
    // stay separate.
    if (win[1].lo <= win[0].hi + 1 && win[0].lo <= win[1].hi + 1) {
        win[0] = Window{std::min(win[0].lo, win[1].lo), std::max(win[0].hi, win[1].hi)};
        n_win = 1;
    }
    GL_POINT_T prev = e.at(0, -1);
    row(prev.i4_x, prev.i4_y);
    for (int32_t d = 9; d <= 90; d += 9) {
        const GL_POINT_T p = e.at(d, -1);
        // A flat step only widens the row, so the larger x is kept. It also keeps x_on_row from
        // dividing by a zero height.
        if (p.i4_y == prev.i4_y) {
            prev.i4_x = std::max(prev.i4_x, p.i4_x);
            continue;
        }
        // Rows from prev's down to just before p's: p's row starts the next.
        for (size_t k = 0; k < n_win; ++k) {
            // The walk goes upward from the centre row, so y falls from prev to p. Cutting both
            // ends to the window bounds the work by the clip's height, not by the box's.
            const int64_t y0 = std::min<int64_t>(prev.i4_y, win[k].hi);
            const int64_t y1 = std::max<int64_t>(p.i4_y + int64_t{1}, win[k].lo);
            for (int64_t y = y0; y >= y1; --y) {
                seam::count_fill_row();
                row(x_on_row(prev, p, y), y);
            }
        }
        prev = p;
    }
    // The last point's row (the top and, mirrored, the bottom of the ellipse).
    row(prev.i4_x, prev.i4_y);
    return GLR_OK;
}

int32_t gl_draw_arc(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T *pt_box, int32_t i4_start,
                    int32_t i4_end, int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom,
                    uint16_t ui2_width, uint32_t ui4_value, uint8_t ui1_pie) {
    const Clip c{i4_left, i4_right, i4_top, i4_bottom};
    if (pt_box == nullptr || empty_box(*pt_box) || c.empty()) return GLR_OK;
    int32_t start, span;
    normalise(i4_start, i4_end, &start, &span);
    const Ellipse e(*pt_box, 1);
    const GL_POINT_T centre{to_i32(e.cx >> 12), to_i32(e.cy >> 12)};
    const Pen pen(ui2_width);
    int32_t rc = GLR_OK;
    // Collects errors by keeping the last one, so the remaining segments are still drawn.
    auto seg = [&](const GL_POINT_T &a, const GL_POINT_T &b) {
        const int32_t r = pen_segment(e_mode, pv_pixels, i4_pitch, c, pen.get(), ui2_width, ui4_value, a, b);
        if (r != GLR_OK) rc = r;
    };
    GL_POINT_T a;
    gl_sw_ellipse_polar_point(pt_box, start, &a);
    if (ui1_pie != 0) seg(centre, a);
    // d may pass 360 and is reduced only for the lookup: start 350 with span 20 runs 351..370 and
    // ends at 10 degrees. A span of 0 draws no curve, only the spokes of a pie.
    for (int32_t d = start + 1; d <= start + span; ++d) {
        GL_POINT_T b;
        gl_sw_ellipse_polar_point(pt_box, d % 360, &b);
        seg(a, b);
        a = b;
    }
    if (ui1_pie != 0) seg(a, centre);
    return rc;
}

int32_t gl_fill_arc(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T *pt_box, int32_t i4_start,
                    int32_t i4_end, int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom,
                    uint32_t ui4_value, uint8_t ui1_pie) {
    if (sub_byte(e_mode)) return GLR_FORMAT_NOT_SUPPORTED;
    if (pt_box == nullptr || empty_box(*pt_box)) return GLR_OK;
    int32_t start, span;
    normalise(i4_start, i4_end, &start, &span);
    // A span of n degrees has n + 1 points, and a pie adds the centre: 0 to 90 as a pie needs 92.
    // The span is capped at 360, so the count never exceeds 362.
    const uint32_t n = static_cast<uint32_t>(span) + 1 + (ui1_pie != 0 ? 1 : 0);
    auto *pts = static_cast<GL_POINT_T *>(x_mem_alloc(n * sizeof(GL_POINT_T)));
    if (pts == nullptr) return GLR_NO_MEMORY;
    for (int32_t i = 0; i <= span; ++i) gl_sw_ellipse_polar_point(pt_box, (start + i) % 360, &pts[i]);
    if (ui1_pie != 0) {
        const GL_RECT_T &b = *pt_box;
        // Halves the extent rounding down, which is the same pixel as the centre in gl_draw_arc,
        // so a pie's fill and outline share their tip.
        pts[n - 1] = GL_POINT_T{to_i32(b.i4_left + ((static_cast<int64_t>(b.i4_right) - b.i4_left - 1) >> 1)),
                                to_i32(b.i4_top + ((static_cast<int64_t>(b.i4_bottom) - b.i4_top - 1) >> 1))};
    }
    const int32_t rc =
        gl_fill_polygon(e_mode, pv_pixels, i4_pitch, n, pts, i4_left, i4_right, i4_top, i4_bottom, ui4_value);
    x_mem_free(pts);
    return rc;
}

void gl_set_corner_arc(const GL_RECT_T *pt_rect, const GL_CORNER_RADII_T *pt_radii, uint16_t ui2_width,
                       GL_RECT_T at_boxes[4]) {
    if (pt_rect == nullptr || pt_radii == nullptr || at_boxes == nullptr) return;
    // Insets the boxes so that an outline 2w - 1 thick stays inside the rectangle: width 3 gives g
    // = 2, and the bar around column L + 2 covers L..L + 4. Signed arithmetic makes width 0 yield
    // -1 instead of wrapping.
    const int64_t g = static_cast<int64_t>(ui2_width) - 1;
    const int64_t L = pt_rect->i4_left, T = pt_rect->i4_top, R = pt_rect->i4_right, B = pt_rect->i4_bottom;
    for (uint32_t k = 0; k < 4; ++k) {
        // Two bits per corner choose one of four radius pairs: select 0 gives every corner pair 0,
        // while 0xE4 gives corner k pair k.
        const uint32_t pick = (pt_radii->ui1_select >> (2 * k)) & 3u;
        const int64_t rx2 = 2 * static_cast<int64_t>(pt_radii->ai4_rx_ry[pick][0]);
        const int64_t ry2 = 2 * static_cast<int64_t>(pt_radii->ai4_rx_ry[pick][1]);
        const bool right = k == GL_CORNER_BR || k == GL_CORNER_TR, bottom = k == GL_CORNER_BR || k == GL_CORNER_BL;
        // Each box holds the corner's whole ellipse, twice the radius each way, pushed into its
        // corner. With R = 100, radius 10 and width 1 a right-hand box spans 80..100. A zero
        // radius gives an empty box that still marks the corner's position.
        const int64_t x0 = right ? R - g - rx2 : L + g, x1 = right ? R - g : L + g + rx2;
        const int64_t y0 = bottom ? B - g - ry2 : T + g, y1 = bottom ? B - g : T + g + ry2;
        at_boxes[k] = GL_RECT_T{to_i32(x0), to_i32(y0), to_i32(x1), to_i32(y1)};
    }
}

// Returns 1 when the radii of each pair of neighbouring corners fit. All four sums are held
// against the shorter side, so a 100 x 20 rectangle with x radii 15 and 15 is refused.
// gl_set_corner_arc does not make this test itself.
int32_t gl_check_corner_arc(const GL_RECT_T *pt_rect, const GL_CORNER_RADII_T *pt_radii) {
    if (pt_rect == nullptr || pt_radii == nullptr) return 0;
    const int64_t s = std::min(static_cast<int64_t>(pt_rect->i4_right) - pt_rect->i4_left,
                               static_cast<int64_t>(pt_rect->i4_bottom) - pt_rect->i4_top);
    auto r = [&](uint32_t corner, int axis) -> int64_t {
        return pt_radii->ai4_rx_ry[(pt_radii->ui1_select >> (2 * corner)) & 3u][axis];
    };
    return s >= r(GL_CORNER_BL, 0) + r(GL_CORNER_BR, 0) && s >= r(GL_CORNER_TL, 0) + r(GL_CORNER_TR, 0) &&
                   s >= r(GL_CORNER_TR, 1) + r(GL_CORNER_BR, 1) && s >= r(GL_CORNER_TL, 1) + r(GL_CORNER_BL, 1)
               ? 1
               : 0;
}

int32_t gl_draw_round_rect(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T at_boxes[4],
                           int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom, uint16_t ui2_width,
                           uint32_t ui4_value) {
    const Clip c{i4_left, i4_right, i4_top, i4_bottom};
    if (at_boxes == nullptr || c.empty()) return GLR_OK;
    const GL_RECT_T &br = at_boxes[GL_CORNER_BR], &bl = at_boxes[GL_CORNER_BL], &tl = at_boxes[GL_CORNER_TL],
                    &tr = at_boxes[GL_CORNER_TR];
    // The middle of a corner box is where its arc meets the straight edge, so the edges run from
    // middle to middle.
    auto mid_x = [](const GL_RECT_T &b) { return b.i4_left + ((static_cast<int64_t>(b.i4_right) - b.i4_left) >> 1); };
    auto mid_y = [](const GL_RECT_T &b) { return b.i4_top + ((static_cast<int64_t>(b.i4_bottom) - b.i4_top) >> 1); };
    int32_t rc = GLR_OK;
    // An edge along row or column `line` over [from, to] (either order), kept
    // within [lo, hi]: one pixel for a width of 1, else a bar 2w - 1 thick.
    auto edge = [&](bool horizontal, int64_t line, int64_t from, int64_t to, int64_t lo, int64_t hi) {
        // Without this return half would be -1, and fill_clipped, which sorts its bounds, would
        // paint a bar three pixels thick.
        if (ui2_width == 0) return;
        // An empty box has its middle on the exclusive edge, one past the last pixel, which hi
        // pulls back. The inner max keeps std::clamp's bounds in order when hi falls below lo.
        const int64_t a = std::clamp(std::min(from, to), lo, std::max(lo, hi));
        const int64_t b = std::clamp(std::max(from, to), lo, std::max(lo, hi));
        const int64_t half = ui2_width - 1;
        const int32_t r = horizontal
                              ? fill_clipped(e_mode, pv_pixels, i4_pitch, c, a, b, line - half, line + half, ui4_value)
                              : fill_clipped(e_mode, pv_pixels, i4_pitch, c, line - half, line + half, a, b, ui4_value);
        if (r != GLR_OK) rc = r;
    };
    // Angles are counter-clockwise here, so 270..360 is the lower right. The rows must follow the
    // GL_CORNER_ numbering that indexes at_boxes.
    static constexpr int32_t kQuarter[4][2] = {{270, 360}, {180, 270}, {90, 180}, {0, 90}};
    for (uint32_t k = 0; k < 4; ++k) {
        // A square corner has no arc; the two edges beside it meet there on their own.
        if (!empty_box(at_boxes[k])) {
            const int32_t r = gl_draw_arc(e_mode, pv_pixels, i4_pitch, &at_boxes[k], kQuarter[k][0], kQuarter[k][1],
                                          i4_left, i4_right, i4_top, i4_bottom, ui2_width, ui4_value, 0);
            if (r != GLR_OK) rc = r;
        }
        switch (k) {
        case GL_CORNER_BR:
            edge(true, int64_t{br.i4_bottom} - 1, mid_x(br), mid_x(bl), bl.i4_left, int64_t{br.i4_right} - 1);
            break;
        case GL_CORNER_BL: edge(false, bl.i4_left, mid_y(bl), mid_y(tl), tl.i4_top, int64_t{bl.i4_bottom} - 1); break;
        case GL_CORNER_TL: edge(true, tl.i4_top, mid_x(tl), mid_x(tr), tl.i4_left, int64_t{tr.i4_right} - 1); break;
        default:
            edge(false, int64_t{tr.i4_right} - 1, mid_y(tr), mid_y(br), tr.i4_top, int64_t{br.i4_bottom} - 1);
            break;
        }
    }
    return rc;
}

void gl_fill_round_rect(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, const GL_RECT_T at_boxes[4],
                        int32_t i4_left, int32_t i4_right, int32_t i4_top, int32_t i4_bottom, uint32_t ui4_value) {
    const Clip c{i4_left, i4_right, i4_top, i4_bottom};
    if (at_boxes == nullptr || c.empty() || sub_byte(e_mode)) return;
    const GL_RECT_T &br = at_boxes[GL_CORNER_BR], &bl = at_boxes[GL_CORNER_BL], &tl = at_boxes[GL_CORNER_TL],
                    &tr = at_boxes[GL_CORNER_TR];
    // The figure is filled in two halves that meet at column m: each span runs from an arc point
    // to m, whichever side the corner is on.
    const int64_t m = tl.i4_left + ((static_cast<int64_t>(br.i4_right) - tl.i4_left) >> 1);
    // Every result below is 0: the mode was checked above.
    auto span = [&](int64_t x, int64_t y) {
        (void)fill_clipped(e_mode, pv_pixels, i4_pitch, c, x, m, y, y, ui4_value);
    };
    // corner_at uses y growing downward, so 0..90 is the lower right here, and the same corner
    // order as in gl_draw_round_rect needs different angles. The last corner reads the tables up
    // to index 360.
    static constexpr int32_t kFirst[4] = {0, 90, 180, 270};
    for (uint32_t k = 0; k < 4; ++k) {
        const GL_RECT_T &b = at_boxes[k];
        if (empty_box(b)) continue;
        const Ellipse e(b, 0);
        GL_POINT_T prev = e.corner_at(kFirst[k], b);
        span(prev.i4_x, prev.i4_y);
        for (int32_t d = kFirst[k] + 1; d <= kFirst[k] + 90; ++d) {
            const GL_POINT_T p = e.corner_at(d, b);
            if (p.i4_x == prev.i4_x && p.i4_y == prev.i4_y) continue;
            span(p.i4_x, p.i4_y);
            // One degree can skip several rows on a large radius; interpolation closes the gaps,
            // and cutting to the clip first bounds the loop.
            if (p.i4_y != prev.i4_y) {
                const int64_t y0 = std::max<int64_t>(std::min(prev.i4_y, p.i4_y), c.t);
                const int64_t y1 = std::min<int64_t>(std::max(prev.i4_y, p.i4_y), c.b);
                for (int64_t y = y0; y <= y1; ++y) span(x_on_row(prev, p, y), y);
            }
            prev = p;
        }
    }
    const Ellipse etl(tl, 0), ebl(bl, 0), etr(tr, 0), ebr(br, 0);
    // The block between the corners starts at the upper corner's centre row and ends at the lower
    // one's. An empty box has its centre on its own edge, so a square corner is filled right to
    // the end.
    const int64_t ltop = std::max<int64_t>(etl.cy >> 12, tl.i4_top);
    const int64_t lbot = std::min<int64_t>(ebl.cy >> 12, int64_t{bl.i4_bottom} - 1);
    const int64_t rtop = std::max<int64_t>((etr.cy >> 12) - 1, tr.i4_top);
    const int64_t rbot = std::min<int64_t>(ebr.cy >> 12, int64_t{br.i4_bottom} - 1);
    if (ltop <= lbot) (void)fill_clipped(e_mode, pv_pixels, i4_pitch, c, tl.i4_left, m, ltop, lbot, ui4_value);
    // Column m already belongs to the left block, hence the start at m + 1; a figure too narrow
    // for a right half skips this fill.
    if (m + 1 <= int64_t{tr.i4_right} - 1 && rtop <= rbot) {
        (void)fill_clipped(e_mode, pv_pixels, i4_pitch, c, m + 1, int64_t{tr.i4_right} - 1, rtop, rbot, ui4_value);
    }
}

}  // namespace tvmw::gl
