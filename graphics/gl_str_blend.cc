// The glyph blender: one glyph (one or two planes, one bit or eight bits per
// pixel) written into locked pixels of every colour mode that has a rule.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/gl_str.h"

namespace tvmw::gl {

namespace {

enum class Pack : uint8_t { kIndex, kRgb565, kArgb1555, kArgb4444, kArgb8888, kNone };

Pack pack_of(GL_COLORMODE_T e_mode) {
    switch (e_mode) {
    case GL_COLORMODE_YUV_CLUT8:
    case GL_COLORMODE_ARGB_CLUT8: return Pack::kIndex;
    case GL_COLORMODE_RGB565: return Pack::kRgb565;
    case GL_COLORMODE_ARGB1555: return Pack::kArgb1555;
    case GL_COLORMODE_ARGB4444: return Pack::kArgb4444;
    case GL_COLORMODE_ARGB8888:
    case GL_COLORMODE_AYUV8888: return Pack::kArgb8888;
    default: return Pack::kNone;
    }
}

uint32_t rgb565(const GL_COLOR_T &c) {
    return (uint32_t{c.u1.r} & 0xF8) << 8 | (uint32_t{c.u2.g} & 0xFC) << 3 | uint32_t{c.u3.b} >> 3;
}
uint32_t rgb555(const GL_COLOR_T &c) {
    return (uint32_t{c.u1.r} & 0xF8) << 7 | (uint32_t{c.u2.g} & 0xF8) << 2 | uint32_t{c.u3.b} >> 3;
}
uint32_t argb4444(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a & 0xF0) << 8 | (r & 0xF0) << 4 | (g & 0xF0) | b >> 4;
}
uint32_t argb8888(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// The pixel of a grey glyph sample g and effect sample e (0 when no effect
// is read); false when the pixel keeps its value.
[[gnu::always_inline]] inline bool grey_pixel(Pack k, uint32_t g, uint32_t e, const GL_COLOR_T &fg,
                                              const GL_COLOR_T *bg, const GL_COLOR_T *eff, uint32_t ui4_alpha_mode,
                                              uint32_t *pv) {
    switch (k) {
    case Pack::kIndex:
    case Pack::kRgb565:
    case Pack::kArgb1555:
        if (g >= 128) {
            *pv = k == Pack::kIndex ? fg.u3.index : k == Pack::kRgb565 ? rgb565(fg) : 0x8000 | rgb555(fg);
            return true;
        }
        if (g == 0 && e != 0) return false;
        if (bg == nullptr) return false;
        *pv = k == Pack::kIndex    ? bg->u3.index
              : k == Pack::kRgb565 ? rgb565(*bg)
                                   : (bg->a != 0 ? 0x8000u : 0u) | rgb555(*bg);
        return true;
    case Pack::kArgb4444:
    case Pack::kArgb8888: {
        const auto out = [k](uint32_t a, uint32_t r, uint32_t gg, uint32_t b) {
            return k == Pack::kArgb4444 ? argb4444(a, r, gg, b) : argb8888(a, r, gg, b);
        };
        if (g != 0) {
            const uint32_t a = ui4_alpha_mode == 0 ? fg.a : g;
            if (e == 0 || eff == nullptr) {
                *pv = out(a, fg.u1.r, fg.u2.g, fg.u3.b);
                return true;
            }
            const uint32_t s = a + e;  // a may be 0 in alpha mode 0: s still > 0 since e > 0
            *pv = out(a | e, (fg.u1.r * a + eff->u1.r * e) / s, (fg.u2.g * a + eff->u2.g * e) / s,
                      (fg.u3.b * a + eff->u3.b * e) / s);
            return true;
        }
        if (e != 0 && eff != nullptr) {
            *pv = out(e, eff->u1.r, eff->u2.g, eff->u3.b);
            return true;
        }
        if (bg == nullptr) return false;
        *pv = out(bg->a, bg->u1.r, bg->u2.g, bg->u3.b);
        return true;
    }
    case Pack::kNone: return false;
    }
    return false;
}

[[gnu::always_inline]] inline bool mono_pixel(Pack k, bool set, bool eset, const GL_COLOR_T &fg, const GL_COLOR_T *bg,
                                              const GL_COLOR_T *eff, uint32_t *pv) {
    const GL_COLOR_T *c = set ? &fg : nullptr;
    if (c == nullptr && eset && k == Pack::kIndex) c = eff;
    if (c == nullptr && !eset) c = bg;
    if (c == nullptr) return false;
    switch (k) {
    case Pack::kIndex: *pv = c->u3.index; return true;
    case Pack::kRgb565: *pv = rgb565(*c); return true;
    case Pack::kArgb4444: *pv = 0xF000 | argb4444(0, c->u1.r, c->u2.g, c->u3.b); return true;
    case Pack::kArgb8888: *pv = argb8888(0xFF, c->u1.r, c->u2.g, c->u3.b); return true;
    default: return false;
    }
}

}  // namespace

namespace {

struct BlendArgs {
    void *pv_dst;
    GL_RECT_T t_dst;
    int32_t i4_dst_pitch;
    const uint8_t *pui1_glyph;
    const uint8_t *pui1_eff;  // null when no effect plane is read
    int64_t i8_pitch;
    int32_t i4_src_x, i4_src_y;
    const GL_COLOR_T *pt_fg, *pt_bg, *pt_eff;
    uint32_t ui4_alpha_mode;
};

// The pixel loop for one kind of packing and sample depth, so that the rule
// is chosen once per glyph and not per pixel.
template <Pack K, bool kMono, bool kMonoRule, uint32_t kBytes>
void blend_rows(const BlendArgs &a) {
    const GL_RECT_T &d = a.t_dst;
    for (int32_t y = d.i4_top; y < d.i4_bottom; ++y) {
        const int64_t i8_row = int64_t{a.i4_src_y + (y - d.i4_top)} * a.i8_pitch;
        const uint8_t *g_row = a.pui1_glyph + i8_row;
        const uint8_t *e_row = a.pui1_eff != nullptr ? a.pui1_eff + i8_row : nullptr;
        uint8_t *out = static_cast<uint8_t *>(a.pv_dst) + int64_t{y} * a.i4_dst_pitch + int64_t{d.i4_left} * kBytes;
        int64_t sx = a.i4_src_x;
        for (int32_t x = d.i4_left; x < d.i4_right; ++x, ++sx, out += kBytes) {
            uint32_t g, e = 0;
            if constexpr (kMono) {
                const uint32_t bit = 0x80u >> (sx & 7);
                g = (g_row[sx >> 3] & bit) != 0 ? 255 : 0;
                if (e_row != nullptr) e = (e_row[sx >> 3] & bit) != 0 ? 255 : 0;
            } else {
                g = g_row[sx];
                if (e_row != nullptr) e = e_row[sx];
            }
            if (g == 0 && e == 0 && a.pt_bg == nullptr) continue;  // the common blank pixel
            uint32_t v = 0;
            bool b_write;
            if constexpr (kMonoRule) {
                b_write = mono_pixel(K, g != 0, e != 0, *a.pt_fg, a.pt_bg, a.pt_eff, &v);
            } else {
                b_write = grey_pixel(K, g, e, *a.pt_fg, a.pt_bg, a.pt_eff, a.ui4_alpha_mode, &v);
            }
            if (b_write) gl_str_put_pixel(out, kBytes, v);
        }
    }
}

// kMonoRule: one-bit glyphs take the table's one-bit rules; without it
// they are read as coverage 0 or 255 under the grey rules.
template <Pack K, uint32_t kBytes, bool kMonoRule>
void blend_kind(const BlendArgs &a, bool b_mono) {
    if (b_mono)
        blend_rows<K, true, kMonoRule, kBytes>(a);
    else
        blend_rows<K, false, false, kBytes>(a);
}

// One row of plain grey text in ARGB8888: each covered pixel becomes its
// alpha (the coverage, or the text's own alpha when b_fixed_a) over the
// text colour; a blank one keeps its value. Glyph rows are mostly blank
// runs and edges, whose per-pixel branch mispredicts: four samples are
// taken at once, a blank pixel among them written back as it was. With
// SSE2 the four are one select, without a branch; elsewhere four blank
// samples cost one test.
void grey_row_argb8888(const uint8_t *g_row, uint8_t *out, int32_t n, uint32_t rgb, bool b_fixed_a, uint32_t fixed_a) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_set1_epi32(static_cast<int32_t>(rgb));
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(fixed_a));
    for (; x + 4 <= n; x += 4) {
        uint32_t q;
        std::memcpy(&q, g_row + x, 4);
        const __m128i g = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(q)), zero), zero);
        const __m128i v = _mm_or_si128(b_fixed_a ? alpha : _mm_slli_epi32(g, 24), colour);
        const __m128i blank = _mm_cmpeq_epi32(g, zero);
        uint8_t *p = out + int64_t{x} * 4;
        __m128i old;
        std::memcpy(&old, p, sizeof old);
        const __m128i px = _mm_or_si128(_mm_and_si128(blank, old), _mm_andnot_si128(blank, v));
        std::memcpy(p, &px, sizeof px);
    }
