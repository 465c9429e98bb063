// A canvas of a colour mode for the goldens of the other modes: a canvas
// keeps its mode for the life of the process, so these run in fresh runs of
// their programs, on a plane the program's other widgets leave alone.
#ifndef TVMW_TESTS_WGL_WIDGETS_MODE_CANVAS_H
#define TVMW_TESTS_WGL_WIDGETS_MODE_CANVAS_H

#include <gtest/gtest.h>

#include "x_gl.h"
#include "x_wgl.h"

namespace tvmw::test {

// The canvas of h_plane in e_mode, its colour *pt_clr when given; on a
// palette canvas (h_palette given) the palette is the canvas's and is shown.
inline void mode_canvas(HANDLE_T h_plane, GL_COLORMODE_T e_mode, HANDLE_T h_palette, const GL_COLOR_T *pt_clr,
                        HANDLE_T *ph_canvas) {
    WGL_CANVAS_CFG_T cfg{};
    cfg.ui4_mask = WGL_CANVAS_CFG_COLORMODE;
    cfg.e_clr_mode = e_mode;
    if (pt_clr != nullptr) {
        cfg.ui4_mask |= WGL_CANVAS_CFG_COLOR;
        cfg.t_clr = *pt_clr;
    }
    if (h_palette != NULL_HANDLE) {
        cfg.ui4_mask |= WGL_CANVAS_CFG_PALETTE;
        cfg.h_palette = h_palette;
    }
    ASSERT_EQ(x_wgl_get_canvas_ex(h_plane, &cfg, ph_canvas), WGLR_OK);
    if (h_palette != NULL_HANDLE) {
        WGL_CANVAS_CLR_CFG_T ccfg{WGL_CANVAS_CLR_CFG_PALETTE, {}, h_palette};
        ASSERT_EQ(x_wgl_set_canvas_color(*ph_canvas, &ccfg), WGLR_OK);
    }
}

}  // namespace tvmw::test

#endif  // TVMW_TESTS_WGL_WIDGETS_MODE_CANVAS_H
