// test-labels: threads
// Bad input at the stream component database's C API: handles that are
// none, of another type or closed, NULL pointers, out-of-range stream types
// and indexes, and small output buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "data/db_env.h"
#include "x_handle.h"
#include "x_sema.h"

namespace {

::testing::Environment *const kBadScdbEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::DbEnv);

// The connection handle carries the fixture itself as its object. This callback ignores its
// arguments, so freeing the handle leaves the fixture alone.
int32_t bad_conn_free_cb(HANDLE_T, HANDLE_TYPE_T, void *, void *, uint8_t) { return 1; }

// Each test starts with a database holding one record, plus a live handle of another type and a
// handle already closed. The tests aim bad calls at these, and TearDown then checks that the
// record outlived them.
class ScdbBadInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(handle_alloc(HT_SCDB_CONNECTION, this, nullptr, bad_conn_free_cb, &conn_), HR_OK);
        ASSERT_EQ(scdb_create(conn_, &common, &db_), SCDBR_OK);
        rec.aui1_data[0] = 1;
        // The record is added between lock and unlock, the order in which the tests' own writing
        // calls run too.
        ASSERT_EQ(scdb_lock(db_), SCDBR_OK);
        ASSERT_EQ(scdb_add_rec(db_, &id, &rec), SCDBR_OK);
        ASSERT_EQ(scdb_unlock(db_), SCDBR_OK);
        ASSERT_EQ(x_sema_create(&sema_, SEMA_TYPE_BINARY, 1), 0);
        // Opened and closed at once, so closed_ keeps a value that used to be a valid handle,
        // while db_ stays open.
        ASSERT_EQ(x_scdb_open(conn_, &closed_, nullptr, nullptr), SCDBR_OK);
        ASSERT_EQ(x_scdb_close(closed_), SCDBR_OK);
    }
    void TearDown() override {
        // Type -1 also counts the record of type 1, so a bad call that added or removed a record
        // shows up here as a count other than 1.
        EXPECT_EQ(x_scdb_get_num_recs(db_, -1, &n, &ver), SCDBR_OK);
        EXPECT_EQ(n, 1u);  // the record is still there
        EXPECT_EQ(scdb_delete(db_), SCDBR_OK);
        EXPECT_EQ(x_sema_delete(sema_), 0);
        (void)handle_free(conn_, 1);  // the callback always lets it go
    }
    HANDLE_T conn_ = NULL_HANDLE, db_ = NULL_HANDLE, sema_ = NULL_HANDLE, closed_ = NULL_HANDLE;
    // Arguments and outputs of the calls.
    SCDB_REC_T rec{};
    SCDB_COMMON_T common{};
    // Stream type 1 and number 77; the lookups by type 1 in the tests refer to this record.
    const SCDB_REC_ID_T id{1, 77};
    SCDB_REC_ID_T out_id{};
    // The stream info calls read this as the capacity of the array and may write it, so it is set
    // again before each of them.
    uint16_t n = 0;
    uint32_t ver = 0;
};

TEST_F(ScdbBadInput, HandleCallsRefuseNoneForeignAndClosedHandles) {
    uint16_t pids[4];
    SCDB_REC_T recs[4];
    // The connection is live and belongs to the database's setup, yet it is no database handle, so
    // it must be refused like the semaphore.
    for (HANDLE_T h : {NULL_HANDLE, sema_, closed_, conn_, static_cast<HANDLE_T>(0xFFFFFFF0u)}) {
        SCOPED_TRACE(h);
        // Either code counts as a refusal; success or another error, such as SCDBR_NOT_FOUND,
        // fails the check.
        auto bad = [](int32_t rc) { return rc == SCDBR_INV_HANDLE || rc == SCDBR_INV_ARG; };
        EXPECT_TRUE(bad(scdb_delete(h)));
        EXPECT_TRUE(bad(scdb_lock(h)));
        EXPECT_TRUE(bad(scdb_unlock(h)));
        EXPECT_TRUE(bad(scdb_set_common(h, &common)));
        EXPECT_TRUE(bad(scdb_add_rec(h, &id, &rec)));
        EXPECT_TRUE(bad(scdb_update_rec(h, &id, &rec)));
        EXPECT_TRUE(bad(scdb_del_rec(h, &id)));
        EXPECT_TRUE(bad(x_scdb_close(h)));
        EXPECT_TRUE(bad(x_scdb_get_rec(h, &id, &rec)));
        EXPECT_TRUE(bad(x_scdb_get_rec_by_idx(h, 1, 0, &out_id, &rec, &ver)));
        n = 4;
        EXPECT_TRUE(bad(x_scdb_get_num_recs(h, 1, &n, &ver)));
        EXPECT_TRUE(bad(x_scdb_get_common(h, &common)));
        EXPECT_TRUE(bad(x_scdb_reg_cmp_fcts(h, nullptr, nullptr)));
        // Four matches the size of both arrays, so a short buffer cannot be the reason for the
        // refusal.
        n = 4;
        EXPECT_TRUE(bad(x_util_scdb_get_stream_info(h, -1, SCDB_PID_ANY, recs, &n, &ver)));
        n = 4;
        EXPECT_TRUE(bad(x_util_scdb_get_stream_pid_info(h, -1, pids, &n, &ver)));
    }
    HANDLE_T h = NULL_HANDLE;
    // Both calls expect a connection handle and get a semaphore.
    EXPECT_EQ(x_scdb_open(sema_, &h, nullptr, nullptr), SCDBR_INV_HANDLE);
    EXPECT_NE(scdb_create(sema_, &common, &h), SCDBR_OK);
}

