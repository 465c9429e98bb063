// Edge effects on glyph bitmaps (outline ring, uniform border, raised and
// depressed edges, drop shadows, blurred halo) and the slot operations that
// run them on a rendered glyph and grow its metrics.
#include <algorithm>
#include <cstring>

#include "font/glyph_bitmap.h"

using namespace tvmw::fe;

namespace {

// An effect pixel under the glyph fades with the glyph's coverage.
inline uint8_t cut(uint32_t d, uint32_t g, uint32_t grays) {
    // With d = 200, g = 64 and 256 levels the result is 200 * 192 / 256 = 150; at g = 255 it is 0.
    // Limiting g to grays keeps the unsigned subtraction from wrapping.
    return d != 0 && g != 0 ? static_cast<uint8_t>(d * (grays - std::min(g, grays)) / grays) : static_cast<uint8_t>(d);
}

// Every effect runs this before it changes anything. Refusing negative pitches lets the loops
// below reach row y at y * pitch, and refusing mode 0 results keeps bm_ppb usable as a divisor.
FT_Error check(FT_Memory mem, const FE_BITMAP_T *bm) {
    if (mem == nullptr) return kErrLibrary;
    if (bm == nullptr || bm->buffer == nullptr || bm->pitch < 0) return kErrArg;
    if (bm_ppb(bm->pixel_mode) == 0) return kErrFormat;
    return 0;
}

// GRAY2 and GRAY4 become 8-bit grey first, rows aligned for the amount n.
FT_Error prepare(FT_Memory mem, FE_BITMAP_T *bm, int32_t n) {
    const int64_t width = static_cast<int32_t>(bm->width);
    // The conversion works in place and changes pixel mode, pitch and level count, so callers read
    // those fields only afterwards. Its padded pitch is temporary: the enlargement that follows
    // works out its own. If a later step fails, the record stays converted.
    if (bm->pixel_mode == FT_PIXEL_MODE_GRAY2)
        return fe_bitmap_convert(mem, bm, bm, static_cast<int32_t>((width + n + 3) / 4));
    if (bm->pixel_mode == FT_PIXEL_MODE_GRAY4)
        return fe_bitmap_convert(mem, bm, bm, static_cast<int32_t>((width + n + 1) / 2));
    return 0;
}

// A level count of 0 is read as 256, which also keeps the divisions in the fades away from zero.
uint32_t grays(const FE_BITMAP_T &b) { return b.num_grays != 0 ? b.num_grays : 256; }

// The effect plane of a bitmap that had one before an enlargement: saved
// and cleared before the new effect, OR-ed back after it.
class SavedEffect {
public:
    // Built after the enlargement, so the saved copy already has the grown size and the glyph's
    // new offset. Without an earlier effect nothing is allocated and the destructor does nothing.
    // A constructor has no return value, so a failed allocation is left in a flag that the caller
    // must test.
    SavedEffect(FT_Memory mem, FE_BITMAP_T *bm, bool had) : mem_(mem), bm_(bm) {
        if (!had) return;
        n_ = bm_plane_bytes(*bm);
        copy_ = bm_alloc(mem, n_);
        if (copy_ == nullptr) {
            failed_ = true;
            return;
        }
        std::memcpy(copy_, bm_plane(*bm, 1), static_cast<size_t>(n_));
        std::memset(bm_plane(*bm, 1), 0, static_cast<size_t>(n_));
    }
    // Finds plane 2 again from the record, so rows, pitch and buffer must not change while the
    // object lives. The inner blocks in the effects end its life once drawing and cutting are
    // done, which keeps the earlier effect out of the cut.
    ~SavedEffect() {
        if (copy_ == nullptr) return;
        uint8_t *p = bm_plane(*bm_, 1);
        for (int64_t i = 0; i < n_; ++i) p[i] |= copy_[i];
        bm_free(mem_, copy_);
    }
    SavedEffect(const SavedEffect &) = delete;
    SavedEffect &operator=(const SavedEffect &) = delete;
    bool failed() const { return failed_; }

private:
    FT_Memory mem_;
    FE_BITMAP_T *bm_;
    uint8_t *copy_ = nullptr;
    int64_t n_ = 0;
    bool failed_ = false;
};

// Every plane-2 pixel cut by the plane-1 pixel at the same place.
void cut_plane(FE_BITMAP_T &b) {
    // Works on one byte per pixel, so it does not suit mono. It walks the record's width, which
    // the enlargement leaves at the old value; the caller must set the grown width first or the
    // right-hand columns stay uncut.
    const int64_t w = static_cast<int32_t>(b.width), h = static_cast<int32_t>(b.rows);
    uint8_t *p1 = bm_plane(b, 0), *p2 = bm_plane(b, 1);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) p2[y * b.pitch + x] = cut(p2[y * b.pitch + x], p1[y * b.pitch + x], grays(b));
}

