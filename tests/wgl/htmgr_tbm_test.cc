// The formatted-text document's text buffer: its edge cases as one table,
// the faults it guards against, and seeded random sequences of all thirteen
// operations against a model (the text as a std::u16string with the owning
// range of every unit, and the list order of the ranges).
// test-labels:
// test-program: htmgr
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/loop_count.h"
#include "wgl/htmgr/wgl_tbm.h"
#include "wgl/htmgr_env.h"

namespace {

using namespace tvmw::test;
using Range = WGL_TBM_TEXT_RANGE_T;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new HtmgrEnv);

// Consecutive letters that wrap after 26, so neighbouring units differ and a shifted or misplaced
// copy shows up in a comparison. With first = u'B' and n = 4 the result is "BCDE"; n = 0 gives an
// empty string.
std::u16string units(size_t n, char16_t first = u'a') {
    std::u16string s(n, u' ');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(first + i % 26);
    return s;
}
// The pointer borrows the string's storage, so the string has to outlive the call that reads it.
// An empty string still gives a non-null pointer, which keeps a zero count apart from the
// missing-text case.
const UTF16_T *w(const std::u16string &s) { return reinterpret_cast<const UTF16_T *>(s.data()); }

// A buffer with its ranges, freed at the end of the test.
struct Buf {
    // The linked ranges and the head inside t point at one another by address, so a Buf must stay
    // where it was built: a copy would hold links into the old object.
    WGL_TBM_T t{};
    std::array<Range, 12> r{};
    Buf() {
        // EXPECT rather than ASSERT: a fatal assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_EQ(wgl_tbm_init(&t), HTMGRR_OK);
        // Value initialisation leaves 0 in the indices, and 0 is a real position in the text. The
        // null index has to be set by hand before a range counts as owning nothing.
        for (Range &x : r) unlink(&x);
    }
    ~Buf() { wgl_tbm_destroy(&t); }
    // Resets the fields of this one range and leaves its neighbours alone. Use it on ranges whose
    // list is already gone or rebuilt, otherwise the neighbours keep pointing at it.
    static void unlink(Range *x) {
        x->ui2_start = x->ui2_end = WGL_TBM_NULL_IDX;
        x->pt_next = x->pt_prev = nullptr;
    }
    std::u16string text() const { return std::u16string(reinterpret_cast<const char16_t *>(t.pw2s_buf), t.ui2_len); }
    // Both indices are inclusive, so a range at 3..6 has 4 units, and equal indices mean one unit.
    // Emptiness is told by the null index in ui2_start.
    uint32_t units_of(const Range &x) const {
        return x.ui2_start == WGL_TBM_NULL_IDX ? 0 : static_cast<uint32_t>(x.ui2_end) - x.ui2_start + 1;
    }
    // Ranges r[0..k) each of the given sizes, in order.
    void fill(std::initializer_list<uint16_t> sizes) {
        // The first size starts the text; each later one is appended behind the range before it.
        // Range i begins at letter 'A' + i, so the text shows who owns what: {3, 4, 2} gives
        // "ABC", "BCDE" and "CD" at 0..2, 3..6 and 7..8. The tests below rely on these letters.
        int i = 0;
        for (uint16_t n : sizes) {
            std::u16string s = units(n, static_cast<char16_t>(u'A' + i));
            int32_t res = i == 0 ? wgl_tbm_clear_all_and_write_first_text_range(&t, &r[0], w(s), n)
                                 : wgl_tbm_append_new_text_range_and_override_text(&t, &r[i - 1], w(s), n,
                                                                                   WGL_TBM_NO_INS_IDX, &r[i], nullptr);
            // A failure here leaves only fill(); the calling test carries on with whatever was
            // built so far.
            ASSERT_EQ(res, HTMGRR_OK);
            ++i;
        }
    }
    // Snapshot for "nothing changed".
    struct Snap {
        // Links are kept as plain integers so that one vector comparison covers indices and
        // pointers together. Capacity is not part of the snapshot, so a test that cares about it
        // has to compare it separately.
        std::u16string text;
        std::vector<std::array<uintptr_t, 4>> ranges;
        bool operator==(const Snap &o) const { return text == o.text && ranges == o.ranges; }
    };
    Snap snap() const {
        Snap s{text(), {}};
        for (const Range &x : r) {
            s.ranges.push_back({x.ui2_start, x.ui2_end, reinterpret_cast<uintptr_t>(x.pt_next),
                                reinterpret_cast<uintptr_t>(x.pt_prev)});
        }
        // The head goes in as a last row. Its pt_prev is not recorded; the 0 just fills the fourth
        // place.
        s.ranges.push_back({t.t_head.ui2_start, t.t_head.ui2_end, reinterpret_cast<uintptr_t>(t.t_head.pt_next), 0});
        return s;
    }
};

// --- edge cases ---

TEST(HtmgrTbm, AfterInit) {
    Buf b;
    EXPECT_NE(b.t.pw2s_buf, nullptr);
    EXPECT_EQ(b.t.ui2_capacity, 2048);
    EXPECT_EQ(b.t.ui2_len, 0);
    EXPECT_EQ(b.t.t_head.pt_next, nullptr);
    EXPECT_EQ(b.t.t_head.pt_prev, nullptr);
    EXPECT_EQ(b.t.t_head.ui2_start, WGL_TBM_NULL_IDX);
}

TEST(HtmgrTbm, InitWithoutMemory) {
    WGL_TBM_T t;
    // Filled with junk first, so the empty state checked below must have been written by the
    // failing init and cannot be left over from zeroed memory.
    std::memset(&t, 0x5A, sizeof t);
    {
        // Allocations fail while this object lives. The inner braces end its life before the
        // destroy calls further down.
        FailAllocs fail(0);
        EXPECT_EQ(wgl_tbm_init(&t), HTMGRR_NO_ROOM);
    }
    EXPECT_EQ(t.pw2s_buf, nullptr);
    EXPECT_EQ(t.ui2_capacity, 0);
    EXPECT_EQ(t.ui2_len, 0);
    EXPECT_EQ(t.t_head.pt_next, nullptr);
    EXPECT_EQ(t.t_head.ui2_start, WGL_TBM_NULL_IDX);
    // A destroy after the failure, and a second one, free nothing twice.
    wgl_tbm_destroy(&t);
    wgl_tbm_destroy(&t);
}

