// Record database file objects from outside: the input is the content of a
// file on an in-memory volume, loaded into a fixed definition with strings,
// an array and a union. A load either builds a database (then deleted) or
// answers -16 and leaves none. The CRC test is compiled out in this build,
// so the checks behind it are reached.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/cdb_fuzz_def.h"
#include "fuzz/fuzz_volume.h"
#include "platform/storage.h"
#include "tests/storage/fixture_fs.h"
#include "x_cl.h"
#include "x_db.h"
#include "x_fm.h"
#include "x_handle.h"
#include "x_os.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

void conv(DB_FIELD_T, uint32_t, const void *pv_src, uint16_t ui2_width, void *pv_dest) {
    std::memcpy(pv_dest, pv_src, ui2_width);
}

bool setup() {
    tvmw::fuzz::volume_start("cdb");
    check(db_core_init(8) == DBR_OK);
    (void)x_cl_zip_init();  // registers once
    tvmw::fuzz::volume_mount("fixcdb");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    HANDLE_T f = NULL_HANDLE;
    check(x_fm_open(NULL_HANDLE, "/mnt/fz/in", FM_OPEN_CREATE | FM_OPEN_RDWR | FM_OPEN_TRUNC, 0644, 0, &f) == FMR_OK);
    uint32_t done = 0;
    if (size != 0) check(x_fm_write(f, data, static_cast<uint32_t>(size), &done) == FMR_OK && done == size);
    uint64_t pos = 0;
    check(x_fm_lseek(f, 0, FM_SEEK_BGN, &pos) == FMR_OK);
    check(x_fm_lock(f, FM_LOCK_READ) == FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = db_load_from_file("fz", tvmw::fuzz::kCdbFieldCount, tvmw::fuzz::kCdbFields, 1, &tvmw::fuzz::kCdbKey, f,
                                   conv, nullptr, nullptr, nullptr, &h);
    if (rc == DBR_OK) {
        DB_INFO_T info{};
        check(db_get_info(h, &info) == DBR_OK);
        check(db_delete(h, "fz") == DBR_OK);
    } else {
        check(rc == DBR_FILE_READ || rc == DBR_OUT_OF_MEMORY);
        HANDLE_T g = NULL_HANDLE;
        check(db_get_handle_by_name("fz", nullptr, nullptr, &g) == DBR_NOT_FOUND);
    }
    check(x_fm_unlock(f) == FMR_OK);
    check(x_fm_close(f) == FMR_OK);
    return 0;
}
