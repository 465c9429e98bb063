// Border titles. The title owns its font handle and its text buffer; a font
// made for a new description is released again when the step after it
// fails, so a refused command leaves no reference behind.
#include "wgl/wgl_bdr_title.h"

#include <cstring>

#include "x_fe.h"
#include "x_gl_str.h"
#include "x_mem.h"
#include "x_wgl_tool.h"

namespace tvmw::wgl::bdr {

namespace {

constexpr char kDefaultFontName[] = "fnt_Default";
constexpr uint16_t kFirstCap = 30;
constexpr uint16_t kGrowStep = 20;

bool valid_info(const WGL_BDR_TITLE_INFO_T &i) {
    return (i.ui2_style & ~WGL_BDR_TITLE_FLAG_NO_BK) == 0 && i.t_rc_ref.i4_left <= i.t_rc_ref.i4_right &&
           i.t_rc_ref.i4_top <= i.t_rc_ref.i4_bottom && valid_alignment(i.ui1_align);
}

}  // namespace

void title_init(Title &t) {
    t = Title{};
    (void)x_wgl_get_system_font(&t.info.t_font);  // 0 for a given output
    t.info.ui1_align = WGL_AS_CENTER_CENTER;
}

void title_destroy(Title &t) {
    if (t.str.h_font == NULL_HANDLE) return;
    (void)wgl_font_free(t.str.h_font);  // our own reference
    (void)wgl_str_destroy(&t.str);      // always 0
    t.str = WGL_STR_T{};
}

int32_t title_font_create(WGL_FONT_INFO_T &info, HANDLE_T *ph_font) {
    if (info.s_font_name[0] == '\0') std::memcpy(info.s_font_name, kDefaultFontName, sizeof kDefaultFontName);
    if (wgl_font_create(&info, ph_font) != WGLR_OK) return WGLR_INV_ARG;
    // The advance belongs to this description's handle: the manager shares
    // handles only between equal descriptions, fixed advance included.
    if (info.i2_fixed_advance != 0) (void)x_fe_set_fixed_advance(*ph_font, info.i2_fixed_advance, 0);
    return WGLR_OK;
}

int32_t title_set_info(Title &t, const WGL_BDR_TITLE_INFO_T *pt_info) {
    if (pt_info == nullptr || !valid_info(*pt_info)) return WGLR_INV_ARG;
    WGL_BDR_TITLE_INFO_T copy = *pt_info;
    if (copy.t_font.s_font_name[0] == '\0')
        std::memcpy(copy.t_font.s_font_name, kDefaultFontName, sizeof kDefaultFontName);
    const HANDLE_T old = t.str.h_font;
    if (old == NULL_HANDLE || !wgl_str_check_font(&t.str, &copy.t_font)) {
        HANDLE_T h = NULL_HANDLE;
        if (title_font_create(copy.t_font, &h) != WGLR_OK) return WGLR_INV_ARG;
        const int32_t r =
            old != NULL_HANDLE ? wgl_str_set_font(&t.str, h) : wgl_str_init(&t.str, kFirstCap, kGrowStep, h);
        if (r != WGLR_OK) {
            (void)wgl_font_free(h);  // the new font goes with the refused change
            return r;
        }
        if (old != NULL_HANDLE) (void)wgl_font_free(old);  // the old font's reference was ours
    }
    t.info = copy;
    return WGLR_OK;
}

int32_t title_get_info(const Title &t, WGL_BDR_TITLE_INFO_T *pt_out) {
    if (pt_out == nullptr) return WGLR_INV_ARG;
    *pt_out = t.info;
    return WGLR_OK;
}

int32_t title_set_text(Title &t, const UTF16_T *w2s, uint16_t len, int32_t font_fail) {
    if (w2s == nullptr && len != 0) return WGLR_INV_ARG;
    if (t.str.h_font == NULL_HANDLE) {
        WGL_FONT_INFO_T info = t.info.t_font;
        HANDLE_T h = NULL_HANDLE;
        if (title_font_create(info, &h) != WGLR_OK) return font_fail;
        const int32_t r = wgl_str_init(&t.str, kFirstCap, kGrowStep, h);
        if (r != WGLR_OK) {
            (void)wgl_font_free(h);  // the new font goes with the refused change
            return r;
        }
    }
    static const UTF16_T empty[1] = {0};
    const int32_t r = wgl_str_set_text(&t.str, w2s != nullptr ? w2s : empty, len);
    return r < 0 ? r : WGLR_OK;
}

int32_t title_get_text(const Title &t, UTF16_T *w2s_out, uint16_t buf_len) {
    if (w2s_out == nullptr) return WGLR_INV_ARG;
    const uint16_t len = t.str.ui2_len;
    if (len >= buf_len) return WGLR_BUF_TOO_SMALL;
    if (len != 0) std::memcpy(w2s_out, t.str.w2s_text, len * sizeof(UTF16_T));
    w2s_out[len] = 0;
    return WGLR_OK;
}

int32_t title_paint(Title &t, HANDLE_T gc, const WGL_CANVAS_STATUS_T &cvs, const GL_RECT_T &pr,
                    const GL_COLOR_T &fg_sel, const GL_COLOR_T &bg_sel, uint8_t dir, HANDLE_T h_font) {
    if (t.str.ui2_len == 0) return WGLR_OK;
    if (t.str.h_font == NULL_HANDLE) return WGLR_INTERNAL;
    const HANDLE_T font = h_font != NULL_HANDLE ? h_font : t.str.h_font;
    int32_t w = 0, h = 0;
    const int32_t rw = h_font != NULL_HANDLE ? wgl_str_get_width_ex(&t.str, font, &w) : wgl_str_get_width(&t.str, &w);
    const int32_t rh = h_font != NULL_HANDLE ? wgl_str_get_height_ex(&t.str, font, &h) : wgl_str_get_height(&t.str, &h);
    if (rw != WGLR_OK || rh != WGLR_OK) return WGLR_OK;  // nothing measurable to draw
    const GL_RECT_T &tr = t.info.t_rc_ref;
    const int32_t x = place_x(t.info.ui1_align, dir, tr.i4_left, tr.i4_right, w);
    const int32_t y = place_y(t.info.ui1_align, tr.i4_top, tr.i4_bottom, h);
    const GL_RECT_T box = {x, y, x + w, y + h};
    if (box.i4_right <= pr.i4_left || box.i4_left >= pr.i4_right || box.i4_bottom <= pr.i4_top ||
        box.i4_top >= pr.i4_bottom)
        return WGLR_OK;
    const bool no_box = (t.info.ui2_style & WGL_BDR_TITLE_FLAG_NO_BK) != 0;
    const GL_COLOR_T bg = no_box ? transparent_color(cvs) : bg_sel;
    uint16_t box_h = no_box ? 0 : static_cast<uint16_t>(h);
    GL_COLOR_T fg = fg_sel;
    if (color_transparent(cvs, fg)) {
        if (no_box) return WGLR_OK;
        // Palette glyph blending cannot mix with a transparent index: the
        // text takes the box colour there.
        if (palette_mode(cvs.e_clr_mode)) fg = bg;
    }
    if (color_transparent(cvs, bg)) box_h = 0;
    (void)x_gl_draw_ustring_ex(gc, x, y, y, t.str.w2s_text, t.str.ui2_len, nullptr, 0, font, &fg, &bg, nullptr, 0, 0, 0,
                               box_h,
                               0);  // a title that cannot be drawn leaves the frame drawn
    return WGLR_OK;
}

}  // namespace tvmw::wgl::bdr
