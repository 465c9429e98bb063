// The subtitle rendering engine: the page on screen, what changes when the
// next one replaces it, and the regions drawn onto the canvas, scaled from
// the logical display by the hardware one work-surface tile at a time.
#include <algorithm>
#include <cstring>

#include "graphics/gl_obj.h"
#include "wgl/widgets/sbtl/wgl_sbtl.h"
#include "x_gl_draw.h"
#include "x_mem.h"
#include "x_wgl.h"

namespace tvmw::wgl::sbtl {

namespace {

// Default tile size for the hardware path, in bitmap pixels. The width must stay a multiple of 4:
// stretch_hw refuses a work width that is not a whole number of bitmap bytes, and at four pixels
// per byte 512 gives 128 bytes.
constexpr uint32_t kWorkW = 512;
constexpr uint32_t kWorkH = 144;

// Modes other than the two ARGB ones count as one byte per pixel, which fits the palette canvas.
// Callers check the mode first, since an unknown one is not refused here.
uint32_t bytes_per_pixel(GL_COLORMODE_T e_mode) {
    return e_mode == GL_COLORMODE_ARGB8888 ? 4u : e_mode == GL_COLORMODE_ARGB4444 ? 2u : 1u;
}

// The depth is a code, not a bit count: 0, 1 and 2 stand for 2, 4 and 8 bits per pixel. Larger
// codes fall through to 1, so stretch_hw rejects them before it builds a table.
uint32_t pixels_per_byte(uint32_t ui4_depth) { return ui4_depth == 0 ? 4u : ui4_depth == 1 ? 2u : 1u; }

bool empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }

// Rectangles that do not overlap give an inverted result, with right below left or bottom below
// top, so test it with empty() before use.
GL_RECT_T intersect(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::max(a.i4_left, b.i4_left), std::max(a.i4_top, b.i4_top), std::min(a.i4_right, b.i4_right),
                     std::min(a.i4_bottom, b.i4_bottom)};
}

// One colour-table entry in the canvas mode, little-endian as the surface
// holds it.
void convert_entry(const WGL_SBTL_RGN_NODE_T &n, GL_COLORMODE_T e_mode, uint32_t k, uint8_t *pui1_out) {
    // A palette canvas stores indices, not colours: the region's own index is translated through
    // its map to an index of the canvas palette.
    if (e_mode == GL_COLORMODE_ARGB_CLUT8) {
        pui1_out[0] = n.aui1_idx_map[k & 0xFFu];
        return;
    }
    // There is no bounds check here. build_table masks k to the pixel depth, so the colour table
    // needs 4, 16 or 256 entries for depth codes 0, 1 and 2.
    const GL_COLOR_T &c = n.t_rgn.pt_clut[k];
    if (e_mode == GL_COLORMODE_ARGB4444) {
        // Each channel keeps its top four bits: a=255, r=128, g=64, b=16 gives 0xF841, stored as
        // the bytes 0x41, 0xF8. An entry with zero alpha becomes 0 whatever its colour, so no
        // hidden colour reaches the scaler.
        const uint16_t v =
            c.a == 0
                ? 0
                : static_cast<uint16_t>((c.a >> 4) << 12 | (c.u1.r >> 4) << 8 | (c.u2.g >> 4) << 4 | (c.u3.b >> 4));
        pui1_out[0] = static_cast<uint8_t>(v);
        pui1_out[1] = static_cast<uint8_t>(v >> 8);
        return;
    }
    const uint32_t v =
        c.a == 0 ? 0u : static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.u1.r) << 16 | c.u2.g << 8 | c.u3.b;
    for (int i = 0; i < 4; ++i) pui1_out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The work surface for the required size, or the one there is when it is
