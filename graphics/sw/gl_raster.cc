// Row fills, segment clipping, pens, Bresenham lines, polygon outlines and
// the even-odd polygon fill over locked pixel memory.
#include "graphics/sw/gl_raster.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "graphics/sw/gl_raster_px.h"
#include "x_mem.h"

namespace tvmw::gl {

namespace {

// Bits per pixel by colour mode 0..15; the modes past them have no single
// plane size either.
constexpr uint8_t kBits[] = {2, 4, 8, 16, 16, 32, 2, 4, 8, 16, 16, 16, 32, 0, 0, 0};

// floor(a b / c) and its remainder, for a <= c, c > 0: one bit of a at a
// time, so that no product passes 64 bits.
void mul_div(uint64_t a, uint64_t b, uint64_t c, uint64_t *q, uint64_t *r);

int32_t clamp_between(int64_t v, int32_t ta, int32_t tb) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::min(ta, tb), std::max(ta, tb)));
}

// Moves an end of a segment along the other axis by delta x slope (20.12),
// kept between the two ends' original values. |delta| is at most the
// segment's length along the clipped axis, so the product stays within
// |t1 - t0| x 4096, 45 bits.
int32_t slide(int32_t t, int64_t delta, int64_t slope, int32_t ta, int32_t tb) {
    return clamp_between(t + ((delta * slope) >> 12), ta, tb);
}

// t1 moved by trunc(dt (bound - s1) / ds), toward 0 as C's division does:
// |bound - s1| <= |ds| (bound lies between the ends), so the stepped
// product-quotient never passes 64 bits.
int32_t slide_exact(int32_t t1, int64_t dt, int64_t along, int64_t ds, int32_t ta, int32_t tb) {
    const bool neg = ((dt < 0) != (along < 0)) != (ds < 0);
    const auto mag = [](int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); };
    uint64_t q = 0, r = 0;
    mul_div(mag(along), mag(dt), mag(ds), &q, &r);
    // q <= |dt| < 2^33.
    const int64_t step = neg ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
    return clamp_between(t1 + step, ta, tb);
}

void mul_div(uint64_t a, uint64_t b, uint64_t c, uint64_t *q, uint64_t *r) {
    const uint64_t bq = b / c, br = b % c;
    uint64_t qq = 0, rr = 0;
    for (int bit = 63; bit >= 0; --bit) {
        qq <<= 1;
        rr <<= 1;
        if (rr >= c) {
            rr -= c;
            ++qq;
        }
        if (((a >> bit) & 1u) != 0) {
            qq += bq;
            rr += br;
            if (rr >= c) {
                rr -= c;
                ++qq;
            }
        }
    }
    *q = qq;
    *r = rr;
}

// A polygon edge from its upper end (xa, ya) to its lower end (xb, yb). On row
// y it crosses at xa + (trunc((y - ya) (xb - xa) 64 / (yb - ya)) >> 6); the
// quotient is carried from row to row as quotient and remainder, so that a
// row costs no division and no product can overflow.
struct FillEdge {
    uint64_t q, r;  // (y - ya) |xb - xa| 64 = q dy + r for the next row
    uint64_t dy, step_q, step_r;
    int64_t ya, yb;
    int32_t xa, xb;
    bool neg;
    FillEdge(const GL_POINT_T &a, const GL_POINT_T &b)
        : q(0), r(0), ya(a.i4_y), yb(b.i4_y), xa(a.i4_x), xb(b.i4_x), neg(b.i4_x < a.i4_x) {
        dy = static_cast<uint64_t>(yb - ya);
        const uint64_t dx64 = static_cast<uint64_t>(neg ? int64_t{xa} - xb : int64_t{xb} - xa) * 64;
        step_q = dx64 / dy;
        step_r = dx64 % dy;
    }
    // Starts the walk at row y (ya <= y < yb).
    void start(int64_t y) { mul_div(static_cast<uint64_t>(y - ya), step_q * dy + step_r, dy, &q, &r); }
    // The crossing on the row reached; steps to the next row.
    int32_t crossing() {
        const int64_t t = neg ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
        // Without a branch: the carry comes irregularly and would be
        // mispredicted row after row.
        r += step_r;
        const uint64_t carry = r >= dy ? 1u : 0u;
        q += step_q + carry;
        r -= dy & (0 - carry);
        return static_cast<int32_t>(xa + (t >> 6));
    }
};

}  // namespace

