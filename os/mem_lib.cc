// Memory partitions laid over memory the caller owns: dynamic ones (blocks
// in size buckets, split and merged through neighbour links) and fixed-block
// ones (one free list), up to 32 named partitions in the control block.
#include "os/mem_lib.h"

#include "os/drv_lock.h"
#include "os/mem_fixed.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "x_dbg.h"

namespace tvmw::os::mem {

MemGlobal *g_mem = nullptr;
std::atomic<bool> g_mem_ready{false};
std::atomic<uintptr_t> g_area_lo{UINTPTR_MAX};
std::atomic<uintptr_t> g_area_hi{0};
std::atomic<uint32_t> g_part_version{1};
__thread PartMemo t_part_memo __attribute__((tls_model("initial-exec"))) = {};

namespace {

constexpr char kLib[] = "mem_lib";

bool g_mem_from_heap = false;
DefAlloc g_def{};
std::atomic<DefAlloc *> g_def_ptr{nullptr};

// --- dynamic blocks -------------------------------------------------------

DynHdr *hdr_of(void *pv) { return layout_at<DynHdr>(static_cast<char *>(pv) - kDynHdr); }
void *user_of(DynHdr *h) { return reinterpret_cast<char *>(h) + kDynHdr; }
FreeLinks *links_of(DynHdr *h) { return static_cast<FreeLinks *>(user_of(h)); }
size_t size_of(const DynHdr *h) {
    return static_cast<size_t>(reinterpret_cast<const char *>(h->pt_next) - reinterpret_cast<const char *>(h));
}

void set_tail(BlkTail *t, uint8_t index, uint8_t bucket, uint16_t mark) {
    t->ui1_index = index;
    t->ui1_bucket = bucket;
    t->ui2_ffff = kMarkFFFF;
    t->ui2_mark = mark;
}

// The lowest and highest bucket that may hold free blocks: widened by an
// insertion, narrowed by one when a removal empties the bucket at either end.
void hints_widen(PartDesc *d, uint8_t b) {
    if (b < d->ui1_lo) d->ui1_lo = b;
    if (b > d->ui1_hi) d->ui1_hi = b;
}

void hints_emptied(PartDesc *d, uint8_t b) {
    if (b == d->ui1_lo) ++d->ui1_lo;
    if (b == d->ui1_hi) --d->ui1_hi;
    if (d->ui1_hi < d->ui1_lo) d->ui1_lo = d->ui1_hi;
}

// Keeps the largest block of a bucket last, so a bucket that cannot serve
// is skipped after one comparison.
[[gnu::always_inline]] inline void bucket_insert(PartDesc *d, DynHdr *h) {
    size_t size = size_of(h);
    uint8_t b = bucket_of(size);
    h->t.ui1_bucket = b;
    FreeLinks *l = links_of(h);
    l->z_size = size;
    BucketList &list = d->at_bucket[b];
    if (list.pt_first == nullptr) {
        l->pt_next = l->pt_prev = nullptr;
        list.pt_first = list.pt_last = h;
    } else if (size < links_of(list.pt_last)->z_size) {
        DynHdr *last = list.pt_last;
        DynHdr *before = links_of(last)->pt_prev;
        l->pt_next = last;
        l->pt_prev = before;
        links_of(last)->pt_prev = h;
        if (before != nullptr) {
            links_of(before)->pt_next = h;
        } else {
            list.pt_first = h;
        }
    } else {
        l->pt_prev = list.pt_last;
        l->pt_next = nullptr;
        links_of(list.pt_last)->pt_next = h;
        list.pt_last = h;
    }
    hints_widen(d, b);
}

[[gnu::always_inline]] inline void bucket_remove(PartDesc *d, DynHdr *h) {
    uint8_t b = h->t.ui1_bucket;
    BucketList &list = d->at_bucket[b];
    FreeLinks *l = links_of(h);
    DynHdr *prev = l->pt_prev;
    DynHdr *next = l->pt_next;
    if (prev != nullptr) {
        links_of(prev)->pt_next = next;
    } else {
        list.pt_first = next;
    }
    if (next != nullptr) {
        links_of(next)->pt_prev = prev;
    } else {
        list.pt_last = prev;
    }
    if (prev == nullptr && next == nullptr) hints_emptied(d, b);
}

// Puts neu into its bucket in place of old (both free, old in a bucket):
// what removing old and inserting neu does, without the two walks of the
// links when neu would land where old was. That is the common case of a
// split (the rest of the block taken from) and of a merge (the neighbour
// that absorbs or is absorbed): the block stays the largest, or the one
// just before the largest, of its bucket. neu may be old grown in place.
[[gnu::always_inline]] inline void bucket_replace(PartDesc *d, DynHdr *old, DynHdr *neu) {
    const size_t size = size_of(neu);
    const uint8_t b = bucket_of(size);
    FreeLinks *lo = links_of(old);
    DynHdr *prev = lo->pt_prev;
    DynHdr *next = lo->pt_next;
    // Where insertion would put neu once old is gone: last when it is not
    // smaller than the (new) last, else just before the last.
    const bool same_place = b == old->t.ui1_bucket &&
                            (next == nullptr ? prev == nullptr || size >= links_of(prev)->z_size
                                             : links_of(next)->pt_next == nullptr && size < links_of(next)->z_size);
    if (!same_place) {
        bucket_remove(d, old);
        bucket_insert(d, neu);
        return;
    }
    neu->t.ui1_bucket = b;
    FreeLinks *ln = links_of(neu);
    ln->pt_prev = prev;
    ln->pt_next = next;
    ln->z_size = size;
    BucketList &list = d->at_bucket[b];
    (prev != nullptr ? links_of(prev)->pt_next : list.pt_first) = neu;
    (next != nullptr ? links_of(next)->pt_prev : list.pt_last) = neu;
    // The hints move as the removal and the insertion would move them.
    if (prev == nullptr && next == nullptr) {
        hints_emptied(d, b);
        hints_widen(d, b);
    }
}

void *dyn_alloc(PartDesc *d, size_t z_size) {
    size_t need = dyn_need(z_size);
    if (need == 0) return nullptr;
    BiasedLockGuard guard(d->pt_lock);
    uint8_t b = bucket_of(need);
    if (b < d->ui1_lo) b = d->ui1_lo;
    for (; b <= d->ui1_hi && b < kBuckets; ++b) {
        BucketList &list = d->at_bucket[b];
        if (list.pt_first == nullptr) continue;
        if (b != d->ui1_hi && links_of(list.pt_last)->z_size < need) continue;
        for (DynHdr *h = list.pt_first; h != nullptr; h = links_of(h)->pt_next) {
            size_t size = links_of(h)->z_size;
            if (size < need) continue;
            ++d->ui4_alloc_count;
            if (size - need >= kMinBlock) {
                DynHdr *rest = layout_at<DynHdr>(reinterpret_cast<char *>(h) + need);
                rest->pt_prev = h;
                rest->pt_next = h->pt_next;
                h->pt_next->pt_prev = rest;
                h->pt_next = rest;
                set_tail(&rest->t, d->ui1_index, 0, kMarkFree);
                bucket_replace(d, h, rest);
            } else {
                bucket_remove(d, h);
                --d->ui4_free_count;
            }
            set_tail(&h->t, d->ui1_index, bucket_of(need), kMarkUsed);
            return user_of(h);
        }
    }
    return nullptr;
}

bool in_blocks(const PartDesc *d, const DynHdr *h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    return v % kAlign == 0 && v >= reinterpret_cast<uintptr_t>(d->pc_first) &&
           v <= reinterpret_cast<uintptr_t>(d->pc_last);
}

void invalidate(DynHdr *h) {
    h->pt_prev = reinterpret_cast<DynHdr *>(~static_cast<uintptr_t>(0));
    h->t.ui2_mark = kMarkFree;
}

void dyn_free(PartDesc *d, void *pv) {
    DynHdr *h = hdr_of(pv);
    // The neighbour links change whenever a neighbour is split or merged, so
    // they are checked under the partition's lock.
    BiasedLockGuard guard(d->pt_lock);
    if (!in_blocks(d, h->pt_next)) fatal(kLib, __LINE__, kAbortBadNext);
    if (!in_blocks(d, h->pt_prev)) fatal(kLib, __LINE__, kAbortBadPrev);
    // The dummy and end blocks are never handed out: a pointer to them is
    // not one of the caller's blocks.
    bool own = reinterpret_cast<char *>(h) != d->pc_first && reinterpret_cast<char *>(h) != d->pc_last;
    if (h->t.ui2_mark != kMarkUsed || !own) fatal(kLib, __LINE__, kAbortNotInUse);
    --d->ui4_alloc_count;
    ++d->ui4_free_count;
    // A free neighbour's place in its bucket is taken over by the merged
    // block (the previous one first, as it absorbs h).
    DynHdr *in_bucket = nullptr;
    DynHdr *prev = h->pt_prev;
    if (prev->t.ui2_mark == kMarkFree) {
        prev->pt_next = h->pt_next;
        h->pt_next->pt_prev = prev;
        invalidate(h);
        --d->ui4_free_count;
        h = prev;
        in_bucket = prev;
    }
    DynHdr *next = h->pt_next;
    if (next->t.ui2_mark == kMarkFree) {
        if (in_bucket != nullptr) bucket_remove(d, in_bucket);
        h->pt_next = next->pt_next;
        next->pt_next->pt_prev = h;
        invalidate(next);
        --d->ui4_free_count;
        in_bucket = next;
    }
    if (in_bucket != nullptr) {
        // The bucket byte stays the neighbour's until the relink reads it.
        set_tail(&h->t, d->ui1_index, in_bucket->t.ui1_bucket, kMarkFree);
        bucket_replace(d, in_bucket, h);
    } else {
        set_tail(&h->t, d->ui1_index, 0, kMarkFree);
        bucket_insert(d, h);
    }
}

void *dyn_realloc(PartDesc *d, void *pv, size_t z_size) {
    DynHdr *h = hdr_of(pv);
    size_t usable = static_cast<size_t>(reinterpret_cast<char *>(h->pt_next) - static_cast<char *>(pv));
    if (usable >= z_size) return pv;
    void *pv_new = dyn_alloc(d, z_size);
    if (pv_new == nullptr) return nullptr;
    std::memcpy(pv_new, pv, usable);
    dyn_free(d, pv);
    return pv_new;
}

// --- layout ---------------------------------------------------------------

struct Layout {
    uintptr_t ui_first;
    uintptr_t ui_end;  // dynamic: header of the end block; fixed: area end
    size_t z_block;    // rounded fixed block size, 0 for dynamic
};

// Checks that the area holds the partition's own blocks: the dummy, one
// free block and the end block of a dynamic partition, one block of a
// fixed-block one.
bool plan_layout(uintptr_t ui_addr, size_t z_size, size_t z_block, Layout *pt) {
    uintptr_t first = round_up(ui_addr, kAlign);
    uintptr_t end = (ui_addr + z_size) & ~static_cast<uintptr_t>(kAlign - 1u);
    if (end < first) return false;
    pt->ui_first = first;
    if (z_block == 0) {
        if (end - first < kDummyBlock + kMinBlock + kEndBlock) return false;
        pt->ui_end = end - kEndBlock;
        pt->z_block = 0;
        return true;
    }
    if (z_block > SIZE_MAX - kFixRound - kFixHdr) return false;
    pt->z_block = fix_block(z_block);
    pt->ui_end = end;
    return end - first >= pt->z_block + kFixHdr;
}

void lay_out(PartDesc *d, const Layout &lay) {
    d->ui_start_al = lay.ui_first;
    d->z_block = lay.z_block;
    for (BucketList &b : d->at_bucket) b = BucketList{};
    d->ui4_alloc_count = d->ui4_free_count = 0;
    d->ui1_lo = kBuckets - 1;
    d->ui1_hi = 0;
    if (lay.z_block == 0) {
        DynHdr *dummy = reinterpret_cast<DynHdr *>(lay.ui_first);
        DynHdr *free_blk = reinterpret_cast<DynHdr *>(lay.ui_first + kDummyBlock);
        DynHdr *end = reinterpret_cast<DynHdr *>(lay.ui_end);
        dummy->pt_prev = dummy;
        dummy->pt_next = free_blk;
        set_tail(&dummy->t, d->ui1_index, bucket_of(kDummyBlock), kMarkUsed);
        free_blk->pt_prev = dummy;
        free_blk->pt_next = end;
        set_tail(&free_blk->t, d->ui1_index, 0, kMarkFree);
        end->pt_prev = free_blk;
        end->pt_next = reinterpret_cast<DynHdr *>(lay.ui_end + kEndBlock);
        set_tail(&end->t, d->ui1_index, bucket_of(kEndBlock), kMarkUsed);
        d->pc_first = reinterpret_cast<char *>(dummy);
        d->pc_last = reinterpret_cast<char *>(end);
        d->ui4_alloc_count = 2;
        d->ui4_free_count = 1;
        bucket_insert(d, free_blk);
        d->pf_alloc = dyn_alloc;
        d->pf_free = dyn_free;
        d->pf_realloc = dyn_realloc;
        d->pf_calloc = part_calloc;
        return;
    }
    size_t stride = lay.z_block + kFixHdr;
    char *tail_link = nullptr;
    d->pc_first = reinterpret_cast<char *>(lay.ui_first);
    for (uintptr_t b = lay.ui_first; lay.ui_end - b >= stride; b += stride) {
        char *user = reinterpret_cast<char *>(b + kFixHdr);
        set_tail(reinterpret_cast<BlkTail *>(b), d->ui1_index, 0, kMarkFree);
        fix_set_link(user, nullptr);
        if (tail_link == nullptr) {
            d->at_bucket[0].pt_first = layout_at<DynHdr>(user);
        } else {
            fix_set_link(tail_link, user);
        }
        tail_link = user;
        d->pc_last = reinterpret_cast<char *>(b);
        ++d->ui4_free_count;
    }
    d->pf_alloc = fix_alloc;
    d->pf_free = fix_free;
    d->pf_realloc = fix_realloc;
    d->pf_calloc = part_calloc;
    fix_cache_start(d);
}

bool overlaps(uintptr_t a, size_t an, uintptr_t b, size_t bn) { return a < b + bn && b < a + an; }
bool contains(uintptr_t outer, size_t on, uintptr_t a, size_t an) { return a >= outer && a + an <= outer + on; }

// The in-use dynamic block of container c that holds the whole area.
bool area_in_used_block(PartDesc *c, uintptr_t a, size_t an) {
    DrvLockGuard guard(c->pt_lock);
    DynHdr *h = layout_at<DynHdr>(c->pc_first);
    DynHdr *last = layout_at<DynHdr>(c->pc_last);
    for (; h != last; h = h->pt_next) {
        uintptr_t user = reinterpret_cast<uintptr_t>(user_of(h));
        uintptr_t next = reinterpret_cast<uintptr_t>(h->pt_next);
        if (a < user || a >= next) continue;
        // An area inside a free block would be handed out again by the
        // container and overwritten.
        return h->t.ui2_mark == kMarkUsed && a + an <= next;
    }
    return false;
}

int32_t part_free_cb(HANDLE_T, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    PartDesc *d = static_cast<PartDesc *>(pv_obj);
    // Only the partition's retirement frees its handle (a free of the value
    // from elsewhere meanwhile would leave that one to free the value's next
    // owner).
    if (d == nullptr || d->ui1_state.load() != kStateDeleting || !freeing_record(d)) return 0;
    d->ui1_state.store(kStateFree, std::memory_order_release);
    drv_lock_destroy(d->pt_lock);
    d->pt_lock = nullptr;
    d->ui1_lock_flag = 0;
    return 1;
}

void widen_bounds(uintptr_t lo, uintptr_t hi) {
    uintptr_t cur = g_area_lo.load();
    while (lo < cur && !g_area_lo.compare_exchange_weak(cur, lo)) {}
    cur = g_area_hi.load();
    while (hi > cur && !g_area_hi.compare_exchange_weak(cur, hi)) {}
}

// After a partition became live or stopped being live (control block lock
// held); 0 is never used, it marks an empty memo.
void bump_version() {
    uint32_t v = g_part_version.load(std::memory_order_relaxed) + 1;
    g_part_version.store(v != 0 ? v : 1, std::memory_order_release);
}

void put_free(PartDesc *d) {
    d->pt_next = g_mem->pt_free;
    g_mem->pt_free = d;
}

// Unlinks d from the partition tree; false when it is not there.
bool unlink_part(PartDesc **pp_head, PartDesc *d) {
    for (PartDesc **pp = pp_head; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == d) {
            *pp = d->pt_next;
            return true;
        }
        PartDesc *child = (*pp)->pt_child.load();
        if (unlink_part(&child, d)) {
            (*pp)->pt_child.store(child);
            return true;
        }
    }
    return false;
}

// Areas of the latest deleted partitions (written under the control block's
// lock): a block of one of them freed after its partition went is known
// here, instead of reaching the C library's free as a heap block.
constexpr uint32_t kRetiredAreas = 32;
struct RetiredArea {
    std::atomic<uintptr_t> ui_start{0};
    std::atomic<size_t> z_size{0};
};
RetiredArea g_retired[kRetiredAreas];
std::atomic<uint32_t> g_retired_count{0};  // areas ever recorded

void remember_retired(const PartDesc *d) {
    uint32_t n = g_retired_count.load(std::memory_order_relaxed);
    RetiredArea &r = g_retired[n % kRetiredAreas];
    r.ui_start.store(d->ui_start.load(std::memory_order_relaxed), std::memory_order_relaxed);
    r.z_size.store(d->z_size.load(std::memory_order_relaxed), std::memory_order_relaxed);
    g_retired_count.store(n + 1, std::memory_order_release);
}

void retire(PartDesc *d) {
    remember_retired(d);
    for (PartDesc *c = d->pt_child.load(); c != nullptr;) {
        PartDesc *next = c->pt_next;
        retire(c);
        c = next;
    }
    d->pt_child = nullptr;
    if (d->z_block != 0) fix_cache_forget(d);
    d->ui1_state.store(kStateDeleting);
    bump_version();
    (void)handle_free_record(d->h_part.load(), d);  // nothing else frees it meanwhile
    d->h_part.store(NULL_HANDLE);
    put_free(d);
}

}  // namespace

