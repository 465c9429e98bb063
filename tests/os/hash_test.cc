// Hash tables: argument and handle answers, keys that share a prefix, the
// bucket order that follows from hashing signed bytes, conditional deletes,
// parse walks, each object freed exactly once by hash_delete, recycling of
// nodes, and random traffic against std::unordered_map.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/hash_internal.h"
#include "os/os_seams.h"
#include "os/os_env.h"
#include "support/free_claim_rows.h"
#include "x_hash.h"
#include "x_sema.h"

// The node pool's mutex lives as long as the process and is known only by its
// handle; the host stand-in drops its handle table at exit, which leaves the
// mutex unreachable for the leak checker.

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// EXPECT is used here because the ASSERT macros can only return from void functions. When creation
// fails, the calling test is marked failed and goes on with whatever is in h, which starts as
// NULL_HANDLE.
HANDLE_T new_table(uint32_t buckets) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(hash_create(buckets, &h), HASHR_OK);
    return h;
}

uint32_t size_of(HANDLE_T h) {
    // Starts at a value that none of the tests expect as a size, so a call that fails without
    // writing its output cannot pass for an empty table.
    uint32_t n = 0xFFFFFFFF;
    EXPECT_EQ(hash_get_size(h, &n), HASHR_OK);
    return n;
}

// Turns a small number into a pointer that serves only as a recognisable mark. It points at no
// object, so nothing may dereference it or hand it to a real free function; obj(0) would be a null
// object.
void *obj(uintptr_t v) { return reinterpret_cast<void *>(v); }

// Straight from the definition: bytes as signed 8-bit values.
uint32_t ref_bucket(const std::string &key, uint32_t buckets) {
    uint32_t h = 0;
    for (char c : key) {
        // The step through uint8_t and int8_t gives the same signed value whether plain char is
        // signed or not. The byte 0x80 becomes -128 and enters the hash as 0xFFFFFF80; with seven
        // buckets that leads to bucket 1, while 128 would lead to bucket 3.
        int32_t b = static_cast<int8_t>(static_cast<uint8_t>(c));
        // XOR comes before the multiplication, and the unsigned arithmetic wraps at 32 bits. For
        // the key "a" and seven buckets, 97 * 16777619 is 1627429043, which leaves bucket 2.
        h = (h ^ static_cast<uint32_t>(b)) * 16777619u;
    }
    return h % buckets;
}

TEST(Hash, CreateAnswers) {
    HANDLE_T h = NULL_HANDLE;
    struct Row {
        const char *name;
        uint32_t buckets;
        bool null_out;
        int32_t want;
    } rows[] = {
        {"one bucket", 1, false, HASHR_OK},
        {"many buckets", 1021, false, HASHR_OK},
        {"no buckets", 0, false, HASHR_INV_ARG},
        {"NULL handle pointer", 8, true, HASHR_HANDLE_FAIL},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared for each row, so that a handle from the row before, already deleted by then,
        // cannot be taken for the answer of this one.
        h = NULL_HANDLE;
        EXPECT_EQ(hash_create(r.buckets, r.null_out ? nullptr : &h), r.want);
        // Only a successful create leaves a table to measure and delete; the refused rows own
        // nothing.
        if (r.want == HASHR_OK) {
            EXPECT_EQ(size_of(h), 0u);
            EXPECT_EQ(hash_delete(h, nullptr), HASHR_OK);
        }
    }
}

