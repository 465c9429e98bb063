// Record database files read back: round trips into the same and into
// changed definitions, and a table of damaged objects that each answer -16
// and leave no database behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "data/cdb_file_env.h"
#include "tests/support/ending_thread.h"
#include "x_thread.h"
#include "x_util.h"

namespace {

using tvmw::test::add_small;
using tvmw::test::content_text;
using tvmw::test::field;
using tvmw::test::kU32;
using tvmw::test::ScopedDb;
using tvmw::test::small_def;
using tvmw::test::uniq;
using tvmw::test::WriteScope;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

using Bytes = std::vector<uint8_t>;

class CdbRead : public ::testing::Test {
protected:
    void SetUp() override { mp_ = tvmw::test::attach_volume(uniq("rd")); }
    void TearDown() override { tvmw::test::detach_volume(mp_); }
    std::string path(const std::string &name) const { return mp_ + "/" + name; }
    std::string real(const std::string &name) const { return tvmw::test::real(path(name)); }
    Bytes bytes(const std::string &name) const {
        std::ifstream in(real(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void put(const std::string &name, const Bytes &b) const {
        std::ofstream out(real(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    int32_t save(HANDLE_T h, const std::string &name, DB_CONV_FCT_T conv = nullptr) {
        HANDLE_T f = NULL_HANDLE;
        EXPECT_EQ(x_fm_open(NULL_HANDLE, path(name).c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &f), FMR_OK);
        EXPECT_EQ(x_fm_lock(f, FM_LOCK_WRITE), FMR_OK);
        int32_t rc = db_save_to_file(h, f, conv, nullptr);
        EXPECT_EQ(x_fm_unlock(f), FMR_OK);
        EXPECT_EQ(x_fm_close(f), FMR_OK);
        return rc;
    }
    int32_t load(const std::string &file, const std::string &name, const std::vector<DB_FIELD_INFO_T> &def,
                 HANDLE_T *ph, DB_CONV_FCT_T conv = nullptr, const std::vector<DB_FIELD_T> &keys = {kU32}) {
        HANDLE_T f = NULL_HANDLE;
        EXPECT_EQ(x_fm_open(NULL_HANDLE, path(file).c_str(), FM_OPEN_READ, 0, 0, &f), FMR_OK);
        EXPECT_EQ(x_fm_lock(f, FM_LOCK_READ), FMR_OK);
        int32_t rc =
            db_load_from_file(name.c_str(), static_cast<uint8_t>(def.size()), def.data(),
                              static_cast<uint8_t>(keys.size()), keys.data(), f, conv, nullptr, nullptr, nullptr, ph);
        EXPECT_EQ(x_fm_unlock(f), FMR_OK);
        EXPECT_EQ(x_fm_close(f), FMR_OK);
        return rc;
    }
    static bool exists(const std::string &name) {
        HANDLE_T h = NULL_HANDLE;
        if (db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h) != DBR_OK) return false;
        (void)x_handle_free(h);  // only looked at
        return true;
    }
    std::string mp_;
};

// The small database with two records, strings and common data.
void fill_small(HANDLE_T h) {
    WriteScope w(h);
    add_small(h, 0x11, 0x2233, 0x44556677, "abc", 1.0f, 0x0102, 0x0304);
    add_small(h, 0x88, 0x99AA, 0xBBCCDDEE, "de", -2.0f, 0x0506, 0x0708);
    const uint8_t common[3] = {7, 8, 9};
    ASSERT_EQ(db_write_common(h, common, 3), DBR_OK);
}

TEST_F(CdbRead, RoundTripCompressedAndPlain) {
    for (bool plain : {false, true}) {
        ScopedDb db(uniq("rt"), small_def(), {kU32}, 10, DB_MEM_POLICY_FIXED);
        fill_small(db.h());
        if (plain) std::strcpy(tvmw::test::db_obj_of(db.h())->s_engine, "no_engine");
        ASSERT_EQ(save(db.h(), "r.cdb"), DBR_OK);
        HANDLE_T h = NULL_HANDLE;
        std::string name = uniq("back");
        ASSERT_EQ(load("r.cdb", name, small_def(), &h), DBR_OK);
        EXPECT_EQ(content_text(h), content_text(db.h()));
        EXPECT_EQ(tvmw::test::db_obj_of(h)->ui2_max_recs, 10);
        HANDLE_T h2 = NULL_HANDLE;
        EXPECT_EQ(load("r.cdb", name, small_def(), &h2), DBR_NAME_EXISTS);
        EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
    }
}

TEST_F(CdbRead, TwoObjectsLoadOneAfterTheOther) {
    ScopedDb a(uniq("two"), small_def(), {kU32});
    ScopedDb b(uniq("two"), small_def(), {kU32});
    fill_small(a.h());
    {
        WriteScope w(b.h());
        add_small(b.h(), 1, 2, 3, "zz", 0.5f, 4, 5);
    }
    HANDLE_T f = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, path("t.cdb").c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &f), FMR_OK);
    ASSERT_EQ(x_fm_lock(f, FM_LOCK_WRITE), FMR_OK);
    ASSERT_EQ(db_save_to_file(a.h(), f, nullptr, nullptr), DBR_OK);
    ASSERT_EQ(db_save_to_file(b.h(), f, nullptr, nullptr), DBR_OK);
    uint64_t pos = 0;
    ASSERT_EQ(x_fm_lseek(f, 0, FM_SEEK_BGN, &pos), FMR_OK);
    HANDLE_T ha = NULL_HANDLE;
    HANDLE_T hb = NULL_HANDLE;
    std::string na = uniq("ta");
    std::string nb = uniq("tb");
    auto def = small_def();
    ASSERT_EQ(db_load_from_file(na.c_str(), 6, def.data(), 1, &kU32, f, nullptr, nullptr, nullptr, nullptr, &ha),
              DBR_OK);
    ASSERT_EQ(db_load_from_file(nb.c_str(), 6, def.data(), 1, &kU32, f, nullptr, nullptr, nullptr, nullptr, &hb),
              DBR_OK);
    EXPECT_EQ(x_fm_unlock(f), FMR_OK);
    EXPECT_EQ(x_fm_close(f), FMR_OK);
    EXPECT_EQ(content_text(ha), content_text(a.h()));
    EXPECT_EQ(content_text(hb), content_text(b.h()));
    EXPECT_EQ(db_delete(ha, na.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(hb, nb.c_str()), DBR_OK);
}

// The first temporary names taken: the reload reads the object again from
// its start under the next free one.
TEST_F(CdbRead, SyncUnderATakenTemporaryName) {
    ScopedDb src(uniq("syt"), small_def(), {kU32});
    fill_small(src.h());
    ASSERT_EQ(save(src.h(), "z.cdb"), DBR_OK);
    ScopedDb dst(uniq("syt"), small_def(), {kU32});
    ScopedDb taken0("_from_file_0", small_def(), {kU32});
    ScopedDb taken1("_from_file_1", small_def(), {kU32});
    ASSERT_EQ(taken1.result(), DBR_OK);
    auto def = small_def();
    HANDLE_T f = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, path("z.cdb").c_str(), FM_OPEN_READ, 0, 0, &f), FMR_OK);
    ASSERT_EQ(x_fm_lock(f, FM_LOCK_READ), FMR_OK);
    EXPECT_EQ(db_sync_data_with_file(dst.h(), 6, def.data(), 1, &kU32, f, nullptr, nullptr), DBR_OK);
    EXPECT_EQ(x_fm_unlock(f), FMR_OK);
    EXPECT_EQ(x_fm_close(f), FMR_OK);
    std::string want = content_text(src.h());
    std::string got = content_text(dst.h());
    EXPECT_EQ(got.substr(got.find(' ')), want.substr(want.find(' ')));
    EXPECT_FALSE(exists("_from_file_2"));
}

TEST_F(CdbRead, SyncReplacesTheContentOfAnOpenDatabase) {
    ScopedDb src(uniq("syn"), small_def(), {kU32});
    fill_small(src.h());
    ASSERT_EQ(save(src.h(), "y.cdb"), DBR_OK);
    ScopedDb dst(uniq("syn"), small_def(), {kU32});
    {
        WriteScope w(dst.h());
        add_small(dst.h(), 9, 9, 9, "old", 9.0f, 9, 9);
    }
    auto def = small_def();
    HANDLE_T f = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, path("y.cdb").c_str(), FM_OPEN_READ, 0, 0, &f), FMR_OK);
    ASSERT_EQ(x_fm_lock(f, FM_LOCK_READ), FMR_OK);
    EXPECT_EQ(db_sync_data_with_file(dst.h(), 6, nullptr, 1, &kU32, f, nullptr, nullptr), DBR_INV_ARG);
    ASSERT_EQ(db_sync_data_with_file(dst.h(), 6, def.data(), 1, &kU32, f, nullptr, nullptr), DBR_OK);
    uint64_t pos = 0;
    ASSERT_EQ(x_fm_lseek(f, 0, FM_SEEK_BGN, &pos), FMR_OK);
    // A definition the stored records do not fit: refused, content kept.
    std::vector<DB_FIELD_INFO_T> narrow = {field(6, 38, 1), field(3, 13)};
    std::string before = content_text(dst.h());
    EXPECT_EQ(db_sync_data_with_file(dst.h(), 2, narrow.data(), 1, &kU32, f, nullptr, nullptr), DBR_FILE_READ);
    EXPECT_EQ(content_text(dst.h()), before);
    EXPECT_EQ(x_fm_unlock(f), FMR_OK);
    EXPECT_EQ(x_fm_close(f), FMR_OK);
    std::string want = content_text(src.h());
    std::string got = content_text(dst.h());
    EXPECT_EQ(got.substr(got.find(' ')), want.substr(want.find(' '))) << "the same records and common data";
    EXPECT_FALSE(exists("_from_file_0"));
}

// Fields added, widened and dropped between the saved and the loading
// definition; a narrowed field is refused.
TEST_F(CdbRead, ChangedDefinitions) {
    ScopedDb db(uniq("chg"), small_def(), {kU32});
    fill_small(db.h());
    ASSERT_EQ(save(db.h(), "c.cdb"), DBR_OK);
    struct Case {
        std::vector<DB_FIELD_INFO_T> def;
        int32_t rc;
        const char *want;  // the first record's dump, "" to skip
    };
    const Case cases[] = {
        // Added u8 (id 9) at the end: zero.
        {{field(1, 1), field(2, 7), field(3, 13), field(4, 27), field(5, 16), field(6, 38, 2), field(9, 1)},
         DBR_OK,
         " | 17. 51.34. 119.102.85.68. s:abc 0.0.128.63. 2.1.4.3. 0."},
        // Array widened to 3 elements: the third stays zero; u8 dropped.
        {{field(2, 7), field(3, 13), field(4, 27), field(5, 16), field(6, 38, 3)},
         DBR_OK,
         " | 51.34. 119.102.85.68. s:abc 0.0.128.63. 2.1.4.3.0.0."},
        // Array narrowed to 1 element.
        {{field(1, 1), field(2, 7), field(3, 13), field(4, 27), field(5, 16), field(6, 38, 1)}, DBR_FILE_READ, ""},
        // A scalar described with two elements does not match the database.
        {{field(1, 1, 2), field(3, 13)}, DBR_FILE_READ, ""},
    };
    for (const Case &c : cases) {
        HANDLE_T h = NULL_HANDLE;
        std::string name = uniq("chg");
        ASSERT_EQ(load("c.cdb", name, c.def, &h), c.rc);
        if (c.rc != DBR_OK) {
            EXPECT_FALSE(exists(name));
            continue;
        }
        std::string d = content_text(h);
        size_t first = d.find(" |");
        size_t second = d.find(" |", first + 1);
        EXPECT_EQ(d.substr(first, second - first), c.want);
        EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
    }
}

void conv_copy(DB_FIELD_T, uint32_t ui4_tag, const void *pv_src, uint16_t ui2_width, void *pv_dest) {
    std::memcpy(pv_dest, pv_src, ui2_width);
    static_cast<uint8_t *>(pv_dest)[0] = static_cast<uint8_t>(static_cast<const uint8_t *>(pv_src)[0] + ui4_tag);
}

// A key, a union tag and a six-byte union.
std::vector<DB_FIELD_INFO_T> six_byte_union_def() { return {field(3, 13), field(7, 26), field(8, 28, 6)}; }

// Key 5, tag 2, union 10..15.
void add_union_rec(HANDLE_T h) {
    WriteScope w(h);
    uint32_t key = 5;
    uint32_t tag = 2;
    uint8_t body[6] = {10, 11, 12, 13, 14, 15};
    const void *vals[] = {&key, &tag, body};
    const void *keys[] = {&key};
    ASSERT_EQ(db_write_rec(h, keys, vals, DB_WRITE_MODE_ADD), DBR_OK);
}

TEST_F(CdbRead, UnionThroughTheConversion) {
    const std::vector<DB_FIELD_INFO_T> def = six_byte_union_def();
    ScopedDb db(uniq("un"), def, {kU32});
    add_union_rec(db.h());
    ASSERT_EQ(save(db.h(), "u.cdb", conv_copy), DBR_OK);
    HANDLE_T h = NULL_HANDLE;
    std::string name = uniq("un");
    EXPECT_EQ(load("u.cdb", name, def, &h), DBR_FILE_READ) << "no conversion";
    EXPECT_FALSE(exists(name));
    ASSERT_EQ(load("u.cdb", name, def, &h, conv_copy), DBR_OK);
    // Written 10 + 2, read 12 + 2.
    EXPECT_NE(content_text(h).find(" 14.11.12.13.14.15."), std::string::npos) << content_text(h);
    EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
}

// A union converter that ends its thread (pthread_exit, x_thread_exit or a
// cancel, as hosting.md lets a callback do), in a load into a new database
// and in a reload of a live one's data: the half-built database goes with
// the thread, its name and write lock too. The name is free (not found, a
// new load of it answers 0) and the live database takes its write lock at
// once.
[[noreturn]] void conv_then_end(DB_FIELD_T, uint32_t, const void *, uint16_t, void *) { pthread_exit(nullptr); }
[[noreturn]] void conv_then_os_exit(DB_FIELD_T, uint32_t, const void *, uint16_t, void *) { x_thread_exit(); }
void conv_then_cancelled(DB_FIELD_T, uint32_t, const void *, uint16_t, void *) {
    (void)pthread_cancel(pthread_self());
    pthread_testcancel();
}

struct EndingLoad {
    HANDLE_T h_file;
    std::string name;
    std::vector<DB_FIELD_INFO_T> def;
    HANDLE_T h_live;  // the reload's database, NULL_HANDLE for a load
    DB_CONV_FCT_T pf_conv;
    // Set as the thread's unwinding leaves the load (its last touch of the
    // run): x_thread_exit frees the thread's handle before it unwinds.
    std::atomic<bool> b_unwound{false};
};

void *ending_load_main(void *pv) {
    auto *run = static_cast<EndingLoad *>(pv);
    struct Unwound {
        EndingLoad *run;
        ~Unwound() { run->b_unwound.store(true); }
        Unwound(const Unwound &) = delete;
        Unwound &operator=(const Unwound &) = delete;
    } const unwound{run};
    const auto n = static_cast<uint8_t>(run->def.size());
    HANDLE_T h = NULL_HANDLE;
    if (run->h_live == NULL_HANDLE) {
        (void)db_load_from_file(run->name.c_str(), n, run->def.data(), 1, &kU32, run->h_file, run->pf_conv, nullptr,
                                nullptr, nullptr, &h);
    } else {
        (void)db_sync_data_with_file(run->h_live, n, run->def.data(), 1, &kU32, run->h_file, run->pf_conv, nullptr);
    }
    ADD_FAILURE() << "the converter returned";
    return nullptr;
}

void ending_load_os(void *pv_arg) { (void)ending_load_main(*static_cast<EndingLoad **>(pv_arg)); }

// Runs the load on a thread of the library's (x_thread_exit ends only those)
// or a plain one, and waits for its end with a deadline.
bool ending_load_within(EndingLoad *run, bool b_os_thread) {
    if (!b_os_thread) return tvmw::test::run_thread_within(ending_load_main, run, 10);
    HANDLE_T h_thread = NULL_HANDLE;
    if (x_thread_create(&h_thread, "cdb_load_end", 65536, 128, ending_load_os, sizeof run, &run) != OSR_OK) {
        return false;
    }
    // The thread's handle goes as it ends, and then it unwinds the load.
    return tvmw::test::wait_until([h_thread, run] {
        HANDLE_TYPE_T e_type = 0;
        return run->b_unwound.load() && (x_handle_get_type(h_thread, &e_type) != HR_OK || e_type != HT_OS_THREAD);
    });
}

TEST_F(CdbRead, AConverterThatEndsItsThreadLeavesNoDatabaseBehind) {
    const std::vector<DB_FIELD_INFO_T> def = six_byte_union_def();
    ScopedDb db(uniq("unend"), def, {kU32});
    add_union_rec(db.h());
    ASSERT_EQ(save(db.h(), "u.cdb", conv_copy), DBR_OK);
    const struct {
        const char *how;
        DB_CONV_FCT_T pf_conv;
    } ends[] = {{"pthread_exit", conv_then_end}, {"x_thread_exit", conv_then_os_exit}, {"cancel", conv_then_cancelled}};
    for (const auto &end : ends) {
        for (const bool b_reload : {false, true}) {
            SCOPED_TRACE(std::string(b_reload ? "reload, " : "load, ") + end.how);
            EndingLoad run{NULL_HANDLE, uniq("unend"), def, b_reload ? db.h() : NULL_HANDLE, end.pf_conv};
            ASSERT_EQ(x_fm_open(NULL_HANDLE, path("u.cdb").c_str(), FM_OPEN_READ, 0, 0, &run.h_file), FMR_OK);
            ASSERT_EQ(x_fm_lock(run.h_file, FM_LOCK_READ), FMR_OK);
            ASSERT_TRUE(ending_load_within(&run, end.pf_conv == conv_then_os_exit)) << "the loading thread did not end";
            EXPECT_EQ(x_fm_unlock(run.h_file), FMR_OK);
            EXPECT_EQ(x_fm_close(run.h_file), FMR_OK);
            // The reload's own database takes the first free of its names.
            const std::string left = b_reload ? std::string("_from_file_0") : run.name;
            EXPECT_FALSE(exists(left)) << "the half-built database stays";
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(load("u.cdb", left, def, &h, conv_copy), DBR_OK);
            EXPECT_EQ(db_delete(h, left.c_str()), DBR_OK);
            // The live database's lock is free.
            EXPECT_EQ(db_write_lock(db.h()), DBR_OK);
            EXPECT_EQ(db_write_unlock(db.h()), DBR_OK);
        }
    }
}

// The plain small object's layout (K 1, F 6, C 3): metadata from 7, data
// part from 96, record section header at 112, payload 121..154, string
// section header at 155, payload 164..188, CRC at 189, end magic at 193.
constexpr size_t kRecHead = 112;
constexpr size_t kStrHead = 155;
constexpr size_t kCrcAt = 189;

// Recomputes the CRC over the original layout, so that a damaged field is
// what the reader meets, not only a wrong CRC.
void reseal(Bytes &b) {
    if (b.size() < kCrcAt + 4) return;
    uint32_t crc = x_crc32_gen(b.data(), 96, 0xFFFFFFFFu);
    crc = x_crc32_gen(b.data() + 121, 34, crc);
    crc = x_crc32_gen(b.data() + 164, 25, crc);
    for (int i = 0; i < 4; ++i) b[kCrcAt + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

void set32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void set16(Bytes &b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

struct ReadDamage {
    const char *what;
    std::function<void(Bytes &)> fn;
};

TEST_F(CdbRead, DamagedObjectsAreRefused) {
    ScopedDb db(uniq("dmg"), small_def(), {kU32}, 10, DB_MEM_POLICY_FIXED);
    fill_small(db.h());
    std::strcpy(tvmw::test::db_obj_of(db.h())->s_engine, "no_engine");
    ASSERT_EQ(save(db.h(), "good.cdb"), DBR_OK);
    const Bytes good = bytes("good.cdb");
    ASSERT_EQ(good.size(), kCrcAt + 8);
    ASSERT_EQ(good[kRecHead], 1);
    ASSERT_EQ(good[kStrHead], 2);
    {
        Bytes same = good;
        reseal(same);
        ASSERT_EQ(same, good) << "reseal follows the layout";
    }
    const size_t meta = 7;
    const size_t fields = meta + 4 + 1 + 4 + 1;  // field types
    const size_t tail = fields + 60;             // max, count, width, policy, C
    const ReadDamage cases[] = {
        {"P differs from S in a plain section", [](Bytes &b) { set32(b, kRecHead + 5, 35); }},
        {"type 3", [](Bytes &b) { b[kRecHead] = 3; }},
        {"type 8", [](Bytes &b) { b[kRecHead] = 8; }},
        {"S = 0xFFFFFFFF", [](Bytes &b) { set32(b, kRecHead + 1, 0xFFFFFFFFu); }},
        {"S past D", [](Bytes &b) { set32(b, kStrHead + 1, 1000); }},
        {"P = 1 MiB + 1",
         [](Bytes &b) {
             b[kRecHead] = 0x81;
             set32(b, kRecHead + 5, (1u << 20) + 1);
         }},
        {"record width 0", [&](Bytes &b) { set16(b, tail + 4, 0); }},
        {"count x size over the width", [&](Bytes &b) { set16(b, fields + 24 + 10, 3); }},
        {"record count + 1", [&](Bytes &b) { set16(b, tail + 2, 3); }},
        {"record count - 1", [&](Bytes &b) { set16(b, tail + 2, 1); }},
        {"maximum count 0", [&](Bytes &b) { set16(b, tail, 0); }},
        {"count above the maximum of a fixed database", [&](Bytes &b) { set16(b, tail, 1); }},
        {"string offset outside B", [](Bytes &b) { set32(b, kStrHead + 9 + 12, 9); }},
        {"string length past B", [](Bytes &b) { b[kStrHead + 9 + 16 + 5 + 1] = 9; }},
        {"metadata not adding up", [](Bytes &b) { set16(b, 5, 87); }},
        {"wrong end magic", [](Bytes &b) { b.back() ^= 1; }},
        {"K 0", [&](Bytes &b) { b[meta + 4] = 0; }},
        {"K 5", [&](Bytes &b) { b[meta + 4] = 5; }},
        {"kind 5 in a field the caller lacks", [&](Bytes &b) { set32(b, fields + 20, DB_MAKE_FIELD_TYPE(9, 5)); }},
        {"union without tag", [&](Bytes &b) { set32(b, fields + 12, DB_MAKE_FIELD_TYPE(9, 28)); }},
        {"metadata version 2", [](Bytes &b) { b[4] = 2; }},
        {"start magic", [](Bytes &b) { b[0] ^= 0x10; }},
        {"engine that does not exist", [](Bytes &b) { b[96] = 'q'; }},
    };
    for (const ReadDamage &c : cases) {
        Bytes b = good;
        c.fn(b);
        reseal(b);
        put("bad.cdb", b);
        HANDLE_T h = NULL_HANDLE;
        std::string name = uniq("bad");
        EXPECT_EQ(load("bad.cdb", name, small_def(), &h), DBR_FILE_READ) << c.what;
        EXPECT_FALSE(exists(name)) << c.what;
    }
    // A second string section.
    {
        Bytes b(good.begin(), good.begin() + kCrcAt);
        b.insert(b.end(), good.begin() + kStrHead, good.begin() + kCrcAt);
        b.insert(b.end(), good.begin() + kCrcAt, good.end());
        set32(b, 92, static_cast<uint32_t>(16 + 9 + 34 + 2 * (9 + 25)));
        put("bad.cdb", b);
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(load("bad.cdb", uniq("bad"), small_def(), &h), DBR_FILE_READ);
    }
    // A cut at every header boundary and inside.
    for (size_t n : {size_t{0}, size_t{4}, size_t{5}, size_t{7}, size_t{50}, size_t{96}, size_t{111}, kRecHead,
                     kRecHead + 9, kStrHead, kStrHead + 9, kCrcAt, kCrcAt + 4, kCrcAt + 7}) {
        put("bad.cdb", Bytes(good.begin(), good.begin() + static_cast<long>(n)));
        HANDLE_T h = NULL_HANDLE;
        std::string name = uniq("cut");
        EXPECT_EQ(load("bad.cdb", name, small_def(), &h), DBR_FILE_READ) << n;
        EXPECT_FALSE(exists(name)) << n;
    }
}

// A growable database holds more records than its maximum (the slots of one
// block): saved that way, it loads back, reloads into an open database and
// goes through the path helper; a stored growable object whose count is
// above its maximum loads, a fixed one is refused (above).
TEST_F(CdbRead, GrowableCountAboveTheMaximumLoads) {
    ScopedDb db(uniq("grow"), small_def(), {kU32}, 4, DB_MEM_POLICY_GROW);
    fill_small(db.h());
    {
        WriteScope w(db.h());
        for (uint32_t k = 1; k <= 3; ++k) add_small(db.h(), 1, 2, k, "more", 0.5f, 3, 4);
    }
    ASSERT_EQ(tvmw::test::db_obj_of(db.h())->ui2_rec_count, 5);
    for (bool plain : {false, true}) {
        if (plain) std::strcpy(tvmw::test::db_obj_of(db.h())->s_engine, "no_engine");
        ASSERT_EQ(save(db.h(), "g.cdb"), DBR_OK);
        HANDLE_T h = NULL_HANDLE;
        std::string name = uniq("grow");
        ASSERT_EQ(load("g.cdb", name, small_def(), &h), DBR_OK) << plain;
        EXPECT_EQ(content_text(h), content_text(db.h()));
        EXPECT_EQ(tvmw::test::db_obj_of(h)->ui2_max_recs, 4);
        EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
    }
    ScopedDb dst(uniq("grow"), small_def(), {kU32}, 4, DB_MEM_POLICY_GROW);
    auto def = small_def();
    HANDLE_T f = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, path("g.cdb").c_str(), FM_OPEN_READ, 0, 0, &f), FMR_OK);
    ASSERT_EQ(x_fm_lock(f, FM_LOCK_READ), FMR_OK);
    EXPECT_EQ(db_sync_data_with_file(dst.h(), 6, def.data(), 1, &kU32, f, nullptr, nullptr), DBR_OK);
    EXPECT_EQ(x_fm_unlock(f), FMR_OK);
    EXPECT_EQ(x_fm_close(f), FMR_OK);
    EXPECT_EQ(tvmw::test::body(dst.h()), tvmw::test::body(db.h()));

    DB_SAVE_ENTRY_T e{db.h(), nullptr, nullptr};
    ASSERT_EQ(x_db_save_to_path(NULL_HANDLE, path("p.cdb").c_str(), &e, 1), DBR_OK);
    ASSERT_EQ(x_db_open_saved(NULL_HANDLE, path("p.cdb").c_str(), &f), DBR_OK);
    HANDLE_T h = NULL_HANDLE;
    std::string name = uniq("grow");
    EXPECT_EQ(db_load_from_file(name.c_str(), 6, def.data(), 1, &kU32, f, nullptr, nullptr, nullptr, nullptr, &h),
              DBR_OK);
    EXPECT_EQ(x_fm_close(f), FMR_OK);
    if (h != NULL_HANDLE) {
        EXPECT_EQ(content_text(h), content_text(db.h()));
        EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
    }

    // The plain small object (two records, fixed, maximum 10) made growable
    // with a maximum of one.
    ScopedDb fixed(uniq("grow"), small_def(), {kU32}, 10, DB_MEM_POLICY_FIXED);
    fill_small(fixed.h());
    std::strcpy(tvmw::test::db_obj_of(fixed.h())->s_engine, "no_engine");
    ASSERT_EQ(save(fixed.h(), "one.cdb"), DBR_OK);
    Bytes b = bytes("one.cdb");
    const size_t tail = 7 + 4 + 1 + 4 + 1 + 60;  // max, count, width, policy
    set16(b, tail, 1);
    set32(b, tail + 6, DB_MEM_POLICY_GROW);
    reseal(b);
    put("one.cdb", b);
    ASSERT_EQ(load("one.cdb", name, small_def(), &h), DBR_OK);
    EXPECT_EQ(tvmw::test::body(h), tvmw::test::body(fixed.h()));
    EXPECT_EQ(tvmw::test::db_obj_of(h)->ui2_max_recs, 1);
    EXPECT_EQ(tvmw::test::db_obj_of(h)->pt_mem->ui2_blocks, 2);
    EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
}

// A compressed section must inflate to exactly its plain length: a stream
// that holds a record more, or one less, is refused (section headers lie
// outside the CRC, so only this check catches it).
TEST_F(CdbRead, CompressedSectionOfAnotherPlainLengthIsRefused) {
    ScopedDb db(uniq("zlen"), small_def(), {kU32}, 10, DB_MEM_POLICY_FIXED);
    fill_small(db.h());
    ASSERT_EQ(save(db.h(), "z.cdb"), DBR_OK);
    const Bytes good = bytes("z.cdb");
    ASSERT_EQ(good[kRecHead], 0x81) << "a compressed record section";
    const uint32_t plain = (static_cast<uint32_t>(good[kRecHead + 5]) << 24) | (good[kRecHead + 6] << 16) |
                           (good[kRecHead + 7] << 8) | good[kRecHead + 8];
    const uint32_t width = plain / 2;  // two records
    for (uint32_t p : {plain - width, plain + width}) {
        Bytes b = good;
        set32(b, kRecHead + 5, p);
        put("bad.cdb", b);
        HANDLE_T h = NULL_HANDLE;
        std::string name = uniq("zlen");
        EXPECT_EQ(load("bad.cdb", name, small_def(), &h), DBR_FILE_READ) << p;
        EXPECT_FALSE(exists(name)) << p;
    }
    put("bad.cdb", good);
    HANDLE_T h = NULL_HANDLE;
    std::string name = uniq("zlen");
    ASSERT_EQ(load("bad.cdb", name, small_def(), &h), DBR_OK);
    EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
}

// Any flipped byte: refused, or (outside the CRC) loaded equal.
TEST_F(CdbRead, EveryFlippedByteIsRefusedOrHarmless) {
    for (bool plain : {true, false}) {
        ScopedDb db(uniq("flip"), small_def(), {kU32}, 10, DB_MEM_POLICY_FIXED);
        fill_small(db.h());
        if (plain) std::strcpy(tvmw::test::db_obj_of(db.h())->s_engine, "no_engine");
        const std::string file = plain ? "fp.cdb" : "fz.cdb";
        ASSERT_EQ(save(db.h(), file), DBR_OK);
        const Bytes good = bytes(file);
        const std::string want = content_text(db.h());
        // Seeds for the fuzz target's corpus, when asked for.
        if (const char *dir = std::getenv("TVMW_CDB_SEED_DIR")) {
            std::ofstream(std::string(dir) + (plain ? "/plain.cdb" : "/zip.cdb"), std::ios::binary)
                .write(reinterpret_cast<const char *>(good.data()), static_cast<std::streamsize>(good.size()));
        }
        for (size_t i = 0; i < good.size(); ++i) {
            Bytes b = good;
            b[i] ^= 0xFF;
            put("bad.cdb", b);
            HANDLE_T h = NULL_HANDLE;
            std::string name = uniq("flip");
            int32_t rc = load("bad.cdb", name, small_def(), &h);
            if (rc == DBR_OK) {
                EXPECT_EQ(content_text(h), want) << i;
                EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
            } else {
                EXPECT_EQ(rc, DBR_FILE_READ) << i;
                EXPECT_FALSE(exists(name)) << i;
            }
        }
    }
}

}  // namespace
