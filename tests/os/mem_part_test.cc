// test-labels: threads
// Memory partitions and the default allocator.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "os/mem_lib.h"
#include "os/os_env.h"
#include "x_mem.h"

namespace {

namespace mem = tvmw::os::mem;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// An area the test owns, aligned like the start of a partition, that
// deletes its partition when it goes.
class Area {
public:
    // aligned_alloc needs a size that is a multiple of the alignment, hence the rounding. The
    // buffer is at least 64 bytes longer than size_: Area(1024) gets 1088 bytes. The partition is
    // told of size_ bytes, and holds() goes by size_ too.
    explicit Area(size_t size) : size_(size) {
        buf_ = static_cast<char *>(std::aligned_alloc(64, mem::round_up(size + 64, 64)));
    }
    // The partition goes before the buffer, since its block headers and free-list links lie inside
    // that memory. A test that has deleted the partition itself must call forget() first, or the
    // old handle would be deleted a second time here.
    ~Area() {
        if (h_ != NULL_HANDLE) x_mem_part_delete(h_);
        std::free(buf_);
    }
    // A copy would hold the same buffer and handle, and both destructors would release them.
    Area(const Area &) = delete;
    Area &operator=(const Area &) = delete;

    // Returns the result code instead of checking it, so that tests can also expect a refusal.
    // Block size 0 asks for a dynamic partition, another value for one with fixed blocks.
    int32_t create(const char *name, size_t block = 0) { return x_mem_part_create(&h_, name, buf_, size_, block); }
    HANDLE_T h() const { return h_; }
    char *begin() const { return buf_; }
    bool holds(const void *p) const {
        return static_cast<const char *>(p) >= buf_ && static_cast<const char *>(p) < buf_ + size_;
    }
    // Gives up the handle without deleting anything; the buffer is still freed by the destructor.
    void forget() { h_ = NULL_HANDLE; }

private:
    char *buf_;
    size_t size_;
    HANDLE_T h_ = NULL_HANDLE;
};

// Area size whose single free block is exactly `free_block` bytes.
size_t area_for_free_block(size_t free_block) { return mem::kDummyBlock + free_block + mem::kEndBlock; }

// Signed distance in bytes from a to b, positive when b lies higher.
ptrdiff_t gap(const void *a, const void *b) { return static_cast<const char *>(b) - static_cast<const char *>(a); }

TEST(MemLayout, BlockSizesOfTheSet) {
#if UINTPTR_MAX == 0xFFFFFFFF
    // These sizes are tied to 4-byte pointers. A request of 13 needs 13 + 20 = 33 bytes and
    // becomes 40; a request of 0 needs 20 and is raised to 32.
    EXPECT_EQ(mem::kDynHdr, 20u);
    EXPECT_EQ(mem::kFixHdr, 12u);
    EXPECT_EQ(mem::dyn_need(0), 32u);
    EXPECT_EQ(mem::dyn_need(13), 40u);
    EXPECT_EQ(sizeof(mem::MemGlobal), 5264u);
#endif
    // A request whose header would overflow size_t yields 0, which no real block size can be.
    EXPECT_EQ(mem::dyn_need(SIZE_MAX), 0u);
    struct Row {
        size_t size;
        uint8_t bucket;
    };
    // The pairs sit on the bucket bounds, whose upper ends are inclusive: 64 is still bucket 6 and
    // 65 is 7, 512 is still 7 and 513 is 8.
    constexpr Row kRows[] = {{23, 1}, {24, 1}, {32, 2}, {40, 3}, {64, 6}, {65, 7}, {512, 7}, {513, 8}};
    for (const Row &r : kRows) EXPECT_EQ(mem::bucket_of(r.size), r.bucket) << r.size;
}

TEST(MemPartAlloc, BlockSizeFollowsTheRequest) {
    Area a(4096);
    ASSERT_EQ(a.create("mp_sizes"), OSR_OK);
    struct Row {
        size_t request;
    };
    constexpr Row kRows[] = {{0}, {13}, {100}, {1000}};
    for (const Row &r : kRows) {
        void *p1 = x_mem_part_alloc(a.h(), r.request);
        void *p2 = x_mem_part_alloc(a.h(), 0);
        ASSERT_NE(p1, nullptr);
        ASSERT_NE(p2, nullptr);
        // With one free block to begin with, p1 is carved from its front and p2 from the rest
        // right behind, so the distance between them is the whole size of p1's block, header
        // included.
        EXPECT_EQ(static_cast<size_t>(gap(p1, p2)), mem::dyn_need(r.request)) << r.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p1) % 4, 0u);
        // Both blocks must go back, so that they merge and the next row again starts from a single
        // free block.
        x_mem_free(p1);
        x_mem_free(p2);
    }
}

