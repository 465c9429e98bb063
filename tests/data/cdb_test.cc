// Record database: definitions and limits, names, records by key, sorted
// lists and cursors, notifications, and a model run against std::multimap.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "data/cdb_internal.h"
#include "data/db_env.h"
#include "handle_host.h"
#include "x_mem_buf.h"
#include "x_util.h"

namespace {

using tvmw::test::field;
using tvmw::test::ScopedDb;
using tvmw::test::version_of;
using tvmw::test::WriteScope;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::DbEnv);

// Field 1 of kind 13, a 32-bit number, is the usual key in this file; field 2 of kind 27 is a
// string.
const DB_FIELD_T kNum = DB_MAKE_FIELD_TYPE(1, 13);
const DB_FIELD_T kName = DB_MAKE_FIELD_TYPE(2, 27);

// Reaches behind the handle to the internal object, so tests can check offsets, stores and
// counters that the public calls do not show. The result is null if the lookup fails, because the
// check here is an EXPECT and does not stop the caller.
tvmw::db::DbObj *obj_of(HANDLE_T h) {
    void *pv = nullptr;
    EXPECT_EQ(db_get_database_obj(h, &pv), DBR_OK);
    return static_cast<tvmw::db::DbObj *>(pv);
}

// A database of (32-bit key, string, 5-byte array).
struct KeyStrDb : ScopedDb {
    // max goes to the database as its record limit under the fixed policy and as the number of
    // records per block under the growing one.
    explicit KeyStrDb(const char *name, uint8_t policy = DB_MEM_POLICY_GROW, uint16_t max = 16)
        : ScopedDb(name, {field(1, 13), field(2, 27), field(3, 32, 5)}, {kNum}, max, policy) {}
    // Writes one record through the database's own handle. The calling thread must hold the write
    // lock through that handle, or the answer is an error. The key is passed twice: in keys to
    // find a record for the overwrite and upsert modes, and in vals as the first field's value. s
    // may be null.
    int32_t add(uint32_t key, const char *s, uint8_t mode = DB_WRITE_MODE_ADD) {
        uint8_t arr[5] = {1, 2, 3, 4, 5};
        const void *keys[] = {&key};
        const void *vals[] = {&key, s, arr};
        return db_write_rec(h(), keys, vals, mode);
    }
};

TEST(CdbDefinition, OffsetsWidthsAndBuffers) {
    KeyStrDb db("def_basic");
    ASSERT_EQ(db.result(), DBR_OK);
    auto *obj = obj_of(db.h());
    // Fields are packed with no padding: the 32-bit key takes bytes 0 to 3, the string 2 bytes at
    // offset 4 for its id in the string store, and the array 5 bytes at offset 6, which makes 11.
    EXPECT_EQ(obj->pui2_offs[0], 0);
    EXPECT_EQ(obj->pui2_offs[1], 4);
    EXPECT_EQ(obj->pui2_offs[2], 6);
    EXPECT_EQ(obj->ui2_rec_width, 11);
    // A store is made just for what the definition needs: this one has a string field and no blob
    // field.
    EXPECT_NE(obj->pt_str, nullptr);
    EXPECT_EQ(obj->pt_blob, nullptr);
    // A scalar descriptor with a count keeps count 1.
    ScopedDb db2("def_scalar_count", {field(1, 13, 7)}, {kNum});
    ASSERT_EQ(db2.result(), DBR_OK);
    // The descriptor asked for 7 elements, yet the record is 4 bytes wide and not 28.
    EXPECT_EQ(obj_of(db2.h())->pt_fields[0].ui2_num_element, 1);
    EXPECT_EQ(obj_of(db2.h())->ui2_rec_width, 4);
}

// One definition to try and the answer db_create must give for it; what names the case in a
// failure message.
struct LimitCase {
    const char *what;
    std::vector<DB_FIELD_INFO_T> fields;
    std::vector<DB_FIELD_T> keys;
    uint16_t max;
    uint8_t policy;
    int32_t expect;
};

TEST(CdbDefinition, LimitsAnswerCodes) {
    const DB_FIELD_T k = kNum;
    // The record width has to fit 16 bits and be above zero. Beside the 4-byte key, an array of
    // 65532 makes 65536 and is refused, while 65531 makes 65535, the widest record that is
    // accepted. Between one and four keys are allowed.
    const LimitCase cases[] = {
        {"kind 50 x 9000 is past 16 bits", {field(1, 13), field(4, 50, 9000)}, {k}, 4, 0, DBR_INV_ARG},
        {"record width 65536", {field(1, 13), field(4, 32, 65532)}, {k}, 4, 0, DBR_INV_ARG},
        {"record width 0", {field(4, 32, 0)}, {DB_MAKE_FIELD_TYPE(4, 32)}, 4, 0, DBR_INV_ARG},
        {"key count 0", {field(1, 13)}, {}, 4, 0, DBR_INV_ARG},
        {"key count 5", {field(1, 13)}, {k, k, k, k, k}, 4, 0, DBR_INV_ARG},
        {"kind 5", {field(1, 13), field(5, 5)}, {k}, 4, 0, DBR_INV_ARG},
        {"kind 22", {field(1, 13), field(5, 22)}, {k}, 4, 0, DBR_INV_ARG},
        {"kind 63", {field(1, 13), field(5, 63)}, {k}, 4, 0, DBR_INV_ARG},
        {"policy 2", {field(1, 13)}, {k}, 4, 2, DBR_INV_ARG},
        {"no records", {field(1, 13)}, {k}, 0, 0, DBR_INV_ARG},
        {"widest record that fits", {field(1, 13), field(4, 32, 65531)}, {k}, 1, 0, DBR_OK},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a name of its own, so the lookup below can only be answered by the
        // database of this very case.
        ScopedDb db("limit_" + std::to_string(n++), c.fields, c.keys, c.max, c.policy);
        EXPECT_EQ(db.result(), c.expect);
        if (c.expect != DBR_OK) {
            // A refused definition must leave neither a handle nor a name behind.
            EXPECT_EQ(db.h(), NULL_HANDLE);
            HANDLE_T h = 1;
            EXPECT_EQ(db_get_handle_by_name(db.name(), nullptr, nullptr, &h), DBR_NOT_FOUND);
        }
    }
    // Starts as a non-null value, so the check after the call shows that db_create itself clears
    // the handle when it refuses. The call claims one field but passes no field descriptions.
    HANDLE_T h = 1;
    EXPECT_EQ(db_create(1, 0, "x", 1, nullptr, 1, &k, nullptr, nullptr, &h), DBR_INV_ARG);
    EXPECT_EQ(h, NULL_HANDLE);
    // The core already runs in this process, so a second start fails. A zero argument still
    // answers DBR_INV_ARG, which shows that the argument is checked before the running state.
    EXPECT_EQ(db_core_init(4), DBR_FAIL);
    EXPECT_EQ(db_core_init(0), DBR_INV_ARG);
}

TEST(CdbNames, DuplicatesLongNamesAndOpen) {
    KeyStrDb a("dup_name");
    ASSERT_EQ(a.result(), DBR_OK);
    // The name is already taken by a, so b never becomes a database and a is unaffected.
    KeyStrDb b("dup_name");
    EXPECT_EQ(b.result(), DBR_NAME_EXISTS);
    const std::string long_name(40, 'n');
    KeyStrDb c(long_name.c_str());
    ASSERT_EQ(c.result(), DBR_OK);
    HANDLE_T h1 = NULL_HANDLE;
    HANDLE_T h2 = NULL_HANDLE;
    // A name counts only up to its 31st character: the full 40-letter name and its first 31
    // letters both open the same database. Two long names that agree in those 31 letters would
    // therefore be the same name. Each open yields a handle of its own, which has to be freed.
    EXPECT_EQ(db_get_handle_by_name(long_name.c_str(), nullptr, nullptr, &h1), DBR_OK);
    EXPECT_EQ(db_get_handle_by_name(long_name.substr(0, 31).c_str(), nullptr, nullptr, &h2), DBR_OK);
    EXPECT_EQ(x_handle_free(h1), HR_OK);
    EXPECT_EQ(x_handle_free(h2), HR_OK);
    EXPECT_EQ(db_get_handle_by_name("nope", nullptr, nullptr, &h1), DBR_NOT_FOUND);
    // Deleting through another database's handle is refused; the name stays.
    EXPECT_EQ(db_delete(a.h(), long_name.c_str()), DBR_INV_HANDLE);
    EXPECT_EQ(db_get_handle_by_name(long_name.c_str(), nullptr, nullptr, &h1), DBR_OK);
    EXPECT_EQ(x_handle_free(h1), HR_OK);
}

TEST(CdbNames, FullTableAnswersOutOfMemory) {
    // Holds on to every database made, because a destroyed one would give its place in the table
    // back and the table would never fill.
    std::vector<std::unique_ptr<KeyStrDb>> dbs;
    int32_t last = DBR_OK;
    // Goes on until the first refusal. The bound of 80 ends the loop should the table never fill,
    // and the check on last then fails because it is still DBR_OK.
    for (int i = 0; i < 80 && last == DBR_OK; ++i) {
        dbs.push_back(std::make_unique<KeyStrDb>(("full_" + std::to_string(i)).c_str()));
        last = dbs.back()->result();
    }
    EXPECT_EQ(last, DBR_OUT_OF_MEMORY);
    HANDLE_T h = NULL_HANDLE;
    // The last entry is the refused one; its name must not have stayed in the table.
    EXPECT_EQ(db_get_handle_by_name(dbs.back()->name(), nullptr, nullptr, &h), DBR_NOT_FOUND);
}

