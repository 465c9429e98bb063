// Record database internals: the kind table, the database object, client
// records, record storage and sorted lists, shared by the files of data/.
#ifndef TVMW_DATA_CDB_INTERNAL_H
#define TVMW_DATA_CDB_INTERNAL_H

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "x_db.h"
#include "x_dbg.h"
#include "x_handle.h"
#include "x_mem_buf.h"

namespace tvmw::db {

static_assert(sizeof(DB_FIELD_INFO_T) == 8, "the caller's field array has an 8-byte stride");

// ---------------------------------------------------------------------------
// Kinds: one row per kind number, what the compare, the bit test and the file
// format do with it.

enum class Cmp : uint8_t { kNone, kU8, kS8, kU16, kS16, kU32, kS32, kF32 };
enum class Bits : uint8_t { kNone, kU8, kS8, kU16, kS16, k32, kFloat };
enum class File : uint8_t { kNone, kAsIs, kBig, kHost, kString, kUnion, kBlob };

struct KindInfo {
    uint8_t ui1_width;  // element width, 0 for an invalid kind
    Cmp e_cmp;
    Bits e_bits;
    File e_file;
    bool b_array;
};

constexpr std::array<KindInfo, 64> make_kinds() {
    std::array<KindInfo, 64> t{};
    auto set = [&t](int k, uint8_t w, Cmp c, Bits b, File f) { t[static_cast<size_t>(k)] = {w, c, b, f, false}; };
    set(1, 1, Cmp::kU8, Bits::kU8, File::kAsIs);
    for (int k : {2, 3, 4}) set(k, 1, Cmp::kS8, Bits::kS8, File::kAsIs);
    set(7, 2, Cmp::kU16, Bits::kU16, File::kBig);
    for (int k : {8, 10}) set(k, 2, Cmp::kS16, Bits::kS16, File::kBig);
    set(9, 2, Cmp::kNone, Bits::kU16, File::kBig);
    set(13, 4, Cmp::kU32, Bits::k32, File::kBig);
    for (int k : {14, 17}) set(k, 4, Cmp::kS32, Bits::k32, File::kBig);
    set(15, 4, Cmp::kNone, Bits::k32, File::kBig);
    set(16, 4, Cmp::kF32, Bits::kFloat, File::kHost);
    for (int k : {19, 20}) set(k, 8, Cmp::kNone, Bits::kNone, File::kBig);
    set(21, 8, Cmp::kNone, Bits::kNone, File::kHost);
    set(26, 4, Cmp::kNone, Bits::kNone, File::kBig);
    // A string id sorts by its 16-bit identifier.
    set(27, 2, Cmp::kU16, Bits::kNone, File::kString);
    set(28, 1, Cmp::kNone, Bits::kNone, File::kUnion);
    set(29, 2, Cmp::kNone, Bits::kNone, File::kBlob);
    for (int k : {32, 33, 34, 35}) set(k, 1, Cmp::kNone, Bits::kNone, File::kAsIs);
    for (int k : {38, 39, 41}) set(k, 2, Cmp::kNone, Bits::kNone, File::kBig);
    set(40, 2, Cmp::kNone, Bits::kNone, File::kHost);
    for (int k : {44, 45, 48}) set(k, 4, Cmp::kNone, Bits::kNone, File::kBig);
    for (int k : {46, 47}) set(k, 4, Cmp::kNone, Bits::kNone, File::kHost);
    for (int k : {50, 51}) set(k, 8, Cmp::kNone, Bits::kNone, File::kBig);
    set(52, 8, Cmp::kNone, Bits::kNone, File::kHost);
    for (int k = 32; k < 64; ++k) t[static_cast<size_t>(k)].b_array = true;
    return t;
}
inline constexpr std::array<KindInfo, 64> kKinds = make_kinds();

inline const KindInfo &kind_of(DB_FIELD_T e_type) { return kKinds[DB_FIELD_KIND(e_type)]; }
inline bool kind_valid(DB_FIELD_T e_type) { return kind_of(e_type).ui1_width != 0; }
inline uint32_t kind_num(DB_FIELD_T e_type) { return DB_FIELD_KIND(e_type); }
constexpr uint32_t kKindUnionTag = 26;
constexpr uint32_t kKindString = 27;
constexpr uint32_t kKindUnion = 28;
constexpr uint32_t kKindBlob = 29;

constexpr uint8_t kMaxKeys = 4;
constexpr uint16_t kStringCapacity = 255;

// A value of type T in host order at any address (records and images are
// byte arrays; fields start unaligned).
template <typename T>
T load(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void store(uint8_t *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// ---------------------------------------------------------------------------
// Record storage (one manager per database).

struct MemBlock {
    uint32_t ui4_used;
    uint32_t *pui4_free;  // n + 1 entries; entry 0 is the head
    uint8_t *pui1_flags;  // n + 1 used flags
    uint8_t *pui1_slots;  // n * width bytes
    MemBlock *pt_next;
};

struct MemMgr {
    uint32_t ui4_width;
    uint32_t ui4_slots;  // per block
    uint32_t ui4_used;
    MemBlock *pt_first;
    MemBlock *pt_cur;
    uint16_t ui2_blocks;
    uint32_t ui4_policy;
};

struct Cursor {
    MemBlock *pt_block;
    uint32_t ui4_idx;  // 0 = before the first slot
};

int32_t mem_mgr_init(MemMgr **ppt_mgr, uint32_t ui4_width, uint32_t ui4_slots, uint32_t ui4_policy);
int32_t mem_new_block(MemBlock **ppt_block, uint32_t ui4_width, uint32_t ui4_slots);
void mem_reset_block(MemBlock *pt_block, uint32_t ui4_width, uint32_t ui4_slots);
void mem_free_block(MemBlock *pt_block);
int32_t mem_get_free_slot(MemMgr *pt_mgr, uint8_t **ppui1_slot);
int32_t mem_take_free_slot(MemMgr *pt_mgr, MemBlock *pt_block, uint8_t **ppui1_slot);
void mem_free_slot(MemMgr *pt_mgr, Cursor *pt_cursor, uint8_t *pui1_slot);
void mem_cursor_start(const MemMgr *pt_mgr, Cursor *pt_cursor);
int32_t mem_next_used(const MemMgr *pt_mgr, Cursor *pt_cursor, uint8_t **ppui1_slot);
int32_t mem_used_list(const MemMgr *pt_mgr, uint32_t ui4_count, uint8_t **ppui1_slots);
void mem_remove_all(MemMgr *pt_mgr);
int32_t mem_copy(const MemMgr *pt_src, MemMgr *pt_dst, uint32_t *pui4_count);
void mem_delete(MemMgr *pt_mgr);

// ---------------------------------------------------------------------------
// Database object and clients.

struct SortList;

// The data part's size as last measured or written, with everything that
// decides its bytes. Guarded by the file code's own mutex.
struct SizeCache {
    uint8_t ui1_valid;
    uint8_t ui1_compressed;
    uint8_t ui1_level;
    uint32_t ui4_size;
    uint32_t ui4_crc;  // of the payloads, run from 0 (the skip test compares content by it)
    uint64_t ui8_crc_len;
    uint32_t ui4_version;
    DB_CONV_FCT_T pf_union;
    DB_PERSISTENT_WRITE_FCT_T pf_hook;
    char s_engine[16];
};

struct DbObj {
    DB_FIELD_T ae_keys[kMaxKeys];
    // The object's own lock, pinned from its making to its end: a call that
    // holds the object and asks for the lock after db_delete deleted it
    // finds this lock, marked (invalid handle), never one made meanwhile on
    // its value (a host's handle library may hand a freed value out again
    // at once).
    HANDLE_T h_rwl;
    bool b_rwl_pinned;
    HANDLE_LINK_T t_link;
    HANDLE_T h_creator;
    DB_FIELD_INFO_T *pt_fields;
    uint16_t *pui2_offs;
    uint16_t *pui2_widths;
    MemMgr *pt_mem;
    STR_BUF_T *pt_str;
    MEM_BUF_T *pt_blob;
    uint8_t *pui1_common;
    uint32_t ui4_version;
    uint16_t ui2_deleted;
    uint16_t ui2_updated;
    uint16_t ui2_added;
    uint16_t ui2_common_len;
    uint16_t ui2_max_recs;
    uint16_t ui2_rec_count;
    uint16_t ui2_rec_width;
    uint8_t ui1_key_count;
    uint8_t ui1_field_count;
    uint8_t ui1_common_changed;
    DB_CMP_FCT_T pf_sort;
    DB_CMP_FCT_T pf_search;
    DB_PERSISTENT_WRITE_FCT_T pf_persist;
    void *pv_cmp_tag;
    char s_engine[16];
    SizeCache t_size;
    // Holders: the name table's entry and every call at work on the object.
    // The object is freed when the last one lets go.
    std::atomic<uint32_t> ui4_refs;
};

struct Client {
    // The sorted cursor and the list: used by the client's calls and by its
    // notices, which may run on another thread (the changing one) at the
    // same time; they take turns (ListTurn).
    uint32_t ui4_sorted_cursor;
    DbObj *pt_obj;
    SortList *pt_sl;
    void *pv_tag;
    // thread_uid() of the thread that took the write lock through this
    // handle (db_write_lock), 0 none. The hold is the handle's: whoever
    // clears this lets it go, the unlock or the handle's free (a delete
    // frees every handle of its database).
    std::atomic<uint64_t> ui8_owner;
    DB_NFY_FCT_T pf_nfy;
    // Calls at work on the sort list that run compare functions (SortWalk):
    // meanwhile the handle is not freed and the list is not sorted again.
    // Changed only by the thread whose turn it is (ListTurn).
    std::atomic<uint32_t> ui4_walks;
    // The thread whose turn at the sorted list and cursor it is (its
    // thread_uid(), 0 none), and how deep its calls nest there (a compare
    // function that calls in through the handle).
    std::atomic<uint64_t> ui8_list_user;
    uint32_t ui4_list_depth;
    // Holders: the handle and every call at work through it (ClientRef, a
    // notice on its way). The record is freed when the last one lets go, so
    // a call whose handle another thread frees meanwhile ends on a live
    // record (and answers DBR_INV_HANDLE where it would have to change it).
    std::atomic<uint32_t> ui4_holds;
    // Set by the handle's free, before the write lock taken through it goes.
    std::atomic<bool> b_freed;
    // Changing calls at work through the handle under its write lock
    // (ChangeCall): the handle's free lets the lock go once they end.
    std::atomic<uint32_t> ui4_changes;
    // Notices of this client running now, on any thread: the handle's free
    // waits for those of other threads (no notice runs once it returned).
    uint32_t ui4_notices;
    // Called with pv_tag when the record goes (set_tag_release): a layer
    // whose tag is an object of its own keeps it until then.
    void (*pf_tag_release)(void *pv_tag);
    // The last notice given by turns that told this client (under the
    // internal lock; 0 none).
    uint64_t ui8_turns;
};

struct SortList {
    uint32_t ui4_count;
    DB_FIELD_T ae_keys[kMaxKeys];
    Client *pt_owner;
    uint32_t ui4_version;
    uint8_t **ppui1_recs;
    uint32_t ui4_capacity;
    uint8_t *pui1_search;
    uint8_t ui1_key_count;
    DB_CMP_FCT_T pf_cmp;
    void *pv_tag;
    // The keys' offsets and compares, looked up once per set of keys.
    uint16_t aui2_key_off[kMaxKeys];
    Cmp ae_key_cmp[kMaxKeys];
};

// Version arithmetic: 0 never occurs.
inline void version_advance(DbObj *pt_obj) {
    if (++pt_obj->ui4_version == 0) pt_obj->ui4_version = 1;
}

// ---------------------------------------------------------------------------
// Record definition and field access.

// -5 for an invalid kind or a field, offset or record width past 16 bits
// (or a record width of 0); -2 when a buffer cannot be made; 0 otherwise.
int32_t record_def_create(DbObj *pt_obj, uint8_t ui1_count, const DB_FIELD_INFO_T *pt_fields);
// Index of the first field of that type, -1 when none.
int32_t field_index(const DbObj *pt_obj, DB_FIELD_T e_type);
int32_t field_offset_width(const DbObj *pt_obj, DB_FIELD_T e_type, uint16_t *pui2_off, uint16_t *pui2_width);
bool union_tag_value(const DbObj *pt_obj, const uint8_t *pui1_rec, DB_FIELD_T e_union, uint32_t *pui4_value);
int32_t copy_field_values(const DbObj *pt_obj, const uint8_t *pui1_rec, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                          void *const *ppv_out, uint16_t *pui2_lens);
// Whole record, fields in definition order, into the record at pui1_rec or,
// for null, into a new record in a free slot. The record's strings and
// blobs are stored first: -2 when a store (or the slots) cannot take them,
// with the database as it was; 0 when written, or identical and unchanged.
int32_t write_record(DbObj *pt_obj, uint8_t *pui1_rec, const void *const *ppv_values, const uint16_t *pui2_lens);
// Some fields of a record, by type: 0, -2 as above, or -1 at the first type
// the definition lacks (the fields in front of it written, no new version);
// -1 with nothing written when no type given is in the definition.
int32_t update_record(DbObj *pt_obj, uint8_t *pui1_rec, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                      const void *const *ppv_values, const uint16_t *pui2_lens);
// Frees the strings and blobs a record refers to.
void release_record_refs(DbObj *pt_obj, const uint8_t *pui1_rec);

template <typename T>
int32_t three_way(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Compare of two field values of one kind: -1, 0, 1 (an unordered float pair
// counts as smaller). Inline: sorting calls it for every key of every pair.
inline int32_t compare_values(Cmp e_cmp, const uint8_t *pui1_a, const uint8_t *pui1_b) {
    switch (e_cmp) {
    case Cmp::kU8: return three_way(load<uint8_t>(pui1_a), load<uint8_t>(pui1_b));
    case Cmp::kS8: return three_way(load<int8_t>(pui1_a), load<int8_t>(pui1_b));
    case Cmp::kU16: return three_way(load<uint16_t>(pui1_a), load<uint16_t>(pui1_b));
    case Cmp::kS16: return three_way(load<int16_t>(pui1_a), load<int16_t>(pui1_b));
    case Cmp::kU32: return three_way(load<uint32_t>(pui1_a), load<uint32_t>(pui1_b));
    case Cmp::kS32: return three_way(load<int32_t>(pui1_a), load<int32_t>(pui1_b));
    case Cmp::kF32: {
        const float a = load<float>(pui1_a);
        const float b = load<float>(pui1_b);
        if (a > b) return 1;
        if (a == b) return 0;
        return -1;  // smaller, or an unordered pair
    }
    case Cmp::kNone: break;
    }
    return -1;
}

// Bit test of operator 2.
bool bit_test(Bits e_bits, const uint8_t *pui1_rec_value, const uint8_t *pui1_search_value);

// ---------------------------------------------------------------------------
// Searching and sorted lists.

// A call's turn at its client's sorted list and cursor, for a scope: a
// notice handed the client's handle on another thread waits while the
// client's own call is at work there, and the other way round (calls of
// one thread nest). Taken after the database's read lock. ok() false: the
// wait would never end (the turn's holder waits, through other turns, for
// one this thread holds), and the call answers DBR_WOULD_BLOCK.
class ListTurn {
public:
    explicit ListTurn(Client *pt_client);
    ~ListTurn();
    ListTurn(const ListTurn &) = delete;
    ListTurn &operator=(const ListTurn &) = delete;
    bool ok() const { return b_taken_; }

private:
    Client *pt_client_;
    bool b_taken_ = false;
};

int32_t find_linear(const DbObj *pt_obj, uint8_t **ppui1_rec, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                    const void *const *ppv_values, const DB_SEARCH_PARM_T *pt_parms, Cursor *pt_cursor);
// Key checks done at entry: -5 when a kind cannot be sorted, a key type is
// missing, or more than 4 keys.
int32_t check_sort_keys(const DbObj *pt_obj, uint8_t ui1_count, const DB_FIELD_T *pe_keys);
int32_t check_search(const DbObj *pt_obj, uint8_t ui1_count, const DB_FIELD_T *pe_keys,
                     const DB_SEARCH_PARM_T *pt_parms);
int32_t sl_create(Client *pt_client, uint8_t ui1_count, const DB_FIELD_T *pe_keys, SortList **ppt_sl);
int32_t sl_update(DbObj *pt_obj, SortList *pt_sl, uint8_t ui1_count, const DB_FIELD_T *pe_keys, DB_CMP_FCT_T pf_cmp,
                  void *pv_tag, uint8_t ui1_force);
void sl_delete(SortList *pt_sl);
// Writes the key values into the list's search record.
int32_t sl_copy_search_values(const DbObj *pt_obj, SortList *pt_sl, const void *const *ppv_values);
void select_sort_fct(const DbObj *pt_obj, void *pv_def_tag, DB_CMP_FCT_T pf_cmp, void *pv_tag, DB_CMP_FCT_T *ppf_use,
                     void **ppv_tag_use);
int32_t compare_record(const void *pv_a, const void *pv_b, void *pv_sl);

// ---------------------------------------------------------------------------
// Core services for the other files.

// The tag the next client handle resolved on this thread must carry (none:
// nullptr). A caller that keeps a client's value in an object of its own
// (the service database) names the client by that value and its tag: a
// delete lets go of its clients' values before they hear of it, and a value
// handed to another client meanwhile then answers DBR_INV_HANDLE instead of
// naming the other database.
inline thread_local const void *tl_client_tag = nullptr;

// A client value for one call: `db_get_info(Tagged(h, tag), ...)`. The
// first client resolved in the call checks the tag and clears it.
class Tagged {
public:
    Tagged(HANDLE_T h_client, const void *pv_tag) : h_(h_client) { tl_client_tag = pv_tag; }
    ~Tagged() { tl_client_tag = nullptr; }
    Tagged(const Tagged &) = delete;
    Tagged &operator=(const Tagged &) = delete;
    operator HANDLE_T() const { return h_; }  // NOLINT(google-explicit-constructor): the call's argument

private:
    HANDLE_T h_;
};

// A client handle resolved inside the critical section, with a hold on its
// client record and its database object for as long as this lives (the
// host may free the handle meanwhile: the record stays, b_freed set).
// ok() false: DBR_INV_HANDLE.
class ClientRef {
public:
    explicit ClientRef(HANDLE_T h_client) : ClientRef(h_client, nullptr) {}
    // The same, and the database's read lock taken in the same critical
    // section when no wait is needed (*pb_read_held true: the caller owns
    // that hold and releases it).
    ClientRef(HANDLE_T h_client, bool *pb_read_held);
    ~ClientRef();
    ClientRef(const ClientRef &) = delete;
    ClientRef &operator=(const ClientRef &) = delete;
    bool ok() const { return pt_obj_ != nullptr; }
    Client *client() const { return pt_client_; }
    DbObj *obj() const { return pt_obj_; }

private:
    Client *pt_client_ = nullptr;
    DbObj *pt_obj_ = nullptr;
};

struct HeldReads;   // a thread's read holds outside ReadLock scopes (cdb_lib.cc)
struct HeldWrites;  // the write locks a thread took (cdb_lib.cc)
class ReadLock;
// A thread's read holds, both kinds, as another thread may look at them
// while the thread waits.
struct ThreadReads {
    const HeldReads *pt_held;
    const ReadLock *pt_scopes;
    uint64_t ui8_uid;  // its thread_uid(): the read locks it took through client handles
};

// The database's read lock for a scope. ok() false: code() is the answer.
// b_held: the hold was taken already (ClientRef), only its release is left.
// No object: DBR_INV_HANDLE.
class ReadLock {
public:
    ReadLock(const DbObj *pt_obj, bool b_wait = true, bool b_held = false);
    ~ReadLock();
    ReadLock(const ReadLock &) = delete;
    ReadLock &operator=(const ReadLock &) = delete;
    bool ok() const { return i4_code_ == DBR_OK; }
    int32_t code() const { return i4_code_; }

private:
    HANDLE_T h_rwl_;
    int32_t i4_code_;
    const ReadLock *pt_prev_ = nullptr;  // the calling thread's read locks, newest first
    friend bool would_wait_for_self(HANDLE_T h_rwl);
    friend bool holds_read(const ThreadReads &t, HANDLE_T h_rwl);
    friend bool holds_lock_beside(HANDLE_T h_rwl);
};

// True when taking the write lock would wait for the calling thread itself:
// it holds a read lock on it, however it took it (db_read_lock, a save's
// hold, or across a client's function: a compare function of a sort or
// search, a save's persist hook), and not the write lock. Such a call
// answers DBR_WOULD_BLOCK instead of waiting for good.
bool would_wait_for_self(HANDLE_T h_rwl);
// True when the calling thread holds a lock of the databases other than a
// read lock of h_rwl: a write lock, another database's read lock, a save's
// path turn. A thread that holds one does not wait for a turn at a client's
// list (ListTurn): the turn's holder may be waiting for that lock.
bool holds_lock_beside(HANDLE_T h_rwl);
// True when the calling thread holds a lock of any database (or a save's
// path turn): a free or close that would wait for a notice on another
// thread does not, the notice may be waiting for that lock.
bool holds_any_lock();
// A read hold the calling thread took (or is about to take) outside a
// ReadLock scope, counted so that would_wait_for_self sees it; false when
// no memory is left to note it (take no hold then). drop_read when it is
// let go.
bool note_read(HANDLE_T h_rwl);
void drop_read(HANDLE_T h_rwl);
// The write lock of h_rwl for the calling thread, waiting as long as it
// takes: DBR_OK; DBR_WOULD_BLOCK instead of a wait that would never end,
// for the thread itself (would_wait_for_self) or crossed (the thread holds
// a read or write lock of a database whose write lock another thread waits
// for, and that thread holds a read or write lock of h_rwl); else
// DBR_INV_HANDLE. The lock taken is noted as the thread's until
// release_write.
int32_t take_write_lock(HANDLE_T h_rwl);
// Let go of the calling thread's write hold of h_rwl, or of one of its read
// holds, by kind: a writer that also reads keeps its reads as ordinary
// reads once its write goes (other readers come in beside them), which a
// release of "the last hold taken" would not do (it lets the reads go
// first, and the write lock would stay until the thread's read unlock).
// The answer of rwl_release_lock.
int32_t release_write(HANDLE_T h_rwl);
int32_t release_read(HANDLE_T h_rwl);

// The turn of a save to a path (or of an open of a saved file), known by
// two numbers: one of the path as walked from the root, one of the folder
// as its volume knows it, each never 0 where it is known. Two turns whose
// numbers meet are one file's, or merely take turns.
struct SaveTurnKey {
    uint32_t ui4_name = 0;
    uint32_t ui4_vol = 0;  // 0: the folder is not known
    bool any() const { return ui4_name != 0; }
    bool meets(const SaveTurnKey &o) const {
        return (ui4_name != 0 && ui4_name == o.ui4_name) || (ui4_vol != 0 && ui4_vol == o.ui4_vol);
    }
};

// A wait of the calling thread, listed for the crossing check for as long
// as it lasts: for the write lock of h_rwl, or (h_rwl NULL_HANDLE) for a
// save's path turn. A listed thread
// counts with what it holds: its read locks, the write locks it took (a
// client's "locked" notice runs holding one) and the path turn it holds
// (turn_taken). join() is false when the wait would close a circle with a
// thread already listed: that one waits for something this thread holds
// while it holds what this thread asks for. Whichever of two crossed
// threads comes second is told so. A thread that holds no lock and no turn
// closes no circle through these waits; join() lists it all the same.
class CrossedWait {
public:
    CrossedWait(HANDLE_T h_rwl, SaveTurnKey t_turn);
    ~CrossedWait();
    CrossedWait(const CrossedWait &) = delete;
    CrossedWait &operator=(const CrossedWait &) = delete;
    bool join();

    struct Rec {
        HANDLE_T h_rwl;           // the write lock waited for, or NULL_HANDLE
        SaveTurnKey t_turn;       // the path turn waited for, or none
        SaveTurnKey t_turn_held;  // the path turn the thread holds, or none
        ThreadReads reads;
        const HeldWrites *pt_writes;  // the write locks the thread took
        uint64_t ui8_uid;             // the thread's thread_uid()
        Rec *pt_next;
    };

private:
    Rec rec_;
    bool b_in_ = false;
};
// The path turn the calling thread holds from now on (none: no turn).
void turn_taken(SaveTurnKey t_turn);

// Test seam: a hook that runs in a call that holds its database object and
// is about to ask for the object's read/write lock (a read, a write lock, a
// load), so that a test can let another thread delete the database there.
// And a count of the waits for a turn at a client's sorted list (another
// thread's turn), so that a test sees a call wait there.
namespace seam {
#ifdef TVMW_TEST_SEAMS
void set_lock_ahead(void (*pf_hook)(void));  // nullptr: none
void lock_ahead();
void list_turn_waits();
uint32_t list_turn_waited();
#else
[[gnu::always_inline]] inline void lock_ahead() {}
[[gnu::always_inline]] inline void list_turn_waits() {}
#endif
}  // namespace seam

// A client handle and its database's read lock for a scope: one trip through
// the critical section for both when the lock is free, which is what keeps a
// cursor walk (two calls per record) cheap. ok() false: code() is the answer
// (DBR_INV_HANDLE for a bad handle).
class ReadRef {
public:
    explicit ReadRef(HANDLE_T h_client, bool b_wait = true)
        : ref_(h_client, &b_held_), lock_(ref_.obj(), b_wait, b_held_) {}
    bool ok() const { return lock_.ok(); }
    int32_t code() const { return lock_.code(); }
    Client *client() const { return ref_.client(); }
    DbObj *obj() const { return ref_.obj(); }

private:
    bool b_held_ = false;  // before ref_, which sets it
    ClientRef ref_;        // released after lock_
    ReadLock lock_;
};

// The handle of a changing call, resolved by ref: DBR_INV_HANDLE when it
// names no client, was freed meanwhile (by another thread of the host), or
// names a client of a database whose write lock the calling thread does not
// hold (its own handle freed, the value taken by the next client opened);
// stops the set when the calling thread holds that write lock but took it
// through another handle.
int32_t writer_client(const ClientRef &ref);
// A changing call through a resolved handle, for its scope: code() is
// writer_client's answer; while it is DBR_OK, a free of the handle on
// another thread lets the write lock go only once this scope ends.
class ChangeCall {
public:
    explicit ChangeCall(const ClientRef &ref);
    ~ChangeCall();
    ChangeCall(const ChangeCall &) = delete;
    ChangeCall &operator=(const ChangeCall &) = delete;
    int32_t code() const { return i4_code_; }

private:
    Client *pt_client_ = nullptr;  // counted in its ui4_changes
    int32_t i4_code_;
};
// For a changing call whose client's write lock is not the calling
// thread's: true when that is an answer (DBR_INV_HANDLE) as above, false
// when it breaks the rule.
bool not_the_writers_value(const ClientRef &ref);

// db_read_lock and db_read_unlock through a resolved handle. The read hold
// is noted with the client it went through and the thread that took it:
// the client's free lets it go (and the unlock then answers
// DBR_INV_HANDLE). An unlock lets go of the thread's hold through this
// handle, else one a thread that has ended took through it, else the
// thread's own through another handle of the database; DBR_INV_HANDLE when
// there is none.
int32_t client_read_lock(const ClientRef &ref);
int32_t client_read_unlock(const ClientRef &ref);

// Makes the client the creator of its database when the creator's handle
// is gone (freed without deleting the database): DBR_NAME_EXISTS while that
// handle lives.
int32_t claim_creator(HANDLE_T h_client);

// Replaces the destination's records, strings, blobs and common data with
// copies of the source's (both locked by the caller).
int32_t copy_data(DbObj *pt_src, DbObj *pt_dst);

void obj_hold(DbObj *pt_obj);
void obj_drop(DbObj *pt_obj);
void client_hold(Client *pt_client);
void client_drop(Client *pt_client);
// For a layer over the record databases whose client tag is an object of
// its own: pf_release(tag) runs when the client record goes (after its
// last notice). DBR_INV_HANDLE when h names no client.
int32_t set_tag_release(HANDLE_T h_client, void (*pf_release)(void *pv_tag));
// Frees h_client when it still names a client with that tag (a delete of
// its database may have freed it, and its value may name another by now).
void free_tagged_client(HANDLE_T h_client, const void *pv_tag);

// Prints "%s: " with the file tag and stops the set (module 10).
[[noreturn]] void cdb_fatal(const char *ps_file, uint32_t ui4_line, uint32_t ui4_kind, uint32_t ui4_reason);

}  // namespace tvmw::db

#endif  // TVMW_DATA_CDB_INTERNAL_H