// The area's one free block is the need of the first request plus `extra`. If the rest is too
// small to be a block, the first request takes it along and a second request, even of 0 bytes,
// finds nothing.
TEST(MemPartAlloc, SplitsOnlyWhenTheRestMakesABlock) {
    const size_t need = mem::dyn_need(100);
    struct Row {
        const char *what;
        size_t extra;
        bool split;
    };
    const Row kRows[] = {
        {"8 bytes short of a block: handed out whole", mem::kMinBlock - 8, false},
        {"exactly a minimal block more: split", mem::kMinBlock, true},
    };
    for (const Row &r : kRows) {
        Area a(area_for_free_block(need + r.extra));
        ASSERT_EQ(a.create("mp_split"), OSR_OK) << r.what;
        ASSERT_NE(x_mem_part_alloc(a.h(), 100), nullptr) << r.what;
        EXPECT_EQ(x_mem_part_alloc(a.h(), 0) != nullptr, r.split) << r.what;
    }
}

TEST(MemPartFree, NeighboursMergeInAnyOrder) {
    // Starts sorted because next_permutation stops after the last ordering; from here it visits
    // all 6 orders of freeing.
    std::array<int, 3> order = {0, 1, 2};
    const size_t whole = mem::kMinBlock * 3;
    do {
        Area a(area_for_free_block(whole));
        ASSERT_EQ(a.create("mp_merge"), OSR_OK);
        void *p[3];
        for (void *&q : p) {
            q = x_mem_part_alloc(a.h(), 0);
            ASSERT_NE(q, nullptr);
        }
        // The refusal shows that the three blocks fill the area, so no spare free block can serve
        // the large request below.
        EXPECT_EQ(x_mem_part_alloc(a.h(), 0), nullptr);
        for (int i : order) x_mem_free(p[i]);
        // One block again: the whole free size is served in one piece.
        void *all = x_mem_part_alloc(a.h(), whole - mem::kDynHdr);
        EXPECT_NE(all, nullptr) << order[0] << order[1] << order[2];
        x_mem_free(all);
    } while (std::next_permutation(order.begin(), order.end()));
}