void *part_calloc(PartDesc *d, size_t z_num, size_t z_size) {
    size_t total;
    if (!calloc_size(z_num, z_size, &total)) return nullptr;
    void *pv = d->pf_alloc(d, total);
    if (pv != nullptr) std::memset(pv, 0, total);
    return pv;
}

bool calloc_size(size_t z_num, size_t z_size, size_t *pz_total) {
    if (z_num == 0) z_num = 1;
    if (z_size != 0 && z_num > (SIZE_MAX - 3u) / z_size) return false;
    *pz_total = (z_num * z_size + 3u) & ~static_cast<size_t>(3);
    return true;
}

DefAlloc *def_alloc() { return g_def_ptr.load(std::memory_order_acquire); }

MemGlobal *mem_global() { return g_mem; }

PartDesc *part_of_ptr_scan(uintptr_t v, uint32_t ui4_version) {
    MemGlobal *m = g_mem;
    if (m == nullptr) return nullptr;
    PartDesc *best = nullptr;
    size_t best_size = SIZE_MAX;
    bool inner_free = false;
    for (PartDesc &d : m->at_desc) {
        if (!is_live(d.ui1_state.load(std::memory_order_acquire))) continue;
        uintptr_t start = d.ui_start.load(std::memory_order_relaxed);
        size_t size = d.z_size.load(std::memory_order_relaxed);
        if (v >= start && v - start < size && size < best_size) {
            best = &d;
            best_size = size;
            // Only a partition inside this one could hold v more closely.
            inner_free = d.pt_child.load(std::memory_order_acquire) == nullptr;
            if (inner_free) break;
        }
    }
    // Remembered only for an area with no partition inside: every pointer in
    // it has the same answer.
    if (best != nullptr && inner_free) {
        PartMemo &memo = t_part_memo;
        memo.ui_lo = best->ui_start.load(std::memory_order_relaxed);
        memo.ui_len = best_size;
        memo.pt_by_ptr = best;
        memo.ui4_ptr_version = ui4_version;
    }
    return best;
}

