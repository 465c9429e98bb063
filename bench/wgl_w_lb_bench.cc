// The list box on the headless display, side by side with itself at two
// sizes or two places: a highlight step (the procedure and the repaint of
// the dirty rectangles) at element 9,990 against element 10 of a
// 10,000-element list; page down through 10,000 elements against 1,000; a
// full paint with the view at 9,990 against the view at 0; the count set to
// 10,000 against 1,000. The ratios say whether the cost follows the distance
// moved (it should) or the index (it should not).
#include <benchmark/benchmark.h>

#include <functional>

#include "bench/wgl_bench_init.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_lb.h"
#include "x_wgl_test.h"
#include "x_wgl_tool.h"

namespace {

HANDLE_T g_canvas = NULL_HANDLE;
HANDLE_T g_lb = NULL_HANDLE;
constexpr uint32_t kNext = 0x3F003u, kPrev = 0x3F002u, kPageDown = 0x3F011u;

int32_t frame_create(void **ppv_inst, const WGL_CREATE_INFO_T *) {
    *ppv_inst = nullptr;
    return 0;
}
int32_t frame_destroy(void *) { return 0; }
int32_t frame_proc(HANDLE_T, uint32_t, void *, void *) { return 0; }
const WGL_WIDGET_INTF_T kFrameIntf{frame_create, frame_destroy, frame_proc, 0};

void run_fn(void *pv) { (*static_cast<std::function<void()> *>(pv))(); }
void on_app(std::function<void()> fn) { (void)x_wgl_test_app_run(0, run_fn, &fn); }  // 60 s is ample

void *w(uint32_t v) { return x_wgl_test_word(v); }

// The stack and one shown list box of one text column, 200 x 300 with
// 20-pixel elements: thirteen per page.
bool start() {
    static bool ok = [] {
        if (!tvmw::bench::wgl_start(&kFrameIntf, &g_canvas) || wgl_init_default_sys_resource() != WGLR_OK ||
            x_wgl_test_default_font(FONT_DEJAVU) != 0 || x_wgl_bdr_null_init() != WGLR_OK ||
            x_wgl_listbox_init(3) != WGLR_OK || x_wgl_test_apps_start(1) != WGLR_OK)
            return false;
        static const WGL_LB_COL_INIT_T col{WGL_LB_COL_TYPE_TEXT, WGL_ALIGN_LEFT_CENTER, 180, 16};
        static const WGL_LB_INIT_T init{0, 0, 1, &col, 20, 2};
        bool made = false;
        on_app([&] {
            GL_RECT_T r{20, 20, 220, 320};
            made =
                x_wgl_create_widget(g_canvas, WGL_WIDGET_TYPE_LIST_BOX, WGL_CONTENT_TYPE_LIST_BOX, WGL_BORDER_NULL, &r,
                                    nullptr, 255, reinterpret_cast<uintptr_t>(&init), nullptr, &g_lb) == WGLR_OK &&
                x_wgl_show(g_lb, 1) == WGLR_OK;
        });
        return made;
    }();
    return ok;
}

int32_t cmd(uint32_t c, void *p1 = nullptr, void *p2 = nullptr) { return x_wgl_do_cmd(g_lb, c, p1, p2); }

// n elements, each with its name.
bool fill(uint32_t n) {
    WGL_LB_KEY_MAP_T km{kNext, kPrev, 0x4F000u, 0x3F010u, kPageDown};
    if (cmd(WGL_CMD_LB_SET_KEY_MAP, &km) != WGLR_OK || cmd(WGL_CMD_LB_SET_ELEM_NUM, w(0)) != WGLR_OK ||
        cmd(WGL_CMD_LB_SET_ELEM_NUM, w(n)) != WGLR_OK)
        return false;
    static const UTF16_T name[] = {'C', 'h', 'a', 'n', 'n', 'e', 'l', 0};
    for (uint32_t i = 0; i < n; i += 97) (void)cmd(WGL_CMD_LB_SET_CELL_TEXT, w(i << 16), const_cast<UTF16_T *>(name));
    return true;
}

int32_t key(uint32_t k) { return wgl_lb_default_proc(g_lb, WGL_MSG_KEY_DOWN, w(k), nullptr); }

void BM_NextKeyAt(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    on_app([&] {
        if (!fill(10000) || cmd(WGL_CMD_LB_SET_HLT, w(static_cast<uint32_t>(state.range(0))), w(1)) != WGLR_OK ||
            cmd(WGL_CMD_LB_SHOW_HLT) != WGLR_OK) {
            state.SkipWithError("list");
            return;
        }
        for (auto _ : state) {
            if (key(kNext) != WGLR_OK || key(kPrev) != WGLR_OK) {
                state.SkipWithError("key");
                break;
            }
        }
    });
}

void BM_PageDownThrough(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    on_app([&] {
        if (!fill(n)) {
            state.SkipWithError("list");
            return;
        }
        for (auto _ : state) {
            state.PauseTiming();
            (void)cmd(WGL_CMD_LB_SET_HLT_AT, w(0), w(0));
            state.ResumeTiming();
            uint16_t h = 0;
            while (h + 1u < n) {
                if (key(kPageDown) != WGLR_OK || cmd(WGL_CMD_LB_GET_HLT, &h) != WGLR_OK) {
                    state.SkipWithError("page");
                    return;
                }
            }
        }
    });
}

void BM_FullPaintAt(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    on_app([&] {
        const auto first = static_cast<uint32_t>(state.range(0));
        if (!fill(10000) || cmd(WGL_CMD_LB_SET_VIEW, w(first), w(0)) != WGLR_OK) {
            state.SkipWithError("list");
            return;
        }
        for (auto _ : state) {
            if (x_wgl_repaint(g_lb, nullptr, TRUE) != WGLR_OK) {
                state.SkipWithError("paint");
                break;
            }
        }
    });
}

void BM_SetElemNumTo(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    on_app([&] {
        for (auto _ : state) {
            state.PauseTiming();
            (void)cmd(WGL_CMD_LB_SET_ELEM_NUM, w(0));
            state.ResumeTiming();
            if (cmd(WGL_CMD_LB_SET_ELEM_NUM, w(n)) != WGLR_OK) {
                state.SkipWithError("count");
                break;
            }
        }
    });
}

BENCHMARK(BM_NextKeyAt)->Arg(10)->Arg(9990)->UseRealTime();
BENCHMARK(BM_PageDownThrough)->Arg(1000)->Arg(10000)->UseRealTime();
BENCHMARK(BM_FullPaintAt)->Arg(0)->Arg(9990)->UseRealTime();
BENCHMARK(BM_SetElemNumTo)->Arg(1000)->Arg(10000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
