// Record slot manager: fixed and growable exhaustion, slot reuse, walks that
// skip free slots, and a random run against std::vector<bool> with the walk
// order checked.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "data/cdb_internal.h"
#include "data/db_env.h"

namespace {

using namespace tvmw::db;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::DbEnv);

// Owns one manager for the length of a test, so mem_delete also runs when a failed ASSERT leaves
// the test body early. The constructor uses EXPECT because the ASSERT macros return from the
// function and cannot stand in a constructor.
struct Mgr {
    MemMgr *p = nullptr;
    Mgr(uint32_t width, uint32_t slots, uint32_t policy) { EXPECT_EQ(mem_mgr_init(&p, width, slots, policy), DBR_OK); }
    ~Mgr() { mem_delete(p); }
};

TEST(CdbMembuf, FixedExhaustsAndReusesTheReturnedSlot) {
    Mgr m(4, 3, DB_MEM_POLICY_FIXED);
    uint8_t *s[3];
    for (auto &slot : s) ASSERT_EQ(mem_get_free_slot(m.p, &slot), DBR_OK);
    uint8_t *extra = nullptr;
    // The block holds three slots and all are out, so a fixed manager has to refuse the fourth
    // request. The out pointer keeps its null.
    EXPECT_EQ(mem_get_free_slot(m.p, &extra), DBR_OUT_OF_MEMORY);
    EXPECT_EQ(extra, nullptr);
    // Dirties the slot before it goes back; without this the zero check after the reuse would pass
    // on a slot that was never cleared.
    s[1][0] = 0xAA;
    // There is one block here, so pt_first is the block that holds s[1].
    Cursor cur{m.p->pt_first, 0};
    mem_free_slot(m.p, &cur, s[1]);
    ASSERT_EQ(mem_get_free_slot(m.p, &extra), DBR_OK);
    EXPECT_EQ(extra, s[1]);
    EXPECT_EQ(extra[0], 0);
    MemMgr *bad = nullptr;
    // A slot width of zero and a slot count of zero are each refused.
    EXPECT_EQ(mem_mgr_init(&bad, 0, 3, 0), DBR_FAIL);
    EXPECT_EQ(mem_mgr_init(&bad, 3, 0, 0), DBR_FAIL);
}

TEST(CdbMembuf, GrowableChainsAndKeepsBlocks) {
    Mgr m(2, 2, DB_MEM_POLICY_GROW);
    uint8_t *s = nullptr;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(mem_get_free_slot(m.p, &s), DBR_OK);
    // Five slots at two to a block need three blocks: 2 + 2 + 1.
    EXPECT_EQ(m.p->ui2_blocks, 3);
    mem_remove_all(m.p);
    // Emptying the manager takes the used count to zero but keeps the three blocks for later
    // requests.
    EXPECT_EQ(m.p->ui2_blocks, 3);
    EXPECT_EQ(m.p->ui4_used, 0u);
    std::vector<uint8_t *> list(1);
    EXPECT_EQ(mem_used_list(m.p, 1, list.data()), DBR_FAIL);
}

TEST(CdbMembuf, WalkSkipsFreeSlots) {
    Mgr m(1, 3, DB_MEM_POLICY_FIXED);
    uint8_t *s[3];
    for (auto &slot : s) ASSERT_EQ(mem_get_free_slot(m.p, &slot), DBR_OK);
    Cursor cur{m.p->pt_first, 0};
    mem_free_slot(m.p, &cur, s[1]);
    // The cursor was last handed to mem_free_slot, so the walk starts it afresh.
    mem_cursor_start(m.p, &cur);
    uint8_t *got = nullptr;
    ASSERT_EQ(mem_next_used(m.p, &cur, &got), DBR_OK);
    EXPECT_EQ(got, s[0]);
    ASSERT_EQ(mem_next_used(m.p, &cur, &got), DBR_OK);
    EXPECT_EQ(got, s[2]);
    // The end of a walk answers DBR_FAIL and clears the out pointer, so the last slot does not
    // linger in it.
    EXPECT_EQ(mem_next_used(m.p, &cur, &got), DBR_FAIL);
    EXPECT_EQ(got, nullptr);
}

