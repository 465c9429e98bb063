// ISDB caption glyphs: a FreeType library and face of their own, over a
// caption font the host hands over in memory, rendered cell by cell.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cstring>
#include <mutex>

#include "graphics/gl_seams.h"
#include "x_dbg.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"

GL_ISDB_FONT_ENG_T t_g_gl_font_eng = {nullptr, nullptr};

namespace tvmw::gl {

namespace {

constexpr const char *kSrcIsdb = "gl_dfb_sw_str_render";
constexpr uint16_t kSpace = 0x20;

uint16_t g_max_w = 0;
uint16_t g_max_h = 0;

// The font is one for the process and a FreeType face serves one caller at
// a time (its size and glyph slot are the face's): each call below runs
// whole under this lock, so that two host threads never set each other's
// size, read each other's glyph, or draw with a face another's init freed.
// Taken before a surface's lock, never under one.
std::mutex &font_mutex() {
    static std::mutex m;
    return m;
}

FT_Library library() { return static_cast<FT_Library>(t_g_gl_font_eng.pv_library); }
FT_Face face() { return static_cast<FT_Face>(t_g_gl_font_eng.pv_face); }

void release() {
    // Both refuse only handles that are not theirs.
    if (face() != nullptr) (void)FT_Done_Face(face());
    if (library() != nullptr) (void)FT_Done_FreeType(library());
    t_g_gl_font_eng = GL_ISDB_FONT_ENG_T{nullptr, nullptr};
}

// The character rendered as a bitmap glyph object at the pixel size; null
// when FreeType cannot deliver it.
FT_BitmapGlyph render(uint16_t ui2_char, uint16_t ui2_w, uint16_t ui2_h) {
    FT_Face f = face();
    if (f == nullptr || FT_Set_Pixel_Sizes(f, ui2_w, ui2_h) != 0) return nullptr;
    if (FT_Load_Glyph(f, FT_Get_Char_Index(f, ui2_char), FT_LOAD_NO_BITMAP) != 0) return nullptr;
    FT_Glyph g = nullptr;
    if (FT_Get_Glyph(f->glyph, &g) != 0) return nullptr;
    if (g->format != FT_GLYPH_FORMAT_BITMAP && FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(g);
        return nullptr;
    }
    return reinterpret_cast<FT_BitmapGlyph>(g);
}

}  // namespace

}  // namespace tvmw::gl

using namespace tvmw::gl;

extern "C" {

int32_t x_gl_isdb_draw_init(const uint8_t *pui1_font, uint16_t ui2_max_w, uint16_t ui2_max_h) {
    const std::lock_guard<std::mutex> guard(font_mutex());
    release();  // a second init replaces the first font
    if (pui1_font == nullptr) return GLR_COMPRESS_ERROR;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        x_dbg_stmt("%s[%d] ", kSrcIsdb, __LINE__);
        x_dbg_stmt("FT_Init_FreeType error\n");
        return GLR_COMPRESS_ERROR;
    }
    const uint32_t ui4_len =
        uint32_t{pui1_font[0]} << 24 | uint32_t{pui1_font[1]} << 16 | uint32_t{pui1_font[2]} << 8 | pui1_font[3];
    FT_Face f = nullptr;
    if (ui4_len > INT32_MAX || FT_New_Memory_Face(lib, pui1_font + 4, FT_Long(ui4_len), 0, &f) != 0) {
        x_dbg_stmt("%s[%d] ", kSrcIsdb, __LINE__);
        x_dbg_stmt("FT_New_Memory_Face error\n");
        (void)FT_Done_FreeType(lib);  // nothing else holds it
        return GLR_COMPRESS_ERROR;
    }
    t_g_gl_font_eng = GL_ISDB_FONT_ENG_T{lib, f};
    g_max_w = ui2_max_w;
    g_max_h = ui2_max_h;
    return GLR_OK;
}

int32_t x_gl_isdb_get_char_width(uint16_t ui2_char, uint16_t ui2_w, uint16_t ui2_h, uint16_t *pui2_width) {
    const std::lock_guard<std::mutex> guard(font_mutex());
    if (pui2_width == nullptr) return GLR_INV_ARG;
    *pui2_width = 0;
    if (face() == nullptr) return GLR_COMPRESS_ERROR;
    if (ui2_char == kSpace) {
        *pui2_width = uint16_t(ui2_w / 3);
        return GLR_OK;
    }
    FT_BitmapGlyph g = render(ui2_char, ui2_w, ui2_h);
    if (g == nullptr) return GLR_OK;  // width 0: nothing to lay out
    *pui2_width = uint16_t(std::min<unsigned>(g->bitmap.width, 0xFFFF));
    FT_Done_Glyph(reinterpret_cast<FT_Glyph>(g));
    return GLR_OK;
}