// Room: the need of one write, the capacity it leaves, or -1102.
struct RoomCase {
    const char *name;
    // Total length in units once the write is done, not the size of the write: the test starts
    // with one unit and adds need - 1.
    uint32_t need;
    int32_t res;
    uint32_t capacity;
};
class HtmgrTbmRoom : public ::testing::TestWithParam<RoomCase> {};
TEST_P(HtmgrTbmRoom, FirstWrite) {
    const RoomCase &c = GetParam();
    Buf b;
    // One unit at index 0 gives the append a range to work on; the write then begins at index 1
    // and ends at need - 1.
    b.fill({1});
    std::u16string s = units(c.need - 1);
    Buf::Snap before = b.snap();
    EXPECT_EQ(wgl_tbm_append_text_in_range(&b.t, &b.r[0], w(s), static_cast<uint16_t>(s.size()), WGL_TBM_NO_INS_IDX),
              c.res);
    // Checked for refused writes too, because the snapshot does not hold the capacity: the refused
    // case must still show the initial 2048.
    EXPECT_EQ(b.t.ui2_capacity, c.capacity);
    if (c.res != HTMGRR_OK) {
        EXPECT_TRUE(b.snap() == before);
    } else {
        EXPECT_EQ(b.t.ui2_len, c.need);
        EXPECT_EQ(b.text(), u"A" + s);
    }
}
// The growing cases all fit steps of 2048 with one more step when the shortfall is an exact
// multiple. Short by 1 gives 2048 + 2048 = 4096; short by 4096 gives 2048 + 3 * 2048 = 8192; a
// need of 61440 is short by 59392, or 29 steps, and gets 30, which makes 63488.
INSTANTIATE_TEST_SUITE_P(Cases, HtmgrTbmRoom,
                         ::testing::Values(RoomCase{"fits", 2048, 0, 2048}, RoomCase{"one_more", 2049, 0, 4096},
                                           RoomCase{"short_by_4096", 6144, 0, 8192},
                                           RoomCase{"exactly_max", 61440, 0, 63488},
                                           RoomCase{"max_plus_one", 61441, HTMGRR_NO_ROOM, 2048}),
                         [](const auto &i) { return std::string(i.param.name); });

// Growth in steps takes the capacity past the limit (63,488 for a need of
// 61,440); a need that fits that capacity but passes the limit is still
// refused, by every operation that adds units, and nothing changes. An
// overwrite within the text goes in.
TEST(HtmgrTbm, TheLimitHoldsWhenTheCapacityIsPastIt) {
    Buf b;
    b.fill({1, 1});
    std::u16string s = units(WGL_TBM_MAX_LEN - 2);
    // Insertion index 1 is where r[1] stands, so its unit is pushed to the back instead of being
    // overwritten. Afterwards r[0] owns all but the last unit and r[1] owns that one.
    ASSERT_EQ(wgl_tbm_append_text_in_range(&b.t, &b.r[0], w(s), static_cast<uint16_t>(s.size()), 1), HTMGRR_OK);
    ASSERT_EQ(b.t.ui2_len, WGL_TBM_MAX_LEN);
    ASSERT_EQ(b.t.ui2_capacity, 63488);
    const Buf::Snap before = b.snap();
    // Index of the very last unit. Used as an insertion index below, it makes the write add a unit
    // instead of replacing one.
    const uint16_t mark = b.r[1].ui2_start;
    const UTF16_T y[] = {u'y'};
    EXPECT_EQ(wgl_tbm_append_text_in_range(&b.t, &b.r[0], y, 1, mark), HTMGRR_NO_ROOM);
    EXPECT_EQ(wgl_tbm_write_text_in_range(&b.t, &b.r[1], 0, y, 1, mark), HTMGRR_NO_ROOM);
    EXPECT_EQ(wgl_tbm_insert_new_text_range_and_override_text(&b.t, &b.r[0], 0, y, 1, 0, &b.r[2], nullptr),
              HTMGRR_NO_ROOM);
    // Here no insertion is asked for, yet the write starts one past the last unit, so it would
    // lengthen the text by one all the same.
    EXPECT_EQ(
        wgl_tbm_append_new_text_range_and_override_text(&b.t, &b.r[1], y, 1, WGL_TBM_NO_INS_IDX, &b.r[2], nullptr),
        HTMGRR_NO_ROOM);
    EXPECT_EQ(wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(&b.t, &b.r[0], y, 1), HTMGRR_NO_ROOM);
    // Only the two indices are put back. The links of r[2] are left as they are, so the comparison
    // still proves that the refused calls linked nothing.
    b.r[2].ui2_start = b.r[2].ui2_end = WGL_TBM_NULL_IDX;  // the new range as it was
    EXPECT_TRUE(b.snap() == before);
    // An overwrite at index 0 needs 0 + 1 units, far under the limit, although the text is full.
    EXPECT_EQ(wgl_tbm_write_text_in_range(&b.t, &b.r[0], 0, y, 1, WGL_TBM_NO_INS_IDX), HTMGRR_OK);
    EXPECT_EQ(b.t.ui2_len, WGL_TBM_MAX_LEN);
    EXPECT_EQ(b.text()[0], u'y');
}

TEST(HtmgrTbm, ZeroUnitsLinkNothing) {
    Buf b;
    b.fill({4});
    Buf::Snap before = b.snap();
    // The text pointer is valid and only the count is 0, so the zero count alone decides the
    // outcome: success with no effect.
    std::u16string s = u"x";
    EXPECT_EQ(
        wgl_tbm_append_new_text_range_and_override_text(&b.t, &b.r[0], w(s), 0, WGL_TBM_NO_INS_IDX, &b.r[1], nullptr),
        HTMGRR_OK);
    EXPECT_EQ(wgl_tbm_insert_new_text_range_and_override_text(&b.t, &b.r[0], 2, w(s), 0, 2, &b.r[1], nullptr),
              HTMGRR_OK);
    EXPECT_EQ(wgl_tbm_write_text_in_range(&b.t, &b.r[0], 1, w(s), 0, 1), HTMGRR_OK);
    EXPECT_TRUE(b.snap() == before);
    EXPECT_EQ(b.r[1].pt_prev, nullptr);
}