struct RunCase {
    const char *name;
    uint32_t policy;
    uint32_t per_block;
};

class CdbMembufModel : public ::testing::TestWithParam<RunCase> {};

// Slot i of block b is bit b * n + i - 1 of the model; the walk must visit
// the set bits in increasing order.
TEST_P(CdbMembufModel, AgreesWithVectorOfBool) {
    const RunCase &c = GetParam();
    Mgr m(3, c.per_block, c.policy);
    std::vector<bool> used;
    std::mt19937 rng(11);
    // Turns a slot address into its model bit by finding the block whose bytes contain it. With 2
    // slots of 3 bytes to a block, byte offset 3 of the second block gives 1 * 2 + 3 / 3 = 3. It
    // also hands back the block through pp_block.
    auto index_of = [&](const uint8_t *slot, MemBlock **pp_block) -> size_t {
        size_t b = 0;
        for (MemBlock *blk = m.p->pt_first; blk != nullptr; blk = blk->pt_next, ++b) {
            if (slot >= blk->pui1_slots && slot < blk->pui1_slots + c.per_block * 3) {
                *pp_block = blk;
                return b * c.per_block + static_cast<size_t>(slot - blk->pui1_slots) / 3;
            }
        }
        ADD_FAILURE() << "slot outside every block";
        return 0;
    };
    for (int step = 0; step < 1500; ++step) {
        size_t n_used = 0;
        for (bool b : used) n_used += b ? 1 : 0;
        // Two steps in three take a slot, so the manager tends to fill up. An empty one must take
        // a slot too, since the other branch computes rng() % n_used.
        if (rng() % 3 != 0 || n_used == 0) {
            uint8_t *slot = nullptr;
            const int32_t r = mem_get_free_slot(m.p, &slot);
            if (c.policy == DB_MEM_POLICY_FIXED && n_used == c.per_block) {
                ASSERT_EQ(r, DBR_OUT_OF_MEMORY);
                continue;
            }
            ASSERT_EQ(r, DBR_OK);
            MemBlock *blk = nullptr;
            const size_t i = index_of(slot, &blk);
            if (used.size() <= i) used.resize(i + 1, false);
            ASSERT_FALSE(used[i]);
            used[i] = true;
        } else {
            // Free a random used slot found by walking.
            size_t pick = rng() % n_used;
            Cursor cur;
            mem_cursor_start(m.p, &cur);
            uint8_t *slot = nullptr;
            // Steps pick + 1 times, so both slot and cursor rest on the chosen record when
            // mem_free_slot gets them.
            for (size_t k = 0; k <= pick; ++k) ASSERT_EQ(mem_next_used(m.p, &cur, &slot), DBR_OK);
            MemBlock *blk = nullptr;
            const size_t i = index_of(slot, &blk);
            ASSERT_TRUE(used[i]);
            used[i] = false;
            mem_free_slot(m.p, &cur, slot);
        }
        // The walk visits exactly the used slots in order.
        Cursor cur;
        mem_cursor_start(m.p, &cur);
        uint8_t *slot = nullptr;
        size_t last = 0;
        // Index 0 is a real slot, so last = 0 cannot mark the start of a walk; this flag does.
        bool first = true;
        size_t visited = 0;
        while (mem_next_used(m.p, &cur, &slot) == DBR_OK) {
            MemBlock *blk = nullptr;
            const size_t i = index_of(slot, &blk);
            ASSERT_TRUE(used[i]);
            ASSERT_TRUE(first || i > last);
            first = false;
            last = i;
            ++visited;
        }
        size_t n_now = 0;
        for (bool b : used) n_now += b ? 1 : 0;
        // Each visited slot is in use and the indexes rise strictly, so equal counts prove that no
        // used slot was missed or met twice.
        ASSERT_EQ(visited, n_now);
        ASSERT_EQ(m.p->ui4_used, n_now);
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, CdbMembufModel,
                         ::testing::Values(RunCase{"fixed", DB_MEM_POLICY_FIXED, 50},
                                           RunCase{"grow2", DB_MEM_POLICY_GROW, 2},
                                           RunCase{"grow8", DB_MEM_POLICY_GROW, 8}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