// The mono counterpart of the cut, over whole planes. A bit set in both planes is cleared in plane
// 2, and a bit set in just one of them ends up set there.
void xor_plane(FE_BITMAP_T &b) {
    const int64_t n = bm_plane_bytes(b);
    uint8_t *p1 = bm_plane(b, 0), *p2 = bm_plane(b, 1);
    for (int64_t i = 0; i < n; ++i) p2[i] ^= p1[i];
}

}  // namespace

// Smears the glyph over a square of 2w + 1 pixels a side, then takes the glyph out of the middle.
// The ring replaces the glyph in plane 1, so unlike the other effects this one adds no plane. The
// record changes only at the end, apart from a conversion in prepare.
FT_Error fe_bitmap_outline(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_w) {
    if (FT_Error e = check(pt_mem, pt_bm)) return e;
    if (i4_w < 1) return 0;
    if (pt_bm->pixel_mode == FT_PIXEL_MODE_MONO) i4_w = std::min(i4_w, 8);
    // The width of an LCD row counts subpixels, three to a pixel, so the amount is tripled. The
    // product is taken in 64 bits and limited so that doubling it still fits 32.
    if (pt_bm->pixel_mode == FT_PIXEL_MODE_LCD || pt_bm->pixel_mode == FT_PIXEL_MODE_LCD_V) {
        i4_w = static_cast<int32_t>(std::min<int64_t>(int64_t{i4_w} * 3, INT32_MAX / 4));
    }
    if (FT_Error e = prepare(pt_mem, pt_bm, 2 * std::min(i4_w, INT32_MAX / 4))) return e;
    const int64_t w = i4_w, width = static_cast<int32_t>(pt_bm->width), rows = static_cast<int32_t>(pt_bm->rows);
    const int32_t ppb = bm_ppb(pt_bm->pixel_mode);
    const int64_t nw = width + 2 * w, nh = rows + 2 * w, pitch = bm_row_bytes(nw, ppb);
    const int32_t planes = pt_bm->num_planes == 2 ? 2 : 1;
    // Both sides are held under 2^31 first, so the product with two planes still fits in 64 bits
    // and bm_alloc can judge the true size.
    uint8_t *buf = pitch <= INT32_MAX && nh <= INT32_MAX ? bm_alloc(pt_mem, pitch * nh * planes) : nullptr;
    if (buf == nullptr) return kErrMemory;
    const uint8_t *src = pt_bm->buffer;
    const int64_t sp = pt_bm->pitch;
    if (ppb == 1) {
        for (int64_t y = 0; y < rows; ++y)
            for (int64_t x = 0; x < width; ++x) {
                const uint8_t v = src[y * sp + x];
                if (v == 0) continue;
                // The square starts at the old position (x, y), which centres it on the glyph's
                // new one: with w = 1, pixel (0, 0) fills columns and rows 0 to 2 around (1, 1).
                // Overlaps are OR-ed, not added or maximised, so 0x40 and 0x30 give 0x70.
                for (int64_t j = 0; j <= 2 * w; ++j)
                    for (int64_t i = 0; i <= 2 * w; ++i) buf[(y + j) * pitch + x + i] |= v;
            }
        // The cut needs its own pass: a neighbour smeared later would OR its value back over a
        // pixel already cut.
        for (int64_t y = 0; y < rows; ++y)
            for (int64_t x = 0; x < width; ++x) {
                uint8_t &d = buf[(y + w) * pitch + x + w];
                d = cut(d, src[y * sp + x], grays(*pt_bm));
            }
    } else {
        // Only mono gets here, since prepare has turned GRAY2 and GRAY4 into bytes, so a shift in
        // bits is a shift in pixels. Each source row is widened once in acc and then OR-ed into
        // the 2w + 1 rows it reaches.
        const int64_t n = std::min<int64_t>(bm_row_bytes(width, ppb), sp);
        uint8_t *acc = bm_alloc(pt_mem, pitch);
        if (acc == nullptr) {
            bm_free(pt_mem, buf);
            return kErrMemory;
        }
        for (int64_t y = 0; y < rows; ++y) {
            std::memset(acc, 0, static_cast<size_t>(pitch));
            for (int64_t s = 0; s <= 2 * w; ++s) bm_or_shifted(acc, pitch, src + y * sp, n, s);
            for (int64_t j = 0; j <= 2 * w; ++j)
                for (int64_t k = 0; k < pitch; ++k) buf[(y + j) * pitch + k] |= acc[k];
        }
        // The glyph itself, w bits right and w rows down, leaves the ring.
        for (int64_t y = 0; y < rows; ++y) {
            std::memset(acc, 0, static_cast<size_t>(pitch));
            bm_or_shifted(acc, pitch, src + y * sp, n, w);
            for (int64_t k = 0; k < pitch; ++k) buf[(y + w) * pitch + k] &= static_cast<uint8_t>(~acc[k]);
        }
        bm_free(pt_mem, acc);
    }
    if (planes == 2) {
        // An effect plane already there moves with the glyph.
        const int64_t n = std::min<int64_t>(bm_row_bytes(width, ppb), sp);
        // This plane is found through the old rows and pitch, so it has to be read before the
        // record is updated below.
        const uint8_t *p2 = bm_plane(*pt_bm, 1);
        for (int64_t y = 0; y < rows; ++y)
            bm_or_shifted(buf + pitch * nh + (y + w) * pitch, pitch, p2 + y * sp, n, w * (8 / ppb));
    }
    bm_free(pt_mem, pt_bm->buffer);
    pt_bm->buffer = buf;
    pt_bm->width = static_cast<unsigned int>(nw);
    pt_bm->rows = static_cast<unsigned int>(nh);
    pt_bm->pitch = static_cast<int>(pitch);
    return 0;
}

