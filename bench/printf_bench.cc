// x_snprintf against glibc's snprintf, side by side per format: the pairs
// "<format>/x_snprintf" and "<format>/snprintf" run the same arguments into
// the same 64-byte buffer. Compare their times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "x_clib.h"

namespace {

using SnprintfFn = int (*)(char *, size_t, const char *, ...);

// Through pointers, so that the compiler turns neither call into something
// cheaper (such as snprintf "%s" into a string copy).
SnprintfFn volatile g_ours = x_snprintf;
SnprintfFn volatile g_libc = std::snprintf;

// Values vary between calls so that digit counts and branches do too.
constexpr int kInts[] = {7, -42, 123456, 2147483647, -99999, 31337, 0, 65535};
constexpr unsigned kUints[] = {0xdeadbeefu, 7u, 4096u, 100000u, 0xffu, 1u, 0x1234u, 42u};
constexpr const char *kStrs[] = {"hello", "middleware", "x",      "a longer text of words",
                                 "tv",    "formatted",  "output", "engine"};
constexpr double kDoubles[] = {3.14159, -0.001, 12345.678, 1e10, 0.5, 2.75, -123.25, 99.99};

// Which arguments a format takes.
enum class Args { kInt, kUint, kUintInt, kStr, kIntStrUint, kDouble };

int call(SnprintfFn fn, char *buf, const char *fmt, Args args, size_t i) {
    switch (args) {
    case Args::kInt: return fn(buf, 64, fmt, kInts[i]);
    case Args::kUint: return fn(buf, 64, fmt, kUints[i]);
    case Args::kUintInt: return fn(buf, 64, fmt, kUints[i], kInts[i]);
    case Args::kStr: return fn(buf, 64, fmt, kStrs[i]);
    case Args::kIntStrUint: return fn(buf, 64, fmt, kInts[i], kStrs[i], kUints[i]);
    case Args::kDouble: return fn(buf, 64, fmt, kDoubles[i]);
    }
    return 0;
}

struct Format {
    const char *fmt;
    Args args;
};

const Format kFormats[] = {
    {"%d", Args::kInt},
    {"%08x", Args::kUint},
    {"%-10u|%5d", Args::kUintInt},
    {"%s", Args::kStr},
    {"%-20s", Args::kStr},
    {"%.5s", Args::kStr},
    {"id=%d name=%s size=%u", Args::kIntStrUint},
    // Floating point is not a speed target; shown for information.
    {"%f", Args::kDouble},
    {"%.3e", Args::kDouble},
};

void bench(benchmark::State &state, SnprintfFn volatile *fn, const Format &f) {
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(*fn, buf, f.fmt, f.args, i++ & 7));
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char **argv) {
    for (const Format &f : kFormats) {
        benchmark::RegisterBenchmark((std::string(f.fmt) + "/x_snprintf").c_str(),
                                     [&f](benchmark::State &s) { bench(s, &g_ours, f); });
        benchmark::RegisterBenchmark((std::string(f.fmt) + "/snprintf").c_str(),
                                     [&f](benchmark::State &s) { bench(s, &g_libc, f); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
