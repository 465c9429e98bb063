// Sorted access: sorting a client's list, binary searches on it, reads at the
// sorted cursor and the cursor itself. Everything runs under the read lock:
// a list belongs to its client alone, and the client's calls and its
// notices on another thread take turns at it (ListTurn).
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "data/cdb_internal.h"
#include "os/os_internal.h"
#include "x_clib.h"

using namespace tvmw::db;

namespace {

// Threads waiting for a turn at some client's list, and how many: a turn
// given back with none waiting takes no lock. Each waiter is listed with
// the client whose turn it waits for, so that a thread about to wait sees
// whether the turn's holder waits, through others, for a turn it holds
// itself (compare functions or notices that call into each other's
// handles): that wait would never end, and the call answers instead.
std::mutex g_turn_m;
std::condition_variable g_turn_cv;
std::atomic<uint32_t> g_turn_waiters{0};

struct TurnWaiter {
    uint64_t ui8_uid;
    const Client *pt_client;  // lives: the waiting call holds it
    TurnWaiter *pt_next;
};
TurnWaiter *g_turn_waits = nullptr;  // under g_turn_m

// Under g_turn_m: whether the thread ui8_uid would close a circle of
// waits by waiting for pt_client's turn.
bool turn_wait_closes_circle(const Client *pt_client, uint64_t ui8_uid) {
    uint64_t holder = pt_client->ui8_list_user.load();
    // A chain meets each listed waiter once at most (no circle is let in).
    for (uint32_t steps = g_turn_waiters.load() + 1; holder != 0 && steps != 0; --steps) {
        if (holder == ui8_uid) return true;
        const TurnWaiter *of = g_turn_waits;
        while (of != nullptr && of->ui8_uid != holder) of = of->pt_next;
        if (of == nullptr) return false;  // the holder is at work, not waiting
        holder = of->pt_client->ui8_list_user.load();
    }
    return false;
}

}  // namespace

namespace tvmw::db {

ListTurn::ListTurn(Client *pt_client) : pt_client_(pt_client) {
    const uint64_t uid = tvmw::os::thread_uid();
    if (pt_client_->ui8_list_user.load() == uid) {
        ++pt_client_->ui4_list_depth;  // the thread's own call from inside its turn
        b_taken_ = true;
        return;
    }
    uint64_t none = 0;
    if (!pt_client_->ui8_list_user.compare_exchange_strong(none, uid)) {
        seam::list_turn_waits();
        // A thread that holds another lock of the databases does not wait:
        // the turn's holder may be waiting for that lock (a compare function
        // that writes to the database this thread reads).
        if (holds_lock_beside(pt_client_->pt_obj->h_rwl)) return;  // busy: not taken
        std::unique_lock<std::mutex> g(g_turn_m);
        if (turn_wait_closes_circle(pt_client_, uid)) return;
        // Listed while it waits (a thread cancelled in its wait leaves the
        // list too, the mutex held again).
        struct Listed {
            TurnWaiter me;
            explicit Listed(TurnWaiter t) : me(t) {
                g_turn_waits = &me;
                // Counted before the look: a turn given back after it finds the count.
                g_turn_waiters.fetch_add(1);
            }
            ~Listed() {
                g_turn_waiters.fetch_sub(1);
                TurnWaiter **pp = &g_turn_waits;
                while (*pp != &me) pp = &(*pp)->pt_next;
                *pp = me.pt_next;
            }
            Listed(const Listed &) = delete;
            Listed &operator=(const Listed &) = delete;
        } const listed(TurnWaiter{uid, pt_client_, g_turn_waits});
        g_turn_cv.wait(g, [this, uid] {
            uint64_t free_now = 0;
            return pt_client_->ui8_list_user.compare_exchange_strong(free_now, uid);
        });
    }
    pt_client_->ui4_list_depth = 1;
    b_taken_ = true;
}

ListTurn::~ListTurn() {
    if (!b_taken_ || --pt_client_->ui4_list_depth != 0) return;
    pt_client_->ui8_list_user.store(0);
    if (g_turn_waiters.load() == 0) return;
    // A waiter between its look and its sleep holds the mutex: taking it
    // here makes the wake come after the sleep.
    { const std::lock_guard<std::mutex> g(g_turn_m); }
    g_turn_cv.notify_all();
}

}  // namespace tvmw::db

