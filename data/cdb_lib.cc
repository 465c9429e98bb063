// Record database core: the process-wide name table, the internal recursive
// lock, database objects and their holders, client records and handles,
// change notification.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

#include "data/cdb_lib.h"
#include "dbg/dbg_output.h"
#include "os/os_internal.h"
#include "os/os_seams.h"
#include "os/rwl_lib.h"
#include "util/thread_end.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_rwl.h"
#include "x_sema.h"

namespace tvmw::db {

namespace {

constexpr char kLib[] = "cdb_lib";
constexpr char kHandleCb[] = "cdb_handle_cb";

std::atomic<bool> g_inited{false};
HANDLE_T g_internal_lock = NULL_HANDLE;
NameEntry *g_names = nullptr;
uint16_t g_name_capacity = 0;
uint16_t g_name_count = 0;

int32_t db_autofree_cb(HANDLE_T h_handle, HANDLE_TYPE_T) { return handle_free(h_handle, 0); }
constexpr HANDLE_AUTOFREE_FCT_T kAutofree[] = {db_autofree_cb};

// The calling thread's depth in the internal lock (a handle's free made
// under it must not wait for a notice, which may need the lock).
thread_local uint32_t tl_internal_depth = 0;

// Notices given by turns (no memory to gather all their clients at once),
// numbered under the internal lock.
uint64_t g_notice_turns = 0;

// The clients to notify, each held, gathered under the internal lock; the
// notices run after it is let go. A few in place, more on the heap.
struct NoticeList {
    static constexpr uint32_t kInPlace = 8;
    struct Entry {
        HANDLE_T h;
        Client *pt_client;
    };
    HANDLE_T h_orig = NULL_HANDLE;
    uint32_t ui4_reason = 0;
    uint32_t ui4_count = 0;
    uint32_t ui4_cap = kInPlace;
    bool b_short = false;  // more clients than room
    // Without memory for them all: the number of this notice's turns, in
    // which the clients are gathered a list at a time, each marked as it is
    // taken (0: one list for all).
    uint64_t ui8_turns = 0;
    Entry at_hand[kInPlace] = {};
    Entry *pt_more = nullptr;
    Entry &at(uint32_t i) { return i < kInPlace ? at_hand[i] : pt_more[i - kInPlace]; }
};

int32_t gather_visit(HANDLE_T h, HANDLE_TYPE_T e_type, void *pv_obj, void *, void *pv_list) {
    auto *list = static_cast<NoticeList *>(pv_list);
    auto *client = static_cast<Client *>(pv_obj);
    if (e_type != HT_DB_CLIENT || h == list->h_orig || client == nullptr) return 0;
    if (client->pf_nfy == nullptr && list->ui4_reason != DB_NFY_REASON_DELETED) return 0;
    if (list->ui8_turns != 0 && client->ui8_turns == list->ui8_turns) return 0;  // told in an earlier turn
    if (list->ui4_count == list->ui4_cap) {
        list->b_short = true;
        return 1;
    }
    client->ui8_turns = list->ui8_turns;
    client_hold(client);
    list->at(list->ui4_count++) = NoticeList::Entry{h, client};
    return 0;
}

// Notices at work: which thread runs one for which client, so that a
// handle's free waits for those of other threads and not for its own.
std::mutex g_notices_m;
std::condition_variable g_notices_cv;
constexpr uint32_t kOwnNotices = 8;
thread_local Client *tl_notices[kOwnNotices];
thread_local uint32_t tl_notice_depth = 0;

uint32_t own_notices_of(const Client *pt_client) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < tl_notice_depth && i < kOwnNotices; ++i) n += tl_notices[i] == pt_client ? 1 : 0;
    return n;
}

// The client's notice, unless its handle was freed meanwhile (a reason-3
// notice comes with the handle freed already).
void notice_one(Client *pt_client, HANDLE_T h, uint32_t ui4_reason, uint32_t ui4_data, uint32_t ui4_version) {
    {
        const std::lock_guard<std::mutex> g(g_notices_m);
        if (pt_client->b_freed.load() && ui4_reason != DB_NFY_REASON_DELETED) return;
        ++pt_client->ui4_notices;
    }
    // Counted down however the notice ends, its thread's end included.
    struct Done {
        Client *client;
        ~Done() {
            if (tl_notice_depth-- <= kOwnNotices) tl_notices[tl_notice_depth] = nullptr;
            const std::lock_guard<std::mutex> g(g_notices_m);
            --client->ui4_notices;
            g_notices_cv.notify_all();
        }
        Done(const Done &) = delete;
        Done &operator=(const Done &) = delete;
    } done{pt_client};
    if (tl_notice_depth < kOwnNotices) tl_notices[tl_notice_depth] = pt_client;
    ++tl_notice_depth;
    if (pt_client->pf_nfy != nullptr) {
        pt_client->pf_nfy(h, ui4_reason, ui4_data, pt_client->pv_tag, ui4_version);
    }
}

}  // namespace

void cdb_fatal(const char *ps_file, uint32_t ui4_line, uint32_t ui4_kind, uint32_t ui4_reason) {
    tvmw::dbg::fatal_stop(ps_file, ui4_line, ABORT_CODE(ABORT_MOD_CDB, ui4_kind, ui4_reason));
}

bool core_ready() { return g_inited.load(std::memory_order_acquire); }

InternalLock::InternalLock() {
    if (x_sema_lock(g_internal_lock, X_SEMA_OPTION_WAIT) != OSR_OK) cdb_fatal(kLib, __LINE__, ABORT_KIND_LOCK, 0x01);
    ++tl_internal_depth;
}