bool block_of_deleted_part(const void *pv) {
    uint32_t n = g_retired_count.load(std::memory_order_acquire);
    if (n == 0) return false;
    uintptr_t v = reinterpret_cast<uintptr_t>(pv);
    if (v < g_area_lo.load(std::memory_order_relaxed) || v >= g_area_hi.load(std::memory_order_relaxed)) return false;
    if (v % 4 != 0) return false;
    for (uint32_t i = 0; i < n && i < kRetiredAreas; ++i) {
        uintptr_t start = g_retired[i].ui_start.load(std::memory_order_relaxed);
        size_t size = g_retired[i].z_size.load(std::memory_order_relaxed);
        if (v - start < kFixHdr || v - start >= size) continue;
        // Inside an area the caller once gave a partition: the word below
        // the pointer is area memory, and a block header tells a block of
        // that partition from a heap block the area's memory holds now.
        const BlkTail *t = reinterpret_cast<const BlkTail *>(v - sizeof(BlkTail));
        if (t->ui2_ffff == kMarkFFFF && (t->ui2_mark == kMarkUsed || t->ui2_mark == kMarkFree)) return true;
    }
    return false;
}

PartDesc *part_of_handle_scan(HANDLE_T h, uint32_t ui4_version) {
    MemGlobal *m = g_mem;
    if (m == nullptr || h == NULL_HANDLE) return nullptr;
    for (PartDesc &d : m->at_desc) {
        if (d.h_part.load(std::memory_order_relaxed) == h && is_live(d.ui1_state.load(std::memory_order_acquire))) {
            PartMemo &memo = t_part_memo;
            memo.h_part = h;
            memo.pt_by_handle = &d;
            memo.ui4_handle_version = ui4_version;
            return &d;
        }
    }
    return nullptr;
}

