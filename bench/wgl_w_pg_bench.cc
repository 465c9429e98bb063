// Progress bars and a ticker on the headless 1280 x 720 ARGB8888 display,
// each beside the bare graphics calls that draw the same pixels, in one run.
//
// Bars: sixteen level bars of 1200 x 28 with three levels and their value
// text, a synchronous full-canvas repaint, against the canvas clear, per bar
// the background, body and level fills and the value string, then the
// back-to-front copy. The ratio is what the framework and the content add:
// the paint pass, state selection, the lengths and the kept text.
//
// Ticker: one 1280 x 48 ticker's tick (step and repaint of its rectangle)
// called directly, the ticker's own thread held by manual time; against the
// bare calls of the same frame (the strip's self-copy by the step, the
// newly shown glyphs when the pen is due, the strip's window over the text
// background, the copy to the front), and beside re-rendering the visible
// text at each tick, what a ticker without its strip would do.
// bench-cpus: 1
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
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
#include "x_wgl_pg.h"
#include "x_wgl_test.h"
#include "x_wgl_tktp.h"

namespace tvmw::wgl {
Canvas *canvas_of(HANDLE_T h_canvas);
}

namespace {

constexpr int32_t kW = 1280, kH = 720;
constexpr int32_t kBars = 16, kBarW = 1200, kBarH = 28, kBarX = 40, kBarY = 20, kBarPitch = 42;
constexpr int32_t kLevel1 = 30, kLevel2 = 70;
HANDLE_T g_canvas = NULL_HANDLE;

using tvmw::bench::argb;
using tvmw::bench::wgl_on_app;

const GL_COLOR_T kBk = argb(0xFF101820u), kBody = argb(0xFF303840u), kInk = argb(0xFFF0F0F0u);
const GL_COLOR_T kLv[3] = {argb(0xFF20A040u), argb(0xFFC0A020u), argb(0xFFC03020u)};

bool setup() {
    x_wgl_test_time_manual();  // the ticker's thread waits on a clock nobody moves
    return wgl_init_default_sys_resource() == WGLR_OK && x_wgl_test_default_font(FONT_DEJAVU) == 0 &&
           x_wgl_bdr_null_init() == WGLR_OK && x_wgl_pg_init(3) == WGLR_OK && x_wgl_tktp_init(3) == WGLR_OK;
}

bool start() { return tvmw::bench::wgl_start_with(setup, &g_canvas); }

void *word(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

GL_RECT_T bar_rect(int32_t i) {
    const int32_t t = kBarY + i * kBarPitch;
    return GL_RECT_T{kBarX, t, kBarX + kBarW, t + kBarH};
}
int32_t bar_pos(int32_t i) { return 5 + i * 6; }

void set_colour(HANDLE_T h, uint32_t target, const GL_COLOR_T &c) {
    WGL_COLOR_INFO_T ci{};
    ci.ui4_kind = WGL_COLOR_SET_EXTEND;
    for (GL_COLOR_T &e : ci.at_color) e = c;
    (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(target), &ci);  // a valid set
}

HANDLE_T bar(int32_t i) {
    GL_RECT_T r = bar_rect(i);
    HANDLE_T h = NULL_HANDLE;
    if (x_wgl_create_widget(g_canvas, WGL_WIDGET_TYPE_PROGRESS_BAR,
                            WGL_DEFAULT_CONTENT_TYPE(WGL_WIDGET_TYPE_PROGRESS_BAR), WGL_BORDER_NULL, &r, nullptr, 255,
                            WGL_STL_BK_COLOR, nullptr, &h) != WGLR_OK)
        return NULL_HANDLE;
    set_colour(h, WGL_CLR_BK, kBk);
    set_colour(h, WGL_CLR_PG_BODY, kBody);
    set_colour(h, 2, kInk);  // the texts
    WGL_PG_LEVELS_T lv{3, {kLevel1, kLevel2, 0, 0}};
    (void)x_wgl_do_cmd(h, WGL_CNT_PG_SET_LEVELS, &lv, nullptr);  // inside the default range 0..100
    for (uint32_t k = 0; k < 3; ++k) set_colour(h, WGL_CLR_PG_LEVEL_1 + k, kLv[k]);
    (void)x_wgl_do_cmd(h, WGL_CMD_PG_SET_POS, word(static_cast<uint32_t>(bar_pos(i))), word(0));  // in range
    (void)x_wgl_show(h, 0);  // drawn with the first frame anyway
    return h;
}

void BM_Bars16_widgets(benchmark::State &state) {
    const bool b = start();
    tvmw::bench::canvas_frames(state, b, g_canvas, [] {
        std::vector<HANDLE_T> ws;
        for (int32_t i = 0; i < kBars; ++i) ws.push_back(bar(i));
        return ws;
    });
}

struct BareBar {
    std::u16string text;
    int32_t tw;
};

struct Bare {
    HANDLE_T back, front, gc, font;
    int32_t fh;
    std::vector<BareBar> bars;
};

// One frame of the bare calls (apart, for callgrind's --toggle-collect).
[[gnu::noinline]] void bare_step(const Bare &b) {
    const GL_COLOR_T clear{};
    const GL_RECT_T all = {0, 0, kW, kH};
    (void)x_gl_set_color(b.gc, &clear);
    (void)x_gl_fill_rect(b.gc, &all);
    for (int32_t i = 0; i < kBars; ++i) {
        const GL_RECT_T r = bar_rect(i);
        (void)x_gl_set_color(b.gc, &kBk);
        (void)x_gl_fill_rect(b.gc, &r);
        (void)x_gl_set_color(b.gc, &kBody);
        (void)x_gl_fill_rect(b.gc, &r);
        // Level k runs to its threshold or to the position, whichever comes first.
        const int32_t p = bar_pos(i), ends[3] = {kLevel1, kLevel2, 100};
        int32_t from = 0;
        for (int k = 0; k < 3 && from < p; ++k) {
            const int32_t to = p < ends[k] ? p : ends[k];
            const GL_RECT_T f = {r.i4_left + from * kBarW / 100, r.i4_top, r.i4_left + to * kBarW / 100, r.i4_bottom};
            (void)x_gl_set_color(b.gc, &kLv[k]);
            (void)x_gl_fill_rect(b.gc, &f);
            from = to;
        }
        const BareBar &t = b.bars[static_cast<size_t>(i)];
        const int32_t x = r.i4_left + ((kBarW - t.tw) >> 1), y = r.i4_top + ((kBarH - b.fh) >> 1);
        (void)x_gl_draw_ustring_ex(b.gc, x, y, y, reinterpret_cast<const UTF16_T *>(t.text.c_str()),
                                   static_cast<uint16_t>(t.text.size()), nullptr, 0, b.font, &kInk, &clear, &clear, 0,
                                   0, 0, static_cast<uint16_t>(b.fh), 0);
    }
    (void)x_gl_surface_blt(b.front, b.back, 0, 0, 0, 0, kW, kH, 0, GL_SYNC);
}

bool bare_start(benchmark::State &state, Bare *b) {
    if (!start()) {
        state.SkipWithError("display");
        return false;
    }
    const tvmw::wgl::Canvas *cv = tvmw::wgl::canvas_of(g_canvas);
    if (cv == nullptr) {
        state.SkipWithError("canvas");
        return false;
    }
    *b = Bare{cv->h_surf_back, cv->h_surf_front, NULL_HANDLE, NULL_HANDLE, 0, {}};
    (void)x_gl_create_graphics(b->back, nullptr, nullptr, &b->gc);
    WGL_FONT_INFO_T fi{};
    (void)x_wgl_get_system_font(&fi);  // the test font, installed at start
    (void)wgl_font_create(&fi, &b->font);
    int16_t fh = 0;
    (void)x_fe_get_height(b->font, &fh);
    b->fh = fh;
    return true;
}

void bare_end(const Bare &b) {
    (void)wgl_font_free(b.font);  // ours
    (void)x_gl_obj_free(b.gc);    // ours
}

void BM_Bars16_bare(benchmark::State &state) {
    Bare b{};
    if (!bare_start(state, &b)) return;
    for (int32_t i = 0; i < kBars; ++i) {
        const std::string s = std::to_string(bar_pos(i));
        BareBar t{std::u16string(s.begin(), s.end()), 0};
        int32_t th = 0;
        (void)x_fe_get_string_size(b.font, reinterpret_cast<const UTF16_T *>(t.text.c_str()),
                                   static_cast<int32_t>(t.text.size()), &t.tw, &th);
        b.bars.push_back(t);
    }
    for (auto _ : state) bare_step(b);
    bare_end(b);
    state.counters["widgets"] = kBars;
}

BENCHMARK(BM_Bars16_widgets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bars16_bare)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The ticker --------------------------------------------------------------

constexpr int32_t kTkW = 1280, kTkH = 48, kTkY = 600;
constexpr uint16_t kStep = 2;
const char16_t kNews[] =
    u"Weather: sunny spells in the north, showers later in the south - Traffic: the ring road is clear - "
    u"Sport: the home side won three to one - Markets: little change at the close - ";

void BM_TickerTick_widget(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    wgl_on_app([&] {
        GL_RECT_T r{0, kTkY, kTkW, kTkY + kTkH};
        WGL_TKTP_INIT_T init{0, {0, r}};
        HANDLE_T h = NULL_HANDLE;
        if (x_wgl_create_widget(g_canvas, WGL_WIDGET_TYPE_TICKER, WGL_CONTENT_TYPE_TICKER, WGL_BORDER_NULL, &r, nullptr,
                                255, reinterpret_cast<uintptr_t>(&init), nullptr, &h) != WGLR_OK) {
            state.SkipWithError("ticker");
            return;
        }
        // An opaque news band: background and text background alike.
        GL_COLOR_T bk = kBk, ink = kInk;
        (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(WGL_CLR_TKTP_BK), &bk);  // legal targets
        (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(WGL_CLR_TKTP_TEXT_BK), &bk);
        (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(WGL_CLR_TKTP_TEXT), &ink);
        (void)x_wgl_do_cmd(h, WGL_CMD_TKTP_SET_TEXT, const_cast<char16_t *>(kNews),
                           word(static_cast<uint32_t>(sizeof kNews / 2 - 1)));
        (void)x_wgl_do_cmd(h, WGL_CMD_TKTP_SET_STEP, word(kStep), nullptr);  // a legal step
        (void)x_wgl_show(h, 0);
        (void)x_wgl_repaint(g_canvas, nullptr, TRUE);
        WGL_TKTP_TICK_T res{};
        if (wgl_tktp_engine_tick_proc(h, &res) != WGLR_OK || res.ui4_code != WGL_TKTP_TICK_SLEEP) {
            state.SkipWithError("the ticker does not scroll");
        } else {
            for (auto _ : state) (void)wgl_tktp_engine_tick_proc(h, &res);
        }
        (void)x_wgl_destroy_widget(h);
    });
}

// The same frame by the bare calls: the strip moved left by the step, the
// glyph that comes due drawn at the strip's pen, the window laid over the
// text background and copied to the front.
struct BareTicker {
    HANDLE_T back, front, gc, font, strip, strip_gc;
    std::vector<int32_t> adv;  // per character
    int32_t fh, strip_w;
};

[[gnu::noinline]] void bare_tick(BareTicker &t, size_t &next, int32_t &pen) {
    const GL_COLOR_T clear{};
    (void)x_gl_surface_blt(t.strip, t.strip, 0, 0, kStep, 0, static_cast<uint32_t>(t.strip_w - kStep),
                           static_cast<uint32_t>(t.fh), 0, GL_SYNC);
    pen -= kStep;
    while (pen < t.strip_w - 64) {  // keep a glyph's width of text ready past the window
        const size_t i = next % (sizeof kNews / 2 - 1);
        const GL_RECT_T rest{pen, 0, t.strip_w, t.fh};
        (void)x_gl_set_color(t.strip_gc, &kBk);
        (void)x_gl_fill_rect(t.strip_gc, &rest);
        (void)x_gl_draw_ustring_ex(t.strip_gc, pen, 0, 0, reinterpret_cast<const UTF16_T *>(kNews + i), 1, nullptr, 0,
                                   t.font, &kInk, &kBk, &clear, 0, 0, 0, static_cast<uint16_t>(t.fh), 0);
        pen += t.adv[i];
        ++next;
    }
    const GL_RECT_T r{0, kTkY, kTkW, kTkY + kTkH};
    (void)x_gl_set_color(t.gc, &kBk);
    (void)x_gl_fill_rect(t.gc, &r);
    (void)x_gl_transp_blt(t.gc, t.strip, 0, kTkY + ((kTkH - t.fh) >> 1), 0, 0, kTkW, static_cast<uint32_t>(t.fh), 255,
                          0, &clear, nullptr);
    (void)x_gl_surface_blt(t.front, t.back, 0, kTkY, 0, kTkY, kTkW, kTkH, 0, GL_SYNC);
}

bool bare_ticker_start(benchmark::State &state, BareTicker *t) {
    Bare b{};
    if (!bare_start(state, &b)) return false;
    *t = BareTicker{b.back, b.front, b.gc, b.font, NULL_HANDLE, NULL_HANDLE, {}, b.fh, kTkW + 128};
    const GL_SURFACE_DESC_T d = {static_cast<uint32_t>(t->strip_w), static_cast<uint32_t>(t->fh), GL_COLORMODE_ARGB8888,
                                 NULL_HANDLE, NULL_HANDLE};
    if (x_gl_surface_create(&d, &t->strip) != GLR_OK ||
        x_gl_create_graphics(t->strip, nullptr, nullptr, &t->strip_gc) != GLR_OK) {
        state.SkipWithError("strip");
        return false;
    }
    for (size_t i = 0; i + 1 < sizeof kNews / 2; ++i) {
        int32_t w = 0, h = 0;
        (void)x_fe_get_string_size(t->font, reinterpret_cast<const UTF16_T *>(kNews + i), 1, &w, &h);
        t->adv.push_back(w);
    }
    return true;
}

void bare_ticker_end(const BareTicker &t) {
    (void)x_gl_obj_free(t.strip_gc);  // ours
    (void)x_gl_obj_free(t.strip);
    bare_end(Bare{t.back, t.front, t.gc, t.font, t.fh, {}});
}

void BM_TickerTick_bare(benchmark::State &state) {
    BareTicker t{};
    if (!bare_ticker_start(state, &t)) return;
    size_t next = 0;
    int32_t pen = 0;
    bare_tick(t, next, pen);  // the strip filled once, as the widget's first tick does
    for (auto _ : state) bare_tick(t, next, pen);
    bare_ticker_end(t);
}

// Without a strip: the visible text drawn again at its new offset each tick.
void BM_TickerTick_rerender(benchmark::State &state) {
    BareTicker t{};
    if (!bare_ticker_start(state, &t)) return;
    const GL_COLOR_T clear{};
    const GL_RECT_T r{0, kTkY, kTkW, kTkY + kTkH};
    const int32_t n = static_cast<int32_t>(sizeof kNews / 2 - 1), y = kTkY + ((kTkH - t.fh) >> 1);
    int32_t offset = 0;
    for (auto _ : state) {
        (void)x_gl_set_color(t.gc, &kBk);
        (void)x_gl_fill_rect(t.gc, &r);
        // The characters that reach into the window, from the first one the
        // offset leaves visible.
        int32_t x = 0, i = 0;
        while (i < n && x + t.adv[static_cast<size_t>(i)] <= offset) x += t.adv[static_cast<size_t>(i++)];
        int32_t k = i, end = x;
        while (k < n && end < offset + kTkW) end += t.adv[static_cast<size_t>(k++)];
        (void)x_gl_draw_ustring_ex(t.gc, x - offset, y, y, reinterpret_cast<const UTF16_T *>(kNews + i),
                                   static_cast<uint16_t>(k - i), nullptr, 0, t.font, &kInk, &clear, &clear, 0, 0, 0,
                                   static_cast<uint16_t>(t.fh), 0);
        (void)x_gl_surface_blt(t.front, t.back, 0, kTkY, 0, kTkY, kTkW, kTkH, 0, GL_SYNC);
        offset = end - offset < kTkW + 64 ? 0 : offset + kStep;  // round again before the text runs out
    }
    bare_ticker_end(t);
}

BENCHMARK(BM_TickerTick_widget)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TickerTick_bare)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TickerTick_rerender)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
