// Direct string rendering: each glyph blended straight into the surface's
// locked pixels, with no kerning and no scratch surface.
#include <algorithm>

#include "graphics/gl_color.h"
#include "graphics/gl_dfb_ops.h"
#include "graphics/gl_seams.h"
#include "graphics/gl_str.h"
#include "graphics/sw/gl_raster.h"
#include "x_gl_str.h"
#include "x_handle.h"

namespace tvmw::gl {

namespace {

// Draws a UTF-16 string glyph by glyph into a surface's pixels. Both exported calls pass through
// draw_checked, which vets the arguments and the font and settles the character count; draw_direct
// then takes the surface's handle lock, finds the clip, locks the pixels and walks a pen along the
// string, blending the glyphs whose cells meet the clip. Order matters around the glyph run: while
// it is open no other font call may be made, so height and descender are read before it and the
// underline metrics after it.
int32_t check_font(HANDLE_T h_fnt) {
    HANDLE_TYPE_T e_type = 0;
    if (x_handle_get_type(h_fnt, &e_type) != HR_OK || e_type != HT_FE_FONT) return GLR_INV_HANDLE;
    return GLR_OK;
}

// Holds a surface's pixel lock for a scope.
class PixelLock {
public:
    // The lock can fail, so result() has to be GLR_OK before bits() or pitch() is used; the
    // destructor unlocks only what was really locked.
    explicit PixelLock(HANDLE_T h) : h_(h) { r_ = x_gl_surface_lock(h_, nullptr, 0, &info_); }
    ~PixelLock() {
        // The drawing's own result is what the caller needs; an unlock
        // failure is reported by DirectFB's check already.
        if (r_ == GLR_OK) (void)x_gl_surface_unlock(h_, nullptr);
    }
    // A copy would unlock the same surface a second time.
    PixelLock(const PixelLock &) = delete;
    PixelLock &operator=(const PixelLock &) = delete;
    int32_t result() const { return r_; }
    void *bits() const { return info_.at_subplane[0].pv_bits; }
    int32_t pitch() const { return static_cast<int32_t>(info_.at_subplane[0].ui4_pitch); }
    const GL_LOCK_INFO_T &info() const { return info_; }

private:
    HANDLE_T h_;
    GL_LOCK_INFO_T info_{};
    int32_t r_;
};

// After a failure partway, glyphs already blended stay in the surface while *pt_drawn keeps the
// empty rectangle written at the start; the real extent is stored only on the successful return.
int32_t draw_direct(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const UTF16_T *w2s_str, uint32_t n, HANDLE_T h_fnt,
                    const GL_COLOR_T *pt_fg, const GL_COLOR_T *pt_bg, GL_RECT_T *pt_drawn) {
    GL_RECT_T t_drawn = {0, 0, 0, 0};
    if (pt_drawn != nullptr) *pt_drawn = t_drawn;
    HandleLock<GlSurface> s(h_surf);
    if (!s) return s.result();
    GL_RECT_T t_clip;
    const bool b_clip = gl_dfb_eff_clip(s.get(), &t_clip);
    // Reported ahead of the clip test, so a call that is clipped away entirely is seen as well.
    if (seam::draws_on())
        seam::draw_on(seam::Draw::kString, h_surf, s.get(), NULL_HANDLE, nullptr, {i4_x, i4_y, i4_x, i4_y}, {}, pt_fg,
                      &t_clip, 0, n);
    if (!b_clip) return GLR_OK;
    PixelLock px(h_surf);
    if (px.result() != GLR_OK) return px.result();
    const GL_COLORMODE_T e_mode = s->t_desc.e_clrmode;
    const GlGlyphSrc &src = gl_glyph_src();
    int16_t i2_h = 0, i2_d = 0;
    if (src.pf_height(h_fnt, &i2_h) != FER_OK || src.pf_descender(h_fnt, &i2_d) != FER_OK) return GLR_COMPRESS_ERROR;
    // Distance from the pen down to the row that glyph tops are measured from. With height 30 and
    // descender -6 it is 23, so a glyph whose i4_top is 20 starts 3 rows below the pen.
    const int64_t i8_base = int64_t{i2_h} + i2_d - 1;
    // The pen is 64-bit so that a long string's advances cannot overflow it; coordinates return to
    // 32 bits only once clipped.
    int64_t pen_x = i4_x, pen_y = i4_y;
    {
        GlyphRun run(src, h_fnt);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t c = w2s_str[i];
            int32_t ax = 0, ay = 0;
            if (run.advance(c, &ax, &ay) != FER_OK) return GLR_COMPRESS_ERROR;
            // The cell spans the advance and the font height, with min and max covering a negative
            // advance. Only cells that meet the clip have their glyph loaded; an empty cell is
            // skipped, yet the pen still moves on.
            const int64_t cl = std::min(pen_x, pen_x + ax), cr = std::max(pen_x, pen_x + ax);
            const int64_t ct = std::min(pen_y, pen_y + i2_h), cb = std::max(pen_y, pen_y + i2_h);
            const bool b_meets = cr > t_clip.i4_left && cl < t_clip.i4_right && cb > t_clip.i4_top &&
                                 ct < t_clip.i4_bottom && cr > cl && cb > ct;
            if (b_meets) {
                FE_GLYPH_T g{};
                g.ui4_load_flags = gl_str_wants_mono(e_mode) ? FE_LOAD_MONOCHROME : 0;
                if (run.load_char(c, &g) != FER_OK) return GLR_COMPRESS_ERROR;
                const int64_t l = pen_x + g.i4_left, t = pen_y + i8_base - g.i4_top;
                const int64_t r = l + g.i4_width, b = t + g.i4_rows;
                const GL_RECT_T box =
                    rect_clip64(std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b), t_clip);
                if (!rect_empty(box) && g.i4_width > 0 && g.i4_rows > 0) {
                    // The clipped-off part becomes the offset into the glyph: if it starts at x 95
                    // and the clip at 100, reading begins at sample column 5. A non-zero alpha
                    // mode makes the coverage the alpha where the colour mode has one.
                    gl_sw_blend_glyph(px.bits(), box, px.pitch(), e_mode, g, static_cast<int32_t>(box.i4_left - l),
                                      static_cast<int32_t>(box.i4_top - t), pt_fg, pt_bg, nullptr, 2);
                    rect_grow(&t_drawn, box);
                }
            }
            pen_x += ax;
            pen_y += ay;
        }
    }  // the font lock is released before the style calls below take it again
    uint32_t ui4_style = 0;
    int16_t i2_pos = 0, i2_thick = 0;
    if (!rect_empty(t_drawn) && src.pf_style(h_fnt, &ui4_style) == FER_OK && (ui4_style & FE_STYLE_UNDERLINE) &&
        src.pf_underline_thickness(h_fnt, &i2_thick) == FER_OK && src.pf_underline_position(h_fnt, &i2_pos) == FER_OK) {
        // Measured from the string's starting y, and a negative position moves the bar down: y
        // 100, height 30, descender -6 and position -2 give row 126. It spans only the columns of
        // the drawn boxes, and a thickness of 0 leaves it empty.
        const int64_t top = int64_t{i4_y} + i2_h + i2_d - i2_pos;
        const GL_RECT_T bar = rect_clip64(t_drawn.i4_left, top, t_drawn.i4_right, top + i2_thick, t_clip);
        if (!rect_empty(bar)) {
            // Modes the fill has no rule for are left as they are.
            (void)gl_dfb_locked_fill_rect(e_mode, px.bits(), px.pitch(), bar.i4_left, bar.i4_top,
                                          bar.i4_right - bar.i4_left, bar.i4_bottom - bar.i4_top,
                                          gl_dfb_compose_packed_color(pt_fg, e_mode));
        }
    }
    if (pt_drawn != nullptr) *pt_drawn = t_drawn;
    return GLR_OK;
}

