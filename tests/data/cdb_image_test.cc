// Memory images: dump and load round trips, the image layout, and loads
// that fail (a flipped byte, a bad section behind good ones, a header that
// does not add up, memory running out at any step) leaving the database as
// it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/cdb_file_env.h"
#include "x_util.h"

namespace {

using tvmw::test::add_small;
using tvmw::test::body;
using tvmw::test::content_text;
using tvmw::test::field;
using tvmw::test::kU32;
using tvmw::test::ScopedDb;
using tvmw::test::small_def;
using tvmw::test::uniq;
using tvmw::test::WriteScope;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

using Bytes = std::vector<uint8_t>;

uint32_t version(HANDLE_T h) { return tvmw::test::db_obj_of(h)->ui4_version; }

// Copies the image into a vector and frees the original, so tests can alter bytes without owning
// raw memory. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value.
Bytes dump(HANDLE_T h, uint8_t compress) {
    void *img = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(db_dump_to_mem(h, compress, &img, &size), DBR_OK);
    Bytes b(static_cast<const uint8_t *>(img), static_cast<const uint8_t *>(img) + size);
    x_mem_free(img);
    return b;
}

// The CRC made right again after a test changed the image.
void recrc(Bytes *b) {
    // The CRC covers everything but the last four bytes and is stored there high byte first:
    // 0x11223344 becomes 11 22 33 44. Stored that way, a CRC over the whole image comes to 0. The
    // image must hold at least four bytes.
    uint32_t crc = x_crc32_gen(b->data(), b->size() - 4, 0xFFFFFFFFu);
    for (int i = 0; i < 4; ++i) (*b)[b->size() - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// Writes n records with keys base to base + n - 1, under a WriteScope of its own, so callers end
// theirs first. With base 100, i = 2 gives key 102, second value 6, "name 102" and 3.0.
void fill_image(HANDLE_T h, uint32_t n, uint32_t base) {
    WriteScope w(h);
    for (uint32_t i = 0; i < n; ++i) {
        std::string s = "name " + std::to_string(base + i);
        add_small(h, static_cast<uint8_t>(i), static_cast<uint16_t>(i * 3), base + i, s.c_str(), 1.5f * i,
                  static_cast<uint16_t>(i), 0xFFFF);
    }
}

class CdbImage : public ::testing::TestWithParam<uint8_t> {};

TEST_P(CdbImage, RoundTripGivesTheContentAndOneVersionMore) {
    ScopedDb db(uniq("img"), small_def(), {kU32}, 64);
    ASSERT_EQ(db.result(), DBR_OK);
    fill_image(db.h(), 40, 100);
    {
        WriteScope w(db.h());
        ASSERT_EQ(db_write_common(db.h(), "common", 6), DBR_OK);
    }
    const std::string want = body(db.h());
    Bytes img = dump(db.h(), GetParam());
    // Change everything, then load the image back.
    {
        WriteScope w(db.h());
        ASSERT_EQ(db_clean(db.h()), DBR_OK);
        // Seven bytes against the six in the image, so the load has to bring back the length of
        // the common data as well as its bytes.
        ASSERT_EQ(db_write_common(db.h(), "other!!", 7), DBR_OK);
    }
    fill_image(db.h(), 5, 900);
    // Read after the edits and right before the load, so that the difference is the load's own:
    // one step, however many records come in.
    const uint32_t before = version(db.h());
    ASSERT_EQ(db_load_from_mem(db.h(), img.data(), static_cast<uint32_t>(img.size())), DBR_OK);
    EXPECT_EQ(body(db.h()), want);
    EXPECT_EQ(version(db.h()), before + 1);
    // The strings came back under their identifiers.
    tvmw::db::DbObj *obj = tvmw::test::db_obj_of(db.h());
    // Identifier 1 must again be the first string filled in before the dump, not one of the names
    // from 900 on that were added before the load.
    EXPECT_EQ(x_str_buf_cmp_string(obj->pt_str, 1, "name 100"), 0);
}

INSTANTIATE_TEST_SUITE_P(Compress, CdbImage, ::testing::Values(0, 1));

TEST(CdbImageLayout, EmptyDatabaseIsHeaderEndBlockAndCrc) {
    ScopedDb db(uniq("img"), small_def(), {kU32}, 8);
    ASSERT_EQ(db.result(), DBR_OK);
    Bytes img = dump(db.h(), 1);
    // The header is 24 fixed bytes, then 4 for each key and 8 for each field. An image without
    // records goes straight on to the 12-byte end block, whose first byte is 1, and the 4-byte
    // CRC.
    const size_t head = 24 + 4 * 1 + 8 * small_def().size();
    ASSERT_EQ(img.size(), head + 12 + 4);
    EXPECT_EQ(img[18], 0);
    EXPECT_EQ(img[19], 0);
    EXPECT_EQ(img[head], 1);
    for (size_t i = head + 1; i < head + 12; ++i) EXPECT_EQ(img[i], 0) << i;
    EXPECT_EQ(x_crc32_gen(img.data(), img.size(), 0xFFFFFFFFu), 0u);
    uint32_t max = 0;
    // Numbers in the header are in the machine's own byte order, unlike the CRC at the end, so a
    // plain copy reads them.
    std::memcpy(&max, &img[8], 4);
    EXPECT_EQ(max, 8u);
}

TEST(CdbImageLayout, ThousandRecordsOfHundredBytesMakeFourSections) {
    // The key takes 4 bytes and the second field 96, which makes the 100-byte records that the
    // section arithmetic below relies on.
    std::vector<DB_FIELD_INFO_T> def = {field(1, 13), field(2, 32, 96)};
    ScopedDb db(uniq("img"), def, {DB_MAKE_FIELD_TYPE(1, 13)}, 1000, DB_MEM_POLICY_FIXED);
    ASSERT_EQ(db.result(), DBR_OK);
    {
        WriteScope w(db.h());
        uint8_t pad[96] = {};
        for (uint32_t i = 0; i < 1000; ++i) {
            const void *vals[] = {&i, pad};
            const void *keys[] = {&i};
            ASSERT_EQ(db_write_rec(db.h(), keys, vals, DB_WRITE_MODE_ADD), DBR_OK);
        }
    }
    Bytes img = dump(db.h(), 0);
    std::vector<uint32_t> recs;
    // Walks the section headers until one starts with a non-zero byte, the end block. Offset 8 of
    // a header is the length before compression; the dump is uncompressed, so it is also the
    // distance to the next header once the 12 header bytes are added.
    for (size_t at = 24 + 4 + 16; img[at] == 0; at += 12 + recs.back() * 100) {
        uint32_t p = 0;
        std::memcpy(&p, &img[at + 8], 4);
        recs.push_back(p / 100);
    }
    // 327 records are 32700 bytes and one more would make 32800, past what a section takes. Three
    // such sections hold 981 records, which leaves 19 for the fourth.
    EXPECT_EQ(recs, (std::vector<uint32_t>{327, 327, 327, 19}));
}

TEST(CdbImageLoad, AnyFlippedByteFailsBeforeAnyChange) {
    ScopedDb db(uniq("img"), small_def(), {kU32}, 16);
    ASSERT_EQ(db.result(), DBR_OK);
    fill_image(db.h(), 3, 7);
    Bytes img = dump(db.h(), 0);
    // Makes the database differ from the image, so a load that went through, wholly or in part,
    // would show in the comparison at the end.
    fill_image(db.h(), 1, 50);
    const std::string want = content_text(db.h());
    // Covers the four CRC bytes too. The content is compared once after the loop, since a change
    // made by an earlier load would still be there.
    for (size_t i = 0; i < img.size(); ++i) {
        Bytes bad = img;
        bad[i] ^= 0x10;
        ASSERT_EQ(db_load_from_mem(db.h(), bad.data(), static_cast<uint32_t>(bad.size())), DBR_FAIL) << i;
    }
    EXPECT_EQ(content_text(db.h()), want);
}

// Images whose CRC is right but whose content is not: each -1, nothing
// changed.
struct Damage {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char *name;
    void (*change)(Bytes *img);
};

// Offset of the first section header, for a definition with one key: with six fields it is 28 + 48
// = 76.
size_t first_section() { return 24 + 4 + 8 * small_def().size(); }
void put32h(Bytes *b, size_t at, uint32_t v) { std::memcpy(&(*b)[at], &v, 4); }
void put16h(Bytes *b, size_t at, uint16_t v) { std::memcpy(&(*b)[at], &v, 2); }

// The offsets fit an uncompressed image of three records, so a count of 4 or 2 is off by one. The
// stored length 0xFFFFFFF0 would wrap a 32-bit sum: 88 + 0xFFFFFFF0 gives 72, which looks like a
// place inside the image. The end block starts 16 bytes before the end, 12 of its own and 4 of
// CRC. The last entry removes everything from 20 bytes into the first section up to the CRC, end
// block included.
const Damage kDamages[] = {
    {"keys_0", [](Bytes *b) { (*b)[16] = 0; }},
    {"keys_5", [](Bytes *b) { (*b)[16] = 5; }},
    {"key_kind_5", [](Bytes *b) { put32h(b, 24, DB_MAKE_FIELD_TYPE(3, 5)); }},
    {"field_kind_63", [](Bytes *b) { put32h(b, 28, DB_MAKE_FIELD_TYPE(1, 63)); }},
    {"max_0", [](Bytes *b) { put32h(b, 8, 0); }},
    {"max_65536", [](Bytes *b) { put32h(b, 8, 65536); }},
    {"width_off", [](Bytes *b) { put32h(b, 4, 18); }},
    {"count_plus_1", [](Bytes *b) { put16h(b, 12, 4); }},
    {"count_minus_1", [](Bytes *b) { put16h(b, 12, 2); }},
    {"common_past_end", [](Bytes *b) { put16h(b, 14, 0xFFFF); }},
    {"policy_2", [](Bytes *b) { put32h(b, 20, 2); }},
    {"flag_2", [](Bytes *b) { (*b)[first_section() + 1] = 2; }},
    {"type_3", [](Bytes *b) { (*b)[first_section() + 2] = 3; }},
    {"stored_past_end", [](Bytes *b) { put32h(b, first_section() + 4, 0xFFFFFFF0u); }},
    {"plain_not_stored", [](Bytes *b) { put32h(b, first_section() + 8, 17); }},
    {"no_end_block", [](Bytes *b) { (*b)[b->size() - 16] = 0; }},
    {"cut_short", [](Bytes *b) { b->erase(b->begin() + static_cast<long>(first_section()) + 20, b->end() - 4); }},
};

class CdbImageDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(CdbImageDamage, FailsAndLeavesTheDatabase) {
    ScopedDb db(uniq("img"), small_def(), {kU32}, 16);
    ASSERT_EQ(db.result(), DBR_OK);
    fill_image(db.h(), 3, 7);
    Bytes img = dump(db.h(), 0);
    fill_image(db.h(), 2, 70);
    const std::string want = content_text(db.h());
    // The change comes first and the CRC after it; in the other order the load would fail on the
    // CRC and the damaged part would go untested.
    GetParam().change(&img);
    recrc(&img);
    EXPECT_EQ(db_load_from_mem(db.h(), img.data(), static_cast<uint32_t>(img.size())), DBR_FAIL);
    EXPECT_EQ(content_text(db.h()), want);
}

INSTANTIATE_TEST_SUITE_P(Table, CdbImageDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage> &i) { return std::string(i.param.name); });

TEST(CdbImageLoad, BadSectionAfterGoodOnesChangesNothing) {
    ScopedDb db(uniq("img"), small_def(), {kU32}, 16);
    ASSERT_EQ(db.result(), DBR_OK);
    fill_image(db.h(), 4, 1);
    Bytes img = dump(db.h(), 0);
    // The string section follows the record section: make its type unknown.
    size_t at = first_section();
    uint32_t s = 0;
    // Offset 4 of a section header is the stored length, so skipping 12 + s bytes lands on the
    // header of the next section.
    std::memcpy(&s, &img[at + 4], 4);
    at += 12 + s;
    // Confirms that the walk reached the string section before its type is overwritten; otherwise
    // the test could damage some other byte and still pass.
    ASSERT_EQ(img[at + 2], 2);
    img[at + 2] = 8;
    recrc(&img);
    fill_image(db.h(), 1, 60);
    const std::string want = content_text(db.h());
    EXPECT_EQ(db_load_from_mem(db.h(), img.data(), static_cast<uint32_t>(img.size())), DBR_FAIL);
    EXPECT_EQ(content_text(db.h()), want);
}

TEST(CdbImageLoad, MemoryRunningOutAtAnyStepChangesNothing) {
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    ScopedDb db(uniq("img"), small_def(), {kU32}, 16);
    ASSERT_EQ(db.result(), DBR_OK);
    fill_image(db.h(), 6, 1);
    {
        WriteScope w(db.h());
        ASSERT_EQ(db_write_common(db.h(), "abc", 3), DBR_OK);
    }
    // Compressed, so the load also goes through the memory that decompression needs.
    Bytes img = dump(db.h(), 1);
    fill_image(db.h(), 2, 40);
    const std::string want = content_text(db.h());
    int32_t rc = DBR_OUT_OF_MEMORY;
    int n = 0;
    // Moves the failure one step further each time until a load gets through. The start value of
    // rc lets the loop begin, and 200 bounds it if no load ever succeeds.
    for (; rc != DBR_OK && n < 200; ++n) {
        {
            // Lives in a block of its own so that the failure is over before the content is read
            // for the comparison.
            tvmw::test::AllocFailure fail(n);
            rc = db_load_from_mem(db.h(), img.data(), static_cast<uint32_t>(img.size()));
        }
        if (rc != DBR_OK) {
            // -1 where a service hides its shortage (an engine that does not
            // open, a table that cannot be made).
            EXPECT_TRUE(rc == DBR_OUT_OF_MEMORY || rc == DBR_FAIL) << n << ": " << rc;
            EXPECT_EQ(content_text(db.h()), want) << n;
        }
    }
    EXPECT_EQ(rc, DBR_OK);
    // n is raised once more after the load that succeeds, so success at the first try would leave
    // 1. More than 3 means that at least the loads with n = 0, 1 and 2 failed.
    EXPECT_GT(n, 3);
}

TEST(CdbImageLoad, StrictRefusesAnotherDefinitionTheObjectCallAdoptsIt) {
    ScopedDb src(uniq("img"), {field(1, 13), field(2, 7, 1), field(3, 27)}, {DB_MAKE_FIELD_TYPE(1, 13)}, 10);
    ASSERT_EQ(src.result(), DBR_OK);
    {
        WriteScope w(src.h());
        uint32_t k = 5;
        uint16_t v = 0xBEEF;
        const void *vals[] = {&k, &v, "five"};
        const void *keys[] = {&k};
        ASSERT_EQ(db_write_rec(src.h(), keys, vals, DB_WRITE_MODE_ADD), DBR_OK);
    }
    Bytes img = dump(src.h(), 0);
    ScopedDb dst(uniq("img"), small_def(), {kU32}, 16);
    ASSERT_EQ(dst.result(), DBR_OK);
    fill_image(dst.h(), 2, 1);
    const std::string want = content_text(dst.h());
    EXPECT_EQ(db_load_from_mem(dst.h(), img.data(), static_cast<uint32_t>(img.size())), DBR_FAIL);
    EXPECT_EQ(content_text(dst.h()), want);
    {
        WriteScope w(dst.h());
        // Works on the object rather than the handle, inside the caller's WriteScope. The final 0
        // lets it take over the image's definition, where the load by handle above answered
        // DBR_FAIL.
        EXPECT_EQ(db_deserialize(tvmw::test::db_obj_of(dst.h()), img.data(), static_cast<uint32_t>(img.size()), 0),
                  DBR_OK);
    }
    EXPECT_EQ(body(dst.h()), body(src.h()));
    EXPECT_EQ(tvmw::test::db_obj_of(dst.h())->ui2_max_recs, 10);
}

TEST(CdbImageLoad, AnotherMaximumCountIsTakenWithItsRecords) {
    ScopedDb src(uniq("img"), small_def(), {kU32}, 5, DB_MEM_POLICY_FIXED);
    ASSERT_EQ(src.result(), DBR_OK);
    fill_image(src.h(), 5, 1);
    Bytes img = dump(src.h(), 1);
    ScopedDb dst(uniq("img"), small_def(), {kU32}, 30, DB_MEM_POLICY_FIXED);
    ASSERT_EQ(dst.result(), DBR_OK);
    // Nine records are more than the image's maximum of 5, so the old content could not stay
    // beside the new limit.
    fill_image(dst.h(), 9, 100);
    ASSERT_EQ(db_load_from_mem(dst.h(), img.data(), static_cast<uint32_t>(img.size())), DBR_OK);
    EXPECT_EQ(body(dst.h()), body(src.h()));
    tvmw::db::DbObj *obj = tvmw::test::db_obj_of(dst.h());
    EXPECT_EQ(obj->ui2_max_recs, 5);
    // With the fixed policy the record storage follows the maximum: it goes from 30 slots to 5,
    // not just the number in the header.
    EXPECT_EQ(obj->pt_mem->ui4_slots, 5u);
    // Full at the image's maximum.
    WriteScope w(dst.h());
    uint8_t a = 0;
    uint16_t b = 0;
    // A key that is not among the loaded 1 to 5, so the refusal comes from the full table and not
    // from a duplicate.
    uint32_t c = 999;
    float f = 0;
    uint16_t arr[2] = {};
    const void *vals[] = {&a, &b, &c, "x", &f, arr};
    const void *keys[] = {&c};
    EXPECT_EQ(db_write_rec(dst.h(), keys, vals, DB_WRITE_MODE_ADD), DBR_OUT_OF_MEMORY);
}

// A growable database with more records than its maximum dumps and loads
// back; the same image marked fixed is refused and changes nothing.
TEST(CdbImageLoad, GrowableCountAboveTheMaximumLoads) {
    ScopedDb src(uniq("img"), small_def(), {kU32}, 4, DB_MEM_POLICY_GROW);
    ASSERT_EQ(src.result(), DBR_OK);
    fill_image(src.h(), 9, 1);
    for (uint8_t compress : {0, 1}) {
        Bytes img = dump(src.h(), compress);
        ScopedDb dst(uniq("img"), small_def(), {kU32}, 4, DB_MEM_POLICY_GROW);
        ASSERT_EQ(dst.result(), DBR_OK);
        fill_image(dst.h(), 2, 100);
        ASSERT_EQ(db_load_from_mem(dst.h(), img.data(), static_cast<uint32_t>(img.size())), DBR_OK) << +compress;
        EXPECT_EQ(body(dst.h()), body(src.h()));
        EXPECT_EQ(tvmw::test::db_obj_of(dst.h())->ui2_max_recs, 4);
        // Nine records in blocks of four need three blocks: 4 + 4 + 1.
        EXPECT_EQ(tvmw::test::db_obj_of(dst.h())->pt_mem->ui2_blocks, 3);
        // Loaded into itself as well.
        ASSERT_EQ(db_load_from_mem(src.h(), img.data(), static_cast<uint32_t>(img.size())), DBR_OK);
        EXPECT_EQ(body(src.h()), body(dst.h()));

        Bytes fixed = img;
        std::memset(fixed.data() + 20, 0, 4);  // the memory policy: fixed
        recrc(&fixed);
        const std::string before = content_text(dst.h());
        // Nine records cannot fit a fixed maximum of 4, so the changed policy alone makes the
        // image invalid; the CRC was made right again first.
        EXPECT_EQ(db_load_from_mem(dst.h(), fixed.data(), static_cast<uint32_t>(fixed.size())), DBR_FAIL);
        EXPECT_EQ(content_text(dst.h()), before);
    }
}

TEST(CdbImageLoad, NullArgumentsAndHandles) {
    EXPECT_EQ(db_serialize(nullptr, 0, nullptr, nullptr), DBR_INV_ARG);
    EXPECT_EQ(db_deserialize(nullptr, "x", 1, 1), DBR_INV_ARG);
    // Non-null and non-zero start values, so the checks below prove that the failing call clears
    // both outputs. The pointer is not dereferenced here.
    void *img = reinterpret_cast<void *>(1);
    uint32_t size = 1;
    EXPECT_EQ(db_dump_to_mem(NULL_HANDLE, 0, &img, &size), DBR_INV_HANDLE);
    EXPECT_EQ(img, nullptr);
    EXPECT_EQ(size, 0u);
    // One byte is no image either; the answer shows that the handle is judged before the data.
    EXPECT_EQ(db_load_from_mem(NULL_HANDLE, "x", 1), DBR_INV_HANDLE);
}

}  // namespace