TEST(Hash, ArgumentAndHandleAnswers) {
    HANDLE_T h = new_table(4);
    HANDLE_T sema = NULL_HANDLE;
    ASSERT_EQ(x_sema_create(&sema, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK), OSR_OK);
    void *out = nullptr;
    uint32_t n = 0;
    // The calls run while this array is being initialised, in the order of the rows, and the loop
    // below only compares the stored answers. No row adds an entry, so "abc" is still missing when
    // the later rows look for it. A new row that changes the table would affect the rows after it.
    struct Row {
        const char *name;
        int32_t got, want;
    } rows[] = {
        {"add NULL key", hash_add_obj(h, nullptr, 3, obj(1), nullptr), HASHR_INV_ARG},
        {"add empty key", hash_add_obj(h, "abc", 0, obj(1), nullptr), HASHR_INV_ARG},
        {"get NULL key", hash_get_obj(h, nullptr, 3, &out), HASHR_INV_ARG},
        {"get empty key", hash_get_obj(h, "abc", 0, &out), HASHR_INV_ARG},
        {"get NULL output", hash_get_obj(h, "abc", 3, nullptr), HASHR_INV_ARG},
        {"get missing key", hash_get_obj(h, "abc", 3, &out), HASHR_NOT_FOUND},
        {"remove NULL key", hash_remove_obj(h, nullptr, 3, &out), HASHR_INV_ARG},
        {"remove empty key", hash_remove_obj(h, "abc", 0, &out), HASHR_INV_ARG},
        {"remove missing key", hash_remove_obj(h, "abc", 3, nullptr), HASHR_NOT_FOUND},
        {"exists with empty key", hash_is_key_exist(h, "abc", 0), 0},
        {"exists with NULL key", hash_is_key_exist(h, nullptr, 3), 0},
        {"size NULL output", hash_get_size(h, nullptr), HASHR_INV_ARG},
        {"delete on NULL condition", hash_del_obj_on_cond(h, nullptr, nullptr, nullptr), HASHR_INV_ARG},
        {"parse NULL callback", hash_parse(h, nullptr, nullptr), HASHR_INV_ARG},
        {"add, bad handle", hash_add_obj(0xDEAD, "k", 1, obj(1), nullptr), HASHR_INV_HANDLE},
        {"add, semaphore handle", hash_add_obj(sema, "k", 1, obj(1), nullptr), HASHR_INV_HANDLE},
        {"get, bad handle", hash_get_obj(NULL_HANDLE, "k", 1, &out), HASHR_INV_HANDLE},
        {"remove, semaphore handle", hash_remove_obj(sema, "k", 1, &out), HASHR_INV_HANDLE},
        {"exists, semaphore handle", hash_is_key_exist(sema, "k", 1), 0},
        {"size, semaphore handle", hash_get_size(sema, &n), HASHR_INV_HANDLE},
        {"parse, bad handle",
         hash_parse(
             0xDEAD, [](HANDLE_T, uint32_t, void *, void *) { return 0; }, nullptr),
         HASHR_INV_HANDLE},
        {"condition, bad handle",
         hash_del_obj_on_cond(
             0xDEAD, [](const void *, size_t, void *, void *) { return 1; }, nullptr, nullptr),
         HASHR_INV_HANDLE},
        {"lock, semaphore handle", hash_lock(sema), HASHR_INV_HANDLE},
        {"unlock, bad handle", hash_unlock(0xDEAD), HASHR_INV_HANDLE},
        {"delete, semaphore handle", hash_delete(sema, nullptr), HASHR_INV_HANDLE},
    };
    for (const Row &r : rows) EXPECT_EQ(r.got, r.want) << r.name;
    // The refused adds must not have left an entry behind, even though one of them passed a valid
    // key pointer with length 0.
    EXPECT_EQ(size_of(h), 0u);
    EXPECT_TRUE(x_handle_valid(sema)) << "a handle of another kind is left alone";
    EXPECT_EQ(x_sema_delete(sema), OSR_OK);
    EXPECT_EQ(hash_delete(h, nullptr), HASHR_OK);
}

