// Record database objects written by the Python reference writer (every
// metadata version the reader takes, compressed or not) load into the same
// definition and into definitions with a field added, widened or dropped,
// with the content the writer was given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "data/cdb_file_env.h"
#include "data/ref_tools.h"
#include "x_util.h"

namespace {

using tvmw::test::field;
using tvmw::test::have_python_ref;
using tvmw::test::ref_script;
using tvmw::test::uniq;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

// Passed as the union converter to the file loads and the save. It copies the bytes unchanged
// whatever the field type, so a loaded union can be compared byte for byte with what union_bytes
// gave the writer.
void copy_union(DB_FIELD_T, uint32_t, const void *pv_src, uint16_t ui2_width, void *pv_dest) {
    std::memcpy(pv_dest, pv_src, ui2_width);
}

// The stored definition: every kind family, a string, a union behind its
// tag and a blob.
struct FieldDef {
    // Goes into the field type above the six kind bits: expect_content gets it back with a shift
    // right by 6. It also selects the value pattern in values().
    uint32_t id;
    uint32_t kind;
    uint16_t count;
};
// The key is id 3, kind 13, and caller_def keeps it in every change. Kind 28 has count 6 because
// union_bytes makes six bytes. Kinds 27 and 29 hold identifiers into kStrings and kBlobs. A new id
// needs its own case in values(), or its records are written with an empty element list.
constexpr FieldDef kStored[] = {{1, 1, 1},  {2, 7, 1},  {3, 13, 1}, {4, 27, 1}, {5, 16, 1},
                                {6, 38, 2}, {7, 26, 1}, {8, 28, 6}, {9, 29, 1}, {10, 19, 1}};
// Chosen limits hang on this count: 40 fits under the default maximum of 64, exceeds the 16 of the
// growable test, and keeps 255 - i from going below 216.
constexpr uint32_t kRecords = 40;
// Identifiers are one-based, so identifier 1 is "alpha" and 4 is the last entry. The null entry
// takes up identifier 2 without text, and so checks that the later ones keep their numbers.
const char *const kStrings[] = {"alpha", nullptr, "ARD HD", "\xC3\xA9t\xC3\xA9"};
const char *const kBlobs[] = {"\x01\x02\x03", "blob two"};

// Element values of record i, field f (unsigned, element width wide).
std::vector<uint64_t> values(uint32_t i, uint32_t f, bool with_blobs) {
    switch (f) {
    case 1: return {255 - i};
    case 2: return {0xFFFFu - 3 * i};
    case 3: return {1000 + 7 * i};
    // Gives identifiers 0, 1, 3 and 4, never 2, whose table entry is null and could not be
    // compared as text. Record 0 gives 0 (no string), record 1 gives 1, record 2 gives 3 and
    // record 5 gives 4.
    case 4: return {i % 3 == 0 ? 0u : (i % 3 == 1 ? 1u : 3u + (i % 2))};
    case 5: return {0x3F800000u + i};
    case 6: return {i, 0x8000u + i};
    case 7: return {i % 2};
    // Cycles through no blob, blob 1 and blob 2. Without blobs each identifier must be 0, since
    // spec() then writes an empty blob list and nothing could be looked up.
    case 9: return {with_blobs ? i % 3 : 0u};
    // The top bit is set, so a load that went through a signed or narrower type would show. This
    // is also why the elements are uint64_t.
    case 10: return {0x8000000000000000ull + i};
    default: return {};
    }
}

std::string hex_text(const std::string &s) {
    // The unsigned type matters: where char is signed, byte C3 would be widened to ffffffc3 and
    // cut to "ff" by the three-byte buffer.
    std::string out;
    char b[3];
    for (unsigned char c : s) {
        (void)std::snprintf(b, sizeof b, "%02x", c);  // always fits
        out += b;
    }
    return out;
}

// The result has six bytes for any record, equal to the count of field 8. Record 0 gives "Ua-xyz"
// and record 27 gives "Ub-xyz", so neighbouring records differ and a mixed-up record shows.
std::string union_bytes(uint32_t i) { return std::string("U") + static_cast<char>('a' + i % 26) + "-" + "xyz"; }

// The description of one object for the reference writer.
std::string spec(uint8_t ver, bool compress, uint16_t max = 64) {
    const bool blobs = ver >= 4;
    std::string o = "{\"version\": " + std::to_string(ver) +
                    ", \"dbver\": 77, \"compress\": " + (compress ? "true" : "false") +
                    ", \"max\": " + std::to_string(max) + ", \"policy\": 1, \"common\": \"" + hex_text("settings") +
                    "\", \"keys\": [" + std::to_string(DB_MAKE_FIELD_TYPE(3, 13)) + "], \"fields\": [";
    for (size_t f = 0; f < std::size(kStored); ++f) {
        o += (f ? ", [" : "[") + std::to_string(DB_MAKE_FIELD_TYPE(kStored[f].id, kStored[f].kind)) + ", " +
             std::to_string(kStored[f].count) + "]";
    }
    o += "], \"records\": [";
    for (uint32_t i = 0; i < kRecords; ++i) {
        o += i ? ", [" : "[";
        for (size_t f = 0; f < std::size(kStored); ++f) {
            if (f) o += ", ";
            // A union is given as one hex string of raw bytes, where the other fields are given as
            // a list of element values.
            if (kStored[f].kind == 28) {
                o += "\"" + hex_text(union_bytes(i)) + "\"";
                continue;
            }
            o += "[";
            auto v = values(i, kStored[f].id, blobs);
            for (size_t e = 0; e < v.size(); ++e) o += (e ? ", " : "") + std::to_string(v[e]);
            o += "]";
        }
        o += "]";
    }
    o += "], \"strings\": [";
    for (size_t s = 0; s < std::size(kStrings); ++s) {
        o += s ? ", " : "";
        // A null entry is written as JSON null, which keeps it distinct from an empty string and
        // keeps the identifiers after it in place.
        o += kStrings[s] == nullptr ? "null" : "\"" + hex_text(kStrings[s]) + "\"";
    }
    o += "], \"blobs\": [";
    // Below version 4 the list stays empty, in step with values(), which then gives 0 for each
    // blob identifier.
    if (blobs) o += "\"" + hex_text(kBlobs[0]) + "\", \"" + hex_text(kBlobs[1]) + "\"";
    return o + "]}";
}

// How the caller's definition differs from the stored one.
enum class Change { kSame, kAdded, kWidened, kDropped };

// kSame gives the ten stored fields, kAdded eleven, and kDropped eight. kWidened keeps ten but
// gives field 6 four elements in place of two.
std::vector<DB_FIELD_INFO_T> caller_def(Change c) {
    std::vector<DB_FIELD_INFO_T> d;
    for (const FieldDef &f : kStored) {
        // Dropping the first field moves the index of each later one, so a load that matched
        // fields by position would fail. Dropping field 9 leaves the stored blobs with no field
        // that refers to them.
        if (c == Change::kDropped && (f.id == 1 || f.id == 9)) continue;
        uint16_t count = c == Change::kWidened && f.id == 6 ? 4 : f.count;
        d.push_back(field(f.id, f.kind, count));
    }
    if (c == Change::kAdded) d.push_back(field(11, 13));
    return d;
}

// The host bytes a field of record i must hold after the load.
std::string expected_field(uint32_t i, uint32_t id, uint32_t kind, uint16_t width, bool blobs) {
    std::string out(width, '\0');
    if (id == 11) return out;  // not in the file
    // Returned at its own six bytes, not padded to width, so a union loaded at another width fails
    // the comparison.
    if (kind == 28) return union_bytes(i);
    auto v = values(i, id, blobs);
    const uint32_t w = tvmw::db::kKinds[kind].ui1_width;
    for (size_t e = 0; e < v.size(); ++e) std::memcpy(&out[e * w], &v[e], w);  // little-endian host
    return out;
}

// The database holds what the reference was given: common data, and every
// record by key, field by field (strings and blobs by content).
void expect_content(HANDLE_T h, bool blobs, uint16_t max = 64) {
    tvmw::db::DbObj *obj = tvmw::test::db_obj_of(h);
    EXPECT_EQ(obj->ui2_rec_count, kRecords);
    EXPECT_EQ(obj->ui2_max_recs, max);
    // "settings" is written without a terminator. The zeros after its eight bytes end the string
    // for the comparison.
    char common[16] = {};
    EXPECT_EQ(db_read_common(h, common, sizeof common), DBR_OK);
    EXPECT_STREQ(common, "settings");

    std::map<uint32_t, uint8_t *> by_key;
    tvmw::db::Cursor cur;
    tvmw::db::mem_cursor_start(obj->pt_mem, &cur);
    uint8_t *rec = nullptr;
    // Used without a check for a missing field, so each definition passed to this test code must
    // contain the key (3, 13).
    const int32_t key_idx = tvmw::db::field_index(obj, DB_MAKE_FIELD_TYPE(3, 13));
    while (tvmw::db::mem_next_used(obj->pt_mem, &cur, &rec) == DBR_OK) {
        uint32_t k = 0;
        std::memcpy(&k, rec + obj->pui2_offs[key_idx], 4);
        by_key[k] = rec;
    }
    // Records with the same key would share one map entry, so this catches a duplicated key even
    // when ui2_rec_count is right.
    ASSERT_EQ(by_key.size(), kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) {
        // Repeats the formula of field 3 in values(): record 0 has key 1000, record 39 has 1273.
        // Looking up an absent key inserts a null pointer, which the next check reports.
        const uint8_t *r = by_key[1000 + 7 * i];
        ASSERT_NE(r, nullptr) << i;
        for (uint32_t fi = 0; fi < obj->ui1_field_count; ++fi) {
            const DB_FIELD_T t = obj->pt_fields[fi].e_field_type;
            const uint32_t id = t >> 6;
            const uint32_t kind = DB_FIELD_KIND(t);
            const uint8_t *p = r + obj->pui2_offs[fi];
            std::string got(reinterpret_cast<const char *>(p), obj->pui2_widths[fi]);
            // For strings and blobs this compares the identifiers themselves, so a load that
            // renumbered the tables would fail here even with the right texts. Hex keeps the
            // failure message readable.
            EXPECT_EQ(hex_text(got), hex_text(expected_field(i, id, kind, obj->pui2_widths[fi], blobs)))
                << "record " << i << " field " << id;
            uint16_t sid = 0;
            std::memcpy(&sid, p, 2);
            if (kind == 27 && sid != 0) {
                char s[256] = {};
                uint16_t size = sizeof s;
                ASSERT_EQ(x_str_buf_get_string(obj->pt_str, sid, s, &size), 0);
                EXPECT_STREQ(s, kStrings[sid - 1]);
            }
            if (kind == 29 && sid != 0) {
                char b[64] = {};
                // Goes in as the buffer's capacity and comes back as the blob's length, which the
                // comparison needs because a blob has no terminator.
                uint16_t len = sizeof b;
                ASSERT_EQ(x_mem_buf_get_object(obj->pt_blob, sid, b, &len), 0);
                EXPECT_EQ(std::string(b, len), kBlobs[sid - 1]);
            }
        }
    }
}

// The name becomes the suffix of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
struct RefCase {
    const char *name;
    uint8_t ver;
    bool compress;
    Change change;
};

class CdbRefLoad : public ::testing::TestWithParam<RefCase> {
protected:
    void SetUp() override { mp_ = tvmw::test::attach_volume(uniq("ref")); }
    void TearDown() override { tvmw::test::detach_volume(mp_); }
    std::string mp_;
};

// The files are reached by two kinds of path: real() gives the host path that the stream and
// Python need, while the x_fm calls take the path on the attached volume.
TEST_P(CdbRefLoad, LoadsWhatTheReferenceWrote) {
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    const RefCase &c = GetParam();
    const bool blobs = c.ver >= 4;
    std::string json = tvmw::test::real(mp_ + "/spec.json");
    {
        // The enclosing block closes the stream, so the JSON is completely on disk before Python
        // opens it.
        std::ofstream out(json);
        out << "{\"objects\": [" << spec(c.ver, c.compress) << "]}";
    }
    std::string cmd = "/usr/bin/python3 " + ref_script() + " write " + json + " " + tvmw::test::real(mp_ + "/obj.cdb");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    HANDLE_T f = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp_ + "/obj.cdb").c_str(), FM_OPEN_READ, 0644, 0, &f), FMR_OK);
    ASSERT_EQ(x_fm_lock(f, FM_LOCK_READ), FMR_OK);
    auto def = caller_def(c.change);
    const DB_FIELD_T key = DB_MAKE_FIELD_TYPE(3, 13);
    HANDLE_T h = NULL_HANDLE;
    std::string name = uniq("ref");
    ASSERT_EQ(db_load_from_file(name.c_str(), static_cast<uint8_t>(def.size()), def.data(), 1, &key, f, copy_union,
                                nullptr, nullptr, nullptr, &h),
              DBR_OK);
    (void)x_fm_unlock(f);  // the test's own lock
    (void)x_fm_close(f);   // read only

    // Version 1 keeps the version of its load; the others take the stored one.
    if (c.ver != 1) {
        // 77 is the "dbver" that spec() writes.
        EXPECT_EQ(tvmw::test::db_obj_of(h)->ui4_version, 77u);
    }
    expect_content(h, blobs);
    EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
}