int32_t part_create(HANDLE_T *ph_part, const char *ps_name, void *pv_addr, size_t z_size, size_t z_block,
                    PartDesc **ppt_desc) {
    uintptr_t a = reinterpret_cast<uintptr_t>(pv_addr);
    if (z_size > UINTPTR_MAX - a) return OSR_INV_ARG;
    Layout lay;
    if (!plan_layout(a, z_size, z_block, &lay)) return OSR_INV_ARG;
    DrvLockGuard guard(g_mem->pt_lock);
    PartDesc *container = nullptr;
    for (PartDesc *p = g_mem->pt_top; p != nullptr;) {
        if (name_equal(p->s_name, ps_name)) return OSR_EXIST;
        uintptr_t ps = p->ui_start.load();
        size_t pn = p->z_size.load();
        if (overlaps(a, z_size, ps, pn)) {
            if (!contains(ps, pn, a, z_size)) return OSR_CORRUPT;
            container = p;
            p = p->pt_child.load();
            continue;
        }
        p = p->pt_next;
    }
    if (container != nullptr) {
        if (container->z_block != 0) return OSR_PART_FIXED;
        if (!area_in_used_block(container, a, z_size)) return OSR_CORRUPT;
    }
    PartDesc *d = g_mem->pt_free;
    if (d == nullptr) return OSR_TOO_MANY;
    DrvLock *lock = drv_lock_create_biased();
    if (lock == nullptr) return OSR_FAIL;
    HANDLE_T h = NULL_HANDLE;
    int32_t hr = handle_alloc(HT_OS_MEM_PART, d, d, part_free_cb, &h);
    if (hr != HR_OK) {
        drv_lock_destroy(lock);
        return handle_result(hr);
    }
    g_mem->pt_free = d->pt_next;
    name_copy(d->s_name, ps_name);
    d->ui_start.store(a);
    d->z_size.store(z_size);
    lay_out(d, lay);
    d->pt_lock = lock;
    d->ui1_lock_flag = 1;
    d->pt_child = nullptr;
    d->h_part.store(h);
    uint8_t state;
    if (container != nullptr) {
        d->pt_next = container->pt_child.load();
        container->pt_child.store(d, std::memory_order_release);
        state = kStateInner;
    } else {
        d->pt_next = g_mem->pt_top;
        g_mem->pt_top = d;
        state = kStateTop;
    }
    widen_bounds(a, a + z_size);
    bool becomes_default = def_alloc() == nullptr;
    if (becomes_default) state = kStateDefault;
    d->ui1_state.store(state, std::memory_order_release);
    bump_version();
    if (becomes_default) {
        g_def = DefAlloc{nullptr, nullptr, nullptr, nullptr, d};
        g_def_ptr.store(&g_def, std::memory_order_release);
        sema_lib_on();
    }
    *ph_part = h;
    if (ppt_desc != nullptr) *ppt_desc = d;
    return OSR_OK;
}