// large enough. A palette canvas's work surface takes the canvas palette.
int32_t ensure_work(WGL_SBTL_RE_T *e, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return 0;
    // Both dimensions must fit for the surface to be kept. It may therefore be larger than asked
    // for, and the code that follows must use the stored work size rather than the requested one.
    if (e->h_work != NULL_HANDLE && e->ui4_work_w >= w && e->ui4_work_h >= h) return 0;
    GL_SURFACE_DESC_T d{w, h, e->e_mode, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T hs = NULL_HANDLE;
    int32_t r = x_gl_surface_create(&d, &hs);
    if (r != GLR_OK) return r;
    if (e->e_mode == GL_COLORMODE_ARGB_CLUT8 && e->h_palette != NULL_HANDLE) {
        // The surface owns the palette handle it is given, so it receives a duplicate and the
        // engine keeps its own for later surfaces.
        HANDLE_T hp = tvmw::gl::gl_palette_duplicate_handle(e->h_palette);
        if (hp == NULL_HANDLE || x_gl_surface_set_palette(hs, hp) != GLR_OK) {
            if (hp != NULL_HANDLE) (void)x_gl_obj_free(hp);  // ours: the surface did not take it
            (void)x_gl_obj_free(hs);
            return WGLR_SURFACE_FAILED;
        }
    }
    // The old surface goes only after the new one is complete, so a failure above leaves the
    // engine with its previous surface and matching sizes.
    if (e->h_work != NULL_HANDLE) (void)x_gl_obj_free(e->h_work);  // replaced: nothing to do on failure
    e->h_work = hs;
    e->ui4_work_w = w;
    e->ui4_work_h = h;
    return 0;
}

// Derives the sizes and steps used for scaling from the work surface, the logical size and the
// physical size given. Run it again whenever one of these changes. With b_create false the surface
// is left alone, which suits a change of logical size.
int32_t calc_geometry(WGL_SBTL_RE_T *e, uint32_t pw, uint32_t ph, bool b_create) {
    const bool sw = (e->ui4_options & WGL_SBTL_RE_OPT_SW) != 0;
    if (b_create) {
        uint32_t w = kWorkW, h = kWorkH;
        // The software path writes scaled pixels to the work surface, so its size follows the
        // canvas: 1920 by 1080 gives 640 * 1920 / 1280 = 960 by 48 * 1080 / 720 = 72, which are
        // also the upper limits.
        if (sw) {
            w = std::min(wgl_sbtl_tool_multiply_uint32(640, pw, 1280), 960u);
            h = std::min(wgl_sbtl_tool_multiply_uint32(48, ph, 720), 72u);
        }
        int32_t r = ensure_work(e, w, h);
        if (r != 0) return r;
    }
    const uint32_t lw = e->ui4_logi_w, lh = e->ui4_logi_h;
    // Canvas size of one full tile, rounded down: a 512-pixel tile on a 720-wide logical display
    // and a 1920-wide canvas gives 1365, not 1365.33. stretch_hw makes up the lost fraction in its
    // last tile.
    e->ui4_scaled_work_w = wgl_sbtl_tool_multiply_uint32(e->ui4_work_w, pw, lw);
    e->ui4_scaled_work_h = wgl_sbtl_tool_multiply_uint32(e->ui4_work_h, ph, lh);
    e->ui4_scaled_staging_w = e->ui4_scaled_staging_h = 0;
    e->ui4_src_blk_w = e->ui4_src_blk_h = e->ui4_scaled_blk_w = e->ui4_scaled_blk_h = 0;
    if (sw) {
        e->ui4_scaled_staging_w = wgl_sbtl_tool_multiply_uint32(WGL_SBTL_RE_STAGING_W, pw, lw);
        e->ui4_scaled_staging_h = wgl_sbtl_tool_multiply_uint32(WGL_SBTL_RE_STAGING_H, ph, lh);
        // The widest source block whose scaled image fits the work surface: 960 * 720 / 1920 = 360
        // before the staging limit. Rounding down to a multiple of 4 keeps each following block on
        // a byte boundary even with four pixels per byte.
        e->ui4_src_blk_w = std::min(wgl_sbtl_tool_multiply_uint32(e->ui4_work_w, lw, pw), WGL_SBTL_RE_STAGING_W) & ~3u;
        // A zero block would never advance through the source, so extreme ratios are refused here.
        if (e->ui4_src_blk_w == 0) return WGLR_INTERNAL;
        e->ui4_scaled_blk_w = wgl_sbtl_tool_multiply_uint32(e->ui4_src_blk_w, pw, lw);
        e->ui4_src_blk_h = std::min(wgl_sbtl_tool_multiply_uint32(e->ui4_work_h, lh, ph), WGL_SBTL_RE_STAGING_H);
        if (e->ui4_src_blk_h == 0) return WGLR_INTERNAL;
        e->ui4_scaled_blk_h = wgl_sbtl_tool_multiply_uint32(e->ui4_src_blk_h, ph, lh);
    }
    // Sizes are at most 65535 (refused above that where they are set).
    const uint32_t pw16 = pw & 0xFFFFu, ph16 = ph & 0xFFFFu;
    // Source pixels per canvas pixel in 16.16 fixed point: 720 over 1920 is 0.375, stored as
    // 24576. The shift is done in 64 bits because a size of 32768 or more would overflow a signed
    // 32-bit value.
    e->i4_step_x = pw16 == 0 ? 0 : static_cast<int32_t>((static_cast<uint64_t>(lw & 0xFFFFu) << 16) / pw16);
    e->i4_step_y = ph16 == 0 ? 0 : static_cast<int32_t>((static_cast<uint64_t>(lh & 0xFFFFu) << 16) / ph16);
    return 0;
}

// Works on a half-built engine, because wgl_sbtl_re_init zeroes the structure before it acquires
// anything. The options must be read before the final memset, which also makes a second call
// harmless. The foreground list is only forgotten, not freed: it belongs to the caller.
void free_all(WGL_SBTL_RE_T *e) {
    if (e->pui2_staging != nullptr) x_mem_free(e->pui2_staging);
    if (e->pui1_table != nullptr) x_mem_free(e->pui1_table);
    if (e->h_work != NULL_HANDLE) (void)x_gl_obj_free(e->h_work);        // going: nothing to do on failure
    if (e->h_palette != NULL_HANDLE) (void)x_gl_obj_free(e->h_palette);  // as above
    if ((e->ui4_options & WGL_SBTL_RE_OPT_CACHE) != 0) (void)wgl_sbtl_cache_deinit(e->aui1_cache);
    std::memset(e, 0, sizeof *e);
}

// The hardware stretch of S onto D, one work-surface tile at a time.
int32_t stretch_hw(WGL_SBTL_RE_T *e, HANDLE_T h_graphics, const WGL_SBTL_RGN_NODE_T &n, const GL_RECT_T &D,
                   const GL_RECT_T &S) {
    // a and b are the tile size in bitmap pixels, c and f the size it covers on the canvas.
    const uint32_t a = e->ui4_work_w, b = e->ui4_work_h, c = e->ui4_scaled_work_w, f = e->ui4_scaled_work_h;
    const uint32_t depth = n.t_rgn.ui4_depth;
    const uint32_t ppb = pixels_per_byte(depth);
    if (e->e_mode != GL_COLORMODE_ARGB_CLUT8 && e->e_mode != GL_COLORMODE_ARGB4444 &&
        e->e_mode != GL_COLORMODE_ARGB8888)
        return WGLR_INV_FORMAT;
    if (depth > 2) return WGLR_INV_FORMAT;
    // The left edge and the tile width must both be whole bytes, so that every tile starts on a
    // byte: convert_rows cannot begin in the middle of one. A scaled tile of zero would leave the
    // destination position standing still.
    if (D.i4_left < 0 || D.i4_top < 0 || S.i4_left < 0 || S.i4_top < 0 || empty(S) || empty(D) || c < 1 || f < 1 ||
        e->h_work == NULL_HANDLE || S.i4_left % static_cast<int32_t>(ppb) != 0 || a % ppb != 0)
        return WGLR_INV_ARG;
    // Once per region is enough, as all its tiles share one colour table. The engine has a single
    // table, so the previous region's contents are overwritten.
    build_table(e, n, e->e_mode);
    // The scaled tile size is truncated while the placement is rounded
    // out, so the tile that ends the source takes all that is left of D:
    // otherwise a region ending on a tile boundary leaves its last canvas
    // column or row undrawn.
    const auto rest = [](int64_t src_rest, int64_t tile, int64_t scaled, int64_t dst_rest) {
        // A source 512 wide placed on 1366 canvas columns is a single tile: the scaled size alone
        // would draw 1365 of them, while the last-tile rule gives 1366.
        return static_cast<uint32_t>(src_rest <= tile ? dst_rest : std::min(scaled, dst_rest));
    };
    // Positions are 64-bit so that stepping past the end cannot overflow. Source and canvas
    // advance together: a 720-wide region on 1920 columns takes 512 pixels to columns 0 to 1364,
    // then the remaining 208 to the last 555.
    for (int64_t sy = S.i4_top, dy = D.i4_top; S.i4_bottom - sy > 0 && D.i4_bottom - dy > 0; sy += b, dy += f) {
        const auto sh = static_cast<uint32_t>(std::min<int64_t>(b, S.i4_bottom - sy));
        const uint32_t dh = rest(S.i4_bottom - sy, b, f, D.i4_bottom - dy);
        for (int64_t sx = S.i4_left, dx = D.i4_left; S.i4_right - sx > 0 && D.i4_right - dx > 0; sx += a, dx += c) {
            const auto sw = static_cast<uint32_t>(std::min<int64_t>(a, S.i4_right - sx));
            const uint32_t dw = rest(S.i4_right - sx, a, c, D.i4_right - dx);
            GL_LOCK_INFO_T li{};
            // The surface is locked only while the processor fills it, and unlocked before the
            // stretch reads it. Each tile overwrites the one before, always from the surface's top
            // left corner.
            int32_t r = x_gl_surface_lock(e->h_work, nullptr, 0, &li);
            if (r != GLR_OK) return r;
            convert_rows(e, n, e->e_mode, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy), sw, sh,
                         static_cast<uint8_t *>(li.at_subplane[0].pv_bits), li.at_subplane[0].ui4_pitch);
            r = x_gl_surface_unlock(e->h_work, nullptr);
            if (r != GLR_OK) return r;
            // Only lock and unlock errors end the region. A failed stretch leaves its tile undrawn
            // and the loop goes on.
            if (e->e_mode == GL_COLORMODE_ARGB_CLUT8)
                (void)x_gl_stretch_blt(h_graphics, e->h_work, static_cast<int32_t>(dx), static_cast<int32_t>(dy), dw,
                                       dh, 0, 0, sw, sh);  // its result is not the region's
            else
                (void)x_gl_adv_stretch_blt(h_graphics, e->h_work, static_cast<int32_t>(dx), static_cast<int32_t>(dy),
                                           dw, dh, 0, 0, sw, sh);  // as above
        }
    }
    return 0;
}

