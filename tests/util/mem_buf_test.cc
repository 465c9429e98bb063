// Memory-buffer store and string buffer: the documented edge cases, a model
// run against std::map with objects full of zero runs, serialising and
// rebuilding, and malformed byte streams, which must be refused, never read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "os/os_env.h"
#include "x_mem_buf.h"

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

using Bytes = std::vector<uint8_t>;

// Lets a unique_ptr own a store. Destroying a Store, or move-assigning a new one over it, hands
// the old store to x_mem_buf_free, so tests that end early through an ASSERT still release it.
struct StoreDeleter {
    void operator()(MEM_BUF_T *pt) const { x_mem_buf_free(pt); }
};
using Store = std::unique_ptr<MEM_BUF_T, StoreDeleter>;

// Uses EXPECT because gtest's ASSERT macros can only return from void functions. pt starts null,
// so a create that fails without setting it gives an empty Store.
Store make_store(uint16_t ids, uint32_t data) {
    MEM_BUF_T *pt = nullptr;
    EXPECT_EQ(x_mem_buf_create(ids, data, &pt), MEM_BUFR_OK);
    return Store(pt);
}

// The id starts as 0xFFFF so that a write which never sets it cannot pass for one of the small ids
// the callers expect. A failed write is reported here, but the caller goes on with whatever id
// came back.
uint16_t write(MEM_BUF_T *pt, const Bytes &b) {
    uint16_t id = 0xFFFF;
    EXPECT_EQ(x_mem_buf_write_object(pt, b.data(), static_cast<uint32_t>(b.size()), &id), MEM_BUFR_OK);
    return id;
}

// Asks for the length first, then fetches exactly that many bytes. The buffer has at least one
// byte because a size of 0 is refused with MEM_BUFR_INV_ARG; got carries the capacity in and the
// copied count out, and the final resize drops the padding byte.
Bytes read(const MEM_BUF_T *pt, uint16_t id) {
    uint16_t len = 0;
    EXPECT_EQ(x_mem_buf_get_object_len(pt, id, &len), MEM_BUFR_OK);
    Bytes b(std::max<uint16_t>(len, 1));
    uint16_t got = static_cast<uint16_t>(b.size());
    EXPECT_EQ(x_mem_buf_get_object(pt, id, b.data(), &got), MEM_BUFR_OK);
    b.resize(got);
    return b;
}

Bytes filled(size_t n, uint8_t v) { return Bytes(n, v); }

// Checks what the store itself promises about its layout: objects inside the
// area and apart from each other, free bytes zero, counters that add up.
void expect_consistent(const MEM_BUF_T *pt) {
    // One half-open range per object, from its offset to the end of its bytes, with the two-byte
    // length word included.
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    uint32_t used = 0;
    for (uint16_t i = 0; i < pt->ui2_id_tbl_sz; ++i) {
        uint32_t off = pt->pui4_id_tbl[i];
        if (off == MEM_BUF_FREE_ID) continue;
        // Must come before the length word is read, or a bad offset would make the check itself
        // read outside the area. A failing ASSERT leaves only this function; the calling test
        // continues.
        ASSERT_LE(off + 2, pt->ui4_data_sz);
        // The length is stored big-endian: bytes 0x00 0x05 mean five object bytes, so such an
        // object takes seven bytes of the area.
        uint32_t len = (pt->pui1_data[off] << 8) | pt->pui1_data[off + 1];
        // Empty objects are never stored, they are id 0, so a zero length behind a used id means
        // the area is damaged.
        ASSERT_NE(len, 0u);
        ASSERT_LE(off + 2 + len, pt->ui4_data_sz);
        spans.emplace_back(off, off + 2 + len);
        used += 2 + len;
    }
    // Id order says nothing about position: after a compaction id 1 can lie behind ids 2 and 3.
    // Sorting by offset lets a single pass find both overlaps and gaps.
    std::sort(spans.begin(), spans.end());
    // pos is the end of the part already checked. Objects may touch, so pos equal to the next
    // start is fine; a larger pos means that two spans share bytes.
    uint32_t pos = 0;
    for (const auto &s : spans) {
        ASSERT_LE(pos, s.first) << "objects overlap";
        for (; pos < s.first; ++pos) ASSERT_EQ(pt->pui1_data[pos], 0) << "free byte " << pos;
        pos = s.second;
    }
    // The tail behind the last object must be zero as well; for a store without objects this loop
    // covers the whole area.
    for (; pos < pt->ui4_data_sz; ++pos) ASSERT_EQ(pt->pui1_data[pos], 0) << "free byte " << pos;
    // ui4_used counts the length words too: a three-byte object adds 5.
    EXPECT_EQ(pt->ui4_used, used);
    EXPECT_EQ(pt->ui2_ids_used, spans.size());
}

// Requests below the minimum are raised rather than refused: 0 ids become 1 and 3 data bytes
// become 8.
TEST(MemBufCreate, RoundsUpAndStartsEmpty) {
    EXPECT_EQ(x_mem_buf_create(1, 8, nullptr), MEM_BUFR_INV_ARG);
    Store s = make_store(0, 3);
    EXPECT_EQ(s->ui2_id_tbl_sz, 1);
    EXPECT_EQ(s->ui4_data_sz, 8u);
    EXPECT_EQ(s->pui4_id_tbl[0], MEM_BUF_FREE_ID);
    EXPECT_EQ(s->ui4_used, 0u);
    EXPECT_EQ(s->ui2_ids_used, 0);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(s->pui1_data[i], 0);
    // With no objects only a fixed 8 bytes remain of the persistent size, and a null store reports
    // the same 8.
    EXPECT_EQ(x_mem_buf_persistent_sz(s.get()), 8u);
    EXPECT_EQ(x_mem_buf_persistent_sz(nullptr), 8u);
    // The limits of a store hold from the start.
    Store big = make_store(60000, 0x200000);
    // The other end of the range: 60000 ids and 0x200000 bytes are both above the maximum, and
    // create cuts them down and still succeeds.
    EXPECT_EQ(big->ui2_id_tbl_sz, MEM_BUF_MAX_IDS);
    EXPECT_EQ(big->ui4_data_sz, MEM_BUF_MAX_DATA_SIZE);
}

