// Start-up shared by the record database tests: the OS layer, then the
// database's name table and the service component database, once per
// program; and small helpers for definitions and records.
#ifndef TVMW_TESTS_DATA_DB_ENV_H
#define TVMW_TESTS_DATA_DB_ENV_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/mem_lib.h"
#include "os/os_env.h"
#include "support/alloc_failure.h"
#include "x_db.h"
#include "x_scdb.h"

namespace tvmw::test {

// The database's layer of start-up, shared with the file tests' environment.
inline void set_up_db() {
    struct DbLayer;
    if (!first_set_up<DbLayer>()) return;
    ASSERT_EQ(db_core_init(64), DBR_OK);
    scdb_init();
}

class DbEnv : public OsEnv {
public:
    void SetUp() override {
        OsEnv::SetUp();
        set_up_db();
    }
};

// The version a database reports.
inline uint32_t version_of(HANDLE_T h) {
    DB_INFO_T info{};
    EXPECT_EQ(db_get_info(h, &info), DBR_OK);
    return info.ui4_db_version;
}

inline DB_FIELD_INFO_T field(uint32_t ui4_id, uint32_t ui4_kind, uint16_t ui2_count = 1) {
    return DB_FIELD_INFO_T{DB_MAKE_FIELD_TYPE(ui4_id, ui4_kind), ui2_count, 0};
}

// A database that goes away with the scope.
class ScopedDb {
public:
    ScopedDb(const std::string &name, const std::vector<DB_FIELD_INFO_T> &fields, const std::vector<DB_FIELD_T> &keys,
             uint16_t ui2_max = 16, uint8_t ui1_policy = DB_MEM_POLICY_GROW, DB_NFY_FCT_T pf_nfy = nullptr,
             void *pv_tag = nullptr)
        : name_(name) {
        result_ = db_create(ui2_max, ui1_policy, name.c_str(), static_cast<uint8_t>(fields.size()), fields.data(),
                            static_cast<uint8_t>(keys.size()), keys.data(), pv_tag, pf_nfy, &h_);
    }
    ~ScopedDb() {
        if (h_ != NULL_HANDLE) (void)db_delete(h_, name_.c_str());  // a test may have deleted it already
    }
    ScopedDb(const ScopedDb &) = delete;
    ScopedDb &operator=(const ScopedDb &) = delete;
    HANDLE_T h() const { return h_; }
    int32_t result() const { return result_; }
    const char *name() const { return name_.c_str(); }
    void forget() { h_ = NULL_HANDLE; }

private:
    std::string name_;
    HANDLE_T h_ = NULL_HANDLE;
    int32_t result_;
};

// Holds the write lock for a scope.
class WriteScope {
public:
    explicit WriteScope(HANDLE_T h) : h_(h) { EXPECT_EQ(db_write_lock(h_), DBR_OK); }
    ~WriteScope() { EXPECT_EQ(db_write_unlock(h_), DBR_OK); }
    WriteScope(const WriteScope &) = delete;
    WriteScope &operator=(const WriteScope &) = delete;

private:
    HANDLE_T h_;
};

}  // namespace tvmw::test

#endif
