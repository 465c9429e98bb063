// Record database against SQLite (":memory:", prepared statements, one
// transaction) on the same 64-byte records (32-bit key and 60 payload
// bytes), N = 100, 1k, 10k, 60k. Creating, opening, the schema and preparing
// statements are outside the timed part on both sides. Pairs: add, then the
// sorted list of the key (mode 7 and db_sort_rec / INSERT into a table with a
// key index, which keeps its index as it goes); keyed lookup (sorted find and
// read / indexed SELECT); db_read_rec, a linear search / SELECT through an
// unindexed column, a scan that stops at the first row found; sorted listing
// after one change / SELECT ORDER BY key; 5000 mode-6 upserts / INSERT OR
// REPLACE with a unique key index. Compare items_per_second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/os_bench_init.h"
#include "x_db.h"

namespace {

const DB_FIELD_T kKey = DB_MAKE_FIELD_TYPE(1, 13);
const DB_FIELD_T kPay = DB_MAKE_FIELD_TYPE(2, 32);
const DB_FIELD_INFO_T kFields[] = {{kKey, 1, 0}, {kPay, 60, 0}};
const DB_FIELD_T kBoth[] = {kKey, kPay};

void start() {
    tvmw::bench::os_start();
    static bool done = false;
    if (!done) {
        (void)db_core_init(16);  // once per process
        done = true;
    }
}

uint32_t key_of(uint32_t i) { return i * 2654435761u; }

// Record numbers to look up, spread over the whole table from the first
// probe on: a step near 0.618 n that is coprime to n visits every record once
// per n probes, so a side that runs fewer iterations meets the same mean
// depth of a linear scan (counting up from 0 would favour it).
class Probe {
public:
    explicit Probe(uint32_t n) : n_(n), step_(n > 1 ? static_cast<uint32_t>(n * 0.618) : 1) {
        while (gcd(step_, n_) != 1) ++step_;
    }
    uint32_t next() {
        const uint32_t r = i_;
        i_ = static_cast<uint32_t>((uint64_t{i_} + step_) % n_);
        return r;
    }

private:
    static uint32_t gcd(uint32_t a, uint32_t b) { return b == 0 ? a : gcd(b, a % b); }
    uint32_t n_, step_, i_ = 0;
};

struct Db {
    HANDLE_T h = NULL_HANDLE;
    explicit Db(uint32_t n) {
        start();
        const uint16_t block = static_cast<uint16_t>(n > 60000 ? 60000 : (n == 0 ? 1 : n));
        if (db_create(block, DB_MEM_POLICY_GROW, "bench", 2, kFields, 1, &kKey, nullptr, nullptr, &h) != DBR_OK) h = 0;
    }
    ~Db() {
        if (h != NULL_HANDLE) (void)db_delete(h, "bench");
    }
    void fill(uint32_t n, uint8_t mode = DB_WRITE_MODE_ADD) const {
        uint8_t pay[60];
        std::memset(pay, 0x5A, sizeof pay);
        (void)db_write_lock(h);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t k = key_of(i);
            const void *kv[] = {&k};
            const void *vals[] = {&k, pay};
            (void)db_write_rec(h, kv, vals, mode);
        }
        (void)db_write_unlock(h);
    }
};

