// Entry cache: at most 256 records, recycled least recently used first; a
// hash finds a child by (parent, name).
//
// Records are never given back to the heap, so a pointer to one stays a
// record; whether it still names the same entry is what the stale bits, the
// references and the entry lock tell.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>

#include "storage/fm_internal.h"
#include "x_rwl.h"
#include "x_thread.h"

namespace tvmw::fm {
namespace {

constexpr uint32_t kBuckets = 256;

struct List {
    FM_XENTRY_T *head = nullptr;
    FM_XENTRY_T *tail = nullptr;
};

struct Cache {
    List in_use, unused, free_list;
    uint32_t ui4_alloc_cnt = 0;
    FM_XENTRY_T *hash[kBuckets] = {};
};

Cache g_cache;

// See NamesGuard.
std::mutex g_names_mtx;

void list_append(List &l, FM_XENTRY_T *e) {
    e->pt_next = nullptr;
    e->pt_prev = l.tail;
    if (l.tail != nullptr) {
        l.tail->pt_next = e;
    } else {
        l.head = e;
    }
    l.tail = e;
}

void list_remove(List &l, FM_XENTRY_T *e) {
    if (e->pt_prev != nullptr) {
        e->pt_prev->pt_next = e->pt_next;
    } else {
        l.head = e->pt_next;
    }
    if (e->pt_next != nullptr) {
        e->pt_next->pt_prev = e->pt_prev;
    } else {
        l.tail = e->pt_prev;
    }
    e->pt_next = e->pt_prev = nullptr;
}

// The next character of a name, its letter case folded (Unicode's simple
// folding, a superset of what FAT's and exFAT's volumes fold); a byte that
// starts no valid UTF-8 character stands for itself.
UChar32 next_folded(const char *name, int32_t *at, int32_t len) {
    UChar32 c;
    const int32_t from = *at;
    U8_NEXT(name, *at, len, c);
    if (c < 0) return 0x110000 + static_cast<uint8_t>(name[from]);
    return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

// A name's bucket is that of its folded text: every spelling a volume may
// take for one name (letter case aside) is in one bucket, where a look-up
// finds the cached one and asks the volume whether it is the same.
uint32_t bucket_of(const FM_XENTRY_T *parent, const char *name) {
    uint32_t h = 0;
    const auto len = static_cast<int32_t>(std::strlen(name));
    for (int32_t at = 0; at < len;) {
        const auto c = static_cast<uint32_t>(next_folded(name, &at, len));
        h = (h * 7 + c * 13 + 1) & 0xFFu;
    }
    return (h + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent) >> 8)) & 0xFFu;
}

// Whether two names differ at most in letter case (as folded above).
bool same_folded(const char *a, const char *b) { return names_fold_alike(a, std::strlen(a), b, std::strlen(b)); }

bool hashed(const FM_XENTRY_T *e) { return e->ppt_hash_prev != nullptr; }

void hash_insert(FM_XENTRY_T *e) {
    if (hashed(e) || e->ps_name == nullptr) return;
    FM_XENTRY_T **head = &g_cache.hash[bucket_of(e->pt_parent, e->ps_name)];
    e->pt_hash_next = *head;
    if (*head != nullptr) (*head)->ppt_hash_prev = &e->pt_hash_next;
    *head = e;
    e->ppt_hash_prev = head;
}

void hash_remove(FM_XENTRY_T *e) {
    if (!hashed(e)) return;
    *e->ppt_hash_prev = e->pt_hash_next;
    if (e->pt_hash_next != nullptr) e->pt_hash_next->ppt_hash_prev = e->ppt_hash_prev;
    e->pt_hash_next = nullptr;
    e->ppt_hash_prev = nullptr;
}

void free_fs_node(FM_XENTRY_T *e) {
    if (e->pv_fs_node == nullptr) return;
    if (e->pt_xent_ops != nullptr && e->pt_xent_ops->pf_free_fs_node != nullptr) {
        (void)e->pt_xent_ops->pf_free_fs_node(e->pv_fs_node);  // a node is gone either way
    } else {
        x_mem_free(e->pv_fs_node);
    }
    e->pv_fs_node = nullptr;
}

// Takes the entry off whichever of the in-use and unused lists holds it.
void unlist(FM_XENTRY_T *e) {
    uint32_t f = flags_of(e);
    if (f & FM_XENTRY_FLAG_IN_USE) list_remove(g_cache.in_use, e);
    if (f & FM_XENTRY_FLAG_UNUSED) list_remove(g_cache.unused, e);
    flags_clear(e, FM_XENTRY_FLAG_IN_USE | FM_XENTRY_FLAG_UNUSED);
}

void clear_fields(FM_XENTRY_T *e) {
    {
        NamesGuard names;  // a path made below a stale entry may still read it
        e->pt_parent = nullptr;
    }
    CritSection crit;
    e->pt_dev = nullptr;
    e->ui4_mode = 0;
    e->pt_mount = nullptr;
    e->pt_mounted = nullptr;
    e->pt_fs_ops = nullptr;
    e->pt_xent_ops = nullptr;
    e->pv_fs_node = nullptr;
    e->ui4_flags = 0;
    e->i4_ref_cnt = 0;
    e->ui2_lock_cnt = 0;
    e->pv_blk_head = nullptr;
    e->pv_blk_tail = nullptr;
    e->pt_next = e->pt_prev = nullptr;
    e->pt_hash_next = nullptr;
    e->ppt_hash_prev = nullptr;
    e->t_close_key = 0;
}

// Caller holds the cache semaphore. Frees a stale entry nobody holds.
void reclaim_locked(FM_XENTRY_T *e) {
    {
        CritSection crit;
        uint32_t f = e->ui4_flags;
        if ((f & kFlagFree) || !(f & FM_XENTRY_FLAG_STALE_MASK)) return;
        if (e->ui2_want_cnt != 0 || e->i4_ref_cnt > 0 || (f & FM_XENTRY_FLAG_LOCKED)) return;
    }
    unlist(e);
    hash_remove(e);
    free_fs_node(e);
    {
        NamesGuard names;  // as in clear_fields
        e->pt_parent = nullptr;
    }
    {
        CritSection crit;
        e->pt_dev = nullptr;
        e->pt_mount = nullptr;
        e->pt_mounted = nullptr;
        e->pt_fs_ops = nullptr;
        e->pt_xent_ops = nullptr;
        e->ui4_flags = kFlagFree;
    }
    list_append(g_cache.free_list, e);
}

bool is_parent_of_cached(const FM_XENTRY_T *e) {
    for (const List *l : {&g_cache.in_use, &g_cache.unused}) {
        for (FM_XENTRY_T *x = l->head; x != nullptr; x = x->pt_next) {
            if (x->pt_parent == e) return true;
        }
    }
    return false;
}

FM_XENTRY_T *alloc_record() {
    auto *e = static_cast<FM_XENTRY_T *>(x_mem_calloc(1, sizeof(FM_XENTRY_T)));
    if (e == nullptr) return nullptr;
    if (x_sema_create(&e->h_mtx, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) {
        x_mem_free(e);
        return nullptr;
    }
    if (rwl_create_lock(&e->h_rw_lock) != 0) {
        (void)x_sema_delete(e->h_mtx);  // a fresh semaphore deletes
        x_mem_free(e);
        return nullptr;
    }
    return e;
}

}  // namespace

bool names_fold_alike(const char *a, size_t z_a, const char *b, size_t z_b) {
    const auto la = static_cast<int32_t>(z_a), lb = static_cast<int32_t>(z_b);
    int32_t i = 0, j = 0;
    while (i < la && j < lb) {
        if (next_folded(a, &i, la) != next_folded(b, &j, lb)) return false;
    }
    return i == la && j == lb;
}

FM_XENTRY_T *hash_find(const FM_XENTRY_T *pt_parent, const char *ps_name) {
    for (FM_XENTRY_T *e = g_cache.hash[bucket_of(pt_parent, ps_name)]; e != nullptr; e = e->pt_hash_next) {
        if (e->pt_parent == pt_parent && e->ps_name != nullptr && std::strcmp(e->ps_name, ps_name) == 0 &&
            !is_stale(e)) {
            return e;
        }
    }
    return nullptr;
}

FM_XENTRY_T *hash_find_spelling(const FM_XENTRY_T *pt_parent, const char *ps_name) {
    for (FM_XENTRY_T *e = g_cache.hash[bucket_of(pt_parent, ps_name)]; e != nullptr; e = e->pt_hash_next) {
        if (e->pt_parent == pt_parent && e->ps_name != nullptr && std::strcmp(e->ps_name, ps_name) != 0 &&
            !is_stale(e) && same_folded(e->ps_name, ps_name)) {
            return e;
        }
    }
    return nullptr;
}

void xentry_touch_locked(FM_XENTRY_T *e) {
    if ((flags_of(e) & FM_XENTRY_FLAG_UNUSED) && g_cache.unused.tail != e) {
        list_remove(g_cache.unused, e);
        list_append(g_cache.unused, e);
    }
}

FM_XENTRY_T *in_use_head() { return g_cache.in_use.head; }
FM_XENTRY_T *unused_head() { return g_cache.unused.head; }

void cache_reset() { g_cache = Cache(); }

NamesGuard::NamesGuard() { g_names_mtx.lock(); }
NamesGuard::~NamesGuard() { g_names_mtx.unlock(); }

namespace {

// Gives an entry a name and a parent in one step for the paths made below
// it (see NamesGuard): a buffer the name outgrows is replaced whole, and
// freed once no path can be reading it.
bool set_name_and_parent(FM_XENTRY_T *e, const char *ps_name, FM_XENTRY_T *pt_parent) {
    const size_t len = std::strlen(ps_name);
    char *buf = nullptr;
    if (e->ui4_name_size < len + 1) {
        buf = static_cast<char *>(x_mem_alloc(len + 1));
        if (buf == nullptr) return false;
    }
    char *old = nullptr;
    {
        NamesGuard names;
        if (buf != nullptr) {
            old = e->ps_name;
            e->ps_name = buf;
            e->ui4_name_size = static_cast<uint32_t>(len + 1);
        }
        std::memcpy(e->ps_name, ps_name, len + 1);
        e->pt_parent = pt_parent;
    }
    x_mem_free(old);
    return true;
}

}  // namespace

bool xentry_set_name(FM_XENTRY_T *e, const char *ps_name) { return set_name_and_parent(e, ps_name, e->pt_parent); }

bool xentry_reserve_name(FM_XENTRY_T *e, size_t z_len) {
    SemaGuard guard(state().h_cache_sema);  // look-ups read the name under it
    if (e->ui4_name_size >= z_len + 1) return true;
    auto *buf = static_cast<char *>(x_mem_alloc(z_len + 1));
    if (buf == nullptr) return false;
    char *old = nullptr;
    {
        NamesGuard names;
        if (e->ps_name != nullptr) {
            std::memcpy(buf, e->ps_name, std::strlen(e->ps_name) + 1);
        } else {
            buf[0] = '\0';
        }
        old = e->ps_name;
        e->ps_name = buf;
        e->ui4_name_size = static_cast<uint32_t>(z_len + 1);
    }
    x_mem_free(old);
    return true;
}

void xentry_enter(FM_XENTRY_T *e) {
    SemaGuard guard(state().h_cache_sema);
    uint32_t f = flags_of(e);
    if (f & (FM_XENTRY_FLAG_IN_USE | FM_XENTRY_FLAG_UNUSED | kFlagFree)) return;
    hash_insert(e);
    list_append(g_cache.unused, e);
    flags_set(e, FM_XENTRY_FLAG_UNUSED);
}

void xentry_reclaim_if_dead(FM_XENTRY_T *e) {
    if (!is_stale(e)) return;
    SemaGuard guard(state().h_cache_sema);
    reclaim_locked(e);
}

namespace {

// Caller holds the cache semaphore. The entries the cache still knows below
// a folder that went (a file another program removed) are found by their
// parent's record, which a new folder may take once it is freed: they go
// stale with it, and those nobody holds go.
void stale_below(const FM_XENTRY_T *e, uint32_t ui4_stale) {
    for (bool more = true; more;) {
        more = false;
        for (const List *l : {&g_cache.in_use, &g_cache.unused}) {
            for (FM_XENTRY_T *x = l->head; x != nullptr && !more; x = x->pt_next) {
                if (x->pt_parent != e || is_stale(x)) continue;
                {
                    CritSection crit;
                    x->ui4_flags |= ui4_stale;
                }
                hash_remove(x);
                stale_below(x, ui4_stale);
                reclaim_locked(x);  // the lists changed: look again
                more = true;
            }
            if (more) break;
        }
    }
}

}  // namespace

namespace {

// mark_stale_and_reclaim, the caller holding the cache semaphore.
void mark_stale_locked(FM_XENTRY_T *e, uint32_t ui4_bits) {
    {
        CritSection crit;
        e->ui4_flags = (e->ui4_flags & ~FM_XENTRY_FLAG_DELETE_PENDING) | ui4_bits;
    }
    // Never found again by name; the record is freed once nobody holds it.
    hash_remove(e);
    stale_below(e, ui4_bits & FM_XENTRY_FLAG_STALE_MASK);
    if (flags_of(e) & FM_XENTRY_FLAG_UNUSED) {
        list_remove(g_cache.unused, e);
        flags_clear(e, FM_XENTRY_FLAG_UNUSED);
    }
    reclaim_locked(e);
}

}  // namespace

void mark_stale_and_reclaim(FM_XENTRY_T *e, uint32_t ui4_bits) {
    SemaGuard guard(state().h_cache_sema);
    mark_stale_locked(e, ui4_bits);
}

bool xentry_adopt_name(FM_XENTRY_T *e, FM_XENTRY_T *pt_parent, const char *ps_name) {
    SemaGuard guard(state().h_cache_sema);
    if (is_stale(e)) return false;
    // A cache that still has the parent below the entry (another program
    // moved both) would make a circle.
    for (const FM_XENTRY_T *x = pt_parent; x != nullptr; x = x->pt_parent) {
        if (x == e) return false;
    }
    const FM_XENTRY_T *named = hash_find(pt_parent, ps_name);
    if (named == e) return true;
    if (named != nullptr) return false;
    const bool was_hashed = hashed(e);
    hash_remove(e);
    if (!set_name_and_parent(e, ps_name, pt_parent)) {
        if (was_hashed) hash_insert(e);
        return false;
    }
    hash_insert(e);
    return true;
}

void xentry_drop_name(FM_XENTRY_T *e) {
    SemaGuard guard(state().h_cache_sema);
    // A folder the cache still knows entries below (a file opened through
    // it, which another program moved away with its folder) is only no
    // longer found by name as well: going stale would take those entries,
    // and the handles open on them, down with it.
    if (refs_of(e) > 0 || is_parent_of_cached(e)) {
        hash_remove(e);
    } else {
        mark_stale_locked(e, FM_XENTRY_FLAG_DELETED);
    }
}

void xentry_gone(FM_XENTRY_T *e) {
    if (is_dir(e)) {
        xentry_drop_name(e);
    } else {
        mark_stale_and_reclaim(e, FM_XENTRY_FLAG_DELETED);
    }
}

int32_t xentry_rename(FM_XENTRY_T *e, FM_XENTRY_T *pt_new_parent, const char *ps_name) {
    SemaGuard guard(state().h_cache_sema);
    bool was_hashed = hashed(e);
    hash_remove(e);
    if (!set_name_and_parent(e, ps_name, pt_new_parent)) {
        if (was_hashed) hash_insert(e);
        return FMR_CORE;
    }
    if (was_hashed) hash_insert(e);
    return FMR_OK;
}

}  // namespace tvmw::fm