// Identifiers of a one-byte-length table that all point at one entry would
// re-lay into far more than B plus the count: refused, no database left.
TEST(CdbRefDamage, SharedEntriesOfAnOldTableAreRefused) {
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    std::string mp = tvmw::test::attach_volume(uniq("refd"));
    std::string table;
    const uint32_t ids = 100;
    char b[9];
    (void)std::snprintf(b, sizeof b, "%08x", ids * 4);  // A
    table += b;
    (void)std::snprintf(b, sizeof b, "%08x", 256u);  // B
    table += b;
    // Each offset is 0, so all 100 identifiers share the single entry that starts the data part.
    for (uint32_t i = 0; i < ids; ++i) table += "00000000";
    // One length byte of 255 and then 255 content bytes (510 hex digits), which fills B exactly.
    table += "ff" + std::string(510, '6');
    std::string json = tvmw::test::real(mp + "/spec.json");
    {
        std::ofstream out(json);
        out << "{\"objects\": [{\"version\": 6, \"keys\": [" << DB_MAKE_FIELD_TYPE(3, 13) << "], \"fields\": [["
            << DB_MAKE_FIELD_TYPE(3, 13) << ", 1], [" << DB_MAKE_FIELD_TYPE(4, 27)
            << ", 1]], \"records\": [[[1], [1]]], \"strings_raw\": \"" << table << "\"}]}";
    }
    std::string cmd = "/usr/bin/python3 " + ref_script() + " write " + json + " " + tvmw::test::real(mp + "/o.cdb");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    HANDLE_T f = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/o.cdb").c_str(), FM_OPEN_READ, 0644, 0, &f), FMR_OK);
    ASSERT_EQ(x_fm_lock(f, FM_LOCK_READ), FMR_OK);
    // Has the same two fields as the file, so a field mismatch cannot be the cause of the refusal.
    const DB_FIELD_INFO_T def[] = {field(3, 13), field(4, 27)};
    const DB_FIELD_T key = DB_MAKE_FIELD_TYPE(3, 13);
    HANDLE_T h = NULL_HANDLE;
    std::string name = uniq("refd");
    EXPECT_EQ(db_load_from_file(name.c_str(), 2, def, 1, &key, f, nullptr, nullptr, nullptr, nullptr, &h),
              DBR_FILE_READ);
    HANDLE_T g = NULL_HANDLE;
    // A lookup by name shows that the refused load left nothing registered. The checks here are
    // EXPECT, so the unlock, close and detach below still run after a failure.
    EXPECT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &g), DBR_NOT_FOUND);
    (void)x_fm_unlock(f);  // the test's own lock
    (void)x_fm_close(f);   // read only
    tvmw::test::detach_volume(mp);
}