// The dynamic partition's algorithm written out plainly (first fit over the
// buckets, the largest block of a bucket last, the lowest and highest bucket
// hints), over block offsets in the area.
class DynModel {
public:
    // Starts like a new partition, with one free block. Its insert() also pulls both bucket hints
    // from their starting values to that block's bucket.
    DynModel(size_t first, size_t size) {
        blocks_[first] = {size, true};
        insert(first);
    }
    // The offset of the block handed out (its header), or SIZE_MAX.
    size_t alloc(size_t request) {
        const size_t need = mem::dyn_need(request);
        // Buckets below the one for `need` hold only smaller blocks, so the search starts there or
        // at lo_, whichever is higher. The starting bucket can still hold blocks that are too
        // small, which is why each size is checked below.
        for (size_t b = std::max<size_t>(mem::bucket_of(need), lo_); b <= hi_ && b < mem::kBuckets; ++b) {
            const std::vector<size_t> &list = buckets_[b];
            // One look at the last entry decides whether a bucket is searched at all. Bucket hi_
            // is exempt and gets searched entry by entry, as there is no higher bucket to fall
            // back on.
            if (list.empty() || (b != hi_ && blocks_[list.back()].size < need)) continue;
            for (size_t off : list) {
                const size_t size = blocks_[off].size;
                if (size < need) continue;
                // Must come before the size changes: remove() finds the bucket from the size
                // stored in blocks_.
                remove(off);
                blocks_[off] = {size, false};
                // The rest becomes a block of its own only if it reaches the minimum. With a
                // minimum of 32, a need of 40 from a block of 104 leaves a free block of 64 at off
                // + 40; from a block of 64 the rest of 24 stays with the caller.
                if (size - need >= mem::kMinBlock) {
                    blocks_[off].size = need;
                    blocks_[off + need] = {size - need, true};
                    insert(off + need);
                }
                return off;
            }
        }
        return SIZE_MAX;
    }
    // Merges with the free neighbour on either side, then files the result once under its final
    // size. `off` must be the start of a block that is handed out: the result of find() is used
    // unchecked.
    void free(size_t off) {
        auto it = blocks_.find(off);
        it->second.free = true;
        if (it != blocks_.begin() && std::prev(it)->second.free) {
            auto prev = std::prev(it);
            // A neighbour leaves its bucket while its old size is still recorded; growing it first
            // would make remove() look in the wrong list.
            remove(prev->first);
            prev->second.size += it->second.size;
            blocks_.erase(it);
            it = prev;
        }
        auto next = std::next(it);
        if (next != blocks_.end() && next->second.free) {
            remove(next->first);
            it->second.size += next->second.size;
            blocks_.erase(next);
        }
        insert(it->first);
    }
    const std::vector<size_t> &bucket(size_t b) const { return buckets_[b]; }
    size_t lo() const { return lo_; }
    size_t hi() const { return hi_; }

private:
    // One entry per block, free or handed out. Together the entries cover the modelled range
    // without holes, so the next entry in the map is also the next block in memory.
    struct Block {
        size_t size;
        bool free;
    };
    // A block smaller than the last entry goes right before it, any other becomes the last. The
    // list is not sorted: sizes 104, 304, 200, 152 inserted in this order give 104, 200, 152, 304.
    void insert(size_t off) {
        const size_t size = blocks_[off].size;
        const size_t b = mem::bucket_of(size);
        std::vector<size_t> &list = buckets_[b];
        if (!list.empty() && size < blocks_[list.back()].size) {
            list.insert(list.end() - 1, off);
        } else {
            list.push_back(off);
        }
        lo_ = std::min(lo_, b);
        hi_ = std::max(hi_, b);
    }
    // The hints move by at most one bucket when a list runs empty, even if the next one is empty
    // too, so they are bounds and not exact. If the sole block was in bucket 5, lo_ becomes 6 and
    // hi_ 4, and the last line sets both to 4.
    void remove(size_t off) {
        const size_t b = mem::bucket_of(blocks_[off].size);
        std::vector<size_t> &list = buckets_[b];
        list.erase(std::find(list.begin(), list.end(), off));
        if (!list.empty()) return;
        if (b == lo_) ++lo_;
        if (b == hi_) --hi_;
        if (hi_ < lo_) lo_ = hi_;
    }
    // Keyed by offset and ordered, which lets free() find the adjacent blocks with prev and next.
    std::map<size_t, Block> blocks_;
    std::vector<size_t> buckets_[mem::kBuckets];
    // The hints start crossed, highest value in lo_ and lowest in hi_, so that min and max in the
    // first insert() set both.
    size_t lo_ = mem::kBuckets - 1;
    size_t hi_ = 0;
};

// Block offsets of one bucket list of a live partition, first to last.
std::vector<size_t> bucket_offsets(const mem::PartDesc *d, size_t b) {
    std::vector<size_t> out;
    // The limit on the count ends the walk if a damaged list runs in a circle; the comparison with
    // the model then fails instead of hanging.
    for (const mem::DynHdr *h = d->at_bucket[b].pt_first; h != nullptr && out.size() < 100000;) {
        // Offsets count from pc_first, the same origin the model uses, so the two lists can be
        // compared directly.
        out.push_back(static_cast<size_t>(reinterpret_cast<const char *>(h) - d->pc_first));
        // The links of a free block lie right behind its header, in the bytes a caller would
        // otherwise use.
        h = mem::layout_at<mem::FreeLinks>(reinterpret_cast<const char *>(h) + mem::kDynHdr)->pt_next;
    }
    return out;
}