// Memory running out at each step of making a database (its object, its
// read/write lock and that lock's pin, its client) or of opening it: the
// answer says so and nothing made on the way stays (handles, memory).
TEST(CdbNames, MemoryRunningOutAtAnyStepOfACreateOrOpenLeavesNothing) {
    using tvmw::test::AllocFailure;
    const DB_FIELD_T key = DB_MAKE_FIELD_TYPE(1, 13);
    const DB_FIELD_INFO_T def[] = {field(1, 13), field(2, 27)};
    // Two kinds of shortage: a single allocation fails and later ones work again, or all of them
    // fail from that point on. The second also puts the clean-up path through its paces without
    // memory.
    for (AllocFailure::Mode mode : {AllocFailure::kOnce, AllocFailure::kFromThenOn}) {
        SCOPED_TRACE(mode == AllocFailure::kOnce ? "once" : "from then on");
        // The number of live handles before the create; each failed attempt has to come back to
        // exactly this number.
        const uint32_t ui4_base = handle_lib_live_count();
        int32_t rc = DBR_OUT_OF_MEMORY;
        HANDLE_T h = NULL_HANDLE;
        // n is the number of allocations that still succeed, so each round fails one step later.
        // Once n passes what the call needs, the create goes through and the loop ends. rc starts
        // as an error to let the first round run, and the limit of 100 stops a call that never
        // succeeds.
        for (int n = 0; rc != DBR_OK && n < 100; ++n) {
            {
                // Lives in a block of its own, so allocations work normally again before the
                // checks below, whose messages need memory themselves.
                AllocFailure fail(n, mode);
                rc = db_create(4, DB_MEM_POLICY_GROW, "oom_make", 2, def, 1, &key, nullptr, nullptr, &h);
            }
            if (rc == DBR_OK) break;
            // Both codes are accepted, since the shortage may strike while a handle is being made
            // as well as in a plain allocation.
            EXPECT_TRUE(rc == DBR_OUT_OF_MEMORY || rc == DBR_OUT_OF_HANDLES) << n << ": " << rc;
            EXPECT_EQ(h, NULL_HANDLE) << n;
            EXPECT_EQ(handle_lib_live_count(), ui4_base) << n;
        }
        ASSERT_EQ(rc, DBR_OK);
        // A new base for the second half: the database now exists, and a failed open has to leave
        // its handles as they are, no more and no fewer.
        const uint32_t ui4_made = handle_lib_live_count();
        rc = DBR_OUT_OF_MEMORY;
        HANDLE_T h_open = NULL_HANDLE;
        for (int n = 0; rc != DBR_OK && n < 100; ++n) {
            {
                AllocFailure fail(n, mode);
                rc = db_get_handle_by_name("oom_make", nullptr, nullptr, &h_open);
            }
            if (rc == DBR_OK) break;
            EXPECT_TRUE(rc == DBR_OUT_OF_MEMORY || rc == DBR_OUT_OF_HANDLES) << n << ": " << rc;
            EXPECT_EQ(handle_lib_live_count(), ui4_made) << n;
        }
        ASSERT_EQ(rc, DBR_OK);
        EXPECT_EQ(x_handle_free(h_open), HR_OK);
        // The second mode creates the same name again, so the database must be gone by then. The
        // count after the delete shows that a successful create and open are undone in full too.
        EXPECT_EQ(db_delete(h, "oom_make"), DBR_OK);
        EXPECT_EQ(handle_lib_live_count(), ui4_base);
    }
}

TEST(CdbRecords, AddOverwriteUpsertAndOccurrences) {
    KeyStrDb db("rec_modes");
    ASSERT_EQ(db.result(), DBR_OK);
    HANDLE_T h = db.h();
    // Versions are checked relative to this value, so the test does not depend on where a new
    // database starts counting.
    const uint32_t v0 = version_of(h);
    {
        WriteScope w(h);
        EXPECT_EQ(db.add(5, "a"), DBR_OK);
        // A key need not be unique: a second add makes a second record with key 5, and the two are
        // told apart by occurrence number.
        EXPECT_EQ(db.add(5, "b"), DBR_OK);
        // Overwrite needs an existing record, and 5 is not a write mode at all. Neither call may
        // touch the database, which is why the version below has risen by 2 and not by 4.
        EXPECT_EQ(db.add(9, "x", DB_WRITE_MODE_OVERWRITE), DBR_REC_NOT_FOUND);
        EXPECT_EQ(db.add(9, "x", 5), DBR_INV_ARG);
    }
    EXPECT_EQ(version_of(h), v0 + 2);
    uint32_t key = 5;
    const void *kv[] = {&key};
    uint16_t count = 0;
    uint32_t ver = 0;
    EXPECT_EQ(db_get_num_of_rec(h, 1, &kNum, kv, nullptr, &count, &ver), DBR_OK);
    EXPECT_EQ(count, 2);
    char s[256];
    void *out[] = {s};
    // Version 0 stands for no expected version, so the read of a later occurrence is not checked
    // against an earlier one. Occurrences count from 0, so 1 is the second record, the one with
    // "b".
    ver = 0;
    EXPECT_EQ(db_read_rec(h, 1, &kNum, kv, nullptr, 1, &kName, out, 1, &ver), DBR_OK);
    EXPECT_STREQ(s, "b");
    // An identical upsert changes nothing.
    {
        WriteScope w(h);
        // Key 5 matches the record with "a" first, and all three fields already hold these values.
        // The call succeeds, but neither the update counter nor the version moves, so readers are
        // not told of a change that is none.
        EXPECT_EQ(db.add(5, "a", DB_WRITE_MODE_UPSERT), DBR_OK);
        DB_INFO_T info{};
        EXPECT_EQ(db_get_info(h, &info), DBR_OK);
        EXPECT_EQ(info.ui2_updated, 0);
    }
    EXPECT_EQ(version_of(h), v0 + 2);
    // A stale occurrence walk.
    const uint32_t held = version_of(h);
    {
        WriteScope w(h);
        EXPECT_EQ(db.add(7, "c"), DBR_OK);
    }
    ver = held;
    // The refusal also writes the current version to ver. That lets the next call pass the version
    // check and report the real reason: key 5 has occurrences 0 and 1, but no 2.
    EXPECT_EQ(db_read_rec(h, 1, &kNum, kv, nullptr, 1, &kName, out, 1, &ver), DBR_MODIFIED);
    EXPECT_EQ(ver, held + 1);
    EXPECT_EQ(db_read_rec(h, 1, &kNum, kv, nullptr, 1, &kName, out, 2, &ver), DBR_REC_NOT_FOUND);
}

TEST(CdbRecords, DeleteFreesStringsAndCopyLengths) {
    KeyStrDb db("rec_delete");
    ASSERT_EQ(db.result(), DBR_OK);
    HANDLE_T h = db.h();
    {
        WriteScope w(h);
        EXPECT_EQ(db.add(1, "one"), DBR_OK);
        EXPECT_EQ(db.add(2, ""), DBR_OK);
        EXPECT_EQ(db.add(3, nullptr), DBR_OK);
    }
    DB_INFO_T info{};
    ASSERT_EQ(db_get_info(h, &info), DBR_OK);
    // Three records but one stored string: an empty string and a null one take no entry in the
    // string store.
    EXPECT_EQ(info.ui2_str_buf_entries_used, 1);
    uint32_t key = 2;
    const void *kv[] = {&key};
    // Filled with "zz" beforehand, so an empty result proves that the read wrote the terminator.
    char s[8] = "zz";
    void *out[] = {s};
    uint32_t ver = 0;
    EXPECT_EQ(db_read_rec(h, 1, &kNum, kv, nullptr, 1, &kName, out, 0, &ver), DBR_OK);
    EXPECT_STREQ(s, "");
    // Copying a 4-byte field: length 2 copies 2, length 9 copies 4 and says 4.
    uint8_t buf[9] = {};
    void *out2[] = {buf};
    // The length goes both ways: in, the room in the buffer; out, the number of bytes copied.
    uint16_t len = 2;
    // kv holds the address of key, so this assignment redirects the reads and deletes that follow
    // to record 1.
    key = 1;
    EXPECT_EQ(db_read_rec_v2(h, 1, &kNum, kv, nullptr, 1, &kNum, out2, &len, 0, &ver), DBR_OK);
    EXPECT_EQ(len, 2);
    len = 9;
    EXPECT_EQ(db_read_rec_v2(h, 1, &kNum, kv, nullptr, 1, &kNum, out2, &len, 0, &ver), DBR_OK);
    EXPECT_EQ(len, 4);
    // A string that does not fit reads as empty.
    len = 3;
    std::strcpy(s, "zz");
    EXPECT_EQ(db_read_rec_v2(h, 1, &kNum, kv, nullptr, 1, &kName, out, &len, 0, &ver), DBR_OK);
    EXPECT_STREQ(s, "");
    {
        WriteScope w(h);
        EXPECT_EQ(db_delete_rec(h, 1, &kNum, kv, 0), DBR_OK);
        // There was a single record with key 1, so the same call finds nothing the second time.
        EXPECT_EQ(db_delete_rec(h, 1, &kNum, kv, 0), DBR_REC_NOT_FOUND);
    }
    ASSERT_EQ(db_get_info(h, &info), DBR_OK);
    // Deleting the record also released its string; otherwise the store would fill up with objects
    // that no record refers to.
    EXPECT_EQ(info.ui2_str_buf_entries_used, 0);
    EXPECT_EQ(info.ui4_record_count, 2u);
}