namespace {

// A call at work on the client's sort list that runs compare functions,
// which may call back in through the same handle: meanwhile a free of the
// handle is refused (cdb_handle_free_cb) and so is a sort or keyed search
// through it (busy_with_walk), which would reorder the list or overwrite
// its search record under the walk. Both run inside the thread's turn at
// the list, so no other thread's walk comes between the look and the count.
class SortWalk {
public:
    explicit SortWalk(Client *pt_client) : pt_client_(pt_client) { pt_client_->ui4_walks.fetch_add(1); }
    ~SortWalk() { pt_client_->ui4_walks.fetch_sub(1); }
    SortWalk(const SortWalk &) = delete;
    SortWalk &operator=(const SortWalk &) = delete;

private:
    Client *pt_client_;
};

bool busy_with_walk(const Client *pt_client) { return pt_client->ui4_walks.load() != 0; }

// Neighbour positions (1-based, 0 none) from the search's indices.
void set_neighbours(int32_t i4_prev, int32_t i4_next, uint32_t *pui4_prev, uint32_t *pui4_next) {
    if (pui4_prev == nullptr || pui4_next == nullptr) return;
    *pui4_prev = i4_prev >= 0 ? static_cast<uint32_t>(i4_prev) + 1 : 0;
    *pui4_next = i4_next >= 0 ? static_cast<uint32_t>(i4_next) + 1 : 0;
}

int32_t search_result(int32_t i4_res, int32_t i4_index, uint32_t *pui4_pos) {
    if (i4_res == 0) {
        *pui4_pos = static_cast<uint32_t>(i4_index) + 1;
        return DBR_OK;
    }
    *pui4_pos = 0;
    return i4_res == -3 ? DBR_REC_NOT_FOUND : DBR_FAIL;
}

bool has_array_key(uint8_t ui1_count, const DB_FIELD_T *pe_keys) {
    for (uint8_t i = 0; i < ui1_count; ++i) {
        if (kind_of(pe_keys[i]).b_array) return true;
    }
    return false;
}

// The sorted find of both forms; the neighbours when both outputs are given.
int32_t find_sorted(HANDLE_T h_client, uint8_t ui1_count, const DB_FIELD_T *pe_keys, const void *const *ppv_values,
                    uint16_t ui2_occurrence, uint32_t *pui4_pos, uint32_t *pui4_prev, uint32_t *pui4_next,
                    uint32_t *pui4_version) {
    if (pe_keys == nullptr || ppv_values == nullptr || pui4_pos == nullptr || pui4_version == nullptr ||
        ui1_count == 0) {
        return DBR_INV_ARG;
    }
    ReadRef ref(h_client);
    if (!ref.ok()) return ref.code();
    DbObj *obj = ref.obj();
    if (check_sort_keys(obj, ui1_count, pe_keys) != DBR_OK) return DBR_INV_ARG;
    *pui4_pos = 0;
    const ListTurn turn(ref.client());
    if (!turn.ok()) return DBR_WOULD_BLOCK;
    if (busy_with_walk(ref.client())) return DBR_FAIL;
    const SortWalk walk(ref.client());
    SortList *sl = ref.client()->pt_sl;
    if (sl == nullptr || sl->ui1_key_count < ui1_count) return DBR_FAIL;
    for (uint8_t i = 0; i < ui1_count; ++i) {
        if (sl->ae_keys[i] != pe_keys[i]) return DBR_FAIL;
    }
    int32_t r = sl_update(obj, sl, ui1_count, pe_keys, nullptr, nullptr, 0);
    *pui4_version = obj->ui4_version;
    if (r != DBR_OK) return r;
    if (sl_copy_search_values(obj, sl, ppv_values) != DBR_OK) return DBR_FAIL;
    set_neighbours(-1, -1, pui4_prev, pui4_next);
    if (sl->ui4_count == 0) return DBR_REC_NOT_FOUND;
    const uint8_t *key = sl->pui1_search;
    int32_t index = -1;
    int32_t prev = -1;
    int32_t next = -1;
    r = x_bin_search(sl->ppui1_recs, sl->ui4_count, sizeof(uint8_t *), compare_record, &key, ui2_occurrence, sl, &index,
                     &prev, &next);
    set_neighbours(prev, next, pui4_prev, pui4_next);
    return search_result(r, index, pui4_pos);
}

int32_t read_sorted(HANDLE_T h_client, uint8_t ui1_count, const DB_FIELD_T *pe_types, void *const *ppv_out,
                    uint16_t *pui2_lens, uint32_t *pui4_version) {
    ReadRef ref(h_client);
    if (!ref.ok()) return ref.code();
    const DbObj *obj = ref.obj();
    *pui4_version = obj->ui4_version;
    if (obj->ui2_rec_count == 0) return DBR_NO_MORE;
    const ListTurn turn(ref.client());
    if (!turn.ok()) return DBR_WOULD_BLOCK;
    const SortList *sl = ref.client()->pt_sl;
    if (sl == nullptr) return DBR_NOT_SORTED;
    if (sl->ui4_version != obj->ui4_version) return DBR_MODIFIED;
    const uint32_t pos = ref.client()->ui4_sorted_cursor;
    if (pos == 0 || pos > obj->ui2_rec_count || pos > sl->ui4_count) return DBR_NO_MORE;
    return copy_field_values(obj, sl->ppui1_recs[pos - 1], ui1_count, pe_types, ppv_out, pui2_lens);
}

int32_t sort_common(HANDLE_T h_client, uint8_t ui1_wait, uint8_t ui1_count, const DB_FIELD_T *pe_keys, bool b_fct,
                    DB_CMP_FCT_T pf_cmp, void *pv_tag, uint8_t ui1_force, uint32_t *pui4_version) {
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    DbObj *obj = ref.obj();
    if (!b_fct && check_sort_keys(obj, ui1_count, pe_keys) != DBR_OK) return DBR_INV_ARG;
    ReadLock lock(obj, ui1_wait == 1);
    if (!lock.ok()) return lock.code();
    // The client record lives while the read lock is held (a delete of the
    // database waits for it), not before.
    const ListTurn turn(ref.client());
    if (!turn.ok()) return DBR_WOULD_BLOCK;
    if (busy_with_walk(ref.client())) return DBR_FAIL;
    const SortWalk walk(ref.client());
    *pui4_version = obj->ui4_version;
    if (obj->ui2_rec_count == 0) return DBR_NO_MORE;
    Client *client = ref.client();
    if (client->pt_sl == nullptr && sl_create(client, ui1_count, pe_keys, &client->pt_sl) != DBR_OK) {
        return DBR_OUT_OF_MEMORY;
    }
    return sl_update(obj, client->pt_sl, ui1_count, pe_keys, pf_cmp, pv_tag, ui1_force);
}

}  // namespace