// Deletes of tables by value, on a handle library that hands a freed value
// out again at once: two deletes of one table (one held past its check)
// with none and 64 other deletes in flight delete one table and never the
// next one made on the value; the value's next owner deletes its own table
// the moment the first delete has let the value go.
TEST(Hash, DeletesByValueDeleteTheirOwnTableOnly) {
    // The kind bundles a way to make a table, a way to delete it by its handle and the answer of a
    // successful delete, so the shared routines below can run their races without naming a hash
    // call themselves. The lambdas capture nothing, and each call of the first one makes a fresh
    // table.
    const tvmw::test::FreeKind kind{"hash table",
                                    [] {
                                        HANDLE_T h = NULL_HANDLE;
                                        EXPECT_EQ(hash_create(4, &h), HASHR_OK);
                                        return h;
                                    },
                                    [](HANDLE_T h) { return hash_delete(h, nullptr); }, HASHR_OK,
                                    1};  // its lock's semaphore first
    for (int n_others : {0, 64}) tvmw::test::two_frees_of_one_value(kind, n_others);
    tvmw::test::next_owner_frees_at_once(kind);
    tvmw::test::another_route_frees_meanwhile(kind);
}

TEST(Hash, AddingAKeyTwiceReplacesItsObject) {
    HANDLE_T h = new_table(8);
    // Preset to a non-null mark, so the null seen after the first add proves that the call wrote
    // the output and did not just leave it alone.
    void *prev = obj(99);
    EXPECT_EQ(hash_add_obj(h, "key", 3, obj(1), &prev), HASHR_OK);
    EXPECT_EQ(prev, nullptr);
    EXPECT_EQ(hash_add_obj(h, "key", 3, obj(2), &prev), HASHR_OK);
    EXPECT_EQ(prev, obj(1));
    // Replacing keeps one entry for the key. A second node in the chain would show up here as a
    // size of 2, and again after the remove as a key that still exists.
    EXPECT_EQ(size_of(h), 1u);
    void *out = nullptr;
    EXPECT_EQ(hash_get_obj(h, "key", 3, &out), HASHR_OK);
    EXPECT_EQ(out, obj(2));
    EXPECT_EQ(hash_remove_obj(h, "key", 3, &out), HASHR_OK);
    EXPECT_EQ(out, obj(2));
    EXPECT_EQ(size_of(h), 0u);
    EXPECT_EQ(hash_is_key_exist(h, "key", 3), 0);
    EXPECT_EQ(hash_delete(h, nullptr), HASHR_OK);
}

// One bucket: every key shares the chain, so only the comparison can tell
// keys apart. Keys are 20 bytes so a lookup that read past a shorter stored
// key would leave its 16-byte buffer.
TEST(Hash, KeysMatchOnlyAtTheirOwnLength) {
    HANDLE_T h = new_table(1);
    const std::string longk(20, 'x');
    ASSERT_EQ(hash_add_obj(h, "abc", 3, obj(3), nullptr), HASHR_OK);
    // Only the first 17 of the 20 bytes are stored. Seventeen bytes need a 32-byte buffer, while
    // "abc" sits in a 16-byte one, so the rows below cover both buffer sizes.
    ASSERT_EQ(hash_add_obj(h, longk.data(), 17, obj(17), nullptr), HASHR_OK);
    void *out = nullptr;
    struct Row {
        const char *name;
        std::string key;
        int32_t want;
        void *obj;
    } rows[] = {
        {"the stored key", "abc", HASHR_OK, obj(3)},
        {"its first two bytes", "ab", HASHR_NOT_FOUND, nullptr},
        {"one byte more", "abcd", HASHR_NOT_FOUND, nullptr},
        {"longer than the key buffer", "abc" + std::string(17, 'c'), HASHR_NOT_FOUND, nullptr},
        {"prefix of the 17-byte key", longk.substr(0, 16), HASHR_NOT_FOUND, nullptr},
        {"the 17-byte key", longk.substr(0, 17), HASHR_OK, obj(17)},
        {"20 bytes over the 17-byte key", longk, HASHR_NOT_FOUND, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // A lookup that finds nothing must leave the caller with null here, so the pointer found
        // by the row before has to be cleared first.
        out = nullptr;
        EXPECT_EQ(hash_get_obj(h, r.key.data(), r.key.size(), &out), r.want);
        EXPECT_EQ(out, r.obj);
        EXPECT_EQ(hash_is_key_exist(h, r.key.data(), r.key.size()), r.want == HASHR_OK ? 1 : 0);
    }
    // Adding the prefix makes a second entry instead of replacing the first.
    void *prev = obj(1);
    EXPECT_EQ(hash_add_obj(h, "ab", 2, obj(2), &prev), HASHR_OK);
    EXPECT_EQ(prev, nullptr);
    // The three entries are "abc", the 17-byte key and now "ab". Removing "ab" must then take out
    // that entry alone, although "abc" begins with the same two bytes in the same chain.
    EXPECT_EQ(size_of(h), 3u);
    EXPECT_EQ(hash_remove_obj(h, "ab", 2, &out), HASHR_OK);
    EXPECT_EQ(out, obj(2));
    EXPECT_EQ(hash_get_obj(h, "abc", 3, &out), HASHR_OK);
    EXPECT_EQ(out, obj(3));
    EXPECT_EQ(hash_delete(h, nullptr), HASHR_OK);
}

TEST(Hash, KeyBuffersGrowInSixteenByteSteps) {
    using tvmw::os::hash::key_buffer_size;
    // The pairs sit on both sides of each step: 16 bytes still fit the first buffer, 17 take 32,
    // and 33 take 48. A length that is already a multiple of 16 gets no extra room, as keys carry
    // no terminator.
    const std::pair<size_t, size_t> rows[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}};
    for (const auto &r : rows) EXPECT_EQ(key_buffer_size(r.first), r.second) << r.first << " bytes";
}