uint32_t gl_bit_count(GL_COLORMODE_T e_mode) { return e_mode < sizeof kBits ? kBits[e_mode] : 0; }

int32_t gl_dfb_locked_fill_rect(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, int32_t x, int32_t y,
                                int32_t w, int32_t h, uint32_t ui4_value) {
    const uint32_t bits = gl_bit_count(e_mode);
    // A row of 2 or 4 bits per pixel holds less than a byte per pixel.
    if (bits == 2 || bits == 4) return GLR_FORMAT_NOT_SUPPORTED;
    if (w <= 0 || h <= 0 || pv_pixels == nullptr) return GLR_OK;
    const PixelWriter px(bits, pv_pixels, i4_pitch, ui4_value);
    for (int32_t r = 0; r < h; ++r) px.span(x, x + w - 1, y + r);
    return GLR_OK;
}

int32_t gl_clip_1d(int32_t *s0, int32_t *t0, int32_t *s1, int32_t *t1, int32_t i4_low, int32_t i4_high) {
    const int32_t a0 = *t0, a1 = *t1;
    // Differences of two 32-bit ends need 33 bits and their slope 45.
    const int64_t ds = static_cast<int64_t>(*s1) - *s0;
    const int64_t dt = static_cast<int64_t>(*t1) - *t0;
    if (*s0 < i4_low || *s0 > i4_high) {
        const bool below = *s0 < i4_low;
        if (below ? *s1 < i4_low : *s1 > i4_high) return 0;
        const int32_t near = below ? i4_low : i4_high, far = below ? i4_high : i4_low;
        const int64_t slope = dt * 4096 / ds;  // ds != 0: the ends lie on both sides of near
        *t0 = slide(*t0, static_cast<int64_t>(near) - *s0, slope, a0, a1);
        *s0 = near;
        if (below ? *s1 > i4_high : *s1 < i4_low) {
            *t1 = slide(*t1, static_cast<int64_t>(far) - *s1, slope, a0, a1);
            *s1 = far;
        }
        return 1;
    }
    if (*s1 > i4_high || *s1 < i4_low) {
        const int32_t bound = *s1 > i4_high ? i4_high : i4_low;
        *t1 = slide_exact(*t1, dt, static_cast<int64_t>(bound) - *s1, ds, a0, a1);
        *s1 = bound;
    }
    return 1;
}

int32_t gl_clip_2d(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1, int32_t i4_left, int32_t i4_right,
                   int32_t i4_top, int32_t i4_bottom) {
    if (i4_left > i4_right || i4_top > i4_bottom) return 0;
    if (gl_clip_1d(x0, y0, x1, y1, i4_left, i4_right) == 0) return 0;
    if (gl_clip_1d(y0, x0, y1, x1, i4_top, i4_bottom) == 0) return 0;
    // Clipping on y slides x along the segment, between ends already inside
    // [left, right]; truncation can still leave one column off.
    *x0 = std::clamp(*x0, i4_left, i4_right);
    *x1 = std::clamp(*x1, i4_left, i4_right);
    return 1;
}