TEST(MemBufWrite, ArgumentsAndEmptyObjects) {
    Store s = make_store(4, 64);
    const uint8_t b[] = {1, 2, 3};
    // id is reset to 7 before the calls below so that the 0 seen afterwards must have been written
    // by the call itself.
    uint16_t id = 7;
    EXPECT_EQ(x_mem_buf_write_object(s.get(), b, 3, nullptr), MEM_BUFR_INV_ARG);
    // A null pointer or a zero length is not an error: it stands for the empty object, which has
    // id 0 and takes no table entry. A null store is an error, yet still sets the id to 0.
    EXPECT_EQ(x_mem_buf_write_object(s.get(), nullptr, 3, &id), MEM_BUFR_OK);
    EXPECT_EQ(id, 0);
    id = 7;
    EXPECT_EQ(x_mem_buf_write_object(s.get(), b, 0, &id), MEM_BUFR_OK);
    EXPECT_EQ(id, 0);
    id = 7;
    EXPECT_EQ(x_mem_buf_write_object(nullptr, b, 3, &id), MEM_BUFR_INV_ARG);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(s->ui2_ids_used, 0);
}

// The first write uses up the only table entry. The second finds no free id, so the table grows
// from 1 to 17 entries and the new object gets the next id, 2.
TEST(MemBufWrite, OneIdStoreGrowsItsTableBySixteen) {
    Store s = make_store(1, 64);
    EXPECT_EQ(write(s.get(), {1}), 1);
    EXPECT_EQ(write(s.get(), {2}), 2);
    EXPECT_EQ(s->ui2_id_tbl_sz, 17);
    expect_consistent(s.get());
}

// The length word has 16 bits, so 65535 is the longest object. The write still returns MEM_BUFR_OK
// for 70000 bytes, and only reading back shows the cut.
TEST(MemBufWrite, LongObjectIsCutTo65535Bytes) {
    Store s = make_store(1, 8);
    Bytes b(70000);
    // Multiplying by 7 gives a pattern that repeats only every 256 bytes, so bytes copied from a
    // slightly wrong position would show up in the comparison.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    uint16_t id = write(s.get(), b);
    ASSERT_EQ(id, 1);
    b.resize(65535);
    EXPECT_EQ(read(s.get(), id), b);
    // 65535 object bytes plus the two-byte length word.
    EXPECT_EQ(s->ui4_used, 65537u);
    expect_consistent(s.get());
}

TEST(MemBufWrite, FullStoreCompactsWhenOnlyTheFrontIsFree) {
    // Room for exactly three objects of 2 + 8 bytes, at offsets 0, 10 and 20.
    Store s = make_store(3, 30);
    ASSERT_EQ(write(s.get(), filled(8, 'a')), 1);
    ASSERT_EQ(write(s.get(), filled(8, 'b')), 2);
    ASSERT_EQ(write(s.get(), filled(8, 'c')), 3);
    ASSERT_EQ(s->ui4_used, s->ui4_data_sz);
    ASSERT_EQ(x_mem_buf_del_object(s.get(), 1), MEM_BUFR_OK);
    // The ten free bytes are at 0..9 and the end is full. The store moves 'b' to 0 and 'c' to 10
    // and puts the new object at 20, while the object itself takes over the freed id 1.
    EXPECT_EQ(write(s.get(), filled(8, 'd')), 1);
    EXPECT_EQ(s->ui4_data_sz, 30u) << "no growth: the freed bytes are enough";
    EXPECT_EQ(s->pui4_id_tbl[1], 0u);
    EXPECT_EQ(s->pui4_id_tbl[2], 10u);
    EXPECT_EQ(s->pui4_id_tbl[0], 20u);
    EXPECT_EQ(read(s.get(), 2), filled(8, 'b'));
    EXPECT_EQ(read(s.get(), 3), filled(8, 'c'));
    EXPECT_EQ(read(s.get(), 1), filled(8, 'd'));
    expect_consistent(s.get());
}

TEST(MemBufWrite, GapBetweenObjectsIsReused) {
    // Four objects of ten bytes each fill the 40 bytes, so the only free run after the delete is
    // 10..19.
    Store s = make_store(4, 40);
    write(s.get(), filled(8, 'a'));
    write(s.get(), filled(8, 'b'));
    write(s.get(), filled(8, 'c'));
    write(s.get(), filled(8, 'e'));
    ASSERT_EQ(x_mem_buf_del_object(s.get(), 2), MEM_BUFR_OK);
    // Needs 2 + 5 bytes and takes 10..16. The three bytes left at 17..19 must still be zero, which
    // expect_consistent checks.
    EXPECT_EQ(write(s.get(), filled(5, 'x')), 2);
    EXPECT_EQ(s->pui4_id_tbl[1], 10u) << "the first free run after the first object";
    EXPECT_EQ(s->pui4_id_tbl[2], 20u) << "nothing moved";
    expect_consistent(s.get());
}

