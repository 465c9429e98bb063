// The bare side of a widget benchmark: the canvas's back and front
// surfaces, a graphics context on the back one and the system font (the
// test font), with which the bare calls draw the pixels the widgets draw,
// from a clear of the whole canvas to the copy to the front.
#ifndef TVMW_BENCH_WGL_BARE_CANVAS_H
#define TVMW_BENCH_WGL_BARE_CANVAS_H

#include <benchmark/benchmark.h>

#include "wgl/wgl_records.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_font.h"
#include "x_wgl_tool.h"

namespace tvmw::wgl {
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace tvmw::bench {

class BareCanvas {
public:
    static constexpr int32_t kW = 1280, kH = 720;

    // false, with the state skipped, when the display did not start or the
    // canvas is not there.
    bool open(benchmark::State &state, bool b_started, HANDLE_T h_canvas) {
        const tvmw::wgl::Canvas *cv = b_started ? tvmw::wgl::canvas_of(h_canvas) : nullptr;
        if (cv == nullptr) {
            state.SkipWithError(b_started ? "canvas" : "display");
            return false;
        }
        back = cv->h_surf_back;
        front = cv->h_surf_front;
        (void)x_gl_create_graphics(back, nullptr, nullptr, &gc);
        WGL_FONT_INFO_T fi{};
        (void)x_wgl_get_system_font(&fi);  // the test font, installed at start
        (void)wgl_font_create(&fi, &font);
        int16_t h = 0;
        (void)x_fe_get_height(font, &h);
        fh = h;
        return true;
    }
    ~BareCanvas() {
        if (font != NULL_HANDLE) (void)wgl_font_free(font);  // ours
        if (gc != NULL_HANDLE) (void)x_gl_obj_free(gc);      // ours
    }
    // The whole canvas to the clear colour.
    void clear() const {
        const GL_COLOR_T none{};
        const GL_RECT_T all = {0, 0, kW, kH};
        (void)x_gl_set_color(gc, &none);
        (void)x_gl_fill_rect(gc, &all);
    }
    // The back surface shown, as the frame's end does.
    void flip() const { (void)x_gl_surface_blt(front, back, 0, 0, 0, 0, kW, kH, 0, GL_SYNC); }

    HANDLE_T back = NULL_HANDLE, front = NULL_HANDLE, gc = NULL_HANDLE, font = NULL_HANDLE;
    int32_t fh = 0;
};

}  // namespace tvmw::bench

#endif