// Parse walks the buckets in index order and each chain from its head (the
// newest entry): the order shows where every key went.
TEST(Hash, BucketsFollowTheSignedByteHash) {
    constexpr uint32_t kBuckets = 7;
    HANDLE_T h = new_table(kBuckets);
    // The mix has bytes above 0x7F at the start, in the middle and at the end of keys. The key
    // with a leading zero byte needs its explicit length, since it would otherwise end up empty.
    std::vector<std::string> keys = {
        "a", "\x80", "\xFF\x01", "z\xC3\xA9", "hello", "\x7F\x80\x81", std::string("\0\x90", 2), "k"};
    std::vector<std::pair<uint32_t, int>> want;  // bucket, minus insertion order
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(hash_add_obj(h, keys[i].data(), keys[i].size(), obj(i + 1), nullptr), HASHR_OK);
        // The index is negated so that an ascending sort puts the newest key of a bucket first,
        // matching a chain that grows at its head. Within one bucket, the key of index 7 (-7)
        // comes before the key of index 0.
        want.emplace_back(ref_bucket(keys[i], kBuckets), -static_cast<int>(i));
    }
    std::sort(want.begin(), want.end());
    std::vector<uintptr_t> seen;
    auto visit = [](HANDLE_T, uint32_t idx, void *pv, void *tag) {
        auto *v = static_cast<std::vector<uintptr_t> *>(tag);
        // The index given to the callback counts entries over the whole walk and not buckets, so
        // it equals the number of objects collected so far.
        EXPECT_EQ(idx, v->size());
        v->push_back(reinterpret_cast<uintptr_t>(pv));
        return 0;
    };
    EXPECT_EQ(hash_parse(h, visit, &seen), HASHR_OK);
    ASSERT_EQ(seen.size(), keys.size());
    // Key i was stored with the object i + 1, and second holds -i, so 1 - second gives the object
    // back: for index 7 it is 1 + 7 = 8.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(seen[i], static_cast<uintptr_t>(1 - want[i].second)) << i;
    // The unsigned reading of the high bytes would put "\x80" elsewhere.
    EXPECT_EQ(ref_bucket("\x80", kBuckets), (0xFFFFFF80u * 16777619u) % kBuckets);
    EXPECT_EQ(hash_delete(h, nullptr), HASHR_OK);
}