// An object full of zeros behind a gap whose next length word starts with a
// non-zero byte: walking the area by bytes would land inside that object and
// take its zeros for free space. The free runs here are too short, so the
// store must compact instead, and every object keep its bytes.
TEST(MemBufWrite, ZerosInsideAnObjectAreNotFreeSpace) {
    // 600 is 0x0258, so the length word of this object starts with the non-zero byte 0x02, and its
    // 599 zeros would look like ample room for the 102 bytes written later.
    Bytes zeros(600, 0);
    zeros[0] = 1;
    Bytes a = filled(10, 'a'), b = filled(10, 'b'), g = filled(95, 'g'), d = filled(10, 'd');
    // 735 bytes in all: a at 0, b at 12, zeros at 24, g at 626 and d at 723.
    uint32_t cap = 12 + 12 + 602 + 97 + 12;  // exactly full
    Store s = make_store(8, cap);
    ASSERT_EQ(write(s.get(), a), 1);
    ASSERT_EQ(write(s.get(), b), 2);
    ASSERT_EQ(write(s.get(), zeros), 3);
    ASSERT_EQ(write(s.get(), g), 4);
    ASSERT_EQ(write(s.get(), d), 5);
    ASSERT_EQ(s->ui4_used, s->ui4_data_sz);
    // These two deletes free runs of 12 and 97 bytes, 109 together. The next write needs 102, so
    // neither run is enough alone but their sum is, and the capacity must stay at 735.
    x_mem_buf_del_object(s.get(), 2);
    x_mem_buf_del_object(s.get(), 4);
    Bytes e = filled(100, 'e');
    ASSERT_EQ(write(s.get(), e), 2);
    EXPECT_EQ(s->ui4_data_sz, cap);
    EXPECT_EQ(read(s.get(), 1), a);
    EXPECT_EQ(read(s.get(), 3), zeros);
    EXPECT_EQ(read(s.get(), 5), d);
    EXPECT_EQ(read(s.get(), 2), e);
    expect_consistent(s.get());
}

// Each object takes 65537 bytes. Nine make 589833, and a tenth would make 655370, ten bytes over
// the limit.
TEST(MemBufWrite, AreaStopsGrowingAtItsLimit) {
    Store s = make_store(1, 8);
    Bytes big(65535, 0x5A);
    int n = 0;
    uint16_t id = 0;
    while (x_mem_buf_write_object(s.get(), big.data(), 65535, &id) == MEM_BUFR_OK) ++n;
    EXPECT_EQ(id, 0);
    EXPECT_EQ(n, 9) << "a tenth object of 65537 bytes would pass 655360";
    // Taken after the refused write, to show below that the area had not yet reached its limit and
    // can still grow for a smaller object.
    uint32_t cap = s->ui4_data_sz;
    // The failed write changed nothing; what still fits goes in, up to
    // exactly the limit.
    EXPECT_EQ(s->ui2_ids_used, 9);
    // The object is 655360 - 589833 - 2 = 65525 bytes long, so with its length word it ends
    // exactly on the limit.
    EXPECT_EQ(write(s.get(), filled(MEM_BUF_MAX_DATA_SIZE - 9 * 65537 - 2, 1)), 10);
    EXPECT_GT(s->ui4_data_sz, cap);
    EXPECT_EQ(s->ui4_data_sz, MEM_BUF_MAX_DATA_SIZE);
    EXPECT_EQ(s->ui4_used, MEM_BUF_MAX_DATA_SIZE);
    uint8_t b = 1;
    // Even one byte needs three with its length word, and nothing is left.
    EXPECT_EQ(x_mem_buf_write_object(s.get(), &b, 1, &id), MEM_BUFR_OUT_OF_MEM);
    expect_consistent(s.get());
}

// One-byte objects take three bytes each, 49152 for all ids, far below the area's limit. The
// refusal after the last id can therefore come only from the table.
TEST(MemBufWrite, IdTableStopsAt16384) {
    Store s = make_store(MEM_BUF_MAX_IDS, 8);
    uint8_t b = 1;
    uint16_t id = 0;
    for (uint32_t i = 1; i <= MEM_BUF_MAX_IDS; ++i) {
        ASSERT_EQ(x_mem_buf_write_object(s.get(), &b, 1, &id), MEM_BUFR_OK);
        ASSERT_EQ(id, i);
    }
    EXPECT_EQ(x_mem_buf_write_object(s.get(), &b, 1, &id), MEM_BUFR_OUT_OF_MEM);
    EXPECT_EQ(id, 0);
    x_mem_buf_del_object(s.get(), 5000);
    // One freed entry in the middle is enough to make writing possible again, and the new object
    // gets that id.
    EXPECT_EQ(write(s.get(), {9}), 5000);
}

