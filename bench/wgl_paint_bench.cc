// The paint pass on the headless 1280 x 720 ARGB8888 display, each beside
// its reference: a full-canvas repaint of 20 opaque widgets beside the bare
// graphics calls drawing the same pixels (clear, 20 fills, back-to-front
// copy); 200 tiny widgets repainted beside the same region cleared and
// copied bare (the difference over 200 is the framework's cost per widget);
// the back-to-front copy of the whole canvas beside DirectFB's Blit and Flip
// of the same surfaces (the peer), and beside memcpy of its bytes (the
// bound).
#include <benchmark/benchmark.h>
#include <directfb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/wgl_bench_init.h"
#include "graphics/gl_dfb.h"
#include "graphics/gl_obj.h"
#include "tests/os/os_thread_runner.h"
#include "wgl/wgl_mgr.h"
#include "wgl/wgl_records.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_iom.h"
#include "x_wgl.h"

namespace tvmw::wgl {
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace {

HANDLE_T g_paint_canvas = NULL_HANDLE;

GL_COLOR_T colour_of(HANDLE_T h) {
    uint32_t v = (static_cast<uint32_t>(h) * 2654435761u) & 0xFFFFFF;
    GL_COLOR_T c{};
    c.a = 0xFF;
    c.u1.r = static_cast<uint8_t>(v >> 16);
    c.u2.g = static_cast<uint8_t>(v >> 8);
    c.u3.b = static_cast<uint8_t>(v);
    return c;
}

// An opaque widget filling its update region in one colour.
int32_t opaque_proc(HANDLE_T h, uint32_t msg, void *p1, void *p2) {
    if (msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
        *static_cast<uint8_t *>(p2) = WGL_PAINT_KIND_OPAQUE_BK;
        return 0;
    }
    if (msg != WGL_MSG_PAINT) return 0;
    HANDLE_T gc = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(p1));
    GL_RECT_T r{};
    uint32_t flag = 0;
    (void)x_wgl_get_update_region(h, &flag, &r);  // a widget being painted has one
    GL_COLOR_T c = colour_of(h);
    (void)x_gl_set_color(gc, &c);  // the bench reads no result
    (void)x_gl_fill_rect(gc, &r);
    return 0;
}

// A tiny widget that draws nothing: the framework's cost alone.
int32_t idle_proc(HANDLE_T, uint32_t msg, void *, void *p2) {
    if (msg == WGL_CMD_COMMON_GET_PAINT_KIND) *static_cast<uint8_t *>(p2) = WGL_PAINT_KIND_OPAQUE_BK;
    return 0;
}

int32_t paint_nfy(uint32_t, void *, void *) { return 0; }
int32_t paint_type_create(void **ppv_inst, const WGL_CREATE_INFO_T *) {
    *ppv_inst = nullptr;
    return 0;
}
int32_t paint_type_destroy(void *) { return 0; }
const WGL_WIDGET_INTF_T kPaintIntf{paint_type_create, paint_type_destroy, idle_proc, 0};

bool paint_start() { return tvmw::bench::wgl_start(&kPaintIntf, &g_paint_canvas); }

// Widgets made on an app thread, repainted there for the loop, then gone.
template <typename Fn>
void with_widgets(benchmark::State &state, const std::vector<GL_RECT_T> &rects, WGL_WIDGET_PROC_T pf, Fn fn) {
    tvmw::test::OsThreadRunner t([&] {
        HANDLE_T h_app = NULL_HANDLE;
        if (x_wgl_register(paint_nfy, &h_app) != WGLR_OK) {
            state.SkipWithError("register");
            return;
        }
        for (const GL_RECT_T &r : rects) {
            HANDLE_T h = NULL_HANDLE;
            if (x_wgl_create_widget(g_paint_canvas, WGL_WIDGET_TYPE_FRAME, 1, 1, &r, pf, 255, 0, nullptr, &h) !=
                    WGLR_OK ||
                x_wgl_set_visibility(h, 0) != WGLR_OK) {
                state.SkipWithError("create");
                return;
            }
        }
        fn();
        (void)x_wgl_destroy_app_widget();  // queued to "wm_thread"
        (void)x_wgl_unregister(h_app);     // as above
    });
    if (!t.join(std::chrono::minutes(5))) std::abort();  // the loop never ended: nothing sound to report
    (void)wgl_wm_sync(10000);                            // destructions done before the next run
}

std::vector<GL_RECT_T> grid_20() {
    std::vector<GL_RECT_T> v;
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x) v.push_back(GL_RECT_T{x * 256, y * 180, x * 256 + 256, y * 180 + 180});
    }
    return v;
}

void BM_Repaint20Opaque(benchmark::State &state) {
    if (!paint_start()) {
        state.SkipWithError("display");
        return;
    }
    with_widgets(state, grid_20(), opaque_proc, [&] {
        for (auto _ : state) (void)x_wgl_repaint(g_paint_canvas, nullptr, TRUE);  // the canvas is shown
    });
}

