// test-labels: threads
// test-program: own (forks a child that goes on without exec: no other thread may run)
// Fixed-block partitions shared by several threads: every thread keeps a few
// free blocks for itself, yet the partition answers as one pool.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "os/mem_lib.h"
#include "os/os_seams.h"
#include "os/os_env.h"
#include "x_mem.h"
#include "x_os_cli.h"

namespace {

namespace mem = tvmw::os::mem;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

constexpr size_t kBlock = 32;
constexpr size_t kStride = kBlock + mem::kFixHdr;

// A fixed-block partition of exactly `blocks` blocks over memory the test
// owns.
class FixedPart {
public:
    FixedPart(const char *name, size_t blocks) : size_(blocks * kStride) {
        buf_ = static_cast<char *>(std::aligned_alloc(64, mem::round_up(size_, 64)));
        std::memset(buf_, 0, size_);
        EXPECT_EQ(x_mem_part_create(&h_, name, buf_, size_, kBlock), OSR_OK);
    }
    ~FixedPart() {
        drop();
        std::free(buf_);
    }
    FixedPart(const FixedPart &) = delete;
    FixedPart &operator=(const FixedPart &) = delete;

    void drop() {
        if (h_ != NULL_HANDLE) {
            EXPECT_EQ(x_mem_part_delete(h_), OSR_OK);
            h_ = NULL_HANDLE;
        }
    }
    HANDLE_T h() const { return h_; }
    bool holds(const void *p) const {
        return static_cast<const char *>(p) >= buf_ && static_cast<const char *>(p) < buf_ + size_;
    }

private:
    size_t size_;
    char *buf_;
    HANDLE_T h_ = NULL_HANDLE;
};

struct Counts {
    uint32_t free_blocks = 0;
    uint32_t alloc_blocks = 0;
};

Counts counts_of(HANDLE_T h) {
    Counts c;
    size_t total = 0, biggest = 0, size = 0, block = 0;
    char name[17];
    EXPECT_EQ(os_mem_cli_stats(h, &total, &biggest, &c.free_blocks, &c.alloc_blocks, &size, &block, name), OSR_OK);
    return c;
}

// A thread that runs the steps it is handed, one at a time, and stays alive
// (with whatever blocks it keeps) until it is destroyed.
class Helper {
public:
    Helper() : t_([this] { loop(); }) {}
    ~Helper() {
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
        }
        cv_.notify_all();
        t_.join();
    }
    void run(std::function<void()> step) {
        std::unique_lock<std::mutex> g(m_);
        step_ = std::move(step);
        cv_.notify_all();
        cv_.wait(g, [this] { return !step_; });
    }

private:
    void loop() {
        std::unique_lock<std::mutex> g(m_);
        for (;;) {
            cv_.wait(g, [this] { return stop_ || step_; });
            if (step_) {
                step_();
                step_ = nullptr;
                cv_.notify_all();
                continue;
            }
            return;
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> step_;
    bool stop_ = false;
    std::thread t_;
};

std::vector<void *> take_all(HANDLE_T h) {
    std::vector<void *> got;
    while (void *p = x_mem_part_alloc(h, kBlock)) got.push_back(p);
    return got;
}

void free_all(const std::vector<void *> &ps) {
    for (void *p : ps) x_mem_free(p);
}

TEST(FixedShared, BlocksFreedByAnotherThreadAreServedToThisOne) {
    const size_t n = 40;
    FixedPart part("fx_served", n);
    Helper other;
    other.run([&] { free_all(take_all(part.h())); });
    // The other thread is alive and keeps what it freed; all of it is still
    // there for this thread, and then nothing more.
    std::vector<void *> got = take_all(part.h());
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(std::set<void *>(got.begin(), got.end()).size(), n);
    for (void *p : got) EXPECT_TRUE(part.holds(p));
    EXPECT_EQ(x_mem_part_alloc(part.h(), 1), nullptr);
    Counts c = counts_of(part.h());
    EXPECT_EQ(c.alloc_blocks, n);
    EXPECT_EQ(c.free_blocks, 0u);
    free_all(got);
}

// A partition that stays exhausted is a normal state: its allocations answer
// NULL from the list without taking every thread's blocks back each time,
// and a block freed meanwhile, by any thread, is still found.
TEST(FixedShared, AnExhaustedPartitionAnswersWithoutADrainEachTime) {
    namespace seam = tvmw::os::seam;
    const size_t n = 8;
    FixedPart part("fx_dry", n);
    Helper other;
    std::vector<void *> theirs;
    other.run([&] { theirs = take_all(part.h()); });
    ASSERT_EQ(theirs.size(), n);
    const uint32_t before = seam::counted(seam::Count::kCacheBarrier);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(x_mem_part_alloc(part.h(), 1), nullptr);
    EXPECT_LE(seam::counted(seam::Count::kCacheBarrier) - before, 1u);
    // Freed by the thread that keeps blocks of the partition: served here.
    other.run([&] { x_mem_free(theirs[3]); });
    EXPECT_EQ(x_mem_part_alloc(part.h(), 1), theirs[3]);
    EXPECT_EQ(x_mem_part_alloc(part.h(), 1), nullptr);
    // Freed by this thread: served to the other one.
    void *mine = theirs[3];
    x_mem_free(mine);
    void *got = nullptr;
    other.run([&] { got = x_mem_part_alloc(part.h(), 1); });
    EXPECT_EQ(got, mine);
    // Once most blocks are back the caches serve again, and the partition
    // still answers as one pool.
    other.run([&] { free_all(theirs); });
    std::vector<void *> all = take_all(part.h());
    EXPECT_EQ(all.size(), n);
    free_all(all);
    Counts c = counts_of(part.h());
    EXPECT_EQ(c.alloc_blocks, 0u);
    EXPECT_EQ(c.free_blocks, n);
}

TEST(FixedShared, CountsIncludeBlocksOtherThreadsKeep) {
    const size_t n = 50;
    FixedPart part("fx_counts", n);
    Helper other;
    std::vector<void *> held;
    other.run([&] {
        for (int i = 0; i < 7; ++i) held.push_back(x_mem_part_alloc(part.h(), kBlock));
        x_mem_free(held[0]);
        x_mem_free(held[1]);
        x_mem_free(held[2]);
    });
    Counts c = counts_of(part.h());
    EXPECT_EQ(c.alloc_blocks, 4u);
    EXPECT_EQ(c.free_blocks, n - 4);
    // A block taken by one thread and freed by another counts once.
    void *mine = x_mem_part_alloc(part.h(), kBlock);
    ASSERT_NE(mine, nullptr);
    other.run([&] { x_mem_free(mine); });
    c = counts_of(part.h());
    EXPECT_EQ(c.alloc_blocks, 4u);
    other.run([&] {
        for (size_t i = 3; i < held.size(); ++i) x_mem_free(held[i]);
    });
    c = counts_of(part.h());
    EXPECT_EQ(c.alloc_blocks, 0u);
    EXPECT_EQ(c.free_blocks, n);
}

TEST(FixedShared, AThreadThatEndsGivesItsBlocksBack) {
    const size_t n = 24;
    FixedPart part("fx_exit", n);
    const mem::PartDesc *d = mem::part_of_handle(part.h());
    ASSERT_NE(d, nullptr);
    for (int round = 0; round < 3; ++round) {
        std::thread t([&] { free_all(take_all(part.h())); });
        t.join();
        // The descriptor counts blocks a thread keeps as taken, and the
        // statistics below would take them back themselves: only the thread's
        // own hand-back at its end brings this count to n.
        EXPECT_EQ(d->ui4_free_count, n);
    }
    Counts c = counts_of(part.h());
    EXPECT_EQ(c.free_blocks, n);
    std::vector<void *> got = take_all(part.h());
    EXPECT_EQ(got.size(), n);
    free_all(got);
}

TEST(FixedShared, AForkedChildGetsEveryBlock) {
    const size_t n = 30;
    FixedPart part("fx_fork", n);
    Helper other;
    other.run([&] { free_all(take_all(part.h())); });
    // The child has no thread that keeps the blocks, but their blocks are
    // still there to take back.
    pid_t pid = fork();
    if (pid == 0) _exit(static_cast<int>(take_all(part.h()).size()));
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(static_cast<size_t>(WEXITSTATUS(status)), n);
}

TEST(FixedShared, ANewPartitionAtTheSameSlotNeverServesOldBlocks) {
    Helper other;
    for (int round = 0; round < 3; ++round) {
        auto first = std::make_unique<FixedPart>("fx_old", 30);
        // Both threads keep blocks of the first partition when it goes.
        other.run([&] { free_all(take_all(first->h())); });
        free_all(take_all(first->h()));
        const uint8_t slot = mem::part_of_handle(first->h())->ui1_index;
        first->drop();
        FixedPart second("fx_new", 20);
        ASSERT_EQ(mem::part_of_handle(second.h())->ui1_index, slot) << "the test needs the same descriptor";
        std::vector<void *> got;
        other.run([&] { got = take_all(second.h()); });
        std::vector<void *> rest = take_all(second.h());
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got.size(), 20u);
        for (void *p : got) EXPECT_TRUE(second.holds(p));
        EXPECT_EQ(std::set<void *>(got.begin(), got.end()).size(), got.size());
        free_all(got);
    }
}

// Threads that together never hold more blocks than the partition has must
// never see NULL, however many free blocks the others keep; no block is
// handed to two holders at once. A shared budget bounds the blocks taken and
// not yet freed; blocks also change hands between threads.
TEST(FixedShared, NoFalseExhaustionAndNoBlockTwiceUnderLoad) {
    constexpr int kThreads = 4;
    constexpr size_t kHoldMax = 12;
    const size_t n = 36;
    FixedPart part("fx_load", n);
    std::atomic<int> budget{static_cast<int>(n)};
    // Every block carries the id of its holder behind the free list's link.
    constexpr size_t kTag = 16;
    auto tag_of = [](void *p) {
        uint32_t tag;
        std::memcpy(&tag, static_cast<char *>(p) + kTag, sizeof tag);
        return tag;
    };
    auto set_tag = [](void *p, uint32_t tag) { std::memcpy(static_cast<char *>(p) + kTag, &tag, sizeof tag); };
    auto give_back = [&](void *p) {
        set_tag(p, 0);
        x_mem_free(p);
        budget.fetch_add(1);
    };
    std::mutex swap_m;
    std::vector<void *> swap;  // blocks handed from one thread to another
    std::atomic<int> nulls{0}, clashes{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            const uint32_t id = static_cast<uint32_t>(t) + 1;
            std::vector<void *> held;
            uint32_t seed = id * 2654435761u;
            for (int i = 0; i < 20000; ++i) {
                seed = seed * 1103515245u + 12345u;
                if (held.size() < kHoldMax && (seed >> 16) % 3 != 0) {
                    if (budget.fetch_sub(1) <= 0) {
                        budget.fetch_add(1);
                        continue;
                    }
                    void *p = x_mem_part_alloc(part.h(), kBlock);
                    if (p == nullptr) {
                        ++nulls;
                        budget.fetch_add(1);
                        continue;
                    }
                    if (tag_of(p) != 0) ++clashes;
                    set_tag(p, id);
                    held.push_back(p);
                } else if (!held.empty()) {
                    void *p = held.back();
                    held.pop_back();
                    if (tag_of(p) != id) ++clashes;
                    if ((seed >> 20) % 4 == 0) {
                        set_tag(p, 0xFFFFFFFFu);  // in transit
                        std::lock_guard<std::mutex> g(swap_m);
                        swap.push_back(p);
                    } else {
                        give_back(p);
                    }
                }
                void *q = nullptr;
                {
                    std::lock_guard<std::mutex> g(swap_m);
                    if (!swap.empty() && (seed >> 24) % 2 == 0) {
                        q = swap.back();
                        swap.pop_back();
                    }
                }
                if (q != nullptr) {
                    if (tag_of(q) != 0xFFFFFFFFu) ++clashes;
                    give_back(q);
                }
            }
            for (void *p : held) give_back(p);
        });
    }
    for (std::thread &t : ts) t.join();
    for (void *p : swap) give_back(p);
    EXPECT_EQ(nulls.load(), 0);
    EXPECT_EQ(clashes.load(), 0);
    Counts c = counts_of(part.h());
    EXPECT_EQ(c.free_blocks, n);
    EXPECT_EQ(c.alloc_blocks, 0u);
}

}  // namespace
