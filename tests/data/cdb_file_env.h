// Start-up shared by the record database file tests (the OS layer, the file
// manager, the database's name table and "cl_Zip") and the small definition
// most of their cases save: 17-byte records with a string.
#ifndef TVMW_TESTS_DATA_CDB_FILE_ENV_H
#define TVMW_TESTS_DATA_CDB_FILE_ENV_H

#include <gtest/gtest.h>

#include <vector>

#include "data/cdb_internal.h"
#include "data/db_env.h"
#include "storage/fm_env.h"
#include "x_cl.h"

namespace tvmw::test {

class CdbFileEnv : public FmEnv {
public:
    void SetUp() override {
        FmEnv::SetUp();
        ASSERT_EQ(db_core_init(64), DBR_OK);
        (void)x_cl_zip_init();  // a second registration is refused, which is fine
    }
};

inline std::vector<DB_FIELD_INFO_T> small_def() {
    return {field(1, 1), field(2, 7), field(3, 13), field(4, 27), field(5, 16), field(6, 38, 2)};
}

// One record of the small definition, keyed by c.
inline void add_small(HANDLE_T h, uint8_t a, uint16_t b, uint32_t c, const char *s, float f, uint16_t a0, uint16_t a1) {
    uint16_t arr[2] = {a0, a1};
    const void *vals[] = {&a, &b, &c, s, &f, arr};
    const void *keys[] = {&c};
    ASSERT_EQ(db_write_rec(h, keys, vals, DB_WRITE_MODE_ADD), DBR_OK);
}

inline tvmw::db::DbObj *db_obj_of(HANDLE_T h) {
    void *pv = nullptr;
    EXPECT_EQ(db_get_database_obj(h, &pv), DBR_OK);
    return static_cast<tvmw::db::DbObj *>(pv);
}

}  // namespace tvmw::test

#endif
