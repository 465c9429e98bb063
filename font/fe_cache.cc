// Glyph cache. Each entry is charged its bitmap bytes plus a fixed 84 bytes
// against a budget that lives as long as the process; eviction walks the
// buckets cyclically from a cursor kept across calls and frees each bucket's
// least recently used entry.
#include "font/fe_cache.h"

#include <atomic>
#include <cstring>

#include "font/fe_internal.h"
#include "x_mem.h"
#include "x_sema.h"

namespace {

// Keeps copies of rendered glyphs in doubly linked lists, with the low bits of the glyph index
// choosing the list. fe_cache_init must come first, because lookup, insertion and purge take the
// lock without testing its handle. A hit or an insertion puts its entry at the head, so age runs
// towards the tail, where insertion evicts when the budget is short. Linking an entry takes its
// charge from g_free and drop gives it back, so the two must stay paired.
struct Entry {
    Entry *pt_next;
    Entry *pt_prev;
    FE_CACHE_KEY_T t_key;
    FE_GLYPH_T t_glyph;
    // Bitmap bytes plus 84, so 100 bytes are charged as 184; stored so that drop returns exactly
    // what insertion took.
    uint32_t ui4_charged;
    uint32_t ui4_bytes;
    // the bitmap follows
    uint8_t *bitmap() { return reinterpret_cast<uint8_t *>(this + 1); }
};

struct Bucket {
    Entry *pt_head;
    Entry *pt_tail;
};

HANDLE_T g_lock = NULL_HANDLE;
Bucket g_buckets[FE_CACHE_BUCKETS];
// Changed under the cache lock; read without it.
std::atomic<uint32_t> g_free{FE_CACHE_BUDGET};
uint8_t g_cursor = 0;

// Times the calling thread holds the cache lock: only the outermost hold
// takes and releases the lock itself.
thread_local uint32_t tl_holds = 0;

void hold() {
    if (tl_holds == 0 && x_sema_lock(g_lock, X_SEMA_OPTION_WAIT) != OSR_OK) tvmw::fe::fatal("cache", __LINE__, 1);
    ++tl_holds;
}

// Must follow a hold() on the same thread. Without one the unsigned count wraps past zero and the
// lock is not released.
void release() {
    if (--tl_holds == 0 && x_sema_unlock(g_lock) != OSR_OK) tvmw::fe::fatal("cache", __LINE__, 1);
}

class CacheLock {
public:
    CacheLock() { hold(); }
    ~CacheLock() { release(); }
    CacheLock(const CacheLock &) = delete;
    CacheLock &operator=(const CacheLock &) = delete;
};

// A new key field must be compared here too, or glyphs differing only in it would be served for
// one another. memcmp would not do, since the key has padding bytes.
bool same(const FE_CACHE_KEY_T &a, const FE_CACHE_KEY_T &b) {
    return a.ui4_gidx == b.ui4_gidx && a.pt_rsc == b.pt_rsc && a.ui1_face == b.ui1_face && a.ui4_size == b.ui4_size &&
           a.ui4_style == b.ui4_style && a.ui2_outline == b.ui2_outline && a.ui2_uniform == b.ui2_uniform &&
           a.ui2_blurred == b.ui2_blurred && a.ui4_load_flags == b.ui4_load_flags && a.ui1_custom == b.ui1_custom;
}

void unlink(Bucket &b, Entry *e) {
    (e->pt_prev ? e->pt_prev->pt_next : b.pt_head) = e->pt_next;
    (e->pt_next ? e->pt_next->pt_prev : b.pt_tail) = e->pt_prev;
}

void push_front(Bucket &b, Entry *e) {
    e->pt_prev = nullptr;
    e->pt_next = b.pt_head;
    (b.pt_head ? b.pt_head->pt_prev : b.pt_tail) = e;
    b.pt_head = e;
}

void drop(Bucket &b, Entry *e) {
    unlink(b, e);
    g_free += e->ui4_charged;
    x_mem_free(e);
}

void drop_all() {
    for (Bucket &b : g_buckets) {
        while (b.pt_head != nullptr) drop(b, b.pt_head);
    }
}

// The mask needs a power-of-two bucket count: glyph 13 goes to bucket 13 & 7 = 5.
Bucket &bucket_of(uint32_t gidx) { return g_buckets[gidx & (FE_CACHE_BUCKETS - 1)]; }

}  // namespace

void fe_cache_hold(void) { hold(); }
void fe_cache_release(void) { release(); }

