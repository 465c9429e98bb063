// The font engine as the string renderers see it, and the helpers they share.
#include <algorithm>
#include <atomic>

#include "graphics/gl_str.h"

namespace tvmw::gl {

namespace {

// Routes the renderers' font calls either to the font engine or, in test builds, to a substitute
// table, and holds the rectangle and counting helpers. gl_glyph_src picks the table, and GlyphRun
// then decides by that table's address whether its calls go through a locked font run or straight
// to the table's functions.
constexpr GlGlyphSrc kFontEngine = {
    x_fe_load_char,
    x_fe_get_glyph_advance,
    x_fe_get_glyph_advance_cc,
    x_fe_get_height,
    x_fe_get_descender,
    x_fe_get_style,
    x_fe_has_kerning,
    x_fe_get_kerning,
    x_fe_get_underline_position,
    x_fe_get_underline_thickness,
    x_fe_get_max_advance,
    x_fe_get_add_width_by_synthesis,
    x_fe_get_encoding,
};

#ifdef TVMW_TEST_SEAMS
std::atomic<const GlGlyphSrc *> g_src{nullptr};
#endif

}  // namespace

const GlGlyphSrc &gl_glyph_src() {
#ifdef TVMW_TEST_SEAMS
    // Acquire pairs with the release in the setter, so a thread that sees the pointer also sees
    // the filled table.
    const GlGlyphSrc *p = g_src.load(std::memory_order_acquire);
    if (p != nullptr) return *p;
#endif
    return kFontEngine;
}

#ifdef TVMW_TEST_SEAMS
void gl_glyph_src_set(const GlGlyphSrc *pt_src) { g_src.store(pt_src, std::memory_order_release); }
#endif

// Compares addresses, not contents: a copy of the engine's table would get no run. The source is
// kept by reference and must outlive this object.
GlyphRun::GlyphRun(const GlGlyphSrc &src, HANDLE_T h_fnt) : src_(src), h_fnt_(h_fnt) {
    if (&src == &kFontEngine) run_.emplace(h_fnt);
}

int32_t GlyphRun::advance(uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y) {
    return run_ ? run_->advance(ui4_code, pi4_x, pi4_y) : src_.pf_advance(h_fnt_, ui4_code, pi4_x, pi4_y);
}

int32_t GlyphRun::load_char(uint32_t ui4_code, FE_GLYPH_T *pt_glyph) {
    return run_ ? run_->load_char(ui4_code, pt_glyph) : src_.pf_load_char(h_fnt_, ui4_code, pt_glyph);
}

// ARGB1555 is not listed, so its glyphs are requested as grey and the blender thresholds them at
// 128.
bool gl_str_wants_mono(GL_COLORMODE_T e_mode) {
    switch (e_mode) {
    case GL_COLORMODE_YUV_CLUT2:
    case GL_COLORMODE_YUV_CLUT4:
    case GL_COLORMODE_YUV_CLUT8:
    case GL_COLORMODE_ARGB_CLUT2:
    case GL_COLORMODE_ARGB_CLUT4:
    case GL_COLORMODE_ARGB_CLUT8:
    case GL_COLORMODE_RGB565: return true;
    default: return false;
    }
}

// Disjoint inputs give an inverted rectangle, such as left 20 and right 10, so test the result
// with rect_empty.
GL_RECT_T rect_intersect(const GL_RECT_T &a, const GL_RECT_T &b) {
    return GL_RECT_T{std::max(a.i4_left, b.i4_left), std::max(a.i4_top, b.i4_top), std::min(a.i4_right, b.i4_right),
                     std::min(a.i4_bottom, b.i4_bottom)};
}

void rect_grow(GL_RECT_T *pt_a, const GL_RECT_T &b) {
    // Without this, an empty rectangle at the origin would stretch the union to 0,0.
    if (rect_empty(b)) return;
    if (rect_empty(*pt_a)) {
        *pt_a = b;
        return;
    }
    *pt_a = GL_RECT_T{std::min(pt_a->i4_left, b.i4_left), std::min(pt_a->i4_top, b.i4_top),
                      std::max(pt_a->i4_right, b.i4_right), std::max(pt_a->i4_bottom, b.i4_bottom)};
}

GL_RECT_T rect_clip64(int64_t l, int64_t t, int64_t r, int64_t b, const GL_RECT_T &c) {
    l = std::max<int64_t>(l, c.i4_left);
    t = std::max<int64_t>(t, c.i4_top);
    r = std::min<int64_t>(r, c.i4_right);
    b = std::min<int64_t>(b, c.i4_bottom);
    if (r <= l || b <= t) return GL_RECT_T{0, 0, 0, 0};
    // Both edges now lie within the clip's 32-bit bounds, so the casts lose nothing.
    return GL_RECT_T{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                     static_cast<int32_t>(b)};
}

// The limit is tested before the read, so an unterminated string is never read past ui4_len.
uint32_t gl_str_count(const UTF16_T *w2s_str, uint32_t ui4_len) {
    uint32_t n = 0;
    while (n < ui4_len && w2s_str[n] != 0) ++n;
    return n;
}

}  // namespace tvmw::gl
