// Text widgets on the headless 1280 x 720 ARGB8888 display, each beside the
// bare calls that do the same work, in one run.
//
// Page step: a multi-line text widget holding 32,768 characters of words
// and paragraphs, its first line near the end; one page step (the widget's
// page command) and the layout of the page it shows, alternately down and
// up. Against breaking only that page's lines with direct
// wgl_get_break_line_pos calls from the page's first character. Without the
// content's kept line starts the widget breaks every earlier line again.
//
// Labels: sixteen single-line labels of 1200 x 28 (opaque background,
// 41 characters), a synchronous full-canvas repaint, against the canvas
// clear, per label the fill and x_gl_draw_ustring_ex of its text, then the
// back-to-front copy.
// bench-cpus: 1
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/wgl_bare_canvas.h"
#include "bench/wgl_bench_init.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_font.h"
#include "x_wgl_test.h"
#include "x_wgl_text.h"

namespace {

HANDLE_T g_canvas = NULL_HANDLE;

using tvmw::bench::argb;
using tvmw::bench::wgl_on_app;

const GL_COLOR_T kBk = argb(0xFF101820u), kInk = argb(0xFFF0F0F0u);

bool setup() {
    return wgl_init_default_sys_resource() == WGLR_OK && x_wgl_test_default_font(FONT_DEJAVU) == 0 &&
           x_wgl_bdr_null_init() == WGLR_OK && x_wgl_text_init(3) == WGLR_OK;
}

bool start() { return tvmw::bench::wgl_start_with(setup, &g_canvas); }

void *word(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

void set_colour(HANDLE_T h, uint32_t target, const GL_COLOR_T &c) {
    WGL_COLOR_INFO_T ci{};
    ci.ui4_kind = WGL_COLOR_SET_EXTEND;
    for (GL_COLOR_T &e : ci.at_color) e = c;
    (void)x_wgl_do_cmd(h, WGL_CMD_COMMON_SET_COLOR, word(target), &ci);  // a valid set
}

// Words of 2 to 9 letters, a paragraph break every 60 words: 32,768
// characters.
std::u16string long_text() {
    std::u16string t;
    uint32_t seed = 12345, words = 0;
    while (t.size() < 32768) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t n = 2 + (seed >> 16) % 8;
        for (uint32_t i = 0; i < n; ++i) t.push_back(static_cast<char16_t>(u'a' + (seed >> (i + 8)) % 26));
        t.push_back(++words % 60 == 0 ? u'\n' : u' ');
    }
    t.resize(32768);
    return t;
}

// ---- The page step -----------------------------------------------------------

constexpr GL_RECT_T kPageRect = {40, 20, 1240, 700};

struct Paged {
    HANDLE_T h = NULL_HANDLE;
    uint16_t total = 0, page = 0;
};

bool make_paged(Paged *p, const std::u16string &text) {
    GL_RECT_T r = kPageRect;
    if (x_wgl_create_widget(g_canvas, WGL_WIDGET_TYPE_TEXT, WGL_CONTENT_TYPE_TEXT, WGL_BORDER_NULL, &r, nullptr, 255,
                            WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_MAX_32768 | WGL_STL_TEXT_LINES_40, nullptr,
                            &p->h) != WGLR_OK)
        return false;
    WGL_INSET_T none{0, 0, 0, 0};
    (void)x_wgl_do_cmd(p->h, WGL_CNT_TEXT_SET_INSET, &none, nullptr);        // legal in the rectangle
    (void)x_wgl_do_cmd(p->h, WGL_CMD_TEXT_SET_SCRL_MODE, word(1), nullptr);  // a page a step
    return x_wgl_do_cmd(p->h, WGL_CNT_TEXT_SET_TEXT, const_cast<char16_t *>(text.c_str()),
                        word(static_cast<uint32_t>(text.size()))) == WGLR_OK &&
           x_wgl_do_cmd(p->h, WGL_CMD_TEXT_GET_LINE_COUNT, &p->total, nullptr) == WGLR_OK &&
           x_wgl_do_cmd(p->h, WGL_CMD_TEXT_GET_PAGE_LINES, &p->page, nullptr) == WGLR_OK && p->page > 0 &&
           p->total > 3 * p->page;
}

// fn(paged widget) on an application thread, the widget made over the long
// text and destroyed after; the state skipped when it cannot be made.
template <typename Fn>
void on_paged(benchmark::State &state, const std::u16string &text, Fn fn) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    wgl_on_app([&] {
        Paged p;
        if (!make_paged(&p, text)) {
            state.SkipWithError("text widget");
            return;
        }
        fn(p);
        (void)x_wgl_destroy_widget(p.h);
    });
}