TEST(MemBufRead, LengthGetAndCompareAnswers) {
    Store s = make_store(4, 64);
    const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(write(s.get(), hello), 1);
    uint8_t buf[8];
    // The length argument works both ways: size is the capacity passed in and want_len is what it
    // must hold afterwards. Most failures set it to 0, a short buffer leaves the number of bytes
    // copied, and a null buffer leaves it untouched at 8.
    struct Row {
        const char *name;
        uint16_t id;
        uint16_t size;  // 0xFFFF: NULL length pointer
        bool null_buf;
        int32_t want;
        uint16_t want_len;
    } rows[] = {
        {"whole object", 1, 8, false, MEM_BUFR_OK, 5},
        {"exact size", 1, 5, false, MEM_BUFR_OK, 5},
        {"short buffer copies what fits", 1, 3, false, MEM_BUFR_BUF_TOO_SMALL, 3},
        {"id 0 is no object", 0, 8, false, MEM_BUFR_OK, 0},
        {"free id", 2, 8, false, MEM_BUFR_INV_ID, 0},
        {"id beyond the table", 9, 8, false, MEM_BUFR_INV_ID, 0},
        {"size 0", 1, 0, false, MEM_BUFR_INV_ARG, 0},
        {"NULL buffer", 1, 8, true, MEM_BUFR_INV_ARG, 8},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        uint16_t len = r.size;
        std::memset(buf, 0, sizeof buf);
        EXPECT_EQ(x_mem_buf_get_object(s.get(), r.id, r.null_buf ? nullptr : buf, &len), r.want);
        EXPECT_EQ(len, r.want_len);
        // Without a buffer there is nothing to compare. For the other failing rows want_len is 0
        // and the comparison covers no bytes.
        if (!r.null_buf) {
            EXPECT_EQ(std::memcmp(buf, hello.data(), std::min<uint16_t>(r.want_len, 5)), 0);
        }
    }
    EXPECT_EQ(x_mem_buf_get_object(s.get(), 1, buf, nullptr), MEM_BUFR_INV_ARG);

    uint16_t len = 9;
    EXPECT_EQ(x_mem_buf_get_object_len(s.get(), 1, nullptr), MEM_BUFR_INV_ARG);
    // Id 3 lies inside the four-entry table but is free. The preset 9 shows that the length is
    // cleared on failure.
    EXPECT_EQ(x_mem_buf_get_object_len(s.get(), 3, &len), MEM_BUFR_INV_ID);
    EXPECT_EQ(len, 0);

    // Equality needs the same length as well as the same bytes: the four-byte prefix "hell" and
    // the longer "hello!" are both unequal. Id 0 equals an empty object even when the pointer is
    // null, while a null pointer with a count is an argument error.
    EXPECT_EQ(x_mem_buf_cmp_object(s.get(), 1, "hello", 5), MEM_BUFR_OK);
    EXPECT_EQ(x_mem_buf_cmp_object(s.get(), 1, "hellO", 5), MEM_BUFR_NOT_EQUAL);
    EXPECT_EQ(x_mem_buf_cmp_object(s.get(), 1, "hell", 4), MEM_BUFR_NOT_EQUAL);
    EXPECT_EQ(x_mem_buf_cmp_object(s.get(), 1, "hello!", 6), MEM_BUFR_NOT_EQUAL);
    EXPECT_EQ(x_mem_buf_cmp_object(s.get(), 2, "hello", 5), MEM_BUFR_INV_ID);
    EXPECT_EQ(x_mem_buf_cmp_object(s.get(), 0, nullptr, 0), MEM_BUFR_OK);
    EXPECT_EQ(x_mem_buf_cmp_object(s.get(), 1, nullptr, 5), MEM_BUFR_INV_ARG);
}

TEST(MemBufDelete, OnlyUsedIdsChangeAnything) {
    Store s = make_store(2, 32);
    write(s.get(), {1, 2, 3});
    // Covers the empty object's id 0, the free id 2, and two ids past the two-entry table.
    // Deleting them succeeds without touching the counters.
    for (uint16_t id : {0, 2, 3, 0xFFFF}) EXPECT_EQ(x_mem_buf_del_object(s.get(), id), MEM_BUFR_OK);
    EXPECT_EQ(s->ui2_ids_used, 1);
    EXPECT_EQ(x_mem_buf_del_object(s.get(), 1), MEM_BUFR_OK);
    EXPECT_EQ(s->ui2_ids_used, 0);
    EXPECT_EQ(s->ui4_used, 0u);
    expect_consistent(s.get());
    write(s.get(), {1});
    write(s.get(), {2});
    EXPECT_EQ(x_mem_buf_del_all_objects(s.get()), MEM_BUFR_OK);
    EXPECT_EQ(x_mem_buf_del_all_objects(nullptr), MEM_BUFR_OK);
    EXPECT_EQ(x_mem_buf_free(nullptr), MEM_BUFR_OK);
    expect_consistent(s.get());
    EXPECT_EQ(s->ui2_ids_used, 0);
}

TEST(MemBufPersist, SizeCountsUpToTheHighestUsedId) {
    Store s = make_store(4, 64);
    write(s.get(), filled(3, 1));  // 5 bytes
    write(s.get(), filled(6, 2));  // 8 bytes
    write(s.get(), filled(5, 3));  // 7 bytes
    x_mem_buf_del_object(s.get(), 2);
    write(s.get(), filled(6, 4));  // id 2 again: 20 bytes used, highest id 3
    // 20 bytes used, four bytes for each of the ids 1 to 3, and the fixed 8. Id 4 is free and
    // above the highest used id, so it adds nothing.
    EXPECT_EQ(x_mem_buf_persistent_sz(s.get()), 20u + 12u + 8u);
}

// Passes a store through its serialised form. Serialising may compact pt, and the pointers it
// returns lead into pt, so pt must live until the new store is built. The random run frees the old
// store afterwards, so the result must not depend on its memory.
Store rebuild(MEM_BUF_T *pt) {
    uint32_t len[2] = {1, 1};
    const void *data[2] = {nullptr, nullptr};
    EXPECT_EQ(x_mem_buf_serialize(pt, len, data), MEM_BUFR_OK);
    return Store(x_mem_buf_create_from_byte_stream(len, data));
}

