// Record database memory images from outside: the input is loaded into a
// database of a fixed definition (strings, an array, a union, a blob) that
// holds records of its own. A load either succeeds or fails and leaves the
// database's content exactly as it was. The CRC test is compiled out in
// this build, so the checks behind it are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/cdb_fuzz_def.h"
#include "handle_host.h"
#include "x_cl.h"
#include "x_db.h"
#include "x_mem.h"
#include "x_os.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

HANDLE_T g_db = NULL_HANDLE;
void *g_before = nullptr;
uint32_t g_before_size = 0;

bool setup() {
    handle_lib_init(0);
    check(x_rtos_init() == 0);
    check(os_init(nullptr, 1) == 0);
    check(db_core_init(8) == DBR_OK);
    (void)x_cl_zip_init();  // registers once
    check(db_create(32, DB_MEM_POLICY_GROW, "fz", tvmw::fuzz::kCdbFieldCount, tvmw::fuzz::kCdbFields, 1,
                    &tvmw::fuzz::kCdbKey, nullptr, nullptr, &g_db) == DBR_OK);
    check(db_write_lock(g_db) == DBR_OK);
    for (uint32_t i = 0; i < 3; ++i) {
        uint8_t a = static_cast<uint8_t>(i);
        uint16_t b = static_cast<uint16_t>(i * 7);
        float f = 0.5f;
        uint16_t arr[2] = {1, 2};
        uint32_t tag = 1;
        uint8_t un[6] = {1, 2, 3, 4, 5, 6};
        const char blob[] = "blob";
        const void *vals[] = {&a, &b, &i, "name", &f, arr, &tag, un, blob};
        const void *keys[] = {&i};
        uint16_t lens[9] = {1, 2, 4, 4, 4, 4, 4, 6, 4};
        check(db_write_rec_v2(g_db, keys, vals, lens, DB_WRITE_MODE_ADD) == DBR_OK);
    }
    check(db_write_common(g_db, "common", 6) == DBR_OK);
    check(db_write_unlock(g_db) == DBR_OK);
    check(db_dump_to_mem(g_db, 0, &g_before, &g_before_size) == DBR_OK);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size > 0xFFFFFFFFu) return 0;
    int32_t rc = db_load_from_mem(g_db, data, static_cast<uint32_t>(size));
    check(rc == DBR_OK || rc == DBR_FAIL || rc == DBR_OUT_OF_MEMORY);
    void *img = nullptr;
    uint32_t len = 0;
    check(db_dump_to_mem(g_db, 0, &img, &len) == DBR_OK);
    if (rc != DBR_OK) {
        // The content is as before (the version, at offset 0, is compared too).
        check(len == g_before_size && std::memcmp(img, g_before, len) == 0);
        x_mem_free(img);
        return 0;
    }
    // A loaded image dumps and loads again.
    check(db_load_from_mem(g_db, img, len) == DBR_OK);
    x_mem_free(img);
    // Back to the start for the next input.
    check(db_load_from_mem(g_db, g_before, g_before_size) == DBR_OK);
    x_mem_free(g_before);
    check(db_dump_to_mem(g_db, 0, &g_before, &g_before_size) == DBR_OK);
    return 0;
}
