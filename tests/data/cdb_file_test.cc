// Record database files: the writer's bytes field by field, checked by hand
// and by the Python reference reader; skipping, magics, several objects,
// sections, and the caller faults that answer -17.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/cdb_file_fmt.h"
#include "data/ref_tools.h"
#include "data/cdb_file_env.h"
#include "x_mem_buf.h"
#include "x_util.h"

namespace {

using tvmw::test::have_python_ref;
using tvmw::test::hex;
using tvmw::test::kU32;
using tvmw::test::ref_script;
using tvmw::test::run;
using tvmw::test::version_of;

using tvmw::test::add_small;
using tvmw::test::field;
using tvmw::test::ScopedDb;
using tvmw::test::small_def;
using tvmw::test::uniq;
using tvmw::test::WriteScope;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

using Bytes = std::vector<uint8_t>;

// Together with kU32 in third place, these are the field types that the byte-for-byte test writes
// into its hand-built metadata, in this order.
const DB_FIELD_T kU8 = DB_MAKE_FIELD_TYPE(1, 1);
const DB_FIELD_T kU16 = DB_MAKE_FIELD_TYPE(2, 7);
const DB_FIELD_T kStr = DB_MAKE_FIELD_TYPE(4, 27);
const DB_FIELD_T kFlt = DB_MAKE_FIELD_TYPE(5, 16);
const DB_FIELD_T kArr = DB_MAKE_FIELD_TYPE(6, 38);

// Gives a test its own volume and reaches the files in it from two sides. Saves go through the
// x_fm file layer with a locked handle, while bytes() and parse() read the real file behind it, so
// a check does not depend on the loader under test.
class CdbFile : public ::testing::Test {
protected:
    void SetUp() override { mp_ = tvmw::test::attach_volume(uniq("cdb")); }
    void TearDown() override { tvmw::test::detach_volume(mp_); }
    std::string path(const std::string &name) const { return mp_ + "/" + name; }
    // Reads the file in binary through a standard stream. A file that cannot be opened gives an
    // empty vector, the same as an empty file, so a caller that needs content has to check the
    // size first.
    Bytes bytes(const std::string &name) const {
        std::ifstream in(tvmw::test::real(path(name)), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Opens the file for writing under the write lock.
    HANDLE_T open_locked(const std::string &name) {
        // The open asks for creation but not for truncation. An object already in the file stays
        // there, and the skip and rewrite tests depend on the next save finding it. EXPECT is used
        // because ASSERT cannot return from a function with a result.
        HANDLE_T f = NULL_HANDLE;
        EXPECT_EQ(x_fm_open(NULL_HANDLE, path(name).c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &f), FMR_OK);
        EXPECT_EQ(x_fm_lock(f, FM_LOCK_WRITE), FMR_OK);
        return f;
    }
    void close_file(HANDLE_T f) {
        EXPECT_EQ(x_fm_unlock(f), FMR_OK);
        EXPECT_EQ(x_fm_close(f), FMR_OK);
    }
    // Opens at the start of the file, saves, and closes whatever the outcome, so a refused save
    // leaves no lock behind. The file exists afterwards even when nothing was written. The
    // conversion for common data is fixed to null here; tests that need one call db_save_to_file
    // themselves.
    int32_t save(HANDLE_T h, const std::string &name, DB_CONV_FCT_T conv = nullptr) {
        HANDLE_T f = open_locked(name);
        int32_t rc = db_save_to_file(h, f, conv, nullptr);
        close_file(f);
        return rc;
    }
    // What the object at the open file's position loads as (content_text), or
    // "<refused>".
    static std::string load_text(HANDLE_T f) {
        // Loads under a fresh name because the source database is usually still alive, and deletes
        // the copy before returning. Reading starts at the current position, so a caller that has
        // just saved through the same handle must seek back first.
        HANDLE_T h = NULL_HANDLE;
        const std::string name = uniq("ld");
        const auto def = small_def();
        if (db_load_from_file(name.c_str(), 6, def.data(), 1, &kU32, f, nullptr, nullptr, nullptr, nullptr, &h) !=
            DBR_OK) {
            return "<refused>";
        }
        std::string out = tvmw::test::content_text(h);
        EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
        return out;
    }
    std::string parse(const std::string &name) const {
        return run("/usr/bin/python3 " + ref_script() + " parse " + tvmw::test::real(path(name)));
    }
    std::string mp_;
};

// Appends the value with its highest byte first: 0x0CDB0CDB becomes 0C DB 0C DB. The shift count
// is signed so that the loop can end, by going from 0 to -8.
void put32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
// Same byte order for 16 bits: 17 becomes 00 11.
void put16(Bytes &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Header, metadata and sections written by hand for the small definition
// without compression; the CRC is checked by its residue.
TEST_F(CdbFile, UncompressedObjectByteForByte) {
    ScopedDb db(uniq("gold"), small_def(), {kU32}, 10, DB_MEM_POLICY_FIXED);
    ASSERT_EQ(db.result(), DBR_OK);
    {
        WriteScope w(db.h());
        add_small(db.h(), 0x11, 0x2233, 0x44556677, "abc", 1.0f, 0x0102, 0x0304);
        add_small(db.h(), 0x88, 0x99AA, 0xBBCCDDEE, "de", -2.0f, 0x0506, 0x0708);
        const uint8_t common[3] = {7, 8, 9};
        ASSERT_EQ(db_write_common(db.h(), common, 3), DBR_OK);
    }
    // An engine that does not exist: the sections stay plain, the name empty.
    std::strcpy(tvmw::test::db_obj_of(db.h())->s_engine, "no_engine");
    ASSERT_EQ(save(db.h(), "g.cdb"), DBR_OK);

    // Two records of 17 bytes. The integers lie highest byte first, but the float lies lowest byte
    // first: 1.0f is 0x3F800000 and appears as 00 00 80 3F. The string field holds a two-byte id,
    // 1 and 2, that refers to the table below.
    Bytes rec = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x00, 0x01, 0x00, 0x00, 0x80, 0x3f, 0x01, 0x02, 0x03, 0x04,
                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x00, 0x02, 0x00, 0x00, 0x00, 0xc0, 0x05, 0x06, 0x07, 0x08};
    Bytes str;
    put32(str, 8);  // A: two offsets
    put32(str, 9);  // B: 2+3 and 2+2
    // The objects' offsets in the data that follows. The first takes 2 length bytes and 3
    // characters, so the second starts at 5.
    put32(str, 0);
    put32(str, 5);
    for (uint8_t c : Bytes{0, 3, 'a', 'b', 'c', 0, 2, 'd', 'e'}) str.push_back(c);

    Bytes meta;
    // Taken from the live database, since the number depends on how many changes were made above.
    put32(meta, version_of(db.h()));
    meta.push_back(1);
    put32(meta, kU32);
    meta.push_back(6);
    for (DB_FIELD_T t : {kU8, kU16, kU32, kStr, kFlt, kArr}) put32(meta, t);
    // Elements per field: the last field is an array of two, the others are single values.
    for (uint16_t c : {1, 1, 1, 1, 1, 2}) put16(meta, c);
    // Each offset is the sum of the widths before it: 1, 2, 4, 2 and 4 give 1, 3, 7, 9 and 13. The
    // last field adds 4, which makes the record width of 17 written further down.
    for (uint16_t o : {0, 1, 3, 7, 9, 13}) put16(meta, o);
    for (uint16_t w : {1, 2, 4, 2, 4, 4}) put16(meta, w);
    // Maximum count, record count, record width and memory policy, then the common data behind its
    // own 16-bit length.
    put16(meta, 10);
    put16(meta, 2);
    put16(meta, 17);
    put32(meta, 0);
    put16(meta, 3);
    for (uint8_t c : {7, 8, 9}) meta.push_back(c);
    // The number of bytes between the metadata and the CRC: 16 for the engine name, then for each
    // of the two sections 9 header bytes (type, two sizes) and its payload. Here that is 16 + 9 +
    // 34 + 9 + 25 = 93.
    uint32_t d = 16 + 9 + static_cast<uint32_t>(rec.size()) + 9 + static_cast<uint32_t>(str.size());
    put32(meta, d);
    // Guards the hand-built bytes against a slip: 3 bytes of common data, 4 per key, 10 per field
    // (type 4, count, offset and width 2 each) and 22 for the rest, 89 in total.
    ASSERT_EQ(meta.size(), 3u + 4 * 1 + 10 * 6 + 22);

    Bytes want;
    put32(want, 0x0CDB0CDB);
    want.push_back(7);
    put16(want, static_cast<uint16_t>(meta.size()));
    want.insert(want.end(), meta.begin(), meta.end());
    // The engine name takes a fixed 16 bytes, all zero for an empty name.
    want.insert(want.end(), 16, 0);
    want.push_back(1);
    // The two sizes are the stored and the plain one. They are equal because this section is not
    // compressed.
    put32(want, static_cast<uint32_t>(rec.size()));
    put32(want, static_cast<uint32_t>(rec.size()));
    want.insert(want.end(), rec.begin(), rec.end());
    want.push_back(2);
    put32(want, static_cast<uint32_t>(str.size()));
    put32(want, static_cast<uint32_t>(str.size()));
    want.insert(want.end(), str.begin(), str.end());

    Bytes got = bytes("g.cdb");
    // The 8 extra bytes are the CRC and the end magic, 4 each. The size is asserted first because
    // the iterator ranges below would otherwise run past the end.
    ASSERT_EQ(got.size(), want.size() + 8);
    EXPECT_EQ(hex(Bytes(got.begin(), got.begin() + static_cast<long>(want.size()))), hex(want));
    // The end magic is the bitwise complement of the start magic: 0C turns into F3 and DB into 24.
    EXPECT_EQ(hex(Bytes(got.end() - 4, got.end())), "f324f324");
    // CRC over header, metadata and payloads, then the stored CRC: 0.
    Bytes covered(got.begin(), got.begin() + 7 + static_cast<long>(meta.size()));
    // The engine name and the section headers stay out of the sum. That is why the skip tests can
    // mark a byte of the name without making the stored object invalid.
    covered.insert(covered.end(), rec.begin(), rec.end());
    covered.insert(covered.end(), str.begin(), str.end());
    covered.insert(covered.end(), got.end() - 8, got.end() - 4);
    EXPECT_EQ(x_crc32_gen(covered.data(), covered.size(), 0xFFFFFFFFu), 0u);

    // Placed after the hand-made checks, so those run even where the Python reference is missing.
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    std::string out = parse("g.cdb");
    EXPECT_NE(out.find("residue=00000000 end=ok"), std::string::npos) << out;
    EXPECT_NE(out.find("records=" + hex(rec)), std::string::npos) << out;
}

// Compressed sections, read back by the Python reference.
TEST_F(CdbFile, PythonReadsCompressedObject) {
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    ScopedDb db(uniq("py"), small_def(), {kU32}, 10, DB_MEM_POLICY_GROW);
    {
        WriteScope w(db.h());
        add_small(db.h(), 1, 2, 3, "x", 0.5f, 4, 5);
    }
    ASSERT_EQ(save(db.h(), "p.cdb"), DBR_OK);
    std::string out = parse("p.cdb");
    EXPECT_NE(out.find("engine=cl_Zip residue=00000000 end=ok"), std::string::npos) << out;
    EXPECT_NE(out.find("policy=1 common= "), std::string::npos) << out;
    EXPECT_NE(out.find("section type=1 compressed=1"), std::string::npos) << out;
    // One record read field by field: 01, 0002, 00000003, string id 0001, 0.5f as 0000003f, then
    // 0004 and 0005.
    EXPECT_NE(out.find("records=0100020000000300010000003f00040005"), std::string::npos) << out;
    // Offset table of 4 bytes, data of 3 bytes, offset 0, then length 1 and the character.
    EXPECT_NE(out.find("strings=0000000400000003000000000001" + hex({'x'})), std::string::npos) << out;
}

TEST_F(CdbFile, SecondSaveWithoutChangeWritesNothing) {
    ScopedDb db(uniq("skip"), small_def(), {kU32});
    {
        WriteScope w(db.h());
        add_small(db.h(), 1, 2, 3, "x", 0.5f, 4, 5);
    }
    ASSERT_EQ(save(db.h(), "s.cdb"), DBR_OK);
    Bytes first = bytes("s.cdb");
    // Mark a byte outside the CRC (engine-name padding): a rewrite would clear it.
    std::string real = tvmw::test::real(path("s.cdb"));
    {
        // Bytes 5 and 6 hold the metadata length, highest byte first. The engine name starts after
        // the 7 header bytes and the metadata, and adding 15 reaches its last byte.
        size_t at = 7 + (first[5] << 8 | first[6]) + 15;
        // The expected copy gets the same mark, so the comparison at the end covers the entire
        // file.
        first[at] = 0x5A;
        // Mode r+ changes the byte in place; a plain write mode would empty the file.
        std::FILE *f = std::fopen(real.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, static_cast<long>(at), SEEK_SET), 0);
        ASSERT_EQ(std::fputc(0x5A, f), 0x5A);
        std::fclose(f);
    }
    HANDLE_T f = open_locked("s.cdb");
    // Starts at a value that is neither answer, so the 0 below must have been stored by the call.
    uint8_t need = 9;
    EXPECT_EQ(db_is_save_to_file_needed(db.h(), f, nullptr, nullptr, &need), DBR_OK);
    EXPECT_EQ(need, 0);
    // Uses the same handle without a seek, so the query before it must leave the position where
    // the save can still find the object.
    EXPECT_EQ(db_save_to_file(db.h(), f, nullptr, nullptr), DBR_OK);
    uint64_t pos = 0;
    // A seek by 0 from the current position is used to read the position.
    EXPECT_EQ(x_fm_lseek(f, 0, FM_SEEK_CUR, &pos), FMR_OK);
    EXPECT_EQ(pos, first.size()) << "the position lies after the stored object";
    close_file(f);
    EXPECT_EQ(bytes("s.cdb"), first);
}

// Versions start at 1 in every database, so a database built anew reaches
// the version of the stored object with other content: the skip test
// compares the content too (records, strings, common data), through
// db_is_save_to_file_needed, db_save_to_file and the path helper.
TEST_F(CdbFile, SameVersionOtherContentIsSaved) {
    struct Case {
        const char *what;
        uint32_t key;
        const char *str;
        uint8_t common;
    };
    // The content stored first. Each case differs from it in one part and makes the same number of
    // changes, so both databases arrive at the same version.
    const Case first{"first", 100, "ab", 1};
    const Case cases[] = {
        {"records", 200, "ab", 1},
        {"string", 100, "ac", 1},
        {"common data", 100, "ab", 2},
    };
    // Plain sections: the data sizes are equal, only the content tells.
    auto build = [](const Case &c, bool plain) {
        // Held by pointer so the database outlives the lambda. The write scope is declared after
        // it and ends on return, before the caller saves.
        auto db = std::make_unique<ScopedDb>(uniq("same"), small_def(), std::vector<DB_FIELD_T>{kU32});
        if (plain) std::strcpy(tvmw::test::db_obj_of(db->h())->s_engine, "no_engine");
        WriteScope w(db->h());
        for (uint32_t i = 0; i < 3; ++i) add_small(db->h(), 1, 2, c.key + i, c.str, 0.5f, 4, 5);
        const uint8_t common[2] = {9, c.common};
        EXPECT_EQ(db_write_common(db->h(), common, 2), DBR_OK);
        return db;
    };
    for (const bool plain : {true, false}) {
        for (const Case &c : cases) {
            auto a = build(first, plain);
            auto b = build(c, plain);
            SCOPED_TRACE(std::string(c.what) + (plain ? ", plain" : ", compressed"));
            // These two conditions make the round meaningful: with different versions the save
            // would be due anyway, and with equal content there would be nothing to find.
            ASSERT_EQ(version_of(a->h()), version_of(b->h()));
            ASSERT_NE(tvmw::test::body(a->h()), tvmw::test::body(b->h()));
            // From the second round on the file still holds the previous round's object, which
            // this save replaces.
            ASSERT_EQ(save(a->h(), "v.cdb"), DBR_OK);
            HANDLE_T f = open_locked("v.cdb");
            uint8_t need = 9;
            EXPECT_EQ(db_is_save_to_file_needed(b->h(), f, nullptr, nullptr, &need), DBR_OK);
            EXPECT_EQ(need, 1);
            EXPECT_EQ(db_save_to_file(b->h(), f, nullptr, nullptr), DBR_OK);
            uint64_t pos = 0;
            // The save leaves the position behind the object, so loading needs a step back to the
            // start.
            ASSERT_EQ(x_fm_lseek(f, 0, FM_SEEK_BGN, &pos), FMR_OK);
            EXPECT_EQ(load_text(f), tvmw::test::content_text(b->h()));
            close_file(f);

            const std::string p = path("v_path.cdb");
            DB_SAVE_ENTRY_T ea{a->h(), nullptr, nullptr};
            DB_SAVE_ENTRY_T eb{b->h(), nullptr, nullptr};
            // The same pair through the path helper: the second call must replace what the first
            // one stored, although the versions agree.
            ASSERT_EQ(x_db_save_to_path(NULL_HANDLE, p.c_str(), &ea, 1), DBR_OK);
            ASSERT_EQ(x_db_save_to_path(NULL_HANDLE, p.c_str(), &eb, 1), DBR_OK);
            ASSERT_EQ(x_db_open_saved(NULL_HANDLE, p.c_str(), &f), DBR_OK);
            EXPECT_EQ(load_text(f), tvmw::test::content_text(b->h()));
            EXPECT_EQ(x_fm_close(f), FMR_OK);
        }
    }
}

// A version set back by the caller to the one of the stored object does
// not make a changed database look saved.
TEST_F(CdbFile, VersionSetBackAfterAChangeIsSaved) {
    ScopedDb db(uniq("back"), small_def(), {kU32});
    {
        WriteScope w(db.h());
        add_small(db.h(), 1, 2, 3, "x", 0.5f, 4, 5);
    }
    // Read before the save, so this is the version that goes into the file.
    const uint32_t v = version_of(db.h());
    ASSERT_EQ(save(db.h(), "b.cdb"), DBR_OK);
    {
        WriteScope w(db.h());
        uint32_t key = 3;
        uint8_t a = 7;
        const DB_FIELD_T types[] = {kU8};
        const void *vals[] = {&a};
        const void *keys[] = {&key};
        // Changes the first field of the record with key 3 from 1 to 7. That raises the version,
        // and the next call puts the old number back.
        ASSERT_EQ(db_update_rec(db.h(), keys, 1, types, vals), DBR_OK);
        ASSERT_EQ(db_set_data_version_id(db.h(), v), DBR_OK);
    }
    ASSERT_EQ(save(db.h(), "b.cdb"), DBR_OK);
    HANDLE_T f = open_locked("b.cdb");
    EXPECT_EQ(load_text(f), tvmw::test::content_text(db.h()));
    close_file(f);
}

// Common data saved through a conversion: the second save, given the same
// conversion, writes nothing.
void conv_reverse(const void *pv_src, uint16_t ui2_len, void *pv_dest) {
    // Mirrors the bytes, so {1, 2, 3} becomes {3, 2, 1}. Source and destination must not overlap,
    // because bytes are read after others have been written. A length of 0 writes nothing.
    for (uint16_t i = 0; i < ui2_len; ++i) {
        static_cast<uint8_t *>(pv_dest)[i] = static_cast<const uint8_t *>(pv_src)[ui2_len - 1 - i];
    }
}

TEST_F(CdbFile, UnchangedConvertedCommonDataWritesNothing) {
    ScopedDb db(uniq("conv"), small_def(), {kU32});
    {
        WriteScope w(db.h());
        add_small(db.h(), 1, 2, 3, "x", 0.5f, 4, 5);
        const uint8_t common[3] = {1, 2, 3};
        ASSERT_EQ(db_write_common(db.h(), common, 3), DBR_OK);
    }
    HANDLE_T f = open_locked("c.cdb");
    // The reversed bytes differ from those in memory. A later save that compared the file with the
    // unconverted common data would see a change that is not there.
    ASSERT_EQ(db_save_to_file(db.h(), f, nullptr, conv_reverse), DBR_OK);
    close_file(f);
    Bytes first = bytes("c.cdb");
    // A byte outside the CRC (engine-name padding) that a rewrite would clear.
    const size_t at = 7 + (first[5] << 8 | first[6]) + 15;
    first[at] = 0x5A;
    {
        // Writes back the same number of bytes with the one mark in place.
        std::ofstream out(tvmw::test::real(path("c.cdb")), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(first.data()), static_cast<std::streamsize>(first.size()));
    }
    f = open_locked("c.cdb");
    EXPECT_EQ(db_save_to_file(db.h(), f, nullptr, conv_reverse), DBR_OK);
    close_file(f);
    EXPECT_EQ(bytes("c.cdb"), first);
}

// A save cut after the first bytes of its start magic leaves a file of one
// to three bytes: no object there, so the next save writes over it.
TEST_F(CdbFile, FileShorterThanAMagicIsOverwritten) {
    ScopedDb db(uniq("short"), small_def(), {kU32});
    {
        WriteScope w(db.h());
        add_small(db.h(), 1, 2, 3, "x", 0.5f, 4, 5);
    }
    for (size_t n = 1; n <= 3; ++n) {
        {
            // The first three bytes of the start magic. With n at most 3, the literal's closing
            // zero does not reach the file.
            const char magic[] = "\x0C\xDB\x0C";
            // Truncation matters from the second round on, when the file holds a full object from
            // the round before.
            std::ofstream out(tvmw::test::real(path("s.cdb")), std::ios::binary | std::ios::trunc);
            out.write(magic, static_cast<std::streamsize>(n));
        }
        ASSERT_EQ(bytes("s.cdb").size(), n);
        EXPECT_EQ(save(db.h(), "s.cdb"), DBR_OK) << n;
        Bytes got = bytes("s.cdb");
        ASSERT_GT(got.size(), 4u) << n;
        // The object begins with the same magic as in a new file, so the remnant did not count as
        // an earlier object.
        EXPECT_EQ(hex(Bytes(got.begin(), got.begin() + 4)), "0cdb0cdb") << n;
        HANDLE_T f = open_locked("s.cdb");
        EXPECT_EQ(load_text(f), tvmw::test::content_text(db.h())) << n;
        close_file(f);
    }
}

TEST_F(CdbFile, MagicAlternatesOnEachRewrite) {
    ScopedDb db(uniq("mag"), small_def(), {kU32});
    // Returns an empty string for a file below 4 bytes, which then fails the comparison instead of
    // reading past the end.
    auto magic = [&] {
        Bytes b = bytes("m.cdb");
        return b.size() < 4 ? std::string() : hex(Bytes(b.begin(), b.begin() + 4));
    };
    for (const char *want : {"0cdb0cdb", "f324f324", "0cdb0cdb"}) {
        {
            WriteScope w(db.h());
            // The version serves as the key because it moves with each change, giving each round a
            // new record. The added record also matters for the save: an unchanged database would
            // write nothing and the magic would stay.
            add_small(db.h(), 1, 2, static_cast<uint32_t>(version_of(db.h())), "x", 0.5f, 4, 5);
        }
        ASSERT_EQ(save(db.h(), "m.cdb"), DBR_OK);
        EXPECT_EQ(magic(), want);
    }
}

TEST_F(CdbFile, TwoDatabasesFollowEachOther) {
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    ScopedDb a(uniq("two"), small_def(), {kU32});
    // One field and no records, which gives the second object metadata but no sections.
    ScopedDb b(uniq("two"), {field(1, 13)}, {DB_MAKE_FIELD_TYPE(1, 13)});
    {
        WriteScope w(a.h());
        add_small(a.h(), 1, 2, 3, "x", 0.5f, 4, 5);
    }
    HANDLE_T f = open_locked("t.cdb");
    ASSERT_EQ(db_save_to_file(a.h(), f, nullptr, nullptr), DBR_OK);
    // No seek in between: the second object starts where the first save left the position.
    ASSERT_EQ(db_save_to_file(b.h(), f, nullptr, nullptr), DBR_OK);
    close_file(f);
    std::string out = parse("t.cdb");
    size_t first = out.find("object ");
    size_t second = out.find("object ", first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    // The search starts at the second object, so text belonging to the first cannot satisfy it.
    EXPECT_NE(out.find("count=0 width=4", second), std::string::npos) << out;
    EXPECT_EQ(out.find("section", second), std::string::npos) << "no records, no sections: " << out;
}

TEST_F(CdbFile, ThousandRecordsMakeFourSections) {
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    // A record is 4 + 96 = 100 bytes. The 1000 records make three sections of 327 records (32700
    // bytes) and one of the remaining 19 (1900 bytes), because records are not split between
    // sections.
    ScopedDb db(uniq("big"), {field(1, 13), field(2, 32, 96)}, {DB_MAKE_FIELD_TYPE(1, 13)}, 1000, DB_MEM_POLICY_FIXED);
    {
        WriteScope w(db.h());
        uint8_t blob[96];
        for (uint32_t i = 0; i < 1000; ++i) {
            // The fill value is reduced to a byte, so the pattern repeats after 256 records; the
            // key keeps the records apart.
            std::memset(blob, static_cast<int>(i), sizeof blob);
            const void *vals[] = {&i, blob};
            const void *keys[] = {&i};
            ASSERT_EQ(db_write_rec(db.h(), keys, vals, DB_WRITE_MODE_ADD), DBR_OK);
        }
    }
    ASSERT_EQ(save(db.h(), "k.cdb"), DBR_OK);
    std::string out = parse("k.cdb");
    // The first text shows a full section directly followed by another record section, the second
    // shows the short last one.
    for (const char *p : {"P=32700\nsection type=1 compressed=1 S=", "P=1900\n"}) {
        EXPECT_NE(out.find(p), std::string::npos) << p;
    }
    size_t n = 0;
    for (size_t at = out.find("section type=1"); at != std::string::npos; at = out.find("section type=1", at + 1)) ++n;
    EXPECT_EQ(n, 4u);
    EXPECT_NE(out.find("residue=00000000 end=ok"), std::string::npos);
}

// The path helper deflates at a faster level than db_save_to_file: other
// bytes, the same content for the reference reader and for the loader.
TEST_F(CdbFile, PathHelperLevelReadsAsBefore) {
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    ScopedDb db(uniq("lvl"), small_def(), {kU32}, 400, DB_MEM_POLICY_FIXED);
    {
        WriteScope w(db.h());
        for (uint32_t i = 0; i < 400; ++i) {
            // The remainder gives 37 different names over 400 records, repetitive content on which
            // two deflate levels can produce different output.
            std::string s = "Service " + std::to_string(i % 37) + " HD";
            add_small(db.h(), static_cast<uint8_t>(i), static_cast<uint16_t>(i * 3), i, s.c_str(), 0.5f * i,
                      static_cast<uint16_t>(i % 7), static_cast<uint16_t>(i % 11));
        }
    }
    ASSERT_EQ(save(db.h(), "engine.cdb"), DBR_OK);
    const DB_SAVE_ENTRY_T e{db.h(), nullptr, nullptr};
    ASSERT_EQ(x_db_save_to_path(NULL_HANDLE, path("helper.cdb").c_str(), &e, 1), DBR_OK);
    EXPECT_NE(bytes("helper.cdb"), bytes("engine.cdb")) << "the helper keeps the engine's level";

    // What the reference decodes: the sections' plain bytes alike.
    auto decoded = [](const std::string &out) {
        // Gathers the lines that carry decoded payload and leaves out the stored sizes, which
        // depend on the level. Moving on by one character after each hit keeps the search from
        // finding the same place again.
        std::string d;
        for (const char *tag : {"records=", "strings=", "blobs="}) {
            for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
                d += out.substr(at, out.find('\n', at) - at) + "\n";
            }
        }
        return d;
    };
    const std::string ref = parse("engine.cdb");
    const std::string out = parse("helper.cdb");
    EXPECT_NE(out.find("engine=cl_Zip residue=00000000 end=ok"), std::string::npos) << out;
    EXPECT_NE(out.find("section type=1 compressed=1"), std::string::npos) << out;
    // Behind its database the helper's file holds the seal that counts it:
    // to the reference reader, which knows nothing of seals, one more
    // object that checks and describes no database.
    const size_t seal = out.find("keys= types= counts= offs= widths= max=0 count=0 width=0 policy=0 common=74766d77");
    ASSERT_NE(seal, std::string::npos) << out;
    const std::string seal_line = out.substr(seal, out.find('\n', seal) - seal);
    EXPECT_NE(seal_line.find("D=16 engine= residue=00000000 end=ok"), std::string::npos) << seal_line;
    // Cuts at the start of the seal's own object, so that what remains describes the database
    // alone.
    const std::string db_part = out.substr(0, out.rfind("object", seal));
    // Without this check two empty results would compare as equal.
    EXPECT_FALSE(decoded(db_part).empty()) << out;
    EXPECT_EQ(decoded(db_part), decoded(ref));

    HANDLE_T f = NULL_HANDLE;
    ASSERT_EQ(x_db_open_saved(NULL_HANDLE, path("helper.cdb").c_str(), &f), DBR_OK);
    HANDLE_T h = NULL_HANDLE;
    const std::string name = uniq("lvl");
    const auto def = small_def();
    ASSERT_EQ(db_load_from_file(name.c_str(), 6, def.data(), 1, &kU32, f, nullptr, nullptr, nullptr, nullptr, &h),
              DBR_OK);
    // The file is closed before the content is compared, so the loaded database must stand without
    // it.
    EXPECT_EQ(x_fm_close(f), FMR_OK);
    EXPECT_EQ(tvmw::test::content_text(h), tvmw::test::content_text(db.h()));
    EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
}

// The 16-bit metadata length: the largest common data that fits saves, one
// byte more answers -17 before anything is written.
TEST_F(CdbFile, MetadataLengthOverflowIsRefused) {
    // With one key and one field the metadata takes 22 + 4 + 10 = 36 bytes besides the common
    // data. 65499 more give 65535, the largest 16-bit value, and 65500 would give 65536.
    ScopedDb db(uniq("len"), {field(1, 13)}, {DB_MAKE_FIELD_TYPE(1, 13)});
    std::vector<uint8_t> common(65500, 0x42);
    {
        WriteScope w(db.h());
        ASSERT_EQ(db_write_common(db.h(), common.data(), 65500), DBR_OK);
    }
    EXPECT_EQ(save(db.h(), "l.cdb"), DBR_FILE_WRITE);
    // The helper has created the file by now, so an empty result means the refused save left no
    // partial object.
    EXPECT_TRUE(bytes("l.cdb").empty());
    {
        WriteScope w(db.h());
        ASSERT_EQ(db_write_common(db.h(), common.data(), 65499), DBR_OK);
    }
    EXPECT_EQ(save(db.h(), "l.cdb"), DBR_OK);
    Bytes got = bytes("l.cdb");
    ASSERT_GE(got.size(), 7u);
    // Bytes 5 and 6 are the metadata length, here at its maximum of 0xFFFF.
    EXPECT_EQ(got[5], 0xFF);
    EXPECT_EQ(got[6], 0xFF);
}

// Switches conv_fill between two outputs. It is a global because the conversion is a plain
// function pointer and cannot carry state; a test that sets it must set it back.
uint8_t g_flip = 0;
void conv_fill(DB_FIELD_T, uint32_t ui4_tag, const void *, uint16_t ui2_width, void *pv_dest) {
    auto *d = static_cast<uint8_t *>(pv_dest);
    // With the switch off, the width is filled with the tag's low byte, which compresses well.
    // With it on, the bytes follow a formula modulo 256, beginning 0, 138, 34, so the compressed
    // size changes while the plain size stays the same.
    for (uint16_t i = 0; i < ui2_width; ++i) {
        d[i] = g_flip != 0 ? static_cast<uint8_t>(i * 131u + 7u * i * i) : static_cast<uint8_t>(ui4_tag);
    }
}
// Ignores both the tag and the switch, and its fill byte is easy to find in the reference output.
void conv_other(DB_FIELD_T, uint32_t, const void *, uint16_t ui2_width, void *pv_dest) {
    std::memset(pv_dest, 0xEE, ui2_width);
}

// Key, tag, then a union of 200 bytes. The order matters: the tag has to stand directly before the
// union it describes.
std::vector<DB_FIELD_INFO_T> union_def() { return {field(1, 13), field(7, 26), field(8, 28, 200)}; }

void add_union(HANDLE_T h, uint32_t key, uint32_t tag) {
    uint8_t body[200] = {};
    const void *vals[] = {&key, &tag, body};
    const void *keys[] = {&key};
    ASSERT_EQ(db_write_rec(h, keys, vals, DB_WRITE_MODE_ADD), DBR_OK);
}

// Caller input that used to stop the set answers -17.
TEST_F(CdbFile, CallerFaultsAnswerWriteError) {
    ScopedDb db(uniq("uni"), union_def(), {DB_MAKE_FIELD_TYPE(1, 13)});
    {
        WriteScope w(db.h());
        add_union(db.h(), 1, 5);
    }
    EXPECT_EQ(save(db.h(), "u.cdb"), DBR_FILE_WRITE) << "a union field needs a conversion";
    // Here the key stands directly before the union, so there is no tag to hand to the conversion.
    ScopedDb bare(uniq("uni"), {field(1, 13), field(8, 28, 4)}, {DB_MAKE_FIELD_TYPE(1, 13)});
    {
        WriteScope w(bare.h());
        uint32_t key = 1;
        uint8_t body[4] = {};
        const void *vals[] = {&key, body};
        const void *keys[] = {&key};
        ASSERT_EQ(db_write_rec(bare.h(), keys, vals, DB_WRITE_MODE_ADD), DBR_OK);
    }
    EXPECT_EQ(save(bare.h(), "u2.cdb", conv_fill), DBR_FILE_WRITE) << "a union field needs its tag in front";
    HANDLE_T f = NULL_HANDLE;
    // Opened directly, since the fixture's helper would take the lock whose absence is being
    // tested.
    ASSERT_EQ(x_fm_open(NULL_HANDLE, path("u3.cdb").c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &f), FMR_OK);
    EXPECT_EQ(db_save_to_file(db.h(), f, conv_fill, nullptr), DBR_FILE_WRITE) << "the file is not locked";
    EXPECT_EQ(x_fm_close(f), FMR_OK);
    // The same database and conversion succeed once the lock is held, so the refusal above came
    // from the missing lock.
    EXPECT_EQ(save(db.h(), "u4.cdb", conv_fill), DBR_OK);
}

// The size cache is keyed by the conversion too, and a conversion whose
// output changed since it was measured answers -17.
TEST_F(CdbFile, SizeCacheFollowsTheConversion) {
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    ScopedDb db(uniq("sz"), union_def(), {DB_MAKE_FIELD_TYPE(1, 13)});
    {
        WriteScope w(db.h());
        for (uint32_t i = 0; i < 50; ++i) add_union(db.h(), i, 3);
    }
    g_flip = 0;
    uint32_t size = 0;
    uint32_t ver = 0;
    // Measures the sections with conv_fill and leaves their sizes in the cache for a later save.
    ASSERT_EQ(db_get_persistent_size(db.h(), conv_fill, &size, &ver), DBR_OK);
    EXPECT_NE(size, 0u);
    EXPECT_EQ(ver, version_of(db.h()));
    // Sizes measured for conv_fill would not fit this output. A valid object with the other fill
    // bytes shows that they were not used.
    ASSERT_EQ(save(db.h(), "c.cdb", conv_other), DBR_OK);
    std::string out = parse("c.cdb");
    EXPECT_NE(out.find("residue=00000000 end=ok"), std::string::npos) << out;
    EXPECT_NE(out.find("eeeeeeee"), std::string::npos);

    // Measured again so that the cache holds sizes for conv_fill, whatever the save in between
    // left there.
    ASSERT_EQ(db_get_persistent_size(db.h(), conv_fill, &size, &ver), DBR_OK);
    g_flip = 1;  // the same conversion now gives other bytes
    // The cached sizes no longer match what the conversion produces, and the save refuses instead
    // of storing wrong lengths.
    EXPECT_EQ(save(db.h(), "c2.cdb", conv_fill), DBR_FILE_WRITE);
    EXPECT_EQ(save(db.h(), "c3.cdb", conv_fill), DBR_OK) << "the cache was cleared";
    g_flip = 0;
    out = parse("c3.cdb");
    EXPECT_NE(out.find("residue=00000000 end=ok"), std::string::npos) << out;
    EXPECT_EQ(db_clear_data_sect_sz_info(db.h()), DBR_OK);
    EXPECT_EQ(db_get_persistent_size(db.h(), conv_fill, nullptr, &ver), DBR_INV_ARG);
}

// The string and blob tables are written straight from the live store,
// which stays as it was: the same bytes as compacting a copy and serialising
// it, in both byte orders, for stores with gaps and ids out of offset order.
TEST(CdbFileTable, PayloadEqualsTheCompactedStore) {
    // The fixed seed gives the same sequence of writes and deletions on each run, so a failing
    // round can be repeated.
    std::mt19937 rng(7);
    int with_gaps = 0;
    for (int round = 0; round < 20; ++round) {
        MEM_BUF_T *buf = nullptr;
        ASSERT_EQ(x_mem_buf_create(4, 64, &buf), MEM_BUFR_OK);
        std::vector<uint16_t> ids;
        for (int step = 0; step < 150; ++step) {
            // About one step in three deletes a random live object. This opens gaps, and later
            // writes can then give the ids an order that differs from the offsets.
            if (!ids.empty() && rng() % 3 == 0) {
                size_t k = rng() % ids.size();
                ASSERT_EQ(x_mem_buf_del_object(buf, ids[k]), MEM_BUFR_OK);
                ids.erase(ids.begin() + static_cast<long>(k));
            } else {
                std::string obj(1 + rng() % 40, static_cast<char>('a' + step % 26));
                uint16_t id = 0;
                ASSERT_EQ(x_mem_buf_write_object(buf, obj.data(), static_cast<uint32_t>(obj.size()), &id), MEM_BUFR_OK);
                ids.push_back(id);
            }
        }
        // Copies of the data area and the id table, held against the store after both payloads
        // have been built.
        const Bytes area(buf->pui1_data, buf->pui1_data + buf->ui4_data_sz);
        const std::vector<uint32_t> tbl(buf->pui4_id_tbl, buf->pui4_id_tbl + buf->ui2_id_tbl_sz);
        // Serialising compacts the store it is given, so it works on a duplicate and the original
        // keeps its gaps.
        MEM_BUF_T *copy = x_mem_buf_dup(buf);
        ASSERT_NE(copy, nullptr);
        uint32_t len[2] = {0, 0};
        const void *data[2] = {nullptr, nullptr};
        ASSERT_EQ(x_mem_buf_serialize(copy, len, data), MEM_BUFR_OK);
        // A changed offset table means that compaction moved something, so this round had a gap to
        // deal with.
        if (std::memcmp(data[0], tbl.data(), len[0]) != 0) ++with_gaps;
        for (bool big : {true, false}) {
            Bytes want;
            auto put = [&](uint32_t v) {
                if (big) {
                    put32(want, v);
                } else {
                    // The host's own byte order, taken by copying the value as it lies in memory.
                    uint8_t b[4];
                    std::memcpy(b, &v, 4);
                    want.insert(want.end(), b, b + 4);
                }
            };
            put(len[0]);
            put(len[1]);
            // The two lengths and the offsets follow the requested byte order, while the object
            // data behind them is appended unchanged.
            for (uint32_t i = 0; i < len[0] / 4; ++i) {
                uint32_t v = 0;
                std::memcpy(&v, static_cast<const uint8_t *>(data[0]) + 4 * i, 4);
                put(v);
            }
            const auto *d = static_cast<const uint8_t *>(data[1]);
            want.insert(want.end(), d, d + len[1]);
            tvmw::db::file::Bytes got;
            ASSERT_EQ(tvmw::db::file::table_payload(buf, big, &got), DBR_OK);
            EXPECT_EQ(hex(Bytes(got.data(), got.data() + got.size())), hex(want)) << "round " << round;
        }
        EXPECT_EQ(Bytes(buf->pui1_data, buf->pui1_data + buf->ui4_data_sz), area);
        EXPECT_EQ(std::vector<uint32_t>(buf->pui4_id_tbl, buf->pui4_id_tbl + buf->ui2_id_tbl_sz), tbl);
        (void)x_mem_buf_free(copy);  // always 0
        (void)x_mem_buf_free(buf);
    }
    // Guards against an empty proof: if no round had a gap, the comparison would say nothing about
    // compaction.
    EXPECT_GT(with_gaps, 0);
}

// A store damaged in memory is not written: -17, nothing appended, no stop.
TEST(CdbFileTable, DamagedStoreWritesNothing) {
    MEM_BUF_T *buf = nullptr;
    ASSERT_EQ(x_mem_buf_create(4, 64, &buf), MEM_BUFR_OK);
    uint16_t id1 = 0, id2 = 0;
    ASSERT_EQ(x_mem_buf_write_object(buf, "abc", 3, &id1), MEM_BUFR_OK);
    ASSERT_EQ(x_mem_buf_write_object(buf, "defg", 4, &id2), MEM_BUFR_OK);
    // Ids start at 1, so an object's offset lies at index id - 1.
    const uint32_t off2 = buf->pui4_id_tbl[id2 - 1];
    const uint16_t used = buf->ui2_ids_used;
    struct Damage {
        const char *what;
        void (*apply)(MEM_BUF_T *, uint32_t);
    };
    // Each entry breaks one rule of the store. The length is stored highest byte first, so setting
    // its first byte to 0xFF turns 4 into 0xFF04, or 65284, far beyond the area. The entries that
    // index the table directly use 1 for the second object.
    const Damage cases[] = {
        {"offset past the area", [](MEM_BUF_T *b, uint32_t) { b->pui4_id_tbl[1] = b->ui4_data_sz + 5; }},
        {"zero length", [](MEM_BUF_T *b, uint32_t off) { b->pui1_data[off] = b->pui1_data[off + 1] = 0; }},
        {"length past the area", [](MEM_BUF_T *b, uint32_t off) { b->pui1_data[off] = 0xFF; }},
        {"one object twice", [](MEM_BUF_T *b, uint32_t) { b->pui4_id_tbl[1] = b->pui4_id_tbl[0]; }},
        {"count of used ids", [](MEM_BUF_T *b, uint32_t) { ++b->ui2_ids_used; }},
    };
    const Bytes area(buf->pui1_data, buf->pui1_data + buf->ui4_data_sz);
    for (const Damage &d : cases) {
        d.apply(buf, off2);
        tvmw::db::file::Bytes got;
        EXPECT_EQ(tvmw::db::file::table_payload(buf, true, &got), DBR_FILE_WRITE) << d.what;
        EXPECT_EQ(got.size(), 0u) << d.what;
        // Puts back the three things the cases can touch, data area, second offset and used count,
        // so that damage does not carry over to the next case.
        std::memcpy(buf->pui1_data, area.data(), area.size());
        buf->pui4_id_tbl[id2 - 1] = off2;
        buf->ui2_ids_used = used;
    }
    tvmw::db::file::Bytes good;
    // The restored store is accepted, which ties the refusals to the damage and not to the store
    // itself.
    EXPECT_EQ(tvmw::db::file::table_payload(buf, true, &good), DBR_OK);
    (void)x_mem_buf_free(buf);  // always 0
}

}  // namespace