using namespace tvmw::fm;

extern "C" FM_XENTRY_T *fm_get_new_xentry(const char *ps_name) {
    if (ps_name == nullptr) return nullptr;
    FM_XENTRY_T *e = nullptr;
    {
        SemaGuard guard(state().h_cache_sema);
        if (!guard.ok()) return nullptr;
        if (g_cache.free_list.head != nullptr) {
            e = g_cache.free_list.head;
            list_remove(g_cache.free_list, e);
        } else if (g_cache.ui4_alloc_cnt < FM_XENTRY_MAX_RECORDS && (e = alloc_record()) != nullptr) {
            ++g_cache.ui4_alloc_cnt;
        } else {
            for (FM_XENTRY_T *x = g_cache.unused.head; x != nullptr; x = x->pt_next) {
                {
                    CritSection crit;
                    if ((x->ui4_flags & (FM_XENTRY_FLAG_LOCKED | FM_XENTRY_FLAG_STALE_MASK)) || x->ui2_want_cnt != 0 ||
                        x->i4_ref_cnt != 0) {
                        continue;
                    }
                    // Cached flash blocks name their entry as owner.
                    if (x->pv_blk_head != nullptr) continue;
                }
                if (is_parent_of_cached(x)) continue;
                e = x;
                break;
            }
            if (e == nullptr) return nullptr;
            list_remove(g_cache.unused, e);
            hash_remove(e);
            free_fs_node(e);
        }
        clear_fields(e);
    }
    if (!xentry_set_name(e, ps_name)) {
        SemaGuard guard(state().h_cache_sema);
        CritSection crit;
        e->ui4_flags = kFlagFree;
        list_append(g_cache.free_list, e);
        return nullptr;
    }
    return e;
}

