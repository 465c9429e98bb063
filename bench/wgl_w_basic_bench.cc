// Forty buttons, each an image and a line of text centred on a colour
// background, on the headless 1280 x 720 ARGB8888 display: a synchronous
// full-canvas paint of the widgets beside the bare graphics calls that draw
// the same pixels (canvas clear, per button the background fill, the
// image's compose and the string, then the back-to-front copy) in one run.
// The bare calls draw on the canvas's own back surface and copy to its
// front surface with the same synchronous copy, a cost both sides pay. The
// ratio is what the framework and the button add: the paint pass over the
// widget tree, the content's state selection and its cached layout.
// bench-cpus: 1
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/wgl_bare_canvas.h"
#include "bench/wgl_bench_init.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_btn.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"

namespace {

// Eight columns of five buttons of 144 x 64, 12 apart; a 24 x 24 image and
// a gap of 6 before the text.
constexpr int32_t kBw = 144, kBh = 64, kSpace = 12, kImg = 24, kGap = 6;
constexpr uint16_t kTextLen = 6;
const UTF16_T kText[kTextLen + 1] = {'F', 'i', 'l', 'm', ' ', '4', 0};
HANDLE_T g_canvas = NULL_HANDLE, g_img = NULL_HANDLE, g_img_surf = NULL_HANDLE;

using tvmw::bench::argb;

const GL_COLOR_T kBk = argb(0xFF203040u), kInk = argb(0xFFF0F0F0u);

// The image: half-opaque pixels, composed over the background.
bool make_image() {
    const GL_SURFACE_DESC_T d = {kImg, kImg, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    if (x_gl_surface_create(&d, &g_img_surf) != GLR_OK) return false;
    GL_LOCK_INFO_T t;
    if (x_gl_surface_lock(g_img_surf, nullptr, 0, &t) != GLR_OK) return false;
    for (uint32_t y = 0; y < kImg; ++y) {
        uint8_t *row = static_cast<uint8_t *>(t.at_subplane[0].pv_bits) + y * t.at_subplane[0].ui4_pitch;
        for (uint32_t x = 0; x < kImg; ++x) {
            const uint32_t c = 0xC0000000u | ((x * 2654435761u + y * 40503u) >> 8);
            std::memcpy(row + 4 * x, &c, 4);
        }
    }
    (void)x_gl_surface_unlock(g_img_surf, nullptr);  // the pixels are in place either way
    return x_wgl_img_tpl_create_by_surf(WGL_IMG_TPL_TYPE_SINGLE, g_img_surf, &g_img) == WGLR_OK;
}

bool setup() {
    return wgl_init_default_sys_resource() == WGLR_OK && x_wgl_test_default_font(FONT_DEJAVU) == 0 &&
           x_wgl_bdr_null_init() == WGLR_OK && x_wgl_button_init(3) == WGLR_OK && make_image();
}

bool start() { return tvmw::bench::wgl_start_with(setup, &g_canvas); }

void *word(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

std::vector<GL_RECT_T> rects() {
    std::vector<GL_RECT_T> v;
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const int32_t l = kSpace + x * (kBw + kSpace), t = kSpace + y * (kBh + kSpace);
            v.push_back(GL_RECT_T{l, t, l + kBw, t + kBh});
        }
    return v;
}

// A button with the image and the text centred, its colours set.
HANDLE_T button(GL_RECT_T r) {
    HANDLE_T h = NULL_HANDLE;
    if (x_wgl_create_widget(g_canvas, WGL_WIDGET_TYPE_BUTTON, WGL_DEFAULT_CONTENT_TYPE(WGL_WIDGET_TYPE_BUTTON),
                            WGL_BORDER_NULL, &r, nullptr, 255, WGL_STL_BK_COLOR, nullptr, &h) != WGLR_OK)
        return NULL_HANDLE;
    WGL_COLOR_INFO_T c{};
    c.ui4_kind = WGL_COLOR_SET_EXTEND;
    for (GL_COLOR_T &e : c.at_color) e = kBk;
    (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(WGL_CLR_BK), &c);  // a valid set
    for (GL_COLOR_T &e : c.at_color) e = kInk;
    (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(WGL_CLR_BTN_TEXT), &c);  // as above
    WGL_IMG_INFO_T img{};
    img.e_type = WGL_COLOR_SET_EXTEND;
    for (HANDLE_T &e : img.ah_img) e = g_img;
    (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_IMAGE, word(WGL_IMG_BTN_FG), &img);        // as above
    (void)x_wgl_do_cmd(h, WGL_CNT_BTN_SET_IMG_TEXT_GAP, word(kGap), nullptr);           // any gap is taken
    (void)x_wgl_do_cmd(h, WGL_CNT_BTN_SET_ALIGN, word(WGL_AS_CENTER_CENTER), nullptr);  // a legal alignment
    (void)x_wgl_do_cmd(h, WGL_CNT_BTN_SET_TEXT, const_cast<UTF16_T *>(kText), word(kTextLen));
    (void)x_wgl_show(h, 0);  // drawn with the first frame anyway
    return h;
}

void BM_Buttons40_widgets(benchmark::State &state) {
    const bool b = start();
    tvmw::bench::canvas_frames(state, b, g_canvas, [] {
        std::vector<HANDLE_T> ws;
        for (const GL_RECT_T &r : rects()) ws.push_back(button(r));
        return ws;
    });
}

// One frame of the bare calls (apart, for callgrind's --toggle-collect).
[[gnu::noinline]] void bare_step(const tvmw::bench::BareCanvas &b, int32_t tw, const std::vector<GL_RECT_T> &rs) {
    const GL_COLOR_T clear{};
    b.clear();
    // The centred layout: the image, the gap and the text in the middle.
    const int32_t x1 = (kBw - kGap - tw - kImg) >> 1, iy = (kBh - kImg) >> 1, ty = (kBh - b.fh) >> 1;
    for (const GL_RECT_T &r : rs) {
        (void)x_gl_set_color(b.gc, &kBk);
        (void)x_gl_fill_rect(b.gc, &r);
        (void)x_gl_pat_compose(b.gc, g_img_surf, r.i4_left + x1, r.i4_top + iy, kImg, kImg, 0, 0, kImg, kImg, 255,
                               GL_COMPOSE_SRC_OVER);
        (void)x_gl_draw_ustring_ex(b.gc, r.i4_left + x1 + kImg + kGap, r.i4_top + ty, r.i4_top + ty, kText, kTextLen,
                                   nullptr, 0, b.font, &kInk, &clear, &clear, 0, 0, 0, 0, 0);
    }
    b.flip();
}

// The same pixels with the graphics calls alone.
void BM_Buttons40_bare(benchmark::State &state) {
    tvmw::bench::BareCanvas b;
    if (!b.open(state, start(), g_canvas)) return;
    int32_t tw = 0, th = 0;
    (void)x_fe_get_string_size(b.font, kText, kTextLen, &tw, &th);
    const std::vector<GL_RECT_T> rs = rects();
    if (kImg + kGap + tw > kBw) {
        state.SkipWithError("the text does not fit the button: the widgets would draw less");
    } else {
        for (auto _ : state) bare_step(b, tw, rs);
    }
    state.counters["widgets"] = static_cast<double>(rs.size());
}

BENCHMARK(BM_Buttons40_widgets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Buttons40_bare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