// "one", "three" under ids 1 and 3, id 2 deleted: 12 bytes from 5 on free.
Store three_with_a_hole() {
    Store s = make_store(4, 64);
    write(s.get(), {'o', 'n', 'e'});
    write(s.get(), {'t', 'w', 'o'});
    write(s.get(), {'t', 'h', 'r', 'e', 'e'});
    // The objects start at 0, 5 and 10. Deleting the second leaves 5..9 free, so compaction has to
    // move "three" from offset 10 to 5.
    x_mem_buf_del_object(s.get(), 2);
    return s;
}

// The serialised pair is what the record database keeps in its files: the
// same bytes from every build (32-bit offsets in the set's little-endian
// order, 0xFFFFFFFF for a free id; objects behind big-endian lengths).
TEST(MemBufPersist, SerialisedBytesAreTheSameOnEveryBuild) {
    Store s = three_with_a_hole();
    uint32_t len[2];
    const void *data[2];
    ASSERT_EQ(x_mem_buf_serialize(s.get(), len, data), MEM_BUFR_OK);
    // Three entries although the table has four: free ids above the highest used one are left out,
    // while the hole at id 2 has to stay so that id 3 keeps its number.
    const Bytes ids = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00};
    const Bytes area = {0x00, 0x03, 'o', 'n', 'e', 0x00, 0x05, 't', 'h', 'r', 'e', 'e'};
    // Lengths are asserted before the ranges below are formed from them, since a wrong count would
    // read past the expected data.
    ASSERT_EQ(len[0], ids.size());
    ASSERT_EQ(len[1], area.size());
    const uint8_t *pui1_ids = static_cast<const uint8_t *>(data[0]);
    const uint8_t *pui1_area = static_cast<const uint8_t *>(data[1]);
    EXPECT_EQ(Bytes(pui1_ids, pui1_ids + len[0]), ids);
    EXPECT_EQ(Bytes(pui1_area, pui1_area + len[1]), area);
}

TEST(MemBufPersist, SerialiseAndRebuildKeepsIdsAndHoles) {
    Store s = three_with_a_hole();
    uint32_t len[2];
    const void *data[2];
    ASSERT_EQ(x_mem_buf_serialize(s.get(), len, data), MEM_BUFR_OK);
    EXPECT_EQ(len[0], 12u);
    EXPECT_EQ(len[1], 12u);
    // The caller gets pointers into the live store, so they are of use only while the store exists
    // and is not changed.
    EXPECT_EQ(data[0], s->pui4_id_tbl) << "nothing is copied";
    EXPECT_EQ(data[1], s->pui1_data);
    EXPECT_EQ(s->pui4_id_tbl[2], 5u) << "compacted";
    Store r(x_mem_buf_create_from_byte_stream(len, data));
    ASSERT_NE(r, nullptr);
    // The new store is only as large as the stream: three ids and 12 bytes, not the original 4 and
    // 64.
    EXPECT_EQ(r->ui2_id_tbl_sz, 3);
    EXPECT_EQ(r->ui4_data_sz, 12u);
    EXPECT_EQ(r->ui2_ids_used, 2);
    EXPECT_EQ(read(r.get(), 1), (Bytes{'o', 'n', 'e'}));
    EXPECT_EQ(read(r.get(), 3), (Bytes{'t', 'h', 'r', 'e', 'e'}));
    uint16_t n = 0;
    EXPECT_EQ(x_mem_buf_get_object_len(r.get(), 2, &n), MEM_BUFR_INV_ID);
    // Fills the hole at id 2. The 12-byte area is already full, so this write also shows that a
    // rebuilt store can grow.
    EXPECT_EQ(write(r.get(), {'2'}), 2);
    expect_consistent(r.get());
}

TEST(MemBufPersist, EmptyAndNullStoresSerialiseToNothing) {
    Store s = make_store(4, 64);
    // Preset to non-zero values so that the zeros checked below must come from the calls.
    uint32_t len[2] = {9, 9};
    const void *data[2] = {&len, &len};
    EXPECT_EQ(x_mem_buf_serialize(s.get(), len, data), MEM_BUFR_OK);
    EXPECT_EQ(len[0], 0u);
    EXPECT_EQ(len[1], 0u);
    EXPECT_EQ(x_mem_buf_serialize(nullptr, len, data), MEM_BUFR_OK);
    EXPECT_EQ(len[0] + len[1], 0u);
    EXPECT_EQ(x_mem_buf_serialize(s.get(), nullptr, data), MEM_BUFR_INV_ARG);
    // Both counts are 0 here. That is a valid stream and gives an empty store that accepts writes.
    Store r(x_mem_buf_create_from_byte_stream(len, data));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ui2_ids_used, 0);
    EXPECT_EQ(write(r.get(), {1}), 1);
}

// A stream as storage might hand it back: id table words and a data area.
struct Stream {
    std::vector<uint32_t> ids;
    Bytes data;
    uint32_t id_bytes;  // may differ from 4 * ids.size()
};

// Builds a stream from pairs of offset and length word, in id order. Every other byte is 0xAB, so
// bytes that no object claims are not zero. Pairs are written in turn, and a later length word may
// overwrite bytes of an earlier object, as the overlap rows intend.
Stream object_stream(std::initializer_list<std::pair<uint32_t, uint16_t>> layout, uint32_t data_len) {
    Stream st;
    st.data.assign(data_len, 0xAB);
    for (const auto &o : layout) {
        st.ids.push_back(o.first);
        // Skips length words that do not fit whole, such as offset 7 in 8 bytes. Free ids are
        // tested first because 0xFFFFFFFF + 1 wraps to 0 and would pass the second condition.
        if (o.first != MEM_BUF_FREE_ID && o.first + 1 < data_len) {
            st.data[o.first] = static_cast<uint8_t>(o.second >> 8);
            st.data[o.first + 1] = static_cast<uint8_t>(o.second);
        }
    }
    st.id_bytes = static_cast<uint32_t>(4 * st.ids.size());
    return st;
}