int32_t draw_checked(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const UTF16_T *w2s_str, uint16_t ui2_len,
                     bool b_to_nul, HANDLE_T h_fnt, const GL_COLOR_T *pt_fg, const GL_COLOR_T *pt_bg,
                     GL_RECT_T *pt_drawn) {
    if (pt_fg == nullptr || w2s_str == nullptr || ui2_len == 0) return GLR_INV_ARG;
    if (check_font(h_fnt) != GLR_OK) return GLR_INV_HANDLE;
    // For the units A, B, NUL, C with length 4, the NUL-terminated form draws two characters and
    // the counted form hands all four to the font. A string that starts with NUL is refused, like
    // a zero length, before *pt_drawn is touched.
    const uint32_t n = b_to_nul ? gl_str_count(w2s_str, ui2_len) : ui2_len;
    if (n == 0) return GLR_INV_ARG;
    return draw_direct(h_surf, i4_x, i4_y, w2s_str, n, h_fnt, pt_fg, pt_bg, pt_drawn);
}

}  // namespace

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

int32_t x_gl_surface_draw_ustring(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const UTF16_T *w2s_str, uint16_t ui2_len,
                                  HANDLE_T h_fnt, const GL_COLOR_T *pt_fg, const GL_COLOR_T *pt_bg,
                                  GL_RECT_T *pt_drawn) {
    return draw_checked(h_surf, i4_x, i4_y, w2s_str, ui2_len, true, h_fnt, pt_fg, pt_bg, pt_drawn);
}

int32_t x_gl_surface_draw_uchars(HANDLE_T h_surf, int32_t i4_x, int32_t i4_y, const UTF16_T *w2s_str, uint16_t ui2_len,
                                 HANDLE_T h_fnt, const GL_COLOR_T *pt_fg, const GL_COLOR_T *pt_bg,
                                 GL_RECT_T *pt_drawn) {
    return draw_checked(h_surf, i4_x, i4_y, w2s_str, ui2_len, false, h_fnt, pt_fg, pt_bg, pt_drawn);
}

}  // extern "C"