// Finds which part of the bitmap lies under the update rectangle, then hands source and
// destination to the hardware or software stretch. An empty overlap is an error here, so
// wgl_sbtl_re_paint skips such regions beforehand.
int32_t paint_region(WGL_SBTL_RE_T *e, HANDLE_T h_graphics, const WGL_SBTL_RGN_NODE_T &n, const GL_RECT_T &U) {
    const GL_RECT_T &P = n.t_place;
    GL_RECT_T D = intersect(P, U);
    if (empty(D)) return WGLR_INV_ARG;
    if ((e->ui4_options & WGL_SBTL_RE_OPT_SCALE) == 0) return paint_unscaled(e, h_graphics, n, U);
    const auto lw = static_cast<int32_t>(e->ui4_logi_w), lh = static_cast<int32_t>(e->ui4_logi_h);
    const auto pw = static_cast<int32_t>(e->ui4_phys_w), ph = static_cast<int32_t>(e->ui4_phys_h);
    const auto W = static_cast<int32_t>(std::min<uint32_t>(n.t_rgn.ui4_width, INT32_MAX));
    const auto H = static_cast<int32_t>(std::min<uint32_t>(n.t_rgn.ui4_height, INT32_MAX));
    GL_RECT_T S;
    // Canvas offsets within the region are mapped back to bitmap pixels. The left edge is rounded
    // down to a multiple of 4, which is a byte boundary at all three depths; the right and bottom
    // are limited to the bitmap.
    S.i4_left = std::max(wgl_sbtl_tool_multiply_int32(D.i4_left - P.i4_left, lw, pw) & ~3, 0);
    S.i4_top = std::max(wgl_sbtl_tool_multiply_int32(D.i4_top - P.i4_top, lh, ph), 0);
    S.i4_right = std::min(wgl_sbtl_tool_multiply_int32(D.i4_right - P.i4_left, lw, pw), W);
    S.i4_bottom = std::min(wgl_sbtl_tool_multiply_int32(D.i4_bottom - P.i4_top, lh, ph), H);
    if (!empty(S)) {
        // Moving the source left means the destination must follow, or the picture would shift.
        // With a 960-wide logical display on 1920 columns, a region at 100 and an update from 122,
        // the offset 22 maps to 11, rounds to 8 and scales back to 16, so drawing starts at 116,
        // left of the update rectangle.
        const int64_t l = static_cast<int64_t>(P.i4_left) + wgl_sbtl_tool_multiply_int32(S.i4_left, pw, lw);
        D.i4_left = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(l, 0), INT32_MAX));
    } else {
        // A sliver of the canvas that maps inside one source pixel: that
        // pixel, kept inside the bitmap (at its right or bottom edge the
        // range is moved back rather than widened past it).
        if (S.i4_right <= S.i4_left) {
            if (S.i4_left + 1 <= W) {
                S.i4_right = S.i4_left + 1;
            } else {
                // The left edge must remain on a byte boundary here too: for a bitmap 8 wide and a
                // left edge of 8, the range becomes 4 to 5, not 7 to 8.
                S.i4_left = std::max(W - 1, 0) & ~3;
                S.i4_right = S.i4_left + 1;
            }
        }
        if (S.i4_bottom <= S.i4_top) {
            if (S.i4_top + 1 <= H) {
                S.i4_bottom = S.i4_top + 1;
            } else {
                S.i4_top = std::max(H - 1, 0);
                S.i4_bottom = S.i4_top + 1;
            }
        }
    }
    int32_t r = (e->ui4_options & WGL_SBTL_RE_OPT_SW) == 0 ? stretch_hw(e, h_graphics, n, D, S)
                                                           : paint_sw(e, h_graphics, n, D, S);
    // Only negative results count as failure; they make wgl_sbtl_re_paint stop.
    return r < 0 ? r : 0;
}

}  // namespace

