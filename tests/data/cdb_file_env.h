// Start-up shared by the record database file tests (the OS layer, the file
// manager, the database's name table and "cl_Zip") and the small definition
// most of their cases save: 17-byte records with a string.
#ifndef TVMW_TESTS_DATA_CDB_FILE_ENV_H
#define TVMW_TESTS_DATA_CDB_FILE_ENV_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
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
        set_up_db();
        (void)x_cl_zip_init();  // a second registration is refused, which is fine
    }
};

// The key of the small definition: its 32-bit field.
inline const DB_FIELD_T kU32 = DB_MAKE_FIELD_TYPE(3, 13);

// The reference writer of database files (cdb_ref.py, beside this file).
inline std::string ref_script() {
#ifdef TVMW_TEST_DATA_DIR
    return std::string(TVMW_TEST_DATA_DIR) + "/cdb_ref.py";
#else
    std::string f = __FILE__;
    return f.substr(0, f.rfind('/')) + "/cdb_ref.py";
#endif
}

// Whether its Python has what it needs: asked once per program (a Python
// start per test is a large share of these tests' time).
inline bool have_python_ref() {
    static const bool have = std::system("/usr/bin/python3 -c 'import crcmod' >/dev/null 2>&1") == 0;
    return have;
}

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

// Everything a database holds, as text: version, common data, and per
// record its fields (strings by text).
inline std::string content_text(HANDLE_T h) {
    tvmw::db::DbObj *obj = db_obj_of(h);
    std::string out = "v" + std::to_string(obj->ui4_version) + " n" + std::to_string(obj->ui2_rec_count) + " c";
    for (uint32_t i = 0; i < obj->ui2_common_len; ++i) out += std::to_string(obj->pui1_common[i]) + ",";
    tvmw::db::Cursor cur;
    tvmw::db::mem_cursor_start(obj->pt_mem, &cur);
    uint8_t *rec = nullptr;
    while (tvmw::db::mem_next_used(obj->pt_mem, &cur, &rec) == DBR_OK) {
        out += " |";
        for (uint32_t f = 0; f < obj->ui1_field_count; ++f) {
            const uint8_t *p = rec + obj->pui2_offs[f];
            if (DB_FIELD_KIND(obj->pt_fields[f].e_field_type) == 27) {
                uint16_t id = 0;
                std::memcpy(&id, p, 2);
                char s[256] = {};
                uint16_t size = sizeof s;
                if (id != 0) {
                    EXPECT_EQ(x_str_buf_get_string(obj->pt_str, id, s, &size), 0);
                }
                out += std::string(" s:") + s;
                continue;
            }
            out += " ";
            for (uint32_t b = 0; b < obj->pui2_widths[f]; ++b) out += std::to_string(p[b]) + ".";
        }
    }
    return out;
}

// Content without the leading version.
inline std::string body(HANDLE_T h) {
    std::string t = content_text(h);
    return t.substr(t.find(' '));
}

}  // namespace tvmw::test

#endif
