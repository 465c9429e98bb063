// Teletext and DRCS rows: 12 x 10 cells written straight into locked pixels,
// each glyph row two display lines (four with double height). Only pixels
// inside the surface's effective clip are written: a cell that leaves it,
// or starts left of or above the surface, is cut there.
#include <cstring>

#include "graphics/gl_color.h"
#include "graphics/gl_dfb.h"
#include "graphics/gl_dfb_ops.h"
#include "graphics/gl_seams.h"
#include "graphics/gl_str.h"
#include "x_gl_str.h"

namespace tvmw::gl {

namespace {

constexpr int32_t kCellW = 12;
constexpr int32_t kCellRows = 10;

uint32_t ttx_value(GL_COLORMODE_T e_mode, const GL_COLOR_T &c) {
    switch (e_mode) {
    case GL_COLORMODE_ARGB_CLUT8: return c.u3.index;
    case GL_COLORMODE_ARGB4444:
        return uint32_t(c.a >> 4) << 12 | uint32_t(c.u1.r >> 4) << 8 | (c.u2.g & 0xF0u) | uint32_t(c.u3.b >> 4);
    default: return uint32_t{c.a} << 24 | uint32_t{c.u1.r} << 16 | uint32_t{c.u2.g} << 8 | c.u3.b;
    }
}

uint32_t ttx_bytes(GL_COLORMODE_T e_mode) {
    switch (e_mode) {
    case GL_COLORMODE_ARGB_CLUT8: return 1;
    case GL_COLORMODE_ARGB4444: return 2;
    case GL_COLORMODE_ARGB8888: return 4;
    default: return 0;
    }
}

// The 12 pixels of a glyph row, leftmost in bit 11. Rows and columns the
// glyph does not have, and a glyph without pixels, read as clear.
uint32_t glyph_row(const FE_GLYPH_T &g, int32_t row) {
    if (g.pui1_buffer == nullptr || row >= g.i4_rows || g.i4_width <= 0 || g.i4_pitch <= 0) return 0;
    const uint8_t *p = g.pui1_buffer + int64_t{row} * g.i4_pitch;
    uint32_t bits = uint32_t{p[0]} << 8 | (g.i4_pitch > 1 ? p[1] : 0u);
    bits >>= 4;
    if (g.i4_width < kCellW) bits &= ~((1u << (kCellW - g.i4_width)) - 1);
    return bits;
}

// Holds the object lock and the pixel lock of a surface for a scope.
class Locked {
public:
    explicit Locked(HANDLE_T h) : h_(h), s_(h) {
        if (!s_) {
            r_ = s_.result();
            return;
        }
        b_clip_ = gl_dfb_eff_clip(s_.get(), &clip_);
        r_ = x_gl_surface_lock(h, nullptr, 0, &info_);
        b_locked_ = r_ == GLR_OK;
    }
    ~Locked() {
        // An unlock failure is reported by the DirectFB check.
        if (b_locked_) (void)x_gl_surface_unlock(h_, nullptr);
    }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
    int32_t result() const { return r_; }
    GlSurface *surface() const { return s_.get(); }
    const GL_SUBPLANE_T &plane() const { return info_.at_subplane[0]; }
    GL_COLORMODE_T mode() const { return info_.e_clrmode; }
    // The effective clip; false when nothing can be drawn.
    bool has_clip() const { return b_clip_; }
    const GL_RECT_T &clip() const { return clip_; }
    // The pixel at (x, y), or null outside the clip.
    uint8_t *at(int64_t x, int64_t y, uint32_t n) const {
        if (x < clip_.i4_left || x >= clip_.i4_right || y < clip_.i4_top || y >= clip_.i4_bottom) return nullptr;
        const GL_SUBPLANE_T &pl = plane();
        return static_cast<uint8_t *>(pl.pv_bits) + y * pl.ui4_pitch + x * n;
    }
    // Whether the rectangle [l, r) x [t, b) meets the clip.
    bool meets(int64_t l, int64_t t, int64_t r, int64_t b) const {
        return r > clip_.i4_left && l < clip_.i4_right && b > clip_.i4_top && t < clip_.i4_bottom;
    }

private:
    HANDLE_T h_;
    HandleLock<GlSurface> s_;
    GL_LOCK_INFO_T info_{};
    GL_RECT_T clip_{0, 0, 0, 0};
    int32_t r_ = GLR_OK;
    bool b_locked_ = false;
    bool b_clip_ = false;
};

// The draw-log entry of a cell string, with the clip it keeps to. Inlined
// always, so that a build without the log (even unoptimised) keeps no copy
// of it.
[[gnu::always_inline]] inline void log_cells(seam::Draw e_kind, HANDLE_T h_surf, const Locked &lk, int32_t x, int32_t y,
                                             const GL_COLOR_T *pt_fg, uint32_t ui4_flags, uint32_t ui4_count) {
    seam::draw_on(e_kind, h_surf, lk.surface(), NULL_HANDLE, nullptr, {x, y, x, y}, {}, pt_fg, &lk.clip(), ui4_flags,
                  ui4_count);
}

}  // namespace

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

int32_t x_gl_surface_draw_ttx_string(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const uint16_t *pui2_chars,
                                     uint16_t ui2_count, HANDLE_T h_fnt, const GL_TTX_COLOR_T *pt_colors,
                                     uint32_t ui4_flags) {
    if (pui2_chars == nullptr || h_surf == NULL_HANDLE || ui2_count > 40 || h_fnt == NULL_HANDLE ||
        pt_colors == nullptr)
        return GLR_INV_ARG;
    Locked lk(h_surf);
    if (lk.result() != GLR_OK) return lk.result();
    if (seam::draws_on())
        log_cells(seam::Draw::kStringTtx, h_surf, lk, i4_x, i4_y, ui2_count != 0 ? pt_colors[0].pt_fg : nullptr,
                  ui4_flags, ui2_count);
    const bool b_dw = ui4_flags & GL_TTX_DOUBLE_WIDTH, b_dh = ui4_flags & GL_TTX_DOUBLE_HEIGHT;
    const int64_t w = b_dw ? 2 : 1;
    int32_t first = 0, last = kCellRows;
    if (b_dh && (ui4_flags & GL_TTX_TOP_HALF)) {
        last = 5;
    } else if (b_dh && (ui4_flags & GL_TTX_BOTTOM_HALF)) {
        first = 5;
    }
    const GL_COLORMODE_T e_mode = lk.mode();
    const uint32_t n = ttx_bytes(e_mode);
    if (n == 0 || !lk.has_clip()) return GLR_OK;
    const int32_t lines = b_dh ? 4 : 2;
    const int64_t y_end = i4_y + int64_t{last - first} * lines;
    const GlGlyphSrc &src = gl_glyph_src();
    int32_t r = GLR_OK;
    for (uint32_t i = 0; i < ui2_count; ++i) {
        const int64_t x0 = i4_x + int64_t{i} * kCellW * w;
        if (!lk.meets(x0, i4_y, x0 + kCellW * w, y_end)) continue;  // a cell wholly outside the clip
        FE_GLYPH_T g{};
        g.ui4_load_flags = FE_LOAD_MONOCHROME;
        const int32_t r_load = src.pf_load_char(h_fnt, pui2_chars[i], &g);
        if (r_load != FER_OK) {
            r = r_load;
            continue;  // the cell stays as it was
        }
        const GL_TTX_COLOR_T &c = pt_colors[i];
        const uint32_t fg = c.pt_fg != nullptr ? ttx_value(e_mode, *c.pt_fg) : 0;
        const uint32_t bg = c.pt_bg != nullptr ? ttx_value(e_mode, *c.pt_bg) : 0;
        for (int32_t row = first; row < last; ++row) {
            const uint32_t bits = glyph_row(g, row);
            for (int32_t l = 0; l < lines; ++l) {
                const int64_t y = i4_y + int64_t{row - first} * lines + l;
                for (int32_t j = 0; j < kCellW; ++j) {
                    const uint32_t v = (bits & (0x800u >> j)) ? fg : bg;
                    for (int64_t k = 0; k < w; ++k) {
                        uint8_t *p = lk.at(x0 + j * w + k, y, n);
                        if (p != nullptr) gl_str_put_pixel(p, n, v);
                    }
                }
            }
        }
    }
    return r;
}

int32_t x_gl_surface_draw_drcs_string(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const GL_DRCS_CHAR_T *pt_chars,
                                      uint16_t ui2_count, uint8_t, uint8_t, const uint32_t *pui4_mode) {
    if (pt_chars == nullptr || h_surf == NULL_HANDLE) return GLR_INV_ARG;
    Locked lk(h_surf);
    if (lk.result() != GLR_OK) return lk.result();
    if (seam::draws_on())
        log_cells(seam::Draw::kStringDrcs, h_surf, lk, i4_x, i4_y, ui2_count != 0 ? &pt_chars[0].t_fg : nullptr,
                  pui4_mode != nullptr ? *pui4_mode : 0, ui2_count);
    if (pui4_mode != nullptr && *pui4_mode != 0) return GLR_OK;
    const GL_COLORMODE_T e_mode = lk.mode();
    const uint32_t n = ttx_bytes(e_mode);
    if (n == 0 || !lk.has_clip()) return GLR_OK;
    for (uint32_t i = 0; i < ui2_count; ++i) {
        const int64_t x0 = i4_x + int64_t{i} * kCellW;
        if (!lk.meets(x0, i4_y, x0 + kCellW, int64_t{i4_y} + 2 * kCellRows)) continue;
        const GL_DRCS_CHAR_T &c = pt_chars[i];
        const uint32_t fg = gl_dfb_compose_packed_color(&c.t_fg, e_mode);
        const uint32_t bg = gl_dfb_compose_packed_color(&c.t_bg, e_mode);
        for (int32_t row = 0; row < kCellRows; ++row) {
            const uint32_t bits = uint32_t(c.aui1_rows[2 * row] & 0x3F) << 6 | (c.aui1_rows[2 * row + 1] & 0x3F);
            for (int32_t l = 0; l < 2; ++l) {
                const int64_t y = int64_t{i4_y} + 2 * row + l;
                for (int32_t j = 0; j < kCellW; ++j) {
                    uint8_t *p = lk.at(x0 + j, y, n);
                    if (p != nullptr) gl_str_put_pixel(p, n, (bits & (0x800u >> j)) ? fg : bg);
                }
            }
        }
    }
    return GLR_OK;
}

}  // extern "C"