extern "C" void fm_xentry_ref(FM_XENTRY_T *e) {
    if (e == nullptr) return;
    SemaGuard guard(state().h_cache_sema);
    int32_t before;
    {
        CritSection crit;
        before = e->i4_ref_cnt++;
    }
    if (before != 0) return;
    uint32_t f = flags_of(e);
    if (f & FM_XENTRY_FLAG_UNUSED) {
        list_remove(g_cache.unused, e);
    } else if (!(f & FM_XENTRY_FLAG_IN_USE) && !(f & FM_XENTRY_FLAG_STALE_MASK)) {
        hash_insert(e);
    }
    if (!(f & FM_XENTRY_FLAG_IN_USE)) list_append(g_cache.in_use, e);
    CritSection crit;
    e->ui4_flags = (e->ui4_flags & ~FM_XENTRY_FLAG_UNUSED) | FM_XENTRY_FLAG_IN_USE;
}

extern "C" void fm_xentry_rel(FM_XENTRY_T *e) {
    if (e == nullptr) return;
    SemaGuard guard(state().h_cache_sema);
    {
        CritSection crit;
        if (e->i4_ref_cnt <= 0) return;
        if (--e->i4_ref_cnt > 0) return;
    }
    uint32_t f = flags_of(e);
    if (f & FM_XENTRY_FLAG_IN_USE) list_remove(g_cache.in_use, e);
    if (f & FM_XENTRY_FLAG_STALE_MASK) {
        // Unmounted or deleted while referenced: freed now or at its last unlock.
        flags_clear(e, FM_XENTRY_FLAG_IN_USE);
        reclaim_locked(e);
        return;
    }
    if (!(f & (FM_XENTRY_FLAG_IN_USE | FM_XENTRY_FLAG_UNUSED))) hash_insert(e);
    list_append(g_cache.unused, e);
    CritSection crit;
    e->ui4_flags = (e->ui4_flags & ~FM_XENTRY_FLAG_IN_USE) | FM_XENTRY_FLAG_UNUSED;
}