TEST(Hash, ParseStopsAtMinusThreeOrFive) {
    HANDLE_T h = new_table(3);
    for (uintptr_t i = 1; i <= 6; ++i) {
        std::string k = "key" + std::to_string(i);
        ASSERT_EQ(hash_add_obj(h, k.data(), k.size(), obj(i), nullptr), HASHR_OK);
    }
    struct Row {
        const char *name;
        int32_t answer;  // answered at the third call
        int32_t want;
        uint32_t calls;
    } rows[] = {
        {"-5 ends the walk", -5, -5, 3},
        {"-3 ends the walk", -3, -3, 3},
        {"other answers go on", -4, HASHR_OK, 6},
        {"positive answers go on", 1, HASHR_OK, 6},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Holds the number of calls made so far and the answer to give at the third. The callback
        // captures nothing, so this state reaches it through the tag pointer, and each row starts
        // again from zero.
        std::pair<uint32_t, int32_t> state{0, r.answer};
        auto visit = [](HANDLE_T, uint32_t, void *, void *tag) {
            auto *s = static_cast<std::pair<uint32_t, int32_t> *>(tag);
            // With -5 the walk ends at the third of six entries and hash_parse answers -5 itself.
            // With -4 the callback is asked three more times and the walk answers HASHR_OK.
            return ++s->first == 3 ? s->second : 0;
        };
        EXPECT_EQ(hash_parse(h, visit, &state), r.want);
        EXPECT_EQ(state.first, r.calls);
    }
    EXPECT_EQ(hash_delete(h, nullptr), HASHR_OK);
}

// The free callback receives only the object and no tag, so its counts have to go through a
// global. It points at a map local to the running test, so each test that passes count_free must
// set it first.
std::map<void *, int> *g_freed;
void count_free(void *pv) { ++(*g_freed)[pv]; }

TEST(Hash, DeleteOnConditionFreesWhatMatches) {
    std::map<void *, int> freed;
    g_freed = &freed;
    HANDLE_T h = new_table(5);
    for (uintptr_t i = 1; i <= 40; ++i) {
        // The letters vary the key length and the number keeps every key distinct: 1 gives "bb1",
        // 9 gives "j9" and 10 gives "kk10".
        std::string k(i % 9 + 1, static_cast<char>('a' + i % 26));
        k += std::to_string(i);
        ASSERT_EQ(hash_add_obj(h, k.data(), k.size(), obj(i), nullptr), HASHR_OK);
    }
    auto even = [](const void *key, size_t len, void *pv, void *tag) -> int32_t {
        ++*static_cast<int *>(tag);
        EXPECT_NE(key, nullptr);
        EXPECT_GT(len, 0u);
        return reinterpret_cast<uintptr_t>(pv) % 2 == 0;
    };
    int calls = 0;
    EXPECT_EQ(hash_del_obj_on_cond(h, even, count_free, &calls), HASHR_OK);
    // Each of the 40 entries is asked about once, even though entries are unlinked during the
    // walk. The 20 even objects go to count_free and the 20 odd ones stay.
    EXPECT_EQ(calls, 40);
    EXPECT_EQ(size_of(h), 20u);
    EXPECT_EQ(freed.size(), 20u);
    for (const auto &f : freed) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f.first) % 2, 0u);
        EXPECT_EQ(f.second, 1);
    }
    auto all = [](const void *, size_t, void *, void *) -> int32_t { return 1; };
    // With no free function the entries still go, but their objects are passed to nobody; the map
    // above keeps its 20 even objects.
    EXPECT_EQ(hash_del_obj_on_cond(h, all, nullptr, nullptr), HASHR_OK);
    EXPECT_EQ(size_of(h), 0u);
    EXPECT_EQ(hash_delete(h, nullptr), HASHR_OK);
}

