// Per-thread block caches of fixed-block partitions.
//
// A cache has one owner, the thread, and is otherwise touched only by a
// thread that takes its blocks back (a drain: an allocation that found the
// partition's list empty, the statistics, a partition being deleted). The
// owner works inside a short section: it stores `busy`, then reads `req`. A
// drainer stores `req` on every cache of the partition, makes every running
// thread of the process pass a full memory barrier (membarrier), then waits
// until each owner is out of its section. After that barrier an owner was
// either seen busy or sees the request, so the two never use a cache at
// once, and the owner's path needs no lock and no atomic read-modify-write.
// Until the drain ends, owners take and give blocks through the list under
// the partition's lock. Without membarrier no cache is made and every call
// takes that lock.
//
// The descriptor's counts treat cached blocks as allocated; a drain makes
// them exact again.
//
// A partition that stays exhausted must not pay a process-wide barrier on
// every allocation. A drain of an allocation marks the partition drying
// before it freezes the caches, and dry (under the partition's lock) once the
// caches' blocks are on the list. From drying on no block enters a cache
// (frees go to the list, refills take one block), so while it is dry the
// list alone answers and an allocation that finds it empty answers NULL
// without a drain. A free that leaves plenty of blocks on the list ends the
// dry spell.
#include "os/mem_fixed.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "os/os_seams.h"
#include "x_dbg.h"