extern "C" {

int32_t db_sort_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys, void *, uint8_t ui1_wait,
                    uint32_t *pui4_version) {
    if (pe_keys == nullptr || pui4_version == nullptr || ui1_key_count == 0 || has_array_key(ui1_key_count, pe_keys)) {
        return DBR_INV_ARG;
    }
    return sort_common(h_client, ui1_wait, ui1_key_count, pe_keys, false, nullptr, nullptr, 0, pui4_version);
}

int32_t db_sort_rec_by_client_fct(HANDLE_T h_client, DB_CMP_FCT_T pf_cmp, void *pv_tag, uint8_t ui1_wait,
                                  uint8_t ui1_force, uint32_t *pui4_version) {
    if (pui4_version == nullptr) return DBR_INV_ARG;
    return sort_common(h_client, ui1_wait, 0, nullptr, true, pf_cmp, pv_tag, ui1_force, pui4_version);
}

int32_t db_find_sorted_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                           const void *const *ppv_values, void *, uint16_t ui2_occurrence, uint32_t *pui4_pos,
                           uint32_t *pui4_version) {
    return find_sorted(h_client, ui1_key_count, pe_keys, ppv_values, ui2_occurrence, pui4_pos, nullptr, nullptr,
                       pui4_version);
}

int32_t db_find_sorted_rec_and_neighbors(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                                         const void *const *ppv_values, void *, uint16_t ui2_occurrence,
                                         uint32_t *pui4_pos, uint32_t *pui4_prev, uint32_t *pui4_next,
                                         uint32_t *pui4_version) {
    return find_sorted(h_client, ui1_key_count, pe_keys, ppv_values, ui2_occurrence, pui4_pos, pui4_prev, pui4_next,
                       pui4_version);
}

int32_t db_find_sorted_rec_and_neighbors_by_client_fct(HANDLE_T h_client, const void *pv_key, DB_CMP_FCT_T pf_cmp,
                                                       void *pv_tag, uint16_t ui2_occurrence, uint32_t *pui4_pos,
                                                       uint32_t *pui4_prev, uint32_t *pui4_next,
                                                       uint32_t *pui4_version) {
    if (pui4_pos == nullptr || pui4_version == nullptr) return DBR_INV_ARG;
    ReadRef ref(h_client);
    if (!ref.ok()) return ref.code();
    const DbObj *obj = ref.obj();
    *pui4_pos = 0;
    // Only reads the list: allowed inside another walk of it.
    const ListTurn turn(ref.client());
    if (!turn.ok()) return DBR_WOULD_BLOCK;
    const SortWalk walk(ref.client());
    const SortList *sl = ref.client()->pt_sl;
    if (sl == nullptr) return DBR_FAIL;
    *pui4_version = obj->ui4_version;
    // The list is not refreshed here: one older than the database would
    // compare records that may be gone.
    if (sl->ui4_version != obj->ui4_version) return DBR_MODIFIED;
    set_neighbours(-1, -1, pui4_prev, pui4_next);
    if (pf_cmp == nullptr) {
        if (obj->pf_sort == nullptr || obj->pf_search == nullptr) return DBR_REC_NOT_FOUND;
        pf_cmp = obj->pf_search;
        pv_tag = obj->pv_cmp_tag;
    }
    if (sl->ui4_count == 0) return DBR_REC_NOT_FOUND;
    int32_t index = -1;
    int32_t prev = -1;
    int32_t next = -1;
    const int32_t r = x_bin_search(sl->ppui1_recs, sl->ui4_count, sizeof(uint8_t *), pf_cmp, pv_key, ui2_occurrence,
                                   pv_tag, &index, &prev, &next);
    set_neighbours(prev, next, pui4_prev, pui4_next);
    return search_result(r, index, pui4_pos);
}