TEST(Hash, DeleteFreesEveryObjectExactlyOnce) {
    std::map<void *, int> freed;
    g_freed = &freed;
    HANDLE_T h = new_table(3);
    // Real addresses serve as the objects here. The vector never grows after this, so the
    // addresses stay valid as keys of the count map.
    std::vector<int> objects(50);
    for (size_t i = 0; i < objects.size(); ++i) {
        std::string k = "o" + std::to_string(i);
        ASSERT_EQ(hash_add_obj(h, k.data(), k.size(), &objects[i], nullptr), HASHR_OK);
    }
    // Replaced and removed objects are the caller's again; NULL objects are
    // never passed.
    void *prev = nullptr;
    // Now objects[1] is stored under both "o0" and "o1", and objects[0] belongs to the caller
    // again. The remove on the next line drops "o1", so objects[1] is left in one entry and must
    // be freed once, not twice.
    ASSERT_EQ(hash_add_obj(h, "o0", 2, &objects[1], &prev), HASHR_OK);
    ASSERT_EQ(hash_remove_obj(h, "o1", 2, nullptr), HASHR_OK);
    ASSERT_EQ(hash_add_obj(h, "none", 4, nullptr, nullptr), HASHR_OK);
    EXPECT_EQ(hash_delete(h, count_free), HASHR_OK);
    EXPECT_FALSE(x_handle_valid(h));
    EXPECT_EQ(freed.count(nullptr), 0u);
    // Of the 50 objects only objects[0] is left out, which makes 49. The entry "none" adds
    // nothing, as its object is null.
    EXPECT_EQ(freed.size(), objects.size() - 1);
    for (size_t i = 1; i < objects.size(); ++i) EXPECT_EQ(freed[&objects[i]], 1) << i;
    EXPECT_EQ(hash_delete(h, count_free), HASHR_INV_HANDLE);
    EXPECT_EQ(freed.size(), objects.size() - 1);
}

TEST(Hash, LockIsRecursive) {
    HANDLE_T h = new_table(2);
    EXPECT_EQ(hash_lock(h), HASHR_OK);
    EXPECT_EQ(hash_lock(h), HASHR_OK);
    EXPECT_EQ(hash_unlock(h), HASHR_OK);
    EXPECT_EQ(hash_unlock(h), HASHR_OK);
    EXPECT_EQ(hash_unlock(h), HASHR_LOCK_FAIL) << "nothing left to unlock";
    // Taken once more so that the delete runs while this thread holds the table's lock; no unlock
    // follows, since the handle is gone after it.
    EXPECT_EQ(hash_lock(h), HASHR_OK);
    EXPECT_EQ(hash_delete(h, nullptr), HASHR_OK) << "the holder may delete";
}

TEST(Hash, NodesAreRecycled) {
    HANDLE_T h = new_table(16);
    // Filling and emptying the table once puts at least 64 nodes with key buffers into the pool,
    // enough for each round below. All the keys are at most 8 bytes long, so they share the
    // 16-byte buffer size.
    for (int i = 0; i < 64; ++i) {
        std::string k = "warm" + std::to_string(i);
        ASSERT_EQ(hash_add_obj(h, k.data(), k.size(), obj(1), nullptr), HASHR_OK);
    }
    ASSERT_EQ(hash_del_obj_on_cond(
                  h, [](const void *, size_t, void *, void *) -> int32_t { return 1; }, nullptr, nullptr),
              HASHR_OK);
    auto before = tvmw::os::hash::pool_stats();
    // A lower bound only, because the pool outlives single tables and may already hold nodes from
    // earlier tests.
    EXPECT_GE(before.ui4_free_nodes, 64u);
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < 64; ++i) {
            std::string k = "steady" + std::to_string(i);
            ASSERT_EQ(hash_add_obj(h, k.data(), k.size(), obj(2), nullptr), HASHR_OK);
        }
        for (int i = 0; i < 64; ++i) {
            std::string k = "steady" + std::to_string(i);
            ASSERT_EQ(hash_remove_obj(h, k.data(), k.size(), nullptr), HASHR_OK);
        }
    }
    auto after = tvmw::os::hash::pool_stats();
    // The 6400 adds above must all have been served from the pool, and each remove must have
    // returned its node, or these three counts would drift.
    EXPECT_EQ(after.ui4_allocated, before.ui4_allocated) << "no new nodes";
    EXPECT_EQ(after.ui4_key_allocs, before.ui4_key_allocs) << "keys of one size class reuse buffers";
    EXPECT_EQ(after.ui4_free_nodes, before.ui4_free_nodes);
    EXPECT_EQ(hash_delete(h, nullptr), HASHR_OK);
}