// The same pixels by the graphics calls alone, on the same canvas surfaces.
void BM_Bare20Opaque(benchmark::State &state) {
    if (!paint_start()) {
        state.SkipWithError("display");
        return;
    }
    tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(g_paint_canvas);
    HANDLE_T gc = NULL_HANDLE;
    GL_RECT_T all{0, 0, 1280, 720};
    if (x_gl_create_graphics(c->h_surf_back, nullptr, &all, &gc) != GLR_OK) {
        state.SkipWithError("context");
        return;
    }
    std::vector<GL_RECT_T> rects = grid_20();
    // On an app thread too, as the repaint runs.
    with_widgets(state, {}, idle_proc, [&] {
        for (auto _ : state) {
            (void)x_gl_surface_draw_rect(c->h_surf_back, &all, &c->t_clr, 0, GL_DRAW_FILL, 0);
            for (size_t i = 0; i < rects.size(); ++i) {
                GL_COLOR_T clr = colour_of(static_cast<HANDLE_T>(i + 1));
                (void)x_gl_set_color(gc, &clr);
                (void)x_gl_fill_rect(gc, &rects[i]);
            }
            (void)x_gl_osd_wait_vdp();
            (void)x_gl_surface_blt(c->h_surf_front, c->h_surf_back, 0, 0, 0, 0, 1280, 720, 0, GL_SYNC);
        }
    });
    (void)x_gl_obj_free(gc);  // ours
}

std::vector<GL_RECT_T> tiny_200() {
    std::vector<GL_RECT_T> v;
    for (int32_t i = 0; i < 200; ++i)
        v.push_back(GL_RECT_T{(i % 20) * 10, (i / 20) * 10, (i % 20) * 10 + 8, (i / 20) * 10 + 8});
    return v;
}

void BM_Repaint200Tiny(benchmark::State &state) {
    if (!paint_start()) {
        state.SkipWithError("display");
        return;
    }
    GL_RECT_T region{0, 0, 200, 100};
    with_widgets(state, tiny_200(), idle_proc, [&] {
        for (auto _ : state) (void)x_wgl_repaint(g_paint_canvas, &region, TRUE);  // as above
    });
    state.counters["widgets"] = 200;
}

// The region's clear and copy without widgets: the pass's fixed cost.
void BM_Repaint200TinyRegionBare(benchmark::State &state) {
    if (!paint_start()) {
        state.SkipWithError("display");
        return;
    }
    tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(g_paint_canvas);
    GL_RECT_T region{0, 0, 200, 100};
    for (auto _ : state) {
        (void)x_gl_surface_draw_rect(c->h_surf_back, &region, &c->t_clr, 0, GL_DRAW_FILL, 0);
        (void)x_gl_surface_blt(c->h_surf_front, c->h_surf_back, 0, 0, 0, 0, 200, 100, 0, GL_SYNC);
    }
}

// The back-to-front copy of the canvas beside DirectFB's own calls for it
// and beside memcpy of as many bytes.
void BM_CanvasCopy(benchmark::State &state) {
    if (!paint_start()) {
        state.SkipWithError("display");
        return;
    }
    tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(g_paint_canvas);
    for (auto _ : state) {
        (void)x_gl_surface_blt(c->h_surf_front, c->h_surf_back, 0, 0, 0, 0, 1280, 720, 0, GL_SYNC);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1280 * 720 * 4);
}

// The peer: the same surfaces copied with DirectFB's Blit, the front shown
// with Flip where it is a window's or a layer's, and the wait until the
// copy is done, as the canvas's synchronous copy makes them.
void BM_CanvasCopyDfb(benchmark::State &state) {
    if (!paint_start()) {
        state.SkipWithError("display");
        return;
    }
    tvmw::wgl::Canvas *c = tvmw::wgl::canvas_of(g_paint_canvas);
    auto *front = tvmw::gl::obj_of<tvmw::gl::GlSurface>(c->h_surf_front);
    auto *back = tvmw::gl::obj_of<tvmw::gl::GlSurface>(c->h_surf_back);
    IDirectFB *dfb = tvmw::gl::gl_dfb_main();
    if (front == nullptr || back == nullptr || dfb == nullptr) {
        state.SkipWithError("surfaces");
        return;
    }
    IDirectFBSurface *d = front->p_dfb_surf, *s = back->p_dfb_surf;
    const bool flip = front->e_strg == tvmw::gl::GL_STRG_WINDOW || front->e_strg == tvmw::gl::GL_STRG_LAYER;
    const DFBRectangle all = {0, 0, 1280, 720};
    for (auto _ : state) {
        d->SetClip(d, nullptr);
        d->SetBlittingFlags(d, DSBLIT_NOFX);
        d->Blit(d, s, &all, 0, 0);
        if (flip) d->Flip(d, nullptr, DSFLIP_NONE);
        dfb->WaitIdle(dfb);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1280 * 720 * 4);
}

// The bound: memcpy of the canvas's bytes.
void BM_CanvasMemcpy(benchmark::State &state) {
    std::vector<uint8_t> a(1280u * 720u * 4u, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.size()));
}

BENCHMARK(BM_Repaint20Opaque)->UseRealTime();
BENCHMARK(BM_Bare20Opaque)->UseRealTime();
BENCHMARK(BM_Repaint200Tiny)->UseRealTime();
BENCHMARK(BM_Repaint200TinyRegionBare)->UseRealTime();
BENCHMARK(BM_CanvasCopy)->UseRealTime();
BENCHMARK(BM_CanvasCopyDfb)->UseRealTime();
BENCHMARK(BM_CanvasMemcpy)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
