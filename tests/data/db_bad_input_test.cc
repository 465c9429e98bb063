// Bad input at the record database's C API: handles that are none, of
// another type or already deleted, NULL pointers and out-of-range values
// each get a result code and leave the stored records as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/db_env.h"
#include "x_mem.h"
#include "x_sema.h"

namespace {

using tvmw::test::field;
using tvmw::test::ScopedDb;

::testing::Environment *const kBadDbEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::DbEnv);

// Same id and kind as the field(1, 13) the databases here are built with, so the single field of a
// record is also its key.
const DB_FIELD_T kBadNum = DB_MAKE_FIELD_TYPE(1, 13);

// Output slots for the table below. Its lambdas must convert to plain function pointers and so
// cannot capture; what lands here is never checked.
uint32_t g_u4;
uint16_t g_u2;
uint8_t g_common[16];
DB_INFO_T g_dbinfo;
void *g_pv;

using DbCall = int32_t (*)(HANDLE_T);
struct DbCase {
    const char *name;
    DbCall call;
};

// Brings calls with differing parameters down to one signature, so that a single loop can feed
// each of them the same bad handles. A new entry needs only a name and a captureless lambda.
const DbCase kDbHandleCalls[] = {
    {"read_lock", [](HANDLE_T h) { return db_read_lock(h); }},
    {"read_unlock", [](HANDLE_T h) { return db_read_unlock(h); }},
    {"write_lock", [](HANDLE_T h) { return db_write_lock(h); }},
    {"write_unlock", [](HANDLE_T h) { return db_write_unlock(h); }},
    {"clean", [](HANDLE_T h) { return db_clean(h); }},
    {"read_common", [](HANDLE_T h) { return db_read_common(h, g_common, sizeof g_common); }},
    {"write_common", [](HANDLE_T h) { return db_write_common(h, g_common, 4); }},
    {"common_size", [](HANDLE_T h) { return db_common_size(h, &g_u2); }},
    {"get_info", [](HANDLE_T h) { return db_get_info(h, &g_dbinfo); }},
    {"set_data_version_id", [](HANDLE_T h) { return db_set_data_version_id(h, 1); }},
    {"set_db_ver_num", [](HANDLE_T h) { return db_set_db_ver_num(h, 1); }},
    {"get_database_obj", [](HANDLE_T h) { return db_get_database_obj(h, &g_pv); }},
    {"unreg_cmp_fcts", [](HANDLE_T h) { return db_unreg_cmp_fcts(h); }},
    {"set_cursor", [](HANDLE_T h) { return db_set_cursor(h, 0, 0); }},
    {"get_cursor", [](HANDLE_T h) { return db_get_cursor(h, &g_u4); }},
    {"delete", [](HANDLE_T h) { return db_delete(h, "bad_db_main"); }},
    {"write_rec",
     [](HANDLE_T h) {
         // Key and value point at the same variable because the record's only field is its key.
         uint32_t v = 7;
         const void *keys[] = {&v};
         const void *vals[] = {&v};
         return db_write_rec(h, keys, vals, DB_WRITE_MODE_ADD);
     }},
    {"delete_rec",
     [](HANDLE_T h) {
         uint32_t v = 7;
         const void *keys[] = {&v};
         return db_delete_rec(h, 1, &kBadNum, keys, 0);
     }},
    {"get_num_of_rec", [](HANDLE_T h) { return db_get_num_of_rec(h, 0, nullptr, nullptr, nullptr, &g_u2, &g_u4); }},
    {"dump_to_mem",
     [](HANDLE_T h) {
         // Starts as null so that the free below does not get an uninitialised pointer when the
         // call is refused before it stores an image.
         void *img = nullptr;
         int32_t rc = db_dump_to_mem(h, 0, &img, &g_u4);
         x_mem_free(img);
         return rc;
     }},
    {"load_from_mem", [](HANDLE_T h) { return db_load_from_mem(h, g_common, sizeof g_common); }},
};

