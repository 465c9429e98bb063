// The formatted-text view's row viewport: one scroll step with the visible
// run at row 2,000 of 2,100, beside a bare walk of 2,000 row links (the
// least any step from an index must do). The ratio is what the step adds:
// the re-check of the run, the fill and the move.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "x_wgl_hts.h"

namespace {

constexpr int kRows = 2100;
constexpr uint16_t kAt = 2000;

struct Doc {
    WGL_HTMGR_T d{};
    WGL_HTMGR_PARAG_T parag{};
    std::vector<std::unique_ptr<WGL_HTMGR_ROW_T>> rows;

    Doc() {
        WGL_HTMGR_ROW_T *prev = &d.t_row_head;
        for (int i = 0; i < kRows; ++i) {
            rows.push_back(std::make_unique<WGL_HTMGR_ROW_T>());
            WGL_HTMGR_ROW_T *r = rows.back().get();
            r->ui2_height = 20;
            r->pt_parag = &parag;
            r->pt_prev = prev;
            prev->pt_next = r;
            prev = r;
        }
        parag.pt_first_row = rows.front().get();
        parag.pt_last_row = rows.back().get();
        d.ui2_row_num = kRows;
    }
};

void BM_hts_vp_scroll_step_at_2000(benchmark::State &state) {
    Doc doc;
    WGL_HTS_VP_T vp;
    uint8_t changed = 0;
    (void)wgl_hts_vp_init(&vp, 0, 200, &doc.d);
    if (wgl_hts_vp_set_first(&vp, kAt, &changed) != 0) state.SkipWithError("set_first");
    bool down = true;
    for (auto _ : state) {
        const int32_t r = down ? wgl_hts_vp_scrl_down(&vp, 1, &changed) : wgl_hts_vp_scrl_up(&vp, 1, &changed);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(changed);
        down = !down;
    }
    if (vp.ui2_first != kAt && vp.ui2_first != kAt + 1) state.SkipWithError("the run moved away");
}
BENCHMARK(BM_hts_vp_scroll_step_at_2000);

void BM_walk_2000_row_links(benchmark::State &state) {
    Doc doc;
    for (auto _ : state) {
        const WGL_HTMGR_ROW_T *r = doc.d.t_row_head.pt_next;
        for (int i = 0; i < kAt && r != nullptr; ++i) {
            r = r->pt_next;
            benchmark::DoNotOptimize(r);
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_walk_2000_row_links);

}  // namespace

BENCHMARK_MAIN();
