// Text on surfaces: the glyph source the string renderers read the font
// engine through, the glyph blender, and the renderers' shared pieces.
#ifndef TVMW_GRAPHICS_GL_STR_H
#define TVMW_GRAPHICS_GL_STR_H

#include <cstdint>
#include <cstring>
#include <optional>

#include "font/fe_run.h"

#include "x_fe.h"
#include "x_gl.h"

namespace tvmw::gl {

// What the renderers ask of a font. The font engine answers by default; the
// tests hand in glyphs of their own through gl_glyph_src_set.
struct GlGlyphSrc {
    int32_t (*pf_load_char)(HANDLE_T h_fnt, uint32_t ui4_code, FE_GLYPH_T *pt_glyph);
    int32_t (*pf_advance)(HANDLE_T h_fnt, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y);
    int32_t (*pf_advance_cc)(HANDLE_T h_fnt, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y);
    int32_t (*pf_height)(HANDLE_T h_fnt, int16_t *pi2_height);
    int32_t (*pf_descender)(HANDLE_T h_fnt, int16_t *pi2_descender);
    int32_t (*pf_style)(HANDLE_T h_fnt, uint32_t *pui4_style);
    BOOL_T (*pf_has_kerning)(HANDLE_T h_fnt);
    int32_t (*pf_kerning)(HANDLE_T h_fnt, uint32_t ui4_left, uint32_t ui4_right, int32_t *pi4_x, int32_t *pi4_y);
    int32_t (*pf_underline_position)(HANDLE_T h_fnt, int16_t *pi2_position);
    int32_t (*pf_underline_thickness)(HANDLE_T h_fnt, int16_t *pi2_thickness);
    int32_t (*pf_max_advance)(HANDLE_T h_fnt, int16_t *pi2_x, int16_t *pi2_y);
    int32_t (*pf_add_width)(HANDLE_T h_fnt, int32_t *pi4_width);
    int32_t (*pf_encoding)(HANDLE_T h_fnt, uint32_t *pui4_encoding);
};

const GlGlyphSrc &gl_glyph_src();
#ifdef TVMW_TEST_SEAMS
// nullptr: the font engine again. The table must outlive its use.
void gl_glyph_src_set(const GlGlyphSrc *pt_src);
#endif

// The advance and glyph calls of one string. On the font engine they run
// under one font lock (no other font call may be made while the run is
// open); a test's glyph source is called as it is.
class GlyphRun {
public:
    GlyphRun(const GlGlyphSrc &src, HANDLE_T h_fnt);
    GlyphRun(const GlyphRun &) = delete;
    GlyphRun &operator=(const GlyphRun &) = delete;
    int32_t advance(uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y);
    int32_t load_char(uint32_t ui4_code, FE_GLYPH_T *pt_glyph);

private:
    const GlGlyphSrc &src_;
    HANDLE_T h_fnt_;
    std::optional<fe::FontRun> run_;
};

// Font style bits that give a glyph an effect plane.
inline constexpr uint32_t kEffectStyles = 0xFC0;

// Colour modes whose glyphs are asked for in one bit per pixel.
bool gl_str_wants_mono(GL_COLORMODE_T e_mode);

// Writes one glyph into locked pixels: the destination rectangle (inside the
// buffer) takes the glyph's pixels from (src x, src y) on. Background and
// effect colours may be null; alpha mode 0 gives inked pixels the text
// colour's alpha, any other the glyph's coverage. Modes without a rule are
// left untouched. The destination is only written, never read.
void gl_sw_blend_glyph(void *pv_dst, const GL_RECT_T &t_dst, int32_t i4_dst_pitch, GL_COLORMODE_T e_mode,
                       const FE_GLYPH_T &t_glyph, int32_t i4_src_x, int32_t i4_src_y, const GL_COLOR_T *pt_fg,
                       const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint32_t ui4_alpha_mode);

// Writes a pixel value of 1, 2 or 4 bytes (rows need not be aligned).
inline void gl_str_put_pixel(uint8_t *p, uint32_t ui4_bytes, uint32_t v) {
    if (ui4_bytes == 1) {
        *p = static_cast<uint8_t>(v);
    } else if (ui4_bytes == 2) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(p, &w, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// Rectangle helpers of the renderers.
inline bool rect_empty(const GL_RECT_T &r) { return r.i4_right <= r.i4_left || r.i4_bottom <= r.i4_top; }
GL_RECT_T rect_intersect(const GL_RECT_T &a, const GL_RECT_T &b);
// Union of a with b; an empty a is replaced.
void rect_grow(GL_RECT_T *pt_a, const GL_RECT_T &b);
// A box of 64-bit bounds clipped into 32 bits by the clip (empty when outside).
GL_RECT_T rect_clip64(int64_t l, int64_t t, int64_t r, int64_t b, const GL_RECT_T &t_clip);

// The number of characters a string call draws: min(NUL-terminated length, n).
uint32_t gl_str_count(const UTF16_T *w2s_str, uint32_t ui4_len);

}  // namespace tvmw::gl

#endif  // TVMW_GRAPHICS_GL_STR_H
