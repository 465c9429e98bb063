// Whole frames of the widget framework on the headless 1280 x 720 ARGB8888
// display: a synchronous full-canvas paint of a scene, each beside the bare
// graphics calls that draw the same pixels (canvas fill, the widgets'
// fills, lines, nine-part images and strings, the back-to-front copy) in one
// run. The bare calls draw on the canvas's own back and effect surfaces and
// copy to its front surface, the plane's, with the same synchronous copy:
// the headless display composes that surface onto its layer on every copy,
// a cost both sides pay. Scenes: the empty canvas, fifty bordered widgets,
// twenty nine-part backgrounds, ten half-transparent widgets, titles and
// text, one moving widget's tick, and two hundred tiny widgets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/wgl_bench_init.h"
#include "wgl/wgl_records.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"

namespace tvmw::wgl {
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace {

constexpr HANDLE_TYPE_T kType = WGL_WIDGET_TYPE_EDIT_BOX;
constexpr int32_t kW = 1280, kH = 720;
HANDLE_T g_canvas = NULL_HANDLE;

// The nine-part template of scene 3: 32 x 32 half-opaque pixels, parts of 11
// (the far ones from 21), as in bench/wgl_img_bench.
constexpr uint16_t kTpl = 32;
HANDLE_T g_tpl = NULL_HANDLE, g_tpl_surf = NULL_HANDLE;

bool make_template() {
    static std::vector<uint8_t> px(static_cast<size_t>(kTpl) * kTpl * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        const uint32_t c = 0xC0000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        std::memcpy(&px[i], &c, 4);
    }
    WGL_IMG_TPL_SRC_T rec{};
    rec.ui2_width = rec.ui2_height = kTpl;
    rec.ui1_bits_per_pixel = 32;
    rec.ui4_flags = 0x0306;  // nine-part, ARGB8888
    rec.ui4_data_len = static_cast<uint32_t>(px.size());
    rec.pui1_data = px.data();
    const GL_SURFACE_DESC_T s = {kTpl, kTpl, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    if (x_wgl_img_tpl_create(3, &rec, &g_tpl) != 0 || x_gl_surface_create(&s, &g_tpl_surf) != GLR_OK) return false;
    GL_LOCK_INFO_T t;
    if (x_gl_surface_lock(g_tpl_surf, nullptr, 0, &t) != GLR_OK) return false;
    for (uint32_t y = 0; y < kTpl; ++y) {
        std::memcpy(static_cast<uint8_t *>(t.at_subplane[0].pv_bits) + y * t.at_subplane[0].ui4_pitch,
                    &px[static_cast<size_t>(y) * kTpl * 4], kTpl * 4);
    }
    (void)x_gl_surface_unlock(g_tpl_surf, nullptr);  // the pixels are in place either way
    return true;
}

using tvmw::bench::argb;

const GL_COLOR_T kBk = argb(0xFF203040u), kLine = argb(0xFFF0F0F0u), kInk = argb(0xFFFFFF00u);
const UTF16_T kText[] = {'C', 'h', 'a', 'n', 'n', 'e', 'l', ' ', '1', '2'};

bool setup() {
    return x_wgl_test_register_type(kType) == WGLR_OK && x_wgl_bdr_uniform_init() == WGLR_OK &&
           x_wgl_bdr_raised_init() == WGLR_OK && x_wgl_bdr_timg_init() == WGLR_OK && make_template() &&
           x_wgl_test_default_font(FONT_DEJAVU) == 0;
}

bool start() { return tvmw::bench::wgl_start_with(setup, &g_canvas); }

// A scene's widgets live on an app thread for the whole run.
struct Scene {
    std::vector<HANDLE_T> widgets;
};

using tvmw::bench::wgl_on_app;

void *word(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

// A bordered widget: uniform border with the background filled, a frame
// line of width 2, optionally a title.
HANDLE_T bordered(GL_RECT_T r, uint32_t bdr, uint8_t alpha, bool title) {
    HANDLE_T h = NULL_HANDLE;
    if (x_wgl_create_widget(g_canvas, kType, 0, bdr, &r, nullptr, alpha, 0, nullptr, &h) != WGLR_OK) return NULL_HANDLE;
    WGL_COLOR_INFO_T c{};
    c.at_color[0] = c.at_color[1] = kBk;
    (void)x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_BK), &c);  // the border has the role
    c.at_color[0] = c.at_color[1] = kLine;
    (void)x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_FG), &c);  // as above
    (void)x_wgl_do_cmd(h, WGL_CMD_GL_SET_IS_BDR_DRAW_INTERIOR, word(1), nullptr);
    if (bdr == WGL_BORDER_RAISED) {
        // One ring in the one-pixel band.
        const WGL_INSET_T in = {1, 1, 1, 1};
        (void)x_wgl_do_cmd(h, WGL_CMD_GL_SET_INSET, const_cast<WGL_INSET_T *>(&in), nullptr);  // valid insets
        (void)x_wgl_do_cmd(h, WGL_CMD_BDR_RAISED_SET_WIDTH, word(1), nullptr);                 // any width is taken
    }
    if (bdr == WGL_BORDER_UNIFORM) {
        (void)x_wgl_do_cmd(h, WGL_CMD_BDR_UNFM_SET_LINE_WIDTH, word(2), nullptr);  // a valid width
        if (title) {
            c.at_color[0] = c.at_color[1] = kInk;
            (void)x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_TITLE_FG), &c);
            c.at_color[0] = c.at_color[1] = kBk;
            (void)x_wgl_do_cmd(h, WGL_CMD_GL_SET_BDR_COLOR, word(WGL_CLR_BDR_TITLE_BK), &c);
            WGL_BDR_TITLE_INFO_T ti{};
            ti.t_font.e_font_size = FE_FNT_SIZE_MEDIUM;
            ti.t_font.e_font_style = FE_STYLE_REGULAR;
            ti.t_font.e_cmap = FE_CMAP_ENC_UNICODE;
            ti.t_rc_ref = GL_RECT_T{0, 0, r.i4_right - r.i4_left, 30};
            ti.ui1_align = WGL_AS_CENTER_TOP;
            (void)x_wgl_do_cmd(h, WGL_CMD_BDR_UNFM_SET_TITLE_INFO, &ti, nullptr);
            (void)x_wgl_do_cmd(h, WGL_CMD_BDR_UNFM_SET_TITLE_TEXT, const_cast<UTF16_T *>(kText), word(10));
        }
    }
    (void)x_wgl_show(h, 0);  // drawn with the first frame anyway
    return h;
}

