// The grid browser's costs that must not grow with the list: a load reads
// the whole list a page at a time (10,000 items against 1,000: the ratio
// should stay near 10), and the navigation of a key whose target is on the
// page reads only the page's copies (100,000 items against 100: the ratio
// should stay near 1). Both sizes of each run side by side in one program,
// on the headless display with a host whose callbacks only copy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/wgl_bench_init.h"
#include "x_wgl_bdr.h"
#include "x_wgl_frame.h"
#include "x_wgl_mbw.h"
#include "x_wgl_test.h"

namespace {

HANDLE_T g_canvas = NULL_HANDLE;

const WGL_WIDGET_INTF_T kFrame = {wgl_frame_inst_create, wgl_frame_inst_destroy, wgl_frame_default_proc,
                                  WGL_INTF_FLAG_FOCUSABLE};

bool start() {
    static const bool ok = [] {
        if (!tvmw::bench::wgl_start(&kFrame, &g_canvas)) return false;
        // The frame's content and the null border; the widget part is in.
        return x_wgl_frame_init(2) == WGLR_OK && x_wgl_bdr_null_init() == WGLR_OK && x_wgl_mbw_init() == WGLR_OK &&
               x_wgl_test_apps_start(1) == WGLR_OK;
    }();
    return ok;
}

// The host: every item plain, item 5 highlighted.
std::vector<uint32_t> g_states;
int32_t create_nfy(HANDLE_T, uintptr_t *, const WGL_MBW_ITEM_CTNR_INFO_T *) { return 1; }
int32_t none_nfy(uintptr_t, HANDLE_T, const WGL_MBW_ITEM_CTNR_INFO_T *) { return 0; }
int32_t upd(uintptr_t, HANDLE_T, uint16_t, uint32_t, uint32_t, uint32_t, WGL_MBW_ITEM_CTNR_T *) { return 0; }
int32_t upd_hlt(uintptr_t, HANDLE_T, uint16_t, uint32_t, uint32_t, WGL_MBW_ITEM_CTNR_T *) { return 0; }
int32_t state_nfy(uintptr_t, HANDLE_T, uint32_t, uint32_t) { return 0; }
int32_t get_data(uintptr_t, HANDLE_T, uint32_t f, uint32_t l, uint32_t, WGL_MBW_ITEM_DATA_T *pd) {
    for (uint32_t i = f; i <= l; ++i) pd[i - f].ui1_ver = 1;
    return 0;
}
int32_t get_state(uintptr_t, HANDLE_T, uint32_t f, uint32_t l, uint32_t *ps) {
    for (uint32_t i = f; i <= l; ++i) ps[i - f] = g_states[i];
    return 0;
}
int32_t reserved(uintptr_t, HANDLE_T) { return 0; }

struct Run {
    benchmark::State *st;
    uint32_t n;
    bool b_load;
};

void run_on_app(void *pv) {
    Run &r = *static_cast<Run *>(pv);
    benchmark::State &state = *r.st;
    g_states.assign(r.n, 0);
    g_states[5] = WGL_MBW_ITEM_STATE_HIGHLIGHTED;
    WGL_MBW_INIT_T d{};
    d.ui1_ver = 1;
    d.ui4_row_num = 3;
    d.ui4_col_num = 4;
    d.t_fct_tbl = {1,         1,         create_nfy, none_nfy,  upd,      upd_hlt,
                   state_nfy, state_nfy, get_data,   get_state, reserved, reserved};
    d.t_key_hdlr.ui1_ver = d.t_evn_hdlr.ui1_ver = d.t_nvgt_attr.ui1_ver = 1;
    d.i4_item_width = 100;
    d.i4_item_height = 80;
    d.t_hlt_info.ui1_ver = 1;
    d.t_frame_style.ui1_ver = 1;
    const GL_RECT_T rc = {0, 0, 460, 280};
    HANDLE_T b = NULL_HANDLE;
    if (x_wgl_mbw_create(g_canvas, &d, &rc, nullptr, nullptr, &b) != WGLR_OK || x_wgl_mbw_reload(b, r.n) != WGLR_OK) {
        state.SkipWithError("create");
        return;
    }
    if (r.b_load) {
        for (auto _ : state) {
            if (x_wgl_mbw_reload(b, r.n) != WGLR_OK) {
                state.SkipWithError("reload");
                break;
            }
        }
    } else {
        for (auto _ : state) {
            WGL_MBW_NVGT_INFO_T t{1, 0, 0, 0, 0, 0, 0};
            if (x_wgl_mbw_get_nvgt_info(b, 5, WGL_MBW_NVGT_RIGHT, &t) != WGLR_OK || t.ui4_target != 6) {
                state.SkipWithError("navigation");
                break;
            }
            benchmark::DoNotOptimize(t);
        }
    }
    (void)x_wgl_mbw_destroy(b);  // the benchmark's browser: its answer changes no figure
    (void)wgl_wm_sync(10000);
}

void run(benchmark::State &state, bool b_load) {
    if (!start()) {
        state.SkipWithError("display");
        return;
    }
    Run r{&state, static_cast<uint32_t>(state.range(0)), b_load};
    if (x_wgl_test_app_run(0, run_on_app, &r) != 0) std::abort();  // the loop never ended: nothing to report
    state.counters["items"] = static_cast<double>(r.n);
}

void BM_Reload(benchmark::State &state) { run(state, true); }
void BM_KeyOnThePage(benchmark::State &state) { run(state, false); }

BENCHMARK(BM_Reload)->Arg(1000)->Arg(10000)->UseRealTime();
BENCHMARK(BM_KeyOnThePage)->Arg(100)->Arg(100000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