// Keeps the glyph in plane 1, moved by (w, w), and draws the border in plane 2. Grey and LCD
// bitmaps get a square smear cut by the glyph, mono ones a cross combined by XOR.
FT_Error fe_bitmap_uniform(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_w) {
    if (FT_Error e = check(pt_mem, pt_bm)) return e;
    if (i4_w < 1) return 0;
    const bool mono = pt_bm->pixel_mode == FT_PIXEL_MODE_MONO;
    if (mono) i4_w = std::min(i4_w, 8);
    if (pt_bm->pixel_mode == FT_PIXEL_MODE_LCD || pt_bm->pixel_mode == FT_PIXEL_MODE_LCD_V) {
        i4_w = static_cast<int32_t>(std::min<int64_t>(int64_t{i4_w} * 3, INT32_MAX / 4));
    }
    i4_w = std::min(i4_w, INT32_MAX / 4);
    const int32_t e = 2 * i4_w;
    if (FT_Error r = prepare(pt_mem, pt_bm, e)) return r;
    const int64_t w = i4_w, width = static_cast<int32_t>(pt_bm->width), rows = static_cast<int32_t>(pt_bm->rows);
    // Has to be read before the enlargement, which sets the plane count to 2 in either case.
    const bool had = pt_bm->num_planes == 2;
    if (FT_Error r = fe_bitmap_grow_planes(pt_mem, pt_bm, e, e, i4_w, i4_w)) return r;
    {
        SavedEffect saved(pt_mem, pt_bm, had);
        if (saved.failed()) return kErrMemory;
        const int64_t p = pt_bm->pitch, nh = static_cast<int32_t>(pt_bm->rows);
        uint8_t *p1 = bm_plane(*pt_bm, 0), *p2 = bm_plane(*pt_bm, 1);
        if (!mono) {
            pt_bm->width = static_cast<unsigned int>(width + e);  // the cut walks the grown width
            for (int64_t y = 0; y < rows; ++y)
                for (int64_t x = 0; x < width; ++x) {
                    // Here x and y are positions before the enlargement. The glyph pixel is read
                    // at (x + w, y + w), and its square runs from (x, y) to (x + 2w, y + 2w), so
                    // it cannot leave the grown plane.
                    const uint8_t v = p1[(y + w) * p + x + w];
                    if (v == 0) continue;
                    for (int64_t j = 0; j <= e; ++j)
                        for (int64_t i = 0; i <= e; ++i) p2[(y + j) * p + x + i] |= v;
                }
            cut_plane(*pt_bm);
            pt_bm->width = static_cast<unsigned int>(width);
        } else {
            // A cross, not a square: w pixels along each axis.
            for (int64_t y = 0; y < nh; ++y) {
                uint8_t *d = p2 + y * p;
                // With w = 2, a pixel at (5, 5) reaches columns 3, 4, 6 and 7 of its row and the
                // same rows of its column. Only the vertical moves need a range test, because
                // bm_or_shifted drops bits that leave a row. Plane 1 is only read, so the smear
                // does not feed on itself.
                for (int64_t j = 1; j <= w; ++j) {
                    bm_or_shifted(d, p, p1 + y * p, p, j);
                    bm_or_shifted(d, p, p1 + y * p, p, -j);
                    if (y - j >= 0) bm_or_shifted(d, p, p1 + (y - j) * p, p, 0);
                    if (y + j < nh) bm_or_shifted(d, p, p1 + (y + j) * p, p, 0);
                }
            }
            xor_plane(*pt_bm);
        }
    }
    pt_bm->width = static_cast<unsigned int>(width + e);
    return 0;
}