TEST(CdbRecords, BlobsNeedLengths) {
    const DB_FIELD_T kBlob = DB_MAKE_FIELD_TYPE(2, 29);
    ScopedDb db("rec_blob", {field(1, 13), field(2, 29)}, {kNum});
    ASSERT_EQ(db.result(), DBR_OK);
    HANDLE_T h = db.h();
    uint32_t key = 1;
    const uint8_t blob[6] = {9, 8, 7, 6, 5, 4};
    const void *kv[] = {&key};
    const void *vals[] = {&key, blob};
    // One length per value, in the order of vals: 4 bytes of key and 6 bytes of blob.
    uint16_t lens[] = {4, 6};
    {
        WriteScope w(h);
        EXPECT_EQ(db_write_rec_v2(h, kv, vals, lens, DB_WRITE_MODE_ADD), DBR_OK);
        // Without lengths the blob field of the record stays as it was.
        const uint8_t other[2] = {1, 1};
        const void *vals2[] = {&key, other};
        EXPECT_EQ(db_write_rec(h, kv, vals2, DB_WRITE_MODE_UPSERT), DBR_OK);
    }
    uint8_t out_blob[6] = {};
    void *out[] = {out_blob};
    uint16_t len = 6;
    uint32_t ver = 0;
    EXPECT_EQ(db_read_rec_v2(h, 1, &kNum, kv, nullptr, 1, &kBlob, out, &len, 0, &ver), DBR_OK);
    EXPECT_EQ(std::memcmp(out_blob, blob, 6), 0);
    len = 3;
    // Unlike a string, a blob that does not fit is an error: 6 bytes do not go into 3.
    EXPECT_EQ(db_read_rec_v2(h, 1, &kNum, kv, nullptr, 1, &kBlob, out, &len, 0, &ver), DBR_BUF_TOO_SMALL);
}

// Boundary values of every scalar kind written and read back.
TEST(CdbRecords, PerKindBoundaryValues) {
    const uint32_t kinds[] = {1, 2, 3, 4, 7, 8, 9, 10, 13, 14, 15, 16, 17, 19, 20, 21, 26};
    for (uint32_t k : kinds) {
        SCOPED_TRACE(k);
        const DB_FIELD_T t = DB_MAKE_FIELD_TYPE(1, k);
        ScopedDb db("kind_" + std::to_string(k), {field(1, k)}, {t}, 4);
        ASSERT_EQ(db.result(), DBR_OK);
        // The width comes from the library's own kind table, so the comparison covers exactly the
        // bytes of the field and not the rest of the 8-byte buffers.
        const size_t w = tvmw::db::kKinds[k].ui1_width;
        // The pattern fills every byte, so zero, all bits set, and a top bit alone set or alone
        // clear are tried at whatever width the kind has.
        for (uint8_t fill : {uint8_t{0x00}, uint8_t{0x80}, uint8_t{0xFF}, uint8_t{0x7F}}) {
            uint8_t v[8];
            std::memset(v, fill, sizeof v);
            // The definition has one field, which is also the key, so one list serves as keys and
            // as values.
            const void *kv[] = {v};
            {
                WriteScope wl(db.h());
                ASSERT_EQ(db_write_rec(db.h(), kv, kv, DB_WRITE_MODE_ADD), DBR_OK);
            }
            uint8_t out[8] = {};
            void *po[] = {out};
            uint32_t ver = 0;
            ASSERT_EQ(db_read_rec(db.h(), 1, &t, kv, nullptr, 1, &t, po, 0, &ver), DBR_OK);
            EXPECT_EQ(std::memcmp(out, v, w), 0);
            WriteScope wl(db.h());
            // Empties the database again, so each pattern is read back with no other record
            // present.
            EXPECT_EQ(db_delete_rec(db.h(), 1, &t, kv, 0), DBR_OK);
        }
    }
}

TEST(CdbRecords, SixtyFiveThousandFiveHundredThirtySixthAddAnswersOutOfMemory) {
    const DB_FIELD_T k8 = DB_MAKE_FIELD_TYPE(1, 1);
    // 16 blocks of 4096 slots make 65536, so the last add would still find a free slot. What
    // refuses it is the record count, which is 16 bits wide and ends at 65535.
    ScopedDb db("rec_count_limit", {field(1, 1)}, {k8}, 4096, DB_MEM_POLICY_GROW);
    ASSERT_EQ(db.result(), DBR_OK);
    WriteScope w(db.h());
    uint8_t v = 1;
    const void *kv[] = {&v};
    // The same key each time, which add allows, so the record count is the one thing that grows.
    for (uint32_t i = 0; i < 65535; ++i) ASSERT_EQ(db_write_rec(db.h(), kv, kv, DB_WRITE_MODE_ADD), DBR_OK);
    EXPECT_EQ(db_write_rec(db.h(), kv, kv, DB_WRITE_MODE_ADD), DBR_OUT_OF_MEMORY);
    DB_INFO_T info{};
    EXPECT_EQ(db_get_info(db.h(), &info), DBR_OK);
    EXPECT_EQ(info.ui4_record_count, 65535u);
}

// Memory running out at any step of a content copy: -2 and the destination
// as it was.
TEST(CdbCopy, MemoryRunningOutAtAnyStepChangesNothing) {
    // The rounds below count allocations of the standard allocator, so the test stops here if the
    // default is another one.
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    const std::vector<DB_FIELD_INFO_T> def = {field(1, 13), field(2, 27), field(3, 29)};
    ScopedDb src("copy_src", def, {kNum});
    ScopedDb dst("copy_dst", def, {kNum});
    ASSERT_EQ(src.result(), DBR_OK);
    ASSERT_EQ(dst.result(), DBR_OK);
    // Adds one record with a string and a 3-byte blob, so both stores of the database have
    // something to copy. The write lock is held for this one record.
    auto put = [](HANDLE_T h, uint32_t key, const char *s) {
        WriteScope w(h);
        const uint8_t blob[3] = {1, 2, 3};
        const void *kv[] = {&key};
        const void *vals[] = {&key, s, blob};
        uint16_t lens[] = {4, static_cast<uint16_t>(std::strlen(s)), 3};
        EXPECT_EQ(db_write_rec_v2(h, kv, vals, lens, DB_WRITE_MODE_ADD), DBR_OK);
    };
    for (uint32_t k = 0; k < 5; ++k) put(src.h(), k, "source");
    // One record under a key the source does not have. It shows after a failed copy that the old
    // content is still there, and after a good one that it was replaced.
    put(dst.h(), 77, "kept");
    {
        WriteScope w(src.h());
        // The destination has no common data, so its length tells whether a failed copy got as far
        // as this part.
        ASSERT_EQ(db_write_common(src.h(), "cmn", 3), DBR_OK);
    }
    void *ps = nullptr;
    void *pd = nullptr;
    ASSERT_EQ(db_get_database_obj(src.h(), &ps), DBR_OK);
    ASSERT_EQ(db_get_database_obj(dst.h(), &pd), DBR_OK);
    auto *d = static_cast<tvmw::db::DbObj *>(pd);
    // Taken once before the loop: however many attempts fail, the version must stay at this value.
    const uint32_t ver = d->ui4_version;
    int32_t rc = DBR_OUT_OF_MEMORY;
    int n = 0;
    for (; rc != DBR_OK && n < 100; ++n) {
        {
            tvmw::test::AllocFailure fail(n);
            rc = db_copy_data(ps, pd);
        }
        if (rc == DBR_OK) break;
        // Record count, version, common data and the stored string are looked at separately,
        // because a copy that exchanged them one at a time could fail halfway with just some of
        // them changed. Id 1 is the destination's one string.
        EXPECT_EQ(rc, DBR_OUT_OF_MEMORY) << n;
        EXPECT_EQ(d->ui2_rec_count, 1) << n;
        EXPECT_EQ(d->ui4_version, ver) << n;
        EXPECT_EQ(d->ui2_common_len, 0) << n;
        EXPECT_EQ(x_str_buf_cmp_string(d->pt_str, 1, "kept"), 0) << n;
    }
    EXPECT_EQ(rc, DBR_OK);
    // At least three attempts failed before one succeeded, which shows that the failures hit
    // different steps of the copy.
    EXPECT_GT(n, 2);
    // Five and not six: the copy replaces the destination's record and does not add to it.
    EXPECT_EQ(d->ui2_rec_count, 5);
    EXPECT_EQ(d->ui2_common_len, 3);
}

// Databases of (32-bit key, string, blob) whose string or blob store can
// be filled to its limit.
const DB_FIELD_T kText = DB_MAKE_FIELD_TYPE(2, 27);
const DB_FIELD_T kBlob = DB_MAKE_FIELD_TYPE(3, 29);
// These fields lie at offsets 0, 4 and 6 of a record, which objects_text relies on when it reads
// the raw bytes. A change here has to be made there too.
const std::vector<DB_FIELD_INFO_T> kObjDef = {field(1, 13), field(2, 27), field(3, 29)};

// An object by its length and CRC (the objects are up to 64 KB long).
std::string summary(const char *p, size_t n) {
    // Large enough for any size_t: 20 digits, the slash, 8 hex digits and the terminator make 30.
    char b[32];
    (void)std::snprintf(b, sizeof b, "%zu/%08x", n, x_crc32_gen(reinterpret_cast<const uint8_t *>(p), n, 0));
    return b;
}

