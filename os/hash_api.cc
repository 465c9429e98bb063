// Hash tables with byte-string keys. Entry nodes and their key buffers come
// from one process-wide pool and go back to it, never to the heap, so steady
// add/remove traffic allocates nothing; only the pool has a lock of its own.
// A table's operations take no lock: callers bracket them with hash_lock.
#include <atomic>
#include <cstring>

#include "os/handle_record.h"
#include "os/hash_internal.h"
#include "os/os_seams.h"
#include "os/os_internal.h"
#include "x_dbg.h"
#include "x_hash.h"

namespace tvmw::os::hash {
namespace {

constexpr char kApi[] = "hash_api";
constexpr uint32_t kFnvPrime = 16777619u;

struct Node {
    uint8_t *pui1_key;  // buffer of key_buffer_size(z_key_len) bytes
    void *pv_obj;
    size_t z_key_len;  // kept while pooled: it tells the buffer's size
    Node *pt_next;
};
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(Node) == 16, "hash node of the 32-bit set");
#endif

struct Table {
    Node **ppt_buckets;
    uint32_t ui4_bucket_cnt;
    uint32_t ui4_count;
    uint32_t aui4_zero[2];
    HANDLE_T h_mutex;
    uint64_t ui8_mod_magic;  // bucket_mod's constant for ui4_bucket_cnt
};

// Guarded by the pool mutex.
struct Pool {
    Node *pt_free;
    uint32_t ui4_free;
    uint32_t ui4_allocated;
    uint32_t ui4_key_allocs;
};
Pool g_pool;
std::atomic<HANDLE_T> g_pool_mutex{NULL_HANDLE};

[[noreturn]] void pool_lock_failed(uint32_t ui4_line) { fatal(kApi, ui4_line, 0); }

class PoolGuard {
public:
    PoolGuard() : h_(g_pool_mutex.load(std::memory_order_acquire)) {
        if (x_sema_lock(h_, X_SEMA_OPTION_WAIT) != OSR_OK) pool_lock_failed(__LINE__);
    }
    ~PoolGuard() {
        if (x_sema_unlock(h_) != OSR_OK) pool_lock_failed(__LINE__);
    }
    PoolGuard(const PoolGuard &) = delete;
    PoolGuard &operator=(const PoolGuard &) = delete;

private:
    HANDLE_T h_;
};

// The first table makes the pool's mutex; of two first tables made at once,
// the one that comes second to the critical section drops its own.
int32_t pool_ready() {
    if (g_pool_mutex.load(std::memory_order_acquire) != NULL_HANDLE) return HASHR_OK;
    HANDLE_T h = NULL_HANDLE;
    if (x_sema_create(&h, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) return HASHR_LOCK_FAIL;
    bool b_lost;
    {
        CritSection crit;
        b_lost = g_pool_mutex.load(std::memory_order_relaxed) != NULL_HANDLE;
        if (!b_lost) g_pool_mutex.store(h, std::memory_order_release);
    }
    if (b_lost) x_sema_delete(h);
    return HASHR_OK;
}

void pool_put_locked(Node *n) {
    n->pv_obj = nullptr;
    n->pt_next = g_pool.pt_free;
    g_pool.pt_free = n;
    ++g_pool.ui4_free;
}

void pool_put(Node *n) {
    PoolGuard guard;
    pool_put_locked(n);
}

// A node holding a copy of the key; nullptr when out of memory.
Node *pool_take(const uint8_t *pui1_key, size_t z_len) {
    if (z_len > SIZE_MAX - 16) return nullptr;
    PoolGuard guard;
    Node *n = g_pool.pt_free;
    if (n != nullptr) {
        g_pool.pt_free = n->pt_next;
        --g_pool.ui4_free;
    } else {
        n = static_cast<Node *>(x_mem_calloc(1, sizeof(Node)));
        if (n == nullptr) return nullptr;
        ++g_pool.ui4_allocated;
    }
    size_t want = key_buffer_size(z_len);
    if (n->pui1_key == nullptr || key_buffer_size(n->z_key_len) != want) {
        void *pv = x_mem_realloc(n->pui1_key, want);
        if (pv == nullptr) {
            pool_put_locked(n);
            return nullptr;
        }
        n->pui1_key = static_cast<uint8_t *>(pv);
        ++g_pool.ui4_key_allocs;
    }
    std::memcpy(n->pui1_key, pui1_key, z_len);
    n->z_key_len = z_len;
    n->pt_next = nullptr;
    return n;
}

// h mod d without a division (which the set's processor does in software):
// with m = 2^64 / d rounded up, the remainder is the top 32 bits of the
// 96-bit product of (m * h mod 2^64) and d. Exact for every 32-bit h and d.
constexpr uint64_t mod_magic(uint32_t d) { return UINT64_MAX / d + 1u; }

inline uint32_t bucket_mod(uint32_t h, uint32_t d, uint64_t m) {
    uint64_t low = m * h;
    uint64_t hi = (low >> 32) * d + (((low & 0xFFFFFFFFu) * d) >> 32);
    return static_cast<uint32_t>(hi >> 32);
}

// Key bytes are taken as signed 8-bit values, whatever the sign of char.
uint32_t key_index(const Table *t, const uint8_t *p, size_t z_len) {
    uint32_t h = 0;
    for (size_t i = 0; i < z_len; ++i) {
        h = (h ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[i])))) * kFnvPrime;
    }
    return bucket_mod(h, t->ui4_bucket_cnt, t->ui8_mod_magic);
}