// Draws a trail of glyph copies along the line from the glyph to (a, b) in plane 2. Positive
// amounts run right and down, negative ones left and up, and the bitmap grows by the size of each
// amount.
FT_Error fe_bitmap_raised(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_a, int32_t i4_b) {
    if (FT_Error e = check(pt_mem, pt_bm)) return e;
    if (i4_a == 0 && i4_b == 0) return 0;
    // Mixed signs would place the edge above the grown bitmap.
    if ((i4_a > 0 && i4_b < 0) || (i4_a < 0 && i4_b > 0)) return kErrArg;
    const bool mono = pt_bm->pixel_mode == FT_PIXEL_MODE_MONO;
    int64_t a = i4_a, b = i4_b;
    if (mono && a > 8) a = 8;
    if (pt_bm->pixel_mode == FT_PIXEL_MODE_LCD) a *= 3;
    if (pt_bm->pixel_mode == FT_PIXEL_MODE_LCD_V) b *= 3;
    const int64_t A = std::min<int64_t>(a < 0 ? -a : a, INT32_MAX / 4),
                  B = std::min<int64_t>(b < 0 ? -b : b, INT32_MAX / 4);
    if (FT_Error r = prepare(pt_mem, pt_bm, static_cast<int32_t>(A))) return r;
    const int64_t width = static_cast<int32_t>(pt_bm->width), rows = static_cast<int32_t>(pt_bm->rows);
    // The glyph stays at the origin for positive amounts and moves by A and B for negative ones,
    // which leaves the free space on the side where the edge falls.
    const int64_t ox = a > 0 ? 0 : A, oy = b > 0 ? 0 : B;
    const bool had = pt_bm->num_planes == 2;
    if (FT_Error r = fe_bitmap_grow_planes(pt_mem, pt_bm, static_cast<int32_t>(A), static_cast<int32_t>(B),
                                           static_cast<int32_t>(ox), static_cast<int32_t>(oy)))
        return r;
    {
        SavedEffect saved(pt_mem, pt_bm, had);
        if (saved.failed()) return kErrMemory;
        const int64_t p = pt_bm->pitch, nh = static_cast<int32_t>(pt_bm->rows), nw = width + A;
        uint8_t *p1 = bm_plane(*pt_bm, 0), *p2 = bm_plane(*pt_bm, 1);
        // Offsets of the edge from a glyph pixel: column, row, exact.
        struct Step {
            int64_t dx, dy;
            bool exact;
        };
        // Walks the line one column at a time. For (3, 1) the offsets are (1, 0), (2, 0) and (3,
        // 1), and only the last is exact. For (-3, -1) they are (-3, -1), (-2, -1) and (-1, -1),
        // and only the first is exact. An inexact row is the upper of the two the line passes
        // between.
        auto step = [&](int64_t k) {
            if (a > 0) return Step{k + 1, (k + 1) * b / a, ((k + 1) * b) % a == 0};
            return Step{k - A, k * B / A - B, (k * B) % A == 0};
        };
        // Both branches of step divide by the horizontal amount. With a = 0 no step is taken, so
        // the rows grow but no edge is drawn.
        const int64_t steps = a == 0 ? 0 : A;
        if (!mono) {
            for (int64_t y = oy; y < oy + rows; ++y)
                for (int64_t x = ox; x < ox + width; ++x) {
                    const uint32_t v = p1[y * p + x];
                    if (v == 0) continue;
                    for (int64_t k = 0; k < steps; ++k) {
                        const Step s = step(k);
                        const int64_t tx = x + s.dx, ty = y + s.dy;
                        if (tx < 0 || tx >= nw || ty < 0 || ty >= nh) continue;
                        if (s.exact) {
                            p2[ty * p + tx] |= static_cast<uint8_t>(v);
                        } else {
                            // A point between two rows puts three quarters of the value in both,
                            // so 200 gives 150 twice.
                            p2[ty * p + tx] |= static_cast<uint8_t>((3 * v) >> 2);
                            if (ty + 1 < nh) p2[(ty + 1) * p + tx] |= static_cast<uint8_t>((3 * v) >> 2);
                        }
                    }
                }
            pt_bm->width = static_cast<unsigned int>(nw);
            cut_plane(*pt_bm);
        } else {
            // Mono moves whole rows at once and uses just the upper row of an inexact step, since
            // a single bit cannot hold three quarters.
            for (int64_t y = oy; y < oy + rows; ++y)
                for (int64_t k = 0; k < steps; ++k) {
                    const Step s = step(k);
                    if (y + s.dy < 0 || y + s.dy >= nh) continue;
                    bm_or_shifted(p2 + (y + s.dy) * p, p, p1 + y * p, p, s.dx);
                }
            xor_plane(*pt_bm);
        }
    }
    pt_bm->width = static_cast<unsigned int>(width + A);
    return 0;
}