namespace tvmw::fm {

namespace {
GoingMount *g_going = nullptr;  // inside the critical section
}  // namespace

bool mount_going_locked(const FM_MOUNT_T *m) {
    for (const GoingMount *g = g_going; g != nullptr; g = g->next) {
        if (g->m == m) return true;
    }
    return false;
}

void going_add(GoingMount *g) {
    CritSection crit;
    g->next = g_going;
    g_going = g;
}

void going_remove(GoingMount *g) {
    CritSection crit;
    for (GoingMount **pp = &g_going; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == g) {
            *pp = g->next;
            break;
        }
    }
    g->next = nullptr;
}

namespace {

// Entry locks the running thread holds (each nesting counted).
thread_local uint32_t t_locks_held = 0;

// Inside the critical section: the entry is stale, or (for anyone but the
// unmount) one of the listed entries of the tree being unmounted. An entry
// not yet listed is a fresh one its maker locks.
bool refused_locked(const FM_XENTRY_T *e, bool unmounting) {
    if (e->ui4_flags & (FM_XENTRY_FLAG_STALE_MASK | kFlagFree)) return true;
    if (unmounting || !(e->ui4_flags & (FM_XENTRY_FLAG_IN_USE | FM_XENTRY_FLAG_UNUSED))) return false;
    return e->pt_mount != nullptr && mount_going_locked(e->pt_mount);
}

int32_t lock_entry(FM_XENTRY_T *e, uint32_t ui4_option, bool unmounting) {
    if (e == nullptr) return FMR_ARG;
    {
        CritSection crit;
        if (refused_locked(e, unmounting)) return FMR_INVAL;
        ++e->ui2_want_cnt;
    }
    int32_t rc = x_sema_lock(e->h_mtx, ui4_option == 2 ? X_SEMA_OPTION_NOWAIT : X_SEMA_OPTION_WAIT);
    bool stale;
    bool refused;
    {
        CritSection crit;
        --e->ui2_want_cnt;
        stale = (e->ui4_flags & (FM_XENTRY_FLAG_STALE_MASK | kFlagFree)) != 0;
        refused = refused_locked(e, unmounting);
        if (rc == OSR_OK && !refused) {
            ++e->ui2_lock_cnt;
            e->ui4_flags |= FM_XENTRY_FLAG_LOCKED;
            ++t_locks_held;
            return FMR_OK;
        }
    }
    if (rc == OSR_OK) (void)x_sema_unlock(e->h_mtx);  // we hold it
    if (stale) {
        // The last waiter of a stale entry frees it.
        xentry_reclaim_if_dead(e);
        return FMR_INVAL;
    }
    if (refused) return FMR_INVAL;
    return rc == OSR_WOULD_BLOCK ? FMR_BUSY : FMR_CORE;
}

}  // namespace

