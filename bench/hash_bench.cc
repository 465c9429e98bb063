// Hash table lookups against std::unordered_map<std::string, void *>, side by
// side, for short and long keys and tables of a thousand and of a hundred
// thousand entries (bucket count = entry count). Compare the items_per_second
// columns of the pairs with the same arguments. Keys are looked up in one
// shuffled order, the same on both sides: in the order they went in, the
// map's nodes (allocated one after another) would lie in the order they are
// read, which no caller's look-ups follow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "handle_host.h"
#include "x_hash.h"
#include "x_os.h"

namespace {

// n distinct keys of exactly len bytes (at least 8): a number that tells
// them apart, then letters.
std::vector<std::string> make_keys(size_t n, size_t len) {
    std::vector<std::string> keys;
    keys.reserve(n);
    char buf[32];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "k%07zu", i % 10000000u);
        std::string k(buf);
        while (k.size() < len) k += static_cast<char>('a' + (k.size() * 7 + i) % 26);
        k.resize(len);
        keys.push_back(k);
    }
    return keys;
}

// The order of the look-ups: every key once a round, shuffled with a fixed
// seed.
std::vector<uint32_t> look_up_order(size_t n) {
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(63));
    return order;
}

void BM_hash_get_obj(benchmark::State &state) {
    auto keys = make_keys(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
    HANDLE_T h = NULL_HANDLE;
    if (hash_create(static_cast<uint32_t>(keys.size()), &h) != HASHR_OK) {
        state.SkipWithError("hash_create failed");
        return;
    }
    for (size_t i = 0; i < keys.size(); ++i) hash_add_obj(h, keys[i].data(), keys[i].size(), &keys[i], nullptr);
    const auto order = look_up_order(keys.size());
    size_t i = 0;
    for (auto _ : state) {
        const std::string &k = keys[order[i]];
        void *obj = nullptr;
        benchmark::DoNotOptimize(hash_get_obj(h, k.data(), k.size(), &obj));
        benchmark::DoNotOptimize(obj);
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    hash_delete(h, nullptr);
}

void BM_unordered_map_find(benchmark::State &state) {
    auto keys = make_keys(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
    std::unordered_map<std::string, void *> map(keys.size());
    for (auto &k : keys) map.emplace(k, &k);
    const auto order = look_up_order(keys.size());
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(keys[order[i]]);
        benchmark::DoNotOptimize(it->second);
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The key index the tables must use (FNV-style over signed bytes, then the
// bucket), alone: what part of a look-up the hash itself takes.
void BM_key_index_only(benchmark::State &state) {
    auto keys = make_keys(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
    uint32_t n = static_cast<uint32_t>(keys.size());
    const auto order = look_up_order(keys.size());
    size_t i = 0;
    for (auto _ : state) {
        const std::string &k = keys[order[i]];
        uint32_t h = 0;
        for (unsigned char c : k) {
            h = (h ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)))) * 16777619u;
        }
        benchmark::DoNotOptimize(h % n);
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Names tell the table's entries and the key's length in bytes.
void args(benchmark::internal::Benchmark *b) {
    b->ArgNames({"entries", "key_bytes"});
    for (int64_t n : {1000, 100000}) {
        for (int64_t len : {8, 40}) b->Args({n, len});
    }
}

}  // namespace

BENCHMARK(BM_hash_get_obj)->Apply(args);
BENCHMARK(BM_unordered_map_find)->Apply(args);
BENCHMARK(BM_key_index_only)->Apply(args);

int main(int argc, char **argv) {
    handle_lib_init(0);
    if (x_rtos_init() != OSR_OK || os_init(nullptr, 1) != OSR_OK) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