int32_t fe_cache_init(void) {
    if (x_sema_create(&g_lock, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) {
        g_lock = NULL_HANDLE;
        return FER_LOCK_FAIL;
    }
    for (Bucket &b : g_buckets) b = Bucket{nullptr, nullptr};
    return FER_OK;
}

int32_t fe_cache_done(void) {
    if (g_lock == NULL_HANDLE) return FER_OK;
    {
        // The guard has to end with this block, before the semaphore it unlocks is deleted.
        CacheLock guard;
        drop_all();
    }
    (void)x_sema_delete(g_lock);  // the engine is stopping: nobody waits on it
    g_lock = NULL_HANDLE;
    return FER_OK;
}

int32_t fe_cache_flush(void) {
    if (g_lock == NULL_HANDLE) return FER_OK;
    CacheLock guard;
    drop_all();
    return FER_OK;
}

void fe_cache_purge_rsc(const FE_FNT_RSC_T *pt_rsc) {
    CacheLock guard;
    for (Bucket &b : g_buckets) {
        for (Entry *e = b.pt_head; e != nullptr;) {
            // Read before drop, which frees e.
            Entry *next = e->pt_next;
            if (e->t_key.pt_rsc == pt_rsc) drop(b, e);
            e = next;
        }
    }
}

// False means either a miss or that pf_copy itself answered false.
bool fe_cache_find(const FE_CACHE_KEY_T *pt_key, FE_CACHE_COPY_FCT_T pf_copy, void *pv_tag) {
    CacheLock guard;
    Bucket &b = bucket_of(pt_key->ui4_gidx);
    for (Entry *e = b.pt_head; e != nullptr; e = e->pt_next) {
        if (!same(e->t_key, *pt_key)) continue;
        if (e != b.pt_head) {
            unlink(b, e);
            push_front(b, e);
        }
        return pf_copy(&e->t_glyph, e->bitmap(), e->ui4_bytes, pv_tag);
    }
    return false;
}

int32_t fe_cache_insert(const FE_CACHE_KEY_T *pt_key, const FE_CACHE_GLYPH_T *pt_glyph, bool b_evict) {
    // Summed in 64 bits, because a byte count near the 32-bit limit would wrap to a tiny need and
    // pass the budget test.
    const uint64_t need = static_cast<uint64_t>(pt_glyph->ui4_bytes) + FE_CACHE_ENTRY_CHARGE;
    CacheLock guard;
    if (g_free < need) {
        if (!b_evict) return FER_CACHE_FULL;
        // An empty bucket uses up a try as well.
        for (uint32_t i = 0; i < FE_CACHE_EVICT_TRIES && g_free < need; ++i) {
            // The cursor moves before it is used: from 7 it wraps to bucket 0.
            g_cursor = static_cast<uint8_t>((g_cursor + 1) & (FE_CACHE_BUCKETS - 1));
            Bucket &b = g_buckets[g_cursor];
            if (b.pt_tail != nullptr) drop(b, b.pt_tail);
        }
        if (g_free < need) return 1;
    }
    // Comes after eviction, so a failed allocation charges nothing, but the evicted entries stay
    // gone.
    auto *e = static_cast<Entry *>(x_mem_alloc(sizeof(Entry) + pt_glyph->ui4_bytes));
    if (e == nullptr) return 1;
    e->t_key = *pt_key;
    e->t_glyph = pt_glyph->t_glyph;
    // The copied record still points at the caller's bitmap; the cached one must point at its own
    // bytes.
    e->t_glyph.pui1_buffer = e->bitmap();
    e->ui4_bytes = pt_glyph->ui4_bytes;
    e->ui4_charged = static_cast<uint32_t>(need);
    if (pt_glyph->ui4_bytes != 0) std::memcpy(e->bitmap(), pt_glyph->pui1_bitmap, pt_glyph->ui4_bytes);
    push_front(bucket_of(pt_key->ui4_gidx), e);
    g_free -= e->ui4_charged;
    return 0;
}

// Answers the unspent budget, not the bytes in use.
uint32_t fe_cache_get_mem_size(void) { return g_free.load(std::memory_order_relaxed); }

int32_t fe_cache_get_hit_rate(uint32_t *pui4_a, uint32_t *pui4_b) {
    if (pui4_a != nullptr) *pui4_a = 0;
    if (pui4_b != nullptr) *pui4_b = 0;
    return FER_OK;
}

int32_t x_fe_cache_flush(void) { return fe_cache_flush(); }

uint8_t fe_cache_cursor(void) { return g_cursor; }

// Answers the bucket's full entry count even when it exceeds ui4_max; only the first ui4_max are
// written.
uint32_t fe_cache_bucket(uint32_t ui4_bucket, uint32_t *pui4_gidx, uint32_t *pui4_charged, uint32_t ui4_max) {
    if (g_lock == NULL_HANDLE || ui4_bucket >= FE_CACHE_BUCKETS) return 0;
    CacheLock guard;
    uint32_t n = 0;
    for (Entry *e = g_buckets[ui4_bucket].pt_head; e != nullptr; e = e->pt_next, ++n) {
        if (n < ui4_max) {
            pui4_gidx[n] = e->t_key.ui4_gidx;
            pui4_charged[n] = e->ui4_charged;
        }
    }
    return n;
}