// The rows with a changed definition are spread over old and new versions, plain and compressed.
// Versions 1 and 3 also cover objects without blobs, because the test turns blobs on from version
// 4.
constexpr RefCase kRefCases[] = {
    {"v1", 1, false, Change::kSame},
    {"v3", 3, false, Change::kSame},
    {"v4", 4, false, Change::kSame},
    {"v5", 5, false, Change::kSame},
    {"v5_zip", 5, true, Change::kSame},
    {"v6_zip", 6, true, Change::kSame},
    {"v7", 7, false, Change::kSame},
    {"v7_zip", 7, true, Change::kSame},
    {"v1_added", 1, false, Change::kAdded},
    {"v3_widened", 3, false, Change::kWidened},
    {"v4_dropped", 4, false, Change::kDropped},
    {"v5_widened", 5, true, Change::kWidened},
    {"v6_added", 6, false, Change::kAdded},
    {"v7_dropped", 7, true, Change::kDropped},
    {"v7_widened", 7, true, Change::kWidened},
};

INSTANTIATE_TEST_SUITE_P(Versions, CdbRefLoad, ::testing::ValuesIn(kRefCases),
                         [](const ::testing::TestParamInfo<RefCase> &i) { return std::string(i.param.name); });

// Memory images both ways: the reference's image loads with its content;
// ours parses in the reference with CRC residue 0 and the same records.
class CdbRefImage : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { mp_ = tvmw::test::attach_volume(uniq("refi")); }
    void TearDown() override { tvmw::test::detach_volume(mp_); }
    std::string mp_;
};

