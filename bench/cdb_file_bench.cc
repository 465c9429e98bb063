// Record database files against SQLite on the same 10,000 records of 100
// bytes (32-bit key, a service name string, 94 payload bytes), both in one
// directory of /dev/shm: saving through x_db_save_to_path (a changed
// database, compressed, synced temporary file and rename) against SQLite
// writing the records into a new file in one transaction (default journal
// and sync); loading through x_db_open_saved and db_load_from_file against
// reading every row back. Compare items_per_second. Also a memory image
// dump plus load (bytes_per_second of plain record bytes).
// Each measured step is a function of its own (save_once, load_once,
// sql_write, sql_read_all), so that callgrind can count its instructions:
//   valgrind --tool=callgrind --toggle-collect='*save_once*' ...
// `make bench-report` runs it pinned to one processor (the line below), as
// the published figures were measured.
// bench-cpus: 1
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "bench/os_bench_init.h"
#include "platform/storage.h"
#include "x_cl.h"
#include "x_db.h"
#include "x_fm.h"
#include "x_mem.h"

namespace {

constexpr uint32_t kRecords = 10000;
const DB_FIELD_T kKey = DB_MAKE_FIELD_TYPE(1, 13);
const DB_FIELD_T kName = DB_MAKE_FIELD_TYPE(2, 27);
const DB_FIELD_T kPay = DB_MAKE_FIELD_TYPE(3, 32);
const DB_FIELD_INFO_T kFields[] = {{kKey, 1, 0}, {kName, 1, 0}, {kPay, 94, 0}};

struct Setup {
    std::string real;  // the real directory behind mp
    std::string mp = "/mnt/cdbbench";
    HANDLE_T h_db = NULL_HANDLE;
};

void payload(uint32_t i, uint8_t *p) {
    for (uint32_t b = 0; b < 94; ++b) p[b] = static_cast<uint8_t>((i * 7 + b * (b < 40 ? 1 : 0)) & 0xFF);
}
std::string name_of(uint32_t i) { return "Service " + std::to_string(i % 997) + " HD"; }

const Setup &setup() {
    static Setup s;
    static std::once_flag once;
    std::call_once(once, [] {
        tvmw::bench::os_start();
        std::string templ = "/dev/shm/tvmw-cdbbench-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        tvmw::bench::remove_at_exit(templ);
        tvmw::platform::StoragePlatform p = tvmw::platform::storage_platform();
        p.root = templ;
        p.tmp_dir = templ;
        tvmw::platform::storage_platform_set(p);
        if (fm_init() != FMR_OK) std::abort();
        (void)x_fm_create_dir(NULL_HANDLE, "/dev", 0755);  // may exist
        (void)x_fm_create_dir(NULL_HANDLE, "/mnt", 0755);  // may exist
        (void)x_fm_create_dir(NULL_HANDLE, s.mp.c_str(), 0755);
        (void)x_fm_make_entry(NULL_HANDLE, "/dev/usbdev_cdbbench", FM_MODE_TYPE_CHR | FM_MODE_KIND_DEV | 0644, 101, 0);
        if (x_fm_attach_file_system(NULL_HANDLE, "/dev/usbdev_cdbbench", NULL_HANDLE, s.mp.c_str()) != FMR_OK) {
            std::abort();
        }
        s.real = templ + s.mp;
        (void)db_core_init(16);  // once per process
        (void)x_cl_zip_init();   // once per process
        if (db_create(kRecords, DB_MEM_POLICY_FIXED, "filebench", 3, kFields, 1, &kKey, nullptr, nullptr, &s.h_db) !=
            DBR_OK) {
            std::abort();
        }
        (void)db_write_lock(s.h_db);
        uint8_t pay[94];
        for (uint32_t i = 0; i < kRecords; ++i) {
            std::string n = name_of(i);
            payload(i, pay);
            const void *kv[] = {&i};
            const void *vals[] = {&i, n.c_str(), pay};
            if (db_write_rec(s.h_db, kv, vals, DB_WRITE_MODE_ADD) != DBR_OK) std::abort();
        }
        (void)db_write_unlock(s.h_db);
    });
    return s;
}

__attribute__((noinline)) int32_t save_once(const DB_SAVE_ENTRY_T *e, const char *path) {
    return x_db_save_to_path(NULL_HANDLE, path, e, 1);
}

__attribute__((noinline)) bool load_once(const char *path) {
    HANDLE_T f = NULL_HANDLE;
    HANDLE_T h = NULL_HANDLE;
    if (x_db_open_saved(NULL_HANDLE, path, &f) != DBR_OK) return false;
    const bool ok =
        db_load_from_file("loaded", 3, kFields, 1, &kKey, f, nullptr, nullptr, nullptr, nullptr, &h) == DBR_OK;
    (void)x_fm_close(f);                   // read only
    if (ok) (void)db_delete(h, "loaded");  // ours
    return ok;
}

void BM_CdbSaveToPath(benchmark::State &state) {
    const Setup &s = setup();
    const std::string path = s.mp + "/lists.cdb";
    DB_SAVE_ENTRY_T e{s.h_db, nullptr, nullptr};
    uint32_t v = 1000;
    for (auto _ : state) {
        // A changed database: a new version, so the save is not skipped.
        (void)db_set_db_ver_num(s.h_db, ++v);
        if (save_once(&e, path.c_str()) != DBR_OK) state.SkipWithError("save");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    FM_FILE_INFO_T info{};
    if (x_fm_get_info_by_name(NULL_HANDLE, path.c_str(), &info) == FMR_OK) {
        state.counters["file_bytes"] = static_cast<double>(info.ui8_size);
    }
}
BENCHMARK(BM_CdbSaveToPath)->Unit(benchmark::kMillisecond);

void BM_CdbLoadSaved(benchmark::State &state) {
    const Setup &s = setup();
    const std::string path = s.mp + "/lists.cdb";
    DB_SAVE_ENTRY_T e{s.h_db, nullptr, nullptr};
    if (x_db_save_to_path(NULL_HANDLE, path.c_str(), &e, 1) != DBR_OK) state.SkipWithError("save");
    for (auto _ : state) {
        if (!load_once(path.c_str())) {
            state.SkipWithError("load");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CdbLoadSaved)->Unit(benchmark::kMillisecond);

__attribute__((noinline)) void sql_write(const std::string &file) {
    (void)unlink(file.c_str());  // a new file each time
    sqlite3 *db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, name TEXT, p BLOB)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &ins, nullptr);
    uint8_t pay[94];
    for (uint32_t i = 0; i < kRecords; ++i) {
        std::string n = name_of(i);
        payload(i, pay);
        sqlite3_bind_int64(ins, 1, i);
        sqlite3_bind_text(ins, 2, n.c_str(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(ins, 3, pay, sizeof pay, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_SqliteSave(benchmark::State &state) {
    const Setup &s = setup();
    const std::string file = s.real + "/lists.sqlite";
    for (auto _ : state) sql_write(file);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteSave)->Unit(benchmark::kMillisecond);

__attribute__((noinline)) uint64_t sql_read_all(const std::string &file) {
    sqlite3 *db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt *all = nullptr;
    sqlite3_prepare_v2(db, "SELECT k, name, p FROM t", -1, &all, nullptr);
    uint64_t sum = 0;
    while (sqlite3_step(all) == SQLITE_ROW) {
        sum += static_cast<uint64_t>(sqlite3_column_int64(all, 0)) +
               static_cast<uint64_t>(sqlite3_column_bytes(all, 1)) +
               static_cast<const uint8_t *>(sqlite3_column_blob(all, 2))[0];
    }
    sqlite3_finalize(all);
    sqlite3_close(db);
    return sum;
}

void BM_SqliteLoad(benchmark::State &state) {
    const Setup &s = setup();
    const std::string file = s.real + "/lists.sqlite";
    sql_write(file);
    for (auto _ : state) benchmark::DoNotOptimize(sql_read_all(file));
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteLoad)->Unit(benchmark::kMillisecond);

void BM_ImageDumpLoad(benchmark::State &state) {
    const Setup &s = setup();
    const uint8_t compress = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        void *img = nullptr;
        uint32_t size = 0;
        if (db_dump_to_mem(s.h_db, compress, &img, &size) != DBR_OK || db_load_from_mem(s.h_db, img, size) != DBR_OK) {
            state.SkipWithError("image");
        }
        x_mem_free(img);
    }
    state.SetBytesProcessed(state.iterations() * kRecords * 100);
}
BENCHMARK(BM_ImageDumpLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