TEST(Hash, HandleFreedFromOutsidePoolsItsEntries) {
    HANDLE_T h = new_table(4);
    for (int i = 0; i < 10; ++i) {
        std::string k = "out" + std::to_string(i);
        ASSERT_EQ(hash_add_obj(h, k.data(), k.size(), obj(1), nullptr), HASHR_OK);
    }
    // Read after the adds, when the ten nodes are in use, so that the rise after the free is
    // exactly the ten entries of this table.
    uint32_t pooled = tvmw::os::hash::pool_stats().ui4_free_nodes;
    EXPECT_EQ(handle_free(h, 1), HR_FREE_NOT_ALLOWED) << "only flag 0 frees a table";
    // The refused free must leave the table whole: the handle still works and no entry has gone to
    // the pool.
    EXPECT_EQ(size_of(h), 10u);
    EXPECT_EQ(x_handle_free(h), HR_OK);
    EXPECT_FALSE(x_handle_valid(h));
    EXPECT_EQ(tvmw::os::hash::pool_stats().ui4_free_nodes, pooled + 10);
}

TEST(HashModel, RandomTrafficMatchesUnorderedMap) {
    // A fixed seed with plain remainders gives the same sequence in every run, so a failing step
    // can be repeated.
    std::mt19937 rng(514);
    HANDLE_T h = new_table(13);
    std::unordered_map<std::string, uintptr_t> model;
    // Keys from a small alphabet, so prefixes and equal hashes are common.
    auto key = [&] {
        // Lengths run from 1 to 6 over four characters. There are only four keys of length 1, so
        // the same keys return often and the replace, remove and found branches are all exercised.
        std::string k(1 + rng() % 6, 'a');
        for (char &c : k) c = "ab\x80\xFF"[rng() % 4];
        return k;
    };
    for (int step = 0; step < 20000; ++step) {
        std::string k = key();
        uint32_t op = rng() % 3;
        void *out = nullptr;
        if (op == 0) {
            // Never zero, so a null previous object can only mean that the key was not in the
            // table.
            uintptr_t v = static_cast<uintptr_t>(step) + 1;
            void *prev = obj(7);
            ASSERT_EQ(hash_add_obj(h, k.data(), k.size(), obj(v), &prev), HASHR_OK);
            auto it = model.find(k);
            ASSERT_EQ(prev, it == model.end() ? nullptr : obj(it->second));
            model[k] = v;
        } else if (op == 1) {
            int32_t r = hash_remove_obj(h, k.data(), k.size(), &out);
            auto it = model.find(k);
            ASSERT_EQ(r, it == model.end() ? HASHR_NOT_FOUND : HASHR_OK);
            if (it != model.end()) {
                ASSERT_EQ(out, obj(it->second));
                model.erase(it);
            }
        } else {
            int32_t r = hash_get_obj(h, k.data(), k.size(), &out);
            auto it = model.find(k);
            ASSERT_EQ(r, it == model.end() ? HASHR_NOT_FOUND : HASHR_OK);
            if (it != model.end()) {
                ASSERT_EQ(out, obj(it->second));
            }
        }
        // Compared after every step, so a lost or doubled entry stops the test at the operation
        // that caused it and not at some later lookup.
        ASSERT_EQ(size_of(h), model.size());
    }
    EXPECT_EQ(hash_delete(h, nullptr), HASHR_OK);
}

}  // namespace