void gl_calc_bound_box(uint32_t ui4_count, const GL_POINT_T *pt_points, GL_RECT_T *pt_box) {
    if (pt_box == nullptr) return;
    if (ui4_count == 0 || pt_points == nullptr) {
        *pt_box = GL_RECT_T{0, 0, 0, 0};
        return;
    }
    int64_t l = pt_points[0].i4_x, r = l, t = pt_points[0].i4_y, b = t;
    for (uint32_t i = 1; i < ui4_count; ++i) {
        l = std::min<int64_t>(l, pt_points[i].i4_x);
        r = std::max<int64_t>(r, pt_points[i].i4_x);
        t = std::min<int64_t>(t, pt_points[i].i4_y);
        b = std::max<int64_t>(b, pt_points[i].i4_y);
    }
    // A point at INT32_MAX keeps the box ending there.
    pt_box->i4_left = static_cast<int32_t>(l);
    pt_box->i4_top = static_cast<int32_t>(t);
    pt_box->i4_right = static_cast<int32_t>(std::min<int64_t>(r + 1, INT32_MAX));
    pt_box->i4_bottom = static_cast<int32_t>(std::min<int64_t>(b + 1, INT32_MAX));
}

GL_MASK_T *gl_allocate_mask(uint16_t ui2_width) {
    if (ui2_width < 2) return nullptr;
    const size_t n = ui2_width | 1u;
    auto *m = static_cast<GL_MASK_T *>(x_mem_alloc(sizeof(GL_MASK_T)));
    if (m == nullptr) return nullptr;
    m->i4_size = static_cast<int32_t>(n);
    m->ppui1_rows = static_cast<uint8_t **>(x_mem_alloc(n * sizeof(uint8_t *)));
    m->pui1_bits = static_cast<uint8_t *>(x_mem_calloc(n, n));
    if (m->ppui1_rows == nullptr || m->pui1_bits == nullptr) {
        (void)gl_free_mask(m);  // always 0 for a record
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i) m->ppui1_rows[i] = m->pui1_bits + i * n;
    return m;
}

int32_t gl_free_mask(GL_MASK_T *pt_mask) {
    if (pt_mask == nullptr) return -1;
    if (pt_mask->pui1_bits != nullptr) x_mem_free(pt_mask->pui1_bits);
    if (pt_mask->ppui1_rows != nullptr) x_mem_free(pt_mask->ppui1_rows);
    x_mem_free(pt_mask);
    return 0;
}

int32_t gl_set_circle_mask(GL_MASK_T *pt_mask) {
    if (pt_mask == nullptr) return -1;
    const int32_t n = pt_mask->i4_size;
    const int32_t c = (n - 1) / 2;
    // Leftmost and rightmost marked column of every row.
    auto *ext = static_cast<int32_t *>(x_mem_alloc(static_cast<size_t>(n) * 2 * sizeof(int32_t)));
    if (ext == nullptr) {
        (void)gl_free_mask(pt_mask);  // the pen is gone, as the caller is told
        return GLR_NO_MEMORY;
    }
    for (int32_t r = 0; r < n; ++r) {
        ext[2 * r] = n;
        ext[2 * r + 1] = -1;
    }
    auto mark = [&](int32_t col, int32_t row) {
        pt_mask->ppui1_rows[row][col] = 1;
        ext[2 * row] = std::min(ext[2 * row], col);
        ext[2 * row + 1] = std::max(ext[2 * row + 1], col);
    };
    mark(c, 0);
    mark(c, 2 * c);
    mark(0, c);
    mark(2 * c, c);
    int32_t f = 1 - c, inc = 5 - 2 * c, xe = c;
    for (int32_t i = 0; i < xe; ++i) {
        if (f < 0) {
            f += 2 * i + 3;
            inc += 2;
        } else {
            --xe;
            f += inc;
            inc += 4;
        }
        const int32_t a = i + 1, b = xe;
        mark(c + a, c + b);
        mark(c - a, c + b);
        mark(c + a, c - b);
        mark(c - a, c - b);
        mark(c + b, c + a);
        mark(c - b, c + a);
        mark(c + b, c - a);
        mark(c - b, c - a);
    }
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t col = ext[2 * r] + 1; col < ext[2 * r + 1]; ++col) pt_mask->ppui1_rows[r][col] = 1;
    }
    x_mem_free(ext);
    return GLR_OK;
}