int32_t xentry_lock_unmounting(FM_XENTRY_T *e, uint32_t ui4_option) { return lock_entry(e, ui4_option, true); }

bool thread_holds_entries() { return t_locks_held != 0; }

}  // namespace tvmw::fm

extern "C" int32_t fm_xentry_lock(FM_XENTRY_T *e, uint32_t ui4_option) { return lock_entry(e, ui4_option, false); }

extern "C" int32_t fm_xentry_unlock(FM_XENTRY_T *e) {
    if (e == nullptr) return FMR_ARG;
    bool dead = false;
    {
        CritSection crit;
        if (e->ui2_lock_cnt > 0 && --e->ui2_lock_cnt == 0) {
            e->ui4_flags &= ~FM_XENTRY_FLAG_LOCKED;
            dead = (e->ui4_flags & FM_XENTRY_FLAG_STALE_MASK) && e->i4_ref_cnt <= 0;
        }
    }
    if (x_sema_unlock(e->h_mtx) != OSR_OK) return FMR_CORE;
    if (t_locks_held > 0) --t_locks_held;
    if (dead) xentry_reclaim_if_dead(e);
    return FMR_OK;
}

extern "C" void fm_xentry_reclaim(FM_XENTRY_T *e) {
    if (e == nullptr) return;
    SemaGuard guard(state().h_cache_sema);
    hash_remove(e);
    if (flags_of(e) & FM_XENTRY_FLAG_UNUSED) {
        list_remove(g_cache.unused, e);
        flags_clear(e, FM_XENTRY_FLAG_UNUSED);
    }
    reclaim_locked(e);
}

