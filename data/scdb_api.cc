// Service component database: a record database "SCDB_<connection>" of
// (stream type, stream tag, 120-byte stream record), created and changed by
// the connection's owner, opened and read by anyone.
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "data/cdb_internal.h"
#include "dbg/dbg_output.h"
#include "os/os_internal.h"
#include "x_clib.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_scdb.h"

namespace {

using tvmw::db::Tagged;

constexpr char kApi[] = "scdb_api";

constexpr DB_FIELD_T kFldType = 0x291;  // kind 17
constexpr DB_FIELD_T kFldTag = 0x2CD;   // kind 13
constexpr DB_FIELD_T kFldRec = 0x31C;   // kind 28, 120 bytes
constexpr DB_FIELD_INFO_T kFields[] = {{kFldType, 1, 0}, {kFldTag, 1, 0}, {kFldRec, SCDB_REC_SIZE, 0}};
constexpr DB_FIELD_T kKeys[] = {kFldType, kFldTag};
constexpr DB_FIELD_T kAllFields[] = {kFldType, kFldTag, kFldRec};
constexpr uint16_t kRecsPerBlock = 8;

struct ScdbObj {
    HANDLE_T h_db;
    HANDLE_T h_scdb;
    HANDLE_T h_conn;  // the creator's object only
    SCDB_NFY_FCT_T pf_nfy;
    SCDB_CMP_FCT_T pf_cmp;
    void *pv_db_obj;
    void *pv_cmp_tag;
    // Holders of the object: its users (the SCDB handle and the calls at
    // work through it, counted in ui4_users) as one, and the record
    // database's client record, whose notices come with the object as tag
    // and which goes after its last notice.
    std::atomic<uint32_t> ui4_refs;
    // The SCDB handle and the calls at work through it: h_db is freed when
    // the last one ends, never under a call that still uses it.
    std::atomic<uint32_t> ui4_users;
    std::atomic<bool> b_gone;    // the database was deleted: h_db names nothing of ours
    std::atomic<bool> b_closed;  // the SCDB handle was freed
    // Orders the SCDB handle's free by the host against the one a delete
    // makes, so that neither frees a value the other let go.
    std::recursive_mutex m_close;
};

ScdbObj *scdb_obj_new() {
    auto *obj = static_cast<ScdbObj *>(x_mem_calloc(1, sizeof(ScdbObj)));
    if (obj == nullptr) return nullptr;
    new (&obj->ui4_refs) std::atomic<uint32_t>(1);
    new (&obj->ui4_users) std::atomic<uint32_t>(1);
    new (&obj->b_gone) std::atomic<bool>(false);
    new (&obj->b_closed) std::atomic<bool>(false);
    new (&obj->m_close) std::recursive_mutex();
    return obj;
}

void scdb_obj_drop(ScdbObj *pt_obj) {
    if (pt_obj->ui4_refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    pt_obj->m_close.~recursive_mutex();
    pt_obj->ui4_refs.~atomic();
    pt_obj->ui4_users.~atomic();
    pt_obj->b_gone.~atomic();
    pt_obj->b_closed.~atomic();
    x_mem_free(pt_obj);
}

// The record's hold, let go when the record database's client record goes.
void scdb_tag_release(void *pv_tag) { scdb_obj_drop(static_cast<ScdbObj *>(pv_tag)); }

// The record database's client, once the record holds the object: a
// failure leaves the object to the caller alone.
bool scdb_bind(ScdbObj *pt_obj, HANDLE_T h_db) {
    pt_obj->ui4_refs.fetch_add(1);
    if (tvmw::db::set_tag_release(Tagged(h_db, pt_obj), scdb_tag_release) == DBR_OK) return true;
    pt_obj->ui4_refs.fetch_sub(1);
    return false;
}

// The record database's client of a new object: its notices may come at
// once and look.
void set_db(ScdbObj *pt_obj, HANDLE_T h_db) {
    const std::lock_guard<std::recursive_mutex> g(pt_obj->m_close);
    pt_obj->h_db = h_db;
}

void scdb_user_drop(ScdbObj *pt_obj) {
    if (pt_obj->ui4_users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The last user: the record database's client goes (unless the delete
    // took it), its record after its last notice.
    if (!pt_obj->b_gone.load() && pt_obj->h_db != NULL_HANDLE) tvmw::db::free_tagged_client(pt_obj->h_db, pt_obj);
    scdb_obj_drop(pt_obj);
}

// SCDB notices running on the calling thread: a close made from one of
// them does not wait for another handle's notice (two notices closing each
// other's handles would wait for each other for good); it answers busy.
thread_local uint32_t t_scdb_notices = 0;

// The close lock of an object for a close or free: waited for, except
// from inside a notice, or by a thread that holds a lock of the databases
// (the notice may be waiting for it), where only a free lock (or one this
// thread holds) is taken.
std::unique_lock<std::recursive_mutex> close_lock(ScdbObj *pt_obj) {
    if (t_scdb_notices == 0 && !tvmw::db::holds_any_lock()) {
        return std::unique_lock<std::recursive_mutex>(pt_obj->m_close);
    }
    return std::unique_lock<std::recursive_mutex>(pt_obj->m_close, std::try_to_lock);
}

// An SCDB handle resolved inside the critical section, with a hold on its
// object (and on its record database's client) for as long as this lives.
class ScdbRef {
public:
    explicit ScdbRef(HANDLE_T h_scdb) {
        tvmw::os::CritSection crit;
        HANDLE_TYPE_T e_type = 0;
        void *pv = nullptr;
        if (handle_get_type_obj_no_prot(h_scdb, &e_type, &pv) != HR_OK || e_type != HT_SCDB || pv == nullptr) return;
        pt_obj_ = static_cast<ScdbObj *>(pv);
        pt_obj_->ui4_users.fetch_add(1);
    }
    ~ScdbRef() {
        if (pt_obj_ != nullptr) scdb_user_drop(pt_obj_);
    }
    ScdbRef(const ScdbRef &) = delete;
    ScdbRef &operator=(const ScdbRef &) = delete;
    ScdbObj *obj() const { return pt_obj_; }
    // SCDBR_INV_HANDLE for no SCDB handle, or one whose database is gone.
    int32_t code() const { return pt_obj_ == nullptr || pt_obj_->b_gone.load() ? SCDBR_INV_HANDLE : SCDBR_OK; }
    int32_t creator_code() const {
        const int32_t r = code();
        if (r != SCDBR_OK) return r;
        return pt_obj_->h_conn != NULL_HANDLE ? SCDBR_OK : SCDBR_NOT_ALLOWED;
    }

private:
    ScdbObj *pt_obj_ = nullptr;
};

// The indexed reads in a compare function's order at work on the calling
// thread, newest first. A compare function may call back in through the
// handle it reads with: a close, delete or new compare function there
// would take what the read still uses, and such a read would sort again
// the list being sorted. (The unwinding of a thread that ends inside one
// passes the destructor.)
class Walk {
public:
    explicit Walk(const ScdbObj *pt_obj) : pt_obj_(pt_obj), pt_prev_(t_walks) { t_walks = this; }
    ~Walk() { t_walks = pt_prev_; }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;
    static bool on(const ScdbObj *pt_obj) {
        for (const Walk *w = t_walks; w != nullptr; w = w->pt_prev_) {
            if (w->pt_obj_ == pt_obj) return true;
        }
        return false;
    }

private:
    const ScdbObj *pt_obj_;
    const Walk *pt_prev_;
    static inline thread_local const Walk *t_walks = nullptr;
};

// Record-database result -> SCDB result, for -18..0.
constexpr std::array<int32_t, 19> kCodeMap = {SCDBR_OK,
                                              SCDBR_FAIL,
                                              SCDBR_OUT_OF_MEMORY,
                                              SCDBR_INV_HANDLE,
                                              SCDBR_OUT_OF_HANDLES,
                                              SCDBR_INV_ARG,
                                              SCDBR_NO_DATABASE,
                                              SCDBR_MODIFIED,
                                              -7,
                                              SCDBR_FAIL,
                                              SCDBR_FAIL,
                                              SCDBR_FAIL,
                                              SCDBR_FAIL,
                                              -10,
                                              SCDBR_NOT_FOUND,
                                              SCDBR_FAIL,
                                              SCDBR_FAIL,
                                              SCDBR_FAIL,
                                              SCDBR_FAIL};

// Where the default byte of a stream type sits, 0 for none.
constexpr std::array<uint8_t, 9> kDefaultByte = {0, 25, 12, 13, 18, 16, 0, 0, 0};

void name_of(HANDLE_T h_conn, char (&as_name)[32]) {
    (void)x_snprintf(as_name, sizeof as_name, "SCDB_%d", static_cast<int32_t>(h_conn));  // always fits
}

bool connection_ok(HANDLE_T h_conn) {
    HANDLE_TYPE_T e_type = 0;
    return h_conn != NULL_HANDLE && x_handle_get_type(h_conn, &e_type) == HR_OK && e_type == HT_SCDB_CONNECTION;
}

void scdb_nfy_fct(HANDLE_T h_client, uint32_t ui4_reason, uint32_t ui4_data, void *pv_tag, uint32_t ui4_version) {
    // The object lives: the client record whose notice this is holds it.
    auto *obj = static_cast<ScdbObj *>(pv_tag);
    if (obj == nullptr) return;
    // Held across the client's function: x_scdb_close on another thread
    // waits for it, so that no notice runs once the close returned.
    const std::lock_guard<std::recursive_mutex> g(obj->m_close);
    if (obj->h_db != h_client) return;                                 // not ours yet (an open or create under way)
    if (ui4_reason == DB_NFY_REASON_DELETED) obj->b_gone.store(true);  // h_db already freed by the record database
    if (obj->pf_nfy == nullptr || obj->h_scdb == NULL_HANDLE || obj->b_closed.load()) return;
    void *tag = nullptr;
    if (x_handle_get_tag(obj->h_scdb, &tag) != HR_OK) tag = nullptr;
    const SCDB_NFY_FCT_T pf = obj->pf_nfy;
    const HANDLE_T h_scdb = obj->h_scdb;
    if (ui4_reason == DB_NFY_REASON_DELETED) {
        (void)handle_free(h_scdb, 1);  // the client hears of it afterwards
    }
    const uint32_t reason = ui4_reason >= 1 && ui4_reason <= 3 ? ui4_reason : 4;
    struct InNotice {
        InNotice() { ++t_scdb_notices; }
        ~InNotice() { --t_scdb_notices; }
        InNotice(const InNotice &) = delete;
        InNotice &operator=(const InNotice &) = delete;
    } in_notice;
    pf(h_scdb, reason, ui4_data & 0x1E, tag, ui4_version);
}

int32_t scdb_handle_free_cb(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *, uint8_t) {
    if (pv_obj == nullptr) return 0;
    if (e_type != HT_SCDB) {
        tvmw::dbg::fatal_stop("scdb_callback", __LINE__, ABORT_CODE(ABORT_MOD_SCDB, ABORT_KIND_STATE, 0x01));
    }
    auto *obj = static_cast<ScdbObj *>(pv_obj);
    // Freed from a compare function of a read through it (on this thread):
    // refused, the read still uses the object.
    if (Walk::on(obj)) return 0;
    {
        const std::unique_lock<std::recursive_mutex> g = close_lock(obj);
        if (!g.owns_lock()) return 0;  // from a notice, while this handle's notice runs on another thread
        tvmw::os::handle_detach_obj(h_handle);
        obj->b_closed.store(true);
    }
    scdb_user_drop(obj);  // the handle's; the record database's client goes with the last user
    return 1;
}

int32_t scdb_autofree_cb(HANDLE_T h_handle, HANDLE_TYPE_T) { return handle_free(h_handle, 0); }
constexpr HANDLE_AUTOFREE_FCT_T kAutofree[] = {scdb_autofree_cb};

[[noreturn]] void scdb_fatal(uint32_t ui4_line, uint32_t ui4_reason) {
    tvmw::dbg::fatal_stop(kApi, ui4_line, ABORT_CODE(ABORT_MOD_SCDB, ABORT_KIND_LOCK, ui4_reason));
}

// Orders two database records by the handle's compare function.
int32_t scdb_sort_cmp_cb(const void *pv_a, const void *pv_b, void *pv_ctx) {
    const auto *obj = static_cast<const ScdbObj *>(pv_ctx);
    if (obj == nullptr || obj->pf_cmp == nullptr) return 0;
    SCDB_REC_T a;
    SCDB_REC_T b;
    const DB_FIELD_T type = kFldRec;
    void *out_a[1] = {&a};
    void *out_b[1] = {&b};
    (void)db_parse_rec_data(obj->pv_db_obj, *static_cast<const void *const *>(pv_a), 1, &type, out_a);  // field exists
    (void)db_parse_rec_data(obj->pv_db_obj, *static_cast<const void *const *>(pv_b), 1, &type, out_b);  // field exists
    return obj->pf_cmp(&a, &b, obj->pv_cmp_tag);
}

// The index-th record of the type in the handle's read order.
int32_t read_by_idx(ScdbObj *pt_obj, int32_t e_type, uint16_t ui2_idx, SCDB_REC_ID_T *pt_id, SCDB_REC_T *pt_rec,
                    uint32_t *pui4_version) {
    int32_t type = 0;
    uint32_t tag = 0;
    void *out[3] = {&type, &tag, pt_rec};
    if (pt_obj->pf_cmp == nullptr) {
        const void *key[1] = {&e_type};
        uint32_t ver = 0;
        const int32_t r = db_read_rec(Tagged(pt_obj->h_db, pt_obj), e_type == SCDB_STREAM_TYPE_ALL ? 0 : 1, kKeys, key,
                                      nullptr, 3, kAllFields, out, ui2_idx, &ver);
        *pui4_version = ver;
        if (r != DBR_OK) return r == DBR_REC_NOT_FOUND ? SCDBR_NOT_FOUND : scdb_error_code(r);
    } else {
        // A read through the handle from its own compare function would
        // sort again the list being sorted.
        if (Walk::on(pt_obj)) return SCDBR_FAIL;
        const Walk walk(pt_obj);
        // A thread that holds many read locks may find no memory to note
        // one more: an answer, as any read's. A lock that fails stops the set.
        // A lock refused because the database was deleted meanwhile is an
        // answer too.
        const int32_t l = db_read_lock(Tagged(pt_obj->h_db, pt_obj));
        if (l == DBR_OUT_OF_MEMORY || l == DBR_INV_HANDLE) return scdb_error_code(l);
        if (l != DBR_OK) scdb_fatal(__LINE__, 0x02);
        // Let go however the read ends: a compare function may end its
        // thread (pthread_exit, a cancel), and the hold goes as it unwinds.
        struct ReadHold {
            ScdbObj *obj;
            ~ReadHold() {
                if (db_read_unlock(Tagged(obj->h_db, obj)) != DBR_OK) scdb_fatal(__LINE__, 0x03);
            }
            ReadHold(const ReadHold &) = delete;
            ReadHold &operator=(const ReadHold &) = delete;
        } const hold{pt_obj};
        int32_t r =
            db_sort_rec_by_client_fct(Tagged(pt_obj->h_db, pt_obj), scdb_sort_cmp_cb, pt_obj, 1, 0, pui4_version);
        uint32_t skip = ui2_idx;
        if (r == DBR_OK) r = db_set_cursor(Tagged(pt_obj->h_db, pt_obj), DB_CURSOR_FIRST, 0);
        while (r == DBR_OK) {
            r = db_read_sorted_rec(Tagged(pt_obj->h_db, pt_obj), 3, kAllFields, out, pui4_version);
            if (r != DBR_OK) break;
            if (e_type == SCDB_STREAM_TYPE_ALL || type == e_type) {
                if (skip == 0) break;
                --skip;
            }
            r = db_set_cursor(Tagged(pt_obj->h_db, pt_obj), DB_CURSOR_NEXT, 0);
        }
        if (r != DBR_OK) return r == DBR_NO_MORE ? SCDBR_NOT_FOUND : scdb_error_code(r);
    }
    if (pt_id != nullptr) {
        pt_id->e_stream_type = type;
        pt_id->ui4_stream_tag = tag;
    }
    return SCDBR_OK;
}

int32_t write_rec(HANDLE_T h_scdb, const SCDB_REC_ID_T *pt_id, const SCDB_REC_T *pt_rec, uint8_t ui1_mode) {
    if (pt_id == nullptr || pt_rec == nullptr) return SCDBR_INV_ARG;
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.creator_code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    const void *keys[2] = {&pt_id->e_stream_type, &pt_id->ui4_stream_tag};
    const void *values[3] = {&pt_id->e_stream_type, &pt_id->ui4_stream_tag, pt_rec->aui1_data};
    return scdb_error_code(db_write_rec(Tagged(obj->h_db, obj), keys, values, ui1_mode));
}

// An SCDB of the connection whose creator closed its handle without
// deleting it: a client of it that has become its creator, for a new
// scdb_create. Anything else of that name (a creator still there, another
// definition) answers DBR_NAME_EXISTS.
int32_t take_over(const char *ps_name, ScdbObj *pt_obj, HANDLE_T *ph_db) {
    HANDLE_T h_db = NULL_HANDLE;
    if (db_get_handle_by_name(ps_name, pt_obj, scdb_nfy_fct, &h_db) != DBR_OK) return DBR_NAME_EXISTS;
    void *pv = nullptr;
    bool b_ours = db_get_database_obj(h_db, &pv) == DBR_OK;
    if (b_ours) {
        const auto *db = static_cast<const tvmw::db::DbObj *>(pv);
        // The definition is fixed once made; only the creator changes.
        b_ours = db->ui1_field_count == 3 && db->ui1_key_count == 2 && db->ae_keys[0] == kKeys[0] &&
                 db->ae_keys[1] == kKeys[1];
        for (uint8_t i = 0; b_ours && i < 3; ++i) {
            b_ours = db->pt_fields[i].e_field_type == kFields[i].e_field_type &&
                     db->pt_fields[i].ui2_num_element == kFields[i].ui2_num_element;
        }
    }
    if (!b_ours || tvmw::db::claim_creator(h_db) != DBR_OK) {
        (void)handle_free(h_db, 1);  // ours; its record goes with it
        return DBR_NAME_EXISTS;
    }
    *ph_db = h_db;
    return DBR_OK;
}

}  // namespace

extern "C" {

int32_t scdb_error_code(int32_t i4_db_result) {
    if (i4_db_result > 0 || i4_db_result < -18) return SCDBR_FAIL;
    return kCodeMap[static_cast<size_t>(-i4_db_result)];
}

void scdb_init(void) {
    if (handle_set_autofree_tbl(HT_SCDB, kAutofree) != HR_OK) {
        tvmw::dbg::fatal_stop(kApi, __LINE__, ABORT_CODE(ABORT_MOD_SCDB, ABORT_KIND_HANDLE, 0x04));
    }
}

int32_t scdb_create(HANDLE_T h_connection, const SCDB_COMMON_T *pt_common, HANDLE_T *ph_scdb) {
    if (pt_common == nullptr || ph_scdb == nullptr) return SCDBR_INV_ARG;
    if (!connection_ok(h_connection)) return SCDBR_INV_HANDLE;
    ScdbObj *obj = scdb_obj_new();
    if (obj == nullptr) return SCDBR_OUT_OF_MEMORY;
    char name[32];
    name_of(h_connection, name);
    HANDLE_T h_db = NULL_HANDLE;
    int32_t r = db_create(kRecsPerBlock, DB_MEM_POLICY_GROW, name, 3, kFields, 2, kKeys, obj, scdb_nfy_fct, &h_db);
    const bool b_taken_over = r == DBR_NAME_EXISTS && take_over(name, obj, &h_db) == DBR_OK;
    if (r != DBR_OK && !b_taken_over) {
        scdb_obj_drop(obj);
        return scdb_error_code(r);
    }
    set_db(obj, h_db);
    r = scdb_bind(obj, h_db) ? db_write_lock(h_db) : DBR_FAIL;
    if (r == DBR_OK) {
        // What the last creator left is not the new one's.
        if (b_taken_over) r = db_clean(h_db);
        if (r == DBR_OK) r = db_write_common(h_db, pt_common->aui1_data, SCDB_COMMON_SIZE);
        if (db_write_unlock(h_db) != DBR_OK) scdb_fatal(__LINE__, 0x05);
    }
    HANDLE_T h = NULL_HANDLE;
    if (r != DBR_OK) {
        r = SCDBR_FAIL;
    } else if (handle_alloc(HT_SCDB, obj, nullptr, scdb_handle_free_cb, &h) != HR_OK) {
        r = SCDBR_OUT_OF_HANDLES;
    }
    if (r != SCDBR_OK) {
        if (b_taken_over) {
            (void)handle_free(h_db, 1);  // the openers keep it, without creator again
        } else {
            (void)db_delete(h_db, name);  // ours alone: nobody else has opened it yet
        }
        scdb_obj_drop(obj);  // the client record lets go of its hold as it goes
        return r;
    }
    {
        const std::lock_guard<std::recursive_mutex> g(obj->m_close);  // a notice may look meanwhile
        obj->h_scdb = h;
        obj->h_conn = h_connection;
    }
    *ph_scdb = h;
    return SCDBR_OK;
}

int32_t x_scdb_open(HANDLE_T h_connection, HANDLE_T *ph_scdb, void *pv_tag, SCDB_NFY_FCT_T pf_nfy) {
    if (ph_scdb == nullptr) return SCDBR_INV_ARG;
    if (!connection_ok(h_connection)) return SCDBR_INV_HANDLE;
    ScdbObj *obj = scdb_obj_new();
    if (obj == nullptr) return SCDBR_OUT_OF_MEMORY;
    char name[32];
    name_of(h_connection, name);
    obj->pf_nfy = pf_nfy;
    // Notifications may come as soon as the client exists: they find no
    // SCDB handle yet and are passed over.
    HANDLE_T h_db = NULL_HANDLE;
    int32_t r = db_get_handle_by_name(name, obj, scdb_nfy_fct, &h_db);
    if (r != DBR_OK) {
        scdb_obj_drop(obj);
        return scdb_error_code(r);
    }
    set_db(obj, h_db);
    if (!scdb_bind(obj, h_db)) {
        // Deleted already: the delete freed the client.
        scdb_obj_drop(obj);
        return SCDBR_NO_DATABASE;
    }
    HANDLE_T h = NULL_HANDLE;
    if (handle_alloc(HT_SCDB, obj, pv_tag, scdb_handle_free_cb, &h) != HR_OK) {
        tvmw::db::free_tagged_client(h_db, obj);  // its record goes with it, and its hold
        scdb_obj_drop(obj);
        return SCDBR_OUT_OF_HANDLES;
    }
    {
        const std::lock_guard<std::recursive_mutex> g(obj->m_close);  // a notice may look meanwhile
        obj->h_scdb = h;
    }
    *ph_scdb = h;
    return SCDBR_OK;
}

int32_t x_scdb_close(HANDLE_T h_scdb) {
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    // A delete of the database frees the handle as well: whichever comes
    // second finds it closed.
    const std::unique_lock<std::recursive_mutex> g = close_lock(obj);
    if (!g.owns_lock()) return SCDBR_FAIL;  // from a notice, while this handle's notice runs on another thread
    if (obj->b_closed.load()) return SCDBR_INV_HANDLE;
    const int32_t f = handle_free(h_scdb, 1);
    if (f == HR_FREE_NOT_ALLOWED) return SCDBR_FAIL;  // a read through it is at work on this thread
    return f == HR_OK ? SCDBR_OK : SCDBR_INV_HANDLE;
}

int32_t scdb_delete(HANDLE_T h_scdb) {
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.creator_code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    // From a compare function of a read through it: the delete would wait
    // for this thread's read, and the handle's free would take the object
    // from under the read.
    if (Walk::on(obj)) return SCDBR_FAIL;
    char name[32];
    name_of(obj->h_conn, name);
    const int32_t d = db_delete(Tagged(obj->h_db, obj), name);
    if (d == DBR_OK) obj->b_gone.store(true);  // h_db freed with the database
    const std::lock_guard<std::recursive_mutex> g(obj->m_close);
    if (!obj->b_closed.load()) (void)handle_free(h_scdb, 1);  // ours; the callback cannot refuse
    return scdb_error_code(d);
}

int32_t scdb_lock(HANDLE_T h_scdb) {
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.creator_code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    // A thread that reads the SCDB meanwhile (a compare function of an
    // indexed read calling back in) would wait for itself: it is told so.
    const int32_t d = db_write_lock(Tagged(obj->h_db, obj));
    if (d == DBR_WOULD_BLOCK) return SCDBR_FAIL;
    if (d == DBR_INV_HANDLE) return SCDBR_INV_HANDLE;  // deleted meanwhile
    if (d != DBR_OK) scdb_fatal(__LINE__, 0x06);
    return SCDBR_OK;
}

int32_t scdb_unlock(HANDLE_T h_scdb) {
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.creator_code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    const int32_t d = db_write_unlock(Tagged(obj->h_db, obj));
    if (d == DBR_INV_HANDLE) return SCDBR_INV_HANDLE;  // deleted meanwhile (the lock went with it)
    if (d != DBR_OK) scdb_fatal(__LINE__, 0x07);
    return SCDBR_OK;
}

int32_t scdb_set_common(HANDLE_T h_scdb, const SCDB_COMMON_T *pt_common) {
    if (pt_common == nullptr) return SCDBR_INV_ARG;
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.creator_code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    return scdb_error_code(db_write_common(Tagged(obj->h_db, obj), pt_common->aui1_data, SCDB_COMMON_SIZE));
}

int32_t scdb_add_rec(HANDLE_T h_scdb, const SCDB_REC_ID_T *pt_id, const SCDB_REC_T *pt_rec) {
    return write_rec(h_scdb, pt_id, pt_rec, DB_WRITE_MODE_ADD);
}

int32_t scdb_update_rec(HANDLE_T h_scdb, const SCDB_REC_ID_T *pt_id, const SCDB_REC_T *pt_rec) {
    return write_rec(h_scdb, pt_id, pt_rec, DB_WRITE_MODE_UPSERT);
}

int32_t scdb_del_rec(HANDLE_T h_scdb, const SCDB_REC_ID_T *pt_id) {
    if (pt_id == nullptr) return SCDBR_INV_ARG;
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.creator_code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    const void *keys[2] = {&pt_id->e_stream_type, &pt_id->ui4_stream_tag};
    return scdb_error_code(db_delete_rec(Tagged(obj->h_db, obj), 2, kKeys, keys, 0));
}

int32_t x_scdb_get_rec(HANDLE_T h_scdb, const SCDB_REC_ID_T *pt_id, SCDB_REC_T *pt_rec) {
    if (pt_id == nullptr || pt_rec == nullptr) return SCDBR_INV_ARG;
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    if (pt_id->ui4_stream_tag != 0) {
        const void *keys[2] = {&pt_id->e_stream_type, &pt_id->ui4_stream_tag};
        const DB_FIELD_T rec_field = kFldRec;
        void *out[1] = {pt_rec->aui1_data};
        uint32_t ver = 0;
        const int32_t d = db_read_rec(Tagged(obj->h_db, obj), 2, kKeys, keys, nullptr, 1, &rec_field, out, 0, &ver);
        return d == DBR_REC_NOT_FOUND ? SCDBR_NOT_FOUND : scdb_error_code(d);
    }
    const int32_t type = pt_id->e_stream_type;
    const uint8_t pos = type >= 1 && type <= 8 ? kDefaultByte[static_cast<size_t>(type)] : 0;
    SCDB_REC_T rec;
    SCDB_REC_ID_T id;
    uint32_t ver = 0;
    for (uint16_t idx = 0;; ++idx) {
        const int32_t g = read_by_idx(obj, type, idx, &id, &rec, &ver);
        if (g != SCDBR_OK) return g;
        if (id.e_stream_type != type) return SCDBR_NOT_FOUND;
        if (pos != 0 && rec.aui1_data[pos] == 1) {
            *pt_rec = rec;
            return SCDBR_OK;
        }
        if (idx == UINT16_MAX) return SCDBR_NOT_FOUND;
    }
}

int32_t x_scdb_get_rec_by_idx(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t ui2_idx, SCDB_REC_ID_T *pt_id,
                              SCDB_REC_T *pt_rec, uint32_t *pui4_version) {
    if (pt_id == nullptr || pt_rec == nullptr || pui4_version == nullptr) return SCDBR_INV_ARG;
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    return read_by_idx(obj, e_stream_type, ui2_idx, pt_id, pt_rec, pui4_version);
}

int32_t x_scdb_get_num_recs(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t *pui2_count, uint32_t *pui4_version) {
    if (pui2_count == nullptr || pui4_version == nullptr) return SCDBR_INV_ARG;
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    if (e_stream_type == SCDB_STREAM_TYPE_ALL) {
        DB_INFO_T info;
        const int32_t d = db_get_info(Tagged(obj->h_db, obj), &info);
        if (d == DBR_OK) *pui2_count = static_cast<uint16_t>(info.ui4_record_count);
        return scdb_error_code(d);
    }
    const void *key[1] = {&e_stream_type};
    return scdb_error_code(db_get_num_of_rec(Tagged(obj->h_db, obj), 1, kKeys, key, nullptr, pui2_count, pui4_version));
}

int32_t x_scdb_get_common(HANDLE_T h_scdb, SCDB_COMMON_T *pt_common) {
    if (pt_common == nullptr) return SCDBR_INV_ARG;
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    uint8_t buf[SCDB_COMMON_SIZE] = {};
    const int32_t d = db_read_common(Tagged(obj->h_db, obj), buf, sizeof buf);
    if (d == DBR_OK) std::memcpy(pt_common->aui1_data, buf, sizeof buf);
    return scdb_error_code(d);
}

int32_t x_scdb_reg_cmp_fcts(HANDLE_T h_scdb, void *pv_tag, SCDB_CMP_FCT_T pf_cmp) {
    const ScdbRef ref(h_scdb);
    const int32_t r = ref.code();
    if (r != SCDBR_OK) return r;
    ScdbObj *obj = ref.obj();
    if (Walk::on(obj)) return SCDBR_FAIL;  // the running read compares with the one it has
    const Walk walk(obj);
    obj->pf_cmp = pf_cmp;
    obj->pv_cmp_tag = pv_tag;
    if (db_get_database_obj(Tagged(obj->h_db, obj), &obj->pv_db_obj) != DBR_OK) {
        obj->pf_cmp = nullptr;
        obj->pv_cmp_tag = nullptr;
        return SCDBR_FAIL;
    }
    if (pf_cmp != nullptr) {
        uint32_t ver = 0;
        (void)db_sort_rec_by_client_fct(Tagged(obj->h_db, obj), scdb_sort_cmp_cb, obj, 1, 1,
                                        &ver);  // a later read sorts again
    }
    return SCDBR_OK;
}

}  // extern "C"
