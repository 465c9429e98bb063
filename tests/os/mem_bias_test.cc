// test-labels: threads
// The allocators' locks biased towards the thread that keeps using them:
// whichever thread holds the bias, and whenever another thread takes it
// away, every answer is the one the plain locked allocator gives (blocks,
// merges, counts, out of memory, deletion).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "os/mem_lib.h"
#include "os/os_env.h"
#include "os/os_seams.h"
#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "x_mem.h"
#include "x_os_cli.h"
#include "x_ssma.h"

namespace {
namespace biased {

namespace mem = tvmw::os::mem;
namespace seam = tvmw::os::seam;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// More takes in a row than any thread needs to earn a bias.
constexpr int kEarn = 64;

struct Stats {
    size_t total_free = 0;
    size_t biggest = 0;
    uint32_t free_blocks = 0;
    uint32_t alloc_blocks = 0;
};

Stats stats_of(HANDLE_T h) {
    Stats s;
    size_t size = 0, block = 0;
    char name[17];
    EXPECT_EQ(os_mem_cli_stats(h, &s.total_free, &s.biggest, &s.free_blocks, &s.alloc_blocks, &size, &block, name),
              OSR_OK);
    return s;
}

// A dynamic partition over memory the test owns.
class DynPart {
public:
    DynPart(const char *name, size_t size) : size_(size) {
        buf_ = static_cast<char *>(std::aligned_alloc(64, mem::round_up(size, 64)));
        EXPECT_EQ(x_mem_part_create(&h_, name, buf_, size_, 0), OSR_OK);
    }
    ~DynPart() {
        if (h_ != NULL_HANDLE) {
            EXPECT_EQ(x_mem_part_delete(h_), OSR_OK);
        }
        std::free(buf_);
    }
    DynPart(const DynPart &) = delete;
    DynPart &operator=(const DynPart &) = delete;