InternalLock::~InternalLock() {
    --tl_internal_depth;
    if (x_sema_unlock(g_internal_lock) != OSR_OK) cdb_fatal(kLib, __LINE__, ABORT_KIND_LOCK, 0x02);
}

int32_t core_init(uint16_t ui2_count) {
    if (ui2_count == 0) return DBR_INV_ARG;
    if (g_inited.load()) return DBR_FAIL;
    auto *names = static_cast<NameEntry *>(x_mem_calloc(ui2_count, sizeof(NameEntry)));
    if (names == nullptr) return DBR_FAIL;
    HANDLE_T h_lock = NULL_HANDLE;
    if (x_sema_create(&h_lock, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) {
        x_mem_free(names);
        cdb_fatal(kLib, __LINE__, ABORT_KIND_LOCK, 0x03);
    }
    if (handle_set_autofree_tbl(HT_DB_CLIENT, kAutofree) != HR_OK) cdb_fatal(kLib, __LINE__, ABORT_KIND_HANDLE, 0x04);
    g_names = names;
    g_name_capacity = ui2_count;
    g_name_count = 0;
    g_internal_lock = h_lock;
    g_inited.store(true, std::memory_order_release);
    return DBR_OK;
}

NameEntry *name_find(const char *ps_name) {
    for (uint16_t i = 0; i < g_name_capacity; ++i) {
        if (g_names[i].pt_obj != nullptr && std::strncmp(g_names[i].s_name, ps_name, kNameLen) == 0) {
            return &g_names[i];
        }
    }
    return nullptr;
}

NameEntry *name_free_entry() {
    for (uint16_t i = 0; i < g_name_capacity; ++i) {
        if (g_names[i].pt_obj == nullptr) return &g_names[i];
    }
    return nullptr;
}

void name_store(NameEntry *pt_entry, DbObj *pt_obj, const char *ps_name) {
    std::strncpy(pt_entry->s_name, ps_name, kNameLen);
    pt_entry->s_name[kNameLen] = '\0';
    pt_entry->pt_obj = pt_obj;
    ++g_name_count;
}

void name_clear(NameEntry *pt_entry) {
    std::memset(pt_entry, 0, sizeof *pt_entry);
    --g_name_count;
}

void obj_hold(DbObj *pt_obj) { pt_obj->ui4_refs.fetch_add(1, std::memory_order_relaxed); }

void obj_drop(DbObj *pt_obj) {
    if (pt_obj->ui4_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) obj_delete(pt_obj);
}

DbObj *obj_new(uint8_t ui1_field_count) {
    auto *obj = static_cast<DbObj *>(x_mem_calloc(1, sizeof(DbObj)));
    if (obj == nullptr) return nullptr;
    new (&obj->ui4_refs) std::atomic<uint32_t>(1);
    obj->ui4_version = 1;
    std::strncpy(obj->s_engine, "cl_Zip", sizeof obj->s_engine - 1);
    obj->pt_fields = static_cast<DB_FIELD_INFO_T *>(x_mem_calloc(ui1_field_count, sizeof(DB_FIELD_INFO_T)));
    obj->pui2_offs = static_cast<uint16_t *>(x_mem_calloc(ui1_field_count, sizeof(uint16_t)));
    obj->pui2_widths = static_cast<uint16_t *>(x_mem_calloc(ui1_field_count, sizeof(uint16_t)));
    if (obj->pt_fields == nullptr || obj->pui2_offs == nullptr || obj->pui2_widths == nullptr ||
        rwl_create_lock(&obj->h_rwl) != RWLR_OK || tvmw::os::rwl::pin(obj->h_rwl) != RWLR_OK) {
        obj_delete(obj);
        return nullptr;
    }
    obj->b_rwl_pinned = true;
    (void)handle_link_init(&obj->t_link);  // only clears the head
    return obj;
}

void obj_delete(DbObj *pt_obj) {
    if (pt_obj->h_rwl != NULL_HANDLE) {
        // Marked already when db_delete ran (RWLR_DELETING then); the last
        // unpin destroys it, and only then may its value name another.
        (void)rwl_delete_lock(pt_obj->h_rwl);
        if (pt_obj->b_rwl_pinned) tvmw::os::rwl::unpin(pt_obj->h_rwl);
    }
    x_mem_free(pt_obj->pt_fields);
    x_mem_free(pt_obj->pui2_offs);
    x_mem_free(pt_obj->pui2_widths);
    mem_delete(pt_obj->pt_mem);
    if (pt_obj->pt_str != nullptr) (void)x_str_buf_free(pt_obj->pt_str);    // always 0
    if (pt_obj->pt_blob != nullptr) (void)x_mem_buf_free(pt_obj->pt_blob);  // always 0
    x_mem_free(pt_obj->pui1_common);
    x_mem_free(pt_obj->pv_cmp_tag);
    pt_obj->ui4_refs.~atomic();
    x_mem_free(pt_obj);
}

int32_t client_new(DbObj *pt_obj, void *pv_tag, DB_NFY_FCT_T pf_nfy, Client **ppt_client) {
    auto *client = static_cast<Client *>(x_mem_calloc(1, sizeof(Client)));
    *ppt_client = client;
    if (client == nullptr) return DBR_OUT_OF_MEMORY;
    new (&client->ui4_walks) std::atomic<uint32_t>(0);
    new (&client->ui8_list_user) std::atomic<uint64_t>(0);
    new (&client->ui8_owner) std::atomic<uint64_t>(0);
    new (&client->ui4_holds) std::atomic<uint32_t>(1);
    new (&client->b_freed) std::atomic<bool>(false);
    new (&client->ui4_changes) std::atomic<uint32_t>(0);
    client->pt_obj = pt_obj;
    client->pv_tag = pv_tag;
    client->pf_nfy = pf_nfy;
    obj_hold(pt_obj);
    return DBR_OK;
}

void client_delete(Client *pt_client) {
    if (pt_client == nullptr) return;
    sl_delete(pt_client->pt_sl);
    DbObj *obj = pt_client->pt_obj;
    pt_client->ui4_walks.~atomic();
    pt_client->ui8_list_user.~atomic();
    pt_client->ui8_owner.~atomic();
    pt_client->ui4_holds.~atomic();
    pt_client->b_freed.~atomic();
    pt_client->ui4_changes.~atomic();
    void (*pf_release)(void *) = pt_client->pf_tag_release;
    void *tag = pt_client->pv_tag;
    x_mem_free(pt_client);
    if (obj != nullptr) obj_drop(obj);
    if (pf_release != nullptr) pf_release(tag);
}

int32_t set_tag_release(HANDLE_T h_client, void (*pf_release)(void *pv_tag)) {
    const ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    ref.client()->pf_tag_release = pf_release;
    return DBR_OK;
}

void free_tagged_client(HANDLE_T h_client, const void *pv_tag) {
    // Under the internal lock, as a delete frees its clients' handles: the
    // value cannot go to another meanwhile.
    InternalLock guard;
    HANDLE_TYPE_T e_type = 0;
    void *pv = nullptr;
    if (handle_get_type_obj(h_client, &e_type, &pv) != HR_OK || e_type != HT_DB_CLIENT || pv == nullptr ||
        static_cast<Client *>(pv)->pv_tag != pv_tag) {
        return;
    }
    (void)handle_free(h_client, 1);
}

void client_hold(Client *pt_client) { pt_client->ui4_holds.fetch_add(1, std::memory_order_relaxed); }

void client_drop(Client *pt_client) {
    if (pt_client->ui4_holds.fetch_sub(1, std::memory_order_acq_rel) == 1) client_delete(pt_client);
}

int32_t client_handle_new(DbObj *pt_obj, void *pv_tag, DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client) {
    Client *client = nullptr;
    if (client_new(pt_obj, pv_tag, pf_nfy, &client) != DBR_OK) return DBR_OUT_OF_MEMORY;
    HANDLE_T h = NULL_HANDLE;
    if (handle_alloc(HT_DB_CLIENT, client, pv_tag, cdb_handle_free_cb, &h) != HR_OK) {
        client_delete(client);
        return DBR_OUT_OF_HANDLES;
    }
    if (handle_link(&pt_obj->t_link, h) != HR_OK) {
        (void)handle_free(h, 1);  // the callback frees the record; nothing else refers to it
        return DBR_FAIL;
    }
    *ph_client = h;
    return DBR_OK;
}

void notify_all(HANDLE_T h_orig, DbObj *pt_obj, uint32_t ui4_reason, uint32_t ui4_data, uint32_t ui4_version) {
    // The notices run without the internal lock: a notice may lock, read or
    // save other databases while their lockers wait for nothing of ours.
    // What they need stays by the holds taken here.
    NoticeList list;
    list.h_orig = h_orig;
    list.ui4_reason = ui4_reason;
    // Holds handed to the notices, let go however the notices end (a thread
    // may end inside one).
    struct Release {
        NoticeList *list;
        uint32_t ui4_next;
        ~Release() {
            for (; ui4_next < list->ui4_count; ++ui4_next) client_drop(list->at(ui4_next).pt_client);
            x_mem_free(list->pt_more);
        }
        Release(const Release &) = delete;
        Release &operator=(const Release &) = delete;
    } release{&list, 0};
    for (;;) {
        bool b_more = false;  // by turns: clients left for the next turn
        {
            InternalLock guard;
            (void)handle_parse(&pt_obj->t_link, gather_visit, &list);
            if (list.b_short && list.ui8_turns == 0) {
                // More clients than room: none told yet; the walk again with more.
                for (; release.ui4_next < list.ui4_count; ++release.ui4_next) {
                    client_drop(list.at(release.ui4_next).pt_client);
                }
                list.ui4_count = 0;
                release.ui4_next = 0;
                list.b_short = false;
                const uint32_t cap = list.ui4_cap * 2;
                void *more =
                    x_mem_realloc(list.pt_more, size_t{cap - NoticeList::kInPlace} * sizeof(NoticeList::Entry));
                if (more == nullptr) {
                    // No memory left to gather them all: a list at a time,
                    // each client marked with this notice's turns, the
                    // notices still without the lock.
                    list.ui8_turns = ++g_notice_turns;
                } else {
                    list.pt_more = static_cast<NoticeList::Entry *>(more);
                    list.ui4_cap = cap;
                }
                continue;
            }
            if (ui4_reason == DB_NFY_REASON_DELETED) {
                // The clients learn of the deletion with their handles
                // already gone (our holds keep the records for the notices).
                for (uint32_t i = 0; i < list.ui4_count; ++i) {
                    (void)handle_free(list.at(i).h, 1);  // a free under way elsewhere ends it just the same
                }
            }
            b_more = list.b_short;
        }
        for (; release.ui4_next < list.ui4_count; ++release.ui4_next) {
            const NoticeList::Entry e = list.at(release.ui4_next);
            notice_one(e.pt_client, e.h, ui4_reason, ui4_data, ui4_version);
            client_drop(e.pt_client);
        }
        if (!b_more) return;
        list.ui4_count = 0;
        release.ui4_next = 0;
        list.b_short = false;
    }
}

ClientRef::ClientRef(HANDLE_T h_client, bool *pb_read_held) {
    const void *pv_want = tl_client_tag;
    tl_client_tag = nullptr;  // for this call alone, not the ones its notices make
    tvmw::os::CritSection crit;
    HANDLE_TYPE_T e_type = 0;
    void *pv = nullptr;
    if (handle_get_type_obj_no_prot(h_client, &e_type, &pv) != HR_OK || e_type != HT_DB_CLIENT || pv == nullptr) {
        return;
    }
    auto *client = static_cast<Client *>(pv);
    if (client->pt_obj == nullptr || (pv_want != nullptr && client->pv_tag != pv_want)) return;
    pt_client_ = client;
    pt_obj_ = client->pt_obj;
    client_hold(pt_client_);
    obj_hold(pt_obj_);
    if (pb_read_held != nullptr) *pb_read_held = tvmw::os::rwl::read_lock_in_crit(pt_obj_->h_rwl);
}

ClientRef::~ClientRef() {
    if (pt_obj_ == nullptr) return;
    client_drop(pt_client_);  // may free the record; the object's hold is ours still
    obj_drop(pt_obj_);
}

namespace {
// The read locks the calling thread holds through ReadLock, newest first.
thread_local const ReadLock *tl_reads = nullptr;
}  // namespace

ReadLock::ReadLock(const DbObj *pt_obj, bool b_wait, bool b_held) : h_rwl_(NULL_HANDLE), i4_code_(DBR_INV_HANDLE) {
    if (pt_obj == nullptr) return;
    h_rwl_ = pt_obj->h_rwl;
    if (b_held) {
        i4_code_ = DBR_OK;
    } else {
        seam::lock_ahead();
        const int32_t r = rwl_read_lock(h_rwl_, b_wait ? RWL_OPTION_WAIT : RWL_OPTION_NOWAIT);
        i4_code_ = r == RWLR_OK ? DBR_OK : (r == RWLR_WOULD_BLOCK ? DBR_WOULD_BLOCK : DBR_INV_HANDLE);
    }
    if (i4_code_ != DBR_OK) return;
    pt_prev_ = tl_reads;
    tl_reads = this;
}

ReadLock::~ReadLock() {
    if (i4_code_ != DBR_OK) return;
    tl_reads = pt_prev_;  // scopes end newest first, an unwinding thread's too
    if (release_read(h_rwl_) != RWLR_OK) cdb_fatal(kLib, __LINE__, ABORT_KIND_LOCK, 0x05);
}

// The read locks the calling thread took outside ReadLock scopes (through
// db_read_lock, or a save's hold on its databases) and still holds, with
// their counts: a few in place, more on the heap, which goes once they are
// all let go.
struct HeldRead {
    HANDLE_T h_rwl;
    uint32_t ui4_count;
};
constexpr uint16_t kHeldInPlace = 4;
struct HeldReads {
    HeldRead at_hand[kHeldInPlace];
    HeldRead *pt_more;
    uint16_t ui2_more_cap;
    uint16_t ui2_count;
    HeldRead &at(uint16_t i) { return i < kHeldInPlace ? at_hand[i] : pt_more[i - kHeldInPlace]; }
    bool has(HANDLE_T h_rwl) const {
        for (uint16_t i = 0; i < ui2_count; ++i) {
            if ((i < kHeldInPlace ? at_hand[i] : pt_more[i - kHeldInPlace]).h_rwl == h_rwl) return true;
        }
        return false;
    }
    HeldRead *find(HANDLE_T h_rwl) {
        for (uint16_t i = 0; i < ui2_count; ++i) {
            if (at(i).h_rwl == h_rwl) return &at(i);
        }
        return nullptr;
    }
};
// The write locks the calling thread took through take_write_lock and has
// not let go: a few, in place (a thread holding more than that closes
// circles through the rest unseen).
struct HeldWrites {
    static constexpr uint16_t kCap = 8;
    HANDLE_T ah_rwl[kCap];
    uint32_t aui4_count[kCap];
    uint16_t ui2_count;
    bool has(HANDLE_T h_rwl) const {
        for (uint16_t i = 0; i < ui2_count; ++i) {
            if (ah_rwl[i] == h_rwl) return true;
        }
        return false;
    }
};
namespace {
// Trivially destructible, as a host may call in from a pthread key's
// destructor after the thread's C++ thread-locals are gone: a thread that
// ends with holds beyond those in place (its holds stay for another thread to
// let go) takes their notes with it through a key of the library's
// (util/thread_end.h).
static_assert(std::is_trivially_destructible_v<HeldReads>, "used from a thread's last key destructors");
thread_local HeldReads tl_held{};
thread_local HeldWrites tl_writes{};

void held_reads_end(void *pv) {
    auto *t = static_cast<HeldReads *>(pv);
    x_mem_free(t->pt_more);
    t->pt_more = nullptr;
    t->ui2_more_cap = 0;
    if (t->ui2_count > kHeldInPlace) t->ui2_count = kHeldInPlace;
}

void note_write(HANDLE_T h_rwl) {
    HeldWrites &t = tl_writes;
    for (uint16_t i = 0; i < t.ui2_count; ++i) {
        if (t.ah_rwl[i] == h_rwl) {
            ++t.aui4_count[i];
            return;
        }
    }
    if (t.ui2_count == HeldWrites::kCap) return;
    t.ah_rwl[t.ui2_count] = h_rwl;
    t.aui4_count[t.ui2_count++] = 1;
}

void drop_write(HANDLE_T h_rwl) {
    HeldWrites &t = tl_writes;
    for (uint16_t i = 0; i < t.ui2_count; ++i) {
        if (t.ah_rwl[i] != h_rwl) continue;
        if (--t.aui4_count[i] == 0) {
            --t.ui2_count;
            t.ah_rwl[i] = t.ah_rwl[t.ui2_count];
            t.aui4_count[i] = t.aui4_count[t.ui2_count];
        }
        return;
    }
}

// Whether the thread uid holds the write lock of h_rwl now (a note of the
// thread's may be stale: a handle's free lets a lock go for its taker).
bool writer_is(HANDLE_T h_rwl, uint64_t ui8_uid) {
    tvmw::os::CritSection crit;
    void *pv = nullptr;
    return handle_get_obj(h_rwl, &pv) == HR_OK && pv != nullptr &&
           static_cast<const tvmw::os::rwl::RwlRec *>(pv)->ui8_writer == ui8_uid;
}
// The save's path turn the calling thread holds, if any.
thread_local SaveTurnKey tl_turn;
}  // namespace

bool note_read(HANDLE_T h_rwl) {
    HeldReads &t = tl_held;
    HeldRead *e = t.find(h_rwl);
    if (e != nullptr) {
        ++e->ui4_count;
        return true;
    }
    if (t.ui2_count >= kHeldInPlace + t.ui2_more_cap) {
        if (t.ui2_count == UINT16_MAX) return false;
        const uint16_t cap = t.ui2_more_cap == 0 ? kHeldInPlace : static_cast<uint16_t>(t.ui2_more_cap * 2);
        static const tvmw::util::ThreadEndKey s_end(held_reads_end);
        if (!s_end.arm(&t)) return false;
        void *more = x_mem_realloc(t.pt_more, size_t{cap} * sizeof(HeldRead));
        if (more == nullptr) return false;
        t.pt_more = static_cast<HeldRead *>(more);
        t.ui2_more_cap = cap;
    }
    t.at(t.ui2_count++) = HeldRead{h_rwl, 1};
    return true;
}

void drop_read(HANDLE_T h_rwl) {
    HeldReads &t = tl_held;
    HeldRead *e = t.find(h_rwl);
    if (e == nullptr || --e->ui4_count != 0) return;  // none: let go by another thread than took it
    *e = t.at(--t.ui2_count);
    if (t.ui2_count <= kHeldInPlace && t.pt_more != nullptr) {
        x_mem_free(t.pt_more);
        t.pt_more = nullptr;
        t.ui2_more_cap = 0;
    }
}

namespace {
// Read holds taken through client handles (db_read_lock), each with the
// client it went through and the thread that took it: one entry per pair,
// with the holds granted and those still asked for. The thread's own write
// lock checks and the crossing check see them by the thread; the client's
// free lets them go, whichever thread it runs on. Only db_read_lock and
// db_read_unlock change them, under g_creads_m.
struct ClientRead {
    const Client *pt_client;
    HANDLE_T h_rwl;
    uint64_t ui8_uid;
    uint32_t ui4_held;
    uint32_t ui4_asked;
    bool b_ended;  // its thread has ended: another thread may let its holds go
    ClientRead *pt_next;
};
std::mutex g_creads_m;
ClientRead *g_creads = nullptr;
std::atomic<uint32_t> g_creads_count{0};  // entries in the list

// Marks the calling thread's entries as its thread ends (set up by its
// first read lock through a handle): through a key of the library's, as a
// host may take such a lock from a pthread key's destructor after the
// thread's C++ thread-locals are gone (util/thread_end.h).
void creads_end(void *) {
    const uint64_t uid = tvmw::os::thread_uid();
    const std::lock_guard<std::mutex> g(g_creads_m);
    for (ClientRead *e = g_creads; e != nullptr; e = e->pt_next) {
        if (e->ui8_uid == uid) e->b_ended = true;
    }
}
// Any non-null value for the key: the entries are found by the thread's uid.
thread_local bool tl_creads_armed = false;

bool creads_arm() {
    static const tvmw::util::ThreadEndKey s_end(creads_end);
    return s_end.arm(&tl_creads_armed);
}

ClientRead **creads_find(const Client *pt_client, uint64_t ui8_uid) {
    ClientRead **pp = &g_creads;
    while (*pp != nullptr && ((*pp)->pt_client != pt_client || (*pp)->ui8_uid != ui8_uid)) pp = &(*pp)->pt_next;
    return pp;
}

// Unlinks *pp when nothing is held or asked through it any more.
void creads_tidy(ClientRead **pp) {
    ClientRead *e = *pp;
    if (e->ui4_held != 0 || e->ui4_asked != 0) return;
    *pp = e->pt_next;
    g_creads_count.fetch_sub(1, std::memory_order_relaxed);
    x_mem_free(e);
}

// Whether thread ui8_uid holds (or asks for) a read of h_rwl through some
// client handle; h_rwl NULL_HANDLE: of any database.
bool client_reads_of(uint64_t ui8_uid, HANDLE_T h_rwl) {
    if (g_creads_count.load(std::memory_order_relaxed) == 0) return false;
    const std::lock_guard<std::mutex> g(g_creads_m);
    for (const ClientRead *e = g_creads; e != nullptr; e = e->pt_next) {
        if (e->ui8_uid == ui8_uid && (h_rwl == NULL_HANDLE || e->h_rwl == h_rwl)) return true;
    }
    return false;
}
}  // namespace

int32_t client_read_lock(const ClientRef &ref) {
    if (!ref.ok()) return DBR_INV_HANDLE;
    if (!creads_arm()) return DBR_OUT_OF_MEMORY;
    Client *client = ref.client();
    const HANDLE_T h_rwl = ref.obj()->h_rwl;
    const uint64_t uid = tvmw::os::thread_uid();
    {
        // Noted before the wait: a write lock this thread asks for from
        // elsewhere meanwhile (a notice) must not wait for it.
        const std::lock_guard<std::mutex> g(g_creads_m);
        ClientRead **pp = creads_find(client, uid);
        if (*pp == nullptr) {
            auto *e = static_cast<ClientRead *>(x_mem_alloc(sizeof(ClientRead)));
            if (e == nullptr) return DBR_OUT_OF_MEMORY;
            *e = ClientRead{client, h_rwl, uid, 0, 0, false, nullptr};
            *pp = e;
            g_creads_count.fetch_add(1, std::memory_order_relaxed);
        }
        if ((*pp)->ui4_asked == UINT32_MAX) return DBR_OUT_OF_MEMORY;
        ++(*pp)->ui4_asked;
    }
    seam::lock_ahead();
    const bool b_got = rwl_read_lock(h_rwl, RWL_OPTION_WAIT) == RWLR_OK;
    bool b_keep = false;
    {
        const std::lock_guard<std::mutex> g(g_creads_m);
        ClientRead **pp = creads_find(client, uid);
        --(*pp)->ui4_asked;
        // The handle freed while this call waited: its free let go of the
        // holds it found, and this one goes the same way.
        b_keep = b_got && !client->b_freed.load();
        if (b_keep) ++(*pp)->ui4_held;
        creads_tidy(pp);
    }
    if (b_keep) return DBR_OK;
    if (b_got && release_read(h_rwl) != RWLR_OK) cdb_fatal(kLib, __LINE__, ABORT_KIND_LOCK, 0x07);
    return DBR_INV_HANDLE;
}

int32_t client_read_unlock(const ClientRef &ref) {
    if (!ref.ok()) return DBR_INV_HANDLE;
    const Client *client = ref.client();
    const HANDLE_T h_rwl = ref.obj()->h_rwl;
    const uint64_t uid = tvmw::os::thread_uid();
    {
        const std::lock_guard<std::mutex> g(g_creads_m);
        // The thread's own hold through this handle; else one a thread that
        // has ended took through it; else the thread's own through another
        // handle of the database. Never a live thread's through this one.
        ClientRead **pp = creads_find(client, uid);
        if (*pp == nullptr || (*pp)->ui4_held == 0) {
            pp = &g_creads;
            while (*pp != nullptr && ((*pp)->pt_client != client || (*pp)->ui4_held == 0 || !(*pp)->b_ended)) {
                pp = &(*pp)->pt_next;
            }
        }
        if (*pp == nullptr) {
            pp = &g_creads;
            while (*pp != nullptr && ((*pp)->ui8_uid != uid || (*pp)->h_rwl != h_rwl || (*pp)->ui4_held == 0)) {
                pp = &(*pp)->pt_next;
            }
        }
        // None: the handle's free let them go (another thread freed it, and
        // its value may name another client by now), or nothing was ever
        // held through it.
        if (*pp == nullptr) return DBR_INV_HANDLE;
        const uint64_t holder = (*pp)->ui8_uid;
        --(*pp)->ui4_held;
        creads_tidy(pp);
        if (tvmw::os::rwl::release_hold_of(h_rwl, holder, false) != RWLR_OK) {
            cdb_fatal(kLib, __LINE__, ABORT_KIND_LOCK, 0x08);
        }
    }
    return DBR_OK;
}

namespace {
// The read holds taken through a client whose handle is being freed go
// with it, for the threads that took them.
void client_reads_free(const Client *pt_client) {
    const std::lock_guard<std::mutex> g(g_creads_m);
    for (ClientRead **pp = &g_creads; *pp != nullptr;) {
        ClientRead *e = *pp;
        if (e->pt_client != pt_client) {
            pp = &e->pt_next;
            continue;
        }
        for (; e->ui4_held != 0; --e->ui4_held) {
            if (tvmw::os::rwl::release_hold_of(e->h_rwl, e->ui8_uid, false) != RWLR_OK) {
                cdb_fatal(kHandleCb, __LINE__, ABORT_KIND_LOCK, 0x13);
            }
        }
        creads_tidy(pp);
        if (*pp == e) pp = &e->pt_next;  // a call still asks through it
    }
}
}  // namespace

bool holds_read(const ThreadReads &t, HANDLE_T h_rwl) {
    if (t.pt_held->has(h_rwl)) return true;
    if (client_reads_of(t.ui8_uid, h_rwl)) return true;
    for (const ReadLock *r = t.pt_scopes; r != nullptr; r = r->pt_prev_) {
        if (r->h_rwl_ == h_rwl) return true;
    }
    return false;
}

namespace {
// Drops the calling thread's notes of write locks it holds no more: a
// handle's free lets its write lock go for the thread that took it, on
// whichever thread it runs, and the note would stay for good.
void prune_writes() {
    HeldWrites &t = tl_writes;
    if (t.ui2_count == 0) return;
    const uint64_t uid = tvmw::os::thread_uid();
    for (uint16_t i = 0; i < t.ui2_count;) {
        if (writer_is(t.ah_rwl[i], uid)) {
            ++i;
            continue;
        }
        --t.ui2_count;
        t.ah_rwl[i] = t.ah_rwl[t.ui2_count];
        t.aui4_count[i] = t.aui4_count[t.ui2_count];
    }
}
}  // namespace

bool holds_lock_beside(HANDLE_T h_rwl) {
    prune_writes();
    if (tl_writes.ui2_count != 0 || tl_turn.any()) return true;
    for (uint16_t i = 0; i < tl_held.ui2_count; ++i) {
        if (tl_held.at(i).h_rwl != h_rwl) return true;
    }
    for (const ReadLock *r = tl_reads; r != nullptr; r = r->pt_prev_) {
        if (r->h_rwl_ != h_rwl) return true;
    }
    if (g_creads_count.load(std::memory_order_relaxed) == 0) return false;
    const uint64_t uid = tvmw::os::thread_uid();
    const std::lock_guard<std::mutex> g(g_creads_m);
    for (const ClientRead *e = g_creads; e != nullptr; e = e->pt_next) {
        if (e->ui8_uid == uid && e->h_rwl != h_rwl) return true;
    }
    return false;
}

namespace {
// Whether the calling thread holds the write lock or a read lock of h_rwl.
bool holds_lock_of(HANDLE_T h_rwl) {
    const uint64_t uid = tvmw::os::thread_uid();
    return writer_is(h_rwl, uid) || holds_read(ThreadReads{&tl_held, tl_reads, uid}, h_rwl);
}
}  // namespace

bool holds_any_lock() {
    prune_writes();
    return tl_held.ui2_count != 0 || tl_reads != nullptr || tl_turn.any() || tl_writes.ui2_count != 0 ||
           client_reads_of(tvmw::os::thread_uid(), NULL_HANDLE);
}

bool would_wait_for_self(HANDLE_T h_rwl) {
    return holds_read(ThreadReads{&tl_held, tl_reads, tvmw::os::thread_uid()}, h_rwl) &&
           rwl_write_lock_grabbed(h_rwl) == 0;
}

namespace {
// The threads that wait for a write lock or a save's path turn, with what
// each waits for and what it holds, published under the mutex. (A circle
// through three threads or more is not seen: docs/limits.md.)
std::mutex g_waiters_m;
CrossedWait::Rec *g_waiters = nullptr;

// Whether a waits for something b holds.
bool waits_for(const CrossedWait::Rec &a, const CrossedWait::Rec &b) {
    if (a.h_rwl != NULL_HANDLE && holds_read(b.reads, a.h_rwl)) return true;
    if (a.h_rwl != NULL_HANDLE && b.pt_writes->has(a.h_rwl) && writer_is(a.h_rwl, b.ui8_uid)) return true;
    return a.t_turn.any() && a.t_turn.meets(b.t_turn_held);
}
}  // namespace

void turn_taken(SaveTurnKey t_turn) { tl_turn = t_turn; }

CrossedWait::CrossedWait(HANDLE_T h_rwl, SaveTurnKey t_turn)
    : rec_{h_rwl,      t_turn,
           tl_turn,    ThreadReads{&tl_held, tl_reads, tvmw::os::thread_uid()},
           &tl_writes, tvmw::os::thread_uid(),
           nullptr} {}

// Listed for as long as it waits (a thread cancelled in its wait leaves the
// list too).
CrossedWait::~CrossedWait() {
    if (!b_in_) return;
    const std::lock_guard<std::mutex> g(g_waiters_m);
    Rec **pp = &g_waiters;
    while (*pp != &rec_) pp = &(*pp)->pt_next;
    *pp = rec_.pt_next;
}

bool CrossedWait::join() {
    const std::lock_guard<std::mutex> g(g_waiters_m);
    for (const Rec *w = g_waiters; w != nullptr; w = w->pt_next) {
        if (waits_for(*w, rec_) && waits_for(rec_, *w)) return false;
    }
    rec_.pt_next = g_waiters;
    g_waiters = &rec_;
    b_in_ = true;
    tvmw::os::seam::count(tvmw::os::seam::Count::kDbCrossedWait);
    return true;
}

namespace {
int32_t wait_write_lock(HANDLE_T h_rwl) {
    if (would_wait_for_self(h_rwl)) return DBR_WOULD_BLOCK;
    if (tl_held.ui2_count == 0 && tl_reads == nullptr && !tl_turn.any() && tl_writes.ui2_count == 0 &&
        !client_reads_of(tvmw::os::thread_uid(), NULL_HANDLE)) {
        return rwl_write_lock(h_rwl, RWL_OPTION_WAIT) == RWLR_OK ? DBR_OK : DBR_INV_HANDLE;
    }
    const int32_t r = rwl_write_lock(h_rwl, RWL_OPTION_NOWAIT);
    if (r == RWLR_OK) return DBR_OK;
    if (r != RWLR_WOULD_BLOCK) return DBR_INV_HANDLE;
    CrossedWait wait(h_rwl, SaveTurnKey{});
    if (!wait.join()) return DBR_WOULD_BLOCK;
    const int32_t w = rwl_write_lock(h_rwl, RWL_OPTION_WAIT);
    return w == RWLR_OK ? DBR_OK : DBR_INV_HANDLE;
}
}  // namespace

int32_t take_write_lock(HANDLE_T h_rwl) {
    seam::lock_ahead();
    const int32_t r = wait_write_lock(h_rwl);
    if (r == DBR_OK) note_write(h_rwl);
    return r;
}

int32_t release_write(HANDLE_T h_rwl) {
    drop_write(h_rwl);
    return tvmw::os::rwl::release_hold_of(h_rwl, tvmw::os::rwl::holder_id(), true);
}

int32_t release_read(HANDLE_T h_rwl) {
    return tvmw::os::rwl::release_hold_of(h_rwl, tvmw::os::rwl::holder_id(), false);
}

int32_t writer_client(const ClientRef &ref) {
    if (!ref.ok()) return DBR_INV_HANDLE;
    const uint64_t uid = tvmw::os::thread_uid();
    if (ref.client()->ui8_owner.load() == uid) return DBR_OK;
    if (!not_the_writers_value(ref)) cdb_fatal(kLib, __LINE__, ABORT_KIND_LOCK, 0x06);
    return DBR_INV_HANDLE;
}

ChangeCall::ChangeCall(const ClientRef &ref) : i4_code_(DBR_INV_HANDLE) {
    if (!ref.ok()) return;
    // Counted before the look: a free either sees the count and waits, or
    // has marked the handle freed before the look (and the call answers).
    pt_client_ = ref.client();
    pt_client_->ui4_changes.fetch_add(1);
    i4_code_ = writer_client(ref);
    if (i4_code_ == DBR_OK && pt_client_->b_freed.load()) i4_code_ = DBR_INV_HANDLE;
}

ChangeCall::~ChangeCall() {
    if (pt_client_ != nullptr) pt_client_->ui4_changes.fetch_sub(1);
}

bool not_the_writers_value(const ClientRef &ref) {
    // Another thread of the host freed the handle meanwhile: the lock went
    // with it. Or the calling thread holds no write lock of the database
    // the value names: its own handle was freed and the value went to the
    // next client opened (of any database). The library can tell, and
    // answers. Only a thread that holds the database's write lock and
    // changes it through a handle it did not lock through breaks the rule.
    return ref.client()->b_freed.load() || !writer_is(ref.obj()->h_rwl, tvmw::os::thread_uid());
}

int32_t claim_creator(HANDLE_T h_client) {
    InternalLock guard;
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    if (ref.obj()->h_creator != NULL_HANDLE) return DBR_NAME_EXISTS;
    ref.obj()->h_creator = h_client;
    return DBR_OK;
}

#ifdef TVMW_TEST_SEAMS
namespace seam {
namespace {
std::atomic<void (*)(void)> g_lock_ahead{nullptr};
}  // namespace
void set_lock_ahead(void (*pf_hook)(void)) { g_lock_ahead.store(pf_hook); }
void lock_ahead() {
    if (auto f = g_lock_ahead.load()) f();
}
namespace {
std::atomic<uint32_t> g_list_turn_waits{0};
}  // namespace
void list_turn_waits() { g_list_turn_waits.fetch_add(1); }
uint32_t list_turn_waited() { return g_list_turn_waits.load(); }
}  // namespace seam
#endif

}  // namespace tvmw::db