// Everything such a database holds: version, counters, records in order
// with their string and blob by content, and what the stores take.
std::string objects_text(HANDLE_T h) {
    // Builds a text that two calls can compare to prove that nothing changed in between. It holds
    // the ids as well as the contents, so an object that was freed and stored again under another
    // id shows up too. It reads the internals directly, so the database must not change meanwhile;
    // the callers hold the write lock.
    const tvmw::db::DbObj *o = obj_of(h);
    std::string out = "v" + std::to_string(o->ui4_version) + " n" + std::to_string(o->ui2_rec_count) + " a" +
                      std::to_string(o->ui2_added) + " u" + std::to_string(o->ui2_updated);
    // Number of ids and bytes in use for each store. An object left behind by a failed write would
    // appear here, though no record points to it.
    for (const MEM_BUF_T *b : {o->pt_str, o->pt_blob}) {
        out += " store " + std::to_string(b->ui2_ids_used) + "/" + std::to_string(b->ui4_used);
    }
    tvmw::db::Cursor cur;
    tvmw::db::mem_cursor_start(o->pt_mem, &cur);
    uint8_t *rec = nullptr;
    std::vector<char> buf(65536);
    // Goes through the records in storage order, so a record that moved to another slot changes
    // the text.
    while (tvmw::db::mem_next_used(o->pt_mem, &cur, &rec) == DBR_OK) {
        uint32_t key = 0;
        uint16_t sid = 0;
        uint16_t bid = 0;
        // Copied out because the fields of a packed record need not be aligned: the next record
        // may begin at any multiple of 8 from the block's start, but nothing here depends on that.
        std::memcpy(&key, rec, 4);
        std::memcpy(&sid, rec + 4, 2);
        std::memcpy(&bid, rec + 6, 2);
        out += " |" + std::to_string(key);
        uint16_t len = 0;
        // Id 0 means that the record has no object. It is not looked up, and the summary is then
        // taken over zero bytes.
        if (sid != 0) {
            // The length is a 16-bit in and out value, so the most that can be offered is 65535,
            // one less than the buffer's size.
            len = static_cast<uint16_t>(buf.size() - 1);
            EXPECT_EQ(x_mem_buf_get_object(o->pt_str, sid, buf.data(), &len), MEM_BUFR_OK);
        }
        out += " s" + std::to_string(sid) + ":" + summary(buf.data(), len);
        len = 0;
        if (bid != 0) {
            len = static_cast<uint16_t>(buf.size() - 1);
            EXPECT_EQ(x_mem_buf_get_object(o->pt_blob, bid, buf.data(), &len), MEM_BUFR_OK);
        }
        out += " b" + std::to_string(bid) + ":" + summary(buf.data(), len);
    }
    return out;
}

// A record of that definition: the string and blob given as text (a
// string object of the text, a blob object of its bytes).
int32_t write_obj(HANDLE_T h, uint32_t key, const std::string &str, const std::string &blob, uint8_t mode) {
    const void *kv[] = {&key};
    const void *vals[] = {&key, str.c_str(), blob.data()};
    // The string's length counts its terminator, the blob's does not. Both are cut to 16 bits, so
    // longer texts must not be passed.
    uint16_t lens[] = {4, static_cast<uint16_t>(str.size() + 1), static_cast<uint16_t>(blob.size())};
    return db_write_rec_v2(h, kv, vals, lens, mode);
}

// Changes one field and leaves the others, unlike write_obj, which supplies the whole record. The
// field type and the length rule both follow from b_string.
int32_t update_obj(HANDLE_T h, uint32_t key, bool b_string, const std::string &text) {
    const void *kv[] = {&key};
    const DB_FIELD_T type = b_string ? kText : kBlob;
    const void *vals[] = {text.c_str()};
    uint16_t lens[] = {static_cast<uint16_t>(b_string ? text.size() + 1 : text.size())};
    return db_update_rec_v2(h, kv, 1, &type, vals, lens);
}

// A full string or blob store: a write that needs more room than the store
// has left answers -2 and changes nothing (no record, no object, no
// version); a write that fits once the record's old object is gone is done.
TEST(CdbRecords, FullStoreAnswersOutOfMemoryAndChangesNothing) {
    // Nine objects of the largest length fill all but 65,515 bytes of the
    // store's largest area (each takes its length word too); a tenth of 10
    // bytes leaves 65,503.
    static_assert(MEM_BUF_MAX_DATA_SIZE - 9 * (MEM_BUF_MAX_OBJ_LEN + 2) - 12 < MEM_BUF_MAX_OBJ_LEN + 2,
                  "a tenth large object does not fit");
    const std::string big(MEM_BUF_MAX_OBJ_LEN, 'b');
    // The same steps run against both stores, since each has its own path through a write.
    for (const bool b_string : {true, false}) {
        SCOPED_TRACE(b_string ? "string store" : "blob store");
        ScopedDb db(b_string ? "full_str" : "full_blob", kObjDef, {kNum}, 4);
        ASSERT_EQ(db.result(), DBR_OK);
        HANDLE_T h = db.h();
        WriteScope w(h);
        // Puts the text into the store under test and leaves the other one empty, so a refusal can
        // only come from the store that is full.
        auto obj = [&](uint32_t key, const std::string &text, uint8_t mode) {
            return b_string ? write_obj(h, key, text, "", mode) : write_obj(h, key, "", text, mode);
        };
        for (uint32_t k = 1; k <= 9; ++k) {
            std::string text = big;
            // Gives each of the nine large objects another first byte and so another CRC; with
            // equal contents a record that points to the wrong object would go unnoticed.
            text[0] = static_cast<char>('0' + k);
            ASSERT_EQ(obj(k, text, DB_WRITE_MODE_ADD), DBR_OK) << k;
        }
        // Takes 12 bytes, 10 of text and 2 for the length word, and gives the later steps a small
        // object to replace.
        ASSERT_EQ(obj(10, "ten bytes.", DB_WRITE_MODE_ADD), DBR_OK);
        const std::string full = objects_text(h);

        struct Step {
            const char *what;
            std::function<int32_t()> fn;
        };
        // Each way into the store is tried. For record 10 the old object's 12 bytes do count as
        // room, but 65,503 + 12 = 65,515 is still too little for a large object.
        const Step refused[] = {
            {"a new record", [&] { return obj(11, big, DB_WRITE_MODE_ADD); }},
            {"upsert of a new key", [&] { return obj(11, big, DB_WRITE_MODE_UPSERT); }},
            {"overwrite of the small object", [&] { return obj(10, big, DB_WRITE_MODE_OVERWRITE); }},
            {"update of the small object", [&] { return update_obj(h, 10, b_string, big); }},
        };
        for (const Step &s : refused) {
            EXPECT_EQ(s.fn(), DBR_OUT_OF_MEMORY) << s.what;
            // The comparison runs after each step, so the steps do not depend on one another: all
            // start from the same full database.
            EXPECT_EQ(objects_text(h), full) << s.what;
        }
        // Room enough once the old object goes: the write and the update are done.
        std::string one = big;
        one[1] = 'x';
        std::string two = big;
        two[1] = 'y';
        // A large object does not fit beside the old one. It fits because the room of the object
        // being replaced is counted as free, and the same holds for the update of record 2.
        EXPECT_EQ(obj(1, one, DB_WRITE_MODE_OVERWRITE), DBR_OK);
        EXPECT_EQ(update_obj(h, 2, b_string, two), DBR_OK);
        const std::string after = objects_text(h);
        EXPECT_NE(after.find(":" + summary(one.data(), one.size())), std::string::npos);
        EXPECT_NE(after.find(":" + summary(two.data(), two.size())), std::string::npos);
        const tvmw::db::DbObj *o = obj_of(h);
        const MEM_BUF_T *store = b_string ? o->pt_str : o->pt_blob;
        // Still ten objects and the same number of bytes, so the replaced ones are gone. Both
        // stores show the same sum, 9 large objects and the 12 bytes of the small one, so a
        // string's terminator takes no room in the store.
        EXPECT_EQ(store->ui2_ids_used, 10);
        EXPECT_EQ(store->ui4_used, 9u * (MEM_BUF_MAX_OBJ_LEN + 2) + 12u);
    }
}

// Memory running out at any step of a write or an update that replaces a
// record's string and blob: -2 and the database as it was.
TEST(CdbRecords, MemoryRunningOutInAWriteChangesNothing) {
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    // Two records to a block and two records written, so the add of key 3 below needs a new block
    // as well as room in the stores.
    ScopedDb db("obj_oom", kObjDef, {kNum}, 2);
    ASSERT_EQ(db.result(), DBR_OK);
    HANDLE_T h = db.h();
    WriteScope w(h);
    for (uint32_t k = 1; k <= 2; ++k) ASSERT_EQ(write_obj(h, k, "old", "blob", DB_WRITE_MODE_ADD), DBR_OK);
    const std::string grown(600, 'g');  // more than the stores have room for: they grow
    // An upsert that replaces both objects, an add, and an update of each object alone. They run
    // in this order on one database, so each begins with what the one before it left.
    const std::function<int32_t()> steps[] = {
        [&] { return write_obj(h, 1, grown, grown, DB_WRITE_MODE_UPSERT); },
        [&] { return write_obj(h, 3, grown, grown, DB_WRITE_MODE_ADD); },
        [&] { return update_obj(h, 2, true, grown + "s"); },
        [&] { return update_obj(h, 2, false, grown + "b"); },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        int32_t rc = DBR_OUT_OF_MEMORY;
        int n = 0;
        for (; rc != DBR_OK && n < 100; ++n) {
            // Taken anew in each round, before the failing allocator is set up, because building
            // the text allocates memory too.
            const std::string before = objects_text(h);
            {
                tvmw::test::AllocFailure fail(n);
                rc = steps[i]();
            }
            if (rc == DBR_OK) break;
            EXPECT_EQ(rc, DBR_OUT_OF_MEMORY) << i << " " << n;
            EXPECT_EQ(objects_text(h), before) << i << " " << n;
        }
        EXPECT_EQ(rc, DBR_OK) << i;
        // Success at n = 0 would mean that the step allocated nothing and no failure was ever
        // tried.
        EXPECT_GT(n, 0) << i << ": the step allocates";
    }
}

TEST(CdbCommon, SameBytesTwiceChangeTheVersionOnce) {
    KeyStrDb db("common_once");
    ASSERT_EQ(db.result(), DBR_OK);
    const uint8_t c[3] = {1, 2, 3};
    const uint32_t v0 = version_of(db.h());
    {
        WriteScope w(db.h());
        EXPECT_EQ(db_write_common(db.h(), c, 3), DBR_OK);
        // The bytes are compared before they are written, so repeating them is no change. Together
        // with the refused null pointer, three calls raise the version by one.
        EXPECT_EQ(db_write_common(db.h(), c, 3), DBR_OK);
        EXPECT_EQ(db_write_common(db.h(), nullptr, 3), DBR_INV_ARG);
    }
    EXPECT_EQ(version_of(db.h()), v0 + 1);
    uint8_t out[3] = {};
    // A buffer smaller than the common data gets DBR_OUT_OF_MEMORY, not a shortened copy.
    // db_common_size gives the length needed.
    EXPECT_EQ(db_read_common(db.h(), out, 2), DBR_OUT_OF_MEMORY);
    EXPECT_EQ(db_read_common(db.h(), out, 3), DBR_OK);
    EXPECT_EQ(std::memcmp(out, c, 3), 0);
    uint16_t len = 0;
    EXPECT_EQ(db_common_size(db.h(), &len), DBR_OK);
    EXPECT_EQ(len, 3);
}