// Binary mode keeps the image's bytes as they are. A file that cannot be opened gives an empty
// string, which the checks that follow must catch.
std::string read_all(const std::string &real) {
    std::ifstream in(real, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Unlike the file load, which creates the database, a memory load fills one that exists already,
// so it is created first with the stored definition and maximum. No union converter is passed, and
// the union bytes must still arrive unchanged.
TEST_P(CdbRefImage, ReferenceImageLoads) {
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    std::string json = tvmw::test::real(mp_ + "/spec.json");
    {
        std::ofstream out(json);
        out << "{\"objects\": [" << spec(7, GetParam()) << "]}";
    }
    std::string img = tvmw::test::real(mp_ + "/ref.img");
    std::string cmd = "/usr/bin/python3 " + ref_script() + " image-write " + json + " " + img;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string bytes = read_all(img);
    auto def = caller_def(Change::kSame);
    const DB_FIELD_T key = DB_MAKE_FIELD_TYPE(3, 13);
    tvmw::test::ScopedDb db(uniq("refi"), def, {key}, 64);
    ASSERT_EQ(db.result(), DBR_OK);
    ASSERT_EQ(db_load_from_mem(db.h(), bytes.data(), static_cast<uint32_t>(bytes.size())), DBR_OK);
    expect_content(db.h(), true);
}

// The source image is always written uncompressed; the parameter only selects compression for our
// own dump. Both images are then parsed by the same reference command and their texts compared.
TEST_P(CdbRefImage, OurImageParsesInTheReference) {
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    // Our database from the reference's file object, then dumped.
    std::string json = tvmw::test::real(mp_ + "/spec.json");
    {
        std::ofstream out(json);
        out << "{\"objects\": [" << spec(7, false) << "]}";
    }
    std::string cmd =
        "/usr/bin/python3 " + ref_script() + " image-write " + json + " " + tvmw::test::real(mp_ + "/ref.img");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string ref = read_all(tvmw::test::real(mp_ + "/ref.img"));
    auto def = caller_def(Change::kSame);
    const DB_FIELD_T key = DB_MAKE_FIELD_TYPE(3, 13);
    tvmw::test::ScopedDb db(uniq("refi"), def, {key}, 64);
    ASSERT_EQ(db.result(), DBR_OK);
    ASSERT_EQ(db_load_from_mem(db.h(), ref.data(), static_cast<uint32_t>(ref.size())), DBR_OK);
    void *img = nullptr;
    uint32_t size = 0;
    // The dump allocates the image and the caller owns it: it is written out first and then
    // released with x_mem_free.
    ASSERT_EQ(db_dump_to_mem(db.h(), GetParam() ? 1 : 0, &img, &size), DBR_OK);
    {
        std::ofstream out(tvmw::test::real(mp_ + "/ours.img"), std::ios::binary);
        out.write(static_cast<const char *>(img), size);
    }
    x_mem_free(img);
    std::string parsed_cmd = "/usr/bin/python3 " + ref_script() + " image-parse " + tvmw::test::real(mp_ + "/ours.img");
    std::string reparse_cmd = "/usr/bin/python3 " + ref_script() + " image-parse " + tvmw::test::real(mp_ + "/ref.img");
    // Collects standard output only. If the command cannot be started the result is empty, and the
    // searches for the residue and end marks then fail.
    auto run = [](const std::string &c) {
        std::string out;
        FILE *p = popen(c.c_str(), "r");
        if (p == nullptr) return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        (void)pclose(p);  // the output tells
        return out;
    };
    std::string ours = run(parsed_cmd);
    std::string theirs = run(reparse_cmd);
    EXPECT_NE(ours.find("residue=00000000"), std::string::npos) << ours;
    EXPECT_NE(ours.find("end=ok"), std::string::npos) << ours;
    EXPECT_NE(ours.find("pad=0000"), std::string::npos) << ours;
    // The same records, strings and blobs as the reference's own image.
    auto tail = [](const std::string &t) { return t.substr(t.find("records=")); };
    // Only the text from "records=" on is compared, because what comes before it describes the
    // image itself, and ours may be compressed while the reference's is not.
    EXPECT_EQ(tail(ours), tail(theirs));
}

INSTANTIATE_TEST_SUITE_P(Compress, CdbRefImage, ::testing::Bool());

// Growable databases hold more records than their maximum (40 under 16):
// the reference's file object and image load here, and our file object of
// such a database parses in the reference with the same records.
class CdbRefGrow : public ::testing::Test {
protected:
    void SetUp() override { mp_ = tvmw::test::attach_volume(uniq("refg")); }
    void TearDown() override { tvmw::test::detach_volume(mp_); }
    std::string mp_;
};

// One JSON text feeds both reference commands, so the file and the image carry the same 40 records
// under a maximum of 16. Our own file is then saved from the database filled by the image, which
// ties the three forms together.
TEST_F(CdbRefGrow, CountAboveTheMaximumBothWays) {
    if (!have_python_ref()) GTEST_SKIP() << "no python3-crcmod";
    const std::string &mp = mp_;
    const std::string json = tvmw::test::real(mp + "/spec.json");
    {
        std::ofstream out(json);
        out << "{\"objects\": [" << spec(7, true, 16) << "]}";
    }
    const std::string script = "/usr/bin/python3 " + ref_script();
    const std::string ref_obj = tvmw::test::real(mp + "/ref.cdb");
    const std::string ref_img = tvmw::test::real(mp + "/ref.img");
    ASSERT_EQ(std::system((script + " write " + json + " " + ref_obj).c_str()), 0);
    ASSERT_EQ(std::system((script + " image-write " + json + " " + ref_img).c_str()), 0);
    auto def = caller_def(Change::kSame);
    const DB_FIELD_T key = DB_MAKE_FIELD_TYPE(3, 13);

    HANDLE_T f = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/ref.cdb").c_str(), FM_OPEN_READ, 0644, 0, &f), FMR_OK);
    ASSERT_EQ(x_fm_lock(f, FM_LOCK_READ), FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    std::string name = uniq("refg");
    // EXPECT, not ASSERT, so that the lock and the file are released after a failed load too. The
    // handle is therefore tested before the content is read.
    EXPECT_EQ(db_load_from_file(name.c_str(), static_cast<uint8_t>(def.size()), def.data(), 1, &key, f, copy_union,
                                nullptr, nullptr, nullptr, &h),
              DBR_OK);
    (void)x_fm_unlock(f);  // the test's own lock
    (void)x_fm_close(f);   // read only
    if (h != NULL_HANDLE) {
        expect_content(h, true, 16);
        EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
    }

    std::string img = read_all(ref_img);
    tvmw::test::ScopedDb db(uniq("refg"), def, {key}, 16);
    ASSERT_EQ(db.result(), DBR_OK);
    ASSERT_EQ(db_load_from_mem(db.h(), img.data(), static_cast<uint32_t>(img.size())), DBR_OK);
    expect_content(db.h(), true, 16);

    // Ours, from the image's content: the reference reads the same records.
    HANDLE_T w = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/ours.cdb").c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &w), FMR_OK);
    ASSERT_EQ(x_fm_lock(w, FM_LOCK_WRITE), FMR_OK);
    EXPECT_EQ(db_save_to_file(db.h(), w, copy_union, nullptr), DBR_OK);
    (void)x_fm_unlock(w);  // the test's own lock
    EXPECT_EQ(x_fm_close(w), FMR_OK);
    // Our file comes first and the reference's second. The output numbers files from 0, so "file
    // 1" starts the reference's part and everything before it is ours.
    const std::string both = tvmw::test::run(script + " parse " + tvmw::test::real(mp + "/ours.cdb") + " " + ref_obj);
    const size_t split = both.find("file 1\n");
    ASSERT_NE(split, std::string::npos) << both;
    const std::string ours = both.substr(0, split);
    const std::string theirs = both.substr(split);
    // The spaces at both ends keep longer numbers, such as a count of 400, from matching.
    EXPECT_NE(ours.find(" max=16 count=40 "), std::string::npos) << ours;
    EXPECT_NE(ours.find(" policy=1 "), std::string::npos) << ours;
    EXPECT_NE(ours.find("residue=00000000 end=ok"), std::string::npos) << ours;
    // Takes one line only, without its newline. If the line is the last and has no newline, the
    // length computed from npos is larger than the rest and substr stops at the end.
    auto records = [](const std::string &t) {
        const size_t at = t.find("records=");
        return at == std::string::npos ? std::string() : t.substr(at, t.find('\n', at) - at);
    };
    EXPECT_EQ(records(ours), records(theirs));
    // Two texts without a "records=" line would both give an empty string and compare equal; this
    // rules that out.
    EXPECT_FALSE(records(ours).empty());
}

}  // namespace