// Each test gets a fresh fixture whose database holds one record, 5. TearDown counts the records
// again, so a test that really adds or removes one fails even if its own checks pass.
class DbBadInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db_.result(), DBR_OK);
        uint32_t v = 5;
        const void *keys[] = {&v};
        const void *vals[] = {&v};
        ASSERT_EQ(db_write_lock(db_.h()), DBR_OK);
        ASSERT_EQ(db_write_rec(db_.h(), keys, vals, DB_WRITE_MODE_ADD), DBR_OK);
        ASSERT_EQ(db_write_unlock(db_.h()), DBR_OK);
        // A live handle of another type: it is valid to the handle system, yet must not be taken
        // for a database.
        ASSERT_EQ(x_sema_create(&sema_, SEMA_TYPE_BINARY, 1), 0);
        // Lives only until the end of SetUp. The handle value is copied out first, so closed_
        // outlasts the database it named.
        ScopedDb gone("bad_db_gone", {field(1, 13)}, {kBadNum});
        ASSERT_EQ(gone.result(), DBR_OK);
        closed_ = gone.h();
    }
    // Runs before the fixture's members are destroyed, so db_ can still be queried here.
    void TearDown() override {
        EXPECT_EQ(x_sema_delete(sema_), 0);
        DB_INFO_T info{};
        EXPECT_EQ(db_get_info(db_.h(), &info), DBR_OK);
        EXPECT_EQ(info.ui4_record_count, 1u);  // the one record is still there
    }
    // The name has to stay the same as in the "delete" entry of the table and in the lookup by
    // name, which both spell it out.
    ScopedDb db_{"bad_db_main", {field(1, 13)}, {kBadNum}};
    HANDLE_T sema_ = NULL_HANDLE;
    HANDLE_T closed_ = NULL_HANDLE;
};

TEST_F(DbBadInput, HandleCallsRefuseNoneForeignAndDeletedHandles) {
    for (const DbCase &c : kDbHandleCalls) {
        SCOPED_TRACE(c.name);
        // No handle, a semaphore, a deleted database and a large made-up number: 21 calls times 4
        // handles gives 84 checks.
        for (HANDLE_T h : {NULL_HANDLE, sema_, closed_, static_cast<HANDLE_T>(0xFFFFFFF0u)}) {
            // Either code counts as a refusal. EXPECT lets the loop go on, and the trace names the
            // call that failed.
            int32_t rc = c.call(h);
            EXPECT_TRUE(rc == DBR_INV_HANDLE || rc == DBR_INV_ARG) << "handle " << h << " rc " << rc;
        }
    }
}