// A widget whose template-image border paints the nine-part background.
HANDLE_T nine_part(GL_RECT_T r) {
    HANDLE_T h = NULL_HANDLE;
    if (x_wgl_create_widget(g_canvas, kType, 0, WGL_BORDER_TIMG, &r, nullptr, 255, 0, nullptr, &h) != WGLR_OK)
        return NULL_HANDLE;
    WGL_IMG_INFO_T img{};
    img.e_type = 0;
    img.ah_img[0] = img.ah_img[1] = g_tpl;
    (void)x_wgl_do_cmd(h, WGL_CMD_BDR_TIMG_SET_BK_IMG, &img, nullptr);             // a valid set
    (void)x_wgl_do_cmd(h, WGL_CMD_GL_SET_IS_BDR_DRAW_INTERIOR, word(1), nullptr);  // as above
    (void)x_wgl_show(h, 0);                                                        // drawn with the first frame anyway
    return h;
}

std::vector<GL_RECT_T> grid(int cols, int rows, int w, int h, int gap) {
    std::vector<GL_RECT_T> v;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            v.push_back(
                GL_RECT_T{gap + x * (w + gap), gap + y * (h + gap), gap + x * (w + gap) + w, gap + y * (h + gap) + h});
    return v;
}

enum SceneKind { kEmpty = 1, kBordered = 2, kNinePart = 3, kAlpha = 4, kTitles = 5, kMoving = 6, kTiny = 7 };

std::vector<GL_RECT_T> scene_rects(int kind) {
    switch (kind) {
    case kBordered:
    case kTitles: return grid(10, 5, 118, 130, 8);
    case kNinePart: {
        // 5 x 4 overlapping 300 x 200 backgrounds, 240 and 170 apart.
        std::vector<GL_RECT_T> v;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) v.push_back(GL_RECT_T{8 + x * 240, 8 + y * 170, 308 + x * 240, 208 + y * 170});
        return v;
    }
    case kAlpha: return grid(5, 2, 200, 150, 40);
    case kMoving: return {GL_RECT_T{100, 100, 500, 400}};
    case kTiny: return grid(20, 10, 16, 16, 40);
    default: return {};
    }
}