// Calls everything equal. The tests need a valid function pointer, not an order.
int32_t cmp_any(const void *, const void *, void *) { return 0; }

TEST(CdbCompareRegistry, OneNullKeepsThePrevious) {
    KeyStrDb db("cmp_reg");
    ASSERT_EQ(db.result(), DBR_OK);
    EXPECT_EQ(db_has_global_cmp_fcts(db.h()), 0);
    EXPECT_EQ(db_reg_cmp_fcts(db.h(), cmp_any, cmp_any, x_mem_alloc(8)), DBR_OK);
    // Both functions or none: a call with one of them missing is refused, and the pair registered
    // before stays in force, as the next line shows.
    EXPECT_EQ(db_reg_cmp_fcts(db.h(), cmp_any, nullptr, nullptr), DBR_INV_ARG);
    EXPECT_EQ(db_has_global_cmp_fcts(db.h()), 1);
    EXPECT_EQ(db_unreg_cmp_fcts(db.h()), DBR_OK);
    EXPECT_EQ(db_has_global_cmp_fcts(db.h()), 0);
    // A value that is no database handle answers 0, the same as a database without functions; this
    // call has no error code to give.
    EXPECT_EQ(db_has_global_cmp_fcts(0xDEAD), 0);
}

// ---------------------------------------------------------------------------
// Sorted lists.

TEST(CdbSorted, UnsignedAndSignedOrder) {
    for (uint32_t kind : {13u, 14u}) {
        SCOPED_TRACE(kind);
        const DB_FIELD_T t = DB_MAKE_FIELD_TYPE(1, kind);
        ScopedDb db("sort_sign_" + std::to_string(kind), {field(1, kind)}, {t});
        ASSERT_EQ(db.result(), DBR_OK);
        {
            WriteScope w(db.h());
            for (uint32_t v : {5u, 0x80000000u, 7u}) {
                const void *kv[] = {&v};
                ASSERT_EQ(db_write_rec(db.h(), kv, kv, DB_WRITE_MODE_ADD), DBR_OK);
            }
        }
        uint32_t ver = 0;
        ASSERT_EQ(db_sort_rec(db.h(), 1, &t, nullptr, 1, &ver), DBR_OK);
        // 0x80000000 is the largest of the three values when read as unsigned and, as -2147483648,
        // the smallest when read as signed. So it has to be last for kind 13 and first for kind
        // 14.
        EXPECT_EQ(db_set_cursor(db.h(), kind == 13 ? DB_CURSOR_LAST : DB_CURSOR_FIRST, 0), DBR_OK);
        uint32_t v = 0;
        void *out[] = {&v};
        EXPECT_EQ(db_read_sorted_rec(db.h(), 1, &t, out, &ver), DBR_OK);
        EXPECT_EQ(v, 0x80000000u);
    }
}

// A database of keys alone, stored in the order given. The write lock ends with the constructor,
// so a sort made afterwards stays current until the test itself writes.
struct SortedDb : ScopedDb {
    explicit SortedDb(const char *name, std::initializer_list<uint32_t> keys) : ScopedDb(name, {field(1, 13)}, {kNum}) {
        WriteScope w(h());
        for (uint32_t k : keys) {
            const void *kv[] = {&k};
            EXPECT_EQ(db_write_rec(h(), kv, kv, DB_WRITE_MODE_ADD), DBR_OK);
        }
    }
};

TEST(CdbSorted, FindOccurrencesAndNeighbours) {
    SortedDb db("sort_find", {8, 5, 3, 5, 5});
    uint32_t ver = 0;
    ASSERT_EQ(db_sort_rec(db.h(), 1, &kNum, nullptr, 1, &ver), DBR_OK);
    uint32_t key = 5;
    const void *kv[] = {&key};
    uint32_t pos = 0;
    EXPECT_EQ(db_find_sorted_rec(db.h(), 1, &kNum, kv, nullptr, 1, &pos, &ver), DBR_OK);
    // Sorted, the keys are 3 5 5 5 8. Positions count from 1 and occurrences from 0, so occurrence
    // 1 of key 5 is at position 3, and occurrence 3 does not exist.
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(db_find_sorted_rec(db.h(), 1, &kNum, kv, nullptr, 3, &pos, &ver), DBR_REC_NOT_FOUND);

    SortedDb db2("sort_nb", {3, 5, 8});
    ASSERT_EQ(db_sort_rec(db2.h(), 1, &kNum, nullptr, 1, &ver), DBR_OK);
    key = 6;
    // Starts at 9, which is no position in a list of three, so the checks show that the call set
    // both neighbours.
    uint32_t prev = 9;
    uint32_t next = 9;
    EXPECT_EQ(db_find_sorted_rec_and_neighbors(db2.h(), 1, &kNum, kv, nullptr, 0, &pos, &prev, &next, &ver),
              DBR_REC_NOT_FOUND);
    // Position 0 means not found. Key 6 would lie between 5 at position 2 and 8 at position 3, and
    // those two come back although the answer is DBR_REC_NOT_FOUND.
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(prev, 2u);
    EXPECT_EQ(next, 3u);
}

TEST(CdbSorted, CursorEdgesAndStaleLists) {
    SortedDb db("sort_cursor", {1, 2, 3});
    uint32_t ver = 0;
    uint32_t v = 0;
    void *out[] = {&v};
    // The sorted list does not exist until db_sort_rec builds it; adding records does not make
    // one.
    EXPECT_EQ(db_read_sorted_rec(db.h(), 1, &kNum, out, &ver), DBR_NOT_SORTED);
    ASSERT_EQ(db_sort_rec(db.h(), 1, &kNum, nullptr, 1, &ver), DBR_OK);
    // A fresh sort puts the cursor before the first entry, so it has to be set before the first
    // read.
    EXPECT_EQ(db_read_sorted_rec(db.h(), 1, &kNum, out, &ver), DBR_NO_MORE);  // cursor 0
    EXPECT_EQ(db_set_cursor(db.h(), DB_CURSOR_LAST, 0), DBR_OK);
    EXPECT_EQ(db_has_more_entry(db.h(), DB_CURSOR_NEXT), 0);
    // A move past the end is refused and leaves the cursor where it was, at 3. The same holds at
    // the front: after the refused step back and the invalid direction, the read still gives the
    // first record.
    EXPECT_EQ(db_set_cursor(db.h(), DB_CURSOR_NEXT, 0), DBR_NO_MORE);
    uint32_t cur = 0;
    EXPECT_EQ(db_get_cursor(db.h(), &cur), DBR_OK);
    EXPECT_EQ(cur, 3u);
    EXPECT_EQ(db_set_cursor(db.h(), DB_CURSOR_FIRST, 0), DBR_OK);
    EXPECT_EQ(db_set_cursor(db.h(), DB_CURSOR_PREV, 0), DBR_NO_MORE);
    EXPECT_EQ(db_set_cursor(db.h(), 9, 0), DBR_INV_ARG);
    EXPECT_EQ(db_read_sorted_rec(db.h(), 1, &kNum, out, &ver), DBR_OK);
    EXPECT_EQ(v, 1u);
    {
        // The write changes the version that the sorted list was built from. From here on, reads
        // and searches on the list answer DBR_MODIFIED until it is sorted again.
        WriteScope w(db.h());
        uint32_t k = 0;
        const void *kv[] = {&k};
        EXPECT_EQ(db_write_rec(db.h(), kv, kv, DB_WRITE_MODE_ADD), DBR_OK);
    }
    EXPECT_EQ(db_read_sorted_rec(db.h(), 1, &kNum, out, &ver), DBR_MODIFIED);
    uint32_t pos = 0;
    uint32_t prev = 0;
    uint32_t next = 0;
    uint32_t key = 2;
    EXPECT_EQ(
        db_find_sorted_rec_and_neighbors_by_client_fct(db.h(), &key, cmp_any, nullptr, 0, &pos, &prev, &next, &ver),
        DBR_MODIFIED);
    // The new list takes in key 0, which is now the first record.
    ASSERT_EQ(db_sort_rec(db.h(), 1, &kNum, nullptr, 1, &ver), DBR_OK);
    EXPECT_EQ(db_set_cursor(db.h(), DB_CURSOR_FIRST, 0), DBR_OK);
    EXPECT_EQ(db_read_sorted_rec(db.h(), 1, &kNum, out, &ver), DBR_OK);
    EXPECT_EQ(v, 0u);
}

TEST(CdbSorted, KeysWithoutCompareAnswerInvArg) {
    const uint32_t kinds[] = {9, 15, 19, 20, 21, 26, 28, 29, 33, 50};
    for (uint32_t k : kinds) {
        SCOPED_TRACE(k);
        const DB_FIELD_T t = DB_MAKE_FIELD_TYPE(2, k);
        ScopedDb db("sort_kind_" + std::to_string(k), {field(1, 13), field(2, k, 2)}, {kNum});
        ASSERT_EQ(db.result(), DBR_OK);
        {
            WriteScope w(db.h());
            uint8_t v[32] = {};
            const void *vals[] = {v, v};
            // Records with these kinds can be stored; what they lack is an order to sort or search
            // by.
            ASSERT_EQ(db_write_rec(db.h(), vals, vals, DB_WRITE_MODE_ADD), DBR_OK);
        }
        uint32_t ver = 0;
        EXPECT_EQ(db_sort_rec(db.h(), 1, &t, nullptr, 1, &ver), DBR_INV_ARG);
        uint8_t v[32] = {};
        const void *kv[] = {v};
        uint32_t pos = 0;
        // No sorted list exists at this point, yet the answer is DBR_INV_ARG and not
        // DBR_NOT_SORTED, so the key's kind is checked first.
        EXPECT_EQ(db_find_sorted_rec(db.h(), 1, &t, kv, nullptr, 0, &pos, &ver), DBR_INV_ARG);
    }
    SortedDb db("sort_five_keys", {1});
    const DB_FIELD_T five[] = {kNum, kNum, kNum, kNum, kNum};
    uint32_t ver = 0;
    // Four keys is the limit for sorting, as it is for a definition, even if all five name the
    // same field.
    EXPECT_EQ(db_sort_rec(db.h(), 5, five, nullptr, 1, &ver), DBR_INV_ARG);
}