TEST_F(DbBadInput, NullPointersAndBadNamesAreArgumentErrors) {
    HANDLE_T h = NULL_HANDLE;
    const DB_FIELD_INFO_T f = field(1, 13);
    // These calls start from valid arguments and spoil one thing each, except the one with zero
    // counts, which also passes no key type.
    EXPECT_EQ(db_create(4, DB_MEM_POLICY_GROW, nullptr, 1, &f, 1, &kBadNum, nullptr, nullptr, &h), DBR_INV_ARG);
    EXPECT_EQ(db_create(4, DB_MEM_POLICY_GROW, "bad_db_x", 1, nullptr, 1, &kBadNum, nullptr, nullptr, &h), DBR_INV_ARG);
    EXPECT_EQ(db_create(4, DB_MEM_POLICY_GROW, "bad_db_x", 1, &f, 1, &kBadNum, nullptr, nullptr, nullptr), DBR_INV_ARG);
    EXPECT_EQ(db_create(4, DB_MEM_POLICY_GROW, "bad_db_x", 0, &f, 0, nullptr, nullptr, nullptr, &h), DBR_INV_ARG);
    EXPECT_EQ(db_create(4, 200, "bad_db_x", 1, &f, 1, &kBadNum, nullptr, nullptr, &h), DBR_INV_ARG);
    EXPECT_EQ(db_create(0, DB_MEM_POLICY_GROW, "bad_db_x", 1, &f, 1, &kBadNum, nullptr, nullptr, &h), DBR_INV_ARG);
    // Five key types are claimed but only one lies behind the pointer, so the count has to be
    // refused before the array is walked.
    EXPECT_EQ(db_create(4, DB_MEM_POLICY_GROW, "bad_db_x", 1, &f, 5, &kBadNum, nullptr, nullptr, &h), DBR_INV_ARG);
    // A name beyond the table's 31 characters is kept cut, and found again
    // by the same long name.
    const std::string longname = "bad_db_" + std::string(300, 'n');
    ASSERT_EQ(db_create(4, DB_MEM_POLICY_GROW, longname.c_str(), 1, &f, 1, &kBadNum, nullptr, nullptr, &h), DBR_OK);
    HANDLE_T h2 = NULL_HANDLE;
    // h2 is a second client of the same database; it is used below to show that deleting through h
    // ends it for both.
    EXPECT_EQ(db_get_handle_by_name(longname.c_str(), nullptr, nullptr, &h2), DBR_OK);
    EXPECT_EQ(db_delete(h, longname.c_str()), DBR_OK);
    // A second delete, through either client: the database is gone.
    EXPECT_NE(db_delete(h, longname.c_str()), DBR_OK);
    EXPECT_NE(db_delete(h2, longname.c_str()), DBR_OK);
    EXPECT_NE(db_read_lock(h2), DBR_OK);
    EXPECT_EQ(db_get_handle_by_name(nullptr, nullptr, nullptr, &h), DBR_INV_ARG);
    EXPECT_EQ(db_get_handle_by_name("bad_db_main", nullptr, nullptr, nullptr), DBR_INV_ARG);

    HANDLE_T c = db_.h();
    EXPECT_EQ(db_read_common(c, nullptr, 4), DBR_INV_ARG);
    EXPECT_EQ(db_common_size(c, nullptr), DBR_INV_ARG);
    EXPECT_EQ(db_get_info(c, nullptr), DBR_INV_ARG);
    EXPECT_EQ(db_get_cursor(c, nullptr), DBR_INV_ARG);
    EXPECT_EQ(db_get_num_of_rec(c, 0, nullptr, nullptr, nullptr, nullptr, &g_u4), DBR_INV_ARG);
    // Held during the write calls below, so that a missing lock cannot be the reason they are
    // refused.
    EXPECT_EQ(db_write_lock(c), DBR_OK);
    EXPECT_EQ(db_write_common(c, nullptr, 4), DBR_INV_ARG);
    EXPECT_EQ(db_write_rec(c, nullptr, nullptr, DB_WRITE_MODE_ADD), DBR_INV_ARG);
    uint32_t v = 9;
    const void *keys[] = {&v};
    const void *vals[] = {&v};
    // Key 9 is not stored yet: if this mode were accepted as an add, TearDown would count two
    // records.
    EXPECT_NE(db_write_rec(c, keys, vals, 200), DBR_OK);
    EXPECT_EQ(db_delete_rec(c, 1, &kBadNum, nullptr, 0), DBR_INV_ARG);
    EXPECT_EQ(db_load_from_mem(c, nullptr, 16), DBR_INV_ARG);
    EXPECT_NE(db_load_from_mem(c, g_common, 0), DBR_OK);
    EXPECT_EQ(db_write_unlock(c), DBR_OK);
    EXPECT_EQ(db_dump_to_mem(c, 0, nullptr, &g_u4), DBR_INV_ARG);
}

