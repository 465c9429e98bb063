// The engine's routes besides the hardware stretch: the software bilinear
// ARGB4444 stretch, drawing without scaling, and the region cache's hooks
// (whose cache keeps nothing, so every region is drawn directly).
#include <algorithm>
#include <cstring>

#include "wgl/widgets/sbtl/wgl_sbtl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"

namespace tvmw::wgl::sbtl {

namespace {

constexpr uint8_t kComposeSrcOver = 7;

// Blends two ARGB4444 pixels channel by channel; w is the weight of b in 65536ths, 0 to 65535 from
// the stretch below. For channels 4 and 12 with w = 32768 the sum is (4 * 65536 + 8 * 32768) /
// 65536 = 8. The division truncates, so 0 towards 15 at w = 65535 gives 14, not 15.
uint16_t lerp(uint16_t a, uint16_t b, uint32_t w) {
    if (a == b) return a;
    uint32_t out = 0;
    // The four 4-bit channels are blended separately, so that no carry or borrow of one reaches
    // its neighbour.
    for (int sh = 0; sh < 16; sh += 4) {
        const int64_t ca = (a >> sh) & 0xF, cb = (b >> sh) & 0xF;
        int64_t v = (ca * 65536 + (cb - ca) * static_cast<int64_t>(w)) / 65536;
        if (v < 0) v = 0;
        out |= static_cast<uint32_t>(v) << sh;
    }
    return static_cast<uint16_t>(out);
}

// Rows of 16-bit pixels: pitches are even (refused otherwise).
const uint16_t *row_at(const uint16_t *p, uint32_t pitch, uint64_t y) { return p + y * (pitch / 2); }
uint16_t *row_at(uint16_t *p, uint32_t pitch, uint64_t y) { return p + y * (pitch / 2); }

// Right and bottom are exclusive, so a rectangle with equal edges is empty, and an inverted one
// counts as empty too.
bool empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }

}  // namespace

// Stretches S, in bitmap pixels, onto D, in target pixels, tile by tile: a source tile of at most
// L x M is converted into the staging buffer, stretched into the work surface as at most O x P,
// then blitted to h_graphics. An error return leaves the tiles already blitted on the target.
int32_t paint_sw(WGL_SBTL_RE_T *e, HANDLE_T h_graphics, const WGL_SBTL_RGN_NODE_T &n, const GL_RECT_T &D,
                 const GL_RECT_T &S) {
    if (e->e_mode != GL_COLORMODE_ARGB4444) return WGLR_INV_FORMAT;
    const uint32_t L = e->ui4_src_blk_w, M = e->ui4_src_blk_h, O = e->ui4_scaled_blk_w, P = e->ui4_scaled_blk_h;
    const uint32_t depth = n.t_rgn.ui4_depth;
    // The block sizes are the loop steps and the tile sizes, and the stretch refuses a size of 0.
    // A staging row must hold L pixels of 2 bytes. At depth 1 an even start and an even L keep
    // each tile's first column even.
    if (e->ui4_staging_pitch < 2 * L || L == 0 || M == 0 || O < 1 || P < 1 || D.i4_left < 0 || D.i4_top < 0 ||
        S.i4_left < 0 || S.i4_top < 0 || empty(S) || empty(D) || e->pui2_staging == nullptr ||
        e->h_work == NULL_HANDLE || (depth == 0 && S.i4_left % 4 != 0) ||
        (depth == 1 && (S.i4_left % 2 != 0 || L % 2 != 0)))
        return WGLR_INV_ARG;
    // The table is built once per region, ahead of the tile loops, for the same colour mode that
    // each convert_rows call is given.
    build_table(e, n, GL_COLORMODE_ARGB4444);
    // Source and target advance in step, and the loop ends when either runs out. The 64-bit
    // positions cannot overflow when a step passes the right or bottom edge near the 32-bit limit.
    for (int64_t sy = S.i4_top, dy = D.i4_top; S.i4_bottom - sy > 0 && D.i4_bottom - dy > 0; sy += M, dy += P) {
        const auto sh = static_cast<uint32_t>(std::min<int64_t>(M, S.i4_bottom - sy));
        const auto dh = static_cast<uint32_t>(std::min<int64_t>(P, D.i4_bottom - dy));
        for (int64_t sx = S.i4_left, dx = D.i4_left; S.i4_right - sx > 0 && D.i4_right - dx > 0; sx += L, dx += O) {
            // The last tile is cut to what is left: with L = 64 and O = 96, a source 100 wide
            // going to 150 gives tiles of 64 to 96 and then 36 to 54.
            const auto sw = static_cast<uint32_t>(std::min<int64_t>(L, S.i4_right - sx));
            const auto dw = static_cast<uint32_t>(std::min<int64_t>(O, D.i4_right - dx));
            convert_rows(e, n, GL_COLORMODE_ARGB4444, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy), sw, sh,
                         reinterpret_cast<uint8_t *>(e->pui2_staging), e->ui4_staging_pitch);
            // The work surface is locked for each tile afresh, because it has to be unlocked again
            // before the blit reads it.
            GL_LOCK_INFO_T li{};
            int32_t r = x_gl_surface_lock(e->h_work, nullptr, 0, &li);
            if (r != GLR_OK) return r;
            (void)wgl_sbtl_re_stretch_blt_sw_bilinear_argb4444(
                static_cast<uint16_t *>(li.at_subplane[0].pv_bits), li.at_subplane[0].ui4_pitch, dw, dh,
                e->pui2_staging, e->ui4_staging_pitch, sw, sh, static_cast<uint32_t>(e->i4_step_x),
                static_cast<uint32_t>(e->i4_step_y));  // sizes are at least 1 here
            r = x_gl_surface_unlock(e->h_work, nullptr);
            if (r != GLR_OK) return r;
            (void)x_gl_bitblt(h_graphics, e->h_work, static_cast<int32_t>(dx), static_cast<int32_t>(dy), 0, 0, dw, dh,
                              255);  // its result is not the region's
        }
    }
    return 0;
}

