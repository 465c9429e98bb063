// Flash writes through the write-back cache against direct writes: 4 KiB
// writes over 1 MiB of the NAND stand-in (128 KiB erase blocks), the cached
// run's flush included. Direct writes rewrite a whole erase block (read,
// erase, write) for every 4 KiB; the cache writes each block back once.
// Judge by the ratio of the two times (target: cached at most 0.25).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench/os_bench_init.h"
#include "platform/storage.h"
#include "x_fm.h"
#include "x_fm_dev.h"

namespace {

constexpr uint32_t kErase = 128 * 1024;
constexpr uint32_t kSpan = 1024 * 1024;
constexpr uint32_t kWrite = 4096;
const char *const kNode = "/dev/mtdblock_bench";

void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string templ = tvmw::bench::fm_start();
        tvmw::bench::remove_at_exit(templ);
        if (x_fm_make_entry(NULL_HANDLE, kNode, FM_MODE_TYPE_BLK | 0644, FM_DEV_TYPE_FLASH2, 1) != FMR_OK) std::abort();
        tvmw::platform::FakeNand n;
        n.size = 2 * kSpan;
        n.erase_size = kErase;
        if (!tvmw::platform::storage_fake_nand_make(templ + kNode, n)) std::abort();
    });
}

void write_span(benchmark::State &state, uint8_t direct) {
    start();
    std::vector<uint8_t> data(kWrite, 0x5A);
    tvmw::platform::FakeNand before, after;
    std::string image = tvmw::platform::storage_platform().root + kNode;
    (void)tvmw::platform::storage_fake_nand_state(image, &before);
    for (auto _ : state) {
        HANDLE_T h = NULL_HANDLE;
        if (x_fm_open(NULL_HANDLE, kNode, FM_OPEN_RDWR, 0, direct, &h) != FMR_OK) std::abort();
        for (uint32_t off = 0; off < kSpan; off += kWrite) {
            data[0] = static_cast<uint8_t>(off >> 12);
            uint32_t done = 0;
            if (x_fm_write(h, data.data(), kWrite, &done) != FMR_OK) std::abort();
        }
        // The close flushes what the cache still holds.
        if (x_fm_close(h) != FMR_OK) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSpan);
    (void)tvmw::platform::storage_fake_nand_state(image, &after);
    // Block erases the flash saw per pass over the span.
    state.counters["erases"] =
        static_cast<double>(after.erases - before.erases) / static_cast<double>(state.iterations());
}

void BM_FlashWriteCached(benchmark::State &state) { write_span(state, 0); }
void BM_FlashWriteDirect(benchmark::State &state) { write_span(state, 1); }

BENCHMARK(BM_FlashWriteCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlashWriteDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