// Expands each possible bitmap byte into its finished canvas pixels, so that convert_rows copies
// whole entries instead of unpacking bits. An entry holds 1 to 16 bytes, and the largest table,
// four ARGB8888 pixels per byte, takes 256 * 16 = 4096 bytes. Call it for the same region and mode
// before convert_rows, which trusts whatever the table holds.
void build_table(const WGL_SBTL_RE_T *pt_re, const WGL_SBTL_RGN_NODE_T &n, GL_COLORMODE_T e_mode) {
    const uint32_t bpp = bytes_per_pixel(e_mode);
    const uint32_t depth = n.t_rgn.ui4_depth;
    const uint32_t ppb = pixels_per_byte(depth);
    const uint32_t bits = 8 / ppb, mask = (1u << bits) - 1;
    uint8_t *t = pt_re->pui1_table;
    for (uint32_t i = 0; i < 256; ++i) {
        for (uint32_t p = 0; p < ppb; ++p) {
            // The leftmost pixel sits in the highest bits: at 2 bits per pixel the byte 0x1B gives
            // the colour indices 0, 1, 2, 3 in that order.
            const uint32_t k = (i >> (8 - bits * (p + 1))) & mask;
            convert_entry(n, e_mode, k, t + (i * ppb + p) * bpp);
        }
    }
}