using namespace tvmw::db;

extern "C" int32_t cdb_handle_free_cb(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *, uint8_t) {
    if (pv_obj == nullptr) return 0;
    if (e_type != HT_DB_CLIENT) cdb_fatal(kHandleCb, __LINE__, ABORT_KIND_STATE, 0x10);
    auto *client = static_cast<Client *>(pv_obj);
    // A compare function of a sort or search through this handle frees it:
    // the list under the walk goes with the record. Refused (the handle
    // stays); it may be freed once the walk is over.
    if (client->ui4_walks.load() != 0) return 0;
    {
        // No notice of this client starts from now on, and no lock taken
        // through the handle is kept by its taker.
        const std::lock_guard<std::mutex> g(g_notices_m);
        client->b_freed.store(true);
    }
    // Everything held through the handle goes before the free waits for
    // anything: a notice under way through it may be waiting for one of
    // these locks. A write lock taken through this handle and not let go
    // (its database deleted under it, the handle freed, its thread ended):
    // nobody could unlock it any more, so it goes with the handle, for the
    // thread that took it, once a change under way through the handle has
    // ended (it runs no client code: a short wait). So do the read locks
    // taken through it.
    while (client->ui4_changes.load() != 0) std::this_thread::yield();
    const uint64_t ui8_owner = client->ui8_owner.exchange(0);
    if (ui8_owner != 0 && tvmw::os::rwl::release_hold_of(client->pt_obj->h_rwl, ui8_owner, true) != RWLR_OK) {
        cdb_fatal(kHandleCb, __LINE__, ABORT_KIND_LOCK, 0x12);
    }
    client_reads_free(client);
    // Calls that resolve handles inside the critical section no longer reach
    // the record once this returns. Not before the locks went: an unlock
    // through the handle meanwhile lets its lock go itself, or finds it let
    // go, so that no lock outlives the answer -3 its taker gets.
    tvmw::os::handle_detach_obj(h_handle);
    if (tl_internal_depth == 0 && tl_notice_depth == 0 && !holds_lock_of(client->pt_obj->h_rwl) && !holds_any_lock()) {
        // Those notices other threads run now end before the free returns.
        // Not so for a free made under the internal lock (a delete's, whose
        // clients hear of it later) or from inside a notice: two notices
        // freeing each other's handles would wait for each other for good.
        // Nor for one made by a thread that holds a lock of any database
        // (or a save's path turn), which such a notice may be waiting for:
        // a notice may read and lock other databases too.
        std::unique_lock<std::mutex> g(g_notices_m);
        g_notices_cv.wait(g, [client] { return client->ui4_notices <= own_notices_of(client); });
    }
    {
        InternalLock guard;
        // A database outlives its creator's handle; claim_creator may give
        // it a new one.
        if (client->pt_obj->h_creator == h_handle) client->pt_obj->h_creator = NULL_HANDLE;
        const int32_t r = handle_delink(&client->pt_obj->t_link, h_handle);
        // A handle whose link failed at creation was never linked.
        if (r != HR_OK && r != HR_NOT_LINKED) {
            cdb_fatal(kHandleCb, __LINE__, ABORT_KIND_HANDLE, 0x11);
        }
    }
    client_drop(client);  // the handle's hold; calls at work keep theirs
    return 1;
}