// One frame of the framework (apart, for callgrind's --toggle-collect).
[[gnu::noinline]] void frame_step(int kind, HANDLE_T h_first, int32_t *px) {
    if (kind == kMoving) {
        // One tick of a 400 x 300 widget moving 8 pixels: the old and the
        // new place repainted.
        const int32_t x = *px, nx = x == 100 ? 108 : 100;
        GL_RECT_T r = {nx, 100, nx + 400, 400};
        (void)x_wgl_move(h_first, &r, 0);  // no repaint: the tick's paint follows
        const GL_RECT_T u = {std::min(x, nx), 100, std::max(x, nx) + 400, 400};
        (void)x_wgl_repaint(g_canvas, &u, TRUE);
        *px = nx;
    } else {
        (void)x_wgl_repaint(g_canvas, nullptr, TRUE);
    }
}

void BM_Frame(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    const int kind = static_cast<int>(state.range(0));
    const std::vector<GL_RECT_T> rects = scene_rects(kind);
    double made = 0;
    wgl_on_app([&] {
        std::vector<HANDLE_T> ws;
        for (const GL_RECT_T &r : rects)
            ws.push_back(kind == kNinePart ? nine_part(r)
                                           : bordered(r, kind == kTiny ? WGL_BORDER_RAISED : WGL_BORDER_UNIFORM,
                                                      kind == kAlpha ? 128 : 255, kind == kTitles));
        made = static_cast<double>(std::count_if(ws.begin(), ws.end(), [](HANDLE_T h) { return h != NULL_HANDLE; }));
        int32_t x = 100;
        for (auto _ : state) frame_step(kind, ws.empty() ? NULL_HANDLE : ws[0], &x);
        for (HANDLE_T h : ws) (void)x_wgl_destroy_widget(h);
    });
    state.counters["widgets"] = made;
}

struct Bare {
    HANDLE_T back, front, gc, gfx, fx, font;
};

// One frame of the bare calls (apart, for callgrind's --toggle-collect).
[[gnu::noinline]] void bare_step(const Bare &bs, int kind, const std::vector<GL_RECT_T> &rects, int32_t *px) {
    const HANDLE_T back = bs.back, front = bs.front, gc = bs.gc, gfx = bs.gfx, fx = bs.fx, font = bs.font;
    const GL_COLOR_T clear{};
    const GL_RECT_T all = {0, 0, kW, kH};
    int32_t x = *px;
    GL_RECT_T area = all;
    if (kind == kMoving) {
        const int32_t nx = x == 100 ? 108 : 100;
        area = GL_RECT_T{std::min(x, nx), 100, std::max(x, nx) + 400, 400};
        x = nx;
    }
    (void)x_gl_set_color(gc, &clear);
    (void)x_gl_fill_rect(gc, &area);
    for (GL_RECT_T r : rects) {
        if (kind == kMoving) r = GL_RECT_T{x, 100, x + 400, 400};
        const HANDLE_T g = kind == kAlpha ? gfx : gc;
        if (kind == kNinePart) {
            // The nine parts: corners of 11, edges and middle tiled.
            const int32_t w = r.i4_right - r.i4_left, h = r.i4_bottom - r.i4_top;
            const int32_t d0[3] = {0, 11, -11}, src[3] = {0, 11, 21};
            const uint32_t cl[3] = {11, static_cast<uint32_t>(w - 22), 11};
            const uint32_t rl[3] = {11, static_cast<uint32_t>(h - 22), 11};
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    (void)x_gl_pat_compose(g, g_tpl_surf, r.i4_left + (i == 2 ? w + d0[i] : d0[i]),
                                           r.i4_top + (j == 2 ? h + d0[j] : d0[j]), cl[i], rl[j], src[i], src[j], 11,
                                           11, 255, GL_COMPOSE_SRC_OVER);
            continue;
        }
        (void)x_gl_set_color(g, &kBk);
        (void)x_gl_fill_rect(g, &r);
        if (kind == kTiny) {
            // One bevel ring: four lines in two colours.
            const GL_POINT_T a = {r.i4_left, r.i4_top}, b = {r.i4_right - 1, r.i4_top},
                             c = {r.i4_left, r.i4_bottom - 1}, e = {r.i4_right - 1, r.i4_bottom - 1};
            (void)x_gl_set_color(g, &kLine);
            (void)x_gl_draw_line(g, &a, &c);
            (void)x_gl_draw_line(g, &a, &b);
            (void)x_gl_set_color(g, &kBk);
            (void)x_gl_draw_line(g, &b, &e);
            (void)x_gl_draw_line(g, &c, &e);
        } else {
            const GL_RECT_T sides[4] = {{r.i4_left + 3, r.i4_top + 3, r.i4_left + 5, r.i4_bottom - 3},
                                        {r.i4_left + 3, r.i4_top + 3, r.i4_right - 3, r.i4_top + 5},
                                        {r.i4_right - 5, r.i4_top + 3, r.i4_right - 3, r.i4_bottom - 3},
                                        {r.i4_left + 3, r.i4_bottom - 5, r.i4_right - 3, r.i4_bottom - 3}};
            (void)x_gl_set_color(g, &kLine);
            for (const GL_RECT_T &s : sides) (void)x_gl_fill_rect(g, &s);
        }
        if (kind == kTitles)
            (void)x_gl_draw_ustring_ex(g, r.i4_left + 20, r.i4_top, r.i4_top, kText, 10, nullptr, 0, font, &kInk, &kBk,
                                       nullptr, 0, 0, 0, 24, 0);
        if (kind == kAlpha)
            (void)x_gl_surface_compose(back, fx, r.i4_left, r.i4_top, r.i4_left, r.i4_top,
                                       static_cast<uint32_t>(r.i4_right - r.i4_left),
                                       static_cast<uint32_t>(r.i4_bottom - r.i4_top), 128, GL_COMPOSE_SRC_OVER, 0);
    }
    (void)x_gl_surface_blt(front, back, area.i4_left, area.i4_top, area.i4_left, area.i4_top,
                           static_cast<uint32_t>(area.i4_right - area.i4_left),
                           static_cast<uint32_t>(area.i4_bottom - area.i4_top), 0, GL_SYNC);
    *px = x;
}