// Draws the part of a region inside the update rectangle U, pixel for pixel: the rows are
// converted straight into the locked work surface, without the staging buffer, and composed onto
// the target in tiles of the work surface's size.
int32_t paint_unscaled(WGL_SBTL_RE_T *e, HANDLE_T h_graphics, const WGL_SBTL_RGN_NODE_T &n, const GL_RECT_T &U) {
    const GL_RECT_T &P = n.t_place;
    const GL_RECT_T D{std::max(P.i4_left, U.i4_left), std::max(P.i4_top, U.i4_top), std::min(P.i4_right, U.i4_right),
                      std::min(P.i4_bottom, U.i4_bottom)};
    // A region the update does not touch is reported as WGLR_INV_ARG, with nothing drawn.
    if (empty(D)) return WGLR_INV_ARG;
    if (e->e_mode != GL_COLORMODE_ARGB4444) return WGLR_INV_FORMAT;
    // The first bitmap column is rounded down to a multiple of 4, which is even for depth 1 as
    // well. With the placement at 10 and the clipped left edge at 17, the offset 7 gives col = 4,
    // rem = 3 and cx = 14.
    const int64_t col = (static_cast<int64_t>(D.i4_left) - P.i4_left) & ~static_cast<int64_t>(3);
    const int64_t rem = static_cast<int64_t>(D.i4_left) - P.i4_left - col;
    // Drawing starts up to 3 pixels left of the clipped edge to make up for the rounding. It stays
    // inside the placement, since cx equals P.i4_left + col.
    const int64_t cx = D.i4_left - rem, cy = D.i4_top;
    const int64_t row = static_cast<int64_t>(D.i4_top) - P.i4_top;
    // The placement may be wider than the bitmap (a list that scales):
    // only the bitmap's own pixels are read.
    const int64_t width = std::min<int64_t>(static_cast<int64_t>(D.i4_right) - P.i4_left - col,
                                            static_cast<int64_t>(n.t_rgn.ui4_width) - col);
    const int64_t height =
        std::min<int64_t>(static_cast<int64_t>(D.i4_bottom) - D.i4_top, static_cast<int64_t>(n.t_rgn.ui4_height) - row);
    const uint32_t a = e->ui4_work_w, b = e->ui4_work_h, depth = n.t_rgn.ui4_depth;
    // A width or height below 1 means that the visible part lies beyond the bitmap. The work width
    // must be a multiple of 4 at depth 0 and of 2 at depth 1, so that col + x keeps the alignment
    // of col in every tile.
    if (cx < 0 || cy < 0 || width < 1 || height < 1 || row < 0 || a < 1 || b < 1 || e->h_work == NULL_HANDLE ||
        (depth == 1 && a % 2 != 0) || (depth == 0 && a % 4 != 0))
        return WGLR_INV_ARG;
    build_table(e, n, GL_COLORMODE_ARGB4444);
    for (int64_t y = 0; y < height; y += b) {
        const auto bh = static_cast<uint32_t>(std::min<int64_t>(b, height - y));
        for (int64_t x = 0; x < width; x += a) {
            const auto bw = static_cast<uint32_t>(std::min<int64_t>(a, width - x));
            GL_LOCK_INFO_T li{};
            int32_t r = x_gl_surface_lock(e->h_work, nullptr, 0, &li);
            if (r != GLR_OK) return r;
            convert_rows(e, n, GL_COLORMODE_ARGB4444, static_cast<uint32_t>(col + x), static_cast<uint32_t>(row + y),
                         bw, bh, static_cast<uint8_t *>(li.at_subplane[0].pv_bits), li.at_subplane[0].ui4_pitch);
            // Unlocked before the compose, which uses the surface as its source.
            r = x_gl_surface_unlock(e->h_work, nullptr);
            if (r != GLR_OK) return r;
            (void)x_gl_compose(h_graphics, e->h_work, static_cast<int32_t>(cx + x), static_cast<int32_t>(cy + y), 0, 0,
                               bw, bh, 255, kComposeSrcOver);  // its result is not the region's
        }
    }
    return 0;
}