TEST(MemBufStream, MalformedStreamsAreRefused) {
    const uint32_t kFree = MEM_BUF_FREE_ID;
    // A good stream has objects that fill the data exactly, in any order: offsets 0 and 5 with
    // lengths 3 and 1 take 5 + 3 = 8 bytes. Several bad rows keep that sum right, so that the sum
    // alone cannot reject them: lengths 4 and 2 take 6 + 4 = 10 bytes but share bytes 4 and 5. In
    // the last row 0xFFFFFFFE + 2 would wrap to 0 in 32 bits.
    struct Row {
        const char *name;
        Stream st;
        bool ok;
    } rows[] = {
        {"two objects back to back", object_stream({{0, 3}, {5, 1}}, 8), true},
        {"free ids between", object_stream({{kFree, 0}, {0, 6}, {kFree, 0}}, 8), true},
        {"objects in reverse order", object_stream({{3, 6}, {0, 1}}, 11), true},
        {"offset beyond the data", object_stream({{0, 3}, {9, 1}}, 8), false},
        {"length word cut by the end", object_stream({{0, 4}, {7, 0}}, 8), false},
        {"zero length word", object_stream({{0, 0}, {2, 4}}, 8), false},
        {"object runs past the data", object_stream({{0, 7}}, 8), false},
        {"objects overlap, sizes add up", object_stream({{0, 4}, {4, 2}}, 10), false},
        {"same offset twice, sizes add up", object_stream({{0, 1}, {0, 1}}, 6), false},
        {"gap between objects", object_stream({{0, 1}, {4, 2}}, 8), false},
        {"data without objects", object_stream({{kFree, 0}}, 8), false},
        {"offset near 2^32 wraps nothing", object_stream({{0xFFFFFFFEu, 3}, {0, 6}}, 8), false},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.name);
        uint32_t len[2] = {r.st.id_bytes, static_cast<uint32_t>(r.st.data.size())};
        const void *data[2] = {r.st.ids.data(), r.st.data.data()};
        Store s(x_mem_buf_create_from_byte_stream(len, data));
        EXPECT_EQ(s != nullptr, r.ok);
        // An accepted stream must also give a store whose layout and counters agree.
        if (s) expect_consistent(s.get());
    }
}

TEST(MemBufStream, CountsAndPointersAreChecked) {
    Stream st = object_stream({{0, 3}, {5, 1}}, 8);
    const void *data[2] = {st.ids.data(), st.data.data()};
    // The same eight id bytes and eight data bytes are offered under different counts. The counts
    // over the limits are far larger than the memory behind them, so they have to be refused
    // before anything is read. Cutting the ids to one entry leaves three data bytes that belong to
    // no object.
    struct Row {
        const char *name;
        uint32_t id_bytes, data_bytes;
        const void *ids, *bytes;
        bool ok;
    } rows[] = {
        {"as written", 8, 8, data[0], data[1], true},
        {"NULL id table with a count", 8, 8, nullptr, data[1], false},
        {"NULL data with a count", 8, 8, data[0], nullptr, false},
        {"id table beyond 16384 entries", 4 * 16384 + 4, 8, data[0], data[1], false},
        {"data beyond 655360 bytes", 8, 655361, data[0], data[1], false},
        {"data count shorter than the objects", 8, 7, data[0], data[1], false},
        {"ids cut: the second entry is missing", 4, 8, data[0], data[1], false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        uint32_t len[2] = {r.id_bytes, r.data_bytes};
        const void *p[2] = {r.ids, r.bytes};
        Store s(x_mem_buf_create_from_byte_stream(len, p));
        EXPECT_EQ(s != nullptr, r.ok);
    }
    EXPECT_EQ(x_mem_buf_create_from_byte_stream(nullptr, data), nullptr);
}

TEST(MemBufStream, PartialLastEntryCountsAsAnId) {
    // Six id bytes make two entries; the second is free only when its two
    // bytes present are 0xFF (the rest of the entry starts free).
    std::vector<uint8_t> ids = {0, 0, 0, 0, 0xFF, 0xFF};
    Bytes data = {0, 2, 'h', 'i'};
    uint32_t len[2] = {6, 4};
    const void *p[2] = {ids.data(), data.data()};
    Store s(x_mem_buf_create_from_byte_stream(len, p));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ui2_id_tbl_sz, 2);
    EXPECT_EQ(s->ui4_data_sz, 8u) << "rounded up, at least 8";
    EXPECT_EQ(read(s.get(), 1), (Bytes{'h', 'i'}));
    // The second entry now has a zero byte in front of 0xFF bytes, so it is no longer the free
    // mark but an offset far beyond the four data bytes.
    ids[4] = 0;
    EXPECT_EQ(x_mem_buf_create_from_byte_stream(len, p), nullptr);
}