extern "C" int32_t fm_get_xentry_full_path(const FM_XENTRY_T *e, char *ps_buf, uint32_t ui4_size) {
    if (e == nullptr || ps_buf == nullptr || ui4_size == 0) return FMR_ARG;
    std::memset(ps_buf, 0, ui4_size);
    NamesGuard names;  // a folder above may be renamed meanwhile
    // Names from the entry up to the top of its tree, then joined backwards.
    const FM_XENTRY_T *chain[FM_MAX_PATH_LEN / 2];
    uint32_t n = 0;
    for (const FM_XENTRY_T *x = e; x != nullptr && n < FM_MAX_PATH_LEN / 2; x = x->pt_parent) chain[n++] = x;
    size_t pos = 0;
    for (uint32_t i = n; i-- > 0;) {
        const char *name = chain[i]->ps_name != nullptr ? chain[i]->ps_name : "";
        bool root = std::strcmp(name, "/") == 0;
        size_t len = root ? 1 : std::strlen(name);
        bool sep = !root && i + 1 < n && std::strcmp(chain[i + 1]->ps_name, "/") != 0;
        if (pos + sep + len + 1 > ui4_size) {
            std::memset(ps_buf, 0, ui4_size);
            return FMR_NAME_TOO_LONG;
        }
        if (sep) ps_buf[pos++] = '/';
        std::memcpy(ps_buf + pos, root ? "/" : name, len);
        pos += len;
    }
    return FMR_OK;
}

extern "C" int32_t _fm_is_child_busy(const FM_XENTRY_T *e) {
    SemaGuard guard(state().h_cache_sema);
    return is_parent_of_cached(e) ? 1 : 0;
}

extern "C" void fm_dump_xentries(void) {
    SemaGuard guard(state().h_cache_sema);
    char scratch[FM_MAX_PATH_LEN];
    for (FM_XENTRY_T *head : g_cache.hash) {
        for (FM_XENTRY_T *e = head; e != nullptr; e = e->pt_hash_next) {
            (void)fm_get_xentry_full_path(e, scratch, sizeof scratch);  // composing is all it does
        }
    }
}