int32_t gl_draw_line(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1, const GL_RECT_T *pt_clip, uint16_t /*ui2_width: the pen carries it*/,
                     const GL_MASK_T *pt_mask, uint32_t ui4_value) {
    const uint32_t bits = gl_bit_count(e_mode);
    if (bits != 8 && bits != 16 && bits != 32) return GLR_FORMAT_NOT_SUPPORTED;
    if (pt_clip == nullptr || pv_pixels == nullptr) return GLR_OK;
    const int32_t cl = pt_clip->i4_left, ct = pt_clip->i4_top;
    const int32_t cr = static_cast<int32_t>(static_cast<int64_t>(pt_clip->i4_right) - 1);
    const int32_t cb = static_cast<int32_t>(static_cast<int64_t>(pt_clip->i4_bottom) - 1);
    if (pt_clip->i4_right <= cl || pt_clip->i4_bottom <= ct) return GLR_OK;
    // Callers clip first; clipping again is a no-op for them and keeps a
    // caller that did not inside the buffer.
    if (gl_clip_2d(&x0, &y0, &x1, &y1, cl, cr, ct, cb) == 0) return GLR_OK;
    const PixelWriter px(bits, pv_pixels, i4_pitch, ui4_value);
    const int32_t half = pt_mask != nullptr ? pt_mask->i4_size / 2 : 0;
    auto plot = [&](int32_t x, int32_t y) {
        if (pt_mask == nullptr) {
            px.put(x, y);
            return;
        }
        for (int32_t j = 0; j < pt_mask->i4_size; ++j) {
            const int32_t py = y + j - half;
            if (py < ct || py > cb) continue;
            const uint8_t *row = pt_mask->ppui1_rows[j];
            for (int32_t i = 0; i < pt_mask->i4_size; ++i) {
                const int32_t qx = x + i - half;
                if (row[i] != 0 && qx >= cl && qx <= cr) px.put(qx, py);
            }
        }
    };
    // Along the longer axis from its lower end; the other axis follows the
    // error term. Both ends lie inside the clip.
    const bool steep = std::abs(static_cast<int64_t>(x1) - x0) < std::abs(static_cast<int64_t>(y1) - y0);
    if (steep ? y0 > y1 : x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int32_t x = x0, y = y0;
    int32_t &along = steep ? y : x, &across = steep ? x : y;
    const int64_t major = steep ? int64_t{y1} - y0 : int64_t{x1} - x0;
    const int64_t d_minor = steep ? int64_t{x1} - x0 : int64_t{y1} - y0;
    const int64_t minor = std::abs(d_minor);
    const int32_t step = d_minor >= 0 ? 1 : -1;
    int64_t e = 2 * minor - major;
    for (int64_t i = 0; i <= major; ++i, ++along) {
        plot(x, y);
        if (e >= 0) {
            across += step;
            e += 2 * (minor - major);
        } else {
            e += 2 * minor;
        }
    }
    return GLR_OK;
}

int32_t gl_draw_polygon(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, uint32_t ui4_count,
                        const GL_POINT_T *pt_points, int32_t i4_left, int32_t i4_right, int32_t i4_top,
                        int32_t i4_bottom, uint16_t ui2_width, uint32_t ui4_value, uint8_t ui1_closed) {
    if (pt_points == nullptr || ui4_count == 0) return GLR_OK;
    const Pen pen(ui2_width);
    const GL_RECT_T clip = exclusive_clip(i4_left, i4_right, i4_top, i4_bottom);
    int32_t rc = GLR_OK;
    auto segment = [&](const GL_POINT_T &a, const GL_POINT_T &b) {
        int32_t x0 = a.i4_x, y0 = a.i4_y, x1 = b.i4_x, y1 = b.i4_y;
        if (gl_clip_2d(&x0, &y0, &x1, &y1, i4_left, i4_right, i4_top, i4_bottom) == 0) return;
        const int32_t r =
            gl_draw_line(e_mode, pv_pixels, i4_pitch, x0, y0, x1, y1, &clip, ui2_width, pen.get(), ui4_value);
        if (r != GLR_OK) rc = r;
    };
    for (uint32_t i = 1; i < ui4_count; ++i) segment(pt_points[i - 1], pt_points[i]);
    const GL_POINT_T &first = pt_points[0], &last = pt_points[ui4_count - 1];
    if (ui1_closed != 0 && ui4_count > 1 && (first.i4_x != last.i4_x || first.i4_y != last.i4_y)) {
        segment(last, first);
    }
    return rc;
}

int32_t gl_fill_polygon(GL_COLORMODE_T e_mode, void *pv_pixels, int32_t i4_pitch, uint32_t ui4_count,
                        const GL_POINT_T *pt_points, int32_t i4_left, int32_t i4_right, int32_t i4_top,
                        int32_t i4_bottom, uint32_t ui4_value) {
    const uint32_t bits = gl_bit_count(e_mode);
    if (bits == 2 || bits == 4) return GLR_FORMAT_NOT_SUPPORTED;
    if (pt_points == nullptr || ui4_count == 0 || pv_pixels == nullptr) return GLR_OK;
    if (i4_left > i4_right || i4_top > i4_bottom) return GLR_OK;
    // The edges, the active ones' numbers and one row's crossings in one block.
    constexpr uint64_t kPer = sizeof(FillEdge) + 2 * sizeof(uint32_t);
    if (static_cast<uint64_t>(ui4_count) * kPer > SIZE_MAX) return GLR_NO_MEMORY;
    void *block = x_mem_alloc(static_cast<size_t>(ui4_count * kPer));
    if (block == nullptr) return GLR_NO_MEMORY;
    auto *edges = static_cast<FillEdge *>(block);
    auto *active = static_cast<uint32_t *>(static_cast<void *>(edges + ui4_count));
    auto *xs = static_cast<int32_t *>(static_cast<void *>(active + ui4_count));
    uint32_t m = 0;
    for (uint32_t i = 0; i < ui4_count; ++i) {
        const GL_POINT_T &p = pt_points[i == 0 ? ui4_count - 1 : i - 1], &q = pt_points[i];
        if (p.i4_y != q.i4_y) edges[m++] = FillEdge(p.i4_y < q.i4_y ? p : q, p.i4_y < q.i4_y ? q : p);
    }
    std::sort(edges, edges + m, [](const FillEdge &a, const FillEdge &b) { return a.ya < b.ya; });
    GL_RECT_T box;
    gl_calc_bound_box(ui4_count, pt_points, &box);
    // Rows outside the polygon's box have no crossings.
    const int64_t y_first = std::max(i4_top, box.i4_top);
    const int64_t y_last = std::min(i4_bottom, box.i4_bottom - 1);
    const PixelWriter px(bits, pv_pixels, i4_pitch, ui4_value);
    uint32_t next = 0, na = 0;
    for (int64_t y = y_first; y <= y_last; ++y) {
        for (; next < m && edges[next].ya <= y; ++next) {
            if (y < edges[next].yb) edges[next].start(y);
            active[na++] = next;
        }
        uint32_t n = 0, keep = 0;
        for (uint32_t k = 0; k < na; ++k) {
            FillEdge &e = edges[active[k]];
            int32_t v;
            if (y < e.yb) {
                v = e.crossing();
            } else if (y == i4_bottom && e.ya < y && y <= e.yb) {
                v = e.xb;  // the clip's last row also takes an edge's lower end
            } else {
                continue;  // ended above this row
            }
            if (e.yb > y) active[keep++] = active[k];
            int32_t j = static_cast<int32_t>(n++);
            while (j > 0 && xs[j - 1] > v) {
                xs[j] = xs[j - 1];
                --j;
            }
            xs[j] = v;
        }
        na = keep;
        for (uint32_t k = 0; k + 1 < n; k += 2) {
            if (xs[k] > i4_right || xs[k + 1] < i4_left) continue;
            px.span(std::max(xs[k], i4_left), std::min(xs[k + 1], i4_right), static_cast<int32_t>(y));
        }
    }
    x_mem_free(block);
    return GLR_OK;
}

}  // namespace tvmw::gl