// Places one displaced copy of the glyph in plane 2, without the trail a raised edge has. The
// signs of dx and dy are independent, so the shadow can fall towards any corner.
FT_Error fe_bitmap_shadow(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_dx, int32_t i4_dy) {
    if (FT_Error e = check(pt_mem, pt_bm)) return e;
    if (i4_dx == 0 && i4_dy == 0) return 0;
    const bool mono = pt_bm->pixel_mode == FT_PIXEL_MODE_MONO;
    int64_t dx = i4_dx, dy = i4_dy;
    if (mono && dx > 8) dx = 8;
    if (pt_bm->pixel_mode == FT_PIXEL_MODE_LCD) dx *= 3;
    if (pt_bm->pixel_mode == FT_PIXEL_MODE_LCD_V) dy *= 3;
    // Limited before the magnitudes are taken, so X and Y fit the 32-bit arguments of prepare and
    // the enlargement.
    dx = std::clamp<int64_t>(dx, -(INT32_MAX / 4), INT32_MAX / 4);
    dy = std::clamp<int64_t>(dy, -(INT32_MAX / 4), INT32_MAX / 4);
    const int64_t X = dx < 0 ? -dx : dx, Y = dy < 0 ? -dy : dy;
    if (FT_Error r = prepare(pt_mem, pt_bm, static_cast<int32_t>(X))) return r;
    const int64_t width = static_cast<int32_t>(pt_bm->width);
    const bool had = pt_bm->num_planes == 2;
    if (FT_Error r = fe_bitmap_grow_planes(pt_mem, pt_bm, static_cast<int32_t>(X), static_cast<int32_t>(Y),
                                           static_cast<int32_t>(dx > 0 ? 0 : X), static_cast<int32_t>(dy > 0 ? 0 : Y)))
        return r;
    {
        SavedEffect saved(pt_mem, pt_bm, had);
        if (saved.failed()) return kErrMemory;
        const int64_t p = pt_bm->pitch, nh = static_cast<int32_t>(pt_bm->rows), nw = width + X;
        uint8_t *p1 = bm_plane(*pt_bm, 0), *p2 = bm_plane(*pt_bm, 1);
        const uint32_t ng = grays(*pt_bm);
        if (!mono) {
            for (int64_t y = 0; y < nh; ++y)
                for (int64_t x = 0; x < nw; ++x) {
                    const uint32_t s = p1[y * p + x];
                    const int64_t tx = x + dx, ty = y + dy;
                    if (s == 0 || tx < 0 || tx >= nw || ty < 0 || ty >= nh) continue;
                    const uint32_t t = p1[ty * p + tx];
                    // A plain store is enough: each target has exactly one source pixel, and an
                    // earlier effect is held by saved. The shadow fades under the glyph as in cut,
                    // so s = 200 over t = 64 of 256 levels gives 150.
                    if (t != ng) p2[ty * p + tx] = static_cast<uint8_t>(s * (ng - std::min(t, ng)) / ng);
                }
        } else {
            for (int64_t y = 0; y < nh; ++y) {
                const int64_t ty = y + dy;
                if (ty < 0 || ty >= nh) continue;
                uint8_t *d = p2 + ty * p;
                bm_or_shifted(d, p, p1 + y * p, p, dx);
                // The XOR is done row by row, only where a shadow row lands. Rows of plane 2 that
                // receive none stay empty, which xor_plane over the whole plane would not allow.
                for (int64_t k = 0; k < p; ++k) d[k] ^= p1[ty * p + k];
            }
        }
    }
    pt_bm->width = static_cast<unsigned int>(width + X);
    return 0;
}

