// "cl_Zip" against calling zlib directly with the same parameters (raw
// deflate, level 9, window bits 15, memory level 8, default strategy): the
// engine's registry, handle and argument checks should cost next to nothing.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "handle_host.h"
#include "x_cl.h"
#include "x_os.h"

namespace {

using Bytes = std::vector<uint8_t>;

// About 64 KiB of programme-guide-like text: compressible, but not trivially.
const Bytes &corpus() {
    static const Bytes data = [] {
        static const char *const words[] = {"news", "weather", "film",  "sport", "drama", "series",   "episode",
                                            "live", "repeat",  "music", "quiz",  "audio", "children", "documentary"};
        std::string s;
        // The fixed seed makes the text the same on every run; the unsigned arithmetic wraps
        // modulo 2^32 by definition.
        uint32_t x = 12345;
        while (s.size() < 65536) {
            x = x * 1103515245u + 12345u;
            char line[96];
            // No field uses the low eight bits of x, which repeat after short periods in a
            // generator of this kind. The first step gives x = 3554416254, hence hour 6, minute
            // 28, words 0 and 1, and 5 + 211 % 90 = 36: "06:28 news weather (36 min)". The 14 must
            // match the number of words.
            std::snprintf(line, sizeof line, "%02u:%02u %s %s (%u min)\n", (x >> 8) % 24, (x >> 13) % 60,
                          words[(x >> 16) % 14], words[(x >> 20) % 14], 5 + (x >> 24) % 90);
            s += line;
        }
        return Bytes(s.begin(), s.end());
    }();
    return data;
}

// The static runs this start-up once, at the first call, and both cl_Zip benchmarks share the
// handle. They call it before their loops, so none of it is timed.
HANDLE_T engine() {
    static const HANDLE_T h = [] {
        handle_lib_init(0);
        x_rtos_init();
        os_init(nullptr, 1);
        x_cl_zip_init();
        HANDLE_T h_eng = NULL_HANDLE;
        x_cl_open_eng("cl_Zip", nullptr, nullptr, &h_eng);
        return h_eng;
    }();
    return h;
}

// Sets up and tears down a stream in every call, so that cost is part of the zlib figure. The size
// of out is its capacity: the vector is not shrunk, and the return value says how many bytes
// count.
size_t zlib_deflate(const Bytes &in, Bytes *out) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    // One call with Z_FINISH completes the stream only if the output has room for all of it, hence
    // the 1024 spare bytes the callers add.
    deflate(&z, Z_FINISH);
    size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

// n_in is passed apart from the vector because the packed buffer is longer than the data in it.
size_t zlib_inflate(const Bytes &in, size_t n_in, Bytes *out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(n_in);
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    inflate(&z, Z_SYNC_FLUSH);
    size_t n = z.total_out;
    inflateEnd(&z);
    return n;
}

void BM_Compress_ClZip(benchmark::State &state) {
    const Bytes &in = corpus();
    Bytes out(in.size() + 1024);
    HANDLE_T h = engine();
    for (auto _ : state) {
        // Set again in each pass, since the call gets a pointer to n and may change it.
        size_t n = out.size();
        if (x_cl_compress(h, in.data(), in.size(), CL_PARAM_TYPE_NONE, nullptr, out.data(), &n) != CLR_OK) {
            state.SkipWithError("x_cl_compress failed");
            break;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Compress_Zlib(benchmark::State &state) {
    const Bytes &in = corpus();
    Bytes out(in.size() + 1024);
    for (auto _ : state) benchmark::DoNotOptimize(zlib_deflate(in, &out));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Decompress_ClZip(benchmark::State &state) {
    const Bytes &in = corpus();
    Bytes packed(in.size() + 1024), out(in.size());
    // Both decompression benchmarks unpack the output of zlib_deflate, so they read identical
    // input.
    size_t n_packed = zlib_deflate(in, &packed);
    HANDLE_T h = engine();
    for (auto _ : state) {
        size_t n = out.size();
        if (x_cl_decompress(h, packed.data(), n_packed, 0, CL_PARAM_TYPE_NONE, nullptr, out.data(), &n, nullptr) !=
            CLR_OK) {
            state.SkipWithError("x_cl_decompress failed");
            break;
        }
        benchmark::DoNotOptimize(n);
    }
    // Counts unpacked bytes, as the compression benchmarks do, not the smaller packed size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Decompress_Zlib(benchmark::State &state) {
    const Bytes &in = corpus();
    Bytes packed(in.size() + 1024), out(in.size());
    size_t n_packed = zlib_deflate(in, &packed);
    for (auto _ : state) benchmark::DoNotOptimize(zlib_inflate(packed, n_packed, &out));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

BENCHMARK(BM_Compress_ClZip);
BENCHMARK(BM_Compress_Zlib);
BENCHMARK(BM_Decompress_ClZip);
BENCHMARK(BM_Decompress_Zlib);

}  // namespace

BENCHMARK_MAIN();