TEST_F(ScdbBadInput, NullPointersOutOfRangeAndSmallBuffers) {
    EXPECT_EQ(scdb_create(conn_, &common, nullptr), SCDBR_INV_ARG);
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_scdb_open(conn_, nullptr, nullptr, nullptr), SCDBR_INV_ARG);
    EXPECT_EQ(x_scdb_get_rec(db_, nullptr, &rec), SCDBR_INV_ARG);
    EXPECT_EQ(x_scdb_get_rec(db_, &id, nullptr), SCDBR_INV_ARG);
    EXPECT_EQ(x_scdb_get_num_recs(db_, 1, nullptr, &ver), SCDBR_INV_ARG);
    EXPECT_EQ(x_scdb_get_common(db_, nullptr), SCDBR_INV_ARG);
    EXPECT_NE(x_scdb_get_rec_by_idx(db_, 1, 0, nullptr, &rec, &ver), SCDBR_OK);
    EXPECT_NE(x_scdb_get_rec_by_idx(db_, 1, 0xFFFF, &out_id, &rec, &ver), SCDBR_OK);
    EXPECT_NE(x_scdb_get_rec_by_idx(db_, 0x7FFFFFFF, 0, &out_id, &rec, &ver), SCDBR_OK);
    // Counting a type that has no records succeeds with 0, whereas fetching index 0 of that same
    // type is an error.
    EXPECT_EQ(x_scdb_get_num_recs(db_, 0x7FFFFFFF, &n, &ver), SCDBR_OK);
    EXPECT_EQ(n, 0u);
    // Shares type 1 with the stored record, so only the second number, 12345 against 77, makes the
    // lookup miss.
    const SCDB_REC_ID_T missing{1, 12345};
    EXPECT_EQ(x_scdb_get_rec(db_, &missing, &rec), SCDBR_NOT_FOUND);

    // The lock is held here so that a refusal comes from the argument and not from a missing lock.
    ASSERT_EQ(scdb_lock(db_), SCDBR_OK);
    EXPECT_EQ(scdb_add_rec(db_, nullptr, &rec), SCDBR_INV_ARG);
    // This id is already stored, yet the answer must be about the NULL record.
    EXPECT_EQ(scdb_add_rec(db_, &id, nullptr), SCDBR_INV_ARG);
    EXPECT_EQ(scdb_update_rec(db_, nullptr, &rec), SCDBR_INV_ARG);
    EXPECT_EQ(scdb_del_rec(db_, nullptr), SCDBR_INV_ARG);
    EXPECT_EQ(scdb_del_rec(db_, &missing), SCDBR_NOT_FOUND);
    EXPECT_EQ(scdb_set_common(db_, nullptr), SCDBR_INV_ARG);
    ASSERT_EQ(scdb_unlock(db_), SCDBR_OK);

    // Capacities of zero and NULL arrays.
    SCDB_REC_T recs[1];
    uint16_t pids[1];
    // One record matches, so a capacity of 0 cannot hold the result.
    n = 0;
    int32_t rc = x_util_scdb_get_stream_info(db_, -1, SCDB_PID_ANY, recs, &n, &ver);
    EXPECT_TRUE(rc == SCDBR_BUF_TOO_SMALL || rc == SCDBR_INV_ARG) << rc;
    // Room for the one record, which leaves the NULL pointer as the only thing wrong.
    n = 1;
    EXPECT_NE(x_util_scdb_get_stream_info(db_, -1, SCDB_PID_ANY, nullptr, &n, &ver), SCDBR_OK);
    EXPECT_NE(x_util_scdb_get_stream_info(db_, -1, SCDB_PID_ANY, recs, nullptr, &ver), SCDBR_OK);
    n = 0;
    rc = x_util_scdb_get_stream_pid_info(db_, -1, pids, &n, &ver);
    EXPECT_TRUE(rc == SCDBR_BUF_TOO_SMALL || rc == SCDBR_INV_ARG) << rc;
    n = 1;
    EXPECT_NE(x_util_scdb_get_stream_pid_info(db_, -1, nullptr, &n, &ver), SCDBR_OK);
    EXPECT_NE(x_util_scdb_get_stream_pid_info(db_, -1, pids, nullptr, &ver), SCDBR_OK);
    (void)h;
}

}  // namespace