TEST(MemBufDup, CopyIsIndependent) {
    Store s = make_store(3, 100);
    write(s.get(), {1, 2});
    write(s.get(), {3});
    x_mem_buf_del_object(s.get(), 1);
    Store d(x_mem_buf_dup(s.get()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ui2_id_tbl_sz, 3);
    // Unlike a rebuild from a stream, a duplicate keeps the full capacity and table size, free
    // space included.
    EXPECT_EQ(d->ui4_data_sz, 100u);
    EXPECT_EQ(read(d.get(), 2), Bytes{3});
    // Takes the free id 1 in the copy. The source must still report id 1 as unused.
    write(d.get(), {7});
    uint16_t n = 0;
    EXPECT_EQ(x_mem_buf_get_object_len(s.get(), 1, &n), MEM_BUFR_INV_ID);
    EXPECT_EQ(x_mem_buf_dup(nullptr), nullptr);
}

// Random traffic against a std::map model: objects of 1..1000 bytes made of
// zero runs and other bytes, deletes that leave odd gaps, growth, compaction,
// duplicates and serialise/rebuild round trips.
TEST(MemBufModel, RandomTrafficMatchesAMap) {
    // A fixed seed repeats the same number sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(20261214);
    auto rnd = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    auto object = [&]() {
        Bytes b(rnd(1, 1000));
        // The inner loop advances i, so this one has no step of its own. Each run is clipped to
        // the bytes left, and about two runs in three are zeros, which gives objects long
        // stretches that look like free space.
        for (size_t i = 0; i < b.size();) {
            size_t run = std::min<size_t>(rnd(1, 300), b.size() - i);
            bool zero = rnd(0, 2) != 0;
            for (size_t k = 0; k < run; ++k, ++i) b[i] = zero ? 0 : static_cast<uint8_t>(rnd(0, 255));
        }
        return b;
    };
    Store s = make_store(1, 8);
    std::map<uint16_t, Bytes> model;
    int limit_hits = 0;
    for (int step = 0; step < 6000; ++step) {
        // Out of 100 steps about 60 write, 36 delete, 2 rebuild and 2 duplicate. That is a net
        // gain of some 24 objects of about 500 bytes, or roughly 720000 bytes over the run, enough
        // to meet the area's limit.
        uint32_t op = rnd(0, 99);
        if (op < 60 || model.empty()) {
            Bytes b = object();
            // The model finds the lowest unused id, and the store must choose the same one.
            uint16_t want = 1;
            while (model.count(want) != 0) ++want;
            uint16_t id = 0;
            int32_t r = x_mem_buf_write_object(s.get(), b.data(), static_cast<uint32_t>(b.size()), &id);
            if (r == MEM_BUFR_OUT_OF_MEM) {
                ++limit_hits;
                // A refusal is right only when the object and its length word really do not fit;
                // fragmented free space is no excuse. The id table cannot be the cause, as 6000
                // steps stay below 16384 ids.
                EXPECT_GT(s->ui4_used + b.size() + 2, MEM_BUF_MAX_DATA_SIZE);
                continue;
            }
            ASSERT_EQ(r, MEM_BUFR_OK);
            ASSERT_EQ(id, want) << "the lowest free id";
            model[id] = b;
        } else if (op < 96) {
            // The model is never empty here, because an empty one always takes the write branch;
            // otherwise size() - 1 would wrap.
            auto it = model.begin();
            std::advance(it, rnd(0, static_cast<uint32_t>(model.size() - 1)));
            ASSERT_EQ(x_mem_buf_del_object(s.get(), it->first), MEM_BUFR_OK);
            model.erase(it);
        } else if (op < 98) {
            Store r = rebuild(s.get());
            ASSERT_NE(r, nullptr);
            // Frees the old store and goes on with the rebuilt one, so any fault in the round trip
            // shows in later steps. The duplicate branch does the same.
            s = std::move(r);
        } else {
            Store d(x_mem_buf_dup(s.get()));
            ASSERT_NE(d, nullptr);
            s = std::move(d);
        }
        // Comparing every object is costly, so it happens every 97 steps and then at each of the
        // last 49, except where a refused write skips it.
        if (step % 97 == 0 || step > 5950) {
            expect_consistent(s.get());
            ASSERT_EQ(s->ui2_ids_used, model.size());
            for (const auto &m : model) {
                ASSERT_EQ(read(s.get(), m.first), m.second) << "id " << m.first;
                ASSERT_EQ(
                    x_mem_buf_cmp_object(s.get(), m.first, m.second.data(), static_cast<uint32_t>(m.second.size())),
                    MEM_BUFR_OK);
            }
        }
    }
    EXPECT_GT(limit_hits, 0) << "the run reached the area's limit";
}

TEST(StrBuf, WriteCompareAndLength) {
    STR_BUF_T *s = nullptr;
    ASSERT_EQ(x_str_buf_create(0, 0, &s), MEM_BUFR_OK);
    uint16_t id = 5;
    // As with objects, a null or empty string succeeds with id 0 and is not stored.
    EXPECT_EQ(x_str_buf_write_string(s, nullptr, &id), MEM_BUFR_OK);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(x_str_buf_write_string(s, "", &id), MEM_BUFR_OK);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(x_str_buf_write_string(s, "abc", nullptr), MEM_BUFR_INV_ARG);
    ASSERT_EQ(x_str_buf_write_string(s, "hello", &id), MEM_BUFR_OK);
    EXPECT_EQ(id, 1);
    // Two bytes of length and five characters.
    EXPECT_EQ(s->ui4_used, 7u) << "no NUL stored";
    uint16_t len = 0;
    EXPECT_EQ(x_str_buf_get_strlen(s, 1, &len), MEM_BUFR_OK);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(x_str_buf_cmp_string(s, 1, "hello"), MEM_BUFR_OK);
    // "help!" has the same length as "hello", so here only the characters can tell them apart.
    EXPECT_EQ(x_str_buf_cmp_string(s, 1, "help!"), MEM_BUFR_NOT_EQUAL);
    EXPECT_EQ(x_str_buf_cmp_string(s, 1, "hello world"), MEM_BUFR_NOT_EQUAL);
    EXPECT_EQ(x_str_buf_cmp_string(s, 0, ""), MEM_BUFR_OK);
    EXPECT_EQ(x_str_buf_cmp_string(s, 0, nullptr), MEM_BUFR_OK);
    EXPECT_EQ(x_str_buf_cmp_string(s, 2, "hello"), MEM_BUFR_INV_ID);
    EXPECT_EQ(x_str_buf_del_string(s, 1), MEM_BUFR_OK);
    EXPECT_EQ(x_str_buf_get_strlen(s, 1, &len), MEM_BUFR_INV_ID);
    // Deleting the only string brings the persistent size back to that of an empty buffer.
    EXPECT_EQ(x_str_buf_persistent_sz(s), 8u);
    EXPECT_EQ(x_str_buf_free(s), MEM_BUFR_OK);
}

TEST(StrBuf, GetStringTerminatesAndCuts) {
    STR_BUF_T *s = nullptr;
    ASSERT_EQ(x_str_buf_create(2, 16, &s), MEM_BUFR_OK);
    uint16_t id = 0;
    ASSERT_EQ(x_str_buf_write_string(s, "hello", &id), MEM_BUFR_OK);
    // The size passed in counts the NUL and the size returned does not: "hello" needs 6 and
    // returns 5. With 5 the NUL takes the place of the last character, leaving "hell" and 4.
    struct Row {
        const char *name;
        uint16_t id;
        uint16_t size;
        int32_t want;
        const char *text;
        uint16_t want_size;
    } rows[] = {
        {"room for the NUL", id, 6, MEM_BUFR_OK, "hello", 5},
        {"large buffer", id, 40, MEM_BUFR_OK, "hello", 5},
        {"exactly the characters: the last gives way", id, 5, MEM_BUFR_BUF_TOO_SMALL, "hell", 4},
        {"short buffer", id, 3, MEM_BUFR_BUF_TOO_SMALL, "he", 2},
        {"one byte holds only the NUL", id, 1, MEM_BUFR_BUF_TOO_SMALL, "", 0},
        {"id 0 is the empty string", 0, 8, MEM_BUFR_OK, "", 0},
        {"free id leaves an empty string", 2, 8, MEM_BUFR_INV_ID, "", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        char buf[40];
        // Filled with a non-zero character so that a missing NUL makes the string comparison fail.
        std::memset(buf, 'Z', sizeof buf);
        uint16_t size = r.size;
        EXPECT_EQ(x_str_buf_get_string(s, r.id, buf, &size), r.want);
        EXPECT_STREQ(buf, r.text);
        EXPECT_EQ(size, r.want_size);
    }
    char buf[4];
    // A size of 0 leaves no room even for the NUL, so it is an argument error and not a short
    // buffer.
    uint16_t size = 0;
    EXPECT_EQ(x_str_buf_get_string(s, id, buf, &size), MEM_BUFR_INV_ARG);
    EXPECT_EQ(x_str_buf_get_string(s, id, nullptr, &size), MEM_BUFR_INV_ARG);
    EXPECT_EQ(x_str_buf_get_string(s, id, buf, nullptr), MEM_BUFR_INV_ARG);

    // Chains duplicate, serialise and rebuild. The pointers in p lead into d, so d has to stay
    // alive until r has been built.
    STR_BUF_T *d = x_str_buf_dup(s);
    uint32_t len[2];
    const void *p[2];
    ASSERT_EQ(x_str_buf_serialize(d, len, p), MEM_BUFR_OK);
    STR_BUF_T *r = x_str_buf_create_from_byte_stream(len, p);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(x_str_buf_cmp_string(r, id, "hello"), MEM_BUFR_OK);
    EXPECT_EQ(x_str_buf_del_all_string(r), MEM_BUFR_OK);
    EXPECT_EQ(x_str_buf_get_strlen(r, id, &size), MEM_BUFR_INV_ID);
    // Only checks that the diagnostics return. The second call takes the same pointer, as a string
    // buffer is accepted where a memory buffer is.
    x_str_buf_diagnostic(r);
    x_mem_buf_diagnostic(r);
    x_str_buf_free(r);
    x_str_buf_free(d);
    x_str_buf_free(s);
}

// Death tests run first, forked while only the idle tick thread exists (a
// re-executing death test cannot run under qemu-user).
using MemBufDeathTest = ::testing::Test;

TEST_F(MemBufDeathTest, ZeroLengthWordBehindAUsedIdStopsTheSet) {
    Store s = make_store(2, 32);
    write(s.get(), {1, 2, 3});
    // Clears the length word of id 1 while its table entry stays in use, a state that the write
    // function never produces.
    s->pui1_data[0] = 0;
    s->pui1_data[1] = 0;
    uint16_t len = 0;
    // The statement runs in a child process, which must end with status 86 and print the code. The
    // parent keeps running with its damaged store and can go on to the next case.
    EXPECT_EXIT(x_mem_buf_get_object_len(s.get(), 1, &len), testing::ExitedWithCode(86), "code 0x01B20012");
    // Counters that disagree with the table: compaction finds it out.
    s->pui1_data[1] = 3;
    // The length word is valid again, so the one object takes 2 + 3 = 5 bytes, but the counter
    // says 2.
    s->ui4_used = 2;
    uint32_t n[2];
    const void *p[2];
    EXPECT_EXIT(x_mem_buf_serialize(s.get(), n, p), testing::ExitedWithCode(86), "code 0x01B20012");
}

}  // namespace