#else
    for (; x + 4 <= n; x += 4) {
        uint32_t q;
        std::memcpy(&q, g_row + x, 4);
        if (q == 0) continue;
        uint8_t *p = out + int64_t{x} * 4;
        for (int32_t i = 0; i < 4; ++i) {
            const uint32_t g = g_row[x + i];
            uint32_t v;
            std::memcpy(&v, p + i * 4, 4);
            v = g != 0 ? (b_fixed_a ? fixed_a : g << 24) | rgb : v;
            std::memcpy(p + i * 4, &v, 4);
        }
    }
#endif
    for (; x < n; ++x) {
        const uint32_t g = g_row[x];
        if (g == 0) continue;
        const uint32_t v = (b_fixed_a ? fixed_a : g << 24) | rgb;
        std::memcpy(out + int64_t{x} * 4, &v, 4);
    }
}

}  // namespace

void gl_sw_blend_glyph(void *pv_dst, const GL_RECT_T &t_dst, int32_t i4_dst_pitch, GL_COLORMODE_T e_mode,
                       const FE_GLYPH_T &t_glyph, int32_t i4_src_x, int32_t i4_src_y, const GL_COLOR_T *pt_fg,
                       const GL_COLOR_T *pt_bg, const GL_COLOR_T *pt_eff, uint32_t ui4_alpha_mode) {
    const Pack k = pack_of(e_mode);
    if (k == Pack::kNone || pt_fg == nullptr || t_glyph.pui1_buffer == nullptr || rect_empty(t_dst)) return;
    const bool b_mono = t_glyph.i4_pixel_mode == 1;
    // The effect plane exists only in a glyph whose effect succeeded.
    const uint8_t *pui1_eff = (pt_eff != nullptr && t_glyph.ui1_num_planes == 2)
                                  ? t_glyph.pui1_buffer + int64_t{t_glyph.i4_rows} * t_glyph.i4_pitch
                                  : nullptr;
    const BlendArgs a = {pv_dst,
                         t_dst,
                         i4_dst_pitch,
                         t_glyph.pui1_buffer,
                         pui1_eff,
                         t_glyph.i4_pitch,
                         i4_src_x,
                         i4_src_y,
                         pt_fg,
                         pt_bg,
                         pui1_eff != nullptr ? pt_eff : nullptr,
                         ui4_alpha_mode};
    if (k == Pack::kArgb8888 && !b_mono && pui1_eff == nullptr && pt_bg == nullptr) {
        // Plain grey text, the bulk of every menu: coverage (or the text's
        // alpha) over the text colour, blank pixels left alone.
        const uint32_t rgb = argb8888(0, pt_fg->u1.r, pt_fg->u2.g, pt_fg->u3.b);
        const uint32_t fixed_a = uint32_t{pt_fg->a} << 24;
        const int32_t n = t_dst.i4_right - t_dst.i4_left;
        for (int32_t y = t_dst.i4_top; y < t_dst.i4_bottom; ++y) {
            const uint8_t *g_row = a.pui1_glyph + int64_t{i4_src_y + (y - t_dst.i4_top)} * a.i8_pitch + i4_src_x;
            uint8_t *out = static_cast<uint8_t *>(pv_dst) + int64_t{y} * i4_dst_pitch + int64_t{t_dst.i4_left} * 4;
            grey_row_argb8888(g_row, out, n, rgb, ui4_alpha_mode == 0, fixed_a);
        }
        return;
    }
    // One bit per pixel has no rule in ARGB1555 and AYUV8888: such glyphs
    // (bitmap faces deliver them where grey was asked) are read as coverage
    // 0 or 255 under the grey rule.
    switch (k) {
    case Pack::kIndex: blend_kind<Pack::kIndex, 1, true>(a, b_mono); break;
    case Pack::kRgb565: blend_kind<Pack::kRgb565, 2, true>(a, b_mono); break;
    case Pack::kArgb1555: blend_kind<Pack::kArgb1555, 2, false>(a, b_mono); break;
    case Pack::kArgb4444: blend_kind<Pack::kArgb4444, 2, true>(a, b_mono); break;
    case Pack::kArgb8888:
        if (e_mode == GL_COLORMODE_AYUV8888)
            blend_kind<Pack::kArgb8888, 4, false>(a, b_mono);
        else
            blend_kind<Pack::kArgb8888, 4, true>(a, b_mono);
        break;
    case Pack::kNone: break;
    }
}

}  // namespace tvmw::gl