TEST(MemPartAlloc, FollowsTheBucketAlgorithmStepByStep) {
    // Sizes around the bucket bounds and splits that leave the rest in the
    // block's bucket or move it down, frees that merge with either side.
    Area a(64 * 1024);
    ASSERT_EQ(a.create("mp_model"), OSR_OK);
    const mem::PartDesc *d = mem::part_of_handle(a.h());
    ASSERT_NE(d, nullptr);
    // The first free block begins behind the dummy block and reaches up to pc_last.
    DynModel model(mem::kDummyBlock, static_cast<size_t>(d->pc_last - d->pc_first) - mem::kDummyBlock);
    std::vector<void *> live;
    uint32_t seed = 12345;
    // A fixed seed makes every run take the same steps, so a reported step number can be reached
    // again. The shift drops the lowest bits, which repeat after short periods in this kind of
    // generator.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    constexpr size_t kSizes[] = {0, 4, 12, 20, 28, 36, 44, 48, 60, 100, 300, 500, 600, 2000, 9000};
    for (int step = 0; step < 4000; ++step) {
        // With nothing live a step must allocate, at 64 live blocks it must free, and in between
        // about two of three steps allocate.
        if (live.empty() || (live.size() < 64 && next(3) != 0)) {
            const size_t request = kSizes[next(std::size(kSizes))] + next(9);
            void *p = x_mem_part_alloc(a.h(), request);
            const size_t off = model.alloc(request);
            // Both sides must refuse the same requests; after an agreed refusal neither has
            // changed, so the list checks are skipped.
            ASSERT_EQ(p == nullptr, off == SIZE_MAX) << "step " << step << " request " << request;
            if (p == nullptr) continue;
            ASSERT_EQ(static_cast<char *>(p) - mem::kDynHdr - d->pc_first, static_cast<ptrdiff_t>(off))
                << "step " << step;
            live.push_back(p);
        } else {
            const size_t i = next(static_cast<uint32_t>(live.size()));
            model.free(static_cast<size_t>(static_cast<char *>(live[i]) - mem::kDynHdr - d->pc_first));
            x_mem_free(live[i]);
            live.erase(live.begin() + static_cast<ptrdiff_t>(i));
        }
        // Compares the order within each list too, since order decides which block the next
        // request gets. A difference is thus caught at the step that causes it, before it shows up
        // in an address.
        for (size_t b = 1; b < mem::kBuckets; ++b) ASSERT_EQ(bucket_offsets(d, b), model.bucket(b)) << "step " << step;
        ASSERT_EQ(d->ui1_lo, model.lo()) << "step " << step;
        ASSERT_EQ(d->ui1_hi, model.hi()) << "step " << step;
    }
    for (void *p : live) x_mem_free(p);
}

TEST(MemPartFixed, ServesUpToTheRoundedBlockSize) {
    const size_t block = mem::fix_block(10);
#if UINTPTR_MAX == 0xFFFFFFFF
    EXPECT_EQ(block, 12u);
#endif
    const size_t stride = block + mem::kFixHdr;
    // Room for three blocks and 2 bytes over, which must not be counted as a fourth.
    Area a(stride * 3 + 2);
    ASSERT_EQ(a.create("mp_fixed", 10), OSR_OK);
    // Asked while all blocks are free, so the refusal can only be due to the size.
    EXPECT_EQ(x_mem_part_alloc(a.h(), block + 1), nullptr);
    void *p[3];
    for (void *&q : p) {
        q = x_mem_part_alloc(a.h(), block);
        ASSERT_NE(q, nullptr);
        // Writes the full block: if it reached into a neighbour's header, the later calls would
        // meet the damage. It also leaves nonzero bytes for the calloc check.
        std::memset(q, 0xA5, block);
    }
    EXPECT_EQ(x_mem_part_alloc(a.h(), 1), nullptr);
    EXPECT_EQ(x_mem_part_realloc(a.h(), p[0], block), p[0]);
    // A fixed block has nowhere to grow. The failed call leaves p[0] with the caller, who frees it
    // further down.
    EXPECT_EQ(x_mem_part_realloc(a.h(), p[0], block + 1), nullptr);
    x_mem_free(p[1]);
    // 2 * 4 = 8 bytes fit a block, and p[1] is the one free block, so the address is known in
    // advance. Its first byte was 0xA5 and must now be 0.
    void *c = x_mem_part_calloc(a.h(), 2, 4);
    ASSERT_EQ(c, p[1]);
    EXPECT_EQ(static_cast<unsigned char *>(c)[0], 0);
    x_mem_free(c);
    x_mem_free(p[0]);
    x_mem_free(p[2]);
}