// Splitting a 10-unit range with 3 units at offset 2.
struct SplitCase {
    const char *name;
    uint16_t ins;  // relative to the written start, or the no-insertion mark
    // Expected sizes after the call: the range that was split, the new range, the range that takes
    // the rest, and the whole text.
    uint32_t r_units, n_units, s_units, len;
};
class HtmgrTbmSplit : public ::testing::TestWithParam<SplitCase> {};
TEST_P(HtmgrTbmSplit, ThreeAtOffsetTwo) {
    const SplitCase &c = GetParam();
    Buf b;
    b.fill({10, 1});
    // The call wants an index into the whole text, and the written start is 2 because r[0] begins
    // at 0. The no-insertion mark must pass through unchanged, since adding 2 would turn it into
    // another number.
    uint16_t p = c.ins == WGL_TBM_NO_INS_IDX ? c.ins : static_cast<uint16_t>(2 + c.ins);
    std::u16string s = u"xyz";
    ASSERT_EQ(wgl_tbm_insert_new_text_range_and_override_text(&b.t, &b.r[0], 2, w(s), 3, p, &b.r[5], &b.r[6]),
              HTMGRR_OK);
    EXPECT_EQ(b.units_of(b.r[0]), c.r_units);
    EXPECT_EQ(b.units_of(b.r[5]), c.n_units);
    EXPECT_EQ(b.units_of(b.r[6]), c.s_units);
    EXPECT_EQ(b.t.ui2_len, c.len);
    EXPECT_EQ(b.r[0].pt_next, &b.r[5]);
    EXPECT_EQ(b.r[5].pt_next, &b.r[6]);
    EXPECT_EQ(b.r[6].pt_next, &b.r[1]);
    EXPECT_EQ(b.r[1].pt_prev, &b.r[6]);
    // r[1] owns a single unit at the very end, so its start shows whether the ranges behind the
    // split were moved by the right amount.
    EXPECT_EQ(b.r[1].ui2_start, c.len - 1);
    if (c.ins == 0) {
        EXPECT_TRUE(b.text() == u"ABxyzCDEFGHIJB");
    }
    if (c.ins == WGL_TBM_NO_INS_IDX) {
        EXPECT_TRUE(b.text() == u"ABxyzFGHIJB");
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, HtmgrTbmSplit,
                         ::testing::Values(SplitCase{"insert_at_start", 0, 2, 3, 8, 14},
                                           SplitCase{"insert_inside", 1, 2, 3, 7, 13},
                                           SplitCase{"overwrite", WGL_TBM_NO_INS_IDX, 2, 3, 5, 11}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(HtmgrTbm, DeletingEveryUnitLeavesTheRangeLinkedAndEmpty) {
    Buf b;
    b.fill({3, 4, 2});
    // Offsets count from the start of the range and both are included, so 0..3 covers all 4 units.
    // The range behind moves from 7 down to 3.
    ASSERT_EQ(wgl_tbm_del_chars_in_range(&b.t, &b.r[1], 0, 3), HTMGRR_OK);
    EXPECT_EQ(b.r[1].ui2_start, WGL_TBM_NULL_IDX);
    EXPECT_EQ(b.r[1].ui2_end, WGL_TBM_NULL_IDX);
    EXPECT_EQ(b.r[0].pt_next, &b.r[1]);
    EXPECT_EQ(b.r[1].pt_next, &b.r[2]);
    EXPECT_EQ(b.r[2].ui2_start, 3);
    EXPECT_TRUE(b.text() == u"ABCCD");
}

TEST(HtmgrTbm, MergeOnlyNeighbours) {
    Buf b;
    b.fill({3, 4, 2});
    // r[1] stands between the two in the list, so neither order of the arguments is accepted.
    EXPECT_EQ(wgl_tbm_merge_text_range(&b.t, &b.r[0], &b.r[2]), HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_tbm_merge_text_range(&b.t, &b.r[2], &b.r[0]), HTMGRR_INV_ARG);
    // Neighbours with a gap: an emptied range between them.
    ASSERT_EQ(wgl_tbm_del_chars_in_range(&b.t, &b.r[1], 0, 3), HTMGRR_OK);
    // The units now touch, since r[0] ends at 2 and r[2] starts at 3, but the empty r[1] is still
    // linked between them. Being neighbours is decided by the list, not by the indices.
    EXPECT_EQ(wgl_tbm_merge_text_range(&b.t, &b.r[0], &b.r[2]), HTMGRR_INV_ARG);
    // The later range absorbing the earlier one takes its place.
    ASSERT_EQ(wgl_tbm_remove_text_range(&b.t, &b.r[1]), HTMGRR_OK);
    // The first argument survives and the second is emptied and unlinked. The 3 units of r[0] and
    // the 2 of r[2] become one range at 0..4.
    ASSERT_EQ(wgl_tbm_merge_text_range(&b.t, &b.r[2], &b.r[0]), HTMGRR_OK);
    EXPECT_EQ(b.t.t_head.pt_next, &b.r[2]);
    EXPECT_EQ(b.r[2].pt_prev, &b.t.t_head);
    EXPECT_EQ(b.r[2].ui2_start, 0);
    EXPECT_EQ(b.r[2].ui2_end, 4);
    EXPECT_EQ(b.r[0].pt_prev, nullptr);
    EXPECT_EQ(b.r[0].ui2_start, WGL_TBM_NULL_IDX);
}

TEST(HtmgrTbm, RemovingAnEmptyRangeOnlyUnlinks) {
    Buf b;
    b.fill({3, 4, 2});
    // Emptying the range first leaves it linked without units, so the remove that follows has
    // links to mend but no text to take out.
    ASSERT_EQ(wgl_tbm_del_chars_in_range(&b.t, &b.r[1], 0, 3), HTMGRR_OK);
    ASSERT_EQ(wgl_tbm_remove_text_range(&b.t, &b.r[1]), HTMGRR_OK);
    EXPECT_EQ(b.t.ui2_len, 5);
    EXPECT_EQ(b.r[0].pt_next, &b.r[2]);
    EXPECT_EQ(b.r[2].pt_prev, &b.r[0]);
    // A full one takes its units with it.
    ASSERT_EQ(wgl_tbm_remove_text_range(&b.t, &b.r[0]), HTMGRR_OK);
    EXPECT_TRUE(b.text() == u"CD");
    EXPECT_EQ(b.r[2].ui2_start, 0);
    EXPECT_EQ(b.t.t_head.pt_next, &b.r[2]);
}

// --- faults of the plain 16-bit reading ---

// 16-bit sums: a write at g of n units with g + n past 65535, and an
// insertion whose length + d wraps, both looked like small needs.
TEST(HtmgrTbm, NeedsAreSummedIn32Bits) {
    // 30001 units in all, well under the limit, so the refusals below come from the size of the
    // sums and not from a text that was already full.
    Buf b;
    b.fill({30000, 1});
    Buf::Snap before = b.snap();
    std::u16string big = units(40000);
    // Overwrite from offset 29990: g + n = 69990, 4454 in 16 bits.
    EXPECT_EQ(wgl_tbm_write_text_in_range(&b.t, &b.r[0], 29990, w(big), 40000, WGL_TBM_NO_INS_IDX), HTMGRR_NO_ROOM);
    // Insertion: length 30001 + d 40000 wraps to 4465.
    EXPECT_EQ(wgl_tbm_write_text_in_range(&b.t, &b.r[0], 5, w(big), 40000, 5), HTMGRR_NO_ROOM);
    EXPECT_EQ(wgl_tbm_insert_new_text_range_and_override_text(&b.t, &b.r[0], 5, w(big), 40000, 5, &b.r[5], &b.r[6]),
              HTMGRR_NO_ROOM);
    // Same sum as for the insertions, 30001 + 40000 = 70001, reached through a separate entry
    // point.
    EXPECT_EQ(wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(&b.t, &b.r[0], w(big), 40000),
              HTMGRR_NO_ROOM);
    // Appending behind r[1] starts at 30001, and 30001 + 65535 = 95536. In 16 bits that is 30000,
    // less than the text already there.
    std::u16string most = units(65535);
    EXPECT_EQ(wgl_tbm_append_new_text_range_and_override_text(&b.t, &b.r[1], w(most), 65535, WGL_TBM_NO_INS_IDX,
                                                              &b.r[5], nullptr),
              HTMGRR_NO_ROOM);
    EXPECT_TRUE(b.snap() == before);
}

// No text with a count: nothing is read, nothing changes.
TEST(HtmgrTbm, MissingTextWithACount) {
    Buf b;
    b.fill({4, 1});
    Buf::Snap before = b.snap();
    // Ranges, offsets and insertion indices in these calls are all acceptable, so the null text
    // with a count of 2 is the one reason left for the refusal.
    EXPECT_EQ(wgl_tbm_insert_new_text_range_and_override_text(&b.t, &b.r[0], 1, nullptr, 2, 1, &b.r[5], &b.r[6]),
              HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_tbm_append_new_text_range_and_override_text(&b.t, &b.r[0], nullptr, 2, 1, &b.r[5], nullptr),
              HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_tbm_write_text_in_range(&b.t, &b.r[0], 1, nullptr, 2, 1), HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_tbm_append_text_in_range(&b.t, &b.r[0], nullptr, 2, WGL_TBM_NO_INS_IDX), HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(&b.t, &b.r[0], nullptr, 2),
              HTMGRR_INV_ARG);
    EXPECT_TRUE(b.snap() == before);
}

// Removing a missing or unlinked range is refused, not answered 0.
TEST(HtmgrTbm, RemovingAMissingOrUnlinkedRange) {
    Buf b;
    b.fill({4, 1});
    Buf::Snap before = b.snap();
    EXPECT_EQ(wgl_tbm_remove_text_range(&b.t, nullptr), HTMGRR_INV_ARG);
    EXPECT_EQ(wgl_tbm_remove_text_range(&b.t, &b.r[7]), HTMGRR_INV_ARG);
    // The head has the same type as a range, so the compiler lets it through; the call itself has
    // to recognise it and leave the list standing.
    EXPECT_EQ(wgl_tbm_remove_text_range(&b.t, &b.t.t_head), HTMGRR_INV_ARG);
    EXPECT_TRUE(b.snap() == before);
}

// The quick append moves only the last range: one with ranges behind it
// would leave them on the wrong units.
TEST(HtmgrTbm, QuickAppendOnlyBeforeTheLastRange) {
    Buf b;
    b.fill({4, 1, 1});
    Buf::Snap before = b.snap();
    std::u16string s = u"xy";
    // r[0] has two ranges behind it. Moving only r[2] would leave r[1] on the units just written.
    EXPECT_EQ(wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(&b.t, &b.r[0], w(s), 2),
              HTMGRR_INV_ARG);
    EXPECT_TRUE(b.snap() == before);
    ASSERT_EQ(wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(&b.t, &b.r[1], w(s), 2), HTMGRR_OK);
    EXPECT_TRUE(b.text() == u"ABCDBxyC");
    // r[1] grows from 4..4 to 4..6 and r[2] moves by the same two units, from 5 to 7.
    EXPECT_EQ(b.r[1].ui2_end, 6);
    EXPECT_EQ(b.r[2].ui2_start, 7);
}

// Text taken from the array itself (wgl_tbm_get_text) survives growth, which
// frees the old array, and the move of an insertion.
TEST(HtmgrTbm, TextFromTheArrayItself) {
    Buf b;
    b.fill({2000, 40, 1});
    // An independent copy, edited alongside the buffer to give the expected text after each call.
    std::u16string want = b.text();
    // Growth: 2041 + 40 units need a new array.
    const UTF16_T *src = wgl_tbm_get_text(&b.t, &b.r[1], 0);
    // Inserts at 2000, just behind r[0], which is also where the source itself begins. The source
    // is both moved and copied to a new array, and must still be read with its old content.
    ASSERT_EQ(wgl_tbm_append_text_in_range(&b.t, &b.r[0], src, 40, b.r[0].ui2_end + 1), HTMGRR_OK);
    want.insert(2000, want.substr(2000, 40));
    EXPECT_EQ(b.text(), want);
    // An insertion before the source moves it back.
    src = wgl_tbm_get_text(&b.t, &b.r[1], 0);
    // The second range now starts at 2040, behind the inserted copy. Writing at 10 with insertion
    // index 10 pushes it 30 units further back while it is being read. 2081 + 30 = 2111 units fit
    // the capacity left by the growth before, so only the move is at work here.
    ASSERT_EQ(wgl_tbm_write_text_in_range(&b.t, &b.r[0], 10, src, 30, 10), HTMGRR_OK);
    want.insert(10, want.substr(2040, 30));
    EXPECT_EQ(b.text(), want);
    // The first range rewritten with its own later text.
    src = wgl_tbm_get_text(&b.t, &b.r[1], 5);
    // The second range starts at 2070 by now, so offset 5 is index 2075. The rewrite puts its
    // result at the front of the text that it reads from.
    ASSERT_EQ(wgl_tbm_clear_all_and_write_first_text_range(&b.t, &b.r[0], src, 20), HTMGRR_OK);
    EXPECT_EQ(b.text(), want.substr(2075, 20));
}

// Without memory every write that grows the array fails whole.
TEST(HtmgrTbm, NoMemoryChangesNothing) {
    Buf b;
    // 2041 units in a capacity of 2048 leave 7 free, so 20 more need a new array: the plain append
    // ends at 2040 + 20 = 2060, the two insertions at 2061.
    b.fill({2040, 1});
    Buf::Snap before = b.snap();
    std::u16string s = units(20);
    // Keeps the failure confined to the one call. The strings and snapshots of the test allocate
    // as well and have to stay outside it.
    auto refused = [](auto op) {
        FailAllocs fail(0);
        return op();
    };
    EXPECT_EQ(refused([&] { return wgl_tbm_append_text_in_range(&b.t, &b.r[0], w(s), 20, WGL_TBM_NO_INS_IDX); }),
              HTMGRR_NO_ROOM);
    EXPECT_EQ(refused([&] {
                  return wgl_tbm_insert_new_text_range_and_override_text(&b.t, &b.r[0], 3, w(s), 20, 3, &b.r[5],
                                                                         &b.r[6]);
              }),
              HTMGRR_NO_ROOM);
    EXPECT_EQ(refused([&] {
                  return wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(&b.t, &b.r[0], w(s), 20);
              }),
              HTMGRR_NO_ROOM);
    // Text from the array that needs no growth still needs its copy.
    EXPECT_EQ(refused([&] {
                  return wgl_tbm_write_text_in_range(&b.t, &b.r[0], 0, wgl_tbm_get_text(&b.t, &b.r[0], 5), 3, 0);
              }),
              HTMGRR_NO_ROOM);
    EXPECT_TRUE(b.snap() == before);
}

// --- against the model ---

constexpr int kRanges = 10;

// Holds no start or end index of its own: both are found by scanning owner, so the model cannot
// repeat a mistake in index upkeep. text and owner have the same length and must be edited
// together.
struct Model {
    std::u16string text;
    std::vector<int> owner;  // range of each unit
    std::vector<int> order;  // linked ranges in list order
    bool linked(int i) const { return std::find(order.begin(), order.end(), i) != order.end(); }
    int pos(int i) const { return static_cast<int>(std::find(order.begin(), order.end(), i) - order.begin()); }
    // First unit that the range owns, or -1 if it owns none, whether it is linked or not.
    int start(int i) const {
        auto it = std::find(owner.begin(), owner.end(), i);
        return it == owner.end() ? -1 : static_cast<int>(it - owner.begin());
    }
    // Searches from the back for the last owned unit. If that is index 2, rend() - it is 3, hence
    // the - 1.
    int end(int i) const {
        auto it = std::find(owner.rbegin(), owner.rend(), i);
        return it == owner.rend() ? -1 : static_cast<int>(owner.rend() - it) - 1;
    }
    // Counts from first to last, which is right only while the units of a range are contiguous;
    // check() confirms that after each step.
    int units(int i) const { return start(i) < 0 ? 0 : end(i) - start(i) + 1; }
    // A range that is linked but empty does not qualify: it has no index from which a write could
    // start.
    bool valid(int i) const { return linked(i) && start(i) >= 0; }
    // The index must be that of an existing unit. One past the end is refused; writing there is
    // done with the no-insertion mark.
    bool valid_ins(uint32_t p) const { return p == WGL_TBM_NO_INS_IDX || p < text.size(); }
    static bool inside(uint32_t p, uint32_t a, uint32_t b) { return p != WGL_TBM_NO_INS_IDX && p >= a && p <= b; }
    // Length the buffer must be able to hold, for n > 0. With 10 units, g = 2 and n = 3, index 3
    // inserts two units and needs 10 + (5 - 3) = 12. Without insertion the result is 5, where the
    // write ends, even though the text stays at 10. An index outside the written stretch counts as
    // no insertion.
    uint32_t need(uint32_t g, uint32_t n, uint32_t p) const {
        return inside(p, g, g + n - 1) ? static_cast<uint32_t>(text.size()) + (g + n - p) : g + n;
    }
    // The write rule with every written unit given to `who`.
    void write(uint32_t g, const std::u16string &s, uint32_t p, int who) {
        uint32_t n = static_cast<uint32_t>(s.size());
        // Units before the insertion index overwrite and the rest are inserted there. Writing xyz
        // at g = 2 with p = 3 gives over = 1: x replaces the unit at 2, then yz goes in at 3.
        uint32_t over = inside(p, g, g + n - 1) ? p - g : n;
        for (uint32_t k = 0; k < over; ++k) {
            // Overwritten units change owner even when they belonged to a later range, which can
            // leave that range linked but empty. Past the end the text grows; since g is at most
            // one past the last unit, no gap can arise.
            if (g + k < text.size()) {
                text[g + k] = s[k];
                owner[g + k] = who;
            } else {
                text.push_back(s[k]);
                owner.push_back(who);
            }
        }
        if (over < n) {
            text.insert(p, s.substr(over));
            owner.insert(owner.begin() + p, n - over, who);
        }
    }
    // Both f and l are included, as in the delete calls being modelled.
    void erase(uint32_t f, uint32_t l) {
        text.erase(f, l - f + 1);
        owner.erase(owner.begin() + f, owner.begin() + l + 1);
    }
};

class HtmgrTbmModel : public ::testing::TestWithParam<unsigned> {
protected:
    Buf b;
    Model m;
    // The seed fixes the whole sequence. pick() takes a plain remainder because the standard
    // distributions may give different numbers in different libraries.
    std::mt19937 rng{GetParam()};

    // n must be at least 1, as the remainder by zero is undefined.
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    Range *R(int i) { return &b.r[static_cast<size_t>(i)]; }
    std::u16string some_text() {
        // Of 40 draws, 4 give no text, 33 give 1 to 9 units and 3 give up to 30000. The rare long
        // ones are what forces growth and reaches the length limit within a few steps.
        int k = pick(40);
        size_t n = k < 4 ? 0 : k < 37 ? static_cast<size_t>(pick(9) + 1) : static_cast<size_t>(pick(30000) + 1);
        return units(n, static_cast<char16_t>(u'a' + pick(26)));
    }
    uint16_t some_ins() {
        // One in three asks for no insertion. The others run up to two past the text length, so
        // the three highest values are indices that must be refused.
        return pick(3) == 0 ? WGL_TBM_NO_INS_IDX : static_cast<uint16_t>(pick(static_cast<int>(m.text.size()) + 3));
    }
    int unlinked() {
        std::vector<int> v;
        for (int i = 0; i < kRanges; ++i) {
            if (!m.linked(i)) v.push_back(i);
        }
        // -1 when all the ranges are in the list; callers have to test for it.
        return v.empty() ? -1 : v[static_cast<size_t>(pick(static_cast<int>(v.size())))];
    }
    // May return an unlinked or empty range on purpose, so that refusals are tried along with
    // valid calls.
    int any() { return pick(kRanges); }

    void check(const char *what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(b.t.ui2_len, m.text.size());
        ASSERT_TRUE(b.text() == m.text);
        ASSERT_GE(b.t.ui2_capacity, b.t.ui2_len);
        // Follows the list from the head and checks both directions at each node, so a link mended
        // on one side only is caught.
        const Range *prev = &b.t.t_head;
        for (int i : m.order) {
            ASSERT_EQ(prev->pt_next, R(i)) << "range " << i;
            ASSERT_EQ(R(i)->pt_prev, prev) << "range " << i;
            int s = m.start(i);
            ASSERT_EQ(R(i)->ui2_start, s < 0 ? WGL_TBM_NULL_IDX : s) << "range " << i;
            ASSERT_EQ(R(i)->ui2_end, s < 0 ? WGL_TBM_NULL_IDX : m.end(i)) << "range " << i;
            prev = R(i);
        }
        // The last range must end the list; a range that should have been dropped would show up
        // here.
        ASSERT_EQ(prev->pt_next, nullptr);
        // The model's own invariant: units owned in list order.
        int at = 0;
        for (int i : m.order) {
            if (m.start(i) < 0) continue;
            // Ranges with units must cover the text without gap or overlap: each one starts where
            // the one before it ended, and the last ends with the text.
            ASSERT_EQ(m.start(i), at);
            ASSERT_EQ(m.units(i), m.end(i) - m.start(i) + 1);
            at = m.end(i) + 1;
        }
        ASSERT_EQ(at, static_cast<int>(m.text.size()));
    }

    // The owner frees the ranges that a clear drops; here they are reset.
    void drop_all() {
        // Has to run before order is cleared, since order is what tells which ranges are linked.
        for (int i : m.order) Buf::unlink(R(i));
        m.order.clear();
    }

    // One random operation; returns the expected result it checked.
    void step() {
        int op = pick(13) + 1;
        switch (op) {
        case 1: {  // destroy and init again, re-building a first range
            // Taken one time in eight, so that the text can build up between restarts. It leaves
            // the list empty, and the main loop then writes a new first range.
            if (pick(8) != 0) return;
            wgl_tbm_destroy(&b.t);
            drop_all();
            m = Model{};
            ASSERT_EQ(wgl_tbm_init(&b.t), HTMGRR_OK);
            return;
        }
        case 2: return;
        case 3: {  // get_text: the address of a unit
            // Ranges can stay linked after all their units are deleted, so the text may be empty
            // while the list is not.
            if (m.text.empty()) return;
            int i = m.order[static_cast<size_t>(pick(static_cast<int>(m.order.size())))];
            if (m.start(i) < 0) return;
            uint16_t off = static_cast<uint16_t>(pick(m.units(i)));
            ASSERT_EQ(*wgl_tbm_get_text(&b.t, R(i), off), m.text[static_cast<size_t>(m.start(i) + off)]);
            return;
        }
        case 4: {  // clear all and write the first range
            // Rare while there is text, because it throws away the state built up. With an empty
            // text it is done each time: no range is valid then, and this is the one write that
            // needs none.
            if (pick(6) != 0 && !m.text.empty()) return;
            std::u16string s = some_text();
            int i = any();
            // An empty text is refused here, unlike in the other writes, where a count of 0
            // succeeds and changes nothing.
            int32_t want = s.empty() ? HTMGRR_INV_ARG : s.size() > WGL_TBM_MAX_LEN ? HTMGRR_NO_ROOM : HTMGRR_OK;
            int32_t res =
                wgl_tbm_clear_all_and_write_first_text_range(&b.t, R(i), w(s), static_cast<uint16_t>(s.size()));
            ASSERT_EQ(res, want);
            if (res == HTMGRR_OK) {
                // The call rebuilt the list around range i, so the others are reset by hand. Range
                // i is skipped since it now carries the new links; it may or may not have been
                // linked before.
                for (int j : m.order) {
                    if (j != i) Buf::unlink(R(j));
                }
                m.order = {i};
                m.text = s;
                m.owner.assign(s.size(), i);
            }
            return;
        }
        case 5:
        case 6: return link_new(op == 5);
        case 7:
        case 8: return write_in(op == 7);
        case 9: return quick_append();
        case 10: return del_in_range();
        case 11: return del_by_bci();
        case 12: return remove();
        case 13: return merge();
        }
    }

    // Text to write: sometimes the buffer's own units (the copy goes
    // through a temporary).
    std::u16string text_for(const UTF16_T **pp) {
        // One time in five the source lies inside the buffer, up to 8 units and cut off at the end
        // of the text. *pp then points into the array. Otherwise it is null, which tells the
        // caller to point at its own copy of the returned string.
        if (!m.text.empty() && pick(5) == 0) {
            size_t at = static_cast<size_t>(pick(static_cast<int>(m.text.size())));
            size_t n = std::min<size_t>(m.text.size() - at, static_cast<size_t>(pick(8) + 1));
            *pp = b.t.pw2s_buf + at;
            // Copied before the operation runs, since the units at that address may be moved or
            // freed by it while the model still needs the old content.
            return m.text.substr(at, n);
        }
        std::u16string s = some_text();
        *pp = nullptr;
        return s;
    }

    void link_new(bool b_insert) {
        int i = any();
        // The new range must not be in the list yet; with all of them linked the step is skipped.
        int nr = unlinked();
        if (nr < 0) return;
        int sr = -1;
        if (pick(2) == 0) {
            // a split range: unlinked and different from the new one
            std::vector<int> v;
            for (int j = 0; j < kRanges; ++j) {
                if (!m.linked(j) && j != nr) v.push_back(j);
            }
            if (!v.empty()) sr = v[static_cast<size_t>(pick(static_cast<int>(v.size())))];
        }
        const UTF16_T *src = nullptr;
        std::u16string s = text_for(&src);
        if (src == nullptr) src = w(s);
        uint32_t n = static_cast<uint32_t>(s.size());
        uint16_t p = some_ins();
        int c = m.units(i);
        // For an insert the offset goes up to c + 1, two past the last valid one. An append starts
        // right behind the range, which is offset c.
        uint32_t a = b_insert ? static_cast<uint32_t>(pick(c + 2)) : static_cast<uint32_t>(c);
        int32_t want = HTMGRR_OK;
        bool split = false;
        uint32_t g = 0;
        // These checks come first and apply even when n is 0, so a bad range or index is refused
        // although there is nothing to write.
        if (!m.valid(i) || (b_insert && a > static_cast<uint32_t>(c - 1)) || !m.valid_ins(p)) {
            want = HTMGRR_INV_ARG;
        } else if (n > 0) {
            g = static_cast<uint32_t>(m.start(i)) + a;
            uint32_t r_end = static_cast<uint32_t>(m.end(i));
            // A rest remains only if the write starts inside the range and either stops short of
            // its last unit or inserts within it. For 10 units at offset 2, overwriting 3 ends at
            // 4 and leaves 5..9; overwriting 8 ends at 9 and leaves nothing.
            split = a > 0 && a < static_cast<uint32_t>(c) &&
                    (a + n - 1 < static_cast<uint32_t>(c - 1) || Model::inside(p, g, r_end));
            // At either end of the range no split can happen, so handing over a split range is an
            // error. In the middle it is accepted even if no rest remains, and then it stays
            // unlinked.
            if ((a == 0 || a == static_cast<uint32_t>(c)) && sr >= 0) {
                want = HTMGRR_INV_ARG;
            } else if (split && sr < 0) {
                want = HTMGRR_INV_ARG;
            } else if (m.need(g, n, p) > WGL_TBM_MAX_LEN) {
                want = HTMGRR_NO_ROOM;
            }
        }
        bool b_fail = pick(20) == 0;
        int32_t res;
        {
            FailAllocs fail(b_fail ? 0 : -1);
            res = b_insert ? wgl_tbm_insert_new_text_range_and_override_text(&b.t, R(i), static_cast<uint16_t>(a), src,
                                                                             static_cast<uint16_t>(n), p, R(nr),
                                                                             sr < 0 ? nullptr : R(sr))
                           : wgl_tbm_append_new_text_range_and_override_text(&b.t, R(i), src, static_cast<uint16_t>(n),
                                                                             p, R(nr), sr < 0 ? nullptr : R(sr));
        }
        // With allocations failing, a refusal is right wherever the call needed memory. The model
        // is left as it was, so the check after the step proves that the buffer did not change. A
        // call that needed no memory goes on to the normal comparison.
        if (b_fail && want == HTMGRR_OK && res == HTMGRR_NO_ROOM) return;
        ASSERT_EQ(res, want) << "link new at " << a << " of " << c << " n " << n << " p " << p;
        if (res != HTMGRR_OK || n == 0) return;
        uint32_t old_end = static_cast<uint32_t>(m.end(i));
        m.write(g, s, p, nr);
        int at = m.pos(i);
        // Offset 0 places the new range before range i, and other offsets place it behind.
        m.order.insert(m.order.begin() + (a == 0 ? at : at + 1), nr);
        // Whether inserted or overwritten, the n new units occupy g..g + n - 1, so the rest starts
        // at g + n. It passes to the split range, which is linked behind the new one: i, nr, sr.
        if (split) {
            // The rest of the split range: its units behind the new one.
            for (size_t k = g + n; k < m.owner.size() && m.owner[k] == i; ++k) m.owner[k] = sr;
            m.order.insert(m.order.begin() + at + 2, sr);
            (void)old_end;
        }
    }

    void write_in(bool b_offset) {
        int i = any();
        const UTF16_T *src = nullptr;
        std::u16string s = text_for(&src);
        // Null text is tried only with a count above 0, as that is the combination expected to be
        // refused.
        bool b_null = s.size() > 0 && pick(30) == 0;
        if (src == nullptr) src = w(s);
        if (b_null) src = nullptr;
        uint32_t n = static_cast<uint32_t>(s.size());
        uint16_t p = some_ins();
        int c = m.units(i);
        uint32_t a = b_offset ? static_cast<uint32_t>(pick(c + 2)) : static_cast<uint32_t>(c);
        int32_t want = HTMGRR_OK;
        uint32_t g = 0;
        if (!m.valid(i) || !m.valid_ins(p) || (b_offset && a > static_cast<uint32_t>(c - 1)) || b_null) {
            want = HTMGRR_INV_ARG;
        } else if (n > 0) {
            g = static_cast<uint32_t>(m.start(i)) + a;
            if (m.need(g, n, p) > WGL_TBM_MAX_LEN) want = HTMGRR_NO_ROOM;
        }
        bool b_fail = pick(20) == 0;
        int32_t res;
        {
            FailAllocs fail(b_fail ? 0 : -1);
            res = b_offset ? wgl_tbm_write_text_in_range(&b.t, R(i), static_cast<uint16_t>(a), src,
                                                         static_cast<uint16_t>(n), p)
                           : wgl_tbm_append_text_in_range(&b.t, R(i), src, static_cast<uint16_t>(n), p);
        }
        if (b_fail && want == HTMGRR_OK && res == HTMGRR_NO_ROOM) return;
        ASSERT_EQ(res, want) << "write at " << a << " of " << c << " n " << n << " p " << p;
        // All written units go to range i, including those an overwrite takes from the ranges
        // behind it.
        if (res == HTMGRR_OK && n > 0) m.write(g, s, p, i);
    }

    void quick_append() {
        int i = any();
        std::u16string s = some_text();
        uint32_t n = static_cast<uint32_t>(s.size());
        int32_t want = HTMGRR_OK;
        int at = m.linked(i) ? m.pos(i) : -1;
        // Range i must have units and be second to last, and the last range must have units too,
        // since its position is what gets moved.
        if (!m.valid(i) || at + 2 != static_cast<int>(m.order.size()) || !m.valid(m.order.back())) {
            want = HTMGRR_INV_ARG;
        } else if (n > 0 && m.text.size() + n > WGL_TBM_MAX_LEN) {
            want = HTMGRR_NO_ROOM;
        }
        int32_t res = wgl_tbm_quick_append_text_in_last_second_range_and_move_last_range(&b.t, R(i), w(s),
                                                                                         static_cast<uint16_t>(n));
        ASSERT_EQ(res, want);
        // The same index serves as start and as insertion index, so all n units are inserted and
        // nothing is overwritten.
        if (res == HTMGRR_OK && n > 0) m.write(static_cast<uint32_t>(m.end(i)) + 1, s, m.end(i) + 1u, i);
    }

    void del_in_range() {
        int i = any();
        int c = m.units(i);
        // The offsets may run past the end of the range, and one time in eight they are swapped,
        // so both bad bounds and reversed ones are tried.
        uint16_t f = static_cast<uint16_t>(pick(c + 2));
        uint16_t l = static_cast<uint16_t>(f + pick(std::max(c, 1) + 1));
        if (pick(8) == 0) std::swap(f, l);
        // start() comes first: for a range without units c - 1 is -1, which becomes 65535 in 16
        // bits and would let nearly anything through.
        bool ok = m.start(i) >= 0 && f <= l && l <= static_cast<uint16_t>(c - 1);
        ASSERT_EQ(wgl_tbm_del_chars_in_range(&b.t, R(i), f, l), ok ? HTMGRR_OK : HTMGRR_INV_ARG);
        if (ok) m.erase(static_cast<uint32_t>(m.start(i)) + f, static_cast<uint32_t>(m.start(i)) + l);
    }

    void del_by_bci() {
        int i = any();
        int len = static_cast<int>(m.text.size());
        // These are indices into the whole text, not offsets into range i, which serves as the
        // anchor in front of the deleted stretch.
        uint16_t f = static_cast<uint16_t>(pick(len + 2));
        uint16_t l = static_cast<uint16_t>(f + pick(12));
        bool ok = m.valid(i) && m.end(i) < f && f != 0 && l >= f && l < len;
        if (ok) {
            int at = m.pos(i);
            // The next range in the list must have units and begin no later than f, so the
            // deletion starts in or behind it. It may run on over several ranges up to the end of
            // the text.
            ok = at + 1 < static_cast<int>(m.order.size()) && m.start(m.order[static_cast<size_t>(at + 1)]) >= 0 &&
                 f >= m.start(m.order[static_cast<size_t>(at + 1)]);
        }
        ASSERT_EQ(wgl_tbm_del_chars_by_bci(&b.t, R(i), f, l), ok ? HTMGRR_OK : HTMGRR_INV_ARG)
            << "range " << i << " " << f << ".." << l;
        if (ok) m.erase(f, l);
    }

    void remove() {
        int i = any();
        bool ok = m.linked(i);
        ASSERT_EQ(wgl_tbm_remove_text_range(&b.t, R(i)), ok ? HTMGRR_OK : HTMGRR_INV_ARG);
        if (!ok) return;
        // Units go before the list entry; a range that is linked but empty skips this and is
        // merely unlinked.
        if (m.start(i) >= 0) m.erase(static_cast<uint32_t>(m.start(i)), static_cast<uint32_t>(m.end(i)));
        m.order.erase(m.order.begin() + m.pos(i));
        ASSERT_EQ(R(i)->pt_next, nullptr);
        ASSERT_EQ(R(i)->ui2_start, WGL_TBM_NULL_IDX);
    }

    void merge() {
        int i = any();
        int j = any();
        bool ok = m.valid(i) && m.valid(j) && i != j;
        // Neighbours in the list, in either order. An empty range between them makes the positions
        // differ by 2, and the merge is refused.
        bool b_next = ok && m.pos(i) + 1 == m.pos(j);
        bool b_prev = ok && m.pos(j) + 1 == m.pos(i);
        ok = b_next || b_prev;
        ASSERT_EQ(wgl_tbm_merge_text_range(&b.t, R(i), R(j)), ok ? HTMGRR_OK : HTMGRR_INV_ARG);
        if (!ok) return;
        // The two stretches of units touch, so giving those of j to i keeps the result contiguous.
        // Dropping j from the order puts i in the right place whether it came first or second.
        std::replace(m.owner.begin(), m.owner.end(), j, i);
        m.order.erase(m.order.begin() + m.pos(j));
        ASSERT_EQ(R(j)->pt_prev, nullptr);
    }
};

TEST_P(HtmgrTbmModel, RandomOperations) {
    const int steps = loop_count(4000);
    for (int k = 0; k < steps; ++k) {
        // Happens after a destroy or once the last range was removed. The other writes need a
        // range already in the list, so the first one has to be put there by the clear-and-write
        // call.
        if (m.order.empty()) {
            std::u16string s = units(static_cast<size_t>(pick(5) + 1));
            int i = any();
            ASSERT_EQ(wgl_tbm_clear_all_and_write_first_text_range(&b.t, R(i), w(s), static_cast<uint16_t>(s.size())),
                      HTMGRR_OK);
            m.order = {i};
            m.text = s;
            m.owner.assign(s.size(), i);
        }
        // An ASSERT inside step() or check() returns from that function alone. Without this
        // wrapper the loop would go on with buffer and model already apart and bury the first
        // failure under later ones.
        ASSERT_NO_FATAL_FAILURE(step()) << "step " << k;
        ASSERT_NO_FATAL_FAILURE(check("after a step")) << "step " << k;
    }
}
INSTANTIATE_TEST_SUITE_P(Seeds, HtmgrTbmModel, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