namespace {

// One row's whole bytes, each entry of the table copied with a move of its
// fixed size (ENTRY bytes: the pixels of one bitmap byte).
template <uint32_t ENTRY>
void convert_bytes(const uint8_t *s, uint32_t ui4_bytes, const uint8_t *t, uint8_t *d) {
    uint32_t i = 0;
    for (; i + 4 <= ui4_bytes; i += 4) {  // four at a time: the loads of a byte's entry overlap
        std::memcpy(d + (i + 0) * ENTRY, t + s[i + 0] * ENTRY, ENTRY);
        std::memcpy(d + (i + 1) * ENTRY, t + s[i + 1] * ENTRY, ENTRY);
        std::memcpy(d + (i + 2) * ENTRY, t + s[i + 2] * ENTRY, ENTRY);
        std::memcpy(d + (i + 3) * ENTRY, t + s[i + 3] * ENTRY, ENTRY);
    }
    // The zero to three bytes left over from the groups of four.
    for (; i < ui4_bytes; ++i) std::memcpy(d + i * ENTRY, t + s[i] * ENTRY, ENTRY);
}

using ConvertFct = void (*)(const uint8_t *, uint32_t, const uint8_t *, uint8_t *);

// Entry sizes are products of 1, 2 or 4 pixels and 1, 2 or 4 bytes, so 16 is the one size left for
// the default. Choosing once per call keeps the switch out of the row loop.
ConvertFct convert_fct(uint32_t ui4_entry) {
    switch (ui4_entry) {
    case 1: return convert_bytes<1>;
    case 2: return convert_bytes<2>;
    case 4: return convert_bytes<4>;
    case 8: return convert_bytes<8>;
    default: return convert_bytes<16>;  // 2-bit pixels in ARGB8888
    }
}

}  // namespace

// Converts a block of sw by sh pixels through the table. It checks no bounds: the block must lie
// inside the bitmap, the destination must hold it, and sx must be a multiple of the pixels per
// byte, as a remainder would be dropped.
void convert_rows(const WGL_SBTL_RE_T *pt_re, const WGL_SBTL_RGN_NODE_T &n, GL_COLORMODE_T e_mode, uint32_t sx,
                  uint32_t sy, uint32_t sw, uint32_t sh, uint8_t *pui1_dst, uint32_t ui4_dst_pitch) {
    const uint32_t bpp = bytes_per_pixel(e_mode);
    const uint32_t ppb = pixels_per_byte(n.t_rgn.ui4_depth);
    const uint32_t entry = ppb * bpp;
    // A width of 10 at four pixels per byte is 2 full bytes and 2 remaining pixels.
    const uint32_t full = sw / ppb, rem = sw % ppb;
    const uint8_t *t = pt_re->pui1_table;
    const ConvertFct pf = convert_fct(entry);
    for (uint32_t y = 0; y < sh; ++y) {
        // Widened before multiplying, so that a large bitmap's row offset is not cut to 32 bits
        // where size_t is wider.
        const uint8_t *s = n.t_rgn.pui1_pixels + static_cast<size_t>(sy + y) * n.ui4_pitch + sx / ppb;
        uint8_t *d = pui1_dst + static_cast<size_t>(y) * ui4_dst_pitch;
        pf(s, full, t, d);
        // Copies just the leading pixels of the last entry, so nothing is written beyond sw, where
        // the destination row may end.
        if (rem != 0) std::memcpy(d + full * entry, t + s[full] * entry, rem * bpp);
    }
}

}  // namespace tvmw::wgl::sbtl

using namespace tvmw::wgl::sbtl;