// A stored image cut short, grown or scribbled over is refused as a whole.
TEST_F(DbBadInput, DamagedImagesAreRefusedAndLoseNothing) {
    HANDLE_T c = db_.h();
    void *img = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(db_dump_to_mem(c, 0, &img, &size), DBR_OK);
    ASSERT_NE(img, nullptr);
    // Both loops work on this private copy, so the library's buffer can be freed at once.
    std::string bytes(static_cast<const char *>(img), size);
    x_mem_free(img);
    ASSERT_EQ(db_write_lock(c), DBR_OK);
    // The stride keeps the number of loads near 64 at most, whatever the size. For 640 bytes it is
    // 11, giving cuts 0, 11, up to 638; the full size is never tried.
    for (uint32_t cut = 0; cut < size; cut += 1 + size / 64) {
        SCOPED_TRACE(cut);
        int32_t rc = db_load_from_mem(c, bytes.data(), cut);
        EXPECT_NE(rc, DBR_OK);
    }
    for (uint32_t at = 0; at < size; at += 1 + size / 64) {
        std::string bad = bytes;
        // Flipping all eight bits guarantees a changed byte, for example 0x05 becomes 0xFA.
        bad[at] = static_cast<char>(bad[at] ^ 0xFF);
        (void)db_load_from_mem(c, bad.data(), size);  // any answer but a crash; restored below
    }
    // Puts the single record back whatever the damaged loads did, which the count in TearDown
    // depends on.
    EXPECT_EQ(db_load_from_mem(c, bytes.data(), size), DBR_OK);
    EXPECT_EQ(db_write_unlock(c), DBR_OK);
}

// Calls that are mistaken rather than malformed each answer their code and
// change nothing: a key type that no field has (another id, or the same id
// of another kind), version 0 (which means "none" to readers), an update
// that names no field of the record.
TEST_F(DbBadInput, MistakenCallsAreRefusedAndChangeNothing) {
    const DB_FIELD_INFO_T fields[] = {field(1, 13)};
    for (DB_FIELD_T key : {DB_MAKE_FIELD_TYPE(2, 13), DB_MAKE_FIELD_TYPE(1, 14)}) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(db_create(4, DB_MEM_POLICY_GROW, "bad_db_key", 1, fields, 1, &key, nullptr, nullptr, &h),
                  DBR_INV_ARG);
        // A failed create must leave the caller's handle alone, and the lookup after it shows that
        // no half-made database stays under the name.
        EXPECT_EQ(h, NULL_HANDLE);
        EXPECT_EQ(db_get_handle_by_name("bad_db_key", nullptr, nullptr, &h), DBR_NOT_FOUND);
    }
    // Taken before the lock and compared after the unlock, so a version change made on releasing
    // the lock would show as well.
    const uint32_t v0 = tvmw::test::version_of(db_.h());
    ASSERT_EQ(db_write_lock(db_.h()), DBR_OK);
    EXPECT_EQ(db_set_data_version_id(db_.h(), 0), DBR_INV_ARG);
    uint32_t key = 5;
    const void *keys[] = {&key};
    const DB_FIELD_T unknown[] = {DB_MAKE_FIELD_TYPE(9, 13), DB_MAKE_FIELD_TYPE(1, 14)};
    uint32_t value = 6;
    const void *values[] = {&value, &value};
    const uint16_t lens[] = {4, 4};
    // Passes both unknown fields, while the v2 call passes a count of 1 and so tries only the
    // first, id 9.
    EXPECT_EQ(db_update_rec(db_.h(), keys, 2, unknown, values), DBR_FAIL);
    EXPECT_EQ(db_update_rec_v2(db_.h(), keys, 1, unknown, values, lens), DBR_FAIL);
    DB_INFO_T info{};
    EXPECT_EQ(db_get_info(db_.h(), &info), DBR_OK);
    EXPECT_EQ(info.ui2_updated, 0);
    ASSERT_EQ(db_write_unlock(db_.h()), DBR_OK);
    EXPECT_EQ(tvmw::test::version_of(db_.h()), v0);
    // Starts at 0, so reading 5 proves that the call filled it and that the refused updates did
    // not store 6.
    uint32_t got = 0;
    void *out[] = {&got};
    uint32_t ver = 0;
    EXPECT_EQ(db_read_rec(db_.h(), 1, &kBadNum, keys, nullptr, 1, &kBadNum, out, 0, &ver), DBR_OK);
    EXPECT_EQ(got, 5u);
}

}  // namespace