TEST(MemPartCreate, Arguments) {
    Area a(4096);
    HANDLE_T h;
    struct Row {
        const char *what;
        HANDLE_T *ph;
        const char *name;
        void *addr;
        size_t size;
        size_t block;
        int32_t expect;
    };
    // Each row spoils one thing and keeps the rest valid, so the expected code can be traced to
    // that argument.
    const Row kRows[] = {
        {"NULL handle pointer", nullptr, "mp_a", a.begin(), 4096, 0, OSR_INV_ARG},
        {"NULL name", &h, nullptr, a.begin(), 4096, 0, OSR_INV_ARG},
        {"empty name", &h, "", a.begin(), 4096, 0, OSR_INV_ARG},
        {"NULL address", &h, "mp_a", nullptr, 4096, 0, OSR_INV_ARG},
        {"size 0", &h, "mp_a", a.begin(), 0, 0, OSR_INV_ARG},
        {"too small for a dynamic partition", &h, "mp_a", a.begin(), mem::kDummyBlock + mem::kEndBlock + 8, 0,
         OSR_INV_ARG},
        {"too small for one fixed block", &h, "mp_a", a.begin(), 16, 16, OSR_INV_ARG},
        {"area wraps the address space", &h, "mp_a", a.begin(), SIZE_MAX, 0, OSR_INV_ARG},
        {"block size overflows", &h, "mp_a", a.begin(), 4096, SIZE_MAX, OSR_INV_ARG},
    };
    for (const Row &r : kRows) {
        EXPECT_EQ(x_mem_part_create(r.ph, r.name, r.addr, r.size, r.block), r.expect) << r.what;
    }
}

TEST(MemPartCreate, PlacementInsideOtherPartitions) {
    Area outer(8192);
    ASSERT_EQ(outer.create("mp_outer"), OSR_OK);
    HANDLE_T h = NULL_HANDLE;
    // The same name is refused.
    Area other(1024);
    // `other` has memory of its own, which leaves the name as the reason for the refusal.
    EXPECT_EQ(other.create("mp_outer"), OSR_EXIST);
    // Straddling the end of a partition.
    EXPECT_EQ(x_mem_part_create(&h, "mp_straddle", outer.begin() + 8000, 1024, 0), OSR_CORRUPT);
    // Inside a free block of the outer one.
    EXPECT_EQ(x_mem_part_create(&h, "mp_in_free", outer.begin() + 2048, 1024, 0), OSR_CORRUPT);
    // Inside an allocated block: accepted as an inner partition.
    char *blk = static_cast<char *>(x_mem_part_alloc(outer.h(), 2048));
    ASSERT_NE(blk, nullptr);
    HANDLE_T inner = NULL_HANDLE;
    ASSERT_EQ(x_mem_part_create(&inner, "mp_inner", blk, 2048, 0), OSR_OK);
    void *ip = x_mem_part_alloc(inner, 64);
    ASSERT_NE(ip, nullptr);
    // The inner partition covers the payload of the outer block, so its own blocks must fall
    // within those 2048 bytes.
    EXPECT_TRUE(ip >= static_cast<void *>(blk) && ip < static_cast<void *>(blk + 2048));
    x_mem_free(ip);  // goes to the inner partition, found by address
    // A fixed-block partition inside the inner one, and nothing inside that.
    char *blk2 = static_cast<char *>(x_mem_part_alloc(inner, 512));
    ASSERT_NE(blk2, nullptr);
    HANDLE_T fixed = NULL_HANDLE;
    ASSERT_EQ(x_mem_part_create(&fixed, "mp_fixed_in", blk2, 512, 128), OSR_OK);
    char *fb = static_cast<char *>(x_mem_part_alloc(fixed, 128));
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(x_mem_part_create(&h, "mp_in_fixed", fb, 128, 0), OSR_PART_FIXED);
    HANDLE_T attached = NULL_HANDLE;
    EXPECT_EQ(x_mem_part_attach(&attached, "mp_inner"), OSR_OK);
    EXPECT_EQ(attached, inner);
    // Deleting the outer partition takes its inner ones along.
    EXPECT_EQ(x_mem_part_delete(outer.h()), OSR_OK);
    // The partition is already deleted, so the destructor of `outer` must not try again.
    outer.forget();
    EXPECT_FALSE(x_handle_valid(inner));
    // This one lay two levels deep, inside the inner partition, and goes as well.
    EXPECT_FALSE(x_handle_valid(fixed));
    EXPECT_EQ(x_mem_part_attach(&attached, "mp_inner"), OSR_NOT_EXIST);
    EXPECT_EQ(x_mem_part_attach(&attached, "mp_outer"), OSR_NOT_EXIST);
    // A handle that has become stale is refused with NULL and does not fall back to the heap,
    // unlike NULL_HANDLE.
    EXPECT_EQ(x_mem_part_alloc(inner, 8), nullptr);
}