namespace tvmw::os::mem {

char *fix_link(const char *pc_user) {
    char *next;
    std::memcpy(&next, pc_user, sizeof next);
    return next;
}

void fix_set_link(char *pc_user, char *pc_next) { std::memcpy(pc_user, &pc_next, sizeof pc_next); }

namespace {

constexpr uint32_t kCacheMax = 32;  // blocks a thread keeps of one partition
constexpr uint32_t kRefill = 16;    // most blocks taken from the list at once

struct FixCache {
    std::atomic<uint32_t> busy;  // the owner is inside its section
    std::atomic<uint32_t> req;   // a drainer wants the blocks
    char *pc_head;               // cached blocks, linked through their first bytes
    uint32_t ui4_count;
    uint32_t ui4_gen;   // generation of the partition served; 0: none
    FixCache *pt_next;  // the caches of one partition (g_reg_lock)
    FixCache *pt_prev;
};

struct ThreadCaches {
    FixCache at[kParts];
};

struct Chain {
    char *pc_head = nullptr;
    char *pc_tail = nullptr;
    uint32_t ui4_count = 0;
};

std::mutex g_reg_lock;  // the lists below, drains and thread exits
FixCache *g_reg[kParts];
// Generation of the fixed-block partition at each index; 0: none.
std::atomic<uint32_t> g_gen[kParts];
std::atomic<uint32_t> g_gen_seq{0};
// Dry partitions (see the top of this file), by index.
enum Dryness : uint8_t { kWet = 0, kDrying = 1, kDry = 2 };
std::atomic<uint8_t> g_dry[kParts];

ThreadCaches *const kNoCaches = reinterpret_cast<ThreadCaches *>(uintptr_t{1});
// One pointer read without a call into the dynamic linker.
__thread ThreadCaches *t_caches __attribute__((tls_model("initial-exec"))) = nullptr;

pthread_once_t g_once = PTHREAD_ONCE_INIT;
pthread_key_t g_exit_key;
bool g_usable = false;  // written once, by setup under g_once

long membarrier_call(int i_cmd) { return syscall(__NR_membarrier, i_cmd, 0, 0); }

void caches_exit(void *pv);

// In a forked child only the forking thread lives on: no other owner is
// inside a section, and the registry's lock may have been held by a thread
// that is gone.
void after_fork_child() {
    new (&g_reg_lock) std::mutex();
    for (FixCache *head : g_reg) {
        for (FixCache *e = head; e != nullptr; e = e->pt_next) e->busy.store(0, std::memory_order_relaxed);
    }
}

void setup() {
    if (membarrier_call(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) != 0) return;
    if (pthread_key_create(&g_exit_key, caches_exit) != 0) return;
    if (pthread_atfork(nullptr, nullptr, after_fork_child) != 0) return;
    g_usable = true;
}

// Every running thread of the process passes a full memory barrier.
void barrier_all() {
    seam::count(seam::Count::kCacheBarrier);
    if (membarrier_all()) return;
    // Without the barrier a drain could take blocks an owner is using.
    fatal("mem_lib", __LINE__, kAbortNoBarrier);
}

// The calling thread's caches, made at its first use; kNoCaches when it
// cannot have any.
[[gnu::noinline]] ThreadCaches *caches_make() {
    ThreadCaches *tc = t_caches;
    if (tc == nullptr) {
        pthread_once(&g_once, setup);
        tc = kNoCaches;
        if (g_usable) {
            void *pv = std::calloc(1, sizeof(ThreadCaches));
            if (pv != nullptr && pthread_setspecific(g_exit_key, pv) == 0) {
                tc = new (pv) ThreadCaches{};
            } else {
                std::free(pv);
            }
        }
        t_caches = tc;
    }
    return tc;
}

inline FixCache *cache_for(uint8_t ui1_index) {
    ThreadCaches *tc = t_caches;
    if (__builtin_expect(tc == nullptr, 0)) tc = caches_make();
    return tc != kNoCaches ? &tc->at[ui1_index] : nullptr;
}

// The owner's section; false (and out again) when a drain is asked for.
bool enter(FixCache *e) {
    e->busy.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (e->req.load(std::memory_order_acquire) == 0) return true;
    e->busy.store(0, std::memory_order_release);
    return false;
}

void leave(FixCache *e) { e->busy.store(0, std::memory_order_release); }

// Inside the owner's section.
char *cache_pop(FixCache *e) {
    char *u = e->pc_head;
    e->pc_head = fix_link(u);
    --e->ui4_count;
    return u;
}

void cache_push(FixCache *e, char *pc_user) {
    fix_set_link(pc_user, e->pc_head);
    e->pc_head = pc_user;
    ++e->ui4_count;
}

// --- the partition's list (its lock held) ---------------------------------

char *list_pop(PartDesc *d) {
    BucketList &l = d->at_bucket[0];
    char *u = reinterpret_cast<char *>(l.pt_first);
    if (u != nullptr) l.pt_first = layout_at<DynHdr>(fix_link(u));
    return u;
}

void count_out(PartDesc *d, uint32_t n) {
    d->ui4_alloc_count += n;
    d->ui4_free_count -= n;
}

void list_put_chain(PartDesc *d, const Chain &c) {
    if (c.ui4_count == 0) return;
    BucketList &l = d->at_bucket[0];
    fix_set_link(c.pc_tail, reinterpret_cast<char *>(l.pt_first));
    l.pt_first = layout_at<DynHdr>(c.pc_head);
    d->ui4_alloc_count -= c.ui4_count;
    d->ui4_free_count += c.ui4_count;
}

char *list_take_one(PartDesc *d) {
    char *u = list_pop(d);
    if (u != nullptr) count_out(d, 1);
    return u;
}

// --- caches -------------------------------------------------------------

void reg_unlink(FixCache *e, uint32_t ui4_index) {
    if (e->pt_prev != nullptr) {
        e->pt_prev->pt_next = e->pt_next;
    } else {
        g_reg[ui4_index] = e->pt_next;
    }
    if (e->pt_next != nullptr) e->pt_next->pt_prev = e->pt_prev;
    e->pt_next = e->pt_prev = nullptr;
}

Chain chain_of(FixCache *e) {
    Chain c;
    c.pc_head = e->pc_head;
    for (char *b = e->pc_head; b != nullptr; b = fix_link(b)) {
        c.pc_tail = b;
        ++c.ui4_count;
    }
    e->pc_head = nullptr;
    e->ui4_count = 0;
    return c;
}

void chain_append(Chain *pt_into, const Chain &c) {
    if (c.ui4_count == 0) return;
    if (pt_into->ui4_count == 0) {
        *pt_into = c;
        return;
    }
    fix_set_link(pt_into->pc_tail, c.pc_head);
    pt_into->pc_tail = c.pc_tail;
    pt_into->ui4_count += c.ui4_count;
}

void wait_idle(FixCache *e) {
    for (uint32_t spins = 0; e->busy.load(std::memory_order_acquire) != 0; ++spins) {
        if (spins >= 64) sched_yield();
    }
}

// Empties every cache of a partition index into one chain and leaves them
// frozen: until thaw their owners use the partition's list (g_reg_lock
// held throughout). Freezing all of them before any is used again is what
// makes an empty answer true: a block freed meanwhile lands on the list,
// never in a cache already looked at.
Chain freeze(uint32_t ui4_index) {
    Chain all;
    FixCache *head = g_reg[ui4_index];
    if (head == nullptr) return all;
    for (FixCache *e = head; e != nullptr; e = e->pt_next) e->req.store(1, std::memory_order_seq_cst);
    barrier_all();
    for (FixCache *e = head; e != nullptr; e = e->pt_next) {
        wait_idle(e);
        chain_append(&all, chain_of(e));
    }
    return all;
}

void thaw(uint32_t ui4_index) {
    for (FixCache *e = g_reg[ui4_index]; e != nullptr; e = e->pt_next) e->req.store(0, std::memory_order_release);
}

// No block may enter a cache of the partition.
inline bool dry(uint8_t ui1_index) { return g_dry[ui1_index].load(std::memory_order_relaxed) != kWet; }

// The partition's lock held: the list is empty and no cache holds a block.
inline bool dry_and_empty(const PartDesc *d) {
    return d->at_bucket[0].pt_first == nullptr && g_dry[d->ui1_index].load(std::memory_order_relaxed) == kDry;
}

// Frozen caches stop serving their partition for good.
void unregister_all(uint32_t ui4_index) {
    for (FixCache *e = g_reg[ui4_index]; e != nullptr;) {
        FixCache *next = e->pt_next;
        e->ui4_gen = 0;
        e->pt_next = e->pt_prev = nullptr;
        e->req.store(0, std::memory_order_release);
        e = next;
    }
    g_reg[ui4_index] = nullptr;
}

// Makes e serve the partition of generation gen; false when that partition
// is gone.
bool join(FixCache *e, PartDesc *d, uint32_t ui4_gen) {
    std::lock_guard<std::mutex> reg(g_reg_lock);
    uint8_t i = d->ui1_index;
    if (ui4_gen == 0 || g_gen[i].load(std::memory_order_relaxed) != ui4_gen) return false;
    if (e->ui4_gen == ui4_gen) return true;
    e->pc_head = nullptr;
    e->ui4_count = 0;
    e->pt_prev = nullptr;
    e->pt_next = g_reg[i];
    if (e->pt_next != nullptr) e->pt_next->pt_prev = e;
    g_reg[i] = e;
    e->ui4_gen = ui4_gen;
    return true;
}

// The last resort before NULL: every thread's cached blocks go back to the
// list, unless the partition is dry and the list alone is the answer.
char *take_back_and_take(PartDesc *d) {
    uint8_t i = d->ui1_index;
    {
        DrvLockGuard guard(d->pt_lock);
        if (g_dry[i].load(std::memory_order_relaxed) == kDry) return list_take_one(d);
    }
    std::lock_guard<std::mutex> reg(g_reg_lock);
    // Before the freeze: every owner section after its barrier sees it.
    g_dry[i].store(kDrying, std::memory_order_seq_cst);
    Chain c = freeze(i);
    char *u;
    {
        DrvLockGuard guard(d->pt_lock);
        list_put_chain(d, c);
        g_dry[i].store(kDry, std::memory_order_relaxed);
        u = list_take_one(d);
    }
    thaw(i);
    return u;
}

// A block freed to the list of a dry partition; the partition stops being
// dry once the list holds more than any cache keeps.
void list_give_one(PartDesc *d, char *pc_user) {
    DrvLockGuard guard(d->pt_lock);
    list_put_chain(d, Chain{pc_user, pc_user, 1});
    uint8_t expected = kDry;
    if (d->ui4_free_count >= kCacheMax) g_dry[d->ui1_index].compare_exchange_strong(expected, kWet);
}

// Fills an empty cache from the list (partition lock) and answers one
// block. Takes at most half of what is listed, so two threads sharing a
// small partition do not keep taking it from each other. *pb_none tells an
// empty answer that needs no drain.
char *refill(PartDesc *d, FixCache *e, bool *pb_none) {
    DrvLockGuard guard(d->pt_lock);
    uint32_t listed = d->ui4_free_count;
    char *u = list_pop(d);
    if (u == nullptr) {
        *pb_none = dry_and_empty(d);
        return nullptr;
    }
    uint32_t want = listed / 2 < kRefill ? listed / 2 : kRefill;
    if (dry(d->ui1_index)) want = 1;
    uint32_t n = 1;
    for (; n < want; ++n) {
        char *b = list_pop(d);
        if (b == nullptr) break;
        cache_push(e, b);
    }
    count_out(d, n);
    return u;
}

// Gives half of a full cache back to the list (partition lock).
void flush_half(PartDesc *d, FixCache *e) {
    Chain c;
    while (c.ui4_count < kCacheMax / 2 && e->pc_head != nullptr) {
        char *b = cache_pop(e);
        if (c.pc_tail == nullptr) c.pc_tail = b;
        fix_set_link(b, c.pc_head);
        c.pc_head = b;
        ++c.ui4_count;
    }
    DrvLockGuard guard(d->pt_lock);
    list_put_chain(d, c);
}

void caches_exit(void *pv) {
    ThreadCaches *tc = static_cast<ThreadCaches *>(pv);
    t_caches = kNoCaches;
    {
        std::lock_guard<std::mutex> reg(g_reg_lock);
        MemGlobal *m = mem_global();
        for (uint32_t i = 0; i < kParts; ++i) {
            FixCache *e = &tc->at[i];
            if (e->ui4_gen == 0) continue;
            reg_unlink(e, i);
            // A matching generation means the partition is live: a delete
            // forgets its caches under g_reg_lock before it ends the lock.
            if (m != nullptr && g_gen[i].load(std::memory_order_relaxed) == e->ui4_gen) {
                PartDesc *d = &m->at_desc[i];
                Chain c = chain_of(e);
                DrvLockGuard guard(d->pt_lock);
                list_put_chain(d, c);
            }
        }
    }
    tc->~ThreadCaches();
    std::free(tc);
}

// The full paths: first use of a partition by this thread, an empty or
// full cache, a drain in progress, or no caches at all.
[[gnu::noinline]] char *take_slow(PartDesc *d) {
    uint8_t i = d->ui1_index;
    if (FixCache *e = cache_for(i)) {
        uint32_t gen = g_gen[i].load(std::memory_order_relaxed);
        for (int tries = 0; tries < 2 && enter(e); ++tries) {
            if (e->ui4_gen == gen) {
                bool none = false;
                char *u = e->pc_head != nullptr ? cache_pop(e) : refill(d, e, &none);
                leave(e);
                return u != nullptr || none ? u : take_back_and_take(d);
            }
            leave(e);
            if (!join(e, d, gen)) break;
        }
    }
    char *u;
    {
        DrvLockGuard guard(d->pt_lock);
        u = list_take_one(d);
    }
    return u != nullptr ? u : take_back_and_take(d);
}

[[gnu::noinline]] void give_slow(PartDesc *d, char *pc_user) {
    uint8_t i = d->ui1_index;
    if (FixCache *e = cache_for(i)) {
        uint32_t gen = g_gen[i].load(std::memory_order_relaxed);
        for (int tries = 0; tries < 2 && enter(e); ++tries) {
            if (e->ui4_gen == gen) {
                if (dry(i)) {
                    leave(e);
                    break;
                }
                if (e->ui4_count >= kCacheMax) flush_half(d, e);
                cache_push(e, pc_user);
                leave(e);
                return;
            }
            leave(e);
            if (!join(e, d, gen)) break;
        }
    }
    list_give_one(d, pc_user);
}

// The calling thread's cache slot for d, or nullptr before its caches are
// made or when it has none.
inline FixCache *cache_slot(const PartDesc *d) {
    ThreadCaches *tc = t_caches;
    if (reinterpret_cast<uintptr_t>(tc) <= reinterpret_cast<uintptr_t>(kNoCaches)) return nullptr;
    return &tc->at[d->ui1_index];
}

// Inside its section a slot serves d when it carries d's generation.
inline bool serves(const FixCache *e, const PartDesc *d) {
    return e->ui4_gen == g_gen[d->ui1_index].load(std::memory_order_relaxed);
}

// The cached paths: one section, no lock, no read-modify-write.
inline char *fix_take(PartDesc *d) {
    if (FixCache *e = cache_slot(d)) {
        if (enter(e)) {
            if (e->pc_head != nullptr && serves(e, d)) {
                char *u = cache_pop(e);
                leave(e);
                return u;
            }
            leave(e);
        }
    }
    return take_slow(d);
}

inline void fix_give(PartDesc *d, char *pc_user) {
    if (FixCache *e = cache_slot(d)) {
        if (enter(e)) {
            if (e->ui4_count < kCacheMax && serves(e, d) && !dry(d->ui1_index)) {
                cache_push(e, pc_user);
                leave(e);
                return;
            }
            leave(e);
        }
    }
    give_slow(d, pc_user);
}

BlkTail *tail_of(void *pv) { return layout_at<BlkTail>(static_cast<char *>(pv) - kFixHdr); }

}  // namespace

void *fix_alloc(PartDesc *d, size_t z_size) {
    if (z_size > d->z_block) return nullptr;
    char *user = fix_take(d);
    if (user != nullptr) tail_of(user)->ui2_mark = kMarkUsed;
    return user;
}

void fix_free(PartDesc *d, void *pv) {
    BlkTail *t = tail_of(pv);
    // The mark was checked by x_mem_free's checks (part_checked_free).
    if (t->ui1_bucket != 0) fatal("mem_lib", __LINE__, kAbortBadBucket);
    t->ui2_mark = kMarkFree;
    fix_give(d, static_cast<char *>(pv));
}

void *fix_realloc(PartDesc *d, void *pv, size_t z_size) { return z_size <= d->z_block ? pv : nullptr; }

void fix_cache_start(PartDesc *d) {
    std::lock_guard<std::mutex> reg(g_reg_lock);
    // Caches left from an earlier partition at this index hold blocks of
    // another area: drop them.
    freeze(d->ui1_index);
    unregister_all(d->ui1_index);
    g_dry[d->ui1_index].store(kWet, std::memory_order_relaxed);
    uint32_t gen;
    do {
        gen = g_gen_seq.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (gen == 0);
    g_gen[d->ui1_index].store(gen, std::memory_order_release);
}

void fix_cache_forget(PartDesc *d) {
    std::lock_guard<std::mutex> reg(g_reg_lock);
    g_gen[d->ui1_index].store(0, std::memory_order_release);
    freeze(d->ui1_index);
    unregister_all(d->ui1_index);
}

FixCacheFreeze::FixCacheFreeze(PartDesc *d) : pt_part_(d) {
    g_reg_lock.lock();
    Chain c = freeze(d->ui1_index);
    if (c.ui4_count != 0) {
        DrvLockGuard guard(d->pt_lock);
        list_put_chain(d, c);
    }
}

FixCacheFreeze::~FixCacheFreeze() {
    thaw(pt_part_->ui1_index);
    g_reg_lock.unlock();
}

}  // namespace tvmw::os::mem