// The cache route of one region: the cache never holds an entry, so the
// region is drawn directly, and once more when that fails.
int32_t paint_cached(WGL_SBTL_RE_T *e, HANDLE_T h_graphics, const WGL_SBTL_RGN_NODE_T &n, const GL_RECT_T &U,
                     DirectFct pf_direct) {
    WGL_SBTL_CACHE_ENTRY_T *entry = nullptr;
    // A failed lookup and an entry that was found both lead to one direct draw, without the repeat
    // below.
    if (wgl_sbtl_cache_get(e->aui1_cache, n.t_rgn.ui4_rgn_id, 0, &entry) != 0 || entry != nullptr)
        return pf_direct(e, h_graphics, n, U);
    const GL_RECT_T &P = n.t_place;
    if (wgl_sbtl_cache_alloc(e->aui1_cache, n.t_rgn.ui4_rgn_id, e->e_mode,
                             static_cast<uint32_t>(static_cast<int64_t>(P.i4_right) - P.i4_left),
                             static_cast<uint32_t>(static_cast<int64_t>(P.i4_bottom) - P.i4_top), &entry) != 0 ||
        entry != nullptr)
        return pf_direct(e, h_graphics, n, U);
    int32_t r = pf_direct(e, h_graphics, n, U);
    // A negative result alone causes the second draw, and the result of that one is final.
    if (r < 0) r = pf_direct(e, h_graphics, n, U);
    return r;
}

}  // namespace tvmw::wgl::sbtl

using namespace tvmw::wgl::sbtl;