int32_t part_attach(HANDLE_T *ph_part, const char *ps_name) {
    DrvLockGuard guard(g_mem->pt_lock);
    for (PartDesc &d : g_mem->at_desc) {
        if (is_live(d.ui1_state.load()) && name_equal(d.s_name, ps_name)) {
            *ph_part = d.h_part.load();
            return OSR_OK;
        }
    }
    return OSR_NOT_EXIST;
}

int32_t part_delete(PartDesc *d) {
    DrvLockGuard guard(g_mem->pt_lock);
    uint8_t s = d->ui1_state.load();
    if (s != kStateTop && s != kStateInner) return OSR_NOT_EXIST;
    if (!unlink_part(&g_mem->pt_top, d)) return OSR_NOT_EXIST;
    retire(d);
    return OSR_OK;
}

}  // namespace tvmw::os::mem

namespace tvmw::os {

using namespace mem;

bool mem_lib_ready() { return g_mem_ready.load(std::memory_order_acquire); }

int32_t mem_lib_init(const void *pv_addr, size_t z_size) {
    MemGlobal *m;
    char *rest = nullptr;
    size_t rest_size = 0;
    if (pv_addr != nullptr) {
        uintptr_t a = reinterpret_cast<uintptr_t>(pv_addr);
        uintptr_t cb = round_up(a, alignof(MemGlobal));
        size_t gap = cb - a;
        if (z_size <= gap + sizeof(MemGlobal)) return OSR_NO_MEM;
        m = new (reinterpret_cast<void *>(cb)) MemGlobal();
        // The default partition starts where its first user pointer lands
        // on 8 bytes.
        uintptr_t after = cb + sizeof(MemGlobal);
        uintptr_t start = after;
        while ((start + kDummyBlock + kDynHdr) % 8 != 0) start += kAlign;
        if (start - a >= z_size) return OSR_NO_MEM;
        rest = reinterpret_cast<char *>(start);
        rest_size = z_size - (start - a);
        g_mem_from_heap = false;
    } else {
        void *pv = std::malloc(sizeof(MemGlobal));
        if (pv == nullptr) return OSR_NO_MEM;
        m = new (pv) MemGlobal();
        g_mem_from_heap = true;
    }
    for (uint32_t i = 0; i < kParts; ++i) {
        PartDesc &d = m->at_desc[i];
        d.ui1_index = static_cast<uint8_t>(i);
        d.ui1_state.store(kStateFree);
        d.pt_next = i + 1 < kParts ? &m->at_desc[i + 1] : nullptr;
    }
    m->pt_free = &m->at_desc[0];
    m->pt_lock = drv_lock_create();
    if (m->pt_lock == nullptr) {
        if (g_mem_from_heap) std::free(m);
        return OSR_NO_MEM;
    }
    g_mem = m;
    if (rest != nullptr) {
        HANDLE_T h = NULL_HANDLE;
        bool was_default = def_alloc() != nullptr;
        if (part_create(&h, "default mem part", rest, rest_size, 0, nullptr) != OSR_OK) {
            mem_lib_uninit();
            return OSR_NO_MEM;
        }
        h_def_part_hdl = h;
        // Only a partition that became the default allocator can carry the
        // semaphores; after x_rtos_init the standard allocator stays.
        if (was_default) {
            mem_lib_uninit();
            return OSR_NO_MEM;
        }
    } else {
        sema_lib_on();
    }
    m->ui1_inited = 1;
    g_mem_ready.store(true, std::memory_order_release);
    return OSR_OK;
}

void mem_lib_uninit() {
    MemGlobal *m = g_mem;
    if (m == nullptr) return;
    g_mem_ready.store(false, std::memory_order_release);
    {
        DrvLockGuard guard(m->pt_lock);
        while (PartDesc *d = m->pt_top) {
            m->pt_top = d->pt_next;
            if (d->ui1_state.load() == kStateDefault) {
                // The default partition goes with the control block only
                // when it is the allocator nobody uses yet (a failed start).
                g_def_ptr.store(nullptr);
            }
            retire(d);
        }
    }
    h_def_part_hdl = NULL_HANDLE;
    drv_lock_destroy(m->pt_lock);
    if (g_mem_from_heap) std::free(m);
    g_mem = nullptr;
}

}  // namespace tvmw::os