struct Sql {
    sqlite3 *db = nullptr;
    sqlite3_stmt *ins = nullptr;
    sqlite3_stmt *rep = nullptr;
    sqlite3_stmt *sel = nullptr;
    sqlite3_stmt *all = nullptr;
    explicit Sql(bool indexed = true) {
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db,
                     indexed ? "CREATE TABLE t(k INTEGER, p BLOB); CREATE INDEX ik ON t(k);"
                             : "CREATE TABLE t(k INTEGER, p BLOB);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
        sqlite3_prepare_v2(db, "SELECT p FROM t WHERE k = ?", -1, &sel, nullptr);
        sqlite3_prepare_v2(db, "SELECT k, p FROM t ORDER BY k", -1, &all, nullptr);
    }
    void make_unique() {
        sqlite3_exec(db, "DROP INDEX ik; CREATE UNIQUE INDEX ik ON t(k);", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t VALUES(?, ?)", -1, &rep, nullptr);
    }
    ~Sql() {
        for (auto *s : {ins, rep, sel, all}) sqlite3_finalize(s);
        sqlite3_close(db);
    }
    void put(sqlite3_stmt *st, uint32_t k) const {
        static const uint8_t pay[60] = {};
        sqlite3_bind_int64(st, 1, k);
        sqlite3_bind_blob(st, 2, pay, sizeof pay, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    void fill(uint32_t n, sqlite3_stmt *st = nullptr) const {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (uint32_t i = 0; i < n; ++i) put(st != nullptr ? st : ins, key_of(i));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    bool lookup(uint32_t k, uint8_t *out) const {
        sqlite3_bind_int64(sel, 1, k);
        bool found = sqlite3_step(sel) == SQLITE_ROW;
        if (found) std::memcpy(out, sqlite3_column_blob(sel, 0), 60);
        sqlite3_reset(sel);
        return found;
    }
};

// The database is created and deleted outside the timed part; the sorted
// list is built inside it, as SQLite keeps its index while it inserts.
void BM_db_add_and_sort(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<Db>(n);
        state.ResumeTiming();
        db->fill(n);
        uint32_t ver = 0;
        (void)db_sort_rec(db->h, 1, &kKey, nullptr, 1, &ver);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// Opening, the schema and the prepared statements outside the timed part.
void BM_sqlite_insert_indexed(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto sql = std::make_unique<Sql>();
        state.ResumeTiming();
        sql->fill(n);
        state.PauseTiming();
        sql.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_db_sorted_lookup(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Db db(n);
    db.fill(n);
    uint32_t ver = 0;
    (void)db_sort_rec(db.h, 1, &kKey, nullptr, 1, &ver);
    uint8_t pay[60];
    void *out[] = {pay};
    Probe probe(n);
    for (auto _ : state) {
        uint32_t k = key_of(probe.next());
        const void *kv[] = {&k};
        uint32_t pos = 0;
        (void)db_find_sorted_rec(db.h, 1, &kKey, kv, nullptr, 0, &pos, &ver);
        (void)db_set_cursor(db.h, DB_CURSOR_ABS, pos);
        (void)db_read_sorted_rec(db.h, 1, &kPay, out, &ver);
        benchmark::DoNotOptimize(pay);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_sqlite_indexed_select(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Sql sql;
    sql.fill(n);
    uint8_t pay[60];
    Probe probe(n);
    for (auto _ : state) benchmark::DoNotOptimize(sql.lookup(key_of(probe.next()), pay));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_db_read_rec_linear(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Db db(n);
    db.fill(n);
    uint8_t pay[60];
    void *out[] = {pay};
    Probe probe(n);
    for (auto _ : state) {
        uint32_t k = key_of(probe.next());
        const void *kv[] = {&k};
        uint32_t ver = 0;
        benchmark::DoNotOptimize(db_read_rec(db.h, 1, &kKey, kv, nullptr, 1, &kPay, out, 0, &ver));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The peer of the linear search: the same SELECT through an unindexed column
// scans the rows in insertion order (the records' order) and stops at the
// first one found, as db_read_rec does.
void BM_sqlite_unindexed_select(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Sql sql(false);
    sql.fill(n);
    uint8_t pay[60];
    Probe probe(n);
    for (auto _ : state) benchmark::DoNotOptimize(sql.lookup(key_of(probe.next()), pay));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_db_sorted_listing_after_change(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Db db(n);
    db.fill(n);
    uint8_t pay[60];
    std::memset(pay, 0, sizeof pay);
    uint32_t key = 0;
    void *out[] = {&key, pay};
    uint32_t round = 0;
    for (auto _ : state) {
        // One change makes the list stale: it is rebuilt, then walked.
        (void)db_write_lock(db.h);
        uint32_t k = key_of(round % n);
        pay[0] = static_cast<uint8_t>(++round);
        const void *kv[] = {&k};
        const void *vals[] = {pay};
        (void)db_update_rec(db.h, kv, 1, &kPay, vals);
        (void)db_write_unlock(db.h);
        uint32_t ver = 0;
        (void)db_sort_rec(db.h, 1, &kKey, nullptr, 1, &ver);
        (void)db_set_cursor(db.h, DB_CURSOR_FIRST, 0);
        do {
            (void)db_read_sorted_rec(db.h, 2, kBoth, out, &ver);
        } while (db_set_cursor(db.h, DB_CURSOR_NEXT, 0) == DBR_OK);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_sqlite_order_by_after_change(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Sql sql;
    sql.fill(n);
    sqlite3_stmt *upd = nullptr;
    sqlite3_prepare_v2(sql.db, "UPDATE t SET p = ? WHERE k = ?", -1, &upd, nullptr);
    uint8_t pay[60] = {};
    uint32_t round = 0;
    for (auto _ : state) {
        pay[0] = static_cast<uint8_t>(++round);
        sqlite3_bind_blob(upd, 1, pay, sizeof pay, SQLITE_STATIC);
        sqlite3_bind_int64(upd, 2, key_of(round % n));
        sqlite3_step(upd);
        sqlite3_reset(upd);
        while (sqlite3_step(sql.all) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(sql.all, 0));
            std::memcpy(pay, sqlite3_column_blob(sql.all, 1), 60);
        }
        sqlite3_reset(sql.all);
    }
    sqlite3_finalize(upd);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_db_upsert_5000(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Db db(n);
    db.fill(n);
    for (auto _ : state) db.fill(5000 < n ? 5000 : n, DB_WRITE_MODE_UPSERT);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (5000 < n ? 5000 : n));
}

void BM_sqlite_insert_or_replace_5000(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Sql sql;
    sql.make_unique();
    sql.fill(n, sql.rep);
    for (auto _ : state) sql.fill(5000 < n ? 5000 : n, sql.rep);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (5000 < n ? 5000 : n));
}

#define SIZES Arg(100)->Arg(1000)->Arg(10000)->Arg(60000)
BENCHMARK(BM_db_add_and_sort)->SIZES;
BENCHMARK(BM_sqlite_insert_indexed)->SIZES;
BENCHMARK(BM_db_sorted_lookup)->SIZES;
BENCHMARK(BM_sqlite_indexed_select)->SIZES;
BENCHMARK(BM_db_read_rec_linear)->SIZES;
BENCHMARK(BM_sqlite_unindexed_select)->SIZES;
BENCHMARK(BM_db_sorted_listing_after_change)->SIZES;
BENCHMARK(BM_sqlite_order_by_after_change)->SIZES;
BENCHMARK(BM_db_upsert_5000)->Arg(1000)->Arg(10000)->Arg(60000);
BENCHMARK(BM_sqlite_insert_or_replace_5000)->Arg(1000)->Arg(10000)->Arg(60000);

}  // namespace

BENCHMARK_MAIN();
