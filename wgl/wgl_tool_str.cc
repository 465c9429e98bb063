// String objects: a growable UTF-16 buffer with its width and height cached.
#include <cstring>

#include "x_fe.h"
#include "x_mem.h"
#include "x_wgl_font.h"
#include "x_wgl.h"
#include "x_wgl_tool.h"

namespace {

// The string's measures through the font engine (width of an empty string 0).
int32_t measure_width(HANDLE_T h_font, const WGL_STR_T *s, int32_t *pi4_width) {
    // The font engine is not asked about an empty string, so this works even without a usable
    // font.
    if (s->ui2_len == 0) {
        *pi4_width = 0;
        return WGLR_OK;
    }
    int32_t w = 0, h = 0;
    const int32_t r = x_fe_get_string_size(h_font, s->w2s_text, s->ui2_len, &w, &h);
    // Only negative engine answers are errors, and they are passed on unchanged.
    if (r < 0) return r;
    *pi4_width = w;
    return WGLR_OK;
}

int32_t measure_height(HANDLE_T h_font, int32_t *pi4_height) {
    int16_t h = 0;
    const int32_t r = x_fe_get_height(h_font, &h);
    if (r < 0) return r;
    *pi4_height = h;
    return WGLR_OK;
}

}  // namespace

extern "C" {

// Capacity counts the terminator: 16 places hold 15 characters. The structure is zeroed without
// freeing what it held, so a string in use must go through wgl_str_destroy first.
TVMW_API int32_t wgl_str_init(WGL_STR_T *pt_str, uint16_t ui2_capacity, uint16_t ui2_step, HANDLE_T h_font) {
    if (pt_str == nullptr) return WGLR_INV_ARG;
    std::memset(pt_str, 0, sizeof(*pt_str));
    if (ui2_capacity == 0 || ui2_step == 0 || h_font == NULL_HANDLE) return WGLR_INV_ARG;
    pt_str->w2s_text = static_cast<UTF16_T *>(x_mem_alloc(sizeof(UTF16_T) * ui2_capacity));
    if (pt_str->w2s_text == nullptr) return WGLR_OUT_OF_MEMORY;
    pt_str->w2s_text[0] = 0;
    pt_str->ui2_capacity = ui2_capacity;
    pt_str->ui2_step = ui2_step;
    pt_str->h_font = h_font;
    return WGLR_OK;
}

// Only the buffer is freed; the font handle stays with whoever owns it. Step and font are kept, so
// wgl_str_set_text can allocate a new buffer afterwards.
TVMW_API int32_t wgl_str_destroy(WGL_STR_T *pt_str) {
    if (pt_str == nullptr) return WGLR_INV_ARG;
    x_mem_free(pt_str->w2s_text);
    pt_str->w2s_text = nullptr;
    pt_str->ui2_len = pt_str->ui2_capacity = 0;
    return WGLR_OK;
}

TVMW_API int32_t wgl_str_set_font(WGL_STR_T *pt_str, HANDLE_T h_font) {
    if (pt_str == nullptr || h_font == NULL_HANDLE) return WGLR_INV_ARG;
    pt_str->h_font = h_font;
    // Zero marks a measure as not taken, so both are measured again with the new font when next
    // asked for.
    pt_str->ui4_width = pt_str->ui4_height = 0;
    return WGLR_OK;
}

TVMW_API int32_t wgl_str_clear_text(WGL_STR_T *pt_str) {
    if (pt_str == nullptr) return WGLR_INV_ARG;
    pt_str->ui2_len = 0;
    if (pt_str->w2s_text != nullptr && pt_str->ui2_capacity > 0) pt_str->w2s_text[0] = 0;
    // Only the width is dropped: the height depends on the font alone and stays valid.
    pt_str->ui4_width = 0;
    return WGLR_OK;
}

TVMW_API int32_t wgl_str_set_text(WGL_STR_T *pt_str, const UTF16_T *w2s_text, uint16_t ui2_len) {
    // The terminator needs one place more than the longest text: 65535
    // characters would wrap the need to 0.
    if (pt_str == nullptr || ui2_len > WGL_STR_MAX_LEN || (w2s_text == nullptr && ui2_len > 0)) return WGLR_INV_ARG;
    const uint32_t ui4_need = static_cast<uint32_t>(ui2_len) + 1;
    if (ui4_need > pt_str->ui2_capacity || pt_str->w2s_text == nullptr) {
        // A zero step would divide by zero in the next line.
        const uint32_t ui4_step = pt_str->ui2_step != 0 ? pt_str->ui2_step : 1;
        // The new capacity is the need plus whole steps, at least one. With 16 places, a step of 8
        // and a need of 21, it is 21 + 8 * (5 / 8 + 1) = 29, which leaves room for later growth.
        uint32_t ui4_cap = ui4_need + ui4_step * ((ui4_need - pt_str->ui2_capacity) / ui4_step + 1);
        // The capacity field has 16 bits: 70000 would be stored as 4464.
        if (ui4_cap > 0xFFFFu) ui4_cap = 0xFFFFu;  // still holds the need
        auto *w2s_new = static_cast<UTF16_T *>(x_mem_alloc(sizeof(UTF16_T) * ui4_cap));
        // Nothing has changed yet, so the old text survives a failed allocation.
        if (w2s_new == nullptr) return WGLR_OUT_OF_MEMORY;
        // The text may lie in the old buffer: it is copied before that goes.
        if (ui2_len > 0) std::memcpy(w2s_new, w2s_text, sizeof(UTF16_T) * ui2_len);
        x_mem_free(pt_str->w2s_text);
        pt_str->w2s_text = w2s_new;
        pt_str->ui2_capacity = static_cast<uint16_t>(ui4_cap);
    } else if (ui2_len > 0) {
        // The source may be part of this very buffer, such as its own text from the fourth
        // character on, so the ranges may overlap.
        std::memmove(pt_str->w2s_text, w2s_text, sizeof(UTF16_T) * ui2_len);
    }
    // The terminator is written after the copy; earlier it could overwrite a character of a source
    // lying in the same buffer.
    pt_str->w2s_text[ui2_len] = 0;
    pt_str->ui2_len = ui2_len;
    pt_str->ui4_width = 0;
    return WGLR_OK;
}

TVMW_API int32_t wgl_str_get_width(WGL_STR_T *pt_str, int32_t *pi4_width) {
    if (pt_str == nullptr || pi4_width == nullptr) return WGLR_INV_ARG;
    if (pt_str->ui2_len == 0) {
        *pi4_width = 0;
        return WGLR_OK;
    }
    // A text that really measures 0 looks unmeasured and is measured on each call. A failed
    // measurement leaves the cache at 0, so the next call tries again.
    if (pt_str->ui4_width == 0) {
        int32_t w = 0;
        if (int32_t r = measure_width(pt_str->h_font, pt_str, &w); r != WGLR_OK) return r;
        pt_str->ui4_width = static_cast<uint32_t>(w);
    }
    *pi4_width = static_cast<int32_t>(pt_str->ui4_width);
    return WGLR_OK;
}

// The height is that of the font, so an empty string has one too.
TVMW_API int32_t wgl_str_get_height(WGL_STR_T *pt_str, int32_t *pi4_height) {
    if (pt_str == nullptr || pi4_height == nullptr) return WGLR_INV_ARG;
    if (pt_str->ui4_height == 0) {
        int32_t h = 0;
        if (int32_t r = measure_height(pt_str->h_font, &h); r != WGLR_OK) return r;
        pt_str->ui4_height = static_cast<uint32_t>(h);
    }
    *pi4_height = static_cast<int32_t>(pt_str->ui4_height);
    return WGLR_OK;
}

// Measures with the given font and leaves the cache alone, as that belongs to the string's own
// font. An empty string answers WGLR_OK without writing *pi4_width, so the caller must preset it.
TVMW_API int32_t wgl_str_get_width_ex(const WGL_STR_T *pt_str, HANDLE_T h_font, int32_t *pi4_width) {
    if (pt_str == nullptr || pi4_width == nullptr || pt_str->ui2_len == 0) return WGLR_OK;
    return measure_width(h_font, pt_str, pi4_width);
}

TVMW_API int32_t wgl_str_get_height_ex(const WGL_STR_T *pt_str, HANDLE_T h_font, int32_t *pi4_height) {
    if (pt_str == nullptr || pi4_height == nullptr) return WGLR_OK;
    return measure_height(h_font, pi4_height);
}

TVMW_API BOOL_T wgl_str_check_font(const WGL_STR_T *pt_str, const WGL_FONT_INFO_T *pt_info) {
    if (pt_str == nullptr || pt_info == nullptr || pt_str->h_font == NULL_HANDLE) return FALSE;
    uint32_t ui4_size = 0, ui4_style = 0, ui4_cmap = 0;
    char s_name[WGL_MAX_FONT_NAME + 1] = {0};
    if (x_fe_get_size(pt_str->h_font, &ui4_size) != FER_OK || x_fe_get_style(pt_str->h_font, &ui4_style) != FER_OK ||
        x_fe_get_cmap(pt_str->h_font, &ui4_cmap) != FER_OK ||
        x_fe_get_name(pt_str->h_font, s_name, sizeof(s_name)) != FER_OK) {
        // A font that cannot be queried counts as a mismatch.
        return FALSE;
    }
    // The fixed advance is not compared: two descriptions that differ only there both match.
    return ui4_size == pt_info->e_font_size && ui4_style == pt_info->e_font_style && ui4_cmap == pt_info->e_cmap &&
                   std::strncmp(s_name, pt_info->s_font_name, WGL_MAX_FONT_NAME) == 0
               ? TRUE
               : FALSE;
}

// The new font is complete before the old one is released, so any failure leaves *pt_info and
// *ph_font as they were. On success the caller owns the reference in *ph_font.
TVMW_API int32_t wgl_update_font_handle(WGL_FONT_INFO_T *pt_info, HANDLE_T *ph_font, const WGL_FONT_INFO_T *pt_new) {
    if (pt_info == nullptr || ph_font == nullptr || pt_new == nullptr) return WGLR_INV_ARG;
    HANDLE_T h_new = NULL_HANDLE;
    if (wgl_font_create(pt_new, &h_new) != WGLR_OK) return WGLR_INV_ARG;
    if (pt_new->i2_fixed_advance != 0 && x_fe_set_fixed_advance(h_new, pt_new->i2_fixed_advance, 0) != FER_OK) {
        (void)wgl_font_free(h_new);  // our reference only; the caller keeps the old handle
        return WGLR_FONT_FAILED;
    }
    if (*ph_font != NULL_HANDLE) (void)wgl_font_free(*ph_font);  // the caller's old reference goes
    *pt_info = *pt_new;
    *ph_font = h_new;
    return WGLR_OK;
}

}  // extern "C"
