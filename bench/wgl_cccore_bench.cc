// Posting a caption command, side by side with the bare x_msg_q_send of a
// 156-byte message it is judged against (docs/performance.md: a post at
// most 1.2 times the bare send). Both fill a queue of 256 in batches of 200
// from a thread of the OS layer (only such threads may take messages off a
// queue); the queues are emptied between batches with the timer stopped.
// The core runs without surfaces (no display needed) and its thread is
// held, so that nothing is received while the batch is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "bench/os_bench_init.h"
#include "tests/os/os_thread_runner.h"
#include "wgl/widgets/cc/wgl_cc.h"
#include "x_msg_q.h"

namespace {

constexpr int kBatch = 200;
constexpr HANDLE_T kWidget = 0x1234;  // registered; never run: the thread is held

void core_start() {
    tvmw::bench::os_start();
    static bool b_done = false;
    if (b_done) return;
    b_done = true;
    (void)wgl_cccore_init(1280, 720, GL_COLORMODE_ARGB8888, 0);
    (void)wgl_cccore_create_cc(kWidget);
    (void)wgl_cccore_pause(TRUE);
}

// Runs fn on a new thread of the OS layer and waits until it has returned.
void on_os_thread(std::function<void()> fn) {
    tvmw::test::OsThreadRunner t(std::move(fn), 100);
    while (!t.join(std::chrono::hours(1))) {}
}

void BM_CcPost(benchmark::State &state) {
    core_start();
    on_os_thread([&] {
        uint8_t payload[16];
        std::memset(payload, 7, sizeof payload);
        for (auto _ : state) {
            for (int i = 0; i < kBatch; ++i)
                benchmark::DoNotOptimize(wgl_cccore_post_msg(kWidget, WGL_CCCORE_MSG_KIND_CMD, 0x10001C24, 8, 0,
                                                             payload, sizeof payload, WGL_CCCORE_PRI_NORMAL));
            state.PauseTiming();
            (void)wgl_cccore_clear_queue();
            state.ResumeTiming();
        }
    });
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_BareSend156(benchmark::State &state) {
    core_start();
    HANDLE_T q = NULL_HANDLE;
    if (x_msg_q_create(&q, "bench_cc_ref", 156, 256) != OSR_OK) {
        state.SkipWithError("x_msg_q_create failed");
        return;
    }
    on_os_thread([&] {
        uint8_t msg[156];
        std::memset(msg, 7, sizeof msg);
        for (auto _ : state) {
            for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(x_msg_q_send(q, msg, sizeof msg, 200));
            state.PauseTiming();
            uint8_t buf[156];
            size_t z = sizeof buf;
            uint16_t idx = 0;
            while (x_msg_q_receive(&idx, buf, &z, &q, 1, X_MSGQ_OPTION_NOWAIT) == OSR_OK) z = sizeof buf;
            state.ResumeTiming();
        }
    });
    (void)x_msg_q_delete(q);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_CcPost);
BENCHMARK(BM_BareSend156);

}  // namespace

BENCHMARK_MAIN();