// The same pixels with the graphics calls alone.
void BM_Bare(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    const int kind = static_cast<int>(state.range(0));
    const std::vector<GL_RECT_T> rects = scene_rects(kind);
    // The canvas's own surfaces: its back surface, its effect surface (one
    // of ours where it has none) and the plane's front surface.
    const tvmw::wgl::Canvas *cv = tvmw::wgl::canvas_of(g_canvas);
    GL_SURFACE_DESC_T d = {kW, kH, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T own_fx = NULL_HANDLE, gc = NULL_HANDLE, gfx = NULL_HANDLE, font = NULL_HANDLE;
    if (cv == nullptr) {
        state.SkipWithError("canvas");
        return;
    }
    const HANDLE_T back = cv->h_surf_back, front = cv->h_surf_front;
    if (cv->h_surf_effect == NULL_HANDLE) (void)x_gl_surface_create(&d, &own_fx);
    const HANDLE_T fx = cv->h_surf_effect != NULL_HANDLE ? cv->h_surf_effect : own_fx;
    (void)x_gl_create_graphics(back, nullptr, nullptr, &gc);
    (void)x_gl_create_graphics(fx, nullptr, nullptr, &gfx);
    WGL_FONT_INFO_T fi{};
    fi.e_font_size = FE_FNT_SIZE_MEDIUM;
    fi.e_font_style = FE_STYLE_REGULAR;
    fi.e_cmap = FE_CMAP_ENC_UNICODE;
    (void)wgl_font_create(&fi, &font);
    const Bare bare{back, front, gc, gfx, fx, font};
    int32_t x = 100;
    for (auto _ : state) bare_step(bare, kind, rects, &x);
    (void)wgl_font_free(font);  // ours
    for (HANDLE_T h : {gfx, gc, own_fx})
        if (h != NULL_HANDLE) (void)x_gl_obj_free(h);  // ours
    state.counters["widgets"] = static_cast<double>(rects.size());
}

void scenes(benchmark::internal::Benchmark *b) {
    for (int k : {kEmpty, kBordered, kNinePart, kAlpha, kTitles, kMoving, kTiny}) b->Arg(k);
}

BENCHMARK(BM_Frame)->Apply(scenes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare)->Apply(scenes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