extern "C" {

// Prepares the cache for the regions of the foreground list. Each path returns 0, so show_page,
// which repaints only after a 0, is not stopped by a cache failure.
int32_t wgl_sbtl_re_build(WGL_SBTL_RE_T *pt_re) {
    if (pt_re == nullptr || (pt_re->ui4_options & WGL_SBTL_RE_OPT_CACHE) == 0 || pt_re->pt_fg == nullptr) return 0;
    for (WGL_SBTL_RGN_NODE_T *n = pt_re->pt_fg->pt_first; n != nullptr; n = n->pt_next) {
        WGL_SBTL_CACHE_ENTRY_T *entry = nullptr;
        // A failed lookup skips this region alone; the rest of the list is still visited.
        if (wgl_sbtl_cache_get(pt_re->aui1_cache, n->t_rgn.ui4_rgn_id, 1, &entry) != 0) continue;
        if (entry != nullptr) {
            if (n->t_rgn.ui1_kind == WGL_SBTL_RGN_KIND_VISIBLE)
                (void)wgl_sbtl_cache_mark_dirty(pt_re->aui1_cache, n->t_rgn.ui4_rgn_id);  // skipped on failure
            continue;
        }
        const GL_RECT_T &P = n->t_place;
        (void)wgl_sbtl_cache_alloc(pt_re->aui1_cache, n->t_rgn.ui4_rgn_id, pt_re->e_mode,
                                   static_cast<uint32_t>(static_cast<int64_t>(P.i4_right) - P.i4_left),
                                   static_cast<uint32_t>(static_cast<int64_t>(P.i4_bottom) - P.i4_top),
                                   &entry);  // an entry is never given
    }
    return 0;
}

// Positions are 16.16 fixed point and pitches are in bytes. Rows with a source row below them are
// blended both ways; the remaining rows come from the last source row. With 2 source rows, 4
// target rows and ui4_step_y = 0x8000, rows 0 and 1 are blended at 0 and 0.5, and rows 2 and 3
// copy the last row. Returns -1 on refused arguments, otherwise 0.
int32_t wgl_sbtl_re_stretch_blt_sw_bilinear_argb4444(uint16_t *pui2_dst, uint32_t ui4_dst_pitch, uint32_t ui4_dst_w,
                                                     uint32_t ui4_dst_h, const uint16_t *pui2_src,
                                                     uint32_t ui4_src_pitch, uint32_t ui4_src_w, uint32_t ui4_src_h,
                                                     uint32_t ui4_step_x, uint32_t ui4_step_y) {
    if (ui4_dst_w == 0 || ui4_dst_h == 0 || ui4_src_w == 0 || ui4_src_h == 0 || pui2_dst == nullptr ||
        pui2_src == nullptr || ui4_dst_pitch % 2 != 0 || ui4_src_pitch % 2 != 0)
        return -1;
    uint32_t done = 0;
    // A source of one row has no pair to blend and goes straight to the tail, with done still 0.
    if (ui4_src_h >= 2) {
        uint64_t y = 0;
        for (;;) {
            // Row r0 + 1 exists here: the source has at least 2 rows, and the check at the loop's
            // end leaves before the pair would run past the last one.
            const uint64_t r0 = y >> 16;
            const auto fy = static_cast<uint32_t>(y & 0xFFFFu);
            const uint16_t *s0 = row_at(pui2_src, ui4_src_pitch, r0);
            const uint16_t *s1 = row_at(pui2_src, ui4_src_pitch, r0 + 1);
            // Column k blended vertically between the two source rows; the horizontal blend then
            // works on these values.
            auto V = [&](uint64_t k) { return lerp(s0[k], s1[k], fy); };
            uint16_t *d = row_at(pui2_dst, ui4_dst_pitch, done);
            if (ui4_src_w == 1) {
                std::fill(d, d + ui4_dst_w, V(0));
            } else {
                uint64_t x = 0;
                // The two vertically blended columns around x are kept from pixel to pixel, so an
                // enlargement does not blend the same column again for each target pixel.
                uint16_t left = V(0), right = V(1);
                for (uint32_t j = 0; j < ui4_dst_w; ++j) {
                    d[j] = lerp(left, right, static_cast<uint32_t>(x & 0xFFFFu));
                    const uint64_t x2 = x + ui4_step_x;
                    const uint64_t k = x >> 16, k2 = x2 >> 16;
                    // The next position has no right neighbour, so the rest of the row takes the
                    // right column. With 2 source columns, 4 target pixels and a step of 0x8000,
                    // the row becomes left, the midpoint, right, right.
                    if (k2 + 1 >= ui4_src_w) {
                        std::fill(d + j + 1, d + ui4_dst_w, right);
                        break;
                    }
                    // A move by one column reuses the right value as the new left; a longer jump
                    // blends both columns anew.
                    if (k2 != k) {
                        left = k2 == k + 1 ? right : V(k2);
                        right = V(k2 + 1);
                    }
                    x = x2;
                }
            }
            ++done;
            if (done == ui4_dst_h) return 0;
            const uint64_t y2 = y + ui4_step_y;
            // Leaves with done at the number of rows written, which is where the tail starts. It
            // is below ui4_dst_h here, because a full target has returned already.
            if ((y2 >> 16) + 1 >= ui4_src_h) break;
            y = y2;
        }
    }
    // The rows left take the last source row alone; a position past its
    // end takes its last column (a step that outruns the source).
    const uint16_t *last = row_at(pui2_src, ui4_src_pitch, ui4_src_h - 1);
    uint16_t *first_fill = row_at(pui2_dst, ui4_dst_pitch, done);
    for (uint32_t j = 0; j < ui4_dst_w; ++j) {
        // Multiplied in 64 bits, since the column number times a 16.16 step can exceed 32 bits.
        const uint64_t x = static_cast<uint64_t>(j) * ui4_step_x;
        const uint64_t k = x >> 16;
        uint16_t v;
        if (k + 1 < ui4_src_w)
            v = lerp(last[k], last[k + 1], static_cast<uint32_t>(x & 0xFFFFu));
        else
            v = last[std::min<uint64_t>(k, ui4_src_w - 1)];
        first_fill[j] = v;
    }
    // The remaining rows are equal, so the first is copied. The copy covers the pixels alone and
    // leaves any padding up to the pitch untouched.
    for (uint32_t i = done + 1; i < ui4_dst_h; ++i)
        std::memcpy(row_at(pui2_dst, ui4_dst_pitch, i), first_fill, static_cast<size_t>(ui4_dst_w) * 2);
    return 0;
}

}  // extern "C"