int32_t db_read_sorted_rec(HANDLE_T h_client, uint8_t ui1_count, const DB_FIELD_T *pe_types, void *const *ppv_out,
                           uint32_t *pui4_version) {
    if (ui1_count == 0 || pe_types == nullptr || ppv_out == nullptr || pui4_version == nullptr) return DBR_INV_ARG;
    return read_sorted(h_client, ui1_count, pe_types, ppv_out, nullptr, pui4_version);
}

int32_t db_read_sorted_rec_v2(HANDLE_T h_client, uint8_t ui1_count, const DB_FIELD_T *pe_types, void *const *ppv_out,
                              uint16_t *pui2_lens, uint32_t *pui4_version) {
    if (ui1_count == 0 || pe_types == nullptr || ppv_out == nullptr || pui2_lens == nullptr ||
        pui4_version == nullptr) {
        return DBR_INV_ARG;
    }
    return read_sorted(h_client, ui1_count, pe_types, ppv_out, pui2_lens, pui4_version);
}

int32_t db_set_cursor(HANDLE_T h_client, uint8_t ui1_move, uint32_t ui4_index) {
    ReadRef ref(h_client);
    if (!ref.ok()) return ref.code();
    const uint32_t n = ref.obj()->ui2_rec_count;
    const ListTurn turn(ref.client());
    if (!turn.ok()) return DBR_WOULD_BLOCK;
    uint32_t &cur = ref.client()->ui4_sorted_cursor;
    switch (ui1_move) {
    case DB_CURSOR_FIRST: cur = n != 0 ? 1 : 0; return DBR_OK;
    case DB_CURSOR_LAST: cur = n; return DBR_OK;
    case DB_CURSOR_NEXT:
        if (cur >= n) return DBR_NO_MORE;
        ++cur;
        return DBR_OK;
    case DB_CURSOR_PREV:
        if (cur < 2) return DBR_NO_MORE;
        --cur;
        return DBR_OK;
    case DB_CURSOR_ABS: cur = ui4_index; return DBR_OK;
    default: return DBR_INV_ARG;
    }
}

int32_t db_get_cursor(HANDLE_T h_client, uint32_t *pui4_cursor) {
    if (pui4_cursor == nullptr) return DBR_INV_ARG;
    ReadRef ref(h_client);
    if (!ref.ok()) return ref.code();
    const ListTurn turn(ref.client());
    if (!turn.ok()) return DBR_WOULD_BLOCK;
    *pui4_cursor = ref.client()->ui4_sorted_cursor;
    return DBR_OK;
}

int32_t db_has_more_entry(HANDLE_T h_client, uint8_t ui1_direction) {
    ReadRef ref(h_client);
    if (!ref.ok()) return 0;
    const ListTurn turn(ref.client());
    if (!turn.ok()) return 0;
    const uint32_t cur = ref.client()->ui4_sorted_cursor;
    if (ui1_direction == DB_CURSOR_NEXT) return cur < ref.obj()->ui2_rec_count ? 1 : 0;
    if (ui1_direction == DB_CURSOR_PREV) return cur > 1 ? 1 : 0;
    return 0;
}

int32_t _db_select_sort_fct_to_use(const void *pv_db_obj, void *pv_def_tag, DB_CMP_FCT_T pf_cmp, void *pv_tag,
                                   DB_CMP_FCT_T *ppf_use, void **ppv_tag_use) {
    if (pv_db_obj == nullptr || ppf_use == nullptr || ppv_tag_use == nullptr) return DBR_INV_ARG;
    select_sort_fct(static_cast<const DbObj *>(pv_db_obj), pv_def_tag, pf_cmp, pv_tag, ppf_use, ppv_tag_use);
    return DBR_OK;
}

}  // extern "C"