TEST(MemPartCreate, AllDescriptorsInUse) {
    std::vector<std::unique_ptr<Area>> areas;
    int32_t r = OSR_OK;
    int made = 0;
    // Ends at the first refusal; the bound on `made` stops the loop after 34 partitions if none
    // comes. Every name is different because a repeated one would be refused for that reason
    // instead.
    while (r == OSR_OK && made <= 33) {
        areas.push_back(std::make_unique<Area>(256));
        r = areas.back()->create(("mp_many" + std::to_string(made)).c_str());
        if (r == OSR_OK) ++made;
    }
    EXPECT_EQ(r, OSR_TOO_MANY);
    // An upper limit and not an exact count, since partitions that exist already would use up
    // descriptors too.
    EXPECT_LE(made, 32);
}

TEST(MemPartDelete, HandleChecks) {
    EXPECT_EQ(x_mem_part_delete(NULL_HANDLE), OSR_INV_HANDLE);
    HANDLE_T h = NULL_HANDLE;
    // A live handle of another type: it must be refused for its type, not for being invalid.
    ASSERT_EQ(handle_alloc(HT_OS_MEM_PART + 100, &h, nullptr, nullptr, &h), HR_OK);
    EXPECT_EQ(x_mem_part_delete(h), OSR_INV_HANDLE);
    handle_free(h, 0);
    Area a(1024);
    ASSERT_EQ(a.create("mp_del"), OSR_OK);
    HANDLE_T ph = a.h();
    EXPECT_EQ(x_mem_part_delete(ph), OSR_OK);
    a.forget();
    EXPECT_EQ(x_mem_part_delete(ph), OSR_INV_HANDLE);
    // A partition's handle cannot be freed from outside.
    Area b(1024);
    ASSERT_EQ(b.create("mp_del2"), OSR_OK);
    // The refused call must leave the partition intact, and b's destructor still deletes it
    // through the same handle.
    EXPECT_NE(x_handle_free(b.h()), HR_OK);
    EXPECT_TRUE(x_handle_valid(b.h()));
}

// A block that outlives its partition: x_mem_free leaves it and the area
// alone (the area is the caller's again) instead of handing caller memory to
// the C library's free.
struct DeletedPartCase {
    const char *name;
    size_t z_block;  // 0: dynamic
};

class MemPartDeleted : public ::testing::TestWithParam<DeletedPartCase> {};

// Tries one block still in use and one already freed when the partition goes. In a live partition
// the second free of `freed` would end the process; here both calls must return without changing a
// byte.
TEST_P(MemPartDeleted, FreeOfItsBlockIsIgnored) {
    Area a(4096);
    ASSERT_EQ(a.create("mp_gone", GetParam().z_block), OSR_OK);
    void *used = x_mem_part_alloc(a.h(), 40);
    void *freed = x_mem_part_alloc(a.h(), 40);
    ASSERT_NE(used, nullptr);
    ASSERT_NE(freed, nullptr);
    x_mem_free(freed);
    ASSERT_EQ(x_mem_part_delete(a.h()), OSR_OK);
    a.forget();
    // Taken after the delete, so that anything the delete itself writes does not count as a
    // change.
    std::vector<char> before(a.begin(), a.begin() + 4096);
    x_mem_free(used);
    x_mem_free(freed);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), a.begin()));
    // Heap blocks still go to the C library.
    void *heap = x_mem_alloc(40);
    ASSERT_NE(heap, nullptr);
    x_mem_free(heap);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MemPartDeleted,
                         ::testing::Values(DeletedPartCase{"dynamic", 0}, DeletedPartCase{"fixed", 48}),
                         [](const ::testing::TestParamInfo<DeletedPartCase> &p) { return std::string(p.param.name); });