extern "C" {

int32_t wgl_sbtl_re_sys_init(BOOL_T b_cache) {
    if (b_cache) (void)wgl_sbtl_cache_sys_init();  // keeps nothing, cannot fail
    return 0;
}

// Arguments are checked before the structure is touched. The memset then forgets whatever it held,
// so an engine in use must go through wgl_sbtl_re_deinit first. The list is borrowed and has to
// outlive its use here.
int32_t wgl_sbtl_re_init(WGL_SBTL_RE_T *pt_re, uint32_t ui4_options, GL_COLORMODE_T e_mode, WGL_SBTL_RGNL_T *pt_list,
                         uint32_t ui4_logi_w, uint32_t ui4_logi_h, uint32_t ui4_phys_w, uint32_t ui4_phys_h) {
    if (pt_re == nullptr || ui4_options > 7) return WGLR_INV_ARG;
    // A palette canvas is accepted only with scaling as its sole option, hence without the
    // software path or the cache.
    if (!(e_mode == GL_COLORMODE_ARGB4444 || e_mode == GL_COLORMODE_ARGB8888 ||
          (e_mode == GL_COLORMODE_ARGB_CLUT8 && ui4_options == WGL_SBTL_RE_OPT_SCALE)))
        return WGLR_INV_FORMAT;
    // Every size divides a scaling somewhere.
    if (ui4_logi_w == 0 || ui4_logi_h == 0 || ui4_phys_w == 0 || ui4_phys_h == 0) return WGLR_INV_ARG;
    std::memset(pt_re, 0, sizeof *pt_re);
    pt_re->ui4_options = ui4_options;
    pt_re->e_mode = e_mode;
    pt_re->ui4_logi_w = ui4_logi_w;
    pt_re->ui4_logi_h = ui4_logi_h;
    pt_re->ui4_phys_w = ui4_phys_w;
    pt_re->ui4_phys_h = ui4_phys_h;
    pt_re->pt_fg = pt_list;
    // Stays set until wgl_sbtl_re_set_fg_rgnlst supplies a page.
    pt_re->ui1_reset = 1;
    if ((ui4_options & WGL_SBTL_RE_OPT_CACHE) != 0) {
        int32_t r = wgl_sbtl_cache_init(pt_re->aui1_cache, ui4_phys_w, ui4_phys_h);
        // Returns directly, since nothing else has been acquired yet and free_all would
        // deinitialise a cache that did not start.
        if (r != 0) return r;
    }
    int32_t r = 0;
    pt_re->pui1_table = static_cast<uint8_t *>(x_mem_alloc(WGL_SBTL_RE_TABLE_BYTES));
    if (pt_re->pui1_table == nullptr) r = WGLR_OUT_OF_MEMORY;
    if (r == 0 && (ui4_options & WGL_SBTL_RE_OPT_SW) != 0) {
        // The staging buffer holds 16-bit pixels, so the software path works in ARGB4444 alone.
        if (e_mode != GL_COLORMODE_ARGB4444) {
            r = WGLR_INV_FORMAT;
        } else {
            pt_re->pui2_staging = static_cast<uint16_t *>(
                x_mem_alloc(static_cast<size_t>(WGL_SBTL_RE_STAGING_W) * WGL_SBTL_RE_STAGING_H * 2));
            if (pt_re->pui2_staging == nullptr) r = WGLR_OUT_OF_MEMORY;
            pt_re->ui4_staging_pitch = WGL_SBTL_RE_STAGING_W * 2;
            pt_re->ui4_staging_w = WGL_SBTL_RE_STAGING_W;
            pt_re->ui4_staging_h = WGL_SBTL_RE_STAGING_H;
        }
    }
    // Comes last because it needs the sizes and options stored above. No palette is set yet, so a
    // palette canvas's work surface gets one later, from wgl_sbtl_re_set_palette.
    if (r == 0) r = calc_geometry(pt_re, ui4_phys_w, ui4_phys_h, true);
    if (r != 0) free_all(pt_re);
    return r;
}

int32_t wgl_sbtl_re_deinit(WGL_SBTL_RE_T *pt_re) {
    if (pt_re == nullptr) return WGLR_INV_ARG;
    free_all(pt_re);
    return 0;
}

// The caller keeps its handle; the engine stores a duplicate. A null handle drops the engine's
// palette and leaves the work surface as it is.
int32_t wgl_sbtl_re_set_palette(WGL_SBTL_RE_T *pt_re, HANDLE_T h_palette) {
    if (pt_re == nullptr) return WGLR_INV_ARG;
    HANDLE_T hp = NULL_HANDLE;
    if (h_palette != NULL_HANDLE) {
        // Duplicated before the old palette is released, so a bad handle changes nothing.
        hp = tvmw::gl::gl_palette_duplicate_handle(h_palette);
        if (hp == NULL_HANDLE) return WGLR_INV_HANDLE;
    }
    if (pt_re->h_palette != NULL_HANDLE) (void)x_gl_obj_free(pt_re->h_palette);  // ours, replaced
    pt_re->h_palette = hp;
    if (pt_re->e_mode != GL_COLORMODE_ARGB_CLUT8 || pt_re->h_work == NULL_HANDLE || hp == NULL_HANDLE) return 0;
    // A second duplicate, because the work surface takes ownership of the one it is given.
    HANDLE_T hw = tvmw::gl::gl_palette_duplicate_handle(hp);
    if (hw == NULL_HANDLE) return WGLR_INV_HANDLE;
    if (x_gl_surface_set_palette(pt_re->h_work, hw) != GLR_OK) {
        (void)x_gl_obj_free(hw);  // the surface did not take it
        return WGLR_SURFACE_FAILED;
    }
    return 0;
}

// Swaps the list and its labels without clearing or freeing the previous list, so a caller that
// still needs that one must fetch it first with wgl_sbtl_re_get_fg_rgnlst. It does not repaint.
int32_t wgl_sbtl_re_set_fg_rgnlst(WGL_SBTL_RE_T *pt_re, WGL_SBTL_RGNL_T *pt_list, uint64_t ui8_pts, uintptr_t z_page) {
    if (pt_re == nullptr) return WGLR_INV_ARG;
    pt_re->pt_fg = pt_list;
    pt_re->ui8_fg_pts = ui8_pts;
    pt_re->z_fg_page = z_page;
    pt_re->ui1_reset = 0;
    return 0;
}

int32_t wgl_sbtl_re_get_fg_rgnlst(WGL_SBTL_RE_T *pt_re, WGL_SBTL_RGNL_T **ppt_list, uint64_t *pui8_pts,
                                  uintptr_t *pz_page) {
    if (pt_re == nullptr || ppt_list == nullptr || pui8_pts == nullptr || pz_page == nullptr) return WGLR_INV_ARG;
    *ppt_list = pt_re->pt_fg;
    *pui8_pts = pt_re->ui8_fg_pts;
    *pz_page = pt_re->z_fg_page;
    return 0;
}

// These three accessors do not test for null; they need a valid engine.
uint64_t wgl_sbtl_re_get_fg_pts(const WGL_SBTL_RE_T *pt_re) { return pt_re->ui8_fg_pts; }
uintptr_t wgl_sbtl_re_get_fg_page_inst(const WGL_SBTL_RE_T *pt_re) { return pt_re->z_fg_page; }
uint8_t wgl_sbtl_re_is_reset(const WGL_SBTL_RE_T *pt_re) { return pt_re->ui1_reset; }

// Empties the foreground list in place but keeps pointing at it. Sizes, palette and work surface
// survive, so the engine can take the next page without a new init.
int32_t wgl_sbtl_re_reset(WGL_SBTL_RE_T *pt_re) {
    if (pt_re == nullptr) return WGLR_INV_ARG;
    if (pt_re->pt_fg != nullptr) (void)wgl_sbtl_rgnl_clear(pt_re->pt_fg);  // cannot fail on a list
    pt_re->ui8_fg_pts = 0;
    pt_re->z_fg_page = 0;
    pt_re->ui1_reset = 1;
    if ((pt_re->ui4_options & WGL_SBTL_RE_OPT_CACHE) != 0) (void)wgl_sbtl_cache_clear(pt_re->aui1_cache);
    return 0;
}

int32_t wgl_sbtl_re_update_area(HANDLE_T h_widget, const GL_RECT_T *pt_rect) {
    return x_wgl_repaint(h_widget, pt_rect, TRUE);
}

// Takes over the logical size a new page brings, if its flag says there is one. A flagged size
// equal to the current one is refused as an argument error, not treated as success. The work
// surface is kept and only the derived geometry is recalculated.
int32_t wgl_sbtl_re_update_cur_size(WGL_SBTL_RE_T *pt_re, WGL_SBTL_RGNL_T *pt_new) {
    if (pt_re == nullptr || pt_new == nullptr) return WGLR_INV_ARG;
    if ((pt_new->ui1_flags & WGL_SBTL_RGNL_FLAG_SIZE_PENDING) == 0) return 0;
    if (pt_new->ui4_logi_w == pt_re->ui4_logi_w && pt_new->ui4_logi_h == pt_re->ui4_logi_h) return WGLR_INV_ARG;
    if (pt_new->ui4_logi_w == 0 || pt_new->ui4_logi_h == 0) return WGLR_INV_ARG;  // never a divisor
    pt_re->ui4_logi_w = pt_new->ui4_logi_w;
    pt_re->ui4_logi_h = pt_new->ui4_logi_h;
    int32_t r = calc_geometry(pt_re, pt_re->ui4_phys_w, pt_re->ui4_phys_h, false);
    return r < 0 ? r : 0;
}

// An unchanged size returns at once with no rebuild. Otherwise the cache is emptied first, as it
// was set up for the canvas size, then geometry, region placements and the rebuild follow, and the
// first error ends the sequence.
int32_t wgl_sbtl_re_set_physical_size(WGL_SBTL_RE_T *pt_re, uint32_t ui4_w, uint32_t ui4_h) {
    if (pt_re == nullptr) return WGLR_INV_ARG;
    if (ui4_w == pt_re->ui4_phys_w && ui4_h == pt_re->ui4_phys_h) return 0;
    if (ui4_w == 0 || ui4_h == 0) return WGLR_INV_ARG;
    int32_t r = 0;
    if ((pt_re->ui4_options & WGL_SBTL_RE_OPT_CACHE) != 0 && (r = wgl_sbtl_cache_clear(pt_re->aui1_cache)) != 0)
        return r;
    pt_re->ui4_phys_w = ui4_w;
    pt_re->ui4_phys_h = ui4_h;
    if ((r = calc_geometry(pt_re, ui4_w, ui4_h, true)) != 0) return r;
    if (pt_re->pt_fg != nullptr && (r = wgl_sbtl_rgnl_update_physical_size(pt_re->pt_fg, ui4_w, ui4_h)) != 0) return r;
    return wgl_sbtl_re_build(pt_re);
}

// Compares the page on screen with the next one, matching regions by id, and collects the canvas
// areas to repaint. Call it while pt_fg is still the old list; after the swap there would be no
// difference to find.
int32_t wgl_sbtl_re_find_invalid_rects(WGL_SBTL_RE_T *pt_re, WGL_SBTL_RGNL_T *pt_new, WGL_SBTL_IRL_T *pt_irl) {
    if (pt_re == nullptr) return WGLR_INV_ARG;
    int32_t r = wgl_sbtl_irl_clear(pt_irl);
    WGL_SBTL_RGN_NODE_T *old_first = nullptr, *new_first = nullptr;
    if (r == 0 && pt_re->pt_fg != nullptr) r = wgl_sbtl_rgnl_get_list(pt_re->pt_fg, &old_first);
    if (r == 0) r = wgl_sbtl_rgnl_get_list(pt_new, &new_first);
    if (r != 0) return r;
    // A linear search that returns the first match, so of several regions with the same id only
    // the first is compared.
    auto find = [](WGL_SBTL_RGN_NODE_T *first, uint32_t id) {
        for (WGL_SBTL_RGN_NODE_T *n = first; n != nullptr; n = n->pt_next)
            if (n->t_rgn.ui4_rgn_id == id) return n;
        return static_cast<WGL_SBTL_RGN_NODE_T *>(nullptr);
    };
    // Computed in 64 bits, since the difference of two extreme 32-bit coordinates can overflow.
    auto w = [](const GL_RECT_T &g) { return static_cast<int64_t>(g.i4_right) - g.i4_left; };
    auto h = [](const GL_RECT_T &g) { return static_cast<int64_t>(g.i4_bottom) - g.i4_top; };
    // Rectangles outside the widget are refused by the list: not an error.
    for (WGL_SBTL_RGN_NODE_T *o = old_first; o != nullptr; o = o->pt_next) {
        const WGL_SBTL_RGN_NODE_T *n = find(new_first, o->t_rgn.ui4_rgn_id);
        if (n == nullptr) {
            (void)wgl_sbtl_irl_add_rect(pt_irl, &o->t_place);
        } else if (w(n->t_place) != w(o->t_place) || h(n->t_place) != h(o->t_place)) {
            const GL_RECT_T all{0, 0, static_cast<int32_t>(std::min<uint32_t>(pt_re->ui4_phys_w, INT32_MAX)),
                                static_cast<int32_t>(std::min<uint32_t>(pt_re->ui4_phys_h, INT32_MAX))};
            (void)wgl_sbtl_irl_add_rect(pt_irl, &all);
            // The whole canvas is already listed, so comparing further regions would add nothing.
            return 0;
        } else if (n->t_place.i4_left != o->t_place.i4_left || n->t_place.i4_top != o->t_place.i4_top) {
            (void)wgl_sbtl_irl_add_rect(pt_irl, &o->t_place);
        }
    }
    // The first loop listed what old regions uncover; this one lists what new ones cover. A
    // 50-wide region moving from 100 to 200 thus adds 100 to 150 there and 200 to 250 here. A
    // region that stayed put adds its visible part only, and nothing at all if it is of another
    // kind.
    for (WGL_SBTL_RGN_NODE_T *n = new_first; n != nullptr; n = n->pt_next) {
        const WGL_SBTL_RGN_NODE_T *o = find(old_first, n->t_rgn.ui4_rgn_id);
        if (o == nullptr || n->t_place.i4_left != o->t_place.i4_left || n->t_place.i4_top != o->t_place.i4_top) {
            (void)wgl_sbtl_irl_add_rect(pt_irl, &n->t_place);
        } else if (n->t_rgn.ui1_kind == WGL_SBTL_RGN_KIND_VISIBLE) {
            // The visible rectangle is relative to the region: 10 to 50 in a region placed at 100
            // becomes 110 to 150 on the canvas.
            const GL_RECT_T v{n->t_place.i4_left + n->t_vis.i4_left, n->t_place.i4_top + n->t_vis.i4_top,
                              n->t_place.i4_left + n->t_vis.i4_right, n->t_place.i4_top + n->t_vis.i4_bottom};
            (void)wgl_sbtl_irl_add_rect(pt_irl, &v);
        }
    }
    return 0;
}

// Draws regions in list order, so a later one lands on top where they overlap. Having no list is
// success with nothing drawn.
int32_t wgl_sbtl_re_paint(WGL_SBTL_RE_T *pt_re, HANDLE_T h_graphics, const GL_RECT_T *pt_upd) {
    if (pt_re == nullptr || pt_upd == nullptr) return WGLR_INV_ARG;
    WGL_SBTL_RGN_NODE_T *first = nullptr;
    if (pt_re->pt_fg == nullptr) return 0;
    int32_t r = wgl_sbtl_rgnl_get_list(pt_re->pt_fg, &first);
    if (r != 0) return r;
    const GL_RECT_T &U = *pt_upd;
    for (WGL_SBTL_RGN_NODE_T *n = first; n != nullptr; n = n->pt_next) {
        const GL_RECT_T &P = n->t_place;
        // Strict comparison: a region that merely touches the update rectangle's edge shares no
        // pixel with it and is skipped.
        if (!(std::max(P.i4_left, U.i4_left) < std::min(P.i4_right, U.i4_right) &&
              std::max(P.i4_top, U.i4_top) < std::min(P.i4_bottom, U.i4_bottom)))
            continue;
        // With the cache on, paint_region is passed along as the function that does the actual
        // drawing.
        r = (pt_re->ui4_options & WGL_SBTL_RE_OPT_CACHE) != 0 ? paint_cached(pt_re, h_graphics, *n, U, paint_region)
                                                              : paint_region(pt_re, h_graphics, *n, U);
        // The first failure ends the paint, leaving regions later in the list undrawn.
        if (r < 0) return r;
    }
    return 0;
}

}  // extern "C"