void BM_PageStepNearEnd_widget(benchmark::State &state) {
    const std::u16string text = long_text();
    on_paged(state, text, [&](Paged &p) {
        const uint32_t first = p.total - 2u * p.page - 1u;
        (void)x_wgl_do_cmd(p.h, WGL_CMD_TEXT_SET_FIRST_LINE, word(first), nullptr);  // in the text
        uint16_t w = 0;
        (void)x_wgl_do_cmd(p.h, WGL_CMD_TEXT_GET_MAX_LINE_WIDTH, &w, nullptr);  // laid out once
        bool b_back = false;
        for (auto _ : state) {
            (void)x_wgl_do_cmd(p.h, WGL_CMD_TEXT_PAGE, word(b_back ? 1 : 0), word(0));  // a step inside the text
            (void)x_wgl_do_cmd(p.h, WGL_CMD_TEXT_GET_MAX_LINE_WIDTH, &w, nullptr);      // the page laid out
            b_back = !b_back;
        }
        state.counters["lines"] = p.total;
        state.counters["page"] = p.page;
    });
}

// The same page's lines by direct calls, from the page's first character
// found once before the loop.
void BM_PageStepNearEnd_bare(benchmark::State &state) {
    const std::u16string text = long_text();
    on_paged(state, text, [&](Paged &p) {
        HANDLE_T f = NULL_HANDLE;
        (void)x_wgl_do_cmd(p.h, WGL_CNT_TEXT_GET_FONT_HANDLE, &f, nullptr);  // made by the count
        static const UTF16_T kBreak[4] = {0x2D, 0x20, 0xAD, 0};
        static const UTF16_T kSpecial[1] = {0xAD};
        WGL_BREAK_LINE_INFO_T bi{};
        bi.h_font = f;
        bi.w2s_break = kBreak;
        bi.w2s_special = kSpecial;
        bi.i4_box_w = kPageRect.i4_right - kPageRect.i4_left;
        bi.ui2_stop_char = 0x0A;
        bi.ui2_special_num = 1;
        // The starts of the two pages the widget alternates between.
        const auto *t = reinterpret_cast<const UTF16_T *>(text.c_str());
        const uint32_t first = p.total - 2u * p.page - 1u;
        std::vector<uint32_t> starts;
        uint32_t used = 0;
        for (uint32_t line = 0; line <= first + p.page && used < text.size(); ++line) {
            if (line == first || line == first + p.page) starts.push_back(used);
            bi.w2s_text = t + used;
            bi.ui4_text_len = static_cast<uint32_t>(text.size()) - used;
            uint16_t stop = 0;
            WGL_BREAK_LINE_RESULT_T res{};
            if (wgl_get_break_line_pos(&bi, &stop, &res) != WGLR_OK || res.ui2_char_num == 0) break;
            used += res.ui2_char_num;
        }
        if (starts.size() != 2) {
            state.SkipWithError("page starts");
        } else {
            size_t k = 1;
            uint32_t sum = 0;
            for (auto _ : state) {
                uint32_t at = starts[k];
                uint16_t stop = 0;
                for (uint32_t line = 0; line < p.page && at < text.size(); ++line) {
                    bi.w2s_text = t + at;
                    bi.ui4_text_len = static_cast<uint32_t>(text.size()) - at;
                    WGL_BREAK_LINE_RESULT_T res{};
                    (void)wgl_get_break_line_pos(&bi, &stop, &res);  // a font that measures
                    at += res.ui2_char_num;
                    stop = stop > res.ui2_char_num ? static_cast<uint16_t>(stop - res.ui2_char_num) : 0;
                    sum += res.ui2_width;
                }
                k ^= 1;
            }
            benchmark::DoNotOptimize(sum);
        }
    });
}