TEST(MemPartRealloc, StaysInItsPartition) {
    Area a(4096);
    ASSERT_EQ(a.create("mp_realloc"), OSR_OK);
    char *p = static_cast<char *>(x_mem_part_alloc(a.h(), 40));
    ASSERT_NE(p, nullptr);
    // 10 bytes are the nine letters and the closing zero, which the string comparisons below rely
    // on.
    std::memcpy(p, "partition", 10);
    EXPECT_EQ(x_mem_realloc(p, 8), p);  // blocks never shrink
    // 600 bytes do not fit the old block, so the contents move. x_mem_realloc is given no handle
    // and must find the partition from the address.
    char *q = static_cast<char *>(x_mem_realloc(p, 600));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(a.holds(q));
    EXPECT_STREQ(q, "partition");
    EXPECT_EQ(x_mem_realloc(q, 1 << 20), nullptr);  // too big for the partition: q untouched
    EXPECT_STREQ(q, "partition");
    char *r = static_cast<char *>(x_mem_part_realloc(a.h(), q, 1000));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(a.holds(r));
    EXPECT_EQ(x_mem_part_realloc(a.h(), r, 0), nullptr);  // frees
    // With a NULL pointer the call acts as a plain allocation.
    void *n = x_mem_part_realloc(a.h(), nullptr, 16);
    EXPECT_TRUE(a.holds(n));
    // A heap block is not this partition's.
    void *heap = x_mem_alloc(16);
    // The refused call does not release the heap block, which is why it is freed separately
    // afterwards.
    EXPECT_EQ(x_mem_part_realloc(a.h(), heap, 32), nullptr);
    x_mem_free(heap);
    x_mem_free(n);
    void *z = x_mem_part_calloc(a.h(), 0, 8);  // count 0 counts as 1
    ASSERT_NE(z, nullptr);
    x_mem_free(z);
    // The product exceeds size_t and must be refused, not cut down to a smaller request.
    EXPECT_EQ(x_mem_part_calloc(a.h(), SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(x_mem_part_alloc(a.h(), SIZE_MAX), nullptr);
}

TEST(MemDefault, HeapAllocatorAndHandleZero) {
    char *p = static_cast<char *>(x_mem_alloc(100));
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 100);
    p = static_cast<char *>(x_mem_realloc(p, 10000));
    ASSERT_NE(p, nullptr);
    // Byte 99 is the last one of the old block, so growing must have copied the contents to their
    // end.
    EXPECT_EQ(p[99], 1);
    EXPECT_EQ(x_mem_realloc(p, 0), nullptr);
    int *z = static_cast<int *>(x_mem_calloc(0, sizeof(int)));
    ASSERT_NE(z, nullptr);
    // Reading a whole int is possible because a count of 0 is treated as 1.
    EXPECT_EQ(*z, 0);
    x_mem_free(z);
    // NULL_HANDLE stands for the default allocator, so this block comes from the heap.
    void *d = x_mem_part_alloc(NULL_HANDLE, 8);
    ASSERT_NE(d, nullptr);
    x_mem_free(d);
    x_mem_free(nullptr);
    EXPECT_EQ(x_mem_calloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(h_def_part_hdl, NULL_HANDLE);
    EXPECT_EQ(c_mem_realloc(c_mem_calloc(1, 1), 0), nullptr);
    c_mem_free(c_mem_alloc(1));
}

TEST(MemDefault, MemoryFunctionsAfterOsInit) {
    OS_DRV_MEM_FCT_TBL_T tbl = {std::malloc, std::realloc, std::calloc, std::free};
    EXPECT_EQ(x_os_drv_reg_mem_functions(nullptr), OSR_INV_ARG);
    // The table is complete, so this refusal is not about the argument, unlike the one for NULL
    // above.
    EXPECT_EQ(x_os_drv_reg_mem_functions(&tbl), OSR_FAIL);
}

TEST(MemPartThreads, ConcurrentAllocAndFree) {
    Area dyn(64 * 1024);
    Area fix(64 * 1024);
    ASSERT_EQ(dyn.create("mp_conc_dyn"), OSR_OK);
    ASSERT_EQ(fix.create("mp_conc_fix", 32), OSR_OK);
    std::vector<std::thread> ts;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        ts.emplace_back([&, t] {
            std::vector<void *> held;
            for (int i = 0; i < 2000; ++i) {
                // Each thread switches between the two partitions, and odd and even threads start
                // on different ones, so both are in use at once.
                HANDLE_T h = (i + t) % 2 != 0 ? dyn.h() : fix.h();
                // Sizes run from 8 to 31: never above the fixed block size of 32, and never below
                // the 8 bytes that are filled next.
                void *p = x_mem_part_alloc(h, static_cast<size_t>(8 + (i % 24)));
                if (p != nullptr) {
                    std::memset(p, t, 8);
                    held.push_back(p);
                }
                if (held.size() > 8) {
                    // The first byte carries the number of the thread that holds the block.
                    // Another value means that the block was given to a second holder or
                    // overwritten. The oldest block is checked, as it had the most time to be hit.
                    if (static_cast<unsigned char *>(held.front())[0] != t) ++bad;
                    x_mem_free(held.front());
                    held.erase(held.begin());
                }
            }
            for (void *p : held) x_mem_free(p);
        });
    }
    for (std::thread &t : ts) t.join();
    EXPECT_EQ(bad.load(), 0);
    // Everything went back: the dynamic partition is one free block again.
    void *all = x_mem_part_alloc(dyn.h(), 60 * 1024);
    EXPECT_NE(all, nullptr);
    x_mem_free(all);
}

// Damaged or repeated frees stop the set.
class MemFatal : public ::testing::Test {};

// EXPECT_EXIT runs the block in a child process, so stopping it does not end the test program.
// `keep` separates p from the free rest: without it the first free would merge the two.
TEST_F(MemFatal, DoubleFreeOfADynamicBlock) {
    EXPECT_EXIT(
        {
            Area a(1024);
            a.create("mp_df");
            void *p = x_mem_part_alloc(a.h(), 16);
            void *keep = x_mem_part_alloc(a.h(), 16);
            (void)keep;
            x_mem_free(p);
            x_mem_free(p);
        },
        testing::ExitedWithCode(86), "code 0x00310020");
}

// After the merge q's header lies in the middle of a larger free block and no longer starts a
// block; the second free must still be recognised as a repeat.
TEST_F(MemFatal, DoubleFreeOfAMergedBlock) {
    EXPECT_EXIT(
        {
            Area a(1024);
            a.create("mp_dfm");
            void *p = x_mem_part_alloc(a.h(), 16);
            void *q = x_mem_part_alloc(a.h(), 16);
            x_mem_free(p);
            x_mem_free(q);  // absorbed by p's free block
            x_mem_free(q);
        },
        testing::ExitedWithCode(86), "code 0x00310020");
}

// Fixed blocks do not merge, so here the repeat has to be noticed on the block itself.
TEST_F(MemFatal, DoubleFreeOfAFixedBlock) {
    EXPECT_EXIT(
        {
            Area a(1024);
            a.create("mp_dff", 16);
            void *p = x_mem_part_alloc(a.h(), 16);
            x_mem_free(p);
            x_mem_free(p);
        },
        testing::ExitedWithCode(86), "code 0x00310020");
}

// p + 1 lies inside the partition but is not the start of a block's payload. It must be caught
// with a code of its own, distinct from that of a double free.
TEST_F(MemFatal, MisalignedPointerIntoAPartition) {
    EXPECT_EXIT(
        {
            Area a(1024);
            a.create("mp_mis");
            char *p = static_cast<char *>(x_mem_part_alloc(a.h(), 16));
            x_mem_free(p + 1);
        },
        testing::ExitedWithCode(86), "code 0x00310001");
}

}  // namespace