TEST(CdbSearch, BitTestsAndUnionKeys) {
    const DB_FIELD_T k1 = DB_MAKE_FIELD_TYPE(1, 1);
    const DB_FIELD_T k2 = DB_MAKE_FIELD_TYPE(2, 2);
    const DB_FIELD_T kStrKey = DB_MAKE_FIELD_TYPE(3, 27);
    const DB_FIELD_T kUnion = DB_MAKE_FIELD_TYPE(5, 28);
    ScopedDb db("search_bits", {field(1, 1), field(2, 2), field(3, 27), field(4, 26), field(5, 28, 4)}, {k1});
    ASSERT_EQ(db.result(), DBR_OK);
    {
        WriteScope w(db.h());
        // Fields 1 and 2 get the same byte, so the different answers to the same mask below come
        // from their kinds alone.
        uint8_t a = 0x80;
        uint8_t b = 0x80;
        uint32_t tag = 7;
        uint8_t u[4] = {1, 2, 3, 4};
        const void *vals[] = {&a, &b, "s", &tag, u};
        ASSERT_EQ(db_write_rec(db.h(), vals, vals, DB_WRITE_MODE_ADD), DBR_OK);
    }
    uint8_t mask = 0x80;
    const void *kv[] = {&mask};
    DB_SEARCH_PARM_T parm{DB_SEARCH_OP_BITS, nullptr, 0, nullptr};
    // Starts at 9, so the counts of 1 and 0 are known to come from the calls.
    uint16_t n = 9;
    uint32_t ver = 0;
    EXPECT_EQ(db_get_num_of_rec(db.h(), 1, &k1, kv, &parm, &n, &ver), DBR_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(db_get_num_of_rec(db.h(), 1, &k2, kv, &parm, &n, &ver), DBR_OK);
    EXPECT_EQ(n, 0);
    // A bit test on a string key is refused. Without a parameter block the same key is compared
    // for equality and finds its record.
    EXPECT_EQ(db_get_num_of_rec(db.h(), 1, &kStrKey, kv, &parm, &n, &ver), DBR_INV_ARG);
    const void *skv[] = {"s"};
    EXPECT_EQ(db_get_num_of_rec(db.h(), 1, &kStrKey, skv, nullptr, &n, &ver), DBR_OK);
    EXPECT_EQ(n, 1);
    DB_SEARCH_PARM_T uparm{DB_SEARCH_OP_EQUAL, nullptr, 0, nullptr};
    // The library cannot compare a union by itself, so an equality search needs a compare function
    // from the caller.
    EXPECT_EQ(db_get_num_of_rec(db.h(), 1, &kUnion, kv, &uparm, &n, &ver), DBR_INV_ARG);
    // Gets the tag from field 4, which stands before the union, and the union's width of 4. It
    // returns 0 for a match, and does so only if tag, width and last byte are all as written.
    uparm.pf_union_cmp = [](const void *, const void *pv_field, uint32_t tag, uint16_t w, uint8_t, void *) -> int32_t {
        return tag == 7 && w == 4 && static_cast<const uint8_t *>(pv_field)[3] == 4 ? 0 : 1;
    };
    EXPECT_EQ(db_get_num_of_rec(db.h(), 1, &kUnion, kv, &uparm, &n, &ver), DBR_OK);
    EXPECT_EQ(n, 1);
    const DB_FIELD_T five[] = {k1, k1, k1, k1, k1};
    const void *kv5[] = {&mask, &mask, &mask, &mask, &mask};
    EXPECT_EQ(db_get_num_of_rec(db.h(), 5, five, kv5, nullptr, &n, &ver), DBR_INV_ARG);
}

// Keys of 1, 2, 4 and 8 bytes and a byte array, alone and together: every
// occurrence in storage order, values that differ in their last byte in
// memory only, and the search going on past a deleted record.
TEST(CdbSearch, KeysOfEveryWidthFindEveryOccurrenceInOrder) {
    const DB_FIELD_T kId = DB_MAKE_FIELD_TYPE(1, 13);
    const DB_FIELD_T keys[] = {DB_MAKE_FIELD_TYPE(2, 1), DB_MAKE_FIELD_TYPE(3, 7), DB_MAKE_FIELD_TYPE(4, 13),
                               DB_MAKE_FIELD_TYPE(5, 19), DB_MAKE_FIELD_TYPE(6, 32)};
    ScopedDb db("search_widths", {field(1, 13), field(2, 1), field(3, 7), field(4, 13), field(5, 19), field(6, 32, 3)},
                {kId}, 8);
    ASSERT_EQ(db.result(), DBR_OK);
    // Record i holds v = i % 5 in every key, in its field's last byte.
    struct Vals {
        uint8_t u8;
        uint8_t u16[2], u32[4], u64[8], arr[3];
    };
    // Leaves all bytes but the last at zero, so a search that compared fewer bytes than the key
    // has would take different values for equal.
    auto vals_of = [](uint32_t v) {
        Vals x{};
        x.u8 = static_cast<uint8_t>(v);
        x.u16[1] = x.u32[3] = x.u64[7] = x.arr[2] = static_cast<uint8_t>(v);
        return x;
    };
    // 40 records at 8 to a block make five blocks, so each search has to go on across block
    // borders.
    constexpr uint32_t kRecs = 40;
    {
        WriteScope w(db.h());
        for (uint32_t i = 0; i < kRecs; ++i) {
            Vals x = vals_of(i % 5);
            const void *kv[] = {&i};
            const void *vals[] = {&i, &x.u8, x.u16, x.u32, x.u64, x.arr};
            ASSERT_EQ(db_write_rec(db.h(), kv, vals, DB_WRITE_MODE_ADD), DBR_OK);
        }
        const uint32_t gone = 12;  // value 2, its third occurrence
        const void *kv[] = {&gone};
        ASSERT_EQ(db_delete_rec(db.h(), 1, &kId, kv, 0), DBR_OK);
    }
    // Value 5 is held by no record, as i % 5 ends at 4; its expected list stays empty and tests a
    // search that finds nothing.
    for (uint32_t v = 0; v < 6; ++v) {
        const Vals x = vals_of(v);
        const void *all[] = {&x.u8, x.u16, x.u32, x.u64, x.arr};
        std::vector<uint32_t> want;
        // For v = 2 this gives 2, 7, 17, 22, 27, 32, 37: every fifth record, without the deleted
        // 12.
        for (uint32_t i = v; i < kRecs && v < 5; i += 5) {
            if (i != 12) want.push_back(i);
        }
        // Each key alone, then the first key with each other one.
        for (int k = 0; k < 5 + 4; ++k) {
            SCOPED_TRACE(testing::Message() << "value " << v << " search " << k);
            const DB_FIELD_T pair[] = {keys[0], keys[k < 5 ? k : k - 4]};
            const void *pair_v[] = {all[0], all[k < 5 ? k : k - 4]};
            const uint8_t count = k < 5 ? 1 : 2;
            const DB_FIELD_T *pk = k < 5 ? &keys[k] : pair;
            const void *const *pv = k < 5 ? &all[k] : pair_v;
            uint16_t n = 0;
            uint32_t ver = 0;
            ASSERT_EQ(db_get_num_of_rec(db.h(), count, pk, pv, nullptr, &n, &ver), DBR_OK);
            EXPECT_EQ(n, want.size());
            std::vector<uint32_t> got;
            for (uint16_t occ = 0;; ++occ) {
                uint32_t id = 0;
                void *out[] = {&id};
                // Reset for each read, so no version is expected; the loop runs up to the first
                // occurrence that is not found.
                ver = 0;
                if (db_read_rec(db.h(), count, pk, pv, nullptr, 1, &kId, out, occ, &ver) != DBR_OK) break;
                got.push_back(id);
            }
            EXPECT_EQ(got, want);
        }
    }
}

// Every sortable kind against std::stable_sort with lower and upper bounds.
TEST(CdbSorted, EveryKindAgainstStableSort) {
    // The kinds the library can order. None is wider than 4 bytes, which is why the arrays below
    // hold 4.
    const uint32_t kinds[] = {1, 2, 3, 4, 7, 8, 10, 13, 14, 16, 17};
    std::mt19937 rng(42);
    for (uint32_t k : kinds) {
        SCOPED_TRACE(k);
        const DB_FIELD_T t = DB_MAKE_FIELD_TYPE(1, k);
        const DB_FIELD_T seq = DB_MAKE_FIELD_TYPE(2, 13);
        ScopedDb db("sort_ref_" + std::to_string(k), {field(1, k), field(2, 13)}, {t}, 64);
        ASSERT_EQ(db.result(), DBR_OK);
        const size_t w = tvmw::db::kKinds[k].ui1_width;
        std::vector<std::array<uint8_t, 4>> values;
        {
            WriteScope wl(db.h());
            for (uint32_t i = 0; i < 200; ++i) {
                std::array<uint8_t, 4> v{};
                const uint32_t r = rng();
                // Few distinct values, extremes included, so runs of equal keys occur.
                const uint32_t pick = r % 7 == 0 ? 0xFFFFFFFFu : (r % 7 == 1 ? 0x80000000u : r % 13);
                std::memcpy(v.data(), &pick, w);
                if (k == 16) {
                    // Values from -4 to 4 with some NaNs among them.
                    float f = r % 11 == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(r % 9) - 4;
                    std::memcpy(v.data(), &f, 4);
                }
                values.push_back(v);
                const void *vals[] = {v.data(), &i};
                ASSERT_EQ(db_write_rec(db.h(), vals, vals, DB_WRITE_MODE_ADD), DBR_OK);
            }
        }
        uint32_t ver = 0;
        ASSERT_EQ(db_sort_rec(db.h(), 1, &t, nullptr, 1, &ver), DBR_OK);
        // NaN compares as unordered, and std::stable_sort requires a consistent order, so the
        // reference could not be built for this kind.
        if (k == 16) continue;  // NaN: no order to compare with, only no crash
        // Uses the library's own comparison, so what is tested here is the sorting and searching
        // built on it. The sense of the comparison itself is checked for kinds 13 and 14 in
        // UnsignedAndSignedOrder.
        auto less = [&](const std::array<uint8_t, 4> &a, const std::array<uint8_t, 4> &b) {
            return tvmw::db::compare_values(tvmw::db::kKinds[k].e_cmp, a.data(), b.data()) < 0;
        };
        std::vector<std::array<uint8_t, 4>> ref = values;
        std::stable_sort(ref.begin(), ref.end(), less);
        ASSERT_EQ(db_set_cursor(db.h(), DB_CURSOR_FIRST, 0), DBR_OK);
        for (size_t i = 0; i < ref.size(); ++i) {
            uint8_t got[4] = {};
            uint32_t s = 0;
            void *out[] = {got, &s};
            const DB_FIELD_T types[] = {t, seq};
            ASSERT_EQ(db_read_sorted_rec(db.h(), 2, types, out, &ver), DBR_OK);
            ASSERT_EQ(std::memcmp(got, ref[i].data(), w), 0) << i;
            // No move after the last entry, since that would answer DBR_NO_MORE.
            if (i + 1 < ref.size()) {
                ASSERT_EQ(db_set_cursor(db.h(), DB_CURSOR_NEXT, 0), DBR_OK);
            }
        }
        // Each probe is a stored value, so the bounds enclose at least one entry. In 3 5 5 5 8 the
        // probe 5 has lo = 1 and hi = 4: the first match is at position 2, occurrence 3 is not
        // found, and occurrence 2 is at position 4. The library counts from 1, so hi is itself the
        // last match's position.
        for (const auto &probe : values) {
            auto lo = std::lower_bound(ref.begin(), ref.end(), probe, less) - ref.begin();
            auto hi = std::upper_bound(ref.begin(), ref.end(), probe, less) - ref.begin();
            const void *kv[] = {probe.data()};
            uint32_t pos = 0;
            ASSERT_EQ(db_find_sorted_rec(db.h(), 1, &t, kv, nullptr, 0, &pos, &ver), DBR_OK);
            EXPECT_EQ(pos, static_cast<uint32_t>(lo) + 1);
            const uint16_t occ = static_cast<uint16_t>(hi - lo);
            EXPECT_EQ(db_find_sorted_rec(db.h(), 1, &t, kv, nullptr, occ, &pos, &ver), DBR_REC_NOT_FOUND);
            ASSERT_EQ(db_find_sorted_rec(db.h(), 1, &t, kv, nullptr, occ - 1, &pos, &ver), DBR_OK);
            EXPECT_EQ(pos, static_cast<uint32_t>(hi));
        }
    }
}

// ---------------------------------------------------------------------------
// Notifications.

struct Seen {
    // Handle, reason and data of each notification, in the order of arrival.
    std::vector<std::tuple<HANDLE_T, uint32_t, uint32_t>> events;
    HANDLE_T reentry = NULL_HANDLE;
    // Starts as true, so false later proves that the deletion was notified and that the handle was
    // already invalid at that moment.
    bool valid_at_delete = true;
};

// Stores the event in the Seen that was given as tag when the handle was opened. It runs on the
// thread that causes the notification, so the vector needs no lock in these tests.
void record_nfy(HANDLE_T h, uint32_t reason, uint32_t data, void *tag, uint32_t) {
    auto *seen = static_cast<Seen *>(tag);
    seen->events.emplace_back(h, reason, data);
    if (reason == DB_NFY_REASON_DELETED) seen->valid_at_delete = x_handle_valid(h);
    if (reason == DB_NFY_REASON_UNLOCKED && seen->reentry != NULL_HANDLE) {
        // Re-entering from the notifying thread, which holds the write lock.
        DB_INFO_T info{};
        EXPECT_EQ(db_get_info(seen->reentry, &info), DBR_OK);
        // Puts a new handle over the field; the one it held before remains with the test, which
        // still has it in h2. The new one is freed at once, and clearing the field limits the
        // re-entry to the first unlock.
        EXPECT_EQ(db_get_handle_by_name("nfy_db", nullptr, nullptr, &seen->reentry), DBR_OK);
        EXPECT_EQ(x_handle_free(seen->reentry), HR_OK);
        seen->reentry = NULL_HANDLE;
    }
}

TEST(CdbNotify, FlagsReachOthersAndDeletionComesLast) {
    Seen own;
    Seen other;
    ScopedDb db("nfy_db", {field(1, 13)}, {kNum}, 8, DB_MEM_POLICY_GROW, record_nfy, &own);
    ASSERT_EQ(db.result(), DBR_OK);
    HANDLE_T h2 = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name("nfy_db", &other, record_nfy, &h2), DBR_OK);
    other.reentry = h2;
    {
        WriteScope w(db.h());
        uint32_t k = 1;
        uint32_t k2 = 2;
        const void *kv[] = {&k};
        const void *kv2[] = {&k2};
        ASSERT_EQ(db_write_rec(db.h(), kv, kv, DB_WRITE_MODE_ADD), DBR_OK);
        ASSERT_EQ(db_write_rec(db.h(), kv, kv2, DB_WRITE_MODE_UPSERT), DBR_OK);
    }
    EXPECT_TRUE(own.events.empty());
    // Two writes under one lock cause two notifications in all, one for the lock and one for the
    // unlock. The writes themselves send none.
    ASSERT_EQ(other.events.size(), 2u);
    EXPECT_EQ(std::get<1>(other.events[0]), DB_NFY_REASON_LOCKED);
    EXPECT_EQ(std::get<1>(other.events[1]), DB_NFY_REASON_UNLOCKED);
    // The unlock tells in its data what was done under the lock: one record added and one updated
    // give 0x0A.
    EXPECT_EQ(std::get<2>(other.events[1]), 0x0Au);
    EXPECT_EQ(db_delete(db.h(), db.name()), DBR_OK);
    // The database is already deleted, so the scope object must not delete it again.
    db.forget();
    ASSERT_EQ(other.events.size(), 3u);
    EXPECT_EQ(std::get<1>(other.events[2]), DB_NFY_REASON_DELETED);
    EXPECT_FALSE(other.valid_at_delete);
    // Deleting the database also ended the handle that someone else had opened, so h2 is not freed
    // here.
    EXPECT_FALSE(x_handle_valid(h2));
    // The handle that makes a change or deletes the database gets no notification about it.
    EXPECT_TRUE(own.events.empty());
}