int32_t x_gl_isdb_draw_char(HANDLE_T h_surf, GL_COLORMODE_T e_mode, uint16_t ui2_char, const GL_ISDB_CELL_T *pt_cell,
                            const GL_COLOR_T *pt_fg, uint8_t ui1_center, uint16_t *pui2_advance) {
    const std::lock_guard<std::mutex> guard(font_mutex());
    if (pt_cell == nullptr || pt_fg == nullptr || pui2_advance == nullptr) return GLR_INV_ARG;
    if (face() == nullptr) {
        *pui2_advance = 0;
        return GLR_COMPRESS_ERROR;
    }
    const GL_ISDB_CELL_T c = *pt_cell;
    FT_BitmapGlyph g = nullptr;
    int64_t w = 0, h = 0;
    if (ui2_char == kSpace) {
        w = c.ui2_font_w / 3;
    } else {
        g = render(ui2_char, c.ui2_font_w, c.ui2_font_h);
        if (g == nullptr) return GLR_OK;  // cell and advance untouched
        w = g->bitmap.width;
        h = g->bitmap.rows;
        if (w > g_max_w || h > g_max_h) {
            // The metric size, but never more than the bitmap holds.
            const FT_Glyph_Metrics &m = face()->glyph->metrics;
            w = std::min<int64_t>(w, m.width / 64);
            h = std::min<int64_t>(h, m.height / 64);
            if (w > g_max_w || h > g_max_h) {
                FT_Done_Glyph(reinterpret_cast<FT_Glyph>(g));
                return GLR_OK;
            }
        }
    }
    const GL_RECT_T t_cell = {0, 0, c.ui2_cell_w, c.ui2_cell_h};
    const GL_COLOR_T t_zero = {0, {0}, {0}, {0}};
    // The cell's clear is part of the character.
    if (tvmw::gl::seam::draws_on())
        tvmw::gl::seam::draw_on(tvmw::gl::seam::Draw::kIsdbChar, h_surf, nullptr, NULL_HANDLE, nullptr, t_cell, {},
                                pt_fg, nullptr, ui2_char);
    const tvmw::gl::seam::Quiet quiet;
    int32_t r = x_gl_surface_draw_rect(h_surf, &t_cell, &t_zero, 0, GL_DRAW_FILL, 0);
    if (r == GLR_OK && g != nullptr) {
        const FT_Size_Metrics &sm = face()->size->metrics;
        int64_t top =
            int64_t{c.ui2_y_offset} + ((int64_t{sm.ascender} + sm.descender + 64 + 64 * sm.y_ppem) >> 7) - g->top;
        top = std::max<int64_t>(top, 0);
        int64_t left = c.ui2_x_offset;
        if (ui1_center != 0 && w <= c.ui2_font_w) left += (c.ui2_font_w - w) / 2;
        GL_LOCK_INFO_T t_info;
        r = x_gl_surface_lock(h_surf, nullptr, 0, &t_info);
        if (r == GLR_OK) {
            const GL_SUBPLANE_T &pl = t_info.at_subplane[0];
            // The pixel size is the surface's own; a caller naming another
            // mode would have us write past its rows.
            if (t_info.e_clrmode != e_mode) {
                r = GLR_INV_ARG;
            } else if (e_mode == GL_COLORMODE_ARGB4444 || e_mode == GL_COLORMODE_ARGB8888) {
                const uint32_t n = e_mode == GL_COLORMODE_ARGB8888 ? 4 : 2;
                for (int64_t y = 0; y < h; ++y) {
                    const int64_t dy = top + y;
                    if (dy >= pl.ui4_height) break;
                    const uint8_t *s = g->bitmap.buffer + y * g->bitmap.pitch;
                    for (int64_t x = 0; x < w; ++x) {
                        const int64_t dx = left + x;
                        if (dx >= pl.ui4_width) break;
                        const uint32_t cv = s[x];
                        uint8_t *p = static_cast<uint8_t *>(pl.pv_bits) + dy * pl.ui4_pitch + dx * n;
                        if (n == 4) {
                            const uint32_t v =
                                cv << 24 | uint32_t{pt_fg->u1.r} << 16 | uint32_t{pt_fg->u2.g} << 8 | pt_fg->u3.b;
                            std::memcpy(p, &v, 4);
                        } else {
                            const uint16_t v = uint16_t((cv & 0xF0) << 8 | (pt_fg->u1.r & 0xF0) << 4 |
                                                        (pt_fg->u2.g & 0xF0) | pt_fg->u3.b >> 4);
                            std::memcpy(p, &v, 2);
                        }
                    }
                }
            }
            const int32_t r_unlock = x_gl_surface_unlock(h_surf, nullptr);
            if (r == GLR_OK) r = r_unlock;
        }
    }
    if (g != nullptr) FT_Done_Glyph(reinterpret_cast<FT_Glyph>(g));
    if (r != GLR_OK) return r;
    *pui2_advance = uint16_t(ui1_center != 0 ? c.ui2_cell_w : w + (int64_t{c.ui2_cell_w} - c.ui2_font_w));
    return GLR_OK;
}

}  // extern "C"