template <typename T>
inline T load(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Equality of two keys of z_len bytes in whole words: short keys are what
// tables hold, and a call of memcmp costs more than comparing them.
inline bool key_equal(const uint8_t *a, const uint8_t *b, size_t z_len) {
    if (z_len >= 8) {
        size_t i = 0;
        for (; i + 8 <= z_len; i += 8) {
            if (load<uint64_t>(a + i) != load<uint64_t>(b + i)) return false;
        }
        // The last word overlaps the one before it.
        return i == z_len || load<uint64_t>(a + z_len - 8) == load<uint64_t>(b + z_len - 8);
    }
    if (z_len >= 4) {
        return load<uint32_t>(a) == load<uint32_t>(b) && load<uint32_t>(a + z_len - 4) == load<uint32_t>(b + z_len - 4);
    }
    for (size_t i = 0; i < z_len; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The link that points at the key's node, or nullptr. Only a stored key of
// the same length can match: a shorter lookup must not match a longer key,
// nor a longer one read past a shorter key's buffer.
Node **find(Table *t, const uint8_t *pui1_key, size_t z_len) {
    for (Node **pp = &t->ppt_buckets[key_index(t, pui1_key, z_len)]; *pp != nullptr; pp = &(*pp)->pt_next) {
        if ((*pp)->z_key_len == z_len && key_equal((*pp)->pui1_key, pui1_key, z_len)) return pp;
    }
    return nullptr;
}

int32_t lookup(HANDLE_T h, Table **ppt) {
    return handle_lookup(h, HT_HASH, ppt) == OSR_OK ? HASHR_OK : HASHR_INV_HANDLE;
}

bool bad_key(const void *pv_key, size_t z_len) { return pv_key == nullptr || z_len == 0; }

// Unlinks every node into the pool; pf_free gets the non-NULL objects.
void drain(Table *t, hash_obj_free_fct pf_free) {
    for (uint32_t b = 0; b < t->ui4_bucket_cnt; ++b) {
        while (Node *n = t->ppt_buckets[b]) {
            t->ppt_buckets[b] = n->pt_next;
            --t->ui4_count;
            if (pf_free != nullptr && n->pv_obj != nullptr) pf_free(n->pv_obj);
            pool_put(n);
        }
    }
}

void table_free(Table *t) {
    x_mem_free(t->ppt_buckets);
    x_mem_free(t);
}

// Acts only for flag 0 (hash_delete's free). Entries still there, when the
// handle is freed from outside, go to the pool without their objects.
int32_t hash_free_cb(HANDLE_T h, HANDLE_TYPE_T e_type, void *pv_obj, void *, uint8_t ui1_flag) {
    if (e_type != HT_HASH || ui1_flag != 0 || pv_obj == nullptr) return 0;
    Table *t = static_cast<Table *>(pv_obj);
    if (!handle_detach_obj(h)) return 0;  // a delete on another thread frees it
    drain(t, nullptr);
    x_sema_delete(t->h_mutex);
    table_free(t);
    return 1;
}

}  // namespace

#ifdef TVMW_TEST_SEAMS
PoolStats pool_stats() {
    if (g_pool_mutex.load(std::memory_order_acquire) == NULL_HANDLE) return PoolStats{0, 0, 0};
    PoolGuard guard;
    return PoolStats{g_pool.ui4_free, g_pool.ui4_allocated, g_pool.ui4_key_allocs};
}
#endif

}  // namespace tvmw::os::hash

using namespace tvmw::os;
using namespace tvmw::os::hash;

extern "C" {

int32_t hash_create(uint32_t ui4_bucket_cnt, HANDLE_T *ph_hash) {
    if (ph_hash == nullptr) return HASHR_HANDLE_FAIL;
    if (ui4_bucket_cnt == 0) return HASHR_INV_ARG;
    if (pool_ready() != HASHR_OK) return HASHR_LOCK_FAIL;
    Table *t = static_cast<Table *>(x_mem_calloc(1, sizeof(Table)));
    if (t == nullptr) return HASHR_OUT_OF_MEM;
    // x_mem_calloc refuses a count whose byte size overflows.
    t->ppt_buckets = static_cast<Node **>(x_mem_calloc(ui4_bucket_cnt, sizeof(Node *)));
    if (t->ppt_buckets == nullptr) {
        x_mem_free(t);
        return HASHR_OUT_OF_MEM;
    }
    t->ui4_bucket_cnt = ui4_bucket_cnt;
    t->ui8_mod_magic = mod_magic(ui4_bucket_cnt);
    if (x_sema_create(&t->h_mutex, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) {
        table_free(t);
        return HASHR_LOCK_FAIL;
    }
    if (handle_alloc(HT_HASH, t, nullptr, hash_free_cb, ph_hash) != HR_OK) {
        x_sema_delete(t->h_mutex);
        table_free(t);
        return HASHR_HANDLE_FAIL;
    }
    return HASHR_OK;
}

int32_t hash_add_obj(HANDLE_T h_hash, const void *pv_key, size_t z_key_len, void *pv_obj, void **ppv_prev) {
    if (ppv_prev != nullptr) *ppv_prev = nullptr;
    if (bad_key(pv_key, z_key_len)) return HASHR_INV_ARG;
    Table *t;
    if (lookup(h_hash, &t) != HASHR_OK) return HASHR_INV_HANDLE;
    const uint8_t *key = static_cast<const uint8_t *>(pv_key);
    if (Node **pp = find(t, key, z_key_len)) {
        if (ppv_prev != nullptr) *ppv_prev = (*pp)->pv_obj;
        (*pp)->pv_obj = pv_obj;
        return HASHR_OK;
    }
    Node *n = pool_take(key, z_key_len);
    if (n == nullptr) return HASHR_OUT_OF_MEM;
    n->pv_obj = pv_obj;
    Node **head = &t->ppt_buckets[key_index(t, key, z_key_len)];
    n->pt_next = *head;
    *head = n;
    ++t->ui4_count;
    return HASHR_OK;
}

int32_t hash_get_obj(HANDLE_T h_hash, const void *pv_key, size_t z_key_len, void **ppv_obj) {
    if (bad_key(pv_key, z_key_len) || ppv_obj == nullptr) return HASHR_INV_ARG;
    Table *t;
    if (lookup(h_hash, &t) != HASHR_OK) return HASHR_INV_HANDLE;
    Node **pp = find(t, static_cast<const uint8_t *>(pv_key), z_key_len);
    if (pp == nullptr) return HASHR_NOT_FOUND;
    *ppv_obj = (*pp)->pv_obj;
    return HASHR_OK;
}

int32_t hash_remove_obj(HANDLE_T h_hash, const void *pv_key, size_t z_key_len, void **ppv_obj) {
    if (bad_key(pv_key, z_key_len)) return HASHR_INV_ARG;
    Table *t;
    if (lookup(h_hash, &t) != HASHR_OK) return HASHR_INV_HANDLE;
    Node **pp = find(t, static_cast<const uint8_t *>(pv_key), z_key_len);
    if (pp == nullptr) return HASHR_NOT_FOUND;
    Node *n = *pp;
    *pp = n->pt_next;
    --t->ui4_count;
    if (ppv_obj != nullptr) *ppv_obj = n->pv_obj;
    pool_put(n);
    return HASHR_OK;
}

int32_t hash_is_key_exist(HANDLE_T h_hash, const void *pv_key, size_t z_key_len) {
    if (bad_key(pv_key, z_key_len)) return 0;
    Table *t;
    if (lookup(h_hash, &t) != HASHR_OK) return 0;
    return find(t, static_cast<const uint8_t *>(pv_key), z_key_len) != nullptr ? 1 : 0;
}

int32_t hash_get_size(HANDLE_T h_hash, uint32_t *pui4_count) {
    if (pui4_count == nullptr) return HASHR_INV_ARG;
    Table *t;
    if (lookup(h_hash, &t) != HASHR_OK) return HASHR_INV_HANDLE;
    *pui4_count = t->ui4_count;
    return HASHR_OK;
}

int32_t hash_del_obj_on_cond(HANDLE_T h_hash, hash_cond_fct pf_cond, hash_obj_free_fct pf_free, void *pv_tag) {
    if (pf_cond == nullptr) return HASHR_INV_ARG;
    Table *t;
    if (lookup(h_hash, &t) != HASHR_OK) return HASHR_INV_HANDLE;
    for (uint32_t b = 0; b < t->ui4_bucket_cnt; ++b) {
        Node **pp = &t->ppt_buckets[b];
        while (Node *n = *pp) {
            if (pf_cond(n->pui1_key, n->z_key_len, n->pv_obj, pv_tag) == 0) {
                pp = &n->pt_next;
                continue;
            }
            *pp = n->pt_next;
            --t->ui4_count;
            if (pf_free != nullptr) pf_free(n->pv_obj);
            pool_put(n);
        }
    }
    return HASHR_OK;
}

int32_t hash_parse(HANDLE_T h_hash, hash_parse_fct pf_parse, void *pv_tag) {
    if (pf_parse == nullptr) return HASHR_INV_ARG;
    Table *t;
    if (lookup(h_hash, &t) != HASHR_OK) return HASHR_INV_HANDLE;
    uint32_t idx = 0;
    for (uint32_t b = 0; b < t->ui4_bucket_cnt; ++b) {
        for (Node *n = t->ppt_buckets[b], *next; n != nullptr; n = next) {
            next = n->pt_next;
            int32_t r = pf_parse(h_hash, idx++, n->pv_obj, pv_tag);
            if (r == -3 || r == -5) return r;
        }
    }
    return HASHR_OK;
}

int32_t hash_lock(HANDLE_T h_hash) {
    Table *t;
    if (lookup(h_hash, &t) != HASHR_OK) return HASHR_INV_HANDLE;
    return x_sema_lock(t->h_mutex, X_SEMA_OPTION_WAIT) == OSR_OK ? HASHR_OK : HASHR_LOCK_FAIL;
}

int32_t hash_unlock(HANDLE_T h_hash) {
    Table *t;
    if (lookup(h_hash, &t) != HASHR_OK) return HASHR_INV_HANDLE;
    return x_sema_unlock(t->h_mutex) == OSR_OK ? HASHR_OK : HASHR_LOCK_FAIL;
}

int32_t hash_delete(HANDLE_T h_hash, hash_obj_free_fct pf_free) {
    // Gone, or another delete of this table under way: answered as gone.
    tvmw::HandleFreeClaim claim(h_hash, HT_HASH, HT_HASH);
    if (!claim.taken()) return HASHR_INV_HANDLE;
    Table *t;
    if (lookup(h_hash, &t) != HASHR_OK) return HASHR_INV_HANDLE;
    int32_t r = hash_lock(h_hash);
    if (r != HASHR_OK) return r;
    drain(t, pf_free);
    hash_unlock(h_hash);
    return claim.free(0);
}

}  // extern "C"