TEST(CdbNotify, CleanNotifiesWithDeletedFlag) {
    Seen other;
    KeyStrDb db("nfy_clean");
    HANDLE_T h2 = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name("nfy_clean", &other, record_nfy, &h2), DBR_OK);
    {
        WriteScope w(db.h());
        ASSERT_EQ(db.add(1, "x"), DBR_OK);
        const uint32_t v = version_of(db.h());
        EXPECT_EQ(db_clean(db.h()), DBR_OK);
        EXPECT_EQ(version_of(db.h()), v + 1);
    }
    // Lock and unlock account for the first and the last event; the two between them come from
    // db_clean, which notifies while the lock is still held. Both carry 4, the flag for deleted
    // records.
    ASSERT_EQ(other.events.size(), 4u);
    EXPECT_EQ(std::get<2>(other.events[1]), 4u);
    EXPECT_EQ(std::get<2>(other.events[2]), 4u);
    DB_INFO_T info{};
    EXPECT_EQ(db_get_info(db.h(), &info), DBR_OK);
    // The record went and its string with it.
    EXPECT_EQ(info.ui4_record_count, 0u);
    EXPECT_EQ(info.ui2_str_buf_entries_used, 0);
    EXPECT_EQ(x_handle_free(h2), HR_OK);
}

// ---------------------------------------------------------------------------
// Threads of the host.

TEST(CdbHostThreads, HostThreadWritesThroughItsHandle) {
    KeyStrDb db("host_writer");
    ASSERT_EQ(db.result(), DBR_OK);
    // A thread the library did not start may write too, as long as it takes and releases the lock
    // itself.
    std::thread t([&] {
        ASSERT_EQ(db_write_lock(db.h()), DBR_OK);
        EXPECT_EQ(db.add(3, "host"), DBR_OK);
        EXPECT_EQ(db_write_unlock(db.h()), DBR_OK);
    });
    // Joined before the count is read, so the write is certain to be finished.
    t.join();
    DB_INFO_T info{};
    EXPECT_EQ(db_get_info(db.h(), &info), DBR_OK);
    EXPECT_EQ(info.ui4_record_count, 1u);
}