using namespace tvmw::os;
using namespace tvmw::os::mem;

extern "C" {

HANDLE_T h_def_part_hdl = NULL_HANDLE;

int32_t os_init_def_part_ops(x_os_mem_alloc_fct pf_alloc, x_os_mem_realloc_fct pf_realloc,
                             x_os_mem_calloc_fct pf_calloc, x_os_mem_free_fct pf_free) {
    if (pf_alloc == nullptr || pf_realloc == nullptr || pf_calloc == nullptr || pf_free == nullptr) {
        return OSR_INV_ARG;
    }
    // Set once: a second x_rtos_init must not swap the allocator under
    // blocks already handed out.
    if (def_alloc() != nullptr) return OSR_OK;
    g_def = DefAlloc{pf_alloc, pf_realloc, pf_calloc, pf_free, nullptr};
    g_def_ptr.store(&g_def, std::memory_order_release);
    return OSR_OK;
}

int32_t x_os_drv_reg_mem_functions(const OS_DRV_MEM_FCT_TBL_T *pt_tbl) {
    if (pt_tbl == nullptr) return OSR_INV_ARG;
    if (g_mem != nullptr) return OSR_FAIL;
    return OSR_OK;
}

int32_t x_mem_part_create(HANDLE_T *ph_part, const char *ps_name, void *pv_addr, size_t z_size, size_t z_block_size) {
    if (!mem_lib_ready()) return OSR_NOT_INIT;
    if (ph_part == nullptr || ps_name == nullptr || ps_name[0] == '\0' || pv_addr == nullptr || z_size == 0) {
        return OSR_INV_ARG;
    }
    return part_create(ph_part, ps_name, pv_addr, z_size, z_block_size, nullptr);
}

int32_t x_mem_part_attach(HANDLE_T *ph_part, const char *ps_name) {
    if (!mem_lib_ready()) return OSR_NOT_INIT;
    if (ph_part == nullptr || ps_name == nullptr || ps_name[0] == '\0') return OSR_INV_ARG;
    return part_attach(ph_part, ps_name);
}

int32_t x_mem_part_delete(HANDLE_T h_part) {
    if (!mem_lib_ready()) return OSR_NOT_INIT;
    PartDesc *d;
    if (handle_lookup(h_part, HT_OS_MEM_PART, &d) != OSR_OK) return OSR_INV_HANDLE;
    DefAlloc *def = def_alloc();
    if (def != nullptr && def->pt_part == d) return OSR_INV_HANDLE;
    return part_delete(d);
}

}  // extern "C"