BENCHMARK(BM_PageStepNearEnd_widget)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PageStepNearEnd_bare)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- Labels -----------------------------------------------------------------

constexpr int32_t kLabels = 16, kLabW = 1200, kLabH = 28, kLabX = 40, kLabY = 20, kLabPitch = 42;

GL_RECT_T label_rect(int32_t i) {
    const int32_t t = kLabY + i * kLabPitch;
    return GL_RECT_T{kLabX, t, kLabX + kLabW, t + kLabH};
}

std::u16string label_text(int32_t i) {
    std::string s = "Channel " + std::to_string(100 + i) + ": the evening news and weather";
    return std::u16string(s.begin(), s.end());
}

HANDLE_T label(int32_t i) {
    GL_RECT_T r = label_rect(i);
    HANDLE_T h = NULL_HANDLE;
    if (x_wgl_create_widget(g_canvas, WGL_WIDGET_TYPE_TEXT, WGL_CONTENT_TYPE_TEXT, WGL_BORDER_NULL, &r, nullptr, 255,
                            WGL_STL_BK_COLOR | WGL_STL_TEXT_MAX_128, nullptr, &h) != WGLR_OK)
        return NULL_HANDLE;
    set_colour(h, WGL_CLR_BK, kBk);
    set_colour(h, 2, kInk);  // the text
    WGL_INSET_T none{0, 0, 0, 0};
    (void)x_wgl_do_cmd(h, WGL_CNT_TEXT_SET_INSET, &none, nullptr);  // legal in the rectangle
    (void)x_wgl_do_cmd(h, WGL_CNT_TEXT_SET_ALIGN, word(WGL_AS_LEFT_TOP), nullptr);
    const std::u16string t = label_text(i);
    (void)x_wgl_do_cmd(h, WGL_CNT_TEXT_SET_TEXT, const_cast<char16_t *>(t.c_str()),
                       word(static_cast<uint32_t>(t.size())));  // within the capacity of 128
    (void)x_wgl_show(h, 0);                                     // drawn with the first frame anyway
    return h;
}

void BM_Labels16_widgets(benchmark::State &state) {
    const bool b = start();
    tvmw::bench::canvas_frames(state, b, g_canvas, [] {
        std::vector<HANDLE_T> ws;
        for (int32_t i = 0; i < kLabels; ++i) ws.push_back(label(i));
        return ws;
    });
}

// One frame of the bare calls (apart, for callgrind's --toggle-collect).
[[gnu::noinline]] void bare_step(const tvmw::bench::BareCanvas &b, const std::vector<std::u16string> &texts) {
    const GL_COLOR_T clear{};
    b.clear();
    for (int32_t i = 0; i < kLabels; ++i) {
        const GL_RECT_T r = label_rect(i);
        (void)x_gl_set_color(b.gc, &kBk);
        (void)x_gl_fill_rect(b.gc, &r);
        const std::u16string &t = texts[static_cast<size_t>(i)];
        (void)x_gl_draw_ustring_ex(b.gc, r.i4_left, r.i4_top, r.i4_top, reinterpret_cast<const UTF16_T *>(t.c_str()),
                                   static_cast<uint16_t>(t.size()), nullptr, 0, b.font, &kInk, &clear, &clear, 0, 0, 0,
                                   static_cast<uint16_t>(b.fh), 0);
    }
    b.flip();
}

void BM_Labels16_bare(benchmark::State &state) {
    tvmw::bench::BareCanvas b;
    if (!b.open(state, start(), g_canvas)) return;
    std::vector<std::u16string> texts;
    for (int32_t i = 0; i < kLabels; ++i) texts.push_back(label_text(i));
    for (auto _ : state) bare_step(b, texts);
    state.counters["widgets"] = kLabels;
}

BENCHMARK(BM_Labels16_widgets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Labels16_bare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