    HANDLE_T h() const { return h_; }
    void forget() { h_ = NULL_HANDLE; }

private:
    size_t size_;
    char *buf_;
    HANDLE_T h_ = NULL_HANDLE;
};

// Alloc+free pairs enough for the calling thread to hold the bias.
void earn(HANDLE_T h) {
    for (int i = 0; i < kEarn; ++i) x_mem_free(x_mem_part_alloc(h, 40));
}

uint32_t grants() { return seam::counted(seam::Count::kBiasGrant); }
uint32_t revokes() { return seam::counted(seam::Count::kBiasRevoke); }

// The lock itself: a thread that holds the bias and is inside its section
// keeps any other thread out until it leaves, and another thread's taking
// never lets two in.
TEST(BiasedLock, AnotherThreadWaitsUntilTheOwnerLeaves) {
    if (!tvmw::os::drv_lock_bias_usable()) GTEST_SKIP() << "no process-wide barrier on this kernel";
    tvmw::os::DrvLock *lock = tvmw::os::drv_lock_create_biased();
    ASSERT_NE(lock, nullptr);
    for (int i = 0; i < kEarn; ++i) {
        tvmw::os::drv_lock(lock);
        tvmw::os::drv_unlock(lock);
    }
    uint32_t revokes_before = revokes();
    tvmw::os::drv_lock(lock);  // inside the biased section
    std::mutex m;
    std::condition_variable cv;
    bool other_in = false;
    std::thread other([&] {
        tvmw::os::drv_lock(lock);
        {
            std::lock_guard<std::mutex> g(m);
            other_in = true;
        }
        cv.notify_all();
        tvmw::os::drv_unlock(lock);
    });
    // The other thread has cleared the bias and waits for this one.
    while (revokes() == revokes_before) std::this_thread::yield();
    {
        std::unique_lock<std::mutex> g(m);
        EXPECT_FALSE(cv.wait_for(g, std::chrono::milliseconds(50), [&] { return other_in; }));
    }
    tvmw::os::drv_unlock(lock);
    other.join();
    EXPECT_TRUE(other_in);
    // And this thread, without the bias now, takes it through the word.
    tvmw::os::drv_lock(lock);
    tvmw::os::drv_unlock(lock);
    tvmw::os::drv_lock_destroy(lock);
}

TEST(BiasedPartition, AnotherThreadSeesEveryBlockTheOwnerHoldsAndEveryMerge) {
    if (!tvmw::os::drv_lock_bias_usable()) GTEST_SKIP() << "no process-wide barrier on this kernel";
    DynPart part("bias_dyn", 8192);
    const Stats fresh = stats_of(part.h());
    std::vector<void *> held(3, nullptr);
    std::promise<void> earned;
    std::atomic<bool> go{false};
    uint32_t grants_before = grants();
    std::thread owner([&] {
        earn(part.h());
        for (void *&p : held) p = x_mem_part_alloc(part.h(), 100);
        earned.set_value();
        while (!go.load()) std::this_thread::yield();
        // The owner lost its bias meanwhile; its frees merge as ever.
        for (void *p : held) x_mem_free(p);
    });
    earned.get_future().wait();
    EXPECT_GT(grants(), grants_before);
    uint32_t revokes_before = revokes();
    // The statistics take the partition's lock from another thread.
    Stats during = stats_of(part.h());
    EXPECT_GT(revokes(), revokes_before);
    EXPECT_EQ(during.alloc_blocks, fresh.alloc_blocks + 3);
    EXPECT_EQ(during.free_blocks, 1u);
    // A block this thread takes lies right after the owner's three.
    void *mine = x_mem_part_alloc(part.h(), 100);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(static_cast<char *>(mine) - static_cast<char *>(held[2]), static_cast<ptrdiff_t>(mem::dyn_need(100)));
    go.store(true);
    owner.join();
    x_mem_free(mine);
    // Four neighbours freed by two threads: one free block again.
    Stats after = stats_of(part.h());
    EXPECT_EQ(after.free_blocks, 1u);
    EXPECT_EQ(after.alloc_blocks, fresh.alloc_blocks);
    EXPECT_EQ(after.total_free, fresh.total_free);
    EXPECT_EQ(after.biggest, fresh.biggest);
    EXPECT_EQ(os_mem_scan_mem(part.h()), OSR_OK);
}

TEST(BiasedPartition, OutOfMemoryIsTheSameAnswerForOwnerAndOthers) {
    if (!tvmw::os::drv_lock_bias_usable()) GTEST_SKIP() << "no process-wide barrier on this kernel";
    DynPart part("bias_oom", 2048);
    earn(part.h());  // this thread holds the bias
    std::vector<void *> mine;
    std::thread other([&] {
        // Takes the bias away, then everything there is.
        while (void *p = x_mem_part_alloc(part.h(), 64)) mine.push_back(p);
        while (void *p = x_mem_part_alloc(part.h(), 0)) mine.push_back(p);
    });
    other.join();
    ASSERT_FALSE(mine.empty());
    // Nothing is left for the former owner either, whatever the size.
    EXPECT_EQ(x_mem_part_alloc(part.h(), 0), nullptr);
    EXPECT_EQ(x_mem_part_alloc(part.h(), 64), nullptr);
    // One block freed by this thread is served to it again, and then no more.
    x_mem_free(mine[0]);
    EXPECT_EQ(x_mem_part_alloc(part.h(), 64), mine[0]);
    EXPECT_EQ(x_mem_part_alloc(part.h(), 64), nullptr);
    for (void *p : mine) x_mem_free(p);
    EXPECT_EQ(stats_of(part.h()).free_blocks, 1u);
}

TEST(BiasedPartition, AnOwnerThatEndedLeavesTheLockToTheNextThread) {
    DynPart part("bias_gone", 4096);
    for (int round = 0; round < 3; ++round) {
        std::thread t([&] { earn(part.h()); });
        t.join();
    }
    // The bias of threads that are gone does not stand in anyone's way, nor
    // does a thread record taken over by a new thread.
    void *p = x_mem_part_alloc(part.h(), 40);
    ASSERT_NE(p, nullptr);
    std::thread t([&] {
        earn(part.h());
        x_mem_free(p);
    });
    t.join();
    EXPECT_EQ(stats_of(part.h()).free_blocks, 1u);
    EXPECT_EQ(os_mem_scan_mem(part.h()), OSR_OK);
}

// A partition goes while another thread holds its bias and some of its
// blocks; a new partition in the same descriptor never answers through the
// old bias.
TEST(BiasedPartition, DeleteWhileAnotherThreadHoldsTheBias) {
    const tvmw::test::RotatingValues rotating("the deleted partition's handle must name nothing, not the new one");
    std::vector<char> area(4096 + 64);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_mem_part_create(&h, "bias_del", area.data(), 4096, 0), OSR_OK);
    void *kept = nullptr;
    std::promise<void> earned;
    std::atomic<bool> go{false};
    HANDLE_T h2 = NULL_HANDLE;
    void *from_new = nullptr;
    std::thread owner([&] {
        earn(h);
        kept = x_mem_part_alloc(h, 40);
        earned.set_value();
        while (!go.load()) std::this_thread::yield();
        // The old handle answers nothing; the new partition serves.
        EXPECT_EQ(x_mem_part_alloc(h, 40), nullptr);
        from_new = x_mem_part_alloc(h2, 40);
        earn(h2);
    });
    earned.get_future().wait();
    ASSERT_NE(kept, nullptr);
    // Delete does not wait for the blocks out: the area is the caller's.
    EXPECT_EQ(x_mem_part_delete(h), OSR_OK);
    std::vector<char> area2(4096 + 64);
    ASSERT_EQ(x_mem_part_create(&h2, "bias_del2", area2.data(), 4096, 0), OSR_OK);
    go.store(true);
    owner.join();
    ASSERT_NE(from_new, nullptr);
    EXPECT_GE(static_cast<char *>(from_new), area2.data());
    EXPECT_LT(static_cast<char *>(from_new), area2.data() + area2.size());
    Stats s = stats_of(h2);
    EXPECT_EQ(s.alloc_blocks, 3u);  // the partition's own two and from_new
    x_mem_free(from_new);
    EXPECT_EQ(stats_of(h2).free_blocks, 1u);
    EXPECT_EQ(x_mem_part_delete(h2), OSR_OK);
}

// Four threads take and give blocks of sizes up to max_size, each writing
// its tag into the blocks it holds, in runs long enough to earn a bias and
// overlapping with the others'. Counts blocks found with another holder's
// tag (handed out twice) and failed allocations.
struct Hammered {
    int clashes = 0;
    int nulls = 0;
};

template <typename Alloc, typename Free>
Hammered hammer(Alloc take, Free give, size_t max_size) {
    constexpr uint32_t kTagBase = 0xC0FFEE00u;
    const int rounds = tvmw::test::loop_count(20000);
    std::atomic<int> clashes{0}, nulls{0};
    auto tag_of = [](void *p) {
        uint32_t tag;
        std::memcpy(&tag, p, sizeof tag);
        return tag;
    };
    auto set_tag = [](void *p, uint32_t tag) { std::memcpy(p, &tag, sizeof tag); };
    std::vector<std::thread> ts;
    for (uint32_t id = kTagBase + 1; id <= kTagBase + 4; ++id) {
        ts.emplace_back([&, id] {
            std::vector<void *> held;
            uint32_t seed = id * 2654435761u;
            for (int i = 0; i < rounds; ++i) {
                seed = seed * 1103515245u + 12345u;
                if ((seed >> 10) % 512 == 0) std::this_thread::yield();
                if (held.size() < 16 && (seed >> 16) % 3 != 0) {
                    void *p = take(4 + (seed >> 20) % max_size);
                    if (p == nullptr) {
                        ++nulls;
                        continue;
                    }
                    if ((tag_of(p) & 0xFFFFFF00u) == kTagBase) ++clashes;
                    set_tag(p, id);
                    held.push_back(p);
                } else if (!held.empty()) {
                    // Freed in another order than taken.
                    auto it = held.begin() + static_cast<ptrdiff_t>((seed >> 8) % held.size());
                    void *p = *it;
                    held.erase(it);
                    if (tag_of(p) != id) ++clashes;
                    set_tag(p, 0);
                    give(p);
                }
            }
            for (void *p : held) {
                set_tag(p, 0);
                give(p);
            }
        });
    }
    for (std::thread &t : ts) t.join();
    return Hammered{clashes.load(), nulls.load()};
}

// Threads take turns and overlap on one partition: no block is handed out
// twice, and at the end everything has merged back.
TEST(BiasedPartition, SharedByFourThreadsNoBlockTwiceAndAllMerged) {
    DynPart part("bias_four", 64 * 1024);
    const Stats fresh = stats_of(part.h());
    Hammered r = hammer([&](size_t size) { return x_mem_part_alloc(part.h(), size); }, x_mem_free, 200);
    EXPECT_EQ(r.clashes, 0);
    EXPECT_EQ(r.nulls, 0);
    Stats after = stats_of(part.h());
    EXPECT_EQ(after.free_blocks, 1u);
    EXPECT_EQ(after.alloc_blocks, fresh.alloc_blocks);
    EXPECT_EQ(after.biggest, fresh.biggest);
    EXPECT_EQ(os_mem_scan_mem(part.h()), OSR_OK);
}

// The small-block allocator under one biased lock: threads that take turns
// get blocks from the same lists, in the same order, as one thread would.
class BiasedSsma : public ::testing::Test {
protected:
    void SetUp() override {
        tvmw::os::ssma_reset();
        ASSERT_EQ(ssma_init(area_.data(), static_cast<uint32_t>(area_.size())), area_.data());
    }
    void TearDown() override { tvmw::os::ssma_reset(); }
    std::vector<unsigned char> area_ = std::vector<unsigned char>(256 * 1024);
};

TEST_F(BiasedSsma, ABlockFreedByTheOwnerIsTheNextAnotherThreadGets) {
    for (int i = 0; i < kEarn; ++i) ssma_free(ssma_alloc(40));
    void *p = ssma_alloc(40);
    ASSERT_NE(p, nullptr);
    ssma_free(p);
    void *q = nullptr;
    std::thread t([&] { q = ssma_alloc(40); });
    t.join();
    EXPECT_EQ(q, p);
    // And back: the other thread's free heads this thread's next block.
    std::thread t2([&] { ssma_free(q); });
    t2.join();
    EXPECT_EQ(ssma_alloc(40), p);
    ssma_free(p);
}

TEST_F(BiasedSsma, FourThreadsNoBlockTwice) {
    Hammered r = hammer([](size_t size) { return ssma_alloc(static_cast<uint32_t>(size)); }, ssma_free, 500);
    EXPECT_EQ(r.clashes, 0);
    EXPECT_EQ(r.nulls, 0);
}

}  // namespace biased
}  // namespace
