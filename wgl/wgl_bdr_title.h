// The title string of the uniform and template-image borders: its
// description, its text and the font it owns, and how it is placed and
// drawn.
#ifndef TVMW_WGL_WGL_BDR_TITLE_H
#define TVMW_WGL_WGL_BDR_TITLE_H

#include <cstdint>

#include "wgl/wgl_bdr_clr.h"
#include "x_wgl_bdr.h"

namespace tvmw::wgl::bdr {

struct Title {
    WGL_BDR_TITLE_INFO_T info;
    WGL_STR_T str;  // text and the owned font; initialised with the first font
};

void title_init(Title &t);
void title_destroy(Title &t);

int32_t title_set_info(Title &t, const WGL_BDR_TITLE_INFO_T *pt_info);
int32_t title_get_info(const Title &t, WGL_BDR_TITLE_INFO_T *pt_out);
// ui4_font_fail: the answer when the font cannot be made.
int32_t title_set_text(Title &t, const UTF16_T *w2s, uint16_t len, int32_t font_fail);
int32_t title_get_text(const Title &t, UTF16_T *w2s_out, uint16_t buf_len);

// A font for a description (an empty name becomes the default resource
// name), with its fixed advance applied; -1 when it cannot be made.
int32_t title_font_create(WGL_FONT_INFO_T &info, HANDLE_T *ph_font);

// Draws the title with h_font (the title's own unless another is given,
// measured with it too) in the paint rectangle: 0, or -13 for a title
// without a font.
int32_t title_paint(Title &t, HANDLE_T gc, const WGL_CANVAS_STATUS_T &cvs, const GL_RECT_T &pr, const GL_COLOR_T &fg,
                    const GL_COLOR_T &bg, uint8_t dir, HANDLE_T h_font);

}  // namespace tvmw::wgl::bdr

#endif