// A thread that does not hold the write lock and writes or unlocks through
// a handle another thread locked through: the call answers invalid handle
// (the library cannot tell that from a handle freed and its value handed to
// the next client opened) and changes nothing; the owner's lock stays its
// own.
TEST(CdbHostThreads, WriteFromAThreadWithoutTheLockAnswers) {
    KeyStrDb db("other_writer");
    ASSERT_EQ(db.result(), DBR_OK);
    // Keeps the two threads in step: 1 means the owner holds the lock, 2 that the main thread has
    // made its refused calls. The owner keeps the lock all through the wait between them.
    std::atomic<int> stage{0};
    std::thread owner([&] {
        ASSERT_EQ(db_write_lock(db.h()), DBR_OK);
        stage = 1;
        tvmw::test::wait_until([&] { return stage.load() == 2; });
        EXPECT_EQ(db.add(2, "own"), DBR_OK);
        EXPECT_EQ(db_write_unlock(db.h()), DBR_OK);
    });
    ASSERT_TRUE(tvmw::test::wait_until([&] { return stage.load() == 1; }));
    // These calls have to answer at once. If they waited for the lock, both threads would hang
    // until the owner's wait ran out, as stage 2 is only set after them.
    EXPECT_EQ(db.add(1, "x"), DBR_INV_HANDLE);
    const uint8_t common[1] = {1};
    EXPECT_EQ(db_write_common(db.h(), common, 1), DBR_INV_HANDLE);
    EXPECT_EQ(db_write_unlock(db.h()), DBR_INV_HANDLE);
    stage = 2;
    owner.join();
    // Nobody holds the lock now, and an unlock without a lock gives the same answer.
    EXPECT_EQ(db_write_unlock(db.h()), DBR_INV_HANDLE);
    DB_INFO_T info{};
    EXPECT_EQ(db_get_info(db.h(), &info), DBR_OK);
    // The one record is the owner's; neither the refused add nor the refused common data left a
    // trace.
    EXPECT_EQ(info.ui4_record_count, 1u);
    uint16_t len = 1;
    EXPECT_EQ(db_common_size(db.h(), &len), DBR_OK);
    EXPECT_EQ(len, 0u);
}

// Death tests run first, before other threads exist in the forked child.
using CdbDeathTest = ::testing::Test;

// A thread that holds the write lock through one handle and changes the
// database or unlocks through another: a broken lock discipline, which
// stops the set.
TEST_F(CdbDeathTest, WriteThroughAnotherHandleThanTheLocksStops) {
    KeyStrDb db("death_writer");
    ASSERT_EQ(db.result(), DBR_OK);
    HANDLE_T h2 = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name("death_writer", nullptr, nullptr, &h2), DBR_OK);
    // Builds the record itself because KeyStrDb::add writes through the database's own handle, and
    // the point here is to write through the other one.
    auto write_through_h2 = [&] {
        uint32_t key = 1;
        uint8_t arr[5] = {1, 2, 3, 4, 5};
        const void *keys[] = {&key};
        const void *vals[] = {&key, "x", arr};
        (void)db_write_rec(h2, keys, vals, DB_WRITE_MODE_ADD);
    };
    ASSERT_EQ(db_write_lock(db.h()), DBR_OK);
    // The statement runs in a child process that begins with the lock held, and it has to end
    // there with exit code 86 and the given text on its error output. The parent's database is
    // untouched, so the second check and the proper unlock below still work.
    EXPECT_EXIT(write_through_h2(), testing::ExitedWithCode(86), "code 0x00A3");
    EXPECT_EXIT((void)db_write_unlock(h2), testing::ExitedWithCode(86), "code 0x00A3");
    EXPECT_EQ(db_write_unlock(db.h()), DBR_OK);
    EXPECT_EQ(x_handle_free(h2), HR_OK);
}

// ---------------------------------------------------------------------------
// Model run against std::multimap.

struct ModelCase {
    // Ends up in the test name and in the database name, so it has to be unique among the cases
    // and limited to letters, digits and underscores.
    const char *name;
    uint8_t policy;
    uint16_t per_block;
};

class CdbModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(CdbModel, RandomOperationsAgreeWithMultimap) {
    const ModelCase &c = GetParam();
    const DB_FIELD_T kVal = DB_MAKE_FIELD_TYPE(2, 14);
    ScopedDb db(std::string("model_") + c.name, {field(1, 13), field(2, 14)}, {kNum}, c.per_block, c.policy);
    ASSERT_EQ(db.result(), DBR_OK);
    HANDLE_T h = db.h();
    // A second handle for reads outside the write lock, so each comparison also shows that one
    // handle sees what was written through another.
    HANDLE_T reader = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name(db.name(), nullptr, nullptr, &reader), DBR_OK);
    std::multimap<uint32_t, int32_t> model;
    std::mt19937 rng(7);
    // The fixed database is full at 40 records. For a growing one, 10000 is more than 3000 steps
    // can add, so no refusal is expected there.
    const size_t cap = c.policy == DB_MEM_POLICY_FIXED ? c.per_block : 10000;
    for (int step = 0; step < 3000; ++step) {
        // Twelve keys for 3000 steps, so keys repeat often and occurrence numbers matter.
        const uint32_t key = rng() % 12;
        const int32_t val = static_cast<int32_t>(rng() % 100) - 50;
        const void *kv[] = {&key};
        const void *vals[] = {&key, &val};
        const uint32_t op = rng() % 6;
        const uint32_t v_before = version_of(h);
        if (op <= 2) {
            // Gives 6, 7 or 8, the three write modes.
            const uint8_t mode = static_cast<uint8_t>(6 + op);
            int32_t expect = DBR_OK;
            // Overwrites reach the first record of the key in record order.
            auto it = model.end();
            if (model.count(key) != 0) {
                int32_t first = 0;
                void *out[] = {&first};
                uint32_t ver = 0;
                ASSERT_EQ(db_read_rec(reader, 1, &kNum, kv, nullptr, 1, &kVal, out, 0, &ver), DBR_OK);
                auto range = model.equal_range(key);
                // Finds the model entry with the value that the database holds first. Two entries
                // with the same key and value are interchangeable, so the first one that matches
                // will do.
                for (it = range.first; it != range.second && it->second != first; ++it) {}
                ASSERT_NE(it, range.second);
            }
            bool b_changed = true;
            // The order of these cases is the rule under test. An existing record is changed in
            // place even when the database is full; overwrite without a record answers not found,
            // full or not; only then does a full database refuse. Writing the value a record
            // already has succeeds but is no change.
            if (mode != DB_WRITE_MODE_ADD && it != model.end()) {
                b_changed = it->second != val;
                it->second = val;
            } else if (mode == DB_WRITE_MODE_OVERWRITE) {
                expect = DBR_REC_NOT_FOUND;
                b_changed = false;
            } else if (model.size() == cap) {
                expect = DBR_OUT_OF_MEMORY;
                b_changed = false;
            } else {
                model.emplace(key, val);
            }
            WriteScope w(h);
            ASSERT_EQ(db_write_rec(h, kv, vals, mode), expect) << step;
            // The version rises by exactly one for a real change, and stays for a refused write or
            // an equal value.
            EXPECT_EQ(version_of(h), v_before + (b_changed ? 1 : 0));
        } else if (op == 3) {
            // 0 to 2, so with few records under a key the occurrence is often one that does not
            // exist.
            const uint16_t occ = static_cast<uint16_t>(rng() % 3);
            auto range = model.equal_range(key);
            const auto n = static_cast<uint16_t>(std::distance(range.first, range.second));
            WriteScope w(h);
            if (occ < n) {
                // The model's run order is insertion order; the database's
                // is record order, which slot reuse changes: delete the value
                // the database holds at that occurrence.
                int32_t got = 0;
                void *out[] = {&got};
                uint32_t ver = 0;
                ASSERT_EQ(db_read_rec(h, 1, &kNum, kv, nullptr, 1, &kVal, out, occ, &ver), DBR_OK);
                ASSERT_EQ(db_delete_rec(h, 1, &kNum, kv, occ), DBR_OK);
                for (auto it = range.first; it != range.second; ++it) {
                    if (it->second == got) {
                        // Erases one entry by its iterator; erasing by key would remove all
                        // records of that key. The loop has to end here, as the iterator is no
                        // longer valid.
                        model.erase(it);
                        break;
                    }
                }
            } else {
                ASSERT_EQ(db_delete_rec(h, 1, &kNum, kv, occ), DBR_REC_NOT_FOUND);
            }
        } else {
            uint16_t n = 0;
            uint32_t ver = 0;
            ASSERT_EQ(db_get_num_of_rec(reader, 1, &kNum, kv, nullptr, &n, &ver), DBR_OK);
            ASSERT_EQ(n, model.count(key)) << step;
            std::multiset<int32_t> want;
            auto range = model.equal_range(key);
            for (auto it = range.first; it != range.second; ++it) want.insert(it->second);
            std::multiset<int32_t> got_all;
            // ver comes from the count above and is passed on to each read, so all of them refer
            // to the same state of the database.
            for (uint16_t occ = 0; occ < n; ++occ) {
                int32_t got = 0;
                void *out[] = {&got};
                ASSERT_EQ(db_read_rec(reader, 1, &kNum, kv, nullptr, 1, &kVal, out, occ, &ver), DBR_OK);
                got_all.insert(got);
            }
            // Compared as multisets, because the two sides keep records of one key in different
            // orders.
            EXPECT_EQ(got_all, want);
            int32_t got = 0;
            void *out[] = {&got};
            // Occurrences end at n - 1, so n is the first that must not be found; for a key
            // without records this is occurrence 0.
            EXPECT_EQ(db_read_rec(reader, 1, &kNum, kv, nullptr, 1, &kVal, out, n, &ver), DBR_REC_NOT_FOUND);
        }
    }
    DB_INFO_T info{};
    ASSERT_EQ(db_get_info(reader, &info), DBR_OK);
    EXPECT_EQ(info.ui4_record_count, model.size());
    EXPECT_EQ(x_handle_free(reader), HR_OK);
}

// 40 slots are few enough for the fixed database to fill up; blocks of 2 make searches cross many
// block borders, and blocks of 8 leave more free slots within a block.
INSTANTIATE_TEST_SUITE_P(Policies, CdbModel,
                         ::testing::Values(ModelCase{"fixed", DB_MEM_POLICY_FIXED, 40},
                                           ModelCase{"grow2", DB_MEM_POLICY_GROW, 2},
                                           ModelCase{"grow8", DB_MEM_POLICY_GROW, 8}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