// Adds a box average to the padded glyph. Glyph pixels go to plane 1 and blank ones to plane 2, so
// the halo lies around the glyph. Other pixel modes are refused, not converted.
FT_Error fe_bitmap_blurred(FT_Memory pt_mem, FE_BITMAP_T *pt_bm, int32_t i4_r) {
    if (FT_Error e = check(pt_mem, pt_bm)) return e;
    if (pt_bm->pixel_mode != FT_PIXEL_MODE_GRAY) return kErrFormat;
    if (i4_r < 1) return 0;
    const int64_t r = i4_r, width = static_cast<int32_t>(pt_bm->width), rows = static_cast<int32_t>(pt_bm->rows);
    const int64_t W = width + 2 * r, H = rows + 2 * r;
    // The limits on each side keep W * H within 64 bits. The sum table takes eight bytes an entry,
    // and bm_alloc still refuses it if it grows too large.
    if (W > INT32_MAX / 2 || H > INT32_MAX / 2 || W * H > INT32_MAX / 16) return kErrMemory;
    uint8_t *out = bm_alloc(pt_mem, 2 * W * H);
    uint8_t *work = bm_alloc(pt_mem, W * H);
    // Box sums from a table of sums over every upper-left rectangle.
    // The allocator's blocks are aligned for any type.
    auto *sum = static_cast<uint64_t *>(static_cast<void *>(bm_alloc(pt_mem, (W + 1) * (H + 1) * 8)));
    // All three blocks are tested together; bm_free skips the ones that are NULL, and the record
    // has not been touched yet.
    if (out == nullptr || work == nullptr || sum == nullptr) {
        bm_free(pt_mem, out);
        bm_free(pt_mem, work);
        bm_free(pt_mem, sum);
        return kErrMemory;
    }
    const int64_t sp = pt_bm->pitch;
    for (int64_t y = 0; y < rows; ++y)
        std::memcpy(work + (y + r) * W + r, pt_bm->buffer + y * sp, static_cast<size_t>(width));
    for (int64_t y = 0; y < H; ++y) {
        uint64_t row = 0;
        for (int64_t x = 0; x < W; ++x) {
            row += work[y * W + x];
            // Entry (y + 1, x + 1) is the sum of all pixels in rows 0..y and columns 0..x. Row 0
            // and column 0 stay zero from bm_alloc, so boxes at the top or left edge need no
            // special case.
            sum[(y + 1) * (W + 1) + x + 1] = sum[y * (W + 1) + x + 1] + row;
        }
    }
    uint8_t *p1 = out, *p2 = out + W * H;
    for (int64_t Y = 0; Y < H; ++Y) {
        const int64_t y0 = std::max<int64_t>(Y - r, 0), y1 = std::min<int64_t>(Y + r, H);  // rows y0..y1-1
        for (int64_t X = 0; X < W; ++X) {
            // The box runs from r before the pixel to r - 1 after it, 2r a side. Parts outside the
            // bitmap are left out of both the sum and the count. The unsigned differences may wrap
            // midway, but the last term brings them back.
            const int64_t x0 = std::max<int64_t>(X - r, 0), x1 = std::min<int64_t>(X + r, W);
            const uint64_t s =
                sum[y1 * (W + 1) + x1] - sum[y0 * (W + 1) + x1] - sum[y1 * (W + 1) + x0] + sum[y0 * (W + 1) + x0];
            const uint64_t count = static_cast<uint64_t>(std::max<int64_t>((y1 - y0) * (x1 - x0), 1));
            const uint32_t g = work[Y * W + X];
            // With r = 1, a lone pixel of 200 becomes 200 / 4 + 200 = 250 in plane 1, and the
            // blank pixel to its right gets 50 in plane 2. A lone 100 would give that neighbour
            // 25, which the lower limit turns into 0.
            uint64_t v = s / count + g;
            if (v >= 255) v = 255;
            if (v <= 30) v = 0;
            (g != 0 ? p1 : p2)[Y * W + X] = static_cast<uint8_t>(v);
        }
    }
    if (pt_bm->num_planes == 2) {
        // The earlier effect stays, aligned with the glyph.
        const uint8_t *old = bm_plane(*pt_bm, 1);
        for (int64_t y = 0; y < rows; ++y)
            for (int64_t x = 0; x < width; ++x) p2[(y + r) * W + x + r] |= old[y * sp + x];
    }
    bm_free(pt_mem, work);
    bm_free(pt_mem, sum);
    // The old buffer can go only now: the glyph and any earlier effect plane were both read from
    // it above.
    bm_free(pt_mem, pt_bm->buffer);
    pt_bm->buffer = out;
    pt_bm->pitch = static_cast<int>(W);
    pt_bm->width = static_cast<unsigned int>(W);
    pt_bm->rows = static_cast<unsigned int>(H);
    pt_bm->num_planes = 2;
    return 0;
}
